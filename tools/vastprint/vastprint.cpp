// vastprint: prints a document end to end through the real libraries. It
// is an application on the printer's DC: creates the printer "Vast X8050"
// (for --collate "Vast X8050 Collation") in the sandbox root on first use,
// builds the devmode from its options (with --ui over the printer's
// preferences, as the interface library hands them to a DC made without a
// devmode), makes a DC of the printer with it and prints through GDI's
// document and page calls, so that every job runs the interface library's
// document events around the graphics library's DDI, and reports the
// spooled job; with
// --preview it decodes the job's pages into PNG files; with --port it also
// plays the spooler's port thread and the status monitor: the job goes
// through the language monitor to a simulated printer, and vastprint waits
// until the printer has reported the job's end. --status-monitor runs a
// status-monitor program's side (a test's library) in the process while the
// job prints: the status monitor's library keeps its status per process.
//
// The drawing goes to the DC's own driver (vast::gdi::PrinterDcSession) as
// GDI hands it over, between the DC's StartPage and EndPage: the paths'
// millimetres and the text lines' point sizes give fractions of a device
// pixel, which GDI's integer coordinates and font heights would round
// away, and the DC's StretchDIBits hands the pictures over differently;
// either would change the job's bytes.
//
// Decisions it takes where a plain reading would go wrong:
// - A document's paper sets the devmode's form name with its paper code: the
//   driver takes the form name first, as Windows applications' devmodes carry
//   both.
// - With --ui only the options given on the command line (and the paper
//   and orientation a document names) go over the preferences; the
//   preferences' DC only reads them, and the job gets a DC of its own with
//   the merged devmode, made as a run without --ui makes it (the road from
//   devmode to job bytes is one).
// - Names (document, port) are UTF-8 and reach Windows as UTF-16 through the
//   platform's converter; a document's text that is not valid UTF-8 is
//   refused with its line rather than printed with replacement characters.
// - A document that cannot be read (a folder, no permission) is an error,
//   never an empty document; "-" is standard input for DOCUMENT and standard
//   output for --out (the report then goes to standard error).
// - A spooled job with fewer sheets than its pages, copies and layout make
//   is refused and its spool file removed: a job that lost pages is never
//   reported as printed.
// - A stamp's text is one of the settings an application's devmode cannot
//   carry (the interface library takes the devmode's extension from its
//   settings store when the document starts): a run with --stamp hands the
//   extension over the way an application does, in a job settings file that
//   the devmode names (setting 374), made for the run and removed after it.
//   With --ui the file starts from the extension of the preferences' DC.
// - A write to standard output that failed turns success into exit status 1.
// - Several runs may print into one sandbox root at once: the printer's files
//   are replaced whole and only when they change, each printer (with or
//   without --collate) has its own driver folder, the printer list is
//   changed under a lock, and the spooler gives each job a spool file of its
//   own.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"
#include "dialog_script.h"
#include "drawing.h"
#include "gdihost.h"
#include "krnv.h"
#include "output.h"
#include "picture.h"
#include "qztlnk.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "text.h"
#include "vast/bytes.h"
#include "vast/gdi_driver.h"
#include "vast/gdi_host.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"
#include "win32/printdc.h"

namespace fs = std::filesystem;

namespace {

// The printer a run prints on: the default model, or for --collate its
// collation variant, which collates copies in the driver. Each is a printer
// of its own with a driver folder of its own, so that runs with and without
// --collate at the same time each load their own model.
struct PrinterSetup {
    const char16_t* name;
    const char* section; // of printers.ini
    const char* driverFolder;
    const char* model; // the build's model folder
    const char* description;
};
constexpr PrinterSetup kDefaultPrinter = {u"Vast X8050", "[Printer Vast X8050]",
                                          "C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3",
                                          "TQ-X8050", "TQ-X8050"};
constexpr PrinterSetup kCollatingPrinter = {
    u"Vast X8050 Collation", "[Printer Vast X8050 Collation]",
    "C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\collation", "variants/collation",
    "TQ-X8050 with driver collation"};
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
    std::string where; // "DOCUMENT:LINE: " for messages, empty for the test page
};

// The papers a document names: the spooler's form name and the devmode's
// paper code.
struct Paper {
    const char* name;
    WORD code;
};
constexpr Paper kPapers[] = {{"A4", 9}, {"Letter", 1}, {"A3", 8}, {"Legal", 5}};

struct Document {
    std::string name = "vastprint test page";
    std::vector<Placement> pictures;
    unsigned pages = 4;
    std::vector<vastprint::Drawing> drawings; // fill, stroke and clip lines
    std::vector<vastprint::Lettering> texts; // text lines
    std::string family = "DejaVu Sans";      // of the text lines to come
    Paper paper = kPapers[0];
    WORD orientation = 1; // portrait
    bool paperGiven = false, orientationGiven = false;
    bool builtIn = true;
};

// The settings the stamp and annotation options write: the stamp's text
// (at most 32 characters) and the six annotation texts (user, host,
// document name, page number, date, time).
constexpr WORD kStampName = 297, kStampText = 299;
// A picture stamp: the BMP file, its scale in thousandths of the picture's
// own size, and whether it is drawn transparently (ANDed with the page).
constexpr WORD kStampPicture = 1857, kStampScale = 1856, kStampTransparent = 1287;
constexpr DWORD kOwnSize = 1000;
// The stamp is tiled over the page (else placed once by its position).
constexpr WORD kStampTiled = 1288;
constexpr size_t kStampLength = 32;
constexpr WORD kFirstAnnotation = 1296, kLastAnnotation = 1301;
// The job settings file a devmode names, and the file's records: the
// extended settings (a 16-byte wide name, the block's version and length,
// the block), then the marking settings (a name and a length, empty here).
constexpr WORD kJobSettingsFile = 374;
constexpr char16_t kExtensionRecord[] = u"NDEV001";
constexpr char16_t kMarkingRecord[] = u"OLQINFO";
constexpr DWORD kExtensionVersion = 21048;
constexpr size_t kRecordNameBytes = 16;
constexpr DWORD kExtensionSize = DRVDEVMODEEX_SIZE - DRVDEVMODE_SIZE;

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
    std::string out;          // "-": standard output
    std::string preview;
    unsigned previewDpi = 0;  // 0: the page's own resolution
    std::string document;     // "-": standard input; empty: the test page
    std::string port; // empty: the job is only spooled
    bool keepSpool = false; // the spool file stays once the run is over
    // A status-monitor program's side to run while the job prints (a test's
    // library), and its command line.
    std::string statusMonitor, statusMonitorArgs;
    // A script answering the dialogs and message boxes the driver shows.
    std::string dialogs;
    bool ui = false;  // the printer's preferences under the options
    std::string stamp; // UTF-8; empty: none
    std::string stampPicture; // a BMP file; empty: none
    bool annotate = false;
    // The machine's clock for the run (the annotation's date and time and
    // the job header's); unset: the host's time.
    bool clockGiven = false;
    SYSTEMTIME clock{};
    std::vector<std::string> given; // the options on the command line
    bool Given(const char* name) const {
        return std::find(given.begin(), given.end(), name) != given.end();
    }
};

// Queues the dialog scripts and box answers of a --dialogs file; FALSE with
// `error` for a file that cannot be read, a line outside a block other
// than a box answer, or a block that does not parse.
bool QueueDialogs(const std::string& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = "cannot read " + file;
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::string outside;
    std::vector<Block> blocks;
    std::vector<int> boxes;
    if (!SplitDialogScripts(text, &outside, &blocks, &boxes, error)) {
        *error = file + ": " + *error;
        return false;
    }
    std::istringstream lines(outside);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            *error = file + ": line " + std::to_string(number) +
                     ": only dialog and sheet blocks and box lines belong here";
            return false;
        }
    }
    BlockScripts scripts;
    if (!ParseBlocks(blocks, &scripts, error)) {
        *error = file + ": " + *error;
        return false;
    }
    QueueBlocks(&scripts, boxes);
    return true;
}

// A date and time "YYYY-MM-DD HH:MM" of the years 1601-30827 (the range of
// a SYSTEMTIME), checked day by month.
bool ParseClock(const std::string& text, SYSTEMTIME* t) {
    static const char kForm[] = "dddd-dd-dd dd:dd";
    if (text.size() != sizeof kForm - 1) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != kForm[i]) {
            return false;
        }
    }
    auto number = [&text](size_t at, size_t digits) {
        return unsigned(std::stoul(text.substr(at, digits)));
    };
    const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2),
                   hour = number(11, 2), minute = number(14, 2);
    static const unsigned kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1601 || month < 1 || month > 12 || day < 1 ||
        day > (month == 2 && !leap ? 28 : kDays[month - 1]) || hour > 23 || minute > 59) {
        return false;
    }
    *t = {};
    t->wYear = WORD(year);
    t->wMonth = WORD(month);
    t->wDay = WORD(day);
    t->wHour = WORD(hour);
    t->wMinute = WORD(minute);
    return true;
}

// Reads the command line into `s`: vast::cli::kContinue, or the exit status
// of --help, --version or a usage error.
int ParseSettings(int argc, char** argv, Settings* s) {
    bool duplex = false, mono = false, borders = false, collate = false, reverse = false,
         booklet = false, autoColour = false, ui = false, annotate = false, keepSpool = false;
    long long copies = 1, nup = 0, poster = 0, previewDpi = 0;
    std::string clock;
    vast::cli::Args args("vastprint", "Prints a document on the Vast X8050 through the printer "
                                      "driver, into the sandbox's spooler.");
    args.Number("copies", "N", "copies of the document, 1 to 999", 1, 999, &copies)
        .OneOf("nup", "N", "pages per sheet: 1, 2, 4, 8, 16 or 32 (the test page: 4)",
               {1, 2, 4, 8, 16, 32}, &nup)
        .Flag("duplex", 0, "two-sided, bound on the long edge", &duplex)
        .Flag("mono", 0, "black and white", &mono)
        .Flag("borders", 0, "a frame around every page of a sheet", &borders)
        .Flag("collate", 0, "collated copies, put together by the driver", &collate)
        .Flag("reverse", 0, "reverse order: the last page first", &reverse)
        .Flag("booklet", 0, "a booklet: two pages on each side of a folded sheet", &booklet)
        .OneOf("poster", "N", "a poster of N x N sheets per page, N 2, 3 or 4", {2, 3, 4},
               &poster)
        .Flag("auto-colour", 0, "each page in black and white until it draws in colour",
              &autoColour)
        .Text("out", "FILE", "a copy of the spooled job, - for standard output", &s->out)
        .Flag("keep-spool", 0,
              "keep the job's spool file in the sandbox's spool folder (the spooler deletes it "
              "once the run is over)",
              &keepSpool)
        .Text("preview", "DIR", "a PNG picture of every sheet, decoded from the job, in DIR",
              &s->preview,
              [](const std::string& v) {
                  return v == "-" ? std::string("'-' is not a folder") : std::string();
              })
        .Number("preview-dpi", "N",
                "resolution of the preview pictures, 10 to 1200 (the page's own unless told)",
                10, 1200, &previewDpi)
        .Text("port", "PORT", "also send the job to a simulated printer on this USB port",
              &s->port,
              [](const std::string& v) {
                  // Only a USB port carries the printer's status back, and
                  // with it the end of the job.
                  return v.size() >= 4 && v.compare(0, 3, "USB") == 0
                             ? std::string()
                             : "'" + v + "' is not a USB port such as USB001";
              })
        .Text("status-monitor", "LIB",
              "with --port: a status-monitor library (SmonDoubleStart, SmonDoubleFinish) that "
              "follows the job in this process, as the status monitor's library keeps its "
              "status per process",
              &s->statusMonitor)
        .Text("status-monitor-args", "TEXT",
              "the command line --status-monitor is started with (default: the printer's name "
              "in double quotes)",
              &s->statusMonitorArgs)
        .Text("dialogs", "FILE",
              "answers the dialogs and message boxes the driver shows (the sign-in prompt as "
              "the job starts): sheetdrive's \"dialog TEMPLATE\" ... \"end\" blocks and "
              "\"box ANSWER\" lines; what they played is reported",
              &s->dialogs)
        .Flag("ui", 0,
              "start from the printer's preferences (what its property sheets stored); the "
              "options given go over them",
              &ui)
        .Text("stamp", "TEXT", "a stamp of TEXT (1 to 32 characters) on every page", &s->stamp,
              [](const std::string& v) {
                  const std::u16string wide = vast::Utf8ToUtf16(v);
                  return v.empty() || wide.size() > kStampLength ||
                                 vast::Utf16ToUtf8(wide) != v || v.find('\0') != v.npos
                             ? std::string("a stamp is 1 to 32 characters of UTF-8 text")
                             : std::string();
              })
        .Text("stamp-picture", "FILE", "a stamp of the BMP picture FILE tiled over every page",
              &s->stampPicture,
              [](const std::string& v) {
                  return v == "-" ? std::string("'-' is not a file") : std::string();
              })
        .Flag("annotate", 0,
              "annotation texts on every page: user, host, document, page number, date, time",
              &annotate)
        .Text("clock", "TIME",
              "the machine's date and time for the run, YYYY-MM-DD HH:MM (the annotation's "
              "date and time)",
              &clock,
              [](const std::string& v) {
                  SYSTEMTIME t{};
                  return ParseClock(v, &t) ? std::string()
                                           : "'" + v + "' is not a time YYYY-MM-DD HH:MM";
              })
        .Operand("DOCUMENT",
                 "a text file of \"key: value\" lines (docs/vastprint.md), - for standard "
                 "input; without it the built-in test page prints",
                 &s->document, false)
        .Epilog("Exit status: 0 the job was spooled (and printed, with --port), 1 the document "
                "or the job failed, 2 a usage error.\n");
    if (const int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    if (booklet && poster) {
        return args.Error("--booklet and --poster exclude each other");
    }
    if (mono && autoColour) {
        return args.Error("--mono and --auto-colour exclude each other");
    }
    if (args.Seen("stamp") && args.Seen("stamp-picture")) {
        return args.Error("--stamp and --stamp-picture exclude each other");
    }
    if (args.Seen("preview-dpi") && s->preview.empty()) {
        return args.Error("--preview-dpi goes with --preview DIR");
    }
    if ((args.Seen("status-monitor") || args.Seen("status-monitor-args")) && s->port.empty()) {
        return args.Error("--status-monitor goes with --port PORT");
    }
    if (args.Seen("status-monitor-args") && s->statusMonitor.empty()) {
        return args.Error("--status-monitor-args goes with --status-monitor LIB");
    }
    s->keepSpool = keepSpool;
    s->copies = unsigned(copies);
    s->nup = unsigned(nup);
    s->poster = unsigned(poster);
    s->previewDpi = unsigned(previewDpi);
    s->duplex = duplex;
    s->mono = mono;
    s->borders = borders;
    s->collate = collate;
    s->reverse = reverse;
    s->booklet = booklet;
    s->autoColour = autoColour;
    s->ui = ui;
    s->annotate = annotate;
    s->clockGiven = ParseClock(clock, &s->clock);
    for (const char* name : {"copies", "nup", "duplex", "mono", "borders", "collate", "reverse",
                             "booklet", "poster", "auto-colour"}) {
        if (args.Seen(name)) {
            s->given.push_back(name);
        }
    }
    return vast::cli::kContinue;
}

fs::path BuildDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Whether a text is well-formed UTF-8 without NUL: the platform's converter
// turns anything else into replacement characters, so the text would not
// survive the way there and back.
bool IsUtf8Text(const std::string& text) {
    return text.find('\0') == std::string::npos &&
           vast::Utf16ToUtf8(vast::Utf8ToUtf16(text)) == text;
}

// The whole of a file, or of standard input for "-"; false with a message
// for a folder or a file that cannot be read.
bool ReadAll(const std::string& path, std::string* text, std::string* error) {
    std::error_code ec;
    if (path != "-" && fs::is_directory(path, ec)) {
        *error = path + ": is a folder, not a document";
        return false;
    }
    FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": cannot read: " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        text->append(buffer, n);
    }
    const bool failed = std::ferror(f) != 0;
    const int reason = errno;
    if (f != stdin) {
        std::fclose(f);
    }
    if (failed) {
        *error = (path == "-" ? std::string("standard input") : path) +
                 ": cannot read: " + std::strerror(reason);
        return false;
    }
    return true;
}

// "picture: FILE X Y WIDTH [HEIGHT]", millimetres bounded like the drawing
// lines' numbers; a relative FILE is read from `folder`.
bool ParsePicture(const std::string& value, const fs::path& folder, Placement* pl,
                  std::string* error) {
    std::istringstream in(value);
    std::vector<std::string> fields;
    for (std::string f; in >> f;) {
        fields.push_back(f);
    }
    double n[4] = {0, 0, 0, 0};
    bool ok = fields.size() == 4 || fields.size() == 5;
    for (size_t i = 1; ok && i < fields.size(); ++i) {
        ok = vastprint::ParseMillimetres(fields[i], &n[i - 1]);
    }
    if (!ok || n[0] < 0 || n[1] < 0 || n[2] <= 0 || n[3] < 0) {
        *error = "picture is FILE X Y WIDTH [HEIGHT], in mm: X and Y 0 or more, WIDTH more "
                 "than 0, HEIGHT 0 or more (0 or none keeps the picture's proportions), each "
                 "under 100000";
        return false;
    }
    pl->file = fields[0];
    pl->x = n[0];
    pl->y = n[1];
    pl->width = n[2];
    pl->height = n[3];
    if (fs::path(pl->file).is_relative()) {
        pl->file = (folder / pl->file).string();
    }
    return true;
}

// The document format of docs/vastprint.md: "key: value" lines. Lines before
// the first "page:" line draw on every page; lines after the n-th draw on
// page n only.
bool ReadDocument(const std::string& path, Document* d, std::string* error) {
    std::string text;
    if (!ReadAll(path, &text, error)) {
        return false;
    }
    // A byte-order mark that an editor put before the first line is no text.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        text.erase(0, 3);
    }
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? "(stdin)" : path;
    const fs::path folder = standardInput ? fs::path(".") : fs::path(path).parent_path();
    d->builtIn = false;
    d->name = standardInput ? "(stdin)" : fs::path(path).filename().string();
    // The file's name is the document's name unless a name: line gives one;
    // a name reaches the spooler as UTF-16, so it must be UTF-8 text.
    const bool fileNameIsText = IsUtf8Text(d->name);
    d->pages = 1;
    bool pagesGiven = false, nameGiven = false;
    int pagesLine = 0;
    std::vector<int> pageLines; // the line of each "page:"
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = shown + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            return fail("expected \"key: value\"");
        }
        const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        const unsigned page = unsigned(pageLines.size());
        const bool wholeDocument =
            key == "name" || key == "pages" || key == "paper" || key == "orientation";
        if (wholeDocument && page > 0) {
            return fail(key + " is the whole document's: put it before the first page: line");
        }
        if ((key == "name" || vastprint::IsTextKey(key)) && !IsUtf8Text(value)) {
            return fail(key + " is not valid UTF-8");
        }
        if (key == "name") {
            if (value.empty()) {
                return fail("name needs a value: the document's name");
            }
            d->name = value;
            nameGiven = true;
        } else if (key == "pages") {
            long long n = 0;
            if (!vast::cli::ParseWhole(value, 1, 9999, &n)) {
                return fail("pages must be 1 to 9999");
            }
            d->pages = static_cast<unsigned>(n);
            pagesGiven = true;
            pagesLine = number;
        } else if (key == "page") {
            if (!value.empty()) {
                return fail("page: takes no value: the lines after the n-th page: line draw "
                            "on page n only");
            }
            if (pageLines.size() >= 9999) {
                return fail("a document has at most 9999 pages");
            }
            pageLines.push_back(number);
        } else if (key == "paper") {
            bool known = false;
            for (const Paper& p : kPapers) {
                if (value == p.name) {
                    d->paper = p;
                    known = true;
                    d->paperGiven = true;
                }
            }
            if (!known) {
                return fail("unknown paper " + value + " (A4, Letter, A3 or Legal)");
            }
        } else if (key == "picture") {
            Placement pl;
            std::string why;
            if (!ParsePicture(value, folder, &pl, &why)) {
                return fail(why);
            }
            pl.page = page;
            pl.where = shown + ":" + std::to_string(number) + ": ";
            d->pictures.push_back(pl);
        } else if (key == "orientation") {
            if (value == "portrait") d->orientation = 1;
            else if (value == "landscape") d->orientation = 2;
            else {
                return fail("orientation is portrait or landscape");
            }
            d->orientationGiven = true;
        } else if (vastprint::IsDrawingKey(key)) {
            vastprint::Drawing drawing;
            std::string why;
            if (!vastprint::ParseDrawing(key, value, &drawing, &why)) {
                return fail(why);
            }
            drawing.line = number;
            drawing.page = page;
            d->drawings.push_back(drawing);
        } else if (vastprint::IsTextKey(key)) {
            std::string why;
            if (!vastprint::ParseText(key, value, &d->family, &d->texts, &why)) {
                return fail(why);
            }
            if (key == "text") {
                d->texts.back().line = number;
                d->texts.back().page = page;
            }
        } else {
            return fail("unknown key " + key);
        }
    }
    if (!pagesGiven) {
        d->pages = std::max(1u, unsigned(pageLines.size()));
    } else if (pageLines.size() > d->pages) {
        number = pageLines[d->pages];
        return fail("page " + std::to_string(d->pages + 1) + " lies beyond pages: " +
                    std::to_string(d->pages) + " (line " + std::to_string(pagesLine) + ")");
    }
    if (!nameGiven && !fileNameIsText) {
        *error = shown + ": the file's name is not valid UTF-8: give the document a name: line";
        return false;
    }
    return true;
}

// The whole of a file in one read (false when it cannot be opened or read).
bool ReadWhole(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return false;
    }
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return false;
    }
    bytes->resize(size_t(size));
    in.seekg(0);
    return bool(in.read(bytes->data(), size));
}

// Replaces `target` with `bytes` unless it holds them already. The bytes go
// to a name of this process's own first and are then renamed over the
// target, so a run beside this one reads the old file or the new one, never
// half of one.
bool ReplaceFile(const fs::path& target, const std::string& bytes, std::string* error) {
    std::string held;
    if (ReadWhole(target, &held) && held == bytes) {
        return true;
    }
    const fs::path temp = target.string() + ".new" + std::to_string(getpid());
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(temp, ec);
            *error = "cannot write " + temp.string();
            return false;
        }
    }
    fs::rename(temp, target, ec);
    if (ec) {
        *error = "cannot replace " + target.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// Makes `target` a symbolic link to `source` unless it is one already,
// replacing it in one step as ReplaceFile does. One readlink(2) tells a link
// to `source` from anything else (no file, a file, a link elsewhere): the
// driver folder holds hundreds of links, looked at on every run.
bool LinkFile(const fs::path& target, const fs::path& source, std::string* error) {
    std::error_code ec;
    char held[PATH_MAX];
    const ssize_t n = ::readlink(target.c_str(), held, sizeof held);
    if (n >= 0 && size_t(n) < sizeof held && fs::path(std::string(held, size_t(n))) == source) {
        return true;
    }
    const fs::path temp = target.string() + ".new" + std::to_string(getpid());
    fs::remove(temp, ec);
    fs::create_symlink(source, temp, ec);
    if (!ec) {
        fs::rename(temp, target, ec);
    }
    if (ec) {
        *error = "cannot link " + target.string() + ": " + ec.message();
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

// The printer and its driver folder, made on first use and kept; the
// model's data files are brought up to date on every run (from a variant of
// the model when one is named), and the printer's entry follows the port.
// Other runs may print in the same root at the same time: every file is
// replaced whole, and only when it changes.
bool EnsurePrinter(const PrinterSetup& printer, const std::string& port, std::string* error) {
    const fs::path build = BuildDir();
    const fs::path folder = vast::HostPath(std::string_view(printer.driverFolder));
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& f : fs::directory_iterator(build / "models" / printer.model, ec)) {
        if (!f.is_regular_file(ec)) {
            continue;
        }
        std::string bytes;
        if (!ReadWhole(f.path(), &bytes) || !ReplaceFile(folder / f.path().filename(), bytes, error)) {
            if (error->empty()) {
                *error = "cannot read " + f.path().string();
            }
            return false;
        }
    }
    for (const auto& e : fs::directory_iterator(build / "lib", ec)) {
        // The libraries with their texts, and the resource file the driver
        // libraries load from their folder (its texts and binary resources).
        const std::string name = e.path().filename().string();
        if (name.find(".so") == std::string::npos && name.rfind("vastres.vrb", 0) != 0) {
            continue;
        }
        if (!LinkFile(folder / name, e.path(), error)) {
            return false;
        }
    }
    if (!fs::exists(folder / "CVX8050.DDD")) {
        *error = "the model's data files are missing in " + (build / "models").string();
        return false;
    }
    // The sandbox root holds the drive folders and the spooler's printer
    // list; the printer's entry is written again on every run, so its port
    // follows --port. Runs at once each change their own printer's entry:
    // the list is read and replaced under a lock, so none loses another's.
    const fs::path ini = fs::path(vast::SandboxRoot()) / "system" / "printers.ini";
    fs::create_directories(ini.parent_path(), ec);
    const fs::path lockPath = ini.string() + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
        *error = "cannot lock " + lockPath.string();
        if (lock >= 0) {
            ::close(lock);
        }
        return false;
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); } // closing drops the lock
    } unlock{lock};
    std::string text;
    {
        std::ifstream in(ini);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    }
    const std::string section = printer.section;
    if (const auto at = text.find(section + "\n"); at != std::string::npos) {
        auto end = text.find("\n[", at + section.size());
        text.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += section + "\nPort=" + (port.empty() ? std::string("FILE:") : port) +
            "\nDriver=" + kDriverName + "\nDriverFolder=" + printer.driverFolder +
            "\nDriverPath=VASTGFX.DLL\nDataFile=CVX8050.DDD\n"
            "ConfigFile=VASTUI.DLL\nMonitorName=" + kMonitorName + "\nAttributes=0x840\n";
    return ReplaceFile(ini, text, error);
}

// A printer the driver has not initialised yet (it has no printer id) gets
// DrvPrinterEvent(PRINTER_EVENT_INITIALIZE) as the spooler sends it to a
// printer it creates: its id, stored data and forms.
void InitializeOnFirstUse(const PrinterSetup& printer) {
    std::u16string name = printer.name;
    HANDLE handle = nullptr;
    if (!OpenPrinterW(name.data(), &handle, nullptr)) {
        return;
    }
    DWORD type = 0, needed = 0;
    BYTE id[64];
    const DWORD read = GetPrinterDataW(handle, const_cast<LPWSTR>(u"PRNID"), &type, id,
                                       sizeof id, &needed);
    ClosePrinter(handle);
    if (read != ERROR_SUCCESS) {
        vast::testing::InitializePrinter(name);
    }
}

// The host path of the spooler's folder.
std::string SpoolFolder() {
    return vast::HostPath(std::string_view("C:\\WINDOWS\\system32\\spool\\PRINTERS"));
}

// Whether the file system of the spooler's folder has no room left for a
// job's writes (less than 64 KiB free).
bool SpoolFolderFull() {
    struct statvfs v {};
    return ::statvfs(SpoolFolder().c_str(), &v) == 0 &&
           uint64_t(v.f_bavail) * uint64_t(v.f_frsize) < (uint64_t(64) << 10);
}

// The host path of a job's spool file, named as the spooler names it: the
// job id in at least five digits.
std::string SpoolPath(DWORD job) {
    char name[64];
    std::snprintf(name, sizeof name, "C:\\WINDOWS\\system32\\spool\\PRINTERS\\%05u.SPL",
                  unsigned(job));
    return vast::HostPath(std::string_view(name));
}

// Deletes a spooled job through the spooler when the run is over, as the
// spooler deletes a job that has printed: its spool file goes with it.
class SpooledJob {
  public:
    SpooledJob(const std::u16string& printer, DWORD job, bool keep)
        : printer_(printer), job_(job), keep_(keep) {}
    ~SpooledJob() {
        HANDLE h = nullptr;
        if (keep_ || !OpenPrinterW(const_cast<LPWSTR>(printer_.c_str()), &h, nullptr)) {
            return;
        }
        SetJobW(h, job_, 0, nullptr, JOB_CONTROL_DELETE);
        ClosePrinter(h);
    }
    SpooledJob(const SpooledJob&) = delete;
    SpooledJob& operator=(const SpooledJob&) = delete;

  private:
    std::u16string printer_;
    DWORD job_;
    bool keep_;
};

// The document name the spooler holds for a job, as UTF-8; empty when the
// spooler does not answer.
std::string SpooledName(HANDLE printer, DWORD job) {
    DWORD needed = 0;
    GetJobW(printer, job, 1, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    if (needed < sizeof(JOB_INFO_1W) ||
        !GetJobW(printer, job, 1, buffer.data(), needed, &needed)) {
        return std::string();
    }
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    return info->pDocument ? vast::Utf16ToUtf8(info->pDocument) : std::string();
}

// A picture ready for the driver: a 24-bit bitmap surface. Placements of
// one file share its bitmap, as an application draws one picture twice;
// the first placement owns it.
struct LoadedPicture {
    Placement place;
    SURFOBJ* bitmap = nullptr;
    bool owner = true;
};

bool LoadPictures(const std::vector<Placement>& placements, std::vector<LoadedPicture>* out,
                  std::string* error) {
    for (const Placement& pl : placements) {
        const auto same = std::find_if(out->begin(), out->end(), [&](const LoadedPicture& l) {
            return l.place.file == pl.file;
        });
        if (same != out->end()) {
            LoadedPicture l{pl, same->bitmap, false};
            if (l.place.height <= 0) {
                l.place.height =
                    l.place.width * same->bitmap->sizlBitmap.cy / same->bitmap->sizlBitmap.cx;
            }
            out->push_back(l);
            continue;
        }
        vastprint::Picture p;
        std::string why;
        if (!vastprint::ReadPicture(pl.file, &p, &why)) {
            *error = pl.where + why;
            return false;
        }
        SURFOBJ* b = vast::gdi::NewBitmap(SIZEL{p.width, p.height}, BMF_24BPP, true);
        if (!b) {
            *error = pl.where + pl.file + ": cannot hold the picture";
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

// Draws the page's pictures with the DC's driver's DrvStretchBlt, as GDI
// draws a StretchDIBits. (The DC's own StretchDIBits hands the driver a
// colour translation and a clip where this road hands none, and the
// driver's bytes differ.)
bool DrawPictures(const vast::gdi::DriverSession& session,
                  const std::vector<LoadedPicture>& pictures, unsigned page) {
    const auto stretch = session.Entries().stretchBlt;
    const double dpi = session.GdiInfo().ulLogPixelsX ? session.GdiInfo().ulLogPixelsX : 600;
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
        if (!stretch(session.SurfaceObject(), l.bitmap, nullptr, nullptr, nullptr, nullptr,
                     nullptr, &dest, &source, nullptr, COLORONCOLOR)) {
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

// A status-monitor library run beside the job (--status-monitor): started
// before the job is sent, so that its manager is in place, and waited for
// after the printer reported the job's end.
class StatusMonitorRun {
  public:
    ~StatusMonitorRun() {
        if (run_) finish_(run_);
    }
    bool Start(const std::string& library, const std::u16string& parameters, std::string* error) {
        void* module = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        start_ = module ? reinterpret_cast<StartFn>(dlsym(module, "SmonDoubleStart")) : nullptr;
        finish_ = module ? reinterpret_cast<FinishFn>(dlsym(module, "SmonDoubleFinish")) : nullptr;
        if (!start_ || !finish_) {
            *error = "cannot load the status monitor " + library;
            return false;
        }
        run_ = start_(parameters.c_str(), TRUE);
        if (!run_) {
            *error = "the status monitor " + library + " did not start";
            return false;
        }
        return true;
    }
    // True when the library saw the job end.
    bool Finish() {
        const BOOL ended = run_ ? finish_(run_) : FALSE;
        run_ = nullptr;
        return ended != FALSE;
    }

  private:
    using StartFn = HANDLE(WINAPI*)(LPCWSTR, BOOL);
    using FinishFn = BOOL(WINAPI*)(HANDLE);
    StartFn start_ = nullptr;
    FinishFn finish_ = nullptr;
    HANDLE run_ = nullptr;
};

// A port taken for one run's job: runs at once in one root share the
// port's settings (which simulated printer it reaches), so each run holds
// the port from pointing it at its own printer until that printer has
// reported the job's end; the others wait their turn.
class PortHold {
  public:
    bool Take(const std::string& port, std::string* error) {
        const fs::path path =
            fs::path(vast::SandboxRoot()) / "system" / ("port-" + port + ".lock");
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            *error = "cannot hold " + port + " (" + path.string() + ")";
            return false;
        }
        return true;
    }
    ~PortHold() {
        if (fd_ >= 0) {
            ::close(fd_); // closing lets the port go
        }
    }

  private:
    int fd_ = -1;
};

// Sends the spooled job as the spooler's port thread does, through the
// language monitor to a printer simulator on `port`, and reports the pages
// the printer says it printed on `report`.
bool PrintThroughPort(const std::u16string& printerName, const std::string& port, DWORD job,
                      const std::u16string& document, const vastprint::Spool& spool,
                      size_t sheets, const Settings& s, FILE* report, std::string* error) {
    const std::span<const uint8_t> bytes = spool.Bytes();
    PortHold hold;
    if (!hold.Take(port, error)) {
        return false;
    }
    vast::sim::SimPrinter printer;
    // The printer counts the pages as they arrive and keeps no copy.
    printer.KeepInput(false);
    if (!printer.Start()) {
        *error = "the printer simulator cannot listen";
        return false;
    }
    const std::u16string portName = vast::Utf8ToUtf16(port);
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
    if (!follower.Open(printerName)) {
        *error = "cannot open the status monitor's manager";
        return false;
    }
    StatusMonitorRun monitor;
    if (!s.statusMonitor.empty() &&
        !monitor.Start(s.statusMonitor,
                       s.statusMonitorArgs.empty() ? u"\"" + printerName + u"\""
                                                   : vast::Utf8ToUtf16(s.statusMonitorArgs),
                       error)) {
        return false;
    }
    vast::spoolhost::SpoolHost host;
    if (!host.Load()) {
        *error = "loading the print monitors failed, last error " + std::to_string(GetLastError());
        return false;
    }
    HANDLE handle = host.OpenPort(portName, printerName);
    if (!handle) {
        *error = "OpenPort " + port + " failed, last error " + std::to_string(GetLastError());
        return false;
    }
    // What the port has taken is let go of as it goes, a mebibyte at a
    // time, so the mapped job never stays in memory whole.
    size_t released = 0;
    const auto result = host.PrintJob(handle, printerName, job, document, bytes, 4096,
                                      [&](size_t taken) {
                                          if (taken - released >= (size_t(1) << 20) ||
                                              taken == bytes.size()) {
                                              spool.Release(bytes.subspan(released, taken - released));
                                              released = taken;
                                          }
                                      });
    if (!result.ok) {
        host.ClosePort(handle);
        *error = "sending the job to " + port + " failed, last error " + std::to_string(result.error);
        return false;
    }
    std::fprintf(report, "job %u: %llu bytes sent to %s\n", job,
                static_cast<unsigned long long>(result.taken), port.c_str());
    DWORD pages = 0;
    const bool ended = follower.WaitForEnd(job, &pages);
    host.ClosePort(handle);
    printer.Stop();
    if (!ended) {
        *error = "the printer did not report the end of job " + std::to_string(job);
        return false;
    }
    std::fprintf(report, "printed: %u pages\n", pages);
    if (pages != sheets) {
        *error = "the printer printed " + std::to_string(pages) + " pages of a job of " +
                 std::to_string(sheets) + " sheets";
        return false;
    }
    if (!s.statusMonitor.empty() && !monitor.Finish()) {
        *error = "the status monitor did not see the end of job " + std::to_string(job);
        return false;
    }
    return true;
}

// What decides the sheets a job holds: from the options, or with --ui from
// the merged devmode.
struct Layout {
    unsigned nup = 1;
    unsigned copies = 1;
    bool collate = false;
    bool booklet = false;
    unsigned poster = 0;
};

// The sheets (page records) a job must hold: its pages placed as the layout
// places them, once per copy when the driver collates; uncollated copies are
// the printer's.
size_t ExpectedSheets(const Layout& l, unsigned pages) {
    size_t sides;
    if (l.poster) {
        sides = size_t(pages) * l.poster * l.poster;
    } else if (l.booklet) {
        // Four pages to a folded sheet, two on each side; a single page
        // prints as it is.
        sides = pages <= 1 ? 1 : 2 * ((size_t(pages) + 3) / 4);
    } else {
        sides = (size_t(pages) + l.nup - 1) / l.nup;
    }
    return l.collate ? sides * l.copies : sides;
}

// A picture stamp's name: its file's name without the extension, at most
// the 32 characters of a stamp's name.
std::u16string PictureStampName(const std::string& file) {
    std::u16string name = vast::Utf8ToUtf16(fs::path(file).stem().string());
    if (name.empty()) {
        name = u"Picture";
    }
    if (name.size() > kStampLength) {
        // Never split a surrogate pair.
        const bool split = name[kStampLength - 1] >= 0xD800 && name[kStampLength - 1] < 0xDC00;
        name.resize(split ? kStampLength - 1 : kStampLength);
    }
    return name;
}

// The settings a run writes over the devmode it starts from: every option
// over the model's defaults; with --ui only the options given (and the
// paper and orientation a document names) over the preferences. The stamp
// and the annotations go over either.
std::vector<vast::gdihost::Item> JobItems(const Settings& s, const Document& doc,
                                          unsigned nup, const std::u16string& settingsFile,
                                          const std::u16string& picture) {
    using vast::gdihost::Item;
    const bool all = !s.ui;
    auto given = [&](const char* name) { return all || s.Given(name); };
    std::vector<Item> items;
    if (all || doc.orientationGiven) {
        items.emplace_back(7, 2, doc.orientation);
    }
    if (all || doc.paperGiven) {
        items.emplace_back(8, 2, doc.paper.code);
        // The driver takes the form name before the paper code.
        items.emplace_back(19, 6, 0, vast::Utf8ToUtf16(doc.paper.name));
    }
    if (given("copies")) {
        items.emplace_back(12, 2, s.copies);
    }
    if (given("nup") || (all && doc.builtIn)) {
        items.emplace_back(295, 3, nup);
    }
    if (given("duplex")) {
        items.emplace_back(16, 2, s.duplex ? 2 : 1);
    }
    if (given("mono") || given("auto-colour")) {
        items.emplace_back(270, 3, s.autoColour ? 0 : s.mono ? 1 : 2);
    }
    if (given("borders") || given("nup")) {
        const bool borders = s.borders || (doc.builtIn && !s.nup);
        items.emplace_back(1337, 8, borders ? 1 : 0);
    }
    if (given("collate")) {
        items.emplace_back(18, 2, s.collate ? 1 : 0);
    }
    if (given("reverse")) {
        items.emplace_back(1312, 8, s.reverse ? 1 : 0);
    }
    if (given("booklet") || given("poster")) {
        items.emplace_back(321, 2, s.booklet ? 2 : s.poster ? 1 : 0);
    }
    if (s.poster) {
        items.emplace_back(296, 3, s.poster * 0x101);
    }
    if (!s.stamp.empty()) {
        // A stamp is a named one: the text names it as well.
        items.emplace_back(kStampName, 6, 0, vast::Utf8ToUtf16(s.stamp));
        items.emplace_back(kStampText, 6, 0, vast::Utf8ToUtf16(s.stamp));
        items.emplace_back(kStampTiled, 8, 1);
    }
    if (!picture.empty()) {
        // Named after its file; no text, which would be drawn instead.
        items.emplace_back(kStampName, 6, 0, PictureStampName(s.stampPicture));
        items.emplace_back(kStampText, 6, 0, u"");
        items.emplace_back(kStampPicture, 6, 0, picture);
        items.emplace_back(kStampScale, ITEMTYPE_DWORD, kOwnSize);
        items.emplace_back(kStampTransparent, ITEMTYPE_INT32, 1);
        items.emplace_back(kStampTiled, 8, 1);
    }
    if (!settingsFile.empty()) {
        items.emplace_back(kJobSettingsFile, 6, 0, settingsFile);
    }
    if (s.annotate) {
        for (WORD id = kFirstAnnotation; id <= kLastAnnotation; ++id) {
            items.emplace_back(id, 8, 1);
        }
    }
    return items;
}

// A printer DC, deleted with its owner (a document still open is aborted).
struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
using PrinterDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;

// The preferences as the interface library hands them (DM_OUT_BUFFER of
// DocumentPropertiesW, what its property sheets stored); empty when it
// does not answer.
std::vector<BYTE> SheetDevmode(const PrinterSetup& printer) {
    HANDLE handle = nullptr;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    LPWSTR name = const_cast<LPWSTR>(printer.name);
    if (!OpenPrinterW(name, &handle, &defaults)) {
        return {};
    }
    std::vector<BYTE> devmode;
    const LONG size = DocumentPropertiesW(nullptr, handle, name, nullptr, nullptr, 0);
    if (size > 0 && size <= (1 << 20)) {
        devmode.assign(size_t(size), 0);
        if (DocumentPropertiesW(nullptr, handle, name,
                                reinterpret_cast<PDEVMODEW>(devmode.data()), nullptr,
                                DM_OUT_BUFFER) != IDOK) {
            devmode.clear();
        }
    }
    ClosePrinter(handle);
    return devmode;
}

// The devmode the printer's DC hands to the graphics library when made
// without one: the interface library's preferences as CREATEDCPRE left
// them, cut to the driver's own record for the options to go over. The
// graphics library takes only a devmode with the DC's tail; where
// CREATEDCPRE adds none, no DC is made without a devmode, and the
// preferences come from the interface library directly (the same record
// the DC would have started from).
bool PreferencesDevmode(const PrinterSetup& printer, std::vector<BYTE>* devmode,
                        std::vector<BYTE>* extension, std::string* error) {
    {
        PrinterDc dc(CreateDCW(nullptr, printer.name, nullptr, nullptr));
        *devmode = dc ? vast::gdi::PrinterDcDevmode(dc.get()) : SheetDevmode(printer);
    }
    const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode->data());
    if (devmode->size() < DRVDEVMODE_SIZE || dm->dmSize != DEVMODE_PUBLIC_SIZE) {
        *error = "the printer's preferences cannot be read as a devmode of its driver";
        return false;
    }
    extension->clear();
    if (devmode->size() >= DRVDEVMODEEX_SIZE) {
        extension->assign(devmode->begin() + DRVDEVMODE_SIZE,
                          devmode->begin() + DRVDEVMODEEX_SIZE);
    }
    devmode->resize(DRVDEVMODE_SIZE);
    const WORD extra = DRVDEVMODE_SIZE - DEVMODE_PUBLIC_SIZE;
    std::memcpy(devmode->data() + offsetof(DEVMODEW, dmDriverExtra), &extra, sizeof extra);
    return true;
}

// A file that this run makes for its job (a job settings file, a stamp's
// picture), removed with it.
class RunFile {
  public:
    RunFile() = default;
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    ~RunFile() {
        if (!host_.empty()) {
            std::error_code ec;
            fs::remove(host_, ec);
        }
    }
    // Names the file (in the sandbox's temporary folder, one per process
    // and prefix).
    bool Name(std::string* error, const char16_t* prefix = u"VPS", const char16_t* ext = u".tmp") {
        windows_ = u"C:\\WINDOWS\\Temp\\" + std::u16string(prefix) +
                   vast::Utf8ToUtf16(std::to_string(::getpid())) + ext;
        host_ = vast::HostPath(std::u16string_view(windows_));
        std::error_code ec;
        fs::create_directories(fs::path(host_).parent_path(), ec);
        if (!fs::is_directory(fs::path(host_).parent_path(), ec)) {
            *error = "cannot make the folder of " + host_;
            host_.clear();
            return false;
        }
        return true;
    }
    // Writes the extended settings block (kExtensionSize bytes) and an
    // empty marking record.
    bool Write(const BYTE* extension, std::string* error) const {
        std::vector<BYTE> bytes(kRecordNameBytes + 8 + kExtensionSize + kRecordNameBytes + 4, 0);
        BYTE* at = bytes.data();
        std::memcpy(at, kExtensionRecord, sizeof kExtensionRecord);
        vast::store_le32(at + kRecordNameBytes, kExtensionVersion);
        vast::store_le32(at + kRecordNameBytes + 4, kExtensionSize);
        std::memcpy(at + kRecordNameBytes + 8, extension, kExtensionSize);
        vast::store_le16(at + kRecordNameBytes + 8, WORD(kExtensionVersion));
        at += kRecordNameBytes + 8 + kExtensionSize;
        std::memcpy(at, kMarkingRecord, sizeof kMarkingRecord);
        std::ofstream out(host_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            *error = "cannot write the job settings file " + host_;
            return false;
        }
        return true;
    }
    // Copies a BMP picture (a host file) into the file; false, saying
    // why, for a file that cannot be read or is no BMP picture.
    bool CopyPicture(const std::string& source, std::string* error) const {
        std::string bytes;
        if (!ReadAll(source, &bytes, error)) {
            return false;
        }
        // A file header (14 bytes) and at least the smallest info header.
        if (bytes.size() < 14 + 12 || bytes[0] != 'B' || bytes[1] != 'M') {
            *error = source + ": not a BMP picture";
            return false;
        }
        std::ofstream out(host_, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            *error = "cannot write " + host_;
            return false;
        }
        return true;
    }
    const std::u16string& WindowsPath() const { return windows_; }

  private:
    std::u16string windows_;
    std::string host_;
};

// The job's devmode: the model's defaults (with --ui the preferences) with
// the run's settings over them, and the layout it gives. A stamp's text
// goes in `settings`, which the devmode names.
bool JobDevmode(const PrinterSetup& printer, const Settings& s, const Document& doc,
                Layout* layout, std::vector<BYTE>* devmode, RunFile* settings,
                RunFile* picture, std::string* error) {
    vast::gdihost::Options o;
    o.printer = printer.name;
    std::vector<BYTE> preferred; // the preferences' extended settings
    if (s.ui && !PreferencesDevmode(printer, &o.devmode, &preferred, error)) {
        return false;
    }
    const bool ownSettings = !s.stamp.empty() || !s.stampPicture.empty();
    if (ownSettings && !settings->Name(error)) {
        return false;
    }
    // The stamp's picture is read where the driver runs, in the sandbox.
    if (!s.stampPicture.empty() &&
        (!picture->Name(error, u"VPP", u".bmp") || !picture->CopyPicture(s.stampPicture, error))) {
        return false;
    }
    o.items = JobItems(s, doc, layout->nup, ownSettings ? settings->WindowsPath() : u"",
                       s.stampPicture.empty() ? u"" : picture->WindowsPath());
    // The graphics library's item access builds the devmode; the library
    // goes again before the DC loads it.
    vast::gdihost::GdiHost builder(o);
    if (!builder.Load() || !builder.BuildDevmode()) {
        *error = builder.FailedCall() + " failed, last error " +
                 std::to_string(builder.FailedError());
        return false;
    }
    *devmode = builder.Devmode();
    if (ownSettings) {
        if (devmode->size() < DRVDEVMODEEX_SIZE) {
            *error = "the job's devmode has no extended settings";
            return false;
        }
        // The preferences' extended settings with the stamp's over them
        // (its text, picture and scale), or the defaults' with them.
        std::vector<BYTE> full(devmode->begin(), devmode->begin() + DRVDEVMODEEX_SIZE);
        if (preferred.size() == kExtensionSize) {
            std::copy(preferred.begin(), preferred.end(), full.begin() + DRVDEVMODE_SIZE);
            for (const vast::gdihost::Item& item : o.items) {
                if (item.funcId != kStampText && item.funcId != kStampPicture &&
                    item.funcId != kStampScale) {
                    continue;
                }
                LPCWSTR text = item.text.c_str();
                const bool set =
                    item.type == ITEMTYPE_STRING
                        ? item_SetValue(item.funcId, full.data(), nullptr, ITEMTYPE_STRING,
                                        DWORD((item.text.size() + 1) * sizeof(WCHAR)),
                                        &text) == ITEM_OK
                        : item_SetByType(full.data(), nullptr, item.funcId, item.type,
                                         item.value) == ITEM_OK;
                if (!set) {
                    *error = "the stamp cannot be set in the preferences' settings";
                    return false;
                }
            }
        }
        if (!settings->Write(full.data() + DRVDEVMODE_SIZE, error)) {
            return false;
        }
    }
    // The DC gets the devmode an application has: the driver's own record,
    // without the tail the interface library adds at CREATEDCPRE. Given a
    // tail, CREATEDCPRE would keep it as it stands, and the page record,
    // the special-form word and the colour word would never be computed.
    // The extended settings reach the job through the settings file.
    devmode->resize(DRVDEVMODE_SIZE);
    const WORD extra = DRVDEVMODE_SIZE - DEVMODE_PUBLIC_SIZE;
    std::memcpy(devmode->data() + offsetof(DEVMODEW, dmDriverExtra), &extra, sizeof extra);
    if (s.ui) {
        void* dm = devmode->data();
        DWORD nup = 0, copies = 0, collate = 0, kind = 0, poster = 0;
        if (!item_GetNumber(295, dm, nullptr, &nup) || !item_GetNumber(12, dm, nullptr, &copies) ||
            !item_GetNumber(18, dm, nullptr, &collate) ||
            !item_GetNumber(321, dm, nullptr, &kind) || !item_GetNumber(296, dm, nullptr, &poster)) {
            *error = "the merged devmode's layout cannot be read";
            return false;
        }
        layout->nup = std::max<DWORD>(1, nup);
        layout->copies = std::max<DWORD>(1, copies);
        layout->collate = collate != 0 && s.collate;
        layout->booklet = kind == 2;
        layout->poster = kind == 1 ? std::max<DWORD>(1, poster & 0xFF) : 0;
    }
    return true;
}

int Run(int argc, char** argv) {
    Settings s;
    if (const int rc = ParseSettings(argc, argv, &s); rc != vast::cli::kContinue) {
        return rc;
    }
    // With the job on standard output, the report goes to standard error.
    FILE* const report = s.out == "-" ? stderr : stdout;
    // The machine's clock is set as an administrator sets it: every later
    // reading of the time in this process (the document events, the job
    // header) runs on from it.
    if (s.clockGiven && !vast::testing::SetClockTime(s.clock)) {
        std::fprintf(stderr, "vastprint: the clock cannot be set\n");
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
            doc.pictures.push_back(Placement{(share / file).string(), 25, 40, 160, 0, k, ""});
        }
    }
    if (!s.dialogs.empty() && !QueueDialogs(s.dialogs, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    // What the dialogs played is reported however the run ends.
    struct Played {
        bool wanted;
        FILE* to;
        ~Played() {
            if (wanted) {
                const std::string text = TranscriptWithBoxes();
                std::fwrite(text.data(), 1, text.size(), to);
            }
        }
    } played{!s.dialogs.empty(), report};
    // Where the job's copy and preview go is checked before anything prints.
    if (!vastprint::CheckOutputPlaces(s.out, s.preview, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    std::vector<LoadedPicture> pictures;
    struct Release {
        std::vector<LoadedPicture>& p;
        ~Release() {
            for (auto& l : p) {
                if (l.owner) {
                    vast::gdi::DeleteBitmap(l.bitmap);
                }
            }
        }
    } release{pictures};
    if (!LoadPictures(doc.pictures, &pictures, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    // The default model cannot collate in the driver; its collation variant
    // can.
    const PrinterSetup& printer = s.collate ? kCollatingPrinter : kDefaultPrinter;
    if (!EnsurePrinter(printer, s.port, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    InitializeOnFirstUse(printer);
    Layout layout;
    layout.nup = s.nup ? s.nup : doc.builtIn ? 4 : 1;
    layout.copies = s.copies;
    layout.collate = s.collate;
    layout.booklet = s.booklet;
    layout.poster = s.poster;
    std::vector<BYTE> devmode;
    RunFile settings, picture;
    if (!JobDevmode(printer, s, doc, &layout, &devmode, &settings, &picture, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    auto fail = [](const char* call) {
        const DWORD e = GetLastError();
        if (e == ERROR_DISK_FULL || SpoolFolderFull()) {
            // The driver's failure may carry another code than the
            // spooler's write that ran out of room.
            std::fprintf(stderr, "vastprint: %s failed: no space left on device (%s)\n", call,
                         SpoolFolder().c_str());
        } else {
            std::fprintf(stderr, "vastprint: %s failed, last error %u\n", call, e);
        }
        return 1;
    };
    PrinterDc dc(CreateDCW(nullptr, printer.name, nullptr,
                           reinterpret_cast<const DEVMODEW*>(devmode.data())));
    const vast::gdi::DriverSession* session = vast::gdi::PrinterDcSession(dc.get());
    vast::gdi::PrinterDcState state{};
    if (!session || !vast::gdi::GetPrinterDcState(dc.get(), &state)) {
        return fail("CreateDCW");
    }
    if (doc.builtIn) {
        doc.drawings = vastprint::TestPageDrawings();
        doc.texts = vastprint::TestPageTexts(doc.pages);
    }
    vastprint::Art art;
    if (!art.Prepare(*session, doc.drawings, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    const std::u16string documentName = vast::Utf8ToUtf16(doc.name);
    DOCINFOW info = {sizeof info, documentName.c_str(), nullptr, nullptr, 0};
    const int started = StartDocW(dc.get(), &info);
    if (started <= 0) {
        return fail("StartDocW");
    }
    const DWORD job = DWORD(started);
    // From here a failure aborts the document (AbortDoc, then the DC goes).
    auto abort = [&](int status) {
        AbortDoc(dc.get());
        return status;
    };
    // The name as the spooler holds it.
    std::fprintf(report, "printer \"%s\" (%s, 600 dpi), document \"%s\", %u pages\n",
                 vast::Utf16ToUtf8(printer.name).c_str(), printer.description,
                 SpooledName(state.printer, job).c_str(), doc.pages);
    for (unsigned k = 1; k <= doc.pages; ++k) {
        if (StartPage(dc.get()) <= 0) {
            return abort(fail("StartPage"));
        }
        if (!DrawPictures(*session, pictures, k)) {
            std::fprintf(stderr, "vastprint: DrvStretchBlt failed on page %u, last error %u\n", k,
                         GetLastError());
            return abort(1);
        }
        if (!art.Draw(k, &error) || !vastprint::DrawTexts(*session, doc.texts, k, &error)) {
            std::fprintf(stderr, "vastprint: %s\n", error.c_str());
            return abort(1);
        }
        if (EndPage(dc.get()) <= 0) {
            return abort(fail("EndPage"));
        }
        std::fprintf(report, "page %u/%u sent\n", k, doc.pages);
    }
    if (EndDoc(dc.get()) <= 0) {
        return abort(fail("EndDoc"));
    }
    dc.reset();
    const SpooledJob spooled(printer.name, job, s.keepSpool);
    vastprint::Spool spool;
    if (!spool.Open(SpoolPath(job), &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    const krnv::Job& parsed = spool.Job();
    std::fprintf(report, "job %u: %zu sheets, %zu bytes%s%s\n", job, parsed.pages.size(),
                 spool.Bytes().size(), s.keepSpool ? " -> " : "",
                 s.keepSpool ? spool.Path().c_str() : "");
    const size_t expected = ExpectedSheets(layout, doc.pages);
    if (!parsed.errors.empty() || parsed.pages.size() < expected) {
        // A job that lost data never stays behind as if it were printable.
        std::remove(spool.Path().c_str());
        if (!parsed.errors.empty()) {
            std::fprintf(stderr, "vastprint: the spooled job is not sound: %s\n",
                         parsed.errors[0].c_str());
        } else {
            std::fprintf(stderr, "vastprint: the spooled job holds %zu sheets, %zu expected\n",
                         parsed.pages.size(), expected);
        }
        return 1;
    }
    if (!s.out.empty() && !vastprint::WriteJobCopy(spool, s.out, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    if (!s.preview.empty() &&
        !vastprint::WritePreview(spool, s.preview, s.previewDpi, report, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    // The port monitors read the job where the spool file maps it.
    if (!s.port.empty() && !PrintThroughPort(printer.name, s.port, job, documentName, spool,
                                             parsed.pages.size(), s, report, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return vast::cli::FinishOutput("vastprint", Run(argc, argv));
}
