/*
 * Computes which pixels each primitive covers, as lists of row spans with inclusive ends, and
 * paints such lists onto a page in memory. The rounding helpers turn edges into columns, the
 * primitive functions build a SpanList from them, ClipMask::Clip can cut that list to a clip, and
 * Page applies it as a colour, an image or a pattern. Spans may be empty (x1 below x0) or reach
 * off the page, since ClipMask and Page limit them themselves. Paints build on the pixels already
 * there, so their order matters.
 */
#include "ReferenceRaster.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "PM_ClipManager.h"
#include "RopModel.h"
#include "vast/saturate.h"

namespace refraster {

// Narrowing before the floor matters just below a whole number: 6.9999999999 becomes 7.0f and
// gives 7, where flooring the double would give 6.
int32_t Floor(double v) {
    return vast::saturate_cast<int32_t>(std::floor(static_cast<float>(v)));
}

// The half is added in double precision. In single precision 0.49999997f + 0.5f would round up to
// 1 and move the edge a whole column; here it stays below 1 and gives 0.
int32_t Centre(double v) {
    return vast::saturate_cast<int32_t>(std::floor(double(static_cast<float>(v)) + 0.5));
}

int32_t Fixed(float v) {
    return vast::saturate_cast<int32_t>(double(v) * 65536.0);
}

// Works on the raw bits, so 0x00028000 (2.5) gives 2, but a negative position comes out as a large
// column: -65536 gives 65535, not -1.
int32_t IntegerPart(int32_t v) {
    return int32_t((uint32_t(v) >> 16) & 0xFFFF);
}

// Differs from Centre below zero, because it truncates instead of flooring: -49152 (-0.75) gives
// 0, where Centre(-0.75) gives -1. For 163840 (2.5) both give 3.
int32_t Rounded(int32_t v) {
    return vast::saturate_cast<int32_t>(double(float(double(v) / 65536.0)) + 0.5);
}

// Gives no spans when y1 is below y0. Columns are passed on unchecked, so b below a yields empty
// spans that the painting loops skip.
SpanList Rows(int32_t y0, int32_t y1, int32_t a, int32_t b) {
    SpanList out;
    for (int32_t y = y0; y <= y1; ++y) {
        out.push_back({y, a, b});
    }
    return out;
}

// The right edge is exclusive, hence the - 1: a box from 2.6 to 5.4 covers 3..4. One from 2.1 to
// 2.4 rounds to 2 on both sides, leaving b = 1 below a = 2, and covers nothing.
SpanList Box(const PM_Box& box) {
    const int32_t a = Centre(box.x0);
    const int32_t b = Centre(box.x1) - 1;
    return b < a ? SpanList{} : Rows(box.y0, box.y1, a, b);
}

// Both edge columns count, so even a box of zero width covers one column.
SpanList BoxInclusive(const PM_Box& box) {
    return Rows(box.y0, box.y1, Floor(box.x0), Floor(box.x1));
}

SpanList IntBox(const PM_PixelBox& box) {
    return Rows(box.y0, box.y1, box.x0, box.x1);
}

SpanList IntSpan(const PM_Span& span) {
    return {{span.y, span.x0, span.x1}};
}

SpanList IntColumn(const PM_PixelColumn& column) {
    return Rows(column.y0, column.y1, column.x, column.x);
}

// Chooses between two ways of stepping the edges that can differ by a column. With x = 0 and dx =
// 0.1, the 16.16 step is 6553, so row 10 stands at 65530 and has integer part 0, while the sum of
// doubles narrows to 1.0f and gives 1. The limit of 4 rows and the rop test therefore have to
// match the generator's own choice.
SpanList Trapezoid(const PM_Trapezoid& t, bool inclusive, bool rop) {
    SpanList out;
    if (t.y1 < t.y0) {
        return out;
    }
    const int32_t n = t.y1 - t.y0 + 1;
    if (n > 4 && !rop) {
        // One object: single-precision edges in 16.16, stepped per row.
        int32_t left = Fixed(float(t.x0));
        int32_t right = Fixed(float(t.x1));
        const int32_t ls = Fixed(float(t.dx0));
        const int32_t rs = Fixed(float(t.dx1));
        for (int32_t k = 0; k < n; ++k) {
            if (inclusive) {
                out.push_back({t.y0 + k, IntegerPart(left), IntegerPart(right)});
            } else {
                out.push_back({t.y0 + k, Rounded(left), Rounded(right) - 1});
            }
            // Adding as unsigned wraps on overflow, which signed addition would leave undefined.
            left = int32_t(uint32_t(left) + uint32_t(ls));
            right = int32_t(uint32_t(right) + uint32_t(rs));
        }
        return out;
    }
    double x0 = t.x0;
    double x1 = t.x1;
    for (int32_t y = t.y0; y <= t.y1; ++y) {
        if (inclusive) {
            out.push_back({y, Floor(x0), Floor(x1)});
        } else {
            out.push_back({y, Centre(x0), Centre(x1) - 1});
        }
        x0 += t.dx0;
        x1 += t.dx1;
    }
    return out;
}

namespace {

// The span from the floor of the smaller value to that of the larger.
RowSpan Between(int32_t y, double a, double b) {
    // Equal values give one column, so a vertical segment still marks a pixel in each row.
    return a < b ? RowSpan{y, Floor(a), Floor(b)} : RowSpan{y, Floor(b), Floor(a)};
}

} // namespace

namespace {

SpanList SegmentSpans(const PM_Segment& s, bool rop, bool objects);

} // namespace

SpanList Segment(const PM_Segment& s, bool rop) {
    return SegmentSpans(s, rop, true);
}

SpanList SegmentRows(const PM_Segment& s) {
    return SegmentSpans(s, false, false);
}

namespace {

// Splits the segment at row boundaries and covers, in each row, the columns between its entry and
// exit x. It needs y0 <= y1. For (0.5, 0.5) to (6.5, 6.5) the slope is 1, first = 1, last = 6, g =
// 1 and h = 6: row 0 covers 0..1, the five middle rows start with 1..2 in row 1, and row 6 covers
// 6..6.
SpanList SegmentSpans(const PM_Segment& s, bool rop, bool objects) {
    SpanList out;
    const int32_t r0 = int32_t(s.y0);
    const int32_t r1 = int32_t(s.y1);
    if (r0 == r1) {
        out.push_back(Between(r0, s.x0, s.x1));
        return out;
    }
    // At most one row high but across a boundary, so there are just two rows, meeting at xm. From
    // (10, 2.5) to (14, 3.25), xm is about 12.67, so row 2 covers 10..12 and row 3 covers 12..14.
    // The height can't be zero here, as the rows differ.
    if (s.y1 - s.y0 <= 1) {
        const double xm = (std::floor(s.y1) - s.y0) * (s.x1 - s.x0) / (s.y1 - s.y0) + s.x0;
        out.push_back(Between(r0, s.x0, xm));
        out.push_back(Between(r1, s.x1, xm));
        return out;
    }
    const double slope = (s.x1 - s.x0) / (s.y1 - s.y0);
    const double first = std::floor(s.y0 + 1);
    const double last = std::floor(s.y1);
    const double g = (first - s.y0) * slope + s.x0;
    // Measured back from the lower end rather than summed down from g, so no stepping error
    // reaches the last row. If y1 lies exactly on a boundary, h equals x1 and that row gets a
    // single column.
    const double h = (last - s.y1) * slope + s.x1;
    out.push_back(Between(r0, s.x0, g));
    const int32_t count = int32_t(last) - int32_t(first);
    // SegmentRows passes objects as false and so takes the summed rows whatever the count. A count
    // of 0 is possible, for example from y 0.5 to 1.9, and leaves only the first and last rows.
    if (objects && (count >= 4 || (rop && count > 0))) {
        // One edge-line object: each row from the integer part of x at its
        // top to that at its bottom.
        int32_t x = Fixed(float(g));
        const int32_t step = Fixed(float(slope));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t a = IntegerPart(x);
            x = int32_t(uint32_t(x) + uint32_t(step));
            const int32_t b = IntegerPart(x);
            out.push_back({int32_t(first) + i, a < b ? a : b, a < b ? b : a});
        }
    } else {
        double t = g;
        for (int32_t i = 0; i < count; ++i) {
            out.push_back(Between(int32_t(first) + i, t, t + slope));
            t += slope;
        }
    }
    // The last row once (the row above it already has its span).
    out.push_back(Between(r1, s.x1, h));
    return out;
}

} // namespace

namespace {

// The highest bit of a byte is the leftmost column: column 10 is bit 5 of byte 1. Polarity 1
// paints the set bits, any other value the clear ones.
bool Painted(const uint8_t* row, int32_t column, uint8_t polarity) {
    const bool bit = (row[column >> 3] >> (7 - (column & 7))) & 1;
    return bit == (polarity == 1);
}

// The runs of painted destination columns of one row.
template <typename Source>
void RowRuns(SpanList& out, int32_t y, int32_t x, int32_t width, Source painted) {
    int32_t start = -1;
    // The loop goes one step past the last column to close a run that reaches the edge; the width
    // test comes first, so painted is never asked about that column. Painted columns 1, 2 and 4 of
    // a width of 5 give the runs 1..2 and 4..4.
    for (int32_t j = 0; j <= width; ++j) {
        const bool p = j < width && painted(j);
        if (p && start < 0) {
            start = j;
        } else if (!p && start >= 0) {
            out.push_back({y, x + start, x + j - 1});
            start = -1;
        }
    }
}

} // namespace

SpanList Bitmap(const PM_Bitmap& b) {
    SpanList out;
    const int32_t rowBytes = (b.width + 7) / 8;
    for (int32_t k = 0; k < b.height; ++k) {
        const uint8_t* row = b.bits + size_t(k) * rowBytes;
        RowRuns(out, b.y + k, b.x, b.width, [&](int32_t j) { return Painted(row, j, b.polarity); });
    }
    return out;
}

// Maps each destination row and column back to a source bit by 16.16 steps, then collects runs as
// Bitmap does. Enlarging 2 columns to 3 gives hstep = 43690: the accumulator goes 21845, 65535,
// then 109225, which carries, so the source columns are 0, 0, 1. One carry moves one column, so
// the destination must be at least as wide as the source.
SpanList BitmapPart(const PM_BitmapPart& b) {
    SpanList out;
    const int32_t rowBytes = (b.sourceWidth + 7) / 8;
    const uint32_t hstep = uint32_t(double(b.sourceWidth) / b.destinationWidth * 65536.0);
    const uint32_t vstep = uint32_t(double(b.sourceHeight) / b.destinationHeight * 65536.0);
    for (int32_t k = 0; k < b.destinationHeight; ++k) {
        int32_t r = int32_t(float((k + 0.5) * vstep / 65536.0));
        // Keeps rounding from selecting a row beyond the end of the source bits.
        if (r > b.sourceHeight - 1) {
            r = b.sourceHeight - 1;
        }
        // Source column of each destination column: the accumulator starts at
        // half a step and moves to the next source bit on a carry into bit 16.
        std::vector<int32_t> source(size_t(b.destinationWidth));
        uint32_t acc = hstep >> 1;
        int32_t c = 0;
        for (int32_t j = 0; j < b.destinationWidth; ++j) {
            source[size_t(j)] = c;
            acc += hstep;
            if (acc & 0x10000) {
                acc -= 0x10000;
                ++c;
            }
        }
        const uint8_t* row = b.bits + size_t(r) * rowBytes;
        RowRuns(out, b.y + k, b.x, b.destinationWidth,
                [&](int32_t j) { return Painted(row, source[size_t(j)], b.polarity); });
    }
    return out;
}

SpanList RunList(const PM_RunList& r) {
    SpanList out;
    const int16_t* run = r.runs;
    for (int32_t j = 0; j < r.rowCount; ++j) {
        // The run pointer carries on from row to row, so the pairs must be stored in row order; a
        // row with count 0 takes none.
        for (int32_t k = 0; k < r.runsPerRow[j]; ++k, run += 2) {
            out.push_back({r.y + j, r.x + run[0], r.x + run[1]});
        }
    }
    return out;
}

// Reverses the byte order and drops the lowest byte: 0x11223344 becomes 0x00332211.
uint32_t PixelOf(uint32_t c) {
    return ((c >> 24) & 0xFF) | (((c >> 16) & 0xFF) << 8) | (((c >> 8) & 0xFF) << 16);
}

// --- Clips ----------------------------------------------------------------------------

ClipMask::ClipMask(int32_t width, int32_t height, bool full)
    : width_(width), height_(height), on_(size_t(width) * height, full ? 1 : 0) {}

// Off the page the answer is false, which lets Clip ask about any row without a check of its own.
bool ClipMask::Get(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width_ && y < height_ && on_[size_t(y) * width_ + x] != 0;
}

void ClipMask::Set(int32_t x, int32_t y, bool on) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
        on_[size_t(y) * width_ + x] = on ? 1 : 0;
    }
}

// Columns are limited before the loop, so a very long span costs no more than one page width; Set
// drops rows off the page.
void ClipMask::Add(const SpanList& spans) {
    for (const RowSpan& s : spans) {
        for (int32_t x = std::max(s.x0, 0); x <= std::min(s.x1, width_ - 1); ++x) {
            Set(x, s.y);
        }
    }
}

// Pairs the pixels by index, so both masks must have the same size.
ClipMask ClipMask::Combined(const ClipMask& figure, uint32_t code) const {
    ClipMask out(width_, height_);
    for (size_t i = 0; i < on_.size(); ++i) {
        const bool a = on_[i] != 0;
        const bool b = figure.on_[i] != 0;
        bool v;
        switch (code) {
        case PM_CLIP_REPLACE:
            v = b;
            break;
        case PM_CLIP_UNION:
            v = a || b;
            break;
        case PM_CLIP_DIFFERENCE:
            v = a && !b;
            break;
        case PM_CLIP_XOR:
            v = a != b;
            break;
        default:
            v = a && b;
            break; // intersect, and any code above 4
        }
        out.on_[i] = v ? 1 : 0;
    }
    return out;
}

// The sums are 64-bit and are tested before the cast, so a huge shift drops pixels instead of
// wrapping them back onto the page. Pixels that leave are lost: the opposite shift does not bring
// them back.
ClipMask ClipMask::Shifted(int64_t dx, int64_t dy) const {
    ClipMask out(width_, height_);
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if (Get(x, y) && x + dx >= 0 && x + dx < width_ && y + dy >= 0 && y + dy < height_) {
                out.Set(int32_t(x + dx), int32_t(y + dy));
            }
        }
    }
    return out;
}

SpanList ClipMask::Clip(const SpanList& spans) const {
    SpanList out;
    for (const RowSpan& s : spans) {
        int32_t start = -1;
        // Runs one column past the end to close an open piece. A span 0..9 over a mask set at 2..4
        // and 7..9 comes back as these two pieces.
        for (int32_t x = std::max(s.x0, 0); x <= std::min(s.x1, width_ - 1) + 1; ++x) {
            const bool on = x <= std::min(s.x1, width_ - 1) && Get(x, s.y);
            if (on && start < 0) {
                start = x;
            } else if (!on && start >= 0) {
                out.push_back({s.y, start, x - 1});
                start = -1;
            }
        }
    }
    return out;
}

// --- Images and patterns -----------------------------------------------------------

uint32_t ImagePixel(const Image& image, int32_t x, int32_t y) {
    const int32_t fy =
        vast::saturate_cast<int32_t>(double(image.sourceHeight) / double(image.height) * 65536.0);
    int32_t row = vast::saturate_cast<int32_t>(
        static_cast<float>((double(y - image.y) + 0.5) * double(fy) / 65536.0));
    row = std::min(row, image.sourceHeight - 1);
    const double factor = double(image.sourceWidth) / double(image.width);
    int64_t column;
    if (factor == 1.0) {
        column = x - image.x;
    } else {
        const int64_t step = vast::saturate_cast<uint32_t>(factor * 65536.0);
        column = (step / 2 + int64_t(x - image.x) * step) >> 16;
    }
    return image.pixels[size_t(row) * size_t(image.sourceWidth) + size_t(column)];
}

SpanList ImageArea(const Image& image) {
    return Rows(image.y, image.y + image.height - 1, image.x, image.x + image.width - 1);
}

// The spans should already be cut to the image's area, because each page pixel in them is looked
// up in the source.
void Page::PaintImage(const SpanList& spans, const Image& image, int32_t kind) {
    for (const RowSpan& s : spans) {
        for (int32_t x = std::max(s.x0, 0); x <= std::min(s.x1, width_ - 1); ++x) {
            if (s.y >= 0 && s.y < height_) {
                pixels_[size_t(s.y) * width_ + x] = Pixel{ImagePixel(image, x, s.y), kind};
            }
        }
    }
}

void Page::PaintPattern(const SpanList& spans, const Pattern& p, int32_t kind) {
    for (const RowSpan& s : spans) {
        if (s.y < 0 || s.y >= height_) {
            continue;
        }
        // The remainder in C++ takes the sign of the dividend, so one row above the origin gives
        // -1. Adding the height and reducing again turns that into the last row, 7 for a height of
        // 8, instead of a negative index.
        const int32_t row = ((s.y - p.originY) % p.height + p.height) % p.height;
        for (int32_t x = std::max(s.x0, 0); x <= std::min(s.x1, width_ - 1); ++x) {
            const int32_t column = ((x - p.originX) % p.width + p.width) % p.width;
            const uint32_t t = p.tile[size_t(row) * size_t(p.width) + size_t(column)];
            Pixel& out = pixels_[size_t(s.y) * width_ + x];
            out.tag = kind;
            if (p.mode == 2) {
                out.value = t;
            } else if (t != 0) {
                out.value = p.foreground;
            } else if (p.mode == 1) {
                out.value = p.background;
            }
        }
    }
}

// Starts white with tag 3, so the first raster operation combines with white.
Page::Page(int32_t width, int32_t height, bool tagByChange)
    : width_(width), height_(height), tagByChange_(tagByChange),
      pixels_(size_t(width) * height, Pixel{0x00FFFFFF, 3}) {}

void Page::Paint(const SpanList& spans, uint32_t packedColour, int32_t kind, int32_t code) {
    const uint32_t pen = PixelOf(packedColour);
    for (const RowSpan& s : spans) {
        if (s.y < 0 || s.y >= height_) {
            continue;
        }
        const int32_t a = s.x0 < 0 ? 0 : s.x0;
        const int32_t b = s.x1 >= width_ ? width_ - 1 : s.x1;
        for (int32_t x = a; x <= b; ++x) {
            Pixel& p = pixels_[size_t(s.y) * width_ + x];
            if (code == 12) {
                p = Pixel{pen, kind};
                continue;
            }
            // A raster operation: the result keeps the colour bytes; the tag
            // follows what changed (XOR toggles it, AND tags pixels equal to
            // the pen as graphics).
            const uint32_t result = rop_model::Rop2(uint32_t(code), pen, p.value) & 0x00FFFFFF;
            const bool changed = result != p.value;
            if (tagByChange_) {
                if (changed) {
                    p.tag = kind;
                }
            } else if (code == 6) {
                if (changed) {
                    // Kind 1 over tag 3 gives 2, and the same paint again restores both colour and
                    // tag 3. Kind 0 leaves the tag alone.
                    p.tag ^= kind;
                }
            } else if (code == 8) {
                // Tests for equality rather than change, so a pixel that already had the pen's
                // colour is tagged 0 too.
                if (result == pen) {
                    p.tag = 0;
                }
            } else if (changed) {
                p.tag = kind;
            }
            p.value = result;
        }
    }
}

// Has no range check, unlike ClipMask::Get, so the position must lie on the page.
Pixel Page::At(int32_t x, int32_t y) const {
    return pixels_[size_t(y) * width_ + x];
}

bool Page::WritePng(const std::string& path) const {
    std::vector<uint32_t> values;
    values.reserve(pixels_.size());
    for (const Pixel& p : pixels_) {
        values.push_back(p.value);
    }
    // The qualified name is needed, as inside the class a plain WritePng finds this member.
    return refraster::WritePng(path, width_, height_, values);
}

bool WritePng(const std::string& path, int32_t width, int32_t height,
              const std::vector<uint32_t>& values) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero. If png is
    // null so is info, and the first test keeps png_jmpbuf from being used on it.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = values[size_t(y) * width + x];
            // Paint values hold blue, green, red in bytes 0, 1, 2.
            row[size_t(x) * 3 + 0] = uint8_t(v >> 16);
            row[size_t(x) * 3 + 1] = uint8_t(v >> 8);
            row[size_t(x) * 3 + 2] = uint8_t(v);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing writes out what is still buffered, so a full disk may only show up here and has to
    // count as a failure.
    return std::fclose(f) == 0;
}

} // namespace refraster
