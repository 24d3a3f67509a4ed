// KT40 line-coder record and block-mode core: processor features, tolerance
// rules and settings, record creation, the page header and small pages coded
// through the block callback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ES_KT40LineCoder.h"

namespace {

// Collects what the block callback is given, one entry per call.
struct Sink {
    // Owned copies, so a block can still be read after the coder has gone on to fill its buffer
    // again.
    std::vector<std::vector<uint8_t>> calls;
    // Handed back to the coder from each call. ES_KT40LineCoder_WriteWord passes it on to its
    // caller, which a later test shows with the value 17.
    int32_t result = 0;

    // Static, so that it fits a plain callback pointer; the sink itself comes back through `user`.
    // That pointer must be the Sink given to SetBlockCallback, and the sink must live as long as
    // the coder still writes.
    static int32_t Take(const uint8_t* block, int32_t count, void* user) {
        auto* self = static_cast<Sink*>(user);
        self->calls.emplace_back(block, block + count);
        return self->result;
    }
    // Joins the calls in order, for tests that compare the byte stream and do not care where one
    // block ends and the next begins.
    std::vector<uint8_t> All() const {
        std::vector<uint8_t> out;
        for (const auto& c : calls) {
            out.insert(out.end(), c.begin(), c.end());
        }
        return out;
    }
};

// Lets unique_ptr release a record through the coder's own Destroy instead of delete.
struct CoderDeleter {
    void operator()(ES_KT40LineCoder* c) const { ES_KT40LineCoder_Destroy(c); }
};
using CoderPtr = std::unique_ptr<ES_KT40LineCoder, CoderDeleter>;

// Codes `rows` (each width x source bytes) as one page without header.
std::vector<uint8_t> CodePage(uint32_t type, int width,
                              const std::vector<std::vector<uint8_t>>& rows) {
    // The height is the number of rows given and the tolerance is 0. The type must be one that
    // Create accepts, as the result is used unchecked.
    CoderPtr c(ES_KT40LineCoder_Create(width, int(rows.size()), 0, type));
    Sink sink;
    // The callback has to be in place before the first line: EncodeLine ignores rows while there
    // is none.
    ES_KT40LineCoder_SetBlockCallback(c.get(), Sink::Take, &sink);
    ES_KT40LineCoder_ResetCandidates(c.get());
    for (const auto& row : rows) {
        ES_KT40LineCoder_EncodeLine(c.get(), row.data());
    }
    // Ends the data and flushes it to the sink, so the bytes can be read only after this call.
    ES_KT40LineCoder_Finish(c.get());
    return sink.All();
}

TEST(Kt40Features, DetectionFollowsTheIdentificationAndTheTrials) {
    // The answer is the mask 0x200000 or 0, not 1 or 0.
    EXPECT_EQ(CPU_HasCpuid(), 0x200000u);
    EXPECT_EQ(CPU_DetectFeatures(), CPU_FEATURE_MMX | CPU_FEATURE_SSE | CPU_FEATURE_SSE2);
    EXPECT_EQ(CPU_NoFeatures(), 0u);
    constexpr uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
    const struct {
        // In order: whether identification exists, the raw feature bits it reports, then the
        // outcome of the SSE trial and of the SSE2 trial.
        CPU_DetectionInputs in;
        // `read` is what the identification alone gives, `detected` what is left after the trials.
        // With all bits reported and both trials failing, read is 7 but detected is just MMX.
        uint32_t read, detected;
    } cases[] = {
        // No identification instruction: no MMX bit, the trials still decide.
        {{0, kMmx | kSse | kSse2, 1, 1}, 0, CPU_FEATURE_SSE | CPU_FEATURE_SSE2},
        // The system does not enable SSE: at most the MMX bit.
        {{1, kMmx | kSse | kSse2, 0, 0}, 7, CPU_FEATURE_MMX},
        // SSE bits only from the trials, never from the identification.
        {{1, kMmx, 1, 1}, CPU_FEATURE_MMX, 7},
        {{1, kSse | kSse2, 1, 0}, CPU_FEATURE_SSE | CPU_FEATURE_SSE2, CPU_FEATURE_SSE},
        {{1, 0, 0, 0}, 0, 0},
    };
    for (const auto& c : cases) {
        // The inputs are shared state without a handle, so they are replaced before the three
        // queries of each round.
        CPU_SetDetectionInputs(&c.in);
        EXPECT_EQ(CPU_HasCpuid(), c.in.hasCpuid ? 0x200000u : 0u);
        EXPECT_EQ(CPU_ReadFeatures(), c.read);
        EXPECT_EQ(CPU_DetectFeatures(), c.detected);
    }
    // Null brings back the default inputs. The probes below need them, since the last case left
    // both trials failing.
    CPU_SetDetectionInputs(nullptr);
    EXPECT_EQ(CPU_ProbeFeatures(7), 7u);
    // The argument supplies the MMX bit; the SSE bits come from the trials even when it is 0.
    EXPECT_EQ(CPU_ProbeFeatures(0), CPU_FEATURE_SSE | CPU_FEATURE_SSE2);
}

TEST(Kt40Features, DisabledBitsSteerEverySelector) {
    const uint32_t types[] = {0, 1, 2, 3, 4, 5, 9, 10, 31, 55, 130};
    EXPECT_EQ(CPU_GetFeatures(), 7u);
    // Each mask is paired with the one feature that then decides. Mask 2 leaves 5 and MMX wins,
    // mask 3 leaves 4, which picks the same forms as SSE2 alone, and mask 0 leaves 7, where SSE
    // goes before MMX.
    for (const auto& [mask, form] : {std::pair<uint32_t, uint32_t>{2, CPU_FEATURE_MMX},
                                     {3, CPU_FEATURE_SSE2},
                                     {0, CPU_FEATURE_SSE}}) {
        CPU_DisableFeatures(mask);
        const uint32_t f = CPU_GetFeatures();
        EXPECT_EQ(f, 7u & ~mask);
        for (uint32_t t : types) {
            EXPECT_EQ(ES_KT40LineCoder_SelectBlockEncoder(f, t),
                      ES_KT40LineCoder_SelectBlockEncoder(form, t))
                << t;
            EXPECT_EQ(ES_KT40LineCoder_FindLineEncoder(f, t),
                      ES_KT40LineCoder_FindLineEncoder(form, t));
        }
        // Puts the bits back, because the next round expects 7 less its own mask.
        CPU_EnableFeatures(mask);
    }
    EXPECT_EQ(CPU_GetFeatures(), 7u);
    // The forms by the table; types 0, 9 and 10 have one form only.
    EXPECT_EQ(ES_KT40LineCoder_SelectBlockEncoder(7, 3), ES_KT40LineCoder_BlockEncodeType3Sse);
    EXPECT_EQ(ES_KT40LineCoder_SelectBlockEncoder(1, 3), ES_KT40LineCoder_BlockEncodeType3Mmx);
    // SSE2 on its own brings no special form here, so the plain encoder is chosen.
    EXPECT_EQ(ES_KT40LineCoder_SelectBlockEncoder(4, 3), ES_KT40LineCoder_BlockEncodeType3);
    // Type 5 shares the block encoder of type 2.
    EXPECT_EQ(ES_KT40LineCoder_SelectBlockEncoder(2, 5), ES_KT40LineCoder_BlockEncodeType2Sse);
    EXPECT_EQ(ES_KT40LineCoder_FindLineEncoder(1, 130), ES_KT40LineCoder_EncodeType130Mmx);
    EXPECT_EQ(ES_KT40LineCoder_FindLineEncoder(3, 0), ES_KT40LineCoder_EncodeType0);
    EXPECT_EQ(ES_KT40LineCoder_FindLineEncoder(0, 10), ES_KT40LineCoder_EncodeType10);
    // Numbers between the known types give null from both selectors, and Create refuses these same
    // types.
    for (uint32_t t : {6u, 8u, 11u, 30u, 54u, 129u, 131u, 200u}) {
        EXPECT_EQ(ES_KT40LineCoder_SelectBlockEncoder(7, t), nullptr) << t;
        EXPECT_EQ(ES_KT40LineCoder_FindLineEncoder(0, t), nullptr) << t;
    }
}

TEST(Kt40Tolerance, RulesGiveTheirTables) {
    const struct {
        ES_KT40ToleranceRule rule;
        int32_t value;
        // The leading entries only; later ones are not compared. For 300 the entries from index 4
        // on are 37 / i in whole numbers, 9, 7, 6, 5, 4, 4, while the lower indexes are held at
        // 10. The pair 44 and 45 sits on either side of a rounding step, and 35850 or more stops
        // at 255 so that it fits a byte.
        std::vector<int> first;
    } cases[] = {
        {ES_KT40ToleranceDefault, 300, {10, 10, 10, 10, 9, 7, 6, 5, 4, 4}},
        {ES_KT40ToleranceDefault, 44, {1, 1, 1, 1, 1, 1, 0}},
        {ES_KT40ToleranceDefault, 45, {2, 2, 2}},
        {ES_KT40ToleranceDefault, 599, {20}},
        {ES_KT40ToleranceDefault, 600, {20}},
        {ES_KT40ToleranceDefault, 35850, {255}},
        {ES_KT40ToleranceDefault, 2000000000, {255, 255}},
        {ES_KT40ToleranceDefault, -5, {255, 255, 255, 255, 255, 0, 0}},
        {ES_KT40ToleranceDefault, 0, {0, 0, 0}},
        {ES_KT40ToleranceDefault, INT32_MIN, {255, 255}},
        {ES_KT40ToleranceLinear, 300, {18, 18, 18, 12}},
        {ES_KT40ToleranceLinear, 14, {16, 1, 0, 0}},
        {ES_KT40ToleranceLinear, -2, {255, 255, 0}},
    };
    // A zeroed record is enough, since the tolerance functions need just the tolerance fields and
    // no line buffers.
    ES_KT40LineCoder coder{};
    for (const auto& c : cases) {
        // Set before the rule, because SetToleranceRule builds the table at once from the value it
        // finds.
        coder.toleranceValue = c.value;
        ES_KT40LineCoder_SetToleranceRule(&coder, c.rule, nullptr);
        for (size_t i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(coder.tolerance[i], c.first[i]) << c.value << " at " << i;
        }
    }
    // A null rule means the default one.
    coder.toleranceValue = 300;
    // Writing the field directly leaves the table as it was, so the rebuild has to be asked for.
    coder.toleranceRule = nullptr;
    ES_KT40LineCoder_BuildToleranceTable(&coder);
    // 37 / 4 in whole numbers, the first entry below the cap of 10.
    EXPECT_EQ(coder.tolerance[4], 9);
    EXPECT_EQ(coder.tolerance[63], 0); // 37 / 63
}

TEST(Kt40Tolerance, AGivenTableSurvivesARebuild) {
    ES_KT40LineCoder coder{};
    coder.toleranceValue = 300;
    uint8_t table[64];
    for (int i = 0; i < 64; ++i) {
        // Values from 200 down to 137, far from what the default rule gives for 300, so a rebuild
        // by the wrong rule would show.
        table[i] = uint8_t(200 - i);
    }
    ES_KT40LineCoder_SetToleranceTable(&coder, table);
    EXPECT_EQ(coder.toleranceRule, ES_KT40ToleranceFromTable);
    // The record is its own user pointer: a rebuild reads the entries from the table it is writing
    // and so leaves them unchanged. A plain copy of the record would still point to the first one.
    EXPECT_EQ(coder.toleranceUser, &coder);
    ES_KT40LineCoder_BuildToleranceTable(&coder);
    EXPECT_EQ(std::memcmp(coder.tolerance, table, 64), 0);
    // Without a user pointer there is no table to read, and the rule answers 0.
    EXPECT_EQ(ES_KT40ToleranceFromTable(0, 5, nullptr), 0);
    // Null records and tables do nothing.
    ES_KT40LineCoder_SetToleranceTable(&coder, nullptr);
    ES_KT40LineCoder_SetToleranceTable(nullptr, table);
    ES_KT40LineCoder_SetToleranceRule(nullptr, ES_KT40ToleranceLinear, nullptr);
    ES_KT40LineCoder_BuildToleranceTable(nullptr);
    // None of the null calls above touched the table.
    EXPECT_EQ(std::memcmp(coder.tolerance, table, 64), 0);
}

TEST(Kt40LineCoder, FifthDistanceIsClampedWithTheTypesDefault) {
    // The types with 8 bits per pixel, 0, 9 and 10, fall back to 8; the others tried here fall
    // back to 1.
    for (const auto& [type, fallback] :
         {std::pair<uint32_t, int>{0, 8}, {9, 8}, {10, 8}, {1, 1}, {3, 1}, {130, 1}}) {
        CoderPtr c(ES_KT40LineCoder_Create(16, 2, 0, type));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->fifthDistance, fallback);
        // The return value is the distance in force after the call, which may differ from the one
        // asked for. The usable range is 1 to 32: above it 40 becomes 32, while 0 and -3 both give
        // the fallback.
        EXPECT_EQ(ES_KT40LineCoder_SetFifthDistance(c.get(), 5), 5);
        EXPECT_EQ(ES_KT40LineCoder_SetFifthDistance(c.get(), -3), fallback);
        EXPECT_EQ(ES_KT40LineCoder_SetFifthDistance(c.get(), 40), 32);
        EXPECT_EQ(c->fifthDistance, 32);
        EXPECT_EQ(ES_KT40LineCoder_SetFifthDistance(c.get(), 0), fallback);
    }
}

TEST(Kt40LineCoder, CreateFillsThePageFieldsOrRefuses) {
    for (uint32_t type : {6u, 7u, 8u, 11u, 30u, 32u, 54u, 56u, 129u, 131u, 200u}) {
        EXPECT_EQ(ES_KT40LineCoder_Create(16, 2, 0, type), nullptr) << type;
    }
    EXPECT_EQ(ES_KT40LineCoder_Create(-1, 2, 0, 3), nullptr);
    EXPECT_EQ(ES_KT40LineCoder_Create(16, -2, 0, 3), nullptr);
    // A line holds the width plus 140 pixels at up to 4 bytes each, so the buffer size for this
    // width would not fit in 32 bits.
    EXPECT_EQ(ES_KT40LineCoder_Create(INT32_MAX, 2, 0, 3), nullptr);

    CoderPtr c(ES_KT40LineCoder_Create(10, 3, 300, 4));
    ASSERT_NE(c, nullptr);
    // Type 4 runs with the sign -1 and type 5, checked at the end of this test, with 1.
    EXPECT_EQ(c->orderSign, -1);
    EXPECT_EQ(c->fillByte, 255u);
    EXPECT_EQ(c->sourceBytes, 4);
    EXPECT_EQ(c->workBytes, 4);
    EXPECT_EQ(c->toleranceRule, ES_KT40ToleranceDefault);
    // Create builds the table itself: 300 gives 10 at index 0.
    EXPECT_EQ(c->tolerance[0], 10);
    EXPECT_EQ(c->lineNumber, 0);
    EXPECT_EQ(c->codeRow, 0);
    EXPECT_EQ(c->blockCallback, nullptr);
    // Two lines of width plus 140 pixels with 4 working bytes each, here 2 * 150 * 4 = 1200 bytes.
    const size_t bytes = 2 * (10 + 140) * 4;
    for (size_t i = 0; i < bytes; ++i) {
        // The line buffer starts out filled with the type's fill byte and the error buffer with
        // zeros, margins included.
        ASSERT_EQ(c->lineBuffer[i], 255) << i;
        ASSERT_EQ(c->errorBuffer[i], 0) << i;
    }
    Sink sink;
    ES_KT40LineCoder_SetBlockCallback(c.get(), Sink::Take, &sink);
    ES_KT40LineCoder_WriteHeader(c.get());
    // Four big-endian words: the tag, width 10, height 3, and a last word with the format and bits
    // bytes at its low end.
    EXPECT_EQ(sink.All(), (std::vector<uint8_t>{0xC2, 0xC0, 0xCF, 0xBA, 0, 0, 0, 10, 0, 0, 0, 3, 0,
                                                0, 0x40, 0x18}));
    CoderPtr five(ES_KT40LineCoder_Create(1, 1, 0, 5));
    EXPECT_EQ(five->orderSign, 1);
    ES_KT40LineCoder_Destroy(nullptr);
}

TEST(Kt40LineCoder, HeaderGivesGeometryTagBitsAndBitsPerPixel) {
    const struct {
        uint32_t type;
        // The bits describe the coded pixel and not the source: type 4 above takes 4 source bytes
        // and still writes 0x18, which is 24.
        uint8_t format, bits;
    } cases[] = {{3, 0x40, 0x20},  {9, 0x42, 0x08},  {10, 0x43, 0x08}, {0, 0x40, 0x08},
                 {1, 0x40, 0x10},  {2, 0x40, 0x18},  {5, 0x40, 0x18},  {31, 0x40, 0x20},
                 {55, 0x40, 0x20}, {130, 0x40, 0x18}};
    for (const auto& c : cases) {
        // 4960 is 0x1360 and 7016 is 0x1B68, so both sizes fill two bytes and a wrong byte order
        // would show.
        CoderPtr coder(ES_KT40LineCoder_Create(4960, 7016, 0, c.type));
        Sink sink;
        ES_KT40LineCoder_WriteHeader(coder.get()); // no callback: nothing
        ES_KT40LineCoder_SetBlockCallback(coder.get(), Sink::Take, &sink);
        ES_KT40LineCoder_WriteHeader(coder.get());
        // One callback call for each header word, not one for the whole header.
        ASSERT_EQ(sink.calls.size(), 4u);
        for (const auto& call : sink.calls) {
            EXPECT_EQ(call.size(), 4u);
        }
        EXPECT_EQ(sink.All(),
                  (std::vector<uint8_t>{0xC2, 0xC0, 0xCF, 0xBA, 0x00, 0x00, 0x13, 0x60, 0x00, 0x00,
                                        0x1B, 0x68, 0x00, 0x00, c.format, c.bits}))
            << c.type;
        EXPECT_EQ(coder->blockPos, 0); // the header bypasses the block
    }
}

TEST(Kt40LineCoder, SmallPagesGiveTheirBytes) {
    const std::vector<uint8_t> line = {5, 5, 7, 7};
    EXPECT_EQ(CodePage(0, 4, {line}), (std::vector<uint8_t>{0xA1, 0x13, 0x07, 0xFF}));
    // Repeating the line costs a single byte more than the page with one line.
    EXPECT_EQ(CodePage(0, 4, {line, line}), (std::vector<uint8_t>{0xA1, 0x13, 0x02, 0x3F, 0xFF}));
    EXPECT_EQ(CodePage(0, 4, {{0, 0, 0, 0}}), (std::vector<uint8_t>{0x47, 0xFF}));
    // Right after creation the end of data is the single byte FF.
    CoderPtr c(ES_KT40LineCoder_Create(4, 1, 0, 0));
    Sink sink;
    ES_KT40LineCoder_SetBlockCallback(c.get(), Sink::Take, &sink);
    ES_KT40LineCoder_ResetCandidates(c.get());
    ES_KT40LineCoder_Finish(c.get());
    // So little data waits in the block until Finish, which then makes the one call.
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0], std::vector<uint8_t>{0xFF});
}

TEST(Kt40LineCoder, RowsPastTheHeightAndMissingCallbacksChangeNothing) {
    // Height 1, so the second accepted row would already be past the end of the page.
    CoderPtr c(ES_KT40LineCoder_Create(4, 1, 0, 0));
    const uint8_t row[4] = {5, 5, 7, 7};
    ES_KT40LineCoder_EncodeLine(c.get(), row); // no callback yet: ignored
    EXPECT_EQ(c->lineNumber, 0);
    ES_KT40LineCoder_Finish(c.get()); // would have nowhere to go: nothing written
    EXPECT_EQ(c->blockPos, 0);
    EXPECT_EQ(c->bitCount, 0);
    // -1 means that there was no record or no callback to take the word.
    EXPECT_EQ(ES_KT40LineCoder_WriteWord(c.get(), 1), -1);
    EXPECT_EQ(ES_KT40LineCoder_WriteWord(nullptr, 1), -1);

    Sink sink;
    sink.result = 17;
    ES_KT40LineCoder_SetBlockCallback(c.get(), Sink::Take, &sink);
    // A null row is skipped without counting as a line; lineNumber is still 1 after the real row
    // below.
    ES_KT40LineCoder_EncodeLine(c.get(), nullptr);
    ES_KT40LineCoder_EncodeLine(c.get(), row);
    // Snapshot of the whole record, to show that a row past the height changes no field at all and
    // not just the line number.
    const ES_KT40LineCoder after = *c;
    ES_KT40LineCoder_EncodeLine(c.get(), row); // past the height
    EXPECT_EQ(c->lineNumber, 1);
    EXPECT_EQ(std::memcmp(&after, c.get(), sizeof(after)), 0);
    // The word goes out at once with its high byte first, and the callback's own result comes
    // back.
    EXPECT_EQ(ES_KT40LineCoder_WriteWord(c.get(), 0x01020304), 17);
    EXPECT_EQ(sink.calls.back(), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Null records are ignored.
    ES_KT40LineCoder_EncodeLine(nullptr, row);
    ES_KT40LineCoder_Finish(nullptr);
    ES_KT40LineCoder_SetBlockCallback(nullptr, Sink::Take, &sink);
    EXPECT_EQ(ES_KT40LineCoder_ResetCandidates(nullptr), nullptr);
}

// The candidates are numbered at creation too: a caller that skips
// ResetCandidates gets the same page.
TEST(Kt40LineCoder, CodingWithoutResetCandidatesGivesTheSamePage) {
    const std::vector<uint8_t> line = {5, 5, 7, 7};
    CoderPtr c(ES_KT40LineCoder_Create(4, 2, 0, 0));
    Sink sink;
    ES_KT40LineCoder_SetBlockCallback(c.get(), Sink::Take, &sink);
    ES_KT40LineCoder_EncodeLine(c.get(), line.data());
    ES_KT40LineCoder_EncodeLine(c.get(), line.data());
    ES_KT40LineCoder_Finish(c.get());
    // CodePage does call ResetCandidates, so equal bytes mean that the call makes no difference on
    // a fresh record.
    EXPECT_EQ(sink.All(), CodePage(0, 4, {line, line}));
}

} // namespace
