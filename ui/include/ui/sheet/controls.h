// Control records: each control of a page that shows or changes settings,
// the settings it covers, its kind and optional own handler; and what the
// controls keep at run time: a runtime record per control and page window
// with one value entry per setting, a per-setting entry with constraint
// states, and the sheet's option-list cache.
#pragma once

#include "common/ddd/cst.h"
#include "ui/devmode/opt_list.h"
#include "win32.h"

struct _PAGECTX;

#define CTL_ID_NONE      (-3)
#define PSEUDO_SETTING_FIRST 36864 // 0x9000 and up: interface-only settings
#define PSEUDO_SETTING_CLEAR 36921 // an entry whose label is cleared

// Pass masks above each FuncID of a record's setting list.
#define CTL_PASS_ACTIVATE 1
#define CTL_PASS_REFRESH  2

// Option flags.
#define CTL_OPT_KEEP_ENABLED  1 // stays enabled in the read-only view
#define CTL_OPT_NO_DEFAULTS   2 // not reset by the defaults action
#define CTL_OPT_LABEL_FOLLOWS 4 // the label follows the control in the read-only view

// Control states.
#define CTL_STATE_NORMAL    0
#define CTL_STATE_DISABLED  1
#define CTL_STATE_HIDDEN    6
#define CTL_STATE_READONLY  14
#define CTL_STATE_DISABLED2 15

#define CTL_INDEX_NONE (-6) // no current setting

// Every handler, own or of a kind.
typedef LONG (*CTRLHANDLER)(struct _PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const struct _CTRLINFO* record, const void* extra);

typedef struct _CTRLINFO {
    LONG id;              // dialog control id, CTL_ID_NONE: broadcast only
    DWORD settingCount;
    const DWORD* settings; // FuncID in the low word, pass mask in the high word
    WORD kind;             // 0: no kind handler
    CTRLHANDLER handler;   // own handler or null
    const void* extra;     // kind-specific data
    LONG labelId;          // CTL_ID_NONE: no label
    LONG labelFrame;       // resource string around the name, -3 none
    const DWORD* options;  // CTL_OPT_* or null
} CTRLINFO;

// Kind-specific data.
typedef struct _RADIOGROUP {
    DWORD count;
    const LONG* ids; // in option order
} RADIOGROUP;

typedef struct _BUTTONACTION {
    DWORD type; // 1 OK, 2 Cancel, 3 defaults, 4 modal dialog, 5 sub-sheet, 6 help, 8/9 file dialogs, 10 open
    const void* data;
} BUTTONACTION;

typedef struct _SCROLLFMT {
    DWORD vertical;
    LONG pageStep;
} SCROLLFMT;

typedef struct _TRACKFMT {
    WORD pageSize;
    WORD tickFrequency;
    DWORD convert;
} TRACKFMT;

// Action data of the sub-dialog buttons (types 4 and 5).
struct _PAGEDESC;
typedef struct _SUBDLGACTION {
    const struct _PAGEDESC* pages; // the dialog's descriptor first
    DWORD gate;                    // 1: change the gate setting first
    WORD gateSetting;
} SUBDLGACTION;

typedef struct _SUBSHEETACTION {
    const struct _PAGEDESC* pages; // one per page, in order
    DWORD count;
    LONG startTemplate; // template id of the start page, -3 none
    LONG captionString; // -3 none
    WORD captionSetting; // its driver-data name is the caption, 0 none
} SUBSHEETACTION;

typedef struct _STATICFMT {
    DWORD mode; // 1 name of the current value, 2 a resource string, 3 state only
    LONG stringId;
} STATICFMT;

// Run time.
typedef struct _VALENTRY {
    WORD id;
    WORD type;       // 1, 4, 5 four-byte numbers; 2, 3 two-byte; 8 one byte; 6 text
    ULONG_PTR value; // the number, or the text
    LPWSTR text;
} VALENTRY;

typedef struct _RTENTRY {
    LONG optionIndex; // of the current value in the option list, -1 not in it
    VALENTRY value;
} RTENTRY;

typedef struct _CTRLRUNTIME {
    LONG id;
    LONG current;     // current setting index, CTL_INDEX_NONE
    RTENTRY* entries; // one per setting id of the record
} CTRLRUNTIME;

typedef struct _ITEMENTRY {
    WORD id;
    CSTSTATE* state;    // the setting's own constraint state
    DWORD valueCount;
    CSTSTATE** values;  // one per value of its option list
    BOOL evalFailed;    // its rules could not be evaluated (traced once)
} ITEMENTRY;

// The kind table.
CTRLHANDLER ctl_FindKindHandler(WORD kind);

// Record accessors.
LONG ctl_GetId(const CTRLINFO* record);
DWORD ctl_GetItemCount(const CTRLINFO* record);
const void* ctl_GetExtra(const CTRLINFO* record);
const CTRLINFO* ctl_FindById(const CTRLINFO* records, DWORD count, LONG id);
LONG ctl_FindItemIndex(const CTRLINFO* record, WORD settingId);
const CTRLINFO* ctl_FindBuddy(const CTRLINFO* records, DWORD count, const CTRLINFO* record,
                              WORD kind);
const CTRLINFO* ctl_GetAt(const CTRLINFO* records, DWORD count, DWORD index);

// States applied to control windows.
void ctl_ApplyState(HWND control, WORD state);
void ctl_ApplyEditState(HWND control, WORD state);

void ctl_UpdateState(HWND page, const CTRLINFO* record);

// The five button records every dialog shares: 1092 OK, 1091 and 2
// Cancel, 1090 page defaults, 1341 help.
#define CTL_COMMON_COUNT 5
const CTRLINFO* ctl_GetCommonButtons(void);

// Option lists through the sheet's cache (the page table's): 0 found or
// built, -1 failure, -2 the setting has no option list. Each acquire takes
// one use; the last release frees the list.
LONG opt_Acquire(HWND page, HMODULE resources, DDDSET* set, WORD settingId, OPTLIST** list);
void opt_Release(HWND page, WORD settingId);
// Frees a cache with the lists still in it: at the sheet's end, modal
// dialogs' records still hold their uses.
void opt_FreeCache(struct _UILIST** cache);
// The use count of a cached list, 0 when it is not cached.
DWORD opt_GetUseCount(HWND page, WORD settingId);
// The option index holding the value, -1 when none.
LONG opt_FindValue(const OPTLIST* list, ULONG_PTR value, WORD type);

// Runtime records of a page: one per record (by control id and page
// window), an item entry per setting, one option-list use per setting.
// Create fails (releasing what it took) on any failure.
BOOL page_CreateRuntime(HWND page, const CTRLINFO* records, DWORD count);
void page_ReleaseCaches(HWND page, const CTRLINFO* records, DWORD count);
// Frees the runtime records and item entries still in a context's lists
// (pages never released); the lists themselves stay. For the context's end.
void page_FreeRuntimeLists(struct _SHEETCTX* sheet);
CTRLRUNTIME* ctl_GetRuntime(HWND page, const CTRLINFO* record);

// Current setting and value entries.
LONG ctl_GetCurIndex(HWND page, const CTRLINFO* record); // CTL_INDEX_NONE without one
BOOL ctl_SetCurIndex(HWND page, const CTRLINFO* record, LONG index);
WORD ctl_GetCurItemId(HWND page, const CTRLINFO* record); // 0 without one
RTENTRY* ctl_GetValueEntryAt(HWND page, const CTRLINFO* record, LONG index);
RTENTRY* ctl_GetCurValueEntry(HWND page, const CTRLINFO* record);
LONG ctl_GetValueIndexAt(HWND page, const CTRLINFO* record, LONG index); // -1 none
LONG ctl_GetCurValueIndex(HWND page, const CTRLINFO* record);
const VALENTRY* val_GetEntry(const RTENTRY* entry);
WORD val_GetId(const VALENTRY* value);
WORD val_GetType(const VALENTRY* value);
ULONG_PTR val_GetValue(const VALENTRY* value);
LPCWSTR val_GetText(const VALENTRY* value);

// Option lists of a record's settings (cached ones only; no use taken).
OPTLIST* ctl_GetOptionListAt(HWND page, const CTRLINFO* record, LONG index);
OPTLIST* ctl_GetOptionList(HWND page, const CTRLINFO* record);
LPCWSTR ctl_GetOptionListName(HWND page, const CTRLINFO* record);

// Display and value states. The item-attribute flags of a setting come
// first (4 hidden, 8 disabled, 0x10 normal), then the kept state.
BOOL ctl_GetItemState(HWND page, WORD settingId, WORD* state, WORD* word);
BOOL ctl_SetItemState(HWND page, WORD settingId, WORD state);
BOOL ctl_GetValueState(HWND page, WORD settingId, LONG option, WORD* state, WORD* word);
BOOL ctl_SetValueState(HWND page, WORD settingId, LONG option, WORD state);
WORD ctl_GetState(HWND page, const CTRLINFO* record);

// Re-reading values and evaluating states of a page's records.
BOOL page_ReloadValues(HWND page, const CTRLINFO* records, DWORD count);
BOOL ctl_ReloadValues(HWND page, const CTRLINFO* record);
BOOL ctl_EvalValueStates(HWND page, const CTRLINFO* records, DWORD count);

// ---- Kind-specific data of lists and edits ------------------------------

struct _TEXTRULE;

// Number format of an edit: the decimals it shows and the conversion flag
// of its stored value (ui_ConvertItemValue).
typedef struct _NUMFMT {
    DWORD decimals;
    DWORD convert;
} NUMFMT;

// Format flags of an edit.
#define EDIT_NUMERIC      0x0001
#define EDIT_FREE_TEXT    0x0002 // free text with a kept copy
#define EDIT_FORMATTER    0x0010
#define EDIT_FIXED_POINT  0x0040
#define EDIT_DROP_DECIMALS 0x0200 // numeric: surplus decimals dropped; text: empty passes
#define EDIT_LENGTH       0x0400 // numeric: a length in the sheet's unit; text: check on change
#define EDIT_SNAP_HALF    0x1000 // first decimal snaps to 0 or 5
#define EDIT_BASE64       0x2000 // stored text is the Base64 form of what is shown

// Event mask: which events run the full validation.
#define EDIT_EVENT_KILLACTIVE 0x04
#define EDIT_EVENT_KILLFOCUS  0x08
#define EDIT_EVENT_OK         0x10

// A record's own check of an edit's value (in stored form): 2 refuses.
typedef LONG (*EDITCHECKPROC)(struct _PAGECTX* context, const CTRLINFO* record, LONG value,
                              BOOL full);

// The record's extra data points to a pointer to this. What a sheet adjusts
// at run time (decimals, flags, the text limit) lives in a per-sheet copy,
// never here.
typedef struct _EDITFMT {
    WORD flags;                   // EDIT_*
    DWORD maxLength;              // in characters
    const struct _TEXTRULE* rules; // its message id is the range message
    const NUMFMT* number;
    DWORD events;                 // EDIT_EVENT_*
    EDITCHECKPROC check;          // or null
} EDITFMT;

// List modes, text flags, list flags and picture flags.
#define LIST_MODE_VALUES   1
#define LIST_MODE_SETTINGS 2
#define LIST_TEXT_TAB      0x0003 // flags 1 and 2 together: name, tab, value
#define LIST_NAME          0x01
#define LIST_APPEND_VALUE  0x02
#define LIST_ALWAYS_REFILL 0x04
#define LIST_EDIT_PART     0x08
#define LIST_FILL_CALLBACK 0x10
#define LIST_DRAW_CALLBACK 0x20
#define LIST_NO_REFRESH_FILL 0x40
#define LIST_KEEP_ITEMS    0x80
#define LIST_PIC_STATES    0x0004 // with the list flags read as one word
#define LIST_PIC_ONOFF     0x0002
#define LIST_PIC_SWATCH    0x0100
#define LIST_PIC_ICON      0x0200

// Fills the list or draws an item (LIST_FILL_CALLBACK, LIST_DRAW_CALLBACK);
// data is the DRAWITEMSTRUCT for drawing, 0 for filling. 0 on failure.
typedef LONG (*LISTCALLBACK)(struct _PAGECTX* context, const CTRLINFO* record, HWND control,
                             LPARAM data);
// The icon of an option of the list, or null.
typedef HICON (*LISTICONPROC)(struct _PAGECTX* context, const CTRLINFO* record, LONG option);

typedef struct _LISTFMT {
    WORD mode;        // LIST_MODE_*
    WORD textFlags;
    BYTE listFlags;   // LIST_*
    BYTE pictureFlags;
    const EDITFMT* edit; // the combo's edit part (LIST_EDIT_PART)
    LISTCALLBACK callback;
    LISTICONPROC icon;
} LISTFMT;

// Push buttons of types 8 and 9: the open-file and save-file dialogs.
typedef BOOL (*FILECHECKPROC)(LPCWSTR path, struct _PAGECTX* context, WORD fileOffset,
                              WORD extensionOffset, LONG* messageId);

// Check flags of a file dialog.
#define FILEDLG_TEST_FOLDER     0x01
#define FILEDLG_TEST_NAME       0x02
#define FILEDLG_LIMIT_FOLDER    0x04
#define FILEDLG_LIMIT_NAME      0x08
#define FILEDLG_LIMIT_PATH      0x10
#define FILEDLG_DROP_EXTENSION  0x20

typedef struct _FILEDLGACTION {
    LONG filterName;      // string id, -3 none
    LONG filterPattern;   // string id
    DWORD filterIndex;
    DWORD nameLimit;      // characters of the file name
    DWORD folderLimit;    // characters of the folder
    DWORD pathLimit;      // characters of the whole path
    LONG limitMessage;    // string id shown when a limit is broken
    LONG checkMessage;    // string id when the check refuses, 0 none
    DWORD fileSetting;    // the setting holding the current file
    LONG folderTemplate;  // string id of the initial-folder template, -3 none
    DWORD specialId;      // 36886 the per-user data folder, else a setting
    LONG title;           // string id
    DWORD flags;          // OPENFILENAMEW flags, (DWORD)-1 the default
    LONG defaultExtension; // string id
    FILECHECKPROC check;  // or null
    WORD folderSetting;   // receives the folder, 0 none
    WORD nameSetting;     // receives the file name, 0 none
    WORD pathSetting;     // receives the whole path, 0 none
    WORD checks;          // FILEDLG_*
    const struct _TEXTRULE* folderRule;
    const struct _TEXTRULE* nameRule;
} FILEDLGACTION;
