// The BMP reader on a 4,000 x 3,000 24-bit picture (36 MB of rows), as
// read and in grey mode: the time of one load and its peak memory (the
// DIB it hands back and the growth of the process's peak resident set
// during the first load). Yardsticks beside it: the same file read whole
// into memory with one ReadFile, the least any reader must do, and memcpy
// of the same rows.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "sandbox_dir.h"
#include "ui/util/dib.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;
constexpr const char16_t* kPath = u"C:\\pics\\big.bmp";

// The picture, written once per process: a gradient with a little noise.
bool MakePicture() {
    static bool made = false;
    if (made) {
        return true;
    }
    vast::testing::SetSandboxRoot(vastbench::TempDirectory() + "root");
    const std::string host = vast::HostPath(kPath);
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    // Written row by row, so that the process's peak stays that of the loads.
    const uint32_t stride = (kWidth * 3 + 3) / 4 * 4;
    std::vector<uint8_t> head(54, 0), row(stride, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            head[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    };
    head[0] = 'B', head[1] = 'M';
    put32(2, 54 + stride * kHeight);
    put32(10, 54);
    put32(14, 40), put32(18, kWidth), put32(22, kHeight);
    head[26] = 1, head[28] = 24;
    std::ofstream out(host, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), 54);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            row[3 * x] = uint8_t(x), row[3 * x + 1] = uint8_t(y), row[3 * x + 2] = uint8_t(x ^ y);
        }
        out.write(reinterpret_cast<const char*>(row.data()), stride);
    }
    made = true;
    return true;
}

long PeakKilobytes() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_LoadBmp24(benchmark::State& state) {
    const BOOL grey = state.range(0) != 0;
    if (!MakePicture()) {
        state.SkipWithError("the picture cannot be written");
        return;
    }
    // The growth of the peak is measured once, at the process's first load
    // (later runs of the benchmark start from that peak).
    static long growth = -1;
    const long before = PeakKilobytes();
    HGLOBAL first = bmp_LoadFile(kPath, nullptr, grey);
    if (growth < 0) {
        growth = PeakKilobytes() - before;
    }
    if (!first) {
        state.SkipWithError("the picture does not load");
        return;
    }
    const double dibMb = double(GlobalSize(first)) / 1e6;
    GlobalFree(first);
    for (auto _ : state) {
        HGLOBAL dib = bmp_LoadFile(kPath, nullptr, grey);
        benchmark::DoNotOptimize(dib);
        GlobalFree(dib);
    }
    state.counters["dib_MB"] = dibMb;
    state.counters["first_load_peak_growth_MB"] = double(growth) / 1e3;
    state.counters["process_peak_MB"] = double(PeakKilobytes()) / 1e3;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dibMb * 1e6));
}
BENCHMARK(BM_LoadBmp24)->Arg(0)->Arg(1)->ArgName("grey")->Unit(benchmark::kMillisecond);

void BM_ReadWholeFileYardstick(benchmark::State& state) {
    if (!MakePicture()) {
        state.SkipWithError("the picture cannot be written");
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        HANDLE file = CreateFileW(kPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        LARGE_INTEGER size = {};
        GetFileSizeEx(file, &size);
        std::vector<uint8_t> data(size_t(size.QuadPart));
        DWORD got = 0;
        ReadFile(file, data.data(), DWORD(data.size()), &got, nullptr);
        CloseHandle(file);
        benchmark::DoNotOptimize(data.data());
        bytes = int64_t(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_ReadWholeFileYardstick)->Unit(benchmark::kMillisecond);

// The least any copy of the rows costs: memcpy of the same 36 MB.
void BM_MemcpyYardstick(benchmark::State& state) {
    const size_t bytes = size_t((kWidth * 3 + 3) / 4 * 4) * kHeight;
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyYardstick)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
