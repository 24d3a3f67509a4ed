// Typed values of settings and the resource texts and message boxes of the
// conflict checks.
#include <vector>

#include "cnf_internal.h"
#include "common/items/item.h"
#include "common/services/ui.h"
#include "ui/util/uihelp.h"
#include "vast/bytes.h"

namespace cnf {

// Turns raw setting values into typed numbers or texts and builds the message strings that the
// checks show. ReadCurrent (stored settings) and ChangeValue (a proposed change) both decode
// numbers here, so the two sides compare alike: the bytes FF FF give -1 as type 2 and 65535 as
// type 3, and a type without a case reads four bytes. Format sizes its buffer with LoadText before
// it formats, and ToGlobal copies a finished text into a block the receiver frees.
LONG ReadNumber(WORD type, const void* bytes) {
    const auto* b = static_cast<const BYTE*>(bytes);
    switch (type) {
    case 2:
        return LONG(int16_t(vast::load_le16(b)));
    case 3:
        return LONG(vast::load_le16(b));
    case 8:
        return LONG(b[0]);
    default:
        return LONG(vast::load_le32(b));
    }
}

bool ReadCurrent(const CHECKCTX* context, WORD funcId, Value* value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    if (item_GetValue(funcId, context->devmode, context->devData, &type, &size, &slot) != 0) {
        return false;
    }
    value->type = type;
    value->text.clear();
    value->number = 0;
    if (type == 6) {
        if (slot) {
            value->text = reinterpret_cast<LPCWSTR>(slot);
        }
        return true;
    }
    // Only the low 32 bits of the slot are stored, least significant byte first, which is the
    // layout ReadNumber decodes; it reads four bytes at most.
    BYTE bytes[sizeof(ULONG_PTR)];
    vast::store_le32(bytes, DWORD(slot));
    value->number = ReadNumber(type, bytes);
    return true;
}

Value ChangeValue(const VALUECHANGE* change) {
    Value v;
    v.type = change->type;
    if (!change->value) {
        return v;
    }
    if (change->type == 6) {
        // For type 6 the value points at a string pointer, not at the characters, hence the extra
        // dereference. A null string leaves the text empty.
        const auto* text = *static_cast<const LPCWSTR*>(change->value);
        if (text) {
            v.text = text;
        }
    } else {
        v.number = ReadNumber(change->type, change->value);
    }
    return v;
}

bool LoadText(const CHECKCTX* context, UINT id, std::u16string* text) {
    const HMODULE module = context->module ? context->module : ui_GetResourceModule();
    const WCHAR* resource = nullptr;
    // With a buffer size of 0, LoadStringW returns a pointer to the resource itself. That text
    // need not be null-terminated, so the returned count sets the length.
    const int chars = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&resource), 0);
    if (chars <= 0 || !resource) {
        return false;
    }
    text->assign(resource, size_t(chars));
    return true;
}

bool Format(const CHECKCTX* context, UINT id, std::initializer_list<LPCWSTR> args,
            std::u16string* text) {
    const HMODULE module = context->module ? context->module : ui_GetResourceModule();
    std::u16string format;
    if (!LoadText(context, id, &format)) {
        return false;
    }
    // ui_FormatV leaves out a segment that does not fit, so the room must
    // hold every text: a message never loses part of a long list.
    size_t room = format.size() + 2;
    std::vector<UIFMTARG> list;
    for (LPCWSTR arg : args) {
        room += std::char_traits<char16_t>::length(arg);
        list.push_back(reinterpret_cast<UIFMTARG>(arg));
    }
    if (room > 0x7FFFFFFF) {
        return false;
    }
    LPWSTR out = nullptr;
    if (!ui_LoadFormatEx(module, id, DWORD(room), &out, list.data(), int(list.size()))) {
        return false;
    }
    *text = out;
    GlobalFree(out);
    return true;
}

LPWSTR ToGlobal(const std::u16string& text) {
    // GPTR zeroes the block, so the extra character is already the terminator that copy does not
    // write.
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, (text.size() + 1) * sizeof(WCHAR)));
    if (out) {
        text.copy(out, text.size());
    }
    return out;
}

int Show(HWND page, LPCWSTR text, UINT style) {
    return ui_MessageBoxRes(page, UI_SHEET_CAPTION, nullptr, style, UI_NO_STRING, text);
}

} // namespace cnf
