// Push-button actions: OK and Cancel of a modal sub-dialog, the page
// defaults with their conflict loop, the modal sub-dialog itself, the
// preparation and acceptance of the open-file and save-file dialogs, and the
// state of a button.
//
// Decisions:
// - The defaults action takes a copy of the working settings before it
//   touches anything; the user's Cancel (and a failed page reset) copies it
//   back into the same buffers, so the settings are byte for byte what they
//   were and every pointer to them stays valid. On the other failures the
//   page keeps what was reset so far, but is still marked changed so that
//   its controls show what the settings now hold.
// - A confirmation is asked only when some setting is left to list.
// - An initial-folder template names one folder between two "%": SYSTEM,
//   ICM or DRIVER. Any other name, an empty one, a missing closing sign or
//   a result that does not fit the 261 characters of the dialog's folder
//   fails the preparation; text after the closing sign is not used.
// - The file-name limit of a file dialog counts ANSI bytes, as the folder
//   and path limits do: what is stored is read by ANSI consumers.
#include <cstring>
#include <iterator>

#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "ui/devmode/dm_validate.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/change.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr DWORD kPathChars = 261;
constexpr DWORD kDefaultFileFlags = 0x20805; // no network button, path must exist, hide read-only
constexpr DWORD kFileDialogSize = 88;       // OPENFILENAMEW with the Windows 2000 fields
constexpr WORD kUserDataSpecial = 36886;
constexpr WORD kFolderCutSetting = 1829; // holds a file: its folder is up to the last backslash
constexpr WORD kDeviceOptionFirst = 4097, kDeviceOptionLast = 4368;
// Each setting is reported at most twice before the validation gives up on
// it, so more passes than that mean it never settles.
constexpr DWORD kMostPasses = 2 * DM_REPEAT_ENTRIES + 2;
constexpr LONG kCaptionString = UI_SHEET_CAPTION;
constexpr LONG kLimitString = 448;
constexpr LONG kPathString = 4716;
constexpr LONG kFolderPage = 17;
constexpr DWORD kRuleFlags = 0x102;

// The page's records, as the dispatcher hands them to its slot handlers.
PAGECALL CallOf(PAGECTX* context, HWND window) {
    PAGECALL call = {context, nullptr, 0, pctx_GetPageClass(context)};
    if (PAGECTLS* set = page_GetControlSet(window, pctx_GetPageIndex(context))) {
        call.controls = set->controls;
        call.count = set->count;
    }
    return call;
}

DWORD ActionType(const CTRLINFO* record) {
    const auto* action = static_cast<const BUTTONACTION*>(record ? record->extra : nullptr);
    return action ? action->type : 0;
}

// The text of a setting into out (cut to room); FALSE when it is not a text.
BOOL ReadText(PAGECTX* context, WORD settingId, LPWSTR out, DWORD room) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(settingId, context->devmode, context->devData, &type, &size, &value) !=
            ITEM_OK ||
        type != ITEMTYPE_STRING || !value) {
        return FALSE;
    }
    lstrcpynW(out, reinterpret_cast<LPCWSTR>(value), int(room));
    return TRUE;
}

// ---- values compared across the defaults action ----

// A setting's value, a text copied so that a later write cannot change it.
struct Snapshot {
    WORD type = 0;
    ULONG_PTR number = 0;
    LPWSTR text = nullptr;

    Snapshot() = default;
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() { GlobalFree(text); }

    // FALSE when the setting cannot be read or a text cannot be copied.
    BOOL Read(WORD settingId, void* devmode, void* devData) {
        DWORD size = 0;
        ULONG_PTR value = 0;
        if (item_GetValue(settingId, devmode, devData, &type, &size, &value) != ITEM_OK) {
            return FALSE;
        }
        if (type != ITEMTYPE_STRING) {
            number = value;
            return TRUE;
        }
        const auto* from = reinterpret_cast<LPCWSTR>(value);
        const int length = from ? lstrlenW(from) : 0;
        text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
        if (!text) {
            return FALSE;
        }
        if (length) {
            std::memcpy(text, from, length * sizeof(WCHAR));
        }
        return TRUE;
    }
    const void* Bytes() const {
        return type == ITEMTYPE_STRING ? static_cast<const void*>(&text) : &number;
    }
};

// TRUE when both read and hold the same value.
BOOL SameValue(WORD settingId, void* devmodeA, void* devDataA, void* devmodeB, void* devDataB) {
    Snapshot a, b;
    return a.Read(settingId, devmodeA, devDataA) && b.Read(settingId, devmodeB, devDataB) &&
           a.type == b.type && item_CompareByType(a.type, a.Bytes(), b.Bytes()) == 0;
}

// A zero-terminated id list on the global heap that grows by one.
struct IdList {
    WORD* ids = nullptr;
    DWORD count = 0;

    ~IdList() { GlobalFree(ids); }
    BOOL Has(WORD id) const {
        for (DWORD i = 0; i < count; ++i) {
            if (ids[i] == id) {
                return TRUE;
            }
        }
        return FALSE;
    }
    BOOL Add(WORD id) {
        auto* grown = static_cast<WORD*>(GlobalAlloc(GPTR, (count + 2) * sizeof(WORD)));
        if (!grown) {
            return FALSE;
        }
        if (count) {
            std::memcpy(grown, ids, count * sizeof(WORD));
        }
        grown[count++] = id;
        GlobalFree(ids);
        ids = grown;
        return TRUE;
    }
    WORD* Take() {
        WORD* out = ids;
        ids = nullptr;
        count = 0;
        return out;
    }
};

// Resets a conflicting setting; records it when its value was not its
// default. FALSE on a failed read or write or out of memory.
BOOL ResetConflict(DDDSET* set, BYTE* devmode, BYTE* devData, WORD settingId, IdList* recorded) {
    Snapshot before;
    if (!before.Read(settingId, devmode, devData) ||
        ddd_SetItemDefault(set, devmode, devData, settingId) != TRUE) {
        return FALSE;
    }
    Snapshot after;
    if (!after.Read(settingId, devmode, devData)) {
        return FALSE;
    }
    const bool differs = before.type != after.type ||
                         item_CompareByType(after.type, before.Bytes(), after.Bytes()) != 0;
    return !differs || recorded->Has(settingId) || recorded->Add(settingId);
}

// The ids to confirm: the recorded ones, less those the page reset whose
// value is still the one the page reset gave them.
BOOL FilterRecorded(const IdList& recorded, const WORD* resetIds, const SETTINGSET& afterReset,
                    const SHEETCTX* sheet, IdList* out) {
    for (DWORD i = 0; i < recorded.count; ++i) {
        const WORD id = recorded.ids[i];
        bool byPage = false;
        for (const WORD* r = resetIds; r && *r; ++r) {
            byPage = byPage || *r == id;
        }
        if (byPage && SameValue(id, sheet->working.devmode, sheet->working.devData,
                                afterReset.devmode, afterReset.devData)) {
            continue;
        }
        if (!out->Add(id)) {
            return FALSE;
        }
    }
    return TRUE;
}

// The page's reset ids followed by the recorded ones, or null (no list)
// when the page reset nothing. FALSE out of memory.
BOOL ChangedList(const WORD* resetIds, DWORD resetCount, const IdList& recorded, WORD** list) {
    *list = nullptr;
    if (resetCount == 0) {
        return TRUE;
    }
    auto* ids = static_cast<WORD*>(
        GlobalAlloc(GPTR, (resetCount + recorded.count + 1) * sizeof(WORD)));
    if (!ids) {
        return FALSE;
    }
    std::memcpy(ids, resetIds, resetCount * sizeof(WORD));
    if (recorded.count) {
        std::memcpy(ids + resetCount, recorded.ids, recorded.count * sizeof(WORD));
    }
    *list = ids;
    return TRUE;
}

// ---- file dialogs ----

// The ANSI bytes of count characters (-1: up to the terminator, which is
// not counted); FALSE when a character has no ANSI form.
BOOL AnsiBytes(LPCWSTR text, int count, DWORD* bytes) {
    if (count == 0 || (count < 0 && !*text)) {
        *bytes = 0;
        return TRUE;
    }
    BOOL substituted = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, text, count, nullptr, 0, nullptr, &substituted);
    if (n <= 0 || substituted) {
        return FALSE;
    }
    *bytes = DWORD(count < 0 ? n - 1 : n);
    return TRUE;
}

BOOL LoadText(HMODULE module, LONG id, LPWSTR out, DWORD room) {
    return id != CTL_ID_NONE && LoadStringW(module, UINT(id), out, int(room)) > 0;
}

// Shows a message of the file dialog: 448 with the limits, 4716 with the
// path, any other id as it stands.
void ShowFileMessage(HWND owner, PAGECTX* context, const FILEDLGACTION* action, LONG id,
                     LPCWSTR path) {
    if (id == kLimitString || id == kPathString) {
        UIFMTARG args[5];
        int count;
        if (id == kPathString) {
            args[0] = reinterpret_cast<UIFMTARG>(path);
            count = 1;
        } else {
            const DWORD folder = action->folderLimit, name = action->nameLimit;
            const bool folderPage = pctx_GetPageIndex(context) == kFolderPage;
            args[0] = 1;
            args[1] = folder;
            args[2] = folderPage ? name : folder;
            args[3] = folderPage ? folder : folder / 2;
            args[4] = folderPage ? folder / 2 : name;
            count = 5;
        }
        LPWSTR text = nullptr;
        if (ui_LoadFormatEx(ui_GetResourceModule(), UINT(id), 2 * kPathChars + 1024, &text, args,
                            count) &&
            text) {
            ui_MessageBoxRes(owner, kCaptionString, nullptr, MB_OK | MB_ICONWARNING, UI_NO_STRING,
                             text);
        }
        GlobalFree(text);
        return;
    }
    ui_MessageBoxRes(owner, kCaptionString, nullptr, MB_OK | MB_ICONWARNING, id, nullptr);
}

// Writes a text setting, cut to limit characters. FALSE when the write fails.
BOOL WriteText(PAGECTX* context, WORD settingId, LPCWSTR text, DWORD limit) {
    if (!settingId) {
        return TRUE;
    }
    WCHAR buffer[2 * kPathChars + 1];
    const DWORD room = limit + 1 < DWORD(std::size(buffer)) ? limit + 1 : DWORD(std::size(buffer));
    lstrcpynW(buffer, text, int(room));
    LPCWSTR value = buffer;
    return item_SetValue(settingId, context->devmode, context->devData, ITEMTYPE_STRING,
                         DWORD((lstrlenW(buffer) + 1) * sizeof(WCHAR)), &value) == ITEM_OK;
}

BOOL Matches(LPCWSTR name, DWORD length, LPCWSTR word) {
    return DWORD(lstrlenW(word)) == length && std::memcmp(name, word, length * sizeof(WCHAR)) == 0;
}

} // namespace

// ---- OK and Cancel of a sub-dialog ----

LONG dlg_OkAction(PAGECTX* context, HWND dialog, const CTRLINFO* record) {
    SHEETCTX* sheet = dialog ? wnd_GetSheetContext(dialog) : nullptr;
    if (!context || !record || !sheet || !sheet->ui) {
        return 0;
    }
    PAGECALL call = CallOf(context, dialog);
    if (page_DispatchToControls(context, PM_FINALCHECK, 0, 0, call.controls, call.count, 0) !=
        0) {
        // A control objects: the dialog stays, showing what changed meanwhile.
        page_RefreshControls(context, call.controls, call.count, context->changedIds);
        context->changed = 0;
        pctx_SetChangedIds(context, nullptr);
        return 1;
    }
    page_DoKillActive(dialog, context->pageIndex, &call);
    page_DoApply(dialog, 0, context->pageIndex, &call);
    EndDialog(dialog, INT_PTR(ActionType(record)));
    return 1;
}

LONG dlg_CancelAction(PAGECTX* context, HWND dialog, const CTRLINFO* record) {
    SHEETCTX* sheet = dialog ? wnd_GetSheetContext(dialog) : nullptr;
    if (!context || !record || !sheet || !sheet->ui) {
        return 0;
    }
    PAGECALL call = CallOf(context, dialog);
    page_DispatchToControls(context, PM_RESHOW, 0, 0, call.controls, call.count, 0);
    page_DoKillActive(dialog, context->pageIndex, &call);
    page_DoReset(dialog, context->pageIndex, &call);
    EndDialog(dialog, IDCANCEL);
    return 1;
}

// ---- page defaults ----

LONG ctl_DefaultsAction(PAGECTX* context, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    SHEETCTX* sheet = page ? wnd_GetSheetContext(page) : nullptr;
    if (!record || !sheet || !sheet->ui || !ss_IsValid(&sheet->working)) {
        return 0;
    }
    UISTATE* ui = sheet->ui;
    DDDSET* set = context->ddd ? context->ddd : ui->ddd;
    BYTE* devmode = sheet->working.devmode;
    BYTE* devData = sheet->working.devData;
    PAGECALL call = CallOf(context, page);
    context->actionResult = 0;

    SETTINGSET before = {}, afterReset = {};
    if (!ss_Copy(&before, &sheet->working)) {
        return 0;
    }
    WORD* resetIds = nullptr;
    DWORD resetCount = 0;
    if (!page_ResetToDefaults(context, call.controls, call.count, &resetIds, &resetCount)) {
        ss_Copy(&sheet->working, &before);
        pctx_SetChangeInfo(context, 1, nullptr, record);
        GlobalFree(resetIds);
        ss_Free(&before);
        return 0;
    }
    if (!resetIds) {
        resetCount = 0;
    }

    LONG done = 0;
    IdList recorded;
    DMREPEAT* table = nullptr;
    if (ss_Copy(&afterReset, &sheet->working) && (table = dm_AllocRepeatTable()) != nullptr) {
        // Each pass reports one conflicting setting; resetting it may bring
        // up the next. A setting that keeps coming back ends in -1 (the
        // validation has told the user).
        WORD lastConflict = 0;
        int pass = -1;
        bool ok = true;
        for (DWORD round = 0;; ++round) {
            if (round == kMostPasses) {
                ok = false;
                break;
            }
            LPWSTR text = nullptr;
            pass = dm_ValidateDefaults(ui_GetResourceModule(), ui, set, devmode, devData, &text,
                                       page, table, &lastConflict);
            GlobalFree(text);
            if (pass != 2) {
                break;
            }
            if (lastConflict >= kDeviceOptionFirst && lastConflict <= kDeviceOptionLast) {
                continue;
            }
            if (!ResetConflict(set, devmode, devData, lastConflict, &recorded)) {
                ok = false;
                break;
            }
        }
        if (ok && pass == 1 && dm_CheckFinisherRule(set, devmode, devData)) {
            done = 1;
        }
    }
    GlobalFree(table);

    if (done && recorded.count) {
        IdList shown;
        done = 0;
        if (FilterRecorded(recorded, resetIds, afterReset, sheet, &shown)) {
            const CHECKCTX check = {set, devmode, devData, ui->printer, ui_GetResourceModule(), ui};
            const WORD answer =
                shown.count ? cnf_ConfirmChanges(page, &check, shown.ids, 0) : WORD(0);
            if (answer == CNF_DECLINED) {
                ss_Copy(&sheet->working, &before);
                pctx_SetChangeInfo(context, 1, nullptr, record);
                context->actionResult = 2;
                GlobalFree(resetIds);
                ss_Free(&before);
                ss_Free(&afterReset);
                return 1;
            }
            done = answer == 0;
        }
    }
    WORD* changed = nullptr;
    if (done && ChangedList(resetIds, resetCount, recorded, &changed)) {
        context->actionResult = 1;
        pctx_SetChangeInfo(context, 1, changed, record);
    } else {
        // What was reset stays; the controls show it.
        done = 0;
        pctx_SetChangeInfo(context, 1, nullptr, record);
    }
    GlobalFree(resetIds);
    ss_Free(&before);
    ss_Free(&afterReset);
    return done;
}

// ---- the modal sub-dialog ----

LONG ctl_OpenModalDialog(const SUBDLGACTION* action, HWND owner, SHEETCTX* sub) {
    const PAGEDESC* desc = action ? action->pages : nullptr;
    HMODULE module = ui_GetResourceModule();
    if (!module || !desc || !desc->proc ||
        !FindResourceW(module, MAKEINTRESOURCEW(desc->templateId), RT_DIALOG)) {
        return -1;
    }
    return LONG(DialogBoxParamW(module, MAKEINTRESOURCEW(desc->templateId), owner, desc->proc,
                                reinterpret_cast<LPARAM>(sub)));
}

// ---- file dialogs ----

BOOL ctl_ExpandFolderTemplate(LPCWSTR text, LPWSTR out, DWORD room) {
    if (!text || !out || !room) {
        return FALSE;
    }
    out[0] = 0;
    LPCWSTR open = text;
    while (*open && *open != u'%') {
        ++open;
    }
    if (!*open) {
        if (DWORD(lstrlenW(text)) >= room) {
            return FALSE;
        }
        lstrcpynW(out, text, int(room));
        return TRUE;
    }
    LPCWSTR name = open + 1;
    LPCWSTR close = name;
    while (*close && *close != u'%') {
        ++close;
    }
    const DWORD length = DWORD(close - name);
    if (!*close || length == 0) {
        return FALSE;
    }
    LPCWSTR tail;
    if (Matches(name, length, u"SYSTEM")) {
        tail = u"";
    } else if (Matches(name, length, u"ICM")) {
        tail = u"\\Spool\\Drivers\\Color";
    } else if (Matches(name, length, u"DRIVER")) {
        tail = u"\\Spool\\Drivers\\w32x86\\3";
    } else {
        return FALSE;
    }
    WCHAR system[MAX_PATH];
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    const DWORD prefix = DWORD(open - text);
    if (systemLength == 0 || systemLength >= MAX_PATH ||
        prefix + systemLength + DWORD(lstrlenW(tail)) >= room) {
        return FALSE;
    }
    std::memcpy(out, text, prefix * sizeof(WCHAR));
    out[prefix] = 0;
    lstrcatW(out, system);
    lstrcatW(out, tail);
    return TRUE;
}

LONG ctl_PrepareFileDialog(const FILEDLGACTION* action, FILEDLGWORK* work, HWND owner,
                           PAGECTX* context) {
    if (!action || !work || !context || !context->devmode || !context->devData) {
        return 0;
    }
    std::memset(work, 0, sizeof(*work));
    HMODULE module = ui_GetResourceModule();

    // The folder the setting names, kept when it can be entered.
    if (action->folderSetting && ReadText(context, action->folderSetting, work->folder, kPathChars)) {
        if (action->folderSetting == kFolderCutSetting) {
            LPWSTR cut = nullptr;
            for (LPWSTR p = work->folder; *p; ++p) {
                if (*p == u'\\') {
                    cut = p;
                }
            }
            if (cut) {
                *cut = 0;
            }
        }
        if (action->specialId == kUserDataSpecial &&
            !os_GetUserDataFolder(2, work->folder, int(kPathChars))) {
            work->folder[0] = 0;
        }
    }
    if (work->folder[0]) {
        WCHAR current[MAX_PATH];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
        const BOOL entered = SetCurrentDirectoryW(work->folder);
        if (n && n < MAX_PATH) {
            SetCurrentDirectoryW(current);
        }
        if (!entered) {
            work->folder[0] = 0;
        }
    }
    // Else the template.
    if (!work->folder[0]) {
        WCHAR pattern[kPathChars] = {};
        bool have = false;
        if (action->folderTemplate == CTL_ID_NONE) {
            if (action->specialId) {
                ULONG_PTR slot = 0;
                BYTE type = 0;
                if (ddd_GetDefaultValue(context->ddd, WORD(action->specialId), &slot, &type) &&
                    type == ITEMTYPE_STRING && slot) {
                    lstrcpynW(pattern, reinterpret_cast<LPCWSTR>(slot), int(kPathChars));
                    have = true;
                }
                ddd_FreeDefaultValue(&slot, type);
                if (!have) {
                    return 0;
                }
            }
        } else if (action->specialId == kUserDataSpecial) {
            if (!os_GetUserDataFolder(2, pattern, int(kPathChars))) {
                return 0;
            }
            have = true;
        } else {
            if (!LoadText(module, action->folderTemplate, pattern, kPathChars)) {
                return 0;
            }
            have = true;
        }
        if (have && !ctl_ExpandFolderTemplate(pattern, work->expanded, kPathChars)) {
            return 0;
        }
    }

    if (action->fileSetting) {
        ReadText(context, WORD(action->fileSetting), work->file, kPathChars);
    }
    LoadText(module, action->title, work->title, DWORD(std::size(work->title)));
    LoadText(module, action->defaultExtension, work->extension,
             DWORD(std::size(work->extension)));
    // Name and pattern, each terminated, then an empty string.
    if (LoadText(module, action->filterName, work->filter, kPathChars)) {
        LoadText(module, action->filterPattern, work->filter + lstrlenW(work->filter) + 1,
                 kPathChars);
    }

    OPENFILENAMEW& dialog = work->dialog;
    dialog.lStructSize = kFileDialogSize;
    dialog.hwndOwner = owner;
    dialog.hInstance = module;
    dialog.lpstrFilter = work->filter[0] ? work->filter : nullptr;
    dialog.nFilterIndex = action->filterIndex;
    dialog.lpstrFile = work->file;
    dialog.nMaxFile = kPathChars;
    dialog.lpstrInitialDir = work->folder[0]     ? work->folder
                             : work->expanded[0] ? work->expanded
                                                 : nullptr;
    dialog.lpstrTitle = work->title[0] ? work->title : nullptr;
    dialog.Flags = action->flags == DWORD(-1) ? kDefaultFileFlags : action->flags;
    dialog.lpstrDefExt = work->extension[0] ? work->extension : nullptr;
    return 1;
}

LONG ctl_AcceptFileDialog(HWND owner, PAGECTX* context, const FILEDLGACTION* action,
                          FILEDLGWORK* work) {
    if (!context || !action || !work || !context->devmode || !context->devData) {
        return -1;
    }
    LPWSTR path = work->file;
    path[kPathChars - 1] = 0;
    const WORD nameAt = work->dialog.nFileOffset;
    const WORD extensionAt = work->dialog.nFileExtension;
    const DWORD length = DWORD(lstrlenW(path));
    if (nameAt > length || extensionAt > length) {
        return -1;
    }
    if ((action->checks & FILEDLG_DROP_EXTENSION) && extensionAt > nameAt) {
        path[extensionAt - 1] = 0;
    }
    LPCWSTR name = path + nameAt;
    WCHAR folder[kPathChars];
    lstrcpynW(folder, path, int(nameAt) + 1);

    // Limits in ANSI bytes; a name without an ANSI form is refused.
    DWORD bytes = 0;
    bool broken = false;
    if (action->checks & FILEDLG_LIMIT_NAME) {
        broken = !AnsiBytes(name, -1, &bytes) || bytes > action->nameLimit;
    }
    if (!broken && (action->checks & FILEDLG_LIMIT_FOLDER)) {
        broken = !AnsiBytes(folder, -1, &bytes) || bytes > action->folderLimit;
    }
    if (!broken && (action->checks & FILEDLG_LIMIT_PATH)) {
        broken = !AnsiBytes(path, -1, &bytes) || bytes > action->pathLimit;
    }
    if (broken) {
        ShowFileMessage(owner, context, action, action->limitMessage, path);
        return 1;
    }
    const struct {
        WORD flag;
        const TEXTRULE* rule;
        LPCWSTR text;
    } rules[] = {{FILEDLG_TEST_NAME, action->nameRule, name},
                 {FILEDLG_TEST_FOLDER, action->folderRule, folder}};
    for (const auto& r : rules) {
        if ((action->checks & r.flag) && r.rule && !ui_ValidateText(r.text, r.rule, kRuleFlags, 0)) {
            ShowFileMessage(owner, context, action, r.rule->messageId, path);
            return 1;
        }
    }
    if (action->check) {
        LONG message = action->checkMessage;
        if (!action->check(path, context, nameAt, extensionAt, &message)) {
            if (message) {
                ShowFileMessage(owner, context, action, message, path);
            }
            return 1;
        }
    }

    WCHAR folderAndName[2 * kPathChars];
    lstrcpynW(folderAndName, folder, int(kPathChars));
    lstrcatW(folderAndName, name);
    if (!WriteText(context, action->nameSetting, name, action->nameLimit) ||
        !WriteText(context, action->folderSetting, folderAndName, action->folderLimit) ||
        !WriteText(context, action->pathSetting, path, action->pathLimit)) {
        return -1;
    }
    return 0;
}

// ---- button state ----

void ctl_ButtonState(PAGECTX* context, UINT message, UINT code, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    SHEETCTX* sheet = page ? wnd_GetSheetContext(page) : nullptr;
    if (!record || !sheet || !sheet->ui) {
        return;
    }
    if (!(message == WM_NOTIFY && code == UINT(PSN_SETACTIVE)) && message != PM_REFRESH) {
        return;
    }
    const WORD settingId = ctl_GetCurItemId(page, record);
    if (!settingId) {
        return;
    }
    CSTSTATE* state = cst_CreateState();
    if (!state) {
        return;
    }
    if (cst_Evaluate(0, sheet->ui->printer, context->ddd ? context->ddd : sheet->ui->ddd,
                     context->devmode, context->devData, nullptr, settingId, 0, nullptr, state,
                     nullptr, 1) == CST_OK) {
        WORD kind = state->kind;
        if (!pctx_CanModify(context) && kind != CTL_STATE_NORMAL && kind != CTL_STATE_HIDDEN) {
            kind = CTL_STATE_DISABLED;
        }
        ctl_ApplyState(GetDlgItem(page, record->id), kind);
    }
    cst_FreeState(state);
}
