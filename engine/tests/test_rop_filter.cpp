// The ROP-reduction filter over a recording receiver: what reaches the
// filter below, slot by slot, for the recognised idioms, the cancelled ones
// and the calls it cannot record, with the trace lines of the job's log; the
// same sequences when the reducer's operations are re-installed in the
// middle of a recording; the memory bound and failed allocations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "IMG_CommandFilterRopReduction.h"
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

// A 4 x 2 8-bit grey image (0 white, 255 black) or RGB image.
struct Picture {
    IMG_ImageRecord record{};
    std::vector<uint8_t> data;
};

Picture Grey(std::vector<uint8_t> pixels) {
    Picture p;
    IMG_ImageRecord& d = p.record;
    d.x = 10, d.y = 20, d.a = 1, d.d = 1, d.width = 4, d.height = 2, d.bytesPerRow = 4;
    d.colorSpace = 1, d.order = 1, d.imageDataDepth = 8;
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
Picture Coloured() {
    Picture p;
    IMG_ImageRecord& d = p.record;
    d.x = 10, d.y = 20, d.a = 1, d.d = 1, d.width = 2, d.height = 1, d.bytesPerRow = 6;
    d.colorSpace = 0, d.order = 1, d.imageDataDepth = 8, d.imageSize = 6;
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
        IMG_ImageRecord r = p.record;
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
};

// The attribute state of a step as Send writes it for classes 2 and 4 with
// the filter's default state: draw mode, fill rule, the brushes, then cap,
// join, miter limit, width, line style and matrix.
const std::vector<std::string> kLine = {"SetCapStyle",  "SetJoinStyle", "SetMiterLimit",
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
    const std::vector<std::string> replayStart = Join({{"SetMatrix"}, {"SetDrawMode"},
                                                       {"SetFillRule"}, {"SetSolidColor"},
                                                       {"SetSolidColor"}, kLine});
    return {
        {"AndMaskThenXorSource",
         [](Fixture& t) {
             EXPECT_EQ(t.Rop(1, 136), 0);
             EXPECT_EQ(t.Image(BlackWhite()), 0);
             EXPECT_EQ(t.Rop(1, 102), 0);
             EXPECT_EQ(t.Image(Source()), 0);
         },
         Join({{"SetRopMode", "SetMatrix", "SaveClip"}, Attributes(false),
               {"StartClip", "DrawImageMask", "EndClip"}, Attributes(true),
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
    ASSERT_EQ(Solid(0, 0, 0), 0);
    ASSERT_EQ(Rop(1, 102), 0);
    ASSERT_EQ(Image(BlackWhite()), 0);
    ASSERT_EQ(Rop(0, 13), 0);
    ASSERT_EQ(Rectangle(0, 0, 4, 2), 0);
    ASSERT_EQ(Rectangle(0, 0, 4, 2), 0);
    ASSERT_EQ(Rop(1, 102), 0);
    ASSERT_EQ(Image(BlackWhite()), 0);
    ASSERT_EQ(Rop(0, 15), 0);
    ASSERT_EQ(Rectangle(0, 0, 4, 2), 0);
    ASSERT_EQ(Rop()->state, IMG_ROP_FILTER_RECORDING);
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

} // namespace
