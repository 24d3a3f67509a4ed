/*
 * Small stateless helpers: a threshold test, a decimal parser that clamps to the int range, and a
 * word search that finds nothing in a null array.
 */
#include "common/services/util.h"

#include <climits>

BOOL util_IsAtLeast(DWORD a, DWORD b) {
    return a >= b;
}

int util_WToI(LPCWSTR text) {
    if (!text) {
        return 0;
    }
    while (*text == u' ' || (*text >= u'\t' && *text <= u'\r')) {
        ++text;
    }
    bool negative = false;
    if (*text == u'-' || *text == u'+') {
        negative = *text == u'-';
        ++text;
    }
    long long v = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        // Past 2147483648 further digits are read but dropped, so v cannot overflow: "99999999999"
        // stops at 9999999999 and is clamped below.
        if (v <= static_cast<long long>(INT_MAX) + 1) {
            v = v * 10 + (*text - u'0');
        }
    }
    if (negative) {
        v = -v;
    }
    if (v > INT_MAX) {
        return INT_MAX;
    }
    if (v < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(v);
}

BOOL util_ContainsWord(WORD value, const WORD* array, DWORD n) {
    for (DWORD i = 0; array && i < n; ++i) {
        if (array[i] == value) {
            return TRUE;
        }
    }
    return FALSE;
}
