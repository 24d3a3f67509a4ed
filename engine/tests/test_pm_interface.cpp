// The page-manager interface over a real page manager and renderer: what
// its drawing operations make of offsets and the page edges is rendered and
// compared with the reference rasteriser given the record the interface
// should hand on; its paint, raster-operation and clip state; and the font
// manager's device contexts and registration list behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DLRenderHarness.h"
#include "PageExpect.h"
#include "IMG_FontManager.h"
#include "IMG_JobContext.h"
#include "IMG_PageManagerInterface.h"
#include "ReferenceRaster.h"
#include "sandbox.h"
#include "vast/handles.h"
#include "win32/gdi.h"

namespace {

// Valid rows run from 0 to 29 and columns from 0 to 39, so the cases below that name row 30 or row
// 90 reach past the page.
constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
const int32_t kPageTable[4] = {3, 4, 2, 1};

// The context only points at objects the harness owns, so the harness is created first and
// released last. The font manager and then the interface are built on top of it and destroyed in
// the reverse order.
class PmInterface : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        h_ = std::make_unique<dltest::Harness>(kWidth, kHeight, Root() + "/");
        ASSERT_TRUE(h_->Ok());
        context_.jobMemory = h_->memory;
        context_.pageManager = h_->pageManager;
        context_.renderer = h_->renderer;
        context_.edgeSinkSet = h_->distributor;
        // The font manager has to be in the context before the interface is created from that
        // context; the last test reaches it through the same pointer.
        context_.fontManager = IMG_FontManager_Create(h_->memory, h_->pageManager, 600, 600);
        ASSERT_NE(context_.fontManager, nullptr);
        pmi_ = IMG_PageManagerInterface_Create(&context_, 600, 600);
        ASSERT_NE(pmi_, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when an assertion in SetUp failed, so the interface may never have
        // been created.
        if (pmi_ != nullptr) {
            pmi_->ops.Destroy(pmi_);
        }
        IMG_FontManager_Destroy(context_.fontManager);
        h_.reset();
        SandboxTest::TearDown();
    }
    int StartPage() {
        return pmi_->ops.StartPage(pmi_, kWidth, kHeight, 0, const_cast<int32_t*>(kPageTable), 1);
    }
    // Renders the page in the list's own format and ends it.
    void RenderAndEnd() {
        const RND_OutputLocation location = {-1, -1};
        // A failed ASSERT returns from this helper only: EndPage is then skipped and the calling
        // test carries on with its page still open.
        ASSERT_EQ(pmi_->ops.Render(pmi_, const_cast<RND_RenderParameter*>(&dltest::kListFormat),
                                   nullptr, const_cast<RND_OutputLocation*>(&location)),
                  0);
        ASSERT_EQ(pmi_->ops.EndPage(pmi_), 0);
    }
    std::unique_ptr<dltest::Harness> h_;
    IMG_JobContext context_{};
    IMG_PageManagerInterface* pmi_ = nullptr;
};

// Each drawing operation, with its offsets and page edges applied, equals
// the reference drawing of the record the interface is to hand on.
TEST_F(PmInterface, DrawingOperationsReachThePageManagerAsRecords) {
    const uint8_t rgb[3] = {0x20, 0x40, 0x60};
    // The same colour in two byte orders. The interface takes red in the low byte, 0x604020; the
    // reference page takes red in the high byte with the low byte empty, 0x20406000.
    const uint32_t colourWord = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    const uint32_t packed = (0x20u << 24) | (0x40u << 16) | (0x60u << 8);
    struct Case {
        const char* name;
        int32_t paintType;
        int32_t offsetX, offsetY;
        std::function<int(IMG_PageManagerInterface*)> draw;
        refraster::SpanList expected;
    } cases[] = {
        {"box from row -5", 1, 0, 0,
         [](IMG_PageManagerInterface* p) {
             // Box records give first row, last row, first column, last column, with both ends
             // included. Row -5 is cut to 0 here, and row 90 in the next case to 29.
             IMG_PMBox b{-5, 10, 2, 6};
             return p->ops.FillBox(p, &b, 1, 1);
         },
         refraster::Box({0, 10, 2, 6})},
        {"box past the bottom", 1, 0, 0,
         [](IMG_PageManagerInterface* p) {
             IMG_PMBox b{20, 90, 2, 6};
             return p->ops.FillBox(p, &b, 1, 1);
         },
         refraster::Box({20, 29, 2, 6})},
        {"box with offsets", 1, 1, 1,
         [](IMG_PageManagerInterface* p) {
             // The two flags choose which offsets apply, columns first and rows second. With 1, 0
             // the columns 2 to 6 become 3 to 7 while the rows stay at 3 to 8.
             IMG_PMBox b{3, 8, 2, 6};
             return p->ops.FillBox(p, &b, 1, 0);
         },
         refraster::Box({3, 8, 3, 7})},
        {"span moves", 2, 1, 1,
         [](IMG_PageManagerInterface* p) {
             // A span is a row and its first and last column, and it takes both offsets: row 5
             // becomes 6 and columns 2 to 6 become 3 to 7.
             IMG_PMSpan s{5, 2, 6};
             return p->ops.FillSpan(p, &s);
         },
         refraster::Box({6, 6, 3, 7})},
        {"column stays", 1, 1, 1,
         [](IMG_PageManagerInterface* p) {
             // A column ignores the offsets, and its end row is excluded: column 4 from 2 to 8
             // covers rows 2 to 7.
             IMG_PMColumn c{4, 2, 8};
             return p->ops.FillColumn(p, &c);
         },
         refraster::IntBox({2, 7, 4, 4})},
        {"trapezoid from row -2", 3, 0, 0,
         [](IMG_PageManagerInterface* p) {
             // Cutting the top rows must also move the sloping edge. The left edge starts at 2 and
             // gains 0.5 a row, so two rows further down, at row 0, it stands at 2 + 2 * 0.5 = 3.
             IMG_PMTrapezoid t{-2, 5, 2, 10, 0.5f, 0};
             return p->ops.FillTrapezoid(p, &t);
         },
         refraster::Trapezoid({0, 5, 3.0, 10.0, 0.5, 0.0}, false, false)},
        {"segment", 1, 1, 1,
         [](IMG_PageManagerInterface* p) {
             // The offsets of 1 are not applied to a segment. Each coordinate gains one half
             // instead, which puts the ends on pixel centres, and the record's second point
             // becomes the reference's first.
             IMG_PMSegment s{10, 20, 5, 3};
             return p->ops.FillRectangle(p, &s);
         },
         refraster::Segment({5.5, 3.5, 10.5, 20.5}, false)},
        {"span on the row after the last",
         1,
         0,
         0,
         [](IMG_PageManagerInterface* p) {
             // Drawing wholly off the page is no error: the call still returns 0 and the page must
             // stay blank.
             IMG_PMSpan s{kHeight, 2, 6};
             return p->ops.FillSpan(p, &s);
         },
         {}},
        {"box above the page",
         1,
         0,
         0,
         [](IMG_PageManagerInterface* p) {
             IMG_PMBox b{-9, -1, 2, 6};
             return p->ops.FillBox(p, &b, 1, 1);
         },
         {}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(StartPage(), 0) << c.name;
        // Set for every case, zeros included, so that no case depends on the offset of the one
        // before it.
        ASSERT_EQ(pmi_->ops.SetOffset(pmi_, c.offsetX, c.offsetY), 0);
        ASSERT_EQ(pmi_->ops.SetSolidColor(pmi_, colourWord), 0);
        ASSERT_EQ(pmi_->ops.StartPaint(pmi_, c.paintType), 0) << c.name;
        EXPECT_EQ(c.draw(pmi_), 0) << c.name;
        ASSERT_EQ(pmi_->ops.EndPaint(pmi_), 0);
        // Drop lines left from the previous case, so the comparison sees this page alone.
        h_->sink.lines.clear();
        RenderAndEnd();
        refraster::Page ref(kWidth, kHeight);
        // Paint types count from 1 in the interface and from 0 in the reference. 12 is the raster
        // operation a new page starts with, as the next test checks.
        ref.Paint(c.expected, packed, c.paintType - 1, 12);
        SCOPED_TRACE(c.name);
        dltest::ExpectPage(*h_, ref);
    }
}

TEST_F(PmInterface, PaintRopAndClipState) {
    ASSERT_EQ(StartPage(), 0);
    EXPECT_EQ(pmi_->rop, 12u);
    // With mode 0 the operation is stored one lower: 13 gives 12 and 7 gives 6. Mode 1 keeps the
    // value and sets bit 16, so 0xCC gives 0x100CC. A refused mode leaves the old value in place.
    EXPECT_EQ(pmi_->ops.SetRop(pmi_, 0, 13), 0);
    EXPECT_EQ(pmi_->rop, 12u);
    EXPECT_EQ(pmi_->ops.SetRop(pmi_, 0, 7), 0);
    EXPECT_EQ(pmi_->rop, 6u);
    EXPECT_EQ(pmi_->ops.SetRop(pmi_, 1, 0xCC), 0);
    EXPECT_EQ(pmi_->rop, 0x100CCu);
    EXPECT_EQ(pmi_->ops.SetRop(pmi_, 2, 13), -1);
    EXPECT_EQ(pmi_->rop, 0x100CCu);

    const uint8_t cellA[4] = {0xFF, 0, 0, 0xFF}, cellB[4] = {0, 0, 0, 0};
    IMG_PatternDescription a{3, 4, 2, 2, cellA, 4, 0, 1, {1, 2, 3}, {4, 5, 6}, 9};
    EXPECT_EQ(pmi_->ops.SetPattern(pmi_, &a), 0);
    EXPECT_EQ(pmi_->solid, 0);
    // This compares addresses: the interface keeps the caller's pointer to the cell, so the cell
    // must outlive its use as the pattern.
    EXPECT_EQ(pmi_->pattern->data, cellA);
    EXPECT_EQ(pmi_->pattern->kind, 1);
    EXPECT_EQ(pmi_->pattern->foreground, 0x01020300u);
    EXPECT_EQ(pmi_->pattern->originY, 4);
    EXPECT_EQ(pmi_->ops.SetSolidColor(pmi_, 0x00112233), 0);
    EXPECT_EQ(pmi_->solid, 1);
    EXPECT_EQ(pmi_->solidColor, 0x33221100u);
    IMG_PatternDescription b = a;
    // Only the cell pointer differs, which is not enough to replace the held pattern, though the
    // call still switches painting from solid back to pattern. The new cell is taken once serial
    // and kind have changed too.
    b.cell = cellB;
    EXPECT_EQ(pmi_->ops.SetPattern(pmi_, &b), 0); // same identity: the first stays
    EXPECT_EQ(pmi_->pattern->data, cellA);
    EXPECT_EQ(pmi_->solid, 0);
    b.serial = 10;
    b.kind = 2;
    EXPECT_EQ(pmi_->ops.SetPattern(pmi_, &b), 0);
    EXPECT_EQ(pmi_->pattern->data, cellB);
    EXPECT_EQ(pmi_->pattern->kind, 2);
    EXPECT_EQ(pmi_->ops.SetPattern(pmi_, nullptr), -1);

    EXPECT_EQ(pmi_->ops.StartPaint(pmi_, 4), -1);
    EXPECT_EQ(pmi_->ops.StartPaint(pmi_, 0), -1);

    EXPECT_EQ(pmi_->ops.StartClip(pmi_, 1, 1), 0);
    // Clips do not nest: a second start is refused until EndClip, and the refusal leaves the first
    // clip open for that EndClip to close.
    EXPECT_EQ(pmi_->ops.StartClip(pmi_, 1, 0), -1);
    EXPECT_EQ(pmi_->ops.EndClip(pmi_), 0);
    EXPECT_EQ(pmi_->ops.StartClip(pmi_, 2, 0), 0);
    EXPECT_EQ(pmi_->ops.EndClip(pmi_), 0);
    // A refused clip type opens nothing, so the next StartClip succeeds without an EndClip in
    // between.
    EXPECT_EQ(pmi_->ops.StartClip(pmi_, 6, 0), -1);
    EXPECT_EQ(pmi_->ops.StartClip(pmi_, 1, 0), 0);
    EXPECT_EQ(pmi_->ops.EndClip(pmi_), 0);

    IMG_PMPlainImage plain{0, 0, 4, 4, 4, 4, 0, nullptr, nullptr};
    EXPECT_EQ(pmi_->ops.StartPlainImage(pmi_, &plain, 1, 1), -1);
    EXPECT_EQ(pmi_->ops.EndPage(pmi_), 0);

    // A new page resets the paint state; bad sizes and modes are refused.
    EXPECT_EQ(pmi_->ops.StartPage(pmi_, 0, kHeight, 0, const_cast<int32_t*>(kPageTable), 1), -1);
    EXPECT_EQ(pmi_->ops.StartPage(pmi_, kWidth, kHeight, 2, const_cast<int32_t*>(kPageTable), 1),
              -1);
    ASSERT_EQ(StartPage(), 0);
    // The last page ended with 0x100CC and a pattern set, so these values can only come from
    // StartPage.
    EXPECT_EQ(pmi_->rop, 12u);
    EXPECT_EQ(pmi_->solid, 1);
    EXPECT_EQ(pmi_->pattern->identity, 0);
    EXPECT_EQ(pmi_->ops.EndPage(pmi_), 0);
}

// The font manager's two device contexts live from page start to page end;
// its registration list answers only while registration is on.
TEST_F(PmInterface, FontManagerPageAndRegistration) {
    // This must come before the count is taken. A stock font first fetched during the page would
    // stay open and upset the comparison at the end.
    GetStockObject(SYSTEM_FONT); // the process's stock object stays
    const size_t before = vast::handles::OpenCount();
    ASSERT_EQ(StartPage(), 0);
    IMG_FontManager* fm = context_.fontManager;
    EXPECT_NE(fm->displayContext, nullptr);
    EXPECT_NE(fm->memoryContext, nullptr);
    EXPECT_EQ(fm->pageRecord[1], kHeight);
    EXPECT_EQ(fm->pageRecord[2], kWidth);
    EXPECT_EQ(GetMapMode(fm->displayContext), MM_TEXT);

    IMG_FontRegisterEntry* list = nullptr;
    int32_t count = -1;
    EXPECT_EQ(pmi_->ops.GetFontRegister(pmi_, &list, &count), -1);
    ASSERT_EQ(pmi_->ops.StartFontRegister(pmi_), 0);
    ASSERT_EQ(pmi_->ops.GetFontRegister(pmi_, &list, &count), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    for (int i = 0; i < 12; ++i) {
        // For i = 3 the first corner 3.9 is stored as 3, where rounding would give 4; -0.7 is
        // stored as 0, where rounding down would give -1.
        const double corners[8] = {i + 0.9, -0.7, 10.0, 0, 10, 5, 0, 5};
        ASSERT_EQ(IMG_FontRegister_Add(fm->registration, 1, 'A' + i, corners), 0);
    }
    // The list has to be asked for again, because the earlier call returned a null head while it
    // was empty. Entries come back in the order they were added.
    ASSERT_EQ(pmi_->ops.GetFontRegister(pmi_, &list, &count), 0);
    EXPECT_EQ(count, 12);
    int walked = 0;
    for (IMG_FontRegisterEntry* e = list; e != nullptr; e = e->next, ++walked) {
        EXPECT_EQ(e->code, 'A' + walked);
        EXPECT_EQ(e->corners[0], walked); // truncated toward zero
        EXPECT_EQ(e->corners[1], 0);
    }
    EXPECT_EQ(walked, 12);
    ASSERT_EQ(pmi_->ops.EndFontRegister(pmi_), 0);
    EXPECT_EQ(pmi_->ops.GetFontRegister(pmi_, &list, &count), -1);

    // Text paints copy whatever raster operation the interface holds.
    ASSERT_EQ(pmi_->ops.SetRop(pmi_, 0, 7), 0);
    ASSERT_EQ(pmi_->ops.StartTextPaint(pmi_, 2), 0);
    EXPECT_EQ(fm->paint.rop, 12u);
    EXPECT_EQ(fm->paint.kind, 1);
    ASSERT_EQ(pmi_->ops.EndTextPaint(pmi_), 0);
    EXPECT_EQ(pmi_->ops.StartTextPaint(pmi_, 4), -1);

    ASSERT_EQ(pmi_->ops.EndPage(pmi_), 0);
    EXPECT_EQ(fm->displayContext, nullptr);
    // Everything opened since the count was taken, both device contexts included, must be closed
    // by the end of the page.
    EXPECT_EQ(vast::handles::OpenCount(), before);
}

} // namespace

// The row offset is added with saturation: rows the offset would carry past
// either end of the 32-bit range stay at that end (the trapezoid and box
// records the caller passes are updated in place), held to the sum in 64
// bits clamped.
TEST_F(PmInterface, RowOffsetsSaturate) {
    const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -70000, -1, 0, 1, 5, 70000,
                              INT32_MAX - 1, INT32_MAX};
    const int32_t offsets[] = {INT32_MIN, -100, -1, 0, 1, 100, INT32_MAX};
    // Two 32-bit values cannot overflow a 64-bit sum, so this is an independent answer: INT32_MAX
    // - 1 plus 100 gives INT32_MAX, and -70000 plus INT32_MIN gives INT32_MIN.
    const auto clamped = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    };
    ASSERT_EQ(StartPage(), 0);
    ASSERT_EQ(pmi_->ops.StartPaint(pmi_, 1), 0);
    for (int32_t offset : offsets) {
        ASSERT_EQ(pmi_->ops.SetOffset(pmi_, 0, offset), 0);
        for (int32_t v : values) {
            SCOPED_TRACE(std::to_string(v) + " + " + std::to_string(offset));
            // Both rows start equal, so they must still be equal after the offset. A fresh record
            // is needed each time because the call changes it.
            IMG_PMTrapezoid t{v, v, 2, 3, 0, 0};
            EXPECT_EQ(pmi_->ops.FillTrapezoid(pmi_, &t), 0);
            EXPECT_EQ(t.y0, clamped(int64_t(v) + offset));
            EXPECT_EQ(t.y1, t.y0);
            IMG_PMBox b{v, v, 2, 3};
            // The flags 0, 1 apply the row offset alone. The call returns 0 even when the
            // resulting row is far off the page.
            EXPECT_EQ(pmi_->ops.FillBox(pmi_, &b, 0, 1), 0);
            EXPECT_EQ(b.y0, clamped(int64_t(v) + offset));
        }
    }
    ASSERT_EQ(pmi_->ops.SetOffset(pmi_, 0, 0), 0);
    ASSERT_EQ(pmi_->ops.EndPaint(pmi_), 0);
    // No reference page is compared here; the check is that a page holding all these extreme rows
    // still renders and ends without an error.
    RenderAndEnd();
}
