// Image resampling: a source raster brought into the raster the page manager
// stores, turned into device orientation (the eight right-angle orientation
// codes), reduced to the stored size, converted to the stored pixel form and
// written row by row into memory or, through a row buffer, into a temporary
// file. Used by the image shapes and by the hatch, mask and raster brushes.
//
// Modes: 0 point sampling, 1 any-dark reduction of one-bit sources, 2 box
// averaging. Stored pixel (j, i) samples the source pixel
//   (bx + trunc(i*rx) + trunc(j*cx), by + trunc(i*ry) + trunc(j*cy)),
// (bx, by) the source corner the orientation puts first; the steps are the
// inverse of the placement matrix's linear part. Samples are taken at their
// true pixel positions (padded rows keep their padding out of the picture)
// and are clamped into the source, so a placement that rounds past an edge
// repeats the edge instead of reading outside the data. Palette indices at
// or beyond the palette's entries read entry 0.
#pragma once

#include <cstdint>
#include <cstdio>

#include "IMG_JobContext.h"
#include "IMG_Matrix.h"
#include "IMG_Types.h"

struct SYS_JobMemory;

// A palette of three-byte (kind 0) or one-byte (kind 1) entries.
struct IMG_ResamplePalette {
    uint32_t kind;
    uint32_t entryCount;
    uint32_t byteSize;
    const uint8_t* entries;
};

enum : int32_t {
    IMG_IMAGE_RGB = 0,     // three components
    IMG_IMAGE_GRAY = 1,    // one component
    IMG_IMAGE_RGB_PALETTE = 2, // indices into three-byte palette entries
    IMG_IMAGE_GRAY_PALETTE = 3 // indices into one-byte entries
};

struct IMG_ResampleRequest {
    SYS_JobMemory* memory;
    const IMG_Matrix* placement; // linear part: one source pixel in stored pixels
    int32_t colorType;
    uint8_t bitsPerSample; // 1, 4 or 8
    uint16_t sourceWidth;
    uint16_t sourceBytesPerRow;
    uint16_t sourceHeight;
    uint32_t interleaved; // three-component sources: 1 pixel-interleaved, 0 planar rows
    uint32_t polarity;    // one-bit sources
    const uint8_t* source;
    FILE* sourceFile;   // IMG_Image_ResampleFromFile only
    uint32_t channel;   // 0: three-component output pixels; otherwise one channel
    uint8_t outputBits; // 1 or 8
    int32_t orientation;
    uint16_t storedWidth;
    uint16_t storedBytesPerRow;
    uint16_t storedHeight;
    uint32_t fourBytePixels; // three-component output advances by four bytes
    uint8_t* destination;    // first stored row, or null
    FILE* destinationFile;   // or null
    uint8_t* rowBuffer;      // one stored row; needed with a destination file
    uint8_t paletteHeader;   // one-bit sources in mode 2: 1 expands through the palette
    uint32_t mode;           // 0, 1, 2
    uint16_t boxCap;         // largest box side in modes 1 and 2; 0 no cap
    const IMG_ResamplePalette* palette;
};

struct IMG_ResampleSteps {
    const uint8_t* start; // the byte of stored pixel (0, 0)
    int32_t startBit;     // 7 = leftmost for one-bit sources; 1 = high nibble for four-bit
    float cx, cy, rx, ry;
    int16_t signCx, signCy, signRx, signRy;
    uint16_t lastColumnWidth;
    uint16_t lastRowHeight;
    uint32_t transposed;
    uint16_t boxWidth;
    uint16_t boxHeight;
};

// 0 or -1 (an orientation code outside the eight, or source rows too short
// for their width). The row slack of reversed one- and four-bit sources is
// computed in full width.
int IMG_Resample_Prepare(IMG_ResampleSteps* steps, const IMG_ResampleRequest* request);
int IMG_Image_Resample(const IMG_ResampleRequest* request);
// Three-component data read from the request's source file (point sampling),
// written to the file destination through the row buffer or to memory.
int IMG_Image_ResampleFromFile(const IMG_ResampleRequest* request);

// r(v) = trunc(v + 0.5) for v >= 0, trunc(v - 0.5) below: width r(x1) -
// r(x0), height r(y1) - r(y0). Always 0.
int IMG_Raster_PixelExtent(const IMG_Point* corner0, const IMG_Point* corner1, uint16_t* width,
                           uint16_t* height);
