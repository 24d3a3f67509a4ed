// Strokes, hatches and images through the exported interface: a page with a
// hatched rectangle, a thick polyline with round joins and caps, a dashed
// line and a turned image is drawn with KR_* calls, written as an OVRA page,
// decoded and checked; its picture is written as "kr_strokes.png" beside the
// test. Masked images print only where their mask paints. Stroked rectangles
// across the page's edges paint their frame and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "ReferenceRaster.h"

namespace {

constexpr uint8_t kInk[3] = {20, 120, 220};
constexpr uint32_t kInkPixel = 20u | (120u << 8) | (220u << 16);
constexpr uint8_t kHatchInk[3] = {200, 30, 30};
constexpr uint8_t kHatchPaper[3] = {250, 240, 150};
constexpr uint32_t kHatchInkPixel = 200u | (30u << 8) | (30u << 16);
constexpr uint32_t kHatchPaperPixel = 250u | (240u << 8) | (150u << 16);

class KrStrokes : public engine_test::KrTest {
  protected:
    // Ends the page and the job and decodes the page written.
    bool Finish(engine_test::DecodedPage* page) {
        std::vector<engine_test::DecodedPage> pages;
        if (KR_ShowPage(handle) != 0 || KR_EndPage(handle, 0) != 0 || !FinishJob(1, &pages)) {
            return false;
        }
        *page = pages[0];
        return true;
    }
    // Ends the job and decodes its first `count` pages, in order.
    bool FinishJob(size_t count, std::vector<engine_test::DecodedPage>* pages) {
        if (KR_EndJob(handle) != 0 || KR_Finalize(handle) != 0) {
            return false;
        }
        handle = nullptr;
        const int fd = ::open(Out().c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        pages->assign(count, {});
        int64_t offset = 0;
        bool decoded = true;
        for (size_t i = 0; i < count && decoded; ++i) {
            decoded = engine_test::DecodeOvraPage(pool_, fd, offset, &(*pages)[i], &offset);
        }
        ::close(fd);
        return decoded;
    }
};

constexpr uint32_t kRed = 230u | (20u << 8) | (20u << 16);
constexpr uint32_t kBlue = 20u | (20u << 8) | (230u << 16);
constexpr uint32_t kGreen = 20u | (200u << 8) | (20u << 16);

// A 24 x 16 RGB image: green source rows 0 to 3, otherwise red left of
// column 12 and blue from it.
std::vector<uint8_t> TestImage() {
    std::vector<uint8_t> rgb(24 * 16 * 3);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            const uint32_t c = y < 4 ? kGreen : x < 12 ? kRed : kBlue;
            for (int k = 0; k < 3; ++k) {
                rgb[(size_t(y) * 24 + x) * 3 + k] = uint8_t(c >> (8 * k));
            }
        }
    }
    return rgb;
}

double SegmentDistance(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

TEST_F(KrStrokes, HatchJoinsAndDashesOnAPage) {
    const int32_t width = 320, height = 240;
    ASSERT_TRUE(OpenPage(width, height));
    ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(KR_SetPatternResolution(handle, 300), 0);

    // A rectangle filled with vertical hatch lines, opaque.
    const int32_t origin[2] = {0, 0};
    ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(KR_SetHatchPattern(handle, origin, 2, 4, 4, 1, kHatchInk, kHatchPaper, 2, 3), 0);
    ASSERT_EQ(KR_DrawRectangle(handle, 160, 10, 310, 110, 1), 0);

    // A thick polyline with round joins and caps (three segments).
    ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
    ASSERT_EQ(KR_SetSolidColor(handle, 1, 4, kInk), 0);
    ASSERT_EQ(KR_SetLineWidth(handle, 12), 0);
    ASSERT_EQ(KR_SetLineCap(handle, 2), 0);
    ASSERT_EQ(KR_SetLineJoin(handle, 2), 0);
    const int16_t zigzag[] = {20, 30, 120, 50, 40, 120, 140, 150};
    ASSERT_EQ(KR_DrawLine(handle, 3, zigzag), 0);

    // A dashed horizontal line of a caller's pattern, butt caps.
    const float dashes[2] = {20, 10};
    ASSERT_EQ(KR_SetLineWidth(handle, 4), 0);
    ASSERT_EQ(KR_SetLineCap(handle, 1), 0);
    ASSERT_EQ(KR_SetLineType(handle, 6, 0, 2, dashes), 0);
    const int16_t dashed[] = {20, 200, 300, 200};
    ASSERT_EQ(KR_DrawLine(handle, 1, dashed), 0);

    // The image turned a quarter at scale 2 (device x = -2 source y, device
    // y = 2 source x): 32 wide and 48 high with its corner at (260, 130).
    const std::vector<uint8_t> rgb = TestImage();
    ASSERT_EQ(KR_DrawImage(handle, 260, 130, 0, 0.5f, -0.5f, 0, 0, 0, 24, 16, 0, 0, 0, 1, 4, 8, 0,
                           0, nullptr, 1, 8, 1, uint32_t(rgb.size()), nullptr, rgb.data(),
                           nullptr),
              0);

    engine_test::DecodedPage page;
    ASSERT_TRUE(Finish(&page));
    auto at = [&](int x, int y) { return page.At(x, y) & 0xFFFFFFu; };
    std::vector<uint32_t> values(page.pixels.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = page.pixels[i] & 0xFFFFFF;
    }
    EXPECT_TRUE(
        refraster::WritePng(vast::testing::BinaryDir() + "/kr_strokes.png", width, height, values));

    // Hatch 3 is the vertical line: every column inside the rectangle is one
    // colour from top to bottom, and two columns in every sixteen (one cell
    // column at pattern resolution 300 on the 600-dpi page) are the hatch's.
    int inkColumns = 0;
    for (int x = 160; x < 310; ++x) {
        const uint32_t top = at(x, 12);
        ASSERT_TRUE(top == kHatchInkPixel || top == kHatchPaperPixel) << x;
        for (int y = 12; y < 108; ++y) {
            ASSERT_EQ(at(x, y), top) << x << ", " << y;
        }
        inkColumns += top == kHatchInkPixel;
    }
    EXPECT_NEAR(inkColumns, 150 * 14 / 16, 2);

    // The polyline: ink within 5 pixels of it, none beyond 7 (away from the
    // hatch).
    int wrong = 0;
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 158; ++x) {
            double d = INFINITY;
            for (int i = 0; i + 1 < 4; ++i) {
                d = std::min(d, SegmentDistance(x + 0.5, y + 0.5, zigzag[2 * i], zigzag[2 * i + 1],
                                                zigzag[2 * i + 2], zigzag[2 * i + 3]));
            }
            if ((d < 5 && at(x, y) != kInkPixel) || (d > 7 && at(x, y) == kInkPixel)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0);

    // The dashes along row 200: runs of 20 ink pixels 10 apart.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < width; ++x) {
        if (at(x, 200) == kInkPixel) {
            if (x == 0 || at(x - 1, 200) != kInkPixel) {
                runs.push_back({x, 0});
            }
            ++runs.back().second;
        }
    }
    ASSERT_EQ(runs.size(), 10u);
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].first, 20 + 30 * int(i)) << i;
        EXPECT_EQ(runs[i].second, i + 1 < runs.size() ? 20 : 10) << i;
    }

    // The turned image: source column x lands on device rows 2x, 2x + 1;
    // source row y on device columns 259 - 2y and 258 - 2y.
    int wrongImage = 0;
    for (int y = 120; y < 190; ++y) {
        for (int x = 200; x < 312; ++x) {
            const int sx = (y - 130) / 2, sy = (259 - x) / 2;
            uint32_t expected = 0xFFFFFF;
            if (y >= 130 && y < 178 && x > 259 - 32 && x <= 259) {
                expected = sy < 4 ? kGreen : sx < 12 ? kRed : kBlue;
            }
            wrongImage += at(x, y) != expected;
        }
    }
    EXPECT_EQ(wrongImage, 0);
}

// A masked image prints only where its mask paints, in both polarities: the
// same 24 x 16 image twice with one checkered mask (8 x 8 squares), TRUE
// paints where the mask's bits are clear, FALSE where they are set.
TEST_F(KrStrokes, MaskedImagePrintsOnlyWhereTheMaskPaints) {
    ASSERT_TRUE(OpenPage(96, 40));
    ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    const std::vector<uint8_t> rgb = TestImage();
    std::vector<uint8_t> mask(3 * 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 24; ++x) {
            if (((x / 8) + (y / 8)) % 2 == 1) {
                mask[size_t(y) * 3 + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    for (int polarity : {1, 0}) {
        const float left = polarity == 1 ? 4 : 50;
        ASSERT_EQ(KR_DrawImage(handle, left, 10, 1, 0, 0, 1, 0, 0, 24, 16, 1, polarity,
                               uint32_t(mask.size()), 1, 4, 8, 0, 0, nullptr, 1, 8, 1,
                               uint32_t(rgb.size()), mask.data(), rgb.data(), nullptr),
                  0);
    }
    // After the masked images the clip is whole again: a solid rectangle
    // across both prints everywhere.
    ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, kInk), 0);
    ASSERT_EQ(KR_DrawRectangle(handle, 0, 32, 96, 36, 1), 0);

    engine_test::DecodedPage page;
    ASSERT_TRUE(Finish(&page));
    auto at = [&](int x, int y) { return page.At(x, y) & 0xFFFFFFu; };
    int wrong = 0;
    for (int polarity : {1, 0}) {
        const int left = polarity == 1 ? 4 : 50;
        for (int y = 0; y < 30; ++y) {
            for (int x = left - 4; x < left + 28; ++x) {
                const int sx = x - left, sy = y - 10;
                uint32_t expected = 0xFFFFFF;
                if (sx >= 0 && sx < 24 && sy >= 0 && sy < 16) {
                    const bool set = ((sx / 8) + (sy / 8)) % 2 == 1;
                    if (set != (polarity == 1)) {
                        expected = sy < 4 ? kGreen : sx < 12 ? kRed : kBlue;
                    }
                }
                wrong += at(x, y) != expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    for (int x = 0; x < 96; ++x) {
        ASSERT_EQ(at(x, 33), kInkPixel) << x;
    }
}

// A solid rectangle stroke with miter joins under transforms that keep the
// axes paints the frame its pen draws inside the rectangle: with A and C the
// device corners moved inwards by half the device width w, the box from A - w/2
// to C + w/2 less the box from A + w/2 to C - w/2 (pixels within one pixel of
// those edges aside). The rectangles cross every edge of the page; a piece of
// the frame that lies wholly above the page must not reach its first row.
TEST_F(KrStrokes, RectangleFramesAcrossThePageEdges) {
    constexpr int32_t kW = 128, kH = 64;
    struct Frame {
        float m[6];
        float x0, y0, x1, y1; // user corners
        float line;           // user width
        float scale;          // device units per user unit
    };
    const Frame kReported[] = {{{-1, 0, 0, 1, 127, 0}, 34.27f, -0.44f, 54.26f, 11.88f, 4.91f, 1},
                               {{2, 0, 0, 2, -20, -10}, 17.07f, 4.81f, 17.21f, 15.36f, 3.54f, 2}};
    const float kMatrices[][7] = {{1, 0, 0, 1, 0, 0, 1},     {-1, 0, 0, 1, 127, 0, 1},
                                  {1, 0, 0, -1, 0, 63, 1},   {2, 0, 0, 2, -20, -10, 2},
                                  {0, 1, 1, 0, 0, 0, 1},     {0.5f, 0, 0, 0.5f, 10.3f, 5.7f, 0.5f},
                                  {0, -2, -2, 0, 140, 70, 2}};
    std::vector<Frame> frames(std::begin(kReported), std::end(kReported));
    std::mt19937 rng(4242);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (int i = 0; i < 70; ++i) {
        const float* m = kMatrices[i % 7];
        Frame f{{m[0], m[1], m[2], m[3], m[4], m[5]}, 0, 0, 0, 0, 0, m[6]};
        // Device corners across one of the four edges (or two), then back
        // to user space through the inverse of the right-angle matrix.
        float dx0 = uniform(-12, kW - 8), dy0 = uniform(-12, kH - 8);
        float dx1 = dx0 + uniform(0, 40), dy1 = dy0 + uniform(0, 25);
        switch (i % 4) {
        case 0:
            dy0 = uniform(-6, 1), dy1 = dy0 + uniform(0.1f, 14);
            break;
        case 1:
            dx0 = uniform(-6, 1), dx1 = dx0 + uniform(0.1f, 30);
            break;
        case 2:
            dy1 = uniform(kH - 2, kH + 6), dy0 = dy1 - uniform(0.1f, 14);
            break;
        default:
            dx1 = uniform(kW - 2, kW + 6), dx0 = dx1 - uniform(0.1f, 30);
            break;
        }
        const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
        auto user = [&](float x, float y, float* ux, float* uy) {
            const double px = x - m[4], py = y - m[5];
            *ux = float((m[3] * px - m[2] * py) / det);
            *uy = float((-m[1] * px + m[0] * py) / det);
        };
        user(dx0, dy0, &f.x0, &f.y0);
        user(dx1, dy1, &f.x1, &f.y1);
        f.line = uniform(1.6f, 8) / m[6];
        frames.push_back(f);
    }

    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    const uint8_t black[3] = {0, 0, 0};
    for (const Frame& f : frames) {
        engine_test::PageBlocks page(kW, kH, 0, 0, kW - 1, kH - 1);
        ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
        ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
        ASSERT_EQ(KR_SetAxis(handle, f.m[0], f.m[1], f.m[2], f.m[3], f.m[4], f.m[5]), 0);
        ASSERT_EQ(KR_AdjustStroke(handle, 0), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
        ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, black), 0);
        ASSERT_EQ(KR_SetLineWidth(handle, f.line), 0);
        ASSERT_EQ(KR_SetMiterLimit(handle, 10), 0);
        ASSERT_EQ(KR_SetLineJoin(handle, 1), 0);
        ASSERT_EQ(KR_DrawRectangle(handle, f.x0, f.y0, f.x1, f.y1, 1), 0);
        ASSERT_EQ(KR_ShowPage(handle), 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
    }
    std::vector<engine_test::DecodedPage> pages;
    ASSERT_TRUE(FinishJob(frames.size(), &pages));
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        SCOPED_TRACE(::testing::Message() << "frame " << i);
        const engine_test::DecodedPage& page = pages[i];
        // The device corners, moved inwards by half the width.
        const float* m = f.m;
        const double ax = double(m[0]) * f.x0 + double(m[2]) * f.y0 + m[4];
        const double ay = double(m[1]) * f.x0 + double(m[3]) * f.y0 + m[5];
        const double cx = double(m[0]) * f.x1 + double(m[2]) * f.y1 + m[4];
        const double cy = double(m[1]) * f.x1 + double(m[3]) * f.y1 + m[5];
        const double w = double(f.line) * f.scale, h = w / 2;
        const double lx = std::min(ax, cx) + h, rx = std::max(ax, cx) - h;
        const double ty = std::min(ay, cy) + h, by = std::max(ay, cy) - h;
        auto frame = [&](double x, double y) {
            const bool outer = x > std::min(lx, rx) - h && x < std::max(lx, rx) + h &&
                               y > std::min(ty, by) - h && y < std::max(ty, by) + h;
            const bool hole = x > std::min(lx, rx) + h && x < std::max(lx, rx) - h &&
                              y > std::min(ty, by) + h && y < std::max(ty, by) - h;
            return outer && !hole;
        };
        int wrong = 0;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const bool want = frame(px, py);
                bool clear = true; // the same answer a pixel around
                for (int k = 0; k < 9 && clear; ++k) {
                    clear = frame(px + (k % 3 - 1), py + (k / 3 - 1)) == want;
                }
                const bool painted = (page.At(x, y) & 0xFFFFFF) == 0;
                if (clear && painted != want && wrong++ < 4) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") painted " << painted;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace

// An image or mask that starts left of (or above) the page prints its part
// on the page as the same image moved fully onto it does: each page equals
// its reference, drawn 16 pixels further right and down, read 16 pixels
// back. Integer shifts keep every pixel boundary where it was, so column 0
// and row 0 show what any other covered column and row shows.
TEST_F(KrStrokes, ImagesLeftOfThePagePrintAsMovedOnto) {
    constexpr int32_t kW = 96, kH = 48, kShift = 16;
    struct Draw {
        float x, y;
        float m[4];
        bool mask;
        int smoothing;
    };
    const std::vector<uint8_t> rgb = TestImage();
    std::vector<uint8_t> bits(3 * 16);
    for (size_t i = 0; i < bits.size(); ++i) {
        bits[i] = uint8_t(0x5A ^ (i * 37));
    }
    std::vector<Draw> draws;
    const float kMatrices[][4] = {{1, 0, 0, 1},       {-1, 0, 0, 1},    {1, 0, 0, -1},
                                  {0, 1, 1, 0},       {0, -1, 1, 0},    {0.5f, 0, 0, 0.5f},
                                  {2, 0, 0, 2},       {-0.4f, 0, 0, 0.7f}, {0, 0.3f, -0.6f, 0},
                                  {1.3f, 0, 0, 0.45f}};
    std::mt19937 rng(4848);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    for (int i = 0; i < 60; ++i) {
        const float* m = kMatrices[i % 10];
        // The origin, in whole pixels, so that part of the device box lies
        // left of or above the page.
        draws.push_back({std::floor(uniform(-20, 4)),
                         std::floor(uniform(-12, 4)),
                         {1 / m[0], m[1] == 0 ? 0 : 1 / m[1], m[2] == 0 ? 0 : 1 / m[2],
                          m[3] == 0 ? 0 : 1 / m[3]},
                         i % 3 == 2,
                         (i / 10) % 2});
    }
    for (Draw& d : draws) {
        for (float& e : d.m) {
            e = std::isinf(e) ? 0 : e;
        }
    }
    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    for (const Draw& d : draws) {
        for (int shift : {0, kShift}) {
            engine_test::PageBlocks page(kW, kH, 0, 0, kW - 1, kH - 1);
            ASSERT_EQ(KR_SetRasterSmoothingMode(handle, d.smoothing, 0x5A), 0);
            ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
            ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
            ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
            ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
            ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, kInk), 0);
            const float x = d.x + float(shift), y = d.y + float(shift);
            if (d.mask) {
                ASSERT_EQ(KR_DrawImageMask(handle, x, y, d.m[0], d.m[1], d.m[2], d.m[3], 0, 0, 24,
                                           16, 1, uint32_t(bits.size()), bits.data()),
                          0);
            } else {
                ASSERT_EQ(KR_DrawImage(handle, x, y, d.m[0], d.m[1], d.m[2], d.m[3], 0, 0, 24, 16,
                                       0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1,
                                       uint32_t(rgb.size()), nullptr, rgb.data(), nullptr),
                          0);
            }
            ASSERT_EQ(KR_ShowPage(handle), 0);
            ASSERT_EQ(KR_EndPage(handle, 0), 0);
        }
    }
    std::vector<engine_test::DecodedPage> pages;
    ASSERT_TRUE(FinishJob(2 * draws.size(), &pages));
    int edgePainted = 0; // draws whose reference paints column 0 or row 0
    for (size_t i = 0; i < draws.size(); ++i) {
        const Draw& d = draws[i];
        SCOPED_TRACE(::testing::Message() << "draw " << i << " at " << d.x << ", " << d.y
                                          << (d.mask ? " mask" : " image") << " smoothing "
                                          << d.smoothing);
        const engine_test::DecodedPage& page = pages[2 * i];
        const engine_test::DecodedPage& reference = pages[2 * i + 1];
        int wrong = 0;
        bool edge = false;
        for (int32_t y = 0; y + kShift < kH; ++y) {
            for (int32_t x = 0; x + kShift < kW; ++x) {
                const uint32_t got = page.At(x, y) & 0xFFFFFF;
                const uint32_t want = reference.At(x + kShift, y + kShift) & 0xFFFFFF;
                edge = edge || ((x == 0 || y == 0) && want != 0xFFFFFF);
                if (got != want && wrong++ < 4) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got
                                  << ", moved " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        edgePainted += edge;
    }
    EXPECT_GE(edgePainted, 20);
}
