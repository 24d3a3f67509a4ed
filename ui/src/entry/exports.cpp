// The exports. The property sheets run inside compstui through
// sheet_PropSheetUI; what closing a sheet stores is done here at
// SET_RESULT (sheet_StoreDocumentResult, sheet_StoreDeviceResult).
// Document properties without a sheet, the devmode checks and conversion
// answer from the devmode model; GetUpgradedPrinterData and
// DrvQueryColorProfile from the driver data.
#include "ui/entry/exports.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/items/devmode.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_merge.h"
#include "ui/docevent/docev.h"
#include "ui/forms/forms.h"
#include "ui/printer/printer.h"
#include "ui/sheet/sheet.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/util/uihelp.h"

namespace {

// DrvConvertDevMode's exit trace keeps the thread's last error.
void TraceKeepingError(LPCWSTR format, int value) {
    const DWORD error = GetLastError();
    trc_Out(format, value);
    SetLastError(error);
}

// The message of a devmode that cannot print.
constexpr WCHAR kInvalidDevmode[] = u"Invalid DEVMODE structure.";

// Document properties with a sheet (DM_IN_PROMPT), whose result is what
// the sheet reported through compstui (-1 when compstui cannot be loaded or
// the sheet does not open), or without one.
LONG dm_RunDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName, PDEVMODEW output,
                              PDEVMODEW input, DWORD mode) {
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    header.pszPrinterName = deviceName;
    header.pdmIn = input;
    header.pdmOut = output;
    header.fMode = mode;
    if (!(mode & DM_IN_PROMPT)) {
        return sheet_DocPropsNoUI(&header);
    }
    LRESULT result = -1;
    if (sheet_LoadCommonUI(window, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header),
                           &result) < 0) {
        return -1;
    }
    return LONG(result);
}

// SET_RESULT of the document sheet: with OK and a mode that asks for
// output, the result is stored where the sheet's host looks for it.
LONG DocumentSetResult(PPROPSHEETUI_INFO info, LPARAM lParam,
                       PDOCUMENTPROPERTYHEADER header) {
    auto* context = reinterpret_cast<SHEETCTX*>(info->UserData);
    auto* set = reinterpret_cast<PSETRESULT_INFO>(lParam);
    if (!context || !context->ui || !set) {
        return -1;
    }
    if (set->Result == CPSUI_OK && (header->fMode & (DM_UPDATE | DM_COPY))) {
        const LONG host =
            ui_DetectPreferencesHost(context->owner, context->ui->printerName, context->ui->kind);
        if (!sheet_StoreDocumentResult(context, header, host)) {
            return -1;
        }
    }
    info->Result = ULONG_PTR(set->Result);
    return 1;
}

} // namespace

VAST_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
    trc_In(u"DrvDocumentPropertySheets");
    LONG result = -1;
    if (!info) {
        // No sheet: lParam is the request itself.
        result = lParam ? sheet_DocPropsNoUI(reinterpret_cast<PDOCUMENTPROPERTYHEADER>(lParam)) : -1;
    } else if (auto* header = reinterpret_cast<PDOCUMENTPROPERTYHEADER>(info->lParamInit)) {
        result = sheet_PropSheetUI(2, info, lParam, sheet_PageCallback, header);
        if (result == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
            result = DocumentSetResult(info, lParam, header);
        }
    }
    trc_Out(u"DrvDocumentPropertySheets RetValue = %ld", result);
    return result;
}

// The device sheet's save step runs at SET_RESULT for OK and Cancel alike.
VAST_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
    trc_In(u"DrvDevicePropertySheets");
    LONG result = -1;
    if (info && info->lParamInit) {
        result = sheet_PropSheetUI(1, info, lParam, sheet_PageCallback,
                                   reinterpret_cast<void*>(info->lParamInit));
        if (result == 0 && info->Reason == PROPSHEETUI_REASON_SET_RESULT) {
            result = -1;
            auto* context = reinterpret_cast<SHEETCTX*>(info->UserData);
            auto* set = reinterpret_cast<PSETRESULT_INFO>(lParam);
            if (context && context->ui && set && sheet_StoreDeviceResult(context)) {
                info->Result = ULONG_PTR(set->Result);
                result = 1;
            }
        }
    }
    trc_Out(u"DrvDevicePropertySheets RetValue = %ld", result);
    return result;
}

// The device sheet, read-only for a caller who may not write the
// printer's data (tested by writing "Permission").
VAST_EXPORT BOOL WINAPI PrinterProperties(HWND window, HANDLE printer) {
    trc_In(u"PrinterProperties");
    DEVICEPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    DWORD one = 1;
    if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"Permission"), REG_DWORD,
                        reinterpret_cast<LPBYTE>(&one), sizeof one) != ERROR_SUCCESS) {
        header.Flags |= DPS_NOPERMISSION;
    }
    LRESULT sheetResult = 0;
    const BOOL result = sheet_LoadCommonUI(window, DrvDevicePropertySheets,
                                           reinterpret_cast<LPARAM>(&header), &sheetResult) != -1 &&
                        sheetResult != 0;
    trc_Out(u"PrinterProperties RetValue = %d", result);
    return result;
}

VAST_EXPORT LONG WINAPI DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR deviceName,
                                              PDEVMODEW output, PDEVMODEW input, DWORD mode) {
    trc_In(u"DrvDocumentProperties");
    LONG result = DRVDEVMODE_SIZE;
    if (mode != 0 && output) {
        const LONG r = dm_RunDocumentProperties(window, printer, deviceName, output, input, mode);
        result = r > 0 ? IDOK : r == 0 ? IDCANCEL : r;
    }
    trc_Out(u"DrvDocumentProperties RetValue = %ld", result);
    return result;
}

VAST_EXPORT LONG WINAPI DrvAdvancedDocumentProperties(HWND window, HANDLE printer,
                                                      LPWSTR deviceName, PDEVMODEW output,
                                                      PDEVMODEW input) {
    trc_In(u"DrvAdvancedDocumentProperties");
    // Without an output devmode the answer is the size, which is positive.
    LONG result = TRUE;
    if (output) {
        result = dm_RunDocumentProperties(window, printer, deviceName, output, input,
                                       DM_ADVANCED | DM_IN_PROMPT | DM_OUT_BUFFER) > 0;
    }
    trc_Out(u"DrvAdvancedDocumentProperties RetValue = %ld", result);
    return result;
}

VAST_EXPORT BOOL WINAPI DevQueryPrintEx(PDEVQUERYPRINT_INFO info) {
    trc_In(u"DevQueryPrintEx");
    BOOL result = FALSE;
    if (info) {
        result = !info->pDevMode || dm_CheckHeaderForQuery(info->pDevMode);
        if (!result) {
            info->cchNeeded = DWORD(std::size(kInvalidDevmode));
            if (info->pszErrorStr && info->cchErrorStr) {
                const DWORD n = std::min<DWORD>(info->cchErrorStr - 1, std::size(kInvalidDevmode) - 1);
                std::memcpy(info->pszErrorStr, kInvalidDevmode, n * sizeof(WCHAR));
                info->pszErrorStr[n] = 0;
            }
        }
    }
    trc_Out(u"DevQueryPrintEx RetValue = %d", result);
    return result;
}

VAST_EXPORT BOOL WINAPI DrvConvertDevMode(LPWSTR printerName, PDEVMODEW input, PDEVMODEW output,
                                          PLONG size, DWORD mode) {
    trc_In(u"DrvConvertDevMode");
    BOOL result = FALSE;
    HANDLE printer = nullptr;
    DDDSET* set = nullptr;
    if (!printerName || !size) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (*size < LONG(DRVDEVMODE_SIZE)) {
        *size = DRVDEVMODE_SIZE;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    } else if (!OpenPrinterW(printerName, &printer, nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        set = ddd_Open(printer);
        ClosePrinter(printer);
        if (!set) {
            SetLastError(ERROR_INVALID_PARAMETER);
        } else {
            const int r = dm_ConvertCore(printerName, set, input, output, size, mode);
            ddd_Close(set);
            result = r != DMCORE_SMALL_BUFFER && r != DMCORE_FAILED;
        }
    }
    TraceKeepingError(u"DrvConvertDevMode RetValue = %d", result);
    return result;
}

VAST_EXPORT BOOL WINAPI DrvQueryColorProfile(HANDLE printer, PDEVMODEW devmode, ULONG queryMode,
                                             PVOID profile, ULONG* size, FLONG* profileFlags) {
    trc_In(u"DrvQueryColorProfile");
    BOOL result = FALSE;
    DDDSET* set = nullptr;
    if (printer && devmode && profile && size && profileFlags && queryMode == QCP_DEVICEPROFILE &&
        (set = ddd_Open(printer)) != nullptr) {
        LPWSTR name = nullptr;
        if (ddd_ReadString(set->main, 13, 0, &name) == 0 && name) {
            const ULONG needed = ULONG((lstrlenW(name) + 1) * sizeof(WCHAR));
            if (*size < needed) {
                *size = needed;
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
            } else {
                std::memcpy(profile, name, needed);
                *profileFlags = QCP_PROFILEDISK;
                result = TRUE;
            }
        }
        GlobalFree(name);
        ddd_Close(set);
    }
    trc_Out(u"DrvQueryColorProfile RetValue = %d", result);
    return result;
}

// Printer initialisation: the status-monitor key name, the user-mode driver
// mark, the printer id, the stored data brought up to date and the model's
// forms. Connecting a printer only marks the driver. Never a failure.
VAST_EXPORT BOOL WINAPI DrvPrinterEvent(LPWSTR printerName, INT event, DWORD, LPARAM) {
    trc_In(u"DrvPrinterEvent");
    if (event == PRINTER_EVENT_ADD_CONNECTION || event == PRINTER_EVENT_INITIALIZE) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        HANDLE printer = nullptr;
        if (printerName && OpenPrinterW(printerName, &printer, &defaults)) {
            if (event == PRINTER_EVENT_ADD_CONNECTION) {
                prn_SetUserModeDriver(printer);
            } else if (DDDSET* set = ddd_Open(printer)) {
                WCHAR keyName[SMON_NAME_CHARS] = {};
                smon_StoreKeyName(printer, set, keyName);
                prn_SetUserModeDriver(printer);
                BYTE id[PRNID_SIZE] = {};
                prnid_Obtain(printer, id);
                prn_UpgradePrinterData(printer, set, TRUE);
                forms_AddMissing(printer, set);
                ddd_Close(set);
            }
            ClosePrinter(printer);
        }
    }
    trc_Out(u"DrvPrinterEvent");
    return TRUE;
}

// A driver upgrade: level 1 only. FALSE with ERROR_INVALID_PARAMETER for bad
// arguments or a printer that cannot be opened; FALSE alone when its
// driver data cannot be opened.
VAST_EXPORT BOOL WINAPI DrvUpgradePrinter(DWORD level, LPBYTE upgradeInfo) {
    trc_In(u"DrvUpgradePrinter");
    BOOL result = FALSE;
    const auto* info = reinterpret_cast<const DRIVER_UPGRADE_INFO_1W*>(upgradeInfo);
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (level != 1 || !info || !info->pPrinterName ||
        !OpenPrinterW(info->pPrinterName, &printer, &defaults)) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        if (DDDSET* set = ddd_Open(printer)) {
            BYTE id[PRNID_SIZE] = {};
            prnid_Obtain(printer, id);
            forms_AddMissing(printer, set);
            result = prn_UpgradePrinterData(printer, set, TRUE);
            ddd_Close(set);
        }
        ClosePrinter(printer);
    }
    trc_Out(u"DrvUpgradePrinter RetValue = %d", result);
    return result;
}

// The printer's device data, upgraded to the current layout; with no buffer
// and a size of 0, the size it needs. Not traced.
VAST_EXPORT BOOL WINAPI GetUpgradedPrinterData(HANDLE printer, LPBYTE buffer, LPDWORD size) {
    if (!size) {
        return FALSE;
    }
    if (!buffer) {
        if (*size != 0) {
            return FALSE;
        }
        *size = DEVDATA_SIZE;
        return TRUE;
    }
    if (*size < DEVDATA_SIZE) {
        return FALSE;
    }
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return FALSE;
    }
    const BOOL result = prn_ReadDeviceData(printer, buffer, set);
    ddd_Close(set);
    return result;
}

// Document events are not answered yet: every event of a printer is
// unsupported, which GDI takes as "go on without the driver's part"; a
// null printer handle fails.
VAST_EXPORT INT WINAPI DrvDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG inputSize,
                                        PVOID input, ULONG outputSize, PVOID output) {
    trc_In(u"DrvDocumentEvent");
    if (!printer) {
        return DOCUMENTEVENT_FAILURE;
    }
    const INT result = docev_Dispatch(printer, dc, event, inputSize, input, outputSize, output);
    trc_Out(u"DrvDocumentEvent RetValue = %d", result);
    return result;
}
