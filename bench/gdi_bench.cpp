// GDI's stand-in on the interface library's two heaviest calls. DrawTextW of
// a 40-character label in the dialog face at 9 points and 96 dots an inch,
// beside its yardstick: FreeType loading (unhinted) and rendering
// (monochrome) the same 40 glyphs of DejaVu Sans itself. A BitBlt of a
// Letter page at 96 dots an inch (816 x 1056, 32 bits) as a plain copy and
// as SRCAND (pixel by pixel), beside memcpy of the same bytes. A polyline's
// segments beside the same segments as lines of their own. Times are per
// call.
//
// Regions and clips, each beside its yardstick: 400 random rectangles
// OR-ed one by one into a region beside the same rectangles set in a
// boolean grid; SelectClipPath of a 1,600-pixel ellipse beside FillPath of
// it, and a line of text under that clip beside the same text unclipped;
// on a printer DC whose driver (the recording one, gdirec) declines every
// path call, the stroke and fill of a 1,000-point polygon that GDI paints
// itself through DrvBitBlt, under an IntersectClipRect beside unclipped.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sandbox_dir.h"
#include "vast/platform_testing_services.h"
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

// --- Regions and clips ------------------------------------------------------------------

constexpr int kArea = 1000; // the random rectangles' square
constexpr int kRectangles = 400;

// Rectangles of 1 to 100 pixels a side anywhere in the square: a region of
// many bands and holes (the same ones every run).
std::vector<RECT> RandomRectangles() {
    std::mt19937 random(4004);
    std::uniform_int_distribution<int> at(0, kArea - 100), side(1, 100);
    std::vector<RECT> rects;
    for (int i = 0; i < kRectangles; ++i) {
        const int x = at(random), y = at(random);
        rects.push_back(RECT{x, y, x + side(random), y + side(random)});
    }
    return rects;
}

void RegionOrRectangles(benchmark::State& state) {
    std::vector<HRGN> pieces;
    for (const RECT& r : RandomRectangles()) {
        pieces.push_back(CreateRectRgnIndirect(&r));
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0), empty = CreateRectRgn(0, 0, 0, 0);
    for (auto _ : state) {
        CombineRgn(region, empty, empty, RGN_COPY);
        for (HRGN piece : pieces) {
            benchmark::DoNotOptimize(CombineRgn(region, region, piece, RGN_OR));
        }
    }
    for (HRGN piece : pieces) {
        DeleteObject(piece);
    }
    DeleteObject(region);
    DeleteObject(empty);
}
BENCHMARK(RegionOrRectangles)->Unit(benchmark::kMillisecond);

// The yardstick: the same rectangles set cell by cell in a boolean grid
// of the square (Arg 0), and, for scale, row by row with memset in a grid
// of a byte a pixel (Arg 1).
void GridOrRectangles(benchmark::State& state) {
    const std::vector<RECT> rects = RandomRectangles();
    std::vector<bool> cells(size_t(kArea) * kArea);
    std::vector<uint8_t> bytes(size_t(kArea) * kArea);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            std::fill(cells.begin(), cells.end(), false);
            for (const RECT& r : rects) {
                for (LONG y = r.top; y < r.bottom; ++y) {
                    for (LONG x = r.left; x < r.right; ++x) {
                        cells[size_t(y) * kArea + size_t(x)] = true;
                    }
                }
            }
            benchmark::DoNotOptimize(cells);
        } else {
            std::memset(bytes.data(), 0, bytes.size());
            for (const RECT& r : rects) {
                for (LONG y = r.top; y < r.bottom; ++y) {
                    std::memset(&bytes[size_t(y) * kArea + size_t(r.left)], 1,
                                size_t(r.right - r.left));
                }
            }
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(GridOrRectangles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kCanvas = 1700; // a bitmap holding the 1,600-pixel ellipse

// The ellipse as the path of a memory context.
void EllipsePath(HDC dc) {
    BeginPath(dc);
    Ellipse(dc, 50, 50, 1650, 1650);
    EndPath(dc);
}

// SelectClipPath of the ellipse (Arg 1) beside FillPath of it (Arg 0).
void EllipseClipPath(benchmark::State& state) {
    const bool clip = state.range(0) != 0;
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP canvas = Section(dc, kCanvas, kCanvas, 32, &pixels);
    HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    for (auto _ : state) {
        EllipsePath(dc);
        benchmark::DoNotOptimize(clip ? SelectClipPath(dc, RGN_COPY) : FillPath(dc));
    }
    SelectObject(dc, oldBitmap);
    DeleteObject(canvas);
    DeleteDC(dc);
}
BENCHMARK(EllipseClipPath)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The label in a 24-pixel face across the middle of the bitmap, under the
// ellipse's clip (Arg 1) beside unclipped (Arg 0).
void TextUnderEllipseClip(benchmark::State& state) {
    HDC dc = CreateCompatibleDC(nullptr);
    void* pixels = nullptr;
    HBITMAP canvas = Section(dc, kCanvas, kCanvas, 32, &pixels);
    HGDIOBJ oldBitmap = SelectObject(dc, canvas);
    LOGFONTW lf{};
    lf.lfHeight = -24;
    std::u16string(u"MS Shell Dlg").copy(lf.lfFaceName, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    if (state.range(0) != 0) {
        EllipsePath(dc);
        SelectClipPath(dc, RGN_COPY);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(TextOutW(dc, 60, 840, kLabel.c_str(), int(kLabel.size())));
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(canvas);
    DeleteDC(dc);
}
BENCHMARK(TextUnderEllipseClip)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A printer "Recorder" in a private sandbox, its driver the recording
// library of the build; the folder is removed at exit.
class RecordingPrinter {
  public:
    RecordingPrinter() {
        namespace fs = std::filesystem;
        const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
        root_ = vastbench::TempDirectory();
        vast::testing::SetSandboxRoot(root_ + "root");
        const fs::path folder = vast::HostPath(u"C:\\drv");
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::create_symlink(build / "lib" / "libgdirec.so", folder / "libgdirec.so", ec);
        vast::testing::PrinterFixture f;
        f.name = u"Recorder";
        f.driverFolder = u"C:\\drv";
        f.driverPath = u"gdirec.dll";
        f.dataFile = u"";
        f.configFile = u"";
        vast::testing::AddPrinter(f);
        driver_ = LoadLibraryW(u"C:\\drv\\gdirec.dll");
        if (driver_ != nullptr) {
            clear_ = reinterpret_cast<void (*)()>(GetProcAddress(driver_, "GdiRec_Clear"));
            answer_ = reinterpret_cast<void (*)(const char*, ULONG)>(
                GetProcAddress(driver_, "GdiRec_Answer"));
            // Only answering: writing down every point would cost more
            // than what is timed.
            if (auto quiet =
                    reinterpret_cast<void (*)(BOOL)>(GetProcAddress(driver_, "GdiRec_Quiet"))) {
                quiet(TRUE);
            }
        }
    }
    ~RecordingPrinter() {
        if (driver_ != nullptr) {
            FreeLibrary(driver_);
        }
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    bool Ready() const { return clear_ != nullptr && answer_ != nullptr; }
    // The log emptied and every path call's next answer FALSE (declined).
    void DeclineNextShape() const {
        clear_();
        for (const char* call : {"StrokeAndFillPath", "FillPath", "StrokePath", "FillPath"}) {
            answer_(call, FALSE);
        }
    }

  private:
    std::string root_;
    HMODULE driver_ = nullptr;
    void (*clear_)() = nullptr;
    void (*answer_)(const char*, ULONG) = nullptr;
};

// A 1,000-point gear (teeth of 600 and 480 pixels' radius) on the
// recorder's page (1496 x 2181), stroked with a one-pixel pen and filled,
// every path call declined: GDI fills the polygon's pixels and the widened
// outline's through DrvBitBlt. Under an IntersectClipRect over part of the
// gear (Arg 1) beside unclipped (Arg 0).
void DeclinedStrokeAndFill(benchmark::State& state) {
    static RecordingPrinter printer;
    if (!printer.Ready()) {
        state.SkipWithError("no recording driver");
        return;
    }
    HDC dc = CreateDCW(nullptr, u"Recorder", nullptr, nullptr);
    DOCINFOW info = {sizeof info, u"Fallback", nullptr, nullptr, 0};
    if (dc == nullptr || StartDocW(dc, &info) <= 0 || StartPage(dc) <= 0) {
        state.SkipWithError("the document did not start");
        return;
    }
    std::vector<POINT> gear;
    for (int i = 0; i < 1000; ++i) {
        const double r = i % 2 ? 480 : 600, a = 2 * 3.14159265358979323846 * i / 1000;
        gear.push_back(POINT{LONG(std::lround(748 + r * std::cos(a))),
                             LONG(std::lround(1090 + r * std::sin(a)))});
    }
    if (state.range(0) != 0) {
        IntersectClipRect(dc, 300, 600, 1200, 1600);
    }
    for (auto _ : state) {
        state.PauseTiming();
        printer.DeclineNextShape();
        state.ResumeTiming();
        if (!Polygon(dc, gear.data(), int(gear.size()))) {
            state.SkipWithError("Polygon failed");
            break;
        }
    }
    EndPage(dc);
    EndDoc(dc);
    DeleteDC(dc);
}
BENCHMARK(DeclinedStrokeAndFill)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
