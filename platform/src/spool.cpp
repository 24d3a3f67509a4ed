// The spooler client: printers from the fixture, printer and driver
// information, printer data and spool jobs.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>
#include <utility>
#include <vector>
#include <mutex>

#include "internal.h"
#include "services_internal.h"
#include "spool_internal.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32/loader.h"
#include "win32/registry.h"
#include "win32/system.h"
#include "win32/text.h"
#include "win32/time.h"
#include "win32/winddiui.h"

namespace vast::platform::spool {
namespace {

using testing::JobRecord;
using testing::PrinterFixture;

// Plays the spooler in-process: printers come from an INI file under the sandbox root, settings
// and printer data live in the registry, and each job is an ordinary host file. One mutex-guarded
// Spooler holds the shared state, and the fixture is loaded on demand. A handle stores a printer
// name, its rights, a job id and the generation it was opened in, so calls look the printer and
// job up again under the lock. A document runs StartDocPrinterW, then pages and writes, then
// EndDocPrinter or AbortPrinter; SetJobW can mark it cancelled in between.
constexpr const char16_t* kPrintersKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\";
constexpr const char16_t* kDriverRoot = u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86";
constexpr const char16_t* kSpoolFolder = u"C:\\WINDOWS\\system32\\spool\\PRINTERS";
constexpr const char16_t* kEnvironment = u"Windows NT x86";
constexpr const char16_t* kDevModeValue = u"Default DevMode";
// The current user's devmodes, one value per printer named by the printer.
constexpr const char16_t* kUserDevModesKey = u"Printers\\DevModePerUser";

// A job stays in Spooler::jobs after it is printed, deleted or aborted, so the test hooks can
// still read its record; only a sandbox reset erases it. Whether applications see it is decided by
// inQueue, not by its presence in the map.
struct Job {
    JobRecord record;
    std::u16string user;
    // Open only while the record's state is Spooling; whoever closes it also sets it to null, so a
    // later close does nothing.
    FILE* file = nullptr;
    bool ownsFile = true; // a spool file, not an output file the caller named
    bool inQueue = true;
    DWORD status = JOB_STATUS_SPOOLING;
    SYSTEMTIME submitted{};
};

// The fields are read and written with `lock` held. The mutex is not recursive, so a function that
// takes it must not be called by one that holds it.
struct Spooler {
    std::mutex lock;
    bool loaded = false;
    // Copied into each handle when it is opened. A reset raises it, so handles from before the
    // reset no longer match and are refused as invalid.
    uint64_t generation = 1;
    std::vector<PrinterFixture> printers;
    // Ordered by id, which gives the queue its order. Map nodes do not move on insertion, so a Job
    // pointer found under the lock stays good while other jobs are added.
    std::map<DWORD, Job> jobs;
    DWORD nextJob = 1;
    bool folderRead = false; // the ids of the spool folder's files are known
    // Each WritePrinter call that has bytes to write takes one step from the front; with the
    // script empty, writes go through whole.
    std::deque<testing::WriteStep> script;
    std::map<std::pair<DWORD, DWORD>, unsigned> controls; // SetJobW calls by job and command
    // Printer-data writes made so far and the injected failures: {the
    // write's number, the error it fails with}.
    uint64_t dataWrites = 0;
    std::vector<std::pair<uint64_t, DWORD>> dataFaults;
    // The same for printer-data reads.
    uint64_t dataReads = 0;
    std::vector<std::pair<uint64_t, DWORD>> dataReadFaults;
};

// Never destroyed, so handles closed during exit can still lock the mutex and look up their job.
Spooler& Sp() {
    static auto* s = new Spooler;
    return *s;
}

// The kind is registered once, on the first call; later calls return the same value, which is what
// ties a handle to this module.
handles::Kind PrinterKind() {
    static const handles::Kind kind = handles::RegisterKind("printer", handles::kAccounted);
    return kind;
}

// A backslash separates registry keys, so those in a printer's name become commas: "\\srv\HP" is
// stored under ",,srv,HP". Without this a network printer's name would spread over several nested
// keys.
std::u16string PrinterKey(std::u16string_view printer) {
    std::u16string name(printer);
    for (auto& c : name) {
        c = c == u'\\' ? u',' : c;
    }
    return kPrintersKey + name;
}

std::string FixturePath() {
    return SandboxRoot() + "/system/printers.ini";
}

// --- Fixture ---------------------------------------------------------------------

bool ParseNumber(std::u16string_view s, DWORD& out) {
    if (s.empty()) {
        return false;
    }
    unsigned base = 10;
    // The prefix counts only when something follows it: "0x" alone stays decimal and fails at the
    // "x". "0x1F" gives 1 * 16 + 15 = 31.
    if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t v = 0;
    for (char16_t c : s) {
        int d = HexDigit(c);
        // The range is checked after every digit, so v is at most 0xFFFFFFFF before the next
        // multiplication and the 64-bit value cannot overflow. "4294967295" passes, and
        // "4294967296" fails on its last digit. `out` is written only on success.
        if (d < 0 || unsigned(d) >= base || (v = v * base + unsigned(d)) > 0xFFFFFFFFu) {
            return false;
        }
    }
    out = DWORD(v);
    return true;
}

// Collects digits in pairs; `high` is -1 while no first digit is waiting. Spaces are skipped
// wherever they stand, so "41 42" and "4 142" both give the bytes 0x41 0x42. An odd number of
// digits leaves one waiting and fails; empty text succeeds with no bytes.
bool ParseHex(std::u16string_view s, std::vector<BYTE>& out) {
    out.clear();
    int high = -1;
    for (char16_t c : s) {
        if (c == u' ') {
            continue;
        }
        int d = HexDigit(c);
        if (d < 0) {
            return false;
        }
        if (high < 0) {
            high = d;
        } else {
            out.push_back(BYTE(high * 16 + d));
            high = -1;
        }
    }
    return high < 0;
}

// Writes each code unit low byte first, as the registry holds UTF-16, and then a terminating zero
// unit: "A" becomes 41 00 00 00.
void AppendText(std::vector<BYTE>& out, std::u16string_view s) {
    for (char16_t c : s) {
        out.push_back(BYTE(c));
        out.push_back(BYTE(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
}

// "<type>:<data>" into a registry type and bytes.
bool ParseData(std::u16string_view text, DWORD& type, std::vector<BYTE>& data) {
    // Only the first colon separates type from data, so the data may hold more of them: "SZ:C:\x"
    // is the string "C:\x".
    size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos) {
        return false;
    }
    std::u16string kind = UpperString(text.substr(0, colon));
    std::u16string_view rest = text.substr(colon + 1);
    data.clear();
    if (kind == u"SZ" || kind == u"EXPAND_SZ") {
        type = kind == u"SZ" ? REG_SZ : REG_EXPAND_SZ;
        AppendText(data, rest);
    } else if (kind == u"MULTI_SZ") {
        type = REG_MULTI_SZ;
        // The parts between the bars are stored one after another, each with its own terminator,
        // and one more zero unit ends the list. "a|b" becomes a, 0, b, 0, 0: five units, ten
        // bytes. A bar at the very end adds no further string, because the loop stops there.
        size_t i = 0;
        while (i < rest.size()) {
            size_t j = rest.find(u'|', i);
            j = j == std::u16string_view::npos ? rest.size() : j;
            AppendText(data, rest.substr(i, j - i));
            i = j + 1;
        }
        data.push_back(0);
        data.push_back(0);
    } else if (kind == u"DWORD") {
        DWORD v;
        if (!ParseNumber(rest, v)) {
            return false;
        }
        type = REG_DWORD;
        // REG_DWORD data is little-endian: 0x01020304 is stored as 04 03 02 01.
        data = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
    } else if (kind == u"BINARY") {
        type = REG_BINARY;
        return ParseHex(rest, data);
    } else {
        return false;
    }
    return true;
}

// Combines the rights named in a list split at commas or spaces. "USE, MANAGE" yields USE, an
// empty word between the comma and the space, and MANAGE; the two rights are or-ed together. A
// number adds its bits as they are, and an empty list gives no rights.
bool ParseAccess(std::u16string_view s, DWORD& access) {
    access = 0;
    size_t i = 0;
    // The bound includes s.size() so that the last word, which has no separator after it, is read
    // too; i then becomes s.size() + 1 and the loop ends.
    while (i <= s.size()) {
        size_t j = s.find_first_of(u", ", i);
        j = j == std::u16string_view::npos ? s.size() : j;
        std::u16string word = UpperString(s.substr(i, j - i));
        DWORD n;
        // Empty words and NONE add nothing, but need a branch of their own: in the number branch
        // they would fail the whole list.
        if (word.empty() || word == u"NONE") {
        } else if (word == u"USE") {
            access |= PRINTER_ACCESS_USE;
        } else if (word == u"ADMINISTER") {
            access |= PRINTER_ACCESS_ADMINISTER;
        } else if (word == u"MANAGE") {
            access |= PRINTER_ACCESS_MANAGE_LIMITED;
        } else if (word == u"ALL") {
            access |= PRINTER_ACCESS_USE | PRINTER_ACCESS_ADMINISTER;
        } else if (ParseNumber(word, n)) {
            access |= n;
        } else {
            return false;
        }
        i = j + 1;
    }
    return true;
}

// Problems in the fixture are only reported on stderr; reading goes on with the next line or
// section.
void Warn(const std::u16string& what) {
    std::fprintf(stderr, "printer fixture %s: %s\n", FixturePath().c_str(),
                 Utf16ToUtf8(what).c_str());
}

// Printers are the return value, while forms go out through `forms`, because Load writes forms to
// the registry and keeps no list of them. A fixture that cannot be read gives no printers and no
// warning, so a sandbox without one simply has none.
std::vector<PrinterFixture>
ReadFixture(std::vector<std::pair<std::u16string, std::vector<BYTE>>>& forms) {
    std::vector<PrinterFixture> out;
    auto bytes = ReadHostFile(FixturePath());
    if (!bytes) {
        return out;
    }
    std::string_view text(*bytes);
    // The UTF-8 byte-order mark is taken off first, so that it cannot stand in front of the first
    // section's header.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    for (const auto& section : ParseIni(Utf8ToUtf16(text))) {
        if (EqualNoCase(section.name, u"Forms")) {
            for (const auto& l : section.lines) {
                std::vector<LONG> v;
                // A form line is a name, six numbers and optionally the word PRINTER, as in
                // "Card=100,200,0,0,100,200,PRINTER". `ok` turns false at the first item that does
                // not fit and stops the loop.
                bool printerForm = false, ok = l.hasEquals && !l.key.empty();
                size_t i = 0;
                const std::u16string& s = l.value;
                // Runs once more after a trailing comma, as i may equal s.size(); the empty item
                // this gives is no number, so such a line is refused.
                while (ok && i <= s.size()) {
                    size_t j = s.find(u',', i);
                    j = j == std::u16string::npos ? s.size() : j;
                    std::u16string item = UpperString(s.substr(i, j - i));
                    while (!item.empty() && item.back() == u' ') {
                        item.pop_back();
                    }
                    while (!item.empty() && item.front() == u' ') {
                        item.erase(item.begin());
                    }
                    DWORD n;
                    // PRINTER is accepted only once six numbers have been read. Earlier it falls
                    // to the number branch, which refuses it.
                    if (item == u"PRINTER" && v.size() == 6) {
                        printerForm = true;
                    } else if (ParseNumber(item, n) && n <= 0x7FFFFFFF) {
                        v.push_back(LONG(n));
                    } else {
                        ok = false;
                    }
                    i = j + 1;
                }
                // A seventh number is caught here by the count. The first two numbers must be
                // above zero; the other four may be zero.
                if (!ok || v.size() != 6 || v[0] <= 0 || v[1] <= 0) {
                    Warn(u"bad form line: " + l.text);
                    continue;
                }
                // Seven 32-bit numbers of four bytes each: the form's flag, then the six values of
                // the line in their order.
                std::vector<BYTE> data(28);
                const LONG f[7] = {LONG(printerForm ? FORM_PRINTER : FORM_USER),
                                   v[0],
                                   v[1],
                                   v[2],
                                   v[3],
                                   v[4],
                                   v[5]};
                for (int k = 0; k < 7; ++k) {
                    for (int b = 0; b < 4; ++b) {
                        // Lowest byte first. With v[0] = 210000, which is 0x00033450, f[1] fills
                        // bytes 4 to 7 with 50 34 03 00.
                        data[4 * k + b] = BYTE(uint32_t(f[k]) >> (8 * b));
                    }
                }
                forms.emplace_back(l.key, std::move(data));
            }
            continue;
        }
        // The prefix "Printer " is eight characters and something must follow it: "Printer HP"
        // names the printer "HP", while "Printer" alone is an unknown section.
        if (section.name.size() <= 8 || !EqualNoCase(section.name.substr(0, 8), u"Printer ")) {
            Warn(u"unknown section: " + section.name);
            continue;
        }
        PrinterFixture p;
        p.name = section.name.substr(8);
        for (const auto& l : section.lines) {
            const std::u16string k = UpperString(l.key);
            const std::u16string& v = l.value;
            bool ok = l.hasEquals;
            // A line without "=" skips the key comparisons and goes straight to the warning below.
            if (!ok) {
            } else if (k == u"PORT") {
                p.port = v;
            } else if (k == u"DRIVER") {
                p.driver = v;
            } else if (k == u"DRIVERFOLDER") {
                p.driverFolder = v;
            } else if (k == u"DRIVERPATH") {
                p.driverPath = v;
            } else if (k == u"DATAFILE") {
                p.dataFile = v;
            } else if (k == u"CONFIGFILE") {
                p.configFile = v;
            } else if (k == u"HELPFILE") {
                p.helpFile = v;
            } else if (k == u"MONITORNAME") {
                p.monitorName = v;
            } else if (k == u"DEPENDENTFILES") {
                // The list replaces an earlier one of the same section. Empty parts are dropped,
                // so "a.dll;;b.dll" gives two files.
                p.dependentFiles.clear();
                size_t i = 0;
                while (i < v.size()) {
                    size_t j = v.find(u';', i);
                    j = j == std::u16string::npos ? v.size() : j;
                    if (j > i) {
                        p.dependentFiles.push_back(v.substr(i, j - i));
                    }
                    i = j + 1;
                }
            } else if (k == u"ACCESS") {
                ok = ParseAccess(v, p.access);
            } else if (k == u"ATTRIBUTES") {
                ok = ParseNumber(v, p.attributes);
            } else if (k == u"STATUS") {
                ok = ParseNumber(v, p.status);
            } else if (k == u"SHARE") {
                p.share = v;
            } else if (k == u"COMMENT") {
                p.comment = v;
            } else if (k == u"LOCATION") {
                p.location = v;
            } else if (k == u"DEVMODE") {
                ok = ParseHex(v, p.devMode);
            } else if (k.size() > 5 && k.substr(0, 5) == u"DATA:") {
                testing::PrinterDataValue d;
                // Taken from l.key and not from the upper-cased k, so that key and value names
                // keep the case written in the fixture.
                std::u16string path = l.key.substr(5);
                // The last backslash separates key from value name:
                // "Data:PrinterDriverData\Tray\Size" gives the key "PrinterDriverData\Tray" and
                // the name "Size". With no backslash the key stays empty, and the line is refused
                // below.
                size_t slash = path.rfind(u'\\');
                if (slash != std::u16string::npos) {
                    d.key = path.substr(0, slash);
                    d.name = path.substr(slash + 1);
                } else {
                    d.name = path;
                }
                ok = !d.key.empty() && ParseData(v, d.type, d.data);
                if (ok) {
                    p.data.push_back(std::move(d));
                }
            } else {
                ok = false;
            }
            if (!ok) {
                // Only the line is given up; the printer is still added with what its other lines
                // say.
                Warn(u"bad line in [" + section.name + u"]: " + l.text);
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

// Puts a printer's fixture data into the registry where nothing is stored yet.
void SeedRegistry(const PrinterFixture& p) {
    std::u16string key = PrinterKey(p.name);
    // Asking with no buffer only finds out whether the value exists. Any answer but "not found"
    // leaves the registry as it is, so a value an application has stored wins over the fixture's.
    auto setIfMissing = [](const std::u16string& k, std::u16string_view name, DWORD type,
                           const std::vector<BYTE>& data) {
        DWORD size = 0;
        if (RegistryQuerySystemValue(HKEY_LOCAL_MACHINE, k, name, nullptr, nullptr, &size) ==
            ERROR_FILE_NOT_FOUND) {
            RegistrySetSystemValue(HKEY_LOCAL_MACHINE, k, name, type, data.data(),
                                   DWORD(data.size()));
        }
    };
    auto text = [](std::u16string_view s) {
        std::vector<BYTE> b;
        AppendText(b, s);
        return b;
    };
    // Name, port and driver are written each time, unlike the devmode and the printer data below,
    // so they follow the fixture when a printer is replaced.
    RegistrySetSystemValue(HKEY_LOCAL_MACHINE, key, u"Name", REG_SZ, text(p.name).data(),
                           DWORD(text(p.name).size()));
    auto port = text(p.port), driver = text(p.driver);
    RegistrySetSystemValue(HKEY_LOCAL_MACHINE, key, u"Port", REG_SZ, port.data(),
                           DWORD(port.size()));
    RegistrySetSystemValue(HKEY_LOCAL_MACHINE, key, u"Printer Driver", REG_SZ, driver.data(),
                           DWORD(driver.size()));
    // Created even when the fixture has no data for it, so the key that GetPrinterDataW and
    // SetPrinterDataW use is there from the start.
    RegistryCreateSystemKey(HKEY_LOCAL_MACHINE, key + u"\\PrinterDriverData");
    if (!p.devMode.empty()) {
        setIfMissing(key, kDevModeValue, REG_BINARY, p.devMode);
    }
    for (const auto& d : p.data) {
        setIfMissing(key + u"\\" + d.key, d.name, d.type, d.data);
    }
}

// Reads the fixture once per sandbox, with the caller holding the lock. A reset clears `loaded`,
// and the next call that needs printers reads the file again.
void Load(Spooler& s) {
    if (s.loaded) {
        return;
    }
    s.loaded = true;
    std::vector<std::pair<std::u16string, std::vector<BYTE>>> forms;
    s.printers = ReadFixture(forms);
    for (const auto& p : s.printers) {
        SeedRegistry(p);
    }
    for (const auto& [name, data] : forms) {
        DWORD size = 0;
        // Forms follow the same rule as printer data: a form already in the registry is kept.
        if (RegistryQuerySystemValue(HKEY_LOCAL_MACHINE, kFormsKey, name, nullptr, nullptr,
                                     &size) == ERROR_FILE_NOT_FOUND) {
            RegistrySetSystemValue(HKEY_LOCAL_MACHINE, kFormsKey, name, REG_BINARY, data.data(),
                                   DWORD(data.size()));
        }
    }
}

// The pointer leads into s.printers, which AddPrinter can reallocate and a reset clears. Use it
// only while the lock is held, and keep the name rather than the pointer for later.
const PrinterFixture* FindPrinter(Spooler& s, std::u16string_view name) {
    for (const auto& p : s.printers) {
        if (EqualNoCase(p.name, name)) {
            return &p;
        }
    }
    return nullptr;
}

// --- Jobs --------------------------------------------------------------------------

void CloseJobFile(Job& j) {
    if (j.file) {
        std::fclose(j.file);
        j.file = nullptr;
    }
}

// Ends a job that will not be printed: its spool file goes.
void AbortJob(Job& j) {
    // The file is closed before it is removed. An output file named by the caller is closed but
    // stays on disk. The job itself remains in the map as Aborted, out of the queue.
    CloseJobFile(j);
    if (j.ownsFile) {
        std::remove(j.record.path.c_str());
    }
    j.record.state = JobRecord::Aborted;
    j.inQueue = false;
    // Only the spooling bit is cleared; others, such as JOB_STATUS_DELETING, remain beside
    // JOB_STATUS_DELETED.
    j.status = (j.status & ~JOB_STATUS_SPOOLING) | JOB_STATUS_DELETED;
}

// Closes the files of open jobs before dropping them, since a Job does not close its own. Marking
// the state as not loaded makes the next use read the fixture and the spool folder afresh.
SandboxReset s_reset([] {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    for (auto& [id, j] : s.jobs) {
        CloseJobFile(j);
    }
    s.jobs.clear();
    s.printers.clear();
    s.script.clear();
    s.controls.clear();
    // The counters of reads and writes run on. Faults are stored relative to them, so emptying the
    // lists is enough.
    s.dataFaults.clear();
    s.dataReadFaults.clear();
    s.loaded = false;
    s.nextJob = 1;
    s.folderRead = false;
    // Job ids start again at 1 after a reset, so an old handle could otherwise reach a new job
    // that has the same id.
    ++s.generation;
});

// A file name holding any backslash counts as a path and is returned unchanged, as is an empty
// name, so callers can still tell that no file was given. "C:\drv" and "a.dll" give
// "C:\drv\a.dll"; a folder that ends in a backslash gets no second one.
std::u16string Join(const std::u16string& folder, const std::u16string& file) {
    if (file.empty() || file.find(u'\\') != std::u16string::npos) {
        return file;
    }
    return folder.empty() || folder.back() == u'\\' ? folder + file : folder + u"\\" + file;
}

// The ids come in ascending order, and GetJobW and EnumJobsW derive a job's position from its
// place in this list. The printer's name is compared without regard to case.
std::vector<DWORD> QueueOf(Spooler& s, std::u16string_view printer) {
    std::vector<DWORD> ids;
    for (auto& [id, j] : s.jobs) {
        if (j.inQueue && EqualNoCase(j.record.printer, printer)) {
            ids.push_back(id);
        }
    }
    return ids;
}

// The largest job id: StartDoc answers a job's id as a positive int, so
// the ids above it could never be handed to an application.
constexpr DWORD kLastJobId = 0x7FFFFFFF;

// The next job id from s.nextJob on that this process has not given out
// (ids wrap past kLastJobId to 1).
DWORD TakeJobId(Spooler& s) {
    DWORD id = s.nextJob;
    while (id == 0 || id > kLastJobId || s.jobs.count(id)) {
        // Zero is skipped because callers use it to mean failure. The loop ends as long as one id
        // from 1 to kLastJobId is free.
        id = id == 0 || id >= kLastJobId ? 1 : id + 1;
    }
    // The id is not reserved until the caller stores the job; moving nextJob on is what makes the
    // next call try another one.
    s.nextJob = id == kLastJobId ? 1 : id + 1;
    return id;
}

// The id a spooler's first job takes in the folder: the one after the
// highest id that names a spool file ("00012.SPL", "123456.SPL"); when the
// highest is the last id (or beyond it), ids wrap to the lowest one that no
// file names. A folder that cannot be read starts at 1.
DWORD FirstFreeSpoolId(const std::string& folder) {
    std::vector<DWORD> taken;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        return 1;
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        // The position where ".SPL" must start equals the number of digits: "00012.SPL" has nine
        // characters and gives 5. Names shorter than four characters give 0 and are skipped by the
        // range check.
        const size_t dot = name.size() >= 4 ? name.size() - 4 : 0;
        // Five digits is the least CreateSpoolFile writes. The limit of ten also keeps the 64-bit
        // sum below from overflowing on a name made of digits.
        if (dot < 5 || dot > 10 || name.substr(dot) != ".SPL") {
            continue;
        }
        uint64_t id = 0;
        bool digits = true;
        for (char c : name.substr(0, dot)) {
            digits = digits && c >= '0' && c <= '9';
            // For a character that is no digit the sum is meaningless, but unsigned arithmetic
            // just wraps, and `digits` then discards the result.
            id = id * 10 + uint64_t(c - '0');
        }
        if (digits && id > 0) {
            // Ids past the last one are lowered to it, so a file such as "4000000000.SPL" leads to
            // the search for a free id instead of a number too large to give out.
            taken.push_back(id < kLastJobId ? DWORD(id) : kLastJobId);
        }
    }
    ::closedir(d);
    std::sort(taken.begin(), taken.end());
    // With files 3 and 12 the next id is 13; the gap at 4 is not used.
    if (taken.empty() || taken.back() < kLastJobId) {
        return taken.empty() ? 1 : taken.back() + 1;
    }
    // Walks the sorted ids and stops at the first gap. For 1, 2, 5 and the last id, `lowest` goes
    // 1, 2, 3, and then 5 is greater than 3, so 3 is returned.
    DWORD lowest = 1;
    for (const DWORD id : taken) {
        if (id > lowest) {
            break;
        }
        lowest = id + 1;
    }
    return lowest;
}

// A new job's spool file in the spooler's folder, named after its id in at
// least five digits ("00012.SPL", "123456.SPL"). The first job of a process
// takes the id after the highest one the folder's files use (or, past the
// last id, the lowest free one), so files kept from earlier runs never make
// it try every name. Several programs may spool
// into one sandbox root at once, each with a spooler of its own: the file is
// created exclusively, and an id whose file exists already is passed over,
// so no job ever writes into another's file. Returns the id, or 0 with the
// last error.
DWORD CreateSpoolFile(Spooler& s, std::string* hostPath, FILE** file) {
    const std::string folder = ResolvePath(kSpoolFolder);
    if (!s.folderRead) {
        MakeDirectories(folder); // the spooler's own folder
        // The folder is read once per loaded sandbox; after that, ids count on from nextJob, and
        // names taken meanwhile are found by the exclusive open below.
        s.nextJob = FirstFreeSpoolId(folder);
        s.folderRead = true;
    }
    // Bounds the search, so a folder full of taken names ends in an error instead of a very long
    // loop.
    constexpr DWORD kTries = 100000;
    for (DWORD tries = 0; tries < kTries; ++tries) {
        const DWORD id = TakeJobId(s);
        // The longest name, "2147483647.SPL", needs 15 characters with its terminator.
        char name[16];
        std::snprintf(name, sizeof name, "%05u.SPL", unsigned(id));
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) {
            continue;
        }
        FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
        if (!f) {
            // Saved at once, because closing and removing the file may change errno before it is
            // turned into the last error.
            const int e = errno;
            if (fd >= 0) {
                ::close(fd);
                // The file was just created by this call, so it is taken away again rather than
                // left behind empty without a job.
                std::remove(path.c_str());
            }
            // With O_CREAT a missing file is no error, so these two codes mean that the folder is
            // missing or is not a folder.
            SetLastError(e == ENOENT || e == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(e));
            return 0;
        }
        *hostPath = path;
        *file = f;
        return id;
    }
    SetLastError(ERROR_FILE_EXISTS); // every name of the folder is taken
    return 0;
}

std::u16string ComputerName() {
    WCHAR buf[MAX_COMPUTERNAME_LENGTH + 64];
    DWORD n = sizeof(buf) / sizeof(buf[0]);
    return GetComputerNameW(buf, &n) ? std::u16string(buf, n) : std::u16string();
}

// GetUserNameW counts the terminator in n, while GetComputerNameW does not. That is why this
// builds the string from the terminated buffer and ComputerName builds it from the count. Both
// answer an empty string on failure.
std::u16string UserName() {
    WCHAR buf[UNLEN + 1];
    DWORD n = UNLEN + 1;
    return GetUserNameW(buf, &n) ? std::u16string(buf) : std::u16string();
}

// The printer handle and its job, checked for a document call.
struct DocCall {
    // Keeps the handle object alive for the whole call, even if another thread closes the handle
    // meanwhile.
    std::shared_ptr<PrinterHandle> handle;
    // Points into Spooler::jobs, so it is valid only while the lock is held. It stays null when
    // CheckDoc was not asked for an open document.
    Job* job = nullptr;
};

// Always answers FALSE, so a failing call can set its error and return in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace

// Closing a handle in the middle of a document aborts the job and removes its spool file. The
// generation is compared first because after a reset the same id may belong to another job. This
// takes the spooler's lock, so it must run without it.
BOOL PrinterHandle::Close() {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    if (job && generation == s.generation) {
        auto it = s.jobs.find(job);
        if (it != s.jobs.end() && it->second.record.state == JobRecord::Spooling) {
            AbortJob(it->second);
        }
    }
    job = 0;
    return TRUE;
}

std::string PrinterHandle::Describe() const {
    return printer.empty() ? "of the print server" : Utf16ToUtf8(printer);
}

// For callers that need the fixture's printers and forms in the registry but do not hold the lock.
void EnsureLoaded() {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    Load(s);
}

// Takes the lock itself and has released it on return. Callers must not hold it, and afterwards
// they lock again and look the printer up anew, since it may have changed in between.
std::shared_ptr<PrinterHandle> GetHandle(HANDLE h) {
    auto ph = handles::Get<PrinterHandle>(h, PrinterKind());
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    Load(s);
    if (!ph || ph->generation != s.generation) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return ph;
}

bool CanAdminister(const PrinterHandle& h) {
    // An empty printer name means a handle to the print server, whose administer right is a
    // different bit (0x1) from a printer's (0x4). Testing one handle for the other's bit would
    // misread its rights.
    return h.printer.empty() ? (h.access & SERVER_ACCESS_ADMINISTER) != 0
                             : (h.access & PRINTER_ACCESS_ADMINISTER) != 0;
}

namespace {

// The printer of a handle (not the server), with the spooler lock held.
const PrinterFixture* HandlePrinter(Spooler& s, const PrinterHandle& h) {
    // Null both for a server handle and for a printer that is no longer listed; callers answer
    // ERROR_INVALID_HANDLE to either.
    return h.printer.empty() ? nullptr : FindPrinter(s, h.printer);
}

// Checks a document call: a printer handle of this sandbox with an open
// document (when `needDoc`). Spooler lock held.
bool CheckDoc(Spooler& s, HANDLE h, bool needDoc, DocCall& call) {
    // Works under the caller's lock, which is why it does not use GetHandle. It need not load the
    // fixture either: OpenPrinterW did that before it made a handle of the current generation.
    auto ph = handles::Get<PrinterHandle>(h, PrinterKind());
    if (!ph || ph->generation != s.generation || ph->printer.empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    call.handle = ph;
    if (needDoc) {
        auto it = ph->job ? s.jobs.find(ph->job) : s.jobs.end();
        // The handle must have a job and that job must still be spooling. Job id 0 means no
        // document and is never looked up.
        if (it == s.jobs.end() || it->second.record.state != JobRecord::Spooling) {
            SetLastError(ERROR_SPL_NO_STARTDOC);
            return false;
        }
        call.job = &it->second;
    }
    return true;
}

// A registry value's bytes; empty when it is missing.
std::vector<BYTE> ValueBytes(HKEY root, const std::u16string& key, const std::u16string& name) {
    DWORD size = 0;
    std::vector<BYTE> bytes;
    // Asks for the size first and for the bytes second. A value that exists but is empty gives the
    // same answer as a missing one.
    if (RegistryQuerySystemValue(root, key, name, nullptr, nullptr, &size) == ERROR_SUCCESS &&
        size) {
        bytes.resize(size);
        if (RegistryQuerySystemValue(root, key, name, nullptr, bytes.data(), &size) !=
            ERROR_SUCCESS) {
            bytes.clear();
        }
        // The value may have become shorter between the two queries, so the result is cut to the
        // size the second one reported.
        bytes.resize(std::min<size_t>(bytes.size(), size));
    }
    return bytes;
}

// The smallest devmode: its public part up to and with dmFields.
constexpr size_t kSmallestDevmode = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

// The printer's default devmode as stored (PRINTER_INFO_8).
std::vector<BYTE> PrinterDevmode(const std::u16string& printer) {
    return ValueBytes(HKEY_LOCAL_MACHINE, PrinterKey(printer), kDevModeValue);
}

// The current user's devmode of the printer (PRINTER_INFO_9); empty when
// there is none or the stored value is too short to be one (cut to the
// size its header names when it holds more).
std::vector<BYTE> UserDevmode(const std::u16string& printer) {
    std::vector<BYTE> bytes = ValueBytes(HKEY_CURRENT_USER, kUserDevModesKey, printer);
    if (bytes.size() < kSmallestDevmode) {
        return {};
    }
    const auto* dm = reinterpret_cast<const DEVMODEW*>(bytes.data());
    // The driver's private part follows the public one, and both count. With dmSize 220 and
    // dmDriverExtra 100 the devmode is 320 bytes: a stored value of 400 bytes is cut to 320, and
    // one of 300 is refused as incomplete.
    const size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
    if (dm->dmSize < kSmallestDevmode || size > bytes.size()) {
        return {};
    }
    bytes.resize(size);
    return bytes;
}

// Fills one fixed-size record at `offset` and takes the pointers for its strings and devmode from
// the Packer. The levels handled here must match those of PrinterInfoSize, because a level without
// a case leaves the record unfilled.
void FillPrinterInfo(Spooler& s, Packer& p, DWORD level, size_t offset, const PrinterFixture& f) {
    switch (level) {
    case 1: {
        auto* i = p.At<PRINTER_INFO_1W>(offset);
        i->Flags = PRINTER_ENUM_ICON8;
        // The description joins three fields with commas, such as "HP,HP Driver,Room 1"; empty
        // fields still leave their commas.
        i->pDescription = p.Str(f.name + u"," + f.driver + u"," + f.location);
        i->pName = p.Str(f.name);
        i->pComment = p.Str(f.comment);
        break;
    }
    case 2: {
        auto* i = p.At<PRINTER_INFO_2W>(offset);
        std::vector<BYTE> devMode = UserDevmode(f.name);
        // The user's own devmode goes before the printer's default here, whereas levels 8 and 9 of
        // GetPrinterW report the two separately.
        if (devMode.empty()) {
            devMode = PrinterDevmode(f.name);
        }
        i->pServerName = nullptr;
        i->pPrinterName = p.Str(f.name);
        i->pShareName = p.Str(f.share);
        i->pPortName = p.Str(f.port);
        i->pDriverName = p.Str(f.driver);
        i->pComment = p.Str(f.comment);
        i->pLocation = p.Str(f.location);
        i->pDevMode = reinterpret_cast<struct _devicemodeW*>(p.Bytes(devMode));
        i->pSepFile = p.Str(u"");
        i->pPrintProcessor = p.Str(u"WinPrint");
        i->pDatatype = p.Str(u"RAW");
        i->pParameters = p.Str(u"");
        i->pSecurityDescriptor = nullptr;
        i->Attributes = f.attributes;
        i->Priority = 1;
        i->DefaultPriority = 0;
        i->StartTime = 0;
        i->UntilTime = 0;
        i->Status = f.status;
        // Counted at the time of the call, so jobs that have left the queue are not included.
        i->cJobs = DWORD(QueueOf(s, f.name).size());
        i->AveragePPM = 0;
        break;
    }
    case 4: {
        auto* i = p.At<PRINTER_INFO_4W>(offset);
        i->pPrinterName = p.Str(f.name);
        i->pServerName = nullptr;
        i->Attributes = f.attributes;
        break;
    }
    case 5: {
        auto* i = p.At<PRINTER_INFO_5W>(offset);
        i->pPrinterName = p.Str(f.name);
        i->pPortName = p.Str(f.port);
        i->Attributes = f.attributes;
        i->DeviceNotSelectedTimeout = 15000;
        i->TransmissionRetryTimeout = 45000;
        break;
    }
    }
}

// Zero marks a level that is not supported, and callers turn it into ERROR_INVALID_LEVEL. Levels 8
// and 9 are missing on purpose: GetPrinterW deals with them itself, and EnumPrintersW does not
// offer them.
size_t PrinterInfoSize(DWORD level) {
    switch (level) {
    case 1:
        return sizeof(PRINTER_INFO_1W);
    case 2:
        return sizeof(PRINTER_INFO_2W);
    case 4:
        return sizeof(PRINTER_INFO_4W);
    case 5:
        return sizeof(PRINTER_INFO_5W);
    default:
        return 0;
    }
}

void FillJobInfo(Spooler& s, Packer& p, size_t offset, const Job& j, DWORD position) {
    (void)s;
    auto* i = p.At<JOB_INFO_1W>(offset);
    i->JobId = j.record.id;
    i->pPrinterName = p.Str(j.record.printer);
    i->pMachineName = p.Str(u"\\\\" + ComputerName());
    i->pUserName = p.Str(j.user);
    i->pDocument = p.Str(j.record.document);
    i->pDatatype = p.Str(j.record.datatype);
    i->pStatus = nullptr;
    i->Status = j.status;
    i->Priority = 1;
    i->Position = position;
    i->TotalPages = j.record.pages;
    // There is no page-by-page progress: the count is 0 until the job is marked printed and the
    // full number after that.
    i->PagesPrinted = (j.status & JOB_STATUS_PRINTED) ? j.record.pages : 0;
    i->Submitted = j.submitted;
}

bool ValidDatatype(const WCHAR* t) {
    // No datatype is valid; StartDocPrinterW then records "RAW".
    if (!t || !t[0]) {
        return true;
    }
    std::u16string u = UpperString(t);
    // rfind with position 0 tests for a prefix. "raw [FF appended]" passes, as its upper-cased
    // form begins with "RAW [", and so does "NT EMF 1.008"; "RAWX" is refused.
    return u == u"RAW" || u.rfind(u"RAW [", 0) == 0 || u == u"TEXT" ||
           u.rfind(u"NT EMF 1.00", 0) == 0;
}

} // namespace
} // namespace vast::platform::spool

size_t vast::platform::PendingPrinterDataFaults() {
    spool::Spooler& s = spool::Sp();
    std::lock_guard<std::mutex> g(s.lock);
    return s.dataFaults.size() + s.dataReadFaults.size();
}
void vast::platform::ClearPrinterDataFaults() {
    spool::Spooler& s = spool::Sp();
    std::lock_guard<std::mutex> g(s.lock);
    s.dataFaults.clear();
    s.dataReadFaults.clear();
}

// --- Test hooks ----------------------------------------------------------------------

namespace vast::platform::spool {

bool DocumentCancelled(HANDLE printer) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    // The last error is put back after the lookup, so asking about a bad handle does not disturb
    // the caller's error.
    const DWORD saved = GetLastError();
    auto ph = handles::Get<PrinterHandle>(printer, PrinterKind());
    SetLastError(saved);
    if (!ph || ph->generation != s.generation || !ph->job) {
        return false;
    }
    auto it = s.jobs.find(ph->job);
    // True from the moment SetJobW, or a test through SetJobStatus, sets the deleting bit on the
    // handle's current job. Once the document is ended or aborted the handle has no job and the
    // answer is false.
    return it != s.jobs.end() && (it->second.status & JOB_STATUS_DELETING) != 0;
}

} // namespace vast::platform::spool

namespace vast::testing {

using namespace vast::platform::spool;

void AddPrinter(const PrinterFixture& printer) {
    {
        Spooler& s = Sp();
        std::lock_guard<std::mutex> g(s.lock);
        Load(s);
        bool replaced = false;
        // A printer of the same name in any case is replaced where it stands, so it keeps its
        // place in the enumeration. SeedRegistry then updates its name, port and driver but leaves
        // stored data alone.
        for (auto& p : s.printers) {
            if (vast::platform::EqualNoCase(p.name, printer.name)) {
                p = printer;
                SeedRegistry(p);
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            s.printers.push_back(printer);
            SeedRegistry(printer);
        }
    }
    // As the spooler does for a printer it creates, outside its lock (the
    // library opens the printer).
    if (printer.initialize) {
        InitializePrinter(printer.name);
    }
}

// Loads the printer's configuration library and sends it the initialize event. The path is copied
// out under the lock and the library is called without it, since the library may open the printer
// and so need the lock. FALSE when the printer is unknown, has no configuration file, the library
// does not load or lacks the entry point, or the event itself fails.
BOOL InitializePrinter(const std::u16string& name) {
    std::u16string config;
    {
        Spooler& s = Sp();
        std::lock_guard<std::mutex> g(s.lock);
        Load(s);
        const PrinterFixture* f = FindPrinter(s, name);
        if (!f || f->configFile.empty()) {
            return FALSE;
        }
        config = Join(f->driverFolder, f->configFile);
    }
    using PrinterEventProc = BOOL (*)(LPWSTR, INT, DWORD, LPARAM);
    HMODULE library = LoadLibraryW(config.c_str());
    if (!library) {
        return FALSE;
    }
    auto event = reinterpret_cast<PrinterEventProc>(GetProcAddress(library, "DrvPrinterEvent"));
    // The library's function takes a writable string, so it gets a copy and not the caller's
    // constant one.
    std::u16string printerName = name;
    const BOOL sent = event && event(printerName.data(), PRINTER_EVENT_INITIALIZE, 0, 0);
    FreeLibrary(library);
    return sent;
}

std::string PrinterFixturePath() {
    return FixturePath();
}

// Includes jobs that were printed, deleted or aborted, in ascending order of id, since jobs leave
// the map only on a reset.
std::vector<JobRecord> SpoolJobs() {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<JobRecord> out;
    for (auto& [id, j] : s.jobs) {
        out.push_back(j.record);
    }
    return out;
}

std::string JobFilePath(DWORD jobId) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.jobs.find(jobId);
    return it == s.jobs.end() ? std::string() : it->second.record.path;
}

// The path is fetched under the lock, but the file is read after its release. WritePrinter flushes
// every write, so the data of a job that is still open can be read too. An unknown job or a
// removed file gives no bytes.
std::vector<BYTE> JobData(DWORD jobId) {
    auto bytes = vast::platform::ReadHostFile(JobFilePath(jobId));
    return bytes ? std::vector<BYTE>(bytes->begin(), bytes->end()) : std::vector<BYTE>();
}

void ScriptWritePrinter(const std::vector<WriteStep>& steps) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    // Replaces what was left of an earlier script; an empty list ends the scripting.
    s.script.assign(steps.begin(), steps.end());
}

size_t ScriptedWritesLeft() {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    return s.script.size();
}

BOOL SetJobStatus(DWORD jobId, DWORD status) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.jobs.find(jobId);
    if (it == s.jobs.end() || !it->second.inQueue) {
        return FALSE;
    }
    // Sets the whole status and does not add to it. Setting JOB_STATUS_DELETING on an open job
    // makes its next write fail as cancelled, and setting JOB_STATUS_PRINTED makes EndDocPrinter
    // take it off the queue.
    it->second.status = status;
    return TRUE;
}

void FailNthPrinterDataWrite(DWORD error, unsigned n) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    // Stores the absolute number of the write that shall fail, with n = 1 meaning the next one.
    // After 4 writes, n = 2 stores 6, which the second write from now reaches.
    s.dataFaults.emplace_back(s.dataWrites + n, error);
}

void FailNthPrinterDataRead(DWORD error, unsigned n) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    s.dataReadFaults.emplace_back(s.dataReads + n, error);
}

size_t OpenPrinterCount() {
    return vast::handles::OpenCount(PrinterKind());
}

// Counts the SetJobW calls made with this job id and command, including those that went on to fail
// because the job was not in the queue.
unsigned JobControlCount(DWORD jobId, DWORD command) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.controls.find({jobId, command});
    return it == s.controls.end() ? 0 : it->second;
}

} // namespace vast::testing

// --- Printers --------------------------------------------------------------------------

using namespace vast::platform;
using namespace vast::platform::spool;

BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSW pDefault) {
    if (!phPrinter) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *phPrinter = nullptr;
    Spooler& s = Sp();
    std::unique_lock<std::mutex> g(s.lock);
    Load(s);
    DWORD want = pDefault ? pDefault->DesiredAccess : 0;
    auto h = std::make_shared<PrinterHandle>();
    h->generation = s.generation;
    if (!pPrinterName || !pPrinterName[0]) {
        // Rights that are not server rights are dropped silently. Asking for none gives the right
        // to enumerate.
        h->access = want ? want & (SERVER_ACCESS_ADMINISTER | SERVER_ACCESS_ENUMERATE)
                         : SERVER_ACCESS_ENUMERATE;
    } else {
        const PrinterFixture* f = FindPrinter(s, pPrinterName);
        if (!f) {
            return Fail(ERROR_INVALID_PRINTER_NAME);
        }
        // The generic rights are first translated into the printer's specific ones, so that the
        // comparison with the granted rights below sees real bits.
        if (want & GENERIC_ALL) {
            want |= PRINTER_ALL_ACCESS;
        }
        if (want & (GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE)) {
            want |= PRINTER_READ;
        }
        // MAXIMUM_ALLOWED is dropped and not expanded: alone it leaves 0, which the next step
        // turns into plain use.
        want &= ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | MAXIMUM_ALLOWED);
        if (want == 0) {
            want = PRINTER_ACCESS_USE;
        }
        DWORD granted = f->access;
        if (granted & PRINTER_ACCESS_ADMINISTER) {
            // The fixture lists only printer rights, while PRINTER_ALL_ACCESS also contains these
            // standard ones. Without adding them, even a user who may administer and use the
            // printer would be refused full access.
            granted |= DELETE | WRITE_DAC | WRITE_OWNER;
        }
        granted |= READ_CONTROL | SYNCHRONIZE;
        // One missing bit refuses the open. With only USE granted, PRINTER_ALL_ACCESS fails on the
        // administer bit, while a request for USE passes.
        if (want & ~granted) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        // The fixture's spelling of the name is kept, not the caller's, and no pointer to the
        // printer, because the list may change while the handle is open.
        h->printer = f->name;
        h->access = want;
    }
    HANDLE handle = vast::handles::Insert(PrinterKind(), h);
    if (!handle) {
        return FALSE;
    }
    *phPrinter = handle;
    return TRUE;
}

BOOL WINAPI ClosePrinter(HANDLE hPrinter) {
    return vast::handles::Close(hPrinter, PrinterKind());
}

BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf,
                        LPDWORD pcbNeeded) {
    if (!pcbNeeded) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbNeeded = 0;
    auto ph = GetHandle(hPrinter);
    if (!ph) {
        return FALSE;
    }
    // Levels 8 and 9 have the same layout, a single devmode pointer, so one structure serves both;
    // they differ in whose devmode it is.
    const bool devmodeLevel = Level == 8 || Level == 9;
    size_t fixed = devmodeLevel ? sizeof(PRINTER_INFO_9W) : PrinterInfoSize(Level);
    if (!fixed) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    // Locked only now, since GetHandle above takes the same lock itself.
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    const PrinterFixture* f = HandlePrinter(s, *ph);
    if (!f) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (devmodeLevel) {
        const std::vector<BYTE> devMode = Level == 8 ? PrinterDevmode(f->name) : UserDevmode(f->name);
        return PackInto(pPrinter, cbBuf, fixed, pcbNeeded, [&](Packer& p) {
            p.At<PRINTER_INFO_9W>(0)->pDevMode = reinterpret_cast<struct _devicemodeW*>(p.Bytes(devMode));
        });
    }
    return PackInto(pPrinter, cbBuf, fixed, pcbNeeded,
                    [&](Packer& p) { FillPrinterInfo(s, p, Level, 0, *f); });
}

BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
    auto ph = GetHandle(hPrinter);
    if (!ph) {
        return FALSE;
    }
    if (ph->printer.empty()) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (Level != 8 && Level != 9) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    if (Command != 0 || !pPrinter) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The devmode pointer sits in the same place for levels 8 and 9. Null is allowed only for
    // level 9, where it removes the user's devmode.
    const DEVMODEW* dm = reinterpret_cast<const PRINTER_INFO_9W*>(pPrinter)->pDevMode;
    if (dm && dm->dmSize < kSmallestDevmode) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::u16string name;
    {
        Spooler& s = Sp();
        std::lock_guard<std::mutex> g(s.lock);
        const PrinterFixture* f = HandlePrinter(s, *ph);
        if (!f) {
            return Fail(ERROR_INVALID_HANDLE);
        }
        // The name is copied, so the registry can be written after the lock is released.
        name = f->name;
    }
    LONG e = ERROR_SUCCESS;
    const auto* bytes = reinterpret_cast<const BYTE*>(dm);
    // The size comes from the devmode's own header: the public part plus the driver's private
    // bytes that follow it.
    const DWORD size = dm ? DWORD(dm->dmSize) + dm->dmDriverExtra : 0;
    if (Level == 8) {
        // Changing the default for everyone needs the administer right; level 9 touches only the
        // current user's registry and needs none.
        if (!CanAdminister(*ph)) {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (!dm) {
            return Fail(ERROR_INVALID_PARAMETER);
        }
        e = RegistrySetSystemValue(HKEY_LOCAL_MACHINE, PrinterKey(name), kDevModeValue, REG_BINARY,
                                   bytes, size);
    } else if (dm) {
        e = RegistrySetSystemValue(HKEY_CURRENT_USER, kUserDevModesKey, name, REG_BINARY, bytes,
                                   size);
    } else {
        e = RegistryDeleteSystemValue(HKEY_CURRENT_USER, kUserDevModesKey, name);
        // Removing a devmode the user never had counts as success, so clearing can be repeated.
        e = e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
    }
    return e == ERROR_SUCCESS ? TRUE : Fail(DWORD(e));
}

BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                          LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbNeeded = 0;
    *pcReturned = 0;
    size_t size = PrinterInfoSize(Level);
    if (!size) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    Load(s);
    std::vector<const PrinterFixture*> list;
    // Naming a server gives an empty list, because only the printers of this spooler are known.
    bool byName = (Flags & PRINTER_ENUM_NAME) && Name && Name[0];
    if (!byName) {
        for (const auto& p : s.printers) {
            bool network = p.attributes & PRINTER_ATTRIBUTE_NETWORK;
            // PRINTER_ENUM_NAME without a name means the local printers. Network printers appear
            // only with PRINTER_ENUM_CONNECTIONS, so a request with PRINTER_ENUM_LOCAL alone
            // leaves them out.
            if (((Flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_NAME)) && !network) ||
                ((Flags & PRINTER_ENUM_CONNECTIONS) && network)) {
                list.push_back(&p);
            }
        }
    }
    // The fixed records stand side by side at the start, record i at i * size, so the caller can
    // index them as an array. On failure the returned count stays 0.
    BOOL ok = PackInto(pPrinterEnum, cbBuf, list.size() * size, pcbNeeded, [&](Packer& p) {
        for (size_t i = 0; i < list.size(); ++i) {
            FillPrinterInfo(s, p, Level, i * size, *list[i]);
        }
    });
    if (ok) {
        *pcReturned = DWORD(list.size());
    }
    return ok;
}

BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                              DWORD cbBuf, LPDWORD pcbNeeded) {
    if (!pcbNeeded) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbNeeded = 0;
    auto ph = GetHandle(hPrinter);
    if (!ph) {
        return FALSE;
    }
    // Null and empty both mean the spooler's own environment; any other name must match it, in any
    // case.
    if (pEnvironment && pEnvironment[0] && !EqualNoCase(pEnvironment, kEnvironment)) {
        return Fail(ERROR_INVALID_ENVIRONMENT);
    }
    size_t fixed = Level == 1   ? sizeof(DRIVER_INFO_1W)
                   : Level == 2 ? sizeof(DRIVER_INFO_2W)
                   : Level == 3 ? sizeof(DRIVER_INFO_3W)
                                : 0;
    if (!fixed) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    // The printer is looked up again under this lock, as GetHandle has given its own back.
    const PrinterFixture* f = HandlePrinter(s, *ph);
    if (!f) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    return PackInto(pDriverInfo, cbBuf, fixed, pcbNeeded, [&](Packer& p) {
        if (Level == 1) {
            p.At<DRIVER_INFO_1W>(0)->pName = p.Str(f->driver);
            return;
        }
        // DRIVER_INFO_2W is the head of DRIVER_INFO_3W.
        auto* i = p.At<DRIVER_INFO_3W>(0);
        DRIVER_INFO_3W d{};
        d.cVersion = 3;
        d.pName = p.Str(f->driver);
        d.pEnvironment = p.Str(kEnvironment);
        d.pDriverPath = p.Str(Join(f->driverFolder, f->driverPath));
        d.pDataFile = p.Str(Join(f->driverFolder, f->dataFile));
        d.pConfigFile = p.Str(Join(f->driverFolder, f->configFile));
        if (Level == 3) {
            // Through OptStr, unlike the three files above, because the help file and the monitor
            // may be absent.
            d.pHelpFile = p.OptStr(Join(f->driverFolder, f->helpFile));
            std::u16string deps;
            // Each name gets its own zero: "a.dll" and "b.dll" become a.dll, 0, b.dll, 0, and the
            // string's own terminator closes the list.
            for (const auto& dep : f->dependentFiles) {
                deps += Join(f->driverFolder, dep);
                deps += u'\0';
            }
            d.pDependentFiles = deps.empty() ? nullptr : p.Str(deps); // ends in two zeros
            d.pMonitorName = p.OptStr(f->monitorName);
            d.pDefaultDataType = nullptr;
            *i = d;
        } else {
            // Level 2 has reserved only a DRIVER_INFO_2W. Assigning the whole structure would
            // write past that record, so just its head is copied.
            std::memcpy(static_cast<void*>(i), &d, sizeof(DRIVER_INFO_2W));
        }
    });
}

BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                       LPBYTE pDriverDirectory, DWORD cbBuf, LPDWORD pcbNeeded) {
    (void)pName;
    if (!pcbNeeded) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbNeeded = 0;
    if (pEnvironment && pEnvironment[0] && !EqualNoCase(pEnvironment, kEnvironment)) {
        return Fail(ERROR_INVALID_ENVIRONMENT);
    }
    if (Level != 1) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    // The size is in bytes and includes the terminator: the path has 40 characters, so (40 + 1) *
    // 2 = 82 bytes are needed. A call with no buffer fails but still learns this number.
    std::u16string dir = kDriverRoot;
    *pcbNeeded = DWORD((dir.size() + 1) * sizeof(WCHAR));
    if (!pDriverDirectory || cbBuf < *pcbNeeded) {
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(pDriverDirectory, dir.c_str(), *pcbNeeded);
    return TRUE;
}

// --- Printer data ------------------------------------------------------------------------

namespace {

// Checks handle, key name and rights for a printer-data call and builds the registry key. The
// error is returned as a code because the printer-data functions answer codes rather than TRUE or
// FALSE. A server handle is refused, since only printers have data here.
DWORD DataKey(HANDLE h, LPCWSTR pKeyName, std::u16string& key, bool write) {
    auto ph = GetHandle(h);
    if (!ph || ph->printer.empty()) {
        return ERROR_INVALID_HANDLE;
    }
    if (!pKeyName || !pKeyName[0] || pKeyName[0] == u'\\') {
        return ERROR_INVALID_PARAMETER;
    }
    // Only writing and deleting need the administer right; any printer handle may read.
    if (write && !CanAdminister(*ph)) {
        return ERROR_ACCESS_DENIED;
    }
    // Only the printer's name has its backslashes replaced. Those in pKeyName stay, so
    // "PrinterDriverData\Tray" reaches a subkey.
    key = PrinterKey(ph->printer) + u"\\" + pKeyName;
    return ERROR_SUCCESS;
}

// Counts a read or write of printer data; the error of an injected failure
// of this one, else 0.
DWORD TakeFault(std::vector<std::pair<uint64_t, DWORD>>& faults, uint64_t& count) {
    // The list and the counter arrive as references and are touched only after the lock is taken.
    // The count goes up before the comparison, so the first call is number 1.
    std::lock_guard<std::mutex> g(Sp().lock);
    return vast::platform::TakeInjectedFault(faults, ++count);
}

} // namespace

DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType,
                               LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded) {
    if (!pcbNeeded) {
        return ERROR_INVALID_PARAMETER;
    }
    *pcbNeeded = 0;
    std::u16string key;
    if (DWORD e = DataKey(hPrinter, pKeyName, key, false)) {
        return e;
    }
    // Counted only after the handle and key have passed, so a refused call does not use up an
    // injected failure.
    if (DWORD e = TakeFault(Sp().dataReadFaults, Sp().dataReads)) {
        return e;
    }
    DWORD size = nSize;
    LONG e = RegistryQuerySystemValue(HKEY_LOCAL_MACHINE, key, pValueName ? pValueName : u"", pType,
                                      pData, &size);
    if (e == ERROR_SUCCESS || e == ERROR_MORE_DATA) {
        *pcbNeeded = size;
        // RegQueryValueExW's convention is to succeed when asked for the size without a buffer,
        // but printer data answers ERROR_MORE_DATA then. For a 4-byte value, a null buffer and
        // nSize 0, the query succeeds with size 4; as 4 > 0, the caller gets ERROR_MORE_DATA and a
        // needed size of 4.
        if (size > nSize) {
            return ERROR_MORE_DATA;
        }
    }
    return DWORD(e);
}

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData,
                             DWORD nSize, LPDWORD pcbNeeded) {
    // The older call has no key argument and works on this fixed key, so both forms see the same
    // values.
    return GetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, pType, pData, nSize,
                             pcbNeeded);
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type,
                               LPBYTE pData, DWORD cbData) {
    std::u16string key;
    if (DWORD e = DataKey(hPrinter, pKeyName, key, true)) {
        return e;
    }
    // Null data is allowed only with a length of zero. A value name is required here, whereas
    // reading takes null as the unnamed value.
    if (!pValueName || (!pData && cbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    // Stands after the argument checks and before the registry write: a failed write changes
    // nothing, and a refused call is not counted.
    if (DWORD e = TakeFault(Sp().dataFaults, Sp().dataWrites)) {
        return e;
    }
    return DWORD(RegistrySetSystemValue(HKEY_LOCAL_MACHINE, key, pValueName, Type, pData, cbData));
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData,
                             DWORD cbData) {
    return SetPrinterDataExW(hPrinter, u"PrinterDriverData", pValueName, Type, pData, cbData);
}

DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
    std::u16string key;
    if (DWORD e = DataKey(hPrinter, pKeyName, key, true)) {
        return e;
    }
    if (!pValueName) {
        return ERROR_INVALID_PARAMETER;
    }
    // Deletions are not counted as writes, so they never use up a failure set by
    // FailNthPrinterDataWrite.
    return DWORD(RegistryDeleteSystemValue(HKEY_LOCAL_MACHINE, key, pValueName));
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
    return DeletePrinterDataExW(hPrinter, u"PrinterDriverData", pValueName);
}

// --- Documents --------------------------------------------------------------------------

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
    // One lock spans the checks, the choice of the id and the storing of the job, so two threads
    // cannot start a document on the same handle at once.
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, false, call)) {
        return 0;
    }
    if (Level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return 0;
    }
    auto* di = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
    if (!di) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!(call.handle->access & PRINTER_ACCESS_USE)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // A handle carries one open document at a time; a second start is refused until the first is
    // ended or aborted.
    if (call.handle->job) {
        auto it = s.jobs.find(call.handle->job);
        if (it != s.jobs.end() && it->second.record.state == JobRecord::Spooling) {
            SetLastError(ERROR_INVALID_PRINTER_STATE);
            return 0;
        }
    }
    if (!ValidDatatype(di->pDatatype)) {
        SetLastError(ERROR_INVALID_DATATYPE);
        return 0;
    }
    Job j;
    j.record.printer = call.handle->printer;
    j.record.document = di->pDocName ? di->pDocName : u"";
    j.record.datatype = di->pDatatype && di->pDatatype[0] ? di->pDatatype : u"RAW";
    j.record.outputFile = di->pOutputFile ? di->pOutputFile : u"";
    j.record.pages = 0;
    j.record.bytes = 0;
    j.record.state = JobRecord::Spooling;
    // Decides who may remove the file: a spool file goes with its job, while an output file named
    // by the caller is left in place when the job is aborted or deleted.
    j.ownsFile = j.record.outputFile.empty();
    DWORD id = 0;
    if (j.ownsFile) {
        // On failure CreateSpoolFile has already set the last error, so only 0 is returned.
        id = CreateSpoolFile(s, &j.record.path, &j.file);
        if (!id) {
            return 0;
        }
    } else {
        // An output file uses up a job id as well, though the id does not appear in its name.
        id = TakeJobId(s);
        j.record.path = ResolvePath(j.record.outputFile);
        // The folders of an output file the caller names are never created.
        j.file = std::fopen(j.record.path.c_str(), "wb");
        if (!j.file) {
            SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                             : ErrorFromErrno(errno));
            return 0;
        }
    }
    j.record.id = id;
    j.user = UserName();
    GetSystemTime(&j.submitted);
    // Stored only once the file is open, so a start that failed leaves no job behind and the
    // handle without a document.
    s.jobs[id] = std::move(j);
    call.handle->job = id;
    return id;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, true, call)) {
        return FALSE;
    }
    // Pages are counted when they begin; EndPagePrinter only checks that a document is open.
    ++call.job->record.pages;
    return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    return CheckDoc(s, hPrinter, true, call) ? TRUE : FALSE;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
    if (!pcWritten) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcWritten = 0;
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, true, call)) {
        return FALSE;
    }
    Job& j = *call.job;
    // Checked before anything is written, so a cancelled job stops growing at once. The
    // application must still end or abort it, which removes the spool file.
    if (j.status & JOB_STATUS_DELETING) {
        return Fail(ERROR_PRINT_CANCELLED);
    }
    // An empty write succeeds without a buffer and without taking a step from the script.
    if (cbBuf == 0) {
        return TRUE;
    }
    if (!pBuf) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    DWORD n = cbBuf;
    // A step either fails the call or caps it. With 100 bytes and maxBytes 30, 30 bytes are
    // written and the call succeeds with *pcWritten = 30, so a test can see whether the caller
    // sends the other 70.
    if (!s.script.empty()) {
        vast::testing::WriteStep step = s.script.front();
        s.script.pop_front();
        if (step.error) {
            return Fail(step.error);
        }
        n = std::min(n, step.maxBytes);
    }
    // Flushed on every call, so that a failing disk shows up in the write that met it and not at a
    // later one. A cap of 0 skips the file and succeeds with nothing written.
    if (n && (std::fwrite(pBuf, 1, n, j.file) != n || std::fflush(j.file) != 0)) {
        // A full disk is named as such, with its file; other failures are
        // write faults.
        const int e = errno;
        vast::NoteWriteFailure(j.record.path, e);
        return Fail(vast::NoRoom(e) ? ErrorFromErrno(e) : ERROR_WRITE_FAULT);
    }
    // Only reached when the whole piece was written and flushed; after a failure the job's byte
    // count and *pcWritten stay as they were.
    j.record.bytes += n;
    *pcWritten = n;
    return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, true, call)) {
        return FALSE;
    }
    Job& j = *call.job;
    // Released before anything can fail, so the handle can start a new document whatever the
    // outcome below.
    call.handle->job = 0;
    // A job cancelled while it was spooling is disposed of here, and ending it still counts as
    // success.
    if (j.status & JOB_STATUS_DELETING) {
        AbortJob(j);
        return TRUE;
    }
    // Closing may report a late write error. The stream is gone either way, so the pointer is
    // cleared and the job is marked as spooled even when the call then fails.
    bool ok = std::fclose(j.file) == 0;
    j.file = nullptr;
    j.status &= ~JOB_STATUS_SPOOLING;
    j.record.state = JobRecord::Spooled;
    // The job was marked printed before its document ended. SetJobW leaves such a job in the queue
    // while it is spooling, so it has to leave here.
    if (j.status & JOB_STATUS_PRINTED) {
        j.inQueue = false;
    }
    return ok ? TRUE : Fail(ERROR_WRITE_FAULT);
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, true, call)) {
        return FALSE;
    }
    // `job` is cleared on the handle only after this, though AbortJob leaves the Job in the map,
    // so call.job stays valid throughout.
    AbortJob(*call.job);
    call.handle->job = 0;
    return TRUE;
}

// --- Jobs ---------------------------------------------------------------------------------

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                    LPDWORD pcbNeeded) {
    if (!pcbNeeded) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbNeeded = 0;
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, false, call)) {
        return FALSE;
    }
    if (Level != 1) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    auto queue = QueueOf(s, call.handle->printer);
    auto at = std::find(queue.begin(), queue.end(), JobId);
    // A job that was printed or deleted, or that belongs to another printer, is not in this queue
    // and counts as an unknown id.
    if (at == queue.end()) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Indexing the map cannot add an entry here, because the id was just found in the queue under
    // the same lock.
    const Job& j = s.jobs[JobId];
    // Positions start at 1 and count only this printer's queued jobs.
    DWORD position = DWORD(at - queue.begin()) + 1;
    return PackInto(pJob, cbBuf, sizeof(JOB_INFO_1W), pcbNeeded,
                    [&](Packer& p) { FillJobInfo(s, p, 0, j, position); });
}

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob,
                      DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
    if (!pcbNeeded || !pcReturned) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    *pcbNeeded = 0;
    *pcReturned = 0;
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, false, call)) {
        return FALSE;
    }
    if (Level != 1) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    auto queue = QueueOf(s, call.handle->printer);
    // FirstJob counts from 0 and both limits are cut to the queue. With 5 jobs, FirstJob 3 and
    // NoJobs 10 give first = 3 and count = 2, at positions 4 and 5; FirstJob 9 gives first = 5 and
    // an empty, successful answer.
    size_t first = std::min<size_t>(FirstJob, queue.size());
    size_t count = std::min<size_t>(NoJobs, queue.size() - first);
    BOOL ok = PackInto(pJob, cbBuf, count * sizeof(JOB_INFO_1W), pcbNeeded, [&](Packer& p) {
        for (size_t k = 0; k < count; ++k) {
            FillJobInfo(s, p, k * sizeof(JOB_INFO_1W), s.jobs[queue[first + k]],
                        DWORD(first + k + 1));
        }
    });
    if (ok) {
        *pcReturned = DWORD(count);
    }
    return ok;
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
    (void)pJob;
    Spooler& s = Sp();
    std::lock_guard<std::mutex> g(s.lock);
    DocCall call;
    if (!CheckDoc(s, hPrinter, false, call)) {
        return FALSE;
    }
    if (Level > 4) {
        return Fail(ERROR_INVALID_LEVEL);
    }
    // Counted before the job is looked up, so tests also see commands sent for jobs that are
    // already gone.
    ++s.controls[{JobId, Command}];
    if (Command == JOB_CONTROL_DELETE || Command == JOB_CONTROL_CANCEL) {
        // A job that has printed left the queue, but its spool file stays
        // until the job is deleted.
        auto it = s.jobs.find(JobId);
        // Handles a printed job of this printer that has not been deleted yet. Once
        // JOB_STATUS_DELETED is set, a second delete no longer matches, goes on to the queue check
        // and fails with ERROR_INVALID_PARAMETER.
        if (it != s.jobs.end() && !it->second.inQueue &&
            (it->second.status & (JOB_STATUS_PRINTED | JOB_STATUS_DELETED)) == JOB_STATUS_PRINTED &&
            EqualNoCase(it->second.record.printer, call.handle->printer)) {
            if (it->second.ownsFile) {
                std::remove(it->second.record.path.c_str());
            }
            it->second.status |= JOB_STATUS_DELETED;
            return TRUE;
        }
    }
    auto queue = QueueOf(s, call.handle->printer);
    if (std::find(queue.begin(), queue.end(), JobId) == queue.end()) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Job& j = s.jobs[JobId];
    // A job still being written is only marked by the commands below; its file is open, and
    // EndDocPrinter finishes what the mark asks for.
    bool spooling = j.record.state == JobRecord::Spooling;
    switch (Command) {
    // A call without a command succeeds for a queued job and leaves its status alone.
    case 0:
        break;
    case JOB_CONTROL_PAUSE:
        j.status |= JOB_STATUS_PAUSED;
        break;
    case JOB_CONTROL_RESUME:
        j.status &= ~JOB_STATUS_PAUSED;
        break;
    // Both commands do the same. For a spooling job the bit makes WritePrinter fail with
    // ERROR_PRINT_CANCELLED and EndDocPrinter abort the job; the file is kept until then.
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
        j.status |= JOB_STATUS_DELETING;
        if (!spooling) {
            // A spooled job leaves the queue with its spool file, as the
            // spooler deletes a printed job's file; a file the caller named
            // stays.
            if (j.ownsFile && j.inQueue) {
                std::remove(j.record.path.c_str());
            }
            j.inQueue = false;
            j.status |= JOB_STATUS_DELETED;
        }
        break;
    case JOB_CONTROL_RESTART:
        j.status |= JOB_STATUS_RESTART;
        break;
    case JOB_CONTROL_SENT_TO_PRINTER:
        j.status |= JOB_STATUS_COMPLETE;
        break;
    case JOB_CONTROL_LAST_PAGE_EJECTED:
        // Once spooled, the job leaves the queue but keeps its spool file until it is deleted,
        // which the branch before the queue check takes care of. While it is still spooling, the
        // bit waits for EndDocPrinter.
        j.status |= JOB_STATUS_PRINTED;
        if (!spooling) {
            j.inQueue = false;
        }
        break;
    default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
    return TRUE;
}
