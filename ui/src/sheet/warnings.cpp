// The pending warnings of a sheet: up to two notices built from the checks
// of the whole settings, kept until the page shows them (message 2528).
#include "ui/sheet/warnings.h"

#include "common/items/item.h"
#include "ui/devmode/dm_validate.h"
#include "ui/margins/margins.h"
#include "ui/util/uihelp.h"

namespace {

constexpr WORD kPerUserItem = 463;

// The margin check: reset what no longer fits and put its lines after the
// first notice (or make them the first).
void CheckMargins(HMODULE module, const CHECKCTX* settings, LONG frameId, HWND page,
                  PENDINGWARN* record) {
    DWORD perUser = 0;
    // With a page, the preferences host decides perUser and the check goes on either way. Without
    // one, the stored item must read exactly 1, or the margins are not checked at all.
    if (page) {
        const LONG host =
            ui_DetectPreferencesHost(page, settings->ui ? settings->ui->printerName : nullptr,
                                     settings->ui ? settings->ui->kind : 0);
        perUser = host >= UI_HOST_STRING ? 1 : 0;
    } else if (!item_GetNumber(kPerUserItem, settings->devmode, settings->devData, &perUser) ||
               perUser != 1) {
        return;
    }
    WORD codes[MARGIN_CUSTOM_PAPERS] = {};
    if (margin_CheckAllCustom(module, settings, perUser, codes) != MARGIN_NO_FIT) {
        return;
    }
    // The check filled codes, and the same array drives both the reset and the text, so it must
    // stay unchanged between the two calls.
    margin_ResetListed(module, settings, perUser, codes);
    margin_FormatConflicts(module, settings, frameId, codes, &record->text[0],
                           record->text[0] != nullptr);
}

} // namespace

// A result of 1 with a null record means there is nothing to warn about; 0 means unusable input or
// no memory. The caller owns the returned record and releases it with ui_FreePendingWarnings.
int ui_BuildPendingWarnings(HMODULE module, const CHECKCTX* settings, DWORD flags, LONG frameId,
                            HWND page, PENDINGWARN** out) {
    if (!out) {
        return 0;
    }
    *out = nullptr;
    if (!settings || !settings->set || !settings->devmode || !settings->devData) {
        return 0;
    }
    auto* record = static_cast<PENDINGWARN*>(GlobalAlloc(GPTR, sizeof(PENDINGWARN)));
    if (!record) {
        return 0;
    }
    if (flags & PENDING_RULES) {
        LPWSTR text = nullptr;
        // The text is kept only for result 4. With any other result it is freed here, as no record
        // takes it over.
        if (dm_ReconcileSettings(TRUE, module, settings->printer, settings->set, settings->devmode,
                                 settings->devData, frameId, 0, &text, settings->ui) == 4) {
            record->text[0] = text;
        } else {
            GlobalFree(text);
        }
    }
    // Runs between the two other checks: it may extend the rules' notice in slot 0, and the paper
    // check then needs to know whether that slot is taken.
    CheckMargins(module, settings, frameId, page, record);
    if (flags & PENDING_PAPER_FIT) {
        LPWSTR text = nullptr;
        if (dm_CheckCustomPaperWarning(module, settings->ui, settings->set, settings->devmode,
                                       settings->devData, 0, &text) == 11) {
            // With a rules or margin notice in slot 0 the paper notice goes to slot 1; otherwise
            // it takes slot 0. Slot 1 is thus never filled while slot 0 is empty.
            record->text[record->text[0] ? 1 : 0] = text;
        } else {
            GlobalFree(text);
        }
    }
    if (!record->text[0] && !record->text[1]) {
        GlobalFree(record);
        return 1;
    }
    *out = record;
    return 1;
}

// The text stays the record's: it is valid until ui_FreePendingWarnings, and the caller must not
// free it.
LPCWSTR ui_GetPendingWarning(const PENDINGWARN* warnings, int index) {
    return warnings && (index == 0 || index == 1) ? warnings->text[index] : nullptr;
}

void ui_FreePendingWarnings(PENDINGWARN* warnings) {
    if (!warnings) {
        return;
    }
    GlobalFree(warnings->text[0]);
    GlobalFree(warnings->text[1]);
    GlobalFree(warnings);
}
