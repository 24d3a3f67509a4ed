// Exact values of the OVRA2 line coder: parameter normalisation, the bits of
// particular codes, the colour transform of one pixel, code buffer hand-over
// and the order-table switch.
#include <functional>
#include <random>

#include "codec_test_support.h"

using namespace codec_test;

namespace {

// A fully derived copy of `info` as a coder holds it (the error record and
// callbacks of `info` kept).
ovra::Info Prepared(const ovra::Info& info, bool encoder) {
    ovra::Info out;
    if (encoder) {
        ovra::CoreEnc enc(info);
        EXPECT_TRUE(enc.valid());
        out = *enc.info();
    } else {
        ovra::CoreDec dec(info);
        EXPECT_TRUE(dec.valid());
        out = *dec.info();
    }
    out.error = info.error;
    return out;
}

ovra::Info Base(int32_t width, int32_t bits) {
    ovra::Info info;
    info.set_image(width, 1, bits);
    info.set_tables(1, 1, 5);
    return info;
}

} // namespace

TEST(CodecValues, Normalisation) {
    struct Case {
        const char* name;
        std::function<void(ovra::Info&)> setup;
        int32_t code; // -1: accepted
        std::function<void(const ovra::Info&)> check;
    };
    auto none = [](const ovra::Info&) {};
    const Case cases[] = {
        {"unset run table: table 1, limit 1040",
         [](ovra::Info& i) {
             i.run_table = 0;
             i.line_limit = 0;
         },
         -1,
         [](const ovra::Info& i) {
             EXPECT_EQ(i.run_table, 1);
             EXPECT_EQ(i.line_limit, 1040);
         }},
        {"limit 20000 with run table 1", [](ovra::Info& i) { i.set_line_limit(20000); }, -1,
         [](const ovra::Info& i) { EXPECT_EQ(i.line_limit, 17057); }},
        {"limit 20000 with run table 2",
         [](ovra::Info& i) {
             i.set_line_limit(20000);
             i.run_table = 2;
         },
         -1, [](const ovra::Info& i) { EXPECT_EQ(i.line_limit, 1040); }},
        {"run table 2 sets limit 1040", [](ovra::Info& i) { i.set_tables(2, 1, 5); }, -1,
         [](const ovra::Info& i) { EXPECT_EQ(i.line_limit, 1040); }},
        {"zero fields get defaults",
         [](ovra::Info& i) {
             i.error_kind = i.tag_error_kind = i.error_table = i.marker_table = 0;
             i.h_sampling = i.v_sampling = 0;
         },
         -1,
         [](const ovra::Info& i) {
             EXPECT_EQ(i.error_kind, 1);
             EXPECT_EQ(i.tag_error_kind, 2);
             EXPECT_EQ(i.error_table, 1);
             EXPECT_EQ(i.marker_table, 6);
             EXPECT_EQ(i.h_sampling, 1);
             EXPECT_EQ(i.v_sampling, 1);
         }},
        {"referers 1 129 255 7, differ 2",
         [](ovra::Info& i) {
             const int32_t block[13] = {0, 1, 129, 255, 7, 255, 2, 1, 2, 1, 1, 5, 0};
             i.set_aprm(block);
         },
         -1, none},
        {"referers 1 129 255 7, differ 3",
         [](ovra::Info& i) {
             const int32_t block[13] = {0, 1, 129, 255, 7, 255, 3, 1, 2, 1, 1, 5, 0};
             i.set_aprm(block);
         },
         112, none},
        {"all five referers, differ 5", [](ovra::Info& i) { i.differ = 5; }, -1, none},
        {"referer 33",
         [](ovra::Info& i) {
             i.set_referers({1, 33});
         },
         112, none},
        {"referer 241 has no reference",
         [](ovra::Info& i) {
             i.set_referers({1, 241});
         },
         112, none},
        {"referer 240 and 32 and 128",
         [](ovra::Info& i) {
             i.set_referers({240, 32, 128});
         },
         -1, none},
        {"line limit -1", [](ovra::Info& i) { i.line_limit = -1; }, 112, none},
        {"error kind 4", [](ovra::Info& i) { i.set_error_kinds(4, 2); }, 112, none},
        {"error table 5", [](ovra::Info& i) { i.error_table = 5; }, 112, none},
        {"marker table 7", [](ovra::Info& i) { i.marker_table = 7; }, 112, none},
        {"image_bit 3", [](ovra::Info& i) { i.image_bit = 3; }, 111, none},
        {"tag_bit 4", [](ovra::Info& i) { i.set_tag_layout(4, 0); }, 111, none},
        {"tag_first 2", [](ovra::Info& i) { i.set_tag_layout(1, 2); }, 111, none},
        {"ihdr_extra 195", [](ovra::Info& i) { i.set_ihdr_extra(195); }, -1, none},
        {"ihdr_extra 196", [](ovra::Info& i) { i.set_ihdr_extra(196); }, 111, none},
        {"tag with 1-bit pixels",
         [](ovra::Info& i) {
             i.image_bit = 1;
             i.set_tag_layout(1, 0);
         },
         111, none},
        {"width 0", [](ovra::Info& i) { i.width = 0; }, 111, none},
        {"width beyond 32-bit line sizes", [](ovra::Info& i) { i.width = 1 << 30; }, 111, none},
        {"4-bit pixels sampled",
         [](ovra::Info& i) {
             i.image_bit = 4;
             i.set_sampling(2, 1);
         },
         113, none},
        {"transform without packing",
         [](ovra::Info& i) {
             i.image_bit = 24;
             i.set_colour_transform(1);
         },
         113, none},
        {"packing without transform",
         [](ovra::Info& i) {
             i.image_bit = 24;
             i.set_packing(1);
         },
         113, none},
        {"transform of 32-bit pixels",
         [](ovra::Info& i) {
             i.image_bit = 32;
             i.set_packing(1);
             i.set_colour_transform(1);
         },
         113, none},
        {"1-bit pixels, width 100: 13 units",
         [](ovra::Info& i) {
             i.width = 100;
             i.image_bit = 1;
         },
         -1,
         [](const ovra::Info& i) {
             EXPECT_EQ(i.line_units, 13);
             EXPECT_EQ(i.calc_raw_line_bytes(), 13);
         }},
        {"24-bit pixels with a tag: 4 bytes per unit",
         [](ovra::Info& i) {
             i.image_bit = 24;
             i.set_tag_layout(1, 1);
         },
         -1,
         [](const ovra::Info& i) {
             EXPECT_EQ(i.calc_bytes_per_unit(), 4);
             EXPECT_EQ(i.calc_raw_pixel_bytes(), 4);
         }},
        {"YCbCr 2 by 2 packed: 6 bytes per unit",
         [](ovra::Info& i) {
             i.width = 11;
             i.image_bit = 24;
             i.set_sampling(2, 2);
             i.set_packing(1);
             i.set_colour_transform(2);
         },
         -1,
         [](const ovra::Info& i) {
             EXPECT_EQ(i.calc_bytes_per_unit(), 6);
             EXPECT_EQ(i.line_units, 6);
         }},
        {"YCbCr 2 by 1 in pairs: 2 bytes, two units per pair",
         [](ovra::Info& i) {
             i.width = 11;
             i.image_bit = 24;
             i.set_sampling(2, 1);
             i.set_packing(2);
             i.set_colour_transform(1);
         },
         -1,
         [](const ovra::Info& i) {
             EXPECT_EQ(i.calc_bytes_per_unit(), 2);
             EXPECT_EQ(i.line_units, 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ovra::ErrorRecord error;
        ovra::Info info = Base(40, 8);
        info.set_error_record(&error);
        c.setup(info);
        EXPECT_EQ(info.normalize_ovra_info(), c.code == -1);
        EXPECT_EQ(error.code(), c.code);
        if (c.code == -1) {
            c.check(info);
        }
    }
}

TEST(CodecValues, SetterEffects) {
    ovra::Info info;
    EXPECT_STREQ(ovra::Info::version(), "2.4.2");
    info.set_referers({1, 129, 255, 7});
    EXPECT_EQ(std::vector<int32_t>(info.referer, info.referer + 5),
              (std::vector<int32_t>{1, 129, 255, 255, 255}));
    info.set_initial(9);
    EXPECT_EQ(info.initial_value, 9);
    EXPECT_EQ(info.initial_tag, 9);
    const int32_t block[13] = {50, 2, 3, 4, 5, 6, 1, 2, 3, 2, 4, 5, 0x1234};
    info.set_aprm(block);
    EXPECT_EQ(info.line_limit, 50);
    EXPECT_EQ(info.referer[4], 6);
    EXPECT_EQ(info.differ, 1);
    EXPECT_EQ(info.marker_table, 5);
    EXPECT_EQ(info.initial_tag, 0x34);
    EXPECT_EQ(info.initial_value, 0x12);
    const int32_t bprm[4] = {2, 1, 2, 1};
    info.set_bprm(bprm);
    EXPECT_EQ(ovra::sample_key(info), 2 * 256 + 2 * 16 + 1);
    info.set_option(4);
    EXPECT_EQ(info.marker_table, 6);

    // Version 1 defaults and profiles.
    ovra::Info v1;
    v1.image_bit = 24;
    v1.set_v1_profile(1, 8);
    EXPECT_EQ(v1.initial_value, 255);
    EXPECT_EQ(v1.marker_table, 5);
    EXPECT_EQ(v1.error_kind, 2);
    EXPECT_EQ(v1.differ, 3);
    EXPECT_EQ(v1.run_table, 2);
    EXPECT_EQ(v1.error_table, 3);
    EXPECT_EQ(v1.referer[4], 8);
    ovra::Info flagged;
    flagged.image_bit = 1;
    flagged.set_v1_flagged(1);
    EXPECT_EQ(flagged.referer[4], 5);
    EXPECT_EQ(flagged.initial_value, 0);
}

// A run of 256 units: the order code alone, then code 111110 with 94 in 9
// extra bits; then order 6 and EOI, 24 bits in all.
TEST(CodecValues, Run256) {
    const ovra::Info info = Base(256, 8);
    const EncodeResult e = Encode(info, Bytes(256, 0), 1);
    EXPECT_EQ(e.streams[0], (Bytes{0x7C, 0x5E, 0xFF}));
    EXPECT_EQ(e.streams[0], BitBytes("0 111110" + Bits(94, 9) + "11111 111"));
    const DecodeResult d = DecodeStreams(info, e.streams, 1);
    EXPECT_EQ(d.pixels, Bytes(256, 0));
}

// The residual byte 0x80 under error table 3 is written as 0111 (group
// -128) and read back as 128: the same byte.
TEST(CodecValues, Residual0x80UnderErrorTable3) {
    ovra::Info info = Base(1, 8);
    info.set_tables(1, 3, 5);
    const EncodeResult e = Encode(info, Bytes{0x80}, 1);
    EXPECT_EQ(e.streams[0], BitBytes("10 0111 11111 111"));
    const DecodeResult d = DecodeStreams(info, e.streams, 1);
    EXPECT_EQ(d.pixels, Bytes{0x80});
}

// Five streams, four colour bytes: residuals of bytes 1 to 4 of the unit go
// to streams 2, 3, 4 and 1; symbols to stream 0.
TEST(CodecValues, ResidualStreamsOfAFourByteUnit) {
    ovra::Info info = Base(1, 32);
    info.set_multi_stream();
    const EncodeResult e = Encode(info, Bytes{1, 2, 3, 4}, 1);
    EXPECT_EQ(e.streams[0], BitBytes("10 11111 111"));
    EXPECT_EQ(e.streams[2], BitBytes("001"));      // 1
    EXPECT_EQ(e.streams[3], BitBytes("011 0 0"));  // 2
    EXPECT_EQ(e.streams[4], BitBytes("011 0 1"));  // 3
    EXPECT_EQ(e.streams[1], BitBytes("100 0 00")); // 4
    const DecodeResult d = DecodeStreams(info, e.streams, 1);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 4}));

    // Five to seven colour bytes: the first in stream 2, the rest in stream 0.
    ovra::Info packed = info;
    int32_t streams[8];
    packed.bytes_per_unit = 7;
    packed.tag_bit = 1;
    packed.tag_first = 1;
    ovra::residual_streams(packed, streams);
    EXPECT_EQ(std::vector<int32_t>(streams, streams + 7),
              (std::vector<int32_t>{0, 2, 0, 0, 0, 0, 0}));
    packed.multi_stream = 0;
    ovra::residual_streams(packed, streams);
    EXPECT_EQ(std::vector<int32_t>(streams, streams + 7), std::vector<int32_t>(7, 0));
}

// (255, 0, 0) becomes Y 76, Cb -43, Cr 127 in the encoder's line and comes
// back as (254, 0, 0).
TEST(CodecValues, PureRedThroughYCbCr) {
    ovra::Info info = Base(1, 24);
    info.set_packing(1);
    info.set_colour_transform(1);
    Bytes red{255, 0, 0};
    LineSource source{red.data(), 3, 1, 0};
    LineSink sink;
    info.set_callbacks(LineSource::Read, &source, LineSink::Write, &sink);
    ovra::ErrorRecord error;
    info.set_error_record(&error);

    ovra::InImageBuffer in(Prepared(info, true), &source);
    ASSERT_TRUE(in.read_line(0));
    EXPECT_EQ(Bytes(in.current(), in.current() + 4), (Bytes{76, uint8_t(-43), 127, 0}));

    ovra::OutImageBuffer out(Prepared(info, false), &sink);
    std::memcpy(out.current(), in.current(), 3);
    ASSERT_TRUE(out.write_line(0));
    EXPECT_EQ(sink.bytes, (Bytes{254, 0, 0}));

    // The same through the whole coder, also in B, G, R order.
    const EncodeResult e = Encode(info, red, 1);
    EXPECT_EQ(DecodeStreams(info, e.streams, 1).pixels, (Bytes{254, 0, 0}));
    info.set_colour_transform(2);
    const EncodeResult e2 = Encode(info, Bytes{0, 0, 255}, 1);
    EXPECT_EQ(DecodeStreams(info, e2.streams, 1).pixels, (Bytes{0, 0, 254}));
    EXPECT_TRUE(error.ok());
}

// A code of exactly 1,024 bytes: one full buffer when the last word fills
// it, then a flush that hands over 0 bytes. Words straddle buffer ends.
TEST(CodecValues, CodeBufferHandOver) {
    ovra::Info info = Prepared(Base(8, 8), true);
    CodeSink sink;
    info.set_callbacks(nullptr, nullptr, CodeSink::Write, &sink);
    ovra::OutCodeBuffer out(info, &sink);
    for (uint32_t i = 0; i < 256; ++i) {
        out.put_bits(32, 0x01020304u * i);
    }
    EXPECT_EQ(sink.calls, std::vector<int32_t>{1024});
    EXPECT_EQ(out.flush_buffer(), 1024);
    EXPECT_EQ(sink.calls, (std::vector<int32_t>{1024, 0}));
    EXPECT_EQ(sink.bytes[4], 0x01);
    EXPECT_EQ(sink.bytes[7], 0x04);

    CodeSink odd;
    ovra::OutCodeBuffer straddle(info, &odd);
    straddle.set_callback(CodeSink::Write, &odd);
    straddle.put_bits(4, 0xA);
    for (uint32_t i = 0; i < 300; ++i) {
        straddle.put_bits(32, 0xDEADBEEF);
    }
    straddle.put_bits(3, 0);
    EXPECT_EQ(straddle.bits(), 4 + 300 * 32 + 3);
    EXPECT_EQ(straddle.flush_buffer(), 1201);
    EXPECT_EQ(odd.calls, (std::vector<int32_t>{1024, 177}));
    EXPECT_EQ(odd.bytes[0], 0xAD);
    EXPECT_EQ(odd.bytes[1023], 0xEE); // ...EA DB EE | FD EA...: a word split by the buffer end
    EXPECT_EQ(odd.bytes[1024], 0xFD);
    EXPECT_EQ(odd.bytes[1200], 0xF1); // the last F, then 000 and one pad bit
}

// 20 error samples in a line and no run of symbol 0: TGL at the line end in
// order table 1, then table 2 (error sample "0"); no switch back while
// error samples dominate.
TEST(CodecValues, TwentyErrorSamplesSwitchTheOrderTable) {
    ovra::Info info = Base(20, 8);
    info.height = 2;
    Bytes image(40);
    for (int x = 0; x < 20; ++x) {
        image[size_t(x)] = uint8_t(x + 1);
        image[size_t(20 + x)] = uint8_t(101 + x);
    }
    const EncodeResult e = Encode(info, image, 2);
    std::string bits;
    for (int x = 0; x < 20; ++x) {
        bits += "10 001";
    }
    bits += "11111 0"; // TGL, written with order table 1
    bits += "0 1111 0 " + Bits(21, 6);
    for (int x = 1; x < 20; ++x) {
        bits += "0 001";
    }
    bits += "11111 111";
    EXPECT_EQ(e.streams[0], BitBytes(bits));
    EXPECT_EQ(DecodeStreams(info, e.streams, 2).pixels, image);
}

// The order-table counter of the symbol coder: more than 8 error samples
// switch to table 2, more than 8 runs of symbol 0 back to table 1; the
// counter restarts every line.
TEST(CodecValues, OrderTableRule) {
    ovra::Info info = Prepared(Base(8, 8), true);
    CodeSink sink;
    info.set_callbacks(nullptr, nullptr, CodeSink::Write, &sink);
    ovra::HuffmanEnc huffman(info);
    ASSERT_TRUE(huffman.valid());
    auto line = [&](int errors, int zero_runs) {
        for (int i = 0; i < errors; ++i) {
            huffman.write_order(ovra::kOrderError);
        }
        for (int i = 0; i < zero_runs; ++i) {
            huffman.write_order_run(0, 1);
        }
        huffman.line_end();
        return huffman.order_table_in_use();
    };
    EXPECT_EQ(line(8, 0), 1);
    EXPECT_EQ(line(9, 0), 2);
    EXPECT_EQ(line(20, 12), 2); // -8: no switch
    EXPECT_EQ(line(0, 8), 2);
    EXPECT_EQ(line(3, 12), 1); // +9
}

// A TGL written at the end of a line whose last run stays open stands
// before that run's item; the decoder toggles in the middle of the line.
TEST(CodecValues, SwitchBeforeAnOpenRun) {
    ovra::Info info = Base(24, 8);
    Bytes image(48, 0);
    for (int x = 0; x < 24; ++x) {
        image[size_t(x)] = uint8_t(std::min(x + 1, 20));
    }
    const EncodeResult e = Encode(info, image, 2);
    std::string bits;
    for (int x = 0; x < 20; ++x) {
        bits += "10 001";
    }
    bits += "11111 0";                       // TGL
    bits += "10 111000 " + Bits(28 - 26, 3); // order 0 in table 2, run 4 + 24
    bits += "11111 111";
    EXPECT_EQ(e.streams[0], BitBytes(bits));
    EXPECT_EQ(DecodeStreams(info, e.streams, 2).pixels, image);
}

// A run of exactly line_limit units followed by a unit of the same
// prediction: the next order symbol 0 names the front referer again.
TEST(CodecValues, RunAtTheLineLimit) {
    ovra::Info info = Base(8, 8);
    info.set_line_limit(5);
    const EncodeResult e = Encode(info, Bytes(8, 0), 1);
    EXPECT_EQ(e.streams[0], BitBytes("0 100 1  0 011  11111 111"));
    EXPECT_EQ(DecodeStreams(info, e.streams, 1).pixels, Bytes(8, 0));
}

// A referer at distance 2 producing a run of 5 units repeats the two units
// before the run: A B A B A.
TEST(CodecValues, DistanceTwoRepeatsItsPattern) {
    ovra::Info info = Base(7, 8);
    info.set_referers({2});
    const Bytes image{10, 20, 10, 20, 10, 20, 10};
    const EncodeResult e = Encode(info, image, 1);
    EXPECT_EQ(e.streams[0], BitBytes("10 101 0 010  10 110 0 00100  0 100 1  11111 111"));
    EXPECT_EQ(DecodeStreams(info, e.streams, 1).pixels, image);
}

// An encoder terminated before any line writes nothing and returns 0.
TEST(CodecValues, NoLinesNoCode) {
    ovra::Info info = Base(8, 8);
    CodeSink sink;
    info.set_callbacks(nullptr, nullptr, CodeSink::Write, &sink);
    ovra::ErrorRecord error;
    info.set_error_record(&error);
    ovra::CoreEnc enc(info);
    EXPECT_EQ(enc.terminate(ovra::kMarkerEOI), 0);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_TRUE(error.ok());
}

namespace {

// The referer list of the run-level coders, open to the test.
template <class Coder> class ListProbe : public Coder {
  public:
    using Coder::Coder;
    const void* at(int32_t k) const { return this->list_[k]; }
};

// Moves the list's entries to the front in a fixed mixed order of positions
// and compares every position with a list moved by std::rotate: the chosen
// referer comes first, the ones before it move back by one, the rest stay.
template <class Coder> void CheckMoveToFront(bool encoder) {
    ovra::Info info = Base(16, 32);
    info.set_referers({1, 129, 128, 130, 131});
    ListProbe<Coder> lrle(Prepared(info, encoder));
    ASSERT_TRUE(lrle.valid());
    std::vector<const void*> want;
    for (int32_t k = 0; k < ovra::kReferers; ++k) {
        want.push_back(lrle.at(k));
    }
    std::mt19937 rng(7);
    for (int step = 0; step < 200; ++step) {
        const int32_t k = step < 5 ? step : int32_t(rng() % ovra::kReferers);
        lrle.move_to_front(k);
        std::rotate(want.begin(), want.begin() + k, want.begin() + k + 1);
        for (int32_t i = 0; i < ovra::kReferers; ++i) {
            ASSERT_EQ(lrle.at(i), want[size_t(i)]) << "step " << step << " k " << k << " at " << i;
        }
    }
}

} // namespace

TEST(CodecValues, MoveToFrontKeepsTheOthersInOrder) {
    CheckMoveToFront<ovra::LrleEnc>(true);
    CheckMoveToFront<ovra::LrleDec>(false);
}
