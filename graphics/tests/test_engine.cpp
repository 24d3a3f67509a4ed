// The drawing engine's binding and life cycle: the engine name's rewrite,
// the five parameter blocks from the default model and variants of its
// settings, binding failures, the document life cycle on the recording
// engine, and the real engine's set-up and shut-down.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/engine/eng_internal.h"
#include "engine_fixture.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

using gdihost::GdiHost;
using gdihost::Item;

// Checks how the drawing engine is named, given its parameter blocks, bound, started and released.
// The EngineBlocks tests fill five blocks from the model's defaults and chosen settings without
// binding a library, then read them with the little-endian readers below. The life-cycle tests run
// eng_Setup against a recording library, whose call log and live handles show what reached the
// engine. A job must be open first, since the engine's context hangs on the job's stream. Where
// the stream's allocation count is checked, eng_Shutdown comes before job_Cleanup.
DWORD Word(const BYTE* block, unsigned word) {
    return vast::load_le32(block + word * 4);
}
// Takes a byte offset, as U32 does, where Word takes an index of four-byte words: Word(block, 56)
// and U32(block, 224) read the same place.
WORD U16(const BYTE* block, unsigned offset) {
    return vast::load_le16(block + offset);
}
DWORD U32(const BYTE* block, unsigned offset) {
    return vast::load_le32(block + offset);
}

TEST(EngineName, RewritesTheLastExaminedQuestionMark) {
    // ok is the expected return value. Having no '?' in the examined range counts as success with
    // the path unchanged; a '?' followed by something other than S or s is a failure, also with
    // the path unchanged. A match replaces both characters with "zd", so the length stays the
    // same.
    struct Case {
        std::u16string in;
        std::u16string out;
        bool ok;
    } cases[] = {
        {u"C:\\drv\\VAST?SPRN.DLL", u"C:\\drv\\VASTzdPRN.DLL", true},
        {u"C:\\drv\\VAST?sPRN.DLL", u"C:\\drv\\VASTzdPRN.DLL", true},
        {u"C:\\drv\\VAST?XPRN.DLL", u"C:\\drv\\VAST?XPRN.DLL", false},
        // Only the last '?' in range counts.
        {u"C:\\A?SB?XC.DLL", u"C:\\A?SB?XC.DLL", false},
        {u"C:\\A?XB?SC.DLL", u"C:\\A?XBzdC.DLL", true},
        // Index 0 and the last three characters are not examined.
        {u"?SPRN.DLL", u"?SPRN.DLL", true},
        {u"C:\\drv\\ENGINE.D?S", u"C:\\drv\\ENGINE.D?S", true},
        {u"C:\\drv\\ENG?S.DLL", u"C:\\drv\\ENGzd.DLL", true},
        {u"?S", u"?S", true},
        {u"", u"", true},
    };
    for (auto& c : cases) {
        // The name is rewritten in place, so the call gets a copy. The original is still needed
        // for the messages, and the comparison below also shows that a refused path was left
        // untouched.
        std::u16string path = c.in;
        EXPECT_EQ(eng_RewriteEngineName(path.data()), c.ok ? TRUE : FALSE)
            << std::string(c.in.begin(), c.in.end());
        EXPECT_TRUE(path == c.out) << std::string(c.in.begin(), c.in.end());
    }
}

TEST(EngineName, AnsiPathsHoldAtMost259Bytes) {
    char out[KR_PATH_BYTES];
    // 259 letters and the closing zero take 260 bytes. One more letter is refused rather than cut
    // off.
    std::u16string path(259, u'a');
    EXPECT_TRUE(eng_ToAnsiPath(path.c_str(), out));
    EXPECT_EQ(std::strlen(out), 259u);
    path += u'a';
    EXPECT_FALSE(eng_ToAnsiPath(path.c_str(), out));
}

TEST(EngineScale, RoundsUpFromFiveTenths) {
    // The first argument is multiplied by the second and divided by the third: 3048 * 600 / 254 is
    // exactly 7200, while 9000 * 600 / 254 is about 21259.84 and rounds to 21260.
    EXPECT_EQ(eng_ScaleRound(3048, 600, 254), 7200);
    EXPECT_EQ(eng_ScaleRound(9000, 600, 254), 21260);
    EXPECT_EQ(eng_ScaleRound(10, 1, 4), 3); // 2.5
    EXPECT_EQ(eng_ScaleRound(9, 1, 4), 2);  // 2.25
    float real = 0;
    WORD rounded = 0;
    // Delivers the same quotient twice, unrounded as a float and rounded as a WORD, so both
    // results of one call must agree with eng_ScaleRound.
    lay_ScaleValue(9000, 600, 254, &real, &rounded);
    EXPECT_FLOAT_EQ(real, 5400000.0f / 254.0f);
    EXPECT_EQ(rounded, 21260);
}

TEST(EngineLevels, OneBitOfAGroupGivesMinusThreeToThree) {
    // The level is the bit's position within its group of eight, less 3. 0x4000 is bit 14,
    // position 6 of the second group, which gives 3. No bit, two bits (3) or position 7 (128 and
    // 0x800000) give 0.
    const struct {
        DWORD value;
        int level;
    } cases[] = {{1, -3},       {256, -3},     {0x10000, -3}, {8, 0},  {2048, 0},
                 {0x80000, 0},  {64, 3},       {0x4000, 3},   {0x400000, 3},
                 {0, 0},        {3, 0},        {128, 0},      {0x800000, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(eng_GetAdjustLevel(c.value), c.level) << c.value;
    }
}

// Holds one open job at a time in p_ and ctx_. Build overwrites both, so a test that builds in a
// loop must shut the engine down, clean up the job and clear p_ after each round; TearDown
// releases only what p_ still points to.
class EngineBlocks : public EngineTest {
  protected:
    // The blocks of a PDEV with the items over the model's defaults; false
    // when a builder fails.
    // Items of the device data and of the devmode's extension, which the
    // enabled PDEV takes from elsewhere, are written into the PDEV itself.
    bool Build(std::vector<Item> items, std::vector<Item> device = {}) {
        p_ = Enable(std::move(items));
        if (!p_) {
            return false;
        }
        for (const Item& i : device) {
            // Written after Enable has filled the PDEV and before the builders read it; otherwise
            // the blocks would not see these values.
            EXPECT_EQ(item_SetByType(&p_->devmode, p_->devData, i.funcId, i.type, i.value), ITEM_OK);
        }
        OpenJob(p_);
        // The context comes from the stream's allocator and is attached to the stream at once, so
        // eng_Shutdown finds and frees it even if a builder fails.
        ctx_ = static_cast<ENGINECTX*>(CD_MALLOC(p_->stream, sizeof(ENGINECTX)));
        p_->stream->engine = ctx_;
        // The builders return 0 on success and the chain stops at the first failure, so a false
        // result can leave some blocks built and the later ones missing.
        return eng_MakeEngineParameter(p_, ctx_) == 0 && eng_MakeOutputDescriptor(p_, ctx_) == 0 &&
               eng_MakeEdgeSinkParameter(p_, ctx_) == 0 && eng_MakeColorParameter(p_, ctx_) == 0 &&
               eng_MakeDebugFileName(p_, ctx_) == 0;
    }
    void TearDown() override {
        if (p_) {
            // Also runs after a failed Build, so the shut-down has to free a partial set of
            // blocks. The count is read before job_Cleanup, while the stream is still there.
            eng_Shutdown(p_->stream);
            EXPECT_EQ(p_->stream->allocations, 0);
            job_Cleanup(p_);
        }
        EngineTest::TearDown();
    }
    PDEV* p_ = nullptr;
    ENGINECTX* ctx_ = nullptr;
};

TEST_F(EngineBlocks, DefaultModel) {
    ASSERT_TRUE(Build({}));
    const BYTE* ep = ctx_->engineParameter;
    EXPECT_EQ(U32(ep, 0), 296u);
    // The three words are combined with OR, so the result is 0 only if each of them is 0.
    EXPECT_EQ(U32(ep, 4) | U32(ep, 8) | U32(ep, 12), 0u);
    // The words start at byte 16, so the last two lie at bytes 28 and 30. Their values are the
    // results of the scale test: 3048 and 9000 times 600 / 254.
    const WORD words[] = {600, 600, 600, 600, 600, 600, 7200, 21260};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(U16(ep, 16 + 2 * i), words[i]) << i;
    }
    EXPECT_EQ(U16(ep, KR_EP_DUPLEX_TURN), 1);
    const std::string temp(reinterpret_cast<const char*>(ep + KR_EP_TEMP_PATH));
    EXPECT_FALSE(temp.empty());
    EXPECT_FALSE(std::filesystem::exists(HostPath(temp))) << "the name's file is deleted";

    const BYTE* od = ctx_->outputDescriptor;
    EXPECT_EQ(U32(od, 0), 540u);
    // The block has 32 bits for the printer handle, so the expected value is narrowed in the same
    // way.
    EXPECT_EQ(U32(od, 4), DWORD(reinterpret_cast<ULONG_PTR>(p_->stream->printer)));
    EXPECT_STREQ(reinterpret_cast<const char*>(od + 8), "C:\\drv\\VASTISPRN.DLL");
    // Bytes 268 to 539 are the rest of the 540-byte block and must stay zero. ASSERT stops at the
    // first wrong byte instead of reporting up to 272 of them.
    for (unsigned i = 268; i < 540; ++i) {
        ASSERT_EQ(od[i], 0) << i;
    }

    const BYTE* es = ctx_->edgeSink;
    // Word 0 is the block's length in bytes: the last word read below is 58, and 59 words of four
    // bytes make 236.
    const DWORD constants[] = {236, 0, 1, 1, 0, 0, 4, 4, 1, 3, 8, 0, 1, 1, 0, 0, 8, 0, 4, 4, 1, 3,
                               0x6200, 0};
    for (unsigned w = 0; w < 24; ++w) {
        EXPECT_EQ(Word(es, w), constants[w]) << w;
    }
    // Filter ids start at word 24 and their parameters at word 40, sixteen words further on. With
    // no filter chosen both ranges are zero.
    for (unsigned w = 24; w < 56; ++w) {
        EXPECT_EQ(Word(es, w), 0u) << "no filter by default, word " << w;
    }
    EXPECT_EQ(Word(es, 56), 0x2001u);
    EXPECT_EQ(Word(es, 57), 5u);
    EXPECT_EQ(Word(es, 58), 1u) << "memory 1 is the model's pair (1, 1)";

    const BYTE* cp = ctx_->colorBlock;
    EXPECT_EQ(U32(cp, 0), 14380u);
    for (int k = 0; k < 3; ++k) {
        // Rendering selection 0 is none of 1 to 3: table 21 and bit 12.
        EXPECT_EQ(U32(cp, 4 + 4 * k), 0x1C00u);
        EXPECT_EQ(U32(cp, 56 + 4 * k), 21u);
    }
    EXPECT_EQ(U16(cp, 52), 1);
    EXPECT_EQ(U16(cp, 54), 3) << "colour";

    const BYTE* db = ctx_->debugFile;
    EXPECT_EQ(U32(db, 0), 268u);
    const std::string debug(reinterpret_cast<const char*>(db + 4));
    // Only the end of the path is searched for, because the folder in front of it depends on the
    // system.
    EXPECT_NE(debug.find("\\Spool\\Drivers\\w32x86\\3\\QKDBG.tmp"), std::string::npos);
    EXPECT_EQ(U32(db, 264), 0u);
}

TEST_F(EngineBlocks, EdgeEnhancementByColourMode) {
    // FuncID 471 = 1 with 1319 set: 7 in black and white, 4 in colour.
    for (WORD mode : {WORD(1), WORD(2)}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(Build({{1319, ITEMTYPE_BYTE, 1}, {471, ITEMTYPE_BYTE, 1}, {270, ITEMTYPE_UINT16, mode}}));
        EXPECT_EQ(Word(ctx_->edgeSink, 24), 0x3002u);
        EXPECT_EQ(Word(ctx_->edgeSink, 40), mode == 1 ? 7u : 4u);
        // A zero id follows the single filter and ends the list.
        EXPECT_EQ(Word(ctx_->edgeSink, 25), 0u);
        // This round's job is released here because the next Build overwrites p_. Clearing p_ also
        // keeps TearDown from releasing the last round's job a second time.
        eng_Shutdown(p_->stream);
        job_Cleanup(p_);
        p_ = nullptr;
    }
}

TEST_F(EngineBlocks, AllFourFiltersInTheirOrder) {
    // Black and white, where the 35 gain applies; 1320 set too.
    ASSERT_TRUE(Build({{1325, ITEMTYPE_BYTE, 1},
                       {1319, ITEMTYPE_BYTE, 1},
                       {471, ITEMTYPE_BYTE, 2},
                       {1318, ITEMTYPE_INT32, 1},
                       {1320, ITEMTYPE_BYTE, 1},
                       {270, ITEMTYPE_UINT16, 1}},
                      {{1861, ITEMTYPE_UINT16, 2}}));
    // The order is part of what is checked: 0x3004 comes before 0x3003, so the filters are not
    // sorted by id. The parameter of entry i lies 16 words after its id.
    const DWORD ids[] = {0x3001, 0x3002, 0x3004, 0x3003};
    const DWORD parameters[] = {5, 8, 0x205, 35};
    for (unsigned i = 0; i < 4; ++i) {
        // With 471 = 2 the second filter's parameter is 8, where 471 = 1 gives 7 in black and
        // white.
        EXPECT_EQ(Word(ctx_->edgeSink, 24 + i), ids[i]) << i;
        EXPECT_EQ(Word(ctx_->edgeSink, 40 + i), parameters[i]) << i;
    }
    EXPECT_EQ(Word(ctx_->edgeSink, 28), 0u);
    // Both gains: 128 everywhere, then 77 in the first byte of each group.
    const BYTE group[4] = {77, 128, 128, 128};
    // The three groups of four bytes lie at offsets 68, 72 and 76.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::memcmp(ctx_->colorBlock + 68 + 4 * k, group, 4), 0) << k;
    }
    // Black and white: rendering (1, 1, 2) and the colour word 4.
    EXPECT_EQ(U32(ctx_->colorBlock, 56), 1u);
    EXPECT_EQ(U32(ctx_->colorBlock, 64), 2u);
    EXPECT_EQ(U16(ctx_->colorBlock, 54), 4);
}

TEST_F(EngineBlocks, ResourceIndexFromTheTypeTwentyTwoPairs) {
    const struct {
        // memory is the value looked up and index the word expected in the block. A pair that
        // answers 0 and a missing pair end in the same fallback, 64.
        DWORD memory;
        DWORD index;
    } cases[] = {{2, 2}, {0, 64} /* the pair answers 0 */, {7, 64} /* no pair */};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        // The value belongs to the device data, so it goes in through Build's second list; Enable
        // would take it from elsewhere.
        ASSERT_TRUE(Build({}, {{4355, ITEMTYPE_BYTE, c.memory}}));
        EXPECT_EQ(Word(ctx_->edgeSink, 58), c.index);
        eng_Shutdown(p_->stream);
        job_Cleanup(p_);
        p_ = nullptr;
    }
}

TEST_F(EngineBlocks, WhitePointGammaAndLevels) {
    // 286 applies with colour matching 2; then 390 = 2 picks table (3, 3, 4).
    ASSERT_TRUE(Build({{293, ITEMTYPE_UINT16, 2},
                       {390, ITEMTYPE_UINT16, 2},
                       {286, ITEMTYPE_UINT16, 1},
                       {287, ITEMTYPE_INT16, 2},
                       {288, ITEMTYPE_INT16, 4},
                       {401, ITEMTYPE_INT32, 0x80000},
                       {402, ITEMTYPE_INT32, 64},
                       {403, ITEMTYPE_INT32, 1},
                       {392, ITEMTYPE_INT32, 3},
                       {393, ITEMTYPE_INT32, 0x4000},
                       {1302, ITEMTYPE_BYTE, 1}}));
    const BYTE* cp = ctx_->colorBlock;
    for (int k = 0; k < 3; ++k) {
        // The default block has 0x1C00 here. The 0x1000 is missing now because 390 = 2 picks a
        // table of its own, while 0x400 and 0x800 stay since no balance is on.
        EXPECT_EQ(U32(cp, 4 + 4 * k), 0xC01u) << k;
        // Each of the three entries is a pair of words, eight bytes apart: 16 and 20, 24 and 28,
        // 32 and 36.
        EXPECT_EQ(U32(cp, 16 + 8 * k), 9300u) << k;
        EXPECT_EQ(U32(cp, 20 + 8 * k), 26u) << k;
    }
    EXPECT_EQ(U32(cp, 56), 3u);
    EXPECT_EQ(U32(cp, 64), 4u);
    // Bytes 0 to 2 come from 401, 402 and 403: 0x80000 is bit 19 and gives 0, 64 is bit 6 and
    // gives 3, and 1 gives -3, stored as the byte 0xFD. 393 = 0x4000 gives the 3 in byte 13, while
    // 392 = 3 has two bits set and counts as 0.
    const BYTE levels[16] = {0, 3, 0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(std::memcmp(cp + 80 + 16 * k, levels, 16), 0) << k;
    }
    // Both words are 600 in the default block; the settings of this test bring them down to 200.
    EXPECT_EQ(U16(ctx_->engineParameter, 24), 200);
    EXPECT_EQ(U16(ctx_->engineParameter, 26), 200);
}

// A colour balance prints through the engine's tone curves: the class words
// leave "no curve building" (0x400) and "no curves" (0x800) clear only for a
// balance that is on and moves a curve the print uses; any other job keeps
// both bits. Rendering selection 0 adds 0x1000 in colour.
TEST_F(EngineBlocks, ABalanceSwitchesTheToneCurvesOn) {
    // 256 << 5 is bit 13, position 5 of the second group, so the level is 5 - 3 = 2. 0x10000 << 4
    // is bit 20, position 4 of the third group, which gives 1.
    constexpr DWORD kMagentaUpTwo = 256u << 5, kBlackUpOne = 0x10000u << 4;
    // In colour, 0x1C00 is 0x1000 plus both curve bits, so a balance that takes effect leaves
    // 0x1000. In black and white the same two outcomes are 0xC00 and 0. The level 2048 is bit 11,
    // which means 0, so there is no curve to move.
    const struct {
        const char* what;
        BYTE on;
        WORD mode; // 270
        WORD funcId;
        DWORD level;
        DWORD word;
    } cases[] = {
        {"magenta midtones +2", 1, 2, 396, kMagentaUpTwo, 0x1000},
        {"balance off, levels kept", 0, 2, 396, kMagentaUpTwo, 0x1C00},
        {"balance on, every level normal", 1, 2, 396, 2048, 0x1C00},
        {"black and white prints no magenta", 1, 1, 396, kMagentaUpTwo, 0xC00},
        {"black and white prints the black rows", 1, 1, 403, kBlackUpOne, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // 1318 is set in each case, so whether the toner gain appears depends just on the colour
        // mode and on the curves being switched on. Only the fourth case, mode 1 with the word
        // 0xC00, expects 77.
        ASSERT_TRUE(Build({{1315, ITEMTYPE_BYTE, c.on},
                           {270, ITEMTYPE_UINT16, c.mode},
                           {1318, ITEMTYPE_INT32, 1},
                           {c.funcId, ITEMTYPE_INT32, c.level}}));
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(U32(ctx_->colorBlock, 4 + 4 * k), c.word) << k;
            // The black-and-white toner gain's density would shrink the
            // curves a balance switches on: it is left out then.
            EXPECT_EQ(ctx_->colorBlock[68 + 4 * k], c.mode == 1 && c.word != 0 ? 77 : 0) << k;
        }
        // Releases this case's job before the next Build, and clears p_ for TearDown.
        eng_Shutdown(p_->stream);
        job_Cleanup(p_);
        p_ = nullptr;
    }
}

TEST_F(EngineBlocks, AnOutOfRangeTemperatureFailsTheColourBlock) {
    // 287 = 3 is one above the 2 that the white point test builds with. The colour block is the
    // fourth of five, so three blocks already exist when it fails, and TearDown checks that they
    // are freed.
    EXPECT_FALSE(Build({{293, ITEMTYPE_UINT16, 2}, {286, ITEMTYPE_UINT16, 1}, {287, ITEMTYPE_INT16, 3}}));
}

TEST_F(EngineBlocks, DuplexTurn) {
    // The layout matters for the turn: duplex 2 gives 2 with layout 0 but 3 with layout 2, the
    // same turn as duplex 3.
    const struct {
        WORD duplex, layout, turn;
    } cases[] = {{1, 0, 1}, {2, 0, 2}, {2, 2, 3}, {3, 0, 3}};
    for (const auto& c : cases) {
        // Names the case in a failure message as one number: duplex 2 with layout 2 shows as 22.
        SCOPED_TRACE(c.duplex * 10 + c.layout);
        ASSERT_TRUE(Build({{16, ITEMTYPE_INT16, c.duplex}, {321, ITEMTYPE_UINT16, c.layout}}));
        EXPECT_EQ(U16(ctx_->engineParameter, KR_EP_DUPLEX_TURN), c.turn);
        eng_Shutdown(p_->stream);
        job_Cleanup(p_);
        p_ = nullptr;
    }
}

// --- Binding and life cycle on the recording engine

TEST_F(EngineTest, SetupAndShutdownOnTheRecordingEngine) {
    InstallEngine("recengine");
    // Taken before the PDEV is enabled and compared after the job's clean-up, so a temporary file
    // left behind by the set-up fails the test.
    const auto tempBefore = TempFiles();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_EQ(eng_Setup(p), 0);
    EXPECT_EQ(Log(), "KR_Initialize\n");
    EXPECT_EQ(LiveHandles(), 1);
    // Has to stop the test if it fails, because the steps below expect a bound engine. The same
    // holds for the set-up's result above.
    ASSERT_NE(p->stream->engine->functions, nullptr);
    EXPECT_EQ(p->stream->allocations, 7) << "context, five blocks and the bound table";
    EXPECT_EQ(eng_Shutdown(p->stream), 0);
    EXPECT_EQ(Log(), "KR_Initialize\nKR_Finalize\n");
    EXPECT_EQ(p->stream->allocations, 0);
    // Clearing the stream's pointer is what makes the second shut-down harmless: it finds no
    // context, so nothing is finalized or freed twice.
    EXPECT_EQ(p->stream->engine, nullptr);
    EXPECT_EQ(eng_Shutdown(p->stream), 0) << "a second shut-down finds nothing";
    EXPECT_EQ(eng_Shutdown(nullptr), 0);
    EXPECT_EQ(LiveHandles(), 0);
    job_Cleanup(p);
    EXPECT_EQ(TempFiles(), tempBefore);
}

TEST_F(EngineTest, ALibraryLackingOnlyErrorFinalizeFailsTheBinding) {
    InstallEngine("recengine_noerrfin");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    // One missing export is enough to fail the set-up. The engine must not have been initialized
    // by then, and no partly filled function table may stay in the context.
    EXPECT_EQ(eng_Setup(p), -1);
    EXPECT_EQ(Initializations(), 0);
    EXPECT_EQ(p->stream->engine->functions, nullptr);
    // The blocks built before the binding stay until the shut-down.
    EXPECT_NE(p->stream->engine->edgeSink, nullptr);
    // The shut-down meets a context with blocks but no bound library. It must free the blocks
    // without calling the engine, so the log stays empty.
    EXPECT_EQ(eng_Shutdown(p->stream), 0);
    EXPECT_EQ(p->stream->allocations, 0);
    EXPECT_EQ(Log(), "");
    job_Cleanup(p);
}

TEST_F(EngineTest, AnUnknownEngineNameFailsToLoad) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    // The context is made by hand, with no parameter blocks, so that the binding is tested apart
    // from the rest of eng_Setup.
    ENGINECTX* ctx = static_cast<ENGINECTX*>(CD_MALLOC(p->stream, sizeof(ENGINECTX)));
    p->stream->engine = ctx;
    std::u16string wrong = u"C:\\drv\\VAST?XPRN.DLL";
    // The '?' is followed by X, which the name's rewrite refuses. The buffer must be writable
    // because the rewrite happens in place.
    EXPECT_EQ(eng_BindLibrary(p->stream, ctx, wrong.data()), -1);
    std::u16string right = u"C:\\drv\\VAST?SPRN.DLL";
    // A failed attempt must leave the context fit for another: the same one is bound here with a
    // good name, then shut down without having been initialized.
    EXPECT_EQ(eng_BindLibrary(p->stream, ctx, right.data()), 0);
    EXPECT_EQ(eng_Shutdown(p->stream), 0);
    EXPECT_EQ(p->stream->allocations, 0);
    job_Cleanup(p);
}

TEST_F(EngineTest, AResourcePathOf260BytesFailsBeforeTheEngineIsCalled) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_EQ(eng_Setup(p), 0);
    // Three characters of "C:\\" and 257 letters make 260, one more than the 259 bytes an ANSI
    // path may hold.
    const std::u16string path = u"C:\\" + std::u16string(257, u'r');
    ASSERT_EQ(path.size(), 260u);
    EXPECT_EQ(eng_InitializeWith(p->stream, path.c_str()), -1);
    // The one initialization is that of eng_Setup above; the call with the long path must fail
    // before it reaches the engine.
    EXPECT_EQ(Initializations(), 1);
    EXPECT_EQ(eng_Shutdown(p->stream), 0);
    job_Cleanup(p);
}

TEST_F(EngineTest, UnequalInputResolutionsFailTheSetup) {
    InstallEngine("recengine");
    PDEV* p = Enable({{21, ITEMTYPE_INT16, 300}});
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    EXPECT_EQ(eng_Setup(p), -1);
    // The entry shows that the engine was reached and itself refused the values, so the blocks and
    // the binding had succeeded by then. eng_Setup has to pass that refusal on as -1.
    EXPECT_EQ(Log(), "KR_Initialize refused\n");
    EXPECT_EQ(eng_Shutdown(p->stream), 0);
    EXPECT_EQ(p->stream->allocations, 0);
    job_Cleanup(p);
}

TEST_F(EngineTest, AFileJobStartsWithTheDrawingState) {
    // A job written to a file hands the drawing state the same value as any
    // job (0 would be refused and fail every file job).
    PDEV* p = Enable({{336, ITEMTYPE_UINT16, 1}});
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_NE(p->drawState, nullptr);
    EXPECT_EQ(p->drawState->tableValue, 1u);
    EXPECT_EQ(p->drawState->stream, p->stream);
    job_Cleanup(p);
    // The clean-up released the job but not the PDEV, so p can still be passed here and the
    // refusal is due to the value 0. A null PDEV is refused as well.
    EXPECT_EQ(dst_Create(p, 0), nullptr);
    EXPECT_EQ(dst_Create(nullptr, 1), nullptr);
}

TEST_F(EngineTest, ResetPdevMovesTheJobWithItsEngine) {
    InstallEngine("recengine");
    PDEV* old = Enable();
    PDEV* next = Enable();
    ASSERT_TRUE(old && next);
    OpenJob(old);
    ASSERT_EQ(eng_Setup(old), 0);
    JOBSTREAM* stream = old->stream;
    DRAWSTATE* state = old->drawState;
    // The stream and the drawing state change owner by pointer, so the new PDEV must hold the very
    // same objects and the old one must let go of its drawing state.
    ASSERT_TRUE(ddi_ResetPDEV(reinterpret_cast<DHPDEV>(old), reinterpret_cast<DHPDEV>(next)));
    EXPECT_EQ(next->stream, stream);
    EXPECT_EQ(next->drawState, state);
    EXPECT_EQ(old->drawState, nullptr);
    // Disabling the old PDEV must not touch the job it gave away: the handle stays live and the
    // log shows no KR_Finalize yet.
    Disable(old);
    EXPECT_EQ(LiveHandles(), 1);
    EXPECT_EQ(Log(), "KR_Initialize\n");
    ASSERT_NE(next->stream->engine, nullptr);
    EXPECT_NE(next->stream->engine->handle, nullptr);
    // There is no eng_Shutdown before this, so the job's clean-up has to finalize an engine that
    // is still attached.
    job_Cleanup(next);
    EXPECT_EQ(Log(), "KR_Initialize\nKR_Finalize\n");
    EXPECT_EQ(LiveHandles(), 0);
}

// --- Through GDI's host

class EngineDocument : public EngineTest {
  protected:
    gdihost::Options Options() const { return HostOptions(); }
};

TEST_F(EngineDocument, ADocumentWithoutPagesLetsItsEngineGo) {
    InstallEngine("recengine");
    const auto tempBefore = TempFiles();
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    ASSERT_TRUE(host.StartDoc(u"No pages")) << host.FailedCall();
    // The engine is live from the start of the document, before any page, so ending the document
    // has to release it even when no page was started.
    EXPECT_EQ(LiveHandles(), 1);
    ASSERT_TRUE(host.EndDoc());
    EXPECT_EQ(Log(), "KR_Initialize\nKR_Finalize\n");
    EXPECT_EQ(LiveHandles(), 0);
    // Compared while the host is still alive: the temporary files must be gone with the document
    // and not just with the host.
    EXPECT_EQ(TempFiles(), tempBefore);
}

TEST_F(EngineDocument, AFailedBindingFailsEveryPage) {
    InstallEngine("recengine_noerrfin");
    GdiHost host(Options());
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    // The calls go on after the failed start to check what a caller that ignores the result gets.
    EXPECT_FALSE(host.StartDoc(u"No engine"));
    for (int page = 0; page < 2; ++page) {
        // StartPage fails on both pages, while SendPage and EndDoc still report success, so the
        // document can be closed in the normal way.
        EXPECT_FALSE(host.StartPage());
        EXPECT_TRUE(host.SendPage());
    }
    EXPECT_TRUE(host.EndDoc());
    // Neither the document start nor a later page may initialize an engine whose binding failed.
    EXPECT_EQ(Initializations(), 0);
}

TEST_F(EngineDocument, AnOutOfRangeTemperatureFailsTheDocumentStart) {
    InstallEngine("recengine");
    // The same three settings make the colour block fail in the EngineBlocks test; here they come
    // in through the host's options.
    GdiHost host(HostOptions({{293, ITEMTYPE_UINT16, 2}, {286, ITEMTYPE_UINT16, 1}, {287, ITEMTYPE_INT16, 3}}));
    ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
    EXPECT_FALSE(host.StartDoc(u"Refused"));
    EXPECT_FALSE(host.StartPage());
    EXPECT_TRUE(host.EndDoc());
    // The colour block fails before the engine is started, so the recording library must show no
    // initialization at all.
    EXPECT_EQ(Initializations(), 0);
}

// --- The real engine

TEST_F(EngineTest, TheRealEngineStartsAndFinishesWithTheDefaultBlocks) {
    // This library is not the recording one, so the test relies on the return values, the handle,
    // the allocation count and the temporary files instead of a call log.
    InstallEngine("vastdraw");
    const auto tempBefore = TempFiles();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_EQ(eng_Setup(p), 0);
    EXPECT_NE(p->stream->engine->handle, nullptr);
    EXPECT_EQ(eng_Shutdown(p->stream), 0);
    EXPECT_EQ(p->stream->allocations, 0);
    job_Cleanup(p);
    EXPECT_EQ(TempFiles(), tempBefore);
}

} // namespace
} // namespace vast::testing
