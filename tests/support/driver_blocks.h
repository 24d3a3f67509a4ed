// The colour settings the graphics library sends the engine with a page of
// the shipped model's defaults: the page's colour word (the page size
// block's word at 4, KR_PageInfo's colour selector) and its colour block's
// mapping word, mode word, object-class words and render tables. A job in
// black and white sends the first row for every page; a colour job sends
// the second for a colour page. The engine's page fixtures take their
// settings from these rows, and the graphics library's tests hold the
// blocks it builds to them, so that no fixture feeds the engine a pairing
// the driver never sends (a black-and-white page with the colour mode, on
// which black and grey images print nothing).
#pragma once

#include <cstdint>

namespace vast::testing {

struct DriverPageColour {
    const char* name;
    uint16_t pageColour;      // 1 black and white (render set A), 2 colour (set B)
    uint16_t mappingWord;     // colour block, byte 52
    uint16_t mode;            // colour block, byte 54: 4 black, 3 colour
    uint32_t classWords[3];   // colour block, bytes 4, 8, 12
    uint32_t renderTables[3]; // colour block, bytes 56, 60, 64
};

inline constexpr DriverPageColour kDriverBlackAndWhitePage = {"black-and-white job", 1,        1, 4,
                                                              {0xC00, 0xC00, 0xC00}, {1, 1, 2}};
inline constexpr DriverPageColour kDriverColourPage = {
    "colour page", 2, 1, 3, {0x1C00, 0x1C00, 0x1C00}, {21, 21, 21}};

} // namespace vast::testing
