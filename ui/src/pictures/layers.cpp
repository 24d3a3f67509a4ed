// The icons that show the layout and binding settings, and the layered
// layout picture: eight tables of {bitmap, x, y} rows, each read with an
// index derived from the paper, orientation, binding and finishing
// settings, whose bitmaps are drawn one over the other into a picture of
// the sheet as the settings stand.
#include <array>

#include "pictures_internal.h"
#include "ui/util/util.h"

namespace {

constexpr DWORD kSkip = 0x7FFF;

// The tables. The layers are drawn for the layout picture's canvas of
// 90 x 65 pixels (outside/vastres/layout_layers.py draws the bitmaps, each
// at its row's place here: one design, changed together). The sheet stands
// small (size flag 0) or large (flag 1), upright or lying; every layer but
// the binding edge and the holes' top row lies at the sheet it belongs to.
struct Sheet {
    LONG x, y, width, height;
};
// By size flag and orientation (0 upright, 1 lying).
constexpr Sheet kSheets[2][2] = {{{32, 31, 22, 32}, {36, 41, 30, 22}},
                                 {{31, 27, 24, 36}, {26, 39, 36, 24}}};
constexpr LONG kPairOffset = 4; // the second sheet of a pair, up and left
constexpr LONG kHoleTop = 17;   // the row every hole layer starts at
constexpr PICLAYERROW kNone = {0, 0, 0, 0, 0};
// A layer's place in a row's byte; a place outside it fails the build,
// since every table below is made at compile time.
constexpr BYTE At(LONG v) {
    return v < 0 || v > 255 ? throw "a layer's place does not fit its byte" : BYTE(v);
}

// With the size flag set, v says the page stands upright; else it lies.
constexpr DWORD Lying(DWORD flag, DWORD v) {
    return v != flag ? 1 : 0;
}
constexpr Sheet SheetOf(DWORD flag, DWORD lying) {
    return kSheets[flag][lying];
}

// What an i1 row encodes: ((((8 u + 2 class + flag) x 2 + w) x 2 + x) x 4) + y.
struct Fields1 {
    DWORD flag, lying, feedLong, turned;
};
constexpr Fields1 Decode1(DWORD i) {
    const DWORD y = i & 3, x = i >> 2 & 1, w = i >> 3 & 1, flag = i >> 4 & 1;
    // Size flag 1: x is the lying page, w the long-edge feed; flag 0 the
    // other way round.
    return {flag, flag ? x : w, flag ? w : x, y != 0 ? 1u : 0u};
}

template <size_t N, typename F> constexpr std::array<PICLAYERROW, N> Table(F row) {
    std::array<PICLAYERROW, N> rows = {};
    for (size_t i = 0; i < N; ++i) {
        rows[i] = row(DWORD(i));
    }
    return rows;
}

// A: the sheet, with the second sheet behind it for a pair of papers (i0 =
// 4 u + 2 flag + v).
constexpr auto kTableA = Table<8>([](DWORD i) {
    const DWORD u = i >> 2, flag = i >> 1 & 1;
    const Sheet s = SheetOf(flag, Lying(flag, i & 1));
    const LONG o = u ? kPairOffset : 0;
    return PICLAYERROW{7597 + i, At(s.x - o), At(s.y - o), 0, 0};
});
// B: the document on the sheet, turned half round when y is set (i1).
constexpr auto kTableB = Table<256>([](DWORD i) {
    const Fields1 f = Decode1(i);
    const Sheet s = SheetOf(f.flag, f.lying);
    return PICLAYERROW{7200 + f.flag * 4 + f.lying * 2 + f.turned, At(s.x), At(s.y), 0, 0};
});
// C: the sheet's shadow (i0).
constexpr auto kTableC = Table<8>([](DWORD i) {
    const DWORD flag = i >> 1 & 1, lying = Lying(flag, i & 1);
    const Sheet s = SheetOf(flag, lying);
    return PICLAYERROW{7605 + flag * 2 + lying, At(s.x + 2), At(s.y + 2), 0, 0};
});
// D: the turn mark, for rows of a turned page (i1).
constexpr auto kTableD = Table<256>([](DWORD i) {
    const Fields1 f = Decode1(i);
    const Sheet s = SheetOf(f.flag, f.lying);
    return f.turned ? PICLAYERROW{7300 + f.flag * 2 + f.lying, At(s.x + 2), At(s.y + 2), 0, 0} : kNone;
});
// E: the feed arrow left of the sheet, for paper fed long edge first (i1).
constexpr auto kTableE = Table<256>([](DWORD i) {
    const Fields1 f = Decode1(i);
    const Sheet s = SheetOf(f.flag, f.lying);
    return f.feedLong ? PICLAYERROW{7640 + f.flag * 2 + f.lying,
                                    At(s.x - kPairOffset - 7), At(s.y + 2), 0, 0}
                      : kNone;
});
// F: the binding edge of the large lying sheet of a pair (i2).
constexpr auto kTableF = Table<1>([](DWORD) { return PICLAYERROW{7719, 52, 39, 0, 0}; });
// G: the staples at the sheet's right edge: none, one or two (i3 = 6 flag
// + 3 v + z).
constexpr auto kTableG = Table<12>([](DWORD i) {
    const DWORD flag = i / 6;
    const Sheet s = SheetOf(flag, Lying(flag, i / 3 % 2));
    return i % 3 ? PICLAYERROW{7534 + i, At(s.x + s.width - 8), At(s.y), 0, 0} : kNone;
});
// H: the punched holes at the sheet's right edge: none, two, three or four
// (i4 = 8 flag + 4 v + t).
constexpr auto kTableH = Table<16>([](DWORD i) {
    const DWORD flag = i >> 3;
    const Sheet s = SheetOf(flag, Lying(flag, i >> 2 & 1));
    return i & 3 ? PICLAYERROW{7518 + i, At(s.x + s.width - 4), At(kHoleTop), 0, 0} : kNone;
});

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
