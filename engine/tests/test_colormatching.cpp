// The colour-matching pipeline with the stand-in resource library: gradient
// and photo rows at the graphics library's colour and gray sets against a
// floating-point evaluation, the pure-gray paths of colours and runs, simple
// black, classes, output modes, the fast path against the general one, and
// the colour-parameter block's layout as bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "CM_Correction.h"
#include "CM_TableRun.h"
#include "ColourTestSupport.h"
#include "vast/bytes.h"

namespace {

using colourtest::MakeObject;
using colourtest::StandInResources;

class ColourMatchingTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(library_.Loaded()); }
    StandInResources library_;
};

// A destination of four-byte pixels with channel i (K, Y, M, C) at byte
// place[i], as the renderer lays out its output rows.
struct CmykRow {
    explicit CmykRow(size_t count, std::array<int, 4> place = {0, 3, 2, 1})
        : bytes(4 * count, 0xEE) {
        for (int i = 0; i < 4; ++i) {
            channel[i] = bytes.data() + place[i];
        }
        run = CM_Run{4, 4, uint32_t(count), channel};
    }
    std::vector<uint8_t> bytes;
    uint8_t* channel[4];
    CM_Run run;
};

struct SourceRow {
    explicit SourceRow(size_t count) : bytes(4 * count, 0) {
        for (int i = 0; i < 3; ++i) {
            channel[i] = bytes.data() + i;
        }
        run = CM_Run{3, 4, uint32_t(count), channel};
    }
    uint8_t* Pixel(size_t k) { return bytes.data() + 4 * k; }
    std::vector<uint8_t> bytes;
    uint8_t* channel[3];
    CM_Run run;
};

// A gradient (each channel rising at its own rate) followed by photo rows.
SourceRow TestRows() {
    SourceRow row(256 + 3 * 600);
    for (int x = 0; x < 256; ++x) {
        uint8_t* p = row.Pixel(x);
        p[0] = uint8_t(x);
        p[1] = uint8_t((3 * x) & 0xFF);
        p[2] = uint8_t(255 - x);
    }
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 600; ++x) {
            colourtest::PhotoPixel(x, 40 * y, row.Pixel(256 + 600 * y + x));
        }
    }
    return row;
}

TEST_F(ColourMatchingTest, ColourSetEqualsTheTableEvaluatedInFloatingPoint) {
    auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, colourtest::kLibraryClassWord);
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    SourceRow source = TestRows();
    for (int32_t cls : {0, 1, 2}) {
        const CM_ColorTable* table = library_.Table(cls == 2 ? 2 : 1);
        ASSERT_EQ(object->colourTables[cls], table);
        CmykRow out(source.run.count);
        ASSERT_EQ(CM_MatchRun(object.get(), &source.run, &out.run, cls), 0);
        for (uint32_t k = 0; k < source.run.count; ++k) {
            const uint8_t* p = source.Pixel(k);
            const auto model = colourtest::TableModel(table, p[0], p[1], p[2]);
            uint8_t one[4] = {p[0], p[1], p[2], 0};
            CM_MatchColor(object.get(), one, cls);
            for (int c = 0; c < 4; ++c) {
                const uint8_t got = out.channel[c][4 * k];
                ASSERT_NEAR(got, model[c], 1.0) << "class " << cls << " pixel " << k << " ch " << c;
                ASSERT_EQ(one[c], got) << "one colour and the run agree";
            }
        }
    }
    // At a grid point the colour is the table's own entry, uninterpolated:
    // blue 0, green 64, red 128 is entry 17 * 4 + 8, its bytes C, M, Y, K.
    const uint8_t* entry = library_.Table(1)->grid[17 * 4 + 8];
    uint8_t colour[4] = {0, 64, 128, 9};
    CM_MatchColor(object.get(), colour, 0);
    EXPECT_EQ(colour[0], entry[3]); // K
    EXPECT_EQ(colour[1], entry[2]); // Y
    EXPECT_EQ(colour[2], entry[1]); // M
    EXPECT_EQ(colour[3], entry[0]); // C
}

TEST_F(ColourMatchingTest, GraySetEqualsLuminanceInversionAndGrayCurve) {
    struct Case {
        uint16_t mode;
        uint32_t word;
    };
    const Case cases[] = {
        {CM_OUTPUT_BLACK, colourtest::kLibraryClassWord}, // inverted luminance
        {CM_OUTPUT_GRAY, colourtest::kLibraryClassWord},  // luminance
        {CM_OUTPUT_BLACK, 0x400},                         // gray curve of 255 - luminance
        {CM_OUTPUT_GRAY, 0x400},                          // gray curve of luminance
    };
    SourceRow source = TestRows();
    for (const Case& c : cases) {
        auto object = MakeObject(&library_.host, c.mode, c.word);
        object->block.tableSelectors[0] = 0x0501; // gray curve 5: v -> min(255, v + 5)
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        std::vector<uint8_t> gray(source.run.count, 0xEE);
        uint8_t* ch[4] = {gray.data(), gray.data(), gray.data(), gray.data()};
        const CM_Run out{1, 1, source.run.count, ch};
        ASSERT_EQ(CM_MatchRun(object.get(), &source.run, &out, 0), 0);
        const bool curve = (c.word & CM_CLASS_NO_CURVES) == 0;
        for (uint32_t k = 0; k < source.run.count; ++k) {
            const uint8_t* p = source.Pixel(k);
            const double luminance = (28.0 * p[0] + 151.0 * p[1] + 77.0 * p[2]) / 256.0;
            double v = c.mode == CM_OUTPUT_BLACK ? 255.0 - luminance : luminance;
            if (curve) {
                v = std::min(255.0, v + 5.0);
            }
            ASSERT_NEAR(gray[k], v, 1.0) << c.mode << " " << c.word << " pixel " << k;
            uint8_t one[4] = {p[0], p[1], p[2], 0x77};
            CM_MatchColor(object.get(), one, 0);
            ASSERT_EQ(one[0], gray[k]);
            ASSERT_EQ(one[3], 0x77);
        }
    }
}

TEST_F(ColourMatchingTest, PureGrayPathsOfColoursAndRuns) {
    auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0x400);
    object->block.classWords[1] = CM_CLASS_BLACK_RULE | 0x400;
    object->block.classWords[0] = CM_CLASS_GRAY_LUMINANCE | 0x400;
    object->block.classWords[2] = CM_CLASS_BLACK_RULE | 0x400;
    object->block.tableSelectors[1] = 0x0301; // text: gray curve 3
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    const uint8_t* grayCurve = object->block.toneCurves[1].curve[CM_CURVE_GRAY];
    // The image table's entry of the grid point (96, 96, 96): C, M, Y, K.
    const uint8_t* imageGray = library_.Table(2)->grid[289 * 6 + 17 * 6 + 6];
    struct Case {
        int32_t cls;
        uint8_t b, g, r;
        uint8_t k, y, m, c;
    };
    const Case cases[] = {
        // Text with the black rule: a gray that is not white prints black.
        {1, 128, 128, 128, grayCurve[255], 0, 0, 0},
        {1, 255, 255, 255, grayCurve[0], 0, 0, 0},
        // Graphics by luminance: K from the gray curve, no Y, M, C.
        {0, 100, 100, 100, uint8_t(std::min(255, 155 + 1)), 0, 0, 0},
        // An image gray goes through the colour table, not the gray rule.
        {2, 96, 96, 96, imageGray[3], imageGray[2], imageGray[1], imageGray[0]},
    };
    for (const Case& c : cases) {
        uint8_t colour[4] = {c.b, c.g, c.r, 0xAA};
        CM_MatchColor(object.get(), colour, c.cls);
        EXPECT_EQ(colour[0], c.k) << c.cls << " " << int(c.b);
        EXPECT_EQ(colour[1], c.y);
        EXPECT_EQ(colour[2], c.m);
        EXPECT_EQ(colour[3], c.c);
    }
    // A run of text takes the same path pixel by pixel: grays from the
    // pure-gray rule, colours through the table.
    SourceRow source(4);
    const uint8_t pixels[4][3] = {{128, 128, 128}, {255, 255, 255}, {0, 64, 128}, {7, 7, 7}};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(source.Pixel(k), pixels[k], 3);
    }
    CmykRow out(4, {0, 1, 2, 3});
    ASSERT_EQ(CM_MatchRun(object.get(), &source.run, &out.run, 1), 0);
    for (int k = 0; k < 4; ++k) {
        uint8_t one[4] = {pixels[k][0], pixels[k][1], pixels[k][2], 0};
        CM_MatchColor(object.get(), one, 1);
        EXPECT_EQ(std::memcmp(one, &out.bytes[4 * k], 4), 0) << "pixel " << k;
    }
    EXPECT_EQ(out.bytes[0], grayCurve[255]);
    EXPECT_EQ(out.bytes[4], grayCurve[0]);
}

TEST_F(ColourMatchingTest, SimpleBlackModesAndClasses) {
    auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK,
                             CM_CLASS_SIMPLE_BLACK | CM_CLASS_NO_CURVES);
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    EXPECT_EQ(object->colourTables[0], nullptr); // no table requested
    uint8_t red[4] = {0, 0, 255, 0};
    CM_MatchColor(object.get(), red, 0);
    EXPECT_EQ(vast::load_le32(red), 0x00FFFF00u); // K 0, Y 255, M 255, C 0
    // A destination narrower than a CMYK pixel gets nothing from simple black.
    SourceRow source(3);
    source.Pixel(1)[0] = 200;
    for (int16_t step : {1, 2, 3}) {
        std::vector<uint8_t> bytes(16, 0xEE);
        uint8_t* ch[4] = {&bytes[0], &bytes[1], &bytes[2], &bytes[3]};
        const CM_Run out{4, step, 3, ch};
        CM_MatchRun(object.get(), &source.run, &out, 0);
        EXPECT_EQ(bytes, std::vector<uint8_t>(16, 0xEE)) << step;
    }
    // Class 3 (and any other) is class 0.
    object->block.classWords[0] = CM_CLASS_GRAY_LUMINANCE | CM_CLASS_NO_CURVES;
    for (int32_t cls : {3, 7, -1}) {
        uint8_t a[4] = {50, 50, 50, 0}, b[4] = {50, 50, 50, 0};
        CM_MatchColor(object.get(), a, cls);
        CM_MatchColor(object.get(), b, 0);
        EXPECT_EQ(std::memcmp(a, b, 4), 0) << cls;
        EXPECT_EQ(a[0], 205);
    }
    // A class whose table the library does not give uses simple black.
    library_.SetFailing(true);
    auto bare = MakeObject(&library_.host, CM_OUTPUT_CMYK, CM_CLASS_NO_CURVES);
    ASSERT_EQ(CM_SetupColorMatching(bare.get()), 0);
    library_.SetFailing(false);
    EXPECT_EQ(bare->colourTables[2], nullptr);
    uint8_t colour[4] = {10, 100, 200, 0};
    CM_MatchColor(bare.get(), colour, 2);
    EXPECT_EQ(vast::load_le32(colour), 0x0064BE37u); // K 55, Y 190, M 100, C 0
}

TEST_F(ColourMatchingTest, OutputModesAndGlobalFlags) {
    // Modes 0 and 1 only correct (steps behind bit 0x1) and stay RGB.
    auto object = MakeObject(&library_.host, CM_OUTPUT_RGB1, CM_CLASS_ENABLE | 0x08);
    object->block.temperature[0] = {6500, 22};
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    uint8_t colour[4] = {50, 100, 200, 0x33};
    CM_MatchColor(object.get(), colour, 0);
    EXPECT_EQ(colour[0], 46);
    EXPECT_EQ(colour[1], 100);
    EXPECT_EQ(colour[2], 201);
    EXPECT_EQ(colour[3], 0x33);
    // Without correction bits a run is copied channel by channel.
    object->block.classWords[2] = 0;
    SourceRow source(2);
    std::memcpy(source.Pixel(0), "\x01\x02\x03", 3);
    std::memcpy(source.Pixel(1), "\x04\x05\x06", 3);
    CmykRow out(2, {2, 1, 0, 3});
    CM_MatchRun(object.get(), &source.run, &out.run, 2);
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{3, 2, 1, 0xEE, 6, 5, 4, 0xEE}));

    // Mode 4 with the black rule and no curves: white 0, anything else 255.
    auto black = MakeObject(&library_.host, CM_OUTPUT_BLACK,
                            CM_CLASS_BLACK_RULE | CM_CLASS_NO_CURVES);
    ASSERT_EQ(CM_SetupColorMatching(black.get()), 0);
    SourceRow four(4);
    const uint8_t px[4][3] = {{255, 255, 255}, {254, 255, 255}, {0, 0, 0}, {128, 10, 250}};
    for (int k = 0; k < 4; ++k) {
        std::memcpy(four.Pixel(k), px[k], 3);
    }
    std::vector<uint8_t> gray(4, 0xEE);
    uint8_t* ch[1] = {gray.data()};
    const CM_Run grayRun{1, 1, 4, ch};
    CM_MatchRun(black.get(), &four.run, &grayRun, 0);
    EXPECT_EQ(gray, (std::vector<uint8_t>{0, 255, 255, 255}));

    // Global value 4: colours stay RGB, gray colours stop at their level.
    black->block.globalFlags = CM_GLOBAL_NO_CONVERSION;
    uint8_t g[4] = {100, 100, 100, 0};
    CM_MatchColor(black.get(), g, 0);
    EXPECT_EQ(g[0], 0); // the black rule, then no inversion
    // Values 1 and 2 together: set-up changes nothing at all.
    auto skip = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0);
    skip->block.globalFlags = 3;
    skip->block.temperature[0].temperature = 1234;
    const KR_ColorParameter before = skip->block;
    ASSERT_EQ(CM_SetupColorMatching(skip.get()), 0);
    EXPECT_EQ(std::memcmp(&before, &skip->block, sizeof(before)), 0);
    EXPECT_EQ(CM_SetupColorMatching(nullptr), -1);
}

// Every kind of run, in place and narrowing, takes the same values through
// the interleaved path and the general one.
TEST_F(ColourMatchingTest, FastPathEqualsGeneralPath) {
    struct Case {
        uint16_t mode;
        uint32_t word;
    };
    const Case cases[] = {
        {CM_OUTPUT_CMYK, 0xC00},
        {CM_OUTPUT_CMYK, 0},
        {CM_OUTPUT_CMYK, CM_CLASS_ENABLE | 0x18 | 0x380 | CM_CLASS_GRAY_LUMINANCE},
        {CM_OUTPUT_CMYK, CM_CLASS_SIMPLE_BLACK},
        {CM_OUTPUT_BLACK, 0},
        {CM_OUTPUT_GRAY, CM_CLASS_ENABLE | 0x380 | CM_CLASS_BLACK_RULE},
        {CM_OUTPUT_RGB0, CM_CLASS_ENABLE | 0x18},
    };
    for (const Case& c : cases) {
        auto object = MakeObject(&library_.host, c.mode, c.word);
        object->block.temperature[1] = {9300, 18};
        object->block.adjustment[1] = {20, -30, 40, 0};
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        SourceRow source = TestRows();
        const size_t n = source.run.count;
        CmykRow fast(n), general(n);
        CM_MatchRun(object.get(), &source.run, &fast.run, 1);
        CM_MatchRunGeneral(object.get(), &source.run, &general.run, 1);
        EXPECT_EQ(fast.bytes, general.bytes) << c.mode << " " << c.word;
        // In place over the source's own four-byte pixels.
        SourceRow inPlace = TestRows();
        uint8_t* ch[4] = {inPlace.bytes.data(), inPlace.bytes.data() + 3,
                          inPlace.bytes.data() + 2, inPlace.bytes.data() + 1};
        const CM_Run same{4, 4, uint32_t(n), ch};
        CM_MatchRun(object.get(), &inPlace.run, &same, 1);
        if (c.mode != CM_OUTPUT_CMYK) {
            continue; // fewer channels written: the others keep the source's bytes
        }
        EXPECT_EQ(inPlace.bytes, fast.bytes) << "in place " << c.mode << " " << c.word;
    }
    // Narrowed to one gray byte a pixel inside the same buffer.
    auto object = MakeObject(&library_.host, CM_OUTPUT_GRAY, 0);
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    SourceRow source = TestRows();
    std::vector<uint8_t> expected(source.run.count);
    uint8_t* e[1] = {expected.data()};
    const CM_Run apart{1, 1, source.run.count, e};
    CM_MatchRun(object.get(), &source.run, &apart, 0);
    uint8_t* n[4] = {source.bytes.data(), source.bytes.data(), source.bytes.data(),
                     source.bytes.data()};
    const CM_Run narrowed{1, 1, source.run.count, n};
    CM_MatchRun(object.get(), &source.run, &narrowed, 0);
    EXPECT_EQ(std::vector<uint8_t>(source.bytes.begin(), source.bytes.begin() + expected.size()),
              expected);
}

// A run said to write whole pixels leaves nothing of what the destination
// held: matched over zeros and over 0xFF it gives the same bytes, in both
// paths, from 3- and 4-byte sources. The plans that end in K, Y, M, C
// (table, simple black, corrections, pure gray) into 4-byte pixels say so;
// gray and RGB output, and destinations that are not four distinct bytes
// of a 4-byte pixel, do not (what they leave must stay, so those callers
// clear first).
TEST_F(ColourMatchingTest, RunsThatWriteWholePixelsHideWhatTheDestinationHeld) {
    struct Case {
        uint16_t mode;
        uint32_t word;
        bool whole;
    };
    const Case cases[] = {
        {CM_OUTPUT_CMYK, 0xC00, true},
        {CM_OUTPUT_CMYK, 0x400, true},
        {CM_OUTPUT_CMYK, CM_CLASS_ENABLE | 0x18 | 0x380 | CM_CLASS_GRAY_LUMINANCE, true},
        {CM_OUTPUT_CMYK, CM_CLASS_SIMPLE_BLACK | 0x400, true},
        {CM_OUTPUT_CMYK, CM_CLASS_SIMPLE_BLACK | CM_CLASS_NO_CURVES, true},
        {CM_OUTPUT_CMYK, CM_CLASS_SIMPLE_BLACK | CM_CLASS_ENABLE | CM_CLASS_INPUT_CORRECTION, true},
        {CM_OUTPUT_BLACK, 0, false},
        {CM_OUTPUT_GRAY, CM_CLASS_ENABLE | 0x380 | CM_CLASS_BLACK_RULE, false},
        {CM_OUTPUT_RGB0, CM_CLASS_ENABLE | 0x18, false},
    };
    for (const Case& c : cases) {
        auto object = MakeObject(&library_.host, c.mode, c.word);
        object->block.temperature[1] = {9300, 18};
        object->block.adjustment[1] = {20, -30, 40, 0};
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        for (const int step : {3, 4}) {
            const SourceRow rows = TestRows();
            const uint32_t n = rows.run.count;
            std::vector<uint8_t> bytes(size_t(step) * n + 1, 0);
            for (uint32_t k = 0; k < n; ++k) {
                std::memcpy(&bytes[size_t(step) * k], rows.bytes.data() + 4 * size_t(k), 3);
            }
            uint8_t* in[3] = {bytes.data(), bytes.data() + 1, bytes.data() + 2};
            const CM_Run source{3, int16_t(step), n, in};
            for (const auto& place : {std::array<int, 4>{0, 3, 2, 1}, {3, 1, 0, 2}}) {
                SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " word " << c.word
                                                  << " step " << step << " order " << place[1]
                                                  << place[2] << place[3]);
                CmykRow zeros(n, place), ones(n, place);
                std::fill(zeros.bytes.begin(), zeros.bytes.end(), 0x00);
                std::fill(ones.bytes.begin(), ones.bytes.end(), 0xFF);
                const bool whole =
                    CM_MatchRunWritesWholePixels(object.get(), &source, &zeros.run, 1);
                EXPECT_EQ(whole, c.whole);
                if (!whole) {
                    continue;
                }
                CmykRow generalZeros = zeros, generalOnes = ones;
                for (CmykRow* row : {&generalZeros, &generalOnes}) {
                    for (int i = 0; i < 4; ++i) {
                        row->channel[i] = row->bytes.data() + place[size_t(i)];
                    }
                    row->run.channel = row->channel;
                }
                CM_MatchRun(object.get(), &source, &zeros.run, 1);
                CM_MatchRun(object.get(), &source, &ones.run, 1);
                CM_MatchRunGeneral(object.get(), &source, &generalZeros.run, 1);
                CM_MatchRunGeneral(object.get(), &source, &generalOnes.run, 1);
                EXPECT_EQ(zeros.bytes, ones.bytes);
                EXPECT_EQ(generalZeros.bytes, generalOnes.bytes);
                EXPECT_EQ(zeros.bytes, generalZeros.bytes);
            }
        }
        // Channels that are not four distinct bytes of one 4-byte pixel.
        const SourceRow rows = TestRows();
        std::vector<uint8_t> bytes(4 * size_t(rows.run.count));
        uint8_t* twice[4] = {bytes.data(), bytes.data() + 1, bytes.data() + 1, bytes.data() + 3};
        const CM_Run doubled{4, 4, rows.run.count, twice};
        EXPECT_FALSE(CM_MatchRunWritesWholePixels(object.get(), &rows.run, &doubled, 1));
        uint8_t* narrow[4] = {bytes.data(), bytes.data() + 1, bytes.data() + 2, bytes.data() + 3};
        const CM_Run three{4, 3, rows.run.count, narrow};
        EXPECT_FALSE(CM_MatchRunWritesWholePixels(object.get(), &rows.run, &three, 1));
    }
    EXPECT_FALSE(CM_MatchRunWritesWholePixels(nullptr, nullptr, nullptr, 1));
}

// The forms of the table's whole runs: AVX-512 and AVX2 (each where the
// processor has it, the narrower otherwise) and the plain form.
enum class RunForm { kWide, kNarrow, kPlain };
constexpr RunForm kRunForms[] = {RunForm::kWide, RunForm::kNarrow, RunForm::kPlain};

void UseRunForm(RunForm form) {
    CM_TableRun_UseVectors(form != RunForm::kPlain);
    CM_TableRun_UseWideVectors(form == RunForm::kWide);
}

const char* RunFormName(RunForm form) {
    return form == RunForm::kWide ? "wide" : form == RunForm::kNarrow ? "narrow" : "plain";
}

// `colours` from 3- and 4-byte sources through the fast path into each
// byte order (in each form of the table's runs, and in place over a 4-byte
// source) give the general path's bytes (class 2).
void ExpectFastPathsEqualTheGeneralPath(CM_ColorParameter* object,
                                        const std::vector<std::array<uint8_t, 3>>& colours,
                                        std::span<const std::array<int, 4>> places) {
    const uint32_t n = uint32_t(colours.size());
    for (const int step : {3, 4}) {
        std::vector<uint8_t> bytes(size_t(step) * n + 1, 0x5A);
        for (uint32_t k = 0; k < n; ++k) {
            std::memcpy(&bytes[size_t(step) * k], colours[k].data(), 3);
        }
        uint8_t* in[3] = {bytes.data(), bytes.data() + 1, bytes.data() + 2};
        const CM_Run source{3, int16_t(step), n, in};
        for (const auto& place : places) {
            CmykRow general(n, place);
            CM_MatchRunGeneral(object, &source, &general.run, 2);
            for (const RunForm form : kRunForms) {
                SCOPED_TRACE(::testing::Message() << "step " << step << " order " << place[1]
                                                  << place[2] << place[3] << " form "
                                                  << RunFormName(form));
                UseRunForm(form);
                CmykRow fast(n, place);
                CM_MatchRun(object, &source, &fast.run, 2);
                EXPECT_EQ(fast.bytes, general.bytes);
                if (step == 4) {
                    // In place over the source's own pixels.
                    std::vector<uint8_t> own = bytes;
                    uint8_t* from[3] = {own.data(), own.data() + 1, own.data() + 2};
                    uint8_t* to[4];
                    for (int i = 0; i < 4; ++i) {
                        to[i] = own.data() + place[size_t(i)];
                    }
                    const CM_Run ownSource{3, 4, n, from};
                    const CM_Run same{4, 4, n, to};
                    CM_MatchRun(object, &ownSource, &same, 2);
                    own.pop_back();
                    EXPECT_EQ(own, general.bytes);
                }
            }
            UseRunForm(RunForm::kWide);
        }
    }
}

// The colour set's common case (the table alone) runs whole rows in
// integers, eight colours at a time in the vector unit or one at a time in
// the plain form, and converts a run of equal colours once. Both forms give
// the general path's bytes: on a table of random corners and curves (so
// that a wrong tetrahedron, weight or byte order shows), over every value
// of each channel, runs of equal colours at every alignment, 3- and 4-byte
// sources, in place, three byte orders, with and without output curves.
TEST_F(ColourMatchingTest, TableRunsEqualTheGeneralPathInBothForms) {
    std::mt19937 rng(59);
    auto table = std::make_unique<CM_ColorTable>();
    for (auto& curve : table->curves) {
        for (uint8_t& v : curve) {
            v = uint8_t(rng());
        }
        curve[0] = 0, curve[255] = 255, curve[1] = 255, curve[2] = 240, curve[3] = 16;
    }
    for (auto& corner : table->grid) {
        for (uint8_t& v : corner) {
            v = uint8_t(rng());
        }
    }
    // Every value of blue and green beside red at the cell edges, each
    // channel alone, random colours, then runs of one colour of 1 to 20.
    const uint8_t edges[] = {0, 1, 2, 3, 15, 16, 17, 127, 128, 239, 240, 254, 255};
    std::vector<std::array<uint8_t, 3>> colours;
    for (uint32_t i = 0; i < 65536; ++i) {
        colours.push_back({uint8_t(i), uint8_t(i >> 8), edges[(i * 7) % sizeof edges]});
    }
    // Each channel rising alone: neighbours that differ in one fraction.
    for (int ch = 0; ch < 3; ++ch) {
        for (int v = 0; v < 256; ++v) {
            std::array<uint8_t, 3> c = {77, 140, 200};
            c[size_t(ch)] = uint8_t(v);
            colours.push_back(c);
        }
    }
    for (int i = 0; i < 8000; ++i) {
        const uint32_t v = rng();
        colours.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    while (colours.size() < 90000) {
        const uint32_t v = rng();
        colours.insert(colours.end(), 1 + rng() % 20, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    const std::array<int, 4> places[] = {{0, 3, 2, 1}, {0, 1, 2, 3}, {3, 1, 0, 2}};
    for (const bool curves : {false, true}) {
        auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, curves ? 0x400 : 0xC00);
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        object->colourTables[2] = table.get();
        for (int i = 0; i < 4; ++i) {
            for (uint8_t& v : object->block.toneCurves[2].curve[i]) {
                v = uint8_t(rng());
            }
        }
        SCOPED_TRACE(::testing::Message() << "curves " << curves);
        ExpectFastPathsEqualTheGeneralPath(object.get(), colours, places);
    }
}

// A colour table with random corners and the given input curves (null:
// identity).
std::unique_ptr<CM_ColorTable> RandomCornerTable(std::mt19937& rng, bool identityCurves) {
    auto table = std::make_unique<CM_ColorTable>();
    for (auto& curve : table->curves) {
        for (int v = 0; v < 256; ++v) {
            curve[v] = identityCurves ? uint8_t(v) : uint8_t(rng());
        }
    }
    for (auto& corner : table->grid) {
        for (uint8_t& v : corner) {
            v = uint8_t(rng());
        }
    }
    return table;
}

// Every cell of the grid at its first corner, inside it (fractions 1 and
// 15) and at 255 (fraction 16) along each axis: 49 values a channel, every
// combination, in an order where neighbours differ in one channel, with
// runs of equal colours beginning at every alignment.
std::vector<std::array<uint8_t, 3>> EveryCellColours() {
    std::vector<uint8_t> values;
    for (int cell = 0; cell < 16; ++cell) {
        for (const int f : {0, 1, 15}) {
            values.push_back(uint8_t(16 * cell + f));
        }
    }
    values.push_back(255);
    std::vector<std::array<uint8_t, 3>> colours;
    int repeat = 0;
    for (const uint8_t b : values) {
        for (const uint8_t g : values) {
            for (const uint8_t r : values) {
                colours.push_back({b, g, r});
            }
            // Now and then a run of equal colours, 1 to 17 long.
            colours.insert(colours.end(), size_t(repeat++ % 18), {b, g, uint8_t(255 - b)});
        }
    }
    return colours;
}

// The table's whole-run forms against the table evaluated in floating point
// (the sum of each tetrahedron's weighted corners, truncated) and against
// the general path, over every cell of the grid (its corners, interior
// points and the 255 edge), through identity input curves (where the vector
// form reads the pixels' bytes directly) and through random curves, with
// and without output curves.
TEST_F(ColourMatchingTest, TableRunsEqualTheFloatingTableOverEveryCell) {
    std::mt19937 rng(591);
    const std::vector<std::array<uint8_t, 3>> colours = EveryCellColours();
    const uint32_t n = uint32_t(colours.size());
    for (const bool identity : {true, false}) {
        const auto table = RandomCornerTable(rng, identity);
        for (const bool curves : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "identity " << identity << " curves " << curves);
            auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, curves ? 0x400 : 0xC00);
            ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
            object->colourTables[2] = table.get();
            const CM_ToneCurves& toneCurves = object->block.toneCurves[2];
            if (curves) {
                for (auto& curve : object->block.toneCurves[2].curve) {
                    for (uint8_t& v : curve) {
                        v = uint8_t(rng());
                    }
                }
            }
            SourceRow source(n);
            for (uint32_t k = 0; k < n; ++k) {
                std::memcpy(source.Pixel(k), colours[k].data(), 3);
            }
            for (const RunForm form : kRunForms) {
                UseRunForm(form);
                CmykRow out(n);
                CM_MatchRun(object.get(), &source.run, &out.run, 2);
                UseRunForm(RunForm::kWide);
                for (uint32_t k = 0; k < n; ++k) {
                    const auto& c = colours[k];
                    const auto model = colourtest::TableModel(table.get(), c[0], c[1], c[2]);
                    for (int i = 0; i < 4; ++i) {
                        // The weights are sixteenths: the model is exact.
                        const int value = int(std::floor(model[size_t(i)]));
                        const int expected = curves ? toneCurves.curve[i][value] : value;
                        ASSERT_EQ(out.channel[i][4 * k], expected)
                            << "form " << RunFormName(form) << " colour " << int(c[0]) << " "
                            << int(c[1]) << " " << int(c[2]) << " channel " << i;
                    }
                }
            }
            const std::array<int, 4> places[] = {{0, 3, 2, 1}, {3, 1, 0, 2}};
            ExpectFastPathsEqualTheGeneralPath(object.get(), colours, places);
        }
    }
}

// Three adjacent channels of 4-byte pixels whose bytes end at the last
// colour's red byte: blue, green, red in bytes 1..3 of each pixel (the
// block's first byte unused) or in bytes 0..2 (the last pixel's fourth byte
// not there). The vector forms read whole pixels, and none past the block:
// each block is a heap block of exactly its bytes, so a read past it is
// caught by the address sanitizer. Runs of 1 to 40 and of 256 colours
// through tables with cells (identity and other input curves) and through
// tables beyond the cells' slots, every form giving the general path's
// bytes.
TEST_F(ColourMatchingTest, TableRunsReadNoByteAfterTheLastColour) {
    std::mt19937 rng(596);
    std::vector<std::unique_ptr<CM_ColorTable>> tables;
    // More tables than the cells have slots: the last ones gather their
    // corners.
    for (int t = 0; t < 10; ++t) {
        tables.push_back(RandomCornerTable(rng, t % 2 == 0));
    }
    std::vector<uint32_t> counts;
    for (uint32_t n = 1; n <= 40; ++n) {
        counts.push_back(n);
    }
    counts.push_back(256);
    bool withCells = false, withoutCells = false;
    for (size_t t = 0; t < tables.size(); ++t) {
        auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0xC00);
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        object->colourTables[2] = tables[t].get();
        for (const size_t first : {size_t(1), size_t(0)}) {
            for (const uint32_t n : counts) {
                SCOPED_TRACE(::testing::Message()
                             << "table " << t << " blue at byte " << first << " count " << n);
                const size_t size = first + 4 * size_t(n - 1) + 3;
                const auto block = std::make_unique<uint8_t[]>(size);
                for (size_t i = 0; i < size; ++i) {
                    // Runs of equal colours now and then.
                    block[i] = i >= 4 && rng() % 3 == 0 ? block[i - 4] : uint8_t(rng());
                }
                uint8_t* in[3] = {block.get() + first, block.get() + first + 1,
                                  block.get() + first + 2};
                const CM_Run source{3, 4, n, in};
                CmykRow general(n);
                CM_MatchRunGeneral(object.get(), &source, &general.run, 2);
                for (const RunForm form : kRunForms) {
                    UseRunForm(form);
                    CmykRow fast(n);
                    CM_MatchRun(object.get(), &source, &fast.run, 2);
                    EXPECT_EQ(fast.bytes, general.bytes) << RunFormName(form);
                }
                UseRunForm(RunForm::kWide);
            }
        }
        const bool cells = object->axes[2].cells != nullptr;
        withCells |= cells;
        withoutCells |= !cells;
    }
    EXPECT_TRUE(withCells && withoutCells) << "both kinds of table reached";
}

// Tables are looked up by their contents: tables beyond those the vector
// form keeps its cells for gather their corners instead, and a copy of a
// table gives the bytes of the table itself; every run equals the general
// path.
TEST_F(ColourMatchingTest, ManyTablesEqualTheGeneralPath) {
    std::mt19937 rng(592);
    std::vector<std::array<uint8_t, 3>> colours;
    for (int i = 0; i < 3000; ++i) {
        const uint32_t v = rng();
        colours.push_back({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    const std::array<int, 4> places[] = {{0, 3, 2, 1}};
    std::vector<std::unique_ptr<CM_ColorTable>> tables;
    for (int t = 0; t < 12; ++t) {
        tables.push_back(RandomCornerTable(rng, t % 2 == 0));
    }
    // A copy of the first, at another address.
    tables.push_back(std::make_unique<CM_ColorTable>(*tables[0]));
    for (size_t t = 0; t < tables.size(); ++t) {
        SCOPED_TRACE(::testing::Message() << "table " << t);
        auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0xC00);
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        object->colourTables[2] = tables[t].get();
        ExpectFastPathsEqualTheGeneralPath(object.get(), colours, places);
    }
}

// The wide form is in use where the processor has AVX-512's subsets for it
// (so that the tests above reach it there), and neither vector form once
// switched off.
TEST_F(ColourMatchingTest, TableRunFormsFollowTheProcessorAndTheSwitches) {
    const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512vbmi") &&
                      __builtin_cpu_supports("avx512vnni");
    UseRunForm(RunForm::kWide);
    EXPECT_EQ(CM_TableRun_WideVectorsInUse(), wide);
    UseRunForm(RunForm::kNarrow);
    EXPECT_FALSE(CM_TableRun_WideVectorsInUse());
    UseRunForm(RunForm::kPlain);
    EXPECT_FALSE(CM_TableRun_VectorsInUse());
    EXPECT_FALSE(CM_TableRun_WideVectorsInUse());
    UseRunForm(RunForm::kWide);
}

// Rows of distinct colours of every length from 1 to 100 go straight
// through the vector forms in steps of eight or sixteen colours, with every
// tail of eights and single colours after them; a piece of 1 to 100
// distinct colours and one run to its end goes by runs where few enough
// differ, its differing colours matched as spans of every length in
// eights. Each row gives the general path's bytes.
TEST_F(ColourMatchingTest, TableRunsOfEveryLengthEqualTheGeneralPath) {
    std::mt19937 rng(595);
    const auto table = RandomCornerTable(rng, true);
    auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0xC00);
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    object->colourTables[2] = table.get();
    const std::array<int, 4> places[] = {{0, 3, 2, 1}};
    for (const bool runs : {false, true}) {
        for (size_t n = 1; n <= 100; ++n) {
            SCOPED_TRACE(::testing::Message() << "runs " << runs << " length " << n);
            std::vector<std::array<uint8_t, 3>> row;
            while (row.size() < (runs ? 256 : n)) {
                const uint32_t v = rng();
                // With runs, a piece of n colours differing from the one
                // before them, then one run to its end.
                const size_t length = row.size() < n ? 1 : 256 - row.size();
                row.insert(row.end(), length, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
            }
            ExpectFastPathsEqualTheGeneralPath(object.get(), row, places);
        }
    }
}

// A row from 4-byte pixels is matched a piece of colours at a time:
// one with runs of equal colours matches each run once, one without goes
// straight through, and so do the pieces after it for a while. A piece
// matched by runs whose first colour equals the last of the piece before
// it, or the last of an earlier piece, takes the pixel of its own colour,
// not that of the colour the last piece matched by runs ended with: after
// a piece of runs and 1 to 12 pieces of distinct colours, a run of the
// last colour of the first or of the last of those pieces, then more runs;
// eight colours equal to the last one gone straight through before a
// piece of runs; a piece of runs beginning with the colour before the last
// of the piece before it; through identity and other input curves, beside
// the general path.
TEST_F(ColourMatchingTest, TableRunsCarryRunsAcrossPiecesOfBothKinds) {
    std::mt19937 rng(594);
    const auto random = [&rng] {
        const uint32_t v = rng();
        return std::array<uint8_t, 3>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    };
    const auto runs = [&](std::vector<std::array<uint8_t, 3>>& row, size_t n) {
        while (n > 0) {
            const size_t length = std::min(n, size_t(1 + rng() % 6));
            row.insert(row.end(), length, random());
            n -= length;
        }
    };
    const std::array<int, 4> places[] = {{0, 3, 2, 1}};
    constexpr size_t piece = CM_TABLE_RUN_PIECE;
    // The first stretch of pieces straight through after a count.
    constexpr size_t stretch = 1024;
    for (const bool identity : {true, false}) {
        const auto table = RandomCornerTable(rng, identity);
        auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0xC00);
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        object->colourTables[2] = table.get();
        for (size_t pieces = 1; pieces <= 12; ++pieces) {
            for (const bool first : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "identity " << identity << " pieces "
                                                  << pieces << " first " << first);
                std::vector<std::array<uint8_t, 3>> row;
                runs(row, piece - 4);
                row.insert(row.end(), 4, random()); // the first piece ends in a run
                for (size_t k = 0; k < piece * pieces; ++k) {
                    row.push_back(random());
                }
                row.insert(row.end(), 9, row[first ? 2 * piece - 1 : row.size() - 1]);
                runs(row, 247);
                ExpectFastPathsEqualTheGeneralPath(object.get(), row, places);
            }
        }
        // A stretch of distinct colours, a piece of runs, then a piece
        // beginning with eight colours equal to the last of the stretch:
        // those eight take that colour's pixel, not the pixel of a colour
        // of the piece of runs.
        std::vector<std::array<uint8_t, 3>> row;
        runs(row, piece);
        for (size_t k = 0; k < stretch; ++k) {
            row.push_back(random());
        }
        const std::array<uint8_t, 3> last = row.back();
        runs(row, piece);
        row.insert(row.end(), 8, last);
        for (size_t k = 0; k < 2 * piece - 8; ++k) {
            row.push_back(random());
        }
        SCOPED_TRACE(::testing::Message() << "identity " << identity << " equal to an earlier run");
        ExpectFastPathsEqualTheGeneralPath(object.get(), row, places);
        // A piece of runs ending in colours x, y, and a piece of runs
        // beginning with eight of x: those take the pixel of x, not of y.
        std::vector<std::array<uint8_t, 3>> ends;
        runs(ends, piece - 2);
        const std::array<uint8_t, 3> x = random();
        ends.push_back(x);
        ends.push_back(random());
        ends.insert(ends.end(), 8, x);
        runs(ends, piece - 8);
        SCOPED_TRACE("the colour before the last of a piece");
        ExpectFastPathsEqualTheGeneralPath(object.get(), ends, places);
    }
}

// A destination one pixel after its own source in the same memory: matched
// colour by colour, each pixel written lies over the next colour's bytes, so
// every colour after the first reads the pixel just written. The table run
// reads no colour ahead of its writes there, and gives the general path's
// bytes.
TEST_F(ColourMatchingTest, TableRunIntoTheNextPixelEqualsTheGeneralPath) {
    std::mt19937 rng(593);
    auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, 0xC00);
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    const uint32_t n = 300;
    std::vector<uint8_t> start(4 * size_t(n + 1));
    for (uint8_t& v : start) {
        v = uint8_t(rng());
    }
    std::vector<uint8_t> results[2];
    for (const bool general : {false, true}) {
        std::vector<uint8_t> bytes = start;
        uint8_t* in[3] = {bytes.data(), bytes.data() + 1, bytes.data() + 2};
        uint8_t* to[4] = {bytes.data() + 4, bytes.data() + 7, bytes.data() + 6, bytes.data() + 5};
        const CM_Run source{3, 4, n, in};
        const CM_Run destination{4, 4, n, to};
        (general ? CM_MatchRunGeneral : CM_MatchRun)(object.get(), &source, &destination, 2);
        results[general ? 1 : 0] = bytes;
    }
    EXPECT_EQ(results[0], results[1]);
}

// Colours under input correction or adjustment are corrected a piece of a
// run at a time in a buffer, step by step over the piece, then go through
// the table's whole-run form; without a table (simple black) each colour
// becomes one word (through a table of shifted curve words on a long run).
// Both give the general path's bytes: for both
// corrections alone and together (the highlight cube of 9300 K reached by
// near-white colours), runs of equal colours across the pieces, 3- and
// 4-byte sources, in place, two byte orders, with and without output
// curves and the vector unit.
TEST_F(ColourMatchingTest, CorrectedAndSimpleBlackRunsEqualTheGeneralPath) {
    std::mt19937 rng(159);
    std::vector<std::array<uint8_t, 3>> colours;
    for (int v = 0; v < 256; ++v) {
        colours.push_back({uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
    }
    for (int v = 0; v < 2000; ++v) {
        // Near white, into the highlight cube.
        colours.push_back({uint8_t(235 + rng() % 21), uint8_t(235 + rng() % 21),
                           uint8_t(235 + rng() % 21)});
    }
    while (colours.size() < 20000) {
        const uint32_t v = rng();
        colours.insert(colours.end(), 1 + rng() % 600,
                       {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    const uint32_t words[] = {
        CM_CLASS_ENABLE | CM_CLASS_INPUT_CORRECTION | CM_CLASS_KEEP_CURVES,
        CM_CLASS_ENABLE | CM_CLASS_ADJUSTMENT | CM_CLASS_KEEP_CURVES | CM_CLASS_NO_CURVES,
        CM_CLASS_ENABLE | CM_CLASS_INPUT_CORRECTION | CM_CLASS_ADJUSTMENT | CM_CLASS_KEEP_CURVES,
        CM_CLASS_SIMPLE_BLACK | CM_CLASS_KEEP_CURVES,
        CM_CLASS_SIMPLE_BLACK | CM_CLASS_NO_CURVES,
        CM_CLASS_SIMPLE_BLACK | CM_CLASS_ENABLE | CM_CLASS_INPUT_CORRECTION | CM_CLASS_KEEP_CURVES,
    };
    const std::array<int, 4> places[] = {{0, 3, 2, 1}, {3, 1, 0, 2}};
    for (const uint32_t word : words) {
        auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, word);
        object->block.temperature[2] = {9300, 18};
        object->block.adjustment[2] = {20, -30, 40, 0};
        ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
        ASSERT_EQ(object->colourTables[2] == nullptr, (word & CM_CLASS_SIMPLE_BLACK) != 0);
        for (auto& curve : object->block.toneCurves[2].curve) {
            for (uint8_t& v : curve) {
                v = uint8_t(rng());
            }
        }
        SCOPED_TRACE(::testing::Message() << "class word " << word);
        ExpectFastPathsEqualTheGeneralPath(object.get(), colours, places);
        // A run too short for simple black's table of shifted curve words
        // (one pixel under it) takes the pixel-by-pixel form.
        const std::vector<std::array<uint8_t, 3>> shortRun(colours.begin() + 1000,
                                                           colours.begin() + 1255);
        ExpectFastPathsEqualTheGeneralPath(object.get(), shortRun, places);
    }
}

// Output curves that are the identity (the resource library's own) are
// left out of a long run: simple black writes the vector unit's indices as
// the pixels' bytes, table runs (after corrections or not) make and read no
// curve words. A curve that differs from the identity in one value keeps
// the curves. Both give the general path's bytes, every value of each
// channel among them.
TEST_F(ColourMatchingTest, RunsThroughIdentityCurvesEqualTheGeneralPath) {
    std::mt19937 rng(259);
    std::vector<std::array<uint8_t, 3>> colours;
    for (int v = 0; v < 256; ++v) {
        colours.push_back({uint8_t(v), uint8_t(255 - v), uint8_t(v * 7)});
        colours.push_back({uint8_t(v * 3), uint8_t(v), uint8_t(255 - v)});
        colours.push_back({uint8_t(255 - v), uint8_t(v * 5), uint8_t(v)});
    }
    while (colours.size() < 3000) {
        const uint32_t v = rng();
        colours.insert(colours.end(), 1 + rng() % 9,
                       {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)});
    }
    const std::array<int, 4> places[] = {{0, 3, 2, 1}, {3, 1, 0, 2}};
    const uint32_t words[] = {
        CM_CLASS_SIMPLE_BLACK | CM_CLASS_KEEP_CURVES,
        CM_CLASS_KEEP_CURVES,
        CM_CLASS_ENABLE | CM_CLASS_INPUT_CORRECTION | CM_CLASS_KEEP_CURVES,
    };
    for (const uint32_t word : words) {
        for (const int changed : {-1, 0, 1, 2, 3}) {
            auto object = MakeObject(&library_.host, CM_OUTPUT_CMYK, word);
            object->block.temperature[2] = {9300, 18};
            ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
            auto& curves = object->block.toneCurves[2].curve;
            for (auto& curve : curves) {
                for (int v = 0; v < 256; ++v) {
                    curve[v] = uint8_t(v);
                }
            }
            if (changed >= 0) {
                curves[changed][200] = 199;
            }
            SCOPED_TRACE(::testing::Message() << "class word " << word << " curve changed "
                                              << changed);
            ExpectFastPathsEqualTheGeneralPath(object.get(), colours, places);
        }
    }
}

TEST(ColorParameterBlock, FieldsLieAtTheirByteOffsets) {
    // Written through the record, read back as little-endian bytes.
    KR_ColorParameter block{};
    block.globalFlags = 0x01020304;
    block.classWords[2] = 0x1800;
    block.temperature[1].gammaCode = 22;
    block.adjustment[2].saturation = -100;
    block.outputMode = 3;
    block.tableSelectors[2] = 0x102;
    block.density[1][0] = 128;
    block.levels[2][3].point170 = 5;
    block.correction[1].highlightFlag = 1;
    block.adjustmentRecord[2].grayOffset = -65536;
    std::strcpy(block.profilePath2, "C:\\p.icc");
    block.toneCurves[1].curve[CM_CURVE_GRAY][255] = 7;
    block.curveWork[0][20] = 9; // the engine's self word
    block.lastTable[255] = 1;
    const auto* b = reinterpret_cast<const uint8_t*>(&block);
    EXPECT_EQ(vast::load_le32(b + 0), 0x01020304u);
    EXPECT_EQ(vast::load_le32(b + 12), 0x1800u);
    EXPECT_EQ(vast::load_le32(b + 28), 22u);
    EXPECT_EQ(int8_t(b[50]), -100);
    EXPECT_EQ(vast::load_le16(b + 54), 3);
    EXPECT_EQ(vast::load_le32(b + 64), 0x102u);
    EXPECT_EQ(b[72], 128);
    EXPECT_EQ(b[80 + 32 + 12 + 2], 5);
    EXPECT_EQ(vast::load_le32(b + 128 + 1688 + 1684), 1u);
    EXPECT_EQ(int32_t(vast::load_le32(b + 5192 + 112 + 52)), -65536);
    EXPECT_EQ(std::memcmp(b + 5924, "C:\\p.icc", 9), 0);
    EXPECT_EQ(b[6444 + 1280 + 1024 + 255], 7);
    EXPECT_EQ(block.engine.self, 9u);
    EXPECT_EQ(b[10304], 9);
    EXPECT_EQ(b[14379], 1);
}

} // namespace
