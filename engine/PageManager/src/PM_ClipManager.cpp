// The clip manager's slots, node pools, set operations, moves, clipping of
// spans and rectangles, and the save stack (see PM_ClipManager.h).
#include "PM_ClipManager.h"

#include <algorithm>
#include <cstring>

#include "PM_Generator.h"
#include "SYS_Report.h"

const char* const PM_CLIP_MODULE =
    "..\\..\\..\\..\\Library\\Velmont\\PageManager\\src\\PM_ClipManager";

namespace {

// Reports under this module's name with one of the PM_CLIP_LINE_ constants. Callers return the
// answer as their own result, so one failure may be reported again on each level it passes
// through.
int Fail(int line) {
    return SYS_ReportFailure(PM_CLIP_MODULE, line);
}

// --- Node pool -------------------------------------------------------------------

PM_NodeChunk* PM_NodePool_NewChunk(SYS_JobMemory* m, int32_t capacity) {
    auto* chunk = static_cast<PM_NodeChunk*>(SYS_Alloc(m, sizeof(PM_NodeChunk)));
    if (chunk == nullptr) {
        return nullptr;
    }
    chunk->nodes = static_cast<PM_ClipNode*>(SYS_Alloc(m, size_t(capacity) * sizeof(PM_ClipNode)));
    // A chunk record without nodes is useless, so it is given back and the caller sees only null.
    if (chunk->nodes == nullptr) {
        SYS_Free(m, chunk);
        return nullptr;
    }
    chunk->next = nullptr;
    // Counts the nodes handed out from the array so far. The array is not cleared here; a node
    // gets its next field in PM_NodePool_Alloc and its span from whoever asked for it.
    chunk->taken = 0;
    chunk->capacity = capacity;
    chunk->owned = 1;
    return chunk;
}

void PM_NodePool_FreeChunk(SYS_JobMemory* m, PM_NodeChunk* chunk) {
    // The node array goes first because its address is held in the chunk record, and only when the
    // chunk owns it.
    if (chunk->owned) {
        SYS_Free(m, chunk->nodes);
    }
    SYS_Free(m, chunk);
}

// --- Slots -----------------------------------------------------------------------

// One clip slot: the current clip or the figure.
struct Slot {
    // Index of the first node of each page line, 0 for a line without spans. The indexes mean
    // something only in the pool of the same slot.
    uint32_t* lines;
    PM_NodePool* pool;
    // The kind and rectangle point into the manager, while lines and pool are copies of its
    // pointers. A Slot must therefore not be kept across PM_ClipManager_SwapSlots, or it would mix
    // the two slots.
    int32_t* kind;
    PM_ClipRect* rect;
};

Slot CurrentSlot(PM_ClipManager* c) {
    return Slot{c->currentLines, c->currentPool, &c->currentKind, &c->currentRect};
}

Slot FigureSlot(PM_ClipManager* c) {
    return Slot{c->figureLines, c->figurePool, &c->figureKind, &c->figureRect};
}

// Empties a slot without walking its lines: the heads are zeroed and the pool is reset as a whole.
// The two belong together, since a head left over would name a node that the pool hands out again.
void ClearSlot(const Slot& s, int32_t lines) {
    if (lines > 0) {
        std::memset(s.lines, 0, size_t(lines) * sizeof(uint32_t));
    }
    *s.kind = PM_CLIPKIND_EMPTY;
    *s.rect = PM_ClipRect{0, 0, 0, 0};
    PM_NodePool_Reset(s.pool);
}

PM_ClipNode* At(const PM_NodePool* pool, uint32_t node) {
    return PM_NodePool_At(pool, node);
}

// Gives every node of a line back to the pool.
void FreeLine(PM_NodePool* pool, uint32_t* head) {
    for (uint32_t n = *head; n != 0;) {
        // Read before the node is freed, because the pool reuses the next field to chain its free
        // nodes.
        const uint32_t next = At(pool, n)->next;
        PM_NodePool_Free(pool, n);
        n = next;
    }
    *head = 0;
}

// --- Line operations (false when no node could be had; the line keeps what
// was changed so far) ----------------------------------------------------------------

// Node n, the first of its line that reaches x0, widened over x0..x1; the
// spans the widened one then reaches join it.
void Widen(PM_NodePool* p, uint32_t n, int32_t x0, int32_t x1) {
    PM_ClipNode* node = At(p, n);
    node->x0 = int16_t(std::min<int32_t>(node->x0, x0));
    node->x1 = int16_t(std::max<int32_t>(node->x1, x1));
    // Span ends are inclusive, so this joins spans that share a pixel. Spans that only touch, such
    // as 0..4 and 5..9, stay apart until MergeLine joins them.
    while (node->next != 0 && At(p, node->next)->x0 <= node->x1) {
        const uint32_t m = node->next;
        PM_ClipNode* absorbed = At(p, m);
        node->x1 = std::max(node->x1, absorbed->x1);
        node->next = absorbed->next;
        PM_NodePool_Free(p, m);
    }
}

// The union of x0..x1 into a line, the walk started at *link (the head, or
// the next field of a node whose span starts at or left of x0); *last
// receives the node holding x0..x1 afterwards.
bool UnionFrom(PM_NodePool* p, uint32_t* link, int32_t x0, int32_t x1, uint32_t* last) {
    // Spans that end left of x0 are passed over. Working on the link rather than on the node lets
    // the head and a next field be updated in the same way.
    while (*link != 0 && At(p, *link)->x1 < x0) {
        link = &At(p, *link)->next;
    }
    // The new span lies in a gap or after the last span, so it needs a node of its own, placed
    // before *link to keep the line sorted.
    if (*link == 0 || At(p, *link)->x0 > x1) {
        const uint32_t n = PM_NodePool_Alloc(p);
        if (n == 0) {
            return false;
        }
        PM_ClipNode* node = At(p, n);
        node->x0 = int16_t(x0);
        node->x1 = int16_t(x1);
        node->next = *link;
        *link = n;
        *last = n;
        return true;
    }
    *last = *link;
    // With 10..20 and 30..40 on the line, adding 15..32 widens the first span to 10..32, which
    // then reaches 30 and absorbs the second: 10..40 remains.
    Widen(p, *link, x0, x1);
    return true;
}

// The union from the head of the line, for callers that have no use for the node it ended on.
bool UnionLine(PM_NodePool* p, uint32_t* head, int32_t x0, int32_t x1) {
    uint32_t last = 0;
    return UnionFrom(p, head, x0, x1, &last);
}

// Removes x0..x1 from a sorted line. Each span is passed over, dropped, split or trimmed at one
// end; only the split needs a new node, so only the split can fail.
bool SubtractLine(PM_NodePool* p, uint32_t* head, int32_t x0, int32_t x1) {
    uint32_t* link = head;
    while (*link != 0) {
        PM_ClipNode* node = At(p, *link);
        if (node->x1 < x0) {
            link = &node->next;
            continue;
        }
        if (node->x0 > x1) {
            break;
        }
        // The span is covered completely and leaves the line. The link stays where it is, as it
        // now names the following span.
        if (node->x0 >= x0 && node->x1 <= x1) {
            const uint32_t gone = *link;
            *link = node->next;
            PM_NodePool_Free(p, gone);
            continue;
        }
        if (node->x0 < x0 && node->x1 > x1) {
            // Taken before the span is changed, so a failure leaves it whole. Taking 20..30 out of
            // 10..50 leaves 10..19 in the old node and puts 31..50 in this one.
            const uint32_t r = PM_NodePool_Alloc(p);
            if (r == 0) {
                return false;
            }
            PM_ClipNode* right = At(p, r);
            right->x0 = int16_t(x1 + 1);
            right->x1 = node->x1;
            right->next = node->next;
            node->x1 = int16_t(x0 - 1);
            node->next = r;
            return true;
        }
        // Only the right end is covered: 10..25 less 20..30 becomes 10..19, and later spans may
        // still be covered.
        if (node->x0 < x0) {
            node->x1 = int16_t(x0 - 1);
            link = &node->next;
            continue;
        }
        // Only the left end is covered: 25..40 less 20..30 becomes 31..40. Later spans start
        // further right, so the walk is over.
        node->x0 = int16_t(x1 + 1);
        break;
    }
    return true;
}

// Flips the pixels x0..x1 of a sorted line, moving c from left to right: uncovered stretches
// become spans and covered ones are cut out. With 10..20 on the line, flipping 15..30 first trims
// the span to 10..14, then adds 21..30. The result may hold touching spans, which
// PM_ClipManager_MergeSpans can join once the figure is the current clip.
bool XorLine(PM_NodePool* p, uint32_t* head, int32_t x0, int32_t x1) {
    int32_t c = x0; // first pixel of x0..x1 not handled yet
    uint32_t* link = head;
    // Puts a new span in front of *link and returns its node, or 0 when the pool has none. The
    // link itself is not advanced, so a caller that goes on must step past the new node.
    auto insert = [&](int32_t a, int32_t b) -> uint32_t {
        const uint32_t n = PM_NodePool_Alloc(p);
        if (n != 0) {
            PM_ClipNode* node = At(p, n);
            node->x0 = int16_t(a);
            node->x1 = int16_t(b);
            node->next = *link;
            *link = n;
        }
        return n;
    };
    while (c <= x1) {
        PM_ClipNode* node = *link != 0 ? At(p, *link) : nullptr;
        // No span covers the rest of the range, so it becomes one span and the work is done.
        if (node == nullptr || node->x0 > x1) {
            return insert(c, x1) != 0;
        }
        if (node->x1 < c) {
            link = &node->next;
            continue;
        }
        if (node->x0 > c) {
            // The uncovered part before this span.
            const uint32_t n = insert(c, node->x0 - 1);
            if (n == 0) {
                return false;
            }
            // Steps past the new node, so that the next round meets the covering span with c at
            // its first pixel.
            link = &At(p, n)->next;
            c = node->x0;
            continue;
        }
        // node->x0 <= c <= node->x1: the covered part leaves the span.
        const int32_t e = std::min<int32_t>(node->x1, x1);
        const bool left = node->x0 < c;
        const bool right = node->x1 > e;
        // The flipped range lies strictly inside one span: 10..50 flipped over 20..30 leaves
        // 10..19 and a new 31..50. Nothing of the range is left after that.
        if (left && right) {
            const int32_t oldEnd = node->x1;
            node->x1 = int16_t(c - 1);
            link = &node->next;
            return insert(e + 1, oldEnd) != 0;
        }
        if (left) {
            node->x1 = int16_t(c - 1);
            link = &node->next;
        } else if (right) {
            node->x0 = int16_t(e + 1);
        } else {
            const uint32_t gone = *link;
            *link = node->next;
            PM_NodePool_Free(p, gone);
        }
        // The stretch up to e is finished; when the span ended before x1, the next round looks at
        // what follows it.
        c = e + 1;
    }
    return true;
}

// Joins touching spans (x1 + 1 of one equal to x0 of the next) of a line.
void MergeLine(PM_NodePool* p, uint32_t head) {
    for (uint32_t n = head; n != 0;) {
        PM_ClipNode* node = At(p, n);
        // After a join the same node is looked at again, so 0..4, 5..9 and 10..12 end up as one
        // span 0..12.
        if (node->next != 0 && At(p, node->next)->x0 == node->x1 + 1) {
            const uint32_t m = node->next;
            node->x1 = At(p, m)->x1;
            node->next = At(p, m)->next;
            PM_NodePool_Free(p, m);
            continue;
        }
        n = node->next;
    }
}

// The page lines a box of rows y0..y1 touches.
bool PageRows(const PM_ClipManager* c, int32_t y0, int32_t y1, int32_t* first, int32_t* last) {
    *first = std::max(y0, 0);
    *last = std::min(y1, c->pageHeight - 1);
    return *first <= *last;
}

// The rectangle figure becomes a free figure holding its rectangle.
bool FigureToSpans(PM_ClipManager* c) {
    // Each row takes one node, so a rectangle over rows 100..299 needs 200 of them. The rows are
    // used as line indexes unchecked, which relies on PM_ClipManager_UnionBox having limited the
    // rectangle to the page.
    const PM_ClipRect r = c->figureRect;
    c->figureKind = PM_CLIPKIND_FIGURE;
    for (int32_t y = r.y0; y <= r.y1; ++y) {
        if (!UnionLine(c->figurePool, &c->figureLines[y], r.x0, r.x1)) {
            return false;
        }
    }
    return true;
}

// Prepares the figure for a span operation: empty becomes a free figure
// without spans (unless `keepEmpty`), a rectangle becomes spans. False after
// a report.
bool PrepareFigure(PM_ClipManager* c, bool keepEmpty, bool* skip) {
    *skip = false;
    // Subtraction asks to keep an empty figure, since there is nothing to take away from it; union
    // and xor need a figure that can hold spans.
    if (c->figureKind == PM_CLIPKIND_EMPTY) {
        if (keepEmpty) {
            *skip = true;
            return true;
        }
        c->figureKind = PM_CLIPKIND_FIGURE;
    } else if (c->figureKind == PM_CLIPKIND_RECT && !FigureToSpans(c)) {
        Fail(PM_CLIP_LINE_RECT_TO_SPANS);
        return false;
    }
    return true;
}

// True for a span without any pixel on the page, including one whose ends are reversed.
bool Offscreen(const PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    return x1 < x0 || y < 0 || y >= c->pageHeight || x1 < 0 || x0 >= c->pageWidth;
}

// Every page line y0..y1 of a box through a span operation; the first
// failure stops the box and is reported.
int BoxRows(PM_ClipManager* c, PM_ClipSpanOperation op, int32_t x0, int32_t y0, int32_t x1,
            int32_t y1) {
    int32_t first;
    int32_t last;
    // A box wholly above or below the page is no failure; it has no rows to work on.
    if (!PageRows(c, y0, y1, &first, &last)) {
        return 0;
    }
    for (int32_t y = first; y <= last; ++y) {
        if (op(c, y, x0, x1) != 0) {
            return Fail(PM_CLIP_LINE_BOX);
        }
    }
    return 0;
}

// Hands one visible piece to the generator.
int Emit(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    // Spans carry 16-bit coordinates, so the piece has to fit them; callers hand over pieces
    // already limited by the clip.
    const PM_Span span{int16_t(y), int16_t(x0), int16_t(x1)};
    return PM_Generator_FillIntSpan(c->generator, &span) != 0 ? Fail(PM_CLIP_LINE_GENERATOR) : 0;
}

// Calls f(a, b) for each piece of x0..x1 that line y of the current clip
// lets pass, left to right; stops at the first non-zero result.
template <typename F> int ForVisible(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1, F f) {
    // The line is checked here because it indexes the line heads below. An empty clip ends in the
    // default case, where nothing is visible.
    if (x1 < x0 || y < 0 || y >= c->pageHeight) {
        return 0;
    }
    switch (c->currentKind) {
    case PM_CLIPKIND_RECT: {
        const PM_ClipRect& r = c->currentRect;
        if (y < r.y0 || y > r.y1 || x1 < r.x0 || x0 > r.x1) {
            return 0;
        }
        // Both ranges are inclusive, so the larger start and the smaller end bound the common
        // part: 5..50 through 10..40 gives 10..40.
        return f(std::max(x0, r.x0), std::min(x1, r.x1));
    }
    case PM_CLIPKIND_FIGURE:
        for (uint32_t n = c->currentLines[y]; n != 0;) {
            const PM_ClipNode* node = At(c->currentPool, n);
            // The spans are sorted, so none after this one can reach the range.
            if (node->x0 > x1) {
                break;
            }
            if (node->x1 >= x0) {
                // The callback may edit the figure but not the current clip, whose nodes this walk
                // still follows afterwards.
                const int r = f(std::max<int32_t>(x0, node->x0), std::min<int32_t>(x1, node->x1));
                if (r != 0) {
                    return r;
                }
            }
            n = node->next;
        }
        return 0;
    default:
        return 0;
    }
}

// Clearing the entry lets the same level be released again without freeing the record twice.
void ReleaseSaved(PM_ClipManager* c, int32_t level) {
    if (c->saveStack[level] != nullptr) {
        SYS_Free(c->jobMemory, c->saveStack[level]);
        c->saveStack[level] = nullptr;
    }
}

} // namespace

// --- Node pool -------------------------------------------------------------------

PM_NodePool* PM_NodePool_Create(SYS_JobMemory* m, int32_t chunkBytes, int32_t limitBytes) {
    // At least one node has to fit in a chunk, otherwise the capacity found below would promise
    // more than the chunk size allows.
    if (m == nullptr || chunkBytes < int32_t(sizeof(PM_ClipNode)) || limitBytes < 0) {
        return nullptr;
    }
    int32_t shift = 0;
    // Finds the largest power of two that fits. If 100 nodes fit, shift ends at 6 and a chunk
    // holds 64; a power of two lets a node index be composed with a shift.
    while ((int64_t(2) << shift) <= chunkBytes / int32_t(sizeof(PM_ClipNode))) {
        ++shift;
    }
    const int32_t capacity = int32_t(1) << shift;
    auto* pool = static_cast<PM_NodePool*>(SYS_Alloc(m, sizeof(PM_NodePool)));
    if (pool == nullptr) {
        return nullptr;
    }
    *pool = PM_NodePool{};
    pool->jobMemory = m;
    pool->shift = shift;
    // The limit is on nodes in use, not on memory held. Fewer bytes than one node give a limit of
    // 0, and each allocation then fails.
    pool->nodeLimit = limitBytes / int32_t(sizeof(PM_ClipNode));
    pool->chunkSize = capacity * int32_t(sizeof(PM_ClipNode));
    pool->directorySize = 8;
    pool->directory = static_cast<PM_NodeChunk**>(SYS_Alloc(m, 8 * sizeof(PM_NodeChunk*)));
    // The first chunk is made only if the directory could be had, so the single test below covers
    // both failures.
    pool->firstChunk = pool->directory != nullptr ? PM_NodePool_NewChunk(m, capacity) : nullptr;
    if (pool->firstChunk == nullptr) {
        if (pool->directory != nullptr) {
            SYS_Free(m, pool->directory);
        }
        SYS_Free(m, pool);
        return nullptr;
    }
    pool->directory[0] = pool->firstChunk;
    pool->chunkCount = 1;
    pool->currentChunk = pool->firstChunk;
    pool->currentCapacity = capacity;
    pool->bytesHeld = pool->chunkSize;
    return pool;
}

// Returns the index of a node whose next field is 0 and whose span is not set, or 0 when the limit
// or the memory is exhausted. Recycled nodes go first, then the current chunk, then a new one.
uint32_t PM_NodePool_Alloc(PM_NodePool* pool) {
    if (pool->inUse >= pool->nodeLimit) {
        return 0;
    }
    uint32_t index;
    if (pool->freeList != 0) {
        index = pool->freeList;
        pool->freeList = At(pool, index)->next;
    } else {
        PM_NodeChunk* chunk = pool->currentChunk;
        if (chunk->taken >= chunk->capacity) {
            // The directory doubles when full, from 8 entries to 16. Only the chunk pointers are
            // copied; the nodes stay where they are, so pointers to nodes held by the line
            // operations remain good.
            if (pool->chunkCount == pool->directorySize) {
                const int32_t size = pool->directorySize * 2;
                auto* grown = static_cast<PM_NodeChunk**>(
                    SYS_Alloc(pool->jobMemory, size_t(size) * sizeof(PM_NodeChunk*)));
                if (grown == nullptr) {
                    return 0;
                }
                std::memcpy(grown, pool->directory,
                            size_t(pool->chunkCount) * sizeof(PM_NodeChunk*));
                SYS_Free(pool->jobMemory, pool->directory);
                pool->directory = grown;
                pool->directorySize = size;
            }
            chunk = PM_NodePool_NewChunk(pool->jobMemory, pool->currentCapacity);
            if (chunk == nullptr) {
                return 0;
            }
            // Linked only after every allocation has succeeded, so a failed growth leaves the
            // chunk list and the counts as they were.
            pool->currentChunk->next = chunk;
            pool->currentChunk = chunk;
            pool->directory[pool->chunkCount++] = chunk;
            pool->bytesHeld += pool->chunkSize;
        }
        // Indexes start at 1 because 0 means no node. With shift 6, the node after three taken
        // ones in the second chunk gets 64 + 3 + 1 = 68.
        index = (uint32_t(pool->chunkCount - 1) << pool->shift) + uint32_t(chunk->taken) + 1;
        ++chunk->taken;
    }
    At(pool, index)->next = 0;
    ++pool->inUse;
    return index;
}

// Puts the node at the front of the free list and overwrites its next field, so callers read that
// field first. The node must already be off its line. The releases count tells
// PM_ClipManager_UnionSpan that a remembered node may be gone.
void PM_NodePool_Free(PM_NodePool* pool, uint32_t node) {
    if (node == 0) {
        return;
    }
    At(pool, node)->next = pool->freeList;
    pool->freeList = node;
    --pool->inUse;
    ++pool->releases;
}

// Drops all nodes at once and keeps only the first chunk. Indexes held elsewhere become
// meaningless, so the line heads must be cleared along with it; the raised releases count makes a
// remembered union node stale.
void PM_NodePool_Reset(PM_NodePool* pool) {
    ++pool->releases;
    for (PM_NodeChunk* chunk = pool->firstChunk->next; chunk != nullptr;) {
        PM_NodeChunk* next = chunk->next;
        PM_NodePool_FreeChunk(pool->jobMemory, chunk);
        chunk = next;
    }
    pool->firstChunk->next = nullptr;
    pool->firstChunk->taken = 0;
    pool->currentChunk = pool->firstChunk;
    pool->chunkCount = 1;
    pool->freeList = 0;
    pool->inUse = 0;
    pool->bytesHeld = pool->chunkSize;
}

int32_t PM_NodePool_InUse(const PM_NodePool* pool) {
    return pool->inUse;
}

// Accepts null, so a manager that got only one of its pools can be taken down too. The reset frees
// the later chunks and leaves the first one to be freed here.
void PM_NodePool_Destroy(PM_NodePool* pool) {
    if (pool == nullptr) {
        return;
    }
    PM_NodePool_Reset(pool);
    PM_NodePool_FreeChunk(pool->jobMemory, pool->firstChunk);
    SYS_Free(pool->jobMemory, pool->directory);
    SYS_Free(pool->jobMemory, pool);
}

// --- Life ------------------------------------------------------------------------

PM_ClipManager* PM_ClipManager_Create(SYS_JobMemory* m, int32_t maxWidth, int32_t maxHeight,
                                      int32_t maxSaveLevel, PM_Generator* generator) {
    // The line arrays and the save stack are sized from these maxima, so negative values are
    // refused before anything is allocated.
    if (m == nullptr || generator == nullptr || maxWidth < 0 || maxHeight < 0 || maxSaveLevel < 0) {
        return nullptr;
    }
    auto* c = static_cast<PM_ClipManager*>(SYS_Alloc(m, sizeof(PM_ClipManager)));
    if (c == nullptr) {
        return nullptr;
    }
    *c = PM_ClipManager{};
    c->jobMemory = m;
    c->maxWidth = maxWidth;
    c->maxHeight = maxHeight;
    c->maxSaveLevel = maxSaveLevel;
    c->generator = generator;
    // At least one line, so a height of 0 still asks for a real allocation.
    const size_t lines = size_t(std::max(maxHeight, 1)) * sizeof(uint32_t);
    c->figurePool = PM_NodePool_Create(m, PM_CLIP_CHUNK_BYTES, PM_CLIP_LIMIT_BYTES);
    c->currentPool = PM_NodePool_Create(m, PM_CLIP_CHUNK_BYTES, PM_CLIP_LIMIT_BYTES);
    c->currentLines = static_cast<uint32_t*>(SYS_Alloc(m, lines));
    c->figureLines = static_cast<uint32_t*>(SYS_Alloc(m, lines));
    c->saveStack = static_cast<PM_ClipSaveRecord**>(
        SYS_Alloc(m, size_t(maxSaveLevel + 1) * sizeof(PM_ClipSaveRecord*)));
    if (c->figurePool == nullptr || c->currentPool == nullptr || c->currentLines == nullptr ||
        c->figureLines == nullptr || c->saveStack == nullptr) {
        PM_ClipManager_Destroy(c);
        return nullptr;
    }
    std::memset(c->currentLines, 0, lines);
    std::memset(c->figureLines, 0, lines);
    std::memset(c->saveStack, 0, size_t(maxSaveLevel + 1) * sizeof(PM_ClipSaveRecord*));
    return c;
}

// Frees what the manager owns and skips members that are null. The saved records go before the
// stack that points to them, and the manager itself goes last.
int PM_ClipManager_Destroy(PM_ClipManager* c) {
    if (c == nullptr) {
        return 0;
    }
    SYS_JobMemory* m = c->jobMemory;
    PM_ClipManager_DropKept(c);
    if (c->saveStack != nullptr) {
        for (int32_t level = 0; level <= c->maxSaveLevel; ++level) {
            ReleaseSaved(c, level);
        }
        SYS_Free(m, c->saveStack);
    }
    if (c->imageSpans != nullptr) {
        SYS_Free(m, c->imageSpans);
    }
    if (c->currentLines != nullptr) {
        SYS_Free(m, c->currentLines);
    }
    if (c->figureLines != nullptr) {
        SYS_Free(m, c->figureLines);
    }
    PM_NodePool_Destroy(c->figurePool);
    PM_NodePool_Destroy(c->currentPool);
    SYS_Free(m, c);
    return 0;
}

// Starts a page with the whole page as clip, an empty figure and an empty save stack. The height
// must not exceed maxHeight, because the line arrays were sized for that.
void PM_ClipManager_StartPage(PM_ClipManager* c, int32_t width, int32_t height) {
    c->pageWidth = width;
    c->pageHeight = height;
    c->state = PM_CLIPSTATE_DRAW;
    c->imageOpen = 0;
    c->imageSpanCount = 0;
    if (c->imageSpans != nullptr) {
        SYS_Free(c->jobMemory, c->imageSpans);
        c->imageSpans = nullptr;
    }
    for (int32_t level = 0; level <= c->maxSaveLevel; ++level) {
        ReleaseSaved(c, level);
    }
    c->saveLevel = 0;
    // Clears maxHeight lines, not just this page's, as an earlier page may have been taller and
    // left heads further down.
    ClearSlot(CurrentSlot(c), c->maxHeight);
    ClearSlot(FigureSlot(c), c->maxHeight);
    PM_ClipManager_InitClip(c);
}

// --- Slots -----------------------------------------------------------------------

int PM_ClipManager_ClearClip(PM_ClipManager* c) {
    ClearSlot(CurrentSlot(c), c->pageHeight);
    return 0;
}

int PM_ClipManager_ClearFigure(PM_ClipManager* c) {
    ClearSlot(FigureSlot(c), c->pageHeight);
    return 0;
}

// Exchanges the slots by pointer, without copying a span, so a finished figure becomes the current
// clip at once. Lines, pool, kind and rectangle must change together, since node indexes belong to
// one pool.
int PM_ClipManager_SwapSlots(PM_ClipManager* c) {
    std::swap(c->currentLines, c->figureLines);
    std::swap(c->currentPool, c->figurePool);
    std::swap(c->currentKind, c->figureKind);
    std::swap(c->currentRect, c->figureRect);
    return 0;
}

int PM_ClipManager_InitClip(PM_ClipManager* c) {
    PM_ClipManager_ClearClip(c);
    c->currentKind = PM_CLIPKIND_RECT;
    // The initializers stand in the order x1, y1, x0, y0. A page of 600 by 800 gives columns
    // 0..599 and rows 0..799.
    c->currentRect = PM_ClipRect{c->pageWidth - 1, c->pageHeight - 1, 0, 0};
    return 0;
}

// Joins touching spans of the current clip, which saves nodes and later pieces while the covered
// pixels stay the same. Only a free figure has spans to join.
int PM_ClipManager_MergeSpans(PM_ClipManager* c) {
    if (c->currentKind == PM_CLIPKIND_FIGURE) {
        for (int32_t y = 0; y < c->pageHeight; ++y) {
            MergeLine(c->currentPool, c->currentLines[y]);
        }
    }
    return 0;
}

// Moves the current clip by (dx, dy) and cuts off what leaves the page. Nothing comes back in from
// outside: a later move the other way does not restore the part cut off.
int PM_ClipManager_Offset(PM_ClipManager* c, int32_t dx, int32_t dy) {
    const int64_t w = c->pageWidth;
    const int64_t h = c->pageHeight;
    if (c->currentKind == PM_CLIPKIND_RECT) {
        PM_ClipRect& r = c->currentRect;
        // The sums are made in 64 bits, so that a large offset cannot overflow before it is
        // limited to the page.
        int64_t x0 = r.x0;
        int64_t y0 = r.y0;
        int64_t x1 = r.x1;
        int64_t y1 = r.y1;
        bool empty = false;
        if (dy < 0) {
            // Only the leading edge needs limiting. Rows 10..20 moved by -15 become 0..5; moved by
            // -25 the last row would be -5, so nothing is left.
            empty = y1 + dy < 0;
            y0 = std::max<int64_t>(y0 + dy, 0);
            y1 += dy;
        } else if (dy > 0) {
            empty = y0 + dy >= h;
            y0 += dy;
            y1 = std::min<int64_t>(y1 + dy, h - 1);
        }
        // A clip already lost vertically is not moved sideways, which could otherwise overwrite
        // the empty result.
        if (!empty && dx < 0) {
            empty = x1 + dx < 0;
            x0 = std::max<int64_t>(x0 + dx, 0);
            x1 += dx;
        } else if (!empty && dx > 0) {
            empty = x0 + dx >= w;
            x0 += dx;
            x1 = std::min<int64_t>(x1 + dx, w - 1);
        }
        if (empty) {
            PM_ClipManager_ClearClip(c);
        } else {
            r = PM_ClipRect{int32_t(x1), int32_t(y1), int32_t(x0), int32_t(y0)};
        }
        return 0;
    }
    if (c->currentKind != PM_CLIPKIND_FIGURE) {
        return 0;
    }
    PM_NodePool* pool = c->currentPool;
    uint32_t* lines = c->currentLines;
    const int32_t height = c->pageHeight;
    if (dy < 0) {
        // Widened before the sign is changed, since the smallest 32-bit value has no 32-bit
        // opposite. The limit to the page height means that a larger move just empties every line.
        const int64_t shift = std::min<int64_t>(-int64_t(dy), height);
        for (int64_t i = 0; i < shift; ++i) {
            FreeLine(pool, &lines[i]); // lines that move above line 0
        }
        for (int64_t i = 0; i + shift < height; ++i) {
            lines[i] = lines[i + shift];
        }
        // These heads have been moved, not copied: left in place, two lines would share the same
        // nodes and free them twice.
        for (int64_t i = height - shift; i < height; ++i) {
            lines[i] = 0;
        }
    } else if (dy > 0) {
        const int64_t shift = std::min<int64_t>(dy, height);
        for (int64_t i = height - shift; i < height; ++i) {
            FreeLine(pool, &lines[i]); // lines that move below the last line
        }
        // Runs downwards for the same reason that the move up runs upwards: each source line must
        // be read before it is overwritten.
        for (int64_t i = height - 1; i - shift >= 0; --i) {
            lines[i] = lines[i - shift];
        }
        for (int64_t i = 0; i < shift; ++i) {
            lines[i] = 0;
        }
    }
    if (dx == 0) {
        return 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint32_t* link = &lines[y];
        while (*link != 0) {
            PM_ClipNode* node = At(pool, *link);
            const int64_t a = int64_t(node->x0) + dx;
            const int64_t b = int64_t(node->x1) + dx;
            // The span has left the page on the left. The link already names the next span, so the
            // loop goes on without stepping.
            if (dx < 0 && b < 0) {
                const uint32_t gone = *link;
                *link = node->next;
                PM_NodePool_Free(pool, gone);
                continue;
            }
            if (dx > 0 && b >= w) {
                // This span reaches the right edge: it ends there (or goes
                // when it starts beyond it), and the spans after it go.
                uint32_t rest = node->next;
                node->next = 0;
                FreeLine(pool, &rest);
                if (a < w) {
                    node->x0 = int16_t(a);
                    node->x1 = int16_t(w - 1);
                } else {
                    const uint32_t gone = *link;
                    *link = 0;
                    PM_NodePool_Free(pool, gone);
                }
                break;
            }
            // The lower bound matters only for moves to the left: 3..20 moved by -10 becomes
            // 0..10.
            node->x0 = int16_t(std::max<int64_t>(a, 0));
            node->x1 = int16_t(b);
            link = &node->next;
        }
    }
    return 0;
}

// Picks the span and box operations that match c->state. The pointers do not follow the state by
// themselves, so this has to run after a change of state for the new pair to be used. Any state
// other than intersect or difference gets the union.
void PM_ClipManager_InstallOperations(PM_ClipManager* c) {
    switch (c->state) {
    case PM_CLIPSTATE_INTERSECT:
        c->spanOperation = PM_ClipManager_IntersectSpan;
        c->boxOperation = PM_ClipManager_IntersectBox;
        break;
    case PM_CLIPSTATE_DIFFERENCE:
        c->spanOperation = PM_ClipManager_SubtractSpan;
        c->boxOperation = PM_ClipManager_SubtractBox;
        break;
    default:
        c->spanOperation = PM_ClipManager_UnionSpan;
        c->boxOperation = PM_ClipManager_UnionBox;
        break;
    }
}

// --- Figure operations --------------------------------------------------------------

namespace {

// The common form of the line operations, which lets EditFigure run any of them on a figure line.
typedef bool (*LineEdit)(PM_NodePool* pool, uint32_t* head, int32_t x0, int32_t x1);

// Before an edit of a figure line: off-page spans change nothing; an empty
// figure is left alone by a subtraction (`keepEmpty`) and becomes a free
// figure otherwise; the span is limited to the page. False when the edit is
// over, with its result (0, or 1 after a report).
bool StartEdit(PM_ClipManager* c, bool keepEmpty, int32_t y, int32_t* x0, int32_t* x1,
               int* result) {
    *result = 0;
    // Tested before the figure is prepared, so a span off the page neither turns a rectangle into
    // spans nor makes an empty figure a free one.
    if (Offscreen(c, y, *x0, *x1)) {
        return false;
    }
    bool skip;
    if (!PrepareFigure(c, keepEmpty, &skip)) {
        *result = 1;
        return false;
    }
    *x0 = std::max(*x0, 0);
    *x1 = std::min(*x1, c->pageWidth - 1);
    return !skip;
}

// One edit of a figure line.
int EditFigure(PM_ClipManager* c, LineEdit edit, bool keepEmpty, int32_t y, int32_t x0,
               int32_t x1) {
    int result = 0;
    if (!StartEdit(c, keepEmpty, y, &x0, &x1, &result)) {
        return result;
    }
    // The edit works on limited coordinates. Node starts and ends are 16-bit, so the limiting has
    // to come before the edit narrows them.
    return edit(c->figurePool, &c->figureLines[y], x0, x1) ? 0 : Fail(PM_CLIP_LINE_NODE);
}

} // namespace

int PM_ClipManager_UnionSpan(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    // As EditFigure with UnionLine, the walk along the line started at the
    // node the last union on it ended on when that still holds: a line
    // filled from left to right costs one step a span, not its length.
    int result = 0;
    if (!StartEdit(c, false, y, &x0, &x1, &result)) {
        return result;
    }
    PM_NodePool* pool = c->figurePool;
    auto& hint = c->unionHint;
    uint32_t* link = &c->figureLines[y];
    // The remembered node counts only for the same pool and line, with no node released since it
    // was noted, and only if it starts at or left of x0. Otherwise the walk could begin beyond the
    // place where the new span belongs.
    if (hint.pool == pool && hint.releases == pool->releases && hint.line == y &&
        At(pool, hint.node)->x0 <= x0) {
        // Every span before the hinted one ends left of it, so left of x0.
        if (At(pool, hint.node)->x1 >= x0) {
            Widen(pool, hint.node, x0, x1);
            // Widening may free absorbed spans and raise the count. The hinted node itself
            // survives, so the hint is brought up to date instead of being lost.
            hint.releases = pool->releases;
            return 0;
        }
        // The hinted span ends before x0, so the walk can begin right after it. Adding 0..4,
        // 10..14 and 20..24 in turn starts each walk at the end of the line.
        link = &At(pool, hint.node)->next;
    }
    uint32_t last = 0;
    if (!UnionFrom(pool, link, x0, x1, &last)) {
        return Fail(PM_CLIP_LINE_NODE);
    }
    hint = {pool, pool->releases, y, last};
    return 0;
}

// Takes a span out of the figure; an empty figure stays empty and a rectangle is turned into spans
// first.
int PM_ClipManager_SubtractSpan(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    return EditFigure(c, SubtractLine, true, y, x0, x1);
}

// Flips a span of the figure. On an empty figure this amounts to adding the span.
int PM_ClipManager_XorSpan(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    return EditFigure(c, XorLine, false, y, x0, x1);
}

int PM_ClipManager_IntersectSpan(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    const int r = ForVisible(c, y, x0, x1, [c, y](int32_t a, int32_t b) {
        return PM_ClipManager_UnionSpan(c, y, a, b);
    });
    return r != 0 ? Fail(PM_CLIP_LINE_INTERSECT) : 0;
}

// Adds a box, keeping the figure a rectangle as long as possible because that form needs no nodes.
// The first box on an empty figure is stored as a rectangle; one that reaches outside it forces
// spans, row by row.
int PM_ClipManager_UnionBox(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0 || y1 < y0) {
        return 0;
    }
    if (c->figureKind == PM_CLIPKIND_EMPTY) {
        if (x1 < 0 || x0 > c->pageWidth - 1 || y1 < 0 || y0 > c->pageHeight - 1) {
            return 0;
        }
        // The box is cut to the page here, as later code uses the rows of the rectangle as line
        // indexes. On a page 600 wide, columns -5..700 become 0..599.
        c->figureKind = PM_CLIPKIND_RECT;
        c->figureRect = PM_ClipRect{std::min(x1, c->pageWidth - 1), std::min(y1, c->pageHeight - 1),
                                    std::max(x0, 0), std::max(y0, 0)};
        return 0;
    }
    if (c->figureKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->figureRect;
        // The box lies inside the rectangle and adds nothing, so the figure can keep its cheap
        // form.
        if (y0 >= r.y0 && y1 <= r.y1 && x0 >= r.x0 && x1 <= r.x1) {
            return 0;
        }
    }
    return BoxRows(c, PM_ClipManager_UnionSpan, x0, y0, x1, y1);
}

// Takes a box out of the figure. A rectangle that the box does not clear outright becomes spans as
// soon as a row of the box touches the page.
int PM_ClipManager_SubtractBox(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0 || c->figureKind == PM_CLIPKIND_EMPTY) {
        return 0;
    }
    if (c->figureKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->figureRect;
        // The comparison is strict, so a box with the very same edges goes through the rows and
        // leaves a free figure without spans. That covers no pixel either, but its kind is not
        // empty.
        if (x0 < r.x0 && x1 > r.x1 && y0 < r.y0 && y1 > r.y1) {
            return PM_ClipManager_ClearFigure(c);
        }
    }
    return BoxRows(c, PM_ClipManager_SubtractSpan, x0, y0, x1, y1);
}

// Adds the part of the box inside the current clip to the figure. Two rectangles meet in a
// rectangle, which goes through PM_ClipManager_UnionBox in one step; a free clip needs a pass over
// the rows, and an empty clip adds nothing.
int PM_ClipManager_IntersectBox(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0) {
        return 0;
    }
    if (c->currentKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->currentRect;
        // Without any overlap the limits computed below would be reversed, so the box ends here.
        if (r.y1 < y0 || y1 < r.y0 || r.x1 < x0 || x1 < r.x0) {
            return 0;
        }
        return PM_ClipManager_UnionBox(c, std::max(x0, r.x0), std::max(y0, r.y0),
                                       std::min(x1, r.x1), std::min(y1, r.y1));
    }
    if (c->currentKind != PM_CLIPKIND_FIGURE) {
        return 0;
    }
    return BoxRows(c, PM_ClipManager_IntersectSpan, x0, y0, x1, y1);
}

// Flips a box row by row. The figure ends up as spans even if it was a rectangle, since the
// outcome need not be a rectangle.
int PM_ClipManager_XorBox(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x1 < x0) {
        return 0;
    }
    return BoxRows(c, PM_ClipManager_XorSpan, x0, y0, x1, y1);
}

// --- Drawing through the clip ----------------------------------------------------------

int PM_ClipManager_ClipSpan(PM_ClipManager* c, int32_t y, int32_t x0, int32_t x1) {
    // Each visible piece becomes a separate span for the generator; the first one it refuses stops
    // the walk.
    return ForVisible(c, y, x0, x1, [c, y](int32_t a, int32_t b) { return Emit(c, y, a, b); });
}

int PM_ClipManager_ClipRect(PM_ClipManager* c, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                            PM_Span** spans, int32_t* count) {
    *spans = nullptr;
    *count = 0;
    int32_t first;
    int32_t last;
    // The outputs are already null and 0 here, so a box with nothing visible returns success with
    // no list to free.
    if (c->currentKind == PM_CLIPKIND_EMPTY || x1 < x0 || !PageRows(c, y0, y1, &first, &last)) {
        return 0;
    }
    // Counted first, then filled: the list is allocated once at its size.
    int64_t n = 0;
    for (int32_t y = first; y <= last; ++y) {
        ForVisible(c, y, x0, x1, [&n](int32_t, int32_t) {
            ++n;
            return 0;
        });
    }
    if (n == 0) {
        return 0;
    }
    // The list passes to the caller, allocated from the manager's job memory.
    auto* list = static_cast<PM_Span*>(SYS_Alloc(c->jobMemory, size_t(n) * sizeof(PM_Span)));
    if (list == nullptr) {
        return Fail(PM_CLIP_LINE_CLIP_RECT);
    }
    int64_t k = 0;
    // Must visit the same pieces as the counting pass, or k would run past the allocation; nothing
    // between the two passes changes the clip.
    for (int32_t y = first; y <= last; ++y) {
        ForVisible(c, y, x0, x1, [&](int32_t a, int32_t b) {
            list[k++] = PM_Span{int16_t(y), int16_t(a), int16_t(b)};
            return 0;
        });
    }
    *spans = list;
    *count = int32_t(n);
    return 0;
}

// --- Save stack ------------------------------------------------------------------------

namespace {

// A record of the current clip in job memory, or null when memory runs out.
PM_ClipSaveRecord* RecordOf(PM_ClipManager* c) {
    size_t entries = 0;
    if (c->currentKind == PM_CLIPKIND_RECT) {
        // A rectangle is stored as two spans, its top and its bottom row. Columns 10..30 of rows
        // 20..40 are kept as row 20 with 10..30 and row 40 with 10..30.
        entries = 2;
    } else if (c->currentKind == PM_CLIPKIND_FIGURE) {
        for (int32_t y = 0; y < c->pageHeight; ++y) {
            for (uint32_t n = c->currentLines[y]; n != 0; n = At(c->currentPool, n)->next) {
                ++entries;
            }
        }
    }
    // The entries follow the fixed fields directly, so the size is counted from their offset. An
    // empty clip still gets a record, which keeps null free to mean that memory ran out.
    const size_t bytes = offsetof(PM_ClipSaveRecord, entries) + entries * sizeof(PM_Span);
    auto* record = static_cast<PM_ClipSaveRecord*>(SYS_Alloc(c->jobMemory, bytes));
    if (record == nullptr) {
        return nullptr;
    }
    record->kind = int16_t(c->currentKind);
    record->countHigh = 0;
    record->countLow = 0;
    PM_Span* out = reinterpret_cast<PM_Span*>(reinterpret_cast<uint8_t*>(record) +
                                              offsetof(PM_ClipSaveRecord, entries));
    if (c->currentKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->currentRect;
        out[0] = PM_Span{int16_t(r.y0), int16_t(r.x0), int16_t(r.x1)};
        out[1] = PM_Span{int16_t(r.y1), int16_t(r.x0), int16_t(r.x1)};
    } else if (c->currentKind == PM_CLIPKIND_FIGURE) {
        // The count is split into two 16-bit halves: 70000 spans are stored as 1 and 4464, and
        // RestoreFrom puts them together again.
        record->countHigh = uint16_t(entries >> 16);
        record->countLow = uint16_t(entries);
        size_t k = 0;
        for (int32_t y = 0; y < c->pageHeight; ++y) {
            for (uint32_t n = c->currentLines[y]; n != 0;) {
                const PM_ClipNode* node = At(c->currentPool, n);
                out[k++] = PM_Span{int16_t(y), node->x0, node->x1};
                n = node->next;
            }
        }
    }
    return record;
}

// The current clip, cleared, takes the record's clip (none: stays empty);
// 1 when a node cannot be had (the spans restored until then stay).
int RestoreFrom(PM_ClipManager* c, const PM_ClipSaveRecord* record) {
    // Cleared even when there is no record, so nothing of the old clip remains in any case.
    PM_ClipManager_ClearClip(c);
    if (record == nullptr) {
        return 0;
    }
    const PM_Span* in = reinterpret_cast<const PM_Span*>(reinterpret_cast<const uint8_t*>(record) +
                                                         offsetof(PM_ClipSaveRecord, entries));
    if (record->kind == PM_CLIPKIND_RECT) {
        c->currentKind = PM_CLIPKIND_RECT;
        // The columns come from the first entry, the rows from the y of both, given in the order
        // x1, y1, x0, y0.
        c->currentRect = PM_ClipRect{in[0].x1, in[1].y, in[0].x0, in[0].y};
    } else if (record->kind == PM_CLIPKIND_FIGURE) {
        c->currentKind = PM_CLIPKIND_FIGURE;
        const uint32_t count = (uint32_t(record->countHigh) << 16) | record->countLow;
        uint32_t* link = nullptr;
        int32_t line = -1;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t n = PM_NodePool_Alloc(c->currentPool);
            if (n == 0) {
                return Fail(PM_CLIP_LINE_RESTORE_NODE);
            }
            PM_ClipNode* node = At(c->currentPool, n);
            node->x0 = in[k].x0;
            node->x1 = in[k].x1;
            // The record lists spans by line and from left to right, so each new node is simply
            // appended at the tail. A change of line moves the tail to that line's head.
            if (in[k].y != line || link == nullptr) {
                line = in[k].y;
                link = &c->currentLines[line];
            }
            *link = n;
            // The pool set this next field to 0, so the line is properly ended even if the
            // following node cannot be had.
            link = &node->next;
        }
    }
    return 0;
}

} // namespace

// Pushes a copy of the current clip, which itself stays as it is. The record is made before the
// level changes, so a failure leaves the stack untouched.
int PM_ClipManager_Save(PM_ClipManager* c) {
    PM_ClipSaveRecord* record = RecordOf(c);
    if (record == nullptr) {
        return Fail(PM_CLIP_LINE_SAVE_MEMORY);
    }
    c->saveStack[c->saveLevel + 1] = record;
    ++c->saveLevel;
    return 0;
}

// Pops the record that the matching PM_ClipManager_Save pushed. The level goes down and the record
// is freed even if the nodes run out, so the clip cannot be restored a second time from it.
int PM_ClipManager_Restore(PM_ClipManager* c) {
    const int32_t level = c->saveLevel;
    const int result = RestoreFrom(c, c->saveStack[level]);
    ReleaseSaved(c, level);
    --c->saveLevel;
    return result;
}

// Holds one copy of the current clip outside the save stack. An older copy is dropped first, and
// on failure none is held.
int PM_ClipManager_Keep(PM_ClipManager* c) {
    PM_ClipManager_DropKept(c);
    c->kept = RecordOf(c);
    return c->kept != nullptr ? 0 : Fail(PM_CLIP_LINE_SAVE_MEMORY);
}

// Goes back to the kept clip, empties the figure and returns to the draw state. The copy is used
// up: calling this with none kept leaves the current clip empty, which hides everything.
int PM_ClipManager_RestoreKept(PM_ClipManager* c) {
    PM_ClipManager_ClearFigure(c);
    const int result = RestoreFrom(c, c->kept);
    PM_ClipManager_DropKept(c);
    c->state = PM_CLIPSTATE_DRAW;
    return result;
}

// Clears the pointer as well, so that a repeated call does nothing.
void PM_ClipManager_DropKept(PM_ClipManager* c) {
    if (c->kept != nullptr) {
        SYS_Free(c->jobMemory, c->kept);
        c->kept = nullptr;
    }
}

// Prints the current clip without changing it; the figure is not shown. Coordinates are inclusive,
// and lines without spans are left out.
void PM_ClipManager_Dump(const PM_ClipManager* c, FILE* out) {
    if (c->currentKind == PM_CLIPKIND_EMPTY) {
        std::fprintf(out, "Clip : NULL \n");
        return;
    }
    if (c->currentKind == PM_CLIPKIND_RECT) {
        const PM_ClipRect& r = c->currentRect;
        std::fprintf(out, "Clip : Rect (%d,%d) - (%d,%d)\n", r.x0, r.y0, r.x1, r.y1);
        return;
    }
    std::fprintf(out, "Clip : Free Figure \n");
    for (int32_t y = 0; y < c->pageHeight; ++y) {
        if (c->currentLines[y] == 0) {
            continue;
        }
        std::fprintf(out, "[%d]", y);
        for (uint32_t n = c->currentLines[y]; n != 0;) {
            const PM_ClipNode* node = At(c->currentPool, n);
            std::fprintf(out, "(%d,%d)", node->x0, node->x1);
            n = node->next;
        }
        std::fprintf(out, "\n");
    }
}

// Passes the request on to the generator and returns its answer; the clip is not touched.
int PM_ClipManager_ForceFallback(PM_ClipManager* c) {
    return PM_Generator_ForceFallback(c->generator);
}
