// Text in the system's ANSI code page: converted copies, the strict
// conversion that refuses best-fit and substitute characters, byte lengths
// with double-byte characters counted as two, the cut to a byte limit that
// never splits a character, and small text cuts.
#include <cstring>
#include <initializer_list>

#include "ui/util/uihelp.h"

namespace {

// Bytes of the character at p: 2 for a lead byte followed by a trail, else 1
// (a lead byte at the end stands alone).
size_t CharBytes(const char* p) {
    // Testing p[1] keeps a caller's step from passing over the terminator when the text ends in a
    // lead byte.
    return IsDBCSLeadByte(BYTE(*p)) && p[1] != 0 ? 2 : 1;
}

} // namespace

// Measures first, then converts. The length -1 makes both calls count the terminator, so the copy
// is always ended. Characters without an exact ANSI form may come out as best-fit or default ones;
// ui_ToAnsiStrict is the variant that refuses them. The caller frees the result with GlobalFree.
LPSTR ui_ToAnsi(LPCWSTR text) {
    if (!text) {
        return nullptr;
    }
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return nullptr;
    }
    auto* out = static_cast<LPSTR>(GlobalAlloc(GPTR, size_t(bytes)));
    if (out && WideCharToMultiByte(CP_ACP, 0, text, -1, out, bytes, nullptr, nullptr) != bytes) {
        GlobalFree(out);
        out = nullptr;
    }
    return out;
}

// The counterpart of ui_ToAnsi, with the same two calls and the same GlobalFree duty for the
// caller. The size is counted in characters, hence the factor in the allocation.
LPWSTR ui_ToWide(LPCSTR text) {
    if (!text) {
        return nullptr;
    }
    const int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (chars <= 0) {
        return nullptr;
    }
    auto* out = static_cast<LPWSTR>(GlobalAlloc(GPTR, size_t(chars) * sizeof(WCHAR)));
    if (out && MultiByteToWideChar(CP_ACP, 0, text, -1, out, chars) != chars) {
        GlobalFree(out);
        out = nullptr;
    }
    return out;
}

// Once the arguments pass, *ansi is null on every failure, so a caller may free it regardless.
// *bytes is written only on success and leaves out the terminator: "abc" gives 3 from a room of 4.
BOOL ui_ToAnsiStrict(LPCWSTR text, LPSTR* ansi, DWORD* bytes) {
    if (!text || !ansi) {
        return FALSE;
    }
    *ansi = nullptr;
    BOOL usedDefault = FALSE;
    const int room = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0,
                                         nullptr, &usedDefault);
    if (room <= 0 || usedDefault) {
        return FALSE;
    }
    auto* out = static_cast<LPSTR>(GlobalAlloc(GPTR, size_t(room)));
    if (!out) {
        return FALSE;
    }
    usedDefault = FALSE;
    if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out, room, nullptr,
                            &usedDefault) != room ||
        usedDefault) {
        GlobalFree(out);
        return FALSE;
    }
    *ansi = out;
    if (bytes) {
        *bytes = DWORD(room - 1);
    }
    return TRUE;
}

// The step comes from CharBytes and not from the count: a lead byte right before the terminator
// counts as two but moves one, so the loop still meets the end.
DWORD ui_AnsiByteLength(LPCSTR text) {
    DWORD length = 0;
    for (const char* p = text; p && *p;) {
        const bool lead = IsDBCSLeadByte(BYTE(*p));
        length += lead ? 2 : 1;
        p += CharBytes(p);
    }
    return length;
}

// The limit is in ANSI bytes without the terminator. With limit 4 and characters of 1, 2 and 2
// bytes, keep goes 1, 3, and the next would reach 5, so 3 bytes stay. Null means the text has no
// exact ANSI form or memory ran out, and *cut is then left as it was. The caller frees the result
// with GlobalFree.
LPWSTR ui_TruncateAnsi(LPCWSTR text, DWORD limit, BOOL* cut) {
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    if (!ui_ToAnsiStrict(text, &ansi, &bytes)) {
        return nullptr;
    }
    size_t keep = 0;
    BOOL wasCut = FALSE;
    while (ansi[keep]) {
        const size_t n = CharBytes(ansi + keep);
        if (keep + n > limit) {
            wasCut = TRUE;
            break;
        }
        keep += n;
    }
    ansi[keep] = 0;
    LPWSTR result = ui_ToWide(ansi);
    GlobalFree(ansi);
    if (result && cut) {
        *cut = wasCut;
    }
    return result;
}

// Edits in place and returns the new byte length. Whole characters are compared, so a trail byte
// that happens to equal a single-byte character of the set is not removed. A null set drops
// nothing.
DWORD ui_RemoveChars(LPSTR text, LPCSTR set) {
    if (!text) {
        return 0;
    }
    size_t to = 0;
    for (size_t from = 0; text[from];) {
        const size_t n = CharBytes(text + from);
        bool drop = false;
        for (const char* s = set; s && *s && !drop;) {
            const size_t m = CharBytes(s);
            drop = m == n && std::memcmp(s, text + from, n) == 0;
            s += m;
        }
        if (!drop) {
            // The write position never passes the read position, but the two ranges can overlap by
            // a byte for a double-byte character, hence memmove.
            std::memmove(text + to, text + from, n);
            to += n;
        }
        from += n;
    }
    text[to] = 0;
    return DWORD(to);
}

// Takes what lies between the first `first` and the last `last`: "a(b)(c)" with round brackets
// gives "b)(c". Adjacent delimiters give an empty text and TRUE. When both delimiters are the same
// character, a single occurrence fails because close equals open. On failure neither out nor
// *length is touched.
BOOL ui_ExtractDelimited(LPCWSTR text, WCHAR first, WCHAR last, LPWSTR out, DWORD room,
                         DWORD* length) {
    if (!text || !out || room == 0 || lstrlenW(text) <= 1) {
        return FALSE;
    }
    LPCWSTR open = nullptr, close = nullptr;
    for (LPCWSTR p = text; *p; ++p) {
        if (*p == first && !open) {
            open = p;
        }
        if (*p == last) {
            close = p;
        }
    }
    if (!open || !close || close <= open) {
        return FALSE;
    }
    const DWORD n = DWORD(close - open - 1);
    // Room counts characters including the terminator, so n may be at most room - 1.
    if (n >= room) {
        return FALSE;
    }
    std::memcpy(out, open + 1, n * sizeof(WCHAR));
    out[n] = 0;
    if (length) {
        *length = n;
    }
    return TRUE;
}

// Cuts at the last round bracket, then at the last square one in what remains: "A [x] (y)" becomes
// "A [x] " and then "A ". Blanks before a bracket stay.
void ui_CutAtBracket(LPWSTR text) {
    if (!text) {
        return;
    }
    for (WCHAR bracket : {u'(', u'['}) {
        LPWSTR at = nullptr;
        for (LPWSTR p = text; *p; ++p) {
            if (*p == bracket) {
                at = p;
            }
        }
        if (at) {
            *at = 0;
        }
    }
}

// The result points into the caller's string and lives only as long as it does. A path without a
// backslash comes back whole; one ending in a backslash gives an empty text.
LPCWSTR ui_FileNamePart(LPCWSTR path) {
    if (!path) {
        return nullptr;
    }
    LPCWSTR part = path;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == u'\\') {
            part = p + 1;
        }
    }
    return part;
}

// Returns 0 when the text fits, 1 when a character has no ANSI form, 2 when the text was cut and
// -1 on an error. Only a 0 hands over *text, which the caller frees with GlobalFree.
int ui_LimitTextBytes(HWND control, int type, DWORD limit, LPCWSTR previous, LPWSTR* text) {
    if (text) {
        *text = nullptr;
    }
    // The largest limit let through is 0x7FFFFFFD, so limit + 2 still fits the int that
    // GetWindowTextW takes.
    if ((type != UI_LIMIT_EDIT && type != UI_LIMIT_COMBO) || limit >= 0x7FFFFFFE) {
        return -1;
    }
    const bool edit = type == UI_LIMIT_EDIT;
    auto caretAt = [&](DWORD at) {
        if (edit) {
            SendMessageW(control, EM_SETSEL, at, at);
        } else {
            SendMessageW(control, CB_SETEDITSEL, 0, MAKELPARAM(at, at));
        }
    };
    // Up to limit + 1 characters: one more than fits tells a longer text.
    auto* current = static_cast<LPWSTR>(GlobalAlloc(GPTR, (size_t(limit) + 2) * sizeof(WCHAR)));
    if (!current) {
        return -1;
    }
    GetWindowTextW(control, current, int(limit + 2));
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    if (ui_ToAnsiStrict(current, &ansi, &bytes)) {
        GlobalFree(ansi);
        if (bytes <= limit) {
            if (edit) {
                // Emptying the undo buffer at each accepted text keeps the EM_UNDO below from
                // going back past that text.
                SendMessageW(control, EM_EMPTYUNDOBUFFER, 0, 0);
            }
            if (text) {
                *text = current;
            } else {
                GlobalFree(current);
            }
            return 0;
        }
        BOOL cut = FALSE;
        LPWSTR kept = ui_TruncateAnsi(current, limit, &cut);
        GlobalFree(current);
        if (!kept) {
            return -1;
        }
        SetWindowTextW(control, kept);
        GlobalFree(kept);
        caretAt(limit);
        return 2;
    }
    GlobalFree(current);
    // A character without an ANSI form: back to the text before it.
    LPSTR before = nullptr;
    DWORD beforeBytes = 0;
    // The earlier text is put back only if it passes the same test itself. Otherwise an edit
    // control undoes its last change, while a combo box keeps what it shows.
    if (previous && ui_ToAnsiStrict(previous, &before, &beforeBytes) && beforeBytes <= limit) {
        SetWindowTextW(control, previous);
    } else if (edit) {
        SendMessageW(control, EM_UNDO, 0, 0);
        SendMessageW(control, EM_EMPTYUNDOBUFFER, 0, 0);
    }
    GlobalFree(before);
    caretAt(limit);
    return 1;
}
