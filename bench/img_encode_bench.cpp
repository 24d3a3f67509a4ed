// Image encoding of a band of A4 rows at 600 dpi (4,960 pixels of 24 bits,
// 128 rows, a smooth colour field with noise, as a photograph): the
// run-length encoder and JPEG into the image temporary file, beside two
// yardsticks over the same bytes, a plain memcpy and zstd at level 1.
// Mpixel/s and MB/s of the raw pixels are printed as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <zstd.h>

#include "graphics/image/img.h"
#include "sandbox_dir.h"
#include "vast/platform_testing.h"

namespace {

// Every benchmark here works on the same pixel band, built once on first use from a fixed seed, so
// the figures compare like with like. Each one loops over the whole band, keeps the output size of
// its last pass and hands it to a shared reporting step. That step derives the rates from the raw
// size and sets the output size against it.
constexpr DWORD kWidth = 4960; // 210 mm at 600 dpi
constexpr DWORD kRows = 128;
constexpr size_t kBytes = size_t(kWidth) * kRows * 3;

const std::vector<BYTE>& Band() {
    static const std::vector<BYTE> band = [] {
        std::vector<BYTE> p(kBytes);
        std::mt19937 rng(5);
        size_t i = 0;
        for (DWORD y = 0; y < kRows; ++y) {
            for (DWORD x = 0; x < kWidth; ++x) {
                // One noise value from -2 to 2 is shared by the three bytes of a pixel, so it
                // shifts them together.
                const int n = int(rng() % 5) - 2;
                p[i++] =
                    BYTE(std::clamp(128 + int(90 * std::sin(x * 0.004 + y * 0.02)) + n, 0, 255));
                // Multiplying before the integer division keeps the ramp: row 64 gives 30 + 180 *
                // 64 / 128 = 120, whereas y / kRows alone would be 0 on every row.
                p[i++] = BYTE(std::clamp(30 + int(180 * y / kRows) + n, 0, 255));
                p[i++] = BYTE(std::clamp(40 + int(170 * x / kWidth) + n, 0, 255));
            }
        }
        return p;
    }();
    return band;
}

// Takes the output bytes of one pass, not of the whole run. A pass is 634,880 pixels, so 100
// iterations count 63.488 Mpixel, which kIsRate divides by the elapsed time. A ratio below 1 means
// the output is smaller than the raw band.
void Count(benchmark::State& state, size_t outBytes) {
    const double pixels = double(kWidth) * kRows * double(state.iterations());
    state.counters["Mpixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(double(kBytes) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["ratio"] = double(outBytes) / double(kBytes);
}

void BM_RunLength(benchmark::State& state) {
    const std::vector<BYTE>& band = Band();
    // Only as large as the raw band, so data that run-length coding expands can run out of room; a
    // negative line result then ends the benchmark without counters.
    std::vector<BYTE> out(kBytes);
    size_t used = 0;
    for (auto _ : state) {
        RLEENCODER* e = rle_Create(kWidth, kRows, 24);
        used = 0;
        for (DWORD y = 0; y < kRows; ++y) {
            const int n = rle_EncodeLine(e, band.data() + size_t(y) * kWidth * 3, out.data() + used,
                                         DWORD(out.size() - used));
            if (n < 0) {
                state.SkipWithError("line did not fit");
                rle_Free(e);
                return;
            }
            used += size_t(n);
        }
        used += size_t(rle_Finish(e, out.data() + used, DWORD(out.size() - used)));
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, used);
}

void BM_Jpeg(benchmark::State& state) {
    vast::testing::SetSandboxRoot(vastbench::TempDirectory());
    TMPFILE file;
    tmp_Init(&file, FALSE, nullptr);
    std::vector<BYTE> pixels;
    DWORD size = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Copied afresh with the clock stopped, because the encoder gets a writable pointer to the
        // pixels.
        pixels = Band();
        // The request points at this variable, so it is set back to the raw size before each pass
        // and read after the loop as the output size.
        size = DWORD(kBytes);
        BYTE type = IMG_TYPE_RGB, code = IMG_CODE_NONE;
        IMAGEREQUEST r{};
        r.compressible = 1;
        r.bitsPerPixel = 24;
        r.width = kWidth;
        r.height = kRows;
        r.compressionOut = &code;
        r.preference = IMG_CODE_JPEG;
        r.imageType = &type;
        r.dataSize = &size;
        r.tempFile = &file;
        r.sourceKind = 2;
        r.rop = 0xCC;
        state.ResumeTiming();
        if (img_EncodeJpeg(&r, pixels.data()) != IMG_ENC_DONE) {
            state.SkipWithError("JPEG failed");
            // Leaves only the loop, so the temporary file is still deleted below.
            break;
        }
    }
    tmp_Delete(&file);
    Count(state, size);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<BYTE>& band = Band();
    std::vector<BYTE> out(kBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), band.data(), kBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, kBytes);
}

void BM_Zstd1(benchmark::State& state) {
    const std::vector<BYTE>& band = Band();
    // ZSTD_compressBound covers the worst case, so incompressible input still fits.
    std::vector<BYTE> out(ZSTD_compressBound(kBytes));
    size_t n = 0;
    for (auto _ : state) {
        n = ZSTD_compress(out.data(), out.size(), band.data(), kBytes, 1);
        benchmark::DoNotOptimize(out.data());
    }
    Count(state, n);
}

BENCHMARK(BM_RunLength)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zstd1)->Unit(benchmark::kMillisecond);

} // namespace
