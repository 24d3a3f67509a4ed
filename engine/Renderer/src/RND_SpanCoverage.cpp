// Span coverage: first owner wins, topmost object first.
#include "RND_SpanCoverage.h"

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
    if (c->spanCount >= c->workCapacity) {
        return;
    }
    const int32_t index = c->spanCount++;
    ES_Edge& e = c->work[index];
    e.flags = flags;
    e.x0 = int16_t(u);
    e.x1 = int16_t(v);
    RND_SetEdgePaint(e, paint);
    c->starts[u >> 6] |= uint64_t(1) << (u & 63);
    c->startOf[u] = uint16_t(index);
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
    c->workCapacity = width;
    c->words = (width + 63) / 64;
    c->rowWords = c->words;
    c->covered =
        static_cast<uint64_t*>(SYS_Alloc(memory, sizeof(uint64_t) * 2 * size_t(c->rowWords)));
    c->startOf = static_cast<uint16_t*>(SYS_Alloc(memory, sizeof(uint16_t) * size_t(width)));
    c->work = static_cast<ES_Edge*>(SYS_Alloc(memory, sizeof(ES_Edge) * size_t(c->workCapacity)));
    if (c->covered == nullptr || c->startOf == nullptr || c->work == nullptr) {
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
    for (void* p : {static_cast<void*>(coverage->work), static_cast<void*>(coverage->startOf),
                    static_cast<void*>(coverage->covered)}) {
        if (p != nullptr) {
            SYS_Free(memory, p);
        }
    }
    SYS_Free(memory, coverage);
    return 0;
}

int RND_SpanCoverage_StartPage(RND_SpanCoverage* coverage, int32_t width, int32_t height) {
    if (width <= 0 || width > coverage->workCapacity) {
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
    coverage->spanCount = 0;
    coverage->result = records;
    return 0;
}

int RND_SpanCoverage_AddPieces(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                               int32_t x1) {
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

// Appends a record to the result, joined to the one before when their flags
// and paint are equal.
inline void Put(RND_SpanCoverage* c, int32_t* count, const ES_Edge& e) {
    if (*count > 0) {
        ES_Edge& last = c->result[*count - 1];
        if (last.flags == e.flags && RND_EdgePaint(last) == RND_EdgePaint(e)) {
            last.x1 = e.x1;
            return;
        }
    }
    c->result[(*count)++] = e;
}

// The records in x0 order, each gap of [under.x0, under.x1] left by the
// pieces filled by `under` when there is one; then the coverage is emptied.
int32_t Collect(RND_SpanCoverage* c, const ES_Edge* under) {
    // The pieces are disjoint, so their first pixels put them in order.
    int32_t count = 0;
    int32_t next = under != nullptr ? under->x0 : 0; // first pixel of the next gap
    const auto fill = [&](int32_t end) {
        const int32_t last = end < under->x1 ? end : under->x1;
        if (next <= last) {
            ES_Edge gap = *under;
            gap.x0 = int16_t(next);
            gap.x1 = int16_t(last);
            Put(c, &count, gap);
        }
    };
    for (int32_t w = 0; w < c->words; ++w) {
        for (uint64_t word = c->starts[w]; word != 0; word &= word - 1) {
            const int32_t x = (w << 6) + __builtin_ctzll(word);
            const int32_t index = c->startOf[x];
            if (index >= c->spanCount) {
                continue; // a piece the count no longer holds
            }
            const ES_Edge& e = c->work[index];
            if (under != nullptr) {
                fill(e.x0 - 1);
                if (e.x1 >= next) {
                    next = e.x1 + 1;
                }
            }
            Put(c, &count, e);
        }
    }
    if (under != nullptr) {
        fill(under->x1);
    }
    Clear(c);
    return count;
}

} // namespace

int32_t RND_SpanCoverage_Finish(RND_SpanCoverage* c) {
    return Collect(c, nullptr);
}

int32_t RND_SpanCoverage_FinishUnder(RND_SpanCoverage* c, uintptr_t paint, int32_t flags,
                                     int32_t x0, int32_t x1) {
    // Cut as Add cuts; an empty span leaves only the pieces.
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= c->bitWidth ? c->bitWidth - 1 : x1;
    if (x0 > x1) {
        return Collect(c, nullptr);
    }
    ES_Edge under{};
    under.flags = flags;
    under.x0 = int16_t(x0);
    under.x1 = int16_t(x1);
    RND_SetEdgePaint(under, paint);
    return Collect(c, &under);
}

bool RND_SpanCoverage_Covered(const RND_SpanCoverage* c, int32_t x) {
    return x >= 0 && x < c->bitWidth && ((c->covered[x >> 6] >> (x & 63)) & 1) != 0;
}
