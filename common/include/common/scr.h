// The byte scrambling that hides sensitive job attributes: each byte XORed
// with a fixed 4-byte key (byte i with key byte i mod 4). The printer side
// that reads such text uses the same key.
#pragma once

#include "win32.h"

inline constexpr BYTE SCR_KEY[4] = {0x5A, 0xC3, 0x27, 0x9E};

// XORs length bytes of source into destination (which may be source itself);
// its own inverse. *outLength receives the bytes written. Results as the
// Base64 routines: 0, -1 null pointer, -2 length or capacity of 0 or less,
// -3 capacity too small (*outLength then left as it was).
int scr_Scramble(const BYTE* source, int length, BYTE* destination, int* outLength, int capacity);
