// Images on a black-and-white job's page, with the blocks the graphics
// library sends for one (driver_blocks.h), read back by the job-stream
// reader: a grey ramp prints each of its shades, darker for a darker
// source, black fullest and white not at all, whether the image comes as
// grey (ink) values or as colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KrPageTest.h"

namespace {

constexpr int32_t kWidth = 120, kHeight = 40;
constexpr int32_t kBar = 20; // each source pixel a bar of 20 x 20 pixels
constexpr uint8_t kRamp[5] = {0, 64, 128, 192, 255};

class KrMonoImages : public engine_test::KrPageTest {};

// The mean ink of the bar of source pixel i (rows 10..29, columns of the bar
// inside its edges).
double Ink(const krnv::Image& page, int i) {
    double sum = 0;
    int n = 0;
    for (int32_t y = 12; y < 28; ++y) {
        for (int32_t x = 10 + kBar * i + 2; x < 10 + kBar * (i + 1) - 2; ++x) {
            sum += page.At(x, y) & 0xFF;
            ++n;
        }
    }
    return sum / n;
}

TEST_F(KrMonoImages, GreyRampsPrintEveryShade) {
    // The graphics library sends a colour image as it stands and a grey one
    // as one byte of ink a pixel (its luminance inverted).
    std::vector<uint8_t> rgb, grey;
    for (uint8_t v : kRamp) {
        rgb.insert(rgb.end(), {v, v, v});
        grey.push_back(uint8_t(255 - v));
    }
    struct Form {
        const char* name;
        int32_t colorSpace; // 3 grey, 4 colour
        const std::vector<uint8_t> data;
    } forms[] = {{"grey", 3, grey}, {"colour", 4, rgb}};
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const krnv::Image page = PageOf(kWidth, kHeight, [&] {
            // The matrix counts source pixels per device pixel.
            const float m = 1.0f / kBar;
            EXPECT_EQ(KR_DrawImage(handle, 10, 10, m, 0, 0, m, 0, 0, 5, 1, 0, 0, 0, 1, f.colorSpace,
                                   8, 0, 0, nullptr, 1, 8, 1, uint32_t(f.data.size()), nullptr,
                                   f.data.data(), nullptr),
                      0);
        });
        ASSERT_EQ(page.width, kWidth);
        double inks[5];
        for (int i = 0; i < 5; ++i) {
            inks[i] = Ink(page, i);
        }
        EXPECT_GT(inks[0], 200) << "black prints full";
        for (int i = 1; i < 5; ++i) {
            EXPECT_LT(inks[i], inks[i - 1]) << "shade " << int(kRamp[i]);
        }
        EXPECT_GT(inks[3], 0) << "light grey prints";
        EXPECT_EQ(inks[4], 0) << "white prints nothing";
    }
}

} // namespace
