// Span painters and raster-operation kernels over one A4 600-dpi line (4,960
// pixels), in ns per pixel beside memset and memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PM_DLRasterRef.h"
#include "RND_ImageRows.h"
#include "RND_Painters.h"
#include "RND_Rop.h"

namespace {

// A4 is 210 mm wide: 210 / 25.4 x 600 is about 4960. At four bytes a pixel the line takes 19,840
// bytes.
constexpr int32_t kPixels = 4960;

// The image points at the imageRows member, and that points into the source vector, so a Rows must
// be used where it was built: a copy would still refer to the original's members. Hence RunPainter
// takes it by reference.
struct Rows {
    std::vector<uint32_t> row = std::vector<uint32_t>(kPixels, 0x00FFFFFF);
    std::vector<uint32_t> source = std::vector<uint32_t>(kPixels, 0x00123456);
    // One 32-bit word serves 16 pixels, two bits for each: 4960 / 16 = 310 words, plus one to
    // spare.
    std::vector<uint32_t> plane = std::vector<uint32_t>(kPixels / 16 + 1, 0xFFFFFFFF);
    std::vector<uint32_t> save = std::vector<uint32_t>(kPixels);
    std::vector<uint32_t> pen = std::vector<uint32_t>(kPixels);
    std::vector<uint32_t> pattern = std::vector<uint32_t>(kPixels);
    RND_PaintContext context{};
    PM_DLImageRef image{};
    RND_ImageRows imageRows{};
    Rows() {
        RND_PaintContext_Init(&context, plane.data(), save.data(), pen.data(), pattern.data(),
                              kPixels);
        context.pixelMask = 0x00FFFFFF;
        image.kind = 1;
        image.code = RND_ROP2_COPY;
        image.sourceWidth = uint16_t(kPixels);
        image.rows = &imageRows;
        imageRows.rows = reinterpret_cast<uint8_t*>(source.data());
        // The factor counts source pixels per device pixel, so 1.0 maps them one to one. Some
        // benchmarks change it after construction.
        imageRows.xFactor = 1.0;
        imageRows.yFactor = 1.0;
    }
};

void PerPixel(benchmark::State& state) {
    // The rate is pixels per second, and inverting it gives seconds per pixel: 1,000 iterations in
    // 4.96 ms come to 1e-9, which the console prints with an n suffix.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * kPixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * kPixels * 4);
}

void BM_Memset(benchmark::State& state) {
    Rows r;
    for (auto _ : state) {
        std::memset(r.row.data(), 0x5A, kPixels * 4);
        // A compiler barrier, meant to keep the repeated identical stores from being treated as
        // redundant.
        benchmark::ClobberMemory();
    }
    PerPixel(state);
}

void BM_Memcpy(benchmark::State& state) {
    Rows r;
    for (auto _ : state) {
        std::memcpy(r.row.data(), r.source.data(), kPixels * 4);
        benchmark::ClobberMemory();
    }
    PerPixel(state);
}

// Painter over the whole line; argument: tag (-1 none) .
void RunPainter(benchmark::State& state, RND_Painter painter, uintptr_t paint, Rows& r) {
    const int32_t tag = int32_t(state.range(0));
    for (auto _ : state) {
        // The end position is inclusive: 0 to 4959 makes the 4,960 pixels that PerPixel counts.
        painter(&r.context, paint, 0, 0, kPixels - 1, r.row.data(), tag);
        benchmark::ClobberMemory();
    }
    PerPixel(state);
}

void BM_PaintSolid32(benchmark::State& state) {
    Rows r;
    // For a solid painter the paint argument is the colour itself; the image painters get a
    // reference to the image through RND_PaintOf.
    RunPainter(state, RND_PaintSolid32, 0x00123456, r);
}

void BM_PaintImage32Copy(benchmark::State& state) {
    Rows r;
    RunPainter(state, RND_PaintImage32, RND_PaintOf(&r.image), r);
}

void BM_PaintImage32Half(benchmark::State& state) {
    Rows r;
    // At half a source pixel per device pixel, the 4,960 device pixels span 2,480 source pixels.
    r.imageRows.xFactor = 0.5;
    RunPainter(state, RND_PaintImage32, RND_PaintOf(&r.image), r);
}

// A photograph's row enlarged as on a page: 1,800 source pixels of varied
// colours over the line's device pixels; argument: source pixels per
// thousand device pixels (423: 1,800 over 180 mm at 600 dpi; 635: over
// 120 mm). Beside memcpy of the line's bytes.
void BM_PaintImage32Enlarged(benchmark::State& state) {
    Rows r;
    for (size_t k = 0; k < r.source.size(); ++k) {
        // The multiplication scatters neighbouring values in place of the constructor's single
        // flat colour, and the mask keeps the low 24 bits: k = 1 gives 0x9E3779B1, stored as
        // 0x3779B1.
        r.source[k] = uint32_t(k * 2654435761u) & 0x00FFFFFF;
    }
    r.image.sourceWidth = 1800;
    r.imageRows.xFactor = double(state.range(0)) / 1000.0;
    // The span ends where the source runs out, or at the row's end if that comes first. For 423,
    // 1800 / 0.423 gives 4255 pixels and last = 4254; for 635 it is 2834 pixels and last = 2833.
    const int32_t last = std::min<int32_t>(kPixels, int32_t(1800 / r.imageRows.xFactor)) - 1;
    for (auto _ : state) {
        RND_PaintImage32(&r.context, RND_PaintOf(&r.image), 0, 0, last, r.row.data(), -1);
        benchmark::ClobberMemory();
    }
    // PerPixel would divide by the full line, so the figures are worked out here from the last + 1
    // pixels really painted.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * (last + 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations()) * (last + 1) * 4);
}

void BM_RopSolid32Xor(benchmark::State& state) {
    Rows r;
    RunPainter(state, RND_RopSolid32, 0x06123456, r);
}

void BM_Rop3Words(benchmark::State& state) {
    Rows r;
    const int32_t code = int32_t(state.range(0));
    // The row is not refilled between iterations, so an operation that reads the destination works
    // on the result of the previous one.
    for (auto _ : state) {
        RND_Rop3Words(&r.context, kPixels, r.row.data(), r.source.data(), r.pattern.data(), code);
        benchmark::ClobberMemory();
    }
    PerPixel(state);
}

BENCHMARK(BM_Memset);
BENCHMARK(BM_Memcpy);
BENCHMARK(BM_PaintSolid32)->Arg(-1)->Arg(0);
BENCHMARK(BM_PaintImage32Copy)->Arg(-1)->Arg(2);
BENCHMARK(BM_PaintImage32Half)->Arg(-1);
BENCHMARK(BM_PaintImage32Enlarged)->Arg(423)->Arg(635);
BENCHMARK(BM_RopSolid32Xor)->Arg(-1)->Arg(0);
// In the standard ternary raster operation numbering, 0xCC copies the source, 0xB8 keeps the
// destination where source bits are set and takes the pattern elsewhere, and 0x96 XORs all three.
BENCHMARK(BM_Rop3Words)->Arg(0xCC)->Arg(0xB8)->Arg(0x96);

} // namespace
