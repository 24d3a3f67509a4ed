// The colour table: its tetrahedra and their tie-breaks, the grid order (red
// fastest), the byte order of entries (C, M, Y, K in memory) and results
// (K, Y, M, C), exactness on an affine table, and the corner shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "CM_ColorTable.h"
#include "CM_Tetrahedron.h"
#include "vast/bytes.h"

namespace {

TEST(Tetrahedron, RowsAndTieBreaksInTheirOrder) {
    struct Case {
        int f1, f2, f3; // blue, green, red fractions of the colour table
        int row;
        uint8_t corner1, corner2;
        int high, mid, low;
    };
    constexpr uint8_t B = CM_TETRA_FIRST, G = CM_TETRA_SECOND, R = CM_TETRA_THIRD;
    const Case cases[] = {
        {9, 5, 2, 0, B, B | G, 9, 5, 2},
        {7, 7, 3, 0, B, B | G, 7, 7, 3}, // blue and green tie: the first row
        {5, 5, 5, 0, B, B | G, 5, 5, 5},
        {3, 3, 5, 1, R, R | B, 5, 3, 3}, // blue ties green, red above both
        {3, 1, 5, 1, R, R | B, 5, 3, 1},
        {5, 1, 5, 2, B, B | R, 5, 5, 1}, // red ties blue: blue first
        {5, 1, 3, 2, B, B | R, 5, 3, 1},
        {1, 3, 3, 3, R, R | G, 3, 3, 1}, // red ties green: red first
        {1, 3, 5, 3, R, R | G, 5, 3, 1},
        {3, 5, 1, 4, G, G | B, 5, 3, 1},
        {1, 5, 1, 5, G, G | R, 5, 1, 1}, // blue ties red under green
        {1, 5, 3, 5, G, G | R, 5, 3, 1},
        {16, 0, 16, 2, B, B | R, 16, 16, 0},
    };
    for (const Case& c : cases) {
        const auto t = CM_ChooseTetrahedron(c.f1, c.f2, c.f3);
        EXPECT_EQ(t.row, c.row) << c.f1 << "," << c.f2 << "," << c.f3;
        EXPECT_EQ(t.corner1, c.corner1) << c.row;
        EXPECT_EQ(t.corner2, c.corner2) << c.row;
        EXPECT_EQ(t.high, c.high);
        EXPECT_EQ(t.mid, c.mid);
        EXPECT_EQ(t.low, c.low);
    }
    // The corner offsets of the colour table: +289 blue, +17 green, +1 red.
    constexpr CM_CornerOffsets o = CM_MakeCornerOffsets(289, 17, 1);
    EXPECT_EQ(o.at[B | G], 306);
    EXPECT_EQ(o.at[R | B], 290);
    EXPECT_EQ(o.at[R | G], 18);
    EXPECT_EQ(o.at[7], 307);
}

// A table with identity input curves whose entry (b, g, r) holds K, Y, M, C
// from `f` of the grid coordinates.
using GridFunction = std::function<void(int b, int g, int r, uint8_t* kymc)>;

std::unique_ptr<CM_ColorTable> MakeTable(const GridFunction& f) {
    auto t = std::make_unique<CM_ColorTable>();
    std::memset(t.get(), 0, sizeof(CM_ColorTable));
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            t->curves[c][v] = uint8_t(v);
        }
    }
    for (int b = 0; b < 17; ++b) {
        for (int g = 0; g < 17; ++g) {
            for (int r = 0; r < 17; ++r) {
                uint8_t kymc[4];
                f(b, g, r, kymc);
                const uint32_t word = uint32_t(kymc[3]) | (uint32_t(kymc[2]) << 8) |
                                      (uint32_t(kymc[1]) << 16) | (uint32_t(kymc[0]) << 24);
                vast::store_le32(t->grid[289 * b + 17 * g + r], word);
            }
        }
    }
    return t;
}

// Four different affine functions of the grid position x = 16 k (k = 0..16),
// integers at the grid points; 16 times each:
int Affine16(int channel, int xb, int xg, int xr) {
    switch (channel) {
    case 0: // K
        return 4 * xb + 6 * xg + 5 * xr;
    case 1: // Y
        return 16 * 10 + 2 * xb + 3 * xg + 9 * xr;
    case 2: // M
        return 16 * 150 - 5 * xb + 4 * xr;
    default: // C
        return 15 * xg;
    }
}

TEST(ColourTable, AffineTableIsReproducedUpToTruncation) {
    const auto table = MakeTable([](int b, int g, int r, uint8_t* kymc) {
        for (int c = 0; c < 4; ++c) {
            kymc[c] = uint8_t(Affine16(c, 16 * b, 16 * g, 16 * r) / 16);
        }
    });
    // Inside a cell the position is the value; 255 stands at grid point 16.
    auto position = [](int v) { return v == 255 ? 256 : v; };
    const int values[] = {0, 1, 7, 15, 16, 17, 100, 128, 200, 239, 240, 241, 247, 254, 255};
    for (int b : values) {
        for (int g : values) {
            for (int r : values) {
                uint8_t colour[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 0x5A};
                CM_MatchByTable(table.get(), colour);
                for (int c = 0; c < 4; ++c) {
                    const int expected = Affine16(c, position(b), position(g), position(r)) / 16;
                    ASSERT_EQ(colour[c], expected) << "channel " << c << " at " << b << "," << g
                                                   << "," << r;
                }
            }
        }
    }
}

TEST(ColourTable, GridOrderBytesAndCornerShortcuts) {
    // Entry bytes name their own coordinates: K = b, Y = g, M = r, C = 200.
    const auto table = MakeTable([](int b, int g, int r, uint8_t* kymc) {
        kymc[0] = uint8_t(b);
        kymc[1] = uint8_t(g);
        kymc[2] = uint8_t(r);
        kymc[3] = 200;
    });
    // The memory of entry 289 b + 17 g + r holds C, M, Y, K.
    EXPECT_EQ(table->grid[289 * 3 + 17 * 5 + 7][0], 200);
    EXPECT_EQ(table->grid[289 * 3 + 17 * 5 + 7][1], 7);
    EXPECT_EQ(table->grid[289 * 3 + 17 * 5 + 7][3], 3);
    struct Case {
        uint8_t blue, green, red;
        uint8_t k, y, m, c;
    };
    const Case cases[] = {
        {48, 80, 112, 3, 5, 7, 200},  // grid points 3, 5, 7
        {240, 240, 240, 15, 15, 15, 200}, // 240 lies exactly on point 15
        {255, 0, 0, 16, 0, 0, 200},   // 255: fraction 16, the full step up
        {254, 0, 0, 15, 0, 0, 200},   // 254: cell 15, fraction 14 -> (15 x 2 + 16 x 14) / 16
        {255, 255, 254, 16, 16, 15, 200},
    };
    for (const Case& c : cases) {
        uint8_t colour[4] = {c.blue, c.green, c.red, 0};
        CM_MatchByTable(table.get(), colour);
        EXPECT_EQ(colour[0], c.k) << int(c.blue) << "," << int(c.green) << "," << int(c.red);
        EXPECT_EQ(colour[1], c.y);
        EXPECT_EQ(colour[2], c.m);
        EXPECT_EQ(colour[3], c.c);
    }
    // White and black input return their entries unchanged, whatever the
    // neighbours hold.
    vast::store_le32(table->grid[4912], 0x01020304);
    vast::store_le32(table->grid[0], 0xA0B0C0D0);
    uint8_t white[4] = {255, 255, 255, 0};
    CM_MatchByTable(table.get(), white);
    EXPECT_EQ(vast::load_le32(white), 0x04030201u);
    uint8_t black[4] = {0, 0, 0, 0};
    CM_MatchByTable(table.get(), black);
    EXPECT_EQ(vast::load_le32(black), 0xD0C0B0A0u);
}

// Every fraction triple (ties included) on a table of unrelated bytes gives
// exactly what the choice table's corners and weights give.
TEST(ColourTable, EveryFractionTripleAsTheChoiceTableGives) {
    uint32_t seed = 12345;
    const auto table = MakeTable([&](int, int, int, uint8_t* kymc) {
        for (int c = 0; c < 4; ++c) {
            seed = seed * 1103515245u + 12345u;
            kymc[c] = uint8_t(seed >> 23);
        }
    });
    auto reference = [&](int b, int g, int r, int channel) {
        const int fb = b == 255 ? 16 : b & 15, fg = g == 255 ? 16 : g & 15;
        const int fr = r == 255 ? 16 : r & 15;
        const int n = 289 * (b >> 4) + 17 * (g >> 4) + (r >> 4);
        int corner[4], weight[4];
        auto set = [&](int c1, int c2, int w0, int w1, int w2, int w3) {
            const int c[4] = {n, n + c1, n + c2, n + 307}, w[4] = {w0, w1, w2, w3};
            std::copy(c, c + 4, corner);
            std::copy(w, w + 4, weight);
        };
        if (fb >= fg && fg >= fr) {
            set(289, 306, 16 - fb, fb - fg, fg - fr, fr);
        } else if (fb >= fg && fr > fg && fr > fb) {
            set(1, 290, 16 - fr, fr - fb, fb - fg, fg);
        } else if (fb >= fg && fr > fg && fb >= fr) {
            set(289, 290, 16 - fb, fb - fr, fr - fg, fg);
        } else if (fg > fb && fr >= fg) {
            set(1, 18, 16 - fr, fr - fg, fg - fb, fb);
        } else if (fg > fb && fg > fr && fb > fr) {
            set(17, 306, 16 - fg, fg - fb, fb - fr, fr);
        } else {
            set(17, 18, 16 - fg, fg - fr, fr - fb, fb);
        }
        int sum = 0;
        for (int i = 0; i < 4; ++i) {
            sum += weight[i] * table->grid[corner[i]][3 - channel];
        }
        return sum >> 4;
    };
    std::vector<int> values;
    for (int v = 48; v < 64; ++v) {
        values.push_back(v);
    }
    for (int v = 240; v < 256; ++v) {
        values.push_back(v);
    }
    for (int b : values) {
        for (int g : values) {
            for (int r : values) {
                if ((b & g & r) == 255) {
                    continue;
                }
                uint8_t out[4];
                CM_LookupColorTable(table.get(), b, g, r, out);
                for (int c = 0; c < 4; ++c) {
                    ASSERT_EQ(out[c], reference(b, g, r, c)) << b << "," << g << "," << r;
                }
            }
        }
    }
}

TEST(ColourTable, InputCurvesComeFirst) {
    auto table = MakeTable([](int b, int g, int r, uint8_t* kymc) {
        kymc[0] = uint8_t(b);
        kymc[1] = uint8_t(g);
        kymc[2] = uint8_t(r);
        kymc[3] = 0;
    });
    for (int v = 0; v < 256; ++v) {
        table->curves[0][v] = uint8_t(255 - v); // blue inverted
        table->curves[2][v] = 32;               // red constant
    }
    uint8_t colour[4] = {0, 64, 250, 0};
    CM_MatchByTable(table.get(), colour);
    EXPECT_EQ(colour[0], 16); // blue 0 -> 255
    EXPECT_EQ(colour[1], 4);
    EXPECT_EQ(colour[2], 2);
}

TEST(ColourTable, SimpleBlack) {
    struct Case {
        uint8_t b, g, r;
        uint8_t k, y, m, c;
    };
    const Case cases[] = {
        {255, 255, 255, 0, 0, 0, 0},
        {0, 0, 0, 255, 0, 0, 0},
        {0, 0, 255, 0, 255, 255, 0}, // red
        {10, 100, 200, 55, 190, 100, 0},
    };
    for (const Case& c : cases) {
        uint8_t colour[4] = {c.b, c.g, c.r, 7};
        CM_SimpleBlack(colour);
        EXPECT_EQ(colour[0], c.k);
        EXPECT_EQ(colour[1], c.y);
        EXPECT_EQ(colour[2], c.m);
        EXPECT_EQ(colour[3], c.c);
    }
}

} // namespace
