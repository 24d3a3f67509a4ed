// Number texts, resource texts and message boxes, and the conversions
// between a setting's stored and shown values.
//
// Sound behaviour kept where the old rules were loose: a shown power-of-two
// code whose stored value does not fit 32 bits is refused instead of
// wrapping, and ui_FormatFixed refuses more than nine decimals (10^n must
// fit the 32-bit word it divides).
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/services/ui.h"
#include "ui/devmode/opt_list.h"
#include "ui/util/uihelp.h"

namespace {

constexpr UINT kDecimalSign = 9241;
constexpr UINT kRangeFormat = 730;
constexpr UINT kUnitMillimetre = 460;
constexpr UINT kUnitInch = 461;

// Returns a terminated copy the caller releases with GlobalFree, or null when the allocation
// fails; text itself need not be terminated.
LPWSTR NewText(const WCHAR* text, size_t chars) {
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (chars + 1) * sizeof(WCHAR)));
    if (out) {
        std::memcpy(out, text, chars * sizeof(WCHAR));
        out[chars] = 0;
    }
    return out;
}

// Settings kept in tenths.
bool IsTenths(WORD id) { return id == 268 || id == 269 || id == 311 || id == 324 || id == 1856; }
bool IsPowerCode(WORD id) { return id >= 392 && id <= 403; }

// 1, 256 or 65536 by the setting's place in its group of three.
DWORD PowerBase(WORD id) {
    // Ids must be 392 or higher, which callers ensure with IsPowerCode. 392 gives 1, 393 gives
    // 256, 394 gives 65536, and 395 starts over at 1.
    static const DWORD kBases[3] = {1, 256, 65536};
    return kBases[(id - 392) % 3];
}

} // namespace

// Fills the string resource id with args and hands the caller a new text to release with
// GlobalFree. A failure after the first check leaves *text null; a null text or a room below 2
// returns before *text is touched.
BOOL ui_LoadFormatEx(HMODULE module, UINT id, DWORD room, LPWSTR* text, const UIFMTARG* args,
                     int count) {
    if (!text || room < 2) {
        return FALSE;
    }
    *text = nullptr;
    // The whole format (a resource string is not terminated in place).
    const WCHAR* resource = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource itself instead of
    // copying it, and returns its length. Hence the cast, and the terminated copy made below for
    // ui_FormatV.
    const int chars = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (chars <= 0 || !resource) {
        return FALSE;
    }
    const std::u16string format(resource, size_t(chars));
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, room * sizeof(WCHAR)));
    BOOL ok = FALSE;
    if (out) {
        const int length = ui_FormatV(out, int(room), format.c_str(), args, count);
        // A text that fills the buffer counts as cut: with room 256, length 254 passes and 255
        // fails. The cast turns a negative length into a huge number, so that fails as well.
        ok = DWORD(length) < room - 1;
    }
    if (ok) {
        *text = out;
    } else {
        GlobalFree(out);
    }
    return ok;
}

BOOL ui_LoadFormat(UINT id, LPWSTR* text, const UIFMTARG* args, int count) {
    return ui_LoadFormatEx(ui_GetResourceModule(), id, 256, text, args, count);
}

namespace {

// The sheet kind a page or sub-dialog of a sheet is marked with; 0 for
// any other window.
WORD MarkedKind(HWND window) {
    return WORD(reinterpret_cast<uintptr_t>(GetPropW(window, UI_SHEET_KIND_PROPERTY)));
}

} // namespace

LONG ui_SheetKindCaptionId(WORD kind) {
    return kind == SHEET_KIND_DEVICE ? UI_DEVICE_SHEET_CAPTION : UI_SHEET_CAPTION;
}

// Climbs from owner through its parents, checking each window and then its direct children; the
// nearest mark decides. A null owner or an unmarked chain gives UI_SHEET_CAPTION.
LONG ui_SheetCaptionId(HWND owner) {
    for (HWND window = owner; window; window = GetParent(window)) {
        WORD kind = MarkedKind(window);
        // A sheet's frame holds its pages.
        for (HWND child = GetWindow(window, GW_CHILD); child && !kind;
             child = GetWindow(child, GW_HWNDNEXT)) {
            kind = MarkedKind(child);
        }
        if (kind) {
            return ui_SheetKindCaptionId(kind);
        }
    }
    return UI_SHEET_CAPTION;
}

// An id takes precedence over the string passed beside it; UI_NO_STRING selects the string.
// Returns -1 without showing a box when the caption resource cannot be loaded or there is no text
// pointer.
int ui_MessageBoxRes(HWND owner, LONG captionId, LPCWSTR caption, UINT flags, LONG textId,
                     LPCWSTR text) {
    if (captionId == UI_SHEET_CAPTION) {
        captionId = ui_SheetCaptionId(owner);
    }
    WCHAR captionBuffer[128] = {};
    WCHAR textBuffer[256] = {};
    HMODULE module = ui_GetResourceModule();
    if (captionId != UI_NO_STRING) {
        if (LoadStringW(module, UINT(captionId), captionBuffer, 128) <= 0) {
            return -1;
        }
        caption = captionBuffer;
    }
    if (textId != UI_NO_STRING) {
        LoadStringW(module, UINT(textId), textBuffer, 256); // unreadable: an empty text
        text = textBuffer;
    }
    if (!text) {
        return -1;
    }
    return ui_MessageBox(owner, text, caption, flags);
}

// Reads value as a whole number of 10^-decimals units: 1234 with two decimals becomes 12, the
// resource's decimal sign, then 34. The caller releases the text with GlobalFree; null means
// refused or failed.
LPWSTR ui_FormatFixed(DWORD value, int decimals, BOOL isSigned, DWORD flags) {
    if (!(flags & UI_FIXED_MAKE) || decimals < 1 || decimals > 9) {
        return nullptr;
    }
    WCHAR sign[2] = {};
    if (LoadStringW(ui_GetResourceModule(), kDecimalSign, sign, 2) != 1) {
        return nullptr;
    }
    LPCWSTR minus = u"";
    if (isSigned && LONG(value) < 0) {
        value = DWORD(0) - value; // -2147483648 becomes 2147483648 as a word
        minus = u"-";
    }
    DWORD scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    const DWORD whole = value / scale, fraction = value % scale;
    WCHAR zeros[10] = {};
    int pad = 0;
    // Supplies the zeros that %lu drops in front of the fraction. For 1005 with three decimals the
    // fraction is 5: it is below 100 and below 10, so "00" precedes "5". Stopping at limit 1
    // leaves the last digit to %lu, so a zero fraction prints as "000". Nine decimals need at most
    // eight zeros, which fit the array.
    for (DWORD limit = scale / 10; limit > 1 && fraction < limit; limit /= 10) {
        zeros[pad++] = u'0';
    }
    WCHAR out[48];
    int length;
    if ((flags & UI_FIXED_TRIM_ZERO) && fraction == 0) {
        length = wsprintfW(out, u"%s%lu", minus, (unsigned long)whole);
    } else {
        length = wsprintfW(out, u"%s%lu%s%s%lu", minus, (unsigned long)whole,
                           static_cast<LPCWSTR>(sign), static_cast<LPCWSTR>(zeros),
                           (unsigned long)fraction);
    }
    if (length < 0) {
        return nullptr;
    }
    return NewText(out, size_t(length));
}

// The meaning of flags depends on decimals: above zero they are the UI_FIXED_ bits for
// ui_FormatFixed, at zero they are the type given to item_FormatByType and isSigned is not used.
// On success the caller owns *text.
BOOL ui_FormatValue(LPWSTR* text, int decimals, BOOL isSigned, DWORD flags, DWORD value) {
    if (!text || decimals < 0) {
        return FALSE;
    }
    if (decimals > 0) {
        *text = ui_FormatFixed(value, decimals, isSigned, flags);
        return *text != nullptr;
    }
    *text = static_cast<LPWSTR>(GlobalAlloc(GPTR, 24 * sizeof(WCHAR)));
    if (*text && !item_FormatByType(WORD(flags), &value, *text, 24)) {
        GlobalFree(*text);
        *text = nullptr;
    }
    return *text != nullptr;
}

// Returns a text the caller releases with GlobalFree, or null if either number, the unit name or
// the format fails. Unit 1 means inches, UI_UNIT_NONE leaves the name empty, and any other value
// means millimetres.
LPWSTR ui_FormatRangeText(LONG lowest, LONG highest, int decimals, WORD unit) {
    const DWORD flags = decimals > 0 ? 65 : 4;
    LPWSTR low = nullptr, high = nullptr, text = nullptr;
    WCHAR unitName[64] = {};
    if (ui_FormatValue(&low, decimals, TRUE, flags, DWORD(lowest)) &&
        ui_FormatValue(&high, decimals, TRUE, flags, DWORD(highest)) &&
        (unit == UI_UNIT_NONE ||
         LoadStringW(ui_GetResourceModule(), unit == 1 ? kUnitInch : kUnitMillimetre, unitName,
                     64) > 0)) {
        const UIFMTARG args[] = {ui_detail::FormatArg(low), ui_detail::FormatArg(high),
                                 ui_detail::FormatArg(static_cast<LPWSTR>(unitName))};
        ui_LoadFormat(kRangeFormat, &text, args, 3);
        // Without a unit the blank that would lead to it goes too.
        for (int n = text ? lstrlenW(text) : 0; n > 0 && text[n - 1] == u' '; --n) {
            text[n - 1] = 0;
        }
    }
    GlobalFree(low);
    GlobalFree(high);
    return text;
}

// Accepts an optional sign and one to ten digits, nothing else, not even blanks; leading zeros
// count as digits. "-1" and "4294967295" both yield the word 0xFFFFFFFF, so the caller must know
// whether to read it as signed. A refused text leaves *value unchanged.
BOOL ui_ParseInt(LPCWSTR text, DWORD* value) {
    if (!text || !value) {
        return FALSE;
    }
    bool negative = false;
    if (*text == u'+' || *text == u'-') {
        negative = *text == u'-';
        ++text;
    }
    size_t digits = 0;
    while (text[digits] >= u'0' && text[digits] <= u'9') {
        ++digits;
    }
    if (digits == 0 || digits > 10 || text[digits] != 0) {
        return FALSE;
    }
    if (digits == 10) {
        // Same length: the texts compare as the numbers do.
        const char16_t* limit = negative ? u"2147483648" : u"4294967295";
        int order = 0;
        for (size_t i = 0; i < 10 && order == 0; ++i) {
            order = text[i] < limit[i] ? -1 : text[i] > limit[i] ? 1 : 0;
        }
        if (order > 0) {
            return FALSE;
        }
    }
    DWORD n = 0;
    for (size_t i = 0; i < digits; ++i) {
        n = n * 10 + DWORD(text[i] - u'0');
    }
    *value = negative ? DWORD(0) - n : n;
    return TRUE;
}

// FALSE does not always mean that *out is unset: a setting without a conversion gets its value in
// *out and still returns FALSE. Bad arguments and a power code too large to store return FALSE
// with *out untouched.
BOOL ui_ConvertItemValue(int direction, WORD funcId, WORD type, LONG value, LONG* out) {
    if (!out || (direction != UI_TO_STORED && direction != UI_TO_SHOWN)) {
        return FALSE;
    }
    const bool wide = IsPowerCode(funcId) || funcId == 1856;
    // Ordinary settings use only the low 16 bits, sign-extended, so 65535 is read as -1. The power
    // codes and 1856 need the full 32 bits.
    const LONG v = wide ? value : LONG(SHORT(value));
    if (IsTenths(funcId)) {
        if (direction == UI_TO_SHOWN) {
            *out = v / 10;
            return TRUE;
        }
        // Multiplied in 64 bits so that 1856, which is read at full width, cannot overflow before
        // it is limited. A shown 4000 gives 40000, which type 3 keeps and type 2 cuts to 32767.
        long long stored = (long long)v * 10;
        if (funcId == 1856) {
            const long long low = type == 3 ? 0 : type == 2 ? -32768 : LLONG_MIN;
            const long long high = type == 3 ? 65535 : type == 2 ? 32767 : LLONG_MAX;
            stored = stored < low ? low : stored > high ? high : stored;
        }
        *out = LONG(stored);
        return TRUE;
    }
    if (IsPowerCode(funcId)) {
        const unsigned long long base = PowerBase(funcId);
        if (direction == UI_TO_SHOWN) {
            const unsigned long long stored = DWORD(v);
            if (stored < base) {
                *out = -4;
                return TRUE;
            }
            LONG doublings = 0;
            // Counts the doublings from base until stored is reached, rounding up between powers:
            // with base 256, both 1000 and 1024 take two doublings and show as -1. The 64-bit b
            // can pass the largest 32-bit value without wrapping, so the loop ends.
            for (unsigned long long b = base; b < stored; b *= 2) {
                ++doublings;
            }
            *out = -3 + doublings;
            return TRUE;
        }
        // Each code below -3 is stored as half the base (0, 128 or 32768), which reads back as -4.
        if (v < -3) {
            *out = LONG(base / 2);
            return TRUE;
        }
        const long long shift = (long long)v + 3;
        // The shift is bounded first because shifting too far is undefined. With base 65536, code
        // 12 shifts by 15 and gives 2147483648, which fits; code 13 gives 2^32 and is refused.
        if (shift > 31 || (base << shift) > 0xFFFFFFFFull) {
            return FALSE;
        }
        *out = LONG(DWORD(base << shift));
        return TRUE;
    }
    // Any other setting keeps its value as read: a 16-bit value below zero
    // (the colour adjustments) is shown with its sign.
    *out = v;
    return FALSE;
}

// Three settings are limited to -19 to 19 after conversion; with the one decimal units_GetDecimals
// gives them in inches, 19 reads as 1.9.
LONG units_ToInchForItem(WORD funcId, LONG tenthMm) {
    LONG inch = units_MmToInch(tenthMm, nullptr);
    if (funcId == 268 || funcId == 269 || funcId == 324) {
        inch = inch < -19 ? -19 : inch > 19 ? 19 : inch;
    }
    return inch;
}

// FALSE leaves *decimals unchanged and means the setting has no entry here. Every unit other than
// 1 is treated as millimetres.
BOOL units_GetDecimals(WORD funcId, WORD unit, int* decimals) {
    if (!decimals) {
        return FALSE;
    }
    const bool inch = unit == 1;
    if (funcId == 460 || funcId == 461 || (funcId >= 1825 && funcId <= 1828) || funcId == 1863 ||
        funcId == 1864 || paper_IsCustomSizeId(funcId)) {
        *decimals = inch ? 2 : 1;
        return TRUE;
    }
    if (funcId == 268 || funcId == 269 || funcId == 324) {
        *decimals = inch ? 1 : 0;
        return TRUE;
    }
    return FALSE;
}

// For UI_QUAD_ALL values must point to four numbers, otherwise to one. A refused call leaves quad
// unchanged.
BOOL ui_SetQuad(LONG quad[4], int index, const LONG* values) {
    if (!quad || !values || index < 0 || index > UI_QUAD_ALL) {
        return FALSE;
    }
    if (index == UI_QUAD_ALL) {
        std::memcpy(quad, values, 4 * sizeof(LONG));
    } else {
        quad[index] = *values;
    }
    return TRUE;
}

// For UI_QUAD_ALL values needs room for four numbers, otherwise for one.
BOOL ui_GetQuad(const LONG quad[4], int index, LONG* values) {
    if (!quad || !values || index < 0 || index > UI_QUAD_ALL) {
        return FALSE;
    }
    if (index == UI_QUAD_ALL) {
        std::memcpy(values, quad, 4 * sizeof(LONG));
    } else {
        *values = quad[index];
    }
    return TRUE;
}
