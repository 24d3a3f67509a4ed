// The headless property sheet at the interface library's size: five pages
// of 40 controls each (labels, edits, check boxes, combo boxes, buttons)
// from dialog templates; the sheet opens, the script visits every tab and
// presses OK. Its yardstick: the same 200 controls made with
// CreateWindowExW under one dialog window and destroyed, without templates,
// pages or notifications. The sheet also reports the most heap memory it
// held at once (sampled on every page) beside the yardstick's.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialog_bytes.h"
#include "sandbox_dir.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/propsheet.h"

namespace {

namespace act = vast::testing::act;

// Used for the page array, the template files and the tab visits alike, so the sheet and the
// yardstick stay the same size: 5 x 40 = 200 controls.
constexpr int kPages = 5;
// Has to stay a multiple of 5, because rows are made whole: 42 would still give 8 rows of 5, yet
// the counter would report 210 controls.
constexpr int kControls = 40;
// Pages use the consecutive ids 400 to 404, both in the template file names and in the page
// structures.
constexpr WORD kFirstTemplate = 400;

// One page's controls: eight rows of label, edit, check box, combo box and
// button.
std::vector<Item> PageItems() {
    std::vector<Item> items;
    for (int row = 0; row < kControls / 5; ++row) {
        short y = short(5 + row * 14);
        // Ids run from 1000 (row 0) to 1039 (the last button of row 7); they are unique within a
        // page but repeat on the next one.
        int id = 1000 + row * 5;
        items.push_back({kStatic, kChild | SS_LEFT, id, 5, y, 40, 10, u"Setting"});
        items.push_back({kEdit, kChild | WS_TABSTOP | WS_BORDER, id + 1, 50, y, 40, 12, u"10"});
        items.push_back({kButton, kChild | WS_TABSTOP | BS_AUTOCHECKBOX, id + 2, 95, y, 40, 10,
                         u"Enable"});
        items.push_back({kCombo, kChild | WS_TABSTOP | CBS_DROPDOWNLIST, id + 3, 140, y, 40, 60,
                         u""});
        items.push_back({kButton, kChild | WS_TABSTOP | BS_PUSHBUTTON, id + 4, 185, y, 10, 12,
                         u"..."});
    }
    return items;
}

// Blocks that malloc maps on their own are missing from uordblks, so hblkhd is added. The figure
// covers the whole process, hence callers subtract a base.
double HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

struct Setup {
    HMODULE module = nullptr;
    Setup() {
        // The root comes first, since the host path of C:\res is looked up after it and the module
        // is loaded from there.
        vast::testing::SetSandboxRoot(vastbench::TempDirectory() + "root");
        const std::filesystem::path folder = vast::HostPath(u"C:\\res");
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "sheet.vrb.strings") << "1=x\n";
        const std::vector<BYTE> t = Template(PageItems());
        for (int i = 0; i < kPages; ++i) {
            // Each page gets the same template bytes under its own id. The temporary stream closes
            // at the end of the statement, so the file is complete before the library loads.
            std::ofstream(folder / ("sheet.vrb.5." + std::to_string(kFirstTemplate + i) + ".bin"),
                          std::ios::binary)
                .write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
        }
        module = LoadLibraryExW(u"C:\\res\\sheet.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
};

Setup& Shared() {
    // Built on the first call and kept until exit, so neither benchmark times the file writing.
    static Setup setup;
    return setup;
}

INT_PTR CALLBACK PageProc(HWND, UINT m, WPARAM, LPARAM) {
    // TRUE for WM_INITDIALOG leaves the initial focus to the dialog manager; FALSE for the rest
    // leaves messages to default handling.
    return m == WM_INITDIALOG;
}

void Sheet_OpenVisitEveryTabOk(benchmark::State& state) {
    Setup& s = Shared();
    if (!s.module) {
        state.SkipWithError("the templates did not load");
        return;
    }
    std::vector<PROPSHEETPAGEW> pages(kPages);
    for (int i = 0; i < kPages; ++i) {
        pages[size_t(i)] = PROPSHEETPAGEW{};
        pages[size_t(i)].dwSize = sizeof(PROPSHEETPAGEW);
        pages[size_t(i)].hInstance = s.module;
        pages[size_t(i)].pszTemplate = MAKEINTRESOURCEW(kFirstTemplate + i);
        pages[size_t(i)].pfnDlgProc = PageProc;
    }
    PROPSHEETHEADERW h{};
    h.dwSize = sizeof h;
    h.dwFlags = PSH_PROPSHEETPAGE;
    h.pszCaption = u"Printing Preferences";
    h.nPages = kPages;
    h.ppsp = pages.data();
    double peak = 0;
    for (auto _ : state) {
        const double base = HeapInUse();
        // Holds base and peak by reference, which works because the script runs inside
        // PropertySheetW, within the same iteration.
        auto sample = act::Call([&](HWND) { peak = std::max(peak, HeapInUse() - base); });
        // The sheet opens on page 0, so that page is sampled before any tab change; four changes
        // then give five samples.
        vast::testing::Script script{sample};
        for (int i = 1; i < kPages; ++i) {
            script.push_back(act::Page(i));
            script.push_back(sample);
        }
        script.push_back(act::Ok());
        // Queued beforehand because PropertySheetW is modal and returns only once the sheet has
        // closed.
        vast::testing::QueueSheetScript(kFirstTemplate, std::move(script));
        vast::testing::ClearTranscript();
        if (PropertySheetW(&h) != 1) {
            state.SkipWithError("the sheet was not applied");
            return;
        }
    }
    state.counters["controls"] = kPages * kControls;
    state.counters["peak_KB"] = peak / 1e3;
}
BENCHMARK(Sheet_OpenVisitEveryTabOk)->Unit(benchmark::kMillisecond);

// The yardstick: the same 200 controls straight from CreateWindowExW.
void Yardstick_CreateDestroyControls(benchmark::State& state) {
    // Called for its sandbox root alone, which is needed when this benchmark runs by itself.
    Shared();
    const std::vector<Item> items = PageItems();
    double peak = 0;
    for (auto _ : state) {
        const double base = HeapInUse();
        HWND parent = CreateWindowExW(0, u"#32770", u"", WS_POPUP, 0, 0, 420, 420, nullptr,
                                      nullptr, nullptr, nullptr);
        for (int p = 0; p < kPages; ++p) {
            for (const Item& i : items) {
                // Check boxes and push buttons share the Button class; their style bits tell them
                // apart.
                const char16_t* cls = i.cls == kStatic ? u"Static"
                                      : i.cls == kEdit ? u"Edit"
                                      : i.cls == kCombo ? u"ComboBox"
                                                        : u"Button";
                // For a child window the menu argument carries the control id. The handles aren't
                // kept, as destroying the parent destroys its children.
                CreateWindowExW(0, cls, i.title.c_str(), i.style, i.x, i.y, i.cx, i.cy, parent,
                                reinterpret_cast<HMENU>(INT_PTR(i.id)), nullptr, nullptr);
            }
        }
        // Sampled while all 200 controls still exist.
        peak = std::max(peak, HeapInUse() - base);
        DestroyWindow(parent);
    }
    state.counters["controls"] = kPages * kControls;
    state.counters["peak_KB"] = peak / 1e3;
}
BENCHMARK(Yardstick_CreateDestroyControls)->Unit(benchmark::kMillisecond);

} // namespace
