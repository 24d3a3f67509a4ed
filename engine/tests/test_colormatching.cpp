// Colour matching in the form that serves objects needing no conversion, and
// the colour-parameter block's layout as bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CM_ColorMatching.h"
#include "vast/bytes.h"

namespace {

CM_ColorParameter MakeObject(uint16_t mode, uint32_t w0, uint32_t w1, uint32_t w2) {
    CM_ColorParameter object{};
    object.block.outputMode = mode;
    object.block.classWords[0] = w0;
    object.block.classWords[1] = w1;
    object.block.classWords[2] = w2;
    return object;
}

TEST(ColorMatching, SetupAcceptsOnlyObjectsThatConvertNothing) {
    struct Case {
        uint16_t mode;
        uint32_t words[3];
        int32_t result;
    };
    const Case cases[] = {
        {0, {0, 0, 0}, 0},
        {1, {0xC00, 0x1800, 0x2 | 0x4 | 0x800}, 0}, // no word enables a step
        {0, {0x1, 0, 0}, -1},
        {1, {0, 0, 0x1 | 0x8}, -1},
        {3, {0, 0, 0}, -1},             // CMYK
        {4, {0, 0, 0}, -1},             // black
        {5, {0xC00, 0xC00, 0xC00}, -1}, // gray
        {2, {0, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        CM_ColorParameter object = MakeObject(c.mode, c.words[0], c.words[1], c.words[2]);
        EXPECT_EQ(CM_SetupColorMatching(&object), c.result) << c.mode << " " << c.words[0];
        EXPECT_EQ(CM_FinishPage(&object), 0);
        EXPECT_EQ(CM_ReleaseProfiles(&object), 0);
    }
    EXPECT_EQ(CM_SetupColorMatching(nullptr), -1);
}

TEST(ColorMatching, ColoursStayAndRunsCopyTheirChannels) {
    CM_ColorParameter object = MakeObject(0, 0, 0, 0);
    ASSERT_EQ(CM_SetupColorMatching(&object), 0);
    uint8_t colour[4] = {1, 2, 3, 12};
    for (int32_t cls : {0, 1, 2, 3}) {
        EXPECT_EQ(CM_MatchColor(&object, colour, cls), 0);
        EXPECT_EQ(colour[0], 1);
        EXPECT_EQ(colour[3], 12);
    }
    // Three interleaved channels into four-byte pixels, reordered (R, G, B, spare).
    const std::vector<uint8_t> source = {10, 11, 12, 20, 21, 22, 30, 31, 32};
    std::vector<uint8_t> out(12, 0xEE);
    uint8_t* in[3] = {const_cast<uint8_t*>(&source[0]), const_cast<uint8_t*>(&source[1]),
                      const_cast<uint8_t*>(&source[2])};
    uint8_t* to[3] = {&out[2], &out[1], &out[0]};
    const CM_Run from{3, 3, 3, in};
    const CM_Run into{4, 4, 3, to};
    EXPECT_EQ(CM_MatchRun(&object, &from, &into, 2), 0);
    EXPECT_EQ(out, (std::vector<uint8_t>{12, 11, 10, 0xEE, 22, 21, 20, 0xEE, 32, 31, 30, 0xEE}));
    // In place, reversing the channels of four-byte pixels.
    std::vector<uint8_t> px = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t* bgr[3] = {&px[0], &px[1], &px[2]};
    uint8_t* rgb[3] = {&px[2], &px[1], &px[0]};
    const CM_Run a{4, 4, 2, bgr};
    const CM_Run b{4, 4, 2, rgb};
    EXPECT_EQ(CM_MatchRun(&object, &a, &b, 0), 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    // The same run as source and destination changes nothing.
    EXPECT_EQ(CM_MatchRun(&object, &a, &a, 0), 0);
    EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
}

TEST(ColorParameterBlock, FieldsLieAtTheirByteOffsets) {
    // Written through the record, read back as little-endian bytes.
    KR_ColorParameter block{};
    block.globalFlags = 0x01020304;
    block.classWords[2] = 0x1800;
    block.temperature[1].gammaCode = 22;
    block.adjustment[2].saturation = -100;
    block.outputMode = 3;
    block.tableSelectors[2] = 0x102;
    block.density[1][0] = 128;
    block.levels[2][3].point170 = 5;
    block.correction[1].highlightFlag = 1;
    block.adjustmentRecord[2].grayOffset = -65536;
    std::strcpy(block.profilePath2, "C:\\p.icc");
    block.toneCurves[1].curve[CM_CURVE_GRAY][255] = 7;
    block.curveWork[0][20] = 9; // the engine's self word
    block.lastTable[255] = 1;
    const auto* b = reinterpret_cast<const uint8_t*>(&block);
    EXPECT_EQ(vast::load_le32(b + 0), 0x01020304u);
    EXPECT_EQ(vast::load_le32(b + 12), 0x1800u);
    EXPECT_EQ(vast::load_le32(b + 28), 22u);
    EXPECT_EQ(int8_t(b[50]), -100);
    EXPECT_EQ(vast::load_le16(b + 54), 3);
    EXPECT_EQ(vast::load_le32(b + 64), 0x102u);
    EXPECT_EQ(b[72], 128);
    EXPECT_EQ(b[80 + 32 + 12 + 2], 5);
    EXPECT_EQ(vast::load_le32(b + 128 + 1688 + 1684), 1u);
    EXPECT_EQ(int32_t(vast::load_le32(b + 5192 + 112 + 52)), -65536);
    EXPECT_EQ(std::memcmp(b + 5924, "C:\\p.icc", 9), 0);
    EXPECT_EQ(b[6444 + 1280 + 1024 + 255], 7);
    EXPECT_EQ(block.engine.self, 9u);
    EXPECT_EQ(b[10304], 9);
    EXPECT_EQ(b[14379], 1);
}

} // namespace
