// Bitmaps: device-dependent bitmaps, DIB sections (win32/gdi.h), their
// descriptions, and the conversions between a bitmap and a DIB the caller
// holds. The DIB rules (headers, formats, colour tables, sizes) are those
// win32/gdi.h gives beside CreateDIBSection.
//
// Every bitmap keeps its pixels as a DIB does, rows padded to 4 bytes; a
// device-dependent bitmap answers the 2-byte row padding of Windows in
// BITMAP.bmWidthBytes and takes its rows so padded in CreateBitmap. The
// display's bitmaps are 32 bits a pixel. A monochrome bitmap (1 bit,
// device-dependent) has no colours of its own: copied onto colour, its 0
// bits take the text colour and its 1 bits the background colour of the
// destination context; colour copied onto it gives 1 where the pixel has
// the background colour of the source context and 0 elsewhere. A 1-bit DIB
// section is no monochrome bitmap: its colour table decides.
#pragma once

#include "win32/gdi.h"

typedef struct tagBITMAP {
    LONG bmType; // 0
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits; // a DIB section's rows; null for other bitmaps
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih; // biHeight negative for a top-down section
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION, *PDIBSECTION, *LPDIBSECTION;

typedef struct tagBITMAPCOREHEADER {
    DWORD bcSize; // 12
    WORD bcWidth;
    WORD bcHeight;
    WORD bcPlanes;
    WORD bcBitCount;
} BITMAPCOREHEADER, *PBITMAPCOREHEADER, *LPBITMAPCOREHEADER;

static_assert(sizeof(BITMAPCOREHEADER) == 12);

#define CBM_INIT 0x04u

// A device-dependent bitmap of 1, 4, 8, 16, 24 or 32 bits (one plane): a
// 1-bit one is monochrome, those of 4 and 8 bits take the default palette's
// colours. lpBits (or null: all 0) holds rows padded to 2 bytes, top row
// first. Width or height 0 gives a 1 x 1 monochrome bitmap.
VAST_EXPORT HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount,
                                        const void* lpBits);
// A bitmap of the format of the context: for the display's 32 bits, for a
// memory context that of its selected bitmap (monochrome for the stock one;
// a DIB section when a DIB section is selected). Width or height 0 gives a
// 1 x 1 monochrome bitmap.
VAST_EXPORT HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
// A bitmap of the context's format (as CreateCompatibleBitmap) of the
// header's size, filled from the DIB when fdwInit has CBM_INIT.
VAST_EXPORT HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD fdwInit,
                                          const void* pjBits, const BITMAPINFO* pbmi, UINT iUsage);
// Reads rows of a bitmap as a DIB of the format `lpbmi` asks. With a zero
// biBitCount the header is filled with the bitmap's own (bottom-up) format
// and nothing else; with null lpvBits the header's image size and colour
// table are filled; otherwise cLines rows from uStartScan (counted in the
// DIB's storage order: from the bottom for a bottom-up DIB) are converted
// into lpvBits. The colour table handed back (DIB_RGB_COLORS only) is the
// bitmap's own for its depth, black and white for 1 bit, else the default
// palette's colours. Answers the rows written (or TRUE); 0 on failure.
VAST_EXPORT int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT uStartScan, UINT cLines,
                                 LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT uUsage);
// Writes cScanLines rows of a DIB (from uStartScan, in its storage order)
// into a bitmap, converting colours to its format; answers the rows written.
VAST_EXPORT int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT uStartScan, UINT cScanLines,
                                 const void* lpvBits, const BITMAPINFO* lpbmi, UINT uUsage);

// A bitmap resource (RT_BITMAP: a DIB that starts with its header) of a
// module, as a bitmap of the display's format (win32/icon.h, LoadImageW).
VAST_EXPORT HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
