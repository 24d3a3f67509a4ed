// The rows of the settings summaries and of the paper-source lists: which
// rows show, the joined name and value text of a row, the state icon, the
// name of a custom media type, a text cut with an ellipsis to its column,
// and the owner-drawn row of a paper-source list.
//
// Decisions:
// - A joined text gets no blank before an empty value (a source without a
//   size leaves its state's name out), so nothing trails the name.
// - The name setting of a custom media type holds the user's text when the
//   settings hold a text, else the name of its value is the text.
// - Cutting a text never splits a surrogate pair: the pair goes whole.
// - A row's texts are centred on the font's height, as the list's own item
//   text is.
#include "ui/sheet/summary.h"

#include <algorithm>

#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "ui/devmode/opt_list.h"
#include "ui/margins/margins.h"
#include "ui/printer/device.h"
#include "ui/util/dib.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kNoRowControl = 1210, kSeparatorControl = 1016;
constexpr DWORD kNoSeparator = 48;
constexpr UINT kOnIcon = 1011, kOffIcon = 1012;
constexpr UINT kEllipsisString = 477;
constexpr int kEllipsisChars = 7, kFitChars = 255, kRowChars = 128, kNameChars = 256;
// Columns of a paper-source row, in dialog units, and the room of its state
// icon in pixels at 96 dots per inch.
constexpr LONG kSizeColumn = 78, kMediaColumn = 135;
constexpr int kIconRoom = 14;
// Values of the source table's paper-size setting.
constexpr DWORD kNoSize = 273, kSourceSize = 275;

LPWSTR NewText(DWORD chars) {
    return static_cast<LPWSTR>(GlobalAlloc(GPTR, (SIZE_T(chars) + 1) * sizeof(WCHAR)));
}

bool ReadNumber(PAGECTX* context, WORD id, DWORD* value) {
    return context && item_GetNumber(id, context->devmode, context->devData, value);
}

// The part of the text that fits at most `chars` characters, not ending
// inside a surrogate pair.
int Shortened(LPCWSTR text, int chars) {
    if (chars > 0 && text[chars - 1] >= 0xD800 && text[chars - 1] <= 0xDBFF) {
        return chars - 1;
    }
    return chars;
}

} // namespace

BOOL tray_GetSourceIds(WORD source, WORD ids[3]) {
    WORD row[5] = {};
    if (!tray_LookupSource(source, row)) {
        return FALSE;
    }
    if (ids) {
        std::copy(row, row + 3, ids);
    }
    return TRUE;
}

BOOL sum_ShowsRow(PAGECTX* context, LONG controlId, WORD settingId) {
    if (controlId == kNoRowControl) {
        return FALSE;
    }
    DWORD value = 0;
    if (controlId == kSeparatorControl && ReadNumber(context, settingId, &value)) {
        return value != kNoSeparator;
    }
    return TRUE;
}

LPWSTR ui_DupText(LPWSTR* out, LPCWSTR text, BOOL cut) {
    LPWSTR copy = text ? NewText(DWORD(lstrlenW(text))) : nullptr;
    if (copy) {
        lstrcpyW(copy, text);
        if (cut) {
            paper_CutName(copy, PAPER_CUT_INNER);
        }
    }
    if (out) {
        *out = copy;
    }
    return copy;
}

LPWSTR ui_JoinNameValue(LPCWSTR name, LPCWSTR value, BOOL inner) {
    name = name ? name : u"";
    value = value ? value : u"";
    const DWORD nameChars = DWORD(lstrlenW(name)), valueChars = DWORD(lstrlenW(value));
    LPWSTR text = NewText(nameChars + 1 + valueChars);
    if (!text) {
        return nullptr;
    }
    DWORD length = 0;
    if (!inner || !ui_ExtractDelimited(name, u'(', u')', text, nameChars + 1, &length)) {
        lstrcpyW(text, name);
        if (!inner) {
            paper_CutName(text, PAPER_CUT_BRACKETS);
        }
    }
    length = DWORD(lstrlenW(text));
    if (length > 0 && text[length - 1] != u' ' && valueChars > 0) {
        text[length++] = u' ';
    }
    lstrcpyW(text + length, value);
    return text;
}

BOOL sum_DrawStateIcon(const DRAWITEMSTRUCT* item, PAGECTX* context, int left, WORD settingId) {
    DWORD value = 0;
    if (!item || !ReadNumber(context, settingId, &value)) {
        return FALSE;
    }
    HICON icon = static_cast<HICON>(LoadImageW(ui_GetResourceModule(),
                                               MAKEINTRESOURCEW(value == 1 ? kOnIcon : kOffIcon),
                                               IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
    if (!icon) {
        return FALSE;
    }
    const BOOL drawn = ui_DrawIconRtl(item->hDC, left, item->rcItem.top, icon);
    DestroyIcon(icon);
    return drawn;
}

BOOL sum_GetItemText(PAGECTX* context, WORD settingId, LPWSTR* text, DWORD* set) {
    if (!text || !set) {
        return FALSE;
    }
    *text = nullptr;
    *set = 0;
    DWORD code = 0;
    if (!ReadNumber(context, settingId, &code)) {
        return FALSE;
    }
    WORD nameId = 0;
    if (dev_GetCustomMediaNameId(code, &nameId) != 1) {
        return TRUE;
    }
    WORD type = 0;
    ULONG_PTR value = 0;
    if (!pctx_GetValue(context, nameId, &type, &value)) {
        return FALSE;
    }
    WCHAR name[kNameChars] = {};
    if (type == ITEMTYPE_STRING) {
        lstrcpynW(name, reinterpret_cast<LPCWSTR>(value), kNameChars);
    } else if (!pctx_GetItemName(context, nameId, name, kNameChars)) {
        return FALSE;
    }
    if (!ui_DupText(text, name, FALSE)) {
        return FALSE;
    }
    *set = name[0] ? 1 : 0;
    return TRUE;
}

LONG ui_DrawTextFit(int top, int left, HDC dc, HMODULE module, int right, LPCWSTR text) {
    if (!dc || !text) {
        return 0;
    }
    WCHAR ellipsis[kEllipsisChars + 1] = {};
    if (LoadStringW(module, kEllipsisString, ellipsis, kEllipsisChars + 1) <= 0) {
        lstrcpyW(ellipsis, u"...");
    }
    WCHAR shown[kFitChars + kEllipsisChars + 1] = {};
    lstrcpynW(shown, text, kFitChars + 1);
    int kept = Shortened(shown, lstrlenW(shown));
    bool cut = kept < lstrlenW(text);
    const UINT format = DT_SINGLELINE | DT_NOPREFIX;
    for (;;) {
        shown[kept] = 0;
        if (cut) {
            lstrcatW(shown, ellipsis);
        }
        if (kept == 0) {
            break; // the ellipsis alone, whether it fits or not
        }
        RECT measured = {left, top, right, top + 9999};
        DrawTextW(dc, shown, -1, &measured, format | DT_CALCRECT);
        if (measured.right <= right) {
            break;
        }
        kept = Shortened(shown, kept - 1);
        cut = true;
    }
    RECT place = {left, top, right, top + 9999};
    DrawTextW(dc, shown, -1, &place, format);
    return 1;
}

LONG lst_DrawTrayRow(PAGECTX* context, const CTRLINFO* record, HWND control, LPARAM data) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(data);
    if (!context || !record || !control || !item || item->itemID == UINT(-1)) {
        return 0;
    }
    HWND page = pctx_GetWindow(context);
    HDC dc = item->hDC;
    RECT columns = {kSizeColumn, 0, kMediaColumn, 0};
    MapDialogRect(page, &columns);
    const int sizeColumn = columns.left, mediaColumn = columns.right;
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    const int top = item->rcItem.top +
                    std::max(0, int(item->rcItem.bottom - item->rcItem.top - metrics.tmHeight) / 2);
    HMODULE module = ui_GetResourceModule();

    const bool combo = item->CtlType == ODT_COMBOBOX;
    const LRESULT chars = SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN,
                                       item->itemID, 0);
    WCHAR name[kNameChars] = {};
    if (chars >= 0 && chars < kNameChars) {
        SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, item->itemID,
                     reinterpret_cast<LPARAM>(name));
    }
    ui_DrawTextFit(top, item->rcItem.left, dc, module, sizeColumn, name);

    // The item's data is its option's index in the setting's list.
    const OPTLIST* list = ctl_GetOptionList(page, record);
    const OPTENTRY* option = opt_GetItem(list, LONG(item->itemData));
    if (!option) {
        return 1;
    }
    const DWORD source = item_ReadByTypeUnsigned(WORD(list->valueType), &option->value);
    WORD ids[3] = {};
    WCHAR text[kNameChars] = {};
    if (source <= 0xFFFF && tray_GetSourceIds(WORD(source), ids)) {
        DWORD size = 0;
        if (!ReadNumber(context, ids[0], &size)) {
            return 1;
        }
        if (size != kNoSize) {
            sum_DrawStateIcon(item, context, sizeColumn, ids[1]);
        }
        WCHAR sizeName[kRowChars] = {}, stateName[kRowChars] = {};
        pctx_GetItemName(context, ids[0], sizeName, kRowChars);
        if (size != kNoSize) {
            pctx_GetItemName(context, ids[1], stateName, kRowChars);
        }
        LPWSTR joined = ui_JoinNameValue(sizeName, stateName, size == kSourceSize);
        if (joined) {
            ui_DrawTextFit(top, sizeColumn + MulDiv(kIconRoom, GetDeviceCaps(dc, LOGPIXELSX), 96),
                           dc, module, mediaColumn, joined);
            GlobalFree(joined);
        }
        LPWSTR custom = nullptr;
        DWORD named = 0;
        if (sum_GetItemText(context, ids[2], &custom, &named) && named) {
            ui_DrawTextFit(top, mediaColumn, dc, module, item->rcItem.right, custom);
        } else if (pctx_GetItemName(context, ids[2], text, kNameChars)) {
            ui_DrawTextFit(top, mediaColumn, dc, module, item->rcItem.right, text);
        }
        GlobalFree(custom);
        return 1;
    }
    // Without a row of the table: the trays of devices of classes 3 and 4
    // show their own paper.
    if (!ddd_IsDeviceClass3or4(pctx_GetDddSet(context))) {
        return 1;
    }
    WORD shown = 0;
    if (source == 4 || source == 260) {
        shown = 388;
    } else if (source == 7 && sum_ShowsRow(context, record->id, 453)) {
        shown = 453;
    }
    if (shown && pctx_GetItemName(context, shown, text, kNameChars)) {
        ui_DrawTextFit(top, mediaColumn, dc, module, item->rcItem.right, text);
    }
    return 1;
}
