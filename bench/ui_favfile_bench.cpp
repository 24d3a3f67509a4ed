// The favourites file: export and import of a favourite that differs from
// slot 1 in every setting the file carries (about 360 sections), over the
// default model. Reported per run: the time and the file's sections.
//
// Yardstick beside it: the same bytes written with one WriteFile. A file of
// 10,000 hand-made sections is refused in about the time of one import.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../platform/tests/dialog_bytes.h"
#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "driver_modules.h"
#include "sandbox_dir.h"
#include "ui/favorites/fav_store.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

// Times writing a favourites file, reading it back and refusing an oversized one, with a plain
// file write for scale. Each benchmark builds its own Bench, whose constructor sets up printer,
// settings, dialog window and favourites and ends by exporting once to kPath. The import, the
// section count and the yardstick's bytes all depend on that first export. The file calls get the
// window as their handle on the session, so it has to carry the sheet context before the first of
// them.
constexpr WORD kTemplate = 9171;
constexpr const WCHAR* kPath = u"C:\\fav\\bench.fav";

// Stores the creation parameter, the SHEETCTX, in DWLP_USER while the dialog is being initialised,
// so the context is in place by the time CreateDialogParamW returns.
INT_PTR CALLBACK KeepContext(HWND w, UINT m, WPARAM, LPARAM l) {
    if (m == WM_INITDIALOG) {
        SetWindowLongPtrW(w, DWLP_USER, l);
        return TRUE;
    }
    return FALSE;
}

// Must stay where it was built: ui, sheet and the window hold pointers into the object itself
// (&dm, &dd, &ui, &sheet), which a copy or move would leave aimed at the old one.
struct Bench {
    HANDLE printer = nullptr;
    DDDSET* set = nullptr;
    DRVDEVMODEEX dm{};
    DEVDATA dd{};
    UISTATE ui{};
    SHEETCTX sheet{};
    HWND window = nullptr;
    // Turns true only when the constructor's closing export returns 1; every early return leaves
    // it false, and the benchmarks then skip.
    bool ready = false;

    Bench() {
        const auto folder = vastbench::MakeDefaultPrinter(u"Bench");
        vastbench::LoadDriverModules();
        PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        OpenPrinterW(const_cast<LPWSTR>(u"Bench"), &printer, &access);
        set = printer ? ddd_Open(printer) : nullptr;
        if (!set || !ddd_FillDefaults(set, &dm, &dd, u"Bench")) {
            return;
        }
        std::filesystem::create_directories(vast::HostPath(u"C:\\fav"));
        const std::vector<BYTE> bytes = Template({});
        const auto file = folder / ("vastres.vrb.5." + std::to_string(kTemplate) + ".bin");
        // Removing the old file first makes the stream create a new one instead of truncating in
        // place, which would also alter any file linked to that name. The temporary stream closes
        // at the end of its statement, so the template is complete before the dialog is created.
        std::filesystem::remove(file);
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ui.printer = printer;
        ui.ddd = set;
        ui.favorites = fav_CreateState();
        ui.favorites->capacity = 26;
        sheet.ui = &ui;
        sheet.working.devmode = reinterpret_cast<BYTE*>(&dm);
        sheet.working.devData = reinterpret_cast<BYTE*>(&dd);
        window = CreateDialogParamW(ui_GetResourceModule(), MAKEINTRESOURCEW(kTemplate), nullptr,
                                    KeepContext, reinterpret_cast<LPARAM>(&sheet));
        const DWORD preset = FAV_FLAG_PRESET;
        auto* entry = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
        entry->slot = 1;
        // Slot 1 gets both a list entry and stored settings, the unchanged defaults in dm. They
        // are the baseline the exported favourite differs from, so they are written before any
        // value is raised.
        ui_ListPush(ui.favorites->list, 1, 0, entry);
        if (!window || !fav_WriteSlot(printer, set, 1, reinterpret_cast<BYTE*>(&dm), u"Standard",
                                      u"", &preset)) {
            return;
        }
        // The exported favourite: every number one more, every text another.
        auto* fav = static_cast<BYTE*>(GlobalAlloc(GPTR, DRVDEVMODEEX_SIZE));
        std::memcpy(fav, &dm, DRVDEVMODEEX_SIZE);
        for (DWORD i = 0; i < item_DefCount(); ++i) {
            const ITEMDEF* def = item_DefAt(i);
            // The model name stays: a file of another model is refused.
            if (def->buffer == ITEMBUF_DEVDATA || def->type == ITEMTYPE_REC92 ||
                def->funcId == 259) {
                continue;
            }
            if (def->type == ITEMTYPE_STRING) {
                LPCWSTR text = u"B";
                // The size is in bytes: "B" and its terminator are two 2-byte characters, hence 4.
                item_SetValue(def->funcId, fav, &dd, ITEMTYPE_STRING, 4, &text);
            } else {
                DWORD value = 0;
                item_GetNumber(def->funcId, fav, &dd, &value);
                // Adding one guarantees a difference whatever the default: 0 becomes 1, 7 becomes
                // 8.
                item_SetByType(fav, &dd, def->funcId, def->type, value + 1);
            }
        }
        ui.favorites->referenceDevmode = fav;
        lstrcpyW(ui.favorites->name, u"Everything");
        lstrcpyW(ui.favorites->comment, u"Differs\r\nin every setting");
        ready = fav_ExportFile(window, set, 3, kPath) == 1;

    }
    ~Bench() {
        // The window goes first because it still points to sheet; the settings opened on the
        // printer are closed before the printer handle.
        if (window) {
            DestroyWindow(window);
        }
        fav_FreeState(&ui.favorites);
        ddd_Close(set);
        if (printer) {
            ClosePrinter(printer);
        }
        aux_Release();
        mod_Shutdown();
    }
    // Counts names in a list where each ends in a null. With "Header" and "20000" the call returns
    // 13, i steps 0, 7, 13, and the count is 2. A list longer than the 65,536-character buffer
    // would be cut short and counted low.
    int Sections() {
        std::vector<WCHAR> buf(1 << 16);
        const DWORD n = GetPrivateProfileSectionNamesW(buf.data(), DWORD(buf.size()), kPath);
        int count = 0;
        for (DWORD i = 0; i < n; i += DWORD(lstrlenW(buf.data() + i)) + 1) {
            ++count;
        }
        return count;
    }
    // Binary mode keeps line ends as stored, so the yardstick writes exactly as many bytes as the
    // export did.
    std::string Bytes() {
        std::ifstream in(vast::HostPath(kPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

void BM_ExportFile(benchmark::State& state) {
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("the printer, its driver data or the favourites slots are missing");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(fav_ExportFile(bench.window, bench.set, 3, kPath));
    }
    // Read after the timed loop, from the file the last export left.
    state.counters["sections"] = bench.Sections();
}
BENCHMARK(BM_ExportFile)->Unit(benchmark::kMillisecond);

void BM_ImportFile(benchmark::State& state) {
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("the printer, its driver data or the favourites slots are missing");
        return;
    }
    std::vector<BYTE> devmode(DRVDEVMODEEX_SIZE);
    WCHAR name[FAV_NAME_CHARS], comment[FAV_COMMENT_CHARS];
    WORD slot = 0;
    // One untimed import proves the file is accepted, so the loop cannot end up timing a refusal.
    if (!fav_ImportFile(bench.window, kPath, devmode.data(), name, comment, &slot)) {
        state.SkipWithError("the import fails");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fav_ImportFile(bench.window, kPath, devmode.data(), name, comment, &slot));
    }
    state.counters["sections"] = bench.Sections();
}
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond);

// A hand-made file of 10,000 sections (far beyond any export) is refused
// without a walk over every section: about the time of BM_ImportFile, not
// thirty times it.
void BM_ImportFileOfManySections(benchmark::State& state) {
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("the printer, its driver data or the favourites slots are missing");
        return;
    }
    WCHAR model[64] = {};
    // The model name is copied from the real export, so the refusal does not come from a foreign
    // model.
    GetPrivateProfileStringW(u"Header", u"Model Name", u"", model, 64, kPath);
    std::string text = "[Header]\nModel Name=";
    for (const WCHAR* c = model; *c; ++c) {
        text += char(*c);
    }
    text += "\nDRVVersion=4096\nDDMVersion=21048\nSel Name=Hostile\n"
            "[Sel Comment]\nSize=3\nString1=hi\nNum=1\n";
    // Sections run from [20000] to [29999] at 15 bytes each, about 150,000 bytes in all.
    for (int i = 0; i < 10000; ++i) {
        // Appended piece by piece: g++ 12 warns (-Wrestrict) on the
        // temporary string of "[" + std::to_string(...).
        text += '[';
        text += std::to_string(20000 + i);
        text += "]\nData=1\n";
    }
    constexpr const WCHAR* kHostile = u"C:\\fav\\hostile.fav";
    std::ofstream(vast::HostPath(kHostile), std::ios::binary) << text;
    std::vector<BYTE> devmode(DRVDEVMODEEX_SIZE);
    WCHAR name[FAV_NAME_CHARS], comment[FAV_COMMENT_CHARS];
    WORD slot = 0;
    // Here success is the error: an accepted file would make the loop time a full import.
    if (fav_ImportFile(bench.window, kHostile, devmode.data(), name, comment, &slot)) {
        state.SkipWithError("the file of 10,000 sections is imported");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            fav_ImportFile(bench.window, kHostile, devmode.data(), name, comment, &slot));
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ImportFileOfManySections)->Unit(benchmark::kMillisecond);

void BM_WriteFileYardstick(benchmark::State& state) {
    Bench bench;
    if (!bench.ready) {
        state.SkipWithError("the printer, its driver data or the favourites slots are missing");
        return;
    }
    const std::string bytes = bench.Bytes();
    for (auto _ : state) {
        // CREATE_ALWAYS empties the file on each pass, so every iteration pays for open, full
        // write and close.
        HANDLE f = CreateFileW(u"C:\\fav\\plain.fav", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr);
        CloseHandle(f);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_WriteFileYardstick)->Unit(benchmark::kMillisecond);

} // namespace
