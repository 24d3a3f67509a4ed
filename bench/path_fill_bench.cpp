// Path fills of star polygons (alternating outer and inner points, 1,000
// rows tall) with 100, 1,000 and 10,000 edges, and of self-intersecting
// random polygons (points drawn at random in the same square) with 8,000
// and 65,535 points, by both fill rules, into a page-manager interface of a
// 1,040-row page that only counts what it gets. Beside each figure: the
// yardstick, a plain scanline fill of the same polygon (every edge
// intersected with every row centre, crossings sorted, spans counted), and
// the share of the fill's time spent in job-memory calls (the edge list takes
// one allocation per edge and per event row from the pool's best fit).
#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "IMG_EdgeFill.h"
#include "IMG_JobContext.h"
#include "sandbox_dir.h"

// The bench links with --wrap for both (their C++ names): every pool call
// of the fill passes here and, while counting, is timed.
void* RealAlloc(SYS_JobMemory* memory, size_t size) __asm__("__real__Z9SYS_AllocP13SYS_JobMemorym");
void RealFree(SYS_JobMemory* memory, void* block) __asm__("__real__Z8SYS_FreeP13SYS_JobMemoryPv");
void* WrapAlloc(SYS_JobMemory* memory, size_t size) __asm__("__wrap__Z9SYS_AllocP13SYS_JobMemorym");
void WrapFree(SYS_JobMemory* memory, void* block) __asm__("__wrap__Z8SYS_FreeP13SYS_JobMemoryPv");

namespace {

bool gCounting = false;
uint64_t gPoolTicks = 0;
uint64_t gPoolCalls = 0;

} // namespace

void* WrapAlloc(SYS_JobMemory* memory, size_t size) {
    if (!gCounting) {
        return RealAlloc(memory, size);
    }
    const uint64_t t0 = __rdtsc();
    void* block = RealAlloc(memory, size);
    gPoolTicks += __rdtsc() - t0;
    ++gPoolCalls;
    return block;
}

void WrapFree(SYS_JobMemory* memory, void* block) {
    if (!gCounting) {
        RealFree(memory, block);
        return;
    }
    const uint64_t t0 = __rdtsc();
    RealFree(memory, block);
    gPoolTicks += __rdtsc() - t0;
    ++gPoolCalls;
}

namespace {

struct Counter {
    IMG_PageManagerInterface pmi{};
    int64_t trapezoids = 0;
};

int CountTrapezoid(IMG_PageManagerInterface* pmi, IMG_PMTrapezoid*) {
    ++reinterpret_cast<Counter*>(pmi)->trapezoids;
    return 0;
}

int CountBox(IMG_PageManagerInterface*, IMG_PMBox*, uint8_t, uint8_t) {
    return 0;
}

constexpr int kPageRows = 1040;

std::vector<IMG_Point> Star(int edges) {
    std::vector<IMG_Point> p;
    for (int i = 0; i < edges; ++i) {
        const double a = 2 * M_PI * i / edges + 0.001;
        const double r = (i % 2) ? 180.0 : 499.0;
        p.push_back({float(520 + r * std::cos(a)), float(520 + r * std::sin(a))});
    }
    return p;
}

// Points drawn at random in the star's square: nearly every pair of edges
// that overlap in y crosses.
std::vector<IMG_Point> RandomPolygon(int points) {
    std::mt19937 rng{uint32_t(points)};
    std::uniform_real_distribution<float> at(21.0f, 1019.0f);
    std::vector<IMG_Point> p(size_t(points), IMG_Point{});
    for (IMG_Point& q : p) {
        q.x = at(rng);
        q.y = at(rng);
    }
    return p;
}

enum Shape { kStar = 0, kRandom = 1 };

std::vector<IMG_Point> Polygon(int shape, int points) {
    return shape == kStar ? Star(points) : RandomPolygon(points);
}

struct Fixture {
    std::vector<uint64_t> displayList = std::vector<uint64_t>((size_t(64) << 20) / 8);
    std::vector<uint64_t> raster = std::vector<uint64_t>(SYS_POOL_MIN_BLOCK / 8);
    IMG_JobContext context{};
    IMG_GraphicsContext gc{};
    Counter counter;
    IMG_EdgeBuilder* builder = nullptr;

    Fixture(int shape, int edges, uint32_t rule) {
        void* addresses[2] = {displayList.data(), raster.data()};
        const size_t sizes[2] = {displayList.size() * 8, raster.size() * 8};
        context.jobMemory =
            SYS_CreateJobMemory(addresses, sizes, 2, vastbench::TempDirectory().c_str());
        IMG_GraphicsContext_Init(&gc);
        gc.fillRule = rule;
        counter.pmi.ops.FillTrapezoid = CountTrapezoid;
        counter.pmi.ops.FillBox = CountBox;
        counter.pmi.pageWidth = kPageRows;
        counter.pmi.pageHeight = kPageRows;
        builder = IMG_EdgeBuilder_Create(&context);
        const std::vector<IMG_Point> star = Polygon(shape, edges);
        IMG_EdgeBuilder_StartFigure(builder, star.data(), int32_t(star.size()));
        IMG_EdgeBuilder_CloseFigure(builder);
    }
    ~Fixture() {
        IMG_EdgeBuilder_Destroy(builder);
        SYS_DestroyJobMemory(context.jobMemory);
    }
    int Fill() { return IMG_EdgeBuilder_Fill(0, builder, &context, &counter.pmi, &gc); }
};

// The ticks of an empty timed call, taken off the pool's share.
double TimerTicks() {
    uint64_t best = UINT64_MAX;
    for (int i = 0; i < 1000; ++i) {
        const uint64_t t0 = __rdtsc();
        const uint64_t t1 = __rdtsc();
        best = std::min(best, t1 - t0);
    }
    return double(best);
}

void Fill(benchmark::State& state, int shape) {
    const int edges = int(state.range(0));
    const uint32_t rule = uint32_t(state.range(1));
    Fixture f(shape, edges, rule);
    for (auto _ : state) {
        if (f.Fill() != 0) {
            state.SkipWithError("fill failed");
            return;
        }
    }
    // A few more fills, their pool calls timed.
    const int counted = edges >= 10000 ? 3 : 50;
    gPoolTicks = gPoolCalls = 0;
    gCounting = true;
    const uint64_t t0 = __rdtsc();
    for (int i = 0; i < counted; ++i) {
        f.Fill();
    }
    const uint64_t total = __rdtsc() - t0;
    gCounting = false;
    const double overhead = TimerTicks() * double(gPoolCalls);
    state.counters["pool_share_%"] = 100.0 * std::max(0.0, double(gPoolTicks) - overhead) /
                                     std::max(1.0, double(total) - overhead);
    state.counters["pool_calls"] = double(gPoolCalls) / counted;
    state.counters["trapezoids"] =
        double(f.counter.trapezoids) / double(state.iterations() + uint64_t(counted));
}

void BM_StarFill(benchmark::State& state) {
    Fill(state, kStar);
}
BENCHMARK(BM_StarFill)
    ->ArgsProduct({{100, 1000, 10000}, {0, 1}})
    ->ArgNames({"edges", "nonzero"})
    ->Unit(benchmark::kMillisecond);

void BM_RandomPolygonFill(benchmark::State& state) {
    Fill(state, kRandom);
}
BENCHMARK(BM_RandomPolygonFill)
    ->ArgsProduct({{8000, 65535}, {0, 1}})
    ->ArgNames({"edges", "nonzero"})
    ->Unit(benchmark::kMillisecond);

// The yardstick: every edge against every row centre, crossings sorted.
void BM_ScanlineYardstick(benchmark::State& state) {
    const std::vector<IMG_Point> star = Polygon(int(state.range(1)), int(state.range(0)));
    std::vector<float> xs;
    for (auto _ : state) {
        int64_t spans = 0;
        for (int row = 0; row < kPageRows; ++row) {
            const double y = row + 0.5;
            xs.clear();
            for (size_t i = 0; i < star.size(); ++i) {
                const IMG_Point& a = star[i];
                const IMG_Point& b = star[(i + 1) % star.size()];
                if ((a.y <= y) != (b.y <= y)) {
                    xs.push_back(float(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)));
                }
            }
            std::sort(xs.begin(), xs.end());
            spans += int64_t(xs.size() / 2);
        }
        benchmark::DoNotOptimize(spans);
    }
}
BENCHMARK(BM_ScanlineYardstick)
    ->Args({100, kStar})
    ->Args({1000, kStar})
    ->Args({10000, kStar})
    ->Args({8000, kRandom})
    ->Args({65535, kRandom})
    ->ArgNames({"edges", "random"})
    ->Unit(benchmark::kMillisecond);

} // namespace
