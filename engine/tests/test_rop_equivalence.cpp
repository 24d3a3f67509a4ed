// What the ROP reduction rewrites must print as the raster operations would
// have printed. Each case draws a background of coloured bands and then one
// transparency idiom (random black-and-white masks, colour sources, brushes
// and patterns) through the exported KR_* interface, once with the engine's
// own chain (the ROP-reduction filter over the terminator) and once with a
// pass-through filter in its place, so that the page gets the raster
// operations themselves. Both pages are written as one KRNV job, parsed and
// decoded by the job-stream reader and compared pixel for pixel. Each case
// also names the trace line that shows what the filter did: the sequence
// reduced, or the check that cancelled it.
//
// Raster smoothing stays off and every image is drawn at its own size, so
// each image pixel covers one device pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "IMG_CommandProcessor.h"
#include "IMG_Imager.h"
#include "RecordingCommandFilter.h"
#include "krnv.h"

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 64;

// The place of every image and the two shapes the graphics idioms use. The
// idioms mask inside what they XOR: the mask shape lies inside the XORed
// shape and inside the image place.
constexpr int32_t kImageX = 20, kImageY = 10, kImageW = 40, kImageH = 24;
constexpr float kShapeA[4] = {12, 6, 70, 40};
constexpr float kShapeM[4] = {24, 12, 56, 30};

struct Rgb {
    uint8_t r, g, b;
};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// The pass-through filter: forwards every call (a test double of the chain).
std::vector<vast::testing::RecordedCall> gPassed;
IMG_CommandFilter* PassThrough(IMG_JobContext* context, int32_t pages, IMG_CommandFilter* below) {
    auto* f =
        vast::testing::RecordingCommandFilter::Create(context, pages, below, &gPassed, "pass");
    return f != nullptr ? f->filter() : nullptr;
}
constexpr IMG_CommandFilterConstructor kPassThrough[] = {PassThrough};

// Draws through the exported interface; pictures are random but fixed by the
// case's seed, and the same calls are made for both pages of a case.
struct Drawer {
    KR_Handle* h;
    std::mt19937 rng;

    Rgb Colour() {
        const uint32_t v = rng();
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    }
    bool Coin() { return (rng() & 1) != 0; }

    void Rop2(int32_t code) { ASSERT_EQ(KR_SetRopMode(h, 1, code), 0); }
    void Rop3(int32_t code) { ASSERT_EQ(KR_SetRopMode(h, 2, code), 0); }
    // Colours go to the engine blue first.
    void Solid(Rgb c) {
        const uint8_t bgr[3] = {c.b, c.g, c.r};
        ASSERT_EQ(KR_SetSolidColor(h, 2, 4, bgr), 0);
    }
    void Rect(const float (&r)[4]) { ASSERT_EQ(KR_DrawRectangle(h, r[0], r[1], r[2], r[3], 1), 0); }
    void Rect(float x0, float y0, float x1, float y1) {
        ASSERT_EQ(KR_DrawRectangle(h, x0, y0, x1, y1, 1), 0);
    }
    // An RGB image of kImageW x kImageH at the image place, at its own size.
    void Image(const std::vector<Rgb>& pixels, int32_t width = kImageW) {
        std::vector<uint8_t> bytes;
        for (const Rgb& p : pixels) {
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
        }
        const int32_t height = int32_t(pixels.size()) / width;
        ASSERT_EQ(KR_DrawImage(h, float(kImageX), float(kImageY), 1, 0, 0, 1, 0, 0, width, height,
                               0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1, uint32_t(bytes.size()),
                               nullptr, bytes.data(), nullptr),
                  0);
    }
    // The same as an 8-bit grey image (0 black, 255 white).
    void GreyImage(const std::vector<Rgb>& pixels) {
        std::vector<uint8_t> bytes;
        for (const Rgb& p : pixels) {
            bytes.push_back(p.r);
        }
        ASSERT_EQ(KR_DrawImage(h, float(kImageX), float(kImageY), 1, 0, 0, 1, 0, 0, kImageW,
                               kImageH, 0, 0, 0, 1, 3, 8, 0, 0, nullptr, 1, 8, 1,
                               uint32_t(bytes.size()), nullptr, bytes.data(), nullptr),
                  0);
    }
    // A random black-and-white mask.
    std::vector<Rgb> Mask() {
        std::vector<Rgb> m(size_t(kImageW) * kImageH);
        for (Rgb& p : m) {
            p = Coin() ? kBlack : kWhite;
        }
        return m;
    }
    // A colour source over a mask: random colours where `free` says the
    // mask pixel allows any, else the colour the idiom needs there.
    std::vector<Rgb> Source(const std::vector<Rgb>& mask, bool freeUnderBlack, Rgb fixed) {
        std::vector<Rgb> s(mask.size());
        for (size_t i = 0; i < mask.size(); ++i) {
            const bool black = mask[i].r == 0;
            s[i] = black == freeUnderBlack ? Colour() : fixed;
        }
        return s;
    }
    std::vector<Rgb> Colours() {
        std::vector<Rgb> s(size_t(kImageW) * kImageH);
        for (Rgb& p : s) {
            p = Colour();
        }
        return s;
    }
    // An 8 x 8 black-and-white pattern as a fill brush: grey raster pixels,
    // or mask bits with black ink on an opaque (2) white ground.
    void RasterPattern() {
        uint8_t px[64];
        for (uint8_t& p : px) {
            p = Coin() ? 0 : 255;
        }
        const int32_t start[2] = {3, 5};
        ASSERT_EQ(KR_SetRasterPattern(h, start, 2, 3, 8, 8, 8, 1, 64, px), 0);
    }
    void MaskPattern(int32_t polarity, bool blackInk) {
        uint8_t bits[8];
        for (uint8_t& b : bits) {
            b = uint8_t(rng());
        }
        const int32_t start[2] = {1, 2};
        const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
        ASSERT_EQ(KR_SetMaskPattern(h, start, 2, 4, 4, polarity, blackInk ? black : white,
                                    blackInk ? white : black, 2, 8, 8, bits),
                  0);
    }
    void RectangleClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const int32_t a[2] = {x0, y0}, b[2] = {x1, y1};
        ASSERT_EQ(KR_SetRectangleClip(h, 2, a, b), 0);
    }

    // The graphics idioms: XOR a shape in colour c, black the mask shape
    // (optionally after a no-op step), XOR the shape again.
    void XorShape(Rgb c) {
        Rop2(7);
        Solid(c);
        Rect(kShapeA);
    }
    // A black-and-white image XORed twice around a black mask shape, then
    // `orShape` ORed in a colour.
    void FourSteps(const float (&orShape)[4]) {
        const auto image = Mask();
        Solid(kBlack);
        Rop3(102);
        Image(image);
        Rop2(13);
        Rect(kShapeM);
        Rop3(102);
        Image(image);
        Rop2(15);
        Solid(Colour());
        Rect(orShape);
        Rop3(204);
    }
    void NoOpStep() {
        Rop2(11);
        Solid(Colour());
        Rect(0, 0, 50, 50);
    }
};

struct Case {
    const char* name;
    const char* trace; // a line (or its start) the filter's trace holds
    std::function<void(Drawer&)> draw;
};

std::vector<Case> Cases() {
    return {
        // The no-op operations draw nothing.
        {"NoOpPen", "1Step Reduced   (R2  11)",
         [](Drawer& d) {
             d.Rop2(11);
             d.Solid(d.Colour());
             d.Rect(kShapeA);
             d.Rop2(13);
         }},
        {"NoOpSource", "1Step Reduced   (R3 170)",
         [](Drawer& d) {
             d.Rop3(170);
             d.Image(d.Colours());
             d.Rop3(204);
         }},
        // One step: a black-and-white image as a mask painted black, white
        // or in the brush.
        {"AndSource", "1Step Reduced   (R3 136)",
         [](Drawer& d) {
             d.Rop3(136);
             d.Image(d.Mask());
             d.Rop3(204);
         }},
        {"OrNotSource", "1Step Reduced   (R3 187)",
         [](Drawer& d) {
             d.Rop3(187);
             d.GreyImage(d.Mask());
             d.Rop3(204);
         }},
        {"BrushWhereSourceBlack", "1Step Reduced   (R3 184)",
         [](Drawer& d) {
             d.Solid(d.Colour());
             d.Rop3(184);
             d.Image(d.Mask());
             d.Rop3(204);
         }},
        {"BrushWhereSourceWhite", "1Step Reduced   (R3 226)",
         [](Drawer& d) {
             d.Solid(d.Colour());
             d.Rop3(226);
             d.GreyImage(d.Mask());
             d.Rop3(204);
         }},
        // Two steps: a mask image, then a colour source.
        {"AndMaskXorSource", "2Step Reduced   (R3 136 - R3 102)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack));
         }},
        {"AndMaskOrSource", "2Step Reduced   (R3 136 - R3 238)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(238);
             d.Image(d.Source(m, true, kBlack));
         }},
        {"OrMaskAndSource", "2Step Reduced   (R3 238 - R3 136)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(238);
             d.Image(m);
             d.Rop3(136);
             d.Image(d.Source(m, false, kWhite));
         }},
        // A clip replaced inside the source (around the whole picture):
        // the source is drawn inside that clip and the mask clip both.
        {"ReplacingClipInTheSource", "2Step Reduced   (R3 136 - R3 102)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.RectangleClip(4, 2, 90, 50);
             d.Image(d.Source(m, true, kBlack));
             ASSERT_EQ(KR_InitClip(d.h), 0);
         }},
        {"AndNotMaskOrSource", "2Step Reduced   (R3  34 - R3 238)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(34);
             d.Image(m);
             d.Rop3(238);
             d.Image(d.Source(m, false, kBlack));
         }},
        // Three steps around a mask (the no-op step between is optional).
        {"XorCopyBlackXor", "4Step Reduced   (R2   7 - R2  11 - R2  13 - R2   7)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.NoOpStep();
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"XorAndBlackXor", "3Step Reduced   (R2   7 - R2   9 - R2   7)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(9);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"XorAndRasterPatternXor", "3Step Reduced   (R2   7 - R2   9 - R2   7)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(9);
             d.RasterPattern();
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"XorAndMaskPatternXor", "4Step Reduced   (R2   7 - R2  11 - R2   9 - R2   7)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.NoOpStep();
             d.Rop2(9);
             d.MaskPattern(1, true);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"XorAndInvertedMaskPatternXor", "3Step Reduced   (R2   7 - R2   9 - R2   7)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(9);
             d.MaskPattern(0, false);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"XorSourceCopyBlackXorSource", "3Step Reduced   (R3 102 - R2  13 - R3 102)",
         [](Drawer& d) {
             const auto x = d.Colours();
             d.Rop3(102);
             d.Image(x);
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.Rop3(102);
             d.Image(x);
             d.Rop3(204);
         }},
        {"XorAndMaskImageXor", "3Step Reduced   (R2   7 - R3 136 - R2   7)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop3(136);
             d.Image(d.Mask());
             d.Rop2(7);
             d.Rect(kShapeA);
             d.Rop2(13);
         }},
        {"XorSourceAndMaskXorSource", "3Step Reduced   (R3 102 - R3 136 - R3 102)",
         [](Drawer& d) {
             const auto x = d.Colours();
             d.Rop3(102);
             d.Image(x);
             d.Rop3(136);
             d.GreyImage(d.Mask());
             d.Rop3(102);
             d.Image(x);
             d.Rop3(204);
         }},
        // Four steps: a black-and-white image XORed twice around a black
        // shape, then the shape ORed in a colour: a two-colour image.
        {"TwoColourImage", "4Step Reduced   (R3 102 - R2  13 - R3 102 - R2  15)",
         [](Drawer& d) { d.FourSteps(kShapeM); }},
        // Cases that must not be rewritten (or only in part).
        {"ColourMask", "Image Color Not BW",
         [](Drawer& d) {
             auto m = d.Mask();
             m[7] = {128, 128, 128};
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack));
         }},
        {"SourceNotBlackUnderWhiteMask", "Image Shape Pixel Map Not Equal",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.Image(d.Colours());
         }},
        {"ClipChangedBeforeTheMask", "SetRectangleClip used",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(13);
             d.RectangleClip(0, 0, 80, 44);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"SecondXorUnequal", "Command Not Equal",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.Rop2(7);
             d.Solid(c);
             d.Rect(kShapeA[0] + 3, kShapeA[1], kShapeA[2], kShapeA[3]);
             d.Rop2(13);
         }},
        // The OR shape differs from the black one: the 4-step idiom fails,
        // the 3-step one inside it is still rewritten.
        {"OrShapeUnequal", "Grapchis Shape Not Equal", [](Drawer& d) { d.FourSteps(kShapeA); }},
        {"SourceOfAnotherSize", "Image Shape Size Not Equal",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             const auto s = d.Source(m, true, kBlack);
             d.Image(std::vector<Rgb>(s.begin(), s.begin() + (kImageH - 1) * kImageW));
         }},
        {"StepWithoutDrawing", "No Drawing Command",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(11);
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
         }},
    };
}

class RopEquivalence : public engine_test::KrTest {
  protected:
    void SetUp() override {
        KrTest::SetUp();
        // The printer sink with the OVRA2 encoder and four-component pages,
        // as the graphics library sets it up.
        KR_EdgeSinkParameter& s = blocks->sink;
        engine_test::UsePrinterSink(&s);
    }
    void TearDown() override {
        IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
        KrTest::TearDown();
        if (log_ != nullptr) {
            std::fclose(log_);
        }
        std::free(logText_);
    }

    // One page: the background bands, then the case's idiom.
    void Page(const Case& c, uint32_t seed) {
        engine_test::PageBlocks page(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
        page.info.colorSelector = 0;
        ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
        ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        Drawer d{handle, std::mt19937(seed)};
        for (int32_t x = 0; x < kWidth; x += 16) {
            d.Solid(d.Colour());
            d.Rect(float(x), 0, float(x + 15), float(kHeight - 1));
        }
        c.draw(d);
        // Something after the idiom, in the copy operation.
        d.Solid(d.Colour());
        d.Rect(100, 40, 120, 60);
        ASSERT_EQ(KR_ShowPage(handle), 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
    }
    std::string TraceSince(size_t* at) {
        std::fflush(log_);
        const std::string text(logText_ + *at, logSize_ - *at);
        *at = logSize_;
        return text;
    }

    FILE* log_ = nullptr;
    char* logText_ = nullptr;
    size_t logSize_ = 0;
};

} // namespace

TEST_F(RopEquivalence, ReducedPagesEqualTheRasterOperations) {
    ASSERT_NE(Initialize(), nullptr);
    log_ = open_memstream(&logText_, &logSize_);
    handle->job->context.log = log_;
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    const std::vector<Case> cases = Cases();
    size_t at = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
        Page(cases[i], uint32_t(1000 + i));
        const std::string trace = TraceSince(&at);
        EXPECT_NE(trace.find(cases[i].trace), std::string::npos) << trace;
        IMG_CommandProcessor_SetFilterConstructors(kPassThrough, 1);
        Page(cases[i], uint32_t(1000 + i));
        EXPECT_EQ(TraceSince(&at), "");
    }
    IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
    ASSERT_EQ(KR_EndJob(handle), 0);
    handle->job->context.log = nullptr;
    ASSERT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;

    const krnv::Job job = krnv::Parse(engine_test::ReadFile(Out()));
    ASSERT_TRUE(job.errors.empty()) << krnv::Describe(job);
    ASSERT_EQ(job.pages.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        krnv::Image reduced, plain;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[2 * i], &reduced, &error)) << error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[2 * i + 1], &plain, &error)) << error;
        ASSERT_EQ(reduced.components, 4);
        ASSERT_EQ(reduced.width, plain.width);
        ASSERT_EQ(reduced.height, plain.height);
        int wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (reduced.At(x, y) != plain.At(x, y) && wrong++ < 4) {
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << reduced.At(x, y)
                                  << " reduced, " << plain.At(x, y) << " drawn";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}
