// Push-button actions: OK and Cancel of a sub-dialog, the page defaults
// with their conflict loop, the modal sub-dialog, the file dialogs and the
// state of a button.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "win32/commdlg.h"

// One file-dialog run's buffers.
typedef struct _FILEDLGWORK {
    WCHAR folder[261];
    WCHAR file[261];
    WCHAR title[128];
    WCHAR extension[128];
    WCHAR filter[2 * 261 + 2];
    WCHAR expanded[261];
    OPENFILENAMEW dialog;
} FILEDLGWORK;

LONG dlg_OkAction(PAGECTX* context, HWND dialog, const CTRLINFO* record);
LONG dlg_CancelAction(PAGECTX* context, HWND dialog, const CTRLINFO* record);
// 1 done or declined by the user, 0 failed.
LONG ctl_DefaultsAction(PAGECTX* context, const CTRLINFO* record);
// The dialog's end code, -1 when the module, procedure or template is missing.
LONG ctl_OpenModalDialog(const SUBDLGACTION* action, HWND owner, struct _SHEETCTX* sub);
// The initial folder of a template: the text up to the first "%", then for
// the name between the first and second "%" the system folder (SYSTEM), with
// "\Spool\Drivers\Color" (ICM) or "\Spool\Drivers\w32x86\3" (DRIVER);
// a template without "%" as it stands. FALSE for another or an empty name,
// a missing closing "%" or a result that does not fit room characters.
BOOL ctl_ExpandFolderTemplate(LPCWSTR text, LPWSTR out, DWORD room);
// 1 ready, 0 failed (the template cannot be expanded).
LONG ctl_PrepareFileDialog(const FILEDLGACTION* action, FILEDLGWORK* work, HWND owner,
                           PAGECTX* context);
// 0 accepted, 1 refused with a message (show the dialog again), -1 error.
LONG ctl_AcceptFileDialog(HWND owner, PAGECTX* context, const FILEDLGACTION* action,
                          FILEDLGWORK* work);
void ctl_ButtonState(PAGECTX* context, UINT message, UINT code, const CTRLINFO* record);
