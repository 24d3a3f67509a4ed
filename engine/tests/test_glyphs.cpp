// Data glyphs: the outline rasteriser against the pixel-centre rule and
// FreeType's own rendering of real DejaVu Sans glyphs, the glyph generator's
// bitmap turns and run lists, the glyph store against a model of its rules,
// and text pages drawn through KR_DrawDataFont against the same glyphs
// rasterised one by one and placed by the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineBlocks.h"
#include "IMG_GlyphCache.h"
#include "IMG_GlyphGenerator.h"
#include "IMG_OutlineRasterizer.h"
#include "ReferenceRaster.h"
#include "ShapeTestSupport.h"
#include "glyphrec.h"
#include "sandbox.h"
#include "vast/bytes.h"

namespace {

using glyphrec::Mono;
using Pixels = std::set<std::pair<int32_t, int32_t>>; // (x, y)

const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

Pixels Of(const Mono& m) {
    Pixels p;
    for (int32_t r = 0; r < m.rows; ++r) {
        for (int32_t c = 0; c < m.width; ++c) {
            if (m.pixels[size_t(r) * m.width + c]) {
                p.insert({m.left + c, m.top + r});
            }
        }
    }
    return p;
}

// The pixels of a glyph image at an integer position.
Pixels Of(const IMG_GlyphImage& g, int32_t x = 0, int32_t y = 0) {
    Pixels p;
    const int32_t left = x + int32_t(g.xOffset), top = y + int32_t(g.yOffset);
    if (g.form == IMG_GLYPH_BITMAP) {
        for (int32_t r = 0; r < g.rows; ++r) {
            for (int32_t c = 0; c < g.width; ++c) {
                if ((g.bits[size_t(r) * g.bytesPerRow + c / 8] >> (7 - c % 8)) & 1) {
                    p.insert({left + c, top + r});
                }
            }
        }
    } else if (g.form == IMG_GLYPH_RUNS) {
        size_t k = 0;
        for (int32_t r = 0; r < g.entries; ++r) {
            for (uint16_t n = 0; n < g.counts[r]; ++n, ++k) {
                for (int32_t c = g.runs[2 * k]; c <= g.runs[2 * k + 1]; ++c) {
                    p.insert({left + c, top + r});
                }
            }
        }
    }
    return p;
}

// An outline record built by hand: contours of straight lines.
std::vector<uint8_t> PolygonRecord(const std::vector<std::vector<IMG_Point>>& contours,
                                   uint8_t embolden = 0, float em = 10) {
    std::vector<IMG_Point> pts;
    std::vector<uint8_t> cmds;
    for (const auto& c : contours) {
        for (size_t i = 0; i < c.size(); ++i) {
            cmds.push_back(i == 0 ? 1 : 2);
            pts.push_back(c[i]);
        }
        cmds.push_back(5);
    }
    cmds.push_back(6);
    const size_t used = 16 + 8 * pts.size() + (cmds.size() + 1) / 2;
    std::vector<uint8_t> r((used + 3) / 4 * 4, 0);
    r[0] = 1;
    r[1] = embolden;
    const uint32_t size = uint32_t(r.size());
    std::memcpy(&r[4], &size, 4);
    std::memcpy(&r[8], &em, 4);
    const uint16_t n = uint16_t(pts.size()), t = uint16_t(cmds.size());
    std::memcpy(&r[12], &n, 2);
    std::memcpy(&r[14], &t, 2);
    std::memcpy(&r[16], pts.data(), 8 * pts.size());
    for (size_t i = 0; i < cmds.size(); ++i) {
        r[16 + 8 * pts.size() + i / 2] |= uint8_t(i % 2 ? cmds[i] : cmds[i] << 4);
    }
    return r;
}

class Glyphs : public ::testing::Test {
  protected:
    void SetUp() override {
        memory_ = context_.Context()->jobMemory;
        rasterizer_ = IMG_OutlineRasterizer_Create(memory_, 600, 600);
        generator_ = IMG_GlyphGenerator_Create(memory_, rasterizer_);
        ASSERT_NE(generator_, nullptr);
    }
    void TearDown() override {
        IMG_GlyphGenerator_Destroy(generator_);
        IMG_OutlineRasterizer_Destroy(rasterizer_);
    }
    // Generates one form; `rc` gets the generator's result.
    Pixels Draw(const std::vector<uint8_t>& record, bool bitmap, const double* m = kIdentity,
                int* rc = nullptr, int* form = nullptr) {
        IMG_GlyphImage g{};
        const int result = bitmap ? IMG_GlyphGenerator_Bitmap(generator_, record.data(), m, &g)
                                  : IMG_GlyphGenerator_RunList(generator_, record.data(), m, &g);
        if (rc != nullptr) {
            *rc = result;
        } else {
            EXPECT_EQ(result, 0);
        }
        if (form != nullptr) {
            *form = g.form;
        }
        Pixels p = result == 0 ? Of(g) : Pixels{};
        IMG_GlyphImage_Free(memory_, &g);
        return p;
    }
    shapetest::JobMemory context_{size_t(8) << 20};
    SYS_JobMemory* memory_ = nullptr;
    IMG_OutlineRasterizer* rasterizer_ = nullptr;
    IMG_GlyphGenerator* generator_ = nullptr;
};

Pixels Rect(int x0, int y0, int x1, int y1) { // inclusive
    Pixels p;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            p.insert({x, y});
        }
    }
    return p;
}

std::vector<IMG_Point> Box(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::vector<IMG_Point> Reversed(std::vector<IMG_Point> c) {
    return {c.rbegin(), c.rend()};
}

} // namespace

// The small shapes of the rasteriser's rules, with and without dropout
// control (the bitmap form rasterises without it only through mode bits,
// so the plain rule is reached with the rasteriser directly).
TEST_F(Glyphs, RasteriserRulesOnSmallShapes) {
    auto render = [&](const std::vector<uint8_t>& record, uint32_t mode) {
        const uint16_t n = uint16_t(record[12] | record[13] << 8);
        const uint16_t t = uint16_t(record[14] | record[15] << 8);
        const IMG_Outline o{t, n, reinterpret_cast<const IMG_Point*>(&record[16]),
                            &record[16 + 8 * n]};
        IMG_RasterRequest q{};
        EXPECT_EQ(IMG_OutlineRasterizer_Render(rasterizer_, &q, mode, &o, 0, 10, 0, 0), 0);
        IMG_GlyphImage g{};
        g.form = IMG_GLYPH_RUNS;
        g.entries = uint16_t(q.rows);
        g.counts = q.counts;
        g.runs = q.runs;
        g.xOffset = float(q.offsetX);
        g.yOffset = float(q.offsetY);
        Pixels p = Of(g);
        IMG_OutlineRasterizer_Release(rasterizer_, &q);
        return p;
    };
    const uint32_t plain = (IMG_RASTER_MODE_RUNS & ~3u) | 1, plainEvenOdd = plain | 32;
    const uint32_t dropout = IMG_RASTER_MODE_RUNS, evenOdd = dropout | 32;
    const auto stem = PolygonRecord({Box(1.6f, 0.2f, 2.4f, 4.8f)});
    const auto bar = PolygonRecord({Box(0, 1.6f, 5, 2.1f)});
    const auto square = PolygonRecord({Box(0.4f, 0.4f, 3.4f, 3.4f)});
    const auto holeAgainst = PolygonRecord({Box(0, 0, 6, 6), Reversed(Box(2, 2, 4, 4))});
    const auto holeAlong = PolygonRecord({Box(0, 0, 6, 6), Box(2, 2, 4, 4)});
    Pixels ring = Rect(0, 0, 5, 5);
    for (const auto& p : Rect(2, 2, 3, 3)) {
        ring.erase(p);
    }
    struct Case {
        const char* name;
        const std::vector<uint8_t>& record;
        uint32_t mode;
        Pixels expected;
    };
    const Case cases[] = {
        {"thin stem, plain", stem, plain, {}},
        {"thin stem, dropout", stem, dropout, Rect(2, 0, 2, 4)},
        {"thin bar, plain", bar, plain, {}},
        {"thin bar, dropout", bar, dropout, Rect(0, 1, 4, 1)},
        {"square", square, dropout, Rect(0, 0, 2, 2)},
        {"hole against, non-zero", holeAgainst, dropout, ring},
        {"hole along, non-zero", holeAlong, dropout, Rect(0, 0, 5, 5)},
        {"hole along, even-odd", holeAlong, evenOdd, ring},
        {"hole along, plain even-odd", holeAlong, plainEvenOdd, ring},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(c.record, c.mode), c.expected) << c.name;
    }
}

TEST(GlyphEmbolden, StrengthFromEmSize) {
    EXPECT_EQ(IMG_Embolden_Strength(30, 7), 7);
    EXPECT_EQ(IMG_Embolden_Strength(10, 5), 1);
    EXPECT_EQ(IMG_Embolden_Strength(20, 6), 0);
    EXPECT_EQ(IMG_Embolden_Strength(20, 8), 4);
}

// Polygonal glyphs without slanted strokes equal the pixel-centre rule:
// ink where the centre lies inside; on a left or top edge outside, on a
// right or bottom edge inside.
TEST_F(Glyphs, PolygonalGlyphsFollowThePixelCentreRule) {
    const std::string font = glyphrec::DejaVuSans();
    ASSERT_FALSE(font.empty());
    const glyphrec::Face face(font);
    for (char ch : std::string("IHELT")) {
        const auto record = face.Outline(uint8_t(ch), 72, 600);
        const uint16_t n = uint16_t(record[12] | record[13] << 8);
        std::vector<IMG_Point> pts(n);
        std::memcpy(pts.data(), &record[16], 8 * n);
        // Contours from the commands (moves, lines, closes only).
        std::vector<std::vector<IMG_Point>> contours;
        const uint16_t t = uint16_t(record[14] | record[15] << 8);
        size_t k = 0;
        for (uint16_t i = 0; i < t; ++i) {
            const uint8_t b = record[16 + 8 * n + i / 2];
            const uint8_t cmd = i % 2 ? b & 15 : b >> 4;
            ASSERT_TRUE(cmd == 1 || cmd == 2 || cmd == 5 || cmd == 6) << ch;
            if (cmd == 1) {
                contours.push_back({pts[k++]});
            } else if (cmd == 2) {
                contours.back().push_back(pts[k++]);
            }
        }
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const auto& p : pts) {
            x0 = std::min(x0, double(p.x));
            y0 = std::min(y0, double(p.y));
            x1 = std::max(x1, double(p.x));
            y1 = std::max(y1, double(p.y));
        }
        Pixels expected;
        for (int y = int(std::floor(y0)) - 1; y <= int(y1) + 1; ++y) {
            for (int x = int(std::floor(x0)) - 1; x <= int(x1) + 1; ++x) {
                const double xc = x + 0.5, yc = y + 0.5;
                int winding = 0;
                for (const auto& c : contours) {
                    for (size_t i = 0; i < c.size(); ++i) {
                        const IMG_Point a = c[i], b = c[(i + 1) % c.size()];
                        const double ya = a.y, yb = b.y;
                        if (ya == yb || !(std::min(ya, yb) < yc && yc <= std::max(ya, yb))) {
                            continue;
                        }
                        const double xcross = a.x + (yc - ya) * (b.x - a.x) / (yb - ya);
                        if (xcross < xc) {
                            winding += yb > ya ? 1 : -1;
                        }
                    }
                }
                if (winding != 0) {
                    expected.insert({x, y});
                }
            }
        }
        ASSERT_GT(expected.size(), 1000u) << ch;
        EXPECT_EQ(Draw(record, false), expected) << ch;
    }
}

// Every Latin letter and digit at three sizes and two resolutions overlaps
// FreeType's unhinted monochrome rendering (shared pixels over the pixels of
// either) by at least 97% per resolution, and by at least 95% at each size:
// the rules differ where a pixel centre lies on an edge (FreeType inks it on
// a left or top edge, this rasteriser does not) and in their dropout marks,
// which weighs most in the 33-pixel em of 8 pt at 300 dpi.
TEST_F(Glyphs, LettersAndDigitsMatchFreeType) {
    const glyphrec::Face face(glyphrec::DejaVuSans());
    const std::string chars =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int dpi : {300, 600}) {
        size_t allBoth = 0, allEither = 0;
        IMG_OutlineRasterizer* r = IMG_OutlineRasterizer_Create(memory_, dpi, dpi);
        IMG_GlyphGenerator* g = IMG_GlyphGenerator_Create(memory_, r);
        for (double pt : {8.0, 10.0, 72.0}) {
            size_t both = 0, either = 0;
            double worst = 1;
            char worstChar = 0;
            for (char ch : chars) {
                IMG_GlyphImage img{};
                ASSERT_EQ(IMG_GlyphGenerator_RunList(g, face.Outline(uint8_t(ch), pt, dpi).data(),
                                                     kIdentity, &img),
                          0);
                ASSERT_EQ(img.form, IMG_GLYPH_RUNS);
                // FreeType's pixels in a dense image; ours walked as runs.
                const Mono theirs = face.Render(uint8_t(ch), pt, dpi);
                size_t oursCount = 0, common = 0, theirsCount = 0;
                for (uint8_t v : theirs.pixels) {
                    theirsCount += v;
                }
                size_t k = 0;
                for (int32_t row = 0; row < img.entries; ++row) {
                    for (uint16_t n = 0; n < img.counts[row]; ++n, ++k) {
                        for (int32_t c = img.runs[2 * k]; c <= img.runs[2 * k + 1]; ++c) {
                            ++oursCount;
                            common += theirs.At(int32_t(img.xOffset) + c, int32_t(img.yOffset) + row);
                        }
                    }
                }
                IMG_GlyphImage_Free(memory_, &img);
                const size_t all = oursCount + theirsCount - common;
                both += common;
                either += all;
                const double share = all ? double(common) / double(all) : 1;
                if (share < worst) {
                    worst = share;
                    worstChar = ch;
                }
            }
            allBoth += both;
            allEither += either;
            const double share = double(both) / double(either);
            EXPECT_GE(share, 0.95) << pt << " pt " << dpi << " dpi; worst glyph " << worstChar
                                   << " " << worst;
        }
        EXPECT_GE(double(allBoth) / double(allEither), 0.97) << dpi << " dpi";
        IMG_GlyphGenerator_Destroy(g);
        IMG_OutlineRasterizer_Destroy(r);
    }
}

// The run-list and bitmap forms paint the same pixels; an emboldened glyph
// contains the plain one.
TEST_F(Glyphs, FormsAgreeAndEmboldeningContains) {
    const glyphrec::Face face(glyphrec::DejaVuSans());
    const double turn[6] = {0.8, 0.6, -0.6, 0.8, 0, 0};
    for (char ch : std::string("g&8Rw")) {
        for (const double* m : {kIdentity, turn}) {
            const auto record = face.Outline(uint8_t(ch), 10, 600);
            const Pixels runs = Draw(record, false, m);
            EXPECT_EQ(Draw(record, true, m), runs) << ch;
            for (uint8_t code : {7, 8, 12}) {
                const Pixels bold = Draw(face.Outline(uint8_t(ch), 10, 600, code), false, m);
                EXPECT_GT(bold.size(), runs.size()) << ch << int(code);
                for (const auto& p : runs) {
                    ASSERT_TRUE(bold.count(p)) << ch << " code " << int(code);
                }
            }
        }
    }
}

// A bitmap record keeps the row bytes in 8 bits and the rows in 16: a
// bitmap wider or taller is refused, never written with cut fields.
TEST_F(Glyphs, BitmapRecordsRefuseBitmapsTheirFieldsCannotHold) {
    Mono m;
    m.width = 255 * 8;
    m.rows = 1;
    m.pixels.assign(size_t(m.width), 1);
    const auto widest = glyphrec::BitmapRecord(m, 0, 0);
    EXPECT_EQ(widest[20], 255);
    m.width += 1;
    m.pixels.push_back(1);
    EXPECT_THROW(glyphrec::BitmapRecord(m, 0, 0), std::invalid_argument);
    m.width = 1;
    m.rows = 0x10000;
    m.pixels.assign(0x10000, 0);
    EXPECT_THROW(glyphrec::BitmapRecord(m, 0, 0), std::invalid_argument);
}

// Bitmap glyphs under quarter turns and scalings equal a turn computed
// here: every source pixel's centre mapped through the matrix.
TEST_F(Glyphs, BitmapTurnsAndScalings) {
    const glyphrec::Face face(glyphrec::DejaVuSans());
    const Mono src = face.Render('R', 10, 300);
    const auto record = glyphrec::BitmapRecord(src, float(src.left), float(src.top));
    struct Case {
        double m[4];
        int turn;
        double sx, sy; // device-axis factors
    };
    const Case cases[] = {
        {{0, 1, -1, 0}, 1, 1, 1},
        {{-1, 0, 0, -1}, 2, 1, 1},
        {{0, -1, 1, 0}, 3, 1, 1},
        {{2, 0, 0, 3}, 0, 2, 3},
        {{0, 2, -2, 0}, 1, 2, 2},
        {{float(std::cos(M_PI / 2)), 1, -1, float(std::cos(M_PI / 2))}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const double m[6] = {c.m[0], c.m[1], c.m[2], c.m[3], 0, 0};
        // The independent turn: pixel centres through the turn.
        Pixels turned;
        for (const auto& [x, y] : Of(src)) {
            const double px = x + 0.5, py = y + 0.5;
            double tx = px, ty = py;
            if (c.turn == 1) {
                tx = -py;
                ty = px;
            } else if (c.turn == 2) {
                tx = -px;
                ty = -py;
            } else if (c.turn == 3) {
                tx = py;
                ty = -px;
            }
            turned.insert({int(std::floor(tx)), int(std::floor(ty))});
        }
        Pixels expected = turned;
        if (c.sx != 1 || c.sy != 1) {
            int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
            for (const auto& [x, y] : turned) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
            // Turned image's box is the source box turned; sample by nearest
            // neighbour from its top-left pixel.
            const int32_t w = (c.turn % 2 ? src.rows : src.width);
            const int32_t h = (c.turn % 2 ? src.width : src.rows);
            int32_t left = src.left, top = src.top;
            if (c.turn == 1) {
                left = -src.top - src.rows;
                top = src.left;
            }
            expected.clear();
            const int32_t nw = int32_t(c.sx * w + 0.5), nh = int32_t(c.sy * h + 0.5);
            const int32_t nl = int32_t(c.sx * left + 0.5), nt = int32_t(c.sy * top + 0.5);
            for (int32_t r = 0; r < nh; ++r) {
                for (int32_t col = 0; col < nw; ++col) {
                    const int32_t sc = int32_t(col / c.sx + 0.5), sr = int32_t(r / c.sy + 0.5);
                    if (turned.count({left + sc, top + sr})) {
                        expected.insert({nl + col, nt + sr * 0 + r});
                    }
                }
            }
        }
        EXPECT_EQ(Draw(record, true, m), expected) << c.m[0] << " " << c.m[1];
    }
    int rc = 0;
    const double slant[6] = {0.7071, 0.7071, -0.7071, 0.7071, 0, 0};
    Draw(record, true, slant, &rc);
    EXPECT_EQ(rc, 1) << "45 degrees";
}

// Malformed records fail instead of reading past their size or wrapping.
TEST_F(Glyphs, MalformedRecordsFail) {
    auto good = PolygonRecord({Box(1, 1, 5, 5)});
    auto with = [&](auto edit) {
        auto r = good;
        edit(r);
        return r;
    };
    const float inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<uint8_t> record;
    };
    const Case cases[] = {
        {"kind 3", with([](auto& r) { r[0] = 3; })},
        {"byte 2", with([](auto& r) { r[2] = 1; })},
        {"italic 16", with([](auto& r) { r[3] = 16; })},
        {"size below the points", with([](auto& r) { r[4] = 40; })},
        {"tag bytes beyond the size", with([](auto& r) { r[14] = 200; })},
        {"tags that run out of points", [] {
             auto r = PolygonRecord({Box(1, 1, 5, 5)});
             // Three points where the commands need four.
             r[12] = 3;
             r.erase(r.begin() + 16 + 24, r.begin() + 16 + 32);
             return r;
         }()},
        {"infinite point", with([&](auto& r) { std::memcpy(&r[16], &inf, 4); })},
        {"grid wider than 16 bits",
         PolygonRecord({{{0, 0}, {40000, 0}, {40000, 2}, {0, 2}}})},
        {"bitmap beyond its size",
         [] {
             std::vector<uint8_t> r(24, 0);
             r[0] = 2;
             r[4] = 24;
             r[16] = 2; // 2 rows x 1 byte would end at 24: fine; 3 rows do not
             r[16] = 3;
             r[18] = 8;
             r[20] = 1;
             return r;
         }()},
    };
    for (const Case& c : cases) {
        for (bool bitmap : {false, true}) {
            int rc = 0;
            Draw(c.record, bitmap, kIdentity, &rc);
            EXPECT_EQ(rc, 1) << c.name << (bitmap ? " bitmap" : " runs");
        }
    }
    // A size of 0 is an empty glyph whatever follows.
    int rc = 1, form = 0;
    EXPECT_TRUE(Draw(with([](auto& r) { std::memset(&r[4], 0, 4); r[2] = 9; }), false,
                     kIdentity, &rc, &form)
                    .empty());
    EXPECT_EQ(rc, 0);
}

// Every count of a record at the last value its size holds is drawn, and
// one unit of its field past it (a point of 8 bytes, a tag nibble, a
// bitmap row, a byte of row, a pixel of width, a byte of size) is refused.
// Each record is held in exactly its declared size, so a read past it is
// caught by the address sanitizer too.
TEST_F(Glyphs, CountsAtTheEndOfTheirRoom) {
    // A box: 4 points of 8 bytes, 6 tags in 3 bytes.
    std::vector<uint8_t> outline = PolygonRecord({Box(1, 1, 5, 5)});
    const uint32_t outlineBytes = 16 + 4 * 8 + 3;
    // A bitmap of 3 rows of 2 bytes, 16 pixels wide.
    std::vector<uint8_t> bitmap(IMG_DATA_GLYPH_BITMAP_HEAD + 3 * 2, 0xFF);
    std::memset(bitmap.data(), 0, IMG_DATA_GLYPH_BITMAP_HEAD);
    bitmap[0] = IMG_DATA_GLYPH_BITMAP;
    vast::store_le16(&bitmap[16], 3);
    vast::store_le16(&bitmap[18], 16);
    bitmap[20] = 2;
    struct Case {
        std::string what;
        std::vector<uint8_t> record;
        bool drawn;
    };
    std::vector<Case> cases;
    auto add = [&](std::string what, const std::vector<uint8_t>& base, uint32_t size,
                   const std::function<void(std::vector<uint8_t>&)>& edit, bool drawn) {
        std::vector<uint8_t> r(base.begin(), base.begin() + std::min<size_t>(size, base.size()));
        r.resize(size, 0);
        vast::store_le32(&r[4], size);
        edit(r);
        cases.push_back({std::move(what), std::move(r), drawn});
    };
    const auto none = [](std::vector<uint8_t>&) {};
    add("outline sized exactly", outline, outlineBytes, none, true);
    add("outline one byte short", outline, outlineBytes - 1, none, false);
    add("outline with one more point", outline, outlineBytes,
        [](std::vector<uint8_t>& r) { vast::store_le16(&r[12], 5); }, false);
    add("outline with one more tag", outline, outlineBytes,
        [](std::vector<uint8_t>& r) { vast::store_le16(&r[14], 7); }, false);
    add("outline head alone", outline, IMG_DATA_GLYPH_OUTLINE_HEAD,
        [](std::vector<uint8_t>& r) { vast::store_le32(&r[12], 0); }, true);
    add("outline head one byte short", outline, IMG_DATA_GLYPH_OUTLINE_HEAD - 1, none, false);
    add("bitmap sized exactly", bitmap, uint32_t(bitmap.size()), none, true);
    add("bitmap one byte short", bitmap, uint32_t(bitmap.size()) - 1, none, false);
    add("bitmap with one more row", bitmap, uint32_t(bitmap.size()),
        [](std::vector<uint8_t>& r) { vast::store_le16(&r[16], 4); }, false);
    add("bitmap with one more byte a row", bitmap, uint32_t(bitmap.size()),
        [](std::vector<uint8_t>& r) { r[20] = 3; }, false);
    add("bitmap one pixel wider than its rows", bitmap, uint32_t(bitmap.size()),
        [](std::vector<uint8_t>& r) { vast::store_le16(&r[18], 17); }, false);
    add("bitmap head alone", bitmap, IMG_DATA_GLYPH_BITMAP_HEAD,
        [](std::vector<uint8_t>& r) { vast::store_le16(&r[16], 0); }, true);
    add("bitmap head one byte short", bitmap, IMG_DATA_GLYPH_BITMAP_HEAD - 1, none, false);
    for (const Case& c : cases) {
        for (bool asBitmap : {false, true}) {
            int rc = -1;
            Draw(c.record, asBitmap, kIdentity, &rc);
            EXPECT_EQ(rc, c.drawn ? 0 : 1) << c.what << (asBitmap ? ", bitmap" : ", runs");
        }
    }
}

// --- The glyph store against a model of its rules ------------------------------------------

namespace {

struct Store {
    std::vector<uint64_t> block = std::vector<uint64_t>(IMG_GLYPH_CACHE_BLOCK / 8);
    IMG_GlyphStore* s = IMG_GlyphStore_Create(block.data(), IMG_GLYPH_CACHE_BLOCK);
    uint8_t* Insert(uint32_t id, uint32_t size, uint8_t form = 0) {
        uint8_t key[37] = {form};
        std::memcpy(key + 1, &id, 4);
        const IMG_GlyphStoreRequest r{id, key, 37, size};
        return IMG_GlyphStore_Insert(s, &r);
    }
    bool Has(uint32_t id, uint8_t form = 0) {
        uint8_t key[37] = {form};
        std::memcpy(key + 1, &id, 4);
        const IMG_GlyphStoreRequest r{id, key, 37, 0};
        return IMG_GlyphStore_Find(s, &r, nullptr) != nullptr;
    }
};

} // namespace

TEST(GlyphStore, SizesDuplicatesAndForms) {
    Store st;
    ASSERT_NE(st.s, nullptr);
    EXPECT_EQ(st.s->capacity, 1807u);
    EXPECT_NE(st.Insert(1, 15360), nullptr);
    EXPECT_EQ(st.Insert(2, 15361), nullptr);
    EXPECT_EQ(st.Insert(1, 100), nullptr) << "duplicate";
    EXPECT_NE(st.Insert(1, 100, 1), nullptr) << "the other form";
    EXPECT_TRUE(st.Has(1, 0));
    EXPECT_TRUE(st.Has(1, 1));
    EXPECT_FALSE(st.Has(2));
    std::vector<uint64_t> small(IMG_GLYPH_STORE_MIN_BLOCK / 8 - 1);
    EXPECT_EQ(IMG_GlyphStore_Create(small.data(), IMG_GLYPH_STORE_MIN_BLOCK - 8), nullptr);
}

// Equal-sized glyphs against a model: live entries in age order, arena units
// used; eviction of the oldest 100 only when the arena is full and more
// than 100 entries were ever handed out; never more than 1,807 entries.
TEST(GlyphStore, EvictionFollowsTheModel) {
    for (uint32_t size : {15000u, 4000u, 100u}) {
        Store st;
        const uint32_t units = (size + 7) / 8 + 1;
        const uint32_t room = st.s->freeUnits;
        std::vector<uint32_t> live; // oldest first
        uint32_t handed = 0;
        for (uint32_t id = 1; id <= 2500; ++id) {
            bool stored = true;
            bool needEntry = live.size() == handed; // no returned entry
            if (needEntry && handed == 1807) {
                stored = false;
            } else {
                if (needEntry) {
                    ++handed;
                }
                if ((live.size() + 1) * units > room) {
                    if (handed > 100) {
                        live.erase(live.begin(), live.begin() + std::min<size_t>(100, live.size()));
                    } else {
                        stored = false;
                    }
                }
            }
            if (stored) {
                live.push_back(id);
            }
            ASSERT_EQ(st.Insert(id, size) != nullptr, stored) << size << " id " << id;
        }
        ASSERT_EQ(st.s->live, live.size()) << size;
        for (uint32_t id : {live.front(), live.back()}) {
            EXPECT_TRUE(st.Has(id));
        }
        if (live.front() > 1) {
            EXPECT_FALSE(st.Has(live.front() - 1));
        }
    }
}

namespace {

// A run list of two rows, one run of four pixels, to cache.
IMG_GlyphImage SmallRunsImage() {
    static const uint16_t counts[2] = {1, 0};
    static const int16_t runs[2] = {0, 3};
    IMG_GlyphImage img{};
    img.form = IMG_GLYPH_RUNS;
    img.rows = 2;
    img.width = 4;
    img.kind = 1;
    img.entries = 2;
    img.totalRuns = 1;
    img.counts = counts;
    img.runs = runs;
    return img;
}

} // namespace

TEST(GlyphCache, KeysAndFaces) {
    shapetest::JobMemory jm;
    std::vector<uint64_t> block(IMG_GLYPH_CACHE_BLOCK / 8);
    IMG_GlyphCache* c =
        IMG_GlyphCache_Create(jm.Context()->jobMemory, block.data(), IMG_GLYPH_CACHE_BLOCK);
    ASSERT_NE(c, nullptr);
    // The key holds the 2x2 part only: translation does not change it.
    const double a[6] = {1, 0, 0, 1, 10, 20}, b[6] = {1, 0, 0, 1, 33, -7},
                 s[6] = {2, 0, 0, 2, 10, 20};
    const IMG_GlyphKey ka = IMG_GlyphKey_ForData(0x10041, a, 0, 10, 64);
    const IMG_GlyphKey kb = IMG_GlyphKey_ForData(0x10041, b, 0, 10, 64);
    const IMG_GlyphKey ks = IMG_GlyphKey_ForData(0x10041, s, 0, 10, 64);
    const IMG_GlyphKey ke = IMG_GlyphKey_ForData(0x10041, a, 0, 12, 64);
    const IMG_GlyphImage img = SmallRunsImage();
    IMG_GlyphImage out{};
    ASSERT_EQ(IMG_GlyphCache_Insert(c, &ka, &img, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_RUNS);
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &kb, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_RUNS) << "another translation hits";
    EXPECT_EQ(Of(out), Of(img));
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &ks, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_NONE) << "another scale misses";
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &ke, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_NONE) << "another em size (a wrapped font number) misses";

    // Text keys: face names by slot; a prefix is another face; a 257th face
    // is not cached.
    auto textKey = [](const char* name) {
        IMG_GlyphKey k{};
        k.bytes[24] = 0;
        k.bytes[25] = 'A';
        k.bytes[IMG_GLYPH_KEY_NAME_SIZE] = uint8_t(std::strlen(name));
        std::memcpy(k.bytes + IMG_GLYPH_KEY_NAME_ADDRESS, &name, sizeof(name));
        return k;
    };
    const IMG_GlyphKey arial = textKey("Arial"), arialBlack = textKey("Arial Black");
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &arial, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_NONE);
    ASSERT_EQ(IMG_GlyphCache_Insert(c, &arial, &img, &out), 0);
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &arial, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_RUNS);
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &arialBlack, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_NONE);
    EXPECT_NE(IMG_GlyphCache_FindFont(c, reinterpret_cast<const uint8_t*>("Arial"), 5),
              IMG_GlyphCache_FindFont(c, reinterpret_cast<const uint8_t*>("Arial Black"), 11));
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) {
        names.push_back("Face " + std::to_string(i));
    }
    for (const std::string& n : names) {
        const IMG_GlyphKey k = textKey(n.c_str());
        IMG_GlyphCache_Insert(c, &k, &img, &out);
    }
    EXPECT_EQ(c->slotsUsed, 256);
    const IMG_GlyphKey late = textKey(names.back().c_str());
    EXPECT_EQ(IMG_GlyphCache_Lookup(c, &late, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_NONE);
    IMG_GlyphCache_Destroy(c);
}

// A glyph cached under a base key is missed by every key that differs from
// it in exactly one field; the base (and, for data glyphs, another
// translation) still hits.
TEST(GlyphCache, EveryFieldOfTheKeyCounts) {
    shapetest::JobMemory jm;
    std::vector<uint64_t> block(IMG_GLYPH_CACHE_BLOCK / 8);
    IMG_GlyphCache* c =
        IMG_GlyphCache_Create(jm.Context()->jobMemory, block.data(), IMG_GLYPH_CACHE_BLOCK);
    ASSERT_NE(c, nullptr);
    const IMG_GlyphImage img = SmallRunsImage();
    auto hits = [&](const IMG_GlyphKey& k) {
        IMG_GlyphImage out{};
        EXPECT_EQ(IMG_GlyphCache_Lookup(c, &k, &out), 0);
        return out.form != IMG_GLYPH_NONE;
    };

    // Data glyphs: id, the four matrix terms, emboldening, em size, record size.
    struct Data {
        const char* field;
        uint32_t id;
        double m[6];
        uint8_t embolden;
        float em;
        uint32_t size;
    };
    const Data base{"base", 0x10041, {1.5, 0.25, -0.25, 2, 10, 20}, 0, 10, 64};
    IMG_GlyphKey key = IMG_GlyphKey_ForData(base.id, base.m, base.embolden, base.em, base.size);
    ASSERT_EQ(IMG_GlyphCache_Insert(c, &key, &img, nullptr), 0);
    std::vector<Data> data(9, base);
    data[0].field = "translation", data[0].m[4] = -3, data[0].m[5] = 7;
    data[1].field = "glyph id", data[1].id = 0x10042;
    data[2].field = "horizontal scale", data[2].m[0] = 1.25;
    data[3].field = "first shear", data[3].m[1] = 0.5;
    data[4].field = "second shear", data[4].m[2] = -0.5;
    data[5].field = "vertical scale", data[5].m[3] = 2.5;
    data[6].field = "emboldening", data[6].embolden = 7;
    data[7].field = "em size", data[7].em = 12;
    data[8].field = "record size", data[8].size = 65;
    for (const Data& d : data) {
        const IMG_GlyphKey k = IMG_GlyphKey_ForData(d.id, d.m, d.embolden, d.em, d.size);
        EXPECT_EQ(hits(k), &d == &data[0]) << d.field;
    }

    // Text glyphs: rotation, weight, width, height, the italic, option,
    // pitch-and-family and character-set bytes, the code's two bytes and
    // the face name.
    const char* face = "DejaVu Sans";
    const char* other = "DejaVu Sanz";
    auto textKey = [](const int32_t (&words)[4], const uint8_t (&bytes)[6], const char* name) {
        IMG_GlyphKey k{};
        std::memcpy(k.bytes + 4, words, sizeof(words));
        std::memcpy(k.bytes + 20, bytes, sizeof(bytes));
        k.bytes[IMG_GLYPH_KEY_NAME_SIZE] = uint8_t(std::strlen(name));
        std::memcpy(k.bytes + IMG_GLYPH_KEY_NAME_ADDRESS, &name, sizeof(name));
        return k;
    };
    const int32_t words[4] = {30, 400, 20, 40};
    const uint8_t bytes[6] = {0, 0, 0x22, 0, 0x30, 0x41};
    key = textKey(words, bytes, face);
    ASSERT_EQ(IMG_GlyphCache_Insert(c, &key, &img, nullptr), 0);
    EXPECT_TRUE(hits(key));
    const char* const wordNames[4] = {"rotation", "weight", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        int32_t w[4] = {words[0], words[1], words[2], words[3]};
        ++w[i];
        EXPECT_FALSE(hits(textKey(w, bytes, face))) << wordNames[i];
    }
    const char* const byteNames[6] = {"italic", "option", "pitch and family",
                                      "character set", "code high byte", "code low byte"};
    for (int i = 0; i < 6; ++i) {
        uint8_t b[6] = {bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]};
        b[i] ^= 1;
        EXPECT_FALSE(hits(textKey(words, b, face))) << byteNames[i];
    }
    EXPECT_FALSE(hits(textKey(words, bytes, other))) << "face name";
    EXPECT_TRUE(hits(textKey(words, bytes, face))) << "the base again";
    IMG_GlyphCache_Destroy(c);
}

// Data glyphs looked up again and again while new ones push the oldest out
// of the store: every lookup gives what the store's own search finds (the
// glyph's runs, or a miss once it has gone), and its stamp stays the same
// exactly as long as no stored glyph has gone, never coming back once
// changed. A key found as a bitmap and then stored as runs is found as runs;
// a list whose counts overrun its runs is never stored.
TEST(GlyphCache, RepeatedLookupsGiveWhatTheStoreHolds) {
    shapetest::JobMemory jm;
    std::vector<uint64_t> block(IMG_GLYPH_CACHE_BLOCK / 8);
    IMG_GlyphCache* c =
        IMG_GlyphCache_Create(jm.Context()->jobMemory, block.data(), IMG_GLYPH_CACHE_BLOCK);
    ASSERT_NE(c, nullptr);
    struct Model {
        std::vector<uint16_t> counts;
        std::vector<int16_t> runs;
    };
    std::vector<Model> models(1); // by id; id 0 is a text glyph
    auto keyOf = [](uint32_t id) {
        const double m[6] = {1 + 0.5 * (id % 3), 0, 0, 1, 0, 0};
        return IMG_GlyphKey_ForData(id, m, 0, 10, 64);
    };
    auto stored = [&](uint32_t id) {
        const IMG_GlyphKey k = keyOf(id);
        uint8_t key[37] = {uint8_t(IMG_GLYPH_RUNS)};
        std::memcpy(key + 1, k.bytes, 36);
        const IMG_GlyphStoreRequest r{id, key, 37, 0};
        return IMG_GlyphStore_Find(c->store, &r, nullptr) != nullptr;
    };
    std::mt19937 rng(5959);
    std::set<uint64_t> stamps;
    uint64_t lastStamp = 0;
    uint32_t lastRemovals = 0;
    int hits = 0, misses = 0;
    for (int step = 0; step < 3000; ++step) {
        uint32_t id;
        if (models.size() < 3 || rng() % 4 == 0) {
            id = uint32_t(models.size()); // a new glyph: about 4 KB of runs
            Model m;
            for (int32_t j = 0; j < 300; ++j) {
                m.counts.push_back(3);
                for (int16_t k = 0; k < 3; ++k) {
                    m.runs.push_back(int16_t(8 * k));
                    m.runs.push_back(int16_t(8 * k + int16_t((id + j + k) % 7)));
                }
            }
            models.push_back(std::move(m));
        } else {
            const uint32_t back = 1 + rng() % std::min<uint32_t>(200, uint32_t(models.size()) - 1);
            id = uint32_t(models.size()) - back;
        }
        const IMG_GlyphKey key = keyOf(id);
        IMG_GlyphImage out{};
        ASSERT_EQ(IMG_GlyphCache_Lookup(c, &key, &out), 0);
        const bool expected = stored(id);
        ASSERT_EQ(out.form != IMG_GLYPH_NONE, expected) << "step " << step << " id " << id;
        const Model& m = models[id];
        if (!expected) {
            ++misses;
            IMG_GlyphImage img{};
            img.form = IMG_GLYPH_RUNS;
            img.rows = 300;
            img.width = 24;
            img.kind = 1;
            img.entries = 300;
            img.totalRuns = uint16_t(m.runs.size() / 2);
            img.counts = m.counts.data();
            img.runs = m.runs.data();
            ASSERT_EQ(IMG_GlyphCache_Insert(c, &key, &img, nullptr), 0);
            continue;
        }
        ++hits;
        ASSERT_EQ(out.form, IMG_GLYPH_RUNS);
        ASSERT_EQ(out.entries, m.counts.size());
        ASSERT_EQ(out.totalRuns, m.runs.size() / 2);
        ASSERT_EQ(std::memcmp(out.counts, m.counts.data(), m.counts.size() * 2), 0) << id;
        ASSERT_EQ(std::memcmp(out.runs, m.runs.data(), m.runs.size() * 2), 0) << id;
        ASSERT_NE(out.stamp, 0u);
        if (lastStamp != 0 && c->store->removals == lastRemovals) {
            ASSERT_EQ(out.stamp, lastStamp) << "step " << step;
        } else {
            ASSERT_EQ(stamps.count(out.stamp), 0u) << "step " << step << ": a stamp again";
        }
        stamps.insert(out.stamp);
        lastStamp = out.stamp;
        lastRemovals = c->store->removals;
    }
    EXPECT_GT(c->store->removals, 300u) << "glyphs went";
    EXPECT_GT(stamps.size(), 3u);
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 700);

    // A checkerboard stays a bitmap (its runs take more room); the same key
    // stored as runs afterwards is found as runs.
    std::vector<uint8_t> bits(32);
    for (size_t i = 0; i < bits.size(); ++i) {
        bits[i] = (i / 2) % 2 == 0 ? 0xAA : 0x55;
    }
    IMG_GlyphImage board{};
    board.form = IMG_GLYPH_BITMAP;
    board.rows = 16;
    board.width = 16;
    board.bytesPerRow = 2;
    board.ink = 1;
    board.bits = bits.data();
    const double m[6] = {3, 0, 0, 3, 0, 0};
    const IMG_GlyphKey key = IMG_GlyphKey_ForData(0x20001, m, 0, 10, 64);
    IMG_GlyphImage out{};
    ASSERT_EQ(IMG_GlyphCache_Insert(c, &key, &board, nullptr), 0);
    ASSERT_EQ(IMG_GlyphCache_Lookup(c, &key, &out), 0);
    ASSERT_EQ(out.form, IMG_GLYPH_BITMAP);
    ASSERT_EQ(IMG_GlyphCache_Lookup(c, &key, &out), 0);
    ASSERT_EQ(out.form, IMG_GLYPH_BITMAP);
    const IMG_GlyphImage runs = SmallRunsImage();
    ASSERT_EQ(IMG_GlyphCache_Insert(c, &key, &runs, nullptr), 0);
    ASSERT_EQ(IMG_GlyphCache_Lookup(c, &key, &out), 0);
    EXPECT_EQ(out.form, IMG_GLYPH_RUNS);
    EXPECT_EQ(Of(out), Of(runs));

    // A list whose rows' counts overrun its run total is not stored (the
    // page manager takes a stored list's counts as summed), one that just
    // fits is.
    static const uint16_t counts[3] = {2, 1, 1};
    static const int16_t pairs[8] = {0, 1, 3, 4, 0, 4, 2, 2};
    IMG_GlyphImage list{};
    list.form = IMG_GLYPH_RUNS;
    list.rows = 3;
    list.width = 5;
    list.kind = 1;
    list.entries = 3;
    list.counts = counts;
    list.runs = pairs;
    for (uint16_t total : {uint16_t(3), uint16_t(4)}) {
        list.totalRuns = total;
        const IMG_GlyphKey k = IMG_GlyphKey_ForData(0x30000u + total, m, 0, 10, 64);
        IMG_GlyphImage kept{};
        ASSERT_EQ(IMG_GlyphCache_Insert(c, &k, &list, &kept), 0);
        EXPECT_EQ(kept.form, total == 4 ? IMG_GLYPH_RUNS : IMG_GLYPH_NONE) << total;
        ASSERT_EQ(IMG_GlyphCache_Lookup(c, &k, &out), 0);
        EXPECT_EQ(out.form, total == 4 ? IMG_GLYPH_RUNS : IMG_GLYPH_NONE) << total;
    }
    IMG_GlyphCache_Destroy(c);
}

// --- Text pages through KR_DrawDataFont --------------------------------------------------

namespace {

constexpr uint8_t kInk[3] = {30, 90, 200};
constexpr uint32_t kInkPixel = 30u | (90u << 8) | (200u << 16);
constexpr int32_t kPageW = 760, kPageH = 200;

class TextPages : public engine_test::KrTest {};

struct Placed {
    std::vector<uint8_t> record;
    uint32_t id;
    float x, y;
};

} // namespace

TEST_F(TextPages, DrawnGlyphsEqualGlyphsPlacedByTheTest) {
    const glyphrec::Face face(glyphrec::DejaVuSans());
    const std::string text = "Hamburgefonts Wave 1247 aa";
    std::vector<Placed> glyphs;
    float x = 10.3f;
    for (char ch : text) {
        if (ch != ' ') {
            glyphs.push_back({face.Outline(uint8_t(ch), 14, 600), glyphrec::GlyphId(3, ch), x,
                              120.7f});
            glyphs.push_back({face.Outline(uint8_t(ch), 8, 600, ch == 'a' ? 10 : 0),
                              glyphrec::GlyphId(4, ch), x, 180.4f});
        }
        x += 26.6f;
    }
    const float clipFigure[8] = {400, 5, 740, 190, 60, 170, 200, 60};

    // The expected glyph pixels: each glyph rasterised alone, placed at the
    // truncated position plus its offset.
    shapetest::JobMemory jm(size_t(8) << 20);
    IMG_OutlineRasterizer* r = IMG_OutlineRasterizer_Create(jm.Context()->jobMemory, 600, 600);
    IMG_GlyphGenerator* g = IMG_GlyphGenerator_Create(jm.Context()->jobMemory, r);
    Pixels expected;
    for (const Placed& p : glyphs) {
        IMG_GlyphImage img{};
        ASSERT_EQ(IMG_GlyphGenerator_RunList(g, p.record.data(), kIdentity, &img), 0);
        for (const auto& px : Of(img, int32_t(p.x), int32_t(p.y))) {
            expected.insert(px);
        }
        IMG_GlyphImage_Free(jm.Context()->jobMemory, &img);
    }
    IMG_GlyphGenerator_Destroy(g);
    IMG_OutlineRasterizer_Destroy(r);

    // Pages: uncached, cached (drawn twice: the second pass hits), the clip
    // figure filled, and the glyphs under the clip figure.
    engine_test::PageBlocks page(kPageW, kPageH, 0, 0, float(kPageW - 1), float(kPageH - 1));
    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    auto drawGlyphs = [&](bool cached) {
        for (const Placed& p : glyphs) {
            if (KR_DrawDataFont(handle, p.x, p.y, cached ? int32_t(p.id) : 0, p.record.data()) !=
                0) {
                return -1;
            }
        }
        return 0;
    };
    auto figure = [&]() {
        return KR_InitPath(handle) == 0 && KR_MovePoint(handle, clipFigure[0], clipFigure[1]) == 0 &&
                       KR_AddLinePath(handle, 3, clipFigure + 2) == 0
                   ? 0
                   : -1;
    };
    const std::vector<std::function<int()>> pages = {
        [&] { return drawGlyphs(false); },
        [&] { return drawGlyphs(true) == 0 ? drawGlyphs(true) : -1; },
        [&] { return figure() == 0 ? KR_DrawPath(handle) : -1; },
        [&] { return figure() == 0 && KR_ClipPath(handle, 1) == 0 ? drawGlyphs(true) : -1; },
    };
    for (const auto& draw : pages) {
        ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
        ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        ASSERT_EQ(KR_SetDrawMode(handle, 2), 0);
        ASSERT_EQ(KR_SetFillMode(handle, 2), 0);
        ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, kInk), 0);
        ASSERT_EQ(draw(), 0);
        ASSERT_EQ(KR_ShowPage(handle), 0);
        ASSERT_EQ(KR_EndPage(handle, 0), 0);
    }
    ASSERT_EQ(KR_EndJob(handle), 0);
    ASSERT_EQ(KR_Finalize(handle), 0);
    handle = nullptr;

    const int fd = ::open(Out().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    int64_t offset = 0;
    std::vector<Pixels> read;
    for (size_t i = 0; i < pages.size(); ++i) {
        engine_test::DecodedPage decoded;
        int64_t next = 0;
        ASSERT_TRUE(engine_test::DecodeOvraPage(pool_, fd, offset, &decoded, &next));
        Pixels p;
        std::vector<uint32_t> values(decoded.pixels.size());
        for (int32_t y = 0; y < decoded.height; ++y) {
            for (int32_t xx = 0; xx < decoded.width; ++xx) {
                const uint32_t v = decoded.pixels[size_t(y) * decoded.width + xx] & 0xFFFFFF;
                values[size_t(y) * decoded.width + xx] = v;
                if (v == kInkPixel) {
                    p.insert({xx, y});
                }
            }
        }
        if (i == 1) {
            EXPECT_TRUE(refraster::WritePng(vast::testing::BinaryDir() + "/glyph_text_page.png",
                                            decoded.width, decoded.height, values));
        }
        read.push_back(p);
        offset = next;
    }
    ::close(fd);
    Pixels onPage;
    for (const auto& p : expected) {
        if (p.first >= 0 && p.second >= 0 && p.first < kPageW && p.second < kPageH) {
            onPage.insert(p);
        }
    }
    EXPECT_EQ(read[0], onPage) << "uncached";
    EXPECT_EQ(read[1], onPage) << "cached";
    Pixels masked;
    for (const auto& p : onPage) {
        if (read[2].count(p)) {
            masked.insert(p);
        }
    }
    ASSERT_GT(masked.size(), 100u);
    ASSERT_LT(masked.size(), onPage.size());
    EXPECT_EQ(read[3], masked) << "under the clip";
}

// Glyphs placed at the ends of what a position holds: the corner of each
// (its position plus the glyph's offset) is summed wide and kept in range,
// so nothing overflows (the sanitizers stop the test if it does) and the
// page prints.
TEST_F(TextPages, GlyphsPlacedAtTheEndsOfTheRangeStayDefined) {
    const glyphrec::Face face(glyphrec::DejaVuSans());
    const std::vector<uint8_t> record = face.Outline(uint8_t('H'), 14, 600);
    const float ends[] = {-3e38f,        -2147483648.0f, -2147483520.0f,
                          2147483520.0f, 2147483648.0f,  3e38f};
    engine_test::PageBlocks page(kPageW, kPageH, 0, 0, float(kPageW - 1), float(kPageH - 1));
    ASSERT_NE(Initialize(), nullptr);
    ASSERT_EQ(KR_StartJob(handle, 0), 0);
    ASSERT_EQ(KR_StartPage(handle, &page.info, &blocks->output, &page.parameter), 0);
    ASSERT_EQ(KR_SetColorParameter(handle, blocks->colour.get()), 0);
    ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
    ASSERT_EQ(KR_SetSolidColor(handle, 2, 4, kInk), 0);
    for (float x : ends) {
        for (float y : ends) {
            for (int32_t cached : {0, int32_t(glyphrec::GlyphId(3, 'H'))}) {
                EXPECT_EQ(KR_DrawDataFont(handle, x, y, cached, record.data()), 0)
                    << x << ", " << y;
            }
        }
    }
    EXPECT_EQ(KR_DrawDataFont(handle, 100, 100, 0, record.data()), 0);
    EXPECT_EQ(KR_ShowPage(handle), 0);
    EXPECT_EQ(KR_EndPage(handle, 0), 0);
    EXPECT_EQ(KR_EndJob(handle), 0);
}
