// The page's distinct colours: collected up to a small capacity, given up
// on the first colour beyond it.
#include <cstring>

#include "graphics/gdi/gdi.h"

namespace {

// The first byte goes highest: bytes 0x12, 0x34, 0x56 give 0x123456.
DWORD Packed(const BYTE* q) {
    return DWORD(q[0]) << 16 | DWORD(q[1]) << 8 | q[2];
}

// With colorFlag an entry is three bytes; without it, one grey byte that the multiplication
// repeats in all three channels, so 0x80 becomes 0x808080. The index is not checked: the palette
// must cover every index found in the rows.
DWORD PaletteColor(const BYTE* palette, DWORD index, DWORD colorFlag) {
    return colorFlag ? Packed(palette + index * 3) : palette[index] * 0x010101u;
}

} // namespace

void gdi_SetupColorSet(COLORSET* set, BOOL collect, WORD capacity, DWORD mode) {
    set->collecting = collect ? 1 : 0;
    set->count = 0;
    set->capacity = capacity > COLORSET_SLOTS - 1 ? COLORSET_SLOTS - 1 : capacity;
    set->mode = mode;
    // Unused slots hold white, which gdi_AddColor never records.
    for (DWORD& c : set->colors) {
        c = 0xFFFFFF;
    }
}

// Returns -1 for a null set or a mode above 2. Ignored, repeated and overflowing colours all
// return 0, so a caller learns of an overflow from collecting, not from the result.
int gdi_AddColor(COLORSET* set, DWORD color) {
    if (!set || set->mode > 2) {
        return -1;
    }
    if (!set->collecting) {
        return 0;
    }
    color &= 0xFFFFFF;
    if (color == 0xFFFFFF || (set->mode == 1 && color == 0)) {
        return 0;
    }
    // Mode 2 folds greys into black: 0x808080 is recorded as 0, and all greys together take one
    // slot.
    if (set->mode == 2 && (color >> 16) == ((color >> 8) & 0xFF) && (color & 0xFF) == ((color >> 8) & 0xFF)) {
        color = 0;
    }
    if (set->count > set->capacity) {
        return 0;
    }
    for (WORD i = 0; i < set->count; ++i) {
        if (set->colors[i] == color) {
            return 0;
        }
    }
    // The count rises before the test, so an overflow leaves it at capacity + 1 with nothing
    // stored. With capacity 2, the third distinct colour makes count 3 and ends collecting.
    ++set->count;
    if (set->count > set->capacity) {
        set->collecting = 0;
    } else {
        set->colors[set->count - 1] = color;
    }
    return 0;
}

int gdi_CollectColors(COLORSET* set, const COLORSET* other) {
    if (!set || !other) {
        return -1;
    }
    // The recorded colours: an overflowed set counts one beyond its slots.
    WORD n = other->count < other->capacity ? other->count : other->capacity;
    n = n < COLORSET_SLOTS ? n : COLORSET_SLOTS;
    for (WORD i = 0; i < n && set->collecting; ++i) {
        // The colours pass through this set's own mode and capacity, which may differ from those
        // of the other set.
        if (gdi_AddColor(set, other->colors[i]) != 0) {
            return -1;
        }
    }
    return 0;
}

// Rows are packed to whole bytes without further padding. A set that is no longer collecting is
// refused with -1, but one that overflows during the scan just ends it.
int gdi_ScanRows(COLORSET* set, const BYTE* data, DWORD width, DWORD rows, DWORD bits,
                 DWORD colorFlag, const BYTE* palette) {
    if (!set || !data || !set->collecting || (bits != 24 && !palette)) {
        return -1;
    }
    int result = 0;
    for (DWORD y = 0; y < rows && set->collecting; ++y) {
        switch (bits) {
        case 1: {
            const BYTE* row = data + size_t(y) * ((width + 7) / 8);
            bool seen[2] = {false, false};
            // Two indexes are possible, so the row is left once both have been seen.
            for (DWORD x = 0; x < width && !(seen[0] && seen[1]); ++x) {
                const DWORD k = (row[x / 8] >> (7 - x % 8)) & 1;
                if (!seen[k]) {
                    seen[k] = true;
                    result |= gdi_AddColor(set, PaletteColor(palette, k, colorFlag));
                }
            }
            break;
        }
        case 4: {
            const BYTE* row = data + size_t(y) * ((width + 1) / 2);
            for (DWORD x = 0; x < width; ++x) {
                // The left pixel of each pair is in the high four bits; a row of 5 pixels takes 3
                // bytes.
                const DWORD k = x % 2 ? row[x / 2] & 0xF : row[x / 2] >> 4;
                result |= gdi_AddColor(set, PaletteColor(palette, k, colorFlag));
            }
            break;
        }
        case 8: {
            const BYTE* row = data + size_t(y) * width;
            for (DWORD x = 0; x < width; ++x) {
                result |= gdi_AddColor(set, PaletteColor(palette, row[x], colorFlag));
            }
            break;
        }
        case 24: {
            const DWORD unit = colorFlag ? 3 : 1;
            const BYTE* row = data + size_t(y) * width * unit;
            for (DWORD x = 0; x < width; ++x) {
                result |= gdi_AddColor(set, colorFlag ? Packed(row + x * 3) : row[x] * 0x010101u);
            }
            break;
        }
        default:
            return -1;
        }
    }
    return result;
}
