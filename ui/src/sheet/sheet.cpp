// The two property sheets inside the common property-sheet UI (compstui):
// the sheet context a sheet opens with (sheet_Create), the PROPSHEETUI
// function compstui calls with its reasons (sheet_PropSheetUI), and the
// loading of compstui itself.
//
// INIT builds the UI state, the tab list, one page per tab and the page
// table; a failure destroys what was built and answers -1, except a page
// compstui refuses to add: the context then stays in UserData so that the
// DESTROY that follows frees it. A document sheet that fails after it
// registered with the status monitor lowers the count again itself, as no
// DESTROY comes. The title of a sheet whose caller named
// no printer (PrinterProperties) is the printer's own name.
#include <cstring>

#include "common/ddd/ddd_services.h"
#include "common/ddd/paper.h"
#include "common/io/prn.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "qjv.h"
#include "ui/favorites/fav_store.h"
#include "ui/fax/tempfiles.h"
#include "ui/forms/forms.h"
#include "ui/printer/printer.h"
#include "ui/printer/smon.h"
#include "ui/settings/xset.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/sheet.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/tips.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kUserPaperSlots = 20;
constexpr WORD kUserPaperWidth = 5888;  // + slot number 1..20
constexpr WORD kUserPaperHeight = 5908; // + slot number 1..20
constexpr WORD kMissingFormWidth = 2100;
constexpr WORD kMissingFormHeight = 2970;
constexpr WORD kDocMonitorDefault = 8201;
constexpr WORD kDddRegistryBase = 30; // the table of driver-data string 30
constexpr WORD kTransferFile = 374;   // the job settings file's path
constexpr WORD kTransferToUser = 439; // 1: settings were left in the per-user key
constexpr DWORD kLocaleUnitMask = 0x800000; // first capability word
constexpr UINT_PTR kSheetIcon = 64082;

// The sheet header of each kind.
struct SheetArgs {
    HANDLE printer;
    const DEVMODEW* devmode;
    DWORD mode;
    LPWSTR printerName;
};

SheetArgs ArgsOf(WORD sheetKind, void* header) {
    if (sheetKind == 2) {
        auto* h = static_cast<PDOCUMENTPROPERTYHEADER>(header);
        return {h->hPrinter, h->pdmIn, h->fMode, h->pszPrinterName};
    }
    auto* h = static_cast<PDEVICEPROPERTYHEADER>(header);
    return {h->hPrinter, nullptr, 0, h->pszPrinterName};
}

void ClearFax(XSETFAXSTATE* fax) {
    void* data = nullptr;
    while (ui_ListGetAt(fax->destinations, 0, &data)) {
        GlobalFree(data);
        ui_ListRemoveAt(fax->destinations, 0);
    }
    std::memset(fax->text1, 0, sizeof fax->text1);
    std::memset(fax->text2, 0, sizeof fax->text2);
}

WORD ReadLocaleUnit() {
    WCHAR text[4] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, text, 4) > 0 && text[0] == u'1') {
        return 1;
    }
    return 0;
}

void StoreHelpFile(UISTATE* ui) {
    WCHAR path[MAX_PATH] = {};
    if (ui_GetDriverHelpFile(ui->printer, path, MAX_PATH)) {
        uis_SetHelpFile(ui, path);
    }
}

// INIT steps 7, 9-11: the tab list, its pages added to compstui and the
// page table. FALSE on a failure that ends INIT; *refused when compstui
// refused a page (the rest is then built).
bool BuildPages(SHEETCTX* context, WORD sheetKind, PFNCOMPROPSHEET add, HANDLE sheet,
                LPFNPSPCALLBACKW pageCallback, bool* refused) {
    UISTATE* ui = context->ui;
    BYTE* devmode = context->working.devmode;
    BYTE* devData = context->working.devData;
    const DWORD deviceClass = ddd_GetDeviceClass(ui->ddd->main);
    DWORD length = 0;
    const WNDINFO** list = sheet_CountPages(devmode, devData, sheetKind, ui, &length, 0, deviceClass);
    if (!list) {
        return false;
    }
    bool ok = sheet_CollectPages(devmode, devData, sheetKind, ui, list, 0, deviceClass) != FALSE;
    const bool registers = ok && sheetKind == 2;
    if (registers) {
        smon_OpenSheet(context->ui->printer, context->ui->ddd, context->working.devmode,
                       context->working.devData, nullptr);
    }
    DWORD pageCount = 0;
    PROPSHEETPAGEW* pages = ok ? sheet_BuildPropSheetPages(list, ui, length, &pageCount) : nullptr;
    ok = pages != nullptr;
    if (ok) {
        ui->pageHandles = static_cast<HANDLE*>(GlobalAlloc(GPTR, (pageCount + 1) * sizeof(HANDLE)));
        ok = ui->pageHandles != nullptr;
    }
    for (DWORD i = 0; ok && i < pageCount; ++i) {
        PROPSHEETPAGEW& page = pages[i];
        page.dwSize = sizeof(PROPSHEETPAGEW);
        page.dwFlags |= PSP_USECALLBACK;
        page.hInstance = res_GetModule();
        page.lParam = reinterpret_cast<LPARAM>(context);
        page.pfnCallback = pageCallback;
        if (*refused) {
            continue;
        }
        HPROPSHEETPAGE created = CreatePropertySheetPageW(&page);
        const LONG_PTR handle =
            created ? add(sheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(created), 0)
                    : 0;
        if (handle == 0) {
            // compstui destroys a page it refuses; one never created needs nothing.
            *refused = true;
            continue;
        }
        ui->pageHandles[ui->pageCount++] = reinterpret_cast<HANDLE>(handle);
    }
    if (pages) {
        HeapFree(GetProcessHeap(), 0, pages);
    }
    if (ok) {
        StoreHelpFile(ui);
        ui->pageTable = sheet_CreatePageTable(list, length);
        ok = ui->pageTable != nullptr;
    }
    GlobalFree(list);
    if (!ok && registers) {
        // A sheet that fails here never opens, so no DESTROY lowers the
        // count it raised: lower it now.
        smon_CloseSheet(context->ui->printer, context->ui->ddd, context->working.devmode,
                        context->working.devData);
    }
    return ok;
}

LONG Init(WORD sheetKind, PPROPSHEETUI_INFO info, LPFNPSPCALLBACKW pageCallback, void* header) {
    const SheetArgs args = ArgsOf(sheetKind, header);
    SHEETCTX* context = sheet_Create(args.printer, args.devmode, args.mode);
    if (!context) {
        return -1;
    }
    UISTATE* ui = context->ui;
    const HMODULE resources = res_GetModule();
    if (prn_CheckUpgrade(args.printer, resources, 8, 0) != 0) {
        prn_ApplyUpgrade(args.printer, resources, 8, 0);
    }
    if (!ui->ddd && !(ui->ddd = ddd_Open(args.printer))) {
        sheet_Destroy(context);
        return -1;
    }
    ui->pfnComPropSheet = info->pfnComPropSheet;
    ui->hComPropSheet = info->hComPropSheet;
    if (sheetKind == 2) {
        ui->mayModify = (args.mode & DM_NOPERMISSION) ? 0 : 1;
        ui->kind = (args.mode & DM_USER_DEFAULT) ? SHEET_KIND_PREFERENCES : SHEET_KIND_DOCUMENT;
        paper_BuildList(args.printer, ui->ddd, context->working.devData);
    } else {
        ui->kind = SHEET_KIND_DEVICE;
        ui->mayModify =
            (static_cast<PDEVICEPROPERTYHEADER>(header)->Flags & DPS_NOPERMISSION) ? 0 : 1;
    }
    if (!ddd_GetCapabilities(ui->ddd->main, ui->caps)) {
        sheet_Destroy(context);
        return -1;
    }
    ui->localeUnit = (ui->caps[0] & kLocaleUnitMask) ? ReadLocaleUnit() : 0;
    ui->initialWarningsDone = 0;
    BOOL present = FALSE;
    os_ProbeSignInComponent(ui->ddd, &present);
    ui->signInComponent = present ? 1 : 0;
    bool refused = false;
    if (!BuildPages(context, sheetKind, info->pfnComPropSheet, info->hComPropSheet, pageCallback,
                    &refused)) {
        sheet_Destroy(context);
        return -1;
    }
    info->UserData = reinterpret_cast<ULONG_PTR>(context);
    if (refused) {
        return -1;
    }
    info->Result = 0;
    return 1;
}

LONG GetInfoHeader(PPROPSHEETUI_INFO info, LPARAM lParam, const SheetArgs& args) {
    auto* context = reinterpret_cast<SHEETCTX*>(info->UserData);
    auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
    if (!context || !header) {
        return -1;
    }
    header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
    header->hInst = res_GetModule();
    header->IconID = kSheetIcon;
    header->pTitle = args.printerName ? args.printerName : context->ui->printerName;
    return 1;
}

LONG DestroySheet(PPROPSHEETUI_INFO info) {
    auto* context = reinterpret_cast<SHEETCTX*>(info->UserData);
    if (!context) {
        return -1;
    }
    UISTATE* ui = context->ui;
    if (ui->ddd && ui->kind != SHEET_KIND_DEVICE) {
        smon_CloseSheet(ui->printer, ui->ddd, context->working.devmode, context->working.devData);
    }
    if (ui->applied) {
        // After OK, or after Apply and a Cancel that restored the applied
        // settings, the working set is what the sheet ended with.
        fav_SaveLastUsed(ui, context->working.devmode, context->working.devData, ui->applied);
    }
    if (ui->pageTable) {
        sheet_FreePageTable(&ui->pageTable);
    }
    tip_FreeSummary(ui);
    sheet_Destroy(context);
    info->UserData = 0;
    return 1;
}

} // namespace

LONG sheet_LoadCommonUI(HWND owner, PFNPROPSHEETUI function, LPARAM lParam, LRESULT* result) {
    HMODULE library = LoadLibraryW(u"compstui.dll");
    if (!library) {
        return -1;
    }
    using Entry = LONG(WINAPI*)(HWND, PFNPROPSHEETUI, LPARAM, LPDWORD);
    auto entry = reinterpret_cast<Entry>(GetProcAddress(library, "CommonPropertySheetUIW"));
    LONG answer = -1;
    if (entry) {
        DWORD stored = result ? DWORD(*result) : 0;
        answer = entry(owner, function, lParam, &stored);
        if (result) {
            *result = LRESULT(LONG(stored));
        }
    }
    FreeLibrary(library);
    return answer;
}

LONG sheet_PropSheetUI(WORD sheetKind, PPROPSHEETUI_INFO info, LPARAM lParam,
                       LPFNPSPCALLBACKW pageCallback, void* header) {
    if (!info || !header || (sheetKind != 1 && sheetKind != 2)) {
        return -1;
    }
    switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT:
        return Init(sheetKind, info, pageCallback, header);
    case PROPSHEETUI_REASON_GET_INFO_HEADER:
        return GetInfoHeader(info, lParam, ArgsOf(sheetKind, header));
    case PROPSHEETUI_REASON_DESTROY:
        return DestroySheet(info);
    case PROPSHEETUI_REASON_SET_RESULT:
        return 0; // the export stores the result
    default:
        return -1;
    }
}

UINT CALLBACK sheet_PageCallback(HWND, UINT, PROPSHEETPAGEW*) {
    return 1;
}

void sheet_ReadUserPapers(HANDLE printer, BYTE* devmode, BYTE* devData) {
    for (WORD n = 1; n <= kUserPaperSlots; ++n) {
        WORD width = kMissingFormWidth;
        WORD height = kMissingFormHeight;
        WCHAR name[RES_PAPER_NAME_CHARS] = {};
        DWORD needed = 0;
        if (res_GetCustomPaperName(n - 1, name) &&
            !GetFormW(printer, name, 1, nullptr, 0, &needed) && needed >= sizeof(FORM_INFO_1W)) {
            auto* form = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
            if (form && GetFormW(printer, name, 1, reinterpret_cast<LPBYTE>(form), needed, &needed)) {
                // Thousandths of a millimetre to tenths.
                width = WORD(form->Size.cx / 100);
                height = WORD(form->Size.cy / 100);
            }
            GlobalFree(form);
        }
        item_SetByType(devmode, devData, WORD(kUserPaperWidth + n), ITEMTYPE_UINT16, width);
        item_SetByType(devmode, devData, WORD(kUserPaperHeight + n), ITEMTYPE_UINT16, height);
    }
}

void sheet_LoadTransferred(HANDLE printer, DDDSET* set, SETTINGSET* settings,
                           XSETFAXSTATE* fax) {
    BYTE* devmode = settings->devmode;
    BYTE* extension = devmode + DRVDEVMODE_SIZE;
    DWORD toUser = 0;
    item_GetNumber(kTransferToUser, devmode, settings->devData, &toUser);
    const int kind = toUser == 1 ? XSET_TARGET_USER : XSET_TARGET_PRINTER;
    void* marking = nullptr;
    DWORD markingSize = 0;
    // Each attempt starts from an empty fax state, so a list half read from
    // a damaged file is not kept in front of the next one.
    auto load = [&](LPCWSTR path, int target) {
        GlobalFree(marking);
        marking = nullptr;
        markingSize = 0;
        if (fax) {
            ClearFax(fax);
        }
        return xset_LoadWithFaxList(printer, set, path, target, fax, extension, &marking,
                                    &markingSize) != 0;
    };
    WCHAR path[MAX_PATH] = {};
    if (auto* named = reinterpret_cast<LPCWSTR>(
            item_GetTyped(devmode, settings->devData, kTransferFile, ITEMTYPE_STRING))) {
        str_CopyN(path, named, MAX_PATH);
    }
    bool loaded = path[0] && load(path, XSET_TARGET_FILE);
    if (!loaded && path[0]) {
        WCHAR empty[1] = {};
        item_SetTyped(devmode, settings->devData, kTransferFile, ITEMTYPE_STRING, sizeof empty,
                      reinterpret_cast<ULONG_PTR>(empty));
    }
    loaded = loaded || load(nullptr, kind);
    if (!loaded) {
        xset_GetDefaultNDev(printer, extension);
    }
    GlobalFree(settings->extra);
    settings->extra = static_cast<BYTE*>(marking);
    settings->extraSize = marking ? markingSize : 0;
}

SHEETCTX* sheet_Create(HANDLE printer, const DEVMODEW* devmode, DWORD mode) {
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return nullptr;
    }
    SETTINGSET settings{};
    UISTATE* ui = nullptr;
    SHEETCTX* context = nullptr;
    LPWSTR string30 = nullptr;
    ULONG_PTR monitorDefault = 0;
    BYTE monitorType = 0;
    auto* info = static_cast<PRINTER_INFO_2W*>(nullptr);
    bool ok = ss_Alloc(&settings) &&
              sheet_BuildSettings(printer, set, devmode, mode, settings.devmode, settings.devData);
    if (ok) {
        forms_AddMissing(printer, set);
        sheet_ReadUserPapers(printer, settings.devmode, settings.devData);
        // A model without a default for 8201 has no document monitor; only
        // a missing string 30 ends creation.
        if (!ddd_GetDefaultValue(set, kDocMonitorDefault, &monitorDefault, &monitorType)) {
            monitorDefault = 0;
        }
        ok = ddd_ReadString(set->main, kDddRegistryBase, 0, &string30) == DDD_OK && string30;
    }
    if (ok) {
        const DWORD docMonitor = monitorDefault != 0 && qjv_CheckTracel() == 1 ? 1 : 0;
        info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
        ui = uis_Create(printer, docMonitor, info ? info->pPrinterName : nullptr, string30);
        ok = info && ui && (!info->pPortName || (ui->portName = str_Duplicate(info->pPortName)));
        ok = ok && (ui->favorites = fav_CreateState()) != nullptr;
    }
    if (ok) {
        fax_CleanTempFiles(set, nullptr, nullptr);
        sheet_LoadTransferred(printer, set, &settings, ui->fax);
    }
    ddd_FreeDefaultValue(&monitorDefault, monitorType);
    GlobalFree(string30);
    GlobalFree(info);
    ddd_Close(set);
    if (ok && (context = sheet_CreateContext(nullptr, ui, &settings, nullptr)) != nullptr) {
        context->ownsUi = TRUE;
    } else {
        uis_Free(&ui);
    }
    ss_Free(&settings);
    return context;
}

void sheet_Destroy(SHEETCTX* context) {
    if (!context) {
        return;
    }
    if (context->ownsUi && context->ui) {
        UISTATE* ui = context->ui;
        if (ui->ddd) {
            paper_FreeList(ui->ddd);
            ddd_Close(ui->ddd);
            ui->ddd = nullptr;
        }
        uis_Free(&ui);
        context->ui = nullptr;
    }
    sheet_DestroyContext(&context);
}
