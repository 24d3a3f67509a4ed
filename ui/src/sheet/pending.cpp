// Entry points of the sheet framework that are still being written. Each
// fails cleanly: it sets ERROR_CALL_NOT_IMPLEMENTED and returns the failure
// value its callers handle. A block goes when its code lands.
#include "ui/favorites/fav_store.h"
#include "ui/fax/tempfiles.h"
#include "ui/printer/smon.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"

namespace {
void NotYet() { SetLastError(ERROR_CALL_NOT_IMPLEMENTED); }
} // namespace

// ---- L1 sheet (lane i52-sheet) ----
BOOL ss_Alloc(SETTINGSET*) { NotYet(); return FALSE; }
void ss_Free(SETTINGSET*) { NotYet(); }
BOOL ss_Copy(SETTINGSET*, const SETTINGSET*) { NotYet(); return FALSE; }
BOOL ss_IsValid(const SETTINGSET*) { NotYet(); return FALSE; }
LONG sheet_LoadCommonUI(HWND, PFNPROPSHEETUI, LPARAM, LRESULT*) { NotYet(); return -1; }
LONG sheet_PropSheetUI(WORD, PPROPSHEETUI_INFO, LPARAM, LPFNPSPCALLBACKW, void*) { NotYet(); return -1; }
UINT CALLBACK sheet_PageCallback(HWND, UINT, PROPSHEETPAGEW*) { NotYet(); return -1; }
SHEETCTX* sheet_Create(HANDLE, const DEVMODEW*, DWORD) { NotYet(); return nullptr; }
void sheet_Destroy(SHEETCTX*) { NotYet(); }
SHEETCTX* sheet_CreateContext(HWND, UISTATE*, const SETTINGSET*, const SETTINGSET*) { NotYet(); return nullptr; }
void sheet_DestroyContext(SHEETCTX**) { NotYet(); }
BOOL sheet_CommitSettings(SHEETCTX*) { NotYet(); return FALSE; }
BOOL sheet_RestoreSettings(SHEETCTX*, BOOL) { NotYet(); return FALSE; }
void sheet_FreeSettingSets(SHEETCTX*) { NotYet(); }
BOOL sheet_StoreDeviceResult(SHEETCTX*) { NotYet(); return FALSE; }
SHEETCTX* wnd_GetSheetContext(HWND) { NotYet(); return nullptr; }
UISTATE* wnd_GetUIState(HWND) { NotYet(); return nullptr; }
BOOL wnd_GetSettingPair(HWND, BYTE**, BYTE**) { NotYet(); return FALSE; }
BOOL wnd_GetInitialPair(HWND, BYTE**, BYTE**) { NotYet(); return FALSE; }
DDDSET* wnd_GetDddSet(HWND) { NotYet(); return nullptr; }
struct _FAVSTATE* wnd_GetFavorites(HWND) { NotYet(); return nullptr; }
HMODULE wnd_GetResourceModule(HWND) { NotYet(); return nullptr; }
BOOL uis_GetLocaleUnit(const UISTATE*, WORD*) { NotYet(); return FALSE; }
BOOL uis_SetUnit(UISTATE*, WORD) { NotYet(); return FALSE; }
LONG uis_GetCurrentPage(const UISTATE*) { NotYet(); return -1; }
BOOL uis_GetSavedChoice(const UISTATE*, WORD*) { NotYet(); return FALSE; }
BOOL uis_SetSavedChoice(UISTATE*, WORD) { NotYet(); return FALSE; }
BOOL uis_GetEditFocusFlag(const UISTATE*, DWORD*) { NotYet(); return FALSE; }
BOOL uis_SetEditFocusFlag(UISTATE*, DWORD) { NotYet(); return FALSE; }
HWND uis_GetTooltipWindow(const UISTATE*, int) { NotYet(); return nullptr; }
BOOL uis_GetTipText(const UISTATE*, LPWSTR, DWORD) { NotYet(); return FALSE; }
BOOL uis_SetTipText(UISTATE*, LPCWSTR) { NotYet(); return FALSE; }
BOOL uis_IsComponentAvailable(const UISTATE*) { NotYet(); return FALSE; }
struct _FAVSTATE* uis_GetFavorites(const UISTATE*) { NotYet(); return nullptr; }
BOOL uis_SetFavorites(UISTATE*, struct _FAVSTATE*) { NotYet(); return FALSE; }
BOOL uis_SetHelpFile(UISTATE*, LPCWSTR) { NotYet(); return FALSE; }
UILIST* uis_GetOptionCache(const UISTATE*) { NotYet(); return nullptr; }

// ---- L2 pages (lane i52-pages) ----
BOOL local_SetWndInfoList(WORD, const WNDINFO**, DWORD, BOOL, DWORD*) { NotYet(); return FALSE; }
const WNDINFO* sheet_SelectWndInfoVariant(const WNDINFO*, const UISTATE*, BOOL, const BYTE*, const BYTE*) { NotYet(); return nullptr; }
const WNDINFO** sheet_FlattenWndInfo(const WNDINFO* const*, DWORD, DWORD*) { NotYet(); return nullptr; }
const WNDINFO** sheet_CountPages(const BYTE*, const BYTE*, WORD, UISTATE*, DWORD*, DWORD, DWORD) { NotYet(); return nullptr; }
BOOL sheet_CollectPages(const BYTE*, const BYTE*, WORD, UISTATE*, const WNDINFO**, DWORD, DWORD) { NotYet(); return FALSE; }
PROPSHEETPAGEW* sheet_BuildPropSheetPages(const WNDINFO* const*, UISTATE*, DWORD, DWORD*) { NotYet(); return nullptr; }
PAGETABLE* sheet_CreatePageTable(const WNDINFO* const*, DWORD) { NotYet(); return nullptr; }
void sheet_FreePageTable(PAGETABLE**) { NotYet(); }
BOOL sheet_BuildPageSlots(PAGETABLE*, const WNDINFO* const*, DWORD) { NotYet(); return FALSE; }
PAGECTLS* page_GetControlSet(HWND, LONG) { NotYet(); return nullptr; }
const struct _CTRLINFO* page_GetControls(HWND, LONG) { NotYet(); return nullptr; }
LONG page_GetControlCount(HWND, LONG) { NotYet(); return -1; }

// ---- L4 helpers (lane i52-helpers) ----
LONG ui_DetectPreferencesHost(HWND, LPCWSTR, DWORD) { NotYet(); return -1; }
BOOL ui_ComposeValueText(HMODULE, LPWSTR, DWORD, LPCWSTR, LONG, LONG, LPCWSTR) { NotYet(); return FALSE; }
void ui_NotifyChanged(HWND) { NotYet(); }
int ui_MessageBoxRes(HWND, LONG, LPCWSTR, UINT, LONG, LPCWSTR) { NotYet(); return -1; }
int ui_ScaleForDpi(HDC, int, BOOL) { NotYet(); return -1; }
BOOL dm_DeriveItem273(DDDSET*, BYTE*, BYTE*) { NotYet(); return FALSE; }
BOOL dm_SyncSourceFromDriver(DDDSET*, BYTE*, BYTE*) { NotYet(); return FALSE; }
BOOL dm_SetScaleBit(DDDSET*, BYTE*) { NotYet(); return FALSE; }
BOOL dm_SetCustomSizeBits(DDDSET*, BYTE*) { NotYet(); return FALSE; }
BOOL fav_SettingsEqual(DDDSET*, const BYTE*, const BYTE*, const BYTE*) { NotYet(); return FALSE; }
BOOL fav_IsLayoutItem(WORD) { NotYet(); return FALSE; }

// ---- L5 stores (lane i52-stores) ----
FAVSTATE* fav_CreateState() { NotYet(); return nullptr; }
void fav_FreeState(FAVSTATE**) { NotYet(); }
void fav_SaveLastUsed(UISTATE*, const BYTE*, const BYTE*, DWORD) { NotYet(); }
void fax_CleanTempFiles(DDDSET*, LPCWSTR, LPCWSTR) { NotYet(); }
void fax_TrackTempFile(DDDSET*, HWND, LPCWSTR) { NotYet(); }
BOOL smon_BuildRegInfo(HANDLE, DDDSET*, const BYTE*, const BYTE*, SMONREGINFO**) { NotYet(); return FALSE; }
void smon_AddReference(SMONREGINFO*, LONG) { NotYet(); }
BOOL smon_WriteRegInfo(HANDLE, DDDSET*, const SMONREGINFO*) { NotYet(); return FALSE; }
void smon_FreeRegInfo(SMONREGINFO*) { NotYet(); }
void smon_DecrementRefCount(HANDLE, DDDSET*) { NotYet(); }
LONG smon_Launch(HANDLE, HWND, BOOL) { NotYet(); return -1; }
