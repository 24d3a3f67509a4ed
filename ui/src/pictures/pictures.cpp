// Picture controls: the subclassed static controls that paint a bitmap set
// chosen from the current settings, and the bitmaps they draw: resource
// bitmaps and packed DIBs turned into device bitmaps (8-bit images through
// a palette of their own colour table), mirrored copies, and the drawing of
// a set over a background with the magenta key colour left out.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ddd/ddd_lists.h"
#include "common/items/item.h"
#include "ui/devmode/opt_list.h"
#include "ui/printer/smon.h"
#include "pictures_internal.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/pictures.h"
#include "ui/util/dib.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

// The control's procedure before it was subclassed.
constexpr WCHAR kOldProc[] = u"RDQ_OLDPROC";
constexpr COLORREF kKey = RGB(255, 0, 255);
// Fills a PIC_BACK_PATTERN background as a plain colour when the pattern bitmap gives no brush.
constexpr COLORREF kPatternColour = RGB(0x80, 0x80, 0x00);

// Bytes of the colour table entries a DIB's header announces.
const BITMAPINFOHEADER* InfoHeader(const void* dib) {
    // Each later read of a DIB in this file relies on these checks. A negative height passes,
    // since it marks a top-down image. The colour count may not exceed what the depth can address:
    // a 4-bit image announcing 17 colours is refused, because 1 << 4 is 16.
    const auto* h = static_cast<const BITMAPINFOHEADER*>(dib);
    if (!h || h->biSize < sizeof(BITMAPINFOHEADER) || h->biWidth <= 0 || h->biHeight == 0 ||
        (h->biBitCount != 1 && h->biBitCount != 4 && h->biBitCount != 8 &&
         h->biBitCount != 16 && h->biBitCount != 24 && h->biBitCount != 32) ||
        (h->biBitCount <= 8 && h->biClrUsed > (1u << h->biBitCount)) || h->biClrUsed > 256) {
        return nullptr;
    }
    return h;
}

// Finds the pixels behind the header, the masks and the colour table of 4 bytes an entry. The
// three masks take 12 bytes of their own only after a plain 40-byte header; longer headers hold
// them inside biSize. With a 40-byte header, no masks and 256 colours the pixels start at 40 + 0 +
// 1024 = 1064. The header must have passed InfoHeader.
const BYTE* DibBits(const BITMAPINFOHEADER* h) {
    const DWORD masks = h->biCompression == BI_BITFIELDS && h->biSize == sizeof(*h) ? 12 : 0;
    return reinterpret_cast<const BYTE*>(h) + h->biSize + masks + bmp_GetPaletteCount(h) * 4;
}

// A display-format memory DC (a 1 x 1 display bitmap selected), so that
// CreateDIBitmap on it gives bitmaps of the display's format.
struct DisplayDc {
    // The members are initialised in the order they are declared, and each uses the ones before
    // it, so they must not be reordered.
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // A new memory DC holds a monochrome bitmap, and bitmaps made compatible with it would be
    // monochrome too; selecting this one gives the DC the display's colours.
    HBITMAP one = CreateCompatibleBitmap(screen, 1, 1);
    HGDIOBJ old = dc && one ? SelectObject(dc, one) : nullptr;
    // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
    // into a DC.
    ~DisplayDc() {
        if (dc) {
            SelectObject(dc, old);
            DeleteDC(dc);
        }
        if (one) {
            DeleteObject(one);
        }
        ReleaseDC(nullptr, screen);
    }
    bool ok() const { return dc && one; }
};

// A 32-bit top-down DIB section of the size, with its pixels.
HBITMAP Section(int width, int height, DWORD** pixels) {
    // The caller owns the bitmap and deletes it; the pixel pointer is valid only as long as the
    // bitmap lives. At 32 bits a pixel the rows need no padding, so the pixels can be walked as
    // one array of width * height values.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The negative height puts the top row first in memory.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP b = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    *pixels = static_cast<DWORD*>(bits);
    return b;
}

// Gives 0 x 0 for a null handle or one GDI cannot describe, which the callers test as their
// failure case.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP b = {};
    if (!bitmap || !GetObjectW(bitmap, sizeof(b), &b)) {
        return {0, 0};
    }
    return {b.bmWidth, b.bmHeight};
}

// Copies the bitmap at (x, y): as it is, or with its magenta pixels leaving
// the destination as it was (the pixels combined with SRCAND through a mask,
// then with SRCPAINT).
bool Blend(HDC dc, HBITMAP bitmap, int x, int y, bool keyed) {
    const SIZE size = BitmapSize(bitmap);
    if (!size.cx || !size.cy) {
        return false;
    }
    HDC source = CreateCompatibleDC(dc);
    if (!source) {
        return false;
    }
    // A bitmap can be selected into only one DC at a time, so the caller must not hold it selected
    // elsewhere.
    HGDIOBJ old = SelectObject(source, bitmap);
    bool ok = true;
    if (!keyed) {
        ok = BitBlt(dc, x, y, size.cx, size.cy, source, 0, 0, SRCCOPY);
    } else {
        DWORD* maskBits = nullptr;
        DWORD* imageBits = nullptr;
        HBITMAP mask = Section(size.cx, size.cy, &maskBits);
        HBITMAP image = Section(size.cx, size.cy, &imageBits);
        HDC work = CreateCompatibleDC(dc);
        ok = mask && image && work;
        if (ok) {
            HGDIOBJ before = SelectObject(work, image);
            // The copy converts the bitmap, whatever its format, to 32-bit pixels that the loop
            // can compare directly.
            BitBlt(work, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
            const size_t n = size_t(size.cx) * size_t(size.cy);
            for (size_t i = 0; i < n; ++i) {
                // The top byte of a 32-bit pixel carries no colour, so it is masked off before the
                // comparison with magenta.
                const bool clear = (imageBits[i] & 0xFFFFFF) == 0xFF00FF;
                maskBits[i] = clear ? 0xFFFFFF : 0;
                if (clear) {
                    // Key pixels become black here, so the later SRCPAINT adds nothing where the
                    // mask has kept the destination.
                    imageBits[i] = 0;
                }
            }
            SelectObject(work, mask);
            // The AND has to come before the OR. Over a destination pixel 0x123456, a key pixel
            // gives 0x123456 & 0xFFFFFF, then | 0, and stays 0x123456; an image pixel 0x0000FF
            // gives 0x123456 & 0, then | 0x0000FF, and replaces it.
            BitBlt(dc, x, y, size.cx, size.cy, work, 0, 0, SRCAND);
            SelectObject(work, image);
            BitBlt(dc, x, y, size.cx, size.cy, work, 0, 0, SRCPAINT);
            // Takes the image section out of the DC, so that both can be deleted below.
            SelectObject(work, before);
        }
        if (work) {
            DeleteDC(work);
        }
        if (mask) {
            DeleteObject(mask);
        }
        if (image) {
            DeleteObject(image);
        }
    }
    SelectObject(source, old);
    DeleteDC(source);
    return ok;
}

// Fills the area by background kind. A kind without a branch here, PIC_BACK_NONE among them, makes
// no brush and leaves the pixels already there.
void FillBackground(HMODULE module, HWND window, HDC dc, const RECT& rect, DWORD kind) {
    HBRUSH brush = nullptr;
    HBITMAP pattern = nullptr;
    if (kind == PIC_BACK_BLACK) {
        brush = CreateSolidBrush(RGB(0, 0, 0));
    } else if (kind == PIC_BACK_FACE) {
        brush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    } else if (kind == PIC_BACK_PATTERN) {
        // No palette is asked for, so bmp_FromDib deletes the one it may make for this bitmap
        // itself.
        if (bmp_LoadBitmap(module, window, 374, nullptr, &pattern) == 0) {
            brush = CreatePatternBrush(pattern);
        }
        if (!brush) {
            brush = CreateSolidBrush(kPatternColour);
        }
    }
    if (brush) {
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
    // The brush keeps its own copy of the pattern, so the bitmap is a separate object to delete.
    if (pattern) {
        DeleteObject(pattern);
    }
}

// The record of a subclassed control, or null.
const RDQ_BITMAPTBL* Record(HWND control) {
    // The window property only borrows the record: pic_OnControlMessage attaches it and WM_DESTROY
    // detaches it, and neither copies or frees it. The record must therefore outlive the control.
    return static_cast<const RDQ_BITMAPTBL*>(GetPropW(control, PIC_PROPERTY));
}

// Passes a message to the procedure the control had before pic_Subclass. On WM_DESTROY it first
// puts that procedure back and drops the property; the pointer was read before, so the old
// procedure still gets this message, and later ones reach it directly.
LRESULT CallOld(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    auto old = reinterpret_cast<WNDPROC>(GetPropW(control, kOldProc));
    if (message == WM_DESTROY && old) {
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
        RemovePropW(control, kOldProc);
    }
    return old ? CallWindowProcW(old, control, message, wParam, lParam)
               : DefWindowProcW(control, message, wParam, lParam);
}

// The sheet context of the control's page.
SHEETCTX* SheetOf(HWND control) {
    HWND page = GetParent(control);
    return page ? wnd_GetSheetContext(page) : nullptr;
}

// Whether a bitmap-rule condition holds for the current settings: equality
// with its value, or inequality when its relation is 2.
bool ConditionHolds(const SHEETCTX* sheet, const DDDCOND& condition) {
    // A condition without a value, with a string value, or on a setting that cannot be read as a
    // number fails, also when its relation is 2. Otherwise, with a wanted value of 3 and a current
    // value of 5, relation 2 holds and any other relation does not.
    LONG current = 0;
    if (!condition.value.value || condition.value.type == ITEMTYPE_STRING ||
        !pic_ReadNumber(sheet->working.devmode, sheet->working.devData, condition.funcId,
                        &current)) {
        return false;
    }
    const LONG wanted = item_ReadByType(condition.value.type, condition.value.value);
    return condition.relation == 2 ? current != wanted : current == wanted;
}

// The picture a control shows by its id alone (a control subclassed without
// a record): FALSE when its id names none or its picture is unavailable.
bool SetById(HWND control, PICLAYER** set, HPALETTE* palette, DWORD* background) {
    // Works the picture out from the current settings at each call. On success the set and the
    // palette pass to the caller, who frees the set with bmp_FreeSet and deletes the palette.
    HWND page = GetParent(control);
    SHEETCTX* sheet = SheetOf(control);
    HMODULE module = ui_GetResourceModule();
    const LONG id = GetDlgCtrlID(control);
    *background = PIC_BACK_NONE;
    if (!sheet || !sheet->ui) {
        return false;
    }
    switch (id) {
    case 1217:   // the model picture
    case 3852: { // the maker's picture
        WORD width = 0, height = 0;
        DDDREC* record = nullptr;
        const BYTE* dib =
            ddd_GetBitmapById(sheet->ui->ddd, id == 1217 ? 1 : 40, &width, &height, &record);
        HBITMAP bitmap = nullptr;
        // The image's size is checked against the record's dibSize before any pixel is read; a
        // missing or short image ends as error 6.
        const LONG result =
            dib && bmp_IsWholeDib(dib, reinterpret_cast<DDDREC_IMAGE*>(record)->dibSize)
                ? bmp_FromDib(module, control, dib, palette, &bitmap)
                : 6;
        // The bitmap holds its own copy of the pixels, so the record that carried the DIB can go
        // before the result is looked at.
        ddd_ReleaseRecord(record);
        if (result != 0) {
            return false;
        }
        *set = static_cast<PICLAYER*>(GlobalAlloc(GPTR, 2 * sizeof(PICLAYER)));
        // The two zeroed entries are one layer at offset (0, 0) and the null bitmap that ends the
        // set.
        if (!*set) {
            DeleteObject(bitmap);
            return false;
        }
        (*set)[0].bitmap = bitmap;
        *background = id == 1217 ? PIC_BACK_FACE : PIC_BACK_NONE;
        return true;
    }
    // The value pictures without a record: the picture of the current value
    // of the control's setting from its option list (4308 and 4309 on the
    // button face).
    case 1105:
    case 1761:
    case 1762:
    case 3841:
    case 4026:
    case 4027:
    case 4028:
    case 4308:
    case 4309:
        *background = id == 4308 || id == 4309 ? PIC_BACK_FACE : PIC_BACK_NONE;
        return pic_OptionPictureSet(sheet, page, id, set, palette);
    case 1187:
    case 1310:
        return pic_GetDriverSet(sheet, control, id, set, palette) == 0 && (*set)[0].bitmap;
    case 1282:
        return pvw_DrawColorSample(module, control, page, id, sheet->working.devmode, set,
                                   palette) == 0;
    case 1285: {
        PAGECTX context = {};
        if (!pctx_Init(&context, page, -1, 0)) {
            return false;
        }
        LONG v[4] = {};
        // The values land in v in this order, which is the order pic_ColorModeBitmapId is given
        // them below. A single unreadable setting means no picture.
        const WORD ids[4] = {270, 271, 390, 293};
        for (int i = 0; i < 4; ++i) {
            if (!pic_ReadNumber(sheet->working.devmode, sheet->working.devData, ids[i], &v[i])) {
                return false;
            }
        }
        BOOL offersTwo = FALSE;
        const OPTLIST* list = pctx_GetOptionList(&context, 270);
        // One entry of value 2 anywhere in the option list of setting 270 is enough to set the
        // flag, and later entries cannot clear it.
        for (LONG n = 0; n < opt_GetCount(list); ++n) {
            offersTwo |= opt_GetItem(list, n)->value == 2;
        }
        pctx_SetChangedIds(&context, nullptr);
        const DWORD bitmapId = pic_ColorModeBitmapId(v[0], v[1], v[2], v[3], offersTwo);
        return bitmapId && bmp_LoadSet(module, control, bitmapId, palette, set) == 0;
    }
    default:
        return false;
    }
}

void Paint(HWND control, const PICLAYER* set, HPALETTE palette, BOOL transparent,
           DWORD background) {
    // BeginPaint marks the damaged area as painted; without it Windows would keep sending
    // WM_PAINT. EndPaint is due even when no DC came back, so it stands outside the test.
    PAINTSTRUCT ps = {};
    HDC dc = BeginPaint(control, &ps);
    if (dc) {
        RECT rect = {};
        GetClientRect(control, &rect);
        // Draws the whole client area through an off-screen copy, so that the background never
        // shows on screen before the layers cover it.
        bmp_DrawSet(ui_GetResourceModule(), control, dc, &rect, set, palette, TRUE, transparent,
                    background);
    }
    EndPaint(control, &ps);
}

// What a record's control does with a message besides painting: 1 when it
// answered it (in *answer).
bool RecordMessage(HWND control, const RDQ_BITMAPTBL* record, UINT message, LRESULT* answer) {
    switch (message) {
    case WM_DESTROY:
        // Returning false lets the message travel on to CallOld, which undoes the subclassing.
        RemovePropW(control, PIC_PROPERTY);
        return false;
    case WM_ERASEBKGND:
        if (record->erase) {
            // Answering 1 tells Windows the background is done, so the old pixels stay until the
            // picture is drawn over them. The control is invalidated without an erase, which would
            // otherwise bring this message back.
            InvalidateRect(control, nullptr, FALSE);
            *answer = 1;
            return true;
        }
        return false;
    case WM_SETCURSOR:
        if (record->actionId) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            *answer = TRUE;
            return true;
        }
        return false;
    case WM_LBUTTONDOWN:
        if (record->actionId) {
            // Posted rather than sent, so the click is finished before the page acts on it. The
            // page gets the record's action id as wParam.
            PostMessageW(GetParent(control), PM_CYCLEVALUE, record->actionId, 0);
            *answer = 0;
            return true;
        }
        return false;
    default:
        return false;
    }
}

} // namespace

// ---- Bitmaps ------------------------------------------------------------

HPALETTE bmp_CreatePalette(const void* dib) {
    // Gives null for a header InfoHeader refuses and for an image without a colour table.
    // Otherwise the caller owns the palette and deletes it.
    const BITMAPINFOHEADER* h = InfoHeader(dib);
    const DWORD count = h ? bmp_GetPaletteCount(h) : 0;
    if (!count) {
        return nullptr;
    }
    const DWORD masks = h->biCompression == BI_BITFIELDS ? 12 : 0;
    const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(h) +
                                                         h->biSize + masks);
    // LOGPALETTE already contains one entry, so the buffer has room for one more than is used.
    std::vector<BYTE> bytes(sizeof(LOGPALETTE) + count * sizeof(PALETTEENTRY));
    auto* log = reinterpret_cast<LOGPALETTE*>(bytes.data());
    log->palVersion = 0x300;
    log->palNumEntries = WORD(count);
    for (DWORD i = 0; i < count; ++i) {
        // The colour table stores blue first and a palette entry red first, so the parts are
        // assigned by name instead of copying the bytes.
        log->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    }
    return CreatePalette(log);
}

// Returns 0 on success, 2 when a display DC or palette cannot be made and 6 for a bad DIB or a
// failed conversion. The palette argument has three uses: null means a temporary palette is made
// and deleted here; a pointer to null receives the new palette, which the caller then owns; a
// pointer to an existing palette has that one used and left alone. Images that do not go through a
// palette leave it untouched.
LONG bmp_FromDib(HMODULE, HWND, const void* dib, HPALETTE* palette, HBITMAP* bitmap) {
    const BITMAPINFOHEADER* h = InfoHeader(dib);
    if (!h || !bitmap) {
        return 6;
    }
    *bitmap = nullptr;
    DisplayDc display;
    if (!display.ok()) {
        return 2;
    }
    const auto* info = reinterpret_cast<const BITMAPINFO*>(h);
    if (h->biBitCount == 8 || bmp_GetPaletteCount(h) == 256) {
        // Through the palette: the colour table becomes palette indexes.
        HPALETTE own = palette && *palette ? *palette : bmp_CreatePalette(dib);
        if (!own) {
            return 2;
        }
        const DWORD count = bmp_GetPaletteCount(h);
        // With DIB_PAL_COLORS the colour table is read as 16-bit indexes into the DC's palette
        // instead of colours, so a second header is built with a WORD for each entry.
        std::vector<BYTE> indexed(sizeof(BITMAPINFOHEADER) + count * sizeof(WORD));
        std::memcpy(indexed.data(), h, sizeof(BITMAPINFOHEADER));
        // Only the first 40 bytes of the header were copied. A longer size left in place would
        // make GDI look for the index table beyond where it was put.
        reinterpret_cast<BITMAPINFOHEADER*>(indexed.data())->biSize = sizeof(BITMAPINFOHEADER);
        auto* indexes = reinterpret_cast<WORD*>(indexed.data() + sizeof(BITMAPINFOHEADER));
        // The table maps each number to itself: pixel value 7 takes entry 7 of the selected
        // palette. When the caller supplied the palette, it must therefore have its colours in the
        // order the image expects.
        for (DWORD i = 0; i < count; ++i) {
            indexes[i] = WORD(i);
        }
        // The indexes refer to whatever palette the DC holds, so it has to be selected and
        // realized before the bitmap is created.
        HPALETTE before = SelectPalette(display.dc, own, FALSE);
        RealizePalette(display.dc);
        *bitmap = CreateDIBitmap(display.dc, h, CBM_INIT, DibBits(h),
                                 reinterpret_cast<const BITMAPINFO*>(indexed.data()),
                                 DIB_PAL_COLORS);
        // Deselected before the code below may delete it, since a palette must not be deleted
        // while a DC still uses it.
        SelectPalette(display.dc, before, FALSE);
        if (palette && !*palette) {
            // The new palette is handed out only together with a bitmap, so a caller of a failed
            // call has nothing to delete.
            if (*bitmap) {
                *palette = own;
            } else {
                DeleteObject(own);
            }
        } else if (!palette) {
            DeleteObject(own);
        }
    } else {
        *bitmap = CreateDIBitmap(display.dc, h, CBM_INIT, DibBits(h), info, DIB_RGB_COLORS);
    }
    return *bitmap ? 0 : 6;
}

LONG bmp_LoadBitmap(HMODULE module, HWND window, DWORD bitmapId, HPALETTE* palette,
                    HBITMAP* bitmap) {
    // Error 5 means the module has no such bitmap and 6 that the resource is unusable; other
    // results come from bmp_FromDib. A bitmap resource has no file header, so its data starts
    // directly at the DIB header.
    if (!bitmap) {
        return 6;
    }
    *bitmap = nullptr;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(bitmapId), RT_BITMAP);
    if (!found) {
        return 5;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* dib = loaded ? LockResource(loaded) : nullptr;
    // The resource file is data from outside: a DIB shorter than its header
    // announces would be read past its end.
    if (!dib || !bmp_IsWholeDib(dib, SizeofResource(module, found))) {
        return 6;
    }
    return bmp_FromDib(module, window, dib, palette, bitmap);
}

// Returns a new bitmap that the caller deletes; the given one is left unchanged. Null stands for
// an unreadable bitmap or a failure of any GDI object on the way.
HBITMAP bmp_MakeMirrored(HBITMAP bitmap) {
    const SIZE size = BitmapSize(bitmap);
    if (!size.cx || !size.cy) {
        return nullptr;
    }
    DisplayDc display;
    HBITMAP mirrored = display.ok() ? CreateCompatibleBitmap(display.screen, size.cx, size.cy)
                                    : nullptr;
    // Each object is made only if the one before it succeeded, so a null target stands for a
    // failure at any step.
    HDC source = mirrored ? CreateCompatibleDC(display.screen) : nullptr;
    HDC target = source ? CreateCompatibleDC(display.screen) : nullptr;
    if (!target) {
        if (source) {
            DeleteDC(source);
        }
        if (mirrored) {
            DeleteObject(mirrored);
        }
        return nullptr;
    }
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldTarget = SelectObject(target, mirrored);
    // Only the target runs from right to left, so the copy reverses the columns: in a bitmap 10
    // pixels wide, source column 0 lands in column 9. Giving both DCs the same layout would yield
    // a plain copy.
    SetLayout(target, LAYOUT_RTL);
    BitBlt(target, 0, 0, size.cx, size.cy, source, 0, 0, SRCCOPY);
    // The mirrored bitmap must leave this DC before the caller can select it into another.
    SelectObject(target, oldTarget);
    SelectObject(source, oldSource);
    DeleteDC(target);
    DeleteDC(source);
    return mirrored;
}

LONG bmp_DrawSet(HMODULE module, HWND window, HDC dc, const RECT* rect, const PICLAYER* set,
                 HPALETTE palette, BOOL offscreen, BOOL transparent, DWORD background) {
    // Missing arguments are an error, while an empty rectangle counts as drawn, since there is
    // nothing to show.
    if (!dc || !rect || !set) {
        return 6;
    }
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0) {
        return 0;
    }
    HDC target = dc;
    HBITMAP buffer = nullptr;
    HGDIOBJ oldBuffer = nullptr;
    // The origin the layer offsets count from. With rect->left at 20 and a layer at x = 5, direct
    // drawing puts the layer at 25; in the buffer it goes to 5, and the final copy adds the 20.
    int ox = rect->left, oy = rect->top;
    if (offscreen) {
        buffer = CreateCompatibleBitmap(dc, width, height);
        target = buffer ? CreateCompatibleDC(dc) : nullptr;
        if (!target) {
            if (buffer) {
                DeleteObject(buffer);
            }
            return 6;
        }
        oldBuffer = SelectObject(target, buffer);
        ox = oy = 0;
        // What is under the picture shows where nothing covers it.
        BitBlt(target, 0, 0, width, height, dc, rect->left, rect->top, SRCCOPY);
    }
    HPALETTE oldPalette = nullptr;
    if (palette) {
        oldPalette = SelectPalette(target, palette, FALSE);
        RealizePalette(target);
    }
    const RECT area = {ox, oy, ox + width, oy + height};
    FillBackground(module, window, target, area, background);
    bool ok = true;
    // Layers are drawn in array order, so a later one covers an earlier one. The entry with a null
    // bitmap ends the loop, and every set must have one.
    for (const PICLAYER* layer = set; layer->bitmap; ++layer) {
        // A layer that fails does not stop the others; the failure is only remembered for the
        // result.
        ok &= Blend(target, layer->bitmap, ox + layer->x, oy + layer->y, transparent);
    }
    if (palette) {
        SelectPalette(target, oldPalette, FALSE);
    }
    if (offscreen) {
        // The buffer is copied out even when a layer failed, so the background and the remaining
        // layers still appear.
        BitBlt(dc, rect->left, rect->top, width, height, target, 0, 0, SRCCOPY);
        SelectObject(target, oldBuffer);
        DeleteDC(target);
        DeleteObject(buffer);
    }
    return ok ? 0 : 6;
}

void bmp_FreeSet(PICLAYER* set) {
    // Accepts null. The set and its bitmaps go, but a palette loaded with them is a separate
    // object the caller deletes.
    if (!set) {
        return;
    }
    for (PICLAYER* layer = set; layer->bitmap; ++layer) {
        DeleteObject(layer->bitmap);
    }
    GlobalFree(set);
}

LONG bmp_LoadSet(HMODULE module, HWND window, DWORD bitmapId, HPALETTE* palette,
                 PICLAYER** set) {
    if (!set) {
        return 6;
    }
    *set = static_cast<PICLAYER*>(GlobalAlloc(GPTR, 2 * sizeof(PICLAYER)));
    // The allocation is zeroed, so the second entry already ends the set and the first needs only
    // its bitmap, at offset (0, 0).
    if (!*set) {
        return 2;
    }
    const LONG result = bmp_LoadBitmap(module, window, bitmapId, palette, &(*set)[0].bitmap);
    if (result != 0) {
        // On failure the caller gets a null set and has nothing to free.
        GlobalFree(*set);
        *set = nullptr;
    }
    return result;
}

// Builds a set from the rule records: each rule whose conditions all hold adds its bitmap as one
// layer, in record order. A result of 0 does not promise a layer, because a set in which no rule
// held is empty but valid.
LONG pic_GetDriverSet(SHEETCTX* sheet, HWND window, LONG controlId, PICLAYER** set,
                      HPALETTE* palette) {
    if (!sheet || !sheet->ui || !sheet->ui->ddd || !set ||
        (controlId != 1187 && controlId != 1310)) {
        return 6;
    }
    DDDSET* data = sheet->ui->ddd;
    const bool skip4114 = controlId == 1187 && (sheet->ui->caps[0] & 0x100000u);
    // One entry more than room is always allocated, so a zeroed entry follows the last layer and
    // ends the set.
    DWORD room = 5, used = 0;
    *set = static_cast<PICLAYER*>(GlobalAlloc(GPTR, (room + 1) * sizeof(PICLAYER)));
    if (!*set) {
        return 2;
    }
    LONG result = 0;
    // Records are counted from 1 until a lookup fails. Should all 65535 numbers exist, the WORD
    // wraps to 0 and the loop ends there instead of starting over.
    for (WORD n = 1; n != 0; ++n) {
        DDDREC* record = nullptr;
        const int err =
            ddd_GetRecordByIndex(DDD_READ_FULL, data->main, data->chained, DDDREC_TYPE_T9, n,
                                 &record);
        if (err != DDD_OK) {
            break; // past the last record
        }
        const auto* rule = reinterpret_cast<const DDDREC_T9*>(record);
        // A rule without conditions holds, and the first condition that fails ends the check.
        bool holds = true;
        for (WORD c = 0; holds && c < rule->conditions.count; ++c) {
            const DDDCOND& condition = rule->conditions.items[c];
            const WORD id = condition.funcId;
            // A condition that does not count for this control is treated as met. For 1310 only
            // ids 4097 to 4368 and 5123 count, so a condition on id 270 is passed over; for 1187
            // that one is tested, and only 4114 can be passed over.
            const bool counts = controlId == 1310 ? (id >= 4097 && id <= 4368) || id == 5123
                                                  : !(skip4114 && id == 4114);
            holds = !counts || ConditionHolds(sheet, condition);
        }
        WORD x = 0, y = 0;
        const BYTE* dib = nullptr;
        DDDREC* image = nullptr;
        HBITMAP bitmap = nullptr;
        // The steps depend on each other from left to right: the image is located, its size
        // checked, then it is converted. If one fails, the rule just adds no layer and the loop
        // goes on.
        if (holds && ddd_GetBitmapRecord(data, record, &x, &y, &dib, &image) == 0 &&
            bmp_IsWholeDib(dib, reinterpret_cast<DDDREC_IMAGE*>(image)->dibSize) &&
            bmp_FromDib(ui_GetResourceModule(), window, dib, palette, &bitmap) == 0) {
            // With 5 layers used and room for 5, room becomes 10 and 11 zeroed entries are
            // allocated. Only the 5 used ones are copied, so the rest can still end the set.
            if (used == room) {
                room += 5;
                auto* grown =
                    static_cast<PICLAYER*>(GlobalAlloc(GPTR, (room + 1) * sizeof(PICLAYER)));
                if (grown) {
                    std::memcpy(grown, *set, used * sizeof(PICLAYER));
                    GlobalFree(*set);
                }
                if (!grown) {
                    // This bitmap is not in the set yet, so nothing else would delete it; both
                    // records are released here too, because the break skips the release at the
                    // end of the loop.
                    DeleteObject(bitmap);
                    ddd_ReleaseRecord(image);
                    ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
                    result = 2;
                    break;
                }
                *set = grown;
            }
            (*set)[used++] = {bitmap, x, y};
        }
        ddd_ReleaseRecord(image);
        ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
    }
    return result;
}

// ---- Picture controls ---------------------------------------------------

LONG pic_Subclass(HWND page, LONG controlId) {
    // Returns 6 when the control does not exist or cannot be subclassed, and 0 when it is
    // subclassed, now or already.
    HWND control = page ? GetDlgItem(page, int(controlId)) : nullptr;
    if (!control) {
        return 6;
    }
    // A second pass would store pic_ControlProc as its own old procedure, and CallOld would then
    // call itself without end.
    if (GetPropW(control, kOldProc)) {
        return 0; // once
    }
    const LONG_PTR old =
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pic_ControlProc));
    if (!old) {
        return 6;
    }
    SetPropW(control, kOldProc, reinterpret_cast<HANDLE>(old));
    return 0;
}

LRESULT CALLBACK pic_ControlProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const RDQ_BITMAPTBL* record = Record(control)) {
        // A record with its own procedure gets every message, WM_DESTROY included. Such a
        // procedure has to pass on what it does not handle, as pic_ValueProc does through
        // pic_DefaultProc, or the properties stay on the window.
        if (record->paint) {
            return CallWindowProcW(record->paint, control, message, wParam, lParam);
        }
        LRESULT answer = 0;
        if (message == WM_PAINT) {
            PICLAYER* set = nullptr;
            HPALETTE palette = nullptr;
            // The bitmap is loaded for this one paint and freed after it. Without a bitmap id, or
            // when loading fails, WM_PAINT falls through to the old procedure.
            if (record->bitmapId &&
                bmp_LoadSet(ui_GetResourceModule(), control, record->bitmapId, &palette, &set) == 0) {
                Paint(control, set, palette, record->transparent, record->background);
                bmp_FreeSet(set);
                if (palette) {
                    DeleteObject(palette);
                }
                return 0;
            }
        } else if (RecordMessage(control, record, message, &answer)) {
            return answer;
        }
        return CallOld(control, message, wParam, lParam);
    }
    if (message == WM_SETCURSOR && GetDlgCtrlID(control) == 1187) {
        // A click on the printer's picture starts the status monitor when
        // the settings enable it (the main page's handler): the picture
        // shows the hand then, else the cursor stays as it is.
        const SHEETCTX* sheet = SheetOf(control);
        if (sheet && sheet->ui &&
            smon_IsEnabled(sheet->ui->ddd, sheet->working.devmode, sheet->working.devData)) {
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            return TRUE;
        }
    }
    if (message == WM_PAINT) {
        PICLAYER* set = nullptr;
        HPALETTE palette = nullptr;
        DWORD background = PIC_BACK_NONE;
        // Since the picture is chosen again at each paint, a changed setting shows as soon as the
        // control is invalidated. When there is no picture, the control's old procedure paints.
        if (SetById(control, &set, &palette, &background)) {
            Paint(control, set, palette, FALSE, background);
            bmp_FreeSet(set);
            if (palette) {
                DeleteObject(palette);
            }
            return 0;
        }
    }
    return CallOld(control, message, wParam, lParam);
}

// The value pictures' shared procedure: paints the set of the bitmap id the
// table gives, and answers every other message as a record's control.
LRESULT pic_ValueProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, int member) {
    // The record may be null; the picture is then drawn opaque and without a background.
    const RDQ_BITMAPTBL* record = Record(control);
    if (message == WM_PAINT) {
        SHEETCTX* sheet = SheetOf(control);
        DWORD count = 0;
        const PICVALUE* table = pic_GetMemberTable(member, sheet && sheet->ui ? sheet->ui->caps
                                                                             : nullptr,
                                                   &count);
        // Member 6 also passes 390 as the last argument; the other members pass 0. An id of 0
        // means no picture, and the old procedure then does the painting.
        const DWORD id = pic_ValuePicture(sheet, GetParent(control), GetDlgCtrlID(control), table,
                                          count, member == 6 ? 390 : 0);
        PICLAYER* set = nullptr;
        HPALETTE palette = nullptr;
        if (id && bmp_LoadSet(ui_GetResourceModule(), control, id, &palette, &set) == 0) {
            Paint(control, set, palette, record ? record->transparent : FALSE,
                  record ? record->background : PIC_BACK_NONE);
            bmp_FreeSet(set);
            if (palette) {
                DeleteObject(palette);
            }
            return 0;
        }
        return CallOld(control, message, wParam, lParam);
    }
    return pic_DefaultProc(control, message, wParam, lParam);
}

// The part shared by controls whose record names its own procedure: erasing, cursor, click and
// cleanup as the record asks, and everything else to the old procedure.
LRESULT pic_DefaultProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    const RDQ_BITMAPTBL* record = Record(control);
    if (record && RecordMessage(control, record, message, &answer)) {
        return answer;
    }
    return CallOld(control, message, wParam, lParam);
}

// A window procedure has no parameter for the member number, so each number gets a function of its
// own that passes it on to pic_ValueProc.
#define VALUE_PROC(n)                                                                   \
    LRESULT CALLBACK pic_ValueProc##n(HWND c, UINT m, WPARAM w, LPARAM l) {             \
        return pic_ValueProc(c, m, w, l, n);                                            \
    }
VALUE_PROC(1)
VALUE_PROC(2)
VALUE_PROC(3)
VALUE_PROC(4)
VALUE_PROC(5)
VALUE_PROC(6)
VALUE_PROC(7)
VALUE_PROC(8)
VALUE_PROC(9)
VALUE_PROC(10)
VALUE_PROC(11)
VALUE_PROC(12)
VALUE_PROC(13)

LONG pic_Invalidate(HWND page, LONG controlId) {
    HWND control = page ? GetDlgItem(page, int(controlId)) : nullptr;
    if (!control) {
        return 6;
    }
    // The sheet's picture list keeps an erase request per double-buffered
    // picture: it is served once, and becomes a redraw of the copy.
    PICENTRY* entry = uis_FindPicture(control);
    const RDQ_BITMAPTBL* record = Record(control);
    // A picture in the sheet's list goes by its own erase request alone; the record's erase flag
    // is looked at only for a control without an entry.
    const bool erase = entry ? entry->values[1] != 0 : record && record->erase;
    if (entry && erase) {
        // With values of {0, 1}, this call leaves {1, 0} and repaints through the page; the next
        // call finds no erase request and repaints the control alone.
        entry->values[0] = entry->values[1];
        entry->values[1] = 0;
    }
    if (erase) {
        RECT rect = {};
        GetWindowRect(control, &rect);
        // The window rectangle is in screen coordinates and the page needs its own. A RECT is laid
        // out as two points, hence the count of 2.
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rect), 2);
        // The page repaints the area under the control, so that what lies behind the picture is
        // fresh before the picture is drawn on it.
        ui_RequestRepaint(page, &rect, TRUE);
    } else {
        ui_RequestRepaint(control, nullptr, FALSE);
    }
    return 0;
}

LONG pic_OnControlMessage(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    HWND page = context ? context->window : nullptr;
    HWND control = page && record && record->id != CTL_ID_NONE ? GetDlgItem(page, record->id)
                                                               : nullptr;
    if (!control) {
        return 0;
    }
    // Only WM_NOTIFY carries a notification header in lParam; for other messages the pointer must
    // not be followed.
    const UINT code = message == WM_NOTIFY && lParam
                          ? reinterpret_cast<const NMHDR*>(lParam)->code
                          : 0;
    const bool show = message == PM_REFRESH || code == UINT(PSN_SETACTIVE);
    // A control not subclassed at WM_INITDIALOG is caught up with the first time it is shown.
    if (message == WM_INITDIALOG || (show && !GetPropW(control, kOldProc))) {
        if (extra && !GetPropW(control, PIC_PROPERTY)) {
            // Attached before the subclassing, so that pic_ControlProc finds the record from its
            // first message on.
            SetPropW(control, PIC_PROPERTY, const_cast<void*>(extra));
        }
        pic_Subclass(page, record->id);
    }
    if (show) {
        if (record->settingCount) {
            // The state is brought up to date before the repaint is requested, so the picture is
            // drawn for the current state.
            ctl_UpdateState(page, record);
        }
        // For WM_PALETTECHANGED, wParam names the window that realized its palette. A control that
        // reacted to its own change would repaint, realize again and never come to rest.
        pic_Invalidate(page, record->id);
    } else if (message == WM_QUERYNEWPALETTE ||
               (message == WM_PALETTECHANGED && reinterpret_cast<HWND>(wParam) != control)) {
        pic_Invalidate(page, record->id);
    }
    return 0;
}
