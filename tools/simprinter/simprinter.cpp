/*
 * Simulates a printer behind a loopback TCP port: each accepted connection gets a thread that
 * reads framed requests, handles them and sends framed answers. Written bytes go through Feed and
 * Byte, which find the UEL sequence, split PJL commands from page data and queue replies in one
 * buffer that later reads drain. Page data is counted as it arrives, and its pages come out when
 * the next UEL closes the section. Faults added beforehand make chosen calls fail, stall, shorten
 * or drop the line. One mutex guards the printer state shared by connection threads and the public
 * setters. Start must succeed before clients can connect, and Stop joins every thread before the
 * state goes away.
 */
#include "simprinter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "krnv.h"
#include "portwire.h"
#include "vast/bytes.h"
#include "win32.h"

namespace vast::sim {
namespace {

namespace pw = vast::portwire;

constexpr char kUel[] = "\x1B%-12345X";
// Length of the sequence without the terminating zero of the string literal: one escape byte and
// the eight characters "%-12345X".
constexpr size_t kUelSize = 9;
// Limit on an unfinished PJL line, so that input without a newline can't grow the line buffer
// without end.
constexpr size_t kMaxLine = 4096;

// What one State means in both status channels: raw and stateClass go into the binary record,
// while code, display and online go into the text of PJL status replies.
struct StateInfo {
    uint32_t raw;
    uint8_t stateClass;
    const char* code;
    const char* display;
    bool online;
};

StateInfo InfoOf(State s) {
    switch (s) {
    case State::Idle:
        return {4876, 2, "10001", "Ready", true};
    case State::Printing:
        return {4101, 1, "10023", "Printing", true};
    case State::Jam:
        return {3072, 3, "42000", "Paper Jam", false};
    case State::CoverOpen:
        return {3840, 3, "40021", "Cover Open", false};
    case State::TonerLow:
        return {4864, 2, "10006", "Toner Low", true};
    case State::Standby:
        return {4872, 2, "10003", "Ready", true};
    }
    // Reached when the value matches no enumerator; it then reads as Idle.
    return {4876, 2, "10001", "Ready", true};
}

// Changes ASCII letters only and keeps the length, so an offset found in the result is also valid
// in the original string. QuotedName relies on that.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = char(c - 32);
        }
    }
    return s;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// The quoted value of NAME="..." in a PJL line, or "" when there is none.
std::string QuotedName(const std::string& line) {
    // The search ignores case, but the value is cut from the original line, so NAME="Ab" and
    // name="Ab" both give Ab with its case kept.
    size_t at = Upper(line).find("NAME=\"");
    if (at == std::string::npos) {
        return "";
    }
    // Steps over the six characters of NAME=" to the first character of the value.
    at += 6;
    // Without a closing quote the value runs to the end of the line.
    size_t end = line.find('"', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The record of an idle printer. Fields not set here stay zero, and multi-byte fields are
// big-endian, as in the setters further down.
StatusRecord DefaultRecord() {
    StatusRecord r{};
    StateInfo i = InfoOf(State::Idle);
    store_be32(&r[rec::kRawState], i.raw);
    r[rec::kStateClass] = i.stateClass;
    r[rec::kMemory] = 8; // 256 MB
    store_be16(&r[rec::kCover], 0xFF);
    // Four supplies of two bytes each, side by side from kSupply. The level sits in the high byte:
    // 0x50 is 80.
    for (int k = 0; k < 4; ++k) {
        store_be16(&r[rec::kSupply + 2 * k], 0x5000 | 0x20); // level 80, option fitted
    }
    store_be16(&r[rec::kTray], 0xC000);        // first tray present, large
    store_be16(&r[rec::kFeed], (0 << 13) | 2); // feeder 0, A4, plain
    r[rec::kRxBlockKB] = 32;
    r[rec::kRxFreeBlocks] = 16;
    return r;
}

} // namespace

// Encodes without '=' padding: one byte left over gives two characters and two give three. The
// single byte 0x4D becomes indexes 19 and 16, so "TQ".
std::string Base64(const uint8_t* data, size_t size) {
    static const char* kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Whole groups of three bytes become four characters, highest six bits first.
    for (; i + 3 <= size; i += 3) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
        for (int k = 3; k >= 0; --k) {
            out += kAlphabet[(v >> (6 * k)) & 63];
        }
    }
    if (size - i == 1) {
        uint32_t v = uint32_t(data[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (size - i == 2) {
        uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Joins the fields as given, without escaping, so a semicolon inside a value would end that field
// early for a reader.
std::string MakeDeviceId(const std::string& mfg, const std::string& model, const std::string& cmd,
                         const std::string& sts) {
    return "MFG:" + mfg + ";MDL:" + model + ";CMD:" + cmd + ";STS:" + sts + ";";
}

// All state of the simulator. The mutex must be held for the printer, session, reply, observation
// and fault members. The listening socket, pipe and port are set by Start before the accept thread
// exists, and stopping is atomic because the threads test it without the lock.
struct SimPrinter::Impl {
    mutable std::mutex lock;
    int listenFd = -1;
    // Stop writes a byte here to wake the accept loop, which otherwise waits in poll with no time
    // limit.
    int wakePipe[2] = {-1, -1};
    uint16_t port = 0;
    std::thread acceptThread;
    std::vector<std::thread> connThreads;
    // Sockets stay listed and open after their connection ends; Stop closes them once the threads
    // are joined.
    std::vector<int> connFds;
    std::atomic<bool> stopping{false};

    // Printer state.
    StatusRecord record = DefaultRecord();
    State state = State::Idle;
    bool powered = true;
    std::string mfg = "Corvane", model = "Corvane X8050", cmd = "VPDL,VMPS-C";
    std::optional<std::string> deviceIdOverride;
    std::optional<std::string> displayOverride;
    std::string configText = "IN TRAYS [1 ENUMERATED]\r\n\tINTRAY1 TYPE=LARGE\r\n"
                             "OUT TRAYS [1 ENUMERATED]\r\n\tNORMAL FACEDOWN\r\n"
                             "LANGUAGES [2 ENUMERATED]\r\n\tVPDL\r\n\tVMPS-C\r\n"
                             "MEMORY=262144\r\n";
    std::string variablesText =
        "COPIES=1 [2 RANGE]\r\n\t1\r\n\t999\r\n"
        "ORIENTATION=PORTRAIT [2 ENUMERATED]\r\n\tPORTRAIT\r\n\tLANDSCAPE\r\n"
        "ECONOMODE=OFF [2 ENUMERATED]\r\n\tOFF\r\n\tON\r\n";
    std::string serviceTag = "7QX8050";
    std::string language = "ENGLISH";
    uint32_t pageCount = 1200;
    // The last values a client sent. A stalled read sleeps for entry 2 and a stalled write for
    // entry 4, in milliseconds; until they are set, a stall returns at once with a timeout error.
    std::array<uint32_t, 5> timeouts{};

    // PJL session.
    bool ustatusDevice = false, ustatusJob = false, ustatusPage = false;
    // Starts as Data, so whatever comes before the first UEL is passed over without being taken
    // for commands.
    enum Mode { Pjl, Data } mode = Data;
    bool inLanguage = false; // a language section of a job is being skipped
    // The section's pages, counted as its bytes arrive.
    krnv::PageCounter section;
    bool on = true; // powered, and no Off fault for the request being handled
    // How many bytes of a possible UEL have matched in Data mode. In Pjl mode it stays 0, because
    // the partial sequence is kept in line instead.
    size_t uelMatched = 0;
    std::string line;
    std::string jobName;
    bool jobOpen = false;
    uint32_t jobPages = 0;

    // Reply channel.
    std::string out;
    // Upper limit for the bytes of each read; 0 means no limit.
    size_t readChunk = 0;
    // A limit for one read, used up by the next read that has bytes to give.
    std::optional<size_t> splitNext;

    // Observation.
    bool keepInput = true;
    std::vector<uint8_t> input;
    std::vector<JobEvent> events;
    std::vector<std::string> commands;
    Counters counters;

    // Faults and their call counters (since each fault was added).
    struct Pending {
        Fault f;
        uint64_t seen = 0; // calls or bytes of its kind since it was added
        uint32_t used = 0; // calls it affected so far
    };
    std::vector<Pending> faults;

    // --- Status and device ID --------------------------------------------------
    std::string Display() const {
        return displayOverride ? *displayOverride : InfoOf(state).display;
    }

    std::string StatusBody() const {
        StateInfo i = InfoOf(state);
        return std::string("CODE=") + i.code + "\r\nDISPLAY=\"" + Display() +
               "\"\r\nONLINE=" + (i.online ? "TRUE" : "FALSE") + "\r\n";
    }

    // An override wins over everything, so the full-buffer fault doesn't show while one is set.
    // Otherwise the free-block field is zeroed in a copy, which leaves the stored record as it was
    // for the next query.
    std::string BuildDeviceId(bool receiveFull) const {
        if (deviceIdOverride) {
            return *deviceIdOverride;
        }
        StatusRecord r = record;
        if (receiveFull) {
            r[rec::kRxFreeBlocks] = 0;
        }
        return MakeDeviceId(mfg, model, cmd, Base64(r.data(), r.size()));
    }

    // The form feed marks where a reply ends, so a body must not contain one.
    void Reply(const std::string& header, const std::string& body) {
        out += header + "\r\n" + body + "\f";
    }

    // --- Input -------------------------------------------------------------------
    void Feed(const uint8_t* p, size_t n) {
        if (keepInput) {
            input.insert(input.end(), p, p + n);
        }
        for (size_t i = 0; i < n;) {
            // The fast path needs uelMatched to be 0. With a partial match pending, the next byte
            // must go through Byte, which decides whether the held bytes were data.
            if (mode == Data && uelMatched == 0) {
                // Page data up to the next escape byte goes to the section
                // whole: no UEL can begin before it.
                const void* esc = std::memchr(p + i, 0x1B, n - i);
                const size_t end = esc ? size_t(static_cast<const uint8_t*>(esc) - p) : n;
                if (inLanguage && end > i) {
                    section.Feed(p + i, end - i);
                }
                i = end;
                if (i == n) {
                    break;
                }
            }
            Byte(p[i]);
            ++i;
        }
    }

    void Byte(uint8_t c) {
        if (mode == Data) {
            // The bytes of a UEL that may be coming are held back from the
            // section until they turn out to be data.
            if (uint8_t(kUel[uelMatched]) == c) {
                if (++uelMatched == kUelSize) {
                    uelMatched = 0;
                    EnterPjl();
                }
                return;
            }
            if (inLanguage && uelMatched) {
                // The held bytes equal the start of kUel, so they can be taken from there and need
                // no buffer of their own.
                section.Feed(reinterpret_cast<const uint8_t*>(kUel), uelMatched);
            }
            // The byte that broke the match may itself begin a new UEL. For ESC % ESC, the first
            // two bytes go to the section and the match restarts at 1. No longer overlap is
            // possible, since the escape byte occurs once in the sequence.
            uelMatched = uint8_t(kUel[0]) == c ? 1 : 0;
            if (inLanguage && !uelMatched) {
                section.Feed(&c, 1);
            }
            return;
        }
        // PJL mode: lines of commands; a UEL may come between them.
        if (line.empty() && c != '@' && c != 0x1B && c != '\r' && c != '\n' && c != ' ' &&
            c != '\t') {
            // In Pjl mode no section is open, so this byte needs no counting, and what follows is
            // ignored up to the next UEL.
            mode = Data; // page data without an ENTER LANGUAGE line
            uelMatched = 0;
            return;
        }
        if (line.empty() && (c == '\r' || c == '\n' || c == ' ' || c == '\t')) {
            return;
        }
        line += char(c);
        // A UEL resets the printer wherever it comes, in the middle of a
        // command line too; the part of the line before it is dropped.
        if (line.size() >= kUelSize &&
            line.compare(line.size() - kUelSize, kUelSize, kUel, kUelSize) == 0) {
            line.clear();
            // No section is open in Pjl mode, so a second UEL in a row prints nothing and just
            // clears the line.
            EnterPjl();
            return;
        }
        if (line[0] == 0x1B) {
            if (line.size() < kUelSize && line == std::string(kUel, line.size())) {
                return; // the rest of a UEL may follow
            }
            line.clear();
            mode = Data; // an escape sequence of page data
            return;
        }
        if (c == '\n') {
            std::string cmdLine = line;
            line.clear();
            // A line ends at the newline; the carriage return before it, if there is one, is
            // removed too.
            while (!cmdLine.empty() && (cmdLine.back() == '\n' || cmdLine.back() == '\r')) {
                cmdLine.pop_back();
            }
            Command(cmdLine);
        } else if (line.size() > kMaxLine) {
            // Past 4096 bytes without a newline the text is discarded, and the next byte is judged
            // as the start of a new line.
            line.clear();
        }
    }

    // Runs on each complete UEL. Pages come out here, before the commands after the UEL are read,
    // so an EOJ that follows already finds them in jobPages.
    void EnterPjl() {
        if (inLanguage) {
            inLanguage = false;
            // A sound KRNV job prints its pages; any other data one page.
            uint64_t pages = 1;
            // Finish must come before Pages, as it tells whether the data was complete. An empty
            // section fails or has no pages, and so still prints one page.
            if (section.Finish() && section.Pages() > 0) {
                pages = section.Pages();
            }
            // A fresh counter, so the next section doesn't add to this one.
            section = krnv::PageCounter();
            // Each page asks both faults in turn. A dropped page skips the ExtraPage check, so it
            // doesn't advance that fault's count: with DropPage at 2 and three pages, pages 1 and
            // 3 print.
            for (uint64_t k = 0; k < pages; ++k) {
                // A faulty printer loses a page or prints one twice.
                if (Hit(Fault::DropPage)) {
                    continue;
                }
                const int times = Hit(Fault::ExtraPage) ? 2 : 1;
                for (int t = 0; t < times; ++t) {
                    PrintPage();
                }
            }
        }
        mode = Pjl;
        line.clear();
    }

    // One page out of the printer, reported when the job asked for pages.
    void PrintPage() {
        if (jobOpen) {
            ++jobPages;
            events.push_back({JobEvent::Page, jobName, jobPages});
            if (ustatusPage) {
                Reply("@PJL USTATUS PAGE", std::to_string(jobPages) + "\r\n");
            }
        }
        ++pageCount;
    }

    // Runs one line without its line end. Names are compared in upper case and by prefix, so
    // trailing options are accepted, while job names are taken from the original text. Lines that
    // aren't PJL are recorded and otherwise ignored.
    void Command(const std::string& text) {
        commands.push_back(text);
        std::string u = Upper(text);
        if (!StartsWith(u, "@PJL")) {
            return;
        }
        if (StartsWith(u, "@PJL USTATUSOFF")) {
            ustatusDevice = ustatusJob = ustatusPage = false;
        } else if (StartsWith(u, "@PJL USTATUS ")) {
            // Anything but =OFF switches the message on. This local variable hides the member of
            // the same name, which holds the power state.
            bool on = u.find("=OFF") == std::string::npos;
            if (u.find("DEVICE=") != std::string::npos) {
                ustatusDevice = on;
            } else if (u.find("JOB=") != std::string::npos) {
                ustatusJob = on;
            } else if (u.find("PAGE=") != std::string::npos) {
                ustatusPage = on;
            }
        } else if (StartsWith(u, "@PJL INFO STATUS")) {
            Reply("@PJL INFO STATUS", StatusBody());
        } else if (StartsWith(u, "@PJL INFO CONFIG")) {
            Reply("@PJL INFO CONFIG", configText);
        } else if (StartsWith(u, "@PJL INFO VARIABLES")) {
            Reply("@PJL INFO VARIABLES", variablesText);
        } else if (StartsWith(u, "@PJL INFO PAGECOUNT")) {
            Reply("@PJL INFO PAGECOUNT", "PAGECOUNT=" + std::to_string(pageCount) + "\r\n");
        } else if (StartsWith(u, "@PJL INFO SERVICETAG")) {
            Reply("@PJL INFO SERVICETAG", serviceTag + "\r\n");
        } else if (StartsWith(u, "@PJL DINQUIRE LANG")) {
            Reply("@PJL DINQUIRE LANG", language + "\r\n");
        } else if (StartsWith(u, "@PJL INQUIRE ")) {
            // The prefix "@PJL INQUIRE " has 13 characters. The variable name is sent back in
            // upper case, and names other than COPIES get "?".
            std::string var = u.substr(13);
            Reply("@PJL INQUIRE " + var, var == "COPIES" ? "1\r\n" : "?\r\n");
        } else if (StartsWith(u, "@PJL JOB")) {
            jobName = QuotedName(text);
            jobOpen = true;
            // Counting starts again per job. A JOB line while another job is open simply replaces
            // it, without an End event.
            jobPages = 0;
            events.push_back({JobEvent::Start, jobName, 0});
            if (ustatusJob) {
                Reply("@PJL USTATUS JOB", "START\r\nNAME=\"" + jobName + "\"\r\n");
            }
        } else if (StartsWith(u, "@PJL EOJ")) {
            // The end is reported under the name given in the EOJ line, which may differ from the
            // one that opened the job, or be empty.
            std::string name = QuotedName(text);
            events.push_back({JobEvent::End, name, jobPages});
            if (ustatusJob) {
                Reply("@PJL USTATUS JOB",
                      "END\r\nNAME=\"" + name + "\"\r\nPAGES=" + std::to_string(jobPages) + "\r\n");
            }
            jobOpen = false;
        } else if (StartsWith(u, "@PJL ENTER LANGUAGE")) {
            // The newline of this command is already consumed, so the very next byte is the first
            // of the section. The counter is reset before any of it arrives.
            inLanguage = true;
            section = krnv::PageCounter();
            mode = Data;
            uelMatched = 0;
        }
    }

    // --- Faults --------------------------------------------------------------------
    // Counts one call of a kind for every fault of that kind and answers the
    // fault that applies to it, if any.
    Pending* Hit(Fault::Kind kind) {
        Pending* hit = nullptr;
        for (auto& p : faults) {
            if (p.f.kind != kind) {
                continue;
            }
            ++p.seen;
            if (!hit && p.seen >= p.f.at && p.used < p.f.count) {
                ++p.used;
                hit = &p;
            }
        }
        return hit;
    }

    // --- Requests ----------------------------------------------------------------------
    // Handles one request; false when the connection must drop without an answer.
    bool Handle(const std::vector<uint8_t>& request, pw::Writer& w, bool& dropAfter) {
        pw::Reader r(request);
        uint8_t op = r.U8();
        std::unique_lock<std::mutex> g(lock);
        // Asked for every request, whatever its kind, so an Off fault counts opens, closes and
        // timeouts as well as transfers.
        const bool off = Hit(Fault::Off) != nullptr;
        on = powered && !off;
        switch (op) {
        // Opening, closing and the document calls succeed even when the printer is off; the power
        // state shows in transfers and controls.
        case pw::kOpen:
            ++counters.opens;
            w.U8(1).U32(0);
            return true;
        case pw::kStartDoc:
            ++counters.startDocs;
            w.U8(1).U32(0);
            return true;
        case pw::kEndDoc:
            ++counters.endDocs;
            w.U8(1).U32(0);
            return true;
        case pw::kClose:
            ++counters.closes;
            w.U8(1).U32(0);
            return true;
        case pw::kTimeouts:
            for (auto& t : timeouts) {
                t = r.U32();
            }
            w.U8(1).U32(0);
            return true;
        case pw::kWrite:
            return Write(r.Bytes(), w, g);
        case pw::kRead:
            return Read(r.U32(), w, g, dropAfter);
        case pw::kControl: {
            uint32_t code = r.U32();
            // The input block isn't used, but it must be read to reach the room value behind it.
            r.Bytes();
            uint32_t room = r.U32();
            Control(code, room, w);
            return true;
        }
        default:
            w.U8(0).U32(ERROR_INVALID_FUNCTION);
            return true;
        }
    }

    // Answers how many bytes were taken, which can be fewer than sent. Returns false for a
    // disconnect, in which case nothing has been written to the answer.
    bool Write(const std::vector<uint8_t>& data, pw::Writer& w, std::unique_lock<std::mutex>& g) {
        ++counters.writes;
        // Stall faults are shared with Read: their count runs over reads and writes together.
        bool stall = Hit(Fault::Stall) != nullptr;
        if (stall || !on) {
            DWORD wait = timeouts[4];
            // The wait is copied first, then the lock is released so that other connections and
            // the setters can go on during the sleep. No input is taken.
            g.unlock();
            Sleep(wait);
            g.lock();
            w.U8(0).U32(ERROR_TIMEOUT).U32(0);
            return true;
        }
        size_t take = data.size();
        bool timedOut = false;
        if (Pending* p = Hit(Fault::ShortWrite)) {
            // A short write still reports success, so the client must notice the smaller count and
            // send the rest.
            take = std::min<size_t>(take, p->f.value);
        }
        if (Pending* p = Hit(Fault::PartialTimeout)) {
            take = std::min<size_t>(take, p->f.value);
            // Here the bytes taken are kept and reported along with a timeout error. If both
            // faults apply, the smaller limit counts.
            timedOut = true;
        }
        // A disconnect fault cuts the input at its byte and drops the line.
        for (auto& p : faults) {
            if (p.f.kind != Fault::DisconnectAtByte || p.used) {
                continue;
            }
            // Bytes that may still pass before the cut. With at 10, 6 bytes seen and 8 arriving, 4
            // are fed and the line drops. A write ending exactly at byte 10 succeeds, and the next
            // byte triggers the drop.
            uint64_t left = p.f.at > p.seen ? p.f.at - p.seen : 0;
            if (take > left) {
                // Such a fault fires once, whatever its count says.
                p.used = 1;
                Feed(data.data(), size_t(left));
                // The other disconnect faults must count the bytes that got through, or their
                // positions would shift.
                for (auto& q : faults) {
                    if (q.f.kind == Fault::DisconnectAtByte && &q != &p) {
                        q.seen += left;
                    }
                }
                p.seen = p.f.at;
                ++counters.drops;
                return false;
            }
        }
        for (auto& p : faults) {
            if (p.f.kind == Fault::DisconnectAtByte) {
                p.seen += take;
            }
        }
        Feed(data.data(), take);
        if (timedOut) {
            w.U8(0).U32(ERROR_TIMEOUT).U32(uint32_t(take));
        } else {
            w.U8(1).U32(0).U32(uint32_t(take));
        }
        return true;
    }

    // Takes bytes from the front of the reply buffer. The limits only lower the size, so what
    // isn't returned stays for the next read; an empty buffer gives a successful read of zero
    // bytes.
    bool Read(uint32_t room, pw::Writer& w, std::unique_lock<std::mutex>& g, bool& dropAfter) {
        ++counters.reads;
        if (Hit(Fault::Stall)) {
            DWORD wait = timeouts[2];
            g.unlock();
            Sleep(wait);
            g.lock();
            w.U8(0).U32(ERROR_TIMEOUT).Bytes(nullptr, 0);
            return true;
        }
        // The pending replies aren't touched, so a later read can still fetch them.
        if (Hit(Fault::ReadFailsGen)) {
            w.U8(0).U32(ERROR_GEN_FAILURE).Bytes(nullptr, 0);
            return true;
        }
        if (Pending* p = Hit(Fault::Garbage); p && on) {
            std::string junk;
            for (uint32_t i = 0; i < p->f.value; ++i) {
                char c = char((i * 37 + 11) & 0x7F);
                // A form feed inside the junk would split it into several replies, so it is
                // replaced. The pattern is fixed: it starts with the values 11, 48 and 85.
                junk += c == '\f' ? '?' : c;
            }
            // Put in front of the real replies and closed by its own form feed, so that the next
            // reply still begins at a boundary.
            out.insert(0, junk + "\f");
        }
        // A printer that is off reads as empty, without an error, and its replies wait until it is
        // on again.
        size_t n = on ? std::min<size_t>(room, out.size()) : 0;
        if (readChunk) {
            n = std::min(n, readChunk);
        }
        if (n && splitNext) {
            n = std::min(n, *splitNext);
            splitNext.reset();
        }
        if (Pending* p = Hit(Fault::SplitRead)) {
            // At least one byte is allowed, because a limit of 0 would look like an empty buffer.
            n = std::min<size_t>(n, std::max<uint32_t>(p->f.value, 1));
        }
        std::string piece = out.substr(0, n);
        out.erase(0, n);
        // The bytes are already out of the buffer, so a client that reconnects won't get this
        // piece again. Serve does the cutting.
        if (Hit(Fault::DisconnectMidReply)) {
            // Announce the whole answer, send half of it, then drop.
            w.U8(1).U32(0).Bytes(piece.data(), piece.size());
            dropAfter = true;
            ++counters.drops;
            return true;
        }
        w.U8(1).U32(0).Bytes(piece.data(), piece.size());
        return true;
    }

    // Answers the device ID for two control codes; other codes fail and don't count as device ID
    // queries.
    void Control(uint32_t code, uint32_t room, pw::Writer& w) {
        ++counters.controls;
        if (code != 0x16000Cu && code != 0x220414u) {
            w.U8(0).U32(ERROR_INVALID_FUNCTION).Bytes(nullptr, 0);
            return;
        }
        ++counters.deviceIds;
        // Asked before the power check, so the fault's count advances even when the printer is
        // off.
        bool full = Hit(Fault::ReceiveBufferFull) != nullptr;
        if (!on) {
            w.U8(0).U32(ERROR_NOT_READY).Bytes(nullptr, 0);
            return;
        }
        std::string id = BuildDeviceId(full);
        std::string answer;
        if (code == 0x220414u) {
            uint8_t len[2];
            // The length is big-endian and includes its own two bytes: an ID of 100 bytes is
            // announced as 102. Larger values are held at 0xFFFF.
            store_be16(len, uint16_t(std::min<size_t>(id.size() + 2, 0xFFFF)));
            answer.assign(reinterpret_cast<char*>(len), 2);
        }
        answer += id;
        // Cut to the caller's room without an error. The length in front still tells the full
        // size, so a caller can see that it needs more.
        answer.resize(std::min<size_t>(answer.size(), room));
        w.U8(1).U32(0).Bytes(answer.data(), answer.size());
    }

    // Runs one connection until the peer closes, a frame fails, a fault drops it or Stop is
    // called. It shuts the socket down but leaves closing to Stop; otherwise the system could
    // reuse the number while connFds still lists it.
    void Serve(int fd) {
        std::vector<uint8_t> request;
        while (!stopping && pw::RecvFrame(fd, request)) {
            pw::Writer w;
            bool dropAfter = false;
            if (!Handle(request, w, dropAfter)) {
                break;
            }
            if (dropAfter) {
                const auto& p = w.Payload();
                // A frame is a 32-bit little-endian length and the payload. This one announces the
                // full length but carries half: for a payload of 20 bytes, the client gets 10 and
                // then the end of the stream.
                std::vector<uint8_t> frame(4);
                store_le32(frame.data(), uint32_t(p.size()));
                frame.insert(frame.end(), p.begin(), p.begin() + long(p.size() / 2));
                pw::SendAll(fd, frame.data(), frame.size());
                break;
            }
            if (!pw::SendFrame(fd, w.Payload())) {
                break;
            }
        }
        ::shutdown(fd, SHUT_RDWR);
    }

    void AcceptLoop() {
        while (!stopping) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                continue;
            }
            // The pipe is looked at before the socket, so a stop wins over a connection waiting to
            // be accepted.
            if (fds[1].revents || stopping) {
                break;
            }
            int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            // The new thread may start at once, but its first request waits for this lock, so the
            // lists are complete by then.
            std::lock_guard<std::mutex> g(lock);
            connFds.push_back(fd);
            connThreads.emplace_back([this, fd] { Serve(fd); });
        }
    }
};

SimPrinter::SimPrinter() : impl_(std::make_unique<Impl>()) {}

// The threads use Impl through a plain pointer, so they must have ended before it is destroyed.
SimPrinter::~SimPrinter() {
    Stop();
}

// Reads "name at count value", for example "short 3 1 100": the third write takes at most 100
// bytes. On failure the fault is left unchanged.
bool ParseFault(const std::string& text, Fault* fault) {
    static const struct {
        const char* name;
        Fault::Kind kind;
    } kKinds[] = {{"short", Fault::ShortWrite},
                  {"partial", Fault::PartialTimeout},
                  {"stall", Fault::Stall},
                  {"disconnect-at-byte", Fault::DisconnectAtByte},
                  {"disconnect-mid-reply", Fault::DisconnectMidReply},
                  {"read-fails", Fault::ReadFailsGen},
                  {"buffer-full", Fault::ReceiveBufferFull},
                  {"off", Fault::Off},
                  {"garbage", Fault::Garbage},
                  {"split", Fault::SplitRead},
                  {"drop-page", Fault::DropPage},
                  {"extra-page", Fault::ExtraPage}};
    char name[32] = {};
    unsigned long long at = 0;
    unsigned count = 0, value = 0;
    char extra = 0;
    // Exactly four items must match. The fifth conversion catches extra text after the numbers,
    // while trailing blanks are accepted.
    if (std::sscanf(text.c_str(), "%31s %llu %u %u %c", name, &at, &count, &value, &extra) != 4) {
        return false;
    }
    for (const auto& k : kKinds) {
        if (!std::strcmp(name, k.name)) {
            fault->kind = k.kind;
            fault->at = at;
            fault->count = count;
            fault->value = value;
            return true;
        }
    }
    return false;
}

// Listens on the loopback address; with port 0 the system picks a free one, which TcpPort then
// tells. Call Stop before starting again, because assigning to a std::thread that still runs ends
// the process.
bool SimPrinter::Start(uint16_t tcpPort) {
    Impl& m = *impl_;
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        return false;
    }
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(tcpPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // getsockname writes the bound address back into a, which is how the port chosen by the system
    // is learned.
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(m.wakePipe) != 0) {
        ::close(s);
        return false;
    }
    // Faults from the environment, separated by semicolons, as in "short 3 1 100;off 5 2 0".
    // Entries that don't parse are skipped. They come after faults already added, and each Start
    // adds them again.
    if (const char* listed = std::getenv(kFaultsVariable)) {
        std::string rest = listed;
        while (!rest.empty()) {
            // Without a further semicolon, end is the size of the rest; the erase below then
            // empties the string and the loop finishes.
            const size_t end = std::min(rest.find(';'), rest.size());
            Fault f{};
            if (ParseFault(rest.substr(0, end), &f)) {
                AddFault(f);
            }
            rest.erase(0, end + 1);
        }
    }
    m.listenFd = s;
    m.port = ntohs(a.sin_port);
    // Must be cleared before the thread starts, or the accept loop would leave at once after an
    // earlier Stop.
    m.stopping = false;
    m.acceptThread = std::thread([&m] { m.AcceptLoop(); });
    return true;
}

// Ends the threads in order: first the accept loop, so no new connection can appear, then the
// connections. A stalled request finishes its sleep first, so this can take as long as the
// client's timeout. A second call does nothing.
void SimPrinter::Stop() {
    Impl& m = *impl_;
    if (m.listenFd < 0) {
        return;
    }
    m.stopping = true;
    char b = 1;
    (void)!::write(m.wakePipe[1], &b, 1);
    m.acceptThread.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> g(m.lock);
        // Shutting down a socket wakes a thread blocked in receiving, without giving up the
        // descriptor.
        for (int fd : m.connFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
        // The threads are moved out so that they can be joined without the lock; a thread inside
        // Handle may need it to finish.
        threads.swap(m.connThreads);
    }
    for (auto& t : threads) {
        t.join();
    }
    // All threads that used these sockets or the list have ended, so no lock is needed.
    for (int fd : m.connFds) {
        ::close(fd);
    }
    m.connFds.clear();
    ::close(m.listenFd);
    ::close(m.wakePipe[0]);
    ::close(m.wakePipe[1]);
    m.listenFd = -1;
}

// Holds 0 until a Start succeeds, and keeps the last port after Stop.
uint16_t SimPrinter::TcpPort() const {
    return impl_->port;
}

// Keeps the record and the PJL state in step. It rewrites the state, cover, jam and first supply
// fields, so values set there by hand are lost.
void SimPrinter::SetState(State state) {
    std::lock_guard<std::mutex> g(impl_->lock);
    Impl& m = *impl_;
    // Compared before the state is replaced; setting the same state again sends no USTATUS
    // message.
    bool changed = m.state != state;
    m.state = state;
    StateInfo i = InfoOf(state);
    store_be32(&m.record[rec::kRawState], i.raw);
    m.record[rec::kStateClass] = i.stateClass;
    store_be16(&m.record[rec::kCover], state == State::CoverOpen ? 0xFE : 0xFF);
    store_be32(&m.record[rec::kJam], state == State::Jam ? 1 : 0);
    // Low toner puts 0x0A, level 10, in the high byte in place of 80, and sets one more flag bit.
    // The other three supplies don't change.
    uint16_t toner = state == State::TonerLow ? (0x0A00 | 0x20 | 0x04) : (0x5000 | 0x20);
    store_be16(&m.record[rec::kSupply], toner);
    if (changed && m.ustatusDevice) {
        m.Reply("@PJL USTATUS DEVICE", m.StatusBody());
    }
}

// Changes the binary record alone: PJL status replies still describe the last State that was set,
// and no USTATUS message goes out.
void SimPrinter::SetRawState(uint32_t raw, uint8_t stateClass) {
    std::lock_guard<std::mutex> g(impl_->lock);
    store_be32(&impl_->record[rec::kRawState], raw);
    impl_->record[rec::kStateClass] = stateClass;
}

void SimPrinter::SetPowered(bool on) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->powered = on;
}

StatusRecord SimPrinter::Record() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->record;
}

void SimPrinter::SetRecord(const StatusRecord& record) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->record = record;
}

void SimPrinter::SetRecord8(size_t offset, uint8_t v) {
    std::lock_guard<std::mutex> g(impl_->lock);
    if (offset < kRecordSize) {
        impl_->record[offset] = v;
    }
}

// Stored big-endian. A value that wouldn't fit wholly inside the record is ignored, so the last
// valid offset is kRecordSize - 2.
void SimPrinter::SetRecord16(size_t offset, uint16_t v) {
    std::lock_guard<std::mutex> g(impl_->lock);
    if (in_bounds(kRecordSize, offset, 2)) {
        store_be16(&impl_->record[offset], v);
    }
}

void SimPrinter::SetRecord32(size_t offset, uint32_t v) {
    std::lock_guard<std::mutex> g(impl_->lock);
    if (in_bounds(kRecordSize, offset, 4)) {
        store_be32(&impl_->record[offset], v);
    }
}

void SimPrinter::SetIdentity(const std::string& mfg, const std::string& model,
                             const std::string& cmd) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->mfg = mfg;
    impl_->model = model;
    impl_->cmd = cmd;
}

// An empty optional brings back the ID built from the identity and the record.
void SimPrinter::SetDeviceIdOverride(std::optional<std::string> text) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->deviceIdOverride = std::move(text);
}

// Doesn't go through Hit, so looking at the ID from outside uses up no fault.
std::string SimPrinter::DeviceId() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->BuildDeviceId(false);
}

// The text stays through later state changes, and an empty string counts as an override too.
void SimPrinter::SetDisplay(const std::string& text) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->displayOverride = text;
}

// Appends the bytes as they are; the caller must add the form feed if they are to form a complete
// reply.
void SimPrinter::InjectReply(const std::string& bytes) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->out += bytes;
}

void SimPrinter::SetReadChunk(size_t bytes) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->readChunk = bytes;
}

void SimPrinter::SplitNextReadAt(size_t bytes) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->splitNext = bytes;
}

std::string SimPrinter::PendingReplies() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->out;
}

void SimPrinter::SetConfigText(const std::string& text) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->configText = text;
}

void SimPrinter::SetVariablesText(const std::string& text) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->variablesText = text;
}

void SimPrinter::SetServiceTag(const std::string& tag) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->serviceTag = tag;
}

void SimPrinter::SetLanguage(const std::string& language) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->language = language;
}

void SimPrinter::SetPageCount(uint32_t pages) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->pageCount = pages;
}

// Counting starts at zero from this moment: earlier calls and bytes don't count towards the
// fault's position.
void SimPrinter::AddFault(const Fault& fault) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->faults.push_back({fault});
}

void SimPrinter::ClearFaults() {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->faults.clear();
}

std::vector<uint8_t> SimPrinter::Input() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->input;
}

// Affects the recorded copy alone. Commands are still run and pages still counted, so long jobs
// can be simulated without storing them.
void SimPrinter::KeepInput(bool keep) {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->keepInput = keep;
    if (!keep) {
        impl_->input = {};
    }
}

// The parser keeps its place, so this may be called in the middle of a job.
void SimPrinter::ClearInput() {
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->input.clear();
}

std::vector<JobEvent> SimPrinter::Events() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->events;
}

std::vector<std::string> SimPrinter::Commands() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->commands;
}

SimPrinter::Counters SimPrinter::Count() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->counters;
}

std::array<uint32_t, 5> SimPrinter::Timeouts() const {
    std::lock_guard<std::mutex> g(impl_->lock);
    return impl_->timeouts;
}

} // namespace vast::sim
