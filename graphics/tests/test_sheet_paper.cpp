// The paper and tray of each sheet side as the application changes them
// during a job: page parameters sent through the private escape (as the
// interface library sends them at each page start) switch manual duplex
// off when the paper changes, a front whose back would come from another
// paper or tray is finished first (its back left out, or printed blank
// where pages are held), the back of a two-sided separator sheet takes the
// bypass tray, a landscape form brings its paper upright, and the region
// escape lays a default device paper out again from the region's default
// paper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/services/loc.h"
#include "graphics/escape/esc.h"
#include "held_fixture.h"
#include "graphics/layout/lay.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

constexpr WORD kA4 = 9;
constexpr WORD kLetter = 1;

LONG Escape(SURFOBJ* so, ULONG code, std::vector<BYTE> in) {
    return LONG(ddi_Escape(so, code, ULONG(in.size()), in.empty() ? nullptr : in.data(), 0, nullptr));
}

// The page parameters of one page: the paper code and four margins.
LONG SendPageParams(SURFOBJ* so, WORD paper) {
    std::vector<BYTE> in(10);
    store_le16(in.data(), paper);
    for (int i = 1; i < 5; ++i) {
        store_le16(in.data() + 2 * i, 42);
    }
    return Escape(so, DRVESC_SETPAGEPARAMS, in);
}

// The tray codes of the engine pages, separated by blanks.
std::string Trays(const std::vector<Sheet>& sheets) {
    std::string trays;
    for (const Sheet& s : sheets) {
        trays += (trays.empty() ? "" : " ") + std::to_string(s.tray);
    }
    return trays;
}

// Sends each page's paper before its first drawing: A4, then from page
// `from` on the paper `then`.
void PaperFrom(std::function<void(PDEV*, SURFOBJ*, unsigned)>& hook, unsigned from, WORD then) {
    hook = [from, then](PDEV*, SURFOBJ* so, unsigned n) {
        ASSERT_EQ(SendPageParams(so, n >= from ? then : kA4), 1) << n;
    };
}

TEST_F(ManualDuplexJob, PageParametersWithAnotherPaperSwitchManualDuplexOff) {
    // Six pages on A4; from page 3 the application's paper either stays or
    // becomes Letter. Only where the output paper follows the document's
    // (FuncID 262 = 267, the default) does the form's paper reach the sheet.
    const struct {
        const char* what;
        std::vector<Item> items;
        WORD paper;
        const char* order;
        int side2;
        DWORD manualDuplex;
    } cases[] = {
        {"same paper", {{16, ITEMTYPE_INT16, 2}}, kA4, "5 3 1 0 2 4", 4, 1},
        {"Letter", {{16, ITEMTYPE_INT16, 2}}, kLetter, "0 1 2 3 4 5", 65535, 0},
        {"Letter, output paper A4",
         {{16, ITEMTYPE_INT16, 2}, {262, ITEMTYPE_UINT16, kA4}},
         kLetter,
         "5 3 1 0 2 4",
         4,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PaperFrom(beforeDrawing_, 3, c.paper);
        Print(c.items, 6);
        EXPECT_EQ(endResult_, 0);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Count("KR_SendJobHeader side2=" + std::to_string(c.side2)), 1) << Log();
        EXPECT_EQ(pdev_->settings.manualDuplex, c.manualDuplex);
        // Manual duplex or not, the job starts once, at the document end,
        // and no blank side is shown.
        EXPECT_EQ(Count("KR_StartJob"), 1);
        EXPECT_EQ(Count("KR_ShowPage"), 6);
        ClearLog();
    }
}

TEST_F(HeldJob, AFrontWhoseBackChangesPaperOrTrayIsFinishedFirst) {
    // Four pages two-sided; page 1 changes the paper (page parameters) or
    // the tray (the paper source, FuncID 265). Page 0's back is left out,
    // so page 1 starts the next sheet. In reverse order that back is a
    // blank side from the new tray instead, like the back still pending
    // after the last page; both are shown, since the printer pairs the
    // sides it receives and a side never shown sends nothing.
    enum Change { kNone, kPaper, kTray };
    const struct {
        const char* what;
        Change change;
        bool reverse;
        const char* order;
        const char* trays;
        int sheets; // the physical sheet of the last page
        int shown;
    } cases[] = {
        {"no change", kNone, false, "0 1 2 3", "1 1 1 1", 1, 4},
        {"paper", kPaper, false, "0 1 2 3", "1 1 1 1", 2, 4},
        {"tray", kTray, false, "0 1 2 3", "1 3 3 3", 2, 4},
        {"no change, reverse", kNone, true, "3 2 1 0", "1 1 1 1", 1, 4},
        {"paper, reverse", kPaper, true, "- 3 2 1 - 0", "1 1 1 1 1 1", 2, 6},
        {"tray, reverse", kTray, true, "- 3 2 1 - 0", "3 3 3 3 3 1", 2, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        beforeDrawing_ = [&](PDEV* p, SURFOBJ* so, unsigned n) {
            SetItem(p, 265, c.change == kTray && n >= 1 ? 3 : 1);
            ASSERT_EQ(SendPageParams(so, c.change == kPaper && n >= 1 ? kLetter : kA4), 1);
        };
        std::vector<Item> items = {{16, ITEMTYPE_INT16, 2}};
        if (c.reverse) {
            items.push_back({1312, ITEMTYPE_BYTE, 1});
        }
        Print(items, 4);
        EXPECT_EQ(endResult_, 0);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Trays(Sheets()), c.trays);
        EXPECT_EQ(int(pdev_->sheet.physicalSheet), c.sheets);
        EXPECT_EQ(Count("KR_ShowPage"), c.shown);
        ClearLog();
    }
}

TEST_F(HeldJob, TheBackOfATwoSidedSeparatorSheetTakesTheBypassTray) {
    // Separator mode 1 feeds the first sheet from the separator tray (1)
    // on both sides; with the paper source the bypass tray (7) the second
    // engine page comes from it, which leaves the separator sheet's back
    // out.
    const struct {
        WORD source;
        const char* trays;
        int sheets;
    } cases[] = {{3, "1 1 3", 1}, {7, "1 7 7", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        auto separator = [&](PDEV* p) {
            p->settings.separatorMode = 1;
            p->settings.separatorTray = 1;
            SetItem(p, 265, c.source);
        };
        Print({{16, ITEMTYPE_INT16, 2}}, 3, separator);
        EXPECT_EQ(endResult_, 0);
        EXPECT_EQ(Order(), "0 1 2");
        EXPECT_EQ(Trays(Sheets()), c.trays);
        EXPECT_EQ(int(pdev_->sheet.physicalSheet), c.sheets);
        EXPECT_EQ(pdev_->settings.bookletCover, 0u);
        ClearLog();
    }
}

TEST_F(HeldJob, PreparingASheetKeepsTheLastPaperAndReadsTheFormAgain) {
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(job_PrepareDocument(p), 0);
    ASSERT_TRUE(p->settings.customPaper);
    PAGELAYOUT& l = p->layout;
    const PAPERREC device = l.current;
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(p);

    // Not while a logical page is open.
    p->job.state |= JOB_PAGE;
    EXPECT_EQ(job_PrepareSheet(p), -1);
    p->job.state &= ~JOB_PAGE;

    // Without new page parameters only the last page's paper is kept.
    l.current.width = 1000;
    ASSERT_EQ(job_PrepareSheet(p), 0);
    EXPECT_EQ(l.previous.width, 1000);
    EXPECT_EQ(l.form.code, 0) << "the devmode's trailer sent no paper";

    // New page parameters: the form is read again with their paper; a
    // form of fixed size leaves the current paper to the sheet start.
    ASSERT_EQ(SendPageParams(&so, kLetter), 1);
    ASSERT_EQ(job_PrepareSheet(p), 0);
    EXPECT_EQ(l.form.code, kLetter);
    EXPECT_EQ(l.current.width, 1000);

    // A form of variable size reads the current paper again too.
    DDDREC* custom = nullptr;
    ASSERT_EQ(ddd_ReadRecord(DDD_READ_SHORT, p->dddMain, p->dddChained, DDDREC_TYPE_PAPER, 256, 0,
                             &custom),
              DDD_OK);
    DDDREC_PAPER* const own = p->requested.record;
    p->requested.record = reinterpret_cast<DDDREC_PAPER*>(custom);
    ASSERT_EQ(job_PrepareSheet(p), 0);
    EXPECT_EQ(l.previous.width, 1000);
    EXPECT_EQ(std::memcmp(&l.current, &device, sizeof device), 0);
    p->requested.record = own;
    ddd_ReleaseRecord(custom);
    CloseJob(p);
}

// A landscape form holds its sizes upright, as the paper feeds, and only
// the margins sent with the page's parameters as the turned page sees
// them. When such a form brings another paper, the sheet's current paper
// takes the form's sizes as they stand (the sheet does not lie across) and
// the sent margins turned back upright.
TEST_F(HeldJob, ALandscapeFormBringsItsPaperUpright) {
    PDEV* p = OpenRecorded({{FUNCID_ORIENTATION, ITEMTYPE_INT16, DMORIENT_LANDSCAPE},
                            {387, ITEMTYPE_BYTE, 1}});
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(job_PrepareDocument(p), 0);
    ASSERT_TRUE(p->settings.customPaper);
    ASSERT_TRUE(p->requested.rotated);
    PAGELAYOUT& l = p->layout;
    SURFOBJ so{};
    so.dhpdev = reinterpret_cast<DHPDEV>(p);
    // Left, top, right and bottom as the application's upright paper has them.
    std::vector<BYTE> in(10);
    const WORD words[5] = {kLetter, 100, 150, 250, 300};
    for (int i = 0; i < 5; ++i) {
        store_le16(in.data() + 2 * i, words[i]);
    }
    ASSERT_EQ(Escape(&so, DRVESC_SETPAGEPARAMS, in), 1);
    ASSERT_EQ(job_PrepareSheet(p), 0);
    ASSERT_EQ(l.form.code, kLetter);
    ASSERT_EQ(l.form.sentMargins, 1);
    ASSERT_LT(l.form.width, l.form.height) << "the form's sizes are held upright";
    ASSERT_EQ(job_StartSheet(p), 0);
    EXPECT_EQ(l.current.code, kLetter);
    EXPECT_EQ(l.current.width, l.form.width);
    EXPECT_EQ(l.current.height, l.form.height);
    EXPECT_EQ(l.current.printableWidth, l.form.printableWidth);
    EXPECT_EQ(l.current.printableHeight, l.form.printableHeight);
    EXPECT_EQ(l.current.left, 100);
    EXPECT_EQ(l.current.top, 150);
    EXPECT_EQ(l.current.right, 250);
    EXPECT_EQ(l.current.bottom, 300);
    CloseJob(p);
}

class RegionPaper : public GfxTest {
  protected:
    std::string Model() const override { return "variants/region"; }
    void TearDown() override {
        loc_SetRegion(LOC_REGION_METRIC);
        GfxTest::TearDown();
    }
};

TEST_F(RegionPaper, TheInchRegionLaysTheDefaultPaperOutAsLetter) {
    // On this model the region decides the default paper. With the metric
    // region computed the default paper is A4; the region escape asks for
    // inch, and a device paper that is the default one becomes Letter,
    // edge to edge where FuncID 383 asks for it.
    for (BYTE edgeToEdge : {0, 1}) {
        SCOPED_TRACE(int(edgeToEdge));
        loc_SetRegion(LOC_REGION_METRIC);
        PDEV* p = Enable({{383, ITEMTYPE_BYTE, edgeToEdge}});
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->device.record, nullptr);
        EXPECT_EQ(p->device.record->hdr.key, kA4);
        // The devmode's paper is the data file's default paper.
        p->device.defaultPaper = 1;
        SURFOBJ so{};
        so.dhpdev = reinterpret_cast<DHPDEV>(p);
        EXPECT_EQ(Escape(&so, DRVESC_SETREGION, {1, 0}), 1);
        ASSERT_NE(p->device.record, nullptr);
        EXPECT_EQ(p->device.record->hdr.key, kLetter);
        EXPECT_TRUE(p->device.defaultPaper);
        PAPERREC paper{};
        ASSERT_EQ(lay_ReadPaper(p, &paper), 0);
        EXPECT_EQ(paper.code, kLetter);
        EXPECT_EQ(paper.width, 2159);
        EXPECT_EQ(paper.height, 2794);
        const WORD margin = edgeToEdge ? 0 : 42;
        EXPECT_EQ(paper.left, margin);
        EXPECT_EQ(paper.top, margin);
        EXPECT_EQ(paper.printableWidth, 2159 - 2 * margin);
        EXPECT_EQ(paper.printableHeight, 2794 - 2 * margin);
        Disable(p);
    }
}

} // namespace
} // namespace vast::testing
