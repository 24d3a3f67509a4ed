// Mixed allocate/free with about 10,000 live blocks: the engine pool's best
// fit (which walks the whole free list on every allocation) against malloc.
// Each iteration frees one random live block and allocates a new one of a
// random size in its place; the free-list length is reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "SYS_Pool.h"

namespace {

constexpr int kLive = 10000;

size_t RandomSize(std::mt19937& random) {
    // Mostly small records, some line-sized buffers.
    return random() % 8 == 0 ? 512 + random() % 4096 : 16 + random() % 240;
}

// Reports calls (one free and one allocation an iteration) as ns per call.
void CountCalls(benchmark::State& state) {
    state.counters["ns_per_call"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * 2);
}

void RunPool(benchmark::State& state, bool firstFit) {
    auto alloc = firstFit ? SYS_Pool_AllocFirstFit : SYS_Pool_Alloc;
    auto release = firstFit ? SYS_Pool_FreeFirstFit : SYS_Pool_Free;
    std::vector<uint64_t> storage(64 << 17); // 64 MiB
    SYS_Pool* pool = SYS_Pool_Create(storage.data(), storage.size() * 8);
    std::mt19937 random(42);
    std::vector<void*> live(kLive);
    for (void*& p : live) {
        p = alloc(pool, RandomSize(random));
    }
    for (auto _ : state) {
        size_t i = random() % kLive;
        release(pool, live[i]);
        live[i] = alloc(pool, RandomSize(random));
        benchmark::DoNotOptimize(live[i]);
    }
    SYS_PoolStatistics stats;
    SYS_GetStatistics(pool, &stats);
    state.counters["free_list_length"] = firstFit ? stats.firstFit.count : stats.bestFit.count;
    CountCalls(state);
}

void BM_PoolBestFit(benchmark::State& state) {
    RunPool(state, false);
}
BENCHMARK(BM_PoolBestFit);

void BM_PoolFirstFit(benchmark::State& state) {
    RunPool(state, true);
}
BENCHMARK(BM_PoolFirstFit);

void BM_Malloc(benchmark::State& state) {
    std::mt19937 random(42);
    std::vector<void*> live(kLive);
    for (void*& p : live) {
        p = std::malloc(RandomSize(random));
    }
    for (auto _ : state) {
        size_t i = random() % kLive;
        std::free(live[i]);
        live[i] = std::malloc(RandomSize(random));
        benchmark::DoNotOptimize(live[i]);
    }
    for (void* p : live) {
        std::free(p);
    }
    CountCalls(state);
}
BENCHMARK(BM_Malloc);

} // namespace
