// Services on the driver data file that both driver libraries use: the
// device class, the model's capability bits and the full paths of the
// outside libraries the data file names.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// Tests of 0xFFFF0000 + n name bit n (0-95) of the three capability words.
#define DDD_CAP_BIT(n) (0xFFFF0000u + (n))
#define DDD_CAP_WORDS  3

// File-name entries of the outside libraries.
#define DDD_FILE_COLOR_DATA    1
#define DDD_FILE_COLOR_LIBRARY 4
#define DDD_FILE_ENGINE        12
#define DDD_FILE_ENGINE_INI    13

// The byte of general table 23 (device class 0-3) plus one (1-4); 0 for a
// null file, a missing table or another value.
WORD ddd_GetDeviceClass(DDDFILE* file);
// Word 0: element 0 of table 26; for format 5632 or later words 1 and 2 are
// elements 0 and 1 of table 39 when it has them (else 0). FALSE for null
// arguments.
BOOL ddd_GetCapabilities(DDDFILE* file, DWORD words[DDD_CAP_WORDS]);
// A test of 0xFFFF0000 or more names one bit of the three words; a smaller
// test is a mask on word 0. TRUE when a tested bit is set.
BOOL ddd_TestCapability(const DWORD words[DDD_CAP_WORDS], DWORD test);
// The two above on the set's main file; FALSE for a null set.
BOOL ddd_HasCapability(DDDSET* set, DWORD test);
// A new string: the driver directory followed by the data file's file-name
// entry; null when any step fails. The caller frees it with GlobalFree.
// ddd_GetDLLName reads the printer's data file for the one call; callers
// that hold the driver data open use ddd_GetDLLNameFromFile on its main file.
LPWSTR ddd_GetDLLName(HANDLE printer, WORD entry);
LPWSTR ddd_GetDLLNameFromFile(HANDLE printer, DDDFILE* file, WORD entry);
