// The colour tables of resource category 101, written at build time by
// tablegen (tablegen.cpp) into colour_tables.cpp: one table of 20,428 bytes
// for each rendering-table number the graphics library can ask for, as
// the engine reads it (8 header bytes, three input curves, the 17 x 17 x 17
// CMYK grid).
#pragma once

#include <cstddef>
#include <cstdint>

namespace resparam {

inline constexpr size_t kColourTableBytes = 20428;

struct ColourTable {
    int32_t number;       // the rendering-table number (resource index)
    const char* kind;     // what the table is, in words
    const uint8_t* bytes; // kColourTableBytes of them
};

extern const ColourTable kColourTables[];
extern const size_t kColourTableCount;

} // namespace resparam
