// Tooltips of the pages: the tooltip windows of the sheet pages and of the
// sub-dialogs, their tools, the settings summary over the printer picture
// (one tool per paper source the model has) and the six preview tips over
// the preview's icons.
//
// Decisions taken where the flow leaves a choice:
// - Tools are described with the TOOLINFOW form that carries lParam (and
//   no reserved pointer): this build's size of the record Windows' 32-bit
//   callers pass as 44 bytes.
// - A tooltip window whose owner page went without Apply or Reset (a modal
//   dialog closed by its own buttons) is gone with its owner; the next page
//   of that class makes a new one instead of adding tools to a dead window.
// - A summary row's tool lies over the picture record (type 9) keyed by the
//   row's record key: the record's second and third words place the image
//   it names, and the image's own size gives the rectangle. A source whose
//   picture cannot be read gets an empty rectangle, as a source not fitted.
// - The preview parts of a setting read their value from the preview
//   settings (which keep a fallback for a setting that does not apply), so
//   a tip names what the preview shows.
#include "ui/sheet/tips.h"

#include <cstddef>
#include <cstring>

#include "common/ddd/ddd_lists.h"
#include "common/ddd/ddd_services.h"
#include "common/services/str.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/summary.h"
#include "ui/util/dib.h"
#include "ui/util/util.h"

namespace {

// TOOLINFOW up to and including lParam.
constexpr UINT kToolInfoSize = UINT(offsetof(TOOLINFOW, lpReserved));

constexpr WORD kSourceSetting = 265; // the output source, whose value 4 names source 4
constexpr WORD kBypassSource = 4;
constexpr UINT kSummaryToolFlags = TTF_SUBCLASS;
constexpr UINT kPreviewToolFlags = TTF_SUBCLASS;
constexpr int kIconSize = 32, kIconStep = 34, kIconInset = 2, kIconsPerColumn = 4;

// Strings of the preview tips.
constexpr UINT kStampString = 481;       // names the stamp's text
constexpr UINT kAnnotationString = 5122; // names the annotations
constexpr UINT kNameValueString = 5314;  // between a name and its value
constexpr UINT kJoinString = 5315;       // between two parts
constexpr UINT kOnString = 5316;         // the value of a flag that is on

const TIPSUMMARYROW kRows[TIP_SUMMARY_ROWS] = {
    {1, 0x1, 4609, 4609},      {3, 0x2, 4610, 4610},    {2, 0x4, 4611, 4611},
    {257, 0x8, 4612, 4612},    {261, 0x10, 4614, 4614}, {262, 0x20, 4615, 4615},
    {11, 0x40, 4616, 4097},    {265, 0x80, 4617, 4617}, {266, 0x100, 4618, 4618},
    {267, 0x200, 4619, 4619},  {4, 0x800, 4613, 4613},  {272, 0x1000, 4621, 4621},
    {271, 0x2000, 4622, 4621},
};

TOOLINFOW Tool(HWND page, UINT_PTR id, UINT flags) {
    TOOLINFOW tool = {};
    tool.cbSize = kToolInfoSize;
    tool.uFlags = flags;
    tool.hwnd = page;
    tool.uId = id;
    tool.hinst = reinterpret_cast<HINSTANCE>(ui_GetResourceModule());
    return tool;
}

HWND PageTooltip(HWND page, DWORD pageClass) {
    return uis_GetTooltipWindow(wnd_GetUIState(page), pageClass == PAGE_CLASS_TAB ? 1 : 2);
}

// The place of a control in the page's client area; an empty rectangle at
// the origin when the page has no such control.
RECT ControlRect(HWND page, LONG id) {
    RECT r = {};
    HWND control = GetDlgItem(page, int(id));
    if (control && GetWindowRect(control, &r)) {
        MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
    }
    return r;
}

// The width and height a packed DIB's header gives (either header form).
bool DibSize(const BYTE* dib, LONG* width, LONG* height) {
    DWORD size = 0;
    std::memcpy(&size, dib, 4);
    if (size == sizeof(BITMAPCOREHEADER)) {
        WORD w = 0, h = 0;
        std::memcpy(&w, dib + 4, 2);
        std::memcpy(&h, dib + 6, 2);
        *width = w;
        *height = h;
        return true;
    }
    if (size < sizeof(BITMAPINFOHEADER)) {
        return false;
    }
    LONG w = 0, h = 0;
    std::memcpy(&w, dib + 4, 4);
    std::memcpy(&h, dib + 8, 4);
    *width = w;
    *height = h == LONG(0x80000000) ? 0 : (h < 0 ? -h : h);
    return w > 0;
}

// The rectangle of a summary row's picture record in the printer
// picture's coordinates; FALSE when the record or its image is missing.
bool PictureRect(DDDSET* set, WORD key, RECT* r) {
    DDDREC* record = nullptr;
    if (!set ||
        ddd_GetRecord(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_T9, key, &record) !=
            DDD_OK ||
        !record) {
        return false;
    }
    const auto* picture = reinterpret_cast<const DDDREC_T9*>(record);
    DDDREC* image = nullptr;
    const BYTE* dib = ddd_GetBitmapById(set, picture->triple[0], nullptr, nullptr, &image);
    LONG width = 0, height = 0;
    const bool found =
        dib && bmp_IsWholeDib(dib, reinterpret_cast<DDDREC_IMAGE*>(image)->dibSize) &&
        DibSize(dib, &width, &height);
    if (found) {
        const LONG x = picture->triple[1], y = picture->triple[2];
        *r = RECT{x, y, x + width, y + height};
    }
    ddd_ReleaseRecord(image);
    ddd_ReleaseRecord(record);
    return found;
}

// ---- composing texts ----

// A text of at most room - 1 characters; what does not fit is cut.
struct TipText {
    LPWSTR out;
    DWORD room;
    bool parts = false;

    void Append(LPCWSTR text) {
        if (!text) {
            return;
        }
        DWORD used = DWORD(lstrlenW(out));
        while (*text && used + 1 < room) {
            out[used++] = *text++;
        }
        out[used] = 0;
    }
    // A part: its name, the name-value separator and its value's text.
    void Part(LPCWSTR name, LPCWSTR value) {
        WCHAR piece[TIP_PREVIEW_CHARS] = {};
        if (parts) {
            LoadStringW(ui_GetResourceModule(), kJoinString, piece, TIP_PREVIEW_CHARS);
            Append(piece);
        }
        parts = true;
        Append(name);
        LoadStringW(ui_GetResourceModule(), kNameValueString, piece, TIP_PREVIEW_CHARS);
        Append(piece);
        Append(value);
    }
};

// A value's name up to its last carriage return (a name whose list shows
// it on two lines), into out.
void CutAtLastReturn(LPWSTR name) {
    LPWSTR last = nullptr;
    for (LPWSTR c = name; *c; ++c) {
        if (*c == u'\r') {
            last = c;
        }
    }
    if (last) {
        *last = 0;
    }
}

// A part of a setting: its name and the name of the given value in its
// option list. FALSE (nothing added) when the list or the value's name
// cannot be had.
bool SettingPart(PAGECTX* context, TipText* text, WORD settingId, LONG value) {
    HWND page = pctx_GetWindow(context);
    DDDSET* set = pctx_GetDddSet(context);
    WORD type = 0;
    ULONG_PTR current = 0;
    OPTLIST* list = nullptr;
    if (!page || !set || !pctx_GetValue(context, settingId, &type, &current) ||
        opt_Acquire(page, ui_GetResourceModule(), set, settingId, &list) != 0) {
        return false;
    }
    LPCWSTR valueName = opt_GetItemName(list, opt_FindValue(list, ULONG_PTR(value), type));
    const bool found = valueName && opt_GetName(list);
    if (found) {
        WCHAR cut[TIP_PREVIEW_CHARS] = {};
        str_CopyN(cut, valueName, TIP_PREVIEW_CHARS);
        CutAtLastReturn(cut);
        text->Part(opt_GetName(list), cut);
    }
    opt_Release(page, settingId);
    return found;
}

void StringPart(TipText* text, UINT nameId, LPCWSTR value) {
    WCHAR name[TIP_PREVIEW_CHARS] = {};
    LoadStringW(ui_GetResourceModule(), nameId, name, TIP_PREVIEW_CHARS);
    text->Part(name, value);
}

} // namespace

const TIPSUMMARYROW* tip_GetSummaryRows(void) {
    return kRows;
}

// ---- tooltip windows and tools ----

HWND tip_CreateWindow(HWND page, int maxWidth) {
    HWND tooltip =
        CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, page, nullptr,
                        reinterpret_cast<HINSTANCE>(ui_GetResourceModule()), nullptr);
    if (tooltip) {
        SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, maxWidth);
    }
    return tooltip;
}

HWND tip_EnsureWindow(HWND page, DWORD pageClass) {
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui) {
        return nullptr;
    }
    HWND* slot = pageClass == PAGE_CLASS_TAB ? &ui->pageTooltip : &ui->subTooltip;
    if (!*slot || !IsWindow(*slot)) {
        *slot = tip_CreateWindow(page, TIP_MAX_WIDTH);
    }
    return *slot;
}

BOOL tip_AddTool(HWND page, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text) {
    if (!tooltip) {
        return FALSE;
    }
    TOOLINFOW tool = Tool(page, id, flags);
    tool.lpszText = const_cast<LPWSTR>(text ? text : u"");
    return SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)) ? TRUE : FALSE;
}

BOOL tip_UpdateText(HWND page, HWND tooltip, UINT_PTR id, UINT flags, LPCWSTR text) {
    if (!tooltip) {
        return FALSE;
    }
    TOOLINFOW tool = Tool(page, id, flags);
    tool.lpszText = const_cast<LPWSTR>(text ? text : u"");
    SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    return TRUE;
}

BOOL tip_SetRect(HWND page, HWND tooltip, UINT_PTR id, UINT flags, const RECT* rect) {
    if (!tooltip) {
        return FALSE;
    }
    TOOLINFOW tool = Tool(page, id, flags);
    if (rect) {
        tool.rect = *rect;
    }
    SendMessageW(tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    return TRUE;
}

// ---- the settings summary ----

DWORD tip_GetSourceMask(DDDSET* set) {
    if (!set || !set->main) {
        return 0;
    }
    DWORD mask = 0;
    const WORD count = ddd_GetRecordCount(set->main, DDDREC_TYPE_SOURCE);
    for (WORD position = 1; position <= count && position != 0; ++position) {
        BYTE file = 0;
        WORD key = 0;
        DWORD offset = 0;
        if (ddd_GetIndexEntry(set->main, DDDREC_TYPE_SOURCE, position, &file, &key, &offset) !=
            DDD_OK) {
            continue;
        }
        // The two output-side rows have no source record of their own.
        for (const TIPSUMMARYROW& row : kRows) {
            if (row.sourceCode == key && key != 271 && key != 272) {
                mask |= row.maskBit;
            }
        }
    }
    return mask;
}

BOOL tip_CreateSummary(HWND page) {
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui || !ui->ddd) {
        return FALSE;
    }
    if (ui->summaryTip) {
        return TRUE;
    }
    auto* summary = static_cast<TIPSUMMARY*>(GlobalAlloc(GPTR, sizeof(TIPSUMMARY)));
    if (!summary) {
        return FALSE;
    }
    summary->sourceMask = tip_GetSourceMask(ui->ddd);
    summary->tooltip = ui->pageTooltip;
    ui->summaryTip = summary;
    return TRUE;
}

BOOL tip_AddSummaryTools(HWND page) {
    UISTATE* ui = wnd_GetUIState(page);
    auto* summary = ui ? static_cast<TIPSUMMARY*>(ui->summaryTip) : nullptr;
    if (!summary || !summary->tooltip) {
        return FALSE;
    }
    BOOL all = TRUE;
    for (DWORD row = 0; row < TIP_SUMMARY_ROWS; ++row) {
        if ((summary->sourceMask & kRows[row].maskBit) &&
            !tip_AddTool(page, summary->tooltip, row, kSummaryToolFlags, u"")) {
            all = FALSE;
        }
    }
    return all;
}

BOOL tip_UpdateSummary(PAGECTX* context, HWND page) {
    UISTATE* ui = wnd_GetUIState(page);
    auto* summary = ui ? static_cast<TIPSUMMARY*>(ui->summaryTip) : nullptr;
    if (!context || !summary || !summary->tooltip) {
        return FALSE;
    }
    const RECT picture = ControlRect(page, TIP_PRINTER_PICTURE);
    for (DWORD row = 0; row < TIP_SUMMARY_ROWS; ++row) {
        const TIPSUMMARYROW& r = kRows[row];
        if (!(summary->sourceMask & r.maskBit)) {
            continue;
        }
        WORD type = 0;
        ULONG_PTR fitted = 0;
        RECT place = {};
        if (!pctx_GetValue(context, r.settingId, &type, &fitted) ||
            item_ReadByTypeUnsigned(type, &fitted) == 0 ||
            !PictureRect(pctx_GetDddSet(context), r.recordKey, &place)) {
            tip_SetRect(page, summary->tooltip, row, kSummaryToolFlags, &place);
            continue;
        }
        OffsetRect(&place, picture.left, picture.top);
        LPWSTR text = summary->texts[row];
        text[0] = 0;
        if (r.sourceCode == kBypassSource) {
            OPTLIST* list = nullptr;
            WORD sourceType = 0;
            ULONG_PTR source = 0;
            if (pctx_GetValue(context, kSourceSetting, &sourceType, &source) &&
                opt_Acquire(page, ui_GetResourceModule(), ui->ddd, kSourceSetting, &list) == 0) {
                LPCWSTR name =
                    opt_GetItemName(list, opt_FindValue(list, kBypassSource, sourceType));
                str_CopyN(text, name ? name : u"", TIP_SUMMARY_CHARS);
                opt_Release(page, kSourceSetting);
            }
        } else if (LPWSTR paper = sum_TrayPaperText(context, r.sourceCode)) {
            str_CopyN(text, paper, TIP_SUMMARY_CHARS);
            GlobalFree(paper);
        }
        tip_UpdateText(page, summary->tooltip, row, kSummaryToolFlags, text);
        tip_SetRect(page, summary->tooltip, row, kSummaryToolFlags, &place);
    }
    return TRUE;
}

void tip_FreeSummary(UISTATE* ui) {
    if (ui) {
        GlobalFree(ui->summaryTip);
        ui->summaryTip = nullptr;
    }
}

// ---- the preview tips ----

BOOL tip_CreatePreviewTips(PAGECTX* context) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(page);
    if (!ui) {
        return FALSE;
    }
    if (ui->previewTip) {
        return TRUE;
    }
    HWND tooltip = PageTooltip(page, pctx_GetPageClass(context));
    if (!tooltip) {
        return FALSE;
    }
    auto* tips = static_cast<TIPPREVIEW*>(GlobalAlloc(GPTR, sizeof(TIPPREVIEW)));
    if (!tips) {
        return FALSE;
    }
    ui->previewTip = tips;
    for (UINT i = 0; i < TIP_PREVIEW_COUNT; ++i) {
        tip_AddTool(page, tooltip, TIP_PREVIEW_FIRSTID + i, kPreviewToolFlags, u"");
    }
    return TRUE;
}

BOOL tip_ComposePreviewTexts(PAGECTX* context, const PVWSTATE* state, TIPPREVIEW* tips) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(page);
    DDDSET* set = pctx_GetDddSet(context);
    if (!ui || !set || !state || !tips) {
        return FALSE;
    }
    std::memset(tips, 0, sizeof *tips);
    TipText text[TIP_PREVIEW_COUNT] = {};
    for (int i = 0; i < TIP_PREVIEW_COUNT; ++i) {
        text[i].out = tips->entries[i].text;
        text[i].room = TIP_PREVIEW_CHARS;
    }
    // 0: orientation, and the rotation when on.
    SettingPart(context, &text[0], 7, state->s7);
    if (state->s437) {
        SettingPart(context, &text[0], 437, state->s437);
    }
    // 1: collation, except on fax devices.
    const WORD deviceClass = ddd_GetDeviceClass(set->main);
    WORD type = 0;
    ULONG_PTR jobType = 0;
    const bool faxJob = deviceClass == 4 && pctx_GetValue(context, 334, &type, &jobType) &&
                        item_ReadByTypeUnsigned(type, &jobType) == 5;
    if (deviceClass != 2 && !faxJob) {
        SettingPart(context, &text[1], 18, state->s18);
    }
    // 2: the colour and separator settings that are on.
    const WORD colour[] = {1313, 332, 458};
    const WORD colourSeparated[] = {1313, 404, 405, 406, 458};
    const LONG colourValues[] = {state->s1313, state->s332, state->s458};
    const LONG separatedValues[] = {state->s1313, state->s404, state->s405, state->s406,
                                    state->s458};
    const bool separated = (ui->caps[0] & 0x8000000) != 0;
    const WORD* ids = separated ? colourSeparated : colour;
    const LONG* values = separated ? separatedValues : colourValues;
    for (int i = 0; i < (separated ? 5 : 3); ++i) {
        if (values[i]) {
            SettingPart(context, &text[2], ids[i], values[i]);
        }
    }
    // 3: the stamp's text, the annotations and setting 339.
    ULONG_PTR stamp = 0;
    if (pctx_GetValue(context, 297, &type, &stamp) && type == ITEMTYPE_STRING && stamp &&
        reinterpret_cast<LPCWSTR>(stamp)[0]) {
        StringPart(&text[3], kStampString, reinterpret_cast<LPCWSTR>(stamp));
    }
    if (state->annotation) {
        WCHAR on[TIP_PREVIEW_CHARS] = {};
        LoadStringW(ui_GetResourceModule(), kOnString, on, TIP_PREVIEW_CHARS);
        StringPart(&text[3], kAnnotationString, on);
    }
    if (state->s339) {
        SettingPart(context, &text[3], 339, state->s339);
    }
    // 4: the finishing that shows.
    if (state->s320 == 9 || state->s320 == 10) {
        SettingPart(context, &text[4], 320, state->s320);
    }
    if (state->s341 == 5) {
        SettingPart(context, &text[4], 341, state->s341);
    }
    if (state->s1330) {
        SettingPart(context, &text[4], 1330, state->s1330);
    }
    // 5: setting 448 when on.
    if (state->s448) {
        SettingPart(context, &text[5], 448, state->s448);
    }
    for (int i = 0; i < TIP_PREVIEW_COUNT; ++i) {
        tips->entries[i].shown = text[i].parts ? 1 : 0;
    }
    return TRUE;
}

BOOL tip_UpdatePreviewTips(PAGECTX* context, LONG pictureId) {
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(page);
    auto* tips = ui ? static_cast<TIPPREVIEW*>(ui->previewTip) : nullptr;
    HWND tooltip = PageTooltip(page, pctx_GetPageClass(context));
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
    if (!tips || !tooltip || !pctx_GetSettingPair(context, &devmode, &devData)) {
        return FALSE;
    }
    // A setting that cannot be read keeps its fallback; the other tips
    // still follow the settings.
    PVWSTATE state = {};
    const LONG read = pvw_ReadSettings(devmode, page, &state);
    if ((read != 0 && read != 4) || !tip_ComposePreviewTexts(context, &state, tips)) {
        return FALSE;
    }
    const RECT control = ControlRect(page, pictureId);
    for (int i = 0; i < TIP_PREVIEW_COUNT; ++i) {
        RECT place = {};
        if (tips->entries[i].shown) {
            const int x = int(control.left) + kIconInset + kIconStep * (i / kIconsPerColumn);
            const int y = int(control.top) + kIconSize * (i % kIconsPerColumn);
            place = RECT{x, y, x + kIconSize, y + kIconSize};
        }
        const UINT_PTR id = TIP_PREVIEW_FIRSTID + UINT_PTR(i);
        tip_UpdateText(page, tooltip, id, kPreviewToolFlags, tips->entries[i].text);
        tip_SetRect(page, tooltip, id, kPreviewToolFlags, &place);
    }
    return TRUE;
}

void tip_FreePreviewTips(UISTATE* ui) {
    if (ui) {
        GlobalFree(ui->previewTip);
        ui->previewTip = nullptr;
    }
}
