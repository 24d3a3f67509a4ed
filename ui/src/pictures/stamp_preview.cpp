// The stamp preview: a small page (bitmap 530 portrait, 529 landscape)
// with the stamp the working settings describe drawn on it. A text stamp
// is laid out with the print-time geometry of the overlays (the same
// measuring, frame sizes, turned layout and tiling, on a 106 x 151 page);
// a picture stamp is drawn at its size on paper, the page bitmap's width
// standing for the paper's width.
//
// Decisions of our own:
// - the stamp is drawn in grey when the preview's own sheet is in
//   black-and-white colour mode (setting 270 = 1); nothing is remembered
//   for later pictures or prints;
// - the font is the stamp's own 92-byte font setting, the one the print
//   uses, scaled from points to the preview;
// - a tiled picture uses a tile of at least one pixel, so a tiny picture
//   at a small scale ends;
// - the preview is composed off-screen and copied at once.
#include <cmath>
#include <string>

#include "common/items/item.h"
#include "pictures_internal.h"
#include "ui/docevent/docev.h"
#include "ui/util/dib.h"
#include "ui/util/gdi_selected.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kOrientation = 7;
constexpr WORD kResolution = 20;
constexpr WORD kColourMode = 270;
constexpr WORD kStampText = 299;
constexpr WORD kStampColour = 301;
constexpr WORD kStampFrame = 302;
constexpr WORD kStampPosition = 303;
constexpr WORD kStampFont = 304;
constexpr WORD kStampTransparent = 1287;
constexpr WORD kStampTiled = 1288;
constexpr WORD kStampScale = 1856;
constexpr WORD kStampPicture = 1857;
constexpr DWORD kPortraitPage = 530;
constexpr DWORD kLandscapePage = 529;
constexpr LONG kEdge = 2;          // the page's origin inside its bitmap
constexpr double kPageUnits = 106; // the short side of the preview page
constexpr double kPrintInches = 7.952756;
constexpr LONG kMinTextHeight = 4;
constexpr double kDefaultPelsPerMetre = 3780;
constexpr LONG kControlPreviewBitmap = 1470;
constexpr LONG_PTR kLayoutRtl = 0x00400000;

// ((R + B) x 85 + G x 86) / 256 in each channel.
COLORREF Grey(COLORREF c) {
    const unsigned g = ((GetRValue(c) + GetBValue(c)) * 85u + GetGValue(c) * 86u) / 256u;
    return RGB(g, g, g);
}

LONG Number(const BYTE* devmode, const BYTE* devData, WORD id, LONG fallback = 0) {
    LONG value = fallback;
    return pic_ReadNumber(devmode, devData, id, &value) ? value : fallback;
}

LONG Round(double v) {
    return LONG(std::lround(v));
}

// The settings the preview draws.
struct Stamp {
    bool landscape = false;
    bool grey = false;
    LONG resolution = 0;
    std::u16string text, picture;
    COLORREF colour = 0;
    WORD frame = 0;
    WORD position = 0;
    bool transparent = false;
    bool tiled = false;
    LONG scale = 0;
    LOGFONTW font = {};
};

Stamp ReadStamp(const BYTE* devmode, const BYTE* devData) {
    Stamp s;
    s.landscape = Number(devmode, devData, kOrientation, 1) == 2;
    s.grey = Number(devmode, devData, kColourMode) == 1;
    s.resolution = Number(devmode, devData, kResolution);
    s.text = ovl_ReadText(devmode, devData, kStampText);
    s.picture = ovl_ReadText(devmode, devData, kStampPicture);
    s.colour = COLORREF(Number(devmode, devData, kStampColour)) & 0xFFFFFF;
    s.frame = WORD(Number(devmode, devData, kStampFrame));
    s.position = WORD(Number(devmode, devData, kStampPosition));
    s.transparent = Number(devmode, devData, kStampTransparent) != 0;
    s.tiled = Number(devmode, devData, kStampTiled) != 0;
    s.scale = Number(devmode, devData, kStampScale);
    s.font = ovl_ReadFont(devmode, devData, kStampFont);
    return s;
}

// A length of the print in points on the preview page: to device pixels
// as the print scales it, then by the page's 106 units over the printable
// width in pixels.
double PreviewLength(LONG points, LONG resolution) {
    if (resolution <= 0) {
        return 0;
    }
    const double device = std::abs(MulDiv(points, resolution, 72));
    return device * kPageUnits / (resolution * kPrintInches);
}

// The text stamp on the page whose origin is `origin` and size `page`.
void DrawTextStamp(HDC dc, const Stamp& s, POINT origin, OVLSIZE page, COLORREF colour) {
    LOGFONTW scaled = s.font;
    const LONG height =
        std::max(kMinTextHeight, Round(PreviewLength(s.font.lfHeight, s.resolution)));
    scaled.lfHeight = -height;
    scaled.lfWidth = -Round(PreviewLength(s.font.lfWidth, s.resolution));
    GdiSelected font(dc, CreateFontIndirectW(&scaled));
    if (!font.ok()) {
        return;
    }
    const OVLSIZE textSize = ovl_MeasureText(dc, s.text.c_str(), s.font.lfItalic);
    // The frame pen of the print at the preview's scale: the font's pixels
    // at 72 "dots" per point are the preview's.
    LOGFONTW penFont = s.font;
    penFont.lfHeight = height;
    LOGPEN pen = ovl_MakeFramePen(colour, &penFont, 72);
    pen.lopnWidth.x = std::max<LONG>(1, pen.lopnWidth.x);
    OVLSIZE box = textSize;
    OVLPOINT textOffset = {0, 0};
    if (s.frame != 0) {
        box = ovl_GetFrameSize(textSize, s.frame, &pen);
        textOffset = {(box.cx - textSize.cx) / 2, (box.cy - textSize.cy) / 2};
    }
    const LOGBRUSH hollow = {BS_NULL, 0, 0};
    GdiSelected penObject(dc, s.frame ? CreatePenIndirect(&pen) : nullptr);
    GdiSelected brushObject(dc, s.frame ? CreateBrushIndirect(&hollow) : nullptr);
    if (s.frame && (!penObject.ok() || !brushObject.ok())) {
        return;
    }
    OVLLAYOUT layout;
    const WORD position = s.tiled ? 0 : s.position;
    const LONG count = ovl_LayoutRotated(&page, &box, FLOAT(s.font.lfEscapement / 10.0), s.frame,
                                         position, &layout);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, colour);
    const int length = int(s.text.size());
    // As on the sheet: tile 0 where it lies, every other tile moved from it
    // by whole pixels.
    OVLPOINT first;
    if (count <= 0 || ovl_RotatePoint(&layout, textOffset, 0, &first) != 0) {
        return;
    }
    for (LONG i = 0; i < count; ++i) {
        OVLPOINT at;
        if (ovl_RotatePoint(&layout, textOffset, i, &at) != 0) {
            return;
        }
        const POINT shift = {origin.x + Round(at.x - first.x), origin.y + Round(at.y - first.y)};
        TextOutW(dc, shift.x + Round(first.x), shift.y + Round(first.y), s.text.c_str(), length);
        OVLPOINT corners[4];
        if (s.frame == 0 ||
            ovl_GetFramePoints({0, 0}, 0, corners, &pen, &layout, s.frame, box) != 0) {
            continue;
        }
        POINT points[4];
        for (int k = 0; k < 4; ++k) {
            points[k] = {shift.x + Round(corners[k].x), shift.y + Round(corners[k].y)};
        }
        if (s.frame == 2) {
            Ellipse(dc, points[0].x, points[0].y, points[1].x, points[1].y);
        } else {
            Polygon(dc, points, 4);
        }
    }
}

// The place of one side of a placed picture: 1 the start, 2 the middle, 3
// the end; another code the start.
LONG PlaceAlong(int code, LONG area, LONG size) {
    switch (code) {
    case 2:
        return (area - size) / 2 - 1;
    case 3:
        return area - size - 2;
    default:
        return 0;
    }
}

// The picture stamp inside `area` (the page bitmap less its edge); the
// bitmap's width stands for the paper's width in millimetres.
void DrawPicture(HDC dc, HWND owner, const Stamp& s, const RECT& area, LONG bitmapWidth) {
    HGLOBAL dib = bmp_LoadFile(s.picture.c_str(), owner, s.grey ? TRUE : FALSE);
    if (!dib) {
        return;
    }
    const auto* packed = static_cast<const BYTE*>(GlobalLock(dib));
    BITMAPINFOHEADER header;
    if (packed && bmp_ReadInfoHeader(packed, &header)) {
        const double pelsX =
            header.biXPelsPerMeter > 0 ? header.biXPelsPerMeter : kDefaultPelsPerMetre;
        const double pelsY =
            header.biYPelsPerMeter > 0 ? header.biYPelsPerMeter : kDefaultPelsPerMetre;
        const LONG sourceW = header.biWidth;
        const LONG sourceH = header.biHeight < 0 ? -header.biHeight : header.biHeight;
        const double perMm = double(bitmapWidth) / (s.landscape ? 297 : 210);
        const double factor = double(s.scale) / 1000 * perMm * 1000;
        const double w = std::trunc(sourceW / pelsX * factor);
        const double h = std::trunc(sourceH / pelsY * factor);
        const LONG areaW = area.right - area.left, areaH = area.bottom - area.top;
        const auto* info = reinterpret_cast<const BITMAPINFO*>(packed);
        const BYTE* bits = packed + header.biSize + bmp_GetColorTableBytes(&header);
        const DWORD rop = s.transparent ? SRCAND : SRCCOPY;
        if (std::isfinite(w) && std::isfinite(h) && w < 0x10000 && h < 0x10000) {
            if (s.tiled && s.scale != 0) {
                const LONG tileW = std::max<LONG>(1, LONG(w)), tileH = std::max<LONG>(1, LONG(h));
                for (LONG y = 0; y < areaH; y += tileH) {
                    for (LONG x = 0; x < areaW; x += tileW) {
                        StretchDIBits(dc, area.left + x, area.top + y, tileW, tileH, 0, 0, sourceW,
                                      sourceH, bits, info, DIB_RGB_COLORS, rop);
                    }
                }
            } else if (w > 0 && h > 0) {
                const int across = (s.position >> 8) & 0xF, down = s.position & 0xF;
                const bool known = across >= 1 && across <= 3 && down >= 1 && down <= 3;
                const LONG x = known ? PlaceAlong(across, areaW, LONG(w)) : 0;
                const LONG y = known ? PlaceAlong(down, areaH, LONG(h)) : 0;
                StretchDIBits(dc, area.left + x, area.top + y, LONG(w), LONG(h), 0, 0, sourceW,
                              sourceH, bits, info, DIB_RGB_COLORS, rop);
            }
        }
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
}

} // namespace

void pic_DrawStampPreview(HWND control, HDC dc) {
    HWND page = GetParent(control);
    SHEETCTX* sheet = page ? wnd_GetSheetContext(page) : nullptr;
    RECT client = {};
    GetClientRect(control, &client);
    if (!sheet || !sheet->working.devmode) {
        return;
    }
    const Stamp s = ReadStamp(sheet->working.devmode, sheet->working.devData);
    HMODULE module = ui_GetResourceModule();
    HBITMAP pageBitmap = nullptr;
    HPALETTE palette = nullptr;
    if (bmp_LoadBitmap(module, control, s.landscape ? kLandscapePage : kPortraitPage, &palette,
                       &pageBitmap) != 0) {
        return;
    }
    BITMAP info = {};
    GetObjectW(pageBitmap, sizeof info, &info);
    const LONG left = (client.right - info.bmWidth) / 2, top = (client.bottom - info.bmHeight) / 2;
    PICLAYER set[2] = {{pageBitmap, left, top}, {nullptr, 0, 0}};
    bmp_DrawSet(module, control, dc, &client, set, palette, FALSE, FALSE, PIC_BACK_FACE);
    DeleteObject(pageBitmap);
    if (palette) {
        DeleteObject(palette);
    }

    const int saved = SaveDC(dc);
    IntersectClipRect(dc, left, top, left + info.bmWidth, top + info.bmHeight);
    if (!s.picture.empty()) {
        const RECT area = {left + kEdge, top + kEdge, left + info.bmWidth - kEdge,
                           top + info.bmHeight - kEdge};
        DrawPicture(dc, control, s, area, info.bmWidth);
    } else if (!s.text.empty()) {
        COLORREF colours[16];
        pic_StampPalette(s.colour, s.grey, colours);
        const OVLSIZE size = s.landscape ? OVLSIZE{151, 106} : OVLSIZE{106, 151};
        DrawTextStamp(dc, s, {left + kEdge, top + kEdge}, size, colours[s.transparent ? 15 : 7]);
    }
    RestoreDC(dc, saved);
}

namespace {

// The preview composed in a memory bitmap, then copied to the DC.
void PaintPreview(HWND control, HDC dc) {
    RECT client = {};
    GetClientRect(control, &client);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP canvas = memory ? CreateCompatibleBitmap(dc, client.right, client.bottom) : nullptr;
    if (!canvas) {
        if (memory) {
            DeleteDC(memory);
        }
        pic_DrawStampPreview(control, dc);
        return;
    }
    HGDIOBJ old = SelectObject(memory, canvas);
    pic_DrawStampPreview(control, memory);
    BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(canvas);
    DeleteDC(memory);
}

WNDPROC OldProc(HWND control) {
    HWND page = GetParent(control);
    SHEETCTX* sheet = page ? wnd_GetSheetContext(page) : nullptr;
    return sheet && sheet->ui ? sheet->ui->stampPreviewProc : nullptr;
}

} // namespace

void pic_StampPalette(COLORREF own, BOOL grey, COLORREF colours[16]) {
    for (int i = 0; i < 8; ++i) {
        COLORREF c = own & 0xFFFFFF;
        if (i < 7) {
            ui_ColorFromIndex(0, &c, i);
        }
        colours[i] = c;
        colours[i + 8] =
            RGB(GetRValue(c) / 2 + 128, GetGValue(c) / 2 + 128, GetBValue(c) / 2 + 128);
    }
    if (grey) {
        for (int i = 0; i < 16; ++i) {
            colours[i] = Grey(colours[i]);
        }
    }
}

LRESULT CALLBACK pic_StampPreviewWndProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps = {};
        HDC dc = BeginPaint(control, &ps);
        if (dc) {
            PaintPreview(control, dc);
        }
        EndPaint(control, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1; // the painting covers the whole control
    default:
        break;
    }
    WNDPROC old = OldProc(control);
    return old ? CallWindowProcW(old, control, message, wParam, lParam)
               : DefWindowProcW(control, message, wParam, lParam);
}

LONG ctl_StampPreviewProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                          const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    if (!page || !record) {
        return 0;
    }
    HWND control = GetDlgItem(page, int(record->id));
    if (!control) {
        return 0;
    }
    if (message == WM_INITDIALOG) {
        SHEETCTX* sheet = wnd_GetSheetContext(page);
        const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
        if (sheet && sheet->ui && current != pic_StampPreviewWndProc) {
            const auto old = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pic_StampPreviewWndProc)));
            if (!sheet->ui->stampPreviewProc) {
                sheet->ui->stampPreviewProc = old;
            }
            const LONG_PTR style = GetWindowLongPtrW(control, GWL_EXSTYLE);
            SetWindowLongPtrW(control, GWL_EXSTYLE, style & ~kLayoutRtl);
        }
        return 0;
    }
    const bool activation = message == PM_REFRESH ||
                            (message == WM_NOTIFY && lParam &&
                             reinterpret_cast<const NMHDR*>(lParam)->code == UINT(PSN_SETACTIVE));
    if (activation || (message == WM_PAINT && record->id == kControlPreviewBitmap)) {
        pic_Invalidate(page, record->id);
    }
    return 0;
}
