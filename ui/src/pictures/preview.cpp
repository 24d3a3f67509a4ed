// The composite preview's settings and layout picture, and the colour
// sample whose palette follows the colour-adjustment settings.
#include <cstring>
#include <vector>

#include "common/color/clr_pixel.h"
#include "common/ddd/cst.h"
#include "pictures_internal.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/tips.h"
#include "ui/util/dib.h"
#include "ui/util/util.h"

namespace {

// A setting of the preview: read directly, or only when its constraint
// rules apply it (neither failing nor giving the kinds 1, 6 or 7).
bool ReadChecked(SHEETCTX* sheet, const BYTE* devmode, WORD id, bool direct, LONG* value,
                 bool* failed) {
    // A setting its rules switch off is not an error: the function returns false with *failed
    // untouched, and the caller uses its fallback. Only a setting that applies but cannot be read
    // raises the flag.
    if (!direct) {
        CSTSTATE* state = cst_CreateState();
        const bool applies =
            state &&
            cst_Evaluate(0, sheet->ui->printer, sheet->ui->ddd, const_cast<BYTE*>(devmode),
                         sheet->working.devData, nullptr, id, 0, nullptr, state, nullptr,
                         1) == CST_OK &&
            state->kind != 1 && state->kind != 6 && state->kind != 7;
        cst_FreeState(state);
        if (!applies) {
            return false;
        }
    }
    if (!pic_ReadNumber(devmode, sheet->working.devData, id, value)) {
        *failed = true;
        // *failed is only ever set, never cleared, so one flag gathers the outcome of a whole
        // series of reads.
        return false;
    }
    return true;
}

// The first id of row r of the pages-per-sheet table (rows 26 and up do not
// follow the rule of four ids a row).
DWORD NupId(int row, int k) {
    // Each row holds four ids, picked by k from 0 to 3. Row 25 ends at 5513; row 26 starts at 5514
    // but continues at 5547, so it needs its own list; row 27 starts again at 5550. The highest
    // row NupRow gives, 36, ends at 5589, just below the ids pvw_LayoutPicture uses for its next
    // kind.
    if (row <= 25) {
        return DWORD(5410 + 4 * row + k);
    }
    if (row == 26) {
        const DWORD ids[4] = {5514, 5547, 5548, 5549};
        return ids[k];
    }
    return DWORD(5550 + 4 * (row - 27) + k);
}

// Gives the table row for NupId, or -1 when the page count and order have no picture. Rows come in
// pairs, without and with border, except row 0, which serves a single page whatever its order or
// border.
int NupRow(LONG pages, LONG order, bool border) {
    const int b = border ? 1 : 0;
    if (pages == 1) {
        return 0;
    }
    if (pages == 2) {
        return order == 1 ? 1 + b : order == 2 ? 3 + b : -1;
    }
    int first = 0;
    switch (pages) {
    case 4: first = 5; break;
    case 8: first = 13; break;
    case 16: first = 21; break;
    case 32: first = 29; break;
    default: return -1;
    }
    // The larger counts take orders 3 to 6, two rows each, so every count fills eight rows. Four
    // pages in order 5 with a border give 5 + 2 * 2 + 1 = row 10.
    return order >= 3 && order <= 6 ? first + 2 * int(order - 3) + b : -1;
}

// The group of three colour settings applied to palette entries [from, to].
void AdjustRange(RGBQUAD* table, int from, int to, const LONG group[3], LONG mode) {
    std::vector<BYTE> colours;
    for (int i = from; i <= to; ++i) {
        colours.insert(colours.end(), {table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed});
    }
    const DWORD count = DWORD(to - from + 1);
    // A group of three zeros changes nothing, so the matrix step is skipped.
    if (group[0] || group[1] || group[2]) {
        ADJUSTMATRIX matrix = {};
        clr_MakeAdjustMatrix(&matrix, int(group[0]), int(group[1]), int(group[2]));
        clr_ApplyAdjustMatrix(&matrix, colours.data(), colours.data(), count);
    }
    // Grey comes after the adjustment, so it is computed from the adjusted colours; the one grey
    // value then goes into all three channels.
    if (mode == 1) {
        std::vector<BYTE> grey(count);
        clr_RgbToGray(colours.data(), grey.data(), count, 1);
        for (DWORD i = 0; i < count; ++i) {
            colours[3 * i] = colours[3 * i + 1] = colours[3 * i + 2] = grey[i];
        }
    }
    for (int i = from; i <= to; ++i) {
        const BYTE* c = &colours[size_t(i - from) * 3];
        table[i].rgbBlue = c[0];
        table[i].rgbGreen = c[1];
        table[i].rgbRed = c[2];
    }
}

} // namespace

// Fills the state from the settings of the sheet that owns the page. Returns 2 when an input is
// missing, with the state untouched, and 4 when a setting could not be read. Even with 4 every
// field is filled, the unreadable ones from their fallbacks, so the state can still be drawn.
LONG pvw_ReadSettings(const BYTE* devmode, HWND page, PVWSTATE* state) {
    SHEETCTX* sheet = page ? wnd_GetSheetContext(page) : nullptr;
    if (!devmode || !state || !sheet || !sheet->ui || !sheet->ui->ddd) {
        return 2;
    }
    bool failed = false;
    // One row per plain setting: where its value goes, what stands in for it when it does not
    // apply or cannot be read, and whether the constraint check is skipped. A new field of this
    // kind needs only a new row.
    struct Field {
        WORD id;
        LONG PVWSTATE::*field;
        LONG fallback;
        bool direct;
    };
    const Field before[] = {
        {294, &PVWSTATE::s294, 0, false},   {7, &PVWSTATE::s7, 1, false},
        {18, &PVWSTATE::s18, 0, false},     {16, &PVWSTATE::s16, 1, false},
        {270, &PVWSTATE::s270, 0, true},    {1313, &PVWSTATE::s1313, 0, false},
        {295, &PVWSTATE::s295, 1, false},   {264, &PVWSTATE::s264, 0, false},
        {1337, &PVWSTATE::s1337, 0, false}, {321, &PVWSTATE::s321, 0, true},
        {296, &PVWSTATE::s296, 514, true},  {1285, &PVWSTATE::s1285, 0, false},
        {297, &PVWSTATE::s297, 0, false},   {320, &PVWSTATE::s320, 0, false},
        {341, &PVWSTATE::s341, 0, false},   {445, &PVWSTATE::s445, 0, true},
        {8, &PVWSTATE::s8, 9, false},       {322, &PVWSTATE::s322, 0, false},
        {446, &PVWSTATE::s446, 0, false},   {437, &PVWSTATE::s437, 0, false},
        {441, &PVWSTATE::s441, 0, false},
    };
    const Field after[] = {
        {332, &PVWSTATE::s332, 0, false},   {458, &PVWSTATE::s458, 2, false},
        {339, &PVWSTATE::s339, 0, false},   {1330, &PVWSTATE::s1330, 0, false},
        {448, &PVWSTATE::s448, 0, false},   {449, &PVWSTATE::s449, 0, false},
        {450, &PVWSTATE::s450, 0, false},   {404, &PVWSTATE::s404, 0, false},
        {1340, &PVWSTATE::s1340, 0, false}, {405, &PVWSTATE::s405, 0, false},
        {406, &PVWSTATE::s406, 0, false},
    };
    auto read = [&](const Field& f) {
        LONG value = 0;
        state->*f.field = ReadChecked(sheet, devmode, f.id, f.direct, &value, &failed)
                              ? value
                              : f.fallback;
    };
    for (const Field& f : before) {
        read(f);
    }
    // Reduced to 0 or 1: any value other than 1 counts as off.
    state->s18 = state->s18 == 1 ? 1 : 0;
    const bool byDuplexFlag = uis_HasModelFlag(sheet->ui->caps, 0xFFFF002D);
    LONG third = 0;
    // The model flag decides which setting supplies the third flag and how it is tested: 465 must
    // equal 2, while 1328 need only be nonzero.
    if (ReadChecked(sheet, devmode, byDuplexFlag ? 465 : 1328, false, &third, &failed)) {
        state->thirdFlag = byDuplexFlag ? (third == 2 ? 1 : 0) : (third != 0 ? 1 : 0);
    } else {
        state->thirdFlag = 0;
    }
    for (const Field& f : after) {
        read(f);
    }
    state->annotation = 0;
    // The lowest id with a nonzero value wins, and the id itself is stored, not the value; 0 means
    // none of the six is on.
    for (WORD id = 1296; id <= 1301; ++id) {
        LONG value = 0;
        if (ReadChecked(sheet, devmode, id, false, &value, &failed) && value) {
            state->annotation = id;
            break;
        }
    }
    // With 1, 4 or 16 the result follows s7: 1 gives 1, anything else 2. With other counts it is
    // swapped, so s7 = 1 with two pages gives 2.
    const bool square = state->s295 == 1 || state->s295 == 4 || state->s295 == 16;
    state->orientation = (state->s7 == 1) == square ? 1 : 2;
    return failed ? 4 : 0;
}

// Turns the state into a picture id, or 0 when the combination has none. s321 picks the family of
// ids, the other settings a row of four in it, and k the id in the row. It relies on fields that
// pvw_ReadSettings has already normalised, such as thirdFlag.
DWORD pvw_LayoutPicture(const PVWSTATE* state) {
    if (!state) {
        return 0;
    }
    // The value 3 of s437 selects the second variant in both cases of s7; 2 does so only when s7
    // is 1, and 1 only when it is not.
    const bool second = state->s437 == 3 || (state->s7 == 1 ? state->s437 == 2 : state->s437 == 1);
    const int k = (state->s7 == 1 ? 0 : 2) + (second ? 1 : 0);
    switch (state->s321) {
    case 0: {
        const int row = NupRow(state->s295, state->s264, state->s1337 != 0);
        return row < 0 ? 0 : NupId(row, k);
    }
    case 1: {
        // Three values of s296, each with s1285 off and on, make six rows, ids 5590 to 5613. For
        // 771 with s1285 on and k = 2 the id is 5590 + 4 * 3 + 2 = 5604.
        const int pair = state->s296 == 514 ? 0 : state->s296 == 771 ? 1 : state->s296 == 1028 ? 2 : -1;
        return pair < 0 ? 0 : DWORD(5590 + 4 * (2 * pair + (state->s1285 ? 1 : 0)) + k);
    }
    case 2: {
        if (state->s322 != 0 && state->s322 != 1) {
            return 0;
        }
        // The three choices act as bits of a row number from 0 to 7. s322 = 1, s446 = 0 and
        // thirdFlag = 1 give row 5, so with k = 2 the id is 5614 + 20 + 2 = 5636.
        const int row = 4 * int(state->s322) + (state->s446 ? 2 : 0) + (state->thirdFlag ? 1 : 0);
        return DWORD(5614 + 4 * row + k);
    }
    default:
        return 0;
    }
}

// Builds the sample as a bitmap with its own palette and hands both to the caller. Past the
// argument check, *set is null on every failure, and *palette is replaced only on success.
LONG pvw_DrawColorSample(HMODULE module, HWND window, HWND page, LONG, const BYTE* devmode,
                         PICLAYER** set, HPALETTE* palette) {
    SHEETCTX* sheet = page ? wnd_GetSheetContext(page) : nullptr;
    if (!set || !palette || !devmode || !sheet) {
        return 6;
    }
    *set = nullptr;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(373), RT_BITMAP);
    if (!found) {
        return 5;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const auto* dib = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD size = SizeofResource(module, found);
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    // The ranges below reach palette entry 127, so a table of fewer than 128 colours would be
    // written past its end. The size is tested before any header field is read.
    if (!dib || size < sizeof(BITMAPINFOHEADER) || header->biBitCount != 8 ||
        header->biClrUsed < 128 || header->biClrUsed > 256 || !bmp_IsWholeDib(dib, size)) {
        return 6;
    }
    // The colours are adjusted on a copy; the resource stays as it is.
    std::vector<BYTE> copy(dib, dib + size);
    auto* table = reinterpret_cast<RGBQUAD*>(copy.data() + header->biSize);
    LONG use = 0, mode = 0;
    pic_ReadNumber(devmode, sheet->working.devData, 1314, &use);
    pic_ReadNumber(devmode, sheet->working.devData, 270, &mode);
    struct Range {
        int from, to;
        WORD group;
    };
    // Each range names its first and last palette entry, both included, and the first setting of
    // its group. Entries 0 and 1 and those from 128 up keep their colours.
    const Range split[] = {{2, 97, 277}, {98, 113, 275}, {114, 127, 276}};
    const Range whole[] = {{2, 127, 274}};
    const Range* ranges = use == 1 ? split : whole;
    const int count = use == 1 ? 3 : 1;
    for (int r = 0; r < count; ++r) {
        LONG group[3] = {};
        // The three settings of a group lie 4 ids apart, so group 277 reads 277, 281 and 285.
        for (int i = 0; i < 3; ++i) {
            // Adjustments of -100 to 100, kept in 16 bits by some settings.
            if (pic_ReadNumber(devmode, sheet->working.devData, WORD(ranges[r].group + 4 * i),
                               &group[i])) {
                // Brings back the sign of a value stored in 16 bits: 65436 becomes -100.
                group[i] = SHORT(group[i]);
            }
        }
        AdjustRange(table, ranges[r].from, ranges[r].to, group, mode);
    }
    *set = static_cast<PICLAYER*>(GlobalAlloc(GPTR, 2 * sizeof(PICLAYER)));
    if (!*set) {
        return 2;
    }
    // The new palette is held apart until the bitmap exists, so a failure leaves the caller's old
    // palette in place.
    HPALETTE own = nullptr;
    const LONG result = bmp_FromDib(module, window, copy.data(), &own, &(*set)[0].bitmap);
    if (result != 0) {
        GlobalFree(*set);
        *set = nullptr;
        return result;
    }
    // The old palette is deleted here, so the caller must not have it selected in a DC or keep
    // another copy of the handle.
    if (*palette) {
        DeleteObject(*palette);
    }
    *palette = own;
    return 0;
}

// Runs the page's own handler, or the general picture handling when it has none, and returns that
// result whatever happens with the tips. The tips are refreshed afterwards, and only when the page
// is activated or refreshed.
LONG pic_PreviewControlProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                            const CTRLINFO* record, const void* extra) {
    CTRLHANDLER kind = pctx_GetHandler(context);
    const LONG result = kind ? kind(context, message, wParam, lParam, record, extra)
                             : pic_OnControlMessage(context, message, wParam, lParam, record,
                                                    extra);
    const bool activation =
        message == PM_REFRESH ||
        (message == WM_NOTIFY && lParam &&
         reinterpret_cast<const NMHDR*>(lParam)->code == UINT(PSN_SETACTIVE));
    // Without the tooltip window or memory the preview works without tips.
    if (activation && record && tip_CreatePreviewTips(context)) {
        tip_UpdatePreviewTips(context, record->id);
    }
    return result;
}
