// The EdgeSink2 manager: band-store sizing from the settings, failures that
// free what was built, and a page through an EdgeSink type 0 sink into an
// OVRA page file that decodes back exactly.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>

#include "ES_EdgeSink2Mgr.h"
#include "ES_EdgeSinkOVRA.h"
#include "ES_Factory.h"
#include "ES_OVRADecoder.h"
#include "PrinterRig.h"
#include "band_test_support.h"
#include "vast/bytes.h"

namespace {

// The EdgeSink block the graphics library builds for the printer with all
// four image filters: trapping (5), edge enhancement (1), digital filter
// (0x104) and tone gain (35).
ES_EdgeSinkSettings PrinterSettings() {
    ES_EdgeSinkSettings s = enginetest::PrinterSinkSettings();
    const uint32_t filters[] = {0x3001, 0x3002, 0x3004, 0x3003};
    const int32_t params[] = {5, 1, 0x104, 35};
    for (int i = 0; i < 4; ++i) {
        s.filterTypes[i] = filters[i];
        s.filterParams[i] = params[i];
    }
    return s;
}

std::vector<uint8_t>* gOutput = nullptr;
BOOL CollectWrite(HANDLE, LPVOID data, DWORD size, LPDWORD written) {
    const auto* p = static_cast<const uint8_t*>(data);
    gOutput->insert(gOutput->end(), p, p + size);
    *written = size;
    return TRUE;
}

// An output object double: only its writer is asked for.
struct TestOutput {
    ENG_OutputObject ops{};
    TestOutput() {
        ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return CollectWrite; };
    }
};

class EdgeSink2Test : public band_test::BandTest {
  protected:
    ES_EdgeSink2Mgr* Create(const ES_EdgeSinkSettings& sink, int width = 4960) {
        const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
        return ES_EdgeSink2Mgr_Create(width, 7016, 4, 600, 600, &sink, &fmt, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, 0, &output_.ops, pool_, nullptr);
    }
    uint64_t UsedBytes() {
        SYS_PoolStatistics st{};
        SYS_GetStatistics(pool_->pool, &st);
        return uint64_t(st.bottomBytes) + st.topBytes - st.freeBytes;
    }
    TestOutput output_;
};

// The band store is sized from the capability rows of the stages each block
// names: the printer's chain (encoder 0x2001 and four SIF filters, one line
// each), the fallback formatter's encoder as an alternative, the replay
// decoder and two spare lines; ES filter rows merge the same way.
TEST_F(EdgeSink2Test, BandStoreIsSizedFromTheStageRows) {
    const ES_EdgeSinkSettings fmt = band_test::DefaultFormatter();
    const ES_EdgeSinkSettings printer = PrinterSettings();
    ES_EdgeSinkSettings plain = printer;
    std::memset(plain.filterTypes, 0, sizeof(plain.filterTypes));
    ES_EdgeSinkSettings trapping = plain; // ES trapping holds 3 lines
    trapping.filterTypes[0] = 9;
    ES_EdgeSinkSettings diffusion = plain; // 2 plane sets, margins 1 and 3
    diffusion.filterTypes[0] = 6;
    ES_EdgeSinkSettings ovraSink = printer; // type 0 adds its own replay needs
    ovraSink.sinkType = 0;
    ovraSink.encoderType = 1;
    struct Case {
        const char* name;
        const ES_EdgeSinkSettings* sink;
        int lines, planes, left, right;
    };
    const Case cases[] = {
        {"printer", &printer, 8, 0, 32, 3},    {"no filters", &plain, 4, 0, 32, 3},
        {"trapping", &trapping, 7, 0, 32, 3},  {"diffusion", &diffusion, 4, 2, 32, 3},
        {"OVRA sink", &ovraSink, 9, 0, 32, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ES_StageInfo r{};
        ASSERT_EQ(ES_EdgeSink2_ComputeRequirements(c.sink, &fmt, &r), 1);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(r.planes, c.planes);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.right, c.right);
        ES_BandStore* store = ES_BandStore_Create(pool_, 4960, 7016, 4, &r);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->pitch, 4995);
        EXPECT_EQ(store->lineCount, c.lines);
        ES_BandStore_Release(store);
    }
    // The manager builds its store from the same rows (the printer's filter
    // list under an EdgeSink type 0 sink, which can be built today).
    ES_EdgeSink2Mgr* m = Create(ovraSink);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->store->lineCount, 9);
    EXPECT_EQ(m->store->pitch, 4995);
    ES_EdgeSink2Mgr_Destroy(m);

    ES_StageInfo r{};
    ES_EdgeSinkSettings badFilter = printer;
    badFilter.filterTypes[1] = 0x3005;
    EXPECT_EQ(ES_EdgeSink2_ComputeRequirements(&badFilter, &fmt, &r), 0);
    ES_EdgeSinkSettings badEncoder = printer;
    badEncoder.encoderType = 0x2003;
    EXPECT_EQ(ES_EdgeSink2_ComputeRequirements(&badEncoder, &fmt, &r), 0);
}

TEST_F(EdgeSink2Test, UnavailableSinksFailCreationAndFreeEverything) {
    const uint64_t before = UsedBytes();
    for (uint32_t type : {0x6200u, 0x6150u, 0x6100u, 0x6003u}) {
        ES_EdgeSinkSettings s = PrinterSettings();
        s.sinkType = type;
        EXPECT_EQ(Create(s), nullptr) << std::hex << type;
        EXPECT_EQ(UsedBytes(), before) << std::hex << type;
    }
    ES_EdgeSinkSettings badFilter = PrinterSettings();
    badFilter.filterTypes[0] = 0x3009;
    EXPECT_EQ(Create(badFilter), nullptr);
    EXPECT_EQ(ES_EdgeSink2_CreateEncoder(0x1000, 0, 1, 8, 0, nullptr, nullptr, 8, 0, nullptr,
                                         nullptr, nullptr, nullptr, 0, nullptr, nullptr, pool_),
              nullptr);
    EXPECT_EQ(ES_EdgeSink2_CreateEncoder(0x2003, 0, 1, 8, 0, nullptr, nullptr, 8, 0, nullptr,
                                         nullptr, nullptr, nullptr, 0, nullptr, nullptr, pool_),
              nullptr);
    const uint32_t list[16] = {0x3001, 9, 0};
    const int32_t params[16] = {};
    ES_Stage fakeEncoder{};
    EXPECT_EQ(ES_EdgeSink2_BuildFilterChain(&fakeEncoder, list, params, nullptr, 8, nullptr, 8,
                                            nullptr, nullptr, pool_),
              nullptr);
    const uint32_t empty[16] = {};
    EXPECT_EQ(ES_EdgeSink2_BuildFilterChain(&fakeEncoder, empty, params, nullptr, 8, nullptr, 8,
                                            nullptr, nullptr, pool_),
              &fakeEncoder);
}

TEST_F(EdgeSink2Test, TypeZeroSinkWritesAPageFileThatDecodesBack) {
    std::vector<uint8_t> output;
    gOutput = &output;
    const uint64_t before = UsedBytes();
    ES_EdgeSinkSettings s = band_test::DefaultFormatter();
    const int width = 333, height = 29;
    ES_EdgeSink2Mgr* m = Create(s, 600);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->store->lineCount, 5);
    ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(m);
    int32_t jobHandle = 7;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartJob(m, &jobHandle, 0), 0);
    ES_PageRecord record{};
    record.size = 52;
    ASSERT_EQ(ES_EdgeSink2Mgr_StartPage(m, 0, &record), 0);
    const ES_PixelFormat format = {2, 4, 2, 1};
    const int32_t none = -1;
    int32_t handle[2] = {7, 0};
    ASSERT_EQ(ES_Distributor_StartRaster(d, 0, nullptr, 0, width, height, &format, &none, handle,
                                         nullptr),
              0);
    std::mt19937 rng(11);
    std::vector<std::vector<band_test::Pixel>> original;
    for (int y = 0; y < height; ++y) {
        ES_Line* line = ES_Distributor_GetLine(d);
        ASSERT_NE(line, nullptr);
        int x = 0, n = 0;
        while (x < width) {
            const int len = std::min(width - x, 1 + int(rng() % 20));
            ES_Edge& e = line->edges[n++];
            e.x0 = int16_t(x);
            e.x1 = int16_t(x + len - 1);
            if (rng() % 2) {
                e.flags = int(rng() % 3);
                const uint32_t c = (y / 4) % 2 ? 0x00FFFFFF : 0x00405060 + uint32_t(rng() % 3);
                std::memcpy(e.paint.colour, &c, 4);
            } else {
                e.flags = ES_FLAG_RASTER | 2;
                e.paint.pixels = line->pixels + size_t(x) * 4;
                for (int i = 0; i < len * 4; ++i) {
                    e.paint.pixels[i] = uint8_t(rng() % 4);
                }
                line->rasterMode = 2;
            }
            x += len;
        }
        line->edgeCount = n;
        original.push_back(band_test::Pixels(line, width, 4, 0x00FFFFFF));
        ASSERT_EQ(ES_Distributor_PutLine(d), 0);
    }
    ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndPage(m, 0), 0);
    ASSERT_EQ(ES_EdgeSink2Mgr_EndJob(m, 0), 0);

    // The printer output is one OVRA page file: long header, then the code.
    ASSERT_GT(output.size(), 32u);
    EXPECT_EQ(vast::load_be32(output.data()), 0xC2C0CFBBu);
    EXPECT_EQ(vast::load_be32(output.data() + 4), uint32_t(width));
    EXPECT_EQ(vast::load_be32(output.data() + 8), uint32_t(height));
    EXPECT_EQ(vast::load_be32(output.data() + 28), 0xFFu);
    const int fd = ::open((Root() + "/page").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_EQ(::write(fd, output.data(), output.size()), ssize_t(output.size()));

    // Replayed through the manager's own distributor (mode 1 into a second file).
    int32_t copy[2] = {::open((Root() + "/copy").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600), 0};
    ASSERT_EQ(
        ES_Distributor_StartRaster(d, 1, nullptr, 0, width, height, &format, &fd, copy, nullptr),
        0);
    for (int y = 0; y < height; ++y) {
        ES_Line* line = ES_Distributor_GetLine(d);
        ASSERT_NE(line, nullptr);
        ASSERT_TRUE(band_test::Tiles(line, width));
        EXPECT_EQ(band_test::Pixels(line, width, 4, 0x00FFFFFF), original[size_t(y)]) << y;
        ASSERT_EQ(ES_Distributor_PutLine(d), 0);
    }
    ASSERT_EQ(ES_Distributor_FinishRaster(d), 0);
    // The fallback formatter wrote the composed page as a new page file.
    uint8_t head[4] = {};
    ASSERT_EQ(::pread(copy[0], head, 4, 0), 4);
    EXPECT_EQ(vast::load_be32(head), 0xC2C0CFBBu);
    ::close(fd);
    ::close(copy[0]);
    EXPECT_EQ(ES_EdgeSink2Mgr_Destroy(m), 0);
    EXPECT_EQ(UsedBytes(), before);
    gOutput = nullptr;
}

} // namespace
