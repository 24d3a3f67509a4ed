// Clipped scenes through the page manager's entry points: rectangle and
// free-figure clips over solid primitives, images of every type (in memory
// and in the image file, enlarged) and patterns of every mode, rendered in
// the list's own format and compared pixel for pixel and tag for tag with the
// reference rasteriser; the XOR segment that must not erase its own pixel; an
// image whose rows cannot be read.
#include <gtest/gtest.h>

#include "ClipScene.h"
#include "DLRenderHarness.h"
#include "PageExpect.h"
#include "PM_DLRasterManager.h"
#include "ReferenceRaster.h"
#include "sandbox.h"

namespace {

using refraster::Pixel;

constexpr int32_t kWidth = 150;
constexpr int32_t kHeight = 90;

using ClipSceneTest = dltest::HarnessTest<kWidth, kHeight>;

TEST_F(ClipSceneTest, ClippedScenesEqualTheReference) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        ASSERT_EQ(h_->StartPage(kWidth, kHeight), 0);
        refraster::Page ref(kWidth, kHeight);
        scene::Drawer d(*h_, ref, seed);
        d.SolidPaints(6);
        // A rectangle clip.
        d.RectangleClip(12, 8, 120, 70);
        d.SolidPaints(12);
        d.ImagePaint(PM_IMAGE_RGB, true, -10, 20, 100, 80, 80, 70); // 16,800 bytes: the file
        d.ImagePaint(PM_IMAGE_1BIT, false, 100, -5, 74, 45, 37, 20);
        d.PatternPaint(PM_PATTERN_KIND_TWO_COLOUR, 0, -1);
        d.PatternPaint(PM_PATTERN_KIND_TWO_LEVEL, 0, 3);
        // A free figure.
        d.FigureClip();
        d.SolidPaints(12);
        d.ImagePaint(PM_IMAGE_INDEXED, false, 30, 10, 45, 50, 30, 25);
        d.ImagePaint(PM_IMAGE_RGBX, true, 60, 30, 64, 70, 64, 64);
        d.ImagePaint(PM_IMAGE_RGB, false, 5, 40, 13, 21, 13, 21); // factor 1
        d.PatternPaint(PM_PATTERN_KIND_COLOUR, 3, -1);
        d.PatternPaint(PM_PATTERN_KIND_COLOUR, 2, -1); // reduced to a two-colour mask
        d.PatternPaint(PM_PATTERN_KIND_COLOUR, 1, -1);
        // The identity cache: the first pattern of identity 3 again.
        d.PatternPaint(PM_PATTERN_KIND_TWO_LEVEL, 0, 3, true);
        d.PatternThenImagePaint(40, 50);
        d.InitClip();
        d.SolidPaints(4);
        ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
        ExpectPage(ref);
        if (HasFailure()) {
            return;
        }
    }
}

TEST_F(ClipSceneTest, XorSegmentKeepsItsLastRow) {
    // The vertical segment (3.5, 0.5)-(3.5, 10.5) paints column 3 on rows
    // 0..10 under XOR as under copy: inside a rectangle clip (the generator
    // draws it) and under a free figure (the clip manager's rows).
    const uint32_t colour = 0x12345600u;
    for (bool figure : {false, true}) {
        for (uint32_t code : {PM_R2_COPY, PM_R2_XOR}) {
            SCOPED_TRACE(::testing::Message()
                         << (figure ? "free figure" : "rectangle") << " code " << code);
            ASSERT_EQ(h_->StartPage(20, 16), 0);
            PM_PageManager* pm = h_->pageManager;
            ASSERT_EQ(PM_StartClip(pm, PM_CLIP_REPLACE), 0);
            const PM_Box box{0, 14, 0.0, 10.0};
            ASSERT_EQ(PM_FillBox(pm, &box), 0);
            if (figure) {
                const PM_Box other{0, 14, 12.0, 15.0};
                ASSERT_EQ(PM_FillBox(pm, &other), 0);
            }
            ASSERT_EQ(PM_EndClip(pm), 0);
            ASSERT_EQ(pm->clipManager->currentKind, figure ? PM_CLIPKIND_FIGURE : PM_CLIPKIND_RECT);
            ASSERT_EQ(PM_StartPaint(pm, 0, colour, nullptr, PM_RopWord(PM_ROP_KIND_R2, code)), 0);
            const PM_Segment s{3.5, 0.5, 3.5, 10.5};
            ASSERT_EQ(PM_FillRectangle(pm, &s), 0);
            ASSERT_EQ(PM_EndPaint(pm), 0);
            ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
            const uint32_t pen = refraster::PixelOf(colour);
            const uint32_t painted = code == PM_R2_COPY ? pen : (pen ^ 0x00FFFFFFu);
            for (int32_t y = 0; y < 16; ++y) {
                for (int32_t x = 0; x < 20; ++x) {
                    const bool on = x == 3 && y <= 10;
                    EXPECT_EQ(h_->At(x, y).value, on ? painted : 0x00FFFFFFu) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(ClipSceneTest, ImageWithoutRowsKeepsItsTag) {
    // A file image whose pixels were never written: its rows cannot be read,
    // the painters skip it, its pixels still carry the image tag.
    ASSERT_EQ(h_->StartPage(40, 20), 0);
    PM_PageManager* pm = h_->pageManager;
    ASSERT_EQ(PM_StartPaint(pm, PM_PAINT_IMAGE, 0, nullptr, PM_RopWord(0, PM_R2_COPY)), 0);
    h_->Dl()->rasterStore->memoryLimit = 0;
    PM_ImageRecord r{{5, 2, 20, 10}, 10, 5, PM_IMAGE_RGB, 0, -1, nullptr, nullptr};
    ASSERT_EQ(PM_StartImage(pm, &r), 0);
    ASSERT_EQ(r.inFile, 1);
    ASSERT_EQ(PM_EndImage(pm), 0);
    ASSERT_EQ(PM_EndPaint(pm), 0);
    ASSERT_EQ(h_->Render(dltest::kListFormat), 0);
    EXPECT_EQ(h_->sink.badLines, 0);
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 40; ++x) {
            const bool image = x >= 5 && x < 25 && y >= 2 && y < 12;
            EXPECT_EQ(h_->At(x, y).tag, image ? PM_PAINT_IMAGE : 3) << x << "," << y;
        }
    }
}

} // namespace
