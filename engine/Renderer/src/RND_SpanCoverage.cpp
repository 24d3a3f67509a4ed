// Span coverage: first owner wins, topmost object first.
#include "RND_SpanCoverage.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

constexpr uint64_t kAll = ~uint64_t(0);
// Words of each bit row past the widest page's words.
constexpr size_t kSpareWords = 4;

// The index of the lowest set bit of a nonzero word, as a 64-bit value. The
// builtin gives an int, which the compiler widens again (and clears the
// result register first) before it can index a row with it; the
// instruction itself writes all 64 bits.
[[gnu::always_inline]] inline uint64_t LowestBit(uint64_t bits) {
#if defined(__x86_64__)
    uint64_t index;
    __asm__("tzcnt %1, %0" : "=r"(index) : "r"(bits) : "cc");
    return index;
#else
    return uint64_t(__builtin_ctzll(bits));
#endif
}

// Empties the first `words` words of both bit rows. The covered row's word
// just past the page's words stays full: a walk over empty words stops there
// without counting them.
void ClearRows(RND_SpanCoverage* c, int32_t words) {
    std::memset(c->covered, 0, 2 * sizeof(uint64_t) * size_t(words));
    c->fullWords = 0;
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
    // The rows have words to spare past the widest page: the full covered
    // word that ends a walk over empty words (Whole may read it too, and
    // ignores it), and three that the walk's four-word steps may read beyond
    // it.
    const size_t rowsWords = 2 * (size_t(c->rowWords) + kSpareWords);
    c->covered = static_cast<uint64_t*>(SYS_Alloc(memory, sizeof(uint64_t) * rowsWords));
    c->pieceFlags = static_cast<int32_t*>(SYS_Alloc(memory, sizeof(int32_t) * size_t(width)));
    c->piecePaints = static_cast<uintptr_t*>(SYS_Alloc(memory, sizeof(uintptr_t) * size_t(width)));
    // A direct line's spans are disjoint and not empty: at most one a pixel,
    // besides the head and the tail.
    c->nodes = static_cast<RND_SpanNode*>(SYS_Alloc(memory, sizeof(RND_SpanNode) * (size_t(width) + 2)));
    if (c->covered == nullptr || c->pieceFlags == nullptr || c->piecePaints == nullptr ||
        c->nodes == nullptr) {
        RND_SpanCoverage_Destroy(c);
        return nullptr;
    }
    std::memset(c->covered, 0, sizeof(uint64_t) * rowsWords);
    c->covered[2 * c->words] = kAll;
    return c;
}

int RND_SpanCoverage_Destroy(RND_SpanCoverage* coverage) {
    if (coverage == nullptr) {
        return 0;
    }
    SYS_JobMemory* memory = coverage->memory;
    for (void* p :
         {static_cast<void*>(coverage->pieceFlags), static_cast<void*>(coverage->piecePaints),
          static_cast<void*>(coverage->covered), static_cast<void*>(coverage->nodes)}) {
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
    ClearRows(coverage, coverage->rowWords + int32_t(kSpareWords));
    coverage->lineOpen = 0;
    coverage->covered[2 * coverage->words] = kAll;
    return 0;
}

int RND_SpanCoverage_EndPage(RND_SpanCoverage*) {
    return 0;
}

int RND_SpanCoverage_StartLine(RND_SpanCoverage* coverage, ES_Edge* records) {
    // Finish empties the rows as it reads them; a line left unfinished
    // leaves its spans behind.
    if (coverage->lineOpen != 0) {
        ClearRows(coverage, coverage->words);
    }
    coverage->lineOpen = 1;
    coverage->direct = 0;
    coverage->result = records;
    return 0;
}

void RND_SpanCoverage_StartDirect(RND_SpanCoverage* c) {
    if (c->bitWidth > INT16_MAX) {
        return; // beyond what a node's record holds: the line keeps to the rows
    }
    RND_SpanNode& head = RND_SpanNodeAt(c->nodes, kRND_HeadNode);
    RND_SpanNode& tail = RND_SpanNodeAt(c->nodes, kRND_TailNode);
    head.record.x0 = -1;
    head.record.x1 = -1;
    head.prev = kRND_HeadNode;
    head.next = kRND_TailNode;
    tail.record.x0 = int16_t(c->bitWidth);
    tail.record.x1 = int16_t(c->bitWidth);
    tail.prev = kRND_HeadNode;
    tail.next = kRND_TailNode;
    c->nodeEnd = kRND_TailNode + uint32_t(sizeof(RND_SpanNode));
    c->lastNode = kRND_HeadNode;
    c->blockNode = kRND_TailNode;
    c->direct = 1;
}

int RND_SpanCoverage_AddDirectApart(RND_SpanCoverage* c, uintptr_t paint, int32_t flags,
                                    int32_t x0, int32_t x1) {
    // Gaps looked at to the left of the span taken last, before the line
    // stops being direct: a search that can take long is no direct path.
    constexpr int32_t kSteps = 8;
    RND_SpanNode* const n = c->nodes;
    uint32_t at = c->lastNode;
    for (int32_t steps = kSteps;;) {
        const RND_SpanNode& node = RND_SpanNodeAt(n, at);
        if (x1 >= node.record.x0 || --steps < 0) {
            RND_SpanCoverage_LeaveDirect(c);
            return RND_SpanCoverage_AddCut(c, paint, flags, x0, x1);
        }
        if (x0 > RND_SpanNodeAt(n, node.prev).record.x1) {
            break; // in the gap before node at (the head ends at -1)
        }
        at = node.prev;
    }
    c->blockNode =
        RND_SpanCoverage_LinkNode(c, RND_SpanNodeAt(n, at).prev, at, paint, flags, x0, x1);
    return 0;
}

void RND_SpanCoverage_LeaveDirect(RND_SpanCoverage* c) {
    if (c->direct == 0) {
        return;
    }
    c->direct = 0;
    // Disjoint spans: in any order each becomes one piece of its own.
    const RND_SpanNode* const n = c->nodes;
    for (uint32_t k = RND_SpanNodeAt(n, kRND_HeadNode).next; k != kRND_TailNode;
         k = RND_SpanNodeAt(n, k).next) {
        const ES_Edge& r = RND_SpanNodeAt(n, k).record;
        RND_SpanCoverage_AddCut(c, RND_EdgePaint(r), r.flags, r.x0, r.x1);
    }
}

namespace {

// Pixels base + i whose bits i are set in `first` start pieces of the span;
// `at` is their word's covered word, `base` its first pixel.
inline void StartPieces(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, uint64_t* at,
                        size_t base, uint64_t first) {
    at[1] |= first;
    int32_t* const pieceFlags = c->pieceFlags + base;
    uintptr_t* const piecePaints = c->piecePaints + base;
    for (uint64_t bits = first; bits != 0; bits &= bits - 1) {
        const uint64_t bit = LowestBit(bits);
        pieceFlags[bit] = flags;
        piecePaints[bit] = paint;
    }
}

} // namespace

// The span [x0, x1] over two words or more, a word of the row at a time,
// whatever it meets: each word's newly owned pixels are covered, and each
// run of them that does not go on from the word before starts a piece.
// The words between the head and the tail are walked by a pointer; a word
// owned already costs a load and a test.
int RND_SpanCoverage_AddWords(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                              int32_t x1) {
    uint64_t* const covered = c->covered;
    const int32_t w0 = x0 >> 6;
    const int32_t w1 = x1 >> 6;
    const uint64_t wasHead = covered[2 * w0];
    uint64_t fresh = (kAll << (x0 & 63)) & ~wasHead;
    if (fresh != 0) {
        const uint64_t now = wasHead | fresh;
        covered[2 * w0] = now;
        c->fullWords += now == kAll;
        StartPieces(c, paint, flags, covered + 2 * w0, size_t(x0 & ~63), fresh & ~(fresh << 1));
    }
    uint64_t carry = fresh >> 63; // the last pixel of the word before was newly owned
    uint64_t* const end = covered + 2 * w1;
    for (uint64_t* at = covered + 2 * w0 + 2; at < end; at += 2) {
        const uint64_t was = *at;
        if (was == kAll) {
            // A run of words owned already (common on a busy line).
            while (at + 2 < end && at[2] == kAll) {
                at += 2;
            }
            carry = 0;
            continue;
        }
        *at = kAll;
        ++c->fullWords;
        fresh = ~was;
        const uint64_t first = fresh & ~((fresh << 1) | carry);
        carry = fresh >> 63;
        if (first != 0) {
            // Two row words (16 bytes) a word of 64 pixels: the first pixel
            // is the byte offset times four, without the offset's scaling
            // to words first.
            const size_t bytes = size_t(reinterpret_cast<char*>(at) -
                                        reinterpret_cast<char*>(covered));
            StartPieces(c, paint, flags, at, bytes * 4, first);
        }
    }
    const uint64_t wasTail = *end;
    fresh = (kAll >> (~x1 & 63)) & ~wasTail;
    if (fresh != 0) {
        const uint64_t now = wasTail | fresh;
        *end = now;
        c->fullWords += now == kAll;
        StartPieces(c, paint, flags, end, size_t(x1 & ~63), fresh & ~((fresh << 1) | carry));
    }
    return 0;
}

// A span inside one word, partly covered: each run of its newly owned
// pixels starts a piece.
int RND_SpanCoverage_AddInWord(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                               uint64_t mask) {
    uint64_t* const at = c->covered + 2 * (x0 >> 6);
    const uint64_t was = *at;
    const uint64_t fresh = mask & ~was;
    const uint64_t now = was | fresh;
    *at = now;
    c->fullWords += now == kAll;
    StartPieces(c, paint, flags, at, size_t(x0 & ~63), fresh & ~(fresh << 1));
    return 0;
}

int RND_SpanCoverage_AddPieces(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                               int32_t x1) {
    if (x0 >> 6 == x1 >> 6) {
        return RND_SpanCoverage_AddInWord(c, paint, flags, x0,
                                          (kAll << (x0 & 63)) & (kAll >> (~x1 & 63)));
    }
    return RND_SpanCoverage_AddWords(c, paint, flags, x0, x1);
}

namespace {

// The line's records are the tiles of the row in x order: each piece and
// each run of uncovered pixels inside the span under everything (none when
// there is no such span). A tile starts at a piece's first pixel or at the
// first pixel of such a run, and runs to the next tile or hole (an
// uncovered pixel outside that span, or past the width), so a record's end
// is written when the next tile or hole is met. Neighbouring tiles of equal
// flags and paint make one record. The records of the line, with
// [ux0, ux1] (inside the width) under everything when kUnder; the rows are
// emptied as they are read. Out of line: FinishUnder then holds the
// whole-line walk, the usual end, alone.
template <bool kUnder>
[[gnu::noinline]] int32_t Collect(RND_SpanCoverage* c, int32_t ux0, int32_t ux1, int32_t uflags,
                                  uintptr_t upaint) {
    ES_Edge* const out = c->result;
    ES_Edge* next = out; // where the next record goes
    const int32_t* const pieceFlags = c->pieceFlags;
    const uintptr_t* const piecePaints = c->piecePaints;
    ES_Edge spare;                 // takes the end of a record that a hole already ended
    ES_Edge* open = &spare;        // the record whose end is still to come
    int64_t lastFlags = INT64_MIN; // after a hole or at the start: equals no flags
    uintptr_t lastPaint = 0;
    uint64_t lastFree = 0; // the last pixel of the word before: uncovered, inside
    uint64_t lastHole = 0; // the last pixel of the word before: a hole
    auto tile = [&](int32_t x, int32_t flags, uintptr_t paint) {
        if (flags == lastFlags && paint == lastPaint) {
            return;
        }
        open->x1 = int16_t(x - 1);
        ES_Edge& r = *next++;
        r.flags = flags;
        r.x0 = int16_t(x);
        RND_SetEdgePaint(r, paint);
        open = &r;
        lastFlags = flags;
        lastPaint = paint;
    };
    // The tiles starting in word w, whose pixels `inside` lie inside the
    // span under everything; holes when some pixel of the word may be a
    // hole (outside that span or past the width).
    auto word = [&](int32_t w, uint64_t owned, uint64_t first, uint64_t inside, auto holes) {
        const int32_t base = w << 6;
        if (owned == kAll) {
            // A full word (most of them): pieces only.
            lastFree = 0;
            lastHole = 0;
            for (uint64_t bits = first; bits != 0; bits &= bits - 1) {
                const int32_t x = base + __builtin_ctzll(bits);
                tile(x, pieceFlags[x], piecePaints[x]);
            }
            return;
        }
        const uint64_t free = ~owned & inside;
        const uint64_t freeStarts = free & ~((free << 1) | lastFree);
        lastFree = free >> 63;
        uint64_t holeStarts = 0;
        if (holes) {
            const uint64_t hole = ~owned & ~inside;
            holeStarts = hole & ~((hole << 1) | lastHole);
            lastHole = hole >> 63;
        }
        if ((freeStarts | holeStarts) == 0) {
            // No uncovered run or hole starts here: pieces only.
            for (uint64_t bits = first; bits != 0; bits &= bits - 1) {
                const int32_t x = base + __builtin_ctzll(bits);
                tile(x, pieceFlags[x], piecePaints[x]);
            }
            return;
        }
        for (uint64_t bits = first | freeStarts | holeStarts; bits != 0; bits &= bits - 1) {
            const int32_t bit = __builtin_ctzll(bits);
            const int32_t x = base + bit;
            if (((first >> bit) & 1) != 0) [[likely]] {
                tile(x, pieceFlags[x], piecePaints[x]);
            } else if (holes && ((holeStarts >> bit) & 1) != 0) {
                open->x1 = int16_t(x - 1);
                open = &spare;
                lastFlags = INT64_MIN;
            } else {
                tile(x, uflags, upaint);
            }
        }
    };
    uint64_t* const covered = c->covered;
    const int32_t words = c->words;
    const int32_t width = c->bitWidth;
    // (A line wholly under the span goes CollectWhole's way.)
    for (int32_t w = 0; w < words; ++w) {
        // The word's pixels inside [ux0, ux1] and below the width.
        const int32_t base = w << 6;
        const int32_t end = width - base;
        uint64_t inside = end >= 64 ? kAll : kAll >> (64 - end);
        if (kUnder) {
            const int32_t lo = ux0 - base;
            const int32_t hi = ux1 - base;
            inside &= (lo <= 0   ? kAll
                       : lo > 63 ? 0
                                 : kAll << lo) &
                      (hi >= 63 ? kAll
                       : hi < 0 ? 0
                                : kAll >> (63 - hi));
        } else {
            inside = 0;
        }
        word(w, covered[2 * w], covered[2 * w + 1], inside, std::true_type{});
        covered[2 * w] = 0;
        covered[2 * w + 1] = 0;
    }
    open->x1 = int16_t((words << 6) - 1);
    c->fullWords = 0;
    c->lineOpen = 0;
    return int32_t(next - out);
}

// Collect for [0, width - 1] under everything, the line's usual end: no
// pixel inside the width is a hole, so the records tile the line. Pixel 0
// starts the first record; each later record's start ends the one before,
// and the width ends the last. The pixels past the width in the last word
// count as owned (they start nothing). A run of empty words inside an
// uncovered run is passed by looking at the covered row alone, four words
// at a time, up to the full word past the page's words; empty words are
// empty in both rows already, so only the words read are emptied, as they
// are read, and a line costs what its marks need rather than its width.
int32_t CollectWhole(RND_SpanCoverage* c, int32_t uflags, uintptr_t upaint) {
    uint64_t* const covered = c->covered;
    const size_t words = size_t(c->words);
    const int32_t width = c->bitWidth;
    ES_Edge* const out = c->result;
    c->fullWords = 0;
    c->lineOpen = 0;
    covered[2 * words - 2] |= ~(kAll >> ((-width) & 63));
    if ((covered[0] & 1) != 0) {
        out->flags = c->pieceFlags[0];
        RND_SetEdgePaint(*out, c->piecePaints[0]);
        covered[1] &= ~uint64_t(1);
    } else {
        out->flags = uflags;
        RND_SetEdgePaint(*out, upaint);
    }
    out->x0 = 0;
    // The record before `next` is the last one written: a tile of equal
    // flags and paint goes on in it (compared in memory, which keeps the
    // walk's values in registers; the paint first, as neighbours differ in
    // it far more often than in their flags).
    ES_Edge* next = out + 1;
    auto tile = [&](size_t x, int32_t flags, uintptr_t paint) {
        if (paint == RND_EdgePaint(next[-1]) && flags == next[-1].flags) {
            return;
        }
        next[-1].x1 = int16_t(x - 1);
        next->flags = flags;
        next->x0 = int16_t(x);
        RND_SetEdgePaint(*next, paint);
        ++next;
    };
    const int32_t* const pieceFlags = c->pieceFlags;
    const uintptr_t* const piecePaints = c->piecePaints;
    uint64_t lastFree = 1; // the pixel before was uncovered (pixel 0 is started already)
    // The words are walked by a pointer to their covered word, their starts
    // word next to it; `base` is the word's first pixel.
    uint64_t* const end = covered + 2 * words;
    size_t base = 0;
    for (uint64_t* at = covered; at < end; at += 2, base += 64) {
        const uint64_t owned = at[0];
        const uint64_t first = at[1];
        if (owned == kAll) {
            at[0] = 0;
            at[1] = 0;
            lastFree = 0;
            for (uint64_t bits = first; bits != 0; bits &= bits - 1) {
                const size_t x = base + LowestBit(bits);
                tile(x, pieceFlags[x], piecePaints[x]);
            }
        } else if (owned == 0 && lastFree != 0) {
            // Inside an uncovered run: on to the next word with a covered
            // pixel (at most the full word past the page's words).
            while ((at[2] | at[4] | at[6] | at[8]) == 0) {
                at += 8;
                base += 4 * 64;
            }
            while (at[2] == 0) {
                at += 2;
                base += 64;
            }
        } else {
            at[0] = 0;
            at[1] = 0;
            const uint64_t free = ~owned;
            const uint64_t freeStarts = free & ~((free << 1) | lastFree);
            lastFree = free >> 63;
            for (uint64_t bits = first | freeStarts; bits != 0; bits &= bits - 1) {
                const size_t bit = LowestBit(bits);
                const size_t x = base + bit;
                if (((freeStarts >> bit) & 1) != 0) {
                    tile(x, uflags, upaint);
                } else {
                    tile(x, pieceFlags[x], piecePaints[x]);
                }
            }
        }
    }
    // The width and the records' start read again through c, which is all
    // the walk keeps past its loop.
    next[-1].x1 = int16_t(c->bitWidth - 1);
    return int32_t(next - c->result);
}

// CollectWhole for a direct line: the records are the list's nodes in
// order, each gap between them (and before the first and after the last)
// a record of the span under everything, neighbours of equal flags and
// paint joined as CollectWhole joins them. A node holds its record: it is
// copied whole, or its end goes into the record before it when the two join.
// A gap's record and a node beside it join exactly when the node has the
// flags and paint of the span under everything, so the walk keeps apart
// the stretches where the record before the next one has them (after a gap,
// or a node that has them): there, gaps and such nodes only move that
// record's end. Elsewhere (after a node of other flags or paint, the usual
// case) a gap is a record of its own, and only a node that touches the
// record before it is compared with that record.
[[gnu::noinline]] int32_t CollectDirect(RND_SpanCoverage* c, int32_t uflags, uintptr_t upaint) {
    const RND_SpanNode* const n = c->nodes;
    const int32_t width = c->bitWidth;
    ES_Edge* const out = c->result;
    c->direct = 0;
    c->lineOpen = 0;
    auto isUnder = [&](const ES_Edge& r) __attribute__((always_inline)) {
        return RND_EdgePaint(r) == upaint && r.flags == uflags;
    };
    ES_Edge* next = out;
    auto node = [n](uint32_t k) -> const RND_SpanNode& { return RND_SpanNodeAt(n, k); };
    // The next node to take (the tail starts at the width).
    uint32_t k = node(kRND_HeadNode).next;
    int32_t end;           // the last pixel recorded
    // While the record before next has the flags and paint of the span
    // under everything: the nodes that have them too, and the gaps, go on
    // in it. Leaves k at the first node that has not (its gap taken), or at
    // the tail with the last gap taken.
    auto passUnder = [&]() __attribute__((always_inline)) {
        for (; k != kRND_TailNode; k = node(k).next) {
            const ES_Edge& r = node(k).record;
            if (!isUnder(r)) {
                if (r.x0 > end + 1) {
                    end = r.x0 - 1;
                    next[-1].x1 = int16_t(end);
                }
                return;
            }
            end = r.x1;
            next[-1].x1 = int16_t(end);
        }
        end = width - 1;
        next[-1].x1 = int16_t(end);
    };
    // The first record: the gap before the first node (the whole line when
    // there is none), or that node.
    const int32_t first = node(k).record.x0;
    if (first > 0) {
        next->flags = uflags;
        next->x0 = 0;
        RND_SetEdgePaint(*next, upaint);
        ++next;
        end = -1;
        passUnder();
    } else {
        *next++ = node(k).record;
        end = next[-1].x1;
        k = node(k).next;
        if (isUnder(next[-1])) {
            passUnder();
        }
    }
    while (k != kRND_TailNode) {
        const ES_Edge& r = node(k).record;
        const int32_t x0 = r.x0;
        k = node(k).next;
        if (x0 > end + 1) {
            next->flags = uflags;
            next->x0 = int16_t(end + 1);
            next->x1 = int16_t(x0 - 1);
            RND_SetEdgePaint(*next, upaint);
            ++next;
            end = r.x1;
            if (isUnder(r)) {
                next[-1].x1 = int16_t(end);
                passUnder();
                continue;
            }
        } else {
            end = r.x1;
            if (RND_EdgePaint(r) == RND_EdgePaint(next[-1]) && r.flags == next[-1].flags) {
                next[-1].x1 = int16_t(end);
                continue;
            }
            if (isUnder(r)) {
                *next++ = r;
                passUnder();
                continue;
            }
        }
        *next++ = r;
    }
    // (Past passUnder's end the line is recorded to its width.)
    if (end + 1 < width) {
        next->flags = uflags;
        next->x0 = int16_t(end + 1);
        next->x1 = int16_t(width - 1);
        RND_SetEdgePaint(*next, upaint);
        ++next;
    }
    return int32_t(next - out);
}

} // namespace

int32_t RND_SpanCoverage_Finish(RND_SpanCoverage* c) {
    RND_SpanCoverage_LeaveDirect(c);
    return Collect<false>(c, 0, 0, 0, 0);
}

int32_t RND_SpanCoverage_FinishUnder(RND_SpanCoverage* c, uintptr_t paint, int32_t flags,
                                     int32_t x0, int32_t x1) {
    // Cut as Add cuts; an empty span leaves only the pieces.
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= c->bitWidth ? c->bitWidth - 1 : x1;
    const bool whole = x0 == 0 && x1 == c->bitWidth - 1;
    if (c->direct != 0) {
        if (whole) {
            return CollectDirect(c, flags, paint);
        }
        RND_SpanCoverage_LeaveDirect(c);
    }
    if (x0 > x1) {
        return Collect<false>(c, 0, 0, 0, 0);
    }
    if (whole) {
        return CollectWhole(c, flags, paint);
    }
    return Collect<true>(c, x0, x1, flags, paint);
}

int32_t RND_SpanCoverage_FinishLine(RND_SpanCoverage* c, uintptr_t paint, int32_t flags) {
    if (c->direct != 0) {
        return CollectDirect(c, flags, paint);
    }
    return CollectWhole(c, flags, paint);
}

bool RND_SpanCoverage_Covered(const RND_SpanCoverage* c, int32_t x) {
    if (c->direct != 0) {
        const RND_SpanNode* const n = c->nodes;
        for (uint32_t k = RND_SpanNodeAt(n, kRND_HeadNode).next; k != kRND_TailNode;
             k = RND_SpanNodeAt(n, k).next) {
            const ES_Edge& r = RND_SpanNodeAt(n, k).record;
            if (x >= r.x0 && x <= r.x1) {
                return true;
            }
        }
        return false;
    }
    return x >= 0 && x < c->bitWidth && ((c->covered[2 * (x >> 6)] >> (x & 63)) & 1) != 0;
}
