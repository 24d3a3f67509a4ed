// Questions pages ask of the model and the sheet: how sizes are shown, which
// of three value tables a page uses, the colour class and the colour mode.
#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"

// Inches need both the model's flag 34 and a locale unit of 1. FALSE means a null argument and
// leaves both outputs unset.
BOOL uis_GetMeasureFlags(const UISTATE* ui, BOOL* inch, BOOL* oneDecimal) {
    if (!ui || !inch || !oneDecimal) {
        return FALSE;
    }
    *inch = uis_HasModelFlag(ui->caps, DDD_CAP_BIT(34)) && ui->localeUnit == 1;
    *oneDecimal = uis_HasModelFlag(ui->caps, DDD_CAP_BIT(35));
    return TRUE;
}

// Returns 0 for a null ui or without the 0x8000000 capability; flag 38 only chooses between 1 and
// 2 once that capability is present.
int uis_GetModelVariant(const UISTATE* ui) {
    if (!ui || !ddd_TestCapability(ui->caps, 0x8000000)) {
        return 0;
    }
    return uis_HasModelFlag(ui->caps, DDD_CAP_BIT(38)) ? 2 : 1;
}

// Flag 47 wins over the device data. Otherwise item 4359 with value 3 or 4 gives 2, and any other
// value or a failed read gives 1.
int uis_GetColorClass(const UISTATE* ui, BYTE* devData) {
    if (ui && uis_HasModelFlag(ui->caps, DDD_CAP_BIT(47))) {
        return 3;
    }
    DWORD model = 0;
    if (item_GetNumber(4359, nullptr, devData, &model) && (model == 3 || model == 4)) {
        return 2;
    }
    return 1;
}

// Returns -1 when the capability or setting 270 cannot be read. Capability 2 gives 1 without
// consulting the setting.
int ui_GetColorMode(DDDSET* set, BYTE* devmode, BYTE* devData) {
    const int capability = ui_GetColorCapability(set);
    if (capability == -1) {
        return -1;
    }
    if (capability == 2) {
        return 1;
    }
    DWORD mode = 0;
    if (!item_GetNumber(270, devmode, devData, &mode)) {
        return -1;
    }
    return mode == 1 ? 1 : 2;
}

// A null context gives FALSE before item_GetValue is called, so the outputs stay untouched.
BOOL pctx_GetValue(const PAGECTX* context, WORD funcId, WORD* type, DWORD* size,
                   ULONG_PTR* value) {
    return context && item_GetValue(funcId, context->devmode, context->devData, type, size,
                                    value) == ITEM_OK;
}
