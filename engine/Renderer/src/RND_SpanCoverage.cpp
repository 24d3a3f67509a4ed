// Span coverage: first owner wins, topmost object first.
#include "RND_SpanCoverage.h"

#include <algorithm>
#include <new>

namespace {

RND_CoverageNode* TakeNode(RND_SpanCoverage* c, int32_t x0, int32_t x1) {
    RND_CoverageNode* n = c->freeList;
    if (n != nullptr) {
        c->freeList = n->next;
    } else if (c->nodesUsed < c->nodeCapacity) {
        n = &c->nodes[c->nodesUsed++];
    } else {
        return nullptr;
    }
    n->next = nullptr;
    n->x0 = uint16_t(x0);
    n->x1 = uint16_t(x1);
    return n;
}

void ReleaseNode(RND_SpanCoverage* c, RND_CoverageNode* n) {
    n->next = c->freeList;
    c->freeList = n;
}

void Emit(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t u, int32_t v) {
    if (c->spanCount >= c->workCapacity) {
        return;
    }
    ES_Edge& e = c->work[c->spanCount++];
    e.flags = flags;
    e.x0 = int16_t(u);
    e.x1 = int16_t(v);
    RND_SetEdgePaint(e, paint);
}

// p (the node before n) takes n's end and n goes to the free list.
void MergeIntoPrevious(RND_SpanCoverage* c, RND_CoverageNode* p, RND_CoverageNode* n) {
    p->x1 = n->x1;
    p->next = n->next;
    ReleaseNode(c, n);
}

} // namespace

RND_SpanCoverage* RND_SpanCoverage_Create(SYS_JobMemory* memory, int32_t width, int32_t height) {
    if (memory == nullptr || width <= 0 || height < 0) {
        return nullptr;
    }
    void* record = SYS_Alloc(memory, sizeof(RND_SpanCoverage));
    if (record == nullptr) {
        return nullptr;
    }
    auto* c = new (record) RND_SpanCoverage{};
    c->memory = memory;
    c->nodeCapacity = 2 * width;
    c->workCapacity = width;
    c->nodes = static_cast<RND_CoverageNode*>(
        SYS_Alloc(memory, sizeof(RND_CoverageNode) * size_t(c->nodeCapacity)));
    c->work = static_cast<ES_Edge*>(SYS_Alloc(memory, sizeof(ES_Edge) * size_t(c->workCapacity)));
    if (c->nodes == nullptr || c->work == nullptr) {
        RND_SpanCoverage_Destroy(c);
        return nullptr;
    }
    return c;
}

int RND_SpanCoverage_Destroy(RND_SpanCoverage* coverage) {
    if (coverage == nullptr) {
        return 0;
    }
    SYS_JobMemory* memory = coverage->memory;
    if (coverage->work != nullptr) {
        SYS_Free(memory, coverage->work);
    }
    if (coverage->nodes != nullptr) {
        SYS_Free(memory, coverage->nodes);
    }
    SYS_Free(memory, coverage);
    return 0;
}

int RND_SpanCoverage_StartPage(RND_SpanCoverage* coverage, int32_t width, int32_t height) {
    coverage->pageWidth = width;
    coverage->pageHeight = height;
    return 0;
}

int RND_SpanCoverage_EndPage(RND_SpanCoverage*) {
    return 0;
}

int RND_SpanCoverage_StartLine(RND_SpanCoverage* coverage, ES_Edge* records) {
    coverage->covered = nullptr;
    coverage->spanCount = 0;
    coverage->result = records;
    return 0;
}

int RND_SpanCoverage_Add(RND_SpanCoverage* c, uintptr_t paint, int32_t flags, int32_t x0,
                         int32_t x1) {
    if (x0 > x1) {
        return 0;
    }
    int32_t a = x0;
    const int32_t b = x1;
    if (c->covered == nullptr) {
        Emit(c, paint, flags, a, b);
        c->covered = TakeNode(c, a, b);
        return 0;
    }
    RND_CoverageNode* p = nullptr;
    RND_CoverageNode* n = c->covered;
    for (;;) {
        const int32_t s = n->x0;
        const int32_t e = n->x1;
        if (s <= a && b <= e) {
            return 0; // wholly covered
        }
        if (b < s) {
            // The remaining span lies in the gap before n.
            Emit(c, paint, flags, a, b);
            const bool joinsNext = b + 1 == s;
            const bool joinsPrevious = p != nullptr && a - 1 == p->x1;
            if (joinsPrevious && joinsNext) {
                MergeIntoPrevious(c, p, n);
            } else if (joinsNext) {
                n->x0 = uint16_t(a);
            } else if (joinsPrevious) {
                p->x1 = uint16_t(b);
            } else if (RND_CoverageNode* m = TakeNode(c, a, b)) {
                m->next = n;
                if (p == nullptr) {
                    c->covered = m;
                } else {
                    p->next = m;
                }
            }
            return 0;
        }
        if (a < s) {
            // The span reaches into n from the left.
            Emit(c, paint, flags, a, s - 1);
            const bool joinsPrevious = p != nullptr && p->x1 == a - 1;
            if (b <= e) {
                n->x0 = uint16_t(a);
                if (joinsPrevious) {
                    MergeIntoPrevious(c, p, n);
                }
                return 0;
            }
            if (joinsPrevious) {
                MergeIntoPrevious(c, p, n);
                n = p;
            } else {
                n->x0 = uint16_t(a);
            }
            a = e + 1;
        } else if (a <= e) {
            a = e + 1; // s <= a <= e < b
        }
        // Otherwise a > e: n lies wholly left of the remaining span.
        if (n->next == nullptr) {
            break;
        }
        p = n;
        n = n->next;
    }
    // Past the last node n, which ends before a.
    Emit(c, paint, flags, a, b);
    if (a == n->x1 + 1) {
        n->x1 = uint16_t(b);
    } else if (RND_CoverageNode* m = TakeNode(c, a, b)) {
        n->next = m;
    }
    return 0;
}

int32_t RND_SpanCoverage_Finish(RND_SpanCoverage* c) {
    ES_Edge* work = c->work;
    std::sort(work, work + c->spanCount,
              [](const ES_Edge& l, const ES_Edge& r) { return l.x0 < r.x0; });
    int32_t count = 0;
    for (int32_t i = 0; i < c->spanCount; ++i) {
        const ES_Edge& e = work[i];
        if (count > 0) {
            ES_Edge& last = c->result[count - 1];
            if (last.flags == e.flags && RND_EdgePaint(last) == RND_EdgePaint(e)) {
                last.x1 = e.x1;
                continue;
            }
        }
        c->result[count++] = e;
    }
    c->freeList = nullptr;
    c->nodesUsed = 0;
    c->covered = nullptr;
    return count;
}
