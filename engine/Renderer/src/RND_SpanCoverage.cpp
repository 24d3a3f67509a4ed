// Span coverage: first owner wins, topmost object first.
#include "RND_SpanCoverage.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr uint64_t kAll = ~uint64_t(0);

// The first pixel in [x, last] not covered, else last + 1.
int32_t NextClear(const RND_SpanCoverage* c, int32_t x, int32_t last) {
    const uint64_t* bits = c->covered;
    int32_t w = x >> 6;
    uint64_t word = ~bits[w] & (kAll << (x & 63));
    const int32_t lastWord = last >> 6;
    while (word == 0) {
        if (++w > lastWord) {
            return last + 1;
        }
        word = ~bits[w];
    }
    const int32_t p = (w << 6) + __builtin_ctzll(word);
    return p <= last ? p : last + 1;
}

// The first covered pixel in [x, last], else last + 1.
int32_t NextSet(const RND_SpanCoverage* c, int32_t x, int32_t last) {
    const uint64_t* bits = c->covered;
    int32_t w = x >> 6;
    uint64_t word = bits[w] & (kAll << (x & 63));
    const int32_t lastWord = last >> 6;
    while (word == 0) {
        if (++w > lastWord) {
            return last + 1;
        }
        word = bits[w];
    }
    const int32_t p = (w << 6) + __builtin_ctzll(word);
    return p <= last ? p : last + 1;
}

// Covers [a, b] (none of it covered before) and counts its pixels.
void SetRange(RND_SpanCoverage* c, int32_t a, int32_t b) {
    uint64_t* bits = c->covered;
    const int32_t wa = a >> 6, wb = b >> 6;
    const uint64_t head = kAll << (a & 63);
    const uint64_t tail = kAll >> (63 - (b & 63));
    c->coveredPixels += b - a + 1;
    if (wa == wb) {
        bits[wa] |= head & tail;
        return;
    }
    bits[wa] |= head;
    for (int32_t w = wa + 1; w < wb; ++w) {
        bits[w] = kAll;
    }
    bits[wb] |= tail;
}

void Emit(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t u, int32_t v) {
    ES_Edge& e = c->pieces[u];
    e.flags = flags;
    e.x0 = int16_t(u);
    e.x1 = int16_t(v);
    RND_SetEdgePaint(e, paint);
    c->starts[u >> 6] |= uint64_t(1) << (u & 63);
}

// Empties the first `words` words of both bit rows.
void ClearRows(RND_SpanCoverage* c, int32_t words) {
    std::memset(c->covered, 0, sizeof(uint64_t) * size_t(words));
    std::memset(c->starts, 0, sizeof(uint64_t) * size_t(words));
    c->coveredPixels = 0;
}

// Empties the words in use; nothing beyond them is ever set.
void Clear(RND_SpanCoverage* c) {
    ClearRows(c, c->words);
}

} // namespace

RND_SpanCoverage* RND_SpanCoverage_Create(SYS_JobMemory* memory, int32_t width, int32_t height) {
    if (memory == nullptr || width <= 0 || width > 0xFFFF || height < 0) {
        return nullptr;
    }
    void* record = SYS_Alloc(memory, sizeof(RND_SpanCoverage));
    if (record == nullptr) {
        return nullptr;
    }
    auto* c = new (record) RND_SpanCoverage{};
    c->memory = memory;
    c->bitWidth = width;
    c->capacity = width;
    c->words = (width + 63) / 64;
    c->rowWords = c->words;
    c->covered =
        static_cast<uint64_t*>(SYS_Alloc(memory, sizeof(uint64_t) * 2 * size_t(c->rowWords)));
    c->pieces = static_cast<ES_Edge*>(SYS_Alloc(memory, sizeof(ES_Edge) * size_t(width)));
    if (c->covered == nullptr || c->pieces == nullptr) {
        RND_SpanCoverage_Destroy(c);
        return nullptr;
    }
    c->starts = c->covered + c->rowWords;
    ClearRows(c, c->rowWords);
    return c;
}

int RND_SpanCoverage_Destroy(RND_SpanCoverage* coverage) {
    if (coverage == nullptr) {
        return 0;
    }
    SYS_JobMemory* memory = coverage->memory;
    for (void* p : {static_cast<void*>(coverage->pieces), static_cast<void*>(coverage->covered)}) {
        if (p != nullptr) {
            SYS_Free(memory, p);
        }
    }
    SYS_Free(memory, coverage);
    return 0;
}

int RND_SpanCoverage_StartPage(RND_SpanCoverage* coverage, int32_t width, int32_t height) {
    if (width <= 0 || width > coverage->capacity) {
        return -1;
    }
    coverage->pageWidth = width;
    coverage->pageHeight = height;
    // Lines of this page use the words of its width only: clearing them and
    // finding the pieces in them costs what the page needs, not what the
    // widest page would.
    coverage->bitWidth = width;
    coverage->words = (width + 63) / 64;
    ClearRows(coverage, coverage->rowWords);
    return 0;
}

int RND_SpanCoverage_EndPage(RND_SpanCoverage*) {
    return 0;
}

int RND_SpanCoverage_StartLine(RND_SpanCoverage* coverage, ES_Edge* records) {
    // Finish leaves the rows empty; a line left unfinished has owned pixels.
    if (coverage->coveredPixels != 0) {
        Clear(coverage);
    }
    coverage->result = records;
    return 0;
}

int RND_SpanCoverage_AddPieces(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                               int32_t x1) {
    const int32_t w = x0 >> 6;
    if (w + 1 == x1 >> 6) {
        const uint64_t head = kAll << (x0 & 63);
        const uint64_t tail = kAll >> (~x1 & 63);
        const uint64_t ownedHead = c->covered[w] & head;
        const uint64_t ownedTail = c->covered[w + 1] & tail;
        if (ownedHead == head && ownedTail == tail) {
            return 0;
        }
        if ((ownedHead | ownedTail) == 0) {
            Emit(c, paint, flags, x0, x1);
            c->covered[w] |= head;
            c->covered[w + 1] |= tail;
            c->coveredPixels += x1 - x0 + 1;
            return 0;
        }
    }
    for (int32_t x = x0; x <= x1;) {
        const int32_t u = NextClear(c, x, x1);
        if (u > x1) {
            break;
        }
        const int32_t v = NextSet(c, u, x1) - 1;
        Emit(c, paint, flags, u, v);
        SetRange(c, u, v);
        x = v + 2; // pixel v + 1 is covered, or beyond x1
    }
    return 0;
}

namespace {

// The line's records, written in x order: each is joined to the one before
// when their flags and paint are equal. The last record's flags and paint
// are kept at hand for that test.
struct RecordWriter {
    ES_Edge* result;
    int32_t count = 0;
    int64_t lastFlags = INT64_MIN; // no record yet: equals no flags
    uintptr_t lastPaint = 0;

    void Put(int32_t flags, uintptr_t paint, int32_t x0, int32_t x1) {
        if (flags == lastFlags && paint == lastPaint) {
            result[count - 1].x1 = int16_t(x1);
            return;
        }
        ES_Edge& r = result[count++];
        r.flags = flags;
        r.x0 = int16_t(x0);
        r.x1 = int16_t(x1);
        RND_SetEdgePaint(r, paint);
        lastFlags = flags;
        lastPaint = paint;
    }
};

// The records in x0 order, each gap of [ux0, ux1] left by the pieces filled
// with uflags and upaint when kUnder; then the coverage is emptied.
template <bool kUnder>
int32_t Collect(RND_SpanCoverage* c, int32_t ux0, int32_t ux1, int32_t uflags, uintptr_t upaint) {
    // The pieces are disjoint, so their first pixels put them in order.
    RecordWriter out{c->result};
    int32_t next = ux0; // first pixel of the next gap
    const uint64_t* const starts = c->starts;
    const ES_Edge* const pieces = c->pieces;
    const int32_t words = c->words;
    for (int32_t w = 0; w < words; ++w) {
        for (uint64_t word = starts[w]; word != 0; word &= word - 1) {
            const int32_t x0 = (w << 6) + __builtin_ctzll(word);
            const ES_Edge& e = pieces[x0];
            const int32_t x1 = e.x1;
            if (kUnder) {
                const int32_t last = x0 - 1 < ux1 ? x0 - 1 : ux1;
                if (next <= last) {
                    out.Put(uflags, upaint, next, last);
                }
                if (x1 >= next) {
                    next = x1 + 1;
                }
            }
            out.Put(e.flags, RND_EdgePaint(e), x0, x1);
        }
    }
    if (kUnder && next <= ux1) {
        out.Put(uflags, upaint, next, ux1);
    }
    Clear(c);
    return out.count;
}

} // namespace

int32_t RND_SpanCoverage_Finish(RND_SpanCoverage* c) {
    return Collect<false>(c, 0, 0, 0, 0);
}

int32_t RND_SpanCoverage_FinishUnder(RND_SpanCoverage* c, uintptr_t paint, int32_t flags,
                                     int32_t x0, int32_t x1) {
    // Cut as Add cuts; an empty span leaves only the pieces.
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= c->bitWidth ? c->bitWidth - 1 : x1;
    if (x0 > x1) {
        return Collect<false>(c, 0, 0, 0, 0);
    }
    return Collect<true>(c, x0, x1, flags, paint);
}

bool RND_SpanCoverage_Covered(const RND_SpanCoverage* c, int32_t x) {
    return x >= 0 && x < c->bitWidth && ((c->covered[x >> 6] >> (x & 63)) & 1) != 0;
}
