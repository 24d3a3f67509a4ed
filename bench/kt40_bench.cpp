// KT40 line coding of one A4 page at 600 dpi (4,960 x 7,016 four-byte
// pixels, element type 3, zero tolerances) for a text-like, a vector and a
// photo page, through the block-mode core. Beside it, on the same page bytes:
// memcpy (the floor) and zstd at level 3 (a general-purpose coder).
// Counters: output bytes and raw bytes per output byte.
//
// The same pages through the KT40 encoder stage (encoder type 2, pixel type
// 31: three colour bytes and a tag plane), handed over as lines of spans
// (runs of 16 or more equal pixels solid, the rest raster; the photo's
// raster is image): the first pass under strategy 0, and a page whose first
// pass misses its target re-encoded under image reduction, full raster or
// Disc40 (the time of the page end, which decodes the first pass's spool
// and codes it again). Counters beside out_bytes: budget_bytes, the page
// target of the resource library's default table (half the raw page).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ES_KT40LineCoder.h"
#include "Kt40Rig.h"
#include "SYS_Pool.h"
#include "sandbox_dir.h"
#include "vast/host.h"

namespace {

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr size_t kRowBytes = size_t(kWidth) * 4;

enum PageKind { kText, kVector, kPhoto };

void Fill(uint8_t* page, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kWidth);
    y1 = std::min(y1, kHeight);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            std::memcpy(page + y * kRowBytes + size_t(x) * 4, &colour, 4);
        }
    }
}

// Black glyphs of strokes on white, in lines of 12-point text with margins.
void TextPage(uint8_t* page, std::mt19937& rng) {
    for (int y = 300; y + 100 < kHeight - 300; y += 100) {
        for (int x = 300; x + 40 < kWidth - 300;) {
            if (rng() % 7 == 0) { // a space
                x += 30;
                continue;
            }
            const int w = 24 + int(rng() % 16);
            for (int s = 0; s < 3; ++s) { // three strokes make a glyph
                if (rng() % 2 == 0) {
                    const int sx = x + int(rng() % unsigned(w - 6));
                    Fill(page, sx, y + 10 + int(rng() % 15), sx + 6, y + 70, 0);
                } else {
                    const int sy = y + 15 + int(rng() % 50);
                    Fill(page, x, sy, x + w, sy + 6, 0);
                }
            }
            x += w + 6;
        }
    }
}

// Overlapping flat shapes from a small palette, circles and gradient boxes.
void VectorPage(uint8_t* page, std::mt19937& rng) {
    const uint32_t palette[6] = {0x00FF8040, 0x2040C0FF, 0x80808080,
                                 0x00000000, 0xFFE0C000, 0x3070A0D0};
    for (int i = 0; i < 60; ++i) {
        const int x = int(rng() % kWidth), y = int(rng() % kHeight);
        Fill(page, x, y, x + 200 + int(rng() % 1200), y + 100 + int(rng() % 900),
             palette[rng() % 6]);
    }
    for (int i = 0; i < 20; ++i) {
        const int cx = int(rng() % kWidth), cy = int(rng() % kHeight), r = 100 + int(rng() % 400);
        const uint32_t colour = palette[rng() % 6];
        for (int y = std::max(cy - r, 0); y < std::min(cy + r, kHeight); ++y) {
            const int half = int(std::sqrt(double(r * r - (y - cy) * (y - cy))));
            Fill(page, cx - half, y, cx + half, y + 1, colour);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const int x0 = int(rng() % kWidth), y0 = int(rng() % kHeight);
        for (int x = x0; x < std::min(x0 + 1000, kWidth); ++x) {
            const uint32_t v = uint32_t((x - x0) / 4) & 0xFF;
            Fill(page, x, y0, x + 1, y0 + 600, v | (255 - v) << 8 | 0x80u << 16);
        }
    }
}

// A smooth picture with sensor noise over the whole page.
void PhotoPage(uint8_t* page, std::mt19937& rng) {
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = page + y * kRowBytes;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 4; ++c) {
                const double v = 128 + 90 * std::sin(x * 0.002 * (c + 1) + y * 0.0013) *
                                           std::cos(y * 0.0021 - x * 0.0007 * c);
                const int n = int(v) + int(rng() % 7) - 3;
                row[x * 4 + c] = uint8_t(std::clamp(n, 0, 255));
            }
        }
    }
}

// The page of a kind, built once and kept while that kind is measured.
const std::vector<uint8_t>& Page(PageKind kind) {
    static std::vector<uint8_t> page;
    static int built = -1;
    if (built != kind) {
        page.assign(kRowBytes * kHeight, 255);
        std::mt19937 rng(2024);
        (kind == kText ? TextPage : kind == kVector ? VectorPage : PhotoPage)(page.data(), rng);
        built = kind;
    }
    return page;
}

void Report(benchmark::State& state, size_t out) {
    const double raw = double(kRowBytes) * kHeight;
    state.counters["out_bytes"] = double(out);
    state.counters["ratio"] = raw / double(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
}

int32_t Count(const uint8_t*, int32_t count, void* user) {
    *static_cast<size_t*>(user) += size_t(count);
    return 0;
}

void BM_KT40(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page(PageKind(state.range(0)));
    size_t out = 0;
    for (auto _ : state) {
        out = 0;
        ES_KT40LineCoder* c = ES_KT40LineCoder_Create(kWidth, kHeight, 0, 3);
        ES_KT40LineCoder_SetBlockCallback(c, Count, &out);
        ES_KT40LineCoder_WriteHeader(c);
        ES_KT40LineCoder_ResetCandidates(c);
        for (int y = 0; y < kHeight; ++y) {
            ES_KT40LineCoder_EncodeLine(c, page.data() + y * kRowBytes);
        }
        ES_KT40LineCoder_Finish(c);
        ES_KT40LineCoder_Destroy(c);
    }
    Report(state, out);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page(PageKind(state.range(0)));
    std::vector<uint8_t> copy(page.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    Report(state, page.size());
}

void BM_Zstd3(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page(PageKind(state.range(0)));
    std::vector<uint8_t> out(ZSTD_compressBound(page.size()));
    size_t n = 0;
    for (auto _ : state) {
        n = ZSTD_compress(out.data(), out.size(), page.data(), page.size(), 3);
        benchmark::DoNotOptimize(n);
    }
    Report(state, n);
}

// --- the encoder stage -----------------------------------------------------------

constexpr ES_PixelFormat kStageFormat = {2, 4, 2, 1};
constexpr uint32_t kTagPlane = 8;

// A band-store line from a page row: runs of 16 or more equal pixels become
// solid spans, the pixels between them raster spans of `tag`.
void FillLine(ES_Line* line, const uint8_t* row, int tag) {
    const auto runAt = [&](int x) {
        int e = x + 1;
        while (e < kWidth && std::memcmp(row + e * 4, row + x * 4, 4) == 0) {
            ++e;
        }
        return e - x;
    };
    int n = 0;
    bool raster = false;
    for (int x = 0; x < kWidth;) {
        ES_Edge& e = line->edges[n++];
        const int run = runAt(x);
        e.x0 = int16_t(x);
        if (run >= 16) {
            e.flags = 0;
            std::memcpy(e.paint.colour, row + x * 4, 4);
            x += run;
        } else {
            int end = x + run;
            while (end < kWidth) {
                const int next = runAt(end);
                if (next >= 16) {
                    break;
                }
                end += next;
            }
            e.flags = ES_FLAG_RASTER | tag;
            e.paint.pixels = line->pixels + x * 4;
            std::memcpy(e.paint.pixels, row + x * 4, size_t(end - x) * 4);
            raster = true;
            x = end;
        }
        e.x1 = int16_t(x - 1);
    }
    line->edgeCount = n;
    line->rasterMode = !raster ? 0 : n == 1 ? 1 : 2;
}

// Output memory for the stage, its band store and spool (in a temporary
// host folder the platform lets the engine use).
struct StageMemory {
    std::vector<uint8_t> block = std::vector<uint8_t>(size_t(64) << 20);
    SYS_OutputMemory* pool = nullptr;
    StageMemory() {
        void* address = block.data();
        size_t size = block.size();
        const std::string folder = vastbench::TempDirectory();
        vast::AllowHostFolder(folder, vast::HostFolderUse::Write);
        pool = SYS_CreateOutputMemory(&address, &size, 1, folder.c_str());
    }
    ~StageMemory() { SYS_DestroyOutputMemory(pool); }
};

// One page through the stage: the lines (timed when `timeLines`), then the
// page end (always timed). The page's code bytes.
size_t StagePage(benchmark::State& state, kt40_test::Rig& rig, const std::vector<uint8_t>& page,
                 PageKind kind, bool timeLines) {
    if (!timeLines) {
        state.PauseTiming();
    }
    rig.Begin(kHeight);
    for (int y = 0; y < kHeight; ++y) {
        ES_Line* line = rig.Stage()->GetLine(rig.Stage());
        FillLine(line, page.data() + y * kRowBytes, kind == kPhoto ? 2 : 0);
        rig.Stage()->PutLine(rig.Stage(), line);
    }
    if (!timeLines) {
        state.ResumeTiming();
    }
    return rig.End() > 0 ? kt40_test::Committed().size() : 0;
}

void ReportStage(benchmark::State& state, size_t out) {
    const double raw = double(kWidth) * kHeight * 5;
    state.counters["out_bytes"] = double(out);
    state.counters["budget_bytes"] = raw / 2;
    state.counters["ratio"] = raw / double(out > 0 ? out : 1);
}

// The first pass of a page that fits (strategy 0, lossless).
void BM_StageFirstPass(benchmark::State& state) {
    StageMemory memory;
    kt40_test::Rig rig(memory.pool, kWidth, kStageFormat, kTagPlane, 0, kt40_test::LosslessTable());
    const PageKind kind = PageKind(state.range(0));
    const std::vector<uint8_t>& page = Page(kind);
    size_t out = 0;
    for (auto _ : state) {
        out = StagePage(state, rig, page, kind, true);
    }
    ReportStage(state, out);
}

// One re-encode pass under strategy range(1) of a page whose lossless
// first pass missed its target.
void BM_StageReencode(benchmark::State& state) {
    StageMemory memory;
    kt40_test::Table table = kt40_test::LosslessTable();
    table.entries[0].pageRatio = 1e9f;
    table.entries[1].sets[0].tolerance = 120;
    table.entries[2].sets[0].tolerance = 120;
    table.entries[3].sets[0] = {0, 0, 0x1F, 0x1F, 2, 4};
    const int32_t s = int32_t(state.range(1));
    for (int32_t k = 1; k < s; ++k) {
        table.entries[k].pageRatio = 1e9f; // the strategies before s miss as well
    }
    kt40_test::Rig rig(memory.pool, kWidth, kStageFormat, kTagPlane, int32_t(uint32_t(s) << 24),
                       table);
    const PageKind kind = PageKind(state.range(0));
    const std::vector<uint8_t>& page = Page(kind);
    size_t out = 0;
    for (auto _ : state) {
        out = StagePage(state, rig, page, kind, false);
    }
    ReportStage(state, out);
}

// Arguments: 0 text, 1 vector, 2 photo. Pages are measured one kind after
// the other so each is built once.
void Pages(benchmark::internal::Benchmark* b) {
    b->ArgName("page")->Unit(benchmark::kMillisecond)->Iterations(3);
}

} // namespace

void StagePages(benchmark::internal::Benchmark* b) {
    b->ArgNames({"page", "strategy"})->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_KT40)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_Memcpy)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_Zstd3)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_KT40)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_Memcpy)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_Zstd3)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_KT40)->Apply(Pages)->Arg(kPhoto);
BENCHMARK(BM_Memcpy)->Apply(Pages)->Arg(kPhoto);
BENCHMARK(BM_Zstd3)->Apply(Pages)->Arg(kPhoto);
BENCHMARK(BM_StageFirstPass)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_StageFirstPass)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_StageFirstPass)->Apply(Pages)->Arg(kPhoto);
BENCHMARK(BM_StageReencode)->Apply(StagePages)->ArgsProduct({{kText, kVector, kPhoto}, {1, 2, 3}});
