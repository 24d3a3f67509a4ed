// A test-side DS40 pre-filter over a whole page, written from the filter's
// rules and independent of the product's ring of line copies: blocks of E
// lines (at most 16) with the line above and below each block (mirrored at
// the page's ends), pieces of E columns flattened to their rounded mean or
// with their isolated dots merged (side neighbours mirrored on the first and
// the last piece).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ds40_test {

using Row = std::vector<uint8_t>;

struct Layout {
    int bytes;
    int first;
    int channels;
    int tagByte;  // -1: none
    bool tagBits; // tagged: tag bits 1, else the level 255
};

inline Layout LayoutOf(int pixelClass) {
    switch (pixelClass) {
    case 0:
        return {1, 0, 1, -1, false};
    case 3:
        return {4, 0, 4, -1, false};
    case 256:
        return {4, 1, 3, 0, true};
    case 257:
        return {4, 1, 3, 0, false};
    default: // 258: the tag level in byte 3
        return {4, 0, 3, 3, false};
    }
}

inline int Mean(int sum, int n) {
    return (sum + n / 2) / n;
}

// One block: rows[0] above, rows[1..c] the block, rows[c + 1] below.
inline void FilterBlock(int width, int e, int c, const std::vector<uint8_t*>& rows, int pixelClass,
                        int mode) {
    if ((e == 1 && c == 1) || e > 16 || c > 16 || (mode < 0 || mode > 2)) {
        return;
    }
    const Layout l = LayoutOf(pixelClass);
    const auto px = [&](int r, int x) { return rows[size_t(r)] + x * l.bytes; };
    const auto tagged = [&](const uint8_t* p) {
        return l.tagBits ? (p[l.tagByte] & 3) == 1 : p[l.tagByte] == 255;
    };
    if (mode != 1) {
        const bool onlyTagged = mode == 0 && l.tagByte >= 0;
        for (int x0 = 0; x0 < width; x0 += e) {
            const int x1 = std::min(width, x0 + e);
            for (int ch = l.first; ch < l.first + l.channels; ++ch) {
                int sum = 0, n = 0;
                for (int r = 1; r <= c; ++r) {
                    for (int x = x0; x < x1; ++x) {
                        if (!onlyTagged || tagged(px(r, x))) {
                            sum += px(r, x)[ch];
                            ++n;
                        }
                    }
                }
                for (int r = 1; r <= c && n > 0; ++r) {
                    for (int x = x0; x < x1; ++x) {
                        if (!onlyTagged || tagged(px(r, x))) {
                            px(r, x)[ch] = uint8_t(Mean(sum, n));
                        }
                    }
                }
            }
        }
        return;
    }
    struct Piece {
        int x0, width;
        bool mirror;
    };
    std::vector<Piece> pieces;
    if (e >= width) {
        pieces.push_back({0, width, true});
    } else {
        const int lastWidth = width % e != 0 ? width % e : e;
        pieces.push_back({0, e, true});
        for (int x0 = e; x0 + lastWidth < width; x0 += e) {
            pieces.push_back({x0, e, false});
        }
        pieces.push_back({width - lastWidth, lastWidth, true});
    }
    for (const Piece& p : pieces) {
        // The column a neighbour at x is read from.
        const auto column = [&](int x) {
            if (p.mirror && x < p.x0) {
                return p.x0 + std::min(1, p.width - 1);
            }
            if (p.mirror && x >= p.x0 + p.width) {
                return p.x0 + std::max(0, p.width - 2);
            }
            return x;
        };
        const auto same = [&](const uint8_t* a, const uint8_t* b) {
            return std::memcmp(a + l.first, b + l.first, size_t(l.channels)) == 0;
        };
        std::vector<std::pair<int, int>> isolated;
        for (int r = 1; r <= c; ++r) {
            for (int x = p.x0; x < p.x0 + p.width; ++x) {
                bool alone = true;
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dr != 0 || dx != 0) && same(px(r, x), px(r + dr, column(x + dx)))) {
                            alone = false;
                        }
                    }
                }
                if (alone) {
                    isolated.push_back({r, x});
                }
            }
        }
        if (isolated.size() < 2) {
            continue;
        }
        for (int ch = l.first; ch < l.first + l.channels; ++ch) {
            int sum = 0;
            for (const auto& [r, x] : isolated) {
                sum += px(r, x)[ch];
            }
            const uint8_t m = uint8_t(Mean(sum, int(isolated.size())));
            for (const auto& [r, x] : isolated) {
                px(r, x)[ch] = m;
            }
        }
    }
}

// Filters a page in place: blocks from the top, each seeing the filtered
// line above it and the unfiltered line below.
inline void FilterPage(std::vector<Row>& page, int width, int e, int pixelClass, int mode) {
    const int h = int(page.size());
    const int lines = std::clamp(e, 1, 16);
    for (int y0 = 0; y0 < h; y0 += lines) {
        const int c = std::min(lines, h - y0);
        std::vector<uint8_t*> rows(size_t(c) + 2);
        for (int i = 0; i < c; ++i) {
            rows[size_t(i) + 1] = page[size_t(y0 + i)].data();
        }
        if (y0 > 0) {
            rows[0] = page[size_t(y0 - 1)].data();
        } else {
            rows[0] = page[size_t(h > 1 && c > 1 ? y0 + 1 : y0)].data();
        }
        if (y0 + c < h) {
            rows[size_t(c) + 1] = page[size_t(y0 + c)].data();
        } else if (h > 1) {
            rows[size_t(c) + 1] = c > 1 ? page[size_t(y0 + c - 2)].data() : rows[0];
        } else {
            rows[size_t(c) + 1] = page[size_t(y0)].data();
        }
        FilterBlock(width, e, c, rows, pixelClass, mode);
    }
}

} // namespace ds40_test
