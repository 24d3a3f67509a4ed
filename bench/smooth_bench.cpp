// Raster smoothing of RGB images enlarged four times (500 x 500 and
// 1,000 x 1,000): orientation, analysis and the edge-directed 2x enlargement
// into a memory destination, beside the non-smoothing road (point sampling
// at source size) and memcpy of the 2x bytes. Counters: peak bytes taken
// from the display-list pool (work buffers and destination) on each road.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "IMG_Matrix.h"
#include "IMG_Resample.h"
#include "IMG_Smooth.h"
#include "SYS_Pool.h"
#include "sandbox_dir.h"

namespace {

// Each pool benchmark builds a synthetic picture and a private job memory once, outside the timed
// loop, and notes the pool's room before anything is taken. A pass then allocates its destination,
// fills a request, samples the room again to update the peak, does the image work and frees what
// it took, so allocation is part of the time and the next pass starts with that room given back.
// The copy yardstick needs neither picture nor pool.
struct Pool {
    std::vector<uint64_t> list, raster;
    SYS_JobMemory* memory;
    // The vectors hold 64-bit words so that both blocks are aligned for them; a size that is not a
    // multiple of 8 is rounded down. The job memory is laid over these vectors, so they must
    // outlive it and must not be resized.
    explicit Pool(size_t bytes) : list(bytes / 8), raster(SYS_POOL_MIN_BLOCK / 8) {
        void* addresses[2] = {list.data(), raster.data()};
        const size_t sizes[2] = {list.size() * 8, raster.size() * 8};
        memory = SYS_CreateJobMemory(addresses, sizes, 2, vastbench::TempDirectory().c_str());
    }
    ~Pool() { SYS_DestroyJobMemory(memory); }
    // The result falls as blocks are taken: it is the room between the two ends plus the free
    // bytes. Callers therefore subtract it from the value at the start to get the bytes in use.
    uint64_t Used() const {
        SYS_PoolStatistics s{};
        SYS_GetStatistics(memory->currentPool, &s);
        return uint64_t(s.totalBytes) - s.bottomBytes - s.topBytes + s.freeBytes;
    }
};

std::vector<uint8_t> Photo(int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The fixed seed gives the same picture on every run, so timings can be compared.
    std::mt19937 rng(5);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double v = 120 + 70 * std::sin(x * 0.013 + y * 0.007) + 25 * std::sin(x * 0.4) +
                             double(rng() % 13);
            for (int c = 0; c < 3; ++c) {
                // Before the clamp the third channel can reach 120 + 70 + 25 + 12 + 40 = 267,
                // which does not fit a byte.
                rgb[(size_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(v + 20 * c, 0.0, 255.0));
            }
        }
    }
    return rgb;
}

void BM_Smooth(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto data = Photo(n, n);
    Pool pool(size_t(64) << 20);
    const uint64_t freeAtStart = pool.Used();
    uint64_t peak = 0;
    for (auto _ : state) {
        auto* dest = static_cast<uint8_t*>(SYS_Alloc(pool.memory, size_t(4) * n * n * 3));
        IMG_SmoothRequest r{};
        r.memory = pool.memory;
        r.colorType = 0;
        r.sourceWidth = uint16_t(n), r.sourceBytesPerRow = uint16_t(3 * n), r.sourceHeight = uint16_t(n);
        r.source = data.data();
        r.orientation = 0;
        r.storedWidth = uint16_t(2 * n), r.storedHeight = uint16_t(2 * n);
        r.destination = dest;
        if (dest == nullptr || IMG_Image_Orient(&r) != 0) {
            state.SkipWithError("no memory");
            break;
        }
        // Sampled between the two calls, so it counts the destination (12,000,000 bytes at n =
        // 1,000) and whatever orientation still holds.
        peak = std::max(peak, freeAtStart - pool.Used());
        IMG_Image_Smooth(&r);
        benchmark::DoNotOptimize(dest[0]);
        SYS_Free(pool.memory, dest);
    }
    state.counters["pool_peak_bytes"] = double(peak);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4 * n * n * 3);
}

void BM_ResampleRoad(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto data = Photo(n, n);
    Pool pool(size_t(64) << 20);
    const uint64_t freeAtStart = pool.Used();
    const IMG_Matrix m{1, 0, 0, 1, 0, 0};
    uint64_t peak = 0;
    for (auto _ : state) {
        auto* dest = static_cast<uint8_t*>(SYS_Alloc(pool.memory, size_t(n) * n * 3));
        auto* row = static_cast<uint8_t*>(SYS_Alloc(pool.memory, size_t(n) * 12));
        // Sampled before resampling, so it covers just these two buffers: 3,000,000 + 12,000 bytes
        // at n = 1,000, plus any pool overhead.
        peak = std::max(peak, freeAtStart - pool.Used());
        IMG_ResampleRequest r{};
        r.memory = pool.memory;
        r.placement = &m;
        r.colorType = IMG_IMAGE_RGB;
        r.bitsPerSample = 8;
        r.sourceWidth = uint16_t(n), r.sourceHeight = uint16_t(n), r.sourceBytesPerRow = uint16_t(3 * n);
        r.interleaved = 1;
        r.source = data.data();
        r.outputBits = 8;
        r.storedWidth = uint16_t(n), r.storedHeight = uint16_t(n), r.storedBytesPerRow = uint16_t(3 * n);
        r.destination = dest;
        r.rowBuffer = row;
        IMG_Image_Resample(&r);
        benchmark::DoNotOptimize(dest[0]);
        SYS_Free(pool.memory, row);
        SYS_Free(pool.memory, dest);
    }
    state.counters["pool_peak_bytes"] = double(peak);
    // Counts output bytes, a quarter of the smoothing road's for the same n, so compare times and
    // rates with that in mind.
    state.SetBytesProcessed(int64_t(state.iterations()) * n * n * 3);
}

// Yardstick: memcpy of the bytes of the 2x image.
void BM_Memcpy2x(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<uint8_t> a(size_t(4) * n * n * 3, 7), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

// The argument is the source's side in pixels. The destination takes 12 * n * n bytes of the 64
// MiB pool, so a side above 2,364 cannot fit.
BENCHMARK(BM_Smooth)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleRoad)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy2x)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
