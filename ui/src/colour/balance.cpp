// The colour-balance page: each level row's edit and up-down follow the
// chosen toner (and its lock, unless the row's own rules lock it), and the
// grid shows each row's level as a bar of cells in the toner's row colour.
#include "colour_internal.h"
#include "common/items/item.h"
#include "../pictures/pictures_internal.h"

using colour::IsActivation;
using colour::PassOn;
using colour::ReadNumber;

namespace {

constexpr WORD kBalanceOn = 1315, kToner = 391;
constexpr DWORD kToners = 4;
constexpr COLORREF kWhite = 0xFFFFFF, kBlack = 0x000000;

// The row settings by toner (the value of 391) and row.
constexpr WORD kRowSettings[kToners][COLOUR_GRID_ROWS] = {
    {401, 402, 403}, {392, 393, 394}, {395, 396, 397}, {398, 399, 400}};
// The row colours (0x00BBGGRR) by toner and row.
constexpr COLORREF kRowColours[kToners][COLOUR_GRID_ROWS] = {
    {0x787878, 0x464646, 0x000000},
    {0xF9F9A4, 0xFFFF00, 0xCDCD30},
    {0xF9A4F9, 0xFF00FF, 0xCD1ECD},
    {0xA4F9F9, 0x00FFFF, 0x30CDCD}};

void Fill(HDC dc, const RECT& rect, COLORREF colour) {
    if (HBRUSH brush = CreateSolidBrush(colour)) {
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
}

// Draws the grid into a memory bitmap of the control's size and copies it
// to the control's DC.
void PaintGrid(HWND page, HWND grid, HDC dc, bool on, DWORD toner,
               const DWORD rows[COLOUR_GRID_ROWS]) {
    RECT client = {};
    GetClientRect(grid, &client);
    const int width = client.right - client.left, height = client.bottom - client.top;
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = memory && width > 0 && height > 0 ? CreateCompatibleBitmap(dc, width, height)
                                                       : nullptr;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        Fill(memory, client, kBlack);
        Fill(memory, {client.left + 1, client.top + 1, client.right - 1, client.bottom - 1}, kWhite);
        // Right to left the cell's inner rectangle moves outwards, so that
        // it still lies inside the mirrored frame.
        const LONG inset = (GetLayout(dc) & LAYOUT_RTL) ? -1 : 1;
        for (DWORD row = 0; row < COLOUR_GRID_ROWS; ++row) {
            for (DWORD cell = 0; cell < COLOUR_GRID_CELLS; ++cell) {
                HWND placeholder = GetDlgItem(page, COLOUR_GRID_CELL(row, cell));
                if (!placeholder) {
                    continue;
                }
                RECT r = {};
                GetWindowRect(placeholder, &r);
                MapWindowPoints(nullptr, grid, reinterpret_cast<POINT*>(&r), 2);
                Fill(memory, r, kBlack);
                const COLORREF colour =
                    on ? colour_BalanceCellColour(toner, row, cell, rows[row]) : kWhite;
                Fill(memory, {r.left + inset, r.top + 1, r.right - inset, r.bottom - 1}, colour);
            }
        }
        BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    if (memory) {
        DeleteDC(memory);
    }
}

// Whether the grid shows levels, and the toner and row values it shows:
// only while the balance check box is enabled and on, the toner one of the
// four, every row readable and the sheet may change settings.
bool ReadLevels(HWND page, DWORD* toner, DWORD rows[COLOUR_GRID_ROWS]) {
    PAGECTX context = {};
    HWND check = GetDlgItem(page, COLOUR_ID_BALANCE_ON);
    DWORD on = 0;
    if (!check || !IsWindowEnabled(check) || !pctx_Init(&context, page, 26, PAGE_CLASS_SUBSHEET) ||
        !pctx_CanModify(&context) || !ReadNumber(&context, kBalanceOn, &on) || !on ||
        !ReadNumber(&context, kToner, toner) || *toner >= kToners) {
        return false;
    }
    for (DWORD row = 0; row < COLOUR_GRID_ROWS; ++row) {
        if (!ReadNumber(&context, kRowSettings[*toner][row], &rows[row])) {
            return false;
        }
    }
    return true;
}

} // namespace

COLORREF colour_BalanceCellColour(DWORD toner, DWORD row, DWORD cell, DWORD value) {
    if (toner >= kToners || row >= COLOUR_GRID_ROWS || cell >= COLOUR_GRID_CELLS) {
        return kWhite;
    }
    // The first level the row's value marks: cells up to it are coloured.
    for (DWORD k = 0; k < COLOUR_GRID_CELLS; ++k) {
        if (value & (DWORD(1) << (8 * row + k))) {
            return cell <= k ? kRowColours[toner][row] : kWhite;
        }
    }
    return kWhite;
}

LONG ctl_BalanceRowProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra) {
    HWND page = pctx_GetWindow(context);
    DWORD on = 0, toner = 0;
    if (page && record && IsActivation(message, lParam) && ReadNumber(context, kBalanceOn, &on) &&
        ReadNumber(context, kToner, &toner) && toner < record->settingCount &&
        ctl_SetCurIndex(page, record, LONG(toner))) {
        const WORD setting = WORD(record->settings[toner]);
        WORD state = CTL_STATE_NORMAL, own = CTL_STATE_NORMAL;
        if (ctl_GetItemState(page, kToner, &state, nullptr)) {
            // The row takes the toner list's state, but a row its own rules
            // lock (a colour toner's in black and white, which the print
            // does not read) stays locked.
            if (state == CTL_STATE_NORMAL && ctl_GetItemState(page, setting, &own, nullptr)) {
                state = own;
            }
            ctl_SetItemState(page, setting, state);
        }
    }
    const LONG result = PassOn(context, message, wParam, lParam, record, extra);
    // The row's label names the toner's setting it now shows (a refresh
    // names only the labels of the settings that changed).
    if (message == PM_REFRESH && record && record->labelId != CTL_ID_NONE) {
        page_ShowLabels(context, record, 1, nullptr);
    }
    return result;
}

LONG ctl_BalanceGridProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                         const CTRLINFO* record, const void* extra) {
    // The picture kind subclasses the grid and has it painted again at
    // activation and refresh; the grid paints itself (pic_BalanceGridWndProc).
    return PassOn(context, message, wParam, lParam, record, extra);
}

LRESULT CALLBACK pic_BalanceGridWndProc(HWND control, UINT message, WPARAM wParam,
                                        LPARAM lParam) {
    if (message != WM_PAINT) {
        return pic_DefaultProc(control, message, wParam, lParam);
    }
    PAINTSTRUCT paint = {};
    if (HDC dc = BeginPaint(control, &paint)) {
        HWND page = GetParent(control);
        DWORD toner = 0;
        DWORD rows[COLOUR_GRID_ROWS] = {};
        const bool on = ReadLevels(page, &toner, rows);
        PaintGrid(page, control, dc, on, toner, rows);
    }
    EndPaint(control, &paint);
    return 0;
}
