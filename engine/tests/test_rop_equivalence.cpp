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
// The same reader checks that vector graphics under a ternary operation of
// the brush print as under the matching binary one, and that the device
// pixels the reduction takes a drawing to cover hold those the imager
// paints.
//
// Raster smoothing stays off and the idioms draw every image at its own
// size, so each image pixel covers one device pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "IMG_CommandAttribute.h"
#include "IMG_CommandGraphics.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandProcessor.h"
#include "IMG_Imager.h"
#include "IMG_RopPlace.h"
#include "RecordingCommandFilter.h"
#include "SYS_Pool.h"
#include "ShapeTestSupport.h"
#include "krnv.h"

namespace {

constexpr int32_t kWidth = 128;
constexpr int32_t kHeight = 64;

// The place of every image and the two shapes the graphics idioms use. The
// idioms mask inside what they XOR: the mask shape lies inside the XORed
// shape and inside the image place.
constexpr int32_t kImageX = 20, kImageY = 10, kImageW = 40, kImageH = 24;
// A wider picture's place.
constexpr int32_t kWideX = 10, kWideY = 30, kWideW = 100, kWideH = 20;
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
// case's seed, and the same calls are made for both pages of a case. Every
// call's answer is kept, so that the two pages' answers can be compared.
struct Drawer {
    KR_Handle* h;
    std::mt19937 rng;
    std::vector<int32_t> answers;

    void Note(int32_t answer) { answers.push_back(answer); }

    Rgb Colour() {
        const uint32_t v = rng();
        return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    }
    bool Coin() { return (rng() & 1) != 0; }

    bool ternary = false; // the last operation set is a ternary one
    void Rop2(int32_t code) {
        ternary = false;
        Note(KR_SetRopMode(h, 1, code));
    }
    void Rop3(int32_t code) {
        ternary = true;
        Note(KR_SetRopMode(h, 2, code));
    }
    // Colours go to the engine blue first.
    void Solid(Rgb c) {
        const uint8_t bgr[3] = {c.b, c.g, c.r};
        Note(KR_SetSolidColor(h, 2, 4, bgr));
    }
    void Rect(const float (&r)[4]) { Note(KR_DrawRectangle(h, r[0], r[1], r[2], r[3], 1)); }
    void Rect(float x0, float y0, float x1, float y1) {
        Note(KR_DrawRectangle(h, x0, y0, x1, y1, 1));
    }
    // An RGB image of kImageW x kImageH at the image place (or at x, y), at
    // its own size.
    void Image(const std::vector<Rgb>& pixels, int32_t width = kImageW, int32_t x = kImageX,
               int32_t y = kImageY) {
        std::vector<uint8_t> bytes;
        for (const Rgb& p : pixels) {
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
        }
        const int32_t height = int32_t(pixels.size()) / width;
        Note(KR_DrawImage(h, float(x), float(y), 1, 0, 0, 1, 0, 0, width, height, 0, 0, 0, 1, 4, 8,
                          0, 0, nullptr, 1, 8, 1, uint32_t(bytes.size()), nullptr, bytes.data(),
                          nullptr));
    }
    // An RGB image placed at (x, y) with the placement entries (sx, b, c,
    // sy): image pixels per device pixel, as the imager reads them (each
    // entry stands for its reciprocal; b and c shear or, with sx and sy 0,
    // turn the picture).
    void ImagePlaced(const std::vector<Rgb>& pixels, int32_t width, float x, float y, float sx,
                     float sy, float b = 0, float c = 0) {
        std::vector<uint8_t> bytes;
        for (const Rgb& p : pixels) {
            bytes.insert(bytes.end(), {p.b, p.g, p.r});
        }
        const int32_t height = int32_t(pixels.size()) / width;
        Note(KR_DrawImage(h, x, y, sx, b, c, sy, 0, 0, width, height, 0, 0, 0, 1, 4, 8, 0, 0,
                          nullptr, 1, 8, 1, uint32_t(bytes.size()), nullptr, bytes.data(),
                          nullptr));
    }
    // The same as an 8-bit grey image (0 black, 255 white).
    void GreyImage(const std::vector<Rgb>& pixels) {
        std::vector<uint8_t> bytes;
        for (const Rgb& p : pixels) {
            bytes.push_back(p.r);
        }
        Note(KR_DrawImage(h, float(kImageX), float(kImageY), 1, 0, 0, 1, 0, 0, kImageW, kImageH, 0,
                          0, 0, 1, 3, 8, 0, 0, nullptr, 1, 8, 1, uint32_t(bytes.size()), nullptr,
                          bytes.data(), nullptr));
    }
    // A random black-and-white mask.
    std::vector<Rgb> Mask(int32_t width = kImageW, int32_t height = kImageH) {
        std::vector<Rgb> m(size_t(width) * size_t(height));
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
    void RasterPattern(bool allBlack = false) {
        uint8_t px[64];
        for (uint8_t& p : px) {
            p = !allBlack && Coin() ? 255 : 0;
        }
        const int32_t start[2] = {3, 5};
        Note(KR_SetRasterPattern(h, start, 2, 3, 8, 8, 8, 1, 64, px));
    }
    void MaskPattern(int32_t polarity, bool blackInk, int32_t transparency = 2) {
        uint8_t bits[8];
        for (uint8_t& b : bits) {
            b = uint8_t(rng());
        }
        const int32_t start[2] = {1, 2};
        const uint8_t black[3] = {0, 0, 0}, white[3] = {255, 255, 255};
        Note(KR_SetMaskPattern(h, start, 2, 4, 4, polarity, blackInk ? black : white,
                               blackInk ? white : black, transparency, 8, 8, bits));
    }
    void RectangleClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t mode = 2) {
        const int32_t a[2] = {x0, y0}, b[2] = {x1, y1};
        Note(KR_SetRectangleClip(h, mode, a, b));
    }
    // A clip of a quadrilateral path with the clip mode (mode 0: the path
    // drawn instead).
    void PathClip(float x0, float y0, float x1, float y1, int32_t mode = 2) {
        const float points[6] = {x1, y0 + 2, x1 - 3, y1, x0, y1};
        Note(KR_InitPath(h));
        Note(KR_MovePoint(h, x0, y0));
        Note(KR_AddLinePath(h, 3, points));
        Note(KR_ClosePath(h));
        Note(mode == 0 ? KR_DrawPath(h) : KR_ClipPath(h, mode));
    }

    // The graphics idioms: XOR a shape in colour c, black the mask shape
    // (optionally after a no-op step), XOR the shape again.
    void XorShape(Rgb c) {
        Rop2(7);
        Solid(c);
        Rect(kShapeA);
    }
    // A black-and-white image XORed twice around a black mask shape, then
    // `orShape` ORed in a colour (or a raster pattern); `axis` moves the OR
    // step.
    void FourSteps(const float (&maskShape)[4], const float (&orShape)[4],
                   bool orPattern = false, float axis = 0) {
        const auto image = Mask();
        Solid(kBlack);
        Rop3(102);
        Image(image);
        Rop2(13);
        Rect(maskShape);
        Rop3(102);
        Image(image);
        Rop2(15);
        if (orPattern) {
            RasterPattern();
        } else {
            Solid(Colour());
        }
        Axis(axis);
        Rect(orShape);
        Axis(0);
        Rop3(204);
    }
    // The page transform moved right by dx device pixels.
    void Axis(float dx) { Note(KR_SetAxis(h, 1, 0, 0, 1, dx, 0)); }
    void Ellipse(float cx, float cy, float rx, float ry) {
        Note(KR_DrawEllipseChord(h, cx, cy, rx, ry, 0, 360));
    }
    // The graphics idiom around an ellipse: XOR it in colour c, black the
    // mask `mask` draws, XOR the ellipse again.
    void XorEllipseAround(std::function<void()> mask) {
        const Rgb c = Colour();
        for (int xor2 = 0; xor2 < 2; ++xor2) {
            Rop2(7);
            Solid(c);
            Ellipse(40, 23, 28, 16);
            if (xor2 == 0) {
                Rop2(13);
                Solid(kBlack);
                mask();
            }
        }
        Rop2(13);
    }
    // Masks at the image place moved by each offset, all in one AND step,
    // then their sources in the same order in one step under `rop`.
    void MasksThenSources(int32_t rop, const std::vector<std::pair<int32_t, int32_t>>& offsets) {
        std::vector<std::vector<Rgb>> masks;
        Rop3(136);
        for (const auto& [dx, dy] : offsets) {
            masks.push_back(Mask());
            Image(masks.back(), kImageW, kImageX + dx, kImageY + dy);
        }
        Rop3(rop);
        for (size_t k = 0; k < offsets.size(); ++k) {
            Image(Source(masks[k], true, kBlack), kImageW, kImageX + offsets[k].first,
                  kImageY + offsets[k].second);
        }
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
    std::vector<Case> cases = {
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
        // Several mask and source pairs over each other: each pair XORs
        // its source into the black its mask leaves, so the later pair
        // shows only where its own mask is black.
        {"OverlappingPairs", "2Step Reduced   (R3 136 - R3 102)",
         [](Drawer& d) {
             for (int32_t k = 0; k < 3; ++k) {
                 const auto m = d.Mask();
                 d.Rop3(136);
                 d.Image(m, kImageW, kImageX + 9 * k, kImageY + 5 * k - 4);
                 d.Rop3(102);
                 d.Image(d.Source(m, true, kBlack), kImageW, kImageX + 9 * k,
                         kImageY + 5 * k - 4);
             }
             d.Rop3(204);
         }},
        // Several masks in one step, then as many sources in the next:
        // where masks overlap, the sources XOR (or OR) into each other,
        // which masked copies cannot show; masks apart are rewritten.
        {"OverlappingMasksThenSources", "Image Shape Place Overlapped",
         [](Drawer& d) {
             d.MasksThenSources(102, {{0, -4}, {9, 1}, {18, 6}});
         }},
        {"OverlappingMasksThenOrSources", "Image Shape Place Overlapped",
         [](Drawer& d) {
             d.MasksThenSources(238, {{0, 0}, {30, 12}});
         }},
        {"MasksApartThenSources", "2Step Reduced   (R3 136 - R3 102) (     2      2 )",
         [](Drawer& d) {
             d.MasksThenSources(102, {{-16, -8}, {kImageW - 8, 12}});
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
             d.Note(KR_InitClip(d.h));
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
         [](Drawer& d) { d.FourSteps(kShapeM, kShapeM); }},
        // The XOR shape not a rectangle: a mask equal to it.
        {"XorEllipseCopyBlackXor", "3Step Reduced   (R2   7 - R2  13 - R2   7)",
         [](Drawer& d) { d.XorEllipseAround([&] { d.Ellipse(40, 23, 28, 16); }); }},
        // One-step brushes that are patterns.
        {"BrushWhereSourceBlackRasterPattern", "1Step Reduced   (R3 184)",
         [](Drawer& d) {
             d.RasterPattern();
             d.Rop3(184);
             d.Image(d.Mask());
             d.Rop3(204);
         }},
        {"BrushWhereSourceBlackBlackPattern", "1Step Reduced   (R3 184)",
         [](Drawer& d) {
             d.RasterPattern(true);
             d.Rop3(184);
             d.Image(d.Mask());
             d.Rop3(204);
         }},
        {"BrushWhereSourceWhiteMaskPattern", "1Step Reduced   (R3 226)",
         [](Drawer& d) {
             d.MaskPattern(1, true);
             d.Rop3(226);
             d.GreyImage(d.Mask());
             d.Rop3(204);
         }},
        {"BrushWhereSourceWhiteTransparentPattern", "Cancelled (R3 226",
         [](Drawer& d) {
             d.MaskPattern(1, true, 1);
             d.Rop3(226);
             d.GreyImage(d.Mask());
             d.Rop3(204);
         }},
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
        // Pictures wider than the image place: rows of whole 64-pixel runs
        // and a rest, with the pixel that must cancel the rewrite in either.
        {"WideAndMaskXorSource", "2Step Reduced   (R3 136 - R3 102)",
         [](Drawer& d) {
             const auto m = d.Mask(kWideW, kWideH);
             d.Rop3(136);
             d.Image(m, kWideW, kWideX, kWideY);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack), kWideW, kWideX, kWideY);
         }},
        {"WideColourMaskInTheRest", "Image Color Not BW",
         [](Drawer& d) {
             auto m = d.Mask(kWideW, kWideH);
             m[5 * kWideW + 90] = {255, 255, 0};
             d.Rop3(136);
             d.Image(m, kWideW, kWideX, kWideY);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack), kWideW, kWideX, kWideY);
         }},
        {"WideSourceNotBlackUnderOneWhitePixel", "Image Shape Pixel Map Not Equal",
         [](Drawer& d) {
             auto m = d.Mask(kWideW, kWideH);
             const size_t at = 7 * kWideW + 40;
             m[at] = kWhite;
             auto s = d.Source(m, true, kBlack);
             s[at] = {0, 0, 1};
             d.Rop3(136);
             d.Image(m, kWideW, kWideX, kWideY);
             d.Rop3(102);
             d.Image(s, kWideW, kWideX, kWideY);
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
        {"OrShapeUnequal", "Grapchis Shape Not Equal",
         [](Drawer& d) { d.FourSteps(kShapeM, kShapeA); }},
        {"OrShapeMovedByTheTransform", "Grapchis Shape Not Equal",
         [](Drawer& d) { d.FourSteps(kShapeM, kShapeM, false, 3); }},
        // The two-colour idiom whose OR brush is a pattern cannot become a
        // two-colour image: everything is replayed.
        {"OrStepWithAPattern", "4Step Cancelled (R3 102 - R2  13 - R3 102 - R2  15)",
         [](Drawer& d) { d.FourSteps(kShapeM, kShapeM, true); }},
        // Masks beyond what the steps around them draw.
        {"MaskBeyondTheImage", "Image Shape Place Not Equal",
         [](Drawer& d) { d.FourSteps(kShapeA, kShapeA); }},
        {"MaskBeyondTheXorRectangle", "Grapchis Shape Not Equal",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(4, 12, 56, 30);
             d.XorShape(c);
             d.Rop2(13);
         }},
        {"MaskBeyondTheXorEllipse", "Grapchis Shape Not Equal",
         [](Drawer& d) { d.XorEllipseAround([&] { d.Rect(14, 8, 66, 38); }); }},
        {"MaskBeyondTheXorImage", "Image Shape Place Not Equal",
         [](Drawer& d) {
             const auto x = d.Colours();
             d.Rop3(102);
             d.Image(x);
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(kShapeA);
             d.Rop3(102);
             d.Image(x);
             d.Rop3(204);
         }},
        // Mask and source images of one size in different places.
        {"ShiftedSource", "Image Shape Place Not Equal",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack), kImageW, kImageX + 7, kImageY + 3);
         }},
        {"SourceMovedByTheTransform", "Image Shape Place Not Equal",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.Axis(5);
             d.Image(d.Source(m, true, kBlack));
             d.Axis(0);
         }},
        {"SourceOfAnotherSize", "Image Shape Size Not Equal",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             const auto s = d.Source(m, true, kBlack);
             d.Image(std::vector<Rgb>(s.begin(), s.begin() + (kImageH - 1) * kImageW));
         }},
        // Clips changed between the steps of an idiom: the raster
        // operations draw each step under its own clip, so the idiom is
        // rewritten only where the clips hold all it paints.
        {"RectangleClipBetweenMaskAndSource", "2Step Cancelled (R3 136 - R3 102)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.RectangleClip(30, 14, 70, 50, 1);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack));
             d.Rop3(204);
             d.Note(KR_InitClip(d.h));
         }},
        {"PathClipInTheSource", "2Step Cancelled (R3 136 - R3 102)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.PathClip(2, 2, 100, 60);
             d.Image(d.Source(m, true, kBlack));
             d.Rop3(204);
             d.Note(KR_InitClip(d.h));
         }},
        {"ClipHoldingTheIdiomBetweenMaskAndSource", "2Step Reduced   (R3 136 - R3 102)",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.RectangleClip(4, 2, 90, 50, 1);
             d.Rop3(102);
             d.Image(d.Source(m, true, kBlack));
             d.Rop3(204);
             d.Note(KR_InitClip(d.h));
         }},
        {"ClipBetweenXorAndBlack", "Cancelled (R2   7 - R2  13)",
         [](Drawer& d) {
             const Rgb c = d.Colour();
             d.XorShape(c);
             d.RectangleClip(0, 0, 40, 30, 1);
             d.Rop2(13);
             d.Solid(kBlack);
             d.Rect(kShapeM);
             d.XorShape(c);
             d.Rop2(13);
             d.Note(KR_InitClip(d.h));
         }},
        // Steps replayed after a clip changed between them: each under the
        // clip of its own time.
        {"ReplayAfterAClipBetweenTheSteps", "Remained Steps 1 - 1",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.RectangleClip(6, 4, 100, 56, 2);
             d.Rop3(136);
             d.Image(m);
             d.RectangleClip(24, 12, 50, 40, 2);
             d.Rop3(102);
             d.Image(d.Colours());
             d.Rop3(204);
             d.Note(KR_InitClip(d.h));
         }},
        // Pictures thinner or narrower than a pixel: the rewritten masks
        // paint what the raster operations paint, no row or column more.
        {"ThinAndSource", "2Step Cancelled (R3 136 - R3 187)",
         [](Drawer& d) {
             for (int k = 0; k < 8; ++k) {
                 const float y = 6.0f + 6.3f * float(k) + 0.125f * float(k);
                 const int32_t rows = 1 + k % 3;
                 d.Rop3(k % 2 == 0 ? 136 : 187);
                 d.ImagePlaced(d.Mask(40, rows), 40, 20.25f + float(k), y, 1,
                               float(rows) / (0.15f + 0.1f * float(k)));
             }
             d.Rop3(204);
         }},
        {"NarrowBrushWhereSourceBlack", "2Step Cancelled (R3 184 - R3 226)",
         [](Drawer& d) {
             d.Solid(d.Colour());
             for (int k = 0; k < 8; ++k) {
                 const float x = 4.0f + 14.3f * float(k);
                 const int32_t columns = 1 + k % 3;
                 d.Rop3(k % 2 == 0 ? 184 : 226);
                 d.ImagePlaced(d.Mask(columns, 30), columns, x, 10.5f + float(k),
                               float(columns) / (0.15f + 0.1f * float(k)), 1);
             }
             d.Rop3(204);
         }},
        {"ThinBrushWhereSourceWhite", "2Step Cancelled (R3 226 - R3 226)",
         [](Drawer& d) {
             d.RasterPattern();
             for (int k = 0; k < 4; ++k) {
                 d.Rop3(226);
                 d.ImagePlaced(d.Mask(8, 1), 8, 10.0f + 28 * float(k), 25.68f - 7.3f * float(k),
                               1 + float(k % 2), 2);
             }
             d.Rop3(204);
         }},
        {"ThinMaskAndSource", "2Step Cancelled (R3 136 - R3 102)",
         [](Drawer& d) {
             for (int k = 0; k < 6; ++k) {
                 const float y = 5.5f + 9.1f * float(k);
                 const int32_t rows = 1 + k % 3;
                 const float sy = float(rows) / (0.2f + 0.13f * float(k));
                 const auto m = d.Mask(40, rows);
                 d.Rop3(136);
                 d.ImagePlaced(m, 40, 30.5f, y, 1, sy);
                 d.Rop3(102);
                 d.ImagePlaced(d.Source(m, true, kBlack), 40, 30.5f, y, 1, sy);
             }
             d.Rop3(204);
         }},
        // Drawings the page refuses inside an idiom (sheared pictures have
        // no right-angle place; graphics have no source under a code that
        // needs one): each answers as the raster operations answer it, and
        // the calls after them draw as drawn.
        {"ShearedPicturesUnderAnAndMask", "Image Refused",
         [](Drawer& d) {
             d.Rop3(136);
             d.ImagePlaced(d.Mask(), kImageW, kImageX, kImageY, 1, 1, 0.5f);
             d.ImagePlaced(d.Mask(), kImageW, kImageX + 10, kImageY, 1, 1, 0, -0.5f);
             d.Rop3(204);
             d.Solid({0, 255, 0});
             d.Rect(30, 20, 60, 40);
         }},
        {"ShearedSourceAfterAMask", "Image Refused",
         [](Drawer& d) {
             const auto m = d.Mask();
             d.Rop3(136);
             d.Image(m);
             d.Rop3(102);
             d.ImagePlaced(d.Source(m, true, kBlack), kImageW, kImageX, kImageY, 1, 1, 0, 2);
             d.Image(d.Source(m, true, kBlack));
             d.Rop3(204);
         }},
        {"GraphicsUnderABrushCode", "Drawing Refused",
         [](Drawer& d) {
             d.Solid(d.Colour());
             d.Rop3(184);
             d.Image(d.Mask());
             d.Rect(kShapeM);
             d.Image(d.Mask());
             d.Rop3(204);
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
    // Clip modes the reduction does not follow, set while a mask and its
    // source are recorded: the recording goes down as it came, then the
    // clip, and the page is drawn as the raster operations draw it.
    static const char* const kNames[2][3] = {
        {"RectangleClipMode3", "RectangleClipMode4", "RectangleClipMode5"},
        {"PathClipMode3", "PathClipMode4", "PathClipMode5"}};
    for (int32_t mode = 3; mode <= 5; ++mode) {
        for (bool path : {false, true}) {
            cases.push_back({kNames[path][mode - 3], "Clip Mode Refused", [mode, path](Drawer& d) {
                                 const auto m = d.Mask();
                                 d.Rop3(136);
                                 d.Image(m);
                                 if (path) {
                                     d.PathClip(14, 8, 64, 40, mode);
                                 } else {
                                     d.RectangleClip(14, 8, 64, 40, mode);
                                 }
                                 d.Rop3(102);
                                 d.Image(d.Source(m, true, kBlack));
                                 d.Rop3(204);
                                 d.Note(KR_InitClip(d.h));
                             }});
        }
    }
    return cases;
}

// A random program for the seeded comparison: one transparency idiom or a
// near miss of one, with clip changes (rectangles combined, paths
// replacing, clips cleared), transform moves and pictures thinner than a
// pixel between and inside its steps. Every choice comes from the drawer's
// generator, so both pages of a pair get the same calls.
struct RandomProgram {
    Drawer& d;

    uint32_t Pick(uint32_t n) { return d.rng() % n; }
    bool Chance(uint32_t percent) { return Pick(100) < percent; }
    float Coord(float lo, float hi) {
        const float t = float(Pick(1000)) / 1000.0f;
        const float v = lo + (hi - lo) * t;
        return Chance(50) ? std::floor(v) : v; // whole pixels or not
    }

    // Something between two calls of the idiom, now and then.
    void Between() {
        if (!Chance(22)) {
            return;
        }
        const float x0 = Coord(0, 60), y0 = Coord(0, 30);
        const float x1 = x0 + Coord(4, 70), y1 = y0 + Coord(4, 40);
        // Lines and paths only under a binary operation: the graphics
        // library sends no graphics under a ternary one.
        switch (Pick(d.ternary ? 6 : 9)) {
        case 6: // a path drawn, filled or stroked, which no idiom expects
            d.Note(KR_SetDrawMode(d.h, 1 + int32_t(Pick(3))));
            d.Note(KR_SetLineWidth(d.h, Coord(0, 4)));
            d.PathClip(x0, y0, x1, y1, 0);
            break;
        case 7: // the line state changed (it stays for the rest of the page)
            d.Note(KR_SetLineWidth(d.h, Coord(0, 5)));
            d.Note(KR_SetLineJoin(d.h, 1 + int32_t(Pick(3))));
            d.Note(KR_SetLineCap(d.h, 1 + int32_t(Pick(3))));
            d.Note(KR_AdjustStroke(d.h, int32_t(Pick(2))));
            break;
        case 8: { // a stroked line
            const int16_t points[4] = {int16_t(x0), int16_t(y0), int16_t(x1), int16_t(y1)};
            d.Note(KR_DrawLine(d.h, 1, points)); // the count of points after the first
            break;
        }
        case 0:
            d.RectangleClip(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), 1);
            break;
        case 1:
            d.PathClip(x0, y0, x1, y1, 2);
            break;
        case 2:
            d.Note(KR_InitClip(d.h));
            break;
        case 3:
            d.RectangleClip(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), 2);
            break;
        case 4: {
            // The transform moved, mirrored, turned a quarter or sheared.
            static const float kAxes[][6] = {{-1, 0, 0, 1, 127, 0},  {1, 0, 0, -1, 0, 63},
                                             {0, 1, 1, 0, 0, 0},     {0, -1, 1, 0, 0, 100},
                                             {1, 0, 0.3f, 1, -8, 0}, {1, 0.2f, 0, 1, 0, -6}};
            if (Chance(60)) {
                d.Axis(Chance(50) ? 0 : Coord(-2, 2));
            } else {
                const float* m = kAxes[Pick(6)];
                d.Note(KR_SetAxis(d.h, m[0], m[1], m[2], m[3], m[4], m[5]));
            }
            break;
        }
        default:
            d.Solid(d.Colour());
            break;
        }
    }

    struct Place {
        float x, y, sx, sy;
        int32_t width, height;
        float b = 0, c = 0; // a shear, or with sx and sy 0 a quarter turn
    };
    Place RandomPlace() {
        Place p{};
        p.width = 1 + int32_t(Pick(40));
        p.height = 1 + int32_t(Pick(24));
        p.x = Coord(0, 80), p.y = Coord(0, 40);
        p.sx = p.sy = 1;
        switch (Pick(9)) {
        case 3: // mirrored
            p.sx = Chance(60) ? -1.0f : 1.0f;
            p.sy = p.sx > 0 || Chance(50) ? -1.0f : 1.0f;
            break;
        case 4: // a quarter turn, either way, mirrored or not
            p.sx = p.sy = 0;
            p.b = Chance(50) ? 1.0f : -1.0f;
            p.c = (Chance(50) ? 1.0f : -1.0f) * (Chance(30) ? 0.5f : 1.0f);
            break;
        case 5: // sheared: no right-angle place, which the page refuses
            (Chance(50) ? p.b : p.c) = Chance(50) ? 0.5f : -2.0f;
            break;
        case 0: // thinner than a pixel (the entries are pixels per device pixel)
            p.height = 1 + int32_t(Pick(3));
            p.sy = float(p.height) / (0.1f + 0.8f * float(Pick(100)) / 100.0f);
            break;
        case 1: // narrower than a pixel
            p.width = 1 + int32_t(Pick(3));
            p.sx = float(p.width) / (0.1f + 0.8f * float(Pick(100)) / 100.0f);
            break;
        case 2:
            p.sx = 0.5f, p.sy = Chance(50) ? 0.5f : 2.0f;
            break;
        default:
            break;
        }
        return p;
    }
    std::vector<Rgb> MaskOf(const Place& p) { return d.Mask(p.width, p.height); }
    void Draw(const std::vector<Rgb>& pixels, const Place& p) {
        d.ImagePlaced(pixels, p.width, p.x, p.y, p.sx, p.sy, p.b, p.c);
    }
    // The source's place: the mask's, or now and then a near miss of it.
    Place SourcePlace(Place p) {
        if (Chance(10)) {
            p.x += Chance(50) ? 1 : 0.5f;
        }
        return p;
    }
    std::vector<Rgb> SourceOf(const std::vector<Rgb>& mask, bool freeUnderBlack, Rgb fixed) {
        std::vector<Rgb> s = d.Source(mask, freeUnderBlack, fixed);
        if (Chance(8)) {
            s[Pick(uint32_t(s.size()))] = d.Colour(); // a near miss
        }
        return s;
    }
    void Brush() {
        switch (Pick(4)) {
        case 0:
            d.RasterPattern(Chance(20));
            break;
        case 1:
            d.MaskPattern(int32_t(Pick(2)), Chance(50), Chance(80) ? 2 : 1);
            break;
        default:
            d.Solid(Chance(20) ? kBlack : d.Colour());
            break;
        }
    }
    void Shape(float (&r)[4], const float (&inside)[4]) {
        r[0] = inside[0] + Coord(0, 6), r[1] = inside[1] + Coord(0, 4);
        r[2] = inside[2] - Coord(0, 6), r[3] = inside[3] - Coord(0, 4);
        if (Chance(10)) { // beyond
            r[0] -= Coord(1, 10);
        }
    }

    void OneStep() {
        static constexpr int32_t kCodes[] = {136, 187, 184, 226, 170};
        Brush();
        Between();
        d.Rop3(kCodes[Pick(5)]);
        Between();
        const Place p = RandomPlace();
        Draw(MaskOf(p), p);
        Between();
        d.Rop3(204);
    }
    void TwoSteps() {
        struct Pair {
            int32_t mask, source;
            bool freeUnderBlack;
            Rgb fixed;
        };
        static constexpr Pair kPairs[] = {{136, 102, true, kBlack},
                                          {136, 238, true, kBlack},
                                          {238, 136, false, kWhite},
                                          {34, 238, false, kBlack}};
        const Pair& pair = kPairs[Pick(4)];
        const int pairs = 1 + int(Pick(2));
        for (int k = 0; k < pairs; ++k) {
            const Place p = RandomPlace();
            const auto m = MaskOf(p);
            d.Rop3(pair.mask);
            Between();
            Draw(m, p);
            Between();
            d.Rop3(pair.source);
            Between();
            Draw(SourceOf(m, pair.freeUnderBlack, pair.fixed), SourcePlace(p));
            Between();
        }
        d.Rop3(204);
    }
    void XorAroundAMask() {
        const Rgb c = d.Colour();
        float outer[4], mask[4];
        const float page[4] = {0, 0, 120, 60};
        Shape(outer, page);
        Shape(mask, outer);
        d.Rop2(7);
        d.Solid(c);
        d.Rect(outer);
        Between();
        if (Chance(30)) {
            d.NoOpStep();
        }
        d.Rop2(Chance(50) ? 9 : 13);
        Between();
        if (Chance(70)) {
            d.Solid(kBlack);
        } else {
            Brush();
        }
        d.Rect(mask);
        Between();
        d.Rop2(7);
        d.Solid(c);
        Between();
        d.Rect(outer);
        Between();
        d.Rop2(13);
    }
    void XorImageAroundAMask() {
        const Place p = RandomPlace();
        const auto x = d.Colours();
        Place q = p;
        q.width = kImageW, q.height = kImageH;
        float mask[4];
        const float inside[4] = {q.x, q.y, q.x + kImageW * q.sx - 1, q.y + kImageH * q.sy - 1};
        Shape(mask, inside);
        d.Rop3(102);
        Draw(x, q);
        Between();
        d.Rop2(13);
        d.Solid(kBlack);
        d.Rect(mask);
        Between();
        d.Rop3(102);
        Between();
        Draw(x, SourcePlace(q));
        Between();
        d.Rop3(204);
    }
    void FourSteps() {
        Place q{float(kImageX), float(kImageY), 1, 1, kImageW, kImageH};
        if (Chance(30)) {
            q.x += Coord(-4, 4), q.y += Coord(-4, 4);
        }
        const auto image = d.Mask();
        float mask[4];
        const float inside[4] = {q.x, q.y, q.x + kImageW - 1, q.y + kImageH - 1};
        Shape(mask, inside);
        d.Solid(kBlack);
        d.Rop3(102);
        Draw(image, q);
        Between();
        d.Rop2(13);
        d.Rect(mask);
        Between();
        d.Rop3(102);
        Between();
        Draw(image, q);
        d.Rop2(15);
        Between();
        d.Solid(d.Colour());
        d.Rect(mask);
        Between();
        d.Rop3(204);
    }

    void Run() {
        const int idioms = 1 + int(Pick(2));
        for (int i = 0; i < idioms; ++i) {
            switch (Pick(5)) {
            case 0:
                OneStep();
                break;
            case 1:
                TwoSteps();
                break;
            case 2:
                XorAroundAMask();
                break;
            case 3:
                XorImageAroundAMask();
                break;
            default:
                FourSteps();
                break;
            }
            Between();
        }
        d.Axis(0);
        d.Note(KR_InitClip(d.h));
    }
};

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

    // One page: the background bands, then the case's idiom; the answers of
    // the calls from the background on go to `answers`. With `failAt`, the
    // failAt-th job allocation after the background fails (*reached tells
    // whether there was one), the page's show included.
    void Page(const Case& c, uint32_t seed, std::vector<int32_t>* answers = nullptr,
              uint64_t failAt = 0, bool* reached = nullptr) {
        engine_test::PageBlocks page(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
        engine_test::UseDriverPageColour(vast::testing::kDriverColourPage, &page.info,
                                         blocks->colour.get());
        ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
        ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        Drawer d{handle, std::mt19937(seed), {}};
        for (int32_t x = 0; x < kWidth; x += 16) {
            d.Solid(d.Colour());
            d.Rect(float(x), 0, float(x + 15), float(kHeight - 1));
        }
        SYS_JobMemory* memory = handle->job->context.jobMemory;
        SYS_FailNthJobAllocation(memory, failAt);
        c.draw(d);
        // Something after the idiom, in the copy operation.
        d.Solid(d.Colour());
        d.Rect(100, 40, 120, 60);
        d.Note(KR_ShowPage(handle));
        if (reached != nullptr) {
            *reached = failAt != 0 && memory->failCountdown == 0;
        }
        SYS_FailNthJobAllocation(memory, 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
        if (answers != nullptr) {
            *answers = std::move(d.answers);
        }
    }
    // Ends the job, closes the engine and reads the job stream it wrote.
    void FinishJob(krnv::Job* job) {
        ASSERT_EQ(KR_EndJob(handle), 0);
        handle->job->context.log = nullptr;
        ASSERT_EQ(KR_Finalize(handle), 0);
        handle = nullptr;
        *job = krnv::Parse(engine_test::ReadFile(Out()));
        ASSERT_TRUE(job->errors.empty()) << krnv::Describe(*job);
    }
    // Pages a and b of the job, decoded, are equal pixel for pixel; the
    // number of pixels that differ.
    static int ExpectEqualPages(const krnv::Job& job, size_t a, size_t b) {
        krnv::Image first, second;
        std::string error;
        if (!krnv::DecodePage(job.pages[a], &first, &error) ||
            !krnv::DecodePage(job.pages[b], &second, &error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        EXPECT_EQ(first.components, 4);
        if (first.width != second.width || first.height != second.height) {
            ADD_FAILURE() << "pages of different sizes";
            return -1;
        }
        int wrong = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                if (first.At(x, y) != second.At(x, y) && wrong++ < 4) {
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << first.At(x, y)
                                  << " against " << second.At(x, y);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        return wrong;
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
        std::vector<int32_t> reduced, drawn;
        IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
        Page(cases[i], uint32_t(1000 + i), &reduced);
        const std::string trace = TraceSince(&at);
        EXPECT_NE(trace.find(cases[i].trace), std::string::npos) << trace;
        IMG_CommandProcessor_SetFilterConstructors(kPassThrough, 1);
        Page(cases[i], uint32_t(1000 + i), &drawn);
        // The page's own lines of refused calls only: nothing reduced.
        const std::string passed = TraceSince(&at);
        EXPECT_EQ(passed.find("Step "), std::string::npos) << passed;
        EXPECT_EQ(::testing::PrintToString(reduced), ::testing::PrintToString(drawn)) << trace;
    }
    IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
    krnv::Job job;
    ASSERT_NO_FATAL_FAILURE(FinishJob(&job));
    ASSERT_EQ(job.pages.size(), 2 * cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ExpectEqualPages(job, 2 * i, 2 * i + 1); // reduced, drawn
    }
}

// Vector graphics under a ternary operation that does not depend on the
// source paint with their brush as the pen of the matching binary
// operation: each page drawn with the ternary code equals the page drawn
// with the binary one, for a solid brush and both pattern kinds. Under one
// that depends on the source and the pattern a graphics call has nothing to
// draw and fails; images keep the ternary codes of the idioms.
TEST_F(RopEquivalence, PatternRopsOnGraphicsPaintWithTheBrushAsPen) {
    struct Pair {
        int32_t rop3, rop2;
    };
    // Pattern copy, pattern XOR destination, inverted pattern, pattern AND
    // destination.
    constexpr Pair kPairs[] = {{0xF0, 13}, {0x5A, 7}, {0x0F, 4}, {0xA0, 9}};
    const std::function<void(Drawer&)> kBrushes[] = {
        [](Drawer& d) { d.Solid(d.Colour()); },
        [](Drawer& d) { d.RasterPattern(); },
        [](Drawer& d) { d.MaskPattern(1, true); },
    };
    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    int pages = 0;
    for (const Pair& pair : kPairs) {
        for (const auto& brush : kBrushes) {
            SCOPED_TRACE(pair.rop3);
            for (bool ternary : {true, false}) {
                Page({"", "",
                      [&](Drawer& d) {
                          brush(d);
                          ternary ? d.Rop3(pair.rop3) : d.Rop2(pair.rop2);
                          d.Rect(kShapeA);
                          d.Rop2(13);
                      }},
                     uint32_t(7000 + pages));
            }
            ++pages;
        }
    }
    Page({"", "",
          [](Drawer& d) {
              d.Solid(d.Colour());
              d.Rop3(184);
              EXPECT_EQ(KR_DrawRectangle(d.h, 10, 10, 30, 30, 1), -1);
              for (int32_t code : {102, 136, 184, 204, 226}) {
                  d.Rop3(code);
                  d.Image(d.Mask());
              }
              d.Rop2(13);
          }},
         9000);
    krnv::Job job;
    ASSERT_NO_FATAL_FAILURE(FinishJob(&job));
    ASSERT_EQ(job.pages.size(), size_t(2 * pages + 1));
    for (int i = 0; i < pages; ++i) {
        SCOPED_TRACE(kPairs[i / 3].rop3);
        SCOPED_TRACE(i % 3);
        ExpectEqualPages(job, 2 * i, 2 * i + 1); // ternary, binary
    }
}

static std::string Describe(const IMG_RopPixelBox& b) {
    return std::to_string(b.x0) + "," + std::to_string(b.y0) + " .. " + std::to_string(b.x1) +
           "," + std::to_string(b.y1);
}

// The reach and the core the ROP reduction computes for a drawing hold what
// the imager paints: each figure (a filled rectangle, an image, a filled
// ellipse, a stroked rectangle) is drawn alone in black on a page of its
// own, under transforms that keep the axes (scaled, reversed, turned; some
// with strokes adjusted), and every painted pixel must lie in the reach,
// every pixel of the core be painted.
TEST_F(RopEquivalence, PlacesHoldWhatTheImagerPaints) {
    enum Kind { kRectangle, kImage, kEllipse, kStroke };
    struct Figure {
        float matrix[6];
        Kind kind;
        bool adjust;
        int32_t mode;         // rectangles: 1 inclusive, 0 exclusive
        float x0, y0, x1, y1; // corners; image position and scales; centre and radii
        int32_t width = 0, height = 0;
        float line = 0, miter = 0; // strokes
    };
    const float kMatrices[][6] = {{1, 0, 0, 1, 0, 0},      {-1, 0, 0, 1, 127, 0},
                                  {1, 0, 0, -1, 0, 63},     {2, 0, 0, 2, -20, -10},
                                  {0, 1, 1, 0, 0, 0},       {0.5f, 0, 0, 0.5f, 10.3f, 5.7f},
                                  {-1.5f, 0, 0, -1, 130, 60}};
    std::mt19937 rng(77);
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    std::vector<Figure> figures;
    for (int i = 0; i < 112; ++i) {
        Figure f{};
        std::memcpy(f.matrix, kMatrices[i % 7], sizeof f.matrix);
        f.kind = Kind((i / 7) % 4);
        f.adjust = i % 5 == 0;
        f.mode = i % 3 == 0 ? 0 : 1;
        f.line = uniform(0, 6), f.miter = uniform(0, 12);
        if (f.kind == kEllipse) {
            f.x0 = uniform(-5, 70), f.y0 = uniform(-5, 40);
            f.x1 = uniform(0.5f, 30), f.y1 = uniform(0.5f, 20);
        } else if (f.kind == kImage) {
            const float scales[] = {1, 0.5f, 2, 0.25f, 1.0f / 3};
            f.x0 = uniform(-5, 60), f.y0 = uniform(-5, 40);
            f.x1 = scales[rng() % 5], f.y1 = scales[rng() % 5];
            f.width = 1 + int32_t(rng() % 20), f.height = 1 + int32_t(rng() % 12);
        } else if (f.kind == kStroke) {
            // On the page under every transform, stroke and miters included:
            // the imager does not keep a stroke that crosses the top of the
            // page to its figure.
            f.x0 = uniform(16, 22), f.y0 = uniform(12, 18);
            f.x1 = f.x0 + (i % 4 == 0 ? uniform(0, 1.5f) : uniform(0, 8));
            f.y1 = f.y0 + uniform(0, 8);
        } else {
            // Corners anywhere, thin ones among them.
            f.x0 = uniform(-5, 70), f.y0 = uniform(-5, 40);
            f.x1 = f.x0 + (i % 4 == 0 ? uniform(0, 1.5f) : uniform(0, 40));
            f.y1 = f.y0 + (i % 6 == 0 ? uniform(0, 1.5f) : uniform(0, 25));
        }
        figures.push_back(f);
    }

    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    for (size_t i = 0; i <= figures.size(); ++i) {
        engine_test::PageBlocks page(kWidth, kHeight, 0, 0, kWidth - 1, kHeight - 1);
        engine_test::UseDriverPageColour(vast::testing::kDriverColourPage, &page.info,
                                         blocks->colour.get());
        ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
        ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        const uint8_t black[3] = {0, 0, 0};
        ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, black), 0);
        if (i > 0) { // page 0 stays blank
            const Figure& f = figures[i - 1];
            const float* m = f.matrix;
            ASSERT_EQ(KR_SetAxis(handle, m[0], m[1], m[2], m[3], m[4], m[5]), 0);
            ASSERT_EQ(KR_AdjustStroke(handle, f.adjust ? 1 : 0), 0);
            if (f.kind == kImage) {
                const std::vector<uint8_t> pixels(size_t(f.width) * f.height * 3, 0);
                ASSERT_EQ(KR_DrawImage(handle, f.x0, f.y0, f.x1, 0, 0, f.y1, 0, 0, f.width,
                                       f.height, 0, 0, 0, 1, 4, 8, 0, 0, nullptr, 1, 8, 1,
                                       uint32_t(pixels.size()), nullptr, pixels.data(), nullptr),
                          0);
            } else if (f.kind == kEllipse) {
                ASSERT_EQ(KR_DrawEllipseChord(handle, f.x0, f.y0, f.x1, f.y1, 0, 360), 0);
            } else {
                if (f.kind == kStroke) {
                    ASSERT_EQ(KR_SetDrawMode(handle, 1), 0);
                    ASSERT_EQ(KR_SetLineWidth(handle, f.line), 0);
                    ASSERT_EQ(KR_SetMiterLimit(handle, f.miter), 0);
                    ASSERT_EQ(KR_SetLineJoin(handle, 1), 0);
                }
                ASSERT_EQ(KR_DrawRectangle(handle, f.x0, f.y0, f.x1, f.y1, f.mode), 0);
            }
        }
        ASSERT_EQ(KR_ShowPage(handle), 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
    }
    krnv::Job job;
    ASSERT_NO_FATAL_FAILURE(FinishJob(&job));
    ASSERT_EQ(job.pages.size(), figures.size() + 1);
    krnv::Image blank;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &blank, &error)) << error;

    // The recorded form of each figure, in the state it was drawn in.
    shapetest::JobMemory memory;
    IMG_CommandFilter owner{};
    owner.context = memory.Context();
    int cores = 0;
    for (size_t i = 0; i < figures.size(); ++i) {
        const Figure& f = figures[i];
        SCOPED_TRACE(::testing::Message() << "figure " << i);
        IMG_DrawingAttribute* set = IMG_DrawingAttribute_CreateDefault(&owner);
        ASSERT_NE(set, nullptr);
        IMG_Command* drawing = nullptr;
        if (f.kind == kImage) {
            IMG_ImageDescriptor d{};
            d.x = f.x0, d.y = f.y0, d.a = f.x1, d.d = f.y1;
            d.width = uint16_t(f.width), d.height = uint16_t(f.height);
            drawing = IMG_Command_DrawImage_Create(owner.context, &d, nullptr, nullptr, nullptr, 0);
        } else if (f.kind == kEllipse) {
            const IMG_Point centre{f.x0, f.y0};
            drawing = IMG_Command_Ellipse_Create(owner.context, &centre, f.x1, f.y1, 0, 360, 1, 1);
        } else {
            const IMG_Point a{f.x0, f.y0}, b{f.x1, f.y1};
            drawing = IMG_Command_DrawRectangle_Create(owner.context, &a, &b, uint8_t(f.mode));
        }
        const bool stroke = f.kind == kStroke;
        IMG_JobContext* context = owner.context;
        for (IMG_Command* c : {IMG_Command_SetMatrix_Create(context, f.matrix),
                               IMG_Command_SetDrawMode_Create(context, stroke ? 1 : 0),
                               IMG_Command_SetStrokeWidth_Create(context, stroke ? f.line : 0),
                               IMG_Command_SetMiterLimit_Create(context, stroke ? f.miter : 0),
                               drawing}) {
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(IMG_DrawingAttribute_Apply(set, c), 0);
            IMG_Command_Release(c);
        }
        IMG_RopPiece piece{};
        ASSERT_TRUE(IMG_RopPlace_Piece(set, 0, &piece));
        krnv::Image drawn;
        ASSERT_TRUE(krnv::DecodePage(job.pages[i + 1], &drawn, &error)) << error;
        int outside = 0, missed = 0;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const bool painted = drawn.At(x, y) != blank.At(x, y);
                const IMG_RopPixelBox at{x, y, x, y};
                outside += painted && !IMG_RopPixelBox_Contains(piece.reach, at);
                missed += !painted && IMG_RopPixelBox_Contains(piece.core, at) &&
                          !IMG_RopPixelBox_IsEmpty(piece.core);
            }
        }
        EXPECT_EQ(outside, 0) << Describe(piece.reach);
        EXPECT_EQ(missed, 0) << Describe(piece.core);
        cores += !IMG_RopPixelBox_IsEmpty(piece.core);
        IMG_DrawingAttribute_Destroy(set);
    }
    EXPECT_GT(cores, 30); // most rectangles and images have a core to test
}

// A seeded random comparison: transparency idioms and their near misses, with
// clips set between and inside their steps, transforms moved, mirrored,
// turned and sheared, and pictures thinner than a pixel, scaled, mirrored,
// turned a quarter and sheared (which the page refuses), each printed with
// the engine's chain and with the pass-through filter; every pair of pages
// is equal, and every call answers as it does on the other page. The number
// of pairs is bounded (VAST_ROP_RANDOM_PAGES raises it, VAST_ROP_RANDOM_SEED
// moves the seeds, for a longer run by hand).
TEST_F(RopEquivalence, RandomProgramsEqualTheRasterOperations) {
    const char* pagesText = std::getenv("VAST_ROP_RANDOM_PAGES");
    const char* seedText = std::getenv("VAST_ROP_RANDOM_SEED");
    const int pairs = pagesText != nullptr ? std::atoi(pagesText) : 500;
    const uint32_t firstSeed = seedText != nullptr ? uint32_t(std::atoll(seedText)) : 20000;
    ASSERT_NE(Initialize(), nullptr);
    log_ = open_memstream(&logText_, &logSize_);
    handle->job->context.log = log_;
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    size_t at = 0;
    std::vector<std::string> traces;
    const Case random{"Random", "", [](Drawer& d) { RandomProgram{d}.Run(); }};
    int answeredOtherwise = 0, refused = 0;
    for (int i = 0; i < pairs; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << firstSeed + uint32_t(i));
        std::vector<int32_t> reduced, drawn;
        IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
        Page(random, firstSeed + uint32_t(i), &reduced);
        traces.push_back(TraceSince(&at));
        IMG_CommandProcessor_SetFilterConstructors(kPassThrough, 1);
        Page(random, firstSeed + uint32_t(i), &drawn);
        TraceSince(&at);
        refused += std::count(drawn.begin(), drawn.end(), -1) != 0;
        if (reduced != drawn && answeredOtherwise++ < 4) {
            ADD_FAILURE() << ::testing::PrintToString(reduced) << " against "
                          << ::testing::PrintToString(drawn) << "\n"
                          << traces.back();
        }
    }
    EXPECT_EQ(answeredOtherwise, 0);
    EXPECT_GT(refused, pairs / 20); // pages where the page refused a call
    IMG_CommandProcessor_SetFilterConstructors(nullptr, 0);
    krnv::Job job;
    ASSERT_NO_FATAL_FAILURE(FinishJob(&job));
    ASSERT_EQ(job.pages.size(), size_t(2 * pairs));
    int differing = 0, reduced = 0;
    for (int i = 0; i < pairs; ++i) {
        SCOPED_TRACE(::testing::Message() << "seed " << firstSeed + uint32_t(i) << "\n"
                                          << traces[size_t(i)]);
        reduced += traces[size_t(i)].find("Reduced") != std::string::npos;
        if (ExpectEqualPages(job, 2 * size_t(i), 2 * size_t(i) + 1) != 0 && ++differing > 6) {
            break;
        }
    }
    EXPECT_GT(reduced, pairs / 4); // the programs are mostly idioms the reduction takes
}

// Whichever job allocation fails while a page of idioms is drawn (some
// reduced and one cancelled, with the transform and the colours changed
// before and between their steps, and the page's show), a page whose calls
// all answered 0 prints as the page drawn without a failure: no call is
// lost, and no recording puts back an attribute the page no longer has.
// Among the idioms a mirrored mask ORed in and its source ANDed over it,
// which the reduction draws as the source through a clip made of the mask
// (the mirrored mask is resampled, which takes job memory): a mask that is
// not painted must not leave the source drawn into an empty clip.
TEST_F(RopEquivalence, AllocationFailuresAnsweredZeroPrintTheFailureFreePage) {
    const Case program{"Walk", "", [](Drawer& d) {
                           const auto m = d.Mask();
                           d.Axis(3);
                           d.Solid(d.Colour());
                           d.Rop3(136);
                           d.Image(m);
                           d.Solid(d.Colour());
                           d.Rop3(102);
                           d.Image(d.Source(m, true, kBlack));
                           d.Rop3(204);
                           const auto o = d.Mask();
                           d.Rop3(238);
                           d.ImagePlaced(o, kImageW, kImageX + kImageW, kImageY, -1, 1);
                           d.Rop3(136);
                           d.ImagePlaced(d.Source(o, false, kWhite), kImageW, kImageX + kImageW,
                                         kImageY, -1, 1);
                           d.Rop3(204);
                           d.Axis(-2);
                           d.Solid(d.Colour());
                           d.Rop3(136);
                           d.Image(d.Colours());
                           d.Axis(1);
                           d.Rop3(204);
                           d.XorShape(d.Colour());
                           d.Rop2(13);
                           d.Solid(kBlack);
                           d.Rect(kShapeM);
                           d.XorShape(d.Colour());
                           d.Rop2(13);
                           d.Axis(0);
                       }};
    ASSERT_NE(Initialize(), nullptr);
    log_ = open_memstream(&logText_, &logSize_);
    handle->job->context.log = log_;
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    std::vector<int32_t> clean;
    ASSERT_NO_FATAL_FAILURE(Page(program, 31, &clean));
    ASSERT_EQ(std::count(clean.begin(), clean.end(), 0), std::ptrdiff_t(clean.size()));
    size_t at = 0;
    const std::string trace = TraceSince(&at);
    EXPECT_NE(trace.find("2Step Reduced   (R3 238 - R3 136)"), std::string::npos) << trace;
    handle->job->context.log = nullptr;
    std::vector<bool> allZero;
    for (uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 5000u) << "the walk never ran through";
        std::vector<int32_t> answers;
        bool reached = false;
        ASSERT_NO_FATAL_FAILURE(Page(program, 31, &answers, n, &reached));
        allZero.push_back(std::count(answers.begin(), answers.end(), 0) ==
                          std::ptrdiff_t(answers.size()));
        if (!reached) {
            break;
        }
    }
    krnv::Job job;
    ASSERT_NO_FATAL_FAILURE(FinishJob(&job));
    ASSERT_EQ(job.pages.size(), allZero.size() + 1);
    int compared = 0;
    for (size_t i = 0; i < allZero.size(); ++i) {
        if (allZero[i]) {
            SCOPED_TRACE(::testing::Message() << "allocation " << i + 1);
            ++compared;
            if (ExpectEqualPages(job, 0, i + 1) != 0) {
                break;
            }
        }
    }
    EXPECT_GT(allZero.size(), 100u); // the walk went through the program
    EXPECT_GT(compared, 0);
}
