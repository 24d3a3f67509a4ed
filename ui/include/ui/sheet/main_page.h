// The main page's own handlers beside the favourites selector: the job
// details button with the job type's checks, the two option buttons, the
// paper-source and output summaries, the maker's, settings and status
// pictures, and the lists that rebuild their cached values (the paper size
// on page 1, the output paper and the page order on page 2).
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "win32.h"

#define MAIN_ID_JOB_DETAILS   3833 // the job details button (setting 36896)
#define MAIN_ID_SOURCES       3854 // the paper sources' summary
#define MAIN_ID_OUTPUT_TEXT   3858 // the output summary, enabled with 3857
#define MAIN_ID_OUTPUT_LABEL  3857
#define MAIN_ID_COLOUR_BUTTON 3859
#define MAIN_ID_STATUS        3856 // the status monitor's picture
#define MAIN_TIMER_STATUS     3856 // its timer's id
#define MAIN_STATUS_PERIOD    5000 // ms
#define MAIN_CAP_JOB_REFRESH  0x10000000u // a job type changed opens the job details
#define MAIN_CAP_PASSWORD2    0x40000000u // the password is setting 5159, not 5130

// Job types (setting 334) whose details are asked for.
#define MAIN_JOB_TYPES 5

// The job type's check before the page is left: the warning it showed
// (string 4728, 4726, 4727 or 701), 0 when nothing is missing.
LONG main_CheckJobType(PAGECTX* context);
// Shows or hides the status monitor's picture by setting 5199, the model
// and the status monitor's "BidiLink" value.
void main_UpdateStatusPicture(HWND page);

// Record handlers. The job details button's extra data is an array of
// MAIN_JOB_TYPES button actions, one per job type (a null data: none).
LONG ctl_JobDetailsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                              const CTRLINFO* record, const void* extra);
LONG ctl_EditFocusButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_SourcesTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra);
LONG ctl_OutputTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_MakerPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra);
LONG ctl_SettingsPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
LONG ctl_StatusPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);
LONG ctl_PaperSizeComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra);
LONG ctl_CachedListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_ValueStatesListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra);
