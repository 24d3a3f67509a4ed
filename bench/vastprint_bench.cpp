// vastprint's whole road beside Ghostscript on the same pages. Three
// documents of 20 A4 pages each, one page's content repeated: text (a
// heading and fifty lines of body text in DejaVu fonts), vector art (a
// chart's grid, bars, curves and dashed lines, stars, ellipses, and shapes
// under rectangle and region clips) and photos (a continuous-tone picture
// of 1800 x 1200 pixels, JPEG, placed twice with captions). Each is written
// twice from one description: as a vastprint document (docs/vastprint.md),
// printed 1-up through GDI's calls, the graphics library, the real engine
// and the spooler, and as PostScript with the same fonts (the same
// TrueType files, named to Ghostscript by a Fontmap), the same shapes and
// the same picture file at the same place, which Ghostscript renders at 600
// dpi to ppmraw. Each program runs as a child process; its processor time
// (user and system) and peak memory come from wait4.
//
// Figures per document and program: pages per processor second (the
// comparison that holds on a loaded machine), pages per second of wall
// time, processor seconds, peak MiB, and the machine's one-minute load
// average when the run ended. Without Ghostscript on PATH its runs are
// skipped with a message; vastprint's figures stand alone. vastprint --ui
// runs beside plain vastprint, its yardstick. One vastprint run goes before
// the measured ones (a sandbox root's first use installs the printer), and
// a second Ghostscript row reads the photo decoded once, as vastprint does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_run.h"
#include "picture.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 20;
constexpr double kMargin = 4.2;           // mm, the model's A4 printable offset
constexpr double kPageHeightMm = 297.0;   // A4
constexpr double kPointsPerMm = 72 / 25.4;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";
constexpr int kPhotoWidth = 1800;
constexpr int kPhotoHeight = 1200;

// A font as vastprint names it (fontconfig) and as Ghostscript does (the
// Fontmap entry for its file).
struct Font {
    const char* family;
    const char* postscript;
    const char* file;
};
constexpr Font kSans{"DejaVu Sans", "DejaVuSans", "DejaVuSans.ttf"};
constexpr Font kSansBold{"DejaVu Sans:bold", "DejaVuSans-Bold", "DejaVuSans-Bold.ttf"};
constexpr Font kSerif{"DejaVu Serif", "DejaVuSerif", "DejaVuSerif.ttf"};
constexpr Font kMono{"DejaVu Sans Mono", "DejaVuSansMono", "DejaVuSansMono.ttf"};
constexpr Font kFonts[] = {kSans, kSansBold, kSerif, kMono};

std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// Page millimetres from the printable area's top-left corner, in
// PostScript points from the paper's bottom-left corner.
std::string At(double x, double y) {
    return Num((kMargin + x) * kPointsPerMm) + " " +
           Num((kPageHeightMm - kMargin - y) * kPointsPerMm);
}

struct Shape {
    enum Kind { kRect, kEllipse, kPolygon, kPolyline, kBezier } kind;
    std::vector<double> v; // rect and ellipse: X Y W H; the others: points

    std::string Line() const {
        static const char* const kNames[] = {"rect", "ellipse", "polygon", "polyline", "bezier"};
        std::string s = kNames[kind];
        for (double d : v) {
            s += ' ';
            s += Num(d);
        }
        return s;
    }
    // The path, started afresh.
    std::string Path() const {
        std::string s = "newpath ";
        if (kind == kRect) {
            const double x = v[0], y = v[1], w = v[2], h = v[3];
            return s + At(x, y) + " moveto " + At(x + w, y) + " lineto " + At(x + w, y + h) +
                   " lineto " + At(x, y + h) + " lineto closepath ";
        }
        if (kind == kEllipse) {
            const double rx = v[2] / 2, ry = v[3] / 2;
            return s + "matrix currentmatrix " + At(v[0] + rx, v[1] + ry) + " translate " +
                   Num(rx * kPointsPerMm) + " " + Num(ry * kPointsPerMm) +
                   " scale 0 0 1 0 360 arc closepath setmatrix ";
        }
        s += At(v[0], v[1]) + " moveto ";
        const size_t step = kind == kBezier ? 6 : 2;
        for (size_t i = 2; i + step <= v.size(); i += step) {
            for (size_t k = 0; k < step; k += 2) {
                s += At(v[i + k], v[i + k + 1]) + " ";
            }
            s += kind == kBezier ? "curveto " : "lineto ";
        }
        return kind == kPolygon ? s + "closepath " : s;
    }
};

struct Rgb {
    int r, g, b;
    std::string Hex() const {
        char s[8];
        std::snprintf(s, sizeof s, "%02X%02X%02X", r, g, b);
        return s;
    }
    std::string Set() const {
        return Num(r / 255.0) + " " + Num(g / 255.0) + " " + Num(b / 255.0) + " setrgbcolor ";
    }
};

struct Pen {
    double width; // mm; 0: hairline, one device pixel
    Rgb colour;
    const char* cap = "round"; // round, square, flat
    const char* join = "round"; // round, bevel, miter
    std::vector<double> dash{}; // mm
};

// One page's content written as a vastprint document and as PostScript.
class Page {
  public:
    void Text(const Font& f, double x, double y, double size, const std::string& text) {
        if (font_ != f.family) {
            font_ = f.family;
            doc_ << "font: " << f.family << "\n";
        }
        doc_ << "text: " << Num(x) << " " << Num(y) << " " << Num(size) << " " << text << "\n";
        std::string escaped;
        for (char c : text) {
            if (c == '(' || c == ')' || c == '\\') {
                escaped += '\\';
            }
            escaped += c;
        }
        ps_ << "/" << f.postscript << " findfont " << Num(size) << " scalefont setfont 0 setgray "
            << At(x, y) << " moveto (" << escaped << ") show\n";
    }
    void Fill(const Shape& s, Rgb c, bool winding = false) {
        doc_ << "fill: " << s.Line() << " solid " << c.Hex() << (winding ? " winding" : "")
             << "\n";
        ps_ << c.Set() << s.Path() << (winding ? "fill" : "eofill") << "\n";
    }
    void Stroke(const Shape& s, const Pen& p) {
        static const auto index = [](const char* name, const char* const (&names)[3]) {
            for (int i = 0; i < 3; ++i) {
                if (std::strcmp(name, names[i]) == 0) {
                    return i;
                }
            }
            return 0;
        };
        static const char* const kCaps[] = {"flat", "round", "square"};
        static const char* const kJoins[] = {"miter", "round", "bevel"};
        if (p.width == 0) {
            doc_ << "stroke: " << s.Line() << " hairline " << p.colour.Hex() << "\n";
            ps_ << p.colour.Set() << "0 setlinewidth [] 0 setdash " << s.Path() << "stroke\n";
            return;
        }
        doc_ << "stroke: " << s.Line() << " pen " << Num(p.width) << " " << p.colour.Hex()
             << " cap " << p.cap << " join " << p.join;
        std::string dash = "[";
        if (!p.dash.empty()) {
            doc_ << " dash";
            for (double d : p.dash) {
                doc_ << " " << Num(d);
                dash += Num(d * kPointsPerMm) + " ";
            }
        }
        doc_ << "\n";
        ps_ << p.colour.Set() << Num(p.width * kPointsPerMm) << " setlinewidth "
            << index(p.cap, kCaps) << " setlinecap " << index(p.join, kJoins) << " setlinejoin "
            << dash << "] 0 setdash " << s.Path() << "stroke\n";
    }
    // A clip replaces the one before; nullptr removes it.
    void Clip(const Shape* s) {
        if (clipped_) {
            ps_ << "grestore\n";
            clipped_ = false;
        }
        if (!s) {
            doc_ << "clip: none\n";
            return;
        }
        doc_ << "clip: " << (s->kind == Shape::kRect ? "" : "region ") << s->Line() << "\n";
        ps_ << "gsave " << s->Path() << "clip newpath\n";
        clipped_ = true;
    }
    void Picture(const fs::path& file, double x, double y, double w, double h) {
        doc_ << "picture: " << file.filename().string() << " " << Num(x) << " " << Num(y) << " "
             << Num(w) << " " << Num(h) << "\n";
        ps_ << "gsave " << At(x, y + h) << " translate " << Num(w * kPointsPerMm) << " "
            << Num(h * kPointsPerMm) << " scale /DeviceRGB setcolorspace << /ImageType 1 /Width "
            << kPhotoWidth << " /Height " << kPhotoHeight
            << " /BitsPerComponent 8 /Decode [0 1 0 1 0 1] /ImageMatrix [" << kPhotoWidth
            << " 0 0 -" << kPhotoHeight << " 0 " << kPhotoHeight << "] /DataSource "
            << Source(file) << " >> image grestore\n";
        photo_ = file;
    }
    // A picture's data: its file through the JPEG decoder, at every placement.
    static std::string Source(const fs::path& file) {
        return "(" + file.string() + ") (r) file /DCTDecode filter";
    }

    std::string Document(const std::string& name) const {
        return "name: " + name + "\npaper: A4\norientation: portrait\npages: " +
               std::to_string(kPages) + "\n" + doc_.str();
    }
    // With `decodedOnce` the picture is decoded once into a stream that
    // every placement reads again, as vastprint decodes a document's
    // picture once for all its pages.
    std::string PostScript(bool decodedOnce = false) const {
        std::string page = ps_.str();
        std::string prologue;
        if (decodedOnce && !photo_.empty()) {
            const std::string source = Source(photo_);
            prologue = "/PhotoData " + source + " /ReusableStreamDecode filter def\n";
            for (size_t at = page.find(source); at != std::string::npos;
                 at = page.find(source, at)) {
                page.replace(at, source.size(), "PhotoData dup resetfile");
            }
        }
        // A clip still set ends with the page.
        return "%!PS-Adobe-3.0\n<< /PageSize [" + Num(210 * kPointsPerMm) + " " +
               Num(297 * kPointsPerMm) + "] >> setpagedevice\n" + prologue + "/Page {\n" + page +
               (clipped_ ? "grestore\n" : "") + "} def\n" + std::to_string(kPages) +
               " { Page showpage } repeat\n";
    }

  private:
    std::ostringstream doc_, ps_;
    fs::path photo_; // the page's picture, if any
    std::string font_ = kSans.family;
    bool clipped_ = false;
};

// A word stream that reads like prose, the same on every run.
std::string Words(unsigned* seed, size_t chars) {
    static const char* const kWords[] = {
        "the", "printer", "page", "driver", "colour", "of", "and", "a", "job", "spooler",
        "toner", "sheet", "band", "to", "in", "is", "every", "each", "report", "quarter",
        "region", "sales", "grew", "engine", "raster", "line", "with", "for", "on", "was",
        "paper", "tray", "duplex", "margin", "font", "glyph", "outline", "picture", "JPEG",
        "pixels", "dots", "inch", "laser", "drum", "fuser", "heat", "speed", "memory", "while",
        "than", "more", "less", "many", "document", "office", "monthly", "figures", "table"};
    std::string s;
    while (s.size() < chars) {
        *seed = *seed * 1103515245u + 12345u;
        const char* w = kWords[(*seed >> 16) % (sizeof kWords / sizeof *kWords)];
        if (!s.empty()) {
            s += ' ';
        }
        s += w;
    }
    return s;
}

void TextPage(Page* p) {
    p->Text(kSansBold, 15, 20, 20, "Quarterly report: pages, toner and time");
    unsigned seed = 7;
    for (int line = 0; line < 50; ++line) {
        const bool paragraph = line % 10 == 0;
        p->Text(kSerif, paragraph ? 21 : 15, 32 + line * 4.8, 10, Words(&seed, paragraph ? 80 : 86) + ".");
    }
    p->Text(kMono, 15, 280, 8, "vastprint bench -- 20 pages -- DejaVu Sans, Serif and Sans Mono");
}

void VectorPage(Page* p) {
    const Rgb grid{180, 180, 180}, black{0, 0, 0};
    // The chart's grid and axes.
    for (int i = 0; i <= 20; ++i) {
        p->Stroke({Shape::kPolyline, {15, 20 + i * 6.0, 195, 20 + i * 6.0}}, {0, grid});
    }
    for (int i = 0; i <= 18; ++i) {
        p->Stroke({Shape::kPolyline, {15 + i * 10.0, 20, 15 + i * 10.0, 140}}, {0, grid});
    }
    p->Stroke({Shape::kPolyline, {15, 20, 15, 140, 195, 140}}, {0.6, black, "square", "miter"});
    // Bars, filled and outlined.
    for (int i = 0; i < 16; ++i) {
        const double h = 20 + std::fmod(i * 37.0, 95.0);
        const Rgb c{40 + i * 12, 90 + (i * 53) % 150, 200 - i * 9};
        p->Fill({Shape::kRect, {18 + i * 11.0, 140 - h, 8, h}}, c);
        p->Stroke({Shape::kRect, {18 + i * 11.0, 140 - h, 8, h}}, {0.25, black, "flat", "miter"});
    }
    // Three series as lines of 40 points, one dashed, one dotted with round caps.
    const Rgb series[] = {{220, 50, 40}, {30, 120, 60}, {110, 40, 170}};
    for (int s = 0; s < 3; ++s) {
        std::vector<double> v;
        for (int i = 0; i < 40; ++i) {
            v.push_back(15 + i * 4.5);
            v.push_back(80 - 30 * std::sin(i * 0.25 + s) + s * 12);
        }
        Pen pen{0.8, series[s]};
        if (s == 1) {
            pen.dash = {4, 2};
        } else if (s == 2) {
            pen.dash = {0.5, 1.5};
        }
        p->Stroke({Shape::kPolyline, v}, pen);
    }
    // Overlapping ellipses and stars, alternate and winding.
    for (int i = 0; i < 10; ++i) {
        p->Fill({Shape::kEllipse, {15 + i * 17.0, 150 + (i % 3) * 6.0, 30, 22}},
                {250 - i * 20, 120 + i * 10, 60 + i * 18});
    }
    for (int i = 0; i < 8; ++i) {
        const double cx = 28 + i * 23.0, cy = 200, r = 10;
        std::vector<double> v;
        for (int k = 0; k < 5; ++k) {
            const double a = -M_PI / 2 + k * 4 * M_PI / 5;
            v.push_back(cx + r * std::cos(a));
            v.push_back(cy + r * std::sin(a));
        }
        p->Fill({Shape::kPolygon, v}, {230, 170 - i * 15, 20 + i * 25}, i % 2 == 1);
    }
    // Dashed geometric curves.
    for (int i = 0; i < 10; ++i) {
        const double y = 215 + i * 2.5;
        p->Stroke({Shape::kBezier, {15, y, 60, y - 15, 120, y + 15, 195, y}},
                  {0.5 + i * 0.1, {20 * i, 60, 200 - 15 * i}, "round", "round", {3, 1.5}});
    }
    // Stripes under an ellipse region clip, a star under a rectangle clip.
    const Shape region{Shape::kEllipse, {20, 245, 80, 38}};
    p->Clip(&region);
    for (int i = 0; i < 30; ++i) {
        p->Fill({Shape::kRect, {20 + i * 2.8, 245, 1.4, 38}}, {i * 8, 100, 255 - i * 8});
    }
    const Shape box{Shape::kRect, {110, 245, 80, 38}};
    p->Clip(&box);
    p->Fill({Shape::kPolygon, {150, 235, 170, 295, 115, 255, 185, 255, 130, 295}}, {200, 30, 90},
            true);
    p->Clip(nullptr);
}

void PhotoPage(Page* p, const fs::path& photo) {
    p->Picture(photo, 15, 15, 180, 120);
    p->Text(kSans, 15, 142, 9, "Figure 1. The photograph at 180 mm, about 254 dpi.");
    p->Picture(photo, 15, 150, 120, 80);
    p->Text(kSans, 15, 237, 9, "Figure 2. The same photograph at 120 mm.");
}

struct Document {
    const char* name;
    fs::path vastprint; // the vastprint document
    fs::path postscript;
    fs::path postscriptDecodedOnce; // its picture decoded once for all pages
};

struct Setup {
    fs::path folder;
    std::vector<Document> documents;
    std::string error;

    Setup() {
        std::string pattern = (fs::temp_directory_path() / "vastprint_bench.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            error = "cannot make a temporary folder";
            return;
        }
        folder = pattern;
        std::ofstream fontmap(folder / "Fontmap");
        for (const Font& f : kFonts) {
            const fs::path file = fs::path(kDejaVu) / f.file;
            if (!fs::exists(file)) {
                error = file.string() + " is missing (fonts-dejavu-core)";
                return;
            }
            fontmap << "/" << f.postscript << " (" << file.string() << ") ;\n";
        }
        const fs::path photo = folder / "photo.jpg";
        if (!vastprint::WriteJpeg(vastprint::MakeTestPicture(kPhotoWidth, kPhotoHeight),
                                  photo.string(), 90, &error)) {
            return;
        }
        Page text, vector, photos;
        TextPage(&text);
        VectorPage(&vector);
        PhotoPage(&photos, photo);
        Write("text", &text);
        Write("vector", &vector);
        Write("photo", &photos);
    }
    ~Setup() {
        if (!folder.empty()) {
            std::error_code ec;
            fs::remove_all(folder, ec);
        }
    }
    void Write(const char* name, const Page* page) {
        Document d{name, folder / (std::string(name) + ".txt"), folder / (std::string(name) + ".ps"),
                   folder / (std::string(name) + "-once.ps")};
        std::ofstream(d.vastprint) << page->Document(std::string("bench ") + name);
        std::ofstream(d.postscript) << page->PostScript();
        std::ofstream(d.postscriptDecodedOnce) << page->PostScript(true);
        documents.push_back(d);
    }
};

Setup& Documents() {
    static Setup setup;
    return setup;
}

struct Run {
    bool ok = false;
    std::string error;
    double wall = 0;
    double cpu = 0;
    long peakKiB = 0;
};

// Runs a program (found on PATH when the name has no '/') with standard
// output to /dev/null and standard error to a file; fails on a non-zero
// exit status or any text on standard error.
Run Spawn(std::vector<std::string> args, const std::vector<std::string>& extraEnv) {
    const std::string errors = (Documents().folder / "stderr").string();
    const std::string program = args[0];
    const vastbench::ChildRun child = vastbench::RunChild(std::move(args), extraEnv, errors);
    Run run;
    run.wall = child.wall;
    run.cpu = child.cpu;
    run.peakKiB = child.peakKiB;
    if (!child.error.empty()) {
        run.error = child.error;
        return run;
    }
    std::ifstream in(errors);
    std::string first;
    std::getline(in, first);
    if (!child.Succeeded()) {
        run.error = program + " failed: " + first;
    } else if (!first.empty()) {
        run.error = program + " complained: " + first;
    } else {
        run.ok = true;
    }
    return run;
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((fs::path(dir) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

void Report(benchmark::State& state, const std::vector<Run>& runs) {
    double cpu = 0, wall = 0;
    long peak = 0;
    for (const Run& r : runs) {
        cpu += r.cpu;
        wall += r.wall;
        peak = std::max(peak, r.peakKiB);
    }
    const double pages = double(kPages) * double(runs.size());
    state.counters["pages_per_cpu_s"] = pages / cpu;
    state.counters["pages_per_s"] = pages / wall;
    state.counters["cpu_s"] = cpu / double(runs.size());
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    double load[1] = {0};
    getloadavg(load, 1);
    state.counters["load"] = load[0];
}

template <class Start> void Measure(benchmark::State& state, Start start) {
    const Setup& setup = Documents();
    if (!setup.error.empty()) {
        state.SkipWithError(setup.error.c_str());
        return;
    }
    const Document& d = setup.documents[size_t(state.range(0))];
    state.SetLabel(d.name);
    std::vector<Run> runs;
    for (auto _ : state) {
        const Run run = start(d);
        if (!run.ok) {
            state.SkipWithError(run.error.c_str());
            return;
        }
        state.SetIterationTime(run.wall);
        runs.push_back(run);
    }
    Report(state, runs);
}

// vastprint 1-up into the spooler's file, with a sandbox root of its own.
// No copy of the job (--out): the spool file holds the job's bytes once,
// as Ghostscript's pixels go once to /dev/null.
void BM_Vastprint(benchmark::State& state) {
    const std::string exe = (fs::canonical("/proc/self/exe").parent_path() / "vastprint").string();
    const std::string root = "VAST_ROOT=" + (Documents().folder / "root").string();
    // A run before the first measured one: the first use of a sandbox root
    // installs the printer and its driver folder, which no later run pays.
    static const bool warm = !Documents().documents.empty() &&
                             Spawn({exe, "--nup", "1", Documents().documents[0].vastprint.string()},
                                   {root})
                                 .ok;
    (void)warm;
    Measure(state, [&](const Document& d) {
        return Spawn({exe, "--nup", "1", d.vastprint.string()}, {root});
    });
}

// vastprint --ui (the printer's preferences read through a DC of their
// own, the options over them) beside plain vastprint on the same document
// as its yardstick, one run of each per iteration: the --ui figures, the
// plain run's processor seconds and the ratio of the two.
void BM_VastprintUi(benchmark::State& state) {
    const std::string exe = (fs::canonical("/proc/self/exe").parent_path() / "vastprint").string();
    double plainCpu = 0;
    int runs = 0;
    Measure(state, [&](const Document& d) {
        const std::string root = "VAST_ROOT=" + (Documents().folder / "root").string();
        const Run plain = Spawn({exe, "--nup", "1", d.vastprint.string()}, {root});
        if (!plain.ok) {
            return plain;
        }
        plainCpu += plain.cpu;
        ++runs;
        return Spawn({exe, "--ui", "--nup", "1", d.vastprint.string()}, {root});
    });
    if (runs > 0 && state.counters.count("cpu_s")) {
        state.counters["plain_cpu_s"] = plainCpu / runs;
        state.counters["ui_per_plain_cpu"] = state.counters["cpu_s"] / (plainCpu / runs);
    }
}

// Ghostscript at 600 dpi, 24-bit pixels to /dev/null, on one PostScript
// form of each document.
void MeasureGhostscript(benchmark::State& state, fs::path Document::*program) {
    if (!OnPath("gs")) {
        state.SkipWithError("Ghostscript (gs) is not installed, so there is no yardstick: "
                            "apt-get install ghostscript");
        return;
    }
    Measure(state, [program](const Document& d) {
        const fs::path folder = Documents().folder;
        return Spawn({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r600",
                      "-sOutputFile=/dev/null", "-sFONTMAP=" + (folder / "Fontmap").string(),
                      "--permit-file-read=" + folder.string() + "/", (d.*program).string()},
                     {});
    });
}

void BM_Ghostscript(benchmark::State& state) {
    MeasureGhostscript(state, &Document::postscript);
}

// The photo document with its picture decoded once, as vastprint decodes a
// document's picture once: the yardstick doing the same work as the road
// (the row above decodes the JPEG at every placement).
void BM_GhostscriptDecodedOnce(benchmark::State& state) {
    MeasureGhostscript(state, &Document::postscriptDecodedOnce);
}

BENCHMARK(BM_Vastprint)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_VastprintUi)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Ghostscript)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_GhostscriptDecodedOnce)->Arg(2)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
