// The annotation page (page 25, a sub-dialog of the stamp page): the six
// annotation items with their print positions, and the annotation font with
// the administrator's lock on it; and the routine that writes a font's
// attributes into a font attribute set, which the stamp dialogs share.
//
// List 1578 shows one row per item (name, value, position); check box 1369
// and the position radios 1603-1608 act on the item selected there. The
// font controls are disabled, not hidden, while the font is locked.
#include <algorithm>
#include <cstring>

#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "ui/sheet/anno.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kNone = -3;
constexpr LONG kItemList = 1578, kItemCheck = 1369, kBoldCheck = 1584, kItalicCheck = 1585;
constexpr LONG kFontNameList = 1581;
constexpr LONG kPositionIds[] = {1603, 1604, 1605, 1606, 1607, 1608};
// What a position radio's state also applies to (pictures and labels of the
// positions).
constexpr LONG kPositionFollowers[] = {1609, 1612, 1610, 1611, 1613};
// Items and positions run in parallel: the item at index i has its position in setting
// kFirstPosition + i. Item 1298, at index 2, has its position in 353.
constexpr WORD kFirstItem = 1296, kFirstPosition = 351, kFontLockSetting = 5138;
constexpr DWORD kItemCount = 6;
constexpr int kTextRoom = 256;
constexpr int kRadioTextChars = 128;
constexpr int kRadioIndent = 100; // spaces before a radio's text: the picture shows it

// The two font attribute sets: the face setting, then underline,
// strike-out, character set, output and clip precision, quality, pitch and
// family, and width.
constexpr WORD kStampFontSet[9] = {305, 312, 313, 314, 315, 316, 317, 318, 319};
// Both sets must keep the same order, because font_ApplyToSettings writes entries 1 to 8 by index
// and anno_ComposeFont reads entries 3 and 7 as character set and pitch and family.
constexpr WORD kAnnotationFontSet[9] = {358, 365, 366, 367, 368, 369, 370, 371, 372};
// The annotation's font record and the face's size, bold and italic it is
// composed from.
constexpr WORD kAnnotationFont = 357, kAnnotationSize = 359, kAnnotationBold = 360,
               kAnnotationItalic = 361;
constexpr DWORD kDefaultAnnotationPoints = 10;

bool IsNotify(UINT message, LPARAM lParam, UINT code) {
    return message == WM_NOTIFY && lParam &&
           reinterpret_cast<const NMHDR*>(lParam)->code == code;
}
bool IsActivateOrRefresh(UINT message, LPARAM lParam) {
    return message == PM_REFRESH || IsNotify(message, lParam, UINT(PSN_SETACTIVE));
}

// Runs the common handler for the record's control kind, for handlers here that serve more than
// one kind. A kind without a handler gives 0.
LONG RunKind(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
             const CTRLINFO* record, const void* extra) {
    CTRLHANDLER kind = ctl_FindKindHandler(record->kind);
    return kind ? kind(context, message, wParam, lParam, record, extra) : 0;
}

void LockControlId(PAGECTX* context, LONG id) {
    anno_LockControl(context, GetDlgItem(context->window, int(id)));
}

// A setting written with the type and size its catalogue entry reports.
bool PutNumber(WORD id, BYTE* devmode, BYTE* devData, DWORD value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    // The current value is read only to learn its type and size. Strings, records and anything
    // wider than a DWORD are refused, as the write below takes its bytes from value. For a size of
    // 2 these are its low two bytes.
    if (item_GetValue(id, devmode, devData, &type, &size, &slot) != ITEM_OK ||
        type == ITEMTYPE_STRING || type == ITEMTYPE_REC92 || size > sizeof value) {
        return false;
    }
    return item_SetValue(id, devmode, devData, type, size, &value) == ITEM_OK;
}
bool PutText(WORD id, BYTE* devmode, BYTE* devData, LPCWSTR text) {
    // The setter gets the address of the text pointer, not the text itself. The size is in bytes
    // with the terminator: "Arial" gives 12.
    return item_SetValue(id, devmode, devData, ITEMTYPE_STRING,
                         DWORD((lstrlenW(text) + 1) * sizeof(WCHAR)), &text) == ITEM_OK;
}

// The text of an option up to its last carriage return.
void OptionText(const OPTLIST* list, LONG option, LPWSTR out, int room) {
    out[0] = 0;
    LPCWSTR name = list ? opt_GetItemName(list, option) : nullptr;
    if (!name) {
        return;
    }
    int end = lstrlenW(name);
    // Searches from the end, so the last carriage return counts. For "Arial\rX" end starts at 7
    // and becomes 5, which leaves "Arial"; a name without a carriage return is kept whole.
    for (int i = end; i > 0; --i) {
        if (name[i - 1] == u'\r') {
            end = i - 1;
            break;
        }
    }
    // lstrcpynW counts the terminator, hence end + 1. A longer text is cut to room - 1 characters.
    lstrcpynW(out, name, end + 1 < room ? end + 1 : room);
}

// The name of a setting's current value within its option list.
void ValueText(PAGECTX* context, WORD id, LPWSTR out, int room) {
    // The text is emptied first, so a setting without a list or a readable value shows as blank.
    out[0] = 0;
    const OPTLIST* list = pctx_GetOptionList(context, id);
    WORD type = 0;
    ULONG_PTR value = 0;
    if (list && pctx_GetValue(context, id, &type, &value)) {
        OptionText(list, opt_FindValue(list, value, type), out, room);
    }
}

// Declared ahead because the handlers look up records in a table that itself names those handlers
// and so has to come after them.
const CTRLINFO* FindRecord(LONG id);

} // namespace

// ---- Font attributes --------------------------------------------------------

int font_ApplyToSettings(PAGECTX* context, WORD** ids, DWORD* count, BYTE* devmode,
                         BYTE* devData, int set) {
    // Looks up the font the set's face setting names and writes its attributes into the set's
    // other settings. On 1 the caller owns the array of written ids and frees it with LocalFree.
    // On 0 there is no array, but settings written before the failure keep their new values.
    if (!ids || !count) {
        return 0;
    }
    *ids = nullptr;
    *count = 0;
    if (!context || (set != FONT_SET_STAMP && set != FONT_SET_ANNOTATION)) {
        return 0;
    }
    const WORD* settings = set == FONT_SET_STAMP ? kStampFontSet : kAnnotationFontSet;
    DDDSET* ddd = context->ddd ? context->ddd : wnd_GetDddSet(context->window);
    UIFONTLIST* fonts = ui_EnumFonts(ddd);
    DWORD how = UI_FONT_NOT_FOUND;
    BYTE charSet = 0, pitchAndFamily = 0;
    const UIFONTNODE* node = ui_FindFont(ui_GetResourceModule(), ddd, devmode, devData, fonts,
                                         settings[0], &how, &charSet, &pitchAndFamily);
    LOGFONTW font = {};
    if (node) {
        font = node->logFont;
        // For an alias or a fallback the node describes a substitute face, so character set and
        // pitch come from what ui_FindFont reported separately.
        if (how == UI_FONT_ALIAS || how == UI_FONT_FALLBACK) {
            font.lfCharSet = charSet;
            font.lfPitchAndFamily = pitchAndFamily;
        }
    } else {
        // Not even the default face is installed: the default stamp font,
        // taken as the setting's own.
        stamp_LoadDefaultFont(&font);
        // Any value other than alias or fallback makes the face name be written below, so the
        // default face replaces the one that was not found.
        how = UI_FONT_LISTED;
    }
    // font is a copy, so the list that owns node can go before the values are written.
    ui_FreeFonts(&fonts);
    // Nine is the most that can be written: the face and its eight attributes. An alias or a
    // fallback leaves the face out and fills eight.
    auto* written = static_cast<WORD*>(LocalAlloc(LPTR, 9 * sizeof(WORD)));
    if (!written) {
        return 0;
    }
    DWORD n = 0;
    // A device font keeps its own name; only its attributes come from the
    // TrueType face that shows it.
    if (how != UI_FONT_ALIAS && how != UI_FONT_FALLBACK) {
        if (!PutText(settings[0], devmode, devData, font.lfFaceName)) {
            LocalFree(written);
            return 0;
        }
        written[n++] = settings[0];
    }
    // The order must match entries 1 to 8 of the font sets. The character set, values[2], goes to
    // entry 3, which is setting 367 for the annotation.
    const DWORD values[8] = {font.lfUnderline,      font.lfStrikeOut,     font.lfCharSet,
                             font.lfOutPrecision,   font.lfClipPrecision, font.lfQuality,
                             font.lfPitchAndFamily, DWORD(font.lfWidth)};
    for (int i = 0; i < 8; ++i) {
        if (!PutNumber(settings[i + 1], devmode, devData, values[i])) {
            LocalFree(written);
            return 0;
        }
        written[n++] = settings[i + 1];
    }
    *ids = written;
    *count = n;
    return 1;
}

// Starts from the default stamp font and replaces face, height, weight, italic and, where known,
// character set and family. What is not replaced, such as underline and quality, stays as the
// default has it. The result is stored as setting 357.
BOOL anno_ComposeFont(BYTE* devmode, BYTE* devData) {
    if (!devmode) {
        return FALSE;
    }
    LOGFONTW font;
    stamp_LoadDefaultFont(&font);
    font.lfEscapement = 0;
    font.lfOrientation = 0;
    // A width of 0 lets GDI choose it from the height, so the default font's width does not
    // distort another face.
    font.lfWidth = 0;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    bool ownFace = false;
    if (item_GetValue(kAnnotationFontSet[0], devmode, devData, &type, &size, &value) == ITEM_OK &&
        type == ITEMTYPE_STRING && value) {
        const auto* face = reinterpret_cast<LPCWSTR>(value);
        // The scan stops at the stored size, so the value needs no terminator, and at LF_FACESIZE
        // - 1 characters, which leaves room for one in the record.
        const DWORD chars = std::min<DWORD>(size / sizeof(WCHAR), LF_FACESIZE - 1);
        DWORD n = 0;
        while (n < chars && face[n] != 0) {
            ++n;
        }
        // "Undefined" is what the stores make of an empty face: none chosen.
        if (n > 0 && !(n == 9 && std::memcmp(face, u"Undefined", 9 * sizeof(WCHAR)) == 0)) {
            // Only n characters are copied, without a terminator, so the default name must be
            // cleared first. "Arial" copied over "Times New Roman" would otherwise read "Arial New
            // Roman".
            std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
            std::memcpy(font.lfFaceName, face, n * sizeof(WCHAR));
            ownFace = true;
        }
    }
    DWORD points = 0;
    if (!item_GetNumber(kAnnotationSize, devmode, devData, &points) || points == 0) {
        points = kDefaultAnnotationPoints;
    }
    // In points, as the stamp fonts: the overlay scales it to the device.
    font.lfHeight = -LONG(points);
    DWORD bold = 0, italic = 0;
    // Both flags start at 0 and the results are not tested: a setting that cannot be read counts
    // as off.
    item_GetNumber(kAnnotationBold, devmode, devData, &bold);
    item_GetNumber(kAnnotationItalic, devmode, devData, &italic);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = italic ? TRUE : FALSE;
    // The face's character set and family, as the font list gave them.
    DWORD charSet = 0, pitchAndFamily = 0;
    // Applied only with a face of its own and when both settings can be read. Otherwise the
    // default font's pair stays together, rather than being mixed with half of another.
    if (ownFace && item_GetNumber(kAnnotationFontSet[3], devmode, devData, &charSet) &&
        item_GetNumber(kAnnotationFontSet[7], devmode, devData, &pitchAndFamily)) {
        font.lfCharSet = BYTE(charSet);
        font.lfPitchAndFamily = BYTE(pitchAndFamily);
    }
    // For a record the setter expects the address of a pointer to it, hence the extra variable.
    const LOGFONTW* record = &font;
    return item_SetValue(kAnnotationFont, devmode, devData, ITEMTYPE_REC92, sizeof font,
                         &record) == ITEM_OK;
}

// ---- The font lock ----------------------------------------------------------

int anno_IsFontLocked(PAGECTX* context) {
    // Answers 1 for locked, 0 for open and -1 when there is no state or the lock setting cannot be
    // read. The callers here compare with 1, so an unknown lock leaves the controls usable.
    HWND window = context ? context->window : nullptr;
    UISTATE* ui = window ? wnd_GetUIState(window) : nullptr;
    if (!ui) {
        return -1;
    }
    // Only document sheets lock the font; the device sheet sets it.
    if (!(ui->kind & 1)) {
        return 0;
    }
    DWORD lock = 0;
    if (!item_GetNumber(kFontLockSetting, context->devmode, context->devData, &lock)) {
        return -1;
    }
    if (lock != 1) {
        return 0;
    }
    // When the host was not tested the lock holds without looking at the user's rights.
    if (ui_DetectPreferencesHost(window, ui->printerName, ui->kind) == UI_HOST_NOT_TESTED) {
        return 1;
    }
    // A user who can write the machine's software key is exempt from the lock.
    return os_CanWriteHKLMSoftware() ? 0 : 1;
}

void anno_LockControl(PAGECTX* context, HWND control) {
    // This only ever disables a control. It must therefore run after the handler that sets the
    // control's normal state, which could otherwise enable it again.
    if (control && anno_IsFontLocked(context) == 1) {
        ctl_ApplyState(control, CTL_STATE_DISABLED);
    }
}

// ---- Sample fonts -----------------------------------------------------------

BOOL anno_CreateSampleFonts(HWND window, UISTATE* ui, const LONG controlIds[2]) {
    if (!window || !ui || !controlIds) {
        return FALSE;
    }
    // The page activates repeatedly, so the previous pair is deleted before the state's two slots
    // are overwritten.
    anno_DeleteSampleFonts(ui);
    HDC dc = GetDC(window);
    if (!dc) {
        return FALSE;
    }
    // Ten points in pixels: at 96 dpi MulDiv(96, 10, 72) gives 13, so the height is -13. The
    // negative sign asks for character height rather than cell height.
    const int height = -MulDiv(GetDeviceCaps(dc, LOGPIXELSY), 10, 72);
    ReleaseDC(window, dc);
    LOGFONTW font = {};
    font.lfHeight = height;
    font.lfWeight = FW_BOLD;
    font.lfCharSet = ANSI_CHARSET;
    lstrcpynW(font.lfFaceName, u"Times New Roman", LF_FACESIZE);
    for (int i = 0; i < 2; ++i) {
        // The first control gets bold upright, the second bold italic, so the order of controlIds
        // matters.
        font.lfItalic = BYTE(i == 1);
        ui->sampleFonts[i] = CreateFontIndirectW(&font);
        if (!ui->sampleFonts[i]) {
            // The pair exists whole or not at all: if the second font fails, the first is deleted
            // too.
            anno_DeleteSampleFonts(ui);
            return FALSE;
        }
        SendDlgItemMessageW(window, int(controlIds[i]), WM_SETFONT,
                            reinterpret_cast<WPARAM>(ui->sampleFonts[i]), TRUE);
    }
    return TRUE;
}

void anno_DeleteSampleFonts(UISTATE* ui) {
    if (!ui) {
        return;
    }
    for (HFONT& font : ui->sampleFonts) {
        if (font) {
            DeleteObject(font);
            // Nulling the slot makes repeated calls harmless; the page calls this on leaving,
            // applying and resetting alike.
            font = nullptr;
        }
    }
}

// ---- Handlers ---------------------------------------------------------------

namespace {

// Fills the annotation font settings from the font 358 names and adds the
// written ids to the context's changed ones.
bool ApplyAnnotationFont(PAGECTX* context) {
    WORD* ids = nullptr;
    DWORD count = 0;
    if (!font_ApplyToSettings(context, &ids, &count, context->devmode, context->devData,
                              FONT_SET_ANNOTATION)) {
        return false;
    }
    // The ids are freed here whether or not the append succeeded, as font_ApplyToSettings left
    // them to its caller.
    const bool ok = pctx_AppendChangedIds(context, ids, count);
    LocalFree(ids);
    return ok;
}

// The font record the overlay prints with follows the face, size, bold
// and italic as they change.
bool ComposeFontRecord(PAGECTX* context) {
    WORD id = kAnnotationFont;
    // Setting 357 is reported as changed only if it was really composed.
    return anno_ComposeFont(context->devmode, context->devData) &&
           pctx_AppendChangedIds(context, &id, 1);
}

// Does the work that belongs to no single control: the face check at the start, and the sample
// fonts, which live from activation until the page is left, applied or reset.
LONG page_AnnotationProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                         const CTRLINFO*, const void*) {
    if (!context) {
        return 0;
    }
    UISTATE* ui = wnd_GetUIState(context->window);
    if (message == WM_INITDIALOG) {
        // A stored face that no option starts with is gone: the font's
        // attributes are set afresh (the default face when none is found).
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR slot = 0;
        if (item_GetValue(kAnnotationFontSet[0], context->devmode, context->devData, &type, &size,
                          &slot) == ITEM_OK &&
            type == ITEMTYPE_STRING && slot) {
            const auto* face = reinterpret_cast<LPCWSTR>(slot);
            const int length = lstrlenW(face);
            const OPTLIST* list = pctx_GetOptionList(context, kAnnotationFontSet[0]);
            bool listed = false;
            // The comparison covers just the stored face's length, since an option may carry more
            // text after the name. "Arial" is thus found in "Arial\rX", but also in "Arial Black".
            // Without a list nothing matches and the attributes are set afresh.
            for (LONG i = 0; list && !listed && i < opt_GetCount(list); ++i) {
                LPCWSTR name = opt_GetItemName(list, i);
                listed = name && lstrlenW(name) >= length &&
                         std::memcmp(name, face, length * sizeof(WCHAR)) == 0;
            }
            if (!listed) {
                WORD* ids = nullptr;
                DWORD count = 0;
                // Unlike ApplyAnnotationFont, this start-up repair does not add the written ids to
                // the context's changed ones. ids is null after a failure, which LocalFree
                // accepts.
                font_ApplyToSettings(context, &ids, &count, context->devmode, context->devData,
                                     FONT_SET_ANNOTATION);
                LocalFree(ids);
            }
        }
    } else if (IsNotify(message, lParam, UINT(PSN_SETACTIVE))) {
        // Bold comes first, as anno_CreateSampleFonts makes its second font italic.
        constexpr LONG kSamples[2] = {kBoldCheck, kItalicCheck};
        anno_CreateSampleFonts(context->window, ui, kSamples);
    } else if (IsNotify(message, lParam, UINT(PSN_KILLACTIVE)) ||
               IsNotify(message, lParam, UINT(PSN_APPLY)) ||
               IsNotify(message, lParam, UINT(PSN_RESET))) {
        anno_DeleteSampleFonts(ui);
    }
    return 0;
}

// Fills the list with one tabbed line per usable item and selects the current one. Answers 1 when
// the list was filled, 0 on bad arguments or a failed insertion.
LONG ctl_AnnotationRowText(PAGECTX* context, const CTRLINFO* record, HWND control, LPARAM) {
    if (!context || !record || !control) {
        return 0;
    }
    HWND page = context->window;
    const int tabs[2] = {70, 100};
    ctl_SetListTabStops(control, 2, tabs);
    // This is an index into the record's settings, not a row number. The loop finds the row that
    // belongs to it.
    const LONG current = ctl_GetCurIndex(page, record);
    LONG currentRow = -1, rows = 0;
    for (DWORD i = 0; i < record->settingCount && i < kItemCount; ++i) {
        const WORD id = LOWORD(record->settings[i]);
        WORD state = 0, word = 0;
        // Disabled and hidden items get no row, so row numbers and setting indexes can differ.
        // With 1297 hidden, 1298 has index 2 but is the second line added.
        if (!ctl_GetItemState(page, id, &state, &word) || state == CTL_STATE_DISABLED ||
            state == CTL_STATE_HIDDEN) {
            continue;
        }
        const OPTLIST* list = ctl_GetOptionListAt(page, record, LONG(i));
        LPCWSTR name = list ? opt_GetName(list) : nullptr;
        WCHAR value[kTextRoom], position[kTextRoom] = {};
        OptionText(list, ctl_GetValueIndexAt(page, record, LONG(i)), value, kTextRoom);
        WORD type = 0;
        ULONG_PTR on = 0;
        // The position is shown only for an item that is switched on; for the others the third
        // column stays empty.
        if (pctx_GetValue(context, id, &type, &on) && on == 1) {
            ValueText(context, WORD(kFirstPosition + i), position, kTextRoom);
        }
        WCHAR text[3 * kTextRoom + 3];
        ui_Format(text, int(sizeof text / sizeof text[0]), u"%s\t%s\t%s", name ? name : u"",
                  value, position);
        const LRESULT row = SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (row < 0) {
            return 0;
        }
        // The setting index travels with the row, which keeps the link when items were skipped.
        SendMessageW(control, LB_SETITEMDATA, WPARAM(row), LPARAM(i));
        if (LONG(i) == current) {
            currentRow = LONG(row);
        }
        ++rows;
    }
    // With no usable item the list shows one line of text from the resources. Its data of -1
    // matches no setting index.
    if (!rows) {
        WCHAR none[kTextRoom] = {};
        LoadStringW(ui_GetResourceModule(), 391, none, kTextRoom);
        const LRESULT row = SendMessageW(control, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none));
        SendMessageW(control, LB_SETITEMDATA, WPARAM(row), LPARAM(-1));
        return row >= 0;
    }
    // If the current item has no row, currentRow is still -1, which clears the selection.
    SendMessageW(control, LB_SETCURSEL, WPARAM(currentRow), 0);
    return 1;
}

LONG ctl_AnnotationListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra) {
    // A double click is dropped while the font is locked. Other messages still pass, so the user
    // can select items and read their values.
    if (message == WM_COMMAND && HIWORD(wParam) == LBN_DBLCLK && anno_IsFontLocked(context) == 1) {
        return 0;
    }
    return ctl_ListProc(context, message, wParam, lParam, record, extra);
}

LONG ctl_AnnotationItemCheckProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                 const CTRLINFO* record, const void* extra) {
    const bool activate = IsActivateOrRefresh(message, lParam);
    // The index has to follow list 1578 before the check box handler runs, so that the box shows
    // the item selected there.
    if (activate) {
        constexpr NAMEPARTFMT kFollowList = {kItemList};
        ctl_FollowSelector(context, record, &kFollowList);
    }
    const LONG result = ctl_CheckBoxProc(context, message, wParam, lParam, record, extra);
    if (activate) {
        // Locked after the common handler, which may have set the box's state anew.
        LockControlId(context, record->id);
    }
    return result;
}

namespace {

// Whether a position radio is wide enough to show its text after the
// spaces that leave room for a picture of the position in front of it: a
// narrower radio keeps its text as it is, so the user still reads which
// position it is.
bool RadioHoldsIndent(HWND radio) {
    WCHAR text[kRadioIndent + kRadioTextChars + 1];
    for (int i = 0; i < kRadioIndent; ++i) {
        text[i] = u' ';
    }
    // The window text is placed right behind the spaces, so the string measured below is the one
    // the radio would show once indented.
    const int length = GetWindowTextW(radio, text + kRadioIndent, kRadioTextChars + 1);
    RECT client = {};
    GetClientRect(radio, &client);
    HDC dc = GetDC(radio);
    if (!dc) {
        // When nothing can be measured the indent is assumed to fit, here as well as after a
        // failed measurement below.
        return true;
    }
    // A fresh DC holds the system font. Without the radio's own font selected the width would be
    // that of another text.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(radio, WM_GETFONT, 0, 0)));
    SIZE extent = {};
    const BOOL measured = GetTextExtentPoint32W(dc, text, kRadioIndent + length, &extent);
    // The button's circle and the gap after it: 17 pixels at 96 dpi.
    const LONG box = MulDiv(17, GetDeviceCaps(dc, LOGPIXELSX), 96);
    SelectObject(dc, old);
    ReleaseDC(radio, dc);
    // The text must fit beside the circle: at 192 dpi box is 34, so a client width of 300 leaves
    // 266 pixels for spaces and text.
    return !measured || extent.cx <= client.right - box;
}

} // namespace

LONG ctl_AnnotationPositionProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    HWND control = GetDlgItem(context->window, int(record->id));
    // Done only at WM_INITDIALOG: the text read back later already holds the spaces, and a second
    // pass would indent it again.
    if (message == WM_INITDIALOG && control && RadioHoldsIndent(control)) {
        WCHAR text[kRadioIndent + kRadioTextChars + 1];
        for (int i = 0; i < kRadioIndent; ++i) {
            text[i] = u' ';
        }
        GetWindowTextW(control, text + kRadioIndent, kRadioTextChars + 1);
        SetWindowTextW(control, text);
    }
    const bool activate = IsActivateOrRefresh(message, lParam);
    if (activate) {
        const CTRLINFO* list = FindRecord(kItemList);
        if (list) {
            // Each radio's record lists all six position settings, and the index chooses among
            // them. With the third item selected the index is 2 and the radios show setting 353.
            // It must be set before ctl_RadioProc reads it.
            ctl_SetCurIndex(context->window, record, ctl_GetCurIndex(context->window, list));
        }
    }
    const LONG result = ctl_RadioProc(context, message, wParam, lParam, record, extra);
    if (activate && pctx_CanModify(context)) {
        const WORD state = ctl_GetState(context->window, record);
        // The pictures and labels have no handler of their own, so they take the state of the
        // radio being processed. The lock comes after ctl_ApplyState, which would otherwise undo
        // it.
        for (LONG id : kPositionFollowers) {
            HWND follower = GetDlgItem(context->window, int(id));
            if (follower) {
                ctl_ApplyState(follower, state);
                anno_LockControl(context, follower);
            }
        }
        // Every radio of the group: the group's kind handler shows them all.
        for (LONG id : kPositionIds) {
            LockControlId(context, id);
        }
    }
    return result;
}

// Serves the font controls whose change needs nothing beyond a new font record: size, bold, italic
// and the list for setting 373.
LONG ctl_AnnotationFontPartProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    const LONG result = RunKind(context, message, wParam, lParam, record, extra);
    // The kind handler runs first, so the new value is already in the settings when the font
    // record is composed from them.
    if (message == WM_COMMAND && pctx_GetChangeFlag(context) == 1) {
        ComposeFontRecord(context);
    }
    if (IsActivateOrRefresh(message, lParam)) {
        LockControlId(context, record->id);
    }
    return result;
}

LONG ctl_AnnotationFontNameProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    // Refreshing is skipped unless setting 358 itself changed, which spares refilling the font
    // list after every other change.
    if (message == PM_REFRESH && !pctx_IsItemChanged(context, kAnnotationFontSet[0])) {
        return 0; // the list keeps its contents
    }
    const LONG result = ctl_ComboProc(context, message, wParam, lParam, record, extra);
    if (message == WM_COMMAND && pctx_GetChangeFlag(context) == 1) {
        // The attributes must come first: composing reads the character set and family, settings
        // 367 and 371, which this call has just updated for the new face.
        ApplyAnnotationFont(context);
        ComposeFontRecord(context);
    }
    if (IsActivateOrRefresh(message, lParam)) {
        LockControlId(context, record->id);
    }
    return result;
}

LONG ctl_AnnotationFontButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra) {
    const LONG result = ctl_AnnotationFontPartProc(context, message, wParam, lParam, record, extra);
    // The chain stops at the first failure, so the change flag is raised only when both the
    // attributes and the font record were written and nothing has raised it yet.
    if (context && message == WM_COMMAND && LOWORD(wParam) == record->id &&
        ApplyAnnotationFont(context) && ComposeFontRecord(context) &&
        !pctx_GetChangeFlag(context)) {
        pctx_SetChangeFlag(context, 1);
    }
    return result;
}

// ---- The control set --------------------------------------------------------

#define SETTING(id, passes) DWORD((DWORD(passes) << 16) | (id))
constexpr DWORD kPasses = CTL_PASS_ACTIVATE | CTL_PASS_REFRESH;
// Each entry packs the setting id into the low word and the passes into the high word.
// ctl_AnnotationRowText takes the id back out with LOWORD.
constexpr DWORD kItems[] = {SETTING(1296, kPasses), SETTING(1297, kPasses),
                            SETTING(1298, kPasses), SETTING(1299, kPasses),
                            SETTING(1300, kPasses), SETTING(1301, kPasses)};
// Keep this in the order of kItems, since one index selects from both arrays.
constexpr DWORD kPositions[] = {SETTING(351, kPasses), SETTING(352, kPasses),
                                SETTING(353, kPasses), SETTING(354, kPasses),
                                SETTING(355, kPasses), SETTING(356, kPasses)};
constexpr DWORD kFontRecord[] = {SETTING(357, kPasses)};
constexpr DWORD kFontName[] = {SETTING(358, kPasses)};
constexpr DWORD kFontSize[] = {SETTING(359, kPasses)};
constexpr DWORD kBold[] = {SETTING(360, kPasses)};
constexpr DWORD kItalic[] = {SETTING(361, kPasses)};
constexpr DWORD kFontExtra[] = {SETTING(373, kPasses)};

// The rows are drawn with their values' state pictures.
constexpr LISTFMT kItemRows = {LIST_MODE_SETTINGS, LIST_TEXT_TAB,
                               LIST_FILL_CALLBACK | LIST_PIC_STATES, 0, nullptr,
                               ctl_AnnotationRowText, nullptr};
// Shared by the three value lists: face, size and setting 373.
constexpr LISTFMT kValues = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
constexpr RADIOGROUP kPositionGroup = {6, kPositionIds};
constexpr BUTTONACTION kNoAction = {0, nullptr};

// The count of 6 must match kPositions, and all six radios share one group.
#define POSITION(id) {id, 6, kPositions, 5, ctl_AnnotationPositionProc, &kPositionGroup, \
                      CTL_ID_NONE, kNone, nullptr}
#define PLAIN(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}

// The first record has no control and carries the page's own handler. In the others the count must
// equal the length of the settings array beside it, as handlers walk the settings by that count.
constexpr CTRLINFO kRecords[] = {
    {CTL_ID_NONE, 0, nullptr, 0, page_AnnotationProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    // The fields are named by labels of ours: the list's (1576, above it)
    // says what it lists, the font's (1588 to 1590) take their settings'
    // names.
    PLAIN(1576),
    {kItemList, 6, kItems, 2, ctl_AnnotationListProc, &kItemRows, CTL_ID_NONE, kNone, nullptr},
    {kItemCheck, 6, kItems, 7, ctl_AnnotationItemCheckProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
    POSITION(1603), POSITION(1604), POSITION(1605), POSITION(1606), POSITION(1607),
    POSITION(1608),
    PLAIN(1609), PLAIN(1610), PLAIN(1611), PLAIN(1612), PLAIN(1613),
    {1579, 1, kFontRecord, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr},
    {kFontNameList, 1, kFontName, 1, ctl_AnnotationFontNameProc, &kValues, 1588, kNone,
     nullptr},
    {1583, 1, kFontSize, 1, ctl_AnnotationFontPartProc, &kValues, 1589, kNone, nullptr},
    {kBoldCheck, 1, kBold, 7, ctl_AnnotationFontPartProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    {kItalicCheck, 1, kItalic, 7, ctl_AnnotationFontPartProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
    {1587, 1, kFontExtra, 1, ctl_AnnotationFontPartProc, &kValues, 1590, kNone, nullptr},
    {1614, 0, nullptr, 6, ctl_AnnotationFontButtonProc, &kNoAction, CTL_ID_NONE, kNone, nullptr},
};
// Derived from the table, so a new record is counted without a further edit.
constexpr DWORD kRecordCount = sizeof kRecords / sizeof kRecords[0];

const CTRLINFO* FindRecord(LONG id) {
    return ctl_FindById(kRecords, kRecordCount, id);
}

constexpr DWORD kNoHelpPairs[] = {0, 0};

} // namespace

const PAGECTLS kCtls25 = {kRecords, kRecordCount, 0, kNoHelpPairs, nullptr, 0};

// Hands every message to the common page runner. What is particular to this page lies in the
// handlers its records name.
INT_PTR CALLBACK dlg_AnnotationPageProc(HWND window, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
    return page_RunDialogProc(window, message, wParam, lParam, 25, PAGE_CLASS_MODAL);
}
