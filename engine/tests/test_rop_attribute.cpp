// The drawing attribute: a random stream of attribute, path and clip
// commands fed to the tracker and to a copy taken before the stream; both
// sent into a filter that keeps a model of the drawing state must re-create
// what the stream itself made there (the copy also the clip). Copies,
// SameAttributes, SameShapeState and the colour tests.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <random>
#include <string>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandGraphics.h"
#include "IMG_CommandPath.h"
#include "IMG_DrawingAttribute.h"
#include "rop_test_support.h"

using namespace rop_test;

namespace {

// The drawing state as the page would see it: attributes as text, the path
// as calls each with the transform in force, the clip as entries since the
// last restart (a path clip holds its path's calls).
struct Model {
    // Starting values that no setter produces, so a setting that a Send leaves out shows up as a
    // difference from the stream's model.
    std::string fill = "unset", stroke = "unset", drawMode, fillRule, cap, join, miter, width,
                lineStyle, matrix = "unset";
    std::vector<std::string> path;
    std::vector<std::string> clip;

    // Compares every member, the clip included, so a test that expects no clip must clear that
    // field first. A new field joins the comparison by itself.
    bool operator==(const Model&) const = default;
};

// The filter's functions capture nothing and reach their model through this pointer. It must be
// set before a modelled call is sent to the filter, and is null between uses.
Model* g_model = nullptr;

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments. The result is cut at 255 characters, so longer texts are joined from several
// calls.
std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Target 0 is the fill, 1 the stroke and 2 both. A later call with target 2 therefore overwrites a
// fill set before it, which makes the order of brush calls visible.
void SetBrush(int32_t target, const std::string& brush) {
    if (target == 0 || target == 2) {
        g_model->fill = brush;
    }
    if (target == 1 || target == 2) {
        g_model->stroke = brush;
    }
}

// Stores the matrix with each call, for example "move 1 2 @2,0,0,2,10,0". A matrix change sent too
// early or too late among the path calls then makes the paths differ.
void PathCall(const std::string& call) {
    g_model->path.push_back(call + " @" + g_model->matrix);
}

// A filter that applies the calls to the current model (g_model).
RecordingCommandFilter* MakeModelFilter(IMG_JobContext* context, std::vector<RecordedCall>* log) {
    RecordingCommandFilter* r = RecordingCommandFilter::Create(context, 0, nullptr, log, "model");
    // The model ends the chain: it was created with no next filter, so it must not pass calls on.
    r->forward = false;
    IMG_CommandFilterOps& ops = r->base.ops;
    ops.SetMatrix = [](IMG_CommandFilter*, const float* m) {
        g_model->matrix = Text("%g,%g,%g,%g,%g,%g", m[0], m[1], m[2], m[3], m[4], m[5]);
        return 0;
    };
    ops.SetSolidColor = [](IMG_CommandFilter*, int32_t t, int32_t s, const IMG_SolidColor* c) {
        // For a grey only value[0] goes into the text; greys that differ just in the other two
        // values count as equal.
        SetBrush(t, s == 1 ? Text("grey %d", c->value[0])
                           : Text("rgb %d %d %d", c->value[0], c->value[1], c->value[2]));
        return 0;
    };
    ops.SetHatchPattern = [](IMG_CommandFilter*, int32_t t, IMG_HatchPatternDescriptor* h) {
        SetBrush(t, Text("hatch %u", h->hatch));
        return 0;
    };
    ops.SetMaskPattern = [](IMG_CommandFilter* f, int32_t t, IMG_MaskPatternDescriptor* m,
                            void* bits) {
        SetBrush(t, Text("mask %02x", *static_cast<uint8_t*>(bits)));
        // With owned set to 1 the bits are the receiver's to free. The text is made first because
        // it reads them, and skipping the free would break the FreeBytes checks.
        if (m->owned == 1) {
            SYS_Free(f->context->jobMemory, bits);
        }
        return 0;
    };
    ops.SetDrawMode = [](IMG_CommandFilter*, int32_t v) {
        g_model->drawMode = std::to_string(v);
        return 0;
    };
    ops.SetFillRule = [](IMG_CommandFilter*, int32_t v) {
        g_model->fillRule = std::to_string(v);
        return 0;
    };
    ops.SetCapStyle = [](IMG_CommandFilter*, int32_t v) {
        g_model->cap = std::to_string(v);
        return 0;
    };
    ops.SetJoinStyle = [](IMG_CommandFilter*, int32_t v) {
        g_model->join = std::to_string(v);
        return 0;
    };
    ops.SetMiterLimit = [](IMG_CommandFilter*, float v) {
        g_model->miter = Text("%g", v);
        return 0;
    };
    ops.SetStrokeWidth = [](IMG_CommandFilter*, float v) {
        g_model->width = Text("%g", v);
        return 0;
    };
    ops.SetLineStyle = [](IMG_CommandFilter* f, int32_t s, float v, uint32_t n, float* d) {
        std::string text = Text("%d %g", s, v);
        for (uint32_t i = 0; i < n; ++i) {
            text += Text(" %g", d[i]);
        }
        g_model->lineStyle = text;
        // The dash array is this filter's to give back, and only after the loop above has read the
        // values out of it.
        if (d != nullptr) {
            SYS_Free(f->context->jobMemory, d);
        }
        return 0;
    };
    ops.InitPath = [](IMG_CommandFilter*) {
        g_model->path.clear();
        return 0;
    };
    ops.MovePoint = [](IMG_CommandFilter*, const IMG_Point* p) {
        PathCall(Text("move %g %g", p->x, p->y));
        return 0;
    };
    ops.AddRectanglePath = [](IMG_CommandFilter*, const IMG_Point* p) {
        PathCall(Text("rect %g %g", p->x, p->y));
        return 0;
    };
    ops.AddLinePath = [](IMG_CommandFilter*, IMG_Point* p, uint32_t n) {
        // Records the number of points and the x of the last one only. It needs n to be at least
        // 1; the stream sends 2.
        PathCall(Text("line %u %g", n, p[n - 1].x));
        return 0;
    };
    ops.AddCirclePath = [](IMG_CommandFilter*, const IMG_Point* c, float r, float, float,
                           int32_t) {
        PathCall(Text("circle %g %g %g", c->x, c->y, r));
        return 0;
    };
    ops.ClosePath = [](IMG_CommandFilter*) {
        PathCall("close");
        return 0;
    };
    // Drawing uses up the path, so the model holds only a path still under construction, which is
    // also all that a Send can re-create in it.
    ops.DrawPath = [](IMG_CommandFilter*) {
        g_model->path.clear();
        return 0;
    };
    ops.InitClip = [](IMG_CommandFilter*) {
        g_model->clip.clear();
        return 0;
    };
    ops.SetRectangleClip = [](IMG_CommandFilter*, int32_t mode, const IMG_Point* a,
                              const IMG_Point* b) {
        // Mode 2 starts the clip anew, while the other mode the stream uses, 1, adds an entry to
        // those already there.
        if (mode == 2) {
            g_model->clip.clear();
        }
        g_model->clip.push_back(Text("rect %g %g %g %g @", a->x, a->y, b->x, b->y) +
                                g_model->matrix);
        return 0;
    };
    ops.ClipPath = [](IMG_CommandFilter*, int32_t mode) {
        if (mode == 2) {
            g_model->clip.clear();
        }
        // The entry has no matrix of its own because each path call inside carries one. An entry
        // is added even for an empty path, as a bare "path:". Clipping then uses up the path, as
        // drawing does.
        std::string entry = "path:";
        for (const std::string& s : g_model->path) {
            entry += " [" + s + "]";
        }
        g_model->clip.push_back(entry);
        g_model->path.clear();
        return 0;
    };
    return r;
}

struct AttributeTest : ::testing::Test {
    shapetest::JobMemory memory;
    // Initialised from memory, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    IMG_JobContext* ctx = memory.Context();
    std::vector<RecordedCall> calls;
    RecordingCommandFilter* model = nullptr;
    RecordingCommandFilter* top = nullptr; // logs what reaches the model
    uint64_t freeBefore = 0;

    void SetUp() override {
        // Measured before the filters are made, yet the tests expect the same figure while both
        // filters are alive. The filters themselves must therefore hold no job memory.
        freeBefore = memory.FreeBytes();
        model = MakeModelFilter(ctx, &calls);
        top = RecordingCommandFilter::Create(ctx, 0, &model->base, &calls, "recording");
    }
    void TearDown() override { top->base.ops.Destroy(&top->base); }

    // Sends a set into a fresh model.
    Model SendInto(IMG_DrawingAttribute* set, uint32_t mask = 79) {
        Model m;
        // Points at a local, so it must be cleared again before the function returns.
        g_model = &m;
        EXPECT_EQ(IMG_DrawingAttribute_Send(set, mask, &top->base), 0);
        g_model = nullptr;
        return m;
    }
};

const IMG_Point kPoint{1, 2};
// The identity, a doubling with a move, and a quarter turn with a move. They are whole numbers, so
// %g writes them without loss.
const float kMatrices[3][6] = {{1, 0, 0, 1, 0, 0}, {2, 0, 0, 2, 10, 0}, {0, 1, -1, 0, 5, 5}};

// One random command of the stream; pathOpen tells whether a path is under
// construction (ClipPath is drawn only then).
IMG_Command* RandomCommand(IMG_JobContext* c, std::mt19937& rng, bool* pathOpen) {
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    // Drawn for every command, used or not. The braces fix the order of the two draws, x before y.
    const IMG_Point p{float(pick(5)), float(pick(5))};
    // Nineteen of the twenty values have a case and the last falls to default. SetMatrix owns two
    // of them, so it comes up twice as often as a command with one.
    switch (pick(20)) {
    case 0: {
        const IMG_SolidColor colour{{uint8_t(pick(2) * 255), uint8_t(pick(2) * 40), 7}};
        return IMG_Command_SetSolidColor_Create(c, pick(3), pick(2), &colour);
    }
    case 1: {
        IMG_HatchPatternDescriptor h{};
        h.hatch = uint32_t(pick(6));
        return IMG_Command_SetHatchPattern_Create(c, pick(3), &h);
    }
    case 2: {
        IMG_MaskPatternDescriptor m{};
        // Eight pixels by one row at one bit each make a single byte, so &bits is the whole
        // pattern and the model's one-byte text tells masks apart fully.
        m.width = 8, m.height = 1, m.size = 1;
        uint8_t bits = uint8_t(pick(256));
        return IMG_Command_SetMaskPattern_Create(c, pick(3), &m, &bits, 0);
    }
    case 3:
        return IMG_Command_SetDrawMode_Create(c, pick(3));
    case 4:
        return IMG_Command_SetFillRule_Create(c, pick(2));
    case 5:
        return IMG_Command_SetCapStyle_Create(c, pick(3));
    case 6:
        return IMG_Command_SetJoinStyle_Create(c, pick(3));
    case 7:
        return IMG_Command_SetMiterLimit_Create(c, float(pick(4)));
    case 8:
        return IMG_Command_SetStrokeWidth_Create(c, float(pick(4)) / 2);
    case 9: {
        const int style = pick(3) * 2; // 0, 2 or 4
        return IMG_Command_SetLineStyle_Create(
            c, style, 1.5f, 2, style != 0 ? Given<float>(c, {float(pick(4) + 1), 2}) : nullptr);
    }
    case 10:
    case 11:
        return IMG_Command_SetMatrix_Create(c, kMatrices[pick(3)]);
    case 12:
        *pathOpen = true;
        // InitPath raises the flag too, so a ClipPath may follow with a path that has no points
        // yet.
        return pick(4) == 0 ? IMG_Command_InitPath_Create(c) : IMG_Command_MovePoint_Create(c, &p);
    case 13:
        *pathOpen = true;
        return pick(2) ? IMG_Command_AddRectanglePath_Create(c, &p)
                       : IMG_Command_AddLinePath_Create(c, 2, Given<IMG_Point>(c, {p, p}));
    case 14:
        *pathOpen = true;
        return pick(2) ? IMG_Command_Circle_Create(c, &p, 3, 0, 360, 0, 0)
                       : IMG_Command_ClosePath_Create(c);
    case 15:
        *pathOpen = false;
        return IMG_Command_DrawPath_Create(c);
    case 16:
        return IMG_Command_InitClip_Create(c);
    case 17: {
        const IMG_Point q{p.x + 3, p.y + 4};
        return IMG_Command_SetRectangleClip_Create(c, 1 + pick(2), &p, &q);
    }
    case 18:
        // The model adds a clip entry for each ClipPath, but a set without a path only changes its
        // clip state. Sending one here would make the two disagree, so InitClip takes its place.
        if (*pathOpen) {
            *pathOpen = false;
            return IMG_Command_ClipPath_Create(c, 1 + pick(2));
        }
        return IMG_Command_InitClip_Create(c);
    default:
        // Has no entry in the model filter, so it leaves the model as it is; in the sets it
        // replaces the last drawing and drops a kept drawn path.
        return IMG_Command_DrawRectangle_Create(c, &p, &p, 0);
    }
}

} // namespace

TEST_F(AttributeTest, SendRecreatesTheStreamsState) {
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        IMG_DrawingAttribute* tracker = IMG_DrawingAttribute_CreateDefault(&top->base);
        ASSERT_NE(tracker, nullptr);
        IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(tracker);
        ASSERT_NE(copy, nullptr);

        // The stream's own effect, starting from the tracker's defaults.
        Model direct = SendInto(tracker);
        // From here Execute writes straight into direct, on top of the defaults sent just before.
        // Starting from an empty Model would leave untouched settings at "unset" and fail the
        // comparison.
        g_model = &direct;
        bool pathOpen = false;
        for (int i = 0; i < 60; ++i) {
            IMG_Command* c = RandomCommand(ctx, rng, &pathOpen);
            ASSERT_NE(c, nullptr);
            ASSERT_EQ(c->Execute(c, &top->base, 0), 0);
            ASSERT_EQ(IMG_DrawingAttribute_Apply(tracker, c), 0);
            ASSERT_EQ(IMG_DrawingAttribute_Apply(copy, c), 0);
            // Gives back the stream's own reference. The sets hold references to what they keep,
            // so a command can outlive this line.
            IMG_Command_Release(c);
        }
        g_model = nullptr;

        const Model fromTracker = SendInto(tracker);
        Model expected = direct;
        expected.clip.clear(); // the tracker keeps no clip
        EXPECT_EQ(fromTracker, expected);
        const Model fromCopy = SendInto(copy);
        EXPECT_EQ(fromCopy, direct);
        // Already covered by the comparison above. These two repeat it for the vectors because
        // gtest can print strings readably, while a whole Model would show as raw bytes.
        EXPECT_EQ(fromCopy.clip, direct.clip);
        EXPECT_EQ(fromCopy.path, direct.path);

        EXPECT_EQ(IMG_DrawingAttribute_Destroy(copy), 0);
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(tracker), 0);
        // Checked for each seed, so a lost block is tied to the stream that caused it.
        EXPECT_EQ(memory.FreeBytes(), freeBefore);
    }
}

// A copy of the tracker: a new empty clip over its matrix, its clip state,
// no last drawing and no last drawn path; DrawPath keeps the path in a copy
// and drops it in the tracker; Ellipse keeps it, DrawRectangle drops it.
TEST_F(AttributeTest, CopiesAndPaths) {
    IMG_DrawingAttribute* tracker = IMG_DrawingAttribute_CreateDefault(&top->base);
    IMG_Command* rect = IMG_Command_SetRectangleClip_Create(ctx, 2, &kPoint, &kPoint);
    IMG_Command* draw = IMG_Command_DrawRectangle_Create(ctx, &kPoint, &kPoint, 0);
    // Both are applied before the copy is taken, so the tracker has a clip state that must carry
    // over and a last drawing that must not.
    ASSERT_EQ(IMG_DrawingAttribute_Apply(tracker, rect), 0);
    ASSERT_EQ(IMG_DrawingAttribute_Apply(tracker, draw), 0);
    IMG_DrawingAttribute* copy = IMG_DrawingAttribute_Copy(tracker);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->clipState, IMG_CLIP_STATE_RECTANGLE);
    EXPECT_EQ(copy->lastDrawing, nullptr);
    EXPECT_EQ(copy->lastDrawnPath, nullptr);
    ASSERT_NE(copy->clip, nullptr);
    EXPECT_EQ(IMG_PathCommandStorage_Count(copy->clip->commands), 0u);
    // Compares pointers: the copy shares the tracker's matrix command instead of making an equal
    // one.
    EXPECT_EQ(copy->clip->restartTransform, tracker->matrix);
    EXPECT_EQ(tracker->clip, nullptr);

    // SetMatrix while a path is built follows the path's first matrix.
    const float m[6] = {3, 0, 0, 3, 0, 0};
    IMG_Command* move = IMG_Command_MovePoint_Create(ctx, &kPoint);
    IMG_Command* matrix = IMG_Command_SetMatrix_Create(ctx, m);
    IMG_Command* drawPath = IMG_Command_DrawPath_Create(ctx);
    IMG_Command* ellipse = IMG_Command_Ellipse_Create(ctx, &kPoint, 1, 1, 0, 360, 0, 1);
    for (IMG_DrawingAttribute* s : {tracker, copy}) {
        ASSERT_EQ(IMG_DrawingAttribute_Apply(s, move), 0);
        ASSERT_EQ(IMG_DrawingAttribute_Apply(s, matrix), 0);
        // The three entries are the matrix in force when the path began, MovePoint and the new
        // matrix. Without the leading matrix the first point could not be replayed under its own
        // transform.
        ASSERT_EQ(IMG_PathCommandStorage_Count(s->currentPath), 3u);
        EXPECT_EQ(s->currentPath->list->first->command->code, IMG_CODE_SET_MATRIX);
        EXPECT_EQ(s->currentPath->list->last->command, matrix);
        ASSERT_EQ(IMG_DrawingAttribute_Apply(s, drawPath), 0);
        EXPECT_EQ(s->currentPath, nullptr);
        ASSERT_EQ(IMG_DrawingAttribute_Apply(s, ellipse), 0);
    }
    EXPECT_EQ(tracker->lastDrawnPath, nullptr);
    ASSERT_NE(copy->lastDrawnPath, nullptr);
    // This drops the copy's kept path and with it the last hold on move outside this test, so the
    // reference check below can expect 1.
    ASSERT_EQ(IMG_DrawingAttribute_Apply(copy, draw), 0);
    EXPECT_EQ(copy->lastDrawnPath, nullptr);

    // The tracker builds its next path in the emptied storage of the last
    // one: it starts again from the matrix alone, a copy taken mid-path gets
    // only the new path, and every command of a drawn path is given back.
    EXPECT_EQ(move->references, 1);
    // The second round builds on storage that has already been emptied and reused once. Each round
    // should hold two entries, the current matrix and move; leftovers of the path before would
    // raise the count.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(IMG_DrawingAttribute_Apply(tracker, move), 0);
        ASSERT_EQ(IMG_PathCommandStorage_Count(tracker->currentPath), 2u);
        EXPECT_EQ(tracker->currentPath->list->first->command, matrix);
        EXPECT_EQ(tracker->currentPath->list->last->command, move);
        IMG_DrawingAttribute* midPath = IMG_DrawingAttribute_Copy(tracker);
        ASSERT_NE(midPath, nullptr);
        EXPECT_EQ(IMG_PathCommandStorage_Count(midPath->currentPath), 2u);
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(midPath), 0);
        ASSERT_EQ(IMG_DrawingAttribute_Apply(tracker, drawPath), 0);
        EXPECT_EQ(tracker->currentPath, nullptr);
        EXPECT_EQ(move->references, 1);
    }

    // ClipPath without a path only sets the clip state.
    IMG_Command* clipPath = IMG_Command_ClipPath_Create(ctx, 1);
    // The copy's clip count is taken first, so the check below shows that the state changed but no
    // entry was added.
    const uint32_t before = IMG_PathCommandStorage_Count(copy->clip->commands);
    ASSERT_EQ(IMG_DrawingAttribute_Apply(copy, clipPath), 0);
    EXPECT_EQ(copy->clipState, IMG_CLIP_STATE_PATH);
    EXPECT_EQ(IMG_PathCommandStorage_Count(copy->clip->commands), before);

    // Target 2 replaces both brushes; target 0 then only the fill.
    const IMG_SolidColor red{{255, 0, 0}}, blue{{0, 0, 255}};
    IMG_Command* both = IMG_Command_SetSolidColor_Create(ctx, 2, 0, &red);
    IMG_Command* fill = IMG_Command_SetSolidColor_Create(ctx, 0, 0, &blue);
    ASSERT_EQ(IMG_DrawingAttribute_Apply(copy, both), 0);
    // One command fills both slots, so replacing the fill must give up one hold only; the stroke
    // still needs the other.
    EXPECT_EQ(copy->fillBrush, both);
    EXPECT_EQ(copy->strokeBrush, both);
    ASSERT_EQ(IMG_DrawingAttribute_Apply(copy, fill), 0);
    EXPECT_EQ(copy->fillBrush, fill);
    EXPECT_EQ(copy->strokeBrush, both);
    // Send ends with the fill and stroke brushes the set holds.
    calls.clear();
    // The stroke slot holds a command with target 2, which paints the fill red as well. The fill
    // comes out blue only if its own command is sent after that one.
    const Model sent = SendInto(copy, 2);
    EXPECT_EQ(sent.fill, "rgb 0 0 255");
    EXPECT_EQ(sent.stroke, "rgb 255 0 0");

    // Releases the test's references while the sets still hold some of these commands; Destroy
    // must give back the rest, or the FreeBytes check fails.
    for (IMG_Command* c : {rect, draw, move, matrix, drawPath, ellipse, clipPath, both, fill}) {
        IMG_Command_Release(c);
    }
    IMG_Command* bad = nullptr;
    // A brush is asked for by fill or stroke; target 2 names both at once and is refused with -1.
    EXPECT_EQ(IMG_DrawingAttribute_GetBrush(copy, 2, &bad), -1);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(copy), 0);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(tracker), 0);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Two sets over distinct but equal commands: not the same attributes, but
// the same shape state; a different brush or path makes the shape state
// differ.
TEST_F(AttributeTest, SameAttributesAndShapeState) {
    IMG_DrawingAttribute* a = IMG_DrawingAttribute_CreateDefault(&top->base);
    IMG_DrawingAttribute* b = IMG_DrawingAttribute_CreateDefault(&top->base);
    // Neither 0 nor 1, so the EXPECT_FALSE below also fails if the answer is never written.
    uint8_t same = 2;
    ASSERT_EQ(IMG_DrawingAttribute_SameAttributes(a, b, &same), 0);
    EXPECT_FALSE(same);
    ASSERT_EQ(IMG_DrawingAttribute_SameShapeState(a, b, &same), 0);
    EXPECT_TRUE(same) << "neither has drawn";
    // A copy shares the commands of its source, so these two have the same attributes although a
    // and b do not. The copies are used from here on because only a copy keeps its drawn path for
    // comparison.
    IMG_DrawingAttribute* ac = IMG_DrawingAttribute_Copy(a);
    IMG_DrawingAttribute* bc = IMG_DrawingAttribute_Copy(b);
    ASSERT_EQ(IMG_DrawingAttribute_SameAttributes(a, ac, &same), 0);
    EXPECT_TRUE(same);

    auto apply = [](IMG_DrawingAttribute* s, IMG_Command* c) {
        EXPECT_EQ(IMG_DrawingAttribute_Apply(s, c), 0);
        IMG_Command_Release(c);
    };
    const IMG_Point q{7, 8};
    // Creates separate commands for each set, so a match can come only from comparing their
    // contents, not their pointers.
    for (IMG_DrawingAttribute* s : {ac, bc}) {
        apply(s, IMG_Command_MovePoint_Create(ctx, &kPoint));
        apply(s, IMG_Command_AddRectanglePath_Create(ctx, &q));
        apply(s, IMG_Command_DrawPath_Create(ctx));
    }
    ASSERT_EQ(IMG_DrawingAttribute_SameShapeState(ac, bc, &same), 0);
    EXPECT_TRUE(same) << "equal commands, equal paths";
    // Changes the last drawing of one set and drops its drawn path, so the sets differ until the
    // other gets an equal rectangle.
    apply(ac, IMG_Command_DrawRectangle_Create(ctx, &kPoint, &q, 0));
    ASSERT_EQ(IMG_DrawingAttribute_SameShapeState(ac, bc, &same), 0);
    EXPECT_FALSE(same) << "only one drew a rectangle last";
    apply(bc, IMG_Command_DrawRectangle_Create(ctx, &kPoint, &q, 0));
    ASSERT_EQ(IMG_DrawingAttribute_SameShapeState(ac, bc, &same), 0);
    EXPECT_TRUE(same);
    const IMG_SolidColor grey{{128, 128, 128}};
    apply(bc, IMG_Command_SetSolidColor_Create(ctx, 1, 0, &grey));
    ASSERT_EQ(IMG_DrawingAttribute_SameShapeState(ac, bc, &same), 0);
    EXPECT_FALSE(same) << "stroke mode: the stroke brushes differ";
    // Both sets change mode together, so the stroke brush stays the only difference and the result
    // shows that mode 0 ignores it.
    apply(ac, IMG_Command_SetDrawMode_Create(ctx, 0));
    apply(bc, IMG_Command_SetDrawMode_Create(ctx, 0));
    ASSERT_EQ(IMG_DrawingAttribute_SameShapeState(ac, bc, &same), 0);
    EXPECT_TRUE(same) << "fill mode does not look at the stroke brush";

    for (IMG_DrawingAttribute* s : {a, b, ac, bc}) {
        EXPECT_EQ(IMG_DrawingAttribute_Destroy(s), 0);
    }
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Colour tests by draw mode; patterns that are black and white.
TEST_F(AttributeTest, ColourTests) {
    IMG_DrawingAttribute* s = IMG_DrawingAttribute_CreateDefault(&top->base);
    auto apply = [s](IMG_Command* c) {
        EXPECT_EQ(IMG_DrawingAttribute_Apply(s, c), 0);
        IMG_Command_Release(c);
    };
    uint8_t flag = 2;
    ASSERT_EQ(IMG_DrawingAttribute_IsBlack(s, &flag), 0);
    EXPECT_TRUE(flag);
    // The same first value 255 is read in two ways: as RGB it is full red, as grey it is black.
    // The 9s check that a grey is judged by its first value alone.
    const IMG_SolidColor red{{255, 0, 0}}, greyBlack{{255, 9, 9}};
    apply(IMG_Command_SetDrawMode_Create(ctx, 2));
    apply(IMG_Command_SetSolidColor_Create(ctx, 1, 0, &red));
    ASSERT_EQ(IMG_DrawingAttribute_IsBlack(s, &flag), 0);
    EXPECT_FALSE(flag) << "mode 2 with a red stroke";
    apply(IMG_Command_SetSolidColor_Create(ctx, 1, 1, &greyBlack));
    ASSERT_EQ(IMG_DrawingAttribute_IsBlack(s, &flag), 0);
    EXPECT_TRUE(flag) << "grey 255 is black";
    apply(IMG_Command_SetDrawMode_Create(ctx, 5));
    // A marker the function would not write as an answer. Callers must set the flag themselves,
    // since an unhandled mode still returns 0.
    flag = 7;
    ASSERT_EQ(IMG_DrawingAttribute_IsBlack(s, &flag), 0);
    EXPECT_EQ(flag, 7) << "another mode leaves the answer unwritten";

    apply(IMG_Command_SetDrawMode_Create(ctx, 0));
    // Two by two pixels at 8 bits make 4 bytes. The second pattern differs in a single 128, so one
    // grey pixel is enough to turn the answer.
    const uint8_t bw[4] = {0, 255, 255, 0}, grey[4] = {0, 255, 128, 0};
    IMG_RasterPatternDescriptor r{};
    r.width = 2, r.height = 2, r.size = 4, r.colorSpace = 1, r.order = 1, r.depth = 8;
    apply(IMG_Command_SetRasterPattern_Create(ctx, 0, &r, bw));
    ASSERT_EQ(IMG_DrawingAttribute_IsBlackWhitePattern(s, &flag), 0);
    EXPECT_TRUE(flag);
    apply(IMG_Command_SetRasterPattern_Create(ctx, 0, &r, grey));
    ASSERT_EQ(IMG_DrawingAttribute_IsBlackWhitePattern(s, &flag), 0);
    EXPECT_FALSE(flag);
    IMG_MaskPatternDescriptor m{};
    m.width = 8, m.height = 1, m.size = 1, m.transparent = 1;
    m.foregroundSpace = 1, m.foreground[0] = 0;     // white
    m.backgroundSpace = 0, m.background[0] = 0;     // black
    uint8_t bits = 0x5A;
    apply(IMG_Command_SetMaskPattern_Create(ctx, 0, &m, &bits, 0));
    ASSERT_EQ(IMG_DrawingAttribute_IsBlackWhitePattern(s, &flag), 0);
    EXPECT_TRUE(flag);
    // The background becomes 0, 0, 1, one step from black. The test is exact and must look at the
    // third component too.
    m.background[2] = 1;
    apply(IMG_Command_SetMaskPattern_Create(ctx, 0, &m, &bits, 0));
    ASSERT_EQ(IMG_DrawingAttribute_IsBlackWhitePattern(s, &flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(s), 0);
    EXPECT_EQ(memory.FreeBytes(), freeBefore);
}

// Every allocation of a recording scenario fails in turn: the tracker or a
// copy cannot be made (nothing is left), or an Apply fails and the set stays
// valid and releasable; every byte comes back.
TEST_F(AttributeTest, AllocationFailures) {
    bool completed = false;
    // Each round makes a later allocation fail and runs the whole scenario again. The loop ends
    // with the first round in which nothing failed, since n has then passed the last allocation.
    for (uint64_t n = 1; !completed; ++n) {
        SCOPED_TRACE(n);
        // The same seed each round gives the same stream, so a growing n walks through the same
        // sequence of allocations.
        std::mt19937 rng(7);
        std::vector<IMG_Command*> stream;
        bool pathOpen = false;
        for (int i = 0; i < 25; ++i) {
            stream.push_back(RandomCommand(ctx, rng, &pathOpen));
        }
        const uint64_t withStream = memory.FreeBytes();
        // Armed only after the stream is built, so the failure hits the sets and not the creation
        // of commands. withStream is taken just before, as the level that destroying the sets must
        // restore.
        SYS_FailNthJobAllocation(ctx->jobMemory, n);
        IMG_DrawingAttribute* tracker = IMG_DrawingAttribute_CreateDefault(&top->base);
        IMG_DrawingAttribute* copy = tracker ? IMG_DrawingAttribute_Copy(tracker) : nullptr;
        bool failed = copy == nullptr;
        for (IMG_Command* c : stream) {
            for (IMG_DrawingAttribute* s : {tracker, copy}) {
                // A failure does not stop the round: the set goes on receiving the remaining
                // commands, which checks that it is still usable as well as valid.
                if (s != nullptr && IMG_DrawingAttribute_Apply(s, c) != 0) {
                    failed = true;
                    EXPECT_TRUE(IMG_DrawingAttribute_IsValid(s));
                }
            }
        }
        // Copies a set at the end of the stream, when it may hold a path, a clip and a last
        // drawing, so failures inside a fuller copy are reached too.
        IMG_DrawingAttribute* copy2 = copy ? IMG_DrawingAttribute_Copy(copy) : nullptr;
        failed |= copy2 == nullptr;
        // Switched off before the cleanup, so that Destroy and the next round's stream do not run
        // into the failure.
        SYS_FailNthJobAllocation(ctx->jobMemory, 0);
        // Any of the three may be null, depending on where the failure fell. The copies share
        // commands with their source, so each Destroy may give back only its own references.
        for (IMG_DrawingAttribute* s : {copy2, copy, tracker}) {
            if (s != nullptr) {
                EXPECT_EQ(IMG_DrawingAttribute_Destroy(s), 0);
            }
        }
        EXPECT_EQ(memory.FreeBytes(), withStream);
        for (IMG_Command* c : stream) {
            EXPECT_EQ(c->references, 1) << "every reference given back";
            IMG_Command_Release(c);
        }
        EXPECT_EQ(memory.FreeBytes(), freeBefore);
        completed = !failed;
        // Stops the test if a scenario never gets through without a failure. It stands after the
        // cleanup, so leaving here loses no memory.
        ASSERT_LT(n, 2000u);
    }
}
