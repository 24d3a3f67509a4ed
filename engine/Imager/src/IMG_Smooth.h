// Raster smoothing: the second road of an enlarged 8-bit grey or RGB image to
// the page manager. Instead of resampling it to image resolution, the image
// is turned into device orientation, analysed for the 8 x 8 block grid that
// block-transform compression leaves, optionally smoothed block-wise, and
// enlarged to exactly twice its size by an edge-directed interpolation; the
// renderer later stretches that 2x raster to the device rectangle.
//
//   IMG_Image_Orient       fills the working view and takes the work buffers
//   IMG_Image_Smooth       analysis, block pass, 2x enlargement, final write
//   IMG_Image_Analyse      block-grid strength and classification
//   IMG_Image_BlockSmooth  luma smoothing in overlapping 2 x 2 cells
//   IMG_Image_EdgeInterpolate  the edge-directed 2x enlargement
//   IMG_Image_Interpolate2x / IMG_Image_Scale2x  bilinear and replicating
//   IMG_Angle_Atan2        16-bit gradient angles (1/65536 of a turn)
//
// Sizes, steps and row lengths of the working view are held in full width:
// a 10,923-pixel RGB source already has a 2x row of more than 65,535 bytes.
// Work-buffer sizes are computed in 64 bits; a size that does not fit fails
// the allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct SYS_JobMemory;

// The working view: the source seen in device order, its 2x output, and the
// work buffers (all from job memory).
struct IMG_SmoothView {
    uint32_t bytesPerPixel; // 3 for three components, else 1
    uint32_t width;         // working width and height: the source size,
    uint32_t height;        // swapped for quarter turns
    uint32_t sourceWidth;
    ptrdiff_t xStep; // bytes between horizontally adjacent working pixels in the source
    ptrdiff_t yStep; // bytes between vertically adjacent working pixels in the source
    size_t bytesPerRow;       // bytes per pixel x working width
    size_t storedBytesPerRow; // row length of the 2x output
    const uint8_t* start;     // source byte of working pixel (0, 0)
    const uint8_t* source;    // rows the scalers read (bytesPerRow apart)
    uint8_t* output;          // memory destination or the internal 2x image
    uint8_t reorder;          // 0 only for orientation 0
    uint8_t sizeClass;        // 0, 1 or 2 (set by the analysis and the block pass)
    uint8_t analysisFlag;
    float strength;

    // Block pass: four luma rows and two accumulator rows of the working width.
    int32_t* lumaRows[4];
    int32_t* blockSums[2];
    // Interpolation: two output rows, four accumulator rows of the output
    // width, two rows of contribution counts, the sharpened copy.
    uint8_t* outputRows[2];
    size_t outputRowBytes; // size of each output row buffer
    int32_t* accumulators[4];
    uint8_t* counts[2];
    uint8_t* sharpened;
    uint8_t* image2x;     // internal 2x image when no memory destination is given
    uint8_t* workingCopy; // the source in device order, width x height x B
};

struct IMG_SmoothRequest {
    SYS_JobMemory* memory;
    int32_t colorType; // 0 three components, otherwise one
    uint16_t sourceWidth;
    uint16_t sourceBytesPerRow;
    uint16_t sourceHeight;
    const uint8_t* source; // read only: the caller's image data is never written
    FILE* sourceFile;      // not read here
    int32_t orientation;
    // Twice the source size, swapped for quarter turns. The stored row length
    // (bytes per pixel x stored width) is the view's, held in full width.
    uint16_t storedWidth;
    uint16_t storedHeight;
    uint8_t* destination;  // memory destination, or null
    FILE* destinationFile; // file destination, or null
    uint8_t* rowBuffer;
    IMG_SmoothView view;
};

// Fills the working view and takes the work buffers. -1 for an orientation
// code outside the eight, rows too short for their width, or a buffer that
// cannot be had (everything taken so far is given back).
int IMG_Image_Orient(IMG_SmoothRequest* request);
// Runs the smoothing into the destination; always gives the buffers back.
int IMG_Image_Smooth(IMG_SmoothRequest* request);
// The third analysis parameter for a source of width x height pixels.
float IMG_Smooth_AnalysisLimit(uint32_t width, uint32_t height);
// Gives the work buffers back (safe to call twice).
void IMG_Smooth_FreeBuffers(IMG_SmoothRequest* request);
// Bytes the work buffers of a working size take (64-bit; UINT64_MAX when
// they cannot be expressed).
uint64_t IMG_Smooth_BufferBytes(uint32_t width, uint32_t height, uint32_t bytesPerPixel,
                                bool internal2x);

// --- Analysis ----------------------------------------------------------------

// Result 0 evident block grid, 1 weak, 2 absent or undecided. rowBytes is the
// distance between source rows; rowLength the row length in pixels (L).
int IMG_Image_Analyse(const uint8_t* data, uint32_t width, uint32_t rowLength, size_t rowBytes,
                      uint32_t height, float p1, float p2, float p3, uint8_t* sizeClass,
                      uint8_t* flag, float* strength, uint32_t bytesPerPixel);

// --- Block pass --------------------------------------------------------------

// Smooths the working copy in place (luma only); sets the size class. 0.
int IMG_Image_BlockSmooth(IMG_SmoothView* view);
// The block pass's colour form (luma, and the two differences from the second
// component halved into bytes) and its inverse.
void IMG_BlockSmooth_ToRowForm(uint8_t* pixel, int32_t* luma);
void IMG_BlockSmooth_FromRowForm(uint8_t* pixel, int32_t luma);

// --- Edge-directed interpolation --------------------------------------------

// Doubles the working raster into the output. -1 for bytes per pixel other
// than 1 or 3.
int IMG_Image_EdgeInterpolate(IMG_SmoothView* view, float sharpening, int32_t threshold,
                              int32_t analysisResult);
// Weight (of 50) of neighbourhood sample P(k / 4, k % 4) in output pixel
// O(o / 4, o % 4) for a kernel code (shape class | direction index).
int32_t IMG_EdgeKernel_Weight(uint32_t code, uint32_t output, uint32_t sample);

// --- Scalers and support -----------------------------------------------------

// Both read view->source (rows bytesPerRow apart, width x height) and write
// newWidth x newHeight pixels into view->output (rows storedBytesPerRow
// apart), then describe the new size. Exactly twice takes fixed 1/4-3/4
// weights (bilinear) or copies (replication); other ratios step through the
// source in 2.30 fixed point with the two grids centred on each other.
// 0; -1 for a bad view (bytes per pixel outside 1..4, no buffers, output
// rows longer than the row buffers).
int IMG_Image_Interpolate2x(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight);
int IMG_Image_Scale2x(IMG_SmoothView* view, uint32_t newWidth, uint32_t newHeight);

// blend(p, q, w) = p + ((w (q - p) + 128) >> 8) per byte.
void IMG_BlendRow(uint8_t* out, const uint8_t* p, const uint8_t* q, size_t n, uint32_t w);
void IMG_BlendRowScalar(uint8_t* out, const uint8_t* p, const uint8_t* q, size_t n, uint32_t w);
void IMG_BlendRowSse2(uint8_t* out, const uint8_t* p, const uint8_t* q, size_t n, uint32_t w);

// The processor flag: 1 when the processor has SSE2. Computed once.
int IMG_Cpu_TestSse2();
// Test switch: forces the scalar blend while set.
void IMG_Cpu_ForceScalar(bool on);

uint16_t IMG_Angle_AtanFirstQuadrant(uint32_t x, uint32_t y);
uint16_t IMG_Angle_Atan2(int32_t a, int32_t b);
// Entry k = floor(atan(k / 256) * 32768 / pi).
const uint16_t* IMG_Angle_Table();
