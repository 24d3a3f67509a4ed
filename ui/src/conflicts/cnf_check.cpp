// The checks of a proposed change: the dispatch by check kind with the
// range and user-stamp checks, the pre-check against the current value, the
// special items (the watermark reset), the custom-paper fit, the rule
// actions of the commit and the re-derivation of setting 266.
#include <algorithm>
#include <cstring>

#include "cnf_internal.h"
#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "ui/devmode/dm_merge.h"
#include "ui/devmode/opt_list.h"
#include "ui/util/uihelp.h"

using namespace cnf;

namespace {

// Judges a proposed setting change against ranges, stamp count, the current value and paper sizes,
// and carries out the follow-up writes. cnf_CheckByKind returns a CNF_ code and, for a conflict,
// stores in resolveType which kind of resolution applies; for a range conflict it also fills
// RANGEINFO for the message. The watermark and custom-paper checks hand back global blocks that
// then belong to the caller. The checks leave the settings as they are; writing is left to
// cnf_ApplyConstraintList, through the rule matching, and to cnf_SyncItem266. Public functions
// first require a context with a set, devmode and data.
constexpr WORD kResolveAuto = 1, kResolveRange = 2, kResolveStamps = 3, kResolveFit = 4;

// Settings without an edit control that still have a range.
struct FixedRange {
    WORD funcId;
    LONG lowest, highest;
    // The bounds stay in stored units and are compared undivided; the divisor is only passed on
    // for display. For 385, the stored 50 to 240 with divisor 10 stand for 5 to 24.
    LONG divisor;
    UINT title;
};
constexpr FixedRange kFixedRanges[] = {
    {306, 7, 600, 1, 301},     {359, 5, 24, 1, 301},      {385, 50, 240, 10, 301},
    {309, -900, 900, 10, 300}, {310, -900, 900, 10, 300}, {311, -900, 900, 10, 300},
    {1856, 0, 10000, 10, 300},
};

// A setting whose feature gives no bounds (the copies of a data file
// without copies options) still has the range its option list describes:
// the first two entries of a range list are its lowest and highest value.
bool ListBounds(const CHECKCTX* context, WORD funcId, LONG bounds[2]) {
    WORD status = 0;
    OPTLIST* list = opt_Create(context->set, funcId, context->module, &status);
    // The order matters: the list must exist before its type is asked, and the count of at least 2
    // is what makes reading entries 0 and 1 valid.
    const bool ok = list && opt_GetType(list) == OPTKIND_RANGE && opt_GetCount(list) >= 2;
    if (ok) {
        bounds[0] = item_ReadByType(WORD(list->valueType), &opt_GetItem(list, 0)->value);
        bounds[1] = item_ReadByType(WORD(list->valueType), &opt_GetItem(list, 1)->value);
    }
    // The list is released only after both bounds are copied out, since the items belong to it.
    opt_Free(list);
    return ok;
}

// Returns CNF_GO_ON inside the range, both ends included, and CNF_CONFLICT outside it with range
// filled for the message. A change without a value is CNF_UNCHANGED, tested before the missing
// range record, which is an error.
WORD RangeCheck(const CHECKCTX* context, const VALUECHANGE* change, WORD* resolveType,
                RANGEINFO* range) {
    if (!change->value) {
        return CNF_UNCHANGED;
    }
    if (!range) {
        return CNF_ERROR;
    }
    const LONG value = ChangeValue(change).number;
    // Without an edit control the bounds come from the table alone; a setting that is not listed
    // there ends in CNF_ERROR.
    if (range->controlFlags & RANGE_NO_EDIT) {
        for (const FixedRange& r : kFixedRanges) {
            if (r.funcId != change->funcId) {
                continue;
            }
            if (value >= r.lowest && value <= r.highest) {
                return CNF_GO_ON;
            }
            std::u16string title;
            if (!LoadText(context, r.title, &title)) {
                return CNF_ERROR;
            }
            // The title is cut to 127 characters, and the terminator goes right after the last one
            // copied.
            const size_t n = std::min(title.size(), size_t(127));
            title.copy(range->title, n);
            range->title[n] = 0;
            range->lowest = r.lowest;
            range->highest = r.highest;
            range->type = change->type;
            range->divisor = r.divisor;
            range->whole = r.divisor > 1;
            *resolveType = kResolveRange;
            return CNF_CONFLICT;
        }
        return CNF_ERROR;
    }
    // 263 is held to its range only while 1281 is nonzero; otherwise any value goes on.
    if (change->funcId == 263) {
        Value manual;
        if (!ReadCurrent(context, 1281, &manual)) {
            return CNF_ERROR;
        }
        if (manual.number == 0) {
            return CNF_GO_ON;
        }
    }
    LONG bounds[2] = {};
    // The option list is built only when the feature gives no bounds.
    if (!dm_GetOptionBounds(context->set, change->funcId, bounds) &&
        !ListBounds(context, change->funcId, bounds)) {
        return CNF_ERROR;
    }
    // The comparison uses the number dm_RangeNumber returns for the value's type and the lower
    // bound, not the raw value.
    const LONG compared = dm_RangeNumber(change->type, DWORD(value), bounds[0]);
    if (compared >= bounds[0] && compared <= bounds[1]) {
        return CNF_GO_ON;
    }
    // One factor of ten per decimal place: 2 decimals give 100. The stop at 9 keeps the divisor
    // within a 32-bit LONG, as 10 to the 10th would overflow.
    LONG divisor = 1;
    for (DWORD d = 0; d < range->decimals && d < 9; ++d) {
        divisor *= 10;
    }
    // The bounds are converted only now, after the comparison, which needs them in stored units. A
    // failed conversion keeps the stored bound, and the inch step works on the result of the first
    // conversion.
    for (LONG& bound : bounds) {
        if (range->controlFlags & RANGE_CONVERTED) {
            LONG shown = bound;
            if (ui_ConvertItemValue(UI_TO_SHOWN, change->funcId, change->type, bound, &shown)) {
                bound = shown;
            }
        }
        if ((range->controlFlags & RANGE_LENGTH) && range->unit == 1) {
            bound = units_ToInchForItem(change->funcId, bound);
        }
    }
    range->title[0] = 0;
    range->lowest = bounds[0];
    range->highest = bounds[1];
    // The bounds are plain LONGs by now and may no longer fit the setting's own width, so they are
    // reported as 32-bit type 4.
    range->type = 4;
    range->divisor = divisor;
    range->whole = range->decimals == 0;
    *resolveType = kResolveRange;
    return CNF_CONFLICT;
}

// Setting 272 passes without a count. For 36865 the number of existing stamps decides: 31 still
// leaves room for one more, 32 is a conflict to be resolved through the stamps.
WORD StampCheck(const CHECKCTX* context, const VALUECHANGE* change, WORD* resolveType) {
    if (change->funcId == 272) {
        return CNF_GO_ON;
    }
    if (change->funcId != 36865) {
        return CNF_ERROR;
    }
    WORD count = 0;
    if (stamp_Count(context->printer, &count, context->set) != STAMP_OK) {
        return CNF_ERROR;
    }
    if (count < 32) {
        return CNF_UNCHANGED; // the caller adds the stamp itself
    }
    *resolveType = kResolveStamps;
    return CNF_CONFLICT;
}

// The printer and module are not tested here. A null module is acceptable because LoadText and
// Format then take the default resource module.
bool Valid(const CHECKCTX* context) {
    return context && context->set && context->devmode && context->devData;
}

} // namespace

// Automatic resolution is preset, so RangeCheck and StampCheck overwrite it only when they report
// a conflict of their own.
WORD cnf_CheckByKind(const CHECKCTX* context, const VALUECHANGE* change, WORD kind,
                     WORD* resolveType, RANGEINFO* range) {
    if (!Valid(context) || !change || !resolveType) {
        return CNF_ERROR;
    }
    *resolveType = kResolveAuto;
    switch (kind) {
    // The range comes first: a value outside it returns at once with the range resolution. A value
    // inside it still counts as a conflict, which leaves the decision to the rules.
    case 12: {
        const WORD r = RangeCheck(context, change, resolveType, range);
        if (r != CNF_GO_ON) {
            return r;
        }
        *resolveType = kResolveAuto; // the rules are consulted as well
        return CNF_CONFLICT;
    }
    case 8:
        return RangeCheck(context, change, resolveType, range);
    case 16:
        return StampCheck(context, change, resolveType);
    case 1:
        return CNF_UNCHANGED;
    case 4:
    case 36:
    case 132:
        return CNF_CONFLICT;
    case 68:
    case 100:
        *resolveType = kResolveFit;
        return CNF_CONFLICT;
    default:
        return CNF_ERROR;
    }
}

// Compares the proposed value with the current one: CNF_GO_ON when the comparison holds,
// CNF_CANCELLED when it does not, CNF_ERROR when either side cannot be read or compared.
WORD cnf_CheckItemValue(const CHECKCTX* context, const VALUECHANGE* change) {
    if (!Valid(context) || !change || !change->value) {
        return CNF_ERROR;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    if (item_GetValue(change->funcId, context->devmode, context->devData, &type, &size, &slot) !=
        0) {
        return CNF_ERROR;
    }
    // A number sits in the slot itself, so the slot's address is passed; for a text the slot
    // already holds the string pointer.
    const void* current = type == 6 ? reinterpret_cast<const void*>(slot) : &slot;
    const void* proposed =
        change->type == 6 ? *static_cast<const LPCWSTR*>(change->value) : change->value;
    if (type == 6 && (!current || !proposed)) {
        return CNF_ERROR;
    }
    // The rules compare a type-1 value as a switch (set or not); a change
    // of one is judged by the number itself, or a 32-bit level such as a
    // colour-balance step would never move from one set value to another.
    if (type == ITEMTYPE_INT32 && change->type == ITEMTYPE_INT32) {
        return item_CompareByType(type, proposed, current) == 0 ? WORD(CNF_GO_ON)
                                                                : WORD(CNF_CANCELLED);
    }
    const WORD r = cst_CompareValues(1, type, current, change->type, proposed);
    return r == CST_CMP_TRUE    ? WORD(CNF_GO_ON)
           : r == CST_CMP_FALSE ? WORD(CNF_CANCELLED)
                                : WORD(CNF_ERROR);
}

// Returns 0 when the setting is one of the three handled here, 1 when it is not or something
// cannot be read or formatted, and 2 when memory runs out. With 0 and no reset, info stays
// untouched, so the caller can tell the cases apart only if it passed in an empty record.
WORD cnf_CheckSpecialItems(const CHECKCTX* context, const VALUECHANGE* change, RESOLVEINFO* info) {
    if (!Valid(context) || !change || !info) {
        return 1;
    }
    Value watermark;
    if (!ReadCurrent(context, 297, &watermark)) {
        return 1;
    }
    // An empty watermark text means there is nothing to clear, so no reset is proposed whatever
    // the new value is.
    const bool text = !watermark.text.empty();
    const LONG value = ChangeValue(change).number;
    bool reset = false;
    switch (change->funcId) {
    case 296:
        reset = text;
        break;
    case 321:
        reset = text && value == 1;
        break;
    case 8:
        reset = text && value >= 307 && value <= 310;
        break;
    default:
        return 1;
    }
    if (!reset) {
        return 0;
    }
    // The first text names the watermark that goes, the second its new
    // state; three entries clear its text, its settings and its name.
    std::u16string label, none, first, second;
    // All texts are prepared before the first allocation, so these early returns have nothing to
    // free.
    if (!LoadText(context, 302, &label) || !LoadText(context, 426, &none)) {
        return 1;
    }
    if (!Format(context, 706, {label.c_str(), watermark.text.c_str()}, &first) ||
        !Format(context, 706, {label.c_str(), none.c_str()}, &second)) {
        return 1;
    }
    // Each entry's value is a global block of its own, freed with the
    // record: the string pointer followed by the empty string it points at.
    info->conflictText = ToGlobal(first);
    info->changeText = ToGlobal(second);
    info->entries = static_cast<RESOLVEENTRY*>(GlobalAlloc(GPTR, 3 * sizeof(RESOLVEENTRY)));
    // The entry array is zeroed, so entries not yet filled hold null values; the cleanup below
    // depends on that.
    bool complete = info->conflictText && info->changeText && info->entries;
    const WORD ids[] = {297, 299, 1857};
    for (int i = 0; complete && i < 3; ++i) {
        auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, sizeof(LPCWSTR) + sizeof(WCHAR)));
        if (!block) {
            complete = false;
            break;
        }
        // The empty string is the zeroed character just behind the pointer. The block therefore
        // has the same form as a type-6 change value: a pointer to a string pointer.
        const LPCWSTR empty = reinterpret_cast<LPCWSTR>(block + sizeof(LPCWSTR));
        std::memcpy(block, &empty, sizeof empty);
        info->entries[i] = RESOLVEENTRY{ids[i], 6, 4, block};
    }
    // Frees whatever was obtained, which may be only part of it, as GlobalFree ignores null.
    // Clearing the record afterwards keeps the caller from freeing the same blocks again.
    if (!complete) {
        GlobalFree(info->conflictText);
        GlobalFree(info->changeText);
        for (int i = 0; info->entries && i < 3; ++i) {
            GlobalFree(const_cast<void*>(info->entries[i].value));
        }
        GlobalFree(info->entries);
        *info = RESOLVEINFO{};
        return 2;
    }
    info->count = 3;
    return 0;
}

// ---- Custom-paper fit ---------------------------------------------------

namespace {

// The printable size of a paper code in 0.1 mm.
bool PrintableSize(const CHECKCTX* context, WORD code, LONG* width, LONG* length) {
    // A fixed paper takes its print size from the record. A user-defined one takes its actual size
    // minus the margins, held between the record's print size and its maximum: 2100 wide with
    // margins of 50 and 50 gives 2000, and a maximum of 1900 cuts that to 1900.
    DDDREC* record = nullptr;
    if (ddd_GetRecord(DDD_READ_SHORT, context->set->main, context->set->chained, DDDREC_TYPE_PAPER,
                      code, &record) != DDD_OK ||
        !record) {
        return false;
    }
    DDDSIZE print = {}, maxPrint = {}, leftTop = {}, rightBottom = {};
    bool ok = ddd_GetPaperPrintSize(record, &print) == DDD_OK;
    if (ok && paper_IsUserDefined(code)) {
        const CSTCONTEXT cst = Cst(context);
        DDDSIZE size = {};
        ok = paper_GetSize(&cst, code, &size) == PAPER_SIZE_OK &&
             ddd_GetPaperMargins(record, &leftTop, &rightBottom) == DDD_OK &&
             ddd_GetPaperMaxPrintSize(record, &maxPrint) == DDD_OK;
        if (ok) {
            LONG w = LONG(size.cx) - leftTop.cx - rightBottom.cx;
            LONG l = LONG(size.cy) - leftTop.cy - rightBottom.cy;
            // The lower limit is applied last, so it wins if the two limits ever contradict each
            // other.
            w = std::max(std::min(w, LONG(maxPrint.cx)), LONG(print.cx));
            l = std::max(std::min(l, LONG(maxPrint.cy)), LONG(print.cy));
            *width = w;
            *length = l;
        }
    } else if (ok) {
        *width = print.cx;
        *length = print.cy;
    }
    // Reached on success and failure alike once a record was obtained, so the record is released
    // on both paths.
    void* release = record;
    ddd_FreeRecord(&release, -1);
    return ok;
}

} // namespace

// Returns 0 when the sizes fit or the check does not apply, 1 on failure, otherwise CNF_FIT_SPLIT
// or CNF_FIT_WHOLE. Only the last two come with a list in related, which the caller must free.
WORD cnf_CheckCustomPaperFit(const CHECKCTX* context, const VALUECHANGE* change, WORD** related) {
    if (!Valid(context) || !change || !related) {
        return 1;
    }
    *related = nullptr;
    LONG values[4] = {};
    // The order fixes the meaning of values[0] to values[3] below. The proposed value replaces the
    // stored one for the setting being changed, so the fit is judged as if the change were already
    // made.
    const WORD fromChange[] = {296, 321, 8, 262};
    for (int i = 0; i < 4; ++i) {
        if (change->funcId == fromChange[i] && change->value) {
            values[i] = ChangeValue(change).number;
            continue;
        }
        Value v;
        if (!ReadCurrent(context, fromChange[i], &v)) {
            return 1;
        }
        values[i] = v.number;
    }
    Value manual, scale;
    if (!ReadCurrent(context, 1281, &manual) || !ReadCurrent(context, 263, &scale)) {
        return 1;
    }
    const LONG poster = values[0], layout = values[1], paper = values[2];
    // 267 as output stands for the same paper as the input, so both sizes then come from one code.
    const LONG output = values[3] == 267 ? paper : values[3];
    if (layout != 1 || manual.number == 0) {
        return 0;
    }
    // The two factors are packed into one number, one per byte: 258 is 0x0102 and gives p = 1 and
    // q = 2.
    const LONG p = (poster >> 8) & 0xFF, q = poster & 0xFF, s = scale.number;
    LONG w = 0, l = 0, W = 0, L = 0;
    if (!PrintableSize(context, WORD(paper), &w, &l) ||
        !PrintableSize(context, WORD(output), &W, &L)) {
        return 1;
    }
    // A and B are the space left over in each direction, times 100 because s is a percentage. With
    // W = w = 2000, L = l = 2900 and p = q = 2, a scale of 200 leaves 0 in both and fits; 201
    // makes A -2000, a split; 100 leaves 200000 and 290000, exactly one whole sheet each way. The
    // 1LL factor makes the products 64-bit before they can overflow.
    long long A, B;
    // For 258 the output sheet is turned, so its length is set against the paper's width and its
    // width against the paper's length.
    if (poster == 258) {
        A = 1LL * L * p * 100 - 1LL * w * s;
        B = 1LL * W * q * 100 - 1LL * l * s;
    } else {
        A = 1LL * W * p * 100 - 1LL * w * s;
        B = 1LL * L * q * 100 - 1LL * l * s;
    }
    WORD result = 0;
    if (A < 0 || B < 0) {
        result = CNF_FIT_SPLIT;
    }
    // This test comes second on purpose of precedence: for 258 it looks at B alone, so it can
    // replace a split found through a negative A.
    if (poster == 258 ? B > 100LL * W : (A >= 100LL * W && B >= 100LL * L)) {
        result = CNF_FIT_WHOLE;
    }
    if (result == 0) {
        return 0;
    }
    const WORD all[] = {8, 262, 296, 1281, 263};
    // Six zeroed slots for at most five ids keep a terminating 0 in the list. A change of 321 is
    // not among the ids, so all five are listed; a change of 8 leaves four.
    auto* list = static_cast<WORD*>(GlobalAlloc(GPTR, 6 * sizeof(WORD)));
    if (!list) {
        return 1;
    }
    int n = 0;
    for (WORD id : all) {
        if (id != change->funcId) {
            list[n++] = id;
        }
    }
    *related = list;
    return result;
}

// ---- Rule actions of the commit -----------------------------------------

WORD cnf_ApplyConstraintList(int which, const CHECKCTX* context, WORD** changed, WORD* changedCount,
                             const WORD* entries, WORD count) {
    // A count of 0 is valid even without an entries pointer and ends as CNF_UNCHANGED.
    if (!Valid(context) || !changed || !changedCount || (count && !entries)) {
        return CNF_ERROR;
    }
    const CSTCONTEXT cst = Cst(context);
    bool any = false;
    for (WORD i = 0; i < count; ++i) {
        DDDREC_RULE* rule =
            GetRule(context, which == 1 ? DDDREC_TYPE_RULE7 : DDDREC_TYPE_RULE8, entries[i]);
        if (!rule) {
            return CNF_ERROR;
        }
        // Every rule gets the same changed list and count, so the results gather across the
        // entries. The rule is freed before the result is tested, which covers the error return
        // too. An error stops the loop without undoing the entries before it.
        const WORD r = cst_MatchTargets(&cst, rule, changed, changedCount);
        FreeRule(rule);
        if (r == CST_ERROR) {
            return CNF_ERROR;
        }
        any = any || r == CST_MATCH_WRITTEN;
    }
    return any ? CNF_CHANGED : CNF_UNCHANGED;
}

// ---- Setting 266 --------------------------------------------------------

BOOL cnf_SyncItem266(const CHECKCTX* context) {
    if (!Valid(context)) {
        return FALSE;
    }
    // The positions here match the indexes of v used below. One setting that cannot be read ends
    // the function before anything is written.
    const WORD ids[] = {4359, 444, 4098, 331, 320, 321, 341, 448, 4126};
    LONG v[9] = {};
    for (int i = 0; i < 9; ++i) {
        Value value;
        if (!ReadCurrent(context, ids[i], &value)) {
            return FALSE;
        }
        v[i] = value.number;
    }
    const LONG s4359 = v[0], s444 = v[1], s4098 = v[2], s331 = v[3], s320 = v[4], s321 = v[5],
               s448 = v[7], s4126 = v[8];
    bool flag = false;
    // The flag comes from 465 being 2 on a device with capability bit 45, and from 1328 being
    // nonzero on others.
    if (ddd_HasCapability(context->set, DDD_CAP_BIT(45))) {
        Value f;
        if (!ReadCurrent(context, 465, &f)) {
            return FALSE;
        }
        flag = f.number == 2;
    } else {
        Value f;
        if (!ReadCurrent(context, 1328, &f)) {
            return FALSE;
        }
        flag = f.number != 0;
    }
    // 1 is the result when no branch below picks another value. The helpers change d only when a
    // test holds, so a value set before calling them works as the default.
    LONG d = 1;
    // Rule R's second test alone, and the whole rule.
    auto secondTest = [&] {
        if (s331 != 0 && s4098 == 0) {
            d = 12;
        }
    };
    auto ruleR = [&] {
        if (s320 != 0 && s320 != 11) {
            d = 12;
        } else {
            secondTest();
        }
    };
    // Returns whether it settled d. Branch 4 needs the answer to try further tests; branch 3
    // ignores it because 23 is already in place.
    auto finishing = [&] { // 320, then the booklet and the finisher tests
        if (s320 == 11) {
            d = 21;
        } else if (s320 != 0) {
            d = 12;
        } else if ((s321 == 2 && flag) || s448 == 4 || s448 == 5) {
            d = 21;
        } else {
            return false;
        }
        return true;
    };
    if (s444 == 0) {
        switch (s4359) {
        case 0:
            if (s4126 != 0) {
                d = 26;
            }
            break;
        case 1:
            ruleR();
            break;
        case 2:
            // 24 stays unless rule R overrides it: with 320 at 0 and 331 at 0 the result is 24,
            // with 320 at 5 it is 12.
            d = 24;
            ruleR();
            break;
        case 3:
            d = 23;
            finishing();
            break;
        case 4:
            if (!finishing()) {
                // Values 4 and 5 of 448 were already taken as 21 by the helper, so only 2 and 3
                // are left to test here.
                if (s448 == 2 || s448 == 3) {
                    d = 20;
                } else {
                    secondTest();
                }
            }
            break;
        default:
            break;
        }
    } else if (s444 == 1) {
        d = 12;
    } else if (s444 == 2) {
        d = 15;
    } else if (s444 <= 12) {
        // 0, 1 and 2 are handled above, so 3 to 12 map to 2 to 11. From 444 = 1 up, 4359 matters
        // only for 13.
        d = s444 - 1;
    } else if (s444 == 13) {
        if (s4359 == 0 && s4126 != 0) {
            d = 25;
        }
    } else if (s444 == 14) {
        d = 23;
    }
    Value current;
    if (!ReadCurrent(context, 266, &current)) {
        return FALSE;
    }
    // An equal value counts as success without a write. Otherwise the new number is stored with
    // the type just read from the setting.
    if (current.number == d) {
        return TRUE;
    }
    return item_SetByType(context->devmode, context->devData, 266, current.type, ULONG_PTR(d)) == 0;
}
