// Device capabilities: the printer's default devmode with the caller's
// devmode merged in by the quick checks, the device data, the caller's
// paper on top, and the capability table's answer for the index.
#include "common/config/trc.h"
#include "common/ddd/cap.h"
#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_merge.h"
#include "ui/entry/exports.h"

namespace {

// The caller's paper: width, length and code (16-bit items, 0 when
// unreadable or beyond the caller's own bytes) written into the working
// devmode. `caller` is the zero-filled copy of the caller's devmode, or
// null when it could not be taken.
void CopyCallerPaper(void* caller, void* working) {
    static constexpr WORD kPaperItems[] = {10, 9, 8}; // width, length, code
    for (WORD id : kPaperItems) {
        DWORD value = 0;
        if (!caller || !item_GetNumber(id, caller, nullptr, &value)) {
            value = 0;
        }
        const WORD word = WORD(value);
        item_SetValue(id, working, nullptr, 2, sizeof word, &word);
    }
}

} // namespace

VAST_EXPORT DWORD WINAPI DrvDeviceCapabilities(HANDLE printer, LPWSTR, WORD index,
                                               PVOID output, PDEVMODEW devmode) {
    trc_In(u"DrvDeviceCapabilities");
    WORD flags = 0;
    DDDSET* set = ddd_Open(printer);
    if (set) {
        flags |= CAP_HAVE_SET;
    }
    void* working = dm_Alloc(DMKIND_EXTENDED);
    void* devData = GlobalAlloc(GPTR, DEVDATA_SIZE);
    LONG size = DRVDEVMODE_SIZE;
    BOOL converted = FALSE;
    PRINTER_INFO_2W* info =
        set && working && devData ? dm_GetPrinterDefault(printer, set, working, &size, &converted)
                                  : nullptr;
    // The caller's devmode is read by its own dmSize and dmDriverExtra only.
    DMINPUT caller{};
    const bool taken = devmode && dm_TakeInput(devmode, &caller);
    if (info && prn_ReadDeviceData(printer, devData, set) &&
        (!devmode ||
         (taken && dm_MergePlain(set, working, caller.bytes, devData, printer, DMCHECK_QUICK)))) {
        flags |= CAP_HAVE_DEVMODE | CAP_HAVE_DEVDATA;
    }
    GlobalFree(info);
    if (devmode && working) {
        CopyCallerPaper(taken ? caller.bytes : nullptr, working);
    }
    dm_FreeInput(&caller);
    const LONG answer = cap_Query(printer, index, output, flags, working, devData, set);
    GlobalFree(devData);
    GlobalFree(working);
    if (set) {
        ddd_Close(set);
    }
    trc_Out(u"DrvDeviceCapabilities RetValue = 0x%08lX", answer);
    return DWORD(answer);
}
