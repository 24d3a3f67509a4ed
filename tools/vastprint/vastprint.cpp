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
// - A write to standard output that failed turns success into exit status 1;
//   while the job is made, what the libraries print on standard output goes
//   to standard error when the job's copy is to go there.
// - A stamp's picture the driver cannot read fails the run: the driver only
//   warns (naming its copy in the sandbox) and prints without the stamp;
//   the run aborts the job and tells the warning with the user's file.
// - A document's paper is one of the printer's own, asked of the driver as
//   an application asks (DeviceCapabilitiesW).
// - A run ended by a signal aborts its job, lets its files go and dies of
//   the signal (signals.h); a full disk or a file-size limit is named with
//   the folder or file it struck, whatever code the driver's failure
//   carries.
// - Several runs may print into one sandbox root at once: the printer's files
//   are replaced whole and only when they change, each printer (with or
//   without --collate) has its own driver folder, the printer list is
//   changed under a lock, and the spooler gives each job a spool file of its
//   own.
//
// The run is this file; its parts by role: options.* (the command line),
// document.* (the document reader), printer.* (the printer's set-up in the
// sandbox root), devmode.* (the job's devmode and settings file), port.*
// (the port road), output.* (the job's copy and preview), signals.* (how a
// run ends early) and failure.* (how a failed call is told).
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "args.h"
#include "devmode.h"
#include "dialog_script.h"
#include "document.h"
#include "drawing.h"
#include "failure.h"
#include "krnv.h"
#include "options.h"
#include "output.h"
#include "picture.h"
#include "port.h"
#include "printer.h"
#include "signals.h"
#include "text.h"
#include "vast/gdi_driver.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"
#include "win32/printdc.h"

namespace fs = std::filesystem;

namespace vastprint {

namespace {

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
    // The job goes even with --keep-spool: it is not to be printed.
    void Drop() { keep_ = false; }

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

// Standard output held for the job's copy while the job is made: what the
// libraries write there meanwhile (the engine's reports) goes to standard
// error, so that a copy on standard output holds the job's bytes alone.
class JobOutput {
  public:
    explicit JobOutput(bool hold) {
        if (hold) {
            std::fflush(stdout);
            saved_ = ::dup(STDOUT_FILENO);
            if (saved_ >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
                ::close(saved_);
                saved_ = -1;
            }
        }
    }
    ~JobOutput() {
        std::string error;
        Restore(&error);
    }
    JobOutput(const JobOutput&) = delete;
    JobOutput& operator=(const JobOutput&) = delete;
    // Gives standard output back for the job's copy.
    bool Restore(std::string* error) {
        if (saved_ < 0) {
            return true;
        }
        std::fflush(stdout);
        const bool ok = ::dup2(saved_, STDOUT_FILENO) >= 0;
        if (!ok) {
            *error = std::string("cannot write standard output: ") + std::strerror(errno);
        }
        ::close(saved_);
        saved_ = -1;
        return ok;
    }

  private:
    int saved_ = -1;
};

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

// The sides (page records) a job must hold: its pages placed as the layout
// places them, once per copy when the driver collates; uncollated copies are
// the printer's.
size_t ExpectedSides(const Layout& l, unsigned pages) {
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

// The sheets of paper a job's sides take: every side but a back (duplex
// side 2 of its page record) starts a sheet of its own.
size_t SheetsOf(const krnv::Job& job) {
    constexpr uint8_t kDuplexSide = 0x98;
    constexpr uint32_t kBack = 2;
    size_t sheets = 0;
    for (const krnv::Page& page : job.pages) {
        const krnv::Attribute* side = page.header.Find(kDuplexSide);
        sheets += side && side->values[0] == kBack ? 0 : 1;
    }
    return sheets;
}

// "1 side", "5 sides".
std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The driver's warning about a stamp's picture it cannot read, which names
// the copy in the sandbox, told with the user's own file; empty when it
// gave none.
std::string PictureWarning(const RunFile& picture, const std::string& file) {
    const std::string copy = vast::Utf16ToUtf8(picture.WindowsPath());
    for (const vast::testing::MessageBoxRecord& box : vast::testing::MessageBoxTranscript()) {
        std::string text = vast::Utf16ToUtf8(box.text);
        if (const size_t at = text.find(copy); at != std::string::npos) {
            return text.replace(at, copy.size(), file);
        }
    }
    return std::string();
}

int Run(int argc, char** argv) {
    Settings s;
    if (const int rc = ParseSettings(argc, argv, &s); rc != vast::cli::kContinue) {
        return rc;
    }
    // With the job on standard output, the report goes to standard error.
    // It reports the job's progress: each line goes out as it is written.
    FILE* const report = s.out == "-" ? stderr : stdout;
    if (report == stdout) {
        std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    }
    // The sandbox root holds the printer and its registry, which names the
    // libraries that are loaded: without a home of the user's own there is
    // none, and the run is refused rather than taking a shared folder.
    if (vast::SandboxRoot().empty()) {
        std::fprintf(stderr, "vastprint: no sandbox root: the user has no home folder; set "
                             "VAST_ROOT (or HOME) to a folder of your own\n");
        return 1;
    }
    // Nobody is there to answer the driver's boxes: one that the --dialogs
    // file does not answer gives up (Cancel), as an unanswered dialog is
    // cancelled.
    vast::testing::SetUnattendedBoxes(true);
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
    // The paper the document names is one of the printer's own.
    if (!ResolvePaper(PrinterPapers(printer), &doc, &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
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
    // A failed call of the job, a full disk named with its folder. A call
    // that failed because a signal cancelled the job says nothing: the run
    // ends by the signal.
    auto tell = [](const std::string& failure) {
        if (!CaughtSignal()) {
            std::fprintf(stderr, "vastprint: %s\n", failure.c_str());
        }
        return 1;
    };
    auto fail = [&tell](const char* call) { return tell(CallFailure(call)); };
    if (CaughtSignal()) {
        return 1;
    }
    // With the job's copy on standard output, whatever the libraries print
    // there while the job is made (the engine's reports) goes to standard
    // error: standard output carries the job's bytes alone.
    JobOutput jobOutput(s.out == "-");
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
    // A signal cancels the job in the spooler at once, as a user cancels it
    // from the print queue, so that a driver busy inside one call (the held
    // pages of collated copies, played at EndDoc) stops at its next look.
    std::optional<SignalWatch> watch(std::in_place, [&printer, job] {
        HANDLE h = nullptr;
        if (OpenPrinterW(const_cast<LPWSTR>(printer.name), &h, nullptr)) {
            SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE);
            ClosePrinter(h);
        }
    });
    // From here a failure aborts the document (AbortDoc, then the DC goes).
    auto abort = [&](int status) {
        AbortDoc(dc.get());
        return status;
    };
    // A stamp's picture the driver cannot read fails the run: the driver
    // warns (naming its copy) and would print without the stamp.
    auto pictureRefused = [&] {
        const std::string warning =
            s.stampPicture.empty() ? std::string() : PictureWarning(picture, s.stampPicture);
        if (!warning.empty()) {
            std::fprintf(stderr, "vastprint: %s\n", warning.c_str());
        }
        return !warning.empty();
    };
    // The name as the spooler holds it.
    std::fprintf(report, "printer \"%s\" (%s, 600 dpi), document \"%s\", %u pages\n",
                 vast::Utf16ToUtf8(printer.name).c_str(), printer.description,
                 SpooledName(state.printer, job).c_str(), doc.pages);
    for (unsigned k = 1; k <= doc.pages; ++k) {
        if (CaughtSignal()) {
            return abort(1);
        }
        if (StartPage(dc.get()) <= 0) {
            return abort(fail("StartPage"));
        }
        if (!DrawPictures(*session, pictures, k)) {
            return abort(tell(CallFailure("DrvStretchBlt", " on page " + std::to_string(k))));
        }
        if (!art.Draw(k, &error) || !vastprint::DrawTexts(*session, doc.texts, k, &error)) {
            return abort(tell(error));
        }
        if (EndPage(dc.get()) <= 0) {
            return abort(pictureRefused() ? 1 : fail("EndPage"));
        }
        if (pictureRefused() || CaughtSignal()) {
            return abort(1);
        }
        std::fprintf(report, "page %u/%u sent\n", k, doc.pages);
    }
    if (EndDoc(dc.get()) <= 0) {
        return abort(pictureRefused() ? 1 : fail("EndDoc"));
    }
    watch.reset();
    dc.reset();
    SpooledJob spooled(printer.name, job, s.keepSpool);
    if (pictureRefused() || CaughtSignal()) {
        spooled.Drop();
        return 1;
    }
    vastprint::Spool spool;
    if (!spool.Open(SpoolPath(job), &error)) {
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    const krnv::Job& parsed = spool.Job();
    const size_t sides = parsed.pages.size();
    std::fprintf(report, "job %u: %s on %s, %zu bytes%s%s\n", job,
                 Count(sides, "side", "sides").c_str(),
                 Count(SheetsOf(parsed), "sheet", "sheets").c_str(), spool.Bytes().size(),
                 s.keepSpool ? " -> " : "", s.keepSpool ? spool.Path().c_str() : "");
    const size_t expected = ExpectedSides(layout, doc.pages);
    if (!parsed.errors.empty() || sides < expected) {
        // A job that lost data never stays behind as if it were printable.
        spooled.Drop();
        if (!parsed.errors.empty()) {
            std::fprintf(stderr, "vastprint: the spooled job is not sound: %s\n",
                         parsed.errors[0].c_str());
        } else {
            std::fprintf(stderr, "vastprint: the spooled job holds %zu sides, %zu expected\n",
                         sides, expected);
        }
        return 1;
    }
    const auto stopped = [] { return CaughtSignal() != 0; };
    if (!s.out.empty() &&
        (!jobOutput.Restore(&error) || !vastprint::WriteJobCopy(spool, s.out, &error, stopped))) {
        if (CaughtSignal()) {
            spooled.Drop();
            return 1;
        }
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    if (!s.preview.empty() &&
        !vastprint::WritePreview(spool, s.preview, s.previewDpi, report, &error, stopped)) {
        if (CaughtSignal()) {
            spooled.Drop();
            return 1;
        }
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    // The port monitors read the job where the spool file maps it.
    if (!s.port.empty() && !PrintThroughPort(printer.name, s.port, job, documentName, spool,
                                             sides, s, report, &error)) {
        if (CaughtSignal()) {
            spooled.Drop();
            return 1;
        }
        std::fprintf(stderr, "vastprint: %s\n", error.c_str());
        return 1;
    }
    if (CaughtSignal()) {
        spooled.Drop();
    }
    return 0;
}

} // namespace

} // namespace vastprint

int main(int argc, char** argv) {
    vastprint::CatchSignals();
    const int status = vastprint::Run(argc, argv);
    // What the report still holds goes out first: a reader that has gone
    // makes it a SIGPIPE, which ends the run as its own.
    std::fflush(stdout);
    if (const int signal = vastprint::CaughtSignal()) {
        vastprint::DieOf(signal);
    }
    return vast::cli::FinishOutput("vastprint", status);
}
