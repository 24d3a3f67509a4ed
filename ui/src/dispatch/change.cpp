// A control changes a setting: the change is refused while another runs,
// for a setting the administrator fixed, or when it changes nothing; the
// constraints of the new value are evaluated; then the constraint-checked
// change asks the checks whether it may go ahead, resolves a conflict
// (automatically, by the range message, by the notice of a full stamp
// store, or with the paper-fit check), commits the value with the rules'
// forced settings, and recomputes the finishing codes a change of the
// orientation or the sides derives. The page's defaults run each setting
// through the same path.
//
// The change-running flag of the sheet is cleared on every way out once
// set: an early answer that left it set would refuse every later change
// of the sheet.
#include "ui/sheet/change.h"

#include <cstring>

#include "common/config/ddd_modelcfg.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "ui/devmode/dm_validate.h"
#include "ui/finishing/finishing.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

// Settings the pre-check and the equal-value test let through: their
// change runs even for the value they hold (the zoom and the finisher).
bool AlwaysRuns(WORD id) {
    return id == 263 || id == 266;
}

// Settings of the derived finishing codes.
constexpr WORD kOrientation = 7;
constexpr WORD kSides = 295;
// The three positions are read as inputs by cnf_UpdateDerived; the three codes below them are what
// it writes back, so a change to a position alone does not recompute a code here.
constexpr WORD kBindingPosition = 325;
constexpr WORD kStaplePosition = 326;
constexpr WORD kPunchPosition = 344;
constexpr WORD kBindingCode = 267;
constexpr WORD kStapleCode = 320;
constexpr WORD kPunchCode = 341;

constexpr LONG kNoticeStamps = 427;
constexpr LONG kCaption = UI_SHEET_CAPTION;

// One row per setting, grouped as the flags go: {setting, flags, alternate}.
// clang-format off
const RESOLVEKIND kResolveKinds[] = {
    {11, 12, 2}, {12, 12, 2}, {1814, 12, 2}, {1801, 12, 2}, {1802, 12, 2}, {1812, 12, 2},
    {8210, 12, 2}, {323, 12, 2},
    {451, 8, 2}, {452, 8, 2}, {268, 8, 2}, {269, 8, 2}, {460, 8, 2}, {461, 8, 2}, {274, 8, 2},
    {275, 8, 2}, {276, 8, 2}, {277, 8, 2}, {278, 8, 2}, {279, 8, 2}, {280, 8, 2}, {281, 8, 2},
    {282, 8, 2}, {283, 8, 2}, {284, 8, 2}, {285, 8, 2}, {324, 8, 2}, {401, 8, 2}, {392, 8, 2},
    {395, 8, 2}, {398, 8, 2}, {393, 8, 2}, {402, 8, 2}, {396, 8, 2}, {399, 8, 2}, {403, 8, 2},
    {394, 8, 2}, {397, 8, 2}, {400, 8, 2}, {263, 8, 2}, {306, 8, 2}, {359, 8, 2}, {385, 8, 2},
    {311, 8, 2}, {309, 8, 2}, {310, 8, 2}, {1863, 8, 2}, {1864, 8, 2}, {1856, 8, 2},
    {36865, 16, 2}, {272, 16, 2},
    {296, 36, 68},
    {321, 100, 2}, {8, 100, 2},
    {262, 68, 2},
    {295, 1, 132}, {7, 1, 132},
    {0, 0, 0},
};
// clang-format on

// The setting's entry of the sheet (its own state and one per value).
ITEMENTRY* FindItem(HWND page, WORD settingId) {
    // Null covers three cases alike: a window without a sheet, a sheet without lists, and a
    // setting that has no entry. The entry stays owned by the list.
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    void* data = nullptr;
    return sheet && sheet->lists && ui_ListFind(sheet->lists->items, settingId, 0, &data)
               ? static_cast<ITEMENTRY*>(data)
               : nullptr;
}

// Reads a number setting at its type's width.
bool ReadNumber(const CHECKCTX* context, WORD id, LONG* value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    // A text or a REC92 value has no single number to hand back, so it counts as a failed read,
    // and the caller's variable is left as it was.
    if (item_GetValue(id, context->devmode, context->devData, &type, &size, &slot) != ITEM_OK ||
        type == ITEMTYPE_STRING || type == ITEMTYPE_REC92) {
        return false;
    }
    *value = item_ReadByType(type, &slot);
    return true;
}

// Narrows the code to 16 bits, stores it and notes the setting as changed. The id is added after
// the write succeeded, so a failed write is not listed; when adding the id fails, the code is
// already stored and the caller still gets false.
bool WriteCode(const CHECKCTX* context, WORD id, LONG code, WORD** changed, WORD* count) {
    const WORD word = WORD(code);
    return item_SetValue(id, context->devmode, context->devData, ITEMTYPE_UINT16, sizeof(word),
                         &word) == ITEM_OK &&
           cst_AddId(id, CST_ROOM_CHANGED, changed, count) == 0;
}

// The page index of a page window, the sheet's current page when the
// window does not answer.
LONG PageIndexOf(HWND page) {
    // Preset to -1 because a window that ignores the message leaves the variable alone; that value
    // surviving the call is the sign to fall back to the sheet's current page.
    DWORD index = DWORD(-1);
    SendMessageW(page, PM_QUERYINDEX, 0, reinterpret_cast<LPARAM>(&index));
    if (index != DWORD(-1)) {
        return LONG(index);
    }
    return uis_GetCurrentPage(wnd_GetUIState(page));
}

// Clears the sheet's change-running flag when the change that set it ends.
struct ChangeGuard {
    // Must be non-null and outlive the guard, since the destructor writes through it without a
    // test.
    UISTATE* ui;
    ~ChangeGuard() { ui->changing = 0; }
};

} // namespace

// ---- the resolve kinds ----

const RESOLVEKIND* cnf_GetResolveKindTable(void) {
    return kResolveKinds;
}

// Walks the table up to its row with id 0 and picks between the two flag words of the row. Without
// a value the answer is the row's flags, for example 100 for setting 321; with a value it is the
// alternate, unless that carries the plain bit. A setting without a row keeps the preset pair,
// whose alternate is plain, so it gets CNF_KIND_RULES either way.
WORD cnf_GetResolveKind(WORD settingId, BOOL withValue) {
    WORD flags = CNF_KIND_RULES, alternate = CNF_RESOLVE_ALT_PLAIN;
    for (const RESOLVEKIND* row = kResolveKinds; row->id; ++row) {
        if (row->id == settingId) {
            flags = row->flags;
            alternate = row->alternate;
            break;
        }
    }
    return withValue && !(alternate & CNF_RESOLVE_ALT_PLAIN) ? alternate : flags;
}

// ---- the steps ----

WORD cnf_PreCheck(const CHECKCTX* context, const VALUECHANGE* change) {
    // Turns the comparison of the new value with the held one into a decision: go on, stop as
    // unchanged, or fail. cnf_CheckItemValue answers with the same codes in another meaning, so
    // its result must not be passed on untranslated.
    if (!context || !change) {
        return CNF_ERROR;
    }
    switch (cnf_CheckItemValue(context, change)) {
    case CNF_GO_ON: // equal
        return AlwaysRuns(change->funcId) ? CNF_GO_ON : CNF_UNCHANGED;
    case CNF_CANCELLED: // different
        return CNF_GO_ON;
    default:
        return CNF_ERROR;
    }
}

// Looks for the first kind 4 record of the page that covers the setting, and describes its number
// format in range when the caller passes one. The caller has to set range->unit beforehand,
// because it is read here for lengths. Without a match the result is null and range says
// RANGE_NO_EDIT with 0 decimals.
const CTRLINFO* cnf_FindControlOfItem(HWND page, WORD settingId, int mode, RANGEINFO* range) {
    const LONG index = PageIndexOf(page);
    const CTRLINFO* records = page_GetControls(page, index);
    const LONG count = page_GetControlCount(page, index);
    const CTRLINFO* found = nullptr;
    for (LONG r = 0; records && r < count && !found; ++r) {
        const CTRLINFO* record = &records[r];
        if (record->kind != 4 || !record->extra) {
            continue;
        }
        // Mode 1 accepts a record that lists the setting at all, which suits the page defaults,
        // where a control may be showing another of its settings. The other modes want the setting
        // the control has at the moment.
        const bool covers = mode == 1 ? ctl_FindItemIndex(record, settingId) >= 0
                                      : ctl_GetCurItemId(page, record) == settingId;
        if (covers) {
            found = record;
        }
    }
    if (range) {
        range->controlFlags = found ? 0 : RANGE_NO_EDIT;
        range->decimals = 0;
        // The record's extra is read as the address of a format pointer, hence the double step;
        // the loop has already passed over records whose extra is null, but the format itself may
        // still be null.
        const EDITFMT* format = found ? *static_cast<const EDITFMT* const*>(found->extra) : nullptr;
        if (format) {
            if (format->flags & EDIT_LENGTH) {
                range->controlFlags |= RANGE_LENGTH;
            }
            if (format->number) {
                range->decimals = format->number->decimals;
                if (format->number->convert) {
                    range->controlFlags |= RANGE_CONVERTED;
                }
            }
            // A length shows the decimals of the sheet's unit.
            int decimals = 0;
            // This comes after the number format so that the unit's decimals replace those of the
            // format; when the unit lookup fails, the format's decimals stay.
            if ((format->flags & EDIT_LENGTH) &&
                units_GetDecimals(settingId, range->unit, &decimals)) {
                range->decimals = DWORD(decimals);
            }
        }
    }
    return found;
}

// Completes the range description before the rule check needs it, and leaves the verdict to
// cnf_CheckByKind. Without CNF_RESOLVE_EDIT the range goes on as the caller passed it, so it
// should arrive zeroed, as cnf_ChangeValue does.
WORD cnf_Check(HWND page, const CHECKCTX* context, const VALUECHANGE* change, WORD flags, int mode,
               WORD* resolveType, RANGEINFO* range) {
    if (!context || !change || !resolveType || !range) {
        return CNF_ERROR;
    }
    if (flags & CNF_RESOLVE_EDIT) {
        range->unit = context->ui ? context->ui->unit : 0;
        cnf_FindControlOfItem(page, change->funcId, mode, range);
    }
    return cnf_CheckByKind(context, change, flags, resolveType, range);
}

// Settles a conflict in the way the check chose through resolveType. CNF_GO_ON is the one answer
// that lets cnf_ChangeValue commit; after the message of type 2 or the notice of type 3 the
// settings stay as they are. A null info is allowed and means no prepared texts.
WORD cnf_Resolve(HWND page, const CHECKCTX* context, const VALUECHANGE* change, WORD type,
                 const RANGEINFO* range, const RESOLVEINFO* info, const CSTSTATE* state) {
    LPCWSTR conflictText = info ? info->conflictText : nullptr;
    LPCWSTR changeText = info ? info->changeText : nullptr;
    switch (type) {
    case 1:
        return cnf_AutoResolve(page, context, change, conflictText, changeText, state);
    case 2: {
        if (!range || !change) {
            return CNF_ERROR;
        }
        // The warning gets either the setting id or a ready title: with a title the id is passed
        // as 0, without one the title is null.
        const bool titled = range->title[0] != 0;
        cnf_ShowConflictWarning(page, context, range->divisor, range->whole,
                                titled ? 0 : change->funcId, titled ? range->title : nullptr,
                                range->type, range->lowest, range->highest);
        return CNF_UNCHANGED;
    }
    case 3:
        ui_MessageBoxRes(page, kCaption, nullptr, MB_OK | MB_ICONWARNING, kNoticeStamps, nullptr);
        return CNF_CANCELLED;
    case 4: {
        WORD result = cnf_AutoResolve(page, context, change, conflictText, changeText, state);
        // The paper-fit check is worth running only for a change that goes ahead, and its answer
        // then replaces the first one.
        if (result == CNF_GO_ON) {
            result = cnf_CheckPaperFit(page, context, change);
        }
        return result;
    }
    default:
        return CNF_UNCHANGED;
    }
}

// Writes the new value first, then the settings the rules force, then the planned ones, so a later
// step has the last word when two touch the same setting. Each step adds to the same changed list.
// A failure midway does not undo earlier writes: a caller that needs the old settings back must
// hold a copy, as ctl_DefaultsAction does.
WORD cnf_Commit(const CHECKCTX* context, const VALUECHANGE* change, const CSTSTATE* state,
                const RESOLVEINFO* info, WORD** changed, WORD* changedCount) {
    if (!context || !change || !changed || !changedCount) {
        return CNF_ERROR;
    }
    WORD result = CNF_UNCHANGED;
    const CSTCONTEXT cst = {context->set, context->devmode, context->devData};
    // A null value means there is nothing to store for the setting itself; the lists are still
    // applied, and the result stays CNF_UNCHANGED unless one of them changes something.
    if (change->value) {
        const CSTVALUE record = {change->funcId, change->type, change->value, 0};
        if (item_SetFromValue(&cst, &record) != 0 ||
            cst_AddId(change->funcId, CST_ROOM_CHANGED, changed, changedCount) != 0) {
            return CNF_ERROR;
        }
        result = CNF_CHANGED;
    }
    // The rules' forced settings (type 7 rules, then type 8), then the
    // settings a special-items check planned along with the change.
    if (state) {
        const struct {
            int which;
            const WORD* entries;
            WORD count;
        } lists[] = {{1, state->listA, state->countA}, {0, state->listB, state->countB}};
        for (const auto& rules : lists) {
            if (!rules.count) {
                continue;
            }
            const WORD r = cnf_ApplyConstraintList(rules.which, context, changed, changedCount,
                                                   rules.entries, rules.count);
            if (r == CNF_ERROR) {
                return CNF_ERROR;
            }
            // Once something was changed the result keeps saying so; a later list that changes
            // nothing must not hide an earlier write.
            result = r == CNF_CHANGED ? CNF_CHANGED : result;
        }
    }
    if (info && info->count) {
        const WORD r = cnf_ApplyValueList(&cst, changed, changedCount, info->entries, info->count);
        // Stricter than for the rule lists above: an answer other than changed or unchanged counts
        // as a failure here.
        if (r != CNF_CHANGED && r != CNF_UNCHANGED) {
            return CNF_ERROR;
        }
        result = r == CNF_CHANGED ? CNF_CHANGED : result;
    }
    return result;
}

// Recomputes the binding, staple and punch codes from the orientation, the sides and the three
// positions, and writes them even when they come out the same. Settings other than orientation and
// sides leave at once with CNF_UNCHANGED. The codes are written one by one, so an error at the
// punch code leaves the first two stored and listed.
WORD cnf_UpdateDerived(const CHECKCTX* context, const VALUECHANGE* change, WORD** changed,
                       WORD* changedCount) {
    if (!context || !change || !changed || !changedCount) {
        return CNF_ERROR;
    }
    if (change->funcId != kOrientation && change->funcId != kSides) {
        return CNF_UNCHANGED;
    }
    LONG orientation = 0, sides = 0, binding = 0, staple = 0, punch = 0;
    if (!ReadNumber(context, kOrientation, &orientation) || !ReadNumber(context, kSides, &sides) ||
        !ReadNumber(context, kBindingPosition, &binding) ||
        !ReadNumber(context, kStaplePosition, &staple) ||
        !ReadNumber(context, kPunchPosition, &punch)) {
        return CNF_ERROR;
    }
    // The value of the change takes precedence over the one just read. When setting 295 changes to
    // 2, for example, sides becomes 2 while the orientation stays as read from the settings.
    if (change->value) {
        const LONG value = item_ReadByType(change->type, change->value);
        (change->funcId == kOrientation ? orientation : sides) = value;
    }
    FINISHINPUT input = {WORD(orientation), WORD(sides), binding};
    LONG code = 0;
    if (dm_GetDuplexBindingCode(&input, &code) != 0 ||
        !WriteCode(context, kBindingCode, code, changed, changedCount)) {
        return CNF_ERROR;
    }
    // The same input serves the next code; orientation and sides are kept and just the position is
    // exchanged, here and again for the punch code.
    input.position = staple;
    if (dm_GetStapleCode(kStapleCode, &input, &code) != 0 ||
        !WriteCode(context, kStapleCode, code, changed, changedCount)) {
        return CNF_ERROR;
    }
    input.position = punch;
    if (dm_GetStapleCode(kPunchCode, &input, &code) != 0 ||
        !WriteCode(context, kPunchCode, code, changed, changedCount)) {
        return CNF_ERROR;
    }
    return CNF_CHANGED;
}

// Releases the two texts, the value block of each planned entry and then the entry array, in that
// order because the values are reached through the array. The record is emptied afterwards, so
// freeing it again does nothing.
void cnf_FreeResolveInfo(RESOLVEINFO* info) {
    if (!info) {
        return;
    }
    GlobalFree(info->conflictText);
    GlobalFree(info->changeText);
    if (info->entries) {
        for (DWORD i = 0; i < info->count; ++i) {
            GlobalFree(const_cast<void*>(info->entries[i].value));
        }
        GlobalFree(info->entries);
    }
    *info = RESOLVEINFO{};
}

// Runs one change from check to commit: check, plan the special items, resolve a conflict, commit,
// derive the finishing codes, warn. Each step runs only if the result of the one before asks for
// it. On CNF_CHANGED the caller owns the zero-terminated id list in changed and frees it with
// GlobalFree; with other results changed is null. The state must already be evaluated for the new
// value, because the commit applies its forced lists.
WORD cnf_ChangeValue(HWND page, const CHECKCTX* context, const VALUECHANGE* change, int mode,
                     WORD** changed, CSTSTATE* state) {
    if (changed) {
        *changed = nullptr;
    }
    if (!context || !change || !changed) {
        return CNF_ERROR;
    }
    const WORD flags = cnf_GetResolveKind(change->funcId, change->value != nullptr);
    // Type 1, the automatic resolution, applies if the check reports a conflict without choosing a
    // type.
    WORD resolveType = 1;
    RANGEINFO range = {};
    WORD result = cnf_Check(page, context, change, flags, mode, &resolveType, &range);

    // Starts empty so that the commit and the release at the end work the same whether or not the
    // special items were planned.
    RESOLVEINFO info = {};
    if (result == CNF_CONFLICT && (flags & CNF_KIND_SPECIAL) &&
        cnf_CheckSpecialItems(context, change, &info) != 0) {
        result = CNF_ERROR; // the special items could not be read, or memory ran out
    }
    // Planning has to precede this step, since the resolution shows the texts from info, and the
    // commit later applies its entries.
    if (result == CNF_CONFLICT) {
        result = cnf_Resolve(page, context, change, resolveType, &range, &info, state);
    }
    CnfChangedList list;
    if (result == CNF_GO_ON) {
        result = cnf_Commit(context, change, state, &info, &list.ids, &list.count);
        // The codes are derived after the commit so that they are computed from positions the
        // rules may just have forced.
        if (result == CNF_CHANGED && (flags & CNF_KIND_DERIVED) &&
            cnf_UpdateDerived(context, change, &list.ids, &list.count) == CNF_ERROR) {
            result = CNF_ERROR;
        }
        if (result == CNF_CHANGED && state && state->kind == 9) {
            cnf_WarnChanged(page, context, change, state);
        }
    }
    cnf_FreeResolveInfo(&info);
    // The raw answer 2 is folded into CNF_ERROR, so callers have a single failure code to test.
    if (result == 2) {
        result = CNF_ERROR;
    }
    // The settings are already written at this point; without a list the caller could not tell
    // what to refresh, so the change is reported as failed.
    if (result == CNF_CHANGED && !(*changed = list.Terminated())) {
        result = CNF_ERROR;
    }
    return result;
}

// Entry point shared by a control's change and the page defaults. It builds the check context and
// lets the pre-check stop a value that is already held. A page without a UI state is accepted and
// gives a context with a null printer. The change-running flag is not looked at here.
WORD cnf_SetValueChecked(HWND page, const DWORD* caps, int mode, DDDSET* set, void* devmode,
                         void* devData, WORD settingId, WORD type, const void* value,
                         WORD** changed, CSTSTATE* state) {
    (void)caps; // the checks read the model's capabilities through the UI state
    if (changed) {
        *changed = nullptr;
    }
    if (!set || !devmode || !devData || !changed) {
        return CNF_ERROR;
    }
    UISTATE* ui = wnd_GetUIState(page);
    const CHECKCTX context = {
        set, devmode, devData, ui ? ui->printer : nullptr, ui_GetResourceModule(), ui};
    const VALUECHANGE change = {settingId, type, value};
    // With no value there is nothing to compare, so the pre-check is skipped.
    if (value) {
        const WORD pre = cnf_PreCheck(&context, &change);
        if (pre != CNF_GO_ON) {
            return pre;
        }
    }
    return cnf_ChangeValue(page, &context, &change, mode, changed, state);
}

// Carries a control's new value into the working settings. The result is CTL_CHANGED with a list
// the caller must free, CTL_UNCHANGED for an equal value, CTL_REFUSED when the change may not or
// did not go ahead, and -1 on failure. A number is passed by address, a text as the address of its
// pointer.
LONG ctl_ChangeValue(PAGECTX* context, const CTRLINFO* record, RTENTRY* entry, WORD type,
                     const void* value, WORD** changed) {
    if (changed) {
        *changed = nullptr;
    }
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    if (!sheet || !sheet->ui || !sheet->ui->ddd || !record || !entry || !value || !changed) {
        return -1;
    }
    UISTATE* ui = sheet->ui;
    // Tested before the guard exists: a nested call leaves without one and so cannot clear the
    // flag that the outer change still holds.
    if (ui->changing) {
        return CTL_REFUSED; // a change reacting to a change
    }
    ui->changing = 1;
    const ChangeGuard guard{ui};

    HWND page = context->window;
    DDDSET* set = ui->ddd;
    const WORD id = entry->value.id;
    if (item_IsAttrSet(id, set->modelSettings)) {
        return CTL_REFUSED; // kept as the administrator set it
    }
    if (!AlwaysRuns(id) && item_CompareByType(type, value, &entry->value.value) == 0) {
        return CTL_UNCHANGED;
    }

    // Ranges are judged by the setting's own state, lists by the state of
    // the option that holds the new value.
    OPTLIST* list = pctx_GetOptionList(context, id);
    ITEMENTRY* item = FindItem(page, id);
    const WORD kind = opt_GetType(list);
    if (!list || !item || kind == 0) {
        return -1;
    }
    const bool range = kind == OPTKIND_RANGE || kind == OPTKIND_RANGE6;
    CSTSTATE* state = item->state;
    if (!range) {
        // A text is looked up by its pointer, a number by its unsigned value, so a 16-bit 3 gives
        // the key 3.
        const ULONG_PTR key = type == ITEMTYPE_STRING
                                  ? reinterpret_cast<ULONG_PTR>(*static_cast<const LPCWSTR*>(value))
                                  : ULONG_PTR(item_ReadByTypeUnsigned(type, value));
        const LONG option = opt_FindValue(list, key, type);
        // The option's position also indexes the per-value states of the item, so it has to lie
        // within both lists.
        if (option < 0 || DWORD(option) >= item->valueCount) {
            return -1;
        }
        state = item->values[option];
    }
    // Evaluated before the change is tried, because the check, the resolution and the commit all
    // work from this state.
    if (!state || cst_Evaluate(0, ui->printer, set, sheet->working.devmode, sheet->working.devData,
                               nullptr, id, type, value, state, nullptr, range ? 1 : 0) != CST_OK) {
        return -1;
    }

    WORD* ids = nullptr;
    const WORD result = cnf_SetValueChecked(page, ui->caps, 0, set, sheet->working.devmode,
                                            sheet->working.devData, id, type, value, &ids, state);
    if (result == CNF_ERROR) {
        return -1;
    }
    // CNF_UNCHANGED and CNF_CANCELLED both end here, so a conflict that the user was merely told
    // about reads as a refusal. There is no list to free in this case.
    if (result != CNF_CHANGED) {
        return CTL_REFUSED;
    }
    // The answer is kept and acted on after the next call, so that the model settings are applied
    // again even when the finisher rule fails.
    const BOOL finisher = dm_CheckFinisherRule(set, sheet->working.devmode, sheet->working.devData);
    cfg_ApplySettings(set->modelSettings, sheet->working.devmode, sheet->working.devData, 1);
    if (!finisher) {
        GlobalFree(ids);
        return -1;
    }
    *changed = ids;
    return CTL_CHANGED;
}

// ---- page defaults ----

BOOL ctl_SetItemDefault(HWND page, const DWORD* caps, DDDSET* set, void* devmode, void* devData,
                        WORD settingId) {
    if (!set || !devmode || !devData) {
        return FALSE;
    }
    // Setting 12 takes its default directly, without evaluation, conflict check or messages.
    if (settingId == 12) {
        return ddd_SetItemDefault(set, devmode, devData, settingId) != 0;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    const int found = ddd_GetItemDefaultEx(set, settingId, &type, &size, &value, devData);
    if (found == ITEMDEF_NORECORD) {
        // Counts as success, so page_ResetToDefaults lists the setting although nothing was
        // written.
        return TRUE; // nothing to reset
    }
    if (found != ITEMDEF_FOUND) {
        return FALSE;
    }
    // The slot holds a number in its low bytes, or the address of the text.
    BOOL done = FALSE;
    UISTATE* ui = wnd_GetUIState(page);
    CSTSTATE* state = cst_CreateState();
    if (state && cst_Evaluate(3, ui ? ui->printer : nullptr, set, devmode, devData, nullptr,
                              settingId, type, &value, state, nullptr, 0) == CST_OK) {
        WORD* changed = nullptr;
        // The result is not examined: TRUE from this function means that the default was found and
        // evaluated, not that the value differs now. The change list is dropped because
        // page_ResetToDefaults builds its own.
        cnf_SetValueChecked(page, caps, 1, set, devmode, devData, settingId, type, &value, &changed,
                            state);
        GlobalFree(changed);
        done = TRUE;
    }
    cst_FreeState(state);
    // Comes last, since the change reads the default through this slot, and a text default is
    // still needed until then.
    ddd_FreeItemDefault(settingId, &value, type);
    return done;
}

// Resets the settings of the page's records in record order and returns the ids that succeeded. A
// setting that fails is left out and the rest go on; FALSE comes only from bad arguments or lack
// of memory, before anything was reset. On success the caller frees the list, which is non-null
// even when done is 0. A setting named by two records appears twice.
BOOL page_ResetToDefaults(PAGECTX* context, const CTRLINFO* records, DWORD count, WORD** ids,
                          DWORD* done) {
    if (ids) {
        *ids = nullptr;
    }
    if (done) {
        *done = 0;
    }
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    if (!sheet || !sheet->ui || !ids || !done || (count && !records)) {
        return FALSE;
    }
    // Both passes below must use this same test, because the first sizes the array that the second
    // fills.
    auto resettable = [](const CTRLINFO& record) {
        return record.id != CTL_ID_NONE &&
               !(record.options && (*record.options & CTL_OPT_NO_DEFAULTS));
    };
    DWORD total = 0;
    for (DWORD r = 0; r < count; ++r) {
        total += resettable(records[r]) ? records[r].settingCount : 0;
    }
    // One more word than counted, zeroed by GPTR, ends the list: records with 2 and 3 settings get
    // 6 words, and ids skipped after a failure leave further zeros.
    auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, (SIZE_T(total) + 1) * sizeof(WORD)));
    if (!list) {
        return FALSE;
    }
    DWORD n = 0;
    for (DWORD r = 0; r < count; ++r) {
        if (!resettable(records[r])) {
            continue;
        }
        for (DWORD i = 0; i < records[r].settingCount; ++i) {
            const WORD id = LOWORD(records[r].settings[i]);
            if (ctl_SetItemDefault(context->window, sheet->ui->caps, sheet->ui->ddd,
                                   sheet->working.devmode, sheet->working.devData, id)) {
                list[n++] = id;
            }
        }
    }
    *ids = list;
    *done = n;
    return TRUE;
}

// ---- value entries ----

BOOL val_CloneWithValue(const VALENTRY* entry, ULONG_PTR value, VALENTRY** copy) {
    if (copy) {
        *copy = nullptr;
    }
    // Other types are refused, and copy is then null.
    if (!entry || !copy || entry->type != ITEMTYPE_INT16) {
        return FALSE;
    }
    auto* out = static_cast<VALENTRY*>(GlobalAlloc(GPTR, sizeof(VALENTRY)));
    if (!out) {
        return FALSE;
    }
    *out = *entry;
    // Replaces the value in the copy alone; the source entry is untouched, and the caller owns the
    // new block.
    out->value = value;
    *copy = out;
    return TRUE;
}
