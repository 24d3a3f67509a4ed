// The OVRA2 run coder's batches against the same runs sent one by one, at the
// bounds of the bits its writer holds between stores: the longest pieces of
// the short-run table three to a store, on the most literal symbols stream 0
// lets wait, with long runs at every place of a group.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"
#include "MemoryStreams.h"
#include "SIF_Registry.h"
#include "band_test_support.h"

namespace {

using enginetest::MemoryStreamSet;

class RunCoder : public band_test::BandTest {
  protected:
    ES_OVRA2Coder* Make(MemoryStreamSet* set) {
        ES_OVRA2Coder* c = ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
            8, 0, &one_, &config_, 8, 0, &four_, &config_, set->Set(), SIF_GetTagToLevelTable(),
            pool_);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // Literal pixel k of a row whose differences take codes of several
    // lengths.
    ES_OVRA2LiteralRecord LiteralAt(int32_t k) const {
        const uint8_t* at = row_.data() + size_t(4 + 4 * (k % 60));
        ES_OVRA2LiteralRecord r{};
        r.current = at;
        r.left = at - 4;
        return r;
    }
    // Pattern `pattern`'s lead run of 1 to 8 pixels (it sets how many bits
    // wait) and its 0 to 6 waiting literals, to the batch coder and, one
    // by one, to the single one.
    void Lead(ES_OVRA2Coder* batch, ES_OVRA2Coder* single, int32_t pattern, int32_t count) {
        const int32_t lead = 1 + pattern % 8;
        const int32_t literals = (pattern / 8 + count) % 7;
        const int32_t leadRun[2] = {pattern % 5, lead};
        ASSERT_EQ(batch->PutRuns(batch, leadRun, 1), 0);
        ASSERT_EQ(single->PutRun(single, leadRun[0], leadRun[1]), 0);
        for (int32_t l = 0; l < literals; ++l) {
            const ES_OVRA2LiteralRecord r = LiteralAt(pattern + l);
            ASSERT_EQ(batch->PutLiteral(batch, &r), 0);
            const ES_OVRA2LiteralStretch s = {r.current, r.left, 1, 0, 0};
            ASSERT_EQ(single->PutLiterals(single, &s), 0);
        }
    }
    std::vector<uint8_t> row_ = [] {
        std::vector<uint8_t> row(64 * 4);
        for (size_t i = 0; i < row.size(); ++i) {
            row[i] = uint8_t(i * 37 + (i >> 2) * 11);
        }
        return row;
    }();
    const ES_PixelFormat four_ = {4, 4, 1, 3};
    const ES_PixelFormat one_ = {1, 1, 0, 0};
    const ES_OVRA2PredictorConfig config_ = {5, 1, {31, 31, 3, 31}, 0x80000000u};
};

} // namespace

// Every pattern of up to six runs, each one of: the longest pieces of the
// coder's table of short runs (index 4 or 2, the longest symbols, on 161
// and 98, the ends of the longest codes it holds), the first length past
// that table (162), a long run of the lengths the code takes from its own
// table (673) and the longest run (17057); each
// pattern after a run of 1 to 8 pixels, which leaves 0 to 7 bits pending,
// and 0 to 6 literals (their symbols, 2 bits in table 0, wait in stream
// 0), in both table states. The batch coder's streams equal those of
// a coder sent each run alone (PutRun) and each literal as a stretch of one.
TEST_F(RunCoder, BatchesOnWaitingSymbolsCodeAsTheirRunsOneByOne) {
    MemoryStreamSet batchSet;
    MemoryStreamSet singleSet;
    ES_OVRA2Coder* batch = Make(&batchSet);
    ES_OVRA2Coder* single = Make(&singleSet);
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(batch->Begin(batch, 0), 0);
    ASSERT_EQ(single->Begin(single, 0), 0);
    const int32_t kinds[5][2] = {{4, 161}, {2, 98}, {4, 162}, {3, 673}, {4, ES_OVRA2_MAX_RUN}};
    const int32_t kKinds = 5;
    int32_t batches = 0;
    for (int32_t table = 0; table < 2; ++table) {
        for (int32_t count = 1; count <= 6; ++count) {
            int32_t patterns = 1;
            for (int32_t i = 0; i < count; ++i) {
                patterns *= kKinds;
            }
            for (int32_t pattern = 0; pattern < patterns; ++pattern) {
                ASSERT_NO_FATAL_FAILURE(Lead(batch, single, pattern, count));
                int32_t runs[2 * 6];
                int32_t p = pattern;
                for (int32_t i = 0; i < count; ++i) {
                    runs[2 * i] = kinds[p % kKinds][0];
                    runs[2 * i + 1] = kinds[p % kKinds][1];
                    p /= kKinds;
                }
                ASSERT_EQ(batch->PutRuns(batch, runs, count), 0);
                for (int32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(single->PutRun(single, runs[2 * i], runs[2 * i + 1]), 0);
                }
                ++batches;
            }
        }
        ASSERT_EQ(batch->SwitchTable(batch), 0);
        ASSERT_EQ(single->SwitchTable(single), 0);
    }
    ASSERT_EQ(batch->Finish(batch), 0);
    ASSERT_EQ(single->Finish(single), 0);
    EXPECT_GT(batches, 30000);
    ASSERT_GT(singleSet.Streams()[0].size(), size_t(100000));
    EXPECT_TRUE(batchSet.Streams() == singleSet.Streams());
    batch->Destroy(batch);
    single->Destroy(single);
}

// Runs and the literal after them in one call (PutRunsLiteral) give the
// very streams of the same runs sent one by one (PutRun) and the literal
// as a stretch of one, and the same result: every pattern of no to four
// runs, each one of the longest pieces of the short-run table, the first
// length past it, a long run, the longest run and two refused runs (a bad
// index, a length of 0), after a lead run and 0 to 6 waiting literal
// symbols, in both table states, long enough to fill the streams' buffers
// many times.
TEST_F(RunCoder, RunsAndTheirLiteralInOneCallCodeAsTheCallsOneByOne) {
    MemoryStreamSet batchSet;
    MemoryStreamSet singleSet;
    ES_OVRA2Coder* batch = Make(&batchSet);
    ES_OVRA2Coder* single = Make(&singleSet);
    ASSERT_NE(batch, nullptr);
    ASSERT_NE(single, nullptr);
    ASSERT_EQ(batch->Begin(batch, 0), 0);
    ASSERT_EQ(single->Begin(single, 0), 0);
    ASSERT_NE(batch->PutRunsLiteral, nullptr);
    const int32_t kinds[7][2] = {{4, 161}, {2, 98}, {4, 162}, {3, 673}, {4, ES_OVRA2_MAX_RUN},
                                 {5, 3},   {0, 0}};
    const int32_t kKinds = 7;
    int32_t calls = 0;
    int32_t refused = 0;
    for (int32_t table = 0; table < 2; ++table) {
        for (int32_t count = 0; count <= 4; ++count) {
            int32_t patterns = 1;
            for (int32_t i = 0; i < count; ++i) {
                patterns *= kKinds;
            }
            for (int32_t pattern = 0; pattern < patterns * 8; ++pattern) {
                ASSERT_NO_FATAL_FAILURE(Lead(batch, single, pattern, count));
                int32_t runs[2 * 4];
                int32_t p = pattern / 8;
                int want = 0;
                for (int32_t i = 0; i < count; ++i) {
                    runs[2 * i] = kinds[p % kKinds][0];
                    runs[2 * i + 1] = kinds[p % kKinds][1];
                    want |= single->PutRun(single, runs[2 * i], runs[2 * i + 1]);
                    p /= kKinds;
                }
                const ES_OVRA2LiteralRecord r = LiteralAt(pattern * 7 + count);
                const ES_OVRA2LiteralStretch s = {r.current, r.left, 1, 0, 0};
                ASSERT_EQ(single->PutLiterals(single, &s), 0);
                ASSERT_EQ(batch->PutRunsLiteral(batch, runs, count, &r), want)
                    << "count " << count << " pattern " << pattern;
                refused += want != 0 ? 1 : 0;
                ++calls;
            }
        }
        ASSERT_EQ(batch->SwitchTable(batch), 0);
        ASSERT_EQ(single->SwitchTable(single), 0);
    }
    ASSERT_EQ(batch->Finish(batch), 0);
    ASSERT_EQ(single->Finish(single), 0);
    EXPECT_GT(calls, 40000);
    EXPECT_GT(refused, 10000);
    ASSERT_GT(singleSet.Streams()[0].size(), size_t(100000));
    EXPECT_TRUE(batchSet.Streams() == singleSet.Streams());
    batch->Destroy(batch);
    single->Destroy(single);
}
