// Colour of text and graphics: the adjustment matrix and grey adjustment
// against a floating-point model, the pixel operations, conversion plans
// on a document's colour context, the page's colour set, and the profile
// message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/color/clr.h"
#include "common/color/clr_pixel.h"
#include "common/items/item.h"
#include "common/services/res.h"
#include "engine_fixture.h"
#include "graphics/gdi/gdi.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

// Checks colour code against worked values and a floating-point model. The matrix, pixel and
// colour set tests run on local structures that a make or set-up call fills before the apply, add
// or scan calls use them. The ColorDoc tests need more: one enables a PDEV and opens a job, whose
// colour context and check word then feed the object conversion until the clean-up. The other
// queues message box answers first and reads the transcript afterwards.
TEST(ColorMatrix, BuildsTheDocumentedValues) {
    ADJUSTMATRIX m{};
    ASSERT_EQ(clr_MakeAdjustMatrix(&m, 20, 0, 0), 0);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(m.m[i], i % 4 == 0 ? 65536 : 0) << i;
    }
    EXPECT_EQ(m.offset[0] >> 16, 10);
    ASSERT_EQ(clr_MakeAdjustMatrix(&m, 0, 0, 100), 0);
    EXPECT_EQ(m.offset[1] >> 16, -77) << "-76.5 reads -77";
    ASSERT_EQ(clr_MakeAdjustMatrix(&m, 0, -100, 0), 0);
    // o = 0.5: diagonal red 0.3 + 0.7 * 0.5.
    EXPECT_EQ(m.m[0], LONG(0.65 * 65536));
    ADJUSTMATRIX clamped{};
    ASSERT_EQ(clr_MakeAdjustMatrix(&clamped, 0, -500, 0), 0);
    EXPECT_EQ(std::memcmp(&m, &clamped, sizeof m), 0) << "values beyond -100..100 act as bounds";
    EXPECT_EQ(clr_MakeAdjustMatrix(nullptr, 0, 0, 0), -1);
}

TEST(ColorMatrix, ApplyAgreesWithAFloatingPointModel) {
    // Entries near 2.0 with white input overflow 32-bit sums; the result
    // must still match the model.
    const int cases[][3] = {{0, 0, 100}, {50, 100, 100}, {-100, -100, -100}, {30, 60, -40}};
    for (const auto& c : cases) {
        ADJUSTMATRIX m{};
        clr_MakeAdjustMatrix(&m, c[0], c[1], c[2]);
        const double h = 1 + 0.003 * c[2];
        // The two slopes differ: 100 gives o = 2.0, while -100 gives 0.5, not 0.
        const double o = c[1] >= 0 ? 1 + 0.01 * c[1] : 1 + 0.005 * c[1];
        const double w[3] = {0.3, 0.59, 0.11};
        // The weights in w sum to 1, so each matrix row sums to h, and this offset keeps white
        // fixed when c[0] is 0. With c[2] = 100, h is 1.3 and 255 * 1.3 - 76.5 = 255.
        const double off = (1 - h) * 255 + 0.5 * c[0];
        for (int v : {0, 1, 77, 128, 200, 254, 255}) {
            const BYTE px[3] = {BYTE(v), BYTE(255 - v), BYTE(v / 2)}; // blue, green, red
            BYTE out[3];
            clr_ApplyAdjustMatrix(&m, px, out, 1);
            const double rgb[3] = {double(px[2]), double(px[1]), double(px[0])};
            for (int r = 0; r < 3; ++r) {
                double sum = off;
                for (int col = 0; col < 3; ++col) {
                    // For {0, 0, 100} and v = 0 the pixel is pure green: red sums to 0.3 * 0.59 *
                    // 255 - 76.5, about -31, which the clamp turns into 0, and green comes to
                    // about 223.6.
                    sum += ((h - o) * w[col] + (r == col ? o : 0)) * rgb[col];
                }
                const double model = std::clamp(sum, 0.0, 255.0);
                // Row 0 is red but pixels are stored blue first, hence 2 - r. The tolerance leaves
                // room for fixed-point rounding.
                EXPECT_NEAR(out[2 - r], model, 1.5) << c[0] << "," << c[1] << "," << c[2] << " v=" << v;
            }
        }
    }
    BYTE px[3] = {1, 2, 3};
    BYTE out[3];
    clr_ApplyAdjustMatrix(nullptr, px, out, 1);
    EXPECT_EQ(out[2], 3) << "no matrix copies";
}

TEST(ColorPixels, GreyInvertAndBlackWhite) {
    const BYTE px[] = {10, 10, 10, 0, 255, 0, 255, 255, 255, 254, 255, 255};
    BYTE grey[4];
    clr_RgbToGray(px, grey, 4, 1);
    EXPECT_EQ(grey[0], 10);
    // Pure green has a weight of 86/256: 21930 >> 8 = 85.
    EXPECT_EQ(grey[1], (255 * 86) >> 8);
    BYTE bw[12];
    clr_KeepWhite(px, bw, 4, 1);
    EXPECT_EQ(bw[6], 255);
    EXPECT_EQ(bw[9], 0) << "254, 255, 255 turns black";
    BYTE inv[4];
    clr_ToGrayInverted(px + 6, inv, 1, 1);
    EXPECT_EQ(inv[0], 0) << "white becomes 0";
    GRAYADJUST g{};
    clr_MakeGrayAdjust(&g, 20, 0);
    BYTE b = 100;
    // Source and destination are the same byte, so adjusting in place has to work. The setting 20
    // adds half its value, as in the matrix offset.
    clr_ApplyGrayAdjust(&g, &b, &b, 1);
    EXPECT_EQ(b, 110);
}

// The colour set's edge cases as one table: capacity, mode, colours, and
// the count and collecting flag that follow.
TEST(ColorSet, Cases) {
    struct Case {
        WORD capacity;
        DWORD mode;
        std::vector<DWORD> colors;
        WORD count;
        DWORD collecting;
    };
    // A repeated colour counts once. Reaching the capacity keeps collecting on; the fourth
    // distinct colour in a set of 3 still raises the count to 4 but switches it off. White is not
    // counted in mode 0, nor black or white in mode 1.
    const Case cases[] = {
        {3, 0, {0xFF0000, 0x00FF00, 0xFF0000, 0x0000FF}, 3, 1},
        {3, 0, {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}, 4, 0},
        {3, 1, {0x000000, 0xFFFFFF, 0x000000}, 0, 1},
        {5, 2, {0x101010, 0x202020, 0x303030, 0xFF0000}, 2, 1},
        {15, 0, {0xFFFFFF}, 0, 1},
    };
    for (const Case& c : cases) {
        COLORSET set{};
        gdi_SetupColorSet(&set, TRUE, c.capacity, c.mode);
        for (DWORD color : c.colors) {
            // Even the colour that overflows the set is answered with 0, so callers must look at
            // collecting to notice it.
            EXPECT_EQ(gdi_AddColor(&set, color), 0);
        }
        EXPECT_EQ(set.count, c.count) << c.capacity << "/" << c.mode;
        EXPECT_EQ(set.collecting, c.collecting) << c.capacity << "/" << c.mode;
    }
    COLORSET bad{};
    // The unknown mode 7 shows up as -1 from the add call.
    gdi_SetupColorSet(&bad, TRUE, 3, 7);
    EXPECT_EQ(gdi_AddColor(&bad, 1), -1);
    EXPECT_EQ(gdi_AddColor(nullptr, 1), -1);
}

TEST(ColorSet, ScansRows) {
    COLORSET set{};
    gdi_SetupColorSet(&set, TRUE, 15, 0);
    // 1-bit, palette black and white: only black is added.
    const BYTE pal[] = {0, 0, 0, 255, 255, 255};
    // 0x5F is 01011111: two pixels take index 0, black, and the other six are white.
    const BYTE row1[] = {0x5F};
    EXPECT_EQ(gdi_ScanRows(&set, row1, 8, 1, 1, 1, pal), 0);
    EXPECT_EQ(set.count, 1);
    // 4-bit row of odd width: the last byte's high half only.
    const BYTE pal4[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    // The three pixels are indices 0, 1 and 0, adding two colours to the one already held. Reading
    // the spare low half, index 2, would make the count 4.
    const BYTE row4[] = {0x01, 0x02};
    EXPECT_EQ(gdi_ScanRows(&set, row4, 3, 1, 4, 1, pal4), 0);
    EXPECT_EQ(set.count, 3);
    EXPECT_EQ(gdi_ScanRows(&set, row4, 3, 1, 16, 1, pal4), -1);
    COLORSET merged{};
    gdi_SetupColorSet(&merged, TRUE, 15, 0);
    EXPECT_EQ(gdi_CollectColors(&merged, &set), 0);
    EXPECT_EQ(merged.count, 3);
}

class ColorDoc : public EngineTest {
  protected:
    // Runs even when an ASSERT ends a test early, so unused answers do not reach the next test.
    void TearDown() override {
        vast::testing::ClearMessageBoxes();
        EngineTest::TearDown();
    }
};

TEST_F(ColorDoc, GreyTextColourWithDetectionIsOneInvertedByte) {
    InstallEngine("recengine");
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_NE(p->colorCtx, nullptr);
    ASSERT_NE(p->colorCheck, nullptr);
    ASSERT_EQ(item_SetByType(&p->devmode, p->devData, 455, 2, 1), 0);
    const BYTE white[3] = {255, 255, 255};
    BYTE out[3] = {9, 9, 9};
    *p->colorCheck = CLR_UNKNOWN;
    // The result 2 goes with a single grey byte, where white is 0; out starts at 9 so that the
    // write shows.
    EXPECT_EQ(clr_ConvertObject(p->colorCtx, p->colorCheck, p, white, out, 1, 1, 0, FALSE), 2);
    EXPECT_EQ(out[0], 0);
    const BYTE almost[3] = {254, 255, 255};
    EXPECT_EQ(clr_ConvertObject(p->colorCtx, p->colorCheck, p, almost, out, 70000, 1, 1, FALSE), -5);
    EXPECT_EQ(clr_ConvertObject(p->colorCtx, p->colorCheck, p, almost, out, 1, 1, 2, FALSE), -1);
    job_Cleanup(p);
    // The clean-up clears the context, so conversions have to come before it.
    EXPECT_EQ(p->colorCtx, nullptr);
}

TEST_F(ColorDoc, ProfileMessageInsertsThePathSafely) {
    vast::testing::ClearMessageBoxes();
    COLORSETTINGS s{};
    // The %n would be altered if the path were itself treated as a format string.
    s.profilePath = u"C:\\p\\%n.icc";
    HMODULE resources = res_GetModule();
    ASSERT_NE(resources, nullptr);
    vast::testing::PushMessageBoxAnswer(IDOK);
    // OK turns the error into 0, so the caller may go on; Cancel hands back the original -3.
    EXPECT_EQ(clr_ReportProfileError(&s, -3, resources), 0);
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(clr_ReportProfileError(&s, -3, resources), -3);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].text.find(u"C:\\p\\%n.icc"), std::u16string::npos) << "the path as it stands";
    vast::testing::ClearMessageBoxes();
}

} // namespace
} // namespace vast::testing
