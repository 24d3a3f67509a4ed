// The display-list generator: the objects and span-code bytes its writers
// produce, mark mode, column merging, block placement, the page and paint
// state, and its primitives' rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>

#include "DLRenderHarness.h"
#include "PM_Rounding.h"
#include "SYS_Report.h"
#include "sandbox.h"

namespace {

constexpr int32_t kWidth = 97;
constexpr int32_t kHeight = 61;

class DLGeneratorTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        h_ = std::make_unique<dltest::Harness>(kWidth, kHeight, Root() + "/");
        ASSERT_TRUE(h_->Ok());
        g_ = h_->Dl();
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    }
    void TearDown() override {
        h_.reset();
        SandboxTest::TearDown();
    }
    // The objects whose first line is y, newest first.
    std::vector<PM_DLObject*> Objects(int32_t y) const {
        std::vector<PM_DLObject*> out;
        for (uint32_t off = g_->lineTable->objects[y]; off != 0;) {
            PM_DLObject* o = PM_DLObjectAt(g_->base, off);
            out.push_back(o);
            off = o->next;
        }
        return out;
    }
    static uint32_t Kind(const PM_DLObject* o) { return o->flags & PM_DL_KIND_MASK; }
    // The code bytes of a span-code object after its first span.
    static std::vector<uint8_t> Steps(PM_DLObject* o) {
        const uint8_t* code = PM_DLCodeBytes(o);
        return std::vector<uint8_t>(code + PM_DL_CODE_FIRST_STEP, code + o->counter);
    }
    static std::pair<int, int> Columns(PM_DLObject* o) {
        const auto* c = reinterpret_cast<PM_DLColumn*>(o);
        return {c->x0, c->x1};
    }
    void Spans(const std::vector<PM_Span>& spans) {
        for (const PM_Span& s : spans) {
            ASSERT_EQ(PM_DLGenerator_PutSpan(g_, s.y, s.x0, s.x1), 0);
        }
    }

    std::unique_ptr<dltest::Harness> h_;
    PM_DLGenerator* g_ = nullptr;
};

TEST_F(DLGeneratorTest, SpanCodeBytes) {
    struct Case {
        const char* name;
        std::vector<PM_Span> spans;
        int32_t line;  // first line of the object looked at
        uint32_t kind; // its kind
        int count;     // column line count
        int x0, x1;    // its first span or columns
        std::vector<uint8_t> steps;
    };
    const Case cases[] = {
        {"equal spans make a column", {{10, 5, 9}, {11, 5, 9}}, 10, PM_DL_KIND_COLUMN, 2, 5, 9, {}},
        {"a third extends it",
         {{10, 5, 9}, {11, 5, 9}, {12, 5, 9}},
         10,
         PM_DL_KIND_COLUMN,
         3,
         5,
         9,
         {}},
        {"short step", {{10, 5, 9}, {11, 6, 9}}, 10, PM_DL_KIND_SPAN_CODE, 0, 5, 9, {0x4D}},
        {"short repeat",
         {{10, 5, 9}, {11, 6, 10}, {12, 7, 11}, {13, 8, 12}},
         10,
         PM_DL_KIND_SPAN_CODE,
         0,
         5,
         9,
         {0x5D, 3}},
        {"line skip", {{10, 5, 9}, {20, 5, 9}}, 10, PM_DL_KIND_SPAN_CODE, 0, 5, 9, {0x80, 9, 0x5C}},
        {"medium step",
         {{10, 5, 9}, {11, 45, 49}},
         10,
         PM_DL_KIND_SPAN_CODE,
         0,
         5,
         9,
         {0x85, 0xE8}},
        {"long step",
         {{10, 5, 9}, {11, 205, 304}},
         10,
         PM_DL_KIND_SPAN_CODE,
         0,
         5,
         9,
         {0xC0, 100, 0x80 | 0x40, 200}},
        {"same line",
         {{10, 5, 9}, {10, 20, 22}},
         10,
         PM_DL_KIND_SPAN_CODE,
         0,
         5,
         9,
         {0x83, 64 + 15}},
        {"long repeat",
         {{10, 0, 0},
          {11, 1, 1},
          {12, 2, 2},
          {13, 3, 3},
          {14, 4, 4},
          {15, 5, 5},
          {16, 6, 6},
          {17, 7, 7},
          {18, 8, 8}},
         10,
         PM_DL_KIND_SPAN_CODE,
         0,
         0,
         0,
         {0x1D, 0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(h_->StartPaint(0, 0x11223300), 0);
        Spans(c.spans);
        ASSERT_EQ(h_->EndPaint(), 0);
        const std::vector<PM_DLObject*> objects = Objects(c.line);
        ASSERT_EQ(objects.size(), 1u);
        PM_DLObject* o = objects[0];
        EXPECT_EQ(Kind(o), c.kind);
        EXPECT_EQ(Columns(o), std::make_pair(c.x0, c.x1));
        if (c.kind == PM_DL_KIND_COLUMN) {
            EXPECT_EQ(o->count, c.count);
            EXPECT_EQ(o->counter, 0);
        } else {
            EXPECT_EQ(Steps(o), c.steps);
            EXPECT_EQ(o->count, 0); // read position
        }
        PM_Generator_EndPage(h_->generator);
    }
}

TEST_F(DLGeneratorTest, WideSpansAndFarLinesStartNewObjects) {
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    Spans({{10, 5, 9}, {11, 5, 20004}}); // 20,000 wide: no step holds it
    EXPECT_EQ(Objects(10).size(), 1u);
    ASSERT_EQ(Objects(11).size(), 1u);
    EXPECT_EQ(Columns(Objects(11)[0]), std::make_pair(5, 20004));
    ASSERT_EQ(h_->EndPaint(), 0);
}

// A trapezoid object holds its edges and steps as PM_DLFixed gives them,
// for values whose 16.16 form lies well inside the 32-bit range, at its
// ends, beyond them and not finite (the writer converts four at a time
// where it can).
TEST_F(DLGeneratorTest, TrapezoidObjectsHoldTheirValuesInFixedPoint) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values = {0.0f,      -0.0f,     0.5f,      -0.5f,       1.0f / 65536,
                                 -1.0f / 131072,       32767.998f, -32767.998f, 32768.0f,
                                 -32768.0f, 32768.004f, -32768.004f, 1e30f,     -1e30f,
                                 inf,       -inf,      nan,       1e-40f,      -1e-40f};
    std::mt19937 rng(59);
    std::uniform_real_distribution<float> near(-40000.0f, 40000.0f);
    std::uniform_real_distribution<float> small(-3.0f, 3.0f);
    for (int i = 0; i < 400; ++i) {
        values.push_back(i % 2 ? near(rng) : small(rng));
    }
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        // Each value in each place, beside values of the other kinds.
        const float v[4] = {values[i], values[(i * 7 + 3) % values.size()],
                            values[(i * 13 + 5) % values.size()], values[(i * 3 + 1) % values.size()]};
        for (int turn = 0; turn < 4; ++turn) {
            const float l = v[turn % 4], r = v[(turn + 1) % 4], ls = v[(turn + 2) % 4],
                        rs = v[(turn + 3) % 4];
            const int32_t y = int32_t((i * 4 + turn) % (kHeight - 5));
            ASSERT_EQ(PM_DLGenerator_AddTrapezoid(g_, y, l, r, ls, rs, 5), 0);
            const auto* t = reinterpret_cast<const PM_DLTrapezoidObject*>(Objects(y)[0]);
            ASSERT_EQ(Kind(&t->header), PM_DL_KIND_TRAPEZOID);
            EXPECT_EQ(t->left, PM_DLFixed(l)) << l;
            EXPECT_EQ(t->right, PM_DLFixed(r)) << r;
            EXPECT_EQ(t->leftStep, PM_DLFixed(ls)) << ls;
            EXPECT_EQ(t->rightStep, PM_DLFixed(rs)) << rs;
        }
    }
    ASSERT_EQ(h_->EndPaint(), 0);
}

TEST_F(DLGeneratorTest, MarkModeCodesUpwardSpansAtTheEndOfThePaint) {
    for (const bool xorPaint : {false, true}) {
        SCOPED_TRACE(xorPaint ? "XOR" : "copy");
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(h_->StartPaint(0, 0, xorPaint ? PM_R2_XOR : PM_R2_COPY), 0);
        Spans({{10, 5, 9}, {9, 1, 3}});
        EXPECT_EQ(g_->markMode, 1);
        EXPECT_TRUE(Objects(9).empty()); // held as marks until the paint ends
        Spans({{9, 2, 6}, {10, 20, 22}});
        ASSERT_EQ(h_->EndPaint(), 0);
        EXPECT_EQ(g_->markMode, 0);
        // The line-10 span before the switch stays in its own object.
        EXPECT_EQ(Objects(10).size(), 1u);
        const std::vector<PM_DLObject*> nine = Objects(9);
        ASSERT_EQ(nine.size(), 1u);
        if (xorPaint) {
            // Overlapping marks stay apart: newest first, then the older one
            // (dx -1, width 3), then line 10.
            EXPECT_EQ(Columns(nine[0]), std::make_pair(2, 6));
            EXPECT_EQ(Steps(nine[0]), (std::vector<uint8_t>{0x33, 0x80 + 3, 0x80 | (19 + 64)}));
        } else {
            // A copy paint merges them into 1..6.
            EXPECT_EQ(Columns(nine[0]), std::make_pair(1, 6));
            EXPECT_EQ(Steps(nine[0]), (std::vector<uint8_t>{0x80 + 3, 0x80 | (19 + 64)}));
        }
        PM_Generator_EndPage(h_->generator);
    }
}

TEST_F(DLGeneratorTest, NeighbouringColumnsOfOnePaintMerge) {
    ASSERT_EQ(h_->StartPaint(0, 0x10203000), 0);
    ASSERT_EQ(PM_DLGenerator_AddBox(g_, 10, 0, 9, 6), 0);
    ASSERT_EQ(PM_DLGenerator_AddBox(g_, 10, 10, 19, 6), 0);
    ASSERT_EQ(Objects(10).size(), 1u);
    EXPECT_EQ(Columns(Objects(10)[0]), std::make_pair(0, 19));
    // Another line count, a gap, or an XOR paint keep them apart.
    ASSERT_EQ(PM_DLGenerator_AddBox(g_, 10, 20, 29, 7), 0);
    ASSERT_EQ(PM_DLGenerator_AddBox(g_, 10, 40, 49, 7), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    ASSERT_EQ(h_->StartPaint(0, 0x10203000, PM_R2_XOR), 0);
    ASSERT_EQ(PM_DLGenerator_AddBox(g_, 30, 0, 9, 6), 0);
    ASSERT_EQ(PM_DLGenerator_AddBox(g_, 30, 5, 19, 6), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    EXPECT_EQ(Objects(10).size(), 3u);
    EXPECT_EQ(Objects(30).size(), 2u);
}

// Every object lies inside its block's 16,360 data bytes, the first at
// offset 4, none overlapping another: checked over a list of several blocks
// of all kinds.
TEST_F(DLGeneratorTest, ObjectsStayInsideTheirBlocks) {
    std::mt19937 rng(7);
    for (int paint = 0; paint < 400; ++paint) {
        ASSERT_EQ(h_->StartPaint(uint32_t(paint % 3), uint32_t(rng()) & 0xFFFFFF00u), 0);
        for (int k = 0; k < 12; ++k) {
            const int32_t y = int32_t(rng() % (kHeight - 8));
            const int32_t x = int32_t(rng() % 80);
            switch (rng() % 4) {
            case 0:
                ASSERT_EQ(PM_DLGenerator_PutSpan(g_, y, x, x + int32_t(rng() % 9)), 0);
                ASSERT_EQ(PM_DLGenerator_PutSpan(g_, y + 1, x + 1, x + 40), 0);
                break;
            case 1:
                ASSERT_EQ(PM_DLGenerator_AddBox(g_, y, x, x + 3, 6), 0);
                break;
            case 2:
                ASSERT_EQ(PM_DLGenerator_AddLine(g_, y, float(x), 0.5f, 5), 0);
                break;
            default:
                ASSERT_EQ(PM_DLGenerator_AddTrapezoid(g_, y, float(x), float(x + 5), 0, 0, 5), 0);
                break;
            }
        }
        ASSERT_EQ(h_->EndPaint(), 0);
    }
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(h_->generator, &page), 0);
    std::map<const PM_DLBlock*, std::vector<std::pair<ptrdiff_t, ptrdiff_t>>> extents;
    int blocks = 0;
    for (const PM_DLBlock* b = g_->firstBlock; b != nullptr;
         b = b->next ? reinterpret_cast<const PM_DLBlock*>(g_->base + b->next) : nullptr) {
        extents[b];
        ++blocks;
    }
    ASSERT_GE(blocks, 3);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (PM_DLObject* o : Objects(y)) {
            const auto* at = reinterpret_cast<const uint8_t*>(o);
            const PM_DLBlock* block = nullptr;
            for (auto& [b, list] : extents) {
                if (at >= b->data && at < b->data + PM_DL_BLOCK_CAPACITY) {
                    block = b;
                }
            }
            ASSERT_NE(block, nullptr);
            const ptrdiff_t start = at - block->data;
            ptrdiff_t size = 0;
            switch (Kind(o)) {
            case PM_DL_KIND_COLUMN:
                size = sizeof(PM_DLColumn);
                break;
            case PM_DL_KIND_EDGE_LINE:
                size = sizeof(PM_DLEdgeLine);
                break;
            case PM_DL_KIND_SPAN_CODE:
                size = sizeof(PM_DLObject) + o->counter;
                break;
            default:
                size = sizeof(PM_DLTrapezoidObject);
                break;
            }
            EXPECT_EQ(start % 4, 0);
            EXPECT_LE(start + size, PM_DL_BLOCK_CAPACITY);
            extents[block].push_back({start, start + size});
        }
    }
    for (auto& [b, list] : extents) {
        std::sort(list.begin(), list.end());
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().first, PM_DL_FIRST_OBJECT);
        for (size_t i = 1; i < list.size(); ++i) {
            EXPECT_LE(list[i - 1].second, list[i].first);
        }
        EXPECT_LE(list.back().second, b->fill);
    }
    PM_Generator_EndPage(h_->generator);
}

// A random span stream (repeats past 255, line skips of 256 and more, widths
// above 0x3FFF, spans above their predecessor that start mark mode) written
// in one paint and read back by the renderer covers exactly the pixels the
// spans cover: their union in a copy paint, their parity in an XOR paint.
class DLSpanRoundTrip : public vast::testing::SandboxTest {};

TEST_F(DLSpanRoundTrip, RandomStreamsGiveBackTheirPixels) {
    constexpr int32_t width = 16600;
    constexpr int32_t height = 420;
    {
        dltest::Harness h(width, height, Root() + "/");
        ASSERT_TRUE(h.Ok());
        for (const uint32_t code : {PM_R2_COPY, PM_R2_XOR}) {
            SCOPED_TRACE(code == PM_R2_XOR ? "XOR" : "copy");
            std::mt19937 rng(code);
            auto pick = [&](int32_t lo, int32_t hi) {
                return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
            };
            std::vector<PM_Span> spans;
            int32_t y = 0;
            int32_t x = 100;
            auto add = [&](int32_t line, int32_t x0, int32_t x1) {
                spans.push_back({int16_t(line), int16_t(x0), int16_t(x1)});
            };
            add(0, 7, 7 + 0x4000); // wider than a long step holds
            bool jumped = false;
            while (y < height - 1 && spans.size() < 4000) {
                // One jump of 256 lines or more at about line 40, the rest in
                // small steps.
                int32_t what = pick(0, 9);
                if (!jumped && y >= 40) {
                    what = 1;
                } else if (what == 1) {
                    what = 4;
                }
                switch (what) {
                case 0: { // one step repeated 300 times on one line
                    const int32_t dx = pick(1, 3);
                    for (int32_t k = 0; k < 300 && x + 4 < 16000; ++k, x += dx) {
                        add(y, x, x + 1);
                    }
                    x = pick(0, 2000);
                    break;
                }
                case 1: // a far line
                    y += pick(256, 270);
                    add(y, x, x + pick(0, 30));
                    jumped = true;
                    break;
                case 2: // wider than 0x3FFF
                    add(y, 10, 10 + pick(0x3FFF, 16500));
                    break;
                case 3: // above the previous span
                    add(std::max(0, y - pick(1, 5)), pick(0, 16000), pick(16000, 16599));
                    break;
                default: { // a slanted run
                    const int32_t dx = pick(-70, 70);
                    const int32_t w = pick(1, 80);
                    for (int32_t k = pick(1, 20); k > 0 && y < height - 1; --k) {
                        y = std::min(height - 1, y + pick(0, 2));
                        x = std::clamp(x + dx, 0, 16400);
                        add(y, x, x + w - 1);
                    }
                    break;
                }
                }
            }
            // The stream holds what it is meant to exercise.
            bool farLine = false, wide = false, upward = false;
            for (size_t i = 0; i < spans.size(); ++i) {
                wide |= spans[i].x1 - spans[i].x0 + 1 > 0x3FFF;
                if (i > 0) {
                    farLine |= spans[i].y - spans[i - 1].y >= 256;
                    upward |= spans[i].y < spans[i - 1].y;
                }
            }
            EXPECT_TRUE(farLine);
            EXPECT_TRUE(wide);
            EXPECT_TRUE(upward);
            ASSERT_EQ(h.StartPage(width, height), 0);
            ASSERT_EQ(h.StartPaint(1, 0x0000FF00, code), 0);
            for (const PM_Span& s : spans) {
                ASSERT_EQ(PM_Generator_FillIntSpan(h.generator, &s), 0)
                    << s.y << ": " << s.x0 << ".." << s.x1;
            }
            ASSERT_EQ(h.EndPaint(), 0);
            ASSERT_EQ(h.Render(dltest::kListFormat), 0);
            ASSERT_EQ(int32_t(h.sink.lines.size()), height);
            EXPECT_EQ(h.sink.badLines, 0);
            // Expected painted intervals of every line.
            std::vector<std::vector<std::pair<int32_t, int32_t>>> perLine(height);
            for (const PM_Span& s : spans) {
                perLine[size_t(s.y)].push_back({s.x0, s.x1});
            }
            std::vector<int32_t> depth(width + 1);
            for (int32_t line = 0; line < height; ++line) {
                std::vector<std::pair<int32_t, int32_t>> got;
                for (const dltest::Run& r : h.sink.lines[size_t(line)]) {
                    if (r.value != 0x00FFFFFF) {
                        got.push_back({r.x0, r.x1});
                    }
                }
                if (perLine[size_t(line)].empty()) {
                    ASSERT_TRUE(got.empty()) << "line " << line;
                    continue;
                }
                std::fill(depth.begin(), depth.end(), 0);
                for (auto [a, b] : perLine[size_t(line)]) {
                    ++depth[size_t(a)];
                    --depth[size_t(b) + 1];
                }
                std::vector<std::pair<int32_t, int32_t>> want;
                int32_t d = 0;
                for (int32_t px = 0; px < width; ++px) {
                    d += depth[size_t(px)];
                    const bool painted = code == PM_R2_XOR ? (d & 1) != 0 : d > 0;
                    if (painted && !want.empty() && want.back().second == px - 1) {
                        want.back().second = px;
                    } else if (painted) {
                        want.push_back({px, px});
                    }
                }
                ASSERT_EQ(got, want) << "line " << line;
            }
        }
    }
}

TEST_F(DLGeneratorTest, PrimitiveRounding) {
    struct Case {
        const char* name;
        std::function<int(PM_Generator*)> draw;
        int32_t line;
        std::vector<std::pair<int, int>> columns; // objects of the line, newest first
        std::vector<uint32_t> kinds;
    };
    const Case cases[] = {
        {"centre box too thin",
         [](PM_Generator* g) {
             const PM_Box b{10, 10, 10.2, 10.4};
             return PM_Generator_FillBox(g, &b);
         },
         10,
         {},
         {}},
        {"centre box one column",
         [](PM_Generator* g) {
             const PM_Box b{10, 10, 10.5, 11.5};
             return PM_Generator_FillBox(g, &b);
         },
         10,
         {{11, 11}},
         {PM_DL_KIND_SPAN_CODE}},
        {"inclusive box",
         [](PM_Generator* g) {
             const PM_Box b{10, 10, 10.2, 10.4};
             return PM_Generator_FillBoxInclusive(g, &b);
         },
         10,
         {{10, 10}},
         {PM_DL_KIND_SPAN_CODE}},
        {"five rows are one column",
         [](PM_Generator* g) {
             const PM_PixelBox b{0, 4, 3, 8};
             return PM_Generator_FillIntBox(g, &b);
         },
         0,
         {{3, 8}},
         {PM_DL_KIND_COLUMN}},
        {"four rows merge into one",
         [](PM_Generator* g) {
             const PM_PixelBox b{0, 3, 3, 8};
             return PM_Generator_FillIntBox(g, &b);
         },
         0,
         {{3, 8}},
         {PM_DL_KIND_COLUMN}},
        {"six-row trapezoid",
         [](PM_Generator* g) {
             const PM_Trapezoid t{0, 5, 2.0, 9.0, 0.5, 1.0};
             return PM_Generator_FillTrapezoid(g, &t);
         },
         0,
         {},
         {PM_DL_KIND_TRAPEZOID}},
        {"flat segment",
         [](PM_Generator* g) {
             const PM_Segment s{0.5, 0.5, 8.5, 0.9};
             return PM_Generator_FillRectangle(g, &s);
         },
         0,
         {{0, 8}},
         {PM_DL_KIND_SPAN_CODE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(h_->StartPaint(0, 0), 0);
        ASSERT_EQ(c.draw(h_->generator), 0);
        ASSERT_EQ(h_->EndPaint(), 0);
        const std::vector<PM_DLObject*> objects = Objects(c.line);
        ASSERT_EQ(objects.size(), c.kinds.size());
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(Kind(objects[i]), c.kinds[i]);
            if (i < c.columns.size()) {
                EXPECT_EQ(Columns(objects[i]), c.columns[i]);
            }
        }
        PM_Generator_EndPage(h_->generator);
    }
}

TEST_F(DLGeneratorTest, XorRowsAreWrittenRowByRow) {
    ASSERT_EQ(h_->StartPaint(0, 0, PM_R2_XOR), 0);
    const PM_Trapezoid t{0, 5, 2.0, 9.0, 0.5, 1.0};
    ASSERT_EQ(PM_Generator_FillTrapezoid(h_->generator, &t), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    ASSERT_EQ(Objects(0).size(), 1u);
    EXPECT_EQ(Kind(Objects(0)[0]), PM_DL_KIND_SPAN_CODE);
    for (int32_t y = 0; y <= 5; ++y) {
        EXPECT_EQ(g_->lineTable->flags[y], PM_DL_LINE_ROP);
    }
    EXPECT_EQ(g_->lineTable->flags[6], 0);
}

// A thin XOR stroke is a segment; its last row was written a second time
// where the row's top lies at x1, erasing that pixel again.
TEST_F(DLGeneratorTest, XorVerticalSegmentPaintsEveryRowOnce) {
    for (const uint32_t code : {PM_R2_COPY, PM_R2_XOR}) {
        SCOPED_TRACE(code == PM_R2_XOR ? "XOR" : "copy");
        // Copy paints 0x000000; XOR turns white into it.
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(h_->StartPaint(0, code == PM_R2_XOR ? 0xFFFFFF00u : 0u, code), 0);
        for (const PM_Segment& s :
             {PM_Segment{3.5, 0.5, 3.5, 10.5}, PM_Segment{20.5, 0.5, 24.5, 10.0}}) {
            ASSERT_EQ(PM_Generator_FillRectangle(h_->generator, &s), 0);
        }
        ASSERT_EQ(h_->EndPaint(), 0);
        // Rows 1..9 are one edge-line object.
        bool edge = false;
        for (PM_DLObject* o : Objects(1)) {
            edge |= Kind(o) == PM_DL_KIND_EDGE_LINE && o->count == 9;
        }
        EXPECT_TRUE(edge);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        for (int32_t y = 0; y <= 10; ++y) {
            EXPECT_EQ(h_->At(3, y).value, 0u) << "row " << y;
            EXPECT_EQ(h_->At(2, y).value, 0x00FFFFFFu);
        }
        EXPECT_EQ(h_->At(3, 11).value, 0x00FFFFFFu);
        EXPECT_EQ(h_->At(24, 10).value, 0u); // the one pixel of the row y1 = 10
    }
}

TEST_F(DLGeneratorTest, EnlargedBitmapPaintsBlocks) {
    const uint8_t bits[2] = {0x80, 0x40}; // a diagonal of 2 x 2
    const PM_BitmapPart b{10, 20, 2, 2, 4, 4, 1, bits};
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    ASSERT_EQ(PM_Generator_FillBitmapPart(h_->generator, &b), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            const bool painted = (x < 2) == (y < 2);
            EXPECT_EQ(h_->At(10 + x, 20 + y).value, painted ? 0u : 0x00FFFFFFu) << x << "," << y;
        }
    }
}

// The display list of a page as bytes: every line's flag and objects, each
// object's header (its link too) and body.
std::vector<uint8_t> ListBytes(const PM_DLGenerator* g, int32_t height) {
    std::vector<uint8_t> out;
    const auto put = [&out](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    };
    for (int32_t y = 0; y < height; ++y) {
        put(&g->lineTable->flags[y], 1);
        for (uint32_t off = g->lineTable->objects[y]; off != 0;) {
            PM_DLObject* o = PM_DLObjectAt(g->base, off);
            put(o, sizeof *o);
            const uint32_t kind = o->flags & PM_DL_KIND_MASK;
            put(PM_DLCodeBytes(o), kind == PM_DL_KIND_SPAN_CODE ? o->counter : 4);
            off = o->next;
        }
    }
    return out;
}

TEST_F(DLGeneratorTest, RunListsCodeAsTheirRunsOneByOne) {
    // Glyph-like run lists (several runs a row, rows repeating, shifting,
    // skipped, wide and narrow, later lists above earlier ones) written as
    // lists, and their runs written one span at a time after the same flush:
    // the same display list.
    std::mt19937 rng(59);
    for (int page = 0; page < 20; ++page) {
        struct List {
            int32_t x, y, rows;
            std::vector<uint16_t> counts;
            std::vector<int16_t> runs;
        };
        std::vector<List> lists;
        for (int n = 0; n < 12; ++n) {
            List l;
            l.rows = 1 + int32_t(rng() % 20);
            l.x = int32_t(rng() % 60);
            l.y = int32_t(rng() % uint32_t(kHeight - l.rows));
            const int32_t width = 1 + int32_t(rng() % 36);
            std::vector<int16_t> previous;
            for (int32_t j = 0; j < l.rows; ++j) {
                std::vector<int16_t> row;
                if (!previous.empty() && rng() % 3 == 0) {
                    row = previous; // the row above again
                } else if (rng() % 6 != 0) {
                    for (int32_t x = int32_t(rng() % 4); x < width;) {
                        const int32_t end = std::min(width - 1, x + int32_t(rng() % 9));
                        row.push_back(int16_t(x));
                        row.push_back(int16_t(end));
                        x = end + 2 + int32_t(rng() % 6);
                    }
                }
                l.counts.push_back(uint16_t(row.size() / 2));
                l.runs.insert(l.runs.end(), row.begin(), row.end());
                previous = row;
            }
            lists.push_back(std::move(l));
        }
        dltest::Harness listHarness(kWidth, kHeight, Root() + "/");
        dltest::Harness runHarness(kWidth, kHeight, Root() + "/");
        ASSERT_TRUE(listHarness.Ok() && runHarness.Ok());
        ASSERT_EQ(listHarness.StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(runHarness.StartPage(kWidth, kHeight), 0);
        PM_DLGenerator* byList = listHarness.Dl();
        PM_DLGenerator* byRun = runHarness.Dl();
        for (const List& l : lists) {
            const PM_RunList r{l.x, l.y, l.rows, 40, 1, uint16_t(l.rows),
                               uint16_t(l.runs.size() / 2), l.counts.data(), l.runs.data()};
            if (r.runTotal == 0) {
                continue;
            }
            ASSERT_EQ(PM_Generator_FillRunList(listHarness.generator, &r), 0);
            ASSERT_EQ(PM_DLGenerator_FlushMarks(byRun), 0);
            const int16_t* run = l.runs.data();
            for (int32_t j = 0; j < l.rows; ++j) {
                for (uint16_t k = 0; k < l.counts[size_t(j)]; ++k, run += 2) {
                    ASSERT_EQ(PM_DLGenerator_PutSpan(byRun, l.y + j, l.x + run[0], l.x + run[1]), 0);
                }
            }
        }
        ASSERT_EQ(PM_DLGenerator_FlushMarks(byList), 0);
        ASSERT_EQ(PM_DLGenerator_FlushMarks(byRun), 0);
        const std::vector<uint8_t> listed = ListBytes(byList, kHeight);
        EXPECT_GT(listed.size(), size_t(kHeight) * 2);
        ASSERT_EQ(listed, ListBytes(byRun, kHeight)) << "page " << page;
    }
}

// Span batches and mark flushes code in a loop of their own; with the
// generator's one-by-one switch every span goes through the one-span writer
// instead. Random streams (steps of every form, repeats past 8 and 255, line
// skips below and above 256, widths past 0x3FFF, spans off the page and
// empty ones, upward spans that start mark mode, columns) in random batch
// sizes and paints of both kinds, over several blocks, give the same list
// both ways.
TEST_F(DLGeneratorTest, SpanBatchesAndMarkFlushesCodeAsOneSpanAtATime) {
    constexpr int32_t width = 17000;
    constexpr int32_t height = 900;
    std::mt19937 rng(4);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::vector<PM_Span> spans;
        int32_t y = pick(0, 20);
        int32_t x = pick(0, 3000);
        auto add = [&](int32_t line, int32_t x0, int32_t x1) {
            spans.push_back({int16_t(line), int16_t(x0), int16_t(x1)});
        };
        while (spans.size() < 24000) {
            if (y >= height - 2) {
                y = pick(0, 50); // from the top again, mostly above what is there
            }
            switch (pick(0, 11)) {
            case 0: { // one step repeated, sometimes past 255
                const int32_t dx = pick(-3, 3);
                const int32_t w = pick(1, 9);
                const int32_t dy = pick(0, 1);
                for (int32_t k = pick(2, 300); k > 0; --k) {
                    y = std::min(height - 1, y + dy);
                    x = std::clamp(x + dx, 0, 16000);
                    add(y, x, x + w - 1);
                }
                break;
            }
            case 1: // a skip, short or past 256 lines
                y = std::min(height - 1, y + (pick(0, 3) == 0 ? pick(256, 300) : pick(2, 255)));
                add(y, x, x + pick(0, 30));
                break;
            case 2: // wider than a long step holds, or a long step
                add(y, pick(0, 100), pick(0x3FF0, 16900));
                break;
            case 3: // above the previous span: mark mode
                y = std::max(0, y - pick(1, 40));
                add(y, x, x + pick(0, 40));
                break;
            case 4: // a column
                for (int32_t k = pick(2, 12); k > 0 && y < height - 1; --k) {
                    add(++y, x, x + 5);
                }
                break;
            case 5: // off the page or empty
                add(pick(0, 1) ? -1 - pick(0, 5) : height + pick(0, 5), 1, 2);
                add(y, x + 3, x);
                break;
            case 6: // back up now and then
                if (pick(0, 3) == 0) {
                    y = pick(0, y);
                }
                break;
            default: { // a slanted run in the first or the second form
                const int32_t dx = pick(0, 1) ? pick(-4, 3) : pick(-64, 63);
                const int32_t w = pick(0, 1) ? pick(1, 7) : pick(1, 63);
                for (int32_t k = pick(1, 40); k > 0; --k) {
                    y = std::min(height - 1, y + pick(0, 1));
                    x = std::clamp(x + dx, 0, 16500);
                    add(y, x, x + w - 1);
                }
                break;
            }
            }
        }
        const uint32_t code = round % 3 == 2 ? PM_R2_XOR : PM_R2_COPY;
        dltest::Harness fast(width, height, Root() + "/");
        dltest::Harness general(width, height, Root() + "/");
        ASSERT_TRUE(fast.Ok() && general.Ok());
        general.Dl()->oneByOne = 1;
        for (dltest::Harness* h : {&fast, &general}) {
            ASSERT_EQ(h->StartPage(width, height), 0);
            ASSERT_EQ(h->StartPaint(1, 0x00405060, code), 0);
        }
        // The same batches and flushes on both.
        size_t at = 0;
        bool marked = false;
        while (at < spans.size()) {
            const size_t n = std::min(spans.size() - at, size_t(pick(1, 200)));
            const int a = PM_DLGenerator_PutSpans(fast.Dl(), spans.data() + at, int32_t(n));
            const int b = PM_DLGenerator_PutSpans(general.Dl(), spans.data() + at, int32_t(n));
            ASSERT_EQ(a, b) << "batch at " << at;
            if (a != 0) { // a span off the page: the rest of its batch goes on
                for (size_t i = at; i < at + n; ++i) {
                    const PM_Span& s = spans[i];
                    ASSERT_EQ(PM_DLGenerator_PutSpan(fast.Dl(), s.y, s.x0, s.x1),
                              PM_DLGenerator_PutSpan(general.Dl(), s.y, s.x0, s.x1));
                }
            }
            marked |= fast.Dl()->markMode != 0;
            at += n;
            if (pick(0, 15) == 0) {
                ASSERT_EQ(PM_DLGenerator_FlushMarks(fast.Dl()), 0);
                ASSERT_EQ(PM_DLGenerator_FlushMarks(general.Dl()), 0);
            }
        }
        EXPECT_TRUE(marked);
        ASSERT_EQ(fast.EndPaint(), 0);
        ASSERT_EQ(general.EndPaint(), 0);
        EXPECT_NE(fast.Dl()->firstBlock, fast.Dl()->currentBlock) << "several blocks";
        const std::vector<uint8_t> bytes = ListBytes(fast.Dl(), height);
        EXPECT_GT(bytes.size(), size_t(PM_DL_BLOCK_CAPACITY));
        ASSERT_EQ(bytes, ListBytes(general.Dl(), height));
    }
}

// Glyph-like lists drawn again and again at other places, in paints of
// every kind (copy and XOR), some partly off the page or left of x 0, some
// changed in place between draws (same arrays, other runs), some with line
// skips that start new objects, over several blocks: the list writer (which
// copies a list it coded before) gives the list its runs give one span at a
// time. Every other draw carries the list's stamp, which a change in place
// renews (as a glyph cache's copy is stamped): a stamped list is copied
// without comparing, and a change is never missed.
TEST_F(DLGeneratorTest, RunListsDrawnAgainCodeAsTheirRunsOneByOne) {
    constexpr int32_t width = 600;
    constexpr int32_t height = 700;
    std::mt19937 rng(1959);
    struct List {
        int32_t rows;
        std::vector<uint16_t> counts;
        std::vector<int16_t> runs;
        uint16_t total;
        uint64_t stamp = 0;
    };
    uint64_t stamps = 0;
    std::vector<List> lists;
    for (int n = 0; n < 10; ++n) {
        List l;
        const bool tall = n == 9; // empty rows between: a skip of 256 lines and more
        l.rows = tall ? 300 : 1 + int32_t(rng() % 40);
        const int32_t w = 1 + int32_t(rng() % 50);
        std::vector<int16_t> previous;
        for (int32_t j = 0; j < l.rows; ++j) {
            std::vector<int16_t> row;
            if (tall && j > 2 && j < 297) {
                // no runs
            } else if (!previous.empty() && rng() % 3 == 0) {
                row = previous;
            } else if (rng() % 8 != 0) {
                for (int32_t x = int32_t(rng() % 4); x < w;) {
                    const int32_t end = std::min(w - 1, x + int32_t(rng() % 9));
                    row.push_back(int16_t(x));
                    row.push_back(int16_t(rng() % 16 == 0 ? x - 1 : end)); // some empty runs
                    x = end + 2 + int32_t(rng() % 6);
                }
            }
            l.counts.push_back(uint16_t(row.size() / 2));
            l.runs.insert(l.runs.end(), row.begin(), row.end());
            previous = row;
        }
        l.total = uint16_t(l.runs.size() / 2);
        if (l.total > 0) {
            lists.push_back(std::move(l));
        }
    }
    // Stems (one run a row, as an l or an i with its dot): columns.
    for (const int32_t dot : {0, 3}) {
        List l;
        l.rows = 20 + dot;
        for (int32_t j = 0; j < l.rows; ++j) {
            const bool gap = dot != 0 && j == dot - 1;
            l.counts.push_back(gap ? 0 : 1);
            if (!gap) {
                l.runs.insert(l.runs.end(), {int16_t(2), int16_t(j < dot ? 4 : 5)});
            }
        }
        l.total = uint16_t(l.runs.size() / 2);
        lists.push_back(std::move(l));
    }
    for (int page = 0; page < 4; ++page) {
        dltest::Harness listHarness(width, height, Root() + "/");
        dltest::Harness runHarness(width, height, Root() + "/");
        ASSERT_TRUE(listHarness.Ok() && runHarness.Ok());
        ASSERT_EQ(listHarness.StartPage(width, height), 0);
        ASSERT_EQ(runHarness.StartPage(width, height), 0);
        PM_DLGenerator* byList = listHarness.Dl();
        PM_DLGenerator* byRun = runHarness.Dl();
        for (int paint = 0; paint < 16; ++paint) {
            const uint32_t kind = uint32_t(rng() % 3);
            const uint32_t colour = uint32_t(rng()) & 0xFFFFFF00u;
            const uint32_t code = rng() % 5 == 0 ? 6u : uint32_t(PM_R2_COPY);
            ASSERT_EQ(listHarness.StartPaint(kind, colour, code), 0);
            ASSERT_EQ(runHarness.StartPaint(kind, colour, code), 0);
            for (int draw = 0; draw < 60; ++draw) {
                List& l = lists[rng() % lists.size()];
                if (rng() % 40 == 0) {
                    // The same arrays with other runs.
                    int16_t& v = l.runs[rng() % l.runs.size()];
                    v = int16_t(v + (rng() % 2 == 0 ? 1 : -1));
                    l.stamp = 0;
                }
                if (l.stamp == 0) {
                    l.stamp = ++stamps;
                }
                int32_t x = int32_t(rng() % (width - 60));
                int32_t y = int32_t(rng() % uint32_t(height - l.rows));
                if (rng() % 30 == 0) {
                    x = -int32_t(rng() % 20);
                }
                if (rng() % 50 == 0) {
                    y = rng() % 2 == 0 ? -3 : height - l.rows + 2;
                }
                const PM_RunList r{x,
                                   y,
                                   l.rows,
                                   60,
                                   1,
                                   uint16_t(l.rows),
                                   l.total,
                                   l.counts.data(),
                                   l.runs.data(),
                                   draw % 2 == 0 ? l.stamp : 0};
                testing::internal::CaptureStdout();
                const int listed = PM_Generator_FillRunList(listHarness.generator, &r);
                int byRuns = PM_DLGenerator_FlushMarks(byRun);
                const int16_t* run = l.runs.data();
                for (int32_t j = 0; j < l.rows && byRuns == 0; ++j) {
                    for (uint16_t k = 0; k < l.counts[size_t(j)] && byRuns == 0; ++k, run += 2) {
                        byRuns = PM_DLGenerator_PutSpan(byRun, y + j, x + run[0], x + run[1]);
                    }
                }
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(listed != 0, byRuns != 0) << "page " << page << " paint " << paint;
                if (listed == 0 && rng() % 2 == 0) {
                    // A span that goes on from the list's last one (another
                    // primitive's, without a flush between): its last step
                    // again, or the last span one line down.
                    int32_t sy = byRun->previousY + 1;
                    int32_t sx = byRun->previousX0;
                    int32_t sw = byRun->previousX1 - byRun->previousX0 + 1;
                    if (byRun->repeat > 0 && rng() % 2 == 0) {
                        sy = byRun->previousY + byRun->lastDy;
                        sx += byRun->lastDx;
                        sw = byRun->lastWidth;
                    }
                    if (sy < height && sx >= 0) {
                        ASSERT_EQ(PM_DLGenerator_PutSpan(byList, sy, sx, sx + sw - 1),
                                  PM_DLGenerator_PutSpan(byRun, sy, sx, sx + sw - 1));
                    }
                }
            }
            ASSERT_EQ(listHarness.EndPaint(), 0);
            ASSERT_EQ(runHarness.EndPaint(), 0);
            ASSERT_EQ(ListBytes(byList, height), ListBytes(byRun, height))
                << "page " << page << " paint " << paint;
        }
        EXPECT_NE(byList->runCodes, nullptr);
        EXPECT_NE(byList->firstBlock, byList->currentBlock);
    }
}

// Trapezoids partly inside a rectangle clip (crossing its edges, with empty
// first or last rows, off the page, in copy and XOR paints) give the list
// they give under a free-figure clip of the same pixels, which clips them
// row by row through the clip's line spans. A copy paint's pointed
// trapezoid wholly inside the clip may go to the list as one trapezoid (its
// rows as the row path's): a paint holding one gives the same pixels, every
// paint a page of its own.
TEST_F(DLGeneratorTest, TrapezoidsUnderARectangleClipAsUnderTheSameFigure) {
    constexpr int32_t width = 300;
    constexpr int32_t height = 200;
    constexpr int32_t rx0 = 40, ry0 = 30, rx1 = 250, ry1 = 170;
    dltest::Harness rect(width, height, Root() + "/");
    dltest::Harness figure(width, height, Root() + "/");
    ASSERT_TRUE(rect.Ok() && figure.Ok());
    const auto clips = [&] {
        ASSERT_EQ(rect.StartPage(width, height), 0);
        ASSERT_EQ(figure.StartPage(width, height), 0);
        ASSERT_EQ(PM_StartClip(rect.pageManager, PM_CLIP_INTERSECT), 0);
        const PM_Box box{ry0, ry1, double(rx0), double(rx1) + 1.0}; // pixel centres rx0..rx1
        ASSERT_EQ(PM_FillBox(rect.pageManager, &box), 0);
        ASSERT_EQ(PM_EndClip(rect.pageManager), 0);
        ASSERT_EQ(rect.pageManager->clipManager->currentKind, PM_CLIPKIND_RECT);
        ASSERT_EQ(PM_StartClip(figure.pageManager, PM_CLIP_REPLACE), 0);
        for (int32_t y = ry0; y <= ry1; ++y) {
            const PM_SpanParam span{y, double(rx0), double(rx1)};
            ASSERT_EQ(PM_FillSpanInclusive(figure.pageManager, &span), 0);
        }
        ASSERT_EQ(PM_EndClip(figure.pageManager), 0);
        ASSERT_EQ(figure.pageManager->clipManager->currentKind, PM_CLIPKIND_FIGURE);
    };
    std::mt19937 rng(2959);
    const auto real = [&rng](double lo, double hi) {
        return lo + (hi - lo) * double(rng() % 10000) / 10000.0;
    };
    int pointed = 0;
    for (int paint = 0; paint < 30; ++paint) {
        ASSERT_NO_FATAL_FAILURE(clips());
        const uint32_t code = paint % 4 == 3 ? 6u : uint32_t(PM_R2_COPY);
        const uint32_t colour = uint32_t(rng()) & 0xFFFFFF00u;
        ASSERT_EQ(rect.StartPaint(0, colour, code), 0);
        ASSERT_EQ(figure.StartPaint(0, colour, code), 0);
        bool sameList = true;
        for (int k = 0; k < 20; ++k) {
            PM_Trapezoid t{};
            // Across the clip's top or bottom edge (never wholly inside), or
            // anywhere with a point at one end.
            const int32_t rows = int32_t(rng() % 200);
            switch (rng() % 3) {
            case 0:
                t.y0 = ry0 - 1 - int32_t(rng() % 40);
                break;
            case 1:
                t.y0 = ry1 - rows + 1 + int32_t(rng() % 40);
                break;
            default:
                t.y0 = int32_t(rng() % height) - 20;
                break;
            }
            const bool point = t.y0 >= ry0 && t.y0 + rows <= ry1;
            t.y1 = t.y0 + rows;
            t.x0 = real(-30, width + 30);
            t.x1 = point || rng() % 3 == 0 ? t.x0 : t.x0 + real(0, 120);
            t.dx0 = real(-3, 3);
            t.dx1 = rng() % 4 == 0 ? t.dx0 : real(-3, 3);
            if (rng() % 5 == 0) {
                // A left edge far off the page: about 2^30 away (rows rounded
                // either side of where plain truncation stops) or much further.
                t.x0 = -(0x1p30 + real(-400, 400)) * (rng() % 3 == 0 ? 1000.0 : 1.0);
                t.x1 = real(0, width);
            } else if (point && code == PM_R2_COPY) {
                sameList = false;
            }
            ASSERT_EQ(PM_FillTrapezoid(rect.pageManager, &t), PM_FillTrapezoid(figure.pageManager, &t));
        }
        ASSERT_EQ(rect.EndPaint(), 0);
        ASSERT_EQ(figure.EndPaint(), 0);
        if (sameList) {
            ASSERT_EQ(ListBytes(rect.Dl(), height), ListBytes(figure.Dl(), height))
                << "paint " << paint;
        } else {
            ++pointed;
        }
        ASSERT_EQ(rect.Render(dltest::kListFormat), 0);
        ASSERT_EQ(figure.Render(dltest::kListFormat), 0);
        ASSERT_EQ(rect.Pixels(), figure.Pixels()) << "paint " << paint;
    }
    EXPECT_GT(pointed, 0);
    EXPECT_LT(pointed, 30); // the others compare their lists
}

// The primitives' rounding against floor and the saturating conversion
// written out: single-precision values across their whole range (a stride
// over their bit patterns), doubles between them, whole numbers and halves
// around 0 and the ends of the integer range, infinities and NaN.
TEST(PMRounding, EqualsFloorOfTheNarrowedValue) {
    const auto down = [](double v) {
        return vast::saturate_cast<int32_t>(std::floor(static_cast<float>(v)));
    };
    const auto centre = [](double v) {
        return vast::saturate_cast<int32_t>(std::floor(double(static_cast<float>(v)) + 0.5));
    };
    std::vector<double> values = {0.0,
                                   -0.0,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max(),
                                   -std::numeric_limits<double>::max(),
                                   1e-300,
                                   -1e-300};
    for (const double edge : {0.0, 2147483648.0, -2147483648.0, 16777216.0, -16777216.0}) {
        for (int k = -8; k <= 8; ++k) {
            for (const double d : {0.0, 0.25, 0.5, 0.75}) {
                values.push_back(edge + k + d);
                values.push_back(std::nextafter(edge + k + d, 1e300));
                values.push_back(std::nextafter(edge + k + d, -1e300));
            }
        }
    }
    for (uint64_t bits = 0; bits < (uint64_t(1) << 32); bits += 9973) {
        float f;
        const auto b = uint32_t(bits);
        std::memcpy(&f, &b, sizeof f);
        values.push_back(f);
        values.push_back(std::nextafter(double(f), 1e300));
        values.push_back(double(f) + 0.5);
    }
    for (const double v : values) {
        ASSERT_EQ(PM_FloorToInt(v), vast::saturate_cast<int32_t>(std::floor(v))) << v;
        ASSERT_EQ(PM_RoundDown(v), down(v)) << v;
        ASSERT_EQ(PM_RoundCentre(v), centre(v)) << v;
    }
}

TEST_F(DLGeneratorTest, RefusedPrimitives) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    const uint16_t counts[2] = {1, 2};
    const int16_t runs[6] = {0, 1, 3, 4, 6, 7};
    PM_RunList r{0, 0, 2, 10, 2, 2, 3, counts, runs};
    EXPECT_EQ(PM_Generator_FillRunList(h_->generator, &r), 1); // format 2
    r.format = 1;
    r.runTotal = 0;
    EXPECT_EQ(PM_Generator_FillRunList(h_->generator, &r), 0); // nothing to draw
    EXPECT_EQ(g_->lineTable->objects[0], 0u);
    r.runTotal = 2; // the rows ask for 3 runs
    EXPECT_EQ(PM_Generator_FillRunList(h_->generator, &r), 1);
    EXPECT_EQ(g_->lineTable->objects[0], 0u);
    r.runTotal = 3;
    EXPECT_EQ(PM_Generator_FillRunList(h_->generator, &r), 0);
    PM_ImageRecord image{};
    EXPECT_EQ(PM_Generator_StartPlainImage(h_->generator, &image), 1);
    EXPECT_EQ(PM_Generator_FillBox(h_->generator, nullptr), 1);
    const PM_BitmapPart shrink{0, 0, 4, 4, 2, 4, 1, reinterpret_cast<const uint8_t*>(runs)};
    EXPECT_EQ(PM_Generator_FillBitmapPart(h_->generator, &shrink), 1);
    // Off the page: refused, nothing written.
    EXPECT_EQ(PM_DLGenerator_AddSpan(g_, kHeight, 0, 3), 1);
    EXPECT_EQ(PM_DLGenerator_AddBox(g_, kHeight - 3, 0, 3, 5), 1);
    ASSERT_EQ(h_->EndPaint(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string("ERR:") + PM_DLGEN_MODULE + "," +
                       std::to_string(PM_DLGEN_LINE_RUN_FORMAT)),
              std::string::npos);
    EXPECT_NE(out.find("," + std::to_string(PM_DLGEN_LINE_PLAIN_IMAGE) + "\n"), std::string::npos);
}

TEST_F(DLGeneratorTest, PageAndPaintState) {
    testing::internal::CaptureStdout();
    // Colour types: 2 and 3 three components, 4 four, others refused.
    ASSERT_EQ(h_->StartPage(kWidth, kHeight, 4), 0);
    EXPECT_EQ(g_->page->colourForm, PM_DL_COLOUR_CMYK);
    for (const int32_t type : {0, 1, 5}) {
        EXPECT_EQ(h_->StartPage(kWidth, kHeight, type), 1);
    }
    // Larger than the generator (the page manager makes it one pixel of
    // resolution wider and taller than the harness's page).
    EXPECT_EQ(h_->StartPage(kWidth + 2, kHeight), 1);
    EXPECT_EQ(h_->StartPage(kWidth, kHeight + 2), 1);
    const int32_t type3[1] = {3};
    EXPECT_EQ(PM_Generator_StartPage(h_->generator, kWidth, kHeight, 1, type3), 1);
    ASSERT_EQ(h_->StartPage(kWidth, kHeight, 3), 0);
    EXPECT_EQ(g_->page->colourForm, PM_DL_COLOUR_RGB);

    // A solid copy paint: the three components, then the copy code.
    ASSERT_EQ(h_->StartPaint(1, 0x11223300), 0);
    EXPECT_EQ(g_->paintReference, 0x0C332211u);
    EXPECT_EQ(g_->figure, 0x100u);
    EXPECT_EQ(g_->page->ropFlag, 0);
    // A ternary code that ignores the pattern is the binary code of its low
    // nibble; the pattern is dropped.
    uint8_t data[64];
    const PM_Pattern pattern{0, 0, 8, 8, 1, 0, 0, data, 5};
    ASSERT_EQ(PM_Generator_StartPaint(h_->generator, 0, 0x11223300, &pattern,
                                      PM_RopWord(PM_ROP_KIND_R3, 0xCC)),
              0);
    EXPECT_EQ(g_->ropKind, PM_ROP_KIND_R2);
    EXPECT_EQ(g_->ropCode, 12);
    EXPECT_EQ(g_->page->ropFlag, 0);
    EXPECT_EQ(g_->figure, 0x200u);
    ASSERT_EQ(
        PM_Generator_StartPaint(h_->generator, 0, 0, nullptr, PM_RopWord(PM_ROP_KIND_R3, 0x66)), 0);
    EXPECT_EQ(g_->ropCode, 6);
    EXPECT_EQ(g_->lineFlag, PM_DL_LINE_ROP);
    EXPECT_EQ(g_->page->ropFlag, 1);
    // A pattern copy without a pattern paints the built-in 8 x 8 pattern in
    // the paint's colour.
    g_->page->ropFlag = 0;
    ASSERT_EQ(PM_Generator_StartPaint(h_->generator, 0, 0x11223300, nullptr,
                                      PM_RopWord(PM_ROP_KIND_R3, 0xF0)),
              0);
    ASSERT_NE(g_->currentPattern, 0u);
    const auto* solid = reinterpret_cast<const PM_DLPatternRef*>(g_->base + g_->currentPattern);
    EXPECT_EQ(solid->width, 8);
    EXPECT_EQ(solid->code, 0xF0);
    EXPECT_EQ(solid->foreground[0], 0x11);
    EXPECT_EQ(g_->paintReference, g_->currentPattern);
    EXPECT_EQ(g_->page->ropFlag, 1);
    EXPECT_EQ(PM_Generator_StartPaint(h_->generator, 3, 0, nullptr, PM_R2_COPY), 1);
    // The last figure number before the overflow is 0xFFFFFE00; the next
    // paint renders the list to the background first and starts again.
    g_->figure = 0xFFFFFD00u;
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    EXPECT_EQ(g_->figure, 0xFFFFFE00u);
    EXPECT_EQ(h_->StartPaint(0, 0), 0);
    EXPECT_EQ(g_->figure, 0x100u);
    EXPECT_EQ(g_->page->fallbackFlag, 1);

    // Four components: only the copy code.
    ASSERT_EQ(h_->StartPage(kWidth, kHeight, 4), 0);
    ASSERT_EQ(h_->StartPaint(0, 0x11223344), 0);
    EXPECT_EQ(g_->paintReference, 0x44332211u);
    EXPECT_EQ(h_->StartPaint(0, 0x11223344, PM_R2_XOR), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("," + std::to_string(PM_DLGEN_LINE_COLOUR_TYPE) + "\n"), std::string::npos);
}

// Between page finish and page end first-fit allocation is suspended: the
// list can only use the blocks it has.
TEST_F(DLGeneratorTest, NoNewBlockAfterThePageIsFinished) {
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    while (g_->firstBlock == nullptr || g_->firstBlock == g_->currentBlock) {
        ASSERT_EQ(PM_DLGenerator_AddBox(g_, 0, 0, 0, 5), 0);
        ASSERT_EQ(PM_DLGenerator_AddBox(g_, 0, 3, 3, 6), 0);
    }
    ASSERT_EQ(h_->EndPaint(), 0);
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(h_->generator, &page), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    int result = 0;
    for (int i = 0; i < 2000 && result == 0; ++i) {
        result = PM_DLGenerator_AddBox(g_, 0, 5, 5, 7 + i % 2);
    }
    EXPECT_EQ(result, 1);
    testing::internal::GetCapturedStdout();
    PM_Generator_EndPage(h_->generator);
    // After the page end the blocks are free again.
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(PM_DLGenerator_AddBox(g_, 0, 5, 5, 7 + i % 2), 0);
    }
}

TEST(DLBlockPool, LimitFreeListAndReset) {
    std::vector<uint64_t> space((size_t(2) << 20) / 8);
    std::vector<uint64_t> raster((size_t(1) << 20) / 8);
    void* addresses[2] = {space.data(), raster.data()};
    const size_t sizes[2] = {space.size() * 8, raster.size() * 8};
    SYS_JobMemory* m = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
    ASSERT_NE(m, nullptr);
    engine_test::HeldAtSetUp<SYS_JobMemory> held;
    held.Take(m);
    PM_DLBlockPool* pool =
        PM_DLBlockPool_Create(m, nullptr, 0, PM_DL_BLOCK_SIZE, 3 * PM_DL_BLOCK_SIZE);
    ASSERT_NE(pool, nullptr);
    PM_DLBlock* a = PM_DLBlockPool_Alloc(pool);
    PM_DLBlock* b = PM_DLBlockPool_Alloc(pool);
    PM_DLBlock* c = PM_DLBlockPool_Alloc(pool);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(PM_DLBlockPool_Alloc(pool), nullptr); // the limit
    EXPECT_EQ(pool->bytesInChunks, 3 * PM_DL_BLOCK_SIZE);
    PM_DLBlockPool_Free(pool, b);
    EXPECT_EQ(PM_DLBlockPool_Alloc(pool), b);
    EXPECT_EQ(PM_DLBlockPool_Reset(pool), 0);
    EXPECT_EQ(pool->inUse, 0);
    EXPECT_EQ(pool->bytesInChunks, PM_DL_BLOCK_SIZE);
    EXPECT_EQ(PM_DLBlockPool_Alloc(pool), a); // the first chunk's block again
    EXPECT_EQ(PM_DLBlockPool_Destroy(pool), 0);
    EXPECT_EQ(held.Check(), "");
    SYS_DestroyJobMemory(m);
}

} // namespace
