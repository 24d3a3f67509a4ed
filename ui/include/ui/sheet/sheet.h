// Document properties without a sheet, and the settings a document sheet
// starts from. The sheets themselves are sheet_ctx.h's.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

// The working devmode (a DRVDEVMODEEX) and device data a document sheet
// starts from: the printer's default devmode, the printer's device data (a
// failed read leaves it zero) and, unless the mode has DM_USER_DEFAULT, the
// caller's devmode merged in when its dmSpecVersion and dmSize pass the
// check. FALSE when the default devmode cannot be built or the merge fails.
BOOL sheet_BuildSettings(HANDLE printer, DDDSET* set, const DEVMODEW* input, DWORD mode,
                         void* devmode, void* devData);

// Document properties without a sheet: sizes, merges and copies. 1,576 for
// a mode of 0 or no output devmode; 1 when done (or when the mode asks for
// no output); -1 on failure, with nothing written.
// After its first answer of 1 in a process it runs the printer-upgrade
// hooks (prn_CheckUpgrade, then prn_ApplyUpgrade when the check asks).
LONG sheet_DocPropsNoUI(PDOCUMENTPROPERTYHEADER header);
// TRUE once sheet_DocPropsNoUI has run the upgrade hooks in this process.
BOOL sheet_IsUpgradeChecked(void);
