// GDI's own side of the device driver interface, for the programs that play
// GDI (tools/gdihost, tests): devices, and what a driver did with the
// surfaces, palettes and engine memory it got from the Eng* services
// (win32/winddi.h). Product code never calls these.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "win32/winddi.h"

namespace vast::gdi {

// A device as GDI keeps one per device context: the handle it passes to
// DrvEnablePDEV and DrvCompletePDEV. Null when the handle table is full.
VAST_API HDEV CreateDevice();
// FALSE with ERROR_INVALID_HANDLE for a bad device.
VAST_API BOOL DeleteDevice(HDEV hdev);
// Records the PDEV the driver answered for the device; a surface associated
// with the device gets it as its dhpdev (also one associated earlier).
VAST_API BOOL SetDevicePdev(HDEV hdev, DHPDEV dhpdev);
// Records the spooler's printer handle the device prints through (the one
// GDI hands DrvEnablePDEV): EngCheckAbort asks the spooler whether that
// handle's document is being cancelled.
VAST_API BOOL SetDevicePrinter(HDEV hdev, HANDLE printer);

// What a surface holds.
struct SurfaceState {
    DHSURF dhsurf;
    DHPDEV dhpdev;
    HDEV hdev; // null until associated
    SIZEL size;
    ULONG format;
    USHORT type;
    FLONG hooks;
    unsigned locks; // EngLockSurface calls not yet unlocked
};
// FALSE with ERROR_INVALID_HANDLE for a bad surface.
VAST_API BOOL GetSurfaceState(HSURF hsurf, SurfaceState* state);
// The palette's mode (PAL_*); 0 for a bad handle.
VAST_API ULONG GetPaletteMode(HPALETTE hpal);

// Live objects, for leak checks.
VAST_API size_t OpenSurfaceCount();
VAST_API size_t OpenPaletteCount();
VAST_API size_t OpenDeviceCount();
VAST_API size_t EngMemoryBlockCount();

// --- Drawing objects as GDI hands them to a driver's drawing calls. Each
// lives until its Delete call; the Open*Count functions serve leak checks.

// One sub-path: its points (the first is where it begins) and PD_BEZIERS
// and PD_CLOSEFIGURE as needed; the enumeration adds PD_BEGINSUBPATH and
// PD_ENDSUBPATH.
struct SubPath {
    FLONG flags;
    std::vector<POINTFIX> points;
    // The record goes on with the figure before it (no start point of its
    // own, no PD_BEGINSUBPATH); that one then has no PD_ENDSUBPATH.
    bool continues = false;
};
// A path; pointsPerRecord (0: no limit) splits longer sub-paths into
// several records the way GDI hands long paths (Bezier records keep whole
// curves).
VAST_API PATHOBJ* NewPath(const std::vector<SubPath>& subPaths, FLONG fl = 0,
                          ULONG pointsPerRecord = 0);
VAST_API void SetPathPointsPerRecord(PATHOBJ* path, ULONG pointsPerRecord);
VAST_API size_t OpenPathCount();
// A clip of complexity DC_TRIVIAL, DC_RECT or DC_COMPLEX (the region's
// sub-paths) with its bounds.
VAST_API CLIPOBJ* NewClip(BYTE complexity, RECTL bounds, const std::vector<SubPath>& region = {});
VAST_API void DeleteClip(CLIPOBJ* clip);

typedef BOOL(WINAPI* PFN_DrvRealizeBrush)(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG);
VAST_API BRUSHOBJ* NewSolidBrush(ULONG colour);
// A hatch (hatch below HS_DDI_MAX) or pattern brush, realised through the
// driver's function on first use.
VAST_API BRUSHOBJ* NewPatternBrush(PFN_DrvRealizeBrush realize, SURFOBJ* target, SURFOBJ* pattern,
                                   XLATEOBJ* xlate, ULONG hatch);
VAST_API void DeleteBrush(BRUSHOBJ* brush);
// How often the driver was asked to realise the brush.
VAST_API int RealizeCount(BRUSHOBJ* brush);

// A colour translation through a table (XO_TABLE), or trivial when empty.
VAST_API XLATEOBJ* NewXlate(const std::vector<ULONG>& table);
// A translation by rule, as GDI makes for 16-, 24- and 32-bit sources
// (sourceType PAL_*): every colour goes through the map.
VAST_API XLATEOBJ* NewXlateMap(std::function<ULONG(ULONG)> map, USHORT sourceType = PAL_BGR);
VAST_API void DeleteXlate(XLATEOBJ* xlate);
VAST_API XFORMOBJ* NewXform(const XFORML& matrix);
VAST_API void DeleteXform(XFORMOBJ* xform);

// A bitmap surface (a brush pattern) of a BMF_* format with rows padded
// to 4 bytes, bottom-up unless topDown; its bits are zeroed.
VAST_API SURFOBJ* NewBitmap(SIZEL size, ULONG format, bool topDown);
VAST_API void DeleteBitmap(SURFOBJ* bitmap);
// Row y (0 = the top row) of a bitmap.
VAST_API BYTE* BitmapRow(SURFOBJ* bitmap, LONG y);

// The transfers and erases GDI was asked to draw on a device surface
// (which it cannot do), in order.
struct BltRequest {
    std::string function; // "EngBitBlt", "EngStretchBltROP", "EngCopyBits", "EngEraseSurface"
    ROP4 rop4;            // 0xCCCC for EngCopyBits, 0 for EngEraseSurface
    RECTL destination;
};
VAST_API std::vector<BltRequest> BltRequests();
VAST_API void ClearBltRequests();

} // namespace vast::gdi

namespace vast::gdi {

// --- Fonts and strings as GDI hands them to DrvTextOut. Glyphs come from
// FreeType reading a real font file; the glyph handles are the font's
// glyph indices.

struct FontRequest {
    std::string file;   // a font file; empty: `family` found by fontconfig
    std::string family; // fontconfig family name (UTF-8)
    // Notional units (y down) to device pixels; the size and any turn.
    XFORML xform{1, 0, 0, 1, 0, 0};
    FLONG type = FO_TYPE_TRUETYPE; // with FO_SIM_BOLD / FO_SIM_ITALIC
    ULONG uniq = 1;
    // Names the font's IFIMETRICS reports; empty: the font's own.
    std::u16string familyName;
    std::u16string faceName;
};
// The font file fontconfig picks for a family name; empty when none.
VAST_API std::string FontFile(const std::string& family);
// The transform of a font of `points` at `dpi`: one em is points * dpi / 72
// pixels.
VAST_API XFORML FontScale(const std::string& file, double points, int dpi);
// Null when the font cannot be read.
VAST_API FONTOBJ* NewFont(const FontRequest& request);
VAST_API void DeleteFont(FONTOBJ* font);
VAST_API size_t OpenFontCount();
// Font files stay open for the next font of the same file (a face each,
// FreeType's); these are the faces kept with no font using them, and the
// call that closes them (a later font opens its file again).
VAST_API size_t KeptFontFaceCount();
VAST_API void ForgetFontFaces();
// The glyph handle of a character (0: the font's missing glyph).
VAST_API HGLYPH GlyphHandle(FONTOBJ* font, WCHAR character);
// A glyph's advance in device pixels (x, y), rounded.
VAST_API POINTL GlyphAdvance(FONTOBJ* font, HGLYPH glyph);

struct StringRequest {
    std::u16string text;
    POINTL origin{0, 0}; // the first glyph's position
    // 0: proportional, each glyph placed at the sum of the advances before
    // it; else every glyph `charInc` pixels from the one before, along
    // `accel`'s direction.
    ULONG charInc = 0;
    FLONG accel = SO_HORIZONTAL;
    // 0: every position in pgp at once; else pgp is null and STROBJ_bEnum
    // hands batches of this many glyphs.
    ULONG batch = 0;
    bool withText = true; // pwszOrg set
    std::vector<POINTL> positions{}; // explicit positions, one per character
};
VAST_API STROBJ* NewString(FONTOBJ* font, const StringRequest& request);
VAST_API void DeleteString(STROBJ* string);

// --- Shapes as GDI hands them to a driver, in device pixels (the printer
// DC's drawing calls and tools/gdihost make them alike).

// A point as GDI's 28.4 fixed point.
VAST_API POINTFIX FixPoint(double x, double y);
// A closed rectangle starting with its top edge (Rectangle).
VAST_API std::vector<SubPath> RectangleOutline(double left, double top, double right,
                                               double bottom);
// An ellipse in its bounds as four Bezier curves from its right end
// (Ellipse; the path's fl is PO_ELLIPSE).
VAST_API std::vector<SubPath> EllipseOutline(double left, double top, double right, double bottom);
// An ellipse in its bounds as a closed polygon of `points` corners (at
// least 3), as a region's outline comes from GDI.
VAST_API std::vector<SubPath> EllipsePolygon(double left, double top, double right, double bottom,
                                             unsigned points);
// The 8 x 8 bits GDI draws a standard hatch (HS_*) with, rows of 4 bytes,
// top first; a set bit is paper.
VAST_API std::vector<BYTE> HatchBits(ULONG style);

// --- DrvDocumentEvent calls of printer DCs (win32/printdc.h), in order.
struct DocumentEventRecord {
    HDC dc; // null for CREATEDCPRE and for a DC that failed to be made
    int event;
    ULONG inputSize;
    ULONG outputSize;
    int answer;
};
VAST_API std::vector<DocumentEventRecord> DocumentEvents();
VAST_API void ClearDocumentEvents();

// --- Private escapes (ExtEscape), for tests of what an interface library
// sends. Off until RecordEscapes(true); each record
// holds the bytes going in and, after the answer, the bytes coming out.
struct EscapeRecord {
    HDC dc;
    int escape;
    std::vector<BYTE> input;
    int outputSize;
    std::vector<BYTE> output; // outputSize bytes as the driver (or hook) left them
    int answer;
};
VAST_API void RecordEscapes(bool on);
VAST_API std::vector<EscapeRecord> Escapes();
VAST_API void ClearEscapes();
// A test's own answer to escapes on any DC: a hook that returns true
// answers in the driver's place with *answer (and what it wrote to the
// output), also on a memory DC, which then plays a printer page; false
// passes the escape on to a printer DC's driver (another DC answers 0).
// An empty function removes the hook.
using EscapeHook = std::function<bool(HDC dc, int escape, const BYTE* input, int inputSize,
                                      BYTE* output, int outputSize, int* answer)>;
VAST_API void SetEscapeHook(EscapeHook hook);

// What a printer DC holds of its driver (null and zero for another DC), for
// programs that check the driver's state.
struct PrinterDcState {
    HANDLE printer;
    HMODULE graphics;
    DHPDEV pdev;
    SURFOBJ* surface;
    DWORD jobId; // the open document's, else 0
};
VAST_API BOOL GetPrinterDcState(HDC hdc, PrinterDcState* state);
// The devmode a printer DC's PDEV is enabled with (the caller's, or what
// CREATEDCPRE or RESETDCPRE handed over), for programs that start from a
// DC's settings; empty for another DC.
VAST_API std::vector<BYTE> PrinterDcDevmode(HDC hdc);

} // namespace vast::gdi
