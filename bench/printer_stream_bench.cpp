// The printer's page stream on A4 pages at 600 dpi (4960 x 7016 pixels,
// four components a pixel): time per page and bytes sent through the
// distributor, the printer sink (0x6200), the OVRA2 line encoder and its
// symbol-separation back-end, the per-page stream files and the output
// object; beside it zstd at level 3 over the same raw page (time and bytes)
// and the bytes of zstd at level 19.
//
// Pages: blank, text (many narrow solid spans), vector fills, and a
// full-page photo (a smooth gradient with noise of a few levels).
//
// The same path with the printer sink's image filters, each alone and the
// four in chain (trapping 5 x 5 with underprint, edge enhancement with all
// three tests, the digital filter and tone gain), on the text and photo
// pages: the filtered figure beside the encoder-only one shows their cost.
//
// The same pages through the page formatters: OVRA2 (0x6100) and LRLE2
// (0x6101) in code-stream layouts 1 (pixel interleave), 4 (plane
// interleave) and 5 (symbol separation), each beside the printer path's
// OVRA2 symbol separation above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "printer_path.h"

namespace {

using namespace benchpages;

// Parameter blocks of the filters: trapping (category 104), edge
// enhancement (105) and the digital filter (106), by index.
void* FilterBlock(int32_t category, int32_t index) {
    static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> blocks;
    auto& b = blocks[{category, index}];
    if (!b.empty()) {
        return b.data();
    }
    auto le = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    };
    switch (category) {
    case 104:
        b.assign(28, 0);
        le(4, 6, 4); // underprint, 5 x 5
        b[8] = 128, b[9] = 32, b[10] = 200, b[11] = 64, b[12] = 16;
        le(16, 0x300, 4);
        b[20] = b[21] = b[22] = 40, b[23] = 200, b[24] = b[25] = b[26] = 20;
        break;
    case 105:
        b.assign(1068, 0);
        b[4] = 0xE0;
        for (size_t k = 0; k < 4; ++k) {
            b[8 + 8 * k] = 32, b[9 + 8 * k] = 48, b[10 + 8 * k] = 64, b[14 + 8 * k] = 40;
            le(12 + 8 * k, 96, 2);
        }
        for (size_t v = 0; v < 256; ++v) {
            std::fill_n(&b[40 + 4 * v], 4, uint8_t(std::min<size_t>(255, v + v / 8)));
        }
        le(1064, 0x300, 4);
        break;
    case 106:
        b.assign(36, 0);
        for (size_t c = 0; c < 4; ++c) {
            le(4 + 8 * c, 5120, 2);
            le(6 + 8 * c, uint32_t(-512), 2);
        }
        break;
    default:
        return nullptr;
    }
    return b.data();
}


void BM_PrinterPage(benchmark::State& state, PageKind kind,
                    const std::vector<uint32_t>& filters = {}) {
    const Page& page = GetPage(kind);
    PrinterPath path(filters, 0x6200, 5, FilterBlock);
    if (!path.Ready()) {
        state.SkipWithError("band output not created");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = path.Send(page);
        if (bytes < 0) {
            state.SkipWithError("page failed");
            return;
        }
    }
    state.counters["bytes"] = double(bytes);
    if (gHashPrinterBytes) {
        state.counters["stream_hash"] = double(gPrinterHash);
    }
    PerPixel(state);
}

// A page formatter: args sink type and layout.
void BM_FormatterPage(benchmark::State& state, PageKind kind, uint32_t sinkType, uint32_t layout) {
    const Page& page = GetPage(kind);
    PrinterPath path({}, sinkType, layout, FilterBlock);
    if (!path.Ready()) {
        state.SkipWithError("band output not created");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = path.Send(page);
        if (bytes < 0) {
            state.SkipWithError("page failed");
            return;
        }
    }
    state.counters["bytes"] = double(bytes);
    PerPixel(state);
}

// zstd at level 3 (timed) and the bytes of level 19.
void BM_Zstd(benchmark::State& state, PageKind kind) {
    ZstdPage(state, kind, true);
}

#define PAGE_BENCHMARKS(name, kind)                                                                \
    BENCHMARK_CAPTURE(BM_PrinterPage, name, kind)->Unit(benchmark::kMillisecond);                  \
    BENCHMARK_CAPTURE(BM_Zstd, name, kind)->Unit(benchmark::kMillisecond)

#define FORMATTER_BENCHMARKS(name, kind)                                                           \
    BENCHMARK_CAPTURE(BM_FormatterPage, name##_ovra2_l1, kind, 0x6100, 1)                          \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_FormatterPage, name##_ovra2_l4, kind, 0x6100, 4)                          \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_FormatterPage, name##_ovra2_l5, kind, 0x6100, 5)                          \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_FormatterPage, name##_lrle2_l1, kind, 0x6101, 1)                          \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_FormatterPage, name##_lrle2_l4, kind, 0x6101, 4)                          \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_FormatterPage, name##_lrle2_l5, kind, 0x6101, 5)                          \
        ->Unit(benchmark::kMillisecond)

FORMATTER_BENCHMARKS(text, kText);
FORMATTER_BENCHMARKS(vector, kVector);
FORMATTER_BENCHMARKS(photo, kPhoto);

PAGE_BENCHMARKS(blank, kBlank);
PAGE_BENCHMARKS(text, kText);
PAGE_BENCHMARKS(vector, kVector);
PAGE_BENCHMARKS(photo, kPhoto);

const std::vector<uint32_t> kTrapping = {0x3001}, kEdge = {0x3002}, kDigital = {0x3004},
                            kGain = {0x3003}, kAll = {0x3001, 0x3002, 0x3004, 0x3003};

#define FILTER_BENCHMARKS(name, kind)                                                              \
    BENCHMARK_CAPTURE(BM_PrinterPage, name##_trapping, kind, kTrapping)                            \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_PrinterPage, name##_edge, kind, kEdge)->Unit(benchmark::kMillisecond);    \
    BENCHMARK_CAPTURE(BM_PrinterPage, name##_digital, kind, kDigital)                              \
        ->Unit(benchmark::kMillisecond);                                                           \
    BENCHMARK_CAPTURE(BM_PrinterPage, name##_gain, kind, kGain)->Unit(benchmark::kMillisecond);    \
    BENCHMARK_CAPTURE(BM_PrinterPage, name##_all_four, kind, kAll)->Unit(benchmark::kMillisecond)

FILTER_BENCHMARKS(text, kText);
FILTER_BENCHMARKS(photo, kPhoto);

} // namespace
