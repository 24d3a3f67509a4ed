// Edit boxes (kind 4) and the edit part of combo boxes: the value shown in
// the sheet's unit and number format, the typed text read, parsed, checked
// against the character rules and the range, and changed through the
// constraint-checked change; the range message of a refused text.
//
// What a page adjusts at run time (the decimals and the fixed-point flag of
// a length in the sheet's unit, a text limit) lives in the sheet's own copy
// of the edit's format, kept with the control's scratch record (scratch
// list 0, keyed by control id and page window) and freed with it, so two
// sheets open at once never see each other's unit.
//
// Decisions taken where the flow leaves a choice:
// - A numeric text that is refused (characters, too many decimals, no
//   number) or whose stored value lies outside the control's range shows
//   the range message at once and keeps the focus in the control; the
//   change is not tried.
// - The text of the control is written back without reacting to the
//   control's own change notification.
// - A text stored in its Base64 form (EDIT_BASE64) is the plain Base64
//   (RFC 4648) of its ANSI bytes, as the sign-in stores its answers: the
//   printer decodes it. The scrambled form of job attributes is not used.
// - What the edit holds follows how the setting is stored, not only its
//   format: a text format over a setting stored as a number (the plain box
//   password is one devmode byte) shows the number's digits and stores the
//   digits typed as a number, refused when the setting's type or its range
//   cannot hold them (an empty text is 0, and 0 shows as an empty text
//   where the format lets one pass); a number format over a setting
//   stored as text stores the number's digits. A number is never read as a
//   text's address. Such a number has no Base64 form: it is stored as is.
#include <climits>

#include "common/services/b64.h"
#include "common/services/str.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/change.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

struct EDITSCRATCH {
    EDITFMT format; // the sheet's copy
    NUMFMT number;  // the copy's number format
    LPWSTR stored;  // free text: as stored
    LPWSTR shown;   // free text: as shown
    DWORD guard;    // the range message is showing
};

// The text is being written by the control itself (its EN_CHANGE is not
// the user's), and the immediate check is running.
bool g_showing = false;
bool g_checking = false;

// Character rules of numbers: digits, no double-byte characters.
const WORD kDigitRanges[] = {9219, 0};
const WORD kNoDoubleByte[] = {9233, 0};
const TEXTRULE kNumberRule = {kDigitRanges, kNoDoubleByte, nullptr, nullptr, 0};

const WORD kLengthSettings[] = {268, 269, 324, 460, 461, 1825, 1826, 1827, 1828, 1863, 1864};

DWORD WindowKey(HWND page) {
    return DWORD(reinterpret_cast<ULONG_PTR>(page));
}

UILIST* ScratchList(HWND page) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    return sheet ? sheet->scratch[0] : nullptr;
}

EDITSCRATCH* FindScratch(const PAGECTX* context, const CTRLINFO* record) {
    void* data = nullptr;
    if (!context || !record ||
        !ui_ListFind(ScratchList(context->window), DWORD(record->id),
                     WindowKey(context->window), &data)) {
        return nullptr;
    }
    return static_cast<EDITSCRATCH*>(data);
}

// The copy when there is one (made on first use), else the static format
// (read only).
const EDITFMT* Use(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    const EDITFMT* copy = ctl_GetSheetEditFormat(context, record, format);
    return copy ? copy : format;
}

// The scratch record whose format copy this is, or null.
EDITSCRATCH* OwnerOfCopy(HWND page, const EDITFMT* format) {
    void* data = nullptr;
    UILISTNODE* next = nullptr;
    for (BOOL more = ui_ListFirst(ScratchList(page), &data, &next); more;
         more = ui_ListNext(&next, &data)) {
        auto* scratch = static_cast<EDITSCRATCH*>(data);
        if (scratch && &scratch->format == format) {
            return scratch;
        }
    }
    return nullptr;
}

bool IsLength(WORD id) {
    for (WORD length : kLengthSettings) {
        if (length == id) {
            return true;
        }
    }
    return false;
}

HWND Control(const PAGECTX* context, const CTRLINFO* record) {
    return context && record ? GetDlgItem(context->window, int(record->id)) : nullptr;
}

int Decimals(const EDITFMT* format) {
    return (format->flags & EDIT_FIXED_POINT) && format->number ? int(format->number->decimals)
                                                                : 0;
}

LPWSTR ReadText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(length + 1) * sizeof(WCHAR)));
    if (text) {
        GetWindowTextW(control, text, length + 1);
    }
    return text;
}

void WriteText(HWND control, LPCWSTR text) {
    // The same text again would only move the caret to the start: a text
    // checked as it is typed would take the next character in front.
    const int length = GetWindowTextLengthW(control);
    if (length == lstrlenW(text)) {
        LPWSTR now = ReadText(control);
        const bool same = now && lstrcmpW(now, text) == 0;
        GlobalFree(now);
        if (same) {
            return;
        }
    }
    g_showing = true;
    SetWindowTextW(control, text);
    g_showing = false;
}

WORD ValueType(HWND page, const CTRLINFO* record) {
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    return entry ? val_GetType(&entry->value) : WORD(ITEMTYPE_INT32);
}

bool StoredAsText(HWND page, const CTRLINFO* record) {
    return ValueType(page, record) == ITEMTYPE_STRING;
}

// The values a number type can hold.
void TypeBounds(WORD type, long long* lowest, long long* highest) {
    switch (type) {
    case ITEMTYPE_BYTE: *lowest = 0; *highest = 0xFF; break;
    case ITEMTYPE_INT16: *lowest = SHRT_MIN; *highest = SHRT_MAX; break;
    case ITEMTYPE_UINT16: *lowest = 0; *highest = 0xFFFF; break;
    case ITEMTYPE_DWORD: *lowest = 0; *highest = UINT_MAX; break;
    default: *lowest = INT_MIN; *highest = INT_MAX; break;
    }
}

// A number as its decimal digits, a new text.
LPWSTR Digits(LONG value) {
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, 24 * sizeof(WCHAR)));
    if (text) {
        ui_Format(text, 24, u"%d", int(value));
    }
    return text;
}

// Stored to shown: the conversion flag, then the sheet's unit.
LONG ToShown(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format, LONG stored) {
    HWND page = context->window;
    const WORD id = ctl_GetCurItemId(page, record);
    const WORD type = ValueType(page, record);
    LONG value = stored;
    if (format->number && format->number->convert) {
        ui_ConvertItemValue(UI_TO_SHOWN, id, type, value, &value);
    }
    if (format->flags & EDIT_LENGTH) {
        const LONG in = value;
        units_ItemToDisplay(page, UI_TO_SHOWN, id, ITEMTYPE_INT32, &in, &value,
                            const_cast<EDITFMT*>(format));
    }
    return value;
}

// Shown to stored: the sheet's unit, then the conversion flag.
LONG ToStored(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format, LONG shown) {
    HWND page = context->window;
    const WORD id = ctl_GetCurItemId(page, record);
    LONG value = shown;
    if (format->flags & EDIT_LENGTH) {
        const LONG in = value;
        units_ItemToDisplay(page, UI_TO_STORED, id, ITEMTYPE_INT32, &in, &value,
                            const_cast<EDITFMT*>(format));
    }
    if (format->number && format->number->convert) {
        ui_ConvertItemValue(UI_TO_STORED, id, ValueType(page, record), value, &value);
    }
    return value;
}

// A shown number as text (fixed-point with the format's decimals).
LPWSTR FormatShown(const EDITFMT* format, LONG value) {
    const int decimals = Decimals(format);
    if (decimals > 0) {
        return ui_FormatFixed(DWORD(value), decimals, TRUE, UI_FIXED_MAKE);
    }
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, 24 * sizeof(WCHAR)));
    if (text) {
        ui_Format(text, 24, u"%d", int(value));
    }
    return text;
}

WCHAR DecimalSign() {
    WCHAR sign[4] = {};
    return LoadStringW(ui_GetResourceModule(), 9241, sign, 4) > 0 ? sign[0] : u'.';
}

// An integer, or a fixed-point number with the format's decimals.
bool ParseNumber(LPCWSTR text, const EDITFMT* format, LONG* value) {
    const int decimals = Decimals(format);
    if (decimals == 0) {
        DWORD number = 0;
        if (!ui_ParseInt(text, &number)) {
            return false;
        }
        *value = LONG(number);
        return true;
    }
    const WCHAR sign = DecimalSign();
    bool negative = false;
    if (*text == u'-' || *text == u'+') {
        negative = *text == u'-';
        ++text;
    }
    long long whole = 0;
    int digits = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text, ++digits) {
        whole = whole * 10 + (*text - u'0');
        if (whole > INT_MAX) {
            return false;
        }
    }
    int fraction[10] = {};
    int fractionDigits = 0;
    if (*text == sign) {
        ++text;
        for (; *text >= u'0' && *text <= u'9'; ++text, ++digits) {
            if (fractionDigits < decimals) {
                fraction[fractionDigits] = *text - u'0';
            } else if (!(format->flags & EDIT_DROP_DECIMALS)) {
                return false; // more decimals than the format shows
            }
            ++fractionDigits;
        }
    }
    if (*text || digits == 0) {
        return false;
    }
    if (format->flags & EDIT_SNAP_HALF) {
        fraction[0] = fraction[0] == 0 ? 0 : fraction[0] < 5 ? 0 : 5;
    }
    long long number = whole;
    for (int i = 0; i < decimals; ++i) {
        number = number * 10 + fraction[i];
    }
    if (number > INT_MAX) {
        return false;
    }
    *value = LONG(negative ? -number : number);
    return true;
}

// One above the highest value of the range, in its shown form.
LONG AboveRange(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    LONG lowest = INT_MIN, highest = INT_MAX;
    if (!ctl_GetRange(context, record, &lowest, &highest) || highest == INT_MAX) {
        return 0;
    }
    const LONG shown = ToShown(context, record, format, highest);
    return shown == INT_MAX ? shown : shown + 1;
}

// The length of a text in ANSI bytes; -1 when it has no exact form.
LONG AnsiBytes(LPCWSTR text) {
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    if (!ui_ToAnsiStrict(text, &ansi, &bytes)) {
        return -1;
    }
    GlobalFree(ansi);
    return LONG(bytes);
}

// The length limits of a free text: only a text list carries them.
bool TextRange(PAGECTX* context, const CTRLINFO* record, LONG* lowest, LONG* highest) {
    return opt_GetType(ctl_GetOptionList(context->window, record)) == OPTKIND_RANGE6 &&
           ctl_GetRange(context, record, lowest, highest);
}

bool TextPasses(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format, LPCWSTR text) {
    if (!*text && (format->flags & EDIT_DROP_DECIMALS)) {
        return true;
    }
    if (format->rules && !ui_ValidateText(text, format->rules, 0, 0)) {
        return false;
    }
    LONG lowest = 0, highest = INT_MAX;
    if (!TextRange(context, record, &lowest, &highest)) {
        return AnsiBytes(text) >= 0;
    }
    const LONG bytes = AnsiBytes(text);
    return bytes >= lowest && bytes <= highest;
}

// The plain Base64 of a text's ANSI bytes (mode B64_MODE_ENCODE), or the
// ANSI text a Base64 text decodes to, as a new wide text; null when either
// fails.
LPWSTR Base64Text(int mode, LPCWSTR text) {
    if (!text) {
        return nullptr;
    }
    if (mode == B64_MODE_ENCODE) {
        LPSTR ansi = ui_ToAnsi(text);
        if (!ansi) {
            return nullptr;
        }
        const int length = lstrlenA(ansi);
        const int room = b64_EncodedSize(length);
        auto* coded = room > 0 ? static_cast<char*>(GlobalAlloc(GPTR, SIZE_T(room))) : nullptr;
        int written = 0;
        LPWSTR wide = nullptr;
        if (coded && (length == 0 || b64_Encode(reinterpret_cast<const BYTE*>(ansi), length,
                                                coded, &written, room) == B64_OK)) {
            wide = static_cast<LPWSTR>(GlobalAlloc(GPTR, SIZE_T(written + 1) * sizeof(WCHAR)));
            for (int i = 0; wide && i < written; ++i) {
                wide[i] = WCHAR(BYTE(coded[i]));
            }
        }
        GlobalFree(coded);
        GlobalFree(ansi);
        return wide;
    }
    // Base64 is ASCII: any other character makes the text no Base64.
    const int length = lstrlenW(text);
    auto* narrow = static_cast<char*>(GlobalAlloc(GPTR, SIZE_T(length + 1)));
    for (int i = 0; narrow && i < length; ++i) {
        if (text[i] > 0x7F) {
            GlobalFree(narrow);
            return nullptr;
        }
        narrow[i] = char(text[i]);
    }
    const int room = b64_DecodedSize(length);
    auto* bytes = narrow && room > 0 ? static_cast<BYTE*>(GlobalAlloc(GPTR, SIZE_T(room) + 1))
                                     : nullptr;
    int written = 0;
    LPWSTR wide = nullptr;
    if (bytes && (length == 0 || b64_Decode(narrow, length, bytes, &written, room) == B64_OK)) {
        bytes[written] = 0;
        wide = ui_ToWide(reinterpret_cast<LPCSTR>(bytes));
    }
    GlobalFree(bytes);
    GlobalFree(narrow);
    return wide;
}

void KeepText(LPWSTR* slot, LPCWSTR text) {
    GlobalFree(*slot);
    *slot = text ? str_Duplicate(text) : nullptr;
}

// The stored text of a free-text setting (not decoded); null when the
// setting is stored as a number.
LPCWSTR StoredText(HWND page, const CTRLINFO* record) {
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!entry || val_GetType(&entry->value) != ITEMTYPE_STRING) {
        return nullptr;
    }
    LPCWSTR text = val_GetText(&entry->value);
    return text ? text : reinterpret_cast<LPCWSTR>(val_GetValue(&entry->value));
}

// A refused text: the range message, the focus back, the stored value.
void Refuse(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    if ((format->flags & EDIT_NUMERIC) || (format->flags & EDIT_FREE_TEXT)) {
        ctl_ShowRangeMessage(context, record, format);
    }
    HWND control = Control(context, record);
    if (control) {
        SetFocus(control);
    }
    ctl_ShowEditValue(context, record, format);
    pctx_SetChangeFlag(context, 1);
}

void Reshow(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format, bool refresh) {
    const EDITFMT* f = Use(context, record, format);
    if (!(f->flags & EDIT_NUMERIC) && refresh && pctx_GetControl(context) == record) {
        return; // its own change: the text the user is typing stays
    }
    ctl_ShowEditValue(context, record, f);
}

LONG EditBody(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
              const CTRLINFO* record, const EDITFMT* format) {
    if (!context || !record || !format) {
        return 0;
    }
    const bool cancelling = pctx_GetAction(context) == 2;
    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        switch (header ? header->code : 0) {
        case PSN_SETACTIVE:
            ctl_EditActivate(context, record, format);
            return 0;
        case PSN_KILLACTIVE:
            if (cancelling) {
                return 0;
            }
            return ctl_EditCheck(context, message, record, format,
                                 (format->events & EDIT_EVENT_KILLACTIVE) != 0) == CTL_REFUSED;
        case PSN_APPLY:
        case PSN_RESET:
            ctl_FreeEditScratch(context, record);
            return 0;
        default:
            return 0;
        }
    }
    case WM_DESTROY:
        // A page closed without Apply or Reset still frees the kept texts.
        ctl_FreeEditScratch(context, record);
        return 0;
    case WM_COMMAND:
        switch (HIWORD(wParam)) {
        case EN_KILLFOCUS:
            if (cancelling || g_checking ||
                ctl_IsEditStepping(context->window, record->id)) {
                return 0;
            }
            // The check's message box and its focus moves send further
            // focus notifications; they check nothing until it ends.
            g_checking = true;
            ctl_EditCheck(context, message, record, format,
                          (format->events & EDIT_EVENT_KILLFOCUS) != 0);
            g_checking = false;
            return 0;
        case EN_CHANGE:
            ctl_EditValueChanged(context, record, format);
            return 0;
        default:
            return 0;
        }
    case PM_REFRESH:
        Reshow(context, record, format, true);
        return 0;
    case PM_RESHOW:
        Reshow(context, record, format, false);
        return 0;
    case PM_FINALCHECK:
        return ctl_EditCheck(context, message, record, format,
                             (format->events & EDIT_EVENT_OK) != 0) == CTL_REFUSED;
    default:
        return 0;
    }
}

} // namespace

EDITFMT* ctl_GetSheetEditFormat(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    if (EDITSCRATCH* scratch = FindScratch(context, record)) {
        return &scratch->format;
    }
    UILIST* list = context ? ScratchList(context->window) : nullptr;
    if (!list || !record || !format) {
        return nullptr;
    }
    auto* scratch = static_cast<EDITSCRATCH*>(GlobalAlloc(GPTR, sizeof(EDITSCRATCH)));
    if (!scratch) {
        return nullptr;
    }
    scratch->format = *format;
    if (format->number) {
        scratch->number = *format->number;
        scratch->format.number = &scratch->number;
    }
    if (!ui_ListPush(list, DWORD(record->id), WindowKey(context->window), scratch)) {
        GlobalFree(scratch);
        return nullptr;
    }
    return &scratch->format;
}

void ctl_FreeEditScratch(PAGECTX* context, const CTRLINFO* record) {
    EDITSCRATCH* scratch = FindScratch(context, record);
    if (!scratch) {
        return;
    }
    ui_ListRemoveKey(ScratchList(context->window), DWORD(record->id), WindowKey(context->window));
    GlobalFree(scratch->stored);
    GlobalFree(scratch->shown);
    GlobalFree(scratch);
}

void ctl_FreeEditScratchList(UILIST* list) {
    void* data = nullptr;
    while (list && ui_ListGetAt(list, 0, &data)) {
        ui_ListRemoveAt(list, 0);
        auto* scratch = static_cast<EDITSCRATCH*>(data);
        GlobalFree(scratch->stored);
        GlobalFree(scratch->shown);
        GlobalFree(scratch);
    }
}

LONG units_ItemToDisplay(HWND page, int direction, WORD settingId, WORD type, const void* value,
                         LONG* out, EDITFMT* format) {
    if (!out || !value) {
        return 0;
    }
    const LONG v = item_ReadByType(type, value);
    *out = v;
    if (!IsLength(settingId) || (direction != UI_TO_STORED && direction != UI_TO_SHOWN)) {
        return 0;
    }
    const UISTATE* ui = wnd_GetUIState(page);
    const WORD unit = ui ? ui->unit : 0;
    const bool tenths = settingId == 268 || settingId == 269 || settingId == 324;
    // Only the sheet's own copy is adjusted, never a format shared by every
    // sheet.
    if (EDITSCRATCH* own = format ? OwnerOfCopy(page, format) : nullptr) {
        int decimals = 0;
        if (units_GetDecimals(settingId, unit, &decimals)) {
            own->number.decimals = DWORD(decimals);
            own->format.number = &own->number;
        }
        if (tenths) {
            own->format.flags = WORD(unit == 1 ? own->format.flags | EDIT_FIXED_POINT
                                               : own->format.flags & ~EDIT_FIXED_POINT);
        }
    }
    if (unit != 1) {
        return 1;
    }
    auto convert = [&](LONG n) {
        return direction == UI_TO_SHOWN ? units_ToInchForItem(settingId, n) : units_InchToMm(n);
    };
    if (settingId == 460 || settingId == 461) {
        *out = convert(v);
    } else {
        const LONG low = convert(SHORT(LOWORD(DWORD(v))));
        *out = LONG((DWORD(v) & 0xFFFF0000u) | (DWORD(low) & 0xFFFFu));
    }
    return 1;
}

LONG ctl_EditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra) {
    const EDITFMT* format = extra ? *static_cast<const EDITFMT* const*>(extra) : nullptr;
    return EditBody(context, message, wParam, lParam, record, format);
}

BOOL ctl_EditActivate(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    const EDITFMT* f = Use(context, record, format);
    SendMessageW(control, record->kind == 1 ? CB_LIMITTEXT : EM_LIMITTEXT, f->maxLength, 0);
    return ctl_ShowEditValue(context, record, f);
}

BOOL ctl_ShowEditValue(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    HWND control = Control(context, record);
    if (!control || !format) {
        return FALSE;
    }
    HWND page = context->window;
    const EDITFMT* f = Use(context, record, format);
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!entry) {
        return FALSE;
    }
    LPWSTR text = nullptr;
    const bool storedAsText = val_GetType(&entry->value) == ITEMTYPE_STRING;
    if ((f->flags & EDIT_NUMERIC) && storedAsText) {
        LPCWSTR stored = StoredText(page, record);
        text = str_Duplicate(stored ? stored : u"");
    } else if (!storedAsText) {
        const ULONG_PTR stored = val_GetValue(&entry->value);
        const LONG number = item_ReadByType(val_GetType(&entry->value), &stored);
        // A text that may be empty shows 0, what an empty text stores, as
        // empty.
        text = (f->flags & EDIT_NUMERIC)
                   ? FormatShown(f, ToShown(context, record, f, number))
                   : number == 0 && (f->flags & EDIT_DROP_DECIMALS) ? str_Duplicate(u"")
                                                                     : Digits(number);
    } else {
        LPCWSTR stored = StoredText(page, record);
        if (stored && *stored && (f->flags & EDIT_BASE64)) {
            text = Base64Text(B64_MODE_DECODE, stored);
        } else {
            text = str_Duplicate(stored ? stored : u"");
        }
        if (EDITSCRATCH* scratch = FindScratch(context, record)) {
            KeepText(&scratch->stored, stored);
            KeepText(&scratch->shown, text);
        }
    }
    if (!text) {
        return FALSE;
    }
    WriteText(control, text);
    GlobalFree(text);
    if (context->mayModify) {
        const WORD state = ctl_GetState(page, record);
        if (record->kind == 1) {
            ctl_ApplyState(control, state == CTL_STATE_READONLY ? CTL_STATE_DISABLED : state);
        } else {
            ctl_ApplyEditState(control, state);
        }
    }
    return TRUE;
}

LONG ctl_ReadEditValue(PAGECTX* context, const CTRLINFO* record, LONG* value, LPWSTR* text,
                       const EDITFMT* format, BOOL full) {
    HWND control = Control(context, record);
    if (!control || !format || !value) {
        return -1;
    }
    const EDITFMT* f = Use(context, record, format);
    LPWSTR typed = ReadText(control);
    if (!typed) {
        return -1;
    }
    const bool tooLong = f->maxLength && DWORD(lstrlenW(typed)) > f->maxLength;
    if (f->flags & EDIT_NUMERIC) {
        DWORD flags = UI_TEXT_SIGN | UI_TEXT_DROP_SIGN;
        if (Decimals(f) > 0) {
            flags |= UI_TEXT_DECIMAL | (f->flags & EDIT_DROP_DECIMALS ? UI_TEXT_EMPTY_OK : 0);
        }
        LONG number = 0;
        const bool ok = !tooLong &&
                        (!full || ui_ValidateText(typed, &kNumberRule, flags, Decimals(f))) &&
                        ParseNumber(typed, f, &number);
        GlobalFree(typed);
        *value = ok ? number : AboveRange(context, record, f);
        return ok ? 0 : -2;
    }
    if (tooLong || (full && !TextPasses(context, record, f, typed))) {
        GlobalFree(typed);
        *value = 0;
        return -2;
    }
    *value = 0;
    if (text) {
        *text = typed;
    } else {
        GlobalFree(typed);
    }
    return 0;
}

LONG ctl_EditRead(EDITREAD* read, const EDITFMT* format) {
    if (!read || !read->context || !read->record || !format) {
        return -1;
    }
    PAGECTX* context = read->context;
    const CTRLINFO* record = read->record;
    HWND control = Control(context, record);
    if (!control) {
        return -1;
    }
    if (!IsWindowEnabled(control)) {
        return 3;
    }
    const EDITFMT* f = Use(context, record, format);
    LONG value = 0;
    LPWSTR text = nullptr;
    const LONG result = ctl_ReadEditValue(context, record, &value, &text, f, read->full);
    if (result == -1) {
        return -1;
    }
    if (result == -2) {
        Refuse(context, record, f);
        return 2;
    }
    if (f->flags & EDIT_NUMERIC) {
        const LONG stored = ToStored(context, record, f, value);
        // Only a range list bounds the value here; a setting whose list
        // names its values leaves the bounds to the change's own check.
        LONG lowest = INT_MIN, highest = INT_MAX;
        if (opt_GetType(ctl_GetOptionList(context->window, record)) == OPTKIND_RANGE &&
            ctl_GetRange(context, record, &lowest, &highest) &&
            (stored < lowest || stored > highest)) {
            Refuse(context, record, f);
            return 2;
        }
        read->value = stored;
        return 1;
    }
    if (!StoredAsText(context->window, record)) {
        // Digits typed for a setting stored as a number: within its type
        // and, for a range, the model's bounds.
        DWORD digits = 0;
        const bool parsed = !text || !*text || ui_ParseInt(text, &digits);
        const long long number =
            text && *text == u'-' ? (long long)LONG(digits) : (long long)digits;
        GlobalFree(text);
        long long lowest = 0, highest = 0;
        TypeBounds(ValueType(context->window, record), &lowest, &highest);
        LONG low = INT_MIN, high = INT_MAX;
        const bool ranged =
            opt_GetType(ctl_GetOptionList(context->window, record)) == OPTKIND_RANGE &&
            ctl_GetRange(context, record, &low, &high);
        if (!parsed || number < lowest || number > highest ||
            (ranged && (number < low || number > high))) {
            Refuse(context, record, f);
            return 2;
        }
        read->value = LONG(number);
        read->text = nullptr;
        return 1;
    }
    if ((f->flags & EDIT_BASE64) && text && *text) {
        LPWSTR encoded = Base64Text(B64_MODE_ENCODE, text);
        const BOOL ok = encoded != nullptr;
        GlobalFree(text);
        if (!ok) {
            return -1;
        }
        text = encoded;
    }
    read->text = text;
    return 1;
}

LONG ctl_EditCheck(PAGECTX* context, UINT, const CTRLINFO* record, const EDITFMT* format,
                   BOOL full) {
    if (!context || !record || !format) {
        return -1;
    }
    const EDITFMT* f = Use(context, record, format);
    EDITREAD read = {context, record, full, 0, nullptr};
    const LONG r = ctl_EditRead(&read, f);
    if (r != 1) {
        return r;
    }
    HWND page = context->window;
    HWND control = Control(context, record);
    const bool numeric = (f->flags & EDIT_NUMERIC) != 0;
    if (numeric && f->check && f->check(context, record, read.value, full) == CTL_REFUSED) {
        ctl_ShowEditValue(context, record, f);
        SetFocus(control);
        return CTL_REFUSED;
    }
    RTENTRY* entry = ctl_GetCurValueEntry(page, record);
    if (!entry) {
        GlobalFree(read.text);
        return -1;
    }
    // The value in the form the setting is stored in.
    const bool storedAsText = val_GetType(&entry->value) == ITEMTYPE_STRING;
    if (numeric && storedAsText) {
        read.text = Digits(read.value);
        if (!read.text) {
            return -1;
        }
    }
    ULONG_PTR number = ULONG_PTR(read.value);
    LPCWSTR text = read.text ? read.text : u"";
    const void* value = storedAsText ? static_cast<const void*>(&text) : &number;
    WORD* changed = nullptr;
    const LONG result =
        ctl_ChangeValue(context, record, entry, val_GetType(&entry->value), value, &changed);
    GlobalFree(read.text);
    if (result == CTL_CHANGED) {
        pctx_SetChangeInfo(context, 1, changed, record);
        return result;
    }
    GlobalFree(changed);
    ctl_ShowEditValue(context, record, f);
    if (result == CTL_REFUSED && control) {
        SetFocus(control);
    }
    return result;
}

LONG ctl_EditValueChanged(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    HWND control = Control(context, record);
    if (g_showing || !control || !format) {
        return 0;
    }
    const EDITFMT* f = Use(context, record, format);
    EDITSCRATCH* scratch = FindScratch(context, record);
    DWORD limit = f->maxLength;
    LONG lowest = 0, highest = INT_MAX;
    if (!(f->flags & EDIT_NUMERIC) && TextRange(context, record, &lowest, &highest) &&
        highest >= 0 && DWORD(highest) < limit) {
        limit = DWORD(highest);
    }
    LPWSTR now = nullptr;
    const int limited = ui_LimitTextBytes(control, record->kind == 1 ? UI_LIMIT_COMBO
                                                                     : UI_LIMIT_EDIT,
                                          limit, scratch ? scratch->shown : nullptr, &now);
    LONG result = 0;
    // A text kept as it is typed; digits for a number wait for the check.
    const bool text = !(f->flags & EDIT_NUMERIC) && StoredAsText(context->window, record);
    if (limited == 0 && now && (f->flags & EDIT_FREE_TEXT) && text) {
        if (scratch) {
            KeepText(&scratch->shown, now);
        }
        // A text the field's rule refuses is shown but not stored: the
        // check on leaving refuses it and shows the last text the rule took
        // again, which must not be the refused one.
        const bool passes = TextPasses(context, record, f, now);
        LPWSTR stored = nullptr;
        if (passes && (f->flags & EDIT_BASE64) && *now) {
            stored = Base64Text(B64_MODE_ENCODE, now);
        } else if (passes) {
            stored = str_Duplicate(now);
        }
        RTENTRY* entry = ctl_GetCurValueEntry(context->window, record);
        if (stored && entry) {
            LPCWSTR text = stored;
            WORD* changed = nullptr;
            result = ctl_ChangeValue(context, record, entry, val_GetType(&entry->value), &text,
                                     &changed);
            if (result == CTL_CHANGED) {
                pctx_SetChangeInfo(context, 1, changed, record);
                if (scratch) {
                    KeepText(&scratch->stored, stored);
                }
            } else {
                GlobalFree(changed);
            }
        }
        GlobalFree(stored);
    }
    GlobalFree(now);
    if (text && (f->flags & EDIT_LENGTH) && GetFocus() == control && !g_checking) {
        g_checking = true;
        result = ctl_EditCheck(context, WM_COMMAND, record, f, TRUE);
        g_checking = false;
    }
    return result;
}

void ctl_ShowRangeMessage(PAGECTX* context, const CTRLINFO* record, const EDITFMT* format) {
    // A number without a rule of its own is explained by the range message.
    constexpr LONG kRangeMessage = 700;
    const bool ruled = format && format->rules && format->rules->messageId;
    if (!context || !record || !format ||
        (!ruled && !(format->flags & EDIT_NUMERIC))) {
        return;
    }
    EDITSCRATCH* scratch = FindScratch(context, record);
    static DWORD fallbackGuard = 0;
    DWORD& guard = scratch ? scratch->guard : fallbackGuard;
    if (guard) {
        return;
    }
    guard = 1;
    HWND page = context->window;
    const LONG id = ruled ? format->rules->messageId : kRangeMessage;
    const WORD setting = ctl_GetCurItemId(page, record);
    LPCWSTR name = ctl_GetOptionListName(page, record);
    LONG lowest = 0, highest = 0;
    ctl_GetRange(context, record, &lowest, &highest);
    const bool numeric = (format->flags & EDIT_NUMERIC) != 0;
    auto shown = [&](LONG stored) {
        return numeric ? FormatShown(format, ToShown(context, record, format, stored))
                       : FormatShown(format, stored);
    };
    LPWSTR low = shown(setting == 5147 && id == 738 ? 1 : lowest);
    LPWSTR high = shown(highest);
    LPWSTR half = numeric ? FormatShown(format, ToShown(context, record, format, highest) / 2)
                          : FormatShown(format, highest / 2);
    UIFMTARG args[4] = {reinterpret_cast<UIFMTARG>(name ? name : u"")};
    int count = 0;
    switch (id) {
    case 425:
        args[1] = reinterpret_cast<UIFMTARG>(low);
        args[2] = reinterpret_cast<UIFMTARG>(high);
        args[3] = reinterpret_cast<UIFMTARG>(half);
        count = 4;
        break;
    case 445: case 447: case 743: case 738: case kRangeMessage:
        args[1] = reinterpret_cast<UIFMTARG>(low);
        args[2] = reinterpret_cast<UIFMTARG>(high);
        count = 3;
        break;
    case 737:
        args[1] = reinterpret_cast<UIFMTARG>(high);
        count = 2;
        break;
    default:
        break;
    }
    HWND owner = page;
    if (count && low && high && half) {
        LPWSTR text = nullptr;
        if (ui_LoadFormatEx(ui_GetResourceModule(), UINT(id), 1024, &text, args, count)) {
            ui_MessageBoxRes(owner, UI_SHEET_CAPTION, nullptr, MB_OK | MB_ICONWARNING, UI_NO_STRING,
                             text);
            GlobalFree(text);
        }
    } else if (!count) {
        ui_MessageBoxRes(owner, UI_SHEET_CAPTION, nullptr, MB_OK | MB_ICONWARNING, id, nullptr);
    }
    GlobalFree(low);
    GlobalFree(high);
    GlobalFree(half);
    // The box may have closed the page's records; look the guard up again.
    if (EDITSCRATCH* again = FindScratch(context, record)) {
        again->guard = 0;
    } else {
        fallbackGuard = 0;
    }
}
