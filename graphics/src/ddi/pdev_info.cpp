// What a PDEV tells GDI about the device: GDIINFO and DEVINFO; and the
// escape state that is reset with them.
#include <algorithm>
#include <cstring>

#include "common/items/item.h"
#include "graphics/font/fnt.h"
#include "graphics/ddi/pdev.h"

namespace {

constexpr WORD kColorMode = 270;
constexpr WORD kTrueColor = 464;
constexpr WORD kEdgeToEdge = 383;
constexpr WORD kPageParamMargins = 387;
constexpr WORD kNoJournal = 1333;
constexpr WORD kColorClassTable = 5;
constexpr BYTE kColorClass = 2;
constexpr BYTE kBadColorClass = 255;

// The printable area and its offset in 0.1 mm, portrait or turned as the
// requested paper is.
struct PrintArea {
    LONG paperWidth, paperHeight;
    LONG width, height;
    LONG left, top;
};

// Builds the area in steps where a later one overrides an earlier: the paper record or a centred
// rectangle, then edge-to-edge, then the margins from the devmode trailer. Width and height may
// come out negative; ddi_FillGdiInfo turns those into 0.
PrintArea ComputeArea(PDEV* p) {
    const PAPERGEOM& g = p->requested;
    PrintArea a{};
    if (const DDDREC_PAPER* r = g.record) {
        // The form size as the paper stands in portrait, less the record's
        // margins, within the record's printable limits.
        LONG formWidth = pdev_ToTenthMm(g.rotated ? g.height : g.width);
        LONG formHeight = pdev_ToTenthMm(g.rotated ? g.width : g.height);
        // The lower bound is applied last, so printSize wins over both the margins and
        // maxPrintSize. A form 2100 wide with margins of 50 and 50 gives 2000; a maxPrintSize of
        // 1980 cuts that to 1980, and a printSize of 1990 would raise it again to 1990.
        a.width = std::max<LONG>(std::min<LONG>(formWidth - r->margins1.cx - r->margins2.cx,
                                                r->maxPrintSize.cx),
                                 r->printSize.cx);
        a.height = std::max<LONG>(std::min<LONG>(formHeight - r->margins1.cy - r->margins2.cy,
                                                 r->maxPrintSize.cy),
                                  r->printSize.cy);
        a.paperWidth = formWidth;
        a.paperHeight = formHeight;
        a.left = r->margins1.cx;
        a.top = r->margins1.cy;
        if (g.rotated) {
            // The paper turned a quarter to the right: the page's left
            // margin is the paper's bottom one, its top the paper's left.
            std::swap(a.width, a.height);
            // The paper size turns as well, because the steps below compute the area from it.
            std::swap(a.paperWidth, a.paperHeight);
            a.left = r->margins2.cy;
            a.top = r->margins1.cx;
        }
    } else {
        // With no record there are no margins to use, so the page rectangle is centred on the
        // paper: 2000 on 2100 leaves 50 at the left. Width and height already stand as turned
        // here, so nothing is swapped.
        a.paperWidth = pdev_ToTenthMm(g.width);
        a.paperHeight = pdev_ToTenthMm(g.height);
        a.width = pdev_ToTenthMm(g.right - g.left);
        a.height = pdev_ToTenthMm(g.bottom - g.top);
        a.left = (a.paperWidth - a.width) / 2;
        a.top = (a.paperHeight - a.height) / 2;
    }
    if (item_GetEffective(&p->devmode, p->devData, kEdgeToEdge, ITEMTYPE_BYTE) == 1) {
        a.left = a.top = 0;
        a.width = a.paperWidth;
        a.height = a.paperHeight;
    }
    const PAGEPARAMS& pp = p->pageParams;
    // The trailer's margins count only for the paper they were given for; when the devmode names
    // another paper size they are ignored. They also replace an edge-to-edge area set just above.
    if (ddi_GetItemValue(p, kPageParamMargins) == 1 &&
        pp.paperCode == ddi_GetItemWord(p, FUNCID_PAPER_SIZE)) {
        if (!g.rotated) {
            a.left = pp.left;
            a.top = pp.top;
            a.width = a.paperWidth - pp.left - pp.right;
            a.height = a.paperHeight - pp.top - pp.bottom;
        } else {
            // The same quarter turn as for the record: bottom becomes left and left becomes top,
            // which makes top the right margin and right the bottom one.
            a.left = pp.bottom;
            a.top = pp.left;
            a.width = a.paperWidth - pp.bottom - pp.top;
            a.height = a.paperHeight - pp.left - pp.right;
        }
    }
    return a;
}

// There are 254 tenths of a millimetre to the inch. The product is taken in 64 bits so that it
// cannot overflow, and the fraction is dropped: 2100 at 600 dpi gives 4960. Negative results
// become 0.
ULONG ToPixels(LONG tenths, LONG resolution) {
    LONG v = static_cast<LONG>(static_cast<long long>(tenths) * resolution / 254);
    return v > 0 ? static_cast<ULONG>(v) : 0;
}

ULONG HalftonePatternSize(LONG r) {
    return r >= 2400 ? 15 : r >= 1800 ? 13 : r >= 1200 ? 11 : r >= 900 ? 9 : r >= 400 ? 7
           : r >= 180 ? 5
                      : 3;
}

// LDECI4 carries four decimals, so 6380 means 0.6380.
CIECHROMA Chroma(LDECI4 x, LDECI4 y) {
    return CIECHROMA{x, y, 0};
}

// Changes only face, pitch and character set; height, weight and the rest stay as copied from the
// default font.
void WithFace(LOGFONTW& font, LPCWSTR face, BYTE pitchAndFamily) {
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    font.lfPitchAndFamily = pitchAndFamily;
    font.lfCharSet = 0;
}

} // namespace

// The scale is a percentage. A missing or zero item counts as 100, so callers can divide by the
// result.
DWORD pdev_GetScale(PDEV* p) {
    DWORD scale = static_cast<WORD>(ddi_GetItemWord(p, FUNCID_SCALE));
    return scale ? scale : 100;
}

// Needs pdev_Init to have run, since it reads the requested paper and logicalResolution set there.
BOOL ddi_FillGdiInfo(PDEV* p, ULONG size, ULONG* buffer) {
    if (!buffer) {
        return FALSE;
    }
    const PrintArea a = ComputeArea(p);
    const LONG r = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PRINT_QUALITY));
    const bool color = ddi_GetItemWord(p, FUNCID_COLOR) == 2;
    const DWORD scale = pdev_GetScale(p);
    GDIINFO gi{};
    gi.ulVersion = 0x400;
    gi.ulTechnology = DT_RASPRINTER;
    // A scaled page is reported in its unscaled size: 2000 tenths are 200 mm at 100 percent but
    // 400 mm at 50. The pixel counts stay the same, while logicalResolution drops by the same
    // factor. Clamping comes before the cast, as a negative value would turn into a huge unsigned
    // one.
    gi.ulHorzSize = static_cast<ULONG>(std::max<LONG>(a.width, 0)) * 10 / scale;
    gi.ulVertSize = static_cast<ULONG>(std::max<LONG>(a.height, 0)) * 10 / scale;
    gi.ulHorzRes = ToPixels(a.width, r);
    gi.ulVertRes = ToPixels(a.height, r);
    gi.cBitsPixel = color ? 24 : 1;
    gi.cPlanes = 1;
    if (color) {
        gi.ulNumColors =
            item_GetEffective(&p->devmode, p->devData, kTrueColor, ITEMTYPE_BYTE) == 1 ? 0xFFFFFF
                                                                                        : 16;
    } else {
        gi.ulNumColors = 2;
    }
    gi.ulLogPixelsX = gi.ulLogPixelsY = p->logicalResolution;
    gi.flTextCaps = 0x19F7;
    gi.ulAspectX = gi.ulAspectY = static_cast<ULONG>(r);
    // The diagonal resolution, using 1.414 for the square root of two: 848 at 600 dpi.
    gi.ulAspectXY = static_cast<ULONG>(r * 1414 / 1000);
    gi.xStyleStep = gi.yStyleStep = 1;
    gi.denStyleStep = r / 25;
    gi.ptlPhysOffset = POINTL{static_cast<LONG>(ToPixels(a.left, r)),
                              static_cast<LONG>(ToPixels(a.top, r))};
    gi.szlPhysSize = SIZEL{static_cast<LONG>(ToPixels(a.paperWidth, r)),
                           static_cast<LONG>(ToPixels(a.paperHeight, r))};
    COLORINFO& ci = gi.ciDevice;
    ci.Red = Chroma(6380, 3350);
    ci.Green = Chroma(2345, 6075);
    ci.Blue = Chroma(1410, 932);
    ci.Cyan = Chroma(2000, 2450);
    ci.Magenta = Chroma(5210, 2100);
    ci.Yellow = Chroma(4750, 5100);
    ci.AlignmentWhite = Chroma(3127, 3290);
    ci.RedGamma = ci.GreenGamma = ci.BlueGamma = 12500;
    ci.MagentaInCyanDye = 585;
    ci.YellowInCyanDye = 120;
    ci.MagentaInYellowDye = 10000;
    gi.ulHTPatternSize = HalftonePatternSize(r);
    // An absent colour mode item reads as 0 and so counts as other than 1.
    gi.ulHTOutputFormat = color && ddi_GetItemWord(p, kColorMode) != 1 ? 2 : 0;
    gi.flHTFlags = 2;
    // Copies no more than the caller's buffer holds; a shorter buffer gets only the leading
    // fields.
    std::memcpy(buffer, &gi, std::min<size_t>(size, sizeof gi));
    return TRUE;
}

BOOL ddi_FillDevInfo(PDEV* p, ULONG size, DEVINFO* buffer) {
    if (!buffer) {
        return FALSE;
    }
    DEVINFO di{};
    // Starts from the caller's contents, so fields not set below go back unchanged.
    std::memcpy(&di, buffer, std::min<size_t>(size, sizeof di));
    di.flGraphicsCaps = 0x11F;
    // An absent item reads as 0, so journaling is refused unless the item is present and nonzero.
    if (ddi_GetItemValue(p, kNoJournal) == 0) {
        di.flGraphicsCaps |= GCAPS_DONTJOURNAL;
    }
    // Must come before the two copies below, which take their remaining fields from the default
    // font.
    fnt_SetDefaultFont(p, &di);
    di.lfAnsiVarFont = di.lfDefaultFont;
    WithFace(di.lfAnsiVarFont, u"Helvetica", 0x22);
    di.lfAnsiFixFont = di.lfDefaultFont;
    WithFace(di.lfAnsiFixFont, u"Courier", 0x31);
    di.cFonts = 0;
    di.iDitherFormat = BMF_24BPP;
    di.cxDither = di.cyDither = 0;
    // A repeated call replaces the earlier palette instead of leaking it.
    if (p->palette) {
        EngDeletePalette(p->palette);
        p->palette = nullptr;
    }
    p->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
    if (!p->palette) {
        return FALSE;
    }
    // The PDEV keeps ownership of the palette; ddi_FreePDEV deletes it.
    di.hpalDefault = p->palette;
    std::memcpy(buffer, &di, std::min<size_t>(size, sizeof di));
    return TRUE;
}

// A FALSE here makes ddi_EnablePDEV refuse the PDEV, and leaves the record untouched.
BOOL esc_ResetRestoreRecord(PDEV* p) {
    const DWORD colorClass = ddd_GetNumber(p->dddMain, kColorClassTable, 1, 0);
    if (colorClass == kBadColorClass) {
        return FALSE;
    }
    RESTOREREC& r = p->restore;
    std::memset(&r, 0, sizeof r);
    r.version = job_GetSettingsVersion(&p->devmode, p->devData);
    r.duplexUnit = ddi_GetItemValue(p, FUNCID_OPTION_DUPLEX);
    r.colorDevice = colorClass == kColorClass;
    // The markers go in after the memset, which would otherwise wipe them.
    for (WORD& o : r.overrides) {
        o = RESTORE_NONE;
    }
    r.colorModeValue = RESTORE_NONE;
    return TRUE;
}
