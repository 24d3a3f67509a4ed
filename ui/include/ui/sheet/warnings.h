// The notices a page shows after a change or at its first display: what
// the reconciliation of the settings changed, the user-defined papers whose
// margins were reset, and a custom paper that does not fit.
#pragma once

#include "ui/sheet/sheet_ctx.h"
#include "ui/util/cnf.h"
#include "win32.h"

// Check flags of ui_BuildPendingWarnings.
#define PENDING_RULES     0x1 // the reconciliation pass
#define PENDING_PAPER_FIT 0x2 // the custom-paper fit

// Runs the checks the flags ask for, and the margin check of the
// user-defined papers (always with a page window, where the per-user flag
// is whether the sheet runs in the shell's Printing Preferences; without
// one only when setting 463 is 1). Margin lines framed by frameId go after
// the reconciliation's text; the paper-fit warning is the next notice.
// *out: a new record (ui_FreePendingWarnings), or null when there is no
// notice. 1, or 0 when an argument is missing.
int ui_BuildPendingWarnings(HMODULE module, const CHECKCTX* settings, DWORD flags, LONG frameId,
                            HWND page, PENDINGWARN** out);
// Notice 0 or 1 (null for another index or none).
LPCWSTR ui_GetPendingWarning(const PENDINGWARN* warnings, int index);
// Frees the record and its texts; null is ignored.
void ui_FreePendingWarnings(PENDINGWARN* warnings);
