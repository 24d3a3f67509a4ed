// Sorts of the path fill's linked edge lists.
#pragma once

#include <cstddef>

#include "IMG_EdgeFill.h"

// A stable merge sort of a list linked through `link`: runs of doubling
// length merged bottom-up, so n log n steps without recursion or memory.
template <auto link, typename Node, typename Less> Node* IMG_SortList(Node* list, Less less) {
    if (list == nullptr) {
        return nullptr;
    }
    for (size_t width = 1;; width *= 2) {
        Node* result = nullptr;
        Node** tail = &result;
        size_t merges = 0;
        for (Node* p = list; p != nullptr;) {
            ++merges;
            Node* q = p;
            size_t pSize = 0;
            while (q != nullptr && pSize < width) {
                q = q->*link;
                ++pSize;
            }
            size_t qSize = width;
            while (pSize > 0 || (qSize > 0 && q != nullptr)) {
                Node* e;
                // Equal keys take the earlier run first: the sort is stable.
                if (pSize > 0 && (qSize == 0 || q == nullptr || !less(q, p))) {
                    e = p;
                    p = p->*link;
                    --pSize;
                } else {
                    e = q;
                    q = q->*link;
                    --qSize;
                }
                *tail = e;
                tail = &(e->*link);
            }
            p = q;
        }
        *tail = nullptr;
        list = result;
        if (merges <= 1) {
            return list;
        }
    }
}

// Reverses a list linked through `link`.
template <IMG_FillEdge* IMG_FillEdge::*link> IMG_FillEdge* IMG_ReverseList(IMG_FillEdge* list) {
    IMG_FillEdge* reversed = nullptr;
    while (list != nullptr) {
        IMG_FillEdge* next = list->*link;
        list->*link = reversed;
        reversed = list;
        list = next;
    }
    return reversed;
}

// The edges of a list built newest first, by their bottoms and in path
// order where bottoms are equal: reversed and merge sorted, or, a list of at
// most 24 edges, by insertion from the newest edge back. Bottoms are finite
// (a total order), so both stable sorts give the one same order.
inline IMG_FillEdge* IMG_SortByBottom(IMG_FillEdge* newestFirst) {
    constexpr int kShort = 24;
    IMG_FillEdge* sorted = nullptr; // the edges taken so far (the path's last), sorted
    int n = 0;
    for (IMG_FillEdge* e = newestFirst; e != nullptr; e = e->byBottom) {
        if (++n > kShort) {
            return IMG_SortList<&IMG_FillEdge::byBottom>(
                IMG_ReverseList<&IMG_FillEdge::byBottom>(newestFirst),
                [](const IMG_FillEdge* a, const IMG_FillEdge* b) { return a->bottom < b->bottom; });
        }
    }
    // From the newest edge back: each goes after the sorted edges of a
    // smaller bottom and before those of the same or a larger one (which
    // follow it on the path).
    for (IMG_FillEdge* e = newestFirst; e != nullptr;) {
        IMG_FillEdge* next = e->byBottom;
        IMG_FillEdge** at = &sorted;
        while (*at != nullptr && (*at)->bottom < e->bottom) {
            at = &(*at)->byBottom;
        }
        e->byBottom = *at;
        *at = e;
        e = next;
    }
    return sorted;
}
