// GDI fonts of the stand-in against FreeType itself: metrics and names of a
// DejaVu face, glyph bitmaps equal to FreeType's monochrome rendering, the
// native outline records walked back to FreeType's points, text drawn into
// a DIB section, and the buffer and selection rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glyphrec.h"
#include "vast/handles.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

// Checks font creation, text metrics, glyph outlines and text output through the GDI calls, mostly
// by reading one result back through a second route: a drawn letter against its glyph bitmap, a
// glyph bitmap against a separate renderer. The fixture owns one memory context and at most one
// created font. A test calls Select first and may call it again to swap fonts; TearDown then puts
// the original font back before deleting anything. The stock font test stands outside the fixture
// and builds its own context and bitmap for each font.
class Font : public ::testing::Test {
  protected:
    void SetUp() override {
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
    }
    void TearDown() override {
        if (font_ != nullptr) {
            DeleteObject(SelectObject(dc_, old_));
        }
        DeleteDC(dc_);
    }
    // A negative height asks for the em size and a positive one for the whole cell, so -40 gives a
    // 40 pixel em in a taller cell. If creation fails, the ASSERT leaves only this helper, not the
    // calling test; font_ is then null and TearDown has nothing to restore.
    void Select(int32_t height, int32_t weight = 400, const char* face = "DejaVu Sans") {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        // The record starts zeroed and the last character is never copied over, so a face name
        // that is too long is cut but still terminated.
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        if (font_ != nullptr) {
            // SelectObject returns the object it replaces, so putting old_ back hands over the
            // created font, by then out of the context and free to be deleted. It also means the
            // SelectObject below stores the context's original font in old_ again, not the
            // previous test font.
            DeleteObject(SelectObject(dc_, old_));
        }
        font_ = CreateFontIndirectA(&lf);
        ASSERT_NE(font_, nullptr);
        old_ = SelectObject(dc_, font_);
    }
    // The name fields of the outline metrics are typed as pointers but hold byte offsets from the
    // start of the record. The buffer must therefore begin with that record; an offset of 216
    // means the text at buffer.data() + 216.
    std::string Name(const std::vector<uint8_t>& buffer, PSTR field) {
        return reinterpret_cast<const char*>(buffer.data() + reinterpret_cast<uintptr_t>(field));
    }
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// Each FIXED is written fraction first, so {0, 1} is 1.0 and the four entries are the matrix 1, 0,
// 0, 1.
const MAT2 kIdentity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// The stock fonts are real fonts at Windows' cell heights (96 dpi): a fresh
// context measures, draws and reports metrics in the system font, and each
// stock font answers GetObject with Windows' record. The fixed-pitch ones
// advance every character alike.
TEST(StockFonts, DrawAndMeasureAtWindowsCellHeights) {
    const struct {
        int index;
        LONG cell;
        bool fixed;
        const char16_t* face;
        LONG height; // GetObject's
    } kFonts[] = {
        {SYSTEM_FONT, 16, false, u"System", 16},
        {DEVICE_DEFAULT_FONT, 16, false, u"System", 16},
        {DEFAULT_GUI_FONT, 13, false, u"MS Shell Dlg", -11},
        {ANSI_VAR_FONT, 13, false, u"MS Sans Serif", 12},
        {ANSI_FIXED_FONT, 13, true, u"Courier", 12},
        {OEM_FIXED_FONT, 12, true, u"Terminal", 12},
        {SYSTEM_FIXED_FONT, 15, true, u"Fixedsys", 15},
    };
    BITMAPINFO info{};
    // The negative height makes the rows run top down. A row is 200 * 3 = 600 bytes, already a
    // multiple of 4 and so without padding, which is where the 600 * 40 below comes from.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 200, -40, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // The fresh pass runs only the SYSTEM_FONT row and selects no font, so it tests what a new
    // context holds by default. The second pass selects each font of the table explicitly.
    for (const bool fresh : {true, false}) {
        for (const auto& f : kFonts) {
            if (fresh && f.index != SYSTEM_FONT) {
                continue;
            }
            HDC dc = CreateCompatibleDC(nullptr);
            void* bits = nullptr;
            HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            ASSERT_NE(dib, nullptr);
            HGDIOBJ oldBitmap = SelectObject(dc, dib);
            std::memset(bits, 0xFF, 600 * 40);
            HGDIOBJ oldFont = fresh ? nullptr : SelectObject(dc, GetStockObject(f.index));
            TEXTMETRICA tm{};
            ASSERT_TRUE(GetTextMetricsA(dc, &tm)) << f.index;
            EXPECT_EQ(tm.tmHeight, f.cell) << f.index;
            SIZE size{};
            ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hello", 5, &size)) << f.index;
            EXPECT_EQ(size.cy, f.cell) << f.index;
            EXPECT_GT(size.cx, 0) << f.index;
            if (f.fixed) {
                SIZE narrow{}, wide{};
                GetTextExtentPoint32W(dc, u"iiii", 4, &narrow);
                GetTextExtentPoint32W(dc, u"WWWW", 4, &wide);
                EXPECT_EQ(narrow.cx, wide.cx) << f.index;
            }
            EXPECT_TRUE(TextOutW(dc, 2, 2, u"Hello", 5)) << f.index;
            int ink = 0;
            for (size_t i = 0; i < 600 * 40; ++i) {
                // The bitmap was filled with 0xFF and the default text colour is black, so a zero
                // byte is ink. This counts colour bytes, up to three for a pixel, which is enough
                // to tell drawn from blank.
                ink += static_cast<const uint8_t*>(bits)[i] == 0;
            }
            EXPECT_GT(ink, 0) << f.index << ": TextOutW drew nothing";
            RECT box{0, 0, 200, 40};
            EXPECT_EQ(DrawTextW(dc, u"Hello", -1, &box, DT_CALCRECT), f.cell) << f.index;
            LOGFONTW lf{};
            ASSERT_EQ(GetObjectW(GetStockObject(f.index), sizeof lf, &lf), int(sizeof lf)) << f.index;
            EXPECT_EQ(std::u16string(lf.lfFaceName), f.face);
            EXPECT_EQ(lf.lfHeight, f.height) << f.index;
            if (!fresh) {
                SelectObject(dc, oldFont);
            }
            // The bitmap has to leave the context first, since DeleteObject refuses one that is
            // still selected.
            SelectObject(dc, oldBitmap);
            DeleteObject(dib);
            DeleteDC(dc);
        }
    }
    EXPECT_NE(GetStockObject(DEFAULT_GUI_FONT), GetStockObject(SYSTEM_FONT));
}

} // namespace

TEST_F(Font, MetricsAndNames) {
    Select(-40);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc_, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    // Cell height less internal leading is the em size, which has to equal the 40 asked for.
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 40);
    EXPECT_GT(tm.tmMaxCharWidth, 20);
    EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
    // Without a buffer the call returns the bytes needed. The names are stored behind the fixed
    // record, hence more than its sizeof.
    const UINT size = GetOutlineTextMetricsA(dc_, 0, nullptr);
    ASSERT_GT(size, sizeof(OUTLINETEXTMETRICA));
    std::vector<uint8_t> buffer(size);
    auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(buffer.data());
    EXPECT_EQ(GetOutlineTextMetricsA(dc_, size - 1, otm), 0u) << "too small";
    ASSERT_EQ(GetOutlineTextMetricsA(dc_, size, otm), size);
    EXPECT_EQ(Name(buffer, otm->otmpFamilyName), "DejaVu Sans");
    EXPECT_EQ(Name(buffer, otm->otmpStyleName), "Book");
    EXPECT_EQ(Name(buffer, otm->otmpFullName), "DejaVu Sans");
    EXPECT_EQ(otm->otmTextMetrics.tmAscent, tm.tmAscent);

    // Weight picks the face; a test can rename it.
    Select(-40, 700);
    // The 64 spare bytes leave room for the replacement names set below, whose style name is
    // longer than "Bold". The call must still report the size it needs, not the size it was
    // offered. Assigning may move the storage, so otm is taken again afterwards.
    buffer.assign(GetOutlineTextMetricsA(dc_, 0, nullptr) + 64, 0);
    otm = reinterpret_cast<OUTLINETEXTMETRICA*>(buffer.data());
    ASSERT_EQ(GetOutlineTextMetricsA(dc_, uint32_t(buffer.size()), otm), buffer.size() - 64);
    EXPECT_EQ(Name(buffer, otm->otmpStyleName), "Bold");
    const std::string full = "JUSTSYSTEM Mincho", style = "Regular";
    // The face is spelt in lower case here but in mixed case in Select, so the lookup must ignore
    // case.
    vast::testing::SetFontNames(u"dejavu sans", &full, &style);
    Select(-40, 700);
    ASSERT_GT(GetOutlineTextMetricsA(dc_, uint32_t(buffer.size()), otm), 0u);
    EXPECT_EQ(Name(buffer, otm->otmpFullName), full);
    EXPECT_EQ(Name(buffer, otm->otmpStyleName), style);
    vast::testing::SetFontNames(u"DejaVu Sans", nullptr, nullptr);

    SIZE a{}, w{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, "Hamburg", 7, &a));
    ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"Hamburg", 7, &w));
    EXPECT_EQ(a.cx, w.cx);
    // tm still holds the metrics of the regular weight while the bold font is selected, so this
    // also requires both weights to share one cell height.
    EXPECT_EQ(a.cy, tm.tmHeight);
    EXPECT_GT(a.cx, 100);
}

TEST_F(Font, GlyphBitmapsAreFreeTypesRendering) {
    Select(-40);
    const glyphrec::Face face(glyphrec::DejaVuSans());
    for (char c : std::string("Hag&8")) {
        GLYPHMETRICS gm{};
        const DWORD size = GetGlyphOutlineA(dc_, uint8_t(c), GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
        ASSERT_NE(size, GDI_ERROR);
        std::vector<uint8_t> bits(size);
        EXPECT_EQ(GetGlyphOutlineA(dc_, uint8_t(c), GGO_BITMAP, &gm, size - 1, bits.data(), &kIdentity),
                  GDI_ERROR);
        ASSERT_EQ(GetGlyphOutlineA(dc_, uint8_t(c), GGO_BITMAP, &gm, size, bits.data(), &kIdentity),
                  size);
        // Rows are padded to 32 bits: a box 29 pixels wide takes 60 / 32 * 4 = 4 bytes a row, one
        // of 33 takes 64 / 32 * 4 = 8.
        const size_t stride = (gm.gmBlackBoxX + 31) / 32 * 4;
        ASSERT_EQ(size, stride * gm.gmBlackBoxY);
        // 40 pixels an em: 30 points at 96 dots an inch.
        const glyphrec::Mono ref = face.Render(uint8_t(c), 30, 96);
        EXPECT_EQ(ref.left, gm.gmptGlyphOrigin.x) << c;
        // The glyph origin counts upwards from the baseline and the reference downwards, hence the
        // sign.
        EXPECT_EQ(ref.top, -gm.gmptGlyphOrigin.y) << c;
        for (int32_t y = 0; y < int32_t(gm.gmBlackBoxY); ++y) {
            for (int32_t x = 0; x < int32_t(gm.gmBlackBoxX); ++x) {
                // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted by 7 - 2 = 5.
                const bool ink = (bits[size_t(y) * stride + size_t(x) / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(ink, ref.At(ref.left + x, ref.top + y)) << c << " " << x << "," << y;
            }
        }
    }
    GLYPHMETRICS gm{};
    // Zero is a success with nothing to copy and must stay distinct from GDI_ERROR, which the two
    // calls below expect.
    EXPECT_EQ(GetGlyphOutlineW(dc_, u' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u)
        << "a space has no bits";
    EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BEZIER, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc_, u'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
}

TEST_F(Font, NativeOutlinesHoldTheTrueTypePoints) {
    Select(-2048); // one pixel a font unit: the points are whole numbers
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(dc_, u'o', GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<uint8_t> data(size);
    ASSERT_EQ(GetGlyphOutlineW(dc_, u'o', GGO_NATIVE, &gm, size, data.data(), &kIdentity), size);
    // 'o' is two closed contours of quadratic splines (and maybe lines),
    // every record inside its polygon, every polygon ending at its start.
    int polygons = 0, splines = 0;
    for (size_t at = 0; at < data.size();) {
        TTPOLYGONHEADER h;
        std::memcpy(&h, &data[at], sizeof(h));
        ASSERT_EQ(h.dwType, DWORD(TT_POLYGON_TYPE));
        // cb counts the header and all its curve records. Checking it here keeps the inner loop,
        // which is bounded by cb, within the buffer.
        ASSERT_LE(at + h.cb, data.size());
        POINTFX lastPoint = h.pfxStart;
        for (size_t p = at + sizeof(h); p < at + h.cb;) {
            // A curve record is two WORDs, type and point count, followed by 8 bytes a point. With
            // 3 points the last lies at p + 4 + 16 and the next record at p + 28.
            WORD head[2];
            std::memcpy(head, &data[p], 4);
            ASSERT_TRUE(head[0] == TT_PRIM_LINE || head[0] == TT_PRIM_QSPLINE);
            splines += head[0] == TT_PRIM_QSPLINE;
            // A count of zero would make the index of the last point below negative.
            ASSERT_GT(head[1], 0);
            std::memcpy(&lastPoint, &data[p + 4 + 8 * (head[1] - 1)], sizeof(lastPoint));
            EXPECT_EQ(lastPoint.x.fract, 0);
            p += 4 + 8 * size_t(head[1]);
            ASSERT_LE(p, at + h.cb);
        }
        EXPECT_EQ(std::memcmp(&lastPoint, &h.pfxStart, sizeof(POINTFX)), 0);
        ++polygons;
        at += h.cb;
    }
    EXPECT_EQ(polygons, 2);
    EXPECT_GE(splines, 2);
}

TEST_F(Font, TextIntoDibSections) {
    Select(-40);
    struct {
        BITMAPINFOHEADER h;
        // One bit a pixel needs two palette entries, and BITMAPINFO declares only one. Entry 0 is
        // white and entry 1 stays black from the zeroing, so black text sets bits to 1.
        RGBQUAD colours[2];
    } info{};
    info.h = {sizeof(BITMAPINFOHEADER), 120, -120, 1, 1, BI_RGB, 0, 0, 0, 2, 0};
    info.colours[0] = {255, 255, 255, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                                   nullptr, 0);
    ASSERT_NE(dib, nullptr);
    HGDIOBJ stockBitmap = SelectObject(dc_, dib);
    ASSERT_NE(stockBitmap, nullptr);
    EXPECT_FALSE(DeleteObject(dib)) << "still selected";
    EXPECT_EQ(SetTextColor(dc_, RGB(0, 0, 0)), RGB(0, 0, 0));
    ASSERT_TRUE(TextOutA(dc_, 10, 20, "H", 1));
    // The 'H' at the cell (10, 20): its bitmap at the baseline 20 + ascent.
    TEXTMETRICA tm{};
    GetTextMetricsA(dc_, &tm);
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineA(dc_, 'H', GGO_BITMAP, &gm, 0, nullptr, &kIdentity);
    std::vector<uint8_t> glyph(size);
    GetGlyphOutlineA(dc_, 'H', GGO_BITMAP, &gm, size, glyph.data(), &kIdentity);
    const size_t stride = (gm.gmBlackBoxX + 31) / 32 * 4;
    const auto* rows = static_cast<const uint8_t*>(bits);
    size_t ink = 0, matched = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 120; ++x) {
            // 120 pixels at one bit are 15 bytes, padded to a row of 16.
            const bool on = (rows[size_t(y) * 16 + size_t(x) / 8] >> (7 - x % 8)) & 1;
            // Maps the bitmap pixel into the glyph's box, whose top lies at 20 + ascent - origin
            // y. With an ascent of 38 and an origin of (4, 29) the box would start at (14, 29).
            const int gx = x - 10 - gm.gmptGlyphOrigin.x, gy = y - 20 - tm.tmAscent + gm.gmptGlyphOrigin.y;
            // The range checks come first so that && stops before a negative or too large index
            // reaches the glyph buffer.
            const bool want = gx >= 0 && gy >= 0 && gx < int(gm.gmBlackBoxX) &&
                              gy < int(gm.gmBlackBoxY) &&
                              ((glyph[size_t(gy) * stride + size_t(gx) / 8] >> (7 - gx % 8)) & 1);
            ink += on;
            matched += on && want;
            EXPECT_EQ(on, want) << x << "," << y;
        }
    }
    // Guards against a vacuous pass, as a blank bitmap would equal a blank glyph.
    EXPECT_GT(ink, 100u);
    EXPECT_EQ(SelectObject(dc_, stockBitmap), dib);
    EXPECT_TRUE(DeleteObject(dib));

    // Formats and sizes GDI does not make.
    info.h.biBitCount = 2;
    EXPECT_EQ(CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                               nullptr, 0),
              nullptr);
    // A failed call also clears the pointer, which until here still held the address of the
    // deleted bitmap's pixels.
    EXPECT_EQ(bits, nullptr);
    // The depth is valid again, so the zero width alone must cause the next refusal.
    info.h.biBitCount = 1;
    info.h.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits,
                               nullptr, 0),
              nullptr);
    // A bitmap never goes into a display context.
    HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    // With a usable width the bitmap itself is created, leaving the display context as the reason
    // SelectObject fails. The delete below then succeeds because nothing holds the bitmap.
    info.h.biWidth = 8;
    HBITMAP small = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    EXPECT_EQ(SelectObject(display, small), nullptr);
    EXPECT_TRUE(DeleteObject(small));
    DeleteDC(display);
}
