// Black-and-white analysis of image and pattern data for the ROP reduction:
// is every pixel black or white, the 1-bit mask of the white pixels, and how
// the pixels of one picture relate to those of another of the same size.
// Pixels are read from packed rows of 1, 2, 4 or 8 bits per sample, grey,
// three-component (interleaved or planar) or indexed, and classed black,
// white or other.
#pragma once

#include <cstdint>

struct IMG_JobContext;

// Pixel classes (single bits, so that sets of classes are bit masks).
enum : uint32_t {
    IMG_ROP_PIXEL_BLACK = 1,
    IMG_ROP_PIXEL_WHITE = 2,
    IMG_ROP_PIXEL_OTHER = 4,
};

// A view of a picture. Rows hold their samples packed most significant bit
// first, padded to whole bytes; a row's sample pitch is the width rounded up
// to a whole byte of samples, and for three components a row holds three
// such pitches (interleaved pixels, or planar component rows one after
// another).
struct IMG_RopPixelMap {
    IMG_JobContext* context; // job memory for masks; a map without one is refused
    uint32_t colorType;      // 0 three components, 1 grey, 2 index to three-byte
                             // entries, 3 index to one-byte entries
    uint32_t order;          // three components: 1 interleaved, 0 planar; 1 otherwise
    uint8_t bitsPerSample;   // 1, 2, 4 or 8
    uint32_t width;
    uint32_t height;
    const uint8_t* data;
    uint8_t paletteBits;      // 8 for colour types 2 and 3, else 0
    uint16_t paletteEntries;  // entries that may be read
    uint16_t paletteByteSize; // bytes of the palette
    const uint8_t* palette;
    // Bytes from one row to the next (an image's bytes per row, which may
    // hold padding); 0 for the packed distance described above.
    uint32_t rowBytes;
};

// The result of a conversion: a set bit marks a white pixel unless the
// inverted flag is set (then a clear bit does).
struct IMG_RopMask {
    void* buffer;
    uint32_t size;
    uint8_t inverted;
};

// Classes met in the second map where the first is white (first) and where
// it is black (second). A set is mixed when it holds other, or black and
// white.
struct IMG_RopPixelClassSets {
    uint32_t first;
    uint32_t second;
};

// *flag: every pixel black or white. A 1-bit indexed map is judged by its
// palette alone. -1 for a map without context or without a reader.
int IMG_RopData_IsBlackWhite(const IMG_RopPixelMap* map, uint8_t* flag);
// A job-memory mask of ((width + 7) / 8) bytes a row. A 1-bit indexed map
// gives a copy of its bits (inverted when entry 0 is white); any other map a
// mask with a set bit for every white pixel.
int IMG_RopData_ToMask(const IMG_RopPixelMap* map, IMG_RopMask* mask);
// Compares b against a pixel by pixel (or by palette and bits for two
// 1-bit maps of colour type 2); *flag is set when the relation is not
// mixed. Maps of different sizes: flag clear, answer 0.
int IMG_RopData_Compare(const IMG_RopPixelMap* a, const IMG_RopPixelMap* b, uint8_t* flag,
                        IMG_RopPixelClassSets* sets);

// 8-bit maps are classed 64 pixels a step where the host has AVX-512 (BW and
// VBMI), 32 where it has AVX2, else 16; every width gives the same answers,
// masks and sets. The widest step may be capped (64, 32 or 16; 64 at
// start); the step in use is the widest the cap and the host allow.
void IMG_RopData_SetWidestStep(uint32_t pixels);
uint32_t IMG_RopData_StepInUse();
