// Tone gain (filter 0x3003): every colour sample of a line becomes
// trunc(value * f + 0.5) with f = parameter / 100 as a single-precision
// float, so 70 turns 255 into 178 and 100 leaves every sample as it is.
// Gains above 100 saturate at 255 instead of wrapping to light values.
#include <cstring>

#include "SIF_ES_Filters.h"
#include "SIF_Registry.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_FilterTRC";
constexpr int kLineCreate = 91;
constexpr int kLineRaster = 140;

struct SIF_ES_FilterTRC {
    SIF_ES_Filter base;
    uint8_t table[256]; // the gain of every sample value, built at StartRaster
    bool identity;      // the table keeps every value
};

SIF_ES_FilterTRC* Self(ES_Stage* s) {
    return reinterpret_cast<SIF_ES_FilterTRC*>(s);
}

// The line is the one this filter's GetLine handed out (the next stage's),
// so it is scaled in its own row and handed on itself: no copy, no second
// line. A table that keeps every value leaves the line as it came.
int PutLine(ES_Stage* s, ES_Line* line) {
    SIF_ES_FilterTRC* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (!ES_LineTiles(line, f->width)) {
        SIF_ES_Filter_Release(f, line);
        return -1;
    }
    const int32_t c = f->bpp;
    for (int32_t i = 0; i < line->edgeCount && !t->identity; ++i) {
        ES_Edge& e = line->edges[i];
        if (e.flags & ES_FLAG_RASTER) {
            // Raster pixels belong in the line's row; they are written there.
            const uint8_t* from = e.paint.pixels;
            uint8_t* to = line->pixels + size_t(e.x0) * size_t(c);
            const size_t n = size_t(e.x1 - e.x0 + 1) * size_t(c);
            for (size_t k = 0; k < n; ++k) {
                to[k] = t->table[from[k]];
            }
            e.paint.pixels = to;
        } else {
            for (int32_t k = 0; k < c; ++k) {
                e.paint.colour[k] = t->table[e.paint.colour[k]];
            }
        }
    }
    f->lines += 1;
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->PutLine(next, line);
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    SIF_ES_FilterTRC* t = Self(s);
    SIF_ES_Filter* f = &t->base;
    if (SIF_ES_Filter_BeginRaster(f, width, height, format, kLineRaster) != 0) {
        return -1;
    }
    s->PutLine = f->inputFormat == ES_INPUT_LINES ? PutLine : ES_Stage_RefuseLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    const float gain = float(double(f->parameter) / 100.0);
    for (int v = 0; v < 256; ++v) {
        // The product is taken in double precision: 255 * 0.7f + 0.5 stays
        // just below 179.
        const double scaled = double(v) * double(gain) + 0.5;
        t->table[v] = scaled >= 255.0 ? 255 : scaled <= 0.0 ? 0 : uint8_t(int32_t(scaled));
    }
    t->identity = true;
    for (int v = 0; v < 256; ++v) {
        t->identity = t->identity && t->table[v] == v;
    }
    ES_Stage* next = SIF_ES_Filter_Next(f);
    return next->StartRaster(next, width, height, format);
}

} // namespace

ES_Stage* SIF_ES_FilterTRC_Create(const SIF_FilterArgs& args) {
    SIF_ES_Filter* f =
        SIF_ES_Filter_Create(sizeof(SIF_ES_FilterTRC), SIF_GetFilterInfo(SIF_FILTER_TONE_GAIN),
                             args, kModule, kLineCreate);
    return f != nullptr ? &f->stage.ops : nullptr;
}

void SIF_ES_FilterTRC_SetSlots(ES_Stage* s) {
    SIF_ES_Filter_SetCommonSlots(s);
    s->StartRaster = StartRaster;
}
