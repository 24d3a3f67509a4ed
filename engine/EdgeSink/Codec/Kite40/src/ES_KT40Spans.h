// Pixels of a line by its spans, as the run-and-match steps and their tools
// see them: a solid span's pixels are its colour bytes, a raster span's lie
// in the line's pixel row. Pixels of P working bytes (1 or 4) compare as one
// value; spans compare by kind (solid or raster) and object tag.
#pragma once

#include <cstdint>
#include <cstring>

#include "ES_Types.h"

inline bool ES_KT40IsRaster(const ES_Edge* span) {
    return (span->flags & ES_FLAG_RASTER) != 0;
}

inline int32_t ES_KT40SpanTag(const ES_Edge* span) {
    return span->flags & ES_FLAG_TAG_MASK;
}

// Same kind and same tag.
inline bool ES_KT40SpansAlike(const ES_Edge* a, const ES_Edge* b) {
    return ES_KT40IsRaster(a) == ES_KT40IsRaster(b) && ES_KT40SpanTag(a) == ES_KT40SpanTag(b);
}

template <int P> inline uint32_t ES_KT40PixelValue(const uint8_t* p) {
    if constexpr (P == 1) {
        return p[0];
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// The pixel at x of the span that holds x.
template <int P> inline uint8_t* ES_KT40PixelAt(ES_Edge* span, int32_t x) {
    return ES_KT40IsRaster(span) ? span->paint.pixels + (x - span->x0) * P : span->paint.colour;
}
template <int P> inline const uint8_t* ES_KT40PixelAt(const ES_Edge* span, int32_t x) {
    return ES_KT40PixelAt<P>(const_cast<ES_Edge*>(span), x);
}

// Walks a span cursor to the span that holds x (the margin spans around the
// line end every walk).
template <class Edge> inline Edge* ES_KT40SpanAt(Edge* span, int32_t x) {
    while (x > span->x1) {
        ++span;
    }
    while (x < span->x0) {
        --span;
    }
    return span;
}
