// GDI's stand-in on the interface library's two heaviest calls. DrawTextW of
// a 40-character label in the dialog face at 9 points and 96 dots an inch,
// beside its yardstick: FreeType loading (unhinted) and rendering
// (monochrome) the same 40 glyphs of DejaVu Sans itself. A BitBlt of a
// Letter page at 96 dots an inch (816 x 1056, 32 bits) as a plain copy and
// as SRCAND (pixel by pixel), beside memcpy of the same bytes. A polyline's
// segments beside the same segments as lines of their own. Times are per
// call.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "win32.h"

namespace {

const std::u16string kLabel = u"Print on both sides, flip on long edge 2";
static_assert(sizeof(u"Print on both sides, flip on long edge 2") / 2 - 1 == 40);

HBITMAP Section(HDC dc, int width, int height, int bits, void** pixels) {
    struct {
        BITMAPINFOHEADER h;
        RGBQUAD colours[2];
    } info{};
    info.h = {sizeof(BITMAPINFOHEADER), width, -height, 1, WORD(bits), BI_RGB, 0, 0, 0, 0, 0};
    return CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, pixels, nullptr, 0);
}

void DrawTextLabel(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP bitmap = Section(dc, 400, 40, 32, &pixels);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
    std::u16string(u"MS Shell Dlg").copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT box{0, 0, 400, 40};
    for (auto _ : state) {
        benchmark::DoNotOptimize(DrawTextW(dc, kLabel.c_str(), int(kLabel.size()), &box,
                                           DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS));
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
BENCHMARK(DrawTextLabel)->Unit(benchmark::kMicrosecond);

// The yardstick: FreeType's own work on the same glyphs.
void FreeTypeLabel(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, &face) != 0) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    FT_Set_Char_Size(face, 0, 12 * 64, 72, 72);
    for (auto _ : state) {
        long width = 0;
        for (char16_t c : kLabel) {
            FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
            width += face->glyph->advance.x;
        }
        benchmark::DoNotOptimize(width);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(FreeTypeLabel)->Unit(benchmark::kMicrosecond);

constexpr int kPageWidth = 816, kPageHeight = 1056; // Letter at 96 dots an inch

void PageBitBlt(benchmark::State& state) {
    const DWORD rop = DWORD(state.range(0));
    HDC source = CreateCompatibleDC(nullptr), target = CreateCompatibleDC(nullptr);
    void* from = nullptr;
    void* to = nullptr;
    HBITMAP a = Section(source, kPageWidth, kPageHeight, 32, &from);
    HBITMAP b = Section(target, kPageWidth, kPageHeight, 32, &to);
    std::memset(from, 0x5A, size_t(kPageWidth) * 4 * kPageHeight);
    HGDIOBJ oldA = SelectObject(source, a), oldB = SelectObject(target, b);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BitBlt(target, 0, 0, kPageWidth, kPageHeight, source, 0, 0, rop));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageWidth * 4 * kPageHeight);
    SelectObject(source, oldA);
    SelectObject(target, oldB);
    DeleteObject(a);
    DeleteObject(b);
    DeleteDC(source);
    DeleteDC(target);
}
BENCHMARK(PageBitBlt)->Arg(SRCCOPY)->Arg(SRCAND)->Unit(benchmark::kMicrosecond);

// The yardstick: memcpy of the page's bytes.
void PageMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(kPageWidth) * 4 * kPageHeight;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(PageMemcpy)->Unit(benchmark::kMicrosecond);

// A one-pixel zigzag of 100 segments down a page, drawn as one Polyline
// (Arg 1), beside its yardstick: the same segments drawn as 100 Polylines
// of two points each (Arg 0). A segment's walk costs its own rows, so the
// two take about the same time, whatever the zigzag's height.
void PageZigzag(benchmark::State& state) {
    const bool whole = state.range(0) != 0;
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP page = Section(dc, kPageWidth, kPageHeight, 32, &pixels);
    HGDIOBJ oldBitmap = SelectObject(dc, page);
    std::vector<POINT> zigzag;
    for (int i = 0; i <= 100; ++i) {
        zigzag.push_back(POINT{40 + (i % 2) * 700, 20 + i * 10});
    }
    for (auto _ : state) {
        if (whole) {
            benchmark::DoNotOptimize(Polyline(dc, zigzag.data(), int(zigzag.size())));
        } else {
            for (size_t i = 0; i + 1 < zigzag.size(); ++i) {
                benchmark::DoNotOptimize(Polyline(dc, &zigzag[i], 2));
            }
        }
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(page);
    DeleteDC(dc);
}
BENCHMARK(PageZigzag)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
