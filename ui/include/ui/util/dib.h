// Device-independent bitmaps held in global memory (a BITMAPINFOHEADER or
// BITMAPCOREHEADER, its masks and colour table, then the pixels), the BMP
// file reader, and icons drawn for right-to-left layouts.
#pragma once

#include "win32.h"

// The 40-byte header of a packed DIB into *header; an info header with a
// zero image size gets it computed. FALSE for a null or short block.
BOOL bmp_ReadInfoHeader(const void* dib, BITMAPINFOHEADER* header);
// 12 for an info header with BI_BITFIELDS, else 0.
DWORD bmp_GetMaskBytes(const BITMAPINFOHEADER* header);
// biClrUsed when set, else 2, 16 or 256 for 1, 4 or 8 bits, else 0.
DWORD bmp_GetPaletteCount(const BITMAPINFOHEADER* header);
// Masks plus colour table, in bytes (3-byte entries for a core header).
DWORD bmp_GetColorTableBytes(const BITMAPINFOHEADER* header);

// A BMP file as a packed DIB in moveable global memory, or null (after a
// warning shown once per path in the process). With grey set, colours and
// pixels are turned grey as they are read.
HGLOBAL bmp_LoadFile(LPCWSTR path, HWND owner, BOOL grey);

// Draws an icon at (x, y): mirrored when the DC has a right-to-left layout
// and the icon is 32 x 32 with a 4-bit colour plane, else as it is.
BOOL ui_DrawIconRtl(HDC dc, int x, int y, HICON icon);
