// Margins the interface library sends with each page's parameters: with the
// sent-margins switch (387) the form paper takes them, and the page's
// printable corner moves to them on the printed sheet; without it, or
// when a pair leaves no room across the paper, the form keeps its own.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "graphics/escape/esc.h"
#include "graphics/layout/lay.h"
#include "krnv.h"
#include "sheet_ink.h"
#include "layout_fixture.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

constexpr WORD kA4 = 9;
constexpr float kPixelsPerTenth = 600 / 254.0f;

// One page's parameters: the paper code and {left, top, right, bottom}.
LONG SendPageParams(SURFOBJ* so, WORD paper, WORD left, WORD top, WORD right, WORD bottom) {
    BYTE in[10];
    const WORD words[5] = {paper, left, top, right, bottom};
    for (int i = 0; i < 5; ++i) {
        store_le16(in + 2 * i, words[i]);
    }
    return LONG(ddi_Escape(so, DRVESC_SETPAGEPARAMS, sizeof in, in, 0, nullptr));
}

TEST(SentMargins, FormMarginsMoveTheOneUpPageCorner) {
    // The A4 form's own margins (its 4.2 mm offsets) keep the page where
    // it was; margins of 20 mm move its corner 20 mm in, at full size.
    PAGELAYOUT own = vast::testing::A4Layout(1, 1, 1, 0, 0);
    lay_SetOwnMargins(&own.form);
    EXPECT_EQ(own.form.right, 2100 - 2016 - 42);
    PAGELAYOUT sent = own;
    sent.form.left = sent.form.top = sent.form.right = sent.form.bottom = 200;
    sent.form.sentMargins = 1;
    float m[6], s[6];
    ASSERT_EQ(lay_GetCellTransform(&own, 0, 0, m), 0);
    ASSERT_EQ(lay_GetCellTransform(&sent, 0, 0, s), 0);
    EXPECT_NEAR(m[4], 42 * kPixelsPerTenth, 1e-3);
    EXPECT_NEAR(m[5], 42 * kPixelsPerTenth, 1e-3);
    EXPECT_NEAR(s[0], 1, 1e-5);
    EXPECT_NEAR(s[3], 1, 1e-5);
    EXPECT_NEAR(s[4], 200 * kPixelsPerTenth, 1e-2);
    EXPECT_NEAR(s[5], 200 * kPixelsPerTenth, 1e-2);
    // The sheet transform (cell borders) has no margins of its own.
    float a[6], b[6];
    ASSERT_EQ(lay_GetSheetTransform(&own, 0, a), 0);
    ASSERT_EQ(lay_GetSheetTransform(&sent, 0, b), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(a[i], b[i]) << i;
    }
}

class SentMarginsJob : public EngineTest {};

TEST_F(SentMarginsJob, TheFormTakesSentMarginsOnlyWithTheSwitchAndWhenTheyFit) {
    const struct {
        const char* what;
        DWORD sw;
        WORD left, top, right, bottom;
        bool taken;
    } cases[] = {
        {"switch on", 1, 200, 200, 200, 200, true},
        {"switch on, uneven", 1, 100, 150, 250, 300, true},
        {"switch off", 0, 200, 200, 200, 200, false},
        {"left and right fill the width", 1, 1000, 200, 1100, 200, false},
        {"top and bottom fill the height", 1, 200, 1500, 200, 1470, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PDEV* p = Enable();
        ASSERT_NE(p, nullptr);
        SURFOBJ so{};
        so.dhpdev = reinterpret_cast<DHPDEV>(p);
        ASSERT_EQ(SendPageParams(&so, kA4, c.left, c.top, c.right, c.bottom), 1);
        PAPERREC own{}, form{};
        p->settings.switch387 = 0;
        ASSERT_EQ(lay_ReadFormPaper(p, &own), 0);
        p->settings.switch387 = c.sw;
        ASSERT_EQ(lay_ReadFormPaper(p, &form), 0);
        EXPECT_EQ(form.code, kA4);
        EXPECT_EQ(form.leftOffset, own.leftOffset);
        EXPECT_EQ(form.printableWidth, own.printableWidth);
        const WORD want[4] = {c.taken ? c.left : own.left, c.taken ? c.top : own.top,
                              c.taken ? c.right : own.right, c.taken ? c.bottom : own.bottom};
        EXPECT_EQ(form.left, want[0]);
        EXPECT_EQ(form.top, want[1]);
        EXPECT_EQ(form.right, want[2]);
        EXPECT_EQ(form.bottom, want[3]);
        EXPECT_EQ(form.sentMargins, c.taken ? 1 : 0);
        Disable(p);
    }
}

TEST_F(SentMarginsJob, ThePrintedPageStartsAtTheSentMargins) {
    // A black square at the page's printable corner, printed through the
    // real engine on A4 with margins of 20 mm sent at each page start: its
    // ink starts 20 mm in on the sheet, and at the form's own 4.2 mm
    // offsets without the switch.
    InstallEngine("vastdraw");
    for (DWORD sw : {0u, 1u}) {
        SCOPED_TRACE(sw);
        PDEV* p = Enable({{387, ITEMTYPE_BYTE, sw}});
        ASSERT_NE(p, nullptr);
        DocumentSteps steps;
        steps.draw = [](PDEV* pdev, SURFOBJ* so, unsigned) {
            ASSERT_EQ(SendPageParams(so, kA4, 200, 200, 200, 200), 1);
            ASSERT_EQ(job_EnsurePageStarted(pdev), 0);
            ASSERT_EQ(dst_DrawRectangle(pdev->drawState, 0, 0, 100, 100), 0);
        };
        int endResult = -1;
        DWORD spoolJob = 0;
        PrintDocument(p, u"Margins", 1, steps, &endResult, &spoolJob);
        ASSERT_EQ(endResult, 0);
        const krnv::Job job = krnv::Parse(JobData(spoolJob));
        ASSERT_TRUE(job.errors.empty()) << job.errors[0];
        ASSERT_EQ(job.pages.size(), 1u);
        krnv::Image sheet;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[0], &sheet, &error)) << error;
        int32_t x = 0, y = 0;
        FirstInk(sheet, &x, &y);
        const float want = (sw ? 200 : 42) * kPixelsPerTenth;
        EXPECT_NEAR(x, want, 2.0f);
        EXPECT_NEAR(y, want, 2.0f);
        Disable(p);
    }
}

} // namespace
} // namespace vast::testing
