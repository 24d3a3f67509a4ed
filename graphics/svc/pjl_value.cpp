// Texts that go into PJL lines.
#include "pjl_value.h"

BOOL pjl_CheckText(LPCWSTR name) {
    if (!name || !name[0]) {
        return FALSE;
    }
    size_t blanks = 0, length = 0;
    for (const WCHAR* c = name; *c; ++c, ++length) {
        const WCHAR ch = *c;
        if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
            return FALSE;
        }
        if (ch == u' ' || ch == 0x3000) {
            ++blanks;
        }
    }
    return blanks < length;
}
