// The display-list object and page check: the renderer's call, the bounds per
// object tag with the page's flags and modes, and the object extents against
// what the renderer paints: on random pages every pixel of a tag lies within
// that tag's bounds, and a span-code object's extent is exactly the area of
// the spans the line loops decode from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "DLRenderHarness.h"
#include "RND_DLObjectCheck.h"
#include "sandbox.h"

namespace {

using refraster::Pixel;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// The four bound arrays.
struct Bounds {
    int32_t minX[RND_CHECK_BOUND_ENTRIES];
    int32_t minY[RND_CHECK_BOUND_ENTRIES];
    int32_t maxX[RND_CHECK_BOUND_ENTRIES];
    int32_t maxY[RND_CHECK_BOUND_ENTRIES];

    explicit Bounds(int32_t fill = 7) {
        std::fill(std::begin(minX), std::end(minX), fill);
        std::fill(std::begin(minY), std::end(minY), fill);
        std::fill(std::begin(maxX), std::end(maxX), fill);
        std::fill(std::begin(maxY), std::end(maxY), fill);
    }
    int Check(RND_DLObjectCheck* check, const PM_DLPage* page, int32_t mode, int32_t wanted) {
        return RND_DLObjectCheck_CheckPage(check, page, mode, wanted, minX, minY, maxX, maxY);
    }
    std::vector<int32_t> At(int32_t i) const { return {minX[i], minY[i], maxX[i], maxY[i]}; }
};

const std::vector<int32_t> kNone = {-1, -1, -1, -1};

std::string Report(int line) {
    return std::string("ERR:") + RND_CHECK_MODULE + "," + std::to_string(line) + "\n";
}

class ObjectCheckTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Make(kWidth, kHeight);
    }
    void TearDown() override {
        h_.reset();
        SandboxTest::TearDown();
    }
    void Make(int32_t width, int32_t height) {
        h_.reset();
        h_ = std::make_unique<dltest::Harness>(width, height, Root() + "/");
        ASSERT_TRUE(h_->Ok());
        check_ = h_->renderer->renderer->state->objectCheck;
    }
    PM_DLGenerator* Dl() const { return h_->Dl(); }
    // Finishes the page; the list stays as it is until the page ends.
    PM_DLPage* Finish() {
        PM_DLPage* page = nullptr;
        EXPECT_EQ(PM_FinishPage(h_->pageManager, &page), 0);
        return page;
    }
    // Renders a finished page in the list's own format and ends it.
    void Render(PM_DLPage* page) {
        const RND_OutputLocation location = {-1, -1};
        EXPECT_EQ(RND_Renderer_Render(h_->renderer, h_->distributor, page, &dltest::kListFormat, 0,
                                      &location),
                  0);
        PM_EndPage(h_->pageManager);
    }
    // A page with one solid rectangle of tag 1 from (10, 20) to (30, 40).
    PM_DLPage* RectanglePage() {
        EXPECT_EQ(h_->StartPage(kWidth, kHeight), 0);
        EXPECT_EQ(h_->StartPaint(PM_PAINT_TEXT, 0x20406000), 0);
        const PM_PixelBox box{20, 40, 10, 30};
        EXPECT_EQ(PM_Generator_FillIntBox(h_->generator, &box), 0);
        EXPECT_EQ(h_->EndPaint(), 0);
        return Finish();
    }
    // Every object of the page's lists with its first line.
    std::vector<std::pair<PM_DLObject*, int32_t>> Objects(const PM_DLPage* page) const {
        std::vector<std::pair<PM_DLObject*, int32_t>> out;
        const PM_DLLineTable* t = page->lineTable;
        for (int32_t y = 0; y < page->height; ++y) {
            for (PM_DLObject* o = PM_DLObjectAt(t->base, t->objects[y]); o != nullptr;
                 o = PM_DLObjectAt(t->base, o->next)) {
                out.emplace_back(o, y);
            }
        }
        return out;
    }

    std::unique_ptr<dltest::Harness> h_;
    RND_DLObjectCheck* check_ = nullptr;
};

// --- The check's modes ------------------------------------------------------------

TEST_F(ObjectCheckTest, TheRenderersCallAcceptsEveryPageAndLeavesNoBounds) {
    PM_DLPage* page = RectanglePage();
    for (const int flag : {0, 1, 2, 3}) {
        SCOPED_TRACE(flag);
        page->ropFlag = flag == 1;
        page->backgroundRopFlag = flag == 2;
        page->fallbackFlag = flag == 3;
        Bounds b;
        EXPECT_EQ(b.Check(check_, page, RND_CHECK_MODE_RENDER, 0), 0);
        for (int32_t i = 0; i < RND_CHECK_BOUND_ENTRIES; ++i) {
            EXPECT_EQ(b.At(i), kNone);
        }
        EXPECT_EQ(check_->pageWidth, kWidth);
        EXPECT_EQ(check_->pageHeight, kHeight);
    }
    page->ropFlag = page->backgroundRopFlag = page->fallbackFlag = 0;
    Render(page);
}

TEST_F(ObjectCheckTest, BoundsOfAnEmptyPageAndOfOneRectangle) {
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    PM_DLPage* page = Finish();
    Bounds empty;
    EXPECT_EQ(empty.Check(check_, page, RND_CHECK_MODE_RENDER, 1), 0);
    for (int32_t i = 0; i < RND_CHECK_BOUND_ENTRIES; ++i) {
        EXPECT_EQ(empty.At(i), kNone) << i;
    }
    PM_EndPage(h_->pageManager);

    page = RectanglePage();
    for (const int32_t mode : {RND_CHECK_MODE_RENDER, RND_CHECK_MODE_WALK}) {
        Bounds b;
        EXPECT_EQ(b.Check(check_, page, mode, 1), 0);
        EXPECT_EQ(b.At(1), (std::vector<int32_t>{10, 20, 30, 40}));
        for (int32_t i = 0; i < RND_CHECK_BOUND_ENTRIES; ++i) {
            if (i != 1) {
                EXPECT_EQ(b.At(i), kNone) << i;
            }
        }
    }
    Render(page);
}

// A list whose pixels cannot be told apart from what lies under them gets the
// whole page as its bounds.
TEST_F(ObjectCheckTest, WholePageBoundsAfterAFallbackOrARasterOperation) {
    struct Case {
        const char* name;
        int32_t rop, backgroundRop, fallback;
        int32_t mode;
        int32_t whole; // entries 0 .. whole - 1 are the whole page, the others -1
    };
    const Case cases[] = {
        {"fallback, mode 2", 0, 0, 1, RND_CHECK_MODE_RENDER, 4},
        {"fallback, mode 4", 0, 0, 1, RND_CHECK_MODE_WALK, 16},
        {"raster operation, mode 2", 1, 0, 0, RND_CHECK_MODE_RENDER, 4},
        {"background raster operation, mode 2", 0, 1, 0, RND_CHECK_MODE_RENDER, 4},
        {"raster operation, mode 4", 1, 0, 0, RND_CHECK_MODE_WALK, 4},
        {"background raster operation after a fallback, mode 4", 0, 1, 1, RND_CHECK_MODE_WALK, 4},
    };
    PM_DLPage* page = RectanglePage();
    const std::vector<int32_t> whole = {0, 0, kWidth - 1, kHeight - 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->ropFlag = c.rop;
        page->backgroundRopFlag = c.backgroundRop;
        page->fallbackFlag = c.fallback;
        Bounds b;
        EXPECT_EQ(b.Check(check_, page, c.mode, 1), 0);
        for (int32_t i = 0; i < RND_CHECK_BOUND_ENTRIES; ++i) {
            EXPECT_EQ(b.At(i), i < c.whole ? whole : kNone) << i;
        }
    }
    page->ropFlag = page->backgroundRopFlag = page->fallbackFlag = 0;
    Render(page);
}

TEST_F(ObjectCheckTest, ModesOtherThanTwoAndFourAreRefused) {
    PM_DLPage* page = RectanglePage();
    // Mode 4 without bounds walks the lists of a raster-operation page and
    // accepts it, as it accepts any other.
    for (const int32_t rop : {0, 1}) {
        page->ropFlag = rop;
        Bounds b;
        EXPECT_EQ(b.Check(check_, page, RND_CHECK_MODE_WALK, 0), 0);
        EXPECT_EQ(b.At(1), kNone);
    }
    page->ropFlag = 0;
    for (const int32_t mode : {-1, 0, 1, 3, 5}) {
        SCOPED_TRACE(mode);
        for (const int32_t wanted : {0, 1}) {
            Bounds b;
            testing::internal::CaptureStdout();
            EXPECT_EQ(b.Check(check_, page, mode, wanted), 1);
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      Report(wanted ? RND_CHECK_LINE_BOUNDS_MODE : RND_CHECK_LINE_MODE));
            EXPECT_EQ(b.At(1), kNone);
        }
    }
    Render(page);
}

// An object of a kind above 0x40 has no extent: it is reported and left out,
// the page's other objects still give their bounds, and the check fails.
TEST_F(ObjectCheckTest, AnObjectOfAnUnknownKindIsReported) {
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    ASSERT_EQ(h_->StartPaint(PM_PAINT_GRAPHICS, 0), 0);
    const PM_PixelBox box{5, 15, 40, 50};
    ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &box), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    ASSERT_EQ(h_->StartPaint(PM_PAINT_IMAGE, 0), 0);
    const PM_PixelBox other{30, 40, 60, 70};
    ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &other), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    PM_DLPage* page = Finish();
    PM_DLObject* bad = PM_DLObjectAt(page->lineTable->base, page->lineTable->objects[30]);
    ASSERT_NE(bad, nullptr);
    const uint32_t kind = bad->flags & PM_DL_KIND_MASK;
    bad->flags = (bad->flags & ~PM_DL_KIND_MASK) | 0x50;
    int32_t x0 = -5, x1 = -5, lines = -5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RND_DLObjectCheck_ObjectExtent(check_, bad, &x0, &x1, &lines), 1);
    EXPECT_EQ(x0, -5);
    Bounds b;
    EXPECT_EQ(b.Check(check_, page, RND_CHECK_MODE_RENDER, 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              Report(RND_CHECK_LINE_KIND) + Report(RND_CHECK_LINE_KIND));
    EXPECT_EQ(b.At(0), (std::vector<int32_t>{40, 5, 50, 15}));
    EXPECT_EQ(b.At(2), kNone);
    bad->flags = (bad->flags & ~PM_DL_KIND_MASK) | kind;
    Render(page);
}

// --- Extents against the rendered page ---------------------------------------------

// The area each tag covers in the captured page: smallest x, smallest line,
// largest x, largest line (-1 everywhere for a tag without pixels).
std::vector<std::vector<int32_t>> TagAreas(const dltest::Harness& h) {
    std::vector<std::vector<int32_t>> area(4, {INT32_MAX, INT32_MAX, -1, -1});
    const std::vector<Pixel> pixels = h.Pixels();
    for (int32_t y = 0; y < h.sink.height; ++y) {
        for (int32_t x = 0; x < h.sink.width; ++x) {
            const int32_t t = pixels[size_t(y) * h.sink.width + x].tag;
            std::vector<int32_t>& a = area[size_t(t)];
            a = {std::min(a[0], x), std::min(a[1], y), std::max(a[2], x), std::max(a[3], y)};
        }
    }
    for (std::vector<int32_t>& a : area) {
        if (a[2] < 0) {
            a = kNone;
        }
    }
    return area;
}

// Random copy paints of columns, edge lines, trapezoids of both roundings and
// span codes: every pixel of a tag lies within the tag's bounds, and a tag
// without bounds has no pixels.
TEST_F(ObjectCheckTest, OnRandomPagesTheBoundsHoldEveryPixelOfTheirTag) {
    for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto Int = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        auto Real = [&](double lo, double hi) {
            return float(std::uniform_real_distribution<double>(lo, hi)(rng));
        };
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        PM_DLGenerator* g = Dl();
        // Some tags stay unused on some pages.
        const int32_t tags = Int(1, 3);
        for (int paint = Int(4, 12); paint > 0; --paint) {
            ASSERT_EQ(h_->StartPaint(uint32_t(Int(0, tags - 1)), uint32_t(rng()) & 0xFFFFFF00u), 0);
            for (int k = Int(1, 3); k > 0; --k) {
                const int32_t n = Int(1, 30);
                const int32_t y = Int(0, kHeight - n);
                // Edges that stay on the page on every line.
                const float a = Real(0, kWidth - 1);
                const float b = Real(0, kWidth - 1);
                const float da = (Real(0, kWidth - 1) - a) / float(n);
                const float db = (Real(0, kWidth - 1) - b) / float(n);
                switch (Int(0, 4)) {
                case 0: {
                    const int32_t x0 = Int(0, kWidth - 1);
                    ASSERT_EQ(PM_DLGenerator_AddBox(g, y, x0, Int(x0, kWidth - 1), n), 0);
                    break;
                }
                case 1:
                    ASSERT_EQ(PM_DLGenerator_AddLine(g, y, a, da, n), 0);
                    break;
                case 2:
                    ASSERT_EQ(PM_DLGenerator_AddTrapezoidInclusive(g, y, std::min(a, b),
                                                                   std::max(a, b), da, db, n),
                              0);
                    break;
                case 3:
                    ASSERT_EQ(PM_DLGenerator_AddTrapezoid(g, y, std::min(a, b), std::max(a, b), da,
                                                          db, n),
                              0);
                    break;
                default: {
                    // Spans down the page: span codes (and columns).
                    int32_t x = Int(0, kWidth - 20);
                    for (int32_t row = y; row < y + n; row += Int(0, 3)) {
                        x = std::clamp(x + Int(-6, 6), 0, kWidth - 20);
                        ASSERT_EQ(PM_DLGenerator_PutSpan(g, row, x, x + Int(0, 18)), 0);
                    }
                    break;
                }
                }
            }
            ASSERT_EQ(h_->EndPaint(), 0);
        }
        PM_DLPage* page = Finish();
        Bounds b;
        ASSERT_EQ(b.Check(check_, page, RND_CHECK_MODE_RENDER, 1), 0);
        Render(page);
        const std::vector<std::vector<int32_t>> areas = TagAreas(*h_);
        for (int32_t t = 0; t < 3; ++t) {
            SCOPED_TRACE(t);
            const std::vector<int32_t>& area = areas[size_t(t)];
            if (b.At(t) == kNone) {
                EXPECT_EQ(area, kNone);
            } else if (area != kNone) {
                EXPECT_LE(b.minX[t], area[0]);
                EXPECT_LE(b.minY[t], area[1]);
                EXPECT_GE(b.maxX[t], area[2]);
                EXPECT_GE(b.maxY[t], area[3]);
            }
        }
        for (int32_t i = 3; i < RND_CHECK_BOUND_ENTRIES; ++i) {
            EXPECT_EQ(b.At(i), kNone);
        }
    }
}

// One span-code object a page, drawn from random steps of every code form:
// short, medium and long steps, same-line steps, line skips and short and long
// repeats. Its extent, and the page bounds of its tag, are exactly the area
// the renderer paints from it.
TEST_F(ObjectCheckTest, ASpanCodeExtentIsTheAreaOfItsDecodedSpans) {
    constexpr int32_t kCodeWidth = 192;
    constexpr int32_t kCodeHeight = 400;
    Make(kCodeWidth, kCodeHeight);
    std::mt19937 rng(77);
    auto Int = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    for (int page = 0; page < 20; ++page) {
        SCOPED_TRACE(page);
        ASSERT_EQ(h_->StartPage(kCodeWidth, kCodeHeight), 0);
        const uint32_t tag = uint32_t(page % 3);
        ASSERT_EQ(h_->StartPaint(tag, 0x10203000), 0);
        int32_t y = Int(0, 20);
        int32_t x0 = Int(0, kCodeWidth - 40);
        int32_t w = Int(1, 30);
        ASSERT_EQ(PM_DLGenerator_PutSpan(Dl(), y, x0, x0 + w - 1), 0);
        int spans = 1;
        int32_t dx = 0, dy = 0;
        for (int step = Int(3, 40); step > 0; --step) {
            int repeat = 1;
            switch (Int(0, 5)) {
            case 0: // a short step, repeated
                dx = Int(-4, 3), dy = 1, w = Int(1, 7), repeat = Int(1, 12);
                break;
            case 1: // a medium step
                dx = Int(-64, 63), dy = Int(0, 1), w = Int(1, 63);
                break;
            case 2: // a long step: wide or far
                dx = Int(-200, 200), dy = Int(0, 1), w = Int(64, 200);
                break;
            case 3: // lines without a span
                dx = Int(-4, 3), dy = Int(2, 60), w = Int(1, 7);
                break;
            case 4: // a long repeat down the page
                dx = Int(-1, 1), dy = 1, w = Int(1, 20), repeat = Int(8, 300);
                break;
            default: // the same line again
                dx = Int(-30, 30), dy = 0, w = Int(1, 40);
                break;
            }
            for (; repeat > 0; --repeat) {
                const int32_t nx = x0 + dx;
                if (y + dy >= kCodeHeight || nx < 0 || nx + w > kCodeWidth) {
                    break;
                }
                // Two equal spans on consecutive lines would make a column.
                if (spans == 1 && dy == 1 && dx == 0) {
                    break;
                }
                y += dy;
                x0 = nx;
                ASSERT_EQ(PM_DLGenerator_PutSpan(Dl(), y, x0, x0 + w - 1), 0);
                ++spans;
            }
        }
        ASSERT_EQ(h_->EndPaint(), 0);
        PM_DLPage* p = Finish();
        const auto objects = Objects(p);
        ASSERT_EQ(objects.size(), 1u);
        const PM_DLObject* o = objects[0].first;
        ASSERT_EQ(o->flags & PM_DL_KIND_MASK, PM_DL_KIND_SPAN_CODE);
        int32_t minX = 0, maxX = 0, lines = 0;
        ASSERT_EQ(RND_DLObjectCheck_ObjectExtent(check_, o, &minX, &maxX, &lines), 0);
        const int32_t first = objects[0].second;
        const std::vector<int32_t> extent = {minX, first, maxX, first + lines - 1};
        Bounds b;
        ASSERT_EQ(b.Check(check_, p, RND_CHECK_MODE_RENDER, 1), 0);
        EXPECT_EQ(b.At(int32_t(tag)), extent);
        Render(p);
        EXPECT_EQ(TagAreas(*h_)[tag], extent);
    }
}

} // namespace
