// Trays and feeds of the engine pages: the feed flag and page turn code by
// tray, paper and layout, the half turn of back sides by feed direction,
// the two-sided test of a tray and the tray choice with its separator
// pages. The model is the default one whose bypass tray (4) feeds A4,
// Letter and the user-defined size by feed kinds 0, 2 and 3; its bypass
// tray cannot print two sides.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "graphics/layout/lay.h"

namespace vast::testing {
namespace {

class JobTrays : public EngineTest {
  protected:
    std::string Model() const override { return "variants/bypass-feed"; }
    PDEV* Prepared() {
        PDEV* p = Enable();
        EXPECT_NE(p, nullptr);
        if (p) {
            EXPECT_EQ(job_PrepareDocument(p), 0);
        }
        return p;
    }
};

TEST_F(JobTrays, FeedFlagAndTurnCode) {
    PDEV* p = Prepared();
    ASSERT_NE(p, nullptr);
    struct Case {
        WORD tray, paper;
        DWORD edge438, feed1352;
        bool cap61;
        WORD pages;
        DWORD rotated, orientation, booklet;
        WORD feed, turn;
    };
    const Case cases[] = {
        // Other trays than the bypass tray follow FuncID 1352.
        {7, 9, 0, 0, false, 1, 0, 1, 0, 0, 1},
        {7, 9, 0, 1, false, 1, 0, 1, 0, 1, 1},
        {1, 9, 0, 5, false, 1, 0, 1, 0, 1, 1},
        // The bypass tray by the paper's feed kind: 0 and 3 short edge
        // first unless FuncID 438 says long edge, 2 always, others never.
        {4, 9, 0, 0, false, 1, 0, 1, 0, 1, 1},
        {4, 9, 1, 0, false, 1, 0, 1, 0, 0, 1},
        {4, 256, 2, 0, false, 1, 0, 1, 0, 1, 1},
        {4, 256, 1, 0, false, 1, 0, 1, 0, 0, 1},
        {4, 1, 1, 0, false, 1, 0, 1, 0, 1, 1},
        {4, 8, 0, 1, false, 1, 0, 1, 0, 0, 1}, // not listed for the tray
        // Turn code 3 where the page lies across the feed.
        {7, 9, 0, 0, true, 1, 0, 1, 0, 0, 1},
        {7, 9, 0, 0, true, 1, 0, 2, 0, 0, 3},
        {7, 9, 0, 1, true, 1, 0, 2, 0, 1, 1},
        {7, 9, 0, 1, true, 4, 0, 1, 0, 1, 3},
        {7, 9, 0, 1, true, 2, 1, 1, 0, 1, 1},
        {7, 9, 0, 0, true, 2, 1, 1, 0, 0, 3},
        {7, 9, 0, 0, true, 1, 0, 1, 1, 0, 3},
        {7, 9, 0, 0, true, 1, 0, 2, 1, 0, 1},
    };
    for (const Case& c : cases) {
        p->layout.currentTray = c.tray;
        p->layout.current.code = c.paper;
        p->layout.pagesPerSheet = c.pages;
        p->layout.rotatedCells = c.rotated;
        p->settings.booklet = c.booklet;
        p->capabilities[1] = c.cap61 ? 1u << (61 - 32) : 0;
        SetItem(p, 438, c.edge438);
        SetItem(p, 1352, c.feed1352);
        SetItem(p, 7, c.orientation);
        WORD feed = 9, turn = 9;
        ASSERT_EQ(job_SetFeedAndTurn(p, &feed, &turn), 0);
        EXPECT_EQ(feed, c.feed) << c.tray << " " << c.paper << " " << c.edge438;
        EXPECT_EQ(turn, c.turn) << c.pages << " " << c.orientation << " " << c.booklet;
    }
}

TEST_F(JobTrays, BackSidesTurnByFeedDirection) {
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(job_PrepareDocument(p), 0);
    // Long-edge binding turns the back when the sheet feeds long edge
    // first, short-edge binding when it feeds short edge first.
    struct Case { DWORD binding, feed, turned; };
    const Case cases[] = {{2, 0, 1}, {2, 1, 0}, {1, 1, 1}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        p->layout.currentTray = 7;
        p->layout.duplexBinding = c.binding;
        SetItem(p, 1352, c.feed);
        ASSERT_EQ(job_FillPageBlocks(p, 2, 0, 9, 0, 0, 0), 0);
        EXPECT_EQ(p->layout.backTurn, c.turned) << c.binding << " " << c.feed;
    }
    // The back side's transform is the front rule's turned about the
    // engine page: a point lands at (width - x, height - y).
    p->layout.duplexBinding = 2;
    p->layout.backTurn = 0;
    float plain[6], front[6], back[6];
    ASSERT_EQ(lay_GetCellTransform(&p->layout, 0, 1, plain), 0);
    p->layout.backTurn = 1;
    ASSERT_EQ(lay_GetCellTransform(&p->layout, 0, 0, front), 0);
    ASSERT_EQ(lay_GetCellTransform(&p->layout, 0, 1, back), 0);
    const float w = p->layout.current.width * 600 / 254.0f, h = p->layout.current.height * 600 / 254.0f;
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {100.0f, 250.0f}, {4000.0f, 6000.0f}}) {
        const float px = x * plain[0] + y * plain[2] + plain[4], py = x * plain[1] + y * plain[3] + plain[5];
        EXPECT_NEAR(x * back[0] + y * back[2] + back[4], w - px, 1e-2) << x << " " << y;
        EXPECT_NEAR(x * back[1] + y * back[3] + back[5], h - py, 1e-2) << x << " " << y;
        // Front sides never turn.
        EXPECT_NEAR(x * front[0] + y * front[2] + front[4], x + 42 * 600 / 254.0f, 1e-2);
    }
    CloseJob(p);
}

TEST_F(JobTrays, TwoSidedTrays) {
    PDEV* p = Prepared();
    ASSERT_NE(p, nullptr);
    struct Case { DWORD fit; WORD tray; DWORD output; int result; };
    const Case cases[] = {
        {1, 7, 0, 1}, {0, 7, 0, 0}, // automatic selection: the paper must fit
        {0, 1, 0, 1}, {0, 3, 0, 1}, // trays that print two sides
        {1, 4, 0, 0},               // the bypass tray does not
        {0, 0, 0, 1},
        {0, 1, 1, 1},               // an output bin that takes two-sided sheets
        {0, 1, 9, 1},               // a bin the data file does not describe
        {0, 2, 0, 1},               // a tray it does not describe
    };
    for (const Case& c : cases) {
        PAPERREC paper = p->layout.current;
        paper.fit = c.fit;
        SetItem(p, 266, c.output);
        EXPECT_EQ(job_CanPrintTwoSided(p, &paper, c.tray), c.result) << c.fit << " " << c.tray << " " << c.output;
    }
}

TEST_F(JobTrays, TrayChoiceAndSeparatorPages) {
    PDEV* p = Prepared();
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* what;
        bool sourceFirst; // capability 0x10
        DWORD choice457;
        WORD source13, source265;
        DWORD separator;
        WORD separatorTray, page, duplex, pages;
        DWORD booklet;
        WORD tray;
        DWORD separatorAfter, cover;
    };
    const Case cases[] = {
        {"paper source", false, 0, 7, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0},
        {"same as the devmode's", false, 0, 3, 258, 1, 1, 0, 1, 1, 0, 3, 0, 0},
        {"devmode's source first", true, 0, 3, 1, 1, 1, 0, 1, 1, 0, 3, 0, 0},
        {"devmode's source 15", true, 0, 15, 1, 1, 3, 1, 1, 1, 0, 1, 0, 0},
        {"choice 2 takes 265", true, 2, 3, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0},
        {"separator on the first page", false, 0, 7, 1, 1, 3, 0, 1, 1, 0, 3, 1, 0},
        {"one-sided: only the first", false, 0, 7, 1, 1, 3, 1, 1, 1, 0, 1, 0, 0},
        {"two-sided: the first sheet", false, 0, 7, 3, 1, 1, 1, 2, 1, 0, 1, 1, 0},
        {"two-sided: from the third page", false, 0, 7, 3, 1, 1, 2, 2, 1, 0, 3, 0, 0},
        // A separator tray that cannot print two sides: its back is the
        // job's own tray.
        {"one-sided separator front", false, 0, 7, 3, 1, 4, 0, 2, 1, 0, 4, 1, 1},
        {"N-up keeps the first tray", false, 0, 7, 3, 0, 0, 3, 1, 4, 0, 1, 0, 0},
        {"booklets keep the first tray", false, 0, 7, 3, 0, 0, 3, 1, 1, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        p->capabilities[0] = c.sourceFirst ? 0x10 : 0;
        SetItem(p, 457, c.choice457);
        SetItem(p, 13, c.source13);
        SetItem(p, 265, c.source265);
        p->settings.separatorMode = c.separator;
        p->settings.separatorTray = c.separatorTray;
        p->settings.duplex = c.duplex;
        p->settings.booklet = c.booklet;
        p->settings.bookletCover = 0;
        p->layout.pagesPerSheet = c.pages;
        p->layout.current.fit = 1;
        p->job.enginePage = c.page;
        p->sheet.firstTray = 1;
        EXPECT_EQ(job_ChooseTray(p), c.tray) << c.what;
        EXPECT_EQ(p->settings.separatorMode, c.separatorAfter) << c.what;
        EXPECT_EQ(p->settings.bookletCover, c.cover) << c.what;
    }
    // With the cover flag the second engine page takes the job's tray.
    p->capabilities[0] = 0;
    SetItem(p, 265, 3);
    p->settings.separatorMode = 1;
    p->settings.separatorTray = 4;
    p->settings.duplex = 2;
    p->settings.booklet = 0;
    p->layout.pagesPerSheet = 1;
    p->job.enginePage = 0;
    EXPECT_EQ(job_ChooseTray(p), 4);
    EXPECT_EQ(p->settings.bookletCover, 1u);
    p->job.enginePage = 1;
    EXPECT_EQ(job_ChooseTray(p), 3);
    EXPECT_EQ(p->settings.separatorMode, 1u);
    p->job.enginePage = 2;
    EXPECT_EQ(job_ChooseTray(p), 3);
    EXPECT_EQ(p->settings.separatorMode, 0u);
}

} // namespace
} // namespace vast::testing
