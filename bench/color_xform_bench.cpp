// The graphics library's colour transforms on photo rows of an A4 page at
// 600 dpi (4,960 pixels a row, bytes blue, green, red): clr_ApplyXform in
// matrix mode (the 6500 K and the 5000 K standard space, whose white cube
// is taken near white) and in lookup mode (17-point table), and a text and
// graphics conversion plan (standard space, then the adjustment matrix),
// beside memcpy of the same rows. Reports Mpixel/s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/color/clr.h"

namespace {

constexpr DWORD kPixels = 4960;
constexpr int kRows = 64; // distinct photo rows, cycled

struct Rows {
    std::vector<BYTE> source = std::vector<BYTE>(size_t(kRows) * kPixels * 3);
    std::vector<BYTE> out = std::vector<BYTE>(size_t(kPixels) * 3);
    Rows() {
        for (int y = 0; y < kRows; ++y) {
            for (DWORD x = 0; x < kPixels; ++x) {
                BYTE* p = &source[(size_t(y) * kPixels + x) * 3];
                p[0] = BYTE(127.5 + 127.5 * std::sin(0.031 * x + 0.17 * y));
                p[1] = BYTE(127.5 + 127.5 * std::sin(0.023 * x - 0.41 * y + 1.0));
                p[2] = BYTE(127.5 + 127.5 * std::cos(0.013 * x + 0.29 * y + 2.0));
            }
        }
    }
    const BYTE* Row(int64_t i) const { return &source[size_t(i % kRows) * kPixels * 3]; }
};

const Rows& TheRows() {
    static const Rows rows;
    return rows;
}

void Report(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * kPixels / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    Rows rows = TheRows();
    int64_t i = 0;
    for (auto _ : state) {
        std::memcpy(rows.out.data(), rows.Row(i++), size_t(kPixels) * 3);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_Memcpy);

void BM_ApplyXformMatrix(benchmark::State& state) {
    Rows rows = TheRows();
    COLORXFORM x{};
    clr_SetupStandardSpace(&x, int(state.range(0)), 22);
    int64_t i = 0;
    for (auto _ : state) {
        clr_ApplyXform(&x, rows.Row(i++), rows.out.data(), kPixels);
        benchmark::ClobberMemory();
    }
    clr_ReleaseXform(&x);
    Report(state);
}
BENCHMARK(BM_ApplyXformMatrix)->Arg(6500)->Arg(5000);

void BM_ApplyXformLut(benchmark::State& state) {
    Rows rows = TheRows();
    COLORXFORM x{};
    std::vector<WORD> table(size_t(CLR_LUT_BYTES) / 2);
    x.lut = reinterpret_cast<WORD(*)[3]>(table.data());
    for (int r = 0; r < CLR_LUT_SIDE; ++r) {
        for (int g = 0; g < CLR_LUT_SIDE; ++g) {
            for (int b = 0; b < CLR_LUT_SIDE; ++b) {
                WORD* e = x.lut[289 * r + 17 * g + b];
                e[0] = WORD(std::min(65535, r * 4096 + g * 300));
                e[1] = WORD(std::min(65535, g * 4096 + b * 200));
                e[2] = WORD(std::min(65535, b * 4096 + r * 100));
            }
        }
    }
    for (auto& c : x.curves) {
        for (int i = 0; i < 256; ++i) {
            c[i] = WORD(i * 257);
        }
    }
    x.mode = CLR_XFORM_LUT;
    int64_t i = 0;
    for (auto _ : state) {
        clr_ApplyXform(&x, rows.Row(i++), rows.out.data(), kPixels);
        benchmark::ClobberMemory();
    }
    Report(state);
}
BENCHMARK(BM_ApplyXformLut);

// A graphics colour plan of a whole row: the standard space, then the
// brightness, saturation and contrast matrix, through the plan's work buffer.
void BM_ConversionPlan(benchmark::State& state) {
    Rows rows = TheRows();
    COLORXFORM x{};
    clr_SetupStandardSpace(&x, 6500, 22);
    ADJUSTMATRIX m{};
    clr_MakeAdjustMatrix(&m, 10, 20, 30);
    WORD planWord = CLR_PLAN_STANDARD | CLR_PLAN_MATRIX;
    COLORPLAN plan{};
    plan.planWord = &planWord;
    plan.standardXform = &x;
    plan.matrix = &m;
    int64_t i = 0;
    for (auto _ : state) {
        clr_RunPlan(kPixels, &plan, rows.Row(i++), rows.out.data(), 1);
        benchmark::ClobberMemory();
    }
    clr_ReleaseXform(&x);
    Report(state);
}
BENCHMARK(BM_ConversionPlan);

} // namespace

BENCHMARK_MAIN();
