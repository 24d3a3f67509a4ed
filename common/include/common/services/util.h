// Small numeric helpers.
#pragma once

#include "win32.h"

// a >= b, unsigned.
BOOL util_IsAtLeast(DWORD a, DWORD b);
// Decimal value of the leading digits of a wide text after optional blanks
// and sign, as _wtoi does (saturated at the int range; 0 for null).
int util_WToI(LPCWSTR text);
// TRUE when value is one of the first n words of array (FALSE for a null
// array).
BOOL util_ContainsWord(WORD value, const WORD* array, DWORD n);
