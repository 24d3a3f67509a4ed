// The device conversion from RGB to CMYK: the resource library's colour table
// (three input curves and a 17 x 17 x 17 grid of CMYK values) looked up with
// tetrahedral interpolation, and simple black generation.
//
// Grid order: the entry of grid coordinates (b, g, r) is 289 b + 17 g + r
// (red fastest). Coordinate k stands for the input value 16 k for k < 16 and
// for 255 at k = 16; 255 lies in cell 15 with fraction 16.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>


inline constexpr int32_t CM_GRID_ENTRIES = 17 * 17 * 17;

// As the resource library returns it (20,428 bytes are read).
struct CM_ColorTable {
    uint8_t header[8];      // not read
    uint8_t curves[3][256]; // input curves of blue, green, red
    // little-endian words: bits 24-31 K, 16-23 Y, 8-15 M, 0-7 C, so the bytes
    // in memory are C, M, Y, K
    uint8_t grid[CM_GRID_ENTRIES][4];
};
static_assert(sizeof(CM_ColorTable) == 20428);
static_assert(offsetof(CM_ColorTable, curves) == 8);
static_assert(offsetof(CM_ColorTable, grid) == 776);

// The folded curves of one colour table. Word bits 15-27: grid index of the
// cell's first corner; bits 10-14, 5-9, 0-4: the red, green and blue
// fractions (0..16, 16 only for 255).
struct CM_TableAxes {
    const CM_ColorTable* table; // the table they were made for; null: none yet
    uint32_t entry[3][256];     // blue, green, red
    // The table's cells as the whole-run forms read them (CM_TableRun.cpp);
    // null where there are none.
    const struct CM_TableCells* cells;
};

// Makes the axes of `table` unless they are already its (CM_TableRun.cpp).
void CM_TableAxes_Prepare(CM_TableAxes* axes, const CM_ColorTable* table);

// The interpolation core on curve-mapped values: K, Y, M, C into out[0..3].
inline void CM_LookupColorTable(const CM_ColorTable* table, uint32_t b, uint32_t g, uint32_t r,
                                uint8_t* out) {
    uint32_t word;
    if ((b & g & r) == 255) {
        std::memcpy(&word, table->grid[CM_GRID_ENTRIES - 1], 4);
    } else if ((b | g | r) == 0) {
        std::memcpy(&word, table->grid[0], 4);
    } else {
        const uint32_t fb = b == 255 ? 16 : (b & 15);
        const uint32_t fg = g == 255 ? 16 : (g & 15);
        const uint32_t fr = r == 255 ? 16 : (r & 15);
        const uint8_t* base = table->grid[289 * (b >> 4) + 17 * (g >> 4) + (r >> 4)];
        // The tetrahedron by comparisons, without branches: where fractions
        // tie, the corner the ways differ in gets weight 0, so the sums are
        // those of the choice table (CM_ChooseTetrahedron) in every case.
        struct Corners {
            uint16_t first, second;
        };
        static constexpr Corners kCorners[8] = {
            {1, 18},    // fr > fg > fb
            {1, 290},   // fr > fb >= fg
            {17, 18},   // fg >= fr > fb
            {289, 306}, // cannot happen
            {1, 18},    // cannot happen
            {289, 290}, // fb >= fr > fg
            {17, 306},  // fg > fb >= fr
            {289, 306}, // fb >= fg >= fr
        };
        const Corners corners =
            kCorners[(fb >= fg ? 1 : 0) | (fg >= fr ? 2 : 0) | (fb >= fr ? 4 : 0)];
        const uint32_t high = std::max(fb, std::max(fg, fr));
        const uint32_t low = std::min(fb, std::min(fg, fr));
        const uint32_t mid = fb + fg + fr - high - low;
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, base, 4);
        std::memcpy(&w1, base + 4 * corners.first, 4);
        std::memcpy(&w2, base + 4 * corners.second, 4);
        std::memcpy(&w3, base + 4 * 307, 4);
        const uint32_t k0 = 16 - high, k1 = high - mid, k2 = mid - low, k3 = low;
        // Two bytes of each word in 16-bit lanes: the weights sum to 16, so a
        // lane holds at most 16 x 255 and never carries into the next.
        constexpr uint32_t kLanes = 0x00FF00FF;
        const uint32_t even = k0 * (w0 & kLanes) + k1 * (w1 & kLanes) + k2 * (w2 & kLanes) +
                              k3 * (w3 & kLanes);
        const uint32_t odd = k0 * ((w0 >> 8) & kLanes) + k1 * ((w1 >> 8) & kLanes) +
                             k2 * ((w2 >> 8) & kLanes) + k3 * ((w3 >> 8) & kLanes);
        word = ((even >> 4) & kLanes) | (((odd >> 4) & kLanes) << 8);
    }
    // The word is read as bytes C, M, Y, K in memory, whatever the host order.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&word);
    out[0] = bytes[3];
    out[1] = bytes[2];
    out[2] = bytes[1];
    out[3] = bytes[0];
}

// Replaces the colour's blue, green, red (bytes 0..2) by K, Y, M, C (bytes
// 0..3). Returns 0.
inline int32_t CM_MatchByTable(const CM_ColorTable* table, uint8_t* colour) {
    CM_LookupColorTable(table, table->curves[0][colour[0]], table->curves[1][colour[1]],
                        table->curves[2][colour[2]], colour);
    return 0;
}

// K = min(255 - B, 255 - G, 255 - R); Y, M, C = 255 - B, G, R less K.
inline void CM_SimpleBlack(uint8_t* colour) {
    const uint32_t y = 255u - colour[0], m = 255u - colour[1], c = 255u - colour[2];
    uint32_t k = y < m ? y : m;
    k = k < c ? k : c;
    colour[0] = uint8_t(k);
    colour[1] = uint8_t(y - k);
    colour[2] = uint8_t(m - k);
    colour[3] = uint8_t(c - k);
}
