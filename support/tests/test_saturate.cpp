/*
 * Checks float-to-integer conversion around the limits of several integer widths, then byte-order
 * and range helpers on small fixed inputs. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "vast/bytes.h"
#include "vast/saturate.h"

namespace {

using vast::saturate_cast;
using vast::saturate_round;

TEST(Saturate, TruncatesInRangeAndClampsEverythingElse) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row gives one input's result at three widths: 32768.0 fits int32_t but clamps to 32767
    // and 255.
    struct Case {
        double in;
        int32_t i32;
        int16_t i16;
        uint8_t u8;
    } cases[] = {
        {0.0, 0, 0, 0},
        {-0.9, 0, 0, 0},
        {2.9, 2, 2, 2},
        {-2.9, -2, -2, 0},
        {255.99, 255, 255, 255},
        {256.0, 256, 256, 255},
        {32767.5, 32767, 32767, 255},
        {32768.0, 32768, 32767, 255},
        {-32769.0, -32769, -32768, 0},
        {2147483647.0, 2147483647, 32767, 255},
        {2147483648.0, 2147483647, 32767, 255}, // first value past INT32_MAX
        {-2147483648.0, -2147483647 - 1, -32768, 0},
        {-2147483649.0, -2147483647 - 1, -32768, 0},
        {1e300, 2147483647, 32767, 255},
        {inf, 2147483647, 32767, 255},
        {-inf, -2147483647 - 1, -32768, 0},
        {nan, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Names the input in a failure, since the loop carries on after a failed EXPECT.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(saturate_cast<int32_t>(c.in), c.i32);
        EXPECT_EQ(saturate_cast<int16_t>(c.in), c.i16);
        EXPECT_EQ(saturate_cast<uint8_t>(c.in), c.u8);
    }
    // Single precision cannot hold INT32_MAX: its nearest value is 2^31,
    // which must clamp rather than wrap.
    EXPECT_EQ(saturate_cast<int32_t>(static_cast<float>(INT32_MAX)), INT32_MAX);
    // 2^63 is about 9.22e18, so this input lies just past the top.
    EXPECT_EQ(saturate_cast<int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(saturate_cast<uint32_t>(-1.0f), 0u);
}

TEST(Saturate, RoundsHalfAwayFromZero) {
    EXPECT_EQ(saturate_round<int>(2.5), 3);
    EXPECT_EQ(saturate_round<int>(-2.5), -3);
    EXPECT_EQ(saturate_round<int>(2.49999), 2);
    // The half is added first; 40000.5 then clamps in saturate_cast.
    EXPECT_EQ(saturate_round<int16_t>(40000.0f), 32767);
}

TEST(Bytes, BoundsAndByteOrder) {
    uint8_t b[4];
    // Memory now holds 44 33 22 11, which a big-endian load reads in that order.
    vast::store_le32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(vast::load_be32(b), 0x44332211u);
    vast::store_be16(b, 0xABCD);
    EXPECT_EQ(vast::load_le16(b), 0xCDABu);
    // An empty range may start exactly at the end, but not beyond it (11 below).
    EXPECT_TRUE(vast::in_bounds(10, 10, 0));
    EXPECT_TRUE(vast::in_bounds(10, 4, 6));
    EXPECT_FALSE(vast::in_bounds(10, 4, 7));
    EXPECT_FALSE(vast::in_bounds(10, 11, 0));
    // 4 + SIZE_MAX wraps to 3, which a plain sum compared with 10 would accept.
    EXPECT_FALSE(vast::in_bounds(10, 4, SIZE_MAX)); // no wrap-around
}

} // namespace
