// vastprint's command line (options.h).
#include "options.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "args.h"
#include "dialog_script.h"
#include "vast/host.h"

namespace vastprint {

namespace {

// A date and time "YYYY-MM-DD HH:MM" of the years 1601-30827 (the range of
// a SYSTEMTIME), checked day by month.
bool ParseClock(const std::string& text, SYSTEMTIME* t) {
    // A 'd' stands for one digit and any other character for itself. sizeof counts the closing
    // null too, hence the - 1, which leaves 16 characters.
    static const char kForm[] = "dddd-dd-dd dd:dd";
    if (text.size() != sizeof kForm - 1) {
        return false;
    }
    // Once this loop has passed, every number below is made of digits alone, so stoul cannot
    // throw. 2023-02-30 10:00 still gets through here and fails on its day further down.
    for (size_t i = 0; i < text.size(); ++i) {
        if (kForm[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != kForm[i]) {
            return false;
        }
    }
    // Takes digits by their fixed place in the form: in 2024-02-29 08:05, number(5, 2) reads "02"
    // and gives 2. Leading zeros do no harm, as stoul reads base 10 by default.
    auto number = [&text](size_t at, size_t digits) {
        return unsigned(std::stoul(text.substr(at, digits)));
    };
    const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2),
                   hour = number(11, 2), minute = number(14, 2);
    // February stands at its leap-year length; the test below lowers it to 28 in other years.
    static const unsigned kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it indexes kDays, so month 0 or 13 never reads outside the table.
    // The year needs only a lower bound, since four digits end at 9999.
    if (year < 1601 || month < 1 || month > 12 || day < 1 ||
        day > (month == 2 && !leap ? 28 : kDays[month - 1]) || hour > 23 || minute > 59) {
        return false;
    }
    *t = {};
    // The seconds, milliseconds and day of the week stay at the zero set above. The caller's time
    // is touched only after every check has passed, so a refused text leaves it as it was.
    t->wYear = WORD(year);
    t->wMonth = WORD(month);
    t->wDay = WORD(day);
    t->wHour = WORD(hour);
    t->wMinute = WORD(minute);
    return true;
}

} // namespace

// Goes from the file's text to blocks and box answers, then from blocks to scripts, and queues
// them as the last step. Each failure returns before QueueBlocks, so a file with an error in it is
// never queued in part. Messages from the parsers get the file's name put in front.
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
        // Text left over outside the blocks and box lines may only be blank. The carriage return
        // counts as blank because the file is read in binary, where a CRLF line keeps its \r after
        // getline.
        if (line.find_first_not_of(" \t\r") != std::string::npos) {
            *error = file + ": line " + std::to_string(number) +
                     ": only dialog and sheet blocks and box lines belong here";
            return false;
        }
    }
    // The scripts are filled here and handed over by pointer to QueueBlocks, so parsing has to
    // succeed first.
    BlockScripts scripts;
    if (!ParseBlocks(blocks, &scripts, error)) {
        *error = file + ": " + *error;
        return false;
    }
    QueueBlocks(&scripts, boxes);
    return true;
}

// Declares the options, parses them, refuses combinations that make no sense and then fills in the
// settings. Text options are bound straight to fields of s, while flags and numbers go through
// locals and are copied at the end; s is therefore complete only when kContinue comes back. Any
// other result is the exit status for the caller.
int ParseSettings(int argc, char** argv, Settings* s) {
    bool duplex = false, mono = false, borders = false, collate = false, reverse = false,
         booklet = false, autoColour = false, ui = false, annotate = false, keepSpool = false;
    // Zero is not among the choices of nup and poster and lies below the range of preview-dpi, so
    // a zero in the settings means the option was not given. Copies starts at 1, a value a user
    // can also give.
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
        .OneOf("poster", "N", "a poster of N x N sheets per page, N 2, 3 or 4", {2, 3, 4}, &poster)
        .Flag("auto-colour", 0, "each page in black and white until it draws in colour",
              &autoColour)
        .Text("out", "FILE", "a copy of the spooled job, - for standard output", &s->out)
        .Flag("keep-spool", 0,
              "keep the job's spool file in the sandbox's spool folder (the spooler deletes it "
              "once the run is over)",
              &keepSpool)
        .Text("preview", "DIR",
              "a PNG picture of every side the job prints (two for a two-sided sheet), "
              "decoded from the job, in DIR: side-001.png, side-002.png, ...",
              &s->preview,
              [](const std::string& v) {
                  return v == "-" ? std::string("'-' is not a folder") : std::string();
              })
        .Number("preview-dpi", "N",
                "resolution of the preview pictures, 10 to 1200 (the page's own unless told)", 10,
                1200, &previewDpi)
        .Text("port", "PORT", "also send the job to a simulated printer on this USB port", &s->port,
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
                  // The length is counted in UTF-16 units, so a character outside the basic plane
                  // takes two. Converting back and comparing refuses bytes that do not survive the
                  // round trip, such as malformed UTF-8, and an embedded null is refused as well.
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
                  // Only the verdict is used here; the time itself is read again from the text
                  // once all options are accepted.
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
    // These checks need the whole command line, so they follow Parse and do not depend on the
    // order the options were given in.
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
    // Both monitor options need a port, and this comes before the check that the arguments have a
    // library. With --status-monitor-args alone, the message is thus about the missing port
    // option.
    if ((args.Seen("status-monitor") || args.Seen("status-monitor-args")) && s->port.empty()) {
        return args.Error("--status-monitor goes with --port PORT");
    }
    if (args.Seen("status-monitor-args") && s->statusMonitor.empty()) {
        return args.Error("--status-monitor-args goes with --status-monitor LIB");
    }
    s->keepSpool = keepSpool;
    // The declared ranges and choices keep these numbers small and not negative, so the narrowing
    // casts lose nothing.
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
    // Without --clock the text is empty, fails the length test and leaves clockGiven false and the
    // clock untouched. A text that was given has already passed the same check.
    s->clockGiven = ParseClock(clock, &s->clock);
    // Records which of these options were on the command line, which their values cannot tell:
    // --copies 1 equals the default but is still listed. With --ui the given options go over the
    // stored preferences. The names must match the declarations above, and they are kept in this
    // list's order, not the user's.
    for (const char* name : {"copies", "nup", "duplex", "mono", "borders", "collate", "reverse",
                             "booklet", "poster", "auto-colour"}) {
        if (args.Seen(name)) {
            s->given.push_back(name);
        }
    }
    return vast::cli::kContinue;
}

} // namespace vastprint
