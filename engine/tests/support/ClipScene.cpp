/*
 * Draws random clips, solid paints, images and patterns through the PM_ calls and puts the pixels
 * expected from each on a reference page. Each step takes its numbers from one seeded generator,
 * makes the call, works out the same figure as spans, cuts them by clip_ and paints them on ref_.
 * The clip methods keep clip_, rectangle_ and the corners rx0_ to ry1_ in step with the page
 * manager, and Primitive uses them to choose the reference rule. Fills belong between
 * PM_StartPaint and PM_EndPaint, or between PM_StartClip and PM_EndClip when they build a clip.
 * RopImagePaint alone leaves the reference page untouched and sets ropUsed instead.
 */
#include "ClipScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PM_DLRasterManager.h"

namespace scene {

using refraster::SpanList;

namespace {

// The reference side paints with PM_R2_COPY as well; the two have to stay the same operation.
constexpr uint32_t kCopy = PM_RopWord(PM_ROP_KIND_R2, PM_R2_COPY);

// The first byte becomes the lowest: bytes 0x11, 0x22, 0x33 give 0x332211.
uint32_t ValueOf(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
}

} // namespace

// clip_ starts as the whole page without a PM_InitClip call, so the page manager must not have a
// narrower clip at this point. The same seed repeats a scene only if the calls come in the same
// order, since the methods share one generator.
Drawer::Drawer(dltest::Harness& h, refraster::Page& ref, uint32_t seed)
    : h_(h), pm_(h.pageManager), ref_(ref), clip_(ref.Width(), ref.Height(), true), rng_(seed) {
    rx1_ = ref.Width() - 1;
    ry1_ = ref.Height() - 1;
}

// Both ends can be drawn, so Int(0, 2) gives 0, 1 or 2. It needs lo <= hi, which sets a least page
// size for callers: Int(0, h - 10) needs a height of 10 or more.
int32_t Drawer::Int(int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
}

// The upper end is left out, unlike in Int.
double Drawer::Real(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng_);
}

// The colour sits in the upper three bytes and the lowest byte stays 0; PatternPaint takes its
// bytes apart by the same layout.
uint32_t Drawer::Colour() {
    return uint32_t(rng_()) & 0xFFFFFF00u;
}

// A failed call marks the test as failed but does not stop the scene, and the after hook runs all
// the same. Fills checked directly with EXPECT_EQ in FigureClip do not reach the hook.
void Drawer::Call(const char* name, int result) {
    EXPECT_EQ(result, 0) << name;
    if (after) {
        after(name);
    }
}

// --- Clips -------------------------------------------------------------------------------

void Drawer::InitClip() {
    // The hook inside Call runs before the members below are reset, so it must not count on clip_
    // matching yet.
    Call("PM_InitClip", PM_InitClip(pm_));
    clip_ = refraster::ClipMask(ref_.Width(), ref_.Height(), true);
    rectangle_ = true;
    rx0_ = ry0_ = 0;
    rx1_ = ref_.Width() - 1;
    ry1_ = ref_.Height() - 1;
}

// Starts again from the whole page, so successive rectangles replace each other although the clip
// code is an intersection.
void Drawer::RectangleClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    InitClip();
    Call("PM_StartClip", PM_StartClip(pm_, PM_CLIP_INTERSECT));
    // Both rows are inclusive. For x0 = 3 and x1 = 7 the box runs from 3.0 to 8.0 and holds the
    // centres 3.5 to 7.5, that is pixels 3 to 7.
    const PM_Box box{y0, y1, double(x0), double(x1) + 1.0}; // pixel centres x0..x1
    Call("PM_FillBox", PM_FillBox(pm_, &box));
    Call("PM_EndClip", PM_EndClip(pm_));
    refraster::ClipMask figure(ref_.Width(), ref_.Height());
    figure.Add(refraster::Box(box));
    clip_ = clip_.Combined(figure, PM_CLIP_INTERSECT);
    // Inclusive corners cut to the page. A rectangle wholly to the right of it leaves rx0_ above
    // rx1_, so no figure can count as inside.
    rx0_ = std::max(x0, 0);
    ry0_ = std::max(y0, 0);
    rx1_ = std::min(x1, ref_.Width() - 1);
    ry1_ = std::min(y1, ref_.Height() - 1);
}

void Drawer::FigureClip() {
    const int32_t w = ref_.Width();
    const int32_t h = ref_.Height();
    // draw has to run between the start and end calls, because its fills are the figure. It
    // returns the same figure as spans, which are then combined into clip_ with the same code.
    auto figure = [&](uint32_t code, const std::function<SpanList()>& draw) {
        Call("PM_StartClip", PM_StartClip(pm_, code));
        refraster::ClipMask f(w, h);
        f.Add(draw());
        Call("PM_EndClip", PM_EndClip(pm_));
        clip_ = clip_.Combined(f, code);
    };
    // Replacing drops whatever clip was set before, so no InitClip is needed first. The two steps
    // after it build on this figure.
    figure(PM_CLIP_REPLACE, [&] {
        SpanList all;
        for (int k = 0; k < 4; ++k) {
            // A box may start at h - 10 and be 20 rows deeper, so figures running off the bottom
            // of the page are covered too.
            const int32_t y0 = Int(0, h - 10);
            const PM_Box box{y0, y0 + Int(3, 20), Real(0, w - 20), Real(w / 2, w)};
            EXPECT_EQ(PM_FillBoxInclusive(pm_, &box), 0);
            const SpanList s = refraster::BoxInclusive(box);
            all.insert(all.end(), s.begin(), s.end());
        }
        // A disc of inclusive spans, as the interface's clip figures come.
        const double cx = Real(w / 4, 3 * w / 4);
        const double cy = Real(h / 4, 3 * h / 4);
        const double r = Real(8, h / 3);
        // Cutting to whole rows can start one row outside the circle: with cy = 20.5 and r = 8.2
        // the first row is 12, where d = 67.24 - 72.25 is negative. Such a row is skipped, as its
        // square root would not be a number.
        for (int32_t y = int32_t(cy - r); y <= int32_t(cy + r); ++y) {
            const double d = r * r - (y - cy) * (y - cy);
            if (d < 0) {
                continue;
            }
            const PM_SpanParam span{y, cx - std::sqrt(d), cx + std::sqrt(d)};
            EXPECT_EQ(PM_FillSpanInclusive(pm_, &span), 0);
            // An inclusive span takes each pixel it touches: 3.7 to 9.2 covers 3 to 9, where the
            // centre rule of PM_FillSpan would give 4 to 8.
            all.push_back({y, refraster::Floor(span.x0), refraster::Floor(span.x1)});
        }
        return all;
    });
    // Where this box overlaps the replaced figure the clip opens a hole, and elsewhere it adds
    // area.
    figure(PM_CLIP_XOR, [&] {
        const int32_t y0 = Int(0, h / 2);
        const PM_Box box{y0, y0 + Int(5, h / 2), Real(0, w / 2), Real(w / 2, w)};
        EXPECT_EQ(PM_FillBox(pm_, &box), 0);
        return refraster::Box(box);
    });
    figure(PM_CLIP_DIFFERENCE, [&] {
        const int32_t x = Int(0, w - 1);
        // The end h is inclusive too, so the column touches row h, one below the page's last row;
        // the reference rows run from 0 to h to match.
        const PM_ColumnParam column{x, 0.0, double(h)};
        EXPECT_EQ(PM_FillColumnInclusive(pm_, &column), 0);
        return refraster::Rows(0, h, x, x);
    });
    // From here Primitive takes the route through clip_ for each figure. The corners keep the
    // values of the last rectangle, but are not read while this is false.
    rectangle_ = false;
}

// --- Solid paints ----------------------------------------------------------------------

SpanList Drawer::Primitive() {
    // Makes one fill call in the paint that is open and returns the spans expected from it,
    // already clipped. The caller paints them, so they must not be clipped again.
    const int32_t w = ref_.Width();
    const int32_t h = ref_.Height();
    // Corners are inclusive, so a figure that just touches the clip's edge still counts as inside.
    auto inside = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return x0 >= rx0_ && y0 >= ry0_ && x1 <= rx1_ && y1 <= ry1_;
    };
    auto disjoint = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return ry1_ < y0 || y1 < ry0_ || rx1_ < x0 || x1 < rx0_;
    };
    // Box, span, column, bitmap, bitmap part and run list come up once in ten each; trapezoids and
    // segments twice in ten each.
    switch (Int(0, 9)) {
    case 0: {
        const int32_t y0 = Int(-5, h);
        const double a = Real(-10, w + 5);
        const PM_Box box{y0, y0 + Int(0, 12), a, a + Real(0, w / 2)};
        Call("PM_FillBox", PM_FillBox(pm_, &box));
        return clip_.Clip(refraster::Box(box));
    }
    case 1: {
        const PM_SpanParam span{Int(-2, h + 2), Real(-10, w + 10), Real(-10, w + 10)};
        Call("PM_FillSpan", PM_FillSpan(pm_, &span));
        // The span covers the pixels whose centres lie between its ends. From 4.2 to 4.4 no centre
        // is met: a is 4, b is 3, and nothing is expected. Ends drawn in reverse order give the
        // same empty result.
        const int32_t a = refraster::Centre(span.x0);
        const int32_t b = refraster::Centre(span.x1) - 1;
        return b < a ? SpanList{} : clip_.Clip({{span.y, a, b}});
    }
    case 2: {
        const double y0 = Real(-5, h);
        const PM_ColumnParam column{Int(-2, w + 2), y0, y0 + Real(0, 30)};
        Call("PM_FillColumn", PM_FillColumn(pm_, &column));
        return clip_.Clip(refraster::Rows(refraster::Centre(column.y0),
                                          refraster::Centre(column.y1) - 1, column.x, column.x));
    }
    case 3: {
        const int32_t bw = Int(1, 30);
        const int32_t bh = Int(1, 12);
        // Rows are padded to whole bytes: a width of 9 takes 2 bytes a row. The division comes
        // before the multiplication by bh, so each row is rounded up, not the total.
        bits_.assign(size_t((bw + 7) / 8 * bh), 0);
        for (uint8_t& b : bits_) {
            b = uint8_t(rng_());
        }
        const PM_Bitmap b{Int(-5, w - 5), Int(-3, h - 3), bh, bw, uint8_t(Int(0, 1)), bits_.data()};
        Call("PM_FillBitmap", PM_FillBitmap(pm_, &b));
        return clip_.Clip(refraster::Bitmap(b));
    }
    case 4: {
        const int32_t sw = Int(1, 6);
        const int32_t sh = Int(1, 6);
        // The drawn size is one to four times the source size, chosen separately for width and
        // height, so the two scales can differ.
        const int32_t dw = Int(sw, 4 * sw);
        const int32_t dh = Int(sh, 4 * sh);
        bits_.assign(size_t((sw + 7) / 8 * sh), 0);
        for (uint8_t& b : bits_) {
            b = uint8_t(rng_());
        }
        const PM_BitmapPart b{Int(-4, w - dw), Int(-4, h - dh), sh, sw, dh, dw, 1, bits_.data()};
        Call("PM_FillBitmapPart", PM_FillBitmapPart(pm_, &b));
        return clip_.Clip(refraster::BitmapPart(b));
    }
    case 5: {
        const int32_t rows = Int(1, 8);
        counts_.clear();
        runs_.clear();
        for (int32_t j = 0; j < rows; ++j) {
            uint16_t n = 0;
            // After a run 3, 5 the next one starts at 7 or later, so runs in a row are ordered and
            // never meet. The test at < 38 keeps Int(at, 37) from getting an empty range. A row
            // may have no run at all; its count is then 0.
            for (int32_t at = 0, k = Int(0, 3); k > 0 && at < 38; --k, ++n) {
                const int32_t a = Int(at, 37);
                const int32_t b = Int(a, 38);
                runs_.push_back(int16_t(a));
                runs_.push_back(int16_t(b));
                at = b + 2;
            }
            counts_.push_back(n);
        }
        const PM_RunList r{
            Int(-5, w - 30), Int(-2, h - rows),          rows,           40,          1,
            uint16_t(rows),  uint16_t(runs_.size() / 2), counts_.data(), runs_.data()};
        Call("PM_FillRunList", PM_FillRunList(pm_, &r));
        // A list whose rows are all empty is still passed to PM_FillRunList, and no pixels are
        // expected from it.
        return r.runTotal == 0 ? SpanList{} : clip_.Clip(refraster::RunList(r));
    }
    case 6:
    case 7: {
        // A pixel-centre trapezoid: wholly inside a rectangle clip it reaches
        // the generator as one record; otherwise row by row through the clip.
        const int32_t y0 = Int(-3, h - 2);
        const int32_t y1 = Int(y0, std::min(h + 3, y0 + 24));
        const int32_t n = y1 - y0;
        PM_Trapezoid t{y0, y1, Real(-5, w + 5), 0, 0, 0};
        t.x1 = t.x0 + Real(0, w / 2);
        // The slope is chosen so that the edge ends at a random x in row y1: from 10 to 40 over 10
        // rows it is 3 a row. With a single row n is 0, and the slope is set to 0 instead of
        // dividing by it.
        t.dx0 = n > 0 ? (Real(-5, w + 5) - t.x0) / n : 0.0;
        t.dx1 = n > 0 ? (Real(-5, w + 5) + w / 4 - t.x1) / n : 0.0;
        Call("PM_FillTrapezoid", PM_FillTrapezoid(pm_, &t));
        // A trapezoid of one row is expected to mark just the span between its two top corners, by
        // the centre rule.
        if (y1 == y0) {
            const int32_t a = refraster::Centre(t.x0);
            const int32_t b = refraster::Centre(t.x1) - 1;
            return b < a ? SpanList{} : clip_.Clip({{y0, a, b}});
        }
        if (rectangle_) {
            const int32_t a0 = refraster::Centre(t.x0);
            const int32_t b0 = refraster::Centre(t.x1) - 1;
            const int32_t a1 = refraster::Centre(t.x0 + n * t.dx0);
            const int32_t b1 = refraster::Centre(t.x1 + n * t.dx1) - 1;
            // When neither end row is empty the edges do not cross, so the outermost columns lie
            // in the end rows: a left edge leaning left reaches furthest at the bottom, a right
            // edge leaning left at the top. Otherwise the clipped route below is taken.
            if (b0 >= a0 && b1 >= a1) {
                const int32_t left = t.dx0 < 0 ? a1 : a0;
                const int32_t right = t.dx1 < 0 ? b0 : b1;
                if (disjoint(left, y0, right, y1) || right < left) {
                    return {};
                }
                if (inside(left, y0, right, y1)) {
                    // Returned without clipping, since nothing of it lies outside the rectangle.
                    // The last argument differs from the row by row call below, so the test for
                    // inside decides which reference rule applies.
                    return refraster::Trapezoid(t, false, false);
                }
            }
        }
        return clip_.Clip(refraster::Trapezoid(t, false, true));
    }
    default: {
        // A one-pixel segment as the interface hands it (+0.5, ordered by y).
        double ya = Real(-2.5, h + 2.5);
        // One time in four the end lies exactly on a row's centre, such as 12.5, to exercise the
        // tie; a random real would hardly ever hit it. The x below repeats xa as often, for an
        // upright segment.
        double yb = Int(0, 3) == 0 ? std::floor(Real(1, h)) + 0.5 : Real(-2.5, h + 2.5);
        double xa = Real(0.5, w - 0.5);
        double xb = Int(0, 3) == 0 ? xa : Real(-5.5, w + 5.5);
        // Both coordinates are swapped, or the segment would turn into its mirror image.
        if (yb < ya) {
            std::swap(ya, yb);
            std::swap(xa, xb);
        }
        const PM_Segment s{xa, ya, xb, yb};
        Call("PM_FillRectangle", PM_FillRectangle(pm_, &s));
        // The same choice as for the trapezoid, but with two reference functions: Segment when the
        // whole figure lies inside the rectangle, SegmentRows under the clip when it is cut or the
        // clip is a figure.
        if (rectangle_) {
            const int32_t a = refraster::Floor(std::min(xa, xb));
            const int32_t b = refraster::Floor(std::max(xa, xb));
            const int32_t r0 = int32_t(ya);
            const int32_t r1 = int32_t(yb);
            if (inside(a, r0, b, r1)) {
                return refraster::Segment(s, false);
            }
            if (disjoint(a, r0, b, r1)) {
                return {};
            }
        }
        return clip_.Clip(refraster::SegmentRows(s));
    }
    }
}

// Does no clipping of its own; the spans have to come through clip_ first.
void Drawer::PaintSpans(const SpanList& spans, uint32_t colour, int32_t kind) {
    ref_.Paint(spans, colour, kind, PM_R2_COPY);
}

void Drawer::SolidPaints(int paints) {
    for (int i = 0; i < paints; ++i) {
        const uint32_t kind = uint32_t(Int(0, 2));
        const uint32_t colour = Colour();
        Call("PM_StartPaint", PM_StartPaint(pm_, kind, colour, nullptr, kCopy));
        // Up to three figures share one paint, which covers records of different sorts under one
        // colour. Each is painted on the reference straight after its own call, so later figures
        // cover earlier ones in the same order.
        for (int k = Int(1, 3); k > 0; --k) {
            PaintSpans(Primitive(), colour, int32_t(kind));
        }
        Call("PM_EndPaint", PM_EndPaint(pm_));
    }
}

void Drawer::OneSpan() {
    const uint32_t colour = Colour();
    Call("PM_StartPaint", PM_StartPaint(pm_, 0, colour, nullptr, kCopy));
    // Only holds the random pixel and is never passed on. The column stops at width - 2, so the
    // span's end x0 + 1 is still a column of the page.
    const PM_Span span{int16_t(Int(0, ref_.Height() - 1)), int16_t(Int(0, ref_.Width() - 2)), 0};
    const PM_SpanParam s{span.y, double(span.x0),
                         span.x0 + 1.0}; // the pixel whose centre is inside
    Call("PM_FillSpan", PM_FillSpan(pm_, &s));
    PaintSpans(clip_.Clip({{span.y, span.x0, span.x0}}), colour, 0);
    Call("PM_EndPaint", PM_EndPaint(pm_));
}

void Drawer::MarkPaint(int spans) {
    const uint32_t colour = Colour();
    Call("PM_StartPaint", PM_StartPaint(pm_, 1, colour, nullptr, kCopy));
    int32_t y = ref_.Height() - 1;
    // The step up can be 0, so two spans may share a row. The paint ends early when the top of the
    // page is reached, so fewer spans than asked for may be drawn.
    for (int i = 0; i < spans && y >= 0; ++i, y -= Int(0, 2)) {
        // Up the page, each span far from the one before: every span a
        // long step when the marks are coded.
        const double a = Real(0, ref_.Width() - 8);
        const PM_SpanParam s{y, a, a + Real(1, 6)};
        Call("PM_FillSpan", PM_FillSpan(pm_, &s));
        const int32_t x0 = refraster::Centre(s.x0);
        const int32_t x1 = refraster::Centre(s.x1) - 1;
        if (x1 >= x0) {
            PaintSpans(clip_.Clip({{y, x0, x1}}), colour, 1);
        }
    }
    // The hook sees the paint still open with its spans handed over.
    if (beforeEnd) {
        beforeEnd();
    }
    Call("PM_EndPaint", PM_EndPaint(pm_));
}

// --- Images ------------------------------------------------------------------------------

void Drawer::EndImage(const PM_ImageRecord& r, const std::vector<uint8_t>& palette,
                      const std::vector<uint8_t>& pixels) {
    // The palette goes to the block; the pixels after it, or to the image
    // file where the store put them.
    if (!palette.empty() && r.block != nullptr) {
        // The palette goes to the block even when the pixels go to the file, so this copy does not
        // depend on inFile.
        std::memcpy(r.block, palette.data(), palette.size());
    }
    if (r.inFile == 1 && r.file != nullptr) {
        EXPECT_EQ(std::fwrite(pixels.data(), 1, pixels.size(), r.file), pixels.size());
    } else if (r.inFile == 0 && r.block != nullptr) {
        // The block holds both parts back to back; without a palette the pixels start at its first
        // byte.
        std::memcpy(r.block + palette.size(), pixels.data(), pixels.size());
    }
    // By now the image's bytes are in place, but the image is still open.
    if (beforeEnd) {
        beforeEnd();
    }
    Call("PM_EndImage", PM_EndImage(pm_));
}

void Drawer::ImagePaint(int32_t type, bool toFile, int32_t x, int32_t y, int32_t width,
                        int32_t height, int32_t sourceWidth, int32_t sourceHeight) {
    Call("PM_StartPaint", PM_StartPaint(pm_, PM_PAINT_IMAGE, 0, nullptr, kCopy));
    PM_ImageRecord r{
        {x, y, width, height}, sourceWidth, sourceHeight, type, 0, -1, nullptr, nullptr};
    PM_DLRasterManager* store = h_.Dl()->rasterStore;
    // A limit of 0 makes the store put this image's pixels in a file. It is put back right after
    // PM_StartImage, so later images are not forced there as well.
    const int64_t limit = store->memoryLimit;
    if (toFile) {
        store->memoryLimit = 0;
    }
    Call("PM_StartImage", PM_StartImage(pm_, &r));
    store->memoryLimit = limit;
    int64_t paletteBytes = 0;
    int64_t pixelBytes = 0;
    PM_DLImageBytes(type, sourceWidth, sourceHeight, &paletteBytes, &pixelBytes);
    std::vector<uint8_t> palette(static_cast<size_t>(paletteBytes));
    std::vector<uint8_t> pixels(static_cast<size_t>(pixelBytes));
    for (uint8_t& b : palette) {
        b = uint8_t(rng_());
    }
    for (uint8_t& b : pixels) {
        b = uint8_t(rng_());
    }
    // Also checks the other case: without toFile, the store's usual limit must still have room for
    // the image.
    EXPECT_EQ(r.inFile, toFile ? 1 : 0);
    EndImage(r, palette, pixels);
    Call("PM_EndPaint", PM_EndPaint(pm_));

    refraster::Image image{x, y, width, height, sourceWidth, sourceHeight, {}};
    // Taken from the total, so padding at the end of a row is stepped over without working it out
    // here. The source height must not be 0.
    const size_t rowBytes = size_t(pixelBytes / sourceHeight);
    for (int32_t row = 0; row < sourceHeight; ++row) {
        const uint8_t* in = pixels.data() + size_t(row) * rowBytes;
        for (int32_t c = 0; c < sourceWidth; ++c) {
            uint32_t v = 0;
            switch (type) {
            case PM_IMAGE_RGB:
                v = ValueOf(in + 3 * c);
                break;
            case PM_IMAGE_RGBX:
                v = ValueOf(in + 4 * c);
                break;
            case PM_IMAGE_1BIT:
                // The leftmost pixel is the top bit: column 10 is in byte 1, shifted down by 5.
                // The bit then picks one of two palette entries of three bytes.
                v = ValueOf(palette.data() + 3 * ((in[c / 8] >> (7 - c % 8)) & 1));
                break;
            default:
                // Other types hold one palette index a pixel. The indices are random bytes, so the
                // palette needs an entry for each value up to 255.
                v = ValueOf(palette.data() + 3 * in[c]);
                break;
            }
            image.pixels.push_back(v);
        }
    }
    ref_.PaintImage(clip_.Clip(refraster::ImageArea(image)), image, PM_PAINT_IMAGE);
}

void Drawer::RopImagePaint(int32_t x, int32_t y, int32_t width, int32_t height) {
    // The expected pixels are not worked out for this operation, so the reference page no longer
    // describes the area drawn here.
    ropUsed = true;
    std::vector<uint8_t> mask(16);
    for (uint8_t& b : mask) {
        b = Int(0, 1) != 0 ? 0xFF : 0;
    }
    const PM_Pattern pattern{1,        2,        4,           4, PM_PATTERN_KIND_TWO_COLOUR,
                             Colour(), Colour(), mask.data(), -1};
    Call("PM_StartPaint",
         PM_StartPaint(pm_, PM_PAINT_IMAGE, 0, &pattern, PM_RopWord(PM_ROP_KIND_R3, 0xC0)));
    // The source is half the drawn size, so width and height must be at least 2. Even sizes are
    // doubled exactly.
    PM_ImageRecord r{
        {x, y, width, height}, width / 2, height / 2, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
    Call("PM_StartImage", PM_StartImage(pm_, &r));
    std::vector<uint8_t> pixels(size_t(r.sourceWidth) * r.sourceHeight * 3);
    for (uint8_t& b : pixels) {
        b = uint8_t(rng_());
    }
    EndImage(r, {}, pixels);
    Call("PM_EndPaint", PM_EndPaint(pm_));
}

// --- Patterns ----------------------------------------------------------------------------

void Drawer::PatternPaint(int32_t mode, int32_t colours, int32_t identity, bool fresh) {
    const int32_t tw = Int(2, 9);
    const int32_t th = Int(2, 7);
    const uint32_t palette[3] = {Colour(), Colour(), Colour()};
    // Mode 2 stores four bytes a cell, the other modes one mask byte.
    std::vector<uint8_t> data(size_t(tw) * th * (mode == 2 ? 4 : 1));
    refraster::Pattern p{Int(0, 20), Int(0, 20), tw, th, mode, 0, 0, {}};
    PM_Pattern q{p.originX, p.originY, tw, th, mode, Colour(), Colour(), nullptr, identity};
    p.foreground = refraster::PixelOf(q.foreground);
    p.background = refraster::PixelOf(q.background);
    for (int32_t i = 0; i < tw * th; ++i) {
        if (mode == 2) {
            // The first cells take the palette in turn, so all the asked colours are sure to
            // appear: with colours = 3, cells 0 to 2 get one each and the rest are random. The
            // smallest tile has 4 cells; colours must be 1 to 3.
            const uint32_t c = palette[i < colours ? i : Int(0, colours - 1)];
            data[4 * size_t(i)] = uint8_t(c >> 24);
            data[4 * size_t(i) + 1] = uint8_t(c >> 16);
            data[4 * size_t(i) + 2] = uint8_t(c >> 8);
            // The fourth byte is random and has no counterpart in the reference tile, so it must
            // not affect the result.
            data[4 * size_t(i) + 3] = uint8_t(rng_());
            p.tile.push_back(refraster::PixelOf(c));
        } else {
            data[size_t(i)] = Int(0, 1) != 0 ? 0xFF : 0;
            p.tile.push_back(data[size_t(i)] == 0xFF ? 1 : 0);
        }
    }
    q.data = data.data();
    // An identity outside 0 to 9, such as -1, is not remembered; each such call stands alone.
    if (identity >= 0 && identity < 10) {
        if (!known_[identity]) {
            known_[identity] = true;
            identified_[identity] = p;
            identifiedData_[identity] = data;
            // The saved record still points into this call's data, which goes away on return; the
            // pointer has to be renewed on reuse.
            identifiedRecord_[identity] = q;
        } else {
            // The cache answers with the first pattern of the identity.
            p = identified_[identity];
            // With fresh, the call carries the new tile under the old identity, while the first
            // one is still expected on the page. Otherwise the first record is sent again, with
            // its data pointer moved to the saved copy.
            if (!fresh) {
                q = identifiedRecord_[identity];
                q.data = identifiedData_[identity].data();
            }
        }
    }
    const uint32_t kind = uint32_t(Int(0, 1));
    Call("PM_StartPaint", PM_StartPaint(pm_, kind, 0, &q, kCopy));
    // The boxes use the same pattern and paint. The tile is placed by its origin, not by the box,
    // so p serves for all of them.
    for (int k = Int(1, 3); k > 0; --k) {
        const int32_t y0 = Int(-3, ref_.Height() - 4);
        const double a = Real(-5, ref_.Width() - 10);
        const PM_Box box{y0, y0 + Int(0, 14), a, a + Real(2, ref_.Width() / 2)};
        Call("PM_FillBox", PM_FillBox(pm_, &box));
        ref_.PaintPattern(clip_.Clip(refraster::Box(box)), p, int32_t(kind));
    }
    Call("PM_EndPaint", PM_EndPaint(pm_));
}

void Drawer::PatternThenImagePaint(int32_t x, int32_t y) {
    std::vector<uint8_t> mask(12);
    refraster::Pattern p{0, 1, 4, 3, PM_PATTERN_KIND_TWO_COLOUR, 0, 0, {}};
    for (uint8_t& b : mask) {
        b = Int(0, 1) != 0 ? 0xFF : 0;
        p.tile.push_back(b == 0xFF ? 1 : 0);
    }
    const PM_Pattern q{0, 1, 4, 3, PM_PATTERN_KIND_TWO_COLOUR, Colour(), Colour(), mask.data(), -1};
    p.foreground = refraster::PixelOf(q.foreground);
    p.background = refraster::PixelOf(q.background);
    Call("PM_StartPaint", PM_StartPaint(pm_, PM_PAINT_GRAPHICS, 0, &q, kCopy));
    // The boxes keep off the image's rows: objects of one paint have one
    // figure number, and where they overlap the one that starts lower wins.
    auto box = [&] {
        // The last row is y0 + 5, at most y - 1: for y = 20 the box ends at row 19 or above. y
        // must be at least 6.
        const int32_t y0 = Int(0, y - 6);
        const PM_Box b{y0, y0 + 5, Real(0, ref_.Width() / 2), Real(ref_.Width() / 2, ref_.Width())};
        Call("PM_FillBox", PM_FillBox(pm_, &b));
        ref_.PaintPattern(clip_.Clip(refraster::Box(b)), p, PM_PAINT_GRAPHICS);
    };
    box();
    // The source is 15 by 20, so only the width is doubled. Its rows are 45 bytes without padding,
    // which lets the loop below read pixels straight through.
    PM_ImageRecord r{{x, y, 30, 20}, 15, 20, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
    Call("PM_StartImage", PM_StartImage(pm_, &r));
    std::vector<uint8_t> pixels(size_t(15) * 20 * 3);
    refraster::Image image{x, y, 30, 20, 15, 20, {}};
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(rng_());
    }
    for (size_t i = 0; i < pixels.size(); i += 3) {
        image.pixels.push_back(ValueOf(&pixels[i]));
    }
    EndImage(r, {}, pixels);
    // The image is part of a graphics paint, so the reference marks it with that kind and not with
    // PM_PAINT_IMAGE.
    ref_.PaintImage(clip_.Clip(refraster::ImageArea(image)), image, PM_PAINT_GRAPHICS);
    // Drawn after the image in the same paint, so the pattern has to be still in force; no new
    // PM_StartPaint sets it again.
    box();
    Call("PM_EndPaint", PM_EndPaint(pm_));
}

} // namespace scene
