// 100 scripted setting changes through ctl_ChangeValue on a page of the
// default model whose records cover the main page's settings (12, 7, 8,
// 295, 296, 13, 262, 263): each change runs the whole constraint path
// (refusals, the value's evaluation, check, resolution, commit, derived
// codes). Reported per change: the time, the constraint evaluations
// (cst_Evaluate calls) and how many changes were written.
//
// Yardsticks beside it: the same 100 values written with one item_SetValue
// each (what a change costs without any check), and evaluated with one
// plain cst_Evaluate each (one evaluation per change).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../ui/tests/sheet_page.h"
#include "common/ddd/cst.h"
#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "sandbox_dir.h"
#include "ui/sheet/change.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

constexpr int kChanges = 100;
constexpr LONG kPage = 7;
constexpr WORD kTemplate = 9102;

// The settings of the main page, one record each.
const DWORD kIds[] = {12 | (3u << 16),  7 | (3u << 16),  8 | (3u << 16),   295 | (3u << 16),
                      296 | (3u << 16), 13 | (3u << 16), 262 | (3u << 16), 263 | (3u << 16)};
#define RECORD(n)                                                                                  \
    { 3001 + (n), 1, &kIds[n], 0, nullptr, nullptr, CTL_ID_NONE, -3, nullptr }
const CTRLINFO kRecords[] = {RECORD(0), RECORD(1), RECORD(2), RECORD(3),
                             RECORD(4), RECORD(5), RECORD(6), RECORD(7)};
#undef RECORD
constexpr DWORD kRecordCount = sizeof kRecords / sizeof kRecords[0];

// The script: two values each, taken in turn and carried on from one run
// to the next, so that every change differs from the value before it; the
// zoom (263) runs its change for the value it holds.
struct Step {
    DWORD record;
    WORD type;
    DWORD value;
};
const Step kScript[] = {
    {1, 2, 2}, {2, 2, 1}, {3, 3, 2}, {4, 3, 771}, {5, 2, 1}, {6, 3, 9},   {7, 2, 100},
    {1, 2, 1}, {2, 2, 9}, {3, 3, 1}, {4, 3, 514}, {5, 2, 7}, {6, 3, 267}, {7, 2, 100},
};
constexpr int kScriptLength = sizeof kScript / sizeof kScript[0];

INT_PTR CALLBACK PageProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return page_RunDialogProc(h, m, w, l, kPage, PAGE_CLASS_MODAL);
}

// The default model's printer, its driver data and default settings, and
// the page open over them.
struct Bench {
    HANDLE printer = nullptr;
    DDDSET* set = nullptr;
    DRVDEVMODEEX dm{};
    DEVDATA dd{};
    vast::testing::SheetPage sheet;
    HWND page = nullptr;

    Bench() {
        const auto folder = vastbench::MakeDefaultPrinter(u"Bench");
        HMODULE self = GetModuleHandleW(nullptr);
        vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n32767=vastres.vrb\n");
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        aux_Load(self);
        OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, nullptr);
        set = printer ? ddd_Open(printer) : nullptr;
        if (set && ddd_FillDefaults(set, &dm, &dd, u"Bench") &&
            sheet.Open(set, printer, &dm, &dd, kRecords, kRecordCount, kPage, kTemplate, folder,
                       PageProc)) {
            page = sheet.page;
        }
    }
    ~Bench() {
        sheet.Close();
        ddd_Close(set);
        ClosePrinter(printer);
        aux_Release();
        mod_Shutdown();
    }
    // One change of the script; true when it was written.
    bool Change(const Step& step) {
        const CTRLINFO* record = &kRecords[step.record];
        if (!page_ReloadValues(page, record, 1)) {
            return false;
        }
        BYTE bytes[4] = {BYTE(step.value), BYTE(step.value >> 8), 0, 0};
        WORD* changed = nullptr;
        const LONG result =
            ctl_ChangeValue(&sheet.context, record, ctl_GetValueEntryAt(page, record, 0), step.type,
                            bytes, &changed);
        GlobalFree(changed);
        return result == CTL_CHANGED;
    }
};

void Report(benchmark::State& state, ULONGLONG evaluations, int64_t written) {
    const double changes = double(state.iterations()) * kChanges;
    state.counters["per_change"] = benchmark::Counter(
        kChanges, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["evals_per_change"] = double(evaluations) / changes;
    state.counters["written_per_change"] = double(written) / changes;
}

void BM_ChangeValue100(benchmark::State& state) {
    Bench bench;
    if (!bench.page) {
        state.SkipWithError("the printer, its driver data or the page is missing");
        return;
    }
    const ULONGLONG before = cst_GetEvaluationCount();
    int64_t written = 0;
    int next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            written += bench.Change(kScript[next]);
            next = (next + 1) % kScriptLength;
        }
    }
    Report(state, cst_GetEvaluationCount() - before, written);
}
BENCHMARK(BM_ChangeValue100)->Unit(benchmark::kMillisecond);

void BM_ItemSetValue100Yardstick(benchmark::State& state) {
    Bench bench;
    if (!bench.set) {
        state.SkipWithError("the printer or its driver data is missing");
        return;
    }
    int64_t written = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            const Step& step = kScript[i % kScriptLength];
            const BYTE bytes[4] = {BYTE(step.value), BYTE(step.value >> 8), 0, 0};
            written += item_SetValue(LOWORD(kIds[step.record]), &bench.dm, &bench.dd, step.type, 2,
                                     bytes) == ITEM_OK;
        }
    }
    Report(state, 0, written);
}
BENCHMARK(BM_ItemSetValue100Yardstick)->Unit(benchmark::kMillisecond);

void BM_PlainEvaluate100Yardstick(benchmark::State& state) {
    Bench bench;
    CSTSTATE* evaluation = cst_CreateState();
    if (!bench.set || !evaluation) {
        state.SkipWithError("the printer or its driver data is missing");
        cst_FreeState(evaluation);
        return;
    }
    const ULONGLONG before = cst_GetEvaluationCount();
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            const Step& step = kScript[i % kScriptLength];
            const BYTE bytes[4] = {BYTE(step.value), BYTE(step.value >> 8), 0, 0};
            cst_Evaluate(0, bench.printer, bench.set, &bench.dm, &bench.dd, nullptr,
                         LOWORD(kIds[step.record]), step.type, bytes, evaluation, nullptr, 0);
        }
    }
    Report(state, cst_GetEvaluationCount() - before, 0);
    cst_FreeState(evaluation);
}
BENCHMARK(BM_PlainEvaluate100Yardstick)->Unit(benchmark::kMillisecond);

} // namespace
