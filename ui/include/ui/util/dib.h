// Device-independent bitmaps held in global memory (a BITMAPINFOHEADER or
// BITMAPCOREHEADER, its masks and colour table, then the pixels), the BMP
// file reader, and icons drawn for right-to-left layouts.
#pragma once

#include "win32.h"

// The 40-byte header of a packed DIB into *header (of a 12-byte core
// header only its 12 bytes, the rest zero); an info header with a zero
// image size gets it computed. FALSE for a null argument.
BOOL bmp_ReadInfoHeader(const void* dib, BITMAPINFOHEADER* header);
// 12 for an info header with BI_BITFIELDS, else 0.
DWORD bmp_GetMaskBytes(const BITMAPINFOHEADER* header);
// biClrUsed when set, else 2, 16 or 256 for 1, 4 or 8 bits, else 0.
DWORD bmp_GetPaletteCount(const BITMAPINFOHEADER* header);
// Masks plus colour table, in bytes (3-byte entries for a core header).
DWORD bmp_GetColorTableBytes(const BITMAPINFOHEADER* header);
// Whether a packed DIB of `size` bytes holds all it announces: its header,
// masks and colour table and every row of its pixels (of a compressed one,
// biSizeImage bytes). A model's image record may be cut short.
BOOL bmp_IsWholeDib(const void* dib, DWORD size);
// A 16- or 32-bit pixel made grey through its three colour masks (red,
// green, blue): each channel read as a fraction of its mask, the mean of
// the channels written back into each (rounded); bits outside the masks
// are kept. A zero mask names no channel and is left out of the mean.
DWORD bmp_MaskedToGray(DWORD pixel, const DWORD masks[3]);

// A BMP file as a packed DIB in moveable global memory (a 40-byte header,
// BI_BITFIELDS masks, the colour table of 4-byte entries, the rows), or
// null after a warning owned by `owner` (9364 a file that cannot be opened
// or is no BMP, 9363 one whose headers or sizes are not sound or that does
// not fit in memory; caption 9365), shown once per path in the process.
// With grey set, colours and pixels are turned grey as they are read: the
// caller decides for each picture, so no earlier preview changes a later
// print.
HGLOBAL bmp_LoadFile(LPCWSTR path, HWND owner, BOOL grey);
// The largest packed DIB the reader builds, in bytes.
#define BMP_MAX_DIB_BYTES 0x10000000u

// Draws an icon at (x, y): mirrored when the DC has a right-to-left layout
// and the icon is 32 x 32 with a 4-bit colour plane, else as it is.
BOOL ui_DrawIconRtl(HDC dc, int x, int y, HICON icon);
// A new icon, the horizontal mirror of a 32 x 32 icon: a transparent
// border of 8 or 16 columns (all mask bits set) on either side stays on
// its side and only the columns between the borders are reversed. Null
// for another size or on failure; the caller destroys it.
HICON ui_MirrorIcon(HICON icon);
