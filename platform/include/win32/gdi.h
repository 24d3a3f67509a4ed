// GDI device contexts and objects, as far as the drawing engine's font
// manager uses them: a DISPLAY device context, a memory device context
// compatible with it, the mapping mode, and selecting and deleting objects.
//
// Device contexts and GDI objects are entries of the handle table. A device
// context remembers its mapping mode, its text colour and the font and the
// bitmap selected into it; text output (win32/font.h) draws only into a DIB
// section selected into a memory device context.
#pragma once

#include "win32/base.h"
#include "win32/devmode.h"

struct _devicemodeA; // the ANSI devmode; only its name is used here

typedef HANDLE HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef DWORD COLORREF;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r)) | ((WORD)((BYTE)(g)) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID  0xFFFFFFFFu

// Mapping modes.
#define MM_TEXT        1
#define MM_LOMETRIC    2
#define MM_HIMETRIC    3
#define MM_LOENGLISH   4
#define MM_HIENGLISH   5
#define MM_TWIPS       6
#define MM_ISOTROPIC   7
#define MM_ANISOTROPIC 8

// A device context holds one font and one bitmap: selecting a font replaces
// the font, selecting a bitmap the bitmap. The object selected into a fresh
// device context (the stock 1x1 bitmap of a
// memory context, the stock font of any other) is a stock object: deleting it
// succeeds and does nothing.
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// Stock object indices (all answer the same stand-in stock object).
#define SYSTEM_FONT      13
#define DEFAULT_GUI_FONT 17

// The stock object of an index 0..19; null for any other index.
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
VAST_EXPORT HDC WINAPI CreateCompatibleDC(HDC hdc);
// The previous mapping mode, or 0 for a bad device context or mode.
VAST_EXPORT int WINAPI SetMapMode(HDC hdc, int mode);
VAST_EXPORT int WINAPI GetMapMode(HDC hdc);
// Selects a GDI object (a font or bitmap) into the device context and
// returns the one it replaces; null for a bad device context or object.
VAST_EXPORT HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
// Deletes a GDI object. FALSE for a handle that is not a GDI object and for
// an object still selected into a device context.
VAST_EXPORT BOOL WINAPI DeleteObject(HGDIOBJ object);
// Deletes a device context; the objects selected into it are released (not
// deleted).
VAST_EXPORT BOOL WINAPI DeleteDC(HDC hdc);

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
#define BI_JPEG        4
#define BI_PNG         5
#define DIB_RGB_COLORS 0

// A DIB section of 1 bit (two palette colours) or 24 bits per pixel, BI_RGB,
// one plane; rows are padded to 4 bytes. *ppvBits receives the rows, owned
// by the bitmap until DeleteObject. Null (ERROR_INVALID_PARAMETER) for any
// other format, a size of 0 or above 16384 in either direction, or a
// section handle.
VAST_EXPORT HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage,
                                            void** ppvBits, HANDLE hSection, DWORD offset);
// The previous text colour (black in a fresh context), or CLR_INVALID.
VAST_EXPORT COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
