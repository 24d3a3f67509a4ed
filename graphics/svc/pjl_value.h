// Texts that go into PJL lines: the checks every header writer applies to a
// text that comes from outside the driver (documents, users, send lists).
//
// A value is safe when it cannot end its line or its enclosure: no control
// byte anywhere (a line feed or carriage return would start a PJL line of
// the sender's choosing), and none of the enclosure's closing characters.
#pragma once

#include <cstddef>

#include "win32.h"

// Where a value stands; the enclosures add up.
#define PJLVALUE_BARE    0x0 // after a keyword, up to the line end
#define PJLVALUE_QUOTED  0x1 // inside double quotes
#define PJLVALUE_ADDRESS 0x2 // inside single quotes (a fax address sent as written)
#define PJLVALUE_GROUP   0x4 // inside braces (a fax value group)

// TRUE when the bytes (ANSI or UTF-8) may stand where `where` says: no byte
// below 0x20, no 0x7F, and none of the enclosures' own characters.
BOOL pjl_SafeValue(const char* value, size_t length, DWORD where);
// The same for a wide text (also no C1 control character).
BOOL pjl_SafeValueW(LPCWSTR value, DWORD where);

// A text item's value as a text when it ends inside its field of `size`
// bytes (a devmode comes from outside), else null.
LPCWSTR pjl_TextInField(const void* value, DWORD size);

// Whether a name may stand in a DNAME comment: a safe bare value, no
// character outside the printable ranges, and not blanks only.
BOOL pjl_CheckText(LPCWSTR name);
