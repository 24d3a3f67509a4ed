// Lists of five entries (orders of 0..4) numbered by their place in
// lexicographic order: 0 is 0 1 2 3 4, 119 is 4 3 2 1 0. A move-to-front
// list of five held as its number steps by table look-ups built from these.
#pragma once

#include <cstdint>

namespace vast {

inline constexpr int32_t kListOrders = 120;

// The number of `list` (an order of 0..4).
template <typename T> constexpr int32_t ListOrderOf(const T* list) {
    int32_t order = 0;
    for (int32_t i = 0; i < 5; ++i) {
        int32_t smaller = 0;
        for (int32_t j = i + 1; j < 5; ++j) {
            smaller += list[j] < list[i] ? 1 : 0;
        }
        order = order * (5 - i) + smaller;
    }
    return order;
}

struct ListOrderTable {
    uint8_t list[kListOrders][5]; // the entry at each position of list n
};

constexpr ListOrderTable MakeListOrderTable() {
    ListOrderTable t{};
    uint8_t p[5] = {0, 1, 2, 3, 4};
    for (int32_t n = 0; n < kListOrders; ++n) {
        for (int32_t k = 0; k < 5; ++k) {
            t.list[n][k] = p[k];
        }
        // The next list in lexicographic order.
        int32_t i = 3;
        while (i >= 0 && p[i] > p[i + 1]) {
            --i;
        }
        if (i < 0) {
            break;
        }
        int32_t j = 4;
        while (p[j] < p[i]) {
            --j;
        }
        const uint8_t w = p[i];
        p[i] = p[j];
        p[j] = w;
        for (int32_t a = i + 1, b = 4; a < b; ++a, --b) {
            const uint8_t x = p[a];
            p[a] = p[b];
            p[b] = x;
        }
    }
    return t;
}

inline constexpr ListOrderTable kListOrderTable = MakeListOrderTable();

// The number of list n after its entry at position p moves to the front.
constexpr int32_t ListOrderAfterFront(int32_t n, int32_t p) {
    uint8_t moved[5] = {kListOrderTable.list[n][p], 0, 0, 0, 0};
    for (int32_t i = 0, m = 1; i < 5; ++i) {
        if (i != p) {
            moved[m++] = kListOrderTable.list[n][i];
        }
    }
    return ListOrderOf(moved);
}

} // namespace vast
