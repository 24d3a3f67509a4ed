// The interface library's own document sheet on the default model: the
// sheet opens through DrvDocumentPropertySheets to its first page, the
// script activates the other four tabs in turn and cancels. Each run counts
// the page activations (PSN_SETACTIVE), the controls the five pages made
// and the constraint evaluations (cst_Evaluate calls) one open costs. The
// library is linked into the benchmark, which stands in for its module as
// the other interface benchmarks do, so that its evaluation count is the
// benchmark's to read. Its yardstick: the same five templates through a plain
// PropertySheetW with a dialog procedure that does nothing, the same tabs
// activated and Cancel pressed: what is left is the interface library's
// own work (settings, sheet context, page dispatch).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/ddd/cst.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "driver_modules.h"
#include "sandbox_dir.h"
#include "ui/entry/exports.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/compstui.h"
#include "win32/propsheet.h"
#include "win32/winddiui.h"

namespace {

namespace act = vast::testing::act;

constexpr int kTabs = 5;

// The printer of the default model whose config file is the interface
// library, the library loaded and its document sheets' entry.
struct Setup {
    HANDLE printer = nullptr;
    PFNPROPSHEETUI sheets = nullptr;
    std::vector<BYTE> devmode;
    DOCUMENTPROPERTYHEADER header{};
    Setup() {
        vastbench::MakeDefaultPrinter(u"Bench", u"vastui.dll");
        vastbench::LoadDriverModules();
        OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, nullptr);
        sheets = printer ? DrvDocumentPropertySheets : nullptr;
        if (!sheets) {
            return;
        }
        header.cbSize = sizeof header;
        header.hPrinter = printer;
        header.pszPrinterName = const_cast<LPWSTR>(u"Bench");
        header.fMode = DM_IN_PROMPT;
        const LONG size = sheets(nullptr, LPARAM(&header));
        if (size > 0) {
            devmode.resize(size_t(size));
            header.pdmOut = reinterpret_cast<DEVMODEW*>(devmode.data());
            header.cbOut = DWORD(size);
            header.fMode |= DM_OUT_BUFFER;
        }
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

// The controls of the sheet's pages.
size_t PageControls(HWND sheet) {
    size_t controls = 0;
    for (int i = 0; HWND page = reinterpret_cast<HWND>(
                        SendMessageW(sheet, PSM_INDEXTOHWND, WPARAM(i), 0));
         ++i) {
        for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            ++controls;
        }
    }
    return controls;
}

// One run: open, activate every tab, cancel. False when the sheet did not
// run; `controls` receives the pages' controls when asked.
bool RunSheet(Setup& s, size_t* controls) {
    vast::testing::Script script;
    for (int i = 1; i < kTabs; ++i) {
        script.push_back(act::Page(i));
    }
    if (controls) {
        script.push_back(act::Call([controls](HWND sheet) { *controls = PageControls(sheet); }));
    }
    script.push_back(act::Cancel());
    vast::testing::QueueSheetScript(0, std::move(script));
    vast::testing::ClearTranscript();
    DWORD result = 0;
    return CommonPropertySheetUIW(nullptr, s.sheets, LPARAM(&s.header), &result) == CPSUI_CANCEL;
}

// The templates the last run's pages were built from, in order.
std::vector<int> Templates() {
    std::vector<int> ids;
    for (const vast::testing::TranscriptEntry& e : vast::testing::Transcript()) {
        if (e.kind == vast::testing::TranscriptEntry::Opened) {
            ids.push_back(e.templateId);
        }
    }
    return ids;
}

size_t Activations() {
    size_t n = 0;
    for (const vast::testing::TranscriptEntry& e : vast::testing::Transcript()) {
        n += e.kind == vast::testing::TranscriptEntry::Message && e.message == WM_NOTIFY &&
             e.code == int(PSN_SETACTIVE);
    }
    return n;
}

void UiSheet_OpenActivateFiveTabsCancel(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.sheets || s.devmode.empty()) {
        state.SkipWithError("the printer or the interface library is missing");
        return;
    }
    size_t controls = 0;
    if (!RunSheet(s, &controls)) {
        state.SkipWithError("the sheet did not run");
        return;
    }
    const size_t activations = Activations();
    const ULONGLONG before = cst_GetEvaluationCount();
    for (auto _ : state) {
        if (!RunSheet(s, nullptr)) {
            state.SkipWithError("the sheet did not run");
            return;
        }
    }
    state.counters["activations"] = double(activations);
    state.counters["controls"] = double(controls);
    state.counters["evals_per_open"] =
        double(cst_GetEvaluationCount() - before) / double(state.iterations());
}
BENCHMARK(UiSheet_OpenActivateFiveTabsCancel)->Unit(benchmark::kMillisecond);

INT_PTR CALLBACK PlainPage(HWND, UINT m, WPARAM, LPARAM) {
    return m == WM_INITDIALOG;
}

// The yardstick: the sheet's templates on a plain property sheet.
void Yardstick_PlainSheetSameTemplates(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.sheets || !RunSheet(s, nullptr)) {
        state.SkipWithError("the sheet did not run");
        return;
    }
    const std::vector<int> ids = Templates();
    HMODULE resources =
        LoadLibraryExW(u"C:\\drv\\vastres.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (ids.size() != size_t(kTabs) || !resources) {
        state.SkipWithError("the sheet's templates are not at hand");
        return;
    }
    std::vector<PROPSHEETPAGEW> pages(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        pages[i] = PROPSHEETPAGEW{};
        pages[i].dwSize = sizeof(PROPSHEETPAGEW);
        pages[i].hInstance = resources;
        pages[i].pszTemplate = MAKEINTRESOURCEW(ids[i]);
        pages[i].pfnDlgProc = PlainPage;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE;
    h.pszCaption = u"Bench Document Properties";
    h.nPages = UINT(pages.size());
    h.ppsp = pages.data();
    for (auto _ : state) {
        vast::testing::Script script;
        for (int i = 1; i < kTabs; ++i) {
            script.push_back(act::Page(i));
        }
        script.push_back(act::Cancel());
        vast::testing::QueueSheetScript(WORD(ids[0]), std::move(script));
        vast::testing::ClearTranscript();
        if (PropertySheetW(&h) != 0) {
            state.SkipWithError("the plain sheet was not cancelled");
            break;
        }
    }
    FreeLibrary(resources);
    state.counters["activations"] = double(Activations());
}
BENCHMARK(Yardstick_PlainSheetSameTemplates)->Unit(benchmark::kMillisecond);

} // namespace
