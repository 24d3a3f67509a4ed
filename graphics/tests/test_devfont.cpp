// Device fonts of the default model and the font queries: the IFIMETRICS
// the metrics blob gives, the query index range, advance widths under a
// font transform, device metrics, and unsound blobs refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fnt.h"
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
    // A font object of the device font: only its index and transform are
    // read, through FONTOBJ_pxoGetXform of a stand-in font.
    vast::gdi::FontSpec spec;
    spec.family = "DejaVu Sans";
    spec.xform = XFORML{s, 0, 0, s, 0, 0};
    FONTOBJ* font = vast::gdi::NewFont(spec);
    ASSERT_NE(font, nullptr);
    font->iFace = 1;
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

} // namespace
} // namespace vast::testing
