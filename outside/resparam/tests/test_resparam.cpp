// The resource-parameter library, loaded by name as the engine loads it:
// every request answered with a buffer of the size the engine reads, stable
// addresses, the page limit per index settable, and failure on demand. Its
// colour tables are held to lcms2's own transforms from sRGB into the
// printer's profiles that the build wrote, with the rendering intent each
// choice names.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "sandbox.h"
#include "win32/base.h"
#include "win32/loader.h"

namespace {

typedef void* (*GetBufferFn)(int32_t, int32_t);
typedef int32_t (*GetNumberFn)(int32_t, int32_t);
typedef void (*SetLimitFn)(int32_t, int32_t);
typedef void (*SetFailingFn)(int32_t);
typedef void (*ResetFn)();

class ResParamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryW(u"VASTRPRM.DLL");
        ASSERT_NE(module_, nullptr);
        getBuffer_ = reinterpret_cast<GetBufferFn>(GetProcAddress(module_, "RES_GetBuffer"));
        getNumber_ = reinterpret_cast<GetNumberFn>(GetProcAddress(module_, "RES_GetNumber"));
        setLimit_ = reinterpret_cast<SetLimitFn>(GetProcAddress(module_, "RES_Test_SetPageLimit"));
        setFailing_ =
            reinterpret_cast<SetFailingFn>(GetProcAddress(module_, "RES_Test_SetFailing"));
        reset_ = reinterpret_cast<ResetFn>(GetProcAddress(module_, "RES_Test_Reset"));
        ASSERT_TRUE(getBuffer_ && getNumber_ && setLimit_ && setFailing_ && reset_);
        reset_();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            reset_();
            FreeLibrary(module_);
        }
    }
    HMODULE module_ = nullptr;
    GetBufferFn getBuffer_ = nullptr;
    GetNumberFn getNumber_ = nullptr;
    SetLimitFn setLimit_ = nullptr;
    SetFailingFn setFailing_ = nullptr;
    ResetFn reset_ = nullptr;
};

uint32_t Le32(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(ResParamTest, EveryRequestHasABlockOfTheReadSize) {
    // The last byte the engine reads of each block is touched (ASan checks it).
    struct Case {
        int32_t category, index;
        size_t size;
    };
    const Case cases[] = {{100, 1000, 816},  {100, 1003, 816}, {101, 1, 20428}, {101, 2, 20428},
                          {103, 4000, 1024}, {103, 4501, 256}, {104, 1, 28},    {105, 6, 1068},
                          {106, 0x104, 36},  {106, 0x306, 36}};
    for (const Case& c : cases) {
        const auto* b = static_cast<const uint8_t*>(getBuffer_(c.category, c.index));
        ASSERT_NE(b, nullptr) << c.category << "/" << c.index;
        volatile uint8_t last = b[c.size - 1];
        (void)last;
        EXPECT_EQ(getBuffer_(c.category, c.index), b); // stable address
    }
    const auto* screen = static_cast<const uint8_t*>(getBuffer_(102, 3002));
    ASSERT_NE(screen, nullptr);
    const int w = screen[0] | screen[1] << 8, rows = screen[2] | screen[3] << 8;
    volatile uint8_t last = screen[12 + w * rows - 1];
    (void)last;
    // Every digital-filter block keeps flat areas: its taps sum to 4,096 (1.0).
    for (int32_t index : {0, 1, 7, 0x104, -3}) {
        const auto* df = static_cast<const uint8_t*>(getBuffer_(106, index));
        ASSERT_NE(df, nullptr);
        for (int c = 0; c < 4; ++c) {
            const uint8_t* g = df + 4 + 8 * c;
            auto tap = [g](int j) { return int32_t(int16_t(g[2 * j] | g[2 * j + 1] << 8)); };
            EXPECT_EQ(tap(0) + 2 * (tap(1) + tap(2) + tap(3)), 4096) << index << "/" << c;
            EXPECT_LT(tap(1), 0) << "a sharpening";
        }
    }
    EXPECT_EQ(getBuffer_(99, 0), nullptr);
}

float Float(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST_F(ResParamTest, KT40TablesHoldValidEntriesAndASideCanBeReplaced) {
    for (int32_t side = 0; side <= 1; ++side) {
        const auto* t = static_cast<const uint8_t*>(getBuffer_(100, 1000 + side));
        ASSERT_NE(t, nullptr);
        for (int k = 0; k < 4; ++k) {
            const uint8_t* entry = t + k * 204;
            EXPECT_GT(Float(entry), 0.0f);
            EXPECT_GT(Float(entry + 4), 0.0f);
            const int32_t count = int32_t(Le32(entry + 8));
            EXPECT_TRUE(count >= 1 && count <= 8) << count;
            int32_t tolerance = -1;
            for (int i = 0; i < 8; ++i) {
                const uint8_t* set = entry + 12 + i * 24;
                EXPECT_GT(int32_t(Le32(set)), tolerance); // rising
                tolerance = int32_t(Le32(set));
                EXPECT_EQ(Le32(set + 4), 0u);
                EXPECT_EQ(Le32(set + 8), 0x1Fu);
                EXPECT_EQ(Le32(set + 12), 0x1Fu);
                EXPECT_LE(Le32(set + 16), 2u);
                const uint32_t e = Le32(set + 20);
                EXPECT_TRUE(e >= 1 && e <= 16) << e;
            }
        }
    }
    typedef void (*SetTableFn)(int32_t, const void*);
    auto setTable = reinterpret_cast<SetTableFn>(GetProcAddress(module_, "RES_Test_SetKT40Table"));
    ASSERT_NE(setTable, nullptr);
    const auto* front = static_cast<const uint8_t*>(getBuffer_(100, 1001));
    uint32_t words[204];
    for (uint32_t i = 0; i < 204; ++i) {
        words[i] = 1000 + i;
    }
    setTable(1, words);
    EXPECT_EQ(getBuffer_(100, 1001), front); // same address, new words
    EXPECT_EQ(Le32(front + 4 * 203), 1203u);
    EXPECT_NE(Le32(getBuffer_(100, 1000)), 1000u); // the other side is untouched
    reset_();
    EXPECT_EQ(Float(front), 1.0f);
}

TEST_F(ResParamTest, PageLimitsAreSettableAndFailureOnDemand) {
    EXPECT_EQ(getNumber_(100, 3), 32);
    setLimit_(3, 5);
    EXPECT_EQ(getNumber_(100, 3), 5);
    EXPECT_EQ(getNumber_(100, 4), 32);
    setFailing_(1);
    EXPECT_EQ(getBuffer_(104, 1), nullptr);
    EXPECT_EQ(getNumber_(100, 3), -1);
    setFailing_(0);
    EXPECT_NE(getBuffer_(104, 1), nullptr);
}

// Each rendering-table number the graphics library sends, the printer
// profile and the intent its choice names: a pair of numbers serves one
// choice, the first for graphics and text, the second for images.
struct TableKind {
    int32_t number;
    const char* profile;
    int intent;
};
const TableKind kKinds[] = {
    // Automatic and CAD: lines and fills exact, photographs perceptual.
    {1, "medium", INTENT_RELATIVE_COLORIMETRIC},
    {2, "medium", INTENT_PERCEPTUAL},
    // Presentation: vivid, photographs with little black.
    {3, "medium", INTENT_SATURATION},
    {4, "light", INTENT_SATURATION},
    // Photographs and Graphics: smooth, with little black.
    {5, "light", INTENT_PERCEPTUAL},
    {6, "light", INTENT_PERCEPTUAL},
    // Text and Lines: exact, greys in black.
    {7, "heavy", INTENT_RELATIVE_COLORIMETRIC},
    {8, "heavy", INTENT_PERCEPTUAL},
    // Choices the model does not list: as Automatic.
    {9, "medium", INTENT_RELATIVE_COLORIMETRIC},
    {10, "medium", INTENT_PERCEPTUAL},
    {13, "medium", INTENT_RELATIVE_COLORIMETRIC},
    {14, "medium", INTENT_PERCEPTUAL},
    // Windows ICM: contrast, colorimetric, saturation (and absolute).
    {15, "medium", INTENT_PERCEPTUAL},
    {16, "medium", INTENT_PERCEPTUAL},
    {17, "medium", INTENT_RELATIVE_COLORIMETRIC},
    {18, "medium", INTENT_RELATIVE_COLORIMETRIC},
    {19, "medium", INTENT_SATURATION},
    {20, "medium", INTENT_SATURATION},
    // Vivid photographs.
    {23, "medium", INTENT_SATURATION},
    {24, "vivid", INTENT_PERCEPTUAL},
};

std::string ProfilePath(const char* name) {
    return vast::testing::BinaryDir() + "/share/resparam/printer-" + name + ".icc";
}

// Every entry of every table is lcms2's transform of its grid point (blue
// 16 b, green 16 g, red 16 r, 255 for 16) from sRGB into its profile with
// its intent, as C, M, Y, K toner bytes, the input curves the identity and
// the header the number; numbers no choice sends get table 1.
TEST_F(ResParamTest, EachColourTableIsLcms2sTransformIntoItsProfileWithItsIntent) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_NE(srgb, nullptr);
    for (const TableKind& k : kKinds) {
        SCOPED_TRACE("table " + std::to_string(k.number));
        cmsHPROFILE printer = cmsOpenProfileFromFile(ProfilePath(k.profile).c_str(), "r");
        ASSERT_NE(printer, nullptr) << ProfilePath(k.profile);
        EXPECT_EQ(cmsGetColorSpace(printer), cmsSigCmykData);
        EXPECT_EQ(cmsGetDeviceClass(printer), cmsSigOutputClass);
        cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, printer, TYPE_CMYK_DBL, k.intent,
                                             cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(printer);
        ASSERT_NE(x, nullptr);
        const auto* t = static_cast<const uint8_t*>(getBuffer_(101, k.number));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(Le32(t), uint32_t(k.number));
        for (int c = 0; c < 3; ++c) {
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(t[8 + c * 256 + v], v) << "curve " << c;
            }
        }
        int worst = 0;
        auto grid = [](int i) { return i == 16 ? 255.0 : 16.0 * i; };
        for (int b = 0; b < 17; ++b) {
            for (int g = 0; g < 17; ++g) {
                for (int r = 0; r < 17; ++r) {
                    const double rgb[3] = {grid(r) / 255, grid(g) / 255, grid(b) / 255};
                    double cmyk[4];
                    cmsDoTransform(x, rgb, cmyk, 1);
                    const uint8_t* e = t + 776 + (289 * b + 17 * g + r) * 4;
                    for (int i = 0; i < 4; ++i) {
                        worst = std::max(worst, std::abs(e[i] - int(std::lround(cmyk[i] * 2.55))));
                    }
                }
            }
        }
        EXPECT_LE(worst, 1) << "a toner byte off lcms2's";
        // White paper takes no toner.
        EXPECT_EQ(Le32(t + 776 + 4912 * 4), 0u);
        cmsDeleteTransform(x);
    }
    cmsCloseProfile(srgb);
    for (int32_t other : {0, 11, 12, 21, 22, 25, 255, -1}) {
        EXPECT_EQ(getBuffer_(101, other), getBuffer_(101, 1)) << other;
    }
}

// A profile takes every colour the printer can print back to toners that
// print it (a round trip through lcms2: toners to Lab by the profile's
// AToB table, Lab to toners by its colorimetric BToA table, and back):
// within a few units of Lab, as the tables' grids allow, under every black
// generation, whatever toners first made the colour.
TEST_F(ResParamTest, ColorimetricPrintsEveryColourThePrinterHasAsItself) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    ASSERT_NE(lab, nullptr);
    for (const char* name : {"light", "medium", "heavy"}) {
        SCOPED_TRACE(name);
        cmsHPROFILE printer = cmsOpenProfileFromFile(ProfilePath(name).c_str(), "r");
        ASSERT_NE(printer, nullptr);
        cmsHTRANSFORM toLab = cmsCreateTransform(printer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        cmsHTRANSFORM toToner =
            cmsCreateTransform(lab, TYPE_Lab_DBL, printer, TYPE_CMYK_DBL,
                               INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(printer);
        ASSERT_TRUE(toLab && toToner);
        double sum = 0;
        int count = 0;
        for (int c = 0; c <= 100; c += 25) {
            for (int m = 0; m <= 100; m += 25) {
                for (int y = 0; y <= 100; y += 25) {
                    for (int k = 0; k <= 100; k += 25) {
                        const double toner[4] = {double(c), double(m), double(y), double(k)};
                        cmsCIELab colour, back;
                        double again[4];
                        cmsDoTransform(toLab, toner, &colour, 1);
                        cmsDoTransform(toToner, &colour, again, 1);
                        cmsDoTransform(toLab, again, &back, 1);
                        const double de = cmsDeltaE(&colour, &back);
                        EXPECT_LT(de, 8.0) << c << "," << m << "," << y << "," << k;
                        sum += de;
                        ++count;
                    }
                }
            }
        }
        EXPECT_LT(sum / count, 1.5);
        cmsDeleteTransform(toToner);
        cmsDeleteTransform(toLab);
    }
    cmsCloseProfile(lab);
}

// sRGB's six corners print, under perceptual and under saturation, nearly
// as colourful as the printer's solid of the same name (as its profile
// measures them): sRGB's yellow as the printer's yellow, not as a paler
// colour of sRGB's own hue, which the printer cannot match.
TEST_F(ResParamTest, SrgbsCornersPrintAsThePrintersSolids) {
    cmsHPROFILE printer = cmsOpenProfileFromFile(ProfilePath("medium").c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(printer && lab && srgb);
    cmsHTRANSFORM toLab = cmsCreateTransform(printer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(toLab, nullptr);
    struct Corner {
        const char* name;
        double rgb[3];
        double solid[4]; // the printer's toners of that colour, per cent
    } corners[] = {
        {"red", {1, 0, 0}, {0, 100, 100, 0}},   {"yellow", {1, 1, 0}, {0, 0, 100, 0}},
        {"green", {0, 1, 0}, {100, 0, 100, 0}}, {"cyan", {0, 1, 1}, {100, 0, 0, 0}},
        {"blue", {0, 0, 1}, {100, 100, 0, 0}},  {"magenta", {1, 0, 1}, {0, 100, 0, 0}},
    };
    for (int intent : {INTENT_PERCEPTUAL, INTENT_SATURATION}) {
        cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, printer, TYPE_CMYK_DBL, intent,
                                             cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(x, nullptr);
        for (const Corner& c : corners) {
            SCOPED_TRACE(std::string(c.name) +
                         (intent == INTENT_PERCEPTUAL ? " perceptual" : " saturation"));
            double toner[4];
            cmsDoTransform(x, c.rgb, toner, 1);
            cmsCIELab printed, solid;
            cmsDoTransform(toLab, toner, &printed, 1);
            cmsDoTransform(toLab, c.solid, &solid, 1);
            EXPECT_GT(std::hypot(printed.a, printed.b), 0.75 * std::hypot(solid.a, solid.b));
            // Its hue within 15 degrees of the solid's.
            const double turn = std::remainder(
                std::atan2(printed.b, printed.a) - std::atan2(solid.b, solid.a), 2 * M_PI);
            EXPECT_LT(std::fabs(turn) * 180 / M_PI, 15.0);
        }
        cmsDeleteTransform(x);
    }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(printer);
}

// The chroma (in the printer's Lab, through its profile) of a colour a
// table prints.
double PrintedChroma(cmsHTRANSFORM toLab, const uint8_t* table, int blue, int green, int red) {
    // A grid point: the table's own entry, no interpolation.
    const uint8_t* e = table + 776 + (289 * (blue / 16) + 17 * (green / 16) + red / 16) * 4;
    const double cmyk[4] = {e[0] / 2.55, e[1] / 2.55, e[2] / 2.55, e[3] / 2.55};
    cmsCIELab lab;
    cmsDoTransform(toLab, cmyk, &lab, 1);
    return std::hypot(lab.a, lab.b);
}

// The intents move colours the printer can match as they say: saturation
// prints them more saturated than colorimetric, which prints them as they
// are, and vivid photographs more saturated than plain perceptual.
TEST_F(ResParamTest, IntentsMoveColoursAsTheySay) {
    cmsHPROFILE printer = cmsOpenProfileFromFile(ProfilePath("medium").c_str(), "r");
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(printer && lab && srgb);
    cmsHTRANSFORM toLab = cmsCreateTransform(printer, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsHTRANSFORM asked = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                             INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_TRUE(toLab && asked);
    const auto* perceptual = static_cast<const uint8_t*>(getBuffer_(101, 15));
    const auto* colorimetric = static_cast<const uint8_t*>(getBuffer_(101, 17));
    const auto* saturation = static_cast<const uint8_t*>(getBuffer_(101, 19));
    const auto* vivid = static_cast<const uint8_t*>(getBuffer_(101, 24));
    // Muted colours of six hues that the printer can match, on grid points
    // (red, green, blue).
    const int patches[][3] = {{192, 128, 96}, {176, 176, 96},  {112, 160, 112},
                              {96, 160, 160}, {112, 128, 160}, {160, 112, 144}};
    for (const auto& p : patches) {
        SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]) + "," +
                     std::to_string(p[2]));
        const double rgb[3] = {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
        cmsCIELab want;
        cmsDoTransform(asked, rgb, &want, 1);
        const double c = PrintedChroma(toLab, colorimetric, p[2], p[1], p[0]);
        EXPECT_NEAR(c, std::hypot(want.a, want.b), 1.5) << "colorimetric prints the colour";
        EXPECT_GT(PrintedChroma(toLab, saturation, p[2], p[1], p[0]), c + 2);
        EXPECT_GT(PrintedChroma(toLab, vivid, p[2], p[1], p[0]),
                  PrintedChroma(toLab, perceptual, p[2], p[1], p[0]));
    }
    cmsDeleteTransform(asked);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(printer);
}

} // namespace
