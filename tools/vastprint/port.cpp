// vastprint's port road (port.h).
#include "port.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "qztlnk.h"
#include "signals.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "vast/bytes.h"
#include "vast/host.h"

namespace vastprint {

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kStatusMonitorKey =
    u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers\\TQ-X8050\\Status Variables";
// The job record the status monitor receives: the spooler's job id and the
// pages printed so far; a record with job id 0 closes the job.
constexpr DWORD kJobInfoSize = 320;
constexpr DWORD kJobInfoIdOffset = 288;
constexpr DWORD kJobInfoPagesOffset = 292;
// How long the printer may take to report a job's end (real time).
constexpr auto kPrintedWait = std::chrono::seconds(60);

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
        while (std::chrono::steady_clock::now() < until && !CaughtSignal()) {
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

// How often a run waiting for a port tries it again and looks for a signal.
constexpr auto kPortRetry = std::chrono::milliseconds(50);

// A port taken for one run's job: runs at once in one root share the
// port's settings (which simulated printer it reaches), so each run holds
// the port from pointing it at its own printer until that printer has
// reported the job's end; the others wait their turn. The wait tries the
// lock without blocking, so that a signal (Ctrl-C) ends it: a blocking
// flock is restarted after the handler (SA_RESTART) and would wait on.
class PortHold {
  public:
    bool Take(const std::string& port, FILE* report, std::string* error) {
        const fs::path path =
            fs::path(vast::SandboxRoot()) / "system" / ("port-" + port + ".lock");
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        bool told = false;
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                break;
            }
            if (CaughtSignal()) {
                *error = "stopped while waiting for " + port;
                return false;
            }
            if (!told) {
                std::fprintf(report, "waiting for %s: another run prints on it\n", port.c_str());
                told = true;
            }
            std::this_thread::sleep_for(kPortRetry);
        }
        if (fd_ < 0 || !Held()) {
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
    // Whether the lock is this run's (a failed try leaves it another's).
    bool Held() const { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

    int fd_ = -1;
};

} // namespace

bool PrintThroughPort(const std::u16string& printerName, const std::string& port, DWORD job,
                      const std::u16string& document, const vastprint::Spool& spool,
                      size_t sides, const Settings& s, FILE* report, std::string* error) {
    const std::span<const uint8_t> bytes = spool.Bytes();
    PortHold hold;
    if (!hold.Take(port, report, error)) {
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
    // A job cancelled before it goes out is never sent: once sending has
    // begun the job goes whole, as a printer must never get half of one.
    if (CaughtSignal()) {
        host.ClosePort(handle);
        *error = "stopped before sending job " + std::to_string(job);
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
    if (pages != sides) {
        *error = "the printer printed " + std::to_string(pages) + " pages of a job of " +
                 std::to_string(sides) + " sides";
        return false;
    }
    if (!s.statusMonitor.empty() && !monitor.Finish()) {
        *error = "the status monitor did not see the end of job " + std::to_string(job);
        return false;
    }
    return true;
}

} // namespace vastprint
