// The custom paper size dialog (page 24): the model's 20 user-defined papers
// in a list, one of them edited at a time. Each paper has a spooler form
// (the resource base name and 1 to 20), a width and length (device-data
// settings 5889 + i and 5909 + i, 0.1 mm) and a user name (5929 + i). Sizes
// are typed in millimetres (one decimal) or inch (two decimals), checked
// against the limits of the model's variable-size paper records, against
// each other and against the paper's margins; names are kept within 14 ANSI
// bytes. OK writes the forms (when this user may change them), then the
// sizes and names into the dialog's working device data and the printer's.
//
// Decisions:
// - The list's sizes are formatted as numbers first ("%3d", "%2d", with the
//   decimal sign) and handed to strings 9254 and 9255 as texts: the
//   resource formatter has no field widths.
// - A typed value beyond 1,000,000 units is not a number (no overflow).
// - A spin step that follows the control's position at its end would turn
//   round: the spins get a wide range, so every click moves the position.
// - The edit shows the stepped value itself: converted to 0.1 mm and back an
//   inch value could round to where it was, and the step would never move.
// - A margin check that cannot be made (a paper without a record) does not
//   refuse the size; only margins that do not fit do.
// - A size field left as it showed keeps the stored size: 0.01 inch taken
//   back to 0.1 mm would move it.
// - An empty user name is not stored: a name needs 1 to 14 ANSI bytes, so
//   the stored name stays as it was.
#include "ui/sheet/custom_paper.h"

#include <cstdio>
#include <string>

#include "common/ddd/ddd.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/services/os.h"
#include "common/services/res.h"
#include "ui/margins/margins.h"
#include "ui/printer/printer.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/units_ctl.h"
#include "ui/stamps/stamps.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr LONG kListLabel = 1290;
constexpr LONG kList = 1286, kWidthEdit = 1010, kWidthSpin = 1029, kLengthEdit = 1011,
               kLengthSpin = 1030, kNameCheck = 1014, kNameLabel = 1274, kNameEdit = 1204,
               kMillimetre = 1565, kInch = 1566, kWidthUnit = 1278, kLengthUnit = 1279,
               kWidthRange = 1275, kLengthRange = 1276, kDefaults = 1090, kDefaultsFocus = 1304;
// Each base takes the slot number 0 to 19, so the three blocks lie end to end: widths 5889 to
// 5908, lengths 5909 to 5928, names 5929 to 5948. A 21st paper would have its width written into
// the first length.
constexpr WORD kWidthItem = 5889, kLengthItem = 5909, kNameItem = 5929;
// Paper records with this key are passed over by ReadPaperRecords even when their sizes vary.
constexpr WORD kUserSize = 256;
// 210.0 by 297.0 mm, in the 0.1 mm units of the entries. Used where the spooler gives no form size
// and by the Defaults button.
constexpr WORD kDefaultWidth = 2100, kDefaultLength = 2970;
constexpr LONG kCaption = UI_SHEET_CAPTION, kRangeMessage = 700, kNameMessage = 425, kNoFit = 728,
               kWidthAboveLength = 379, kLengthBelowWidth = 377;
constexpr LONG kWidthName = 372, kLengthName = 373, kUserNameName = 374;
constexpr LONG kWidthFrame = 9214, kLengthFrame = 9213;
constexpr UINT kMillimetreSize = 9254, kInchSize = 9255, kDecimalSign = 9241;
// The lists here carry no count; the 0 at the end stops them and has to stay last.
constexpr LONG kUnitLabels[] = {kWidthUnit, kLengthUnit, 0};
constexpr WORD kNameSingleRanges[] = {9235, 9220, 9221, 0};
constexpr WORD kNameDoubleRanges[] = {9222, 0};
constexpr TEXTRULE kNameRule = {kNameSingleRanges, kNameDoubleRanges, nullptr, nullptr,
                                kNameMessage};
constexpr int kTabStops[] = {70, 120};
// Small enough that cpd_ParseLength cannot overflow a 32-bit LONG: its largest step is a whole
// part of 1,000,000 times 100 plus a fraction of at most 99.
constexpr LONG kLargestNumber = 1000000;
// The spins' range: wide, running downwards as Windows' default does (the
// up arrow lowers the position), so a step never meets an end.
constexpr int kSpinLowest = 30000, kSpinHighest = -30000;

HWND Item(HWND dialog, LONG id) {
    return GetDlgItem(dialog, int(id));
}

// Notification codes such as PSN_SETACTIVE are negative numbers held in an unsigned field, so
// callers compare the result with the code cast to UINT. 0 means there was no notification.
UINT NotifyCode(UINT message, LPARAM lParam) {
    return message == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
}

bool Clicked(UINT message, WPARAM wParam) {
    return message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED;
}

// Only the first character of the string counts. Texts are written and parsed with this same sign,
// so what Fixed makes can be read back by cpd_ParseLength.
WCHAR DecimalSign() {
    WCHAR sign[4] = {};
    if (LoadStringW(ui_GetResourceModule(), kDecimalSign, sign, 4) <= 0 || !sign[0]) {
        return u'.';
    }
    return sign[0];
}

std::u16string Ascii(const char* text) {
    std::u16string out;
    for (const char* c = text; *c; ++c) {
        out += char16_t(static_cast<unsigned char>(*c));
    }
    return out;
}

// whole, the decimal sign and the fraction with `digits` digits.
std::u16string Fixed(LONG value, int digits) {
    // With one digit 2100 gives 210.0; with two digits 805 gives 8.05, the zero kept by the padded
    // format. The value must not be negative, or the fraction would carry a minus sign of its own.
    const LONG scale = digits == 2 ? 100 : 10;
    char whole[24], fraction[24];
    std::snprintf(whole, sizeof whole, "%ld", long(value / scale));
    std::snprintf(fraction, sizeof fraction, digits == 2 ? "%02ld" : "%01ld", long(value % scale));
    std::u16string text = Ascii(whole);
    text += DecimalSign();
    text += Ascii(fraction);
    return text;
}

LONG Clamp(LONG value, LONG low, LONG high) {
    return value < low ? low : value > high ? high : value;
}

bool Inside(LONG value, LONG low, LONG high) {
    return value >= low && value <= high;
}

// Returns at most 63 characters, and an empty text when the control does not exist.
std::u16string WindowText(HWND control) {
    WCHAR text[64] = {};
    if (control) {
        GetWindowTextW(control, text, 64);
    }
    return text;
}

// The message box of the dialog, with the suppression flag up while it
// shows (its focus change is no field's leaving).
void Warn(HWND dialog, CUSTOMPAPER* list, LONG textId, LPCWSTR text) {
    if (list) {
        list->suppress = 1;
    }
    // A ready text takes the place of the string id; exactly one of the two is used.
    ui_MessageBoxRes(dialog, kCaption, nullptr, MB_OK | MB_ICONWARNING, text ? UI_NO_STRING : textId,
                     text);
    // The flag is cleared, not put back to what it was, so a caller that needs it beyond the
    // message has to raise it again, as Refused does before it moves the focus.
    if (list) {
        list->suppress = 0;
    }
}

BOOL WriteNumber(void* devmode, void* devData, WORD id, WORD value) {
    return item_SetByType(devmode, devData, id, ITEMTYPE_UINT16, value) == ITEM_OK;
}

BOOL WriteName(void* devmode, void* devData, WORD id, LPCWSTR name) {
    // A string item is passed as the address of the pointer to its text, with the size in bytes
    // including the terminator: 14 characters make 30 bytes.
    LPCWSTR value = name;
    return item_SetValue(id, devmode, devData, ITEMTYPE_STRING,
                         DWORD((lstrlenW(name) + 1) * sizeof(WCHAR)), &value) == ITEM_OK;
}

// The user name of a slot as the working settings hold it.
void ReadName(PAGECTX* context, WORD slot, LPWSTR out) {
    // Emptied first, so a setting that is absent or of another type leaves an empty name, which
    // the dialog treats as a paper without a user name.
    out[0] = 0;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (pctx_GetValue(context, WORD(kNameItem + slot), &type, &size, &value) &&
        type == ITEMTYPE_STRING && value) {
        lstrcpynW(out, reinterpret_cast<LPCWSTR>(value), CPD_NAME_CHARS + 1);
    }
}

// The codes of the variable-size paper records (at most 20) and the limits
// of the last one taken.
void ReadPaperRecords(DDDSET* set, WORD codes[CPD_PAPERS], LONG limits[4]) {
    int taken = 0;
    // Records are counted from 1, and DDD_ERR_NOTFOUND marks the end. A record that fails in
    // another way is skipped without using up a slot.
    for (WORD n = 1; set && taken < CPD_PAPERS; ++n) {
        DDDREC* record = nullptr;
        const int error = ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained,
                                               DDDREC_TYPE_PAPER, n, &record);
        if (error == DDD_ERR_NOTFOUND) {
            break;
        }
        if (error != DDD_OK || !record) {
            continue;
        }
        const auto* paper = reinterpret_cast<const DDDREC_PAPER*>(record);
        // A record counts as variable only when its size differs from its maximum in both
        // directions; a paper of fixed size has them equal. The size then serves as the lower
        // limit and maxSize as the upper one.
        if (paper->size.cx != paper->maxSize.cx && paper->size.cy != paper->maxSize.cy &&
            record->key != kUserSize) {
            codes[taken++] = record->key;
            // Each record taken overwrites the limits of the one before, while the codes are
            // collected side by side.
            limits[0] = paper->size.cx;
            limits[1] = paper->size.cy;
            limits[2] = paper->maxSize.cx;
            limits[3] = paper->maxSize.cy;
        }
        // The key and the limits have been copied by now, so nothing refers to the record after it
        // is freed.
        ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
    }
}

// The form's size in 0.1 mm; FALSE when the spooler has no such form.
bool FormSize(HANDLE printer, LPCWSTR name, WORD* width, WORD* length) {
    DWORD needed = 0;
    // The first call has no buffer and only asks for the room needed, which includes the form's
    // name behind the structure. If the form is unknown, the size stays below that of the
    // structure and the function gives up.
    GetFormW(printer, const_cast<LPWSTR>(name), 1, nullptr, 0, &needed);
    if (needed < sizeof(FORM_INFO_1W)) {
        return false;
    }
    auto* form = static_cast<FORM_INFO_1W*>(GlobalAlloc(GPTR, needed));
    // The spooler counts in thousandths of a millimetre, so 210000 becomes 2100. Sizes that would
    // not fit a WORD after the division count as no form, and the output values are then left
    // untouched.
    bool ok = form && GetFormW(printer, const_cast<LPWSTR>(name), 1,
                               reinterpret_cast<LPBYTE>(form), needed, &needed) &&
              form->Size.cx > 0 && form->Size.cy > 0 && form->Size.cx / 100 <= 0xFFFF &&
              form->Size.cy / 100 <= 0xFFFF;
    if (ok) {
        *width = WORD(form->Size.cx / 100);
        *length = WORD(form->Size.cy / 100);
    }
    GlobalFree(form);
    return ok;
}

// Asks for full access, so the open fails for a user without the right to administer the printer;
// a null result therefore also answers the question of rights. The caller closes the handle.
HANDLE OpenForAdministration(LPCWSTR printerName) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!printerName || !OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &defaults)) {
        return nullptr;
    }
    return printer;
}

// 1 is inch and 0 millimetre, the values the unit field has throughout the dialog. A locale that
// cannot be read counts as millimetre.
WORD LocaleUnit(HWND dialog) {
    WORD unit = 0;
    return uis_GetLocaleUnit(wnd_GetUIState(dialog), &unit) && unit == 1 ? 1 : 0;
}

// ---- Showing the fields ------------------------------------------------

// The four shown limits of the list's first entry.
struct Shown {
    // In the unit on show: 0.1 mm, or 0.01 inch when the inch is chosen. They are compared with
    // typed numbers, not with the stored sizes.
    LONG minWidth = 0, maxWidth = 0, minLength = 0, maxLength = 0;
};
// The unit, the decimal setting, the selection, the spin positions and the suppression flag are
// kept in the first entry only, so the argument must be the head of the list. Its limits serve for
// the others too, since cpd_Build gives every entry the same ones.
Shown ShownBounds(const CUSTOMPAPER* list) {
    Shown s;
    cpd_DisplayBounds(list, list->unit, list->oneDecimal, &s.minWidth, &s.maxWidth, &s.minLength,
                      &s.maxLength);
    return s;
}

void ShowSize(HWND dialog, const CUSTOMPAPER* list, const CUSTOMPAPER* entry, bool width) {
    const Shown s = ShownBounds(list);
    WCHAR text[CPD_EDIT_CHARS + 1] = {};
    if (cpd_FormatLength(width ? entry->width : entry->length, list->unit,
                         width ? s.minWidth : s.minLength, width ? s.maxWidth : s.maxLength,
                         text, CPD_EDIT_CHARS + 1)) {
        SetDlgItemTextW(dialog, int(width ? kWidthEdit : kLengthEdit), text);
    }
}

void ShowRanges(HWND dialog, const CUSTOMPAPER* list) {
    HMODULE module = ui_GetResourceModule();
    for (const bool width : {true, false}) {
        // The text starts with a blank and the range is written behind it, so one character less
        // is offered as room.
        WCHAR range[128] = {u' '};
        WCHAR text[256] = {};
        // The limits go in as stored, in 0.1 mm, together with the unit; unlike ShowSize this does
        // not use the converted bounds.
        const LONG low = width ? list->minWidth : list->minLength;
        const LONG high = width ? list->maxWidth : list->maxLength;
        if (units_FormatRange(dialog, kWidthItem, high, low, list->unit, range + 1, 127) &&
            ui_ComposeCaptionFromString(module, text, 256, width ? kWidthName : kLengthName,
                                        width ? kWidthFrame : kLengthFrame, UI_NO_STRING,
                                        range)) {
            SetDlgItemTextW(dialog, int(width ? kWidthRange : kLengthRange), text);
        }
    }
    units_SetUnitTexts(dialog, list->unit, kUnitLabels);
    CheckDlgButton(dialog, int(kMillimetre), list->unit == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, int(kInch), list->unit == 1 ? BST_CHECKED : BST_UNCHECKED);
}

// The name controls of the selected paper: checked with a name; enabled
// only for an administrator.
void ShowName(HWND dialog, const CUSTOMPAPER* entry) {
    const bool named = entry->userName[0] != 0;
    const bool administrator = os_IsAdministrator() != FALSE;
    CheckDlgButton(dialog, int(kNameCheck), named ? BST_CHECKED : BST_UNCHECKED);
    // Setting the text makes the edit report a change, and NameEditProc then copies it into the
    // selected entry. This does no harm only while the entry shown here is the selected one.
    SetDlgItemTextW(dialog, int(kNameEdit), entry->userName);
    EnableWindow(Item(dialog, kNameCheck), administrator);
    EnableWindow(Item(dialog, kNameLabel), administrator && named);
    EnableWindow(Item(dialog, kNameEdit), administrator && named);
}

void ShowSelected(HWND dialog, CUSTOMPAPER* list) {
    CUSTOMPAPER* entry = cpd_Entry(list, list->selected);
    if (!entry) {
        return;
    }
    ShowSize(dialog, list, entry, true);
    ShowSize(dialog, list, entry, false);
    ShowName(dialog, entry);
    // A size is kept in the spooler form, so the size controls are open only to a user who can
    // write forms.
    for (LONG id : {kWidthEdit, kWidthSpin, kLengthEdit, kLengthSpin}) {
        EnableWindow(Item(dialog, id), list->maySaveForms);
    }
}

void ShowAll(HWND dialog, CUSTOMPAPER* list) {
    // The list is refilled first and takes its selection from the first entry; the fields are then
    // filled from that same selection.
    cpd_FillList(dialog);
    ShowRanges(dialog, list);
    ShowSelected(dialog, list);
}

// ---- Messages about values ---------------------------------------------

void ShowRangeMessage(HWND dialog, CUSTOMPAPER* list, bool width) {
    const Shown s = ShownBounds(list);
    const int digits = list->unit == 1 ? 2 : 1;
    const std::u16string low = Fixed(width ? s.minWidth : s.minLength, digits);
    const std::u16string high = Fixed(width ? s.maxWidth : s.maxLength, digits);
    const std::u16string name =
        ui_LoadWholeString(ui_GetResourceModule(), UINT(width ? kWidthName : kLengthName));
    // The arguments are bare pointers into the three strings above, which must stay alive until
    // the message has been formatted.
    const UIFMTARG args[3] = {reinterpret_cast<UIFMTARG>(name.c_str()),
                              reinterpret_cast<UIFMTARG>(low.c_str()),
                              reinterpret_cast<UIFMTARG>(high.c_str())};
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(ui_GetResourceModule(), kRangeMessage, 512, &text, args, 3) && text) {
        Warn(dialog, list, UI_NO_STRING, text);
    }
    GlobalFree(text);
}

// The message of a refused value; the edit shows the stored value again and
// takes the focus.
void Refused(HWND dialog, CUSTOMPAPER* list, LONG result, bool width) {
    switch (result) {
    case CPD_OUT_OF_RANGE:
        ShowRangeMessage(dialog, list, width);
        break;
    case CPD_WIDTH_ABOVE_LENGTH:
        Warn(dialog, list, kWidthAboveLength, nullptr);
        break;
    case CPD_LENGTH_BELOW_WIDTH:
        Warn(dialog, list, kLengthBelowWidth, nullptr);
        break;
    case CPD_MARGINS_NO_FIT:
        Warn(dialog, list, kNoFit, nullptr);
        break;
    default:
        break;
    }
    // The entry was not changed by the refused text, so formatting it again brings back the last
    // accepted size.
    if (CUSTOMPAPER* entry = cpd_Entry(list, list->selected)) {
        ShowSize(dialog, list, entry, width);
    }
    // Moving the focus makes the control that loses it report its leaving. With the flag up
    // CheckField and cpd_ValidateName let that pass; otherwise a second check and message could
    // start from inside this one.
    list->suppress = 1;
    SetFocus(Item(dialog, width ? kWidthEdit : kLengthEdit));
    list->suppress = 0;
}

// Checks a typed size in the shown unit, converts it, compares it with the other side and asks the
// margins last. The entry is written only after all of these have passed, so a refusal leaves the
// old size for Refused to show.
LONG Accept(PAGECTX* context, HWND dialog, bool width) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    CUSTOMPAPER* entry = list ? cpd_Entry(list, list->selected) : nullptr;
    if (!entry) {
        return 0;
    }
    const Shown s = ShownBounds(list);
    const LONG low = width ? s.minWidth : s.minLength;
    const LONG high = width ? s.maxWidth : s.maxLength;
    const std::u16string text = WindowText(Item(dialog, width ? kWidthEdit : kLengthEdit));
    WCHAR shown[CPD_EDIT_CHARS + 1] = {};
    // The stored size is formatted with the same function and bounds as in ShowSize, so equal
    // texts mean that nothing was typed. If the two calls ever differ, untouched fields would be
    // converted again.
    if (cpd_FormatLength(width ? entry->width : entry->length, list->unit, low, high, shown,
                         CPD_EDIT_CHARS + 1) &&
        text == shown) {
        return CPD_ACCEPTED; // untouched: an inch text would round the stored size
    }
    const LONG typed = cpd_ParseLength(text.c_str(), list->unit);
    // A text that is no number comes back as -1 and gets the same message as a number outside the
    // limits.
    if (typed < 0 || !Inside(typed, low, high)) {
        return CPD_OUT_OF_RANGE;
    }
    LONG value = typed;
    // The shown limits are rounded, so a permitted number can lie just outside the real ones. With
    // a minimum of 100.0 mm and one decimal, 3.90 inch is shown as the lowest value; it is 99.06
    // mm and is raised to 100.0 mm here.
    if (list->unit == 1) {
        value = width ? Clamp(units_InchToMm(typed), entry->minWidth, entry->maxWidth)
                      : Clamp(units_InchToMm(typed), entry->minLength, entry->maxLength);
    }
    // The order of the sides is checked only while the other side is within its own limits, so a
    // stored length that is out of range does not block the width. Equal sides are accepted.
    if (width && Inside(entry->length, entry->minLength, entry->maxLength) &&
        entry->length < value) {
        return CPD_WIDTH_ABOVE_LENGTH;
    }
    if (!width && Inside(entry->width, entry->minWidth, entry->maxWidth) && entry->width > value) {
        return CPD_LENGTH_BELOW_WIDTH;
    }
    // The direction is 0 for the width and 1 for the length, and the size is passed in 0.1 mm
    // whatever unit is shown.
    if (margin_SetForPaper(context, nullptr, entry->paperCode, width ? 0 : 1, value,
                           MARGIN_MODE_SIZE) == MARGIN_NO_FIT) {
        return CPD_MARGINS_NO_FIT;
    }
    (width ? entry->width : entry->length) = WORD(value);
    return CPD_ACCEPTED;
}

// A field's leaving: the value checked, a refusal told. TRUE when taken.
bool CheckField(PAGECTX* context, HWND dialog, bool width) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    // A leaving caused by the dialog's own message or focus change is not checked, nor is an edit
    // the user cannot type in. Both count as taken.
    if (!list || list->suppress || !IsWindowEnabled(Item(dialog, width ? kWidthEdit : kLengthEdit))) {
        return true;
    }
    const LONG result = width ? cpd_AcceptWidth(context, dialog) : cpd_AcceptLength(context, dialog);
    if (result == CPD_ACCEPTED) {
        // The accepted size is also part of the paper's line in the list.
        cpd_FillList(dialog);
        return true;
    }
    Refused(dialog, list, result, width);
    return false;
}

// One spin click on the width (or length) in the shown unit.
void Step(PAGECTX* context, HWND dialog, bool width, SHORT position) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    CUSTOMPAPER* entry = list ? cpd_Entry(list, list->selected) : nullptr;
    if (!entry) {
        return;
    }
    SHORT& last = width ? list->widthPos : list->lengthPos;
    // The positions run downwards, so from 0 the up arrow reports -1, which is below the last
    // position and adds one unit. A position equal to the last one counts as a step down.
    const LONG direction = position >= last ? -1 : 1;
    // Stored before the refusals below can return, so the next click is compared with where the
    // control really stands.
    last = position;
    const Shown s = ShownBounds(list);
    const bool inch = list->unit == 1;
    const LONG low = width ? s.minWidth : s.minLength;
    const LONG high = width ? s.maxWidth : s.maxLength;
    const LONG stored = width ? entry->width : entry->length;
    const LONG storedShown = inch ? units_MmToInch(stored, nullptr) : stored;
    // The step starts from the text in the edit, even one not yet accepted; an unreadable text is
    // replaced by the stored size. In inch a click takes 8.27 to 8.28, which is one hundredth.
    LONG value = cpd_ParseLength(WindowText(Item(dialog, width ? kWidthEdit : kLengthEdit)).c_str(),
                                 list->unit);
    if (value < 0) {
        value = storedShown;
    }
    value = Clamp(value + direction, low, high);
    // Converts a shown number to 0.1 mm and holds it within the real limits, as Accept does for
    // typed numbers.
    auto toMm = [&](LONG shown, LONG minimum, LONG maximum) {
        return inch ? Clamp(units_InchToMm(shown), minimum, maximum) : shown;
    };
    LONG mm = width ? toMm(value, entry->minWidth, entry->maxWidth)
                    : toMm(value, entry->minLength, entry->maxLength);
    // Checked before anything is written: on a refusal both the edit and the entry stay as they
    // were.
    if (margin_SetForPaper(context, nullptr, entry->paperCode, width ? 0 : 1, mm,
                           MARGIN_MODE_SIZE) == MARGIN_NO_FIT) {
        Warn(dialog, list, kNoFit, nullptr);
        return;
    }
    // A width goes no further than the length (a length no lower than the
    // width) while the other is inside its limits.
    const LONG other = width ? entry->length : entry->width;
    const bool otherInside = width ? Inside(entry->length, entry->minLength, entry->maxLength)
                                   : Inside(entry->width, entry->minWidth, entry->maxWidth);
    if (otherInside && (width ? mm > other : mm < other)) {
        Refused(dialog, list, width ? CPD_WIDTH_ABOVE_LENGTH : CPD_LENGTH_BELOW_WIDTH, width);
        return;
    }
    (width ? entry->width : entry->length) = WORD(mm);
    // When the field is left, Accept reads this text and converts it with the same rounding and
    // limits, so it arrives at the size just stored.
    const std::u16string text = Fixed(value, inch ? 2 : 1);
    SetDlgItemTextW(dialog, int(width ? kWidthEdit : kLengthEdit), text.c_str());
}

void ResetEntries(HWND dialog, CUSTOMPAPER* list) {
    for (CUSTOMPAPER* e = list; e; e = e->next) {
        // Sizes that could not be saved are left alone. The user names are reset in either case,
        // to the form names and not to empty ones.
        if (list->maySaveForms) {
            e->width = kDefaultWidth;
            e->length = kDefaultLength;
        }
        lstrcpynW(e->userName, e->formName, CPD_NAME_CHARS + 1);
    }
    // The remembered positions must match the spin controls; DefaultsProc sets those to 0 after
    // this.
    list->widthPos = list->lengthPos = 0;
    list->suppress = 0;
    list->unit = LocaleUnit(dialog);
    list->selected = 0;
}

} // namespace

// ---- The entries ---------------------------------------------------------

CUSTOMPAPER* cpd_GetList(HWND dialog) {
    // Null until cpd_Build has run and again after cpd_Free; the handlers take a null list as a
    // sign to do nothing.
    UISTATE* ui = wnd_GetUIState(dialog);
    return ui ? static_cast<CUSTOMPAPER*>(ui->customPapers) : nullptr;
}

CUSTOMPAPER* cpd_Entry(CUSTOMPAPER* list, LONG n) {
    // 0 gives the first entry. A negative number or one past the end gives null.
    for (LONG i = 0; list && i < n; ++i) {
        list = list->next;
    }
    return n >= 0 ? list : nullptr;
}

void cpd_Free(HWND dialog) {
    cpd_FreeEntries(wnd_GetUIState(dialog));
}

void cpd_FreeEntries(UISTATE* ui) {
    if (!ui) {
        return;
    }
    auto* e = static_cast<CUSTOMPAPER*>(ui->customPapers);
    // The pointer is cleared before the entries go, so a second call finds nothing to free. That
    // happens in normal use: OkProc frees the list and WM_DESTROY calls this again.
    ui->customPapers = nullptr;
    while (e) {
        CUSTOMPAPER* next = e->next;
        GlobalFree(e);
        e = next;
    }
}

BOOL cpd_Build(PAGECTX* context) {
    HWND dialog = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(dialog);
    if (!ui) {
        return FALSE;
    }
    auto* list = static_cast<CUSTOMPAPER*>(ui->customPapers);
    // A list that is already there is filled anew, not allocated twice. The new entries come
    // zeroed, so the last one ends the chain without further work.
    if (!list) {
        CUSTOMPAPER* last = nullptr;
        for (int i = 0; i < CPD_PAPERS; ++i) {
            auto* e = static_cast<CUSTOMPAPER*>(GlobalAlloc(GPTR, sizeof(CUSTOMPAPER)));
            if (!e) {
                // The entries made so far are handed over first, so that cpd_Free can reach and
                // release them.
                ui->customPapers = list;
                cpd_Free(dialog);
                return FALSE;
            }
            (last ? last->next : list) = e;
            last = e;
        }
        ui->customPapers = list;
    }
    // Slots beyond the number of records found keep paper code 0, and the limits stay 0 when there
    // is no variable-size record at all.
    WORD codes[CPD_PAPERS] = {};
    LONG limits[4] = {};
    ReadPaperRecords(pctx_GetDddSet(context), codes, limits);
    list->unit = LocaleUnit(dialog);
    list->widthPos = list->lengthPos = 0;
    list->suppress = 0;
    list->selected = 0;
    BOOL inch = FALSE, oneDecimal = FALSE;
    uis_GetMeasureFlags(ui, &inch, &oneDecimal);
    list->oneDecimal = oneDecimal;
    // From Windows 6.0 on the right is tried out on the printer itself; on older systems
    // os_CanWriteHKLM gives the answer. The result decides whether the size fields are enabled,
    // reset and saved.
    list->maySaveForms = os_IsAtLeast(6, 0) ? cpd_CanSaveForms(ui->printerName) : os_CanWriteHKLM();
    CUSTOMPAPER* e = list;
    for (int i = 0; e; ++i, e = e->next) {
        if (!res_GetCustomPaperName(i, e->formName, CPD_NAME_CHARS + 1)) {
            e->formName[0] = 0;
        }
        e->paperCode = codes[i];
        // The sizes start from the spooler forms, not from the size settings that cpd_SaveSizes
        // writes; only the user names are read from the settings.
        if (!FormSize(ui->printer, e->formName, &e->width, &e->length)) {
            e->width = kDefaultWidth;
            e->length = kDefaultLength;
        }
        ReadName(context, WORD(i), e->userName);
        e->minWidth = limits[0];
        e->minLength = limits[1];
        e->maxWidth = limits[2];
        e->maxLength = limits[3];
    }
    return TRUE;
}

BOOL cpd_FillList(HWND dialog) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    HWND box = Item(dialog, kList);
    if (!list || !box) {
        return FALSE;
    }
    // Read before the list is emptied and put back at the end, so the list does not jump while a
    // size is being changed.
    const LRESULT top = SendMessageW(box, LB_GETTOPINDEX, 0, 0);
    // Two stops for three columns: form name, size and user name.
    SendMessageW(box, LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(kTabStops));
    SendMessageW(box, LB_RESETCONTENT, 0, 0);
    HMODULE module = ui_GetResourceModule();
    const std::u16string sign(1, DecimalSign());
    for (const CUSTOMPAPER* e = list; e; e = e->next) {
        std::u16string a, b;
        UINT format = kMillimetreSize;
        char number[32];
        if (list->unit == 1) {
            format = kInchSize;
            // The first pass fills the width text and the second the length; the width text being
            // empty tells them apart.
            for (const LONG tenth : {LONG(e->width), LONG(e->length)}) {
                LONG whole = 0, fraction = 0;
                units_SplitHundredths(list->oneDecimal, units_MmToInch(tenth, nullptr), &whole,
                                      &fraction);
                // The whole part is padded to two places and the fraction keeps its leading zero,
                // so 805 hundredths read as a blank and 8.05.
                std::snprintf(number, sizeof number, "%2ld", long(whole));
                std::u16string text = Ascii(number) + sign;
                std::snprintf(number, sizeof number, list->oneDecimal ? "%ld" : "%02ld",
                              long(fraction));
                text += Ascii(number);
                (a.empty() ? a : b) = text;
            }
        } else {
            // The list shows whole millimetres and drops the tenth: 2105 appears as 210. The edit
            // still shows 210.5.
            std::snprintf(number, sizeof number, "%3d", int(e->width / 10));
            a = Ascii(number);
            // A length under 100 mm gets two places, so 950 gives 95 without a leading blank,
            // where the width would have one.
            std::snprintf(number, sizeof number, e->length < 1000 ? "%2d" : "%3d",
                          int(e->length / 10));
            b = Ascii(number);
        }
        const UIFMTARG args[2] = {reinterpret_cast<UIFMTARG>(a.c_str()),
                                  reinterpret_cast<UIFMTARG>(b.c_str())};
        LPWSTR size = nullptr;
        std::u16string line = e->formName;
        line += u'\t';
        // The line is added even when the size text cannot be made. Each entry needs its line,
        // because the line's index is used as the slot number.
        if (ui_LoadFormatEx(module, format, 128, &size, args, 2) && size) {
            line += size;
        }
        GlobalFree(size);
        line += u'\t';
        line += e->userName;
        SendMessageW(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    }
    // Selecting by message sends no LBN_SELCHANGE, so ListProc does not run. It may scroll the
    // list to the selection, so the top line is restored after it.
    SendMessageW(box, LB_SETCURSEL, WPARAM(list->selected), 0);
    if (top != LB_ERR) {
        SendMessageW(box, LB_SETTOPINDEX, WPARAM(top), 0);
    }
    return TRUE;
}

// ---- Values and their texts ----------------------------------------------

void cpd_DisplayBounds(const CUSTOMPAPER* entry, WORD unit, BOOL oneDecimal, LONG* minWidth,
                       LONG* maxWidth, LONG* minLength, LONG* maxLength) {
    LONG b[4] = {entry->minWidth, entry->maxWidth, entry->minLength, entry->maxLength};
    if (unit == 1) {
        // Every limit is converted by itself. With one decimal it is then rounded to the nearest
        // tenth of an inch but still counted in hundredths: 394 becomes 390 and 396 becomes 400.
        for (LONG& v : b) {
            v = units_MmToInch(v, nullptr);
            if (oneDecimal) {
                v = (v + 5) / 10 * 10;
            }
        }
    }
    *minWidth = b[0];
    *maxWidth = b[1];
    *minLength = b[2];
    *maxLength = b[3];
}

BOOL cpd_FormatLength(LONG tenthMm, WORD unit, LONG shownLow, LONG shownHigh, LPWSTR out,
                      DWORD room) {
    if (!out || room == 0) {
        return FALSE;
    }
    // An inch value is held within the shown limits, so the dialog does not show a number it would
    // refuse when typed. With one decimal a 300.0 mm maximum shows as 11.80, and a stored 300.0
    // mm, really 11.81, shows as 11.80 too. Millimetres are shown as stored, even outside the
    // limits.
    const std::u16string text = unit == 1
                                    ? Fixed(Clamp(units_MmToInch(tenthMm, nullptr), shownLow,
                                                  shownHigh),
                                            2)
                                    : Fixed(tenthMm, 1);
    // The room includes the terminator. A text that does not fit is refused, not cut, since a cut
    // number would read as another size.
    if (text.size() + 1 > room) {
        return FALSE;
    }
    lstrcpynW(out, text.c_str(), int(room));
    return TRUE;
}

// Returns the number in 0.1 mm or 0.01 inch, or -1 for a text that is not one. At least one digit
// must come first; signs, blanks and group separators are refused. A decimal sign with nothing
// behind it is accepted, so "210." in millimetres gives 2100.
LONG cpd_ParseLength(LPCWSTR text, WORD unit) {
    if (!text) {
        return -1;
    }
    const int decimals = unit == 1 ? 2 : 1;
    const WCHAR sign = DecimalSign();
    LONG whole = 0;
    int digits = 0;
    const WCHAR* p = text;
    for (; *p >= u'0' && *p <= u'9'; ++p, ++digits) {
        whole = whole * 10 + (*p - u'0');
        // Tested after every digit, so a long row of digits stops here before the multiplication
        // can overflow.
        if (whole > kLargestNumber) {
            return -1;
        }
    }
    if (digits == 0) {
        return -1;
    }
    LONG fraction = 0;
    int fractionDigits = 0;
    if (*p == sign) {
        for (++p; *p >= u'0' && *p <= u'9'; ++p) {
            // More decimals than the unit has are refused, not rounded: 8.275 is no inch value
            // here.
            if (++fractionDigits > decimals) {
                return -1;
            }
            fraction = fraction * 10 + (*p - u'0');
        }
    }
    if (*p) {
        return -1;
    }
    // Missing decimals are filled up: 8.5 inch has the fraction 5, which becomes 50 and gives 850.
    for (int i = fractionDigits; i < decimals; ++i) {
        fraction *= 10;
    }
    const LONG value = whole * (decimals == 2 ? 100 : 10) + fraction;
    return value > kLargestNumber ? -1 : value;
}

LONG cpd_AcceptWidth(PAGECTX* context, HWND dialog) {
    return Accept(context, dialog, true);
}

LONG cpd_AcceptLength(PAGECTX* context, HWND dialog) {
    return Accept(context, dialog, false);
}

// Returns 1 when the name may stay and 0 after a refusal. It also returns 1 when there is nothing
// to check or while the suppression flag is up, so that its own message does not start a second
// check.
LONG cpd_ValidateName(HWND dialog) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    HWND edit = Item(dialog, kNameEdit);
    if (!list || !edit || list->suppress) {
        return 1;
    }
    const std::u16string name = WindowText(edit);
    if (ui_ValidateText(name.c_str(), &kNameRule, UI_TEXT_EMPTY_OK, 0)) {
        return 1;
    }
    const std::u16string title = ui_LoadWholeString(ui_GetResourceModule(), UINT(kUserNameName));
    // The range message of the edit rules: the name, 0 to 14 bytes, at most
    // 7 double-byte characters.
    char number[8];
    std::snprintf(number, sizeof number, "%d", CPD_NAME_BYTES);
    // The digits are copied into a string before the buffer is used again for the next number.
    const std::u16string zero = u"0", limit = Ascii(number);
    std::snprintf(number, sizeof number, "%d", CPD_NAME_BYTES / 2);
    const std::u16string half = Ascii(number);
    const UIFMTARG args[4] = {reinterpret_cast<UIFMTARG>(title.c_str()),
                              reinterpret_cast<UIFMTARG>(zero.c_str()),
                              reinterpret_cast<UIFMTARG>(limit.c_str()),
                              reinterpret_cast<UIFMTARG>(half.c_str())};
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(ui_GetResourceModule(), UINT(kNameMessage), 512, &text, args, 4) && text) {
        Warn(dialog, list, UI_NO_STRING, text);
    }
    GlobalFree(text);
    // The last edit is undone; the name follows the edit.
    SendMessageW(edit, EM_UNDO, 0, 0);
    // The entry already holds the refused text, because NameEditProc copies each change; it has to
    // be read again after the undo.
    if (CUSTOMPAPER* entry = cpd_Entry(list, list->selected)) {
        const std::u16string kept = WindowText(edit);
        lstrcpynW(entry->userName, kept.c_str(), CPD_NAME_CHARS + 1);
    }
    list->suppress = 1;
    SetFocus(edit);
    list->suppress = 0;
    return 0;
}

// ---- Saving --------------------------------------------------------------

BOOL cpd_CanSaveForms(LPCWSTR printerName) {
    // Finds out by doing it: the form of the first paper is read and written back unchanged. If
    // the printer cannot be opened for administration, or the form is missing, the answer is no.
    HANDLE printer = OpenForAdministration(printerName);
    if (!printer) {
        return FALSE;
    }
    WCHAR name[CPD_NAME_CHARS + 1] = {};
    BOOL ok = res_GetCustomPaperName(0, name, CPD_NAME_CHARS + 1);
    DWORD needed = 0;
    if (ok) {
        GetFormW(printer, name, 1, nullptr, 0, &needed);
        ok = needed >= sizeof(FORM_INFO_1W);
    }
    auto* form = ok ? static_cast<BYTE*>(GlobalAlloc(GPTR, needed)) : nullptr;
    ok = form && GetFormW(printer, name, 1, form, needed, &needed) &&
         SetFormW(printer, name, 1, form);
    GlobalFree(form);
    ClosePrinter(printer);
    return ok;
}

namespace {

// Writes a setting of every entry into the working device data and into the
// printer's, then stores the printer's.
template <typename Write>
BOOL SaveSettings(PAGECTX* context, HANDLE printer, Write write) {
    // The printer's data is read into a separate copy and only the items of the callback are
    // changed there, so other unsaved changes in the dialog are not stored along with them. The
    // callback runs twice and must give the same result each time. The working data is written
    // first and stays changed if a later step fails.
    BYTE* devmode = nullptr;
    BYTE* working = nullptr;
    DDDSET* set = pctx_GetDddSet(context);
    if (!pctx_GetSettingPair(context, &devmode, &working) || !set) {
        return FALSE;
    }
    auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
    BOOL ok = copy && prn_ReadDeviceData(printer, copy, set);
    ok = ok && write(devmode, working) && write(devmode, copy) &&
         prn_UpgradeDeviceData(printer, copy, set, TRUE);
    GlobalFree(copy);
    return ok;
}

} // namespace

BOOL cpd_SaveSizes(PAGECTX* context, HWND dialog) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    UISTATE* ui = wnd_GetUIState(dialog);
    if (!list || !ui) {
        return FALSE;
    }
    // Without the right to write forms there is nothing to save, and that counts as success.
    if (!list->maySaveForms) {
        return TRUE;
    }
    HANDLE printer = OpenForAdministration(ui->printerName);
    if (!printer) {
        return FALSE;
    }
    BOOL ok = TRUE;
    // Stops at the first form that cannot be set; those before it keep their new size.
    for (CUSTOMPAPER* e = list; ok && e; e = e->next) {
        WCHAR name[32] = {};
        lstrcpynW(name, e->formName, 32); // a form name holds at most 31 characters
        FORM_INFO_1W form = {};
        form.Flags = FORM_PRINTER;
        form.pName = name;
        // From 0.1 mm back to the spooler's thousandths: 2100 becomes 210000. The printable area
        // covers the whole form.
        form.Size = {LONG(e->width) * 100, LONG(e->length) * 100};
        form.ImageableArea = {0, 0, form.Size.cx, form.Size.cy};
        ok = SetFormW(printer, name, 1, reinterpret_cast<LPBYTE>(&form));
    }
    // The settings follow only when all forms are written, so the device data does not get sizes
    // that the spooler refused.
    ok = ok && SaveSettings(context, printer, [list](BYTE* devmode, BYTE* devData) {
             BOOL written = TRUE;
             int i = 0;
             for (const CUSTOMPAPER* e = list; written && e; e = e->next, ++i) {
                 written = WriteNumber(devmode, devData, WORD(kWidthItem + i), e->width) &&
                           WriteNumber(devmode, devData, WORD(kLengthItem + i), e->length);
             }
             return written;
         });
    ClosePrinter(printer);
    return ok;
}

BOOL cpd_SaveNames(PAGECTX* context, HWND dialog) {
    CUSTOMPAPER* list = cpd_GetList(dialog);
    UISTATE* ui = wnd_GetUIState(dialog);
    if (!list || !ui) {
        return FALSE;
    }
    HANDLE printer = OpenForAdministration(ui->printerName);
    // Only a handle opened here is closed at the end; the other one belongs to the dialog's state
    // and is still in use.
    bool own = printer != nullptr;
    if (!own) {
        // The names are device data only: the caller's handle serves.
        printer = ui->printer;
    }
    const BOOL ok = printer && SaveSettings(context, printer, [list](BYTE* devmode, BYTE* devData) {
                        BOOL written = TRUE;
                        int i = 0;
                        for (const CUSTOMPAPER* e = list; written && e; e = e->next, ++i) {
                            BOOL cut = FALSE;
                            // Returns a copy that is freed below. A name that had to be cut is
                            // skipped, not stored in its short form, and skipping does not count
                            // as a failure.
                            LPWSTR name = ui_TruncateAnsi(e->userName, CPD_NAME_BYTES, &cut);
                            if (name && name[0] && !cut) {
                                written = WriteName(devmode, devData, WORD(kNameItem + i), name);
                            }
                            GlobalFree(name);
                        }
                        return written;
                    });
    if (own) {
        ClosePrinter(printer);
    }
    return ok;
}

// ---- Handlers ------------------------------------------------------------

namespace {

LONG DialogProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO*,
                const void*) {
    HWND dialog = pctx_GetWindow(context);
    if (message == WM_INITDIALOG) {
        if (!cpd_Build(context)) {
            return 1;
        }
        for (LONG id : {kWidthEdit, kLengthEdit}) {
            SendMessageW(Item(dialog, id), EM_LIMITTEXT, CPD_EDIT_CHARS, 0);
        }
        // This limit counts characters. A double-byte character takes two bytes, so NameEditProc
        // still has to count bytes on each change.
        SendMessageW(Item(dialog, kNameEdit), EM_LIMITTEXT, CPD_NAME_BYTES, 0);
        for (LONG id : {kWidthSpin, kLengthSpin}) {
            // The range is set before the position. Position 0 matches the 0 that cpd_Build
            // stored, so the first click is compared with the right value.
            SendMessageW(Item(dialog, id), UDM_SETRANGE32, WPARAM(kSpinLowest),
                         LPARAM(kSpinHighest));
            SendMessageW(Item(dialog, id), UDM_SETPOS, 0, 0);
        }
        return 0;
    }
    if (message == WM_DESTROY) {
        cpd_Free(dialog);
        return 0;
    }
    // The fields are filled when the page becomes active, not while it is being created;
    // WM_INITDIALOG only builds the entries and sets up the controls.
    if (NotifyCode(message, lParam) == UINT(PSN_SETACTIVE)) {
        if (CUSTOMPAPER* list = cpd_GetList(dialog)) {
            ShowAll(dialog, list);
        }
    }
    return 0;
}

LONG ListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
              const void*) {
    HWND dialog = pctx_GetWindow(context);
    CUSTOMPAPER* list = cpd_GetList(dialog);
    if (list && message == WM_COMMAND && HIWORD(wParam) == LBN_SELCHANGE) {
        const LRESULT chosen = SendMessageW(Item(dialog, kList), LB_GETCURSEL, 0, 0);
        // Leaves out LB_ERR, which is -1 and means that no line is selected.
        if (chosen >= 0 && chosen < CPD_PAPERS) {
            // Set before the fields are shown: filling the name edit stores its text in the
            // selected entry, and with the old index the previous paper would receive this paper's
            // name.
            list->selected = LONG(chosen);
            ShowSelected(dialog, list);
        }
    }
    return 0;
}

LONG SizeEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO* record,
                  const void*) {
    if (message == WM_COMMAND && HIWORD(wParam) == EN_KILLFOCUS) {
        CheckField(context, pctx_GetWindow(context), record->id == kWidthEdit);
    }
    return 0;
}

LONG SpinProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO* record,
              const void*) {
    HWND dialog = pctx_GetWindow(context);
    if (message != WM_VSCROLL || !cpd_GetList(dialog)) {
        return 0;
    }
    // The position is signed in the high word, so 0xFFFF is -1; the spins' range fits these 16
    // bits. Each step changes the entry and the edit, and the list is refilled once, when the
    // button is released.
    if (LOWORD(wParam) == SB_THUMBPOSITION) {
        Step(context, dialog, record->id == kWidthSpin, SHORT(HIWORD(wParam)));
    } else if (LOWORD(wParam) == SB_ENDSCROLL) {
        cpd_FillList(dialog);
    }
    return 0;
}

LONG NameCheckProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
                   const void*) {
    HWND dialog = pctx_GetWindow(context);
    CUSTOMPAPER* list = cpd_GetList(dialog);
    CUSTOMPAPER* entry = list ? cpd_Entry(list, list->selected) : nullptr;
    if (!entry || !Clicked(message, wParam)) {
        return 0;
    }
    const bool on = IsDlgButtonChecked(dialog, int(kNameCheck)) == BST_CHECKED;
    // Unticking throws the name away at once. Ticking again only opens the edit; it does not bring
    // the old name back.
    if (!on) {
        entry->userName[0] = 0;
        SetDlgItemTextW(dialog, int(kNameEdit), u"");
    }
    EnableWindow(Item(dialog, kNameLabel), on);
    EnableWindow(Item(dialog, kNameEdit), on);
    if (on) {
        SetDlgItemTextW(dialog, int(kNameEdit), entry->userName);
    }
    cpd_FillList(dialog);
    return 0;
}

LONG NameEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
                  const void*) {
    HWND dialog = pctx_GetWindow(context);
    CUSTOMPAPER* list = cpd_GetList(dialog);
    CUSTOMPAPER* entry = list ? cpd_Entry(list, list->selected) : nullptr;
    if (!entry) {
        return 0;
    }
    if (message == PM_FINALCHECK) {
        // The answer is turned round: here 0 lets the dialog go on and 1 holds it back.
        return cpd_ValidateName(dialog) == 1 ? 0 : 1;
    }
    if (message != WM_COMMAND) {
        return 0;
    }
    if (HIWORD(wParam) == EN_KILLFOCUS) {
        // After a refusal the list is not refilled; the focus is already back in the edit.
        if (cpd_ValidateName(dialog) == 1) {
            cpd_FillList(dialog);
        }
        return 0;
    }
    if (HIWORD(wParam) == EN_CHANGE) {
        static bool limiting = false; // the cut text written back changes the edit again
        if (limiting) {
            return 0;
        }
        limiting = true;
        HWND edit = Item(dialog, kNameEdit);
        LPWSTR text = nullptr;
        // The entry still holds the name from before this change and goes in as the earlier text.
        const int result = ui_LimitTextBytes(edit, UI_LIMIT_EDIT, CPD_NAME_BYTES, entry->userName,
                                             &text);
        GlobalFree(text);
        if (result >= 0) {
            // Read from the edit again, because the call above may have shortened what the user
            // typed.
            const std::u16string kept = WindowText(edit);
            lstrcpynW(entry->userName, kept.c_str(), CPD_NAME_CHARS + 1);
        }
        limiting = false;
    }
    return 0;
}

LONG UnitProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO* record,
              const void*) {
    HWND dialog = pctx_GetWindow(context);
    CUSTOMPAPER* list = cpd_GetList(dialog);
    if (!list || !Clicked(message, wParam)) {
        return 0;
    }
    // Only the display changes. The entries keep their 0.1 mm sizes, so switching the unit back
    // and forth loses nothing.
    list->unit = record->id == kInch ? 1 : 0;
    ShowAll(dialog, list);
    return 0;
}

LONG DefaultsProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM, const CTRLINFO*,
                  const void*) {
    HWND dialog = pctx_GetWindow(context);
    CUSTOMPAPER* list = cpd_GetList(dialog);
    if (!list || !Clicked(message, wParam)) {
        return 0;
    }
    // Only the entries change here; the forms and settings are written when OK is pressed.
    ResetEntries(dialog, list);
    ShowAll(dialog, list);
    for (LONG id : {kWidthSpin, kLengthSpin}) {
        SendMessageW(Item(dialog, id), UDM_SETPOS, 0, 0);
    }
    HWND focus = Item(dialog, kDefaultsFocus);
    SetFocus(focus ? focus : Item(dialog, kDefaults));
    return 0;
}

LONG OkProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam, const CTRLINFO* record,
            const void* extra) {
    HWND dialog = pctx_GetWindow(context);
    // Anything but a click is left to the usual handler of this kind of control.
    if (!Clicked(message, wParam)) {
        return pctx_CallKindHandler(context, message, wParam, lParam, record, extra);
    }
    if (cpd_GetList(dialog)) {
        // Pressing Enter can trigger OK without taking the focus from the edit, so its text has
        // not been checked yet. A field that has already lost the focus was checked when it was
        // left.
        HWND focus = GetFocus();
        if ((focus == Item(dialog, kWidthEdit) && !CheckField(context, dialog, true)) ||
            (focus == Item(dialog, kLengthEdit) && !CheckField(context, dialog, false)) ||
            cpd_ValidateName(dialog) != 1) {
            // Returning before dlg_OkAction keeps the dialog open, with the focus in the refused
            // field.
            return 1;
        }
        // A failed save ends silently: what was written stays.
        cpd_SaveSizes(context, dialog);
        // Called whatever came of the sizes, so names are also saved for a user who may not write
        // forms.
        cpd_SaveNames(context, dialog);
        // Freed before the dialog closes; messages that the controls send while closing then find
        // no list and are ignored.
        cpd_Free(dialog);
    }
    return dlg_OkAction(context, dialog, record);
}

constexpr LONG kNone = -3;
constexpr BUTTONACTION kOk = {1, nullptr};
constexpr BUTTONACTION kNoAction = {0, nullptr};
constexpr DWORD kNoHelpPairs[] = {0, 0};

// OWN is for controls handled in this dialog, LABEL for those without a handler.
#define OWN(id, kind, handler, extra) {id, 0, nullptr, kind, handler, extra, CTL_ID_NONE, kNone, nullptr}
#define LABEL(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}

// The first record stands for the dialog itself, which is how DialogProc hears its messages. The
// two size edits, the two spins and the two unit buttons share a handler each, which tells them
// apart by the id in the record.
constexpr CTRLINFO kRecords[] = {
    OWN(CTL_ID_NONE, 0, DialogProc, nullptr),
    // The list's label above it, an id of ours.
    LABEL(kListLabel),
    OWN(kList, 2, ListProc, nullptr),
    OWN(kWidthEdit, 4, SizeEditProc, nullptr),
    OWN(kWidthSpin, 9, SpinProc, nullptr),
    OWN(kLengthEdit, 4, SizeEditProc, nullptr),
    OWN(kLengthSpin, 9, SpinProc, nullptr),
    LABEL(kWidthUnit),
    LABEL(kLengthUnit),
    LABEL(kWidthRange),
    LABEL(kLengthRange),
    OWN(kMillimetre, 5, UnitProc, nullptr),
    OWN(kInch, 5, UnitProc, nullptr),
    OWN(kNameCheck, 7, NameCheckProc, nullptr),
    LABEL(kNameLabel),
    OWN(kNameEdit, 4, NameEditProc, nullptr),
    OWN(kDefaults, 6, DefaultsProc, &kNoAction),
    OWN(PAGE_ID_OK, 6, OkProc, &kOk),
};

#undef OWN
#undef LABEL

} // namespace

const PAGECTLS kCtls24 = {kRecords, DWORD(sizeof kRecords / sizeof kRecords[0]), 0, kNoHelpPairs,
                          nullptr, 0};

INT_PTR CALLBACK dlg_Page24Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // Its entries are freed when it hears WM_DESTROY.
    return page_RunModalDialogProc(w, m, wp, lp, 24);
}
