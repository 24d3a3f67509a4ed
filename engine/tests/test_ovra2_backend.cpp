// The symbol-separation back-end of the OVRA2 encoder: the exact bit strings
// of its codes, the stream roles, padding, the 1 MiB buffer writes, the
// configurations it refuses, write failures, and a random symbol sequence
// read back by the job-stream reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>

#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"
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
    // Each run of 17057 with index 1 is 3 + 20 bits; enough to pass 1 MiB.
    const int runs = (8 << 20) / 23 + 10;
    for (int i = 0; i < runs; ++i) {
        c->PutRun(c, 1, 17057);
    }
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
