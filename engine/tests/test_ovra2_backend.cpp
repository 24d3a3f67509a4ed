// The symbol-separation back-end of the OVRA2 encoder: the exact bit strings
// of its codes, the stream roles, padding, the 1 MiB buffer writes, the
// configurations it refuses, write failures, and a random symbol sequence
// read back by the job-stream reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "ES_OVRA2EncodeHuffmanInterleave.h"
#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"
#include "ES_OVRA2EncodeStrictMatch.h"
#include "LogCapture.h"
#include "MemoryStreams.h"
#include "SIF_Registry.h"
#include "band_test_support.h"
#include "krnv.h"

namespace {

using enginetest::LogCapture;
using enginetest::MemoryStreamSet;

std::string Bits(const std::vector<uint8_t>& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        for (int i = 7; i >= 0; --i) {
            s += char('0' + ((b >> i) & 1));
        }
    }
    return s;
}

constexpr const char* kModule = "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanSymbolSeparation";

class Backend : public band_test::BandTest {
  protected:
    // Creates a back-end whose first configuration is one component and
    // whose second is `second` with depth word `depth`.
    ES_OVRA2Coder* Make(ES_PixelFormat second = {4, 4, 1, 3}, uint32_t depth = 0) {
        first_ = {1, 1, 0, 0};
        second_ = second;
        config_ = {5, 1, {31, 31, 3, 31}, 0x80000000u};
        ES_OVRA2Coder* c = ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
            8, 0, &first_, &config_, 8, depth, &second_, &config_, set_.Set(),
            SIF_GetTagToLevelTable(), pool_);
        EXPECT_NE(c, nullptr);
        return c;
    }
    ES_PixelFormat first_{};
    ES_PixelFormat second_{};
    ES_OVRA2PredictorConfig config_{};
    MemoryStreamSet set_;
};

ES_OVRA2LiteralRecord Literal(const uint8_t* current, const uint8_t* left, int32_t currentFlags = 0,
                              int32_t leftFlags = 0) {
    ES_OVRA2LiteralRecord r{};
    r.current = current;
    r.left = left;
    r.currentFlags = currentFlags;
    r.leftFlags = leftFlags;
    return r;
}

} // namespace

// The codes of the Part's examples, by symbol sequence; every stream is
// padded with 1 bits to a byte boundary.
TEST_F(Backend, CodesAreTheFixedBitStrings) {
    static const uint8_t k85[4] = {0x85, 0, 0, 0};
    static const uint8_t k80[4] = {0x80, 0, 0, 0};
    static const uint8_t k7F[4] = {0x7F, 0, 0, 0};
    static const uint8_t k00[4] = {0, 0, 0, 0};
    struct Case {
        const char* name;
        int32_t flag;
        std::function<void(ES_OVRA2Coder*)> symbols;
        std::vector<std::string> streams; // bits of streams 0, 1, ... (codes spaced)
    };
    const std::vector<Case> cases = {
        {"empty page", 1, [](ES_OVRA2Coder*) {}, {"11111111", ""}},
        {"run 1 of index 0",
         1,
         [](ES_OVRA2Coder* c) { c->PutRun(c, 0, 1); },
         {"0 00 11111 111 11111", ""}},
        {"literal 0x85 over 0x80",
         1,
         [](ES_OVRA2Coder* c) {
             const ES_OVRA2LiteralRecord r = Literal(k85, k80);
             c->PutLiteral(c, &r);
         },
         {"10 11111 111 111111", "100001 11"}},
        {"switch, then a literal and a run of index 0",
         1,
         [](ES_OVRA2Coder* c) {
             c->SwitchTable(c);
             const ES_OVRA2LiteralRecord r = Literal(k00, k00);
             c->PutLiteral(c, &r);
             c->PutRun(c, 0, 1);
         },
         {"11111 0 0 10 00 11111 111 11111", "000 11111"}},
        {"run lengths 25, 26 and 17057",
         1,
         [](ES_OVRA2Coder* c) {
             c->PutRun(c, 1, 25);
             c->PutRun(c, 4, 26);
             c->PutRun(c, 0, 17057);
         },
         {"110 1101111 11110 111000 000 0 111111 11111111111111 11111 111 111", ""}},
        {"differences 0x7F and 0x80",
         1,
         [](ES_OVRA2Coder* c) {
             const ES_OVRA2LiteralRecord a = Literal(k7F, k00);
             const ES_OVRA2LiteralRecord b = Literal(k80, k00);
             c->PutLiteral(c, &a);
             c->PutLiteral(c, &b);
         },
         {"10 10 11111 111 1111", "1111 0 101111 1111 1 110000 11"}},
        {"a code ending on a byte boundary gets no padding",
         1,
         [](ES_OVRA2Coder* c) {
             c->PutRun(c, 1, 1); // 110 00
             c->PutRun(c, 0, 1); // 0 00, then the end code's 8 bits
         },
         {"110 00 0 00 11111 111", ""}},
        {"four components: each difference in its own stream",
         0,
         [](ES_OVRA2Coder* c) {
             static const uint8_t cur[4] = {1, 0xFF, 0x10, 0x80};
             const ES_OVRA2LiteralRecord r = Literal(cur, k00);
             c->PutLiteral(c, &r);
         },
         {"10 11111 111 111111", "001 11111", "010 11111", "110 0 00000 1111111",
          "1111 1 110000 11111"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ES_OVRA2Coder* coder = Make();
        ASSERT_EQ(coder->Begin(coder, c.flag), 0);
        c.symbols(coder);
        ASSERT_EQ(coder->Finish(coder), 0);
        ASSERT_EQ(set_.set.count, int32_t(c.streams.size()));
        for (size_t i = 0; i < c.streams.size(); ++i) {
            std::string want = c.streams[i];
            want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
            EXPECT_EQ(Bits(set_.data[i]), want) << "stream " << i;
            // Only streams holding bytes are written, once each.
            EXPECT_EQ(set_.writes[i].size(), want.empty() ? 0u : 1u) << "stream " << i;
        }
        EXPECT_EQ(set_.closes, 1);
        coder->Destroy(coder);
        set_.closes = 0;
    }
}

// A stream's buffer goes to the writer set whole when it fills, and a code
// that straddles the point carries on in the emptied buffer.
TEST_F(Backend, FullBuffersAreWrittenWhole) {
    ES_OVRA2Coder* c = Make();
    ASSERT_EQ(c->Begin(c, 1), 0);
    // Each run of 17057 with index 1 is 3 + 20 bits; enough to pass 2 MiB
    // and some.
    const int runs = 3 * (8 << 20) / 23 - 1000;
    for (int i = 0; i < runs; ++i) {
        c->PutRun(c, 1, 17057);
    }
    // The buffer went out each time it filled (the slack past it staged
    // while it did), so the stream never holds much more than a buffer.
    ASSERT_EQ(set_.writes[0].size(), 2u);
    ASSERT_EQ(c->Finish(c), 0);
    ASSERT_GE(set_.writes[0].size(), 2u);
    EXPECT_EQ(set_.writes[0][0], 1 << 20);
    // The stream is the run's 23 bits over and over, then the end code and
    // padding, with nothing lost or doubled where the buffer was written.
    std::vector<uint8_t> want;
    uint64_t acc = 0;
    int pending = 0;
    const auto put = [&](uint32_t bits, int n) {
        acc = (acc << n) | bits;
        for (pending += n; pending >= 8; pending -= 8) {
            want.push_back(uint8_t(acc >> (pending - 8)));
        }
    };
    for (int i = 0; i < runs; ++i) {
        put(0b110, 3);
        put(0xFFFFF, 20); // 111111 and 14 bits of 17057 - 674
    }
    put(0xFF, 8);
    if (pending > 0) {
        put((1u << (8 - pending)) - 1, 8 - pending);
    }
    EXPECT_TRUE(set_.data[0] == want);
    c->Destroy(c);
}

// Begin refuses what it cannot code and then opens no streams; the
// extra-component forms add the tag difference's code to stream 0.
TEST_F(Backend, ConfigurationsItRefusesAndExtraComponents) {
    for (int32_t type : {2, 3, 5, 6}) {
        ES_OVRA2Coder* c = Make({type, 4, 1, 3});
        EXPECT_EQ(c->Begin(c, 0), -1) << type;
        c->Destroy(c);
    }
    for (uint32_t depth : {8u, 1u, 0x01000002u}) {
        ES_OVRA2Coder* c = Make({4, 4, 1, 3}, depth);
        EXPECT_EQ(c->Begin(c, 0), -1) << depth;
        c->Destroy(c);
    }
    EXPECT_EQ(set_.opens, 0);

    // Width 2 and 3: e = map[current tag] - map[left tag], masked. The map
    // gives 0xFF for tag 2 and 0 otherwise.
    static const uint8_t px[4] = {0, 0, 0, 0};
    struct Extra {
        uint32_t depth;
        int32_t currentFlags, leftFlags;
        std::string code;
    } extras[] = {
        {2, 2, 0, "111"}, {2, 0, 2, "10"}, {2, 1, 0, "0"}, {3, 2, 0, "1111"}, {3, 0, 2, "100"}};
    for (const Extra& x : extras) {
        ES_OVRA2Coder* c = Make({4, 4, 1, 3}, x.depth);
        ASSERT_EQ(c->Begin(c, 0), 0);
        const ES_OVRA2LiteralRecord r = Literal(px, px, x.currentFlags, x.leftFlags);
        c->PutLiteral(c, &r);
        ASSERT_EQ(c->Finish(c), 0);
        EXPECT_EQ(Bits(set_.data[0]).substr(0, 2 + x.code.size()), "10" + x.code) << x.depth;
        c->Destroy(c);
    }
}

// A write that fails is logged, its bytes are dropped and the page fails at
// Finish (the set is still closed); a set that cannot open fails Begin.
TEST_F(Backend, FailedWritesFailThePage) {
    LogCapture log;
    ES_OVRA2Coder* c = Make();
    set_.failStream = 0;
    set_.failAfter = 0;
    ASSERT_EQ(c->Begin(c, 1), 0);
    const int runs = (9 << 20) / 23;
    for (int i = 0; i < runs; ++i) {
        c->PutRun(c, 1, 17057);
    }
    EXPECT_EQ(c->Finish(c), -1);
    EXPECT_EQ(set_.closes, 1);
    EXPECT_TRUE(set_.data[0].empty());
    EXPECT_EQ(set_.writes[0][0], -(1 << 20));
    EXPECT_TRUE(log.Contains("Fatal Error at " + std::string(kModule)));

    // The next page starts clean.
    set_.failStream = -1;
    ASSERT_EQ(c->Begin(c, 1), 0);
    c->PutRun(c, 0, 1);
    EXPECT_EQ(c->Finish(c), 0);
    EXPECT_EQ(Bits(set_.data[0]), "0001111111111111");

    set_.failOpen = true;
    EXPECT_EQ(c->Begin(c, 1), -1);
    set_.failOpen = false;
    set_.failClose = true;
    ASSERT_EQ(c->Begin(c, 1), 0);
    EXPECT_EQ(c->Finish(c), -1);
    c->Destroy(c);
}

// Random symbols of a four-component page read back as they were sent.
TEST_F(Backend, RandomSymbolsReadBack) {
    std::mt19937 rng(5);
    ES_OVRA2Coder* c = Make();
    ASSERT_EQ(c->Begin(c, 0), 0);
    std::vector<krnv::Symbol> sent;
    std::vector<std::array<uint8_t, 4>> pixels(4000);
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (uint8_t& b : pixels[i]) {
            b = uint8_t(rng());
        }
    }
    for (size_t i = 1; i < pixels.size(); ++i) {
        switch (rng() % 3) {
        case 0: {
            const int32_t index = int32_t(rng() % 5);
            const int32_t length =
                rng() % 4 == 0 ? 1 + int32_t(rng() % 17057) : 1 + int32_t(rng() % 40);
            c->PutRun(c, index, length);
            sent.push_back({krnv::Symbol::Run, index, length, {}});
            break;
        }
        case 1: {
            const ES_OVRA2LiteralRecord r = Literal(pixels[i].data(), pixels[i - 1].data());
            c->PutLiteral(c, &r);
            std::vector<uint8_t> d;
            for (int j = 0; j < 4; ++j) {
                d.push_back(uint8_t(pixels[i][size_t(j)] - pixels[i - 1][size_t(j)]));
            }
            sent.push_back({krnv::Symbol::Literal, 0, 0, d});
            break;
        }
        default:
            c->SwitchTable(c);
            sent.push_back({krnv::Symbol::Switch, 0, 0, {}});
            break;
        }
    }
    ASSERT_EQ(c->Finish(c), 0);
    sent.push_back({krnv::Symbol::End, 0, 0, {}});
    std::vector<krnv::Symbol> read;
    std::string error;
    ASSERT_TRUE(krnv::ReadSymbols(set_.Streams(), 4, &read, &error)) << error;
    EXPECT_EQ(read, sent);
    c->Destroy(c);
}

// A raster segment coded at once (PutRaster, its writers held in registers)
// gives the very bytes of the same walk sent a symbol at a time through
// PutRun and PutLiteral, whose bits the tests above pin down: every
// back-end and literal form, literal stretches longer than a staging
// buffer's slack, runs past 17057 pixels, table switches between segments.
TEST_F(Backend, RasterSegmentsCodeAsTheirSymbolsOneByOne) {
    enum Kind { kSeparation, kPixel, kPlane };
    struct Form {
        const char* name;
        Kind kind;
        ES_PixelFormat format;
        uint32_t depth;
        int32_t flag;
        int ps;
    } forms[] = {
        {"separation, one component", kSeparation, {4, 4, 1, 3}, 0, 1, 1},
        {"separation, four components", kSeparation, {4, 4, 1, 3}, 0, 0, 4},
        {"separation, extra width 2", kSeparation, {4, 4, 1, 3}, 2, 0, 4},
        {"separation, extra width 3", kSeparation, {4, 4, 1, 3}, 3, 0, 4},
        {"pixel interleave, four components", kPixel, {4, 4, 1, 3}, 0, 1, 4},
        {"pixel interleave, one component, extra width 2", kPixel, {1, 1, 0, 0}, 2, 1, 1},
        {"pixel interleave, one component, extra width 3", kPixel, {1, 1, 0, 0}, 3, 1, 1},
        {"pixel interleave, three components", kPixel, {2, 4, 1, 0}, 0, 1, 4},
        {"pixel interleave, three and the extra after", kPixel, {3, 4, 2, 0}, 8, 1, 4},
        {"pixel interleave, three and the extra first", kPixel, {2, 4, 1, 0}, 0x01000008, 1, 4},
        {"plane interleave, four components", kPlane, {4, 4, 1, 3}, 0, 1, 4},
    };
    const auto create = [&](const Form& f, MemoryStreamSet& set) {
        static const ES_PixelFormat one = {1, 1, 0, 0};
        static const ES_OVRA2PredictorConfig separation = {5, 1, {31, 31, 3, 31}, 0x80000000u};
        static const ES_OVRA2PredictorConfig pixel = {1, 1, {31, 31, 3, 31}, 0};
        static const ES_OVRA2PredictorConfig plane = {4, 1, {31, 31, 3, 31}, 0};
        switch (f.kind) {
        case kSeparation:
            return ES_OVRA2EncodeHuffmanSymbolSeparation_Create(8, 0, &one, &separation, 8, f.depth,
                                                                &f.format, &separation, set.Set(),
                                                                SIF_GetTagToLevelTable(), pool_);
        case kPixel:
            return ES_OVRA2EncodeHuffmanPixelInterleave_Create(
                8, f.depth, &f.format, &pixel, 8, f.depth, &f.format, &pixel, set.Set(),
                SIF_GetTagToLevelTable(), pool_);
        default:
            return ES_OVRA2EncodeHuffmanPlaneInterleave_Create(
                8, f.depth, &f.format, &plane, 8, f.depth, &f.format, &plane, set.Set(),
                SIF_GetTagToLevelTable(), pool_);
        }
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        const size_t ps = size_t(f.ps);
        // Rows of pieces: copies of the left pixel, of the pixel above,
        // noise (literals, up to 5000 in a row), two colours at random, a
        // photograph enlarged 2 to 3 times (one literal, then a short run,
        // over and over: more literals in a segment than a piece holds), the
        // same enlarged with its samples taken now and then from the row
        // above (runs above beside and after short runs of the left pixel,
        // as long, longer or shorter); the last row one colour throughout,
        // long enough for pieces of 17057.
        std::mt19937 rng(11);
        const int32_t width = 6000;
        const int32_t rows = 24;
        std::vector<std::vector<uint8_t>> page;
        for (int32_t y = 0; y < rows; ++y) {
            const int32_t w = y == rows - 1 ? 40000 : width;
            std::vector<uint8_t> row(size_t(w) * ps);
            for (int32_t x = 0; x < w;) {
                const int32_t n = std::min<int32_t>(w - x, 1 + int32_t(rng() % 5000));
                const uint32_t mode = y == rows - 1 ? 0 : rng() % 6;
                const uint8_t a = uint8_t(rng()), b = uint8_t(rng());
                for (int32_t i = x; i < x + n; ++i) {
                    // Enlarged: a new sample every 2 or 3 pixels.
                    const bool fresh = i == x || (i * 5 / 12) != ((i - 1) * 5 / 12);
                    // Mode 5's sample: new, or the pixel above, above-right
                    // or above-left.
                    const uint32_t source = rng() % 4;
                    const bool up = y > 0 && size_t(i + 1) < page.back().size() / ps && i > 0;
                    for (size_t j = 0; j < ps; ++j) {
                        uint8_t& v = row[size_t(i) * ps + j];
                        if (mode == 5) {
                            const int32_t from = source == 1 ? i : source == 2 ? i + 1 : i - 1;
                            v = !fresh               ? row[size_t(i - 1) * ps + j]
                                : source == 0 || !up ? uint8_t(rng() % 3)
                                                     : page.back()[size_t(from) * ps + j];
                        } else if (mode == 4) {
                            v = fresh ? uint8_t(rng()) : row[size_t(i - 1) * ps + j];
                        } else if (mode == 0) {
                            v = i > 0 ? row[size_t(i - 1) * ps + j] : a;
                        } else if (mode == 1 && y > 0 && size_t(i) < page.back().size() / ps) {
                            v = page.back()[size_t(i) * ps + j];
                        } else if (mode == 3) {
                            v = (rng() & 1) != 0 ? a : b;
                        } else {
                            v = uint8_t(rng());
                        }
                    }
                }
                x += n;
            }
            page.push_back(std::move(row));
        }
        // The segments: each row in up to three, with flags at random.
        struct Segment {
            ES_OVRA2RasterSegment s;
            int32_t n;
            bool switchFirst;
        };
        std::vector<Segment> segments;
        std::vector<uint8_t> above(40000 * ps, 0x55);
        static const uint8_t kLeftColour[4] = {9, 8, 7, 6};
        for (int32_t y = 0; y < rows; ++y) {
            std::vector<uint8_t>& row = page[size_t(y)];
            const uint8_t* up = y > 0 && page[size_t(y - 1)].size() >= row.size()
                                    ? page[size_t(y - 1)].data()
                                    : above.data();
            const int32_t w = int32_t(row.size() / ps);
            for (int32_t x = 0; x < w;) {
                const int32_t n =
                    rng() % 3 == 0 ? w - x : std::min<int32_t>(w - x, 1 + rng() % 4000);
                ES_OVRA2RasterSegment s{};
                s.current = row.data() + size_t(x) * ps;
                s.above = up + size_t(x) * ps;
                s.left = x > 0 ? s.current - ps : kLeftColour;
                s.currentFlags = int32_t(rng() % 4);
                s.leftFlags = int32_t(rng() % 4);
                segments.push_back({s, n, rng() % 4 == 0});
                x += n;
            }
        }

        MemoryStreamSet fastSet;
        MemoryStreamSet slowSet;
        ES_OVRA2Coder* fast = create(f, fastSet);
        ES_OVRA2Coder* slow = create(f, slowSet);
        ASSERT_NE(fast, nullptr);
        ASSERT_NE(slow, nullptr);
        ASSERT_EQ(fast->Begin(fast, f.flag), 0);
        ASSERT_EQ(slow->Begin(slow, f.flag), 0);
        ES_OVRA2Model fastModel;
        ES_OVRA2Model slowModel;
        ES_OVRA2Model_Reset(&fastModel);
        ES_OVRA2Model_Reset(&slowModel);
        const auto send = [&](int32_t index, int32_t length) {
            return slow->PutRun(slow, index, length);
        };
        const auto value = [&](const uint8_t* p) {
            uint32_t v = 0;
            std::memcpy(&v, p, ps);
            return v;
        };
        for (const Segment& g : segments) {
            if (g.switchFirst) {
                ASSERT_EQ(fast->SwitchTable(fast), 0);
                ASSERT_EQ(slow->SwitchTable(slow), 0);
            }
            ASSERT_EQ(fast->PutRaster(fast, &g.s, g.n, &fastModel), 0);
            // The walk a pixel at a time: the longer of the left and the
            // above run (left on a tie), else one literal.
            const uint8_t* cur = g.s.current;
            for (int32_t i = 0; i < g.n;) {
                const uint8_t* left = i == 0 ? g.s.left : cur + size_t(i - 1) * ps;
                int32_t l = 0;
                while (i + l < g.n && value(cur + size_t(i + l) * ps) == value(left)) {
                    ++l;
                }
                int32_t a = 0;
                while (i + a < g.n &&
                       value(cur + size_t(i + a) * ps) == value(g.s.above + size_t(i + a) * ps)) {
                    ++a;
                }
                if (l == 0 && a == 0) {
                    ASSERT_EQ(ES_OVRA2Model_Literals(&slowModel, 1, send), 0);
                    const ES_OVRA2LiteralRecord r =
                        Literal(cur + size_t(i) * ps, left, g.s.currentFlags,
                                i == 0 ? g.s.leftFlags : g.s.currentFlags);
                    ASSERT_EQ(slow->PutLiteral(slow, &r), 0);
                    ++i;
                } else {
                    const int32_t id = l < a ? 1 : 0;
                    ASSERT_EQ(ES_OVRA2Model_Run(&slowModel, slowModel.positions[id], std::max(l, a),
                                                send),
                              0);
                    i += std::max(l, a);
                }
            }
        }
        EXPECT_EQ(fastModel.balance, slowModel.balance);
        const auto fastSend = [&](int32_t index, int32_t length) {
            return fast->PutRun(fast, index, length);
        };
        ASSERT_EQ(fastModel.pendingLength, slowModel.pendingLength);
        if (slowModel.pendingLength > 0) {
            ASSERT_EQ(ES_OVRA2Model_SendPending(&fastModel, fastSend), 0);
            ASSERT_EQ(ES_OVRA2Model_SendPending(&slowModel, send), 0);
        }
        ASSERT_EQ(fast->Finish(fast), 0);
        ASSERT_EQ(slow->Finish(slow), 0);
        ASSERT_GT(slowSet.Streams()[0].size(), 1000u);
        EXPECT_TRUE(fastSet.Streams() == slowSet.Streams());
        fast->Destroy(fast);
        slow->Destroy(slow);
    }
}

// Runs sent together (PutRuns) give the very bytes of the same runs sent one
// by one (PutRun) on each back-end: batches of every size up to the most,
// runs long and short (every length of the short runs' table among them),
// refused ones (a bad index or length) among them, table switches between
// batches, and enough of them to fill a staging buffer several times.
TEST_F(Backend, RunBatchesCodeAsTheirRunsOneByOne) {
    const ES_PixelFormat four = {4, 4, 1, 3};
    const ES_PixelFormat one = {1, 1, 0, 0};
    const ES_OVRA2PredictorConfig separation = {5, 1, {31, 31, 3, 31}, 0x80000000u};
    const ES_OVRA2PredictorConfig pixel = {1, 1, {31, 31, 3, 31}, 0};
    const ES_OVRA2PredictorConfig plane = {4, 1, {31, 31, 3, 31}, 0};
    using CreateFn = decltype(&ES_OVRA2EncodeHuffmanSymbolSeparation_Create);
    const struct {
        const char* name;
        CreateFn create;
        const ES_OVRA2PredictorConfig* config;
        int32_t flag;
    } forms[] = {
        {"separation, four components", ES_OVRA2EncodeHuffmanSymbolSeparation_Create, &separation,
         0},
        {"separation, one component", ES_OVRA2EncodeHuffmanSymbolSeparation_Create, &separation, 1},
        {"pixel interleave", ES_OVRA2EncodeHuffmanPixelInterleave_Create, &pixel, 1},
        {"plane interleave, four planes", ES_OVRA2EncodeHuffmanPlaneInterleave_Create, &plane, 0},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        std::mt19937 rng(59);
        MemoryStreamSet batchSet;
        MemoryStreamSet singleSet;
        ES_OVRA2Coder* batch = f.create(8, 0, &one, f.config, 8, 0, &four, f.config,
                                        batchSet.Set(), SIF_GetTagToLevelTable(), pool_);
        ES_OVRA2Coder* single = f.create(8, 0, &one, f.config, 8, 0, &four, f.config,
                                         singleSet.Set(), SIF_GetTagToLevelTable(), pool_);
        ASSERT_NE(batch, nullptr);
        ASSERT_NE(single, nullptr);
        ASSERT_NE(batch->PutRuns, nullptr);
        ASSERT_EQ(batch->Begin(batch, f.flag), 0);
        ASSERT_EQ(single->Begin(single, f.flag), 0);
        std::vector<int32_t> runs;
        for (int32_t b = 0; b < 24000; ++b) {
            const int32_t count = 1 + int32_t(rng() % ES_OVRA2_RUN_BATCH);
            runs.clear();
            bool refused = false;
            for (int32_t i = 0; i < count; ++i) {
                int32_t index = int32_t(rng() % 5);
                int32_t length = rng() % 8 == 0 ? 1 + int32_t(rng() % ES_OVRA2_MAX_RUN)
                                                : 1 + int32_t(rng() % 130);
                if (rng() % 500 == 0) {
                    index = rng() % 2 == 0 ? -1 : 5;
                    refused = true;
                } else if (rng() % 500 == 0) {
                    length = rng() % 2 == 0 ? 0 : ES_OVRA2_MAX_RUN + 1;
                    refused = true;
                }
                runs.push_back(index);
                runs.push_back(length);
            }
            int want = 0;
            for (int32_t i = 0; i < count; ++i) {
                want |= single->PutRun(single, runs[size_t(2 * i)], runs[size_t(2 * i + 1)]);
            }
            ASSERT_EQ(want, refused ? -1 : 0);
            ASSERT_EQ(batch->PutRuns(batch, runs.data(), count), want) << "batch " << b;
            if (rng() % 16 == 0) {
                ASSERT_EQ(batch->SwitchTable(batch), 0);
                ASSERT_EQ(single->SwitchTable(single), 0);
            }
        }
        ASSERT_EQ(batch->Finish(batch), 0);
        ASSERT_EQ(single->Finish(single), 0);
        ASSERT_GT(singleSet.Streams()[0].size(), size_t(1) << 20);
        EXPECT_TRUE(batchSet.Streams() == singleSet.Streams());
        // And in the same writes: each buffer handed over as it filled.
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(batchSet.writes[i], singleSet.writes[i]) << "stream " << i;
        }
        batch->Destroy(batch);
        single->Destroy(single);
    }
}

// Literals sent one at a time (PutLiteral) give the very bytes, in the very
// writes, of the same pixels sent as stretches through the stretch coder
// (PutLiterals) on a symbol-separated page of one and of four components:
// differences of every size, runs and table switches between them, and
// enough of them to fill every stream's buffer more than once.
TEST_F(Backend, LiteralsOneByOneCodeAsStretches) {
    const ES_PixelFormat four = {4, 4, 1, 3};
    const ES_PixelFormat one = {1, 1, 0, 0};
    const ES_OVRA2PredictorConfig separation = {5, 1, {31, 31, 3, 31}, 0x80000000u};
    for (const int32_t flag : {0, 1}) {
        const int ps = flag != 0 ? 1 : 4;
        SCOPED_TRACE(flag != 0 ? "one component" : "four components");
        std::mt19937 rng(61);
        MemoryStreamSet singleSet;
        MemoryStreamSet stretchSet;
        ES_OVRA2Coder* single = ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
            8, 0, &one, &separation, 8, 0, &four, &separation, singleSet.Set(),
            SIF_GetTagToLevelTable(), pool_);
        ES_OVRA2Coder* stretch = ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
            8, 0, &one, &separation, 8, 0, &four, &separation, stretchSet.Set(),
            SIF_GetTagToLevelTable(), pool_);
        ASSERT_NE(single, nullptr);
        ASSERT_NE(stretch, nullptr);
        ASSERT_EQ(single->Begin(single, flag), 0);
        ASSERT_EQ(stretch->Begin(stretch, flag), 0);
        // A row of pixels whose differences are mostly large (long codes),
        // so the buffers fill after a few hundred thousand literals.
        std::vector<uint8_t> row(size_t(70000) * size_t(ps));
        // Until stream 1's buffer has been handed over once before the end.
        while (singleSet.writes[1].empty()) {
            for (uint8_t& b : row) {
                b = rng() % 4 == 0 ? uint8_t(rng() % 3) : uint8_t(rng());
            }
            const int32_t pixels = int32_t(row.size()) / ps;
            for (int32_t x = 1; x < pixels;) {
                const int32_t n = std::min<int32_t>(pixels - x, 1 + int32_t(rng() % 9));
                const uint8_t* cur = row.data() + size_t(x) * size_t(ps);
                for (int32_t i = 0; i < n; ++i) {
                    const ES_OVRA2LiteralRecord r =
                        Literal(cur + size_t(i) * size_t(ps), cur + size_t(i - 1) * size_t(ps));
                    ASSERT_EQ(single->PutLiteral(single, &r), 0);
                }
                const ES_OVRA2LiteralStretch s = {cur, cur - ps, n, 0, 0};
                ASSERT_EQ(stretch->PutLiterals(stretch, &s), 0);
                x += n;
                if (rng() % 8 == 0) {
                    const int32_t index = int32_t(rng() % 5);
                    const int32_t length = 1 + int32_t(rng() % 700);
                    ASSERT_EQ(single->PutRun(single, index, length), 0);
                    ASSERT_EQ(stretch->PutRun(stretch, index, length), 0);
                }
                if (rng() % 64 == 0) {
                    ASSERT_EQ(single->SwitchTable(single), 0);
                    ASSERT_EQ(stretch->SwitchTable(stretch), 0);
                }
            }
        }
        ASSERT_EQ(single->Finish(single), 0);
        ASSERT_EQ(stretch->Finish(stretch), 0);
        const int streams = flag != 0 ? 2 : 5;
        for (int i = 0; i < streams; ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            EXPECT_GE(singleSet.writes[i].size(), i == 0 ? 1u : 2u);
            EXPECT_TRUE(singleSet.data[i] == stretchSet.data[i]);
            EXPECT_EQ(singleSet.writes[i], stretchSet.writes[i]);
        }
        single->Destroy(single);
        stretch->Destroy(stretch);
    }
}

// Batches of one and of two runs (most of a text page's batches) give the
// very bytes of the same runs sent one by one, for every pair of runs from
// a table of the short runs' first and last lengths of each code class, the
// first long ones, the longest, and refused ones (a bad index or length),
// first or second; with literal symbols waiting in stream 0 before some of
// them, and both table states.
TEST_F(Backend, BatchesOfOneAndTwoRunsCodeAsTheirRunsOneByOne) {
    const ES_PixelFormat four = {4, 4, 1, 3};
    const ES_PixelFormat one = {1, 1, 0, 0};
    const ES_OVRA2PredictorConfig separation = {5, 1, {31, 31, 3, 31}, 0x80000000u};
    const int32_t lengths[] = {1,   2,   3,   4,   5,   9,    10,    25,
                               26,  97,  98,  161, 162, 673,  674,   ES_OVRA2_MAX_RUN,
                               0,   ES_OVRA2_MAX_RUN + 1};
    const int32_t indices[] = {0, 1, 2, 3, 4, -1, 5};
    std::vector<std::array<int32_t, 2>> runs;
    for (const int32_t length : lengths) {
        for (const int32_t index : indices) {
            runs.push_back({index, length});
        }
    }
    MemoryStreamSet batchSet;
    MemoryStreamSet singleSet;
    ES_OVRA2Coder* batch =
        ES_OVRA2EncodeHuffmanSymbolSeparation_Create(8, 0, &one, &separation, 8, 0, &four,
                                                     &separation, batchSet.Set(),
                                                     SIF_GetTagToLevelTable(), pool_);
    ES_OVRA2Coder* single =
        ES_OVRA2EncodeHuffmanSymbolSeparation_Create(8, 0, &one, &separation, 8, 0, &four,
                                                     &separation, singleSet.Set(),
                                                     SIF_GetTagToLevelTable(), pool_);
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(batch->Begin(batch, 0), 0);
    ASSERT_EQ(single->Begin(single, 0), 0);
    const uint8_t pixels[8] = {10, 200, 30, 40, 11, 90, 31, 255};
    const ES_OVRA2LiteralRecord literal = Literal(pixels + 4, pixels);
    int32_t step = 0;
    const auto send = [&](const int32_t* batchRuns, int32_t count) {
        // Literal symbols waiting under every third batch, up to four of
        // them; a table switch every seventh.
        for (int32_t k = 0; step % 3 == 0 && k < step % 5; ++k) {
            ASSERT_EQ(batch->PutLiteral(batch, &literal), 0);
            ASSERT_EQ(single->PutLiteral(single, &literal), 0);
        }
        if (step % 7 == 0) {
            ASSERT_EQ(batch->SwitchTable(batch), 0);
            ASSERT_EQ(single->SwitchTable(single), 0);
        }
        ++step;
        int want = 0;
        for (int32_t i = 0; i < count; ++i) {
            want |= single->PutRun(single, batchRuns[2 * i], batchRuns[2 * i + 1]);
        }
        ASSERT_EQ(batch->PutRuns(batch, batchRuns, count), want)
            << count << " runs from " << batchRuns[0] << ", " << batchRuns[1];
    };
    for (const auto& first : runs) {
        send(first.data(), 1);
        for (const auto& second : runs) {
            const int32_t two[4] = {first[0], first[1], second[0], second[1]};
            send(two, 2);
        }
    }
    ASSERT_EQ(batch->Finish(batch), 0);
    ASSERT_EQ(single->Finish(single), 0);
    ASSERT_GT(singleSet.Streams()[0].size(), size_t(10000));
    EXPECT_TRUE(batchSet.Streams() == singleSet.Streams());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(batchSet.writes[i], singleSet.writes[i]) << "stream " << i;
    }
    batch->Destroy(batch);
    single->Destroy(single);
}
