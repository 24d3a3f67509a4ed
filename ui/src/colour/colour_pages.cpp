// The colour tab and its sub-sheet: the control sets of page 3 in its two
// templates and of pages 11, 26 and 27, their dialog procedures, and the
// handlers of the colour tab and the colour-adjustment controls.
//
// Control ids the handlers do not name are this file's: the colour mode
// (270), its second setting (271) and the setting that chooses list 1224
// (293) on page 3; the adjustment switch (1314) and set (272); the
// balance toner's label; page 27's other settings (286-288). Each
// adjustment group has a row of controls: an edit with its up-down, a
// slider, a label and a picture; the second and third groups have a
// second up-down for the fine step.
#include <iterator>

#include "colour_internal.h"
#include "common/items/item.h"
#include "common/services/res.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pictures.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "../pictures/pictures_internal.h"

namespace colour {

bool WriteNumber(PAGECTX* context, WORD settingId, DWORD value) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR current = 0;
    return pctx_GetSettingPair(context, &devmode, &devData) &&
           item_GetValue(settingId, devmode, devData, &type, &size, &current) == ITEM_OK &&
           type != ITEMTYPE_STRING && type != ITEMTYPE_REC92 &&
           item_SetByType(devmode, devData, settingId, type, value) == ITEM_OK;
}

bool MakeCurrent(PAGECTX* context, const CTRLINFO* record, WORD settingId) {
    const LONG index = ctl_FindItemIndex(record, settingId);
    return index >= 0 && ctl_SetCurIndex(pctx_GetWindow(context), record, index);
}

} // namespace colour

using colour::IsActivation;
using colour::MakeCurrent;
using colour::PassOn;
using colour::ReadNumber;

namespace {

constexpr WORD kChooser = 293, kSubSetting390 = 390, kSubSetting23 = 23;
constexpr WORD kJobType = 334, kAdjustmentOn = 1314, kAdjustmentSet = 272;
constexpr DWORD kJobTypeNoDefaults = 5;

} // namespace

// ---- page 3 -----------------------------------------------------------------

LONG ctl_ColourSubSettingComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                   const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    bool hide = false;
    if (page && record && IsActivation(message, lParam)) {
        DWORD chooser = 0;
        const bool read = ReadNumber(context, kChooser, &chooser);
        if (read && chooser == 2) {
            MakeCurrent(context, record, kSubSetting390);
        } else if (read && chooser == 3) {
            MakeCurrent(context, record, kSubSetting23);
        } else {
            hide = true;
            ctl_SetItemState(page, PSEUDO_SETTING_CLEAR, CTL_STATE_HIDDEN);
            MakeCurrent(context, record, PSEUDO_SETTING_CLEAR);
        }
    }
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    // The empty setting has no constraint state of its own to hide the list
    // by: the list and its label are hidden here.
    if (hide) {
        ctl_ApplyState(GetDlgItem(page, record->id), CTL_STATE_HIDDEN);
        page_ApplyLabelState(context, record, GetDlgItem(page, record->labelId), CTL_STATE_HIDDEN);
    }
    return result;
}

LONG ctl_ColourSubSettingPictureProc(PAGECTX* context, UINT message, WPARAM wParam,
                                     LPARAM lParam, const CTRLINFO* record, const void* extra) {
    if (record && IsActivation(message, lParam)) {
        DWORD chooser = 0;
        MakeCurrent(context, record,
                    ReadNumber(context, kChooser, &chooser) && chooser == 2
                        ? kSubSetting390
                        : PSEUDO_SETTING_CLEAR);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_ColourDefaultsButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                                  const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && colour::NotifyCode(message, lParam) == UINT(PSN_SETACTIVE)) {
        if (HWND button = GetDlgItem(page, COLOUR_ID_DEFAULTS)) {
            ShowWindow(button, SW_SHOW);
            DWORD jobType = 0;
            if (ReadNumber(context, kJobType, &jobType)) {
                EnableWindow(button, jobType != kJobTypeNoDefaults);
            }
        }
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

// ---- colour adjustment --------------------------------------------------------

LONG ctl_AdjustmentGroupProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                             const CTRLINFO* record, const void* extra) {
    DWORD on = 0, set = 0;
    if (record && record->settingCount && IsActivation(message, lParam) &&
        ReadNumber(context, kAdjustmentOn, &on) && ReadNumber(context, kAdjustmentSet, &set) &&
        set < record->settingCount) {
        ctl_SetCurIndex(pctx_GetWindow(context), record,
                        on ? LONG(set) : LONG(record->settingCount - 1));
    }
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    // The group's label names the setting it now shows (a refresh names
    // only the labels of the settings that changed).
    if (message == PM_REFRESH && record && record->labelId != CTL_ID_NONE) {
        page_ShowLabels(context, record, 1, nullptr);
    }
    return result;
}

LRESULT CALLBACK pic_StretchedBitmapProc(HWND control, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
    if (message != WM_PAINT) {
        return pic_DefaultProc(control, message, wParam, lParam);
    }
    const auto* picture = static_cast<const RDQ_BITMAPTBL*>(GetPropW(control, PIC_PROPERTY));
    PAINTSTRUCT paint = {};
    HDC dc = BeginPaint(control, &paint);
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr;
    if (dc && picture &&
        bmp_LoadBitmap(ui_GetResourceModule(), control, picture->bitmapId, &palette, &bitmap) ==
            0) {
        if (res_IsRightToLeft()) {
            if (HBITMAP mirrored = bmp_MakeMirrored(bitmap)) {
                DeleteObject(bitmap);
                bitmap = mirrored;
            }
        }
        BITMAP size = {};
        GetObjectW(bitmap, sizeof size, &size);
        RECT client = {};
        GetClientRect(control, &client);
        HPALETTE oldPalette = palette ? SelectPalette(dc, palette, FALSE) : nullptr;
        if (palette) {
            RealizePalette(dc);
        }
        if (HDC memory = CreateCompatibleDC(dc)) {
            HGDIOBJ old = SelectObject(memory, bitmap);
            StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, memory, 0,
                       0, size.bmWidth, size.bmHeight, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        if (palette) {
            SelectPalette(dc, oldPalette, FALSE);
        }
    }
    if (bitmap) {
        DeleteObject(bitmap);
    }
    if (palette) {
        DeleteObject(palette);
    }
    EndPaint(control, &paint);
    // The paint is done: the control's own procedure finds nothing left to
    // draw.
    return pic_DefaultProc(control, message, wParam, lParam);
}

// ---- dialog procedures ----------------------------------------------------------

namespace {

// The sub-sheet pages mirror the sheet's frame for a right-to-left language
// as they are set up.
INT_PTR SubSheetPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, LONG index) {
    if (message == WM_INITDIALOG) {
        ui_MirrorSheet(page);
    }
    return page_RunDialogProc(page, message, wParam, lParam, index, PAGE_CLASS_SUBSHEET);
}

} // namespace

INT_PTR CALLBACK dlg_Page3Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return page_RunDialogProc(window, message, wParam, lParam, 3, PAGE_CLASS_TAB);
}
INT_PTR CALLBACK dlg_Page11Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SubSheetPage(window, message, wParam, lParam, 11);
}
INT_PTR CALLBACK dlg_Page26Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SubSheetPage(window, message, wParam, lParam, 26);
}
INT_PTR CALLBACK dlg_Page27Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SubSheetPage(window, message, wParam, lParam, 27);
}

// ---- control sets -------------------------------------------------------------------

namespace {

constexpr LONG kNone = -3;
constexpr DWORD kNoHelpPairs[] = {0, 0};

#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))
#define ONE_SETTING(name, id) constexpr DWORD name[] = {SETTING(id, 3)}

ONE_SETTING(kColourMode, 270);
ONE_SETTING(kColourMode2, 271);
ONE_SETTING(kChooserSetting, 293);
ONE_SETTING(kAdjustmentSwitch, 1314);
ONE_SETTING(kAdjustmentSetting, 272);
ONE_SETTING(kBalanceSwitch, 1315);
ONE_SETTING(kToner, 391);
ONE_SETTING(kProfileOther1, 286);
ONE_SETTING(kProfileOther2, 287);
ONE_SETTING(kProfileOther3, 288);
ONE_SETTING(kFirstProfileOn, 1303);
ONE_SETTING(kSecondProfileOn, 1304);
constexpr DWORD kSubSettings[] = {SETTING(PSEUDO_SETTING_CLEAR, 3), SETTING(23, 3),
                                  SETTING(390, 3)};
constexpr DWORD kSubPicture[] = {SETTING(PSEUDO_SETTING_CLEAR, 3), SETTING(390, 3)};
// The adjustment groups: the three sets, then the plain setting.
constexpr DWORD kGroup1[] = {SETTING(275, 3), SETTING(276, 3), SETTING(277, 3), SETTING(274, 3)};
constexpr DWORD kGroup2[] = {SETTING(279, 3), SETTING(280, 3), SETTING(281, 3), SETTING(278, 3)};
constexpr DWORD kGroup3[] = {SETTING(283, 3), SETTING(284, 3), SETTING(285, 3), SETTING(282, 3)};
// The balance rows, one setting per toner (391 = 0..3).
constexpr DWORD kBalanceRow0[] = {SETTING(401, 3), SETTING(392, 3), SETTING(395, 3),
                                  SETTING(398, 3)};
constexpr DWORD kBalanceRow1[] = {SETTING(402, 3), SETTING(393, 3), SETTING(396, 3),
                                  SETTING(399, 3)};
constexpr DWORD kBalanceRow2[] = {SETTING(403, 3), SETTING(394, 3), SETTING(397, 3),
                                  SETTING(400, 3)};
constexpr DWORD kFirstProfile[] = {SETTING(1303, 3), SETTING(1832, 0)};
constexpr DWORD kSecondProfile[] = {SETTING(1304, 3), SETTING(1305, 3), SETTING(1833, 0)};

constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
// The levels are shown converted: the adjustments with their sign (they
// are stored in 16 bits), the balance rows as steps from -3 to 3 (each
// stored as one bit of seven).
constexpr NUMFMT kWholeNumber = {0, 1};
constexpr DWORD kEditEvents = EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK;
constexpr EDITFMT kLevelFormat = {EDIT_NUMERIC, 8, nullptr, &kWholeNumber, kEditEvents, nullptr};
constexpr const EDITFMT* kLevelEdit = &kLevelFormat;
constexpr DWORD kConverted = 1;
constexpr TRACKFMT kSlider = {1, 1, 1};
constexpr STATICFMT kValueName = {1, kNone};
constexpr STATICFMT kStateOnly = {3, kNone};

constexpr BUTTONACTION kDefaults = {3, nullptr};

// The sub-sheet of page 3, opened on the page of the button pressed and
// captioned with the colour mode's name.
const PAGEDESC* SubSheetPages() {
    const PAGEENTRY* first = page_FindEntry(11, 0);
    return first ? first->desc : nullptr;
}
const SUBSHEETACTION kAdjustmentSheet = {SubSheetPages(), 3, 506, kNone, 270};
const SUBSHEETACTION kBalanceSheet = {SubSheetPages(), 3, 512, kNone, 270};
const SUBSHEETACTION kProfileSheet = {SubSheetPages(), 3, 507, kNone, 270};
const BUTTONACTION kOpenAdjustment = {5, &kAdjustmentSheet};
const BUTTONACTION kOpenBalance = {5, &kBalanceSheet};
const BUTTONACTION kOpenProfiles = {5, &kProfileSheet};

// The profile files: a path of at most 128 ANSI bytes (what the header
// check takes), checked and stored by the callbacks.
// The dialog opens on the current file.
#define PROFILE_FILE(name, callback, setting)                                                    \
    constexpr FILEDLGACTION name##Dialog = {kNone, kNone, 1, 260, 260, 128, 388, 0, setting,     \
                                            kNone, 0, kNone, DWORD(-1), kNone, callback, 0, 0, 0, \
                                            FILEDLG_LIMIT_PATH, nullptr, nullptr};               \
    constexpr BUTTONACTION name = {8, &name##Dialog}
PROFILE_FILE(kChooseFirstProfile, prof_OnFirstFileChosen, 1832);
PROFILE_FILE(kChooseSecondProfile, prof_OnSecondFileChosen, 1833);

#define LIST(id, settings, label) {id, 1, settings, 1, nullptr, &kValueList, label, kNone, nullptr}
#define BUTTON(id, handler, action) \
    {id, 0, nullptr, 6, handler, &action, CTL_ID_NONE, kNone, nullptr}
// A button that takes its state from a setting: locked with it.
#define SETTING_BUTTON(id, setting, action) \
    {id, 1, setting, 6, nullptr, &action, CTL_ID_NONE, kNone, nullptr}
#define GROUP(id, kind, group, extra) \
    {id, 4, group, kind, ctl_AdjustmentGroupProc, extra, CTL_ID_NONE, kNone, nullptr}
// A group's level edit, named by the group's label with the name of the
// setting it shows.
#define NAMED_GROUP(id, group, extra, label) \
    {id, 4, group, 4, ctl_AdjustmentGroupProc, extra, label, kNone, nullptr}
#define STRETCHED(name, id, bitmap) \
    constexpr RDQ_BITMAPTBL name = {id, pic_StretchedBitmapProc, bitmap, 0, 0, PIC_BACK_NONE, 0}
STRETCHED(kPicture1100, 1100, 5138);
STRETCHED(kPicture1102, 1102, 5139);
STRETCHED(kPicture1110, 1110, 5140);
#define PICTURE(id, picture) {id, 0, nullptr, 14, nullptr, &picture, CTL_ID_NONE, kNone, nullptr}
constexpr RDQ_BITMAPTBL kSubSettingPicture = {COLOUR_ID_SUBPICTURE, pic_ValueProc6, 0, 0, 0,
                                              PIC_BACK_NONE, 0};

// The adjustment switch and set, and the three groups' rows: each level's
// edit with its up-down (one per edit: the first tab's variant steps its
// second and third levels with up-downs 3562 and 3563, the sub-sheet's page
// with 3532 and 3533), slider, label and picture.
#define ADJUSTMENT_CONTROLS(second, third)                                                         \
    {1095, 1, kAdjustmentSwitch, 7, nullptr, nullptr, 1095, kNone, nullptr},                       \
        LIST(1096, kAdjustmentSetting, 1098), NAMED_GROUP(1094, kGroup1, &kLevelEdit, 1146),       \
        GROUP(3531, 9, kGroup1, &kConverted), GROUP(1097, 12, kGroup1, &kSlider),                  \
        GROUP(1146, 10, kGroup1, &kStateOnly), PICTURE(1100, kPicture1100),                        \
        NAMED_GROUP(1099, kGroup2, &kLevelEdit, 1147), GROUP(second, 9, kGroup2, &kConverted),     \
        GROUP(1101, 12, kGroup2, &kSlider), GROUP(1147, 10, kGroup2, &kStateOnly),                 \
        PICTURE(1102, kPicture1102), NAMED_GROUP(1103, kGroup3, &kLevelEdit, 1150),                \
        GROUP(third, 9, kGroup3, &kConverted), GROUP(1104, 12, kGroup3, &kSlider),                 \
        GROUP(1150, 10, kGroup3, &kStateOnly), GROUP(1151, 10, kGroup3, &kStateOnly),              \
        PICTURE(1110, kPicture1110)

const CTRLINFO kColourTabRecords[] = {
    LIST(1020, kColourMode, 1023),
    LIST(1025, kColourMode2, 1026),
    LIST(1222, kChooserSetting, 1223),
    {COLOUR_ID_SUBSETTING, 3, kSubSettings, 1, ctl_ColourSubSettingComboProc, &kValueList, 1225,
     kNone, nullptr},
    {COLOUR_ID_SUBPICTURE, 2, kSubPicture, 14, ctl_ColourSubSettingPictureProc,
     &kSubSettingPicture, CTL_ID_NONE, kNone, nullptr},
    BUTTON(1087, nullptr, kOpenAdjustment),
    BUTTON(1091, nullptr, kOpenBalance),
    BUTTON(1088, nullptr, kOpenProfiles),
    BUTTON(COLOUR_ID_DEFAULTS, ctl_ColourDefaultsButtonProc, kDefaults),
};

const CTRLINFO kColourTabAdjustingRecords[] = {
    LIST(1020, kColourMode, 1023),
    ADJUSTMENT_CONTROLS(3562, 3563),
    BUTTON(COLOUR_ID_DEFAULTS, nullptr, kDefaults),
};

const CTRLINFO kAdjustmentRecords[] = {ADJUSTMENT_CONTROLS(3532, 3533)};

constexpr RDQ_BITMAPTBL kGrid = {COLOUR_ID_GRID, pic_BalanceGridWndProc, 0, 0, 0, PIC_BACK_NONE,
                                 0};
// A row's edit is named by its label with the name of the toner's setting it
// shows (ids 2608 to 2610 are the rows' labels).
#define BALANCE_ROW(edit, spin, settings)                                                   \
    {edit, 4, settings, 4, ctl_BalanceRowProc, &kLevelEdit, edit + 8, kNone, nullptr},      \
        {spin, 4, settings, 9, ctl_BalanceRowProc, &kConverted, CTL_ID_NONE, kNone, nullptr}
const CTRLINFO kBalanceRecords[] = {
    {COLOUR_ID_BALANCE_ON, 1, kBalanceSwitch, 7, nullptr, nullptr, COLOUR_ID_BALANCE_ON, kNone,
     nullptr},
    LIST(COLOUR_ID_TONER, kToner, 1229),
    BALANCE_ROW(2600, 2603, kBalanceRow0),
    BALANCE_ROW(2601, 2604, kBalanceRow1),
    BALANCE_ROW(2602, 2605, kBalanceRow2),
    {COLOUR_ID_GRID, 0, nullptr, 14, ctl_BalanceGridProc, &kGrid, CTL_ID_NONE, kNone, nullptr},
};

// Each profile list is named by its label (1076, 1078) with the name of
// the setting it shows.
const CTRLINFO kProfileRecords[] = {
    {COLOUR_ID_PROFILE1, 2, kFirstProfile, 1, ctl_FirstProfileComboProc, &kValueList, 1076,
     kNone, nullptr},
    {1076, 1, kFirstProfileOn, 10, ctl_ProfileLabelProc, &kStateOnly, CTL_ID_NONE, kNone,
     nullptr},
    SETTING_BUTTON(COLOUR_ID_PROFILE1_FILE, kFirstProfileOn, kChooseFirstProfile),
    {COLOUR_ID_PROFILE2, 3, kSecondProfile, 1, ctl_SecondProfileComboProc, &kValueList, 1078,
     kNone, nullptr},
    {1078, 1, kSecondProfileOn, 10, ctl_ProfileLabelProc, &kStateOnly, CTL_ID_NONE, kNone,
     nullptr},
    SETTING_BUTTON(COLOUR_ID_PROFILE2_FILE, kSecondProfileOn, kChooseSecondProfile),
    LIST(1083, kProfileOther1, 1084),
    LIST(1085, kProfileOther2, 1086),
    LIST(1089, kProfileOther3, 1080),
    BUTTON(COLOUR_ID_DEFAULTS, ctl_ProfileDefaultsButtonProc, kDefaults),
};

template <size_t N>
constexpr PAGECTLS ControlSet(const CTRLINFO (&records)[N]) {
    return {records, DWORD(N), 0, kNoHelpPairs, nullptr, 0};
}

} // namespace

const PAGECTLS kCtls3 = ControlSet(kColourTabRecords);
const PAGECTLS kCtls3Mono = ControlSet(kColourTabAdjustingRecords);
const PAGECTLS kCtls11 = ControlSet(kAdjustmentRecords);
const PAGECTLS kCtls26 = ControlSet(kBalanceRecords);
const PAGECTLS kCtls27 = ControlSet(kProfileRecords);
