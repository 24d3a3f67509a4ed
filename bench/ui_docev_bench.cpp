// The document events on the recording peer: GDI's events dispatched to the
// interface library (statically linked) on a memory DC whose private
// escapes a hook answers in the graphics library's place, so the figures
// are the library's own work plus the escape round trips.
//   - 1,000 pages: STARTPAGE and ENDPAGE per page on one context;
//   - one STARTDOC (job devmode, device data, user name, job settings);
//   - one CREATEDCPRE and CREATEDCPOST (the devmode with its tail).
// Yardsticks beside them: the page events' escapes alone (per page one
// 5,552-byte devmode read and one 10-byte page record sent, answered by the
// same hook), and a memcpy of the 5,576-byte devmode handed to GDI.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/io/drvesc.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "driver_modules.h"
#include "sandbox_dir.h"
#include "ui/docevent/docev.h"
#include "vast/gdi_host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"
#include "win32/winddiui.h"

namespace {

constexpr int kPages = 1000;

struct Bench {
    HANDLE printer = nullptr;
    HDC dc = nullptr;
    DRVDEVMODEEX dm{};
    DEVDATA dd{};
    bool ready = false;

    Bench() {
        vastbench::MakeDefaultPrinter(u"Bench");
        vastbench::LoadDriverModules();
        OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, nullptr);
        DDDSET* set = printer ? ddd_Open(printer) : nullptr;
        ready = set && ddd_FillDefaults(set, &dm, &dd, u"Bench");
        if (set) {
            ddd_Close(set);
        }
        dc = CreateCompatibleDC(nullptr);
        vast::gdi::SetEscapeHook([this](HDC, int escape, const BYTE*, int, BYTE* out, int outSize,
                                        int* answer) {
            *answer = 1;
            if (escape == DRVESC_GETDEVMODE && outSize == int(sizeof dm)) {
                std::memcpy(out, &dm, sizeof dm);
            } else if (out) {
                std::memset(out, 0, size_t(outSize));
            }
            return true;
        });
        ready = ready && dc && docev_CreateContext(printer);
    }
};

Bench& TheBench() {
    static Bench* bench = new Bench;
    return *bench;
}

void BM_PageEvents(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ready) {
        state.SkipWithError("no printer");
        return;
    }
    int failed = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            failed += docev_Dispatch(b.printer, b.dc, DOCUMENTEVENT_STARTPAGE, 0, nullptr, 0,
                                     nullptr) != 1;
            failed += docev_Dispatch(b.printer, b.dc, DOCUMENTEVENT_ENDPAGE, 0, nullptr, 0,
                                     nullptr) != 1;
        }
    }
    state.counters["pages"] = benchmark::Counter(double(state.iterations()) * kPages,
                                                 benchmark::Counter::kIsRate);
    state.counters["failed_events"] = failed;
}
BENCHMARK(BM_PageEvents)->Unit(benchmark::kMillisecond);

// Yardstick: the escapes a page's events exchange, alone.
void BM_PageEscapesAlone(benchmark::State& state) {
    Bench& b = TheBench();
    std::vector<BYTE> devmode(sizeof(DRVDEVMODEEX));
    const BYTE record[PAGE_PARAMS_SIZE] = {};
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            ExtEscape(b.dc, DRVESC_GETDEVMODE, 0, nullptr, int(devmode.size()),
                      reinterpret_cast<LPSTR>(devmode.data()));
            ExtEscape(b.dc, DRVESC_SETPAGEPARAMS, sizeof record,
                      reinterpret_cast<LPCSTR>(record), 0, nullptr);
        }
        benchmark::DoNotOptimize(devmode.data());
    }
    state.counters["pages"] = benchmark::Counter(double(state.iterations()) * kPages,
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageEscapesAlone)->Unit(benchmark::kMillisecond);

void BM_StartDoc(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ready) {
        state.SkipWithError("no printer");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            docev_Dispatch(b.printer, b.dc, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr));
    }
}
BENCHMARK(BM_StartDoc)->Unit(benchmark::kMicrosecond);

void BM_CreateDcPre(benchmark::State& state) {
    Bench& b = TheBench();
    if (!b.ready) {
        state.SkipWithError("no printer");
        return;
    }
    for (auto _ : state) {
        PDEVMODEW out = nullptr;
        if (docev_MakeGdiDevmode(b.printer, reinterpret_cast<DEVMODEW*>(&b.dm), &out) != 1) {
            state.SkipWithError("no devmode");
            return;
        }
        docev_Dispatch(b.printer, nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof out, &out, 0,
                       nullptr);
    }
}
BENCHMARK(BM_CreateDcPre)->Unit(benchmark::kMicrosecond);

// Yardstick: copying the devmode handed to GDI.
void BM_DevmodeCopy(benchmark::State& state) {
    std::vector<BYTE> from(DOCEV_DEVMODE_SIZE, 1), to(DOCEV_DEVMODE_SIZE);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DevmodeCopy)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
