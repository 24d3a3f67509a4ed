// Random rendered lines for tests of the band encoders: tilings of solid
// spans (a few colours, object tags 0..2) and raster spans (noise,
// gradients, or the pixels of the line above, marked "same as above" when
// the marks are trusted), with the pixels the test expects back.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "ES_Types.h"

namespace enginetest {

// One line as the test built it: the value and tag of every pixel.
struct LineModel {
    std::vector<uint32_t> values;
    std::vector<int> tags;
};

// Builds random lines into band-store lines, remembering their pixels. Every
// line is a tiling of solid spans (a few colours, tags 0..2) and raster
// spans (noise, gradients, or the pixels of the line above, then marked
// "same as above" when the marks are trusted).
class PageBuilder {
  public:
    PageBuilder(int32_t width, int32_t bpp, bool marks, uint32_t seed)
        : width_(width), bpp_(bpp), marks_(marks), rng_(seed) {}

    void Fill(ES_Line* line, LineModel* model) {
        model->values.assign(size_t(width_), 0);
        model->tags.assign(size_t(width_), 0);
        line->edgeCount = 0;
        line->rasterMode = 0;
        const bool repeat = !previous_.values.empty() && rng_() % 4 == 0;
        int32_t x = 0;
        while (x < width_) {
            int32_t len = 1 + int32_t(rng_() % (rng_() % 3 == 0 ? 200 : 12));
            if (x + len > width_) {
                len = width_ - x;
            }
            const int kind = repeat ? 2 : int(rng_() % 5);
            const int tag = rng_() % 3 == 0 ? 2 : int(rng_() % 3);
            ES_Edge& e = line->edges[line->edgeCount++];
            e.x0 = int16_t(x);
            e.x1 = int16_t(x + len - 1);
            if (kind == 0 || (kind == 1 && rng_() % 2)) {
                static const uint32_t kPalette[] = {0xFFFFFFFF, 0, 0x10204080, 0x000000FF};
                const uint32_t c = Mask(kPalette[rng_() % 4]);
                e.flags = tag;
                std::memcpy(e.paint.colour, &c, 4);
                for (int32_t i = x; i < x + len; ++i) {
                    model->values[size_t(i)] = c;
                    model->tags[size_t(i)] = tag;
                }
            } else {
                const bool above = kind == 2 && !previous_.values.empty();
                e.flags = ES_FLAG_RASTER | (above ? previous_.tags[size_t(x)] : tag);
                if (above && marks_ && AllTags(x, len, previous_.tags[size_t(x)])) {
                    e.flags |= ES_FLAG_SAME_ABOVE;
                }
                e.paint.pixels = line->pixels + ptrdiff_t(x) * bpp_;
                line->rasterMode = 2;
                const uint32_t base = uint32_t(rng_());
                for (int32_t i = x; i < x + len; ++i) {
                    uint32_t v;
                    if (above) {
                        v = previous_.values[size_t(i)];
                    } else if (kind == 3) {
                        v = Mask(base + uint32_t(i - x) * 0x01010101u * uint32_t(1 + rng_() % 2));
                    } else {
                        v = Mask(uint32_t(rng_()) & (rng_() % 2 ? 0x03030303u : 0xFFFFFFFFu));
                    }
                    std::memcpy(e.paint.pixels + ptrdiff_t(i - x) * bpp_, &v, size_t(bpp_));
                    model->values[size_t(i)] = v;
                    model->tags[size_t(i)] = e.flags & ES_FLAG_TAG_MASK;
                }
            }
            x += len;
        }
        if (line->edgeCount == 1 && line->rasterMode == 2) {
            line->rasterMode = 1;
        }
        previous_ = *model;
    }

  private:
    uint32_t Mask(uint32_t v) const { return bpp_ == 1 ? v & 0xFF : v; }
    // A mark is true only where the span keeps the tag of the pixels above.
    bool AllTags(int32_t x, int32_t len, int tag) const {
        for (int32_t i = x; i < x + len; ++i) {
            if (previous_.tags[size_t(i)] != tag) {
                return false;
            }
        }
        return true;
    }
    int32_t width_;
    int32_t bpp_;
    bool marks_;
    std::mt19937 rng_;
    LineModel previous_;
};

} // namespace enginetest
