// The direct page-buffer generator (generator mode 1): a page starts white;
// a random scene drawn through both generators gives the page buffer the
// colours the display-list road renders in its own format; raster operations
// equal a per-byte evaluation of their codes; plain images blend by their
// rule; images come back through the row window, from memory and from the
// spill file; bad records, sizes and pages are refused with their lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "DLRenderHarness.h"
#include "HeldAtSetUp.h"
#include "PM_VBGenerator.h"
#include "RandomPrimitive.h"
#include "ReferenceRaster.h"
#include "RopModel.h"
#include "SYS_TempFile.h"
#include "sandbox.h"

namespace {

constexpr int32_t kWidth = 120; // the page and the generator's capacity
constexpr int32_t kHeight = 90;
constexpr uint32_t kCopy = PM_RopWord(PM_ROP_KIND_R2, PM_R2_COPY);

uint32_t ValueOf(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16);
}

std::string Report(const char* module, int line) {
    return std::string("ERR:") + module + "," + std::to_string(line) + "\n";
}

// Writes an image's palette and pixels where the store put them.
void WriteImage(const PM_ImageRecord& r, const std::vector<uint8_t>& palette,
                const std::vector<uint8_t>& pixels) {
    if (!palette.empty()) {
        ASSERT_NE(r.block, nullptr);
        std::memcpy(r.block, palette.data(), palette.size());
    }
    if (r.inFile == 1) {
        ASSERT_NE(r.file, nullptr);
        ASSERT_EQ(std::fwrite(pixels.data(), 1, pixels.size(), r.file), pixels.size());
    } else {
        ASSERT_NE(r.block, nullptr);
        std::memcpy(r.block + palette.size(), pixels.data(), pixels.size());
    }
}

// The rows of an image's device area, one span each.
std::vector<PM_Span> AreaSpans(const PM_ImageArea& a) {
    std::vector<PM_Span> spans;
    for (int32_t y = a.y; y < a.y + a.height; ++y) {
        spans.push_back({int16_t(y), int16_t(a.x), int16_t(a.x + a.width - 1)});
    }
    return spans;
}

// A page-buffer generator in a job memory of its own.
class VBTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Make(kWidth, kHeight);
    }
    void TearDown() override {
        Drop();
        SandboxTest::TearDown();
    }
    void Make(int32_t width, int32_t height, size_t bytes = size_t(16) << 20) {
        Drop();
        displayList_.assign(bytes / 8, 0);
        raster_.assign((size_t(1) << 20) / 8, 0);
        void* addresses[2] = {displayList_.data(), raster_.data()};
        const size_t sizes[2] = {displayList_.size() * 8, raster_.size() * 8};
        memory_ = SYS_CreateJobMemory(addresses, sizes, 2, (Root() + "/").c_str());
        ASSERT_NE(memory_, nullptr);
        vb_ =
            PM_Generator_Create(memory_, nullptr, nullptr, width, height, PM_GENERATOR_PAGE_BUFFER);
        ASSERT_NE(vb_, nullptr);
        g_ = PM_VBContext(vb_);
        ASSERT_NE(g_, nullptr);
        held_.Take(memory_);
    }
    // The page a test left open ends as a job's last page ends; the job
    // memory then holds what it held before the first page.
    void Drop() {
        if (vb_ != nullptr) {
            PM_Generator_EndPage(vb_);
        }
        EXPECT_EQ(held_.Check(), "");
        if (vb_ != nullptr) {
            EXPECT_EQ(PM_Generator_Destroy(vb_), 0);
            vb_ = nullptr;
        }
        if (memory_ != nullptr) {
            SYS_DestroyJobMemory(memory_);
            memory_ = nullptr;
        }
    }
    int StartPage(int32_t width = kWidth, int32_t height = kHeight, int32_t colourType = 3) {
        const int32_t parameter[4] = {colourType, 0, 0, 0};
        return PM_Generator_StartPage(vb_, width, height, 0, parameter);
    }
    int Paint(uint32_t kind, uint32_t colour, uint32_t ropWord = kCopy,
              const PM_Pattern* pattern = nullptr) {
        return PM_Generator_StartPaint(vb_, kind, colour, pattern, ropWord);
    }
    // Pixel (x, y) of the page buffer, byte 0 lowest.
    uint32_t At(int32_t x, int32_t y) const {
        return ValueOf(g_->pageBuffer + (size_t(y) * g_->page->width + x) * 3);
    }
    const uint8_t* Bytes(int32_t x, int32_t y) const {
        return g_->pageBuffer + (size_t(y) * g_->page->width + x) * 3;
    }
    std::vector<uint8_t> Snapshot() const {
        const size_t n = size_t(g_->page->width) * g_->page->height * 3;
        return std::vector<uint8_t>(g_->pageBuffer, g_->pageBuffer + n);
    }
    // An RGB type-0 image of random pixels painted with the paint started by
    // the caller over its whole area; its source pixels come back.
    std::vector<uint8_t> Image(const PM_ImageArea& area, int32_t sourceWidth, int32_t sourceHeight,
                               std::mt19937& rng) {
        PM_ImageRecord r{area, sourceWidth, sourceHeight, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
        EXPECT_EQ(PM_Generator_StartImage(vb_, &r), 0);
        std::vector<uint8_t> pixels(size_t(sourceWidth) * sourceHeight * 3);
        for (uint8_t& b : pixels) {
            b = uint8_t(rng());
        }
        WriteImage(r, {}, pixels);
        const std::vector<PM_Span> spans = AreaSpans(area);
        EXPECT_EQ(PM_Generator_EndImage(vb_, spans.data(), int32_t(spans.size())), 0);
        return pixels;
    }

    SYS_JobMemory* memory_ = nullptr;
    engine_test::HeldAtSetUp<SYS_JobMemory> held_;
    PM_Generator* vb_ = nullptr;
    PM_VBGenerator* g_ = nullptr;

  private:
    std::vector<uint64_t> displayList_;
    std::vector<uint64_t> raster_;
};

// --- Pages ------------------------------------------------------------------------

TEST_F(VBTest, APageStartsWhiteAndGoesOutAsAPageBufferPage) {
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartPage(kWidth, kHeight, 3), 0);
    const std::vector<uint8_t> page = Snapshot();
    EXPECT_EQ(page.size(), size_t(kWidth) * kHeight * 3);
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(g_->rowStride, kWidth * 3);
    EXPECT_EQ(g_->pageCount, 1);
    EXPECT_EQ(PM_Generator_ForceFallback(vb_), 0);
    PM_DLPage* out = nullptr;
    ASSERT_EQ(PM_Generator_FinishPage(vb_, &out), 0);
    ASSERT_EQ(out, g_->page);
    EXPECT_EQ(out->width, kWidth);
    EXPECT_EQ(out->height, kHeight);
    EXPECT_EQ(out->colourForm, 3); // the parameter word as it stands
    EXPECT_EQ(out->pageBufferFlag, 1);
    EXPECT_EQ(out->pageBuffer, g_->pageBuffer);
    EXPECT_EQ(out->ropFlag, 0);
    // First-fit memory is suspended until the page ends.
    EXPECT_EQ(SYS_AllocFirstFit(memory_, 64), nullptr);

    // The renderer takes display-list pages only.
    dltest::Harness h(kWidth, kHeight, Root() + "/");
    ASSERT_TRUE(h.Ok());
    const RND_OutputLocation location = {-1, -1};
    EXPECT_EQ(
        RND_Renderer_Render(h.renderer, h.distributor, out, &dltest::kListFormat, 0, &location), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "," + std::to_string(RND_LINE_PAGE_CHECK) + "\n"),
              std::string::npos);

    ASSERT_EQ(PM_Generator_EndPage(vb_), 0);
    EXPECT_EQ(g_->pageBuffer, nullptr);
    EXPECT_EQ(g_->page->pageBufferFlag, 0);
    void* block = SYS_AllocFirstFit(memory_, 64);
    EXPECT_NE(block, nullptr);
    SYS_FreeFirstFit(memory_, block);
    // The next page is white again and counted.
    ASSERT_EQ(StartPage(40, 30, 4), 0);
    EXPECT_EQ(g_->pageCount, 2);
    EXPECT_EQ(g_->page->colourForm, 4);
    EXPECT_EQ(At(39, 29), 0xFFFFFFu);
}

// A page larger than the capacity, or than the pixel coordinates allow, is
// refused before anything is allocated; the page buffer's size is worked out
// in 64 bits, so a page too large for memory fails instead of getting a
// wrapped small block.
TEST_F(VBTest, PagesTheGeneratorCannotHoldAreRefused) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartPage(kWidth + 1, kHeight), 1);
    EXPECT_EQ(StartPage(kWidth, kHeight + 1), 1);
    EXPECT_EQ(StartPage(-1, kHeight), 1);
    EXPECT_EQ(g_->pageBuffer, nullptr);
    const PM_PixelBox box{0, 3, 0, 3};
    EXPECT_EQ(PM_Generator_FillIntBox(vb_, &box), 1); // no page
    PM_DLPage* out = nullptr;
    EXPECT_EQ(PM_Generator_FinishPage(vb_, &out), 1);
    EXPECT_EQ(PM_Generator_FinishPage(vb_, nullptr), 1);
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        expected += Report(PM_VBGEN_MODULE, PM_VBGEN_LINE_PAGE_SIZE);
    }
    expected += Report(PM_VBGEN_MODULE, PM_VBGEN_LINE_NO_PAGE) +
                Report(PM_VBGEN_MODULE, PM_VBGEN_LINE_NO_PAGE) +
                Report(PM_VBGEN_MODULE, PM_VBGEN_LINE_FINISH_ADDRESS);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

    Make(PM_DL_MAX_PAGE, PM_DL_MAX_PAGE);
    testing::internal::CaptureStdout();
    EXPECT_EQ(StartPage(PM_DL_MAX_PAGE, PM_DL_MAX_PAGE), 1); // 3.2 GB
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              Report(PM_VBGEN_MODULE, PM_VBGEN_LINE_PAGE_BUFFER));
    EXPECT_EQ(g_->pageBuffer, nullptr);
    ASSERT_EQ(StartPage(300, 200), 0);
}

// --- Against the display-list road --------------------------------------------------

// Draws the same random scene through the display-list generator of a render
// harness and through the page-buffer generator.
class TwinScene {
  public:
    TwinScene(PM_Generator* dl, PM_Generator* vb, int32_t width, int32_t height, uint32_t seed)
        : dl_(dl), vb_(vb), w_(width), h_(height), rng_(seed) {}

    void Draw(int paints, int xorPercent) {
        for (int i = 0; i < paints; ++i) {
            switch (Int(0, 9)) {
            case 0:
            case 1:
                PatternPaint(Int(0, 2));
                break;
            case 2:
                ImagePaint(Int(0, 2));
                break;
            default:
                SolidPaint(Int(0, 99) < xorPercent ? PM_R2_XOR : PM_R2_COPY);
                break;
            }
        }
    }

    // One trapezoid or segment on edges and steps that meet pixel
    // boundaries (sixths, steps of thirds and sevenths), where the display
    // list's 16.16 objects and row-by-row double stepping part ways.
    void BoundaryPrimitive(uint32_t code) {
        const uint32_t colour = Colour();
        Both([&](PM_Generator* g) {
            return PM_Generator_StartPaint(g, 0, colour, nullptr, PM_RopWord(PM_ROP_KIND_R2, code));
        });
        const double steps[] = {1.0 / 3, -1.0 / 3, 2.0 / 3, 1.0 / 7, -3.0 / 7, 0.5};
        auto sixths = [&](int32_t lo, int32_t hi) { return Int(lo * 6, hi * 6) / 6.0; };
        if (Int(0, 1) == 0) {
            const int32_t y0 = Int(0, 5);
            const int32_t y1 = y0 + Int(1, h_ - 7);
            PM_Trapezoid t{
                y0, y1, sixths(1, 8), sixths(w_ - 9, w_ - 2), steps[Int(0, 5)], steps[Int(0, 5)]};
            const double reach = (t.y1 - t.y0) * 0.75;
            t.x0 += reach; // the edges stay on the page
            t.x1 -= reach;
            const bool inclusive = Int(0, 1) == 1;
            Both([&](PM_Generator* g) {
                return inclusive ? PM_Generator_FillTrapezoidInclusive(g, &t)
                                 : PM_Generator_FillTrapezoid(g, &t);
            });
        } else {
            // From y0 = n + 0.5 the first middle row's top lies half a step
            // on: half the segments meet it on a pixel boundary.
            const double y0 = 0.5 + Int(0, 3);
            const double y1 =
                y0 + (Int(0, 1) == 0 ? Int(2, 6) : Int(2, h_ - 8)) + (Int(0, 1) == 0 ? 0.0 : 0.5);
            const double step = steps[Int(0, 5)];
            const double x0 =
                Int(0, 1) == 0 ? sixths(w_ / 3, w_ / 2) : Int(w_ / 3, w_ / 2) - step / 2;
            const PM_Segment s{x0, y0, x0 + (y1 - y0) * step, y1};
            Both([&](PM_Generator* g) { return PM_Generator_FillRectangle(g, &s); });
        }
        Both([](PM_Generator* g) { return PM_Generator_EndPaint(g); });
    }

  private:
    template <typename F> void Both(F f) {
        EXPECT_EQ(f(dl_), 0);
        EXPECT_EQ(f(vb_), 0);
    }
    int32_t Int(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }
    double Real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    uint32_t Colour() { return uint32_t(rng_()) & 0xFFFFFF00u; }

    void SolidPaint(uint32_t code) {
        const uint32_t kind = uint32_t(Int(0, 2));
        const uint32_t colour = Colour();
        Both([&](PM_Generator* g) {
            return PM_Generator_StartPaint(g, kind, colour, nullptr,
                                           PM_RopWord(PM_ROP_KIND_R2, code));
        });
        for (int k = Int(1, 3); k > 0; --k) {
            Primitive();
        }
        Both([](PM_Generator* g) { return PM_Generator_EndPaint(g); });
    }

    void Primitive() {
        const scene::RandomPrimitive p = primitives_.Next(true);
        Both(p.draw);
    }

    void PatternPaint(int32_t mode) {
        const int32_t tw = Int(2, 9);
        const int32_t th = Int(2, 7);
        std::vector<uint8_t> data(size_t(tw) * th * (mode == 2 ? 4 : 1));
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = mode == 2 ? uint8_t(rng_()) : (Int(0, 1) != 0 ? 0xFF : 0);
        }
        const PM_Pattern q{Int(0, 20), Int(0, 20), tw,          th, mode,
                           Colour(),   Colour(),   data.data(), -1};
        const uint32_t kind = uint32_t(Int(0, 1));
        Both([&](PM_Generator* g) { return PM_Generator_StartPaint(g, kind, 0, &q, kCopy); });
        for (int k = Int(1, 3); k > 0; --k) {
            const int32_t y0 = Int(0, h_ - 4);
            const double a = Real(0, w_ - 10);
            const PM_Box box{y0, std::min(h_ - 1, y0 + Int(0, 14)), a,
                             std::min(w_ - 1.0, a + Real(2, w_ / 2))};
            Both([&](PM_Generator* g) { return PM_Generator_FillBox(g, &box); });
        }
        Both([](PM_Generator* g) { return PM_Generator_EndPaint(g); });
    }

    void ImagePaint(int32_t type) {
        const int32_t sw = Int(1, 12);
        const int32_t sh = Int(1, 10);
        const int32_t dw = Int(0, 1) == 0 ? sw : Int(sw, 3 * sw);
        const int32_t dh = Int(0, 1) == 0 ? sh : Int(sh, 3 * sh);
        const PM_ImageArea area{Int(0, w_ - dw), Int(0, h_ - dh), dw, dh};
        std::vector<uint8_t> palette(type == PM_IMAGE_1BIT ? 6 : type == 2 ? 768 : 0);
        const size_t rowBytes = type == PM_IMAGE_RGB    ? size_t(sw) * 3
                                : type == PM_IMAGE_1BIT ? size_t(sw + 7) / 8
                                                        : size_t(sw);
        std::vector<uint8_t> pixels(rowBytes * sh);
        for (uint8_t& b : palette) {
            b = uint8_t(rng_());
        }
        for (uint8_t& b : pixels) {
            b = uint8_t(rng_());
        }
        const std::vector<PM_Span> spans = AreaSpans(area);
        Both([&](PM_Generator* g) {
            return PM_Generator_StartPaint(g, PM_PAINT_IMAGE, 0, nullptr, kCopy);
        });
        Both([&](PM_Generator* g) {
            PM_ImageRecord r{area, sw, sh, type, 0, -1, nullptr, nullptr};
            const int started = PM_Generator_StartImage(g, &r);
            if (started != 0) {
                return started;
            }
            WriteImage(r, palette, pixels);
            return PM_Generator_EndImage(g, spans.data(), int32_t(spans.size()));
        });
        Both([](PM_Generator* g) { return PM_Generator_EndPaint(g); });
    }

    PM_Generator* dl_;
    PM_Generator* vb_;
    int32_t w_;
    int32_t h_;
    std::mt19937 rng_;
    scene::PrimitiveSource primitives_{rng_, w_, h_};
};

TEST_F(VBTest, RandomScenesEqualTheDisplayListRoad) {
    dltest::Harness h(kWidth, kHeight, Root() + "/");
    ASSERT_TRUE(h.Ok());
    struct Case {
        uint32_t seed;
        int paints;
        int xorPercent;
    };
    for (const Case& c : {Case{1, 40, 0}, Case{2, 40, 0}, Case{3, 60, 0}, Case{4, 30, 30}}) {
        SCOPED_TRACE(c.seed);
        ASSERT_EQ(h.StartPage(kWidth, kHeight), 0);
        ASSERT_EQ(StartPage(), 0);
        TwinScene(h.generator, vb_, kWidth, kHeight, c.seed).Draw(c.paints, c.xorPercent);
        ASSERT_EQ(h.Render(dltest::kListFormat), 0);
        int shown = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (h.At(x, y).value != At(x, y) && shown++ < 8) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << At(x, y)
                                  << ", the display list " << h.At(x, y).value;
                }
            }
        }
        if (c.seed == 3) {
            std::vector<uint32_t> values;
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    values.push_back(At(x, y));
                }
            }
            EXPECT_TRUE(refraster::WritePng(vast::testing::BinaryDir() + "/vb_scene.png", kWidth,
                                            kHeight, values));
        }
        PM_DLPage* page = nullptr;
        ASSERT_EQ(PM_Generator_FinishPage(vb_, &page), 0);
        ASSERT_EQ(PM_Generator_EndPage(vb_), 0);
    }
}

// Trapezoids and segments whose edges meet pixel boundaries, alone on a page,
// in copy paints (long ones as the display list's objects) and in XOR paints
// (row by row, a segment's middle rows as one object).
TEST_F(VBTest, BoundaryRowsEqualTheDisplayListRoad) {
    constexpr int32_t kSmallWidth = 64;
    constexpr int32_t kSmallHeight = 48;
    dltest::Harness h(kSmallWidth, kSmallHeight, Root() + "/");
    ASSERT_TRUE(h.Ok());
    TwinScene scene(h.generator, vb_, kSmallWidth, kSmallHeight, 9);
    // Segments of three middle rows whose last one ends on a pixel boundary
    // (x = 10.5 + 3 x step there): the 16.16 step of the XOR paint's object
    // stops a pixel short of the copy paint's rows.
    const double steps[] = {1.0 / 3, 2.0 / 3, -1.0 / 3};
    std::vector<PM_Segment> segments;
    for (const double step : steps) {
        segments.push_back({10 - step / 2, 0.5, 10 - step / 2 + 4 * step, 4.5});
    }
    for (int page = 0; page < 80 + 2 * int(segments.size()); ++page) {
        SCOPED_TRACE(page);
        const uint32_t code = page % 2 == 0 ? PM_R2_COPY : PM_R2_XOR;
        ASSERT_EQ(h.StartPage(kSmallWidth, kSmallHeight), 0);
        ASSERT_EQ(StartPage(kSmallWidth, kSmallHeight), 0);
        if (page < 80) {
            scene.BoundaryPrimitive(code);
        } else {
            for (PM_Generator* g : {h.generator, vb_}) {
                ASSERT_EQ(PM_Generator_StartPaint(g, 0, 0x80402000, nullptr, PM_RopWord(0, code)),
                          0);
                ASSERT_EQ(PM_Generator_FillRectangle(g, &segments[size_t(page - 80) / 2]), 0);
                ASSERT_EQ(PM_Generator_EndPaint(g), 0);
            }
        }
        ASSERT_EQ(h.Render(dltest::kListFormat), 0);
        for (int32_t y = 0; y < kSmallHeight; ++y) {
            for (int32_t x = 0; x < kSmallWidth; ++x) {
                ASSERT_EQ(At(x, y), h.At(x, y).value) << x << ", " << y;
            }
        }
        ASSERT_EQ(PM_Generator_EndPage(vb_), 0);
    }
}

// --- Raster operations --------------------------------------------------------------

// The three bytes a pattern gives pixel (x, y) as a raster operation's pen or
// pattern: the tile's pixel, the foreground where a mask is set, the
// background of a two-colour mask elsewhere, and 0 where a transparent mask
// is not set.
struct PatternModel {
    PM_Pattern q;
    std::vector<uint8_t> data;

    PatternModel(int32_t mode, std::mt19937& rng) {
        const int32_t w = 3 + int32_t(rng() % 5);
        const int32_t h = 2 + int32_t(rng() % 4);
        data.resize(size_t(w) * h * (mode == 2 ? 4 : 1));
        for (uint8_t& b : data) {
            b = mode == 2 ? uint8_t(rng()) : ((rng() & 1) != 0 ? 0xFF : 0);
        }
        q = PM_Pattern{int32_t(rng() % 30), int32_t(rng() % 30), w,       h, mode,
                       uint32_t(rng()),     uint32_t(rng()),     nullptr, -1};
        q.data = data.data();
    }
    // False where a transparent mask leaves the pixel unpainted.
    bool Set(int32_t x, int32_t y) const { return q.kind != 0 || data[Index(x, y)] == 0xFF; }
    uint8_t Byte(int32_t x, int32_t y, int i) const {
        const size_t k = Index(x, y);
        if (q.kind == 2) {
            return data[4 * k + size_t(i)];
        }
        if (data[k] == 0xFF) {
            return uint8_t(q.foreground >> (24 - 8 * i));
        }
        return q.kind == 1 ? uint8_t(q.background >> (24 - 8 * i)) : 0;
    }
    size_t Index(int32_t x, int32_t y) const {
        const int32_t w = q.width;
        const int32_t h = q.height;
        const int32_t column = ((x - q.originX % w) % w + w) % w;
        const int32_t row = ((y - q.originY % h) % h + h) % h;
        return size_t(row) * w + column;
    }
};

class VBRopTest : public VBTest {
  protected:
    // A page under a random image, so that every destination byte differs.
    void SetUp() override {
        VBTest::SetUp();
        ASSERT_EQ(StartPage(), 0);
        ASSERT_EQ(Paint(PM_PAINT_IMAGE, 0), 0);
        Image({0, 0, kWidth, kHeight}, kWidth, kHeight, rng_);
        ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    }
    // Checks every byte of the page: inside the box the expectation from the
    // bytes before, elsewhere the bytes before.
    template <typename F>
    void ExpectPage(const std::vector<uint8_t>& before, const PM_PixelBox& box, F expected) {
        int shown = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool inside = y >= box.y0 && y <= box.y1 && x >= box.x0 && x <= box.x1;
                for (int i = 0; i < 3; ++i) {
                    const size_t k = (size_t(y) * kWidth + x) * 3 + size_t(i);
                    const uint8_t want = inside ? expected(x, y, i, before[k]) : before[k];
                    if (Bytes(x, y)[i] != want && shown++ < 6) {
                        ADD_FAILURE() << "(" << x << ", " << y << ") byte " << i << ": "
                                      << int(Bytes(x, y)[i]) << ", want " << int(want);
                    }
                }
            }
        }
    }
    std::mt19937 rng_{5};
};

TEST_F(VBRopTest, BinaryOperationsOnSolidsEqualAPerByteEvaluation) {
    for (uint32_t code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        const uint32_t colour = uint32_t(rng_()) & 0xFFFFFF00u;
        const std::vector<uint8_t> before = Snapshot();
        const PM_PixelBox box{int32_t(code) * 5, int32_t(code) * 5 + 9, 7, 60};
        ASSERT_EQ(Paint(PM_PAINT_GRAPHICS, colour, PM_RopWord(PM_ROP_KIND_R2, code)), 0);
        ASSERT_EQ(PM_Generator_FillIntBox(vb_, &box), 0);
        ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
        ExpectPage(before, box, [&](int32_t, int32_t, int i, uint8_t d) {
            return uint8_t(rop_model::Rop2(code, (colour >> (24 - 8 * i)) & 0xFF, d, 8));
        });
    }
    EXPECT_EQ(g_->page->ropFlag, 1);
}

TEST_F(VBRopTest, BinaryOperationsOnPatternsEqualAPerByteEvaluation) {
    for (const int32_t mode : {0, 1, 2}) {
        for (const uint32_t code : {0u, 3u, 6u, 8u, 12u, 14u}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << ", code " << code);
            const PatternModel p(mode, rng_);
            const std::vector<uint8_t> before = Snapshot();
            const PM_PixelBox box{10, 70, 5, 100};
            ASSERT_EQ(Paint(PM_PAINT_GRAPHICS, 0, PM_RopWord(PM_ROP_KIND_R2, code), &p.q), 0);
            ASSERT_EQ(PM_Generator_FillIntBox(vb_, &box), 0);
            ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
            ExpectPage(before, box, [&](int32_t x, int32_t y, int i, uint8_t d) {
                if (code == PM_R2_COPY) {
                    // A copy paints the pattern; a transparent mask's clear
                    // pixels stay.
                    return p.Set(x, y) ? p.Byte(x, y, i) : d;
                }
                return uint8_t(rop_model::Rop2(code, p.Byte(x, y, i), d, 8));
            });
        }
    }
}

// Ternary image paints: the image is the source, the paint's pattern (or the
// solid colour as an all-set mask) the pattern, on images as they stand and
// stepped; codes whose result does not depend on the pattern become binary.
TEST_F(VBRopTest, TernaryImageOperationsEqualAPerByteEvaluation) {
    for (const int32_t mode : {-1, 0, 1, 2}) {
        for (const uint32_t code :
             {0xB8u, 0xE2u, 0x5Au, 0xCAu, 0x00u, 0xFFu, 0xAAu, 0xF0u, 0x66u}) {
            for (const int32_t scale : {1, 2}) {
                SCOPED_TRACE(::testing::Message() << "pattern mode " << mode << ", code " << code
                                                  << ", scale " << scale);
                const PatternModel p(mode < 0 ? 0 : mode, rng_);
                const uint32_t colour = uint32_t(rng_()) & 0xFFFFFF00u;
                const std::vector<uint8_t> before = Snapshot();
                const PM_ImageArea area{9, 13, 21 * scale, 17 * scale};
                ASSERT_EQ(Paint(PM_PAINT_IMAGE, colour, PM_RopWord(PM_ROP_KIND_R3, code),
                                mode < 0 ? nullptr : &p.q),
                          0);
                const std::vector<uint8_t> source = Image(area, 21, 17, rng_);
                ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
                refraster::Image image{area.x, area.y, area.width, area.height, 21, 17, {}};
                for (size_t k = 0; k < source.size(); k += 3) {
                    image.pixels.push_back(ValueOf(&source[k]));
                }
                const PM_PixelBox box{area.y, area.y + area.height - 1, area.x,
                                      area.x + area.width - 1};
                ExpectPage(before, box, [&](int32_t x, int32_t y, int i, uint8_t d) {
                    const uint32_t s = (refraster::ImagePixel(image, x, y) >> (8 * i)) & 0xFF;
                    const uint32_t pattern =
                        mode < 0 ? (colour >> (24 - 8 * i)) & 0xFF : p.Byte(x, y, i);
                    return uint8_t(rop_model::Rop3(code, pattern, s, d, 8));
                });
            }
        }
    }
}

TEST_F(VBRopTest, TernaryCodesOnSolids) {
    const uint32_t colour = 0x12345600;
    // 0xCC does not depend on the pattern: the binary copy, no raster
    // operation on the page.
    g_->page->ropFlag = 0;
    ASSERT_EQ(Paint(PM_PAINT_GRAPHICS, colour, PM_RopWord(PM_ROP_KIND_R3, 0xCC)), 0);
    EXPECT_EQ(g_->ropKind, PM_ROP_KIND_R2);
    EXPECT_EQ(g_->ropCode, PM_R2_COPY);
    EXPECT_EQ(g_->currentPattern, nullptr);
    EXPECT_EQ(g_->painter, &PM_VBPaintSolid);
    const PM_PixelBox box{2, 4, 3, 8};
    ASSERT_EQ(PM_Generator_FillIntBox(vb_, &box), 0);
    ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    EXPECT_EQ(At(3, 2), 0x563412u);
    EXPECT_EQ(At(8, 4), 0x563412u);
    EXPECT_EQ(g_->page->ropFlag, 0);

    // 0x5A depends on the pattern: the solid colour is stored as the 8 x 8
    // all-set mask, and the pattern painter's binary kernel leaves the page
    // for a code above 15.
    const std::vector<uint8_t> before = Snapshot();
    ASSERT_EQ(Paint(PM_PAINT_GRAPHICS, colour, PM_RopWord(PM_ROP_KIND_R3, 0x5A)), 0);
    const PM_VBPattern* p = g_->currentPattern;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->code, 0x5A);
    EXPECT_EQ(p->mode, PM_PATTERN_TRANSPARENT);
    EXPECT_EQ(p->width, 8);
    EXPECT_EQ(std::vector<uint8_t>(p->foreground, p->foreground + 3),
              (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    EXPECT_EQ(g_->painter, &PM_VBRopPattern);
    const PM_PixelBox wide{0, kHeight - 1, 0, kWidth - 1};
    ASSERT_EQ(PM_Generator_FillIntBox(vb_, &wide), 0);
    ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(g_->page->ropFlag, 1);
    EXPECT_EQ(g_->currentPattern, nullptr);
}

// --- Images -------------------------------------------------------------------------

// Coverage a blends the solid colour c over the page: 0 leaves it, 255 sets c,
// otherwise (byte x (255 - a) + c x a) / 256 where the image is not stepped
// and / 255 where it is.
TEST_F(VBTest, PlainImagesBlendTheirColour) {
    ASSERT_EQ(StartPage(), 0);
    const std::vector<uint8_t> coverage = {0, 128, 255, 64};
    struct Case {
        const char* name;
        uint32_t colour;
        int32_t scale;
        std::vector<uint32_t> pixels; // from x = 10 on
    };
    const Case cases[] = {
        {"as it stands, black", 0, 1, {0xFFFFFF, 0x7E7E7E, 0, 0xBEBEBE}},
        {"stepped, black",
         0,
         2,
         {0xFFFFFF, 0xFFFFFF, 0x7F7F7F, 0x7F7F7F, 0, 0, 0xBFBFBF, 0xBFBFBF}},
        // byte 0x20: (255 x 127 + 0x20 x 128) / 256 = 142; 0x80: 190.
        {"as it stands, a colour", 0x20408000, 1, {0xFFFFFF, 0xBE9E8E, 0x804020, 0xDECEC6}},
    };
    int32_t y = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Paint(PM_PAINT_IMAGE, c.colour), 0);
        PM_ImageRecord r{{10, y, 4 * c.scale, 1}, 4, 1, 0, 0, -1, nullptr, nullptr};
        ASSERT_EQ(PM_Generator_StartPlainImage(vb_, &r), 0);
        EXPECT_EQ(g_->plainImage, 1);
        EXPECT_EQ(g_->painter, &PM_VBPaintPlainImage);
        EXPECT_EQ(g_->currentImage->type, PM_VB_IMAGE_PLAIN);
        WriteImage(r, {}, coverage);
        const std::vector<PM_Span> spans = AreaSpans(r.area);
        ASSERT_EQ(PM_Generator_EndPlainImage(vb_, spans.data(), int32_t(spans.size())), 0);
        EXPECT_EQ(g_->plainImage, 0);
        ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
        for (size_t k = 0; k < c.pixels.size(); ++k) {
            EXPECT_EQ(At(10 + int32_t(k), y), c.pixels[k]) << k;
        }
        EXPECT_EQ(At(10 + int32_t(c.pixels.size()), y), 0xFFFFFFu);
        y += 2;
    }
    // The span-at-a-time form paints the same way.
    ASSERT_EQ(Paint(PM_PAINT_IMAGE, 0), 0);
    PM_ImageRecord r{{10, y, 4, 1}, 4, 1, 0, 0, -1, nullptr, nullptr};
    ASSERT_EQ(PM_Generator_StartPlainImage(vb_, &r), 0);
    WriteImage(r, {}, coverage);
    ASSERT_EQ(PM_Generator_BeginPlainImageSpans(vb_), 0);
    const PM_Span span{int16_t(y), 10, 13};
    ASSERT_EQ(PM_Generator_PlainImageSpan(vb_, &span), 0);
    ASSERT_EQ(PM_Generator_EndPlainImageSpans(vb_), 0);
    ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    EXPECT_EQ(At(11, y), 0x7E7E7Eu);
    EXPECT_EQ(At(13, y), 0xBEBEBEu);
}

// Source rows come back window after window, from memory and from the spill
// file alike, as many rows as 0x80000 bytes hold; a row before the window
// fails, and so does one past the image.
TEST_F(VBTest, ImageRowsComeWindowAfterWindow) {
    testing::internal::CaptureStdout();
    PM_VBRasterManager* m = g_->rasterManager;
    EXPECT_EQ(PM_VBRasterManager_GetRow(m, 0), 1);
    ASSERT_EQ(StartPage(), 0);
    constexpr int32_t kSourceWidth = 2000; // 6,000 bytes a row: 87 rows a window
    constexpr int32_t kSourceHeight = 200;
    std::vector<uint8_t> pixels(size_t(kSourceWidth) * kSourceHeight * 3);
    for (size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = uint8_t(i / 6000 * 31 + i % 251);
    }
    std::string expected = Report(PM_VBRASTER_MODULE, PM_VBRASTER_LINE_NO_IMAGE);
    for (const bool spilled : {false, true}) {
        SCOPED_TRACE(spilled);
        m->memoryThreshold = spilled ? 0 : PM_VB_MEMORY_THRESHOLD;
        PM_ImageRecord r{{0, 0, kSourceWidth, kSourceHeight},
                         kSourceWidth,
                         kSourceHeight,
                         0,
                         0,
                         -1,
                         nullptr,
                         nullptr};
        PM_VBImage* image = nullptr;
        ASSERT_EQ(PM_VBRasterManager_StoreImage(m, &r, &image, 12, nullptr), 0);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(r.inFile, spilled ? 1 : 0);
        EXPECT_EQ(image->storage, spilled ? PM_VB_IN_SPILL_FILE : PM_VB_IN_MEMORY);
        WriteImage(r, {}, pixels);
        struct Step {
            int32_t row;
            int result;
            int32_t first, last; // the window afterwards
        };
        const Step steps[] = {{0, 0, 0, 86},     {50, 0, 0, 86},    {100, 0, 87, 173},
                              {86, 1, 87, 173},  {173, 0, 87, 173}, {199, 0, 174, 199},
                              {200, 1, 174, 199}};
        for (const Step& s : steps) {
            SCOPED_TRACE(s.row);
            EXPECT_EQ(PM_VBRasterManager_GetRow(m, s.row), s.result);
            EXPECT_EQ(image->firstRow, s.first);
            EXPECT_EQ(image->lastRow, s.last);
            if (s.result == 0) {
                const uint8_t* row = image->window + size_t(s.row - s.first) * kSourceWidth * 3;
                EXPECT_EQ(std::memcmp(row, pixels.data() + size_t(s.row) * kSourceWidth * 3,
                                      size_t(kSourceWidth) * 3),
                          0);
            } else {
                expected += Report(PM_VBRASTER_MODULE, s.row < s.first ? PM_VBRASTER_LINE_ROW_BEHIND
                                                                       : PM_VBRASTER_LINE_WINDOW);
            }
        }
        ASSERT_EQ(PM_VBRasterManager_ReleaseImage(m), 0);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

// With first-fit memory used up, an image's pixels go to the spill file (its
// palette and record still fit) and read back the same.
TEST_F(VBTest, AnImageGoesToTheSpillFileWhenMemoryIsShort) {
    ASSERT_EQ(StartPage(), 0);
    std::vector<void*> taken;
    for (size_t size = size_t(1) << 20; size >= 65536; size /= 2) {
        while (void* block = SYS_AllocFirstFit(memory_, size)) {
            taken.push_back(block);
        }
    }
    const size_t firstSmall = taken.size();
    while (void* block = SYS_AllocFirstFit(memory_, 4096)) {
        taken.push_back(block);
    }
    const size_t smalls = taken.size() - firstSmall;
    // What the 4 KB blocks left over is taken too, so that however the
    // pool's area happens to be laid out the block given back below is the
    // only room.
    for (size_t size = 2048; size >= 16; size /= 2) {
        while (void* block = SYS_AllocFirstFit(memory_, size)) {
            taken.push_back(block);
        }
    }
    // Room for the palette and the record in the first 4 KB block (not the
    // lowest one, which would go back to the untouched middle), none for the
    // pixels.
    ASSERT_GE(smalls, 2u);
    SYS_FreeFirstFit(memory_, taken[firstSmall]);
    taken.erase(taken.begin() + ptrdiff_t(firstSmall));

    std::mt19937 rng(3);
    constexpr int32_t kSourceWidth = 100;
    constexpr int32_t kSourceHeight = 60;
    std::vector<uint8_t> palette(768);
    std::vector<uint8_t> pixels(size_t(kSourceWidth) * kSourceHeight);
    for (uint8_t& b : palette) {
        b = uint8_t(rng());
    }
    for (uint8_t& b : pixels) {
        b = uint8_t(rng());
    }
    ASSERT_EQ(Paint(PM_PAINT_IMAGE, 0), 0);
    PM_ImageRecord r{{7, 9, kSourceWidth, kSourceHeight},
                     kSourceWidth,
                     kSourceHeight,
                     PM_IMAGE_INDEXED,
                     0,
                     -1,
                     nullptr,
                     nullptr};
    ASSERT_EQ(PM_Generator_StartImage(vb_, &r), 0);
    EXPECT_EQ(r.inFile, 1);
    EXPECT_EQ(r.file, g_->rasterManager->spillFile);
    EXPECT_EQ(g_->currentImage->storage, PM_VB_IN_SPILL_FILE);
    EXPECT_EQ(g_->currentImage->palette, r.block);
    WriteImage(r, palette, pixels);
    ASSERT_EQ(PM_Generator_BeginImageSpans(vb_), 0);
    for (const PM_Span& span : AreaSpans(r.area)) {
        ASSERT_EQ(PM_Generator_ImageSpan(vb_, &span), 0);
    }
    ASSERT_EQ(PM_Generator_EndImageSpans(vb_), 0);
    ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    for (int32_t y = 0; y < kSourceHeight; ++y) {
        for (int32_t x = 0; x < kSourceWidth; ++x) {
            ASSERT_EQ(At(7 + x, 9 + y), ValueOf(&palette[3 * pixels[size_t(y) * kSourceWidth + x]]))
                << x << ", " << y;
        }
    }
    for (void* block : taken) {
        SYS_FreeFirstFit(memory_, block);
    }
}

// Every paint gives its image and pattern back: many paints of images and
// patterns larger together than the job memory all succeed.
TEST_F(VBTest, PaintsGiveTheirImagesAndPatternsBack) {
    ASSERT_EQ(StartPage(), 0);
    std::mt19937 rng(8);
    const std::vector<uint8_t> tile(size_t(kWidth) * kHeight * 4, 0x5A);
    const PM_Pattern pattern{0, 0, kWidth, kHeight, 2, 0, 0, tile.data(), -1};
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Paint(PM_PAINT_IMAGE, 0, PM_RopWord(PM_ROP_KIND_R3, 0xB8), &pattern), 0) << i;
        PM_ImageRecord r{{0, 0, 300, 200}, 300, 200, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
        ASSERT_EQ(PM_Generator_StartImage(vb_, &r), 0) << i; // 180 KB
        ASSERT_EQ(r.inFile, 0);
        ASSERT_EQ(PM_Generator_EndImage(vb_, nullptr, 0), 0);
        ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
        ASSERT_EQ(g_->rasterManager->image, nullptr);
        ASSERT_EQ(g_->rasterManager->pattern, nullptr);
    }
}

// --- Refusals ------------------------------------------------------------------------

// Bad records, sizes and orders are refused with their lines; image sizes are
// worked out in 64 bits, so an image at or above the spill limit fails instead
// of taking a wrapped small block.
TEST_F(VBTest, BadRecordsAndSizesAreRefusedWithTheirLines) {
    ASSERT_EQ(StartPage(), 0);
    const uint8_t bits[64] = {};
    const uint16_t counts[2] = {1, 2};
    const int16_t runs[6] = {0, 1, 3, 4, 6, 7};
    const std::vector<uint8_t> mask(size_t(kWidth + 1) * 4, 0xFF);
    const PM_Pattern wide{0, 0, kWidth + 1, 4, 0, 0, 0, mask.data(), -1};
    const PM_Pattern badMode{0, 0, 4, 4, 3, 0, 0, mask.data(), -1};
    auto image = [&](PM_ImageArea area, int32_t sw, int32_t sh, int32_t type) {
        PM_ImageRecord r{area, sw, sh, type, 0, -1, nullptr, nullptr};
        return PM_Generator_StartImage(vb_, &r);
    };
    auto plain = [&](PM_ImageArea area, int32_t sw, int32_t sh) {
        PM_ImageRecord r{area, sw, sh, 0, 0, -1, nullptr, nullptr};
        return PM_Generator_StartPlainImage(vb_, &r);
    };
    const char* gen = PM_VBGEN_MODULE;
    const char* raster = PM_VBRASTER_MODULE;
    struct Case {
        const char* name;
        std::function<int()> call;
        std::vector<std::pair<const char*, int>> reports;
    };
    const Case cases[] = {
        {"device smaller than the source",
         [&] {
             return image({0, 0, 10, 20}, 20, 10, PM_IMAGE_RGB);
         },
         {{raster, PM_VBRASTER_LINE_IMAGE}, {gen, PM_VBGEN_LINE_IMAGE_STORE}}},
        {"an image type without its pixel size",
         [&] {
             return image({0, 0, 10, 10}, 10, 10, PM_IMAGE_RGBX);
         },
         {{raster, PM_VBRASTER_LINE_IMAGE}, {gen, PM_VBGEN_LINE_IMAGE_STORE}}},
        {"a position out of range",
         [&] {
             return image({-32767, 0, 10, 10}, 10, 10, PM_IMAGE_RGB);
         },
         {{raster, PM_VBRASTER_LINE_IMAGE}, {gen, PM_VBGEN_LINE_IMAGE_STORE}}},
        {"32766 x 32766 RGB: 3.2 GB, over the spill limit",
         [&] {
             return image({0, 0, 32766, 32766}, 32766, 32766, PM_IMAGE_RGB);
         },
         {{raster, PM_VBRASTER_LINE_IMAGE_TOO_LARGE}, {gen, PM_VBGEN_LINE_IMAGE_STORE}}},
        {"an indexed image of just the spill limit",
         [&] {
             return image({0, 0, 16384, 16384}, 16384, 16384, PM_IMAGE_INDEXED);
         },
         {{raster, PM_VBRASTER_LINE_IMAGE_TOO_LARGE}, {gen, PM_VBGEN_LINE_IMAGE_STORE}}},
        {"a plain image of just the spill limit",
         [&] {
             return plain({0, 0, 16384, 16384}, 16384, 16384);
         },
         {{raster, PM_VBRASTER_LINE_PLAIN_TOO_LARGE}, {gen, PM_VBGEN_LINE_PLAIN_STORE}}},
        {"a plain image smaller than its source",
         [&] {
             return plain({0, 0, 4, 4}, 8, 4);
         },
         {{raster, PM_VBRASTER_LINE_PLAIN}, {gen, PM_VBGEN_LINE_PLAIN_STORE}}},
        {"no image record",
         [&] { return PM_Generator_StartImage(vb_, nullptr); },
         {{gen, PM_VBGEN_LINE_IMAGE}}},
        {"no plain image record",
         [&] { return PM_Generator_StartPlainImage(vb_, nullptr); },
         {{gen, PM_VBGEN_LINE_PLAIN_IMAGE}}},
        {"image spans without an image",
         [&] { return PM_Generator_EndImage(vb_, nullptr, 0); },
         {{gen, PM_VBGEN_LINE_IMAGE_SPAN}}},
        {"a pattern wider than the page, binary",
         [&] { return Paint(0, 0, kCopy, &wide); },
         {{raster, PM_VBRASTER_LINE_PATTERN}, {gen, PM_VBGEN_LINE_R2_PATTERN}}},
        {"a pattern wider than the page, ternary",
         [&] { return Paint(0, 0, PM_RopWord(PM_ROP_KIND_R3, 0xB8), &wide); },
         {{raster, PM_VBRASTER_LINE_PATTERN}, {gen, PM_VBGEN_LINE_R3_PATTERN}}},
        {"a pattern of mode 3",
         [&] { return Paint(0, 0, kCopy, &badMode); },
         {{raster, PM_VBRASTER_LINE_PATTERN_MODE}, {gen, PM_VBGEN_LINE_R2_PATTERN}}},
        {"a run list of format 2",
         [&] {
             const PM_RunList r{0, 0, 2, 10, 2, 2, 3, counts, runs};
             return PM_Generator_FillRunList(vb_, &r);
         },
         {{gen, PM_VBGEN_LINE_RUN_FORMAT}}},
        {"rows asking for more runs than the list holds",
         [&] {
             const PM_RunList r{0, 0, 2, 10, 1, 2, 2, counts, runs};
             return PM_Generator_FillRunList(vb_, &r);
         },
         {{gen, PM_VBGEN_LINE_RUN_TOTAL}}},
        {"a bitmap enlarged to less than its source",
         [&] {
             const PM_BitmapPart b{0, 0, 4, 4, 2, 4, 1, bits};
             return PM_Generator_FillBitmapPart(vb_, &b);
         },
         {{gen, PM_VBGEN_LINE_BITMAP_PART}}},
        {"a bitmap without bits",
         [&] {
             const PM_Bitmap b{0, 0, 4, 4, 1, nullptr};
             return PM_Generator_FillBitmap(vb_, &b);
         },
         {{gen, PM_VBGEN_LINE_BITMAP}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        for (const auto& [module, line] : c.reports) {
            expected += Report(module, line);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
        // Nothing was left suspended.
        void* block = SYS_AllocFirstFit(memory_, 16);
        EXPECT_NE(block, nullptr);
        SYS_FreeFirstFit(memory_, block);
        ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    }
    const std::vector<uint8_t> page = Snapshot();
    EXPECT_TRUE(std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; }));

    // After the refused plain image, an ordinary image paints its pixels,
    // not coverage.
    std::mt19937 rng(4);
    ASSERT_EQ(Paint(PM_PAINT_IMAGE, 0), 0);
    const std::vector<uint8_t> source = Image({5, 6, 8, 3}, 8, 3, rng);
    ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(At(5 + x, 6 + y), ValueOf(&source[(size_t(y) * 8 + x) * 3]))
                << x << ", " << y;
        }
    }
}

// A missing primitive record is reported with the primitive's line.
TEST_F(VBTest, MissingPrimitiveRecordsAreReported) {
    ASSERT_EQ(StartPage(), 0);
    ASSERT_EQ(Paint(0, 0), 0);
    const std::pair<std::function<int()>, int> cases[] = {
        {[&] { return PM_Generator_FillBoxInclusive(vb_, nullptr); }, PM_VBGEN_LINE_BOX_INCLUSIVE},
        {[&] { return PM_Generator_FillBox(vb_, nullptr); }, PM_VBGEN_LINE_BOX},
        {[&] { return PM_Generator_FillIntBox(vb_, nullptr); }, PM_VBGEN_LINE_INT_BOX},
        {[&] { return PM_Generator_FillTrapezoidInclusive(vb_, nullptr); },
         PM_VBGEN_LINE_TRAPEZOID_INCLUSIVE},
        {[&] { return PM_Generator_FillTrapezoid(vb_, nullptr); }, PM_VBGEN_LINE_TRAPEZOID},
        {[&] { return PM_Generator_FillSpanInclusive(vb_, nullptr); },
         PM_VBGEN_LINE_SPAN_INCLUSIVE},
        {[&] { return PM_Generator_FillSpan(vb_, nullptr); }, PM_VBGEN_LINE_SPAN},
        {[&] { return PM_Generator_FillColumnInclusive(vb_, nullptr); },
         PM_VBGEN_LINE_COLUMN_INCLUSIVE},
        {[&] { return PM_Generator_FillColumn(vb_, nullptr); }, PM_VBGEN_LINE_COLUMN},
        {[&] { return PM_Generator_FillIntSpan(vb_, nullptr); }, PM_VBGEN_LINE_INT_SPAN},
        {[&] { return PM_Generator_FillIntColumn(vb_, nullptr); }, PM_VBGEN_LINE_INT_COLUMN},
        {[&] { return PM_Generator_FillRectangle(vb_, nullptr); }, PM_VBGEN_LINE_RECTANGLE},
        {[&] { return PM_Generator_FillBitmapPart(vb_, nullptr); }, PM_VBGEN_LINE_BITMAP_PART},
        {[&] { return PM_Generator_FillBitmap(vb_, nullptr); }, PM_VBGEN_LINE_BITMAP},
        {[&] { return PM_Generator_FillRunList(vb_, nullptr); }, PM_VBGEN_LINE_RUN_LIST},
    };
    for (const auto& [call, line] : cases) {
        SCOPED_TRACE(line);
        testing::internal::CaptureStdout();
        EXPECT_EQ(call(), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), Report(PM_VBGEN_MODULE, line));
    }
    ASSERT_EQ(PM_Generator_EndPaint(vb_), 0);
}

} // namespace
