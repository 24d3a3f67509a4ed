// The job detail dialogs the main page opens for its job type (setting
// 334): page 22 (user id, password, document name), 42 (user id, document
// name), 43 (time of day, document name) and 44 (box number, box password,
// document name). Their own handlers choose the text formats of the fields,
// check the fields before the dialog closes or is cancelled, and show the
// time with leading zeros.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Control ids of the dialogs.
#define JD_ID_USER_ID      1549 // setting 5129
#define JD_ID_PASSWORD     1550 // setting 5130, or 5159
#define JD_ID_DOC_NAME     1552 // setting 1831
#define JD_ID_LIST         1553 // setting 335
#define JD_ID_JOB_NAME     1555 // the job type's name
#define JD_ID_BOX_NUMBER   1557 // setting 435
#define JD_ID_BOX_PASSWORD 1558 // setting 436, or 1858
#define JD_ID_HOURS        3371 // setting 451
#define JD_ID_HOURS_SPIN   3372
#define JD_ID_MINUTES      3374 // setting 452
#define JD_ID_MINUTES_SPIN 3375
#define JD_ID_DEFAULTS     1090
#define JD_ID_OK           1092
// Their labels, each filled with its setting's name (the document name's
// list and field share one).
#define JD_ID_USER_ID_LABEL      1548
#define JD_ID_PASSWORD_LABEL     1551
#define JD_ID_DOC_NAME_LABEL     1554
#define JD_ID_BOX_NUMBER_LABEL   1556
#define JD_ID_BOX_PASSWORD_LABEL 1559
#define JD_ID_HOURS_LABEL        3370
#define JD_ID_MINUTES_LABEL      3373

// The model flag that makes the passwords the encoded settings 5159 and
// 1858.
#define JD_CAP_ENCODED_PASSWORD 0x40000000u
// The model flag of the long user id and document name (24 characters).
#define JD_CAP_LONG_NAMES 0x00000002u

// 1 when the control's text is empty (or the control is missing).
LONG jd_IsEmpty(PAGECTX* context, LONG controlId);
// The warning of a dialog cancelled without its required fields (message
// 711 around string 706 naming the job type and its value 0); then,
// unless the model's item attributes mark setting 334 with bit 1, the job
// type is set to 0.
void jd_WarnMissingOnCancel(PAGECTX* context);
// The warning of a missing field (message 701: the job type, its value and
// string 706 naming the setting and string 306).
void jd_WarnMissing(PAGECTX* context, WORD settingId);
// Page set-up: the class-4 initialisation, then control 1555 shows the
// last line of the name of the job type's current value.
LONG page_JobDetailInitHook(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                            PAGECALL* call);

LONG ctl_UserIdEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_PasswordEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
LONG ctl_BoxPasswordEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_DocNameEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_BoxNumberEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);
LONG ctl_BoxOkButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_TimeEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
LONG ctl_TimeSpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra);
LONG ctl_JobDetailDefaultsProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra);
