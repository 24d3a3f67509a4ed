// 100 scripted setting changes through ctl_ChangeValue on the main page of
// the document sheet (page 1, its first variant, over the default model):
// each change runs the whole constraint path (refusals, the value's
// evaluation, check, resolution, commit, derived codes). The script takes
// every setting of the page that has a list of two or more values (and the
// copies) and sets each in turn to its first or second value. Reported per
// change: the time, the constraint evaluations (cst_Evaluate calls) and how
// many changes were written. A second run follows each written change with
// the page's refresh, as the router does after a control changed a setting,
// and also reports the refreshes and the repaints the pages asked for
// (page_GetRefreshCount, ui_GetRepaintCount) per change.
//
// Yardsticks beside it: the same 100 values written with one item_SetValue
// each (what a change costs without any check), and evaluated with one
// plain cst_Evaluate each (one evaluation per change).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../ui/tests/sheet_page.h"
#include "common/ddd/cst.h"
#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "driver_modules.h"
#include "sandbox_dir.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/change.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

constexpr int kChanges = 100;
constexpr LONG kPage = 1;
constexpr WORD kTemplate = 518; // the main page's first variant

// One step of the script: a record of the page and the value it is given.
struct Step {
    const CTRLINFO* record;
    WORD id;
    WORD type;
    DWORD value;
};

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
        vastbench::LoadDriverModules();
        OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, nullptr);
        set = printer ? ddd_Open(printer) : nullptr;
        const PAGEENTRY* entry = page_FindEntry(kPage, kTemplate);
        if (entry && set && ddd_FillDefaults(set, &dm, &dd, u"Bench") &&
            sheet.Open(set, printer, &dm, &dd, entry->controls->controls, entry->controls->count,
                       kPage, kTemplate, folder, PageProc)) {
            page = sheet.page;
            MakeScript(*entry->controls);
        }
    }
    // Two steps for each setting of the page with a list of two values or
    // more, or a range (its lowest value and the next): every change then
    // differs from the value before it.
    void MakeScript(const PAGECTLS& controls) {
        std::vector<Step> second;
        std::vector<WORD> seen;
        for (DWORD i = 0; i < controls.count; ++i) {
            const CTRLINFO* record = &controls.controls[i];
            const OPTLIST* list = record->settingCount == 1 ? ctl_GetOptionList(page, record)
                                                            : nullptr;
            const WORD id = record->settingCount == 1 ? LOWORD(record->settings[0]) : 0;
            if (!list || opt_GetCount(list) < 2 || id >= PSEUDO_SETTING_FIRST ||
                std::find(seen.begin(), seen.end(), id) != seen.end()) {
                continue;
            }
            WORD type = 0;
            ULONG_PTR current = 0;
            if (!pctx_GetValue(&sheet.context, id, &type, &current)) {
                continue;
            }
            seen.push_back(id);
            const bool range = opt_GetType(list) == OPTKIND_RANGE;
            const DWORD first = DWORD(opt_GetItem(list, 0)->value);
            const DWORD next = range ? first + 1 : DWORD(opt_GetItem(list, 1)->value);
            script.push_back({record, id, type, first});
            second.push_back({record, id, type, next});
        }
        script.insert(script.end(), second.begin(), second.end());
    }
    std::vector<Step> script;
    ~Bench() {
        sheet.Close();
        ddd_Close(set);
        ClosePrinter(printer);
        aux_Release();
        mod_Shutdown();
    }
    // One change of the script, followed by the page's refresh when asked
    // and written; true when it was written.
    bool Change(const Step& step, bool refresh = false) {
        const CTRLINFO* record = step.record;
        if (!page_ReloadValues(page, record, 1)) {
            return false;
        }
        BYTE bytes[4] = {BYTE(step.value), BYTE(step.value >> 8), 0, 0};
        WORD* changed = nullptr;
        const LONG result =
            ctl_ChangeValue(&sheet.context, record, ctl_GetValueEntryAt(page, record, 0), step.type,
                            bytes, &changed);
        if (refresh && result == CTL_CHANGED) {
            const PAGECTLS* set = page_GetControlSet(page, kPage);
            page_RefreshControls(&sheet.context, set->controls, set->count, changed);
        }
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

// The script's changes through ctl_ChangeValue, each followed by the page's
// refresh when asked; reports evaluations and writes per change, and with
// the refresh the refreshes and repaint requests per change.
void RunChanges(benchmark::State& state, bool refresh) {
    Bench bench;
    if (!bench.page || bench.script.empty()) {
        state.SkipWithError("the printer, its driver data or the page is missing");
        return;
    }
    const ULONGLONG before = cst_GetEvaluationCount();
    const ULONGLONG refreshes = page_GetRefreshCount();
    const ULONGLONG repaints = ui_GetRepaintCount();
    int64_t written = 0;
    int next = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            written += bench.Change(bench.script[next], refresh);
            next = (next + 1) % int(bench.script.size());
        }
    }
    Report(state, cst_GetEvaluationCount() - before, written);
    if (refresh) {
        const double changes = double(state.iterations()) * kChanges;
        state.counters["refreshes_per_change"] =
            double(page_GetRefreshCount() - refreshes) / changes;
        state.counters["repaints_per_change"] = double(ui_GetRepaintCount() - repaints) / changes;
    }
}

void BM_ChangeValue100(benchmark::State& state) {
    RunChanges(state, false);
}
BENCHMARK(BM_ChangeValue100)->Unit(benchmark::kMillisecond);

void BM_ChangeValueAndRefresh100(benchmark::State& state) {
    RunChanges(state, true);
}
BENCHMARK(BM_ChangeValueAndRefresh100)->Unit(benchmark::kMillisecond);

void BM_ItemSetValue100Yardstick(benchmark::State& state) {
    Bench bench;
    if (!bench.set || bench.script.empty()) {
        state.SkipWithError("the printer or its driver data is missing");
        return;
    }
    int64_t written = 0;
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            const Step& step = bench.script[i % bench.script.size()];
            const BYTE bytes[4] = {BYTE(step.value), BYTE(step.value >> 8), 0, 0};
            written += item_SetValue(step.id, &bench.dm, &bench.dd, step.type, 2, bytes) == ITEM_OK;
        }
    }
    Report(state, 0, written);
}
BENCHMARK(BM_ItemSetValue100Yardstick)->Unit(benchmark::kMillisecond);

void BM_PlainEvaluate100Yardstick(benchmark::State& state) {
    Bench bench;
    CSTSTATE* evaluation = cst_CreateState();
    if (!bench.set || bench.script.empty() || !evaluation) {
        state.SkipWithError("the printer or its driver data is missing");
        cst_FreeState(evaluation);
        return;
    }
    const ULONGLONG before = cst_GetEvaluationCount();
    for (auto _ : state) {
        for (int i = 0; i < kChanges; ++i) {
            const Step& step = bench.script[i % bench.script.size()];
            const BYTE bytes[4] = {BYTE(step.value), BYTE(step.value >> 8), 0, 0};
            cst_Evaluate(0, bench.printer, bench.set, &bench.dm, &bench.dd, nullptr, step.id,
                         step.type, bytes, evaluation, nullptr, 0);
        }
    }
    Report(state, cst_GetEvaluationCount() - before, 0);
    cst_FreeState(evaluation);
}
BENCHMARK(BM_PlainEvaluate100Yardstick)->Unit(benchmark::kMillisecond);

} // namespace
