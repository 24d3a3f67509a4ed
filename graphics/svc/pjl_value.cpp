// Texts that go into PJL lines.
#include "pjl_value.h"

namespace {

// The flags combine, so each enclosure is tested separately; PJLVALUE_BARE is 0 and matches none.
// An opening brace is refused as well as a closing one.
bool Closes(unsigned c, DWORD where) {
    return ((where & PJLVALUE_QUOTED) && c == '"') || ((where & PJLVALUE_ADDRESS) && c == '\'') ||
           ((where & PJLVALUE_GROUP) && (c == '{' || c == '}'));
}

} // namespace

BOOL pjl_SafeValue(const char* value, size_t length, DWORD where) {
    if (!value) {
        return length == 0;
    }
    for (size_t i = 0; i < length; ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative without this cast and
        // fail as a control byte.
        const auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == 0x7F || Closes(c, where)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL pjl_SafeValueW(LPCWSTR value, DWORD where) {
    // Null passes as an empty text, so pjl_CheckText tests for it first.
    if (!value) {
        return TRUE;
    }
    for (const WCHAR* c = value; *c; ++c) {
        const unsigned ch = *c;
        if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || Closes(ch, where)) {
            return FALSE;
        }
    }
    return TRUE;
}

BOOL pjl_CheckText(LPCWSTR name) {
    if (!name || !name[0] || !pjl_SafeValueW(name, PJLVALUE_BARE)) {
        return FALSE;
    }
    size_t blanks = 0, length = 0;
    for (const WCHAR* c = name; *c; ++c, ++length) {
        // 0x3000 is the ideographic space.
        if (*c == u' ' || *c == 0x3000) {
            ++blanks;
        }
    }
    return blanks < length;
}

LPCWSTR pjl_TextInField(const void* value, DWORD size) {
    const auto* text = static_cast<const BYTE*>(value);
    // Steps by whole characters: with size 5, i takes 0 and 2, and the odd last byte is never
    // read.
    for (DWORD i = 0; text && i + 1 < size; i += 2) {
        if (text[i] == 0 && text[i + 1] == 0) {
            return static_cast<LPCWSTR>(value);
        }
    }
    return nullptr;
}
