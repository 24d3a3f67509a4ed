// What the recording engine keeps of every image and image mask it drew
// (REC_ImageCount, REC_GetImage), for tests that check pixels and
// placement. The pointers stay valid until REC_Clear.
#pragma once

#include <cstdint>

struct RecImage {
    int32_t isMask; // 1 KR_DrawImageMask, 0 KR_DrawImage
    float x, y;
    float matrix[6]; // a, b, c, d, tx, ty
    int32_t width, height;
    int32_t mask, polarity;
    int32_t image, space, depth, entries;
    int32_t order, dataDepth, compression;
    uint32_t maskSize, imageSize, paletteSize;
    const uint8_t* maskData;
    const uint8_t* imageData;
    const uint8_t* palette;
};
