// ICC source profiles. lcms2 writes the version 2 profiles of these tests;
// what the engine makes of them is compared with the floating-point model of
// the profile steps in tests/support/icc_profiles.h.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CM_Profile.h"
#include "ColourTestSupport.h"
#include "HeldAtSetUp.h"
#include "icc_profiles.h"
#include "SYS_Pool.h"
#include "sandbox.h"
#include "vast/bytes.h"

namespace {

namespace fs = std::filesystem;

using namespace vast::testing::icc;

class IccProfileTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(HostFile("c/icc"));
        block_.resize(1 << 22);
        void* address = block_.data();
        size_t size = block_.size();
        pool_ = SYS_CreateOutputMemory(&address, &size, 1, (Root() + "/").c_str());
        ASSERT_NE(pool_, nullptr);
        held_.Take(pool_);
    }
    void TearDown() override {
        EXPECT_EQ(held_.Check(), "");
        SYS_DestroyOutputMemory(pool_);
        SandboxTest::TearDown();
    }
    // Saves the profile as C:\icc\<name>.icc; returns the Windows path.
    std::string Save(cmsHPROFILE h, const std::string& name) {
        EXPECT_TRUE(cmsSaveProfileToFile(h, Host(name).c_str()));
        cmsCloseProfile(h);
        return "C:\\icc\\" + name + ".icc";
    }
    std::string Host(const std::string& name) { return HostFile("c/icc/" + name + ".icc"); }
    // Reads a profile into a fresh context; the context's path must outlive it.
    int32_t Read(const std::string& path, CM_ProfileContext* context) {
        std::memset(context, 0, sizeof(*context));
        std::strncpy(path_, path.c_str(), sizeof(path_) - 1);
        context->path = path_;
        context->mode = CM_PROFILE_NONE;
        const int32_t header = CM_CheckProfileHeader(context);
        const int32_t read = CM_ReadProfile(pool_, context);
        EXPECT_TRUE(header == 0 || header == read) << header << " " << read;
        return read;
    }
    // Every colour of a 16-step cube through the engine and the model.
    void ExpectModel(const std::string& name, const CM_ProfileContext& context, double tolerance) {
        const ProfileModel model(Host(name));
        for (int r = 0; r < 256; r += 17) {
            for (int g = 0; g < 256; g += 17) {
                for (int b = 0; b < 256; b += 17) {
                    uint8_t colour[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 0x44};
                    CM_ApplyProfile(&context, colour);
                    const Rgb m = model.Apply(r, g, b);
                    ASSERT_NEAR(colour[2], m[0], tolerance) << name << " " << r << "," << g << "," << b;
                    ASSERT_NEAR(colour[1], m[1], tolerance) << name << " " << r << "," << g << "," << b;
                    ASSERT_NEAR(colour[0], m[2], tolerance) << name << " " << r << "," << g << "," << b;
                    ASSERT_EQ(colour[3], 0x44);
                }
            }
        }
    }
    static std::array<int, 3> Apply(const CM_ProfileContext& context, int r, int g, int b) {
        uint8_t colour[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 0};
        CM_ApplyProfile(&context, colour);
        return {colour[2], colour[1], colour[0]};
    }

    std::vector<uint64_t> block_;
    SYS_OutputMemory* pool_ = nullptr;
    engine_test::HeldAtSetUp<SYS_OutputMemory> held_;
    char path_[512] = {};
};

TEST_F(IccProfileTest, MatrixProfilesFollowTheModel) {
    auto context = std::make_unique<CM_ProfileContext>();

    // lcms2's sRGB: D50 white, colorants adapted to D50 (Bradford).
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(srgb, 2.1);
    ASSERT_EQ(Read(Save(srgb, "srgb"), context.get()), 0);
    EXPECT_EQ(context->mode, CM_PROFILE_MATRIX);
    ExpectModel("srgb", *context, 2.0);
    for (int v : {0, 17, 64, 128, 200, 255}) {
        const auto out = Apply(*context, v, v, v);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(out[c], v, 2) << "gray " << v;
        }
    }
    // The cone adaptation of the D50 white moves saturated blue far.
    EXPECT_EQ(Apply(*context, 0, 0, 255), (std::array<int, 3>{61, 0, 254}));

    // The reference: D65 white, unadapted sRGB colorants: near identity.
    cmsHPROFILE reference = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(reference, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(reference, kSrgbXy, kD65);
    WriteCurves(reference, SrgbCurve());
    ASSERT_EQ(Read(Save(reference, "reference"), context.get()), 0);
    ExpectModel("reference", *context, 2.0);
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                const auto out = Apply(*context, r, g, b);
                ASSERT_NEAR(out[0], r, 2) << r << "," << g << "," << b;
                ASSERT_NEAR(out[1], g, 2) << r << "," << g << "," << b;
                ASSERT_NEAR(out[2], b, 2) << r << "," << g << "," << b;
            }
        }
    }

    // A wide gamut (coefficients above 2.0 overflow a 32-bit sum), gamma 1.8.
    const double wideXy[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    cmsHPROFILE wide = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(wide, cmsSigMediaWhitePointTag, d50[0], d50[1], d50[2]);
    WriteColorants(wide, wideXy, d50);
    WriteCurves(wide, cmsBuildGamma(nullptr, 1.8));
    ASSERT_EQ(Read(Save(wide, "wide"), context.get()), 0);
    int32_t largest = 0;
    for (const auto& row : context->matrix) {
        for (int32_t v : row) {
            largest = std::max(largest, std::abs(v));
        }
    }
    EXPECT_GT(largest, 2 * 65536);
    ExpectModel("wide", *context, 2.0);
    EXPECT_EQ(Apply(*context, 255, 0, 0)[0], 255);
}

TEST_F(IccProfileTest, ScannerTablesFollowTheModel) {
    struct Case {
        const char* name;
        bool lut8, lab;
        int grid, in, out;
    };
    const Case cases[] = {
        {"lut16lab", false, true, 9, 300, 700},
        {"lut8xyz", true, false, 17, 256, 256},
        {"lut8lab", true, true, 5, 256, 256},
        {"lut16xyz", false, false, 33, 2, 4096},
    };
    auto context = std::make_unique<CM_ProfileContext>();
    for (const Case& c : cases) {
        cmsHPROFILE h = NewProfile(cmsSigInputClass, c.lab ? cmsSigLabData : cmsSigXYZData);
        WriteXyz(h, cmsSigMediaWhitePointTag, 0.9505, 1.0, 1.089);
        WriteLut(h, c.lut8, c.lab, c.grid, c.in, c.out);
        ASSERT_EQ(Read(Save(h, c.name), context.get()), 0) << c.name;
        EXPECT_EQ(context->mode, CM_PROFILE_GRID) << c.name;
        ExpectModel(c.name, *context, 2.0);
    }
}


TEST_F(IccProfileTest, BadProfilesAreRefusedWithTheirCodes) {
    // A valid monitor profile and a valid scanner profile to break.
    Save(SrgbMonitorProfile(), "good");
    Save(ScannerProfile(false, true, 5, 16, 16), "scanner");
    auto load = [&](const std::string& name) {
        std::ifstream in(Host(name), std::ios::binary);
        return ProfileBytes{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    };
    const ProfileBytes good = load("good"), scanner = load("scanner");

    using Mutation = std::function<void(ProfileBytes&)>;
    struct Case {
        const char* what;
        bool fromScanner;
        Mutation mutate;
        int32_t code;
    };
    auto put32 = [](ProfileBytes& p, size_t at, uint32_t v) { vast::store_be32(&p.bytes[at], v); };
    const Case cases[] = {
        {"short header", false, [](ProfileBytes& p) { p.bytes.resize(100); }, -3},
        {"no acsp", false, [&](ProfileBytes& p) { put32(p, 36, 0x61637370 ^ 1); }, -5},
        {"gray data", false, [&](ProfileBytes& p) { put32(p, 16, 0x47524159); }, -6},
        {"Luv connection", false, [&](ProfileBytes& p) { put32(p, 20, 0x4C757620); }, -7},
        {"printer class", false, [&](ProfileBytes& p) { put32(p, 12, 0x70727472); }, -6},
        {"monitor with Lab", false, [&](ProfileBytes& p) { put32(p, 20, 0x4C616220); }, -6},
        {"tag count past the file", false, [&](ProfileBytes& p) { put32(p, 128, 0x10000000); }, -3},
        {"tag offset past the file", false,
         [&](ProfileBytes& p) { put32(p, p.Entry("rXYZ") + 4, uint32_t(p.bytes.size())); }, -3},
        {"tag size past the file", false,
         [&](ProfileBytes& p) { put32(p, p.Entry("rTRC") + 8, 0xFFFFFFF0); }, -3},
        {"short XYZ tag", false, [&](ProfileBytes& p) { put32(p, p.Entry("wtpt") + 8, 12); }, -6},
        {"curve count past its tag", false,
         [&](ProfileBytes& p) { put32(p, p.Tag("gTRC") + 8, 0x7FFFFFFF); }, -6},
        {"missing curve", false,
         [&](ProfileBytes& p) { std::memcpy(&p.bytes[p.Entry("bTRC")], "xTRC", 4); }, -6},
        {"grid of one point", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 1; }, -6},
        {"input table of one entry", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 48], 1); }, -6},
        {"output table past the tag", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 50], 0xFFFF); }, -6},
        {"grid past the tag", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 200; },
         -6},
        {"four input channels", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 8] = 4; },
         -6},
    };
    auto context = std::make_unique<CM_ProfileContext>();
    for (const Case& c : cases) {
        ProfileBytes p = c.fromScanner ? scanner : good;
        c.mutate(p);
        std::ofstream(Host("bad"), std::ios::binary)
            .write(reinterpret_cast<const char*>(p.bytes.data()), std::streamsize(p.bytes.size()));
        EXPECT_EQ(Read("C:\\icc\\bad.icc", context.get()), c.code) << c.what;
        EXPECT_EQ(context->mode, CM_PROFILE_NONE) << c.what;
    }
    EXPECT_EQ(Read("C:\\icc\\missing.icc", context.get()), -2);
    EXPECT_EQ(CM_ReadProfile(pool_, nullptr), -1);
    EXPECT_EQ(CM_CheckProfileHeader(nullptr), -1);

    // A scanner profile without a white point has no matrix tags either.
    ProfileBytes noWhite = scanner;
    std::memcpy(&noWhite.bytes[noWhite.Entry("wtpt")], "xtpt", 4);
    std::ofstream(Host("bad"), std::ios::binary)
        .write(reinterpret_cast<const char*>(noWhite.bytes.data()),
               std::streamsize(noWhite.bytes.size()));
    EXPECT_EQ(Read("C:\\icc\\bad.icc", context.get()), -6);
}

// Every count and size at the last value that fits is read, and one unit
// of its field past it is refused.
TEST_F(IccProfileTest, CountsAtTheEndOfTheirRoom) {
    Save(SrgbMonitorProfile(), "monitor");
    Save(ScannerProfile(false, true, 5, 16, 16), "lut16");
    Save(ScannerProfile(true, false, 3, 256, 256), "lut8");
    auto load = [&](const std::string& name) {
        std::ifstream in(Host(name), std::ios::binary);
        return ProfileBytes{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    };
    auto context = std::make_unique<CM_ProfileContext>();
    for (const EdgeCase& c : EdgeCases(load("monitor"), load("lut16"), load("lut8"))) {
        std::ofstream(Host("edge"), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.profile.bytes.data()),
                   std::streamsize(c.profile.bytes.size()));
        const int32_t code = c.expect == Edge::Read    ? 0
                             : c.expect == Edge::Short ? -3
                                                       : -6;
        EXPECT_EQ(Read("C:\\icc\\edge.icc", context.get()), code) << c.what;
        EXPECT_EQ(context->mode != CM_PROFILE_NONE, c.expect == Edge::Read) << c.what;
    }
}

TEST_F(IccProfileTest, CurveCountsAndPathChoice) {
    auto context = std::make_unique<CM_ProfileContext>();
    // Count 1 with 0x0100: gamma 1.0; count 2 (0, 0xFFFF): a straight line.
    cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(h, kSrgbXy, kD65);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.0);
    const cmsUInt16Number ends[2] = {0, 0xFFFF};
    cmsToneCurve* line = cmsBuildTabulatedToneCurve16(nullptr, 2, ends);
    ASSERT_TRUE(cmsWriteTag(h, cmsSigRedTRCTag, gamma));
    ASSERT_TRUE(cmsWriteTag(h, cmsSigGreenTRCTag, line));
    ASSERT_TRUE(cmsWriteTag(h, cmsSigBlueTRCTag, line));
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(line);
    // A monitor profile with an A2B0 table still takes the matrix path.
    WriteLut(h, false, false, 3, 4, 4);
    ASSERT_EQ(Read(Save(h, "curves"), context.get()), 0);
    EXPECT_EQ(context->mode, CM_PROFILE_MATRIX);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(context->curves[0][i], int(65535.0f * float(i / 255.0))) << i;
        ASSERT_NEAR(context->curves[1][i], i * 257, 1) << i;
    }
    // A scanner profile with a table and matrix tags but no white point.
    cmsHPROFILE s = NewProfile(cmsSigInputClass, cmsSigXYZData);
    WriteColorants(s, kSrgbXy, kD65);
    WriteCurves(s, SrgbCurve());
    WriteLut(s, false, false, 3, 4, 4);
    // Without a white point neither path has what it needs.
    EXPECT_EQ(Read(Save(s, "scanner"), context.get()), -6);
    EXPECT_EQ(context->mode, CM_PROFILE_NONE);
}

// The reader's steps on their own: curve tags by count, resampling, the
// CLUT of an identity table, the matrix of sRGB's own colorants (the
// identity) and the grid built from the identity table.
TEST(IccProfileSteps, ReaderStepsFollowTheirRules) {
    uint16_t curve[256];
    std::vector<uint8_t> tag(12 + 2 * 2, 0);
    ASSERT_TRUE(CM_ReadCurveTag(tag.data(), tag.size(), curve)); // count 0: identity
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(curve[i], i * 257) << i;
    }
    tag[11] = 3; // three entries in room for two
    EXPECT_FALSE(CM_ReadCurveTag(tag.data(), tag.size(), curve));
    tag[11] = 2, tag[14] = tag[15] = 0xFF; // 0 and 0xFFFF: a straight line
    ASSERT_TRUE(CM_ReadCurveTag(tag.data(), tag.size(), curve));
    for (int i = 0; i < 256; ++i) {
        ASSERT_NEAR(curve[i], i * 257, 1) << i;
    }

    const uint8_t ends[2] = {0, 255}; // bytes read as value x 256
    std::vector<uint16_t> table(4096);
    CM_ResampleCurve(ends, false, 2, 4096, table.data());
    EXPECT_EQ(table.front(), 0);
    EXPECT_EQ(table.back(), 255 * 256);
    EXPECT_NEAR(table[2048], 2048.0 * 65280 / 4095, 1);

    // lut8, three in and out, two grid points: output k = input k.
    std::vector<uint8_t> lut(48 + 3 * 256 + 8 * 3 + 3 * 256, 0);
    std::memcpy(lut.data(), "mft1", 4);
    lut[8] = lut[9] = 3, lut[10] = 2;
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 256; ++i) {
            lut[size_t(48 + 256 * c + i)] = uint8_t(i);
            lut[size_t(48 + 768 + 24 + 256 * c + i)] = uint8_t(i);
        }
    }
    for (int corner = 0; corner < 8; ++corner) {
        for (int c = 0; c < 3; ++c) {
            lut[size_t(48 + 768 + 3 * corner + c)] = (corner >> (2 - c)) & 1 ? 255 : 0;
        }
    }
    vast::icc::Lut parsed{};
    ASSERT_TRUE(vast::icc::ParseLut(lut.data(), lut.size(), &parsed));
    const float at[3] = {0.5f, 0.25f, 1.0f};
    uint32_t point[3];
    CM_ProfileGridPoint(parsed, at, point);
    EXPECT_EQ(point[0], 32640u);
    EXPECT_EQ(point[1], 16320u);
    EXPECT_EQ(point[2], 65280u);

    // sRGB's colorants under D65 give the identity (16.16).
    const float colorants[3][3] = {{0.4124f, 0.2126f, 0.0193f},
                                   {0.3576f, 0.7152f, 0.1192f},
                                   {0.1805f, 0.0722f, 0.9505f}};
    const float d65[3] = {0.9505f, 1.0f, 1.089f};
    int32_t matrix[3][3];
    CM_BuildProfileMatrix(colorants, d65, matrix);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(matrix[r][c], r == c ? 65536 : 0, 1000) << r << "," << c;
        }
    }

    // The identity table read as XYZ (value / 32,768) under D65: the grid's
    // corners are the linear sRGB of those XYZ colours, black at the origin.
    uint16_t curves[3][256];
    std::vector<std::array<uint16_t, 3>> grid(CM_GRID_ENTRIES);
    std::vector<uint16_t> work(3 * 4096);
    CM_BuildProfileGrid(parsed, vast::icc::kXyz, d65, curves,
                        reinterpret_cast<uint16_t(*)[3]>(grid.data()), work.data());
    EXPECT_EQ(curves[1][0], 0);
    EXPECT_EQ(curves[1][255], 255 * 256);
    EXPECT_EQ(grid[0], (std::array<uint16_t, 3>{0, 0, 0}));
    // Full Y alone (about 2 x 65,280 / 32,768 of it) saturates green.
    EXPECT_EQ(grid[17 * 16][1], 65535);
}

// One blue pixel in, three bytes out.
struct SourceRowForProfile {
    uint8_t in[3] = {255, 0, 0};
    uint8_t out[3] = {};
    uint8_t* inChannels[3] = {&in[0], &in[1], &in[2]};
    uint8_t* outChannels[3] = {&out[0], &out[1], &out[2]};
    CM_Run source{3, 3, 1, inChannels};
    CM_Run destination{3, 3, 1, outChannels};
};

// Set-up loads the profiles named in the block, clears the bit of a profile
// it cannot use, and matching applies profile 1 to colours and profile 2 to
// runs of the classes that ask for them.
TEST_F(IccProfileTest, SetupLoadsAndMatchingApplies) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(srgb, 2.1);
    const std::string good = Save(srgb, "srgb");
    auto object = colourtest::MakeObject(nullptr, CM_OUTPUT_RGB0,
                                         CM_CLASS_ENABLE | CM_CLASS_PROFILE1 | CM_CLASS_PROFILE2);
    object->pool = pool_;
    std::strcpy(object->block.profilePath2, good.c_str());
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    // Only profile 2 is named: profile 1 has no context and its bit stays.
    EXPECT_EQ(object->profiles[0], nullptr);
    ASSERT_NE(object->profiles[1], nullptr);
    EXPECT_EQ(object->block.classWords[1] & 0x60u, 0x60u);
    uint8_t blue[4] = {255, 0, 0, 0};
    CM_MatchColor(object.get(), blue, 1);
    EXPECT_EQ(blue[0], 255); // colours pass profile 1 unchanged
    EXPECT_EQ(blue[2], 0);
    SourceRowForProfile run;
    CM_MatchRun(object.get(), &run.source, &run.destination, 1);
    EXPECT_EQ(run.out[0], 254); // profile 2 on the run: blue, green, red
    EXPECT_EQ(run.out[1], 0);
    EXPECT_EQ(run.out[2], 61);

    // Profile 1 names a missing file: its bit goes, profile 2's stays.
    std::strcpy(object->block.profilePath1, "C:\\icc\\missing.icc");
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    for (uint32_t word : object->block.classWords) {
        EXPECT_EQ(word & 0x60u, 0x40u);
    }
    // A path emptied later: the context stays but no longer converts.
    object->block.profilePath2[0] = '\0';
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    EXPECT_EQ(object->profiles[1]->mode, CM_PROFILE_NONE);
    EXPECT_EQ(CM_ReleaseProfiles(object.get()), 0);
    EXPECT_EQ(object->profiles[0], nullptr);
    EXPECT_EQ(object->profiles[1], nullptr);
}

} // namespace
