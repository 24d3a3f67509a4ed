// The LRLE2 line encoder: the grouping of its records at a flush (runs,
// pairs, literal runs and patterns, record by record), the flush at the
// 128th record, the byte codes of its three back-ends, the strict-match
// stage reporting predictor ids, refusals, and random pages in every layout
// decoded back by the test's own LRLE2 decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "ES_EdgeSink2Mgr.h"
#include "ES_LRLE2EncodeHuffman.h"
#include "ES_LRLE2EncodeStrictMatch.h"
#include "ES_LRLE2Encoder.h"
#include "LogCapture.h"
#include "Lrle2Decoder.h"
#include "MemoryStreams.h"
#include "RandomLines.h"
#include "SIF_Registry.h"
#include "band_test_support.h"

namespace {

using enginetest::LineModel;
using enginetest::LogCapture;
using enginetest::MemoryStreamSet;
using enginetest::PageBuilder;

// A back-end double that writes each call as text.
struct Recorder {
    // ops must stay the first member. Self turns the coder pointer that a callback receives back
    // into a Recorder by a plain cast, which holds only while both share one address.
    ES_LRLE2Coder ops{};
    std::vector<std::string> calls;
    static Recorder* Self(ES_LRLE2Coder* c) { return reinterpret_cast<Recorder*>(c); }
    // Each pixel is taken as four bytes in the machine's own byte order, the same way the tests
    // copy colours in, so the printed number equals the value given to L(). memcpy keeps the read
    // valid at any alignment.
    static std::string Values(int32_t count, const uint8_t* pixels) {
        std::string s;
        for (int32_t i = 0; i < count; ++i) {
            uint32_t v;
            std::memcpy(&v, pixels + 4 * i, 4);
            s += " " + std::to_string(v);
        }
        return s;
    }
    Recorder() {
        // Kind 5 is the literal kind, the one whose pixels are printed. For other kinds px is not
        // read, so it may be null there. A return of 0 tells the caller to carry on.
        ops.PutRun = [](ES_LRLE2Coder* c, int32_t kind, int32_t count, const uint8_t* px) {
            Self(c)->calls.push_back("run " + std::to_string(kind) + " " + std::to_string(count) +
                                     (kind == 5 ? Values(count, px) : ""));
            return 0;
        };
        ops.PutRunPair = [](ES_LRLE2Coder* c, int32_t ka, int32_t ca, const uint8_t* pa,
                            int32_t kb, int32_t cb, const uint8_t* pb) {
            Self(c)->calls.push_back("pair " + std::to_string(ka) + " " + std::to_string(ca) +
                                     (ka == 5 ? Values(ca, pa) : "") + " / " +
                                     std::to_string(kb) + " " + std::to_string(cb) +
                                     (kb == 5 ? Values(cb, pb) : ""));
            return 0;
        };
        ops.PutCommand = [](ES_LRLE2Coder* c, int32_t code, int32_t count) {
            char text[32];
            std::snprintf(text, sizeof text, "cmd %02X %d", code, count);
            Self(c)->calls.push_back(text);
            return 0;
        };
        // The values are appended to the text of the latest call, so a command and its literals
        // compare as one string such as "cmd C4 8 : 4 5 5 5". A call must already be recorded,
        // since back() on an empty vector is undefined.
        ops.PutLiterals = [](ES_LRLE2Coder* c, int32_t count, const uint8_t* px) {
            Self(c)->calls.back() += " :" + Values(count, px);
            return 0;
        };
    }
};

// A literal record covers one pixel, has kind 5 and carries the pixel's value. Runs made by R
// carry 0 there, as their pixels come from a predictor.
ES_LRLE2Symbol L(uint32_t v) {
    return {1, 5, v};
}
ES_LRLE2Symbol R(int32_t kind, int32_t length) {
    return {length, kind, 0};
}

// The fields are layout, distance, four predictor masks and options. Both defaults say layout 5,
// so they agree when Make is given no other layout.
constexpr ES_OVRA2PredictorConfig kMono = {5, 8, {31, 31, 3, 31}, 0};
constexpr ES_OVRA2PredictorConfig kColour = {5, 1, {31, 31, 3, 31}, 0};

class Lrle2 : public band_test::BandTest {
  protected:
    // The base set-up runs first because the store is allocated from pool_. The assertion stops a
    // test from running without a store.
    void SetUp() override {
        BandTest::SetUp();
        const ES_StageInfo r = {1, 0, 6, 0, 32, 3, 1, 1};
        store_ = ES_BandStore_Create(pool_, kMaxWidth, 64, 4, &r);
        ASSERT_NE(store_, nullptr);
    }
    // Teardown goes in reverse: the encoder with its own store reference, then the fixture's
    // reference, then the base class.
    void TearDown() override {
        Drop();
        ES_BandStore_Release(store_);
        BandTest::TearDown();
    }
    // Replaces any earlier encoder. A non-zero layout takes the place of the one in the
    // configurations: Make(1) codes layout 1 although kMono and kColour say 5. With 0 the
    // configurations decide, and they have to agree.
    ES_Stage* Make(int32_t layout, ES_OVRA2PredictorConfig mono = kMono,
                   ES_OVRA2PredictorConfig colour = kColour) {
        Drop();
        // The encoder takes over one store reference, so it is added before the call. If creation
        // fails nobody owns that reference, and it is released below to keep the count balanced.
        ES_BandStore_AddRef(store_);
        encoder_ = ES_EdgeSink2_CreateEncoder(
            0x2002, layout, 1, 8, 0, &monoFormat_, &mono, 8, 0, &colourFormat_, &colour, store_,
            set_.Set(), 0, SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(), pool_);
        if (encoder_ == nullptr) {
            ES_BandStore_Release(store_);
        }
        return encoder_;
    }
    void Drop() {
        if (encoder_ != nullptr) {
            encoder_->Destroy(encoder_);
            encoder_ = nullptr;
        }
    }
    // Sends one page of one raster through the encoder, calling fill for each line. It returns the
    // first non-zero result of StartRaster or PutLine, which also ends the loop, or else the
    // result of FinishRaster. EndPage runs in either case, so the encoder can be used for another
    // page after a failure.
    int Code(int32_t selector, int32_t width, int32_t height,
             const std::function<void(int32_t, ES_Line*)>& fill) {
        const ES_PixelFormat& f = selector != 0 ? monoFormat_ : colourFormat_;
        EXPECT_EQ(encoder_->StartPage(encoder_, selector, nullptr), 0);
        int r = encoder_->StartRaster(encoder_, width, height, &f);
        for (int32_t y = 0; r == 0 && y < height; ++y) {
            ES_Line* line = ES_BandStore_GetLine(store_);
            EXPECT_NE(line, nullptr);
            // Lines come back from the store for reuse, so the edge count and raster mode of an
            // earlier use are cleared before fill adds its own edges.
            line->edgeCount = 0;
            line->rasterMode = 0;
            fill(y, line);
            // The line is handed over here and not released afterwards, even on failure. The tests
            // that compare freeLineCount with lineCount rely on the encoder giving it back.
            r = encoder_->PutLine(encoder_, line);
        }
        if (r == 0) {
            r = encoder_->FinishRaster(encoder_);
        }
        encoder_->EndPage(encoder_, 0);
        return r;
    }

    // Wide enough for the widest raster in these tests, 5001 pixels.
    static constexpr int32_t kMaxWidth = 5200;
    ES_BandStore* store_ = nullptr;
    ES_Stage* encoder_ = nullptr;
    MemoryStreamSet set_;
    // The first number is the colour type and the second the bytes per pixel. Code passes the
    // address of one of these members to StartRaster, so a test that changes a member must do so
    // before Make for both to see the same format.
    ES_PixelFormat monoFormat_ = {1, 1, 0, 0};
    ES_PixelFormat colourFormat_ = {4, 4, 1, 3};
};

} // namespace

// The grouping of a flush, record by record, with the cases that fix it.
TEST(Lrle2Group, RecordsGroupIntoRunsPairsAndPatterns) {
    struct Case {
        const char* name;
        std::vector<ES_LRLE2Symbol> records;
        std::vector<std::string> calls;
    };
    std::vector<ES_LRLE2Symbol> forty;
    // The expected text for the forty literals. The value 33 goes into neither string, because it
    // is the single literal in the second half of the pair and is written out in the case itself.
    // The rest, 34 to 40, makes the run of 7.
    std::string first32, last7;
    for (uint32_t i = 1; i <= 40; ++i) {
        forty.push_back(L(i));
        (i <= 32 ? first32 : last7) += i == 33 ? "" : " " + std::to_string(i);
    }
    // Ten periods of one literal and three left pixels give 10 * 4 = 40 pixels, and a single value
    // is stored per period.
    std::vector<ES_LRLE2Symbol> tenC6;
    std::string tenValues;
    for (uint32_t i = 1; i <= 10; ++i) {
        tenC6.push_back(L(i));
        tenC6.push_back(R(0, 3));
        tenValues += " " + std::to_string(i);
    }
    // Commands C0 and C1 stand for one or two left pixels followed by a literal; C4 and C6 for a
    // literal followed by one or three. A longer left run can stay in the pattern if it splits
    // into whole periods. In the C1 case the run of 5 after literal 8 is read as two left, a
    // literal repeating 8, and two left, hence the values 7 8 8 9. In the last case a run of 2
    // cannot be split for a period of 2, so a new command starts.
    const Case cases[] = {
        {"5000 pixels of the left predictor",
         {R(0, 2048), R(0, 2048), R(0, 904)},
         {"run 0 2048", "run 0 2048", "run 0 904"}},
        {"left 2, literal, left 2, literal, left 5, literal: one pattern C1",
         {R(0, 2), L(7), R(0, 2), L(8), R(0, 5), L(9)},
         {"cmd C1 12 : 7 8 8 9"}},
        {"40 literals: a pair of 32 and 1, then a literal run of 7",
         forty,
         {"pair 5 32" + first32 + " / 5 1 33", "run 5 7" + last7}},
        {"runs of 10 and 20: one pair", {R(0, 10), R(1, 20)}, {"pair 0 10 / 1 20"}},
        {"a literal and a left run of 3, ten times: one pattern C6", tenC6,
         {"cmd C6 40 :" + tenValues}},
        {"a literal and a longer left run: copies of its value",
         {L(4), R(0, 1), L(5), R(0, 5)},
         {"cmd C4 8 : 4 5 5 5"}},
        {"a run longer than 32 stands alone, a lone literal too",
         {R(3, 33), L(6)},
         {"run 3 33", "run 5 1 6"}},
        {"a left run of 4 and a literal: a pair", {R(0, 4), L(2)}, {"pair 0 4 / 5 1 2"}},
        {"a longer run that does not fit the period ends the pattern",
         {R(0, 1), L(1), R(0, 2), L(2)},
         {"cmd C0 2 : 1", "cmd C1 3 : 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        ASSERT_EQ(ES_LRLE2Encoder_Group(&rec.ops, c.records.data(), int32_t(c.records.size())), 0);
        EXPECT_EQ(rec.calls, c.calls);
    }
    // A pattern stops at 252 pixels: (left 1, literal) 130 times.
    std::vector<ES_LRLE2Symbol> many;
    // 130 periods of two pixels are 260 pixels. The first command takes 126 periods, 252 pixels,
    // and the remaining four periods make a second command of 8.
    for (uint32_t i = 0; i < 130; ++i) {
        many.push_back(R(0, 1));
        many.push_back(L(i));
    }
    Recorder rec;
    ES_LRLE2Encoder_Group(&rec.ops, many.data(), int32_t(many.size()));
    ASSERT_EQ(rec.calls.size(), 2u);
    EXPECT_EQ(rec.calls[0].substr(0, 10), "cmd C0 252");
    // The trailing space belongs to the check: without it a count such as 80 would pass too.
    EXPECT_EQ(rec.calls[1].substr(0, 9), "cmd C0 8 ");
}

// The byte codes of the back-ends and where the literal bytes go.
TEST_F(Lrle2, BackEndBytes) {
    // Twelve different bytes, three pixels of four, so a byte sent to the wrong stream or place
    // shows in the comparison.
    const uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const ES_OVRA2PredictorConfig layout5 = {5, 1, {}, 0};
    using CreateFn = decltype(&ES_LRLE2EncodeHuffmanSymbolSeparation_Create);
    // codes runs between Begin and Finish, and streams is the full expected output, including
    // streams that must stay empty.
    struct Case {
        const char* name;
        CreateFn create;
        ES_PixelFormat format;
        std::function<void(ES_LRLE2Coder*)> codes;
        std::vector<std::vector<uint8_t>> streams;
    };
    // A run takes two bytes: the kind in the top three bits, two set bits, then the length less
    // one in eleven bits. Kind 1 over 2048 gives 0x20 + 0x18 + 7 = 0x3F, then 0xFF. A pair holds
    // both kinds in three bits each and both lengths less one in five bits each: 000 101 11111
    // 00000 is 0x17 0xE0. A command is followed by its count less one, so 256 pixels still fit in
    // one byte.
    const Case cases[] = {
        {"run of kind 1 over 2048", ES_LRLE2EncodeHuffmanSymbolSeparation_Create, {1, 1, 0, 0},
         [](ES_LRLE2Coder* c) { c->PutRun(c, 1, 2048, nullptr); }, {{0x3F, 0xFF}, {}}},
        {"run of kind 0 over 1", ES_LRLE2EncodeHuffmanSymbolSeparation_Create, {1, 1, 0, 0},
         [](ES_LRLE2Coder* c) { c->PutRun(c, 0, 1, nullptr); }, {{0x18, 0x00}, {}}},
        {"literal run of 3, symbol separation", ES_LRLE2EncodeHuffmanSymbolSeparation_Create,
         {4, 4, 1, 3}, [&](ES_LRLE2Coder* c) { c->PutRun(c, 5, 3, px); },
         {{0xB8, 0x02}, {1, 5, 9}, {2, 6, 10}, {3, 7, 11}, {4, 8, 12}}},
        {"pair of a left run of 32 and one literal", ES_LRLE2EncodeHuffmanPixelInterleave_Create,
         {4, 4, 1, 3}, [&](ES_LRLE2Coder* c) { c->PutRunPair(c, 0, 32, nullptr, 5, 1, px); },
         {{0x17, 0xE0, 1, 2, 3, 4}}},
        {"command over 256", ES_LRLE2EncodeHuffmanPixelInterleave_Create, {1, 1, 0, 0},
         [](ES_LRLE2Coder* c) { c->PutCommand(c, 0xC0, 256); }, {{0xC0, 0xFF}}},
        {"plane interleave: codes in all four, byte j in stream j",
         ES_LRLE2EncodeHuffmanPlaneInterleave_Create, {4, 4, 1, 3},
         [&](ES_LRLE2Coder* c) {
             // The command byte and its count are repeated in all four planes, while each literal
             // pixel is split, one byte to each plane.
             c->PutCommand(c, 0xC4, 4);
             c->PutLiterals(c, 2, px);
         },
         {{0xC4, 3, 1, 5}, {0xC4, 3, 2, 6}, {0xC4, 3, 3, 7}, {0xC4, 3, 4, 8}}},
        {"colour type 2, extra byte last: bytes 0..2",
         ES_LRLE2EncodeHuffmanPixelInterleave_Create, {2, 4, 2, 0},
         [&](ES_LRLE2Coder* c) { c->PutRun(c, 5, 2, px); }, {{0xB8, 0x01, 1, 2, 3, 5, 6, 7}}},
        {"colour type 2, extra byte first: bytes 1..3",
         ES_LRLE2EncodeHuffmanPixelInterleave_Create, {2, 4, 1, 0},
         [&](ES_LRLE2Coder* c) { c->PutRun(c, 5, 2, px); }, {{0xB8, 0x01, 2, 3, 4, 6, 7, 8}}},
        {"a page with no codes", ES_LRLE2EncodeHuffmanSymbolSeparation_Create, {4, 4, 1, 3},
         [](ES_LRLE2Coder*) {}, {{}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStreamSet set;
        // Both configurations and formats are the same, so the selector given to Begin makes no
        // difference to the expected bytes.
        ES_LRLE2Coder* coder = c.create(8, 0, &c.format, &layout5, 8, 0, &c.format, &layout5,
                                        set.Set(), nullptr, pool_);
        ASSERT_NE(coder, nullptr);
        ASSERT_EQ(coder->Begin(coder, 1), 0);
        c.codes(coder);
        ASSERT_EQ(coder->Finish(coder), 0);
        EXPECT_EQ(set.Streams(), c.streams);
        EXPECT_EQ(set.closes, 1);
        // These outputs are tiny, so a stream needs no more than one write, made when the page is
        // finished.
        for (const auto& w : set.writes) {
            EXPECT_LE(w.size(), 1u); // nothing written for an empty stream
        }
        coder->Destroy(coder);
    }
}

// Begin refuses what a layout cannot code; a set that does not open fails
// Begin; a failed buffer write drops its bytes and fails the page.
TEST_F(Lrle2, BackEndRefusalsAndFailedWrites) {
    LogCapture log;
    const ES_OVRA2PredictorConfig cfg = {5, 1, {}, 0};
    struct Refusal {
        decltype(&ES_LRLE2EncodeHuffmanSymbolSeparation_Create) create;
        ES_PixelFormat format;
        uint32_t depth;
    } refusals[] = {
        {ES_LRLE2EncodeHuffmanSymbolSeparation_Create, {4, 4, 1, 3}, 2},
        {ES_LRLE2EncodeHuffmanPlaneInterleave_Create, {2, 4, 2, 0}, 0},
        {ES_LRLE2EncodeHuffmanSymbolSeparation_Create, {3, 4, 2, 0}, 0},
        {ES_LRLE2EncodeHuffmanPixelInterleave_Create, {2, 4, 0, 0}, 0},
        {ES_LRLE2EncodeHuffmanPixelInterleave_Create, {7, 4, 0, 0}, 0},
    };
    MemoryStreamSet set;
    for (const Refusal& r : refusals) {
        ES_LRLE2Coder* c = r.create(8, r.depth, &r.format, &cfg, 8, r.depth, &r.format, &cfg,
                                    set.Set(), nullptr, pool_);
        EXPECT_EQ(c->Begin(c, 0), -1);
        c->Destroy(c);
    }
    // The format is checked before the stream set is opened, so a refused page leaves no output
    // that would need closing.
    EXPECT_EQ(set.opens, 0);

    const ES_PixelFormat mono = {1, 1, 0, 0};
    for (auto create : {ES_LRLE2EncodeHuffmanPixelInterleave_Create,
                        ES_LRLE2EncodeHuffmanPlaneInterleave_Create,
                        ES_LRLE2EncodeHuffmanSymbolSeparation_Create}) {
        MemoryStreamSet s;
        ES_LRLE2Coder* c = create(8, 0, &mono, &cfg, 8, 0, &mono, &cfg, s.Set(), nullptr, pool_);
        // A failed open must leave the coder usable: the same object begins again below once
        // opening works.
        s.failOpen = true;
        EXPECT_EQ(c->Begin(c, 1), -1);
        s.failOpen = false;
        s.failStream = 0;
        s.failAfter = 0;
        ASSERT_EQ(c->Begin(c, 1), 0);
        // Each run is two bytes, so this makes 1,048,596 bytes, 20 more than 1 MiB. That forces a
        // write while the page is still being coded. The results of PutRun are not checked here,
        // because the failure has to be remembered and reported by Finish.
        for (int i = 0; i < (1 << 19) + 10; ++i) { // more than 1 MiB of codes
            c->PutRun(c, 1, 7, nullptr);
        }
        EXPECT_EQ(c->Finish(c), -1);
        // The one close belongs to the page whose write failed: Finish closes the set even though
        // it returns -1, and the earlier failed open adds no close.
        EXPECT_EQ(s.closes, 1);
        EXPECT_TRUE(s.data[0].empty());
        // The next page starts clean.
        s.failStream = -1;
        ASSERT_EQ(c->Begin(c, 1), 0);
        c->PutRun(c, 1, 7, nullptr);
        EXPECT_EQ(c->Finish(c), 0);
        // Exactly one run code, 0x38 0x06 for kind 1 over 7, proves that neither bytes nor the
        // error state of the failed page carried over.
        EXPECT_EQ(s.data[0], (std::vector<uint8_t>{0x38, 0x06}));
        c->Destroy(c);
    }
    EXPECT_TRUE(log.Contains("Fatal Error at EdgeSink2/Codec2/LRLE/src/ES_LRLE2EncodeHuffman"));
}

// Through the encoder: 5000 equal pixels after a literal, and the flush at
// the 128th record of a line of literals.
TEST_F(Lrle2, EncoderFlushPoints) {
    ASSERT_NE(Make(1), nullptr);
    const uint32_t colour = 0x01020304;
    ASSERT_EQ(Code(0, 5001, 1,
                   [&](int32_t, ES_Line* l) {
                       // The ends of an edge are inclusive, so 0 to 5000 covers all 5001 pixels.
                       // The first becomes a literal and the other 5000 match their left
                       // neighbour.
                       l->edges[0] = {0, 0, 5000, {}};
                       std::memcpy(l->edges[0].paint.colour, &colour, 4);
                       l->edgeCount = 1;
                   }),
              0);
    std::vector<enginetest::Lrle2Code> codes;
    std::string error;
    enginetest::Lrle2Form form;
    form.layout = 1;
    ASSERT_TRUE(enginetest::Lrle2Read(set_.Streams(), form, &codes, &error)) << error;
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[0].kindA, 5);
    EXPECT_EQ(codes[0].values, std::vector<uint32_t>{colour});
    // 5000 left pixels exceed the 2048 that one run code can hold, so they are cut into 2048 +
    // 2048 + 904.
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(codes[size_t(i)].kind, enginetest::Lrle2Code::Run);
        EXPECT_EQ(codes[size_t(i)].kindA, 0);
        EXPECT_EQ(codes[size_t(i)].countA, i < 3 ? 2048 : 904);
    }

    // 201 literals: a flush after 128 of them (three pairs and a run of 29),
    // then two pairs and a run of 7 at the line end.
    ASSERT_EQ(Code(0, 201, 1,
                   [&](int32_t, ES_Line* l) {
                       // A raster edge takes its pixels from memory instead of one flat colour. It
                       // points at the line's own pixel buffer, and rasterMode is set to match.
                       l->edges[0] = {ES_FLAG_RASTER, 0, 200, {}};
                       l->edges[0].paint.pixels = l->pixels;
                       for (uint32_t x = 0; x < 201; ++x) {
                           // Each x gives a different value, so no pixel equals its left neighbour
                           // and the whole line stays literal.
                           const uint32_t v = x * 0x01010101u + 0x100;
                           std::memcpy(l->pixels + 4 * x, &v, 4);
                       }
                       l->edgeCount = 1;
                       l->rasterMode = 1;
                   }),
              0);
    codes.clear();
    ASSERT_TRUE(enginetest::Lrle2Read(set_.Streams(), form, &codes, &error)) << error;
    std::vector<std::pair<int, int>> shape; // (countA, countB) of pairs, (count, 0) of runs
    for (const auto& c : codes) {
        shape.push_back({c.countA, c.kind == enginetest::Lrle2Code::Pair ? c.countB : 0});
    }
    // The flush splits 201 into 128 and 73 literals. A pair takes 32 + 1 = 33, so 128 gives three
    // pairs and 29 over, and 73 gives two pairs and 7 over. Without the flush the pairs would run
    // on past the 128th record.
    EXPECT_EQ(shape, (std::vector<std::pair<int, int>>{
                         {32, 1}, {32, 1}, {32, 1}, {29, 0}, {32, 1}, {32, 1}, {7, 0}}));
}

// The strict-match stage of LRLE2 names predictors by id and keeps the
// lower id on a tie; its set-up refuses distances beyond the margin.
TEST_F(Lrle2, StrictMatchReportsIds) {
    const ES_StageInfo info = {1, 0, 1, 0, 32, 3, 1, 1};
    const uint32_t A = 0x10203040, B = 0x50607080, C = 0x0A0B0C0D;
    // The mask 12 has bits 2 and 3 set, leaving just the two predictors that are meant to tie.
    // config is not const because its distance is changed later, after the stage has been created
    // from it.
    ES_OVRA2PredictorConfig config = {5, 1, {12, 12, 12, 12}, 0};
    ES_LRLE2StrictMatch* stage = ES_LRLE2EncodeStrictMatch_Create(
        &monoFormat_, &config, &colourFormat_, &config, &info, SIF_GetLevelToTagTable(), pool_);
    ASSERT_NE(stage, nullptr);
    ASSERT_EQ(stage->Setup(stage, 20, 10, 0, 0xFF), 0);
    ES_Line* above = ES_BandStore_GetLine(store_);
    ES_Line* current = ES_BandStore_GetLine(store_);
    // Rewrites a line as flat spans of first pixel, last pixel and colour, both ends included.
    const auto spans = [](ES_Line* l, std::vector<std::array<uint32_t, 3>> s) {
        l->edgeCount = 0;
        l->rasterMode = 0;
        for (auto& e : s) {
            ES_Edge& edge = l->edges[l->edgeCount++];
            edge = {0, int16_t(e[0]), int16_t(e[1]), {}};
            std::memcpy(edge.paint.colour, &e[2], 4);
        }
    };
    // In the current line A covers 5 to 14. Above, it reaches one pixel further on each side, 4 to
    // 15, so looking straight up or one pixel to either side matches for the same ten pixels. C at
    // pixel 15 ends the match.
    spans(above, {{0, 3, B}, {4, 15, A}, {16, 19, B}});
    spans(current, {{0, 4, B}, {5, 14, A}, {15, 19, C}});
    // The margins are laid down by hand, since these lines do not pass through an encoder: 32
    // pixels before the line and 3 after it. They sit outside the counted edges, at index -1 and
    // just after the last of the three spans.
    above->edges[-1] = {2, -32, -1, {{0xFF, 0xFF, 0xFF, 0xFF}}};
    above->edges[3] = {2, 20, 22, {{0xFF, 0xFF, 0xFF, 0xFF}}};
    stage->StartLine(stage, current, above);
    // Moves to pixel 5, where the run of A starts, before asking for a match.
    stage->Advance(stage, 5);
    int32_t length = 0, id = 0;
    ES_OVRA2LiteralRecord literal{};
    ASSERT_EQ(stage->FindRun(stage, &length, &id, &literal), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(id, 2); // predictors 2 and 3 both give 10
    ES_BandStore_ReleaseLine(store_, above);
    ES_BandStore_ReleaseLine(store_, current);

    LogCapture log;
    // One more than the 32 pixels of left margin. Setup is called again with no new configuration,
    // so the stage must read the distance through the pointer it got at creation.
    config.distance = 33;
    EXPECT_EQ(stage->Setup(stage, 20, 10, 0, 0xFF), -1);
    EXPECT_TRUE(log.Contains("Fatal Error at EdgeSink2/Codec2/LRLE/src/ES_LRLE2EncodeStrictMatch"));
    stage->Destroy(stage);
}

// Layouts that disagree make no encoder; Null2 fails its first line and
// gives it back.
TEST_F(Lrle2, EncoderRefusals) {
    ES_OVRA2PredictorConfig four = kColour;
    four.layout = 4;
    EXPECT_EQ(Make(0, kMono, four), nullptr);
    // Here both configurations agree, so it is the layout value itself that is refused.
    four.layout = 7;
    EXPECT_EQ(Make(0, four, four), nullptr);

    // As in Make, the encoder takes over a store reference; Destroy at the end of this part gives
    // it up.
    ES_BandStore_AddRef(store_);
    ES_Stage* null2 = ES_EdgeSink2_CreateEncoder(
        0x2000, 5, 1, 8, 0, &monoFormat_, &kMono, 8, 0, &colourFormat_, &kColour, store_,
        set_.Set(), 0, SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(), pool_);
    ASSERT_NE(null2, nullptr);
    ES_EdgeSinkSettings settings{};
    settings.encoderType = 0x2000;
    ES_EdgeSink2_SetEncoderSlots(null2, &settings);
    ASSERT_EQ(null2->StartPage(null2, 0, nullptr), 0);
    // Selector 0 chose the colour format for this page, so the mono format is refused. The page
    // survives that, and the next StartRaster succeeds.
    EXPECT_EQ(null2->StartRaster(null2, 10, 2, &monoFormat_), -1); // not the selected format
    ASSERT_EQ(null2->StartRaster(null2, 10, 2, &colourFormat_), 0);
    EXPECT_EQ(null2->GetLine(null2), nullptr);
    // The encoder offers no line of its own, so one is taken straight from the store. PutLine must
    // return it even though it fails, which the line count below confirms.
    ES_Line* line = ES_BandStore_GetLine(store_);
    line->edges[0] = {0, 0, 9, {}};
    line->edgeCount = 1;
    EXPECT_EQ(null2->PutLine(null2, line), -1);
    EXPECT_EQ(null2->FinishRaster(null2), -1);
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    null2->Destroy(null2);

    // Distance 33 and a colour type above 4 refuse the page.
    ASSERT_NE(Make(5, kMono, {5, 33, {31, 31, 3, 31}, 0}), nullptr);
    EXPECT_EQ(Code(0, 20, 1, [](int32_t, ES_Line*) {}), -1);
    // The member itself is changed, so the encoder is created with the same format that
    // StartRaster receives. The refusal then comes from the colour type and not from a mismatch
    // between the two.
    colourFormat_ = {5, 4, 1, 3};
    ASSERT_NE(Make(5), nullptr);
    EXPECT_EQ(Code(0, 20, 1, [](int32_t, ES_Line*) {}), -1);
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
}

// Random pages in every layout and both pixel sizes decode back exactly.
TEST_F(Lrle2, RandomPagesDecodeBackExactly) {
    struct Case {
        int32_t layout, selector;
        uint32_t distance;
        uint32_t masks[4];
        uint32_t options;
        int32_t width, height;
    };
    // The cases mix both pixel sizes, a page one pixel wide, masks with no bit set, and distance
    // 32, the largest that still fits the left margin.
    const Case cases[] = {
        {5, 0, 1, {31, 31, 3, 31}, 0x80000000u, 301, 30}, {5, 1, 8, {31, 31, 3, 31}, 0, 257, 30},
        {1, 0, 2, {31, 31, 31, 31}, 0x80000000u, 97, 30}, {1, 1, 32, {0, 0, 0, 0}, 0, 150, 20},
        {4, 0, 1, {2, 8, 16, 20}, 0x80000000u, 200, 30},  {4, 1, 5, {31, 31, 3, 31}, 0, 1, 9},
    };
    // A fixed start makes a failure repeatable, and counting up gives each case a different page.
    uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.layout) + " selector " +
                     std::to_string(c.selector));
        ES_OVRA2PredictorConfig config = {uint32_t(c.layout), c.distance, {}, c.options};
        std::memcpy(config.predictorMasks, c.masks, sizeof c.masks);
        ASSERT_NE(Make(0, config, config), nullptr);
        const int32_t bpp = c.selector != 0 ? 1 : 4;
        PageBuilder builder(c.width, bpp, c.options != 0, seed++);
        // The builder records the intended pixel values of each line while it fills the edges, so
        // the decoded page is compared with what was drawn and not with anything the encoder
        // produced.
        std::vector<LineModel> models(size_t(c.height));
        ASSERT_EQ(Code(c.selector, c.width, c.height,
                       [&](int32_t y, ES_Line* l) { builder.Fill(l, &models[size_t(y)]); }),
                  0);
        enginetest::Lrle2Form form;
        form.layout = c.layout;
        form.components = bpp == 1 ? 1 : 4;
        // The decoder needs the same background and distance as the encoder, because predictors
        // near the page borders look at pixels outside it. The background is 0 for one-byte pixels
        // and for layout 4, and all ones for the other four-byte cases.
        form.background = bpp == 1 ? 0 : c.layout == 4 ? 0 : 0xFFFFFFFF;
        form.distance = int(c.distance);
        std::vector<uint32_t> pixels;
        std::string error;
        ASSERT_TRUE(
            enginetest::Lrle2Decode(set_.Streams(), c.width, c.height, form, &pixels, &error))
            << error;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                ASSERT_EQ(pixels[size_t(y) * size_t(c.width) + size_t(x)],
                          models[size_t(y)].values[size_t(x)])
                    << "x " << x << " y " << y;
            }
        }
        // After each page every line must be back in the store; a line kept by the encoder would
        // show here.
        EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    }
}
