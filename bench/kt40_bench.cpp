// KT40 line coding of the shared A4 600-dpi pages (bench_pages.h: blank,
// text, mixed, photo, noise, vector; 4,960 x 7,016 four-byte pixels,
// element type 3, zero tolerances) through the block-mode core. Beside it,
// on the same page bytes: memcpy (the floor) and zstd at level 3 (with the
// bytes of level 19), and memchr of the page (one read of its bytes, the floor
// of a page that is all one run). Counters: output bytes, raw bytes per output
// byte and code_hash, the FNV-1a hash of the code (compare it from the JSON
// output: any change of the coder must leave it as it was).
//
// The same pages through the KT40 encoder stage (encoder type 2, pixel type
// 31: three colour bytes and a tag plane), handed over as the renderer's
// lines of spans: the first pass under strategy 0, and a page whose first
// pass misses its target re-encoded under image reduction, full raster or
// Disc40 (the time of the page end, which decodes the first pass's spool
// and codes it again). Counters beside out_bytes: budget_bytes, the page
// target of the resource library's default table (half the raw page). The
// stage's code is kept and hashed on a page coded before the timed loop;
// the timed pages' code is only counted. The first pass also reports the
// page's user and kernel CPU time apart (user_s, sys_s, sys_share).
//
// The yardstick of the same pass: BM_PairedWithOvra2 codes the page with the
// line coder, the stage's first pass and the OVRA2 printer path (the printer
// sink 0x6200, its OVRA2 line encoder with symbol separation, the page's
// stream files and an output object that only counts), one after the other
// in every iteration, so a change of the machine's speed meets all three
// alike. Counters: each path's fastest CPU time, and the medians of the
// per-iteration ratios line coder / OVRA2 and stage / OVRA2 (below 1: the
// KT40 path is the faster) with the load beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include "ENG_Settings.h"
#include "ES_EdgeSink2Mgr.h"
#include "ES_KT40LineCoder.h"
#include "Kt40Rig.h"
#include "PrinterRig.h"
#include "SYS_Pool.h"
#include "bench_pages.h"
#include "printer_path.h"
#include "sandbox_dir.h"
#include "vast/host.h"

namespace {

using namespace benchpages;

constexpr size_t kRowBytes = size_t(kWidth) * 4;

// FNV-1a over the code bytes, fed block by block.
struct CodeHash {
    uint32_t value = 2166136261u;
    void Add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            value = (value ^ p[i]) * 16777619u;
        }
    }
};

struct Sink {
    size_t bytes = 0;
    CodeHash hash;
};

void Report(benchmark::State& state, size_t out, uint32_t hash) {
    state.counters["out_bytes"] = double(out);
    state.counters["code_hash"] = double(hash);
    state.counters["ratio"] = PageBytes() / double(out > 0 ? out : 1);
    PerPixel(state);
}

// The block callback: counts the bytes; the hash only after the timed loop.
int32_t Count(const uint8_t*, int32_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->bytes += size_t(count);
    return 0;
}
int32_t CountAndHash(const uint8_t* block, int32_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sink->bytes += size_t(count);
    sink->hash.Add(block, size_t(count));
    return 0;
}

// Codes the page once with the block callback `callback`.
void CodePage(const uint8_t* pixels, ES_KT40BlockCallback callback, Sink* sink) {
    ES_KT40LineCoder* c = ES_KT40LineCoder_Create(kWidth, kHeight, 0, 3);
    ES_KT40LineCoder_SetBlockCallback(c, callback, sink);
    ES_KT40LineCoder_WriteHeader(c);
    ES_KT40LineCoder_ResetCandidates(c);
    for (int y = 0; y < kHeight; ++y) {
        ES_KT40LineCoder_EncodeLine(c, pixels + size_t(y) * kRowBytes);
    }
    ES_KT40LineCoder_Finish(c);
    ES_KT40LineCoder_Destroy(c);
}

void BM_KT40(benchmark::State& state, PageKind kind) {
    const auto* pixels = reinterpret_cast<const uint8_t*>(GetPage(kind).pixels.data());
    for (auto _ : state) {
        Sink sink;
        CodePage(pixels, Count, &sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    Sink sink;
    CodePage(pixels, CountAndHash, &sink);
    Report(state, sink.bytes, sink.hash.value);
}

void BM_Memcpy(benchmark::State& state, PageKind kind) {
    MemcpyPage(state, kind);
}

// One read of the page's bytes, looking for a byte it does not hold.
void BM_Memchr(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    const size_t size = page.pixels.size() * 4;
    const auto* bytes = reinterpret_cast<const uint8_t*>(page.pixels.data());
    uint8_t absent = 0;
    {
        bool seen[256] = {};
        for (size_t i = 0; i < size; ++i) {
            seen[bytes[i]] = true;
        }
        while (absent < 255 && seen[absent]) {
            ++absent;
        }
        if (seen[absent]) {
            state.SkipWithError("every byte value occurs in the page");
            return;
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::memchr(bytes, absent, size));
    }
    state.counters["bytes"] = double(size);
    PerPixel(state);
}

void BM_Zstd3(benchmark::State& state, PageKind kind) {
    ZstdPage(state, kind, true);
}

// --- the encoder stage -----------------------------------------------------------

constexpr ES_PixelFormat kStageFormat = {2, 4, 2, 1};
constexpr uint32_t kTagPlane = 8;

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

// What the stage's stream commits: kept for the hash (kt40_test::Committed)
// on the page before the timed loop, only counted on the timed pages, as
// the OVRA2 printer path's writer only counts.
bool gKeepCode = true;
uint64_t gCodeBytes = 0;
BOOL StageWriter(HANDLE handle, LPVOID data, DWORD size, LPDWORD written) {
    gCodeBytes += size;
    if (gKeepCode) {
        return kt40_test::CaptureWriter(handle, data, size, written);
    }
    *written = size;
    return TRUE;
}

// A stage rig whose stream commits to StageWriter.
struct StageRig : kt40_test::Rig {
    StageRig(SYS_OutputMemory* pool, int32_t mode, const kt40_test::Table& table)
        : kt40_test::Rig(pool, kWidth, kStageFormat, kTagPlane, mode, table, 8, 0, StageWriter) {}
};

// One page through the stage: the lines (timed when `timeLines`), then the
// page end (always timed). The page's code bytes.
size_t StagePage(benchmark::State& state, kt40_test::Rig& rig, const Page& page, bool timeLines) {
    if (!timeLines) {
        state.PauseTiming();
    }
    rig.Begin(kHeight);
    for (const std::vector<ES_Edge>& spans : page.lines) {
        ES_Line* line = rig.Stage()->GetLine(rig.Stage());
        FillLine(line, spans);
        rig.Stage()->PutLine(rig.Stage(), line);
    }
    if (!timeLines) {
        state.ResumeTiming();
    }
    const uint64_t before = gCodeBytes;
    return rig.End() > 0 ? size_t(gCodeBytes - before) : 0;
}

// One page before the timed loop, its code kept: the hash of the code.
uint32_t KeptPageHash(benchmark::State& state, kt40_test::Rig& rig, const Page& page) {
    gKeepCode = true;
    StagePage(state, rig, page, true);
    gKeepCode = false;
    CodeHash hash;
    hash.Add(kt40_test::Committed().data(), kt40_test::Committed().size());
    return hash.value;
}

// The calling thread's user and system CPU seconds.
struct ThreadTimes {
    double user = 0;
    double system = 0;
    static ThreadTimes Now() {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
                double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6};
    }
    ThreadTimes operator-(const ThreadTimes& o) const { return {user - o.user, system - o.system}; }
    ThreadTimes& operator+=(const ThreadTimes& o) {
        user += o.user;
        system += o.system;
        return *this;
    }
};

void ReportStage(benchmark::State& state, size_t out, uint32_t codeHash) {
    const double raw = double(kWidth) * kHeight * 5;
    state.counters["code_hash"] = double(codeHash);
    state.counters["out_bytes"] = double(out);
    state.counters["budget_bytes"] = raw / 2;
    state.counters["ratio"] = raw / double(out > 0 ? out : 1);
}

// The first pass of a page that fits (strategy 0, lossless).
void BM_StageFirstPass(benchmark::State& state, PageKind kind) {
    StageMemory memory;
    StageRig rig(memory.pool, 0, kt40_test::LosslessTable());
    const Page& page = GetPage(kind);
    const uint32_t hash = KeptPageHash(state, rig, page);
    size_t out = 0;
    ThreadTimes spent;
    for (auto _ : state) {
        const ThreadTimes before = ThreadTimes::Now();
        out = StagePage(state, rig, page, true);
        spent += ThreadTimes::Now() - before;
    }
    ReportStage(state, out, hash);
    // The page's user and kernel CPU time (the kernel's share is mostly the
    // spool file's writes and reads).
    const double pages = double(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["user_s"] = spent.user / pages;
    state.counters["sys_s"] = spent.system / pages;
    state.counters["sys_share"] = spent.system / (spent.user + spent.system > 0
                                                      ? spent.user + spent.system
                                                      : 1);
}

// One re-encode pass under strategy `s` of a page whose lossless first
// pass missed its target.
void BM_StageReencode(benchmark::State& state, PageKind kind, int32_t s) {
    StageMemory memory;
    kt40_test::Table table = kt40_test::LosslessTable();
    table.entries[0].pageRatio = 1e9f;
    table.entries[1].sets[0].tolerance = 120;
    table.entries[2].sets[0].tolerance = 120;
    table.entries[3].sets[0] = {0, 0, 0x1F, 0x1F, 2, 4};
    for (int32_t k = 1; k < s; ++k) {
        table.entries[k].pageRatio = 1e9f; // the strategies before s miss as well
    }
    StageRig rig(memory.pool, int32_t(uint32_t(s) << 24), table);
    const Page& page = GetPage(kind);
    const uint32_t hash = KeptPageHash(state, rig, page);
    size_t out = 0;
    for (auto _ : state) {
        out = StagePage(state, rig, page, false);
    }
    ReportStage(state, out, hash);
}

// --- the OVRA2 printer path beside it ------------------------------------------------

// CPU seconds of the calling thread (user and system).
double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The line coder, the stage's first pass and the OVRA2 printer path on one
// page, alternated: the iteration's time is the three together.
void BM_PairedWithOvra2(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    const auto* pixels = reinterpret_cast<const uint8_t*>(page.pixels.data());
    PrinterPath ovra2;
    if (!ovra2.Ready()) {
        state.SkipWithError("OVRA2 band output not created");
        return;
    }
    StageMemory memory;
    StageRig rig(memory.pool, 0, kt40_test::LosslessTable());
    KeptPageHash(state, rig, page);
    double bestLine = 1e9, bestStage = 1e9, bestOvra2 = 1e9;
    std::vector<double> lineRatios, stageRatios;
    size_t out = 0;
    for (auto _ : state) {
        double t = ThreadCpuSeconds();
        Sink sink;
        CodePage(pixels, Count, &sink);
        benchmark::DoNotOptimize(sink.bytes);
        const double line = ThreadCpuSeconds() - t;
        t = ThreadCpuSeconds();
        out = StagePage(state, rig, page, true);
        const double stage = ThreadCpuSeconds() - t;
        t = ThreadCpuSeconds();
        if (ovra2.Send(page) < 0) {
            state.SkipWithError("OVRA2 page failed");
            return;
        }
        const double yardstick = ThreadCpuSeconds() - t;
        bestLine = std::min(bestLine, line);
        bestStage = std::min(bestStage, stage);
        bestOvra2 = std::min(bestOvra2, yardstick);
        lineRatios.push_back(line / yardstick);
        stageRatios.push_back(stage / yardstick);
    }
    state.counters["line_cpu_s"] = bestLine;
    state.counters["stage_cpu_s"] = bestStage;
    state.counters["ovra2_cpu_s"] = bestOvra2;
    state.counters["line_over_ovra2"] = Median(lineRatios);
    state.counters["stage_over_ovra2"] = Median(stageRatios);
    state.counters["stage_bytes"] = double(out);
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["load"] = load[0];
}

// The benchmarks of a page run together, so each page is built once.
#define PAGE_BENCHMARKS(name, kind)                                                                \
    BENCHMARK_CAPTURE(BM_KT40, name, kind)->Unit(benchmark::kMillisecond)->Iterations(3);          \
    BENCHMARK_CAPTURE(BM_Memcpy, name, kind)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(BM_Memchr, name, kind)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(BM_Zstd3, name, kind)->Unit(benchmark::kMillisecond)->Iterations(3);         \
    BENCHMARK_CAPTURE(BM_StageFirstPass, name, kind)->Unit(benchmark::kMillisecond)->Iterations(3)

#define REENCODE_BENCHMARKS(name, kind)                                                            \
    BENCHMARK_CAPTURE(BM_StageReencode, name##_strategy1, kind, 1)                                 \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(3);                                                                           \
    BENCHMARK_CAPTURE(BM_StageReencode, name##_strategy2, kind, 2)                                 \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(3);                                                                           \
    BENCHMARK_CAPTURE(BM_StageReencode, name##_strategy3, kind, 3)                                 \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(3)

PAGE_BENCHMARKS(blank, kBlank);
PAGE_BENCHMARKS(text, kText);
REENCODE_BENCHMARKS(text, kText);
PAGE_BENCHMARKS(mixed, kMixed);
PAGE_BENCHMARKS(photo, kPhoto);
BENCHMARK_CAPTURE(BM_PairedWithOvra2, photo, kPhoto)->Unit(benchmark::kMillisecond)->Iterations(5);
REENCODE_BENCHMARKS(photo, kPhoto);
PAGE_BENCHMARKS(noise, kNoise);
PAGE_BENCHMARKS(vector, kVector);
REENCODE_BENCHMARKS(vector, kVector);

} // namespace
