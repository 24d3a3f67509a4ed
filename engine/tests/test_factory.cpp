// Factories, capability tables, chains and paper codes; the SIF registry and
// tag maps; the resource requests.
#include <cstring>

#include "ES_Factory.h"
#include "SIF_Registry.h"
#include "SIF_Resource.h"
#include "vast/bytes.h"
#include "win32/loader.h"
#include "band_test_support.h"

namespace {

// Codes follow physical size and orientation rather than pixel count: 4961 x 7016 at 600, 9922 x
// 14032 at 1200 and 2480 x 3508 at 300 all give 5, while swapping the sides of 5100 x 6600 turns
// 43 into 44. Code 6 is shared by 7016 x 4961 and by sizes such as 1000 x 1000, and an empty page
// gives 39.
TEST(PaperCode, TableOfSizesAndResolutions) {
    struct Case {
        int xr, yr, w, h, code;
    };
    const Case cases[] = {
        {600, 600, 4961, 7016, 5},  {1200, 1200, 9922, 14032, 5}, {600, 600, 5100, 6600, 43},
        {600, 600, 6600, 5100, 44}, {600, 600, 7016, 9921, 3},    {600, 600, 9921, 7016, 4},
        {600, 600, 7016, 4961, 6},  {600, 600, 6071, 8598, 7},    {600, 600, 3508, 4961, 9},
        {600, 600, 4299, 6071, 11}, {600, 600, 5100, 8400, 37},   {600, 600, 8400, 5100, 38},
        {300, 300, 2480, 3508, 5},  {600, 600, 1000, 1000, 6},    {600, 600, 5260, 7016, 6},
        {600, 600, 0, 0, 39},
    };
    for (const Case& c : cases) {
        // The loop goes on after a mismatch, so the streamed resolution and size tell which row
        // failed.
        EXPECT_EQ(ES_PaperSizeCode(c.xr, c.yr, c.w, c.h), c.code)
            << c.xr << " " << c.w << "x" << c.h;
    }
}

TEST(StageTables, RowsFactorsAndChecks) {
    EXPECT_EQ(ES_GetEncoderInfo(1)->left, 32);
    EXPECT_EQ(ES_GetEncoderInfo(1)->right, 3);
    EXPECT_EQ(ES_GetEncoderInfo(7), nullptr); // no row past the table
    // Ids from 0x1000 up are looked up apart from the small ones: 7 has no row, yet 0x1000 has.
    EXPECT_EQ(ES_GetEncoderInfo(0x1000)->input, 2);
    EXPECT_EQ(ES_GetDecoderInfo(1)->lines, 1);
    EXPECT_EQ(ES_GetDecoderInfo(2), nullptr);
    EXPECT_EQ(ES_GetFilterInfo(9)->lines, 3);
    EXPECT_EQ(ES_GetFilterInfo(10), nullptr);
    EXPECT_EQ(ES_GetFilterInfo(0x1000)->planes, 1);
    EXPECT_EQ(ES_GetEncoderOutputFactor(0), 1);
    EXPECT_EQ(ES_GetEncoderOutputFactor(1), 2);
    // An unknown small id gives -1, but an id such as 0x1234 gets factor 1.
    EXPECT_EQ(ES_GetEncoderOutputFactor(4), -1);
    EXPECT_EQ(ES_GetEncoderOutputFactor(0x1234), 1);
    const uint32_t trapping[] = {9, 0};
    EXPECT_EQ(ES_CheckFilterChain(trapping, 1), 0); // trapping takes 7, not only lines
    const uint32_t none[] = {0};
    EXPECT_EQ(ES_CheckFilterChain(none, 1), 1);
    EXPECT_EQ(ES_SetEdgeSinkSlots(nullptr, 0), 0);
}

// The fixture supplies pool_, from which the store, the stream and the stages are made.
class FactoryTest : public band_test::BandTest {};

TEST_F(FactoryTest, ChainsAndUnavailableStages) {
    const ES_StageInfo r = {0, 0, 4, 0, 32, 3, 1, 1};
    // The store starts with one reference, the test's own. Calls expected to succeed are handed an
    // extra one through AddRef, and the stage gives it back in Destroy.
    ES_BandStore* store = ES_BandStore_Create(pool_, 100, 100, 4, &r);
    ES_Stream* stream = ES_CreateStream(ES_STREAM_FILE_WRITER, 1024, 4, nullptr, pool_);
    const ES_PixelFormat f = {2, 4, 2, 1};
    const uint32_t empty[16] = {};
    const int32_t params[16] = {};
    ES_Stage* enc = ES_BuildChain(empty, params, nullptr, 1, 0, 1, 8, 0xFF, &f, 8, 0xFF, &f,
                                  ES_BandStore_AddRef(store), stream, 0, pool_);
    ASSERT_NE(enc, nullptr); // an empty list gives the encoder itself
    EXPECT_EQ(enc->PutPlanes(enc, nullptr), -1);
    enc->Destroy(enc);
    // A filter the factory does not know fails the chain: the encoder made
    // before it goes, and the reference handed in stays the caller's.
    const uint32_t seven[16] = {7};
    ES_Stage* bad = ES_BuildChain(seven, params, nullptr, 1, 0, 1, 8, 0xFF, &f, 8, 0xFF, &f,
                                  ES_BandStore_AddRef(store), stream, 0, pool_);
    EXPECT_EQ(bad, nullptr);
    // One reference is the test's and one was taken for the failed call. As the failure did not
    // consume it, the test must release it by hand or the closing check would see 2.
    EXPECT_EQ(store->refCount, 2);
    ES_BandStore_Release(store);
    // From here on, calls that must fail get the bare store pointer without AddRef. A factory that
    // released it on failure would drop the test's only reference.
    EXPECT_EQ(ES_CreateFilter(7, 0, nullptr, 8, 0xFF, &f, 8, 0xFF, &f, nullptr, store, pool_),
              nullptr);
    // The KT40 encoder takes the layout word as its mode word.
    ES_Stage* kt40 = ES_CreateEncoder(2, 0, 1, 8, 0, &f, 8, 8, &f, ES_BandStore_AddRef(store),
                                      stream, 0, pool_);
    ASSERT_NE(kt40, nullptr);
    kt40->Destroy(kt40);
    EXPECT_EQ(ES_CreateEncoder(2, 1, 1, 8, 0, &f, 8, 0, &f, store, stream, 0, pool_), nullptr);
    EXPECT_EQ(ES_CreateEncoder(3, 0, 1, 8, 0, &f, 8, 0, &f, store, stream, 0, pool_), nullptr);
    // Depth bytes outside 0, 8, 255 refuse the OVRA encoder.
    EXPECT_EQ(ES_CreateEncoder(1, 0, 1, 8, 16, &f, 8, 0, &f, store, stream, 0, pool_), nullptr);
    // Each sink case starts again from the default settings and spoils one field, so an earlier
    // bad value cannot be the cause of a later refusal.
    ES_EdgeSinkSettings s = band_test::DefaultFormatter();
    s.encoderType = 2;
    EXPECT_EQ(ES_CreateEdgeSink(&s, store, 0, nullptr, 600, 600, pool_), nullptr);
    s = band_test::DefaultFormatter();
    s.second.bitsPerComponent = 16;
    EXPECT_EQ(ES_CreateEdgeSink(&s, store, 0, nullptr, 600, 600, pool_), nullptr);
    s = band_test::DefaultFormatter();
    s.sinkType = 0x6003;
    EXPECT_EQ(ES_CreateEdgeSink(&s, store, 0, nullptr, 600, 600, pool_), nullptr);
    EXPECT_EQ(ES_SetEdgeSinkSlots(reinterpret_cast<ES_EdgeSink*>(&s), 0x6003), 0);
    // Destroying the encoders left the stream alone, since it served several of them in turn. It
    // belongs to the test and goes once the last stage is gone.
    stream->Destroy(stream);
    // Every stage gave its reference back: the store is the test's alone.
    EXPECT_EQ(store->refCount, 1);
    ES_BandStore_Release(store);
}

TEST(SifRegistry, TagMapsAndHooks) {
    // Tag 0x102 gives the level held at table index 2, but 255 maps back to plain 2, so the round
    // trip loses the higher bits. Tag 16 is refused with -1.
    EXPECT_EQ(SIF_TagToLevel(0x102), 0xFF);
    EXPECT_EQ(SIF_TagToLevel(1), 0);
    EXPECT_EQ(SIF_TagToLevel(16), -1);
    EXPECT_EQ(SIF_LevelToTag(255), 2);
    EXPECT_EQ(SIF_LevelToTag(254), 0);
    EXPECT_EQ(SIF_GetTagToLevelTable()[2], 0xFF);
    EXPECT_EQ(SIF_GetLevelToTagTable()[0xFF], 2);
    EXPECT_EQ(SIF_CreateEncoder2(0x1000, nullptr), nullptr);
    EXPECT_EQ(SIF_GetEncoder2Info(0x1000)->input, 2);
    for (uint32_t id = 0x3001; id <= 0x3004; ++id) {
        const ES_StageInfo* i = SIF_GetFilterInfo(id);
        // Stops the test before the null row would be dereferenced below.
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->input, 7);
        EXPECT_EQ(i->lines, 1);
    }
    EXPECT_EQ(SIF_GetFilterInfo(0x3005), nullptr);
    ES_EdgeSinkSettings s{};
    s.sinkType = 0x6200;
    EXPECT_EQ(SIF_IsEdgeSink2Type(&s, 0), 1);
    s.sinkType = 9;
    EXPECT_EQ(SIF_IsSinkType(&s, 0), 1);
}

// A resource library double that records its requests.
std::vector<std::pair<int32_t, int32_t>> gRequests;
// Room for four strategy entries of 204 bytes each.
uint8_t gBlock[816];
void* FakeBuffer(int32_t c, int32_t i) {
    gRequests.emplace_back(c, i);
    return gBlock;
}
int32_t gBudget = 0;
int32_t FakeNumber(int32_t, int32_t) {
    return gBudget;
}

TEST(SifResource, RequestsAndDefaults) {
    SIF_ResourceHost host{};
    host.getBuffer = FakeBuffer;
    host.getNumber = FakeNumber;
    // The list is global and compared whole, so leftovers from another test would break the match.
    gRequests.clear();
    // For this kind the number itself comes back as the pointer, and the library is not asked: no
    // such request appears in the expected list.
    EXPECT_EQ(SIF_GetFilterParameters(70, &host, 0x3003), reinterpret_cast<void*>(70));
    EXPECT_EQ(SIF_GetFilterParameters(70, nullptr, 0x3001), nullptr);
    SIF_GetFilterParameters(5, &host, SIF_KIND_TRAPPING);
    SIF_GetFilterParameters(2, &host, SIF_KIND_SCREEN);
    SIF_GetToneCurve(&host, 9, 0);
    SIF_GetToneCurve(&host, 3, 1);
    EXPECT_EQ(SIF_GetToneCurve(&host, 3, 2), nullptr);
    SIF_GetColorTable(&host, 2);
    // Screen 2 is requested as 3000 + 2 and curve 3 of set 1 as 4500 + 3. Curve 9 of set 0 falls
    // back to 4000, and set 2 makes no request.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {104, 5}, {102, 3002}, {103, 4000}, {103, 4503}, {101, 2}};
    EXPECT_EQ(gRequests, expected);

    // Budget index 0 keeps the ratios as given; a budget of 8 MiB sets them.
    float given = 1.5f;
    for (int k = 0; k < 4; ++k) {
        std::memcpy(gBlock + k * 204 + 4, &given, 4);
    }
    host.pageWidth = 4960;
    host.pageHeight = 7016;
    // Side 0 reads the second render set. Its 3 components plus one plane for the nonzero second
    // value make the factor 4 in the ratio below.
    host.renderSets[1] = {3, 1};
    uint8_t* set = SIF_GetKT40StrategyTable(&host, 2, 0, 3);
    ASSERT_EQ(set, host.kt40Parameters + 3 * 204);
    float ratio;
    std::memcpy(&ratio, set + 4, 4);
    EXPECT_EQ(ratio, 1.5f);
    host.kt40BudgetIndex = 5;
    gBudget = 8;
    set = SIF_GetKT40StrategyTable(&host, 2, 0, 0);
    std::memcpy(&ratio, set + 4, 4);
    // Half the budget is the divisor: 139197440 bytes over 4 MiB is about 33.19.
    EXPECT_EQ(ratio, float(double(4960u * 7016u * 4u) / double(4u << 20)));
    EXPECT_EQ(SIF_GetKT40StrategyTable(&host, 1, 0, 0), nullptr);

    // The 0xAA fill shows that the zeros checked below were written by the call, not left over.
    std::vector<uint8_t> block(SIF_COLOR_PARAMETER_BYTES, 0xAA);
    SIF_SetDefaultColorSetting(block.data());
    EXPECT_EQ(vast::load_le32(block.data() + 32), 6500u);
    EXPECT_EQ(vast::load_le32(block.data() + 36), 10u);
    EXPECT_EQ(vast::load_le16(block.data() + 54), 3u);
    EXPECT_EQ(vast::load_le32(block.data() + 64), 0x102u);
    EXPECT_EQ(block[40], 0);
    EXPECT_EQ(block.back(), 0);
    // Four curves of 66 bytes, each two runs of 33 entries rising by 8. Entry 31 is 248, and entry
    // 32 would be 256, so it is capped at 255.
    uint8_t curves[264], levels[24];
    SIF_SetDefaultToneCurves(curves, levels);
    EXPECT_EQ(curves[31], 248);
    EXPECT_EQ(curves[32], 255);
    EXPECT_EQ(curves[3 * 66 + 33 + 1], 8);
    EXPECT_EQ(levels[23], 6);
}

TEST(SifResource, KT40PageRatioFromTheLibrarysBudgetIn64Bits) {
    // The stand-in library, loaded by name as the engine loads it.
    HMODULE library = LoadLibraryW(u"VASTRPRM.DLL");
    ASSERT_NE(library, nullptr);
    SIF_ResourceHost host{};
    host.getBuffer = reinterpret_cast<RES_GetBufferFn>(GetProcAddress(library, "RES_GetBuffer"));
    host.getNumber = reinterpret_cast<RES_GetNumberFn>(GetProcAddress(library, "RES_GetNumber"));
    using SetLimitFn = void (*)(int32_t, int32_t);
    auto setLimit =
        reinterpret_cast<SetLimitFn>(GetProcAddress(library, "RES_Test_SetPageLimit"));
    ASSERT_TRUE(host.getBuffer && host.getNumber && setLimit);
    // A page of 30000 x 60000 pixels of 4 components and a tag plane (front
    // side: the first render set) and a budget of 8192 MiB: neither the
    // product nor (8192 / 2) x 2^20 fits 32 bits.
    host.pageWidth = 30000;
    host.pageHeight = 60000;
    host.renderSets[0] = {4, 8};
    host.kt40BudgetIndex = 7;
    setLimit(7, 8192);
    float ratio;
    for (int32_t strategy = 0; strategy < 4; ++strategy) {
        const uint8_t* entry = SIF_GetKT40StrategyTable(&host, 2, 1, strategy);
        ASSERT_NE(entry, nullptr);
        std::memcpy(&ratio, entry + 4, 4);
        // 9000000000 over 4294967296 is about 2.095. In 32 bits the product would wrap to
        // 410065408 and the divisor to 0.
        EXPECT_EQ(ratio, float(30000.0 * 60000.0 * 5.0 / 4294967296.0));
    }
    // A budget below 2 MiB leaves the library's ratio (2.0).
    setLimit(7, 1);
    // The ratio set by the earlier calls is gone, so each call starts again from the library's
    // values.
    std::memcpy(&ratio, SIF_GetKT40StrategyTable(&host, 2, 1, 0) + 4, 4);
    EXPECT_EQ(ratio, 2.0f);
    using ResetFn = void (*)();
    // The reset must run while the library is loaded; after FreeLibrary the pointers taken from it
    // may no longer be called.
    reinterpret_cast<ResetFn>(GetProcAddress(library, "RES_Test_Reset"))();
    FreeLibrary(library);
}

} // namespace
