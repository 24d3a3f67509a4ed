// Whole-settings passes over a devmode: the defaults validation the page's
// Defaults button repeats while it resolves conflicts, the reconciliation of
// a devmode that came from outside (paper, item rules, derived finishing
// codes, item 334, the finisher rule) with the text of what it changed, the
// finisher rule on its own, and the custom-paper warning.
//
// The passes never drop the user's settings on an internal error: they stop
// and leave the devmode as far as it was corrected. The custom-paper warning
// hands out the text the conflict builder made, at its own length, instead
// of copying it into a fixed 1,024-byte buffer that would cut a long list.
#include "ui/devmode/dm_validate.h"

#include "common/config/ddd_modelcfg.h"
#include "common/ddd/cst.h"
#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/services/ui.h"
#include "ui/devmode/dm_paper.h"
#include "ui/devmode/opt_list.h"
#include "ui/finishing/finishing.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"

namespace {

constexpr int kGroups = 12;
constexpr UINT kRepeatStringId = 389;
constexpr int kRepeatStringChars = 108;
constexpr WORD kFinisherItem = 4359;
constexpr BYTE kNoFinisher = 15;
constexpr WORD kItem334 = 334;
constexpr WORD kClassItem = 5129;

// Item ranges of the reconciliation's rule walk, {first, last}, ended by 0;
// the short walk is the tail from item 8 on.
constexpr WORD kFullRanges[][2] = {{4097, 4368}, {5121, 5207}, {8, 8},     {16, 16},   {13, 13},
                                   {7, 7},       {12, 12},     {262, 262}, {265, 265}, {14, 14},
                                   {18, 18},     {1321, 1321}, {0, 0}};
constexpr const WORD (*kShortRanges)[2] = kFullRanges + 2;

// Whether an evaluated value is in conflict: every kind but those the
// change path lets through without a word (0, 4 and 9) -- a disabled value
// (1, 6), one the change path warns about and refuses (2, 7, 10-13) or asks
// about (3, 5, 8). Kinds 1, 6, 7 and 8 alone would miss a value whose own
// rule refuses it while the rest of the settings are consistent.
bool IsConflictKind(WORD kind) {
    return kind != CST_KIND_NONE && kind != 4 && kind != 9;
}

bool ReadItem(WORD id, void* devmode, void* devData, WORD* type, ULONG_PTR* value) {
    DWORD size = 0;
    *value = 0;
    return item_GetValue(id, devmode, devData, type, &size, value) == ITEM_OK;
}

// A number at the item's own type.
bool WriteNumber(WORD id, void* devmode, void* devData, DWORD value) {
    WORD type = 0;
    ULONG_PTR old = 0;
    return ReadItem(id, devmode, devData, &type, &old) &&
           item_SetByType(devmode, devData, id, type, value) == ITEM_OK;
}

DWORD Fields(const void* devmode) {
    return static_cast<const DEVMODEW*>(devmode)->dmFields;
}

// ---- dm_CheckPaperSetting ----

// 0, or 1 on an error (the pass ends).
int CheckPaperSetting(BOOL matchForms, HANDLE printer, DDDSET* set, void* devmode, void* devData,
                      CnfChangedList* changed) {
    DWORD code = 0;
    if (!item_GetNumber(FUNCID_PAPER_SIZE, devmode, devData, &code)) {
        return 1;
    }
    const DWORD sizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
    bool known = false;
    bool lookUp = true;
    // A user-defined paper the OK stored as the user size comes back as
    // itself, and leaves the user size's own dimensions as they are.
    if (matchForms && dm_MatchUserPaper(printer, set, devmode) &&
        !item_GetNumber(FUNCID_PAPER_SIZE, devmode, devData, &code)) {
        return 1;
    }
    if (code == PAPER_CODE_USER && (Fields(devmode) & sizeBits) == sizeBits) {
        // A user size the caller gave keeps its size; the spooler's forms
        // have no say.
        if (dm_IsCustomSizeAllowed(devmode, devData) && !dm_SwapCustomSize(1, devmode, devData)) {
            return 1;
        }
    } else if (matchForms) {
        lookUp = dm_MatchPaperToForm(printer, set, devmode, devData) == 0 &&
                 item_GetNumber(FUNCID_PAPER_SIZE, devmode, devData, &code);
    }
    if (lookUp) {
        LONG size[2] = {};
        const int found = paper_Find(set, 1, code, 4, size);
        if (found == 1) {
            known = true;
        } else if (found == -2) {
            // No paper list: a data-file record of item 8 for the code.
            WORD type = 0;
            void* record = nullptr;
            const DDDQVALUE query = ddd_NumberValue(code);
            if (ddd_GetItemRecord(DDD_READ_SHORT, set->main, set->chained, FUNCID_PAPER_SIZE,
                                  &query, &type, &record) == DDD_OK) {
                known = true;
                ddd_FreeRecord(&record, type == DDDREC_TYPE_HEADER ? 0 : -1);
            }
        }
    }
    if (known) {
        return 0;
    }
    ULONG_PTR slot = 0;
    BYTE type = 0;
    if (!ddd_GetDefaultValue(set, FUNCID_PAPER_SIZE, &slot, &type)) {
        return 1;
    }
    const bool written =
        type != ITEMTYPE_STRING && WriteNumber(FUNCID_PAPER_SIZE, devmode, devData, DWORD(slot));
    ddd_FreeDefaultValue(&slot, type);
    return written && changed->Add(FUNCID_PAPER_SIZE) ? 0 : 1;
}

// ---- dm_CheckItemRules ----

// The rules of one item's current value, applied. 0 done or no record, 1
// error; *noRecord tells which of the first two.
int CheckOneItem(HANDLE printer, const CSTCONTEXT* context, WORD id, CnfChangedList* changed,
                 bool* noRecord) {
    *noRecord = false;
    WORD type = 0;
    ULONG_PTR value = 0;
    if (!ReadItem(id, context->devmode, context->devData, &type, &value)) {
        return 1;
    }
    const bool flip = id == FUNCID_ORIENTATION;
    if (flip && !WriteNumber(id, context->devmode, context->devData, value == 2 ? 1 : 2)) {
        return 1;
    }
    int result = 0;
    const DDDQVALUE query = ddd_ItemQueryValue(type, value);
    WORD recordType = 0;
    void* record = nullptr;
    const int err = ddd_GetItemRecord(DDD_READ_FULL, context->set->main, context->set->chained, id,
                                      id == 12 ? nullptr : &query, &recordType, &record);
    if (err == DDD_ERR_NOTFOUND) {
        *noRecord = true;
    } else if (err != DDD_OK) {
        result = 1;
    } else {
        // The option of the value (its own rules), then the item alone
        // against the current settings.
        BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        ULONG_PTR text = value;
        const CSTVALUE withValue = {id, type, type == ITEMTYPE_STRING ? &text : (void*)bytes, 0};
        const CSTVALUE alone = {id, type, nullptr, 0};
        auto* item = static_cast<const DDDREC*>(record);
        if (cst_CheckRules(0, FALSE, 0, printer, context, &withValue, nullptr, item, &changed->ids,
                           &changed->count, nullptr, nullptr) != CST_OK ||
            cst_CheckRules(0, FALSE, 1, printer, context, &alone, nullptr, item, &changed->ids,
                           &changed->count, nullptr, nullptr) != CST_OK) {
            result = 1;
        }
        ddd_FreeRecord(&record, recordType == DDDREC_TYPE_HEADER ? 0 : -1);
    }
    if (flip && !WriteNumber(id, context->devmode, context->devData, DWORD(value))) {
        result = 1;
    }
    return result;
}

// One finishing code recomputed from the orientation, 295 and its position
// item; written and listed when it changed.
void DeriveCode(const CSTCONTEXT* context, WORD target, WORD position, CnfChangedList* changed) {
    DWORD orientation = 0, sides = 0, where = 0, old = 0;
    void* dm = context->devmode;
    void* dd = context->devData;
    if (!item_GetNumber(FUNCID_ORIENTATION, dm, dd, &orientation) ||
        !item_GetNumber(295, dm, dd, &sides) || !item_GetNumber(position, dm, dd, &where) ||
        !item_GetNumber(target, dm, dd, &old)) {
        return;
    }
    const FINISHINPUT input = {WORD(orientation), WORD(sides), LONG(where)};
    LONG code = 0;
    const int r = target == 267 ? dm_GetDuplexBindingCode(&input, &code)
                                : dm_GetStapleCode(target, &input, &code);
    if (r == 0 && DWORD(code) != old && WriteNumber(target, dm, dd, DWORD(code))) {
        changed->Add(target);
    }
}

// 0 done, 1 error, 2 the last item looked at had no data-file record.
int CheckItemRules(HANDLE printer, const CSTCONTEXT* context, const WORD (*ranges)[2],
                   CnfChangedList* changed) {
    int result = 0;
    bool stop = false;
    for (const WORD(*r)[2] = ranges; (*r)[0] && !stop; ++r) {
        for (DWORD id = (*r)[0]; id <= (*r)[1] && !stop; ++id) {
            if (!ddd_FindItemEntry(WORD(id))) {
                continue; // no item of that id in this build's catalogue
            }
            bool noRecord = false;
            if (CheckOneItem(printer, context, WORD(id), changed, &noRecord) != 0) {
                result = 1;
                stop = true;
            } else {
                result = noRecord ? 2 : 0;
            }
        }
    }
    DeriveCode(context, 267, 325, changed);
    DeriveCode(context, 320, 326, changed);
    DeriveCode(context, 341, 344, changed);
    return result;
}

// Item 334 falls back to 0 when the model's configuration does not keep it.
void CheckItem334(DDDSET* set, void* devmode, void* devData, CnfChangedList* changed) {
    if (ddd_HasCapability(set, DDD_CAP_BIT(46))) {
        return;
    }
    WORD type = 0;
    ULONG_PTR text = 0;
    if (!ReadItem(kClassItem, devmode, devData, &type, &text) || type != ITEMTYPE_STRING || !text ||
        reinterpret_cast<const WCHAR*>(text)[0] != 0) {
        return;
    }
    DWORD value = 0;
    if (!item_GetNumber(kItem334, devmode, devData, &value) || (value != 1 && value != 2)) {
        return;
    }
    WORD flags = 0;
    if (item_GetAttr(kItem334, set->modelSettings, &flags) && (flags & 2)) {
        return;
    }
    if (WriteNumber(kItem334, devmode, devData, 0)) {
        changed->Add(kItem334);
    }
}

} // namespace

DMREPEAT* dm_AllocRepeatTable(void) {
    return static_cast<DMREPEAT*>(GlobalAlloc(GPTR, DM_REPEAT_ENTRIES * sizeof(DMREPEAT)));
}

int dm_ValidateDefaults(HMODULE module, const UISTATE* ui, DDDSET* set, void* devmode,
                        void* devData, LPWSTR* text, HWND owner, DMREPEAT* table,
                        WORD* lastConflict) {
    if (!set || !devmode || !devData || !table || !lastConflict) {
        return -1;
    }
    for (int i = 0; i < DM_REPEAT_ENTRIES; ++i) {
        table[i].repeated = 0;
    }
    CSTSTATE* state = cst_CreateState();
    if (!state) {
        return -1;
    }
    HANDLE printer = ui ? ui->printer : nullptr;
    int result = 1;
    for (WORD group = 0; group < kGroups && result == 1; ++group) {
        WORD count = 0, kind = 0;
        const ITEMDESC* items = nullptr;
        if (!ddd_FindItemTable(group, &count, &kind, &items)) {
            continue;
        }
        for (WORD n = 0; n < count && result == 1; ++n) {
            const WORD id = items[n].funcId;
            WORD status = 0;
            OPTLIST* list = opt_BuildForItem(set, id, module, &status);
            if (!list) {
                continue;
            }
            WORD type = 0;
            ULONG_PTR value = 0;
            const WORD listType = opt_GetType(list);
            if (!ReadItem(id, devmode, devData, &type, &value) || listType == 0) {
                opt_Free(list);
                result = -1;
                break;
            }
            if (listType == OPTKIND_RANGE || listType == OPTKIND_RANGE6) {
                opt_Free(list);
                continue;
            }
            BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
            ULONG_PTR textSlot = value;
            const void* proposed = type == ITEMTYPE_STRING ? (const void*)&textSlot : bytes;
            if (cst_Evaluate(1, printer, set, devmode, devData, nullptr, id, type, proposed, state,
                             nullptr, 0) != CST_OK) {
                opt_Free(list);
                result = -1;
                break;
            }
            // Mode 1 answers a conflict of the current settings with the
            // fired rules and the kind cleared; otherwise the kind is the
            // value's own.
            const bool conflict = IsConflictKind(state->kind) ||
                                  (state->kind == CST_KIND_NONE && state->countA + state->countB);
            opt_Free(list);
            if (!conflict) {
                continue;
            }
            DMREPEAT* known = nullptr;
            for (int i = 0; i < DM_REPEAT_ENTRIES && !known; ++i) {
                if (table[i].id == id) {
                    known = &table[i];
                }
            }
            if (known) {
                // A conflict seen before: noted for the box, the walk goes on.
                known->repeated = 1;
                if (text && *text) {
                    GlobalFree(*text);
                    *text = nullptr;
                }
                continue;
            }
            if (id == *lastConflict) {
                DMREPEAT* slot = nullptr;
                for (int i = 0; i < DM_REPEAT_ENTRIES && !slot; ++i) {
                    if (table[i].id == 0) {
                        slot = &table[i];
                    }
                }
                if (!slot) {
                    result = -1;
                    break;
                }
                slot->id = id;
                slot->repeated = 1;
            }
            *lastConflict = id;
            result = 2;
        }
    }
    cst_FreeState(state);
    if (result != 1) {
        return result;
    }
    for (int i = 0; i < DM_REPEAT_ENTRIES; ++i) {
        if (!table[i].repeated) {
            continue;
        }
        WCHAR reason[kRepeatStringChars + 1] = {};
        if (LoadStringW(module, kRepeatStringId, reason, kRepeatStringChars) > 0) {
            WCHAR message[160] = {};
            // "%0x" of the printf family: the id in lower-case hexadecimal.
            WCHAR hex[8] = {};
            static const char16_t kDigits[] = u"0123456789abcdef";
            DWORD v = table[i].id;
            int len = 0;
            WCHAR reversed[8] = {};
            do {
                reversed[len++] = kDigits[v & 0xF];
                v >>= 4;
            } while (v && len < 7);
            for (int k = 0; k < len; ++k) {
                hex[k] = reversed[len - 1 - k];
            }
            ui_Format(message, 160, u"DDMID = 0x%s%s", hex, reason);
            ui_MessageBox(owner, message, u"Default Set Err", MB_ICONERROR);
        }
        return -1;
    }
    return 1;
}

BOOL dm_CheckFinisherRule(DDDSET* set, void* devmode, void* devData) {
    if (!set || !devmode || !devData) {
        return FALSE;
    }
    if (!ddd_HasCapability(set, DDD_CAP_BIT(40))) {
        return TRUE;
    }
    DWORD finisher = 0;
    if (!item_GetNumber(kFinisherItem, devmode, devData, &finisher)) {
        return FALSE;
    }
    if (finisher == kNoFinisher) {
        return TRUE;
    }
    const CHECKCTX check = {set, devmode, devData, nullptr, nullptr, nullptr};
    if (!cnf_SyncItem266(&check)) {
        return FALSE;
    }
    WORD type = 0;
    ULONG_PTR value = 0;
    if (!ReadItem(266, devmode, devData, &type, &value)) {
        return FALSE;
    }
    const DDDQVALUE query = ddd_ItemQueryValue(type, value);
    WORD recordType = 0;
    void* record = nullptr;
    const int err = ddd_GetItemRecord(DDD_READ_FULL, set->main, set->chained, 266, &query,
                                      &recordType, &record);
    if (err == DDD_ERR_NOTFOUND) {
        return TRUE;
    }
    if (err != DDD_OK) {
        return FALSE;
    }
    const CSTCONTEXT context = {set, devmode, devData};
    const CSTVALUE current = {266, type, nullptr, 0};
    const WORD r =
        cst_CheckRules(2, FALSE, 0, nullptr, &context, &current, nullptr,
                       static_cast<const DDDREC*>(record), nullptr, nullptr, nullptr, nullptr);
    ddd_FreeRecord(&record, recordType == DDDREC_TYPE_HEADER ? 0 : -1);
    return r == CST_ERROR ? FALSE : TRUE;
}

int dm_ReconcileSettings(BOOL matchForms, HMODULE module, HANDLE printer, DDDSET* set,
                         void* devmode, void* devData, LONG frameId, DWORD options, LPWSTR* text,
                         const UISTATE* ui) {
    if (!set || !devmode || !devData || !text) {
        return 1;
    }
    *text = nullptr;
    CnfChangedList changed;
    if (CheckPaperSetting(matchForms, printer, set, devmode, devData, &changed) != 0) {
        return 1;
    }
    const CSTCONTEXT context = {set, devmode, devData};
    CheckItemRules(printer, &context, kFullRanges, &changed);
    const int second = CheckItemRules(printer, &context, kShortRanges, &changed);
    if (second == 1) {
        return 1;
    }
    CheckItem334(set, devmode, devData, &changed);
    if (!dm_CheckFinisherRule(set, devmode, devData)) {
        return ddd_HasCapability(set, DDD_CAP_BIT(46)) ? second : 0;
    }
    int result = 3;
    if (changed.count) {
        WORD* ids = changed.Terminated();
        const CHECKCTX check = {set, devmode, devData, printer, module, ui};
        LPWSTR built = ids ? cnf_FormatValueText(&check, ids, frameId, options) : nullptr;
        GlobalFree(ids);
        if (!built) {
            result = 1;
        } else if (!built[0]) {
            GlobalFree(built);
        } else {
            *text = built;
            result = 4;
        }
    }
    cfg_ApplySettings(set->modelSettings, devmode, devData, 1);
    return result;
}

int dm_CheckCustomPaperWarning(HMODULE module, const UISTATE* ui, DDDSET* set, void* devmode,
                               void* devData, DWORD option, LPWSTR* text) {
    if (!set || !devmode || !devData || !text) {
        return 1;
    }
    *text = nullptr;
    // The current paper as the change: every value the check looks at is
    // the current one.
    WORD type = 0;
    ULONG_PTR value = 0;
    if (!ReadItem(FUNCID_PAPER_SIZE, devmode, devData, &type, &value)) {
        return 1;
    }
    BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    const VALUECHANGE change = {FUNCID_PAPER_SIZE, type, bytes};
    const CHECKCTX check = {set, devmode, devData, ui ? ui->printer : nullptr, module, ui};
    WORD* related = nullptr;
    const WORD fit = cnf_CheckCustomPaperFit(&check, &change, &related);
    int result = 1;
    if (fit == 0) {
        result = 12;
    } else if (fit == CNF_FIT_SPLIT || fit == CNF_FIT_WHOLE) {
        const int form = fit == CNF_FIT_SPLIT ? 19 : 18;
        LPWSTR built = cnf_FormatConflictText(&check, form, nullptr, related, option);
        if (built) {
            *text = built;
            result = 11;
        }
    }
    GlobalFree(related);
    return result;
}
