// Text through the driver: 5,000 glyphs of DejaVu Sans at 10 pt, 600 dpi
// (fifty 100-glyph strings of proportional text) through the loaded
// graphics library's DrvTextOut into the recording engine, in-process with
// a fresh sandbox printer: each distinct glyph's outline fetched once a job
// from the font object (FreeType behind GDI's stand-in) and turned into a
// glyph record, every glyph's record handed to KR_DrawDataFont (the
// recording engine's text log of each record is most of what remains).
// Yardstick beside it: FreeType's own loading and decomposition of the
// same 5,000 glyphs (FT_Outline_Decompose into a counting sink), what
// converting every glyph afresh would cost at the least.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "gdihost.h"
#include "gditext.h"
#include "glyphrec.h"
#include "sandbox_dir.h"
#include "vast/gdi_host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;
namespace g = vast::gdi;

constexpr int kStrings = 50;
constexpr double kPoints = 10;
const char16_t kLine[] =
    u"Sphinx of black quartz, judge my vow! The quick brown fox jumps over the lazy dog: 0123456789, twice";
static_assert(std::size(kLine) == 101, "100 glyphs a string");

typedef BOOL(WINAPI* PFN_TextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                  BRUSHOBJ*, POINTL*, MIX);

// A printer in a fresh sandbox whose driver folder holds the build's
// deliverables and the default model, with the recording engine under the
// engine's name.
bool MakePrinter() {
    const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    const fs::path folder = vastbench::MakeDefaultPrinter(u"Bench");
    std::error_code ec;
    fs::remove(folder / "libvastzdprn.so", ec);
    fs::create_symlink(build / "lib" / "librecengine.so", folder / "libvastzdprn.so", ec);
    return fs::exists(folder / "CVX8050.DDD") && fs::exists(folder / "librecengine.so");
}

void BM_DrvTextOut5000Glyphs(benchmark::State& state) {
    const std::string file = glyphrec::DejaVuSans();
    if (file.empty() || !MakePrinter()) {
        state.SkipWithError("DejaVu Sans or the build's printer files are missing");
        return;
    }
    vast::gdihost::Options o;
    o.printer = u"Bench";
    o.driverFile = u"vastgfx.dll";
    vast::gdihost::GdiHost host(o);
    if (!host.Load() || !host.EnablePdev() || !host.EnableSurface() || !host.StartDoc(u"Text") ||
        !host.StartPage()) {
        state.SkipWithError(("the document did not start: " + host.FailedCall()).c_str());
        return;
    }
    PFN_TextOut textOut = nullptr;
    for (ULONG i = 0; i < host.EnableData().c; ++i) {
        if (host.EnableData().pdrvfn[i].iFunc == INDEX_DrvTextOut) {
            textOut = reinterpret_cast<PFN_TextOut>(
                reinterpret_cast<void (*)()>(host.EnableData().pdrvfn[i].pfn));
        }
    }
    HMODULE engine = GetModuleHandleW(u"C:\\drv\\VASTzdPRN.DLL");
    auto clear = engine ? reinterpret_cast<void (*)()>(GetProcAddress(engine, "REC_Clear")) : nullptr;
    g::FontRequest request;
    request.file = file;
    request.xform = g::FontScale(file, kPoints, 600);
    FONTOBJ* font = g::NewFont(request);
    std::vector<STROBJ*> strings;
    for (int i = 0; i < kStrings; ++i) {
        g::StringRequest s;
        s.text = kLine;
        s.origin = POINTL{200, 200 + 100 * i};
        strings.push_back(g::NewString(font, s));
    }
    BRUSHOBJ* black = g::NewSolidBrush(0);
    CLIPOBJ* clip = g::NewClip(DC_TRIVIAL, RECTL{0, 0, 4000, 6000});
    POINTL origin{0, 0};
    const size_t glyphs = size_t(kStrings) * strings[0]->cGlyphs;
    bool ok = textOut && clear;
    for (auto _ : state) {
        for (STROBJ* s : strings) {
            ok = ok && textOut(host.SurfaceObject(), s, font, clip, nullptr, nullptr, black, nullptr,
                               &origin, 0x0D0D);
        }
        state.PauseTiming();
        if (clear) {
            clear(); // the recording engine's log of the glyph records
        }
        state.ResumeTiming();
    }
    if (!ok) {
        state.SkipWithError("DrvTextOut failed");
    }
    state.counters["glyphs"] = double(glyphs);
    state.SetItemsProcessed(int64_t(state.iterations() * glyphs));
    for (STROBJ* s : strings) {
        g::DeleteString(s);
    }
    g::DeleteFont(font);
    g::DeleteBrush(black);
    g::DeleteClip(clip);
    host.SendPage();
    host.EndDoc(true);
}
BENCHMARK(BM_DrvTextOut5000Glyphs)->Unit(benchmark::kMillisecond);

// FreeType alone: the same glyphs loaded unhinted at the same size and
// decomposed into a sink that only counts.
int Count(long* n) {
    ++*n;
    return 0;
}
int Move(const FT_Vector*, void* n) { return Count(static_cast<long*>(n)); }
int Line(const FT_Vector*, void* n) { return Count(static_cast<long*>(n)); }
int Conic(const FT_Vector*, const FT_Vector*, void* n) { return Count(static_cast<long*>(n)); }
int Cubic(const FT_Vector*, const FT_Vector*, const FT_Vector*, void* n) {
    return Count(static_cast<long*>(n));
}

void BM_FreeTypeDecompose5000Glyphs(benchmark::State& state) {
    const std::string file = glyphrec::DejaVuSans();
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (file.empty() || FT_Init_FreeType(&lib) || FT_New_Face(lib, file.c_str(), 0, &face) ||
        FT_Set_Char_Size(face, 0, FT_F26Dot6(kPoints * 64), 600, 600)) {
        state.SkipWithError("DejaVu Sans is missing");
        return;
    }
    std::vector<FT_UInt> indices;
    for (const char16_t* c = kLine; *c; ++c) {
        indices.push_back(FT_Get_Char_Index(face, *c));
    }
    const FT_Outline_Funcs funcs = {Move, Line, Conic, Cubic, 0, 0};
    long segments = 0;
    for (auto _ : state) {
        for (int i = 0; i < kStrings; ++i) {
            for (FT_UInt index : indices) {
                if (FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                    FT_Outline_Decompose(&face->glyph->outline, &funcs, &segments);
                }
            }
        }
    }
    benchmark::DoNotOptimize(segments);
    const size_t glyphs = size_t(kStrings) * indices.size();
    state.counters["glyphs"] = double(glyphs);
    state.SetItemsProcessed(int64_t(state.iterations() * glyphs));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeDecompose5000Glyphs)->Unit(benchmark::kMillisecond);

} // namespace
