// Colour transforms: ICC profiles written by lcms2 (version 2) against the
// floating-point model of the profile steps (tests/support/icc_profiles.h),
// the standard colour spaces against a model of their matrix, the sRGB
// output table against IEC 61966-2-1, the refusal of malformed profiles with
// their codes, and the transforms of a document's colour context.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "graphics/color/clr.h"
#include "common/items/item.h"
#include "engine_fixture.h"
#include "gdidraw.h"
#include "icc_profiles.h"
#include "graphics/job/job.h"
#include "sandbox.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

using namespace vast::testing::icc;
namespace fs = std::filesystem;

// The transform works on pixels stored blue, green, red, so the colour is turned round on the way
// in and again on the way out. The tests can then speak of red, green, blue: Apply(x, 1, 2, 3)
// passes the bytes 3, 2, 1.
std::array<int, 3> Apply(const COLORXFORM& x, int r, int g, int b) {
    const BYTE in[3] = {BYTE(b), BYTE(g), BYTE(r)};
    BYTE out[3];
    clr_ApplyXform(&x, in, out, 1);
    return {out[2], out[1], out[0]};
}

// Ties the transform's table to the scope: a failed ASSERT returns from the test early, and the
// destructor still releases it. The mode is set before any reading, so a transform that was never
// filled is released, or applied, as one with no conversion.
struct Xform {
    COLORXFORM x{};
    Xform() { x.mode = CLR_XFORM_NONE; }
    ~Xform() { clr_ReleaseXform(&x); }
};

class IccXform : public SandboxTest {
  protected:
    void SetUp() override {
        // The directory has to exist before a test saves a profile, because neither lcms2 nor an
        // ofstream creates missing directories.
        SandboxTest::SetUp();
        fs::create_directories(HostFile("c/icc"));
    }
    // Save and Host give two names of one file: clr_ReadProfile gets the Windows path
    // C:\icc\x.icc, while lcms2, the streams and the model open the host path behind c/icc/x.icc.
    std::string Host(const std::string& name) { return HostFile("c/icc/" + name + ".icc"); }
    // Saves the profile as C:\icc\<name>.icc; returns the Windows path.
    std::string Save(cmsHPROFILE h, const std::string& name) {
        // Takes over the profile handle and closes it, so a caller must not use h afterwards. A
        // failed save is reported here but the path is still returned; the reading that follows
        // then fails too or finds an older file of that name.
        EXPECT_TRUE(cmsSaveProfileToFile(h, Host(name).c_str()));
        cmsCloseProfile(h);
        return "C:\\icc\\" + name + ".icc";
    }
    std::string SaveBytes(const ProfileBytes& p, const std::string& name) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a caller reads it. Opening truncates, which lets a loop reuse one name
        // even when the next profile is shorter.
        std::ofstream(Host(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(p.bytes.data()), std::streamsize(p.bytes.size()));
        return "C:\\icc\\" + name + ".icc";
    }
    // Brings a saved profile back as bytes that a test can inspect or spoil. A file that can't be
    // opened gives an empty vector, not a failure.
    ProfileBytes Load(const std::string& name) {
        std::ifstream in(Host(name), std::ios::binary);
        return ProfileBytes{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    }
    // Every colour of a 16-step cube through the transform and the model.
    void ExpectModel(const std::string& name, const COLORXFORM& x, double tolerance) {
        // The model reads its own copy from disk, so the profile must still lie under this name as
        // it was when the transform was read. Steps of 17 run from 0 to exactly 255, which puts
        // both ends of each channel among the 4,096 colours.
        const ProfileModel model(Host(name));
        for (int r = 0; r < 256; r += 17) {
            for (int g = 0; g < 256; g += 17) {
                for (int b = 0; b < 256; b += 17) {
                    const auto out = Apply(x, r, g, b);
                    const Rgb m = model.Apply(r, g, b);
                    for (int c = 0; c < 3; ++c) {
                        // ASSERT stops at the first wrong colour instead of printing thousands,
                        // but it returns from this helper alone; the calling test goes on with its
                        // next check.
                        ASSERT_NEAR(out[c], m[c], tolerance)
                            << name << " " << r << "," << g << "," << b << " channel " << c;
                    }
                }
            }
        }
    }
    // Checks neutrality without the model: the expected value is the input itself, so an error
    // shared by the model and the transform would still show. White has the fixed tolerance of 1;
    // greys get the caller's, since an adapted white point may move them a little.
    static void ExpectWhiteAndGreys(const std::string& name, const COLORXFORM& x, int greyTolerance) {
        const auto white = Apply(x, 255, 255, 255);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(white[c], 255, 1) << name << " white";
        }
        for (int v : {0, 17, 64, 128, 200, 254}) {
            const auto out = Apply(x, v, v, v);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(out[c], v, greyTolerance) << name << " grey " << v;
            }
        }
    }
};

TEST_F(IccXform, MatrixProfilesFollowTheModel) {
    // One transform is read three times without a release in between, so each clr_ReadProfile also
    // has to replace what the previous profile left.
    Xform t;
    // Reference: D65 white, unadapted sRGB colorants, sRGB curves: identity.
    cmsHPROFILE reference = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(reference, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(reference, kSrgbXy, kD65);
    WriteCurves(reference, SrgbCurve());
    ASSERT_EQ(clr_ReadProfile(&t.x, Save(reference, "reference").c_str()), 0);
    EXPECT_EQ(t.x.mode, CLR_XFORM_MATRIX);
    EXPECT_EQ(t.x.lut, nullptr);
    ExpectModel("reference", t.x, 2.0);
    // A second pass without the model: since the profile describes sRGB itself, each colour must
    // come back within 1. Steps of 15 also end exactly on 255 and hit other values than the steps
    // of 17 in ExpectModel.
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                const auto out = Apply(t.x, r, g, b);
                ASSERT_NEAR(out[0], r, 1) << r << "," << g << "," << b;
                ASSERT_NEAR(out[1], g, 1) << r << "," << g << "," << b;
                ASSERT_NEAR(out[2], b, 1) << r << "," << g << "," << b;
            }
        }
    }

    // lcms2's sRGB: D50 white and colorants adapted by Bradford; our von
    // Kries adaptation moves saturated colours, greys stay near.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // lcms2 creates its built-in sRGB profile as version 4, so the version is lowered before
    // saving to keep to the version 2 files tested here.
    cmsSetProfileVersion(srgb, 2.1);
    ASSERT_EQ(clr_ReadProfile(&t.x, Save(srgb, "srgb").c_str()), 0);
    ExpectModel("srgb", t.x, 2.0);
    ExpectWhiteAndGreys("srgb", t.x, 2);

    // A wide gamut (coefficients above 2.0 overflow a 32-bit sum at full
    // input), gamma 1.8.
    const double wideXy[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    cmsHPROFILE wide = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(wide, cmsSigMediaWhitePointTag, d50[0], d50[1], d50[2]);
    WriteColorants(wide, wideXy, d50);
    WriteCurves(wide, cmsBuildGamma(nullptr, 1.8));
    ASSERT_EQ(clr_ReadProfile(&t.x, Save(wide, "wide").c_str()), 0);
    // Matrix entries are fixed-point numbers with 65536 for 1.0, so the limit of 131072 below is
    // 2.0. The check guards the test's own input: without a coefficient that large, the overflow
    // case would pass untested. Absolute values are taken because wide-gamut rows also hold
    // negative coefficients.
    int32_t largest = 0;
    for (const auto& row : t.x.matrix) {
        for (LONG v : row) {
            largest = std::max(largest, std::abs(v));
        }
    }
    EXPECT_GT(largest, 2 * 65536);
    ExpectModel("wide", t.x, 2.0);
    // At full input the large positive and negative coefficients of a row must cancel to 1.0, so
    // white is where a lost carry would show most clearly.
    const auto white = Apply(t.x, 255, 255, 255);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(white[c], 255, 1) << "wide white";
    }
}

TEST_F(IccXform, ScannerTablesFollowTheModel) {
    // Describes one table profile: 8-bit or 16-bit form, Lab or XYZ as connection space, grid
    // points along each axis, then the entries in the input and output curves.
    struct Case {
        const char* name;
        bool lut8, lab;
        int grid, in, out;
    };
    // The ICC 8-bit table type has fixed curves of 256 entries, hence 256 in both lut8 rows; the
    // 16-bit type carries its own counts, so those rows vary them, down to two input entries.
    const Case cases[] = {
        {"lut16lab", false, true, 9, 300, 700},
        {"lut8xyz", true, false, 17, 256, 256},
        {"lut8lab", true, true, 5, 256, 256},
        {"lut16xyz", false, false, 2, 2, 4096}, // two grid points: every sample at the edge
    };
    Xform t;
    for (const Case& c : cases) {
        cmsHPROFILE h = NewProfile(cmsSigInputClass, c.lab ? cmsSigLabData : cmsSigXYZData);
        WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
        WriteLut(h, c.lut8, c.lab, c.grid, c.in, c.out);
        ASSERT_EQ(clr_ReadProfile(&t.x, Save(h, c.name).c_str()), 0) << c.name;
        EXPECT_EQ(t.x.mode, CLR_XFORM_LUT) << c.name;
        ASSERT_NE(t.x.lut, nullptr);
        ExpectModel(c.name, t.x, 2.0);
        const auto white = Apply(t.x, 255, 255, 255);
        // White is compared with the model's white and not with 255, because here the profile's
        // table decides what white becomes. The tolerance is 1, tighter than the 2 allowed over
        // the cube.
        const Rgb modelWhite = ProfileModel(Host(c.name)).Apply(255, 255, 255);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(white[k], modelWhite[k], 1) << c.name << " white";
        }
    }
    // A monitor profile with a table and all matrix tags takes the matrix.
    cmsHPROFILE m = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(m, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(m, kSrgbXy, kD65);
    WriteCurves(m, SrgbCurve());
    WriteLut(m, false, false, 3, 4, 4);
    ASSERT_EQ(clr_ReadProfile(&t.x, Save(m, "monitorlut").c_str()), 0);
    // The transform still holds the last scanner table when this profile is read, so a null lut
    // shows both that the matrix was chosen and that the old table was dropped.
    EXPECT_EQ(t.x.mode, CLR_XFORM_MATRIX);
    EXPECT_EQ(t.x.lut, nullptr);
    ExpectWhiteAndGreys("monitorlut", t.x, 1);
}

TEST_F(IccXform, OneEntryCurveIsAGamma) {
    // 2.19921875 is stored as the 8.8 number 0x0233.
    cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(h, kSrgbXy, kD65);
    // 563 / 256 is exactly 2.19921875 and 563 is 0x233, so the exponent survives storage in 8.8
    // form without rounding and the expected curve can use it directly.
    WriteCurves(h, cmsBuildGamma(nullptr, 563.0 / 256));
    Save(h, "gamma");
    const ProfileBytes p = Load("gamma");
    // Confirms that lcms2 wrote a curve of one entry: the count lies 8 bytes into the tag and the
    // first value 12 bytes in. With a sampled curve instead, the loop below would pass without
    // reaching the gamma path.
    ASSERT_EQ(vast::load_be32(&p.bytes[p.Tag("rTRC") + 8]), 1u);
    ASSERT_EQ(vast::load_be16(&p.bytes[p.Tag("rTRC") + 12]), 0x0233);
    Xform t;
    ASSERT_EQ(clr_ReadProfile(&t.x, "C:\\icc\\gamma.icc"), 0);
    for (int i = 0; i < 256; ++i) {
        // Curve entries are 16-bit. For i = 128 the value is 65535 * 0.50196^2.19921875, about
        // 14,394; i = 255 gives the full 65535.
        const double expected = std::floor(65535.0 * std::pow(i / 255.0, 2.19921875));
        ASSERT_NEAR(t.x.curves[0][i], expected, 1) << i;
    }
}

// Two well-formed profiles are the starting point, and each case spoils one place in a fresh copy,
// so the code returned belongs to that one change.
TEST_F(IccXform, BadProfilesAreRefusedWithTheirCodes) {
    Save(SrgbMonitorProfile(), "good");
    Save(ScannerProfile(false, true, 5, 16, 16), "scanner");
    const ProfileBytes good = Load("good"), scanner = Load("scanner");

    auto put32 = [](ProfileBytes& p, size_t at, uint32_t v) { vast::store_be32(&p.bytes[at], v); };
    // Overwrites the four-letter signature in the tag table and leaves the tag's data in place, so
    // a lookup by the old name finds nothing while sizes and offsets stay valid.
    auto rename = [](ProfileBytes& p, const char* from, const char* to) {
        std::memcpy(&p.bytes[p.Entry(from)], to, 4);
    };
    struct Case {
        const char* what;
        bool fromScanner;
        std::function<void(ProfileBytes&)> mutate;
        int code;
    };
    // Entry gives the place of a tag's 12-byte table entry (signature, offset at +4, size at +8),
    // Tag the place of its data. Offsets below 128 lie in the header, and 128 is the tag count.
    // The huge counts aim at wrapping arithmetic: 0xFFFFFFFF entries of 12 bytes after the first
    // 132 bytes would end at byte 120 in 32 bits, which looks as if it fits.
    const Case cases[] = {
        {"short header", false, [](ProfileBytes& p) { p.bytes.resize(100); }, -3},
        {"no acsp", false, [&](ProfileBytes& p) { put32(p, 36, 0x61637370 ^ 1); }, -5},
        {"gray data", false, [&](ProfileBytes& p) { put32(p, 16, 0x47524159); }, -6},
        {"printer class", false, [&](ProfileBytes& p) { put32(p, 12, 0x70727472); }, -6},
        {"monitor with Lab", false, [&](ProfileBytes& p) { put32(p, 20, 0x4C616220); }, -6},
        {"Luv connection", false, [&](ProfileBytes& p) { put32(p, 20, 0x4C757620); }, -7},
        {"no tags", false, [&](ProfileBytes& p) { put32(p, 128, 0); }, -7},
        {"missing curve", false, [&](ProfileBytes& p) { rename(p, "bTRC", "xTRC"); }, -7},
        {"scanner without wtpt", true, [&](ProfileBytes& p) { rename(p, "wtpt", "xtpt"); }, -7},
        {"tag count past the file", false, [&](ProfileBytes& p) { put32(p, 128, 0x10000000); },
         -3},
        {"tag count near 2^32", false, [&](ProfileBytes& p) { put32(p, 128, 0xFFFFFFFF); }, -3},
        {"tag offset past the file", false,
         [&](ProfileBytes& p) { put32(p, p.Entry("rXYZ") + 4, uint32_t(p.bytes.size())); }, -3},
        {"tag size past the file", false,
         [&](ProfileBytes& p) { put32(p, p.Entry("rTRC") + 8, 0xFFFFFFF0); }, -3},
        {"short XYZ tag", false, [&](ProfileBytes& p) { put32(p, p.Entry("wtpt") + 8, 12); }, -3},
        {"curve count past its tag", false,
         [&](ProfileBytes& p) { put32(p, p.Tag("gTRC") + 8, 0x7FFFFFFF); }, -3},
        {"grid of one point", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 1; }, -8},
        {"grid of no points", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 0; }, -8},
        {"input table of one entry", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 48], 1); }, -8},
        {"output table of one entry", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 50], 1); }, -8},
        {"output table past the tag", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 50], 0xFFFF); }, -8},
        {"grid past the tag", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 200; },
         -8},
        {"four input channels", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 8] = 4; },
         -8},
    };
    Xform t;
    for (const Case& c : cases) {
        // A copy for each case keeps the changes from adding up.
        ProfileBytes p = c.fromScanner ? scanner : good;
        c.mutate(p);
        EXPECT_EQ(clr_ReadProfile(&t.x, SaveBytes(p, "bad").c_str()), c.code) << c.what;
        EXPECT_EQ(t.x.mode, CLR_XFORM_NONE) << c.what;
        EXPECT_EQ(t.x.lut, nullptr) << c.what;
        // A refused transform copies.
        EXPECT_EQ(Apply(t.x, 1, 2, 3), (std::array<int, 3>{1, 2, 3})) << c.what;
    }
    // A null path gives the same code as a missing file. The null transform is tried with a
    // profile that exists, so -1 can't come from the file.
    EXPECT_EQ(clr_ReadProfile(&t.x, "C:\\icc\\missing.icc"), -2);
    EXPECT_EQ(clr_ReadProfile(&t.x, nullptr), -2);
    EXPECT_EQ(clr_ReadProfile(nullptr, "C:\\icc\\good.icc"), -1);
    // A scanner table that was built is dropped by the next failed reading.
    ASSERT_EQ(clr_ReadProfile(&t.x, "C:\\icc\\scanner.icc"), 0);
    // Without a table in place here, the null check after the failed reading would prove nothing.
    ASSERT_NE(t.x.lut, nullptr);
    EXPECT_EQ(clr_ReadProfile(&t.x, "C:\\icc\\missing.icc"), -2);
    EXPECT_EQ(t.x.lut, nullptr);
}

// Every count and size at the last value that fits is read, and one unit
// of its field past it is refused.
TEST_F(IccXform, CountsAtTheEndOfTheirRoom) {
    // The three base profiles cover the curve tags of a monitor and both table forms of a scanner;
    // EdgeCases derives its variants from their bytes.
    Save(SrgbMonitorProfile(), "monitor");
    Save(ScannerProfile(false, true, 5, 16, 16), "lut16");
    Save(ScannerProfile(true, false, 3, 256, 256), "lut8");
    Xform t;
    for (const EdgeCase& c : EdgeCases(Load("monitor"), Load("lut16"), Load("lut8"))) {
        // Tells the two kinds of refusal apart: -8 for a table whose own counts don't fit, -3 for
        // the other cases that run out of room.
        const int code = c.expect == Edge::Read ? 0 : c.expect == Edge::BadLut ? -8 : -3;
        EXPECT_EQ(clr_ReadProfile(&t.x, SaveBytes(c.profile, "edge").c_str()), code) << c.what;
        // The mode must be set exactly when the profile was read. As t is shared by the loop, a
        // refusal right after a good profile also has to clear the earlier result.
        EXPECT_EQ(t.x.mode != CLR_XFORM_NONE, c.expect == Edge::Read) << c.what;
    }
}

// The 12-bit output of the matrix goes through the output table: an
// identity matrix and curves that hit every 12-bit value show all 4,096
// entries, compared with IEC 61966-2-1 rounded.
TEST(IccOutput, TableIsTheSrgbEncoding) {
    // Filled by hand instead of from a profile, with no table allocated, so there is nothing to
    // release and a plain COLORXFORM will do.
    COLORXFORM x{};
    x.mode = CLR_XFORM_MATRIX;
    for (int i = 0; i < 3; ++i) {
        x.matrix[i][i] = 65536;
    }
    // A channel has 256 curve entries but the output table 4,096, so the curves are refilled 16
    // times, each time covering the next 256 values. The shift by 4 puts a 12-bit value at the top
    // of the 16-bit entry: 261 is stored as 4176, and 4095 as 65520, which still fits a WORD.
    for (int base = 0; base < 4096; base += 256) {
        for (int c = 0; c < 3; ++c) {
            for (int j = 0; j < 256; ++j) {
                x.curves[c][j] = WORD((base + j) << 4);
            }
        }
        for (int j = 0; j < 256; ++j) {
            const double v = (base + j) / 4095.0;
            // The straight part of the curve covers entries 0 to 12: entry 12 is 0.00293, giving
            // 12.92 * 0.00293 * 255 = 9.65, rounded to 10. Entry 13 is already 0.00317 and takes
            // the power branch.
            const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            const int expected = int(std::lround(255 * e));
            const auto out = Apply(x, j, j, j);
            ASSERT_EQ(out[0], expected) << base + j;
            ASSERT_EQ(out[2], expected) << base + j;
        }
    }
}

TEST(IccStandardSpace, MatrixWhiteCubeAndRefusals) {
    Xform t;
    // One matrix from linear RGB to XYZ for each temperature, in the order of the temperatures
    // array; both are indexed by s and must stay in step.
    const double primaries[3][3][3] = {
        {{0.4333, 0.3961, 0.1349}, {0.2178, 0.7125, 0.0697}, {0.0147, 0.0911, 0.7236}},
        {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}},
        {{0.3918, 0.3208, 0.2368}, {0.2074, 0.7177, 0.0749}, {0.0249, 0.1534, 1.2275}}};
    const int temperatures[3] = {5000, 6500, 9300};
    // Takes XYZ to linear sRGB. Multiplied by the 6500 K primaries it comes out close to the
    // identity, which is why that space needs no correction at white.
    const Matrix k = {{{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}}};
    for (int s = 0; s < 3; ++s) {
        // Gamma is passed in tenths: 10 is a linear space and 22 an exponent of 2.2, so the model
        // divides by 10.0.
        for (int gamma : {10, 22}) {
            ASSERT_EQ(clr_SetupStandardSpace(&t.x, temperatures[s], gamma), 0);
            EXPECT_EQ(t.x.mode, CLR_XFORM_MATRIX);
            EXPECT_EQ(t.x.whiteCubeOn, temperatures[s] == 6500 ? 0u : 1u);
            Matrix p{};
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    p[i][j] = primaries[s][i][j];
                }
            }
            const Matrix m = Multiply(k, p);
            // Below the white cube the matrix of the model.
            for (int r = 0; r < 240; r += 31) {
                // The different steps keep the channels from moving together, and the highest
                // samples are 217, 232 and 222, so the correction near white stays out of this
                // comparison.
                for (int g = 0; g < 240; g += 29) {
                    for (int b = 0; b < 240; b += 37) {
                        const double in[3] = {std::pow(r / 255.0, gamma / 10.0),
                                              std::pow(g / 255.0, gamma / 10.0),
                                              std::pow(b / 255.0, gamma / 10.0)};
                        const auto out = Apply(t.x, r, g, b);
                        for (int c = 0; c < 3; ++c) {
                            const double lin = m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2];
                            ASSERT_NEAR(out[c], Encode(lin), 2.0)
                                << temperatures[s] << " " << r << "," << g << "," << b;
                        }
                    }
                }
            }
        }
    }
    // The warm and cold spaces keep white; 6500 K follows its matrix there.
    for (int temperature : {5000, 9300}) {
        // The matrix alone would not do this: for 5000 K the blue row gives 0.0536 - 0.2040 +
        // 0.8767 = 0.7263 at white, which encodes to about 221. The white cube is what brings it
        // to 255.
        ASSERT_EQ(clr_SetupStandardSpace(&t.x, temperature, 22), 0);
        EXPECT_EQ(Apply(t.x, 255, 255, 255), (std::array<int, 3>{255, 255, 255})) << temperature;
    }
    ASSERT_EQ(clr_SetupStandardSpace(&t.x, 6500, 22), 0);
    const auto white6500 = Apply(t.x, 255, 255, 255);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(white6500[c], 255, 1);
    }
    // Each pair has one value that is not offered, next to one that is. The first follows a
    // successful set-up, so a refusal must also clear a working transform.
    for (auto [temperature, gamma] : {std::pair{5500, 22}, {6500, 20}, {0, 10}, {6500, 30}}) {
        EXPECT_EQ(clr_SetupStandardSpace(&t.x, temperature, gamma), -1);
        EXPECT_EQ(t.x.mode, CLR_XFORM_NONE);
    }
    EXPECT_EQ(clr_SetupStandardSpace(nullptr, 6500, 22), -1);
    EXPECT_EQ(clr_ReleaseXform(nullptr), -1);
    // No transform, or none set up: pixels are copied; null buffers are left.
    const BYTE in[6] = {1, 2, 3, 250, 251, 252};
    BYTE out[6] = {};
    clr_ApplyXform(nullptr, in, out, 2);
    EXPECT_EQ(std::memcmp(in, out, 6), 0);
    // Clears the result of the first copy, or the second comparison would pass even if nothing
    // were written. The transform has mode CLR_XFORM_NONE here, left by the refused set-ups above.
    std::memset(out, 0, sizeof out);
    clr_ApplyXform(&t.x, in, out, 2);
    EXPECT_EQ(std::memcmp(in, out, 6), 0);
    clr_ApplyXform(&t.x, nullptr, out, 2);
    clr_ApplyXform(&t.x, in, nullptr, 2);
}

// The colour context of a document builds its transforms from the devmode.
class IccDocument : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        fs::create_directories(HostFile("c/icc"));
        // A matrix profile with sRGB's own colorants and white but gamma 1.8, so a conversion
        // changes the tone curve and greys stay grey.
        cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
        WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
        WriteColorants(h, kSrgbXy, kD65);
        WriteCurves(h, cmsBuildGamma(nullptr, 1.8));
        ASSERT_TRUE(cmsSaveProfileToFile(h, HostFile("c/icc/gamma18.icc").c_str()));
        cmsCloseProfile(h);
        ClearMessageBoxes();
    }
    void TearDown() override {
        // Boxes are cleared before and after each test because the tests count the whole
        // transcript.
        ClearMessageBoxes();
        EngineTest::TearDown();
    }
    static void Set(PDEV* p, WORD id, WORD type, ULONG_PTR v) {
        ASSERT_EQ(item_SetByType(&p->devmode, p->devData, id, type, v), 0) << id;
    }
    static void SetPath(PDEV* p, WORD id, const char16_t* path) {
        // The size is in bytes and includes the closing null: C:\icc\gamma18.icc has 18
        // characters, so (18 + 1) * 2 = 38.
        const DWORD bytes = DWORD((std::char_traits<char16_t>::length(path) + 1) * 2);
        ASSERT_EQ(item_SetTyped(&p->devmode, p->devData, id, 6, bytes, ULONG_PTR(path)), 0);
    }
    // ICC matching with the first profile for text and graphics; images use
    // the first profile too (imageUsesFirst 1) or the second.
    static void UseProfiles(PDEV* p, const char16_t* first, const char16_t* second,
                            DWORD imageUsesFirst) {
        // The items must be set before StartDoc, which builds the colour context from them.
        // Without a second path, item 1833 keeps whatever it held; item 1304 goes off only if
        // there is neither a second path nor a wish to share the first.
        Set(p, 293, 2, 2);
        Set(p, 286, 2, 2);
        Set(p, 1303, 1, 1);
        Set(p, 1304, 1, second || imageUsesFirst ? 1 : 0);
        Set(p, 1305, 1, imageUsesFirst);
        SetPath(p, 1832, first);
        if (second) {
            SetPath(p, 1833, second);
        }
    }
    int StartDoc(PDEV* p) {
        // job_Init has to come before job_StartDoc. The result of the start is returned unchecked
        // because some tests expect it to fail; the caller ends the job with job_Cleanup in both
        // cases.
        EXPECT_EQ(job_Init(p, printer_), 0);
        return job_StartDoc(p, u"Test", nullptr);
    }
};

TEST_F(IccDocument, ProfilesBecomeTheContextsTransforms) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    UseProfiles(p, u"C:\\icc\\gamma18.icc", nullptr, 1);
    ASSERT_EQ(StartDoc(p), 0);
    COLORCTX* c = p->colorCtx;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->settingsFlags & (CLR_PROFILE | CLR_IMAGE_PROFILE), CLR_PROFILE | CLR_IMAGE_PROFILE);
    ASSERT_NE(c->profileXform, nullptr);
    EXPECT_EQ(c->imageProfileXform, c->profileXform) << "one transform serves both";
    EXPECT_EQ(c->profileXform->mode, CLR_XFORM_MATRIX);
    EXPECT_TRUE(MessageBoxTranscript().empty());

    // A graphics colour goes through the profile: a mid grey of a gamma 1.8
    // space is lighter in sRGB.
    const BYTE grey[3] = {128, 128, 128};
    BYTE out[3] = {};
    *p->colorCheck = CLR_UNKNOWN;
    // The argument before FALSE selects the kind of object: 1 here fills graphicsPlan, while the 0
    // in the standard space test fills textPlan.
    ASSERT_EQ(clr_ConvertObject(c, p->colorCheck, p, grey, out, 1, 1, 1, FALSE), 1);
    EXPECT_EQ(c->graphicsPlan & CLR_PLAN_PROFILE, CLR_PLAN_PROFILE);
    BYTE direct[3];
    clr_ApplyXform(c->profileXform, grey, direct, 1);
    EXPECT_EQ(std::memcmp(out, direct, 3), 0);
    // Worked out, 128 becomes (128 / 255)^1.8 = 0.289 in linear light and about 146 after the sRGB
    // encoding. The limit of 135 lies clear of both that and the unconverted 128.
    EXPECT_GT(out[1], 135);
    job_Cleanup(p);
    EXPECT_EQ(p->colorCtx, nullptr);

    // Images with their own profile get the second transform.
    UseProfiles(p, u"C:\\icc\\gamma18.icc", u"C:\\icc\\gamma18.icc", 0);
    ASSERT_EQ(StartDoc(p), 0);
    ASSERT_NE(p->colorCtx->imageProfileXform, nullptr);
    // Both paths name the same file, yet two transforms are expected: sharing follows from the
    // setting, not from equal paths.
    EXPECT_NE(p->colorCtx->imageProfileXform, p->colorCtx->profileXform);
    job_Cleanup(p);
}

TEST_F(IccDocument, AnUnusableProfileAsksTheUser) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    // A file that is no profile.
    std::ofstream(HostFile("c/icc/broken.icc")) << "not a profile";
    UseProfiles(p, u"C:\\icc\\broken.icc", u"C:\\icc\\gamma18.icc", 0);
    // The answer is queued first because the box appears, and is answered, inside StartDoc.
    PushMessageBoxAnswer(IDOK);
    ASSERT_EQ(StartDoc(p), 0) << "OK prints without the profile";
    ASSERT_NE(p->colorCtx, nullptr);
    EXPECT_EQ(p->colorCtx->profileXform, nullptr);
    // The second path is a good profile, so a null transform here comes from the refusal of the
    // first one and not from its own file.
    EXPECT_EQ(p->colorCtx->imageProfileXform, nullptr) << "the image profile is not tried";
    EXPECT_EQ(p->colorCtx->xforms[0].mode, CLR_XFORM_NONE);
    auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(u"C:\\icc\\broken.icc"), std::u16string::npos);
    job_Cleanup(p);

    // The second profile unusable, Cancel: the document start fails.
    UseProfiles(p, u"C:\\icc\\gamma18.icc", u"C:\\icc\\missing.icc", 0);
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_NE(StartDoc(p), 0);
    EXPECT_EQ(p->colorCtx, nullptr);
    boxes = MessageBoxTranscript();
    // The transcript was not cleared after the first document, so the new box is the second entry.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].text.find(u"C:\\icc\\missing.icc"), std::u16string::npos);
    job_Cleanup(p);
}

// The same question through the DDI as GDI drives it: DrvStartDoc with an
// unreadable profile for text and graphics asks once; OK prints the
// document without the profile (colours reach the engine unconverted),
// Cancel fails DrvStartDoc and every page after it.
TEST_F(IccDocument, DrvStartDocAsksAboutAnUnreadableProfile) {
    InstallEngine("recengine");
    std::ofstream(HostFile("c/icc/broken.icc")) << "not a profile";
    // Items 1304 and 1305 are off, so there is no image profile and the single box can only
    // concern the text and graphics profile.
    const gdihost::Options options =
        HostOptions({{293, 2, 2}, {286, 2, 2}, {1303, 1, 1}, {1304, 1, 0}, {1305, 1, 0}});
    for (const int answer : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(answer);
        // Both answers run in one test, so the boxes and the engine log are emptied each round;
        // the counts below are meant for one document.
        ClearMessageBoxes();
        ClearLog();
        gdihost::GdiHost host(options);
        ASSERT_TRUE(host.Load() && host.EnablePdev() && host.EnableSurface()) << host.FailedCall();
        // The profile path lies in the devmode's extension, which the
        // interface library sends at the document's start; written here as
        // that message would.
        SetPath(reinterpret_cast<PDEV*>(host.Pdev()), 1832, u"C:\\icc\\broken.icc");
        PushMessageBoxAnswer(answer);
        const bool started = host.StartDoc(u"Profile");
        const auto boxes = MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, u"Error");
        EXPECT_NE(boxes[0].text.find(u"C:\\icc\\broken.icc"), std::u16string::npos);
        EXPECT_EQ(boxes[0].type & MB_OKCANCEL, UINT(MB_OKCANCEL));
        if (answer == IDCANCEL) {
            EXPECT_FALSE(started);
            EXPECT_FALSE(host.StartPage()) << "the document failed";
            // A document that failed to start must still be closed; the log then shows that no
            // page reached the engine.
            EXPECT_TRUE(host.EndDoc(true));
            EXPECT_EQ(Count("KR_StartPage"), 0);
            continue;
        }
        ASSERT_TRUE(started) << "OK prints without the profile";
        ASSERT_TRUE(host.StartPage());
        gdihost::Painter paint(host);
        auto rect = gdihost::NewPath(gdihost::RectangleOutline(10, 10, 50, 50));
        auto none = gdihost::TrivialClip();
        EXPECT_TRUE(paint.Fill(rect.get(), none.get(), *gdihost::Brush::Solid(0x806040)));
        ASSERT_TRUE(host.SendPage());
        ASSERT_TRUE(host.EndDoc()) << host.FailedCall();
        // The brush colour 0x806040 has red in its lowest byte, as GDI keeps colours, and the
        // engine logs red first. The order is turned round but the three values are unchanged,
        // which shows that no transform was applied.
        EXPECT_EQ(Count("KR_SetSolidColor 2 4 406080"), 1) << Log();
        EXPECT_EQ(Count("KR_ShowPage"), 1);
    }
}

TEST_F(IccDocument, StandardSpaceConvertsColours) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    Set(p, 293, 2, 2);
    // Value 1 selects the standard colour space, where UseProfiles sets 2 for profiles.
    Set(p, 286, 2, 1);
    Set(p, 287, 3, 0); // 5000 K
    Set(p, 288, 3, 3); // gamma 2.2
    ASSERT_EQ(StartDoc(p), 0);
    COLORCTX* c = p->colorCtx;
    ASSERT_NE(c->standardXform, nullptr);
    EXPECT_EQ(c->standardXform->whiteCubeOn, 1u);
    // White tests the white cube and the second pixel an ordinary colour; converting them in one
    // call also shows that the step from pixel to pixel is right.
    const BYTE px[6] = {255, 255, 255, 40, 200, 90};
    BYTE out[6] = {};
    *p->colorCheck = CLR_UNKNOWN;
    ASSERT_EQ(clr_ConvertObject(c, p->colorCheck, p, px, out, 2, 1, 0, FALSE), 1);
    EXPECT_EQ(c->textPlan & CLR_PLAN_STANDARD, CLR_PLAN_STANDARD);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    BYTE direct[3];
    clr_ApplyXform(c->standardXform, px + 3, direct, 1);
    EXPECT_EQ(std::memcmp(out + 3, direct, 3), 0);
    job_Cleanup(p);
    // Index 3 of the temperature gives no space and no error.
    Set(p, 287, 3, 3);
    ASSERT_EQ(StartDoc(p), 0);
    // The flag still says that a standard space was asked for, so code using the context has to
    // test the pointer and not the flag alone.
    EXPECT_EQ(p->colorCtx->settingsFlags & CLR_STANDARD_SPACE, CLR_STANDARD_SPACE);
    EXPECT_EQ(p->colorCtx->standardXform, nullptr);
    job_Cleanup(p);
}

} // namespace
} // namespace vast::testing
