// Parameter blocks (descriptors) of the drawing, image and pattern
// commands. The imager builds each one in its own storage for the duration
// of one call; the filters pass it down the chain and the page's objects
// read it. Colour-space codes: 1 grey (one byte), 0 RGB (three bytes), 3
// and 2 the two palette forms of images.
#pragma once

#include <cstddef>
#include <cstdint>

struct IMG_HatchPatternDescriptor {
    float startX;
    float startY;
    uint32_t foregroundSpace;
    uint32_t backgroundSpace;
    uint8_t foreground[3];
    uint8_t background[3];
    uint32_t transparent;      // 1: the background is left unpainted
    uint32_t invertedPolarity; // 1 for the caller's polarity FALSE
    uint32_t hatch;            // 0..6
    uint16_t serial;           // 0 from the imager; the page assigns it
};

struct IMG_MaskPatternDescriptor {
    float startX;
    float startY;
    uint16_t width;
    uint16_t height;
    uint32_t size; // height x bytes per row, rows padded to whole bytes
    uint8_t owned; // 0: the bits stay the caller's
    uint32_t foregroundSpace;
    uint32_t backgroundSpace;
    uint8_t foreground[3];
    uint8_t background[3];
    uint32_t transparent;
    uint32_t invertedPolarity;
    uint16_t serial;
};

struct IMG_RasterPatternDescriptor {
    float startX;
    float startY;
    uint16_t width;
    uint16_t height;
    uint32_t size; // the caller's size
    uint8_t owned;
    uint32_t colorSpace;
    uint32_t order; // 1 for order 1, 0 for order 2
    uint8_t depth;  // 8
    uint16_t serial;
};

struct IMG_ImageMaskDescriptor {
    float x, y, a, b, c, d, tx, ty; // as the caller gave them
    uint16_t width;
    uint16_t height;
    uint32_t dataSize;
    uint32_t invertedPolarity;
    uint8_t keepOnePixel; // 1 from the imager
    uint8_t reductionFlag;
    uint8_t flag;
    uint8_t smoothingFlagA;
    uint8_t smoothingFlagB;
    uint32_t smoothingStrengthA;
    uint32_t smoothingStrengthB;
};

struct IMG_ImageDescriptor {
    float x, y, a, b, c, d, tx, ty;
    uint16_t width;
    uint16_t bytesPerRow;
    uint16_t height;
    uint32_t colorSpace;
    uint32_t order; // 1 for order 1, 0 for order 2
    uint8_t imageDataDepth;
    uint32_t imageSize;
    uint32_t invertedPolarity;
    uint32_t maskSize;
    uint16_t paletteEntries;
    uint32_t paletteByteSize;
    uint8_t ownsData;
    uint8_t ownsPalette;
    uint8_t keepOnePixel;
    uint8_t smoothingFlagA;
    uint8_t smoothingFlagB;
    uint8_t flag;
    uint32_t smoothingStrengthA;
    uint32_t smoothingStrengthB;
    float ratioX; // image resolution over output resolution
    float ratioY;
};

inline constexpr int IMG_FACE_NAME_BYTES = 64;

struct IMG_LogFont {
    int32_t height, width, escapement, orientation, weight;
    uint8_t italic, underline, strikeOut, charSet, outPrecision, clipPrecision, quality,
        pitchAndFamily;
    uint8_t faceNameSize; // bytes copied into faceName
    uint8_t faceName[IMG_FACE_NAME_BYTES];
    uint32_t option1;
    uint8_t option2;
    uint8_t result; // written by the receiver
};
// The font record of KR_SetLogFont as the font manager reads it: option1 is
// the face-name coding (2: 16-bit characters, high byte first), option2 the
// option byte (bit 0 embolden a simulated bold, bit 1 rasterise rotated
// italic or condensed text from outlines), result the realised character
// set.
static_assert(sizeof(IMG_LogFont) == 104);
static_assert(offsetof(IMG_LogFont, faceNameSize) == 28);
static_assert(offsetof(IMG_LogFont, faceName) == 29);
static_assert(offsetof(IMG_LogFont, option1) == 96);
static_assert(offsetof(IMG_LogFont, option2) == 100);
static_assert(offsetof(IMG_LogFont, result) == 101);

struct IMG_CodeString {
    uint32_t pitchMode; // 1..3
    uint32_t pitchLength;
    const void* pitchData;
    uint32_t codeSize;
    const void* codes;
    uint32_t byteValue; // code type 1..8
    uint32_t wordValue; // alignment code
    uint32_t bkTransparency; // 1 or 2
    uint8_t bkColor[3];      // grey repeated three times
};
