// A printer graphics library for the printer DC tests: it hooks the drawing
// functions, writes one line for each call GDI makes (with the points of
// its path, the target and source of a transfer, the source's format and
// colour table, the font of a line of text) and answers as a test scripts
// it; quiet, it only answers (a benchmark's declining driver). Its device is a page of
// fixed size, resolution and margins that the tests know.
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "win32.h"

namespace {

std::string g_log;
std::map<std::string, std::deque<ULONG>> g_answers;
// Quiet (a benchmark's driver): every call still answered and every path
// read through, but nothing written down.
bool g_quiet = false;

// One PDEV: ResetDC makes a second one before the first goes, so each
// keeps its own device, palette and surface.
struct Pdev {
    HDEV hdev = nullptr;
    HPALETTE palette = nullptr;
    HSURF surface = nullptr;
};

Pdev* Of(DHPDEV d) {
    return reinterpret_cast<Pdev*>(d);
}

void Line(const std::string& s) {
    if (g_quiet) {
        return;
    }
    g_log += s;
    g_log += '\n';
}

// The next scripted answer of a call, TRUE when none is left.
BOOL Answer(const char* call) {
    auto& q = g_answers[call];
    if (q.empty()) {
        return TRUE;
    }
    const ULONG a = q.front();
    q.pop_front();
    return BOOL(a);
}

// A document step's scripted answer; declining it, the driver names its
// reason as a driver does (ERROR_DISK_FULL, which GDI never sets itself).
BOOL Step(const char* call) {
    const BOOL ok = Answer(call);
    if (!ok) {
        SetLastError(ERROR_DISK_FULL);
    }
    return ok;
}

std::string Num(long long v) {
    return std::to_string(v);
}

// " fl=<flags>:(x,y)..." for each record of a path, points in 28.4.
std::string Points(PATHOBJ* path) {
    std::string s;
    PATHOBJ_vEnumStart(path);
    PATHDATA pd{};
    BOOL more;
    do {
        more = PATHOBJ_bEnum(path, &pd);
        if (g_quiet) {
            continue;
        }
        // Appended piece by piece: "text" + string trips GCC 12's false
        // -Wrestrict in an optimised build (GCC bug 105329).
        s += " ";
        s += Num(pd.flags & (PD_BEZIERS | PD_CLOSEFIGURE));
        s += ":";
        for (ULONG i = 0; i < pd.count; ++i) {
            s += "(";
            s += Num(pd.pptfx[i].x);
            s += ",";
            s += Num(pd.pptfx[i].y);
            s += ")";
        }
    } while (more);
    return s;
}

std::string Rect(const RECTL* r) {
    return r == nullptr ? "-" : Num(r->left) + "," + Num(r->top) + "," + Num(r->right) + "," + Num(r->bottom);
}

// A source surface: its format and size, and the table of its translation.
std::string Source(SURFOBJ* so, XLATEOBJ* xlo) {
    if (so == nullptr) {
        return " src=-";
    }
    std::string s = " src=" + Num(so->iBitmapFormat) + ":" + Num(so->sizlBitmap.cx) + "x" +
                    Num(so->sizlBitmap.cy);
    if (xlo != nullptr && (xlo->flXlate & XO_TABLE) != 0) {
        s += " table=";
        for (ULONG i = 0; i < xlo->cEntries; ++i) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "%s%06lx", i ? "," : "", static_cast<unsigned long>(xlo->pulXlate[i]));
            s += hex;
        }
    }
    return s;
}

DHPDEV WINAPI RecEnablePdev(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* caps, ULONG cjDevInfo,
                         DEVINFO* devInfo, HDEV, LPWSTR, HANDLE) {
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) {
        return nullptr;
    }
    Line("EnablePDEV");
    if (!Step("EnablePDEV")) {
        return nullptr;
    }
    GDIINFO gi{};
    gi.ulVersion = 0x5000;
    gi.ulTechnology = DT_RASPRINTER;
    gi.ulHorzSize = 190; // millimetres of the printable area
    gi.ulVertSize = 277;
    gi.ulHorzRes = 1496; // 200 dots an inch
    gi.ulVertRes = 2181;
    gi.cBitsPixel = 24;
    gi.cPlanes = 1;
    gi.ulNumColors = 16;
    gi.flRaster = 0x7E99;
    gi.ulLogPixelsX = 200;
    gi.ulLogPixelsY = 200;
    gi.ulAspectX = 200;
    gi.ulAspectY = 200;
    gi.ulAspectXY = 283;
    gi.ptlPhysOffset = POINTL{79, 72};
    gi.szlPhysSize = SIZEL{1654, 2339};
    std::memcpy(caps, &gi, sizeof gi);
    auto* pdev = new Pdev;
    *devInfo = DEVINFO{};
    pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    devInfo->hpalDefault = pdev->palette;
    return reinterpret_cast<DHPDEV>(pdev);
}

void WINAPI RecCompletePdev(DHPDEV d, HDEV hdev) {
    Of(d)->hdev = hdev;
}

BOOL WINAPI RecResetPdev(DHPDEV, DHPDEV) {
    Line("ResetPDEV");
    return Step("ResetPDEV");
}

void WINAPI RecDisablePdev(DHPDEV d) {
    if (Of(d)->palette != nullptr) {
        EngDeletePalette(Of(d)->palette);
    }
    delete Of(d);
}

HSURF WINAPI RecEnableSurface(DHPDEV d) {
    Pdev* pdev = Of(d);
    Line("EnableSurface");
    if (!Step("EnableSurface")) {
        return nullptr;
    }
    pdev->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), SIZEL{1496, 2181}, BMF_24BPP);
    const FLONG hooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_STROKEPATH | HOOK_FILLPATH |
                        HOOK_STROKEANDFILLPATH | HOOK_STRETCHBLTROP;
    if (pdev->surface != nullptr && !EngAssociateSurface(pdev->surface, pdev->hdev, hooks)) {
        EngDeleteSurface(pdev->surface);
        pdev->surface = nullptr;
    }
    return pdev->surface;
}

void WINAPI RecDisableSurface(DHPDEV d) {
    if (Of(d)->surface != nullptr) {
        EngDeleteSurface(Of(d)->surface);
        Of(d)->surface = nullptr;
    }
}

BOOL WINAPI RecStartDoc(SURFOBJ*, LPWSTR, DWORD) {
    Line("StartDoc");
    return Step("StartDoc");
}
BOOL WINAPI RecStartPage(SURFOBJ*) {
    Line("StartPage");
    return Step("StartPage");
}
BOOL WINAPI RecSendPage(SURFOBJ*) {
    Line("SendPage");
    return Step("SendPage");
}
BOOL WINAPI RecEndDoc(SURFOBJ*, FLONG flags) {
    Line((flags & ED_ABORTDOC) != 0 ? "EndDoc abort" : "EndDoc");
    return Step("EndDoc");
}

BOOL WINAPI RecStrokePath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS* line,
                       MIX) {
    std::string style;
    if (line != nullptr && (line->fl & LA_STYLED) && line->pstyle != nullptr) {
        style = " style=";
        for (ULONG i = 0; i < line->cstyle; ++i) {
            style += i ? "," : "";
            style += Num(line->pstyle[i].l);
        }
    }
    Line("StrokePath w=" + Num(line != nullptr && (line->fl & LA_GEOMETRIC) ? long(line->elWidth.e) : 0) +
         style + Points(path));
    return Answer("StrokePath");
}
BOOL WINAPI RecFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX mix, FLONG options) {
    Line("FillPath mix=" + Num(mix) + " mode=" + Num(options) + Points(path));
    return Answer("FillPath");
}
BOOL WINAPI RecStrokeAndFillPath(SURFOBJ*, PATHOBJ* path, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                              POINTL*, MIX, FLONG) {
    Line("StrokeAndFillPath" + Points(path));
    return Answer("StrokeAndFillPath");
}
// A pattern brush realised: its rows (a byte a row of a 1-bit pattern,
// else the pattern's size) and its translation.
BOOL WINAPI RecRealizeBrush(BRUSHOBJ* brush, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlo, ULONG hatch) {
    std::string s = "RealizeBrush hatch=" + Num(hatch);
    if (pattern != nullptr && pattern->iBitmapFormat == BMF_1BPP) {
        s += " rows=";
        for (LONG y = 0; y < pattern->sizlBitmap.cy; ++y) {
            const BYTE* row = static_cast<const BYTE*>(pattern->pvScan0) + y * pattern->lDelta;
            s += y ? "," : "";
            s += Num(row[0]);
        }
    }
    Line(s + Source(pattern, xlo));
    return BRUSHOBJ_pvAllocRbrush(brush, 4) != nullptr;
}

BOOL WINAPI RecBitBlt(SURFOBJ*, SURFOBJ* src, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlo, RECTL* target,
                   POINTL* from, POINTL*, BRUSHOBJ* brush, POINTL*, ROP4 rop4) {
    if (brush != nullptr && brush->iSolidColor == 0xFFFFFFFFu) {
        BRUSHOBJ_pvGetRbrush(brush); // realised, as a driver painting it would
    }
    std::string region;
    if (clip != nullptr && clip->iDComplexity == DC_COMPLEX) {
        // The region's outlines, each figure's points (28.4).
        PATHOBJ* outline = CLIPOBJ_ppoGetPath(clip);
        if (outline != nullptr) {
            region = " region=" + Points(outline);
            EngDeletePath(outline);
        }
    }
    Line("BitBlt rop=" + Num(rop4) + " at=" + Rect(target) +
         (from != nullptr ? " from=" + Num(from->x) + "," + Num(from->y) : "") + Source(src, xlo) +
         " clip=" + Num(clip != nullptr ? clip->iDComplexity : -1) + region);
    return Answer("BitBlt");
}
BOOL WINAPI RecStretchBlt(SURFOBJ*, SURFOBJ* src, SURFOBJ*, CLIPOBJ*, XLATEOBJ* xlo, COLORADJUSTMENT*, POINTL*,
                       RECTL* target, RECTL* from, POINTL*, ULONG) {
    Line("StretchBlt at=" + Rect(target) + " from=" + Rect(from) + Source(src, xlo));
    return Answer("StretchBlt");
}
BOOL WINAPI RecStretchBltRop(SURFOBJ*, SURFOBJ* src, SURFOBJ*, CLIPOBJ*, XLATEOBJ* xlo, COLORADJUSTMENT*,
                          POINTL*, RECTL* target, RECTL* from, POINTL*, ULONG, BRUSHOBJ*, ROP4 rop4) {
    Line("StretchBltROP rop=" + Num(rop4) + " at=" + Rect(target) + " from=" + Rect(from) + Source(src, xlo));
    return Answer("StretchBltROP");
}

// A line of text: its characters and the font GDI realised for it, as a
// driver reads it: the face's family and weight, and its pixels per em
// down (the font's transform times its units per em).
BOOL WINAPI RecTextOut(SURFOBJ*, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL*, RECTL*, BRUSHOBJ*,
                       BRUSHOBJ*, POINTL*, MIX) {
    std::string s = "TextOut count=" + Num(string != nullptr ? string->cGlyphs : 0);
    const IFIMETRICS* ifi = font != nullptr ? FONTOBJ_pifi(font) : nullptr;
    XFORML xf{};
    XFORMOBJ* xo = font != nullptr ? FONTOBJ_pxoGetXform(font) : nullptr;
    if (ifi != nullptr && xo != nullptr && XFORMOBJ_iGetXform(xo, &xf) != DDI_ERROR) {
        const auto* name = reinterpret_cast<const char16_t*>(reinterpret_cast<const BYTE*>(ifi) +
                                                             ifi->dpwszFamilyName);
        std::string family;
        for (; *name != 0; ++name) {
            family += char(*name < 0x80 ? *name : '?');
        }
        char em[32];
        std::snprintf(em, sizeof em, "%.2f", double(xf.eM22 < 0 ? -xf.eM22 : xf.eM22) * ifi->fwdUnitsPerEm);
        s += " family=" + family + " weight=" + Num(ifi->usWinWeight) + " em=" + em +
             " uniq=" + Num(font->iUniq);
    }
    if (clip != nullptr && clip->iDComplexity != DC_TRIVIAL) {
        s += " clip=" + Rect(&clip->rclBounds);
    }
    Line(s);
    return Answer("TextOut");
}

template <class F> DRVFN Fn(ULONG index, F f) {
    return DRVFN{index, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f))};
}

} // namespace

VAST_EXPORT BOOL WINAPI DrvEnableDriver(ULONG, ULONG cj, DRVENABLEDATA* data) {
    static DRVFN fns[] = {
        Fn(INDEX_DrvEnablePDEV, RecEnablePdev),       Fn(INDEX_DrvCompletePDEV, RecCompletePdev),
        Fn(INDEX_DrvDisablePDEV, RecDisablePdev),     Fn(INDEX_DrvResetPDEV, RecResetPdev),
        Fn(INDEX_DrvEnableSurface, RecEnableSurface),
        Fn(INDEX_DrvDisableSurface, RecDisableSurface), Fn(INDEX_DrvStartDoc, RecStartDoc),
        Fn(INDEX_DrvStartPage, RecStartPage),         Fn(INDEX_DrvSendPage, RecSendPage),
        Fn(INDEX_DrvEndDoc, RecEndDoc),               Fn(INDEX_DrvStrokePath, RecStrokePath),
        Fn(INDEX_DrvFillPath, RecFillPath),           Fn(INDEX_DrvStrokeAndFillPath, RecStrokeAndFillPath),
        Fn(INDEX_DrvBitBlt, RecBitBlt),               Fn(INDEX_DrvStretchBlt, RecStretchBlt),
        Fn(INDEX_DrvStretchBltROP, RecStretchBltRop), Fn(INDEX_DrvRealizeBrush, RecRealizeBrush),
        Fn(INDEX_DrvTextOut, RecTextOut),
    };
    if (cj < sizeof(DRVENABLEDATA)) {
        return FALSE;
    }
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
    data->c = ULONG(sizeof fns / sizeof fns[0]);
    data->pdrvfn = fns;
    return TRUE;
}

VAST_EXPORT void WINAPI DrvDisableDriver() {}

// The calls since the last clear, one a line.
VAST_EXPORT const char* GdiRec_Log() {
    return g_log.c_str();
}
VAST_EXPORT void GdiRec_Clear() {
    g_log.clear();
    g_answers.clear();
}
// Quiet or not (see g_quiet).
VAST_EXPORT void GdiRec_Quiet(BOOL quiet) {
    g_quiet = quiet != FALSE;
}
// The next answers of a call ("StrokePath", "BitBlt", ...), in order.
VAST_EXPORT void GdiRec_Answer(const char* call, ULONG answer) {
    g_answers[call].push_back(answer);
}
