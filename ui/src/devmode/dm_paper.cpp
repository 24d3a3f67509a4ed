// Paper resolution against the spooler's forms and the model's papers, and
// the paper step of the devmode merge (see dm_paper.h).
#include "ui/devmode/dm_paper.h"

#include <cstdlib>
#include <cstring>

#include "common/ddd/cst.h"
#include "common/ddd/paper.h"
#include "common/io/prn.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "ui/devmode/dm_convert.h"
#include "ui/devmode/dm_merge.h"
#include "ui/util/util.h"

namespace {

// Inclusive tolerance for each side: 2100 matches 2110 but not 2111.
constexpr int kSameWithin = 10; // 1 mm in 0.1 mm
// The slot index is added to each of these three bases. The bases lie 20 apart (5889, 5909, 5929),
// so more than 20 slots would make the width ids run into the length ids.
constexpr WORD kSlotWidthItem = 5889;
constexpr WORD kSlotLengthItem = 5909;
constexpr WORD kSlotNameItem = 5929;
// Both are read only by dm_MergePaper: the request item counts when it is exactly 1, otherwise
// this flag item is read in its place.
constexpr WORD kCustomFlagItem = 1331;
constexpr WORD kCustomRequestItem = 1353;

// Cuts the name at PAPER_REQ_NAME_CHARS and always terminates it, so out must hold one WCHAR more
// than that. A null name gives an empty string.
void CopyName(WCHAR* out, LPCWSTR name) {
    int i = 0;
    for (; name && i < PAPER_REQ_NAME_CHARS && name[i]; ++i) {
        out[i] = name[i];
    }
    out[i] = 0;
}

// Null never matches, not even another null, so a missing name cannot pick a paper. The comparison
// is case-sensitive.
bool SameText(LPCWSTR a, LPCWSTR b) {
    return a && b && lstrcmpW(a, b) == 0;
}

// An item that cannot be read and an item that holds 0 look the same to the caller; wider values
// keep their low 16 bits.
WORD Word(void* devmode, WORD id) {
    DWORD v = 0;
    return item_GetNumber(id, devmode, nullptr, &v) ? WORD(v) : 0;
}

bool PutWord(void* devmode, WORD id, WORD v) {
    return item_SetByType(devmode, nullptr, id, ITEMTYPE_INT16, v) == ITEM_OK;
}

// The size is in bytes and counts the terminator, and the item setter gets the address of the
// pointer, not the text itself. Callers check for a null name first.
bool PutName(void* devmode, LPCWSTR name) {
    return item_SetValue(FUNCID_FORM_NAME, devmode, nullptr, ITEMTYPE_STRING,
                         DWORD((lstrlenW(name) + 1) * sizeof(WCHAR)), &name) == ITEM_OK;
}

// The custom-size range from the first user-defined paper's record.
bool InCustomRange(DDDSET* set, WORD width, WORD length) {
    // Both ends of the range are inclusive, and the sides are compared as given: unlike
    // paper_MatchSize, nothing is rotated, so a landscape size has to fit the width and length
    // limits as it stands.
    WORD minW = 0, minL = 0, maxW = 0, maxL = 0;
    return hdl_GetPaperPrintArea(set, PAPER_CODE_FIRST_SLOT, &minW, &minL, &maxW, &maxL) &&
           width >= minW && width <= maxW && length >= minL && length <= maxL;
}

bool IsModelPaperName(DDDSET* set, LPCWSTR name) {
    PAPERREQ by{}, found{};
    CopyName(by.name, name);
    // An empty name is refused before the walk; otherwise a form without a name would match a
    // model paper without one.
    return by.name[0] && paper_FindModelPaper(set, PAPER_WAY_NAME, &by, &found) == 0;
}

// A requested name that begins with a user-defined paper's name never
// picks a form by name.
bool NamesUserPaper(void* devData, LPCWSTR name) {
    // Without devData no slot can be read and the answer is false, which leaves the name usable
    // for matching. Slots that are unreadable or not text are skipped.
    for (int i = 0; devData && i < PAPER_SLOTS; ++i) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR slotName = 0;
        if (item_GetValue(WORD(kSlotNameItem + i), nullptr, devData, &type, &size, &slotName) !=
                ITEM_OK ||
            type != ITEMTYPE_STRING) {
            continue;
        }
        const auto* s = reinterpret_cast<LPCWSTR>(slotName);
        // Empty slot names are passed over because empty text is a prefix of every name and would
        // rule out all requests by name.
        if (s && s[0] && str_BeginsWith(name, s)) {
            return true;
        }
    }
    return false;
}

// Owns the form array for one lookup and frees it on destruction, so it must not be copied: two
// copies would free the same block. If the enumeration fails the count is 0 and the callers' loops
// simply do not run.
struct Forms {
    FORM_INFO_1W* forms = nullptr;
    DWORD count = 0;
    explicit Forms(HANDLE printer) {
        DWORD size = 0;
        if (prn_EnumForms(printer, &forms, &size, &count) != PRN_FORM_OK) {
            forms = nullptr;
            count = 0;
        }
    }
    ~Forms() { GlobalFree(forms); }
    WORD Width(DWORD i) const { return prn_ToTenthMm(forms[i].Size.cx); }
    WORD Length(DWORD i) const { return prn_ToTenthMm(forms[i].Size.cy); }
    void Result(DWORD i, PAPERREQ* r) const {
        // A form's code is its one-based position in the enumeration: index 0 gives code 1. The
        // matching by code relies on the same i + 1.
        r->code = WORD(i + 1);
        r->width = Width(i);
        r->length = Length(i);
        CopyName(r->name, forms[i].pName);
    }
};

void CustomResult(WORD width, WORD length, PAPERREQ* r) {
    *r = PAPERREQ{};
    // The result is cleared first, so its name is empty; dm_MergePaper then writes no form name
    // for it.
    r->code = PAPER_CODE_USER;
    r->width = width;
    r->length = length;
}

// The size way: the forms of the requested size, one picked by code, by
// name or as the first of the model's papers.
bool MatchBySize(const PAPERREQ* req, DDDSET* set, void* devData, HANDLE printer, DWORD fields,
                 PAPERREQ* result) {
    Forms f(printer);
    const bool byName =
        (fields & DM_FORMNAME) && req->name[0] && !NamesUserPaper(devData, req->name);
    // The passes go from the most specific pick to the least: by code, by name, then any form of
    // that size. Each pass scans all forms again, so a code match late in the list still beats an
    // earlier form that only fits the size.
    for (int pass = 0; pass < 3; ++pass) {
        if ((pass == 0 && !(fields & DM_PAPERSIZE)) || (pass == 1 && !byName)) {
            continue;
        }
        for (DWORD i = 0; i < f.count; ++i) {
            // The size may match turned by 90 degrees or be up to 1 mm off; the result then
            // carries the form's own width and length, not the requested ones.
            if (!paper_MatchSize(req->width, req->length, f.Width(i), f.Length(i))) {
                continue;
            }
            const bool picked = pass == 0   ? i + 1 == req->code
                                : pass == 1 ? SameText(f.forms[i].pName, req->name)
                                            : true;
            // A form of the right size and pick still counts only if the model has a paper of the
            // same name. With code 9, pass 0 can accept only index 8, and if that form's name is
            // unknown to the model the later passes go on looking.
            if (picked && IsModelPaperName(set, f.forms[i].pName)) {
                f.Result(i, result);
                return true;
            }
        }
    }
    // Reached only when no form was accepted: the requested size itself becomes a user size if the
    // model's custom range covers it.
    if (InCustomRange(set, req->width, req->length)) {
        CustomResult(req->width, req->length, result);
        return true;
    }
    return false;
}

} // namespace

BOOL paper_MatchForm(const PAPERREQ* req, DDDSET* set, void* devData, HANDLE printer, int way,
                     PAPERREQ* result) {
    // The size way is refused here; paper_ResolveRequest handles it through MatchBySize.
    if (!req || !set || !result || (way != PAPER_WAY_CODE && way != PAPER_WAY_NAME)) {
        return FALSE;
    }
    const bool byCode = way == PAPER_WAY_CODE;
    Forms f(printer);
    for (DWORD i = 0; i < f.count; ++i) {
        // By code, req->code is the one-based form number, so 0 matches no form.
        if (byCode ? i + 1 != req->code : !SameText(f.forms[i].pName, req->name)) {
            continue;
        }
        PAPERREQ bySize{}, found{};
        bySize.width = f.Width(i);
        bySize.length = f.Length(i);
        // Any one of three tests lets the form through: special form mode, a model paper of the
        // same name, or a model paper of about the same size. The model's papers are walked only
        // as far as needed, since the tests stop at the first success.
        if (cfg_IsSpecialFormMode(set, devData) || IsModelPaperName(set, f.forms[i].pName) ||
            paper_FindModelPaper(set, PAPER_WAY_SIZE, &bySize, &found) == 0) {
            f.Result(i, result);
            return TRUE;
        }
        // A form the model does not know is still usable as a plain size. The result then has the
        // user code and no name, so the link to the form is lost.
        if (InCustomRange(set, bySize.width, bySize.length)) {
            CustomResult(bySize.width, bySize.length, result);
            return TRUE;
        }
        return FALSE; // only the first form that matches is looked at
    }
    return FALSE;
}

namespace {

// Walks item 8's options; `visit` gets each option and its linked paper
// record (null when it has none) and answers true to stop. 0 stopped, else
// the walk's own result.
template <typename Visit>
int WalkPaperOptions(DDDSET* set, Visit visit) {
    // Options are numbered from 1, and the loop has no bound of its own: it ends when an option
    // cannot be read or when visit asks to stop.
    for (WORD n = 1;; ++n) {
        WORD type = 0;
        DDDREC* option = nullptr;
        const int r = ddd_GetItemOption(DDD_READ_SHORT, set->main, set->chained, FUNCID_PAPER_SIZE,
                                        n, &type, &option);
        if (r != DDD_OK) {
            return r;
        }
        WORD linked = 0;
        DDDREC* record = nullptr;
        const bool paper = ddd_GetLinkedRecord(DDD_READ_SHORT, set->main, set->chained, option,
                                               &linked, &record) == DDD_OK &&
                           linked == DDDREC_TYPE_PAPER;
        DWORD value = 0;
        const bool numbered =
            ddd_ValueNumber(&reinterpret_cast<const DDDREC_OPTION*>(option)->value, &value);
        // An option without a number is passed as 0xFFFFFFFF. No 16-bit code equals that, but a
        // visitor that narrows the value to WORD must first check that it is at most 0xFFFF.
        const bool stop = visit(numbered ? value : 0xFFFFFFFFu,
                                paper ? reinterpret_cast<const DDDREC_PAPER*>(record) : nullptr);
        // Both records are released right after the visit, also when it stops the walk, so a
        // visitor must copy what it needs and keep no pointer into them.
        ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
        ddd_FreeRecord(reinterpret_cast<void**>(&option), -1);
        if (stop) {
            return 0;
        }
    }
}

// The entries of the set's paper list: 1, -1 without a set, -2 without a
// list.
int ListCount(DDDSET* set, WORD* count) {
    if (!set) {
        return -1;
    }
    const int r = paper_GetCount(set, count, PAPER_COUNT_ALL);
    return r == 1 ? 1 : r == -1 ? -1 : -2;
}

} // namespace

// The codes form two separate runs: slots 0 to 4 give 262 to 266, and slot 5 starts again at 287,
// so slot 7 gives 289. A slot out of range gives 0.
WORD paper_SlotToCode(int slot) {
    if (slot < 0 || slot >= PAPER_SLOTS) {
        return 0;
    }
    return WORD(slot < 5 ? 262 + slot : 287 + (slot - 5));
}

BOOL paper_ReadCustomItems(void* devmode, void* devData, ULONG_PTR value, WORD valueType,
                           PAPERREQ* request, LPWSTR name, int chars) {
    if (!request || !name || chars <= 0) {
        return FALSE;
    }
    // The value type decides how many low bits count. With type 2, 0x10106 is masked to 0x106,
    // which is 262 and so slot 0. With type 8 the result is at most 255, below the lowest slot
    // code, and the call ends in FALSE.
    const ULONG_PTR mask = valueType == 8                     ? 0xFF
                           : valueType == 2 || valueType == 3 ? 0xFFFF
                                                              : 0xFFFFFFFF;
    int slot = -1;
    for (int i = 0; i < PAPER_SLOTS && slot < 0; ++i) {
        if (paper_SlotToCode(i) == (value & mask)) {
            slot = i;
        }
    }
    // The display name goes straight into the caller's buffer, so that buffer may already be
    // filled when a later read fails. The request is written only after every item has been read.
    if (slot < 0 || !res_GetCustomPaperName(slot, name, chars)) {
        return FALSE;
    }
    DWORD width = 0, length = 0;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slotName = 0;
    // Each value sits at its base id plus the slot: slot 2 reads items 5891, 5911 and 5931. One
    // missing item fails the whole call.
    if (!item_GetNumber(WORD(kSlotWidthItem + slot), devmode, devData, &width) ||
        !item_GetNumber(WORD(kSlotLengthItem + slot), devmode, devData, &length) ||
        item_GetValue(WORD(kSlotNameItem + slot), devmode, devData, &type, &size, &slotName) !=
            ITEM_OK ||
        type != ITEMTYPE_STRING) {
        return FALSE;
    }
    *request = {};
    request->code = paper_SlotToCode(slot);
    request->width = WORD(width);
    request->length = WORD(length);
    str_CopyN(request->name, reinterpret_cast<LPCWSTR>(slotName), PAPER_REQ_NAME_CHARS + 1);
    return TRUE;
}

// Turns the second size to the orientation of the first before comparing, so 2100 x 2970 matches
// 2970 x 2100. A square counts as portrait.
BOOL paper_MatchSize(WORD width1, WORD length1, WORD width2, WORD length2) {
    const bool portrait1 = width1 <= length1, portrait2 = width2 <= length2;
    const int w2 = portrait1 == portrait2 ? width2 : length2;
    const int l2 = portrait1 == portrait2 ? length2 : width2;
    return std::abs(int(width1) - w2) <= kSameWithin && std::abs(int(length1) - l2) <= kSameWithin;
}

// Returns 0 when found, 1 for bad arguments, 2 when no paper fits and 3 when the walk ran out of
// memory. The result is written only on 0.
int paper_FindModelPaper(DDDSET* set, int way, const PAPERREQ* request, PAPERREQ* result) {
    if (!set || !request || !result || way < PAPER_WAY_CODE || way > PAPER_WAY_NAME) {
        return 1;
    }
    bool found = false;
    const int walk = WalkPaperOptions(set, [&](DWORD, const DDDREC_PAPER* paper) {
        if (!paper) {
            return false;
        }
        // By code, the key of the linked paper record is compared, not the option's value that
        // other walks in this file use. The first paper that fits wins.
        found = way == PAPER_WAY_CODE   ? paper->hdr.key == request->code
                : way == PAPER_WAY_SIZE ? paper_MatchSize(request->width, request->length,
                                                          paper->size.cx, paper->size.cy)
                                        : SameText(paper->name, request->name);
        if (found) {
            result->code = paper->hdr.key;
            result->width = paper->size.cx;
            result->length = paper->size.cy;
            CopyName(result->name, paper->name);
        }
        return found;
    });
    return found ? 0 : walk == DDD_ERR_MEMORY ? 3 : 2;
}

BOOL paper_ResolveRequest(const PAPERREQ* request, DDDSET* set, void* devmode, void* devData,
                          HANDLE printer, PAPERREQ* result, DWORD fields, BOOL customFlag) {
    if (!(fields & DM_PAPER_BITS) || !request || !result) {
        return FALSE;
    }
    *result = *request;
    // A size counts only with both sides nonzero; one side alone cannot be matched.
    const bool both = request->width && request->length;
    const bool allowed = dm_IsCustomSizeAllowed(devmode, devData) != 0;
    constexpr DWORD kSizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
    // A user size that is allowed and has both size bits is taken as it stands, without looking at
    // any form. It fails only if a side is 0.
    if (request->code == PAPER_CODE_USER) {
        if (allowed && (fields & kSizeBits) == kSizeBits) {
            return both;
        }
        // Other user-size requests are narrowed to one way. If custom sizes are allowed, only the
        // code is tried; if not, a complete size goes to the size match alone, so that a form or
        // the model's range has to cover it. Without a complete size the bits stay as they were.
        fields = allowed ? DM_PAPERSIZE : both ? kSizeBits : fields;
    }
    const bool bySize = (fields & kSizeBits) && both;
    const bool byCode = fields & DM_PAPERSIZE;
    const bool byName = (fields & DM_FORMNAME) && request->name[0];
    enum { kSize, kCode, kName };
    const int sizeFirst[] = {kSize, kCode, kName};
    const int codeFirst[] = {kCode, kName, kSize};
    // Size normally goes first. The custom flag puts code and name ahead of it, except for the
    // user code, which names no particular paper.
    const int* order = request->code != PAPER_CODE_USER && customFlag ? codeFirst : sizeFirst;
    for (int i = 0; i < 3; ++i) {
        switch (order[i]) {
        case kSize:
            if (bySize) {
                // The size match is final: its failure is returned without trying the remaining
                // ways. Code and name still matter inside it, to choose among forms of the same
                // size.
                return MatchBySize(request, set, devData, printer, fields, result);
            }
            break;
        case kCode:
            if (byCode) {
                if (paper_MatchForm(request, set, devData, printer, PAPER_WAY_CODE, result)) {
                    return TRUE;
                }
                // Here the user code came without both size bits, as line-by-line it was narrowed
                // to the code way above. With no form under that number, the request's own width
                // and length are used if both are nonzero.
                if (request->code == PAPER_CODE_USER && allowed) {
                    *result = *request;
                    return both;
                }
            }
            break;
        default:
            if (byName && paper_MatchForm(request, set, devData, printer, PAPER_WAY_NAME, result)) {
                return TRUE;
            }
            break;
        }
    }
    return FALSE;
}

// Merges into working when there is one, otherwise input is changed in place. The request is
// always read from input, and what happens when it cannot be resolved depends on which of the two
// cases applies.
BOOL dm_MergePaper(DDDSET* set, void* working, void* input, void* devData, HANDLE printer,
                   DWORD fields) {
    void* target = working ? working : input;
    PAPERREQ req{};
    req.length = Word(input, FUNCID_PAPER_LENGTH);
    req.width = Word(input, FUNCID_PAPER_WIDTH);
    req.code = Word(input, FUNCID_PAPER_SIZE);
    CopyName(req.name, reinterpret_cast<LPCWSTR>(item_GetTyped(input, nullptr, FUNCID_FORM_NAME, 6)));
    // The custom flag is taken from input if its header check succeeds or if there is no working
    // devmode; otherwise from working.
    void* flagFrom = dm_CheckHeader(set, input, devData) || !working ? input : working;
    DWORD custom = 0;
    if (!item_GetNumber(kCustomRequestItem, flagFrom, nullptr, &custom) || custom != 1) {
        item_GetNumber(kCustomFlagItem, flagFrom, nullptr, &custom);
    }
    PAPERREQ found{};
    if (!paper_ResolveRequest(&req, set, input, devData, printer, &found, fields, custom != 0)) {
        if (working) {
            return TRUE; // the working devmode keeps its paper
        }
        // In place: the printer's own devmode gives the paper.
        auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
        // Zeroed at the start because dm_FreeInput below runs on every path, also when there was
        // no printer info and dm_TakeInput was never called.
        DMINPUT own{};
        const bool ok = info && info->pDevMode && dm_TakeInput(info->pDevMode, &own);
        bool copied = false;
        if (ok) {
            LPCWSTR name = reinterpret_cast<LPCWSTR>(item_GetTyped(own.bytes, nullptr, FUNCID_FORM_NAME, 6));
            // The chain stops at the first failed write, and items already written stay changed. A
            // printer devmode without a form name is accepted, and input then keeps its old name.
            copied = PutWord(input, FUNCID_PAPER_SIZE, Word(own.bytes, FUNCID_PAPER_SIZE)) &&
                     PutWord(input, FUNCID_PAPER_LENGTH, Word(own.bytes, FUNCID_PAPER_LENGTH)) &&
                     PutWord(input, FUNCID_PAPER_WIDTH, Word(own.bytes, FUNCID_PAPER_WIDTH)) &&
                     (!name || PutName(input, name));
        }
        // Released only after the copies, since the values and the name are read from own.
        dm_FreeInput(&own);
        GlobalFree(info);
        return copied;
    }
    // A failure part of the way leaves the earlier items written, with the fields not yet updated.
    // An empty name is not written, so an old name text can remain in the target.
    if (!PutWord(target, FUNCID_PAPER_LENGTH, found.length) ||
        !PutWord(target, FUNCID_PAPER_WIDTH, found.width) ||
        !PutWord(target, FUNCID_PAPER_SIZE, found.code) ||
        (found.name[0] && !PutName(target, found.name))) {
        return FALSE;
    }
    DWORD inFields = 0, outFields = 0;
    item_GetNumber(FUNCID_FIELDS, input, nullptr, &inFields);
    item_GetNumber(FUNCID_FIELDS, target, nullptr, &outFields);
    // The target's own bits are kept and only the name and code bits are carried over from input;
    // its size bits are not.
    outFields |= inFields & (DM_FORMNAME | DM_PAPERSIZE);
    if (custom) {
        outFields |= DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    // A user size is described by width and length, so both bits are set and the form-name bit is
    // cleared. This also keeps a name text left in the target from being taken as valid.
    if (found.code == PAPER_CODE_USER) {
        outFields = (outFields & ~DWORD(DM_FORMNAME)) | DM_PAPERLENGTH | DM_PAPERWIDTH;
    }
    return item_SetByType(target, nullptr, FUNCID_FIELDS, ITEMTYPE_DWORD, outFields) == ITEM_OK;
}

// by selects the key: 1 code, 2 form number, 3 name, with key then holding a string pointer. what
// selects the output: 1 code, 2 form, 3 name, 4 size, and out must point to the matching type.
// Returns 1 on success, -100 for bad arguments, -1 or -2 from ListCount, and -3 when nothing is
// found.
int paper_Find(DDDSET* set, int by, ULONG_PTR key, int what, void* out) {
    if (by < 1 || by > 3 || what < 1 || what > 4 || !out) {
        return -100;
    }
    WORD count = 0;
    const int r = ListCount(set, &count);
    if (r != 1) {
        return r;
    }
    for (DWORD i = 0; i < count; ++i) {
        // Reset for each entry, so a failed read cannot leave the previous entry's values in the
        // comparison.
        WORD code = 0, form = 0;
        LPCWSTR name = nullptr;
        paper_GetByIndex(set, i, PAPER_FIELD_CODE, &code);
        paper_GetByIndex(set, i, PAPER_FIELD_FORM, &form);
        paper_GetByIndex(set, i, PAPER_FIELD_NAME, &name);
        const bool match = by == 1   ? code == key
                           : by == 2 ? form == key
                                     : SameText(name, reinterpret_cast<LPCWSTR>(key));
        if (!match) {
            continue;
        }
        const int field = what == 1 ? PAPER_FIELD_CODE
                          : what == 2 ? PAPER_FIELD_FORM
                          : what == 3 ? PAPER_FIELD_NAME
                                      : PAPER_FIELD_SIZE;
        // The first matching entry decides; if its field cannot be read, later entries are not
        // tried.
        return paper_GetByIndex(set, i, field, out) == 1 ? 1 : -3;
    }
    return -3;
}

LPWSTR paper_FormatCustomSizeText(HMODULE module, const PAPERREQ* request, DWORD unit) {
    constexpr UINT kSeparator = 2009, kFrameMm = 703, kFrameInch = 9247, kDecimalSign = 9241;
    constexpr int kChars = 64;
    if (!module || !request) {
        return nullptr;
    }
    // The zeroed buffers matter: _snwprintf writes no terminator when the text is cut, and the
    // limit of kChars - 1 keeps the last zero in place.
    WCHAR separator[kChars] = {}, frame[kChars] = {}, width[kChars] = {}, length[kChars] = {};
    const bool inch = (unit & PAPER_UNIT_INCH) != 0;
    if (LoadStringW(module, kSeparator, separator, kChars) <= 0 ||
        LoadStringW(module, inch ? kFrameInch : kFrameMm, frame, kChars) <= 0) {
        return nullptr;
    }
    if (inch) {
        WCHAR sign[kChars] = {};
        if (LoadStringW(module, kDecimalSign, sign, kChars) <= 0) {
            return nullptr;
        }
        const BOOL oneDecimal = (unit & PAPER_UNIT_ONE_DECIMAL) != 0;
        // Two-decimal fractions are padded to two digits: a whole part of 8 with 5 hundredths has
        // to show 05 after the sign, as a bare 5 would read as five tenths.
        LPCWSTR format = oneDecimal ? u"%u%s%u" : u"%u%s%02u";
        const LONG sides[2] = {request->width, request->length};
        WCHAR* texts[2] = {width, length};
        for (int i = 0; i < 2; ++i) {
            LONG whole = 0, fraction = 0;
            units_SplitHundredths(oneDecimal, units_MmToInch(sides[i], nullptr), &whole, &fraction);
            _snwprintf(texts[i], kChars - 1, format, unsigned(whole), sign, unsigned(fraction));
        }
    } else {
        // Tenths of a millimetre become whole millimetres by cutting, not rounding: 2159 prints as
        // 215.
        _snwprintf(width, kChars - 1, u"%u", unsigned(request->width / 10));
        _snwprintf(length, kChars - 1, u"%u", unsigned(request->length / 10));
    }
    // The frame is a resource text with two %s; the driver's own formatter
    // prints any other % directive as written.
    WCHAR size[2 * kChars] = {};
    ui_Format(size, 2 * kChars, frame, static_cast<LPCWSTR>(width), static_cast<LPCWSTR>(length));
    // Has room for the longest request name plus the separator and the formatted size. The text is
    // assembled as name, separator, size and duplicated at the end because this buffer is local.
    WCHAR text[PAPER_REQ_NAME_CHARS + 4 * kChars] = {};
    CopyName(text, request->name);
    str_AppendBounded(text, int(sizeof text / sizeof *text), separator);
    str_AppendBounded(text, int(sizeof text / sizeof *text), size);
    return str_Duplicate(text);
}

// The devmode argument is not used; the answer depends on devData alone. Missing devData or an
// unreadable item means not allowed.
DWORD dm_IsCustomSizeAllowed(void*, void* devData) {
    DWORD v = 0;
    return devData && item_GetNumber(5200, nullptr, devData, &v) ? v : 0;
}

// Turns the stored paper code into a form name where it can, then merges in place so that the name
// is looked up among this printer's forms. The code alone would not do, as form numbers depend on
// the printer's own list.
BOOL dm_FixPaperForPrinter(DDDSET* set, HANDLE printer, void* devmode, void* devData) {
    const WORD code = Word(devmode, FUNCID_PAPER_SIZE);
    if (code == PAPER_CODE_USER) {
        DWORD fields = 0;
        item_GetNumber(FUNCID_FIELDS, devmode, nullptr, &fields);
        // A user size has no paper to name, so it is resolved with the field bits it already
        // carries.
        return dm_MergePaper(set, nullptr, devmode, devData, printer, fields);
    }
    DWORD fields = DM_FORMNAME;
    WCHAR name[PAPER_NAME_CHARS + 1] = {};
    int slot = -1;
    for (int i = 0; i < PAPER_SLOTS; ++i) {
        if (paper_SlotToCode(i) == code) {
            slot = i;
        }
    }
    // The order matters: a user-defined paper's code is checked first, because the same number
    // could also be a spooler form. Then come the paper list, the built-in forms and last the
    // model's papers.
    if (slot >= 0) {
        if (!res_GetCustomPaperName(slot, name, PAPER_NAME_CHARS)) {
            return FALSE;
        }
    } else if (paper_HasList(set)) {
        LPCWSTR listed = nullptr;
        if (paper_Find(set, 1, code, 3, &listed) != 1 || !listed) {
            return FALSE;
        }
        // CopyName is bounded by PAPER_REQ_NAME_CHARS, so the name buffer, sized by
        // PAPER_NAME_CHARS, must not be the smaller one.
        CopyName(name, listed);
    } else if (prn_IsBuiltinForm(printer, code)) {
        // A built-in form is looked up by its number; the name stays empty and the one in the
        // devmode is left alone.
        fields = DM_PAPERSIZE;
    } else {
        PAPERREQ by{}, found{};
        by.code = code;
        if (paper_FindModelPaper(set, PAPER_WAY_CODE, &by, &found) != 0) {
            return FALSE;
        }
        CopyName(name, found.name);
    }
    // Has to come before the merge, which reads the form name back from this devmode.
    if (name[0] && !PutName(devmode, name)) {
        return FALSE;
    }
    return dm_MergePaper(set, nullptr, devmode, devData, printer, fields);
}

// All results are in tenths of a millimetre. marginsA is the left and top margin, marginsB the
// right and bottom one. Returns 1, or the same negative codes as paper_Find.
int paper_GetMargins(DDDSET* set, WORD code, SIZE* size, SIZE* printable, SIZE* marginsA,
                     SIZE* marginsB) {
    if (!size || !printable || !marginsA || !marginsB) {
        return -100;
    }
    WORD count = 0;
    const int r = ListCount(set, &count);
    if (r != 1) {
        return r;
    }
    const PAPERLIST* list = set->paperList;
    for (DWORD i = 0; list && i < count; ++i) {
        const PAPERENTRY& e = list->entries[i];
        if (e.code != code) {
            continue;
        }
        // Thousandths of a millimetre to tenths.
        auto tenth = [](LONG v) { return LONG(v / 100); };
        // Every edge is cut to tenths before any subtraction. A width of 210000 and a right edge
        // of 205760 give 2100 and 2057, so the right margin is 43.
        const LONG w = tenth(e.width), l = tenth(e.height);
        const LONG left = tenth(e.imageable[0]), top = tenth(e.imageable[1]);
        const LONG right = tenth(e.imageable[2]), bottom = tenth(e.imageable[3]);
        *size = SIZE{w, l};
        *printable = SIZE{right - left, bottom - top};
        *marginsA = SIZE{left, top};
        *marginsB = SIZE{w - right, l - bottom};
        return 1;
    }
    return -3;
}

// Opens and closes its own set, so callers need none. The number compared is the option's value,
// not the key of a linked paper record.
BOOL paper_IsModelOption(HANDLE printer, WORD code) {
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return FALSE;
    }
    bool found = false;
    WalkPaperOptions(set, [&](DWORD value, const DDDREC_PAPER*) {
        found = value == code;
        return found;
    });
    ddd_Close(set);
    return found;
}

int paper_CodeForForm(HANDLE printer, DWORD formNumber, WORD* code) {
    // Cleared first so that each failure leaves 0 in it.
    if (code) {
        *code = 0;
    }
    // The form's name and kind from one enumeration of the forms.
    LPWSTR name = nullptr;
    bool builtin = false;
    FORM_INFO_1W* forms = nullptr;
    DWORD size = 0;
    DWORD count = 0;
    if (printer && formNumber != 0 &&
        prn_EnumForms(printer, &forms, &size, &count) == PRN_FORM_OK) {
        if (formNumber <= count) {
            // The name is duplicated because the form array is freed before the walks that compare
            // against it. Form numbers are one-based, hence the - 1.
            name = str_DuplicateN(forms[formNumber - 1].pName, 0x7FFFFFFF);
            builtin = (forms[formNumber - 1].Flags & FORM_BUILTIN) != 0;
        }
    }
    if (forms) {
        GlobalFree(forms);
    }
    DDDSET* set = name ? ddd_Open(printer) : nullptr;
    // One exit for every missing piece, freeing whatever was obtained; the set is opened only when
    // a name was found.
    if (!name || !set || !code) {
        GlobalFree(name);
        if (set) {
            ddd_Close(set);
        }
        return PRN_FORM_BAD_ARG;
    }
    int result = PRN_FORM_NOT_FOUND;
    // For a built-in form the number itself may be an option value: built-in form 9 gives code 9
    // if the model has an option numbered 9. Other forms go straight to the name.
    if (builtin && formNumber <= 0xFFFF) {
        WalkPaperOptions(set, [&](DWORD value, const DDDREC_PAPER*) {
            if (value == formNumber) {
                *code = WORD(formNumber);
                result = PRN_FORM_OK;
            }
            return result == PRN_FORM_OK;
        });
    }
    if (result != PRN_FORM_OK) {
        const int walk = WalkPaperOptions(set, [&](DWORD value, const DDDREC_PAPER* paper) {
            // By name, the code is the option's value and not the form number. The limit of 0xFFFF
            // drops options without a usable number.
            if (paper && value <= 0xFFFF && SameText(paper->name, name)) {
                *code = WORD(value);
                result = PRN_FORM_OK;
            }
            return result == PRN_FORM_OK;
        });
        // Running out of options is the normal end and stays "not found"; any other walk result is
        // passed on.
        if (result != PRN_FORM_OK && walk != DDD_ERR_NOTFOUND) {
            result = walk; // the walk's own error
        }
    }
    GlobalFree(name);
    ddd_Close(set);
    return result;
}

namespace {

// The user-defined paper whose spooler form has this name; -1 for none.
int SlotOfForm(LPCWSTR formName) {
    // A null or empty form name gives -1, so callers can pass a failed name lookup straight in.
    for (int i = 0; formName && formName[0] && i < PAPER_SLOTS; ++i) {
        WCHAR name[RES_PAPER_NAME_CHARS] = {};
        if (res_GetCustomPaperName(i, name) && SameText(name, formName)) {
            return i;
        }
    }
    return -1;
}

// Whether a user-defined paper's code is one of the model's papers (item
// 8's options).
bool IsModelUserPaper(DDDSET* set, DWORD code) {
    bool option = false;
    // The check narrows the code to 16 bits while the walk compares it whole, so callers pass
    // codes that already fit a WORD.
    if (paper_IsCustomCode(WORD(code))) {
        WalkPaperOptions(set, [&](DWORD value, const DDDREC_PAPER*) {
            option = value == code;
            return option;
        });
    }
    return option;
}

} // namespace

// Replaces the paper code in the devmode with a user-defined paper's code when the stored paper is
// really that one. Only the code item is written, and only on the path that returns TRUE.
BOOL dm_MatchUserPaper(HANDLE printer, DDDSET* set, void* devmode) {
    DWORD code = 0, fields = 0;
    if (!printer || !set || !devmode ||
        !item_GetNumber(FUNCID_PAPER_SIZE, devmode, nullptr, &code) ||
        !item_GetNumber(FUNCID_FIELDS, devmode, nullptr, &fields)) {
        return FALSE;
    }
    code &= 0xFFFF;
    int slot = -1;
    if (code == PAPER_CODE_USER) {
        // The user size: only with the name of a user-defined paper's form
        // and at that form's size, as the OK stores such a paper.
        constexpr DWORD kSizeBits = DM_PAPERLENGTH | DM_PAPERWIDTH;
        LPCWSTR name =
            reinterpret_cast<LPCWSTR>(item_GetTyped(devmode, nullptr, FUNCID_FORM_NAME, 6));
        slot = (fields & kSizeBits) == kSizeBits ? SlotOfForm(name) : -1;
        FORM_INFO_1W* form = nullptr;
        if (slot >= 0 && prn_GetFormByName(printer, name, &form) == PRN_FORM_OK && form) {
            // The sizes must agree exactly and in the same orientation, without the 1 mm tolerance
            // of paper_MatchSize. A user size that was edited afterwards therefore stays a user
            // size.
            if (prn_ToTenthMm(form->Size.cx) != Word(devmode, FUNCID_PAPER_WIDTH) ||
                prn_ToTenthMm(form->Size.cy) != Word(devmode, FUNCID_PAPER_LENGTH)) {
                slot = -1;
            }
        } else {
            slot = -1;
        }
        GlobalFree(form);
    } else if (!paper_IsCustomCode(WORD(code)) && !prn_IsBuiltinForm(printer, code)) {
        // A spooler form by its number.
        LPWSTR name = prn_GetFormName(printer, code);
        slot = SlotOfForm(name);
        GlobalFree(name);
    }
    // The slot's code must also be one of the model's options before it is stored: slot 2 gives
    // 264, which is written only if item 8 offers 264.
    return slot >= 0 && IsModelUserPaper(set, paper_SlotToCode(slot)) &&
           PutWord(devmode, FUNCID_PAPER_SIZE, paper_SlotToCode(slot));
}

// Returns 0 when the code can stay or was replaced, 2 when the form has no name, and 1 or the
// walk's error otherwise.
int dm_MatchPaperToForm(HANDLE printer, DDDSET* set, void* devmode, void* devData) {
    DWORD code = 0;
    if (!set || !item_GetNumber(FUNCID_PAPER_SIZE, devmode, nullptr, &code)) {
        return 1;
    }
    code &= 0xFFFF;
    // A user-defined paper of the model is its own paper, never a form
    // number (with enough forms its code would name another form).
    if (IsModelUserPaper(set, code) || dm_MatchUserPaper(printer, set, devmode)) {
        return 0;
    }
    // A built-in form number that the model also offers as an option value needs no translation.
    if (prn_IsBuiltinForm(printer, code) && paper_IsModelOption(printer, WORD(code))) {
        return 0;
    }
    DWORD fields = 0;
    item_GetNumber(FUNCID_FIELDS, devmode, nullptr, &fields);
    if (code == PAPER_CODE_USER &&
        (fields & (DM_PAPERLENGTH | DM_PAPERWIDTH)) == (DM_PAPERLENGTH | DM_PAPERWIDTH) &&
        dm_IsCustomSizeAllowed(devmode, devData)) {
        return 0;
    }
    // With a paper list, the list alone decides: the form number is translated to the entry's
    // code, and a miss is not followed by a search by name.
    if (paper_HasList(set)) {
        WORD found = 0;
        if (paper_Find(set, 2, code, 1, &found) != 1) {
            return 1;
        }
        return PutWord(devmode, FUNCID_PAPER_SIZE, found) ? 0 : 1;
    }
    LPWSTR name = prn_GetFormName(printer, code);
    if (!name) {
        return 2;
    }
    WORD value = 0;
    bool matched = false;
    const int walk = WalkPaperOptions(set, [&](DWORD v, const DDDREC_PAPER* paper) {
        // value is overwritten by every option visited and means something only when matched is
        // true; the walk stops there, so it then belongs to the matching option.
        matched = paper && v <= 0xFFFF && SameText(paper->name, name);
        value = WORD(v);
        return matched;
    });
    GlobalFree(name);
    if (!matched) {
        return walk ? walk : 1;
    }
    return PutWord(devmode, FUNCID_PAPER_SIZE, value) ? 0 : 1;
}

// Copies one way per call: 1 saves the public length and width to the private items, 0 brings them
// back.
BOOL dm_SwapCustomSize(int direction, void* devmode, void* devData) {
    // The two arrays are paired by index, length with 1864 and width with 1863, so their order
    // must stay in step.
    static constexpr WORD kPublic[] = {FUNCID_PAPER_LENGTH, FUNCID_PAPER_WIDTH};
    static constexpr WORD kSaved[] = {1864, 1863};
    if (direction != 0 && direction != 1) {
        return FALSE;
    }
    for (int i = 0; i < 2; ++i) {
        const WORD from = direction == 1 ? kPublic[i] : kSaved[i];
        const WORD to = direction == 1 ? kSaved[i] : kPublic[i];
        DWORD v = 0;
        // If the second side fails, the first has already been copied, so FALSE can leave the pair
        // half updated.
        if (!item_GetNumber(from, devmode, devData, &v) ||
            item_SetByType(devmode, devData, to, ITEMTYPE_UINT16, v) != ITEM_OK) {
            return FALSE;
        }
    }
    return TRUE;
}
