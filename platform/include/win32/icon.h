// Icons and the images of a module's resources.
//
// An icon is a handle-table id (it fits a 32-bit field) holding copies of
// two bitmaps: a monochrome mask and a colour image, or, for a monochrome
// icon, one mask of twice the height (the AND half on top, the XOR half
// below). Drawing ANDs the mask onto the destination and XORs the image
// over it; a 32-bit image with any alpha other than 0 is blended by its
// alpha instead, straight (not premultiplied).
//
// Resources are the module's binary resource files (win32/loader.h) as
// Windows stores them: an RT_GROUP_ICON directory (reserved 0, type 1,
// count, then 14-byte entries: width, height, colours, reserved, planes, bit
// count, bytes, RT_ICON name; a width or height of 0 means 256) and RT_ICON
// images (a BITMAPINFOHEADER of twice the height, the colour table, the XOR
// rows, the AND rows of 1 bit). PNG-compressed images are not read. Every
// count, offset and length is checked against the resource's bytes: a
// damaged resource fails to load (ERROR_INVALID_DATA), never reads past its
// end. Names are integer ids or texts, found as FindResourceW finds them
// (win32/resource.h); system icons (a null module with an IDI_ id) are not
// offered.
#pragma once

#include "win32/dib.h"
#include "win32/resource.h" // RT_ types, MAKEINTRESOURCEW

VAST_DECLARE_HANDLE(HICON);
typedef HICON HCURSOR;

typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor; // null for a monochrome icon
} ICONINFO, *PICONINFO;

// An icon from copies of the bitmaps (which stay the caller's): the mask
// (monochrome, or converted: white is 1) and the colour image of any format.
// Null (ERROR_INVALID_PARAMETER) without a mask or when the sizes differ.
VAST_EXPORT HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
// An icon from a monochrome AND mask and an XOR image of cPlanes x
// cBitsPixel bits (1, 4, 8, 16, 24 or 32, the layout of CreateBitmap), both
// with rows padded to 2 bytes, top row first.
VAST_EXPORT HICON WINAPI CreateIcon(HINSTANCE hInstance, int nWidth, int nHeight, BYTE cPlanes,
                                    BYTE cBitsPixel, const BYTE* lpbANDbits, const BYTE* lpbXORbits);
// New copies of the icon's bitmaps, which the caller deletes.
VAST_EXPORT BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
// FALSE for a handle that is no icon. An icon loaded with LR_SHARED (or by
// LoadIconW) belongs to its module: destroying it answers TRUE and keeps it.
VAST_EXPORT BOOL WINAPI DestroyIcon(HICON hIcon);

#define DI_MASK        0x0001u
#define DI_IMAGE       0x0002u
#define DI_NORMAL      0x0003u
#define DI_COMPAT      0x0004u
#define DI_DEFAULTSIZE 0x0008u
#define DI_NOMIRROR    0x0010u

// Draws the icon at (x, y) stretched to cx x cy (0: its own size, or 32
// with DI_DEFAULTSIZE): DI_MASK alone ANDs the mask, DI_IMAGE alone copies
// the image, both draw the icon. With a flicker-free brush the rectangle is
// filled with it first. Mirrored in a right-to-left context unless
// DI_NOMIRROR. The step of an animated cursor is ignored.
VAST_EXPORT BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth,
                                   int cyWidth, UINT istepIfAniCur, HBRUSH hbrFlickerFreeDraw,
                                   UINT diFlags);

#define IMAGE_BITMAP 0
#define IMAGE_ICON   1
#define IMAGE_CURSOR 2

#define LR_DEFAULTCOLOR     0x00000000u
#define LR_MONOCHROME       0x00000001u
#define LR_LOADFROMFILE     0x00000010u
#define LR_DEFAULTSIZE      0x00000040u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED           0x00008000u

// The icon of an RT_GROUP_ICON resource at 32 x 32 (LoadImageW with
// LR_DEFAULTSIZE | LR_SHARED).
VAST_EXPORT HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// IMAGE_BITMAP: an RT_BITMAP resource as a bitmap of the display's format,
// or with LR_CREATEDIBSECTION a DIB section of its own format, or with
// LR_MONOCHROME a monochrome bitmap; stretched to cx x cy when both are
// given. IMAGE_ICON: the icon of the group whose image is nearest in size
// to cx x cy (0: LR_DEFAULTSIZE gives 32 x 32, else the first image's own
// size), then of most bits, stretched to that size; with LR_SHARED the
// module keeps it and answers the same icon again. Other types and
// LR_LOADFROMFILE answer null (ERROR_NOT_SUPPORTED); a missing resource
// ERROR_RESOURCE_NAME_NOT_FOUND (also for ERROR_RESOURCE_TYPE_NOT_FOUND).
VAST_EXPORT HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy,
                                     UINT fuLoad);
