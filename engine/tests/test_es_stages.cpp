// The band output's plain stages: the span encoder's records (byte cases and
// random pages decoded back by a reader written here), the null encoder's
// inputs, error diffusion against a per-pixel model, separation to contone,
// and the trapping filter's trap colours, spreads and line order.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ES_Factory.h"
#include "ES_Filters.h"
#include "ES_NullEncoder.h"
#include "ES_SpanEncoder.h"
#include "band_test_support.h"
#include "periphery_test_support.h"
#include "vast/bytes.h"

using periphery_test::DecodeSpans;
using periphery_test::Page;
using periphery_test::Sent;

namespace {

constexpr ES_PixelFormat kRgbx = {2, 4, 2, 1}; // the renderer's colour lines

std::string Hex(const std::string& bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof(b), "%02X ", c);
        out += b;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s += char(v);
    }
    return s;
}

// A stage that records what it is given and gives every line and set back.
struct CaptureStage {
    ES_Stage ops{};
    ES_BandStore* store;
    int width = 0;
    ES_PixelFormat format{};
    int planeBytes = 0;                         // bytes of each plane row kept
    int planeCount = 1;                         // plane rows kept
    std::vector<std::vector<uint32_t>> lines;   // 4-byte pixels of each line
    std::vector<std::vector<int>> tags;         // object tags of each line's spans
    std::vector<std::vector<std::string>> sets; // rows of each plane-row set
    int finished = 0;
    int tilingErrors = 0;

    explicit CaptureStage(ES_BandStore* s) : store(s) {
        ops.StartPage = [](ES_Stage*, int32_t, const ES_PageRecord*) { return 0; };
        ops.EndPage = [](ES_Stage*, int32_t) { return 0; };
        ops.StartRaster = [](ES_Stage* st, int32_t w, int32_t, const ES_PixelFormat* f) {
            Self(st)->width = w;
            Self(st)->format = *f;
            return 0;
        };
        ops.FinishRaster = [](ES_Stage* st) {
            ++Self(st)->finished;
            return 0;
        };
        ops.GetLine = [](ES_Stage* st) { return ES_BandStore_GetLine(Self(st)->store); };
        ops.Reserved = [](ES_Stage*) { return 0; };
        ops.PutLine = [](ES_Stage* st, ES_Line* line) {
            CaptureStage* c = Self(st);
            if (!band_test::Tiles(line, c->width)) {
                ++c->tilingErrors;
            }
            std::vector<uint32_t> px;
            std::vector<int> tg;
            for (const band_test::Pixel& p : band_test::Pixels(line, c->width, 4, 0xFFFFFFFF)) {
                px.push_back(p.value);
                tg.push_back(p.tag);
            }
            c->lines.push_back(px);
            c->tags.push_back(tg);
            ES_BandStore_ReleaseLine(c->store, line);
            return 0;
        };
        ops.PutPlanes = [](ES_Stage* st, ES_PlaneSet* set) {
            CaptureStage* c = Self(st);
            std::vector<std::string> rows;
            for (int i = 0; i < c->planeCount; ++i) {
                rows.emplace_back(reinterpret_cast<const char*>(set->rows[i]),
                                  size_t(c->planeBytes));
            }
            c->sets.push_back(rows);
            ES_BandStore_ReleasePlaneSet(c->store, set);
            return 0;
        };
        ops.Destroy = [](ES_Stage*) { return 0; };
    }
    static CaptureStage* Self(ES_Stage* s) { return reinterpret_cast<CaptureStage*>(s); }
};

class StageTest : public band_test::BandTest {
  protected:
    ES_BandStore* Store(int width, int bpp, int lines = 8, int planes = 4) {
        const ES_StageInfo r = {0, 0, lines, planes, 1, 3, 1, 1};
        ES_BandStore* s = ES_BandStore_Create(pool_, width, 64, bpp, &r);
        EXPECT_NE(s, nullptr);
        return s;
    }
    // Puts every line of a page into a stage (lines taken from its store).
    static void PutPage(ES_Stage* stage, ES_BandStore* store, const Page& page) {
        for (int y = 0; y < page.height; ++y) {
            ES_Line* line = ES_BandStore_GetLine(store);
            ASSERT_NE(line, nullptr);
            page.Fill(y, line);
            ASSERT_GE(stage->PutLine(stage, line), 0) << "line " << y;
        }
    }
};

// --- span encoder ------------------------------------------------------------------------

class SpanTest : public StageTest {
  protected:
    // The span encoder's output for a page.
    std::string Code(const Page& page, int storeWidth = 0) {
        ES_BandStore* store = Store(storeWidth > 0 ? storeWidth : page.width, 4);
        ES_Stream* out =
            ES_CreateStream(ES_STREAM_PRINTER, 4096, 4, periphery_test::Collect, pool_);
        ES_Stage* enc = ES_CreateEncoder(ES_ENCODER_SPAN, 0, 1, 8, 0, &kRgbx, 8, 0, &kRgbx, store,
                                         out, 0, pool_);
        EXPECT_NE(enc, nullptr);
        const int32_t handle = 41;
        Sent().erase(handle);
        out->Open(out, nullptr, 0, ES_STREAM_WRITING, handle);
        EXPECT_EQ(enc->StartPage(enc, 0, nullptr), -1); // pages are not its business
        EXPECT_EQ(enc->StartRaster(enc, page.width, page.height, &kRgbx), 0);
        PutPage(enc, store, page);
        EXPECT_EQ(enc->FinishRaster(enc), 0);
        out->Commit(out);
        EXPECT_EQ(store->freeLineCount, store->lineCount);
        enc->Destroy(enc); // gives the store back
        out->Destroy(out);
        return Sent()[handle];
    }
};

TEST_F(SpanTest, RecordsOfTheDescribedCases) {
    using B = std::initializer_list<int>;
    const uint32_t red = 0x00112233; // bytes 33 22 11: written 11 22 33
    const uint32_t white = 0xFFFFFFFF;
    // A first line of one 600-pixel colour span: 7-byte header, long run.
    Page wide = periphery_test::BandPage(600, 1, kRgbx, {{600, red}});
    EXPECT_EQ(Hex(Code(wide)), Hex(Bytes(B{0x50, 1, 0, 0, 0, 0, 8, 0x40, 0x00, 0x02, 0x58, 0x00,
                                           0x11, 0x22, 0x33})));

    // Three blank lines at the end give one last header with their count.
    Page tail = periphery_test::BandPage(8, 4, kRgbx, {{8, white}});
    tail.lines[0] = periphery_test::BandPage(8, 1, kRgbx, {{8, red}}).lines[0];
    const std::string t = Code(tail);
    ASSERT_GE(t.size(), 12u);
    EXPECT_EQ(Hex(t.substr(t.size() - 12)),
              Hex(Bytes(B{0x50, 2, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 3})));

    // A white line, then a changed line: the 12-byte header counts one blank.
    Page head = periphery_test::BandPage(8, 2, kRgbx, {{8, white}});
    head.lines[1] = periphery_test::BandPage(8, 1, kRgbx, {{8, red}}).lines[0];
    EXPECT_EQ(Hex(Code(head)),
              Hex(Bytes(B{0x50, 2, 0,    0,    0,    0,    8,    0x80, 0,    0,
                          0,    1, 0x40, 0x00, 0x00, 0x08, 0x00, 0x11, 0x22, 0x33})));

    // Skip 3 (an unchanged span), then a changed run of 5: 9D and the colour.
    Page skip = periphery_test::BandPage(8, 2, kRgbx, {{3, red}, {5, 0x00010203}});
    skip.lines[1][1].colour = 0x00040506;
    const std::string s = Code(skip);
    EXPECT_EQ(Hex(s.substr(s.size() - 11)),
              Hex(Bytes(B{0x50, 1, 0, 0, 0, 0, 4, 0x9D, 0x04, 0x05, 0x06})));

    // An unchanged span between changed ones adds to the next record's skip.
    Page middle = periphery_test::BandPage(10, 2, kRgbx, {{4, red}, {2, 0x00010203}, {4, red}});
    middle.lines[1][0].colour = 0x00AABBCC;
    middle.lines[1][2].colour = 0x00AABBCC;
    const std::string m = Code(middle);
    EXPECT_EQ(Hex(m.substr(m.size() - 15)), Hex(Bytes(B{0x50, 1, 0, 0, 0, 0, 8, 0x84, 0xAA, 0xBB,
                                                        0xCC, 0x94, 0xAA, 0xBB, 0xCC})));

    // A 5-pixel literal: 4 + 15 bytes and one zero byte.
    Page literal = periphery_test::BandPage(5, 1, kRgbx, {});
    literal.lines[0] = {{0, 4, ES_FLAG_RASTER, 0, {1, 2, 3, 4, 5}}};
    EXPECT_EQ(Hex(Code(literal)), Hex(Bytes(B{0x50, 1, 0, 0, 0, 0, 20, 0, 0, 0, 5, 0, 0, 1,
                                              0,    0, 2, 0, 0, 3, 0,  0, 4, 0, 0, 5, 0})));
}

TEST_F(SpanTest, LongSpansAndSkipsSplitIntoSeveralRecords) {
    using B = std::initializer_list<int>;
    // 20,000 pixels: 16,383 and 3,617 in the first line; the same line again
    // is a skip of 20,000: 16,383 and 3,617 without pixels.
    Page page = periphery_test::BandPage(20000, 2, kRgbx, {{20000, 0x00123456}});
    EXPECT_EQ(
        Hex(Code(page)),
        Hex(Bytes(B{0x50, 1,    0,    0,    0,    0,    16,   0x40, 0x00, 0x3F, 0xFF, 0,   0x12,
                    0x34, 0x56, 0x40, 0x00, 0x0E, 0x21, 0,    0x12, 0x34, 0x56, 0x50, 1,   0,
                    0,    0,    0,    8,    0x4F, 0xFF, 0xC0, 0x00, 0x43, 0x88, 0x40, 0x00})));
    // A literal of 20,000 different pixels reads back whole.
    Page raster = periphery_test::BandPage(20000, 1, kRgbx, {});
    periphery_test::Span s{0, 19999, ES_FLAG_RASTER, 0, {}};
    for (int i = 0; i < 20000; ++i) {
        s.pixels.push_back(uint32_t(i * 7919) & 0xFFFFFF);
    }
    raster.lines[0] = {s};
    const auto rows = DecodeSpans(Code(raster), 20000);
    ASSERT_EQ(rows.size(), 1u);
    for (int x = 0; x < 20000; x += 997) {
        EXPECT_EQ(rows[0][size_t(x)], raster.Value(x, 0) & 0xFFFFFF) << x;
    }
}

TEST_F(SpanTest, RandomPagesReadBack) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const Page page = periphery_test::RandomPage(97, 23, kRgbx, seed, true);
        const auto rows = DecodeSpans(Code(page), page.width);
        ASSERT_EQ(rows.size(), size_t(page.height));
        for (int y = 0; y < page.height; ++y) {
            for (int x = 0; x < page.width; ++x) {
                ASSERT_EQ(rows[size_t(y)][size_t(x)], page.Value(x, y) & 0xFFFFFF) << x << "," << y;
            }
        }
    }
}

// A failed write of the output fails the line instead of cutting the records.
BOOL FailingWrite(HANDLE, LPVOID, DWORD, LPDWORD written) {
    *written = 0;
    return FALSE;
}

TEST_F(StageTest, SpanEncoderReportsAFailedWrite) {
    ES_BandStore* store = Store(8, 4);
    ES_Stream* out = ES_CreateStream(ES_STREAM_PRINTER, 1, 4, FailingWrite, pool_);
    ES_Stage* enc =
        ES_CreateEncoder(ES_ENCODER_SPAN, 0, 1, 8, 0, &kRgbx, 8, 0, &kRgbx, store, out, 0, pool_);
    out->Open(out, nullptr, 0, ES_STREAM_WRITING, 3);
    ASSERT_EQ(enc->StartRaster(enc, 8, 1, &kRgbx), 0);
    ES_Line* line = ES_BandStore_GetLine(store);
    periphery_test::BandPage(8, 1, kRgbx, {{8, 0x123456}}).Fill(0, line);
    EXPECT_EQ(enc->PutLine(enc, line), -1);
    enc->FinishRaster(enc);
    EXPECT_EQ(store->freeLineCount, store->lineCount);
    enc->Destroy(enc);
    out->Destroy(out);
}

// --- OVRA encoder, plane mode ------------------------------------------------------------------

TEST_F(StageTest, PlaneCoderNeedsAPlaneStreamForEachComponent) {
    const ES_PixelFormat cmyk = {4, 4, 0, 0};
    ES_BandStore* store = Store(16, 4);
    ES_Stream* three = ES_CreateStream(ES_STREAM_PLANE_SET, 256, 3, nullptr, pool_);
    ES_Stream* single = ES_CreateStream(ES_STREAM_SPOOL, 256, 4, nullptr, pool_);
    // Depth bytes of the plane code: 0 or 2 only.
    EXPECT_EQ(ES_CreateEncoder(ES_ENCODER_OVRA, 1, 1, 8, 0xFF, &cmyk, 8, 0, &cmyk, store, three, 0,
                               pool_),
              nullptr);
    for (ES_Stream* stream : {three, single}) {
        ES_Stage* enc = ES_CreateEncoder(ES_ENCODER_OVRA, 1, 1, 8, 2, &cmyk, 8, 2, &cmyk,
                                         ES_BandStore_AddRef(store), stream, 0, pool_);
        ASSERT_NE(enc, nullptr);
        enc->StartPage(enc, 0, nullptr);
        EXPECT_EQ(enc->StartRaster(enc, 16, 2, &cmyk), -1);
        EXPECT_EQ(store->freeLineCount, store->lineCount);
        enc->Destroy(enc);
    }
    three->Destroy(three);
    single->Destroy(single);
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

// --- null encoder ----------------------------------------------------------------------------

TEST_F(StageTest, NullEncoderWritesLinesRowsAndPlanes) {
    ES_BandStore* store = Store(16, 4);
    const ES_PixelFormat rgb = {2, 3, 0, 0};
    // Lines, expanded at the set's three bytes a pixel.
    ES_Stream* out = ES_CreateStream(ES_STREAM_PRINTER, 1024, 4, periphery_test::Collect, pool_);
    ES_Stage* enc = ES_CreateEncoder(ES_ENCODER_NULL, 0, ES_INPUT_LINES, 8, 0, &rgb, 8, 0, &rgb,
                                     ES_BandStore_AddRef(store), out, 0, pool_);
    ASSERT_NE(enc, nullptr);
    Sent().erase(5);
    out->Open(out, nullptr, 0, ES_STREAM_WRITING, 5);
    EXPECT_EQ(enc->StartRaster(enc, 4, 1, &rgb), -1); // no set chosen
    enc->StartPage(enc, 0, nullptr);
    EXPECT_EQ(enc->StartRaster(enc, 4, 1, &kRgbx), -1); // not the set's format
    ASSERT_EQ(enc->StartRaster(enc, 4, 1, &rgb), 0);
    ES_Line* line = ES_BandStore_GetLine(store);
    Page page = periphery_test::BandPage(4, 1, rgb, {{1, 0x030201}, {3, 0x060504}});
    page.Fill(0, line);
    EXPECT_EQ(enc->PutLine(enc, line), 12);
    EXPECT_EQ(enc->FinishRaster(enc), 12);
    out->Commit(out);
    EXPECT_EQ(Hex(Sent()[5]), "01 02 03 04 05 06 04 05 06 04 05 06");
    enc->Destroy(enc);
    out->Destroy(out);

    // Planes: plane i to member stream i of a plane stream set; 1-bit rows
    // take width / 8 bytes rounded up.
    const ES_PixelFormat cmyk = {4, 4, 0, 0};
    ES_Stream* set = ES_CreateStream(ES_STREAM_PLANE_SET, 64, 4, periphery_test::Collect, pool_);
    enc = ES_CreateEncoder(ES_ENCODER_NULL, 0, ES_INPUT_PLANES, 1, 0, &cmyk, 1, 0, &cmyk,
                           ES_BandStore_AddRef(store), set, 0, pool_);
    ASSERT_NE(enc, nullptr);
    Sent().erase(6);
    set->Open(set, nullptr, 0, ES_STREAM_WRITING, 6);
    enc->StartPage(enc, 1, nullptr);
    ASSERT_EQ(enc->StartRaster(enc, 12, 2, &cmyk), 0);
    for (int y = 0; y < 2; ++y) {
        ES_PlaneSet* planes = ES_BandStore_GetPlaneSet(store, 1);
        for (int p = 0; p < 4; ++p) {
            planes->rows[p][0] = uint8_t(0x10 * p + y);
            planes->rows[p][1] = uint8_t(0xF0);
        }
        EXPECT_EQ(enc->PutPlanes(enc, planes), 8);
    }
    EXPECT_EQ(enc->FinishRaster(enc), 16);
    set->Commit(set);
    EXPECT_EQ(Hex(Sent()[6]), "00 F0 01 F0 10 F0 11 F0 20 F0 21 F0 30 F0 31 F0");
    EXPECT_EQ(store->freePlaneCount, store->planeCount);
    enc->Destroy(enc);
    set->Destroy(set);
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

// --- error diffusion and separation to contone ----------------------------------------------

// Error diffusion of one plane, pixel by pixel: the errors of the line above
// and of the left neighbour, 16 fraction bits, threshold 128.
class DiffusionModel {
  public:
    explicit DiffusionModel(int width)
        : width_(width), prev_(size_t(width) + 4), cur_(size_t(width) + 4) {}
    // The bits of a row, and the sums s of its pixels.
    std::string Row(const std::vector<uint8_t>& v, std::vector<int32_t>* sums = nullptr) {
        std::string out(size_t((width_ + 7) / 8), '\0');
        auto P = [&](int x) { return prev_[size_t(x + 1)]; };
        for (int x = 0; x < width_; ++x) {
            const int32_t left = x > 0 ? cur_[size_t(x)] : 0; // entry of pixel x - 1
            const int32_t s = int32_t(v[size_t(x)]) * 65536 + (P(x + 3) >> 4) + (P(x + 2) >> 4) +
                              (left >> 1) + (P(x + 1) >> 3) + (P(x) >> 2);
            if (sums != nullptr) {
                sums->push_back(s);
            }
            const bool set = s >= 128 * 65536;
            cur_[size_t(x + 1)] = set ? s - 255 * 65536 : s;
            if (set) {
                out[size_t(x / 8)] = char(uint8_t(out[size_t(x / 8)]) | (0x80 >> (x % 8)));
            }
        }
        std::swap(prev_, cur_);
        return out;
    }

  private:
    int width_;
    std::vector<int32_t> prev_, cur_; // entry of pixel x at x + 1
};

TEST_F(StageTest, ErrorDiffusionFollowsThePerPixelModel) {
    const ES_PixelFormat grey = {1, 1, 0, 0};
    const ES_PixelFormat cmyk = {4, 4, 0, 0};
    ES_BandStore* store = Store(64, 4);
    CaptureStage capture(store);
    ES_Stage* ed = ES_CreateFilter(ES_FILTER_ERROR_DIFFUSION, 0,
                                   reinterpret_cast<void*>(intptr_t(ES_INPUT_LINES)), 1, 0, &grey,
                                   1, 0, &grey, &capture.ops, store, pool_);
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->StartRaster(ed, 12, 1, &grey), -1); // no set chosen
    ed->StartPage(ed, 0, nullptr);

    // First line of 128s: pixel 0 set at exactly 128 x 65536, pixel 1 not,
    // pixel 2 set; 12 pixels make two bytes, bits 3-0 of the second clear.
    const Page half = periphery_test::BandPage(12, 1, grey, {{12, 128}});
    capture.planeBytes = 2;
    ASSERT_EQ(ed->StartRaster(ed, 12, 1, &grey), 0);
    EXPECT_EQ(capture.format.colourType, grey.colourType); // the block's format goes on
    PutPage(ed, store, half);
    EXPECT_EQ(ed->FinishRaster(ed), 0);
    DiffusionModel model(12);
    std::vector<int32_t> sums;
    const std::string expected = model.Row(std::vector<uint8_t>(12, 128), &sums);
    EXPECT_EQ(sums[0], 8388608);
    EXPECT_EQ(sums[1], 4227072);
    EXPECT_EQ(sums[2], 10502144);
    ASSERT_EQ(capture.sets.size(), 1u);
    EXPECT_EQ(Hex(capture.sets[0][0]), Hex(expected));
    EXPECT_EQ(uint8_t(capture.sets[0][0][0]) & 0xE0, 0xA0);
    EXPECT_EQ(uint8_t(capture.sets[0][0][1]) & 0x0F, 0);

    // Rows of 0 and of 255 keep every error at 0, line after line.
    for (const int value : {0, 255}) {
        capture.sets.clear();
        ASSERT_EQ(ed->StartRaster(ed, 12, 3, &grey), 0);
        PutPage(ed, store, periphery_test::BandPage(12, 3, grey, {{12, uint32_t(value)}}));
        EXPECT_EQ(ed->FinishRaster(ed), 0);
        for (const auto& set : capture.sets) {
            EXPECT_EQ(Hex(set[0]), value ? "FF F0" : "00 00");
        }
    }

    // Without a free plane-row set the line fails and goes back to the store.
    ES_PlaneSet* taken[8];
    int n = 0;
    while (n < 8 && (taken[n] = ES_BandStore_GetPlaneSet(store, 1)) != nullptr) {
        ++n;
    }
    ASSERT_EQ(ed->StartRaster(ed, 12, 1, &grey), 0);
    ES_Line* line = ES_BandStore_GetLine(store);
    half.Fill(0, line);
    EXPECT_EQ(ed->PutLine(ed, line), -1);
    EXPECT_EQ(store->freeLineCount, store->lineCount);
    for (int i = 0; i < n; ++i) {
        ES_BandStore_ReleasePlaneSet(store, taken[i]);
    }

    // A page one line short is refused at FinishRaster.
    ASSERT_EQ(ed->StartRaster(ed, 12, 2, &grey), 0);
    PutPage(ed, store, half);
    EXPECT_EQ(ed->FinishRaster(ed), -1);
    EXPECT_EQ(store->freeLineCount, store->lineCount);
    EXPECT_EQ(store->freePlaneCount, store->planeCount);
    ed->EndPage(ed, 0);
    ed->Destroy(ed);

    // Four planes of a random page over several lines, each as the model has it.
    ES_Stage* ed4 = ES_CreateFilter(ES_FILTER_ERROR_DIFFUSION, 0,
                                    reinterpret_cast<void*>(intptr_t(ES_INPUT_LINES)), 1, 0, &cmyk,
                                    1, 0, &cmyk, &capture.ops, store, pool_);
    ASSERT_NE(ed4, nullptr);
    const Page page = periphery_test::RandomPage(45, 9, cmyk, 7);
    capture.sets.clear();
    capture.planeBytes = 6;
    capture.planeCount = 4;
    ed4->StartPage(ed4, 1, nullptr);
    ASSERT_EQ(ed4->StartRaster(ed4, 45, 9, &cmyk), 0);
    PutPage(ed4, store, page);
    EXPECT_EQ(ed4->FinishRaster(ed4), 0);
    ASSERT_EQ(capture.sets.size(), 9u);
    for (int p = 0; p < 4; ++p) {
        DiffusionModel m(45);
        for (int y = 0; y < 9; ++y) {
            std::vector<uint8_t> v;
            for (int x = 0; x < 45; ++x) {
                v.push_back(page.Byte(x, y, p));
            }
            EXPECT_EQ(Hex(capture.sets[size_t(y)][size_t(p)]), Hex(m.Row(v)))
                << "plane " << p << " line " << y;
        }
    }
    ed4->Destroy(ed4);
    EXPECT_EQ(store->refCount, 1);
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

TEST_F(StageTest, SeparationToContoneJoinsPlanesAndTakesOnlyPlanes) {
    const ES_PixelFormat rgb = {2, 3, 0, 0};
    ES_BandStore* store = Store(16, 4);
    CaptureStage capture(store);
    EXPECT_EQ(ES_CreateFilter(ES_FILTER_SEP2CONTONE, 0,
                              reinterpret_cast<void*>(intptr_t(ES_INPUT_LINES)), 8, 0, &rgb, 8, 0,
                              &rgb, &capture.ops, store, pool_),
              nullptr);
    ES_Stage* s2c = ES_CreateFilter(ES_FILTER_SEP2CONTONE, 0,
                                    reinterpret_cast<void*>(intptr_t(ES_INPUT_PLANES)), 8, 0, &rgb,
                                    1, 0, &rgb, &capture.ops, store, pool_);
    ASSERT_NE(s2c, nullptr);
    EXPECT_EQ(s2c->PutLine(s2c, nullptr), -1);
    struct Case {
        int selector, bits;
        std::string joined;
    };
    // Byte planes interleave pixel by pixel; bit planes as 3-bit groups.
    for (const Case& c : {Case{1, 8, "10 20 30 11 21 31"}, Case{0, 1, "E0 00 00"}}) {
        capture.sets.clear();
        capture.planeBytes = int(c.joined.size() + 1) / 3;
        s2c->StartPage(s2c, c.selector, nullptr);
        ASSERT_EQ(s2c->StartRaster(s2c, 2, 1, &rgb), 0);
        ES_PlaneSet* planes = ES_BandStore_GetPlaneSet(store, 1);
        for (int p = 0; p < 3; ++p) {
            planes->rows[p][0] = c.bits == 8 ? uint8_t(0x10 * (p + 1)) : 0x80;
            planes->rows[p][1] = uint8_t(0x10 * (p + 1) + 1);
        }
        ASSERT_EQ(s2c->PutPlanes(s2c, planes), 0);
        EXPECT_EQ(s2c->FinishRaster(s2c), 0);
        ASSERT_EQ(capture.sets.size(), 1u);
        EXPECT_EQ(Hex(capture.sets[0][0]), c.joined);
        s2c->EndPage(s2c, 0);
    }
    s2c->Destroy(s2c);
    EXPECT_EQ(store->freePlaneCount, store->planeCount);
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

// --- trapping ----------------------------------------------------------------------------------

// Colour bytes c0, c1, c2 of a pixel with the tag byte last.
constexpr uint32_t C(int c0, int c1, int c2) {
    return uint32_t(c0) | uint32_t(c1) << 8 | uint32_t(c2) << 16;
}

class TrapTest : public StageTest {
  protected:
    // The lines the filter hands on for a page (colour bytes only).
    std::vector<std::vector<uint32_t>> Trap(const Page& page, int parameter = 0, int selector = 0,
                                            int input = ES_INPUT_LINES) {
        ES_BandStore* store = Store(page.width, 4, 8, 2);
        CaptureStage capture(store);
        ES_Stage* trap = ES_CreateFilter(
            ES_FILTER_TRAPPING, parameter, reinterpret_cast<void*>(intptr_t(input)), 8, 0xFF,
            &page.format, 8, 0xFF, &page.format, &capture.ops, store, pool_);
        EXPECT_NE(trap, nullptr);
        EXPECT_EQ(trap->StartRaster(trap, page.width, page.height, &page.format), -1);
        trap->StartPage(trap, selector, nullptr);
        EXPECT_EQ(trap->StartRaster(trap, page.width, page.height, &page.format), 0);
        for (int y = 0; y < page.height; ++y) {
            if (input == ES_INPUT_LINES) {
                ES_Line* line = ES_BandStore_GetLine(store);
                page.Fill(y, line);
                EXPECT_EQ(trap->PutLine(trap, line), 0);
            } else {
                ES_PlaneSet* row = ES_BandStore_GetPlaneSet(store, 0);
                for (int x = 0; x < page.width; ++x) {
                    const uint32_t v =
                        (page.Value(x, y) & 0x00FFFFFF) | (page.Tag(x, y) == 2 ? 0xFF000000 : 0);
                    std::memcpy(row->rows[0] + 4 * x, &v, 4);
                }
                EXPECT_EQ(trap->PutPlanes(trap, row), 0);
            }
            // A line leaves three lines after it came in.
            if (selector == 0) {
                EXPECT_EQ(capture.lines.size(), size_t(y >= 3 ? y - 2 : 0)) << y;
            }
        }
        EXPECT_EQ(trap->FinishRaster(trap), 0);
        EXPECT_EQ(capture.finished, 1);
        EXPECT_EQ(capture.tilingErrors, 0);
        trap->Destroy(trap);
        EXPECT_EQ(store->freeLineCount, store->lineCount);
        EXPECT_EQ(ES_BandStore_Release(store), 0);
        std::vector<std::vector<uint32_t>> out = capture.lines;
        for (auto& line : out) {
            for (uint32_t& v : line) {
                v &= 0x00FFFFFF;
            }
        }
        return out;
    }
    static std::vector<std::vector<uint32_t>> Plain(const Page& page) {
        std::vector<std::vector<uint32_t>> rows;
        for (int y = 0; y < page.height; ++y) {
            std::vector<uint32_t> row;
            for (int x = 0; x < page.width; ++x) {
                row.push_back(page.Value(x, y) & 0x00FFFFFF);
            }
            rows.push_back(row);
        }
        return rows;
    }
};

TEST_F(TrapTest, ColoursThatDoNotTrapPassUnchanged) {
    const uint32_t white = C(255, 255, 255);
    for (const auto& [a, b] :
         {std::pair{C(255, 0, 0), white}, std::pair{C(0, 0, 0), C(128, 128, 128)}}) {
        const Page page = periphery_test::BandPage(8, 6, kRgbx, {{4, a}, {4, b}});
        EXPECT_EQ(Trap(page), Plain(page));
    }
    // A page of a nonzero selector passes through whatever it holds.
    const Page page = periphery_test::BandPage(8, 6, kRgbx, {{4, C(0, 248, 248)}, {4, 0}});
    EXPECT_EQ(Trap(page, 0, 1), Plain(page));
}

TEST_F(TrapTest, EdgeColoursSpreadTwoPixelsEachSide) {
    struct Case {
        const char* name;
        uint32_t left, right; // the edge: cur = right, its left neighbour = left
        int parameter;
        uint32_t X, Y; // right side, left side
    };
    const Case cases[] = {
        {"black beside light cyan", C(0, 248, 248), 0, 0, C(0, 13, 13), C(0, 235, 235)},
        {"grey 100 beside blue", C(0, 0, 255), C(100, 100, 100), 0, C(95, 95, 100), C(13, 13, 242)},
        {"lower thresholds (parameter 4)", C(0, 236, 236), 0, 4, C(0, 13, 13), C(0, 223, 223)},
        {"default thresholds", C(0, 236, 236), 0, 0, C(0, 0, 13), C(0, 223, 223)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Page page = periphery_test::BandPage(8, 6, kRgbx, {{4, c.left}, {4, c.right}});
        const auto out = Trap(page, c.parameter);
        ASSERT_EQ(out.size(), 6u);
        // Every line but the last (never the processed line) is trapped.
        for (int y = 0; y < 6; ++y) {
            const bool trapped = y < 5;
            const std::vector<uint32_t> want = {c.left,
                                                c.left,
                                                trapped ? c.Y : c.left,
                                                trapped ? c.Y : c.left,
                                                trapped ? c.X : c.right,
                                                trapped ? c.X : c.right,
                                                c.right,
                                                c.right};
            EXPECT_EQ(out[size_t(y)], want) << "line " << y;
        }
    }
}

TEST_F(TrapTest, VerticalEdgesAndCornersSpread) {
    // Cyan above black: the two lines above the edge get Y, the edge line and
    // the one below it X.
    const uint32_t cyan = C(0, 248, 248), X = C(0, 13, 13), Y = C(0, 235, 235);
    Page page = periphery_test::BandPage(6, 8, kRgbx, {{6, cyan}});
    for (int y = 4; y < 8; ++y) {
        page.lines[size_t(y)][0].colour = 0;
    }
    auto out = Trap(page);
    for (int y = 0; y < 8; ++y) {
        const uint32_t want = y < 2 ? cyan : y < 4 ? Y : y < 6 ? X : 0;
        EXPECT_EQ(out[size_t(y)], std::vector<uint32_t>(6, want)) << "line " << y;
    }

    // A black square in cyan: its top-left corner (case 1 at x = 2, line 2)
    // spreads Y up and up-left.
    Page square = periphery_test::BandPage(8, 8, kRgbx, {{8, cyan}});
    for (int y = 2; y < 6; ++y) {
        square.lines[size_t(y)] =
            periphery_test::BandPage(8, 1, kRgbx, {{2, cyan}, {4, 0}, {2, cyan}}).lines[0];
    }
    out = Trap(square);
    EXPECT_EQ(out[2][2], X);
    EXPECT_EQ(out[2][1], Y);
    EXPECT_EQ(out[1][1], Y); // up-left
    EXPECT_EQ(out[0][0], Y);
    EXPECT_EQ(out[1][2], Y); // up
    EXPECT_EQ(out[0][2], Y);
}

TEST_F(TrapTest, ShortPagesAndPixelRowsAreHandedOn) {
    const uint32_t cyan = C(0, 248, 248);
    for (int height : {1, 2}) {
        SCOPED_TRACE(height);
        const Page page = periphery_test::BandPage(8, height, kRgbx, {{4, cyan}, {4, 0}});
        const auto out = Trap(page);
        ASSERT_EQ(out.size(), size_t(height));
        // With two lines the first is processed, the second is not.
        EXPECT_EQ(out.back(), Plain(page).back());
    }
    // Pixel rows give the same lines as edge lines, in band-store lines.
    const Page page = periphery_test::RandomPage(40, 7, kRgbx, 3);
    EXPECT_EQ(Trap(page, 0, 0, ES_INPUT_ROW), Trap(page));
    // An input kind the filter does not know is refused.
    ES_BandStore* store = Store(8, 4);
    CaptureStage capture(store);
    EXPECT_EQ(ES_CreateFilter(ES_FILTER_TRAPPING, 0, nullptr, 8, 0, &kRgbx, 8, 0, &kRgbx,
                              &capture.ops, store, pool_),
              nullptr);
    EXPECT_EQ(ES_BandStore_Release(store), 0);
}

} // namespace
