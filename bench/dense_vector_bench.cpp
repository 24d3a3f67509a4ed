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
//
// Beside the dense page, single figures far larger than the page in work:
// one even-odd fill of 10,000, 20,000 or 21,845 (the most one call takes) random
// curves whose points lie on the page widened by 100 pixels or by 1e7 on
// every side, and a random self-crossing clip path of 65,535 points over
// the page with the whole page filled through it. Each must answer in
// seconds, with the whole figure painted (answer 0) or nothing painted
// (answer -1); the rows print the answer, the rows of the decoded page that
// hold ink, and Ghostscript's time for the same figure (for the curves 1e7
// away, which Ghostscript takes many minutes to flatten, for the same number
// of curves near the page).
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
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "CM_ColorParameter.h"
#include "KR_Interface.h"
#include "KR_Parameters.h"
#include "SIF_Resource.h"
#include "krnv.h"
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

// One job of one page drawn by `draw` (its answer to *answer, when given:
// a failed drawing does not fail the job); bytes written, or -1.
int64_t EngineJob(const std::function<int(KR_Handle*)>& draw = DrawPage, int* answer = nullptr) {
    const std::string out = Folder() + "page.krnv";
    Blocks b(Folder(), out);
    KR_Handle* h = KR_Initialize(&b.engine, &b.output, &b.sink, &b.colour, &b.debug, &b.resources);
    if (h == nullptr) {
        return -1;
    }
    int r = KR_StartJob(h, 0);
    r |= KR_StartPage(h, &b.info, &b.output, &b.page);
    r |= KR_SetColorParameter(h, &b.colour);
    const int drawn = draw(h);
    if (answer != nullptr) {
        *answer = drawn;
    } else {
        r |= drawn;
    }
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

// A PostScript file of the page's size holding `body` in device pixels (y
// down from the top-left corner); its path.
std::string PostScriptFile(const std::string& name, const std::string& body) {
    const std::string path = Folder() + name + ".ps";
    std::ofstream ps(path);
    ps << "%!PS-Adobe-3.0\n<< /PageSize [" << Num(kWidth * 0.12) << " " << Num(kHeight * 0.12)
       << "] >> setpagedevice\n0 " << Num(kHeight * 0.12) << " translate 0.12 -0.12 scale\n"
       << body << "showpage\n";
    return path;
}

// The dense page as PostScript.
std::string WritePostScript() {
    std::ostringstream ps;
    ps << "1 setlinecap 1 setlinejoin\n";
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
    return PostScriptFile("page", ps.str());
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

// Ghostscript's processor seconds for the PostScript file, or -1.
double GhostscriptRun(const std::string& ps) {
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

// One iteration: the engine's job timed (the iteration's time), then, when
// there is a yardstick, Ghostscript on `ps`. False after an error is set.
bool TimedPair(benchmark::State& state, const std::function<int64_t()>& job, const std::string* ps,
               int64_t* bytes, double* cpu, double* gs) {
    const double start = ThreadCpuSeconds();
    *bytes = job();
    *cpu = ThreadCpuSeconds() - start;
    if (*bytes < 0) {
        state.SkipWithError("the engine's job failed");
        return false;
    }
    state.SetIterationTime(*cpu);
    if (ps != nullptr && (*gs = GhostscriptRun(*ps)) < 0) {
        state.SkipWithError("gs failed");
        return false;
    }
    return true;
}

void BM_EngineDenseVector(benchmark::State& state) {
    const bool yardstick = OnPath("gs");
    int64_t bytes = 0;
    double best = 1e9;
    double gsBest = 1e9;
    std::vector<double> ratios;
    static const std::string ps = WritePostScript();
    for (auto _ : state) {
        double cpu = 0, gs = 0;
        if (!TimedPair(
                state, [] { return EngineJob(); }, yardstick ? &ps : nullptr, &bytes, &cpu, &gs)) {
            return;
        }
        best = std::min(best, cpu);
        if (yardstick) {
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
    static const std::string ps = WritePostScript();
    for (auto _ : state) {
        const double cpu = GhostscriptRun(ps);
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

// --- Figures larger than the page in work ----------------------------------------------------

// n random points (x, y) on the page widened by `reach` on every side.
std::vector<float> RandomPoints(size_t n, double reach, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> x(-reach, kWidth + reach), y(-reach, kHeight + reach);
    std::vector<float> points;
    for (size_t i = 0; i < n; ++i) {
        points.push_back(float(x(rng)));
        points.push_back(float(y(rng)));
    }
    return points;
}

// A figure: its engine drawing (the answer of its own call) and the same
// figure as PostScript.
struct Figure {
    std::function<int(KR_Handle*)> draw;
    std::string postscript; // its file's path
};

// Args: curves (20,000 or 21,845), reach (100 or 1e7 pixels).
Figure Curves(int count, double reach) {
    const std::vector<float> p = RandomPoints(size_t(count) * 3 + 1, reach, uint32_t(count));
    std::string body =
        "0.2 0.4 0.8 setrgbcolor newpath " + Num(p[0]) + " " + Num(p[1]) + " moveto\n";
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 6; ++k) {
            body += Num(p[2 + size_t(i) * 6 + size_t(k)]) + " ";
        }
        body += "curveto\n";
    }
    body += "closepath eofill\n";
    return {[p, count](KR_Handle* h) {
                const uint8_t bgr[3] = {204, 102, 51};
                if (KR_SetDrawMode(h, 2) != 0 || KR_SetFillMode(h, 1) != 0 ||
                    KR_SetSolidColor(h, 2, 4, bgr) != 0) {
                    return -2;
                }
                return KR_DrawBezier(h, count, p[0], p[1], p.data() + 2);
            },
            PostScriptFile("curves" + std::to_string(count) + "_" + Num(reach), body)};
}

// A random polygon of `points` corners over the page as an even-odd clip,
// the page filled through it; the answer is the clip's.
Figure Clip(int points) {
    const std::vector<float> p = RandomPoints(size_t(points), 0, uint32_t(points));
    std::string body = "newpath " + Num(p[0]) + " " + Num(p[1]) + " moveto\n";
    for (int i = 1; i < points; ++i) {
        body += Num(p[size_t(i) * 2]) + " " + Num(p[size_t(i) * 2 + 1]) + " lineto\n";
    }
    body += "closepath eoclip 0.2 0.4 0.8 setrgbcolor 0 0 " + Num(kWidth) + " " + Num(kHeight) +
            " rectfill\n";
    return {[p, points](KR_Handle* h) {
                const uint8_t bgr[3] = {204, 102, 51};
                if (KR_SetDrawMode(h, 2) != 0 || KR_SetFillMode(h, 1) != 0 ||
                    KR_SetSolidColor(h, 2, 4, bgr) != 0 || KR_InitPath(h) != 0 ||
                    KR_MovePoint(h, p[0], p[1]) != 0 ||
                    KR_AddLinePath(h, points - 1, p.data() + 2) != 0 || KR_ClosePath(h) != 0) {
                    return -2;
                }
                const int clipped = KR_ClipPath(h, 2);
                if (KR_DrawRectangle(h, 0, 0, kWidth, kHeight, 1) != 0) {
                    return -2;
                }
                return clipped;
            },
            PostScriptFile("clip" + std::to_string(points), body)};
}

// Rows of the job's page that hold ink (any pixel but white, from column 1
// on: column 0 is not part of the picture), or -1.
int32_t InkedRows() {
    std::ifstream in(Folder() + "page.krnv", std::ios::binary);
    const krnv::Job job = krnv::Parse(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    krnv::Image image;
    std::string error;
    if (job.pages.size() != 1 || !krnv::DecodePage(job.pages[0], &image, &error)) {
        return -1;
    }
    int32_t rows = 0;
    for (int32_t y = 0; y < image.height; ++y) {
        bool ink = false;
        for (int32_t x = 1; x < image.width && !ink; ++x) {
            ink = image.At(x, y) != 0;
        }
        rows += ink;
    }
    return rows;
}

void RunFigure(benchmark::State& state, const Figure& figure, const std::string& yardstickPs) {
    const bool yardstick = OnPath("gs");
    double best = 1e9, gsBest = 1e9;
    int answer = 0;
    for (auto _ : state) {
        int64_t bytes = 0;
        double cpu = 0, gs = 0;
        const auto job = [&] {
            const int64_t written = EngineJob(figure.draw, &answer);
            return answer < -1 ? -1 : written; // -2: the figure's set-up failed
        };
        if (!TimedPair(state, job, yardstick ? &yardstickPs : nullptr, &bytes, &cpu, &gs)) {
            return;
        }
        best = std::min(best, cpu);
        gsBest = std::min(gsBest, gs);
    }
    state.counters["answer"] = answer;
    state.counters["inked_rows"] = InkedRows();
    state.counters["cpu_s"] = best;
    if (yardstick) {
        state.counters["gs_cpu_s"] = gsBest;
    } else {
        state.SetLabel("no Ghostscript yardstick: apt-get install ghostscript");
    }
    Load(state);
}

// Args: curves, reach (0: 100 pixels, 1: 1e7).
void BM_EngineCurveFill(benchmark::State& state) {
    const int count = int(state.range(0));
    const Figure near = Curves(count, 100);
    RunFigure(state, state.range(1) ? Curves(count, 1e7) : near, near.postscript);
}
void BM_EngineRandomClip(benchmark::State& state) {
    const Figure clip = Clip(int(state.range(0)));
    RunFigure(state, clip, clip.postscript);
}

BENCHMARK(BM_EngineCurveFill)
    ->ArgsProduct({{10000, 20000, 21845}, {0, 1}})
    ->ArgNames({"curves", "far"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_EngineRandomClip)
    ->Arg(65535)
    ->ArgName("points")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
