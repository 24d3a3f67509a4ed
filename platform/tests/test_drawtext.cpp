// DrawTextW on the font layer: its extents are FreeType's own unhinted
// advances of DejaVu Sans, each rounded, at 96 and 144 dots an inch (the
// dialog faces map to it); word breaks and the end ellipsis in a table of
// cases measured by the text's own extents; what it draws equals the text
// output of the line it laid out; right-to-left reading orders mixed text
// by the bidirectional rules worked out by hand; faces tests add.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "gdi_support.h"
#include "sandbox.h"

using gdi_test::Dib;

namespace {

// FreeType's advance widths of a string, each rounded to a pixel.
int FreeTypeWidth(const char* file, int ppem, const std::u16string& text) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int width = -1;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, file, 0, &face) == 0 &&
        FT_Set_Char_Size(face, 0, FT_F26Dot6(ppem) * 64, 72, 72) == 0) {
        width = 0;
        for (char16_t c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                width += int((face->glyph->advance.x + 32) >> 6);
            }
        }
    }
    if (face != nullptr) {
        FT_Done_Face(face);
    }
    if (library != nullptr) {
        FT_Done_FreeType(library);
    }
    return width;
}

int Extent(HDC dc, const std::u16string& text) {
    SIZE s{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &s);
    return s.cx;
}

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class DrawText : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        before_ = vast::testing::OpenGdiCounts();
    }
    void TearDown() override {
        EXPECT_EQ(vast::testing::OpenGdiCounts(), before_);
        SandboxTest::TearDown();
    }
    // A font of `points` at the display's resolution, as a dialog makes it.
    HFONT Font(const char16_t* face, int points, HDC dc) {
        LOGFONTW lf{};
        lf.lfHeight = -MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72);
        std::u16string(face).copy(lf.lfFaceName, LF_FACESIZE - 1);
        return CreateFontIndirectW(&lf);
    }
    // DejaVu Sans of 14 pixels, selected into both pictures, which draw
    // text over what they hold; the caller deletes it.
    static HFONT PairFont(const Dib& a, const Dib& b) {
        LOGFONTW lf{};
        lf.lfHeight = -14;
        std::u16string(u"DejaVu Sans").copy(lf.lfFaceName, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectW(&lf);
        for (const Dib* d : {&a, &b}) {
            SelectObject(d->dc(), font);
            SetBkMode(d->dc(), TRANSPARENT);
        }
        return font;
    }
    RECT Calc(HDC dc, const std::u16string& text, int width, UINT format) {
        RECT r{10, 20, 10 + width, 20};
        DrawTextW(dc, text.c_str(), int(text.size()), &r, format | DT_CALCRECT);
        return r;
    }

  private:
    vast::testing::GdiCounts before_;
};

} // namespace

TEST_F(DrawText, ExtentsAreFreeTypesRoundedAdvancesAtEachResolution) {
    const std::u16string label = u"Print on both sides (Duplex), 2-up: A4";
    for (int dpi : {96, 144}) {
        ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
        HDC screen = GetDC(nullptr);
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), dpi);
        HDC dc = CreateCompatibleDC(screen);
        for (const char16_t* face : {u"MS Shell Dlg", u"MS Shell Dlg 2", u"Tahoma", u"DejaVu Sans"}) {
            HFONT font = Font(face, 9, dc);
            HGDIOBJ old = SelectObject(dc, font);
            const RECT r = Calc(dc, label, 1000, DT_SINGLELINE | DT_NOPREFIX);
            const int ppem = MulDiv(9, dpi, 72);
            EXPECT_EQ(r.right - r.left, FreeTypeWidth(kDejaVu, ppem, label)) << dpi << " " << ppem;
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
            SelectObject(dc, old);
            DeleteObject(font);
        }
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
    EXPECT_FALSE(vast::testing::SetDisplayDpi(100));
    // MS UI Gothic is drawn with IPA Gothic.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT gothic = Font(u"MS UI Gothic", 9, dc);
    HGDIOBJ old = SelectObject(dc, gothic);
    std::vector<uint8_t> otm(GetOutlineTextMetricsA(dc, 0, nullptr));
    ASSERT_FALSE(otm.empty());
    GetOutlineTextMetricsA(dc, UINT(otm.size()), reinterpret_cast<OUTLINETEXTMETRICA*>(otm.data()));
    const auto* m = reinterpret_cast<OUTLINETEXTMETRICA*>(otm.data());
    EXPECT_STREQ(reinterpret_cast<const char*>(otm.data() + reinterpret_cast<uintptr_t>(m->otmpFamilyName)),
                 "IPAGothic");
    SelectObject(dc, old);
    DeleteObject(gothic);
    DeleteDC(dc);
}

TEST_F(DrawText, BreaksAndEllipsesFollowTheWidth) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = Font(u"MS Shell Dlg", 9, dc), gothic = Font(u"MS UI Gothic", 9, dc);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const int line = tm.tmHeight;
    // Each case's width and expected lines are in terms of extents.
    struct Case {
        const char* what;
        std::u16string text;
        std::function<int(HDC)> width;
        UINT format;
        std::vector<std::u16string> lines; // as laid out, trailing spaces left out;
                                           // none: the text cut to fit "..."
    };
    // The longest start of the text that leaves room for "...", and "...".
    auto cut = [&](const std::u16string& text, int width) {
        for (size_t k = text.size(); k > 0; --k) {
            if (Extent(dc, text.substr(0, k)) + Extent(dc, u"...") <= width) {
                return text.substr(0, k) + u"...";
            }
        }
        return std::u16string(u"...");
    };
    auto ext = [](const char16_t* s) { return [s](HDC dc) { return Extent(dc, s); }; };
    const std::vector<Case> kCases = {
        {"fits exactly", u"Paper size", ext(u"Paper size"), DT_SINGLELINE | DT_END_ELLIPSIS, {u"Paper size"}},
        {"one pixel short", u"Paper size",
         [](HDC dc) { return Extent(dc, u"Paper size") - 1; }, DT_SINGLELINE | DT_END_ELLIPSIS, {}},
        {"half the width", u"Paper size", [](HDC dc) { return Extent(dc, u"Paper size") / 2; },
         DT_SINGLELINE | DT_END_ELLIPSIS, {}},
        {"only the dots", u"Paper size", [](HDC) { return 1; }, DT_SINGLELINE | DT_END_ELLIPSIS,
         {u"..."}},
        {"two lines", u"one two three", ext(u"one two"), DT_WORDBREAK, {u"one two", u"three"}},
        {"a word a line", u"one two three", ext(u"three"), DT_WORDBREAK, {u"one", u"two", u"three"}},
        {"a word wider than the line", u"Letter Legal", ext(u"Lett"), DT_WORDBREAK, {u"Letter", u"Legal"}},
        {"spaces at the break", u"one   two", ext(u"one  "), DT_WORDBREAK, {u"one", u"two"}},
        {"line ends", u"A4\r\nA5\nB5", ext(u"A4"), 0, {u"A4", u"A5", u"B5"}},
        {"one line whatever ends", u"A4\r\nA5", ext(u"A4A5"), DT_SINGLELINE, {u"A4A5"}},
        {"prefixes", u"&Copies && pages", ext(u"Copies & pages"), 0, {u"Copies & pages"}},
        {"no prefixes", u"&Copies", ext(u"&Copies"), DT_NOPREFIX, {u"&Copies"}},
        {"the last line cut", u"one two three", ext(u"one two"), DT_WORDBREAK | DT_END_ELLIPSIS,
         {u"one two", u"three"}},
    };
    for (Case c : kCases) {
        const int width = c.width(dc);
        if (c.lines.empty()) {
            c.lines = {cut(c.text, width)};
        }
        const RECT r = Calc(dc, c.text, width, c.format);
        int widest = 0;
        for (const auto& l : c.lines) {
            widest = std::max(widest, Extent(dc, l));
        }
        EXPECT_EQ(r.right - r.left, widest) << c.what;
        EXPECT_EQ(r.bottom - r.top, line * int(c.lines.size())) << c.what;
        // What is drawn is the laid-out lines, one under the other.
        Dib drawn(200, 80, 24), wanted(200, 80, 24);
        for (const Dib* d : {&drawn, &wanted}) {
            d->Fill(RGB(255, 255, 255));
            SelectObject(d->dc(), font);
            SetBkMode(d->dc(), TRANSPARENT);
        }
        RECT box{0, 0, width, 80};
        DrawTextW(drawn.dc(), c.text.c_str(), -1, &box, c.format | DT_NOCLIP);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            TextOutW(wanted.dc(), 0, line * int(i), c.lines[i].c_str(), int(c.lines[i].size()));
        }
        if (c.text[0] == u'&' && !(c.format & DT_NOPREFIX)) { // the marked character is underlined
            HBRUSH black = CreateSolidBrush(0);
            RECT u{0, tm.tmAscent + 1, Extent(dc, u"C"), tm.tmAscent + 2};
            FillRect(wanted.dc(), &u, black);
            DeleteObject(black);
        }
        for (int y = 0; y < 80; ++y) {
            ASSERT_EQ(std::memcmp(drawn.Row(y), wanted.Row(y), drawn.stride()), 0) << c.what << " row " << y;
        }
        for (const Dib* d : {&drawn, &wanted}) {
            SelectObject(d->dc(), GetStockObject(SYSTEM_FONT));
        }
    }
    // Full-width text breaks between any two characters unless told not to.
    SelectObject(dc, gothic);
    const std::u16string kana = u"あいうえお";
    const int three = Extent(dc, u"あいう");
    TEXTMETRICA g{};
    GetTextMetricsA(dc, &g);
    EXPECT_EQ(Calc(dc, kana, three, DT_WORDBREAK).bottom - 20, 2 * g.tmHeight);
    EXPECT_EQ(Calc(dc, kana, three, DT_WORDBREAK).right - 10, three);
    EXPECT_EQ(Calc(dc, kana, three, DT_WORDBREAK | DT_NOFULLWIDTHCHARBREAK).right - 10, Extent(dc, kana));
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteObject(gothic);
    DeleteDC(dc);
}

TEST_F(DrawText, PlacesAlignsAndReadsRightToLeft) {
    Dib a(160, 40, 24), b(160, 40, 24);
    HFONT font = PairFont(a, b);
    auto same = [&] {
        for (int y = 0; y < 40; ++y) {
            if (std::memcmp(a.Row(y), b.Row(y), a.stride()) != 0) {
                return false;
            }
        }
        return true;
    };
    RECT box{0, 0, 160, 40};
    // In right-to-left reading the Hebrew word runs right to left and the
    // Latin one after it keeps its order, to its left: "אב cd" shows as
    // "cd בא", which left-to-right text spells "cd אב".
    a.Fill(RGB(255, 255, 255));
    b.Fill(RGB(255, 255, 255));
    DrawTextW(a.dc(), u"אב cd", -1, &box, DT_RTLREADING | DT_SINGLELINE);
    DrawTextW(b.dc(), u"cd אב", -1, &box, DT_SINGLELINE);
    EXPECT_TRUE(same());
    // Digits after Hebrew are a number inside the right-to-left run in
    // either reading: "אב 12" shows as "12 בא" both times.
    a.Fill(RGB(255, 255, 255));
    b.Fill(RGB(255, 255, 255));
    DrawTextW(a.dc(), u"אב 12", -1, &box, DT_SINGLELINE);
    DrawTextW(b.dc(), u"אב 12", -1, &box, DT_SINGLELINE | DT_RTLREADING);
    EXPECT_TRUE(same());
    // Right alignment puts the text's end at the right edge; centring
    // splits the rest; a single line centres and bottoms vertically.
    HDC dc = a.dc();
    SIZE s{};
    GetTextExtentPoint32W(dc, u"Tray 1", 6, &s);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    a.Fill(RGB(255, 255, 255));
    b.Fill(RGB(255, 255, 255));
    DrawTextW(a.dc(), u"Tray 1", -1, &box, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE);
    TextOutW(b.dc(), 160 - s.cx, 40 - tm.tmHeight, u"Tray 1", 6);
    EXPECT_TRUE(same());
    a.Fill(RGB(255, 255, 255));
    b.Fill(RGB(255, 255, 255));
    EXPECT_EQ(DrawTextW(a.dc(), u"Tray 1", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE),
              (40 - tm.tmHeight) / 2 + tm.tmHeight);
    TextOutW(b.dc(), (160 - s.cx) / 2, (40 - tm.tmHeight) / 2, u"Tray 1", 6);
    EXPECT_TRUE(same());
    // The rectangle clips unless DT_NOCLIP.
    a.Fill(RGB(255, 255, 255));
    RECT narrow{0, 0, 5, 40};
    DrawTextW(a.dc(), u"WWW", -1, &narrow, DT_SINGLELINE);
    bool inkOutside = false;
    for (int y = 0; y < 40; ++y) {
        for (int x = 5; x < 160; ++x) {
            inkOutside = inkOutside || a.Colour(x, y) != RGB(255, 255, 255);
        }
    }
    EXPECT_FALSE(inkOutside);
    // The stock font draws a line of its cell; no rectangle, nothing.
    for (const Dib* d : {&a, &b}) {
        SelectObject(d->dc(), GetStockObject(SYSTEM_FONT));
    }
    EXPECT_EQ(DrawTextW(a.dc(), u"x", -1, &box, 0), 16);
    EXPECT_EQ(DrawTextW(b.dc(), u"x", -1, nullptr, 0), 0);
    DeleteObject(font);
}

TEST_F(DrawText, TestsAddFacesThatFamiliesList) {
    EXPECT_FALSE(vast::testing::AddFontFace(u"@Nothing", u"No Such Family Here"));
    ASSERT_TRUE(vast::testing::AddFontFace(u"@MS UI Gothic", u"IPAGothic"));
    HDC dc = CreateCompatibleDC(nullptr);
    struct Seen {
        bool vertical = false;
        DWORD type = 0;
    } seen;
    EnumFontFamiliesW(
        dc, nullptr,
        [](const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM p) {
            auto* s = reinterpret_cast<Seen*>(p);
            if (std::u16string(lf->lfFaceName) == u"@MS UI Gothic") {
                s->vertical = true;
                s->type = type;
            }
            return 1;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_TRUE(seen.vertical);
    EXPECT_EQ(seen.type, DWORD(TRUETYPE_FONTTYPE));
    // It draws with its family's face.
    HFONT font = Font(u"@ms ui gothic", 9, dc);
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s{};
    GetTextExtentPoint32W(dc, u"印刷", 2, &s);
    EXPECT_GT(s.cx, 0);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
}

// TabbedTextOutW draws each piece between tabs where TextOutW draws it when
// placed by hand at the next stop from the origin: at the listed stops,
// every so many units with one stop, every 8 average character widths with
// none or past the last; it answers the drawn width and the font's height.
TEST_F(DrawText, TabbedTextMovesEachPieceToTheNextStop) {
    Dib a(240, 24, 24), b(240, 24, 24);
    HFONT font = PairFont(a, b);
    TEXTMETRICA tm{};
    GetTextMetricsA(a.dc(), &tm);
    const int eight = 8 * tm.tmAveCharWidth;
    const int ab = Extent(a.dc(), u"Ab"), cd = Extent(a.dc(), u"Cd");
    // The next multiple of `step` past `at`.
    auto past = [](int at, int step) { return (at / step + 1) * step; };
    const INT listed[] = {30, 70};
    const INT one[] = {25};
    struct Case {
        const char* what;
        int count;
        const INT* stops;
        int origin;
        // Where "Cd" and "E" start, from x = 5 ("E" after two tabs).
        int cd, e;
    } cases[] = {
        {"two stops, the last tab past them", 2, listed, 5, 5 + 30, 5 + past(70, eight)},
        {"one stop: every 25", 1, one, 5, 5 + past(ab, 25),
         5 + past(past(past(ab, 25) + cd, 25), 25)},
        {"no stops: every 8 average widths", 0, nullptr, 5, 5 + past(ab, eight),
         5 + past(past(past(ab, eight) + cd, eight), eight)},
        {"stops from an origin left of the text", 2, listed, 0, 30, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.Fill(RGB(255, 255, 255));
        b.Fill(RGB(255, 255, 255));
        const std::u16string text = c.origin == 0 ? u"Ab\tCd\tE" : u"Ab\tCd\t\tE";
        const LONG answer = TabbedTextOutW(a.dc(), 5, 2, text.c_str(), int(text.size()), c.count,
                                           c.stops, c.origin);
        TextOutW(b.dc(), 5, 2, u"Ab", 2);
        TextOutW(b.dc(), c.cd, 2, u"Cd", 2);
        TextOutW(b.dc(), c.e, 2, u"E", 1);
        EXPECT_EQ(LOWORD(answer), c.e + Extent(a.dc(), u"E") - 5);
        EXPECT_EQ(HIWORD(answer), tm.tmHeight);
        int differ = 0;
        for (int y = 0; y < 24; ++y) {
            differ += std::memcmp(a.Row(y), b.Row(y), a.stride()) != 0;
        }
        EXPECT_EQ(differ, 0);
    }
    EXPECT_EQ(TabbedTextOutW(a.dc(), 0, 0, u"x", 1, 2, nullptr, 0), 0);
    // Stops at the ends of the int range (INT_MIN's magnitude too): the
    // next stop lies past the bitmap, the pieces from there on are not
    // seen, and the drawn width's low word is the distance to the end.
    const INT high[] = {INT_MAX}, low[] = {INT_MIN}, ends[] = {INT_MIN, INT_MAX};
    const struct {
        const INT* stops;
        int count;
        int64_t end; // the pen's place after "Ab\tCd" from x = 5, origin 0
    } kEnds[] = {{high, 1, int64_t(INT_MAX) + cd}, {low, 1, int64_t(1) << 31},
                 {ends, 2, int64_t(1) << 31}};
    for (const auto& e : kEnds) {
        a.Fill(RGB(255, 255, 255));
        b.Fill(RGB(255, 255, 255));
        const LONG answer = TabbedTextOutW(a.dc(), 5, 2, u"Ab\tCd", 5, e.count, e.stops, 0);
        TextOutW(b.dc(), 5, 2, u"Ab", 2);
        EXPECT_EQ(LOWORD(answer), WORD(e.end - 5)) << e.count;
        int differ = 0;
        for (int y = 0; y < 24; ++y) {
            differ += std::memcmp(a.Row(y), b.Row(y), a.stride()) != 0;
        }
        EXPECT_EQ(differ, 0) << e.count;
    }
    for (const Dib* d : {&a, &b}) {
        SelectObject(d->dc(), GetStockObject(SYSTEM_FONT));
    }
    DeleteObject(font);
}
