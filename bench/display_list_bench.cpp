// An A4 page at 600 dpi (4960 x 7016) built through the display-list
// generator and rendered line by line into a sink that hands every line back
// at once: (a) 50,000 small glyph bitmaps, (b) 10,000 trapezoids and
// segments, (c) a page of XOR boxes, every line painted in pixel mode.
//
// Reported per page: build_ms and render_ms; dl_bytes (display-list bytes);
// pool_calls (the page-memory allocations the build makes: one chunk record
// and one 16 KB block per block after the first) and pool_share (their time,
// replayed on a fresh pool of the same size, over the build time); and the
// yardsticks memcpy_dl_ms (copying the list's bytes once) and fill_page_ms
// (filling every line's pixel row once). raster_pool_growth shows that the
// render allocates nothing per line.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "DLRenderHarness.h"
#include "sandbox_dir.h"

namespace {

constexpr int32_t kWidth = 4960;
constexpr int32_t kHeight = 7016;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Glyph-like 1-bit shapes, 24 x 28: rings, bars and bowls.
std::vector<std::vector<uint8_t>> MakeGlyphs() {
    std::vector<std::vector<uint8_t>> glyphs;
    std::mt19937 rng(5);
    for (int k = 0; k < 40; ++k) {
        std::vector<uint8_t> bits(3 * 28, 0);
        auto set = [&](int x, int y) {
            if (x >= 0 && x < 24 && y >= 0 && y < 28) {
                bits[size_t(y) * 3 + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            }
        };
        const double rx = 6 + rng() % 5;
        const double ry = 8 + rng() % 5;
        for (int y = 0; y < 28; ++y) {
            for (int x = 0; x < 24; ++x) {
                const double dx = (x - 12) / rx;
                const double dy = (y - 16) / ry;
                const double d = dx * dx + dy * dy;
                if ((k % 3 != 2 && d < 1.0 && d > 0.45) || (k % 3 != 0 && x >= 3 && x < 6)) {
                    set(x, y);
                }
            }
        }
        glyphs.push_back(std::move(bits));
    }
    return glyphs;
}

void DrawGlyphs(dltest::Harness& h) {
    static const std::vector<std::vector<uint8_t>> glyphs = MakeGlyphs();
    std::mt19937 rng(1);
    int drawn = 0;
    for (int row = 0; drawn < 50000; ++row) {
        const int32_t y = 40 + row * 23;
        for (int32_t x = 40; x + 24 < kWidth - 40 && drawn < 50000;) {
            h.StartPaint(PM_PAINT_TEXT, 0);
            for (int k = 0; k < 6 && x + 24 < kWidth - 40 && drawn < 50000; ++k, ++drawn) {
                const PM_Bitmap b{x, y, 28, 24, 1, glyphs[rng() % glyphs.size()].data()};
                PM_Generator_FillBitmap(h.generator, &b);
                x += 27;
            }
            h.EndPaint();
            x += 20;
        }
    }
}

void DrawShapes(dltest::Harness& h) {
    std::mt19937 rng(2);
    auto real = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng);
    };
    for (int i = 0; i < 5000; ++i) {
        h.StartPaint(PM_PAINT_GRAPHICS, uint32_t(rng()) & 0xFFFFFF00u);
        const int32_t y0 = int32_t(rng() % (kHeight - 210));
        const int32_t n = 5 + int32_t(rng() % 200);
        const double x0 = real(1, kWidth - 400);
        const double x1 = x0 + real(1, 300);
        const PM_Trapezoid t{y0, y0 + n - 1, x0, x1, real(-0.5, 0.5), real(-0.5, 0.5)};
        PM_Generator_FillTrapezoid(h.generator, &t);
        double ya = real(0.5, kHeight - 0.5);
        double yb = std::min(kHeight - 0.5, ya + real(0, 500));
        const PM_Segment s{real(0.5, kWidth - 0.5), ya, real(0.5, kWidth - 0.5), yb};
        PM_Generator_FillRectangle(h.generator, &s);
        h.EndPaint();
    }
}

void DrawXorBoxes(dltest::Harness& h) {
    std::mt19937 rng(3);
    h.StartPaint(PM_PAINT_GRAPHICS, 0x20406000, PM_R2_COPY);
    const PM_PixelBox page{0, kHeight - 1, 0, kWidth - 1};
    PM_Generator_FillIntBox(h.generator, &page);
    h.EndPaint();
    for (int i = 0; i < 3000; ++i) {
        h.StartPaint(PM_PAINT_GRAPHICS, uint32_t(rng()) & 0xFFFFFF00u, PM_R2_XOR);
        const int32_t x0 = int32_t(rng() % (kWidth - 400));
        const int32_t y0 = int32_t(rng() % (kHeight - 400));
        const PM_PixelBox b{y0, y0 + 20 + int32_t(rng() % 380), x0, x0 + 20 + int32_t(rng() % 380)};
        PM_Generator_FillIntBox(h.generator, &b);
        h.EndPaint();
    }
}

uint64_t ListBytes(const PM_DLGenerator* g) {
    uint64_t bytes = 0;
    for (const PM_DLBlock* b = g->firstBlock; b != nullptr;
         b = b->next ? reinterpret_cast<const PM_DLBlock*>(g->base + b->next) : nullptr) {
        bytes += uint64_t(b->fill);
    }
    return bytes;
}

int32_t Blocks(const PM_DLGenerator* g) {
    int32_t n = 0;
    for (const PM_DLBlock* b = g->firstBlock; b != nullptr;
         b = b->next ? reinterpret_cast<const PM_DLBlock*>(g->base + b->next) : nullptr) {
        ++n;
    }
    return n;
}

// The build's page-memory calls replayed on a fresh pool of the same size.
double ReplayPoolCalls(int32_t calls, size_t poolBytes) {
    std::vector<uint64_t> storage(poolBytes / 8);
    SYS_Pool* pool = SYS_Pool_Create(storage.data(), storage.size() * 8);
    const auto start = Clock::now();
    for (int32_t i = 0; i < calls; i += 2) {
        benchmark::DoNotOptimize(SYS_Pool_AllocFirstFit(pool, sizeof(PM_DLChunk)));
        benchmark::DoNotOptimize(SYS_Pool_AllocFirstFit(pool, PM_DL_BLOCK_SIZE));
    }
    return Ms(Clock::now() - start);
}

void RunPage(benchmark::State& state, void (*draw)(dltest::Harness&)) {
    constexpr size_t kListBytes = size_t(24) << 20; // the engine's default display-list buffer
    dltest::Harness h(kWidth, kHeight, vastbench::TempDirectory(), kListBytes);
    if (!h.Ok()) {
        state.SkipWithError("harness");
        return;
    }
    h.sink.keepLines = false;
    double build = 0;
    double render = 0;
    uint64_t bytes = 0;
    int32_t blocks = 0;
    int64_t growth = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        h.StartPage(kWidth, kHeight);
        draw(h);
        const auto t1 = Clock::now();
        bytes = ListBytes(h.Dl());
        blocks = Blocks(h.Dl());
        SYS_PoolStatistics before{};
        SYS_GetStatistics(h.memory->rasterPool, &before);
        const auto t2 = Clock::now();
        if (h.Render(dltest::kListFormat) != 0) {
            state.SkipWithError("render");
            return;
        }
        const auto t3 = Clock::now();
        SYS_PoolStatistics after{};
        SYS_GetStatistics(h.memory->rasterPool, &after);
        growth = int64_t(after.bottomBytes + after.topBytes) -
                 int64_t(before.bottomBytes + before.topBytes);
        build += Ms(t1 - t0);
        render += Ms(t3 - t2);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0 + (t3 - t2)).count());
    }
    const double n = double(state.iterations());
    const int32_t poolCalls = 2 * (blocks > 0 ? blocks - 1 : 0);
    const double poolMs = ReplayPoolCalls(poolCalls, kListBytes);
    // Yardsticks: copying the list's bytes once; filling every pixel row once.
    std::vector<uint8_t> from(bytes + 1), to(bytes + 1);
    auto y0 = Clock::now();
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    const double copyMs = Ms(Clock::now() - y0);
    std::vector<uint32_t> row(kWidth);
    y0 = Clock::now();
    for (int32_t y = 0; y < kHeight; ++y) {
        std::fill(row.begin(), row.end(), uint32_t(y));
        benchmark::DoNotOptimize(row.data());
    }
    const double fillMs = Ms(Clock::now() - y0);
    state.counters["build_ms"] = build / n;
    state.counters["render_ms"] = render / n;
    state.counters["dl_bytes"] = double(bytes);
    state.counters["pool_calls"] = poolCalls;
    state.counters["pool_share"] = poolMs / (build / n);
    state.counters["memcpy_dl_ms"] = copyMs;
    state.counters["fill_page_ms"] = fillMs;
    state.counters["raster_pool_growth"] = double(growth);
}

void BM_GlyphPage(benchmark::State& state) {
    RunPage(state, DrawGlyphs);
}
void BM_ShapePage(benchmark::State& state) {
    RunPage(state, DrawShapes);
}
void BM_XorPage(benchmark::State& state) {
    RunPage(state, DrawXorBoxes);
}
BENCHMARK(BM_GlyphPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ShapePage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XorPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
