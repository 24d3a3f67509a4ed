// Output tone curves: the generators, loading from the resource library and
// shaping by level parameters and density, as set-up runs them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "CM_ColorMatching.h"
#include "CM_ToneCurve.h"
#include "SIF_Resource.h"

namespace {

// A resource library double: loaded curves that are not the identity (so the
// forced ends show), gray curve g adds g, and every request is recorded.
std::vector<std::pair<int32_t, int32_t>> gRequests;
bool gNoTables = false;
std::array<uint8_t, 1024> gCmyk;
std::array<std::array<uint8_t, 256>, 8> gGray;

void* Buffer(int32_t category, int32_t index) {
    gRequests.emplace_back(category, index);
    if (gNoTables || category != RES_CATEGORY_TONE_CURVE) {
        return nullptr;
    }
    if (index == 4000) {
        return gCmyk.data();
    }
    return index >= 4500 && index < 4508 ? gGray[index - 4500].data() : nullptr;
}

int32_t Number(int32_t, int32_t) {
    return 0;
}

class ToneCurveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gRequests.clear();
        gNoTables = false;
        for (int c = 0; c < 4; ++c) {
            for (int v = 0; v < 256; ++v) {
                // K: 5 + 0.9 v, Y: v, M: 255 - v / 2, C: v / 2
                const int values[4] = {5 + v * 9 / 10, v, 255 - v / 2, v / 2};
                gCmyk[256 * c + v] = uint8_t(values[c]);
            }
        }
        for (int g = 0; g < 8; ++g) {
            for (int v = 0; v < 256; ++v) {
                gGray[g][v] = uint8_t(std::min(255, v + g));
            }
        }
        host_.getBuffer = Buffer;
        host_.getNumber = Number;
        object_ = std::make_unique<CM_ColorParameter>();
        SIF_SetDefaultColorSetting(reinterpret_cast<uint8_t*>(&object_->block));
        object_->engineContext = &host_;
    }
    const uint8_t* Curve(int n, int k) const { return object_->block.toneCurves[n].curve[k]; }

    SIF_ResourceHost host_{};
    std::unique_ptr<CM_ColorParameter> object_;
};

TEST_F(ToneCurveTest, LevelsZeroDensityZeroGiveTheLoadedCurvesWithFixedEnds) {
    object_->block.tableSelectors[2] = 0x0302; // class 2: gray curve 3
    ASSERT_EQ(CM_SetupColorMatching(object_.get()), 0);
    for (int n = 0; n < 3; ++n) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(Curve(n, k)[0], 0);
            EXPECT_EQ(Curve(n, k)[255], 255);
            for (int v = 1; v < 255; ++v) {
                ASSERT_EQ(Curve(n, k)[v], gCmyk[256 * k + v]) << n << " " << k << " " << v;
            }
        }
        const int g = n == 2 ? 3 : 1;
        for (int v = 1; v < 255; ++v) {
            ASSERT_EQ(Curve(n, CM_CURVE_GRAY)[v], std::min(255, v + g));
        }
    }
    // Tone curves 4000 and 4500 + g for each class, then colour tables 1, 1, 2.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {103, 4000}, {103, 4501}, {103, 4000}, {103, 4501}, {103, 4000},
        {103, 4503}, {101, 1},    {101, 1},    {101, 2}};
    EXPECT_EQ(gRequests, expected);
}

TEST_F(ToneCurveTest, DensityScalesAndKeepCurvesKeeps) {
    object_->block.density[0][0] = 128;
    object_->block.density[1][0] = 128;
    object_->block.classWords[1] = CM_CLASS_KEEP_CURVES; // keeps its loaded curves
    ASSERT_EQ(CM_SetupColorMatching(object_.get()), 0);
    const float factor = float(127.0 / 255.0);
    for (int v = 1; v < 255; ++v) {
        ASSERT_EQ(Curve(0, CM_CURVE_Y)[v], int(factor * float(v)));
        ASSERT_EQ(Curve(0, CM_CURVE_K)[v], int(factor * float(gCmyk[v])));
        ASSERT_EQ(Curve(1, CM_CURVE_K)[v], gCmyk[v]); // loaded, not composed, not scaled
    }
    EXPECT_EQ(Curve(0, CM_CURVE_Y)[0], 0);
    EXPECT_EQ(Curve(0, CM_CURVE_Y)[255], 127);
    EXPECT_EQ(Curve(1, CM_CURVE_K)[0], 5);
}

TEST_F(ToneCurveTest, LevelCurves) {
    uint8_t curve[256];
    // (0, 10, 0): steeply to 125 at 85, to 170 at 170, identity above.
    ASSERT_EQ(CM_LevelCurve(0, 10, 0, curve), 0);
    EXPECT_EQ(curve[0], 0);
    EXPECT_EQ(curve[80], 117);
    EXPECT_EQ(curve[85], 125);
    EXPECT_EQ(curve[170], 170);
    for (int x = 171; x < 256; ++x) {
        ASSERT_EQ(curve[x], x);
    }
    // (0, 0, 10): 170 moves to 210, slope 65 / 85 after it, 255 from 229 on.
    CM_LevelCurve(0, 0, 10, curve);
    EXPECT_EQ(curve[170], 210);
    EXPECT_LT(curve[228], 255);
    for (int x = 229; x < 256; ++x) {
        ASSERT_EQ(curve[x], 255) << x;
    }
    // Values past 0..255 are clamped, never wrapped: a raised shadow (4c =
    // 400) falls from 255, a lowered point 170 (4b + 170 = -70) stays at 0.
    CM_LevelCurve(100, -20, -60, curve);
    EXPECT_EQ(curve[1], 255);
    for (int x = 2; x < 256; ++x) {
        if (x <= 170) {
            ASSERT_LE(curve[x], curve[x - 1]) << x;
        }
    }
    EXPECT_EQ(curve[120], 0);
    EXPECT_EQ(curve[170], 0);
    EXPECT_EQ(curve[255], 255);
    // The level curves of a class apply after the loaded curves: K and gray
    // from the K group.
    object_->block.levels[0][0] = {0, 10, 0, 0};
    object_->block.levels[0][2] = {0, 0, 10, 0};
    ASSERT_EQ(CM_SetupColorMatching(object_.get()), 0);
    uint8_t k[256], m[256];
    CM_LevelCurve(0, 10, 0, k);
    CM_LevelCurve(0, 0, 10, m);
    for (int v = 1; v < 255; ++v) {
        ASSERT_EQ(Curve(0, CM_CURVE_K)[v], k[gCmyk[v]]);
        ASSERT_EQ(Curve(0, CM_CURVE_GRAY)[v], k[std::min(255, v + 1)]);
        ASSERT_EQ(Curve(0, CM_CURVE_M)[v], m[gCmyk[512 + v]]);
        ASSERT_EQ(Curve(0, CM_CURVE_Y)[v], v);
    }
}

TEST_F(ToneCurveTest, GeneratorsWithDefaultParametersAreIdentities) {
    uint8_t ramps[8 * 33], levels[24];
    SIF_SetDefaultToneCurves(ramps, levels);
    uint8_t curve[256];
    ASSERT_EQ(CM_RampCurve(ramps, curve), 0);
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(curve[x], x);
    }
    ASSERT_EQ(CM_KnotCurve(levels, curve), 0);
    for (int x = 0; x < 256; ++x) {
        ASSERT_EQ(curve[x], x);
    }
    // A ramp list point moves its knot; the neighbours interpolate, half up.
    ramps[4] = 40; // point at x = 32
    CM_RampCurve(ramps, curve);
    EXPECT_EQ(curve[32], 40);
    EXPECT_EQ(curve[28], 32); // 24 + 16 x 4 / 8 + 0.5, truncated
    EXPECT_EQ(curve[29], 34); // 24 + 16 x 5 / 8 + 0.5
    EXPECT_EQ(curve[37], 40); // the next point, at 40, is 40
    // A level byte of 8 raises the shadow knots: (0, 4), (31, 35).
    const uint8_t raised[3] = {8, 6, 6};
    CM_KnotCurve(raised, curve);
    EXPECT_EQ(curve[0], 0); // the ends are fixed
    EXPECT_EQ(curve[31], 35);
    EXPECT_EQ(curve[102], 102);
    // Failures leave the output alone.
    EXPECT_EQ(CM_ComposeCurves(nullptr, curve, curve, 1), 255);
    EXPECT_EQ(CM_ComposeCurves(curve, curve, curve, 0), 255);
    EXPECT_EQ(CM_ScaleCurves(curve, curve, 1.5f, 1), 255);
    EXPECT_EQ(CM_ScaleCurves(curve, curve, -0.1f, 1), 255);
}

TEST_F(ToneCurveTest, NoCurvesWordsRequestNothingAndMissingTablesKeepCurves) {
    for (uint32_t& w : object_->block.classWords) {
        w = CM_CLASS_NO_CURVES | CM_CLASS_SIMPLE_BLACK;
    }
    object_->block.toneCurves[1].curve[CM_CURVE_C][9] = 99;
    ASSERT_EQ(CM_SetupColorMatching(object_.get()), 0);
    EXPECT_TRUE(gRequests.empty());
    EXPECT_EQ(Curve(1, CM_CURVE_C)[9], 99);

    // Without tables from the library the curves stay as they were (and are
    // then shaped as usual: here the identity levels keep them).
    for (uint32_t& w : object_->block.classWords) {
        w = 0;
    }
    gNoTables = true;
    ASSERT_EQ(CM_SetupColorMatching(object_.get()), 0);
    EXPECT_EQ(Curve(1, CM_CURVE_C)[9], 99);
    EXPECT_EQ(Curve(1, CM_CURVE_C)[255], 255);
}

TEST_F(ToneCurveTest, BuildingKeepsTheEngineWords) {
    object_->block.engine.self = 0x12345678;
    object_->block.engine.colourTables[1] = 77;
    ASSERT_EQ(CM_SetupColorMatching(object_.get()), 0);
    EXPECT_EQ(object_->block.engine.self, 0x12345678u);
    EXPECT_EQ(object_->block.engine.colourTables[1], 77u);
}

} // namespace
