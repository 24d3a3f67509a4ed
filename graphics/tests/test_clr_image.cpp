// Colour of images: the outside colour library bound from a test library
// (scripted answers, inversion as its conversion, a record of its calls),
// the grouping of images, the conversion of queued images and of images
// drawn at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/color/clr.h"
#include "common/items/item.h"
#include "engine_fixture.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"

namespace vast::testing {
namespace {

using Bytes = std::vector<BYTE>;

// --- Reference pixel operations, written from the formulas

BYTE Clamp(long long v) {
    return BYTE(std::clamp<long long>(v, 0, 255));
}

// The matrix as the adjustment applies it: channels widened to 16 bits,
// entries shifted right by 2, the sum by 22, plus the integer offset.
Bytes ReferenceMatrix(const ADJUSTMATRIX& m, const Bytes& bgr) {
    Bytes out(bgr.size());
    for (size_t i = 0; i < bgr.size(); i += 3) {
        const long long rgb[3] = {bgr[i + 2] * 257LL, bgr[i + 1] * 257LL, bgr[i] * 257LL};
        long long o[3];
        for (int r = 0; r < 3; ++r) {
            long long s = 0;
            for (int k = 0; k < 3; ++k) {
                s += (long long)(m.m[r * 3 + k] >> 2) * rgb[k];
            }
            o[r] = (s >> 22) + (m.offset[r] >> 16);
        }
        out[i] = Clamp(o[2]);
        out[i + 1] = Clamp(o[1]);
        out[i + 2] = Clamp(o[0]);
    }
    return out;
}

Bytes ReferenceGreyInverted(const Bytes& bgr) {
    Bytes out;
    for (size_t i = 0; i < bgr.size(); i += 3) {
        out.push_back(BYTE(((bgr[i + 1] * 151 + bgr[i] * 28 + bgr[i + 2] * 77) >> 8) ^ 255));
    }
    return out;
}

Bytes Inverted(Bytes p) {
    for (BYTE& b : p) {
        b = BYTE(255 - b);
    }
    return p;
}

Bytes Pixels(size_t count, unsigned seed) {
    Bytes p(count * 3);
    for (size_t i = 0; i < p.size(); ++i) {
        p[i] = BYTE((i * 37 + seed * 101 + (i / 3) * 11) & 0xFF);
    }
    return p;
}

// A zeroed context, freed with clr_Release.
COLORCTX* NewContext() {
    return static_cast<COLORCTX*>(GlobalAlloc(GPTR, sizeof(COLORCTX)));
}

// --- The test library

class ColourLibrary : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        Install("qvktest", "QVKTEST");
        Install("qvktest_noconvert", "QVKNOCNV");
        // A reference of our own to script the library and read its calls.
        control_ = LoadLibraryW(u"C:\\drv\\QVKTEST.DLL");
        ASSERT_NE(control_, nullptr);
        Script(77, 0, 0, 0, 0);
    }
    void TearDown() override {
        if (control_) {
            FreeLibrary(control_);
        }
        EngineTest::TearDown();
    }
    void Install(const std::string& library, const std::string& name) {
        namespace fs = std::filesystem;
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const fs::path target = HostFile("c/drv/lib" + lower + ".so");
        fs::create_directories(target.parent_path());
        fs::remove(target);
        fs::create_symlink(fs::path(LibraryDir()) / ("lib" + library + ".so"), target);
    }
    void Script(DWORD handle, WORD begin, WORD param, WORD end, WORD convert) {
        reinterpret_cast<void (*)(DWORD, WORD, WORD, WORD, WORD)>(
            GetProcAddress(control_, "QVKTEST_Script"))(handle, begin, param, end, convert);
    }
    std::string Calls() {
        return reinterpret_cast<const char* (*)()>(GetProcAddress(control_, "QVKTEST_Log"))();
    }
    // A bound context (handle 77).
    COLORCTX* BoundContext() {
        COLORCTX* c = NewContext();
        EXPECT_EQ(clr_LoadLibrary(c, u"C:\\drv\\QVKTEST.DLL", u"C:\\drv\\COLOR.DAT"), 0);
        Script(77, 0, 0, 0, 0);
        return c;
    }

    HMODULE control_ = nullptr;
};

TEST_F(ColourLibrary, BindsAllSevenEntryPointsAndReleasesInOrder) {
    COLORCTX* c = NewContext();
    ASSERT_EQ(clr_LoadLibrary(c, u"C:\\drv\\QVKTEST.DLL", u"C:\\drv\\COLOR.DAT"), 0);
    EXPECT_EQ(c->libraryHandle, 77u);
    EXPECT_NE(c->libraryModule, nullptr);
    EXPECT_EQ(Calls(), "Load(C:\\drv\\COLOR.DAT)");
    Script(77, 0, 0, 0, 0);
    ASSERT_EQ(clr_Release(&c), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(Calls(), "Delete Free");
}

TEST_F(ColourLibrary, UnusableLibrariesAreLeftOutAndStillReleased) {
    // No such file.
    COLORCTX* c = NewContext();
    EXPECT_EQ(clr_LoadLibrary(c, u"C:\\drv\\NOSUCH.DLL", u"C:\\drv\\COLOR.DAT"), -1);
    EXPECT_EQ(c->libraryModule, nullptr);
    EXPECT_EQ(c->libraryHandle, 0u);
    clr_Release(&c);

    // An entry point missing: the data file is never opened, the module
    // stays loaded until release, which calls nothing of it.
    c = NewContext();
    EXPECT_EQ(clr_LoadLibrary(c, u"C:\\drv\\QVKNOCNV.DLL", u"C:\\drv\\COLOR.DAT"), -1);
    EXPECT_NE(c->libraryModule, nullptr);
    EXPECT_EQ(c->libraryHandle, 0u);
    EXPECT_EQ(c->colorConvert, nullptr);
    EXPECT_EQ(clr_GetImageQueueMode(c), 3);
    clr_ReleaseLibrary(c);
    EXPECT_EQ(c->libraryModule, nullptr);
    EXPECT_EQ(c->loadQve, nullptr);
    clr_Release(&c);

    // A handle of 0: not used, and nothing to delete or free.
    Script(0, 0, 0, 0, 0);
    c = NewContext();
    EXPECT_EQ(clr_LoadLibrary(c, u"C:\\drv\\QVKTEST.DLL", u"C:\\drv\\COLOR.DAT"), -1);
    EXPECT_NE(c->libraryModule, nullptr);
    clr_Release(&c);
    EXPECT_EQ(Calls(), "Load(C:\\drv\\COLOR.DAT)");

    // The fixture's data file names no colour library.
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    c = NewContext();
    EXPECT_EQ(clr_BindLibrary(c, p), -1);
    EXPECT_EQ(c->libraryModule, nullptr);
    clr_Release(&c);
    EXPECT_EQ(clr_Release(nullptr), -1);
}

TEST_F(ColourLibrary, ImagesGroupAsColumnsOrRows) {
    IMAGEQUEUE q{};
    struct Step {
        DWORD bits, kind, rop;
        WORD key;
        LONG x, y;
        int answer;
    };
    const Step steps[] = {
        // A column of bands: the same x, the common y cleared on the way.
        {24, 2, 0xCC, 3, 100, 50, CLR_GROUP_NEW},
        {24, 2, 0xCC, 3, 100, 80, CLR_GROUP_CONTINUE},
        {24, 2, 0xCC, 3, 100, 120, CLR_GROUP_CONTINUE},
        {24, 2, 0xCC, 3, 300, 120, CLR_GROUP_NEW},
        // A row of tiles.
        {24, 2, 0xCC, 3, 350, 120, CLR_GROUP_CONTINUE},
        {24, 2, 0xCC, 3, 350, 200, CLR_GROUP_NEW}, // common x was cleared
        // Depth, key, operation and source decide first.
        {32, 2, 0xCC, 3, 350, 200, CLR_GROUP_NEW},
        {32, 2, 0xCC, 4, 350, 200, CLR_GROUP_NEW},
        {32, 2, 0x66, 4, 350, 200, CLR_GROUP_NONE},
        {32, 2, 0xCC, 4, 350, 200, CLR_GROUP_NEW}, // the record was cleared
        {8, 2, 0xCC, 4, 350, 200, CLR_GROUP_NONE},
        {16, 3, 0xCC, 4, 350, 200, CLR_GROUP_NONE},
        // A first image at x = 0 continues only as a row, at y = 0 only as a
        // column.
        {16, 2, 0xCC, 3, 0, 40, CLR_GROUP_NEW},
        {16, 2, 0xCC, 3, 0, 90, CLR_GROUP_NEW},
        {16, 2, 0xCC, 3, 60, 90, CLR_GROUP_CONTINUE},
        {16, 2, 0xCC, 3, 70, 0, CLR_GROUP_NEW},
        {16, 2, 0xCC, 3, 80, 0, CLR_GROUP_NEW},
        {16, 2, 0xCC, 3, 80, 30, CLR_GROUP_CONTINUE},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(clr_GroupImage(&q, s.kind, s.rop, s.key, s.bits, s.x, s.y), s.answer)
            << "step " << i;
        ++i;
    }
    IMAGEGROUP g{};
    ASSERT_EQ(gdi_GetQueueGroup(&q, &g), 0);
    EXPECT_EQ(g.firstX, 80);
    EXPECT_EQ(g.firstY, 0);
    EXPECT_EQ(g.commonY, 0);
    EXPECT_EQ(clr_GroupImage(nullptr, 2, 0xCC, 3, 24, 1, 1), -1);
}

// Queues a 24-bit image whose rows are `pixels`.
void QueueImage(IMAGEQUEUE* q, WORD width, WORD height, const Bytes& pixels) {
    IMAGENODE* node = gdi_QueueAppend(q);
    ASSERT_NE(node, nullptr);
    ENGIMAGEHEADER block{};
    block.width = width;
    block.height = height;
    block.image = 1;
    block.colorSpace = 4;
    block.dataDepth = 8;
    block.compression = 1;
    block.imageSize = DWORD(pixels.size());
    ASSERT_EQ(gdi_SetNodeBlock(node, &block), 0);
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, pixels.size());
    auto* data = static_cast<BYTE*>(GlobalLock(h));
    std::copy(pixels.begin(), pixels.end(), data);
    ASSERT_EQ(gdi_SetNodeData(node, data, h), 0);
}

std::vector<Bytes> QueuedPixels(IMAGEQUEUE* q) {
    std::vector<Bytes> out;
    IMAGENODE* node = nullptr;
    for (int r = gdi_QueuePeek(q, GDI_QUEUE_FIRST, &node); r == 0; r = gdi_QueueNext(q, &node)) {
        BYTE* data = nullptr;
        HGLOBAL h = nullptr;
        EXPECT_EQ(gdi_LockNodeData(node, &data, &h), 0);
        out.emplace_back(data, data + GlobalSize(h));
        gdi_SetNodeData(node, data, h);
    }
    return out;
}

TEST_F(ColourLibrary, QueuedGroupIsShownThenConvertedThenAdjusted) {
    COLORCTX* c = BoundContext();
    c->libraryMode = 2;
    clr_MakeAdjustMatrix(&c->matrices[2], 20, 0, 0); // the identity with offset 10
    c->imageMatrix = &c->matrices[2];
    IMAGEQUEUE q{};
    const Bytes a = Pixels(4 * 3, 1), b = Pixels(5 * 2, 2), d = Pixels(2 * 2, 3);
    QueueImage(&q, 4, 3, a);
    QueueImage(&q, 5, 2, b);
    QueueImage(&q, 2, 2, d);

    struct Case {
        WORD begin, param, end, convert;
        BOOL allowed;
        int result;
        std::string calls;
        bool inverted, adjusted;
    };
    const std::string shown = "Begin(2) Param(4x3) Param(5x2) Param(2x2) End";
    const Case cases[] = {
        {0, 0, 0, 0, TRUE, 0, shown + " Convert(4x3) Convert(5x2) Convert(2x2) Delete", true, true},
        // The library declines the group: only the image matrix.
        {0, 0, 1, 0, TRUE, 0, shown + " Delete", false, true},
        // Without the library's turn: the matrix alone.
        {0, 0, 0, 0, FALSE, 0, "", false, true},
        {5, 0, 0, 0, TRUE, -6, "Begin(2)", false, false},
        {0, 0, 7, 0, TRUE, -6, shown + " Delete", false, false},
        {0, 3, 0, 0, TRUE, -6, "Begin(2) Param(4x3) Delete", false, false},
        // A failed conversion keeps what the first pass wrote.
        {0, 0, 0, 9, TRUE, -6, shown + " Convert(4x3) Delete", false, false},
    };
    for (const Case& k : cases) {
        // Fresh pixels for each case.
        gdi_QueueClear(&q);
        QueueImage(&q, 4, 3, a);
        QueueImage(&q, 5, 2, b);
        QueueImage(&q, 2, 2, d);
        Script(77, k.begin, k.param, k.end, k.convert);
        c->imagePlan = CLR_IMAGE_PLAN_GROUP | CLR_IMAGE_PLAN_MATRIX;
        EXPECT_EQ(clr_ConvertQueuedImages(c, &q, k.allowed), k.result) << k.calls;
        EXPECT_EQ(Calls(), k.calls);
        const std::vector<Bytes> now = QueuedPixels(&q);
        ASSERT_EQ(now.size(), 3u);
        const Bytes* source[3] = {&a, &b, &d};
        for (int i = 0; i < 3; ++i) {
            Bytes expected = *source[i];
            if (k.inverted) {
                expected = Inverted(expected);
            }
            if (k.adjusted) {
                expected = ReferenceMatrix(c->matrices[2], expected);
            }
            EXPECT_EQ(now[i], expected) << k.calls << " image " << i;
        }
    }
    // Declining cleared the group bit; an empty queue or an empty plan
    // calls nothing.
    gdi_QueueClear(&q);
    Script(77, 0, 0, 0, 0);
    c->imagePlan = CLR_IMAGE_PLAN_GROUP;
    EXPECT_EQ(clr_ConvertQueuedImages(c, &q, TRUE), 0);
    QueueImage(&q, 2, 2, d);
    c->imagePlan = 0;
    EXPECT_EQ(clr_ConvertQueuedImages(c, &q, TRUE), 0);
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(QueuedPixels(&q)[0], d);
    EXPECT_EQ(clr_ConvertQueuedImages(nullptr, &q, TRUE), -1);
    gdi_QueueClear(&q);
    clr_Release(&c);
}

TEST_F(ColourLibrary, QueuedImageShorterThanItsBlockIsRefused) {
    COLORCTX* c = BoundContext();
    IMAGEQUEUE q{};
    QueueImage(&q, 4, 4, Pixels(4 * 3, 1)); // rows for 4 x 3 only
    c->imagePlan = CLR_IMAGE_PLAN_GROUP;
    EXPECT_EQ(clr_ConvertQueuedImages(c, &q, TRUE), -1);
    EXPECT_EQ(Calls().find("Param"), std::string::npos);
    gdi_QueueClear(&q);
    clr_Release(&c);
}

// --- Images drawn at once

TEST_F(ColourLibrary, ConvertImageRunsTheImagePlan) {
    COLORCTX* c = NewContext();
    clr_MakeAdjustMatrix(&c->matrices[2], 10, 30, 100);
    c->imageMatrix = &c->matrices[2];
    const Bytes src = Pixels(7 * 5, 4);
    Bytes dst(src.size());

    c->imagePlan = 0;
    EXPECT_EQ(clr_ConvertImage(c, src.data(), dst.data(), 7, 5, nullptr, nullptr, 0, 4, 24, FALSE),
              1);
    EXPECT_EQ(dst, src);

    c->imagePlan = CLR_IMAGE_PLAN_MATRIX;
    EXPECT_EQ(clr_ConvertImage(c, src.data(), dst.data(), 7, 5, nullptr, nullptr, 0, 4, 24, FALSE),
              1);
    EXPECT_EQ(dst, ReferenceMatrix(c->matrices[2], src));

    // Grey printing: the matrix, then inverted grey, one byte per pixel.
    c->imagePlan = CLR_IMAGE_PLAN_MATRIX | CLR_IMAGE_PLAN_GRAY;
    std::fill(dst.begin(), dst.end(), 0xAB);
    EXPECT_EQ(clr_ConvertImage(c, src.data(), dst.data(), 7, 5, nullptr, nullptr, 0, 4, 24, FALSE),
              2);
    EXPECT_EQ(Bytes(dst.begin(), dst.begin() + 35),
              ReferenceGreyInverted(ReferenceMatrix(c->matrices[2], src)));

    // The standard space comes before the matrix.
    ASSERT_EQ(clr_SetupStandardSpace(&c->xforms[0], 5000, 18), 0);
    c->standardXform = &c->xforms[0];
    c->imagePlan = CLR_IMAGE_PLAN_STANDARD | CLR_IMAGE_PLAN_MATRIX;
    EXPECT_EQ(clr_ConvertImage(c, src.data(), dst.data(), 7, 5, nullptr, nullptr, 0, 4, 24, FALSE),
              1);
    Bytes spaced(src.size());
    clr_ApplyXform(&c->xforms[0], src.data(), spaced.data(), 35);
    EXPECT_NE(spaced, src);
    EXPECT_EQ(dst, ReferenceMatrix(c->matrices[2], spaced));
    clr_Release(&c);
}

TEST_F(ColourLibrary, ConvertImageOfAPaletteAndBadArguments) {
    COLORCTX* c = NewContext();
    clr_MakeAdjustMatrix(&c->matrices[2], -40, 0, 0);
    c->imageMatrix = &c->matrices[2];
    const Bytes palette = {0, 0, 0, 255, 255, 255, 10, 200, 30};
    Bytes out(9, 0xEE);
    c->imagePlan = CLR_IMAGE_PLAN_MATRIX;
    EXPECT_EQ(
        clr_ConvertImage(c, nullptr, nullptr, 30, 20, palette.data(), out.data(), 3, 11, 4, FALSE),
        1);
    EXPECT_EQ(out, ReferenceMatrix(c->matrices[2], palette));
    // A black-and-white palette asked as grey: one inverted byte per entry.
    const Bytes bw = {0, 0, 0, 255, 255, 255};
    out.assign(6, 0xEE);
    c->imagePlan = 0;
    EXPECT_EQ(clr_ConvertImage(c, nullptr, nullptr, 30, 20, bw.data(), out.data(), 2, 11, 1, TRUE),
              2);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_TRUE(c->imagePlan & CLR_IMAGE_PLAN_GRAY);

    Bytes px(6);
    EXPECT_EQ(clr_ConvertImage(c, px.data(), px.data(), 2, 1, nullptr, nullptr, 0, 3, 8, FALSE),
              -1);
    EXPECT_EQ(clr_ConvertImage(c, px.data(), px.data(), 2, 1, nullptr, nullptr, 0, 4, 16, FALSE),
              -1);
    EXPECT_EQ(clr_ConvertImage(c, nullptr, px.data(), 2, 1, nullptr, nullptr, 0, 4, 24, FALSE), -1);
    EXPECT_EQ(
        clr_ConvertImage(c, px.data(), px.data(), 70000, 1, nullptr, nullptr, 0, 4, 24, FALSE), -5);
    EXPECT_EQ(clr_ConvertImage(c, nullptr, nullptr, 1, 1, bw.data(), out.data(), 2, 11, 2, FALSE),
              -1);
    EXPECT_EQ(
        clr_ConvertImage(nullptr, px.data(), px.data(), 2, 1, nullptr, nullptr, 0, 4, 24, FALSE),
        -1);
    clr_Release(&c);
}

// --- The plan of each image of a document

TEST_F(ColourLibrary, PrepareImageDecidesThePlanAndFlushesEndedGroups) {
    PDEV* p = OpenDrawingPage();
    ASSERT_NE(p, nullptr);
    COLORCTX* c = p->colorCtx;
    ASSERT_NE(c, nullptr);
    ASSERT_NE(p->imageQueue, nullptr);
    SURFOBJ source{};
    // No library: the transforms and matrix of the context.
    clr_MakeAdjustMatrix(&c->matrices[2], 20, 0, 0);
    c->imageMatrix = &c->matrices[2];
    EXPECT_EQ(clr_PrepareImage(c, p->imageQueue, p, &source, 10, 10, 24, 2, 0xCC, 3), 0);
    EXPECT_EQ(c->imagePlan, CLR_IMAGE_PLAN_MATRIX);
    EXPECT_EQ(clr_GetImageQueueMode(c), 3);
    EXPECT_EQ(clr_PrepareImage(c, p->imageQueue, p, nullptr, 10, 10, 24, 2, 0xCC, 3), -1);

    // With the library and its mode: a column groups, another image ends it.
    ASSERT_EQ(clr_LoadLibrary(c, u"C:\\drv\\QVKTEST.DLL", u"C:\\drv\\COLOR.DAT"), 0);
    // The library mode applies to colour printing with a matching selection.
    ASSERT_EQ(item_SetByType(&p->devmode, p->devData, 293, 2, 2), 0);
    ASSERT_EQ(item_SetByType(&p->devmode, p->devData, 291, 2, 1), 0);
    EXPECT_EQ(clr_PrepareImage(c, p->imageQueue, p, &source, 10, 10, 24, 2, 0xCC, 3), 0);
    EXPECT_EQ(c->libraryMode, 1);
    EXPECT_EQ(clr_GetImageQueueMode(c), 4);
    {
        ENGIMAGEHEADER block;
        gdi_InitImageBlock(&block, 10, 10, nullptr, 2, 2);
        HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, block.imageSize);
        auto* data = static_cast<BYTE*>(GlobalLock(handle));
        const RECTL bounds{10, 10, 12, 12};
        ASSERT_EQ(gdi_QueueImage(p->imageQueue, &block, &bounds, nullptr, &data, &handle), 0);
    }
    EXPECT_EQ(clr_PrepareImage(c, p->imageQueue, p, &source, 10, 30, 24, 2, 0xCC, 3), 0);
    EXPECT_EQ(clr_GetImageQueueMode(c), 4);
    EXPECT_EQ(p->imageQueue->count, 1u) << "a continued group is not flushed";
    Script(77, 0, 0, 0, 0);
    EXPECT_EQ(clr_PrepareImage(c, p->imageQueue, p, &source, 10, 30, 8, 2, 0xCC, 3), 0);
    EXPECT_EQ(clr_GetImageQueueMode(c), 3);
    EXPECT_EQ(p->imageQueue->count, 0u);
    EXPECT_EQ(Calls(), "Begin(1) Param(2x2) End Convert(2x2) Delete");
    EXPECT_EQ(Count("KR_DrawImage"), 1);

    // Grey printing adds the inverted grey (and leaves the library out).
    ASSERT_EQ(item_SetByType(&p->devmode, p->devData, 270, 2, 1), 0);
    EXPECT_EQ(clr_PrepareImage(c, p->imageQueue, p, &source, 10, 10, 24, 2, 0xCC, 3), 0);
    EXPECT_TRUE(c->imagePlan & CLR_IMAGE_PLAN_GRAY);
    EXPECT_EQ(c->libraryMode, 0);
    job_Cleanup(p);
}

} // namespace
} // namespace vast::testing
