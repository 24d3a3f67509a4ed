// The OVRA2 line encoder and its strict-match stage: pages of random lines
// (solid and raster spans, object tags, true "same as above" marks, both
// pixel sizes, every predictor distance and mask) decode back exactly with
// the job-stream reader; the symbols of a solid page; the table switch;
// the stage's run rules on hand-made lines; runs that stop at the line end
// whatever pixel they meet there; refusals that give every line back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"
#include "ES_OVRA2EncodeStrictMatch.h"
#include "ES_OVRA2Encoder.h"
#include "LogCapture.h"
#include "RandomLines.h"
#include "MemoryStreams.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LineModel;
using enginetest::LogCapture;
using enginetest::MemoryStreamSet;
using enginetest::PageBuilder;

constexpr ES_StageInfo kOVRA2Info = {1, 0, 1, 0, 32, 3, 1, 1};

// The default predictor configurations: one-byte pages reach 8 pixels back
// with predictor 4, four-byte pages read x+2 above.
constexpr ES_OVRA2PredictorConfig kMono = {1, 8, {31, 31, 3, 31}, 0x80000000u};
constexpr ES_OVRA2PredictorConfig kColour = {1, 1, {31, 31, 3, 31}, 0x80000000u};

class Encoder : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        const ES_StageInfo r = {1, 0, 6, 0, 32, 3, 1, 1};
        store_ = ES_BandStore_Create(pool_, kMaxWidth, 64, 4, &r);
        ASSERT_NE(store_, nullptr);
    }
    void TearDown() override {
        Drop();
        ES_BandStore_Release(store_);
        BandTest::TearDown();
    }
    // The encoder holds a reference of the store of its own.
    void Make(const ES_OVRA2PredictorConfig& mono = kMono,
              const ES_OVRA2PredictorConfig& colour = kColour) {
        Drop();
        ES_BandStore_AddRef(store_);
        encoder_ = ES_EdgeSink2_CreateEncoder(
            0x2001, 5, 1, 8, 0, &monoFormat_, &mono, 8, 0, &colourFormat_, &colour, store_,
            set_.Set(), 0, SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(), pool_);
        ASSERT_NE(encoder_, nullptr);
    }
    void Drop() {
        if (encoder_ != nullptr) {
            encoder_->Destroy(encoder_);
            encoder_ = nullptr;
        }
    }
    // Codes a page of `height` lines that `fill` builds one by one (the store
    // has only a few); 0, or the first failing call's result.
    int Code(int32_t selector, int32_t width, int32_t height,
             const std::function<void(int32_t, ES_Line*)>& fill, int32_t lines = -1) {
        const ES_PixelFormat& f = selector != 0 ? monoFormat_ : colourFormat_;
        EXPECT_EQ(encoder_->StartPage(encoder_, selector, nullptr), 0);
        int r = encoder_->StartRaster(encoder_, width, height, &f);
        const int32_t given = lines < 0 ? height : lines;
        for (int32_t y = 0; r == 0 && y < given; ++y) {
            ES_Line* line = NewLine();
            line->edgeCount = 0;
            line->rasterMode = 0;
            fill(y, line);
            r = encoder_->PutLine(encoder_, line);
        }
        if (r == 0) {
            r = encoder_->FinishRaster(encoder_);
        }
        encoder_->EndPage(encoder_, 0);
        return r;
    }
    ES_Line* NewLine() {
        ES_Line* l = ES_BandStore_GetLine(store_);
        EXPECT_NE(l, nullptr);
        return l;
    }
    void Span(ES_Line* l, int32_t x0, int32_t x1, int32_t flags, uint32_t colour) {
        ES_Edge& e = l->edges[l->edgeCount++];
        e.flags = flags;
        e.x0 = int16_t(x0);
        e.x1 = int16_t(x1);
        std::memcpy(e.paint.colour, &colour, 4);
    }
    // `l` as the background line above a page's first: one background span
    // of `w` pixels between its margins.
    void BlankLine(ES_Line* l, int32_t w) {
        l->edgeCount = 0;
        l->rasterMode = 0;
        Span(l, 0, w - 1, 0, 0);
        l->edges[-1] = {0, int16_t(-32), -1, {{0, 0, 0, 0}}};
        l->edges[1] = {0, int16_t(w), int16_t(w + 2), {{0, 0, 0, 0}}};
    }
    // Two strict-match stages set up alike for `height` lines of `w` pixels,
    // each over a model of its own: one for each way a test codes the lines.
    void MakeStagePair(int32_t w, int32_t height, int32_t selector, ES_OVRA2Model* models,
                       ES_OVRA2StrictMatch** stages,
                       const ES_OVRA2PredictorConfig& mono = kMono,
                       const ES_OVRA2PredictorConfig& colour = kColour) {
        for (int k = 0; k < 2; ++k) {
            ES_OVRA2Model_Reset(&models[k]);
            stages[k] = ES_OVRA2EncodeStrictMatch_Create(models[k].positions, &monoFormat_, &mono,
                                                         &colourFormat_, &colour, &kOVRA2Info,
                                                         SIF_GetLevelToTagTable(), pool_);
            ASSERT_NE(stages[k], nullptr);
            ASSERT_EQ(stages[k]->Setup(stages[k], w, height, selector, 0), 0);
        }
    }
    void RasterSpan(ES_Line* l, int32_t x0, int32_t x1, int32_t flags, int32_t bpp) {
        ES_Edge& e = l->edges[l->edgeCount++];
        e.flags = flags | ES_FLAG_RASTER;
        e.x0 = int16_t(x0);
        e.x1 = int16_t(x1);
        e.paint.pixels = l->pixels + ptrdiff_t(x0) * bpp;
        l->rasterMode = 2;
    }
    std::vector<krnv::Symbol> Symbols(int components) {
        std::vector<krnv::Symbol> s;
        std::string error;
        EXPECT_TRUE(krnv::ReadSymbols(set_.Streams(), components, &s, &error)) << error;
        return s;
    }

    static constexpr int32_t kMaxWidth = 600;
    ES_BandStore* store_ = nullptr;
    ES_Stage* encoder_ = nullptr;
    MemoryStreamSet set_;
    ES_PixelFormat monoFormat_ = {1, 1, 0, 0};
    ES_PixelFormat colourFormat_ = {4, 4, 1, 3};
};

} // namespace

// Random pages decode back to their pixels, with the leading 0xFF pixel of
// every line, under both configurations and every predictor set-up.
TEST_F(Encoder, RandomPagesDecodeBackExactly) {
    struct Case {
        const char* name;
        int32_t selector;
        uint32_t distance;
        uint32_t masks[4];
        uint32_t options;
        int32_t width, height;
    };
    const Case cases[] = {
        {"four bytes, defaults", 0, 1, {31, 31, 3, 31}, 0x80000000u, 301, 40},
        {"one byte, defaults", 1, 8, {31, 31, 3, 31}, 0x80000000u, 301, 40},
        {"four bytes, distance 2, marks not trusted", 0, 2, {31, 31, 3, 31}, 0, 97, 30},
        {"one byte, distance 32", 1, 32, {31, 31, 31, 31}, 0x80000000u, 150, 30},
        {"four bytes, no predictors but left", 0, 1, {0, 0, 0, 0}, 0, 64, 20},
        {"one byte, distance 1, some predictors", 1, 1, {2, 8, 16, 20}, 0, 77, 20},
        {"one pixel wide", 0, 1, {31, 31, 3, 31}, 0x80000000u, 1, 9},
        {"two pixels wide", 1, 8, {31, 31, 3, 31}, 0x80000000u, 2, 9},
        {"widest", 0, 1, {31, 31, 3, 31}, 0x80000000u, kMaxWidth, 12},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ES_OVRA2PredictorConfig config = {1, c.distance, {}, c.options};
        std::memcpy(config.predictorMasks, c.masks, sizeof c.masks);
        Make(config, config);
        for (int pass = 0; pass < 2; ++pass) {
            const int32_t bpp = c.selector != 0 ? 1 : 4;
            PageBuilder builder(c.width, bpp, c.options != 0, seed++);
            std::vector<LineModel> models(size_t(c.height));
            ASSERT_EQ(
                Code(c.selector, c.width, c.height,
                     [&](int32_t y, ES_Line* line) { builder.Fill(line, &models[size_t(y)]); }),
                0);
            krnv::CodeForm form;
            form.components = bpp == 1 ? 1 : 4;
            form.background = bpp == 1 ? 0 : 0xFFFFFFFF;
            form.distance = int(c.distance);
            krnv::Image image;
            std::string error;
            ASSERT_TRUE(krnv::Decode(set_.Streams(), c.width, c.height, form, &image, &error))
                << error;
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    const uint32_t want = x == 0 ? (bpp == 1 ? 0xFF : 0xFFFFFFFF)
                                                 : models[size_t(y)].values[size_t(x)];
                    ASSERT_EQ(image.At(x, y), want) << "x " << x << " y " << y;
                }
            }
            EXPECT_EQ(store_->freeLineCount, store_->lineCount);
        }
    }
}

// The encoder codes a line in the input's own buffers when its raster
// pixels lie at their place in its row, else from a copy: the same random
// pages give the same code bytes either way (pixels moved to a buffer of
// their own for the second), under both configurations.
TEST_F(Encoder, LinesTakenInPlaceCodeAsCopies) {
    for (int32_t selector = 0; selector < 2; ++selector) {
        SCOPED_TRACE(selector != 0 ? "one byte" : "four bytes");
        const int32_t bpp = selector != 0 ? 1 : 4;
        const int32_t w = 257, h = 60;
        Make();
        std::vector<std::vector<uint8_t>> streams[2];
        for (int way = 0; way < 2; ++way) {
            for (auto& d : set_.data) {
                d.clear();
            }
            for (auto& wr : set_.writes) {
                wr.clear();
            }
            PageBuilder builder(w, bpp, true, 77 + uint32_t(selector));
            LineModel model;
            std::vector<uint8_t> elsewhere(size_t(w) * size_t(bpp));
            int32_t moved = 0;
            ASSERT_EQ(Code(selector, w, h,
                           [&](int32_t, ES_Line* line) {
                               builder.Fill(line, &model);
                               if (way == 0) {
                                   return;
                               }
                               for (int32_t i = 0; i < line->edgeCount; ++i) {
                                   ES_Edge& e = line->edges[i];
                                   if (e.flags & ES_FLAG_RASTER) {
                                       uint8_t* to = elsewhere.data() + ptrdiff_t(e.x0) * bpp;
                                       std::memcpy(to, e.paint.pixels,
                                                   size_t(e.x1 - e.x0 + 1) * size_t(bpp));
                                       e.paint.pixels = to;
                                       ++moved;
                                   }
                               }
                           }),
                      0);
            if (way == 1) {
                EXPECT_GT(moved, h);
            }
            streams[way] = set_.Streams();
            EXPECT_EQ(store_->freeLineCount, store_->lineCount);
        }
        ASSERT_FALSE(streams[0].empty());
        EXPECT_EQ(streams[0], streams[1]);
    }
}

// Span 0 goes in front of a line taken in place: into the margin of the
// line's span array where the band store leaves two places or more there,
// else with the spans moved up one place. The same random pages code to the
// same bytes through a store with a margin of 32 and one with a margin of
// one, under both configurations.
TEST_F(Encoder, LinesTakenInPlaceCodeAlikeWhateverTheMargin) {
    const ES_OVRA2PredictorConfig config = {1, 1, {31, 31, 3, 31}, 0x80000000u};
    const ES_StageInfo narrow = {1, 0, 1, 0, 1, 3, 1, 1};
    const ES_StageInfo narrowStore = {1, 0, 6, 0, 1, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, kMaxWidth, 64, 4, &narrowStore);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->alignedLeft, 1);
    for (int32_t selector = 0; selector < 2; ++selector) {
        SCOPED_TRACE(selector != 0 ? "one byte" : "four bytes");
        const int32_t bpp = selector != 0 ? 1 : 4;
        const ES_PixelFormat& f = selector != 0 ? monoFormat_ : colourFormat_;
        const int32_t w = 233, h = 50;
        std::vector<std::vector<uint8_t>> streams[2];
        for (int way = 0; way < 2; ++way) {
            MemoryStreamSet set;
            ES_BandStore* s = way == 0 ? store_ : store;
            ES_BandStore_AddRef(s);
            ES_Stage* e = ES_OVRA2Encoder_Create(
                5, way == 0 ? &kOVRA2Info : &narrow, 1, 8, 0, &monoFormat_, &config, 8, 0,
                &colourFormat_, &config, s, set.Set(), 0, SIF_GetTagToLevelTable(),
                SIF_GetLevelToTagTable(), pool_);
            ASSERT_NE(e, nullptr);
            PageBuilder builder(w, bpp, true, 91 + uint32_t(selector));
            LineModel model;
            ASSERT_EQ(e->StartPage(e, selector, nullptr), 0);
            int r = e->StartRaster(e, w, h, &f);
            for (int32_t y = 0; r == 0 && y < h; ++y) {
                ES_Line* line = ES_BandStore_GetLine(s);
                ASSERT_NE(line, nullptr);
                builder.Fill(line, &model);
                r = e->PutLine(e, line);
            }
            EXPECT_EQ(r, 0);
            EXPECT_EQ(e->FinishRaster(e), 0);
            e->EndPage(e, 0);
            EXPECT_EQ(s->freeLineCount, s->lineCount);
            e->Destroy(e);
            streams[way] = set.Streams();
        }
        ASSERT_FALSE(streams[0].empty());
        EXPECT_EQ(streams[0], streams[1]);
    }
    ES_BandStore_Release(store);
}

// A page of one solid colour: a literal for the leading pixel and one for
// pixel 1, a left run to the end of line 0, then one run of the predictor
// above over the rest of the page, sent in pieces of 17057 pixels (index 0
// after the first) and the remainder at the end.
TEST_F(Encoder, SolidPageSymbols) {
    Make();
    const int32_t w = 200, h = 300;
    ASSERT_EQ(Code(0, w, h, [&](int32_t, ES_Line* l) { Span(l, 0, w - 1, 0, 0); }), 0);
    using S = krnv::Symbol;
    std::vector<S> want = {
        {S::Literal, 0, 0, {0, 0, 0, 0}}, {S::Literal, 0, 0, {1, 1, 1, 1}}, {S::Run, 0, w - 2, {}}};
    int32_t rest = w * (h - 1);
    for (; rest >= 17057; rest -= 17057) {
        want.push_back({S::Run, 0, 17057, {}});
    }
    want.push_back({S::Run, 0, rest, {}});
    want.push_back({S::End, 0, 0, {}});
    EXPECT_EQ(Symbols(4), want);
}

// A line of literals switches the symbol table once, after its own symbols;
// a line of one run keeps the table.
TEST_F(Encoder, LiteralHeavyLineSwitchesTheTable) {
    Make();
    const int32_t w = 40;
    const auto noise = [&](int32_t y, ES_Line* l) {
        RasterSpan(l, 0, w - 1, 0, 4);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t v = uint32_t(x) * 0x01030507u + (y == 2 ? 0x11 : 0);
            std::memcpy(l->pixels + x * 4, &v, 4);
        }
    };
    ASSERT_EQ(Code(0, w, 3, [&](int32_t y, ES_Line* l) { noise(y == 1 ? 0 : y, l); }), 0);
    const std::vector<krnv::Symbol> s = Symbols(4);
    std::vector<size_t> switches;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i].kind == krnv::Symbol::Switch) {
            switches.push_back(i);
        }
    }
    EXPECT_EQ(switches, std::vector<size_t>{size_t(w)}) << "after the 40 literals of line 0";
}

// Inside a raster segment a left run and an above run of equal length: the
// left run is taken.
TEST_F(Encoder, RasterSegmentPrefersLeftOnATie) {
    // No predictor for tag 0, so pixel 0 of line 1 is a literal and the
    // raster segment starts at x = 1.
    ES_OVRA2PredictorConfig config = kColour;
    config.predictorMasks[0] = 0;
    Make(config, config);
    const int32_t w = 30;
    ASSERT_EQ(Code(0, w, 2,
                   [&](int32_t, ES_Line* l) {
                       RasterSpan(l, 0, w - 1, 2, 4);
                       std::memset(l->pixels, 0xFF, size_t(w) * 4);
                   }),
              0);
    const std::vector<krnv::Symbol> s = Symbols(4);
    ASSERT_EQ(s.size(), 6u);
    // Line 0: literal, literal (pixel 1 over the solid pixel 0), left run.
    EXPECT_EQ(s[2], (krnv::Symbol{krnv::Symbol::Run, 0, w - 2, {}}));
    // Line 1: literal, then the left run (index 0), not the above one (1).
    EXPECT_EQ(s[3].kind, krnv::Symbol::Literal);
    EXPECT_EQ(s[4], (krnv::Symbol{krnv::Symbol::Run, 0, w - 1, {}}));
}

// Refusals fail the page and give every line back to the band store.
TEST_F(Encoder, RefusalsGiveEveryLineBack) {
    LogCapture log;
    Make();
    const auto solid = [&](int32_t, ES_Line* l) { Span(l, 0, 19, 0, 0x01020304); };
    // Too few lines.
    EXPECT_EQ(Code(0, 20, 5, solid, 4), -1);
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    // A line whose spans leave a gap.
    EXPECT_EQ(Code(0, 20, 3,
                   [&](int32_t y, ES_Line* l) {
                       Span(l, 0, 9, 0, 0);
                       Span(l, y == 1 ? 11 : 10, 19, 0, 0);
                   }),
              -1);
    EXPECT_TRUE(log.HasFatal("EdgeSink2/Codec2/OVRA/src/ES_OVRA2Encoder", 930));
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    // A line beyond the height.
    EXPECT_EQ(encoder_->StartPage(encoder_, 0, nullptr), 0);
    ASSERT_EQ(encoder_->StartRaster(encoder_, 20, 1, &colourFormat_), 0);
    ES_Line* a = NewLine();
    solid(0, a);
    EXPECT_EQ(encoder_->PutLine(encoder_, a), 0);
    ES_Line* b = NewLine();
    solid(1, b);
    EXPECT_EQ(encoder_->PutLine(encoder_, b), -1);
    EXPECT_EQ(encoder_->FinishRaster(encoder_), 0);
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    // A page abandoned half-way: the next raster start takes over cleanly.
    ASSERT_EQ(encoder_->StartRaster(encoder_, 20, 3, &colourFormat_), 0);
    ES_Line* c = NewLine();
    solid(0, c);
    EXPECT_EQ(encoder_->PutLine(encoder_, c), 0);
    encoder_->EndPage(encoder_, 0);
    EXPECT_EQ(Code(0, 20, 2, solid), 0);
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    // No page started, a page wider than the store, a format it cannot code.
    EXPECT_EQ(encoder_->StartRaster(encoder_, 20, 2, &colourFormat_), -1);
    EXPECT_EQ(encoder_->StartPage(encoder_, 0, nullptr), 0);
    EXPECT_EQ(encoder_->StartRaster(encoder_, kMaxWidth + 1, 2, &colourFormat_), -1);
    ES_OVRA2PredictorConfig far = kColour;
    far.distance = 33;
    Make(far, far);
    EXPECT_EQ(encoder_->StartPage(encoder_, 0, nullptr), 0);
    EXPECT_EQ(encoder_->StartRaster(encoder_, 20, 2, &colourFormat_), -1);
    colourFormat_ = {5, 4, 1, 3};
    Make();
    EXPECT_EQ(encoder_->StartPage(encoder_, 0, nullptr), 0);
    EXPECT_EQ(encoder_->StartRaster(encoder_, 20, 2, &colourFormat_), -1);
    EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    // Layouts must agree and have a back-end.
    ES_OVRA2PredictorConfig four = kColour;
    four.layout = 4;
    ES_BandStore_AddRef(store_);
    EXPECT_EQ(ES_EdgeSink2_CreateEncoder(0x2001, 0, 1, 8, 0, &monoFormat_, &kMono, 8, 0,
                                         &colourFormat_, &four, store_, set_.Set(), 0,
                                         SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(), pool_),
              nullptr);
    ES_BandStore_Release(store_);
}

// A line is coded only when its spans tile the page, none reversed, each
// raster span with pixels: every fault at every span of lines of 1 to 13
// spans (the check takes spans four at a time, then the rest one by one) is
// refused and every line given back; the same lines without the fault are
// coded.
TEST_F(Encoder, LinesThatDoNotTileThePageAreRefused) {
    enum Fault { kNone, kGap, kOverlap, kReversed, kShort, kLong, kNoPixels, kFaults };
    const char* const names[kFaults] = {"none",  "gap",  "overlap",  "reversed",
                                        "short", "long", "no pixels"};
    constexpr int32_t kWidth = 61;
    Make();
    for (int32_t n = 1; n <= 13; ++n) {
        for (int fault = kNone; fault < kFaults; ++fault) {
            for (int32_t k = 0; k < n; ++k) {
                SCOPED_TRACE(std::to_string(n) + " spans, " + names[fault] + " at span " +
                             std::to_string(k));
                LogCapture log;
                const auto fill = [&](int32_t y, ES_Line* l) {
                    // Spans of 4 or 5 pixels, the last to the end; every
                    // third a raster span.
                    for (int32_t i = 0; i < n; ++i) {
                        const int32_t x0 = i * 4 + i / 2;
                        const int32_t x1 = i == n - 1 ? kWidth - 1 : (i + 1) * 4 + (i + 1) / 2 - 1;
                        if (i % 3 == 2) {
                            RasterSpan(l, x0, x1, 0, 4);
                            for (int32_t x = x0; x <= x1; ++x) {
                                const uint32_t v = 0x01020304u * uint32_t(x + y);
                                std::memcpy(l->pixels + ptrdiff_t(x) * 4, &v, 4);
                            }
                        } else {
                            Span(l, x0, x1, 0, 0x10203040u + uint32_t(i));
                        }
                    }
                    if (y == 0) {
                        return;
                    }
                    ES_Edge* e = l->edges;
                    switch (fault) {
                    case kGap:
                        ++e[k].x0;
                        break;
                    case kOverlap:
                        --e[k].x0;
                        break;
                    case kReversed:
                        // Span k ends before it starts; span k + 1 starts
                        // where it starts, so the spans still join.
                        e[k].x1 = int16_t(e[k].x0 - 1);
                        if (k + 1 < n) {
                            e[k + 1].x0 = e[k].x0;
                        }
                        break;
                    case kShort:
                        --e[n - 1].x1;
                        break;
                    case kLong:
                        ++e[n - 1].x1;
                        break;
                    case kNoPixels:
                        e[k].flags |= ES_FLAG_RASTER;
                        e[k].paint.pixels = nullptr;
                        l->rasterMode = 2;
                        break;
                    default:
                        break;
                    }
                };
                const int r = Code(0, kWidth, 2, fill);
                if (fault == kNone) {
                    EXPECT_EQ(r, 0);
                } else {
                    EXPECT_EQ(r, -1);
                    EXPECT_TRUE(log.HasFatal("EdgeSink2/Codec2/OVRA/src/ES_OVRA2Encoder", 930));
                }
                EXPECT_EQ(store_->freeLineCount, store_->lineCount);
                if (fault == kShort || fault == kLong) {
                    break; // the fault is the last span's whatever k is
                }
            }
        }
    }
}

// The strict-match stage on hand-made lines: which run it finds at x.
TEST_F(Encoder, StrictMatchRuns) {
    const uint32_t A = 0x10203040, B = 0x50607080, C = 0x0A0B0C0D;
    struct SpanShape {
        int32_t x0, x1, flags;
        uint32_t colour; // raster spans: every pixel
    };
    struct Case {
        const char* name;
        std::vector<SpanShape> above, current;
        int32_t width, x;
        uint32_t masks[4];
        uint32_t distance;
        int32_t positions[5];
        int32_t rasterMode; // of the current line
        int32_t length, position;
    };
    const int32_t R = ES_FLAG_RASTER;
    const Case cases[] = {
        {"identical lines of three solid spans: one run above",
         {{0, 9, 0, A}, {10, 19, 1, B}, {20, 29, 0, C}},
         {{0, 9, 0, A}, {10, 19, 1, B}, {20, 29, 0, C}},
         30,
         0,
         {31, 31, 31, 31},
         1,
         {0, 1, 2, 3, 4},
         2,
         30,
         1},
        {"equal colours, other tags: no run across",
         {{0, 19, 0, C}},
         {{0, 9, 0, A}, {10, 19, 1, A}},
         20,
         10,
         {31, 31, 31, 31},
         1,
         {0, 1, 2, 3, 4},
         0,
         0,
         0},
        {"solid above raster of equal pixels: no run",
         {{0, 9, 0, A}},
         {{0, 9, R, A}},
         10,
         0,
         {31, 31, 31, 31},
         1,
         {0, 1, 2, 3, 4},
         2,
         0,
         0},
        {"raster tag 1 under raster tag 1: a run above",
         {{0, 9, R | 1, B}},
         {{0, 9, R | 1, B}},
         10,
         0,
         {31, 31, 31, 31},
         1,
         {0, 1, 2, 3, 4},
         2,
         10,
         1},
        {"no predictor but left: a literal",
         {{0, 9, 0, A}},
         {{0, 9, 0, A}},
         10,
         0,
         {0, 0, 0, 0},
         1,
         {0, 1, 2, 3, 4},
         0,
         0,
         0},
        {"inside a solid span: the left run to its end",
         {{0, 9, 0, B}},
         {{0, 9, 0, A}},
         10,
         3,
         {0, 0, 0, 0},
         1,
         {0, 1, 2, 3, 4},
         0,
         7,
         0},
        {"distance 10 on a background line: predictor 4 stops at the line end",
         {{0, 9, 0, 0}},
         {{0, 9, R | 2, 0xFFFFFFFF}},
         10,
         0,
         {16, 16, 16, 16},
         10,
         {1, 2, 3, 4, 0},
         1,
         10,
         0},
        {"equal runs of predictors 2 and 3: the smaller list position",
         {{0, 3, 0, B}, {4, 15, 0, A}, {16, 19, 0, B}},
         {{0, 4, 0, B}, {5, 14, 0, A}, {15, 19, 0, C}},
         20,
         5,
         {12, 12, 12, 12},
         1,
         {0, 1, 4, 3, 2},
         0,
         10,
         3},
        {"equal runs of predictors 2 and 3, list in order: predictor 2",
         {{0, 3, 0, B}, {4, 15, 0, A}, {16, 19, 0, B}},
         {{0, 4, 0, B}, {5, 14, 0, A}, {15, 19, 0, C}},
         20,
         5,
         {12, 12, 12, 12},
         1,
         {0, 1, 2, 3, 4},
         0,
         10,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ES_OVRA2PredictorConfig config = {5, c.distance, {}, 0};
        std::memcpy(config.predictorMasks, c.masks, sizeof c.masks);
        int32_t positions[5];
        std::memcpy(positions, c.positions, sizeof positions);
        ES_OVRA2StrictMatch* stage =
            ES_OVRA2EncodeStrictMatch_Create(positions, &monoFormat_, &config, &colourFormat_,
                                             &config, &kOVRA2Info, SIF_GetLevelToTagTable(), pool_);
        ASSERT_NE(stage, nullptr);
        ASSERT_EQ(stage->Setup(stage, c.width, 10, 0, 0xFF), 0);
        ES_Line* lines[2] = {NewLine(), NewLine()};
        const std::vector<SpanShape>* shapes[2] = {&c.above, &c.current};
        for (int k = 0; k < 2; ++k) {
            lines[k]->edgeCount = 0;
            lines[k]->rasterMode = 0;
            for (const SpanShape& sp : *shapes[k]) {
                if (sp.flags & R) {
                    RasterSpan(lines[k], sp.x0, sp.x1, sp.flags & ~R, 4);
                    for (int32_t x = sp.x0; x <= sp.x1; ++x) {
                        std::memcpy(lines[k]->pixels + x * 4, &sp.colour, 4);
                    }
                } else {
                    Span(lines[k], sp.x0, sp.x1, sp.flags, sp.colour);
                }
            }
        }
        // The line above as the encoder leaves it: background margins.
        lines[0]->edges[-1] = {2, int16_t(-32), -1, {{0xFF, 0xFF, 0xFF, 0xFF}}};
        lines[0]->edges[lines[0]->edgeCount] = {
            2, int16_t(c.width), int16_t(c.width + 2), {{0xFF, 0xFF, 0xFF, 0xFF}}};
        lines[1]->rasterMode = c.rasterMode;
        stage->StartLine(stage, lines[1], lines[0]);
        stage->Advance(stage, c.x);
        ES_OVRA2RasterSegment segment;
        EXPECT_EQ(stage->RasterSegment(stage, &segment), 0);
        int32_t length = -1, position = -1;
        ES_OVRA2LiteralRecord literal{};
        ASSERT_EQ(stage->FindRun(stage, &length, &position, &literal), 0);
        EXPECT_EQ(length, c.length);
        if (c.length > 0) {
            EXPECT_EQ(position, c.position);
        } else {
            EXPECT_NE(literal.current, nullptr);
            EXPECT_NE(literal.left, nullptr);
        }
        ES_BandStore_ReleaseLine(store_, lines[0]);
        ES_BandStore_ReleaseLine(store_, lines[1]);
        stage->Destroy(stage);
    }
}

namespace {

// The run rule of the strict-match stage told pixel by pixel, as a truth to
// hold the stage's span walks against. A line is a row of pixels (value,
// object tag with the raster bit, whether the pixel ends its span) over its
// margins. A predictor's run from x goes on while its reference pixel has
// the current pixel's value and flags, and stops after a pixel where only
// one of the two spans ends; the left predictor's run stays in the span
// holding x.
struct PixelRow {
    int32_t origin = 0; // pixels before x = 0
    std::vector<uint32_t> value;
    std::vector<int32_t> flags;
    std::vector<bool> ends;

    PixelRow(const ES_Line* line, int32_t pixelSize) {
        const int32_t n = line->edgeCount;
        origin = -line->edges[-1].x0;
        for (int32_t i = -1; i <= n; ++i) {
            const ES_Edge& e = line->edges[i];
            for (int32_t x = e.x0; x <= e.x1; ++x) {
                const uint8_t* p = (e.flags & ES_FLAG_RASTER)
                                       ? e.paint.pixels + ptrdiff_t(x - e.x0) * pixelSize
                                       : e.paint.colour;
                uint32_t v = 0;
                std::memcpy(&v, p, size_t(pixelSize));
                value.push_back(v);
                flags.push_back(e.flags & (ES_FLAG_RASTER | ES_FLAG_TAG_MASK));
                ends.push_back(x == e.x1);
            }
        }
    }
    size_t At(int32_t x) const { return size_t(x + origin); }
};

int32_t PixelRun(const PixelRow& cur, int32_t x, const PixelRow& ref, int32_t xr) {
    for (int32_t k = 0;; ++k) {
        const size_t a = cur.At(x + k), b = ref.At(xr + k);
        if (a >= cur.value.size() || b >= ref.value.size()) {
            ADD_FAILURE() << "a run leaves the line at x " << x;
            return k;
        }
        if (cur.value[a] != ref.value[b] || cur.flags[a] != ref.flags[b]) {
            return k;
        }
        if (cur.ends[a] != ref.ends[b]) {
            return k + 1;
        }
    }
}

// The run at x (0 for a literal) and its predictor's list position (its id
// without a list).
std::pair<int32_t, int32_t> PixelFindRun(const PixelRow& cur, const PixelRow& above, int32_t x,
                                         const ES_OVRA2PredictorConfig& config,
                                         const int32_t* positions) {
    const size_t at = cur.At(x);
    int32_t spanRest = 1;
    while (!cur.ends[at + size_t(spanRest) - 1]) {
        ++spanRest;
    }
    int32_t best = -1, run = 0;
    const auto offer = [&](int32_t id, int32_t m) {
        const auto before = [&](int32_t a, int32_t b) {
            return positions != nullptr ? positions[a] < positions[b] : a < b;
        };
        if (m > 0 && (m > run || (m == run && before(id, best)))) {
            run = m;
            best = id;
        }
    };
    if (cur.value[at - 1] == cur.value[at] && cur.flags[at - 1] == cur.flags[at]) {
        int32_t m = 0;
        while (m < spanRest && cur.value[at + size_t(m)] == cur.value[at]) {
            ++m;
        }
        offer(0, m);
    }
    const uint32_t mask = config.predictorMasks[cur.flags[at] & ES_FLAG_TAG_MASK];
    const int32_t offsets[5] = {0, 0, -1, 1, 2};
    for (int32_t i = 1; i <= 4; ++i) {
        if ((mask >> i) & 1) {
            if (i == 4 && config.distance != 1) {
                offer(4, PixelRun(cur, x, cur, x - int32_t(config.distance)));
            } else {
                offer(i, PixelRun(cur, x, above, x + offsets[i]));
            }
        }
    }
    if (run == 0) {
        return {0, 0};
    }
    return {run, positions != nullptr ? positions[best] : best};
}

} // namespace

// The stage against the pixel rule on random line pairs shaped like text
// (the spans above shifted by a pixel or two, recoloured now and then):
// lines of solid spans only, which the stage walks span by span, and lines
// with raster spans; both pixel sizes, near and far predictor 4, random
// masks and list orders, and the id-reporting form without a list.
TEST_F(Encoder, StrictMatchFollowsThePixelRule) {
    std::mt19937 rng(59);
    const auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    const int32_t w = 240;
    int32_t checked[2] = {0, 0};
    for (int32_t trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const bool raster = trial % 4 == 3;
        const int32_t selector = trial % 3 == 0 ? 1 : 0; // 1: one-byte pixels
        const int32_t ps = selector != 0 ? 1 : 4;
        const bool withList = trial % 5 != 4;
        ES_OVRA2PredictorConfig config = {5, trial % 2 == 0 ? 1u : uint32_t(1 + pick(12)), {}, 0};
        for (uint32_t& m : config.predictorMasks) {
            m = pick(3) == 0 ? uint32_t(pick(32)) : 31u;
        }
        int32_t positions[5] = {0, 1, 2, 3, 4};
        std::shuffle(positions, positions + 5, rng);
        ES_OVRA2StrictMatch* stage =
            withList ? ES_OVRA2EncodeStrictMatch_Create(positions, &monoFormat_, &config,
                                                        &colourFormat_, &config, &kOVRA2Info,
                                                        SIF_GetLevelToTagTable(), pool_)
                     : ES_StrictMatch_Create(nullptr, &monoFormat_, &config, &colourFormat_,
                                             &config, &kOVRA2Info, SIF_GetLevelToTagTable(),
                                             pool_, "test");
        ASSERT_NE(stage, nullptr);
        const uint8_t bg = selector != 0 ? 0 : 0xFF;
        ASSERT_EQ(stage->Setup(stage, w, 10, selector, bg), 0);
        const uint32_t colours[4] = {selector != 0 ? 0u : 0xFFFFFFFFu, 0x000000FFu, 0x00FF0000u,
                                     0x40404040u};
        // The line above: spans of 1..14 pixels, now and then up to 70 (runs
        // through raster spans longer than a 16-byte compare).
        const auto length = [&] { return 1 + (pick(8) == 0 ? pick(70) : pick(14)); };
        std::vector<int32_t> cuts; // first pixel of every span after the first
        for (int32_t x = length(); x < w; x += length()) {
            cuts.push_back(x);
        }
        std::vector<int32_t> looks(cuts.size() + 1);
        for (int32_t& l : looks) {
            l = pick(4) * 4 + (pick(3) == 0 ? 0 : 1 + pick(3) % 2 * 2); // colour * 4 + tag
        }
        ES_Line* lines[2] = {NewLine(), NewLine()};
        for (int k = 0; k < 2; ++k) {
            ES_Line* l = lines[k];
            l->edgeCount = 0;
            l->rasterMode = 0;
            std::vector<int32_t> at = cuts;
            std::vector<int32_t> look = looks;
            if (k == 1) {
                for (int32_t& c : at) {
                    c += pick(5) - 2;
                }
                for (int32_t& l2 : look) {
                    if (pick(6) == 0) {
                        l2 = pick(4) * 4 + (l2 & 3);
                    }
                }
            }
            int32_t x0 = 0;
            for (size_t i = 0; i <= at.size(); ++i) {
                const int32_t x1 = i < at.size() ? at[i] - 1 : w - 1;
                if (x1 < x0 || (i < at.size() && x1 >= w - 1)) {
                    continue;
                }
                const uint32_t colour = colours[look[i] >> 2];
                const int32_t tag = look[i] & 3;
                if (raster && pick(3) == 0) {
                    RasterSpan(l, x0, x1, tag, ps);
                    for (int32_t x = x0; x <= x1; ++x) {
                        const uint32_t v = pick(12) == 0 ? colours[pick(4)] : colour;
                        std::memcpy(l->pixels + ptrdiff_t(x) * ps, &v, size_t(ps));
                    }
                } else {
                    Span(l, x0, x1, tag, colour);
                }
                x0 = x1 + 1;
            }
        }
        // The line above as the encoder leaves it: background margins.
        const int32_t bgTag = SIF_GetLevelToTagTable()[bg] & ES_FLAG_TAG_MASK;
        const uint8_t b = bg;
        lines[0]->edges[-1] = {bgTag, int16_t(-32), -1, {{b, b, b, b}}};
        lines[0]->edges[lines[0]->edgeCount] = {bgTag, int16_t(w), int16_t(w + 2), {{b, b, b, b}}};
        const int solid = stage->StartLine(stage, lines[1], lines[0]);
        const bool allSolid = lines[0]->rasterMode == 0 && lines[1]->rasterMode == 0;
        EXPECT_EQ(solid, allSolid ? 1 : 0);
        const PixelRow above(lines[0], ps), cur(lines[1], ps);
        for (int32_t x = 0; x < w;) {
            ES_OVRA2RasterSegment segment;
            const int32_t n = stage->RasterSegment(stage, &segment);
            if (n > 0) {
                x += n;
                stage->Advance(stage, x);
                continue;
            }
            int32_t length = -1, position = -1;
            ES_OVRA2LiteralRecord literal{};
            ASSERT_EQ(stage->FindRun(stage, &length, &position, &literal), 0);
            const auto want = PixelFindRun(cur, above, x, config, withList ? positions : nullptr);
            ASSERT_EQ(length, want.first) << "x " << x;
            if (length > 0) {
                ASSERT_EQ(position, want.second) << "x " << x;
            } else {
                // A literal names the current and the left pixel.
                uint32_t v = 0, left = 0;
                std::memcpy(&v, literal.current, size_t(ps));
                std::memcpy(&left, literal.left, size_t(ps));
                ASSERT_EQ(v, cur.value[cur.At(x)]) << "x " << x;
                ASSERT_EQ(left, cur.value[cur.At(x - 1)]) << "x " << x;
            }
            ++checked[allSolid ? 1 : 0];
            x += length > 0 ? length : 1;
        }
        stage->EndLine(stage);
        ES_BandStore_ReleaseLine(store_, lines[0]);
        ES_BandStore_ReleaseLine(store_, lines[1]);
        stage->Destroy(stage);
    }
    // Both walks had their share.
    EXPECT_GT(checked[0], 1000);
    EXPECT_GT(checked[1], 3000);
}

namespace {

// A back-end double that writes down the runs and literals it is handed.
struct RecordingCoder {
    ES_OVRA2Coder ops{};
    std::vector<std::string> calls;

    RecordingCoder() {
        ops.PutRun = [](ES_OVRA2Coder* c, int32_t index, int32_t length) {
            reinterpret_cast<RecordingCoder*>(c)->calls.push_back(
                "run " + std::to_string(index) + " " + std::to_string(length));
            return 0;
        };
        // Runs sent together are written down one by one, in their order.
        ops.PutRuns = [](ES_OVRA2Coder* c, const int32_t* runs, int32_t count) {
            EXPECT_GE(count, 1);
            EXPECT_LE(count, ES_OVRA2_RUN_BATCH);
            for (int32_t i = 0; i < count; ++i) {
                c->PutRun(c, runs[2 * i], runs[2 * i + 1]);
            }
            return 0;
        };
        // A literal by what a back-end reads of its record: the pixel, the
        // left pixel and the flags of their spans.
        ops.PutLiteral = [](ES_OVRA2Coder* c, const ES_OVRA2LiteralRecord* r) {
            uint32_t v = 0, left = 0;
            std::memcpy(&v, r->current, 4);
            std::memcpy(&left, r->left, 4);
            reinterpret_cast<RecordingCoder*>(c)->calls.push_back(
                "literal " + std::to_string(v) + " " + std::to_string(left) + " flags " +
                std::to_string(r->currentFlags) + " " + std::to_string(r->leftFlags));
            return 0;
        };
    }
};

// The whole state of a model as one line of text, so two compare at once.
std::string ModelState(const ES_OVRA2Model& m) {
    std::string t = "list";
    for (int32_t k = 0; k < 5; ++k) {
        t += " " + std::to_string(m.list[k]) + "/" + std::to_string(m.positions[k]);
    }
    return t + " pending " + std::to_string(m.pendingIndex) + ":" +
           std::to_string(m.pendingLength) + " continuation " + std::to_string(m.continuation) +
           " balance " + std::to_string(m.balance);
}

// Codes `line` under `previous` in stage 0 in one walk (CodeSolidLine) and
// in stage 1 run by run with FindRun through the model, as the encoder does
// with other lines: both must hand their back-end the same runs and
// literals and leave their models alike.
void CodeBothWays(ES_OVRA2StrictMatch* const* stages, ES_OVRA2Model* models,
                  RecordingCoder* coders, ES_Line* line, ES_Line* previous, int32_t w) {
    ES_OVRA2StrictMatch* a = stages[0];
    ASSERT_EQ(a->StartLine(a, line, previous), 1);
    EXPECT_EQ(a->CodeSolidLine(a, &models[0], &coders[0].ops), 0);
    a->EndLine(a);
    ES_OVRA2StrictMatch* b = stages[1];
    ASSERT_EQ(b->StartLine(b, line, previous), 1);
    const auto send = [&](int32_t index, int32_t length) {
        return coders[1].ops.PutRun(&coders[1].ops, index, length);
    };
    for (int32_t x = 0; x < w;) {
        int32_t length = 0, position = 0;
        ES_OVRA2LiteralRecord literal{};
        ASSERT_EQ(b->FindRun(b, &length, &position, &literal), 0);
        if (length > 0) {
            EXPECT_EQ(ES_OVRA2Model_Run(&models[1], position, length, send), 0);
            x += length;
        } else {
            EXPECT_EQ(ES_OVRA2Model_Literals(&models[1], 1, send), 0);
            EXPECT_EQ(coders[1].ops.PutLiteral(&coders[1].ops, &literal), 0);
            x += 1;
        }
    }
    b->EndLine(b);
    ASSERT_EQ(coders[0].calls, coders[1].calls);
    ASSERT_EQ(ModelState(models[0]), ModelState(models[1]));
}

} // namespace

// A stage codes a line of solid spans in one walk (CodeSolidLine); a second
// stage walks the same lines with FindRun through the model the way the
// encoder does with other lines: both hand the back-end the same runs and
// literals, line after line of text-like lines, under both pixel sizes, a
// near and a far predictor 4, and with same-above marks trusted.
TEST_F(Encoder, SolidLineWalkMatchesTheRunFinder) {
    std::mt19937 rng(5959);
    const auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    const int32_t w = 300;
    int32_t marked = 0;
    for (int32_t trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int32_t selector = trial % 2;
        // Half the trials trust the renderer's same-above marks.
        const bool trust = trial % 6 >= 3;
        ES_OVRA2PredictorConfig config = {5, trial % 4 < 2 ? 1u : 5u, {31, 31, 31, 31},
                                          trust ? ES_OVRA2_TRUST_SAME_ABOVE : 0u};
        if (trial % 3 == 2) {
            config.predictorMasks[1] = uint32_t(pick(32));
        }
        ES_OVRA2Model models[2];
        RecordingCoder coders[2];
        ES_OVRA2StrictMatch* stages[2];
        ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 20, selector, models, stages, config, config));
        // The line above the first: background with its margins.
        ES_Line* previous = NewLine();
        BlankLine(previous, w);
        std::vector<int32_t> cuts;
        for (int32_t x = 1 + pick(20); x < w; x += 1 + pick(20)) {
            cuts.push_back(x);
        }
        std::vector<int32_t> looks(cuts.size() + 1);
        for (int32_t& l : looks) {
            l = pick(3) * 4 + pick(2) * 3;
        }
        const uint32_t colours[3] = {0, 0x000000FFu, 0x80808080u};
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t& c : cuts) {
                c += pick(7) == 0 ? pick(5) - 2 : 0;
            }
            if (pick(5) == 0) {
                looks[size_t(pick(int32_t(looks.size())))] = pick(3) * 4 + pick(2) * 3;
            }
            ES_Line* line = NewLine();
            line->edgeCount = 0;
            line->rasterMode = 0;
            int32_t x0 = 0;
            for (size_t i = 0; i <= cuts.size(); ++i) {
                const int32_t x1 = i < cuts.size() ? std::min(cuts[i], w) - 1 : w - 1;
                if (x1 < x0) {
                    continue;
                }
                Span(line, x0, x1, looks[i] & 3, colours[looks[i] >> 2]);
                // A span alike the one above it, now and then marked so.
                const ES_Edge& made = line->edges[line->edgeCount - 1];
                for (int32_t k = 0; trust && k < previous->edgeCount; ++k) {
                    const ES_Edge& up = previous->edges[k];
                    if (up.x0 == made.x0 && up.x1 == made.x1 &&
                        ((up.flags ^ made.flags) & ES_FLAG_TAG_MASK) == 0 &&
                        std::memcmp(up.paint.colour, made.paint.colour, 4) == 0 && pick(2) == 0) {
                        line->edges[line->edgeCount - 1].flags |= ES_FLAG_SAME_ABOVE;
                        ++marked;
                    }
                }
                x0 = x1 + 1;
            }
            ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
                << "line " << y;
            ES_BandStore_ReleaseLine(store_, previous);
            previous = line;
        }
        EXPECT_GT(coders[0].calls.size(), 40u);
        EXPECT_EQ(models[0].pendingLength, models[1].pendingLength);
        ES_BandStore_ReleaseLine(store_, previous);
        for (ES_OVRA2StrictMatch* s : stages) {
            s->Destroy(s);
        }
    }
    EXPECT_GT(marked, 100);
}

// Runs that go on from line to line (a blank band, a wide bar) leave the
// solid-line walk in pieces of 17057 pixels, the model ending each line as
// the run finder's walk leaves it; a few narrow spans now and then start
// fresh runs of other predictors between the long ones.
TEST_F(Encoder, SolidLineWalkSplitsLongRunsAsTheModel) {
    const int32_t w = kMaxWidth;
    for (const int32_t selector : {0, 1}) {
        SCOPED_TRACE("selector " + std::to_string(selector));
        ES_OVRA2Model models[2];
        RecordingCoder coders[2];
        ES_OVRA2StrictMatch* stages[2];
        ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 200, selector, models, stages));
        ES_Line* previous = NewLine();
        BlankLine(previous, w);
        for (int32_t y = 0; y < 200; ++y) {
            ES_Line* line = NewLine();
            line->edgeCount = 0;
            line->rasterMode = 0;
            if (y % 67 == 50) {
                // A short mark in the blank: a bar and a dot.
                Span(line, 0, 99, 0, 0);
                Span(line, 100, 120, 1, 0x000000FFu);
                Span(line, 121, 300, 0, 0);
                Span(line, 301, 301, 3, 0x80808080u);
                Span(line, 302, w - 1, 0, 0);
            } else {
                Span(line, 0, w - 1, 0, 0);
            }
            ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
                << "line " << y;
            ES_BandStore_ReleaseLine(store_, previous);
            previous = line;
        }
        // Whole pieces of the longest run went out.
        EXPECT_NE(std::count(coders[0].calls.begin(), coders[0].calls.end(), "run 0 17057"), 0);
        ES_BandStore_ReleaseLine(store_, previous);
        for (ES_OVRA2StrictMatch* s : stages) {
            s->Destroy(s);
        }
    }
}

// The solid-line walk against the run finder's walk where the walk's model
// has most to keep: a line of more runs in a row than the walk gathers
// before it hands them on (spans whose edges drift by a pixel or two from
// line to line, every pixel predicted), and blank lines that go on with a
// long run the model has waiting with index 2, so that pieces of 17057
// pixels leave with index 2 first and 0 after.
TEST_F(Encoder, SolidLineWalkKeepsTheModelOverLongStretches) {
    const int32_t w = kMaxWidth;
    struct Look {
        int32_t x0, x1, flags;
        uint32_t colour;
    };
    std::vector<int32_t> cuts;
    std::mt19937 rng(5960);
    // The spans of line y.
    const auto drifting = [&](int32_t y) {
        if (y == 0) {
            cuts.clear();
            for (int32_t x = 4; x < w - 4; x += 4) {
                cuts.push_back(x);
            }
        }
        // Each edge moves by -2..1, staying two pixels from its neighbours.
        for (size_t i = 0; i < cuts.size(); ++i) {
            const int32_t lo = i == 0 ? 2 : cuts[i - 1] + 2;
            const int32_t hi = i + 1 == cuts.size() ? w - 2 : cuts[i + 1] - 2;
            cuts[i] = std::clamp(cuts[i] + int32_t(rng() % 4u) - 2, lo, hi);
        }
        std::vector<Look> spans;
        int32_t x0 = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const int32_t x1 = i < cuts.size() ? cuts[i] - 1 : w - 1;
            spans.push_back({x0, x1, 0, i % 2 == 0 ? 0x11223344u : 0x55667788u});
            x0 = x1 + 1;
        }
        return spans;
    };
    const auto blank = [&](int32_t) { return std::vector<Look>{{0, w - 1, 0, 0}}; };
    struct Case {
        const char* name;
        int32_t lines;
        std::function<std::vector<Look>(int32_t)> spans;
        int32_t pendingIndex, pendingLength; // the model's waiting run
    };
    const Case cases[] = {{"drifting edges", 12, drifting, 0, 0},
                          {"blank band going on with a run", 60, blank, 2, 17000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ES_OVRA2Model models[2];
        RecordingCoder coders[2];
        ES_OVRA2StrictMatch* stages[2];
        for (int i = 0; i < 2; ++i) {
            ES_OVRA2Model_Reset(&models[i]);
            models[i].pendingIndex = k.pendingIndex;
            models[i].pendingLength = k.pendingLength;
            models[i].continuation = k.pendingLength > 0 ? 1 : 0;
            stages[i] = ES_OVRA2EncodeStrictMatch_Create(models[i].positions, &monoFormat_, &kMono,
                                                         &colourFormat_, &kColour, &kOVRA2Info,
                                                         SIF_GetLevelToTagTable(), pool_);
            ASSERT_NE(stages[i], nullptr);
            ASSERT_EQ(stages[i]->Setup(stages[i], w, k.lines, 0, 0), 0);
        }
        ES_Line* previous = NewLine();
        BlankLine(previous, w);
        for (int32_t y = 0; y < k.lines; ++y) {
            ES_Line* line = NewLine();
            line->edgeCount = 0;
            line->rasterMode = 0;
            for (const Look& l : k.spans(y)) {
                Span(line, l.x0, l.x1, l.flags, l.colour);
            }
            ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
                << "line " << y;
            ES_BandStore_ReleaseLine(store_, previous);
            previous = line;
        }
        // What the case is there for happened.
        size_t longest = 0;
        size_t inRow = 0;
        for (const std::string& call : coders[0].calls) {
            inRow = call.rfind("run ", 0) == 0 ? inRow + 1 : 0;
            longest = std::max(longest, inRow);
        }
        const auto count = [&](const char* call) {
            return std::count(coders[0].calls.begin(), coders[0].calls.end(), call);
        };
        if (k.pendingLength == 0) {
            EXPECT_GT(longest, size_t(2 * ES_OVRA2_RUN_BATCH));
        } else {
            EXPECT_EQ(count("run 2 17057"), 1);
            EXPECT_GE(count("run 0 17057"), 1);
        }
        ES_BandStore_ReleaseLine(store_, previous);
        for (ES_OVRA2StrictMatch* s : stages) {
            s->Destroy(s);
        }
    }
}

// Lines of 1 to 40 spans (so that the check's groups of spans and the spans
// left after them all meet a fault) are taken or refused exactly as a plain
// left-to-right check of the spans says: a gap, an overlap, a reversed span,
// a raster span without pixels, and spans whose ends lie far apart in the
// 16-bit range (32767 followed by -32768, or a span from 20001 back to
// -20000), which a check that wrapped round the range would take.
TEST_F(Encoder, SpanRowsOfEveryLengthAreCheckedLikeAPlainWalk) {
    enum Fault { kNone, kGap, kOverlap, kReversed, kNoPixels, kWrapJoin, kWrapBack, kFaults };
    const char* const names[kFaults] = {"none",      "gap",       "overlap",  "reversed",
                                        "no pixels", "wrap join", "wrap back"};
    constexpr int32_t kWidth = 200;
    struct Piece {
        int32_t x0, x1;
        bool raster;
    };
    // The plain check: each span starts where the one before ended, none
    // ends before it starts, the last ends at the page's end, and every
    // raster span has pixels.
    const auto tiles = [&](const std::vector<Piece>& spans) {
        int32_t next = 0;
        for (const Piece& p : spans) {
            if (p.x0 != next || p.x1 < p.x0 || p.raster) {
                return false;
            }
            next = p.x1 + 1;
        }
        return next == kWidth;
    };
    std::mt19937 rng(73);
    Make();
    int refused = 0;
    for (int32_t n = 1; n <= 40; ++n) {
        for (int fault = kNone; fault < kFaults; ++fault) {
            for (const int32_t k : {0, n / 2, n - 1, int32_t(rng() % uint32_t(n))}) {
                // Spans of 1 to 4 pixels, the last to the end.
                std::vector<Piece> spans;
                int32_t x = 0;
                for (int32_t i = 0; i < n; ++i) {
                    const int32_t x1 = i == n - 1 ? kWidth - 1 : x + int32_t(rng() % 4);
                    spans.push_back({x, x1, false});
                    x = x1 + 1;
                }
                switch (fault) {
                case kGap:
                    ++spans[size_t(k)].x0;
                    break;
                case kOverlap:
                    --spans[size_t(k)].x0;
                    break;
                case kReversed:
                    spans[size_t(k)].x1 = spans[size_t(k)].x0 - 1;
                    if (k + 1 < n) {
                        spans[size_t(k + 1)].x0 = spans[size_t(k)].x0;
                    }
                    break;
                case kNoPixels:
                    spans[size_t(k)].raster = true;
                    break;
                case kWrapJoin:
                    if (k + 1 < n) {
                        spans[size_t(k)].x1 = 32767;
                        spans[size_t(k + 1)].x0 = -32768;
                    }
                    break;
                case kWrapBack:
                    if (k >= 1 && k + 1 < n) {
                        spans[size_t(k - 1)].x1 = 20000;
                        spans[size_t(k)] = {20001, -20000, false};
                        spans[size_t(k + 1)].x0 = -19999;
                    }
                    break;
                default:
                    break;
                }
                const bool want = tiles(spans);
                SCOPED_TRACE(std::to_string(n) + " spans, " + names[fault] + " at span " +
                             std::to_string(k));
                EXPECT_EQ(want, fault == kNone || (fault == kWrapJoin && k + 1 >= n) ||
                                    (fault == kWrapBack && (k < 1 || k + 1 >= n)));
                LogCapture log;
                const int r = Code(0, kWidth, 2, [&](int32_t y, ES_Line* l) {
                    for (const Piece& p : spans) {
                        const uint32_t colour = 0x10203040u + uint32_t(p.x0);
                        if (y == 0) {
                            // The line above tiles the page.
                            const int32_t x0 =
                                l->edgeCount == 0 ? 0 : l->edges[l->edgeCount - 1].x1 + 1;
                            const int32_t x1 = &p == &spans.back() ? kWidth - 1 : x0;
                            Span(l, x0, x1, 0, colour);
                        } else if (p.raster) {
                            RasterSpan(l, p.x0, p.x1, 0, 4);
                            l->edges[l->edgeCount - 1].paint.pixels = nullptr;
                        } else {
                            Span(l, p.x0, p.x1, 0, colour);
                        }
                    }
                });
                EXPECT_EQ(r, want ? 0 : -1);
                if (!want) {
                    ++refused;
                    EXPECT_TRUE(log.HasFatal("EdgeSink2/Codec2/OVRA/src/ES_OVRA2Encoder", 930));
                }
                EXPECT_EQ(store_->freeLineCount, store_->lineCount);
            }
        }
    }
    EXPECT_GT(refused, 40 * 4);
}

// On a symbol-separated page, literals sent one at a time (PutLiteral)
// among stretches of literals (PutLiterals), run batches, single runs and
// table switches give the very bytes, in the very writes, of the same
// events with every literal sent as a stretch of its own; the page ends
// after a few single literals, and the buffers fill more than once.
TEST_F(Encoder, SingleLiteralsAmongOtherCodesCodeAsStretches) {
    const ES_PixelFormat four = {4, 4, 1, 3};
    const ES_PixelFormat one = {1, 1, 0, 0};
    const ES_OVRA2PredictorConfig separation = {5, 1, {31, 31, 3, 31}, 0x80000000u};
    for (const int32_t flag : {0, 1}) {
        const int ps = flag != 0 ? 1 : 4;
        SCOPED_TRACE(flag != 0 ? "one component" : "four components");
        std::mt19937 rng(67);
        MemoryStreamSet mixedSet;
        MemoryStreamSet stretchSet;
        ES_OVRA2Coder* mixed = ES_OVRA2EncodeStrictMatch_CreateHuffman(
            8, 0, &one, &separation, 8, 0, &four, &separation, mixedSet.Set(),
            SIF_GetTagToLevelTable(), pool_);
        ES_OVRA2Coder* stretch = ES_OVRA2EncodeStrictMatch_CreateHuffman(
            8, 0, &one, &separation, 8, 0, &four, &separation, stretchSet.Set(),
            SIF_GetTagToLevelTable(), pool_);
        ASSERT_NE(mixed, nullptr);
        ASSERT_NE(stretch, nullptr);
        ASSERT_EQ(mixed->Begin(mixed, flag), 0);
        ASSERT_EQ(stretch->Begin(stretch, flag), 0);
        // Mostly large differences (long codes), so the buffers fill after
        // a few hundred thousand literals.
        std::vector<uint8_t> row(size_t(70000) * size_t(ps));
        const auto literal = [&](const uint8_t* cur) {
            ES_OVRA2LiteralRecord r{};
            r.current = cur;
            r.left = cur - ps;
            ASSERT_EQ(mixed->PutLiteral(mixed, &r), 0);
            const ES_OVRA2LiteralStretch s = {cur, cur - ps, 1, 0, 0};
            ASSERT_EQ(stretch->PutLiterals(stretch, &s), 0);
        };
        bool last = false;
        while (!last) {
            // Until stream 1's buffer has been handed over twice.
            last = mixedSet.writes[1].size() >= 2;
            for (uint8_t& b : row) {
                b = rng() % 4 == 0 ? uint8_t(rng() % 3) : uint8_t(rng());
            }
            const int32_t pixels = int32_t(row.size()) / ps;
            for (int32_t x = 1; x < pixels;) {
                const uint8_t* cur = row.data() + size_t(x) * size_t(ps);
                const int32_t n = std::min<int32_t>(pixels - x, 1 + int32_t(rng() % 12));
                const uint32_t what = rng() % 16;
                if (what < 9) {
                    for (int32_t i = 0; i < n; ++i) {
                        ASSERT_NO_FATAL_FAILURE(literal(cur + size_t(i) * size_t(ps)));
                    }
                } else {
                    const ES_OVRA2LiteralStretch s = {cur, cur - ps, n, 0, 0};
                    ASSERT_EQ(mixed->PutLiterals(mixed, &s), 0);
                    ASSERT_EQ(stretch->PutLiterals(stretch, &s), 0);
                }
                x += n;
                if (what % 4 == 0) {
                    int32_t runs[2 * ES_OVRA2_RUN_BATCH];
                    const int32_t count = 1 + int32_t(rng() % ES_OVRA2_RUN_BATCH);
                    for (int32_t i = 0; i < count; ++i) {
                        runs[2 * i] = int32_t(rng() % 5);
                        runs[2 * i + 1] = 1 + int32_t(rng() % 900);
                    }
                    ASSERT_EQ(mixed->PutRuns(mixed, runs, count), 0);
                    ASSERT_EQ(stretch->PutRuns(stretch, runs, count), 0);
                } else if (what % 4 == 1) {
                    const int32_t index = int32_t(rng() % 5);
                    const int32_t length = 1 + int32_t(rng() % 700);
                    ASSERT_EQ(mixed->PutRun(mixed, index, length), 0);
                    ASSERT_EQ(stretch->PutRun(stretch, index, length), 0);
                }
                if (rng() % 64 == 0) {
                    ASSERT_EQ(mixed->SwitchTable(mixed), 0);
                    ASSERT_EQ(stretch->SwitchTable(stretch), 0);
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            ASSERT_NO_FATAL_FAILURE(literal(row.data() + size_t(1 + i) * size_t(ps)));
        }
        ASSERT_EQ(mixed->Finish(mixed), 0);
        ASSERT_EQ(stretch->Finish(stretch), 0);
        const int streams = flag != 0 ? 2 : 5;
        for (int i = 0; i < streams; ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            EXPECT_GE(mixedSet.writes[i].size(), 2u);
            EXPECT_TRUE(mixedSet.data[i] == stretchSet.data[i]);
            EXPECT_EQ(mixedSet.writes[i], stretchSet.writes[i]);
        }
        mixed->Destroy(mixed);
        stretch->Destroy(stretch);
    }
}

// A line wider than the longest piece of a run: one run of the walk, found
// behind the front of the list, reaches 17057 pixels by itself and leaves in
// pieces as the model's run rule sends them, under both pixel sizes; lines
// of a marked left edge over blank (a long run of the predictor above) take
// turns with blank lines under them (a long run of the left predictor).
TEST_F(Encoder, SolidLineWalkSplitsARunLongerThanAPieceFoundInOneStep) {
    const int32_t w = 20000;
    const ES_StageInfo r = {1, 0, 6, 0, 32, 3, 1, 1};
    ES_BandStore* store = ES_BandStore_Create(pool_, w, 4, 4, &r);
    ASSERT_NE(store, nullptr);
    for (const int32_t selector : {0, 1}) {
        SCOPED_TRACE("selector " + std::to_string(selector));
        ES_OVRA2Model models[2];
        RecordingCoder coders[2];
        ES_OVRA2StrictMatch* stages[2];
        ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 6, selector, models, stages));
        ES_Line* previous = ES_BandStore_GetLine(store);
        ASSERT_NE(previous, nullptr);
        BlankLine(previous, w);
        for (int32_t y = 0; y < 6; ++y) {
            ES_Line* line = ES_BandStore_GetLine(store);
            ASSERT_NE(line, nullptr);
            line->edgeCount = 0;
            line->rasterMode = 0;
            if (y % 2 == 0) {
                Span(line, 0, 0, 1, 0x000000FFu);
                Span(line, 1, w - 1, 0, 0);
            } else {
                Span(line, 0, w - 1, 0, 0);
            }
            ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
                << "line " << y;
            ES_BandStore_ReleaseLine(store, previous);
            previous = line;
        }
        // Pieces of runs that started behind the front of the list went out.
        const auto count = [&](const char* call) {
            return std::count(coders[0].calls.begin(), coders[0].calls.end(), call);
        };
        EXPECT_GE(count("run 0 17057") + count("run 1 17057") + count("run 2 17057"), 6);
        EXPECT_GE(count("run 0 17057"), 1);
        ES_BandStore_ReleaseLine(store, previous);
        for (ES_OVRA2StrictMatch* s : stages) {
            s->Destroy(s);
        }
    }
    ES_BandStore_Release(store);
}

// A back-end without a call for runs together gets the walk's runs one at a
// time, in the order and with the lengths the run finder's walk sends them
// (lines of drifting edges, more runs in a row than a batch holds).
TEST_F(Encoder, SolidLineWalkSendsRunsOneByOneWithoutABatchCall) {
    const int32_t w = kMaxWidth;
    std::mt19937 rng(5961);
    ES_OVRA2Model models[2];
    RecordingCoder coders[2];
    coders[0].ops.PutRuns = nullptr;
    ES_OVRA2StrictMatch* stages[2];
    ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 8, 0, models, stages));
    ES_Line* previous = NewLine();
    BlankLine(previous, w);
    std::vector<int32_t> cuts;
    for (int32_t x = 3; x < w - 3; x += 3) {
        cuts.push_back(x);
    }
    for (int32_t y = 0; y < 8; ++y) {
        for (size_t i = 0; i < cuts.size(); ++i) {
            const int32_t lo = i == 0 ? 1 : cuts[i - 1] + 1;
            const int32_t hi = i + 1 == cuts.size() ? w - 1 : cuts[i + 1] - 1;
            cuts[i] = std::clamp(cuts[i] + int32_t(rng() % 3u) - 1, lo, hi);
        }
        ES_Line* line = NewLine();
        line->edgeCount = 0;
        line->rasterMode = 0;
        int32_t x0 = 0;
        for (size_t i = 0; i <= cuts.size(); ++i) {
            const int32_t x1 = i < cuts.size() ? cuts[i] - 1 : w - 1;
            Span(line, x0, x1, 0, i % 2 == 0 ? 0x01020304u : 0x05060708u);
            x0 = x1 + 1;
        }
        ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
            << "line " << y;
        ES_BandStore_ReleaseLine(store_, previous);
        previous = line;
    }
    EXPECT_GT(coders[0].calls.size(), size_t(4 * ES_OVRA2_RUN_BATCH));
    ES_BandStore_ReleaseLine(store_, previous);
    for (ES_OVRA2StrictMatch* s : stages) {
        s->Destroy(s);
    }
}

// The pixel comparisons of raster runs against a pixel at a time: for every
// length up to several blocks of 64 bytes and every place of the first
// differing byte within a pixel (or none), from starts off any alignment.
TEST_F(Encoder, PixelComparisonsStopAtTheFirstDifferingPixel) {
    std::mt19937 rng(5962);
    std::vector<uint8_t> a(1200), b(1200);
    const auto check = [&](auto ps) {
        constexpr int PS = decltype(ps)::value;
        SCOPED_TRACE("pixel size " + std::to_string(PS));
        for (int32_t n = 0; n <= 150; ++n) {
            for (int32_t k = 0; k <= n; ++k) {
                const size_t offset = rng() % 16u;
                for (size_t i = 0; i < a.size(); ++i) {
                    a[i] = uint8_t(rng() % 3u);
                }
                b = a;
                const int32_t byte = int32_t(rng() % uint32_t(PS));
                if (k < n) {
                    b[offset + size_t(k * PS + byte)] ^= 0x80;
                }
                const uint8_t* pa = a.data() + offset;
                const uint8_t* pb = b.data() + offset;
                ASSERT_EQ(ES_EqualPixels<PS>(pa, pb, n), k) << "n " << n;
                // The same place found by the search for one value: a run
                // of a's first pixel, broken at k.
                const uint32_t v = ES_PixelValue<PS>(pa);
                std::vector<uint8_t> run(size_t(n * PS) + 16);
                for (int32_t i = 0; i < n; ++i) {
                    std::memcpy(run.data() + offset % 4 + size_t(i * PS), pa, PS);
                }
                if (k < n) {
                    run[offset % 4 + size_t(k * PS + byte)] ^= 0x80;
                }
                ASSERT_EQ(ES_PixelsOf<PS>(run.data() + offset % 4, v, n), k) << "n " << n;
            }
        }
    };
    check(std::integral_constant<int, 1>{});
    check(std::integral_constant<int, 4>{});
}

// A raster segment coded at once (PutRaster) gives the very bytes and model
// of the same pixels walked one at a time through the model, PutRun and
// PutLiteral, on rows built to hit every turn of the steps an enlarged
// photograph takes most: runs of the left pixel of every length from 0 to
// past the short run codes, each ended by a new value, by the pixel above
// or by the row's end, rows ending just before, at and after the reach of
// such a step, table switches between rows; one-byte and four-byte pixels.
TEST_F(Encoder, RasterRunsOfTheLeftPixelCodeAsTheWalkOneByOne) {
    for (const int ps : {1, 4}) {
        SCOPED_TRACE("pixel size " + std::to_string(ps));
        std::mt19937 rng(5907 + uint32_t(ps));
        const auto pick = [&](uint32_t n) { return rng() % n; };
        static const ES_PixelFormat one = {1, 1, 0, 0};
        static const ES_PixelFormat four = {4, 4, 1, 3};
        static const ES_OVRA2PredictorConfig config = {5, 1, {31, 31, 3, 31}, 0x80000000u};
        MemoryStreamSet fastSet;
        MemoryStreamSet slowSet;
        const auto create = [&](MemoryStreamSet& set) {
            return ES_OVRA2EncodeHuffmanSymbolSeparation_Create(8, 0, &one, &config, 8, 0, &four,
                                                                &config, set.Set(),
                                                                SIF_GetTagToLevelTable(), pool_);
        };
        ES_OVRA2Coder* fast = create(fastSet);
        ES_OVRA2Coder* slow = create(slowSet);
        ASSERT_NE(fast, nullptr);
        ASSERT_NE(slow, nullptr);
        const int32_t flag = ps == 1 ? 1 : 0;
        ASSERT_EQ(fast->Begin(fast, flag), 0);
        ASSERT_EQ(slow->Begin(slow, flag), 0);
        ES_OVRA2Model fastModel;
        ES_OVRA2Model slowModel;
        ES_OVRA2Model_Reset(&fastModel);
        ES_OVRA2Model_Reset(&slowModel);
        const auto send = [&](int32_t index, int32_t length) {
            return slow->PutRun(slow, index, length);
        };
        const auto value = [&](const uint8_t* p) {
            uint32_t v = 0;
            std::memcpy(&v, p, size_t(ps));
            return v;
        };
        // A value of its own: every byte differs from the pixels around.
        uint32_t fresh = 0x10203040u;
        const auto next = [&] {
            fresh += 0x01010101u * (1 + pick(3));
            return fresh;
        };
        const uint8_t leftPixel[4] = {0xEE, 0xED, 0xEC, 0xEB};
        int32_t checked = 0;
        for (int32_t row = 0; row < 600; ++row) {
            // Widths around a step's reach (27 pixels) and wider rows.
            const int32_t w = row % 3 == 0 ? 20 + row % 15 : 40 + int32_t(pick(400));
            std::vector<uint8_t> cur(size_t(w) * size_t(ps));
            std::vector<uint8_t> above(size_t(w) * size_t(ps));
            const auto put = [&](std::vector<uint8_t>& r, int32_t x, uint32_t v) {
                std::memcpy(r.data() + size_t(x) * size_t(ps), &v, size_t(ps));
            };
            for (int32_t x = 0; x < w; ++x) {
                put(above, x, next());
            }
            uint32_t left = value(leftPixel);
            for (int32_t x = 0; x < w;) {
                // A run of the left pixel of 0 to 30, then its end.
                const int32_t length = pick(4) == 0 ? int32_t(pick(31)) : int32_t(pick(4));
                for (int32_t k = 0; k < length && x < w; ++k, ++x) {
                    put(cur, x, left);
                }
                if (x == w) {
                    break;
                }
                const uint32_t end = pick(5);
                if (end == 0) {
                    // The pixel above, now and then for a few pixels on.
                    const int32_t run = 1 + int32_t(pick(3) == 0 ? pick(30) : 0);
                    for (int32_t k = 0; k < run && x < w; ++k, ++x) {
                        left = value(above.data() + size_t(x) * size_t(ps));
                        put(cur, x, left);
                    }
                } else {
                    left = next();
                    put(cur, x, left);
                    ++x;
                }
            }
            if (row % 7 == 6) {
                ASSERT_EQ(fast->SwitchTable(fast), 0);
                ASSERT_EQ(slow->SwitchTable(slow), 0);
            }
            ES_OVRA2RasterSegment s{};
            s.current = cur.data();
            s.above = above.data();
            s.left = leftPixel;
            ASSERT_EQ(fast->PutRaster(fast, &s, w, &fastModel), 0);
            for (int32_t i = 0; i < w;) {
                const uint8_t* at = cur.data() + size_t(i) * size_t(ps);
                const uint8_t* lp = i == 0 ? leftPixel : at - ps;
                int32_t l = 0;
                while (i + l < w && value(at + size_t(l) * size_t(ps)) == value(lp)) {
                    ++l;
                }
                int32_t a = 0;
                while (i + a < w && value(at + size_t(a) * size_t(ps)) ==
                                        value(above.data() + size_t(i + a) * size_t(ps))) {
                    ++a;
                }
                if (l == 0 && a == 0) {
                    ASSERT_EQ(ES_OVRA2Model_Literals(&slowModel, 1, send), 0);
                    ES_OVRA2LiteralRecord r{};
                    r.current = at;
                    r.left = lp;
                    ASSERT_EQ(slow->PutLiteral(slow, &r), 0);
                    ++i;
                } else {
                    const int32_t id = l < a ? 1 : 0;
                    ASSERT_EQ(ES_OVRA2Model_Run(&slowModel, slowModel.positions[id],
                                                std::max(l, a), send),
                              0);
                    i += std::max(l, a);
                }
                ++checked;
            }
            ASSERT_EQ(ModelState(fastModel), ModelState(slowModel)) << "row " << row;
        }
        const auto fastSend = [&](int32_t index, int32_t length) {
            return fast->PutRun(fast, index, length);
        };
        if (slowModel.pendingLength > 0) {
            ASSERT_EQ(ES_OVRA2Model_SendPending(&fastModel, fastSend), 0);
            ASSERT_EQ(ES_OVRA2Model_SendPending(&slowModel, send), 0);
        }
        ASSERT_EQ(fast->Finish(fast), 0);
        ASSERT_EQ(slow->Finish(slow), 0);
        EXPECT_GT(checked, 20000);
        EXPECT_TRUE(fastSet.Streams() == slowSet.Streams());
        fast->Destroy(fast);
        slow->Destroy(slow);
    }
}

// Single literals leave their literal symbols waiting in stream 0 for the
// runs after them. The very bytes, in the very writes, of the same events
// sent through coders that store at once (the literals as stretches of one,
// the runs one by one): chains of 0 to 7 literals, each followed by a batch
// of 1 to 4 runs or a single run, the longest pieces (a 5-bit symbol and a
// 20-bit length) among them so that the waiting symbols and two pieces
// fill a store to its last bit, both table states (literal symbols of 1 and
// 2 bits), stretches and raster segments between them, and enough to fill
// stream 0's buffer more than once.
TEST_F(Encoder, WaitingLiteralSymbolsCodeAsStoredAtOnce) {
    const ES_PixelFormat four = {4, 4, 1, 3};
    const ES_PixelFormat one = {1, 1, 0, 0};
    const ES_OVRA2PredictorConfig separation = {5, 1, {31, 31, 3, 31}, 0x80000000u};
    for (const int32_t flag : {0, 1}) {
        const int ps = flag != 0 ? 1 : 4;
        SCOPED_TRACE(flag != 0 ? "one component" : "four components");
        std::mt19937 rng(97);
        MemoryStreamSet waitSet;
        MemoryStreamSet onceSet;
        ES_OVRA2Coder* wait = ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
            8, 0, &one, &separation, 8, 0, &four, &separation, waitSet.Set(),
            SIF_GetTagToLevelTable(), pool_);
        ES_OVRA2Coder* once = ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
            8, 0, &one, &separation, 8, 0, &four, &separation, onceSet.Set(),
            SIF_GetTagToLevelTable(), pool_);
        ASSERT_NE(wait, nullptr);
        ASSERT_NE(once, nullptr);
        ASSERT_EQ(wait->Begin(wait, flag), 0);
        ASSERT_EQ(once->Begin(once, flag), 0);
        std::vector<uint8_t> row(size_t(4096) * size_t(ps));
        std::vector<uint8_t> segment(size_t(160) * size_t(ps));
        ES_OVRA2Model waitModel;
        ES_OVRA2Model onceModel;
        ES_OVRA2Model_Reset(&waitModel);
        ES_OVRA2Model_Reset(&onceModel);
        int32_t longest = 0;
        for (int32_t round = 0; round < 300000; ++round) {
            if (round % 2048 == 0) {
                for (uint8_t& b : row) {
                    b = uint8_t(rng());
                }
            }
            const int32_t x = 1 + int32_t(rng() % 4000);
            const int32_t chain = int32_t(rng() % 8);
            const uint8_t* cur = row.data() + size_t(x) * size_t(ps);
            for (int32_t i = 0; i < chain; ++i) {
                const uint8_t* at = cur + size_t(i) * size_t(ps);
                ES_OVRA2LiteralRecord r{};
                r.current = at;
                r.left = at - ps;
                ASSERT_EQ(wait->PutLiteral(wait, &r), 0);
                const ES_OVRA2LiteralStretch s = {at, at - ps, 1, 0, 0};
                ASSERT_EQ(once->PutLiterals(once, &s), 0);
            }
            int32_t runs[2 * 4];
            const int32_t count = 1 + int32_t(rng() % 4);
            for (int32_t i = 0; i < count; ++i) {
                const bool piece = rng() % 2 == 0;
                runs[2 * i] = piece ? 2 + int32_t(rng() % 3) : int32_t(rng() % 5);
                runs[2 * i + 1] = piece ? 674 + int32_t(rng() % (ES_OVRA2_MAX_RUN - 674))
                                        : 1 + int32_t(rng() % 200);
                longest += piece ? 1 : 0;
            }
            if (rng() % 4 == 0) {
                ASSERT_EQ(wait->PutRun(wait, runs[0], runs[1]), 0);
                ASSERT_EQ(once->PutRun(once, runs[0], runs[1]), 0);
            } else {
                ASSERT_EQ(wait->PutRuns(wait, runs, count), 0);
                for (int32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(once->PutRun(once, runs[2 * i], runs[2 * i + 1]), 0);
                }
            }
            if (rng() % 16 == 0) {
                ASSERT_EQ(wait->SwitchTable(wait), 0);
                ASSERT_EQ(once->SwitchTable(once), 0);
            }
            if (rng() % 8 == 0) {
                // A raster segment after waiting symbols (its walk stores
                // four steps at a time on what it finds pending): runs of
                // the left pixel of 10 to 25 (the longest short-run code)
                // each ended by a literal, the row above apart.
                std::vector<uint8_t>& seg = segment;
                int32_t repeats = 0;
                for (size_t i = 0; i < seg.size(); i += size_t(ps)) {
                    const bool repeat = i > 0 && repeats-- > 0;
                    if (!repeat) {
                        repeats = 10 + int32_t(rng() % 16);
                    }
                    for (int j = 0; j < ps; ++j) {
                        seg[i + size_t(j)] =
                            repeat ? seg[i - size_t(ps) + size_t(j)] : uint8_t(rng());
                    }
                }
                ES_OVRA2RasterSegment g{};
                g.current = seg.data();
                g.above = row.data();
                g.left = row.data() + size_t(4095) * size_t(ps);
                const int32_t n = int32_t(seg.size()) / ps;
                ASSERT_EQ(wait->PutRaster(wait, &g, n, &waitModel), 0);
                ASSERT_EQ(once->PutRaster(once, &g, n, &onceModel), 0);
            }
            if (rng() % 32 == 0) {
                // A stretch after waiting symbols (which it stores first).
                const ES_OVRA2LiteralRecord r{cur, cur - ps, {}, 0, 0, {}};
                ASSERT_EQ(wait->PutLiteral(wait, &r), 0);
                const ES_OVRA2LiteralStretch one1 = {cur, cur - ps, 1, 0, 0};
                ASSERT_EQ(once->PutLiterals(once, &one1), 0);
                const ES_OVRA2LiteralStretch s = {cur, cur - ps, 1 + int32_t(rng() % 20), 0, 0};
                ASSERT_EQ(wait->PutLiterals(wait, &s), 0);
                ASSERT_EQ(once->PutLiterals(once, &s), 0);
            }
        }
        ASSERT_EQ(wait->Finish(wait), 0);
        ASSERT_EQ(once->Finish(once), 0);
        EXPECT_GT(longest, 100000);
        const int streams = flag != 0 ? 2 : 5;
        for (int i = 0; i < streams; ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            EXPECT_GE(onceSet.writes[i].size(), i == 0 ? 2u : 1u);
            EXPECT_TRUE(waitSet.data[i] == onceSet.data[i]);
            EXPECT_EQ(waitSet.writes[i], onceSet.writes[i]);
        }
        wait->Destroy(wait);
        once->Destroy(once);
    }
}

// Runs down stems: a line of narrow spans over the same spans up to two
// pixels to one side (so that each of the four predictors reading the line
// above runs along them), alike for a stretch of every length and then
// differing in one span's end or colour, or not at all: the solid-line walk
// against the run finder's walk.
TEST_F(Encoder, SolidLineWalkFollowsStemsOfEveryLength) {
    const int32_t w = 200;
    const uint32_t colours[2] = {0x01020304u, 0x0A0B0C0Du};
    // (The line above is read at x + shift.)
    for (int32_t shift = -1; shift <= 2; ++shift) {
        for (int32_t n = 1; n <= 11; ++n) {
            for (int32_t k = 0; k <= n; ++k) {
                for (const bool end : {true, false}) {
                    if (k == n && !end) {
                        continue;
                    }
                    SCOPED_TRACE("shift " + std::to_string(shift) + ", " + std::to_string(n) +
                                 " spans, span " + std::to_string(k) +
                                 (end ? " ends later" : " of another colour"));
                    ES_OVRA2Model models[2];
                    RecordingCoder coders[2];
                    ES_OVRA2StrictMatch* stages[2];
                    ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 3, 0, models, stages));
                    // n spans of three pixels from `from`, span `other` (if
                    // any) a pixel longer or of another colour.
                    const auto stem = [&](ES_Line* l, int32_t from, int32_t other) {
                        l->edgeCount = 0;
                        l->rasterMode = 0;
                        Span(l, 0, from - 1, 0, 0);
                        int32_t x = from;
                        for (int32_t i = 0; i < n; ++i) {
                            const bool changed = i == other;
                            const int32_t x1 = x + 2 + (changed && end ? 1 : 0);
                            Span(l, x, x1, 1, colours[i % 2] ^ (changed && !end ? 0x10u : 0u));
                            x = x1 + 1;
                        }
                        Span(l, x, w - 1, 0, 0);
                    };
                    ES_Line* lines[3] = {NewLine(), NewLine(), NewLine()};
                    BlankLine(lines[0], w);
                    stem(lines[1], 40, -1);
                    stem(lines[2], 40 - shift, k);
                    ASSERT_NO_FATAL_FAILURE(
                        CodeBothWays(stages, models, coders, lines[1], lines[0], w));
                    ASSERT_NO_FATAL_FAILURE(
                        CodeBothWays(stages, models, coders, lines[2], lines[1], w));
                    for (ES_Line* l : lines) {
                        ES_BandStore_ReleaseLine(store_, l);
                    }
                    for (ES_OVRA2StrictMatch* s : stages) {
                        s->Destroy(s);
                    }
                }
            }
        }
    }
}

// Lines whose span ends drift from the line above by -1..+2 pixels, span by
// span, with few colours and all four object tags: runs of every predictor
// follow each other in any order, the same predictor now and then twice in
// a row, so that the model takes runs of list position 0 at every place in
// the groups it takes together. The solid-line walk and the run finder's
// walk hand the back-end the same runs and literals and leave their models
// alike, on narrow lines of odd and even widths.
TEST_F(Encoder, SolidLineWalkTakesRepeatedPredictorsAnywhereInAGroup) {
    std::mt19937 rng(4242);
    const auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    const uint32_t colours[2] = {0x11223344u, 0x55667788u};
    for (int32_t trial = 0; trial < 16; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const int32_t w = 90 + trial;
        ES_OVRA2Model models[2];
        RecordingCoder coders[2];
        ES_OVRA2StrictMatch* stages[2];
        ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 30, trial % 2, models, stages));
        ES_Line* previous = NewLine();
        BlankLine(previous, w);
        // The spans' right ends (the last one w - 1) and looks.
        std::vector<int32_t> ends;
        for (int32_t x = pick(4); x < w - 1; x += 1 + pick(5)) {
            ends.push_back(x);
        }
        ends.push_back(w - 1);
        std::vector<int32_t> looks(ends.size());
        for (int32_t& l : looks) {
            l = pick(8);
        }
        for (int32_t y = 0; y < 30; ++y) {
            // Each end moves by the same shift as the one before it, or by
            // another; ends that meet or cross are dropped.
            int32_t shift = pick(4) - 1;
            std::vector<int32_t> moved;
            std::vector<int32_t> kept;
            for (size_t i = 0; i + 1 < ends.size(); ++i) {
                if (pick(3) == 0) {
                    shift = pick(4) - 1;
                }
                const int32_t e = ends[i] + shift;
                if (e >= 0 && e < w - 1 && (moved.empty() || e > moved.back())) {
                    moved.push_back(e);
                    kept.push_back(looks[i]);
                }
            }
            moved.push_back(w - 1);
            kept.push_back(looks.back());
            if (pick(4) == 0) {
                kept[size_t(pick(int32_t(kept.size())))] = pick(8);
            }
            ends = moved;
            looks = kept;
            ES_Line* line = NewLine();
            line->edgeCount = 0;
            line->rasterMode = 0;
            int32_t x0 = 0;
            for (size_t i = 0; i < ends.size(); ++i) {
                Span(line, x0, ends[i], looks[i] & 3, colours[looks[i] >> 2]);
                x0 = ends[i] + 1;
            }
            ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
                << "line " << y;
            ES_BandStore_ReleaseLine(store_, previous);
            previous = line;
        }
        EXPECT_GT(coders[0].calls.size(), 100u);
        ES_BandStore_ReleaseLine(store_, previous);
        for (ES_OVRA2StrictMatch* s : stages) {
            s->Destroy(s);
        }
    }
}

namespace {

// Calls of the runs-then-a-literal form a walk has made.
int32_t runsLiteralCalls = 0;
// Those among them that carried no run, and more than two.
int32_t runsLiteralAlone = 0;
int32_t runsLiteralMany = 0;

// Gives a recording back-end the form that takes runs and a literal in one
// call, written down as the runs one by one and then the literal.
void TakeRunsWithTheLiteral(RecordingCoder* coder) {
    coder->ops.PutRunsLiteral = [](ES_OVRA2Coder* c, const int32_t* runs, int32_t count,
                                   const ES_OVRA2LiteralRecord* r) {
        EXPECT_GE(count, 0);
        EXPECT_LE(count, ES_OVRA2_RUN_BATCH);
        ++runsLiteralCalls;
        runsLiteralAlone += count == 0 ? 1 : 0;
        runsLiteralMany += count > 2 ? 1 : 0;
        int result = 0;
        for (int32_t i = 0; i < count; ++i) {
            result |= c->PutRun(c, runs[2 * i], runs[2 * i + 1]);
        }
        return result | c->PutLiteral(c, r);
    };
}

} // namespace

// A back-end that takes the runs before a literal and the literal in one
// call gets from the solid-line walk the very runs and literals, in their
// order, that the run finder's walk through the model hands a back-end
// call by call, and the models end alike: lines of one-pixel spans among
// wider ones, so that literals come alone, after one or two runs and after
// many, under both pixel sizes.
TEST_F(Encoder, SolidLineWalkHandsRunsAndTheirLiteralOverTogether) {
    std::mt19937 rng(5963);
    const auto pick = [&](int32_t n) { return int32_t(rng() % uint32_t(n)); };
    const int32_t w = kMaxWidth;
    runsLiteralCalls = 0;
    runsLiteralAlone = 0;
    runsLiteralMany = 0;
    for (int32_t trial = 0; trial < 8; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        ES_OVRA2Model models[2];
        RecordingCoder coders[2];
        TakeRunsWithTheLiteral(&coders[0]);
        ES_OVRA2StrictMatch* stages[2];
        ASSERT_NO_FATAL_FAILURE(MakeStagePair(w, 16, trial % 2, models, stages));
        ES_Line* previous = NewLine();
        BlankLine(previous, w);
        const uint32_t colours[4] = {0, 0x000000FFu, 0x80808080u, 0x10204080u};
        for (int32_t y = 0; y < 16; ++y) {
            ES_Line* line = NewLine();
            line->edgeCount = 0;
            line->rasterMode = 0;
            // Stretches of one-pixel spans of changing colours between
            // wider spans, some of those the same as the line above.
            int32_t x0 = 0;
            while (x0 < w) {
                const bool narrow = pick(3) == 0;
                const int32_t width = narrow ? 1 : 1 + pick(trial < 4 ? 12 : 40);
                const int32_t x1 = std::min(x0 + width, w) - 1;
                Span(line, x0, x1, pick(4) == 0 ? 1 : 0, colours[size_t(pick(narrow ? 4 : 2))]);
                x0 = x1 + 1;
            }
            ASSERT_NO_FATAL_FAILURE(CodeBothWays(stages, models, coders, line, previous, w))
                << "line " << y;
            ES_BandStore_ReleaseLine(store_, previous);
            previous = line;
        }
        ES_BandStore_ReleaseLine(store_, previous);
        for (ES_OVRA2StrictMatch* s : stages) {
            s->Destroy(s);
        }
    }
    EXPECT_GT(runsLiteralAlone, 100);
    EXPECT_GT(runsLiteralMany, 100);
    EXPECT_GT(runsLiteralCalls - runsLiteralAlone - runsLiteralMany, 100);
}

// The right margin stops every run at the line end, whatever pixel the run
// would compare it with. A line's last pixels repeat those `distance`
// before them (predictor 4 on the same line) or those of the line above one
// to the left (predictor 2), ending where their reference ends, so that the
// run reaches the line end and would go on into the margin if the margin's
// first pixel equalled the pixel after the reference: the one at width -
// distance, or the last pixel of the line above. That pixel, a span of the
// background's object tag (four-byte pixels: the background's other three
// bytes), takes each of the 256 first bytes, and every page decodes back
// exactly. Lines of solid spans only (the walk of a solid line with its own
// finder and, with predictors 0 and 4 alone, the general one) and lines
// with a raster span (the run finder); both pixel sizes; distances 1 to 32.
TEST_F(Encoder, RunsStopAtTheLineEndWhateverPixelTheyMeetThere) {
    struct SpanShape {
        int32_t x0, x1, tag;
        uint32_t colour; // raster spans: of pixel x0, one more a pixel
        bool raster;
        bool swept; // the pixel the margin is compared with (x0 == x1)
    };
    struct Case {
        const char* name;
        int32_t selector;
        uint32_t distance;
        uint32_t mask; // of every object tag
        int32_t width;
        std::vector<SpanShape> above, line; // lines 0, 2 and 1, 3 of the page
    };
    const uint32_t A = 0x30303030, C = 0x11223344, F = 0x08080808, U = 0x66666666, V = 0x21212121,
                   X = 0x5A5A5A5A;
    // The far run: pixel w - 1 repeats w - 1 - d, each a span of its own,
    // and the swept pixel at w - d begins the span after the reference's.
    const auto far = [&](int32_t w, int32_t d, bool rasterHead) {
        std::vector<SpanShape> s;
        if (rasterHead) {
            s.push_back({0, 5, 1, 0x01030507, true, false});
            s.push_back({6, w - d - 2, 0, A, false, false});
        } else {
            s.push_back({0, w - d - 2, 0, A, false, false});
        }
        s.push_back({w - d - 1, w - d - 1, 0, C, false, false});
        s.push_back({w - d, w - d, 0, 0, false, true});
        if (d > 2) {
            s.push_back({w - d + 1, w - 2, 0, F, false, false});
        }
        s.push_back({w - 1, w - 1, 0, C, false, false});
        return s;
    };
    // The upper-left run: from x = h + 1 the line repeats the line above
    // from x = h, whose last pixel, a span of its own, is the swept one.
    const auto upperLeft = [&](int32_t w, bool rasterHead) {
        const int32_t h = rasterHead ? 4 : 1;
        Case c;
        c.above = {{0, h - 1, 0, X, false, false},
                   {h, w - 2, 0, U, false, false},
                   {w - 1, w - 1, 0, 0, false, true}};
        c.line = {{0, h, rasterHead ? 1 : 0, V, rasterHead, false},
                  {h + 1, w - 1, 0, U, false, false}};
        return c;
    };
    const auto with = [](Case c, const char* name, int32_t selector, uint32_t distance,
                         uint32_t mask, int32_t width) {
        c.name = name;
        c.selector = selector;
        c.distance = distance;
        c.mask = mask;
        c.width = width;
        return c;
    };
    const auto farCase = [&](const char* name, int32_t selector, uint32_t distance, uint32_t mask,
                             int32_t width, bool rasterHead) {
        Case c;
        c.above = {{0, width - 1, 0, X, false, false}};
        c.line = far(width, int32_t(distance), rasterHead);
        return with(c, name, selector, distance, mask, width);
    };
    const Case cases[] = {
        farCase("one byte, distance 2, solid spans", 1, 2, 31, 24, false),
        farCase("one byte, distance 8, a raster span", 1, 8, 31, 30, true),
        farCase("one byte, distance 32, predictors 0 and 4 alone", 1, 32, 17, 44, false),
        farCase("four bytes, distance 2, solid spans", 0, 2, 31, 24, false),
        farCase("four bytes, distance 5, a raster span", 0, 5, 31, 30, true),
        farCase("four bytes, distance 3, predictors 0 and 4 alone", 0, 3, 17, 24, false),
        with(upperLeft(24, false), "one byte, upper left, solid spans", 1, 1, 31, 24),
        with(upperLeft(24, true), "one byte, upper left, a raster span", 1, 8, 31, 24),
        with(upperLeft(24, false), "four bytes, upper left, solid spans", 0, 1, 31, 24),
        with(upperLeft(24, true), "four bytes, upper left, a raster span", 0, 1, 31, 24),
    };
    const int32_t height = 4;
    // A case stops at its first failing page; the others go on.
    const auto check = [&](const Case& c) {
        ES_OVRA2PredictorConfig config = {
            1, c.distance, {c.mask, c.mask, c.mask, c.mask}, 0x80000000u};
        Make(config, config);
        const int32_t ps = c.selector != 0 ? 1 : 4;
        const uint32_t bytes = ps == 1 ? 0xFFu : 0xFFFFFFFFu;
        const uint32_t bg = ps == 1 ? 0u : 0xFFFFFFFFu;
        const int32_t bgTag = SIF_GetLevelToTagTable()[bg & 0xFF] & ES_FLAG_TAG_MASK;
        for (uint32_t first = 0; first < 256; ++first) {
            SCOPED_TRACE("first byte " + std::to_string(first));
            const uint32_t swept = (bg & ~0xFFu) | first;
            std::vector<uint32_t> want(size_t(c.width) * height);
            // The page's lines alternate: 0 and 2 as `above`, 1 and 3 as `line`.
            const auto fill = [&](int32_t y, ES_Line* line) {
                for (const SpanShape& s : y % 2 == 0 ? c.above : c.line) {
                    const int32_t tag = s.swept ? bgTag : s.tag;
                    if (s.raster) {
                        RasterSpan(line, s.x0, s.x1, tag, ps);
                    } else {
                        Span(line, s.x0, s.x1, tag, s.swept ? swept : s.colour);
                    }
                    for (int32_t x = s.x0; x <= s.x1; ++x) {
                        uint32_t v = s.swept ? swept : s.colour;
                        if (s.raster) {
                            v = (s.colour + uint32_t(x - s.x0) * 0x01010101u) & bytes;
                            std::memcpy(line->pixels + ptrdiff_t(x) * ps, &v, size_t(ps));
                        }
                        want[size_t(y) * size_t(c.width) + size_t(x)] = x == 0 ? bytes : v & bytes;
                    }
                }
            };
            ASSERT_EQ(Code(c.selector, c.width, height, fill), 0);
            krnv::CodeForm form;
            form.components = ps == 1 ? 1 : 4;
            form.background = bg;
            form.distance = int(c.distance);
            krnv::Image image;
            std::string error;
            ASSERT_TRUE(krnv::Decode(set_.Streams(), c.width, height, form, &image, &error))
                << error;
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(image.pixels[i], want[i])
                    << "x " << int32_t(i) % c.width << " y " << int32_t(i) / c.width;
            }
        }
        EXPECT_EQ(store_->freeLineCount, store_->lineCount);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
    }
}
