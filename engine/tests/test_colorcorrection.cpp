// Colour corrections: the sRGB encoding table against IEC 61966-2-1, the
// input correction by colour temperature and gamma (with the highlight cube
// of 5000 K and 9300 K), the brightness / contrast / saturation matrix and
// the gray gain and offset.
#include <gtest/gtest.h>

#include <cmath>

#include "CM_Correction.h"

namespace {

TEST(SRGBEncoding, EveryEntryFollowsTheStandard) {
    const uint8_t* table = CM_SRGBEncodingTable();
    for (int i = 0; i < 4096; ++i) {
        // IEC 61966-2-1: V = 12.92 L up to 0.0031308, else 1.055 L^(1/2.4) - 0.055.
        const long double l = i / 4095.0L;
        const long double v =
            l <= 0.0031308L ? 12.92L * l : 1.055L * std::pow(l, 1.0L / 2.4L) - 0.055L;
        ASSERT_EQ(table[i], int(std::floor(255.0L * v + 0.5L))) << "entry " << i;
    }
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[4095], 255);
}

TEST(InputCorrection, GammaCurvesAndStoredBackCodes) {
    for (uint32_t code : {14u, 18u, 22u, 26u}) {
        const uint16_t* curve = CM_GammaCurve(code);
        ASSERT_NE(curve, nullptr);
        const double g = code / 10.0;
        for (int i : {0, 1, 64, 128, 254, 255}) {
            EXPECT_EQ(curve[i], int(std::floor(65535.0 * std::pow(i / 255.0, g) + 0.5)));
        }
    }
    EXPECT_EQ(CM_GammaCurve(0)[255], 65535);
    EXPECT_EQ(CM_GammaCurve(10)[1], 257);
    EXPECT_EQ(CM_GammaCurve(12), nullptr);

    CM_InputCorrection record{};
    CM_Temperature pair{1234, 12};
    ASSERT_EQ(CM_BuildInputCorrection(&record, &pair), 0);
    EXPECT_EQ(pair.temperature, 6500u);
    EXPECT_EQ(pair.gammaCode, 10u);
    EXPECT_EQ(record.highlightFlag, 0);
    EXPECT_EQ(record.curves[1][2], 514);
    EXPECT_EQ(record.matrix[3], 0);
    EXPECT_EQ(CM_BuildInputCorrection(nullptr, &pair), -1);
    EXPECT_EQ(CM_BuildInputCorrection(&record, nullptr), -1);
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// A colour through a record's step, in place on bytes blue, green, red.
template <typename Record> Rgb Through(void (*step)(const Record*, uint8_t*), const Record& record,
                                       Rgb in) {
    uint8_t c[4] = {in.b, in.g, in.r, 0};
    step(&record, c);
    return {c[2], c[1], c[0]};
}

Rgb Correct(const CM_InputCorrection& record, Rgb in) {
    return Through(CM_ApplyInputCorrection, record, in);
}

Rgb Adjust(const CM_Adjustment& record, Rgb in) {
    return Through(CM_ApplyAdjustMatrix, record, in);
}

TEST(InputCorrection, Neutral6500Gamma22) {
    CM_InputCorrection record{};
    CM_Temperature pair{6500, 22};
    ASSERT_EQ(CM_BuildInputCorrection(&record, &pair), 0);
    struct Case {
        Rgb in, out;
    };
    const Case cases[] = {
        {{255, 255, 255}, {255, 255, 255}}, {{0, 0, 0}, {0, 0, 0}},
        {{128, 128, 128}, {129, 129, 129}}, {{64, 64, 64}, {62, 62, 62}},
        {{10, 10, 10}, {2, 2, 2}},          {{200, 100, 50}, {201, 100, 46}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Correct(record, c.in), c.out) << int(c.in.r) << "," << int(c.in.g);
    }
}

TEST(InputCorrection, HighlightCubeKeepsWhite) {
    for (uint32_t temperature : {5000u, 9300u}) {
        CM_InputCorrection record{};
        CM_Temperature pair{temperature, 10};
        ASSERT_EQ(CM_BuildInputCorrection(&record, &pair), 0);
        EXPECT_EQ(record.highlightFlag, 1);
        EXPECT_EQ(Correct(record, {255, 255, 255}), (Rgb{255, 255, 255})) << temperature;
        // At 0xF000 on all three the cube gives its low corner / 16, which is
        // the matrix at 0xEFFF.
        for (auto& curve : record.curves) {
            curve[200] = 0xF000;
        }
        const uint8_t* srgb = CM_SRGBEncodingTable();
        Rgb expected{};
        uint8_t* out[3] = {&expected.r, &expected.g, &expected.b};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(record.highlight[row] >> 4,
                      CM_FixedRow(&record.matrix[4 * row], 0xEFFF, 0xEFFF, 0xEFFF) >> 18);
            *out[row] = srgb[CM_Clamp(record.highlight[row] >> 4, 4095)];
        }
        EXPECT_EQ(Correct(record, {200, 200, 200}), expected) << temperature;
    }
    // 5000 K warms a light gray below the cube: red up, blue down.
    CM_InputCorrection warm{};
    CM_Temperature pair{5000, 10};
    CM_BuildInputCorrection(&warm, &pair);
    const Rgb gray = Correct(warm, {180, 180, 180});
    EXPECT_GT(gray.r, gray.b);
}

TEST(Adjustment, BrightnessContrastSaturation) {
    CM_Adjustment record{};
    CM_AdjustmentBytes bytes{100, 0, 0, 0};
    ASSERT_EQ(CM_BuildAdjustMatrix(&record, &bytes), 0);
    EXPECT_EQ(record.matrix[5], 64946); // the green diagonal 0.59 + 0.401
    EXPECT_EQ(record.matrix[0], 65536);
    EXPECT_EQ(Adjust(record, {100, 100, 100}), (Rgb{150, 149, 150}));
    EXPECT_EQ(Adjust(record, {210, 200, 250}), (Rgb{255, 248, 255}));
    bytes = {-100, 0, 0, 0};
    CM_BuildAdjustMatrix(&record, &bytes);
    EXPECT_EQ(Adjust(record, {100, 100, 30}), (Rgb{50, 49, 0}));

    // Contrast 100: G = 1.3; saturation -100 and 100: T = 0.5 and 2.
    bytes = {0, 100, -100, 0};
    CM_BuildAdjustMatrix(&record, &bytes);
    EXPECT_NEAR(record.matrix[0], (0.3 * 1.3 + 0.7 * 0.5) * 65536, 1);
    bytes = {0, 0, 100, 0};
    CM_BuildAdjustMatrix(&record, &bytes);
    EXPECT_NEAR(record.matrix[0], (0.3 + 0.7 * 2.0) * 65536, 1);
    // Saturation keeps red and blue of a gray; green's row sums to
    // G - 0.009 T (the diagonal's 0.401), so a gray loses a little green.
    EXPECT_EQ(Adjust(record, {90, 90, 90}), (Rgb{90, 88, 90}));

    // Out-of-range bytes are clamped and written back.
    bytes = {-128, 127, -101, 55};
    CM_BuildAdjustMatrix(&record, &bytes);
    EXPECT_EQ(bytes.brightness, -100);
    EXPECT_EQ(bytes.contrast, 100);
    EXPECT_EQ(bytes.saturation, -100);
    EXPECT_EQ(bytes.unused, 55);
    EXPECT_EQ(CM_BuildAdjustMatrix(nullptr, &bytes), -1);
    EXPECT_EQ(CM_BuildAdjustMatrix(&record, nullptr), -1);
}

TEST(Adjustment, GrayGainAndOffset) {
    CM_Adjustment record{};
    CM_AdjustmentBytes bytes{0, 0, 77, 0};
    ASSERT_EQ(CM_BuildGrayAdjust(&record, &bytes), 0);
    EXPECT_EQ(record.grayGain, 65536);
    EXPECT_EQ(record.grayOffset, 0);
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(CM_ApplyGrayAdjust(&record, uint8_t(v)), v);
    }
    bytes = {40, 100, -120, 0};
    CM_BuildGrayAdjust(&record, &bytes);
    EXPECT_EQ(bytes.saturation, -120); // saturation is not touched
    EXPECT_NEAR(record.grayGain, 1.3 * 65536, 1);
    // The contrast pivots on white: only brightness / 2 remains at 255.
    EXPECT_EQ(CM_ApplyGrayAdjust(&record, 255), 255);
    EXPECT_EQ(CM_ApplyGrayAdjust(&record, 0), 0);
    EXPECT_EQ(CM_BuildGrayAdjust(&record, nullptr), -1);
}

} // namespace
