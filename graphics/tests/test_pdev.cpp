// The PDEV: what DrvEnablePDEV answers in GDIINFO and DEVINFO for the
// default model's papers, the device surface, the devmode checks and the
// reset of a PDEV.
#include <gtest/gtest.h>

#include <cstring>

#include "common/items/item_catalogue.h"
#include "gfx_fixture.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

using gdihost::Item;

// Checks the driver's PDEV entry points against values worked out in the test itself. Most tests
// switch a PDEV on with a few devmode items through the fixture, which leaves the driver's answers
// in gdi_ and dev_, then read the paper's record from the same model data and compute what those
// answers should be. The devmode tests alter a sound devmode in one place at a time and look for a
// refusal. The last two tests work on a live PDEV, writing to its fields directly before calling
// the driver again.
constexpr LONG kResolution = 600;

// A paper record of the model, in 0.1 mm.
struct Paper {
    LONG width, height;
    // Left and top come from the record's first margin pair, right and bottom from its second; all
    // four are distances inward from the paper's edges.
    LONG left, top, right, bottom;
    // Limits for the printable area: Expected holds the paper less its margins between the print
    // size and the maximum print size.
    LONG printWidth, printHeight, maxPrintWidth, maxPrintHeight;
};

class PdevTest : public GfxTest {
  protected:
    // Reads the paper's full record from the open model data and returns a copy by value, so a
    // test can keep the numbers after the record is gone.
    Paper ModelPaper(WORD code) {
        DDDREC* rec = nullptr;
        EXPECT_EQ(ddd_ReadRecord(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_PAPER, code,
                                 0, &rec),
                  DDD_OK);
        auto* p = reinterpret_cast<DDDREC_PAPER*>(rec);
        Paper paper{p->size.cx,         p->size.cy,         p->margins1.cx,
                    p->margins1.cy,     p->margins2.cx,     p->margins2.cy,
                    p->printSize.cx,    p->printSize.cy,    p->maxPrintSize.cx,
                    p->maxPrintSize.cy};
        // The release comes after the copy because p points into the record itself.
        ddd_ReleaseRecord(rec);
        return paper;
    }
    // GDIINFO as the driver's table gives it for a paper of the model at
    // 600 dpi, scale 100, in colour with 16 colours.
    static GDIINFO Expected(const Paper& p, bool landscape) {
        // The upper limit is tested first, so it wins if the two limits ever cross. With limits
        // 500 and 1900, 2000 gives 1900 and 300 gives 500.
        auto clamp = [](LONG v, LONG low, LONG high) { return v > high ? high : v < low ? low : v; };
        LONG width = clamp(p.width - p.left - p.right, p.printWidth, p.maxPrintWidth);
        LONG height = clamp(p.height - p.top - p.bottom, p.printHeight, p.maxPrintHeight);
        LONG paperWidth = p.width, paperHeight = p.height, left = p.left, top = p.top;
        // The swap follows the clamping because the record's limits belong to the upright paper.
        // Only left and top need turning: right and bottom have already been used up in the width
        // and height.
        if (landscape) {
            std::swap(width, height);
            std::swap(paperWidth, paperHeight);
            std::swap(left, top);
        }
        // An inch is 254 tenths of a millimetre. Multiplying before the integer division keeps the
        // precision, and the rest is cut off: 2100 gives 1260000 / 254 = 4960, not 4961.
        auto px = [](LONG tenths) { return ULONG(tenths * kResolution / 254); };
        GDIINFO g{};
        g.ulVersion = 0x400;
        g.ulTechnology = 2;
        // The factor 10 over the scale of 100 turns tenths into whole millimetres, so 2000 becomes
        // 200. A larger scale divides by more, which is why scale 200 halves this size.
        g.ulHorzSize = ULONG(width) * 10 / 100;
        g.ulVertSize = ULONG(height) * 10 / 100;
        g.ulHorzRes = px(width);
        g.ulVertRes = px(height);
        g.cBitsPixel = 24;
        g.cPlanes = 1;
        g.ulNumColors = 16;
        g.ulLogPixelsX = g.ulLogPixelsY = kResolution;
        g.flTextCaps = 0x19F7;
        g.ulAspectX = g.ulAspectY = kResolution;
        // The diagonal of a square pixel grid, with the root of two in thousandths: 600 * 1414 /
        // 1000 is 848 after truncation.
        g.ulAspectXY = kResolution * 1414 / 1000;
        g.xStyleStep = g.yStyleStep = 1;
        // Integer division: 600 / 25 is 24.
        g.denStyleStep = kResolution / 25;
        g.ptlPhysOffset = POINTL{LONG(px(left)), LONG(px(top))};
        g.szlPhysSize = SIZEL{LONG(px(paperWidth)), LONG(px(paperHeight))};
        g.ciDevice = COLORINFO{{6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0}, {2000, 2450, 0},
                               {5210, 2100, 0}, {4750, 5100, 0}, {3127, 3290, 0}, 12500, 12500,
                               12500, 585, 120, 0, 0, 0, 10000};
        g.ulHTPatternSize = 7;
        g.ulHTOutputFormat = 2;
        g.flHTFlags = 2;
        return g;
    }
    // Compares the fields most likely to vary by name, so that a failure says which one is wrong,
    // then the whole structure byte by byte. Because Expected starts from a zeroed structure, a
    // field it does not set must be zero in the driver's answer too.
    static void ExpectGdiInfo(const GDIINFO& got, const GDIINFO& want) {
        EXPECT_EQ(got.ulHorzSize, want.ulHorzSize);
        EXPECT_EQ(got.ulVertSize, want.ulVertSize);
        EXPECT_EQ(got.ulHorzRes, want.ulHorzRes);
        EXPECT_EQ(got.ulVertRes, want.ulVertRes);
        EXPECT_EQ(got.ptlPhysOffset.x, want.ptlPhysOffset.x);
        EXPECT_EQ(got.ptlPhysOffset.y, want.ptlPhysOffset.y);
        EXPECT_EQ(got.szlPhysSize.cx, want.szlPhysSize.cx);
        EXPECT_EQ(got.szlPhysSize.cy, want.szlPhysSize.cy);
        EXPECT_EQ(got.ulLogPixelsX, want.ulLogPixelsX);
        EXPECT_EQ(got.ulNumColors, want.ulNumColors);
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "another GDIINFO field differs";
    }
    HSURF Surface(PDEV* p) {
        HSURF s = ddi_EnableSurface(reinterpret_cast<DHPDEV>(p));
        EXPECT_NE(s, nullptr);
        return s;
    }
    // The fields item flags orientation and paper size as set, and the two items after it carry
    // their values.
    static std::vector<Item> Landscape(WORD paperCode) {
        return {{FUNCID_FIELDS, ITEMTYPE_DWORD, DM_ORIENTATION | DM_PAPERSIZE},
                {FUNCID_PAPER_SIZE, ITEMTYPE_INT16, paperCode},
                {FUNCID_ORIENTATION, ITEMTYPE_INT16, DMORIENT_LANDSCAPE}};
    }
};

TEST_F(PdevTest, A4PortraitAnswersTheTableOfItsPaper) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    const Paper a4 = ModelPaper(9);
    ExpectGdiInfo(gdi_, Expected(a4, false));
    EXPECT_STREQ(reinterpret_cast<const char*>(std::u16string(p->requested.formName).c_str()),
                 reinterpret_cast<const char*>(u"A4"));

    // DEVINFO: caps, the fonts from the 600-dpi default font, the palette.
    EXPECT_EQ(dev_.flGraphicsCaps, 0x11Fu | GCAPS_DONTJOURNAL);
    // A negative height asks for a character height instead of a cell height. At 600 dpi, 83
    // pixels are about ten points: 83 * 72 / 600 = 9.96.
    EXPECT_EQ(dev_.lfDefaultFont.lfHeight, -83);
    EXPECT_EQ(dev_.lfDefaultFont.lfCharSet, 1);
    EXPECT_EQ(dev_.lfDefaultFont.lfFaceName[0], 0);
    EXPECT_EQ(std::u16string(dev_.lfAnsiVarFont.lfFaceName), u"Helvetica");
    EXPECT_EQ(dev_.lfAnsiVarFont.lfPitchAndFamily, 0x22);
    EXPECT_EQ(dev_.lfAnsiVarFont.lfHeight, -83);
    EXPECT_EQ(std::u16string(dev_.lfAnsiFixFont.lfFaceName), u"Courier");
    EXPECT_EQ(dev_.lfAnsiFixFont.lfPitchAndFamily, 0x31);
    EXPECT_EQ(dev_.lfAnsiFixFont.lfCharSet, 0);
    EXPECT_EQ(dev_.cFonts, 0u);
    EXPECT_EQ(dev_.iDitherFormat, BMF_24BPP);
    EXPECT_EQ(vast::gdi::GetPaletteMode(dev_.hpalDefault), PAL_BGR);

    // The surface: the printable area in pixels, 24 bits, the driver's hooks.
    HSURF s = Surface(p);
    vast::gdi::SurfaceState state{};
    ASSERT_TRUE(vast::gdi::GetSurfaceState(s, &state));
    EXPECT_EQ(state.hooks, 0x24EBu);
    EXPECT_EQ(state.format, BMF_24BPP);
    EXPECT_EQ(state.type, STYPE_DEVICE);
    EXPECT_EQ(state.dhpdev, reinterpret_cast<DHPDEV>(p));
    // Worked in floating point, while the driver's pixels are whole numbers, hence the tolerance
    // of one pixel.
    EXPECT_NEAR(state.size.cx, (a4.width - a4.left - a4.right) * 600.0 / 254, 1);
    EXPECT_NEAR(state.size.cy, (a4.height - a4.top - a4.bottom) * 600.0 / 254, 1);
    // Takes the PDEV, not the surface handle; the count below shows that the surface went with it.
    ddi_DisableSurface(reinterpret_cast<DHPDEV>(p));
    EXPECT_EQ(vast::gdi::OpenSurfaceCount(), 0u);
}

TEST_F(PdevTest, LetterLandscapeTurnsTheTableAndTheSurface) {
    PDEV* p = Enable(Landscape(1));
    ASSERT_NE(p, nullptr);
    const Paper letter = ModelPaper(1);
    ExpectGdiInfo(gdi_, Expected(letter, true));
    // Only the requested paper is turned; the device paper keeps its upright orientation.
    EXPECT_TRUE(p->requested.rotated);
    EXPECT_FALSE(p->device.rotated);

    vast::gdi::SurfaceState state{};
    ASSERT_TRUE(vast::gdi::GetSurfaceState(Surface(p), &state));
    // In landscape the surface's width runs along the paper's height, so it loses the top and
    // bottom margins.
    EXPECT_NEAR(state.size.cx, (letter.height - letter.top - letter.bottom) * 600.0 / 254, 1);
    EXPECT_NEAR(state.size.cy, (letter.width - letter.left - letter.right) * 600.0 / 254, 1);
}

TEST_F(PdevTest, EdgeToEdgePrintsThePaperWithoutOffset) {
    PDEV* p = Enable({{383, ITEMTYPE_BYTE, 1}});
    ASSERT_NE(p, nullptr);
    const Paper a4 = ModelPaper(9);
    EXPECT_EQ(gdi_.ptlPhysOffset.x, 0);
    EXPECT_EQ(gdi_.ptlPhysOffset.y, 0);
    // No margin is taken off, so the printable area is the whole sheet and equals the physical
    // size: a width of 2100 gives 4960 pixels.
    EXPECT_EQ(gdi_.ulHorzRes, ULONG(a4.width * kResolution / 254));
    EXPECT_EQ(gdi_.ulVertRes, ULONG(a4.height * kResolution / 254));
    EXPECT_EQ(gdi_.szlPhysSize.cx, LONG(gdi_.ulHorzRes));
}

TEST_F(PdevTest, AScaleOfZeroCountsAsOneHundred) {
    PDEV* p = Enable({{FUNCID_SCALE, ITEMTYPE_INT16, 0}});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(gdi_.ulLogPixelsX, ULONG(kResolution));
    EXPECT_EQ(gdi_.ulLogPixelsY, ULONG(kResolution));
    EXPECT_EQ(gdi_.ulHorzSize, Expected(ModelPaper(9), false).ulHorzSize);
    EXPECT_EQ(p->logicalResolution, DWORD(kResolution));

    ASSERT_NE(Enable({{FUNCID_SCALE, ITEMTYPE_INT16, 200}}), nullptr);
    // The logical resolution grows with the scale, 600 * 200 / 100 = 1200, while the size in
    // millimetres shrinks by the same factor.
    EXPECT_EQ(gdi_.ulLogPixelsX, ULONG(2 * kResolution));
    EXPECT_EQ(gdi_.ulHorzSize, Expected(ModelPaper(9), false).ulHorzSize / 2);
}

TEST_F(PdevTest, APaperSizeWithinAMillimetreTakesThatRecord) {
    const Paper a4 = ModelPaper(9);
    // The tolerance is 10 tenths on each side, the limit included: 10 over and 10 under still
    // match A4. In the last case the length is exact, so 11 over in the width alone is enough to
    // miss.
    struct Case {
        LONG width, length;
        bool takesA4;
    } cases[] = {{a4.width + 10, a4.height - 10, true},
                 {a4.width - 4, a4.height + 6, true},
                 {a4.width + 11, a4.height, false}};
    for (const Case& c : cases) {
        PDEV* p = Enable({{FUNCID_FIELDS, ITEMTYPE_DWORD, DM_PAPERWIDTH | DM_PAPERLENGTH},
                          {FUNCID_PAPER_WIDTH, ITEMTYPE_INT16, DWORD(c.width)},
                          {FUNCID_PAPER_LENGTH, ITEMTYPE_INT16, DWORD(c.length)}});
        ASSERT_NE(p, nullptr) << c.width;
        if (c.takesA4) {
            ASSERT_NE(p->requested.record, nullptr);
            EXPECT_EQ(p->requested.record->hdr.key, 9);
            // A match takes the record's size, not the one asked for: a request 10 tenths too wide
            // still gives A4's own width. The factor 100 turns tenths of a millimetre into
            // microns.
            EXPECT_EQ(p->requested.width, pdev_FromMicrons(a4.width * 100));
            EXPECT_EQ(p->requested.left, pdev_FromMicrons(a4.left * 100));
        } else {
            // A size of its own, with the margins of the user-defined paper.
            EXPECT_EQ(p->requested.record, nullptr);
            EXPECT_EQ(p->requested.formName[0], 0);
            EXPECT_EQ(p->requested.width, pdev_FromMicrons(c.width * 100));
            // 42 tenths, or 4200 microns.
            EXPECT_EQ(p->requested.left, pdev_FromMicrons(42 * 100));
        }
    }
}

TEST_F(PdevTest, AFormOfTheUserDefinedPaperPrintsOnTheDefaultPaper) {
    // The user-defined paper's record has the flag word -1: a form of that
    // name sends the device paper to the default paper (A4), whose size and
    // margins it takes, flagged as the default paper when the form fits it.
    const Paper a4 = ModelPaper(9);
    struct Case {
        LONG width, height; // thousandths of a millimetre
        // The first form, 100 by 148 mm, fits on A4 (210 by 297 mm); the second, 290 by 420 mm,
        // exceeds it both ways.
        DWORD fits;
    } cases[] = {{100000, 148000, 1}, {290000, 420000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FORM_INFO_1W form{FORM_USER, const_cast<LPWSTR>(u"User Defined Size"),
                          SIZEL{c.width, c.height}, RECTL{0, 0, c.width, c.height}};
        // Both rounds use the same form name, so the form of the round before has to go before the
        // next is added. The result is ignored since there may be nothing to delete.
        DeleteFormW(printer_, form.pName);
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));
        PDEV* p = Enable({{FUNCID_FIELDS, ITEMTYPE_DWORD, DM_FORMNAME},
                          {FUNCID_FORM_NAME, 6, 0, u"User Defined Size"}});
        ASSERT_NE(p, nullptr);
        // Form sizes are already in microns, so this one needs no factor of 100. The requested
        // paper keeps the form's size while the device paper below becomes A4.
        EXPECT_EQ(p->requested.width, pdev_FromMicrons(c.width));
        ASSERT_NE(p->device.record, nullptr);
        EXPECT_EQ(p->device.record->hdr.key, 9);
        EXPECT_EQ(p->device.defaultPaper, c.fits);
        EXPECT_EQ(p->device.width, pdev_FromMicrons(a4.width * 100));
        EXPECT_EQ(p->device.height, pdev_FromMicrons(a4.height * 100));
        EXPECT_EQ(p->device.left, pdev_FromMicrons(a4.left * 100));
        // The bottom is kept as a position measured from the top edge, not as a margin: a height
        // of 2970 with a margin of 42 gives 2928 tenths.
        EXPECT_EQ(p->device.bottom, pdev_FromMicrons((a4.height - a4.bottom) * 100));
    }
}

TEST_F(PdevTest, TheDevmodeMustCarryItsTrailer) {
    auto options = HostOptions();
    options.withTrailer = false;
    EXPECT_EQ(EnableDevmode(Devmode(options)), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    options.withTrailer = true;
    options.trailer.size = 20;
    EXPECT_EQ(EnableDevmode(Devmode(options)), nullptr);
    // A devmode whose public part is not the one this driver writes.
    options.trailer.size = 24;
    std::vector<BYTE> devmode = Devmode(options);
    const ITEMDEF* size = item_FindDef(FUNCID_SIZE);
    // Replaces only the low byte of the little-endian size word.
    devmode[size->offset] = 0x9C; // 156
    EXPECT_EQ(EnableDevmode(devmode), nullptr);
    // A refused devmode must leave no palette behind, whichever check turned it down.
    EXPECT_EQ(vast::gdi::OpenPaletteCount(), 0u);
}

// The devmode's size, its driver-extra size and its trailer's size word:
// the values this driver writes are taken, one more or one less refused.
TEST_F(PdevTest, DevmodeSizesOneOffAreRefused) {
    const std::vector<BYTE> good = Devmode(HostOptions());
    const ITEMDEF* size = item_FindDef(FUNCID_SIZE);
    const ITEMDEF* extra = item_FindDef(FUNCID_DRIVER_EXTRA);
    ASSERT_TRUE(size && extra);
    // The trailer follows the driver's devmode directly and begins with its own size word.
    const size_t trailerAt = sizeof(DRVDEVMODEEX);
    ASSERT_EQ(good.size(), trailerAt + DEVMODE_TRAILER_SIZE);
    const struct {
        const char* what;
        size_t at;
        WORD value;
    } fields[] = {
        {"size", size->offset, DEVMODE_PUBLIC_SIZE},
        {"driver extra", extra->offset, DEVMODE_INCOMING_EXTRA},
        {"trailer size", trailerAt, DEVMODE_TRAILER_SIZE},
    };
    for (const auto& f : fields) {
        // Proves that the offset really hits the intended word; otherwise a refusal could come
        // from damage to some other field.
        ASSERT_EQ(vast::load_le16(&good[f.at]), f.value) << f.what;
        // The zero step sends the unchanged value down the same path, showing that the refusals
        // come from the difference of one and not from the way the devmode is rebuilt.
        for (int delta : {-1, 0, 1}) {
            // A fresh copy each time, so only one field is ever wrong.
            std::vector<BYTE> devmode = good;
            vast::store_le16(&devmode[f.at], WORD(f.value + delta));
            PDEV* p = EnableDevmode(devmode);
            EXPECT_EQ(p != nullptr, delta == 0) << f.what << " " << delta;
            if (!p) {
                EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << f.what;
            }
        }
    }
}

TEST_F(PdevTest, TheTrailerGivesThePageParametersAndTheFormsFlag) {
    auto options = HostOptions({{387, ITEMTYPE_BYTE, 1}});
    options.trailer.paperCode = 9;
    options.trailer.paperCode2 = 11;
    // Four different margins, in tenths of a millimetre, so that taking one side for another shows
    // in the offset.
    options.trailer.left = 50;
    options.trailer.right = 70;
    options.trailer.top = 60;
    options.trailer.bottom = 80;
    options.trailer.word = 7;
    PDEV* p = EnableDevmode(Devmode(options));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pageParams.paperCode2, 11);
    EXPECT_EQ(p->trailerWord, 7u);
    // FuncID 387 takes the page parameters' margins for their paper.
    const Paper a4 = ModelPaper(9);
    // 50 * 600 / 254 is 118 pixels, and the top's 60 gives 141.
    EXPECT_EQ(gdi_.ptlPhysOffset.x, 50 * kResolution / 254);
    EXPECT_EQ(gdi_.ptlPhysOffset.y, 60 * kResolution / 254);
    // 120 is the left and right margins together, 50 + 70; the 140 below is top and bottom, 60 +
    // 80.
    EXPECT_EQ(gdi_.ulHorzRes, ULONG((a4.width - 120) * kResolution / 254));
    EXPECT_EQ(gdi_.ulVertRes, ULONG((a4.height - 140) * kResolution / 254));
}

TEST_F(PdevTest, AResetCopiesTheJobTextWithinItsField) {
    PDEV* before = Enable();
    PDEV* after = Enable();
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    const ITEMDEF* text = item_FindDef(329);
    ASSERT_NE(text, nullptr);
    // The item's offset counts bytes, so the devmode is addressed as bytes.
    auto* from = reinterpret_cast<BYTE*>(&before->devmode) + text->offset;
    auto* to = reinterpret_cast<BYTE*>(&after->devmode) + text->offset;
    // A text without its terminator, and a byte after the field to watch.
    std::memset(from, 'A', text->size);
    to[text->size] = 0x5A;
    ASSERT_TRUE(ddi_ResetPDEV(reinterpret_cast<DHPDEV>(before), reinterpret_cast<DHPDEV>(after)));
    // The copy keeps the field's last byte for the terminator, so a full field of n bytes arrives
    // as n - 1 characters. The watched byte after it shows that nothing was written beyond the
    // field.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(to)), std::string(text->size - 1, 'A'));
    EXPECT_EQ(to[text->size], 0x5A);

    // Outside a document nothing of the job moves and no state is set.
    EXPECT_EQ(after->docState, 0u);
    EXPECT_EQ(after->stream, nullptr);
}

TEST_F(PdevTest, EveryWorkerRefusesABrokenPdev) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    // The surface is made and locked while the PDEV is still whole, since the document and page
    // calls below reach the PDEV through it.
    HSURF s = Surface(p);
    SURFOBJ* so = EngLockSurface(s);
    ASSERT_NE(so, nullptr);
    // Spoiling this one signature is enough for every call below to refuse the PDEV.
    p->signature2 = 0x12345678;
    auto dh = reinterpret_cast<DHPDEV>(p);
    // Clears the error after reading it, so that a call which sets none cannot pass on the error
    // left by the call before.
    auto refused = [](const char* name) {
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << name;
        SetLastError(0);
    };
    EXPECT_EQ(ddi_EnableSurface(dh), nullptr);
    refused("EnableSurface");
    ddi_CompletePDEV(dh, nullptr);
    refused("CompletePDEV");
    EXPECT_FALSE(ddi_ResetPDEV(dh, dh));
    refused("ResetPDEV");
    EXPECT_FALSE(ddi_StartDoc(so, const_cast<LPWSTR>(u"doc"), 1));
    refused("StartDoc");
    EXPECT_FALSE(ddi_StartPage(so));
    refused("StartPage");
    EXPECT_FALSE(ddi_SendPage(so));
    refused("SendPage");
    EXPECT_FALSE(ddi_EndDoc(so, 0));
    refused("EndDoc");
    // This call and the next have no result checked, so the last error is the only sign that they
    // refused.
    ddi_DisableSurface(dh);
    refused("DisableSurface");
    ddi_DisablePDEV(dh);
    refused("DisablePDEV");
    // Reading p here relies on the refused DisablePDEV having left it allocated.
    EXPECT_EQ(p->docState, 0u);
    EXPECT_EQ(p->stream, nullptr);
    EngUnlockSurface(so);
    // Restored last, as the driver would otherwise go on refusing this PDEV, its proper shutdown
    // included.
    p->signature2 = PDEV_SIGNATURE;
}

} // namespace
} // namespace vast::testing
