// A printer job end to end below the imager: the engine context built from
// the graphics library's blocks (printer sink 0x6200, encoder 0x2001, layout
// 5, its two format sets, no image filters) writes into a file. Page 1 is a
// four-component page drawn through the page manager's entries (solid areas,
// thin lines, a gradient image and an enlarged noise image of type 16) and
// rendered with set B {4, 4, 1, 3}; page 2 is a one-component page whose
// lines the test hands the distributor. The file parses as a sound KRNV job
// and both pages decode to what was drawn: the reference rasteriser's
// coverage with the page's colours, and the test's own lines.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ENG_Context.h"
#include "EngineBlocks.h"
#include "PM_DLRasterManager.h"
#include "PM_PageManager.h"
#include "PrinterRig.h"
#include "RND_Renderer.h"
#include "RandomLines.h"
#include "ReferenceRaster.h"
#include "krnv.h"
#include "sandbox.h"

namespace {

using enginetest::LineModel;
using enginetest::PageBuilder;

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;
constexpr uint32_t kCopy = PM_RopWord(PM_ROP_KIND_R2, PM_R2_COPY);

// The bytes a four-component paint colour gives the page (component j in
// byte j, from the colour's top byte down).
uint32_t PaintValue(uint32_t colour) {
    return __builtin_bswap32(colour);
}

// The engine context and, beside it, the job memory, renderer and page
// manager of a test that draws its own pages.
class PrinterJob : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ::mkdir((Root() + "/tmp").c_str(), 0700);
        blocks_ = std::make_unique<engine_test::EngineBlocks>(Root() + "/tmp/", Out());
        // The graphics library's EdgeSink block, without image filters.
        KR_EdgeSinkParameter& s = blocks_->sink;
        engine_test::UsePrinterSink(&s);
        s.resourceIndex = 64;
        blocks_->engine.maxPageWidth = 640;
        blocks_->engine.maxPageHeight = 480;
        Configure(&s);

        void* address = output_.data();
        size_t size = output_.size() * 8;
        SYS_OutputMemory* memory =
            SYS_CreateOutputMemory(&address, &size, 1, (Root() + "/tmp/").c_str());
        ASSERT_NE(memory, nullptr);
        engine_test::EngineBlocks& b = *blocks_;
        context_ = ENG_CreateContext(memory, &b.engine, &b.output, &b.sink, b.colour.get(),
                                     &b.debug, &b.resources);
        ASSERT_NE(context_, nullptr);

        void* addresses[2] = {displayList_.data(), raster_.data()};
        const size_t sizes[2] = {displayList_.size() * 8, raster_.size() * 8};
        job_ = SYS_CreateJobMemory(addresses, sizes, 2, (Root() + "/tmp/").c_str());
        ASSERT_NE(job_, nullptr);
        colour_.block.outputMode = 0; // no colour matching
        renderer_ = RND_Renderer_Create(job_, 1, 1, 640, 480, &colour_);
        ASSERT_NE(renderer_, nullptr);
        ASSERT_EQ(RND_Renderer_StartJob(renderer_), 0);
        pm_ = PM_PageManager_Create(job_, renderer_, ENG_GetEdgeSinkSet(context_), 1, 1, 640, 480,
                                    PM_MAX_CLIP_SAVE_LEVEL);
        ASSERT_NE(pm_, nullptr);
        // The output memory goes with the context, which the tests end
        // themselves; the job memory is the fixture's.
        heldJob_.Take(job_);
    }
    void TearDown() override {
        EXPECT_EQ(heldJob_.Check(), "");
        if (pm_ != nullptr) {
            PM_PageManager_Destroy(pm_);
        }
        if (renderer_ != nullptr) {
            RND_Renderer_EndJob(renderer_);
            RND_Renderer_Destroy(renderer_);
        }
        if (job_ != nullptr) {
            SYS_DestroyJobMemory(job_);
        }
        if (context_ != nullptr) {
            ENG_DestroyContext(context_);
        }
        SandboxTest::TearDown();
    }
    // Changes to the graphics library's EdgeSink block before the engine is built.
    virtual void Configure(KR_EdgeSinkParameter*) {}
    std::string Out() const { return Root() + "/job.prn"; }
    ES_EdgeSink2Mgr* Manager() const { return context_->edgeSinkManager; }

    // Page 1: solid areas, an image of each kind and thin lines, painted into
    // the expected page as they are drawn.
    void DrawColourPage(std::vector<uint32_t>* expected) {
        expected->assign(size_t(kWidth) * kHeight, 0); // unpainted: no toner
        std::mt19937 rng(3);
        const auto paint = [&](const refraster::SpanList& spans, uint32_t value) {
            for (const refraster::RowSpan& s : spans) {
                for (int32_t x = std::max(0, s.x0); x <= std::min(kWidth - 1, s.x1); ++x) {
                    (*expected)[size_t(s.y) * kWidth + size_t(x)] = value;
                }
            }
        };
        const auto solid = [&](uint32_t kind, uint32_t colour, const PM_Box& box) {
            ASSERT_EQ(PM_StartPaint(pm_, kind, colour, nullptr, kCopy), 0);
            ASSERT_EQ(PM_FillBox(pm_, &box), 0);
            ASSERT_EQ(PM_EndPaint(pm_), 0);
            paint(refraster::Box(box), PaintValue(colour));
        };
        const auto image = [&](int32_t x, int32_t y, int32_t w, int32_t h, int32_t sw, int32_t sh,
                               const std::function<uint32_t(int32_t, int32_t)>& pixel) {
            ASSERT_EQ(PM_StartPaint(pm_, PM_PAINT_IMAGE, 0, nullptr, kCopy), 0);
            PM_ImageRecord r{{x, y, w, h}, sw, sh, PM_IMAGE_RGBX, 0, -1, nullptr, nullptr};
            ASSERT_EQ(PM_StartImage(pm_, &r), 0);
            refraster::Image ref{x, y, w, h, sw, sh, {}};
            for (int32_t row = 0; row < sh; ++row) {
                for (int32_t c = 0; c < sw; ++c) {
                    ref.pixels.push_back(pixel(c, row));
                }
            }
            // The store keeps the pixels in memory or in its image file.
            const size_t bytes = ref.pixels.size() * 4;
            if (r.inFile == 1) {
                ASSERT_EQ(std::fwrite(ref.pixels.data(), 1, bytes, r.file), bytes);
            } else {
                std::memcpy(r.block, ref.pixels.data(), bytes);
            }
            ASSERT_EQ(PM_EndImage(pm_), 0);
            ASSERT_EQ(PM_EndPaint(pm_), 0);
            for (const refraster::RowSpan& s : refraster::ImageArea(ref)) {
                for (int32_t px = s.x0; px <= s.x1; ++px) {
                    (*expected)[size_t(s.y) * kWidth + size_t(px)] =
                        refraster::ImagePixel(ref, px, s.y);
                }
            }
        };
        for (int i = 0; i < 6; ++i) {
            const int32_t y0 = int32_t(rng() % 180);
            const double x0 = double(rng() % 250) + 0.3;
            const int32_t y1 = std::min(kHeight - 1, y0 + 5 + int32_t(rng() % 40));
            const double x1 = std::min(kWidth - 1.0, x0 + 10.0 + double(rng() % 90));
            solid(i % 2, uint32_t(rng()), PM_Box{y0, y1, x0, x1});
        }
        // A gradient at its own size and noise enlarged twice (its rows
        // repeat, so the renderer marks them "same as above").
        image(20, 30, 120, 80, 120, 80, [](int32_t c, int32_t r) {
            return uint32_t(c * 2) | uint32_t(r * 3) << 8 | uint32_t((c + r) & 0xFF) << 16 |
                   uint32_t(255 - c) << 24;
        });
        std::mt19937 noise(9);
        std::vector<uint32_t> grain(50 * 30);
        for (uint32_t& g : grain) {
            g = uint32_t(noise());
        }
        image(150, 101, 100, 60, 50, 30,
              [&](int32_t c, int32_t r) { return grain[size_t(r) * 50 + c]; });
        // A box over part of the noise, ending between two rows of one
        // source row (the image rows repeat there, the box does not).
        solid(0, 0x10203040, PM_Box{110, 129, 170.2, 200.7});
        // Thin lines: one-pixel segments as the interface hands them.
        for (int i = 0; i < 6; ++i) {
            const uint32_t colour = uint32_t(rng());
            double ya = double(rng() % 190) + 0.5, yb = ya + double(rng() % 9);
            double xa = double(rng() % 290) + 0.5, xb = double(rng() % 290) + 0.5;
            const PM_Segment s{xa, ya, xb, yb};
            ASSERT_EQ(PM_StartPaint(pm_, 0, colour, nullptr, kCopy), 0);
            ASSERT_EQ(PM_FillRectangle(pm_, &s), 0);
            ASSERT_EQ(PM_EndPaint(pm_), 0);
            paint(refraster::Segment(s, false), PaintValue(colour));
        }
    }

    std::unique_ptr<engine_test::EngineBlocks> blocks_;
    std::vector<uint64_t> output_ = std::vector<uint64_t>((16u << 20) / 8);
    std::vector<uint64_t> displayList_ = std::vector<uint64_t>((2u << 20) / 8);
    std::vector<uint64_t> raster_ = std::vector<uint64_t>(((1u << 20) + 640 * 640) / 8);
    ENG_Context* context_ = nullptr;
    SYS_JobMemory* job_ = nullptr;
    engine_test::HeldAtSetUp<SYS_JobMemory> heldJob_;
    CM_ColorParameter colour_{};
    RND_Renderer* renderer_ = nullptr;
    PM_PageManager* pm_ = nullptr;
};

} // namespace

TEST_F(PrinterJob, ColourAndMonoPagesDecodeToWhatWasDrawn) {
    int32_t handle = 0;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(Manager(), &handle, 0), 0);

    // Page 1: four components, the second format set (selector 0).
    std::vector<uint32_t> expected;
    const int32_t parameter[4] = {4, 0, 0, 0}; // four-component paint values
    ASSERT_EQ(PM_StartPage(pm_, kWidth, kHeight, 0, parameter), 0);
    DrawColourPage(&expected);
    PM_DLPage* page = nullptr;
    ASSERT_EQ(PM_FinishPage(pm_, &page), 0);
    const ES_PageRecord record = enginetest::A4PageRecord();
    ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(Manager(), 0, &record), 0);
    const RND_RenderParameter setB = {4, 4, 1, 3};
    const RND_OutputLocation location = {-1, -1};
    ASSERT_EQ(
        RND_Renderer_Render(renderer_, ENG_GetEdgeSinkSet(context_), page, &setB, 0, &location), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(Manager(), 0), 0);
    ASSERT_EQ(PM_EndPage(pm_), 0);

    // Page 2: one component (selector 1), lines straight to the distributor.
    const int32_t w2 = 257, h2 = 40;
    std::vector<LineModel> lines(h2);
    ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(Manager(), 1, &record), 0);
    ES_Distributor* d = ENG_GetEdgeSinkSet(context_);
    const ES_PixelFormat mono = {1, 1, 0, 0};
    const int32_t none = -1;
    int32_t output[2] = {-1, 0};
    ASSERT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, w2, h2, &mono, &none, output, nullptr),
              0);
    PageBuilder builder(w2, 1, true, 17);
    for (int32_t y = 0; y < h2; ++y) {
        ES_Line* line = ES_Distributor_GetLine(d);
        ASSERT_NE(line, nullptr);
        builder.Fill(line, &lines[size_t(y)]);
        ASSERT_EQ(ES_Distributor_PutLine(d), 0);
    }
    ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(Manager(), 0), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(Manager(), 0), 0);
    ENG_DestroyContext(context_);
    context_ = nullptr;

    const krnv::Job job = krnv::Parse(engine_test::ReadFile(Out()));
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    ASSERT_TRUE(job.hasJobRecord);
    ASSERT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].format, 0x8Bu);
    EXPECT_EQ(job.pages[1].format, 9u);

    krnv::Image image;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &image, &error)) << error;
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    int shown = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t want = x == 0 ? 0xFFFFFFFF : expected[size_t(y) * kWidth + size_t(x)];
            if (image.At(x, y) != want && shown++ < 8) {
                ADD_FAILURE() << "page 1 (" << x << ", " << y << "): " << std::hex << image.At(x, y)
                              << ", want " << want;
            }
        }
    }
    ASSERT_TRUE(krnv::DecodePage(job.pages[1], &image, &error)) << error;
    for (int32_t y = 0; y < h2; ++y) {
        for (int32_t x = 0; x < w2; ++x) {
            const uint32_t want = x == 0 ? 0xFF : lines[size_t(y)].values[size_t(x)];
            ASSERT_EQ(image.At(x, y), want) << "page 2 (" << x << ", " << y << ")";
        }
    }
}

namespace {

// The same job with the graphics library's image filters: trapping (5), edge
// enhancement (1), digital filter (0x104) and tone gain (35), their blocks
// from the resource library.
class FilteredPrinterJob : public PrinterJob {
  protected:
    void Configure(KR_EdgeSinkParameter* s) override {
        const uint32_t ids[] = {0x3001, 0x3002, 0x3004, 0x3003};
        const uint32_t parameters[] = {5, 1, 0x104, 35};
        for (int i = 0; i < 4; ++i) {
            s->filterIds[i] = ids[i];
            s->filterParameters[i] = parameters[i];
        }
    }
};

} // namespace

// The filtered page prints and decodes; the filters change the page without
// wiping its ink (tone gain 35 keeps a third of every sample).
TEST_F(FilteredPrinterJob, FilteredPagesPrintAndDecode) {
    int32_t handle = 0;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(Manager(), &handle, 0), 0);
    for (int pageNumber = 0; pageNumber < 2; ++pageNumber) {
        std::vector<uint32_t> expected;
        const int32_t parameter[4] = {4, 0, 0, 0};
        ASSERT_EQ(PM_StartPage(pm_, kWidth, kHeight, 0, parameter), 0);
        DrawColourPage(&expected);
        PM_DLPage* page = nullptr;
        ASSERT_EQ(PM_FinishPage(pm_, &page), 0);
        const ES_PageRecord record = enginetest::A4PageRecord();
        ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(Manager(), 0, &record), 0);
        const RND_RenderParameter setB = {4, 4, 1, 3};
        const RND_OutputLocation location = {-1, -1};
        ASSERT_EQ(RND_Renderer_Render(renderer_, ENG_GetEdgeSinkSet(context_), page, &setB, 0,
                                      &location),
                  0);
        ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(Manager(), 0), 0);
        ASSERT_EQ(PM_EndPage(pm_), 0);
    }
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(Manager(), 0), 0);
    ENG_DestroyContext(context_);
    context_ = nullptr;

    const krnv::Job job = krnv::Parse(engine_test::ReadFile(Out()));
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    ASSERT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 2u);
    for (const krnv::Page& p : job.pages) {
        krnv::Image image;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(p, &image, &error)) << error;
        ASSERT_EQ(image.width, kWidth);
        ASSERT_EQ(image.height, kHeight);
        // Every sample is at most 35 % of 255 (rounded), and the page keeps ink.
        int64_t ink = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 1; x < kWidth; ++x) {
                const uint32_t v = image.At(x, y);
                for (int k = 0; k < 4; ++k) {
                    ASSERT_LE((v >> (8 * k)) & 0xFF, 89u) << x << "," << y;
                    ink += (v >> (8 * k)) & 0xFF;
                }
            }
        }
        EXPECT_GT(ink, int64_t(kWidth) * kHeight * 4);
    }
}
