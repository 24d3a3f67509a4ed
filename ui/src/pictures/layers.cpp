// The icons that show the layout and binding settings, and the layered
// layout picture: eight tables of {bitmap, x, y} rows, each read with an
// index derived from the paper, orientation, binding and finishing
// settings, whose bitmaps are drawn one over the other.
#include <array>

#include "pictures_internal.h"
#include "ui/util/util.h"

namespace {

constexpr DWORD kSkip = 0x7FFF;

// The tables. Row ids follow from the row number: the layers differ by
// what their index encodes, and rows that have nothing to add hold 0.
template <size_t N, typename F> constexpr std::array<PICLAYERROW, N> Table(F row) {
    std::array<PICLAYERROW, N> rows = {};
    for (size_t i = 0; i < N; ++i) {
        rows[i] = row(DWORD(i));
    }
    return rows;
}

// A: the sheet, by binding side, size flag and orientation (i0).
constexpr auto kTableA = Table<8>([](DWORD i) { return PICLAYERROW{7597 + i, 32, 31, 0, 0}; });
// B: the paper outline, by index i1 without its orientation kind.
constexpr auto kTableB =
    Table<256>([](DWORD i) { return PICLAYERROW{7200 + i / 4, 20, 16, 0, 0}; });
// C: the sheet's shadow (i0).
constexpr auto kTableC = Table<8>([](DWORD i) { return PICLAYERROW{7605 + i, 8, 8, 0, 0}; });
// D: the orientation mark of kinds 1 to 3 (i1).
constexpr auto kTableD = Table<256>([](DWORD i) {
    return i % 4 == 0 ? PICLAYERROW{0, 0, 0, 0, 0}
                      : PICLAYERROW{7300 + (i / 4) * 3 + (i % 4 - 1), 40, 20, 0, 0};
});
// E: the second side, only for rows whose x bit is set (i1).
constexpr auto kTableE = Table<256>([](DWORD i) {
    return (i / 4) % 2 ? PICLAYERROW{7640 + i / 8, 4, 44, 0, 0} : PICLAYERROW{0, 0, 0, 0, 0};
});
// F: the landscape binding edge (i2).
constexpr auto kTableF = Table<1>([](DWORD) { return PICLAYERROW{7719, 52, 39, 0, 0}; });
// G: the staples (i3).
constexpr auto kTableG = Table<12>([](DWORD i) { return PICLAYERROW{7534 + i, 44, 4, 0, 0}; });
// H: the punched holes (i4).
constexpr auto kTableH = Table<16>([](DWORD i) { return PICLAYERROW{7518 + i, 62, 17, 0, 0}; });

// Size class and size flag of a paper code.
void SizeClass(LONG paper, DWORD* sizeClass, DWORD* flag) {
    switch (paper) {
    case 1: *sizeClass = 2, *flag = 0; return;
    case 3: *sizeClass = 2, *flag = 1; return;
    case 8: *sizeClass = 0, *flag = 1; return;
    case 9: *sizeClass = 0, *flag = 0; return;
    case 12: *sizeClass = 1, *flag = 1; return;
    case 13: *sizeClass = 1, *flag = 0; return;
    case 257:
    case 282: *sizeClass = 3, *flag = 1; return;
    case 258:
    case 283: *sizeClass = 3, *flag = 0; return;
    default: *sizeClass = kSkip, *flag = 1; return;
    }
}

} // namespace

const PICLAYERROW* pic_GetLayerTable(int table, DWORD* count) {
    struct Entry {
        const PICLAYERROW* rows;
        DWORD count;
    };
    const Entry tables[8] = {
        {kTableA.data(), DWORD(kTableA.size())}, {kTableB.data(), DWORD(kTableB.size())},
        {kTableC.data(), DWORD(kTableC.size())}, {kTableD.data(), DWORD(kTableD.size())},
        {kTableE.data(), DWORD(kTableE.size())}, {kTableF.data(), DWORD(kTableF.size())},
        {kTableG.data(), DWORD(kTableG.size())}, {kTableH.data(), DWORD(kTableH.size())},
    };
    if (table < 0 || table > 7 || !count) {
        return nullptr;
    }
    *count = tables[table].count;
    return tables[table].rows;
}

void pic_LayerIndexes(const LONG s[8], DWORD indexes[5]) {
    // s: settings 7, 328, 8, 342, 343, 437, 1329, 445.
    DWORD sizeClass = 0, flag = 0;
    SizeClass(s[2], &sizeClass, &flag);
    DWORD v = 0, x = 0, w = 0;
    if (flag) {
        v = s[0] == 1 ? 1 : 0;
        x = s[0] == 1 ? 0 : 1;
        w = s[1] != 1 ? 1 : 0;
    } else {
        v = w = s[0] != 1 ? 1 : 0;
        x = s[1] != 1 ? 1 : 0;
    }
    const DWORD u = s[6] != 0 ? 1 : 0;
    const DWORD y = s[5] >= 1 && s[5] <= 3 ? DWORD(s[5]) : 0;
    const DWORD z = s[3] == 1 || s[3] == 2 ? DWORD(s[3]) : 0;
    DWORD t = 0;
    if (s[4]) {
        t = s[7] == 0 ? 1 : s[7] == 2 ? 2 : s[7] == 1 ? 3 : 0;
    }
    indexes[0] = 4 * u + 2 * flag + v;
    indexes[1] = sizeClass == kSkip ? kSkip
                                    : ((((8 * u + 2 * sizeClass + flag) * 2 + w) * 2 + x) * 4) + y;
    indexes[2] = u && flag && x ? 0 : kSkip;
    indexes[3] = 6 * flag + 3 * v + z;
    indexes[4] = 8 * flag + 4 * v + t;
}

LONG pic_BuildLayerList(HMODULE module, HWND page, LONG controlId, HPALETTE palette,
                        PICLAYER** layers) {
    if (!page || !layers) {
        return 1;
    }
    *layers = nullptr;
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    if (!GetDlgItem(page, int(controlId)) || !sheet || !sheet->working.devmode) {
        return 6;
    }
    const WORD ids[8] = {7, 328, 8, 342, 343, 437, 1329, 445};
    LONG s[8] = {};
    for (int i = 0; i < 8; ++i) {
        if (!pic_ReadNumber(sheet->working.devmode, sheet->working.devData, ids[i], &s[i])) {
            return 3;
        }
    }
    DWORD indexes[5] = {};
    pic_LayerIndexes(s, indexes);
    const int order[8][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 1}, {5, 2}, {6, 3}, {7, 4}};
    // At most one layer per table, and the null end.
    *layers = static_cast<PICLAYER*>(GlobalAlloc(GPTR, 9 * sizeof(PICLAYER)));
    if (!*layers) {
        return 2;
    }
    LONG result = 0;
    int n = 0;
    for (const auto& [table, which] : order) {
        DWORD count = 0;
        const PICLAYERROW* rows = pic_GetLayerTable(table, &count);
        const DWORD index = indexes[which];
        if (index == kSkip || index >= count || !rows[index].bitmapId) {
            continue;
        }
        const PICLAYERROW& row = rows[index];
        HMODULE from = row.module == 1 || row.module == 3 ? module : ui_GetResourceModule();
        HPALETTE shared = palette;
        HBITMAP bitmap = nullptr;
        if (bmp_LoadBitmap(from, page, row.bitmapId, palette ? &shared : nullptr, &bitmap) != 0) {
            result = 5;
            continue;
        }
        (*layers)[n++] = {bitmap, row.x, row.y};
    }
    return result;
}

LONG ui_SetSettingIcon(HMODULE module, HWND page, LONG controlId) {
    HWND control = page ? GetDlgItem(page, int(controlId)) : nullptr;
    SHEETCTX* sheet = control ? wnd_GetSheetContext(page) : nullptr;
    if (!sheet || !sheet->working.devmode) {
        return 6;
    }
    const bool layout = controlId == 1199 || controlId == 1205;
    LONG first = 0, second = 0;
    if (!pic_ReadNumber(sheet->working.devmode, sheet->working.devData, layout ? 437 : 1291,
                        &first) ||
        !pic_ReadNumber(sheet->working.devmode, sheet->working.devData, layout ? 267 : 322,
                        &second)) {
        return 3;
    }
    WORD iconId = 0;
    const LONG found = layout ? ui_GetLayoutIconId(second, first, controlId, &iconId)
                              : ui_GetBindingIconId(controlId, first, second, &iconId);
    if (!found) {
        return 1;
    }
    auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconId), IMAGE_ICON, 0, 0,
                                              LR_DEFAULTSIZE));
    if (!icon) {
        return 5;
    }
    auto old = reinterpret_cast<HICON>(
        SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0));
    if (old && old != icon) {
        DestroyIcon(old);
    }
    return 0;
}

LRESULT CALLBACK pic_LayerPictureProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PICLAYER* layers = nullptr;
        HWND page = GetParent(control);
        const LONG result = pic_BuildLayerList(ui_GetResourceModule(), page, GetDlgCtrlID(control),
                                               nullptr, &layers);
        if (layers && (result == 0 || result == 5)) {
            PAINTSTRUCT ps = {};
            HDC dc = BeginPaint(control, &ps);
            RECT rect = {};
            GetClientRect(control, &rect);
            if (dc) {
                bmp_DrawSet(ui_GetResourceModule(), control, dc, &rect, layers, nullptr, TRUE, TRUE,
                            PIC_BACK_FACE);
            }
            EndPaint(control, &ps);
            bmp_FreeSet(layers);
            return 0;
        }
        bmp_FreeSet(layers);
    }
    return pic_DefaultProc(control, message, wParam, lParam);
}
