// Hostile arguments through the exported interface, on a printer job read
// back by the job-stream reader: every coordinate, corner, radius, width and
// transform that is not a number is refused with -1; shapes of absurd size
// (a stroke 1e30 wide, an ellipse of radius 1e30, glyphs placed past what
// an integer holds) print with defined arithmetic; strokes reaching 1e10 to
// 1e30 off the page, solid, wide or dashed, finish at once and ink the part
// on the page; ellipses of radius 1e22 to 1e36 whose edge crosses the page
// ink it there, filled, stroked or dashed, or answer -1, and fills whose
// edges run from the page to 1e36 away ink the page where those edges bound
// it; rectangles given with
// their corners the other way round print as the ordered ones; a job ended
// with its page still open ends the page, and the next job prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IMG_Imager.h"
#include "KrPageTest.h"
#include "SYS_Pool.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;

class KrHostile : public engine_test::KrPageTest {
  protected:
    bool Open() { return KrPageTest::Open(kWidth, kHeight); }
    krnv::Image PageOf(const std::function<void()>& draw) {
        return KrPageTest::PageOf(kWidth, kHeight, draw);
    }
};

using engine_test::Inked;

// What one far stroke may take: a second, and four in builds whose memory
// accesses are checked (they run the engine several times slower, and the
// suite runs them side by side).
#if defined(__SANITIZE_ADDRESS__)
constexpr double kCallSeconds = 4.0;
#else
constexpr double kCallSeconds = 1.0;
#endif

// Runs `draw` and answers its seconds. A draw still running after a minute
// ends the program with its name, so a walk that stopped advancing fails
// the suite instead of stalling it.
double Timed(const std::string& what, const std::function<void()>& draw) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
            std::fprintf(stderr, "%s: still drawing after 60 s\n", what.c_str());
            std::_Exit(3);
        }
    });
    const auto start = std::chrono::steady_clock::now();
    draw();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    return took.count();
}

// Pixels inked in `a` with no inked pixel of `b` within `reach` (in x and
// y), column 0 left out as in Inked.
int32_t InkedAway(const krnv::Image& a, const krnv::Image& b, int32_t reach) {
    int32_t n = 0;
    for (int32_t y = 0; y < a.height; ++y) {
        for (int32_t x = 1; x < a.width; ++x) {
            if (a.At(x, y) == 0) {
                continue;
            }
            bool near = false;
            for (int32_t v = std::max(0, y - reach);
                 v <= std::min(b.height - 1, y + reach) && !near; ++v) {
                for (int32_t u = std::max(1, x - reach); u <= std::min(b.width - 1, x + reach);
                     ++u) {
                    near = near || b.At(u, v) != 0;
                }
            }
            n += !near;
        }
    }
    return n;
}

} // namespace

// Each call is made with one argument not a number (NaN, either infinity)
// and refused; the same call with a number there draws.
TEST_F(KrHostile, NonFiniteArgumentsAreRefused) {
    ASSERT_TRUE(Open());
    const uint8_t mask[8] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
    const uint8_t grey[16] = {0, 30, 60, 90, 120, 150, 180, 210, 0, 30, 60, 90, 120, 150, 180, 210};
    auto path = [&] { return KR_InitPath(handle) == 0 && KR_MovePoint(handle, 5, 5) == 0; };
    struct Case {
        const char* name;
        std::function<int32_t(float)> call; // the argument goes where a number must be
    };
    const Case cases[] = {
        {"SetAxis a", [&](float v) { return KR_SetAxis(handle, v, 0, 0, 1, 0, 0); }},
        {"SetAxis d", [&](float v) { return KR_SetAxis(handle, 1, 0, 0, v, 0, 0); }},
        {"SetAxis ty", [&](float v) { return KR_SetAxis(handle, 1, 0, 0, 1, 0, v); }},
        {"SetLineWidth", [&](float v) { return KR_SetLineWidth(handle, v); }},
        {"SetMiterLimit", [&](float v) { return KR_SetMiterLimit(handle, v); }},
        {"MovePoint", [&](float v) { return KR_MovePoint(handle, 5, v); }},
        {"AddLinePath",
         [&](float v) {
             const float p[4] = {20, 20, v, 40};
             return path() ? KR_AddLinePath(handle, 2, p) : -2;
         }},
        {"AddBezierPath",
         [&](float v) {
             const float p[6] = {10, 30, 30, 30, 40, v};
             return path() ? KR_AddBezierPath(handle, 1, p) : -2;
         }},
        {"AddRectanglePath",
         [&](float v) { return path() ? KR_AddRectanglePath(handle, v, 20) : -2; }},
        {"AddRoundRectanglePath",
         [&](float v) { return KR_AddRoundRectanglePath(handle, 5, 5, 40, v, 3, 3); }},
        {"AddEllipseArcPath centre",
         [&](float v) { return KR_AddEllipseArcPath(handle, v, 30, 10, 10, 0, 90); }},
        {"AddEllipsePiePath radius",
         [&](float v) { return KR_AddEllipsePiePath(handle, 30, 30, 10, v, 0, 90); }},
        {"DrawRectangle", [&](float v) { return KR_DrawRectangle(handle, 5, 5, v, 20, 1); }},
        {"DrawCircleArc centre",
         [&](float v) { return KR_DrawCircleArc(handle, 30, v, 10, 0, 360); }},
        {"DrawCirclePie radius",
         [&](float v) { return KR_DrawCirclePie(handle, 30, 30, v, 0, 90); }},
        {"DrawEllipseChord centre",
         [&](float v) { return KR_DrawEllipseChord(handle, v, 30, 10, 5, 0, 180); }},
        {"DrawEllipseArc radius",
         [&](float v) { return KR_DrawEllipseArc(handle, 30, 30, v, 5, 0, 180); }},
        {"DrawBezier start",
         [&](float v) {
             const float p[6] = {20, 5, 30, 40, 50, 10};
             return KR_DrawBezier(handle, 1, v, 10, p);
         }},
        {"DrawBezier point",
         [&](float v) {
             const float p[6] = {20, 5, 30, 40, 50, v};
             return KR_DrawBezier(handle, 1, 10, 10, p);
         }},
        {"DrawRoundRectangle",
         [&](float v) { return KR_DrawRoundRectangle(handle, v, 5, 40, 40, 4, 4); }},
        {"DrawImageMask placement",
         [&](float v) {
             return KR_DrawImageMask(handle, 10, 10, v, 0, 0, 1, 0, 0, 8, 8, 1, 8, mask);
         }},
        {"DrawImageMask position",
         [&](float v) {
             return KR_DrawImageMask(handle, v, 10, 1, 0, 0, 1, 0, 0, 8, 8, 1, 8, mask);
         }},
        {"DrawImage placement",
         [&](float v) {
             return KR_DrawImage(handle, 50, 50, 1, 0, 0, 1, v, 0, 8, 2, 0, 0, 0, 1, 3, 8, 0, 0,
                                 nullptr, 1, 8, 1, 16, nullptr, grey, nullptr);
         }},
        {"OffsetClip", [&](float v) { return KR_OffsetClip(handle, v, 0); }},
        {"SetClipRegion",
         [&](float v) {
             const float r[4] = {0, 0, v, float(kHeight)};
             return KR_SetClipRegion(handle, 2, 1, r);
         }},
    };
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (float v : bad) {
            EXPECT_EQ(c.call(v), -1) << v;
        }
        EXPECT_EQ(c.call(c.name == std::string("SetAxis a") || c.name == std::string("SetAxis d")
                             ? 1.0f
                             : 12.0f),
                  0);
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        ASSERT_EQ(KR_InitClip(handle), 0);
    }
    // Glyph positions are numbers too.
    const uint8_t glyph[32] = {};
    for (float v : bad) {
        EXPECT_EQ(KR_DrawDataFont(handle, v, 20, 0, glyph), -1);
    }
    // The page the refused calls left prints.
    EXPECT_EQ(Finish().size(), 1u);
}

// Shapes of absurd size print with defined arithmetic (the sanitizers stop
// the test at an overflow) and in bounded time: a stroke 1e30 wide inks the
// whole page, an ellipse of radius 1e30 about the page's centre fills it, a
// Bezier with control points at 1e30 and glyphs placed past every integer
// draw what they reach.
TEST_F(KrHostile, AbsurdSizesPrint) {
    const int32_t all = (kWidth - 1) * kHeight;
    const krnv::Image wide = PageOf([&] {
        ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
        ASSERT_EQ(KR_SetLineWidth(handle, 1e30f), 0);
        for (int32_t cap : {1, 2, 3}) {
            ASSERT_EQ(KR_SetLineCap(handle, cap), 0);
            ASSERT_EQ(KR_SetLineJoin(handle, cap), 0);
            const int16_t line[6] = {10, 10, 100, 60, 20, 100};
            EXPECT_EQ(KR_DrawLine(handle, 2, line), 0);
        }
        EXPECT_EQ(KR_DrawEllipseArc(handle, 80, 60, 40, 30, 0, 360), 0);
    });
    EXPECT_EQ(Inked(wide), all);
    const krnv::Image ellipse = PageOf([&] {
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        EXPECT_EQ(KR_DrawEllipseArc(handle, 80, 60, 1e30f, 1e30f, 0, 360), 0);
    });
    EXPECT_EQ(Inked(ellipse), all);
    // Filled, an ellipse of radius 1e25 whose top edge crosses the page's
    // middle (the page moved down 60 rows) inks the rows below the edge.
    const krnv::Image farEdge = PageOf([&] {
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 60), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        EXPECT_EQ(KR_DrawEllipseArc(handle, 80, 1e25f, 1e25f, 1e25f, 0, 360), 0);
    });
    EXPECT_EQ(Inked(farEdge), (kWidth - 1) * (kHeight - 60));
    const krnv::Image others = PageOf([&] {
        ASSERT_EQ(KR_SetDrawMode(handle, 3), 0);
        ASSERT_EQ(KR_SetLineWidth(handle, 3), 0);
        const float far[6] = {1e30f, -1e30f, -1e30f, 1e30f, 150, 110};
        EXPECT_EQ(KR_DrawBezier(handle, 1, 10, 10, far), 0);
        EXPECT_EQ(KR_DrawEllipseArc(handle, 80, 60, 1e30f, 20, 0, 360), 0);
        const uint8_t glyph[32] = {};
        for (float x : {2147483520.0f, -2147483648.0f, 3e38f}) {
            KR_DrawDataFont(handle, x, x, 0, glyph);
        }
    });
    EXPECT_GT(Inked(others), 0);
}

// A rectangle given from its far corner to its near one prints as the one
// given the other way: filled, stroked solid and dashed, turned.
TEST_F(KrHostile, InvertedRectanglesPrintAsOrdered) {
    auto draw = [&](bool swap) {
        auto rectangle = [&](float x0, float y0, float x1, float y1, int32_t mode) {
            return swap ? KR_DrawRectangle(handle, x1, y1, x0, y0, mode)
                        : KR_DrawRectangle(handle, x0, y0, x1, y1, mode);
        };
        return PageOf([&] {
            const float dashes[2] = {3, 2};
            ASSERT_EQ(KR_SetDrawMode(handle, 3), 0);
            ASSERT_EQ(KR_SetLineWidth(handle, 3), 0);
            EXPECT_EQ(rectangle(10, 10, 50, 40, 0), 0);
            ASSERT_EQ(KR_SetLineType(handle, 6, 0, 2, dashes), 0);
            ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
            EXPECT_EQ(rectangle(70, 10, 110, 60, 1), 0);
            ASSERT_EQ(KR_SetAxis(handle, 0.8f, 0.6f, -0.6f, 0.8f, 60, 0), 0);
            ASSERT_EQ(KR_SetDrawMode(handle, 3), 0);
            EXPECT_EQ(rectangle(10, 70, 50, 100, 1), 0);
        });
    };
    const krnv::Image ordered = draw(false);
    const krnv::Image inverted = draw(true);
    ASSERT_EQ(ordered.pixels.size(), inverted.pixels.size());
    EXPECT_GT(Inked(ordered), 0);
    int32_t differ = 0;
    for (int32_t y = 0; y < ordered.height; ++y) {
        for (int32_t x = 0; x < ordered.width; ++x) {
            if (ordered.At(x, y) != inverted.At(x, y) && differ++ < 8) {
                ADD_FAILURE() << "(" << x << ", " << y << "): " << ordered.At(x, y) << " given in "
                              << "order, " << inverted.At(x, y) << " the other way";
            }
        }
    }
    EXPECT_EQ(differ, 0);
}

// The job's end with its page open ends that page: the job is usable, and
// the next job's pages print.
TEST_F(KrHostile, EndJobWithAPageOpenEndsThePage) {
    ASSERT_TRUE(Open());
    ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(KR_DrawRectangle(handle, 5, 5, 30, 30, 1), 0);
    EXPECT_EQ(KR_EndJob(handle), 0);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    ASSERT_TRUE(StartPage());
    ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
    ASSERT_EQ(KR_DrawRectangle(handle, 40, 40, 60, 60, 1), 0);
    EXPECT_EQ(KR_ShowPage(handle), 0);
    EXPECT_EQ(KR_EndPage(handle, 0), 0);
    EXPECT_EQ(KR_EndJob(handle), 0);
}

// Smoothing changes images and nothing else: the same page drawn with
// raster smoothing on (either mode) and off differs only inside the images'
// device rectangles (a photo enlarged four times, one mirrored, a 16 x 16
// image at 1000 times, a photo reduced to half), while fills and strokes
// around them are equal; the edge-directed mode (2) changes the enlarged
// images.
TEST_F(KrHostile, SmoothingChangesOnlyTheImages) {
    std::vector<uint8_t> photo(40 * 30 * 3);
    for (int32_t y = 0; y < 30; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            uint8_t* p = &photo[size_t(y * 40 + x) * 3];
            p[0] = uint8_t(6 * x + ((x * 7 + y * 13) % 9));
            p[1] = uint8_t(8 * y);
            p[2] = uint8_t((x * y) % 256);
        }
    }
    std::vector<uint8_t> tiny(16 * 16);
    for (size_t i = 0; i < tiny.size(); ++i) {
        tiny[i] = uint8_t((i * 37) % 251);
    }
    struct Box {
        int32_t x0, y0, x1, y1; // device pixels, inclusive
    };
    const std::vector<Box> images = {{4, 4, 4 + 80 - 1, 4 + 60 - 1},
                                     {150 - 80, 70, 149, 70 + 60 - 1},
                                     {100, 60, 100 + 16000 - 1, 60 + 16000 - 1},
                                     {90, 4, 90 + 20 - 1, 4 + 15 - 1}};
    auto draw = [&](int16_t mode) {
        EXPECT_NE(Initialize(), nullptr);
        EXPECT_EQ(KR_StartJob(handle, 0), 0);
        EXPECT_EQ(KR_SetRasterSmoothingMode(handle, mode, 0x5A), 0);
        page_ = std::make_unique<engine_test::PageBlocks>(kWidth, kHeight, 0, 0, kWidth - 1,
                                                          kHeight - 1);
        EXPECT_TRUE(StartPage());
        EXPECT_EQ(KR_SetDrawMode(handle, 3), 0);
        EXPECT_EQ(KR_SetLineWidth(handle, 2), 0);
        EXPECT_EQ(KR_DrawEllipseArc(handle, 40, 90, 30, 20, 0, 360), 0);
        const int16_t zigzag[8] = {2, 2, 150, 10, 20, 110, 158, 118};
        EXPECT_EQ(KR_DrawLine(handle, 3, zigzag), 0);
        EXPECT_EQ(KR_DrawImage(handle, 4, 4, 0.25f, 0, 0, 0.25f, 0, 0, 20, 15, 0, 0, 0, 1, 4, 8, 0,
                               0, nullptr, 1, 8, 1, 20 * 15 * 3, nullptr, photo.data(), nullptr),
                  0);
        EXPECT_EQ(KR_DrawImage(handle, 90, 4, 2, 0, 0, 2, 0, 0, 40, 30, 0, 0, 0, 1, 4, 8, 0, 0,
                               nullptr, 1, 8, 1, uint32_t(photo.size()), nullptr, photo.data(),
                               nullptr),
                  0);
        EXPECT_EQ(KR_DrawImage(handle, 150, 70, -0.25f, 0, 0, 0.25f, 0, 0, 20, 15, 0, 0, 0, 1, 4, 8,
                               0, 0, nullptr, 1, 8, 1, 20 * 15 * 3, nullptr, photo.data(), nullptr),
                  0);
        EXPECT_EQ(KR_DrawImage(handle, 100, 60, 0.001f, 0, 0, 0.001f, 0, 0, 16, 16, 0, 0, 0, 1, 3,
                               8, 0, 0, nullptr, 1, 8, 1, uint32_t(tiny.size()), nullptr,
                               tiny.data(), nullptr),
                  0);
        std::vector<krnv::Image> pages = Finish();
        return pages.size() == 1 ? pages[0] : krnv::Image{};
    };
    const krnv::Image off = draw(0);
    for (int16_t mode : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << "mode " << mode);
        const krnv::Image on = draw(mode);
        ASSERT_EQ(on.pixels.size(), off.pixels.size());
        int32_t outside = 0, inside = 0;
        for (int32_t y = 0; y < on.height; ++y) {
            for (int32_t x = 1; x < on.width; ++x) {
                if (on.At(x, y) == off.At(x, y)) {
                    continue;
                }
                bool in = false;
                for (const Box& b : images) {
                    in = in || (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1);
                }
                ++(in ? inside : outside);
                if (!in && outside <= 4) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") changed outside the images";
                }
            }
        }
        EXPECT_EQ(outside, 0);
        if (mode == 2) {
            EXPECT_GT(inside, 0) << "smoothing changed no image";
        }
    }
}

// An image enlarged so far that its device box passes 65,535 pixels, or
// starts beyond +-32,767, is cut to the source pixels that reach the page
// and printed: each page pixel shows the source pixel its position maps to,
// also mirrored. (The renderer steps through a stored image in 16.16 steps
// truncated from stored / device width, so at 5,000 device pixels a source
// pixel a boundary may land up to 0.9 % of its distance from the cut box's
// start early: the boundaries below are checked within that.)
TEST_F(KrHostile, HugeImagesAreCutToThePage) {
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (int32_t r = 0; r < 16; ++r) {
        for (int32_t c = 0; c < 16; ++c) {
            uint8_t* p = &rgb[size_t(r * 16 + c) * 3];
            p[0] = uint8_t(c * 16), p[1] = uint8_t(255 - c * 16), p[2] = uint8_t(r * 16);
        }
    }
    // Each source pixel is 5,000 device pixels wide: the box is 80,000.
    const float scale = 1.0f / 5000;
    auto image = [&](float x, float y, float a) {
        return PageOf([&] {
            EXPECT_EQ(KR_DrawImage(handle, x, y, a, 0, 0, scale, 0, 0, 16, 16, 0, 0, 0, 1, 4, 8, 0,
                                   0, nullptr, 1, 8, 1, uint32_t(rgb.size()), nullptr, rgb.data(),
                                   nullptr),
                      0);
        });
    };
    auto at = [](const krnv::Image& page, int32_t x) { return page.At(x, kHeight / 2); };
    // The page in the middle of source column 4, of column 5, and of column
    // 7 (row 6 throughout), the last box starting beyond -32,767.
    const krnv::Image four = image(-22500, -32500, scale);
    const krnv::Image five = image(-27500, -32500, scale);
    const krnv::Image seven = image(-37500, -32500, scale);
    for (const krnv::Image* page : {&four, &five, &seven}) {
        ASSERT_EQ(page->height, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 1; x < kWidth; ++x) {
                ASSERT_EQ(page->At(x, y), at(*page, 1)) << x << ", " << y;
            }
        }
    }
    EXPECT_NE(at(four, 1), 0u);
    EXPECT_NE(at(four, 1), at(five, 1));
    EXPECT_NE(at(five, 1), at(seven, 1));
    // Two source columns meet at device x 80: 3 | 4, 4 | 5, and 6 | 7 with
    // the box's start beyond -32,767; mirrored, 6 | 5.
    struct Split {
        float x, a;
        uint32_t left, right; // 0: not checked
    };
    const Split splits[] = {{-19920, scale, 0, at(four, 1)},
                            {-24920, scale, at(four, 1), at(five, 1)},
                            {-34920, scale, 0, at(seven, 1)},
                            {30080, -scale, 0, at(five, 1)}};
    for (const Split& t : splits) {
        SCOPED_TRACE(::testing::Message() << "box at " << t.x);
        const krnv::Image split = image(t.x, -32500, t.a);
        int32_t boundary = -1;
        for (int32_t c = 2; c < kWidth; ++c) {
            if (at(split, c) != at(split, c - 1)) {
                EXPECT_EQ(boundary, -1) << "a second boundary at " << c;
                boundary = c;
            }
        }
        EXPECT_LE(std::abs(boundary - 80), 2 + (80 + 5000) * 9 / 1000) << boundary;
        if (t.left != 0) {
            EXPECT_EQ(at(split, 1), t.left);
        }
        EXPECT_EQ(at(split, kWidth - 1), t.right);
    }
    // A mask the same way (0xAA rows, the clear bits painted): the page in
    // the middle of source column 1 is inked, in the middle of column 2 not.
    std::vector<uint8_t> bits(16 * 2, 0xAA);
    for (float x : {-7500.0f, -12500.0f}) {
        const krnv::Image mask = PageOf([&] {
            EXPECT_EQ(KR_DrawImageMask(handle, x, -32500, scale, 0, 0, scale, 0, 0, 16, 16, TRUE,
                                       uint32_t(bits.size()), bits.data()),
                      0);
        });
        EXPECT_EQ(Inked(mask), x == -7500.0f ? (kWidth - 1) * kHeight : 0) << x;
    }
}

// Strokes that reach 1e10 to 1e30 off the page, solid, wide and dashed,
// through the path calls: each call finishes in under a second and inks the
// visible part. The reference is the same stroke given by points a little
// off the page on the same lines (for the curves, the solid stroke of the
// same curve): a solid far stroke inks its pixels within one pixel either
// way, a dashed one inks only near the solid reference, and at least a
// quarter as much.
TEST_F(KrHostile, FarAndWideStrokesInkTheVisiblePart) {
    const float dashes[2] = {6, 4};
    auto line = [&](float x0, float y0, float x1, float y1) {
        const float to[2] = {x1, y1};
        EXPECT_EQ(KR_InitPath(handle), 0);
        EXPECT_EQ(KR_MovePoint(handle, x0, y0), 0);
        EXPECT_EQ(KR_AddLinePath(handle, 1, to), 0);
        EXPECT_EQ(KR_DrawPath(handle), 0);
    };
    auto bezier = [&](float far) {
        const float points[6] = {far, -far, -far, far, 150, 110};
        EXPECT_EQ(KR_DrawBezier(handle, 1, 10, 10, points), 0);
    };
    auto ellipse = [&](float rx, float ry, float cx = 80, float cy = 60) {
        EXPECT_EQ(KR_DrawEllipseArc(handle, cx, cy, rx, ry, 0, 360), 0);
    };
    auto polyline = [&](std::vector<float> points) {
        EXPECT_EQ(KR_InitPath(handle), 0);
        EXPECT_EQ(KR_MovePoint(handle, points[0], points[1]), 0);
        EXPECT_EQ(KR_AddLinePath(handle, int32_t(points.size() / 2 - 1), points.data() + 2), 0);
        EXPECT_EQ(KR_DrawPath(handle), 0);
    };
    enum Check { kSame, kDashed, kWhole };
    struct Case {
        const char* name;
        float width;
        bool dashed;
        std::function<void()> far, reference;
        Check check;
        std::function<void()> setup = [] {}; // on both pages
    };
    // A stretched axis takes the mapped stroker, an exclusive-or the
    // outline stroker; round caps and joins the round pen.
    auto stretched = [&] { ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 2, 0, 0), 0); };
    auto exclusive = [&] { ASSERT_EQ(KR_SetRopMode(handle, 1, 7), 0); };
    auto round = [&] {
        ASSERT_EQ(KR_SetLineCap(handle, 2), 0);
        ASSERT_EQ(KR_SetLineJoin(handle, 2), 0);
    };
    // The page moved 60 rows down: an edge at user y = 0 (where a float
    // centre a radius away can put it) crosses the page's middle.
    auto moved = [&] { ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 60), 0); };
    const Case cases[] = {
        {"solid diagonal to 1e10", 1, false, [&] { line(-1e10f, -1e10f, 1e10f, 1e10f); },
         [&] { line(-500, -500, 500, 500); }, kSame},
        {"solid diagonal to 1e30", 3, false, [&] { line(-1e30f, -1e30f, 1e30f, 1e30f); },
         [&] { line(-500, -500, 500, 500); }, kSame},
        {"solid line to 1e30", 3, false, [&] { line(10, 60, 1e30f, 60); },
         [&] { line(10, 60, 1000, 60); }, kSame},
        {"steep line to 1e17", 1, false, [&] { line(30, -1e17f, 50, 1e17f); },
         [&] { line(40, -500, 40, 500); }, kSame},
        // Butt ends: the strip across the page between the perpendiculars
        // through the ends, as a stroke 2000 wide inks it.
        {"stroke 1e20 wide", 1e20f, false, [&] { line(20, 20, 100, 70); },
         [&] { KR_SetLineWidth(handle, 2000), line(20, 20, 100, 70); }, kSame},
        {"stroke 1e30 wide", 1e30f, false, [&] { line(20, 20, 100, 70); },
         [&] { KR_SetLineWidth(handle, 2000), line(20, 20, 100, 70); }, kSame},
        {"round-capped stroke 1e30 wide", 1e30f, false,
         [&] { KR_SetLineCap(handle, 2), line(20, 20, 100, 70); }, [] {}, kWhole},
        {"dashed diagonal to 1e17", 1, true, [&] { line(-1e17f, -1e17f, 1e17f, 1e17f); },
         [&] { line(-500, -500, 500, 500); }, kDashed},
        {"dashed diagonal to 1e30", 3, true, [&] { line(1e30f, 1e30f, -1e30f, -1e30f); },
         [&] { line(-500, -500, 500, 500); }, kDashed},
        {"dashed line to -1e17", 3, true, [&] { line(150, 60, -1e17f, 60); },
         [&] { line(150, 60, -500, 60); }, kDashed},
        {"dashed Bezier at 1e17", 3, true, [&] { bezier(1e17f); }, [&] { bezier(1e17f); }, kDashed},
        {"dashed Bezier at 1e30", 3, true, [&] { bezier(1e30f); }, [&] { bezier(1e30f); }, kDashed},
        {"dashed ellipse 1e17 wide", 3, true, [&] { ellipse(1e17f, 40); },
         [&] { line(-500, 20, 500, 20), line(-500, 100, 500, 100); }, kDashed},
        {"dashed ellipse 1e30 wide", 3, true, [&] { ellipse(1e30f, 40); },
         [&] { line(-500, 20, 500, 20), line(-500, 100, 500, 100); }, kDashed},
        {"dashed ellipse of radius 1e30", 3, true, [&] { ellipse(1e30f, 1e30f); }, [] {}, kSame},
        // Far round edges across the page: the band along the edge, as a
        // straight line inks it.
        {"ellipse of radius 1e25 topped on the page", 4, false,
         [&] { ellipse(1e25f, 1e25f, 80, 1e25f); }, [&] { line(-500, 0, 500, 0); }, kSame, moved},
        {"ellipse of radii 5e29 and 1e30 bottomed on the page", 4, false,
         [&] { ellipse(5e29f, 1e30f, 80, -1e30f); }, [&] { line(-500, 0, 500, 0); }, kSame, moved},
        {"ellipse of radius 1e15 stroked 1e20 wide", 1e20f, false,
         [&] { ellipse(1e15f, 1e15f, 80, 1e15f); }, [] {}, kWhole},
        {"ellipse of radius 1e10 topped on the page", 4, false,
         [&] { ellipse(1e10f, 1e10f, 80, 1e10f); }, [&] { line(-500, 0, 500, 0); }, kSame, moved},
        {"stretched solid diagonal to 1e30", 3, false, [&] { line(-1e30f, -1e30f, 1e30f, 1e30f); },
         [&] { line(-500, -500, 500, 500); }, kSame, stretched},
        {"stretched dashed diagonal to 1e30", 3, true, [&] { line(-1e30f, -1e30f, 1e30f, 1e30f); },
         [&] { line(-500, -500, 500, 500); }, kDashed, stretched},
        {"exclusive-or line to 1e30", 3, false, [&] { line(10, 60, 1e30f, 60); },
         [&] { line(10, 60, 1000, 60); }, kSame, exclusive},
        {"exclusive-or stroke 1e30 wide", 1e30f, false, [&] { line(20, 20, 100, 70); },
         [&] { KR_SetLineWidth(handle, 2000), line(20, 20, 100, 70); }, kSame, exclusive},
        {"round-joined corner to 1e30", 5, false,
         [&] {
             polyline({-1e30f, 60, 80, 60, 80, 1e30f});
         },
         [&] {
             polyline({-500, 60, 80, 60, 80, 500});
         },
         kSame, round},
        {"round-joined dashed corner to 1e17", 5, true,
         [&] {
             polyline({-1e17f, 60, 80, 60, 80, 1e17f});
         },
         [&] {
             polyline({-500, 60, 80, 60, 80, 500});
         },
         kDashed, round},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double seconds = 0;
        ASSERT_TRUE(Open());
        ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
        ASSERT_EQ(KR_SetLineWidth(handle, c.width), 0);
        c.setup();
        if (c.dashed) {
            ASSERT_EQ(KR_SetLineType(handle, 6, 0, 2, dashes), 0);
        }
        seconds = Timed(c.name, c.far);
        EXPECT_EQ(KR_ShowPage(handle), 0);
        EXPECT_EQ(KR_EndPage(handle, 0), 0);
        ASSERT_TRUE(StartPage());
        ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
        ASSERT_EQ(KR_SetLineWidth(handle, c.width), 0);
        c.setup();
        c.reference(); // solid
        const std::vector<krnv::Image> pages = Finish();
        ASSERT_EQ(pages.size(), 2u);
        EXPECT_LT(seconds, kCallSeconds);
        const krnv::Image& far = pages[0];
        const krnv::Image& reference = pages[1];
        switch (c.check) {
        case kWhole:
            EXPECT_EQ(Inked(far), (kWidth - 1) * kHeight);
            break;
        case kSame:
            EXPECT_EQ(InkedAway(far, reference, 1), 0);
            EXPECT_EQ(InkedAway(reference, far, 1), 0);
            break;
        case kDashed:
            EXPECT_GT(Inked(reference), 100);
            EXPECT_EQ(InkedAway(far, reference, 1), 0);
            EXPECT_GE(Inked(far), Inked(reference) / 4) << Inked(reference);
            break;
        }
    }
}

// Ellipses and circles of radius 1e10 and 1e22 to 1e36 whose edge crosses
// the page, filled, stroked and dashed, held to the analytic edge. The page
// origin is moved to the page's centre, and each figure passes exactly
// through it: centre (p s, q s) and radii (a s, b s) with (p / a)^2 +
// (q / b)^2 = 1, s of 16 significant bits, so every number is a float.
// Expanded, a point (u, v) from the origin lies inside when p b^2 u +
// q a^2 v > (b^2 u^2 + a^2 v^2) / (2 s); from s = 1e8 on the right side
// stays below 0.01 on the page, and at pixel centres the left side is a
// multiple of 1/2 that is never 0 there, so a pixel is inside exactly when
// the left side is positive. Where the edge crosses the page at an axis
// point of the figure (its top, side or bottom), or at 1e10 anywhere, each
// call answers 0 and inks the inside of that line to within a pixel of it
// (filled), the band of the stroke's width along it (stroked), or dashes in
// that band covering at least a quarter of it (dashed). Where it crosses
// between two axis points, 1e22 or more from both, a call may instead
// answer -1 with nothing inked.
TEST_F(KrHostile, FarEllipsesInkTheirEdgeAcrossThePage) {
    enum Kind { kFilled, kStroked, kDashed };
    struct Figure {
        const char* name;
        float p, q, a, b; // centre and radii in units of s
        bool circle;      // drawn by the circle call
        bool axisPoint;   // the edge crosses the page at an axis point
    };
    const Figure figures[] = {
        {"topped circle", 0, 1, 1, 1, true, true},
        {"topped ellipse", 0, 1, 3, 1, false, true},
        {"sided ellipse", -2, 0, 2, 1, false, true},
        {"bottomed ellipse", 0, -2, 1, 2, false, true},
        {"slanted circle", 3, 4, 5, 5, true, false},
        {"slanted ellipse", 6, 4, 10, 5, false, false},
        {"slanted tall ellipse", -4, 6, 5, 10, false, false},
    };
    const double radii[] = {1e10, 1e22, 1e25, 1e30, 1e36};
    const char* kinds[] = {"filled", "stroked", "dashed"};
    const float dashes[2] = {6, 4};
    constexpr float kStroke = 3;
    struct Row {
        std::string name;
        Kind kind;
        Figure figure;
        float s;
        int32_t answer = 0;
    };
    std::vector<Row> rows;
    for (const Figure& f : figures) {
        for (double r : radii) {
            // r / max(a, b) to 16 significant bits.
            int exponent = 0;
            const double fraction = std::frexp(r / std::max(f.a, f.b), &exponent);
            const float s = float(std::ldexp(std::round(std::ldexp(fraction, 16)), exponent - 16));
            for (Kind kind : {kFilled, kStroked, kDashed}) {
                char name[96];
                std::snprintf(name, sizeof name, "%s %s of radius %.3g", kinds[kind], f.name,
                              double(std::max(f.a, f.b)) * s);
                rows.push_back({name, kind, f, s});
            }
        }
    }
    ASSERT_TRUE(Open());
    for (size_t i = 0; i < rows.size(); ++i) {
        Row& row = rows[i];
        if (i > 0) {
            ASSERT_TRUE(StartPage());
        }
        const Figure& f = row.figure;
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, kWidth / 2, kHeight / 2), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, row.kind == kFilled ? 2 : 1), 0);
        ASSERT_EQ(KR_SetLineWidth(handle, kStroke), 0);
        if (row.kind == kDashed) {
            ASSERT_EQ(KR_SetLineType(handle, 6, 0, 2, dashes), 0);
        }
        const float cx = f.p * row.s, cy = f.q * row.s, rx = f.a * row.s, ry = f.b * row.s;
        // The watchdog ends a walk that stops advancing; how long a giant
        // figure takes is the curve benchmark's.
        Timed(row.name, [&] {
            row.answer = f.circle ? KR_DrawCircleArc(handle, cx, cy, rx, 0, 360)
                                  : KR_DrawEllipseArc(handle, cx, cy, rx, ry, 0, 360);
        });
        EXPECT_EQ(KR_ShowPage(handle), 0);
        EXPECT_EQ(KR_EndPage(handle, 0), 0);
    }
    EXPECT_EQ(KR_EndJob(handle), 0);
    EXPECT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;
    const std::vector<krnv::Image> pages = Decode();
    ASSERT_EQ(pages.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const Figure& f = row.figure;
        SCOPED_TRACE(row.name);
        const krnv::Image& page = pages[i];
        ASSERT_EQ(page.height, kHeight);
        if (row.answer != 0) {
            EXPECT_EQ(row.answer, -1);
            EXPECT_FALSE(f.axisPoint || row.s < 1e20f) << "answered " << row.answer;
        }
        if (row.answer != 0) {
            EXPECT_EQ(Inked(page), 0);
            continue;
        }
        // The edge's line p b^2 u + q a^2 v = 0 and a pixel centre's
        // distance from it, positive inside.
        const double nu = double(f.p) * f.b * f.b, nv = double(f.q) * f.a * f.a;
        const double norm = std::hypot(nu, nv);
        const double half = kStroke / 2;
        int32_t wrong = 0, band = 0, inked = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 1; x < kWidth; ++x) {
                const double u = x + 0.5 - kWidth / 2, v = y + 0.5 - kHeight / 2;
                const double side = (nu * u + nv * v) / norm;
                const bool ink = page.At(x, y) != 0;
                inked += ink;
                band += std::fabs(side) <= half;
                bool right = true;
                if (row.kind == kFilled) {
                    right = std::fabs(side) <= 1 || ink == (side > 0);
                } else if (std::fabs(side) > half + 1) {
                    right = !ink;
                } else if (row.kind == kStroked && std::fabs(side) < half - 1) {
                    right = ink;
                }
                if (!right && wrong++ < 3) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << (ink ? "inked" : "blank")
                                  << " " << side << " px from the edge";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        if (row.kind == kDashed) {
            EXPECT_GE(inked, band / 4) << band;
        }
    }
}

// A fill whose edges run from the page to points 1e10 to 1e36 away inks the
// page where they bound it: a wedge from the page's centre to two far
// corners (s (3, -4) and s (-5, -12), s a power of two, so the edges run
// exactly along those directions), filled with either rule, inks the pixels
// whose centres lie between the two rays, to within a pixel of either ray.
TEST_F(KrHostile, FillsReachingFarOffThePageInkTheirEdgesOnIt) {
    const double reaches[] = {1e10, 1e22, 1e30, 1e36};
    ASSERT_TRUE(Open());
    for (size_t i = 0; i < std::size(reaches); ++i) {
        if (i > 0) {
            ASSERT_TRUE(StartPage());
        }
        const float s = std::ldexp(1.0f, int(std::lround(std::log2(reaches[i]))));
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, kWidth / 2, kHeight / 2), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        ASSERT_EQ(KR_SetFillMode(handle, 1 + int32_t(i % 2)), 0); // alternate, winding
        const float points[4] = {3 * s, -4 * s, -5 * s, -12 * s};
        EXPECT_EQ(KR_InitPath(handle), 0);
        EXPECT_EQ(KR_MovePoint(handle, 0, 0), 0);
        EXPECT_EQ(KR_AddLinePath(handle, 2, points), 0);
        EXPECT_EQ(KR_ClosePath(handle), 0);
        EXPECT_EQ(KR_DrawPath(handle), 0);
        EXPECT_EQ(KR_ShowPage(handle), 0);
        EXPECT_EQ(KR_EndPage(handle, 0), 0);
    }
    EXPECT_EQ(KR_EndJob(handle), 0);
    EXPECT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;
    const std::vector<krnv::Image> pages = Decode();
    ASSERT_EQ(pages.size(), std::size(reaches));
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "reaching " << reaches[i]);
        ASSERT_EQ(pages[i].height, kHeight);
        int32_t wrong = 0, inked = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 1; x < kWidth; ++x) {
                const double u = x + 0.5 - kWidth / 2, v = y + 0.5 - kHeight / 2;
                // Signed distances from the rays' lines, positive towards
                // the inside: left of (3, -4) and right of (-5, -12).
                const double first = (4 * u + 3 * v) / 5, second = (-12 * u + 5 * v) / 13;
                const bool ink = pages[i].At(x, y) != 0;
                inked += ink;
                const bool inside = first < 0 && second < 0;
                const bool near = std::fabs(first) <= 1 || std::fabs(second) <= 1;
                if (!near && ink != inside && wrong++ < 3) {
                    ADD_FAILURE() << "(" << x << ", " << y << ") " << (ink ? "inked" : "blank");
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(inked, 1000);
    }
}

// A clip that fails part way leaves the clip as it was: with a rectangle
// clip set, each clip call below runs with job memory failing its n-th
// allocation, n in turn until the call goes through; after every failure a
// rectangle over the whole page prints as it does under the rectangle clip
// alone.
TEST_F(KrHostile, FailedClipsLeaveTheClipAsItWas) {
    auto star = [&] {
        std::vector<float> points;
        for (int i = 1; i < 40; ++i) {
            const float r = i % 2 ? 30.0f : 55.0f, a = 6.2832f * float(i) / 40;
            points.push_back(80 + r * std::cos(a));
            points.push_back(60 + r * std::sin(a));
        }
        return KR_InitPath(handle) == 0 && KR_MovePoint(handle, 80 + 55, 60) == 0 &&
               KR_AddLinePath(handle, int32_t(points.size() / 2), points.data()) == 0;
    };
    auto ellipse = [&] {
        return KR_InitPath(handle) == 0 &&
               KR_AddEllipseArcPath(handle, 70, 50, 60, 35, 0, 360) == 0;
    };
    const float region[8] = {5, 5, 60, 40, 90, 50, 50, 60};
    struct Case {
        const char* name;
        std::function<bool()> path; // null: a region
        int32_t mode;
    };
    const Case cases[] = {{"star path, mode 1", star, 1},
                          {"star path, mode 2", star, 2},
                          {"ellipse path, mode 2", ellipse, 2},
                          {"region, mode 2", nullptr, 2}};
    auto base = [&] {
        const int32_t p1[2] = {20, 15}, p2[2] = {130, 100};
        ASSERT_EQ(KR_SetRectangleClip(handle, 2, p1, p2), 0);
    };
    auto cover = [&] {
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        ASSERT_EQ(KR_DrawRectangle(handle, 0, 0, kWidth, kHeight, 1), 0);
    };
    const krnv::Image reference = PageOf([&] { base(), cover(); });
    ASSERT_GT(Inked(reference), 0);
    ASSERT_LT(Inked(reference), (kWidth - 1) * kHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        for (uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 3000u) << "the clip never ran through";
            bool reached = false, failed = false;
            const krnv::Image page = PageOf([&] {
                base();
                if (c.path) {
                    ASSERT_TRUE(c.path());
                }
                SYS_JobMemory* memory = handle->job->context.jobMemory;
                SYS_FailNthJobAllocation(memory, n);
                failed = (c.path ? KR_ClipPath(handle, c.mode)
                                 : KR_SetClipRegion(handle, c.mode, 2, region)) != 0;
                reached = memory->failCountdown == 0;
                SYS_FailNthJobAllocation(memory, 0);
                cover();
            });
            if (!reached) {
                break;
            }
            if (!failed) {
                continue;
            }
            ++failures;
            int32_t differ = 0;
            for (size_t i = 0; i < page.pixels.size() && i < reference.pixels.size(); ++i) {
                differ += page.pixels[i] != reference.pixels[i];
            }
            EXPECT_EQ(differ, 0) << "allocation " << n;
        }
        EXPECT_GT(failures, 0);
    }
}

// A fill of thousands of curves whose edges do not fit in job memory at
// once paints, slice by slice, what the same fill paints where they fit: a
// scribble of 2,000 random curves over the page, filled with 3 MB of
// display-list memory and with the default 24 MB.
TEST_F(KrHostile, CurveFillsBeyondJobMemoryPaintAsTheyFit) {
    std::vector<float> points;
    uint32_t seed = 87;
    auto next = [&](float range) {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) % 10000) * range / 10000.0f;
    };
    for (int i = 0; i < 2000 * 3; ++i) {
        points.push_back(next(kWidth));
        points.push_back(next(kHeight));
    }
    std::vector<krnv::Image> pages;
    for (uint32_t size : {3u << 20, 0u}) {
        blocks->engine.displayListSize = size;
        pages.push_back(PageOf([&] {
            ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
            EXPECT_EQ(KR_DrawBezier(handle, 2000, 10, 10, points.data()), 0);
        }));
        if (handle != nullptr) {
            KR_Finalize(handle);
            handle = nullptr;
        }
    }
    ASSERT_EQ(pages[0].pixels.size(), pages[1].pixels.size());
    EXPECT_GT(Inked(pages[1]), 0);
    int32_t differ = 0;
    for (size_t i = 0; i < pages[0].pixels.size(); ++i) {
        differ += pages[0].pixels[i] != pages[1].pixels[i];
    }
    EXPECT_EQ(differ, 0);
}

// A fill whose rows need more edges than job memory can hold at once is
// refused before any row is painted, not left half done: one figure of a
// triangle over the upper rows and a zigzag of 40,000 points over rows 80
// to 110 (each of those rows crosses every one of its edges) answers -1 on
// a blank page with 3 MB of display-list memory, and with the default 24 MB
// paints both parts.
TEST_F(KrHostile, FillsTooHeavyForJobMemoryAreRefusedBeforeAnyRowIsPainted) {
    std::vector<float> points = {150, 75, 80, 5, 10, 75, 10, 80};
    for (int i = 0; i < 20000; ++i) {
        points.insert(points.end(), {10 + float(i % 140), 80, 11 + float(i % 140), 110});
    }
    const int32_t count = int32_t(points.size() / 2);
    std::vector<krnv::Image> pages;
    std::vector<int32_t> answers;
    for (uint32_t size : {3u << 20, 0u}) {
        blocks->engine.displayListSize = size;
        pages.push_back(PageOf([&] {
            ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
            ASSERT_EQ(KR_SetFillMode(handle, 1), 0);
            ASSERT_EQ(KR_InitPath(handle), 0);
            ASSERT_EQ(KR_MovePoint(handle, points[0], points[1]), 0);
            ASSERT_EQ(KR_AddLinePath(handle, count - 1, points.data() + 2), 0);
            ASSERT_EQ(KR_ClosePath(handle), 0);
            answers.push_back(KR_DrawPath(handle));
        }));
        if (handle != nullptr) {
            KR_Finalize(handle);
            handle = nullptr;
        }
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], -1);
    EXPECT_EQ(Inked(pages[0]), 0);
    EXPECT_EQ(answers[1], 0);
    int32_t upper = 0, lower = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 1; x < kWidth; ++x) {
            (y < 78 ? upper : lower) += pages[1].At(x, y) != 0;
        }
    }
    EXPECT_GT(upper, 1000);
    EXPECT_GT(lower, 1000);
}
