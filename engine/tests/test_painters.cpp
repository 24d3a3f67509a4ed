// Span painters against per-pixel models: solid, image and pattern painters
// in both pixel sizes, the 32-bit raster-operation painters with their tag
// rules, and the dual-code property of the 8-bit raster-operation painters.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "PM_DLRasterRef.h"
#include "RND_ImageRows.h"
#include "RND_Painters.h"
#include "RND_Rop.h"
#include "RopModel.h"

namespace {

// Every row, scratch buffer and tag count in these tests uses this length, and spans are
// inclusive, so the largest x1 is 127.
constexpr int32_t kWidth = 128;

// A pattern record over pixel data the test owns; copies point at their own.
struct TestPattern {
    // ref.pixels points into data, so data may be changed in place but not resized without setting
    // the pointer again. Because the copy operations are declared there are no implicit moves, and
    // returning or assigning a temporary also runs them and repoints the copy.
    PM_DLPatternRef ref{};
    std::vector<uint8_t> data;
    TestPattern() = default;
    TestPattern(const TestPattern& o) : ref(o.ref), data(o.data) { ref.pixels = data.data(); }
    TestPattern& operator=(const TestPattern& o) {
        ref = o.ref;
        data = o.data;
        ref.pixels = data.data();
        return *this;
    }
};

// T sets the pixel size of a colour tile only; in the two mask modes data holds one byte per
// position whatever T is. The foreground and background are random in each mode.
template <typename T>
TestPattern MakePattern(std::mt19937& rng, uint8_t mode, int w, int h, int ox, int oy,
                        uint8_t code) {
    TestPattern p;
    p.ref.kind = 0;
    p.ref.mode = mode;
    p.ref.code = code;
    p.ref.originX = int16_t(ox);
    p.ref.originY = int16_t(oy);
    p.ref.width = uint16_t(w);
    p.ref.height = uint16_t(h);
    p.ref.identity = -1;
    for (auto& b : p.ref.foreground) {
        b = uint8_t(rng());
    }
    for (auto& b : p.ref.background) {
        b = uint8_t(rng());
    }
    const size_t element = mode == PM_PATTERN_COLOUR ? sizeof(T) : 1;
    p.data.resize(size_t(w) * size_t(h) * element);
    // The remainder by 255 gives 0 to 254, so a byte meant to be clear can never come out as 0xFF,
    // the one value that counts as set.
    for (auto& b : p.data) {
        // Masks: mostly runs of set and clear bytes; a clear byte need not be 0.
        b = mode == PM_PATTERN_COLOUR ? uint8_t(rng())
                                      : (rng() % 3 == 0 ? uint8_t(rng() % 255) : 0xFF);
    }
    p.ref.pixels = p.data.data();
    return p;
}

// The pattern's pixel at (x, y), or false where it paints nothing.
template <typename T> bool PatternPixel(const PM_DLPatternRef& p, int x, int y, T* value) {
    // The remainder of a negative difference is negative in C++, so the width is added and the
    // remainder taken again. With x = 1, origin 3 and width 8, -2 % 8 is -2, plus 8 is 6, and the
    // column is 6.
    const int col = ((x - p.originX) % p.width + p.width) % p.width;
    const int row = ((y - p.originY) % p.height + p.height) % p.height;
    const size_t i = size_t(row) * p.width + size_t(col);
    // Only the first sizeof(T) bytes of a colour count, so the 8-bit model uses byte 0 alone.
    auto colour = [](const uint8_t* c) {
        T v;
        std::memcpy(&v, c, sizeof(T));
        return v;
    };
    if (p.mode == PM_PATTERN_COLOUR) {
        std::memcpy(value, p.pixels + i * sizeof(T), sizeof(T));
        return true;
    }
    if (p.pixels[i] == 0xFF) {
        *value = colour(p.foreground);
        return true;
    }
    // A clear position in the transparent mode falls through to false and leaves *value untouched.
    // Callers depend on this: they load *value beforehand with what a clear position should yield,
    // such as the old pixel or all ones.
    if (p.mode == PM_PATTERN_TWO_COLOUR) {
        *value = colour(p.background);
        return true;
    }
    return false;
}

// An image record with all its source rows buffered; copies point at their
// own rows and data.
struct TestImage {
    // The three members refer to each other: ref.rows to rows, rows.image to ref, and rows.rows
    // into data. A memberwise copy would keep pointing into the source object, which may be a
    // temporary that is already gone.
    PM_DLImageRef ref{};
    RND_ImageRows rows{};
    std::vector<uint8_t> data;
    TestImage() = default;
    TestImage(const TestImage& o) { *this = o; }
    TestImage& operator=(const TestImage& o) {
        ref = o.ref;
        rows = o.rows;
        data = o.data;
        // The new buffer has another address, so the row pointer is carried over as an offset into
        // the data. ref.pattern is not repointed here; the raster-operation helpers set it just
        // before each call.
        rows.rows = data.data() + (o.rows.rows - o.data.data());
        rows.image = &ref;
        ref.rows = &rows;
        return *this;
    }
};

// A factor is source pixels per destination pixel, so factors below 1 enlarge: 8 source columns at
// 0.5 give a width of 16. The division is truncated, and with factors up to 1 the width and height
// are at least those of the source.
template <typename T>
TestImage MakeImage(std::mt19937& rng, int left, int top, int sourceWidth, int sourceHeight,
                    double xFactor, double yFactor, uint8_t code) {
    TestImage im;
    im.ref.kind = 1;
    im.ref.code = code;
    im.ref.x = int16_t(left);
    im.ref.y = int16_t(top);
    im.ref.sourceWidth = uint16_t(sourceWidth);
    im.ref.sourceHeight = uint16_t(sourceHeight);
    im.ref.width = uint16_t(sourceWidth / xFactor);
    im.ref.height = uint16_t(sourceHeight / yFactor);
    im.data.resize(size_t(sourceWidth) * size_t(sourceHeight) * sizeof(T));
    for (auto& b : im.data) {
        b = uint8_t(rng());
    }
    im.rows.image = &im.ref;
    im.rows.rows = im.data.data();
    im.rows.firstRow = 0;
    im.rows.lastRow = sourceHeight - 1;
    im.rows.xFactor = xFactor;
    im.rows.yFactor = yFactor;
    im.rows.tag = -1;
    im.ref.rows = &im.rows;
    return im;
}

// The image's pixel at (x, y): source row trunc(float((y - top + 0.5) fy / 65536)),
// source column found by walking the 16.16 steps from the image's left edge.
template <typename T> T ImagePixel(const TestImage& im, int x, int y) {
    const int fy = int(im.rows.yFactor * 65536.0);
    const int r = int(float((y - im.ref.y + 0.5) * fy / 65536.0));
    int column = x - im.ref.x;
    if (im.rows.xFactor != 1.0) {
        // The accumulator starts at half a step and moves one column on at each carry into bit 16.
        // At 0.5 the step is 32768 and the start 16384: 49152 does not carry, 81920 does and
        // leaves 16384, so the columns run 0, 0, 1, 1. There is at most one carry per pixel, which
        // holds for factors up to 1 only.
        const uint32_t step = uint32_t(im.rows.xFactor * 65536.0);
        uint32_t acc = step / 2;
        column = 0;
        // The walk begins at the image's edge and not at the span's, so a span that starts inside
        // the image must show the same pixels as a full-width one.
        for (int p = im.ref.x; p < x; ++p) {
            acc += step;
            if (acc & 0x10000) {
                ++column;
                acc -= 0x10000;
            }
        }
    }
    EXPECT_LT(column, im.ref.sourceWidth);
    EXPECT_LT(r, im.ref.sourceHeight);
    T v;
    std::memcpy(&v, im.data.data() + (size_t(r) * im.ref.sourceWidth + size_t(column)) * sizeof(T),
                sizeof(T));
    return v;
}

// The paint context works on the vectors below through the addresses given to it in SetUp. Tests
// may overwrite their elements, but resizing or reassigning them to another length could leave the
// context with dangling pointers.
class PainterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A tag takes two bits, so a word holds 16 of them and 128 pixels need 8 words, with one
        // more behind them. All ones reads as tag 3, which the tests use as the mark of a pixel
        // nobody tagged.
        plane_.assign(kWidth / 16 + 1, 0xFFFFFFFFu);
        save_.assign(kWidth, 0);
        pen_.assign(kWidth, 0);
        pattern_.assign(kWidth, 0);
        RND_PaintContext_Init(&ctx_, plane_.data(), save_.data(), pen_.data(), pattern_.data(),
                              kWidth);
    }
    // Reads through RND_GetTag, so the comparisons of whole rows do not depend on how the bits lie
    // in a word. The extra word of the plane is not looked at.
    std::vector<int> Tags() const {
        std::vector<int> t(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            t[size_t(x)] = RND_GetTag(&ctx_, x);
        }
        return t;
    }
    // Any bit pattern is a valid plane, since each pair of bits is a tag from 0 to 3.
    void RandomiseTags(std::mt19937& rng) {
        for (auto& w : plane_) {
            w = rng();
        }
    }
    // Fills the scratch rows with values no painter should rely on.
    void StaleScratch(std::mt19937& rng) {
        for (auto* v : {&save_, &pen_, &pattern_}) {
            for (auto& w : *v) {
                w = rng();
            }
        }
    }

    std::vector<uint32_t> plane_, save_, pen_, pattern_;
    RND_PaintContext ctx_{};
};

TEST_F(PainterTest, SolidPaintersFillAndTag) {
    std::vector<uint32_t> row(kWidth, 7);
    std::vector<uint8_t> row8(kWidth, 7);
    // Only the masked painter applies this mask: 0xAB654321 becomes 0x00654321, while
    // RND_PaintSolid32 writes 0xAB123456 with byte 3 kept. The 8-bit painter takes the low byte,
    // 0xC5.
    ctx_.solidColourMask = 0x00FFFFFF;
    RND_PaintSolid32(&ctx_, 0xAB123456, 0, 3, 9, row.data(), 1);
    RND_PaintSolidMasked32(&ctx_, 0xAB654321, 0, 10, 12, row.data(), RND_NO_TAG);
    RND_PaintSolid8(&ctx_, 0xAB1234C5, 0, 20, 20, row8.data(), 2);
    for (int x = 0; x < kWidth; ++x) {
        EXPECT_EQ(row[size_t(x)], x >= 3 && x <= 9     ? 0xAB123456u
                                  : x >= 10 && x <= 12 ? 0x00654321u
                                                       : 7u);
        EXPECT_EQ(row8[size_t(x)], x == 20 ? 0xC5 : 7);
        EXPECT_EQ(RND_GetTag(&ctx_, x), x >= 3 && x <= 9 ? 1 : x == 20 ? 2 : 3);
    }
    // x1 = x0 - 1 paints nothing and writes no tag, for every painter.
    const auto tags = Tags();
    const auto before = row;
    std::mt19937 rng(1);
    TestPattern pat = MakePattern<uint32_t>(rng, PM_PATTERN_TWO_COLOUR, 4, 4, 0, 0, 6);
    TestImage im = MakeImage<uint32_t>(rng, 0, 0, 16, 16, 1.0, 1.0, 6);
    // The colour passed below has 6, the exclusive-or code, in byte 3, and the pattern and image
    // carry code 6 too. Pixels 4 and 5 hold tag 1 by now, so a painter that stored tag 0 for the
    // empty span would show up.
    const RND_Painter painters[] = {RND_PaintSolid32, RND_PaintSolidMasked32, RND_RopSolid32};
    for (RND_Painter p : painters) {
        p(&ctx_, 0x06FFFFFF, 0, 5, 4, row.data(), 0);
    }
    RND_PaintPattern32(&ctx_, RND_PaintOf(&pat.ref), 0, 5, 4, row.data(), 0);
    RND_RopPattern32(&ctx_, RND_PaintOf(&pat.ref), 0, 5, 4, row.data(), 0);
    RND_PaintImage32(&ctx_, RND_PaintOf(&im.ref), 0, 5, 4, row.data(), 0);
    RND_RopImage32(&ctx_, RND_PaintOf(&im.ref), 0, 5, 4, row.data(), 0);
    EXPECT_EQ(row, before);
    EXPECT_EQ(Tags(), tags);
}

template <typename T>
void CheckImagePainter(PainterTest*, RND_PaintContext* ctx, RND_Painter paint) {
    // The seed differs by pixel size but is fixed, so a failing trial number can be run again.
    // Adding or moving a draw changes all later trials.
    std::mt19937 rng(sizeof(T));
    for (int trial = 0; trial < 200; ++trial) {
        const int sw = 1 + int(rng() % 50);
        const double factors[] = {1.0, 0.5, 0.25, 0.05 + (rng() % 950) / 1000.0};
        const double xf = factors[rng() % 4];
        const double yf = factors[rng() % 4];
        const int left = int(rng() % 20);
        const int top = int(rng() % 5);
        TestImage im = MakeImage<T>(rng, left, top, sw, 1 + int(rng() % 8), xf, yf, 12);
        // An enlarged image can be far wider than the row, so the drawable width is cut at the
        // row's end. x0 then lies in left .. left + dw - 1, and x1 between x0 and that same last
        // column.
        const int dw = std::min<int>(im.ref.width, kWidth - left);
        if (dw <= 0) {
            continue;
        }
        const int x0 = left + int(rng() % dw);
        const int x1 = x0 + int(rng() % (left + dw - x0));
        const int y = top + int(rng() % im.ref.height);
        // The filler 0x5A makes a write outside the span visible, because the loop below checks
        // the whole row.
        std::vector<T> row(kWidth, T(0x5A));
        paint(ctx, RND_PaintOf(&im.ref), y, x0, x1, row.data(), RND_NO_TAG);
        for (int x = 0; x < kWidth; ++x) {
            const T expected = x >= x0 && x <= x1 ? ImagePixel<T>(im, x, y) : T(0x5A);
            ASSERT_EQ(row[size_t(x)], expected)
                << "trial " << trial << " x " << x << " factor " << xf;
        }
    }
}

TEST_F(PainterTest, ImagePaintersStepTheSourceRow) {
    CheckImagePainter<uint32_t>(this, &ctx_, RND_PaintImage32);
    CheckImagePainter<uint8_t>(this, &ctx_, RND_PaintImage8);

    // Factor 1: source pixels x0 - left .. x1 - left; 0.5: every source pixel
    // twice, from the image's first pixel. Buffered rows start at row 2.
    std::mt19937 rng(3);
    TestImage im = MakeImage<uint32_t>(rng, 10, 0, 8, 8, 1.0, 1.0, 12);
    im.rows.firstRow = 2;
    im.rows.lastRow = 9; // rows 2..9 held
    std::vector<uint32_t> row(kWidth, 0);
    RND_PaintImage32(&ctx_, RND_PaintOf(&im.ref), 4, 12, 14, row.data(), 2);
    const auto* src = reinterpret_cast<const uint32_t*>(im.data.data());
    for (int x = 12; x <= 14; ++x) {
        EXPECT_EQ(row[size_t(x)], src[2 * 8 + x - 10]);
        EXPECT_EQ(RND_GetTag(&ctx_, x), 2);
    }
    im.rows.firstRow = 0;
    im.rows.xFactor = 0.5;
    RND_PaintImage32(&ctx_, RND_PaintOf(&im.ref), 0, 10, 15, row.data(), RND_NO_TAG);
    for (int x = 10; x <= 15; ++x) {
        EXPECT_EQ(row[size_t(x)], src[(x - 10) / 2]) << x;
    }
}

TEST_F(PainterTest, ImagePaintersReportRepeatedLines) {
    std::mt19937 rng(4);
    // y factor 0.25: lines 0..3 map to source row 0, 4..7 to row 1.
    TestImage im = MakeImage<uint32_t>(rng, 0, 0, 16, 4, 1.0, 0.25, 12);
    std::vector<uint32_t> row(kWidth);
    // The painter leaves its verdict in the image record, so the flag is read right after each
    // call. Each call is judged against the one before it, which makes the order of the
    // expectations below part of the test.
    auto paint = [&](int y, int x0, int x1) {
        RND_PaintImage32(&ctx_, RND_PaintOf(&im.ref), y, x0, x1, row.data(), RND_NO_TAG);
        return int(im.ref.repeat);
    };
    // Detection off: never a repeat, and the state is reset.
    EXPECT_EQ(paint(0, 0, 9), 0);
    EXPECT_EQ(paint(1, 0, 9), 0);
    EXPECT_EQ(im.rows.repeatState, 0);
    ctx_.repeatDetection = 1;
    EXPECT_EQ(paint(2, 0, 9), 0); // the first line after switching on
    EXPECT_EQ(paint(3, 0, 9), 1);
    EXPECT_EQ(paint(4, 0, 9), 0); // another source row
    EXPECT_EQ(paint(5, 0, 9), 1);
    EXPECT_EQ(paint(6, 0, 8), 0); // another span
    EXPECT_EQ(paint(8, 0, 8), 0); // not the next line
    // The state belongs to the image and not to the painter, so the 8-bit painter recognises a
    // line that the 32-bit one painted just before. Only the flag matters here, not the pixels.
    RND_PaintImage8(&ctx_, RND_PaintOf(&im.ref), 9, 0, 8, row.data(), RND_NO_TAG);
    EXPECT_EQ(im.ref.repeat, 1);
}

template <typename T> void CheckPatternPainter(RND_PaintContext* ctx, RND_Painter paint) {
    std::mt19937 rng(10 + sizeof(T));
    for (int trial = 0; trial < 300; ++trial) {
        const int w = 1 + int(rng() % 12);
        const int h = 1 + int(rng() % 5);
        TestPattern p =
            MakePattern<T>(rng, uint8_t(rng() % 3), w, h, int(rng() % w), int(rng() % h), 12);
        const int x0 = int(rng() % kWidth);
        const int x1 = x0 + int(rng() % (kWidth - x0));
        const int y = int(rng() % 40);
        std::vector<T> row(kWidth);
        for (auto& v : row) {
            v = T(rng());
        }
        const auto before = row;
        // The tag plane is not reset between trials, so each trial must take its own picture of it
        // before painting.
        std::vector<int> tagsBefore(kWidth);
        for (int x = 0; x < kWidth; ++x) {
            tagsBefore[size_t(x)] = RND_GetTag(ctx, x);
        }
        const int tag = int(rng() % 3);
        paint(ctx, RND_PaintOf(&p.ref), y, x0, x1, row.data(), tag);
        for (int x = 0; x < kWidth; ++x) {
            T expected = before[size_t(x)];
            if (x >= x0 && x <= x1) {
                // The result is ignored on purpose: where the pattern paints nothing, expected
                // keeps the old pixel loaded above.
                PatternPixel<T>(p.ref, x, y, &expected);
            }
            ASSERT_EQ(row[size_t(x)], expected) << "trial " << trial << " x " << x;
            // The tag covers the whole span, also the positions where a transparent mask leaves
            // the pixel alone.
            ASSERT_EQ(RND_GetTag(ctx, x), x >= x0 && x <= x1 ? tag : tagsBefore[size_t(x)]);
        }
    }
}

TEST_F(PainterTest, PatternPaintersTileFromTheOrigin) {
    CheckPatternPainter<uint32_t>(&ctx_, RND_PaintPattern32);
    CheckPatternPainter<uint8_t>(&ctx_, RND_PaintPattern8);

    // Origin 3, width 8: x0 = 11 starts at tile column 0, x0 = 1 at column 6.
    std::mt19937 rng(5);
    TestPattern p = MakePattern<uint32_t>(rng, PM_PATTERN_COLOUR, 8, 1, 3, 0, 12);
    const auto* tile = reinterpret_cast<const uint32_t*>(p.data.data());
    std::vector<uint32_t> row(kWidth);
    RND_PaintPattern32(&ctx_, RND_PaintOf(&p.ref), 0, 11, 11, row.data(), RND_NO_TAG);
    RND_PaintPattern32(&ctx_, RND_PaintOf(&p.ref), 0, 1, 1, row.data(), RND_NO_TAG);
    EXPECT_EQ(row[11], tile[0]);
    EXPECT_EQ(row[1], tile[6]);

    // A transparent mask row without a set byte paints nothing, yet tags.
    RND_FillTag(&ctx_, 0, kWidth - 1, 3);
    TestPattern empty = MakePattern<uint32_t>(rng, PM_PATTERN_TRANSPARENT, 4, 1, 0, 0, 12);
    // 0x7F is neither 0 nor 0xFF, so it also checks that only 0xFF counts as set. Filling in place
    // keeps ref.pixels valid.
    std::fill(empty.data.begin(), empty.data.end(), 0x7F);
    const auto before = row;
    RND_PaintPattern32(&ctx_, RND_PaintOf(&empty.ref), 0, 0, 20, row.data(), 2);
    EXPECT_EQ(row, before);
    EXPECT_EQ(RND_GetTag(&ctx_, 0), 2);
    EXPECT_EQ(RND_GetTag(&ctx_, 20), 2);
    EXPECT_EQ(RND_GetTag(&ctx_, 21), 3);
}

// One raster-operation paint in the per-pixel model.
enum class Kind { Solid, Pattern, Image, ImageWithPattern };

// The operation code is held four times: in code, in byte 3 of colour, and in the pattern and
// image records. The model reads code and the painters read the others, so whoever changes one
// must change all of them.
struct RopCase {
    Kind kind;
    uint32_t colour = 0; // solid: colour word with the code in byte 3
    TestPattern pattern;
    TestImage image;
    int code = 12;
};

// Expected row and tags after a 32-bit raster-operation painter.
void ModelRop32(const RND_PaintContext& ctx, const RopCase& c, int y, int x0, int x1, int tag,
                std::vector<uint32_t>& row, std::vector<int>& tags) {
    const int code = c.code;
    for (int x = x0; x <= x1; ++x) {
        const uint32_t old = row[size_t(x)];
        uint32_t pen = 0;
        bool penDefined = true;
        uint32_t result = old;
        // Code 12 is the copy only among the two-operand codes. With a pattern on the image the
        // code is a three-operand one, where 12 means something else, so that kind never takes the
        // plain road.
        bool plain = code == 12 && c.kind != Kind::ImageWithPattern;
        switch (c.kind) {
        case Kind::Solid:
            pen = c.colour & 0x00FFFFFF;
            result = plain ? pen : rop_model::Rop2(uint32_t(code), pen, old);
            break;
        case Kind::Pattern: {
            uint32_t v = 0;
            const bool painted = PatternPixel<uint32_t>(c.pattern.ref, x, y, &v);
            if (plain) {
                result = painted ? v : old;
            } else if (c.pattern.ref.mode == PM_PATTERN_TRANSPARENT) {
                // A clear position of a transparent mask has no pen. The old pixel still goes
                // through the pixel mask below, but the rule for code 8 must not compare it with a
                // pen.
                penDefined = painted;
                pen = v;
                result = painted ? rop_model::Rop2(uint32_t(code), v, old) : old;
            } else {
                pen = v;
                result = rop_model::Rop2(uint32_t(code), v, old);
            }
            break;
        }
        case Kind::Image:
            pen = ImagePixel<uint32_t>(c.image, x, y);
            result = plain ? pen : rop_model::Rop2(uint32_t(code), pen, old);
            break;
        case Kind::ImageWithPattern: {
            // Where the mask is clear in the transparent mode, the pattern operand is all ones in
            // the 32-bit model.
            uint32_t p = 0xFFFFFFFF;
            PatternPixel<uint32_t>(c.pattern.ref, x, y, &p);
            pen = ImagePixel<uint32_t>(c.image, x, y);
            result = rop_model::Rop3(uint32_t(code), p, pen, old);
            break;
        }
        }
        int& t = tags[size_t(x)];
        // The copy skips the pixel mask and tags every pixel of the span, changed or not, even
        // where a transparent pattern painted nothing.
        if (plain) {
            row[size_t(x)] = result;
            if (tag >= 0) {
                t = tag;
            }
            continue;
        }
        // The mask applies also where the operation kept the pixel: 0x01000005 under 0x00FFFFFF
        // becomes 5, which counts as a change for the tag. A negative tag stops only the tagging,
        // not the masking.
        result &= ctx.pixelMask;
        row[size_t(x)] = result;
        if (tag < 0) {
            continue;
        }
        const bool changed = result != old;
        // Most codes give the new tag to changed pixels. Code 6 toggles instead, so 3 ^ 1 = 2 and
        // then 2 ^ 1 = 3 again after a second paint. Code 8 ignores the given tag and writes 0
        // where the masked result equals the unmasked pen, so a pen with bits outside the mask
        // never matches. tagByChange puts both under the general rule.
        if (ctx.tagByChange || c.kind == Kind::ImageWithPattern || (code != 6 && code != 8)) {
            t = changed ? tag : t;
        } else if (code == 6) {
            t = changed ? t ^ tag : t;
        } else if (penDefined && result == pen) {
            t = 0;
        }
    }
}

RopCase RandomRopCase(std::mt19937& rng, bool rop3) {
    RopCase c;
    c.kind = Kind(rng() % 4);
    // Mostly ROP2 codes, the copy and the ones with their own tag rules
    // often, now and then a code above 15.
    const int codes[] = {6, 8, 12, int(rng() % 16), int(rng() % 16), int(16 + rng() % 240)};
    // Half of the draws hit the fixed entries 6, 8 and 12, the codes with branches of their own in
    // the model.
    c.code = codes[rng() % 6];
    if (c.kind == Kind::ImageWithPattern || rop3) {
        c.code = int(rng() % 256);
    }
    const int w = 1 + int(rng() % 9);
    const int h = 1 + int(rng() % 4);
    c.pattern = MakePattern<uint32_t>(rng, uint8_t(rng() % 3), w, h, int(rng() % w), int(rng() % h),
                                      uint8_t(c.code));
    const double factors[] = {1.0, 0.5, 0.3};
    c.image = MakeImage<uint32_t>(rng, 0, 0, kWidth, 4, factors[rng() % 3], 0.5, uint8_t(c.code));
    c.colour = rng() & 0x00FFFFFF;
    c.colour |= uint32_t(c.code & 0xFF) << 24;
    return c;
}

int CallRop32(RND_PaintContext* ctx, RopCase& c, int y, int x0, int x1, void* row, int tag) {
    switch (c.kind) {
    case Kind::Solid:
        return RND_RopSolid32(ctx, c.colour, y, x0, x1, row, tag);
    case Kind::Pattern:
        return RND_RopPattern32(ctx, RND_PaintOf(&c.pattern.ref), y, x0, x1, row, tag);
    case Kind::Image:
        // The pointer is set on every call because a copied RopCase may still refer to another
        // object's pattern. Null selects the two-operand road, a pattern the three-operand one.
        c.image.ref.pattern = nullptr;
        return RND_RopImage32(ctx, RND_PaintOf(&c.image.ref), y, x0, x1, row, tag);
    case Kind::ImageWithPattern:
        c.image.ref.pattern = &c.pattern.ref;
        return RND_RopImage32(ctx, RND_PaintOf(&c.image.ref), y, x0, x1, row, tag);
    }
    return 0;
}

TEST_F(PainterTest, RopPainters32FollowThePerPixelModel) {
    std::mt19937 rng(6);
    for (int trial = 0; trial < 2000; ++trial) {
        RopCase c = RandomRopCase(rng, false);
        ctx_.pixelMask = rng() % 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        ctx_.tagByChange = rng() % 4 == 0;
        const int tag = int(rng() % 4) - 1;
        const int x0 = int(rng() % kWidth);
        const int x1 = x0 + int(rng() % (kWidth - x0));
        const int y = int(rng() % 8);
        std::vector<uint32_t> row(kWidth);
        for (auto& v : row) {
            // Pixels equal to the solid colour and pixels with a zero byte 3 are mixed in, so that
            // unchanged pixels and results equal to the pen occur often enough to exercise the tag
            // rules.
            v = rng() % 3 == 0 ? c.colour & 0xFFFFFF : rng() & (rng() % 2 ? 0xFFFFFFFF : 0xFFFFFF);
        }
        RandomiseTags(rng);
        StaleScratch(rng);
        if (rng() % 2 == 0) {
            std::copy(row.begin(), row.end(), pen_.begin()); // a stale pen equal to the pixels
        }
        // The painter works in place, so the model has to run on copies of the row and tags taken
        // before the call.
        std::vector<uint32_t> expected = row;
        std::vector<int> expectedTags = Tags();
        ModelRop32(ctx_, c, y, x0, x1, tag, expected, expectedTags);
        CallRop32(&ctx_, c, y, x0, x1, row.data(), tag);
        ASSERT_EQ(row, expected) << "trial " << trial << " kind " << int(c.kind) << " code "
                                 << c.code;
        ASSERT_EQ(Tags(), expectedTags)
            << "trial " << trial << " kind " << int(c.kind) << " code " << c.code;
    }
}

TEST_F(PainterTest, XorDrawnTwiceRestoresPixelsAndTags) {
    std::mt19937 rng(7);
    ctx_.pixelMask = 0x00FFFFFF;
    for (int trial = 0; trial < 200; ++trial) {
        RopCase c = RandomRopCase(rng, false);
        if (c.kind == Kind::ImageWithPattern) {
            // The three-operand code 6 is not an exclusive or of image and pixel, so this kind
            // becomes a plain image.
            c.kind = Kind::Image;
        }
        c.code = RND_ROP2_XOR;
        c.pattern.ref.code = c.image.ref.code = RND_ROP2_XOR;
        c.colour = (c.colour & 0xFFFFFF) | 0x06000000;
        std::vector<uint32_t> row(kWidth);
        for (auto& v : row) {
            // Byte 3 starts clear because the pixel mask clears it in the first paint, and a
            // second paint could not bring it back.
            v = rng() & 0xFFFFFF;
        }
        RandomiseTags(rng);
        const auto before = row;
        const auto tags = Tags();
        // Tag 0 is left out, since toggling with 0 changes nothing and the check on the tags would
        // prove nothing.
        const int tag = 1 + int(rng() % 2);
        const int x0 = int(rng() % kWidth);
        const int x1 = x0 + int(rng() % (kWidth - x0));
        CallRop32(&ctx_, c, 3, x0, x1, row.data(), tag);
        CallRop32(&ctx_, c, 3, x0, x1, row.data(), tag);
        ASSERT_EQ(row, before) << trial;
        ASSERT_EQ(Tags(), tags) << trial;
    }
    // The same for the 8-bit painters.
    std::vector<uint8_t> row8(kWidth);
    for (auto& v : row8) {
        v = uint8_t(rng());
    }
    const auto before8 = row8;
    const auto tags = Tags();
    RND_RopSolid8(&ctx_, 0x060000A5, 0, 10, 90, row8.data(), 2);
    // Makes sure the first paint really moved some tags; otherwise the comparison after the second
    // one would pass without testing anything.
    EXPECT_NE(Tags(), tags);
    RND_RopSolid8(&ctx_, 0x060000A5, 0, 10, 90, row8.data(), 2);
    EXPECT_EQ(row8, before8);
    EXPECT_EQ(Tags(), tags);
}

TEST_F(PainterTest, AndOnWhitePixelsTagsThemAsThePens) {
    // Pen AND destination on all-ones pixels gives the pen: tag 0.
    ctx_.pixelMask = 0x00FFFFFF;
    std::vector<uint32_t> row(kWidth, 0x00FFFFFF);
    RND_RopSolid32(&ctx_, 0x08123456, 0, 5, 50, row.data(), 1);
    for (int x = 0; x < kWidth; ++x) {
        EXPECT_EQ(row[size_t(x)], x >= 5 && x <= 50 ? 0x123456u : 0xFFFFFFu);
        EXPECT_EQ(RND_GetTag(&ctx_, x), x >= 5 && x <= 50 ? 0 : 3);
    }
}

TEST_F(PainterTest, RopSolidCopyPaintsTheColourWithoutScratch) {
    std::mt19937 rng(8);
    StaleScratch(rng);
    const auto save = save_, pen = pen_, pattern = pattern_;
    ctx_.pixelMask = 0x0000FFFF; // not applied on this road
    std::vector<uint32_t> row(kWidth, 0xAA000000);
    RND_RopSolid32(&ctx_, 0x0C123456, 0, 2, 4, row.data(), 2);
    // The value proves two things: the code byte 0x0C is dropped, and the mask is not applied,
    // which would have left 0x3456.
    EXPECT_EQ(row[2], 0x123456u);
    EXPECT_EQ(row[4], 0x123456u);
    EXPECT_EQ(row[5], 0xAA000000u);
    EXPECT_EQ(RND_GetTag(&ctx_, 3), 2);
    EXPECT_EQ(save_, save);
    EXPECT_EQ(pen_, pen);
    EXPECT_EQ(pattern_, pattern);
}

TEST_F(PainterTest, ImageWithPatternCopiesSourcePatternOrDestination) {
    std::mt19937 rng(9);
    ctx_.pixelMask = 0x00FFFFFF;
    TestImage im = MakeImage<uint32_t>(rng, 0, 0, kWidth, 1, 1.0, 1.0, 0);
    TestPattern p = MakePattern<uint32_t>(rng, PM_PATTERN_TRANSPARENT, 5, 1, 0, 0, 0);
    im.ref.pattern = &p.ref;
    std::vector<uint32_t> original(kWidth);
    for (auto& v : original) {
        v = rng();
    }
    // These codes return one operand unchanged: 0xCC the image, 0xF0 the pattern, 0xAA the
    // destination. Even the last one alters the row, because the pixels start with random top
    // bytes and the mask clears them.
    for (int code : {0xCC, 0xF0, 0xAA}) {
        im.ref.code = uint8_t(code);
        auto row = original;
        RND_RopImage32(&ctx_, RND_PaintOf(&im.ref), 0, 0, kWidth - 1, row.data(), RND_NO_TAG);
        for (int x = 0; x < kWidth; ++x) {
            uint32_t pat = 0xFFFFFFFF;
            PatternPixel<uint32_t>(p.ref, x, 0, &pat);
            const uint32_t want = code == 0xCC   ? ImagePixel<uint32_t>(im, x, 0)
                                  : code == 0xF0 ? pat
                                                 : original[size_t(x)];
            ASSERT_EQ(row[size_t(x)], want & 0x00FFFFFF) << code << " x " << x;
        }
    }
}

TEST_F(PainterTest, PatternWithRop3CodeOnlyMasksAndTags) {
    // A ROP3 code in a pattern's code byte: the ROP2 kernels change nothing;
    // the pixel mask clears byte 3 and the pixels it changed take the tag.
    std::mt19937 rng(10);
    ctx_.pixelMask = 0x00FFFFFF;
    TestPattern p = MakePattern<uint32_t>(rng, PM_PATTERN_TWO_COLOUR, 3, 1, 0, 0, 0x5A);
    std::vector<uint32_t> row(kWidth);
    for (int x = 0; x < kWidth; ++x) {
        // Odd pixels carry a bit in byte 3 and even ones do not, so masking changes exactly the
        // odd ones: they take tag 2 and the even ones stay at 3.
        row[size_t(x)] = x % 2 ? 0x01000000u | uint32_t(x) : uint32_t(x);
    }
    RND_RopPattern32(&ctx_, RND_PaintOf(&p.ref), 0, 0, kWidth - 1, row.data(), 2);
    for (int x = 0; x < kWidth; ++x) {
        EXPECT_EQ(row[size_t(x)], uint32_t(x));
        EXPECT_EQ(RND_GetTag(&ctx_, x), x % 2 ? 2 : 3);
    }
}

TEST_F(PainterTest, TransparentMaskAndRuleComparesWithTheForeground) {
    // Pen AND destination through a transparent mask: only the set positions
    // whose result equals the foreground take tag 0. The pen row holds what
    // an earlier paint left there - here exactly the unchanged pixels, which
    // a comparison with the stale row would find equal everywhere.
    const uint8_t mask[8] = {0xFF, 0xFF, 0, 0, 0xFF, 0, 0, 0};
    PM_DLPatternRef p{};
    p.mode = PM_PATTERN_TRANSPARENT;
    p.code = RND_ROP2_AND;
    p.width = 8;
    p.height = 1;
    const uint8_t fg[4] = {0x0F, 0x0F, 0x0F, 0};
    std::memcpy(p.foreground, fg, 4);
    p.pixels = const_cast<uint8_t*>(mask);
    ctx_.pixelMask = 0x00FFFFFF;
    std::vector<uint32_t> row(kWidth, 0x00FFFFFF);
    // Pixel 4 is set in the mask and does change, from 0xF0F0F0 to 0, yet keeps tag 3: the rule
    // asks whether the result equals the foreground, not whether the pixel changed. Pixel 12 uses
    // the same mask byte but starts white, so it does take tag 0.
    row[4] = 0x00F0F0F0; // AND gives 0, not the foreground
    std::copy(row.begin(), row.end(), pen_.begin());
    RND_RopPattern32(&ctx_, RND_PaintOf(&p), 0, 0, 15, row.data(), 1);
    for (int x = 0; x < 16; ++x) {
        const bool set = mask[x % 8] == 0xFF;
        EXPECT_EQ(row[size_t(x)], set ? (x == 4 ? 0u : 0x0F0F0Fu) : 0x00FFFFFFu) << x;
        EXPECT_EQ(RND_GetTag(&ctx_, x), set && x != 4 ? 0 : 3) << x;
    }
}

// The 8-bit raster-operation painters on complemented values with inverted
// values on give the complement of the same paint with them off, and the same
// tags.
struct Rop8Case {
    int painter; // 0 solid, 1 pattern, 2 image, 3 image with pattern
    uint32_t colour;
    TestPattern pattern;
    TestImage image;
};

void Complement(Rop8Case& c) {
    // Only the value byte is flipped; the code in byte 3 stays as it is. The painter itself has to
    // find the dual operation, as in ~(p & d) = ~p | ~d.
    c.colour ^= 0xFF;
    for (auto* b : {c.pattern.ref.foreground, c.pattern.ref.background}) {
        b[0] = uint8_t(~b[0]);
    }
    // Mask bytes say where to paint and are not values. Complementing them would turn 0xFF into 0
    // and change which positions are set, so only a colour tile is flipped.
    if (c.pattern.ref.mode == PM_PATTERN_COLOUR) {
        for (auto& v : c.pattern.data) {
            v = uint8_t(~v);
        }
    }
    for (auto& v : c.image.data) {
        v = uint8_t(~v);
    }
}

int CallRop8(RND_PaintContext* ctx, Rop8Case& c, int y, int x0, int x1, uint8_t* row, int tag) {
    c.image.ref.pattern = c.painter == 3 ? &c.pattern.ref : nullptr;
    switch (c.painter) {
    case 0:
        return RND_RopSolid8(ctx, c.colour, y, x0, x1, row, tag);
    case 1:
        return RND_RopPattern8(ctx, RND_PaintOf(&c.pattern.ref), y, x0, x1, row, tag);
    default:
        return RND_RopImage8(ctx, RND_PaintOf(&c.image.ref), y, x0, x1, row, tag);
    }
}

TEST_F(PainterTest, RopPainters8FollowTheModelAndTheDualCodes) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 1000; ++trial) {
        Rop8Case c;
        c.painter = int(rng() % 4);
        // Only the image with a pattern takes a three-operand code; the other painters stay within
        // the 16 two-operand ones.
        const int code = c.painter == 3 ? int(rng() % 256) : int(rng() % 16);
        c.colour = (rng() & 0xFF) | uint32_t(code) << 24;
        const int w = 1 + int(rng() % 9);
        c.pattern =
            MakePattern<uint8_t>(rng, uint8_t(rng() % 3), w, 2, int(rng() % w), 0, uint8_t(code));
        c.image = MakeImage<uint8_t>(rng, 0, 0, kWidth, 2, 1.0, 1.0, uint8_t(code));
        ctx_.tagByChange = rng() % 4 == 0;
        const int tag = int(rng() % 3);
        const int x0 = int(rng() % kWidth);
        const int x1 = x0 + int(rng() % (kWidth - x0));
        std::vector<uint8_t> row(kWidth);
        for (auto& v : row) {
            v = uint8_t(rng());
        }
        RandomiseTags(rng);
        const auto startTags = Tags();

        // Inverted values off: the per-pixel model (the pattern paints over
        // 0x00 where the mask is clear).
        ctx_.invertedValues = 0;
        auto plain = row;
        CallRop8(&ctx_, c, 1, x0, x1, plain.data(), tag);
        const auto plainTags = Tags();
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t old = row[size_t(x)];
            uint8_t want = old;
            if (x >= x0 && x <= x1) {
                uint8_t pen = uint8_t(c.colour);
                // A clear mask position supplies 0 as the pattern operand here, unlike the all
                // ones of the 32-bit model.
                uint8_t pat = 0;
                if (c.painter == 1) {
                    pen = 0;
                    // The copy paints the pattern alone: clear mask bytes
                    // keep the pixel.
                    if (!PatternPixel<uint8_t>(c.pattern.ref, x, 1, &pen) && code == 12) {
                        pen = old;
                    }
                } else if (c.painter >= 2) {
                    pen = ImagePixel<uint8_t>(c.image, x, 1);
                    PatternPixel<uint8_t>(c.pattern.ref, x, 1, &pat);
                }
                // The test for painter 3 comes first because code 12 is not a copy there. For
                // painter 2 the pattern value read above plays no part.
                want = c.painter == 3 ? uint8_t(rop_model::Rop3(uint32_t(code), pat, pen, old, 8))
                       : code == 12   ? pen
                                      : uint8_t(rop_model::Rop2(uint32_t(code), pen, old, 8));
            }
            ASSERT_EQ(plain[size_t(x)], want) << "trial " << trial << " x " << x;
        }

        // Inverted values on, every value complemented.
        RandomiseTags(rng);
        // The first paint changed the tags, so the starting ones are put back pixel by pixel; both
        // runs must begin alike for their tags to be comparable.
        for (int x = 0; x < kWidth; ++x) {
            RND_FillTag(&ctx_, x, x, startTags[size_t(x)]);
        }
        ctx_.invertedValues = 1;
        Complement(c);
        // Starts from the complement of the original row, not of the painted one. Pixels outside
        // the span must therefore also come out as the complement of plain, and the loop below
        // checks them as well.
        auto inverted = row;
        for (auto& v : inverted) {
            v = uint8_t(~v);
        }
        CallRop8(&ctx_, c, 1, x0, x1, inverted.data(), tag);
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(inverted[size_t(x)], uint8_t(~plain[size_t(x)]))
                << "trial " << trial << " painter " << c.painter << " code " << code << " x " << x;
        }
        ASSERT_EQ(Tags(), plainTags) << "trial " << trial;
    }
}

} // namespace
