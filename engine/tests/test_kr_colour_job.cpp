// Colour matching along the whole road: a two-page job drawn through the
// exported interface with the graphics library's own blocks (printer sink
// 0x6200 with the OVRA2 encoder, render sets {1, 1, 0, 0} and {4, 4, 1, 3},
// the default colour block with the class words the graphics library
// leaves), written as a KRNV job, parsed and decoded by the job-stream
// reader. Page 1 (colour) holds filled rectangles, thin strokes, an RGB
// gradient at its own size and RGB noise enlarged four times; every inked
// pixel equals the colour table evaluated in floating point within 1.
// Page 2 (black only) repeats the fills under the black output mode: the
// amount of black is 255 less the colour's luminance.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ColourTestSupport.h"
#include "EngineBlocks.h"
#include "SIF_Resource.h"
#include "krnv.h"

namespace {

constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;

struct Rgb {
    uint8_t r, g, b;
};

// Fills and strokes: distinct colours, none of them gray.
struct Box {
    float x0, y0, x1, y1;
    Rgb colour;
};
const Box kBoxes[] = {
    {10, 10, 90, 60, {230, 20, 20}},
    {100, 10, 180, 60, {20, 200, 40}},
    {190, 10, 290, 60, {30, 60, 220}},
    {10, 70, 60, 110, {250, 200, 90}},
    {70, 70, 140, 110, {120, 40, 160}},
};
struct Stroke {
    int16_t x0, y0, x1, y1;
    Rgb colour;
};
const Stroke kStrokes[] = {
    {150, 80, 290, 80, {200, 120, 10}},
    {150, 100, 290, 100, {10, 150, 150}},
};

// The gradient (40 x 30 at its own size) and the noise (12 x 8, four times).
constexpr int32_t kGradientX = 20, kGradientY = 130, kGradientW = 40, kGradientH = 30;
constexpr int32_t kNoiseX = 100, kNoiseY = 130, kNoiseW = 12, kNoiseH = 8, kNoiseScale = 4;

Rgb GradientPixel(int32_t x, int32_t y) {
    return {uint8_t(6 * x), uint8_t(8 * y), uint8_t(255 - 3 * x - 2 * y)};
}

std::vector<Rgb> Noise() {
    std::mt19937 rng(11);
    std::vector<Rgb> n(size_t(kNoiseW) * kNoiseH);
    for (Rgb& p : n) {
        const uint32_t v = rng();
        p = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    }
    return n;
}

// Colours and pixels go to the engine blue first, as GDI lays them out.
std::vector<uint8_t> Bytes(const std::vector<Rgb>& pixels) {
    std::vector<uint8_t> out;
    for (const Rgb& p : pixels) {
        out.insert(out.end(), {p.b, p.g, p.r});
    }
    return out;
}

class KrColourJob : public engine_test::KrTest {
  protected:
    void SetUp() override {
        KrTest::SetUp();
        ASSERT_TRUE(library_.Loaded());
        // The graphics library's EdgeSink block.
        KR_EdgeSinkParameter& s = blocks->sink;
        s.colorSetSelector = 0;
        const uint32_t setA[4] = {1, 1, 0, 0}, setB[4] = {4, 4, 1, 3};
        const uint32_t first[6] = {8, 0, 1, 1, 0, 0}, second[6] = {8, 0, 4, 4, 1, 3};
        std::memcpy(s.renderSetA, setA, sizeof setA);
        std::memcpy(s.renderSetB, setB, sizeof setB);
        std::memcpy(s.formatSet1, first, sizeof first);
        std::memcpy(s.formatSet2, second, sizeof second);
        s.edgeSinkType = 0x6200;
        s.encoderType = 0x2001;
        s.layout = 5;
        // The colour defaults with the class words the graphics library
        // leaves: no profiles, corrections, adjustments or output curves.
        SIF_SetDefaultColorSetting(reinterpret_cast<uint8_t*>(blocks->colour.get()));
        for (uint32_t& w : blocks->colour->classWords) {
            w = colourtest::kLibraryClassWord;
        }
    }

    // The colour table's K, Y, M, C for a colour of an object class.
    std::array<double, 4> Model(const Rgb& c, int table) const {
        return colourtest::TableModel(library_.Table(table), c.b, c.g, c.r);
    }

    void Fills() {
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        for (const Box& b : kBoxes) {
            const uint8_t colour[3] = {b.colour.b, b.colour.g, b.colour.r};
            ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, colour), 0);
            ASSERT_EQ(KR_DrawRectangle(handle, b.x0, b.y0, b.x1, b.y1, 1), 0);
        }
    }

    colourtest::StandInResources library_;
};

// The value of byte `component` of a decoded pixel.
int Byte(uint32_t pixel, int component) {
    return int((pixel >> (8 * component)) & 0xFF);
}

} // namespace

TEST_F(KrColourJob, DecodedPagesEqualTheFloatingPointEvaluation) {
    engine_test::PageBlocks colourPage(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
    colourPage.info.colorSelector = 0; // render set B: four components
    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);

    // Page 1.
    ASSERT_EQ(KR_StartPage(handle, &colourPage.info, &blocks->output, &colourPage.parameter), 0);
    ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    Fills();
    ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
    ASSERT_EQ(KR_SetLineWidth(handle, 1), 0);
    for (const Stroke& s : kStrokes) {
        const uint8_t colour[3] = {s.colour.b, s.colour.g, s.colour.r};
        ASSERT_EQ(KR_SetSolidColor(handle, 1, 4, colour), 0);
        const int16_t points[4] = {s.x0, s.y0, s.x1, s.y1};
        ASSERT_EQ(KR_DrawLine(handle, 1, points), 0);
    }
    std::vector<Rgb> gradient;
    for (int32_t y = 0; y < kGradientH; ++y) {
        for (int32_t x = 0; x < kGradientW; ++x) {
            gradient.push_back(GradientPixel(x, y));
        }
    }
    const std::vector<Rgb> noise = Noise();
    const float scale = 1.0f / kNoiseScale;
    for (const auto& [x, y, w, h, m, pixels] :
         {std::tuple{kGradientX, kGradientY, kGradientW, kGradientH, 1.0f, Bytes(gradient)},
          std::tuple{kNoiseX, kNoiseY, kNoiseW, kNoiseH, scale, Bytes(noise)}}) {
        ASSERT_EQ(KR_DrawImage(handle, float(x), float(y), m, 0, 0, m, 0, 0, w, h, 0, 0, 0, 1, 4,
                               8, 0, 0, nullptr, 1, 8, 1, uint32_t(pixels.size()), nullptr,
                               pixels.data(), nullptr),
                  0);
    }
    ASSERT_EQ(KR_ShowPage(handle), 0);
    ASSERT_EQ(KR_EndPage(handle, 0), 0);

    // Page 2: black only.
    engine_test::PageBlocks monoPage(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
    monoPage.info.colorSelector = 1; // render set A: one component
    blocks->colour->outputMode = CM_OUTPUT_BLACK;
    ASSERT_EQ(KR_StartPage(handle, &monoPage.info, &blocks->output, &monoPage.parameter), 0);
    ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    Fills();
    ASSERT_EQ(KR_ShowPage(handle), 0);
    ASSERT_EQ(KR_EndPage(handle, 0), 0);
    ASSERT_EQ(KR_EndJob(handle), 0);
    ASSERT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;

    const krnv::Job job = krnv::Parse(engine_test::ReadFile(Out()));
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    ASSERT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 2u);
    krnv::Image page;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &page, &error)) << error;
    // The printer sink pads lines to whole words.
    ASSERT_GE(page.width, kWidth);
    ASSERT_EQ(page.height, kHeight);
    ASSERT_EQ(page.components, 4);

    // Four-component pixels hold K in byte 0, then C, M and Y.
    int wrong = 0;
    const auto expect = [&](int32_t x, int32_t y, const std::array<double, 4>& kymc,
                            const char* what) {
        const uint32_t v = page.At(x, y);
        const double want[4] = {kymc[0], kymc[3], kymc[2], kymc[1]};
        for (int c = 0; c < 4; ++c) {
            if (std::abs(Byte(v, c) - want[c]) > 1.0 && wrong++ < 8) {
                ADD_FAILURE() << what << " (" << x << ", " << y << ") byte " << c << ": "
                              << Byte(v, c) << ", want " << want[c];
            }
        }
    };
    // Away from their edges, the fills are their colours through table 1.
    for (const Box& b : kBoxes) {
        const auto model = Model(b.colour, 1);
        for (int32_t y = int32_t(b.y0) + 2; y < int32_t(b.y1) - 1; ++y) {
            for (int32_t x = int32_t(b.x0) + 2; x < int32_t(b.x1) - 1; ++x) {
                expect(x, y, model, "fill");
            }
        }
    }
    // A thin stroke inks one or two rows along its length, in its colour.
    for (const Stroke& s : kStrokes) {
        const auto model = Model(s.colour, 1);
        for (int32_t x = s.x0 + 2; x < s.x1 - 1; ++x) {
            int inked = 0;
            for (int32_t y = s.y0 - 2; y <= s.y0 + 2; ++y) {
                if (page.At(x, y) != 0) {
                    ++inked;
                    expect(x, y, model, "stroke");
                }
            }
            ASSERT_GE(inked, 1) << "stroke at column " << x;
            ASSERT_LE(inked, 2) << "stroke at column " << x;
        }
    }
    // Images go through the image table (2): the gradient pixel for pixel,
    // the noise inside each enlarged source pixel.
    for (int32_t y = 0; y < kGradientH; ++y) {
        for (int32_t x = 0; x < kGradientW; ++x) {
            expect(kGradientX + x, kGradientY + y, Model(GradientPixel(x, y), 2), "gradient");
        }
    }
    for (int32_t sy = 0; sy < kNoiseH; ++sy) {
        for (int32_t sx = 0; sx < kNoiseW; ++sx) {
            const auto model = Model(noise[size_t(sy) * kNoiseW + sx], 2);
            for (int32_t dy = 1; dy < kNoiseScale - 1; ++dy) {
                for (int32_t dx = 1; dx < kNoiseScale - 1; ++dx) {
                    expect(kNoiseX + kNoiseScale * sx + dx, kNoiseY + kNoiseScale * sy + dy, model,
                           "noise");
                }
            }
        }
    }
    // Paper stays without toner well away from everything drawn.
    for (int32_t y = 170; y < kHeight; ++y) {
        for (int32_t x = 1; x < kWidth; ++x) {
            ASSERT_EQ(page.At(x, y), 0u) << x << ", " << y;
        }
    }
    EXPECT_EQ(wrong, 0);

    // Page 2: one component, the amount of black.
    ASSERT_TRUE(krnv::DecodePage(job.pages[1], &page, &error)) << error;
    ASSERT_EQ(page.components, 1);
    for (const Box& b : kBoxes) {
        const double luminance = (28.0 * b.colour.b + 151.0 * b.colour.g + 77.0 * b.colour.r) / 256;
        for (int32_t y = int32_t(b.y0) + 2; y < int32_t(b.y1) - 1; ++y) {
            for (int32_t x = int32_t(b.x0) + 2; x < int32_t(b.x1) - 1; ++x) {
                ASSERT_NEAR(Byte(page.At(x, y), 0), 255.0 - luminance, 1.0) << x << ", " << y;
            }
        }
    }
}
