// The command processor, the terminator and the page of a live engine: what
// the processor sends down the chain (watched by a recording filter put on
// top of the terminator), its buffer retry, and the page's graphics context,
// brushes and clip construction.
#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ENG_Context.h"
#include "EngineBlocks.h"
#include "IMG_CommandFilterTerminator.h"
#include "IMG_CommandProcessor.h"
#include "IMG_Imager.h"
#include "IMG_Page.h"
#include "IMG_PageManagerInterface.h"
#include "RecordingCommandFilter.h"

namespace {

using vast::testing::RecordedCall;
using vast::testing::RecordingCommandFilter;

// What the recording filter cannot show by value: the points of DrawLine
// and the dashes of SetLineStyle, copied when they arrive.
struct Captured {
    std::vector<IMG_Point> points;
    std::vector<float> dashes;
    bool dashesNull = false;
};
Captured* gCaptured = nullptr;

// The captures log like the recording filter does.
void Log(IMG_CommandFilter* f, int slot, const std::string& args) {
    auto* self = reinterpret_cast<RecordingCommandFilter*>(f);
    self->log->push_back({self->name, slot, args});
}

int CaptureDrawLine(IMG_CommandFilter* f, uint32_t count, IMG_Point* points) {
    Log(f, IMG_SLOT_DrawLine, std::to_string(count));
    gCaptured->points.assign(points, points + count);
    SYS_Free(f->context->jobMemory, points);
    return 0;
}

int CaptureLineStyle(IMG_CommandFilter* f, int32_t style, float value, uint32_t count,
                     float* dashes) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%g,%u", style, double(value), count);
    Log(f, IMG_SLOT_SetLineStyle, text);
    gCaptured->dashesNull = dashes == nullptr;
    gCaptured->dashes.assign(dashes, dashes + (dashes != nullptr ? count : 0));
    SYS_Free(f->context->jobMemory, dashes);
    return 0;
}

IMG_LogFont gFont;

int CaptureLogFont(IMG_CommandFilter*, IMG_LogFont* record) {
    gFont = *record;
    record->result = 0x5A;
    return 0;
}

class ImagerPage : public engine_test::KrTest {
  protected:
    void SetUp() override {
        KrTest::SetUp();
        ASSERT_TRUE(OpenPage(64, 32));
        job = handle->job;
        processor = job->processor;
        page = processor->page;
        gCaptured = &captured;
    }
    // Puts a recording filter on top of the chain that answers 0 and passes
    // nothing on.
    RecordingCommandFilter* Watch() {
        RecordingCommandFilter* r = RecordingCommandFilter::Create(
            &job->context, job->pageCount - 1, processor->top, &log, "watch");
        r->forward = false;
        r->base.ops.DrawLine = CaptureDrawLine;
        r->base.ops.SetLineStyle = CaptureLineStyle;
        r->base.ops.SetLogFont = CaptureLogFont;
        processor->top = r->filter();
        return r;
    }
    std::vector<std::string> Slots() const {
        std::vector<std::string> out;
        for (const RecordedCall& c : log) {
            out.push_back(std::to_string(c.slot) + ":" + c.args);
        }
        return out;
    }
    IMG_Job* job = nullptr;
    IMG_CommandProcessor* processor = nullptr;
    IMG_Page* page = nullptr;
    std::vector<RecordedCall> log;
    Captured captured;
};

TEST_F(ImagerPage, PolylinesDegenerateRectangularOrSent) {
    Watch();
    struct Case {
        const char* name;
        int32_t method; // processor draw-method code
        std::vector<int16_t> points;
        const char* expect; // slot and arguments, or "" for nothing sent
        size_t linePoints;
    } cases[] = {
        {"one point", 1, {3, 4}, "", 0},
        {"three equal", 1, {3, 4, 3, 4, 3, 4}, "", 0},
        {"six equal", 1, {3, 4, 3, 4, 3, 4, 3, 4, 3, 4, 3, 4}, "5:6", 6},
        {"closed, horizontal first", 0, {0, 0, 10, 0, 10, 5, 0, 5, 0, 0}, "7:(0,0),(10,5),1", 0},
        {"closed, vertical first", 0, {0, 0, 0, 5, 10, 5, 10, 0, 0, 0}, "7:(0,0),(10,5),1", 0},
        {"closed but stroked", 1, {0, 0, 10, 0, 10, 5, 0, 5, 0, 0}, "5:5", 5},
        {"not closed", 0, {0, 0, 10, 0, 10, 5, 0, 5, 0, 1}, "5:5", 5},
        {"flat", 0, {0, 0, 10, 0, 10, 0, 0, 0, 0, 0}, "7:(0,0),(10,0),1", 0},
    };
    for (const Case& c : cases) {
        log.clear();
        captured = {};
        processor->drawMethod = c.method;
        const uint32_t n = uint32_t(c.points.size() / 2);
        EXPECT_EQ(IMG_CommandProcessor_DrawLine(processor, n, c.points.data()), 0) << c.name;
        const std::vector<std::string> slots = Slots();
        if (*c.expect == 0) {
            EXPECT_TRUE(slots.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(slots.size(), 1u) << c.name;
        EXPECT_EQ(slots[0].substr(0, std::strlen(c.expect)), c.expect) << c.name;
        ASSERT_EQ(captured.points.size(), c.linePoints) << c.name;
        for (size_t i = 0; i < c.linePoints; ++i) {
            EXPECT_EQ(captured.points[i].x, c.points[2 * i]) << c.name;
            EXPECT_EQ(captured.points[i].y, c.points[2 * i + 1]) << c.name;
        }
    }
    EXPECT_EQ(IMG_CommandProcessor_DrawLine(nullptr, 2, cases[0].points.data()), -1);
}

TEST_F(ImagerPage, DashPatternsByStyle) {
    Watch();
    const float own[3] = {2.5f, 1, 4};
    struct Case {
        int32_t style;
        uint32_t count;
        std::vector<float> dashes; // empty with dashesNull
        uint32_t sentCount;
    } cases[] = {
        {2, 9, {3, 1}, 2},       {3, 9, {1, 1}, 2},
        {4, 9, {3, 1, 1, 1}, 4}, {5, 0, {3, 1, 1, 1, 1, 1}, 6},
        {6, 3, {2.5f, 1, 4}, 3}, {1, 7, {}, 7},
        {0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        log.clear();
        captured = {};
        ASSERT_EQ(IMG_CommandProcessor_SetLineStyle(processor, c.style, 0.5f, c.count, own), 0);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].args, std::to_string(c.style) + ",0.5," + std::to_string(c.sentCount));
        EXPECT_EQ(captured.dashesNull, c.dashes.empty()) << c.style;
        EXPECT_EQ(captured.dashes, c.dashes) << c.style;
    }
}

TEST_F(ImagerPage, ImagesKeepMaskDataAndLoseNonCopySmoothing) {
    RecordingCommandFilter* watch = Watch();
    (void)watch;
    IMG_ImageDescriptor image{};
    uint8_t data[16] = {};
    EXPECT_EQ(IMG_CommandProcessor_DrawImage(processor, &image, nullptr, nullptr, data, "C:\\x"),
              -1);
    EXPECT_TRUE(log.empty());
    image.smoothingFlagA = image.smoothingFlagB = image.flag = 1;
    image.smoothingStrengthA = 5;
    EXPECT_EQ(IMG_CommandProcessor_DrawImage(processor, &image, data, nullptr, data, nullptr), 0);
    ASSERT_EQ(log.size(), 1u);
    // Record, mask data, palette data, image data, file name: the mask goes
    // on with the image.
    const std::string& args = log[0].args;
    const size_t second = args.find(',') + 1;
    EXPECT_NE(args.substr(second, args.find(',', second) - second), "null") << args;
    EXPECT_EQ(image.smoothingFlagA, 1); // copy ROP: kept

    IMG_ImageMaskDescriptor mask{};
    auto setSmoothing = [&] {
        mask.reductionFlag = mask.smoothingFlagA = mask.smoothingFlagB = 1;
        mask.smoothingStrengthA = mask.smoothingStrengthB = 7;
        mask.keepOnePixel = 1;
    };
    setSmoothing();
    ASSERT_EQ(IMG_CommandProcessor_SetRopMode(processor, 1, 204), 0);
    ASSERT_EQ(IMG_CommandProcessor_DrawImageMask(processor, &mask, data), 0);
    EXPECT_EQ(mask.smoothingFlagA, 1);
    EXPECT_EQ(mask.smoothingStrengthB, 7u);
    ASSERT_EQ(IMG_CommandProcessor_SetRopMode(processor, 0, 7), 0);
    ASSERT_EQ(IMG_CommandProcessor_DrawImageMask(processor, &mask, data), 0);
    EXPECT_EQ(mask.reductionFlag, 0);
    EXPECT_EQ(mask.smoothingFlagA | mask.smoothingFlagB, 0);
    EXPECT_EQ(mask.smoothingStrengthA | mask.smoothingStrengthB, 0u);
    EXPECT_EQ(mask.keepOnePixel, 1); // the processor leaves it; the page's ROP decides below
}

// The face name goes into its 64-byte field cut to the field; the result
// byte comes back through the caller's pointer, and a null pointer is left
// alone.
TEST_F(ImagerPage, LogFontFaceNameIsBoundedAndTheResultOptional) {
    Watch();
    std::vector<uint8_t> face(200);
    for (size_t i = 0; i < face.size(); ++i) {
        face[i] = uint8_t('a' + i % 26);
    }
    uint8_t result = 0;
    ASSERT_EQ(KR_SetLogFont(handle, 12, 0, 0, 0, 400, 1, 0, 0, 2, 0, 0, 0, 0, 200, face.data(), 3,
                            4, &result),
              0);
    EXPECT_EQ(result, 0x5A);
    EXPECT_EQ(gFont.faceNameSize, 64);
    EXPECT_EQ(std::memcmp(gFont.faceName, face.data(), 64), 0);
    EXPECT_EQ(gFont.charSet, 2);
    EXPECT_EQ(gFont.option1, 3u);
    EXPECT_EQ(gFont.option2, 4);
    const uint8_t shortName[5] = {'A', 'r', 'i', 'a', 'l'};
    ASSERT_EQ(KR_SetLogFont(handle, 12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, 5, shortName, 0, 0,
                            nullptr),
              0);
    EXPECT_EQ(gFont.faceNameSize, 5);
    EXPECT_EQ(gFont.faceName[5], 0);
}

// The terminator asks the page's own ROP: a non-copy ROP clears the mask's
// keep-one-pixel flag and smoothing; the reduction flag is always cleared.
TEST_F(ImagerPage, TerminatorStripsMasksByThePagesRop) {
    IMG_CommandFilter* terminator = processor->top;
    IMG_ImageMaskDescriptor mask{};
    mask.keepOnePixel = mask.reductionFlag = mask.smoothingFlagA = 1;
    mask.smoothingStrengthA = 3;
    uint8_t bits[8] = {};
    terminator->ops.DrawImageMask(terminator, &mask, bits);
    EXPECT_EQ(mask.reductionFlag, 0);
    EXPECT_EQ(mask.keepOnePixel, 1);
    EXPECT_EQ(mask.smoothingStrengthA, 3u);
    ASSERT_EQ(IMG_Page_SetRopMode(page, 0, 7), 0);
    terminator->ops.DrawImageMask(terminator, &mask, bits);
    EXPECT_EQ(mask.keepOnePixel, 0);
    EXPECT_EQ(mask.smoothingFlagA, 0);
    EXPECT_EQ(mask.smoothingStrengthA, 0u);
    // An image with both data and a file is refused by the terminator too.
    IMG_ImageDescriptor image{};
    EXPECT_EQ(terminator->ops.DrawImage(terminator, &image, nullptr, nullptr, bits, "C:\\x"), -1);
    EXPECT_EQ(terminator->ops.Flush(terminator), 0);
    EXPECT_EQ(terminator->ops.Destroy(nullptr), -1);
    const IMG_Point corner{10, 20};
    EXPECT_EQ(terminator->ops.AddRectanglePath(terminator, &corner), -1); // no current point
}

// One flush of the chain and one retry: a chain that gives memory back at
// its flush lets the allocation succeed after one report; one that does not
// gets two reports and null.
TEST_F(ImagerPage, BufferAllocationFlushesOnceAndRetries) {
    RecordingCommandFilter* watch = Watch();
    static void* held = nullptr;
    static int flushes = 0;
    watch->base.ops.Flush = [](IMG_CommandFilter* f) {
        ++flushes;
        SYS_Free(f->context->jobMemory, held);
        held = nullptr;
        return 0;
    };
    // Fill the job memory so that a large request fails.
    std::vector<void*> blocks;
    const size_t request = 256 * 1024;
    while (void* b = SYS_Alloc(job->context.jobMemory, request)) {
        blocks.push_back(b);
    }
    char* text = nullptr;
    size_t size = 0;
    FILE* report = open_memstream(&text, &size);
    job->context.log = report;
    auto reports = [&] {
        std::fflush(report);
        size_t n = 0;
        for (size_t at = 0;
             (at = std::string(text, size).find("Cannot allocate buffer", at)) != std::string::npos;
             ++at) {
            ++n;
        }
        return n;
    };

    held = blocks.back();
    blocks.pop_back();
    void* buffer = IMG_CommandProcessor_AllocBuffer(processor, request);
    EXPECT_NE(buffer, nullptr);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(reports(), 1u);

    EXPECT_EQ(IMG_CommandProcessor_AllocBuffer(processor, request), nullptr);
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(reports(), 3u);

    job->context.log = nullptr;
    std::fclose(report);
    std::free(text);
    SYS_Free(job->context.jobMemory, buffer);
    for (void* b : blocks) {
        SYS_Free(job->context.jobMemory, b);
    }
}

TEST_F(ImagerPage, FreshGraphicsContextAndMatrixOffsets) {
    const IMG_GraphicsContext& gc = page->graphicsContext;
    EXPECT_EQ(gc.drawMethod, 1u);
    EXPECT_EQ(gc.ropKind, 0u);
    EXPECT_EQ(gc.ropCode, 13u);
    EXPECT_EQ(gc.strokeWidth, 0.0f);
    EXPECT_EQ(gc.ctm.a, 1.0f);
    EXPECT_EQ(gc.dashArray, nullptr);
    IMG_PageManagerInterface* pmi = job->pageManagerInterface;
    struct Case {
        float m[6];
        int32_t x, y;
    } cases[] = {
        {{1, 0, 0, 1, 0, 0}, 0, 0},
        {{0, 1, -1, 0, 0, 0}, 1, 0}, // 9
        {{-1, 0, 0, -1, 0, 0}, 1, 1},
        {{0, -1, 1, 0, 0, 0}, 0, 1}, // 18, 27
        {{1, 0, 0, -1, 0, 0}, 0, 1},
        {{0, 1, 1, 0, 0, 0}, 0, 0}, // 100, 109
        {{-1, 0, 0, 1, 0, 0}, 1, 0},
        {{0, -1, -1, 0, 0, 0}, 1, 1}, // 118, 127
        {{0.7f, 0.7f, -0.7f, 0.7f, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(IMG_Page_SetMatrix(page, c.m), 0);
        EXPECT_EQ(pmi->offsetX, c.x) << c.m[0] << c.m[1] << c.m[2] << c.m[3];
        EXPECT_EQ(pmi->offsetY, c.y) << c.m[0] << c.m[1] << c.m[2] << c.m[3];
    }
}

TEST_F(ImagerPage, BrushSlotsAndTheDefaultBrush) {
    const IMG_SolidColor red{{0, 0, 255}}, blue{{255, 0, 0}};
    ASSERT_EQ(IMG_Page_SetSolidColor(page, 2, 0, &red), 0);
    IMG_Brush* first = page->currentFillBrush;
    EXPECT_EQ(page->currentStrokeBrush, first);
    ASSERT_EQ(IMG_Page_SetSolidColor(page, 0, 0, &blue), 0);
    EXPECT_NE(page->currentFillBrush, first);
    EXPECT_EQ(page->currentStrokeBrush, first);
    EXPECT_EQ(IMG_Page_SetSolidColor(page, 3, 0, &blue), -1); // no such target
    EXPECT_EQ(page->currentStrokeBrush, first);

    // A grey colour realises to three bytes of 255 minus it.
    const IMG_SolidColor grey{{0x40, 9, 9}};
    ASSERT_EQ(IMG_Page_SetSolidColor(page, 1, 1, &grey), 0);
    const auto* stroke = reinterpret_cast<const IMG_SolidBrush*>(page->currentStrokeBrush);
    EXPECT_EQ(stroke->colour[0], 0xBF);
    EXPECT_EQ(stroke->colour[2], 0xBF);
    EXPECT_EQ(stroke->colorSpace, 0u);

    // A brush that cannot be realised leaves its slot empty, never dangling;
    // the next paint there gets the default black brush, made once.
    job->patternMode = 5;
    EXPECT_EQ(IMG_Page_SetSolidColor(page, 0, 0, &red), -1);
    EXPECT_EQ(page->currentFillBrush, nullptr);
    job->patternMode = 0;
    ASSERT_EQ(IMG_Page_SetDrawMode(page, 0), 0);
    const IMG_Point a{1, 1}, b{8, 8};
    ASSERT_EQ(
        IMG_Page_PaintGeometricShape(page, IMG_RectangleShape_Create(&job->context, &a, &b, 1)), 0);
    IMG_Brush* made = page->currentFillBrush;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reinterpret_cast<const IMG_SolidBrush*>(made)->colour[1], 0);
    ASSERT_EQ(
        IMG_Page_PaintGeometricShape(page, IMG_RectangleShape_Create(&job->context, &a, &b, 1)), 0);
    EXPECT_EQ(page->currentFillBrush, made);

    page->patternSerial = 65534;
    EXPECT_EQ(IMG_Page_NextPatternSerial(page), 65535);
    EXPECT_EQ(IMG_Page_NextPatternSerial(page), 1);
}

// Solid colours set one after another: whichever the targets, the slots
// hold the colour last set for each (realised: grey as three bytes of 255
// minus it), shared exactly after a colour for both; a colour that cannot
// be realised empties only its own slot.
TEST_F(ImagerPage, SolidColoursInTurn) {
    struct Case {
        int32_t target, space;
        IMG_SolidColor colour;
    };
    const Case cases[] = {{2, 0, {{1, 2, 3}}},    {2, 0, {{4, 5, 6}}},    {0, 0, {{7, 8, 9}}},
                          {0, 1, {{0x40, 9, 9}}}, {1, 0, {{11, 12, 13}}}, {1, 1, {{0x10, 1, 1}}},
                          {2, 1, {{0x20, 5, 5}}}, {2, 0, {{18, 19, 20}}}, {0, 0, {{21, 22, 23}}},
                          {1, 0, {{24, 25, 26}}}, {2, 0, {{27, 28, 29}}}};
    auto realised = [](const Case& k) {
        std::array<uint8_t, 3> v{k.colour.value[0], k.colour.value[1], k.colour.value[2]};
        if (k.space == 1) {
            v.fill(uint8_t(255 - k.colour.value[0]));
        }
        return v;
    };
    auto holds = [](const IMG_Brush* b) {
        const auto* s = reinterpret_cast<const IMG_SolidBrush*>(b);
        EXPECT_EQ(s->colorSpace, 0u);
        return std::array<uint8_t, 3>{s->colour[0], s->colour[1], s->colour[2]};
    };
    Case fill{}, stroke{};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "target " << k.target << " first byte " << int(k.colour.value[0]));
        ASSERT_EQ(IMG_Page_SetSolidColor(page, k.target, k.space, &k.colour), 0);
        fill = k.target == 1 ? fill : k;
        stroke = k.target == 0 ? stroke : k;
        ASSERT_NE(page->currentFillBrush, nullptr);
        ASSERT_NE(page->currentStrokeBrush, nullptr);
        EXPECT_EQ(holds(page->currentFillBrush), realised(fill));
        EXPECT_EQ(holds(page->currentStrokeBrush), realised(stroke));
        EXPECT_EQ(page->currentFillBrush == page->currentStrokeBrush, k.target == 2);
    }
    const IMG_SolidColor red{{0, 0, 255}};
    ASSERT_EQ(IMG_Page_SetSolidColor(page, 0, 0, &red), 0);
    IMG_Brush* stroking = page->currentStrokeBrush;
    job->patternMode = 5;
    EXPECT_EQ(IMG_Page_SetSolidColor(page, 0, 0, &red), -1);
    EXPECT_EQ(page->currentFillBrush, nullptr);
    EXPECT_EQ(page->currentStrokeBrush, stroking);
    EXPECT_EQ(IMG_Page_SetSolidColor(page, 2, 0, &red), -1);
    EXPECT_EQ(page->currentFillBrush, nullptr);
    EXPECT_EQ(page->currentStrokeBrush, nullptr);
    job->patternMode = 0;
}

TEST_F(ImagerPage, LineStylesAndColourParameterOnce) {
    float* dashes = static_cast<float*>(SYS_Alloc(job->context.jobMemory, 8));
    EXPECT_EQ(IMG_Page_SetLineStyle(page, 3, 1.5f, 0, dashes), -1); // a dashed style needs dashes
    EXPECT_EQ(page->graphicsContext.lineStyle, 0u);
    dashes = static_cast<float*>(SYS_Alloc(job->context.jobMemory, 8));
    dashes[0] = dashes[1] = 2;
    ASSERT_EQ(IMG_Page_SetLineStyle(page, 3, 1.5f, 2, dashes), 0);
    EXPECT_EQ(page->graphicsContext.dashCount, 2);
    EXPECT_EQ(page->graphicsContext.dashOffset, 1.5f);
    ASSERT_EQ(IMG_Page_SetLineStyle(page, 1, 3, 5, nullptr), 0);
    EXPECT_EQ(page->graphicsContext.dashArray, nullptr);
    EXPECT_EQ(page->graphicsContext.dashOffset, 0.0f);
    EXPECT_EQ(IMG_Page_SetLineStyle(page, 7, 0, 0, nullptr), -1);

    CM_ColorParameter* colour = handle->context->colorParameter;
    EXPECT_EQ(IMG_Page_SetColorParameter(page, nullptr), -1);
    EXPECT_EQ(IMG_Page_SetColorParameter(page, colour), 0);
    EXPECT_EQ(IMG_Page_SetColorParameter(page, colour), -1);
}

// A clip construction that fails leaves the page as it was: fill rule, ROP
// and clip-figure flag restored, the interface out of its clip bracket, so
// that the next clip works.
TEST_F(ImagerPage, FailedClipRestoresThePage) {
    IMG_GraphicsContext& gc = page->graphicsContext;
    const float turned[6] = {0.8f, 0.6f, -0.6f, 0.8f, 0, 0}; // a rectangle that needs a path
    ASSERT_EQ(IMG_Page_SetMatrix(page, turned), 0);
    ASSERT_EQ(IMG_Page_SetFillRule(page, 1), 0);
    ASSERT_EQ(IMG_Page_SetRopMode(page, 1, 0x66), 0);
    const IMG_Point p1{1, 1}, p2{20, 10};
    // No job memory is left for the path.
    std::vector<void*> taken;
    for (size_t size = size_t(1) << 20; size >= 8; size /= 2) {
        while (void* block = SYS_Alloc(page->context->jobMemory, size)) {
            taken.push_back(block);
        }
    }
    for (int32_t mode : {1, 2, 4}) {
        EXPECT_EQ(IMG_Page_SetRectangleClip(page, mode, &p1, &p2), -1) << mode;
        EXPECT_EQ(gc.fillRule, 1u) << mode;
        EXPECT_EQ(gc.ropKind, 1u) << mode;
        EXPECT_EQ(gc.ropCode, 0x66u) << mode;
        EXPECT_EQ(gc.clipFigure, 0) << mode;
        EXPECT_EQ(job->pageManagerInterface->building, 0) << mode;
    }
    for (void* block : taken) {
        SYS_Free(page->context->jobMemory, block);
    }
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    ASSERT_EQ(IMG_Page_SetMatrix(page, identity), 0);
    EXPECT_EQ(IMG_Page_SetRectangleClip(page, 1, &p1, &p2), 0);
    const float region[8] = {0, 0, 4, 4, 10, 10, 12, 12};
    EXPECT_EQ(IMG_Page_SetClipRegion(page, 4, 8, region), 0);
    EXPECT_EQ(gc.ropCode, 0x66u);
    // A clip while a figure is being painted is refused.
    gc.clipFigure = 1;
    EXPECT_EQ(IMG_Page_SetRectangleClip(page, 1, &p1, &p2), -1);
    EXPECT_EQ(IMG_Page_StartClip(page), -1);
    gc.clipFigure = 0;
}

} // namespace

namespace {

// The thin-line test of a rectangle on the 600-dpi page: thin at most 8/200
// inch (24 pixels) across, or below 100 square units of 1/200 inch.
TEST_F(ImagerPage, ThinRectanglesAt600Dpi) {
    ASSERT_EQ(job->outputResolutionX, 600);
    struct Case {
        float w, h;
        uint8_t thin;
    };
    for (const Case& c : {Case{24, 200, 1}, Case{25, 200, 0}, Case{25, 25, 1}, Case{31, 31, 0}}) {
        const IMG_Point p0{10, 10}, p1{10 + c.w, 10 + c.h};
        IMG_GeometricShape* shape = IMG_RectangleShape_Create(page->context, &p0, &p1, 1);
        ASSERT_NE(shape, nullptr);
        IMG_ThinLineTest test{page->context, IMG_ThinLineTest_IsThin,
                              reinterpret_cast<IMG_RectangleShape*>(shape)};
        uint8_t thin = 2;
        EXPECT_EQ(IMG_ThinLineTest_IsThin(&test, 0, &page->graphicsContext, &thin), 0);
        EXPECT_EQ(thin, c.thin) << c.w << " x " << c.h;
        shape->destroy(shape);
    }
}

} // namespace
