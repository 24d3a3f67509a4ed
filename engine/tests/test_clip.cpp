// Clip algebra of the page manager: random sequences of clip figures built
// from boxes and spans with every combine code, moves off every page edge,
// saves and restores, compared after every step with a per-pixel model of
// the clip; the rectangle query against the same model; the clip manager's
// own cases (rectangle figures, span edits, moves, save records, dump).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "DLRenderHarness.h"
#include "PM_PageManager.h"
#include "PM_Rounding.h"
#include "ReferenceRaster.h"
#include "sandbox.h"

namespace {

constexpr int32_t kW = 70;
constexpr int32_t kH = 45;

using refraster::ClipMask;

ClipMask Empty() {
    return ClipMask(kW, kH);
}

void AddSpan(ClipMask* m, int32_t y, int32_t x0, int32_t x1) {
    m->Add({{y, x0, x1}});
}

// The current clip of the clip manager as pixels; checks that every line's
// spans lie on the page, sorted, disjoint and merged (no two touch).
ClipMask FromClip(const PM_ClipManager* c, std::string* problem) {
    ClipMask m = Empty();
    if (c->currentKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->currentRect;
        if (r.x0 < 0 || r.y0 < 0 || r.x1 >= c->pageWidth || r.y1 >= c->pageHeight) {
            *problem = "rectangle off the page";
        }
        for (int32_t y = r.y0; y <= r.y1; ++y) {
            AddSpan(&m, y, r.x0, r.x1);
        }
    } else if (c->currentKind == PM_CLIPKIND_FIGURE) {
        for (int32_t y = 0; y < c->pageHeight; ++y) {
            int32_t previousEnd = -2;
            for (uint32_t n = c->currentLines[y]; n != 0;) {
                const PM_ClipNode* node = PM_NodePool_At(c->currentPool, n);
                if (node->x0 > node->x1 || node->x0 < 0 || node->x1 >= c->pageWidth) {
                    *problem = "bad span on line " + std::to_string(y);
                }
                if (node->x0 <= previousEnd + 1) {
                    *problem = "spans not sorted, disjoint and merged on line " + std::to_string(y);
                }
                previousEnd = node->x1;
                AddSpan(&m, y, node->x0, node->x1);
                n = node->next;
            }
        }
    }
    return m;
}

// Runs of visible pixels, rows ascending, left to right.
std::vector<PM_Span> Runs(const ClipMask& m, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<PM_Span> out;
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, kH - 1); ++y) {
        int32_t start = -1;
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, kW - 1) + 1; ++x) {
            const bool v = x <= std::min(x1, kW - 1) && m.Get(x, y);
            if (v && start < 0) {
                start = x;
            } else if (!v && start >= 0) {
                out.push_back({int16_t(y), int16_t(start), int16_t(x - 1)});
                start = -1;
            }
        }
    }
    return out;
}

class ClipTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        h_ = std::make_unique<dltest::Harness>(kW, kH, Root() + "/");
        ASSERT_TRUE(h_->Ok());
        pm_ = h_->pageManager;
        ASSERT_EQ(h_->StartPage(kW, kH), 0);
    }
    void TearDown() override {
        PM_EndPage(pm_);
        h_.reset();
        SandboxTest::TearDown();
    }
    PM_ClipManager* Clip() const { return pm_->clipManager; }
    void ExpectClip(const ClipMask& want) {
        std::string problem;
        const ClipMask got = FromClip(Clip(), &problem);
        EXPECT_EQ(problem, "");
        int shown = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                if (got.Get(x, y) != want.Get(x, y) && shown++ < 6) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): clip " << got.Get(x, y)
                                  << ", model " << want.Get(x, y);
                }
            }
        }
    }
    std::unique_ptr<dltest::Harness> h_;
    PM_PageManager* pm_ = nullptr;
};

// One random primitive added to the figure being built, and its pixels.
class FigureDrawer {
  public:
    FigureDrawer(PM_PageManager* pm, std::mt19937& rng) : pm_(pm), rng_(rng) {}

    void Add(ClipMask* figure) {
        const int32_t y0 = Int(-8, kH + 4);
        switch (Int(0, 3)) {
        case 0: { // pixel-centre box
            const PM_Box box{y0, y0 + Int(0, 14), Real(-10, kW + 10), Real(-10, kW + 10)};
            ASSERT_EQ(PM_FillBox(pm_, &box), 0);
            const int32_t a = PM_RoundCentre(box.x0);
            const int32_t b = PM_RoundCentre(box.x1) - 1;
            for (int32_t y = box.y0; y <= box.y1; ++y) {
                AddSpan(figure, y, a, b);
            }
            break;
        }
        case 1: { // inclusive box (the font manager's form)
            const double x0 = Real(-10, kW + 10);
            const PM_Box box{y0, y0 + Int(0, 10), x0, x0 + Real(0, 30)};
            ASSERT_EQ(PM_FillBoxInclusive(pm_, &box), 0);
            for (int32_t y = box.y0; y <= box.y1; ++y) {
                AddSpan(figure, y, PM_RoundDown(box.x0), PM_RoundDown(box.x1));
            }
            break;
        }
        case 2: { // inclusive span (the interface's clip figures)
            const PM_SpanParam span{y0, Real(-10, kW + 10), Real(-10, kW + 10)};
            ASSERT_EQ(PM_FillSpanInclusive(pm_, &span), 0);
            AddSpan(figure, span.y, PM_RoundDown(span.x0), PM_RoundDown(span.x1));
            break;
        }
        default: { // pixel-centre span
            const PM_SpanParam span{y0, Real(-10, kW + 10), Real(-10, kW + 10)};
            ASSERT_EQ(PM_FillSpan(pm_, &span), 0);
            AddSpan(figure, span.y, PM_RoundCentre(span.x0), PM_RoundCentre(span.x1) - 1);
            break;
        }
        }
    }

  private:
    int32_t Int(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }
    double Real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    PM_PageManager* pm_;
    std::mt19937& rng_;
};

void ExpectQuery(PM_PageManager* pm, const ClipMask& model, std::mt19937& rng) {
    auto in = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    const int32_t x0 = in(-10, kW + 5);
    const int32_t y0 = in(-10, kH + 5);
    PM_RectQuery q{y0, y0 + in(0, 30), x0, x0 + in(0, 40)};
    const PM_RectQuery asked = q;
    int32_t result = -1;
    PM_Span* spans = nullptr;
    int32_t count = -1;
    ASSERT_EQ(PM_GetRectangleClip(pm, &q, &result, &spans, &count), 0);
    const std::vector<PM_Span> visible = Runs(model, asked.x0, asked.y0, asked.x1, asked.y1);
    SCOPED_TRACE(::testing::Message()
                 << "query (" << asked.x0 << "," << asked.y0 << ")-(" << asked.x1 << "," << asked.y1
                 << ") kind " << pm->clipManager->currentKind);
    if (visible.empty()) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(spans, nullptr);
        return;
    }
    bool rectangle = true;
    for (size_t i = 1; i < visible.size(); ++i) {
        rectangle = rectangle && visible[i].y == visible[i - 1].y + 1 &&
                    visible[i].x0 == visible[0].x0 && visible[i].x1 == visible[0].x1;
    }
    if (rectangle) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(spans, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(q.y0, visible.front().y);
        EXPECT_EQ(q.y1, visible.back().y);
        EXPECT_EQ(q.x0, visible.front().x0);
        EXPECT_EQ(q.x1, visible.front().x1);
        return;
    }
    ASSERT_EQ(result, 2);
    ASSERT_NE(spans, nullptr);
    ASSERT_EQ(size_t(count), visible.size());
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(spans[i].y, visible[size_t(i)].y);
        EXPECT_EQ(spans[i].x0, visible[size_t(i)].x0);
        EXPECT_EQ(spans[i].x1, visible[size_t(i)].x1);
    }
    SYS_Free(pm->jobMemory, spans);
}

TEST_F(ClipTest, RandomSequencesEqualThePixelModel) {
    const uint32_t codes[] = {PM_CLIP_INTERSECT,  PM_CLIP_REPLACE, PM_CLIP_UNION,
                              PM_CLIP_DIFFERENCE, PM_CLIP_XOR,     7};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto in = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        ASSERT_EQ(h_->StartPage(kW, kH), 0);
        ClipMask model(kW, kH, true);
        std::vector<ClipMask> saved;
        FigureDrawer drawer(pm_, rng);
        for (int step = 0; step < 160; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const int op = in(0, 19);
            if (op < 11) {
                const uint32_t code = codes[in(0, 5)];
                ASSERT_EQ(PM_StartClip(pm_, code), 0);
                ClipMask figure = Empty();
                for (int k = in(0, 4); k > 0; --k) {
                    drawer.Add(&figure);
                }
                ASSERT_EQ(PM_EndClip(pm_), 0);
                EXPECT_EQ(Clip()->state, 0);
                EXPECT_EQ(Clip()->figureKind, PM_CLIPKIND_EMPTY);
                model = model.Combined(figure, code);
            } else if (op < 14) {
                // Moves, also wholly off the page on either side.
                const int32_t dx = in(0, 4) == 0 ? in(-200, 200) : in(-12, 12);
                const int32_t dy = in(0, 4) == 0 ? in(-200, 200) : in(-12, 12);
                ASSERT_EQ(PM_OffsetClip(pm_, dx, dy), 0);
                model = model.Shifted(dx, dy);
            } else if (op < 16) {
                if (saved.size() < size_t(PM_MAX_CLIP_SAVE_LEVEL)) {
                    ASSERT_EQ(PM_SaveClip(pm_), 0);
                    saved.push_back(model);
                } else {
                    EXPECT_EQ(PM_SaveClip(pm_), 1);
                }
            } else if (op < 18) {
                if (!saved.empty()) {
                    ASSERT_EQ(PM_RestoreClip(pm_), 0);
                    model = saved.back();
                    saved.pop_back();
                } else {
                    EXPECT_EQ(PM_RestoreClip(pm_), 1);
                }
            } else if (op == 18) {
                ASSERT_EQ(PM_InitClip(pm_), 0);
                model = ClipMask(kW, kH, true);
            } else {
                ExpectQuery(pm_, model, rng);
            }
            EXPECT_EQ(Clip()->saveLevel, int32_t(saved.size()));
            ExpectClip(model);
            if (HasFailure()) {
                return;
            }
            if (step % 16 == 0) {
                ExpectQuery(pm_, model, rng);
            }
        }
        // Saved levels are kept until the next page starts; the last page's
        // are given back here, before the harness checks its memory.
        for (; !saved.empty(); saved.pop_back()) {
            ASSERT_EQ(PM_RestoreClip(pm_), 0);
        }
        PM_EndPage(pm_);
    }
}

TEST_F(ClipTest, StatesAndLimits) {
    // A code above 4 intersects; an end in state 0 changes nothing.
    ASSERT_EQ(PM_StartClip(pm_, 9), 0);
    EXPECT_EQ(Clip()->state, PM_CLIPSTATE_INTERSECT);
    const PM_Box box{5, 9, 10.0, 20.0};
    ASSERT_EQ(PM_FillBox(pm_, &box), 0);
    // Saving while a figure is built fails and leaves it.
    EXPECT_EQ(PM_SaveClip(pm_), 1);
    EXPECT_EQ(PM_RestoreClip(pm_), 1);
    EXPECT_EQ(Clip()->figureKind, PM_CLIPKIND_RECT);
    // Images are never part of a clip: both ends answer 0 and record nothing.
    PM_ImageRecord image{{0, 0, 4, 4}, 4, 4, 0, 0, -1, nullptr, nullptr};
    EXPECT_EQ(PM_StartImage(pm_, &image), 0);
    EXPECT_EQ(PM_EndImage(pm_), 0);
    EXPECT_EQ(image.block, nullptr);
    ASSERT_EQ(PM_EndClip(pm_), 0);
    EXPECT_EQ(Clip()->currentKind, PM_CLIPKIND_RECT);
    EXPECT_EQ(Clip()->currentRect.x0, 10);
    EXPECT_EQ(Clip()->currentRect.x1, 19);
    EXPECT_EQ(PM_EndClip(pm_), 0);
    EXPECT_EQ(Clip()->currentRect.x1, 19);

    // Replace without a primitive empties the clip until InitClip.
    ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
    ASSERT_EQ(PM_EndClip(pm_), 0);
    EXPECT_EQ(Clip()->currentKind, PM_CLIPKIND_EMPTY);
    ASSERT_EQ(PM_InitClip(pm_), 0);

    // Exclusive or with the clip itself, and a difference that covers it.
    for (uint32_t code : {uint32_t(PM_CLIP_XOR), uint32_t(PM_CLIP_DIFFERENCE)}) {
        ASSERT_EQ(PM_InitClip(pm_), 0);
        ASSERT_EQ(PM_StartClip(pm_, code), 0);
        const PM_Box page{0, kH - 1, 0.0, double(kW)};
        ASSERT_EQ(PM_FillBox(pm_, &page), 0);
        ASSERT_EQ(PM_EndClip(pm_), 0);
        std::string problem;
        const ClipMask m = FromClip(Clip(), &problem);
        EXPECT_EQ(m, Empty()) << "code " << code;
    }

    // A run list whose rows ask for more runs than it has draws nothing.
    const uint16_t counts[2] = {2, 2};
    const int16_t runs[6] = {0, 1, 3, 4, 6, 7};
    const PM_RunList list{0, 0, 2, 10, 1, 2, 3, counts, runs};
    EXPECT_EQ(PM_FillRunList(pm_, &list), 1);
    ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
    EXPECT_EQ(PM_FillRunList(pm_, &list), 1);
    ASSERT_EQ(PM_EndClip(pm_), 0);
    EXPECT_EQ(Clip()->currentKind, PM_CLIPKIND_EMPTY);

    // 33 saves succeed, the 34th fails; restores down to level 0, then fail.
    ASSERT_EQ(PM_InitClip(pm_), 0);
    for (int i = 0; i < PM_MAX_CLIP_SAVE_LEVEL; ++i) {
        ASSERT_EQ(PM_SaveClip(pm_), 0) << i;
    }
    EXPECT_EQ(PM_SaveClip(pm_), 1);
    EXPECT_EQ(Clip()->saveLevel, PM_MAX_CLIP_SAVE_LEVEL);
    for (int i = 0; i < PM_MAX_CLIP_SAVE_LEVEL; ++i) {
        ASSERT_EQ(PM_RestoreClip(pm_), 0) << i;
    }
    EXPECT_EQ(PM_RestoreClip(pm_), 1);
    EXPECT_EQ(Clip()->saveLevel, 0);
}

TEST_F(ClipTest, PageManagerObject) {
    // Resolutions outside 1..1200 are refused; the generator and the clip
    // manager are made one resolution wider and taller than the page.
    for (int32_t resolution : {0, 1201}) {
        EXPECT_EQ(PM_PageManager_Create(h_->memory, h_->renderer, h_->distributor, resolution, 600,
                                        kW, kH, PM_MAX_CLIP_SAVE_LEVEL),
                  nullptr);
    }
    EXPECT_EQ(PM_PageManager_Create(h_->memory, nullptr, h_->distributor, 600, 600, kW, kH, 33),
              nullptr);
    PM_PageManager* pm = PM_PageManager_Create(h_->memory, h_->renderer, h_->distributor, 600, 300,
                                               kW, kH, PM_MAX_CLIP_SAVE_LEVEL);
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->clipManager->maxWidth, kW + 600);
    EXPECT_EQ(pm->clipManager->maxHeight, kH + 300);
    EXPECT_EQ(pm->clipManager->maxSaveLevel, PM_MAX_CLIP_SAVE_LEVEL);
    const auto* g = static_cast<const PM_DLGenerator*>(pm->generator->context);
    EXPECT_EQ(g->width, kW + 600);
    EXPECT_EQ(g->height, kH + 300);
    EXPECT_EQ(PM_GetMemSize(0, 0), 0x800000);
    EXPECT_EQ(PM_PageManager_Destroy(pm), 0);
    // The low-memory handler goes back to the harness's generator.
    SYS_SetLowMemoryHandler(h_->memory, uint32_t(PM_DL_BYTE_LIMIT), PM_DLGenerator_OnLowMemory,
                            h_->generator);
}

TEST_F(ClipTest, FigureOperations) {
    PM_ClipManager* c = Clip();
    auto spans = [&](const uint32_t* lines, const PM_NodePool* pool, int32_t y) {
        std::vector<std::pair<int, int>> out;
        for (uint32_t n = lines[y]; n != 0; n = PM_NodePool_At(pool, n)->next) {
            out.emplace_back(PM_NodePool_At(pool, n)->x0, PM_NodePool_At(pool, n)->x1);
        }
        return out;
    };
    using Spans = std::vector<std::pair<int, int>>;
    // Boxes into an empty figure: one box and a box inside it stay a
    // rectangle without nodes; a box beside it makes two spans a line.
    ASSERT_EQ(PM_ClipManager_UnionBox(c, 10, 10, 20, 20), 0);
    ASSERT_EQ(PM_ClipManager_UnionBox(c, 12, 12, 18, 18), 0);
    EXPECT_EQ(c->figureKind, PM_CLIPKIND_RECT);
    EXPECT_EQ(PM_NodePool_InUse(c->figurePool), 0);
    ASSERT_EQ(PM_ClipManager_UnionBox(c, 30, 10, 40, 20), 0);
    EXPECT_EQ(c->figureKind, PM_CLIPKIND_FIGURE);
    for (int32_t y = 10; y <= 20; ++y) {
        EXPECT_EQ(spans(c->figureLines, c->figurePool, y), (Spans{{10, 20}, {30, 40}}));
    }
    PM_ClipManager_ClearFigure(c);

    struct Case {
        int op; // 0 subtract, 1 xor
        int32_t x0, x1;
        Spans want;
    };
    const Case cases[] = {
        {0, 0, 50, {{51, 100}}},
        {0, 20, 30, {{0, 19}, {31, 100}}},
        {0, 0, 100, {}},
        {0, -5, 200, {}},
        {1, 5, 20, {{0, 4}, {11, 20}}}, // from 0..10
        {1, 0, 10, {}},
        {1, 11, 20, {{0, 10}, {11, 20}}}, // touching stays until the
                                          // figure ends
        {1, -3, 30, {{11, 30}}},
    };
    for (const Case& k : cases) {
        PM_ClipManager_ClearFigure(c);
        ASSERT_EQ(PM_ClipManager_UnionSpan(c, 3, 0, k.op == 0 ? 100 : 10), 0);
        const int r = k.op == 0 ? PM_ClipManager_SubtractSpan(c, 3, k.x0, k.x1)
                                : PM_ClipManager_XorSpan(c, 3, k.x0, k.x1);
        ASSERT_EQ(r, 0);
        Spans want = k.want;
        for (auto& s : want) {
            s.second = std::min(s.second, kW - 1);
        }
        want.erase(std::remove_if(want.begin(), want.end(),
                                  [](const auto& s) { return s.first > s.second; }),
                   want.end());
        EXPECT_EQ(spans(c->figureLines, c->figurePool, 3), want)
            << (k.op == 0 ? "subtract " : "xor ") << k.x0 << ".." << k.x1;
    }
    PM_ClipManager_ClearFigure(c);

    // A box one pixel larger than a rectangle figure on every side empties
    // it; an equal box leaves a free figure without spans.
    ASSERT_EQ(PM_ClipManager_UnionBox(c, 10, 10, 20, 20), 0);
    ASSERT_EQ(PM_ClipManager_SubtractBox(c, 9, 9, 21, 21), 0);
    EXPECT_EQ(c->figureKind, PM_CLIPKIND_EMPTY);
    ASSERT_EQ(PM_ClipManager_UnionBox(c, 10, 10, 20, 20), 0);
    ASSERT_EQ(PM_ClipManager_SubtractBox(c, 10, 10, 20, 20), 0);
    EXPECT_EQ(c->figureKind, PM_CLIPKIND_FIGURE);
    EXPECT_EQ(PM_NodePool_InUse(c->figurePool), 0);
    PM_ClipManager_ClearFigure(c);

    // Touching spans become one when the figure becomes the clip.
    ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
    const PM_SpanParam a{4, 0.0, 9.0};
    const PM_SpanParam b{4, 10.0, 19.0};
    const PM_SpanParam d{5, 3.0, 3.0};
    ASSERT_EQ(PM_FillSpanInclusive(pm_, &a), 0);
    ASSERT_EQ(PM_FillSpanInclusive(pm_, &b), 0);
    ASSERT_EQ(PM_FillSpanInclusive(pm_, &d), 0);
    ASSERT_EQ(PM_EndClip(pm_), 0);
    EXPECT_EQ(spans(c->currentLines, c->currentPool, 4), (Spans{{0, 19}}));

    // A free figure saved and restored comes back line for line; so does a
    // rectangle, as a rectangle.
    ASSERT_EQ(PM_SaveClip(pm_), 0);
    ASSERT_EQ(PM_InitClip(pm_), 0);
    ASSERT_EQ(PM_RestoreClip(pm_), 0);
    EXPECT_EQ(c->currentKind, PM_CLIPKIND_FIGURE);
    EXPECT_EQ(spans(c->currentLines, c->currentPool, 4), (Spans{{0, 19}}));
    EXPECT_EQ(spans(c->currentLines, c->currentPool, 5), (Spans{{3, 3}}));
    ASSERT_EQ(PM_InitClip(pm_), 0);
    ASSERT_EQ(PM_OffsetClip(pm_, 5, 2), 0);
    ASSERT_EQ(PM_SaveClip(pm_), 0);
    ASSERT_EQ(PM_InitClip(pm_), 0);
    ASSERT_EQ(PM_RestoreClip(pm_), 0);
    EXPECT_EQ(c->currentKind, PM_CLIPKIND_RECT);
    EXPECT_EQ(c->currentRect.x0, 5);
    EXPECT_EQ(c->currentRect.y0, 2);
    EXPECT_EQ(c->currentRect.x1, kW - 1);
    EXPECT_EQ(c->currentRect.y1, kH - 1);

    // Moving a rectangle clip right stops it at the page edge; moving it
    // left past the edge empties it.
    ASSERT_EQ(PM_InitClip(pm_), 0);
    ASSERT_EQ(PM_OffsetClip(pm_, 50, 0), 0);
    EXPECT_EQ(c->currentRect.x0, 50);
    EXPECT_EQ(c->currentRect.x1, kW - 1);
    ASSERT_EQ(PM_OffsetClip(pm_, -kW, 0), 0);
    EXPECT_EQ(c->currentKind, PM_CLIPKIND_EMPTY);

    // The dump of an empty clip.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    PM_ClipManager_Dump(c, out);
    std::rewind(out);
    char text[64] = {};
    ASSERT_NE(std::fgets(text, sizeof(text), out), nullptr);
    EXPECT_STREQ(text, "Clip : NULL \n");
    std::fclose(out);
}

// A figure's lines edited span by span, as fills hand them over: runs along
// a line from left to right (apart, touching, overlapping the last one,
// reaching over several), spans in any order, subtractions and exclusive
// ors between them, on a few lines taken in turn; after every edit each line
// holds the model's pixels as sorted spans that do not overlap.
TEST_F(ClipTest, FigureLinesEditedInAnyOrderEqualThePixelModel) {
    PM_ClipManager* c = Clip();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto in = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        PM_ClipManager_ClearFigure(c);
        std::vector<std::vector<bool>> model(kH, std::vector<bool>(kW, false));
        int32_t y = 0, next = 0; // the line being edited, the next run's start
        for (int step = 0; step < 600; ++step) {
            if (in(0, 15) == 0) {
                y = in(0, 3) == 0 ? in(-2, kH + 1) : in(0, 4);
                next = in(-3, 10);
            }
            int32_t x0, x1;
            const int kind = in(0, 9);
            if (kind < 6) { // the next span of a run along the line
                x0 = next + in(-3, 4);
                x1 = x0 + in(0, kind == 0 ? 12 : 3);
                next = x1 + in(0, 3);
            } else {
                x0 = in(-5, kW + 2);
                x1 = x0 + in(0, 15);
            }
            int r = 0;
            const bool on = y >= 0 && y < kH;
            if (kind == 8) {
                r = PM_ClipManager_SubtractSpan(c, y, x0, x1);
            } else if (kind == 9) {
                r = PM_ClipManager_XorSpan(c, y, x0, x1);
            } else {
                r = PM_ClipManager_UnionSpan(c, y, x0, x1);
            }
            ASSERT_EQ(r, 0);
            for (int32_t x = std::max(x0, 0); on && x <= std::min(x1, kW - 1); ++x) {
                model[size_t(y)][size_t(x)] = kind == 8   ? false
                                              : kind == 9 ? !model[size_t(y)][size_t(x)]
                                                          : true;
            }
            if (c->figureKind != PM_CLIPKIND_FIGURE) {
                continue;
            }
            for (int32_t line = 0; line < kH; ++line) {
                std::vector<bool> have(kW, false);
                int32_t end = -1;
                for (uint32_t n = c->figureLines[line]; n != 0;) {
                    const PM_ClipNode* node = PM_NodePool_At(c->figurePool, n);
                    ASSERT_LE(node->x0, node->x1);
                    ASSERT_GT(node->x0, end) << "line " << line << " step " << step;
                    ASSERT_GE(node->x0, 0);
                    ASSERT_LT(node->x1, kW);
                    for (int32_t x = node->x0; x <= node->x1; ++x) {
                        have[size_t(x)] = true;
                    }
                    end = node->x1;
                    n = node->next;
                }
                ASSERT_EQ(have, model[size_t(line)]) << "line " << line << " step " << step;
            }
        }
    }
}

TEST_F(ClipTest, RectangleQueries) {
    // Rectangle clip, query half outside: 1 and the clipped query.
    ASSERT_EQ(PM_OffsetClip(pm_, 10, 10), 0);
    PM_RectQuery q{5, 20, 0, 30};
    int32_t result = -1;
    PM_Span* list = nullptr;
    int32_t count = -1;
    ASSERT_EQ(PM_GetRectangleClip(pm_, &q, &result, &list, &count), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(q.y0, 10);
    EXPECT_EQ(q.x0, 10);
    EXPECT_EQ(q.x1, 30);
    EXPECT_EQ(count, 0);
    // A free figure whose visible part is a 3 x 4 block: 1, the block, no list.
    ASSERT_EQ(PM_InitClip(pm_), 0);
    ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
    for (int32_t y = 2; y <= 5; ++y) {
        const PM_SpanParam s1{y, 4.0, 6.0};
        const PM_SpanParam s2{y, 20.0, 30.0};
        ASSERT_EQ(PM_FillSpanInclusive(pm_, &s1), 0);
        ASSERT_EQ(PM_FillSpanInclusive(pm_, &s2), 0);
    }
    ASSERT_EQ(PM_EndClip(pm_), 0);
    q = PM_RectQuery{0, 40, 0, 10};
    ASSERT_EQ(PM_GetRectangleClip(pm_, &q, &result, &list, &count), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(q.y0, 2);
    EXPECT_EQ(q.y1, 5);
    EXPECT_EQ(q.x0, 4);
    EXPECT_EQ(q.x1, 6);
    // Both blocks: a list of 8 spans.
    q = PM_RectQuery{0, 40, 0, 60};
    ASSERT_EQ(PM_GetRectangleClip(pm_, &q, &result, &list, &count), 0);
    EXPECT_EQ(result, 2);
    ASSERT_EQ(count, 8);
    EXPECT_EQ(list[1].x0, 20);
    SYS_Free(pm_->jobMemory, list);
    // An empty clip: 0.
    ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
    ASSERT_EQ(PM_EndClip(pm_), 0);
    q = PM_RectQuery{0, 40, 0, 60};
    ASSERT_EQ(PM_GetRectangleClip(pm_, &q, &result, &list, &count), 0);
    EXPECT_EQ(result, 0);
}

} // namespace

// Primitives whose coordinates lie at the ends of what their fields hold (a
// stroke of width 1e30, a glyph placed at the largest integer) go through
// every clip state: building a figure, drawing under the whole page, under a
// rectangle and under a free figure. Their arithmetic stays defined (the
// sanitizers stop the test at the first overflow) and nothing but the page
// is touched.
TEST_F(ClipTest, ExtremeCoordinatesStayDefined) {
    const double xs[] = {-1e300, -3e38,        -1e30, -2147483649.0, -0.5,
                         3.0,    2147483647.0, 1e30,  3e38,          1e300};
    const int32_t ys[] = {INT32_MIN, INT32_MIN + 1, -1, 5, INT32_MAX - 1, INT32_MAX};
    const uint8_t bits[8] = {0xF0, 0x0F, 0xFF, 0x81, 0x3C, 0xC3, 0x55, 0xAA};
    const uint16_t runsPerRow[2] = {1, 1};
    const int16_t runs[4] = {0, 3, 1, 2};
    auto draw = [&](PM_PageManager* pm) {
        for (double a : xs) {
            for (double b : xs) {
                const PM_SpanParam span{5, a, b};
                PM_FillSpan(pm, &span);
                PM_FillSpanInclusive(pm, &span);
                const PM_ColumnParam column{3, a, b};
                PM_FillColumn(pm, &column);
                PM_FillColumnInclusive(pm, &column);
                const PM_Segment segment{a, std::min(a, b), b, std::max(a, b)};
                PM_FillRectangle(pm, &segment);
                const PM_Segment steep{3, std::min(a, b), 40, std::max(a, b)};
                PM_FillRectangle(pm, &steep);
                for (int32_t y0 : ys) {
                    for (int32_t y1 : {y0, std::max(y0, 20), INT32_MAX}) {
                        const PM_Box box{y0, y1, a, b};
                        PM_FillBox(pm, &box);
                        PM_FillBoxInclusive(pm, &box);
                        for (double d : {-1e30, -1.0, 0.5, 3e38}) {
                            PM_Trapezoid t{y0, y1, a, b, d, -d};
                            PM_FillTrapezoid(pm, &t);
                            PM_FillTrapezoidInclusive(pm, &t);
                        }
                    }
                }
            }
        }
        for (int32_t x : ys) {
            for (int32_t y : ys) {
                const PM_Bitmap bitmap{x, y, 4, 16, 1, bits};
                PM_FillBitmap(pm, &bitmap);
                const PM_BitmapPart part{x, y, 2, 8, 40, 30, 1, bits};
                PM_FillBitmapPart(pm, &part);
                const PM_RunList list{x, y, 2, 4, 1, 2, 2, runsPerRow, runs};
                PM_FillRunList(pm, &list);
            }
        }
    };
    const uint32_t colour = 0x00204080;
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(::testing::Message() << "state " << state);
        ASSERT_EQ(h_->StartPage(kW, kH), 0);
        if (state == 0) {
            ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
            draw(pm_);
            ASSERT_EQ(PM_EndClip(pm_), 0);
            continue;
        }
        if (state >= 2) {
            ASSERT_EQ(PM_StartClip(pm_, PM_CLIP_REPLACE), 0);
            const PM_Box box{2, 30, 4.0, 50.0};
            ASSERT_EQ(PM_FillBox(pm_, &box), 0);
            if (state == 3) {
                const PM_Box other{10, 40, 55.0, 60.0};
                ASSERT_EQ(PM_FillBox(pm_, &other), 0);
            }
            ASSERT_EQ(PM_EndClip(pm_), 0);
        }
        ASSERT_EQ(PM_StartPaint(pm_, 0, colour, nullptr, PM_RopWord(PM_ROP_KIND_R2, PM_R2_COPY)),
                  0);
        draw(pm_);
        ASSERT_EQ(PM_EndPaint(pm_), 0);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    }
}
