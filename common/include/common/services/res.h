// The resource file (dialogs, strings, bitmaps) and what its strings tell:
// the resource language and the names of the user-defined papers.
#pragma once

#include "win32.h"

#define IDS_RES_CUSTOM_PAPER   16
#define IDS_RES_LANGUAGE       17
#define RES_CUSTOM_PAPER_CHARS 32
// Room for a user-defined paper name: 32 characters of the base name and the
// slot number.
#define RES_PAPER_NAME_CHARS 48

// The resource file's handle, loaded on first use; null when it cannot be.
HMODULE res_GetModule(void);
// Loads the resource file while mod_Init holds a reference and nothing is
// loaded yet; the handle or null.
HMODULE res_Load(void);
// Resource string 17 as a decimal language id; FALSE when missing.
BOOL res_GetLanguageId(DWORD* id);
// TRUE for the languages 1037 and 1025.
BOOL res_IsRightToLeft(void);
// Resource string 16 ("Custom" when missing) without trailing digits,
// followed by n + 1: the name of user-defined paper slot n. name holds
// `characters` wide characters, always terminated; a name that does not fit
// keeps its number and loses the end of the base. FALSE (and an empty name)
// when not even the number fits.
BOOL res_GetCustomPaperName(int n, LPWSTR name, int characters = RES_PAPER_NAME_CHARS);
