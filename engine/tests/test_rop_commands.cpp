// Recorded commands of the ROP reduction: every kind recorded, compared and
// replayed into a receiving filter with and without hand-over (buffers moved
// or copied), reference limits, failed copies, the command list and the path
// and clip storages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandGraphics.h"
#include "IMG_CommandImage.h"
#include "IMG_CommandList.h"
#include "IMG_CommandPath.h"
#include "IMG_CurrentClipStorage.h"
#include "rop_test_support.h"

using namespace rop_test;

namespace {

// Records drawing commands in job memory, replays them into a recording filter, and checks what
// arrives, what the commands keep and what memory comes back. Each test gets a new receiver from
// the fixture. Slot calls land in `calls`, and the buffers passed with them in the shared `Log()`,
// so tests clear both before a replay whose entries they count or index. The table of kinds drives
// the tests that must hold for all records; the others build single commands, lists or storages by
// hand. Tests release what they create and then compare the free byte count with the one taken at
// set-up.
const IMG_Point P1{1.5f, 2.5f}, P2{10, 20};

// Members initialise in declaration order, so `memory` must stay ahead of `ctx`, which is read
// from it. It is also destroyed after the members below it.
struct Fixture : ::testing::Test {
    shapetest::JobMemory memory;
    IMG_JobContext* ctx = memory.Context();
    std::vector<RecordedCall> calls;
    RecordingCommandFilter* sink = nullptr;
    uint64_t freeBefore = 0;

    void SetUp() override {
        sink = MakeReceiver(ctx, &calls);
        Log().clear();
        // Taken after the receiver exists, so whatever the receiver holds in job memory is not
        // counted as left behind. Moving this line above MakeReceiver would shift the balance of
        // every leak check.
        freeBefore = memory.FreeBytes();
    }
    void TearDown() override {
        // The receiver is destroyed through its own operation table while the job memory still
        // exists. Tests may replace entries of that table; the next test gets a new receiver, so a
        // replaced slot lasts for one test.
        sink->base.ops.Destroy(&sink->base);
        Log().clear();
    }
    IMG_CommandFilter* f() { return &sink->base; }
};

// One kind as the tests record it: a maker, the slot it replays into, and
// the owned buffers a replay hands out (address slots inside the record).
struct Kind {
    const char* name;
    // Not unique in the table: circle, ellipse, round rectangle and Bezier each have two rows with
    // one code, a drawn form and a path form.
    uint16_t code;
    uint8_t classMask;
    // The receiver slot expected for this row. The code alone does not settle it: IMG_CODE_CIRCLE
    // goes to the Circle slot when created with a last argument of 1, and to AddCirclePath with 0.
    int slot;
    std::function<IMG_Command*(IMG_JobContext*)> make;
    // The default, no slots, makes the replay test skip its buffer checks. AddLinePath and
    // SetRasterPattern rely on it although they hold data, because the first lends its own array
    // and the second keeps its data after a hand-over. Both have their own test further down.
    std::function<std::vector<void**>(IMG_Command*)> owned = [](IMG_Command*) {
        return std::vector<void**>{};
    };
};

// Builds the `owned` function for record type K from pointers to its buffer fields. The order
// given here must be the order in which the slot receives the buffers, because the replay test
// matches them by index.
template <typename K, typename... F> std::function<std::vector<void**>(IMG_Command*)> Owned(F... f) {
    return [=](IMG_Command* c) {
        K* r = reinterpret_cast<K*>(c);
        // Returns the addresses of the fields, not the pointers in them, so that a caller can read
        // the fields again after a replay and see whether they became null.
        return std::vector<void**>{reinterpret_cast<void**>(&(r->*f))...};
    };
}

// The sizes must agree with the arrays below, since creation copies by them: 2 rows of 4 bytes
// make imageSize 8, the length of kImage, and 2 palette entries of 3 bytes make 6, the length of
// kPalette. The mask size stays 0, so no mask data is needed.
IMG_ImageDescriptor ImageRecord() {
    IMG_ImageDescriptor d{};
    d.x = 1, d.y = 2, d.a = 0.5f, d.d = 2, d.width = 4, d.height = 2, d.bytesPerRow = 4;
    d.colorSpace = 2, d.order = 1, d.imageDataDepth = 8, d.imageSize = 8;
    d.paletteEntries = 2, d.paletteByteSize = 6;
    return d;
}
const uint8_t kImage[8] = {0, 1, 1, 0, 1, 0, 0, 1};
const uint8_t kPalette[6] = {0, 0, 0, 255, 255, 255};

// 8 pixels at one bit each are 1 byte a row, and 2 rows give dataSize 2, the length of kBits. A
// larger size would read past that array.
IMG_ImageMaskDescriptor MaskRecord() {
    IMG_ImageMaskDescriptor d{};
    d.x = 3, d.a = 1, d.d = 1, d.width = 8, d.height = 2, d.dataSize = 2, d.keepOnePixel = 1;
    return d;
}
const uint8_t kBits[2] = {0xF0, 0x0F};

// Uses the same 8 by 2 bit layout as the image mask, so kBits serves as its data too. The colour
// bytes not set here are zero, which lets the comparison test change a single background byte.
IMG_MaskPatternDescriptor MaskPattern() {
    IMG_MaskPatternDescriptor d{};
    d.width = 8, d.height = 2, d.size = 2, d.foregroundSpace = 1, d.backgroundSpace = 1;
    d.foreground[0] = 255, d.transparent = 1, d.serial = 9;
    return d;
}
// 2 by 1 pixels at 8 bits with one byte per pixel need 2 bytes, so kBits fits here as well.
IMG_RasterPatternDescriptor RasterPattern() {
    IMG_RasterPatternDescriptor d{};
    d.width = 2, d.height = 1, d.size = 2, d.colorSpace = 1, d.order = 1, d.depth = 8;
    d.serial = 4;
    return d;
}
// The serial is a parameter because replay and comparison treat it specially: ReplayArguments
// checks that 7 is sent as 0 and that 7 and 0 compare equal.
IMG_HatchPatternDescriptor Hatch(uint16_t serial = 0) {
    IMG_HatchPatternDescriptor d{};
    d.foregroundSpace = 0, d.backgroundSpace = 0, d.hatch = 3, d.serial = serial;
    return d;
}

// Input for rectangle sets of 2 columns and 1 block: one entry in each block array (lines,
// columns, heights) and two in x and widths. The sets made from these arrays pass 0 as last
// argument, so the commands own copies and the arrays can be used again for the next set.
uint16_t g_lines[1] = {1}, g_columns[1] = {2};
float g_heights[1] = {3}, g_x[2] = {0, 5}, g_widths[2] = {4, 4};
const float kMatrix[6] = {1, 0, 0, 1, 5, 6};

// Returns makers rather than commands, so each test creates a record when it needs it and can
// check the memory balance after each row. The table has 35 rows for 31 codes.
std::vector<Kind> AllKinds() {
    using namespace std;
    // Captured by value in the SetSolidColor maker, which runs after this function has returned; a
    // capture by reference would dangle.
    const IMG_SolidColor red{{255, 0, 0}};
    return {
        {"DrawLine", IMG_CODE_DRAW_LINE, 16, IMG_SLOT_DrawLine,
         [](IMG_JobContext* c) {
             // The array from Given becomes the command's property: nobody here frees it, and the
             // byte count balances once the command is released.
             return IMG_Command_DrawLine_Create(c, 2, Given<IMG_Point>(c, {P1, P2}));
         },
         Owned<IMG_Command_DrawLine>(&IMG_Command_DrawLine::points)},
        {"DrawRectangle", IMG_CODE_DRAW_RECTANGLE, 16, IMG_SLOT_DrawRectangle,
         [](IMG_JobContext* c) { return IMG_Command_DrawRectangle_Create(c, &P1, &P2, 1); }},
        {"DrawRectangleSet", IMG_CODE_DRAW_RECTANGLE_SET, 16, IMG_SLOT_DrawRectangleSet,
         [](IMG_JobContext* c) {
             // The first two numbers are the column count (2, for x and widths) and the block
             // count (1, for lines, columns and heights). The final 0 asks for copies of the
             // arrays.
             return IMG_Command_DrawRectangleSet_Create(c, 2, 1, 7.0f, g_lines, g_columns,
                                                        g_heights, g_x, g_widths, 0);
         },
         Owned<IMG_Command_DrawRectangleSet>(
             &IMG_Command_DrawRectangleSet::lines, &IMG_Command_DrawRectangleSet::columns,
             &IMG_Command_DrawRectangleSet::heights, &IMG_Command_DrawRectangleSet::x,
             &IMG_Command_DrawRectangleSet::widths)},
        {"DrawScanline", IMG_CODE_DRAW_SCANLINE, 16, IMG_SLOT_DrawScanline,
         [](IMG_JobContext* c) {
             // Starts and lengths are parallel arrays, so both need as many entries as the count
             // of 2.
             return IMG_Command_DrawScanline_Create(c, 2, Given<IMG_Point>(c, {P1, P2}),
                                                    Given<uint16_t>(c, {3, 4}));
         },
         Owned<IMG_Command_DrawScanline>(&IMG_Command_DrawScanline::starts,
                                         &IMG_Command_DrawScanline::lengths)},
        {"Circle", IMG_CODE_CIRCLE, 16, IMG_SLOT_Circle,
         [](IMG_JobContext* c) { return IMG_Command_Circle_Create(c, &P1, 5, 0, 90, 2, 1); }},
        {"AddCirclePath", IMG_CODE_CIRCLE, 64, IMG_SLOT_AddCirclePath,
         [](IMG_JobContext* c) { return IMG_Command_Circle_Create(c, &P1, 5, 0, 90, 2, 0); }},
        {"Ellipse", IMG_CODE_ELLIPSE, 16, IMG_SLOT_Ellipse,
         [](IMG_JobContext* c) { return IMG_Command_Ellipse_Create(c, &P1, 5, 6, 0, 90, 1, 1); }},
        {"AddEllipsePath", IMG_CODE_ELLIPSE, 64, IMG_SLOT_AddEllipsePath,
         [](IMG_JobContext* c) { return IMG_Command_Ellipse_Create(c, &P1, 5, 6, 0, 90, 1, 0); }},
        {"RoundRectangle", IMG_CODE_ROUND_RECTANGLE, 16, IMG_SLOT_RoundRectangle,
         [](IMG_JobContext* c) { return IMG_Command_RoundRectangle_Create(c, &P1, &P2, 2, 3, 1); }},
        {"AddRoundRectanglePath", IMG_CODE_ROUND_RECTANGLE, 64, IMG_SLOT_AddRoundRectanglePath,
         [](IMG_JobContext* c) { return IMG_Command_RoundRectangle_Create(c, &P1, &P2, 2, 3, 0); }},
        {"Bezier", IMG_CODE_BEZIER, 16, IMG_SLOT_Bezier,
         [](IMG_JobContext* c) {
             // One segment takes three points besides the start, so the array has 3 entries for a
             // count of 1. The start is passed separately and is not part of the owned buffer.
             return IMG_Command_Bezier_Create(c, &P2, Given<IMG_Point>(c, {P1, P2, P1}), 1, 1);
         },
         Owned<IMG_Command_Bezier>(&IMG_Command_Bezier::points)},
        {"AddBezierPath", IMG_CODE_BEZIER, 64, IMG_SLOT_AddBezierPath,
         [](IMG_JobContext* c) {
             // The path form passes no start point and 0 as last argument, which is what moves it
             // to class 64 and to the AddBezierPath slot.
             return IMG_Command_Bezier_Create(c, nullptr, Given<IMG_Point>(c, {P1, P2, P1}), 1, 0);
         },
         Owned<IMG_Command_Bezier>(&IMG_Command_Bezier::points)},
        {"DrawImage", IMG_CODE_DRAW_IMAGE, 32, IMG_SLOT_DrawImage,
         [](IMG_JobContext* c) {
             const IMG_ImageDescriptor d = ImageRecord();
             // The casts only remove const to match the parameter types. With 0 as last argument
             // the arrays are copied, so the constants are neither taken over nor freed. The
             // descriptor is a local that ends with this maker, so the record must carry its own
             // values.
             return IMG_Command_DrawImage_Create(c, &d, nullptr, (void*)kPalette, (void*)kImage,
                                                 0);
         },
         Owned<IMG_Command_DrawImage>(&IMG_Command_DrawImage::palette,
                                      &IMG_Command_DrawImage::image)},
        {"DrawImageMask", IMG_CODE_DRAW_IMAGE_MASK, 16, IMG_SLOT_DrawImageMask,
         [](IMG_JobContext* c) {
             const IMG_ImageMaskDescriptor d = MaskRecord();
             return IMG_Command_DrawImageMask_Create(c, &d, (void*)kBits, 0);
         },
         Owned<IMG_Command_DrawImageMask>(&IMG_Command_DrawImageMask::data)},
        {"InitPath", IMG_CODE_INIT_PATH, 64, IMG_SLOT_InitPath,
         [](IMG_JobContext* c) { return IMG_Command_InitPath_Create(c); }},
        {"MovePoint", IMG_CODE_MOVE_POINT, 64, IMG_SLOT_MovePoint,
         [](IMG_JobContext* c) { return IMG_Command_MovePoint_Create(c, &P1); }},
        {"AddRectanglePath", IMG_CODE_ADD_RECTANGLE_PATH, 64, IMG_SLOT_AddRectanglePath,
         [](IMG_JobContext* c) { return IMG_Command_AddRectanglePath_Create(c, &P2); }},
        {"AddLinePath", IMG_CODE_ADD_LINE_PATH, 64, IMG_SLOT_AddLinePath,
         [](IMG_JobContext* c) {
             // No owned fields are listed for this row: the slot receives the command's own array
             // even without hand-over, which would fail the check that a copy arrives.
             return IMG_Command_AddLinePath_Create(c, 2, Given<IMG_Point>(c, {P1, P2}));
         }},
        {"ClosePath", IMG_CODE_CLOSE_PATH, 64, IMG_SLOT_ClosePath,
         [](IMG_JobContext* c) { return IMG_Command_ClosePath_Create(c); }},
        {"DrawPath", IMG_CODE_DRAW_PATH, 16, IMG_SLOT_DrawPath,
         [](IMG_JobContext* c) { return IMG_Command_DrawPath_Create(c); }},
        {"ClipPath", IMG_CODE_CLIP_PATH, 8, IMG_SLOT_ClipPath,
         [](IMG_JobContext* c) { return IMG_Command_ClipPath_Create(c, 1); }},
        {"SetFillRule", IMG_CODE_SET_FILL_RULE, 4, IMG_SLOT_SetFillRule,
         [](IMG_JobContext* c) { return IMG_Command_SetFillRule_Create(c, 1); }},
        {"SetDrawMode", IMG_CODE_SET_DRAW_MODE, 4, IMG_SLOT_SetDrawMode,
         [](IMG_JobContext* c) { return IMG_Command_SetDrawMode_Create(c, 2); }},
        {"SetCapStyle", IMG_CODE_SET_CAP_STYLE, 4, IMG_SLOT_SetCapStyle,
         [](IMG_JobContext* c) { return IMG_Command_SetCapStyle_Create(c, 1); }},
        {"SetJoinStyle", IMG_CODE_SET_JOIN_STYLE, 4, IMG_SLOT_SetJoinStyle,
         [](IMG_JobContext* c) { return IMG_Command_SetJoinStyle_Create(c, 2); }},
        {"SetMiterLimit", IMG_CODE_SET_MITER_LIMIT, 4, IMG_SLOT_SetMiterLimit,
         [](IMG_JobContext* c) { return IMG_Command_SetMiterLimit_Create(c, 4); }},
        {"SetStrokeWidth", IMG_CODE_SET_STROKE_WIDTH, 4, IMG_SLOT_SetStrokeWidth,
         [](IMG_JobContext* c) { return IMG_Command_SetStrokeWidth_Create(c, 1.5f); }},
        {"SetLineStyle", IMG_CODE_SET_LINE_STYLE, 4, IMG_SLOT_SetLineStyle,
         [](IMG_JobContext* c) {
             // Style 3 needs dashes at replay, and the count of 2 must match the array handed
             // over.
             return IMG_Command_SetLineStyle_Create(c, 3, 2, 2, Given<float>(c, {4, 2}));
         },
         Owned<IMG_Command_SetLineStyle>(&IMG_Command_SetLineStyle::dashes)},
        {"SetMatrix", IMG_CODE_SET_MATRIX, 4, IMG_SLOT_SetMatrix,
         [](IMG_JobContext* c) { return IMG_Command_SetMatrix_Create(c, kMatrix); }},
        {"SetSolidColor", IMG_CODE_SET_SOLID_COLOR, 2, IMG_SLOT_SetSolidColor,
         [red](IMG_JobContext* c) { return IMG_Command_SetSolidColor_Create(c, 2, 0, &red); }},
        {"InitClip", IMG_CODE_INIT_CLIP, 8, IMG_SLOT_InitClip,
         [](IMG_JobContext* c) { return IMG_Command_InitClip_Create(c); }},
        {"SetRectangleClip", IMG_CODE_SET_RECTANGLE_CLIP, 8, IMG_SLOT_SetRectangleClip,
         [](IMG_JobContext* c) { return IMG_Command_SetRectangleClip_Create(c, 2, &P1, &P2); }},
        {"SetRasterPattern", IMG_CODE_SET_RASTER_PATTERN, 2, IMG_SLOT_SetRasterPattern,
         [](IMG_JobContext* c) {
             const IMG_RasterPatternDescriptor d = RasterPattern();
             // Has no argument to choose between copying and taking over; the command holds its
             // own data, and each replay sends a fresh copy of it.
             return IMG_Command_SetRasterPattern_Create(c, 0, &d, kBits);
         }},
        {"SetMaskPattern", IMG_CODE_SET_MASK_PATTERN, 2, IMG_SLOT_SetMaskPattern,
         [](IMG_JobContext* c) {
             const IMG_MaskPatternDescriptor d = MaskPattern();
             return IMG_Command_SetMaskPattern_Create(c, 1, &d, (void*)kBits, 0);
         },
         Owned<IMG_Command_SetMaskPattern>(&IMG_Command_SetMaskPattern::data)},
        {"SetHatchPattern", IMG_CODE_SET_HATCH_PATTERN, 2, IMG_SLOT_SetHatchPattern,
         [](IMG_JobContext* c) {
             const IMG_HatchPatternDescriptor d = Hatch(7);
             return IMG_Command_SetHatchPattern_Create(c, 0, &d);
         }},
    };
}

// Reads what the fields hold at this moment. Taken before a replay, the result is a snapshot to
// compare with the same fields afterwards.
std::vector<const void*> Addresses(const std::vector<void**>& slots) {
    std::vector<const void*> out;
    for (void** s : slots) {
        out.push_back(*s);
    }
    return out;
}

} // namespace

// Every kind replays into its slot: without hand-over (and with hand-over
// while held twice) the slot receives equal copies and the command stays
// whole; with hand-over by its only holder the slot receives the command's
// own buffers and the command keeps none. Releasing gives every byte back.
TEST_F(Fixture, EveryKindReplaysWithAndWithoutHandOver) {
    int codes = 0;
    std::vector<uint16_t> seen;
    for (const Kind& k : AllKinds()) {
        SCOPED_TRACE(k.name);
        IMG_Command* c = k.make(ctx);
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(IMG_Command_IsValid(c));
        EXPECT_EQ(c->code, k.code);
        EXPECT_EQ(c->classMask, k.classMask);
        // Counts distinct codes, not rows: four codes appear twice, so 35 rows give 31. Adding a
        // kind with a new code means raising the number at the end of this test.
        if (std::find(seen.begin(), seen.end(), k.code) == seen.end()) {
            seen.push_back(k.code), ++codes;
        }
        // Must be read before the first replay; after the final hand-over the fields are null and
        // the original addresses could no longer be compared.
        const std::vector<const void*> own = Addresses(k.owned(c));

        for (int round = 0; round < 2; ++round) {
            // Round 0 without hand-over; round 1 with hand-over but two holders.
            IMG_Command* extra = nullptr;
            if (round == 1) {
                // The second reference is what turns hand-over off: emptying the record would take
                // the buffers away from the other holder. The replay must therefore behave as in
                // round 0, although `round` passes 1.
                ASSERT_EQ(IMG_Command_AddRef(&extra, c), 0);
            }
            calls.clear();
            Log().clear();
            ASSERT_EQ(c->Execute(c, f(), round), 0);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].slot, k.slot);
            EXPECT_EQ(Addresses(k.owned(c)), own) << "the command keeps its buffers";
            if (!own.empty()) {
                ASSERT_EQ(Log().size(), 1u);
                const auto& got = Log()[0].buffers;
                // Walks the command's buffers in step with the non-null ones received, so a buffer
                // that arrives out of order or with other bytes fails at its index.
                size_t j = 0;
                for (const Buffer& b : got) {
                    // A slot can report a null buffer, for example for an image without mask data.
                    // Such an entry has no owned counterpart and must not advance j.
                    if (b.address == nullptr) {
                        continue;
                    }
                    ASSERT_LT(j, own.size());
                    EXPECT_NE(b.address, own[j]) << "a copy, not the command's buffer";
                    EXPECT_EQ(std::memcmp(b.bytes.data(), own[j], b.bytes.size()), 0);
                    ++j;
                }
                // Without this a replay that dropped a trailing buffer would pass, since the loop
                // only checks those that arrived.
                EXPECT_EQ(j, own.size());
            }
            if (extra != nullptr) {
                // Returns the count to 1 before the next replay, which needs a single holder for
                // the hand-over to take effect.
                EXPECT_EQ(IMG_Command_Release(extra), 0);
            }
        }

        calls.clear();
        Log().clear();
        // Third replay of the same record, now with hand-over and one holder. It can still succeed
        // only because the two rounds before left the buffers in place.
        ASSERT_EQ(c->Execute(c, f(), 1), 0);
        if (!own.empty()) {
            std::vector<const void*> got;
            for (const Buffer& b : Log()[0].buffers) {
                if (b.address != nullptr) {
                    got.push_back(b.address);
                }
            }
            // Equal addresses in equal order show that the buffers moved instead of being copied.
            // Here the addresses are only compared, not read through, because they no longer
            // belong to the command.
            EXPECT_EQ(got, own) << "the command's own buffers moved";
            for (const void* p : Addresses(k.owned(c))) {
                EXPECT_EQ(p, nullptr);
            }
        }
        EXPECT_EQ(IMG_Command_Release(c), 0);
        // Balances only if the receiver has already given back what it was handed: moved buffers
        // no longer go with the command. Checking inside the loop ties a leak to the row that
        // caused it.
        EXPECT_EQ(memory.FreeBytes(), freeBefore) << "nothing left behind";
    }
    EXPECT_EQ(codes, 31);
}

// Kinds whose replay needs data refuse once hand-over emptied them; the
// raster pattern sends a fresh copy every time; AddLinePath lends its points
// and frees them after a hand-over replay by its only holder.
TEST_F(Fixture, ReplayAfterHandOverAndBorrowedPoints) {
    IMG_Command* line = IMG_Command_DrawLine_Create(ctx, 2, Given<IMG_Point>(ctx, {P1, P2}));
    // The single holder gives its points away here, so the record stays valid but empty. The next
    // Execute must report -1 instead of calling the slot with a count of 2 and no points.
    ASSERT_EQ(line->Execute(line, f(), 1), 0);
    EXPECT_EQ(line->Execute(line, f(), 0), -1) << "no points left";
    EXPECT_EQ(IMG_Command_Release(line), 0);

    IMG_Point* points = Given<IMG_Point>(ctx, {P1, P2});
    IMG_Command* path = IMG_Command_AddLinePath_Create(ctx, 2, points);
    // Two rounds, because one would not show that lending leaves the points in place: the second
    // replay must deliver the same address again.
    for (int i = 0; i < 2; ++i) {
        Log().clear();
        ASSERT_EQ(path->Execute(path, f(), 0), 0);
        EXPECT_EQ(Log()[0].buffers[0].address, points) << "lent, not copied";
    }
    // Lending ends here. The slot does not take the points over, so the command itself frees them
    // after the call and clears its field, and the following replay has nothing to send.
    ASSERT_EQ(path->Execute(path, f(), 1), 0);
    EXPECT_EQ(reinterpret_cast<IMG_Command_AddLinePath*>(path)->points, nullptr);
    EXPECT_EQ(path->Execute(path, f(), 0), -1);
    EXPECT_EQ(IMG_Command_Release(path), 0);

    // A failing slot leaves the points with the command.
    IMG_Command* kept = IMG_Command_AddLinePath_Create(ctx, 2, Given<IMG_Point>(ctx, {P1, P2}));
    // Replaces the slot for the rest of this test. It returns -1 without using the points, so
    // freeing them would have to come from Execute, which must do that only after the slot has
    // succeeded.
    sink->base.ops.AddLinePath = [](IMG_CommandFilter*, IMG_Point*, uint32_t) { return -1; };
    EXPECT_EQ(kept->Execute(kept, f(), 1), -1);
    EXPECT_NE(reinterpret_cast<IMG_Command_AddLinePath*>(kept)->points, nullptr);
    EXPECT_EQ(IMG_Command_Release(kept), 0);

    const IMG_RasterPatternDescriptor d = RasterPattern();
    IMG_Command* raster = IMG_Command_SetRasterPattern_Create(ctx, 0, &d, kBits);
    const void* own = reinterpret_cast<IMG_Command_SetRasterPattern*>(raster)->data;
    Log().clear();
    // Hand-over is requested twice on purpose. A kind that moved its data would refuse the second
    // call; this one must deliver two buffers that both differ from its own.
    ASSERT_EQ(raster->Execute(raster, f(), 1), 0);
    ASSERT_EQ(raster->Execute(raster, f(), 1), 0);
    ASSERT_EQ(Log().size(), 2u);
    EXPECT_NE(Log()[0].buffers[0].address, own);
    EXPECT_NE(Log()[1].buffers[0].address, own);
    EXPECT_EQ(Log()[1].buffers[0].bytes, std::vector<uint8_t>(kBits, kBits + 2));
    // The record still points at the same data after two hand-over replays, which is why Release,
    // and not the receiver, has to free it.
    EXPECT_EQ(reinterpret_cast<IMG_Command_SetRasterPattern*>(raster)->data, own);
    EXPECT_EQ(IMG_Command_Release(raster), 0);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Replay details: a Bezier without start point starts at 0,0; a rectangle
// set replays with keepArrays 1; a set recorded in copy mode with zero
// blocks replays without block arrays; a hatch recorded with pattern
// identity 7 replays with 0; line styles 0 and 1 send no dashes.
TEST_F(Fixture, ReplayArguments) {
    IMG_Command* b = IMG_Command_Bezier_Create(ctx, nullptr, Given<IMG_Point>(ctx, {P1, P2, P1}),
                                               1, 1);
    ASSERT_EQ(b->Execute(b, f(), 0), 0);
    // The start point is the first argument the receiver writes down, so the first 5 characters
    // are exactly "(0,0)".
    EXPECT_EQ(calls.back().args.substr(0, 5), "(0,0)");
    IMG_Command_Release(b);

    // The block arrays are passed although the block count is 0. The record must drop them and
    // keep null, while the two columns still get their x and widths.
    IMG_Command* set = IMG_Command_DrawRectangleSet_Create(ctx, 2, 0, 1.0f, g_lines, g_columns,
                                                           g_heights, g_x, g_widths, 0);
    auto* r = reinterpret_cast<IMG_Command_DrawRectangleSet*>(set);
    EXPECT_EQ(r->lines, nullptr);
    EXPECT_EQ(r->columns, nullptr);
    EXPECT_EQ(r->heights, nullptr);
    ASSERT_EQ(set->Execute(set, f(), 0), 0);
    // The 20 characters cover column count 2, block count 0, the value 1 and three null block
    // arrays. The last two characters, checked next, are the flag that replay sends as 1 although
    // the set was created with 0.
    EXPECT_EQ(calls.back().args.substr(0, 20), "2,0,1,null,null,null");
    EXPECT_EQ(calls.back().args.substr(calls.back().args.size() - 2), ",1");
    IMG_Command_Release(set);

    const IMG_HatchPatternDescriptor h = Hatch(7);
    IMG_Command* hatch = IMG_Command_SetHatchPattern_Create(ctx, 0, &h);
    const IMG_HatchPatternDescriptor h0 = Hatch(0);
    IMG_Command* hatch0 = IMG_Command_SetHatchPattern_Create(ctx, 0, &h0);
    // The check sits in the replaced slot: it accepts only serial 0, so an Execute result of 0
    // proves that the recorded 7 was cleared on the way. A function without captures is needed
    // because the table holds plain function pointers.
    sink->base.ops.SetHatchPattern = [](IMG_CommandFilter*, int32_t,
                                        IMG_HatchPatternDescriptor* r) {
        return r->serial == 0 ? 0 : -1;
    };
    EXPECT_EQ(hatch->Execute(hatch, f(), 0), 0);
    uint8_t equal = 0;
    // The records differ only in their serial, 7 against 0, and must still be equal, in line with
    // a replay that sends 0 for both.
    ASSERT_EQ(hatch->Compare(hatch, hatch0, &equal), 0);
    EXPECT_TRUE(equal);
    IMG_Command_Release(hatch);
    IMG_Command_Release(hatch0);

    float dashes[2] = {1, 2};
    // Style 1 is given a value of 3, a count of 2 and an array on the stack. The receiver must see
    // 0, 0 and null, and releasing the command must not try to free the array.
    IMG_Command* solid = IMG_Command_SetLineStyle_Create(ctx, 1, 3.0f, 2, dashes);
    calls.clear();
    ASSERT_EQ(solid->Execute(solid, f(), 1), 0);
    EXPECT_EQ(calls.back().args, "1,0,0,null");
    IMG_Command_Release(solid);
    // Creation accepts a dashed style without dashes; the refusal comes at replay. A caller
    // therefore cannot take a non-null command as proof that it can be replayed.
    IMG_Command* dashed = IMG_Command_SetLineStyle_Create(ctx, 4, 3.0f, 0, nullptr);
    EXPECT_EQ(dashed->Execute(dashed, f(), 0), -1) << "styles 2 to 6 need dashes";
    IMG_Command_Release(dashed);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Equal and unequal pairs from the comparison rules.
TEST_F(Fixture, CompareTable) {
    // The lambdas below need a local to capture by value; the fixture's `ctx` is a member and
    // would need `this`.
    IMG_JobContext* c = ctx;
    // The same first byte and different second and third bytes: equal when only one byte counts,
    // as for grey, and different when all three do, as for RGB.
    const IMG_SolidColor g1{{10, 1, 2}}, g2{{10, 3, 4}};
    auto style6 = [c](float last) {
        return IMG_Command_SetLineStyle_Create(c, 6, 1, 3, Given<float>(c, {1, 2, last}));
    };
    // Builds images that differ in one respect at a time: the ownership flags, the first data byte
    // or the scale. The data array is a local, so the command must hold a copy when the comparison
    // runs.
    auto image = [c](uint8_t owns, uint8_t byte, float a) {
        IMG_ImageDescriptor d = ImageRecord();
        d.ownsData = owns, d.ownsPalette = owns, d.a = a;
        uint8_t data[8] = {byte, 1, 1, 0, 1, 0, 0, 1};
        return IMG_Command_DrawImage_Create(c, &d, nullptr, (void*)kPalette, data, 0);
    };
    // Varies the bits and the polarity separately, because the comparison ignores the first and
    // respects the second.
    auto mask = [c](uint8_t bits, uint32_t polarity) {
        IMG_ImageMaskDescriptor d = MaskRecord();
        d.invertedPolarity = polarity;
        uint8_t data[2] = {bits, bits};
        return IMG_Command_DrawImageMask_Create(c, &d, data, 0);
    };
    auto raster = [c](int32_t target) {
        const IMG_RasterPatternDescriptor d = RasterPattern();
        return IMG_Command_SetRasterPattern_Create(c, target, &d, kBits);
    };
    // Changes only the second background byte. In space 1 that byte is ignored, so 7 and 8 are
    // equal; in space 0 it counts and they differ.
    auto maskPattern = [c](uint8_t bg2, uint32_t space) {
        IMG_MaskPatternDescriptor d = MaskPattern();
        d.backgroundSpace = space, d.background[1] = bg2;
        return IMG_Command_SetMaskPattern_Create(c, 0, &d, (void*)kBits, 0);
    };
    auto rect = [c](float x) {
        const IMG_Point p{x, 0};
        return IMG_Command_AddRectanglePath_Create(c, &p);
    };
    struct Pair {
        const char* what;
        IMG_Command* a;
        IMG_Command* b;
        bool equal;
    };
    // All commands are created while this array is initialised, before the first comparison, and
    // released pair by pair in the loop. Several rows pair different kinds of the same record
    // size, so that neither size nor content alone can decide equality: the code has to be looked
    // at.
    const Pair pairs[] = {
        {"style 1 ignores dashes", IMG_Command_SetLineStyle_Create(c, 1, 5, 0, nullptr),
         IMG_Command_SetLineStyle_Create(c, 1, 9, 0, nullptr), true},
        {"style 6 last dash differs", style6(3), style6(4), false},
        {"style 6 same dashes", style6(3), style6(3), true},
        {"grey colours compare one byte", IMG_Command_SetSolidColor_Create(c, 0, 1, &g1),
         IMG_Command_SetSolidColor_Create(c, 0, 1, &g2), true},
        {"RGB colours compare three", IMG_Command_SetSolidColor_Create(c, 0, 0, &g1),
         IMG_Command_SetSolidColor_Create(c, 0, 0, &g2), false},
        {"colour targets differ", IMG_Command_SetSolidColor_Create(c, 0, 0, &g1),
         IMG_Command_SetSolidColor_Create(c, 1, 0, &g1), false},
        {"raster same target", raster(0), raster(0), true},
        {"raster other target", raster(0), raster(1), false},
        {"mask pattern grey background ignores bytes 2, 3", maskPattern(7, 1), maskPattern(8, 1),
         true},
        {"mask pattern RGB background", maskPattern(7, 0), maskPattern(8, 0), false},
        {"images differ only in ownership flags", image(0, 5, 0.5f), image(1, 5, 0.5f), true},
        {"image data differs", image(0, 5, 0.5f), image(0, 6, 0.5f), false},
        {"image scale differs", image(0, 5, 0.5f), image(0, 5, 0.25f), false},
        {"image masks: bits not compared", mask(0xAA, 0), mask(0x55, 0), true},
        {"image masks: polarity compared", mask(0xAA, 0), mask(0xAA, 1), false},
        {"circle drawn vs path", IMG_Command_Circle_Create(c, &P1, 5, 0, 90, 2, 1),
         IMG_Command_Circle_Create(c, &P1, 5, 0, 90, 2, 0), false},
        {"round rectangles", IMG_Command_RoundRectangle_Create(c, &P1, &P2, 1, 2, 1),
         IMG_Command_RoundRectangle_Create(c, &P1, &P2, 1, 2, 1), true},
        {"-0 equals 0", rect(-0.0f), rect(0.0f), true},
        {"NaN equals nothing", rect(NAN), rect(NAN), false},
        {"AddRectanglePath vs empty AddLinePath (same size)", rect(0),
         IMG_Command_AddLinePath_Create(c, 0, nullptr), false},
        {"ClipPath mode not compared", IMG_Command_ClipPath_Create(c, 1),
         IMG_Command_ClipPath_Create(c, 2), true},
        {"rectangle clip mode compared", IMG_Command_SetRectangleClip_Create(c, 1, &P1, &P2),
         IMG_Command_SetRectangleClip_Create(c, 2, &P1, &P2), false},
        {"draw lines", IMG_Command_DrawLine_Create(c, 2, Given<IMG_Point>(c, {P1, P2})),
         IMG_Command_DrawLine_Create(c, 2, Given<IMG_Point>(c, {P1, P1})), false},
        {"beziers with start", IMG_Command_Bezier_Create(c, &P1, Given<IMG_Point>(c, {P1, P2, P1}),
                                                         1, 1),
         IMG_Command_Bezier_Create(c, nullptr, Given<IMG_Point>(c, {P1, P2, P1}), 1, 1), false},
        {"scanlines", IMG_Command_DrawScanline_Create(c, 1, Given<IMG_Point>(c, {P1}),
                                                      Given<uint16_t>(c, {3})),
         IMG_Command_DrawScanline_Create(c, 1, Given<IMG_Point>(c, {P1}),
                                         Given<uint16_t>(c, {4})),
         false},
        {"rectangle sets", IMG_Command_DrawRectangleSet_Create(c, 2, 1, 7.0f, g_lines, g_columns,
                                                               g_heights, g_x, g_widths, 0),
         IMG_Command_DrawRectangleSet_Create(c, 2, 1, 7.0f, g_lines, g_columns, g_heights, g_x,
                                             g_widths, 0),
         true},
        {"matrices", IMG_Command_SetMatrix_Create(c, kMatrix),
         IMG_Command_SetMatrix_Create(c, kMatrix), true},
        {"miter limits", IMG_Command_SetMiterLimit_Create(c, 2),
         IMG_Command_SetMiterLimit_Create(c, 3), false},
        {"fill vs draw mode (same size)", IMG_Command_SetFillRule_Create(c, 1),
         IMG_Command_SetDrawMode_Create(c, 1), false},
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.what);
        ASSERT_NE(p.a, nullptr);
        ASSERT_NE(p.b, nullptr);
        // Starts at 2, which is neither answer, so a Compare that returns 0 without writing its
        // result fails the check.
        uint8_t equal = 2;
        // Unequal commands are not an error: the return value stays 0 and the answer comes through
        // `equal`.
        ASSERT_EQ(p.a->Compare(p.a, p.b, &equal), 0);
        EXPECT_EQ(equal, p.equal ? 1 : 0);
        IMG_Command_Release(p.a);
        IMG_Command_Release(p.b);
    }
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Sizes from the kinds' formulas, and the image estimate's guards.
TEST_F(Fixture, SizeEstimates) {
    IMG_ImageDescriptor d{};
    // A scale below 1 enlarges the estimate: 1000 / 0.25 = 4000, plus 132, gives 4132. The other
    // scale, 2, does not reduce it.
    d.a = 0.25f, d.d = 2, d.imageSize = 1000;
    EXPECT_EQ(IMG_Command_DrawImage_EstimateSize(&d), 4132u);
    // Zero and infinity must not scale at all; dividing by them would give infinity or 0. What
    // remains is the plain sum 1000 + 10 + 6 + 132 = 1148.
    d.a = 0, d.d = INFINITY, d.paletteByteSize = 6, d.maskSize = 10;
    EXPECT_EQ(IMG_Command_DrawImage_EstimateSize(&d), 1000u + 10 + 6 + 132);
    // Palette and mask size are still set from the step before. Dividing by 1e-30 goes far beyond
    // 32 bits, so the result must stop at the largest value instead of wrapping to a small one.
    d.a = 1e-30f, d.imageSize = 0xFFFFFFFF;
    EXPECT_EQ(IMG_Command_DrawImage_EstimateSize(&d), 0xFFFFFFFFu) << "saturates";
    // The image size is still 0xFFFFFFFF. Even if NaN leaves it unscaled, the added sizes push the
    // sum over 32 bits, so it has to saturate here too.
    d.a = NAN;
    EXPECT_EQ(IMG_Command_DrawImage_EstimateSize(&d), 0xFFFFFFFFu);

    // The arrays are null because size follows from the counts alone. For points it fits 32 bytes
    // plus 8 for each: 32 + 3 * 8 = 56 for the line with three, 32 + 4 * 8 = 64 for the path with
    // four. These commands are released without being replayed.
    struct Case {
        IMG_Command* c;
        uint32_t size;
    } cases[] = {
        {IMG_Command_DrawLine_Create(ctx, 3, nullptr), 56},
        {IMG_Command_DrawScanline_Create(ctx, 2, nullptr, nullptr), 56},
        {IMG_Command_DrawRectangleSet_Create(ctx, 3, 2, 0, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, 1),
         112},
        {IMG_Command_SetLineStyle_Create(ctx, 1, 0, 0, nullptr), 40},
        {IMG_Command_AddLinePath_Create(ctx, 4, nullptr), 64},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.c, nullptr);
        EXPECT_EQ(k.c->size, k.size);
        IMG_Command_Release(k.c);
    }
}

// References: 127 is the limit; Assign keeps counts straight; a default
// Release reached with references left refuses.
TEST_F(Fixture, ReferenceLimitAndAssign) {
    IMG_Command* c = IMG_Command_InitPath_Create(ctx);
    // Creation already counts as one reference, so 126 more reach the limit of 127.
    std::vector<IMG_Command*> holders(126);
    for (IMG_Command*& h : holders) {
        ASSERT_EQ(IMG_Command_AddRef(&h, c), 0);
    }
    EXPECT_EQ(c->references, 127);
    IMG_Command* more = nullptr;
    // At the limit neither AddRef nor Assign may change the count or write the target pointer. A
    // target that was set without a counted reference would later release one too many.
    EXPECT_EQ(IMG_Command_AddRef(&more, c), -1);
    EXPECT_EQ(IMG_Command_Assign(&more, c), -1);
    EXPECT_EQ(c->references, 127);
    EXPECT_EQ(more, nullptr);
    // Calls the record's own operation directly, not IMG_Command_Release, which the loop below
    // uses to give back one reference at a time. Directly called, it must refuse while holders
    // exist, or their pointers would dangle.
    EXPECT_EQ(c->Release(c), -1) << "references remain";
    for (IMG_Command* h : holders) {
        IMG_Command_Release(h);
    }

    IMG_Command* d = IMG_Command_ClosePath_Create(ctx);
    IMG_Command* slot = nullptr;
    ASSERT_EQ(IMG_Command_Assign(&slot, c), 0);
    EXPECT_EQ(c->references, 2);
    ASSERT_EQ(IMG_Command_Assign(&slot, c), 0);
    EXPECT_EQ(c->references, 2) << "same command: nothing happens";
    // Replacing c by d moves the slot's reference: c goes from 2 to 1 and d from 1 to 2. Assigning
    // null afterwards only drops the one on d.
    ASSERT_EQ(IMG_Command_Assign(&slot, d), 0);
    EXPECT_EQ(c->references, 1);
    EXPECT_EQ(d->references, 2);
    ASSERT_EQ(IMG_Command_Assign(&slot, nullptr), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(d->references, 1);
    EXPECT_EQ(IMG_Command_Assign(nullptr, c), -1);
    IMG_Command_Release(c);
    IMG_Command_Release(d);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// A failed third copy of a rectangle set's replay frees the two copies made
// and leaves the command whole; a failed copy at creation frees all.
TEST_F(Fixture, FailedCopiesLeaveCommandsWhole) {
    IMG_Command* set = IMG_Command_DrawRectangleSet_Create(ctx, 2, 1, 7.0f, g_lines, g_columns,
                                                           g_heights, g_x, g_widths, 0);
    auto* r = reinterpret_cast<IMG_Command_DrawRectangleSet*>(set);
    // The original addresses, to prove after the failure that the record was neither emptied nor
    // given new arrays.
    const std::vector<const void*> arrays = {r->lines, r->columns, r->heights, r->x, r->widths};
    const uint64_t before = memory.FreeBytes();
    // Armed after creation, so that counting starts with the replay: copies one and two succeed
    // and the third fails. Setting 0 afterwards switches the failure off, which the repeated
    // Execute needs.
    SYS_FailNthJobAllocation(ctx->jobMemory, 3);
    calls.clear();
    EXPECT_EQ(set->Execute(set, f(), 0), -1);
    SYS_FailNthJobAllocation(ctx->jobMemory, 0);
    EXPECT_TRUE(calls.empty()) << "the slot was not called";
    EXPECT_EQ(memory.FreeBytes(), before) << "the two copies were freed";
    EXPECT_EQ((std::vector<const void*>{r->lines, r->columns, r->heights, r->x, r->widths}),
              arrays);
    ASSERT_EQ(set->Execute(set, f(), 0), 0) << "still replayable";
    IMG_Command_Release(set);

    // Six allocations belong to one creation, the record and its five arrays. Each n stops it at a
    // different point, so a different number of earlier pieces has to be given back.
    for (uint64_t n = 1; n <= 6; ++n) {
        SYS_FailNthJobAllocation(ctx->jobMemory, n);
        IMG_Command* made = IMG_Command_DrawRectangleSet_Create(ctx, 2, 1, 7.0f, g_lines,
                                                                g_columns, g_heights, g_x,
                                                                g_widths, 0);
        SYS_FailNthJobAllocation(ctx->jobMemory, 0);
        EXPECT_EQ(made, nullptr) << "record and five copies: each one fails the creation " << n;
        if (made != nullptr) {
            IMG_Command_Release(made);
        }
        EXPECT_EQ(memory.FreeBytes(), freeBefore) << n;
    }
}

// Invalid commands and arguments are refused without effect.
TEST_F(Fixture, Refusals) {
    EXPECT_EQ(IMG_Command_InitPath_Create(nullptr), nullptr);
    EXPECT_EQ(IMG_Command_Bezier_Create(ctx, nullptr, nullptr, 1, 1), nullptr);
    // Lives on the stack, so a refused creation must leave the array alone: taking it over and
    // freeing it would corrupt the job memory.
    IMG_Point pts[3] = {};
    EXPECT_EQ(IMG_Command_Bezier_Create(ctx, nullptr, pts, 0, 1), nullptr);
    // The last argument chooses between the drawn and the path form, so only 0 and 1 are accepted;
    // 2 is refused.
    EXPECT_EQ(IMG_Command_Bezier_Create(ctx, nullptr, pts, 1, 2), nullptr);
    IMG_Command* c = IMG_Command_InitPath_Create(ctx);
    EXPECT_EQ(c->Execute(c, nullptr, 0), -1);
    // Damages the record by hand. With a negative count Compare and Release must both refuse, so
    // the command survives, and the count is put back to 1 below so that it can be released at the
    // end.
    c->references = -1;
    EXPECT_FALSE(IMG_Command_IsValid(c));
    uint8_t equal = 0;
    EXPECT_EQ(c->Compare(c, c, &equal), -1);
    EXPECT_EQ(IMG_Command_Release(c), -1);
    c->references = 1;
    c->classMask = 24;
    EXPECT_FALSE(IMG_Command_IsValid(c)) << "class 8|16 is not a class";
    // Every class byte: a colour or attribute bit (with anything else), or
    // clip, drawing, image or path alone.
    for (uint32_t mask = 0; mask < 256; ++mask) {
        c->classMask = uint8_t(mask);
        // Bit 2 or 4 makes the byte valid whatever else is set; without them exactly one of 8, 16,
        // 32 or 64 is required. So 24 (8 and 16) is refused, 26 (24 plus bit 2) is accepted, and
        // 0, 1 and 128 are refused.
        const bool want = (mask & 6) != 0 || mask == 8 || mask == 16 || mask == 32 || mask == 64;
        EXPECT_EQ(IMG_Command_IsValid(c), want) << "class " << mask;
    }
    // Restores the class of an InitPath command. The loop leaves 255 behind, which is valid but
    // not what this kind is created with.
    c->classMask = 64;
    EXPECT_EQ(IMG_Command_Release(c), 0);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// The re-install pass restores every kind's operations by its code.
TEST_F(Fixture, ReinstallByCode) {
    for (const Kind& k : AllKinds()) {
        SCOPED_TRACE(k.name);
        IMG_Command* c = k.make(ctx);
        // The pointers that creation installed are the reference: the pass must arrive at the same
        // ones from the code alone.
        const auto compare = c->Compare;
        const auto execute = c->Execute;
        const auto release = c->Release;
        c->Compare = IMG_Command_IsSameKind;
        c->Execute = [](IMG_Command*, IMG_CommandFilter*, int32_t) { return -7; };
        c->Release = IMG_Command_DefaultRelease;
        ASSERT_EQ(IMG_Command_SetOperations(c), 0);
        EXPECT_EQ(c->Compare, compare);
        EXPECT_EQ(c->Execute, execute);
        EXPECT_EQ(c->Release, release);
        // Runs through the restored Release. A kind with buffers would otherwise be released by
        // the default one, which the memory check at the end is there to notice.
        IMG_Command_Release(c);
    }
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// --- The command list ---------------------------------------------------------------------------

TEST_F(Fixture, ListBlocksIteratorsAndFind) {
    // Walks a list across a block boundary, removes entries while iterating, searches it and
    // destroys it. The vector keeps every command, since the list takes no references and removal
    // does not release.
    IMG_CommandList* list = IMG_CommandList_Create(ctx);
    std::vector<IMG_Command*> commands;
    // 129 is one more than a block holds, the smallest number that needs two blocks.
    for (int i = 0; i < 129; ++i) {
        // x carries the index, so the predicate further down can pick an entry by its position in
        // the list.
        const IMG_Point p{float(i), 0};
        commands.push_back(IMG_Command_MovePoint_Create(ctx, &p));
        ASSERT_EQ(IMG_CommandList_Append(list, commands.back()), 0);
    }
    EXPECT_EQ(list->count, 129u);
    ASSERT_NE(list->blocks, nullptr);
    ASSERT_NE(list->blocks->next, nullptr) << "the 129th entry starts a second block";
    // The newest block is at the head: it holds the single entry 128, and the full block follows
    // it. Code that walks `blocks` from the head therefore does not see the entries in list order.
    EXPECT_EQ(list->blocks->used, 1);
    EXPECT_EQ(list->blocks->next->next, nullptr);

    // Remove every odd entry through an iterator; Next continues after it.
    IMG_CommandListIterator it;
    IMG_CommandListIterator_Init(&it, ctx, list);
    IMG_CommandListIterator_Begin(&it);
    int index = 0;
    std::vector<IMG_Command*> visited;
    while (!IMG_CommandListIterator_IsEnd(&it)) {
        // Read before a possible Remove, while the iterator still stands on the entry.
        visited.push_back(IMG_CommandListIterator_Command(&it));
        if (index % 2 == 1) {
            IMG_CommandListIterator_Remove(&it);
            EXPECT_FALSE(IMG_CommandListIterator_IsEnd(&it) && index != 128);
        }
        IMG_CommandListIterator_Next(&it);
        ++index;
    }
    // All 129 commands in their original order, although 64 were removed on the way: removing an
    // entry neither skips its successor nor visits one twice, not even at the block boundary.
    EXPECT_EQ(visited, commands);
    // The odd indices from 1 to 127 are 64 entries, and 129 - 64 = 65.
    EXPECT_EQ(list->count, 65u);
    IMG_Command* last = nullptr;
    IMG_CommandList_Last(list, &last);
    EXPECT_EQ(last, commands[128]);

    // Find: the first entry with x >= 10; from equal to to finds nothing.
    IMG_CommandPredicate atLeast10{nullptr,
                                   [](IMG_CommandPredicate*, IMG_Command* c, uint8_t* found) {
                                       *found = reinterpret_cast<IMG_Command_PathPoint*>(c)
                                                    ->point.x >= 10;
                                       return 0;
                                   },
                                   nullptr, 0};
    IMG_CommandPredicate* members[1] = {&atLeast10};
    IMG_CommandPredicate any{};
    // With one member the combined predicate must give the same answer as `atLeast10`, so this
    // checks that the member is called and its result passed on.
    ASSERT_EQ(IMG_CommandPredicate_InitAnyOf(&any, nullptr, members, 1), 0);
    // A position whose entry is null stands for the end, so `end` makes the search run through the
    // whole list.
    IMG_CommandListPosition from{}, end{list, nullptr}, found{};
    IMG_CommandListPosition_Begin(&from, list);
    ASSERT_EQ(IMG_CommandList_Find(list, &from, &end, &any, &found), 0);
    // Entry 10 has an even index and so survived the removals; 11 would be the next by value but
    // is gone.
    EXPECT_EQ(IMG_CommandListPosition_Command(&found), commands[10]);
    // An empty range, although the entry at its start matches the predicate: the end is tested
    // before the entry. `found` is input and output at once, so Find must cope with the result
    // overwriting its bounds.
    ASSERT_EQ(IMG_CommandList_Find(list, &found, &found, &any, &found), 0);
    EXPECT_TRUE(IMG_CommandListPosition_IsEnd(&found));

    // Removing the last entry makes the previous one last.
    IMG_CommandListIterator_Begin(&it);
    while (IMG_CommandListIterator_Command(&it) != commands[128]) {
        IMG_CommandListIterator_Next(&it);
    }
    IMG_CommandListIterator_Remove(&it);
    IMG_CommandList_Last(list, &last);
    // 126 and not 127, because 127 was removed in the first pass.
    EXPECT_EQ(last, commands[126]);

    const uint64_t withList = memory.FreeBytes();
    EXPECT_EQ(IMG_CommandList_Destroy(list), 0);
    EXPECT_GT(memory.FreeBytes(), withList);
    for (IMG_Command* c : commands) {
        EXPECT_EQ(c->references, 1) << "the list holds no references";
        IMG_Command_Release(c);
    }
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Equality first looks at the records' identity and calls Compare only for different ones;
// different lengths make lists unequal.
TEST_F(Fixture, ListEquality) {
    IMG_CommandList* a = IMG_CommandList_Create(ctx);
    IMG_CommandList* b = IMG_CommandList_Create(ctx);
    IMG_Command* m1 = IMG_Command_MovePoint_Create(ctx, &P1);
    IMG_Command* m2 = IMG_Command_MovePoint_Create(ctx, &P1);
    int compares = 0;
    // A lambda that becomes a plain function pointer cannot capture, so the count is reached
    // through a static pointer. It is set again on each run, because the counter it points to is a
    // local.
    static int* counter = nullptr;
    counter = &compares;
    // Only m1 counts its calls. In the second comparison list a supplies m1 and b supplies m2, so
    // a count of 1 also shows that the entry of the first list is the one whose Compare runs.
    m1->Compare = [](IMG_Command* x, IMG_Command* y, uint8_t* e) {
        ++*counter;
        return IMG_Command_IsSameKind(x, y, e);
    };
    IMG_CommandList_Append(a, m1);
    IMG_CommandList_Append(b, m1);
    uint8_t equal = 0;
    ASSERT_EQ(IMG_CommandList_IsEqual(a, b, &equal), 0);
    EXPECT_TRUE(equal);
    EXPECT_EQ(compares, 0) << "same records need no Compare";
    // Now a is {m1, m1} and b is {m1, m2}. The first pair is one record and is skipped, the second
    // is two records with equal points, which gives exactly one call.
    IMG_CommandList_Append(a, m1);
    IMG_CommandList_Append(b, m2);
    ASSERT_EQ(IMG_CommandList_IsEqual(a, b, &equal), 0);
    EXPECT_TRUE(equal);
    EXPECT_EQ(compares, 1);
    IMG_CommandList_Append(a, m2);
    ASSERT_EQ(IMG_CommandList_IsEqual(a, b, &equal), 0);
    EXPECT_FALSE(equal) << "lengths differ";
    IMG_Command* first = nullptr;
    // Hands back the pointer without touching the reference count: m1 is released once at the end,
    // and the memory still balances.
    ASSERT_EQ(IMG_CommandList_RemoveFirst(b, &first), 0);
    EXPECT_EQ(first, m1);
    EXPECT_EQ(b->count, 1u);
    IMG_CommandList_Destroy(a);
    IMG_CommandList_Destroy(b);
    IMG_Command_Release(m1);
    IMG_Command_Release(m2);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// --- Path and clip storage ----------------------------------------------------------------------

namespace {

// Reduces the recorded calls to their slot numbers, so that a whole replay order can be compared
// at once.
std::vector<int> Slots(const std::vector<RecordedCall>& calls) {
    std::vector<int> out;
    for (const RecordedCall& c : calls) {
        out.push_back(c.slot);
    }
    return out;
}

} // namespace

// Follows one clip storage through its life. It keeps a restart transform and a list of commands;
// replay sends the transform first and then the list, and InitClip shortens the list again.
TEST_F(Fixture, ClipStorageRestartsAndTransforms) {
    const float m0[6] = {1, 0, 0, 1, 0, 0};
    const float m1[6] = {2, 0, 0, 2, 0, 0};
    IMG_Command* M0 = IMG_Command_SetMatrix_Create(ctx, m0);
    IMG_Command* M1 = IMG_Command_SetMatrix_Create(ctx, m1);
    // The same values as M1 in a second record, to tell comparison by content from comparison by
    // address.
    IMG_Command* M1b = IMG_Command_SetMatrix_Create(ctx, m1);
    IMG_CurrentClipStorage* clip = IMG_CurrentClipStorage_Create(ctx, M0);
    ASSERT_NE(clip, nullptr);

    calls.clear();
    ASSERT_EQ(IMG_CurrentClipStorage_Replay(clip, f()), 0);
    EXPECT_EQ(Slots(calls), std::vector<int>{IMG_SLOT_SetMatrix}) << "a fresh clip: M only";

    ASSERT_EQ(IMG_CurrentClipStorage_SetMatrix(clip, M0), 0);
    // M0 is already in force as the restart transform, so recording it again would add nothing to
    // a replay.
    EXPECT_EQ(IMG_PathCommandStorage_Count(clip->commands), 0u) << "equal transform: nothing";
    ASSERT_EQ(IMG_CurrentClipStorage_SetMatrix(clip, M1), 0);
    ASSERT_EQ(IMG_CurrentClipStorage_SetMatrix(clip, M1b), 0);
    // M1 differs from M0 and is recorded; M1b has the same content as M1, now the current
    // transform, and is dropped.
    EXPECT_EQ(IMG_PathCommandStorage_Count(clip->commands), 1u) << "two equal changes: one";

    IMG_Command* r3 = IMG_Command_SetRectangleClip_Create(ctx, 3, &P1, &P2);
    // Mode 3 is refused before anything is stored, so the count stays at 1.
    EXPECT_EQ(IMG_CurrentClipStorage_SetRectangleClip(clip, r3), -1);
    EXPECT_EQ(IMG_PathCommandStorage_Count(clip->commands), 1u);
    IMG_Command* r1 = IMG_Command_SetRectangleClip_Create(ctx, 1, &P1, &P2);
    ASSERT_EQ(IMG_CurrentClipStorage_SetRectangleClip(clip, r1), 0);
    // Unlike equal transforms, equal rectangle clips are both kept, even as the same record: 1 + 2
    // = 3.
    ASSERT_EQ(IMG_CurrentClipStorage_SetRectangleClip(clip, r1), 0);
    EXPECT_EQ(IMG_PathCommandStorage_Count(clip->commands), 3u);

    // ClipPath mode 1 moves the path's four commands in, then itself.
    IMG_PathCommandStorage* path = IMG_PathCommandStorage_Create(ctx);
    IMG_Command* pc[4] = {IMG_Command_InitPath_Create(ctx), IMG_Command_MovePoint_Create(ctx, &P1),
                          IMG_Command_AddRectanglePath_Create(ctx, &P2),
                          IMG_Command_ClosePath_Create(ctx)};
    for (IMG_Command* c : pc) {
        IMG_PathCommandStorage_Append(path, c);
        // The storage holds its own reference, so the one from creation can go at once; the path
        // is then the only holder.
        IMG_Command_Release(c);
    }
    IMG_Command* cp = IMG_Command_ClipPath_Create(ctx, 1);
    // Takes the address of the pointer because it consumes the path: on success the storage is
    // gone and `path` is null, so the caller must not destroy it again.
    ASSERT_EQ(IMG_CurrentClipStorage_ClipPath(clip, cp, &path), 0);
    EXPECT_EQ(path, nullptr) << "the path storage is destroyed";
    // 3 commands before, 4 from the path and the ClipPath itself make 8. The replay below shows 9
    // calls, because the restart transform comes first.
    EXPECT_EQ(IMG_PathCommandStorage_Count(clip->commands), 8u);
    calls.clear();
    ASSERT_EQ(IMG_CurrentClipStorage_Replay(clip, f()), 0);
    EXPECT_EQ(Slots(calls),
              (std::vector<int>{IMG_SLOT_SetMatrix, IMG_SLOT_SetMatrix, IMG_SLOT_SetRectangleClip,
                                IMG_SLOT_SetRectangleClip, IMG_SLOT_InitPath, IMG_SLOT_MovePoint,
                                IMG_SLOT_AddRectanglePath, IMG_SLOT_ClosePath,
                                IMG_SLOT_ClipPath}));

    // A copy shares the commands and compares equal without Compare calls.
    IMG_CurrentClipStorage* copy = IMG_CurrentClipStorage_Copy(clip);
    uint8_t equal = 0;
    ASSERT_EQ(IMG_PathCommandStorage_IsEqual(copy->commands, clip->commands, &equal), 0);
    EXPECT_TRUE(equal);

    // InitClip after them: one command left, the restart transform is M1.
    IMG_Command* init = IMG_Command_InitClip_Create(ctx);
    ASSERT_EQ(IMG_CurrentClipStorage_InitClip(clip, init), 0);
    EXPECT_EQ(IMG_PathCommandStorage_Count(clip->commands), 1u);
    // Compares addresses: the restart transform is the record M1 that was stored, not its equal
    // M1b, which was dropped. A later replay starts from the matrix in force at the restart, not
    // from M0.
    EXPECT_EQ(clip->restartTransform, M1);
    // r1 is a rectangle clip. Each entry point checks the command's code, because a record of
    // another kind has other fields behind the common part.
    EXPECT_EQ(IMG_CurrentClipStorage_InitClip(clip, r1), -1) << "wrong code";
    EXPECT_EQ(IMG_CurrentClipStorage_SetMatrix(clip, r1), -1);

    // Gives up the test's own references first. Where the storages still hold a command,
    // destroying them must drop the last reference, and the byte count proves that they do.
    for (IMG_Command* c : {M0, M1, M1b, r3, r1, cp, init}) {
        IMG_Command_Release(c);
    }
    EXPECT_EQ(IMG_CurrentClipStorage_Destroy(copy), 0);
    EXPECT_EQ(IMG_CurrentClipStorage_Destroy(clip), 0);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Every allocation of a storage scenario fails in turn: the operation that
// meets it fails, the storages stay consistent and destroying them gives
// every byte back.
TEST_F(Fixture, StorageAllocationFailures) {
    // Has no upper bound: n grows until a run ends without a failure, which means that each
    // allocation of the scenario has been the failing one once.
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        // These commands are made before the failure is armed, so that n counts allocations of the
        // storages only.
        IMG_Command* M = IMG_Command_SetMatrix_Create(ctx, kMatrix);
        IMG_Command* mp = IMG_Command_MovePoint_Create(ctx, &P1);
        IMG_Command* cp = IMG_Command_ClipPath_Create(ctx, 2);
        ASSERT_TRUE(M && mp && cp);
        SYS_FailNthJobAllocation(ctx->jobMemory, n);
        IMG_CurrentClipStorage* clip = IMG_CurrentClipStorage_Create(ctx, M);
        IMG_PathCommandStorage* path = IMG_PathCommandStorage_Create(ctx);
        bool failed = clip == nullptr || path == nullptr;
        if (!failed) {
            // Failures are collected without stopping. The operations after a failed one still
            // run, which checks that the storages remain usable and not just destroyable.
            failed |= IMG_PathCommandStorage_Append(path, mp) != 0;
            IMG_PathCommandStorage* copy = IMG_PathCommandStorage_Copy(path);
            failed |= copy == nullptr;
            if (copy != nullptr) {
                IMG_PathCommandStorage_Destroy(copy);
            }
            failed |= IMG_CurrentClipStorage_ClipPath(clip, cp, &path) != 0;
            IMG_CurrentClipStorage* clipCopy = IMG_CurrentClipStorage_Copy(clip);
            failed |= clipCopy == nullptr;
            if (clipCopy != nullptr) {
                IMG_CurrentClipStorage_Destroy(clipCopy);
            }
        }
        const bool reached = failed;
        // Switched off before the clean-up, and needed for the run without a failure as well,
        // since its count was never reached.
        SYS_FailNthJobAllocation(ctx->jobMemory, 0);
        // Still set when ClipPath failed or never ran; a successful call has made it null. Testing
        // the pointer covers all cases without a second destroy.
        if (path != nullptr) {
            EXPECT_TRUE(IMG_PathCommandStorage_IsValid(path));
            IMG_PathCommandStorage_Destroy(path);
        }
        if (clip != nullptr) {
            IMG_CurrentClipStorage_Destroy(clip);
        }
        // Back to the creation's reference alone: a failed or completed operation must not leave a
        // reference counted or drop one too many.
        EXPECT_EQ(M->references, 1);
        EXPECT_EQ(mp->references, 1);
        EXPECT_EQ(cp->references, 1);
        for (IMG_Command* c : {M, mp, cp}) {
            IMG_Command_Release(c);
        }
        EXPECT_EQ(memory.FreeBytes(), freeBefore);
        if (!reached) {
            // The first run without a failure at n means that n - 1 allocations were made to fail,
            // here at least five. It guards against a scenario that ends early because hardly
            // anything was allocated.
            EXPECT_GT(n, 5u);
            break;
        }
    }
}
