// Glyph bitmaps through KR_DrawFont on a printer job read back by the
// job-stream reader: every page is compared pixel for pixel with the glyph's
// bits placed by hand at the corner the transform gives (identity, scaled,
// turned a quarter and a half, a glyph wider than 2,040 pixels whose row
// length takes the width's high bits, glyphs partly and wholly off the page);
// records that cannot be drawn as they stand are refused whole and leave
// the page as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KrPageTest.h"

namespace {

constexpr int32_t kWidth = 160, kHeight = 120;

// A glyph record: header, then rows of bytesPerRow bytes.
struct Glyph {
    float offsetX = 0, offsetY = 0;
    uint16_t width = 0, height = 0;
    uint8_t bytesPerRowLow = 0;
    std::vector<uint8_t> rows;

    uint32_t BytesPerRow() const { return bytesPerRowLow + ((width >> 3) & 0x1F00u); }
    bool Bit(int32_t column, int32_t row) const {
        return (rows[size_t(row) * BytesPerRow() + size_t(column / 8)] >> (7 - column % 8)) & 1;
    }
    std::vector<uint8_t> Record() const {
        std::vector<uint8_t> r(18, 0xA5); // bytes not read hold noise
        std::memcpy(&r[4], &offsetX, 4);
        std::memcpy(&r[8], &offsetY, 4);
        r[12] = uint8_t(height), r[13] = uint8_t(height >> 8);
        r[14] = uint8_t(width), r[15] = uint8_t(width >> 8);
        r[16] = bytesPerRowLow;
        r.insert(r.end(), rows.begin(), rows.end());
        return r;
    }
};

// An 11 x 7 glyph of no symmetry, its padding bits clear.
Glyph Letter(float offsetX = 0, float offsetY = 0) {
    static const char* const kRows[7] = {"11111111111", "1.........1", "1.11......1", "1.1.1.....1",
                                         "1.........1", "1.......1.1", "111........"};
    Glyph g{offsetX, offsetY, 11, 7, 2, std::vector<uint8_t>(14, 0)};
    for (int32_t r = 0; r < 7; ++r) {
        for (int32_t c = 0; c < 11; ++c) {
            if (kRows[r][c] == '1') {
                g.rows[size_t(r) * 2 + size_t(c / 8)] |= uint8_t(0x80 >> (c % 8));
            }
        }
    }
    return g;
}

class KrDrawFont : public engine_test::KrPageTest {
  protected:
    krnv::Image Page(const std::function<void()>& draw) { return PageOf(kWidth, kHeight, draw); }
};

// The page has ink exactly where the glyph's set bits land with its
// top-left corner at (x0, y0); columns from 1 on.
void ExpectGlyphAt(const krnv::Image& page, const Glyph& g, int32_t x0, int32_t y0) {
    ASSERT_EQ(page.width, kWidth);
    ASSERT_EQ(page.height, kHeight);
    int32_t differ = 0, inked = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 1; x < kWidth; ++x) {
            const int32_t c = x - x0, r = y - y0;
            const bool want =
                c >= 0 && r >= 0 && c < int32_t(g.BytesPerRow() * 8) && r < g.height && g.Bit(c, r);
            const bool got = page.At(x, y) != 0;
            inked += got;
            if (want != got && differ++ < 8) {
                ADD_FAILURE() << "(" << x << ", " << y << "): " << (got ? "ink" : "no ink")
                              << ", the glyph at (" << x0 << ", " << y0 << ") "
                              << (want ? "inks it" : "does not");
            }
        }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inked + int32_t(x0 >= kWidth || y0 >= kHeight), 0) << "nothing to compare";
}

} // namespace

// The corner is the position plus the record's offset through the axes,
// moved back by the glyph's width or height where the axes turn or mirror
// it, and rounded to the nearest pixel (one further along a reversed axis,
// where every device pixel moves by one); the bits themselves are never
// scaled or turned.
TEST_F(KrDrawFont, GlyphsLandWhereTheirCornerIsTransformed) {
    struct Case {
        const char* name;
        float axis[6];
        int32_t x, y;
        float offsetX, offsetY;
        int32_t x0, y0; // worked out by hand
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, 20, 30, -2.5f, 3.25f, 18, 33},
        {"scaled", {2, 0, 0, 1.5f, 10, 5}, 20, 30, -2, 3, 46, 55},
        // (x, y) -> (150 - y, x): the corner (18, 33) goes to (117, 18), and
        // the quarter turn moves it left by the width, to 106; a reversed
        // axis moves every device pixel by one, as for images, to 107.
        {"quarter turn", {0, 1, -1, 0, 150, 0}, 20, 30, -2, 3, 107, 18},
        // (x, y) -> (150 - x, 110 - y): (132, 77), less width and height,
        // plus one on both reversed axes.
        {"half turn", {-1, 0, 0, -1, 150, 110}, 20, 30, -2, 3, 122, 71},
        // Partly off the page on each side; half a pixel below 0 rounds up.
        {"off left and top", {1, 0, 0, 1, 0, 0}, -4, -3, 0, -0.5f, -4, -3},
        {"off right and bottom",
         {1, 0, 0, 1, 0, 0},
         kWidth - 5,
         kHeight - 3,
         0,
         0,
         kWidth - 5,
         kHeight - 3},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const Glyph g = Letter(t.offsetX, t.offsetY);
        const std::vector<uint8_t> record = g.Record();
        const krnv::Image page = Page([&] {
            const float* a = t.axis;
            ASSERT_EQ(KR_SetAxis(handle, a[0], a[1], a[2], a[3], a[4], a[5]), 0);
            const int32_t point[2] = {t.x, t.y};
            EXPECT_EQ(KR_DrawFont(handle, point, const_cast<uint8_t*>(record.data())), 0);
        });
        ExpectGlyphAt(page, g, t.x0, t.y0);
    }
}

// A glyph 2,100 pixels wide has 263 bytes a row: 7 in the record's byte,
// 256 from the width. Drawn 2,000 pixels left of the page, its columns
// 2,010-2,019 of row 0 and 2,095 of row 1 land at 10-19 and 95.
TEST_F(KrDrawFont, WideGlyphRowsTakeTheWidthsHighBits) {
    Glyph g{0, 0, 2100, 2, 7, std::vector<uint8_t>(2 * 263, 0)};
    ASSERT_EQ(g.BytesPerRow(), 263u);
    for (int32_t c = 2010; c < 2020; ++c) {
        g.rows[size_t(c / 8)] |= uint8_t(0x80 >> (c % 8));
    }
    g.rows[263 + 2095 / 8] |= uint8_t(0x80 >> (2095 % 8));
    const std::vector<uint8_t> record = g.Record();
    const krnv::Image page = Page([&] {
        const int32_t point[2] = {-2000, 40};
        EXPECT_EQ(KR_DrawFont(handle, point, const_cast<uint8_t*>(record.data())), 0);
    });
    ExpectGlyphAt(page, g, -2000, 40);
    EXPECT_EQ(engine_test::Inked(page), 11);
}

// Glyphs placed where nothing of them reaches the page, beyond what an
// integer holds, or under a transform that is not a right angle draw
// nothing and count as done; the page prints, and a glyph drawn after them
// lands where it should.
TEST_F(KrDrawFont, GlyphsThatCannotLandDrawNothing) {
    const Glyph letter = Letter();
    const std::vector<uint8_t> record = letter.Record();
    const std::vector<uint8_t> far = Letter(3e38f, -3e38f).Record();
    auto bits = [](const std::vector<uint8_t>& r) { return const_cast<uint8_t*>(r.data()); };
    const krnv::Image page = Page([&] {
        const int32_t places[][2] = {
            {kWidth, 10}, {-11, 10}, {10, -7}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
        for (const int32_t* p : places) {
            EXPECT_EQ(KR_DrawFont(handle, p, bits(record)), 0) << p[0] << ", " << p[1];
        }
        const int32_t middle[2] = {50, 50};
        EXPECT_EQ(KR_DrawFont(handle, middle, bits(far)), 0);
        ASSERT_EQ(KR_SetAxis(handle, 1e30f, 0, 0, 1e30f, 0, 0), 0);
        EXPECT_EQ(KR_DrawFont(handle, middle, bits(record)), 0);
        ASSERT_EQ(KR_SetAxis(handle, 0.8f, 0.6f, -0.6f, 0.8f, 0, 0), 0);
        EXPECT_EQ(KR_DrawFont(handle, middle, bits(record)), 0);
        ASSERT_EQ(KR_SetAxis(handle, 1, 0, 0, 1, 0, 0), 0);
        const int32_t at[2] = {70, 80};
        EXPECT_EQ(KR_DrawFont(handle, at, bits(record)), 0);
    });
    ExpectGlyphAt(page, letter, 70, 80);
}

// A record that cannot be drawn as it stands is refused (-1) before
// anything of it is painted: none at all, an offset that is not a number,
// rows shorter than the width (among them widths 2,041-2,047, whose byte
// count carries into the bits the width gives). An empty glyph draws
// nothing and succeeds. The page prints with the good glyph alone.
TEST_F(KrDrawFont, BadRecordsAreRefusedWhole) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Glyph shortRows = Letter();
    shortRows.width = 17; // two bytes a row hold 16
    Glyph carried{0, 0, 2044, 3, 0, std::vector<uint8_t>(3 * 256, 0xFF)};
    const std::vector<std::vector<uint8_t>> bad = {Letter(nan, 0).Record(), Letter(0, inf).Record(),
                                                   Letter(-inf, 0).Record(), shortRows.Record(),
                                                   carried.Record()};
    const Glyph empty{0, 0, 0, 0, 0, {}};
    const Glyph letter = Letter();
    const krnv::Image page = Page([&] {
        const int32_t point[2] = {30, 40};
        EXPECT_EQ(KR_DrawFont(handle, point, nullptr), -1);
        for (size_t i = 0; i < bad.size(); ++i) {
            EXPECT_EQ(KR_DrawFont(handle, point, const_cast<uint8_t*>(bad[i].data())), -1) << i;
        }
        EXPECT_EQ(KR_DrawFont(handle, point, const_cast<uint8_t*>(empty.Record().data())), 0);
        const std::vector<uint8_t> good = letter.Record();
        EXPECT_EQ(KR_DrawFont(handle, point, const_cast<uint8_t*>(good.data())), 0);
    });
    ExpectGlyphAt(page, letter, 30, 40);
}
