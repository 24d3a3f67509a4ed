/*
 * Holds the reset callbacks that run when the sandbox changes, makes host folders, and gives tests
 * one count and one clearing call over the four kinds of injected faults.
 */
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "internal.h"
#include "vast/platform_testing.h"

namespace vast::platform {
namespace {

struct Resets {
    std::mutex lock;
    std::vector<std::function<void()>> list;
};

Resets& TheResets() {
    static Resets* r = new Resets; // filled by static initialisers of any unit
    return *r;
}

} // namespace

// Judged by is_directory, since create_directories also answers false for a folder that was
// already there.
bool MakeDirectories(const std::string& hostPath) {
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
    return std::filesystem::is_directory(hostPath, ec);
}

void RegisterSandboxReset(std::function<void()> reset) {
    Resets& r = TheResets();
    std::lock_guard<std::mutex> g(r.lock);
    r.list.push_back(std::move(reset));
}

void NotifySandboxChanged() {
    std::vector<std::function<void()>> list;
    {
        Resets& r = TheResets();
        std::lock_guard<std::mutex> g(r.lock);
        // Copied so that the callbacks run unlocked: one that registers a further reset would
        // otherwise deadlock. The newcomer first runs at the next notification.
        list = r.list;
    }
    for (auto& reset : list) {
        reset();
    }
}

} // namespace vast::platform

namespace vast::testing {

size_t PendingFaults() {
    namespace vp = vast::platform;
    return vp::PendingAllocationFaults() + vp::PendingFileFaults() + vp::PendingRegistryFaults() +
           vp::PendingPrinterDataFaults();
}

void ClearFaults() {
    namespace vp = vast::platform;
    vp::ClearAllocationFaults();
    ClearFileFaults();
    vp::ClearRegistryFaults();
    vp::ClearPrinterDataFaults();
}

} // namespace vast::testing
