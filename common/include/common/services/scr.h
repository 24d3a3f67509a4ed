// The byte scrambling that hides sensitive job attributes: each byte XORed
// with a 4-byte key (byte i with key byte i mod 4).
//
// The key is a machine setting, read once per process: the REG_BINARY value
// "ScrambleKey" (exactly 4 bytes) of the driver's own key
// HKEY_LOCAL_MACHINE\Software\Ambe Kessa\QK RDQ Printer Driver. When the
// value is missing or not 4 bytes of REG_BINARY, the shipped key
// SCR_DEFAULT_KEY is used. Whatever reads scrambled text (the printer side
// of the job attributes) must use the same key, so a changed key has to be
// set on that side as well.
#pragma once

#include "win32.h"

#define SCR_KEY_SIZE          4
#define SCR_KEY_REGISTRY_PATH u"Software\\Ambe Kessa\\QK RDQ Printer Driver"
#define SCR_KEY_VALUE_NAME    u"ScrambleKey"

// The key used when the setting is absent: the one the printer side expects.
inline constexpr BYTE SCR_DEFAULT_KEY[SCR_KEY_SIZE] = {0x5A, 0xC3, 0x27, 0x9E};

// The key in force: the setting, read on first use and kept for the process.
void scr_GetKey(BYTE key[SCR_KEY_SIZE]);
// Forgets the cached key; the next scramble reads the setting again.
void scr_ResetKey(void);

// XORs length bytes of source into destination (which may be source itself);
// its own inverse. *outLength receives the bytes written. Results as the
// Base64 routines: 0, -1 null pointer, -2 length or capacity of 0 or less,
// -3 capacity too small (*outLength then left as it was).
int scr_Scramble(const BYTE* source, int length, BYTE* destination, int* outLength, int capacity);
