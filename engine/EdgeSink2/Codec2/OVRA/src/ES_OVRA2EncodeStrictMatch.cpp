// Strict-match stage of the OVRA2 encoder (see ES_OVRA2EncodeStrictMatch.h).
//
// The sentinel spans make every run end inside the line without a bounds
// test: left of x = 0 lies a background span, right of width-1 a span whose
// first byte differs from the background, from the last pixels of both lines
// and from the pixel predictor 4 reads at x = width. They are solid, except
// on a line that is one raster span (raster mode 1), whose row margins hold
// them.
#include "ES_OVRA2EncodeStrictMatch.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "ES_OVRA2EncodeHuffmanInterleave.h"
#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"
#include "vast/list_orders.h"

namespace {

constexpr const char* kModule = "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeStrictMatch";
constexpr int kLineColourType = 214;
constexpr int kLineDistance = 226;
constexpr int kLineLayouts = 741;

constexpr int32_t kRunFlags = ES_FLAG_RASTER | ES_FLAG_TAG_MASK;
constexpr int32_t kWalkFlags = ES_FLAG_SAME_ABOVE | ES_FLAG_TAG_MASK;
static_assert(kWalkFlags == 0x43);
// The mask bits of predictors 1..4.
constexpr uint32_t kAllPredictors = 0x1E;

struct Stage {
    ES_OVRA2StrictMatch ops;
    SYS_OutputMemory* pool;
    const char* module; // source path of the reports
    const ES_StageInfo* info;
    const int32_t* positions; // null: report predictor ids, the lower id on a tie
    struct {
        const ES_PixelFormat* format;
        const ES_OVRA2PredictorConfig* config;
    } configs[2];
    const uint8_t* map; // 256 entries: object tag of a pixel value
    int32_t width;
    int32_t height;
    int32_t selector;
    const ES_OVRA2PredictorConfig* config;
    const ES_PixelFormat* format;
    int32_t pixelSize;
    uint8_t background;
    uint8_t backgroundTag;
    uint32_t masks[4];
    int32_t distance;
    bool trustMarks;
    // By the low byte of a span's flags: 1 where the walk of a solid line
    // takes the span with its own run finder (its tag tries all four
    // predictors and, where marks are trusted, it carries no same-above
    // mark). (A byte, not flags & kWalkFlags: one instruction less a span.)
    uint8_t walkOwn[256];
    int32_t x;
    ES_Line* current;
    ES_Line* previous;
    ES_Edge* cur; // span arrays of the two lines
    ES_Edge* prev;
    int32_t ci; // span of each line holding x
    int32_t pi;
    // The last line started and whether its spans, sentinels included, are
    // all solid: it is the next line's line above.
    const ES_Line* lastLine;
    bool lastSolid;
    int (*findRun)(ES_OVRA2StrictMatch*, int32_t*, int32_t*, ES_OVRA2LiteralRecord*);
    int (*findRunSolid)(ES_OVRA2StrictMatch*, int32_t*, int32_t*, ES_OVRA2LiteralRecord*);
    // The order row (see OrderTables) the walk of a solid line left the
    // model's list in, and that list, or null.
    const struct OrderRow* order;
    int32_t orderList[5];
};

// What the walk of a solid line and SolidRun read of the stage, in a copy
// the back-end's calls cannot reach.
struct WalkView {
    const ES_Edge* cur;
    const ES_Edge* prev;
    const int32_t* positions;
    uint32_t masks[4];
    int32_t distance;
    bool trustMarks;
    uint8_t walkOwn[256];
};

Stage* Self(ES_OVRA2StrictMatch* s) {
    return reinterpret_cast<Stage*>(s);
}

// The bytes of pixel x of a span: its row for a raster span, else its colour.
template <int PS> inline const uint8_t* At(const ES_Edge& e, int32_t x) {
    return (e.flags & ES_FLAG_RASTER) ? e.paint.pixels + ptrdiff_t(x - e.x0) * PS : e.paint.colour;
}

// The span of `spans` holding x, searched from `from` (spans tile the line
// and the sentinels cover the margins).
inline int32_t Find(const ES_Edge* spans, int32_t from, int32_t x) {
    while (spans[from].x0 > x) {
        --from;
    }
    while (spans[from].x1 < x) {
        ++from;
    }
    return from;
}

int32_t ES_OVRA2EncodeStrictMatch_RasterSegment1(ES_OVRA2StrictMatch* self,
                                                 ES_OVRA2RasterSegment* out);
int32_t ES_OVRA2EncodeStrictMatch_RasterSegment4(ES_OVRA2StrictMatch* self,
                                                 ES_OVRA2RasterSegment* out);
int ES_OVRA2EncodeStrictMatch_FindRun1(ES_OVRA2StrictMatch* self, int32_t* length,
                                       int32_t* position, ES_OVRA2LiteralRecord* literal);
int ES_OVRA2EncodeStrictMatch_FindRun4(ES_OVRA2StrictMatch* self, int32_t* length,
                                       int32_t* position, ES_OVRA2LiteralRecord* literal);
int ES_OVRA2EncodeStrictMatch_FindRunSolid1(ES_OVRA2StrictMatch* self, int32_t* length,
                                            int32_t* position, ES_OVRA2LiteralRecord* literal);
int ES_OVRA2EncodeStrictMatch_FindRunSolid4(ES_OVRA2StrictMatch* self, int32_t* length,
                                            int32_t* position, ES_OVRA2LiteralRecord* literal);

int ES_OVRA2EncodeStrictMatch_CodeSolidLine1(ES_OVRA2StrictMatch* self, ES_OVRA2Model* model,
                                            ES_OVRA2Coder* coder);
int ES_OVRA2EncodeStrictMatch_CodeSolidLine4(ES_OVRA2StrictMatch* self, ES_OVRA2Model* model,
                                            ES_OVRA2Coder* coder);

// Whether spans -1..count of `line` (the sentinels included) are all solid.
bool AllSolid(const ES_Line* line) {
    const ES_Edge* e = line->edges - 1;
    const int32_t n = line->edgeCount + 2;
    // Four spans a step, in four words.
    int32_t f[4] = {0, 0, 0, 0};
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        f[0] |= e[i].flags;
        f[1] |= e[i + 1].flags;
        f[2] |= e[i + 2].flags;
        f[3] |= e[i + 3].flags;
    }
    for (; i < n; ++i) {
        f[0] |= e[i].flags;
    }
    return ((f[0] | f[1] | f[2] | f[3]) & ES_FLAG_RASTER) == 0;
}

// The first byte of the pixel at x of span e.
inline uint8_t FirstByteAt(const ES_Edge& e, int32_t x, int32_t ps) {
    return (e.flags & ES_FLAG_RASTER) ? e.paint.pixels[ptrdiff_t(x - e.x0) * ps]
                                      : e.paint.colour[0];
}

// The first byte of the current line's pixel x - distance where predictor 4
// reads further than the next pixel left, else the background: kept out of
// the common path, whose registers it would take.
[[gnu::noinline]] uint8_t FarByte(const Stage* s) {
    const int32_t w = s->width;
    if (s->distance != 1 && w - s->distance >= 0) {
        const ES_Edge& e = s->cur[Find(s->cur, s->current->edgeCount - 1, w - s->distance)];
        return FirstByteAt(e, w - s->distance, s->pixelSize);
    }
    return s->background;
}

// A line that is one raster span gets raster margins in its row.
[[gnu::noinline]] void RasterMargins(const Stage* s, ES_Edge* left, ES_Edge* right, int32_t tag,
                                     uint8_t sentinel) {
    const uint8_t bg = s->background;
    const int32_t ps = s->pixelSize;
    const int32_t leftMargin = s->info->left;
    const int32_t rightMargin = s->info->right;
    uint8_t* row = s->current->pixels;
    left->flags = tag | ES_FLAG_RASTER;
    left->paint.pixels = row - ptrdiff_t(leftMargin) * ps;
    std::memset(left->paint.pixels, bg, size_t(leftMargin) * size_t(ps));
    right->flags = tag | ES_FLAG_RASTER;
    right->paint.pixels = row + ptrdiff_t(s->width) * ps;
    std::memset(right->paint.pixels, bg, size_t(rightMargin) * size_t(ps));
    right->paint.pixels[0] = sentinel;
}

void ES_OVRA2EncodeStrictMatch_PrepareSentinels(Stage* s) {
    // (Read first, so that nothing else waits in a register over the call.)
    const uint8_t r = s->distance != 1 ? FarByte(s) : s->background;
    const int32_t w = s->width;
    const uint8_t bg = s->background;
    const int32_t nc = s->current->edgeCount;
    const int32_t np = s->previous->edgeCount;
    const int32_t ps = s->pixelSize;
    const uint8_t p = FirstByteAt(s->prev[np - 1], w - 1, ps);
    const uint8_t c = FirstByteAt(s->cur[nc - 1], w - 1, ps);
    const uint8_t sentinel = uint8_t((~p & 0x40) | (~c & 0x20) | (~bg & 0x80) | (~r & 0x10));
    const int32_t tag = s->backgroundTag & ES_FLAG_TAG_MASK;
    ES_Edge& left = s->cur[-1];
    left.x0 = int16_t(-s->info->left);
    left.x1 = -1;
    ES_Edge& right = s->cur[nc];
    right.x0 = int16_t(w);
    right.x1 = int16_t(w + s->info->right - 1);
    if (s->current->rasterMode == 1) [[unlikely]] {
        RasterMargins(s, &left, &right, tag, sentinel);
        return;
    }
    left.flags = tag;
    std::memset(left.paint.colour, bg, 4);
    right.flags = tag;
    std::memset(right.paint.colour, bg, 4);
    right.paint.colour[0] = sentinel;
}

int ES_OVRA2EncodeStrictMatch_Setup(ES_OVRA2StrictMatch* self, int32_t width, int32_t height,
                                    int32_t selector, uint32_t background) {
    Stage* s = Self(self);
    const auto& chosen = s->configs[selector != 0 ? 0 : 1];
    const int32_t type = chosen.format != nullptr ? chosen.format->colourType : -1;
    if (type == 0 || type == 1) {
        s->pixelSize = 1;
        s->ops.RasterSegment = ES_OVRA2EncodeStrictMatch_RasterSegment1;
        s->findRun = ES_OVRA2EncodeStrictMatch_FindRun1;
        s->findRunSolid = ES_OVRA2EncodeStrictMatch_FindRunSolid1;
        s->ops.CodeSolidLine = ES_OVRA2EncodeStrictMatch_CodeSolidLine1;
    } else if (type >= 2 && type <= 4) {
        s->pixelSize = 4;
        s->ops.RasterSegment = ES_OVRA2EncodeStrictMatch_RasterSegment4;
        s->findRun = ES_OVRA2EncodeStrictMatch_FindRun4;
        s->findRunSolid = ES_OVRA2EncodeStrictMatch_FindRunSolid4;
        s->ops.CodeSolidLine = ES_OVRA2EncodeStrictMatch_CodeSolidLine4;
    } else {
        ES_LogMessage(s->pool, "Fatal Error at %s, %d\n", s->module, kLineColourType);
        return -1;
    }
    if (chosen.config == nullptr) {
        return -1;
    }
    // Predictor 4 reads x-distance on the line: beyond the left margin it
    // would read outside the row.
    const uint32_t distance = chosen.config->distance;
    if (distance < 1 || distance > ES_OVRA2_MAX_DISTANCE || distance > uint32_t(s->info->left)) {
        ES_LogMessage(s->pool, "Fatal Error at %s, %d\n", s->module, kLineDistance);
        return -1;
    }
    s->width = width;
    s->height = height;
    s->selector = selector;
    s->config = chosen.config;
    s->format = chosen.format;
    s->background = uint8_t(background);
    s->backgroundTag = s->map[uint8_t(background)];
    for (int i = 0; i < 4; ++i) {
        s->masks[i] = chosen.config->predictorMasks[i];
    }
    s->distance = int32_t(chosen.config->distance);
    s->trustMarks = (chosen.config->options & ES_OVRA2_TRUST_SAME_ABOVE) != 0;
    for (int32_t f = 0; f < 256; ++f) {
        const bool all = (s->masks[f & ES_FLAG_TAG_MASK] & kAllPredictors) == kAllPredictors;
        const bool marked = s->trustMarks && (f & ES_FLAG_SAME_ABOVE) != 0;
        s->walkOwn[f] = all && !marked ? 1 : 0;
    }
    s->ops.FindRun = s->findRun;
    s->lastLine = nullptr;
    s->order = nullptr;
    return 0;
}

// StartLine, with the current line's solidity known (-1: look at its spans).
int StartLineOf(ES_OVRA2StrictMatch* self, ES_Line* current, ES_Line* previous, int known) {
    Stage* s = Self(self);
    s->x = 0;
    s->current = current;
    s->previous = previous;
    s->cur = current->edges;
    s->prev = previous->edges;
    s->ci = 0;
    s->pi = 0;
    ES_OVRA2EncodeStrictMatch_PrepareSentinels(s);
    // Two lines of solid spans only (the usual text and graphics line) take
    // the run finder that compares spans, not pixels.
    const bool solidAbove = previous == s->lastLine ? s->lastSolid : AllSolid(previous);
    const bool solid = known >= 0 ? known != 0 : AllSolid(current);
    s->lastLine = current;
    s->lastSolid = solid;
    const bool both = solid && solidAbove;
    s->ops.FindRun = both ? s->findRunSolid : s->findRun;
    return both ? 1 : 0;
}

int ES_OVRA2EncodeStrictMatch_StartLine(ES_OVRA2StrictMatch* self, ES_Line* current,
                                        ES_Line* previous) {
    return StartLineOf(self, current, previous, -1);
}

int ES_OVRA2EncodeStrictMatch_StartSolidLine(ES_OVRA2StrictMatch* self, ES_Line* current,
                                             ES_Line* previous) {
    return StartLineOf(self, current, previous, 1);
}

int ES_OVRA2EncodeStrictMatch_Advance(ES_OVRA2StrictMatch* self, int32_t x) {
    Stage* s = Self(self);
    s->x = x;
    while (s->cur[s->ci].x1 < x) {
        ++s->ci;
    }
    while (s->prev[s->pi].x1 < x) {
        ++s->pi;
    }
    return 0;
}

template <int PS> int32_t RasterSegment(ES_OVRA2StrictMatch* self, ES_OVRA2RasterSegment* out) {
    Stage* s = Self(self);
    const int32_t x = s->x;
    const ES_Edge& c = s->cur[s->ci];
    if (s->trustMarks && (c.flags & ES_FLAG_SAME_ABOVE)) {
        return 0;
    }
    if ((c.flags & ES_FLAG_RASTER) == 0 || (c.flags & ES_FLAG_TAG_MASK) != 2) {
        return 0;
    }
    const ES_Edge& u = s->prev[s->pi];
    if ((u.flags & kRunFlags) != (c.flags & kRunFlags)) {
        return 0;
    }
    const ES_Edge& left = c.x0 == x ? s->cur[s->ci - 1] : c;
    out->current = c.paint.pixels + ptrdiff_t(x - c.x0) * PS;
    out->above = At<PS>(u, x);
    out->left = At<PS>(left, x - 1);
    out->currentFlags = c.flags;
    out->leftFlags = left.flags;
    out->aboveFlags = u.flags;
    const int32_t n = c.x1 - x + 1;
    const int32_t m = u.x1 - x + 1;
    return n < m ? n : m;
}

// The run of a predictor whose reference (pixel xr of span r of `line`)
// equals pixel x of span ci of the current line.
template <int PS>
int32_t Measure(const ES_Edge* cur, int32_t ci, int32_t x, const ES_Edge* line, int32_t r,
                int32_t xr) {
    const ES_Edge* c = &cur[ci];
    const ES_Edge* e = &line[r];
    int32_t m = 0;
    for (;;) {
        if (((c->flags ^ e->flags) & kRunFlags) != 0) {
            return m;
        }
        const int32_t L = c->x1 - x + 1;
        const int32_t K = e->x1 - xr + 1;
        if (c->flags & ES_FLAG_RASTER) {
            const int32_t n = K < L ? K : L;
            const uint8_t* a = c->paint.pixels + ptrdiff_t(x - c->x0) * PS;
            const uint8_t* b = e->paint.pixels + ptrdiff_t(xr - e->x0) * PS;
            const int32_t k = ES_EqualPixels<PS>(a, b, n);
            m += k;
            if (k < n || K != L) {
                return m;
            }
        } else if (K != L) {
            return m + (K < L ? K : L);
        } else {
            m += L;
        }
        // Both spans end together: go on while the next ones start alike.
        ++c;
        ++e;
        x = c->x0;
        xr = e->x0;
        if (ES_PixelValue<PS>(At<PS>(*c, x)) != ES_PixelValue<PS>(At<PS>(*e, xr))) {
            return m;
        }
    }
}

template <int PS>
int FindRun(ES_OVRA2StrictMatch* self, int32_t* length, int32_t* position,
            ES_OVRA2LiteralRecord* literal) {
    Stage* s = Self(self);
    const int32_t x = s->x;
    const ES_Edge* cur = s->cur;
    const int32_t ci = s->ci;
    const ES_Edge& c = cur[ci];
    const int32_t L = c.x1 - x + 1;
    const uint8_t* cp = At<PS>(c, x);
    const uint32_t cv = ES_PixelValue<PS>(cp);
    const int32_t* positions = s->positions;
    int32_t best = -1;
    int32_t run = 0;
    if (s->trustMarks && (c.flags & ES_FLAG_SAME_ABOVE)) {
        run = L;
        best = 1;
    } else {
        const ES_Edge& left = c.x0 == x ? cur[ci - 1] : c;
        const uint8_t* lp = At<PS>(left, x - 1);
        if (((left.flags ^ c.flags) & kRunFlags) == 0 && ES_PixelValue<PS>(lp) == cv) {
            if (c.flags & ES_FLAG_RASTER) {
                run = 1 + ES_PixelsOf<PS>(cp + PS, cv, L - 1);
            } else {
                run = L;
            }
            best = 0;
        } else {
            literal->current = cp;
            literal->left = lp;
            literal->currentFlags = c.flags;
            literal->leftFlags = left.flags;
        }
        const uint32_t mask = s->masks[c.flags & ES_FLAG_TAG_MASK];
        for (int32_t i = 1; i <= 4; ++i) {
            if (((mask >> i) & 1) == 0) {
                continue;
            }
            const ES_Edge* line;
            int32_t xr;
            int32_t r;
            if (i == 4 && s->distance != 1) {
                line = cur;
                xr = x - s->distance;
                r = Find(cur, ci, xr);
            } else {
                constexpr int32_t kOffsets[5] = {0, 0, -1, 1, 2};
                line = s->prev;
                xr = x + kOffsets[i];
                r = Find(line, s->pi, xr);
            }
            const uint8_t* rp = At<PS>(line[r], xr);
            literal->references[i - 1] = rp;
            literal->referenceFlags[i - 1] = line[r].flags;
            if (ES_PixelValue<PS>(rp) != cv) {
                continue;
            }
            const int32_t m = Measure<PS>(cur, ci, x, line, r, xr);
            if (m > 0 && (m > run || (m == run && positions != nullptr &&
                                      positions[i] < positions[best]))) {
                run = m;
                best = i;
            }
        }
    }
    *length = run;
    *position = run <= 0 ? 0 : positions != nullptr ? positions[best] : best;
    ES_OVRA2EncodeStrictMatch_Advance(self, x + (run > 0 ? run : 1));
    return 0;
}


// The colour of a solid span as one value.
template <int PS> inline uint32_t Colour(const ES_Edge& e) {
    return ES_PixelValue<PS>(e.paint.colour);
}

// A span's ends and colour (its first four colour bytes) as one word.
inline uint64_t SpanWord(const ES_Edge& e) {
    uint64_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(&e) + offsetof(ES_Edge, x0), 8);
    return w;
}
static_assert(offsetof(ES_Edge, x1) == offsetof(ES_Edge, x0) + 2 &&
              offsetof(ES_Edge, paint) == offsetof(ES_Edge, x0) + 4);

// Measure for lines of solid spans only: the run of a predictor whose
// reference (pixel xr of span *e) has the colour of pixel x of span *c. The
// run goes on from one pair of spans to the next while both spans end at
// the same place (xr - x apart) and the next two agree in colour and in
// object tag.
template <int PS>
inline int32_t MeasureSolid(const ES_Edge* c, int32_t x, const ES_Edge* e, int32_t xr) {
    if (((c->flags ^ e->flags) & kRunFlags) != 0) {
        return 0;
    }
    const int32_t d = xr - x;
    for (;;) {
        const int32_t ce = c->x1;
        const int32_t ee = e->x1 - d;
        if (ce != ee) {
            return (ce < ee ? ce : ee) + 1 - x;
        }
        ++c;
        ++e;
        if (Colour<PS>(*c) != Colour<PS>(*e) || ((c->flags ^ e->flags) & kRunFlags) != 0) {
            return ce + 1 - x;
        }
    }
}

// The run at x (spans ci and pi of the two lines hold x) for a current line
// and a line above of solid spans only: the same run, literal and tie as
// FindRun, without a look at pixel rows; 0 for a literal, whose record is
// then filled. With kNear (distance 1) every reference lies on the line
// above, next to the span holding x, so the spans are found without a
// search.
template <int PS, bool kNear, bool kAll = false, typename S>
inline int32_t SolidRun(const S* s, int32_t x, int32_t ci, int32_t pi, int32_t* position,
                        ES_OVRA2LiteralRecord* literal) {
    const ES_Edge* cur = s->cur;
    const ES_Edge* c = cur + ci;
    const int32_t L = c->x1 - x + 1;
    const uint32_t cv = Colour<PS>(*c);
    const int32_t flags = c->flags;
    const int32_t* positions = s->positions;
    if (s->trustMarks && (flags & ES_FLAG_SAME_ABOVE)) {
        *position = positions != nullptr ? positions[1] : 1;
        return L;
    }
    int32_t best = -1;
    int32_t run = 0;
    const ES_Edge* left = c->x0 == x ? c - 1 : c;
    if (left == c || (((left->flags ^ flags) & kRunFlags) == 0 && Colour<PS>(*left) == cv)) {
        run = L;
        best = 0;
    }
    const uint32_t mask = kAll ? kAllPredictors : s->masks[flags & ES_FLAG_TAG_MASK];
    const auto consider = [&](int32_t i, const ES_Edge* e, int32_t xr) {
        if (Colour<PS>(*e) != cv) {
            return;
        }
        const int32_t m = MeasureSolid<PS>(c, x, e, xr);
        if (m > run ||
            (m == run && m > 0 && positions != nullptr && positions[i] < positions[best])) {
            run = m;
            best = i;
        }
    };
    // The spans of the references: p holds x on the line above.
    const ES_Edge* p = s->prev + pi;
    const auto upperLeft = [&] { return p->x0 <= x - 1 ? p : p - 1; };
    const auto upperRight = [&] { return p->x1 >= x + 1 ? p : p + 1; };
    const auto fourth = [&](int32_t* xr) {
        if (kNear) {
            *xr = x + 2;
            const ES_Edge* q = p;
            while (q->x1 < x + 2) {
                ++q;
            }
            return q;
        }
        *xr = x - s->distance;
        return cur + Find(cur, ci, *xr);
    };
    if (mask & 2) {
        consider(1, p, x);
    }
    if (mask & 4) {
        consider(2, upperLeft(), x - 1);
    }
    if (mask & 8) {
        consider(3, upperRight(), x + 1);
    }
    if (mask & 16) {
        int32_t xr = 0;
        const ES_Edge* q = fourth(&xr);
        consider(4, q, xr);
    }
    if (run > 0) {
        *position = positions != nullptr ? positions[best] : best;
        return run;
    }
    *position = 0;
    literal->current = c->paint.colour;
    literal->left = left->paint.colour;
    literal->currentFlags = flags;
    literal->leftFlags = left->flags;
    const ES_Edge* refs[4] = {p, nullptr, nullptr, nullptr};
    if (mask & 4) {
        refs[1] = upperLeft();
    }
    if (mask & 8) {
        refs[2] = upperRight();
    }
    if (mask & 16) {
        int32_t xr = 0;
        refs[3] = fourth(&xr);
    }
    for (int32_t i = 1; i <= 4; ++i) {
        if ((mask >> i) & 1) {
            literal->references[i - 1] = refs[i - 1]->paint.colour;
            literal->referenceFlags[i - 1] = refs[i - 1]->flags;
        }
    }
    return 0;
}

// The spans of both lines holding x, from ci and pi on.
inline void AdvanceTo(const Stage* s, int32_t x, int32_t* ci, int32_t* pi) {
    int32_t c = *ci;
    while (s->cur[c].x1 < x) {
        ++c;
    }
    int32_t p = *pi;
    while (s->prev[p].x1 < x) {
        ++p;
    }
    *ci = c;
    *pi = p;
}

template <int PS, bool kNear>
int FindRunSolid(ES_OVRA2StrictMatch* self, int32_t* length, int32_t* position,
                 ES_OVRA2LiteralRecord* literal) {
    Stage* s = Self(self);
    const int32_t x = s->x;
    const int32_t run = SolidRun<PS, kNear, false, Stage>(s, x, s->ci, s->pi, position, literal);
    *length = run;
    s->x = x + (run > 0 ? run : 1);
    AdvanceTo(s, s->x, &s->ci, &s->pi);
    return 0;
}

// The model's move-to-front list of the five predictors as one of its 120
// orders, so that the walk of a solid line keeps the list in one register
// (a pointer to its order's row) and moves a predictor to the front with
// one look-up. Orders are numbered lexicographically by their list.
constexpr int32_t kOrders = vast::kListOrders;
struct alignas(64) OrderRow {
    int32_t positions[8]; // list position of predictor id k (k < 5)
    // Bytes from this row to the row of the order after list position p
    // (< 5) moves to the front.
    int16_t front[8];
    uint8_t list[8];
};
struct OrderTables {
    OrderRow rows[kOrders];
};

constexpr OrderTables kOrderTables = [] {
    OrderTables t{};
    for (int32_t n = 0; n < kOrders; ++n) {
        for (int32_t k = 0; k < 5; ++k) {
            const uint8_t id = vast::kListOrderTable.list[n][k];
            t.rows[n].list[k] = id;
            t.rows[n].positions[id] = k;
        }
        // ES_OVRA2Model_MoveToFront on the list of order n.
        for (int32_t p = 0; p < 5; ++p) {
            t.rows[n].front[p] =
                int16_t((vast::ListOrderAfterFront(n, p) - n) * int32_t(sizeof(OrderRow)));
        }
    }
    return t;
}();
static_assert(vast::ListOrderOf(kOrderTables.rows[0].positions) == 0 &&
              kOrderTables.rows[kOrders - 1].list[0] == 4);

// The row of the order after list position p moves to the front.
inline const OrderRow* Front(const OrderRow* row, uint32_t p) {
    return reinterpret_cast<const OrderRow*>(reinterpret_cast<const char*>(row) + row->front[p]);
}

// The row of a model's list; the list and the position table of a row.
inline const OrderRow* OrderOfModel(const ES_OVRA2Model& m) {
    return &kOrderTables.rows[vast::ListOrderOf(m.list)];
}
inline void SetOrder(ES_OVRA2Model* m, const OrderRow* row) {
    for (int32_t k = 0; k < 5; ++k) {
        m->list[k] = row->list[k];
        m->positions[k] = row->positions[k];
    }
}

// The record of a literal at x of span c as the back-ends read it: the
// pixel, the pixel left of it and their span flags (no back-end reads the
// references, which the walk's own finder leaves unfilled); kept out of the
// walk's loop, whose registers it would take.
[[gnu::noinline]] void LiteralOf(const ES_Edge* c, int32_t x, ES_OVRA2LiteralRecord* literal) {
    const ES_Edge* left = c->x0 == x ? c - 1 : c;
    literal->current = c->paint.colour;
    literal->left = left->paint.colour;
    literal->currentFlags = c->flags;
    literal->leftFlags = left->flags;
}

// The span of the line above holding x, from *p on (AdvanceTo).
inline void AdvanceAbove(const ES_Edge** p, int32_t x) {
    const ES_Edge* q = *p;
    // (x lies in 0..32767, as the ends do: compared as 16 bits, straight
    // from the span.)
    const int16_t x16 = int16_t(x);
    // (Two spans a step: after a long run the line above has moved on
    // over many.)
    while (q->x1 < x16) {
        if (q[1].x1 >= x16) {
            ++q;
            break;
        }
        q += 2;
    }
    *p = q;
}

// A pending run (index, length) as one word, the length in the high half,
// and the two words of a batch entry (index first) from it.
inline uint64_t PendingOf(int32_t index, int32_t length) {
    return (uint64_t(uint32_t(length)) << 32) | uint32_t(index);
}
inline int32_t PendingLength(uint64_t pending) {
    return int32_t(pending >> 32);
}
inline void PutPending(int32_t* entry, uint64_t pending) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(entry, &pending, 8);
    } else {
        entry[0] = int32_t(uint32_t(pending));
        entry[1] = PendingLength(pending);
    }
}

// `count` (> 0) runs (index, length) to a back-end that takes them one at
// a time; the or-ed results.
[[gnu::noinline]] int SendRunsOneByOne(ES_OVRA2Coder* coder, const int32_t* runs, int32_t count) {
    int r = 0;
    for (int32_t i = 0; i < count; ++i) {
        r |= coder->PutRun(coder, runs[2 * i], runs[2 * i + 1]);
    }
    return r;
}

// The runs (index, length) of runs..end to the back-end, together where it
// takes them so; the or-ed results.
inline int SendRuns(ES_OVRA2Coder* coder, const int32_t* runs, const int32_t* end) {
    const int32_t count = int32_t(size_t(end - runs) / 2);
    if (count <= 0) {
        return 0;
    }
    return coder->PutRuns != nullptr ? coder->PutRuns(coder, runs, count)
                                     : SendRunsOneByOne(coder, runs, count);
}

// The model's run state over a walk of a solid line: the pending run as
// one word (PendingOf), the continuation flag and the balance.
struct WalkModel {
    uint64_t pending;
    int32_t continuation;
    int32_t balance;
};

// The steps a walk of a solid line gathers before the model takes them:
// every step sends at most one run, and a literal one more, so that the
// runs of a gathering and its literal fill one batch unless a run reached
// 17057 pixels (whose pieces go out at once).
constexpr int32_t kWalkSteps = ES_OVRA2_RUN_BATCH - 1;

// The common loop of ModelSteps on a narrow line (every run shorter than a
// piece), four and then two steps at a time while none has list position
// 0: each step sends the pending run to the batch and its own run (index
// its position less 1) waits in its place; the balance counts the steps of
// position 1. Stops before a group holding a step of position 0, or with
// fewer than two steps left. (A step is PendingOf's word: its position in
// the low half.)
inline void PairSteps(const uint64_t** stepAt, const uint64_t* stop, int32_t** nextAt,
                      uint64_t* pendingAt, int32_t* balanceAt) {
    const uint64_t* step = *stepAt;
    int32_t* next = *nextAt;
    // Index lanes 0 and 2, lengths (never 0) in lanes 1 and 3. The entry at
    // `next` holds the pending run: each step, its index less 1, is stored
    // one entry on, where it is the pending run of the next group, so that
    // the group's runs go to the batch in two stores and the pending run is
    // read back from it at the end. A step's index less 1 is 0 exactly for
    // list position 1: the balance counts those.
    const __m128i zero = _mm_setzero_si128();
    const __m128i less = _mm_set1_epi64x(-1);
    __m128i ones = _mm_setzero_si128();
    PutPending(next, *pendingAt);
    const size_t n = size_t(stop - step);
    const uint64_t* const quads = step + (n & ~size_t(3));
    const uint64_t* const pairs = step + (n & ~size_t(1));
    // A step of list position 0 is one whose index less 1 is negative (the
    // sign of its lane; no length comes near 2^31). Four steps at a time,
    // then two.
    const auto sign = [](__m128i v) { return _mm_movemask_ps(_mm_castsi128_ps(v)); };
    while (step != quads) {
        const __m128i sa =
            _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(step)), less);
        const __m128i sb =
            _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(step + 2)), less);
        if ((sign(sa) | sign(sb)) != 0) {
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next + 2), sa);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next + 6), sb);
        ones = _mm_sub_epi32(ones, _mm_add_epi32(_mm_cmpeq_epi32(sa, zero), _mm_cmpeq_epi32(sb, zero)));
        step += 4;
        next += 8;
    }
    while (step != pairs) {
        const __m128i sent =
            _mm_add_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(step)), less);
        if (sign(sent) != 0) {
            break;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(next + 2), sent);
        ones = _mm_sub_epi32(ones, _mm_cmpeq_epi32(sent, zero));
        step += 2;
        next += 4;
    }
    std::memcpy(pendingAt, next, 8);
    *balanceAt += _mm_cvtsi128_si32(ones) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(ones, ones));
    *stepAt = step;
    *nextAt = next;
}

// The walk's steps, each a run as PendingOf(list position, length) whose
// predictor the walk has already moved to the front, through the model's
// run rule (ES_OVRA2Model_Run) to the back-end; with a `literal`, then
// ES_OVRA2Model_Literals for one literal, the pending run going out with
// the others, and the literal to the back-end after them (in the same call
// where it takes runs and a literal together). The or-ed results. With
// kNarrow every step's run is shorter than ES_OVRA2_MAX_RUN (the line is).
template <bool kNarrow>
[[gnu::noinline]] int ModelSteps(WalkModel* wm, const uint64_t* steps, int32_t count,
                                 const ES_OVRA2LiteralRecord* literal, ES_OVRA2Coder* coder) {
    constexpr uint64_t kOne = uint64_t(1) << 32;
    constexpr uint64_t kMax = uint64_t(ES_OVRA2_MAX_RUN) << 32;
    uint64_t pending = wm->pending;
    int32_t continuation = wm->continuation;
    int32_t balance = wm->balance;
    int32_t batch[2 * ES_OVRA2_RUN_BATCH];
    int32_t* next = batch;
    int32_t* const full = batch + 2 * ES_OVRA2_RUN_BATCH;
    int result = 0;
    const uint64_t* step = steps;
    const uint64_t* const stop = steps + count;
    for (;;) {
        bool split = false;
        if (PendingLength(pending) == 0 && step != stop) {
            // Nothing waits (after a literal): the step's run does, by its
            // position less the continuation.
            const uint64_t taken = *step++;
            const uint32_t at = uint32_t(taken);
            pending = PendingOf(int32_t(at) - continuation, PendingLength(taken));
            balance += int32_t(at) == continuation ? 1 : 0;
            split = !kNarrow && pending >= kMax;
        }
        if (!split && pending - kOne < kMax - kOne) [[likely]] {
            // A pending run shorter than 17057 pixels: while it stays so,
            // a step of list position 0 lengthens it, another sends it
            // (leaving the continuation 1) and waits in its place.
            int32_t* const from = next;
            while (step != stop) {
                if constexpr (kNarrow) {
                    if (stop - step >= 2) {
                        PairSteps(&step, stop, &next, &pending, &balance);
                        if (step == stop) {
                            break;
                        }
                    }
                }
                const uint64_t taken = *step++;
                const uint32_t at = uint32_t(taken);
                if (at == 0) {
                    pending += taken;
                    if (pending >= kMax) [[unlikely]] {
                        split = true;
                        break;
                    }
                } else {
                    PutPending(next, pending);
                    next += 2;
                    pending = taken - 1;
                    // (at is 1..4: at - 2 is negative exactly for 1.)
                    balance -= (int32_t(at) - 2) >> 31;
                    if (!kNarrow && pending >= kMax) [[unlikely]] {
                        split = true;
                        break;
                    }
                }
            }
            if (next != from) {
                continuation = 1;
            }
        }
        if (!split) {
            if (step == stop) {
                break;
            }
            const uint64_t taken = *step++;
            const uint32_t at = uint32_t(taken);
            if (PendingLength(pending) > 0 && at == 0) {
                pending += taken;
            } else {
                if (PendingLength(pending) > 0) {
                    // ES_OVRA2Model_SendPending.
                    const int32_t length = PendingLength(pending);
                    PutPending(next, pending);
                    next += 2;
                    continuation = length % ES_OVRA2_MAX_RUN != 0 ? 1 : 0;
                }
                pending = PendingOf(int32_t(at) - continuation, PendingLength(taken));
                balance += int32_t(at) == continuation ? 1 : 0;
            }
            split = pending >= kMax;
        }
        if (split) [[unlikely]] {
            // Runs reaching 17057 pixels leave in pieces of that length.
            while (PendingLength(pending) >= ES_OVRA2_MAX_RUN) {
                if (next == full) {
                    result |= SendRuns(coder, batch, full);
                    next = batch;
                }
                PutPending(next, PendingOf(int32_t(uint32_t(pending)), ES_OVRA2_MAX_RUN));
                next += 2;
                pending = PendingOf(0, PendingLength(pending) - ES_OVRA2_MAX_RUN);
                continuation = 0;
                ++balance;
            }
            result |= SendRuns(coder, batch, next);
            next = batch;
        }
    }
    if (literal != nullptr) {
        if (PendingLength(pending) > 0) {
            PutPending(next, pending);
            next += 2;
            pending &= 0xFFFFFFFFu;
        }
        wm->pending = pending;
        wm->continuation = 0;
        wm->balance = balance - 1;
        if (coder->PutRunsLiteral != nullptr) {
            return result | coder->PutRunsLiteral(coder, batch, int32_t(size_t(next - batch) / 2),
                                                  literal);
        }
        result |= SendRuns(coder, batch, next);
        return result | coder->PutLiteral(coder, literal);
    }
    result |= SendRuns(coder, batch, next);
    wm->pending = pending;
    wm->continuation = continuation;
    wm->balance = balance;
    return result;
}

// The rest of a line of solid spans over a line above of solid spans, run by
// run and literal by literal through the model to the back-end, as the
// encoder's walk with FindRun does. The walk keeps the spans, x and the
// model's list in registers and leaves the rest of the model to
// ModelSteps.
//
// Spans of the object tags that try all four predictors (and, where marks
// are trusted, carry no same-above mark) take the walk's own run finder:
// every candidate run becomes one key, 8 times the x after it less its
// predictor's list position, so that the largest key is the longest run
// and, on a tie, the one nearer the front of the list, as SolidRun decides.
// Other spans, and the record of a literal, go through SolidRun, whose ties
// read the position table of the list's order.
template <int PS, bool kNear>
int CodeSolidLine(ES_OVRA2StrictMatch* self, ES_OVRA2Model* model, ES_OVRA2Coder* coder) {
    Stage* s = Self(self);
    // Copies of the stage and the model the back-end's calls cannot reach:
    // their fields stay where the walk keeps them.
    ES_OVRA2Model m = *model;
    WalkView view;
    view.cur = s->cur;
    view.prev = s->prev;
    view.positions = s->positions;
    std::memcpy(view.masks, s->masks, sizeof view.masks);
    view.distance = s->distance;
    view.trustMarks = s->trustMarks;
    std::memcpy(view.walkOwn, s->walkOwn, sizeof view.walkOwn);
    // The model's list as its order (see OrderTables): the order the last
    // line left, unless the list has moved since.
    const OrderRow* order = s->order != nullptr && std::memcmp(s->orderList, m.list, sizeof m.list) == 0
                                ? s->order
                                : OrderOfModel(m);
    const int32_t w = s->width;
    int32_t x = s->x;
    const ES_Edge* const cur = s->cur;
    const ES_Edge* const prev = s->prev;
    // The spans holding x on both lines.
    const ES_Edge* c = cur + s->ci;
    const ES_Edge* p = prev + s->pi;
    // The model's run state, taken through by ModelSteps.
    WalkModel wm = {PendingOf(m.pendingIndex, m.pendingLength), m.continuation, m.balance};
    // The runs found wait here, the list already moved for each, and go
    // through the model to the back-end together before a literal, when
    // the log is full and at the end of the line: the walk keeps only the
    // list in a register.
    uint64_t steps[kWalkSteps];
    size_t gathered = 0;
    const bool narrow = w < ES_OVRA2_MAX_RUN;
    const auto steps_ = [&](int32_t count, const ES_OVRA2LiteralRecord* literal) {
        return narrow ? ModelSteps<true>(&wm, steps, count, literal, coder)
                      : ModelSteps<false>(&wm, steps, count, literal, coder);
    };
    int result = 0;
    while (x < w) {
        const int32_t flags = c->flags;
        int32_t run = 0;
        uint32_t position = 0;
        ES_OVRA2LiteralRecord literal;
        bool filled = false; // the literal record, when the run is 0
        if (view.walkOwn[uint8_t(flags)] != 0) [[likely]] {
            const uint32_t cv = Colour<PS>(*c);
            const int32_t* const pos = order->positions;
            // Keys are 8 times the run's end plus one, less the list
            // position: x8 is no run.
            const int32_t x8 = 8 * x;
            int32_t best = x8;
            // The span of the current line where the best run ends.
            const ES_Edge* last = c;
            // Predictor 0: the rest of the span when x - 1 lies in it or in
            // a span alike (neighbours mostly differ in colour: that is
            // compared first).
            const ES_Edge* left = c - 1;
            if (c->x0 != x ||
                (Colour<PS>(*left) == cv && ((left->flags ^ flags) & kRunFlags) == 0)) {
                best = 8 * (c->x1 + 1) - pos[0];
            }
            // Predictor i reading pixel x + d of span e, whose colour and
            // run flags are those of span c (MeasureSolid); where d is one
            // of the near offsets, pairs of spans after the first compared
            // by their ends and colour as one word.
            const auto measure = [&](int32_t i, const ES_Edge* e, int32_t d) {
                const ES_Edge* a = c;
                int32_t end;
                if (PS == 4 && (kNear || i != 4)) {
                    // Once two spans end d apart, the next pair goes on alike
                    // exactly when its ends d apart and its colours (one
                    // word each: the ends of both lie in 1..32767, so the
                    // sum carries across no field) and its run flags agree.
                    const uint64_t shift = uint64_t(int64_t(d) * 0x10001);
                    if (a->x1 != e->x1 - d) {
                        end = a->x1 < e->x1 - d ? a->x1 : e->x1 - d;
                    } else {
                        // Four pairs at a time: a run down a stem of text
                        // goes on over many.
                        const auto differ = [shift](const ES_Edge& u, const ES_Edge& v) {
                            return SpanWord(u) + shift != SpanWord(v) ||
                                   ((u.flags ^ v.flags) & kRunFlags) != 0;
                        };
                        for (;;) {
                            if (differ(a[1], e[1])) {
                                ++a;
                                ++e;
                                break;
                            }
                            if (differ(a[2], e[2])) {
                                a += 2;
                                e += 2;
                                break;
                            }
                            if (differ(a[3], e[3])) {
                                a += 3;
                                e += 3;
                                break;
                            }
                            if (differ(a[4], e[4])) {
                                a += 4;
                                e += 4;
                                break;
                            }
                            a += 4;
                            e += 4;
                        }
                        if (Colour<PS>(*a) != Colour<PS>(*e) ||
                            ((a->flags ^ e->flags) & kRunFlags) != 0) {
                            --a;
                            end = a->x1;
                        } else {
                            end = a->x1 < e->x1 - d ? a->x1 : e->x1 - d;
                        }
                    }
                } else {
                for (;;) {
                    const int32_t ae = a->x1;
                    const int32_t ee = e->x1 - d;
                    if (ae != ee) {
                        end = ae < ee ? ae : ee;
                        break;
                    }
                    ++a;
                    ++e;
                    if (Colour<PS>(*a) != Colour<PS>(*e) || ((a->flags ^ e->flags) & kRunFlags)) {
                        end = ae;
                        break;
                    }
                }
                }
                const int32_t k = 8 * (end + 1) - pos[i];
                if (k > best) {
                    best = k;
                    last = a;
                }
            };
            const auto alike = [&](const ES_Edge* e) {
                return Colour<PS>(*e) == cv && ((e->flags ^ flags) & kRunFlags) == 0;
            };
            // A run of predictor i that ends where span c does: its key
            // (a run reading span p, which holds x on the line above, whose
            // ends cannot meet c's, while p reaches at least as far as c).
            // Called before any measure, whose best span it would not set.
            const int32_t cx1 = c->x1;
            const int32_t px1 = p->x1;
            // Whether p holds x - 1 as well.
            const bool leftIn = p->x0 != x;
            const int32_t toEnd = 8 * (cx1 + 1);
            const auto tie = [&](int32_t i) {
                const int32_t k = toEnd - pos[i];
                best = k > best ? k : best;
            };
            // The predictors reading a span other than p: upper-left where x
            // starts p, upper-right where x ends it, and the fourth beyond.
            const auto others = [&] {
                if (px1 == x && alike(p + 1)) {
                    measure(3, p + 1, 1);
                }
                if constexpr (kNear) {
                    if (px1 < x + 2) {
                        const ES_Edge* q = p + 1;
                        while (q->x1 < x + 2) {
                            ++q;
                        }
                        if (alike(q)) {
                            measure(4, q, 2);
                        }
                    }
                }
            };
            // Span p is compared once for every predictor whose pixel it
            // holds. Where it is alike, the place of its end against c's
            // decides which of those runs can win: a run reading p one
            // pixel further right ends one pixel sooner unless its ends
            // meet c's.
            if (alike(p)) {
                if (px1 > cx1) {
                    // Predictor 1 (and 2 where p holds x - 1) run to c's
                    // end; 3 goes on where p ends one after c, 4 where two
                    // after, and ends one short where one after.
                    tie(1);
                    if (leftIn) {
                        tie(2);
                    }
                    if (px1 != cx1 + 1) {
                        tie(3);
                    }
                    if constexpr (kNear) {
                        if (px1 > cx1 + 2) {
                            tie(4);
                        } else if (px1 == cx1 + 2) {
                            measure(4, p, 2);
                        } else if (px1 < x + 2) {
                            // (p ends at x + 1, one after c.)
                            const ES_Edge* q = p + 1;
                            while (q->x1 < x + 2) {
                                ++q;
                            }
                            if (alike(q)) {
                                measure(4, q, 2);
                            }
                        }
                    }
                    if (px1 == cx1 + 1) {
                        measure(3, p, 1);
                    }
                    if (!leftIn && alike(p - 1)) {
                        measure(2, p - 1, -1);
                    }
                } else {
                    // p ends no later than c: 3 and 4 reading p end before
                    // 1; where p ends before c, 2 reading p outruns 1.
                    if (leftIn) {
                        if (px1 == cx1) {
                            tie(2);
                            measure(1, p, 0);
                        } else {
                            measure(2, p, -1);
                        }
                    } else {
                        measure(1, p, 0);
                        if (alike(p - 1)) {
                            measure(2, p - 1, -1);
                        }
                    }
                    others();
                }
            } else {
                if (!leftIn && alike(p - 1)) {
                    measure(2, p - 1, -1);
                }
                others();
            }
            if constexpr (!kNear) {
                const int32_t d = view.distance;
                const ES_Edge* q = cur + Find(cur, int32_t(c - cur), x - d);
                if (alike(q)) {
                    measure(4, q, -d);
                }
            }
            // The x after the run, and the run's list position.
            const int32_t next = (best + 7) >> 3;
            run = next - x;
            position = uint32_t(-best) & 7;
            // The run ends inside `last` or at its end: the span holding
            // the next x.
            if (run > 0) {
                c = last->x1 < next ? last + 1 : last;
            }
        } else {
            const bool all = (view.masks[flags & ES_FLAG_TAG_MASK] & kAllPredictors) == kAllPredictors;
            view.positions = order->positions;
            int32_t found = 0; // (its own local: `position` stays in a register)
            run = all ? SolidRun<PS, kNear, true>(&view, x, int32_t(c - cur), int32_t(p - prev),
                                                  &found, &literal)
                      : SolidRun<PS, kNear, false>(&view, x, int32_t(c - cur), int32_t(p - prev),
                                                   &found, &literal);
            position = uint32_t(found);
            filled = true;
            if (run > 0) {
                while (c->x1 < x + run) {
                    ++c;
                }
            }
        }
        if (run > 0) {
            // ES_OVRA2Model_Run, its list move here and the rest in
            // ModelSteps.
            // (Stored as its two halves, not assembled first.)
            if constexpr (std::endian::native == std::endian::little) {
                const int32_t halves[2] = {int32_t(position), run};
                std::memcpy(&steps[gathered++], halves, 8);
            } else {
                steps[gathered++] = PendingOf(int32_t(position), run);
            }
            order = Front(order, position);
            x += run;
            // (The span holding x is c already.)
            if (gathered == size_t(kWalkSteps)) [[unlikely]] {
                result = steps_(kWalkSteps, nullptr);
                gathered = 0;
                if (result != 0) {
                    AdvanceAbove(&p, x);
                    break;
                }
            }
        } else {
            // ES_OVRA2Model_Literals for one literal, the literal going to
            // the back-end after the runs (ModelSteps); SolidRun fills its
            // record where the walk's own finder found no run.
            if (!filled) {
                LiteralOf(c, x, &literal);
            }
            result = steps_(int32_t(gathered), &literal);
            gathered = 0;
            x += 1;
            while (c->x1 < x) {
                ++c;
            }
            if (result != 0) {
                AdvanceAbove(&p, x);
                break;
            }
        }
        AdvanceAbove(&p, x);
    }
    result |= steps_(int32_t(gathered), nullptr);
    m.pendingLength = PendingLength(wm.pending);
    m.pendingIndex = int32_t(uint32_t(wm.pending));
    m.continuation = wm.continuation;
    m.balance = wm.balance;
    SetOrder(&m, order);
    *model = m;
    s->order = order;
    std::memcpy(s->orderList, m.list, sizeof m.list);
    s->x = x;
    s->ci = int32_t(c - cur);
    s->pi = int32_t(p - prev);
    return result;
}

template <int PS>
int CodeSolidLineOf(ES_OVRA2StrictMatch* self, ES_OVRA2Model* model, ES_OVRA2Coder* coder) {
    return Self(self)->distance == 1 ? CodeSolidLine<PS, true>(self, model, coder)
                                     : CodeSolidLine<PS, false>(self, model, coder);
}

int ES_OVRA2EncodeStrictMatch_EndLine(ES_OVRA2StrictMatch* self) {
    Stage* s = Self(self);
    ES_Edge& right = s->cur[s->current->edgeCount];
    if (right.flags & ES_FLAG_RASTER) {
        right.paint.pixels[0] = s->background;
    } else {
        right.paint.colour[0] = s->background;
    }
    return 0;
}

int ES_OVRA2EncodeStrictMatch_Finish(ES_OVRA2StrictMatch*) {
    return 0;
}

int ES_OVRA2EncodeStrictMatch_Destroy(ES_OVRA2StrictMatch* self) {
    Stage* s = Self(self);
    SYS_OutputFree(s->pool, s);
    return 0;
}

int32_t ES_OVRA2EncodeStrictMatch_RasterSegment1(ES_OVRA2StrictMatch* self,
                                                 ES_OVRA2RasterSegment* out) {
    return RasterSegment<1>(self, out);
}
int32_t ES_OVRA2EncodeStrictMatch_RasterSegment4(ES_OVRA2StrictMatch* self,
                                                 ES_OVRA2RasterSegment* out) {
    return RasterSegment<4>(self, out);
}
int ES_OVRA2EncodeStrictMatch_FindRun1(ES_OVRA2StrictMatch* self, int32_t* length,
                                       int32_t* position, ES_OVRA2LiteralRecord* literal) {
    return FindRun<1>(self, length, position, literal);
}
int ES_OVRA2EncodeStrictMatch_FindRun4(ES_OVRA2StrictMatch* self, int32_t* length,
                                       int32_t* position, ES_OVRA2LiteralRecord* literal) {
    return FindRun<4>(self, length, position, literal);
}
int ES_OVRA2EncodeStrictMatch_CodeSolidLine1(ES_OVRA2StrictMatch* self, ES_OVRA2Model* model,
                                            ES_OVRA2Coder* coder) {
    return CodeSolidLineOf<1>(self, model, coder);
}
int ES_OVRA2EncodeStrictMatch_CodeSolidLine4(ES_OVRA2StrictMatch* self, ES_OVRA2Model* model,
                                            ES_OVRA2Coder* coder) {
    return CodeSolidLineOf<4>(self, model, coder);
}
int ES_OVRA2EncodeStrictMatch_FindRunSolid1(ES_OVRA2StrictMatch* self, int32_t* length,
                                            int32_t* position, ES_OVRA2LiteralRecord* literal) {
    return Self(self)->distance == 1 ? FindRunSolid<1, true>(self, length, position, literal)
                                     : FindRunSolid<1, false>(self, length, position, literal);
}
int ES_OVRA2EncodeStrictMatch_FindRunSolid4(ES_OVRA2StrictMatch* self, int32_t* length,
                                            int32_t* position, ES_OVRA2LiteralRecord* literal) {
    return Self(self)->distance == 1 ? FindRunSolid<4, true>(self, length, position, literal)
                                     : FindRunSolid<4, false>(self, length, position, literal);
}

// Setup installs the variants of the pixel size in slots 2, 4 and 8 (and
// StartLine the run finder of the line in slot 4).
constexpr ES_OVRA2StrictMatch kSlots = {
    ES_OVRA2EncodeStrictMatch_Setup,          ES_OVRA2EncodeStrictMatch_StartLine,
    ES_OVRA2EncodeStrictMatch_RasterSegment1, ES_OVRA2EncodeStrictMatch_Advance,
    ES_OVRA2EncodeStrictMatch_FindRun1,       ES_OVRA2EncodeStrictMatch_EndLine,
    ES_OVRA2EncodeStrictMatch_Finish,         ES_OVRA2EncodeStrictMatch_Destroy,
    ES_OVRA2EncodeStrictMatch_CodeSolidLine1, ES_OVRA2EncodeStrictMatch_StartSolidLine};

} // namespace

ES_OVRA2StrictMatch* ES_StrictMatch_Create(const int32_t* positions,
                                           const ES_PixelFormat* firstFormat,
                                           const ES_OVRA2PredictorConfig* firstConfig,
                                           const ES_PixelFormat* secondFormat,
                                           const ES_OVRA2PredictorConfig* secondConfig,
                                           const ES_StageInfo* info, const uint8_t* levelToTag,
                                           SYS_OutputMemory* pool, const char* module) {
    if (info == nullptr || levelToTag == nullptr) {
        return nullptr;
    }
    auto* s = ES_AllocRecord<Stage>(pool);
    if (s == nullptr) {
        return nullptr;
    }
    s->ops = kSlots;
    s->pool = pool;
    s->module = module;
    s->info = info;
    s->positions = positions;
    s->configs[0] = {firstFormat, firstConfig};
    s->configs[1] = {secondFormat, secondConfig};
    s->map = levelToTag;
    s->selector = -999;
    s->findRun = ES_OVRA2EncodeStrictMatch_FindRun1;
    s->findRunSolid = ES_OVRA2EncodeStrictMatch_FindRunSolid1;
    return &s->ops;
}

ES_OVRA2StrictMatch* ES_OVRA2EncodeStrictMatch_Create(
    const int32_t* positions, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, const ES_PixelFormat* secondFormat,
    const ES_OVRA2PredictorConfig* secondConfig, const ES_StageInfo* info,
    const uint8_t* levelToTag, SYS_OutputMemory* pool) {
    if (positions == nullptr) {
        return nullptr;
    }
    return ES_StrictMatch_Create(positions, firstFormat, firstConfig, secondFormat, secondConfig,
                                 info, levelToTag, pool, kModule);
}

ES_OVRA2Coder* ES_OVRA2EncodeStrictMatch_CreateHuffman(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool) {
    if (firstConfig == nullptr || secondConfig == nullptr ||
        firstConfig->layout != secondConfig->layout) {
        return nullptr;
    }
    using CreateFn = decltype(&ES_OVRA2EncodeHuffmanSymbolSeparation_Create);
    const CreateFn create = firstConfig->layout == 5 ? ES_OVRA2EncodeHuffmanSymbolSeparation_Create
                            : firstConfig->layout == 1 ? ES_OVRA2EncodeHuffmanPixelInterleave_Create
                            : firstConfig->layout == 4 ? ES_OVRA2EncodeHuffmanPlaneInterleave_Create
                                                       : nullptr;
    if (create != nullptr) {
        return create(firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                      secondFormat, secondConfig, streams, tagToLevel, pool);
    }
    ES_LogMessage(pool, "Fatal Error at %s, %d\n", kModule, kLineLayouts);
    return nullptr;
}
