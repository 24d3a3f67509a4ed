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
// The same segment row by row (the clip manager's rows: middle rows summed,
// never one edge-line object).
SpanList SegmentRows(const PM_Segment& s);
SpanList Bitmap(const PM_Bitmap& b);
SpanList BitmapPart(const PM_BitmapPart& b);
SpanList RunList(const PM_RunList& r);

// --- Clips ------------------------------------------------------------------------

// The pixels a page clip lets through: the whole page, the result of a clip
// combine code (PM_CLIP_*; above 4 intersects) of a clip and a figure, moved
// by whole pixels.
class ClipMask {
  public:
    ClipMask(int32_t width, int32_t height, bool full = false);
    bool Get(int32_t x, int32_t y) const;
    void Set(int32_t x, int32_t y, bool on = true);
    // Adds the spans to the set (pixels off the page are dropped).
    void Add(const SpanList& spans);
    ClipMask Combined(const ClipMask& figure, uint32_t code) const;
    ClipMask Shifted(int64_t dx, int64_t dy) const;
    // The parts of the spans the clip lets through.
    SpanList Clip(const SpanList& spans) const;
    bool operator==(const ClipMask& o) const { return on_ == o.on_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

  private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> on_;
};

// --- Images and patterns -----------------------------------------------------------

// An image as the page paints it: its device area, its source size and the
// value of every source pixel (colour bytes 0..2 as the list holds them).
struct Image {
    int32_t x;
    int32_t y;
    int32_t width; // device size
    int32_t height;
    int32_t sourceWidth;
    int32_t sourceHeight;
    std::vector<uint32_t> pixels; // sourceWidth x sourceHeight
};
// The value of device pixel (x, y): source row trunc(single((y - top + 0.5) x
// fy / 65536)) with fy = trunc(source height / height x 65536); source column
// (step / 2 + (x - left) x step) / 65536 with step = trunc(source width /
// width x 65536) (the column itself when the factor is 1).
uint32_t ImagePixel(const Image& image, int32_t x, int32_t y);
// The device rows and columns of the image, one span a row.
SpanList ImageArea(const Image& image);

// A pattern tile as the page paints it: mode 0 a mask whose clear pixels stay
// unpainted, 1 a mask of foreground and background, 2 a colour tile; phased
// by its origin (true modulo the size).
struct Pattern {
    int32_t originX;
    int32_t originY;
    int32_t width;
    int32_t height;
    int32_t mode;
    uint32_t foreground; // pixel values
    uint32_t background;
    std::vector<uint32_t> tile; // masks: 0 or 1; colour tiles: pixel values
};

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
    // Copy paints of an image or a pattern over the spans. Every pixel of a
    // span takes the kind as its tag, also where a mask leaves it unpainted.
    void PaintImage(const SpanList& spans, const Image& image, int32_t kind);
    void PaintPattern(const SpanList& spans, const Pattern& pattern, int32_t kind);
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
