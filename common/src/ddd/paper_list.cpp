// The merged paper list of the driver data set.
#include "common/ddd/paper.h"

#include <cstring>

#include "common/ddd/ddd.h"
#include "common/config/ddd_modelcfg.h"
#include "common/items/item.h"
#include "common/io/prn.h"
#include "common/services/str.h"
#include "ddd/ddd_internal.h"

namespace {

constexpr WORD kFuncIdFormDatabase = 5201;
constexpr WORD kCustomRangePaper = 262;
constexpr WORD kUserPaper = 256;

// A null source gives an empty name; a longer one is cut at the field's end.
void CopyName(WCHAR* to, LPCWSTR from) {
    // 64 characters, not always terminated when full.
    std::memset(to, 0, PAPER_NAME_CHARS * sizeof(WCHAR));
    for (int i = 0; from && i < PAPER_NAME_CHARS && from[i]; ++i) {
        to[i] = from[i];
    }
}

// Compares with regard to case. When every slot of the entry matched without a terminator, the
// other name must end right there, so one that goes on is different.
bool SameName(const WCHAR* entryName, LPCWSTR name) {
    if (!name) {
        return false;
    }
    int i = 0;
    for (; i < PAPER_NAME_CHARS; ++i) {
        if (entryName[i] != name[i]) {
            return false;
        }
        if (!name[i]) {
            return true;
        }
    }
    return name[i] == 0;
}

// Sizes stay in the spooler's thousandths of a millimetre. The name is copied because the form
// array is freed when the build ends.
void FromForm(PAPERENTRY& e, const FORM_INFO_1W& f) {
    CopyName(e.name, f.pName);
    e.width = f.Size.cx;
    e.height = f.Size.cy;
    e.imageable[0] = f.ImageableArea.left;
    e.imageable[1] = f.ImageableArea.top;
    e.imageable[2] = f.ImageableArea.right;
    e.imageable[3] = f.ImageableArea.bottom;
}

// The shared entry test of the readers: 1 to go on, -1 for no set, -2 for a set without a list.
int Check(DDDSET* set) {
    if (!set) {
        return -1;
    }
    return set->paperList ? 1 : -2;
}

// Form number 0 marks the user-defined paper. Entries added from the spooler are numbered from
// position 1, so the driver part is enough to search.
int UserIndex(const PAPERLIST* l) {
    for (WORD i = 0; i < l->driverCount; ++i) {
        if (l->entries[i].formNumber == 0) {
            return i;
        }
    }
    return -1;
}

} // namespace

// Returns the item's value, not just 0 or 1. The administrator's setting is asked first and
// overrules the item; a failed item read counts as off.
int paper_IsEnabled(DDDSET* set, void* devData) {
    if (!set || !cfg_FormDbEnabled(set->adminSettings)) {
        return 0;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(kFuncIdFormDatabase, nullptr, devData, &type, &size, &value) != 0) {
        return 0;
    }
    // For type 8 the low byte alone counts: 0x0100 gives 0 here, but 256 for another type.
    return type == 8 ? static_cast<int>(value & 0xFF) : static_cast<int>(value & 0xFFFF);
}

// Clearing the pointer makes a second call harmless and lets the readers report a missing list.
// Name pointers handed out by paper_GetByIndex end with the list.
void paper_FreeList(DDDSET* set) {
    if (set && set->paperList) {
        if (set->paperList->entries) {
            GlobalFree(set->paperList->entries);
        }
        GlobalFree(set->paperList);
        set->paperList = nullptr;
    }
}

// Returns 1 also when the form database is off and no list was made, so a caller needs
// paper_HasList to tell the two apart. After a failure the set has no list, since the former one
// is already gone.
int paper_BuildList(HANDLE printer, DDDSET* set, void* devData) {
    if (!set) {
        return -1;
    }
    // A list built before is released, not only forgotten.
    paper_FreeList(set);
    if (paper_IsEnabled(set, devData) == 0) {
        return 1;
    }
    WORD capacity = static_cast<WORD>(ddd_GetNumber(set->main, 41, 2, 0));
    WORD papers = ddd_GetRecordCount(set->main, DDDREC_TYPE_PAPER);
    // The capacity bounds the whole list and must hold every paper record, which is why the record
    // loop needs no bound check of its own. With 50 slots and 30 papers, at least 20 are left for
    // forms.
    if (capacity < papers || capacity == 0) {
        return -100;
    }
    auto* entries = static_cast<PAPERENTRY*>(GlobalAlloc(GPTR, sizeof(PAPERENTRY) * capacity));
    auto* list = static_cast<PAPERLIST*>(GlobalAlloc(GPTR, sizeof(PAPERLIST)));
    FORM_INFO_1W* forms = nullptr;
    DWORD formsSize = 0;
    DWORD formCount = 0;
    bool ok =
        entries && list && prn_EnumForms(printer, &forms, &formsSize, &formCount) == PRN_FORM_OK;
    // Counts the filled slots and falls behind i once a paper is left out, so the entries stay
    // without gaps.
    WORD n = 0;
    for (DWORD i = 1; ok && i <= papers; ++i) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_PAPER,
                                 static_cast<WORD>(i), &rec) != DDD_OK) {
            ok = false;
            break;
        }
        auto* p = reinterpret_cast<DDDREC_PAPER*>(rec);
        PAPERENTRY& e = entries[n];
        WORD code = p->hdr.key;
        bool found = true;
        if (code == kUserPaper) {
            WORD w = 0, h = 0;
            // This paper has no spooler form. Its sizes are scaled by 100 to the unit of the other
            // entries, and the right and bottom edges are measured from the top left: width 2100
            // with a right margin of 50 gives 205000.
            ok = ddd_GetDefaultPaperSizes(set, 8, &w, &h, nullptr, nullptr, nullptr);
            CopyName(e.name, p->name);
            e.width = w * 100;
            e.height = h * 100;
            e.imageable[0] = p->margins1.cx * 100;
            e.imageable[1] = p->margins1.cy * 100;
            e.imageable[2] = (w - p->margins2.cx) * 100;
            e.imageable[3] = (h - p->margins2.cy) * 100;
            e.formNumber = 0;
        } else if (prn_IsBuiltinForm(printer, code)) {
            if (code == 0 || code > formCount) {
                found = false;
            } else {
                FromForm(e, forms[code - 1]);
                e.formNumber = code;
            }
        } else {
            found = false;
            // Here the key says nothing about the position, so the form is looked up by name and
            // the first match supplies the number.
            for (DWORD f = 0; f < formCount; ++f) {
                if (str_Equal(forms[f].pName, p->name)) {
                    FromForm(e, forms[f]);
                    e.formNumber = static_cast<WORD>(f + 1);
                    found = true;
                    break;
                }
            }
        }
        // Released on every path, found or not, and only after the last use of p.
        ddd_ReleaseRecord(rec);
        if (!found) {
            // The spooler has no form for this paper (an administrator may
            // delete forms): the paper is left out, the others stay.
            e = PAPERENTRY{};
            continue;
        }
        e.code = code;
        ++n;
    }
    // Fixes the border between the two parts of the list: driver papers lie before it, spooler
    // forms from it on.
    WORD driverCount = n;
    WORD added = 0;
    // Spooler forms within the custom-size range of paper 262; without that
    // record the printer declares no custom range and no form is added.
    WORD minW = 0, minH = 0, maxW = 0, maxH = 0;
    bool haveRange =
        ok && hdl_GetPaperPrintArea(set, kCustomRangePaper, &minW, &minH, &maxW, &maxH);
    for (DWORD f = 0; ok && haveRange && f < formCount && n < capacity; ++f) {
        bool duplicate = false;
        // Only driver papers are compared, as a form already taken in as one must not appear
        // twice.
        for (WORD k = 0; k < driverCount && !duplicate; ++k) {
            duplicate = SameName(entries[k].name, forms[f].pName);
        }
        if (duplicate) {
            continue;
        }
        LONG cx = forms[f].Size.cx;
        LONG cy = forms[f].Size.cy;
        // Limits are inclusive and scaled to the form's unit: a minimum width of 900 means 90000,
        // so a form 88900 wide is passed over.
        if (cx < minW * 100L || cx > maxW * 100L || cy < minH * 100L || cy > maxH * 100L) {
            continue;
        }
        PAPERENTRY& e = entries[n++];
        FromForm(e, forms[f]);
        e.formNumber = static_cast<WORD>(f + 1);
        // Codes run on without gaps while form numbers keep the spooler's positions: forms 120 and
        // 125 as the first two added get the base code and the base code plus 1.
        e.code = static_cast<WORD>(PAPER_FORM_CODE_BASE + added);
        ++added;
    }
    if (forms) {
        GlobalFree(forms);
    }
    if (!ok) {
        if (entries) {
            GlobalFree(entries);
        }
        if (list) {
            GlobalFree(list);
        }
        return -100;
    }
    // The list is attached to the set only when complete, and from here paper_FreeList owns both
    // blocks.
    list->entries = entries;
    list->driverCount = driverCount;
    list->formCount = added;
    set->paperList = list;
    return 1;
}

BOOL paper_HasList(DDDSET* set) {
    return set && set->paperList ? TRUE : FALSE;
}

int paper_GetCount(DDDSET* set, WORD* count, int kind) {
    int r = Check(set);
    if (r != 1) {
        return r;
    }
    const PAPERLIST* l = set->paperList;
    WORD c = 0;
    switch (kind) {
    case PAPER_COUNT_DRIVER:
        c = l->driverCount;
        break;
    case PAPER_COUNT_FORMS:
        c = l->formCount;
        break;
    case PAPER_COUNT_ALL:
        c = static_cast<WORD>(l->driverCount + l->formCount);
        break;
    case PAPER_COUNT_NO_USER:
        // One less only if a user paper is really there: 30 driver papers with it and 12 forms
        // give 41.
        c = static_cast<WORD>(l->driverCount + l->formCount - (UserIndex(l) >= 0 ? 1 : 0));
        break;
    default:
        return -100;
    }
    if (count) {
        *count = c;
    }
    return 1;
}

// The index starts at 0 and runs through driver papers, then forms. What out must point to depends
// on the field: a WORD, a string pointer or two LONGs.
int paper_GetByIndex(DDDSET* set, DWORD index, int field, void* out) {
    int r = Check(set);
    if (r != 1) {
        return r;
    }
    const PAPERLIST* l = set->paperList;
    if (index >= static_cast<DWORD>(l->driverCount + l->formCount)) {
        return -3;
    }
    if (!out) {
        return -100;
    }
    const PAPERENTRY& e = l->entries[index];
    switch (field) {
    case PAPER_FIELD_CODE:
        *static_cast<WORD*>(out) = e.code;
        return 1;
    case PAPER_FIELD_FORM:
        *static_cast<WORD*>(out) = e.formNumber;
        return 1;
    // Points into the list instead of copying, and a name that fills its field has no terminator.
    case PAPER_FIELD_NAME:
        *static_cast<LPCWSTR*>(out) = e.name;
        return 1;
    case PAPER_FIELD_SIZE:
        static_cast<LONG*>(out)[0] = e.width / 100;
        static_cast<LONG*>(out)[1] = e.height / 100;
        return 1;
    default:
        return -100;
    }
}

// Gives one field of all entries as a packed array in a new block that the caller must free. On
// failure the array pointer is null.
int paper_GetArray(DDDSET* set, int field, void** array, DWORD* byteSize, BOOL include,
                   int* userElement) {
    if (array) {
        *array = nullptr;
    }
    int r = Check(set);
    if (r != 1) {
        return r;
    }
    DWORD elementSize = field == PAPER_FIELD_CODE || field == PAPER_FIELD_FORM ? 2
                        : field == PAPER_FIELD_NAME                            ? 128
                        : field == PAPER_FIELD_SIZE                            ? 8
                                                                               : 0;
    if (!elementSize || !array) {
        return -100;
    }
    const PAPERLIST* l = set->paperList;
    DWORD total = l->driverCount + l->formCount;
    // Room for one element at least, so an empty list still yields a valid block.
    auto* out = static_cast<BYTE*>(GlobalAlloc(GPTR, elementSize * (total ? total : 1)));
    if (!out) {
        return -100;
    }
    if (userElement) {
        *userElement = -1;
    }
    // The output position, which trails i once the user paper is skipped: with that paper at index
    // 3, entry 4 goes to element 3. The byte size follows k, not the allocation.
    DWORD k = 0;
    for (DWORD i = 0; i < total; ++i) {
        const PAPERENTRY& e = l->entries[i];
        if (e.formNumber == 0 && i < l->driverCount) {
            if (!include) {
                continue;
            }
            if (userElement) {
                *userElement = static_cast<int>(k);
            }
        }
        BYTE* p = out + k * elementSize;
        switch (field) {
        case PAPER_FIELD_CODE:
            std::memcpy(p, &e.code, 2);
            break;
        case PAPER_FIELD_FORM:
            std::memcpy(p, &e.formNumber, 2);
            break;
        case PAPER_FIELD_NAME:
            std::memcpy(p, e.name, 128);
            break;
        default: {
            LONG wh[2] = {e.width / 100, e.height / 100};
            std::memcpy(p, wh, 8);
            break;
        }
        }
        ++k;
    }
    *array = out;
    if (byteSize) {
        *byteSize = k * elementSize;
    }
    return 1;
}
