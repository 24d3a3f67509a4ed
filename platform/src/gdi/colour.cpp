// Colours of pixel values: colour tables for 8 bits or fewer (the nearest
// entry by squared distance, the first of equals, for a colour), channel
// masks for 16 and 32 bits (a channel of fewer than 8 bits widened by
// repeating its bits, so 5-bit 31 is 255), 24 bits as blue, green, red.
#include <algorithm>

#include "gdi_internal.h"

namespace vast::platform {
namespace {

// Counts the zero bits below the lowest set bit: 0x03E0 gives 5. The bound on s ends the scan of a
// zero mask at 32, which is no valid shift count for a DWORD, so a mask has to be non-zero before
// the result is used to shift.
int Shift(DWORD mask) {
    int s = 0;
    while (s < 32 && !((mask >> s) & 1)) {
        ++s;
    }
    return s;
}

// Counts ones upward from the lowest set bit and stops at the first gap, so the result covers the
// whole mask just when its bits are contiguous, which MasksUsable checks.
int Width(DWORD mask) {
    int n = 0;
    for (DWORD m = mask >> Shift(mask); m & 1; m >>= 1) {
        ++n;
    }
    return n;
}

// Appends copies of c until at least 8 bits are filled, then drops the surplus low ones. With n =
// 5, c = 16 becomes 528 after two rounds (10 bits), and 528 >> 2 is 132. n must be at least 1, or
// filled would not grow.
uint32_t Widen(uint32_t c, int n) {
    if (n >= 8) {
        return c >> (n - 8);
    }
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << n) | c;
        filled += n;
    }
    return (out >> (filled - 8)) & 0xFF;
}

// Undoes Widen for channels of up to 8 bits by keeping the top n bits: 132 >> 3 is 16 again. Wider
// channels get zeros in their extra low bits.
uint32_t Narrow(uint32_t c8, int n) {
    return n >= 8 ? c8 << (n - 8) : c8 >> (8 - n);
}

} // namespace

void DefaultMasks(PixelFormat& f) {
    if (f.bitCount == 16) {
        f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
    } else if (f.bitCount == 32) {
        f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
    }
}

bool MasksUsable(const DWORD masks[3], int bitCount) {
    const uint64_t limit = bitCount >= 32 ? 0xFFFFFFFFull : (1ull << bitCount) - 1;
    DWORD all = 0;
    for (int i = 0; i < 3; ++i) {
        const DWORD m = masks[i];
        // Zero is tested first, since Shift would return 32 for it and the shift below would be
        // out of range.
        if (m == 0 || m > limit || (all & m) != 0) {
            return false;
        }
        const DWORD run = m >> Shift(m);
        if ((run & (run + 1)) != 0) { // not one contiguous run of bits
            return false;
        }
        all |= m;
    }
    return true;
}

const std::vector<RGBQUAD>& DefaultPaletteColours() {
    // The twenty static colours, as blue, green, red.
    static const std::vector<RGBQUAD> colours = {
        {0x00, 0x00, 0x00, 0}, {0x00, 0x00, 0x80, 0}, {0x00, 0x80, 0x00, 0}, {0x00, 0x80, 0x80, 0},
        {0x80, 0x00, 0x00, 0}, {0x80, 0x00, 0x80, 0}, {0x80, 0x80, 0x00, 0}, {0xC0, 0xC0, 0xC0, 0},
        {0xC0, 0xDC, 0xC0, 0}, {0xF0, 0xCA, 0xA6, 0}, {0xF0, 0xFB, 0xFF, 0}, {0xA4, 0xA0, 0xA0, 0},
        {0x80, 0x80, 0x80, 0}, {0x00, 0x00, 0xFF, 0}, {0x00, 0xFF, 0x00, 0}, {0x00, 0xFF, 0xFF, 0},
        {0xFF, 0x00, 0x00, 0}, {0xFF, 0x00, 0xFF, 0}, {0xFF, 0xFF, 0x00, 0}, {0xFF, 0xFF, 0xFF, 0},
    };
    return colours;
}

uint32_t NearestEntry(const std::vector<RGBQUAD>& table, COLORREF rgb) {
    uint32_t best = 0;
    int bestDistance = 0x7FFFFFFF;
    for (size_t i = 0; i < table.size(); ++i) {
        const int dr = int(table[i].rgbRed) - GetRValue(rgb);
        const int dg = int(table[i].rgbGreen) - GetGValue(rgb);
        const int db = int(table[i].rgbBlue) - GetBValue(rgb);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = uint32_t(i);
        }
    }
    return best;
}

COLORREF ColourOf(const PixelFormat& f, uint32_t value) {
    if (f.bitCount <= 8) {
        // A palette may hold fewer entries than the bit count can index; values beyond it read as
        // black.
        if (value >= f.palette.size()) {
            return 0;
        }
        const RGBQUAD& q = f.palette[value];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (f.bitCount == 24) {
        return RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
    }
    uint32_t c[3];
    for (int i = 0; i < 3; ++i) {
        c[i] = Widen((value & f.masks[i]) >> Shift(f.masks[i]), Width(f.masks[i]));
    }
    return RGB(c[0], c[1], c[2]);
}

uint32_t ValueOf(const PixelFormat& f, COLORREF rgb) {
    if (f.bitCount <= 8) {
        return NearestEntry(f.palette, rgb);
    }
    const uint32_t c[3] = {GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)};
    if (f.bitCount == 24) {
        return c[2] | (c[1] << 8) | (c[0] << 16);
    }
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
        v |= (Narrow(c[i], Width(f.masks[i])) << Shift(f.masks[i])) & f.masks[i];
    }
    return v;
}

} // namespace vast::platform

namespace vast::platform {

// The reserved palette byte and the monochrome flag play no part, so formats that differ just
// there count as the same.
bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
    if (a.bitCount != b.bitCount) {
        return false;
    }
    if (a.bitCount <= 8) {
        if (a.palette.size() != b.palette.size()) {
            return false;
        }
        for (size_t i = 0; i < a.palette.size(); ++i) {
            const RGBQUAD &p = a.palette[i], &q = b.palette[i];
            if (p.rgbRed != q.rgbRed || p.rgbGreen != q.rgbGreen || p.rgbBlue != q.rgbBlue) {
                return false;
            }
        }
        return true;
    }
    return a.bitCount == 24 ||
           (a.masks[0] == b.masks[0] && a.masks[1] == b.masks[1] && a.masks[2] == b.masks[2]);
}

Translator::Translator(const PixelFormat& from, const PixelFormat& to) : from_(from), to_(to) {
    identity_ = SameFormat(from, to);
    if (!identity_ && from.bitCount <= 8) {
        // Sized by bit count, not by palette length, so that every index a pixel can hold has an
        // entry; those past the palette translate as black.
        table_.resize(size_t(1) << from.bitCount);
        for (size_t i = 0; i < table_.size(); ++i) {
            table_[i] = ValueOf(to, ColourOf(from, uint32_t(i)));
        }
    }
}

uint32_t Translator::operator()(uint32_t v) const {
    if (identity_) {
        return v;
    }
    if (!table_.empty()) {
        return table_[v & (table_.size() - 1)];
    }
    // Remembers the last conversion, which spares runs of equal pixels the repeated arithmetic or
    // palette search. haveLast_ is needed because the first v may equal whatever lastIn_ starts
    // with. This state changes inside a const call, so one Translator must not be used by two
    // threads at once.
    if (!haveLast_ || v != lastIn_) {
        lastIn_ = v;
        lastOut_ = ValueOf(to_, ColourOf(from_, v));
        haveLast_ = true;
    }
    return lastOut_;
}

} // namespace vast::platform
