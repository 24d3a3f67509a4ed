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
#include <cstring>

#include "common/io/file.h"
#include "common/io/prn.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/usr.h"
#include "common/services/str.h"
#include "ui/fax/tempfiles.h"
#include "ui/printer/printer.h"
#include "ui/settings/xset.h"
#include "ui/sheet/sheet_ctx.h"

namespace {

constexpr WORD kTransferFile = 374;
constexpr WORD kTransferToUser = 439;
constexpr WORD kLayoutVersion = 8203;
constexpr int kTransferKindFile = 2; // xset_MakeTempFileName's kind for a job settings file

// Where the extended settings of a host answer go.
struct Destination {
    int target;  // XSET_TARGET_*
    BYTE toUser; // setting 439
    int userMode; // usr_Save's mode
    DWORD access;
};

bool DestinationOf(LONG host, Destination* d) {
    switch (host) {
    case 1:
        *d = {XSET_TARGET_FILE, 1, USR_SAVE_KEEP_B, 0};
        return true;
    case 2:
    case 3:
    case 4:
        *d = {XSET_TARGET_USER, 1, USR_SAVE_KEEP_B, 0};
        return true;
    case 0:
        *d = {XSET_TARGET_PRINTER, 0, USR_SAVE_PRNDATA, PRINTER_ALL_ACCESS};
        return true;
    default:
        return false;
    }
}

// The job settings file's name into path: the one setting 374 holds when
// it is one of our temporary names and the file is still there, else a new
// one stored in setting 374 (the clean-up of old temporary files may have
// taken the named one: its name could come back to another job).
bool NameTransferFile(SETTINGSET* set, LPWSTR path) {
    path[0] = 0;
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
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(ui->printer, 2));
    Destination to{};
    if (!info || !DestinationOf(host, &to)) {
        GlobalFree(info);
        return FALSE;
    }
    item_SetByType(set->devmode, set->devData, kTransferToUser, ITEMTYPE_BYTE, to.toUser);
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, to.access};
    HANDLE printer = nullptr;
    const BOOL opened = OpenPrinterW(info->pPrinterName, &printer, &defaults);
    GlobalFree(info);
    if (!opened) {
        return FALSE;
    }
    WCHAR path[MAX_PATH] = {};
    bool ok = to.target != XSET_TARGET_FILE || NameTransferFile(set, path);
    ok = ok && xset_SaveWithFaxList(printer, ui->ddd, to.target == XSET_TARGET_FILE ? path : nullptr,
                                    to.target, ui->fax, set->devmode + DRVDEVMODE_SIZE, set->extra,
                                    set->extraSize) != 0;
    if (ok && to.target == XSET_TARGET_FILE) {
        fax_TrackTempFile(ui->ddd, context->owner, path);
    }
    USERSETTINGINFO record{};
    if (ok && usr_FromDeviceData(printer, ui->ddd, set->devData, &record)) {
        usr_Save(printer, ui->ddd, &record, to.userMode);
    }
    ClosePrinter(printer);
    std::memcpy(header->pdmOut, set->devmode, DRVDEVMODE_SIZE);
    return ok ? TRUE : FALSE;
}

BOOL sheet_StoreDeviceResult(SHEETCTX* context) {
    if (!context || !context->ui || !ss_IsValid(&context->working)) {
        return FALSE;
    }
    UISTATE* ui = context->ui;
    BYTE* devData = context->working.devData;
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(ui->printer, 2));
    if (info) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE opened = nullptr;
        HANDLE printer = OpenPrinterW(info->pPrinterName, &opened, &defaults) ? opened : ui->printer;
        const WORD stored = StoredLayout(printer);
        DWORD working = 0;
        item_GetNumber(kLayoutVersion, context->working.devmode, devData, &working);
        const bool newerStored = stored != 0 && working != 0 && working < stored;
        if (!newerStored) {
            USERSETTINGINFO record{};
            if (usr_FromDeviceData(printer, ui->ddd, devData, &record)) {
                usr_Save(printer, ui->ddd, &record, USR_SAVE_KEEP_A);
            }
            prn_UpgradeDeviceData(printer, devData, ui->ddd, ui->mayModify);
            prn_PublishDsDriver(ui->printer, devData);
        }
        if (opened) {
            ClosePrinter(opened);
        }
        GlobalFree(info);
        return TRUE;
    }
    prn_PublishDsDriver(ui->printer, devData);
    return TRUE;
}
