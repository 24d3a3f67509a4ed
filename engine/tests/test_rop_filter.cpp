// The ROP-reduction filter over a recording receiver: what reaches the
// filter below, slot by slot, for the recognised idioms, the cancelled ones
// and the calls it cannot record, with the trace lines of the job's log; the
// same sequences when the reducer's operations are re-installed in the
// middle of a recording; the memory bound and failed allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IMG_CommandAttribute.h"
#include "IMG_CommandFilterRopReduction.h"
#include "IMG_CommandPath.h"
#include "IMG_DrawingAttribute.h"
#include "IMG_Records.h"
#include "IMG_RopReducer.h"
#include "rop_test_support.h"

using namespace rop_test;

namespace {

const char* SlotName(int slot) {
    static const char* const kNames[] = {
#define VAST_SLOT_NAME(n, name) #name,
        IMG_COMMAND_FILTER_SLOTS(VAST_SLOT_NAME)
#undef VAST_SLOT_NAME
    };
    return slot >= 0 && slot < IMG_COMMAND_FILTER_SLOT_COUNT ? kNames[slot] : "?";
}

// A 4 x 2 8-bit grey image (0 white, 255 black) or RGB image, at the output
// resolution as the imager hands images over.
struct Picture {
    IMG_ImageDescriptor record{};
    std::vector<uint8_t> data;
};

Picture Grey(std::vector<uint8_t> pixels) {
    Picture p;
    IMG_ImageDescriptor& d = p.record;
    d.x = 10, d.y = 20, d.a = 1, d.d = 1, d.width = 4, d.height = 2, d.bytesPerRow = 4;
    d.colorSpace = 1, d.order = 1, d.imageDataDepth = 8;
    d.ratioX = d.ratioY = 1;
    d.imageSize = uint32_t(pixels.size());
    p.data = std::move(pixels);
    return p;
}
Picture BlackWhite() {
    return Grey({255, 0, 0, 255, 0, 255, 255, 0});
}
// A source for BlackWhite() as mask: black wherever the mask is white.
Picture Source() {
    return Grey({0, 255, 255, 255, 255, 0, 0, 255});
}
// The same picture drawn four times its size: 16 x 8 device pixels from
// (10, 20), large enough for a mask rectangle inside it.
Picture Enlarged(Picture p) {
    p.record.a = p.record.d = 0.25f;
    return p;
}
Picture Coloured() {
    Picture p;
    IMG_ImageDescriptor& d = p.record;
    d.x = 10, d.y = 20, d.a = 1, d.d = 1, d.width = 2, d.height = 1, d.bytesPerRow = 6;
    d.colorSpace = 0, d.order = 1, d.imageDataDepth = 8, d.imageSize = 6;
    d.ratioX = d.ratioY = 1;
    p.data = {255, 0, 0, 0, 0, 0};
    return p;
}

struct Fixture : ::testing::Test {
    shapetest::JobMemory memory;
    IMG_JobContext* ctx = memory.Context();
    std::vector<RecordedCall> calls;
    RecordingCommandFilter* sink = nullptr;
    IMG_CommandFilter* filter = nullptr;
    char* logText = nullptr;
    size_t logSize = 0;
    // Runs between the calls of a scenario (the Rebind variant).
    std::function<void()> between;

    void SetUp() override {
        sink = MakeReceiver(ctx, &calls);
        Log().clear();
        ctx->log = open_memstream(&logText, &logSize);
        filter = IMG_CommandFilterRopReduction_Create(ctx, 0, &sink->base);
        ASSERT_NE(filter, nullptr);
    }
    void TearDown() override {
        if (filter != nullptr) {
            filter->ops.Destroy(filter);
        }
        std::fclose(ctx->log);
        ctx->log = nullptr;
        std::free(logText);
        Log().clear();
    }
    IMG_CommandFilterRopReduction* Rop() {
        return reinterpret_cast<IMG_CommandFilterRopReduction*>(filter);
    }
    std::string Trace() {
        std::fflush(ctx->log);
        return std::string(logText, logSize);
    }
    std::vector<std::string> Slots() const {
        std::vector<std::string> names;
        for (const RecordedCall& c : calls) {
            names.push_back(SlotName(c.slot));
        }
        return names;
    }
    void Step() {
        if (between) {
            between();
        }
    }
    int Rop(int32_t kind, int32_t code) {
        Step();
        return filter->ops.SetRopMode(filter, kind, code);
    }
    // A job-memory copy of a picture's data, given to the call.
    void* Give(const Picture& p) {
        void* b = SYS_Alloc(ctx->jobMemory, p.data.size());
        std::memcpy(b, p.data.data(), p.data.size());
        return b;
    }
    int Image(const Picture& p, void* given = nullptr) {
        if (given == nullptr) {
            given = Give(p);
        }
        Step();
        IMG_ImageDescriptor r = p.record;
        r.ownsData = r.ownsPalette = 1;
        return filter->ops.DrawImage(filter, &r, nullptr, nullptr, given, nullptr);
    }
    int Solid(uint8_t r, uint8_t g, uint8_t b, int32_t target = 0) {
        Step();
        const IMG_SolidColor c{{r, g, b}};
        return filter->ops.SetSolidColor(filter, target, 0, &c);
    }
    int Rectangle(float x0, float y0, float x1, float y1) {
        Step();
        const IMG_Point a{x0, y0}, b{x1, y1};
        return filter->ops.DrawRectangle(filter, &a, &b, 1);
    }
    int RectangleClip(int32_t mode, float x0, float y0, float x1, float y1) {
        Step();
        const IMG_Point a{x0, y0}, b{x1, y1};
        return filter->ops.SetRectangleClip(filter, mode, &a, &b);
    }
    // An 8 x 8 grey raster pattern of black and white pixels as fill brush.
    int BlackWhitePattern() {
        Step();
        IMG_RasterPatternDescriptor r{};
        r.width = r.height = 8, r.size = 64, r.owned = 1, r.colorSpace = 1, r.order = 1;
        r.depth = 8;
        auto* px = static_cast<uint8_t*>(SYS_Alloc(ctx->jobMemory, 64));
        for (int i = 0; i < 64; ++i) {
            px[i] = (i * 7 + i / 8) % 3 == 0 ? 255 : 0;
        }
        return filter->ops.SetRasterPattern(filter, 0, &r, px);
    }
    // The 4-step idiom from a black brush (the calls from then on kept): a
    // black-and-white image XORed twice around a black 4 x 2 rectangle, the
    // second time after a replacing clip when asked, then a rectangle
    // 0..orRight x 0..2 ORed in (10, 20, 30).
    // The two-colour idiom, its rectangles filled: the black mask rectangle
    // lies inside the image; the OR rectangle is that one when orWidth is 4.
    void FourSteps(bool clip, float orWidth) {
        ASSERT_EQ(filter->ops.SetDrawMode(filter, 0), 0);
        ASSERT_EQ(Solid(0, 0, 0), 0);
        calls.clear();
        ASSERT_EQ(Rop(1, 102), 0);
        ASSERT_EQ(Image(Enlarged(BlackWhite())), 0);
        ASSERT_EQ(Rop(0, 13), 0);
        ASSERT_EQ(Rectangle(13, 23, 17, 25), 0);
        ASSERT_EQ(Rop(1, 102), 0);
        if (clip) {
            ASSERT_EQ(RectangleClip(2, 1, 2, 30, 40), 0);
        }
        ASSERT_EQ(Image(Enlarged(BlackWhite())), 0);
        ASSERT_EQ(Rop(0, 15), 0);
        ASSERT_EQ(Solid(10, 20, 30), 0);
        ASSERT_EQ(Rectangle(13, 23, 13 + orWidth, 25), 0);
    }
};

// The attribute state of a step as Send writes it for classes 2 and 4 with
// the filter's default state: draw mode, fill rule, the brushes, then cap,
// join, miter limit, width, line style and matrix.
const std::vector<std::string> kLine = {"SetCapStyle",    "SetJoinStyle", "SetMiterLimit",
                                        "SetStrokeWidth", "SetLineStyle", "SetMatrix"};
std::vector<std::string> Attributes(bool brushes) {
    std::vector<std::string> v = {"SetDrawMode", "SetFillRule"};
    if (brushes) {
        v.push_back("SetSolidColor");
        v.push_back("SetSolidColor");
    }
    v.insert(v.end(), kLine.begin(), kLine.end());
    return v;
}
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Scenario {
    const char* name;
    std::function<void(Fixture&)> run;
    std::vector<std::string> slots;
    std::vector<std::string> trace; // lines the log must hold, in order
    int32_t state;                  // the filter's state afterwards
};

std::vector<Scenario> Scenarios() {
    const std::vector<std::string> replayStart = Join({{"SetMatrix"},
                                                       {"SetDrawMode"},
                                                       {"SetFillRule"},
                                                       {"SetSolidColor"},
                                                       {"SetSolidColor"},
                                                       kLine});
    return {
        {"AndMaskThenXorSource",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(1, 136), 0);
             EXPECT_EQ(t.Image(BlackWhite()), 0);
             EXPECT_EQ(t.Rop(1, 102), 0);
             EXPECT_EQ(t.Image(Source()), 0);
         },
         Join({{"SetRopMode", "SetMatrix", "SaveClip"},
               Attributes(false),
               {"StartClip", "DrawImageMask", "EndClip"},
               Attributes(true),
               {"DrawImage", "RestoreClip"}}),
         {"   1:Unsupported No2 SetRopMode(1 102)\n",
          "   1:2Step Reduced   (R3 136 - R3 102) (     1      1 ) ("},
         IMG_ROP_FILTER_RESTART},
        {"ColourImageCancelsEveryCandidate",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(1, 136), 0);
             EXPECT_EQ(t.Image(Coloured()), 0);
         },
         Join({replayStart, {"SetRopMode", "DrawImage"}}),
         {"   1:Image Color Not BW No.1 DrawingCommand 0x4371 step 0 rop (1 136)\n",
          "   1:No Candidate No.1 DrawingCommand 0x4371 step 0 rop (1 136)\n",
          "   1:1Step Cancelled (R3 136) (     1 ) ("},
         IMG_ROP_FILTER_IDLE},
        {"CopyPenAfterACompleteOneStep",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(1, 136), 0);
             EXPECT_EQ(t.Image(BlackWhite()), 0);
             EXPECT_EQ(t.Rop(0, 13), 0);
         },
         Join({{"SetRopMode", "SetSolidColor", "DrawImageMask", "SetSolidColor"},
               replayStart,
               {"SetRopMode", "SetRopMode"}}),
         {"   1:Unsupported No2 SetRopMode(0  13)\n", "   1:1Step Reduced   (R3 136)",
          "   1:Remained Steps 1 - 1\n", "   1:1Step Cancelled (R2  13) (     0 )"},
         IMG_ROP_FILTER_IDLE},
        {"UnsupportedWhileRecording",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(1, 136), 0);
             EXPECT_EQ(t.Image(BlackWhite()), 0);
             t.Step();
             EXPECT_EQ(t.filter->ops.DrawFont(t.filter, 1, 2, nullptr), 0);
         },
         Join({replayStart, {"SetRopMode", "DrawImage", "DrawFont"}}),
         {"   1:DrawFont unsupported\n", "   1:1Step Cancelled (R3 136) (     1 ) ("},
         IMG_ROP_FILTER_IDLE},
        // A replacing clip inside the source: the clip converter clears the
        // clip, rebuilds the mask clip, saves it and combines the source's
        // clip with it.
        {"ReplacingClipInTheSource",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(1, 136), 0);
             EXPECT_EQ(t.Image(BlackWhite()), 0);
             EXPECT_EQ(t.Rop(1, 102), 0);
             EXPECT_EQ(t.RectangleClip(2, 1, 2, 30, 40), 0);
             EXPECT_EQ(t.Image(Source()), 0);
         },
         Join({{"SetRopMode", "SetMatrix", "SaveClip"},
               Attributes(false),
               {"StartClip", "DrawImageMask", "EndClip"},
               Attributes(true),
               {"InitClip"},
               Attributes(false),
               {"StartClip", "DrawImageMask", "EndClip"},
               Attributes(false),
               {"SaveClip", "SetRectangleClip", "DrawImage", "RestoreClip", "RestoreClip"}}),
         {"   1:2Step Reduced   (R3 136 - R3 102) (     1      2 ) ("},
         IMG_ROP_FILTER_RESTART},
        // XOR, AND with a black-and-white pattern, XOR: the source's solid
        // colours never reach the filter below; its drawing comes with a
        // mask pattern in that colour.
        {"PatternMaskSwallowsSolidColours",
         [](Fixture& t) {
             t.Step();
             EXPECT_EQ(t.filter->ops.SetDrawMode(t.filter, 0), 0);
             EXPECT_EQ(t.Rop(0, 7), 0);
             EXPECT_EQ(t.Solid(10, 20, 30), 0);
             EXPECT_EQ(t.Rectangle(0, 0, 9, 9), 0);
             EXPECT_EQ(t.Rop(0, 9), 0);
             EXPECT_EQ(t.BlackWhitePattern(), 0);
             EXPECT_EQ(t.Rectangle(2, 2, 5, 5), 0);
             EXPECT_EQ(t.Rop(0, 7), 0);
             EXPECT_EQ(t.Solid(10, 20, 30), 0);
             EXPECT_EQ(t.Rectangle(0, 0, 9, 9), 0);
         },
         Join({{"SetDrawMode", "SetRopMode"},
               Attributes(true),
               {"SetMatrix", "SaveClip"},
               Attributes(false),
               {"StartClip", "DrawRectangle", "EndClip"},
               {"SetDrawMode", "SetFillRule", "SetSolidColor", "SetRasterPattern"},
               kLine,
               {"SetMaskPattern", "DrawRectangle", "RestoreClip"}}),
         {"   1:Graphics Color Not Black No.1 DrawingCommand 0x4347 step 1 rop (0   9)\n",
          "   1:3Step Reduced   (R2   7 - R2   9 - R2   7) (     2      2      2 ) ("},
         IMG_ROP_FILTER_RESTART},
        {"NoDrawOperationDrawsNothing",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(0, 11), 0);
             EXPECT_EQ(t.Rectangle(0, 0, 5, 5), 0);
             EXPECT_EQ(t.Rop(0, 13), 0);
         },
         Join({replayStart, {"SetRopMode", "SetRopMode"}}),
         {"   1:1Step Reduced   (R2  11) (     1 ) (      44 ) -> OK\n",
          "   1:Remained Steps 1 - 1\n"},
         IMG_ROP_FILTER_IDLE},
    };
}

class FilterScenario : public Fixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FilterScenario, SlotSequencesAndTraces) {
    const bool rebind = GetParam();
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        TearDown();
        calls.clear();
        SetUp();
        between = [&] {
            if (rebind && Rop()->reducer != nullptr) {
                ASSERT_EQ(IMG_RopReducer_Rebind(Rop()->reducer), 0);
            }
        };
        s.run(*this);
        EXPECT_EQ(Slots(), s.slots);
        const std::string trace = Trace();
        size_t at = 0;
        for (const std::string& line : s.trace) {
            const size_t found = trace.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << trace;
            at = found == std::string::npos ? at : found + line.size();
        }
        EXPECT_EQ(Rop()->state, s.state);
    }
}
INSTANTIATE_TEST_SUITE_P(Rebind, FilterScenario, ::testing::Values(false, true));

TEST_F(Fixture, IdleCallsPassUnchanged) {
    ASSERT_EQ(Rop(0, 13), 0);
    ASSERT_EQ(Rop(1, 204), 0);
    ASSERT_EQ(Rop(0, 4), 0);
    ASSERT_EQ(Solid(1, 2, 3), 0);
    ASSERT_EQ(Rectangle(1, 2, 3, 4), 0);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"SetRopMode", "SetRopMode", "SetRopMode",
                                                 "SetSolidColor", "DrawRectangle"}));
    EXPECT_EQ(calls[3].args, "0,0," + calls[3].args.substr(4));
    EXPECT_EQ(Trace(), "   1:R2   4 Unsupported\n");
}

TEST_F(Fixture, RecordingStartedOnAPathSendsInitPathFirst) {
    const IMG_Point p{1, 1};
    ASSERT_EQ(filter->ops.MovePoint(filter, &p), 0);
    calls.clear();
    ASSERT_EQ(Rop(1, 136), 0);
    EXPECT_EQ(Slots(), std::vector<std::string>{"InitPath"});
    EXPECT_EQ(Trace(), "StartRopReduction currentPath != NULL\n");
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_RECORDING);
}

// Path calls while idle go straight down; when a recording starts, the
// tracker holds the path those calls make as commands, in order (a matrix
// change in the middle included), as a tracker fed the commands themselves
// holds it. A path drawn or clipped while idle leaves no path behind.
TEST_F(Fixture, IdlePathCallsReachTheTrackerInOrder) {
    const IMG_Point a{1, 2}, b{3, 4};
    IMG_Point line[3] = {{5, 6}, {7, 8}, {9, 10}};
    const float m[6] = {2, 0, 0, 2, 1, 1};
    ASSERT_EQ(filter->ops.InitPath(filter), 0);
    ASSERT_EQ(filter->ops.MovePoint(filter, &a), 0);
    ASSERT_EQ(filter->ops.AddLinePath(filter, line, 3), 0);
    ASSERT_EQ(filter->ops.DrawPath(filter), 0);
    ASSERT_EQ(filter->ops.InitPath(filter), 0);
    ASSERT_EQ(filter->ops.MovePoint(filter, &a), 0);
    ASSERT_EQ(filter->ops.ClipPath(filter, 1), 0);
    EXPECT_EQ(Rop()->tracker->currentPath, nullptr);

    calls.clear();
    ASSERT_EQ(filter->ops.InitPath(filter), 0);
    ASSERT_EQ(filter->ops.MovePoint(filter, &a), 0);
    ASSERT_EQ(Solid(1, 2, 3), 0);
    ASSERT_EQ(filter->ops.AddLinePath(filter, line, 3), 0);
    ASSERT_EQ(filter->ops.SetMatrix(filter, m), 0);
    ASSERT_EQ(filter->ops.MovePoint(filter, &b), 0);
    ASSERT_EQ(filter->ops.AddLinePath(filter, line + 1, 2), 0);
    ASSERT_EQ(filter->ops.ClosePath(filter), 0);
    EXPECT_EQ(Slots(),
              (std::vector<std::string>{"InitPath", "MovePoint", "SetSolidColor", "AddLinePath",
                                        "SetMatrix", "MovePoint", "AddLinePath", "ClosePath"}));
    EXPECT_EQ(Trace(), "");
    line[1] = line[2] = IMG_Point{0, 0}; // the calls only lent their points
    ASSERT_EQ(Rop(1, 136), 0);
    EXPECT_EQ(Trace(), "StartRopReduction currentPath != NULL\n");

    IMG_DrawingAttribute* reference = IMG_DrawingAttribute_CreateDefault(filter);
    ASSERT_NE(reference, nullptr);
    auto points = [&](std::initializer_list<IMG_Point> list) {
        auto* copy = static_cast<IMG_Point*>(SYS_Alloc(ctx->jobMemory, list.size() * 8));
        std::copy(list.begin(), list.end(), copy);
        return copy;
    };
    for (IMG_Command* c :
         {IMG_Command_InitPath_Create(ctx), IMG_Command_MovePoint_Create(ctx, &a),
          IMG_Command_AddLinePath_Create(ctx, 3, points({{5, 6}, {7, 8}, {9, 10}})),
          IMG_Command_SetMatrix_Create(ctx, m), IMG_Command_MovePoint_Create(ctx, &b),
          IMG_Command_AddLinePath_Create(ctx, 2, points({{7, 8}, {9, 10}})),
          IMG_Command_ClosePath_Create(ctx)}) {
        ASSERT_EQ(IMG_DrawingAttribute_Apply(reference, c), 0);
        IMG_Command_Release(c);
    }
    IMG_PathCommandStorage* path = Rop()->tracker->currentPath;
    EXPECT_EQ(IMG_PathCommandStorage_Count(path), 8u);
    uint8_t equal = 0;
    ASSERT_EQ(IMG_PathCommandStorage_IsEqual(path, reference->currentPath, &equal), 0);
    EXPECT_TRUE(equal);
    EXPECT_EQ(IMG_DrawingAttribute_Destroy(reference), 0);
}

// A value attribute set while idle always reaches the filter below, and the
// tracker holds the value last set, whether the value changed or not; the
// recording started afterwards begins from those values.
TEST_F(Fixture, IdleAttributesKeepTheLastValue) {
    auto held = [&](IMG_Command* IMG_DrawingAttribute::*slot) {
        return reinterpret_cast<IMG_Command_IntAttribute*>(Rop()->tracker->*slot)->value;
    };
    auto heldFloat = [&](IMG_Command* IMG_DrawingAttribute::*slot) {
        return reinterpret_cast<IMG_Command_FloatAttribute*>(Rop()->tracker->*slot)->value;
    };
    const int32_t values[] = {1, 1, 2, 2, 2, 0, 1, 1};
    for (int32_t v : values) {
        SCOPED_TRACE(v);
        calls.clear();
        ASSERT_EQ(filter->ops.SetDrawMode(filter, v), 0);
        ASSERT_EQ(filter->ops.SetFillRule(filter, v), 0);
        ASSERT_EQ(filter->ops.SetCapStyle(filter, v), 0);
        ASSERT_EQ(filter->ops.SetJoinStyle(filter, v), 0);
        ASSERT_EQ(filter->ops.SetStrokeWidth(filter, float(v) / 2), 0);
        ASSERT_EQ(filter->ops.SetMiterLimit(filter, float(v) * 3), 0);
        EXPECT_EQ(Slots(),
                  (std::vector<std::string>{"SetDrawMode", "SetFillRule", "SetCapStyle",
                                            "SetJoinStyle", "SetStrokeWidth", "SetMiterLimit"}));
        const std::string value = std::to_string(v);
        EXPECT_EQ(calls[0].args, value);
        EXPECT_EQ(held(&IMG_DrawingAttribute::drawMode), v);
        EXPECT_EQ(held(&IMG_DrawingAttribute::fillRule), v);
        EXPECT_EQ(held(&IMG_DrawingAttribute::cap), v);
        EXPECT_EQ(held(&IMG_DrawingAttribute::join), v);
        EXPECT_EQ(heldFloat(&IMG_DrawingAttribute::strokeWidth), float(v) / 2);
        EXPECT_EQ(heldFloat(&IMG_DrawingAttribute::miterLimit), float(v) * 3);
    }
    // -0 is set again as itself, not kept as the 0 before it.
    ASSERT_EQ(filter->ops.SetStrokeWidth(filter, 0.0f), 0);
    ASSERT_EQ(filter->ops.SetStrokeWidth(filter, -0.0f), 0);
    EXPECT_TRUE(std::signbit(heldFloat(&IMG_DrawingAttribute::strokeWidth)));
    ASSERT_EQ(Rop(1, 136), 0);
    ASSERT_EQ(Rop()->state, IMG_ROP_FILTER_RECORDING);
    EXPECT_EQ(held(&IMG_DrawingAttribute::drawMode), 1);
}

// A solid colour set while idle reaches the filter below each time, and the
// tracker's brushes hold the colour last set for each target, a grey one
// padded with zeros as a new command holds it; a brush also held elsewhere
// keeps its colour.
TEST_F(Fixture, IdleSolidColoursReachTheTracker) {
    struct Case {
        int32_t target, space;
        IMG_SolidColor colour;
    };
    const Case cases[] = {{2, 0, {{1, 2, 3}}},    {2, 0, {{4, 5, 6}}},    {0, 0, {{7, 8, 9}}},
                          {0, 1, {{10, 99, 99}}}, {1, 0, {{11, 12, 13}}}, {1, 0, {{14, 15, 16}}},
                          {2, 1, {{17, 98, 97}}}, {2, 0, {{18, 19, 20}}}, {0, 0, {{21, 22, 23}}},
                          {1, 0, {{24, 25, 26}}}, {1, 0, {{27, 28, 29}}}};
    IMG_DrawingAttribute* tracker = Rop()->tracker;
    auto holds = [](IMG_Command* c, int32_t space, IMG_SolidColor colour) {
        auto* s = reinterpret_cast<IMG_Command_SetSolidColor*>(c);
        if (space == 1) {
            colour.value[1] = colour.value[2] = 0;
        }
        return c->code == IMG_CODE_SET_SOLID_COLOR && s->colorType == space &&
               std::memcmp(s->colour.value, colour.value, 3) == 0;
    };
    Case fill{}, stroke{};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "target " << k.target << " colour " << int(k.colour.value[0]));
        calls.clear();
        ASSERT_EQ(filter->ops.SetSolidColor(filter, k.target, k.space, &k.colour), 0);
        ASSERT_EQ(Slots(), std::vector<std::string>{"SetSolidColor"});
        EXPECT_EQ(calls[0].args.substr(0, 4),
                  std::to_string(k.target) + "," + std::to_string(k.space) + ",");
        fill = k.target == 1 ? fill : k;
        stroke = k.target == 0 ? stroke : k;
        EXPECT_TRUE(holds(tracker->fillBrush, fill.space, fill.colour));
        EXPECT_TRUE(holds(tracker->strokeBrush, stroke.space, stroke.colour));
        EXPECT_EQ(tracker->fillBrush == tracker->strokeBrush, k.target == 2);
    }
    IMG_Command* other = nullptr;
    ASSERT_EQ(IMG_Command_AddRef(&other, tracker->strokeBrush), 0);
    const IMG_SolidColor red{{255, 0, 0}};
    ASSERT_EQ(filter->ops.SetSolidColor(filter, 1, 0, &red), 0);
    EXPECT_NE(tracker->strokeBrush, other);
    EXPECT_TRUE(holds(other, 0, {{27, 28, 29}}));
    EXPECT_TRUE(holds(tracker->strokeBrush, 0, red));
    EXPECT_EQ(IMG_Command_Release(other), 0);
}

TEST_F(Fixture, RestartAfterAReductionStartsAtTheNextCommand) {
    ASSERT_EQ(Rop(1, 136), 0);
    ASSERT_EQ(Image(BlackWhite()), 0);
    ASSERT_EQ(Rop(1, 102), 0);
    ASSERT_EQ(Image(Source()), 0);
    ASSERT_EQ(Rop()->state, IMG_ROP_FILTER_RESTART);
    calls.clear();
    ASSERT_EQ(filter->ops.SetColorParameter(filter, nullptr), 0);
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_RESTART);
    ASSERT_EQ(Image(BlackWhite()), 0); // starts a reduction for ROP3 102
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_RECORDING);
    EXPECT_EQ(Slots(), std::vector<std::string>{"SetColorParameter"});
    ASSERT_EQ(filter->ops.Flush(filter), 0);
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
    EXPECT_EQ(Slots().back(), "DrawImage");
}

// Four steps are all a recording holds: a fifth ROP ends it, everything is
// replayed, and the ROP is handled as if nothing had been recorded.
TEST_F(Fixture, AFifthStepCancelsTheRecording) {
    ASSERT_EQ(filter->ops.SetDrawMode(filter, 0), 0);
    ASSERT_EQ(Solid(0, 0, 0), 0);
    ASSERT_EQ(Rop(1, 102), 0);
    ASSERT_EQ(Image(Enlarged(BlackWhite())), 0);
    ASSERT_EQ(Rop(0, 13), 0);
    ASSERT_EQ(Rectangle(13, 23, 17, 25), 0);
    ASSERT_EQ(Rectangle(13, 23, 17, 25), 0);
    ASSERT_EQ(Rop(1, 102), 0);
    ASSERT_EQ(Image(Enlarged(BlackWhite())), 0);
    ASSERT_EQ(Rop(0, 15), 0);
    ASSERT_EQ(Rectangle(13, 23, 17, 25), 0);
    ASSERT_EQ(Rop()->state, IMG_ROP_FILTER_RECORDING) << Trace();
    calls.clear();
    ASSERT_EQ(Rop(0, 13), 0);
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
    int ropModes = 0, drawings = 0;
    for (const RecordedCall& c : calls) {
        ropModes += c.slot == IMG_SLOT_SetRopMode;
        drawings += c.slot == IMG_SLOT_DrawRectangle || c.slot == IMG_SLOT_DrawImage;
    }
    EXPECT_EQ(ropModes, 5);
    EXPECT_EQ(drawings, 5);
    EXPECT_EQ(calls.back().slot, IMG_SLOT_SetRopMode);
    EXPECT_EQ(calls.back().args, "0,13");
}

TEST_F(Fixture, RecordingAtTheMemoryBoundIsReplayed) {
    // An image whose recorded size reaches 0.3725 of the display-list pool.
    const int64_t limit = int64_t(double(SYS_GetDisplayListPoolSize(ctx->jobMemory)) * 0.3725);
    Picture big = BlackWhite();
    big.record.a = big.record.d = 1.0f / 4096; // each byte counts 2^24 times
    ASSERT_GT(uint64_t(big.record.imageSize) << 24, uint64_t(limit));
    ASSERT_EQ(Rop(1, 136), 0);
    ASSERT_EQ(Image(big), 0);
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
    EXPECT_NE(Trace().find("   1:No Memory No.1 DrawingCommand 0x4371 step 0 rop (1 136)\n"),
              std::string::npos);
    EXPECT_EQ(Slots().back(), "DrawImage");
}

// Whichever allocation fails while recording, every drawing reaches the
// receiver exactly once.
TEST_F(Fixture, AFailedAllocationLosesNoCommand) {
    for (uint64_t n = 1; n < 60; ++n) {
        SCOPED_TRACE(n);
        TearDown();
        calls.clear();
        SetUp();
        void* first = Give(BlackWhite());
        void* second = Give(Source());
        SYS_FailNthJobAllocation(ctx->jobMemory, n);
        Rop(1, 136);
        Image(BlackWhite(), first);
        Solid(0, 0, 0);
        Rectangle(0, 0, 3, 3);
        Rop(1, 102);
        Image(Source(), second);
        filter->ops.FlushForShowPage(filter);
        SYS_FailNthJobAllocation(ctx->jobMemory, 0);
        int images = 0, rectangles = 0;
        for (const RecordedCall& c : calls) {
            images += c.slot == IMG_SLOT_DrawImage || c.slot == IMG_SLOT_DrawImageMask;
            rectangles += c.slot == IMG_SLOT_DrawRectangle;
        }
        EXPECT_EQ(rectangles, 1);
        EXPECT_GE(images, 1);
    }
}

// Whichever job allocation fails while an idiom is recorded (the clip modes
// the graphics library sends: rectangles combined, paths replacing), every
// command is released once: no call meets a command whose record went back
// to the pool (freed records are poisoned in this build, so a second release
// or a use of a dangling reference fails the call), no pool ignores a second
// free, and once the filter is destroyed the job memory has every byte back.
TEST_F(Fixture, AllocationFailuresReleaseNoCommandTwice) {
    struct Idiom {
        const char* name;
        std::function<std::vector<int>(Fixture&)> run;
    };
    // The test's own buffers are taken outside the walk's count.
    const auto own = [](Fixture& t, size_t bytes) {
        SYS_JobMemory* m = t.ctx->jobMemory;
        const uint64_t countdown = m->failCountdown;
        m->failCountdown = 0;
        void* b = SYS_Alloc(m, bytes);
        m->failCountdown = countdown;
        return b;
    };
    const auto image = [own](Fixture& t, const Picture& p) {
        void* data = own(t, p.data.size());
        std::memcpy(data, p.data.data(), p.data.size());
        return t.Image(p, data);
    };
    const auto pathClip = [own](Fixture& t, std::vector<int>& r) {
        static const IMG_Point kStart{2, 3};
        r.push_back(t.filter->ops.InitPath(t.filter));
        r.push_back(t.filter->ops.MovePoint(t.filter, &kStart));
        auto* points = static_cast<IMG_Point*>(own(t, 3 * sizeof(IMG_Point)));
        points[0] = {30, 3}, points[1] = {30, 40}, points[2] = {2, 40};
        r.push_back(t.filter->ops.AddLinePath(t.filter, points, 3));
        SYS_Free(t.ctx->jobMemory, points); // the call only borrows them
        r.push_back(t.filter->ops.ClosePath(t.filter));
        r.push_back(t.filter->ops.ClipPath(t.filter, 2));
    };
    const Idiom idioms[] = {
        {"MaskSourceWithPathClip",
         [&](Fixture& t) {
             std::vector<int> r;
             pathClip(t, r);
             r.push_back(t.Rop(1, 136));
             r.push_back(image(t, BlackWhite()));
             r.push_back(t.Rop(1, 102));
             r.push_back(t.RectangleClip(1, 1, 2, 30, 40));
             pathClip(t, r);
             r.push_back(image(t, Source()));
             r.push_back(t.Rop(1, 204));
             r.push_back(t.Rop(1, 136));
             r.push_back(image(t, BlackWhite()));
             pathClip(t, r);
             r.push_back(t.Rop(1, 102));
             r.push_back(image(t, Source()));
             r.push_back(t.Rop(1, 204));
             return r;
         }},
        {"XorBlackXor",
         [](Fixture& t) {
             std::vector<int> r;
             r.push_back(t.filter->ops.SetDrawMode(t.filter, 0));
             r.push_back(t.Rop(0, 7));
             r.push_back(t.Solid(10, 20, 30));
             r.push_back(t.Rectangle(0, 0, 9, 9));
             r.push_back(t.Rop(0, 13));
             r.push_back(t.Solid(0, 0, 0));
             r.push_back(t.RectangleClip(1, 1, 1, 8, 8));
             r.push_back(t.Rectangle(2, 2, 5, 5));
             r.push_back(t.Rop(0, 7));
             r.push_back(t.Solid(10, 20, 30));
             r.push_back(t.Rectangle(0, 0, 9, 9));
             r.push_back(t.Rop(0, 13));
             return r;
         }},
    };
    SYS_Pool* pool = ctx->jobMemory->displayListPool;
    for (const Idiom& idiom : idioms) {
        uint64_t n = 1;
        for (;; ++n) {
            SCOPED_TRACE(::testing::Message() << idiom.name << " allocation " << n);
            TearDown();
            calls.clear();
            const uint64_t before = memory.FreeBytes();
            const uint32_t ignored = pool->ignoredFrees;
            SetUp();
            SYS_FailNthJobAllocation(ctx->jobMemory, n);
            std::vector<int> results = idiom.run(*this);
            results.push_back(filter->ops.FlushForShowPage(filter));
            const bool reached = ctx->jobMemory->failCountdown == 0;
            SYS_FailNthJobAllocation(ctx->jobMemory, 0);
            // One call may fail where the failure hit (a conversion that ran
            // out of memory half way, say); what the filter holds is still
            // whole, so it is destroyed without a failure, and gives every
            // block back once.
            EXPECT_LE(std::count(results.begin(), results.end(), -1), 1)
                << ::testing::PrintToString(results) << Trace();
            EXPECT_EQ(filter->ops.Destroy(filter), 0);
            filter = nullptr;
            EXPECT_EQ(pool->ignoredFrees, ignored);
            EXPECT_EQ(memory.FreeBytes(), before);
            if (!reached || ::testing::Test::HasFailure()) {
                break;
            }
        }
        EXPECT_GT(n, 40u); // the walk went through the recording
    }
}

// The 1-step codes: 136 and 187 paint their mask black or white under the
// copy of the source and put the fill brush back; 184 and 226 paint it in
// the current brush, under the copy of the pen, which keeps a pattern.
TEST_F(Fixture, OneStepMasksPaintTheirColour) {
    static std::vector<std::array<uint8_t, 3>> colours;
    struct Row {
        int32_t code;
        std::vector<std::array<uint8_t, 3>> colours;
    };
    const std::array<uint8_t, 3> brush{10, 20, 30};
    for (const Row& row : {Row{136, {{0, 0, 0}, brush}}, Row{187, {{255, 255, 255}, brush}},
                           Row{184, {}}, Row{226, {}}}) {
        SCOPED_TRACE(row.code);
        TearDown();
        calls.clear();
        SetUp();
        sink->base.ops.SetSolidColor = [](IMG_CommandFilter* f, int32_t t, int32_t space,
                                          const IMG_SolidColor* c) {
            Push<IMG_SLOT_SetSolidColor>(f, t, space, c);
            colours.push_back({c->value[0], c->value[1], c->value[2]});
            return 0;
        };
        ASSERT_EQ(Solid(10, 20, 30), 0);
        calls.clear();
        colours.clear();
        ASSERT_EQ(Rop(1, row.code), 0);
        ASSERT_EQ(Image(BlackWhite()), 0);
        ASSERT_EQ(filter->ops.FlushForShowPage(filter), 0);
        const std::vector<std::string> mask =
            row.colours.empty()
                ? std::vector<std::string>{"SetRopMode", "DrawImageMask", "FlushForShowPage"}
                : std::vector<std::string>{"SetRopMode", "SetSolidColor", "DrawImageMask",
                                           "SetSolidColor", "FlushForShowPage"};
        EXPECT_EQ(Slots(), mask);
        EXPECT_EQ(calls[0].args, row.colours.empty() ? "0,13" : "1,204");
        EXPECT_EQ(colours, row.colours);
    }
}

// The 4-step idiom draws the source once as a two-colour image (the OR
// colour on its black pixels, white on the others) through the mask clip;
// the OR step is then replayed from the state at completion.
TEST_F(Fixture, FourStepsDrawATwoColourImage) {
    FourSteps(false, 4);
    EXPECT_EQ(Slots(), Join({{"SetRopMode", "SetMatrix"},
                             Attributes(true),
                             {"SetMatrix", "SaveClip"},
                             Attributes(false),
                             {"StartClip", "DrawRectangle", "EndClip"},
                             Attributes(true),
                             {"DrawImage", "RestoreClip", "SetMatrix"},
                             Attributes(true),
                             {"SetRopMode", "SetSolidColor", "DrawRectangle"}}));
    EXPECT_NE(Trace().find("   1:4Step Reduced   (R3 102 - R2  13 - R3 102 - R2  15)"),
              std::string::npos);
    EXPECT_NE(Trace().find("   1:Remained Steps 3 - 3\n"), std::string::npos);
    // The two-colour image: one bit per pixel behind two palette entries.
    const Received* image = nullptr;
    for (const Received& r : Log()) {
        image = r.slot == IMG_SLOT_DrawImage ? &r : image;
    }
    ASSERT_NE(image, nullptr);
    const std::vector<uint8_t> palette = image->buffers[1].bytes;
    const std::vector<uint8_t> colourFirst{10, 20, 30, 255, 255, 255};
    const std::vector<uint8_t> whiteFirst{255, 255, 255, 10, 20, 30};
    EXPECT_TRUE(palette == colourFirst || palette == whiteFirst);
    EXPECT_EQ(image->buffers[2].bytes.size(), 2u); // 4 x 2 pixels, a byte a row
    for (const RecordedCall& c : calls) {
        if (c.slot == IMG_SLOT_SetRopMode && &c != &calls.back()) {
            EXPECT_TRUE(c.args == "1,204" || c.args == "0,15") << c.args;
        }
    }
}

// The XOR shape a rectangle set of two rectangles side by side (0..10 and
// 20..30 across, 0..10 down), filled: a black mask inside one of them is
// reduced; one that reaches into the other, or lies between them, is not,
// and the recording reaches the filter below as it was drawn.
TEST_F(Fixture, MaskInsideOneRectangleOfASet) {
    struct Row {
        float mask[4];
        bool reduced;
        const char* trace;
    };
    const char* const kOutside =
        "   1:Grapchis Shape Not Equal No.0 DrawingCommand 0x414d step 2 rop (0   7)";
    const Row kRows[] = {
        {{22, 2, 28, 8}, true, "   1:3Step Reduced   (R2   7 - R2  13 - R2   7)"},
        {{5, 2, 25, 8}, false, kOutside},
        {{12, 2, 18, 8}, false, kOutside},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.trace);
        TearDown();
        calls.clear();
        SetUp();
        auto set = [&] {
            uint16_t lines[1] = {1}, columns[1] = {2};
            float heights[1] = {10}, x[2] = {0, 20}, widths[2] = {10, 10};
            return filter->ops.DrawRectangleSet(filter, 2, 1, 0, lines, columns, heights, x, widths,
                                                0);
        };
        ASSERT_EQ(filter->ops.SetDrawMode(filter, 0), 0);
        ASSERT_EQ(Rop(0, 7), 0);
        ASSERT_EQ(Solid(10, 20, 30), 0);
        ASSERT_EQ(set(), 0);
        ASSERT_EQ(Rop(0, 13), 0);
        ASSERT_EQ(Solid(0, 0, 0), 0);
        ASSERT_EQ(Rectangle(row.mask[0], row.mask[1], row.mask[2], row.mask[3]), 0);
        ASSERT_EQ(Rop(0, 7), 0);
        ASSERT_EQ(Solid(10, 20, 30), 0);
        ASSERT_EQ(set(), 0);
        ASSERT_EQ(filter->ops.FlushForShowPage(filter), 0);
        EXPECT_NE(Trace().find(row.trace), std::string::npos) << Trace();
        int sets = 0;
        for (const RecordedCall& c : calls) {
            sets += c.slot == IMG_SLOT_DrawRectangleSet;
        }
        EXPECT_EQ(sets, row.reduced ? 1 : 2); // the first XOR is dropped when reduced
    }
}

// A conversion that finds the recording unfit before it sends anything
// (here a pattern-mask idiom whose XOR brush is itself a pattern, which the
// mask pattern cannot take the colour of) replays the recording unchanged
// and answers 0; the filter is idle afterwards.
TEST_F(Fixture, ARefusedConversionReplaysTheRecording) {
    ASSERT_EQ(filter->ops.SetDrawMode(filter, 0), 0);
    ASSERT_EQ(Rop(0, 7), 0);
    ASSERT_EQ(BlackWhitePattern(), 0);
    ASSERT_EQ(Rectangle(0, 0, 9, 9), 0);
    ASSERT_EQ(Rop(0, 9), 0);
    ASSERT_EQ(BlackWhitePattern(), 0);
    ASSERT_EQ(Rectangle(2, 2, 5, 5), 0);
    ASSERT_EQ(Rop(0, 7), 0);
    ASSERT_EQ(BlackWhitePattern(), 0);
    calls.clear();
    ASSERT_EQ(Rectangle(0, 0, 9, 9), 0);
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("   1:3Step Reduced   (R2   7 - R2   9 - R2   7) (     2      2      2 ) ("
                         "     172      172      172 ) -> NG\n   1:3Step Cancelled "),
              std::string::npos)
        << trace;
    int ropModes = 0, rectangles = 0;
    for (const RecordedCall& c : calls) {
        ropModes += c.slot == IMG_SLOT_SetRopMode;
        rectangles += c.slot == IMG_SLOT_DrawRectangle;
        EXPECT_NE(c.slot, IMG_SLOT_SaveClip);
    }
    EXPECT_EQ(ropModes, 3);
    EXPECT_EQ(rectangles, 3);
}

// A replacing clip inside a source that waited for a longer candidate: the
// clip converter sends it combined with the mask clip, and afterwards the
// command replaces the clip again where the next step's state is replayed.
TEST_F(Fixture, AReplacingClipIsCombinedOnlyInsideTheMask) {
    FourSteps(true, 3); // the OR shape is not the black one: the 4-step idiom fails
    std::vector<std::string> clips;
    for (const RecordedCall& c : calls) {
        if (c.slot == IMG_SLOT_SetRectangleClip || c.slot == IMG_SLOT_InitClip ||
            c.slot == IMG_SLOT_SaveClip || c.slot == IMG_SLOT_RestoreClip ||
            c.slot == IMG_SLOT_StartClip || c.slot == IMG_SLOT_DrawImage) {
            clips.push_back(std::string(SlotName(c.slot)) + "(" + c.args + ")");
        }
    }
    ASSERT_EQ(clips.size(), 10u) << Trace();
    EXPECT_EQ(clips, (std::vector<std::string>{
                         "SaveClip()", "StartClip()", "InitClip()", "StartClip()", "SaveClip()",
                         "SetRectangleClip(1,(1,2),(30,40))", clips[6], "RestoreClip()",
                         "RestoreClip()", "SetRectangleClip(2,(1,2),(30,40))"}));
    EXPECT_EQ(clips[6].substr(0, 10), "DrawImage(");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("   1:Grapchis Shape Not Equal No.1 DrawingCommand 0x4347 step 3 rop (0  "
                         "15)\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("   1:3Step Reduced   (R3 102 - R2  13 - R3 102)"), std::string::npos);
    EXPECT_NE(trace.find("   1:Remained Steps 3 - 3\n"), std::string::npos);
}

// Whichever allocation fails inside a conversion, what the conversion opened
// at the filter below is closed: every StartClip has its EndClip before
// anything else opens a clip figure, and every SaveClip its RestoreClip.
TEST_F(Fixture, AFailedConversionClosesItsClip) {
    int failed = 0;
    for (uint64_t n = 1; n < 80; ++n) {
        for (int idiom = 0; idiom < 2; ++idiom) {
            SCOPED_TRACE(::testing::Message() << "allocation " << n << " idiom " << idiom);
            TearDown();
            calls.clear();
            SetUp();
            if (idiom == 0) { // 2 steps, a replacing clip in the source
                Rop(1, 136);
                Image(BlackWhite());
                Rop(1, 102);
                RectangleClip(2, 1, 2, 30, 40);
                void* source = Give(Source());
                SYS_FailNthJobAllocation(ctx->jobMemory, n);
                Image(Source(), source);
            } else { // 3 steps with a pattern mask and a replacing clip
                filter->ops.SetDrawMode(filter, 0);
                Rop(0, 7);
                Solid(10, 20, 30);
                Rectangle(0, 0, 9, 9);
                Rop(0, 9);
                BlackWhitePattern();
                Rectangle(2, 2, 5, 5);
                Rop(0, 7);
                RectangleClip(2, 1, 1, 8, 8);
                Solid(10, 20, 30);
                SYS_FailNthJobAllocation(ctx->jobMemory, n);
                Rectangle(0, 0, 9, 9);
            }
            SYS_FailNthJobAllocation(ctx->jobMemory, 0);
            filter->ops.FlushForShowPage(filter);
            failed += Trace().find("-> NG") != std::string::npos;
            int figure = 0, saved = 0;
            for (const RecordedCall& c : calls) {
                if (c.slot == IMG_SLOT_StartClip) {
                    EXPECT_EQ(figure++, 0);
                } else if (c.slot == IMG_SLOT_EndClip) {
                    EXPECT_EQ(--figure, 0);
                } else if (c.slot == IMG_SLOT_SaveClip) {
                    ++saved;
                } else if (c.slot == IMG_SLOT_RestoreClip) {
                    EXPECT_GE(--saved, 0);
                }
            }
            EXPECT_EQ(figure, 0);
            EXPECT_EQ(saved, 0);
        }
    }
    EXPECT_GT(failed, 4); // conversions did fail part-way
}

// A call the reduction cannot record, made after a reduction ended, goes
// straight down and leaves the filter idle: the ended reduction's last ROP
// no longer starts another, so the next image is passed down as it comes.
TEST_F(Fixture, AnUnrecordableCallAfterAReductionLeavesTheFilterIdle) {
    const std::pair<const char*, std::function<int()>> calls_[] = {
        {"SaveClip", [&] { return filter->ops.SaveClip(filter); }},
        {"StartFontRegister", [&] { return filter->ops.StartFontRegister(filter); }},
        {"EndFixedTag", [&] { return filter->ops.EndFixedTag(filter); }},
    };
    for (const auto& [name, call] : calls_) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Rop(1, 136), 0);
        ASSERT_EQ(Image(BlackWhite()), 0);
        ASSERT_EQ(Rop(1, 102), 0);
        ASSERT_EQ(Image(Source()), 0);
        ASSERT_EQ(Rop()->state, IMG_ROP_FILTER_RESTART);
        calls.clear();
        ASSERT_EQ(call(), 0);
        EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
        EXPECT_EQ(Slots(), std::vector<std::string>{name});
        ASSERT_EQ(Image(BlackWhite()), 0);
        EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
        EXPECT_EQ(Slots().back(), "DrawImage");
    }
}

} // namespace

// A recorded command that the filter below refuses when the recording is
// replayed does not stop the replay: the commands after it still go down in
// order, the call that ended the recording goes down too and answers the
// failure, and the filter is idle afterwards, so later calls answer for
// themselves alone.
TEST_F(Fixture, AReplayGoesOnPastACommandTheFilterBelowRefuses) {
    sink->base.ops.DrawImage = [](IMG_CommandFilter* f, IMG_ImageDescriptor* r, void*, void* p,
                                  void* i, const char*) {
        Push<IMG_SLOT_DrawImage>(f, r);
        rop_test::Give(f, p);
        rop_test::Give(f, i);
        return -1;
    };
    ASSERT_EQ(filter->ops.SetDrawMode(filter, 0), 0);
    calls.clear();
    ASSERT_EQ(Rop(1, 136), 0);
    ASSERT_EQ(Image(BlackWhite()), 0); // recorded
    ASSERT_EQ(Solid(10, 20, 30), 0);
    ASSERT_EQ(Image(BlackWhite()), 0);
    ASSERT_EQ(Rop()->state, IMG_ROP_FILTER_RECORDING);
    // A rectangle fits no idiom of ROP3 136: the recording is replayed.
    EXPECT_EQ(Rectangle(0, 0, 3, 3), -1);
    EXPECT_EQ(Rop()->state, IMG_ROP_FILTER_IDLE);
    std::vector<std::string> tail = Slots();
    tail.erase(tail.begin(), std::find(tail.begin(), tail.end(), "SetRopMode"));
    EXPECT_EQ(tail, (std::vector<std::string>{"SetRopMode", "DrawImage", "SetSolidColor",
                                              "DrawImage", "DrawRectangle"}));
    calls.clear();
    EXPECT_EQ(Rop(1, 204), 0);
    EXPECT_EQ(Solid(0, 200, 0), 0);
    EXPECT_EQ(Rectangle(0, 0, 3, 3), 0);
    EXPECT_EQ(Slots(), (std::vector<std::string>{"SetRopMode", "SetSolidColor", "DrawRectangle"}));
}
