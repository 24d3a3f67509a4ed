// vastprint's command line: the options (docs/vastprint.md), read with the
// shared argument reader, and the --dialogs file that answers the driver's
// dialogs and message boxes.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "win32.h"

namespace vastprint {

// A stamp's text and name: at most 32 characters (UTF-16 units, as the
// setting holds them).
inline constexpr size_t kStampLength = 32;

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

// Reads the command line into `s`: vast::cli::kContinue, or the exit status
// of --help, --version or a usage error.
int ParseSettings(int argc, char** argv, Settings* s);

// Queues the dialog scripts and box answers of a --dialogs file; false with
// `error` for a file that cannot be read, a line outside a block other
// than a box answer, or a block that does not parse.
bool QueueDialogs(const std::string& file, std::string* error);

} // namespace vastprint
