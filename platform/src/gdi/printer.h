// Printer device contexts (win32/printdc.h): the printer, its two libraries
// and the driver's PDEV and surface a DC holds. Shared by the life cycle
// (printer.cpp) and the drawing calls (printer_draw.cpp). The driver and the
// interface library are called without GdiLock held: they call back into
// GDI (ExtEscape from a document event, Eng* services from the driver).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gdi_internal.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "win32/printdc.h"
#include "win32/winddi.h"

namespace vast::platform {

typedef BOOL(WINAPI* PFN_FillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL(WINAPI* PFN_StrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                                     LINEATTRS*, MIX);
typedef BOOL(WINAPI* PFN_StrokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*,
                                            LINEATTRS*, BRUSHOBJ*, POINTL*, MIX, FLONG);
typedef BOOL(WINAPI* PFN_BitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                                 POINTL*, BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL(WINAPI* PFN_StretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                     COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL(WINAPI* PFN_StretchBltROP)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                        COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG,
                                        BRUSHOBJ*, ROP4);
typedef BOOL(WINAPI* PFN_TextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                                  BRUSHOBJ*, POINTL*, MIX);
typedef ULONG(WINAPI* PFN_Escape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);

// The graphics library's DDI: the exported entry points and the hooked
// functions of the table DrvEnableDriver hands over.
struct DriverEntries {
    BOOL(WINAPI* enableDriver)(ULONG, ULONG, DRVENABLEDATA*) = nullptr;
    void(WINAPI* disableDriver)() = nullptr;
    DHPDEV(WINAPI* enablePdev)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*,
                               HDEV, LPWSTR, HANDLE) = nullptr;
    void(WINAPI* completePdev)(DHPDEV, HDEV) = nullptr;
    BOOL(WINAPI* resetPdev)(DHPDEV, DHPDEV) = nullptr;
    void(WINAPI* disablePdev)(DHPDEV) = nullptr;
    HSURF(WINAPI* enableSurface)(DHPDEV) = nullptr;
    void(WINAPI* disableSurface)(DHPDEV) = nullptr;
    BOOL(WINAPI* startDoc)(SURFOBJ*, LPWSTR, DWORD) = nullptr;
    BOOL(WINAPI* startPage)(SURFOBJ*) = nullptr;
    BOOL(WINAPI* sendPage)(SURFOBJ*) = nullptr;
    BOOL(WINAPI* endDoc)(SURFOBJ*, FLONG) = nullptr;
    PFN_Escape escape = nullptr;
    vast::gdi::PFN_DrvRealizeBrush realizeBrush = nullptr;
    PFN_FillPath fillPath = nullptr;
    PFN_StrokePath strokePath = nullptr;
    PFN_StrokeAndFillPath strokeAndFillPath = nullptr;
    PFN_BitBlt bitBlt = nullptr;
    PFN_StretchBlt stretchBlt = nullptr;
    PFN_StretchBltROP stretchBltRop = nullptr;
    PFN_TextOut textOut = nullptr;
};

typedef int(WINAPI* PFN_DocumentEvent)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

struct PrinterDevice {
    std::u16string name;
    HANDLE printer = nullptr;
    HMODULE graphics = nullptr;
    HMODULE config = nullptr;
    PFN_DocumentEvent documentEvent = nullptr;
    DriverEntries drv;
    DRVENABLEDATA enableData{};
    bool enabled = false; // DrvEnableDriver answered TRUE
    std::vector<BYTE> devmode;
    HDEV hdev = nullptr;
    DHPDEV pdev = nullptr;
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    HSURF surface = nullptr;
    SURFOBJ* so = nullptr;
    DWORD jobId = 0;
    bool docOpen = false;
    bool pageOpen = false;
};

// The printer of a DC; null (ERROR_INVALID_HANDLE for no DC at all) for
// another DC.
std::shared_ptr<PrinterDevice> PrinterOf(HDC hdc);
// Undoes a printer DC (DeleteDC): a document still open is aborted, then
// DELETEDC, the driver disabled, the libraries unloaded, the printer closed.
void ClosePrinterDevice(HDC hdc, PrinterDevice& p);

// --- Drawing on a printer DC (printer_draw.cpp): the DC's state (pen,
// brush, font, colours, clip) turned into the DDI's objects. Each answers
// the call's result.
// A shape filled with the brush (`fill`) and outlined with the pen
// (`stroke`), each when the DC has one.
BOOL PrinterShape(HDC hdc, PrinterDevice& p, const std::vector<vast::gdi::SubPath>& outline,
                  FLONG fl, bool fill, bool stroke = true);
BOOL PrinterTextOut(HDC hdc, PrinterDevice& p, int x, int y, const std::u16string& text,
                    const INT* dx);
// The pixels a blt copies to a printer: plain colours (0x00bbggrr), the
// top row first.
struct BltSource {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<COLORREF> pixels;
};
// A transfer to `target` (device pixels; a right edge left of the left one
// mirrors the picture, a bottom above the top flips it) under a raster
// operation: without a source the brush alone (DrvBitBlt, as PatBlt); with
// one of the target's size DrvBitBlt; stretched DrvStretchBlt for SRCCOPY
// and DrvStretchBltROP for the others. The source goes as a 24-bit
// surface of its pixels, the DC's brush where the operation wants it.
BOOL PrinterTransfer(HDC hdc, PrinterDevice& p, RECTL target, const BltSource* source, DWORD rop);

} // namespace vast::platform
