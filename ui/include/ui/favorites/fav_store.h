// Favourites: named, stored sets of document settings, one registry key
// ("slot") each below the printer's per-user key, and the favourites' state
// a sheet keeps. Slot 2 receives the last-used settings when an applied
// document sheet closes.
//
// Below the per-user key (common/printer/usr.h):
//   Favorite                      UserIndex      REG_BINARY  u16 slot numbers in
//                                                            display order, ended
//                                                            by 0 or the capacity
//                                 DriverVersion  REG_BINARY  u16 setting 258
//                                 SelPosition    REG_BINARY  u8
//   Favorite\UserSel%02d          DEVMODE        REG_BINARY  the DRVDEVMODEEX, its
//                                                            box password as zeros
//                                 DEVMODESecret  REG_BINARY  that password, protected
//                                                            for the user (none when
//                                                            empty; a slot of before
//                                                            holds it in the clear)
//                                 Name, Comment  REG_SZ      with their end
//                                 Flag           REG_DWORD   0 preset, 1 user
//   Favorite\UserSel%02d\PaperMargin
//                                 "%u" paper     REG_BINARY  16 bytes: four i32
//                                                            margins, stored order
//                                 Num            REG_DWORD   number of papers
#pragma once

#include "common/ddd/ddd.h"
#include "ui/lists/list.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

#define FAV_SUBKEY           u"Favorite"
#define FAV_SECRET_VALUE     u"DEVMODESecret"
#define FAV_NAME_CHARS       33  // a name: 32 characters and the end
#define FAV_COMMENT_CHARS    256 // a comment: 255 characters and the end
#define FAV_ENTRY_NAME_CHARS 34
#define FAV_DELETED_MAX      24
#define FAV_SLOT_LAST_USED   2
#define FAV_MARGIN_BYTES     16
#define FAV_FLAG_PRESET      0
#define FAV_FLAG_USER        1
#define FAV_FUNCID_PRESETS   36888 // options 1..n-1: the presets
#define FAV_EXTRA_CAPACITY   23    // the list's capacity: the presets' options + 23

// One favourite of the list.
typedef struct _FAVENTRY {
    WCHAR name[FAV_ENTRY_NAME_CHARS];
    LPWSTR comment; // owned
    DWORD flag;     // FAV_FLAG_*
    WORD slot;
    WORD presetOption; // the option of setting 36888 whose icon shows
} FAVENTRY;

// One per sheet (the UI state's `favorites`).
typedef struct _FAVSTATE {
    BYTE* referenceDevmode; // exists while the manager is open
    UILIST* list;           // FAVENTRY* in display order (key: slot)
    WCHAR name[FAV_NAME_CHARS];
    WCHAR comment[FAV_COMMENT_CHARS];
    DWORD managerPosition;
    DWORD modified;
    HWND tooltip;
    WORD capacity;
    DWORD suppress, cancelled, dropped;
    WORD deleted[FAV_DELETED_MAX];
    WORD deletedCount;
} FAVSTATE;

// A zeroed state with an empty list; null when out of memory.
FAVSTATE* fav_CreateState(void);
// Frees the entries (and their comments), the list, the reference devmode
// and the state, and clears *state.
void fav_FreeState(FAVSTATE** state);
// When the document sheet is destroyed: with `applied`, the working devmode
// (its paper matched to the spooler's forms) becomes slot 2's DEVMODE and
// slot 2's margins follow setting 387 (saved, or deleted) -- unless slot 2
// is a listed user favourite, which is never overwritten. Then frees the
// UI state's favourites.
void fav_SaveLastUsed(UISTATE* ui, const BYTE* devmode, const BYTE* devData, DWORD applied);

// ---- The store (results: 1 done, 0 failed unless stated) --------------------------

// HKEY_CURRENT_USER\<per-user key>\<subkey>, created when missing.
int usr_OpenKey(HANDLE printer, DDDSET* set, LPCWSTR subkey, HKEY* key);
// Deletes that key with everything below it.
int usr_DeleteKey(HANDLE printer, DDDSET* set, LPCWSTR subkey);
// Deletes the user's stored settings record ("UserSettingInfo" of the
// per-user key) and the protected passwords kept beside it; 1 also when
// there were none.
int usr_DeleteSettingInfo(HANDLE printer, DDDSET* set);
// Writes the given values of the slot in the order DEVMODE, Name, Comment,
// Flag; stops at the first failure.
int fav_WriteSlot(HANDLE printer, DDDSET* set, WORD slot, const BYTE* devmode, LPCWSTR name,
                  LPCWSTR comment, const DWORD* flag);
// The slot's Flag; 0 when it cannot be read.
int fav_ReadFlag(HANDLE printer, DDDSET* set, WORD slot, DWORD* flag);
// "UserIndex" into a buffer of `capacity` words (the rest zero-filled); 0
// when missing.
int fav_ReadIndex(HANDLE printer, DDDSET* set, WORD* index, WORD capacity);
// Writes `capacity` words; a missing buffer is no failure.
int fav_WriteIndex(HANDLE printer, DDDSET* set, const WORD* index, WORD capacity);
// The smallest number 1..capacity not in the list (read up to its first 0);
// -1 when none.
int fav_FindFreeSlot(const WORD* index, WORD capacity);
// The slot's PaperMargin key: opened (created when missing) / deleted.
int fav_OpenMarginKey(HANDLE printer, DDDSET* set, WORD slot, HKEY* key);
int fav_DeleteMarginKey(HANDLE printer, DDDSET* set, WORD slot);
int fav_WriteMarginCount(HANDLE printer, DDDSET* set, WORD slot, DWORD count);
// "Num"; 0 when missing.
int fav_ReadMarginCount(HANDLE printer, DDDSET* set, WORD slot, DWORD* count);
// Rewrites the slot's PaperMargin key: every paper of the driver data whose
// margins (per-user or the printer's, by the flag; for the orientation)
// differ from the defaults, and "Num".
int fav_SaveMargins(HANDLE printer, DDDSET* set, DWORD userKey, WORD slot, WORD orientation);

// ---- Slots, presets and margins (results: 1 done, 0 failed unless stated) ---

// Reads the given values of a slot: the DEVMODE converted to the current
// layout into `devmode` (DRVDEVMODEEX_SIZE bytes; a favourite of another
// model fails unless it is a preset, whose presets are then reinstalled),
// Name (FAV_NAME_CHARS), Comment (FAV_COMMENT_CHARS), Flag.
int fav_ReadSlot(HANDLE printer, DDDSET* set, WORD slot, const BYTE* workingDevmode,
                 const BYTE* devData, BYTE* devmode, LPWSTR name, LPWSTR comment, DWORD* flag,
                 WORD capacity);
// The slot of the first listed favourite with that Name (exact) and Flag;
// -1 when none.
int fav_FindSlotByName(HANDLE printer, DDDSET* set, const BYTE* workingDevmode,
                       const WORD* index, WORD capacity, LPCWSTR name, DWORD flag);
// Installs or refreshes the data file's presets into slots 1..m-1 of the
// index.
int fav_InstallPresets(HANDLE printer, DDDSET* set, LPCWSTR name, WORD* index, WORD capacity);
// One margin value of the slot (four tenths of a millimetre in the order
// left, top, right, bottom of the orientation), stored in the store's order.
int fav_WriteMargin(HANDLE printer, DDDSET* set, WORD slot, WORD orientation, LPCWSTR valueName,
                    const LONG margins[4]);
// One stored value by index (its name into `name`, 257 characters) or by
// name, converted for the orientation. FALSE on any error.
BOOL fav_EnumMargin(HKEY key, DWORD index, LPWSTR name, WORD orientation, LONG margins[4]);
BOOL fav_QueryMargin(HKEY key, LPCWSTR name, WORD orientation, LONG margins[4]);

// ---- The selector of the main page -------------------------------------------

struct _PAGECTX;
// First start of the combo box: index, versions, presets, list.
int fav_InitList(struct _PAGECTX* context);
// Installs the presets for the working devmode's device name and stores
// "DriverVersion".
int fav_RefreshPresets(struct _PAGECTX* context, WORD* index, WORD capacity);
// Drops presets that the driver data no longer has (after an upgrade).
int fav_UpgradeIndex(struct _PAGECTX* context, WORD* index, WORD capacity);
// The option (1..count-1) of setting 36888 with that name; 0 when none.
int fav_FindPresetOption(struct _PAGECTX* context, LPCWSTR name);
// Builds the state's list from the stored index.
int fav_BuildList(struct _PAGECTX* context);
// Refills the combo box and selects the current position; `cause` is the
// control whose change caused the refresh, `result` its action's result.
int fav_FillCombo(struct _PAGECTX* context, HWND combo, LONG cause, LONG result);
// Selects the favourite of slot 1.
int fav_SelectDefault(struct _PAGECTX* context, HWND combo);
// Applies the chosen favourite to the working settings.
int fav_ApplySelected(struct _PAGECTX* context, HWND combo);
// Owner-draws an item of the combo box.
void fav_DrawComboItem(struct _PAGECTX* context, const DRAWITEMSTRUCT* item);
// Record handlers of the main page: the combo box (1013), and the buttons
// that open the add dialog (1355: the selected favourite's name, empty for
// a preset, and comment handed over) and the manager (1356: over a
// reference devmode that exists while it is open, starting at the selected
// position, 0 when the settings were modified). Their extra data is the
// button's action.
LONG fav_ComboProc(struct _PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void* extra);
LONG fav_AddButtonProc(struct _PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra);
LONG fav_ManagerButtonProc(struct _PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra);

// ---- Add and manager dialogs, the favourites file, the summary tree ----------

// Writes the slot's favourite to a favourites file (through a temporary file
// in the target's folder, renamed over it when complete). 1 written.
int fav_ExportFile(HWND manager, DDDSET* set, WORD slot, LPCWSTR path);
// Reads a favourites file of this model into a devmode (DRVDEVMODEEX_SIZE),
// name (FAV_NAME_CHARS) and comment (FAV_COMMENT_CHARS) and stores it in a
// free slot: FAV_IMPORT_STORED; FAV_IMPORT_REFUSED when the file cannot be
// used (another model's, damaged, no free slot); FAV_IMPORT_NOT_STORED when
// the file was read (`name` holds its favourite's name) but the favourite
// could not be stored (a registry read or write failed), its slot left
// unlisted.
#define FAV_IMPORT_STORED     1
#define FAV_IMPORT_REFUSED    0
#define FAV_IMPORT_NOT_STORED (-1)
int fav_ImportFile(HWND manager, LPCWSTR path, BYTE* devmode, LPWSTR name, LPWSTR comment,
                   WORD* slot);
// Fills the tree control with the settings of the slot's favourite (or of
// `devmode` when given) that differ from the defaults. TRUE when filled.
BOOL fav_ShowSummary(struct _PAGECTX* context, HWND manager, DDDSET* set, const BYTE* devmode,
                     WORD slot, LONG treeId);
