// Data glyphs at 10 pt and 72 pt, 600 dpi (DejaVu Sans "Hamburgefonts"
// through the glyphrec fixture): a glyph drawn uncached (rasterised into run
// lists and copied into a job-memory block, as KR_DrawDataFont does on a
// miss) and cached (a glyph-cache hit). Beside each figure: the yardstick,
// FreeType's own monochrome rasteriser on the same glyph, and the share of
// the uncached draw's time spent in job-memory calls.
#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <cstdint>
#include <string>
#include <vector>

#include "IMG_GlyphCache.h"
#include "IMG_GlyphGenerator.h"
#include "IMG_JobContext.h"
#include "IMG_OutlineRasterizer.h"
#include "glyphrec.h"
#include "sandbox_dir.h"

// These asm labels follow the linker's --wrap convention: an undefined reference to the mangled
// SYS_Alloc or SYS_Free resolves to the __wrap_ name, and the __real_ name reaches the original.
// The mangled part encodes the parameter types, so a changed signature needs its string changed
// here too.
void* RealAlloc(SYS_JobMemory* memory, size_t size) __asm__("__real__Z9SYS_AllocP13SYS_JobMemorym");
void RealFree(SYS_JobMemory* memory, void* block) __asm__("__real__Z8SYS_FreeP13SYS_JobMemoryPv");
void* WrapAlloc(SYS_JobMemory* memory, size_t size) __asm__("__wrap__Z9SYS_AllocP13SYS_JobMemorym");
void WrapFree(SYS_JobMemory* memory, void* block) __asm__("__wrap__Z8SYS_FreeP13SYS_JobMemoryPv");

namespace {
// Time-stamp ticks summed over both wrappers. It is a plain integer, so the wrapped calls must
// stay on one thread.
uint64_t gPoolTicks = 0;
} // namespace

// Has to go through RealAlloc: a call to SYS_Alloc here would be redirected back to this function
// and recurse without end.
void* WrapAlloc(SYS_JobMemory* memory, size_t size) {
    const uint64_t t0 = __rdtsc();
    void* block = RealAlloc(memory, size);
    gPoolTicks += __rdtsc() - t0;
    return block;
}

void WrapFree(SYS_JobMemory* memory, void* block) {
    const uint64_t t0 = __rdtsc();
    RealFree(memory, block);
    gPoolTicks += __rdtsc() - t0;
}

namespace {

const std::string kText = "Hamburgefonts";
// No scaling here, because the records are already made at the wanted size and 600 dpi.
const double kIdentity[6] = {1, 0, 0, 1, 0, 0};

// Owns the buffers behind the job memory and the cache. They are vectors of 64-bit words for
// 8-byte alignment, hence the divisions by 8, and must not be resized once their addresses are
// handed over.
struct Fixture {
    std::vector<uint64_t> displayList = std::vector<uint64_t>((size_t(16) << 20) / 8);
    std::vector<uint64_t> raster = std::vector<uint64_t>(SYS_POOL_MIN_BLOCK / 8);
    SYS_JobMemory* memory = nullptr;
    IMG_OutlineRasterizer* rasterizer = nullptr;
    IMG_GlyphGenerator* generator = nullptr;
    std::vector<uint64_t> block = std::vector<uint64_t>(IMG_GLYPH_CACHE_BLOCK / 8);
    IMG_GlyphCache* cache = nullptr;
    glyphrec::Face face{glyphrec::DejaVuSans()};
    std::vector<std::vector<uint8_t>> records;

    explicit Fixture(double points) {
        void* addresses[2] = {displayList.data(), raster.data()};
        const size_t sizes[2] = {displayList.size() * 8, raster.size() * 8};
        memory = SYS_CreateJobMemory(addresses, sizes, 2, vastbench::TempDirectory().c_str());
        rasterizer = IMG_OutlineRasterizer_Create(memory, 600, 600);
        generator = IMG_GlyphGenerator_Create(memory, rasterizer);
        cache = IMG_GlyphCache_Create(memory, block.data(), IMG_GLYPH_CACHE_BLOCK);
        for (char c : kText) {
            // Records keep the order of kText, so records[k] belongs to kText[k]; Cached relies on
            // this when it builds keys.
            records.push_back(face.Outline(uint8_t(c), points, 600));
        }
    }
    // Tears down in reverse order of creation, the job memory last since the others were made from
    // it. The vectors are members, so they outlive this body.
    ~Fixture() {
        IMG_GlyphCache_Destroy(cache);
        IMG_GlyphGenerator_Destroy(generator);
        IMG_OutlineRasterizer_Destroy(rasterizer);
        SYS_DestroyJobMemory(memory);
    }
};

void Uncached(benchmark::State& state) {
    Fixture f(double(state.range(0)));
    uint64_t ticks = 0;
    // Cleared after the fixture is built, so that allocations made during set-up stay out of the
    // share.
    gPoolTicks = 0;
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t t0 = __rdtsc();
        IMG_GlyphImage g{};
        // Cycles through the 13 letters, so iteration 13 is back at record 0 and the figure is an
        // average over the word.
        IMG_GlyphGenerator_RunList(f.generator, f.records[i++ % f.records.size()].data(),
                                   kIdentity, &g);
        benchmark::DoNotOptimize(g.totalRuns);
        // Freed inside the timed span, so the cost of giving memory back counts as part of an
        // uncached draw and images do not pile up.
        IMG_GlyphImage_Free(f.memory, &g);
        ticks += __rdtsc() - t0;
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    // Both sums are in the same ticks, so the clock rate cancels out: 300 pool ticks in 1200 give
    // 0.25.
    state.counters["pool share"] = ticks ? double(gPoolTicks) / double(ticks) : 0;
}

void Cached(benchmark::State& state) {
    Fixture f(double(state.range(0)));
    std::vector<IMG_GlyphKey> keys;
    for (size_t k = 0; k < f.records.size(); ++k) {
        // The letter fills the low bits, for example 0x10048 for 'H'. The word repeats no letter,
        // so the 13 keys differ.
        keys.push_back(IMG_GlyphKey_ForData(uint32_t(0x10000 | kText[k]), kIdentity, 0,
                                            float(state.range(0)), 0));
        IMG_GlyphImage g{}, stored{};
        IMG_GlyphGenerator_RunList(f.generator, f.records[k].data(), kIdentity, &g);
        IMG_GlyphCache_Insert(f.cache, &keys.back(), &g, &stored);
        // The generated image is released before timing starts, so the lookups depend only on what
        // the cache keeps.
        IMG_GlyphImage_Free(f.memory, &g);
    }
    size_t i = 0;
    for (auto _ : state) {
        IMG_GlyphImage hit{};
        // Unlike a generated image, a hit is not freed by the caller.
        IMG_GlyphCache_Lookup(f.cache, &keys[i++ % keys.size()], &hit);
        benchmark::DoNotOptimize(hit.runs);
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

// The yardstick: FreeType's monochrome rasteriser on the same glyphs.
void FreeTypeMono(benchmark::State& state) {
    glyphrec::Face face(glyphrec::DejaVuSans());
    size_t i = 0;
    for (auto _ : state) {
        // The result lives for one iteration, so creating and destroying it are both timed.
        const glyphrec::Mono m =
            face.Render(uint8_t(kText[i++ % kText.size()]), double(state.range(0)), 600);
        benchmark::DoNotOptimize(m.pixels.data());
    }
    state.counters["glyphs/s"] = benchmark::Counter(double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

} // namespace

// The argument is the point size: at 600 dpi, 10 gives an em of about 83 pixels and 72 gives 600.
BENCHMARK(Uncached)->Arg(10)->Arg(72);
BENCHMARK(Cached)->Arg(10)->Arg(72);
BENCHMARK(FreeTypeMono)->Arg(10)->Arg(72);
