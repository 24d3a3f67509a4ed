// Markers of the OVRA2 line code. Marker table 6 codes every marker but no
// decoder reads it; marker table 5 (the system's) carries TGL, LIN, EOI and
// reads code 10 as RAW. So the encoder's markers are checked bit by bit, the
// decoder's on hand-made table-5 code and, for markers that code cannot
// carry, by feeding them to the decoder directly.
#include "codec_test_support.h"

using namespace codec_test;

namespace {

ovra::Info Base(int32_t width, int32_t bits, int32_t marker_table = 5) {
    ovra::Info info;
    info.set_image(width, 1, bits);
    info.set_tables(1, 1, marker_table);
    return info;
}

// Marker codes of table 6 after order symbol 6.
std::string Marker6(int m) {
    return "11111 " + std::string(m < 3 ? "100" : "101") + Bits(m < 3 ? m : m - 3, 4);
}

std::string text_seen;
void KeepText(const uint8_t* text, int32_t count) {
    text_seen.assign(reinterpret_cast<const char*>(text), size_t(count));
}

} // namespace

TEST(CodecMarkers, EncoderWritesEveryMarker) {
    ovra::Info info = Base(2, 8, 6);
    const Bytes image{7, 7, 7, 7, 5, 5, 9, 9, 3, 4};
    LineSource source{image.data(), 2, 5, 0};
    CodeSink sink;
    ovra::ErrorRecord error;
    info.set_callbacks(LineSource::Read, &source, CodeSink::Write, &sink);
    info.set_error_record(&error);
    ovra::CoreEnc enc(info);
    ASSERT_TRUE(enc.valid());
    const uint8_t fill = 0x5A;
    enc.encode_line(ovra::kMarkerLIN);        // line 0
    enc.encode_line(ovra::kMarkerRAW);        // line 1
    enc.encode_line(ovra::kMarkerFIL, &fill); // line 2; line 3 is all 0x5A
    enc.encode_line(ovra::kMarkerCPY);        // line 4; line 5 repeats it
    enc.encode_line(ovra::kMarkerEOB);        // line 6
    EXPECT_EQ(enc.insert_marker(ovra::kMarkerTXT, "hi"), 0);
    const int32_t total = enc.terminate(ovra::kMarkerEOI);
    EXPECT_TRUE(error.ok());

    std::string bits;
    bits += "10 100 0 11  0 00" + Marker6(1); // 7 by error, 7 by run; LIN closes the run
    bits += Marker6(3);                       // RAW
    Bytes expected = BitBytes(bits);          // aligned
    expected.insert(expected.end(), {7, 7});
    bits = "10 100 0 01  0 00" + Marker6(5) + Bits(0x5A, 8); // FIL and its byte
    bits += "10 101 0 001  0 00" + Marker6(4);               // 9 against the filled line; CPY
    bits += "10 011 0 1  10 001" + Marker6(7);               // EOB, aligned
    Bytes more = BitBytes(bits);
    expected.insert(expected.end(), more.begin(), more.end());
    more = BitBytes(Marker6(6)); // TXT, aligned
    expected.insert(expected.end(), more.begin(), more.end());
    expected.insert(expected.end(), {2, 'h', 'i'});
    more = BitBytes(Marker6(2)); // EOI
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(sink.bytes, expected);
    EXPECT_EQ(total, int32_t(expected.size()));
}

// RAW read from table-5 code (10): aligned bytes of the whole line.
TEST(CodecMarkers, DecoderReadsRaw) {
    Bytes code = BitBytes("11111 10");
    code.insert(code.end(), {0x11, 0x22});
    const Bytes end = BitBytes("110 010  11111 111"); // next line: a run of the line above
    code.insert(code.end(), end.begin(), end.end());
    Streams streams;
    streams[0] = code;
    const DecodeResult d = DecodeStreams(Base(2, 8), streams, 2);
    EXPECT_EQ(d.error, -1);
    EXPECT_EQ(d.pixels, (Bytes{0x11, 0x22, 0x11, 0x22}));
}

// TGL switches the order table for the symbols after it, also inside a
// line; a code ending with TGL and EOI terminates cleanly.
TEST(CodecMarkers, DecoderTogglesTheOrderTable) {
    Streams streams;
    streams[0] = BitBytes("10 001  11111 0  0 001  11111 0  11111 111");
    const DecodeResult d = DecodeStreams(Base(2, 8), streams, 1);
    EXPECT_EQ(d.error, -1);
    EXPECT_EQ(d.pixels, (Bytes{1, 2}));
    EXPECT_EQ(d.terminated, 0);
}

// Markers fed to the decoder directly: LIN, CPY, FIL, EOB and TXT.
TEST(CodecMarkers, DecoderActsOnFedMarkers) {
    // One line by error samples (1, 2), then TXT's payload and FIL's byte.
    Bytes code = BitBytes("10 001  10 001");
    code.insert(code.end(), {2, 'h', 'i', 0x5A});
    CodeSource source{&code, 0, 0};
    LineSink sink;
    ovra::ErrorRecord error;
    ovra::Info info = Base(2, 8);
    info.set_initial(3);
    info.set_callbacks(CodeSource::Read, &source, LineSink::Write, &sink);
    info.set_error_record(&error);
    ovra::CoreDec dec(info);
    ASSERT_TRUE(dec.valid());
    dec.set_text_callback(KeepText);
    ASSERT_GT(dec.decode_line(), 0);
    EXPECT_EQ(sink.bytes, (Bytes{4, 5}));

    EXPECT_EQ(dec.feed_marker(ovra::kMarkerLIN, 0), 0);
    EXPECT_EQ(dec.feed_marker(ovra::kMarkerCPY, 0), 2);
    EXPECT_EQ(Bytes(dec.current_line(), dec.current_line() + 2), (Bytes{4, 5}));
    EXPECT_EQ(dec.feed_marker(ovra::kMarkerTXT, 1), 1); // aligns, position kept
    EXPECT_EQ(text_seen, "hi");
    EXPECT_EQ(dec.feed_marker(ovra::kMarkerFIL, 0), 2);
    EXPECT_EQ(Bytes(dec.current_line(), dec.current_line() + 2), (Bytes{0x5A, 0x5A}));
    EXPECT_EQ(dec.feed_marker(ovra::kMarkerEOB, 0), 0);
    EXPECT_EQ(Bytes(dec.current_line(), dec.current_line() + 2), (Bytes{3, 3}));
    EXPECT_EQ(Bytes(dec.previous_line(), dec.previous_line() + 2), (Bytes{3, 3}));
    EXPECT_TRUE(error.ok());

    // A line start marker away from position 0 is reported and still acted on.
    EXPECT_EQ(dec.feed_marker(ovra::kMarkerCPY, 1), 2);
    EXPECT_EQ(error.code(), 30);
}

// Completing a vertical group of two at the end: the last line pairs with
// itself ((7 >> 1) twice is 6), here written as a RAW line.
TEST(CodecMarkers, RawCompletionOfTheLastGroup) {
    ovra::Info info = Base(2, 8, 6);
    info.set_sampling(1, 2);
    ovra::ErrorRecord error;
    EncoderRig rig(info, Bytes{7, 200}, 1, error);
    ASSERT_TRUE(rig.enc->valid());
    EXPECT_EQ(rig.enc->encode_line(ovra::kMarkerNone), 0); // only accumulated
    const int32_t total = rig.enc->terminate(ovra::kMarkerEOI, true);
    Bytes expected = BitBytes(Marker6(3));
    expected.insert(expected.end(), {6, 200});
    const Bytes end = BitBytes(Marker6(2));
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(rig.sinks[0].bytes, expected);
    EXPECT_EQ(total, int32_t(expected.size()));
    EXPECT_TRUE(error.ok());
}
