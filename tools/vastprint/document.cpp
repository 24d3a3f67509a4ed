// vastprint's documents (document.h).
#include "document.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "args.h"
#include "vast/host.h"

namespace vastprint {

namespace fs = std::filesystem;

namespace {

// Reads a text document line by line into a Document and looks up its paper. ReadAll fetches the
// bytes; ReadDocument splits them into keys and values, hands picture, drawing and text values to
// their parsers and marks the results with their line and page. The count of page: lines met so
// far is the state that ties a line to its page. ResolvePaper has to run later, once the printer's
// papers are known, because reading stores the paper's name without its code. Failures return
// false with a message in *error.
std::string Trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    // For a string of blanks both searches give npos, so b is tested before the substr. The \r in
    // the set lets files with CRLF line ends read like others, since getline removes the \n alone.
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// "picture: FILE X Y WIDTH [HEIGHT]", millimetres bounded like the drawing
// lines' numbers; a relative FILE is read from `folder`.
bool ParsePicture(const std::string& value, const fs::path& folder, Placement* pl,
                  std::string* error) {
    std::istringstream in(value);
    std::vector<std::string> fields;
    // Fields are split at white space, so FILE cannot hold a blank. "logo.bmp 10 20 50" gives four
    // fields and n = {10, 20, 50, 0}: a HEIGHT left out stays 0.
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
    // In a document read from jobs/a.txt, "logo.bmp" becomes jobs/logo.bmp; an absolute path stays
    // as written.
    if (fs::path(pl->file).is_relative()) {
        pl->file = (folder / pl->file).string();
    }
    return true;
}

// Whether a text is well-formed UTF-8 without NUL: the platform's converter
// turns anything else into replacement characters, so the text would not
// survive the way there and back.
bool IsUtf8Text(const std::string& text) {
    return text.find('\0') == std::string::npos &&
           vast::Utf16ToUtf8(vast::Utf8ToUtf16(text)) == text;
}

} // namespace

// Appends to *text, so the caller passes an empty string to get the file alone. After a failed
// read *text may hold the part that came before the error.
bool ReadAll(const std::string& path, std::string* text, std::string* error, const char* what) {
    std::error_code ec;
    // Opening a folder for reading can succeed and fail only at the first read, so folders are
    // refused by name here. With the error_code a missing file gives false instead of an
    // exception, and fopen then reports the reason.
    if (path != "-" && fs::is_directory(path, ec)) {
        *error = path + ": is a folder, not " + what;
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
    // fread returns 0 at the end of the file and on an error alike, so ferror decides. errno is
    // saved before fclose, which may change it.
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

// Expects a freshly made *d: a key the file leaves out keeps its default, such as A4 and portrait.
// Reading stops at the first bad line, and *d is then partly filled.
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
    d->shown = shown;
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
    // Captures number by reference, so a message carries the line being read at the time of the
    // call; the check after the loop sets number itself before calling it.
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
        // The first colon ends the key, so a value may hold more of them: "name: Report: May"
        // gives the value "Report: May".
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            return fail("expected \"key: value\"");
        }
        const std::string key = Trim(line.substr(0, colon)), value = Trim(line.substr(colon + 1));
        // 0 before the first page: line, which means every page; after the second page: line it is
        // 2.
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
            // Tested before the line is added, so the list never exceeds the 9999 that pages:
            // allows.
            if (pageLines.size() >= 9999) {
                return fail("a document has at most 9999 pages");
            }
            pageLines.push_back(number);
        } else if (key == "paper") {
            // The name is held against the printer's papers once the
            // printer is set up (ResolvePaper).
            if (value.empty()) {
                return fail("paper needs a value: the name of one of the printer's papers");
            }
            d->paper.name = value;
            d->paperLine = number;
            d->paperGiven = true;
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
            // The values are those of the devmode's orientation field, and JobItems writes them
            // there as they are.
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
            // Document order is kept because Art::Draw lets a clip line act on the drawings after
            // it.
            d->drawings.push_back(drawing);
        } else if (vastprint::IsTextKey(key)) {
            std::string why;
            if (!vastprint::ParseText(key, value, &d->family, &d->texts, &why)) {
                return fail(why);
            }
            // Of the text keys only text: is marked with its line and page, on the newest entry of
            // texts.
            if (key == "text") {
                d->texts.back().line = number;
                d->texts.back().page = page;
            }
        } else {
            return fail("unknown key " + key);
        }
    }
    if (!pagesGiven) {
        // Without pages: the page: lines decide, and a document with none has one page. With
        // pages: 5 and two page: lines there are five pages, the last three holding only the
        // common lines.
        d->pages = std::max(1u, unsigned(pageLines.size()));
    } else if (pageLines.size() > d->pages) {
        number = pageLines[d->pages];
        return fail("page " + std::to_string(d->pages + 1) + " lies beyond pages: " +
                    std::to_string(d->pages) + " (line " + std::to_string(pagesLine) + ")");
    }
    // Judged only after the whole file is read, since a name: line could still have replaced the
    // file's name.
    if (!nameGiven && !fileNameIsText) {
        *error = shown + ": the file's name is not valid UTF-8: give the document a name: line";
        return false;
    }
    return true;
}

// The match is exact, including case, and the first paper of that name wins. The default A4 is
// looked up the same way, so it too fails on a printer that does not offer it.
bool ResolvePaper(const std::vector<Paper>& papers, Document* d, std::string* error) {
    for (const Paper& p : papers) {
        if (p.name == d->paper.name) {
            d->paper.code = p.code;
            return true;
        }
    }
    std::string names;
    for (const Paper& p : papers) {
        names += (names.empty() ? "" : ", ") + p.name;
    }
    *error = (d->paperGiven ? d->shown + ":" + std::to_string(d->paperLine)
                            : std::string("the document's default paper")) +
             ": unknown paper " + d->paper.name +
             (names.empty() ? std::string(" (the printer names no papers)")
                            : " (the printer's papers: " + names + ")");
    return false;
}

} // namespace vastprint
