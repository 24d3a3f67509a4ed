// The icon of an option: made from the data file's option bitmap, a packed
// DIB whose pixel rows hold two images of equal height one after the other
// (first, in storage order, the colour image, then its mask of one 32-bit
// word per row).
#pragma once

#include "win32.h"

// The largest option bitmap, in pixels either way: the mask holds one
// 32-bit word per row.
#define OPT_ICON_MAX 32

// Makes the icon of a packed DIB of `size` bytes (a BITMAPINFOHEADER or an
// old-style 12-byte header, its colour table and the rows). An 8-bit or
// 256-colour image also gets a palette, realised on the display and handed
// back (the caller deletes it); else *palette is null. FALSE, with nothing
// made, for a bitmap wider or taller than 32 pixels, a damaged or short DIB,
// or when the icon cannot be made.
BOOL opt_IconFromDib(HINSTANCE instance, const void* dib, DWORD size, HICON* icon,
                     HPALETTE* palette);
