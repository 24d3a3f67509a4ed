// Probes of what a test leaves behind: the process's open descriptors and
// the names in a folder.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vast::testing {

inline int OpenDescriptorCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

inline std::set<std::string> FileNamesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

} // namespace vast::testing
