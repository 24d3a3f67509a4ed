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
#include "vast/gdi_driver.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "win32/printdc.h"
#include "win32/winddi.h"

namespace vast::platform {

typedef int(WINAPI* PFN_DocumentEvent)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);

struct PrinterDevice {
    std::u16string name;
    HANDLE printer = nullptr;
    HMODULE graphics = nullptr;
    HMODULE config = nullptr;
    PFN_DocumentEvent documentEvent = nullptr;
    std::vector<BYTE> devmode;
    // The graphics library's driver, its PDEV, surface and document.
    vast::gdi::DriverSession session;
    // The driver's hooked functions.
    const vast::gdi::DriverEntries& Drv() const { return session.Entries(); }
    SURFOBJ* Surface() const { return session.SurfaceObject(); }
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
// A pattern brush's pixels as plain colours (0x00bbggrr), the top row
// first.
struct BltSource {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<COLORREF> pixels;
};
// The pixels a blt copies to a printer, as Windows hands them to a driver:
// the source rectangle in the source's own format (rows top first, padded
// to 4 bytes) and, for 8 bits or fewer, the colour of each value (a
// monochrome bitmap paints its 0 bits in the DC's text colour and its 1
// bits in its background colour).
struct BltImage {
    int32_t width = 0;
    int32_t height = 0;
    PixelFormat format;
    std::vector<COLORREF> colours;
    std::vector<uint8_t> bits;
    size_t stride = 0;
};
// The rectangle of a view (inside it) as a blt's image; `text` and `back`
// colour a monochrome bitmap.
BltImage ImageOf(const Surface& view, int64_t x0, int64_t y0, int32_t width, int32_t height,
                 COLORREF text, COLORREF back);
// A transfer to `target` (device pixels; a right edge left of the left one
// mirrors the picture, a bottom above the top flips it) under a raster
// operation: without a source the brush alone (DrvBitBlt, as PatBlt); with
// one of the target's size DrvBitBlt; stretched DrvStretchBlt for SRCCOPY
// and DrvStretchBltROP for the others. The source goes as a bitmap of its
// own format (BMF_1BPP .. BMF_32BPP) with a colour table for 8 bits or
// fewer, the DC's brush (or `brush`, when given) where the operation
// wants it.
BOOL PrinterTransfer(HDC hdc, PrinterDevice& p, RECTL target, const BltImage* source, DWORD rop,
                     HBRUSH brush = nullptr);

} // namespace vast::platform
