// The printer sink's page-size compressor against a scripted OVRA2 engine:
// every branch of the size check (the limit itself included), which stream
// set ends up holding the page, what the engine is given, the work buffer
// and its bump allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <random>
#include <string>

#include "LogCapture.h"
#include "PrinterRig.h"
#include "SIF_ES_EdgeSink2Cantor.h"
#include "band_test_support.h"
#include "codec_test_support.h"

namespace {

using enginetest::LogCapture;
using enginetest::StreamSets;

constexpr const char* kModule = ".\\src\\SIF_ES_EdgeSink2Cantor";

// What the scripted engine answers and what it was asked.
struct Script {
    int32_t memorySize = 4000;
    bool createFails = false;
    std::vector<int32_t> results; // of each Compress
    std::vector<int32_t> levels;  // of each GetLevel (the last one repeats)
    int32_t nextPass = 0;

    std::vector<std::string> calls;
    int32_t create[5] = {};
    double ratio[2] = {};
    int32_t decodeLines = 0;
    int32_t protectedWidth = 0;
    std::vector<int32_t> setLevels;
    std::vector<int64_t> readPerPass; // source bytes each pass read
    bool allocWithin = false;
    bool allocBeyond = true;
    size_t levelCalls = 0;
};
Script* gScript = nullptr;
int gEngine = 0;

OVRA2_Engine* Engine() {
    return reinterpret_cast<OVRA2_Engine*>(&gEngine);
}

const OVRA2_EngineTable kScripted = {
    [](int32_t width, int32_t bpp, int32_t mode) {
        gScript->calls.push_back("GetMemorySize " + std::to_string(width) + " " +
                                 std::to_string(bpp) + " " + std::to_string(mode));
        return gScript->memorySize;
    },
    [](int32_t w, int32_t h, int32_t bpp, int32_t input, int32_t mode, OVRA2_AllocFn alloc,
       void* allocContext, OVRA2_FreeFn, void*) -> OVRA2_Engine* {
        gScript->calls.push_back("Create");
        const int32_t args[5] = {w, h, bpp, input, mode};
        std::copy(args, args + 5, gScript->create);
        gScript->allocWithin = alloc(size_t(gScript->memorySize), allocContext) != nullptr;
        gScript->allocBeyond = alloc(65536 + 8, allocContext) != nullptr;
        return gScript->createFails ? nullptr : Engine();
    },
    [](OVRA2_Engine*, int32_t lines) { gScript->decodeLines = lines; },
    [](OVRA2_Engine*, double a, double b) {
        gScript->ratio[0] = a;
        gScript->ratio[1] = b;
    },
    [](OVRA2_Engine*, int32_t bytes) { gScript->protectedWidth = bytes; },
    [](OVRA2_Engine*, OVRA2_ReadFn read, void* const* readContexts, OVRA2_WriteFn write,
       void* const* writeContexts, int32_t) -> int32_t {
        const size_t pass = gScript->readPerPass.size();
        gScript->calls.push_back("Compress");
        int64_t total = 0;
        uint8_t buffer[64];
        for (int i = 0; i < 5; ++i) {
            uint8_t* p = buffer;
            int32_t n;
            while ((n = read(&p, sizeof buffer, readContexts[i])) > 0) {
                total += n;
            }
        }
        gScript->readPerPass.push_back(total);
        // Each pass leaves its mark in every stream of candidate 0.
        for (int i = 0; i < 5; ++i) {
            const uint8_t mark[3] = {0xE0, uint8_t(pass + 1), uint8_t(i)};
            write(mark, 3, writeContexts[i]);
        }
        return pass < gScript->results.size() ? gScript->results[pass] : 0;
    },
    [](OVRA2_Engine*) -> int32_t {
        gScript->calls.push_back("GetLevel");
        const std::vector<int32_t>& l = gScript->levels;
        const size_t i = std::min(gScript->levelCalls++, l.size() - 1);
        return l[i];
    },
    [](OVRA2_Engine*, int32_t level) -> int32_t {
        gScript->setLevels.push_back(level);
        return 0;
    },
    [](OVRA2_Engine*) -> int32_t {
        gScript->calls.push_back("NextPass");
        return gScript->nextPass;
    },
    [](OVRA2_Engine*) -> int32_t {
        gScript->calls.push_back("Destroy");
        return 0;
    },
};

class Compressor : public band_test::BandTest {
  protected:
    void SetUp() override {
        BandTest::SetUp();
        ASSERT_TRUE(sets_.Create(pool_, Root() + "/streams"));
        c_ = SIF_ES_EdgeSink2Cantor_CreateCompressor(pool_, sets_.WriterA(), sets_.ReaderA(),
                                                     sets_.WriterB(), sets_.ReaderB());
        ASSERT_NE(c_, nullptr);
        c_->functions = &kScripted;
    }
    void TearDown() override {
        c_->Destroy(c_);
        sets_.Destroy();
        gScript = nullptr;
        BandTest::TearDown();
    }
    uint64_t UsedBytes() {
        SYS_PoolStatistics st{};
        SYS_GetStatistics(pool_->pool, &st);
        return uint64_t(st.bottomBytes) + st.topBytes - st.freeBytes;
    }
    // A page of five streams totalling 100 bytes in the first set.
    void FirstSet() {
        sets_.Fill(0, {std::vector<uint8_t>(40, 1),
                       std::vector<uint8_t>(30, 2),
                       std::vector<uint8_t>(20, 3),
                       std::vector<uint8_t>(10, 4),
                       {}});
    }
    StreamSets sets_;
    SIF_ES_EdgeSink2Cantor_Compressor* c_ = nullptr;
};

std::vector<uint8_t> Mark(int pass, int stream) {
    return {0xE0, uint8_t(pass), uint8_t(stream)};
}

} // namespace

// Every branch of the check: which set holds the page afterwards, what each
// set holds, which passes ran and what was logged.
TEST_F(Compressor, EveryBranchOfTheSizeCheck) {
    struct Case {
        const char* name;
        int64_t limit;
        std::vector<int32_t> results;
        std::vector<int32_t> levels;
        int32_t nextPass;
        bool createFails;
        int expected;
        int passes;             // Compress calls
        int firstSetPass;       // 0: the original code, else the pass that wrote it
        int secondSetPass;      // -1: untouched (empty), else the pass that wrote it last
        int logLine;            // 0: none
        int64_t overBytes = -1; // the bytes of a page sent over the limit; -1: none
    };
    const Case cases[] = {
        {"below the limit", 101, {}, {0}, 0, false, 0, 0, 0, -1, 0},
        {"no limit", 0, {}, {0}, 0, false, 0, 0, 0, -1, 0},
        {"exactly the limit, second pass within target",
         100,
         {-4, 0},
         {1, 0},
         0,
         false,
         1,
         2,
         0,
         2,
         0},
        {"second pass over target, third done", 100, {0, -4, 0}, {2, 0}, 0, false, 0, 3, 3, 2, 0},
        {"third pass over target too", 50, {0, -4, -4}, {3, 0}, 0, false, 0, 3, 3, 2, 0},
        {"third pass still over the limit", 12, {0, -4, -4}, {3, 0}, 0, false, 0, 3, 3, 2, 0, 15},
        {"second pass within target, not below the limit",
         15,
         {0, 0},
         {1, 0},
         0,
         false,
         1,
         2,
         0,
         2,
         0,
         15},
        {"second pass cannot decode", 100, {0, -1}, {0, 0}, 0, false, 0, 2, 0, 2, 802},
        {"second pass cannot encode", 100, {0, -2}, {0, 0}, 0, false, 0, 2, 0, 2, 802},
        {"the rate controller gives up", 100, {0, -4}, {0, 0}, -5, false, 1, 2, -2, 2, 838},
        {"the rate controller gives up over the limit",
         12,
         {0, -4},
         {0, 0},
         -5,
         false,
         1,
         2,
         -2,
         2,
         838,
         15},
        {"third pass cannot decode", 100, {0, -4, -1}, {0, 0}, 0, false, 1, 3, 3, 2, 838},
        {"third pass cannot encode", 100, {0, -4, -2}, {0, 0}, 0, false, 1, 3, 3, 2, 838},
        {"no level after the trial", 100, {0}, {-1}, 0, false, 0, 1, 0, 1, 771},
        {"a level the table lacks", 100, {0}, {4}, 0, false, 0, 1, 0, 1, 771},
        {"no level after the second pass", 100, {0, 0}, {0, -1}, 0, false, -1, 2, 0, 2, 0},
        {"no engine", 100, {}, {0}, 0, true, -1, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Script script;
        script.results = c.results;
        script.levels = c.levels;
        script.nextPass = c.nextPass;
        script.createFails = c.createFails;
        gScript = &script;
        FirstSet();
        sets_.Fill(2, {{}, {}, {}, {}, {}});
        ASSERT_EQ(c_->Start(c_, 30, 20, 8, 5, &c.limit), 0);
        EXPECT_EQ(c_->CheckSize(c_, sets_.ReaderA(), sets_.WriterB(), 0), c.expected);
        EXPECT_EQ(int(script.readPerPass.size()), c.passes);
        const bool third = c.results.size() >= 2 && c.results[1] == -4;
        EXPECT_EQ(c_->total, third ? 15 : 100) << "the total of the last source";
        if (c.passes >= 1) {
            EXPECT_EQ(script.readPerPass[0], 100);
        }
        if (c.passes >= 2) {
            EXPECT_EQ(script.readPerPass[1], 100) << "the first set, read again from its start";
        }
        if (c.passes >= 3) {
            EXPECT_EQ(script.readPerPass[2], 15) << "the second pass's code";
        }
        for (int i = 0; i < 5; ++i) {
            const std::vector<uint8_t> first = sets_.Contents(0, i);
            const std::vector<uint8_t> second = sets_.Contents(2, i);
            if (c.firstSetPass == 0) {
                const size_t sizes[5] = {40, 30, 20, 10, 0};
                EXPECT_EQ(first.size(), sizes[i]) << "the original code, stream " << i;
            } else if (c.firstSetPass > 0) {
                EXPECT_EQ(first, Mark(c.firstSetPass, i)) << i;
            }
            if (c.secondSetPass < 0) {
                EXPECT_TRUE(second.empty()) << i;
            } else {
                EXPECT_EQ(second, Mark(c.secondSetPass, i)) << i;
            }
        }
        if (c.logLine != 0) {
            EXPECT_TRUE(log.HasFatal(kModule, c.logLine));
        } else {
            EXPECT_FALSE(log.Contains("Fatal Error"));
        }
        if (c.overBytes >= 0) {
            EXPECT_TRUE(log.Contains(
                "OVRA2 page over the limit after re-encoding: " + std::to_string(c.overBytes) +
                " byte, limit " + std::to_string(c.limit) + " byte\n"));
        } else {
            EXPECT_FALSE(log.Contains("over the limit"));
        }
        if (!c.createFails && c.passes > 0) {
            EXPECT_EQ(script.calls.back(), "Destroy");
        }
        c_->EndPage(c_);
    }
}

// What the engine is given: its size, the page, the ratio of the raw page
// to the limit, the decode lines and the protected width; the level value
// of the chosen index; a bump allocator over the work buffer that ends at
// its size; the buffer back at the page end or the next start.
TEST_F(Compressor, WhatTheEngineIsGiven) {
    Script script;
    script.results = {0, 0};
    script.levels = {3, 0};
    gScript = &script;
    FirstSet();
    const uint64_t before = UsedBytes();
    const int64_t limit = 64;
    ASSERT_EQ(c_->Start(c_, 30, 20, 8, 5, &limit), 0);
    EXPECT_GT(UsedBytes(), before);
    EXPECT_EQ(script.calls.at(0), "GetMemorySize 30 4 2");
    EXPECT_EQ(c_->workSize, 4000 + 65536);
    EXPECT_EQ(c_->CheckSize(c_, sets_.ReaderA(), sets_.WriterB(), 0), 1);
    const int32_t create[5] = {30, 20, 4, 100, 2};
    EXPECT_TRUE(std::equal(create, create + 5, script.create));
    EXPECT_DOUBLE_EQ(script.ratio[0], 30.0 * 20 * 4 / 64);
    EXPECT_DOUBLE_EQ(script.ratio[1], script.ratio[0]);
    EXPECT_EQ(script.decodeLines, 20);
    EXPECT_EQ(script.protectedWidth, 8);
    EXPECT_EQ(script.setLevels, std::vector<int32_t>{182});
    EXPECT_TRUE(script.allocWithin);
    EXPECT_FALSE(script.allocBeyond);
    // A second start without an end gives the first buffer back.
    ASSERT_EQ(c_->Start(c_, 30, 20, 8, 5, &limit), 0);
    c_->EndPage(c_);
    EXPECT_EQ(UsedBytes(), before);
    EXPECT_EQ(c_->buffer, nullptr);

    // No engine in the build: no buffer, and a page over the limit goes out
    // as encoded, logged.
    LogCapture log;
    c_->functions = nullptr;
    ASSERT_EQ(c_->Start(c_, 30, 20, 8, 5, &limit), 0);
    EXPECT_EQ(UsedBytes(), before);
    EXPECT_EQ(c_->CheckSize(c_, sets_.ReaderA(), sets_.WriterB(), 0), 0);
    EXPECT_TRUE(log.HasFatal(kModule, 730));
    // A work buffer the memory cannot give fails the start.
    c_->functions = &kScripted;
    script.memorySize = 1 << 30;
    EXPECT_EQ(c_->Start(c_, 30, 20, 8, 5, &limit), -1);
}

namespace {

// A reader set whose streams claim sizes (kept in their byte counts) and
// hold no bytes.
struct ClaimedSizes {
    ENG_StreamSet set{}; // first: the set's operations
    ENG_Stream streams[5]{};
    explicit ClaimedSizes(std::initializer_list<int32_t> sizes) {
        set.capacity = 5;
        set.ops.SetCount = [](ENG_StreamSet* s, int32_t count) {
            s->count = count;
            return count >= 0 && count <= 5 ? 0 : -1;
        };
        set.ops.GetCount = [](ENG_StreamSet* s) { return s->count; };
        set.ops.GetStream = [](ENG_StreamSet* s, int32_t i) -> ENG_Stream* {
            return i >= 0 && i < s->count ? &reinterpret_cast<ClaimedSizes*>(s)->streams[i]
                                          : nullptr;
        };
        set.ops.OpenAll = [](ENG_StreamSet*) { return 0; };
        set.ops.CloseAll = [](ENG_StreamSet*) { return 0; };
        int i = 0;
        for (int32_t size : sizes) {
            streams[i++].bytes = size;
        }
        for (ENG_Stream& stream : streams) {
            stream.ops.Size = [](ENG_Stream* st) { return st->bytes; };
            stream.ops.Transfer = [](ENG_Stream*, void*, int32_t) { return 0; };
        }
    }
};

} // namespace

// A page whose streams total more than 32 bits count (each stream within
// them) is refused before an engine is made, with its log line: the total
// is never cut down to the engine's input size.
TEST_F(Compressor, CodeBeyondThirtyTwoBitsIsRefused) {
    LogCapture log;
    Script script;
    script.levels = {0};
    gScript = &script;
    FirstSet();
    ClaimedSizes source({INT32_MAX, INT32_MAX, 2, 0, 0});
    const int64_t limit = 1 << 20;
    ASSERT_EQ(c_->Start(c_, 30, 20, 8, 5, &limit), 0);
    EXPECT_EQ(c_->CheckSize(c_, &source.set, sets_.WriterB(), 0), -1);
    EXPECT_EQ(c_->total, 2 * int64_t(INT32_MAX) + 2);
    EXPECT_EQ(std::count(script.calls.begin(), script.calls.end(), "Create"), 0);
    EXPECT_TRUE(log.HasFatal(kModule, 741));
    c_->EndPage(c_);
}

// The real engine behind the check, on a page the line codec coded with the
// printer's parameters: a limit a little below the page re-encodes it into
// the second set; a tiny limit takes the third pass (or the rate model
// gives up, logged, and the second set goes). Whichever set the check names
// holds complete code that decodes, with the two protected columns intact.
TEST_F(Compressor, TheRealEngineReencodesThePage) {
    c_->functions = OVRA2_GetEngineTable();
    ASSERT_NE(c_->functions, nullptr);
    constexpr int32_t kW = 90, kH = 31;
    codec_test::Bytes pixels(size_t(kW) * kH * 4);
    std::mt19937 rng(5);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const size_t x = (i / 4) % kW;
        pixels[i] = x < 30   ? uint8_t((x / 3) * 20)
                    : x < 60 ? uint8_t(x * 3 + rng() % 9)
                             : uint8_t(rng());
    }
    const ovra::Info info = codec_test::PrinterPageInfo(kW, kH);
    const codec_test::EncodeResult code = codec_test::Encode(info, pixels, kH);
    ASSERT_EQ(code.error, -1);
    int64_t total = 0;
    for (const auto& stream : code.streams) {
        total += int64_t(stream.size());
    }
    for (int64_t limit : {total * 9 / 10, int64_t(200)}) {
        SCOPED_TRACE(limit);
        LogCapture log;
        sets_.Fill(0, {code.streams.begin(), code.streams.end()});
        sets_.Fill(2, {{}, {}, {}, {}, {}});
        ASSERT_EQ(c_->Start(c_, kW, kH, 8, 5, &limit), 0);
        const int r = c_->CheckSize(c_, sets_.ReaderA(), sets_.WriterB(), 0);
        ASSERT_TRUE(r == 0 || r == 1) << r;
        if (limit == 200) {
            // Sent as the third pass's code, or the second when the rate
            // model gave up.
            EXPECT_EQ(r == 1, log.HasFatal(kModule, 838));
        } else {
            EXPECT_EQ(r, 1);
            EXPECT_FALSE(log.Contains("Fatal Error"));
        }
        codec_test::Streams sent;
        int64_t sentBytes = 0;
        for (int i = 0; i < 5; ++i) {
            sent[size_t(i)] = sets_.Contents(r == 1 ? 2 : 0, i);
            sentBytes += int64_t(sent[size_t(i)].size());
        }
        EXPECT_LT(sentBytes, total);
        EXPECT_EQ(log.Contains(
                      "OVRA2 page over the limit after re-encoding: " + std::to_string(sentBytes) +
                      " byte, limit " + std::to_string(limit) + " byte\n"),
                  sentBytes >= limit);
        EXPECT_EQ(log.Contains("over the limit"), sentBytes >= limit);
        const codec_test::DecodeResult d = codec_test::DecodeStreams(info, sent, kH);
        ASSERT_EQ(d.error, -1) << "line " << d.failed_line;
        for (int32_t y = 0; y < kH; ++y) {
            const size_t at = size_t(y) * kW * 4;
            ASSERT_TRUE(std::equal(pixels.begin() + ptrdiff_t(at),
                                   pixels.begin() + ptrdiff_t(at + 8),
                                   d.pixels.begin() + ptrdiff_t(at)))
                << y;
        }
        c_->EndPage(c_);
    }
}

// A page made only of flat blocks on the 3 x 3 grid (random colours, so its
// code does not shrink) comes back bit-exact from the real engine, whichever
// pass's code the check sends: every block is either predictable or flat,
// and the filter keeps both.
TEST_F(Compressor, TheRealEngineKeepsAPageOfFlatBlocks) {
    c_->functions = OVRA2_GetEngineTable();
    constexpr int32_t kW = 60, kH = 33;
    std::mt19937 rng(12);
    std::vector<uint32_t> colours(size_t(kW / 3) * (kH / 3));
    for (uint32_t& c : colours) {
        c = rng() % 3 == 0 ? 0xFFFFFFFFu : uint32_t(rng());
    }
    codec_test::Bytes pixels(size_t(kW) * kH * 4);
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            const uint32_t v = colours[size_t(y / 3) * (kW / 3) + size_t(x / 3)];
            std::memcpy(pixels.data() + (size_t(y) * kW + size_t(x)) * 4, &v, 4);
        }
    }
    const ovra::Info info = codec_test::PrinterPageInfo(kW, kH);
    const codec_test::EncodeResult code = codec_test::Encode(info, pixels, kH);
    ASSERT_EQ(code.error, -1);
    LogCapture log;
    sets_.Fill(0, {code.streams.begin(), code.streams.end()});
    sets_.Fill(2, {{}, {}, {}, {}, {}});
    const int64_t limit = 100;
    ASSERT_EQ(c_->Start(c_, kW, kH, 8, 5, &limit), 0);
    const int r = c_->CheckSize(c_, sets_.ReaderA(), sets_.WriterB(), 0);
    ASSERT_TRUE(r == 0 || r == 1) << r;
    codec_test::Streams sent;
    for (int i = 0; i < 5; ++i) {
        sent[size_t(i)] = sets_.Contents(r == 1 ? 2 : 0, i);
    }
    const codec_test::DecodeResult d = codec_test::DecodeStreams(info, sent, kH);
    ASSERT_EQ(d.error, -1) << "line " << d.failed_line;
    EXPECT_EQ(d.pixels, pixels);
    c_->EndPage(c_);
}
