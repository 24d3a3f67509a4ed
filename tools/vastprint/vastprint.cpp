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

#include "gdihost.h"
#include "krnv.h"
#include "qztlnk.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "text.h"
#include "vast/bytes.h"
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

struct Document {
    std::string name = "vastprint test page";
    unsigned pages = 4;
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
    bool borders = false;
    std::string out;
    std::string preview;
    std::string document;
    std::string port; // empty: the job stays in the spool file
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vastprint [--copies N] [--nup N] [--duplex] [--mono] [--borders]\n"
                 "                 [--out FILE] [--preview DIR] [--port PORT] [DOCUMENT]\n");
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
        } else if (key == "orientation") {
            if (value == "portrait") d->orientation = 1;
            else if (value == "landscape") d->orientation = 2;
            else {
                *error = path + ":" + std::to_string(number) + ": orientation is portrait or landscape";
                return false;
            }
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

// The printer and its driver folder, made on first use and kept.
bool EnsurePrinter(const std::string& port, std::string* error) {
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

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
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
        } else if (a == "--out" && i + 1 < argc) {
            s.out = argv[++i];
        } else if (a == "--preview" && i + 1 < argc) {
            s.preview = argv[++i];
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
    Document doc;
    std::string error;
    if (!s.document.empty() && !ReadDocument(s.document, &doc, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    if (!EnsurePrinter(s.port, &error)) {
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
    if (doc.builtIn) {
        doc.texts = vastprint::TestPageTexts(doc.pages);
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
    if (!s.port.empty() && !PrintThroughPort(s.port, job, Wide(doc.name), bytes, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
