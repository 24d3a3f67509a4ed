// The preview and the memory of vastprint's road.
//
// BM_PreviewSide: one A4 600-dpi side decoded line by line straight into its
// PNG (krnv::WritePagePng, one thread), for the built-in test page's first
// sheet and for a sheet filled with a noise photo, at the side's own
// resolution and at 150 dpi. Yardstick beside it: Pillow (python3) saving
// the same RGB image as PNG at zlib level 1 (at 150 dpi, reducing the
// 600-dpi image with its box filter first), best of three, in
// pillow_level1_s; `ratio` is our best (best_s) over Pillow's (goal: 1 or
// less).
//
// BM_VastprintHundredPhotos: vastprint printing 100 sheets of a noise photo
// in a child process, with --out, and with a 150-dpi preview as well; its
// peak resident memory beside the spool file's size (goal: under 300 MB).
//
// The sides come from vastprint itself (built beside this program), run
// once with a fresh sandbox root in a temporary folder.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "child_run.h"
#include "krnv.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    static const fs::path folder = vastbench::PrivateFolder();
    return folder;
}

// vastprint with these arguments, its output thrown away; false when it
// failed. `peakKiB` takes the child's peak resident memory.
bool Vastprint(std::vector<std::string> args, long* peakKiB = nullptr) {
    args.insert(args.begin(),
                (fs::canonical("/proc/self/exe").parent_path() / "vastprint").string());
    const vastbench::ChildRun child =
        vastbench::RunChild(std::move(args), {"VAST_ROOT=" + (Folder() / "root").string()});
    if (peakKiB != nullptr && child.error.empty()) {
        *peakKiB = child.peakKiB;
    }
    return child.Succeeded();
}

// A photo that packs badly: noise, 1600 x 1200.
fs::path NoisePhoto() {
    const fs::path path = Folder() / "noise.png";
    if (!fs::exists(path)) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = 1600;
        image.height = 1200;
        image.format = PNG_FORMAT_RGB;
        std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
        uint32_t seed = 12345;
        for (uint8_t& b : rgb) {
            seed = seed * 1664525u + 1013904223u;
            b = uint8_t(seed >> 24);
        }
        png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    }
    return path;
}

// A document of `pages` sheets, each the noise photo 200 mm wide.
fs::path PhotoDocument(int pages) {
    const fs::path path = Folder() / ("photos" + std::to_string(pages) + ".txt");
    std::ofstream(path) << "name: photos\npages: " << pages << "\npicture: "
                        << NoisePhoto().string() << " 0 0 200\n";
    return path;
}

// The first sheet of a job vastprint spools: "test" the built-in test page
// one page a sheet, "photo" a noise photo.
const krnv::Job* Job(const std::string& kind) {
    static std::map<std::string, krnv::Job> jobs;
    if (auto it = jobs.find(kind); it != jobs.end()) {
        return &it->second;
    }
    const fs::path out = Folder() / (kind + ".spl");
    const bool ok = kind == "test"
                        ? Vastprint({"--nup", "1", "--out", out.string()})
                        : Vastprint({"--out", out.string(), PhotoDocument(1).string()});
    if (!ok) {
        return nullptr;
    }
    std::ifstream in(out, std::ios::binary);
    krnv::Job job = krnv::Parse(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    if (!job.errors.empty() || job.pages.empty()) {
        return nullptr;
    }
    return &(jobs[kind] = std::move(job));
}

// Pillow's time to save the side's RGB image as PNG at zlib level 1, best of
// three; for a picture of `width` x `height` below the side's size, the
// time of Image.resize with its box filter (an area average) as well. 0 when
// no python3 with Pillow is found.
double PillowSeconds(const krnv::Page& page, int32_t width, int32_t height) {
    int32_t w = 0, h = 0;
    const fs::path png = Folder() / "side.png";
    std::string error;
    if (!krnv::WritePagePng(page, png.string(), krnv::PictureOptions{}, &w, &h, &error)) {
        return 0;
    }
    const std::string script =
        "import sys, time, io\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1]); im.load()\n"
        "size = (int(sys.argv[2]), int(sys.argv[3]))\n"
        "best = 1e9\n"
        "for i in range(3):\n"
        "    t = time.perf_counter()\n"
        "    out = im if size == im.size else im.resize(size, Image.BOX)\n"
        "    out.save(io.BytesIO(), 'PNG', compress_level=1)\n"
        "    best = min(best, time.perf_counter() - t)\n"
        "print(best)\n";
    std::ofstream(Folder() / "pillow.py") << script;
    // Debian's python3 carries Pillow (python3-pil) where another python3
    // comes first on the path.
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string command = std::string(python) + " " + (Folder() / "pillow.py").string() +
                                    " " + png.string() + " " + std::to_string(width) + " " +
                                    std::to_string(height) + " 2>/dev/null";
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) {
            continue;
        }
        double seconds = 0;
        const bool read = std::fscanf(p, "%lf", &seconds) == 1;
        if (pclose(p) == 0 && read) {
            return seconds;
        }
    }
    return 0;
}

void BM_PreviewSide(benchmark::State& state, const std::string& kind, unsigned dpi) {
    const krnv::Job* job = Job(kind);
    if (job == nullptr) {
        state.SkipWithError("vastprint failed");
        return;
    }
    const krnv::Page& page = job->pages[0];
    const fs::path png = Folder() / "ours.png";
    int32_t width = 0, height = 0;
    double best = 1e9;
    for (auto _ : state) {
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = krnv::WritePagePng(page, png.string(), krnv::PictureOptions{dpi, 600},
                                           &width, &height, &error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        best = std::min(best, seconds);
    }
    const double pillow = PillowSeconds(page, width, height);
    state.counters["width"] = width;
    state.counters["png_MiB"] = double(fs::file_size(png)) / (1 << 20);
    state.counters["pillow_level1_s"] = pillow;
    state.counters["best_s"] = best;
    state.counters["ratio"] = pillow > 0 ? best / pillow : 0;
}
BENCHMARK_CAPTURE(BM_PreviewSide, test_page_600dpi, std::string("test"), 0u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewSide, photo_600dpi, std::string("photo"), 0u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewSide, test_page_150dpi, std::string("test"), 150u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_PreviewSide, photo_150dpi, std::string("photo"), 150u)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_VastprintHundredPhotos(benchmark::State& state, bool preview) {
    const fs::path out = Folder() / "hundred.spl";
    std::vector<std::string> args{"--out", out.string()};
    if (preview) {
        args.insert(args.end(),
                    {"--preview", (Folder() / "hundred").string(), "--preview-dpi", "150"});
    }
    args.push_back(PhotoDocument(100).string());
    long peak = 0;
    for (auto _ : state) {
        if (!Vastprint(args, &peak)) {
            state.SkipWithError("vastprint failed");
            return;
        }
    }
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["spool_MiB"] = double(fs::file_size(out)) / (1 << 20);
    fs::remove(out);
    fs::remove_all(Folder() / "hundred");
}
BENCHMARK_CAPTURE(BM_VastprintHundredPhotos, out, false)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_VastprintHundredPhotos, out_and_preview_150dpi, true)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace
