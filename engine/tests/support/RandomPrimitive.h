// Random primitives of the page manager's generators on a page: each can be
// drawn through any generator (the display-list and the page-buffer one
// alike) and gives the rows the reference rasteriser finds for it. Boxes of
// every rounding, trapezoids, spans, columns, segments, bitmaps (as they stand
// and enlarged) and run lists, all on the page.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include "PM_Generator.h"
#include "ReferenceRaster.h"

namespace scene {

struct RandomPrimitive {
    std::function<int(PM_Generator*)> draw; // the generator's result
    // The rows it covers; `rop` says whether the paint uses a raster
    // operation other than copy.
    std::function<refraster::SpanList(bool rop)> rows;
};

class PrimitiveSource {
  public:
    // Draws from the caller's random engine.
    PrimitiveSource(std::mt19937& rng, int32_t width, int32_t height)
        : rng_(rng), w_(width), h_(height) {}
    // With `records`, also the span and column records of double precision
    // (which no caller of the generator uses).
    RandomPrimitive Next(bool records = false);

  private:
    int32_t Int(int32_t lo, int32_t hi);
    double Real(double lo, double hi);
    std::mt19937& rng_;
    int32_t w_;
    int32_t h_;
};

} // namespace scene
