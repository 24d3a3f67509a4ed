// Booklet and poster imposition: the half-page transform against a model of
// the half's box, fit, alignment, turn and shift written here as point
// mappings; the booklet sides of a held job with the order flag clear and
// set, each page's axis in its half; poster tiles against the tile
// rectangles of the enlarged page; the overlay tile transform and the
// tile-origin and region escapes through DrvEscape.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "graphics/layout/book.h"
#include "common/services/loc.h"
#include "graphics/escape/esc.h"
#include "held_fixture.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

constexpr double kPx = 600 / 254.0; // pixels per 0.1 mm at 600 dpi

PAPERREC Paper(WORD width, WORD height, WORD offset) {
    PAPERREC r{};
    r.width = width;
    r.height = height;
    r.printableWidth = WORD(width - 2 * offset);
    r.printableHeight = WORD(height - 2 * offset);
    r.leftOffset = r.topOffset = offset;
    r.left = r.right = r.top = r.bottom = offset;
    r.fit = 1;
    return r;
}

using Matrix = std::array<double, 6>;
struct Pt {
    double x, y;
};

// The whole-pixel correction of a mirrored placement, by the signs of its
// linear part.
void Mirror(Matrix& m) {
    auto sign = [](double v) { return std::fabs(v) < 1e-9 ? 0 : v > 0 ? 1 : -1; };
    const int a = sign(m[0]), b = sign(m[1]), c = sign(m[2]), d = sign(m[3]);
    if (b == 0 && c == 0) {
        m[4] -= (a < 0 && d < 0) || (a > 0 && d < 0) ? 1 : 0;
        m[5] -= (a < 0 && d < 0) || (a < 0 && d > 0) ? 1 : 0;
    } else if (a == 0 && d == 0) {
        m[4] -= (b > 0 && c < 0) || (b > 0 && c > 0) ? 1 : 0;
        m[5] -= (b < 0 && c > 0) || (b > 0 && c > 0) ? 1 : 0;
    }
}

// The transform that carries the origin, x and y unit vectors as f does.
template <typename F> Matrix FromPoints(F f) {
    const Pt o = f(0, 0), x = f(1, 0), y = f(0, 1);
    return {x.x - o.x, x.y - o.y, y.x - o.x, y.y - o.y, o.x, o.y};
}

void ExpectMatrix(const float* got, const Matrix& want, double tolerance, const std::string& what) {
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " element " << i;
    }
}

// --- A booklet half, worked out from the rules of the imposition

struct HalfCase {
    DWORD landscape;  // the page's orientation, also the layout's
    DWORD half;       // 0: before the fold, binding on its right
    DWORD binding2;   // booklet binding on the second edge
    WORD page;        // odd pages take the mirrored alignment
    DWORD alignment;  // the layout's cell alignment
    double gutter;    // pixels
    DWORD gutterFlag; // the half shrinks instead of moving
    BYTE turnRule;
    DWORD shiftMode;
    SHORT shift[2];
};

std::string Name(const HalfCase& c) {
    return "landscape " + std::to_string(c.landscape) + " half " + std::to_string(c.half) +
           " binding2 " + std::to_string(c.binding2) + " page " + std::to_string(c.page) +
           " align " + std::to_string(c.alignment) + " gutter " + std::to_string(int(c.gutter)) +
           "/" + std::to_string(c.gutterFlag) + " turn " + std::to_string(c.turnRule) + " shift " +
           std::to_string(c.shiftMode);
}

// The transform of a form page into its half of the current paper: the
// paper is laid on its side (x along its height, y along its width, y
// upwards), its printable range along x split at the middle; the half
// keeps half the paper plus the gutter clear of the far edge; the page is
// fitted into the half, placed by its alignment, and the result is turned
// half a turn for the second binding edge, a quarter into the paper and
// down into device pixels.
Matrix HalfModel(const PAPERREC& form, const PAPERREC& paper, const HalfCase& c) {
    const double W = paper.width * kPx, H = paper.height * kPx;
    const double L = paper.leftOffset * kPx, R = (paper.leftOffset + paper.printableWidth) * kPx;
    const double T = paper.topOffset * kPx, B = (paper.topOffset + paper.printableHeight) * kPx;
    const double fw = (c.landscape ? form.printableHeight : form.printableWidth) * kPx;
    const double fh = (c.landscape ? form.printableWidth : form.printableHeight) * kPx;
    const double middle = (T + B) / 2;
    double x0 = c.half == 0 ? T : middle, x1 = c.half == 0 ? middle : B;
    double y0 = W - R, y1 = W - L;
    const double keep = H / 2 + c.gutter;
    if (c.half == 0 && keep > H - x1) {
        const double d = keep - (H - x1);
        x1 -= d;
        x0 -= c.gutterFlag ? 0 : d;
    } else if (c.half == 1 && keep > x0) {
        const double d = keep - x0;
        x0 += d;
        x1 += c.gutterFlag ? 0 : d;
    }
    if (c.shiftMode == 1) {
        const double sx = c.shift[0] * kPx, sy = c.shift[1] * kPx;
        const double mx = c.landscape ? -sy : sx, my = c.landscape ? sx : sy;
        x0 += mx;
        x1 += mx;
        y0 += my;
        y1 += my;
    }
    const bool quarter = c.landscape != 0; // the cells lie as the layout does
    const double bw = x1 - x0, bh = y1 - y0;
    const double r = quarter ? std::min(bw / fh, bh / fw) : std::min(bw / fw, bh / fh);
    const double sw = (quarter ? fh : fw) * r, sh = (quarter ? fw : fh) * r;
    // Where in the free room the page sits: the share of it left of and
    // below the page.
    DWORD a = c.alignment <= 4 ? c.alignment : 4;
    if (c.page % 2) {
        static const DWORD uprightMirror[5] = {1, 0, 3, 2, 4}, turnedMirror[5] = {3, 2, 1, 0, 4};
        a = quarter ? turnedMirror[a] : uprightMirror[a];
    }
    // Upright: 0 top left, 1 top right, 2 bottom right, 3 bottom left;
    // quarter-turned: 0 bottom left, 1 top left, 2 top right, 3 bottom right.
    static const double uprightShare[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0.5, 0.5}};
    static const double turnedShare[5][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0.5, 0.5}};
    const double* share = quarter ? turnedShare[a] : uprightShare[a];
    const double px0 = x0 + share[0] * (bw - sw), py0 = y0 + share[1] * (bh - sh);
    const bool turned =
        (c.turnRule == 1 && c.landscape) || (c.turnRule == 2 && !c.landscape) || c.turnRule == 3;
    Matrix m = FromPoints([&](double u, double v) {
        if (turned) { // half a turn within the printable area
            u = fw - u;
            v = fh - v;
        }
        // The page's top left corner at the top left of its place, or, a
        // quarter turned, its top edge along the place's left edge.
        Pt p = quarter ? Pt{px0 + r * v, py0 + r * u} : Pt{px0 + r * u, py0 + sh - r * v};
        if (c.binding2) {
            p = {H - p.x, W - p.y};
        }
        p = {W - p.y, p.x};      // a quarter onto the paper
        return Pt{p.x, H - p.y}; // device pixels, y down
    });
    Mirror(m);
    return m;
}

// The layout the half is taken from.
PAGELAYOUT HalfLayout(const PAPERREC& form, const PAPERREC& paper, const HalfCase& c) {
    PAGELAYOUT l{};
    l.form = form;
    l.current = paper;
    l.landscape = l.layoutLandscape = c.landscape;
    l.turnRule = c.turnRule;
    l.alignment = c.alignment;
    l.shiftMode = c.shiftMode;
    l.shift[0] = c.shift[0];
    l.shift[1] = c.shift[1];
    l.resolution[0] = l.resolution[1] = 600;
    l.pagesPerSheet = 1;
    l.columns = l.rows = 1;
    l.scale = 100;
    return l;
}

TEST(BookletHalf, TransformMatchesTheHalfWorkedOutFromTheRules) {
    const PAPERREC a4 = Paper(2100, 2970, 42), a3 = Paper(2970, 4200, 50);
    int checked = 0;
    for (DWORD landscape : {0u, 1u})
        for (DWORD half : {0u, 1u})
            for (DWORD binding2 : {0u, 1u})
                for (WORD page : {WORD(4), WORD(3)})
                    for (DWORD alignment : {0u, 1u, 2u, 4u}) {
                        std::vector<HalfCase> cases = {
                            {landscape, half, binding2, page, alignment, 0, 0, 0, 0, {0, 0}},
                            {landscape, half, binding2, page, alignment, 120, 0, 0, 0, {0, 0}},
                            {landscape, half, binding2, page, alignment, 120, 1, 3, 0, {0, 0}},
                            {landscape, half, binding2, page, alignment, 0, 0, 1, 1, {50, -30}},
                        };
                        for (const HalfCase& c : cases) {
                            const PAGELAYOUT l = HalfLayout(a4, a3, c);
                            BOOKLETHALF b{};
                            ASSERT_EQ(book_HalfLayout(nullptr, &l, half, binding2, page, &b), 0);
                            b.gutter = float(c.gutter);
                            b.gutterFlag = c.gutterFlag;
                            float m[6];
                            ASSERT_EQ(book_HalfTransform(&b, m), 0) << Name(c);
                            ExpectMatrix(m, HalfModel(a4, a3, c), 0.02, Name(c));
                            ++checked;
                        }
                    }
    EXPECT_EQ(checked, 2 * 2 * 2 * 2 * 4 * 4);
}

TEST(BookletHalf, EachHalfStaysOnItsSideOfTheFoldAndInsideThePrintableArea) {
    // A5 pages on A4, no shift. Half 0 lies below the fold (it is the left
    // page once the sheet is turned to read), half 1 above, the gutter
    // free each side of it; the second binding edge swaps them. Without a
    // gutter, or with one that shrinks the half, the page's printable box
    // stays inside the paper's printable area; a gutter that moves the
    // half pushes it off the far edge by as much.
    const PAPERREC a5 = Paper(1480, 2100, 42), a4 = Paper(2100, 2970, 42);
    const double H = a4.height * kPx;
    for (DWORD landscape : {0u, 1u})
        for (DWORD half : {0u, 1u})
            for (DWORD binding2 : {0u, 1u})
                for (double gutter : {0.0, 100.0})
                    for (DWORD flag : {0u, 1u}) {
                        const HalfCase c{landscape, half, binding2, 2, 4,
                                         gutter,    flag, 0,        0, {0, 0}};
                        const PAGELAYOUT l = HalfLayout(a5, a4, c);
                        BOOKLETHALF b{};
                        ASSERT_EQ(book_HalfLayout(nullptr, &l, half, binding2, 2, &b), 0);
                        b.gutter = float(gutter);
                        b.gutterFlag = flag;
                        float m[6];
                        ASSERT_EQ(book_HalfTransform(&b, m), 0);
                        const double pw =
                            (landscape ? a5.printableHeight : a5.printableWidth) * kPx;
                        const double ph =
                            (landscape ? a5.printableWidth : a5.printableHeight) * kPx;
                        const bool below = (half == 0) != (binding2 != 0);
                        const double top = a4.topOffset * kPx - (flag ? 0 : gutter);
                        const double bottom =
                            (a4.topOffset + a4.printableHeight) * kPx + (flag ? 0 : gutter);
                        for (Pt p : {Pt{0, 0}, Pt{pw, 0}, Pt{0, ph}, Pt{pw, ph}}) {
                            const double x = p.x * m[0] + p.y * m[2] + m[4];
                            const double y = p.x * m[1] + p.y * m[3] + m[5];
                            const std::string what = Name(c);
                            EXPECT_GE(x, a4.leftOffset * kPx - 1.01) << what;
                            EXPECT_LE(x, (a4.leftOffset + a4.printableWidth) * kPx + 0.01) << what;
                            EXPECT_GE(y, top - 1.01) << what;
                            EXPECT_LE(y, bottom + 0.01) << what;
                            if (below) {
                                EXPECT_GE(y, H / 2 + gutter - 1.01) << what;
                            } else {
                                EXPECT_LE(y, H / 2 - gutter + 0.01) << what;
                            }
                        }
                    }
}

TEST(BookletHalf, AGutterThatLeavesNoRoomIsRefused) {
    const PAPERREC a4 = Paper(2100, 2970, 42);
    const HalfCase c{0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0}};
    const PAGELAYOUT l = HalfLayout(a4, a4, c);
    BOOKLETHALF b{};
    ASSERT_EQ(book_HalfLayout(nullptr, &l, 0, 0, 0, &b), 0);
    b.gutterFlag = 1;
    b.gutter = float(a4.height * kPx / 2);
    float m[6];
    EXPECT_EQ(book_HalfTransform(&b, m), -1);
    b.gutterFlag = 0; // the half moves off the paper instead: still placed
    EXPECT_EQ(book_HalfTransform(&b, m), 0);
    b.half = 2;
    EXPECT_EQ(book_HalfTransform(&b, m), -1);
}

// --- Booklets and posters of held jobs

TEST_F(HeldJob, BookletPagesLandInTheirHalvesWithTheOrderFlagClearAndSet) {
    for (DWORD order : {0u, 1u}) {
        // Each print installs the engine afresh and clears its log.
        PrintBooklet(8, [&](JOBSETTINGS& s) { s.bookletOrder = order; });
        ASSERT_EQ(endResult_, 0);
        const std::vector<Sheet> sheets = Sheets();
        ASSERT_EQ(sheets.size(), 4u) << order;
        // The page is recorded one-up on the paper; played into its half,
        // its cell is taken back out, so its axis is the half's transform
        // of the page's own coordinates.
        const PAGELAYOUT& l = pdev_->layout;
        const float rx = l.resolution[0] ? l.resolution[0] : 600.0f;
        const float ry = l.resolution[1] ? l.resolution[1] : 600.0f;
        for (int s = 0; s < 4; ++s) {
            const int left = book_PageForHalf(0, 7, WORD(s), 1, 0, order, 0);
            const int right = book_PageForHalf(0, 7, WORD(s), 1, 1, order, 0);
            const std::string want =
                std::to_string(std::max(left, right)) + "+" + std::to_string(std::min(left, right));
            ASSERT_EQ(sheets[s].pages, want) << "order " << order << " side " << s;
            ASSERT_EQ(sheets[s].axes.size(), 2u);
            for (int k = 0; k < 2; ++k) {
                const int page = k == 0 ? std::max(left, right) : std::min(left, right);
                HalfCase c{l.landscape, DWORD(page == left ? 0 : 1),
                           0,           WORD(page),
                           l.alignment, 0,
                           0,           l.turnRule,
                           l.shiftMode, {l.shift[0], l.shift[1]}};
                const Matrix half = HalfModel(l.form, l.current, c);
                const std::string what =
                    "order " + std::to_string(order) + " page " + std::to_string(page);
                ExpectMatrix(sheets[s].axes[k].data(), half, 0.5, what);
                // The page's printable area lies inside the sheet's.
                const auto& m = sheets[s].axes[k];
                const float w = l.form.printableWidth * rx / 254.0f;
                const float h = l.form.printableHeight * ry / 254.0f;
                for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, std::pair{w, h}}) {
                    const float dx = x * m[0] + y * m[2] + m[4], dy = x * m[1] + y * m[3] + m[5];
                    EXPECT_GE(dx, l.current.leftOffset * rx / 254.0f - 1) << what;
                    EXPECT_LE(dx, (l.current.leftOffset + l.current.printableWidth) * rx / 254.0f + 1)
                        << what;
                    EXPECT_GE(dy, l.current.topOffset * ry / 254.0f - 1) << what;
                    EXPECT_LE(dy, (l.current.topOffset + l.current.printableHeight) * ry / 254.0f + 1)
                        << what;
                }
            }
        }
    }
}

TEST_F(HeldJob, ShortBookletsAndCoversPlayTheirSides) {
    // Pages 0..4 without a cover: a lone page beside each blank half and,
    // without the order flag, every side printed.
    PrintBooklet(5, [](JOBSETTINGS& s) { s.bookletOrder = 0; });
    ASSERT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "4+3 2 1 0");
    // Pages 0..5 with a cover: three sides, page 0 alone with page 5.
    ClearLog();
    PrintBooklet(6, [](JOBSETTINGS& s) {
        s.bookletOrder = 0;
        s.bookletCover = 1;
    });
    ASSERT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "3+2 4+1 5+0");
}

TEST_F(HeldJob, TenPagesInSetsOfTwoSheetsMakeTwoBooklets) {
    // Kind 1, two sheets a set: sheets 3, sets 2, the first set one sheet
    // longer: pages 0..7 fold into one booklet, 8..9 into another.
    PrintBooklet(10, [](JOBSETTINGS& s) {
        s.bookletOrder = 0;
        s.bookletKind = 1;
        s.bookletSheets = 2;
    });
    ASSERT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "4+3 5+2 6+1 7+0 9 8");
}

// --- Poster tiles

TEST(PosterTiles, EachTileShowsItsRectangleOfTheEnlargedPage) {
    // An A4 page on n x n A4 sheets: the page is enlarged n times and tile
    // (column c, row r), counted row by row from the top left, shows the
    // part c/n..(c+1)/n across and r/n..(r+1)/n down of the page's
    // printable area, with that part's corners on the sheet's printable
    // corners.
    const PAPERREC a4 = Paper(2100, 2970, 42);
    PAGELAYOUT l{};
    l.form = l.current = a4;
    l.pagesPerSheet = 1;
    l.columns = l.rows = 1;
    l.scale = 100;
    l.resolution[0] = l.resolution[1] = 600;
    const double pw = a4.printableWidth * kPx, ph = a4.printableHeight * kPx;
    const double L = a4.leftOffset * kPx, T = a4.topOffset * kPx;
    for (WORD n : {WORD(2), WORD(3), WORD(4)}) {
        POSTERTILES tiles{};
        ASSERT_EQ(poster_Layout(&l, n, n, &tiles), 0) << n;
        for (DWORD t = 0; t < DWORD(n) * n; ++t) {
            float m[6];
            ASSERT_EQ(poster_TileTransform(&tiles, t, m), 0);
            const double c = t % n, r = t / n;
            const Matrix want = FromPoints([&](double u, double v) {
                return Pt{L + n * u - c * pw, T + n * v - r * ph};
            });
            ExpectMatrix(m, want, 0.05, std::to_string(n) + " tile " + std::to_string(t));
        }
        float m[6];
        EXPECT_EQ(poster_TileTransform(&tiles, DWORD(n) * n, m), -1) << "across x down";
    }
}

TEST(PosterTiles, OnlyUprightOrQuarterTurnedPagesTile) {
    const float upright[6] = {2, 0, 0, 2, 10, 10};
    const float quarter[6] = {0, -2, 2, 0, 10, 10};
    const double a = 30 * M_PI / 180;
    const float slanted[6] = {float(2 * std::cos(a)),
                              float(2 * std::sin(a)),
                              float(-2 * std::sin(a)),
                              float(2 * std::cos(a)),
                              10,
                              10};
    const float flat[6] = {0, 0, 0, 0, 10, 10};
    POSTERTILES t{};
    ASSERT_EQ(poster_Tiles(upright, 2, 3, 100, 200, &t), 0);
    EXPECT_TRUE(t.rowMajor);
    ASSERT_EQ(poster_Tiles(quarter, 2, 3, 100, 200, &t), 0);
    // Column by column, rows from the bottom: tile 0 is column 0, row 2.
    EXPECT_FALSE(t.rowMajor);
    EXPECT_EQ(t.firstRow, 2);
    EXPECT_EQ(t.rowStep, -1);
    float m[6];
    ASSERT_EQ(poster_TileTransform(&t, 0, m), 0);
    EXPECT_FLOAT_EQ(m[5], 10 - 2 * 200);
    ASSERT_EQ(poster_TileTransform(&t, 4, m), 0); // column 1, row 1
    EXPECT_FLOAT_EQ(m[4], 10 - 100);
    EXPECT_FLOAT_EQ(m[5], 10 - 200);
    EXPECT_EQ(poster_Tiles(slanted, 2, 2, 100, 200, &t), -1) << "turned by 30 degrees";
    EXPECT_EQ(poster_Tiles(flat, 2, 2, 100, 200, &t), -1);
}

// --- Overlay tiles and the escapes that place them

// The transform of an overlay tile at device origin (x, y): the current
// paper's printable area, its offsets moved by the origin in pixels along
// the tile's axes, drawn one-up upright (mode 0) or a quarter turned (mode
// 1), then half turned about the paper as often as asked.
Matrix TileModel(const PAPERREC& paper, LONG x, LONG y, DWORD mode, int turns) {
    const double left = paper.leftOffset * kPx + double(mode ? y : x);
    const double top = paper.topOffset * kPx + (mode ? -double(x) : double(y));
    const double ph = paper.printableHeight * kPx;
    const double W = paper.width * kPx, H = paper.height * kPx;
    Matrix m = FromPoints([&](double u, double v) {
        // Turned a quarter, the tile's x runs up the page from the
        // printable area's bottom.
        return mode ? Pt{left + v, top + ph - u} : Pt{left + u, top + v};
    });
    Mirror(m);
    for (int i = 0; i < turns; ++i) {
        m = {-m[0], -m[1], -m[2], -m[3], W - m[4], H - m[5]};
    }
    return m;
}

class TileTransform : public HeldJob {};

TEST_F(TileTransform, TilesLandWhereTheirOriginPutsThem) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(lay_Setup(p, &p->layout), 0);
    const PAPERREC paper = p->layout.current;
    struct Case {
        LONG x, y;
        DWORD mode;
        BYTE turnRule;
        DWORD booklet, binding2;
        int turns;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {600, 300, 0, 0, 0, 0, 0},
        {600, 300, 1, 0, 0, 0, 0},
        {-1200, 45, 1, 0, 0, 0, 0},
        {600, 300, 1, 1, 0, 0, 1}, // the turn rule with the mode as landscape
        {600, 300, 0, 1, 0, 0, 0},
        {600, 300, 0, 3, 0, 0, 1},
        {600, 300, 0, 0, 1, 0, 1}, // a booklet: once upright, once more on binding 2
        {600, 300, 1, 0, 1, 0, 0},
        {600, 300, 0, 0, 1, 1, 2},
        {600, 300, 1, 3, 1, 1, 1},
        // An origin further down than the top offset moves the tile past
        // it, never by a wrapped 16-bit offset.
        {0, 4000, 0, 0, 0, 0, 0},
        {0x7FFFFFFF, -0x7FFFFFFF, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        p->layout.turnRule = c.turnRule;
        p->settings.booklet = c.booklet;
        SetItem(p, 322, c.binding2);
        float m[6];
        ASSERT_EQ(lay_GetTileTransform(p, c.x, c.y, c.mode, m), 0);
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " mode " +
                                 std::to_string(c.mode) + " rule " + std::to_string(c.turnRule) +
                                 " booklet " + std::to_string(c.booklet) + "/" +
                                 std::to_string(c.binding2);
        const Matrix want = TileModel(paper, c.x, c.y, c.mode, c.turns);
        const double tolerance =
            std::max(0.02, std::max(std::fabs(want[4]), std::fabs(want[5])) * 1e-5);
        ExpectMatrix(m, want, tolerance, what);
    }
    p->settings.booklet = 0;
}

// Tiles lie in the page's own axes: the tile transform's directions are
// those of the page's cell transform (scaled to one pixel a pixel), for
// portrait and landscape pages at every page count, with the 5149 switch
// on and off. A page is turned onto the sheet when it is landscape one,
// four or sixteen up, or portrait two, eight or thirty-two up.
TEST_F(TileTransform, TilesRunAlongThePagesOwnAxes) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    for (DWORD orientation : {1u, 2u}) {
        for (WORD pages : {1, 2, 4, 8, 16, 32}) {
            for (DWORD on : {0u, 1u}) {
                SetItem(p, 7, orientation);
                SetItem(p, 295, pages);
                p->settings.pagesPerSheet = pages;
                p->settings.switch5149 = on;
                ASSERT_EQ(lay_Setup(p, &p->layout), 0);
                const std::string what = "orientation " + std::to_string(orientation) + ", " +
                                         std::to_string(pages) + " up, switch " +
                                         std::to_string(on);
                const bool turned = (orientation == 2) != (pages == 2 || pages == 8 || pages == 32);
                EXPECT_EQ(lay_GetTileMode(p), turned ? 1u : 0u) << what;
                float cell[6], tile[6];
                ASSERT_EQ(lay_GetCellTransform(&p->layout, 0, 0, cell), 0);
                ASSERT_EQ(lay_GetTileTransform(p, 0, 0, lay_GetTileMode(p), tile), 0);
                const double scale = std::hypot(cell[0], cell[1]);
                ASSERT_GT(scale, 0) << what;
                for (int i = 0; i < 4; ++i) {
                    EXPECT_NEAR(tile[i], cell[i] / scale, 1e-4) << what << ", element " << i;
                }
            }
        }
    }
    SetItem(p, 7, 1);
    SetItem(p, 295, 1);
    p->settings.pagesPerSheet = 1;
    p->settings.switch5149 = 0;
}

// A tile drawn at its own (0, 0) after the origin (x, y) lands where the
// tile at origin (0, 0) puts its point (x, y): the overlay draws each tile
// where tile 0 lies and moves it by the tile's offset in its own axes.
TEST_F(TileTransform, AnOriginMovesTheTileAlongItsOwnAxes) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(lay_Setup(p, &p->layout), 0);
    for (DWORD mode : {0u, 1u}) {
        for (BYTE rule : {BYTE(0), BYTE(3)}) {
            p->layout.turnRule = rule;
            float base[6];
            ASSERT_EQ(lay_GetTileTransform(p, 0, 0, mode, base), 0);
            for (const auto& xy : {std::pair<LONG, LONG>{1575, 0}, {0, 787}, {1575, 787 * 5},
                                   {7, 3}}) {
                float moved[6];
                ASSERT_EQ(lay_GetTileTransform(p, xy.first, xy.second, mode, moved), 0);
                const double wantX = base[0] * xy.first + base[2] * xy.second + base[4];
                const double wantY = base[1] * xy.first + base[3] * xy.second + base[5];
                EXPECT_NEAR(moved[4], wantX, 0.05)
                    << "mode " << mode << " rule " << int(rule) << " origin " << xy.first << ","
                    << xy.second;
                EXPECT_NEAR(moved[5], wantY, 0.05)
                    << "mode " << mode << " rule " << int(rule) << " origin " << xy.first << ","
                    << xy.second;
            }
        }
    }
    p->layout.turnRule = 0;
}

TEST_F(TileTransform, TheTileOriginEscapeStartsThePageAndHoldsForItOnly) {
    // Page 0: the escape comes before any drawing and starts the page;
    // short input is refused; the tile's axis holds until the page ends.
    // Page 1 starts again from its cell's axis.
    auto before = [this](PDEV* p, SURFOBJ* so, unsigned n) {
        if (n != 0) {
            return;
        }
        BYTE origin[8] = {};
        vast::store_le32(origin, 600);
        vast::store_le32(origin + 4, 300);
        EXPECT_EQ(LONG(ddi_Escape(so, DRVESC_SETTILEORIGIN, 7, origin, 0, nullptr)), -1);
        EXPECT_EQ(LONG(ddi_Escape(so, DRVESC_SETTILEORIGIN, 8, nullptr, 0, nullptr)), -1);
        EXPECT_EQ(Count("KR_StartPage"), 0);
        EXPECT_EQ(LONG(ddi_Escape(so, DRVESC_SETTILEORIGIN, 8, origin, 0, nullptr)), 1);
        EXPECT_TRUE(p->job.state & JOB_PAGE) << "the escape starts the page";
        EXPECT_EQ(Count("KR_StartPage"), 1);
    };
    beforeDrawing_ = before;
    Print({}, 2);
    ASSERT_EQ(endResult_, 0);
    const std::vector<Sheet> sheets = Sheets();
    ASSERT_EQ(sheets.size(), 2u);
    ASSERT_GE(sheets[0].axes.size(), 2u);
    float cell[6], tile[6];
    ASSERT_EQ(lay_GetCellTransform(&pdev_->layout, 0, 0, cell), 0);
    // Portrait one-up: the page lies upright on the sheet, and so does the
    // tile.
    ASSERT_EQ(lay_GetTileMode(pdev_), 0u);
    ASSERT_EQ(lay_GetTileTransform(pdev_, 600, 300, 0, tile), 0);
    ExpectMatrix(sheets[0].axes.back().data(), TileModel(pdev_->layout.current, 600, 300, 0, 0),
                 0.5, "page 0, tile axis");
    ExpectMatrix(sheets[0].axes.back().data(),
                 Matrix{tile[0], tile[1], tile[2], tile[3], tile[4], tile[5]}, 0.5,
                 "page 0, the escape's axis");
    EXPECT_EQ(sheets[0].pages, "0");
    ASSERT_FALSE(sheets[1].axes.empty());
    ExpectMatrix(sheets[1].axes.front().data(),
                 Matrix{cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]}, 0.5,
                 "page 1, its cell's axis");
}

TEST_F(TileTransform, TheRegionEscapeRebuildsTheDefaultDevicePaper) {
    // The default model's region is computed metric; the inch region
    // differs from it. A device paper that is the data file's default is
    // laid out again from the default paper, which the next page's layout
    // reads.
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(p);
    BYTE inch[2] = {1, 0}, metric[2] = {2, 0}, other[2] = {3, 0};
    auto region = [&](ULONG size, BYTE* in) {
        return LONG(ddi_Escape(&so, DRVESC_SETREGION, size, in, 0, nullptr));
    };
    EXPECT_EQ(region(1, inch), -1);
    EXPECT_EQ(region(2, nullptr), -1);
    EXPECT_EQ(region(2, other), -1);
    EXPECT_EQ(region(2, metric), 1);
    // The devmode's paper is the data file's default paper; the device
    // paper taken from it counts as the default one.
    p->device.defaultPaper = 1;
    PAPERREC fresh{};
    ASSERT_EQ(lay_ReadPaper(p, &fresh), 0);
    // A stale default device paper, as if read for the other region.
    const LONG width = p->device.width;
    p->device.width = width / 2;
    EXPECT_EQ(region(2, metric), 1);
    EXPECT_EQ(p->device.width, width / 2) << "the computed region: nothing to rebuild";
    EXPECT_EQ(region(2, inch), 1);
    EXPECT_EQ(p->device.width, width) << "rebuilt from the default paper";
    EXPECT_TRUE(p->device.defaultPaper);
    PAPERREC next{};
    ASSERT_EQ(lay_ReadPaper(p, &next), 0);
    EXPECT_EQ(next.width, fresh.width);
    EXPECT_EQ(next.printableWidth, fresh.printableWidth);
    // A device paper that is not the default stays as it is.
    p->device.defaultPaper = 0;
    p->device.width = width / 2;
    EXPECT_EQ(region(2, inch), 1);
    EXPECT_EQ(p->device.width, width / 2);
    p->device.width = width;
    loc_SetRegion(LOC_REGION_METRIC);
}

} // namespace
} // namespace vast::testing
