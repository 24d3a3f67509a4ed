// Draws clipped scenes through the page manager's entry points and, beside
// them, into a reference page: rectangle and free-figure clips, solid paints
// of boxes, spans, columns, bitmaps, run lists, trapezoids and segments,
// images of every type (in memory and in the image file, enlarged), and
// pattern paints of every mode. Every call the scene makes can be watched
// through `after`, which the fallback tests use to see where a fallback
// landed.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DLRenderHarness.h"
#include "ReferenceRaster.h"

namespace scene {

class Drawer {
  public:
    Drawer(dltest::Harness& h, refraster::Page& ref, uint32_t seed);

    // Clips (the reference follows).
    void InitClip();
    void RectangleClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // A free figure: boxes and spans replacing the clip, a box toggled and a
    // span taken out.
    void FigureClip();

    // Paints (copy unless said otherwise).
    void SolidPaints(int paints);
    // type 0, 1, 2 or 16; the store keeps it in memory unless `toFile`.
    void ImagePaint(int32_t type, bool toFile, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceWidth, int32_t sourceHeight);
    // A pattern paint of a few boxes; mode 0, 1 or 2, colour tiles of
    // `colours` colours (1 or 2 reduce to a two-colour mask), the identity
    // given (-1 for none, else 0..9). A later paint with a stored identity
    // hands new data (`fresh`) or the first data again, as brushes do; either
    // way the first pattern is painted.
    void PatternPaint(int32_t mode, int32_t colours, int32_t identity, bool fresh = false);
    // A paint whose spans go up the page (mark mode), coded at its end.
    void MarkPaint(int spans);
    // A ternary raster-operation image paint with a pattern brush (pattern
    // AND source); not modelled by the reference.
    void RopImagePaint(int32_t x, int32_t y, int32_t width, int32_t height);
    // An R2 pattern paint that also draws an image, then more pattern spans
    // (above the image: y at least 6).
    void PatternThenImagePaint(int32_t x, int32_t y);
    // A one-span paint (filler that moves the list towards a block's end).
    void OneSpan();

    // Called after every page-manager call with its name.
    std::function<void(const char* call)> after;
    // Called just before the end of an image and before the end of a mark
    // paint (where the fallback tests make the list run out).
    std::function<void()> beforeEnd;
    bool ropUsed = false; // a ternary paint was drawn (the reference is off)

  private:
    int32_t Int(int32_t lo, int32_t hi);
    double Real(double lo, double hi);
    uint32_t Colour();
    void Call(const char* name, int result);
    // One random primitive: drawn, and its pixels as the clip manager hands
    // them on.
    refraster::SpanList Primitive();
    void PaintSpans(const refraster::SpanList& spans, uint32_t colour, int32_t kind);
    // Writes an image's palette and pixels where the store put them, then
    // ends the image.
    void EndImage(const PM_ImageRecord& r, const std::vector<uint8_t>& palette,
                  const std::vector<uint8_t>& pixels);

    dltest::Harness& h_;
    PM_PageManager* pm_;
    refraster::Page& ref_;
    refraster::ClipMask clip_;
    bool rectangle_ = true; // the clip is a rectangle (else a free figure)
    int32_t rx0_ = 0, ry0_ = 0, rx1_ = 0, ry1_ = 0;
    std::mt19937 rng_;
    std::vector<uint8_t> bits_;
    std::vector<uint16_t> counts_;
    std::vector<int16_t> runs_;
    refraster::Pattern identified_[10]; // the first pattern stored for an identity
    PM_Pattern identifiedRecord_[10] = {};
    std::vector<uint8_t> identifiedData_[10];
    bool known_[10] = {};
};

} // namespace scene
