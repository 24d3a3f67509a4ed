// A reference rasteriser of the display-list generator's primitives, written
// from their rounding rules rather than from the generator: each primitive
// gives the rows and columns it covers, and a reference page applies paints
// (copy and the binary raster operations) with the tag rules of the
// renderer. Tests draw the same scene through PM_Generator_* and the renderer
// and compare the lines pixel for pixel and tag for tag.
//
// Where the generator writes one multi-line object instead of rows (a
// trapezoid of more than 4 rows in a copy paint; the middle rows of a segment
// when there are 4 or more or the paint has a raster operation) the reference
// follows the object's 16.16 stepping, as the display list defines it, so the
// comparison is exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PM_Types.h"

namespace refraster {

struct RowSpan {
    int32_t y;
    int32_t x0; // inclusive
    int32_t x1;
};
using SpanList = std::vector<RowSpan>;

// --- Rounding --------------------------------------------------------------------

// v narrowed to single precision, floored.
int32_t Floor(double v);
// Pixel centre: floor(float(v) + 0.5).
int32_t Centre(double v);
// The 16.16 value of a single-precision number, truncated.
int32_t Fixed(float v);
// Bits 16..31 of a 16.16 value as an unsigned number.
int32_t IntegerPart(int32_t v);
// v / 65536 in single precision, plus 0.5, truncated.
int32_t Rounded(int32_t v);

// --- Primitives --------------------------------------------------------------------
// `rop` says whether the paint uses a raster operation other than copy (it
// decides between one object and rows).

SpanList Rows(int32_t y0, int32_t y1, int32_t a, int32_t b);
SpanList Box(const PM_Box& box);          // pixel-centre columns
SpanList BoxInclusive(const PM_Box& box); // inclusive columns
SpanList IntBox(const PM_PixelBox& box);
SpanList IntSpan(const PM_Span& span);
SpanList IntColumn(const PM_PixelColumn& column);
SpanList Trapezoid(const PM_Trapezoid& t, bool inclusive, bool rop);
SpanList Segment(const PM_Segment& s, bool rop);
SpanList Bitmap(const PM_Bitmap& b);
SpanList BitmapPart(const PM_BitmapPart& b);
SpanList RunList(const PM_RunList& r);

// --- The page ----------------------------------------------------------------------

// A pixel as the renderer's {2, 4, 2, 1} lines carry it: colour bytes 0..2
// (the packed colour's bits 24..31, 16..23, 8..15) and the object tag, 3 where
// no object painted.
struct Pixel {
    uint32_t value;
    int32_t tag;
    bool operator==(const Pixel& o) const { return value == o.value && tag == o.tag; }
};

// The pixel value of a packed paint colour (components in bits 24..31,
// 16..23 and 8..15).
uint32_t PixelOf(uint32_t packedColour);

class Page {
  public:
    // With `tagByChange` (a page that had a display-list fallback) every
    // pixel a raster operation changes takes the paint's tag.
    explicit Page(int32_t width, int32_t height, bool tagByChange = false);
    // Applies one paint: kind 0..2 is the tag; code is the binary raster
    // operation 0..15 (12 copies, 6 XORs). Spans off the page are clipped.
    void Paint(const SpanList& spans, uint32_t packedColour, int32_t kind, int32_t code);
    Pixel At(int32_t x, int32_t y) const;
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // An RGB picture of the page (tags not shown).
    bool WritePng(const std::string& path) const;

  private:
    int32_t width_;
    int32_t height_;
    bool tagByChange_;
    std::vector<Pixel> pixels_;
};

// Writes rows of 0x00BBGGRR-style pixel values (byte 0 first) as an RGB PNG.
bool WritePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint32_t>& values);

} // namespace refraster
