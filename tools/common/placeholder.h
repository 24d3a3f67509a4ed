// What a generated picture of the resource file looks like: resgen fills
// each picture of a "generate" series with its id's own colour and writes
// the id in black digits of 3 x 5 pixels at (2, 2), so a test reading a
// pixel knows which picture was drawn. Such a picture only tells ids apart:
// it must never reach a control a user sees, and sheetdrive --fit tells one
// by this look (the fill at (1, 1) is the colour of the id its digits
// spell), which no drawn picture has.
#pragma once

#include <cstdint>
#include <vector>

namespace vast::pictures {

// The digits 0-9 in 3 x 5 pixels, a row a nibble (bit 2 the left pixel).
constexpr uint8_t kPlaceholderDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

// Where the first digit stands and how far apart the digits are.
constexpr int kPlaceholderDigitX = 2, kPlaceholderDigitY = 2, kPlaceholderDigitStep = 4;

// The fill colour (0xRRGGBB) of the generated picture of `id`: a light
// colour, different for every id below 16,384, never the magenta key.
inline uint32_t PlaceholderColor(uint16_t id) {
    return (0x80u | (id & 0x7Fu)) << 16 | (0x80u | ((id >> 7) & 0x7Fu)) << 8 | (0xC0u + id % 64u);
}

// Whether `pixels` (0xRRGGBB, `width` x `height`, rows top first) look like
// a generated picture: black digits at their place spell an id whose colour
// fills the picture inside its frame. *id receives the id.
inline bool IsPlaceholder(const std::vector<uint32_t>& pixels, int width, int height,
                          uint16_t* id) {
    if (width < kPlaceholderDigitX + 4 || height < kPlaceholderDigitY + 6 ||
        pixels.size() < size_t(width) * size_t(height)) {
        return false;
    }
    const auto at = [&](int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; };
    uint32_t number = 0;
    int digits = 0;
    for (int x0 = kPlaceholderDigitX; x0 + 3 < width && digits < 5;
         x0 += kPlaceholderDigitStep, ++digits) {
        uint8_t rows[5] = {};
        bool any = false;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (at(x0 + c, kPlaceholderDigitY + r) == 0) {
                    rows[r] = uint8_t(rows[r] | (4 >> c));
                    any = true;
                }
            }
        }
        if (!any) {
            break;
        }
        int digit = -1;
        for (int d = 0; d < 10 && digit < 0; ++d) {
            bool same = true;
            for (int r = 0; r < 5; ++r) {
                same = same && rows[r] == kPlaceholderDigits[d][r];
            }
            digit = same ? d : -1;
        }
        if (digit < 0) {
            return false;
        }
        number = number * 10 + uint32_t(digit);
    }
    if (!digits || number > 0xFFFF || at(1, 1) != PlaceholderColor(uint16_t(number))) {
        return false;
    }
    if (id) {
        *id = uint16_t(number);
    }
    return true;
}

} // namespace vast::pictures
