// Whether a paper's margins leave room on it, for one edited margin or
// size and for every user-defined paper at once; the reset of the margins
// of papers that no longer fit; and the notice that names them.
//
// Margins cross the paper by the orientation (setting 7): in portrait left
// and right share the width and top and bottom the length, in landscape
// the other way round. A pair fits when its sum is smaller than the
// dimension. The store hands margins out as {top, bottom, right, left};
// the tests here read them as the quadruple {left, top, right, bottom}.
//
// The notice is built at its own length: appended lines make the text it
// is appended to grow, and a notice of its own is as long as its lines,
// never cut at a fixed buffer size.
#include <string>

#include "common/ddd/cst.h"
#include "common/items/item.h"
#include "common/services/str.h"
#include "ui/margins/margins.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"

namespace {

constexpr WORD kPerUserItem = 463;
constexpr WORD kNameItem = 5929;
constexpr WORD kWidthItem = 5889;
constexpr WORD kLengthItem = 5909;
constexpr UINT kLineString = 706;
constexpr UINT kJoinString = 729;
constexpr UINT kTimesString = 736;
constexpr UINT kMillimetreString = 460;

// A resource string formatted with text arguments into a new text long
// enough for all of them; null when the string is missing.
LPWSTR FormatResource(HMODULE module, UINT id, std::initializer_list<const WCHAR*> texts) {
    const std::u16string format = ui_LoadWholeString(module, id);
    if (format.empty()) {
        return nullptr;
    }
    DWORD room = DWORD(format.size()) + 2;
    UIFMTARG args[9] = {};
    int count = 0;
    for (const WCHAR* t : texts) {
        if (count < 9) {
            args[count++] = reinterpret_cast<UIFMTARG>(t);
            room += DWORD(std::char_traits<char16_t>::length(t));
        }
    }
    LPWSTR out = nullptr;
    // A directive may name an argument twice: widen until it fits.
    for (int tries = 0; tries < 4 && !out; ++tries, room *= 2) {
        if (!ui_LoadFormatEx(module, id, room, &out, args, count)) {
            out = nullptr;
        }
    }
    return out;
}

std::u16string Number(DWORD value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

// The orientation in the store's terms: 1 portrait, 2 landscape.
bool Orientation(const CHECKCTX* settings, WORD* orientation) {
    DWORD value = 0;
    if (!item_GetNumber(FUNCID_ORIENTATION, settings->devmode, settings->devData, &value)) {
        return false;
    }
    *orientation = value == 1 ? 1 : 2;
    return true;
}

// The store's key below the printer's per-user key (driver-data string
// table 30, element 0); a new text or null.
LPWSTR StoreBase(DDDSET* set) {
    LPWSTR base = nullptr;
    if (ddd_GetRegistryBase(set->main, 0, &base) != DDD_OK) {
        GlobalFree(base);
        return nullptr;
    }
    return base;
}

bool Valid(const CHECKCTX* settings) {
    return settings && settings->set && settings->devmode && settings->devData;
}

// The paper text of a listed code: a user-defined slot's name with its
// size in whole millimetres, or the record name of the user size.
bool PaperText(HMODULE module, const CHECKCTX* settings, WORD code, std::u16string* text) {
    const WORD slot = paper_CustomIndex(code);
    if (slot != PAPER_NO_SLOT) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR name = 0;
        DWORD width = 0, length = 0;
        if (item_GetValue(WORD(kNameItem + slot), settings->devmode, settings->devData, &type,
                          &size, &name) != ITEM_OK ||
            type != ITEMTYPE_STRING || !name ||
            !item_GetNumber(WORD(kWidthItem + slot), settings->devmode, settings->devData,
                            &width) ||
            !item_GetNumber(WORD(kLengthItem + slot), settings->devmode, settings->devData,
                            &length)) {
            return false;
        }
        *text = std::u16string(reinterpret_cast<const WCHAR*>(name)) + u" (" + Number(width / 10) +
                ui_LoadWholeString(module, kTimesString) + Number(length / 10) +
                ui_LoadWholeString(module, kMillimetreString) + u")";
    } else {
        LPWSTR name = nullptr;
        if (ddd_ReadRecordName(settings->set->main, settings->set->chained, DDDREC_TYPE_PAPER, code,
                               0, &name) != DDD_OK ||
            !name) {
            GlobalFree(name);
            return false;
        }
        *text = name;
        GlobalFree(name);
    }
    *text += u" " + ui_LoadWholeString(module, kJoinString);
    return true;
}

} // namespace

int margin_CheckFit(const CHECKCTX* settings, WORD paper, int index, const LONG quad[4],
                    const LONG size[2], const MARGINARRAY* array, DWORD perUser, int mode) {
    WORD orientation = 0;
    if (!Valid(settings) || !Orientation(settings, &orientation)) {
        return MARGIN_FIT_ERROR;
    }
    const bool portrait = orientation == 1;
    LONG margins[4] = {};
    LONG dimension = 0;
    bool across = false; // the tested pair is left and right
    if (mode == MARGIN_MODE_QUAD) {
        DDDSIZE paperSize = {};
        const CSTCONTEXT context = {settings->set, settings->devmode, settings->devData};
        if (!quad || index < 0 || index > 3 ||
            paper_GetSize(&context, paper, &paperSize) != PAPER_SIZE_OK) {
            return MARGIN_FIT_ERROR;
        }
        for (int i = 0; i < 4; ++i) {
            margins[i] = quad[i];
        }
        across = index == 0 || index == 2;
        dimension = across == portrait ? paperSize.cx : paperSize.cy;
    } else if (mode == MARGIN_MODE_SIZE) {
        if (!size || index < 0 || index > 1) {
            return MARGIN_FIT_ERROR;
        }
        LPWSTR base = StoreBase(settings->set);
        MARGINREC shown = {};
        const int got = base ? margin_Get(settings->printer, settings->set, paper, &shown, base,
                                          array, perUser, orientation)
                             : MARGIN_BAD_ARG;
        GlobalFree(base);
        if (got != MARGIN_OK) {
            return MARGIN_FIT_ERROR;
        }
        margins[0] = shown.value[3];
        margins[1] = shown.value[0];
        margins[2] = shown.value[2];
        margins[3] = shown.value[1];
        // The width is crossed by left and right in portrait.
        across = (index == 0) == portrait;
        dimension = size[index];
    } else {
        return MARGIN_FIT_ERROR;
    }
    const LONG sum = across ? margins[0] + margins[2] : margins[1] + margins[3];
    return sum < dimension ? MARGIN_FITS : MARGIN_NO_FIT;
}

int margin_SetForPaper(PAGECTX* context, const LONG quad[4], WORD paper, int index, LONG value,
                       int mode) {
    UISTATE* ui = context ? wnd_GetUIState(context->window) : nullptr;
    if (!context || !ui || !context->ddd || !context->devmode || !context->devData) {
        return MARGIN_FIT_ERROR;
    }
    const CHECKCTX settings = {context->ddd, context->devmode, context->devData,
                               ui->printer,  nullptr,          ui};
    DWORD perUser = 0;
    item_GetNumber(kPerUserItem, context->devmode, context->devData, &perUser);
    if (mode == MARGIN_MODE_QUAD) {
        if (!quad || index < 0 || index > 3) {
            return MARGIN_FIT_ERROR;
        }
        LONG candidate[4] = {quad[0], quad[1], quad[2], quad[3]};
        candidate[index] = value;
        return margin_CheckFit(&settings, paper, index, candidate, nullptr, nullptr, perUser, mode);
    }
    if (mode != MARGIN_MODE_SIZE || index < 0 || index > 1) {
        return MARGIN_FIT_ERROR;
    }
    LONG size[2] = {};
    size[index] = value;
    MARGINARRAY* array = margin_LoadArray(ui->printer);
    if (!array) {
        return MARGIN_FIT_ERROR;
    }
    const int result =
        margin_CheckFit(&settings, paper, index, nullptr, size, array, perUser, mode);
    margin_FreeArray(array);
    return result;
}

int margin_CheckAllCustom(HMODULE, const CHECKCTX* settings, DWORD perUser,
                          WORD codes[MARGIN_CUSTOM_PAPERS]) {
    if (!Valid(settings) || !codes) {
        return MARGIN_FIT_ERROR;
    }
    for (int i = 0; i < MARGIN_CUSTOM_PAPERS; ++i) {
        codes[i] = 0;
    }
    DDDSET* set = settings->set;
    const WORD papers = ddd_GetRecordCount(set->main, DDDREC_TYPE_PAPER);
    MARGINARRAY* array = margin_LoadArray(settings->printer);
    if (!array) {
        return MARGIN_FIT_ERROR;
    }
    const CSTCONTEXT context = {set, settings->devmode, settings->devData};
    int result = MARGIN_FITS;
    int kept = 0;
    for (WORD n = 1; n <= papers && kept < MARGIN_CUSTOM_PAPERS; ++n) {
        DDDREC* record = nullptr;
        if (ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_PAPER, n,
                                 &record) != DDD_OK ||
            !record) {
            result = MARGIN_FIT_ERROR;
            break;
        }
        const WORD code = record->key;
        ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
        if (!paper_IsUserDefined(code)) {
            continue;
        }
        const int position = kept++;
        DDDSIZE size = {};
        if (paper_GetSize(&context, code, &size) != PAPER_SIZE_OK) {
            result = MARGIN_FIT_ERROR;
            break;
        }
        const LONG pair[2] = {size.cx, size.cy};
        const int width =
            margin_CheckFit(settings, code, 0, nullptr, pair, array, perUser, MARGIN_MODE_SIZE);
        const int length = width == MARGIN_FIT_ERROR
                               ? MARGIN_FIT_ERROR
                               : margin_CheckFit(settings, code, 1, nullptr, pair, array, perUser,
                                                 MARGIN_MODE_SIZE);
        if (width == MARGIN_FIT_ERROR || length == MARGIN_FIT_ERROR) {
            result = MARGIN_FIT_ERROR;
            break;
        }
        if (width == MARGIN_NO_FIT || length == MARGIN_NO_FIT) {
            codes[position] = code;
            result = MARGIN_NO_FIT;
        }
    }
    margin_FreeArray(array);
    return result;
}

int margin_ResetListed(HMODULE, const CHECKCTX* settings, BOOL perUser,
                       const WORD codes[MARGIN_CUSTOM_PAPERS]) {
    WORD orientation = 0;
    MARGINREC shown = {};
    if (!Valid(settings) || !codes || !Orientation(settings, &orientation) ||
        margin_GetDefaultIn(&shown, orientation) != MARGIN_OK) {
        return 0;
    }
    bool done = true;
    if (perUser) {
        LPWSTR base = StoreBase(settings->set);
        done = base != nullptr;
        for (int i = 0; done && i < MARGIN_CUSTOM_PAPERS; ++i) {
            if (codes[i]) {
                done = margin_WriteUserValue(settings->printer, settings->set, codes[i], &shown,
                                             base, orientation) == MARGIN_OK;
            }
        }
        GlobalFree(base);
    } else {
        MARGINARRAY* array = margin_LoadArray(settings->printer);
        done = array != nullptr;
        for (int i = 0; done && i < MARGIN_CUSTOM_PAPERS; ++i) {
            if (codes[i]) {
                done = margin_SetInArray(codes[i], &shown, array, orientation) == MARGIN_OK;
            }
        }
        done = done && margin_SaveArray(settings->printer, array) == MARGIN_OK;
        margin_FreeArray(array);
    }
    return done && item_SetByType(settings->devmode, settings->devData, kPerUserItem, ITEMTYPE_BYTE,
                                  perUser ? 1 : 0) == ITEM_OK
               ? 1
               : 0;
}

int margin_FormatConflicts(HMODULE module, const CHECKCTX* settings, LONG frameId,
                           const WORD codes[MARGIN_CUSTOM_PAPERS], LPWSTR* text, BOOL append) {
    if (!Valid(settings) || !codes || !text) {
        return 0;
    }
    bool any = false;
    for (int i = 0; i < MARGIN_CUSTOM_PAPERS; ++i) {
        any = any || codes[i] != 0;
    }
    if (!any) {
        return 1;
    }
    MARGINREC defaults = {};
    LPWSTR left = nullptr;
    // The default left margin (shown last in the store's order).
    if (margin_GetDefault(&defaults) != MARGIN_OK ||
        !ui_FormatValue(&left, 1, FALSE, UI_FIXED_MAKE, DWORD(defaults.value[3])) || !left) {
        return 0;
    }
    const std::u16string margin =
        std::u16string(left) + u" " + ui_LoadWholeString(module, kMillimetreString);
    GlobalFree(left);
    std::u16string lines;
    for (int i = 0; i < MARGIN_CUSTOM_PAPERS; ++i) {
        if (!codes[i]) {
            continue;
        }
        std::u16string paper;
        if (!PaperText(module, settings, codes[i], &paper)) {
            return 0;
        }
        LPWSTR line = FormatResource(module, kLineString, {paper.c_str(), margin.c_str()});
        if (!line) {
            return 0;
        }
        lines += line;
        GlobalFree(line);
    }
    LPWSTR out = nullptr;
    if (append) {
        out = str_Duplicate(((*text ? std::u16string(*text) : std::u16string()) + lines).c_str());
    } else if (frameId == UI_NO_STRING) {
        out = str_Duplicate(lines.c_str());
    } else {
        out = FormatResource(module, UINT(frameId), {lines.c_str()});
    }
    if (!out) {
        return 0;
    }
    if (append && *text) {
        GlobalFree(*text);
    }
    *text = out;
    return 1;
}
