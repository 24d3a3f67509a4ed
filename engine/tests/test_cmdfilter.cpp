// Command filter chains: linking, calls passed slot by slot with their
// arguments unchanged, flush deepest first, destruction of the whole chain.
#include <gtest/gtest.h>

#include <tuple>

#include "RecordingCommandFilter.h"

using vast::testing::RecordedCall;
using vast::testing::RecordingCommandFilter;

namespace {

// Any non-null context will do: the base operations only check it.
IMG_JobContext* FakeContext() {
    // One static buffer gives the same address on each call, so a filter's stored context can
    // later be compared with a fresh FakeContext().
    static char storage[64];
    return reinterpret_cast<IMG_JobContext*>(storage);
}

// Arguments that differ per slot and type, so that a swapped or dropped
// argument shows in the log.
IMG_Point g_points[4] = {{1.5f, 2.5f}, {3.0f, -4.0f}, {5.0f, 6.0f}, {7.0f, 8.0f}};

// The IMG_Point branch must come before the general pointer branch: the log prints a point's
// coordinates, so these pointers have to lead to real points, while other pointer types get
// invented addresses.
template <typename T> T ArgValue(int slot, int index) {
    if constexpr (std::is_same_v<T, const IMG_Point*> || std::is_same_v<T, IMG_Point*>) {
        return &g_points[(slot + index) % 4];
    } else if constexpr (std::is_pointer_v<T>) {
        // Never to be dereferenced, only passed on and compared; slot 7, index 2 gives 0x8020.
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x1000 * (slot + 1) + 16 * index));
    } else if constexpr (std::is_floating_point_v<T>) {
        // Steps of 0.25 are exact in binary, so small values survive the cast to float without
        // rounding.
        return static_cast<T>(slot + index * 0.25);
    } else {
        return static_cast<T>(slot * 3 + index + 1);
    }
}

// Declared without a body, so a slot whose type doesn't match the specialisation below fails to
// compile.
template <typename F> struct Invoker;
template <typename... A> struct Invoker<int (*)(IMG_CommandFilter*, A...)> {
    template <size_t... I>
    static int Call(int (*fn)(IMG_CommandFilter*, A...), IMG_CommandFilter* f, int slot,
                    std::index_sequence<I...>) {
        (void)slot; // unused for slots without arguments
        return fn(f, ArgValue<A>(slot, static_cast<int>(I))...);
    }
    static int Call(int (*fn)(IMG_CommandFilter*, A...), IMG_CommandFilter* f, int slot) {
        return Call(fn, f, slot, std::index_sequence_for<A...>{});
    }
};

// Three linked recorders writing to one log. The log belongs to the Chain, not to the filters, so
// it can still be read after they are destroyed.
struct Chain {
    std::vector<RecordedCall> log;
    RecordingCommandFilter* bottom = nullptr;
    RecordingCommandFilter* middle = nullptr;
    RecordingCommandFilter* top = nullptr;
    Chain() {
        // Built from the bottom up, because each Create call needs the filter below it.
        bottom = RecordingCommandFilter::Create(FakeContext(), 2, nullptr, &log, "bottom");
        middle = RecordingCommandFilter::Create(FakeContext(), 2, bottom->filter(), &log, "middle");
        top = RecordingCommandFilter::Create(FakeContext(), 2, middle->filter(), &log, "top");
    }
    // Destroying the top takes the lower two with it; a test that has already done so sets top to
    // null to prevent a second destruction.
    ~Chain() {
        if (top) {
            top->filter()->ops.Destroy(top->filter());
        }
    }
};

} // namespace

TEST(CommandFilter, InitLinksTheFilterBelow) {
    IMG_CommandFilter below{}, filter{};
    EXPECT_EQ(IMG_CommandFilter_Init(nullptr, FakeContext(), 0, nullptr), -1);
    EXPECT_EQ(IMG_CommandFilter_Init(&filter, nullptr, 0, nullptr), -1);

    ASSERT_EQ(IMG_CommandFilter_Init(&below, FakeContext(), 2, nullptr), 0);
    EXPECT_EQ(below.below, nullptr);
    EXPECT_EQ(below.belowAtCreation, nullptr);
    EXPECT_EQ(below.above, nullptr);
    // The stored page number is one more than the argument, here 2 + 1.
    EXPECT_EQ(below.pageNumber, 3) << "the third page of the job";

    // Linking writes to both filters: the new one gets its below pointers, and the existing one
    // gets its above pointer.
    ASSERT_EQ(IMG_CommandFilter_Init(&filter, FakeContext(), 2, &below), 0);
    EXPECT_EQ(filter.below, &below);
    EXPECT_EQ(filter.belowAtCreation, &below);
    EXPECT_EQ(below.above, &filter);
    EXPECT_EQ(filter.context, FakeContext());
    EXPECT_TRUE(IMG_CommandFilter_IsValid(&filter));
}

TEST(CommandFilter, EverySlotReachesTheBottomWithItsArguments) {
    Chain chain;
    chain.bottom->results[IMG_SLOT_DrawPath] = -1; // a failure comes back up unchanged
    std::vector<int> results;
#define CALL_SLOT(n, member)                                                                       \
    if (n != IMG_SLOT_Destroy && n != IMG_SLOT_Flush) {                                            \
        results.push_back(Invoker<decltype(IMG_CommandFilterOps::member)>::Call(                   \
            chain.top->filter()->ops.member, chain.top->filter(), n));                             \
    }
    // Destroy is left out because it would free the chain in mid-loop, and Flush because it has
    // its own test.
    IMG_COMMAND_FILTER_SLOTS(CALL_SLOT)
#undef CALL_SLOT
    std::vector<RecordedCall> atTop, atBottom;
    // The log interleaves the filters' calls. Splitting it keeps each filter's order, so equal
    // indices in the two lists refer to the same call.
    for (const RecordedCall& c : chain.log) {
        if (c.filter == "top") {
            atTop.push_back(c);
        } else if (c.filter == "bottom") {
            atBottom.push_back(c);
        }
    }
    ASSERT_EQ(atTop.size(), 56u);
    ASSERT_EQ(atBottom.size(), 56u);
    for (size_t i = 0; i < atTop.size(); ++i) {
        EXPECT_EQ(atBottom[i].slot, atTop[i].slot);
        EXPECT_EQ(atBottom[i].args, atTop[i].args) << "slot " << atTop[i].slot;
    }
    EXPECT_EQ(atTop[0].slot, IMG_SLOT_FlushForShowPage);
    EXPECT_EQ(atTop.back().slot, IMG_SLOT_EndFixedTag);
    // Destroy and Flush precede the other slots and push no result, hence the offset of 2.
    EXPECT_EQ(results[IMG_SLOT_DrawPath - 2], -1);
    EXPECT_EQ(results[IMG_SLOT_ClosePath - 2], 0);
    // Spot check of one argument list: DrawRectangle(p1, p2, inclusive).
    EXPECT_EQ(atBottom[IMG_SLOT_DrawRectangle - 2].args, "(7,8),(1.5,2.5),24");
}

TEST(CommandFilter, FlushChainRunsDeepestFirst) {
    Chain chain;
    EXPECT_EQ(IMG_CommandFilter_FlushChain(chain.top->filter()), 0);
    ASSERT_EQ(chain.log.size(), 3u);
    EXPECT_EQ(chain.log[0].filter, "bottom");
    EXPECT_EQ(chain.log[1].filter, "middle");
    EXPECT_EQ(chain.log[2].filter, "top");
    for (const RecordedCall& c : chain.log) {
        EXPECT_EQ(c.slot, IMG_SLOT_Flush);
    }

    // A failure below stops the flush before the filters above it.
    chain.log.clear();
    // Any nonzero value would do as the failure; the chain reports -1 rather than passing the 5
    // up. The bottom has already flushed by then, which leaves two log entries.
    chain.middle->results[IMG_SLOT_Flush] = 5;
    EXPECT_EQ(IMG_CommandFilter_FlushChain(chain.top->filter()), -1);
    ASSERT_EQ(chain.log.size(), 2u);
    EXPECT_EQ(chain.log[1].filter, "middle");

    // A terminator alone flushes to 0 and sends nothing else.
    chain.log.clear();
    EXPECT_EQ(IMG_CommandFilter_FlushChain(chain.bottom->filter()), 0);
    EXPECT_EQ(chain.log.size(), 1u);
    EXPECT_EQ(IMG_CommandFilter_FlushChain(nullptr), -1);
}

TEST(CommandFilter, DestroyTakesTheWholeChainDown) {
    Chain chain;
    EXPECT_EQ(IMG_CommandFilter_DestroyNext(nullptr), -1);
    // DestroyNext acts on the filter below the one given, so the bottom itself survives and
    // nothing is logged.
    EXPECT_EQ(IMG_CommandFilter_DestroyNext(chain.bottom->filter()), 0) << "nothing below";
    EXPECT_TRUE(chain.log.empty());
    chain.top->filter()->ops.Destroy(chain.top->filter());
    chain.top = nullptr;
    ASSERT_EQ(chain.log.size(), 3u); // top, middle, bottom; ASan checks all three are freed
    EXPECT_EQ(chain.log[0].filter, "top");
    EXPECT_EQ(chain.log[2].filter, "bottom");
}
