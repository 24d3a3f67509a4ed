// The about dialog (page 8, template 510, a modal dialog of its own page
// class) that names the driver and its version. Every text comes from the
// driver data file (string tables 31, 32 and 38), the model configuration
// file (its comment) and the resource module. The template chooses the
// layout: with the logo control 1221 the driver data's bitmap 1 is shown
// with its own palette, the dialog grows to fit it and the title and
// information texts are drawn white over it; without it the texts go to the
// plain controls 1215 and 1213 when the dialog paints.
//
// Decisions taken where the flow leaves a choice:
// - The title and information fonts, and the logo mode, belong to the
//   dialog, not to the process: the fonts are window properties of the
//   dialog and the logo mode is the presence of control 1221 in its
//   template. Two sheets open at once (two printers, one process) would
//   otherwise share fonts that the first about box to close deletes under
//   the second.
// - The logo control takes the size of its bitmap when the bitmap is set,
//   as a plain SS_BITMAP static does, so the layout reads the logo's real
//   edges.
// - A missing part of the information text (a string table element or
//   string 444 or 490) leaves the information control as the template has
//   it; only string 2020 may be missing (it is then empty).
// - Button 1353 is the dialog's help button.
#include "ui/sheet/about.h"

#include "common/config/ddd_modelcfg.h"
#include "common/ddd/ddd_lists.h"
#include "common/items/item.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/pictures.h"
#include "ui/util/dib.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kProductTable = 31, kCopyrightTable = 32, kTitleTable = 38;
constexpr UINT kDriverLine = 444, kVersionFormat = 490, kNotice = 491, kAccountNotice = 493;
constexpr UINT kTrailer = 2020, kLocale = 5146;
constexpr UINT kTitleFace = 5182, kTitleSize = 5183, kInfoFace = 5185, kInfoSize = 5186;
constexpr UINT kCharacterSet = 1790;
constexpr WORD kAccountSetting = 4129, kAccountFlag = 5153;
constexpr WORD kLogoBitmap = 1;
constexpr DWORD kExtraChars = 393;
constexpr DWORD kTextChars = 1024;
constexpr LPCWSTR kTitleFontProperty = u"VastAboutTitleFont";
constexpr LPCWSTR kInfoFontProperty = u"VastAboutInfoFont";

// A resource string; FALSE when the module has none.
bool LoadText(UINT id, LPWSTR out, int room) {
    out[0] = 0;
    return LoadStringW(ui_GetResourceModule(), id, out, room) > 0;
}

// A resource string holding a number; FALSE when missing or not a number.
bool LoadNumber(UINT id, LONG* value) {
    WCHAR text[16] = {};
    if (!LoadText(id, text, 16)) {
        return false;
    }
    LONG n = 0;
    bool digits = false;
    for (LPCWSTR p = text; *p; ++p) {
        if (*p < u'0' || *p > u'9' || n > 100000) {
            return false;
        }
        n = n * 10 + (*p - u'0');
        digits = true;
    }
    *value = n;
    return digits;
}

// Shift-JIS, Hangeul, GB 2312 and Big5.
bool IsEastAsian(BYTE charset) {
    return charset == 128 || charset == 129 || charset == 134 || charset == 136;
}

// One of the two fonts: the template {12, 400, character set 0, "Arial"}
// with the dialog font's character set (East Asian sets keep the
// template's), bold at its size in points, then the face and size strings
// and the character-set string of the module.
HFONT MakeFont(HWND dialog, int points, UINT faceString, UINT sizeString) {
    LOGFONTW face = {};
    face.lfHeight = 12;
    face.lfWeight = FW_NORMAL;
    face.lfCharSet = ANSI_CHARSET;
    lstrcpynW(face.lfFaceName, u"Arial", LF_FACESIZE);
    LOGFONTW dialogFont = {};
    if (auto font = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
        font && GetObjectW(font, sizeof dialogFont, &dialogFont) == int(sizeof dialogFont) &&
        !IsEastAsian(dialogFont.lfCharSet)) {
        face.lfCharSet = dialogFont.lfCharSet;
    }
    HDC dc = GetDC(dialog);
    const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (dc) {
        ReleaseDC(dialog, dc);
    }
    face.lfWeight = FW_BOLD;
    WCHAR name[33] = {};
    if (LoadText(faceString, name, 33)) {
        lstrcpynW(face.lfFaceName, name, LF_FACESIZE);
    }
    LONG size = points;
    if (LoadNumber(sizeString, &size) && size > 0) {
        points = int(size);
    }
    face.lfHeight = -MulDiv(points, dpi, 72);
    LONG charset = 0;
    if (LoadNumber(kCharacterSet, &charset) && charset != 128 && charset <= 255) {
        face.lfCharSet = BYTE(charset);
    }
    return CreateFontIndirectW(&face);
}

HFONT FontOf(HWND dialog, LPCWSTR property) {
    return reinterpret_cast<HFONT>(GetPropW(dialog, property));
}

// Creates the fonts the dialog does not hold yet.
void EnsureFonts(HWND dialog) {
    if (!FontOf(dialog, kTitleFontProperty)) {
        if (HFONT font = MakeFont(dialog, 18, kTitleFace, kTitleSize)) {
            SetPropW(dialog, kTitleFontProperty, font);
        }
    }
    if (!FontOf(dialog, kInfoFontProperty)) {
        if (HFONT font = MakeFont(dialog, 9, kInfoFace, kInfoSize)) {
            SetPropW(dialog, kInfoFontProperty, font);
        }
    }
}

void DeleteFontProperty(HWND dialog, LPCWSTR property) {
    if (auto font = reinterpret_cast<HFONT>(RemovePropW(dialog, property))) {
        DeleteObject(font);
    }
}

DDDSET* SetOf(HWND dialog) {
    SHEETCTX* sheet = wnd_GetSheetContext(dialog);
    return sheet && sheet->ui ? sheet->ui->ddd : nullptr;
}

// Sets a control's text (when there is one) in the font (when made).
void ShowText(HWND dialog, int id, LPCWSTR text, LPCWSTR fontProperty) {
    HWND control = GetDlgItem(dialog, id);
    if (!control || !text) {
        return;
    }
    if (HFONT font = FontOf(dialog, fontProperty)) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    SetWindowTextW(control, text);
}

// The title and the information text into their controls.
void ShowTexts(HWND dialog, int titleId, int infoId) {
    DDDSET* set = SetOf(dialog);
    SHEETCTX* sheet = wnd_GetSheetContext(dialog);
    if (!set || !sheet || (!GetDlgItem(dialog, titleId) && !GetDlgItem(dialog, infoId))) {
        return;
    }
    if (LPWSTR title = about_Title(set)) {
        ShowText(dialog, titleId, title, kTitleFontProperty);
        GlobalFree(title);
    }
    HWND host = sheet->owner ? sheet->owner : GetParent(dialog);
    const BOOL recognised =
        ui_DetectPreferencesHost(host, sheet->ui->printerName, sheet->ui->kind) != UI_HOST_NO_MATCH;
    WCHAR info[kTextChars] = {};
    if (about_InfoText(set, recognised, info, kTextChars)) {
        ShowText(dialog, infoId, info, kInfoFontProperty);
    }
}

RECT ChildRect(HWND dialog, HWND control) {
    RECT r = {};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void Widen(HWND dialog, int id, int dx) {
    if (HWND control = GetDlgItem(dialog, id)) {
        const RECT r = ChildRect(dialog, control);
        SetWindowPos(control, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void Move(HWND dialog, int id, int dx, int dy) {
    if (HWND control = GetDlgItem(dialog, id)) {
        const RECT r = ChildRect(dialog, control);
        SetWindowPos(control, nullptr, r.left + dx, r.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// The logo on control 1221, its palette kept as the control's property;
// then the dialog grows to fit it. A logo that cannot be made leaves the
// dialog as it is.
void ShowLogo(HWND dialog) {
    HWND logo = GetDlgItem(dialog, ABOUT_ID_LOGO);
    DDDSET* set = SetOf(dialog);
    if (!logo || !set) {
        return;
    }
    WORD width = 0, height = 0;
    DDDREC* record = nullptr;
    const BYTE* dib = ddd_GetBitmapById(set, kLogoBitmap, &width, &height, &record);
    HPALETTE palette = nullptr;
    HBITMAP bitmap = nullptr;
    // A logo cut short in the data file is no logo.
    const LONG made = dib && bmp_IsWholeDib(dib, reinterpret_cast<DDDREC_IMAGE*>(record)->dibSize)
                          ? bmp_FromDib(ui_GetResourceModule(), logo, dib, &palette, &bitmap)
                          : 6;
    ddd_ReleaseRecord(record);
    if (made != 0 || !bitmap) {
        if (palette) {
            DeleteObject(palette);
        }
        return;
    }
    if (palette) {
        SetPropW(logo, ABOUT_PALETTE_PROPERTY, palette);
    }
    if (auto old = reinterpret_cast<HBITMAP>(
            SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)))) {
        DeleteObject(old);
    }
    BITMAP shape = {};
    if (GetObjectW(bitmap, sizeof shape, &shape)) {
        SetWindowPos(logo, nullptr, 0, 0, shape.bmWidth, shape.bmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The logo's right edge against the client width, its bottom against
    // the bottom of the text area.
    RECT client = {};
    GetClientRect(dialog, &client);
    const RECT logoRect = ChildRect(dialog, logo);
    HWND bottom = GetDlgItem(dialog, ABOUT_ID_TEXT_BOTTOM);
    const RECT textArea = bottom ? ChildRect(dialog, bottom) : logoRect;
    const int dx = logoRect.right - client.right;
    const int dy = logoRect.bottom - textArea.bottom;
    RECT frame = {};
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int id : {ABOUT_ID_LOGO_TITLE, ABOUT_ID_LOGO_INFO, ABOUT_ID_EXTRA}) {
        Widen(dialog, id, dx);
    }
    for (int id : {ABOUT_ID_HELP, PAGE_ID_OK}) {
        Move(dialog, id, dx, dy);
    }
    for (int id : {ABOUT_ID_TEXT_BOTTOM, ABOUT_ID_EXTRA}) {
        if (HWND control = GetDlgItem(dialog, id)) {
            ShowWindow(control, SW_HIDE);
        }
    }
}

bool LogoMode(HWND dialog) {
    return GetDlgItem(dialog, ABOUT_ID_LOGO) != nullptr;
}

// ---- slot handlers ----

LONG AboutInit(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
               PAGECALL* call) {
    const LONG result = page_OnInitModal(dialog, message, wParam, lParam, pageIndex, call);
    SHEETCTX* sheet = wnd_GetSheetContext(dialog);
    WCHAR extra[kExtraChars] = {};
    if (HWND control = GetDlgItem(dialog, ABOUT_ID_EXTRA)) {
        if (sheet && sheet->ui &&
            about_ExtraText(sheet->ui->ddd, sheet->working.devmode, sheet->working.devData, extra,
                            kExtraChars)) {
            SetWindowTextW(control, extra);
        } else {
            ShowWindow(control, SW_HIDE);
        }
    }
    if (LogoMode(dialog)) {
        EnsureFonts(dialog);
        ShowTexts(dialog, ABOUT_ID_LOGO_TITLE, ABOUT_ID_LOGO_INFO);
        ShowLogo(dialog);
    }
    return result;
}

// The logo's palette realised in the logo control's context, and the
// dialog painted again.
LONG RealiseLogoPalette(HWND dialog) {
    HWND logo = GetDlgItem(dialog, ABOUT_ID_LOGO);
    auto palette = logo ? reinterpret_cast<HPALETTE>(GetPropW(logo, ABOUT_PALETTE_PROPERTY)) : nullptr;
    if (!palette) {
        return 0;
    }
    HDC dc = GetDC(logo);
    if (!dc) {
        return 0;
    }
    HPALETTE old = SelectPalette(dc, palette, FALSE);
    const UINT mapped = RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(logo, dc);
    InvalidateRect(dialog, nullptr, TRUE);
    UpdateWindow(dialog);
    return mapped != GDI_ERROR ? 1 : 0;
}

// A dialog answers this message through its message result.
LONG AboutQueryPalette(HWND dialog, UINT, WPARAM, LPARAM, LONG, PAGECALL*) {
    const LONG realised = LogoMode(dialog) ? RealiseLogoPalette(dialog) : 0;
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, realised);
    return realised;
}

LONG AboutPaletteChanged(HWND dialog, UINT, WPARAM wParam, LPARAM, LONG, PAGECALL*) {
    if (LogoMode(dialog) && reinterpret_cast<HWND>(wParam) != GetDlgItem(dialog, ABOUT_ID_LOGO)) {
        RealiseLogoPalette(dialog);
    }
    return 0;
}

LONG AboutPaint(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                PAGECALL* call) {
    EnsureFonts(dialog);
    ShowTexts(dialog, ABOUT_ID_PLAIN_TITLE, ABOUT_ID_PLAIN_INFO);
    return page_BroadcastPaint(dialog, message, wParam, lParam, pageIndex, call);
}

LONG AboutDestroy(HWND dialog, UINT, WPARAM, LPARAM, LONG, PAGECALL*) {
    DeleteFontProperty(dialog, kTitleFontProperty);
    DeleteFontProperty(dialog, kInfoFontProperty);
    if (HWND logo = GetDlgItem(dialog, ABOUT_ID_LOGO)) {
        if (auto bitmap = reinterpret_cast<HBITMAP>(
                SendMessageW(logo, STM_SETIMAGE, IMAGE_BITMAP, 0))) {
            DeleteObject(bitmap);
        }
        if (auto palette = reinterpret_cast<HPALETTE>(RemovePropW(logo, ABOUT_PALETTE_PROPERTY))) {
            DeleteObject(palette);
        }
    }
    return 0;
}

// White texts straight on the logo: no background of their own.
LONG AboutCtlColorStatic(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LONG pageIndex,
                         PAGECALL* call) {
    if (!LogoMode(dialog)) {
        return page_OnCtlColor(dialog, message, wParam, lParam, pageIndex, call);
    }
    auto dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    return LONG(reinterpret_cast<LONG_PTR>(GetStockObject(NULL_BRUSH)));
}

// ---- the control set ----

const DWORD kKeepEnabled = CTL_OPT_KEEP_ENABLED;
constexpr BUTTONACTION kHelp = {6, nullptr};
constexpr LONG kNone = -3;
#define TEXT_CONTROL(id) {id, 0, nullptr, 0, nullptr, nullptr, CTL_ID_NONE, kNone, &kKeepEnabled}

// The logo layout's controls; the plain layout has 1215 and 1213 in place
// of 1219, 1220 and 1221, and the dialog procedure fills both by id.
const CTRLINFO kAboutRecords[] = {
    TEXT_CONTROL(ABOUT_ID_LOGO_TITLE),
    TEXT_CONTROL(ABOUT_ID_LOGO_INFO),
    TEXT_CONTROL(ABOUT_ID_EXTRA),
    TEXT_CONTROL(ABOUT_ID_TEXT_BOTTOM),
    TEXT_CONTROL(ABOUT_ID_LOGO),
    {ABOUT_ID_HELP, 0, nullptr, 6, nullptr, &kHelp, CTL_ID_NONE, kNone, &kKeepEnabled},
};
constexpr DWORD kAboutHelp[] = {0, 0};

} // namespace

DWORD about_ShownVersion(DWORD version) {
    if (version >= 0x01000000 && version <= 0x01FFFFFF && ((version >> 16) & 0xFF) == 0) {
        return version & 0xFFFF;
    }
    return version;
}

LPWSTR about_Title(DDDSET* set) {
    LPWSTR title = nullptr;
    if (!set || ddd_ReadString(set->main, kTitleTable, 0, &title) != DDD_OK) {
        GlobalFree(title);
        return nullptr;
    }
    return title;
}

BOOL about_InfoText(DDDSET* set, BOOL hostRecognised, LPWSTR out, DWORD room) {
    if (!set || !set->main || !out || room == 0) {
        return FALSE;
    }
    WCHAR format[256] = {}, locale[16] = {}, driver[256] = {}, trailer[512] = {};
    if (!LoadText(kVersionFormat, format, 256) || !LoadText(kDriverLine, driver, 256)) {
        return FALSE;
    }
    LoadText(kLocale, locale, 16);
    LoadText(kTrailer, trailer, 512); // empty when missing
    LPWSTR product = nullptr, copyright = nullptr;
    BOOL done = FALSE;
    if (ddd_ReadString(set->main, kProductTable, 0, &product) == DDD_OK && product &&
        ddd_ReadString(set->main, kCopyrightTable, 0, &copyright) == DDD_OK && copyright) {
        WCHAR version[256] = {};
        ui_Format(version, 256, format, 1, 0, 0, 0, about_ShownVersion(set->main->headerVersion),
                  LPCWSTR(locale));
        if (!hostRecognised) {
            str_AppendBounded(version, 256, u".");
        }
        ui_Format(out, int(room), u"%s %s\n%s\n\n%s\n\n%s", LPCWSTR(product), LPCWSTR(version),
                  LPCWSTR(driver), LPCWSTR(copyright), LPCWSTR(trailer));
        done = TRUE;
    }
    GlobalFree(product);
    GlobalFree(copyright);
    return done;
}

BOOL about_ExtraText(DDDSET* set, BYTE* devmode, BYTE* devData, LPWSTR out, DWORD room) {
    if (!out || room == 0) {
        return FALSE;
    }
    out[0] = 0;
    const DWORD limit = room < kExtraChars ? room : kExtraChars;
    auto addLine = [&](LPCWSTR line) {
        if (!line || !line[0]) {
            return;
        }
        if (out[0]) {
            str_AppendBounded(out, int(limit), u"\r\n");
        }
        str_AppendBounded(out, int(limit), line);
    };
    auto number = [&](WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        if (!devmode || item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK ||
            type == ITEMTYPE_STRING) {
            return DWORD(0);
        }
        return item_ReadByTypeUnsigned(type, &value);
    };
    WCHAR text[kExtraChars] = {};
    if (number(kAccountSetting) != 0 && (number(kAccountFlag) & 0xFF) != 0 &&
        LoadText(kAccountNotice, text, int(kExtraChars))) {
        addLine(text);
    }
    if (LoadText(kNotice, text, int(kExtraChars))) {
        addLine(text);
    }
    if (set) {
        LPWSTR path = cfg_GetModelCfgPath(set);
        WORD status = 0;
        LPWSTR model = path ? ddd_GetModelName(set, &status) : nullptr;
        LPWSTR comment = model ? cfg_GetComment(model, path) : nullptr;
        addLine(comment);
        GlobalFree(comment);
        GlobalFree(model);
        GlobalFree(path);
    }
    return out[0] ? TRUE : FALSE;
}

const PAGECTLS kCtls8 = {kAboutRecords, sizeof kAboutRecords / sizeof kAboutRecords[0], 0,
                         kAboutHelp, nullptr, 0};

INT_PTR CALLBACK dlg_Page8Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    SLOTHANDLER handler = nullptr;
    DWORD slot = 0;
    if (!page_LookupHandler(message, wParam, lParam, PAGE_CLASS_MODAL, &handler, &slot)) {
        return 0;
    }
    page_OverrideSlot(AboutInit, 1, &handler, slot);
    page_OverrideSlot(AboutQueryPalette, 17, &handler, slot);
    page_OverrideSlot(AboutPaletteChanged, 18, &handler, slot);
    page_OverrideSlot(AboutPaint, 19, &handler, slot);
    page_OverrideSlot(AboutDestroy, 21, &handler, slot);
    page_OverrideSlot(AboutCtlColorStatic, 29, &handler, slot);
    return page_CallHandler(window, message, wParam, lParam, 8, PAGE_CLASS_MODAL, handler);
}
