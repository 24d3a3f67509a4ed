// The path walker (see IMG_PathWalker.h).
#include "IMG_PathWalker.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "IMG_Imager.h"

namespace {

constexpr float kTiny = 0.0001f;

// Solid walker operations: straight to the stroker.
int SolidJoin(IMG_PathWalker* w, const IMG_Point* a, const IMG_Point* j, const IMG_Point* b) {
    return w->stroker->ops.join(w->stroker, a, j, b);
}
int SolidCap(IMG_PathWalker* w, const IMG_Point* before, const IMG_Point* end) {
    return w->stroker->ops.cap(w->stroker, before, end);
}
int SolidSegment(IMG_PathWalker* w, const IMG_Point* from, const IMG_Point* to) {
    return w->stroker->ops.segment(w->stroker, from, to);
}
int NoFigureStart(IMG_PathWalker*) {
    return 0;
}

// Dashed walker operations: joins and caps only while the pattern is on.
bool InGap(const IMG_PathWalker* w) {
    return (w->dashCounter & 1u) != 0;
}
int DashedJoin(IMG_PathWalker* w, const IMG_Point* a, const IMG_Point* j, const IMG_Point* b) {
    return InGap(w) ? 0 : w->stroker->ops.join(w->stroker, a, j, b);
}
int DashedCap(IMG_PathWalker* w, const IMG_Point* before, const IMG_Point* end) {
    return InGap(w) ? 0 : w->stroker->ops.cap(w->stroker, before, end);
}

IMG_PathWalker* Allocate(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                         IMG_GraphicsContext* gc, IMG_Path* path, IMG_Stroker* stroker) {
    if (context == nullptr || pmi == nullptr || gc == nullptr || path == nullptr ||
        stroker == nullptr) {
        return nullptr;
    }
    void* memory = SYS_Alloc(context->jobMemory, sizeof(IMG_PathWalker));
    if (memory == nullptr) {
        return nullptr;
    }
    auto* w = new (memory) IMG_PathWalker{};
    w->context = context;
    w->pmi = pmi;
    w->gc = gc;
    w->path = path;
    w->stroker = stroker;
    w->lineStyle = gc->lineStyle;
    w->ops = {SolidJoin, SolidCap, SolidSegment, NoFigureStart};
    return w;
}

IMG_Point Along(const IMG_Point& p, const IMG_Point& dir, float t) {
    return {p.x + dir.x * t, p.y + dir.y * t};
}

// The length of dash value `index` along P-Q in device units, as the
// segmenter measures a whole piece.
float PieceLength(IMG_PathWalker* w, const IMG_Point* p, const IMG_Point* q, uint32_t index) {
    const float value = w->dashes[index];
    if (w->mapDashes) {
        return w->stroker->ops.dashLength(w->stroker, p, q, value);
    }
    float v = value;
    if (w->gc->capStyle != IMG_CAP_BUTT) {
        v = (index & 1u) == 0 ? value - 1 : value + 1;
    }
    return v * w->gc->strokeWidth;
}

// How far a whole piece moves the position: gaps of a positive value are
// stretched to 2, short dashes of a positive value step by 1.
float PieceAdvance(IMG_PathWalker* w, float length, uint32_t index, bool gap) {
    const float value = w->dashes[index];
    if (gap) {
        return value > 0 && length < 2 ? 2 : length;
    }
    return value > 0 && length < 1 ? 1 : length;
}

// A period's advance along P-Q from a dash start [0] and from a gap start
// [1], piece by piece.
void PeriodAdvanceByPieces(IMG_PathWalker* w, const IMG_Point* p, const IMG_Point* q,
                           double advance[2]) {
    const uint32_t count = w->dashCount;
    // An odd count takes two periods, after which gaps and dashes fall on
    // the same values again.
    const uint32_t periodPieces = (count & 1u) != 0 ? 2 * count : count;
    advance[0] = advance[1] = 0;
    for (uint32_t parity = 0; parity < 2; ++parity) {
        for (uint32_t j = 0; j < periodPieces; ++j) {
            const uint32_t index = j % count;
            advance[parity] +=
                PieceAdvance(w, PieceLength(w, p, q, index), index, ((parity + j) & 1u) != 0);
        }
    }
}

// Of n values sorted by size (all at least 0) with their running sums: what
// the pieces advance at `scale` device units a value, each positive piece
// shorter than `least` stretched to it.
double SortedAdvance(const float* v, const double* prefix, uint32_t n, double scale, double least) {
    const uint32_t zeros = uint32_t(std::upper_bound(v, v + n, 0.0f) - v);
    if (!(scale > 0)) {
        return double(n - zeros) * least;
    }
    const double limit = least / scale;
    const uint32_t k = uint32_t(
        std::lower_bound(v, v + n, limit, [](float a, double b) { return double(a) < b; }) - v);
    const uint32_t stretched = k > zeros ? k - zeros : 0;
    return double(stretched) * least + scale * (prefix[n] - prefix[k]);
}

// A period's advance along P-Q, [0] from a dash start, [1] from a gap start.
void PeriodAdvance(IMG_PathWalker* w, const IMG_Point* p, const IMG_Point* q, double advance[2]) {
    if (w->advanceFixed) {
        advance[0] = w->fixedAdvance[0];
        advance[1] = w->fixedAdvance[1];
        return;
    }
    if (w->sortedDashes == nullptr) {
        PeriodAdvanceByPieces(w, p, q, advance);
        return;
    }
    // Mapped lengths are the values times the segment's scale.
    IMG_Stroker* s = w->stroker;
    const double scale = s->ops.dashLength(s, p, q, 1.0f);
    const uint32_t count = w->dashCount;
    const float* v = w->sortedDashes;
    if ((count & 1u) != 0) {
        const double all = SortedAdvance(v, w->dashPrefix, count, scale, 1) +
                           SortedAdvance(v, w->dashPrefix, count, scale, 2);
        advance[0] = advance[1] = all;
        return;
    }
    const uint32_t even = (count + 1) / 2, odd = count / 2;
    const double* evenSums = w->dashPrefix;
    const double* oddSums = w->dashPrefix + even + 1;
    advance[0] = SortedAdvance(v, evenSums, even, scale, 1) +
                 SortedAdvance(v + even, oddSums, odd, scale, 2);
    advance[1] = SortedAdvance(v, evenSums, even, scale, 2) +
                 SortedAdvance(v + even, oddSums, odd, scale, 1);
}

} // namespace

IMG_PathWalker* IMG_PathWalker_CreateSolid(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                           IMG_GraphicsContext* gc, IMG_Path* path,
                                           IMG_Stroker* stroker) {
    return Allocate(context, pmi, gc, path, stroker);
}

IMG_PathWalker* IMG_PathWalker_CreateDashed(IMG_JobContext* context, IMG_PageManagerInterface* pmi,
                                            IMG_GraphicsContext* gc, IMG_Path* path,
                                            IMG_Stroker* stroker) {
    IMG_PathWalker* w = Allocate(context, pmi, gc, path, stroker);
    if (w == nullptr) {
        return nullptr;
    }
    const uint32_t count = gc->dashArray != nullptr ? gc->dashCount : 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (!(gc->dashArray[i] >= 0) || !std::isfinite(gc->dashArray[i])) {
            IMG_ReportError(context, "IMG_PathWalker_CreateDashed: Invalid Dash Pattern\n");
            return w; // stroked solid
        }
    }
    if (count > 0) {
        w->dashes = static_cast<float*>(SYS_Alloc(context->jobMemory, count * sizeof(float)));
        if (w->dashes == nullptr) {
            IMG_PathWalker_Destroy(w);
            return nullptr;
        }
    }
    w->mapDashes = gc->lineStyle == 6 ? 1 : 0;
    w->dashCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        w->dashes[i] = w->mapDashes ? gc->dashArray[i] : gc->dashArray[i] * 3;
    }
    w->phase = gc->dashOffset;
    w->ops = {DashedJoin, DashedCap, IMG_PathWalker_DashSegment, IMG_PathWalker_ResetDash};
    IMG_PathWalker_ResetDash(w);
    for (uint32_t i = 0; i < count; ++i) {
        w->dashSum += w->dashes[i];
    }
    if (count == 0 || w->dashSum == 0) {
        return w;
    }
    if (!w->mapDashes || stroker->ops.dashLength == IMG_Stroker_UniformDashLength) {
        // Unmapped pieces, and pieces mapped by the transform's one scale,
        // do not depend on the segment.
        const IMG_Point origin{0, 0};
        PeriodAdvanceByPieces(w, &origin, &origin, w->fixedAdvance);
        w->advanceFixed = 1;
    } else if (count > IMG_DASH_SORTED_MIN) {
        w->sortedDashes = static_cast<float*>(SYS_Alloc(context->jobMemory, count * sizeof(float)));
        w->dashPrefix =
            static_cast<double*>(SYS_Alloc(context->jobMemory, (count + 2) * sizeof(double)));
        if (w->sortedDashes == nullptr || w->dashPrefix == nullptr) {
            IMG_PathWalker_Destroy(w);
            return nullptr;
        }
        // Values at even indexes, then at odd ones (an odd count: all in
        // one run), each run by size with its running sums.
        const bool odd = (count & 1u) != 0;
        const uint32_t first = odd ? count : (count + 1) / 2;
        uint32_t k = 0;
        for (uint32_t parity = 0; parity < (odd ? 1u : 2u); ++parity) {
            for (uint32_t i = parity; i < count; i += odd ? 1 : 2) {
                w->sortedDashes[k++] = w->dashes[i];
            }
        }
        std::sort(w->sortedDashes, w->sortedDashes + first);
        std::sort(w->sortedDashes + first, w->sortedDashes + count);
        double* sums = w->dashPrefix;
        sums[0] = 0;
        for (uint32_t i = 0; i < first; ++i) {
            sums[i + 1] = sums[i] + w->sortedDashes[i];
        }
        double* rest = sums + first + 1;
        rest[0] = 0;
        for (uint32_t i = first; i < count; ++i) {
            rest[i - first + 1] = rest[i - first] + w->sortedDashes[i];
        }
    }
    return w;
}

int IMG_PathWalker_Destroy(IMG_PathWalker* w) {
    if (w == nullptr) {
        return 0;
    }
    for (void* block : {static_cast<void*>(w->dashes), static_cast<void*>(w->sortedDashes),
                        static_cast<void*>(w->dashPrefix)}) {
        if (block != nullptr) {
            SYS_Free(w->context->jobMemory, block);
        }
    }
    SYS_Free(w->context->jobMemory, w);
    return 0;
}

int IMG_PathWalker_ResetDash(IMG_PathWalker* w) {
    w->dashLength = 0;
    w->dashFraction = 0;
    w->dashIndex = 0;
    w->dashCounter = 0;
    w->phaseApplied = 0;
    return 0;
}

int IMG_PathWalker_Walk(IMG_PathWalker* w, IMG_EdgeBuilder* builder) {
    if (w == nullptr || builder == nullptr || IMG_EdgeBuilder_Rewind(builder) != 0) {
        return -1;
    }
    enum { kNone = 0, kStarted = 1, kHasSegment = 3 };
    int state = kNone;
    IMG_Point first{}, second{}, last{}, beforeLast{};
    bool haveSecond = false, haveBefore = false;
    int r = 0;
    auto caps = [&]() -> int {
        const IMG_Point endFallback{last.x - 10, last.y}, startFallback{first.x - 10, first.y};
        int c = w->ops.cap(w, haveBefore ? &beforeLast : &endFallback, &last);
        if (c == 0) {
            c = w->ops.cap(w, haveSecond ? &second : &startFallback, &first);
        }
        return c;
    };
    IMG_Point* points = nullptr;
    while (IMG_EdgeRecord* record = IMG_EdgeBuilder_NextRecord(builder, &points)) {
        switch (record->op) {
        case IMG_EDGE_START:
        case IMG_EDGE_LINES: {
            uint16_t i = 0;
            if (record->op == IMG_EDGE_START || state == kNone) {
                if (record->op == IMG_EDGE_START && (r = w->ops.figureStart(w)) != 0) {
                    return r;
                }
                if (record->count == 0) {
                    break;
                }
                first = last = points[0];
                haveSecond = haveBefore = false;
                state = kStarted;
                i = 1;
            }
            for (; i < record->count; ++i) {
                const IMG_Point p = points[i];
                if (p.x == last.x && p.y == last.y) {
                    continue;
                }
                if (!haveSecond) {
                    second = p;
                    haveSecond = true;
                }
                state = kHasSegment;
                if (haveBefore && (r = w->ops.join(w, &beforeLast, &last, &p)) != 0) {
                    return r;
                }
                if ((r = w->ops.segment(w, &last, &p)) != 0) {
                    return r;
                }
                beforeLast = last;
                haveBefore = true;
                last = p;
            }
            break;
        }
        case IMG_EDGE_END:
            if (state != kNone && (r = caps()) != 0) {
                return r;
            }
            state = kNone;
            break;
        case IMG_EDGE_CLOSE:
            if (state == kHasSegment && haveBefore && haveSecond) {
                if (last.x != first.x || last.y != first.y) {
                    if ((r = w->ops.join(w, &beforeLast, &last, &first)) != 0 ||
                        (r = w->ops.segment(w, &last, &first)) != 0 ||
                        (r = w->ops.join(w, &last, &first, &second)) != 0) {
                        return r;
                    }
                } else if ((r = w->ops.join(w, &beforeLast, &last, &second)) != 0) {
                    return r;
                }
            }
            state = kNone;
            break;
        default:
            return -1;
        }
    }
    if (state == kHasSegment) {
        return caps();
    }
    return 0;
}

int IMG_PathWalker_DashSegment(IMG_PathWalker* w, const IMG_Point* from, const IMG_Point* to) {
    const uint32_t count = w->dashCount;
    if (count == 0 || w->dashSum == 0) {
        return 0;
    }
    const IMG_Point p = *from, q = *to;
    const double length = std::hypot(double(q.x) - p.x, double(q.y) - p.y);
    if (!(length > kTiny)) {
        return 0;
    }
    const IMG_Point dir{float((double(q.x) - p.x) / length), float((double(q.y) - p.y) / length)};
    IMG_Stroker* s = w->stroker;

    // The period's net advance along this segment, starting at index 0 in a
    // dash (parity 0) or in a gap (parity 1).
    double advance[2] = {0, 0};
    PeriodAdvance(w, &p, &q, advance);
    if (!(std::min(advance[0], advance[1]) >= 1)) {
        // The pattern cannot move along this segment (zero values whose cap
        // adjustment is negative): paint it solid.
        return s->ops.segment(s, &p, &q);
    }

    if (!w->phaseApplied && w->phase > 0) {
        double remaining = s->ops.dashLength(s, &p, &q, w->phase);
        double values = w->dashSum;
        if (w->mapDashes && w->sortedDashes != nullptr) {
            values = w->dashSum * s->ops.dashLength(s, &p, &q, 1.0f);
        } else if (w->mapDashes) {
            values = 0;
            for (uint32_t i = 0; i < count; ++i) {
                values += s->ops.dashLength(s, &p, &q, w->dashes[i]);
            }
        }
        if (values > 0 && remaining >= values) {
            // Whole cycles at once: each moves every value past once.
            const double cycles = std::floor(remaining / values);
            remaining = std::max(0.0, remaining - cycles * values);
            w->dashCounter += uint32_t(std::fmod(cycles, 2.0)) * count;
        }
        uint32_t index = w->dashIndex;
        while (remaining > 0) {
            const float d =
                w->mapDashes ? s->ops.dashLength(s, &p, &q, w->dashes[index]) : w->dashes[index];
            if (d > remaining) {
                w->dashIndex = index;
                w->dashLength = float(remaining);
                w->dashFraction = float(remaining / d);
                break;
            }
            ++w->dashCounter;
            index = index + 1 < count ? index + 1 : 0;
            w->dashIndex = index;
            w->dashLength = 0;
            if (d == remaining) {
                break;
            }
            remaining -= d;
        }
        w->phaseApplied = 1;
    }

    // The stretch that can reach the page: the segment cut to the page
    // widened by the stroke's reach, on its exact line (so the pieces lie on
    // the line the solid stroke inks).
    // Pieces are placed from a point of the stretch, and positions are
    // kept in a frame that is moved along at each skip, so neither loses
    // its last digits however long the segment is.
    // The device stroker's width is the same along every segment.
    const double width = s->ops.dashLength == IMG_Stroker_UniformDashLength
                             ? s->deviceWidth
                             : std::max(s->deviceWidth, IMG_Stroker_DeviceWidth(s, &p, &q));
    const double spread = 2 * width + 4;
    const IMG_StrokeWindow window = IMG_StrokeWindow_Of(w->pmi).Grown(spread - IMG_STROKE_MARGIN);
    // Distances: from P to the stretch, along it, from it to Q.
    double in = length, visible = 0, tail = 0;
    IMG_Point a{}, b{}, stepDir = dir;
    const bool seen = IMG_StrokeWindow_Cut(window, p, q, &a, &b);
    if (seen) {
        in = std::hypot(double(a.x) - p.x, double(a.y) - p.y);
        visible = std::hypot(double(b.x) - a.x, double(b.y) - a.y);
        tail = std::hypot(double(q.x) - b.x, double(q.y) - b.y);
        if (visible > 1) {
            stepDir = {float((double(b.x) - a.x) / visible), float((double(b.y) - a.y) / visible)};
        }
    }
    double inFrame = in, outFrame = in + visible, endFrame = in + visible + tail;
    double travelled = 0, at = 0; // the walk's position and C's, in the frame
    // Points are measured from the stretch's start (from P before any skip
    // when nothing is seen, from Q once the stretch is behind).
    IMG_Point anchor = seen ? a : p;
    double anchorFrame = seen ? inFrame : 0;
    auto point = [&](double position) -> IMG_Point {
        const double t = position - anchorFrame;
        return {float(anchor.x + double(stepDir.x) * t), float(anchor.y + double(stepDir.y) * t)};
    };
    // A segment no part of which can reach the page only walks its pattern.
    auto segment = [&](const IMG_Point* from, const IMG_Point* to) {
        return seen ? s->ops.segment(s, from, to) : 0;
    };
    auto cap = [&](const IMG_Point* before, const IMG_Point* end) {
        return seen ? s->ops.cap(s, before, end) : 0;
    };
    IMG_Point c = p;
    uint32_t i = w->dashIndex;
    uint32_t pieces = 0;
    int r = 0;
    for (;;) {
        if (i >= count) {
            i = 0;
            w->dashLength = 0;
            w->dashFraction = 0;
            if (!(travelled <= endFrame)) {
                w->dashIndex = 0;
                return 0;
            }
        }
        if (i == 0 && w->dashLength == 0 && w->dashFraction == 0) {
            // At a period start off the page: skip the periods that end
            // before the page is reached or after it has been left (whole
            // periods keep the gap parity).
            // The frame then starts one to two periods before the stretch
            // (or the end), by the exact remainder.
            const double period = advance[w->dashCounter & 1u];
            if (travelled + 2 * period < inFrame) {
                inFrame = std::fmod(inFrame - travelled, period) + period;
                outFrame = inFrame + visible;
                endFrame = outFrame + tail;
                anchorFrame = seen ? inFrame : endFrame;
                anchor = seen ? a : q;
                travelled = at = 0;
                c = point(0);
            } else if (travelled > outFrame && endFrame - travelled > 2 * period) {
                endFrame = std::fmod(endFrame - travelled, period) + period;
                inFrame = outFrame = -1;
                anchor = q;
                anchorFrame = endFrame;
                travelled = at = 0;
                c = point(0);
            }
        }
        if (++pieces > IMG_DASH_MAX_PIECES && travelled < outFrame) {
            // A pattern this dense is drawn solid over the rest of the
            // stretch; its state still walks to the segment's end.
            const IMG_Point end = point(outFrame);
            if ((r = segment(&c, &end)) != 0) {
                return r;
            }
            outFrame = travelled;
        }
        const bool gap = InGap(w);
        if (!gap && w->dashLength <= 0) {
            const IMG_Point ahead = Along(c, stepDir, 2);
            if ((r = cap(&ahead, &c)) != 0) {
                return r;
            }
        }
        const float value = w->dashes[i];
        const float e = PieceLength(w, &p, &q, i);
        float k = (1 - w->dashFraction) * e;
        if (travelled + k < endFrame) {
            if (gap) {
                if (value > 0 && k < 2) {
                    k = 2;
                }
                at += k;
                c = point(at);
            } else if (k < 1) {
                const IMG_Point back = Along(c, stepDir, -1);
                if ((r = cap(&back, &c)) != 0) {
                    return r;
                }
                if (s->deviceWidth <= 2) {
                    r = s->deviceWidth < 1.5f ? segment(&c, &c) : segment(&back, &c);
                    if (r != 0) {
                        return r;
                    }
                }
                if (value > 0) {
                    k = 1;
                    at += 1;
                    c = point(at);
                }
            } else {
                at += k;
                const IMG_Point end = point(at);
                if ((r = segment(&c, &end)) != 0 || (r = cap(&c, &end)) != 0) {
                    return r;
                }
                c = end;
            }
            ++i;
            ++w->dashCounter;
            w->dashLength = 0;
            w->dashFraction = 0;
            travelled += k;
            continue;
        }
        const float rest = float(endFrame - travelled);
        const IMG_Point old = c;
        c = q;
        if (!gap && rest > 0 && (r = segment(&old, &q)) != 0) {
            return r;
        }
        if (rest > 0) {
            w->dashLength += rest;
            if (e != 0) {
                w->dashFraction += rest / e;
            }
            w->dashIndex = i;
        } else {
            ++w->dashCounter;
            w->dashLength = 0;
            w->dashFraction = 0;
            w->dashIndex = i + 1 < count ? i + 1 : 0;
        }
        return 0;
    }
}
