// Display-list fallback: a page rendered in one go and the same page rendered
// through several fallbacks (the list rendered into page files, replayed as
// the background of the next render) give identical lines, also when a
// fallback lands inside an image paint, inside a ternary image paint with a
// pattern, inside an R2 pattern paint that draws an image, and inside a mark
// flush; with the display-list memory itself too small. A failed fallback
// render leaves a failed page that refers to nothing freed; the next page is
// whole again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "ClipScene.h"
#include "DLRenderHarness.h"
#include "PM_DLRasterManager.h"
#include "ReferenceRaster.h"
#include "sandbox.h"

namespace {

using refraster::Pixel;

constexpr int32_t kWidth = 120;
constexpr int32_t kHeight = 80;

// What one rendering of a page produced, and where its fallbacks landed.
struct Outcome {
    std::vector<Pixel> pixels;
    std::map<std::string, int> fallbacks; // by the phase and call they landed in
    int total = 0;
    int wrongSameAbove = 0;
};

// Draws one page; in the run that falls back, the block pool holds two blocks
// and the list is made to run out right before chosen ends (of image paints
// and of a mark paint), so that fallbacks land inside them. Every run makes
// the same calls.
Outcome RunPage(dltest::Harness& h, bool rop, bool fallBack, refraster::Page* reference,
                int moreFillers = 0) {
    Outcome out;
    EXPECT_EQ(h.StartPage(kWidth, kHeight), 0);
    PM_DLGenerator* g = h.Dl();
    if (fallBack) {
        g->blockPool->limit = 2;
    }
    refraster::Page ref(kWidth, kHeight);
    scene::Drawer d(h, ref, rop ? 7 : 5);
    std::string phase = "start";
    FILE* background = nullptr;
    d.after = [&](const char* call) {
        if (g->page->background[0] != background) {
            background = g->page->background[0];
            ++out.fallbacks[phase + "/" + call];
            ++out.total;
        }
    };
    // The next object needs a block and none is left.
    auto runOut = [&] {
        if (fallBack) {
            g->blockPool->limit = g->blockPool->inUse;
            g->fill = PM_DL_BLOCK_CAPACITY - 1;
        }
    };
    d.SolidPaints(30);
    d.FigureClip();
    d.SolidPaints(30);
    for (int i = 0; i < 300; ++i) {
        d.OneSpan();
    }
    d.beforeEnd = runOut;
    if (rop) {
        phase = "rop image";
        d.RopImagePaint(20, 10, 60, 50);
        d.beforeEnd = nullptr;
        d.SolidPaints(10);
    } else {
        phase = "image";
        d.ImagePaint(PM_IMAGE_RGB, false, 10, 5, 70, 60, 35, 30);
        phase = "file image";
        d.ImagePaint(PM_IMAGE_RGBX, true, 30, 12, 80, 70, 64, 64);
        phase = "pattern image";
        d.PatternThenImagePaint(30, 40);
        phase = "marks";
        d.MarkPaint(70);
        d.beforeEnd = nullptr;
        phase = "patterns";
        d.PatternPaint(PM_PATTERN_KIND_TWO_LEVEL, 0, 4);
        d.PatternPaint(PM_PATTERN_KIND_COLOUR, 3, -1);
        d.SolidPaints(30);
        d.PatternPaint(PM_PATTERN_KIND_TWO_LEVEL, 0, 4);
    }
    d.InitClip();
    d.SolidPaints(20);
    for (int i = 0; i < moreFillers; ++i) {
        d.OneSpan();
    }
    EXPECT_EQ(h.Render(dltest::kListFormat), 0);
    out.pixels = h.Pixels();
    out.wrongSameAbove = h.sink.wrongSameAbove;
    EXPECT_EQ(h.sink.badLines, 0);
    if (reference != nullptr) {
        *reference = ref;
    }
    return out;
}

class FallbackTest : public vast::testing::SandboxTest {
  protected:
    std::unique_ptr<dltest::Harness> Make(size_t displayListBytes = size_t(4) << 20) {
        auto h = std::make_unique<dltest::Harness>(kWidth, kHeight, Root() + "/", displayListBytes);
        EXPECT_TRUE(h->Ok());
        return h;
    }
    static void ExpectSame(const Outcome& a, const Outcome& b, bool tags) {
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        int shown = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) {
            const bool same = a.pixels[i].value == b.pixels[i].value &&
                              (!tags || a.pixels[i].tag == b.pixels[i].tag);
            if (!same && shown++ < 8) {
                ADD_FAILURE() << "pixel (" << i % kWidth << ", " << i / kWidth << "): " << std::hex
                              << a.pixels[i].value << " tag " << a.pixels[i].tag << " against "
                              << b.pixels[i].value << " tag " << b.pixels[i].tag;
            }
        }
    }
};

TEST_F(FallbackTest, CopyPageEqualsItsFallbackRendering) {
    auto limited = Make();
    refraster::Page ref(kWidth, kHeight);
    const Outcome fallen = RunPage(*limited, false, true, &ref);
    auto whole = Make();
    const Outcome direct = RunPage(*whole, false, false, nullptr);
    EXPECT_EQ(direct.total, 0);
    EXPECT_GE(fallen.total, 3);
    // Where the fallbacks landed.
    std::string where;
    for (const auto& [call, n] : fallen.fallbacks) {
        where += call + " x" + std::to_string(n) + "; ";
    }
    SCOPED_TRACE(where);
    for (const char* call : {"image/PM_EndImage", "file image/PM_EndImage",
                             "pattern image/PM_EndImage", "marks/PM_EndPaint"}) {
        EXPECT_EQ(fallen.fallbacks.count(call), 1u) << call;
    }
    ExpectSame(direct, fallen, true);
    EXPECT_EQ(fallen.wrongSameAbove, 0);
    // Both equal the reference too.
    std::vector<Pixel> want;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            want.push_back(ref.At(x, y));
        }
    }
    ExpectSame(Outcome{want, {}, 0, 0}, direct, true);
    ExpectSame(Outcome{want, {}, 0, 0}, fallen, true);
}

TEST_F(FallbackTest, TernaryImagePaintWithAPatternAcrossAFallback) {
    // Tag handling changes after a fallback: the values are compared.
    auto limited = Make();
    const Outcome fallen = RunPage(*limited, true, true, nullptr);
    auto whole = Make();
    const Outcome direct = RunPage(*whole, true, false, nullptr);
    EXPECT_GE(fallen.fallbacks.count("rop image/PM_EndImage"), 1u);
    ExpectSame(direct, fallen, false);
}

TEST_F(FallbackTest, SmallDisplayListMemory) {
    // The display-list pool itself runs out: blocks, patterns and images are
    // refused, the list is rendered away and the page goes on.
    auto small = Make(size_t(320) << 10);
    const Outcome fallen = RunPage(*small, false, false, nullptr, 4000);
    auto whole = Make();
    const Outcome direct = RunPage(*whole, false, false, nullptr, 4000);
    EXPECT_GE(fallen.total, 2);
    ExpectSame(direct, fallen, true);
}

// A page started with one span on line 3.
void StartWithASpan(dltest::Harness& h) {
    ASSERT_EQ(h.StartPage(kWidth, kHeight), 0);
    ASSERT_EQ(h.StartPaint(0, 0x11223300u), 0);
    const PM_SpanParam a{3, 2.0, 40.0};
    ASSERT_EQ(PM_FillSpan(h.pageManager, &a), 0);
    ASSERT_EQ(h.EndPaint(), 0);
}

TEST_F(FallbackTest, FiguresForcedAndRefusedFallbacks) {
    auto h = Make();
    PM_PageManager* pm = h->pageManager;
    PM_DLGenerator* g = h->Dl();
    StartWithASpan(*h);
    // The last figure number runs out: the next paint falls back first and
    // starts again at 256.
    g->figure = 0xFFFFFE00u;
    ASSERT_EQ(h->StartPaint(0, 0x44556600u), 0);
    EXPECT_EQ(g->figure, 256u);
    EXPECT_NE(g->page->background[0], nullptr);
    EXPECT_EQ(g->page->fallbackFlag, 1);
    const PM_SpanParam b{4, 2.0, 40.0};
    ASSERT_EQ(PM_FillSpan(pm, &b), 0);
    ASSERT_EQ(h->EndPaint(), 0);
    // The forced fallback.
    FILE* before = g->page->background[0];
    ASSERT_EQ(PM_ForceFallback(pm), 0);
    EXPECT_NE(g->page->background[0], before);
    // None while an image's pixels are being written.
    ASSERT_EQ(h->StartPaint(2, 0), 0);
    PM_ImageRecord r{{0, 0, 4, 4}, 4, 4, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
    ASSERT_EQ(PM_StartImage(pm, &r), 0);
    EXPECT_EQ(PM_ForceFallback(pm), 1);
    ASSERT_EQ(PM_EndImage(pm), 0);
    ASSERT_EQ(h->EndPaint(), 0);
    ASSERT_EQ(h->Render(dltest::kListFormat), 0);
    EXPECT_EQ(h->At(10, 3).value, refraster::PixelOf(0x11223300u));
    EXPECT_EQ(h->At(10, 4).value, refraster::PixelOf(0x44556600u));
}

TEST_F(FallbackTest, FailedFallbackRenderFailsThePage) {
    auto h = Make();
    PM_PageManager* pm = h->pageManager;
    PM_DLGenerator* g = h->Dl();
    StartWithASpan(*h);
    ASSERT_EQ(PM_ForceFallback(pm), 0);
    // The background pair breaks: the next fallback cannot replay it. It
    // lands inside a ternary image paint with a pattern.
    ASSERT_EQ(ftruncate(fileno(g->page->background[0]), 3), 0);
    std::vector<uint8_t> mask(16, 0xFF);
    const PM_Pattern pattern{0,           0, 4,           4, PM_PATTERN_KIND_TWO_LEVEL,
                             0x10203000u, 0, mask.data(), -1};
    ASSERT_EQ(PM_StartPaint(pm, 2, 0, &pattern, PM_RopWord(PM_ROP_KIND_R3, 0xC0)), 0);
    PM_ImageRecord r{{0, 0, 8, 8}, 4, 4, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
    ASSERT_EQ(PM_StartImage(pm, &r), 0);
    ASSERT_EQ(PM_EndImage(pm), 0);
    EXPECT_EQ(PM_ForceFallback(pm), 1);
    EXPECT_EQ(g->pageFailed, 1);
    // Nothing of the freed records is referred to any more.
    EXPECT_EQ(g->currentImage, 0u);
    EXPECT_EQ(g->currentPattern, 0u);
    EXPECT_EQ(g->rasterStore->images, nullptr);
    EXPECT_EQ(g->rasterStore->patterns, nullptr);
    // Every later primitive and paint answers 1; the finish hands out no list.
    const PM_SpanParam b{5, 2.0, 40.0};
    EXPECT_EQ(PM_FillSpan(pm, &b), 1);
    EXPECT_EQ(PM_EndPaint(pm), 1);
    EXPECT_EQ(PM_StartPaint(pm, 0, 0, nullptr, PM_RopWord(0, PM_R2_COPY)), 1);
    EXPECT_EQ(PM_StartImage(pm, &r), 1);
    PM_DLPage* page = nullptr;
    EXPECT_EQ(PM_FinishPage(pm, &page), 1);
    EXPECT_EQ(page, nullptr);
    ASSERT_EQ(PM_EndPage(pm), 0);
    // The next page is whole.
    ASSERT_EQ(h->StartPage(kWidth, kHeight), 0);
    EXPECT_EQ(g->pageFailed, 0);
    ASSERT_EQ(h->StartPaint(0, 0x55667700u), 0);
    ASSERT_EQ(PM_FillSpan(pm, &b), 0);
    ASSERT_EQ(h->EndPaint(), 0);
    ASSERT_EQ(h->Render(dltest::kListFormat), 0);
    EXPECT_EQ(h->At(10, 5).value, refraster::PixelOf(0x55667700u));
    EXPECT_EQ(h->At(10, 3).value, 0x00FFFFFFu);
}

// The stored page's replay, with every span after the first line marked
// "same as the line above" (true of a page whose lines are all alike): the
// band output's own round trip seldom keeps a mark, so the test marks them.
ES_Line* (*g_replayLine)(ES_Stage*) = nullptr;
int32_t g_replayed = 0;
ES_Line* MarkedReplay(ES_Stage* stage) {
    ES_Line* line = g_replayLine(stage);
    if (line != nullptr && g_replayed++ > 0) {
        for (int32_t i = 0; i < line->edgeCount; ++i) {
            line->edges[i].flags |= ES_FLAG_SAME_ABOVE;
        }
    }
    return line;
}

TEST_F(FallbackTest, ReplayedMarksGoWhereTheLineAboveChanged) {
    // A background page whose lines are all one colour.
    auto h = Make();
    constexpr int32_t w = 40;
    constexpr int32_t hgt = 12;
    ASSERT_EQ(h->StartPage(w, hgt), 0);
    ASSERT_EQ(h->StartPaint(0, 0x30201000u), 0);
    const PM_Box all{0, hgt - 1, 0.0, double(w)};
    ASSERT_EQ(PM_FillBox(h->pageManager, &all), 0);
    ASSERT_EQ(h->EndPaint(), 0);
    ASSERT_EQ(PM_ForceFallback(h->pageManager), 0);
    // The next list paints on line 5 only: line 6's marks are false now.
    ASSERT_EQ(h->StartPaint(0, 0xAABBCC00u), 0);
    const PM_SpanParam span{5, 10.0, 21.0};
    ASSERT_EQ(PM_FillSpan(h->pageManager, &span), 0);
    ASSERT_EQ(h->EndPaint(), 0);
    // The replay is set up when the page reaches the sink.
    g_replayed = 0;
    h->sink.onStartRaster = [&h] {
        g_replayLine = h->decoder->GetLine;
        h->decoder->GetLine = MarkedReplay;
    };
    ASSERT_EQ(h->Render(dltest::kListFormat), 0);
    h->decoder->GetLine = g_replayLine;
    h->sink.onStartRaster = nullptr;
    EXPECT_EQ(g_replayed, hgt);
    EXPECT_EQ(h->At(15, 5).value, refraster::PixelOf(0xAABBCC00u));
    EXPECT_EQ(h->At(15, 6).value, refraster::PixelOf(0x30201000u));
    // Marks stay where the line above is unchanged, and none is left where
    // it is false.
    EXPECT_GT(h->sink.markedSpans, 0);
    EXPECT_EQ(h->sink.wrongSameAbove, 0);
}

} // namespace
