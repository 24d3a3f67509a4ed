// Sizes of user-defined papers and the custom-paper ranges of input sources.
#include "common/ddd/cst.h"
#include "common/items/item.h"

namespace {

constexpr WORD kCustomRangeCode = 262; // a source that lists it takes custom paper
// Slot n has its width in item 5889 + n and its height in item 5909 + n. Slots run from 0 to 19,
// so the widths end at 5908, right before the first height; a further slot would read a height as
// a width.
constexpr WORD kFirstWidth = 5889;
constexpr WORD kFirstHeight = 5909;
constexpr WORD kUserWidth = 1863;
constexpr WORD kUserLength = 1864;

// A 16-bit item.
bool ReadWord(WORD funcId, void* devmode, void* devData, WORD* out) {
    // Only the low 16 bits of the number are kept, and *out stays untouched when the item cannot
    // be read.
    DWORD v = 0;
    if (!item_GetNumber(funcId, devmode, devData, &v)) {
        return false;
    }
    *out = static_cast<WORD>(v);
    return true;
}

} // namespace

// The two ranges hold 5 and 15 codes. They must stay the same as those in paper_CustomIndex, or
// paper_GetSize would send a code to a slot that does not exist.
BOOL paper_IsCustomCode(WORD code) {
    return (code >= 262 && code <= 266) || (code >= 287 && code <= 301);
}

BOOL paper_IsUserDefined(WORD code) {
    return paper_IsCustomCode(code) || code == PAPER_USER;
}

// Joins both code ranges into one run of slots: 262 gives 0, 266 gives 4, 287 gives 5 and 301
// gives 19.
WORD paper_CustomIndex(WORD code) {
    if (code >= 262 && code <= 266) {
        return static_cast<WORD>(code - 262);
    }
    if (code >= 287 && code <= 301) {
        return static_cast<WORD>(code - 287 + 5);
    }
    return PAPER_NO_SLOT;
}

int paper_GetCustomSize(const CSTCONTEXT* context, WORD code, WORD* width, WORD* height) {
    WORD slot = paper_CustomIndex(code);
    // The slot is tested before it is added to an item number. The width is stored before the
    // height is read, so a failure can leave *width already changed.
    if (!context || !width || !height || slot == PAPER_NO_SLOT ||
        !ReadWord(static_cast<WORD>(kFirstWidth + slot), context->devmode, context->devData,
                  width) ||
        !ReadWord(static_cast<WORD>(kFirstHeight + slot), context->devmode, context->devData,
                  height)) {
        return PAPER_SIZE_ERROR;
    }
    return PAPER_SIZE_OK;
}

int paper_GetUserSize(void* devmode, void* devData, WORD* width, WORD* length) {
    if (!width || !length || !ReadWord(kUserWidth, devmode, devData, width) ||
        !ReadWord(kUserLength, devmode, devData, length)) {
        return PAPER_SIZE_ERROR;
    }
    return PAPER_SIZE_OK;
}

// Custom codes and PAPER_USER are answered from the settings in the context and work without an
// open set; other codes need the set's paper record.
int paper_GetSize(const CSTCONTEXT* context, WORD code, DDDSIZE* size) {
    if (!context || !size) {
        return PAPER_SIZE_ERROR;
    }
    if (paper_IsCustomCode(code)) {
        return paper_GetCustomSize(context, code, &size->cx, &size->cy);
    }
    if (code == PAPER_USER) {
        return paper_GetUserSize(context->devmode, context->devData, &size->cx, &size->cy);
    }
    if (!context->set) {
        return PAPER_SIZE_ERROR;
    }
    DDDREC* rec = nullptr;
    if (ddd_ReadRecord(DDD_READ_SHORT, context->set->main, context->set->chained, DDDREC_TYPE_PAPER,
                       code, 0, &rec) != DDD_OK) {
        return PAPER_SIZE_ERROR;
    }
    int r = ddd_GetPaperSize(rec, size) == DDD_OK ? PAPER_SIZE_OK : PAPER_SIZE_ERROR;
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    return r;
}

// Walks the source's paper list, counted from 1, until it meets code 262. Each output pointer may
// be null, and outputs are written only when PAPER_SIZE_OK is returned.
int ddd_GetTrayCustomRange(DDDSET* set, WORD type, WORD key, WORD* minWidth, WORD* minHeight,
                           WORD* maxWidth, WORD* maxHeight) {
    if (!set || (type != DDDREC_TYPE_SOURCE && type != DDDREC_TYPE_SOURCE2)) {
        return PAPER_SIZE_ERROR;
    }
    DDDREC* rec = nullptr;
    if (ddd_ReadRecord(DDD_READ_SHORT, set->main, set->chained, type, key, 0, &rec) != DDD_OK) {
        return PAPER_SIZE_ERROR;
    }
    int r = PAPER_SIZE_NO_CUSTOM;
    for (WORD n = 1;; ++n) {
        WORD code = 0;
        int err = ddd_GetTrayPaper(rec, n, &code);
        if (err != DDD_OK) {
            // Not found marks the end of the list, so the source takes no custom paper; any other
            // error is a failed read.
            r = err == DDD_ERR_NOTFOUND ? PAPER_SIZE_NO_CUSTOM : PAPER_SIZE_ERROR;
            break;
        }
        if (code == kCustomRangeCode) {
            DDDSIZE smallest = {};
            DDDSIZE largest = {};
            // Both limits are read before any output is stored, so the caller never gets half a
            // range.
            if (ddd_GetTrayMinSize(rec, &smallest) != DDD_OK ||
                ddd_GetTrayMaxSize(rec, &largest) != DDD_OK) {
                r = PAPER_SIZE_ERROR;
                break;
            }
            if (minWidth) {
                *minWidth = smallest.cx;
            }
            if (minHeight) {
                *minHeight = smallest.cy;
            }
            if (maxWidth) {
                *maxWidth = largest.cx;
            }
            if (maxHeight) {
                *maxHeight = largest.cy;
            }
            r = PAPER_SIZE_OK;
            break;
        }
    }
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    return r;
}
