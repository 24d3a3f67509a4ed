// Document properties without a sheet (see sheet.h).
//
// The output is 1,576 bytes, or only the 220-byte public part (with a
// driver-extra size of 0) for a caller that keeps only that: one whose own
// devmode has no private part when the output-size check (setting 1341) is
// off, and one whose output block is smaller than 1,576 bytes when it is on.
// A block smaller than the devmode is never written past its end.
#include "ui/sheet/sheet.h"

#include <cstring>

#include "common/config/trc.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/services/res.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_merge.h"
#include "ui/printer/printer.h"

namespace {

constexpr WORD kOutputSizeCheck = 1341;

// Set by the first call that answers 1; zero when the library is loaded.
// Only the properties thread of a process reaches it.
bool upgradeChecked = false;

// The printer-upgrade hooks, once per process after a first answer of 1.
void CheckUpgradeOnce(HANDLE printer) {
    if (upgradeChecked) {
        return;
    }
    upgradeChecked = true;
    const HMODULE resources = res_GetModule();
    if (prn_CheckUpgrade(printer, resources, 8, 0) != 0) {
        prn_ApplyUpgrade(printer, resources, 8, 0);
    }
}

// The caller's devmode's dmSpecVersion and dmSize pass the check.
bool HeaderValid(const DEVMODEW* input) {
    DMINPUT in{};
    if (!dm_TakeInput(input, &in)) {
        return false;
    }
    const bool ok = dm_CheckItem(nullptr, FUNCID_SPEC_VERSION, in.bytes, nullptr, 2) &&
                    dm_CheckItem(nullptr, FUNCID_SIZE, in.bytes, nullptr, 2);
    dm_FreeInput(&in);
    return ok;
}

} // namespace

BOOL sheet_BuildSettings(HANDLE printer, DDDSET* set, const DEVMODEW* input, DWORD mode,
                         void* devmode, void* devData) {
    LONG size = DRVDEVMODE_SIZE;
    BOOL converted = FALSE;
    PRINTER_INFO_2W* info = dm_GetPrinterDefault(printer, set, devmode, &size, &converted);
    if (!info) {
        return FALSE;
    }
    GlobalFree(info);
    if (!prn_ReadDeviceData(printer, devData, set)) {
        std::memset(devData, 0, DEVDATA_SIZE);
    }
    if (input && !(mode & DM_USER_DEFAULT) && HeaderValid(input)) {
        return dm_MergeTraced(set, devmode, input, devData, printer, 2);
    }
    return TRUE;
}

LONG sheet_DocPropsNoUI(PDOCUMENTPROPERTYHEADER header) {
    if (!header) {
        return -1;
    }
    header->cbOut = DRVDEVMODE_SIZE;
    if (header->fMode == 0 || !header->pdmOut) {
        return DRVDEVMODE_SIZE;
    }
    if (!(header->fMode & (DM_UPDATE | DM_COPY))) {
        CheckUpgradeOnce(header->hPrinter);
        return 1;
    }
    DDDSET* set = ddd_Open(header->hPrinter);
    void* dm = dm_Alloc(DMKIND_EXTENDED);
    void* devData = GlobalAlloc(GPTR, DEVDATA_SIZE);
    LONG result = -1;
    if (set && dm && devData &&
        sheet_BuildSettings(header->hPrinter, set, header->pdmIn, header->fMode, dm, devData)) {
        DWORD check = 0;
        item_GetNumber(kOutputSizeCheck, dm, nullptr, &check);
        const SIZE_T s = check ? dm_GetGlobalSize(header->pdmOut) : 0;
        DWORD bytes = DRVDEVMODE_SIZE;
        if (s == 0 && header->pdmIn && HeaderValid(header->pdmIn) &&
            header->pdmIn->dmDriverExtra == 0) {
            bytes = DEVMODE_PUBLIC_SIZE;
        } else if (s != 0 && s < DRVDEVMODE_SIZE) {
            bytes = DEVMODE_PUBLIC_SIZE;
        }
        if (bytes == DEVMODE_PUBLIC_SIZE) {
            item_SetByType(dm, nullptr, FUNCID_DRIVER_EXTRA, ITEMTYPE_UINT16, 0);
        }
        std::memcpy(header->pdmOut, dm, bytes);
        result = 1;
        CheckUpgradeOnce(header->hPrinter);
    }
    DMINPUT in{};
    if (header->pdmIn && dm_TakeInput(header->pdmIn, &in)) {
        trc_DumpDevmode(TRC_CAT_UI, u"<INPUT  DEVMODE>", in.bytes, nullptr);
        dm_FreeInput(&in);
    } else {
        trc_DumpDevmode(TRC_CAT_UI, u"<INPUT  DEVMODE>", nullptr, nullptr);
    }
    trc_DumpDevmode(TRC_CAT_UI, u"<OUTPUT DEVMODE>", result == 1 ? dm : nullptr, devData);
    GlobalFree(devData);
    GlobalFree(dm);
    if (set) {
        ddd_Close(set);
    }
    return result;
}

BOOL sheet_IsUpgradeChecked(void) {
    return upgradeChecked ? TRUE : FALSE;
}
