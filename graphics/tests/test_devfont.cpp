// Device fonts of the default model and the font queries: the IFIMETRICS
// the metrics blob gives, the query index range, advance widths under a
// font transform, device metrics, and unsound blobs refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/font/fnt.h"
#include "gfx_fixture.h"
#include "vast/bytes.h"
#include "vast/gdi_host.h"

extern "C" {
PIFIMETRICS WINAPI DrvQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*);
LONG WINAPI DrvQueryFontData(DHPDEV, FONTOBJ*, ULONG, HGLYPH, GLYPHDATA*, PVOID, ULONG);
BOOL WINAPI DrvQueryAdvanceWidths(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG);
PVOID WINAPI DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*);
}

namespace vast::testing {
namespace {

// A font object of device font `face` scaled by `scale` (notional units to
// pixels): the queries read only its index and transform, through
// FONTOBJ_pxoGetXform of a stand-in font. Null when it cannot be made.
FONTOBJ* DeviceFontObject(float scale, ULONG face) {
    vast::gdi::FontRequest request;
    request.family = "DejaVu Sans";
    request.xform = XFORML{scale, 0, 0, scale, 0, 0};
    FONTOBJ* font = vast::gdi::NewFont(request);
    if (font) {
        font->iFace = face;
    }
    return font;
}

class DeviceFonts : public GfxTest {};

TEST_F(DeviceFonts, TheDefaultModelsCourierIsExposedWithItsMetrics) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->deviceFontCount, 1u) << "Courier's alias is not an installed TrueType family";
    const DHPDEV d = reinterpret_cast<DHPDEV>(p);
    ULONG_PTR id = 99;
    const IFIMETRICS* ifi = DrvQueryFont(d, 0, 1, &id);
    ASSERT_NE(ifi, nullptr);
    EXPECT_EQ(id, 0u);
    const auto* base = reinterpret_cast<const BYTE*>(ifi);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(base + ifi->dpwszFaceName)), u"Courier");
    EXPECT_EQ(ifi->dpwszFaceName, PTRDIFF(sizeof(IFIMETRICS)));
    EXPECT_EQ(ifi->usWinWeight, 400);
    EXPECT_EQ(ifi->panose.bWeight, 5);
    EXPECT_EQ(ifi->fwdUnitsPerEm, 1000);
    EXPECT_EQ(ifi->fwdWinAscender, 800);
    EXPECT_EQ(ifi->fwdWinDescender, 100 - 800 + 1000);
    EXPECT_EQ(ifi->flInfo, 0x82010u | FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_CONSTANT_WIDTH);
    EXPECT_EQ(ifi->jWinPitchAndFamily, 0x31);
    EXPECT_EQ(ifi->panose.bProportion, 3) << "family 3";
    EXPECT_EQ(ifi->chFirstChar, 32);
    EXPECT_EQ(ifi->chLastChar, 255);
    EXPECT_EQ(ifi->wcLastChar, 0x2122) << "code page 1252's largest character";
    const auto* sim = reinterpret_cast<const FONTSIM*>(base + ifi->dpFontSim);
    const auto* bold = reinterpret_cast<const FONTDIFF*>(reinterpret_cast<const BYTE*>(sim) + sim->dpBold);
    EXPECT_EQ(bold->usWinWeight, 700);
    EXPECT_EQ(bold->fsSelection & FM_SEL_BOLD, FM_SEL_BOLD);
    EXPECT_EQ(ifi->cjThis, ULONG(ifi->dpFontSim) + sizeof(FONTSIM) + 3 * sizeof(FONTDIFF));

    // The index range is 1..count.
    SetLastError(0);
    EXPECT_EQ(DrvQueryFont(d, 0, 0, &id), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(DrvQueryFont(d, 0, 2, &id), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(DrvQueryFontTree(d, 0, 1, QFT_KERNPAIRS, &id), nullptr) << "no kerning pairs";
    const auto* set = static_cast<const FD_GLYPHSET*>(DrvQueryFontTree(d, 0, 1, QFT_GLYPHSET, &id));
    ASSERT_NE(set, nullptr);
    EXPECT_GT(set->cGlyphsSupported, 200u);
}

TEST_F(DeviceFonts, WidthsAndMetricsUnderTheFontTransform) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->deviceFontCount, 1u);
    // A copy of Courier whose widths are 500, swapped into the PDEV.
    DEVFONT* courier = p->deviceFonts[0];
    std::vector<BYTE> blob(reinterpret_cast<BYTE*>(courier) + courier->blobPos,
                           reinterpret_cast<BYTE*>(courier) + courier->blobPos + courier->blobSize);
    const DWORD extent = load_le32(blob.data() + 63);
    for (int c = 32; c <= 255; ++c) {
        store_le16(blob.data() + 6 + extent + 2 * (c - 32), 500);
    }
    DEVFONT* narrow = fnt_BuildDeviceFont(p->heap, blob.data(), DWORD(blob.size()));
    ASSERT_NE(narrow, nullptr);
    p->deviceFonts[0] = narrow;

    // (4096, 0) maps to (5461, 0) in 28.4.
    const float s = 5461.0f / 4096.0f / 16.0f;
    XFORMOBJ* xform = vast::gdi::NewXform(XFORML{s, 0, 0, s, 0, 0});
    FONTOBJ* font = DeviceFontObject(s, 1);
    ASSERT_NE(font, nullptr);
    const DHPDEV d = reinterpret_cast<DHPDEV>(p);
    HGLYPH glyphs[2] = {'A', 300};
    USHORT widths[2] = {};
    ASSERT_TRUE(DrvQueryAdvanceWidths(d, font, QAW_GETWIDTHS, glyphs, widths, 2));
    EXPECT_EQ(widths[0], 672) << "42 pixels";
    EXPECT_EQ(widths[1], 800) << "no width: the blob's average width, 600";
    EXPECT_TRUE(DrvQueryAdvanceWidths(d, font, QAW_GETWIDTHS, glyphs, widths, 0));
    EXPECT_FALSE(DrvQueryAdvanceWidths(d, font, 2, glyphs, widths, 2));

    GLYPHDATA gd{};
    EXPECT_EQ(DrvQueryFontData(d, font, QFD_GLYPHANDBITMAP, 'A', &gd, nullptr, 0), 0);
    EXPECT_EQ(gd.hg, HGLYPH('A'));
    EXPECT_EQ(gd.fxD, 672);
    EXPECT_EQ(gd.ptqD.x.u.HighPart, 672);
    EXPECT_EQ(DrvQueryFontData(d, font, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 124);
    FD_DEVICEMETRICS m{};
    EXPECT_EQ(DrvQueryFontData(d, font, QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m), 124);
    EXPECT_FLOAT_EQ(m.pteBase.x, 1.0f);
    EXPECT_FLOAT_EQ(m.pteSide.y, -1.0f);
    EXPECT_EQ(DrvQueryFontData(d, font, 9, 0, nullptr, nullptr, 0), -1);
    EXPECT_EQ(DrvQueryFontData(d, nullptr, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), 0);
    font->iFace = 2;
    EXPECT_EQ(DrvQueryFontData(d, font, QFD_MAXEXTENTS, 0, nullptr, nullptr, 0), -1);
    vast::gdi::DeleteFont(font);
    vast::gdi::DeleteXform(xform);
    p->deviceFonts[0] = courier;
    HeapFree(p->heap, 0, narrow);
}

// Every offset and count of a blob is checked before it is used.
TEST_F(DeviceFonts, UnsoundBlobsAreRefused) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    DEVFONT* courier = p->deviceFonts[0];
    const std::vector<BYTE> good(reinterpret_cast<BYTE*>(courier) + courier->blobPos,
                                 reinterpret_cast<BYTE*>(courier) + courier->blobPos +
                                     courier->blobSize);
    struct Case {
        const char* what;
        DWORD at;
        DWORD value;
        int width; // 4 or 1
    } cases[] = {{"face offset beyond the blob", 45, 0x7FFFFFF0, 4},
                 {"extent table past the end", 63, DWORD(good.size()) - 10, 4},
                 {"metrics table past the end", 59, DWORD(good.size()) - 20, 4},
                 {"kerning table past the end", 71, DWORD(good.size()) - 7, 4},
                 {"extension past the end", 83, DWORD(good.size()) - 8, 4},
                 {"last character below the first", 36, 20, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> bad = good;
        if (c.width == 4) {
            store_le32(bad.data() + c.at, c.value);
        } else {
            bad[c.at] = BYTE(c.value);
        }
        EXPECT_EQ(fnt_BuildDeviceFont(p->heap, bad.data(), DWORD(bad.size())), nullptr);
    }
    EXPECT_EQ(fnt_BuildDeviceFont(p->heap, good.data(), 60), nullptr) << "shorter than its header";
}

// The double-byte glyph set: a resource whose runs or size leave it is
// refused; a sound one gets its run pointers into the copy.
TEST(GlyphSetResource, RebuiltWithItsOwnPointers) {
    auto resource = [](std::vector<std::pair<WORD, WORD>> runs, ULONG handles) {
        std::vector<BYTE> r(16 + 8 * runs.size() + 4 * handles);
        store_le32(r.data(), DWORD(r.size()));
        store_le32(r.data() + 4, GS_16BIT_HANDLES);
        store_le32(r.data() + 8, handles);
        store_le32(r.data() + 12, DWORD(runs.size()));
        for (size_t i = 0; i < runs.size(); ++i) {
            store_le16(r.data() + 16 + 8 * i, runs[i].first);
            store_le16(r.data() + 18 + 8 * i, runs[i].second);
            store_le32(r.data() + 20 + 8 * i, 0xDEADBEEF); // a 32-bit pointer: never used
        }
        for (ULONG h = 0; h < handles; ++h) {
            store_le32(r.data() + 16 + 8 * runs.size() + 4 * h, 0x8140 + h);
        }
        return r;
    };
    std::vector<BYTE> out(4096);
    const std::vector<BYTE> good = resource({{0x20, 3}, {0x3000, 2}}, 5);
    ASSERT_TRUE(fnt_RebuildGlyphSet(good.data(), ULONG(good.size()), out.data(), out.size()));
    const auto* set = reinterpret_cast<const FD_GLYPHSET*>(out.data());
    EXPECT_EQ(set->cRuns, 2u);
    EXPECT_EQ(set->awcrun[1].wcLow, 0x3000);
    EXPECT_EQ(set->awcrun[1].phg[1], HGLYPH(0x8144));
    EXPECT_GE(reinterpret_cast<const BYTE*>(set->awcrun[0].phg), out.data());

    const std::vector<BYTE> overRuns = resource({{0x20, 3}, {0x3000, 9}}, 5);
    EXPECT_FALSE(fnt_RebuildGlyphSet(overRuns.data(), ULONG(overRuns.size()), out.data(), out.size()));
    std::vector<BYTE> manyRuns = good;
    store_le32(manyRuns.data() + 12, 1000);
    EXPECT_FALSE(fnt_RebuildGlyphSet(manyRuns.data(), ULONG(manyRuns.size()), out.data(), out.size()));
    const std::vector<BYTE> huge = resource({{0x20, 16000}}, 16000);
    std::vector<BYTE> room(2 * huge.size());
    EXPECT_FALSE(fnt_RebuildGlyphSet(huge.data(), ULONG(huge.size()), room.data(), room.size()))
        << "over the 63,928-byte area";
    EXPECT_FALSE(fnt_RebuildGlyphSet(good.data(), ULONG(good.size()), out.data(), 40)) << "no room";
}

TEST_F(DeviceFonts, TheResourceFilesDoubleByteSetServesCharacterSet128) {
    const FD_GLYPHSET* set = fnt_GetDbcsGlyphSet();
    ASSERT_NE(set, nullptr);
    EXPECT_GT(set->cGlyphsSupported, 7000u);
    // U+3042 (hiragana a) is 0x82A0 in Shift-JIS.
    bool found = false;
    for (ULONG r = 0; r < set->cRuns && !found; ++r) {
        const WCRUN& run = set->awcrun[r];
        if (run.wcLow <= 0x3042 && 0x3042 < run.wcLow + run.cGlyphs) {
            EXPECT_EQ(run.phg[0x3042 - run.wcLow], HGLYPH(0x82A0));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

// The fixture model's fonts (the data-file generator's "fonts" variant),
// in record order: Vast Mono (fixed pitch, weight 0), Vast Mono Bold (the
// same family again), Vast Sans (its TrueType alias is DejaVu Sans, which
// is installed), Vast Serif (variable pitch, bold, kerning pairs) and Vast
// Mincho (fixed pitch, character set 128, no extent table, the double-byte
// tables A, B and C).
class FixtureFonts : public GfxTest {
  protected:
    std::string Model() const override { return "variants/fonts"; }
    void SetUp() override {
        GfxTest::SetUp();
        p_ = Enable();
        ASSERT_NE(p_, nullptr);
        ASSERT_EQ(p_->deviceFontCount, 3u);
        d_ = reinterpret_cast<DHPDEV>(p_);
    }
    PDEV* p_ = nullptr;
    DHPDEV d_ = nullptr;
    ULONG_PTR id_ = 0;
    static std::u16string Face(const IFIMETRICS* ifi) {
        return reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) +
                                                 ifi->dpwszFaceName);
    }
};

// The widths of Vast Serif, characters 32..126, as the generator writes them.
int SerifWidth(int c) {
    return 250 + (c * 37) % 500;
}

TEST_F(FixtureFonts, DuplicatesAndInstalledAliasesAreHiddenTheRestKeepTheirOrder) {
    const char16_t* expected[] = {u"Vast Mono", u"Vast Serif", u"Vast Mincho"};
    for (ULONG i = 0; i < 3; ++i) {
        const IFIMETRICS* ifi = DrvQueryFont(d_, 0, i + 1, &id_);
        ASSERT_NE(ifi, nullptr) << i;
        EXPECT_EQ(Face(ifi), expected[i]);
    }
    SetLastError(0);
    EXPECT_EQ(DrvQueryFont(d_, 0, 4, &id_), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // The DEVINFO's default font at 600 dpi: -(600 * 10 / 72).
    EXPECT_EQ(dev_.lfDefaultFont.lfHeight, -83);
    EXPECT_EQ(dev_.lfDefaultFont.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(dev_.lfDefaultFont.lfFaceName[0], 0);
}

TEST_F(FixtureFonts, MetricsOfTheThreePitchesFollowTheirBlobs) {
    const IFIMETRICS* mono = DrvQueryFont(d_, 0, 1, &id_);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->usWinWeight, 400) << "weight 0";
    EXPECT_EQ(mono->panose.bWeight, 5);
    EXPECT_EQ(mono->flInfo, 0x82010u | FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_CONSTANT_WIDTH);

    // Variable pitch: no fixed-pitch flags, the pitch bits say so, the
    // average width is the mean of the extent table (the blob's is 0).
    const IFIMETRICS* serif = DrvQueryFont(d_, 0, 2, &id_);
    ASSERT_NE(serif, nullptr);
    EXPECT_EQ(serif->flInfo, 0x82010u);
    EXPECT_EQ(serif->jWinPitchAndFamily, 0x20 | VARIABLE_PITCH);
    EXPECT_EQ(serif->usWinWeight, 700);
    EXPECT_EQ(serif->panose.bWeight, 8);
    EXPECT_EQ(serif->panose.bFamilyType, 0);
    EXPECT_EQ(serif->panose.bSerifStyle, 11) << "family 2";
    EXPECT_EQ(serif->panose.bProportion, 0);
    int sum = 0, widest = 0;
    for (int c = 32; c <= 126; ++c) {
        sum += SerifWidth(c);
        widest = std::max(widest, SerifWidth(c));
    }
    EXPECT_EQ(serif->fwdAveCharWidth, FWORD((sum + 95 / 2) / 95));
    EXPECT_EQ(serif->fwdMaxCharInc, widest);
    EXPECT_EQ(serif->fwdMacLineGap, 150 - 120);
    EXPECT_EQ(serif->cKerningPairs, 2u);
    const DEVFONT* serifFont = p_->deviceFonts[1];
    EXPECT_EQ(serifFont->widths['A'], SerifWidth('A'));
    EXPECT_EQ(serifFont->widths[200], serifFont->widths['?']) << "the default character's width";
    const auto* pairs = static_cast<const FD_KERNINGPAIR*>(DrvQueryFontTree(d_, 0, 2, QFT_KERNPAIRS, &id_));
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs[0].wcFirst, u'A');
    EXPECT_EQ(pairs[0].wcSecond, u'V');
    EXPECT_EQ(pairs[0].fwdKern, -80);
    EXPECT_EQ(pairs[1].wcFirst, u'T');
    EXPECT_EQ(pairs[1].fwdKern, -60);
    EXPECT_EQ(pairs[2].wcFirst, 0) << "the terminator";

    // Fixed pitch in character set 128: the double-byte flags instead of
    // constant width, the Shift-JIS default and last characters, and
    // without an extent table every width the maximum halved.
    const IFIMETRICS* mincho = DrvQueryFont(d_, 0, 3, &id_);
    ASSERT_NE(mincho, nullptr);
    EXPECT_EQ(mincho->flInfo, 0x82010u | FM_INFO_OPTICALLY_FIXED_PITCH | FM_INFO_DBCS_FIXED_PITCH);
    EXPECT_EQ(mincho->jWinCharSet, 128);
    EXPECT_EQ(mincho->chDefaultChar, 0xA5);
    EXPECT_EQ(mincho->chBreakChar, 0x20);
    EXPECT_EQ(mincho->wcDefaultChar, 0xFF65);
    EXPECT_EQ(mincho->wcBreakChar, 0x20);
    EXPECT_EQ(mincho->wcFirstChar, 0);
    EXPECT_EQ(mincho->wcLastChar, 0xFFE5);
    EXPECT_EQ(p_->deviceFonts[2]->widths['A'], 250);
    EXPECT_EQ(p_->deviceFonts[2]->widths[255], 250);
    // Its glyph set is the resource file's double-byte set, the others'
    // the computed one.
    EXPECT_EQ(DrvQueryFontTree(d_, 0, 3, QFT_GLYPHSET, &id_), fnt_GetDbcsGlyphSet());
    EXPECT_EQ(DrvQueryFontTree(d_, 0, 1, QFT_GLYPHSET, &id_), fnt_GetComputedGlyphSet());
}

TEST_F(FixtureFonts, DoubleByteWidthsComeFromTablesCThenAThenB) {
    const DEVFONT* mincho = p_->deviceFonts[2];
    ASSERT_TRUE(mincho->readerValid);
    struct Case {
        DWORD code;
        LONG width;
        const char* why;
    } cases[] = {{0x889F, 1000, "table C's one entry, before table A's 900"},
                 {0x88A0, 900, "only in table A"},
                 {0x8140, 1000, "table A's first range, low end"},
                 {0x84BE, 1000, "table A's first range, high end"},
                 {0x9040, 700, "table B, first of its array"},
                 {0x9042, 720, "table B, last of its array"},
                 {0x9043, -1, "past table B's range"},
                 {0x8000, -1, "in no table"},
                 {'A', -1, "a single-byte code without an extent table"}};
    for (const Case& c : cases) {
        EXPECT_EQ(fnt_GetCharWidth(&mincho->reader, c.code), c.width) << c.why;
    }
    // Through the query: widths found scale, a code without one takes the
    // average width (500). The transform maps (4096, 0) to (4096, 0) in
    // 28.4: one unit of the 1,000-unit em per 16th of a pixel.
    FONTOBJ* font = DeviceFontObject(1.0f / 16.0f, 3);
    ASSERT_NE(font, nullptr);
    HGLYPH glyphs[3] = {0x889F, 0x9041, 'A'};
    USHORT widths[3] = {};
    EXPECT_TRUE(DrvQueryAdvanceWidths(d_, font, QAW_GETWIDTHS, glyphs,
                                      widths, 3));
    EXPECT_EQ(widths[0], 1008) << "round16(1000)";
    EXPECT_EQ(widths[1], 704) << "round16(710)";
    EXPECT_EQ(widths[2], 496) << "round16(500), the average width";
    vast::gdi::DeleteFont(font);
}

} // namespace
} // namespace vast::testing
