// vastprint's whole road: a document of 20 blank pages printed 4-up with
// cell frames (the built-in test page's content, five A4 sheets) through
// GDI's calls, the graphics library, the real engine and the spooler, in a
// child process of its own with a fresh sandbox root. Figures: pages per
// minute and the child's peak memory. Yardsticks over the same spooled
// bytes: memcpy and zstd at level 3.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 20;

struct Run {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

fs::path Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "vastprint_bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return fs::temp_directory_path();
        }
        std::ofstream(fs::path(pattern) / "pages.txt") << "name: bench\npages: " << kPages << "\n";
        return fs::path(pattern);
    }();
    return folder;
}

fs::path Spooled() {
    return Folder() / "job.spl";
}

// One vastprint run; its output goes to /dev/null.
Run PrintOnce() {
    const fs::path exe = fs::canonical("/proc/self/exe").parent_path() / "vastprint";
    const std::string root = "VAST_ROOT=" + (Folder() / "root").string();
    const std::string document = (Folder() / "pages.txt").string(), out = Spooled().string();
    std::vector<std::string> args = {exe.string(), "--nup", "4", "--borders", "--out", out, document};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VAST_ROOT=", 10) != 0) {
            env.emplace_back(*e);
        }
    }
    env.push_back(root);
    std::vector<char*> envp;
    for (std::string& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.peakKiB = usage.ru_maxrss;
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

std::vector<char> SpooledBytes() {
    std::ifstream in(Spooled(), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

void BM_VastprintTwentyPages(benchmark::State& state) {
    double seconds = 0;
    long peak = 0;
    for (auto _ : state) {
        const Run run = PrintOnce();
        if (!run.ok) {
            state.SkipWithError("vastprint failed");
            return;
        }
        seconds += run.seconds;
        peak = std::max(peak, run.peakKiB);
        state.SetIterationTime(run.seconds);
    }
    const double perRun = seconds / double(state.iterations());
    state.counters["pages_per_minute"] = kPages * 60.0 / perRun;
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["spooled_bytes"] = double(SpooledBytes().size());
}
BENCHMARK(BM_VastprintTwentyPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Yardsticks over the job's spooled bytes.
void BM_MemcpySpooledBytes(benchmark::State& state) {
    if (!fs::exists(Spooled()) && !PrintOnce().ok) {
        state.SkipWithError("vastprint failed");
        return;
    }
    const std::vector<char> bytes = SpooledBytes();
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpySpooledBytes)->Unit(benchmark::kMillisecond);

void BM_Zstd3SpooledBytes(benchmark::State& state) {
    if (!fs::exists(Spooled()) && !PrintOnce().ok) {
        state.SkipWithError("vastprint failed");
        return;
    }
    const std::vector<char> bytes = SpooledBytes();
    std::vector<char> out(ZSTD_compressBound(bytes.size()));
    size_t written = 0;
    for (auto _ : state) {
        written = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["zstd_bytes"] = double(written);
}
BENCHMARK(BM_Zstd3SpooledBytes)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
