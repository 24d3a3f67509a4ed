// The four stamp dialogs the stamp page opens: add (page 18) and edit
// (page 19) a text stamp on template 525, add (page 50) and edit (page 51)
// a bitmap stamp on template 526. Each works on its own copy of the page's
// settings; OK stores the stamp and hands the settings back.
//
// Decisions:
// - The edits, the face and colour lists are handled here whole: the stamp
//   settings have no option lists in the driver data, and their texts are
//   limited in ANSI bytes, which the record's fixed fields demand. The face
//   list shows the face setting's option list (the fonts the display and
//   the model offer, which the stamp page holds while it is active).
// - A stamp whose face the list does not offer (a font no longer installed)
//   takes, when the dialog opens, the font the face lookup finds in its
//   place (the default face), as if that face had been chosen.
// - The name follows the text (cut to 32 ANSI bytes, never inside a
//   double-byte character) only on a new text stamp, and only until the
//   user types a name of his own; an edited stamp keeps its name, so that
//   changing its text never stores a copy under a new name.
// - The colour chooser makes its colour the stamp's colour and so also
//   sets the colour choice to the custom colour (8): the list then names
//   the colour that prints.
// - A bitmap path must fit both the ANSI byte limit (260) and the path
//   setting; a path that does not fit is refused, never stored cut.
#include <cstring>
#include <iterator>

#include "common/items/item.h"
#include "common/services/str.h"
#include "stamp_editor_internal.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/anno.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/pictures.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "win32/commdlg.h"
#include "win32/ui.h"

using namespace stamp_editor;

namespace {

constexpr LONG kNone = -3;
constexpr LONG kIdName = 1369, kIdText = 1388, kIdFace = 1371, kIdColourList = 1372,
               kIdColourButton = 1424, kIdTextPreview = 1453, kIdTextReset = 1406,
               kIdTextOk = 1408, kIdBoldSample = 1435, kIdItalicSample = 1436;
constexpr LONG kIdBitmapName = 1472, kIdPath = 1474, kIdBrowse = 1475, kIdBitmapPreview = 1470,
               kIdBitmapReset = 1487, kIdBitmapOk = 1486;
constexpr LONG kAddTextTitle = 423, kAddBitmapTitle = 9376, kDefaultName = 1791;
constexpr LONG kNameTaken = 428, kLimit = 427, kTakenByText = 9360, kTakenByBitmap = 9361,
               kNoPath = 9362, kBadPath = 9364, kPathCaption = 9365;
// The names of the colour choices 1 to 8.
constexpr LONG kColourNames = 9470;
constexpr DWORD kColourCount = 8;
// Characters of the path setting, its terminator included.
constexpr DWORD kPathSettingChars = 260;

bool IsBitmapPage(LONG index) {
    return index == 50 || index == 51;
}
bool IsEditPage(LONG index) {
    return index == 19 || index == 51;
}

// The edits and the settings they show, with their limits in ANSI bytes
// and in characters (what the setting holds without its terminator).
struct TextField {
    LONG id;
    WORD setting;
    DWORD bytes;
    DWORD chars;
};
constexpr TextField kFields[] = {
    {kIdName, kName, STAMP_NAME_CHARS - 1, STAMP_NAME_CHARS - 1},
    {kIdBitmapName, kName, STAMP_NAME_CHARS - 1, STAMP_NAME_CHARS - 1},
    {kIdText, kText, STAMP_TEXT_CHARS - 1, STAMP_TEXT_CHARS - 1},
    {kIdPath, kPath, kPathBytes, kPathSettingChars - 1},
};
const TextField* FieldOf(LONG id) {
    for (const TextField& f : kFields) {
        if (f.id == id) {
            return &f;
        }
    }
    return nullptr;
}

// Set while the dialog writes a control's text itself: its change
// notifications are not the user's.
bool g_writing = false;

bool Pair(PAGECTX* context, BYTE** devmode, BYTE** devData) {
    return pctx_GetSettingPair(context, devmode, devData) != FALSE;
}

LPWSTR WindowText(HWND control) {
    const int length = control ? GetWindowTextLengthW(control) : 0;
    auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (length + 1) * sizeof(WCHAR)));
    if (text && control) {
        GetWindowTextW(control, text, length + 1);
    }
    return text;
}

// Whether the control's text has an exact form in the ANSI code page.
bool AnsiForm(HWND control) {
    LPWSTR text = WindowText(control);
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    const bool exact = text && ui_ToAnsiStrict(text, &ansi, &bytes);
    if (ansi) {
        GlobalFree(ansi);
    }
    if (text) {
        GlobalFree(text);
    }
    return exact;
}

void ShowText(HWND control, LPCWSTR text) {
    LPWSTR now = WindowText(control);
    if (control && (!now || lstrcmpW(now, text ? text : u"") != 0)) {
        g_writing = true;
        SetWindowTextW(control, text ? text : u"");
        g_writing = false;
    }
    GlobalFree(now);
}

void ShowField(PAGECTX* context, const TextField& f) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (Pair(context, &devmode, &devData)) {
        ShowText(GetDlgItem(pctx_GetWindow(context), f.id), GetText(devmode, devData, f.setting));
    }
}

// A bitmap path the setting can hold: an exact form in the ANSI code page
// of at most 260 bytes, and at most 259 characters.
bool PathFits(LPCWSTR path) {
    LPSTR ansi = nullptr;
    DWORD bytes = 0;
    if (!ui_ToAnsiStrict(path, &ansi, &bytes)) {
        return false;
    }
    GlobalFree(ansi);
    return bytes <= kPathBytes && DWORD(lstrlenW(path)) < kPathSettingChars;
}

// The name follows the text on a new text stamp while the name is the one
// the dialog last gave it.
void FollowText(PAGECTX* context, LPCWSTR text) {
    HWND dialog = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(dialog);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!ui || pctx_GetPageIndex(context) != 18 || !Pair(context, &devmode, &devData) ||
        GetFocus() == GetDlgItem(dialog, kIdTextReset)) {
        return;
    }
    LPCWSTR name = GetText(devmode, devData, kName);
    if (!name || lstrcmpW(name, ui->stampStartName) != 0) {
        return;
    }
    BOOL cut = FALSE;
    LPWSTR shortened = ui_TruncateAnsi(text, STAMP_NAME_CHARS - 1, &cut);
    if (!shortened) {
        // A text with characters the ANSI code page lacks: the name (a wide
        // setting, as the stored record is) takes its first characters, a
        // surrogate pair whole.
        size_t n = 0;
        while (text[n] && n < STAMP_NAME_CHARS - 1) {
            ++n;
        }
        if (n == STAMP_NAME_CHARS - 1 && text[n] && text[n - 1] >= 0xD800 && text[n - 1] < 0xDC00) {
            --n;
        }
        shortened = static_cast<LPWSTR>(GlobalAlloc(GPTR, (n + 1) * sizeof(WCHAR)));
        if (!shortened) {
            return;
        }
        std::memcpy(shortened, text, n * sizeof(WCHAR));
    }
    if (SetText(devmode, devData, kName, shortened)) {
        str_CopyN(ui->stampStartName, shortened, STAMP_NAME_CHARS);
        ShowText(GetDlgItem(dialog, kIdName), shortened);
        ListStampChanged(context);
    }
    GlobalFree(shortened);
}

LONG TextEditProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void*) {
    const TextField* f = FieldOf(record->id);
    HWND control = GetDlgItem(pctx_GetWindow(context), record->id);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!f || !control || !Pair(context, &devmode, &devData)) {
        return 0;
    }
    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == UINT(PSN_SETACTIVE)) {
            ShowField(context, *f);
        }
        return 0;
    }
    case PM_REFRESH:
    case PM_RESHOW:
        // The text the user is typing stays as it is, caret and all.
        if (GetFocus() != control) {
            ShowField(context, *f);
        }
        return 0;
    case WM_COMMAND:
        break;
    default:
        return 0;
    }
    const WORD code = HIWORD(wParam);
    if (code == EN_KILLFOCUS && f->setting == kPath) {
        LPWSTR path = WindowText(control);
        if (path && PathFits(path) && SetText(devmode, devData, kPath, path)) {
            ListStampChanged(context);
            pic_Invalidate(pctx_GetWindow(context), kIdBitmapPreview);
        }
        GlobalFree(path);
        return 0;
    }
    if (code != EN_CHANGE || g_writing) {
        return 0;
    }
    LPCWSTR stored = GetText(devmode, devData, f->setting);
    LPWSTR previous = str_Duplicate(stored ? stored : u"");
    g_writing = true;
    // The stamp text is a wide setting and prints as typed: a character the
    // ANSI code page lacks is kept, the text then held to its characters.
    // The other fields keep to their ANSI bytes.
    if (f->setting != kText || AnsiForm(control)) {
        ui_LimitTextBytes(control, UI_LIMIT_EDIT, f->bytes, previous, nullptr);
    }
    if (GetWindowTextLengthW(control) > int(f->chars)) {
        LPWSTR whole = WindowText(control);
        if (whole) {
            whole[f->chars] = 0;
            SetWindowTextW(control, whole);
            SendMessageW(control, EM_SETSEL, f->chars, f->chars);
        }
        GlobalFree(whole);
    }
    g_writing = false;
    GlobalFree(previous);
    if (f->setting == kPath) {
        return 0; // stored when the field is left
    }
    LPWSTR now = WindowText(control);
    if (now && SetText(devmode, devData, f->setting, now)) {
        ListStampChanged(context);
        if (f->setting == kText) {
            FollowText(context, now);
        } else if (UISTATE* ui = wnd_GetUIState(pctx_GetWindow(context))) {
            // A name typed by the user stops the name following the text.
            ui->stampStartName[0] = 0xFFFF;
            ui->stampStartName[1] = 0;
        }
    }
    GlobalFree(now);
    return 0;
}

// ---- the font face ----

// The face list's options, the stamp's face selected.
void FillFaces(PAGECTX* context, const CTRLINFO* record, HWND list) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!Pair(context, &devmode, &devData)) {
        return;
    }
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    const OPTLIST* faces = ctl_GetOptionListAt(pctx_GetWindow(context), record, 0);
    for (LONG i = 0; i < opt_GetCount(faces); ++i) {
        LPCWSTR name = opt_GetItemName(faces, i);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name ? name : u""));
    }
    LPCWSTR face = GetText(devmode, devData, kFace);
    const LRESULT at =
        face ? SendMessageW(list, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(face))
             : CB_ERR;
    SendMessageW(list, CB_SETCURSEL, at == CB_ERR ? WPARAM(-1) : WPARAM(at), 0);
}

// The stamp font's (setting 304) face.
void SetFontFace(BYTE* devmode, BYTE* devData, LPCWSTR face) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (face && item_GetValue(kFont, devmode, devData, &type, &size, &value) == ITEM_OK &&
        type == ITEMTYPE_REC92 && value) {
        LOGFONTW font;
        std::memcpy(&font, reinterpret_cast<const void*>(value), sizeof font);
        str_CopyN(font.lfFaceName, face, LF_FACESIZE);
        const LOGFONTW* p = &font;
        item_SetValue(kFont, devmode, devData, ITEMTYPE_REC92, sizeof font, &p);
    }
}

// The face becomes the stamp font's face and its attributes the font
// attribute settings.
void ApplyFace(PAGECTX* context, LPCWSTR face) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!Pair(context, &devmode, &devData) || !face || !SetText(devmode, devData, kFace, face)) {
        return;
    }
    SetFontFace(devmode, devData, face);
    WORD* ids = nullptr;
    DWORD count = 0;
    if (font_ApplyToSettings(context, &ids, &count, devmode, devData, FONT_SET_STAMP) == 1 &&
        ids) {
        pctx_AppendChangedIds(context, ids, count);
    }
    LocalFree(ids);
    ListStampChanged(context);
}

// A face the list does not offer is replaced by the font the lookup finds
// (the default face when the name is no device font's either), its
// attributes with it.
void ReplaceMissingFace(PAGECTX* context, const CTRLINFO* record) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    const OPTLIST* faces = ctl_GetOptionListAt(pctx_GetWindow(context), record, 0);
    if (!faces || !Pair(context, &devmode, &devData)) {
        return;
    }
    LPCWSTR face = GetText(devmode, devData, kFace);
    if (face && opt_FindValue(faces, reinterpret_cast<ULONG_PTR>(face), ITEMTYPE_STRING) >= 0) {
        return;
    }
    WORD* ids = nullptr;
    DWORD count = 0;
    if (font_ApplyToSettings(context, &ids, &count, devmode, devData, FONT_SET_STAMP) == 1) {
        SetFontFace(devmode, devData, GetText(devmode, devData, kFace));
    }
    LocalFree(ids);
}

LONG FaceListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void*) {
    HWND list = GetDlgItem(pctx_GetWindow(context), record->id);
    if (!list) {
        return 0;
    }
    if (message == WM_INITDIALOG) {
        ReplaceMissingFace(context, record);
    } else if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == UINT(PSN_SETACTIVE)) {
            FillFaces(context, record, list);
        }
    } else if (message == WM_COMMAND && HIWORD(wParam) == CBN_SELCHANGE) {
        const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
        const LRESULT length = at == CB_ERR ? CB_ERR : SendMessageW(list, CB_GETLBTEXTLEN, at, 0);
        if (length != CB_ERR && length < LF_FACESIZE) {
            WCHAR face[LF_FACESIZE] = {};
            SendMessageW(list, CB_GETLBTEXT, WPARAM(at), reinterpret_cast<LPARAM>(face));
            ApplyFace(context, face);
        }
    }
    return 0;
}

// The bitmap dialogs show no face, but their stamp keeps a font: the same
// check when they open.
LONG FaceCheckProc(PAGECTX* context, UINT message, WPARAM, LPARAM, const CTRLINFO* record,
                   const void*) {
    if (message == WM_INITDIALOG) {
        ReplaceMissingFace(context, record);
    }
    return 0;
}

// ---- the colour ----

void ShowColourChoice(PAGECTX* context, HWND list) {
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    DWORD choice = 0;
    if (Pair(context, &devmode, &devData) && GetNumber(devmode, devData, kChoice, &choice) &&
        choice >= 1 && choice <= kColourCount) {
        SendMessageW(list, CB_SETCURSEL, WPARAM(choice - 1), 0);
    } else {
        SendMessageW(list, CB_SETCURSEL, WPARAM(-1), 0);
    }
}

LONG ColourListProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void*) {
    HWND list = GetDlgItem(pctx_GetWindow(context), record->id);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!list || !Pair(context, &devmode, &devData)) {
        return 0;
    }
    switch (message) {
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == UINT(PSN_SETACTIVE)) {
            SendMessageW(list, CB_RESETCONTENT, 0, 0);
            for (DWORD i = 0; i < kColourCount; ++i) {
                WCHAR name[64] = {};
                LoadStringW(ui_GetResourceModule(), UINT(kColourNames + i), name, 64);
                SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
            }
            ShowColourChoice(context, list);
        }
        return 0;
    }
    case PM_REFRESH:
    case PM_RESHOW:
        ShowColourChoice(context, list);
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            const LRESULT at = SendMessageW(list, CB_GETCURSEL, 0, 0);
            if (at != CB_ERR && ApplyColourChoice(devmode, devData, DWORD(at + 1))) {
                ListStampChanged(context);
                pic_Invalidate(pctx_GetWindow(context), kIdTextPreview);
            }
        }
        return 0;
    default:
        return 0;
    }
}

LONG ColourButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND dialog = pctx_GetWindow(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    const PAGECTLS* set = page_GetControlSet(dialog, pctx_GetPageIndex(context));
    if (!Pair(context, &devmode, &devData) || !set) {
        return 0;
    }
    // The controls take back what they hold first (a text being typed).
    if (page_DispatchToControls(context, PM_FINALCHECK, 0, 0, set->controls, set->count, 0) != 0) {
        return 0;
    }
    PAGECALL call = {context, set->controls, set->count, pctx_GetPageClass(context)};
    page_RefreshIfChanged(&call);
    DWORD custom = 0;
    GetNumber(devmode, devData, kCustomColour, &custom);
    COLORREF slots[16];
    slots[0] = custom;
    for (int i = 1; i < 16; ++i) {
        slots[i] = RGB(255, 255, 255);
    }
    CHOOSECOLORW chooser = {};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = dialog;
    chooser.rgbResult = custom;
    chooser.lpCustColors = slots;
    chooser.Flags = CC_FULLOPEN | CC_RGBINIT;
    if (!ChooseColorW(&chooser)) {
        return 0;
    }
    if (SetNumber(devmode, devData, kCustomColour, chooser.rgbResult) &&
        SetNumber(devmode, devData, kColour, chooser.rgbResult) &&
        SetNumber(devmode, devData, kChoice, kChoiceCustom)) {
        ListStampChanged(context);
        page_RefreshIfChanged(&call);
        pic_Invalidate(dialog, kIdTextPreview);
    }
    return 0;
}

// ---- the bitmap path ----

// A format with a path: room for the longest path the dialog hands back.
LPWSTR FormatWithPath(LONG id, LPCWSTR path) {
    const UIFMTARG args[1] = {reinterpret_cast<UIFMTARG>(path)};
    LPWSTR text = nullptr;
    return ui_LoadFormatEx(ui_GetResourceModule(), UINT(id), 1024, &text, args, 1) ? text
                                                                                   : nullptr;
}

LONG BrowseButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                      const CTRLINFO* record, const void* extra) {
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND dialog = pctx_GetWindow(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!Pair(context, &devmode, &devData)) {
        return 0;
    }
    static constexpr WCHAR kFilter[] = u"Bitmap File (*.Bmp)\0*.bmp\0";
    for (;;) {
        WCHAR path[262] = {};
        OPENFILENAMEW open = {};
        open.lStructSize = sizeof open;
        open.hwndOwner = dialog;
        open.lpstrFilter = kFilter;
        open.nFilterIndex = 1;
        open.lpstrFile = path;
        open.nMaxFile = DWORD(std::size(path));
        open.lpstrInitialDir = u"C:";
        open.lpstrDefExt = u"bmp";
        open.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOREADONLYRETURN |
                     OFN_NONETWORKBUTTON;
        if (!GetOpenFileNameW(&open)) {
            return 0;
        }
        if (!PathFits(path)) {
            LPWSTR text = FormatWithPath(kBadPath, path);
            ui_MessageBoxRes(dialog, kPathCaption, nullptr, MB_OK | MB_ICONWARNING,
                             text ? UI_NO_STRING : kBadPath, text);
            GlobalFree(text);
            continue; // the dialog again
        }
        if (SetText(devmode, devData, kPath, path)) {
            ShowText(GetDlgItem(dialog, kIdPath), path);
            ListStampChanged(context);
            pic_Invalidate(dialog, kIdBitmapPreview);
        }
        return 0;
    }
}

// ---- the placement: tiled or placed, position, frame and angle ----

constexpr LONG kIdTiled = 1437, kIdAcross = 1385, kIdDown = 1386, kIdFrame = 1368,
               kIdAngle = 1370;
// Names of the list entries: across (left, centre, right), down (top,
// middle, bottom), frame (none, rectangle, ellipse).
constexpr LONG kAcrossNames = 9478, kDownNames = 9481, kFrameNames = 9484;
constexpr DWORD kPositionsAcross = 0x0F00, kPositionsDown = 0x000F;

void FillList(HWND list, LONG firstName, DWORD count) {
    if (SendMessageW(list, CB_GETCOUNT, 0, 0) == LRESULT(count)) {
        return;
    }
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (DWORD i = 0; i < count; ++i) {
        WCHAR name[64] = {};
        LoadStringW(ui_GetResourceModule(), UINT(firstName + LONG(i)), name, 64);
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    }
}

// The stamp font (setting 304) as a copy; FALSE when it cannot be read.
bool ReadFont(BYTE* devmode, BYTE* devData, LOGFONTW* font) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(kFont, devmode, devData, &type, &size, &value) != ITEM_OK ||
        type != ITEMTYPE_REC92 || !value) {
        return false;
    }
    std::memcpy(font, reinterpret_cast<const void*>(value), sizeof *font);
    return true;
}

// Shows the placement settings; the position lists only for a stamp that
// is placed, not tiled.
void ShowPlacement(PAGECTX* context) {
    HWND dialog = pctx_GetWindow(context);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!Pair(context, &devmode, &devData)) {
        return;
    }
    DWORD tiled = 0, position = 0, frame = 0;
    GetNumber(devmode, devData, kPlaceB, &tiled);
    GetNumber(devmode, devData, kLayout, &position);
    GetNumber(devmode, devData, kPlacement, &frame);
    CheckDlgButton(dialog, kIdTiled, tiled ? BST_CHECKED : BST_UNCHECKED);
    const DWORD across = (position & kPositionsAcross) >> 8, down = position & kPositionsDown;
    if (HWND list = GetDlgItem(dialog, kIdAcross)) {
        FillList(list, kAcrossNames, 3);
        SendMessageW(list, CB_SETCURSEL, across >= 1 && across <= 3 ? across - 1 : WPARAM(-1), 0);
        EnableWindow(list, !tiled);
    }
    if (HWND list = GetDlgItem(dialog, kIdDown)) {
        FillList(list, kDownNames, 3);
        SendMessageW(list, CB_SETCURSEL, down >= 1 && down <= 3 ? down - 1 : WPARAM(-1), 0);
        EnableWindow(list, !tiled);
    }
    if (HWND list = GetDlgItem(dialog, kIdFrame)) {
        FillList(list, kFrameNames, 3);
        SendMessageW(list, CB_SETCURSEL, frame <= 2 ? frame : WPARAM(-1), 0);
    }
    HWND angle = GetDlgItem(dialog, kIdAngle);
    LOGFONTW font;
    if (angle && GetFocus() != angle && ReadFont(devmode, devData, &font)) {
        WCHAR text[16] = {};
        ui_Format(text, 16, u"%d", int(((font.lfEscapement / 10) % 360 + 360) % 360));
        ShowText(angle, text);
    }
}

LONG PlacementProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void*) {
    HWND dialog = pctx_GetWindow(context);
    HWND control = GetDlgItem(dialog, record->id);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!control || !Pair(context, &devmode, &devData)) {
        return 0;
    }
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == UINT(PSN_SETACTIVE)) {
            ShowPlacement(context);
        }
        return 0;
    }
    if (message == PM_REFRESH || message == PM_RESHOW) {
        ShowPlacement(context);
        return 0;
    }
    if (message != WM_COMMAND || g_writing) {
        return 0;
    }
    const WORD code = HIWORD(wParam);
    bool changed = false;
    DWORD position = 0;
    GetNumber(devmode, devData, kLayout, &position);
    const LRESULT at = SendMessageW(control, CB_GETCURSEL, 0, 0);
    switch (record->id) {
    case kIdTiled:
        if (code == BN_CLICKED) {
            const bool on = IsDlgButtonChecked(dialog, kIdTiled) == BST_CHECKED;
            changed = SetNumber(devmode, devData, kPlaceB, on ? 1 : 0);
        }
        break;
    case kIdAcross:
        if (code == CBN_SELCHANGE && at != CB_ERR) {
            position = (position & ~kPositionsAcross) | (DWORD(at + 1) << 8);
            changed = SetNumber(devmode, devData, kLayout, position);
        }
        break;
    case kIdDown:
        if (code == CBN_SELCHANGE && at != CB_ERR) {
            position = (position & ~kPositionsDown) | DWORD(at + 1);
            changed = SetNumber(devmode, devData, kLayout, position);
        }
        break;
    case kIdFrame:
        if (code == CBN_SELCHANGE && at != CB_ERR) {
            changed = SetNumber(devmode, devData, kPlacement, DWORD(at));
        }
        break;
    case kIdAngle:
        if (code == EN_CHANGE) {
            LPWSTR text = WindowText(control);
            DWORD degrees = 0;
            LOGFONTW font;
            if (text && *text && ui_ParseInt(text, &degrees) && LONG(degrees) >= 0 &&
                degrees < 360 && ReadFont(devmode, devData, &font)) {
                font.lfEscapement = font.lfOrientation = LONG(degrees * 10);
                const LOGFONTW* p = &font;
                changed = item_SetValue(kFont, devmode, devData, ITEMTYPE_REC92, sizeof font,
                                        &p) == ITEM_OK;
            }
            GlobalFree(text);
        }
        break;
    default:
        break;
    }
    if (changed) {
        ListStampChanged(context);
        pic_Invalidate(dialog, kIdTextPreview);
        pic_Invalidate(dialog, kIdBitmapPreview);
    }
    return 0;
}

// ---- reset and OK ----

LONG ResetButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                     const CTRLINFO* record, const void* extra) {
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND dialog = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(dialog);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!ui || !Pair(context, &devmode, &devData)) {
        return 0;
    }
    const LONG index = pctx_GetPageIndex(context);
    LPWSTR name = WindowText(GetDlgItem(dialog, IsBitmapPage(index) ? kIdBitmapName : kIdName));
    LPWSTR path = IsBitmapPage(index) ? WindowText(GetDlgItem(dialog, kIdPath)) : nullptr;
    stamp_ToSettings(ui->printer, ui->ddd, devmode, devData, 2, index == 18 ? nullptr : name);
    if (name) {
        SetText(devmode, devData, kName, name);
    }
    if (path && PathFits(path)) {
        SetText(devmode, devData, kPath, path);
    }
    GlobalFree(name);
    GlobalFree(path);
    ListStampChanged(context);
    return 0;
}

// The name check's answer to a name that is taken: store it (the stamp's
// own name on an edit page, or the user agrees to replace a stamp of the
// same kind), or say why not.
bool MayReplace(HWND dialog, LONG index, WORD code, LPCWSTR name, const UISTATE* ui) {
    if (IsEditPage(index) && lstrcmpW(name, ui->stampStartName) == 0) {
        return true;
    }
    switch (code) {
    case STAMP_NAME_TAKEN:
        return Notice(dialog, MB_OKCANCEL | MB_ICONWARNING, kNameTaken, name) == IDOK;
    case STAMP_TAKEN_TEXT:
    case STAMP_BUILTIN_MODE1:
        Notice(dialog, MB_OK | MB_ICONWARNING, kTakenByText, name);
        return false;
    case STAMP_TAKEN_NOTEXT:
        Notice(dialog, MB_OK | MB_ICONWARNING, kTakenByBitmap, name);
        return false;
    default:
        return false;
    }
}

bool AllBlank(LPCWSTR text) {
    for (; text && *text; ++text) {
        if (*text != u' ' && *text != u'\t' && *text != 0x3000) {
            return false;
        }
    }
    return true;
}

LONG OkButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                  const CTRLINFO* record, const void* extra) {
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    HWND dialog = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(dialog);
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!ui || !Pair(context, &devmode, &devData)) {
        return 0;
    }
    const LONG index = pctx_GetPageIndex(context);
    const bool bitmap = IsBitmapPage(index);
    const LONG nameControl = bitmap ? kIdBitmapName : kIdName;
    if (bitmap) {
        // The path being typed counts, as when the field is left.
        LPWSTR typed = WindowText(GetDlgItem(dialog, kIdPath));
        if (typed && PathFits(typed)) {
            SetText(devmode, devData, kPath, typed);
        }
        GlobalFree(typed);
        if (AllBlank(GetText(devmode, devData, kPath))) {
            Notice(dialog, MB_OK | MB_ICONWARNING, kNoPath);
            SetFocus(GetDlgItem(dialog, kIdPath));
            return 0;
        }
    }
    STAMPREC stamp = {};
    if (!stamp_FromSettings(devmode, devData, &stamp)) {
        return 0;
    }
    bool store = false;
    if (!stamp.name[0]) {
        store = false; // a stamp is stored under its name
    } else {
        const WORD code = stamp_CheckName(ui->printer, stamp.name, ui->ddd, bitmap ? 1 : 2);
        if (code == STAMP_OK) {
            store = true;
        } else if (code == STAMP_LIMIT) {
            Notice(dialog, MB_OK | MB_ICONWARNING, kLimit);
        } else if (code == STAMP_NAME_TAKEN || code == STAMP_TAKEN_TEXT ||
                   code == STAMP_TAKEN_NOTEXT || code == STAMP_BUILTIN_MODE1) {
            store = MayReplace(dialog, index, code, stamp.name, ui);
        }
    }
    if (store) {
        const WORD written = stamp_Write(ui->printer, &stamp, ui->ddd);
        if (written == STAMP_OK) {
            return dlg_OkAction(context, dialog, record);
        }
        if (written == STAMP_LIMIT) {
            Notice(dialog, MB_OK | MB_ICONWARNING, kLimit);
        }
    }
    SetFocus(GetDlgItem(dialog, nameControl));
    return 0;
}

// ---- the dialogs' start ----

LONG StampDialogInit(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                     PAGECALL* call) {
    // The settings are the stamp's before the controls first show them.
    if (auto* sheet = reinterpret_cast<SHEETCTX*>(lParam); sheet && sheet->ui) {
        UISTATE* ui = sheet->ui;
        BYTE* devmode = sheet->working.devmode;
        BYTE* devData = sheet->working.devData;
        if (pageIndex == 18 || pageIndex == 50) {
            stamp_ToSettings(ui->printer, ui->ddd, devmode, devData, 2, nullptr);
            SetText(devmode, devData, kPath, u"");
        }
        if (pageIndex == 50) {
            WCHAR name[STAMP_NAME_CHARS] = {};
            LoadStringW(ui_GetResourceModule(), kDefaultName, name, STAMP_NAME_CHARS);
            SetText(devmode, devData, kName, name);
            SetText(devmode, devData, kText, u"");
        }
        LPCWSTR name = GetText(devmode, devData, kName);
        str_CopyN(ui->stampStartName, name ? name : u"", STAMP_NAME_CHARS);
        // The face list shows the stamp font's face.
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR font = 0;
        if (item_GetValue(kFont, devmode, devData, &type, &size, &font) == ITEM_OK &&
            type == ITEMTYPE_REC92 && font) {
            WCHAR face[LF_FACESIZE] = {};
            str_CopyN(face, reinterpret_cast<const LOGFONTW*>(font)->lfFaceName, LF_FACESIZE);
            SetText(devmode, devData, kFace, face);
        }
    }
    const LONG result = page_OnInitModal(dialog, message, wParam, lParam, pageIndex, call);
    WCHAR title[128] = {};
    if (pageIndex == 18 || pageIndex == 50) {
        const LONG id = pageIndex == 18 ? kAddTextTitle : kAddBitmapTitle;
        if (LoadStringW(ui_GetResourceModule(), UINT(id), title, 128) > 0) {
            SetWindowTextW(dialog, title);
        }
    }
    if (!IsBitmapPage(pageIndex)) {
        static constexpr LONG kSamples[2] = {kIdBoldSample, kIdItalicSample};
        if (UISTATE* ui = wnd_GetUIState(dialog)) {
            anno_CreateSampleFonts(dialog, ui, kSamples);
        }
    }
    return result;
}

// The sample fonts live while the dialog does.
LONG StampDialogDestroy(HWND dialog, UINT, WPARAM, LPARAM, LONG pageIndex, PAGECALL*) {
    if (UISTATE* ui = wnd_GetUIState(dialog); ui && !IsBitmapPage(pageIndex)) {
        anno_DeleteSampleFonts(ui);
    }
    return 0;
}

INT_PTR RunStampDialog(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LONG index) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_MODAL, &handler, &slot)) {
        return 0;
    }
    page_OverrideSlot(StampDialogInit, 1, &handler, slot);
    page_OverrideSlot(StampDialogDestroy, 21, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, index, PAGE_CLASS_MODAL, handler);
}

// ---- the control sets ----

constexpr BUTTONACTION kOk = {1, nullptr};
constexpr BUTTONACTION kNoAction = {0, nullptr};
constexpr DWORD kNoHelpPairs[] = {0, 0};
// The face list's options are those of the face setting; its value is
// written by the list's own handler, never through the constraint passes.
constexpr DWORD kFaceSetting[] = {kFace};
#define OWN(id, kind, handler, extra) \
    {id, 0, nullptr, kind, handler, extra, CTL_ID_NONE, kNone, nullptr}
#define LABEL(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, nullptr}
// A field and the label that names it (the stamp's settings have no names
// of the model's).
#define NAMED(id, kind, handler, label) {id, 0, nullptr, kind, handler, nullptr, label, kNone, nullptr}
constexpr LONG kNameLabel = 1389, kTextLabel = 1390, kFaceLabel = 1391, kColourLabel = 1392,
               kAcrossLabel = 1393, kDownLabel = 1394, kFrameLabel = 1395, kAngleLabel = 1396,
               kPathLabel = 1473;

constexpr CTRLINFO kTextRecords[] = {
    NAMED(kIdName, 4, TextEditProc, kNameLabel),
    NAMED(kIdText, 4, TextEditProc, kTextLabel),
    {kIdFace, 1, kFaceSetting, 1, FaceListProc, nullptr, kFaceLabel, kNone, nullptr},
    NAMED(kIdColourList, 1, ColourListProc, kColourLabel),
    OWN(kIdColourButton, 6, ColourButtonProc, &kNoAction),
    LABEL(kIdBoldSample),
    LABEL(kIdItalicSample),
    OWN(kIdTiled, 7, PlacementProc, nullptr),
    NAMED(kIdAcross, 1, PlacementProc, kAcrossLabel),
    NAMED(kIdDown, 1, PlacementProc, kDownLabel),
    NAMED(kIdFrame, 1, PlacementProc, kFrameLabel),
    NAMED(kIdAngle, 4, PlacementProc, kAngleLabel),
    OWN(kIdTextPreview, 0, ctl_StampPreviewProc, nullptr),
    OWN(kIdTextReset, 6, ResetButtonProc, &kNoAction),
    // The dialog's OK: it stands where a dialog's OK stands.
    OWN(kIdTextOk, 6, OkButtonProc, &kOk),
};
constexpr CTRLINFO kBitmapRecords[] = {
    NAMED(kIdBitmapName, 4, TextEditProc, kNameLabel),
    NAMED(kIdPath, 4, TextEditProc, kPathLabel),
    OWN(kIdBrowse, 6, BrowseButtonProc, &kNoAction),
    OWN(kIdTiled, 7, PlacementProc, nullptr),
    NAMED(kIdAcross, 1, PlacementProc, kAcrossLabel),
    NAMED(kIdDown, 1, PlacementProc, kDownLabel),
    OWN(kIdBitmapPreview, 0, ctl_StampPreviewProc, nullptr),
    OWN(kIdBitmapReset, 6, ResetButtonProc, &kNoAction),
    OWN(kIdBitmapOk, 6, OkButtonProc, &kOk),
    {CTL_ID_NONE, 1, kFaceSetting, 0, FaceCheckProc, nullptr, CTL_ID_NONE, kNone, nullptr},
};

} // namespace

const PAGECTLS kCtls18and19 = {kTextRecords, DWORD(std::size(kTextRecords)), 0, kNoHelpPairs,
                               nullptr, 0};
const PAGECTLS kCtls50and51 = {kBitmapRecords, DWORD(std::size(kBitmapRecords)), 0,
                               kNoHelpPairs, nullptr, 0};

INT_PTR CALLBACK dlg_Page18Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunStampDialog(w, m, wp, lp, 18);
}
INT_PTR CALLBACK dlg_Page19Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunStampDialog(w, m, wp, lp, 19);
}
INT_PTR CALLBACK dlg_Page50Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunStampDialog(w, m, wp, lp, 50);
}
INT_PTR CALLBACK dlg_Page51Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    return RunStampDialog(w, m, wp, lp, 51);
}
