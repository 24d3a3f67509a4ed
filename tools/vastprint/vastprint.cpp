// vastprint: prints a document end to end through the real libraries. It
// plays application, GDI and spooler: creates the printer "Vast X8050" in
// the sandbox root on first use, builds the devmode from its options,
// drives VASTGFX.DLL through GDI's calls, and reports the spooled job; with
// --preview it decodes the job's pages into PNG files; with --port it also
// plays the spooler's port thread and the status monitor: the job goes
// through the language monitor to a simulated printer, and vastprint waits
// until the printer has reported the job's end.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "drawing.h"
#include "gdihost.h"
#include "krnv.h"
#include "output.h"
#include "picture.h"
#include "qztlnk.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "text.h"
#include "vast/bytes.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "win32.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kPrinter = u"Vast X8050";
constexpr const char16_t* kDriverFolder = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3";
// The printer's driver and the language monitor it names; the status
// monitor knows printers by their driver's model name.
constexpr const char* kDriverName = "ORVEN TQ-X8050";
constexpr const char* kMonitorName = "Status Monitor Language Monitor for ORVEN TQ-X8050";
constexpr const char16_t* kStatusMonitorKey =
    u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers\\TQ-X8050\\Status Variables";
// The job record the status monitor receives: the spooler's job id and the
// pages printed so far; a record with job id 0 closes the job.
constexpr DWORD kJobInfoSize = 320;
constexpr DWORD kJobInfoIdOffset = 288;
constexpr DWORD kJobInfoPagesOffset = 292;
// How long the printer may take to report a job's end (real time).
constexpr auto kPrintedWait = std::chrono::seconds(60);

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
    std::vector<vastprint::Drawing> drawings; // fill, stroke and clip lines
    std::vector<vastprint::Lettering> texts; // text lines
    std::string family = "DejaVu Sans";      // of the text lines to come
    WORD paper = 9;       // A4
    WORD orientation = 1; // portrait
    bool builtIn = true;
};

struct Settings {
    unsigned copies = 1;
    unsigned nup = 0; // 0: the document's own
    bool duplex = false;
    bool mono = false;
    bool collate = false;
    bool reverse = false;
    bool booklet = false;
    unsigned poster = 0; // tiles across and down; 0 none
    bool autoColour = false;
    bool borders = false;
    std::string out;
    std::string preview;
    unsigned previewDpi = 0;  // 0: the page's own resolution
    std::string document;
    std::string port; // empty: the job stays in the spool file
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vastprint [--copies N] [--nup N] [--duplex] [--mono] [--borders]\n"
                 "                 [--collate] [--reverse] [--booklet] [--poster 2|3|4]\n"
                 "                 [--auto-colour] [--out FILE] [--preview DIR] [--port PORT]\n"
                 "                 [DOCUMENT]\n");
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
        } else if (vastprint::IsDrawingKey(key)) {
            vastprint::Drawing drawing;
            std::string why;
            if (!vastprint::ParseDrawing(key, value, &drawing, &why)) {
                *error = path + ":" + std::to_string(number) + ": " + why;
                return false;
            }
            drawing.line = number;
            d->drawings.push_back(drawing);
        } else if (vastprint::IsTextKey(key)) {
            std::string why;
            if (!vastprint::ParseText(key, value, &d->family, &d->texts, &why)) {
                *error = path + ":" + std::to_string(number) + ": " + why;
                return false;
            }
            if (key == "text") {
                d->texts.back().line = number;
            }
        } else {
            *error = path + ":" + std::to_string(number) + ": unknown key " + key;
            return false;
        }
    }
    return true;
}

// The printer and its driver folder, made on first use and kept; the
// model's data files are copied in on every run (from a variant of the
// model when one is named), and the printer's entry follows the port.
bool EnsurePrinter(const std::string& model, const std::string& port, std::string* error) {
    const fs::path build = BuildDir();
    const fs::path folder = vast::HostPath(kDriverFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& f : fs::directory_iterator(build / "models" / model, ec)) {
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
    // list; the printer's entry is written again on every run, so its port
    // follows --port.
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
    const std::string section = "[Printer Vast X8050]";
    if (const auto at = text.find(section); at != std::string::npos) {
        auto end = text.find("\n[", at + section.size());
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += section + "\nPort=" + (port.empty() ? std::string("FILE:") : port) +
            "\nDriver=" + kDriverName + "\nDriverPath=VASTGFX.DLL\nDataFile=CVX8050.DDD\n"
            "ConfigFile=VASTUI.DLL\nMonitorName=" + kMonitorName + "\nAttributes=0x840\n";
    fs::create_directories(ini.parent_path(), ec);
    const fs::path temp = ini.string() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << text;
        if (!out) {
            *error = "cannot write " + temp.string();
            return false;
        }
    }
    fs::rename(temp, ini, ec);
    if (ec) {
        *error = "cannot replace " + ini.string() + ": " + ec.message();
        return false;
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

// The status monitor's side of a job: a manager on the printer and an event
// set whenever the printer's job record changes. The record names the job
// and its pages so far; the language monitor pauses before the record that
// closes the job (job id 0), so the last count is read before it comes.
class JobFollower {
  public:
    ~JobFollower() {
        if (notification_) KillNotificationEvent(manager_, notification_);
        if (manager_) CloseManager(manager_);
        if (event_) CloseHandle(event_);
    }
    bool Open(const std::u16string& printer) {
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        return event_ && OpenManagerExW(printer.c_str(), u"vastprint", 0, &manager_) == QZT_OK &&
               SetNotificationEventA(manager_, "PrintingJobInfo2", event_, &notification_) ==
                   QZT_OK;
    }
    // Waits until the printer has reported the end of the job; false when it
    // did not within the wait.
    bool WaitForEnd(DWORD job, DWORD* pages) {
        const auto until = std::chrono::steady_clock::now() + kPrintedWait;
        bool seen = false;
        while (std::chrono::steady_clock::now() < until) {
            WaitForSingleObject(event_, 200);
            BYTE record[kJobInfoSize] = {};
            DWORD needed = 0;
            if (GetPrinterStatusA(manager_, "PrintingJobInfo2", record, sizeof record, &needed) !=
                    QZT_OK ||
                needed < kJobInfoPagesOffset + 4) {
                continue;
            }
            const DWORD id = vast::load_le32(record + kJobInfoIdOffset);
            if (id == job) {
                seen = true;
                *pages = vast::load_le32(record + kJobInfoPagesOffset);
            } else if (seen && id == 0) {
                return true;
            }
        }
        return false;
    }

  private:
    HANDLE event_ = nullptr;
    HANDLE manager_ = nullptr;
    HANDLE notification_ = nullptr;
};

// Sends the spooled job as the spooler's port thread does, through the
// language monitor to a printer simulator on `port`, and reports the pages
// the printer says it printed.
bool PrintThroughPort(const std::string& port, DWORD job, const std::u16string& document,
                      const std::vector<uint8_t>& bytes, std::string* error) {
    vast::sim::SimPrinter printer;
    if (!printer.Start()) {
        *error = "the printer simulator cannot listen";
        return false;
    }
    const std::u16string portName = Wide(port);
    if (!vast::spoolhost::SetSimulatorPort(portName, printer.TcpPort())) {
        *error = "cannot point " + port + " at the printer simulator";
        return false;
    }
    // The status monitor lists the model it watches.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStatusMonitorKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        *error = "cannot register the printer with the status monitor";
        return false;
    }
    RegCloseKey(key);
    JobFollower follower;
    if (!follower.Open(kPrinter)) {
        *error = "cannot open the status monitor's manager";
        return false;
    }
    vast::spoolhost::SpoolHost host;
    if (!host.Load()) {
        *error = "loading the print monitors failed, last error " + std::to_string(GetLastError());
        return false;
    }
    HANDLE handle = host.OpenPort(portName, kPrinter);
    if (!handle) {
        *error = "OpenPort " + port + " failed, last error " + std::to_string(GetLastError());
        return false;
    }
    const auto result = host.PrintJob(handle, kPrinter, job, document, bytes);
    if (!result.ok) {
        host.ClosePort(handle);
        *error = "sending the job to " + port + " failed, last error " + std::to_string(result.error);
        return false;
    }
    std::printf("job %u: %llu bytes sent to %s\n", job,
                static_cast<unsigned long long>(result.taken), port.c_str());
    DWORD pages = 0;
    const bool ended = follower.WaitForEnd(job, &pages);
    host.ClosePort(handle);
    printer.Stop();
    if (!ended) {
        *error = "the printer did not report the end of job " + std::to_string(job);
        return false;
    }
    std::printf("printed: %u pages\n", pages);
    return true;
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
        } else if (a == "--collate") {
            s.collate = true;
        } else if (a == "--reverse") {
            s.reverse = true;
        } else if (a == "--booklet") {
            s.booklet = true;
        } else if (a == "--poster") {
            if (!number(&s.poster, 2, 4)) { Usage(); return 1; }
        } else if (a == "--auto-colour") {
            s.autoColour = true;
        } else if (a == "--out" && i + 1 < argc) {
            s.out = argv[++i];
        } else if (a == "--preview" && i + 1 < argc) {
            s.preview = argv[++i];
        } else if (a == "--preview-dpi") {
            if (!number(&s.previewDpi, 10, 1200)) { Usage(); return 1; }
        } else if (a == "--port" && i + 1 < argc) {
            // Only a USB port carries the printer's status back, and with it
            // the end of the job.
            s.port = argv[++i];
            if (s.port.size() < 4 || s.port.compare(0, 3, "USB") != 0) {
                std::fprintf(stderr, "vastprint: --port takes a USB port such as USB001\n");
                return 1;
            }
        } else if (!a.empty() && a[0] != '-' && s.document.empty()) {
            s.document = a;
        } else {
            Usage();
            return 1;
        }
    }
    if ((s.booklet && s.poster) || (s.mono && s.autoColour)) {
        Usage();
        return 1;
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
    // The default model cannot collate in the driver; its collation variant
    // can.
    const std::string model = s.collate ? "variants/collation" : "TQ-X8050";
    if (!EnsurePrinter(model, s.port, &error)) {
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
    o.items.emplace_back(270, 3, s.autoColour ? 0 : s.mono ? 1 : 2);
    o.items.emplace_back(1337, 8, borders ? 1 : 0);
    o.items.emplace_back(18, 2, s.collate ? 1 : 0);
    o.items.emplace_back(1312, 8, s.reverse ? 1 : 0);
    o.items.emplace_back(321, 2, s.booklet ? 2 : s.poster ? 1 : 0);
    if (s.poster) {
        o.items.emplace_back(296, 3, s.poster * 0x101);
    }
    vast::gdihost::GdiHost host(o);
    auto fail = [&]() {
        std::fprintf(stderr, "vastprint: %s failed, last error %u\n", host.FailedCall().c_str(),
                     host.FailedError());
        return 1;
    };
    if (!host.Load() || !host.EnablePdev() || !host.EnableSurface()) {
        return fail();
    }
    if (doc.builtIn) {
        doc.drawings = vastprint::TestPageDrawings();
        doc.texts = vastprint::TestPageTexts(doc.pages);
    }
    vastprint::Art art;
    if (!art.Prepare(host, doc.drawings, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    std::printf("printer \"Vast X8050\" (%s, 600 dpi), document \"%s\", %u pages\n",
                s.collate ? "TQ-X8050 with driver collation" : "TQ-X8050", doc.name.c_str(),
                doc.pages);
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
        if (!art.Draw(k, &error)) {
            std::fprintf(stderr, "vastprint: %s\n", error.c_str());
            host.EndDoc(true);
            return 1;
        }
        if (!vastprint::DrawTexts(host, doc.texts, k, &error)) {
            std::fprintf(stderr, "vastprint: %s\n", error.c_str());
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
    vastprint::Spool spool;
    if (!spool.Open(SpoolPath(job), &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    const krnv::Job& parsed = spool.Job();
    std::printf("job %u: %zu sheets, %zu bytes -> %s\n", job, parsed.pages.size(),
                spool.Bytes().size(), spool.Path().c_str());
    if (!parsed.errors.empty()) {
        std::fprintf(stderr, "vastprint: the spooled job is not sound: %s\n", parsed.errors[0].c_str());
        return 1;
    }
    if (!s.out.empty() && !vastprint::WriteJobCopy(spool, s.out, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    if (!s.preview.empty() &&
        !vastprint::WritePreview(spool, s.preview, s.previewDpi, stdout, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    // The port monitors take the job as one block.
    const std::vector<uint8_t> bytes =
        s.port.empty() ? std::vector<uint8_t>()
                       : std::vector<uint8_t>(spool.Bytes().begin(), spool.Bytes().end());
    if (!s.port.empty() && !PrintThroughPort(s.port, job, Wide(doc.name), bytes, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
