// Pixels of packed rows (1, 4, 8, 16, 24 and 32 bits, the most significant
// bits of a byte first, multi-byte pixels little-endian) and the bitwise
// raster operations, shared by GDI's drawing and its driver-side transfers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vast::platform {

inline uint32_t ReadPixel(const uint8_t* row, int bits, int32_t x) {
    switch (bits) {
    case 1:
        return (row[x / 8] >> (7 - x % 8)) & 1u;
    case 4:
        return x % 2 ? row[x / 2] & 0x0Fu : row[x / 2] >> 4;
    case 8:
        return row[x];
    case 16:
        return row[2 * x] | (uint32_t(row[2 * x + 1]) << 8);
    case 24:
        return row[3 * x] | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
    default:
        return row[4 * x] | (uint32_t(row[4 * x + 1]) << 8) | (uint32_t(row[4 * x + 2]) << 16) |
               (uint32_t(row[4 * x + 3]) << 24);
    }
}

inline void WritePixel(uint8_t* row, int bits, int32_t x, uint32_t v) {
    switch (bits) {
    case 1: {
        const uint8_t bit = uint8_t(0x80u >> (x % 8));
        row[x / 8] = uint8_t((v & 1) ? row[x / 8] | bit : row[x / 8] & ~bit);
        break;
    }
    case 4:
        row[x / 2] = uint8_t(x % 2 ? (row[x / 2] & 0xF0) | (v & 0x0F)
                                   : (row[x / 2] & 0x0F) | ((v & 0x0F) << 4));
        break;
    case 8:
        row[x] = uint8_t(v);
        break;
    default: {
        const int bytes = bits / 8;
        for (int i = 0; i < bytes; ++i) {
            row[size_t(bytes) * size_t(x) + size_t(i)] = uint8_t(v >> (8 * i));
        }
    }
    }
}

inline uint32_t PixelMask(int bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The ROP3 of pattern, source and destination, bit by bit: bit (P << 2 |
// S << 1 | D) of the operation is the result.
inline uint32_t Rop3(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
    switch (rop) { // the common ones directly
    case 0xCC:
        return s;
    case 0x88:
        return s & d;
    case 0xEE:
        return s | d;
    case 0x66:
        return s ^ d;
    case 0xF0:
        return p;
    default:
        break;
    }
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if ((rop >> i) & 1) {
            r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
    }
    return r;
}

inline bool RopUsesSource(uint8_t rop) {
    return ((rop >> 2) ^ rop) & 0x33;
}
inline bool RopUsesPattern(uint8_t rop) {
    return ((rop >> 4) ^ rop) & 0x0F;
}

// The mix of a pen or brush value with the destination (SetROP2's R2_*
// modes 1..16): bit (P << 1 | D) of (mode - 1) is the result.
inline uint32_t Rop2(int mode, uint32_t p, uint32_t d) {
    if (mode == 13) { // R2_COPYPEN
        return p;
    }
    const int table = mode - 1;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        if ((table >> i) & 1) {
            r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
        }
    }
    return r;
}

} // namespace vast::platform
