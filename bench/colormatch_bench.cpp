// Colour matching of RGB photo rows (A4 at 600 dpi, 4,960 pixels a row) at
// the graphics library's colour set (CMYK through the colour table, channel
// order 0, 3, 2, 1) and gray set (one byte of black), through the
// interleaved fast path and the general path, beside memcpy of the same rows.
// Reports Mpixel/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CM_ColorMatching.h"
#include "SIF_Resource.h"

namespace {

constexpr uint32_t kPixels = 4960;
constexpr int kRows = 64; // distinct photo rows, cycled

// Plain under-colour removal on the 17 x 17 x 17 grid, identity curves.
std::vector<uint8_t> MakeTable() {
    std::vector<uint8_t> t(20428, 0);
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            t[8 + 256 * c + v] = uint8_t(v);
        }
    }
    auto grid = [](int k) { return k == 16 ? 255 : 16 * k; };
    for (int b = 0; b < 17; ++b) {
        for (int g = 0; g < 17; ++g) {
            for (int r = 0; r < 17; ++r) {
                int c = 255 - grid(r), m = 255 - grid(g), y = 255 - grid(b);
                const int k = std::min({c, m, y});
                uint8_t* e = &t[776 + 4 * (289 * b + 17 * g + r)];
                e[0] = uint8_t(c - k);
                e[1] = uint8_t(m - k);
                e[2] = uint8_t(y - k);
                e[3] = uint8_t(k);
            }
        }
    }
    return t;
}

std::vector<uint8_t> gTable = MakeTable();
std::vector<uint8_t> gCurves = [] {
    std::vector<uint8_t> c(1024);
    for (size_t i = 0; i < c.size(); ++i) {
        c[i] = uint8_t(i);
    }
    return c;
}();

void* Buffer(int32_t category, int32_t) {
    return category == RES_CATEGORY_COLOUR_TABLE ? gTable.data() : gCurves.data();
}

int32_t Number(int32_t, int32_t) {
    return 0;
}

SIF_ResourceHost gHost{Buffer, Number, {}, 0, 0, 0, {}};

struct Page {
    std::vector<uint8_t> source = std::vector<uint8_t>(size_t(kRows) * kPixels * 4);
    std::vector<uint8_t> out = std::vector<uint8_t>(size_t(kPixels) * 4);
    CM_ColorParameter object{};
    explicit Page(uint16_t mode) {
        for (int y = 0; y < kRows; ++y) {
            for (uint32_t x = 0; x < kPixels; ++x) {
                uint8_t* p = &source[(size_t(y) * kPixels + x) * 4];
                p[0] = uint8_t(127.5 + 127.5 * std::sin(0.031 * x + 0.17 * y));
                p[1] = uint8_t(127.5 + 127.5 * std::sin(0.023 * x - 0.41 * y + 1.0));
                p[2] = uint8_t(127.5 + 127.5 * std::cos(0.013 * x + 0.29 * y + 2.0));
            }
        }
        SIF_SetDefaultColorSetting(reinterpret_cast<uint8_t*>(&object.block));
        object.block.outputMode = mode;
        for (uint32_t& w : object.block.classWords) {
            w = 0xC00;
        }
        object.engineContext = &gHost;
        CM_SetupColorMatching(&object);
    }
    // Matches row y into `out` (4-byte CMYK pixels, or one gray byte a pixel).
    template <typename Match> void Row(int y, Match match) {
        uint8_t* base = &source[size_t(y) * kPixels * 4];
        uint8_t* in[3] = {base, base + 1, base + 2};
        uint8_t* o = out.data();
        const bool gray = object.block.outputMode == CM_OUTPUT_BLACK;
        uint8_t* to[4] = {o, o + 3, o + 2, o + 1};
        uint8_t* toGray[4] = {o, o, o, o};
        const CM_Run from{3, 4, kPixels, in};
        const CM_Run into{uint16_t(gray ? 1 : 4), int16_t(gray ? 1 : 4), kPixels,
                          gray ? toGray : to};
        match(&object, &from, &into, CM_CLASS_IMAGE);
    }
};

void Rate(benchmark::State& state) {
    state.counters["Mpixel/s"] = benchmark::Counter(double(state.iterations()) * kPixels / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void BM_MemcpyRows(benchmark::State& state) {
    Page page(CM_OUTPUT_CMYK);
    int y = 0;
    for (auto _ : state) {
        std::memcpy(page.out.data(), &page.source[size_t(y) * kPixels * 4], kPixels * 4);
        benchmark::ClobberMemory();
        y = (y + 1) % kRows;
    }
    Rate(state);
}

template <bool kFast> void Match(benchmark::State& state, uint16_t mode) {
    Page page(mode);
    // Both paths give the same bytes.
    std::vector<uint8_t> fast, general;
    page.Row(5, CM_MatchRun);
    fast = page.out;
    page.Row(5, CM_MatchRunGeneral);
    general = page.out;
    if (fast != general) {
        state.SkipWithError("fast and general paths differ");
        return;
    }
    int y = 0;
    for (auto _ : state) {
        page.Row(y, kFast ? CM_MatchRun : CM_MatchRunGeneral);
        benchmark::ClobberMemory();
        y = (y + 1) % kRows;
    }
    Rate(state);
}

void BM_ColourSetFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_CMYK);
}
void BM_ColourSetGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_CMYK);
}
void BM_GraySetFast(benchmark::State& s) {
    Match<true>(s, CM_OUTPUT_BLACK);
}
void BM_GraySetGeneral(benchmark::State& s) {
    Match<false>(s, CM_OUTPUT_BLACK);
}

BENCHMARK(BM_MemcpyRows);
BENCHMARK(BM_ColourSetFast);
BENCHMARK(BM_ColourSetGeneral);
BENCHMARK(BM_GraySetFast);
BENCHMARK(BM_GraySetGeneral);

} // namespace
