// Profile-section readers shared by the library's configuration readers
// (the trace settings of vast.cfg, the model and administrator settings of
// the model configuration file). Profile files are read with the platform's
// profile functions; keys and section names compare without case, as
// profile files do.
#pragma once

#include "win32.h"

#define CFG_VALUE_CHARS 32 // a value longer than 31 characters is cut
#define CFG_KEY_MAX     47 // keys this long or longer are not searched

// A {name, id} row of the readers' tables.
typedef struct _CFGNAME {
    LPCWSTR name;
    WORD id;
} CFGNAME;

// A value word and its number.
typedef struct _CFGWORD {
    LPCWSTR word;
    LONG value;
} CFGWORD;

// The file's size in bytes; 0 when it cannot be opened.
DWORD cfg_GetFileSize(LPCWSTR path);
// The whole section ("key=value" lines, each ended by a zero, and a final
// zero) in a new buffer (free with GlobalFree); null when the file is
// missing or empty or the section is absent or empty, and when the file
// cannot be opened or the buffer allocated (*failed, when given, is then
// TRUE).
LPWSTR cfg_ReadSection(LPCWSTR path, LPCWSTR section, BOOL* failed = nullptr);
// 1 when a section of that name (compared without case) exists, 0 when it
// does not (or the file is missing or empty), -1 when the file cannot be
// opened or the list of sections allocated.
int cfg_FindSection(LPCWSTR path, LPCWSTR section);
// cfg_FindSection is 1.
BOOL cfg_SectionExists(LPCWSTR path, LPCWSTR section);
// The value of the first line that begins with key (a key with "=") and is
// longer than it; value holds CFG_VALUE_CHARS characters.
BOOL cfg_FindKey(LPCWSTR section, LPCWSTR key, LPWSTR value);
// Like cfg_FindKey over the lines from a 1-based position: the first (last =
// 0) or the last (last = 1) match; its position (0 when none) and a new copy
// of its value. Refuses (0) when *value is already set.
int cfg_FindKeyLine(int start, int last, LPCWSTR section, LPCWSTR key, LPWSTR* value);
// Like cfg_FindKeyLine, but *text points at the value in the section itself
// (to its end, not cut): nothing is allocated, so nothing can fail.
int cfg_FindKeyText(int start, int last, LPCWSTR section, LPCWSTR key, LPCWSTR* text);
// TRUE when the text begins with a digit: the value of its leading digits.
BOOL cfg_ParseDecimal(LPCWSTR text, LONG* value);
// The value of a word of the table (compared without case), else
// cfg_ParseDecimal; FALSE for an empty text.
BOOL cfg_LookupWord(LONG* value, const CFGWORD* words, LPCWSTR text);
// The id of a name (compared without case) of a null-ended table.
BOOL cfg_FindName(const CFGNAME* table, LPCWSTR name, WORD* id);
