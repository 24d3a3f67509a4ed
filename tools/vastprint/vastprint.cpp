// vastprint: prints a document end to end through the real libraries. It
// plays application, GDI and spooler: creates the printer "Vast X8050" in
// the sandbox root on first use, builds the devmode from its options,
// drives VASTGFX.DLL through GDI's calls, and reports the spooled job; with
// --preview it decodes the job's pages into PNG files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gdihost.h"
#include "krnv.h"
#include "picture.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kPrinter = u"Vast X8050";
constexpr const char16_t* kDriverFolder = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3";

// A picture placed on the page, in millimetres from the printable area's
// top-left corner; height 0 keeps the picture's proportions.
struct Placement {
    std::string file;
    double x = 0, y = 0, width = 0, height = 0;
    unsigned page = 0; // 0: every page
};

struct Document {
    std::string name = "vastprint test page";
    std::vector<Placement> pictures;
    unsigned pages = 4;
    WORD paper = 9;       // A4
    WORD orientation = 1; // portrait
    bool builtIn = true;
};

struct Settings {
    unsigned copies = 1;
    unsigned nup = 0; // 0: the document's own
    bool duplex = false;
    bool mono = false;
    bool borders = false;
    std::string out;
    std::string preview;
    std::string document;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vastprint [--copies N] [--nup N] [--duplex] [--mono] [--borders]\n"
                 "                 [--out FILE] [--preview DIR] [DOCUMENT]\n");
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

fs::path BuildDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The document format of docs/vastprint.md: "key: value" lines.
bool ReadDocument(const std::string& path, Document* d, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    d->builtIn = false;
    d->name = fs::path(path).filename().string();
    d->pages = 1;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            *error = path + ":" + std::to_string(number) + ": expected \"key: value\"";
            return false;
        }
        const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        if (key == "name") {
            d->name = value;
        } else if (key == "pages") {
            char* end = nullptr;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (!end || *end || n < 1 || n > 9999) {
                *error = path + ":" + std::to_string(number) + ": pages must be 1 to 9999";
                return false;
            }
            d->pages = static_cast<unsigned>(n);
        } else if (key == "paper") {
            if (value == "A4") d->paper = 9;
            else if (value == "Letter") d->paper = 1;
            else if (value == "A3") d->paper = 8;
            else if (value == "Legal") d->paper = 5;
            else {
                *error = path + ":" + std::to_string(number) + ": unknown paper " + value;
                return false;
            }
        } else if (key == "picture") {
            // picture: FILE X Y WIDTH [HEIGHT]
            std::istringstream fields(value);
            Placement pl;
            fields >> pl.file >> pl.x >> pl.y >> pl.width;
            if (!fields || pl.width <= 0 || pl.x < 0 || pl.y < 0) {
                *error = path + ":" + std::to_string(number) +
                         ": picture is FILE X Y WIDTH [HEIGHT] in mm";
                return false;
            }
            if (!(fields >> pl.height)) {
                pl.height = 0;
            }
            if (fs::path(pl.file).is_relative()) {
                pl.file = (fs::path(path).parent_path() / pl.file).string();
            }
            d->pictures.push_back(pl);
        } else if (key == "orientation") {
            if (value == "portrait") d->orientation = 1;
            else if (value == "landscape") d->orientation = 2;
            else {
                *error = path + ":" + std::to_string(number) + ": orientation is portrait or landscape";
                return false;
            }
        } else {
            *error = path + ":" + std::to_string(number) + ": unknown key " + key;
            return false;
        }
    }
    return true;
}

// The printer and its driver folder, made on first use and kept.
bool EnsurePrinter(std::string* error) {
    const fs::path build = BuildDir();
    const fs::path folder = vast::HostPath(kDriverFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& f : fs::directory_iterator(build / "models" / "TQ-X8050", ec)) {
        fs::copy_file(f.path(), folder / f.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
    for (const auto& e : fs::directory_iterator(build / "lib", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find(".so") == std::string::npos) {
            continue;
        }
        const fs::path target = folder / name;
        fs::remove(target, ec);
        fs::create_symlink(e.path(), target, ec);
    }
    if (!fs::exists(folder / "CVX8050.DDD")) {
        *error = "the model's data files are missing in " + (build / "models").string();
        return false;
    }
    // The sandbox root holds the drive folders and the spooler's printer
    // list.
    fs::path drive = vast::HostPath(u"C:\\");
    while (!drive.empty() && drive.filename().empty()) {
        drive = drive.parent_path();
    }
    const fs::path ini = drive.parent_path() / "system" / "printers.ini";
    std::string text;
    {
        std::ifstream in(ini);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    if (text.find("[Printer Vast X8050]") == std::string::npos) {
        fs::create_directories(ini.parent_path(), ec);
        std::ofstream out(ini, std::ios::app);
        out << "\n[Printer Vast X8050]\nPort=FILE:\nDriver=Vast Printer Driver\n"
               "DriverPath=VASTGFX.DLL\nDataFile=CVX8050.DDD\nConfigFile=VASTUI.DLL\n";
        if (!out) {
            *error = "cannot write " + ini.string();
            return false;
        }
    }
    return true;
}

std::string SpoolPath(DWORD job) {
    char name[64];
    std::snprintf(name, sizeof name, "C:\\WINDOWS\\system32\\spool\\PRINTERS\\%05u.SPL", job);
    return vast::HostPath(Wide(name));
}

// A picture ready for GDI's calls: a 24-bit bitmap surface.
struct LoadedPicture {
    Placement place;
    SURFOBJ* bitmap = nullptr;
};

bool LoadPictures(const std::vector<Placement>& placements, std::vector<LoadedPicture>* out,
                  std::string* error) {
    for (const Placement& pl : placements) {
        vastprint::Picture p;
        if (!vastprint::ReadPicture(pl.file, &p, error)) {
            return false;
        }
        SURFOBJ* b = vast::gdi::NewBitmap(SIZEL{p.width, p.height}, BMF_24BPP, false);
        if (!b) {
            *error = pl.file + ": cannot hold the picture";
            return false;
        }
        for (int y = 0; y < p.height; ++y) {
            std::memcpy(vast::gdi::BitmapRow(b, y), &p.bgr[size_t(y) * p.width * 3],
                        size_t(p.width) * 3);
        }
        LoadedPicture l{pl, b};
        if (l.place.height <= 0) {
            l.place.height = l.place.width * p.height / p.width;
        }
        out->push_back(l);
    }
    return true;
}

// Draws the page's pictures with the driver's DrvStretchBlt from its
// hooked-function table, as GDI draws a StretchDIBits.
bool DrawPictures(vast::gdihost::GdiHost& host, const std::vector<LoadedPicture>& pictures,
                  unsigned page) {
    using StretchBlt = BOOL(WINAPI*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                     COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
    StretchBlt stretch = nullptr;
    const DRVENABLEDATA& table = host.EnableData();
    for (ULONG i = 0; i < table.c; ++i) {
        if (table.pdrvfn[i].iFunc == INDEX_DrvStretchBlt) {
            stretch = reinterpret_cast<StretchBlt>(reinterpret_cast<void (*)()>(table.pdrvfn[i].pfn));
        }
    }
    const double dpi = 600;
    for (const LoadedPicture& l : pictures) {
        if (l.place.page && l.place.page != page) {
            continue;
        }
        if (!stretch) {
            return false;
        }
        auto px = [&](double mm) { return LONG(mm * dpi / 25.4 + 0.5); };
        RECTL dest{px(l.place.x), px(l.place.y), px(l.place.x + l.place.width),
                   px(l.place.y + l.place.height)};
        RECTL source{0, 0, l.bitmap->sizlBitmap.cx, l.bitmap->sizlBitmap.cy};
        if (!stretch(host.SurfaceObject(), l.bitmap, nullptr, nullptr, nullptr, nullptr, nullptr,
                     &dest, &source, nullptr, COLORONCOLOR)) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto number = [&](unsigned* v, unsigned lo, unsigned hi) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (!end || *end || n < static_cast<long>(lo) || n > static_cast<long>(hi)) return false;
            *v = static_cast<unsigned>(n);
            return true;
        };
        if (a == "--copies") {
            if (!number(&s.copies, 1, 999)) { Usage(); return 1; }
        } else if (a == "--nup") {
            if (!number(&s.nup, 1, 32)) { Usage(); return 1; }
        } else if (a == "--duplex") {
            s.duplex = true;
        } else if (a == "--mono") {
            s.mono = true;
        } else if (a == "--borders") {
            s.borders = true;
        } else if (a == "--out" && i + 1 < argc) {
            s.out = argv[++i];
        } else if (a == "--preview" && i + 1 < argc) {
            s.preview = argv[++i];
        } else if (!a.empty() && a[0] != '-' && s.document.empty()) {
            s.document = a;
        } else {
            Usage();
            return 1;
        }
    }
    Document doc;
    std::string error;
    if (!s.document.empty() && !ReadDocument(s.document, &doc, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    if (doc.builtIn) {
        // The build's picture, as PNG on the odd pages and as JPEG on the
        // even ones.
        const fs::path share = BuildDir() / "share" / "vastprint";
        for (unsigned k = 1; k <= doc.pages; ++k) {
            const char* file = k % 2 ? "test-picture.png" : "test-picture.jpg";
            doc.pictures.push_back(Placement{(share / file).string(), 25, 40, 160, 0, k});
        }
    }
    std::vector<LoadedPicture> pictures;
    if (!LoadPictures(doc.pictures, &pictures, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    struct Release {
        std::vector<LoadedPicture>& p;
        ~Release() {
            for (auto& l : p) {
                vast::gdi::DeleteBitmap(l.bitmap);
            }
        }
    } release{pictures};
    if (!EnsurePrinter(&error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    unsigned nup = s.nup ? s.nup : doc.builtIn ? 4 : 1;
    const bool borders = s.borders || (doc.builtIn && !s.nup);
    vast::gdihost::Options o;
    o.printer = kPrinter;
    o.items.emplace_back(7, 2, doc.orientation);
    o.items.emplace_back(8, 2, doc.paper);
    o.items.emplace_back(12, 2, s.copies);
    o.items.emplace_back(295, 3, nup);
    o.items.emplace_back(16, 2, s.duplex ? 2 : 1);
    o.items.emplace_back(270, 3, s.mono ? 1 : 2);
    o.items.emplace_back(1337, 8, borders ? 1 : 0);
    vast::gdihost::GdiHost host(o);
    auto fail = [&]() {
        std::fprintf(stderr, "vastprint: %s failed, last error %u\n", host.FailedCall().c_str(),
                     host.FailedError());
        return 1;
    };
    if (!host.Load() || !host.EnablePdev() || !host.EnableSurface()) {
        return fail();
    }
    std::printf("printer \"Vast X8050\" (TQ-X8050, 600 dpi), document \"%s\", %u pages\n",
                doc.name.c_str(), doc.pages);
    if (!host.StartDoc(Wide(doc.name))) {
        host.EndDoc(true);
        return fail();
    }
    for (unsigned k = 1; k <= doc.pages; ++k) {
        if (!host.StartPage()) {
            host.EndDoc(true);
            return fail();
        }
        if (!DrawPictures(host, pictures, k)) {
            std::fprintf(stderr, "vastprint: DrvStretchBlt failed on page %u, last error %u\n", k,
                         GetLastError());
            host.EndDoc(true);
            return 1;
        }
        if (!host.SendPage()) {
            host.EndDoc(true);
            return fail();
        }
        std::printf("page %u/%u sent\n", k, doc.pages);
    }
    const DWORD job = host.JobId();
    if (!host.EndDoc()) {
        return fail();
    }
    const std::string spool = SpoolPath(job);
    const std::vector<uint8_t> bytes = ReadFile(spool);
    const krnv::Job parsed = krnv::Parse(bytes);
    std::printf("job %u: %zu sheets, %zu bytes -> %s\n", job, parsed.pages.size(), bytes.size(),
                spool.c_str());
    if (!parsed.errors.empty()) {
        std::fprintf(stderr, "vastprint: the spooled job is not sound: %s\n", parsed.errors[0].c_str());
        return 1;
    }
    if (!s.out.empty()) {
        std::ofstream out(s.out, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "vastprint: cannot write %s\n", s.out.c_str());
            return 1;
        }
    }
    if (!s.preview.empty()) {
        std::error_code ec;
        fs::create_directories(s.preview, ec);
        for (size_t k = 0; k < parsed.pages.size(); ++k) {
            krnv::Image image;
            const std::string path = s.preview + "/sheet-" + std::to_string(k + 1) + ".png";
            if (!krnv::DecodePage(parsed.pages[k], &image, &error) ||
                !krnv::WritePng(image, path, &error)) {
                std::fprintf(stderr, "vastprint: sheet %zu: %s\n", k + 1, error.c_str());
                return 1;
            }
            std::printf("preview: %s (%d x %d)\n", path.c_str(), image.width, image.height);
        }
    }
    return 0;
}
