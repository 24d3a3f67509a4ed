// 10,000 fills under one region clip of 10,000 points (an ellipse as GDI
// hands a region's outline), through the graphics library's DrvFillPath
// as GDI calls it, on the real engine, beside the same fills without a
// clip as yardstick. Each fill under the region checks that the engine
// still holds its clip (the path compared with the cached one) and the
// engine clips the fill; the clip path goes to the engine once per page.
// The printer lives in a private sandbox root with the build's model and
// deliverables; only the fills are timed, not the page starts and ends.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "gdidraw.h"
#include "gdihost.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace {

namespace fs = std::filesystem;
namespace gh = vast::gdihost;

constexpr int kFills = 10000;
constexpr unsigned kRegionPoints = 10000;
constexpr const char16_t* kPrinter = u"Vast Bench";

// The printer "Vast Bench" with its driver in C:\drv; false when the
// build's model or libraries are missing.
bool MakePrinter() {
    const fs::path build = fs::canonical("/proc/self/exe").parent_path().parent_path();
    const fs::path folder = vast::HostPath(u"C:\\drv");
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& f : fs::directory_iterator(build / "models" / "TQ-X8050", ec)) {
        fs::copy_file(f.path(), folder / f.path().filename(), fs::copy_options::overwrite_existing,
                      ec);
    }
    for (const auto& e : fs::directory_iterator(build / "lib", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".so") != std::string::npos) {
            fs::create_symlink(e.path(), folder / name, ec);
        }
    }
    if (!fs::exists(folder / "CVX8050.DDD") || !fs::exists(folder / "libvastgfx.so")) {
        return false;
    }
    vast::testing::PrinterFixture p;
    p.name = kPrinter;
    p.driverFolder = u"C:\\drv";
    p.driverPath = u"vastgfx.dll";
    p.dataFile = u"CVX8050.DDD";
    vast::testing::AddPrinter(p);
    return true;
}

// A document open on the printer, its GDI objects made once as GDI keeps
// them: the fills' paths and brush, a trivial clip and the region.
struct Document {
    std::unique_ptr<gh::GdiHost> host;
    std::unique_ptr<gh::Painter> paint;
    std::vector<gh::Path> paths;
    std::unique_ptr<gh::Brush> brush;
    gh::Clip none, region;

    bool Open() {
        gh::Options o;
        o.printer = kPrinter;
        o.driverFile = u"vastgfx.dll";
        host = std::make_unique<gh::GdiHost>(o);
        if (!host->Load() || !host->EnablePdev() || !host->EnableSurface() ||
            !host->StartDoc(u"clip bench") || !host->StartPage()) {
            return false;
        }
        paint = std::make_unique<gh::Painter>(*host);
        brush = gh::Brush::Solid(0x1E64C8);
        none = gh::TrivialClip();
        // A 100 x 100 grid of 12-pixel squares over a 4,000-pixel ellipse.
        region = gh::RegionClip(gh::EllipsePolygon(200, 200, 4200, 4200, kRegionPoints));
        for (int i = 0; i < kFills; ++i) {
            const double x = 150 + 41 * (i % 100), y = 150 + 41 * (i / 100);
            paths.push_back(gh::NewPath(gh::RectangleOutline(x, y, x + 12, y + 30)));
        }
        return paint->Ready();
    }
    void Close() {
        if (host) {
            host->SendPage();
            host->EndDoc();
        }
    }
};

void Fills(benchmark::State& state, bool clipped) {
    Document doc;
    if (!doc.Open()) {
        state.SkipWithError("the document did not start");
        return;
    }
    for (auto _ : state) {
        for (const gh::Path& path : doc.paths) {
            if (doc.paint->Fill(path.get(), clipped ? doc.region.get() : doc.none.get(),
                                *doc.brush) != TRUE) {
                state.SkipWithError("DrvFillPath failed");
                return;
            }
        }
        // A fresh page for the next round (untimed).
        state.PauseTiming();
        if (!doc.host->SendPage() || !doc.host->StartPage()) {
            state.SkipWithError("the page did not go");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["fills_per_s"] =
        benchmark::Counter(double(kFills) * double(state.iterations()), benchmark::Counter::kIsRate);
    doc.Close();
}

void BM_FillsUnderRegionClip(benchmark::State& state) {
    Fills(state, true);
}
BENCHMARK(BM_FillsUnderRegionClip)->Unit(benchmark::kMillisecond)->Iterations(3);

// Yardstick: the same fills without a clip.
void BM_FillsUnclipped(benchmark::State& state) {
    Fills(state, false);
}
BENCHMARK(BM_FillsUnclipped)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // A private sandbox root.
    std::string root = (fs::temp_directory_path() / "vast_clip_bench.XXXXXX").string();
    if (!mkdtemp(root.data())) {
        return 1;
    }
    vast::testing::SetSandboxRoot(root);
    if (!MakePrinter()) {
        std::fprintf(stderr, "path_clip_bench: the build's model or libraries are missing\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
