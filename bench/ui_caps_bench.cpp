// Device capabilities on the default model: 1,000 DrvDeviceCapabilities
// calls (DC_PAPERS, DC_PAPERNAMES and DC_PAPERSIZE in turn, each with its
// buffer) through the interface library loaded from the driver folder of an
// installed printer: one the spooler initialised (its id, stored device
// data and forms) whose model files were written well before the library's
// freshness rule lets it keep their bytes, as on a user's machine. Each
// call opens the driver data, builds the default devmode and reads the
// device data before it answers. Yardstick beside it: the same 1,000
// queries straight through the capability table (cap_Query) with the
// driver data, devmode and device data made once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ddd/cap.h"
#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/services/mod.h"
#include "driver_modules.h"
#include "sandbox_dir.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

constexpr int kCalls = 1000;
constexpr WORD kIndexes[] = {DC_PAPERS, DC_PAPERNAMES, DC_PAPERSIZE};
using DeviceCapabilitiesProc = DWORD (*)(HANDLE, LPWSTR, WORD, PVOID, PDEVMODEW);

// The default model's printer in a fresh sandbox, installed and opened:
// AddPrinter initialises it, and its model files are dated a minute back
// (files written within the last two seconds are read afresh every time).
HANDLE MakePrinter() {
    namespace fs = std::filesystem;
    const fs::path folder = vastbench::MakeDefaultPrinter(u"Bench");
    std::error_code ec;
    const auto past = fs::file_time_type::clock::now() - std::chrono::minutes(1);
    for (const auto& f : fs::directory_iterator(folder, ec)) {
        if (f.is_regular_file(ec) && !f.is_symlink(ec)) {
            fs::last_write_time(f.path(), past, ec);
        }
    }
    HANDLE printer = nullptr;
    OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, nullptr);
    return printer;
}

// Room for the largest answer (64-character names).
std::vector<BYTE> Output(HANDLE printer, DeviceCapabilitiesProc query) {
    const DWORD n = query(printer, const_cast<LPWSTR>(u"Bench"), DC_PAPERNAMES, nullptr, nullptr);
    return std::vector<BYTE>(n == DWORD(-1) ? 0 : (n + 1) * 128);
}

void BM_DrvDeviceCapabilities1000(benchmark::State& state) {
    HANDLE printer = MakePrinter();
    HMODULE ui = printer ? LoadLibraryW(u"C:\\drv\\VASTUI.DLL") : nullptr;
    auto query = ui ? reinterpret_cast<DeviceCapabilitiesProc>(
                          GetProcAddress(ui, "DrvDeviceCapabilities"))
                    : nullptr;
    if (!query) {
        state.SkipWithError("the printer or the interface library is missing");
        return;
    }
    std::vector<BYTE> out = Output(printer, query);
    bool ok = !out.empty();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            ok = ok && query(printer, const_cast<LPWSTR>(u"Bench"), kIndexes[i % 3], out.data(),
                             nullptr) != DWORD(-1);
        }
    }
    if (!ok) {
        state.SkipWithError("a query failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
    FreeLibrary(ui);
    ClosePrinter(printer);
}
BENCHMARK(BM_DrvDeviceCapabilities1000)->Unit(benchmark::kMillisecond);

void BM_CapQuery1000Yardstick(benchmark::State& state) {
    HANDLE printer = MakePrinter();
    vastbench::LoadDriverModules();
    DDDSET* set = printer ? ddd_Open(printer) : nullptr;
    auto* dm = static_cast<DRVDEVMODEEX*>(dm_Alloc(0));
    auto* dd = static_cast<DEVDATA*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
    bool ok = set && dm && dd && ddd_FillDefaults(set, dm, nullptr, u"Bench") &&
              prn_ReadDeviceData(printer, dd, set);
    std::vector<BYTE> out(64 * 1024);
    for (auto _ : state) {
        for (int i = 0; ok && i < kCalls; ++i) {
            ok = cap_Query(printer, kIndexes[i % 3], out.data(), CAP_HAVE_ALL, dm, dd, set) != -1;
        }
    }
    if (!ok) {
        state.SkipWithError("the driver data or a query failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
    GlobalFree(dd);
    GlobalFree(dm);
    if (set) {
        ddd_Close(set);
    }
    aux_Release();
    mod_Shutdown();
    ClosePrinter(printer);
}
BENCHMARK(BM_CapQuery1000Yardstick)->Unit(benchmark::kMillisecond);

} // namespace
