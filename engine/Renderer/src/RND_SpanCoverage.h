// Span coverage of one line: spans handed in from the topmost object down
// become non-overlapping span records; the first span to cover a pixel owns
// it. The covered pixels are kept as a row of bits, one a pixel, so a span
// finds its uncovered pieces a 64-pixel word at a time however many spans
// came before it; the bits are sized once and nothing is allocated per line.
//
// A piece is recorded by its first pixel only (a bit of the starts row and
// its flags and paint): it runs up to the next first pixel or uncovered
// pixel, because a later span cannot cover a pixel right after it without
// starting a piece there. So adding a span never looks for where its pieces
// end; Finish reads each record's end from the rows as it walks them.
#pragma once

#include <cstdint>

#include "ES_Types.h"
#include "SYS_Pool.h"

// A span taken straight on a direct line (see RND_SpanCoverage_StartDirect):
// a node of the list of the line's spans in x order, linked both ways by
// the nodes' byte offsets in the node array, so that a link reaches its
// node by one addition. It holds the span as the record Finish writes for
// it, so the finish copies it whole.
struct RND_SpanNode {
    ES_Edge record; // {flags, x0, x1, paint}
    uint32_t prev;
    uint32_t next;
    int64_t spare; // a node takes 32 bytes, a power of two
};
static_assert(sizeof(RND_SpanNode) == 32);
// The list's head and tail, as offsets.
constexpr uint32_t kRND_HeadNode = 0;
constexpr uint32_t kRND_TailNode = sizeof(RND_SpanNode);

// The node at byte offset `at` of the node array.
[[gnu::always_inline]] inline RND_SpanNode& RND_SpanNodeAt(RND_SpanNode* nodes, uint32_t at) {
    return *reinterpret_cast<RND_SpanNode*>(reinterpret_cast<char*>(nodes) + at);
}
[[gnu::always_inline]] inline const RND_SpanNode& RND_SpanNodeAt(const RND_SpanNode* nodes,
                                                                 uint32_t at) {
    return *reinterpret_cast<const RND_SpanNode*>(reinterpret_cast<const char*>(nodes) + at);
}

struct RND_SpanCoverage {
    // The two bit rows, a word of each in turn: covered[2 * w] holds pixels
    // 64 w .. 64 w + 63 (bit x % 64: pixel x is owned), covered[2 * w + 1]
    // the same pixels' starts bits (the first pixel of every piece emitted).
    // Side by side, a word's starts are reached from its covered word by a
    // fixed offset: a piece's start needs no pointer of its own, and both
    // rows are emptied at once.
    uint64_t* covered;
    int32_t fullWords; // words of the covered row with all 64 bits set
    // Whether a line was started and not finished: its spans may be left in
    // the rows, which the next line's start then empties.
    int32_t lineOpen;
    // pieceFlags[x], piecePaints[x]: the flags and paint of the piece whose
    // first pixel is x, where its starts bit is set; pieces are disjoint, so
    // no two share a first pixel. Two rows rather than one of records, so
    // that pixel x finds its entries without a multiplication.
    int32_t* pieceFlags;
    uintptr_t* piecePaints;
    int32_t words;    // words of each bit row in use (the page's width)
    int32_t rowWords; // words each bit row holds (the coverage's width)
    ES_Edge* result;  // the line's span records, filled by Finish
    int32_t bitWidth; // pixels in use (the page's width): spans are cut off there
    int32_t capacity; // the coverage's width
    int32_t pageWidth;
    int32_t pageHeight;
    SYS_JobMemory* memory;
    // The direct line: while `direct` is set, the line's spans so far are
    // disjoint and held as nodes in x order, the rows stay empty. The first
    // node is the list's head (ending at pixel -1), the second its tail
    // (starting at the width); `nodeEnd` is the offset of the first node not
    // in use, `lastNode` that of the node taken last, `blockNode` that of the
    // first node of the run of neighbours it belongs to.
    RND_SpanNode* nodes;
    uint32_t nodeEnd;
    uint32_t lastNode;
    uint32_t blockNode;
    int32_t direct;
};

// A coverage for lines of up to `width` pixels (at most 32,767) with a
// piece record for each, from the job memory's current pool; null when width
// is out of range or memory runs out.
RND_SpanCoverage* RND_SpanCoverage_Create(SYS_JobMemory* memory, int32_t width, int32_t height);
int RND_SpanCoverage_Destroy(RND_SpanCoverage* coverage);
// The page's width becomes the width spans are cut to (-1 when it is not in
// 1..the coverage's width); the rows start empty.
int RND_SpanCoverage_StartPage(RND_SpanCoverage* coverage, int32_t width, int32_t height);
int RND_SpanCoverage_EndPage(RND_SpanCoverage* coverage);
// Starts a line: the spans added from here to Finish are the line's, and
// `records` receives Finish's result. Finish and StartPage leave the rows
// empty, so the rows are emptied here only when the line before was left
// without its Finish.
int RND_SpanCoverage_StartLine(RND_SpanCoverage* coverage, ES_Edge* records);
// Makes the line just started a direct one: spans handed to AddDirect are
// kept as a list in x order instead of in the rows while each lies wholly in
// an uncovered gap just after the span taken last, just before the first
// of the run of spans that one belongs to, or a few nodes to the left of
// it, as the glyphs of a line of text come: left to right inside a
// glyph, glyph after glyph to the left. Such spans own all their pixels and
// are the pieces themselves, so the whole-line finish reads its records off
// the list. The first span that lies elsewhere ends the direct line: the
// list goes into the rows (LeaveDirect) and the line goes on as any other.
// Call it right after StartLine, before any span is added. A page wider
// than a record's ends reach (32,767 pixels) keeps its lines in the rows.
void RND_SpanCoverage_StartDirect(RND_SpanCoverage* coverage);
// Ends a direct line, if the line is one: its spans go into the rows. Call
// it before adding spans by any other routine than AddDirect.
void RND_SpanCoverage_LeaveDirect(RND_SpanCoverage* coverage);
// AddDirect for a span that lies neither just after the span taken last nor
// just before its run: it is taken straight when it lies in a gap a few
// nodes to the left of the span taken last (a run that began beside a
// margin), and ends the direct line otherwise.
int RND_SpanCoverage_AddDirectApart(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                                    int32_t x0, int32_t x1);
// AddCut for lines that may be direct (0 <= x0 <= x1 < width).
inline int RND_SpanCoverage_AddDirect(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                                      int32_t x0, int32_t x1);
// Records a piece {flags, u, v, paint} for each part [u, v] of [x0, x1] not
// yet covered, then marks [x0, x1] covered; Finish makes the line's records
// of them. Pixels beyond the width (the page's once a page started, else
// the coverage's) are cut off; nothing for x0 > x1. `paint` is a solid
// colour word (zero-extended) or the address of a raster paint record; it
// goes into the record's paint field whole.
inline int RND_SpanCoverage_Add(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                                int32_t x0, int32_t x1);
// Add for a span already cut to the width (0 <= x0 <= x1 < width).
inline int RND_SpanCoverage_AddCut(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                                   int32_t x0, int32_t x1);
// Add's general path: the span [x0, x1] (already cut to the width, x0 <= x1)
// taken a word at a time, whatever it meets: the word's newly owned pixels
// are covered and each run of them that starts in the word is recorded at
// its first pixel; a span inside one word takes a path of its own. Right
// for any span; AddCut sends it the ones it does not finish itself.
int RND_SpanCoverage_AddPieces(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                               int32_t x0, int32_t x1);
// AddPieces' two paths, which AddCut calls straight, as it knows already
// which one a span needs: a span over two words or more walked a word at a
// time, and one inside word x0 / 64 whose pixels are the bits of `mask`.
int RND_SpanCoverage_AddWords(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                              int32_t x0, int32_t x1);
int RND_SpanCoverage_AddInWord(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                               int32_t x0, uint64_t mask);
// Puts the pieces' records in x0 order into the result array, joining each
// run of neighbours (no uncovered pixel between them) with equal flags and
// paint into one; returns the number of records written and empties the
// coverage for the next line.
int32_t RND_SpanCoverage_Finish(RND_SpanCoverage* coverage);
// Finish with [x0, x1] under everything: the records of
// RND_SpanCoverage_Add(coverage, paint, flags, x0, x1) followed by
// RND_SpanCoverage_Finish, but each gap between the pieces becomes its
// record as Finish walks them, so a line's background costs one record a
// gap instead of a search of the covered row for every one.
int32_t RND_SpanCoverage_FinishUnder(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags,
                                     int32_t x0, int32_t x1);
// FinishUnder with the whole width [0, width - 1] under everything, a
// line's usual end, without cutting a span first.
int32_t RND_SpanCoverage_FinishLine(RND_SpanCoverage* coverage, uintptr_t paint, int32_t flags);
// Whether pixel x is covered on the current line.
bool RND_SpanCoverage_Covered(const RND_SpanCoverage* coverage, int32_t x);
// Whether every pixel of [0, width - 1] is covered on the current line, when
// every span of the line was cut to that width: nothing added from here on
// can own a pixel. False on a direct line, whose rows are empty: a short
// cut only, which a direct line does without. No word at or past width / 64 can then be full, so the
// words below it are all full exactly when the count says so; the word
// holding the last pixels is looked at only then (the covered row has a
// word to spare past the coverage's width for it).
inline bool RND_SpanCoverage_Whole(const RND_SpanCoverage* coverage, int32_t width) {
    const int32_t w = width >> 6;
    return coverage->fullWords == w &&
           (coverage->covered[2 * w] | (~uint64_t(0) << (width & 63))) == ~uint64_t(0);
}

// The paint field of a record as one word (colour word or record address).
inline uintptr_t RND_EdgePaint(const ES_Edge& edge) {
    uintptr_t word;
    static_assert(sizeof(word) == sizeof(edge.paint));
    __builtin_memcpy(&word, &edge.paint, sizeof(word));
    return word;
}
inline void RND_SetEdgePaint(ES_Edge& edge, uintptr_t word) {
    __builtin_memcpy(&edge.paint, &word, sizeof(word));
}

// Records the piece {flags, paint} that starts at pixel x, whose covered
// word is *at. `span` holds the bits of word x / 64 that the span covers
// from x on: its lowest is x's, taken without a shift by x (the caller has
// the mask at hand already).
[[gnu::always_inline]] inline void RND_SpanCoverage_StartPiece(RND_SpanCoverage* c, uintptr_t paint,
                                                               int32_t flags, int32_t x,
                                                               uint64_t span, uint64_t* at) {
    c->pieceFlags[x] = flags;
    c->piecePaints[x] = paint;
    at[1] |= span & (0 - span);
}

// Add for a span already cut to the width (0 <= x0 <= x1 < width). Most
// spans lie in one word of the row, or in two, and are either wholly covered
// already (nothing to do) or not covered at all (one piece): both are told
// by one test on each word and handled here, without a call; wider spans and
// the rest go the general path.
[[gnu::always_inline]] inline int RND_SpanCoverage_AddCut(RND_SpanCoverage* c, uintptr_t paint,
                                                          int32_t flags, int32_t x0, int32_t x1) {
    const int32_t w = x0 >> 6;
    const uint64_t all = ~uint64_t(0);
    if (w != x1 >> 6) {
        if (w + 1 == x1 >> 6) {
            const uint64_t head = all << (x0 & 63);
            const uint64_t tail = all >> (~x1 & 63);
            uint64_t* const at = c->covered + 2 * w;
            const uint64_t a = at[0];
            const uint64_t b = at[2];
            if ((~a & head) == 0 && (~b & tail) == 0) {
                return 0;
            }
            if (((a & head) | (b & tail)) == 0) {
                const uint64_t na = a | head;
                const uint64_t nb = b | tail;
                at[0] = na;
                at[2] = nb;
                c->fullWords += int32_t(na == all) + int32_t(nb == all);
                RND_SpanCoverage_StartPiece(c, paint, flags, x0, head, at);
                return 0;
            }
        }
        return RND_SpanCoverage_AddWords(c, paint, flags, x0, x1);
    }
    // x1 - x0 + 1 bits (at most 64) moved up to x0's.
    const uint64_t bits = (all >> (~(x1 - x0) & 63)) << (x0 & 63);
    uint64_t* at = c->covered + 2 * w;
    const uint64_t word = *at;
    if ((word & bits) != 0) {
        return (word & bits) == bits ? 0 : RND_SpanCoverage_AddInWord(c, paint, flags, x0, bits);
    }
    const uint64_t now = word | bits;
    *at = now;
    if (now == all) {
        ++c->fullWords;
    }
    RND_SpanCoverage_StartPiece(c, paint, flags, x0, bits, at);
    return 0;
}

inline int RND_SpanCoverage_Add(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                                int32_t x1) {
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= c->bitWidth ? c->bitWidth - 1 : x1;
    if (x0 > x1) {
        return 0;
    }
    return RND_SpanCoverage_AddCut(c, paint, flags, x0, x1);
}

// Takes [x0, x1] straight on a direct line as a new node between the nodes
// `before` and `after` (the gap between them holds it) and makes it the node
// taken last; its offset.
[[gnu::always_inline]] inline uint32_t RND_SpanCoverage_LinkNode(RND_SpanCoverage* c,
                                                                 uint32_t before, uint32_t after,
                                                                 uintptr_t paint, int32_t flags,
                                                                 int32_t x0, int32_t x1) {
    RND_SpanNode* const n = c->nodes;
    const uint32_t k = c->nodeEnd;
    c->nodeEnd = k + uint32_t(sizeof(RND_SpanNode));
    RND_SpanNode& node = RND_SpanNodeAt(n, k);
    node.record.flags = flags;
    node.record.x0 = int16_t(x0);
    node.record.x1 = int16_t(x1);
    RND_SetEdgePaint(node.record, paint);
    node.prev = before;
    node.next = after;
    RND_SpanNodeAt(n, before).next = k;
    RND_SpanNodeAt(n, after).prev = k;
    c->lastNode = k;
    return k;
}

[[gnu::always_inline]] inline int RND_SpanCoverage_AddDirect(RND_SpanCoverage* c, uintptr_t paint,
                                                             int32_t flags, int32_t x0,
                                                             int32_t x1) {
    if (c->direct == 0) {
        return RND_SpanCoverage_AddCut(c, paint, flags, x0, x1);
    }
    RND_SpanNode* const n = c->nodes;
    auto at = [n](uint32_t k) -> const RND_SpanNode& { return RND_SpanNodeAt(n, k); };
    const uint32_t last = c->lastNode;
    uint32_t before;
    uint32_t after;
    // A direct line's pixels fit a record's ends (StartDirect): the ends
    // are compared as such, straight with the nodes' records in memory.
    const int16_t u0 = int16_t(x0);
    const int16_t u1 = int16_t(x1);
    if (u0 > at(last).record.x1 && u1 < at(at(last).next).record.x0) {
        // Just after the span taken last: the run of neighbours goes on.
        before = last;
        after = at(last).next;
    } else {
        // Just before the run's first node: a new run starts there.
        const uint32_t block = c->blockNode;
        if (!(u1 < at(block).record.x0 && u0 > at(at(block).prev).record.x1)) {
            return RND_SpanCoverage_AddDirectApart(c, paint, flags, x0, x1);
        }
        before = at(block).prev;
        after = block;
        c->blockNode = c->nodeEnd;
    }
    RND_SpanCoverage_LinkNode(c, before, after, paint, flags, x0, x1);
    return 0;
}
