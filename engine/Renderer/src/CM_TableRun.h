// Runs of colours through the colour table alone (no input correction,
// adjustment or profile), the colour set's common case: whole rows at a
// time, in integers that give exactly the bytes of CM_MatchByTable.
//
// The table's input curves are folded with the grid once per table into the
// axes: for every input value of a channel, its curve-mapped value's part of
// the cell index and its fraction, so that the three channels' entries add
// up to one word per colour. A colour equal to the one before it takes the
// result of that one; eight colours at a time go through the vector unit
// where the processor has AVX2, each reading its cell's eight corners as one
// 32-byte record (the table's cells, made once per table contents; a table
// beyond the slots kept for them gathers its four corners instead). From
// 4-byte pixels the vector form matches a piece's runs of equal colours
// once each. Where the processor also has AVX-512 (F, BW, VL, VBMI, VNNI),
// colours from 4-byte pixels through identity input curves go sixteen at a
// time, each reading only its tetrahedron's four corners as one 16-byte
// record (made with the cells). The plain form, one colour at a time, reads
// the cells' records in SSE2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "CM_ColorParameter.h"

inline uint32_t CM_TableAxes_Word(const CM_TableAxes* axes, uint8_t b, uint8_t g, uint8_t r) {
    return axes->entry[0][b] + axes->entry[1][g] + axes->entry[2][r];
}

// The interpolated grid word of an axes word: bytes C, M, Y, K in memory.
// Cells at the corners (all 0, all 255) give their grid entry exactly, as
// CM_LookupColorTable's shortcuts do.
inline uint32_t CM_TableRun_Lookup(const CM_ColorTable* table, uint32_t word) {
    const uint32_t fb = word & 31, fg = (word >> 5) & 31, fr = (word >> 10) & 31;
    const uint8_t* base = table->grid[word >> 15];
    static constexpr uint16_t kFirst[8] = {1, 1, 17, 289, 1, 289, 17, 289};
    static constexpr uint16_t kSecond[8] = {18, 290, 18, 306, 18, 290, 306, 306};
    const uint32_t choice = (fb >= fg ? 1 : 0) | (fg >= fr ? 2 : 0) | (fb >= fr ? 4 : 0);
    const uint32_t high = std::max(fb, std::max(fg, fr));
    const uint32_t low = std::min(fb, std::min(fg, fr));
    const uint32_t mid = fb + fg + fr - high - low;
    uint32_t w0, w1, w2, w3;
    std::memcpy(&w0, base, 4);
    std::memcpy(&w1, base + 4 * kFirst[choice], 4);
    std::memcpy(&w2, base + 4 * kSecond[choice], 4);
    std::memcpy(&w3, base + 4 * 307, 4);
    const uint32_t k0 = 16 - high, k1 = high - mid, k2 = mid - low, k3 = low;
    constexpr uint32_t kLanes = 0x00FF00FF;
    const uint32_t even =
        k0 * (w0 & kLanes) + k1 * (w1 & kLanes) + k2 * (w2 & kLanes) + k3 * (w3 & kLanes);
    const uint32_t odd = k0 * ((w0 >> 8) & kLanes) + k1 * ((w1 >> 8) & kLanes) +
                         k2 * ((w2 >> 8) & kLanes) + k3 * ((w3 >> 8) & kLanes);
    return ((even >> 4) & kLanes) | (((odd >> 4) & kLanes) << 8);
}

// A run through the table: source channels blue, green, red `step` bytes
// apart per colour; destination 4-byte pixels from `out`, channel i (K, Y,
// M, C) at byte place[i] (the four places distinct); `curves` (or null for
// none) are the output curves. Each colour is read whole before its pixel is
// written, so the destination may be the source's own 4-byte pixels. With
// `ahead` set the run may read up to 256 colours before writing their pixels:
// only where no pixel written lies over a later colour's bytes. From 4-byte
// pixels (blue, green, red in three adjacent bytes, `step` 4) the vector forms
// read each colour as a whole word, the byte after red too: `whole` says that
// byte is readable for every colour (the source is a buffer of 4-byte pixels
// of the caller's own); without it they leave the last colour, whose fourth
// byte may lie past the source's bytes, to the plain form.
struct CM_TableRun {
    const CM_TableAxes* axes;
    const CM_ColorTable* table;
    const CM_ToneCurves* curves;
    const uint8_t* const* source;
    ptrdiff_t step;
    uint32_t count;
    uint8_t* out;
    uint8_t place[4];
    bool ahead;
    bool whole;
};
void CM_TableRun_Match(const CM_TableRun* run);

// The vector form looks for runs of equal colours in 4-byte pixels a piece
// of this many colours at a time.
inline constexpr uint32_t CM_TABLE_RUN_PIECE = 256;

// Whether the vector unit is used where the processor has it (tests turn it
// off to reach the plain form); on by default.
void CM_TableRun_UseVectors(bool on);
// Whether runs go through the vector unit now: switched on and the
// processor has AVX2. The other whole-run paths of colour matching follow it.
bool CM_TableRun_VectorsInUse();
// Whether the vector form takes AVX-512 where the processor has it (tests
// turn it off to reach the AVX2 form); on by default.
void CM_TableRun_UseWideVectors(bool on);
// Whether runs go through AVX-512 now: vectors in use, wide vectors
// switched on and the processor has AVX-512 (F, BW, VL, VBMI, VNNI).
bool CM_TableRun_WideVectorsInUse();
