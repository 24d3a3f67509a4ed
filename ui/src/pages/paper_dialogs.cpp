// The paper and layout sub-dialogs: the paper-feed dialog (page 20, its
// paper list limited to the papers the driver data allows, the feed
// picture and the paper picture), the output options (page 21, the
// separator note), the paper details (page 10), the booklet dialog (page
// 16) and the binding-margin and offset pages of the layout sub-sheet
// (pages 14 and 29). Each own handler does its part of a message and
// passes the message on to the handler of its control kind.
//
// Decisions taken where the flow leaves a choice:
// - A model without an allowed-paper table (or with an empty one) limits
//   nothing: every paper of the list stays selectable.
// - The allowed papers are marked again whenever the list is filled (its
//   fill callback), since the list kind evaluates the value states afresh
//   on a refresh before it refills.
// - The feed picture is a bitmap of the resource module set on the static
//   control (the previous one deleted); the kind handler then applies the
//   control's state with a copy of the control's format naming the picture.
// - The offset pictures are icons of the resource module, where every
//   picture of the pages lives.
// - The separator note (1572) shows the note of the separator's value (the
//   part of its name after a carriage return). On models without the
//   note's own rule (flag 0xFFFF0025) a value whose name holds no note
//   leaves it hidden, rather than showing the name the list beside it shows
//   already.
// - The booklet dialog shows its sheets' picture (1531, the binding icon
//   the settings choose) between the inner sheets' and the outer sheets'
//   texts that name its parts.
#include "ui/sheet/paper_dialogs.h"

#include <string_view>

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pictures.h"
#include "ui/sheet/summary.h"
#include "ui/sheet/units_ctl.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kOrientation = 7, kPaper = 8, kDuplex = 16, kFeedDirection = 328,
               kRotation = 437, kSeparator = 332, kSeparatorSource = 333,
               kSeparatorPaper = 388, kBinding = 267, kLayoutMode = 321, kThirdKind = 1328,
               kThirdKindAlt = 465, kTrayCount = 4364, kOffsetPosition = 382,
               kOffsetMode = 459;
constexpr WORD kAllowedTable = 34;
constexpr UINT kDropDown = 7; // CBN_DROPDOWN
constexpr DWORD kAltFeedFlag = 32;
constexpr DWORD kSeparatorNoteFlag = 0xFFFF0025;
constexpr DWORD kThirdKindFlag = 0xFFFF002D;
constexpr WORD kSeparatorRecord = 32779; // its type 19 record's byte: the note is not wanted
constexpr LONG kPaperPictureWindow = 3620;
constexpr LONG kDuplexNote = 1572, kDuplexNoteText = 1573;
constexpr LONG kLayoutIcon = 1205, kBookletPicture = 1531;
constexpr LONG kCapacityString = 1814;

UINT NotifyCode(UINT message, LPARAM lParam) {
    return message == WM_NOTIFY && lParam ? reinterpret_cast<const NMHDR*>(lParam)->code : 0;
}

constexpr auto& IsActivation = pctx_IsActivation;
constexpr auto& PassOn = pctx_CallKindHandler;
constexpr auto& ReadNumber = pctx_ReadNumber;
bool HasFlag(HWND page, DWORD flag) {
    const UISTATE* ui = wnd_GetUIState(page);
    return ui && uis_HasModelFlag(ui->caps, flag);
}

// Shown and enabled, or hidden and disabled.
void ShowGroup(HWND page, const LONG* ids, size_t count, bool show) {
    for (size_t i = 0; i < count; ++i) {
        if (HWND control = GetDlgItem(page, int(ids[i]))) {
            ShowWindow(control, show ? SW_SHOW : SW_HIDE);
            EnableWindow(control, show);
        }
    }
}

// A page-level record's group: on activation, or on the refresh when the
// setting changed, shown while the setting has the value.
void ShowGroupByMode(PAGECTX* context, UINT message, LPARAM lParam, WORD settingId, DWORD value,
                     const LONG* ids, size_t count) {
    const bool now = NotifyCode(message, lParam) == UINT(PSN_SETACTIVE) ||
                     (message == PM_REFRESH && pctx_IsChangedNow(context, message, lParam, settingId));
    if (!now) {
        return;
    }
    DWORD mode = 0;
    const bool read = ReadNumber(context, settingId, &mode);
    ShowGroup(pctx_GetWindow(context), ids, count, read && mode == value);
}

bool IsSmallPaper(DWORD paper) {
    return paper == 1 || paper == 9 || paper == 13 || paper == 258 || paper == 283;
}
bool IsLargePaper(DWORD paper) {
    return paper == 3 || paper == 8 || paper == 12 || paper == 257 || paper == 282;
}

// Marks the values of the paper list the driver data does not allow as
// not selectable.
void MarkAllowedPapers(PAGECTX* context, const CTRLINFO* record) {
    HWND page = pctx_GetWindow(context);
    DWORD count = 0;
    DWORD* allowed = nullptr;
    const OPTLIST* list = ctl_GetOptionList(page, record);
    if (!list || !paper_GetAllowedList(page, &count, &allowed)) {
        return;
    }
    for (LONG i = 0; i < opt_GetCount(list); ++i) {
        const DWORD value = DWORD(opt_GetItem(list, i)->value) & 0xFFFF;
        bool found = false;
        for (DWORD a = 0; a < count && !found; ++a) {
            found = allowed[a] == value;
        }
        if (!found) {
            ctl_SetValueState(page, kPaper, i, 1);
        }
    }
    GlobalFree(allowed);
}

// The paper list's fill: the allowed papers marked, then the values.
LONG FillAllowedPapers(PAGECTX* context, const CTRLINFO* record, HWND, LPARAM) {
    MarkAllowedPapers(context, record);
    static constexpr LISTFMT kPlain = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
    return ctl_FillValues(context, record, &kPlain) ? 1 : 0;
}

// The feed picture's bitmap on the control (none for -3); the previous
// one is deleted.
void SetFeedBitmap(HWND page, LONG controlId, LONG pictureId) {
    HWND control = GetDlgItem(page, int(controlId));
    if (!control) {
        return;
    }
    HBITMAP bitmap = nullptr;
    if (pictureId != PAPER_FEED_NONE &&
        bmp_LoadBitmap(ui_GetResourceModule(), control, DWORD(pictureId), nullptr, &bitmap) != 0) {
        bitmap = nullptr;
    }
    auto old = reinterpret_cast<HBITMAP>(
        SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    if (old && old != bitmap) {
        DeleteObject(old);
    }
}

// The offset pictures: for the value of 382, control 1645's pair (t 2 or
// 3 / otherwise) and control 1646's (t 1 or 3 / otherwise).
struct OFFSETROW {
    WORD first[2];
    WORD second[2];
};
constexpr OFFSETROW kOffsetPictures[5] = {
    {{1003, 893}, {892, 891}}, {{1001, 875}, {898, 897}}, {{1004, 896}, {895, 894}},
    {{1002, 890}, {889, 888}}, {{1005, 887}, {886, 885}},
};

BOOL OffsetCallback(HWND page, LONG controlId, WORD* iconId) {
    return paper_OffsetPictureId(page, controlId, iconId) == 1 && *iconId != 0;
}

} // namespace

// ---- the allowed papers ----

BOOL paper_GetAllowedList(HWND window, DWORD* count, DWORD** list) {
    if (!count || !list) {
        return FALSE;
    }
    *count = 0;
    *list = nullptr;
    const UISTATE* ui = wnd_GetUIState(window);
    DDDFILE* file = ui && ui->ddd ? ui->ddd->main : nullptr;
    const WORD n = file ? ddd_GetTableCount(file, kAllowedTable) : 0;
    if (n == 0) {
        return FALSE;
    }
    auto* values = static_cast<DWORD*>(GlobalAlloc(GPTR, n * sizeof(DWORD)));
    if (!values) {
        return FALSE;
    }
    for (WORD i = 0; i < n; ++i) {
        values[i] = ddd_GetNumber(file, kAllowedTable, 2, i) & 0xFFFF;
    }
    *count = n;
    *list = values;
    return TRUE;
}

LONG ctl_AllowedPaperComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                               const CTRLINFO* record, const void* extra) {
    if (message == WM_COMMAND && HIWORD(wParam) == kDropDown) {
        return 0;
    }
    if (context && record && IsActivation(message, lParam)) {
        MarkAllowedPapers(context, record);
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

// ---- the feed picture ----

LONG paper_FeedPictureId(DWORD paper, DWORD orientation, DWORD s328, DWORD s437, BOOL altFeed) {
    if ((orientation != 1 && orientation != 2) || (s328 != 1 && s328 != 2)) {
        return PAPER_FEED_NONE;
    }
    LONG r = orientation == 1 ? 1 : 3;
    if (s328 == 1) {
        --r;
    }
    LONG pivot = 0;
    if (IsSmallPaper(paper)) {
        pivot = 1;
    } else if (IsLargePaper(paper)) {
        pivot = 2;
    } else {
        return PAPER_FEED_NONE;
    }
    // 442 the upright picture, 441 the turned one.
    const bool upright = s437 == 0 || s437 == 3 ? r == pivot : r != pivot;
    if (altFeed) {
        return upright ? 749 : 748;
    }
    return upright ? 442 : 441;
}

LONG ctl_FeedPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra) {
    if (!context || !record) {
        return 0;
    }
    HWND page = pctx_GetWindow(context);
    LONG picture = PAPER_FEED_NONE;
    const bool show = IsActivation(message, lParam);
    if (show) {
        DWORD paper = 0, orientation = 0, s328 = 0, s437 = 0;
        if (ReadNumber(context, kPaper, &paper) && ReadNumber(context, kOrientation, &orientation) &&
            ReadNumber(context, kFeedDirection, &s328) && ReadNumber(context, kRotation, &s437)) {
            picture = paper_FeedPictureId(paper, orientation, s328, s437,
                                          HasFlag(page, kAltFeedFlag));
        }
        SetFeedBitmap(page, record->id, picture);
    } else if (message == WM_DESTROY) {
        SetFeedBitmap(page, record->id, PAPER_FEED_NONE);
    }
    // The kind handler sees the control's format naming the chosen picture.
    STATICFMT format = {3, picture};
    if (extra) {
        format = *static_cast<const STATICFMT*>(extra);
        format.stringId = picture;
    }
    return PassOn(context, message, wParam, lParam, record, &format);
}

// ---- the paper picture ----

LONG ctl_PaperPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && record && message == WM_INITDIALOG && !GetDlgItem(page, kPaperPictureWindow)) {
        RECT place = {};
        HWND control = GetDlgItem(page, int(record->id));
        if (control && GetWindowRect(control, &place)) {
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&place), 2);
            const UISTATE* ui = wnd_GetUIState(page);
            const bool plain = ui && ddd_IsDeviceClass3or4(ui->ddd);
            ui_CreateStaticPicture(plain ? 0 : WS_EX_CLIENTEDGE, page, kPaperPictureWindow, &place,
                                   ui_GetResourceModule());
        }
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

// ---- the separator note ----

namespace {

// Whether the name of the record's current value holds a note: a second
// line after a carriage return.
bool HasNote(HWND page, const CTRLINFO* record) {
    const OPTLIST* list = record ? ctl_GetOptionList(page, record) : nullptr;
    const LPCWSTR name = list ? opt_GetItemName(list, ctl_GetCurValueIndex(page, record)) : nullptr;
    return name && std::u16string_view(name).find(u'\r') != std::u16string_view::npos;
}

} // namespace

LONG ctl_DuplexNoteProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    HWND page = pctx_GetWindow(context);
    if (!page || !IsActivation(message, lParam)) {
        return result;
    }
    if (!HasFlag(page, kSeparatorNoteFlag)) {
        // Without the flag's rule the note shows as its state says, but
        // only a note: a value name without one is the list's own text.
        if (!HasNote(page, record)) {
            if (HWND control = GetDlgItem(page, int(kDuplexNote))) {
                ShowWindow(control, SW_HIDE);
            }
        }
        return result;
    }
    DWORD separator = 0, source = 0, paper = 0, duplex = 0;
    if (!ReadNumber(context, kSeparator, &separator) ||
        !ReadNumber(context, kSeparatorSource, &source) ||
        !ReadNumber(context, kSeparatorPaper, &paper)) {
        return result;
    }
    DDDSET* set = pctx_GetDddSet(context);
    const DDDQVALUE key = ddd_NumberValue(paper);
    WORD type = 0;
    void* found = nullptr;
    BYTE byte = 0;
    const bool haveByte =
        set && ddd_GetItemRecord(DDD_READ_SHORT, set->main, set->chained, kSeparatorRecord, &key,
                                 &type, &found) == DDD_OK &&
        found && type == DDDREC_TYPE_T19 &&
        ddd_GetType19Byte(static_cast<const DDDREC*>(found), &byte) == DDD_OK;
    if (found) {
        ddd_FreeRecord(&found, -1);
    }
    if (!haveByte || !ReadNumber(context, kDuplex, &duplex)) {
        return result;
    }
    const LONG ids[] = {kDuplexNote, kDuplexNoteText};
    const bool show = separator == 1 && source == 4 && duplex != 1 && byte != 1;
    for (LONG id : ids) {
        if (HWND control = GetDlgItem(page, int(id))) {
            ShowWindow(control, show ? SW_SHOW : SW_HIDE);
        }
    }
    return result;
}

// ---- the binding margin page ----

LONG ctl_LayoutPictureProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra) {
    const LONG result = pic_OnControlMessage(context, message, wParam, lParam, record, extra);
    HWND page = pctx_GetWindow(context);
    if (page && IsActivation(message, lParam)) {
        ui_SetSettingIcon(ui_GetResourceModule(), page, kLayoutIcon);
        DWORD binding = 0;
        const LONG ids[] = {kLayoutIcon};
        ShowGroup(page, ids, 1, ReadNumber(context, kBinding, &binding) && binding != 0);
    }
    return result;
}

// ---- the booklet dialog ----

LONG ctl_BookletPictureProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                            const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    if (page && record && IsActivation(message, lParam)) {
        ui_SetSettingIcon(ui_GetResourceModule(), page, record->id);
    }
    return 0;
}

LONG page_SplitModeProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO*,
                        const void*) {
    static constexpr LONG kIds[] = {1498, 1504, 1531, 1508, 1503};
    ShowGroupByMode(context, message, lParam, kLayoutMode, 2, kIds, sizeof kIds / sizeof *kIds);
    return 0;
}

LONG ctl_ModelChoiceProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (page && record && IsActivation(message, lParam)) {
        const WORD current = HasFlag(page, kThirdKindFlag) ? kThirdKindAlt : kThirdKind;
        const LONG index = ctl_FindItemIndex(record, current);
        if (index >= 0) {
            ctl_SetCurIndex(page, record, index);
        }
    }
    return PassOn(context, message, wParam, lParam, record, extra);
}

LONG ctl_CapacityTextProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                          const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    if (!page || !record || !IsActivation(message, lParam)) {
        return 0;
    }
    DWORD trays = 0;
    if (ReadNumber(context, kTrayCount, &trays)) {
        const LONG v = LONG(trays & 0xFFFF);
        const UIFMTARG args[] = {ui_detail::FormatArg((long long)v), ui_detail::FormatArg(v * 4LL)};
        LPWSTR text = nullptr;
        if (ui_LoadFormat(kCapacityString, &text, args, 2)) {
            SetDlgItemTextW(page, int(record->id), text);
            GlobalFree(text);
        }
    }
    return ctl_ModelChoiceProc(context, message, wParam, lParam, record, extra);
}

// ---- the offset page ----

LONG page_OffsetModeProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO*,
                         const void*) {
    static constexpr LONG kIds[] = {2781, 2782, 2785, 2784, 2771, 2772};
    ShowGroupByMode(context, message, lParam, kOffsetMode, 1, kIds, sizeof kIds / sizeof *kIds);
    return 0;
}

LONG paper_OffsetPictureId(HWND page, LONG controlId, WORD* iconId) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!iconId || !sheet || !sheet->working.devmode) {
        return 6;
    }
    *iconId = 0;
    const CTRLINFO* records = nullptr;
    DWORD index = 0;
    SendMessageW(page, PM_QUERYINDEX, 0, reinterpret_cast<LPARAM>(&index));
    const LONG count = page_GetControlCount(page, LONG(index));
    records = page_GetControls(page, LONG(index));
    const CTRLINFO* record = count > 0 ? ctl_FindById(records, DWORD(count), controlId) : nullptr;
    const OPTLIST* list = record ? ctl_GetOptionList(page, record) : nullptr;
    if (!list) {
        return 6;
    }
    DWORD v = 0, t = 0;
    BYTE* devmode = sheet->working.devmode;
    BYTE* devData = sheet->working.devData;
    if (!item_GetNumber(kOffsetPosition, devmode, devData, &v) ||
        !item_GetNumber(kRotation, devmode, devData, &t)) {
        return 3;
    }
    if (v > 4 || LONG(v) >= opt_GetCount(list)) {
        return 1;
    }
    const OFFSETROW& row = kOffsetPictures[v];
    if (controlId == 1645) {
        *iconId = row.first[t == 2 || t == 3 ? 0 : 1];
    } else if (controlId == 1646) {
        *iconId = row.second[t == 1 || t == 3 ? 0 : 1];
    }
    return 1;
}

LONG ctl_OffsetPictureProc(PAGECTX* context, UINT message, WPARAM, LPARAM lParam,
                           const CTRLINFO* record, const void*) {
    HWND page = pctx_GetWindow(context);
    WORD iconId = 0;
    if (page && record && IsActivation(message, lParam) &&
        OffsetCallback(page, record->id, &iconId)) {
        HWND control = GetDlgItem(page, int(record->id));
        HICON icon = LoadIconW(ui_GetResourceModule(), MAKEINTRESOURCEW(iconId));
        if (control && icon) {
            SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Control sets and dialog procedures.

namespace {

constexpr LONG kNone = -3;
constexpr DWORD kNoHelpPairs[] = {0, 0};

#define SETTING(id, pass) (DWORD(id) | (DWORD(pass) << 16))
#define ONE_SETTING(name, id) constexpr DWORD name[] = {SETTING(id, 3)}
ONE_SETTING(kPaperSetting, kPaper);
ONE_SETTING(kDuplexSetting, kDuplex);
ONE_SETTING(kFeedSetting, kFeedDirection);
ONE_SETTING(kRotationSetting, kRotation);
ONE_SETTING(kSeparatorSetting, kSeparator);
ONE_SETTING(kSeparatorSourceSetting, kSeparatorSource);
ONE_SETTING(kSeparatorPaperSetting, kSeparatorPaper);
ONE_SETTING(kBindingSetting, kBinding);
ONE_SETTING(kGutter, 268);
ONE_SETTING(kGutterBack, 269);
ONE_SETTING(kLayoutModeSetting, kLayoutMode);
ONE_SETTING(kCreep, 324);
ONE_SETTING(kOffsetModeSetting, kOffsetMode);
ONE_SETTING(kOffsetPositionSetting, kOffsetPosition);
ONE_SETTING(kOffsetX, 460);
ONE_SETTING(kOffsetY, 461);
constexpr DWORD kThirdKinds[] = {SETTING(kThirdKind, 3), SETTING(kThirdKindAlt, 3)};

constexpr LISTFMT kValueList = {LIST_MODE_VALUES, 0, 0, 0, nullptr, nullptr, nullptr};
constexpr LISTFMT kAllowedPaperList = {LIST_MODE_VALUES, 0, LIST_FILL_CALLBACK, 0, nullptr,
                                       FillAllowedPapers, nullptr};
constexpr STATICFMT kStateOnly = {3, kNone};
constexpr STATICFMT kPictureName = {3, kNone}; // its id is chosen at run time

// Lengths in 0.1 mm, shown in the sheet's unit.
constexpr NUMFMT kLengthNumber = {1, 0};
constexpr DWORD kEditEvents = EDIT_EVENT_KILLACTIVE | EDIT_EVENT_KILLFOCUS | EDIT_EVENT_OK;
constexpr EDITFMT kLengthFormat = {EDIT_NUMERIC | EDIT_FIXED_POINT | EDIT_LENGTH, 6, nullptr,
                                   &kLengthNumber, kEditEvents, nullptr};
constexpr const EDITFMT* kLengthEdit = &kLengthFormat;

constexpr LONG kUnits14Ids[] = {1757, 1758};
constexpr RADIOGROUP kUnits14 = {2, kUnits14Ids};
constexpr LONG kUnits16Ids[] = {1752, 1753};
constexpr RADIOGROUP kUnits16 = {2, kUnits16Ids};
constexpr LONG kUnits29Ids[] = {2782, 2785};
constexpr RADIOGROUP kUnits29 = {2, kUnits29Ids};

#define LIST(id, settings, label) {id, 1, settings, 1, nullptr, &kValueList, label, kNone, nullptr}
#define PLAIN(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}
#define LENGTH_EDIT(id, settings, label) \
    {id, 1, settings, 4, nullptr, &kLengthEdit, label, kNone, nullptr}
#define RANGE_LABEL(id, settings) \
    {id, 1, settings, 10, ctl_RangeLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr}
// A unit label shows the state of the length it follows.
#define UNIT_LABEL(id, settings) \
    {id, 1, settings, 10, ctl_UnitLabelProc, &kStateOnly, CTL_ID_NONE, kNone, nullptr}
#define UNIT_RADIO(id, pair) {id, 0, nullptr, 5, ctl_UnitRadioProc, &pair, CTL_ID_NONE, kNone, nullptr}

// Page 20: the paper, its feed picture and the paper picture.
constexpr CTRLINFO kPage20Records[] = {
    {1529, 1, kPaperSetting, 1, ctl_AllowedPaperComboProc, &kAllowedPaperList, 1528, kNone,
     nullptr},
    {1524, 0, nullptr, 10, ctl_FeedPictureProc, &kPictureName, CTL_ID_NONE, kNone, nullptr},
    {1527, 0, nullptr, 14, ctl_PaperPictureProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    LIST(1525, kFeedSetting, 1526),
};

// Page 21: the separator sheet, its source and paper, and the note about
// two-sided separators.
constexpr CTRLINFO kPage21Records[] = {
    LIST(1566, kSeparatorSetting, 1567),
    LIST(1568, kSeparatorSourceSetting, 1569),
    LIST(1570, kSeparatorPaperSetting, 1571),
    {kDuplexNote, 1, kSeparatorSetting, 11, ctl_DuplexNoteProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
    PLAIN(kDuplexNoteText),
};

// Page 10: how the paper is fed and turned.
constexpr CTRLINFO kPage10Records[] = {
    LIST(1401, kFeedSetting, 1402),
    LIST(1403, kRotationSetting, 1404),
    LIST(1405, kDuplexSetting, 1406),
};

// Page 16: the booklet's split mode and its creep, the third kind and the
// output capacity.
constexpr CTRLINFO kPage16Records[] = {
    LIST(1496, kLayoutModeSetting, 1497),
    // The creep edit and its texts, shown in the booklet mode only (the
    // label is no label record: the page's labels follow their controls'
    // states after the handlers ran).
    PLAIN(1498),
    LENGTH_EDIT(1504, kCreep, CTL_ID_NONE),
    // The sheets' picture between the texts that name its parts.
    PLAIN(1503),
    {kBookletPicture, 0, nullptr, 0, ctl_BookletPictureProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    PLAIN(1508),
    RANGE_LABEL(1511, kCreep),
    UNIT_LABEL(1533, kCreep),
    UNIT_RADIO(1752, kUnits16),
    UNIT_RADIO(1753, kUnits16),
    {1765, 2, kThirdKinds, 15, ctl_ModelChoiceProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    {1777, 2, kThirdKinds, 15, ctl_CapacityTextProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    // Last: the group it shows or hides has had its own states applied.
    {CTL_ID_NONE, 1, kLayoutModeSetting, 0, page_SplitModeProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
};

// Page 14: the binding and its margins on both sides.
constexpr CTRLINFO kPage14Records[] = {
    LIST(1201, kBindingSetting, 1200),
    // The binding's picture, under the list it shows.
    {kLayoutIcon, 0, nullptr, 0, ctl_LayoutPictureProc, nullptr, CTL_ID_NONE, kNone, nullptr},
    // Each margin is named by its range label.
    LENGTH_EDIT(1206, kGutter, CTL_ID_NONE),
    LENGTH_EDIT(1207, kGutterBack, CTL_ID_NONE),
    RANGE_LABEL(1202, kGutter),
    RANGE_LABEL(1203, kGutterBack),
    UNIT_LABEL(1208, kGutter),
    UNIT_LABEL(1209, kGutterBack),
    UNIT_RADIO(1757, kUnits14),
    UNIT_RADIO(1758, kUnits14),
};

// Page 29: the offset mode, its position pictures and distances.
constexpr CTRLINFO kPage29Records[] = {
    {2783, 1, kOffsetModeSetting, 7, nullptr, nullptr, 2783, kNone, nullptr},
    LIST(2786, kOffsetPositionSetting, 2787),
    {1645, 1, kOffsetPositionSetting, 0, ctl_OffsetPictureProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
    {1646, 1, kOffsetPositionSetting, 0, ctl_OffsetPictureProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
    // The distances under their heading, the units beside the text that
    // names them.
    PLAIN(2781),
    LENGTH_EDIT(2775, kOffsetX, CTL_ID_NONE),
    LENGTH_EDIT(2779, kOffsetY, CTL_ID_NONE),
    PLAIN(2771),
    PLAIN(2772),
    RANGE_LABEL(2773, kOffsetX),
    RANGE_LABEL(2777, kOffsetY),
    UNIT_LABEL(2776, kOffsetX),
    UNIT_LABEL(2780, kOffsetY),
    {2782, 0, nullptr, 5, ctl_UnitRadioProc, &kUnits29, 2784, kNone, nullptr},
    UNIT_RADIO(2785, kUnits29),
    // Last: the group it shows or hides has had its own states applied.
    {CTL_ID_NONE, 1, kOffsetModeSetting, 0, page_OffsetModeProc, nullptr, CTL_ID_NONE, kNone,
     nullptr},
};

template <size_t N>
constexpr PAGECTLS ControlSet(const CTRLINFO (&records)[N]) {
    return {records, DWORD(N), 0, kNoHelpPairs, nullptr, 0};
}

} // namespace

const PAGECTLS kCtls10 = ControlSet(kPage10Records);
const PAGECTLS kCtls14 = ControlSet(kPage14Records);
const PAGECTLS kCtls16 = ControlSet(kPage16Records);
const PAGECTLS kCtls20 = ControlSet(kPage20Records);
const PAGECTLS kCtls21 = ControlSet(kPage21Records);
const PAGECTLS kCtls29 = ControlSet(kPage29Records);

INT_PTR CALLBACK dlg_Page10Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 10, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page14Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    // A right-to-left resource language mirrors the sheet's frame.
    if (m == WM_INITDIALOG) {
        ui_MirrorSheet(w);
    }
    return page_RunDialogProc(w, m, wp, lp, 14, PAGE_CLASS_SUBSHEET);
}
INT_PTR CALLBACK dlg_Page16Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 16, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page20Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 20, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page21Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 21, PAGE_CLASS_MODAL);
}
INT_PTR CALLBACK dlg_Page29Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return page_RunDialogProc(w, m, wp, lp, 29, PAGE_CLASS_SUBSHEET);
}
