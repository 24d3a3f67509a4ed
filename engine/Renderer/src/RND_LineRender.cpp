// The line loops of the display-list renderer: every line of the page takes a
// line buffer from the distributor, brings the line's new display-list
// objects into the active list, turns the active objects into the line's
// content and hands the line back.
//
// A line is built in one of two forms. Span mode (lines the page manager did
// not flag) lists non-overlapping span records: the span coverage lets the
// topmost object own each pixel, and only image pieces touch the pixel row.
// Pixel mode (flagged lines: raster operations, patterns that need pixels)
// paints the pixel row object by object in drawing order and rebuilds the span
// records from the tag plane afterwards.
#include <cstring>
#include <type_traits>

#include "RND_PaintSupport.h"
#include "RND_Renderer.h"
#include "RND_TrapezoidRows.h"
#include "SYS_Report.h"

namespace {

int Fail(int line) {
    return SYS_ReportFailure(RND_MODULE, line);
}

// --- Display-list objects ------------------------------------------------------

PM_DLObject* Object(const RND_DLRendererState* s, uint32_t offset) {
    return PM_DLObjectAt(s->base, offset);
}

uint32_t Key(const PM_DLObject* o) {
    return o->flags & PM_DL_FIGURE_MASK;
}

bool IsRaster(const PM_DLObject* o) {
    return (o->flags & PM_DL_RASTER_PAINT) != 0;
}

// The record a raster-paint object paints with; its first byte tells a
// pattern (0) from an image.
uint8_t* RasterRecord(const RND_DLRendererState* s, const PM_DLObject* o) {
    return s->base + o->paint;
}

enum class Step { kGoesOn, kEnds, kBadKind };

// The next line of a span-code object: the spans it paints there. The read
// position, the current span's start and the repeat and empty-line counts
// advance in place.
template <bool kFirstApart = true, typename Emit>
[[gnu::always_inline]] inline Step SpanCodeLine(PM_DLObject* o, Emit& emit) {
    auto* sc = reinterpret_cast<PM_DLSpanCode*>(o);
    uint8_t* code = PM_DLCodeBytes(o);
    // Positions and lengths in pointer width: the code is read at them
    // without widening each one first. Steps that start before farEnd have
    // five or more bytes left; the loop keeps farEnd alone, and the code's
    // length is worked out from it where a step near the end or the line's
    // end needs it, so the loop holds one value fewer.
    const intptr_t farEnd = intptr_t(o->counter) - 4;
    intptr_t position = o->count;
    auto length = [farEnd]() __attribute__((always_inline)) { return farEnd + 4; };
    // Only x0 carries over from line to line: each step gives the span's
    // width, so x1 is read for the first span alone and not kept.
    int32_t x0 = sc->x0;
    int32_t room = 1; // new-line marks this line may still take
    // A line skip counts for this line only at the position the line starts
    // from, which stays in the object until the line's end (the loop below
    // takes the skip there, so the lines with spans test for it no more
    // than the loop does). The first line starts before the first step.
    if (position == 0) {
        emit(x0, int32_t(sc->x1));
        position = PM_DL_CODE_FIRST_STEP;
        room = 0;
    }
    // Takes the step at `position` (below the length); false when the line's
    // steps end there. Where five or more bytes are left (`kNear` false),
    // every byte a step and its repeat count can take lies inside the code,
    // so only the steps near the end test for it.
    auto step = [&](auto near, auto first) __attribute__((always_inline)) {
        constexpr bool kNear = decltype(near)::value;
        // The first step of a line after the first: room is 1 there, so
        // any mark, 0 or 1, fits, and a line skip stands at the position
        // the line starts from.
        constexpr bool kFirst = decltype(first)::value;
        // The step's forms as PM_DLReadStep reads them, the new-line mark
        // first: the step that starts a later line is left before the rest
        // of it is read.
        const int32_t b = code[position];
        int32_t mark;
        int32_t delta;
        int32_t width;
        intptr_t after; // where the step's bytes end
        // The two-byte form, what most steps of text take, is told first
        // with one test: 0x81..0xBF (0x80 is the line skip).
        if (uint32_t(b - 0x81) < 0x3F) {
            if (kNear && position + 1 >= length()) {
                position = length(); // a cut-off step ends the object
                return false;
            }
            const int32_t second = code[position + 1];
            mark = second >> 7;
            if (!kFirst && mark > room) {
                return false; // the step starts a later line
            }
            delta = (second & 0x7F) - 64;
            width = b & 0x3F;
            after = position + 2;
        } else if (b > PM_DL_CODE_SKIP) {
            // The four-byte form, 0xC0..0xFF, what wide moves take.
            if (kNear && position + 3 >= length()) {
                position = length();
                return false;
            }
            const int32_t third = code[position + 2];
            mark = third >> 7;
            if (!kFirst && mark > room) {
                return false;
            }
            delta = ((third & 0x7F) << 8 | code[position + 3]) - 16384;
            width = (b & 0x3F) << 8 | code[position + 1];
            after = position + 4;
        } else if (b < 0x80) {
            mark = (b >> 3) & 1;
            if (!kFirst && mark > room) {
                return false;
            }
            delta = (b & 7) - 4;
            width = b >> 4;
            after = position + 1;
        } else {
            // The line skip, 0x80.
            if ((!kFirst && position != intptr_t(o->count)) || position + 1 >= length()) {
                return false; // belongs to a later line
            }
            if (code[position + 1] > 0) {
                --code[position + 1]; // a line without a span from this object
                return false;
            }
            position += 2;
            return true;
        }
        room -= mark;
        x0 = uint16_t(x0 + delta);
        emit(x0, x0 + width - 1);
        // The repeat count after the step: the step occurs that many times in
        // all; the count runs down in place while the position stays.
        if ((!kNear || after < length()) && code[after] < 16) {
            if (code[after] == PM_DL_CODE_LONG_REPEAT) {
                if (after + 1 < length() && code[after + 1] > 1) {
                    --code[after + 1];
                } else {
                    position = after + 2;
                }
            } else if (code[after] > 1) {
                --code[after];
            } else {
                position = after + 1;
            }
        } else {
            position = after;
        }
        return true;
    };
    if (kFirstApart && room != 0) {
        // The line's first step, on every line but the first.
        if (position < farEnd) {
            if (!step(std::false_type{}, std::true_type{})) {
                goto done;
            }
        } else if (position >= length() || !step(std::true_type{}, std::true_type{})) {
            goto done;
        }
    }
    for (;;) {
        if (position < farEnd) {
            if (!step(std::false_type{}, std::false_type{})) {
                break;
            }
        } else if (position >= length() || !step(std::true_type{}, std::false_type{})) {
            break;
        }
    }
done:
    sc->x0 = uint16_t(x0);
    o->count = uint16_t(position > 0xFFFF ? 0xFFFF : position);
    return position >= length() ? Step::kEnds : Step::kGoesOn;
}

// A shape (every kind but the span code) keeps in `count` the lines it has
// left, from the line it joins on (TakeLinesLeft): a line's end is then one
// count down and a test for zero, where the lines rendered so far and the
// lines covered took a load, an add, a store and a compare. The lines left
// are those from `counter` up to `count`, or the one line a shape whose
// counter stands at or past its count still paints.
inline void TakeLinesLeft(PM_DLObject* o) {
    o->count = uint16_t(o->count > o->counter ? o->count - o->counter : 1);
}
// Counts line's end off shape o; whether it was its last.
[[gnu::always_inline]] inline Step LineDone(PM_DLObject* o) {
    const uint16_t left = uint16_t(o->count - 1);
    o->count = left;
    return left == 0 ? Step::kEnds : Step::kGoesOn;
}

// ObjectLine for the kinds other than span code: one span a line. The
// rounded trapezoid, what filled outlines become, is tested first, or with
// `kTrapezoidFirst` false last, for callers that take it elsewhere.
template <bool kTrapezoidFirst = true, typename Emit>
[[gnu::always_inline]] inline Step ShapeLine(PM_DLObject* o, Emit emit) {
    const uint32_t kind = o->flags & PM_DL_KIND_MASK;
    auto trapezoid = [&]() __attribute__((always_inline)) {
        auto* t = reinterpret_cast<PM_DLTrapezoidObject*>(o);
        int32_t a;
        int32_t b;
        RND_RoundedEdges(t, &a, &b);
        emit(a, b - 1);
        t->left = PM_DLAdvanced(t->left, t->leftStep, 1);
        t->right = PM_DLAdvanced(t->right, t->rightStep, 1);
    };
    if (kTrapezoidFirst && kind == PM_DL_KIND_TRAPEZOID) [[likely]] {
        trapezoid();
    } else {
        switch (kind) {
        case PM_DL_KIND_COLUMN: {
            auto* c = reinterpret_cast<PM_DLColumn*>(o);
            emit(c->x0, c->x1);
            break;
        }
        case PM_DL_KIND_EDGE_LINE: {
            auto* e = reinterpret_cast<PM_DLEdgeLine*>(o);
            const int32_t a = PM_DLIntegerPart(e->x);
            e->x = PM_DLAdvanced(e->x, e->step, 1);
            const int32_t b = PM_DLIntegerPart(e->x);
            a < b ? emit(a, b) : emit(b, a);
            break;
        }
        case PM_DL_KIND_TRAPEZOID_IN: {
            auto* t = reinterpret_cast<PM_DLTrapezoidObject*>(o);
            emit(PM_DLIntegerPart(t->left), PM_DLIntegerPart(t->right));
            t->left = PM_DLAdvanced(t->left, t->leftStep, 1);
            t->right = PM_DLAdvanced(t->right, t->rightStep, 1);
            break;
        }
        default:
            if (!kTrapezoidFirst && kind == PM_DL_KIND_TRAPEZOID) {
                trapezoid();
                break;
            }
            return Step::kBadKind;
        }
    }
    return LineDone(o);
}

// The spans object o paints on the current line, each handed to emit(a, b)
// (b < a paints nothing); advances the object to the next line.
template <typename Emit> [[gnu::always_inline]] inline Step ObjectLine(PM_DLObject* o, Emit emit) {
    if ((o->flags & PM_DL_KIND_MASK) == PM_DL_KIND_SPAN_CODE) {
        return SpanCodeLine(o, emit);
    }
    return ShapeLine(o, emit);
}

// Calls emit(a, b) with the span clipped to the page [0, width - 1], or not
// at all.
template <typename Emit> auto Clipped(int32_t width, Emit& emit) {
    return [width, &emit](int32_t a, int32_t b) {
        if (a < 0) {
            a = 0;
        }
        if (b > width - 1) {
            b = width - 1;
        }
        if (a <= b) {
            emit(a, b);
        }
    };
}

// --- The active list -----------------------------------------------------------

struct ActiveList {
    uint32_t head = 0;
    // The objects in the list, the current line's new ones counted from
    // their arrival on (a span walk links them in as it goes): the objects
    // the line's walk meets.
    int32_t length = 0;
    bool ascending = false;
    // Lines the span walk takes in its shape for other kinds than the
    // rounded trapezoid before it counts the kinds again.
    int32_t otherKindLines = 0;
    // Whether the line before had a raster object in span mode: a direct
    // line would put its list into the rows at such an object, so a line
    // after one starts as any other.
    bool rasterAbove = false;
};

uint32_t Reverse(const RND_DLRendererState* s, uint32_t head) {
    uint32_t previous = 0;
    while (head != 0) {
        PM_DLObject* o = Object(s, head);
        const uint32_t next = o->next;
        o->next = previous;
        previous = head;
        head = next;
    }
    return previous;
}

// Merges the new objects (already in the list's order) into the list; on
// equal keys the new object comes first.
uint32_t Merge(const RND_DLRendererState* s, uint32_t list, uint32_t fresh, bool ascending) {
    uint32_t head = 0;
    uint32_t* link = &head;
    while (list != 0 && fresh != 0) {
        const uint32_t a = Key(Object(s, list));
        const uint32_t b = Key(Object(s, fresh));
        uint32_t* from = (ascending ? b <= a : b >= a) ? &fresh : &list;
        *link = *from;
        PM_DLObject* taken = Object(s, *from);
        *from = taken->next;
        link = &taken->next;
    }
    *link = list != 0 ? list : fresh;
    return head;
}

// Converts a 4-byte colour to the output format in place: matched for its
// tag, then reordered.
void ConvertColour(const RND_DLRendererState* s, uint8_t* colour, int32_t tag,
                   CM_ColorParameter* matching, bool identity) {
    if (matching != nullptr) {
        CM_MatchColor(matching, colour, tag);
    }
    if (!identity) {
        uint8_t in[4];
        std::memcpy(in, colour, 4);
        for (int32_t i = 0; i < s->outputFormat[1] && i < 4; ++i) {
            colour[s->order[i] & 3] = in[i];
        }
    }
}

// Solid colours converted so far on the page, one slot a figure number
// (modulo the slots): the objects of a figure share their paint, so all but
// the first of them take the converted colour from here. A slot answers only
// for the figure, colour and tag it holds; conversion depends on nothing
// else while a page renders.
struct ColourMemo {
    static constexpr uint32_t kSlots = 1024;
    struct Slot {
        uint32_t flags; // the object's, kind and raster bit aside
        uint32_t in;
        uint32_t out;
        bool used;
    };
    Slot slots[kSlots];
};

// ConvertColour for a solid object's paint, through the memo.
void ConvertPaint(RND_DLRendererState* s, PM_DLObject* o, int32_t tag, CM_ColorParameter* matching,
                  bool identity, ColourMemo* memo) {
    const uint32_t flags = o->flags & (PM_DL_FIGURE_MASK | PM_DL_TAG_MASK);
    ColourMemo::Slot& m = memo->slots[(flags >> 8) % ColourMemo::kSlots];
    if (m.used && m.flags == flags && m.in == o->paint) {
        o->paint = m.out;
        return;
    }
    const uint32_t in = o->paint;
    ConvertColour(s, reinterpret_cast<uint8_t*>(&o->paint), tag, matching, identity);
    m = ColourMemo::Slot{flags, in, o->paint, true};
}

// The new objects of line y join: solid colours are converted to the output
// format (when there is colour matching or reordering), patterns once, and
// images get their rows; shapes count their lines left from here on.
// Returns how many there are.
int32_t Prepare(RND_DLRendererState* s, uint32_t fresh, int32_t y, CM_ColorParameter* matching,
                bool identity, ColourMemo* memo) {
    RND_DLRasterSupport_UpdateLine(s->rasterSupport, y);
    int32_t count = 0;
    for (uint32_t off = fresh; off != 0; ++count) {
        PM_DLObject* o = Object(s, off);
        const int32_t tag = matching != nullptr ? int32_t(o->flags & PM_DL_TAG_MASK) : -1;
        if (IsRaster(o)) {
            uint8_t* record = RasterRecord(s, o);
            if (record[0] == 0) {
                RND_DLRasterSupport_ConvertPaint(
                    s->rasterSupport, reinterpret_cast<PM_DLPatternRef*>(record), tag, identity);
            } else {
                auto* image = reinterpret_cast<PM_DLImageRef*>(record);
                RND_DLRasterSupport_AddImage(s->rasterSupport, image, y, tag, identity);
                if (image->pattern != nullptr) {
                    RND_DLRasterSupport_ConvertPaint(s->rasterSupport, image->pattern, tag,
                                                     identity);
                }
            }
        } else if (matching != nullptr || !identity) {
            ConvertPaint(s, o, tag, matching, identity, memo);
        }
        if ((o->flags & PM_DL_KIND_MASK) != PM_DL_KIND_SPAN_CODE) {
            TakeLinesLeft(o);
        }
        off = o->next;
    }
    return count;
}

// The address a painter takes as the paint of an object.
uintptr_t PaintOf(const RND_DLRendererState* s, const PM_DLObject* o) {
    return IsRaster(o) ? reinterpret_cast<uintptr_t>(RasterRecord(s, o)) : uintptr_t(o->paint);
}

// --- Line conversion ------------------------------------------------------------

// The line's colours in the output format: solid records matched and
// reordered in place; raster records read as 4-byte pixels from where they
// point and written at x0 x output bytes.
void ConvertLine(RND_DLRendererState* s, ES_Edge* edges, int32_t count, uint8_t* pixels,
                 CM_ColorParameter* matching) {
    if (matching == nullptr && s->identity) {
        return;
    }
    const int32_t bytes = s->outputFormat[1];
    for (int32_t i = 0; i < count; ++i) {
        ES_Edge& e = edges[i];
        const int32_t tag = e.flags & ES_FLAG_TAG_MASK;
        if ((e.flags & ES_FLAG_RASTER) == 0) {
            ConvertColour(s, e.paint.colour, tag, matching, s->identity);
            continue;
        }
        const uint32_t n = uint32_t(e.x1 - e.x0 + 1);
        uint8_t* source = e.paint.pixels;
        uint8_t* target = pixels + size_t(e.x0) * size_t(bytes);
        if (matching != nullptr) {
            uint8_t* in[3] = {source, source + 1, source + 2};
            uint8_t* out[4];
            for (int32_t c = 0; c < 4; ++c) {
                out[c] = target + (c < bytes ? (s->order[c] & 3) : 0);
            }
            const CM_Run from{3, 4, n, in};
            const CM_Run to{uint16_t(bytes), int16_t(bytes), n, out};
            CM_MatchRun(matching, &from, &to, tag);
        } else if (bytes != 4) {
            Fail(RND_LINE_PLAIN_COPY); // 4 channels cannot be copied into fewer
            continue;
        } else {
            for (uint32_t k = 0; k < n; ++k) {
                uint8_t in[4];
                std::memcpy(in, source + 4 * k, 4);
                for (int32_t c = 0; c < 4; ++c) {
                    target[4 * k + (s->order[c] & 3)] = in[c];
                }
            }
        }
        e.paint.pixels = target;
    }
}

// A pixel-mode line starts from its span records: solid records fill their
// pixels and become raster records, every record writes its tag; the rest of
// the tag plane says "no object".
int Expand(RND_DLRendererState* s, ES_Line* line, int32_t bytes) {
    if (bytes != 4 && bytes != 1) {
        return Fail(RND_LINE_EXPAND_BYTES);
    }
    std::memset(s->paint.tagPlane, 0xFF, size_t(32 + s->pageWidth) / 4);
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        ES_Edge& e = line->edges[i];
        uint8_t* at = line->pixels + size_t(e.x0) * size_t(bytes);
        if ((e.flags & ES_FLAG_RASTER) == 0) {
            uint32_t colour;
            std::memcpy(&colour, e.paint.colour, 4);
            const size_t n = size_t(e.x1 - e.x0 + 1);
            if (bytes == 4) {
                auto* row = reinterpret_cast<uint32_t*>(line->pixels);
                std::fill(row + e.x0, row + e.x0 + n, colour);
            } else {
                std::memset(at, uint8_t(colour), n);
            }
            e.flags |= ES_FLAG_RASTER;
            e.paint.pixels = at;
        }
        RND_FillTag(&s->paint, e.x0, e.x1, e.flags & ES_FLAG_TAG_MASK);
    }
    return 0;
}

// The span records of a painted line, one raster record per run of equal
// tags in the tag plane.
void RebuildFromTags(RND_DLRendererState* s, ES_Line* line, int32_t bytes) {
    const uint32_t* plane = s->paint.tagPlane;
    const uint32_t* words = s->paint.tags.tagWords;
    const int32_t width = s->pageWidth;
    int32_t count = 0;
    int32_t start = 0;
    int32_t tag = RND_GetTag(&s->paint, 0);
    auto close = [&](int32_t end) {
        ES_Edge& e = line->edges[count++];
        e.flags = tag | ES_FLAG_RASTER;
        e.x0 = int16_t(start);
        e.x1 = int16_t(end);
        e.paint.pixels = line->pixels + size_t(start) * size_t(bytes);
    };
    int32_t x = 0;
    const int32_t whole = width / 16;
    for (int32_t k = 0; k < whole; ++k, x += 16) {
        const uint32_t w = plane[k];
        if (w == words[tag]) {
            continue; // the run goes on through the word
        }
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t t = int32_t(w >> (30 - 2 * i)) & 3;
            if (t != tag) {
                close(x + i - 1);
                start = x + i;
                tag = t;
            }
        }
    }
    for (; x < width; ++x) {
        const int32_t t = RND_GetTag(&s->paint, x);
        if (t != tag) {
            close(x - 1);
            start = x;
            tag = t;
        }
    }
    close(width - 1);
    line->edgeCount = count;
    line->rasterMode = 1;
}

// Lays the new spans of the merge buffer over a line that came from the
// background page: where no new object lies (tag 3) the stored records stay,
// clipped; elsewhere the new records and their pixels replace them. A stored
// record's "same as the line above" mark is dropped when new objects changed
// the line above (`aboveChanged`). True when a new object lies on the line.
bool Combine(RND_DLRendererState* s, ES_Line* line, const RND_LineBuffer* merge, int32_t bytes,
             bool aboveChanged) {
    ES_Edge* out = s->mergeScratch.edges;
    int32_t n = 0;
    auto push = [&](const ES_Edge& e) {
        if (n > 0 && ((e.flags | out[n - 1].flags) & ES_FLAG_RASTER) == 0 &&
            out[n - 1].flags == e.flags && out[n - 1].x1 + 1 == e.x0 &&
            RND_EdgePaint(out[n - 1]) == RND_EdgePaint(e)) {
            out[n - 1].x1 = e.x1;
            return;
        }
        out[n++] = e;
    };
    int32_t stored = 0;
    bool changed = false;
    for (int32_t i = 0; i < merge->count; ++i) {
        const ES_Edge& m = merge->edges[i];
        if ((m.flags & ES_FLAG_TAG_MASK) != RND_TAG_NONE) {
            changed = true;
            push(m);
            if (m.flags & ES_FLAG_RASTER) {
                const size_t at = size_t(m.x0) * size_t(bytes);
                std::memcpy(line->pixels + at, merge->pixels + at,
                            size_t(m.x1 - m.x0 + 1) * size_t(bytes));
            }
            continue;
        }
        while (stored < line->edgeCount && line->edges[stored].x1 < m.x0) {
            ++stored;
        }
        for (int32_t k = stored; k < line->edgeCount && line->edges[k].x0 <= m.x1; ++k) {
            ES_Edge e = line->edges[k];
            e.x0 = e.x0 > m.x0 ? e.x0 : m.x0;
            e.x1 = e.x1 < m.x1 ? e.x1 : m.x1;
            if (aboveChanged) {
                e.flags &= ~ES_FLAG_SAME_ABOVE;
            }
            push(e);
        }
    }
    bool raster = false;
    for (int32_t i = 0; i < n; ++i) {
        ES_Edge& e = out[i];
        if (e.flags & ES_FLAG_RASTER) {
            e.paint.pixels = line->pixels + size_t(e.x0) * size_t(bytes);
            raster = true;
        }
        line->edges[i] = e;
    }
    line->edgeCount = n;
    line->rasterMode = raster ? 2 : 0;
    return changed;
}

// --- Dispatch -------------------------------------------------------------------

struct Target {
    ES_Edge* edges;
    uint8_t* pixels;
    int32_t* count;
    int32_t* rasterMode;
};

// Unlinks the objects that ended on this line as the walk passes them.
struct Walker {
    uint8_t* base;
    uint32_t* link;
    ActiveList* list;
    explicit Walker(const RND_DLRendererState* state, ActiveList* l)
        : base(state->base), link(&l->head), list(l) {}
    PM_DLObject* Current() const { return PM_DLObjectAt(base, *link); }
    bool More() const { return *link != 0; }
    void Next(Step step) {
        PM_DLObject* o = Current();
        if (step == Step::kEnds) {
            *link = o->next;
            --list->length;
        } else {
            link = &o->next;
        }
    }
};

// The spans of a raster-paint object on line y into the span coverage: an
// image's spans point at its record, a pattern becomes solid spans of its
// colours, tile by tile. Kept out of the walk over the solid objects, which
// stays small.
[[gnu::noinline]] Step RasterObjectLine(RND_DLRendererState* s, PM_DLObject* o, int32_t flags,
                                        int32_t y) {
    RND_SpanCoverage* coverage = s->coverage;
    uint8_t* record = RasterRecord(s, o);
    if (record[0] != 0) {
        auto add = [&](int32_t a, int32_t b) {
            RND_SpanCoverage_Add(coverage, reinterpret_cast<uintptr_t>(record), flags, a, b);
        };
        return ObjectLine(o, Clipped(s->pageWidth, add));
    }
    const auto* p = reinterpret_cast<const PM_DLPatternRef*>(record);
    const int32_t tag = flags & PM_DL_TAG_MASK;
    uint32_t fore;
    uint32_t back;
    std::memcpy(&fore, p->foreground, 4);
    std::memcpy(&back, p->background, 4);
    auto add = [&](int32_t a, int32_t b) {
        if (p->mode == PM_PATTERN_COLOUR) {
            Fail(RND_LINE_COLOUR_TILE);
            return;
        }
        rnd::ForEachMaskRun(p, y, a, b, [&](int32_t u, int32_t v, bool set) {
            if (set) {
                RND_SpanCoverage_Add(coverage, fore, tag, u, v);
            } else if (p->mode == PM_PATTERN_TWO_COLOUR) {
                RND_SpanCoverage_Add(coverage, back, tag, u, v);
            }
        });
    };
    return ObjectLine(o, Clipped(s->pageWidth, add));
}

// A solid object: its spans on this line into the span coverage, through
// ObjectLine and Clipped.
// The kinds a SolidLine is written for.
enum class Kinds { kAny, kSpanCode, kShape, kShapeTrapezoidLast };

// ObjectLine, or SpanCodeLine or ShapeLine where the kind is known.
template <Kinds kKinds, typename Emit>
[[gnu::always_inline]] inline Step LineOfKind(PM_DLObject* o, Emit& emit) {
    if constexpr (kKinds == Kinds::kSpanCode) {
        return SpanCodeLine(o, emit);
    } else if constexpr (kKinds == Kinds::kShape) {
        return ShapeLine(o, emit);
    } else if constexpr (kKinds == Kinds::kShapeTrapezoidLast) {
        return ShapeLine<false>(o, emit);
    } else {
        return ObjectLine(o, emit);
    }
}

// `kWholeTest` false leaves out the test for a wholly owned line: only a
// short cut (the coverage then takes nothing from the spans), which a walk
// over lines that are seldom whole, those of text, does better without.
// `kDirect` hands the spans to the coverage's AddDirect, for lines that
// may be direct.
template <Kinds kKinds = Kinds::kAny, bool kWholeTest = true, bool kDirect = false>
[[gnu::always_inline]] inline Step SolidLine(RND_SpanCoverage* coverage, PM_DLObject* o,
                                             int32_t flags, int32_t width) {
    if (kWholeTest && RND_SpanCoverage_Whole(coverage, width)) {
        // The objects above own the whole line: this one only moves on.
        auto none = [](int32_t, int32_t) {};
        return LineOfKind<kKinds>(o, none);
    }
    // Cut to the page, the width the coverage cuts to, as Clipped does. The
    // paint and flags are held by value: the coverage's stores could
    // otherwise change them as far as the compiler knows, and each span
    // would read them again through the object.
    const uintptr_t paint = o->paint;
    const int32_t last = width - 1;
    auto add = [coverage, paint, flags, last](int32_t a, int32_t b) __attribute__((always_inline)) {
        a = a < 0 ? 0 : a;
        b = b > last ? last : b;
        if (a <= b) {
            if constexpr (kDirect) {
                RND_SpanCoverage_AddDirect(coverage, paint, flags, a, b);
            } else {
                RND_SpanCoverage_AddCut(coverage, paint, flags, a, b);
            }
        }
    };
    return LineOfKind<kKinds>(o, add);
}

// SolidLine out of line, for the walk that keeps only trapezoids in it: a
// routine for span codes and one for the other kinds, so that the second,
// which needs few registers, saves few.
//
// A line of span-code object o that holds one span, taken straight, with
// no loop: a line that starts on a step with the new-line mark, whose step
// after it (after its repeat count, when that runs out) starts a later line
// again, or is past the code's end. The read position, x0 and the repeat
// count advance as SpanCodeLine advances them, and the span is [*x0,
// *x0 + *span - 1]. False, with nothing changed, for every other line (the
// first, one with a line skip or more spans, a step cut off by the code's
// end), which SpanCodeLine then takes. With `kNear` false the caller has
// seen nine bytes or more left from the read position: the step, its
// repeat count (two bytes at most) and the first three bytes of the step
// after it then lie inside the code, and only the lines nearer the end
// test for it.
template <bool kNear>
[[gnu::always_inline]] inline bool SpanCodeOneSpan(PM_DLObject* o, int32_t* x0, int32_t* span) {
    auto* sc = reinterpret_cast<PM_DLSpanCode*>(o);
    uint8_t* const code = PM_DLCodeBytes(o);
    const intptr_t length = o->counter;
    const intptr_t position = o->count;
    if (position == 0) {
        return false; // the first line starts with the first span
    }
    // The step at the line's start, read as SpanCodeLine reads it.
    const int32_t b = code[position];
    int32_t delta;
    intptr_t after;
    if (uint32_t(b - 0x81) < 0x3F) {
        if (kNear && position + 1 >= length) {
            return false;
        }
        const int32_t second = code[position + 1];
        if (second < 0x80) {
            return false;
        }
        delta = (second & 0x7F) - 64;
        *span = b & 0x3F;
        after = position + 2;
    } else if (b > PM_DL_CODE_SKIP) {
        if (kNear && position + 3 >= length) {
            return false;
        }
        const int32_t third = code[position + 2];
        if (third < 0x80) {
            return false;
        }
        delta = ((third & 0x7F) << 8 | code[position + 3]) - 16384;
        *span = (b & 0x3F) << 8 | code[position + 1];
        after = position + 4;
    } else {
        // A line skip, or a step without the mark.
        if ((b & 0x88) != 0x08) {
            return false;
        }
        delta = (b & 7) - 4;
        *span = b >> 4;
        after = position + 1;
    }
    // Where the next line starts: this step again while its repeat count
    // lasts, else the step after the count, which must start a later line
    // (carry the mark, or be a line skip, which only a line's start takes).
    uint8_t* count = nullptr; // the repeat count to run down
    intptr_t next = after;
    const int32_t r = kNear && after >= length ? 16 : code[after];
    if (r < 16) {
        if (r == PM_DL_CODE_LONG_REPEAT) {
            if (kNear && after + 1 >= length) {
                return false;
            }
            if (code[after + 1] > 1) {
                count = code + after + 1;
            } else {
                next = after + 2;
            }
        } else if (r > 1) {
            count = code + after;
        } else {
            next = after + 1;
        }
    }
    if (count != nullptr) {
        --*count;
        next = position;
    } else if (!kNear || next < length) {
        const int32_t c = code[next];
        int32_t mark;
        if (uint32_t(c - 0x81) < 0x3F) {
            if (kNear && next + 1 >= length) {
                return false;
            }
            mark = code[next + 1] >> 7;
        } else if (c > PM_DL_CODE_SKIP) {
            if (kNear && next + 3 >= length) {
                return false;
            }
            mark = code[next + 2] >> 7;
        } else {
            mark = c == PM_DL_CODE_SKIP ? 1 : (c >> 3) & 1;
        }
        if (mark == 0) {
            return false; // another span on this line
        }
    }
    *x0 = uint16_t(sc->x0 + delta);
    sc->x0 = uint16_t(*x0);
    o->count = uint16_t(next);
    return true;
}

// SpanCodeOneSpan of the form the distance to the code's end allows.
[[gnu::always_inline]] inline bool SpanCodeOneSpan(PM_DLObject* o, int32_t* x0, int32_t* span) {
    return intptr_t(o->count) + 9 <= intptr_t(o->counter) ? SpanCodeOneSpan<false>(o, x0, span)
                                                           : SpanCodeOneSpan<true>(o, x0, span);
}

// The span code's line in general, and with no spans where the objects
// above own the whole line. Both hand back nothing: their caller tells
// the object's end from its read position (SpanCodeEnded).
[[gnu::noinline]] int SpanCodeLineGeneral(RND_SpanCoverage* coverage, PM_DLObject* o, int32_t flags,
                                          int32_t width) {
    SolidLine<Kinds::kSpanCode, false>(coverage, o, flags, width);
    return 0;
}
[[gnu::noinline]] int SpanCodeLineUnder(PM_DLObject* o) {
    int32_t x0;
    int32_t span;
    if (!SpanCodeOneSpan(o, &x0, &span)) {
        auto none = [](int32_t, int32_t) {};
        SpanCodeLine<false>(o, none);
    }
    return 0;
}

// Whether span-code object o has ended: its read position, which
// SpanCodeLine stores cut to 16 bits, stands at or past its code's length,
// which fits 16 bits.
[[gnu::always_inline]] inline Step SpanCodeEnded(const PM_DLObject* o) {
    return o->count >= o->counter ? Step::kEnds : Step::kGoesOn;
}

// SolidLine for a span code, for the walk that keeps only trapezoids in
// it. Most lines of such objects, those of thin strokes, hold one span:
// SpanCodeOneSpan takes them, and the span goes to the coverage last, so
// that nothing is kept across a call and no register needs saving. Every
// other line goes to SpanCodeLineGeneral. The object's end is told by
// SpanCodeEnded.
[[gnu::noinline]] int SpanCodeObjectLine(RND_SpanCoverage* coverage, PM_DLObject* o, int32_t flags,
                                         int32_t width) {
    if (RND_SpanCoverage_Whole(coverage, width)) {
        return SpanCodeLineUnder(o);
    }
    int32_t x0;
    int32_t span;
    if (!SpanCodeOneSpan(o, &x0, &span)) {
        return SpanCodeLineGeneral(coverage, o, flags, width);
    }
    // Cut to the page, as SolidLine's add does (x0 is never negative).
    int32_t e = x0 + span - 1;
    e = e > width - 1 ? width - 1 : e;
    if (x0 > e) {
        return 0;
    }
    return RND_SpanCoverage_AddCut(coverage, o->paint, flags, x0, e);
}

// SolidLine for the kinds other than span code, for the walk that keeps
// only trapezoids in it (which takes the rounded trapezoid itself, so it is
// told last). The shape moves on and counts its line off first, and its
// span goes to the coverage last, so that nothing is kept across a call and
// no register needs saving; the caller tells the object's end from its
// count (ShapeEnded). 1 for an object of an unknown kind, which is left as
// it was; else 0.
[[gnu::noinline]] int ShapeObjectLine(RND_SpanCoverage* coverage, PM_DLObject* o, int32_t flags,
                                      int32_t width) {
    if (RND_SpanCoverage_Whole(coverage, width)) {
        // The objects above own the whole line: this one only moves on.
        auto none = [](int32_t, int32_t) {};
        return ShapeLine<false>(o, none) == Step::kBadKind ? 1 : 0;
    }
    // Every kind here gives one span a line, [a, b] (b < a paints nothing).
    int32_t a = 0;
    int32_t b = -1;
    auto keep = [&a, &b](int32_t u, int32_t v) __attribute__((always_inline)) {
        a = u;
        b = v;
    };
    if (ShapeLine<false>(o, keep) == Step::kBadKind) {
        return 1;
    }
    // Cut to the page, as SolidLine's add does.
    a = a < 0 ? 0 : a;
    b = b > width - 1 ? width - 1 : b;
    if (a > b) {
        return 0;
    }
    return RND_SpanCoverage_AddCut(coverage, o->paint, flags, a, b);
}

// Whether shape o, whose line ShapeObjectLine took, has ended: a shape
// keeps the lines it has left in its count (TakeLinesLeft).
[[gnu::always_inline]] inline Step ShapeEnded(const PM_DLObject* o) {
    return o->count == 0 ? Step::kEnds : Step::kGoesOn;
}

// Whether span-code object o has no span on this line because it stands on
// a line skip with lines left: the skip's count then runs down in place, as
// SpanCodeLine would, and nothing else changes. For the walk that takes
// span codes through a call, which such lines do without.
[[gnu::always_inline]] inline bool SkipsLine(PM_DLObject* o) {
    const int32_t position = o->count;
    uint8_t* code = PM_DLCodeBytes(o);
    if (position + 1 >= int32_t(o->counter) || code[position] != PM_DL_CODE_SKIP ||
        position == 0 || code[position + 1] == 0) {
        return false;
    }
    --code[position + 1];
    return true;
}

// The span walk's state between SpanDispatch and its walk.
struct SpanWalk {
    RND_DLRendererState* s;
    ActiveList* active;
    uint32_t fresh;
    int32_t y;
    int32_t rasterMode;
    int32_t listed; // the objects the walk meets (the list's length)
};

// Lines a span walk of the second shape below goes on before the kinds are
// counted again.
constexpr int32_t kOtherKindLines = 32;

// The walk of a span-mode line: the active objects, topmost first, into the
// span coverage; the line's new objects (`fresh`, prepared, in descending
// order) are linked in where their keys belong as the walk reaches that
// place, on equal keys before the old object, as Merge places it. The walk
// comes in two shapes: `kOtherKinds` false takes the rounded trapezoid,
// what filled outlines become, as ShapeLine and Clipped would written out
// in the loop and every other solid object through one call, so that the
// loop keeps its values in registers; true takes every solid object inline
// (span codes, what text becomes, are then the common object). The first
// counts the line's objects of the two groups; where the other kinds are
// more, the next kOtherKindLines lines take the second shape, which counts
// nothing.
// 0, or 1 when an object of an unknown kind stops it (the new objects are
// in the list).
template <bool kOtherKinds> [[gnu::noinline]] int WalkSpanLine(SpanWalk& walk) {
    RND_DLRendererState* const s = walk.s;
    RND_SpanCoverage* const coverage = s->coverage;
    const int32_t width = s->pageWidth;
    uint8_t* const base = s->base;
    uint32_t fresh = walk.fresh;
    int32_t rasterMode = 0;
    int32_t trapezoids = 0;
    int32_t others = 0;
    const RND_EdgeCut edgeCut = RND_MakeEdgeCut(width);
    auto at = [base](uint32_t offset) { return reinterpret_cast<PM_DLObject*>(base + offset); };
    // The next new object's key plus one figure step, less one: an old
    // object whose flags word lies at or below it has a key no greater, so
    // the new object comes first. It stays within 32 bits, the last figure
    // step included, as the key's low bits are clear.
    static_assert((~PM_DL_FIGURE_MASK) == PM_DL_FIGURE_STEP - 1);
    auto boundOf = [&](uint32_t f) { return Key(at(f)) | ~PM_DL_FIGURE_MASK; };
    auto line = [&](PM_DLObject* o) __attribute__((always_inline)) {
        const uint32_t flags = o->flags;
        if constexpr (kOtherKinds) {
            // A solid span code, the common object here, is told with one
            // test.
            if ((flags & (PM_DL_KIND_MASK | PM_DL_RASTER_PAINT)) == PM_DL_KIND_SPAN_CODE)
                [[likely]] {
                return SolidLine<Kinds::kSpanCode, false, true>(
                    coverage, o, int32_t(flags & PM_DL_TAG_MASK), width);
            }
            if ((flags & PM_DL_RASTER_PAINT) != 0) {
                // A raster object's spans go into the rows.
                RND_SpanCoverage_LeaveDirect(coverage);
                rasterMode = 2;
                return RasterObjectLine(
                    s, o, int32_t(flags & (PM_DL_RASTER_PAINT | PM_DL_TAG_MASK)), walk.y);
            }
            return SolidLine<Kinds::kShape, true, true>(coverage, o,
                                                        int32_t(flags & PM_DL_TAG_MASK), width);
        } else {
            if ((flags & (PM_DL_KIND_MASK | PM_DL_RASTER_PAINT)) != PM_DL_KIND_TRAPEZOID)
                [[unlikely]] {
                if ((flags & PM_DL_RASTER_PAINT) != 0) {
                    rasterMode = 2;
                    return RasterObjectLine(
                        s, o, int32_t(flags & (PM_DL_RASTER_PAINT | PM_DL_TAG_MASK)), walk.y);
                }
                ++others;
                if ((flags & PM_DL_KIND_MASK) != PM_DL_KIND_SPAN_CODE) {
                    if (ShapeObjectLine(coverage, o, int32_t(flags & PM_DL_TAG_MASK), width) !=
                        0) [[unlikely]] {
                        return Step::kBadKind;
                    }
                    return ShapeEnded(o);
                }
                if (SkipsLine(o)) {
                    return Step::kGoesOn;
                }
                SpanCodeObjectLine(coverage, o, int32_t(flags & PM_DL_TAG_MASK), width);
                return SpanCodeEnded(o);
            }
            ++trapezoids;
            auto* t = reinterpret_cast<PM_DLTrapezoidObject*>(o);
            if (!RND_SpanCoverage_Whole(coverage, width)) {
                // The span is [a, b - 1], cut to the page [0, width - 1].
                // Both edges held to [0, width] give a span exactly where
                // the left edge raised to 0 and the right one lowered to
                // the width do, and then the same one: a left edge past the
                // width or a right one below 0 gave none either way.
                int32_t a;
                int32_t b;
                RND_RoundedEdgesCut(t, edgeCut, &a, &b);
                if (a < b) {
                    RND_SpanCoverage_AddCut(coverage, o->paint, int32_t(flags & PM_DL_TAG_MASK), a,
                                            b - 1);
                }
            }
            t->left = PM_DLAdvanced(t->left, t->leftStep, 1);
            t->right = PM_DLAdvanced(t->right, t->rightStep, 1);
            return LineDone(o);
        }
    };
    uint32_t* link = &walk.active->head;
    // Takes object o's line and moves past it: unlinks it when it ends, and
    // `offset` becomes the object after it (its line leaves its link as it
    // is, so the link read before holds). False when its kind is unknown.
    auto pass = [&](PM_DLObject* o, uint32_t& offset) __attribute__((always_inline)) {
        const uint32_t next = o->next;
        const Step step = line(o);
        if (step == Step::kBadKind) [[unlikely]] {
            return false;
        }
        if (step == Step::kEnds) {
            *link = next;
            --walk.active->length;
        } else {
            link = &o->next;
        }
        offset = next;
        return true;
    };
    // While new objects are left, the walk goes on to the place of the next
    // one, where an old object's flags lie at or below its bound or the list
    // ends, and links it in there.
    uint32_t bound = fresh != 0 ? boundOf(fresh) : 0;
    uint32_t offset = *link;
    while (fresh != 0) {
        while (offset != 0 && at(offset)->flags > bound) {
            if (!pass(at(offset), offset)) [[unlikely]] {
                *link = Merge(s, *link, fresh, false);
                return 1;
            }
        }
        PM_DLObject* o = at(fresh);
        *link = fresh;
        fresh = o->next;
        o->next = offset;
        if (fresh != 0) {
            bound = boundOf(fresh);
        }
        if (!pass(o, offset)) [[unlikely]] {
            *link = Merge(s, *link, fresh, false);
            return 1;
        }
    }
    // The rest of the list without new objects.
    int result = 0;
    while (offset != 0) {
        if (!pass(at(offset), offset)) [[unlikely]] {
            result = 1;
            break;
        }
    }
    walk.rasterMode = rasterMode;
    if constexpr (!kOtherKinds) {
        walk.active->otherKindLines = others > trapezoids ? kOtherKindLines : 0;
    }
    return result;
}

// The first shape, `kOtherKinds` false, as the walk takes it. The template
// above is kept whole for the second shape (its branches for the first one
// are not instantiated): that shape's walk comes out a few instructions a
// line shorter so than from a template of its own branches alone. A rounded trapezoid is written out in the loop without a
// test for a whole line; the test follows each span over three words or
// more, and once the line is whole the rest of the list goes through a
// second part of the walk where trapezoids only move on.
template <> [[gnu::noinline]] int WalkSpanLine<false>(SpanWalk& walk) {
    RND_DLRendererState* const s = walk.s;
    RND_SpanCoverage* const coverage = s->coverage;
    const int32_t width = s->pageWidth;
    uint8_t* const base = s->base;
    uint32_t fresh = walk.fresh;
    int32_t rasterMode = 0;
    // Twice the objects of other kinds than the rounded trapezoid, and the
    // raster objects once: the trapezoids (the objects met less these) are
    // fewer than the other kinds exactly when this exceeds the objects met,
    // so the walk counts no trapezoid.
    int32_t others = 0;
    const RND_EdgeCut edgeCut = RND_MakeEdgeCut(width);
    auto at = [base](uint32_t offset) { return reinterpret_cast<PM_DLObject*>(base + offset); };
    // The next new object's key plus one figure step, less one: an old
    // object whose flags word lies at or below it has a key no greater, so
    // the new object comes first. It stays within 32 bits, the last figure
    // step included, as the key's low bits are clear.
    static_assert((~PM_DL_FIGURE_MASK) == PM_DL_FIGURE_STEP - 1);
    auto boundOf = [&](uint32_t f) { return Key(at(f)) | ~PM_DL_FIGURE_MASK; };
    // The line of object o. With `under` true the objects above own the
    // whole line: a trapezoid then only moves on, without a test of the
    // coverage, and the other kinds find the line whole themselves. While
    // the line is not whole, pass takes the trapezoids itself.
    auto line = [&](PM_DLObject* o, auto under) __attribute__((always_inline)) {
        constexpr bool kUnder = decltype(under)::value;
        const uint32_t flags = o->flags;
        if ((flags & (PM_DL_KIND_MASK | PM_DL_RASTER_PAINT)) != PM_DL_KIND_TRAPEZOID)
            [[unlikely]] {
            if ((flags & PM_DL_RASTER_PAINT) != 0) {
                rasterMode = 2;
                ++others;
                return RasterObjectLine(
                    s, o, int32_t(flags & (PM_DL_RASTER_PAINT | PM_DL_TAG_MASK)), walk.y);
            }
            others += 2;
            if ((flags & PM_DL_KIND_MASK) != PM_DL_KIND_SPAN_CODE) {
                if (ShapeObjectLine(coverage, o, int32_t(flags & PM_DL_TAG_MASK), width) !=
                    0) [[unlikely]] {
                    return Step::kBadKind;
                }
                return ShapeEnded(o);
            }
            if (SkipsLine(o)) {
                return Step::kGoesOn;
            }
            if constexpr (kUnder) {
                SpanCodeLineUnder(o);
            } else {
                SpanCodeObjectLine(coverage, o, int32_t(flags & PM_DL_TAG_MASK), width);
            }
            return SpanCodeEnded(o);
        }
        auto* t = reinterpret_cast<PM_DLTrapezoidObject*>(o);
        // Only under a whole line: pass takes the trapezoid elsewhere.
        t->left = PM_DLAdvanced(t->left, t->leftStep, 1);
        t->right = PM_DLAdvanced(t->right, t->rightStep, 1);
        return LineDone(o);
    };
    uint32_t* link = &walk.active->head;
    // Takes object o's line and moves past it: unlinks it when it ends, and
    // `offset` becomes the object after it (its line leaves its link as it
    // is, so the link read before holds). 0, 1 when its kind is unknown, or
    // 2 when the objects so far own the whole line from here on.
    auto pass = [&](PM_DLObject* o, uint32_t& offset, auto under) __attribute__((always_inline)) {
        constexpr bool kUnder = decltype(under)::value;
        const uint32_t next = o->next;
        if constexpr (!kUnder) {
            const uint32_t flags = o->flags;
            if ((flags & (PM_DL_KIND_MASK | PM_DL_RASTER_PAINT)) == PM_DL_KIND_TRAPEZOID)
                [[likely]] {
                auto* t = reinterpret_cast<PM_DLTrapezoidObject*>(o);
                // The span is [a, b - 1], cut to the page [0, width - 1].
                // Both edges held to [0, width] give a span exactly where
                // the left edge raised to 0 and the right one lowered to
                // the width do, and then the same one: a left edge past the
                // width or a right one below 0 gave none either way.
                int32_t a;
                int32_t b;
                RND_RoundedEdgesCut(t, edgeCut, &a, &b);
                t->left = PM_DLAdvanced(t->left, t->leftStep, 1);
                t->right = PM_DLAdvanced(t->right, t->rightStep, 1);
                {
                    // The link moves on first and comes back for an object
                    // that ends, which is rare: the compiler then keeps the
                    // usual case in line instead of jumping out and back.
                    uint32_t* const here = link;
                    link = &o->next;
                    if (LineDone(o) == Step::kEnds) {
                        *here = next;
                        link = here;
                        --walk.active->length;
                    }
                }
                offset = next;
                if (a >= b) {
                    return 0;
                }
                // The span goes to the coverage after the object moved
                // on, so that its last step is the add. The coverage's
                // own tests for one word and two, written out here, tell
                // the wide spans apart: a line becomes whole mostly by
                // such a span, which the coverage takes through a call
                // anyway, so the test for a whole line follows those
                // alone. A line a narrower span made whole goes on here
                // until the next wide one; the coverage drops its spans.
                const int32_t x1 = b - 1;
                const uintptr_t paint = o->paint;
                const int32_t tag = int32_t(flags & PM_DL_TAG_MASK);
                if ((a >> 6) == (x1 >> 6) || (a >> 6) + 1 == (x1 >> 6)) {
                    RND_SpanCoverage_AddCut(coverage, paint, tag, a, x1);
                    return 0;
                }
                RND_SpanCoverage_AddCut(coverage, paint, tag, a, x1);
                return RND_SpanCoverage_Whole(coverage, width) ? 2 : 0;
            }
        }
        const Step step = line(o, under);
        if (step == Step::kBadKind) [[unlikely]] {
            return 1;
        }
        if (step == Step::kEnds) {
            *link = next;
            --walk.active->length;
        } else {
            link = &o->next;
        }
        offset = next;
        return 0;
    };
    // While new objects are left, the walk goes on to the place of the next
    // one, where an old object's flags lie at or below its bound or the list
    // ends, and links it in there. The walk comes in two parts, written out
    // alike: the first stops where the line became whole, and the second,
    // with `under` true, takes the rest from there.
    uint32_t bound = fresh != 0 ? boundOf(fresh) : 0;
    uint32_t offset = *link;
    int result = 0;
    while (fresh != 0) {
        while (offset != 0 && at(offset)->flags > bound) {
            if (const int r = pass(at(offset), offset, std::false_type{}); r != 0)
                [[unlikely]] {
                if (r == 1) {
                    goto badFresh;
                }
                goto whole;
            }
        }
        PM_DLObject* o = at(fresh);
        *link = fresh;
        fresh = o->next;
        o->next = offset;
        if (fresh != 0) {
            bound = boundOf(fresh);
        }
        if (const int r = pass(o, offset, std::false_type{}); r != 0) [[unlikely]] {
            if (r == 1) {
                goto badFresh;
            }
            goto whole;
        }
    }
    // The rest of the list without new objects.
    while (offset != 0) {
        if (const int r = pass(at(offset), offset, std::false_type{}); r != 0) [[unlikely]] {
            if (r == 1) {
                result = 1;
                goto finished;
            }
            goto whole;
        }
    }
    goto finished;
whole:
    while (fresh != 0) {
        while (offset != 0 && at(offset)->flags > bound) {
            if (pass(at(offset), offset, std::true_type{}) != 0) [[unlikely]] {
                goto badFresh;
            }
        }
        PM_DLObject* o = at(fresh);
        *link = fresh;
        fresh = o->next;
        o->next = offset;
        if (fresh != 0) {
            bound = boundOf(fresh);
        }
        if (pass(o, offset, std::true_type{}) != 0) [[unlikely]] {
            goto badFresh;
        }
    }
    while (offset != 0) {
        if (pass(at(offset), offset, std::true_type{}) != 0) [[unlikely]] {
            result = 1;
            goto finished;
        }
    }
    goto finished;
badFresh:
    *link = Merge(s, *link, fresh, false);
    return 1;
finished:
    walk.rasterMode = rasterMode;
    walk.active->otherKindLines = others > walk.listed ? kOtherKindLines : 0;
    return result;
}

// Span mode: the active objects (topmost first, the list in descending
// order) through the span coverage into the target's span records; raster
// spans then get their pixels. The line's new objects (`fresh`, prepared,
// in descending order) join the list on the way. 0, or 1 when an object of
// an unknown kind stops it (the target is unchanged; the new objects are in
// the list).
int SpanDispatch(RND_DLRendererState* s, ActiveList* active, uint32_t fresh, const Target& target,
                 const ES_Edge& background, bool ropLoop, int32_t y) {
    *target.rasterMode = 0;
    if (active->head == 0 && fresh == 0) {
        // No object on the line: it is the one background record the
        // coverage would give, without a walk of its empty rows.
        ES_Edge& e = target.edges[0];
        e.flags = background.flags;
        e.x0 = 0;
        e.x1 = int16_t(s->pageWidth - 1);
        RND_SetEdgePaint(e, RND_EdgePaint(background));
        *target.count = 1;
        return 0;
    }
    RND_SpanCoverage* const coverage = s->coverage;
    RND_SpanCoverage_StartLine(coverage, target.edges);
    SpanWalk walk{s, active, fresh, y, 0, active->length};
    int failed;
    if (active->otherKindLines > 0) {
        // Lines mostly of span codes, those of text: their spans come glyph
        // by glyph, which a direct line takes without the rows.
        --active->otherKindLines;
        if (!active->rasterAbove) {
            RND_SpanCoverage_StartDirect(coverage);
        }
        failed = WalkSpanLine<true>(walk);
    } else {
        failed = WalkSpanLine<false>(walk);
    }
    if (failed != 0) {
        return Fail(RND_LINE_SPAN_KIND);
    }
    const int32_t rasterMode = walk.rasterMode;
    active->rasterAbove = rasterMode != 0;
    // The page's width is the coverage's (StartPage took it): the
    // background lies under the whole line.
    const int32_t count =
        RND_SpanCoverage_FinishLine(coverage, RND_EdgePaint(background), background.flags);
    *target.count = count;
    *target.rasterMode = rasterMode;
    if (rasterMode == 0) {
        return 0;
    }
    s->paint.solidColourMask = ropLoop ? s->pixelMask : s->outputMask;
    const int32_t type = s->outputFormat[0];
    const int32_t bytes = ropLoop ? 4 : s->outputFormat[1];
    RND_Painter painter;
    if (ropLoop) {
        painter = RND_PaintImage32;
    } else if (bytes == 4) {
        if (type != 2 && type != 3 && type != 4) {
            Fail(RND_LINE_SPAN_IMAGE_TYPE);
            return 0;
        }
        painter = RND_PaintImage32;
    } else if (bytes == 1) {
        painter = RND_PaintImage8;
    } else {
        Fail(RND_LINE_SPAN_IMAGE_BYTES);
        return 0;
    }
    s->paint.repeatDetection = s->fallback ? 0 : 1;
    for (int32_t i = 0; i < count; ++i) {
        ES_Edge& e = target.edges[i];
        if ((e.flags & ES_FLAG_RASTER) == 0) {
            continue;
        }
        auto* image = reinterpret_cast<PM_DLImageRef*>(RND_EdgePaint(e));
        if (image->rows != nullptr) {
            painter(&s->paint, RND_EdgePaint(e), y, e.x0, e.x1, target.pixels, RND_NO_TAG);
            if (image->repeat) {
                e.flags |= ES_FLAG_SAME_ABOVE;
                image->repeat = 0;
            }
        }
        e.paint.pixels = target.pixels + size_t(e.x0) * size_t(bytes);
    }
    return 0;
}

// Pixel mode: the active objects (in drawing order) painted into the line's
// pixel row, then the span records rebuilt from the tag plane.
void PixelDispatch(RND_DLRendererState* s, ActiveList* active, ES_Line* line, bool ropLoop,
                   bool ropSet, int32_t y) {
    const int32_t type = s->outputFormat[0];
    const int32_t bytes = ropLoop ? 4 : s->outputFormat[1];
    RND_Painter image = nullptr;
    RND_Painter pattern = nullptr;
    RND_Painter solid = nullptr;
    s->paint.solidColourMask = ropLoop ? s->pixelMask : s->outputMask;
    if (ropLoop) {
        image = ropSet ? RND_RopImage32 : RND_PaintImage32;
        pattern = ropSet ? RND_RopPattern32 : RND_PaintPattern32;
        solid = ropSet ? RND_RopSolid32 : RND_PaintSolidMasked32;
    } else if (bytes == 4 && (type == 2 || type == 3)) {
        image = RND_PaintImage32;
        pattern = RND_PaintPattern32;
        solid = RND_PaintSolidMasked32;
    } else if (bytes == 4 && type == 4) {
        image = RND_PaintImage32;
        pattern = RND_PaintPattern32;
        solid = RND_PaintSolid32;
    } else if (bytes == 1) {
        image = RND_PaintImage8;
        pattern = RND_PaintPattern8;
        solid = RND_PaintSolid8;
    } else {
        Fail(bytes == 4 ? RND_LINE_PIXEL_TYPE : RND_LINE_PIXEL_BYTES);
    }
    s->painters[RND_PAINTER_IMAGE] = image;
    s->painters[RND_PAINTER_PATTERN] = pattern;
    s->painters[RND_PAINTER_SOLID] = solid;
    s->paint.repeatDetection = 0;
    for (Walker w(s, active); w.More();) {
        PM_DLObject* o = w.Current();
        const int32_t tag = int32_t(o->flags & PM_DL_TAG_MASK);
        const uintptr_t paint = PaintOf(s, o);
        RND_Painter painter = solid;
        bool paints = true;
        if (IsRaster(o)) {
            const uint8_t* record = RasterRecord(s, o);
            painter = record[0] == 0 ? pattern : image;
            paints = record[0] == 0 || reinterpret_cast<const PM_DLImageRef*>(record)->rows;
        }
        auto paintSpan = [&](int32_t a, int32_t b) {
            if (painter == nullptr) {
                return;
            }
            if (paints) {
                painter(&s->paint, paint, y, a, b, line->pixels, tag);
            } else {
                RND_FillTag(&s->paint, a, b, tag); // an image without rows
            }
        };
        const Step step = ObjectLine(o, Clipped(s->pageWidth, paintSpan));
        if (step == Step::kBadKind) {
            // The line still goes out whole: its records come from the plane.
            Fail(RND_LINE_PIXEL_KIND);
            break;
        }
        w.Next(step);
    }
    RebuildFromTags(s, line, bytes);
}

// Builds the two background records of the page: the white of the display
// list and that white in the output format.
void StartLoop(RND_DLRendererState* s, CM_ColorParameter* matching) {
    ES_Edge white{};
    white.flags = RND_TAG_NONE;
    white.x0 = 0;
    white.x1 = int16_t(s->pageWidth - 1);
    if (s->listFormat[0] != 4) {
        white.paint.colour[0] = white.paint.colour[1] = white.paint.colour[2] = 0xFF;
    }
    s->listWhite = white;
    if (matching != nullptr) {
        CM_MatchColor(matching, white.paint.colour, RND_TAG_GRAPHICS);
    }
    if (!s->identity) {
        ConvertColour(s, white.paint.colour, 0, nullptr, false);
    }
    s->outputWhite = white;
}

// Takes line y's buffer; a fresh one becomes one record of the display-list
// white. Null after a report.
ES_Line* TakeLine(RND_DLRendererState* s, int noLine, int setup, bool* stored) {
    ES_Line* line = ES_Distributor_GetLine(s->distributor);
    if (line == nullptr) {
        Fail(noLine);
        return nullptr;
    }
    if (line->edgeCount < 0 || line->edgeCount > s->capacityWidth) {
        Fail(RND_LINE_SPAN_COUNT);
        Fail(setup);
        return nullptr;
    }
    *stored = line->edgeCount > 0;
    if (!*stored) {
        line->rasterMode = 0;
        line->edges[0] = s->listWhite;
        line->edgeCount = 1;
    }
    return line;
}

Target LineTarget(ES_Line* line) {
    return Target{line->edges, line->pixels, &line->edgeCount, &line->rasterMode};
}

Target MergeTarget(RND_DLRendererState* s) {
    return Target{s->merge.edges, s->merge.pixels, &s->merge.count, &s->merge.rasterMode};
}

// Turns the active list into the order line y's mode walks it and prepares
// the line's new objects; returns them in that order.
uint32_t Arrive(RND_DLRendererState* s, ActiveList* active, uint32_t fresh, int32_t y,
                bool ascending, CM_ColorParameter* matching, bool identity, ColourMemo* memo) {
    if (ascending) {
        fresh = Reverse(s, fresh);
    }
    if (active->ascending != ascending) {
        active->head = Reverse(s, active->head);
        active->ascending = ascending;
    }
    active->length += Prepare(s, fresh, y, matching, identity, memo);
    return fresh;
}

// Brings the new objects of line y into the active list in the order the
// line's mode walks it (a span-mode walk merges them itself).
void Join(RND_DLRendererState* s, ActiveList* active, uint32_t fresh, int32_t y, bool ascending,
          CM_ColorParameter* matching, bool identity, ColourMemo* memo) {
    fresh = Arrive(s, active, fresh, y, ascending, matching, identity, memo);
    active->head = Merge(s, active->head, fresh, ascending);
}

} // namespace

int RND_DLRenderer_RenderLines(RND_DLRendererState* s, const uint32_t* objectLists,
                               const uint8_t* lineFlags, CM_ColorParameter* colour) {
    StartLoop(s, colour);
    ActiveList active;
    ColourMemo memo{};
    const int32_t bytes = s->outputFormat[1];
    bool aboveChanged = false; // new objects changed the line above
    for (int32_t y = 0; y < s->pageHeight; ++y) {
        bool stored = false;
        ES_Line* line = TakeLine(s, RND_LINE_NO_LINE, RND_LINE_SETUP, &stored);
        if (line == nullptr) {
            return 1;
        }
        bool changed = true;
        if (lineFlags[y] == 0) {
            const uint32_t fresh =
                Arrive(s, &active, objectLists[y], y, false, colour, s->identity, &memo);
            if (!stored) {
                SpanDispatch(s, &active, fresh, LineTarget(line), s->outputWhite, false, y);
            } else {
                const int r =
                    SpanDispatch(s, &active, fresh, MergeTarget(s), s->outputWhite, false, y);
                ConvertLine(s, line->edges, line->edgeCount, line->pixels, colour);
                if (r == 0) {
                    changed = Combine(s, line, &s->merge, bytes, aboveChanged);
                }
            }
        } else {
            ConvertLine(s, line->edges, line->edgeCount, line->pixels, colour);
            const bool expanded = Expand(s, line, bytes) == 0;
            Join(s, &active, objectLists[y], y, true, colour, s->identity, &memo);
            if (expanded) {
                PixelDispatch(s, &active, line, false, false, y);
            }
        }
        aboveChanged = changed;
        if (ES_Distributor_PutLine(s->distributor) != 0) {
            return Fail(RND_LINE_PUT);
        }
    }
    return 0;
}

int RND_DLRenderer_RenderLinesRop(RND_DLRendererState* s, const uint32_t* objectLists,
                                  const uint8_t* lineFlags, CM_ColorParameter* colour) {
    StartLoop(s, colour);
    ActiveList active;
    ColourMemo memo{};
    bool aboveChanged = false; // new objects changed the line above
    for (int32_t y = 0; y < s->pageHeight; ++y) {
        bool stored = false;
        ES_Line* line = TakeLine(s, RND_LINE_ROP_NO_LINE, RND_LINE_ROP_SETUP, &stored);
        if (line == nullptr) {
            return 1;
        }
        // The line is built in paint values and converted as a whole.
        bool changed = true;
        if (lineFlags[y] == 0) {
            const uint32_t fresh =
                Arrive(s, &active, objectLists[y], y, false, nullptr, true, &memo);
            if (!stored) {
                SpanDispatch(s, &active, fresh, LineTarget(line), s->listWhite, true, y);
            } else if (SpanDispatch(s, &active, fresh, MergeTarget(s), s->listWhite, true, y) ==
                       0) {
                changed = Combine(s, line, &s->merge, 4, aboveChanged);
            }
        } else {
            const bool expanded = Expand(s, line, 4) == 0;
            Join(s, &active, objectLists[y], y, true, nullptr, true, &memo);
            if (expanded) {
                PixelDispatch(s, &active, line, true, (lineFlags[y] & PM_DL_LINE_ROP) != 0, y);
            }
        }
        aboveChanged = changed;
        ConvertLine(s, line->edges, line->edgeCount, line->pixels, colour);
        if (ES_Distributor_PutLine(s->distributor) != 0) {
            return Fail(RND_LINE_ROP_PUT);
        }
    }
    return 0;
}
