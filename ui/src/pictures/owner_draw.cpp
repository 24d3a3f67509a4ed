// Owner-drawn list and combo items with their pictures, and the sheet's
// list of double-buffered picture controls.
//
// An item carries its option index (a list of values) or setting index (a
// list of settings) as item data, never a picture, so the drawing looks
// its picture up: the value's state or on/off icon among the icons the
// list loaded at activation (scratch list 2, keyed by icon id and page),
// the value's colour, or the icon the list's icon callback names.
//
// Decisions taken where the flow leaves a choice:
// - A list of settings shows, for each setting, the picture of its current
//   value (state and on/off pictures, swatches).
// - With both value-state and on/off pictures, the state icon is drawn.
// - An item text longer than 128 characters is drawn cut at 128.
// - The icon callback's icons stay the callback's; the drawing never
//   destroys them.
// - A picture record added for a control id that already has one replaces
//   it, deleting the old device context and bitmap, so none is lost.
#include "ui/sheet/owner_draw.h"

#include <cstdint>
#include <string>

#include "ui/sheet/listedit.h"
#include "ui/util/dib.h"

namespace {

constexpr LONG kTextRoom = 128;

int Scale(HDC dc, int pixels, int index) {
    const int dpi = GetDeviceCaps(dc, index);
    return MulDiv(pixels, dpi > 0 ? dpi : 96, 96);
}

WORD PictureWord(const LISTFMT* format) {
    return format ? WORD(format->listFlags | format->pictureFlags << 8) : 0;
}

WORD ValueState(HWND page, WORD settingId, LONG option) {
    WORD state = 0;
    return ctl_GetValueState(page, settingId, option, &state, nullptr) ? state : 0;
}

HICON LoadedIcon(const PAGECTX* context, WORD id) {
    SHEETCTX* sheet = wnd_GetSheetContext(context->window);
    void* data = nullptr;
    if (!sheet || !sheet->scratch[2] ||
        !ui_ListFind(sheet->scratch[2], id, DWORD(reinterpret_cast<ULONG_PTR>(context->window)),
                     &data)) {
        return nullptr;
    }
    return static_cast<HICON>(data);
}

// Which setting and option an item shows: FALSE for an item of neither.
bool ItemOption(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format, LONG data,
                LONG* settingIndex, LONG* option) {
    HWND page = context->window;
    if (format->mode == LIST_MODE_SETTINGS) {
        if (data < 0 || DWORD(data) >= record->settingCount) {
            return false;
        }
        *settingIndex = data;
        *option = ctl_GetValueIndexAt(page, record, data);
    } else {
        *settingIndex = ctl_GetCurIndex(page, record);
        *option = data;
    }
    return *settingIndex >= 0 && *option >= 0;
}

// The item's picture: an icon for state and on/off pictures, a colour for
// swatches; 0 for none.
ULONG_PTR ItemPicture(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format, LONG data) {
    const WORD word = PictureWord(format);
    LONG settingIndex = -1, option = -1;
    if (!(word & (LIST_PIC_STATES | LIST_PIC_ONOFF | LIST_PIC_SWATCH)) ||
        !ItemOption(context, record, format, data, &settingIndex, &option)) {
        return 0;
    }
    HWND page = context->window;
    if (word & LIST_PIC_STATES) {
        const WORD state = ValueState(page, LOWORD(record->settings[settingIndex]), option);
        WORD id = 0;
        if (state == 2 || (state >= 10 && state <= 13)) {
            id = OD_ICON_STATE_WARN;
        } else if (state == 3 || state == 5) {
            id = OD_ICON_STATE_STOP;
        }
        return id ? reinterpret_cast<ULONG_PTR>(LoadedIcon(context, id)) : 0;
    }
    if (word & LIST_PIC_ONOFF) {
        const OPTENTRY* entry = opt_GetItem(ctl_GetOptionListAt(page, record, settingIndex), option);
        if (!entry) {
            return 0;
        }
        return reinterpret_cast<ULONG_PTR>(
            LoadedIcon(context, entry->value == 0 ? OD_ICON_OFF : OD_ICON_ON));
    }
    const VALUECOLOR which = {context, record, settingIndex, option};
    COLORREF colour = 0;
    return ctl_GetValueColor(&which, &colour) ? ULONG_PTR(colour) : 0;
}

struct DcState {
    HDC dc;
    COLORREF text, back;
    int mode;
    DcState(HDC d) : dc(d), text(GetTextColor(d)), back(GetBkColor(d)), mode(GetBkMode(d)) {}
    ~DcState() {
        SetTextColor(dc, text);
        SetBkColor(dc, back);
        SetBkMode(dc, mode);
    }
};

void DrawSwatch(HDC dc, int x, const RECT& rc, COLORREF colour, int height) {
    HBRUSH brush = CreateSolidBrush(colour);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    if (brush && pen) {
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        const int y = rc.top + (rc.bottom - rc.top - height) / 2;
        Rectangle(dc, x, y, x + height, y + height);
        SelectObject(dc, oldBrush);
        SelectObject(dc, oldPen);
    }
    if (brush) {
        DeleteObject(brush);
    }
    if (pen) {
        DeleteObject(pen);
    }
}

PICENTRY** PictureHead(UISTATE* ui) {
    return reinterpret_cast<PICENTRY**>(&ui->pictures);
}

void FreeEntry(PICENTRY* entry) {
    if (entry->dc) {
        DeleteDC(entry->dc); // releases the bitmap selected into it
    }
    if (entry->bitmap) {
        DeleteObject(entry->bitmap);
    }
    GlobalFree(entry);
}

// An owner-drawn list cannot be asked for the stops LB_SETTABSTOPS took, so
// they are kept beside it: up to four stops of 16 bits each in one
// property value (nothing to free when the list goes).
constexpr WCHAR kTabStopsProp[] = u"VastListTabStops";
constexpr int kMostStops = 4;

// The list's stops in pixels of its dialog; 0 stops when it has none.
int TabStops(HWND list, INT stops[kMostStops]) {
    const auto packed = reinterpret_cast<uintptr_t>(list ? GetPropW(list, kTabStopsProp) : nullptr);
    HWND dialog = list ? GetParent(list) : nullptr;
    int n = 0;
    for (; n < kMostStops && (packed >> (16 * n) & 0xFFFF); ++n) {
        RECT units{0, 0, LONG(packed >> (16 * n) & 0xFFFF), 0};
        if (!dialog || !MapDialogRect(dialog, &units)) {
            return 0;
        }
        stops[n] = units.right;
    }
    return n;
}

} // namespace

BOOL ctl_SetListTabStops(HWND list, int count, const int* stops) {
    if (!list || count < 0 || count > kMostStops || (count && !stops)) {
        return FALSE;
    }
    uintptr_t packed = 0;
    for (int i = 0; i < count; ++i) {
        if (stops[i] <= 0 || stops[i] > 0xFFFF || (i && stops[i] <= stops[i - 1])) {
            return FALSE;
        }
        packed |= uintptr_t(stops[i]) << (16 * i);
    }
    SendMessageW(list, LB_SETTABSTOPS, WPARAM(count), reinterpret_cast<LPARAM>(stops));
    if (!packed) {
        RemovePropW(list, kTabStopsProp);
        return TRUE;
    }
    return SetPropW(list, kTabStopsProp, reinterpret_cast<HANDLE>(packed));
}

BOOL ctl_DrawListItem(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format,
                      const DRAWITEMSTRUCT* draw, BOOL combo, LISTCALLBACK callback,
                      LPCWSTR text, ULONG_PTR picture) {
    if (!draw || !draw->hDC || draw->itemID == UINT(-1) ||
        !(draw->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) {
        return FALSE;
    }
    HDC dc = draw->hDC;
    const RECT& rc = draw->rcItem;
    DcState saved(dc);
    int back = COLOR_WINDOW, fore = COLOR_WINDOWTEXT;
    if (draw->itemState & ODS_DISABLED) {
        back = combo ? COLOR_BTNFACE : COLOR_WINDOW;
        fore = COLOR_GRAYTEXT;
    } else if (draw->itemState & ODS_SELECTED) {
        back = COLOR_HIGHLIGHT;
        fore = COLOR_HIGHLIGHTTEXT;
    }
    if (HBRUSH brush = CreateSolidBrush(GetSysColor(back))) {
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }
    TEXTMETRICA metrics = {};
    const int fontHeight = GetTextMetricsA(dc, &metrics) ? int(metrics.tmHeight) : 0;

    const WORD word = PictureWord(format);
    int x = rc.left;
    if (word & LIST_PIC_ICON) {
        x += Scale(dc, OD_ICON_INDENT, LOGPIXELSX);
    }
    if (word & (LIST_PIC_STATES | LIST_PIC_ONOFF)) {
        if (picture) {
            ui_DrawIconRtl(dc, x, rc.top, reinterpret_cast<HICON>(picture));
        }
    } else if (word & LIST_PIC_SWATCH) {
        DrawSwatch(dc, x, rc, COLORREF(picture), fontHeight);
    }
    if ((word & LIST_PIC_ICON) && format->icon) {
        if (HICON icon = format->icon(context, record, LONG(draw->itemData))) {
            const int shift = (word & LIST_PIC_STATES) ? Scale(dc, OD_ICON_SHIFT, LOGPIXELSX) : 0;
            ui_DrawIconRtl(dc, x + shift, rc.top + Scale(dc, 1, LOGPIXELSY), icon);
        }
    }

    if (callback) {
        return callback(context, record, draw->hwndItem, reinterpret_cast<LPARAM>(draw)) ? TRUE
                                                                                        : FALSE;
    }
    const bool hasPicture = (word & (LIST_PIC_STATES | LIST_PIC_ONOFF | LIST_PIC_SWATCH)) != 0;
    int textX = rc.left + Scale(dc, hasPicture ? OD_TEXT_X_PICTURE : OD_TEXT_X_PLAIN, LOGPIXELSX);
    if (word & LIST_PIC_ICON) {
        textX += Scale(dc, OD_TEXT_X_ICON, LOGPIXELSX);
    }
    const int textY = rc.top + (rc.bottom - rc.top - fontHeight) / 2;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(fore));
    if (text && *text) {
        INT stops[kMostStops] = {};
        const int count = TabStops(draw->hwndItem, stops);
        TabbedTextOutW(dc, textX, textY, text, lstrlenW(text), count, count ? stops : nullptr,
                       textX);
    }
    return TRUE;
}

BOOL ctl_DrawOwnerItem(PAGECTX* context, const CTRLINFO* record, const LISTFMT* format,
                       const DRAWITEMSTRUCT* draw) {
    if (!context || !record || !format || !draw || draw->itemID == UINT(-1) ||
        !(draw->itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) {
        return FALSE;
    }
    const bool combo = record->kind == 1;
    HWND control = draw->hwndItem ? draw->hwndItem : GetDlgItem(context->window, int(record->id));
    const WPARAM item = draw->itemID;
    const LRESULT length = SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, item, 0);
    if (length < 0) {
        return FALSE;
    }
    std::u16string text(size_t(length) + 1, u'\0');
    SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, item,
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    if (text.size() > size_t(kTextRoom)) {
        text.resize(size_t(kTextRoom));
    }
    const LONG data = LONG(SendMessageW(control, combo ? CB_GETITEMDATA : LB_GETITEMDATA, item, 0));
    DRAWITEMSTRUCT item_draw = *draw;
    LONG settingIndex = -1, option = -1;
    item_draw.itemData = ItemOption(context, record, format, data, &settingIndex, &option)
                             ? ULONG_PTR(option)
                             : ULONG_PTR(LONG_PTR(-1));
    return ctl_DrawListItem(context, record, format, &item_draw, combo ? TRUE : FALSE, nullptr,
                            text.c_str(), ItemPicture(context, record, format, data));
}

// ---- the picture list ----

PICENTRY* uis_FindPicture(HWND control) {
    UISTATE* ui = control ? wnd_GetUIState(GetParent(control)) : nullptr;
    if (!ui) {
        return nullptr;
    }
    const LONG id = GetDlgCtrlID(control);
    for (PICENTRY* entry = *PictureHead(ui); entry; entry = entry->next) {
        if (entry->controlId == id) {
            return entry;
        }
    }
    return nullptr;
}

BOOL uis_AddPicture(HWND control, HDC dc, HBITMAP bitmap, DWORD redraw, DWORD erase) {
    UISTATE* ui = control ? wnd_GetUIState(GetParent(control)) : nullptr;
    if (!ui) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    PICENTRY* entry = uis_FindPicture(control);
    if (entry) {
        if (entry->dc && entry->dc != dc) {
            DeleteDC(entry->dc);
        }
        if (entry->bitmap && entry->bitmap != bitmap) {
            DeleteObject(entry->bitmap);
        }
    } else {
        entry = static_cast<PICENTRY*>(GlobalAlloc(GPTR, sizeof(PICENTRY)));
        if (!entry) {
            return FALSE;
        }
        entry->controlId = GetDlgCtrlID(control);
        entry->next = *PictureHead(ui);
        *PictureHead(ui) = entry;
    }
    entry->dc = dc;
    entry->bitmap = bitmap;
    entry->values[0] = redraw;
    entry->values[1] = erase;
    return TRUE;
}

BOOL uis_DeletePicture(UISTATE* ui, LONG controlId) {
    if (!ui) {
        return FALSE;
    }
    for (PICENTRY** link = PictureHead(ui); *link; link = &(*link)->next) {
        if ((*link)->controlId == controlId) {
            PICENTRY* entry = *link;
            *link = entry->next;
            FreeEntry(entry);
            return TRUE;
        }
    }
    return FALSE;
}

void uis_FreePictures(UISTATE* ui) {
    if (!ui) {
        return;
    }
    PICENTRY* entry = *PictureHead(ui);
    *PictureHead(ui) = nullptr;
    while (entry) {
        PICENTRY* next = entry->next;
        FreeEntry(entry);
        entry = next;
    }
}
