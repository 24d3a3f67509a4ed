// Font objects of the device driver interface keep their font file's
// FreeType face for the next font of the same file: a kept face gives the
// same glyphs and metrics as a freshly opened one whatever size and turn it
// carried before, two live fonts of one file never share a face, and a file
// replaced at its path is read afresh. Family names find the same file
// whether asked first or again.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "vast/gdi_host.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32/winddi.h"

namespace vast::testing {
namespace {

namespace g = vast::gdi;
namespace fs = std::filesystem;

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kSerif[] = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

class DdiFonts : public SandboxTest {
protected:
    void TearDown() override {
        g::ForgetFontFaces();
        SandboxTest::TearDown();
    }
};

// `points` at 600 dpi, turned by `degrees`.
FONTOBJ* MakeFont(const std::string& file, double points, double degrees = 0) {
    g::FontRequest request;
    request.file = file;
    const XFORML s = g::FontScale(file, points, 600);
    const double r = degrees * M_PI / 180;
    const float c = float(std::cos(r)) * s.eM11, n = float(std::sin(r)) * s.eM11;
    request.xform = XFORML{c, -n, n, c, 0, 0};
    return g::NewFont(request);
}

// Everything a driver reads of a font for a few glyphs: handles, advances,
// glyph data, the glyph bits and the path's points, a string's glyph
// positions, the IFIMETRICS.
std::vector<long> Reading(FONTOBJ* font) {
    std::vector<long> out;
    for (char16_t ch : std::u16string(u"Ag&\u00e9W")) {
        HGLYPH hg = g::GlyphHandle(font, ch);
        out.push_back(long(hg));
        const POINTL adv = g::GlyphAdvance(font, hg);
        out.push_back(adv.x);
        out.push_back(adv.y);
        PVOID data = nullptr;
        if (FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &hg, &data) != 1) {
            out.push_back(-1);
            continue;
        }
        const auto* gd = static_cast<GLYPHDATA*>(data);
        out.push_back(gd->fxD);
        out.push_back(gd->ptqD.y.u.HighPart);
        const GLYPHBITS* gb = gd->gdf.pgb;
        out.push_back(gb->ptlOrigin.x);
        out.push_back(gb->ptlOrigin.y);
        out.push_back(gb->sizlBitmap.cx);
        out.push_back(gb->sizlBitmap.cy);
        const size_t bytes = size_t((gb->sizlBitmap.cx + 7) / 8) * size_t(gb->sizlBitmap.cy);
        for (size_t i = 0; i < bytes; ++i) {
            out.push_back(gb->aj[i]);
        }
        if (FONTOBJ_cGetGlyphs(font, FO_PATHOBJ, 1, &hg, &data) != 1) {
            out.push_back(-2);
            continue;
        }
        PATHOBJ* path = static_cast<GLYPHDATA*>(data)->gdf.ppo;
        PATHOBJ_vEnumStart(path);
        PATHDATA pd{};
        BOOL more = TRUE;
        while (more) {
            more = PATHOBJ_bEnum(path, &pd);
            out.push_back(long(pd.flags));
            for (ULONG i = 0; i < pd.count; ++i) {
                out.push_back(pd.pptfx[i].x);
                out.push_back(pd.pptfx[i].y);
            }
        }
    }
    // A proportional string: each glyph placed by the advances before it.
    g::StringRequest request;
    request.text = u"AVA Wave, glyphs & advances.";
    request.origin = POINTL{100, 200};
    STROBJ* string = g::NewString(font, request);
    for (ULONG i = 0; i < string->cGlyphs; ++i) {
        out.push_back(long(string->pgp[i].hg));
        out.push_back(string->pgp[i].ptl.x);
        out.push_back(string->pgp[i].ptl.y);
    }
    g::DeleteString(string);
    const auto* ifi = FONTOBJ_pifi(font);
    const auto* base = reinterpret_cast<const unsigned char*>(ifi);
    out.insert(out.end(), base, base + ifi->cjThis);
    return out;
}

// The reading of a font made on a freshly opened face.
std::vector<long> FreshReading(const std::string& file, double points, double degrees = 0) {
    g::ForgetFontFaces();
    FONTOBJ* font = MakeFont(file, points, degrees);
    EXPECT_NE(font, nullptr);
    std::vector<long> r = font ? Reading(font) : std::vector<long>{};
    g::DeleteFont(font);
    g::ForgetFontFaces();
    return r;
}

TEST_F(DdiFonts, AKeptFaceReadsAsAFreshOneWhateverItCarriedBefore) {
    struct Case {
        double points, degrees;
    };
    const Case cases[] = {{30, 25}, {10, 0}, {7.5, 90}, {48, 0}, {10, 0}, {10, 0}};
    std::vector<std::vector<long>> fresh;
    for (const Case& c : cases) {
        fresh.push_back(FreshReading(kSerif, c.points, c.degrees));
        ASSERT_GT(fresh.back().size(), 100u);
    }
    // One face, handed from font to font through all the sizes and turns.
    g::ForgetFontFaces();
    for (size_t i = 0; i < std::size(cases); ++i) {
        FONTOBJ* font = MakeFont(kSerif, cases[i].points, cases[i].degrees);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(g::KeptFontFaceCount(), 0u) << "the font took the kept face";
        EXPECT_EQ(Reading(font), fresh[i]) << cases[i].points << " pt " << cases[i].degrees << " deg";
        g::DeleteFont(font);
        EXPECT_EQ(g::KeptFontFaceCount(), 1u);
    }
    EXPECT_EQ(g::OpenFontCount(), 0u);
}

// A font turned counter-clockwise (the transform of notional x, y down,
// to device pixels, y down) advances up the page and draws its glyphs
// turned the same way: the stem of an "l" turned a quarter lies across.
TEST_F(DdiFonts, ATurnedFontTurnsItsGlyphsAsItsTransformSays) {
    FONTOBJ* font = MakeFont(kSans, 36, 90);
    ASSERT_NE(font, nullptr);
    const POINTL advance = g::GlyphAdvance(font, g::GlyphHandle(font, u'M'));
    EXPECT_LT(advance.y, -100);
    EXPECT_LE(std::abs(advance.x), 1);
    HGLYPH l = g::GlyphHandle(font, u'l');
    PVOID data = nullptr;
    ASSERT_EQ(FONTOBJ_cGetGlyphs(font, FO_GLYPHBITS, 1, &l, &data), 1u);
    const GLYPHBITS* bits = static_cast<GLYPHDATA*>(data)->gdf.pgb;
    // The stem (taller than wide upright) now wider than tall, and to the
    // left of the origin: the glyph's ascent turned towards -x.
    EXPECT_GT(bits->sizlBitmap.cx, 3 * bits->sizlBitmap.cy);
    EXPECT_LT(bits->ptlOrigin.x, 0);
    g::DeleteFont(font);
}

TEST_F(DdiFonts, LiveFontsOfOneFileEachHaveTheirOwnFace) {
    const std::vector<long> small = FreshReading(kSans, 9), big = FreshReading(kSans, 36, 45);
    FONTOBJ* a = MakeFont(kSans, 9);
    FONTOBJ* b = MakeFont(kSans, 36, 45);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Interleaved: neither font's reading moves the other's size or turn.
    EXPECT_EQ(Reading(a), small);
    EXPECT_EQ(Reading(b), big);
    EXPECT_EQ(Reading(a), small);
    g::DeleteFont(a);
    g::DeleteFont(b);
    EXPECT_EQ(g::KeptFontFaceCount(), 2u);
    // A font of another file never takes them.
    FONTOBJ* c = MakeFont(kSerif, 9);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(g::KeptFontFaceCount(), 2u);
    g::DeleteFont(c);
    EXPECT_EQ(g::KeptFontFaceCount(), 3u);
    g::ForgetFontFaces();
    EXPECT_EQ(g::KeptFontFaceCount(), 0u);
}

TEST_F(DdiFonts, AFileReplacedAtItsPathIsReadAfresh) {
    const fs::path file = fs::path(Root()) / "font.ttf";
    fs::copy_file(kSans, file);
    FONTOBJ* font = MakeFont(file.string(), 12);
    ASSERT_NE(font, nullptr);
    g::DeleteFont(font);
    ASSERT_EQ(g::KeptFontFaceCount(), 1u);

    fs::remove(file);
    fs::copy_file(kSerif, file);
    font = MakeFont(file.string(), 12);
    ASSERT_NE(font, nullptr);
    const std::vector<long> replaced = Reading(font);
    g::DeleteFont(font);
    EXPECT_EQ(g::KeptFontFaceCount(), 1u) << "the old file's face is closed";
    EXPECT_EQ(replaced, FreshReading(kSerif, 12)) << "the new file's glyphs";

    fs::remove(file);
    EXPECT_EQ(MakeFont(file.string(), 12), nullptr) << "a missing file makes no font";
    EXPECT_EQ(g::KeptFontFaceCount(), 0u);
}

TEST_F(DdiFonts, ANewSandboxStartsWithNoFaceKept) {
    g::DeleteFont(MakeFont(kSans, 10));
    ASSERT_EQ(g::KeptFontFaceCount(), 1u);
    SetSandboxRoot(Root());
    EXPECT_EQ(g::KeptFontFaceCount(), 0u);
}

TEST_F(DdiFonts, FamilyNamesFindTheSameFileEveryTime) {
    const std::vector<std::string> families = {"DejaVu Serif", "DejaVu Sans:bold", "DejaVu Sans",
                                               "DejaVu Sans Mono", "DejaVu Serif:bold"};
    std::vector<std::string> first;
    for (const std::string& family : families) {
        first.push_back(g::FontFile(family));
        ASSERT_FALSE(first.back().empty()) << family;
    }
    EXPECT_EQ(first[0], kSerif);
    EXPECT_EQ(first[2], kSans);
    EXPECT_NE(first[1], first[2]) << "the style is part of the name";
    for (int round = 0; round < 2; ++round) {
        // Asked again in another order, then after a new sandbox.
        for (size_t i = families.size(); i-- > 0;) {
            EXPECT_EQ(g::FontFile(families[i]), first[i]) << families[i] << " round " << round;
        }
        SetSandboxRoot(Root());
    }
}

// Glyph handles are the face's charmap indices as FreeType gives them, for
// every character, asked once or again, on a fresh face or on one a font of
// another file's size used before; a handle known for one file never leaks
// into another's.
TEST_F(DdiFonts, GlyphHandlesAreTheCharmapIndicesEveryTime) {
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    std::vector<char16_t> characters;
    for (char16_t c = 0; c < 0x400; ++c) {
        characters.push_back(c);
    }
    for (char16_t c : {u'\u2013', u'\u20ac', u'\ufb01', u'\ufffd', u'\uffff'}) {
        characters.push_back(c);
    }
    for (const char* file : {kSans, kSerif}) {
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Face(library, file, 0, &face), 0) << file;
        int found = 0;
        for (double points : {10.0, 33.0}) { // the second font takes the kept face
            FONTOBJ* font = MakeFont(file, points);
            ASSERT_NE(font, nullptr);
            for (int pass = 0; pass < 2; ++pass) {
                for (char16_t c : characters) {
                    const HGLYPH expected = HGLYPH(FT_Get_Char_Index(face, c));
                    found += expected != 0;
                    ASSERT_EQ(g::GlyphHandle(font, c), expected)
                        << file << " character " << unsigned(c) << " pass " << pass;
                }
            }
            g::DeleteFont(font);
        }
        EXPECT_GT(found, 500) << "the characters tried are mostly in the font";
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
}

} // namespace
} // namespace vast::testing
