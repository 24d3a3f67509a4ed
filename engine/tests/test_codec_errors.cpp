// Errors of the OVRA2 line coder, each with its code and message, checked at
// the class that reports it (and where a core replaces a report, at the
// core); malformed code never leads the decoder outside its buffers; failed
// allocations release everything; the memory estimates cover every block.
#include <functional>
#include <random>

#include "codec_test_support.h"

using namespace codec_test;

namespace {

// The messages as the system writes them.
const std::map<int32_t, std::string> kMessages = {
    {11, "OutImageBuffer::write_line(): callback_out returns bad bytes"},
    {21, "InImageBuffer::read_line(): callback_in returns bad bytes"},
    {30, "CoreDec::proc_terminating_marker(): bad marker position"},
    {31, "CoreDec::feed_marker(): bad alloc"},
    {32, "CoreDec::feed_marker(): early EOI"},
    {33, "CoreDec::feed_marker(): unknown marker"},
    {34, "CoreDec::terminate(): no EOI"},
    {35, "CoreDec::CoreDec(): bad alloc"},
    {41, "CoreEnc::encode_line(): CPY not supprted for midline"},
    {42, "CoreEnc::encode_line(): FIL not supprted for midline"},
    {43, "CoreEnc::encode_line(): bad marker"},
    {44, "CoreEnc::insert_marker(): bad marker"},
    {45, "CoreEnc::terminate(): only EOI and EOB are acceptable"},
    {46, "CoreEnc::CoreEnc(): bad alloc"},
    {100, "Huffman::set_order(): unknown order table"},
    {101, "Huffman::set_run(): unknown run table"},
    {102, "Huffman::set_error(): unknown error table"},
    {103, "Huffman::set_marker(): unknown marker table"},
    {104, "Huffman::set_tag(): unknown tag table"},
    {110, "Info::set_differ(): bad differer"},
    {111, "Info::normalize_ovra_info(): bad parameter of IHDR"},
    {112, "Info::normalize_ovra_info(): bad parameter of APRM"},
    {113, "Info::normalize_ovra_info(): bad parameter of BPRM"},
    {114, "Info::set_v1_default(): image_bit not stated"},
    {120, "Referer::init_pref(): referer can't constructed"},
    {130, "Buffer::Buffer(): bad alloc"},
    {150, "HuffmanDec::get_group(): undefined code"},
    {160, "Core::Core(): bad alloc"},
    {171, "OutCodeBuffer::flush_buffer(): callback_out returns bad bytes"},
    {180, "CodeBuffer::write_byte(): callback_out returns bad bytes"},
    {181, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte"},
    {182, "CodeBuffer::read_2Bytes(): callback_in returns 0 byte"},
    {190, "Lrle::apply_initial_order(): RUC defined doubly"},
    {200, "Distributor::distribute_run(): stated is no in use"},
};

// Marker table 5 is the default because the decoder refuses table 6. Encoder cases that need RAW,
// CPY, FIL or text get past that first check only by passing 6. The image is one line high with
// run and error tables 1, so hand-written bit strings rely on those tables.
ovra::Info Base(int32_t width, int32_t bits, int32_t marker_table = 5) {
    ovra::Info info;
    info.set_image(width, 1, bits);
    info.set_tables(1, 1, marker_table);
    return info;
}

// A fully derived copy of valid parameters, as a coder holds them.
ovra::Info Prepared(ovra::Info info, bool encoder) {
    // The parameters must be valid here: a core that refuses them reports on its own. Cases that
    // need a bad field therefore prepare a good set first and spoil the copy afterwards, which
    // takes the bad value straight to the class under test.
    ovra::Info out = info;
    EXPECT_TRUE(ovra::derive_sizes(out, encoder));
    if (encoder) {
        ovra::CoreEnc enc(info);
        out = *enc.info();
    } else {
        ovra::CoreDec dec(info);
        out = *dec.info();
    }
    // The result is a copy of the core's own parameters, so the caller's record is put back by
    // hand. Reports from classes built on the copy then reach the record the case is checking.
    out.error = info.error;
    return out;
}

// A decoder over one hand-made code stream.
struct Decoder : DecoderRig {
    // The bytes become the only stream with content, and errors go to the caller's record. Callers
    // write the code as bit groups, so the tables chosen in the parameters decide how it reads.
    Decoder(ovra::Info info, Bytes bytes, ovra::ErrorRecord& record)
        : DecoderRig(std::move(info), OneStream(std::move(bytes)), record) {}
};
using Encoder = EncoderRig;

void NoText(const uint8_t*, int32_t) {}

} // namespace

TEST(CodecErrors, EveryReportWithItsCodeAndMessage) {
    struct Case {
        int32_t code;
        const char* what;
        // The function provokes one failure and checks return values and side effects. The loop
        // below the table checks the record, so a case must leave its expected code there as the
        // last report. A fatal assertion inside ends only this function, not the whole test.
        std::function<void(ovra::ErrorRecord&)> run;
    };
    const Case cases[] = {
        // Parameters.
        {110, "differ naming an empty slot",
         [](ovra::ErrorRecord& e) {
             ovra::Info info;
             info.set_error_record(&e);
             info.set_referers({1, 129});
             // Two referers fill slots 0 and 1, so 2 is the first empty slot. The refused call
             // must leave differ at 0.
             info.set_differ(2);
             EXPECT_EQ(info.differ, 0);
         }},
        {111, "IHDR",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 3);
             info.set_error_record(&e);
             info.normalize_ovra_info();
         }},
        {112, "APRM",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8);
             info.set_error_record(&e);
             // The field is set directly, so nothing looks at the value before
             // normalize_ovra_info() does. Run tables 1 and 2 exist; 3 is the first number past
             // them.
             info.run_table = 3;
             info.normalize_ovra_info();
         }},
        {113, "BPRM",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8);
             info.set_error_record(&e);
             info.set_sampling(3, 1);
             info.normalize_ovra_info();
         }},
        {114, "version 1 defaults without image_bit",
         [](ovra::ErrorRecord& e) {
             ovra::Info info;
             info.set_error_record(&e);
             info.set_v1_default();
             // The missing image_bit is reported, yet the marker table default is still filled in.
             // The call does not leave the parameters untouched when it fails.
             EXPECT_EQ(info.marker_table, 6);
         }},
        {160, "encoder with rejected parameters",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 3);
             info.set_error_record(&e);
             // These are the same 3-bit parameters as in the IHDR case, but built through a core
             // the record ends at 160 instead of 111. The core's report replaces the finer one,
             // and the later calls on the invalid coder must return -1 without changing it.
             ovra::CoreEnc enc(info);
             EXPECT_FALSE(enc.valid());
             EXPECT_EQ(enc.encode_line(-1), -1);
             EXPECT_EQ(enc.terminate(2), -1);
         }},
        {160, "decoder with rejected parameters",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8);
             info.set_referers({1, 241});
             info.set_error_record(&e);
             ovra::CoreDec dec(info);
             EXPECT_FALSE(dec.valid());
             EXPECT_EQ(dec.decode_line(), -1);
         }},
        {100, "order table 3",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8);
             info.set_error_record(&e);
             ovra::HuffmanEnc h(Prepared(info, true));
             // The coder starts valid, so the report can only come from the set_order() call that
             // follows. A bad order table also makes an already working coder invalid.
             ASSERT_TRUE(h.valid());
             h.set_order(3);
             EXPECT_FALSE(h.valid());
         }},
        {101, "run table 3",
         [](ovra::ErrorRecord& e) {
             // Prepared() runs while the run table is still good. Setting 3 before it would make
             // the core refuse the parameters, and HuffmanEnc would never see the value.
             ovra::Info info = Prepared(Base(8, 8), true);
             info.error = &e;
             info.run_table = 3;
             EXPECT_FALSE(ovra::HuffmanEnc(info).valid());
         }},
        {102, "error table 5",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), false);
             info.error = &e;
             info.error_table = 5;
             EXPECT_FALSE(ovra::HuffmanDec(info).valid());
         }},
        {103, "marker table 4",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), true);
             info.error = &e;
             info.marker_table = 4;
             EXPECT_FALSE(ovra::HuffmanEnc(info).valid());
         }},
        {104, "four tag bits",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), false);
             info.error = &e;
             info.tag_bit = 4;
             EXPECT_FALSE(ovra::HuffmanDec(info).valid());
         }},
        {150, "decoder lookup of marker table 6",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), false);
             info.error = &e;
             // Encoders accept marker table 6, but the decoder's symbol coder cannot be built with
             // it and reports an undefined code. The next case builds the same parameters through
             // CoreDec, where 35 takes the place of 150.
             info.marker_table = 6;
             EXPECT_FALSE(ovra::HuffmanDec(info).valid());
         }},
        {35, "decoder core with marker table 6",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8, 6);
             info.set_error_record(&e);
             EXPECT_FALSE(ovra::CoreDec(info).valid());
         }},
        {190, "two RUC referers",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), true);
             info.error = &e;
             // Code 240 appears twice, and a list may hold it only once. LrleEnc reports 190
             // itself; the two cases after this one show the cores replacing that with 46 for the
             // encoder and 35 for the decoder.
             info.set_referers({240, 1, 240});
             EXPECT_FALSE(ovra::LrleEnc(info).valid());
         }},
        {46, "encoder core with two RUC referers",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8);
             info.set_referers({240, 1, 240});
             info.set_error_record(&e);
             EXPECT_FALSE(ovra::CoreEnc(info).valid());
         }},
        {35, "decoder core with two RUC referers",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(8, 8);
             info.set_referers({240, 1, 240});
             info.set_error_record(&e);
             EXPECT_FALSE(ovra::CoreDec(info).valid());
         }},
        {120, "referer code without a reference",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), true);
             info.error = &e;
             ovra::InImageBuffer image(info, nullptr);
             ovra::Predictor r(info);
             r.set_code(50);
             r.init_pref(&image, info.cell_bytes);
         }},
        {130, "buffer without memory",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Prepared(Base(8, 8), true);
             info.error = &e;
             CountingAllocator a;
             // Allocation calls are counted from 1, so this fails the very first one. The
             // allocator is attached after Prepared(), whose own blocks are therefore not counted.
             a.fail_call = 1;
             info.allocator = &a.record;
             EXPECT_FALSE(ovra::OutCodeBuffer(info, nullptr).valid());
         }},

        // Malformed and truncated code.
        {30, "LIN after a unit",
         [](ovra::ErrorRecord& e) {
             // Order code 10 with residual 001 is one unit, and 11111 announces a marker: 110 is
             // LIN, 111 is EOI. The line needs two units, so the LIN arrives after only one. The
             // half-built line must not reach the sink.
             Decoder d(Base(2, 8), BitBytes("10 001  11111 110  10 001 11111 111"), e);
             EXPECT_EQ(d.dec->decode_line(), -1);
             EXPECT_TRUE(d.sink.bytes.empty());
         }},
        {32, "EOI after a unit",
         [](ovra::ErrorRecord& e) {
             Decoder d(Base(2, 8), BitBytes("10 001  11111 111"), e);
             // An EOI that comes too early gives 0, not the -1 of the other decoding failures.
             // Callers must treat 0 as the end of decoding and look at the record to tell why.
             EXPECT_EQ(d.dec->decode_line(), 0);
         }},
        {34, "items before the EOI",
         [](ovra::ErrorRecord& e) {
             // The line is one pixel wide, so the first unit completes it and decode_line()
             // succeeds. The second unit is still unread when terminate() looks for the EOI, and
             // that is what it reports.
             Decoder d(Base(1, 8), BitBytes("10 001  10 001  11111 111"), e);
             EXPECT_GT(d.dec->decode_line(), 0);
             EXPECT_EQ(d.dec->terminate(), -1);
         }},
        {181, "empty code",
         [](ovra::ErrorRecord& e) {
             Decoder d(Base(2, 8), Bytes{}, e);
             EXPECT_EQ(d.dec->decode_line(), -1);
         }},
        {181, "code ending on a pair boundary",
         [](ovra::ErrorRecord& e) {
             // Code is fetched in pairs of bytes. These groups make 5 + 5 + 5 + 1 = 16 bits,
             // exactly one pair, so the next fetch finds no first byte and reports 181.
             Decoder d(Base(8, 8), BitBytes("10 001 10 001 10 001 0"), e);
             EXPECT_EQ(d.dec->decode_line(), -1);
         }},
        {182, "code ending inside a pair",
         [](ovra::ErrorRecord& e) {
             // Seven bits fill a single byte, so the first byte of the pair arrives and the second
             // does not. That is 182, as opposed to 181 for a missing first byte.
             Decoder d(Base(8, 8), BitBytes("10 001 10"), e);
             EXPECT_EQ(d.dec->decode_line(), -1);
         }},
        {200, "order symbol naming an empty slot",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(4, 8);
             // With a single referer in the list, the order symbol 110 points past it. The run
             // length 00 behind it is well formed, so the slot is the only thing wrong.
             info.set_referers({1});
             Decoder d(info, BitBytes("110 00  11111 111"), e);
             EXPECT_EQ(d.dec->decode_line(), -1);
         }},
        {200, "symbol 4 under the exclusion",
         [](ovra::ErrorRecord& e) {
             // The first run, 0 00, leaves the line unfinished and puts the exclusion into force
             // for the next symbol. Under it 11110 has no order left to stand for, although the
             // code itself is in the table.
             Decoder d(Base(4, 8), BitBytes("0 00  11110 00  11111 111"), e);
             EXPECT_EQ(d.dec->decode_line(), -1);
         }},
        {33, "unknown marker fed directly",
         [](ovra::ErrorRecord& e) {
             Decoder d(Base(4, 8), Bytes{}, e);
             EXPECT_EQ(d.dec->feed_marker(9, 0), -1);
         }},
        {31, "text without memory",
         [](ovra::ErrorRecord& e) {
             CountingAllocator a;
             ovra::Info info = Base(4, 8);
             info.set_allocator(&a.record);
             // The stream starts with the text length, 3, followed by the three characters. The
             // marker is fed directly, so no marker code stands in front of them.
             Decoder d(info, Bytes{3, 'a', 'b', 'c'}, e);
             d.dec->set_text_callback(NoText);
             // The failure is armed only after the decoder is built, so its construction succeeds.
             // The next allocation, calls + 1, is the one made for the text.
             a.fail_call = a.calls + 1;
             EXPECT_EQ(d.dec->feed_marker(ovra::kMarkerTXT, 0), -1);
         }},

        // Refusing callbacks.
        {11, "line not taken",
         [](ovra::ErrorRecord& e) {
             Decoder d(Base(1, 8), BitBytes("10 001 11111 111"), e);
             // Sink calls are counted from 0, unlike allocation calls, so this refuses the first
             // line handed over.
             d.sink.refuse_call = 0;
             EXPECT_EQ(d.dec->decode_line(), -1);
         }},
        {21, "short line",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8), Bytes(8, 7), 2, e);
             en.source.short_at = 0;
             en.enc->encode_line(-1);
         }},
        {180, "full buffer not taken",
         [](ovra::ErrorRecord& e) {
             std::mt19937 rng(3);
             // Noise hardly compresses, so 4000 bytes fill the code buffer while the line is still
             // being coded. The refused write then comes from the full buffer (180) and not from
             // the final flush (171).
             Bytes noise(4000);
             for (auto& b : noise) {
                 b = uint8_t(rng());
             }
             Encoder en(Base(4000, 8), noise, 1, e);
             en.sinks[0].refuse_call = 0;
             en.enc->encode_line(-1);
         }},
        {171, "last bytes not taken",
         [](ovra::ErrorRecord& e) {
             // Four equal bytes code to so little that the buffer never fills. The callback is
             // first asked when terminate() flushes, which gives 171.
             Encoder en(Base(4, 8), Bytes(4, 7), 1, e);
             en.sinks[0].refuse_call = 0;
             en.enc->encode_line(-1);
             EXPECT_EQ(en.enc->terminate(ovra::kMarkerEOI), -1);
         }},

        // Markers the encoder refuses before writing anything.
        {43, "RAW with marker table 5",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8), Bytes(4, 7), 1, e);
             EXPECT_EQ(en.enc->encode_line(ovra::kMarkerRAW), -1);
             // The marker is checked before the line is fetched. A refused call therefore consumes
             // no input and writes nothing, and the caller can repeat it with another marker.
             EXPECT_EQ(en.source.next, 0);
             EXPECT_EQ(en.written(), 0);
         }},
        {43, "EOI as a line marker",
         [](ovra::ErrorRecord& e) {
             // Marker table 6 rules out the table as the reason: EOI is refused because it ends a
             // code and cannot start a line.
             Encoder en(Base(4, 8, 6), Bytes(4, 7), 1, e);
             EXPECT_EQ(en.enc->encode_line(ovra::kMarkerEOI), -1);
             EXPECT_EQ(en.written(), 0);
         }},
        {43, "FIL without its byte",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8, 6), Bytes(4, 7), 1, e);
             EXPECT_EQ(en.enc->encode_line(ovra::kMarkerFIL, nullptr), -1);
         }},
        {44, "TXT with marker table 5",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8), Bytes(4, 7), 1, e);
             EXPECT_EQ(en.enc->insert_marker(ovra::kMarkerTXT, "x"), -1);
             EXPECT_EQ(en.written(), 0);
         }},
        {44, "text of 256 bytes",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8, 6), Bytes(4, 7), 1, e);
             // The length of a text travels in one byte, which holds at most 255. This text is one
             // character too long and must be refused as a whole, not cut.
             const std::string text(256, 'x');
             EXPECT_EQ(en.enc->insert_marker(ovra::kMarkerTXT, text.c_str()), -1);
             EXPECT_EQ(en.written(), 0);
         }},
        {44, "LIN inserted",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8, 6), Bytes(4, 7), 1, e);
             EXPECT_EQ(en.enc->insert_marker(ovra::kMarkerLIN, nullptr), -1);
         }},
        {45, "EOB with marker table 5",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8), Bytes(4, 7), 1, e);
             const int32_t before = en.enc->encode_line(-1);
             EXPECT_EQ(en.enc->terminate(ovra::kMarkerEOB), -1);
             // encode_line() returns the number of code bytes so far. An unchanged total shows
             // that the refused end marker left nothing behind in the code.
             EXPECT_EQ(en.written(), before);
         }},
        {45, "LIN as the end",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8, 6), Bytes(4, 7), 1, e);
             en.enc->encode_line(-1);
             EXPECT_EQ(en.enc->terminate(ovra::kMarkerLIN), -1);
         }},
        {45, "RAW completion with marker table 5",
         [](ovra::ErrorRecord& e) {
             Encoder en(Base(4, 8), Bytes(4, 7), 1, e);
             const int32_t before = en.enc->encode_line(-1);
             // EOI alone is accepted with marker table 5. It is the second argument, asking for
             // RAW completion, that needs a marker this table does not have.
             EXPECT_EQ(en.enc->terminate(ovra::kMarkerEOI, true), -1);
             EXPECT_EQ(en.written(), before);
         }},
        {41, "CPY inside a vertical group",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(4, 8, 6);
             // Two lines are coded together as one vertical group, so a marker that replaces a
             // single line cannot be used. The check comes before the source is read.
             info.set_sampling(1, 2);
             Encoder en(info, Bytes(8, 7), 2, e);
             EXPECT_EQ(en.enc->encode_line(ovra::kMarkerCPY), -1);
             EXPECT_EQ(en.source.next, 0);
         }},
        {42, "FIL inside a vertical group",
         [](ovra::ErrorRecord& e) {
             ovra::Info info = Base(4, 8, 6);
             info.set_sampling(1, 2);
             Encoder en(info, Bytes(8, 7), 2, e);
             // A real fill byte is supplied so that the call is not refused with 43 for a missing
             // one.
             const uint8_t fill = 9;
             EXPECT_EQ(en.enc->encode_line(ovra::kMarkerFIL, &fill), -1);
             EXPECT_EQ(en.written(), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.code << ": " << c.what);
        // A fresh record for each case keeps a report from an earlier one from passing as the
        // expected result.
        ovra::ErrorRecord error;
        c.run(error);
        EXPECT_EQ(error.code(), c.code);
        // This must be fatal, since building a string from a null pointer is undefined. The lookup
        // after it throws if a code has no entry in kMessages, so a new case needs its message
        // added there.
        ASSERT_NE(error.message(), nullptr);
        EXPECT_EQ(std::string(error.message()), kMessages.at(c.code));
    }
}

// A coder without an error record still fails its calls.
TEST(CodecErrors, FailuresWithoutAnErrorRecord) {
    EXPECT_FALSE(ovra::CoreEnc(Base(8, 3)).valid());
    const Bytes empty;
    CodeSource source{&empty, 0, 0};
    LineSink sink;
    ovra::Info info = Base(2, 8);
    info.set_callbacks(CodeSource::Read, &source, LineSink::Write, &sink);
    ovra::CoreDec dec(info);
    // Construction succeeds with an empty code. The missing bytes are noticed by the first
    // decode_line().
    ASSERT_TRUE(dec.valid());
    EXPECT_EQ(dec.decode_line(), -1);
    EXPECT_EQ(dec.terminate(), -1);
    EXPECT_EQ(sink.calls, 0);
}

// Random code for many parameter sets: the decoder may fail, but never
// reads or writes outside its buffers (AddressSanitizer) and never hands on
// a line it could not decode.
TEST(CodecErrors, RandomCodeStaysInsideTheBuffers) {
    std::mt19937 rng(99);
    const int32_t bit_choices[] = {1, 2, 4, 8, 16, 24, 32};
    for (int round = 0; round < 400; ++round) {
        ovra::Info info;
        // The parameters drawn in each round must form a valid set, because the test asserts that
        // the decoder was built. That is why tags are kept to 8 bits and more, and sampling,
        // packing and colour transforms to 24.
        info.set_image(1 + int32_t(rng() % 64), 6, bit_choices[rng() % 7]);
        info.set_tables(1 + int32_t(rng() % 2), 1 + int32_t(rng() % 4), 5);
        if (info.image_bit >= 8 && rng() % 3 == 0) {
            info.set_tag_layout(1 + int32_t(rng() % 3), int32_t(rng() % 2));
        }
        if (info.image_bit == 24 && rng() % 2 == 0) {
            info.set_sampling(1 + int32_t(rng() % 2), 1 + int32_t(rng() % 2));
            info.set_packing(1 + int32_t(rng() % 2));
            info.set_colour_transform(1 + int32_t(rng() % 2));
        }
        if (rng() % 2 == 0) {
            info.set_multi_stream();
        }
        if (rng() % 3 == 0) {
            info.set_referers({240, 2, 131, 32});
        }
        info.set_error_kinds(1 + int32_t(rng() % 3), 1 + int32_t(rng() % 3));
        Streams streams;
        for (Bytes& s : streams) {
            s.resize(rng() % 200);
            for (auto& b : s) {
                // About a quarter of the bytes are forced to 0xFF. Eight ones spell the marker
                // prefix 11111 and the EOI 111, so markers turn up at odd places far more often
                // than plain noise would bring them.
                b = uint8_t(rng() % 4 == 0 ? 0xFF : rng());
            }
        }
        ovra::ErrorRecord error;
        DecoderRig rig(info, streams, error, int32_t(rng() % 3));
        ASSERT_TRUE(rig.dec->valid());
        int32_t written = 0;
        for (int y = 0; y < 6; ++y) {
            // Both 0 and -1 end the round, and either must have left a report. The sink count
            // below then equals the lines decoded successfully, so a failed line was never
            // delivered.
            if (rig.dec->decode_line() <= 0) {
                EXPECT_FALSE(error.ok());
                break;
            }
            ++written;
        }
        EXPECT_EQ(rig.sink.calls, written);
        // The result does not matter here. The call checks that ending a decoder that has already
        // failed also stays inside its buffers.
        rig.dec->terminate();
    }
}

// An allocator that fails its n-th call: construction fails with the
// core's report and everything allocated is released.
TEST(CodecErrors, AllocationFailureReleasesEverything) {
    for (bool encoder : {true, false}) {
        for (bool five : {false, true}) {
            ovra::Info info = Base(30, 24);
            info.set_sampling(2, 2);
            if (five) {
                info.set_multi_stream();
            }
            // A first pass without failures counts the blocks, so the loop below can fail every
            // one of them in turn.
            CountingAllocator all;
            info.set_allocator(&all.record);
            {
                if (encoder) {
                    ASSERT_TRUE(ovra::CoreEnc(info).valid());
                } else {
                    ASSERT_TRUE(ovra::CoreDec(info).valid());
                }
            }
            EXPECT_TRUE(all.live.empty());
            const int32_t blocks = all.calls;
            // Each stream in use costs two blocks and the others do not depend on the stream
            // count: 12 blocks for one stream, 20 for five. The encoder and the decoder need the
            // same number, and a new block in either changes this sum.
            EXPECT_EQ(blocks, 1 + 1 + (five ? 5 : 1) * 2 + 1 + 1 + 1 + 5);
            for (int32_t n = 1; n <= blocks; ++n) {
                SCOPED_TRACE(::testing::Message() << (encoder ? "encoder" : "decoder")
                                                  << (five ? " five" : " one") << " call " << n);
                CountingAllocator a;
                a.fail_call = n;
                ovra::ErrorRecord error;
                info.set_allocator(&a.record);
                info.set_error_record(&error);
                bool valid = true;
                if (encoder) {
                    valid = ovra::CoreEnc(info).valid();
                } else {
                    valid = ovra::CoreDec(info).valid();
                }
                EXPECT_FALSE(valid);
                // Failing the first block makes the shared base report 160. From the second block
                // on, the core that owns the failed part reports instead, 46 or 35.
                EXPECT_EQ(error.code(), n == 1 ? 160 : (encoder ? 46 : 35));
                EXPECT_TRUE(a.live.empty());
            }
        }
    }
}

// A coder built on a bump allocator of exactly the estimated size never
// sees a null, and codes its image.
TEST(CodecErrors, MemoryEstimatesCoverEveryBlock) {
    for (int32_t bits : {1, 8, 16, 24, 32}) {
        for (int32_t tag : {0, 2}) {
            if (tag != 0 && bits < 8) {
                continue;
            }
            for (bool five : {false, true}) {
                for (int32_t granularity : {1, 4, 64}) {
                    SCOPED_TRACE(::testing::Message()
                                 << bits << " bits, tag " << tag << (five ? " five" : " one")
                                 << " granularity " << granularity);
                    const int32_t width = 77;
                    ovra::Info info = Base(width, bits);
                    info.set_tag_layout(tag, 0);
                    if (five) {
                        info.set_multi_stream();
                    }
                    const int32_t enc_size = ovra::CoreEnc::encoder_memory(
                        width, bits, tag, true, false, five, granularity);
                    const int32_t dec_size = ovra::CoreDec::decoder_memory(
                        width, bits, tag, true, false, five, granularity);
                    ASSERT_GT(enc_size, 0);
                    ASSERT_GT(dec_size, 0);
                    // The fourth argument decides whether the coder object is counted. Without it
                    // the estimate must shrink, which matches the last check of this loop, where
                    // the object's size is added to the blocks used.
                    EXPECT_LT(ovra::CoreEnc::encoder_memory(width, bits, tag, false, false, five,
                                                            granularity),
                              enc_size);

                    // The braces matter: with round ones this line would declare a function taking
                    // a size_t, not an allocator.
                    BumpAllocator enc_bump{size_t(enc_size)};
                    BumpAllocator dec_bump{size_t(dec_size)};
                    std::mt19937 rng(uint32_t(bits + tag));
                    // The line and pixel sizes come from a separate core built before the bump
                    // allocator is attached, so it takes nothing from the measured memory.
                    const ovra::Info derived = Prepared(info, true);
                    Bytes image(size_t(derived.raw_line_bytes) * 4);
                    for (auto& b : image) {
                        b = uint8_t(rng() % 3);
                    }
                    if (tag != 0) {
                        // The tag sits in the last byte of each pixel; with 4-byte pixels these
                        // are bytes 3, 7, 11 and so on. Its code carries two bits, so a value
                        // above 3 could not come back from the decoder.
                        for (size_t i = size_t(derived.raw_pixel_bytes) - 1; i < image.size();
                             i += size_t(derived.raw_pixel_bytes)) {
                            image[i] &= 3;
                        }
                    }
                    ovra::Info enc_info = info;
                    enc_info.set_allocator(&enc_bump.record);
                    const EncodeResult e = Encode(enc_info, image, 4);
                    EXPECT_EQ(e.error, -1);
                    ovra::Info dec_info = info;
                    dec_info.set_allocator(&dec_bump.record);
                    const DecodeResult d = DecodeStreams(dec_info, e.streams, 4);
                    EXPECT_EQ(d.pixels, image);
                    // Equal pixels alone would not prove the estimate. These counts show that no
                    // request was turned down on the way.
                    EXPECT_EQ(enc_bump.nulls, 0);
                    EXPECT_EQ(dec_bump.nulls, 0);
                    // The coder object itself is the caller's here.
                    EXPECT_LE(enc_bump.used + ovra::block_bytes(sizeof(ovra::CoreEnc)),
                              size_t(enc_size));
                }
            }
        }
    }
    // Input sampled horizontally converts through a line of its own.
    ovra::Info info = Base(31, 24);
    info.set_sampling(2, 1);
    // The coder object is left out of this estimate, since it lives on the stack, and the fifth
    // argument asks for the extra conversion line. Without that line's share the construction
    // below could run out of memory.
    BumpAllocator bump(size_t(ovra::CoreEnc::encoder_memory(31, 24, 0, false, true, false, 4)));
    info.set_allocator(&bump.record);
    EXPECT_TRUE(ovra::CoreEnc(info).valid());
    EXPECT_EQ(bump.nulls, 0);
    // Parameters that no coder accepts, here 3 bits a pixel, give an estimate of 0. A caller must
    // test for 0 before reserving memory.
    EXPECT_EQ(ovra::CoreEnc::encoder_memory(31, 3, 0, true, false, false, 4), 0);
}
