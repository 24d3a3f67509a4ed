// N-up layout and the first printed job: cell placement against the order
// table computed here, the composition against a 3 x 3 matrix product,
// mirror correction, the layout's range checks, the engine sequence of a
// 2-up job on the recording engine and the colour block of a black and
// white sheet.
#include <gtest/gtest.h>

#include "driver_blocks.h"
#include "engine_fixture.h"
#include "graphics/job/jobinfo.h"
#include "graphics/layout/lay.h"
#include "layout_fixture.h"
#include "graphics/pjl/pjl.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

TEST(Layout, CellsLieWhereTheOrderTablePutsThem) {
    struct Case { WORD pages, columns, rows; };
    for (Case c : {Case{4, 2, 2}, Case{16, 4, 4}}) {
        for (DWORD setting = 3; setting <= 6; ++setting) {
            PAGELAYOUT l = A4Layout(c.pages, c.columns, c.rows, setting, 0);
            const DWORD order = lay_CellOrder(setting, c.pages, 0);
            const float pw = 2016 * 600 / 254.0f, ph = 2886 * 600 / 254.0f;
            for (DWORD o = 0; o < c.pages; ++o) {
                // Rows counted from the bottom, by the table.
                DWORD r = 0, k = 0;
                switch (order) {
                case 4: r = c.rows - 1 - o / c.columns; k = o % c.columns; break;
                case 5: r = c.rows - 1 - o % c.rows; k = o / c.rows; break;
                case 6: r = c.rows - 1 - o / c.columns; k = c.columns - 1 - o % c.columns; break;
                default: r = c.rows - 1 - o % c.rows; k = c.columns - 1 - o / c.rows; break;
                }
                LONG rect[4];
                ASSERT_EQ(lay_GetCellRect(&l, o, 0, rect), 0);
                const float w = pw / c.columns, h = ph / c.rows;
                EXPECT_EQ(rect[0], LONG(k * w)) << setting << " " << o;
                EXPECT_EQ(rect[1], LONG(ph - (r + 1) * h)) << setting << " " << o;
                EXPECT_EQ(rect[2], LONG((k + 1) * w)) << setting << " " << o;
            }
        }
    }
    // Settings 0 to 2 keep the reading order with more than two pages
    // (setting 3's, for upright and turned cells alike); two pages in
    // setting 0 follow setting 1.
    EXPECT_EQ(lay_CellOrder(0, 4, 0), 4u);
    EXPECT_EQ(lay_CellOrder(2, 8, 1), 1u);
    EXPECT_EQ(lay_CellOrder(3, 4, 1), 1u);
    EXPECT_EQ(lay_CellOrder(1, 2, 1), 1u);
    EXPECT_EQ(lay_CellOrder(0, 2, 1), 1u);
    EXPECT_EQ(lay_CellOrder(0, 2, 0), 5u);
    EXPECT_EQ(lay_CellOrder(2, 2, 1), 5u);
}

TEST(Layout, OneUpOnTheFormItselfMovesToThePrintableArea) {
    PAGELAYOUT l = A4Layout(1, 1, 1, 0, 0);
    float m[6];
    ASSERT_EQ(lay_GetCellTransform(&l, 0, 0, m), 0);
    // GDI draws from the printable area's corner; the engine page starts
    // at the paper's.
    const float offset = 42 * 600 / 254.0f;
    const float want[6] = {1, 0, 0, 1, offset, offset};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(m[i], want[i], 1e-3) << i;
    }
}

TEST(Layout, ComposeIsTheMatrixProduct) {
    const float a[6] = {2, 3, -1, 4, 5, -6}, b[6] = {0.5f, -2, 7, 1, -3, 8};
    float out[6];
    lay_Compose(a, b, out);
    // Row vectors: [x y 1] A B with A = [[a0 a1 0][a2 a3 0][a4 a5 1]].
    const double A[3][3] = {{a[0], a[1], 0}, {a[2], a[3], 0}, {a[4], a[5], 1}};
    const double B[3][3] = {{b[0], b[1], 0}, {b[2], b[3], 0}, {b[4], b[5], 1}};
    double C[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) C[i][j] += A[i][k] * B[k][j];
    const double want[6] = {C[0][0], C[0][1], C[1][0], C[1][1], C[2][0], C[2][1]};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(out[i], float(want[i])) << i;
    }
}

TEST(Layout, MirrorCorrectionTakesWholePixels) {
    struct Case { float m[6]; float dx, dy; };
    const Case cases[] = {
        {{-1, 0, 0, -1, 10, 20}, 9, 19}, {{1, 0, 0, -1, 10, 20}, 9, 20},
        {{-1, 0, 0, 1, 10, 20}, 10, 19}, {{1, 0, 0, 1, 10, 20}, 10, 20},
        {{0, 1, -1, 0, 10, 20}, 9, 20},  {{0, -1, 1, 0, 10, 20}, 10, 19},
        {{0, 1, 1, 0, 10, 20}, 9, 19},
    };
    for (const Case& c : cases) {
        float m[6];
        std::copy(c.m, c.m + 6, m);
        lay_AdjustMirror(m);
        EXPECT_EQ(m[4], c.dx);
        EXPECT_EQ(m[5], c.dy);
    }
}

TEST(Layout, BindingMarginsMoveTheBoxFrontAndBack) {
    // A4 with 4.2 mm printable offsets; binding margins 20 mm on the front,
    // 30 mm on the back. The box moves by what the margin lacks, in
    // pixels; on a back side the edge is mirrored for long-edge binding of
    // a left or right edge and short-edge binding of a top or bottom one.
    const float px = 600 / 254.0f;
    struct Case { DWORD position, duplex, side; float dx, dy; };
    const Case cases[] = {
        {1, 0, 0, 158 * px, 0},  {2, 0, 0, -158 * px, 0}, {3, 0, 0, 0, 158 * px},
        {4, 0, 0, 0, -158 * px}, {1, 2, 0, 158 * px, 0},  {1, 2, 1, -258 * px, 0},
        {2, 2, 1, 258 * px, 0},  {1, 1, 1, 258 * px, 0},  {3, 1, 1, 0, -258 * px},
        {4, 1, 1, 0, 258 * px},  {3, 2, 1, 0, 258 * px},  {1, 0, 1, 158 * px, 0},
    };
    PAGELAYOUT plain = A4Layout(1, 1, 1, 0, 0);
    float m0[6];
    ASSERT_EQ(lay_GetCellTransform(&plain, 0, 0, m0), 0);
    for (const Case& c : cases) {
        PAGELAYOUT l = plain;
        l.bindingPosition = c.position;
        l.duplexBinding = c.duplex;
        l.bindingMargin[0] = 200;
        l.bindingMargin[1] = 300;
        float m[6];
        ASSERT_EQ(lay_GetCellTransform(&l, 0, c.side, m), 0);
        EXPECT_NEAR(m[0], 1, 1e-4) << c.position << " " << c.duplex << " " << c.side;
        EXPECT_NEAR(m[4] - m0[4], c.dx, 0.01) << c.position << " " << c.duplex << " " << c.side;
        EXPECT_NEAR(m[5] - m0[5], c.dy, 0.01) << c.position << " " << c.duplex << " " << c.side;
    }
    // With the fit switch the near edge moves and the far one stays: the
    // page shrinks into the narrower box.
    PAGELAYOUT fit = plain;
    fit.bindingPosition = 1;
    fit.bindingMargin[0] = 200;
    fit.fitSwitch = 1;
    float m[6];
    ASSERT_EQ(lay_GetCellTransform(&fit, 0, 0, m), 0);
    EXPECT_NEAR(m[0], (2016 - 158) / 2016.0f, 1e-4);
    EXPECT_NEAR(m[4] - m0[4], 158 * px, 0.01);
}

TEST(JobInfo, PiecesNeverSplitALine) {
    PDEV p{};
    ASSERT_EQ(jinfo_Create(&p), 0);
    p.layout.current.width = 1005;
    p.layout.current.height = 1480;
    p.job.pageColor = PAGECOLOR_COLOR;
    p.settings.colorMode = JOBCOLOR_COLOR;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(jinfo_AddPage(&p, TRUE), 0);
    }
    jinfo_FillJob(&p);
    std::string all;
    char chunk[JINFO_CHUNK];
    DWORD more = 1;
    int pieces = 0;
    while (more) {
        const int n = jinfo_WriteComment(&p, chunk, &more);
        ASSERT_GT(n, 0);
        ASSERT_LE(n, JINFO_CHUNK);
        EXPECT_EQ(chunk[n - 1], '\n');
        all.append(chunk, size_t(n));
        ++pieces;
    }
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(all.rfind("@PJL COMMENT QKJOBINFO VERSION=1.1.0\n", 0), 0u);
    EXPECT_NE(all.find("PAGEINFO=SIZE[*100.5X148.0]:MODE[COLOR]"), std::string::npos);
    EXPECT_NE(all.find("PHYSICALPAGES=30\n"), std::string::npos);
    EXPECT_EQ(all.substr(all.size() - 4), "END\n");
    jinfo_Destroy(&p);
}

TEST(PjlText, AppendsStayInsideTheirAllocation) {
    char buffer[8];
    PJLTEXT t{buffer, sizeof buffer, 0};
    EXPECT_EQ(pjl_AppendBytes(&t, "12345", 5), 5);
    EXPECT_EQ(pjl_AppendBytes(&t, "6789", 4), -1);
    EXPECT_EQ(t.length, 5u);
    EXPECT_FALSE(pjl_CheckText(u""));
    EXPECT_FALSE(pjl_CheckText(u"   "));
    EXPECT_FALSE(pjl_CheckText(u"a\nb"));
    EXPECT_FALSE(pjl_CheckText(u"a\x1B" u"b"));
    EXPECT_TRUE(pjl_CheckText(u"Report 1"));
}

class FirstJob : public EngineTest {};

TEST_F(FirstJob, TwoUpWithFivePagesGivesThreeEnginePages) {
    InstallEngine("recengine");
    gdihost::GdiHost host(HostOptions({{295, ITEMTYPE_UINT16, 2}}));
    ASSERT_TRUE(host.PrintBlankDocument(u"Five", 5)) << host.FailedCall();
    EXPECT_EQ(Count("KR_StartJob"), 1);
    EXPECT_EQ(Count("KR_SendJobHeader"), 1);
    EXPECT_EQ(Count("KR_StartPage"), 3);
    EXPECT_EQ(Count("KR_SetColorParameter"), 3);
    EXPECT_EQ(Count("KR_SetAxis"), 5);
    EXPECT_EQ(Count("KR_ShowPage"), 3);
    EXPECT_EQ(Count("KR_EndPage"), 3);
    EXPECT_EQ(Count("KR_SendJobTrailer"), 1);
    EXPECT_EQ(Count("KR_EndJob"), 1);
    const std::string log = Log();
    EXPECT_LT(log.find("KR_StartJob"), log.find("KR_SetRasterSmoothingMode"));
    EXPECT_LT(log.find("KR_SendJobHeader"), log.find("KR_SetPatternResolution"));
    EXPECT_LT(log.rfind("KR_EndPage"), log.find("KR_SendJobTrailer"));
}

TEST_F(FirstJob, ScalePercentOutside25To400FailsTheLayout) {
    struct Case { DWORD pages, custom, scale; int result; WORD want; };
    const Case cases[] = {
        {1, 1, 24, -1, 0},   {1, 1, 25, 0, 25},    {1, 1, 400, 0, 400}, {1, 1, 401, -1, 0},
        {1, 0, 24, 0, 100},  {2, 1, 24, 0, 100},   {4, 1, 401, 0, 100},
    };
    for (const Case& c : cases) {
        PDEV* p = Enable({{295, ITEMTYPE_UINT16, c.pages}, {1281, ITEMTYPE_INT32, c.custom},
                          {263, ITEMTYPE_INT16, c.scale}});
        ASSERT_NE(p, nullptr);
        PAGELAYOUT l{};
        EXPECT_EQ(lay_Setup(p, &l), c.result) << c.pages << " " << c.custom << " " << c.scale;
        if (c.result == 0) {
            EXPECT_EQ(l.scale, c.want) << c.pages << " " << c.custom << " " << c.scale;
            EXPECT_EQ(l.customScaling != 0, c.pages == 1 && c.custom != 0);
        }
        Disable(p);
    }
}

TEST_F(FirstJob, AColourSheetAfterABlackAndWhiteOneGetsColourModeBack) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_EQ(eng_Setup(p), 0);
    p->job.state |= JOB_SETUP;
    ASSERT_EQ(lay_Setup(p, &p->layout), 0);
    BYTE* colour = p->stream->engine->colorBlock;
    ASSERT_EQ(job_FillPageBlocks(p, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(vast::load_le16(colour + KR_CP_COLOR_MODE), 4);
    EXPECT_EQ(vast::load_le16(p->sheet.pageSize + 4), 1);
    ASSERT_EQ(job_FillPageBlocks(p, 2, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(vast::load_le16(colour + KR_CP_COLOR_MODE), 3);
    EXPECT_EQ(vast::load_le16(p->sheet.pageSize + 4), 2);
    // The A4 page at 600 dpi.
    EXPECT_EQ(vast::load_le16(p->sheet.pageSize + 6), 4961);
    EXPECT_EQ(vast::load_le16(p->sheet.pageSize + 8), 7016);
    eng_Shutdown(p->stream);
    job_Cleanup(p);
}

// The colour settings a page is sent with are those the engine's page
// fixtures take (driver_blocks.h): a black-and-white job's page and a colour
// job's colour page, on the model's defaults.
TEST_F(FirstJob, PagesSendTheColourSettingsTheEngineFixturesTake) {
    InstallEngine("recengine");
    struct Row {
        const DriverPageColour& sent;
        std::vector<gdihost::Item> items;
        DWORD colorCode;
    };
    const Row rows[] = {{kDriverBlackAndWhitePage, {{270, ITEMTYPE_UINT16, 1}}, 1},
                        {kDriverColourPage, {}, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sent.name);
        PDEV* p = Enable(r.items);
        ASSERT_NE(p, nullptr);
        OpenJob(p);
        ASSERT_EQ(eng_Setup(p), 0);
        p->job.state |= JOB_SETUP;
        ASSERT_EQ(lay_Setup(p, &p->layout), 0);
        ASSERT_EQ(job_FillPageBlocks(p, r.colorCode, 0, 0, 0, 0, 0), 0);
        const BYTE* colour = p->stream->engine->colorBlock;
        EXPECT_EQ(vast::load_le16(p->sheet.pageSize + 4), r.sent.pageColour);
        EXPECT_EQ(vast::load_le16(colour + KR_CP_WORD52), r.sent.mappingWord);
        EXPECT_EQ(vast::load_le16(colour + KR_CP_COLOR_MODE), r.sent.mode);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(vast::load_le32(colour + KR_CP_FLAGS + 4 * k), r.sent.classWords[k]) << k;
            EXPECT_EQ(vast::load_le32(colour + KR_CP_RENDER_TABLES + 4 * k), r.sent.renderTables[k])
                << k;
        }
        eng_Shutdown(p->stream);
        job_Cleanup(p);
        Disable(p);
    }
}

} // namespace
} // namespace vast::testing
