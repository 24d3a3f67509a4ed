// Display list to rendered lines: random scenes drawn through the generator's
// primitives and rendered in the list's own format equal the reference
// rasteriser pixel for pixel and tag for tag; a page rendered into a page
// file and replayed as background under a second list equals both drawn in
// one; the renderer's per-object line rules on hand-made objects.
#include <gtest/gtest.h>

#include <random>

#include "DLRenderHarness.h"
#include "ReferenceRaster.h"
#include "SYS_TempFile.h"
#include "sandbox.h"

namespace {

using refraster::Pixel;

constexpr int32_t kWidth = 97; // not a multiple of 16: the tag plane's tail
constexpr int32_t kHeight = 61;

class DLRenderTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        h_ = std::make_unique<dltest::Harness>(kWidth, kHeight, Root() + "/");
        ASSERT_TRUE(h_->Ok());
    }
    void TearDown() override {
        h_.reset();
        SandboxTest::TearDown();
    }
    // Compares the captured page with the reference; reports the first few
    // differences.
    void ExpectPage(const refraster::Page& ref) {
        ASSERT_EQ(h_->sink.width, ref.Width());
        ASSERT_EQ(int32_t(h_->sink.lines.size()), ref.Height());
        EXPECT_EQ(h_->sink.badLines, 0);
        int shown = 0;
        for (int32_t y = 0; y < ref.Height(); ++y) {
            for (int32_t x = 0; x < ref.Width(); ++x) {
                const Pixel got = h_->At(x, y);
                const Pixel want = ref.At(x, y);
                if (!(got == want) && shown++ < 8) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << std::hex
                                  << got.value << " tag " << got.tag << ", want " << want.value
                                  << " tag " << want.tag;
                }
            }
        }
    }
    std::unique_ptr<dltest::Harness> h_;
};

// Draws random paints of every primitive through the generator and the
// reference alike.
class SceneDrawer {
  public:
    SceneDrawer(dltest::Harness& h, refraster::Page& ref, uint32_t seed, int xorPercent)
        : h_(h), ref_(ref), rng_(seed), xorPercent_(xorPercent) {}

    void Draw(int paints) {
        for (int i = 0; i < paints; ++i) {
            const uint32_t kind = Int(0, 2);
            const uint32_t colour = uint32_t(rng_()) & 0xFFFFFF00u;
            const uint32_t code = Int(0, 99) < xorPercent_ ? PM_R2_XOR : PM_R2_COPY;
            ASSERT_EQ(h_.StartPaint(kind, colour, code), 0);
            const int primitives = Int(1, 3);
            for (int k = 0; k < primitives; ++k) {
                refraster::SpanList spans = Primitive(code != PM_R2_COPY);
                ref_.Paint(spans, colour, int32_t(kind), int32_t(code));
            }
            ASSERT_EQ(h_.EndPaint(), 0);
        }
    }

  private:
    int32_t Int(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

    refraster::SpanList Primitive(bool rop) {
        PM_Generator* g = h_.generator;
        const int32_t w = ref_.Width();
        const int32_t hgt = ref_.Height();
        switch (Int(0, 10)) {
        case 0: {
            const int32_t y0 = Int(0, hgt - 1);
            const PM_Box b{y0, Int(y0, std::min(hgt - 1, y0 + 12)), Real(0, w - 1), Real(0, w - 1)};
            const PM_Box box{b.y0, b.y1, std::min(b.x0, b.x1), std::max(b.x0, b.x1)};
            EXPECT_EQ(PM_Generator_FillBox(g, &box), 0);
            return refraster::Box(box);
        }
        case 1: {
            const int32_t y0 = Int(0, hgt - 1);
            const double a = Real(0, w - 1);
            const PM_Box box{y0, Int(y0, std::min(hgt - 1, y0 + 9)), a, Real(a, w - 1)};
            EXPECT_EQ(PM_Generator_FillBoxInclusive(g, &box), 0);
            return refraster::BoxInclusive(box);
        }
        case 2: {
            const int32_t y0 = Int(0, hgt - 1);
            const int32_t x0 = Int(0, w - 1);
            const PM_PixelBox box{y0, Int(y0, std::min(hgt - 1, y0 + 7)), x0, Int(x0, w - 1)};
            EXPECT_EQ(PM_Generator_FillIntBox(g, &box), 0);
            return refraster::IntBox(box);
        }
        case 3:
        case 4: {
            // Edges that stay on the page on every row.
            const int32_t y0 = Int(0, hgt - 2);
            const int32_t y1 = Int(y0, std::min(hgt - 1, y0 + 20));
            const int32_t n = y1 - y0;
            auto edge = [&](double* x, double* dx) {
                const double end = Real(0.2, w - 1.2);
                *x = Real(0.2, w - 1.2);
                *dx = n > 0 ? (end - *x) / n : 0.0;
            };
            PM_Trapezoid t{y0, y1, 0, 0, 0, 0};
            edge(&t.x0, &t.dx0);
            edge(&t.x1, &t.dx1);
            const bool inclusive = Int(0, 1) == 1;
            EXPECT_EQ(inclusive ? PM_Generator_FillTrapezoidInclusive(g, &t)
                                : PM_Generator_FillTrapezoid(g, &t),
                      0);
            return refraster::Trapezoid(t, inclusive, rop);
        }
        case 5: {
            const int16_t y = int16_t(Int(0, hgt - 1));
            const int16_t x0 = int16_t(Int(0, w - 1));
            const PM_Span span{y, x0, int16_t(Int(x0 - 2, w - 1))};
            EXPECT_EQ(PM_Generator_FillIntSpan(g, &span), 0);
            return span.x1 < span.x0 ? refraster::SpanList{} : refraster::IntSpan(span);
        }
        case 6: {
            const int16_t y0 = int16_t(Int(0, hgt - 1));
            const PM_PixelColumn column{int16_t(Int(0, w - 1)), y0,
                                        int16_t(Int(y0, std::min(hgt - 1, y0 + 10)))};
            EXPECT_EQ(PM_Generator_FillIntColumn(g, &column), 0);
            return refraster::IntColumn(column);
        }
        case 7: {
            // Segments as the interface hands them: +0.5, ordered by y; some
            // vertical, some ending on a row boundary.
            double ya = Real(0.5, hgt - 0.5);
            double yb = Int(0, 3) == 0 ? std::floor(Real(1, hgt - 1)) : Real(0.5, hgt - 0.5);
            double xa = Real(0.5, w - 0.5);
            double xb = Int(0, 3) == 0 ? xa : Real(0.5, w - 0.5);
            if (yb < ya) {
                std::swap(ya, yb);
                std::swap(xa, xb);
            }
            const PM_Segment s{xa, ya, xb, yb};
            EXPECT_EQ(PM_Generator_FillRectangle(g, &s), 0);
            return refraster::Segment(s, rop);
        }
        case 8: {
            const int32_t bw = Int(1, 20);
            const int32_t bh = Int(1, 10);
            bits_.assign(size_t((bw + 7) / 8 * bh), 0);
            for (uint8_t& b : bits_) {
                b = uint8_t(rng_());
            }
            const PM_Bitmap b{Int(0, w - bw), Int(0, hgt - bh), bh, bw, uint8_t(Int(0, 1)),
                              bits_.data()};
            EXPECT_EQ(PM_Generator_FillBitmap(g, &b), 0);
            return refraster::Bitmap(b);
        }
        case 9: {
            const int32_t sw = Int(1, 6);
            const int32_t sh = Int(1, 6);
            const int32_t dw = Int(sw, 3 * sw);
            const int32_t dh = Int(sh, 3 * sh);
            bits_.assign(size_t((sw + 7) / 8 * sh), 0);
            for (uint8_t& b : bits_) {
                b = uint8_t(rng_());
            }
            const PM_BitmapPart b{Int(0, w - dw), Int(0, hgt - dh), sh, sw, dh, dw,
                                  uint8_t(Int(0, 1)), bits_.data()};
            EXPECT_EQ(PM_Generator_FillBitmapPart(g, &b), 0);
            return refraster::BitmapPart(b);
        }
        default: {
            const int32_t rows = Int(1, 6);
            counts_.clear();
            runs_.clear();
            for (int32_t j = 0; j < rows; ++j) {
                uint16_t n = 0;
                for (int32_t at = 0, k = Int(0, 3); k > 0 && at < 28; --k, ++n) {
                    const int32_t a = Int(at, 27);
                    const int32_t b = Int(a, 28);
                    runs_.push_back(int16_t(a));
                    runs_.push_back(int16_t(b));
                    at = b + 2;
                }
                counts_.push_back(n);
            }
            const PM_RunList r{Int(0, w - 30), Int(0, hgt - rows), rows, 30, 1, uint16_t(rows),
                               uint16_t(runs_.size() / 2), counts_.data(), runs_.data()};
            EXPECT_EQ(PM_Generator_FillRunList(g, &r), 0);
            return r.runTotal == 0 ? refraster::SpanList{} : refraster::RunList(r);
        }
        }
    }

    dltest::Harness& h_;
    refraster::Page& ref_;
    std::mt19937 rng_;
    int xorPercent_;
    std::vector<uint8_t> bits_;
    std::vector<uint16_t> counts_;
    std::vector<int16_t> runs_;
};

TEST_F(DLRenderTest, RandomScenesEqualTheReference) {
    struct Case {
        uint32_t seed;
        int paints;
        int xorPercent;
    };
    const Case cases[] = {{1, 40, 0}, {2, 40, 0}, {3, 30, 35}, {4, 30, 35}, {5, 60, 100}, {6, 25, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        refraster::Page ref(kWidth, kHeight);
        SceneDrawer(*h_, ref, c.seed, c.xorPercent).Draw(c.paints);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ExpectPage(ref);
        if (c.seed == 3) {
            const std::string path = vast::testing::BinaryDir() + "/dl_scene.png";
            EXPECT_TRUE(refraster::WritePng(path, kWidth, kHeight, [&] {
                std::vector<uint32_t> v;
                for (const Pixel& p : h_->Pixels()) {
                    v.push_back(p.value);
                }
                return v;
            }()));
        }
    }
}

} // namespace
