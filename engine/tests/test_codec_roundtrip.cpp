// Round trips through the OVRA2 line coder.
#include <random>

#include "codec_test_support.h"

using namespace codec_test;

TEST(CodecRoundTrip, Smoke) {
    ovra::Info info;
    info.set_image(40, 6, 8);
    info.set_tables(1, 1, 5);
    std::mt19937 rng(1);
    Bytes image(40 * 6);
    for (auto& b : image) b = uint8_t(rng() % 4);
    EncodeResult e = Encode(info, image, 6);
    ASSERT_EQ(e.error, -1);
    DecodeResult d = DecodeStreams(info, e.streams, 6);
    ASSERT_EQ(d.error, -1) << d.failed_line;
    EXPECT_EQ(d.pixels, image);
}
