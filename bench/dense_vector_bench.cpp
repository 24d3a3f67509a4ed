// The engine alone on a dense vector page: one A4 page at 600 dpi (4960 x
// 7016 pixels) of 3,000 filled polygons (even-odd, 3 to 12 corners, some
// self-crossing, a few of them page-sized) and 500 stroked polylines (1 to
// 12 pixels wide, round caps and joins), each in its own RGB colour, drawn
// with KR_* calls and written as a KRNV job by the printer sink (OVRA2 line
// encoder, symbol separation, colour matching through the colour table)
// into a file. Beside it, the yardstick: Ghostscript rendering the same
// page, written as PostScript, to 8-bit CMYK at 600 dpi (bitcmyk,
// GrayValues=256) into /dev/null, as a child process.
//
// Figures: processor seconds per page (engine: this thread's time for the
// whole job from KR_Initialize to KR_Finalize; Ghostscript: the child's user
// and system time), the engine's KRNV bytes, the one-minute load average
// and, beside the engine's figure, Ghostscript's from the same run and the
// ratio (Ghostscript's time over the engine's: above 1 is faster than
// Ghostscript). Ghostscript runs once after each of the engine's jobs, so
// that a change of the machine's load meets both sides alike: the figures
// are the best of each side and the median of the pairs' own ratios.
// Without gs on PATH the yardstick is skipped with a message.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CM_ColorParameter.h"
#include "KR_Interface.h"
#include "KR_Parameters.h"
#include "SIF_Resource.h"
#include "sandbox_dir.h"

extern char** environ;

namespace {

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr int kPolygons = 3000;
constexpr int kLines = 500;

struct Shape {
    std::vector<float> points; // x, y pairs in device pixels
    uint8_t rgb[3];
    float width; // 0: a filled polygon, else a stroked polyline
};

// The page's shapes, the same for every run.
const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = [] {
        std::vector<Shape> s;
        std::mt19937 rng(59);
        auto uniform = [&rng](double lo, double hi) {
            return lo + (hi - lo) * double(rng() % 100000) / 100000.0;
        };
        for (int i = 0; i < kPolygons + kLines; ++i) {
            Shape shape;
            const uint32_t c = rng();
            shape.rgb[0] = uint8_t(c), shape.rgb[1] = uint8_t(c >> 8), shape.rgb[2] = uint8_t(c >> 16);
            const double cx = uniform(0, kWidth), cy = uniform(0, kHeight);
            if (i < kPolygons) {
                // Mostly small and middle-sized; one in a hundred page-sized.
                const double r = i % 100 == 0 ? uniform(800, 2400)
                                 : i % 10 == 0 ? uniform(150, 600)
                                               : uniform(15, 140);
                const int corners = 3 + int(rng() % 10);
                const bool star = rng() % 4 == 0; // self-crossing
                for (int k = 0; k < corners; ++k) {
                    const double a = (star ? 2.0 * 2 * M_PI : 2 * M_PI) * k / corners +
                                     uniform(-0.2, 0.2);
                    const double rr = r * uniform(0.6, 1.0);
                    shape.points.push_back(float(cx + rr * std::cos(a)));
                    shape.points.push_back(float(cy + rr * std::sin(a)));
                }
                shape.width = 0;
            } else {
                const int segments = 1 + int(rng() % 6);
                double x = cx, y = cy;
                shape.points = {float(x), float(y)};
                for (int k = 0; k < segments; ++k) {
                    x = std::clamp(x + uniform(-900, 900), 0.0, double(kWidth - 1));
                    y = std::clamp(y + uniform(-900, 900), 0.0, double(kHeight - 1));
                    shape.points.push_back(float(x));
                    shape.points.push_back(float(y));
                }
                shape.width = float(1 + rng() % 12);
            }
            s.push_back(std::move(shape));
        }
        return s;
    }();
    return shapes;
}

std::string Folder() {
    static const std::string folder = vastbench::TempDirectory();
    return folder;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void Load(benchmark::State& state) {
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["load"] = load[0];
}

// --- The engine -----------------------------------------------------------------------------------

struct Blocks {
    KR_EngineParameter engine{};
    KR_OutputDescriptor output{};
    KR_EdgeSinkParameter sink{};
    KR_ColorParameter colour{};
    KR_DebugFileName debug{};
    KR_ResourceLibraryName resources{};
    KR_PageInfo info{};
    KR_PageParameter page{};

    // As the graphics library fills them for an A4 page of the printer
    // stream: printer sink 0x6200, OVRA2 (0x2001), layout 5, no image
    // filters, the colour defaults with its class words.
    Blocks(const std::string& folder, const std::string& out) {
        engine.size = sizeof engine;
        engine.outputResolutionX = engine.outputResolutionY = 600;
        engine.inputResolutionX = engine.inputResolutionY = 600;
        engine.imageResolutionX = engine.imageResolutionY = 600;
        engine.maxPageWidth = 7200;
        engine.maxPageHeight = 21260;
        std::strncpy(engine.tempDirectory, folder.c_str(), sizeof engine.tempDirectory - 1);
        engine.turnRule = 1;
        output.size = sizeof output;
        std::strncpy(output.filePath, out.c_str(), sizeof output.filePath - 1);
        sink.size = sizeof sink;
        const uint32_t setA[4] = {1, 1, 0, 0}, setB[4] = {4, 4, 1, 3};
        const uint32_t first[6] = {8, 0, 1, 1, 0, 0}, second[6] = {8, 0, 4, 4, 1, 3};
        std::memcpy(sink.renderSetA, setA, sizeof setA);
        std::memcpy(sink.renderSetB, setB, sizeof setB);
        std::memcpy(sink.formatSet1, first, sizeof first);
        std::memcpy(sink.formatSet2, second, sizeof second);
        sink.edgeSinkType = 0x6200;
        sink.encoderType = 0x2001;
        sink.layout = 5;
        sink.resourceIndex = 64;
        SIF_SetDefaultColorSetting(reinterpret_cast<uint8_t*>(&colour));
        for (uint32_t& w : colour.classWords) {
            w = 0xC00;
        }
        debug.size = sizeof debug;
        resources.size = sizeof resources;
        std::strncpy(resources.path, "VASTRPRM.DLL", sizeof resources.path - 1);
        info.size = sizeof info;
        info.colorSelector = 0; // four components
        info.width = kWidth;
        info.height = kHeight;
        info.orientation = 1;
        info.extentX = kWidth;
        info.extentY = kHeight;
        page.size = sizeof page;
        page.printableWidth = kWidth - 1;
        page.printableHeight = kHeight - 1;
    }
};

int DrawPage(KR_Handle* h) {
    int r = KR_SetAxis(h, 1, 0, 0, 1, 0, 0);
    r |= KR_SetFillMode(h, 1);
    r |= KR_SetLineCap(h, 2);
    r |= KR_SetLineJoin(h, 2);
    std::vector<int16_t> points;
    for (const Shape& s : Shapes()) {
        const uint8_t bgr[3] = {s.rgb[2], s.rgb[1], s.rgb[0]};
        const int32_t n = int32_t(s.points.size() / 2);
        if (s.width == 0) {
            r |= KR_SetDrawMode(h, 2);
            r |= KR_SetSolidColor(h, 2, 4, bgr);
            r |= KR_InitPath(h);
            r |= KR_MovePoint(h, s.points[0], s.points[1]);
            r |= KR_AddLinePath(h, n - 1, s.points.data() + 2);
            r |= KR_ClosePath(h);
            r |= KR_DrawPath(h);
        } else {
            r |= KR_SetDrawMode(h, 1);
            r |= KR_SetSolidColor(h, 1, 4, bgr);
            r |= KR_SetLineWidth(h, s.width);
            points.assign(s.points.begin(), s.points.end()); // whole pixels, as GDI hands lines
            r |= KR_DrawLine(h, n - 1, points.data());
        }
        if (r != 0) {
            return -1;
        }
    }
    return 0;
}

// One job of one page; bytes written, or -1.
int64_t EngineJob() {
    const std::string out = Folder() + "page.krnv";
    Blocks b(Folder(), out);
    KR_Handle* h = KR_Initialize(&b.engine, &b.output, &b.sink, &b.colour, &b.debug, &b.resources);
    if (h == nullptr) {
        return -1;
    }
    int r = KR_StartJob(h, 0);
    r |= KR_StartPage(h, &b.info, &b.output, &b.page);
    r |= KR_SetColorParameter(h, &b.colour);
    r |= DrawPage(h);
    r |= KR_ShowPage(h);
    r |= KR_EndPage(h, 0);
    r |= KR_EndJob(h);
    r |= KR_Finalize(h);
    struct stat st{};
    if (r != 0 || ::stat(out.c_str(), &st) != 0) {
        return -1;
    }
    return int64_t(st.st_size);
}

// --- Ghostscript ----------------------------------------------------------------------------------

std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// The page as PostScript in device pixels (y down from the top-left corner).
std::string WritePostScript() {
    const std::string path = Folder() + "page.ps";
    std::ofstream ps(path);
    ps << "%!PS-Adobe-3.0\n<< /PageSize [" << Num(kWidth * 0.12) << " " << Num(kHeight * 0.12)
       << "] >> setpagedevice\n0 " << Num(kHeight * 0.12) << " translate 0.12 -0.12 scale\n"
       << "1 setlinecap 1 setlinejoin\n";
    for (const Shape& s : Shapes()) {
        ps << Num(s.rgb[0] / 255.0) << " " << Num(s.rgb[1] / 255.0) << " "
           << Num(s.rgb[2] / 255.0) << " setrgbcolor newpath " << Num(s.points[0]) << " "
           << Num(s.points[1]) << " moveto";
        for (size_t k = 2; k + 1 < s.points.size(); k += 2) {
            const double x = s.width == 0 ? s.points[k] : std::trunc(s.points[k]);
            const double y = s.width == 0 ? s.points[k + 1] : std::trunc(s.points[k + 1]);
            ps << " " << Num(x) << " " << Num(y) << " lineto";
        }
        if (s.width == 0) {
            ps << " closepath eofill\n";
        } else {
            ps << " " << Num(s.width) << " setlinewidth stroke\n";
        }
    }
    ps << "showpage\n";
    return path;
}

bool OnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string file = dirs.substr(start, end - start) + "/" + program;
        if (end > start && ::access(file.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Ghostscript's processor seconds for the page, or -1.
double GhostscriptRun() {
    static const std::string ps = WritePostScript();
    std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=bitcmyk", "-dGrayValues=256", "-r600",
                                     "-sOutputFile=/dev/null", ps};
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    double cpu = -1;
    if (posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ) == 0 &&
        wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    posix_spawn_file_actions_destroy(&actions);
    return cpu;
}

void BM_EngineDenseVector(benchmark::State& state) {
    const bool yardstick = OnPath("gs");
    int64_t bytes = 0;
    double best = 1e9;
    double gsBest = 1e9;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double start = ThreadCpuSeconds();
        bytes = EngineJob();
        const double cpu = ThreadCpuSeconds() - start;
        if (bytes < 0) {
            state.SkipWithError("the engine's job failed");
            return;
        }
        state.SetIterationTime(cpu);
        best = std::min(best, cpu);
        if (yardstick) {
            const double gs = GhostscriptRun();
            if (gs < 0) {
                state.SkipWithError("gs failed");
                return;
            }
            gsBest = std::min(gsBest, gs);
            ratios.push_back(gs / cpu);
        }
    }
    state.counters["krnv_bytes"] = double(bytes);
    state.counters["cpu_s"] = best;
    if (yardstick) {
        std::sort(ratios.begin(), ratios.end());
        state.counters["gs_cpu_s"] = gsBest;
        state.counters["gs_over_engine"] = gsBest / best;
        state.counters["pair_ratio_median"] = ratios[ratios.size() / 2];
    } else {
        state.SetLabel("no Ghostscript yardstick: apt-get install ghostscript");
    }
    Load(state);
}

void BM_GhostscriptDenseVector(benchmark::State& state) {
    if (!OnPath("gs")) {
        state.SkipWithError("Ghostscript (gs) is not installed, so there is no yardstick: "
                            "apt-get install ghostscript");
        return;
    }
    double best = 1e9;
    for (auto _ : state) {
        const double cpu = GhostscriptRun();
        if (cpu < 0) {
            state.SkipWithError("gs failed");
            return;
        }
        state.SetIterationTime(cpu);
        best = std::min(best, cpu);
    }
    state.counters["cpu_s"] = best;
    Load(state);
}

BENCHMARK(BM_EngineDenseVector)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GhostscriptDenseVector)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
