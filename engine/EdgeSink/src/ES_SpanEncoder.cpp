// The span encoder (see ES_SpanEncoder.h).
//
// One running skip counts the pixels that keep the line above; every record
// written takes it. Pixels of a raster piece that equal the line above add to
// it as well, so they reach the next record whatever span it belongs to.
#include "ES_SpanEncoder.h"

#include <cstring>

#include "vast/bytes.h"

namespace {

constexpr const char* kModule = "EdgeSink/src/ES_SpanEncoder";
constexpr int32_t kHeaderShort = 7;
constexpr int32_t kHeaderBlank = 12;

struct ES_SpanEncoder {
    ES_Stage ops;
    ES_BandStore* store;
    ES_Stream* stream;
    ES_Stream* second;
    SYS_OutputMemory* pool;
    int32_t width;
    int32_t height;
    ES_PixelFormat format;
    int32_t lines;
    ES_Line* held; // the line before, kept until this one is coded
    int32_t blank; // blank lines not yet written
    uint8_t* area; // one coded line
    int32_t capacity;
    int32_t used;
    int32_t overflow; // a line did not fit the area (cannot happen with a tiled line)
    int64_t skip;     // the running skip
};

ES_SpanEncoder* Self(ES_Stage* s) {
    return reinterpret_cast<ES_SpanEncoder*>(s);
}

// A record's colour: the pixel's bytes 2, 1 and 0.
struct Colour {
    uint8_t b[3];
};
Colour ColourOf(const uint8_t* pixel) {
    return {{pixel[2], pixel[1], pixel[0]}};
}

inline uint32_t Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Put(ES_SpanEncoder* e, const void* bytes, int32_t n) {
    if (e->used > e->capacity - n) {
        e->overflow = 1;
        return;
    }
    std::memcpy(e->area + e->used, bytes, size_t(n));
    e->used += n;
}

// The four header bytes of a long run or a literal: the tag bits, s and n.
void PutCounts(ES_SpanEncoder* e, uint8_t tag, int32_t s, int32_t n) {
    const uint8_t b[4] = {uint8_t(tag | ((s >> 10) & 0x0F)), uint8_t(s >> 2),
                          uint8_t(((s & 3) << 6) | ((n >> 8) & 0x3F)), uint8_t(n)};
    Put(e, b, 4);
}

// Skips beyond the 14-bit field go out as long records without pixels.
void PutLongSkips(ES_SpanEncoder* e) {
    while (e->skip > ES_SPAN_MAX_COUNT) {
        PutCounts(e, 0x40, ES_SPAN_MAX_COUNT, 0);
        e->skip -= ES_SPAN_MAX_COUNT;
    }
}

void PutRun(ES_SpanEncoder* e, int64_t n, Colour c) {
    PutLongSkips(e);
    while (n > 0) {
        const int32_t piece = n > ES_SPAN_MAX_COUNT ? ES_SPAN_MAX_COUNT : int32_t(n);
        const int32_t s = int32_t(e->skip);
        if (s <= 15 && piece <= 7) {
            const uint8_t b[4] = {uint8_t(0x80 | (s << 3) | piece), c.b[0], c.b[1], c.b[2]};
            Put(e, b, 4);
        } else {
            PutCounts(e, 0x40, s, piece);
            const uint8_t b[4] = {0, c.b[0], c.b[1], c.b[2]};
            Put(e, b, 4);
        }
        e->skip = 0;
        n -= piece;
    }
}

// n pixels of 4 bytes each.
void PutLiteral(ES_SpanEncoder* e, const uint8_t* pixels, int32_t n) {
    PutLongSkips(e);
    if (n <= 3 && e->skip <= 15) {
        for (int32_t i = 0; i < n; ++i) {
            PutRun(e, 1, ColourOf(pixels + size_t(i) * 4));
        }
        return;
    }
    while (n > 0) {
        const int32_t piece = n > ES_SPAN_MAX_COUNT ? ES_SPAN_MAX_COUNT : n;
        PutCounts(e, 0x00, int32_t(e->skip), piece);
        for (int32_t i = 0; i < piece; ++i) {
            Put(e, ColourOf(pixels + size_t(i) * 4).b, 3);
        }
        static constexpr uint8_t kZeros[3] = {};
        Put(e, kZeros, piece % 4);
        e->skip = 0;
        pixels += size_t(piece) * 4;
        n -= piece;
    }
}

// The skip left at the end of a line.
void PutEndSkip(ES_SpanEncoder* e, Colour first) {
    if (e->skip <= 0) {
        return;
    }
    PutLongSkips(e);
    if (e->skip > 15) {
        PutCounts(e, 0x40, int32_t(e->skip), 0);
    } else {
        const uint8_t b[4] = {uint8_t(0x80 | (e->skip << 3)), first.b[0], first.b[1], first.b[2]};
        Put(e, b, 4);
    }
    e->skip = 0;
}

// Runs and literals of n raster pixels; with `above`, pixels equal to the
// line above's at the same place become skip pixels.
void CodeRaster(ES_SpanEncoder* e, const uint8_t* p, int32_t n, const uint8_t* above) {
    enum { kNone, kLiteral, kRun } mode = kNone;
    int32_t start = 0; // first pixel of the open record
    auto px = [&](int32_t i) { return Load(p + size_t(i) * 4); };
    auto close = [&](int32_t end) { // the open record covers start..end-1
        if (mode == kLiteral) {
            PutLiteral(e, p + size_t(start) * 4, end - start);
        } else if (mode == kRun) {
            PutRun(e, end - start, ColourOf(p + size_t(start) * 4));
        }
        mode = kNone;
    };
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t v = px(i);
        if (above != nullptr && v == Load(above + size_t(i) * 4)) {
            close(i);
            ++e->skip;
            continue;
        }
        const bool nextSame = i + 1 < n && v == px(i + 1);
        if (mode == kRun && v == px(start)) {
            continue;
        }
        if (mode == kLiteral && !nextSame) {
            continue;
        }
        close(i);
        mode = nextSame ? kRun : kLiteral;
        start = i;
    }
    close(n);
}

bool Blank(const ES_Line* line) {
    if (line->edgeCount == 0) {
        return true;
    }
    const ES_Edge& s = line->edges[0];
    return line->edgeCount == 1 && !(s.flags & ES_FLAG_RASTER) && s.paint.colour[0] == 0xFF &&
           s.paint.colour[1] == 0xFF && s.paint.colour[2] == 0xFF;
}

int32_t Width(const ES_Edge& s) {
    return int32_t(s.x1) - int32_t(s.x0) + 1;
}

// Codes a line against the held one into the area; its body length.
int32_t CodeLine(ES_SpanEncoder* e, const ES_Line* line) {
    e->used = 0;
    e->overflow = 0;
    e->skip = 0;
    if (Blank(line)) {
        return 0;
    }
    const ES_Line* held = e->held;
    int32_t h = 0; // held span under the current position
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& s = line->edges[i];
        const int32_t n = Width(s);
        const bool raster = (s.flags & ES_FLAG_RASTER) != 0;
        if (held == nullptr) {
            if (raster) {
                CodeRaster(e, s.paint.pixels, n, nullptr);
            } else {
                PutRun(e, n, ColourOf(s.paint.colour));
            }
            continue;
        }
        if (s.flags & ES_FLAG_SAME_ABOVE) {
            e->skip += n;
            continue;
        }
        while (h + 1 < held->edgeCount && held->edges[h].x1 < s.x0) {
            ++h;
        }
        const ES_Edge& above = held->edges[h];
        if (!raster) {
            if ((above.flags & ES_FLAG_RASTER) ||
                std::memcmp(above.paint.colour, s.paint.colour, 4) != 0) {
                PutRun(e, n, ColourOf(s.paint.colour));
            } else if (above.x1 < s.x1) {
                e->skip += above.x1 - s.x0 + 1;
                PutRun(e, s.x1 - above.x1, ColourOf(s.paint.colour));
            } else {
                e->skip += n;
            }
            continue;
        }
        // Each piece over one held span is coded against its pixels when it
        // is a raster span, else on its own.
        for (int32_t k = h; k < held->edgeCount && held->edges[k].x0 <= s.x1; ++k) {
            const ES_Edge& a = held->edges[k];
            const int32_t from = a.x0 > s.x0 ? a.x0 : s.x0;
            const int32_t to = a.x1 < s.x1 ? a.x1 : s.x1;
            if (to < from) {
                continue;
            }
            const uint8_t* cur = s.paint.pixels + size_t(from - s.x0) * 4;
            const uint8_t* up =
                (a.flags & ES_FLAG_RASTER) ? a.paint.pixels + size_t(from - a.x0) * 4 : nullptr;
            CodeRaster(e, cur, to - from + 1, up);
        }
    }
    if (held != nullptr) {
        const ES_Edge& first = line->edges[0];
        PutEndSkip(
            e, ColourOf((first.flags & ES_FLAG_RASTER) ? first.paint.pixels : first.paint.colour));
    }
    return e->used;
}

bool WriteHeader(ES_SpanEncoder* e, int32_t body) {
    uint8_t h[kHeaderBlank] = {0x50, uint8_t(e->blank > 0 ? 2 : 1), 0};
    vast::store_be32(h + 3, uint32_t(body));
    int32_t n = kHeaderShort;
    if (e->blank > 0) {
        h[7] = 0x80;
        vast::store_be32(h + 8, uint32_t(e->blank));
        n = kHeaderBlank;
        e->blank = 0;
    }
    return e->stream->Write(e->stream, h, n) == n;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    ES_SpanEncoder* e = Self(s);
    if (width <= 0 || height < 0 || width > e->store->width || format == nullptr) {
        ES_FATAL(e->pool, kModule);
        return -1;
    }
    e->width = width;
    e->height = height;
    e->format = *format;
    e->lines = 0;
    if (e->held != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->held);
        e->held = nullptr;
    }
    e->blank = 0;
    return 0;
}

// A failed write of the stream fails the line: the output would be cut.
int PutLine(ES_Stage* s, ES_Line* line) {
    ES_SpanEncoder* e = Self(s);
    if (line == nullptr) {
        return -1;
    }
    // The coder reads pixels span by span: the spans must tile the line.
    if (line->edgeCount != 0 && !ES_LineTiles(line, e->width)) {
        ES_FATAL(e->pool, kModule);
        ES_BandStore_ReleaseLine(e->store, line);
        return -1;
    }
    const int32_t body = CodeLine(e, line);
    int result = 0;
    if (e->overflow) {
        ES_FATAL(e->pool, kModule);
        result = -1;
    } else if (body == 0) {
        ++e->blank;
    } else if (!WriteHeader(e, body) || e->stream->Write(e->stream, e->area, body) != body) {
        result = -1;
    }
    if (e->held != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->held);
    }
    ++e->lines;
    e->held = line;
    return result;
}

int FinishRaster(ES_Stage* s) {
    ES_SpanEncoder* e = Self(s);
    if (e->held != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->held);
        e->held = nullptr;
    }
    int result = 0;
    if (e->blank > 0 && !WriteHeader(e, 0)) {
        result = -1;
    }
    const int closed = e->stream->Close(e->stream);
    if (closed != 0) {
        return closed;
    }
    if (e->second != nullptr) {
        const int r = e->second->Close(e->second);
        if (r != 0) {
            return r;
        }
    }
    return result;
}

ES_Line* GetLine(ES_Stage* s) {
    return ES_BandStore_GetLine(Self(s)->store);
}

int Destroy(ES_Stage* s) {
    ES_SpanEncoder* e = Self(s);
    SYS_OutputMemory* pool = e->pool;
    if (e->held != nullptr) {
        ES_BandStore_ReleaseLine(e->store, e->held);
    }
    ES_BandStore_Release(e->store);
    SYS_OutputFree(pool, e->area);
    SYS_OutputFree(pool, e);
    return 0;
}

} // namespace

ES_Encoder* ES_SpanEncoder_Create(ES_BandStore* store, ES_Stream* stream, ES_Stream* second,
                                  SYS_OutputMemory* pool) {
    if (store == nullptr || stream == nullptr || store->width <= 0) {
        return nullptr;
    }
    auto* e = ES_AllocRecord<ES_SpanEncoder>(pool);
    if (e == nullptr) {
        return nullptr;
    }
    // Every record that gives pixels covers at least one and takes at most
    // 8 bytes a pixel (a literal of one pixel); skip records without pixels
    // come one per 16,383 pixels and one at the line end.
    const int64_t capacity = 8 * int64_t(store->width) + 4 * (store->width / ES_SPAN_MAX_COUNT + 2);
    e->area = capacity <= 0x7FFFFFFF
                  ? static_cast<uint8_t*>(SYS_OutputAlloc(pool, size_t(capacity)))
                  : nullptr;
    if (e->area == nullptr) {
        SYS_OutputFree(pool, e);
        return nullptr;
    }
    e->capacity = int32_t(capacity);
    e->store = store;
    e->stream = stream;
    e->second = second;
    e->pool = pool;
    ES_SpanEncoder_SetSlots(&e->ops);
    return &e->ops;
}

void ES_SpanEncoder_SetSlots(ES_Stage* s) {
    s->StartPage = ES_Stage_RefusePage;
    s->EndPage = ES_Stage_RefuseEndPage;
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
    s->GetLine = GetLine;
    s->Reserved = ES_Stage_ReservedZero;
    s->PutLine = PutLine;
    s->PutPlanes = ES_Stage_RefusePlanes;
    s->Destroy = Destroy;
}
