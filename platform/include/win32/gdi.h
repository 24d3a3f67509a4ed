// GDI device contexts and objects: display and memory device contexts, the
// state a context keeps (colours, background, mix mode, text alignment,
// clip, layout, the selected objects, saved states), and the objects it
// selects: fonts (win32/font.h), bitmaps (win32/dib.h), brushes, pens,
// palettes and regions. Drawing is win32/draw.h, text win32/drawtext.h,
// icons win32/icon.h.
//
// Device contexts and GDI objects are entries of the handle table, so a
// handle fits a 32-bit field. The display is 32 bits a pixel; its logical
// resolution is 96 dots an inch unless a test sets 120 or 144
// (vast/platform_testing_gdi.h). Only memory contexts hold pixels: drawing
// on the display's context succeeds and leaves nothing to see. Coordinates
// are device pixels whatever the mapping mode (the mode is only kept).
#pragma once

#include "win32/base.h"
#include "win32/devmode.h"

struct _devicemodeA; // the ANSI devmode; only its name is used here

typedef HANDLE HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HRGN;
VAST_DECLARE_HANDLE(HPALETTE); // also the driver interface's palettes (win32/winddi.h)
typedef DWORD COLORREF;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID  0xFFFFFFFFu
#define GDI_ERROR    0xFFFFFFFFu

// Palette-relative colours. PALETTEINDEX names an entry of the logical
// palette selected into the context (an index past its end, entry 0).
// PALETTERGB, on a bitmap of 8 bits or fewer, takes the entry of that
// palette nearest to the colour; on other bitmaps it is the plain colour.
#define PALETTEINDEX(i)     ((COLORREF)(0x01000000u | (DWORD)(WORD)(i)))
#define PALETTERGB(r, g, b) (0x02000000u | RGB(r, g, b))

// Mapping modes.
#define MM_TEXT        1
#define MM_LOMETRIC    2
#define MM_HIMETRIC    3
#define MM_LOENGLISH   4
#define MM_HIENGLISH   5
#define MM_TWIPS       6
#define MM_ISOTROPIC   7
#define MM_ANISOTROPIC 8

// A device context holds one object of each kind: font, bitmap (memory
// contexts only), brush, pen and palette; selecting one replaces the one of
// its kind and answers it. A fresh context holds stock objects: the stock
// font, the white brush, the black pen, the default palette and, in a memory
// context, the stock 1x1 monochrome bitmap. Deleting a stock object
// succeeds and does nothing.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// Stock objects. Every font index answers the same stock font; index 9 and
// those past 19 answer null.
#define WHITE_BRUSH         0
#define LTGRAY_BRUSH        1
#define GRAY_BRUSH          2
#define DKGRAY_BRUSH        3
#define BLACK_BRUSH         4
#define NULL_BRUSH          5
#define HOLLOW_BRUSH        NULL_BRUSH
#define WHITE_PEN           6
#define BLACK_PEN           7
#define NULL_PEN            8
#define OEM_FIXED_FONT      10
#define ANSI_FIXED_FONT     11
#define ANSI_VAR_FONT       12
#define SYSTEM_FONT         13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE     15
#define SYSTEM_FIXED_FONT   16
#define DEFAULT_GUI_FONT    17
#define DC_BRUSH            18
#define DC_PEN              19

VAST_EXPORT HGDIOBJ WINAPI GetStockObject(int index);

// Only the display ("DISPLAY" as driver, or driver and device both null with
// a "DISPLAY" device) can be opened; any other driver fails with
// ERROR_INVALID_PARAMETER.
VAST_EXPORT HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR port,
                                 const struct _devicemodeA* devmode);
// A display device context for a window (the desktop's, or any): the
// same as CreateDCA("DISPLAY"); ReleaseDC deletes it (1, or 0).
VAST_EXPORT HDC WINAPI GetDC(HWND hwnd);
VAST_EXPORT int WINAPI ReleaseDC(HWND hwnd, HDC hdc);
// A memory device context; a null hdc means compatible with the display.
// It answers the device capabilities of the context it is compatible with.
VAST_EXPORT HDC WINAPI CreateCompatibleDC(HDC hdc);
// The previous mapping mode, or 0 for a bad device context or mode.
VAST_EXPORT int WINAPI SetMapMode(HDC hdc, int mode);
VAST_EXPORT int WINAPI GetMapMode(HDC hdc);
// Selects a GDI object into the device context and returns the one of its
// kind it replaces; null for a bad device context or object, for a palette
// (SelectPalette selects those), and for a bitmap on a context that is not a
// memory context or that another context holds. A region becomes the clip
// (as SelectClipRgn) and the answer is the clip's kind.
VAST_EXPORT HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
// Deletes a GDI object. FALSE for a handle that is not a GDI object and for
// an object still selected into a device context (or into a state SaveDC
// keeps).
VAST_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ object);
// Deletes a device context; the objects selected into it are released (not
// deleted).
VAST_EXPORT BOOL WINAPI DeleteDC(HDC hdc);

#define OBJ_PEN     1
#define OBJ_BRUSH   2
#define OBJ_DC      3
#define OBJ_PAL     5
#define OBJ_FONT    6
#define OBJ_BITMAP  7
#define OBJ_REGION  8
#define OBJ_MEMDC   10

// The OBJ_* kind of a GDI object or device context; 0 for anything else.
VAST_EXPORT DWORD WINAPI GetObjectType(HGDIOBJ h);
// The object of a kind selected into a device context (OBJ_FONT,
// OBJ_BITMAP, OBJ_BRUSH, OBJ_PEN, OBJ_PAL); null for another kind.
VAST_EXPORT HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type);
// The description of a GDI object into `pv` when `c` is large enough; the
// bytes written or, with a null `pv`, the bytes it needs; 0 on failure. A
// font gives its LOGFONTW, a bitmap its BITMAP (a DIB section its
// DIBSECTION when `c` holds one; win32/dib.h), a pen its LOGPEN, a brush its
// LOGBRUSH, a palette its number of entries (a WORD).
VAST_EXPORT int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);

// --- Device context state -------------------------------------------------------------

#define TRANSPARENT 1
#define OPAQUE      2

// Mix modes of pens and brush fills (SetROP2): bit (2 * pen + destination)
// of (mode - 1) gives each result bit.
#define R2_BLACK       1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN  3
#define R2_NOTCOPYPEN  4
#define R2_MASKPENNOT  5
#define R2_NOT         6
#define R2_XORPEN      7
#define R2_NOTMASKPEN  8
#define R2_MASKPEN     9
#define R2_NOTXORPEN   10
#define R2_NOP         11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN     13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN    15
#define R2_WHITE       16

// Text alignment: the reference point of TextOutW is the left, right or
// centre of the text and its top, bottom or baseline. TA_UPDATECP is kept
// but moves nothing; TA_RTLREADING lays the text out right to left.
#define TA_NOUPDATECP  0
#define TA_UPDATECP    1
#define TA_LEFT        0
#define TA_RIGHT       2
#define TA_CENTER      6
#define TA_TOP         0
#define TA_BOTTOM      8
#define TA_BASELINE    24
#define TA_RTLREADING  256

// Layout: LAYOUT_RTL mirrors the context, x running leftwards from its
// right edge (the bitmap's width, or the display's); bitmaps and icons
// drawn into it are mirrored too unless LAYOUT_BITMAPORIENTATIONPRESERVED
// is set. Text keeps its glyphs: only its place is mirrored.
#define LAYOUT_RTL                        0x00000001u
#define LAYOUT_BITMAPORIENTATIONPRESERVED 0x00000008u

// Each setter answers the previous value: CLR_INVALID, 0 or GDI_ERROR for a
// bad context or value.
VAST_EXPORT COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
VAST_EXPORT COLORREF WINAPI GetTextColor(HDC hdc);
VAST_EXPORT COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color); // white in a fresh context
VAST_EXPORT COLORREF WINAPI GetBkColor(HDC hdc);
VAST_EXPORT int WINAPI SetBkMode(HDC hdc, int mode); // OPAQUE in a fresh context
VAST_EXPORT int WINAPI GetBkMode(HDC hdc);
VAST_EXPORT int WINAPI SetROP2(HDC hdc, int rop2); // R2_COPYPEN in a fresh context
VAST_EXPORT int WINAPI GetROP2(HDC hdc);
VAST_EXPORT UINT WINAPI SetTextAlign(HDC hdc, UINT align);
VAST_EXPORT UINT WINAPI GetTextAlign(HDC hdc);
VAST_EXPORT DWORD WINAPI SetLayout(HDC hdc, DWORD layout);
VAST_EXPORT DWORD WINAPI GetLayout(HDC hdc);

// Saves the whole state (colours, modes, alignment, layout, clip and the
// selected objects) and answers its level from 1; 0 on failure. RestoreDC
// with a negative level goes that many states back, with a positive one to
// the state SaveDC answered that level for; the states saved after it are
// dropped. FALSE for a level that is not saved.
VAST_EXPORT int WINAPI SaveDC(HDC hdc);
VAST_EXPORT BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);

// Device capabilities (GetDeviceCaps indices).
#define DRIVERVERSION  0
#define TECHNOLOGY     2
#define HORZSIZE       4
#define VERTSIZE       6
#define HORZRES        8
#define VERTRES        10
#define BITSPIXEL      12
#define PLANES         14
#define NUMBRUSHES     16
#define NUMPENS        18
#define NUMFONTS       22
#define NUMCOLORS      24
#define CURVECAPS      28
#define LINECAPS       30
#define POLYGONALCAPS  32
#define TEXTCAPS       34
#define CLIPCAPS       36
#define RASTERCAPS     38
#define ASPECTX        40
#define ASPECTY        42
#define ASPECTXY       44
#define LOGPIXELSX     88
#define LOGPIXELSY     90
#define SIZEPALETTE    104
#define NUMRESERVED    106
#define COLORRES       108
#define PHYSICALWIDTH  110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define SCALINGFACTORX 114
#define SCALINGFACTORY 115
#define VREFRESH       116
#define DESKTOPVERTRES 117
#define DESKTOPHORZRES 118

// TECHNOLOGY values.
#define DT_PLOTTER    0
#define DT_RASDISPLAY 1
#define DT_RASPRINTER 2

// RASTERCAPS bits.
#define RC_BITBLT     0x0001
#define RC_BITMAP64   0x0008
#define RC_DI_BITMAP  0x0080
#define RC_PALETTE    0x0100
#define RC_DIBTODEV   0x0200
#define RC_STRETCHBLT 0x0800
#define RC_STRETCHDIB 0x2000

// The display: 1024 x 768 pixels of 32 bits, DT_RASDISPLAY, no palette,
// LOGPIXELSX/Y the display's logical resolution; sizes in millimetres
// follow from it. Indices without a value answer 0.
VAST_EXPORT int WINAPI GetDeviceCaps(HDC hdc, int index);

// --- Brushes and pens ---------------------------------------------------------------

#define BS_SOLID   0
#define BS_NULL    1
#define BS_HOLLOW  BS_NULL
#define BS_HATCHED 2
#define BS_PATTERN 3
#define BS_DIBPATTERNPT 6

// Hatches of 8 x 8 pixels, anchored at the device origin: lines in the
// brush's colour on row 0 (horizontal) or column 0 (vertical) of each cell,
// or on its diagonals ('\' forward, '/' backward); the gaps take the
// background colour in OPAQUE mode and are left alone in TRANSPARENT mode.
#define HS_HORIZONTAL 0
#define HS_VERTICAL   1
#define HS_FDIAGONAL  2
#define HS_BDIAGONAL  3
#define HS_CROSS      4
#define HS_DIAGCROSS  5

typedef struct tagLOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch; // the hatch, or the pattern's bitmap
} LOGBRUSH, *PLOGBRUSH, *LPLOGBRUSH;

VAST_EXPORT HBRUSH WINAPI CreateSolidBrush(COLORREF color);
// Null (ERROR_INVALID_PARAMETER) for a hatch past HS_DIAGCROSS.
VAST_EXPORT HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
// A brush that tiles a copy of the bitmap from the device origin; the bitmap
// stays the caller's. A monochrome bitmap paints its 0 bits in the text
// colour and its 1 bits in the background colour of the context it fills.
VAST_EXPORT HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
// BS_SOLID, BS_NULL, BS_HATCHED, BS_PATTERN (lbHatch the bitmap) and
// BS_DIBPATTERNPT (lbHatch the packed DIB, lbColor its DIB_RGB_COLORS).
VAST_EXPORT HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
// A brush that tiles a copy of a packed DIB (its BITMAPINFO, colour table
// and bits one after the other) as CreatePatternBrush tiles a bitmap. Null
// (ERROR_INVALID_PARAMETER) for a header the DIB rules refuse or for
// DIB_PAL_COLORS, which needs a context.
VAST_EXPORT HBRUSH WINAPI CreateDIBPatternBrushPt(const void* lpPackedDIB, UINT iUsage);

#define PS_SOLID       0
#define PS_DASH        1
#define PS_DOT         2
#define PS_DASHDOT     3
#define PS_DASHDOTDOT  4
#define PS_NULL        5
#define PS_INSIDEFRAME 6

typedef struct tagLOGPEN {
    UINT lopnStyle;
    POINT lopnWidth; // x is the width; 0 means one pixel
    COLORREF lopnColor;
} LOGPEN, *PLOGPEN, *LPLOGPEN;

static_assert(sizeof(LOGPEN) == 16);

// Pens draw solid whatever their dash style (PS_NULL draws nothing), but
// on a printer DC a pen of at most one pixel hands its dashes to the
// driver (cosmetic style units, about a millimetre each). A pen
// wider than one pixel draws the outline of a rectangle or an ellipse inside
// its bounding box (as PS_INSIDEFRAME does) and a polygon's edges centred
// on the edge. Null (ERROR_INVALID_PARAMETER) for a style past
// PS_INSIDEFRAME or a negative width.
VAST_EXPORT HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
VAST_EXPORT HPEN WINAPI CreatePenIndirect(const LOGPEN* plpen);

// --- Palettes -----------------------------------------------------------------------

typedef struct tagPALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} PALETTEENTRY, *PPALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
    WORD palVersion; // 0x300
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *PLOGPALETTE, *LPLOGPALETTE;

#define PC_RESERVED   0x01
#define PC_EXPLICIT   0x02
#define PC_NOCOLLAPSE 0x04

// A logical palette of 1 to 65535 entries (the default palette has the
// twenty static colours); null (ERROR_INVALID_PARAMETER) for none or a
// version other than 0x300.
VAST_EXPORT HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
// Selects a logical palette and answers the previous one; the palette
// resolves PALETTEINDEX and PALETTERGB colours and DIB_PAL_COLORS tables.
VAST_EXPORT HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
// The number of entries of the selected palette; GDI_ERROR for a bad context.
VAST_EXPORT UINT WINAPI RealizePalette(HDC hdc);
VAST_EXPORT UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                                          LPPALETTEENTRY pPalEntries);
VAST_EXPORT UINT WINAPI SetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries,
                                          const PALETTEENTRY* pPalEntries);
// The entry nearest to the colour (least squared distance, the first of
// equals); CLR_INVALID for a bad palette.
VAST_EXPORT UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color);

// --- Regions and the clip -------------------------------------------------------------

#define ERROR         0
#define NULLREGION    1
#define SIMPLEREGION  2
#define COMPLEXREGION 3

#define RGN_AND  1
#define RGN_OR   2
#define RGN_XOR  3
#define RGN_DIFF 4
#define RGN_COPY 5

// Regions are sets of pixels given as rectangles, right and bottom edges
// excluded.
VAST_EXPORT HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
VAST_EXPORT HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
// Combines two regions (the second is not read for RGN_COPY) into the
// destination, which may be one of them; answers the kind of the result.
VAST_EXPORT int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
VAST_EXPORT int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
VAST_EXPORT BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
// The clip of a context is in device pixels. SelectClipRgn copies a region
// into it (null: no clip); IntersectClipRect narrows it to a rectangle in
// the context's coordinates. Both answer the kind of the new clip.
VAST_EXPORT int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
VAST_EXPORT int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
// The clip combined with a region by RGN_* (RGN_COPY with a null region:
// no clip); without a clip the context's whole surface stands for it.
// ERROR (ERROR_INVALID_PARAMETER) for a bad mode or a null region with
// another mode.
VAST_EXPORT int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
// The smallest rectangle around the clip (the whole surface without one),
// in the context's coordinates.
VAST_EXPORT int WINAPI GetClipBox(HDC hdc, LPRECT lprect);

// --- Device-independent bitmaps ----------------------------------------------------------

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: top-down rows
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *PBITMAPINFO, *LPBITMAPINFO;

static_assert(sizeof(BITMAPINFOHEADER) == 40 && sizeof(RGBQUAD) == 4);

#define BI_RGB         0
#define BI_RLE8        1
#define BI_RLE4        2
#define BI_BITFIELDS   3
#define BI_JPEG        4
#define BI_PNG         5
#define DIB_RGB_COLORS 0 // the colour table holds RGBQUADs
#define DIB_PAL_COLORS 1 // the colour table holds WORD indices into the selected palette

// The DIB rules of every call that takes a BITMAPINFO (here and in
// win32/dib.h, win32/draw.h): a BITMAPINFOHEADER (or a larger header of 52,
// 56, 108 or 124 bytes, whose masks it holds; a 40-byte BI_BITFIELDS header
// is followed by three DWORD masks) or a 12-byte BITMAPCOREHEADER, one
// plane, 1, 4, 8, 16, 24 or 32 bits, BI_RGB or (16 and 32 bits) BI_BITFIELDS
// with three contiguous masks, a width above 0 and a height other than 0
// (negative: the top row first). A 16-bit BI_RGB pixel is 5-5-5, a 32-bit one
// 8-8-8 with a byte unused. The colour table has biClrUsed entries, or when
// that is 0 two to the bit count for 8 bits or fewer; more entries than the
// bit count can name are refused. Sizes are computed in 64 bits: rows padded
// to 4 bytes, an image larger than a DWORD can count is refused. Refusals
// answer ERROR_INVALID_PARAMETER; a bitmap the stand-in will not hold (over
// 512 MiB) ERROR_NOT_ENOUGH_MEMORY.
//
// A DIB section's *ppvBits receives its rows, owned by the bitmap until
// DeleteObject; null for a section handle.
VAST_EXPORT HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage,
                                            void** ppvBits, HANDLE hSection, DWORD offset);
