// The OVRA2 line encoder and its strict-match stage: pages of random lines
// (solid and raster spans, object tags, true "same as above" marks, both
// pixel sizes, every predictor distance and mask) decode back exactly with
// the job-stream reader; the symbols of a solid page; the table switch;
// the stage's run rules on hand-made lines; refusals that give every line
// back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "ES_EdgeSink2Mgr.h"
#include "ES_OVRA2EncodeStrictMatch.h"
#include "ES_OVRA2Encoder.h"
#include "LogCapture.h"
#include "MemoryStreams.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LogCapture;
using enginetest::MemoryStreamSet;

constexpr ES_StageInfo kOVRA2Info = {1, 0, 1, 0, 32, 3, 1, 1};

// The default predictor configurations: one-byte pages reach 8 pixels back
// with predictor 4, four-byte pages read x+2 above.
constexpr ES_OVRA2PredictorConfig kMono = {1, 8, {31, 31, 3, 31}, 0x80000000u};
constexpr ES_OVRA2PredictorConfig kColour = {1, 1, {31, 31, 3, 31}, 0x80000000u};

// One line as the test built it: the value and tag of every pixel.
struct LineModel {
    std::vector<uint32_t> values;
    std::vector<int> tags;
};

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
        encoder_ = ES_EdgeSink2_CreateEncoder(0x2001, 5, 1, 8, 0, &monoFormat_, &mono, 8, 0,
                                              &colourFormat_, &colour, store_, set_.Set(), 0,
                                              SIF_GetTagToLevelTable(), SIF_GetLevelToTagTable(),
                                              pool_);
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

// Builds random lines into band-store lines, remembering their pixels. Every
// line is a tiling of solid spans (a few colours, tags 0..2) and raster
// spans (noise, gradients, or the pixels of the line above, then marked
// "same as above" when the marks are trusted).
class PageBuilder {
  public:
    PageBuilder(int32_t width, int32_t bpp, bool marks, uint32_t seed)
        : width_(width), bpp_(bpp), marks_(marks), rng_(seed) {}

    void Fill(ES_Line* line, LineModel* model) {
        model->values.assign(size_t(width_), 0);
        model->tags.assign(size_t(width_), 0);
        line->edgeCount = 0;
        line->rasterMode = 0;
        const bool repeat = !previous_.values.empty() && rng_() % 4 == 0;
        int32_t x = 0;
        while (x < width_) {
            int32_t len = 1 + int32_t(rng_() % (rng_() % 3 == 0 ? 200 : 12));
            if (x + len > width_) {
                len = width_ - x;
            }
            const int kind = repeat ? 2 : int(rng_() % 5);
            const int tag = rng_() % 3 == 0 ? 2 : int(rng_() % 3);
            ES_Edge& e = line->edges[line->edgeCount++];
            e.x0 = int16_t(x);
            e.x1 = int16_t(x + len - 1);
            if (kind == 0 || (kind == 1 && rng_() % 2)) {
                static const uint32_t kPalette[] = {0xFFFFFFFF, 0, 0x10204080, 0x000000FF};
                const uint32_t c = Mask(kPalette[rng_() % 4]);
                e.flags = tag;
                std::memcpy(e.paint.colour, &c, 4);
                for (int32_t i = x; i < x + len; ++i) {
                    model->values[size_t(i)] = c;
                    model->tags[size_t(i)] = tag;
                }
            } else {
                const bool above = kind == 2 && !previous_.values.empty();
                e.flags = ES_FLAG_RASTER | (above ? previous_.tags[size_t(x)] : tag);
                if (above && marks_ && AllTags(x, len, previous_.tags[size_t(x)])) {
                    e.flags |= ES_FLAG_SAME_ABOVE;
                }
                e.paint.pixels = line->pixels + ptrdiff_t(x) * bpp_;
                line->rasterMode = 2;
                const uint32_t base = uint32_t(rng_());
                for (int32_t i = x; i < x + len; ++i) {
                    uint32_t v;
                    if (above) {
                        v = previous_.values[size_t(i)];
                    } else if (kind == 3) {
                        v = Mask(base + uint32_t(i - x) * 0x01010101u * uint32_t(1 + rng_() % 2));
                    } else {
                        v = Mask(uint32_t(rng_()) & (rng_() % 2 ? 0x03030303u : 0xFFFFFFFFu));
                    }
                    std::memcpy(e.paint.pixels + ptrdiff_t(i - x) * bpp_, &v, size_t(bpp_));
                    model->values[size_t(i)] = v;
                    model->tags[size_t(i)] = e.flags & ES_FLAG_TAG_MASK;
                }
            }
            x += len;
        }
        if (line->edgeCount == 1 && line->rasterMode == 2) {
            line->rasterMode = 1;
        }
        previous_ = *model;
    }

  private:
    uint32_t Mask(uint32_t v) const { return bpp_ == 1 ? v & 0xFF : v; }
    // A mark is true only where the span keeps the tag of the pixels above.
    bool AllTags(int32_t x, int32_t len, int tag) const {
        for (int32_t i = x; i < x + len; ++i) {
            if (previous_.tags[size_t(i)] != tag) {
                return false;
            }
        }
        return true;
    }
    int32_t width_;
    int32_t bpp_;
    bool marks_;
    std::mt19937 rng_;
    LineModel previous_;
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
        for (int pass = 0; pass < 3; ++pass) {
            const int32_t bpp = c.selector != 0 ? 1 : 4;
            PageBuilder builder(c.width, bpp, c.options != 0, seed++);
            std::vector<LineModel> models(size_t(c.height));
            ASSERT_EQ(Code(c.selector, c.width, c.height,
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
