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

#include "ES_EdgeSink2Mgr.h"
#include "ENG_Settings.h"
#include "PrinterRig.h"
#include "bench_pages.h"
#include "sandbox_dir.h"

namespace {

using namespace benchpages;

uint64_t gSent = 0;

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

BOOL CountingWriter(HANDLE, LPVOID, DWORD length, LPDWORD written) {
    gSent += length;
    *written = length;
    return TRUE;
}

// The printer's band output as the engine context builds it, writing into a
// writer that only counts.
class PrinterPath {
  public:
    // The printer sink by default, with the image filters named; else a page
    // formatter of `sinkType` with its encoder and the code-stream layout.
    explicit PrinterPath(const std::vector<uint32_t>& filters = {}, uint32_t sinkType = 0x6200,
                         uint32_t layout = 5) {
        block_ = std::malloc(kPoolBytes);
        void* address = block_;
        size_t size = kPoolBytes;
        const std::string dir = vastbench::TempDirectory();
        memory_ = SYS_CreateOutputMemory(&address, &size, 1, dir.c_str());
        if (memory_ == nullptr || !sets_.Create(memory_, dir)) {
            return;
        }
        output_ = ENG_SpoolOutput_Create(CountingWriter, nullptr, 5, memory_);
        host_ = enginetest::LimitHost();
        host_.getBuffer = FilterBlock;
        enginetest::SetPageLimit(1024); // no re-encoding
        ES_EdgeSinkSettings sink = enginetest::PrinterSinkSettings();
        sink.host = &host_; // the filters read their blocks through it
        // The graphics library's filter parameters.
        for (size_t i = 0; i < filters.size(); ++i) {
            sink.filterTypes[i] = filters[i];
            sink.filterParams[i] = filters[i] == 0x3004 ? 0x104 : filters[i] == 0x3003 ? 35 : 1;
        }
        if (sinkType != 0x6200) {
            sink.sinkType = sinkType;
            sink.encoderType = sinkType == 0x6100 ? 0x2001 : 0x2002;
            sink.layout = layout;
        }
        ES_EdgeSinkSettings formatter;
        ENG_DefaultFormatterSettings(&formatter);
        manager_ = ES_EdgeSink2Mgr_Create(kWidth, kHeight, 4, 600, 600, &sink, &formatter,
                                          ENG_EncoderParameters(sink.encoderType),
                                          sets_.WriterA(), sets_.ReaderA(), sets_.WriterB(),
                                          sets_.ReaderB(), 0, output_, memory_, &host_);
        if (manager_ != nullptr) {
            int32_t job = 0;
            ES_EdgeSink2Mgr_StartJob(manager_, &job, 0);
        }
    }
    ~PrinterPath() {
        if (manager_ != nullptr) {
            ES_EdgeSink2Mgr_EndJob(manager_, 0);
            ES_EdgeSink2Mgr_Destroy(manager_);
        }
        sets_.Destroy();
        if (output_ != nullptr) {
            output_->Destroy(output_);
        }
        if (memory_ != nullptr) {
            SYS_DestroyOutputMemory(memory_);
        }
        std::free(block_);
    }
    bool Ready() const { return manager_ != nullptr; }

    // Bytes sent for the page, or -1.
    int64_t Send(const Page& page) {
        const uint64_t before = gSent;
        const ES_PageRecord record = enginetest::A4PageRecord();
        if (ES_EdgeSink2Mgr_StartPage(manager_, 0, &record) != 0) {
            return -1;
        }
        ES_Distributor* d = ES_EdgeSink2Mgr_GetDistributor(manager_);
        static constexpr ES_PixelFormat kFormat = {4, 4, 1, 3};
        const int32_t none = -1;
        int32_t output[2] = {-1, 0};
        if (ES_Distributor_StartRaster(d, 0, nullptr, 0, kWidth, kHeight, &kFormat, &none, output,
                                       nullptr) != 0) {
            return -1;
        }
        for (const std::vector<ES_Edge>& spans : page.lines) {
            ES_Line* line = ES_Distributor_GetLine(d);
            if (line == nullptr) {
                return -1;
            }
            FillLine(line, spans);
            if (ES_Distributor_PutLine(d) != 0) {
                return -1;
            }
        }
        const int r = ES_Distributor_FinishRaster(d);
        ES_EdgeSink2Mgr_EndPage(manager_, 0);
        return r == 0 ? int64_t(gSent - before) : -1;
    }

  private:
    static constexpr size_t kPoolBytes = 64u << 20;
    void* block_ = nullptr;
    SYS_OutputMemory* memory_ = nullptr;
    enginetest::StreamSets sets_;
    ENG_OutputObject* output_ = nullptr;
    SIF_ResourceHost host_{};
    ES_EdgeSink2Mgr* manager_ = nullptr;
};

void BM_PrinterPage(benchmark::State& state, PageKind kind,
                    const std::vector<uint32_t>& filters = {}) {
    const Page& page = GetPage(kind);
    PrinterPath path(filters);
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

// A page formatter: args sink type and layout.
void BM_FormatterPage(benchmark::State& state, PageKind kind, uint32_t sinkType, uint32_t layout) {
    const Page& page = GetPage(kind);
    PrinterPath path({}, sinkType, layout);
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
