// What closing a sheet stores.
//
// The document sheet sends its extended settings (the devmode's extension,
// the marking settings and the fax list) where the host that opened it
// will look for them: an application's job settings file, the per-user key
// for the shell's Printing Preferences, the printer data for the shell's
// other dialogs. A job settings file is written only under a name of our
// own making: a path in setting 374 that is not one of the driver's
// temporary names ("QKF<hex>.tmp" in the temporary folder or its
// fallbacks) is replaced by a new one, so a devmode cannot make the sheet
// overwrite another file; the old fixed names in the drive's root are never
// used. When no temporary name can be made, or the new name does not fit
// setting 374, nothing is saved and the result is a failure rather than an
// OK whose settings the job would never find.
//
// The device sheet stores the per-user record, PrinterData and the
// directory-service values, unless the printer's stored device data has a
// later layout than the sheet's (a newer driver wrote it): then it stores
// nothing, so the newer data is not overwritten by an older layout.
//
// A save is whole or nothing. Its writes (the user's settings record and
// the secret beside it, the extended settings, the device data) go to
// several stores one after the other, and a job reads them together: a
// record whose user id was kept but not its password, or a job type kept
// in the devmode without the user id the record lost, would print wrongly
// or not at all. So every store a save writes is kept before it starts
// (save_undo.h) and put back when a write fails; the save then answers
// failure, which the caller hands on as a cancelled sheet (the host keeps
// its devmode of before), and tells the user in one box which settings were
// not stored. An application's job settings file is written last, by a
// rename of a complete file, so nothing has to be put back after it.
#include <cstring>

#include "common/io/file.h"
#include "common/io/prn.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/usr.h"
#include "common/services/str.h"
#include "save_undo.h"
#include "ui/fax/tempfiles.h"
#include "ui/printer/printer.h"
#include "ui/settings/xset.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/uihelp.h"

namespace {

constexpr WORD kTransferFile = 374;
constexpr WORD kTransferToUser = 439;
constexpr WORD kLayoutVersion = 8203;
constexpr int kTransferKindFile = 2; // xset_MakeTempFileName's kind for a job settings file
// The box of a save that failed: what was not stored (one of the names
// below), and that the settings are as they were.
constexpr UINT kNotStored = 4722;
constexpr UINT kPrinterSettings = 4724, kPreferences = 4725, kDocumentSettings = 4729,
               kPrinterDefaults = 4734;
constexpr DWORD kNameChars = 128;

// Where the extended settings of a host answer go.
struct Destination {
    int target;  // XSET_TARGET_*
    BYTE toUser; // setting 439
    int userMode; // usr_Save's mode
    DWORD access;
    UINT what; // the settings' name in the box of a failed save
};

bool DestinationOf(LONG host, Destination* d) {
    switch (host) {
    case 1:
        *d = {XSET_TARGET_FILE, 1, USR_SAVE_KEEP_B, 0, kDocumentSettings};
        return true;
    case 2:
    case 3:
    case 4:
        *d = {XSET_TARGET_USER, 1, USR_SAVE_KEEP_B, 0, kPreferences};
        return true;
    case 0:
        *d = {XSET_TARGET_PRINTER, 0, USR_SAVE_PRNDATA, PRINTER_ALL_ACCESS, kPrinterDefaults};
        return true;
    default:
        return false;
    }
}

// Tells the user that the settings named by string `what` were not stored,
// in a box captioned with the sheet's own name (the context knows its sheet
// even before a page has named it).
void TellNotStored(const SHEETCTX* context, UINT what) {
    WCHAR name[kNameChars] = {};
    LoadStringW(ui_GetResourceModule(), what, name, int(kNameChars));
    const UIFMTARG args[] = {reinterpret_cast<UIFMTARG>(name)};
    LPWSTR text = nullptr;
    if (ui_LoadFormat(kNotStored, &text, args, 1) && text) {
        const LONG caption = context->ui ? ui_SheetKindCaptionId(context->ui->kind)
                                         : ui_SheetCaptionId(context->owner);
        ui_MessageBoxRes(context->owner, caption, nullptr, MB_OK | MB_ICONWARNING, UI_NO_STRING,
                         text);
    }
    GlobalFree(text);
}

// A save that failed: the user is told, and the sheet counts as not applied
// (its settings are not the last used ones).
BOOL Failed(SHEETCTX* context, UINT what) {
    TellNotStored(context, what);
    context->ui->applied = 0;
    return FALSE;
}

// The user's settings record from the working device data, saved in
// `mode`.
bool SaveUserRecord(HANDLE printer, DDDSET* set, BYTE* devData, int mode) {
    USERSETTINGINFO record{};
    const bool saved = usr_FromDeviceData(printer, set, devData, &record) &&
                       usr_Save(printer, set, &record, mode);
    usr_Wipe(&record, sizeof record);
    return saved;
}

// The job settings file's name into path: the one setting 374 holds when
// it is one of our temporary names and the file is still there, else a new
// one stored in setting 374 (the clean-up of old temporary files may have
// taken the named one: its name could come back to another job); *made
// tells a new (empty) file from the named one.
bool NameTransferFile(SETTINGSET* set, LPWSTR path, bool* made) {
    path[0] = 0;
    *made = false;
    if (auto* named = reinterpret_cast<LPCWSTR>(
            item_GetTyped(set->devmode, set->devData, kTransferFile, ITEMTYPE_STRING))) {
        str_CopyN(path, named, MAX_PATH);
    }
    if (path[0] && tmp_IsTempName(path, XSET_TEMP_PREFIX) &&
        GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    if (!xset_MakeTempFileName(path, kTransferKindFile)) {
        return false;
    }
    const DWORD bytes = DWORD((lstrlenW(path) + 1) * sizeof(WCHAR));
    item_SetTyped(set->devmode, set->devData, kTransferFile, ITEMTYPE_STRING, bytes,
                  reinterpret_cast<ULONG_PTR>(path));
    auto* stored = reinterpret_cast<LPCWSTR>(
        item_GetTyped(set->devmode, set->devData, kTransferFile, ITEMTYPE_STRING));
    if (!stored || lstrcmpW(stored, path) != 0) {
        // The name is longer than the setting holds: the job could not find it.
        DeleteFileW(path);
        WCHAR empty[1] = {};
        item_SetTyped(set->devmode, set->devData, kTransferFile, ITEMTYPE_STRING, sizeof empty,
                      reinterpret_cast<ULONG_PTR>(empty));
        return false;
    }
    *made = true;
    return true;
}

// The layout version at the head of stored device data, 0 when none is
// stored or it is too short to hold one.
WORD StoredLayout(HANDLE printer) {
    DWORD size = 0;
    if (!prn_GetChunkedData(printer, PRNDATA_PRINTERDATA, nullptr, &size) || size < 2) {
        return 0;
    }
    auto* bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    WORD layout = 0;
    if (bytes && prn_GetChunkedData(printer, PRNDATA_PRINTERDATA, bytes, &size) && size >= 2) {
        layout = WORD(bytes[0] | bytes[1] << 8);
    }
    GlobalFree(bytes);
    return layout;
}

} // namespace

BOOL sheet_StoreDocumentResult(SHEETCTX* context, PDOCUMENTPROPERTYHEADER header, LONG host) {
    if (!context || !context->ui || !header || !header->pdmOut ||
        !ss_IsValid(&context->working)) {
        return FALSE;
    }
    UISTATE* ui = context->ui;
    SETTINGSET* set = &context->working;
    std::memcpy(header->pdmOut, set->devmode, DRVDEVMODE_SIZE);
    Destination to{};
    if (!DestinationOf(host, &to)) {
        return FALSE;
    }
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(ui->printer, 2));
    if (!info) {
        return Failed(context, to.what);
    }
    item_SetByType(set->devmode, set->devData, kTransferToUser, ITEMTYPE_BYTE, to.toUser);
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, to.access};
    HANDLE printer = nullptr;
    const BOOL opened = OpenPrinterW(info->pPrinterName, &printer, &defaults);
    GlobalFree(info);
    if (!opened) {
        return Failed(context, to.what);
    }
    // What the save may overwrite: the user's values, and the shared blocks
    // in printer data for the shell's printer dialogs.
    SAVEUNDO* undo = sheet_UndoBegin(printer, ui->ddd);
    bool ok = undo != nullptr;
    if (ok && to.target == XSET_TARGET_PRINTER) {
        ok = sheet_UndoKeepBlob(undo, printer, u"N_Dev", u"N_DevSize") &&
             sheet_UndoKeepBlob(undo, printer, u"OLQInfo", u"OLQInfoSize") &&
             sheet_UndoKeepBlob(undo, printer, USR_VALUE_NAME, USR_VALUE_NAME u"Size");
    }
    WCHAR path[MAX_PATH] = {};
    bool madeFile = false;
    ok = ok && (to.target != XSET_TARGET_FILE || NameTransferFile(set, path, &madeFile));
    // The record first: for a job settings file it is the one store that
    // would have to be put back, the file being replaced whole at its end.
    ok = ok && SaveUserRecord(printer, ui->ddd, set->devData, to.userMode);
    ok = ok && xset_SaveWithFaxList(printer, ui->ddd, to.target == XSET_TARGET_FILE ? path : nullptr,
                                    to.target, ui->fax, set->devmode + DRVDEVMODE_SIZE, set->extra,
                                    set->extraSize) != 0;
    if (ok && to.target == XSET_TARGET_FILE) {
        fax_TrackTempFile(ui->ddd, context->owner, path);
    }
    if (!ok) {
        if (undo) {
            sheet_UndoRestore(undo);
        }
        if (madeFile) {
            DeleteFileW(path);
        }
    }
    sheet_UndoEnd(undo);
    ClosePrinter(printer);
    std::memcpy(header->pdmOut, set->devmode, DRVDEVMODE_SIZE);
    return ok ? TRUE : Failed(context, to.what);
}

BOOL sheet_StoreDeviceResult(SHEETCTX* context) {
    if (!context || !context->ui || !ss_IsValid(&context->working)) {
        return FALSE;
    }
    UISTATE* ui = context->ui;
    BYTE* devData = context->working.devData;
    // Without the printer's name nothing can be stored: that is a failed
    // save, never an OK (the directory-service values alone would not
    // keep a setting).
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(ui->printer, 2));
    if (!info) {
        return Failed(context, kPrinterSettings);
    }
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE opened = nullptr;
    HANDLE printer = OpenPrinterW(info->pPrinterName, &opened, &defaults) ? opened : ui->printer;
    GlobalFree(info);
    const WORD stored = StoredLayout(printer);
    DWORD working = 0;
    item_GetNumber(kLayoutVersion, context->working.devmode, devData, &working);
    bool ok = true;
    if (stored == 0 || working == 0 || working >= stored) {
        // What the save may overwrite: the user's record and secret, the
        // device data, the published values. A user who may not change the
        // printer's settings stores only the user's own record; what is
        // published for the printer is then written where it can be, as
        // before. The published values go through the handle opened for the
        // store: the sheet's own may be one that reads only.
        const bool store = ui->mayModify != 0;
        SAVEUNDO* undo = sheet_UndoBegin(printer, ui->ddd);
        ok = undo != nullptr;
        if (ok && store) {
            ok = sheet_UndoKeepBlob(undo, printer, u"PrinterData", u"PrinterDataSize") &&
                 sheet_UndoKeepValue(undo, printer, u"DsDriver", u"printDuplexSupported") &&
                 sheet_UndoKeepValue(undo, printer, u"DsDriver", u"printStaplingSupported");
        }
        ok = ok && SaveUserRecord(printer, ui->ddd, devData, USR_SAVE_KEEP_A);
        if (ok) {
            // Without the store flag it only marks the driver as a user-mode
            // one, and answers FALSE for the device data it did not store.
            ok = prn_UpgradeDeviceData(printer, devData, ui->ddd, store ? TRUE : FALSE) || !store;
        }
        ok = ok && (prn_PublishDsDriver(printer, devData) || !store);
        if (!ok && undo) {
            sheet_UndoRestore(undo);
        }
        sheet_UndoEnd(undo);
    }
    if (opened) {
        ClosePrinter(opened);
    }
    return ok ? TRUE : Failed(context, kPrinterSettings);
}
