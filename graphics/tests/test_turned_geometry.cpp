// Geometry of turned pages and cells, checked against sizes worked out here
// from the papers' nominal dimensions (A4 210 x 297 mm, Letter 215.9 x
// 279.4 mm), the shipped model's 4.2 mm margins and 600 dpi: what the
// library answers GDI for the form (GDIINFO), the form and sheet papers of
// the page layout, and where each logical page of an N-up sheet lands,
// upright and landscape, for every pages-per-sheet count, in reading order
// as the pages stand (also in the model's own N-up orders); the overlay
// placement's edges in the page's axes; the custom scaling of a single
// page per sheet; and the margins sent with the page's parameters as a
// landscape page sees them, down to the ink of a printed sheet decoded
// from the job.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <utility>

#include "common/items/item_catalogue.h"
#include "engine_fixture.h"
#include "krnv.h"
#include "sheet_ink.h"
#include "graphics/escape/esc.h"
#include "graphics/job/job_settings.h"
#include "graphics/layout/lay.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

using gdihost::Item;

constexpr LONG kDpi = 600;
constexpr LONG kMargin = 42; // the model's margins on every side, 0.1 mm

struct Sheet {
    WORD code;
    LONG width, height; // 0.1 mm, upright
};
constexpr Sheet kA4{9, 2100, 2970};
constexpr Sheet kLetter{1, 2159, 2794};

// 0.1 mm in whole device pixels, as GDI is told them.
LONG Px(LONG tenths) {
    return tenths * kDpi / 254;
}
double PxF(double tenths) {
    return tenths * kDpi / 254.0;
}

std::vector<Item> Paper(const Sheet& s, bool landscape, std::vector<Item> more = {}) {
    std::vector<Item> items = {{FUNCID_FIELDS, ITEMTYPE_DWORD, DM_ORIENTATION | DM_PAPERSIZE},
                               {FUNCID_PAPER_SIZE, ITEMTYPE_INT16, s.code},
                               {FUNCID_ORIENTATION, ITEMTYPE_INT16,
                                DWORD(landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT)}};
    items.insert(items.end(), more.begin(), more.end());
    return items;
}

// Columns and rows of the sheet's grid, by pages per sheet.
std::pair<int, int> Grid(WORD pages) {
    switch (pages) {
    case 2:
        return {1, 2};
    case 4:
        return {2, 2};
    case 8:
        return {2, 4};
    case 16:
        return {4, 4};
    case 32:
        return {4, 8};
    default:
        return {1, 1};
    }
}

// 0.1 mm in the PDEV's units, 1/18432 inch.
double Units(double tenths) {
    return tenths * PDEV_UNITS_INCH / 254.0;
}

// A paper geometry of the PDEV against a paper of width x height (0.1 mm)
// with the given margins, within a unit for the conversions.
void ExpectEdges(const PAPERGEOM& g, LONG width, LONG height, LONG left, LONG top, LONG right,
                 LONG bottom) {
    EXPECT_NEAR(g.width, Units(width), 1.5);
    EXPECT_NEAR(g.height, Units(height), 1.5);
    EXPECT_NEAR(g.left, Units(left), 1.5);
    EXPECT_NEAR(g.top, Units(top), 1.5);
    EXPECT_NEAR(g.right, Units(width - right), 1.5);
    EXPECT_NEAR(g.bottom, Units(height - bottom), 1.5);
}

// The N-up order setting the driver's own pages-per-sheet escape sets
// for the reading order (left to right, then down).
DWORD ReadingOrder(WORD pages) {
    return pages == 1 ? 0 : pages == 2 ? 1 : 3;
}

class TurnedGeometry : public EngineTest {
  protected:
    // The job's settings and layout as a document reads them from the
    // PDEV's devmode.
    int Layout(PDEV* p) {
        if (job_ReadSettings(&p->settings, job_GetSettingsVersion(&p->devmode, p->devData),
                             &p->devmode, p->devData, p->capabilities) != 0) {
            return -1;
        }
        return lay_Setup(p, &p->layout);
    }

    // Where the logical page of cell `cell` lands on the sheet: the
    // rectangle its four corners map to, in device pixels from the
    // paper's top-left corner.
    struct Landing {
        double left, top, right, bottom;
        bool across; // x of the page runs down or up the sheet
        bool mirrored;
    };
    static Landing Land(const float m[6], double width, double height) {
        const double corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
        Landing l{1e9, 1e9, -1e9, -1e9, false, false};
        for (const auto& c : corners) {
            const double x = c[0] * m[0] + c[1] * m[2] + m[4];
            const double y = c[0] * m[1] + c[1] * m[3] + m[5];
            l.left = std::min(l.left, x);
            l.right = std::max(l.right, x);
            l.top = std::min(l.top, y);
            l.bottom = std::max(l.bottom, y);
        }
        l.across = std::fabs(m[0]) < 1e-6 && std::fabs(m[3]) < 1e-6;
        l.mirrored = double(m[0]) * m[3] - double(m[1]) * m[2] < 0;
        return l;
    }
};

// GDIINFO, the form and sheet papers of the layout, and each cell's page,
// for A4 and Letter, upright and landscape, 1 to 32 pages per sheet.
TEST_F(TurnedGeometry, EveryPageLandsWholeAndUprightInItsOwnCell) {
    for (const Sheet& sheet : {kA4, kLetter}) {
        for (bool landscape : {false, true}) {
            for (WORD pages : {1, 2, 4, 8, 16, 32}) {
                SCOPED_TRACE(::testing::Message()
                             << "paper " << sheet.code << (landscape ? " landscape " : " portrait ")
                             << pages << " per sheet");
                PDEV* p = Enable(Paper(sheet, landscape,
                                       {{295, ITEMTYPE_UINT16, pages},
                                        {264, ITEMTYPE_UINT16, ReadingOrder(pages)},
                                        {FUNCID_DUPLEX, ITEMTYPE_INT16, DMDUP_VERTICAL}}));
                ASSERT_NE(p, nullptr);

                // The form GDI draws on: the paper as the page stands, less
                // the margins; a landscape page lies across the paper.
                const LONG formW = landscape ? sheet.height : sheet.width;
                const LONG formH = landscape ? sheet.width : sheet.height;
                const LONG printW = formW - 2 * kMargin, printH = formH - 2 * kMargin;
                EXPECT_EQ(gdi_.ulHorzRes, ULONG(Px(printW)));
                EXPECT_EQ(gdi_.ulVertRes, ULONG(Px(printH)));
                EXPECT_EQ(gdi_.ulHorzSize, ULONG(printW / 10));
                EXPECT_EQ(gdi_.ulVertSize, ULONG(printH / 10));
                EXPECT_EQ(gdi_.ptlPhysOffset.x, Px(kMargin));
                EXPECT_EQ(gdi_.ptlPhysOffset.y, Px(kMargin));
                EXPECT_EQ(gdi_.szlPhysSize.cx, Px(formW));
                EXPECT_EQ(gdi_.szlPhysSize.cy, Px(formH));
                // The surface GDI draws into is the printable area.
                HSURF surface = ddi_EnableSurface(reinterpret_cast<DHPDEV>(p));
                ASSERT_NE(surface, nullptr);
                vast::gdi::SurfaceState state{};
                ASSERT_TRUE(vast::gdi::GetSurfaceState(surface, &state));
                EXPECT_NEAR(state.size.cx, PxF(printW), 1);
                EXPECT_NEAR(state.size.cy, PxF(printH), 1);
                ddi_DisableSurface(reinterpret_cast<DHPDEV>(p));

                // The PDEV's papers in 1/18432 inch: the requested one as
                // the page stands, the device one upright.
                ExpectEdges(p->requested, formW, formH, kMargin, kMargin, kMargin, kMargin);
                EXPECT_EQ(p->requested.rotated, landscape ? 1u : 0u);
                ExpectEdges(p->device, sheet.width, sheet.height, kMargin, kMargin, kMargin,
                            kMargin);
                EXPECT_EQ(p->device.rotated, 0u);

                ASSERT_EQ(Layout(p), 0);
                const PAGELAYOUT& l = p->layout;
                // The layout keeps the form upright, as the paper feeds,
                // and turns it by its landscape flag.
                const auto upright = [&](const PAPERREC& r) {
                    EXPECT_EQ(r.width, sheet.width);
                    EXPECT_EQ(r.height, sheet.height);
                    EXPECT_EQ(r.printableWidth, sheet.width - 2 * kMargin);
                    EXPECT_EQ(r.printableHeight, sheet.height - 2 * kMargin);
                    EXPECT_EQ(r.leftOffset, kMargin);
                    EXPECT_EQ(r.topOffset, kMargin);
                };
                const PAPERREC& form = l.form;
                EXPECT_EQ(l.landscape, landscape ? 1u : 0u);
                upright(form);
                EXPECT_EQ(form.left + form.right, 2 * kMargin);
                EXPECT_EQ(form.top + form.bottom, 2 * kMargin);
                // The sheet feeds upright whatever the page.
                const PAPERREC& paper = l.current;
                upright(paper);

                // The cells share the sheet's printable area; a page is
                // turned exactly when its long side would otherwise lie
                // across its cell's long side, and scaled to fill the cell
                // one way.
                const auto [columns, rows] = Grid(pages);
                EXPECT_EQ(l.columns, columns);
                EXPECT_EQ(l.rows, rows);
                const double cellW = PxF(sheet.width - 2 * kMargin) / columns;
                const double cellH = PxF(sheet.height - 2 * kMargin) / rows;
                const double pageW = gdi_.ulHorzRes, pageH = gdi_.ulVertRes;
                const bool across = (cellW > cellH) != (pageW > pageH);
                const double placedW = across ? pageH : pageW, placedH = across ? pageW : pageH;
                const double ratio = std::min(cellW / placedW, cellH / placedH);
                // Both sides of a two-sided sheet.
                for (DWORD side : {0u, 1u}) {
                    std::set<std::pair<int, int>> used;
                    double lastX = 0, lastY = 0;
                    for (DWORD c = 0; c < pages; ++c) {
                        SCOPED_TRACE(::testing::Message() << "side " << side << " cell " << c);
                        float m[6];
                        ASSERT_EQ(lay_GetCellTransform(&l, c, side, m), 0);
                        const Landing at = Land(m, pageW, pageH);
                        EXPECT_EQ(at.across, across);
                        EXPECT_FALSE(at.mirrored);
                        EXPECT_NEAR(at.right - at.left, placedW * ratio, 1.5);
                        EXPECT_NEAR(at.bottom - at.top, placedH * ratio, 1.5);
                        const int k = int((((at.left + at.right) / 2) - PxF(kMargin)) / cellW);
                        const int r = int((((at.top + at.bottom) / 2) - PxF(kMargin)) / cellH);
                        ASSERT_TRUE(k >= 0 && k < columns && r >= 0 && r < rows) << k << " " << r;
                        EXPECT_TRUE(used.insert({k, r}).second)
                            << "cell " << k << ", " << r << " twice";
                        EXPECT_GE(at.left, PxF(kMargin) + k * cellW - 1.5);
                        EXPECT_LE(at.right, PxF(kMargin) + (k + 1) * cellW + 1.5);
                        EXPECT_GE(at.top, PxF(kMargin) + r * cellH - 1.5);
                        EXPECT_LE(at.bottom, PxF(kMargin) + (r + 1) * cellH + 1.5);
                        // Read with the pages upright (the sheet turned for
                        // turned cells), the pages follow one another left
                        // to right and row by row: each page's corner in
                        // the reader's x (the page's x) and y (its y).
                        const double x = (m[4] * m[0] + m[5] * m[1]) / std::hypot(m[0], m[1]);
                        const double y = (m[4] * m[2] + m[5] * m[3]) / std::hypot(m[2], m[3]);
                        if (c > 0) {
                            const bool sameRow = std::fabs(y - lastY) < 2 && x > lastX + 2;
                            const bool nextRow = y > lastY + 2 && x < lastX + 2;
                            EXPECT_TRUE(sameRow || nextRow) << "after (" << lastX << ", " << lastY
                                                            << ") at (" << x << ", " << y << ")";
                        }
                        lastX = x;
                        lastY = y;
                    }
                }
                Disable(p);
            }
        }
    }
}

// The model's two N-up orders, "Left to Right" (0, the default) and "Top to
// Bottom" (4), place the pages as a reader reads them with the pages
// standing upright: for turned cells the sheet is turned as a landscape
// page turns the paper, a quarter to the right, so that the reader's left
// is the sheet's bottom and the reader's top the sheet's left. Each page's
// cell is worked out here from the sheet's grid and that reading.
TEST_F(TurnedGeometry, TheModelsOrdersReadAsThePagesStand) {
    for (bool landscape : {false, true}) {
        for (WORD pages : {2, 4, 8, 16, 32}) {
            for (DWORD setting : {0u, 4u}) {
                SCOPED_TRACE(::testing::Message()
                             << (landscape ? "landscape " : "portrait ") << pages
                             << " per sheet, order setting " << setting);
                PDEV* p = Enable(Paper(kA4, landscape,
                                       {{295, ITEMTYPE_UINT16, pages},
                                        {264, ITEMTYPE_UINT16, setting}}));
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(Layout(p), 0);
                const auto [columns, rows] = Grid(pages);
                const double cellW = PxF(kA4.width - 2 * kMargin) / columns;
                const double cellH = PxF(kA4.height - 2 * kMargin) / rows;
                const double pageW = gdi_.ulHorzRes, pageH = gdi_.ulVertRes;
                const bool turned = (cellW > cellH) != (pageW > pageH);
                // The grid as the reader sees it.
                const int across = turned ? rows : columns, down = turned ? columns : rows;
                for (int c = 0; c < pages; ++c) {
                    // The reader's column (from the left) and row (from the top).
                    const int i = setting == 0 ? c % across : c / down;
                    const int j = setting == 0 ? c / across : c % down;
                    // The sheet's column (from the left) and row (from the top).
                    const int k = turned ? j : i;
                    const int t = turned ? rows - 1 - i : j;
                    float m[6];
                    ASSERT_EQ(lay_GetCellTransform(&p->layout, DWORD(c), 0, m), 0);
                    const Landing at = Land(m, pageW, pageH);
                    EXPECT_NEAR((at.left + at.right) / 2, PxF(kMargin) + (k + 0.5) * cellW, cellW / 4)
                        << "page " << c;
                    EXPECT_NEAR((at.top + at.bottom) / 2, PxF(kMargin) + (t + 0.5) * cellH, cellH / 4)
                        << "page " << c;
                }
                Disable(p);
            }
        }
    }
}

// The overlay placement the interface library asks for at each page: the
// form's printable edges as the page stands, and the sheet's printable
// edges in the page's own axes, in which the overlay's tiles are placed:
// for a page turned onto the sheet (turned cells) its x runs along the
// sheet's height. Worked out from the paper's size and the model's
// margins, for every pages-per-sheet count, upright and landscape.
TEST_F(TurnedGeometry, OverlayEdgesStandInThePagesOwnAxes) {
    InstallEngine("recengine");
    for (bool landscape : {false, true}) {
        for (WORD pages : {1, 2, 4, 8, 16, 32}) {
            SCOPED_TRACE(::testing::Message() << (landscape ? "landscape " : "portrait ") << pages
                                              << " per sheet");
            PDEV* p = Enable(Paper(kA4, landscape, {{295, ITEMTYPE_UINT16, pages}}));
            ASSERT_NE(p, nullptr);
            const LONG formW = landscape ? kA4.height : kA4.width;
            const LONG formH = landscape ? kA4.width : kA4.height;
            const auto [columns, rows] = Grid(pages);
            const double cellW = PxF(kA4.width - 2 * kMargin) / columns;
            const double cellH = PxF(kA4.height - 2 * kMargin) / rows;
            const double pageW = PxF(formW - 2 * kMargin), pageH = PxF(formH - 2 * kMargin);
            const bool turned = (cellW > cellH) != (pageW > pageH);
            const LONG alongX = turned ? kA4.height : kA4.width;
            const LONG alongY = turned ? kA4.width : kA4.height;
            const double form[4] = {PxF(kMargin), PxF(kMargin), PxF(formW - kMargin),
                                    PxF(formH - kMargin)};
            const double sheet[4] = {PxF(kMargin), PxF(kMargin), PxF(alongX - kMargin),
                                     PxF(alongY - kMargin)};
            BYTE out[44] = {};
            DocumentSteps steps;
            steps.draw = [&](PDEV* pdev, SURFOBJ* so, unsigned) {
                ASSERT_EQ(job_EnsurePageStarted(pdev), 0);
                ASSERT_EQ(LONG(ddi_Escape(so, DRVESC_GETOVERLAYINFO, 0, nullptr, sizeof out, out)), 1);
            };
            int endResult = -1;
            PrintDocument(p, u"Overlay edges", 1, steps, &endResult);
            ASSERT_EQ(endResult, 0);
            for (int i = 0; i < 4; ++i) {
                EXPECT_NEAR(std::bit_cast<float>(vast::load_le32(out + 12 + 4 * i)), form[i], 1.5)
                    << "form edge " << i;
                EXPECT_NEAR(std::bit_cast<float>(vast::load_le32(out + 28 + 4 * i)), sheet[i], 1.5)
                    << "sheet edge " << i;
            }
            Disable(p);
        }
    }
}

// Custom scaling sizes the page only when one page is printed per sheet;
// with more the page is fitted to its cell as without it.
TEST_F(TurnedGeometry, CustomScalingSizesOnlyASinglePagePerSheet) {
    struct Case {
        WORD pages;
        DWORD custom, percent;
        bool landscape;
    };
    const Case cases[] = {
        {1, 1, 50, false}, {1, 1, 400, false}, {1, 1, 25, true},  {1, 0, 50, false},
        {2, 1, 50, false}, {4, 1, 200, true},  {8, 1, 25, false}, {32, 1, 400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pages << " per sheet, custom " << c.custom << " at "
                                          << c.percent << (c.landscape ? " landscape" : ""));
        PDEV* p = Enable(Paper(kA4, c.landscape,
                               {{295, ITEMTYPE_UINT16, c.pages},
                                {1281, ITEMTYPE_INT32, c.custom},
                                {263, ITEMTYPE_INT16, c.percent}}));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(Layout(p), 0);
        const auto [columns, rows] = Grid(c.pages);
        const double cellW = PxF(kA4.width - 2 * kMargin) / columns;
        const double cellH = PxF(kA4.height - 2 * kMargin) / rows;
        const double pageW = gdi_.ulHorzRes, pageH = gdi_.ulVertRes;
        const bool across = (cellW > cellH) != (pageW > pageH);
        const double placedW = across ? pageH : pageW, placedH = across ? pageW : pageH;
        const double want = c.pages == 1 && c.custom ? c.percent / 100.0
                                                     : std::min(cellW / placedW, cellH / placedH);
        float m[6];
        ASSERT_EQ(lay_GetCellTransform(&p->layout, 0, 0, m), 0);
        EXPECT_NEAR(std::hypot(m[0], m[1]), want, 1e-4);
        EXPECT_NEAR(std::hypot(m[2], m[3]), want, 1e-4);
        Disable(p);
    }
}

// The margins sent with the page's parameters stand for the paper upright.
// A landscape page is the paper turned a quarter to the right: its left
// edge is the paper's bottom edge, its top edge the paper's left edge.
TEST_F(TurnedGeometry, SentMarginsTurnWithALandscapePage) {
    const LONG sent[4] = {50, 60, 70, 80}; // left, top, right, bottom of the upright paper
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape ? "landscape" : "portrait");
        // What the page sees: left, top, right, bottom.
        const LONG seen[4] = {landscape ? sent[3] : sent[0], landscape ? sent[0] : sent[1],
                              landscape ? sent[1] : sent[2], landscape ? sent[2] : sent[3]};
        const LONG formW = landscape ? kA4.height : kA4.width;
        const LONG formH = landscape ? kA4.width : kA4.height;

        // Given with the devmode, for GDIINFO.
        auto options = HostOptions(Paper(kA4, landscape, {{387, ITEMTYPE_BYTE, 1}}));
        options.trailer.paperCode = kA4.code;
        options.trailer.paperCode2 = 11;
        options.trailer.left = WORD(sent[0]);
        options.trailer.top = WORD(sent[1]);
        options.trailer.right = WORD(sent[2]);
        options.trailer.bottom = WORD(sent[3]);
        PDEV* p = EnableDevmode(Devmode(options));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(gdi_.ptlPhysOffset.x, Px(seen[0]));
        EXPECT_EQ(gdi_.ptlPhysOffset.y, Px(seen[1]));
        EXPECT_EQ(gdi_.ulHorzRes, ULONG(Px(formW - seen[0] - seen[2])));
        EXPECT_EQ(gdi_.ulVertRes, ULONG(Px(formH - seen[1] - seen[3])));
        EXPECT_EQ(gdi_.szlPhysSize.cx, Px(formW));
        EXPECT_EQ(gdi_.szlPhysSize.cy, Px(formH));

        // Sent through the escape at the page's start, for the layout's
        // form paper: the escape's own margins for another paper code than
        // the devmode's, the devmode's for the same one, even after other
        // margins were sent.
        // Printed one to a sheet (at full size: the page's own printable
        // area fills the sheet's, turned or not), the page's printable corner
        // lies at the sent margins of the upright sheet: a landscape page's
        // corner at the sheet's left margin and above its bottom margin,
        // its x running up the sheet and its y across it.
        ASSERT_EQ(Layout(p), 0);
        float m[6];
        ASSERT_EQ(lay_GetCellTransform(&p->layout, 0, 0, m), 0);
        const double cornerX = landscape ? PxF(sent[0]) : PxF(sent[0]);
        const double cornerY = landscape ? PxF(kA4.height - sent[3]) : PxF(sent[1]);
        EXPECT_NEAR(m[4], cornerX, 1.5);
        EXPECT_NEAR(m[5], cornerY, 1.5);
        const float axes[6] = {landscape ? 0.0f : 1.0f, landscape ? -1.0f : 0.0f,
                               landscape ? 1.0f : 0.0f, landscape ? 0.0f : 1.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(m[i], axes[i], 1e-4) << i;
        }

        SURFOBJ so{};
        so.dhpdev = reinterpret_cast<DHPDEV>(p);
        struct Send {
            WORD code;
            LONG margins[4];
            bool devmodes;
        };
        for (const Send& s :
             {Send{kA4.code, {100, 110, 120, 130}, false}, Send{11, {300, 310, 320, 330}, true}}) {
            SCOPED_TRACE(s.code);
            BYTE in[10];
            store_le16(in, s.code);
            for (int i = 0; i < 4; ++i) {
                store_le16(in + 2 + 2 * i, WORD(s.margins[i]));
            }
            ASSERT_EQ(LONG(ddi_Escape(&so, DRVESC_SETPAGEPARAMS, sizeof in, in, 0, nullptr)), 1);
            PAPERREC form{};
            ASSERT_EQ(lay_ReadFormPaper(p, &form), 0);
            EXPECT_EQ(form.width, kA4.width);
            EXPECT_EQ(form.height, kA4.height);
            EXPECT_EQ(form.sentMargins, 1);
            // The escape's margins are in the order left, top, right, bottom.
            const LONG* given = s.devmodes ? sent : s.margins;
            const LONG upright[4] = {given[0], given[1], given[2], given[3]};
            const LONG want[4] = {
                landscape ? upright[3] : upright[0], landscape ? upright[0] : upright[1],
                landscape ? upright[1] : upright[2], landscape ? upright[2] : upright[3]};
            EXPECT_EQ(form.left, want[0]);
            EXPECT_EQ(form.top, want[1]);
            EXPECT_EQ(form.right, want[2]);
            EXPECT_EQ(form.bottom, want[3]);
        }
        Disable(p);
    }
}

// A model whose papers' four margins differ: what GDI is told of the
// printable area (its offset from the paper's corner, its size, the paper's
// size), the PDEV's papers and the layout's form and sheet, upright and
// landscape, with the paper record's margins and with margins sent with the
// page's parameters; all worked out here from the paper's size and
// margins. A landscape page is the paper turned a quarter to the right, as
// the driver tells applications (DC_ORIENTATION 90: portrait turned 90
// degrees counter-clockwise): the page's left edge is the paper's bottom
// edge, its top the paper's left edge, its right the paper's top, its
// bottom the paper's right. Both roads turn the margins alike.
class UnequalMargins : public TurnedGeometry {
  protected:
    std::string Model() const override { return "MARGINS"; }
    std::u16string DataFile() const override { return u"MARGINS.DDD"; }
};

TEST_F(UnequalMargins, APagesPrintableAreaTurnsWithThePaperWhicheverMarginsItTakes) {
    struct Margins {
        LONG left, top, right, bottom; // 0.1 mm
    };
    struct ModelPaper {
        Sheet sheet;
        Margins own; // the model's
    };
    const ModelPaper papers[] = {{kA4, {30, 50, 70, 110}}, {kLetter, {64, 22, 38, 90}}};
    const Margins sent = {120, 80, 150, 200};
    // The margins as the page sees them.
    const auto seen = [](const Margins& m, bool landscape) {
        return landscape ? Margins{m.bottom, m.left, m.top, m.right} : m;
    };
    for (const ModelPaper& paper : papers) {
        for (const bool landscape : {false, true}) {
            for (const bool sending : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << "paper " << paper.sheet.code
                             << (landscape ? " landscape" : " portrait")
                             << (sending ? ", margins sent" : ", the paper's margins"));
                const Sheet& s = paper.sheet;
                auto options = HostOptions(
                    Paper(s, landscape, {{387, ITEMTYPE_BYTE, DWORD(sending ? 1 : 0)}}));
                options.trailer.paperCode = s.code;
                options.trailer.paperCode2 = 11;
                options.trailer.left = WORD(sent.left);
                options.trailer.top = WORD(sent.top);
                options.trailer.right = WORD(sent.right);
                options.trailer.bottom = WORD(sent.bottom);
                PDEV* p = EnableDevmode(Devmode(options));
                ASSERT_NE(p, nullptr);
                const LONG formW = landscape ? s.height : s.width;
                const LONG formH = landscape ? s.width : s.height;
                const Margins own = seen(paper.own, landscape);
                const Margins gdi = sending ? seen(sent, landscape) : own;

                // GDI's printable area: its offset, its size, the paper's.
                EXPECT_EQ(gdi_.ptlPhysOffset.x, Px(gdi.left));
                EXPECT_EQ(gdi_.ptlPhysOffset.y, Px(gdi.top));
                EXPECT_EQ(gdi_.ulHorzRes, ULONG(Px(formW - gdi.left - gdi.right)));
                EXPECT_EQ(gdi_.ulVertRes, ULONG(Px(formH - gdi.top - gdi.bottom)));
                EXPECT_EQ(gdi_.szlPhysSize.cx, Px(formW));
                EXPECT_EQ(gdi_.szlPhysSize.cy, Px(formH));
                // The PDEV's papers: the requested one with the record's
                // margins as the page stands, the device one upright.
                ExpectEdges(p->requested, formW, formH, own.left, own.top, own.right, own.bottom);
                ExpectEdges(p->device, s.width, s.height, paper.own.left, paper.own.top,
                            paper.own.right, paper.own.bottom);

                // The layout's form, upright as the paper feeds, with the
                // sent margins as the page sees them; its sheet upright.
                ASSERT_EQ(Layout(p), 0);
                const PAPERREC& form = p->layout.form;
                const LONG printW = s.width - paper.own.left - paper.own.right;
                const LONG printH = s.height - paper.own.top - paper.own.bottom;
                EXPECT_EQ(form.width, s.width);
                EXPECT_EQ(form.height, s.height);
                EXPECT_EQ(form.printableWidth, printW);
                EXPECT_EQ(form.printableHeight, printH);
                EXPECT_EQ(form.sentMargins, sending ? 1 : 0);
                if (sending) {
                    EXPECT_EQ(form.left, gdi.left);
                    EXPECT_EQ(form.top, gdi.top);
                    EXPECT_EQ(form.right, gdi.right);
                    EXPECT_EQ(form.bottom, gdi.bottom);
                }
                const PAPERREC& sheet = p->layout.current;
                EXPECT_EQ(sheet.width, s.width);
                EXPECT_EQ(sheet.height, s.height);
                EXPECT_EQ(sheet.printableWidth, printW);
                EXPECT_EQ(sheet.printableHeight, printH);
                Disable(p);
            }
        }
    }
}

TEST_F(TurnedGeometry, APrintedLandscapePageStartsAtTheSentMargins) {
    // A black square of 100 x 100 pixels at a landscape page's printable
    // corner, printed through the real engine on A4 with margins sent at
    // the page's start: on the upright sheet the square lies right of the
    // sent left margin, its lower edge on the sent bottom margin.
    InstallEngine("vastdraw");
    const WORD sent[4] = {200, 300, 250, 350}; // left, top, right, bottom
    PDEV* p = Enable(Paper(kA4, true, {{387, ITEMTYPE_BYTE, 1}}));
    ASSERT_NE(p, nullptr);
    DocumentSteps steps;
    steps.draw = [&](PDEV* pdev, SURFOBJ* so, unsigned) {
        BYTE in[10];
        const WORD words[5] = {kA4.code, sent[0], sent[1], sent[2], sent[3]};
        for (int i = 0; i < 5; ++i) {
            store_le16(in + 2 * i, words[i]);
        }
        ASSERT_EQ(LONG(ddi_Escape(so, DRVESC_SETPAGEPARAMS, sizeof in, in, 0, nullptr)), 1);
        ASSERT_EQ(job_EnsurePageStarted(pdev), 0);
        ASSERT_EQ(dst_DrawRectangle(pdev->drawState, 0, 0, 100, 100), 0);
    };
    int endResult = -1;
    DWORD spoolJob = 0;
    PrintDocument(p, u"Landscape margins", 1, steps, &endResult, &spoolJob);
    ASSERT_EQ(endResult, 0);
    const krnv::Job job = krnv::Parse(JobData(spoolJob));
    ASSERT_TRUE(job.errors.empty()) << job.errors[0];
    ASSERT_EQ(job.pages.size(), 1u);
    krnv::Image sheet;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &sheet, &error)) << error;
    EXPECT_LT(sheet.width, sheet.height) << "the sheet is printed upright";
    int32_t x = 0, y = 0;
    FirstInk(sheet, &x, &y);
    EXPECT_NEAR(x, PxF(sent[0]), 2.0);
    EXPECT_NEAR(y, PxF(kA4.height - sent[3]) - 100, 2.0);
}

} // namespace
} // namespace vast::testing
