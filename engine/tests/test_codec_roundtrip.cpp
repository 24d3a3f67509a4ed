// Round trips through the OVRA2 line coder: lossless parameter sets must give
// back every byte; the sampled and YCbCr sets must give back what the packing
// and colour rules, written out here, make of the image.
#include <random>

#include "codec_test_support.h"

using namespace codec_test;

namespace {

enum class Kind { Flat, Gradient, Noise, Palette, Stripes, Repeats };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::Flat:
        return "flat";
    case Kind::Gradient:
        return "gradient";
    case Kind::Noise:
        return "noise";
    case Kind::Palette:
        return "palette";
    case Kind::Repeats:
        return "repeats";
    default:
        return "stripes";
    }
}

// Raw image lines for `info` (width, height, image_bit, tags). Pixels of 8
// bits and more get colour bytes by `kind` and random tags within tag_bit;
// smaller pixels get bytes by `kind`.
Bytes MakeImage(const ovra::Info& info, Kind kind, uint32_t seed) {
    std::mt19937 rng(seed);
    const int32_t width = info.width;
    const int32_t height = info.height;
    const bool whole = info.image_bit >= 8;
    const int32_t colours = whole ? info.image_bit / 8 : 1;
    const int32_t step = whole ? colours + (info.tag_bit != 0 ? 1 : 0) : 1;
    const int32_t units = whole ? width : (width * info.image_bit + 7) / 8;
    const int32_t line = units * step;
    const int32_t colour_at = info.tag_bit != 0 && info.tag_first != 0 ? 1 : 0;
    const int32_t tag_at = info.tag_first != 0 ? 0 : step - 1;
    Bytes image(size_t(line) * size_t(height));
    std::vector<uint32_t> palette = {0x00000000u, 0xFFFFFFFFu, 0x80402010u, 0x12345678u};
    uint32_t colour = palette[0];
    int32_t left = 0;
    for (int32_t y = 0; y < height; ++y) {
        const bool copy_above = kind == Kind::Stripes && y > 0 && rng() % 3 != 0;
        int32_t repeat = 0; // units left of a short repeat
        int32_t period = 2;
        for (int32_t u = 0; u < units; ++u) {
            uint8_t* p = image.data() + size_t(y) * size_t(line) + size_t(u) * size_t(step);
            if (kind == Kind::Repeats) {
                // Noise with short stretches (1 to 5 units) that repeat the
                // 2 or 3 units before them.
                if (repeat == 0 && u >= 3 && rng() % 3 == 0) {
                    repeat = 1 + int32_t(rng() % 5);
                    period = 2 + int32_t(rng() % 2);
                }
                if (repeat > 0) {
                    --repeat;
                    std::memcpy(p, p - period * step, size_t(step));
                } else {
                    for (int32_t k = 0; k < step; ++k) {
                        p[k] = uint8_t(rng());
                    }
                }
                if (info.tag_bit != 0 && whole) {
                    p[tag_at] = uint8_t(p[tag_at] % (1u << info.tag_bit));
                }
                continue;
            }
            if (copy_above) {
                std::memcpy(p, p - line, size_t(step));
                if (rng() % 50 == 0) {
                    p[colour_at] ^= 0x21;
                }
                continue;
            }
            if (left-- <= 0) {
                colour = palette[rng() % palette.size()];
                left = int32_t(rng() % 24);
            }
            for (int32_t k = 0; k < colours; ++k) {
                uint8_t b = 0;
                switch (kind) {
                case Kind::Flat:
                    b = uint8_t(0x5A + k);
                    break;
                case Kind::Gradient:
                    b = uint8_t(u + 3 * y + 40 * k);
                    break;
                case Kind::Noise:
                    b = uint8_t(rng());
                    break;
                case Kind::Palette:
                    b = uint8_t(colour >> (8 * k));
                    break;
                case Kind::Stripes:
                    b = uint8_t((u / 3) % 2 != 0 ? colour >> (8 * k) : 0x33 * (k + 1));
                    break;
                case Kind::Repeats: // made above
                    break;
                }
                p[colour_at + k] = b;
            }
            if (info.tag_bit != 0 && whole) {
                p[tag_at] = kind == Kind::Flat ? 1 : uint8_t(rng() % (1u << info.tag_bit));
            }
        }
    }
    return image;
}

struct Case {
    int32_t width = 37;
    int32_t height = 9;
    int32_t bits = 8;
    int32_t tag_bit = 0;
    int32_t tag_first = 0;
    bool five = false;
    int32_t run_table = 1;
    int32_t error_table = 1;
    int32_t error_kind = 1;
    int32_t tag_error_kind = 2;
    int32_t line_limit = 0;
    std::vector<int32_t> referers = {1, 129, 128, 130, 131};
    int32_t differ = 0;
    uint8_t initial = 0;
    uint8_t initial_tag = 0;
    Kind kind = Kind::Palette;
    uint32_t seed = 1;
};

std::string Describe(const Case& c) {
    std::string s = std::string(KindName(c.kind)) + " " + std::to_string(c.width) + "x" +
                    std::to_string(c.height) + " bits " + std::to_string(c.bits) + " tag " +
                    std::to_string(c.tag_bit) + "/" + std::to_string(c.tag_first) +
                    (c.five ? " five" : " one") + " run " + std::to_string(c.run_table) + " err " +
                    std::to_string(c.error_kind) + "/" + std::to_string(c.error_table) + " limit " +
                    std::to_string(c.line_limit) + " differ " + std::to_string(c.differ) +
                    " initial " + std::to_string(c.initial) + " referers";
    for (int32_t r : c.referers) {
        s += " " + std::to_string(r);
    }
    return s + " seed " + std::to_string(c.seed);
}

ovra::Info MakeInfo(const Case& c) {
    ovra::Info info;
    info.set_image(c.width, c.height, c.bits);
    info.set_tag_layout(c.tag_bit, c.tag_first);
    info.set_tables(c.run_table, c.error_table, 5);
    if (c.line_limit != 0) {
        info.set_line_limit(c.line_limit);
    }
    info.set_error_kinds(c.error_kind, c.tag_error_kind);
    info.set_referers(c.referers.data(), int32_t(c.referers.size()));
    info.differ = c.differ;
    info.set_initial_pair(c.initial, c.initial_tag);
    if (c.five) {
        info.set_multi_stream();
    }
    return info;
}

// Encodes and decodes the case's image; every byte must come back.
void ExpectLossless(const Case& c, int32_t chunk = 0) {
    SCOPED_TRACE(Describe(c));
    const ovra::Info info = MakeInfo(c);
    const Bytes image = MakeImage(info, c.kind, c.seed);
    const EncodeResult e = Encode(info, image, c.height);
    ASSERT_EQ(e.error, -1);
    ASSERT_GT(e.terminated, 0);
    int32_t total = 0;
    for (int k = 0; k < ovra::kStreams; ++k) {
        total += int32_t(e.streams[size_t(k)].size());
        if (!c.five && k > 0) {
            EXPECT_TRUE(e.streams[size_t(k)].empty());
        }
    }
    EXPECT_EQ(e.terminated, total);
    const DecodeResult d = DecodeStreams(info, e.streams, c.height, chunk);
    ASSERT_EQ(d.error, -1) << "line " << d.failed_line;
    EXPECT_EQ(d.terminated, 0); // nothing beyond the code
    ASSERT_EQ(d.pixels.size(), image.size());
    for (size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(d.pixels[i], image[i]) << "byte " << i;
    }
}

} // namespace

TEST(CodecRoundTrip, EveryPixelSizeAndImageKindInOneAndFiveStreams) {
    for (int32_t bits : {1, 2, 4, 8, 16, 24, 32}) {
        for (Kind kind : {Kind::Flat, Kind::Gradient, Kind::Noise, Kind::Palette, Kind::Stripes}) {
            for (bool five : {false, true}) {
                Case c;
                c.bits = bits;
                c.kind = kind;
                c.five = five;
                c.seed = uint32_t(bits * 10 + int(kind));
                ExpectLossless(c);
            }
        }
    }
}

TEST(CodecRoundTrip, TagsFirstAndLast) {
    for (int32_t bits : {8, 16, 24, 32}) {
        for (int32_t tag_bit : {1, 2, 3}) {
            for (int32_t first : {0, 1}) {
                for (int32_t tag_kind : {1, 2, 3}) {
                    Case c;
                    c.bits = bits;
                    c.tag_bit = tag_bit;
                    c.tag_first = first;
                    c.tag_error_kind = tag_kind;
                    c.five = (tag_bit + first) % 2 == 0;
                    c.kind = tag_kind == 3 ? Kind::Noise : Kind::Palette;
                    c.initial_tag = uint8_t(tag_kind == 2 ? 0xFF : 1);
                    ExpectLossless(c);
                }
            }
        }
    }
}

TEST(CodecRoundTrip, ErrorKindsWithEveryErrorTable) {
    for (int32_t kind = 1; kind <= 3; ++kind) {
        for (int32_t table = 1; table <= 4; ++table) {
            for (int32_t bits : {8, 32}) {
                Case c;
                c.bits = bits;
                c.error_kind = kind;
                c.error_table = table;
                c.kind = Kind::Noise;
                c.five = bits == 32;
                c.seed = uint32_t(kind * 7 + table);
                ExpectLossless(c);
            }
        }
    }
}

// Runs beyond the longest run of either table, runs that cross many lines,
// and a low line limit that cuts every run.
TEST(CodecRoundTrip, LongRunsAcrossLines) {
    for (int32_t run_table : {1, 2}) {
        for (int32_t limit : {0, 5}) {
            for (Kind kind : {Kind::Flat, Kind::Stripes}) {
                Case c;
                c.width = 300;
                c.height = 70; // 21,000 units: beyond 17,057
                c.run_table = run_table;
                c.line_limit = limit;
                c.kind = kind;
                c.bits = kind == Kind::Flat ? 8 : 32;
                c.five = c.bits == 32;
                ExpectLossless(c);
            }
        }
    }
    // Flat at the initial value: one run covers whole lines from the start.
    Case c;
    c.width = 1100;
    c.height = 17;
    c.kind = Kind::Flat;
    c.initial = 0x5A;
    ExpectLossless(c);
}

// Wide lines: runs of the left neighbour and of the RUC colour long enough
// to be copied in doubling steps, runs from the line above of a few bytes and
// of many, and left referers at distances 2 to 32 whose runs repeat the
// units between (patterns shorter and longer than a copy step), in every
// unit size, decoded whole and a few bytes at a time.
TEST(CodecRoundTrip, WideLinesEveryRunCopy) {
    const std::vector<std::vector<int32_t>> sets = {
        {1, 129, 128, 130, 131}, {2, 3, 4, 129, 240}, {5, 6, 7, 8, 128}, {16, 32, 1, 130}};
    uint32_t seed = 500;
    for (const auto& set : sets) {
        for (int32_t bits : {8, 16, 24, 32}) {
            for (Kind kind : {Kind::Flat, Kind::Palette, Kind::Stripes, Kind::Gradient}) {
                Case c;
                c.width = 700;
                c.height = 5;
                c.bits = bits;
                c.referers = set;
                c.kind = kind;
                c.five = bits == 32;
                c.initial = 255;
                c.seed = seed++;
                ExpectLossless(c, seed % 3 == 0 ? 5 : 0);
            }
        }
    }
}

// Short runs of referers two and three units to the left, which repeat the
// units between them and the run (a run longer than its distance), beside
// runs that do not overlap their reference, in every unit size.
TEST(CodecRoundTrip, ShortRunsOfNearReferersRepeatTheirPattern) {
    const std::vector<std::vector<int32_t>> sets = {{2, 3, 1, 129, 128}, {3, 2, 4, 129, 1}};
    uint32_t seed = 900;
    for (const auto& set : sets) {
        for (int32_t bits : {8, 16, 24, 32}) {
            Case c;
            c.width = 300;
            c.height = 6;
            c.bits = bits;
            c.referers = set;
            c.kind = Kind::Repeats;
            c.five = bits == 32;
            c.initial = 255;
            c.seed = seed++;
            ExpectLossless(c);
        }
    }
}

// Four-byte units in five streams, whose error samples and runs of one to
// four units the decoder takes by a path of its own: lines narrower than
// four units and the last units of wider ones, line limits that cut runs of
// four and fewer, near left referers whose runs repeat their pattern, and
// every residual base, each a lossless round trip.
TEST(CodecRoundTrip, ShortRunsAndErrorSamplesOfFourByteUnits) {
    const std::vector<std::vector<int32_t>> sets = {
        {1, 129, 128, 130, 131}, {2, 1, 3, 129, 128}, {129, 1}, {3, 130, 4, 2, 131}};
    const Kind kinds[] = {Kind::Repeats, Kind::Stripes, Kind::Palette};
    uint32_t seed = 1300;
    for (const auto& set : sets) {
        for (int32_t width : {1, 3, 4, 5, 8, 61}) {
            for (int32_t limit : {0, 1, 2, 4, 5}) {
                Case c;
                c.width = width;
                c.height = 8;
                c.bits = 32;
                c.five = true;
                c.referers = set;
                c.line_limit = limit;
                c.differ = int32_t(seed % uint32_t(set.size() + 1));
                c.kind = kinds[seed % 3];
                c.initial = 255;
                c.seed = seed++;
                ExpectLossless(c);
            }
        }
    }
}

// Referer sets: the system's (initial 255), a RUC referer, left referers at
// distances up to 32, fewer referers, and every residual base.
TEST(CodecRoundTrip, RefererSetsAndResidualBases) {
    const std::vector<std::vector<int32_t>> sets = {
        {1, 129, 128, 130, 131},
        {1, 129, 128, 130, 8},
        {240, 1, 129},
        {1, 240, 129, 2, 32},
        {129},
        {1},
        {2, 3, 4, 5, 6},
        {131, 128, 240, 1, 130},
        {16, 129, 255, 7},
    };
    uint32_t seed = 100;
    for (const auto& set : sets) {
        int32_t stated = 0;
        while (stated < int32_t(set.size()) && set[size_t(stated)] != 255) {
            ++stated;
        }
        for (int32_t differ = 0; differ <= stated; ++differ) {
            for (Kind kind : {Kind::Palette, Kind::Stripes, Kind::Noise}) {
                Case c;
                c.referers = set;
                c.differ = differ;
                c.kind = kind;
                c.bits = seed % 2 == 0 ? 32 : 8;
                c.five = c.bits == 32;
                c.initial = 255;
                c.error_kind = 1 + int32_t(seed % 3);
                c.error_table = 1 + int32_t(seed % 4);
                c.seed = seed++;
                ExpectLossless(c);
            }
        }
    }
}

// Random parameter sets and images, each a lossless round trip.
TEST(CodecRoundTrip, RandomParameterSets) {
    std::mt19937 rng(2024);
    const int32_t pool[] = {1, 2, 3, 8, 32, 128, 129, 130, 131, 240};
    for (int round = 0; round < 300; ++round) {
        Case c;
        const int32_t bit_choices[] = {1, 2, 4, 8, 16, 24, 32};
        c.bits = bit_choices[rng() % 7];
        c.width = 1 + int32_t(rng() % 90);
        c.height = 1 + int32_t(rng() % 12);
        if (c.bits >= 8 && rng() % 3 == 0) {
            c.tag_bit = 1 + int32_t(rng() % 3);
            c.tag_first = int32_t(rng() % 2);
            c.tag_error_kind = 1 + int32_t(rng() % 3);
            c.initial_tag = uint8_t(rng());
        }
        c.five = rng() % 2 == 0;
        c.run_table = 1 + int32_t(rng() % 2);
        c.error_table = 1 + int32_t(rng() % 4);
        c.error_kind = 1 + int32_t(rng() % 3);
        c.line_limit = rng() % 4 == 0 ? 1 + int32_t(rng() % 40) : 0;
        c.referers.clear();
        bool ruc = false;
        const int32_t count = 1 + int32_t(rng() % 5);
        while (int32_t(c.referers.size()) < count) {
            const int32_t r = pool[rng() % 10];
            if (r == 240 && ruc) {
                continue;
            }
            ruc = ruc || r == 240;
            c.referers.push_back(r);
        }
        c.differ = int32_t(rng() % uint32_t(count + 1));
        c.initial = uint8_t(rng());
        c.kind = Kind(rng() % 5);
        c.seed = rng();
        ExpectLossless(c, rng() % 4 == 0 ? 1 + int32_t(rng() % 5) : 0);
    }
}

namespace {

// A page of 100 x 3 one-byte pixels of one colour, the initial pixel's.
Case OneColourAtTheInitialPixel() {
    Case c;
    c.width = 100;
    c.height = 3;
    c.kind = Kind::Flat;
    c.initial = 0x5A;
    return c;
}

} // namespace

// The code of one colour at the initial pixel: one run of the left neighbour
// stays open over all lines and is written before the end: order 0, run 300
// (111110 and 138 in 9 bits), order 6 and EOI.
TEST(CodecRoundTrip, OneColourPageIsOneRun) {
    const Case c = OneColourAtTheInitialPixel();
    const ovra::Info info = MakeInfo(c);
    const EncodeResult e = Encode(info, Bytes(300, 0x5A), 3);
    EXPECT_EQ(e.streams[0], BitBytes("0 111110" + Bits(138, 9) + "11111 111"));
    const DecodeResult d = DecodeStreams(info, e.streams, 3);
    EXPECT_EQ(d.error, -1);
    EXPECT_EQ(d.pixels, Bytes(300, 0x5A));
}

// With the first-literal option the same page begins with an error sample
// of residual 0 (order 5 "10", error "000"); the run of the left neighbour
// then covers the other 299 pixels from list position 0 (111110 and 137 in
// 9 bits). After a restart the code begins the same way again; the page
// decodes alike.
TEST(CodecRoundTrip, FirstLiteralOptionBeginsEveryCodeWithAnErrorSample) {
    const Case c = OneColourAtTheInitialPixel();
    ovra::Info info = MakeInfo(c);
    info.set_first_literal();
    const Bytes image(300, 0x5A);
    const std::string bits = "10 000 0 111110" + Bits(137, 9) + "11111 111";
    const EncodeResult e = Encode(info, image, 3);
    EXPECT_EQ(e.streams[0], BitBytes(bits));
    const DecodeResult d = DecodeStreams(MakeInfo(c), e.streams, 3);
    EXPECT_EQ(d.error, -1);
    EXPECT_EQ(d.pixels, image);

    ovra::ErrorRecord error;
    EncoderRig rig(info, image, 3, error);
    ASSERT_TRUE(rig.enc->valid());
    for (int pass = 0; pass < 2; ++pass) {
        rig.sinks[0].bytes.clear();
        rig.source.next = 0;
        for (int y = 0; y < 3; ++y) {
            rig.enc->encode_line(ovra::kMarkerNone);
        }
        rig.enc->terminate(ovra::kMarkerEOI);
        EXPECT_EQ(rig.sinks[0].bytes, BitBytes(bits)) << "pass " << pass;
        rig.enc->restart();
    }
    EXPECT_TRUE(error.ok());
}

// A single line that one open run covers still gets its run and end written
// (an image with lines never encodes to nothing).
TEST(CodecRoundTrip, SingleLineCoveredByOpenRun) {
    for (int32_t v : {1, 2}) {
        ovra::Info info;
        info.set_image(20, 1, 8);
        info.set_tables(1, 1, 5);
        info.set_sampling(1, v);
        const EncodeResult e = Encode(info, Bytes(20, 0), 1);
        ASSERT_EQ(e.error, -1);
        EXPECT_GT(e.terminated, 0);
        const DecodeResult d = DecodeStreams(info, e.streams, 1);
        EXPECT_EQ(d.error, -1);
        EXPECT_EQ(d.pixels, Bytes(20, 0));
    }
}

// A second pass after restart writes the same code; the decoder restarts
// the same way and reports the bytes it took and the bytes beyond the code.
TEST(CodecRoundTrip, RestartAndByteCounts) {
    Case c;
    c.bits = 32;
    c.five = true;
    c.width = 50;
    c.height = 20;
    const ovra::Info base = MakeInfo(c);
    const Bytes image = MakeImage(base, Kind::Palette, 5);

    std::array<CodeSink, ovra::kStreams> first, second;
    void* out1[ovra::kStreams];
    void* out2[ovra::kStreams];
    for (int k = 0; k < ovra::kStreams; ++k) {
        out1[k] = &first[size_t(k)];
        out2[k] = &second[size_t(k)];
    }
    LineSource source{image.data(), 200, 20, 0};
    void* in[ovra::kStreams] = {&source, nullptr, nullptr, nullptr, nullptr};
    ovra::Info info = base;
    ovra::ErrorRecord error;
    info.set_error_record(&error);
    info.set_callback_lists(LineSource::Read, in, CodeSink::Write, out1);
    ovra::CoreEnc enc(info);
    ASSERT_TRUE(enc.valid());
    int32_t so_far = 0;
    for (int y = 0; y < 20; ++y) {
        const int32_t n = enc.encode_line(-1);
        EXPECT_GE(n, so_far);
        so_far = n;
    }
    int32_t sum = 0;
    for (int k = 0; k < ovra::kStreams; ++k) {
        sum += enc.stream_bytes(k);
    }
    EXPECT_EQ(sum, so_far);
    const int32_t total = enc.terminate(ovra::kMarkerEOI);
    for (int k = 0; k < ovra::kStreams; ++k) {
        EXPECT_EQ(enc.stream_bytes(k), int32_t(first[size_t(k)].bytes.size()));
    }
    enc.set_outputs(CodeSink::Write, out2);
    enc.restart();
    source.next = 0;
    for (int y = 0; y < 20; ++y) {
        enc.encode_line(-1);
    }
    EXPECT_EQ(enc.terminate(ovra::kMarkerEOI), total);
    EXPECT_TRUE(error.ok());
    Streams streams;
    for (int k = 0; k < ovra::kStreams; ++k) {
        EXPECT_EQ(second[size_t(k)].bytes, first[size_t(k)].bytes) << "stream " << k;
        streams[size_t(k)] = first[size_t(k)].bytes;
    }

    // Decode twice; the second time each stream carries 3 more bytes, which
    // the decoder has fetched but not taken.
    Streams longer = streams;
    for (Bytes& s : longer) {
        s.insert(s.end(), {1, 2, 3});
    }
    std::array<CodeSource, ovra::kStreams> sources;
    void* ins[ovra::kStreams];
    for (int k = 0; k < ovra::kStreams; ++k) {
        sources[size_t(k)].bytes = &streams[size_t(k)];
        ins[k] = &sources[size_t(k)];
    }
    LineSink sink;
    void* outs[ovra::kStreams] = {&sink, nullptr, nullptr, nullptr, nullptr};
    ovra::Info dinfo = base;
    dinfo.set_error_record(&error);
    dinfo.set_callback_lists(CodeSource::Read, ins, LineSink::Write, outs);
    ovra::CoreDec dec(dinfo);
    ASSERT_TRUE(dec.valid());
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < 20; ++y) {
            ASSERT_GT(dec.decode_line(), 0);
        }
        EXPECT_EQ(dec.terminate(), pass == 0 ? 0 : 3 * ovra::kStreams);
        EXPECT_EQ(dec.consumed_total(), total);
        for (int k = 0; k < ovra::kStreams; ++k) {
            EXPECT_EQ(dec.stream_bytes(k), int32_t(streams[size_t(k)].size()));
            EXPECT_EQ(dec.stream_read_ahead(k), pass == 0 ? 0 : 3);
        }
        EXPECT_EQ(sink.bytes, image);
        for (int k = 0; k < ovra::kStreams; ++k) {
            sources[size_t(k)] = CodeSource{&longer[size_t(k)], 0, 0};
        }
        sink.bytes.clear();
        dec.set_inputs(CodeSource::Read, ins);
        dec.restart();
    }
    EXPECT_TRUE(error.ok());
}

TEST(CodecRoundTrip, DecoderFedOneByteAtATime) {
    for (bool five : {false, true}) {
        Case c;
        c.bits = 32;
        c.five = five;
        c.width = 60;
        c.height = 12;
        c.kind = Kind::Noise;
        ExpectLossless(c, 1);
    }
}

// ---------------------------------------------------------------------------
// Lossy sets: the expected image from the packing and colour rules.

namespace {

struct Ycc {
    int y, cb, cr;
};

Ycc ToYcc(int r, int g, int b) {
    return Ycc{(1225 * r + 2404 * g + 467 * b + 2047) >> 12,
               (2048 * b - 691 * r - 1357 * g + 2047) >> 12,
               (2048 * r - 1715 * g - 333 * b + 2047) >> 12};
}

int Clamp(int v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void FromYcc(int y, int cb, int cr, int& r, int& g, int& b) {
    r = Clamp(y + ((5743 * cr + 2047) >> 12));
    g = Clamp(y + ((2047 - 1410 * cb - 2925 * cr) >> 12));
    b = Clamp(y + ((7258 * cb + 2047) >> 12));
}

// The image a decoder gives back for sampling factors h and v, packing and
// colour transform: every pixel of a group of packing 0 gets the means of the
// group's bytes (unsigned halves of lines, quarters of blocks), a YCbCr pixel
// keeps its Y and gets the group's mean Cb and Cr (signed, truncated). An odd
// last column or line pairs with itself; tags come from the group's first
// pixel.
Bytes Expected(const ovra::Info& info, const Bytes& image) {
    const int w = info.width;
    const int h = info.height;
    const bool tag = info.tag_bit != 0;
    const int step = info.image_bit / 8 + (tag ? 1 : 0);
    const int co = tag && info.tag_first != 0 ? 1 : 0;
    const int to = info.tag_first != 0 ? 0 : step - 1;
    const int colours = info.image_bit / 8;
    const int hs = info.h_sampling;
    const int vs = info.v_sampling;
    auto at = [&](int y, int x) {
        y = std::min(y, h - 1);
        x = std::min(x, w - 1);
        return image.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(step);
    };
    auto ycc = [&](int y, int x) {
        const uint8_t* p = at(y, x) + co;
        return info.colour_transform == 1 ? ToYcc(p[0], p[1], p[2]) : ToYcc(p[2], p[1], p[0]);
    };
    Bytes out(image.size());
    for (int y = 0; y < h; ++y) {
        const int gy = y - y % vs;
        for (int x = 0; x < w; ++x) {
            const int gx = x - x % hs;
            uint8_t* o = out.data() + (size_t(y) * size_t(w) + size_t(x)) * size_t(step);
            if (tag) {
                o[to] = uint8_t(at(gy, gx)[to] & ((1 << info.tag_bit) - 1));
            }
            if (info.colour_transform == 0) {
                for (int k = 0; k < colours; ++k) {
                    auto byte = [&](int dy, int dx) { return int(at(gy + dy, gx + dx)[co + k]); };
                    int v = byte(0, 0);
                    if (hs == 2 && vs == 2) {
                        v = ((byte(0, 0) + byte(0, 1)) >> 2) + ((byte(1, 0) + byte(1, 1)) >> 2);
                    } else if (hs == 2) {
                        v = (byte(0, 0) + byte(0, 1)) >> 1;
                    } else if (vs == 2) {
                        v = (byte(0, 0) >> 1) + (byte(1, 0) >> 1);
                    }
                    o[co + k] = uint8_t(v);
                }
                continue;
            }
            const int yy = ycc(y, x).y;
            int cb = ycc(gy, gx).cb;
            int cr = ycc(gy, gx).cr;
            if (hs == 2 && vs == 2) {
                cb = (ycc(gy, gx).cb + ycc(gy, gx + 1).cb) / 4 +
                     (ycc(gy + 1, gx).cb + ycc(gy + 1, gx + 1).cb) / 4;
                cr = (ycc(gy, gx).cr + ycc(gy, gx + 1).cr) / 4 +
                     (ycc(gy + 1, gx).cr + ycc(gy + 1, gx + 1).cr) / 4;
            } else if (hs == 2) {
                cb = (ycc(gy, gx).cb + ycc(gy, gx + 1).cb) / 2;
                cr = (ycc(gy, gx).cr + ycc(gy, gx + 1).cr) / 2;
            } else if (vs == 2) {
                cb = ycc(gy, gx).cb / 2 + ycc(gy + 1, gx).cb / 2;
                cr = ycc(gy, gx).cr / 2 + ycc(gy + 1, gx).cr / 2;
            }
            int r, g, b;
            FromYcc(yy, cb, cr, r, g, b);
            o[co] = uint8_t(info.colour_transform == 1 ? r : b);
            o[co + 1] = uint8_t(g);
            o[co + 2] = uint8_t(info.colour_transform == 1 ? b : r);
        }
    }
    return out;
}

} // namespace

TEST(CodecRoundTrip, SampledAndYCbCrFollowTheRules) {
    struct Lossy {
        int32_t bits, h, v, packing, transform, tag_bit, tag_first;
    };
    const Lossy sets[] = {
        {8, 1, 2, 0, 0, 0, 0},  {8, 2, 1, 0, 0, 0, 0},  {16, 2, 2, 0, 0, 0, 0},
        {24, 1, 2, 0, 0, 2, 1}, {32, 2, 2, 0, 0, 3, 0}, {24, 1, 1, 1, 1, 0, 0},
        {24, 1, 1, 2, 2, 1, 1}, {24, 1, 2, 1, 1, 0, 0}, {24, 2, 1, 1, 2, 1, 0},
        {24, 2, 2, 1, 1, 2, 1}, {24, 1, 2, 2, 2, 0, 0}, {24, 2, 1, 2, 1, 3, 0},
        {24, 2, 2, 2, 1, 1, 1}, {24, 2, 2, 2, 2, 0, 0},
    };
    uint32_t seed = 7;
    for (const Lossy& s : sets) {
        for (int32_t width : {9, 10}) {
            for (int32_t height : {5, 6}) {
                for (bool five : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "bits " << s.bits << " h " << s.h << " v " << s.v << " packing "
                                 << s.packing << " transform " << s.transform << " tag "
                                 << s.tag_bit << "/" << s.tag_first << " " << width << "x" << height
                                 << (five ? " five" : " one"));
                    ovra::Info info;
                    info.set_image(width, height, s.bits);
                    info.set_tag_layout(s.tag_bit, s.tag_first);
                    info.set_tables(1, 1, 5);
                    info.set_sampling(s.h, s.v);
                    info.set_packing(s.packing);
                    info.set_colour_transform(s.transform);
                    if (five) {
                        info.set_multi_stream();
                    }
                    const Bytes image = MakeImage(info, Kind::Noise, seed++);
                    const EncodeResult e = Encode(info, image, height);
                    ASSERT_EQ(e.error, -1);
                    const DecodeResult d = DecodeStreams(info, e.streams, height);
                    ASSERT_EQ(d.error, -1) << "line " << d.failed_line;
                    EXPECT_EQ(d.pixels, Expected(info, image));
                }
            }
        }
    }
}
