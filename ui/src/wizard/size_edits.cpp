// The custom-size page (55): the width and length of the user paper in a
// pair of edits. A typed size is accepted only when the length is not
// below the width and the custom paper's stored margins still leave room
// on it; otherwise a warning says why and the stored value comes back.
// After a size changed, the paper size's own rules are evaluated and their
// result shown, as a changed paper would be.
//
// Decisions taken where the flow leaves a choice:
// - The check runs as the pair's edit check, inside the edit's own
//   reading, so the range message and the size warnings never both show
//   for one typed value; a value the edit itself refuses never reaches it.
// - The paper size's rules are evaluated when an edit loses the focus
//   after its value changed, not on every keystroke.
#include <tuple>

#include "ui/margins/margins.h"
#include "ui/sheet/change.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/wizard.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kWidthAboveLength = 379; // the width was edited
constexpr LONG kLengthBelowWidth = 377; // the length was edited
constexpr LONG kMarginsDoNotFit = 728;
constexpr LONG kCaption = UI_SHEET_CAPTION;
constexpr WORD kPaperSize = 8;
constexpr WORD kUserPaper = 256;

// A size check (with its warning) is running.
bool g_sizeCheck = false;

struct Running {
    Running() { g_sizeCheck = true; }
    ~Running() { g_sizeCheck = false; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

const EDITFMT* FormatOf(const CTRLINFO* record) {
    return record && record->extra ? *static_cast<const EDITFMT* const*>(record->extra) : nullptr;
}

const CTRLINFO* Partner(PAGECTX* context, const CTRLINFO* record) {
    const LONG other = record->id == SIZE_ID_WIDTH ? SIZE_ID_LENGTH : SIZE_ID_WIDTH;
    const PAGECTLS* set = page_GetControlSet(context->window, context->pageIndex);
    return set ? ctl_FindById(set->controls, set->count, other) : nullptr;
}

void Warn(PAGECTX* context, LONG textId) {
    ui_MessageBoxRes(context->window, kCaption, nullptr, MB_OK | MB_ICONWARNING, textId, nullptr);
}

bool ShowsInches(const PAGECTX* context) {
    const UISTATE* ui = wnd_GetUIState(context->window);
    return ui && ui->unit == 1;
}

} // namespace

LONG sum_ClampSize(PAGECTX* context, const CTRLINFO* record, LONG value) {
    // A list of values has no bounds to keep to (its range is the options'
    // positions); the change itself refuses a value it does not list.
    const WORD kind = context ? opt_GetType(ctl_GetOptionList(context->window, record)) : 0;
    LONG lowest = 0, highest = 0;
    if ((kind != OPTKIND_RANGE && kind != OPTKIND_RANGE6) ||
        !ctl_GetRange(context, record, &lowest, &highest)) {
        return value;
    }
    return value < lowest ? lowest : value > highest ? highest : value;
}

LONG sum_OnSizeEdit(PAGECTX* context, UINT message, WPARAM, LPARAM, const CTRLINFO* record,
                    const void*) {
    if (g_sizeCheck) {
        return 2;
    }
    if (!context || !record || (record->id != SIZE_ID_WIDTH && record->id != SIZE_ID_LENGTH)) {
        return -1;
    }
    HWND control = GetDlgItem(context->window, int(record->id));
    if (message == PM_FINALCHECK && GetFocus() != control) {
        return 1;
    }
    const CTRLINFO* partner = Partner(context, record);
    const EDITFMT* format = FormatOf(record);
    const EDITFMT* partnerFormat = FormatOf(partner);
    if (!control || !partner || !format || !partnerFormat) {
        return -1;
    }
    const Running running;
    LONG edited = 0, other = 0;
    for (const auto& [r, f, out] : {std::tuple{record, format, &edited},
                                    std::tuple{partner, partnerFormat, &other}}) {
        const LONG read = ctl_ReadEditValue(context, r, out, nullptr, f, TRUE);
        if (read == -2) {
            return 1; // the edit's own check refuses it
        }
        if (read != 0) {
            return -1;
        }
    }
    // Both in the shown unit; the edited one also in stored form.
    const bool inches = ShowsInches(context);
    LONG stored = edited;
    if (inches) {
        stored = sum_ClampSize(context, record, units_InchToMm(edited));
        edited = units_MmToInch(stored, nullptr);
    }
    const bool widthEdited = record->id == SIZE_ID_WIDTH;
    const LONG width = widthEdited ? edited : other;
    const LONG length = widthEdited ? other : edited;
    if (length < width) {
        Warn(context, widthEdited ? kWidthAboveLength : kLengthBelowWidth);
        return 2;
    }
    if (margin_SetForPaper(context, nullptr, kUserPaper, widthEdited ? 0 : 1, stored,
                           MARGIN_MODE_SIZE) == MARGIN_FITS) {
        return 1;
    }
    Warn(context, kMarginsDoNotFit);
    return 2;
}

LONG sum_SizeEditCheck(PAGECTX* context, const CTRLINFO* record, LONG, BOOL) {
    if (!context || !record) {
        return 1;
    }
    return sum_OnSizeEdit(context, context->message, 0, 0, record, record->extra) == 2 ? 2 : 1;
}

LONG sum_OnSizeCommand(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra) {
    CTRLHANDLER kind = pctx_GetHandler(context);
    const LONG result = kind ? kind(context, message, wParam, lParam, record, extra) : 0;
    if (message != WM_COMMAND || HIWORD(wParam) != EN_KILLFOCUS || !pctx_GetChangeFlag(context)) {
        return result;
    }
    SHEETCTX* sheet = wnd_GetSheetContext(context->window);
    UISTATE* ui = sheet ? sheet->ui : nullptr;
    CSTSTATE* state = ui ? cst_CreateState() : nullptr;
    if (!state) {
        return result;
    }
    if (cst_Evaluate(0, ui->printer, ui->ddd, sheet->working.devmode, sheet->working.devData,
                     nullptr, kPaperSize, 0, nullptr, state, nullptr, 1) == CST_OK) {
        WORD* changed = nullptr;
        if (cnf_SetValueChecked(context->window, ui->caps, 0, ui->ddd, sheet->working.devmode,
                                sheet->working.devData, kPaperSize, 0, nullptr, &changed,
                                state) == CNF_CHANGED &&
            changed) {
            DWORD n = 0;
            while (changed[n]) {
                ++n;
            }
            pctx_AppendChangedIds(context, changed, n);
        }
        GlobalFree(changed);
    }
    cst_FreeState(state);
    return result;
}

INT_PTR CALLBACK dlg_Page55Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return page_RunDialogProc(window, message, wParam, lParam, 55, PAGE_CLASS_MODAL);
}
