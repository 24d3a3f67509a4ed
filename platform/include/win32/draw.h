// Drawing into a device context: filled shapes outlined with the pen and
// filled with the brush under the context's mix mode (SetROP2), and the
// transfers of pixels between bitmaps and from a DIB.
//
// Pixels belong to a shape when their centres lie inside it, right and
// bottom edges excluded, so Rectangle(0, 0, 4, 4) covers 4 x 4 pixels. The
// pen's outline lies on the shape's edge pixels; the brush fills the rest.
// With a null pen, Rectangle fills one pixel less in width and height (as
// Windows does). Everything is clipped to the context's clip and its
// bitmap, and mirrored in a right-to-left layout (win32/gdi.h).
//
// Transfers work on pixel values of the destination's format: the source is
// converted to it (win32/dib.h gives the monochrome rules), the brush gives
// the pattern, and the raster operation combines the three bit by bit.
// Stretching takes the nearest source pixel (the one under each
// destination pixel's centre); a negative width or height flips the image.
#pragma once

#include "win32/dib.h"

// Raster operations of three operands (source, pattern, destination).
#define SRCCOPY     0x00CC0020u
#define SRCPAINT    0x00EE0086u
#define SRCAND      0x008800C6u
#define SRCINVERT   0x00660046u
#define SRCERASE    0x00440328u
#define NOTSRCCOPY  0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY   0x00C000CAu
#define MERGEPAINT  0x00BB0226u
#define PATCOPY     0x00F00021u
#define PATPAINT    0x00FB0A09u
#define PATINVERT   0x005A0049u
#define DSTINVERT   0x00550009u
#define BLACKNESS   0x00000042u
#define WHITENESS   0x00FF0062u

// Fills with the brush, ignoring the mix mode (a pattern copy); the
// right and bottom edges are excluded. 0 on failure.
VAST_EXPORT int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
VAST_EXPORT BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
// The ellipse that fits the rectangle.
VAST_EXPORT BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
// A closed polygon of at least 2 points, filled by the even-odd rule.
VAST_EXPORT BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
// Lines through at least 2 points with the pen (not closed, not filled).
VAST_EXPORT BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
// Fills a rectangle with the brush under a raster operation that reads no
// source (PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS).
VAST_EXPORT BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);

// --- Paths. Between BeginPath and EndPath, Rectangle, Ellipse, Polygon and
// Polyline add their outlines to the context's path instead of drawing
// (a new BeginPath starts it again). The closed path is then drawn or made
// the clip once: FillPath (the brush, figures closed, even-odd),
// StrokePath (the pen), StrokeAndFillPath (both), SelectClipPath (the
// pixels whose centres lie inside, combined with the clip by RGN_*), each
// discarding it. FALSE (ERROR_CAN_NOT_COMPLETE) without a closed path, or
// for EndPath without an open one. SaveDC keeps the path with the rest of
// the state.
VAST_EXPORT BOOL WINAPI BeginPath(HDC hdc);
VAST_EXPORT BOOL WINAPI EndPath(HDC hdc);
// Discards the path, open or closed.
VAST_EXPORT BOOL WINAPI AbortPath(HDC hdc);
VAST_EXPORT BOOL WINAPI FillPath(HDC hdc);
VAST_EXPORT BOOL WINAPI StrokePath(HDC hdc);
VAST_EXPORT BOOL WINAPI StrokeAndFillPath(HDC hdc);
VAST_EXPORT BOOL WINAPI SelectClipPath(HDC hdc, int mode);

// FALSE (ERROR_INVALID_PARAMETER) when the operation needs a source and none
// is given or a context holds no bitmap to read. Source pixels outside the
// source bitmap leave their destination pixels alone.
VAST_EXPORT BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1,
                               DWORD rop);
VAST_EXPORT BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest,
                                   HDC hdcSrc, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop);
// The source rectangle of a bottom-up DIB counts from its lower-left corner,
// that of a top-down DIB from its upper-left one. Answers the rows drawn
// (the source height), 0 on failure.
VAST_EXPORT int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight,
                                     int xSrc, int ySrc, int SrcWidth, int SrcHeight,
                                     const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                                     DWORD rop);
