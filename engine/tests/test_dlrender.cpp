// Display list to rendered lines: random scenes drawn through the generator's
// primitives and rendered in the list's own format equal the reference
// rasteriser pixel for pixel and tag for tag; a page rendered into a page
// file and replayed as background under a second list equals both drawn in
// one; the renderer's per-object line rules on hand-made objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "DLRenderHarness.h"
#include "ES_EdgeSink2Mgr.h"
#include "MemoryStreams.h"
#include "PageExpect.h"
#include "RandomPrimitive.h"
#include "ReferenceRaster.h"
#include "SIF_Registry.h"
#include "SYS_TempFile.h"
#include "krnv.h"
#include "sandbox.h"

namespace {

using refraster::Pixel;

constexpr int32_t kWidth = 97; // not a multiple of 16: the tag plane's tail
constexpr int32_t kHeight = 61;

using DLRenderTest = dltest::HarnessTest<kWidth, kHeight>;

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

    refraster::SpanList Primitive(bool rop) {
        const scene::RandomPrimitive p = primitives_.Next();
        EXPECT_EQ(p.draw(h_.generator), 0);
        return p.rows(rop);
    }

    dltest::Harness& h_;
    refraster::Page& ref_;
    std::mt19937 rng_;
    int xorPercent_;
    scene::PrimitiveSource primitives_{rng_, ref_.Width(), ref_.Height()};
};

// Narrow pages: the tag plane's last word, and pages narrower than one word.
TEST_F(DLRenderTest, NarrowPagesEqualTheReference) {
    h_.reset();
    for (const int32_t width : {31, 16, 9}) {
        SCOPED_TRACE(width);
        h_ = std::make_unique<dltest::Harness>(width, 20, Root() + "/");
        ASSERT_TRUE(h_->Ok());
        ASSERT_EQ(h_->StartPage(width, 20), 0);
        refraster::Page ref(width, 20);
        SceneDrawer(*h_, ref, uint32_t(width), 50).Draw(30);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ExpectPage(ref);
    }
}

TEST_F(DLRenderTest, RandomScenesEqualTheReference) {
    struct Case {
        uint32_t seed;
        int paints;
        int xorPercent;
    };
    const Case cases[] = {{1, 40, 0},  {2, 40, 0},   {3, 30, 35},
                          {4, 30, 35}, {5, 60, 100}, {6, 25, 50}};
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

// Bands of full-width boxes drawn last lie over everything: on their lines
// the objects below paint nothing, yet must still move on, so that they
// come out right below the bands.
TEST_F(DLRenderTest, ObjectsUnderWhollyCoveredLinesMoveOn) {
    for (const uint32_t seed : {7u, 8u, 9u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        refraster::Page ref(kWidth, kHeight);
        SceneDrawer(*h_, ref, seed, 0).Draw(40);
        const uint32_t colour = 0x40302000u + seed;
        ASSERT_EQ(h_->StartPaint(0, colour, PM_R2_COPY), 0);
        for (const auto& [y0, y1] : {std::pair{3, 9}, std::pair{20, 21}, std::pair{33, 44}}) {
            const PM_PixelBox box{y0, y1, 0, kWidth - 1};
            ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &box), 0);
            ref.Paint(refraster::IntBox(box), colour, 0, PM_R2_COPY);
        }
        ASSERT_EQ(h_->EndPaint(), 0);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ExpectPage(ref);
    }
}

} // namespace

namespace {

// --- Output format and line mode ------------------------------------------------

class RenderFormatTest : public DLRenderTest {};

TEST_F(RenderFormatTest, OutputFormatsAndLineModes) {
    constexpr int32_t kNoLine = -1;
    struct Case {
        const char* name;
        int32_t colourType; // of the page: 3 RGB paint values, 4 CMYK
        bool rop;
        bool fallback;
        RND_RenderParameter format;
        std::vector<int> reports; // the renderer's report lines, in order
        int32_t mode;
        std::vector<int32_t> order; // expected channel order (first entries)
        int32_t identity;
        uint32_t outputMask;
        int32_t inverted;
        int32_t paintValues = kNoLine; // forces the page's paint-value mode
    };
    const Case cases[] = {
        {"gray 0", 3, false, false, {0, 1, 0, 0}, {}, 1, {0}, 1, 0x000000FF, 1},
        {"gray 1 with ROP", 3, true, false, {1, 1, 0, 0}, {}, 3, {0}, 1, 0xFFFFFF00, 1},
        {"type 2 layout 1 order 0",
         3,
         false,
         false,
         {2, 4, 1, 0},
         {},
         0,
         {3, 2, 1, 0},
         0,
         0xFFFFFF00,
         0},
        {"type 3 layout 2 order 0",
         3,
         false,
         false,
         {3, 4, 2, 0},
         {},
         1,
         {2, 1, 0, 3},
         0,
         0x00FFFFFF,
         0},
        {"type 3 layout 1 order 1",
         3,
         false,
         false,
         {3, 4, 1, 1},
         {},
         1,
         {1, 2, 3, 0},
         0,
         0xFFFFFF00,
         0},
        {"type 3 layout 2 order 1",
         3,
         false,
         false,
         {3, 4, 2, 1},
         {},
         1,
         {0, 1, 2, 3},
         1,
         0x00FFFFFF,
         0},
        {"type 2 with ROP", 3, true, false, {2, 4, 2, 1}, {}, 2, {0, 1, 2, 3}, 1, 0x00FFFFFF, 0},
        {"type 4 order 0", 3, false, false, {4, 4, 1, 0}, {}, 1, {3, 2, 1, 0}, 0, 0xFFFFFFFF, 0},
        {"type 4 order 1", 3, false, false, {4, 4, 1, 1}, {}, 1, {1, 2, 3, 0}, 0, 0xFFFFFFFF, 0},
        {"type 4 order 2 with ROP",
         3,
         true,
         false,
         {4, 4, 1, 2},
         {},
         3,
         {0, 1, 2, 3},
         1,
         0xFFFFFFFF,
         0},
        {"type 4 order 3", 3, false, false, {4, 4, 1, 3}, {}, 1, {0, 3, 2, 1}, 0, 0xFFFFFFFF, 0},
        {"CMYK order 0", 4, false, false, {4, 4, 0, 0}, {}, 0, {3, 2, 1, 0}, 0, 0xFFFFFFFF, 0},
        {"CMYK order 1", 4, false, false, {4, 4, 0, 1}, {}, 0, {3, 2, 1, 0}, 0, 0xFFFFFFFF, 0},
        {"CMYK order 2", 4, false, false, {4, 4, 0, 2}, {}, 0, {0, 3, 2, 1}, 0, 0xFFFFFFFF, 0},
        {"CMYK order 3", 4, false, false, {4, 4, 0, 3}, {}, 0, {0, 1, 2, 3}, 1, 0xFFFFFFFF, 0},
        {"fallback", 3, false, true, {4, 4, 1, 3}, {}, 0, {0, 1, 2, 3}, 1, 0x00FFFFFF, 0},
        {"fallback with ROP", 3, true, true, {0, 1, 0, 0}, {}, 2, {0, 1, 2, 3}, 1, 0x00FFFFFF, 0},
        // Refusals: nothing reaches the band output.
        {"type 5", 3, false, false, {5, 4, 2, 1}, {RND_LINE_RGB_TYPE}, kNoLine, {}, 0, 0, 0},
        {"type 2 layout 3 order 0",
         3,
         false,
         false,
         {2, 4, 3, 0},
         {RND_LINE_FORMAT_LAYOUT0, RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"type 3 layout 0 order 1",
         3,
         false,
         false,
         {3, 4, 0, 1},
         {RND_LINE_FORMAT_LAYOUT1, RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"type 3 order 2",
         3,
         false,
         false,
         {3, 4, 2, 2},
         {RND_LINE_FORMAT_ORDER3, RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"type 4 order 4",
         3,
         false,
         false,
         {4, 4, 1, 4},
         {RND_LINE_FORMAT_ORDER4, RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"three bytes a pixel",
         3,
         false,
         false,
         {3, 3, 2, 1},
         {RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"CMYK order 4",
         4,
         false,
         false,
         {4, 4, 0, 4},
         {RND_LINE_FORMAT_CMYK_ORDER, RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"CMYK with ROP", 4, true, false, {4, 4, 0, 0}, {RND_LINE_CMYK_ROP}, kNoLine, {}, 0, 0, 0},
        {"CMYK type 3", 4, false, false, {3, 4, 2, 1}, {RND_LINE_CMYK_TYPE}, kNoLine, {}, 0, 0, 0},
        {"CMYK in fallback",
         4,
         false,
         true,
         {4, 4, 0, 0},
         {RND_LINE_FORMAT_CMYK_TYPE, RND_LINE_FORMAT},
         kNoLine,
         {},
         0,
         0,
         0},
        {"other paint values",
         3,
         false,
         false,
         {3, 4, 2, 1},
         {RND_LINE_PAINT_VALUES},
         kNoLine,
         {},
         0,
         0,
         0,
         1},
    };
    const RND_DLRendererState* s = h_->renderer->renderer->state;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(h_->StartPage(kWidth, kHeight, c.colourType), 0);
        ASSERT_EQ(
            h_->StartPaint(1, 0x40404000, c.rop && c.colourType != 4 ? PM_R2_XOR : PM_R2_COPY), 0);
        const PM_Span span{3, 2, 20};
        ASSERT_EQ(PM_Generator_FillIntSpan(h_->generator, &span), 0);
        ASSERT_EQ(h_->EndPaint(), 0);
        PM_DLPage* page = nullptr;
        ASSERT_EQ(PM_Generator_FinishPage(h_->generator, &page), 0);
        if (c.rop) {
            page->ropFlag = 1; // a four-component page cannot paint one itself
        }
        if (c.paintValues != kNoLine) {
            page->colourForm = c.paintValues;
        }
        FILE* target[2] = {nullptr, nullptr};
        if (c.fallback) {
            target[0] = SYS_CreateTempFile(h_->memory);
            target[1] = SYS_CreateTempFile(h_->memory);
            page->target[0] = target[0];
            page->target[1] = target[1];
            page->fallbackFlag = 1;
        }
        const int32_t startsBefore = h_->sink.startRasters;
        const RND_OutputLocation location = {-1, -1};
        testing::internal::CaptureStdout();
        const int r = RND_Renderer_Render(h_->renderer, h_->distributor, page,
                                          c.fallback ? nullptr : &c.format, 0,
                                          c.fallback ? nullptr : &location);
        const std::string out = testing::internal::GetCapturedStdout();
        page->target[0] = page->target[1] = nullptr;
        for (FILE* f : target) {
            if (f != nullptr) {
                SYS_CloseFile(h_->memory, f);
            }
        }
        PM_Generator_EndPage(h_->generator);
        std::string expected;
        for (int line : c.reports) {
            expected += std::string("ERR:") + RND_MODULE + "," + std::to_string(line) + "\n";
        }
        EXPECT_EQ(out, expected);
        if (!c.reports.empty()) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(h_->sink.startRasters, startsBefore);
            EXPECT_EQ(h_->distributor->state, ES_DIST_IN_JOB);
            continue;
        }
        ASSERT_EQ(r, 0);
        EXPECT_EQ(s->lineMode, c.mode);
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(s->order[i], c.order[i]) << "entry " << i;
        }
        EXPECT_EQ(s->identity, c.identity);
        EXPECT_EQ(s->outputMask, c.outputMask);
        EXPECT_EQ(s->paint.invertedValues, c.inverted);
        EXPECT_EQ(s->pixelMask, c.colourType == 4 ? 0xFFFFFFFFu : 0x00FFFFFFu);
        EXPECT_EQ(h_->sink.startRasters, startsBefore + (c.fallback ? 0 : 1));
        if (c.fallback) {
            EXPECT_EQ(s->outputFormat[0], 2);
            EXPECT_EQ(s->outputFormat[3], 1);
        }
    }
}

// Colour matching runs only where the format needs it: with a colour object
// that turns every colour into CMYK by simple black, the pass-through format
// keeps the display list's white and the matched one gets K = Y = M = C = 0.
TEST_F(RenderFormatTest, ColourMatchingRunsOnlyWhereTheFormatNeedsIt) {
    h_->colour.block.outputMode = CM_OUTPUT_CMYK;
    for (uint32_t& word : h_->colour.block.classWords) {
        word = CM_CLASS_SIMPLE_BLACK | CM_CLASS_NO_CURVES;
    }
    for (const RND_RenderParameter& format :
         {RND_RenderParameter{2, 4, 2, 1}, RND_RenderParameter{3, 4, 2, 1}}) {
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(h_->Render(format), 0);
        EXPECT_EQ(h_->At(3, 3).value, format.colourType == 2 ? 0x00FFFFFFu : 0u);
    }
}

// --- Objects as the line loops read them ------------------------------------------

TEST_F(DLRenderTest, ObjectLineRules) {
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    PM_DLGenerator* g = h_->Dl();
    ASSERT_EQ(h_->StartPaint(0, 0), 0);
    // A rounding trapezoid whose edges round to one pixel covers nothing; a
    // truncating one there covers the integer part.
    ASSERT_EQ(PM_DLGenerator_AddTrapezoid(g, 2, 10.2f, 10.4f, 0, 0, 5), 0);
    ASSERT_EQ(PM_DLGenerator_AddTrapezoidInclusive(g, 2, 30.2f, 30.4f, 0, 0, 5), 0);
    // An edge line moving left covers from the new to the old position.
    ASSERT_EQ(PM_DLGenerator_AddLine(g, 10, 60.0f, -3.0f, 4), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    // A flagged line without objects.
    g->lineTable->flags[20] = PM_DL_LINE_ROP;
    ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    const Pixel white{0x00FFFFFF, 3};
    const Pixel black{0, 0};
    for (int32_t y = 2; y < 7; ++y) {
        EXPECT_EQ(h_->At(10, y), white);
        EXPECT_EQ(h_->At(30, y), black);
        EXPECT_EQ(h_->At(29, y), white);
        EXPECT_EQ(h_->At(31, y), white);
    }
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t y = 10 + k;
        EXPECT_EQ(h_->At(60 - 3 * k, y), black);
        EXPECT_EQ(h_->At(57 - 3 * k, y), black);
        EXPECT_EQ(h_->At(61 - 3 * k, y), white);
        EXPECT_EQ(h_->At(56 - 3 * k, y), white);
    }
    // An empty line is one background record; so is an empty flagged line,
    // as one raster record over white pixels.
    EXPECT_EQ(h_->sink.edgeCounts[0], 1);
    EXPECT_EQ(h_->sink.rasterModes[0], 0);
    EXPECT_EQ(h_->sink.edgeCounts[20], 1);
    EXPECT_EQ(h_->sink.rasterModes[20], 1);
    EXPECT_EQ(h_->At(40, 20), white);
    EXPECT_EQ(h_->sink.badLines, 0);
}

// A span-code object whose code ends inside its last step: the lines
// before that step are painted, the cut-off step ends the object, for the
// two-byte and the four-byte step alike.
TEST_F(DLRenderTest, SpanCodeCutOffInItsLastStepEndsTheObject) {
    struct Case {
        const char* name;
        int32_t lastX0, lastX1; // the span of line 5, coded as the last step
        int32_t stepSize;
        int32_t cut; // code bytes taken off the end
    };
    const Case cases[] = {{"two-byte step", 45, 90, 2, 1},
                          {"four-byte step", 240, 339, 4, 1},
                          {"four-byte step, three bytes cut", 240, 339, 4, 3}};
    const Pixel white{0x00FFFFFF, 3};
    const Pixel black{0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h_.reset();
        h_ = std::make_unique<dltest::Harness>(400, 10, Root() + "/");
        ASSERT_TRUE(h_->Ok());
        ASSERT_EQ(h_->StartPage(400, 10), 0);
        ASSERT_EQ(h_->StartPaint(0, 0), 0);
        const PM_Span spans[] = {
            {2, 10, 20}, {3, 12, 22}, {4, 40, 80}, {5, int16_t(c.lastX0), int16_t(c.lastX1)}};
        ASSERT_EQ(PM_DLGenerator_PutSpans(h_->Dl(), spans, 4), 0);
        ASSERT_EQ(h_->EndPaint(), 0);
        PM_DLObject* o = PM_DLObjectAt(h_->Dl()->base, h_->Dl()->lineTable->objects[2]);
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->flags & PM_DL_KIND_MASK, PM_DL_KIND_SPAN_CODE);
        // The last step is the code's end, in the form the case wants.
        const uint8_t first = PM_DLCodeBytes(o)[o->counter - c.stepSize];
        ASSERT_EQ(first & 0xC0, c.stepSize == 4 ? 0xC0 : 0x80);
        o->counter = uint16_t(o->counter - c.cut);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        EXPECT_EQ(h_->At(15, 2), black);
        EXPECT_EQ(h_->At(22, 3), black);
        EXPECT_EQ(h_->At(40, 4), black);
        EXPECT_EQ(h_->At(80, 4), black);
        EXPECT_EQ(h_->At(81, 4), white);
        for (int32_t x = 0; x < 400; ++x) {
            ASSERT_EQ(h_->At(x, 5), white) << x;
            ASSERT_EQ(h_->At(x, 6), white) << x;
        }
        EXPECT_EQ(h_->sink.badLines, 0);
    }
}

// --- Background pages --------------------------------------------------------------

namespace {

// Scene `seed` rendered into a background page file pair, then scene
// `seed` + 100 drawn as a second list: the finished second page with the
// pair as its background, ready to render (null after a failure). The
// reference gets both scenes.
PM_DLPage* PageOverABackground(dltest::Harness& h, refraster::Page& ref, uint32_t seed) {
    if (h.StartPage(kWidth, kHeight) != 0) {
        return nullptr;
    }
    SceneDrawer(h, ref, seed, 30).Draw(25);
    FILE* pair[2] = {SYS_CreateTempFile(h.memory), SYS_CreateTempFile(h.memory)};
    if (pair[0] == nullptr || pair[1] == nullptr || h.RenderInto(pair) != 0) {
        ADD_FAILURE() << "the background page was not written";
        return nullptr;
    }
    const int32_t backgroundRop = h.page->ropFlag;
    PM_Generator_EndPage(h.generator);
    PM_DLPage* page = nullptr;
    if (h.StartPage(kWidth, kHeight) != 0) {
        return nullptr;
    }
    SceneDrawer(h, ref, seed + 100, 30).Draw(25);
    if (PM_Generator_FinishPage(h.generator, &page) != 0) {
        return nullptr;
    }
    page->background[0] = pair[0];
    page->background[1] = pair[1];
    page->backgroundRopFlag = backgroundRop;
    page->fallbackFlag = 1;
    return page;
}

} // namespace

// A page rendered in fallback mode into a file pair and replayed as the
// background of a second list equals both lists drawn as one, in the list's
// own format and in a reordered, colour-matched one.
TEST_F(DLRenderTest, BackgroundPageUnderASecondList) {
    for (const RND_RenderParameter& format :
         {dltest::kListFormat, RND_RenderParameter{3, 4, 2, 0}}) {
        SCOPED_TRACE(format.colourType);
        for (const uint32_t seed : {11u, 12u}) {
            // The tags of raster operations follow the changed pixels once a
            // page had a fallback.
            refraster::Page ref(kWidth, kHeight, true);
            PM_DLPage* page = PageOverABackground(*h_, ref, seed);
            ASSERT_NE(page, nullptr);
            const RND_OutputLocation location = {-1, -1};
            ASSERT_EQ(
                RND_Renderer_Render(h_->renderer, h_->distributor, page, &format, 0, &location), 0);
            PM_Generator_EndPage(h_->generator); // closes and deletes the pair
            if (format.order == 0) {
                // Channel order 2, 1, 0, 3: the first and third bytes trade places.
                for (int32_t y = 0; y < kHeight; ++y) {
                    for (int32_t x = 0; x < kWidth; ++x) {
                        const Pixel got = h_->At(x, y);
                        const Pixel want = ref.At(x, y);
                        const uint32_t swapped = ((want.value & 0xFF) << 16) |
                                                 (want.value & 0xFF00) | (want.value >> 16);
                        ASSERT_EQ(got, (Pixel{swapped, want.tag})) << x << "," << y;
                    }
                }
            } else {
                ExpectPage(ref);
            }
            EXPECT_EQ(h_->store->freeLineCount, h_->store->lineCount);
        }
    }
}

// A page replayed from its fallback file and painted on, coded by the OVRA2
// encoder as the printer sink codes it: the code decodes to the lines the
// renderer handed over (after the leading 0xFF pixel), whatever the replayed
// spans' "same as above" marks say.
TEST_F(DLRenderTest, FallbackPageThroughTheOVRA2Encoder) {
    enginetest::MemoryStreamSet streams;
    const ES_OVRA2PredictorConfig config = {1, 1, {31, 31, 3, 31}, 0x80000000u};
    const ES_PixelFormat mono = {1, 1, 0, 0};
    const ES_PixelFormat cmyk = {4, 4, 1, 3};
    ES_Stage* encoder = ES_EdgeSink2_CreateEncoder(
        0x2001, 5, 1, 8, 0, &mono, &config, 8, 0, &cmyk, &config, ES_BandStore_AddRef(h_->store),
        streams.Set(), 0, SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(), h_->output);
    ASSERT_NE(encoder, nullptr);
    ASSERT_EQ(encoder->StartPage(encoder, 0, nullptr), 0);
    h_->sink.mask = 0xFFFFFFFF;
    for (const uint32_t seed : {21u, 22u}) {
        SCOPED_TRACE(seed);
        refraster::Page ref(kWidth, kHeight, true);
        PM_DLPage* page = PageOverABackground(*h_, ref, seed);
        ASSERT_NE(page, nullptr);
        const RND_OutputLocation location = {-1, -1};
        h_->sink.forward = encoder;
        const RND_RenderParameter format = {4, 4, 1, 3};
        ASSERT_EQ(RND_Renderer_Render(h_->renderer, h_->distributor, page, &format, 0, &location),
                  0);
        h_->sink.forward = nullptr;
        PM_Generator_EndPage(h_->generator);

        krnv::Image image;
        std::string error;
        ASSERT_TRUE(krnv::Decode(streams.Streams(), kWidth, kHeight,
                                 krnv::CodeForm{4, 0xFFFFFFFF, 1}, &image, &error))
            << error;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t want = x == 0 ? 0xFFFFFFFF : h_->At(x, y).value;
                ASSERT_EQ(image.At(x, y), want) << x << "," << y;
            }
        }
        EXPECT_EQ(h_->store->freeLineCount, h_->store->lineCount);
    }
    encoder->EndPage(encoder, 0);
    encoder->Destroy(encoder);
}

// A page without raster operations in a format whose channels are
// reordered: every solid object's colour is converted as it joins. Paints
// of two objects each, the second starting lines below the first, and more
// paints than the renderer remembers converted colours for, so that paints
// far apart in drawing order meet in one place of its memory: each object
// still comes out in its own paint's colour.
TEST_F(DLRenderTest, ConvertedColoursOfManyPaints) {
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    refraster::Page ref(kWidth, kHeight);
    std::mt19937 rng(31);
    for (int32_t i = 0; i < 1100; ++i) {
        const uint32_t colour = uint32_t(rng()) & 0xFFFFFF00u;
        const uint32_t kind = uint32_t(i % 3);
        ASSERT_EQ(h_->StartPaint(kind, colour, PM_R2_COPY), 0);
        const int32_t y = int32_t(rng() % uint32_t(kHeight - 8));
        const int32_t x = int32_t(rng() % uint32_t(kWidth - 6));
        for (const PM_PixelBox& box :
             {PM_PixelBox{y, y + 2, x, x + 3}, PM_PixelBox{y + 4, y + 6, x + 1, x + 5}}) {
            ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &box), 0);
            ref.Paint(refraster::IntBox(box), colour, int32_t(kind), PM_R2_COPY);
        }
        ASSERT_EQ(h_->EndPaint(), 0);
    }
    ASSERT_EQ(h_->Render(RND_RenderParameter{3, 4, 2, 0}, true), 0);
    EXPECT_EQ(h_->page->ropFlag, 0); // the line loop without raster operations
    PM_EndPage(h_->pageManager);
    // Channel order 2, 1, 0, 3: the first and third bytes trade places.
    int shown = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const Pixel want = ref.At(x, y);
            const uint32_t swapped =
                ((want.value & 0xFF) << 16) | (want.value & 0xFF00) | (want.value >> 16);
            if (!(h_->At(x, y) == (Pixel{swapped, want.tag})) && shown++ < 8) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        }
    }
}

// --- Faults -----------------------------------------------------------------------

// A line loop that stops half-way leaves the distributor in the middle of a
// page, replaying a background; the next page starts from a clean state.
TEST_F(DLRenderTest, ThePageAfterAFailedLoopStartsClean) {
    refraster::Page ref(kWidth, kHeight, true);
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    SceneDrawer(*h_, ref, 21, 0).Draw(10);
    FILE* pair[2] = {SYS_CreateTempFile(h_->memory), SYS_CreateTempFile(h_->memory)};
    ASSERT_EQ(h_->RenderInto(pair), 0);
    PM_Generator_EndPage(h_->generator);

    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(h_->generator, &page), 0);
    page->background[0] = pair[0];
    page->background[1] = pair[1];
    page->fallbackFlag = 1;
    h_->sink.failPutAt = 5;
    const RND_OutputLocation location = {-1, -1};
    testing::internal::CaptureStdout();
    EXPECT_EQ(RND_Renderer_Render(h_->renderer, h_->distributor, page, &dltest::kListFormat, 0,
                                  &location),
              1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("," + std::to_string(RND_LINE_PUT) + "\n"), std::string::npos);
    EXPECT_NE(out.find("," + std::to_string(RND_LINE_LOOP) + "\n"), std::string::npos);
    EXPECT_EQ(h_->sink.finishRasters, 0);
    EXPECT_EQ(h_->distributor->state, ES_DIST_PAGE_ON_SINK);
    PM_Generator_EndPage(h_->generator);

    h_->sink.failPutAt = -1;
    refraster::Page next(kWidth, kHeight);
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    SceneDrawer(*h_, next, 22, 30).Draw(10);
    ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    ExpectPage(next);
    EXPECT_EQ(h_->distributor->state, ES_DIST_IN_JOB);
    EXPECT_EQ(h_->distributor->replay, 0);
    // Every line buffer is free again, the replay's included.
    EXPECT_EQ(h_->store->freeLineCount, h_->store->lineCount);
}

// A pixel-mode line whose dispatch stops at an object of an unknown kind is
// still handed on whole: its records come from what was painted.
TEST_F(DLRenderTest, PixelLineWithAnUnknownObjectIsHandedOnWhole) {
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    ASSERT_EQ(h_->StartPaint(2, 0x10203000, PM_R2_XOR), 0);
    const PM_Span first{5, 10, 30};
    ASSERT_EQ(PM_Generator_FillIntSpan(h_->generator, &first), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    ASSERT_EQ(h_->StartPaint(1, 0x50505000, PM_R2_XOR), 0);
    const PM_Span second{5, 20, 40};
    ASSERT_EQ(PM_Generator_FillIntSpan(h_->generator, &second), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    PM_DLObject* bad = PM_DLObjectAt(h_->Dl()->base, h_->Dl()->lineTable->objects[5]);
    bad->flags = (bad->flags & ~PM_DL_KIND_MASK) | 0x50;
    testing::internal::CaptureStdout();
    ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("," + std::to_string(RND_LINE_PIXEL_KIND) + "\n"), std::string::npos);
    EXPECT_EQ(h_->sink.badLines, 0);
    EXPECT_EQ(h_->sink.rasterModes[5], 1);
    // The first paint is there with its tag (3 XOR 2); the rest is white.
    const uint32_t xored = 0x00FFFFFF ^ refraster::PixelOf(0x10203000);
    EXPECT_EQ(h_->At(10, 5), (Pixel{xored, 1}));
    EXPECT_EQ(h_->At(30, 5), (Pixel{xored, 1}));
    EXPECT_EQ(h_->At(31, 5), (Pixel{0x00FFFFFF, 3}));
    EXPECT_EQ(h_->At(9, 5), (Pixel{0x00FFFFFF, 3}));
}

// A span line whose walk stops at an object of an unknown kind still takes
// the line's new objects below it into the list: a later pixel line, which
// walks in drawing order, paints them before it reaches the unknown one.
TEST_F(DLRenderTest, NewObjectsBelowAnUnknownObjectStayInTheList) {
    ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
    // Drawn first, so below: starts on line 5, after the unknown object.
    ASSERT_EQ(h_->StartPaint(0, 0x10203000, PM_R2_COPY), 0);
    const PM_PixelBox below{5, 10, 10, 20};
    ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &below), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    ASSERT_EQ(h_->StartPaint(0, 0x50505000, PM_R2_COPY), 0);
    const PM_PixelBox above{3, 10, 40, 50};
    ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &above), 0);
    ASSERT_EQ(h_->EndPaint(), 0);
    PM_DLObject* bad = PM_DLObjectAt(h_->Dl()->base, h_->Dl()->lineTable->objects[3]);
    ASSERT_NE(bad, nullptr);
    bad->flags = (bad->flags & ~PM_DL_KIND_MASK) | 0x50;
    h_->Dl()->lineTable->flags[8] = PM_DL_LINE_ROP;
    testing::internal::CaptureStdout();
    ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("," + std::to_string(RND_LINE_SPAN_KIND) + "\n"), std::string::npos);
    EXPECT_NE(out.find("," + std::to_string(RND_LINE_PIXEL_KIND) + "\n"), std::string::npos);
    EXPECT_EQ(h_->sink.rasterModes[8], 1);
    const Pixel painted{refraster::PixelOf(0x10203000), 0};
    EXPECT_EQ(h_->At(10, 8), painted);
    EXPECT_EQ(h_->At(20, 8), painted);
    EXPECT_EQ(h_->At(21, 8), (Pixel{0x00FFFFFF, 3}));
    EXPECT_EQ(h_->At(45, 8), (Pixel{0x00FFFFFF, 3}));
}

} // namespace

namespace {

// A shape paints the lines from its rendered-so-far count up to its line
// count, and a shape whose rendered count stands at or past its line count
// still paints the one line it starts on; each kind, in span-mode lines
// and in pixel-mode lines alike, with the shape's line before and after
// it left white.
TEST_F(DLRenderTest, ShapesPaintTheLinesLeftOfTheirCount) {
    struct Kind {
        const char* name;
        int (*add)(PM_DLGenerator* g, int32_t y, int32_t lines);
    };
    const Kind kinds[] = {
        {"rounded trapezoid",
         [](PM_DLGenerator* g, int32_t y, int32_t lines) {
             return PM_DLGenerator_AddTrapezoid(g, y, 10.0f, 31.0f, 0.0f, 0.0f, lines);
         }},
        {"truncating trapezoid",
         [](PM_DLGenerator* g, int32_t y, int32_t lines) {
             return PM_DLGenerator_AddTrapezoidInclusive(g, y, 10.0f, 30.0f, 0.0f, 0.0f, lines);
         }},
        {"column",
         [](PM_DLGenerator* g, int32_t y, int32_t lines) {
             return PM_DLGenerator_AddBox(g, y, 10, 30, lines);
         }},
        {"edge line",
         [](PM_DLGenerator* g, int32_t y, int32_t lines) {
             return PM_DLGenerator_AddLine(g, y, 20.0f, 0.0f, lines);
         }},
    };
    struct Count {
        uint16_t counter, count;
        int32_t painted; // lines
    };
    const Count counts[] = {{0, 6, 6}, {2, 6, 4}, {5, 6, 1}, {6, 6, 1}, {9, 6, 1}, {0, 0, 1}};
    constexpr int32_t kY = 4;
    const Pixel white{0x00FFFFFF, 3};
    const Pixel painted{refraster::PixelOf(0x10203000), 0};
    for (const Kind& kind : kinds) {
        for (const Count& c : counts) {
            for (const bool pixelMode : {false, true}) {
                SCOPED_TRACE(::testing::Message() << kind.name << ", counter " << c.counter
                                                  << ", count " << c.count
                                                  << (pixelMode ? ", pixel mode" : ""));
                ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
                ASSERT_EQ(h_->StartPaint(0, 0x10203000, PM_R2_COPY), 0);
                ASSERT_EQ(kind.add(h_->Dl(), kY, 6), 0);
                ASSERT_EQ(h_->EndPaint(), 0);
                PM_DLObject* o = PM_DLObjectAt(h_->Dl()->base, h_->Dl()->lineTable->objects[kY]);
                ASSERT_NE(o, nullptr);
                ASSERT_EQ(o->next, 0u);
                o->counter = c.counter;
                o->count = c.count;
                if (pixelMode) {
                    for (int32_t y = 0; y < kHeight; ++y) {
                        h_->Dl()->lineTable->flags[y] = PM_DL_LINE_ROP;
                    }
                }
                ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
                for (int32_t y = kY - 1; y <= kY + 7; ++y) {
                    const bool in = y >= kY && y < kY + c.painted;
                    EXPECT_EQ(h_->At(20, y), in ? painted : white) << "line " << y;
                }
                EXPECT_EQ(h_->sink.badLines, 0);
            }
        }
    }
}

} // namespace

namespace {

// Stroke-like span lists, one paint each: down the page one span a line,
// its moves and widths spread over the one-, two- and four-byte steps,
// runs of equal steps (short and long repeat counts), gaps of lines (line
// skips) and now and then a second span on a line.
std::vector<PM_Span> StrokeSpans(std::mt19937& rng, int32_t width, int32_t height) {
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    std::vector<PM_Span> spans;
    int32_t y = pick(0, height / 2);
    const int32_t last = pick(y, height - 1);
    int32_t x0 = pick(0, width - 1);
    int32_t w = pick(1, 12);
    int32_t dx = 0;
    int32_t dw = 0;
    int32_t run = 0; // lines the current move is kept for
    while (y <= last) {
        if (run == 0) {
            const int32_t kind = pick(0, 9);
            if (kind < 3) { // small moves, narrow spans
                dx = pick(-3, 3);
                dw = 0;
                w = pick(1, 12);
            } else if (kind < 6) { // moves and widths of the two-byte step
                dx = pick(-60, 60);
                dw = 0;
                w = pick(1, 60);
            } else if (kind < 8) { // wide moves and spans
                dx = pick(-300, 300);
                dw = 0;
                w = pick(1, 300);
            } else { // a widening run
                dx = pick(-2, 0);
                dw = pick(1, 3);
            }
            run = pick(0, 3) == 0 ? pick(12, 40) : pick(1, 5);
        }
        --run;
        x0 += dx;
        w += dw;
        if (x0 < 0 || x0 >= width || w < 1 || w > width) {
            x0 = pick(0, width / 2);
            w = pick(1, 40);
            run = 0;
        }
        const int32_t x1 = std::min(width - 1, x0 + w - 1);
        spans.push_back({int16_t(y), int16_t(x0), int16_t(x1)});
        if (pick(0, 11) == 0 && x1 + 3 < width) { // a second span on the line
            const int32_t a = pick(x1 + 2, width - 1);
            spans.push_back({int16_t(y), int16_t(a), int16_t(pick(a, width - 1))});
        }
        y += pick(0, 9) == 0 ? pick(2, 6) : 1;
    }
    return spans;
}

} // namespace

// Span codes of strokes, drawn over more trapezoids than span codes on
// every line (so the walk takes the span codes through its call) or alone
// (so most lines take the walk that keeps them inline), and under
// full-width boxes on some lines (where they only move on), equal the
// spans they were coded from, painted one over another in order.
TEST_F(DLRenderTest, StrokeSpanCodesUnderTrapezoidWalksEqualTheirSpans) {
    constexpr int32_t kPageWidth = 420;
    constexpr int32_t kPageHeight = 140;
    constexpr int32_t kStrokeWidth = 380; // the trapezoids' columns lie right of it
    constexpr int32_t kStrokes = 10;
    h_.reset();
    h_ = std::make_unique<dltest::Harness>(kPageWidth, kPageHeight, Root() + "/");
    ASSERT_TRUE(h_->Ok());
    for (const uint32_t seed : {11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u}) {
        const bool trapezoids = seed <= 16;
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        ASSERT_EQ(h_->StartPage(kPageWidth, kPageHeight), 0);
        refraster::Page ref(kPageWidth, kPageHeight);
        // One-pixel columns of rounded trapezoids down the whole page.
        ASSERT_EQ(h_->StartPaint(0, 0x10203000u), 0);
        for (int32_t k = 0; trapezoids && k <= kStrokes; ++k) {
            const int32_t x = kStrokeWidth + 2 + 3 * k;
            ASSERT_EQ(PM_DLGenerator_AddTrapezoid(h_->Dl(), 0, float(x), float(x + 1), 0, 0,
                                                  kPageHeight),
                      0);
            ref.Paint(refraster::Rows(0, kPageHeight - 1, x, x), 0x10203000u, 0, PM_R2_COPY);
        }
        ASSERT_EQ(h_->EndPaint(), 0);
        for (int32_t i = 0; i < kStrokes; ++i) {
            const uint32_t colour = 0x01000000u * uint32_t(i + 1) + 0x00408000u;
            const std::vector<PM_Span> spans = StrokeSpans(rng, kStrokeWidth, kPageHeight);
            ASSERT_EQ(h_->StartPaint(1, colour), 0);
            ASSERT_EQ(PM_DLGenerator_PutSpans(h_->Dl(), spans.data(), int32_t(spans.size())), 0);
            ASSERT_EQ(h_->EndPaint(), 0);
            refraster::SpanList rows;
            for (const PM_Span& s : spans) {
                rows.push_back({s.y, s.x0, s.x1});
            }
            ref.Paint(rows, colour, 1, PM_R2_COPY);
        }
        // Whole lines over everything.
        const uint32_t top = 0x7F7F7F00u;
        ASSERT_EQ(h_->StartPaint(2, top), 0);
        for (const auto& [y0, y1] : {std::pair{30, 33}, std::pair{70, 70}, std::pair{101, 108}}) {
            const PM_PixelBox box{y0, y1, 0, kPageWidth - 1};
            ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &box), 0);
            ref.Paint(refraster::IntBox(box), top, 2, PM_R2_COPY);
        }
        ASSERT_EQ(h_->EndPaint(), 0);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ExpectPage(ref);
        EXPECT_EQ(h_->sink.badLines, 0);
    }
}

// Rounded trapezoids, sloped and upright, narrow and many words wide, in
// random paint order over a page of several words, with trapezoids across
// the whole page on some lines among them: where such a trapezoid makes a
// line whole part way down the list, every object below it must still
// move on (trapezoids, span codes of strokes and boxes alike) and come out
// right on the lines after. Each trapezoid's edges start a quarter pixel
// past a whole one and move by whole pixels a line, so its span on each
// line is known exactly: [left, right - 1] in whole pixels, cut to the page.
TEST_F(DLRenderTest, WideTrapezoidsOverWholeLinesEqualTheirSpans) {
    constexpr int32_t kPageWidth = 700; // eleven words, the last one part used
    constexpr int32_t kPageHeight = 90;
    h_.reset();
    h_ = std::make_unique<dltest::Harness>(kPageWidth, kPageHeight, Root() + "/");
    ASSERT_TRUE(h_->Ok());
    for (const uint32_t seed : {21u, 22u, 23u, 24u, 25u, 26u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        std::mt19937 rng(seed);
        auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        ASSERT_EQ(h_->StartPage(kPageWidth, kPageHeight), 0);
        refraster::Page ref(kPageWidth, kPageHeight);
        for (int32_t i = 0; i < 90; ++i) {
            const uint32_t colour = 0x00010100u * uint32_t(i + 1) + (seed << 24);
            const int32_t kind = pick(0, 2);
            const int32_t form = pick(0, 19);
            ASSERT_EQ(h_->StartPaint(uint32_t(kind), colour), 0);
            refraster::SpanList rows;
            if (form == 0) {
                // A stroke's span codes.
                const std::vector<PM_Span> spans = StrokeSpans(rng, kPageWidth, kPageHeight);
                ASSERT_EQ(PM_DLGenerator_PutSpans(h_->Dl(), spans.data(), int32_t(spans.size())),
                          0);
                for (const PM_Span& s : spans) {
                    rows.push_back({s.y, s.x0, s.x1});
                }
            } else if (form == 1) {
                const int32_t y0 = pick(0, kPageHeight - 1);
                const int32_t x0 = pick(0, kPageWidth - 1);
                const PM_PixelBox box{y0, pick(y0, kPageHeight - 1), x0,
                                      pick(x0, kPageWidth - 1)};
                ASSERT_EQ(PM_Generator_FillIntBox(h_->generator, &box), 0);
                rows = refraster::IntBox(box);
            } else {
                // Across the whole page on a few lines (some past both of
                // its sides), else narrow or a few words wide, upright or
                // sloped.
                const bool whole = form < 5;
                const int32_t y = pick(0, kPageHeight - 1);
                const int32_t lines = pick(1, whole ? std::min(6, kPageHeight - y) : kPageHeight - y);
                int32_t left = whole ? pick(-40, 0) : pick(-100, kPageWidth + 20);
                int32_t right = whole ? pick(kPageWidth, kPageWidth + 40)
                                      : left + (pick(0, 2) == 0 ? pick(130, 500) : pick(0, 60));
                const int32_t leftStep = whole || pick(0, 2) == 0 ? 0 : pick(-4, 4);
                const int32_t rightStep = whole || pick(0, 2) == 0 ? 0 : pick(-4, 4);
                ASSERT_EQ(PM_DLGenerator_AddTrapezoid(h_->Dl(), y, float(left) + 0.25f,
                                                      float(right) + 0.25f, float(leftStep),
                                                      float(rightStep), lines),
                          0);
                for (int32_t k = 0; k < lines; ++k, left += leftStep, right += rightStep) {
                    const int32_t a = std::max(left, 0);
                    const int32_t b = std::min(right, kPageWidth) - 1;
                    if (a <= b) {
                        rows.push_back({y + k, a, b});
                    }
                }
            }
            ASSERT_EQ(h_->EndPaint(), 0);
            ref.Paint(rows, colour, kind, PM_R2_COPY);
        }
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ExpectPage(ref);
    }
}
