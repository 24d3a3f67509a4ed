// A page with a hostile stamp record printed through vastprint's whole
// road: a tiled stamp whose font is -1 point high, as a damaged registry
// record or a favourites import can hold it, kept in the user's stored
// extended settings (where the Printing Preferences keep the stamp) and
// printed with `vastprint --ui`. Beside it, its yardstick: the same page
// printed the same way in a sandbox whose preferences hold no stamp. Such
// a stamp would be about 400,000 one-pixel tiles a page; the overlay draws
// at most a few thousand, so the stamped page prints in well under a
// second (without that limit, 3.7 s and a 6 MB job on this machine).
//
// Each run is a child process; its wall time and processor time (user and
// system, from wait4) are the figures, with the stamped run's time over the
// plain run's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "common/ddd/ddd.h"
#include "common/items/devmode.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "gdihost.h"
#include "ui/settings/xset.h"
#include "vast/platform_testing.h"

namespace {

namespace fs = std::filesystem;

constexpr char16_t kPrinter[] = u"Vast X8050";
constexpr WORD kStampName = 297, kStampText = 299, kStampFont = 304, kStampTiled = 1288;

struct Run {
    bool ok = false;
    std::string error;
    double wall = 0;
    double cpu = 0;
};

// Runs vastprint with the sandbox root given, its output thrown away;
// fails on a non-zero exit status.
Run Spawn(const fs::path& root, std::vector<std::string> args) {
    const vastbench::ChildRun child =
        vastbench::RunChild(std::move(args), {"VAST_ROOT=" + root.string()});
    Run run;
    run.wall = child.wall;
    run.cpu = child.cpu;
    run.ok = child.Succeeded();
    if (!run.ok) {
        run.error = child.error.empty() ? "vastprint failed" : child.error;
    }
    return run;
}

bool SetText(BYTE* devmode, WORD id, const char16_t* text) {
    return item_SetValue(id, devmode, nullptr, ITEMTYPE_STRING,
                         DWORD((std::char_traits<char16_t>::length(text) + 1) * sizeof(WCHAR)),
                         &text) == ITEM_OK;
}

// Two sandbox roots, each with the printer installed by a first run: in
// `plain` nothing more, in `hostile` the user's Printing Preferences hold
// the stamp "DRAFT", tiled, in a font -1 point high: its name and tiling in
// the user's devmode (as the shell keeps it), its text and font in the
// stored extended settings of the user and of the printer, which a job
// without a settings file of its own takes.
struct Setup {
    fs::path plain, hostile, document;
    std::string vastprint, error;
    Setup() {
        std::string name = (fs::temp_directory_path() / "vast-hostile-stamp-XXXXXX").string();
        if (!mkdtemp(name.data())) {
            error = "cannot make a folder";
            return;
        }
        const fs::path folder = name;
        plain = folder / "plain";
        hostile = folder / "hostile";
        vastprint = (fs::canonical("/proc/self/exe").parent_path() / "vastprint").string();
        document = folder / "page.txt";
        std::ofstream(document) << "name: Hostile stamp\n"
                                   "text: 20 20 12 A page under a stamp of one-point tiles\n";
        for (const fs::path& root : {plain, hostile}) {
            if (const Run first = Spawn(root, {vastprint, document.string()}); !first.ok) {
                error = "the first run failed: " + first.error;
                return;
            }
        }
        vast::testing::SetSandboxRoot(hostile.string());
        WCHAR printerName[] = u"Vast X8050";
        // The driver's libraries, item access among them.
        vast::gdihost::Options options;
        options.printer = kPrinter;
        vast::gdihost::GdiHost host(options);
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSW admin = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!host.Load() || !OpenPrinterW(printerName, &printer, &admin)) {
            error = "cannot open the printer";
            return;
        }
        DDDSET* set = ddd_Open(printer);
        const LONG size = DocumentPropertiesW(nullptr, printer, printerName, nullptr, nullptr, 0);
        std::vector<BYTE> user(std::max<size_t>(size_t(size > 0 ? size : 0), DRVDEVMODEEX_SIZE), 0);
        PRINTER_INFO_9W info = {reinterpret_cast<DEVMODEW*>(user.data())};
        XSETSTORED stored{};
        LOGFONTW font{};
        font.lfHeight = -1;
        font.lfWeight = FW_NORMAL;
        std::char_traits<char16_t>::copy(font.lfFaceName, u"DejaVu Sans", 12);
        const LOGFONTW* record = &font;
        BYTE* ext = user.data() + DRVDEVMODE_SIZE;
        if (!set || size <= 0 ||
            DocumentPropertiesW(nullptr, printer, printerName,
                                reinterpret_cast<PDEVMODEW>(user.data()), nullptr,
                                DM_OUT_BUFFER) != IDOK ||
            !SetText(user.data(), kStampName, u"DRAFT") ||
            item_SetByType(user.data(), nullptr, kStampTiled, ITEMTYPE_BYTE, 1) != ITEM_OK ||
            !SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info), 0)) {
            error = "cannot keep the user's devmode";
        } else if (!xset_LoadStored(printer, set, ext, &stored) ||
                   !SetText(user.data(), kStampText, u"DRAFT") ||
                   item_SetValue(kStampFont, user.data(), nullptr, ITEMTYPE_REC92, sizeof font,
                                 &record) != ITEM_OK ||
                   !xset_SaveNDev(printer, set, XSET_TARGET_USER, ext, nullptr, 0) ||
                   !xset_SaveStored(printer, set, ext, &stored)) {
            error = "cannot store the hostile stamp in the extended settings";
        }
        xset_FreeStored(&stored);
        if (set) {
            ddd_Close(set);
        }
        ClosePrinter(printer);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// One iteration prints the page with the preferences of each root: the
// plain one, then the one with the hostile stamp; the manual time is the
// stamped run's wall time.
void BM_HostileStamp(benchmark::State& state) {
    Setup& s = TheSetup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    double plainWall = 0, plainCpu = 0, wall = 0, cpu = 0;
    int runs = 0;
    for (auto _ : state) {
        const Run plain = Spawn(s.plain, {s.vastprint, "--ui", s.document.string()});
        const Run stamped = Spawn(s.hostile, {s.vastprint, "--ui", s.document.string()});
        if (!plain.ok || !stamped.ok) {
            state.SkipWithError((plain.ok ? stamped.error : plain.error).c_str());
            return;
        }
        state.SetIterationTime(stamped.wall);
        plainWall += plain.wall, plainCpu += plain.cpu, wall += stamped.wall, cpu += stamped.cpu;
        ++runs;
    }
    state.counters["stamped_s"] = wall / runs;
    state.counters["stamped_cpu_s"] = cpu / runs;
    state.counters["plain_s"] = plainWall / runs;
    state.counters["plain_cpu_s"] = plainCpu / runs;
    state.counters["stamped_per_plain"] = wall / plainWall;
}

BENCHMARK(BM_HostileStamp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
