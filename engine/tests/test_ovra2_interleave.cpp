// The pixel- and plane-interleave back-ends of the OVRA2 encoder: exact bits
// of empty pages and a literal, where component bytes go, the extra
// component of three-component pixels, refusals, failed writes, and random
// pages through the encoder in layouts 1 and 4 read back by krnv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2EncodeHuffmanInterleave.h"
#include "LogCapture.h"
#include "MemoryStreams.h"
#include "RandomLines.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LineModel;
using enginetest::MemoryStreamSet;
using enginetest::PageBuilder;

// The record holds the two pointers, not copies of the pixels, so both arrays must outlive the
// PutLiteral call that takes it. With the default flags both pixels carry tag 0 and the tags do
// not differ.
ES_OVRA2LiteralRecord Literal(const uint8_t* current, const uint8_t* left, int32_t cf = 0,
                              int32_t lf = 0) {
    ES_OVRA2LiteralRecord r{};
    r.current = current;
    r.left = left;
    r.currentFlags = cf;
    r.leftFlags = lf;
    return r;
}

// Format and configuration are members because the create functions take them by address. Each
// Make overwrites them and uses the same set_, so the tests destroy one coder before they make the
// next.
class Interleave : public band_test::BandTest {
  protected:
    // The same depth, format and configuration go in for both selector values, so a test may call
    // Begin with 0 or 1 and get the same pixels. The plane back-end gets layout 4, the pixel
    // back-end layout 1.
    ES_OVRA2Coder* Make(bool plane, ES_PixelFormat format, uint32_t depth = 0) {
        format_ = format;
        config_ = {uint32_t(plane ? 4 : 1), 1, {31, 31, 3, 31}, 0};
        auto create = plane ? ES_OVRA2EncodeHuffmanPlaneInterleave_Create
                            : ES_OVRA2EncodeHuffmanPixelInterleave_Create;
        ES_OVRA2Coder* c = create(8, depth, &format_, &config_, 8, depth, &format_, &config_,
                                  set_.Set(), SIF_GetTagToLevelTable(), pool_);
        EXPECT_NE(c, nullptr);
        return c;
    }
    ES_PixelFormat format_{};
    ES_OVRA2PredictorConfig config_{};
    MemoryStreamSet set_;
};

} // namespace

TEST_F(Interleave, ExactBytes) {
    static const uint8_t zero[4] = {0, 0, 0, 0};
    // Empty pages: the end code and padding, in every stream.
    ES_OVRA2Coder* c = Make(false, {4, 4, 1, 3});
    ASSERT_EQ(c->Begin(c, 1), 0);
    ASSERT_EQ(c->Finish(c), 0);
    // The end code 11111 111 is exactly eight bits, so the one stream is a single byte with no
    // padding.
    EXPECT_EQ(set_.Streams(), (std::vector<std::vector<uint8_t>>{{0xFF}}));
    // A colour-type-4 literal with four zero differences: 10 000 000 000 000,
    // the end code 11111 111, two padding bits.
    ASSERT_EQ(c->Begin(c, 1), 0);
    // The coder begins a second page after Finish, and the set then holds the bytes of that page
    // alone.
    const ES_OVRA2LiteralRecord r = Literal(zero, zero);
    c->PutLiteral(c, &r);
    ASSERT_EQ(c->Finish(c), 0);
    // The 14 bits of the literal give 10 000000 = 0x80 and 000000, which the first two bits of the
    // end code complete to 0x03. Its other six bits and two padding ones make 0xFF.
    EXPECT_EQ(set_.Streams(), (std::vector<std::vector<uint8_t>>{{0x80, 0x03, 0xFF}}));
    c->Destroy(c);

    c = Make(true, {4, 4, 1, 3});
    ASSERT_EQ(c->Begin(c, 0), 0);
    ASSERT_EQ(c->Finish(c), 0);
    EXPECT_EQ(set_.Streams(), (std::vector<std::vector<uint8_t>>(4, {0xFF})));
    // A run adds the same bits to every plane; a literal its own difference.
    ASSERT_EQ(c->Begin(c, 0), 0);
    c->PutRun(c, 1, 3); // 110 011
    // Against the zero left pixel each byte is its own difference: 1, -1 (0xFF), 0 and 2, one for
    // each plane.
    static const uint8_t cur[4] = {1, 0xFF, 0, 2};
    const ES_OVRA2LiteralRecord d = Literal(cur, zero);
    c->PutLiteral(c, &d); // 10, then 001 / 010 / 000 / 01100, then 11111 111 and padding
    ASSERT_EQ(c->Finish(c), 0);
    const auto s = set_.Streams();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], (std::vector<uint8_t>{0b11001110, 0b00111111, 0b11111111}));
    EXPECT_EQ(s[1], (std::vector<uint8_t>{0b11001110, 0b01011111, 0b11111111}));
    EXPECT_EQ(s[2], (std::vector<uint8_t>{0b11001110, 0b00011111, 0b11111111}));
    // The fourth plane has the longest code: 110 011 10 fills the first byte, 01100 and 111 the
    // second, and the last five bits of the end code take three padding ones. The other planes
    // have three-bit codes and five padding ones.
    EXPECT_EQ(s[3], (std::vector<uint8_t>{0b11001110, 0b01100111, 0b11111111}));
    c->Destroy(c);
}

// Three components: bytes 1..3 with the extra byte first, 0..2 with it last;
// an extra component of width 8 is a difference value before the
// components when the placement flag is set, else after them.
TEST_F(Interleave, ThreeComponentLiterals) {
    // With a zero left pixel the differences are the current bytes themselves, so the distinct
    // values of cur show which bytes were coded and in what order.
    static const uint8_t left[4] = {0, 0, 0, 0};
    static const uint8_t cur[4] = {0x40, 1, 2, 3};
    // The low bits of depth give the width of the extra component and bit 24 its placement: 8 puts
    // the value after the components, 0x01000008 before them. At depth 0 the differing tags add no
    // value.
    struct Case {
        ES_PixelFormat format;
        uint32_t depth;
        int extra; // krnv: 0 none, 1 after, 2 before
        std::vector<uint8_t> differences;
    } cases[] = {
        {{2, 4, 1, 0}, 0, 0, {1, 2, 3}},
        {{2, 4, 2, 0}, 0, 0, {0x40, 1, 2}},
        {{3, 4, 2, 0}, 8, 1, {0x40, 1, 2}},
        {{6, 4, 1, 0}, 0x01000008, 2, {1, 2, 3}},
    };
    for (const Case& k : cases) {
        ES_OVRA2Coder* c = Make(false, k.format, k.depth);
        ASSERT_EQ(c->Begin(c, 1), 0);
        const ES_OVRA2LiteralRecord r = Literal(cur, left, 2, 0); // tag 2 over tag 0: 0xFF
        c->PutLiteral(c, &r);
        ASSERT_EQ(c->Finish(c), 0);
        krnv::CodeForm form;
        form.layout = 1;
        form.components = 3;
        form.extraValue = k.extra;
        std::vector<krnv::Symbol> symbols;
        std::string error;
        ASSERT_TRUE(krnv::ReadSymbols(set_.Streams(), form, &symbols, &error)) << error;
        // One symbol is the literal, the other the end that Finish writes.
        ASSERT_EQ(symbols.size(), 2u);
        EXPECT_EQ(symbols[0].differences, k.differences);
        c->Destroy(c);
    }
    // The extra value itself: placement set, 0xFF (-1, code 010) first.
    ES_OVRA2Coder* c = Make(false, {2, 4, 1, 0}, 0x01000008);
    ASSERT_EQ(c->Begin(c, 1), 0);
    // The pixel is coded against itself, so every component difference is 0 and only the tags
    // differ.
    const ES_OVRA2LiteralRecord r = Literal(left, left, 2, 0);
    c->PutLiteral(c, &r);
    ASSERT_EQ(c->Finish(c), 0);
    // The shift keeps the first five bits. Were a component first, its zero difference 000 would
    // make them 10000.
    EXPECT_EQ(set_.data[0][0] >> 3, 0b10010); // literal 10, then 010
    c->Destroy(c);
}

TEST_F(Interleave, RefusalsAndFailedWrites) {
    enginetest::LogCapture log;
    struct Refusal {
        bool plane;
        ES_PixelFormat format;
        uint32_t depth;
    } refusals[] = {{true, {2, 4, 1, 0}, 0},  {true, {5, 4, 1, 0}, 0}, {false, {2, 4, 0, 0}, 0},
                    {false, {4, 4, 1, 3}, 2}, {false, {7, 4, 0, 0}, 0}, {true, {1, 1, 0, 0}, 4}};
    for (const Refusal& r : refusals) {
        ES_OVRA2Coder* c = Make(r.plane, r.format, r.depth);
        // Creation succeeds even for these formats; it is Begin that refuses them, and the coder
        // must still be destroyed.
        EXPECT_EQ(c->Begin(c, 1), -1);
        c->Destroy(c);
    }
    // A refusal comes before any stream is opened.
    EXPECT_EQ(set_.opens, 0);

    for (bool plane : {false, true}) {
        // A set of its own starts the open and close counts at zero for each back-end and keeps
        // the failure switches away from set_.
        MemoryStreamSet s;
        ES_PixelFormat f = {4, 4, 1, 3};
        ES_OVRA2PredictorConfig cfg = {uint32_t(plane ? 4 : 1), 1, {}, 0};
        auto create = plane ? ES_OVRA2EncodeHuffmanPlaneInterleave_Create
                            : ES_OVRA2EncodeHuffmanPixelInterleave_Create;
        ES_OVRA2Coder* c = create(8, 0, &f, &cfg, 8, 0, &f, &cfg, s.Set(), nullptr, pool_);
        s.failOpen = true;
        EXPECT_EQ(c->Begin(c, 1), -1);
        // The same coder must be able to begin again after a failed open.
        s.failOpen = false;
        // For planes only the last of the four streams fails, and that alone must fail the whole
        // page.
        s.failStream = plane ? 3 : 0;
        ASSERT_EQ(c->Begin(c, 1), 0);
        for (int i = 0; i < (9 << 20) / 23; ++i) {
            c->PutRun(c, 1, 17057);
        }
        // The loop puts 410312 runs without looking for an error, so the failed write has to be
        // remembered until Finish reports it.
        EXPECT_EQ(c->Finish(c), -1);
        // One close covers the whole set, with four planes too, and the failed open adds none.
        EXPECT_EQ(s.closes, 1); // closed all the same
        c->Destroy(c);
    }
    EXPECT_TRUE(log.Contains("ES_OVRA2EncodeHuffmanPixelInterleave"));
    EXPECT_TRUE(log.Contains("ES_OVRA2EncodeHuffmanPlaneInterleave"));
}

// Random pages through the encoder in layouts 1 and 4 decode back exactly
// (but for pixel 0 of each line, the encoder's leading pixel).
TEST_F(Interleave, RandomPagesDecodeBack) {
    const ES_StageInfo r = {1, 0, 6, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, 400, 64, 4, &r);
    ASSERT_NE(store, nullptr);
    const ES_PixelFormat mono = {1, 1, 0, 0};
    const ES_PixelFormat colour = {4, 4, 1, 3};
    uint32_t seed = 21;
    for (uint32_t layout : {1u, 4u}) {
        for (int32_t selector : {0, 1}) {
            SCOPED_TRACE("layout " + std::to_string(layout) + " selector " +
                         std::to_string(selector));
            const ES_OVRA2PredictorConfig cfg = {layout, selector != 0 ? 8u : 1u,
                                                 {31, 31, 3, 31}, 0x80000000u};
            // Each encoder is given a reference of its own; the one from Create stays with the
            // test, which still reads the store after the last encoder is destroyed.
            ES_BandStore_AddRef(store);
            ES_Stage* e = ES_EdgeSink2_CreateEncoder(
                0x2001, 0, 1, 8, 0, &mono, &cfg, 8, 0, &colour, &cfg, store, set_.Set(), 0,
                SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(), pool_);
            ASSERT_NE(e, nullptr);
            const int32_t bpp = selector != 0 ? 1 : 4, w = 333, h = 30;
            // The seed moves on with each of the four combinations, so each gets a different page,
            // and the same one in every run.
            PageBuilder builder(w, bpp, true, seed++);
            std::vector<LineModel> models(h);
            ASSERT_EQ(e->StartPage(e, selector, nullptr), 0);
            ASSERT_EQ(e->StartRaster(e, w, h, selector != 0 ? &mono : &colour), 0);
            for (int32_t y = 0; y < h; ++y) {
                ES_Line* line = ES_BandStore_GetLine(store);
                builder.Fill(line, &models[size_t(y)]);
                // The line passes to the encoder here and the test never gives it back; the count
                // after the loops relies on the encoder to do so.
                ASSERT_EQ(e->PutLine(e, line), 0);
            }
            ASSERT_EQ(e->FinishRaster(e), 0);
            e->Destroy(e);
            krnv::CodeForm form;
            form.layout = int(layout);
            form.components = bpp == 1 ? 1 : 4;
            form.background = bpp == 1 ? 0 : layout == 4 ? 0 : 0xFFFFFFFF;
            // Taken from the encoder's own configuration, so that both sides use the same distance
            // for either selector.
            form.distance = int(cfg.distance);
            krnv::Image image;
            std::string error;
            // The streams belong to the fixture, so they can be read after the encoder is gone.
            ASSERT_TRUE(krnv::Decode(set_.Streams(), w, h, form, &image, &error)) << error;
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 1; x < w; ++x) {
                    ASSERT_EQ(image.At(x, y), models[size_t(y)].values[size_t(x)])
                        << x << ", " << y;
                }
            }
        }
    }
    // Every line taken in the four pages is free again; a line kept by an encoder would leave the
    // count short.
    EXPECT_EQ(store->freeLineCount, store->lineCount);
    ES_BandStore_Release(store);
}
