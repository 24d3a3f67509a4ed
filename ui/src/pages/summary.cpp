// The paper summary label of the document pages and what it rests on: the
// paper geometry of a code (full size, printable size, margins), the zoom
// that fits the paper of setting 8 onto the output paper of setting 262,
// the cutting of paper names for short texts, and the picture placeholder
// windows the pages put pictures on.
//
// Decisions:
// - Margin pairs are {left, top} and {right, bottom}, as paper records and
//   the paper list keep them.
// - A zero input width or length gives no zoom (FALSE) instead of a
//   division by zero, so an automatic zoom leaves setting 263 alone; an
//   output side that the binding margin uses up is no size either.
// - The label's tooltip (its rectangle and text update) comes with the
//   tooltips of the pages; here the label keeps the sheet's tooltip text.
// - On device classes 3 and 4 the label stays hidden: the state its static
//   kind applies at each activation would show it empty.
#include "ui/sheet/summary.h"
#include "ui/sheet/tips.h"

#include <algorithm>

#include "common/ddd/paper.h"
#include "common/items/item.h"
#include "ui/devmode/dm_paper.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr UINT kOutputSeparator = 9242, kZoomFormat = 9243, kNoZoom = 9244;
constexpr UINT kNameSeparator = 2009;
constexpr WORD kSameAsPaper = 267;
constexpr DWORD kTextChars = 256;

bool ReadNumber(PAGECTX* context, WORD id, LONG* value) {
    WORD type = 0;
    ULONG_PTR slot = 0;
    if (!pctx_GetValue(context, id, &type, &slot) || type == ITEMTYPE_STRING) {
        return false;
    }
    *value = item_ReadByType(type, &slot);
    return true;
}

CSTCONTEXT SettingsOf(const PAGECTX* context) {
    return CSTCONTEXT{pctx_GetDddSet(context), context->devmode, context->devData};
}

// A resource string of at most `chars` characters appended to out.
bool AppendString(LPWSTR out, DWORD room, UINT id, int chars) {
    WCHAR text[kTextChars] = {};
    if (LoadStringW(ui_GetResourceModule(), id, text, std::min(chars + 1, int(kTextChars))) <= 0) {
        return false;
    }
    str_AppendBounded(out, int(room), text);
    return true;
}

bool IsActivation(UINT message, LPARAM lParam) {
    if (message == PM_REFRESH) {
        return true;
    }
    return message == WM_NOTIFY && lParam &&
           reinterpret_cast<const NMHDR*>(lParam)->code == UINT(PSN_SETACTIVE);
}

} // namespace

BOOL paper_GetPrintableSizeForUI(const CSTCONTEXT* settings, const DDDREC_PAPER* record,
                                 WORD code, LONG* width, LONG* length) {
    if (!settings || !record || !width || !length) {
        return FALSE;
    }
    if (!paper_IsUserDefined(code)) {
        *width = record->printSize.cx;
        *length = record->printSize.cy;
        return TRUE;
    }
    DDDSIZE size = {};
    if (paper_GetSize(settings, code, &size) != PAPER_SIZE_OK) {
        return FALSE;
    }
    auto fit = [](LONG v, LONG lowest, LONG highest) { return std::max(std::min(v, highest), lowest); };
    *width = fit(LONG(size.cx) - record->margins1.cx - record->margins2.cx, record->printSize.cx,
                 record->maxPrintSize.cx);
    *length = fit(LONG(size.cy) - record->margins1.cy - record->margins2.cy, record->printSize.cy,
                  record->maxPrintSize.cy);
    return TRUE;
}

BOOL paper_GetGeometry(const CSTCONTEXT* settings, WORD code, SIZE* size, SIZE* printable,
                       SIZE* marginsA, SIZE* marginsB) {
    if (!settings || !settings->set) {
        return FALSE;
    }
    if (code >= PAPER_FORM_CODE_BASE && paper_HasList(settings->set)) {
        SIZE s, p, a, b;
        if (paper_GetMargins(settings->set, code, &s, &p, &a, &b) != 1) {
            return FALSE;
        }
        for (auto [to, from] : {std::pair{size, s}, {printable, p}, {marginsA, a}, {marginsB, b}}) {
            if (to) {
                *to = from;
            }
        }
        return TRUE;
    }
    if (size) {
        DDDSIZE full = {};
        if (paper_GetSize(settings, code, &full) != PAPER_SIZE_OK) {
            return FALSE;
        }
        *size = SIZE{full.cx, full.cy};
    }
    if (!printable && !marginsA && !marginsB) {
        return TRUE;
    }
    WORD status = 0;
    const DDDQVALUE value = ddd_NumberValue(code);
    DDDREC_PAPER* record = ddd_GetPaperRecord(settings->set, FUNCID_PAPER_SIZE, &value, &status);
    if (!record) {
        return FALSE;
    }
    bool ok = true;
    if (printable) {
        LONG w = 0, l = 0;
        ok = paper_GetPrintableSizeForUI(settings, record, code, &w, &l);
        *printable = SIZE{w, l};
    }
    DDDSIZE leftTop = {}, rightBottom = {};
    if (ok && (marginsA || marginsB)) {
        ok = ddd_GetPaperMargins(&record->hdr, &leftTop, &rightBottom) == DDD_OK;
        if (marginsA) {
            *marginsA = SIZE{leftTop.cx, leftTop.cy};
        }
        if (marginsB) {
            *marginsB = SIZE{rightBottom.cx, rightBottom.cy};
        }
    }
    ddd_ReleaseRecord(&record->hdr);
    return ok;
}

BOOL sum_ComputeZoom(PAGECTX* context, LONG* zoom) {
    if (!context || !zoom) {
        return FALSE;
    }
    LONG manual = 0;
    if (!ReadNumber(context, 1281, &manual)) {
        return FALSE;
    }
    if (manual) {
        return ReadNumber(context, 263, zoom);
    }
    LONG paper = 0, output = 0, whole = 0, bindingFlag = 0, edge = 0, margin = 0, layout = 0,
         sheets = 0;
    if (!ReadNumber(context, FUNCID_PAPER_SIZE, &paper) || !ReadNumber(context, 262, &output) ||
        !ReadNumber(context, 383, &whole) || !ReadNumber(context, 1283, &bindingFlag) ||
        !ReadNumber(context, 267, &edge) || !ReadNumber(context, 268, &margin) ||
        !ReadNumber(context, 321, &layout) || !ReadNumber(context, 296, &sheets)) {
        return FALSE;
    }
    if (output == kSameAsPaper) {
        output = paper;
    }
    const bool full = whole == 1;
    const CSTCONTEXT settings = SettingsOf(context);
    SIZE inSize = {}, inPrintable = {}, outSize = {}, outPrintable = {}, left = {}, right = {};
    if (!paper_GetGeometry(&settings, WORD(paper), &inSize, full ? nullptr : &inPrintable, nullptr,
                           nullptr) ||
        !paper_GetGeometry(&settings, WORD(output), &outSize, full ? nullptr : &outPrintable,
                           full ? nullptr : &left, full ? nullptr : &right)) {
        return FALSE;
    }
    const SIZE in = full ? inSize : inPrintable;
    long long w = in.cx, l = in.cy;
    long long W = full ? outSize.cx : outPrintable.cx, L = full ? outSize.cy : outPrintable.cy;
    if (bindingFlag && edge != 0) {
        // left.cx, left.cy: left and top margins; right.cx, right.cy: right
        // and bottom (all 0 for the whole paper).
        const long long m = margin;
        switch (edge) {
        case 1:
        case 3:
            W = left.cx < m ? outSize.cx - right.cx - m : W;
            break;
        case 2:
        case 7:
            W = right.cx < m ? outSize.cx - left.cx - m : W;
            break;
        case 4:
        case 8:
            L = right.cy < m ? outSize.cy - m - left.cy : L;
            break;
        case 5:
        case 6:
            L = left.cy < m ? outSize.cy - m - right.cy : L;
            break;
        default:
            break;
        }
    }
    if (layout == 1) {
        if (sheets == 258) {
            const long long turned = W;
            W = L;
            L = 2 * turned;
        } else {
            W *= (sheets >> 8) & 0xFF;
            L *= sheets & 0xFF;
        }
    }
    if (w <= 0 || l <= 0 || W <= 0 || L <= 0) {
        return FALSE;
    }
    const long long across = (W * 1000 / w + 5) / 10, down = (L * 1000 / l + 5) / 10;
    *zoom = LONG(std::min({across, down, 0x7FFFFFFFLL}));
    return TRUE;
}

BOOL sum_FormatPaperText(PAGECTX* context, LPWSTR out, DWORD room) {
    if (!context || !out || room == 0) {
        return FALSE;
    }
    out[0] = 0;
    WCHAR name[kTextChars] = {};
    if (!pctx_GetItemName(context, FUNCID_PAPER_SIZE, name, kTextChars)) {
        return FALSE;
    }
    if (!paper_HasList(pctx_GetDddSet(context))) {
        paper_CutName(name, PAPER_CUT_NAME);
    }
    str_AppendBounded(out, int(room), name);
    LONG output = 0, pages = 0, layout = 0;
    if (!ReadNumber(context, 262, &output) || !ReadNumber(context, 295, &pages) ||
        !ReadNumber(context, 321, &layout)) {
        return FALSE;
    }
    if (output != kSameAsPaper) {
        if (!AppendString(out, room, kOutputSeparator, 8) ||
            !pctx_GetItemName(context, 262, name, kTextChars)) {
            return FALSE;
        }
        str_AppendBounded(out, int(room), paper_CutName(name, PAPER_CUT_NAME));
    }
    if (pages != 1 || layout == 2) {
        return AppendString(out, room, kNoZoom, 16);
    }
    LONG zoom = 0;
    WCHAR format[17] = {};
    if (!sum_ComputeZoom(context, &zoom) ||
        LoadStringW(ui_GetResourceModule(), kZoomFormat, format, 17) <= 0) {
        return FALSE;
    }
    WCHAR text[64] = {};
    ui_Format(text, 64, format, int(zoom));
    str_AppendBounded(out, int(room), text);
    return TRUE;
}

LPWSTR paper_CutName(LPWSTR text, int mode) {
    if (!text) {
        return text;
    }
    if (mode == PAPER_CUT_INNER) {
        LPWSTR open = nullptr, close = nullptr;
        for (LPWSTR p = text; *p; ++p) {
            open = *p == u'(' ? p : open;
            close = *p == u')' ? p : close;
        }
        if (open && close && close > open) {
            const int tail = lstrlenW(close + 1);
            for (int i = 0; i <= tail; ++i) { // with the terminator
                open[i] = close[1 + i];
            }
        }
        return text;
    }
    const int before = lstrlenW(text);
    ui_CutAtBracket(text);
    const int after = lstrlenW(text);
    if (mode == PAPER_CUT_NAME && after < before && after > 0) {
        WCHAR separator[2] = {};
        if (LoadStringW(ui_GetResourceModule(), kNameSeparator, separator, 2) > 0 &&
            text[after - 1] == separator[0]) {
            text[after - 1] = 0;
        }
    }
    return text;
}

LONG sum_PaperLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    CTRLHANDLER kind = pctx_GetHandler(context);
    const LONG result = kind ? kind(context, message, wParam, lParam, record, extra) : 0;
    HWND page = pctx_GetWindow(context);
    UISTATE* ui = wnd_GetUIState(page);
    if (!context || !record || !ui) {
        return result;
    }
    if (ddd_IsDeviceClass3or4(pctx_GetDddSet(context))) {
        // The static kind shows the label by its settings' state at each
        // activation, after the set-up hid it: it is hidden again then.
        if (message == WM_INITDIALOG || IsActivation(message, lParam)) {
            ShowWindow(GetDlgItem(page, int(record->id)), SW_HIDE);
        }
        return result;
    }
    // The label's tip: a tool of the page over the label's place, whose
    // text is the sheet's tip text.
    HWND tooltip = uis_GetTooltipWindow(ui, pctx_GetPageClass(context) == PAGE_CLASS_TAB ? 1 : 2);
    const UINT_PTR tool = UINT_PTR(record->id);
    if (message == WM_INITDIALOG) {
        uis_SetTipText(ui, u"");
        tip_AddTool(page, tooltip, tool, TTF_SUBCLASS, u"");
    } else if (IsActivation(message, lParam)) {
        WCHAR text[kTextChars] = {};
        if (sum_FormatPaperText(context, text, kTextChars)) {
            SetDlgItemTextW(page, int(record->id), text);
            RECT place = {};
            GetWindowRect(GetDlgItem(page, int(record->id)), &place);
            MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&place), 2);
            tip_SetRect(page, tooltip, tool, TTF_SUBCLASS, &place);
            uis_SetTipText(ui, text);
            WCHAR tip[kTextChars] = {};
            if (uis_GetTipText(ui, tip, kTextChars)) {
                tip_UpdateText(page, tooltip, tool, TTF_SUBCLASS, tip);
            }
        }
    }
    return result;
}

LONG ui_CreateStaticPicture(DWORD exStyle, HWND parent, LONG controlId, const RECT* place,
                            HMODULE module) {
    const RECT at = place ? *place : RECT{0, 0, 0, 0};
    HWND picture = CreateWindowExW(
        exStyle, u"STATIC", nullptr, WS_CHILD | WS_VISIBLE | SS_BITMAP | SS_CENTERIMAGE | SS_REALSIZEIMAGE,
        at.left, at.top, at.right - at.left, at.bottom - at.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(controlId)), reinterpret_cast<HINSTANCE>(module),
        nullptr);
    if (!picture) {
        return 0;
    }
    ShowWindow(picture, SW_SHOW);
    SetWindowPos(picture, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UpdateWindow(picture);
    return 1;
}
