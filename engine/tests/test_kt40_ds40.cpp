// The DS40 pre-filter and the Disc40 step: blocks and their delay, the
// flattening and the merging of isolated dots on small pieces, random pages
// against the test-side DS40, and Disc40 pages that decode to the test-side
// DS40 of their lines.
#include <random>
#include <vector>

#include "ES_KT40Encoder.h"
#include "Kt40Rig.h"
#include "band_test_support.h"
#include "ds40_reference.h"
#include "kt40_decoder.h"

namespace {

using ds40_test::Row;
using kt40_test::Raster;
using kt40_test::Rig;
using kt40_test::SourceLine;

// One-byte rows from a picture of values.
std::vector<Row> Rows(std::initializer_list<std::initializer_list<int>> values) {
    std::vector<Row> rows;
    for (const auto& r : values) {
        rows.emplace_back();
        for (const int v : r) {
            rows.back().push_back(uint8_t(v));
        }
    }
    return rows;
}

// Filters rows 1..c of `rows` (row 0 above, the last below) as one block.
void Block(std::vector<Row>& rows, int width, int e, int pixelClass, int mode) {
    std::vector<uint8_t*> p;
    for (Row& r : rows) {
        p.push_back(r.data());
    }
    ES_DS40Filter_FilterBlock(width, e, int(rows.size()) - 2, p.data(), pixelClass, mode);
}

TEST(Ds40Block, FlattenAndMergeOnSmallPieces) {
    // E = 1 with one line: nothing.
    auto rows = Rows({{0, 0, 0}, {5, 9, 5}, {0, 0, 0}});
    Block(rows, 3, 1, 0, 0);
    EXPECT_EQ(rows[1], Row({5, 9, 5}));
    // E above 16: nothing.
    Block(rows, 3, 17, 0, 2);
    EXPECT_EQ(rows[1], Row({5, 9, 5}));
    // Flatten E = 2: cells of two by two, the odd last column a piece of one
    // column and two lines; means rounded.
    rows = Rows({{0, 0, 0}, {1, 2, 7}, {4, 4, 8}, {0, 0, 0}});
    Block(rows, 3, 2, 0, 0);
    EXPECT_EQ(rows[1], Row({3, 3, 8})); // (1 + 2 + 4 + 4 + 2) / 4, (7 + 8 + 1) / 2
    EXPECT_EQ(rows[2], Row({3, 3, 8}));

    // Merge: one isolated pixel stays.
    rows = Rows({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    Block(rows, 4, 4, 0, 1);
    EXPECT_EQ(rows[2], Row({0, 10, 0, 0}));
    // Two isolated pixels of 10 and 13 both become 12.
    rows = Rows({{0, 0, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 0, 13, 0}, {0, 0, 0, 0, 0}});
    Block(rows, 5, 4, 0, 1);
    EXPECT_EQ(rows[1], Row({0, 12, 0, 0, 0}));
    EXPECT_EQ(rows[2], Row({0, 0, 0, 12, 0}));
    // Dots of 200 and 100 on 0 in one piece become 150; the background stays.
    rows = Rows({{0, 0, 0, 0}, {200, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 100, 0}, {0, 0, 0, 0}});
    Block(rows, 4, 4, 0, 1);
    EXPECT_EQ(rows[1], Row({150, 0, 0, 0}));
    EXPECT_EQ(rows[3], Row({0, 0, 150, 0}));
    EXPECT_EQ(rows[2], Row({0, 0, 0, 0}));
    // Neighbours that equal a dot keep it: two touching dots are not isolated.
    rows = Rows({{0, 0, 0, 0}, {0, 50, 50, 0}, {0, 0, 0, 0}, {0, 0, 0, 70}, {0, 0, 0, 0}});
    Block(rows, 4, 4, 0, 1);
    EXPECT_EQ(rows[1], Row({0, 50, 50, 0}));
    EXPECT_EQ(rows[3], Row({0, 0, 0, 70}));
}

TEST(Ds40Block, TaggedClassesKeepTheirTagByte) {
    // Class 257, mode 0: only pixels whose byte 0 is 255 are flattened.
    std::vector<Row> rows(4, Row(8, 0));
    rows[1] = {255, 10, 20, 30, 0, 90, 90, 90};
    rows[2] = {255, 30, 40, 50, 255, 50, 60, 70};
    Block(rows, 2, 2, 257, 0);
    EXPECT_EQ(rows[1], Row({255, 30, 40, 50, 0, 90, 90, 90}));
    EXPECT_EQ(rows[2], Row({255, 30, 40, 50, 255, 30, 40, 50}));
    // Mode 2 flattens bytes 1-3 of all of them; byte 0 stays.
    rows[1] = {255, 10, 20, 30, 0, 90, 90, 90};
    rows[2] = {255, 30, 40, 50, 255, 50, 60, 70};
    Block(rows, 2, 2, 257, 2);
    EXPECT_EQ(rows[1], Row({255, 45, 53, 60, 0, 45, 53, 60}));
    // Class 258 keeps byte 3 and flattens bytes 0-2.
    rows[1] = {10, 20, 30, 255, 90, 90, 90, 0};
    rows[2] = {30, 40, 50, 255, 50, 60, 70, 255};
    Block(rows, 2, 2, 258, 0);
    EXPECT_EQ(rows[1], Row({30, 40, 50, 255, 90, 90, 90, 0}));
    EXPECT_EQ(rows[2], Row({30, 40, 50, 255, 30, 40, 50, 255}));
}

// Lines handed to the filter carry their number in byte 0; the callback
// records what it gets.
struct Recorder {
    std::vector<int> coded;
    static void Code(uint8_t* row, void* self) {
        static_cast<Recorder*>(self)->coded.push_back(row[0]);
    }
};

TEST(Ds40Filter, BlocksComeOutInOrderWithTheirDelay) {
    struct Case {
        int e, height;
        std::vector<int> after; // lines coded after each line went in
    };
    const Case cases[] = {
        {1, 4, {0, 1, 2, 4}}, // each line when the next arrives, the last at the end
        {3, 7, {0, 0, 0, 3, 3, 3, 7}},
        {2, 5, {0, 0, 2, 2, 5}},           // a short last block at the end
        {20, 18, std::vector<int>(18, 0)}, // at most 16 lines wait
    };
    for (const Case& c : cases) {
        std::vector<int> after = c.after;
        if (c.e == 20) {
            after[16] = 16;
            after[17] = 18;
        }
        std::vector<uint8_t> ring(size_t(c.e > 16 ? 18 : c.e + 2) * 2);
        Recorder rec;
        ES_DS40Filter f{};
        f.width = 2;
        f.height = c.height;
        f.blockSize = c.e;
        f.pixelClass = 0;
        f.mode = 3; // no filtering
        f.rowBytes = 2;
        f.ring = ring.data();
        f.blockLines = c.e > 16 ? 16 : c.e;
        ES_DS40Filter_SetCallback(&f, Recorder::Code, &rec);
        for (int y = 0; y < c.height; ++y) {
            const uint8_t row[2] = {uint8_t(y), uint8_t(y)};
            ES_DS40Filter_PutLine(&f, row);
            EXPECT_EQ(int(rec.coded.size()), after[size_t(y)]) << "E " << c.e << " line " << y;
        }
        ES_DS40Filter_PutLine(&f, nullptr); // past the page: nothing
        ASSERT_EQ(int(rec.coded.size()), c.height);
        for (int y = 0; y < c.height; ++y) {
            EXPECT_EQ(rec.coded[size_t(y)], y);
        }
    }
}

TEST(Ds40Filter, AShortLastBlockMirrorsItsLineBelow) {
    // Height 3, E 2: the last block is line 2 alone, and the line below it
    // is the line above it. Both of its pixels are then isolated dots.
    std::vector<uint8_t> ring(4 * 2);
    struct Keep {
        std::vector<Row> rows;
        static void Code(uint8_t* row, void* self) {
            static_cast<Keep*>(self)->rows.push_back(Row(row, row + 2));
        }
    } keep;
    ES_DS40Filter f{};
    f = {2, 3, 2, 0, 1, 2, 0, ring.data(), 2, Keep::Code, &keep};
    for (const Row& r : Rows({{0, 0}, {0, 0}, {50, 60}})) {
        ES_DS40Filter_PutLine(&f, r.data());
    }
    ASSERT_EQ(keep.rows.size(), 3u);
    EXPECT_EQ(keep.rows[2], Row({55, 55}));
}

// Random rows of a class: runs, dots and noise, tags where the class has them.
std::vector<Row> RandomRows(int width, int height, int pixelClass, uint32_t seed) {
    std::mt19937 rng(seed);
    const ds40_test::Layout l = ds40_test::LayoutOf(pixelClass);
    std::vector<Row> rows(size_t(height), Row(size_t(width * l.bytes)));
    for (Row& r : rows) {
        for (int x = 0; x < width; ++x) {
            const int kind = int(rng() % 4);
            for (int b = 0; b < l.bytes; ++b) {
                r[size_t(x * l.bytes + b)] = kind == 0   ? uint8_t(rng())
                                             : kind == 1 ? 40
                                                         : uint8_t(40 + rng() % 3);
            }
            if (l.tagByte >= 0) {
                uint8_t& t = r[size_t(x * l.bytes + l.tagByte)];
                t = l.tagBits ? uint8_t(rng() % 4) : rng() % 2 ? 255 : 0;
            }
        }
    }
    return rows;
}

TEST(Ds40Filter, RandomPagesMatchTheTestSideFilter) {
    int cases = 0;
    for (const int pixelClass : {0, 3, 256, 257, 258}) {
        for (const int mode : {0, 1, 2}) {
            for (const int e : {1, 2, 3, 5, 16, 20}) {
                for (const auto& [width, height] :
                     {std::pair{13, 11}, std::pair{7, 1}, std::pair{20, 40}, std::pair{2, 5}}) {
                    std::vector<Row> page =
                        RandomRows(width, height, pixelClass, uint32_t(++cases));
                    std::vector<Row> expected = page;
                    ds40_test::FilterPage(expected, width, e, pixelClass, mode);
                    const int bytes = ES_DS40Filter_BytesPerPixel(pixelClass);
                    const int lines = e > 16 ? 16 : e;
                    std::vector<uint8_t> ring(size_t((lines + 2) * width * bytes));
                    struct Keep {
                        std::vector<Row>* out;
                        size_t size;
                        static void Code(uint8_t* row, void* self) {
                            auto* k = static_cast<Keep*>(self);
                            k->out->push_back(Row(row, row + k->size));
                        }
                    };
                    std::vector<Row> got;
                    Keep keep{&got, size_t(width * bytes)};
                    ES_DS40Filter f = {width, height,      e,     pixelClass, mode, width * bytes,
                                       0,     ring.data(), lines, Keep::Code, &keep};
                    for (const Row& r : page) {
                        ES_DS40Filter_PutLine(&f, r.data());
                    }
                    ASSERT_EQ(got.size(), page.size());
                    for (size_t y = 0; y < got.size(); ++y) {
                        ASSERT_EQ(got[y], expected[y])
                            << "class " << pixelClass << " mode " << mode << " E " << e << " "
                            << width << "x" << height << " line " << y;
                    }
                }
            }
        }
    }
}

// --- the Disc40 step -------------------------------------------------------------

class Disc40 : public band_test::BandTest {};

TEST_F(Disc40, PagesDecodeToTheTestSideFilterOfTheirLines) {
    const int width = 37;
    struct Case {
        ES_PixelFormat format;
        uint32_t word;
        uint32_t type;
        int pixelClass;
    };
    const Case cases[] = {{{0, 1, 0, 0}, 0, 0, 0},
                          {{2, 4, 2, 1}, 0, 4, 3},
                          {{4, 4, 0, 0}, 0, 3, 3},
                          {{2, 4, 2, 1}, 8, 31, 258},
                          {{2, 4, 1, 1}, 0x01000008, 55, 257}};
    for (const Case& c : cases) {
        for (const auto& [d, e] : {std::pair{0, 2}, std::pair{1, 3}, std::pair{2, 5},
                                   std::pair{1, 0}, std::pair{1, 40}}) {
            const int height = 14;
            const int bytes = c.type == 0 ? 1 : 4;
            // Raster lines of the class's pixels (tags from the pixel).
            std::vector<Row> rows = RandomRows(width, height,
                                               c.pixelClass == 3 ? 3
                                               : c.type == 0     ? 0
                                                                 : 3,
                                               77 + uint32_t(e));
            std::vector<SourceLine> page;
            for (const Row& r : rows) {
                std::vector<uint32_t> px(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x) {
                    uint32_t v = 0;
                    std::memcpy(&v, r.data() + x * bytes, size_t(bytes));
                    px[size_t(x)] = v;
                }
                page.push_back({Raster(0, px, 2)});
            }
            // What the element encoder sees: the expanded rows (the tag
            // level in its byte), filtered.
            std::vector<Row> expected;
            for (const SourceLine& l : page) {
                Row w(size_t(width * bytes));
                for (int x = 0; x < width; ++x) {
                    const uint32_t value = kt40_test::ValueAt(l, x);
                    std::memcpy(w.data() + x * bytes, &value, size_t(bytes));
                    if (c.type == 31) {
                        w[size_t(x * 4 + 3)] = 255;
                    } else if (c.type == 55) {
                        w[size_t(x * 4)] = 255;
                    }
                }
                expected.push_back(w);
            }
            ds40_test::FilterPage(expected, width, e < 1 ? 1 : e, c.pixelClass, d);

            kt40_test::Table table = kt40_test::LosslessTable();
            table.entries[3].sets[0].blockD = d;
            table.entries[3].sets[0].blockE = e;
            Rig rig(pool_, width, c.format, c.word, int32_t(0x33000000), table);
            ASSERT_GT(rig.Page(page), 0) << c.type << " D " << d << " E " << e;
            EXPECT_EQ(rig.Encoder()->ds40.ring, nullptr); // released with the pass
            kt40_test::Decoder decoder(int(c.type), width);
            std::vector<kt40_test::Decoder::Line> lines;
            std::string error;
            ASSERT_TRUE(decoder.Decode(kt40_test::Committed(), height, &lines, &error)) << error;
            const int coded = kt40_test::WorkingBytes(c.type);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint32_t v = 0;
                    std::memcpy(&v, expected[size_t(y)].data() + x * bytes, size_t(bytes));
                    const auto want = kt40_test::Working(c.type, v, 0);
                    for (int b = 0; b < coded; ++b) {
                        // The tag level is the expanded row's own byte.
                        const uint8_t w = (c.type == 31 && b == 3) || (c.type == 55 && b == 0)
                                              ? uint8_t(255)
                                              : want[size_t(b)];
                        wrong += lines[size_t(y)][size_t(x * bytes + b)] != w;
                    }
                }
            }
            EXPECT_EQ(wrong, 0) << c.type << " D " << d << " E " << e;
            EXPECT_EQ(rig.LinesOut(), 0);
        }
    }
}

} // namespace
