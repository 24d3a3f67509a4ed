// Raster operations evaluated bit by bit from their truth tables: the
// independent truth the kernels and painters are tested against.
#pragma once

#include <cstdint>

namespace rop_model {

// ROP2: the result bit for pen bit p and destination bit d is bit 2p + d of
// the code; codes above 15 leave the destination.
inline uint32_t Rop2(uint32_t code, uint32_t pen, uint32_t dst, int bits = 32) {
    if (code > 15) {
        return dst;
    }
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) {
        const uint32_t p = (pen >> b) & 1;
        const uint32_t d = (dst >> b) & 1;
        r |= ((code >> (2 * p + d)) & 1) << b;
    }
    return r;
}

// ROP3: the result bit for pattern p, source s and destination d is bit
// 4p + 2s + d of the code.
inline uint32_t Rop3(uint32_t code, uint32_t pat, uint32_t src, uint32_t dst, int bits = 32) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) {
        const uint32_t p = (pat >> b) & 1;
        const uint32_t s = (src >> b) & 1;
        const uint32_t d = (dst >> b) & 1;
        r |= ((code >> (4 * p + 2 * s + d)) & 1) << b;
    }
    return r;
}

} // namespace rop_model
