// The tag filter's brackets, watched through a page-manager interface that
// records StartPaint and EndPaint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeldAtSetUp.h"
#include "IMG_TagFilter2Bit.h"

namespace {

// pmi has to stay the first member: the callbacks are handed a pointer to it and cast that pointer
// back to the whole recorder to reach calls and startResult.
struct RecordingInterface {
    IMG_PageManagerInterface pmi{};
    std::vector<std::string> calls;
    int startResult = 0;
};

// The call is recorded before it is judged, so a refused start still shows in calls. Kinds outside
// 1 to 3 return -1 whatever startResult holds: kind 4 logs "start 4" and fails.
int StartPaint(IMG_PageManagerInterface* pmi, int32_t kind) {
    auto* r = reinterpret_cast<RecordingInterface*>(pmi);
    r->calls.push_back("start " + std::to_string(kind));
    return (kind < 1 || kind > 3) ? -1 : r->startResult;
}

int EndPaint(IMG_PageManagerInterface* pmi) {
    reinterpret_cast<RecordingInterface*>(pmi)->calls.push_back("end");
    return 0;
}

class TagFilter : public ::testing::Test {
  protected:
    void SetUp() override {
        recorder.pmi.ops.StartPaint = StartPaint;
        recorder.pmi.ops.EndPaint = EndPaint;
        void* addresses[2] = {dl.data(), raster.data()};
        size_t sizes[2] = {dl.size() * 8, raster.size() * 8};
        context.jobMemory = SYS_CreateJobMemory(addresses, sizes, 2, "/nonexistent/");
        ASSERT_NE(context.jobMemory, nullptr);
        filter = IMG_TagFilter2Bit_Create(&context, &recorder.pmi);
        ASSERT_NE(filter, nullptr);
        // Taken once the filter exists and checked in TearDown before the filter is destroyed, so
        // both looks at the job memory are made with the filter alive.
        held.Take(context.jobMemory);
    }
    void TearDown() override {
        EXPECT_EQ(held.Check(), "");
        EXPECT_EQ(filter->Destroy(filter), 0);
        SYS_DestroyJobMemory(context.jobMemory);
    }
    int Start(int kind) {
        IMG_Tag tag = {kind, 1, reinterpret_cast<IMG_GraphicsContext*>(&recorder), nullptr};
        return IMG_TagFilter_Start(filter, &recorder.pmi, &tag);
    }
    int End() { return IMG_TagFilter_End(filter, &recorder.pmi); }

    // The job memory is laid over these vectors, 20000 * 8 = 160000 bytes each, so they must not
    // be resized or freed before TearDown destroys it.
    std::vector<uint64_t> dl = std::vector<uint64_t>(20000), raster = std::vector<uint64_t>(20000);
    IMG_JobContext context{};
    RecordingInterface recorder;
    IMG_TagFilter* filter = nullptr;
    engine_test::HeldAtSetUp<SYS_JobMemory> held;
};

using Calls = std::vector<std::string>;

} // namespace

TEST_F(TagFilter, CreatedStateAndNullChecks) {
    EXPECT_EQ(filter->brushKind, 1);
    EXPECT_EQ(filter->fixedTag, 0);
    EXPECT_EQ(IMG_TagFilter2Bit_Create(nullptr, &recorder.pmi), nullptr);
    EXPECT_EQ(IMG_TagFilter2Bit_Create(&context, nullptr), nullptr);
    EXPECT_EQ(IMG_TagFilter_Start(nullptr, &recorder.pmi, nullptr), -1);
    EXPECT_EQ(IMG_TagFilter_End(nullptr, &recorder.pmi), -1);
    EXPECT_EQ(IMG_TagFilter_Reset(nullptr), -1);
}

// Only the outermost bracket reaches the interface. Kinds 3 and 2 open inside kind 1 and are not
// sent; the first two ends return 0 silently, and the third, matching the first start, sends "end"
// and brings both counters back to 0.
TEST_F(TagFilter, NestedBracketsSendOnePair) {
    EXPECT_EQ(Start(1), 0);
    EXPECT_EQ(Start(3), 0);
    EXPECT_EQ(Start(2), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(recorder.calls, (Calls{"start 1"}));
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(recorder.calls, (Calls{"start 1", "end"}));
    EXPECT_EQ(filter->opened, 0);
    EXPECT_EQ(filter->closed, 0);
}

TEST_F(TagFilter, ConsecutiveBracketsEachSendTheirPair) {
    for (int kind : {1, 2, 3}) {
        EXPECT_EQ(Start(kind), 0);
        EXPECT_EQ(End(), 0);
    }
    EXPECT_EQ(recorder.calls, (Calls{"start 1", "end", "start 2", "end", "start 3", "end"}));
    // After a close, a stray end sends nothing and blocks until the reset.
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(Start(1), -1);
    EXPECT_EQ(End(), -1);
    // Three pairs make six calls; the stray end and the refused bracket add none. The pair after
    // the reset brings the count to 8.
    EXPECT_EQ(recorder.calls.size(), 6u);
    IMG_TagFilter_Reset(filter);
    EXPECT_EQ(Start(1), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(recorder.calls.size(), 8u);
}

// One start with two ends still returns 0 throughout and leaves both counters at 0, so an
// unbalanced end does no harm to the counts here.
TEST_F(TagFilter, SuppressedFilterSendsNothing) {
    IMG_TagFilter_Suppress(filter);
    EXPECT_EQ(Start(1), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(filter->opened, 0);
    EXPECT_EQ(filter->closed, 0);
}

TEST_F(TagFilter, RefusedStartSendsNoEnd) {
    // A kind StartPaint does not know is passed through unchanged and refused.
    EXPECT_EQ(Start(4), -1);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(recorder.calls, (Calls{"start 4"}));
    // The end above had no open bracket to match, and a stray end blocks later starts, so the
    // second case needs a reset first.
    IMG_TagFilter_Reset(filter);
    // Now a valid kind is refused by the interface itself. The failed start must not count as
    // opened, or the following end would send an "end" without a partner.
    recorder.startResult = -1;
    EXPECT_EQ(Start(2), -1);
    EXPECT_EQ(filter->opened, 0);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(recorder.calls, (Calls{"start 4", "start 2"}));
}

// A rectangle set paints as vector graphics.
TEST_F(TagFilter, RectangleSetPaintsAsGraphics) {
    // The argument is an object kind, not a paint kind: the filter turns it into 1 before the
    // call, whereas an unknown kind such as 4 goes through as it is.
    EXPECT_EQ(Start(IMG_OBJECT_RECTANGLE_SET), 0);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(recorder.calls, (Calls{"start 1", "end"}));
}
