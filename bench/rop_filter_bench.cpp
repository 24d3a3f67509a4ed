// Commands through the ROP-reduction filter against the same commands sent
// straight to the filter below it (the yardstick): a page of 100,000 small
// fills, each after a colour change, in the idle state (no ROP change), so
// every colour becomes a tracked command object and every fill passes down.
#include <benchmark/benchmark.h>

#include <vector>

#include "IMG_CommandFilterRopReduction.h"
#include "IMG_JobContext.h"

namespace {

constexpr int kFills = 100000;

// A bottom filter whose slots accept everything and keep nothing.
template <typename F> struct Accept;
template <typename... A> struct Accept<int (*)(IMG_CommandFilter*, A...)> {
    static int Call(IMG_CommandFilter*, A...) { return 0; }
};

struct Rig {
    std::vector<uint64_t> displayList = std::vector<uint64_t>(size_t(32) << 17); // 32 MiB
    std::vector<uint64_t> raster = std::vector<uint64_t>(size_t(1) << 17);
    IMG_JobContext context{};
    IMG_CommandFilter bottom{};
    Rig() {
        void* addresses[2] = {displayList.data(), raster.data()};
        const size_t sizes[2] = {displayList.size() * 8, raster.size() * 8};
        context.jobMemory = SYS_CreateJobMemory(addresses, sizes, 2, "/tmp/");
        IMG_CommandFilter_Init(&bottom, &context, 0, nullptr);
#define VAST_ACCEPT(n, name)                                                                       \
    bottom.ops.name = Accept<decltype(IMG_CommandFilterOps::name)>::Call;
        IMG_COMMAND_FILTER_SLOTS(VAST_ACCEPT)
#undef VAST_ACCEPT
    }
    ~Rig() { SYS_DestroyJobMemory(context.jobMemory); }
};

void Page(IMG_CommandFilter* f) {
    for (int i = 0; i < kFills; ++i) {
        const IMG_SolidColor c{{uint8_t(i), uint8_t(i >> 8), 7}};
        f->ops.SetSolidColor(f, 0, 0, &c);
        const IMG_Point a{float(i % 500), float(i / 500)}, b{a.x + 3, a.y + 3};
        f->ops.DrawRectangle(f, &a, &b, 1);
    }
}

void BM_BareBottom(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        Page(&rig.bottom);
    }
    state.SetItemsProcessed(state.iterations() * kFills * 2);
}

void BM_ThroughRopFilter(benchmark::State& state) {
    Rig rig;
    IMG_CommandFilter* top = IMG_CommandFilterRopReduction_Create(&rig.context, 0, &rig.bottom);
    for (auto _ : state) {
        Page(top);
    }
    state.SetItemsProcessed(state.iterations() * kFills * 2);
    top->below = nullptr; // the rig's bottom filter is not the filter's to destroy
    top->ops.Destroy(top);
}

BENCHMARK(BM_BareBottom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThroughRopFilter)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
