// The language monitor between the spooler's host and a printer simulator:
// the monitor's code linked in (so its records can be inspected), the
// stand-in port monitor loaded by name, the simulator on threads of its own,
// the status monitor's library, and one printer of the supported model on
// USB001 registered with the status monitor. The clock runs 1,000 times as
// fast as real time, so the monitor's seconds pass in milliseconds, unless a
// test runs it by hand (UseManualClock): then the spooler's calls below run
// on a thread of their own while the test drives the clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "LmDevice.h"
#include "LmEntry.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmRecords.h"
#include "qztlnk.h"
#include "sandbox.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_monitor.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

VAST_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace lmtest {

inline const std::u16string kPrinter = u"Corvane X8050";
inline const std::u16string kDriver = u"ORVEN TQ-X8050";
inline const std::u16string kMonitorName = u"Status Monitor Language Monitor for ORVEN TQ-X8050";
inline const std::string kUel = "\x1B%-12345X";

// Waits, bounded (10 s of real time), until another thread has made a
// condition true.
inline bool Eventually(const std::function<bool()>& condition) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Every thread of the process but the calling one, and of the process
// `other` when it is not 0, by id: its scheduling state and how often it
// has been switched out. False when one cannot be read.
inline bool ThreadStates(std::map<std::string, std::pair<char, long>>& out, pid_t other = 0) {
    out.clear();
    const std::string self = std::to_string(long(::gettid()));
    std::error_code ec;
    std::vector<std::filesystem::path> tasks;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (entry.path().filename().string() != self) {
            tasks.push_back(entry.path());
        }
    }
    if (other) {
        const auto dir = std::filesystem::path("/proc") / std::to_string(long(other)) / "task";
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            tasks.push_back(entry.path());
        }
    }
    for (const auto& task : tasks) {
        std::ifstream stat(task / "stat");
        std::string line;
        if (!std::getline(stat, line)) {
            continue; // it has just ended
        }
        size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) {
            return false;
        }
        std::ifstream status(task / "status");
        long switches = 0;
        for (std::string l; std::getline(status, l);) {
            if (l.find("ctxt_switches:") != std::string::npos) {
                switches += std::atol(l.c_str() + l.find(':') + 1);
            }
        }
        out[task.string()] = {line[close + 2], switches};
    }
    return !ec;
}
// The process (and `other`) stands still: every other thread is blocked
// (sleeping in the kernel), and none of them ran between two looks.
inline bool ProcessAtRest(pid_t other = 0) {
    std::map<std::string, std::pair<char, long>> first, second;
    auto blocked = [](const auto& states) {
        for (const auto& [id, state] : states) {
            if (state.first != 'S') {
                return false;
            }
        }
        return true;
    };
    return ThreadStates(first, other) && blocked(first) && ThreadStates(second, other) &&
           first == second;
}

// A text of n copies of s: values at the length their fields hold.
inline std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

inline std::vector<BYTE> Bytes(const std::string& s) {
    return std::vector<BYTE>(s.begin(), s.end());
}
inline std::string Text(const std::vector<BYTE>& b) {
    return std::string(b.begin(), b.end());
}

// A job as the driver writes it: UEL, its PJL lines, page data, UEL.
inline std::string DriverJob(const std::string& pages = std::string(3000, '\x5A')) {
    return kUel + "@PJL COMMENT job\r\n@PJL ENTER LANGUAGE=KRNV\r\n" + pages + kUel;
}

class MonitorTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        vast::testing::SetClockSpeed(1000);
        DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
        QztTestReset();
        ASSERT_TRUE(sim.Start());
        for (const char16_t* p : {u"USB001", u"LPT1", u"QKUSB1", u"COM1", u"USB002"}) {
            ASSERT_TRUE(vast::spoolhost::SetSimulatorPort(p, sim.TcpPort()));
        }
        AddPrinter(kPrinter, u"USB001", kDriver);
        RegisterWithStatusMonitor(u"TQ-X8050");
        vast::spoolhost::Options o;
        o.languageMonitorEntry = InitializePrintMonitor2;
        o.maxEmptyWrites = 50;
        host = std::make_unique<vast::spoolhost::SpoolHost>(o);
        ASSERT_TRUE(host->Load()) << GetLastError();
    }

    void TearDown() override {
        vast::testing::SetManualClock(false); // closing the ports sleeps
        host.reset();
        sim.Stop();
        QztTestReset();
        DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
        SandboxTest::TearDown();
    }

    static void AddPrinter(const std::u16string& name, const std::u16string& port,
                           const std::u16string& driver, DWORD attributes = 0x840) {
        vast::testing::PrinterFixture p;
        p.name = name;
        p.port = port;
        p.driver = driver;
        p.monitorName = kMonitorName;
        p.attributes = attributes;
        vast::testing::AddPrinter(p);
    }

    // The status monitor knows the driver (with or without "ORVEN ").
    static void RegisterWithStatusMonitor(const std::u16string& driverKey) {
        std::u16string path =
            u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers\\" + driverKey + u"\\Status Variables";
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }

    // A spooled job of the printer, as an application leaves it in the queue.
    static DWORD SpoolJob(const std::u16string& printer, const std::string& data,
                          const std::u16string& document = u"Report") {
        HANDLE h = nullptr;
        std::u16string name = printer, doc = document, type = u"RAW";
        EXPECT_TRUE(OpenPrinterW(name.data(), &h, nullptr));
        DOC_INFO_1W info{doc.data(), nullptr, type.data()};
        DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        DWORD written = 0;
        WritePrinter(h, const_cast<char*>(data.data()), DWORD(data.size()), &written);
        EndDocPrinter(h);
        ClosePrinter(h);
        return id;
    }

    // The spooler's status bits of a job; 0xFFFFFFFF when it left the queue.
    static DWORD JobStatus(const std::u16string& printer, DWORD id) {
        HANDLE h = nullptr;
        std::u16string name = printer;
        if (!OpenPrinterW(name.data(), &h, nullptr)) {
            return 0xFFFFFFFFu;
        }
        BYTE buffer[2048];
        DWORD needed = 0;
        BOOL ok = GetJobW(h, id, 1, buffer, sizeof(buffer), &needed);
        ClosePrinter(h);
        return ok ? reinterpret_cast<JOB_INFO_1W*>(buffer)->Status : 0xFFFFFFFFu;
    }

    // The clock runs by hand from now on: the spooler's calls below, and
    // Eventually, drive it.
    void UseManualClock() {
        vast::testing::SetManualClock(true);
        manual_ = true;
    }
    // A call of the spooler's (or of a command) as its thread makes it.
    template <class F> auto Call(F f) -> decltype(f()) { return manual_ ? OnClock(f) : f(); }
    // Waits until another thread has made a condition true, driving the
    // clock when it runs by hand.
    bool Eventually(const std::function<bool()>& condition) {
        return manual_ ? DriveClockUntil(condition) : lmtest::Eventually(condition);
    }

    HANDLE Open(const std::u16string& port = u"USB001", const std::u16string& printer = kPrinter) {
        HANDLE h = Call([&] { return host->OpenPort(port, printer); });
        EXPECT_NE(h, nullptr) << "error " << GetLastError();
        return h;
    }
    BOOL ClosePort(HANDLE port) {
        return Call([&] { return host->ClosePort(port); });
    }

    static LmPort* PortOf(HANDLE h) { return LmPortFromHandle(h); }

    // The monitor's internals from the test's thread, with the locks their
    // own callers hold: a status read under the port mutex, anything the
    // port's lock guards under that lock.
    BOOL ReadStatus(LmPort* p) {
        return Call([&] {
            LmWaitPortMutex(p);
            BOOL ok = LmRefreshDeviceStatus(p);
            LmReleasePortMutex(p);
            return ok;
        });
    }
    // (On the clock: a monitor thread may sleep holding the lock.)
    template <class F> auto Locked(LmPort* p, F f) -> decltype(f()) {
        return Call([&] {
            LmEnterLock(p);
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                LmLeaveLock(p);
            } else {
                auto result = f();
                LmLeaveLock(p);
                return result;
            }
        });
    }
    // Anything the port mutex guards, under the mutex.
    template <class F> auto UnderMutex(LmPort* p, F f) -> decltype(f()) {
        return Call([&] {
            LmWaitPortMutex(p);
            if constexpr (std::is_void_v<decltype(f())>) {
                f();
                LmReleasePortMutex(p);
            } else {
                auto result = f();
                LmReleasePortMutex(p);
                return result;
            }
        });
    }
    bool Linked(LmPort* p, const std::u16string& printer) {
        return Locked(p, [&] { return LmFindLinkByName(printer.c_str(), p) != nullptr; });
    }
    bool SentJobs(LmPort* p) {
        return Locked(p, [&] { return p->sentHead != nullptr; });
    }

    // Prints one job through a port; the spooler's job id comes back.
    vast::spoolhost::JobResult Print(HANDLE port, const std::string& data, DWORD* jobId = nullptr,
                                     size_t chunk = 4096,
                                     const std::u16string& printer = kPrinter) {
        DWORD id = SpoolJob(printer, data);
        if (jobId) {
            *jobId = id;
        }
        return Call(
            [&] { return host->PrintJob(port, printer, id, u"Report", Bytes(data), chunk); });
    }

    // StartDocPort of a spooled job, as the spooler's port thread calls it.
    BOOL StartDoc(HANDLE port, DWORD jobId) {
        std::u16string printer = kPrinter, doc = u"Report", type = u"RAW";
        DOC_INFO_1W info{doc.data(), nullptr, type.data()};
        return Call([&] {
            return host->Monitor()->pfnStartDocPort(port, printer.data(), jobId, 1,
                                                    reinterpret_cast<LPBYTE>(&info));
        });
    }
    BOOL EndDoc(HANDLE port) {
        return Call([&] { return host->Monitor()->pfnEndDocPort(port); });
    }
    // WritePort until every byte is taken (the rest again after a short write).
    void WriteAll(HANDLE port, const std::string& data) {
        std::vector<BYTE> bytes = Bytes(data);
        DWORD done = 0;
        Call([&] {
            for (int calls = 0; done < bytes.size() && calls < 1000; ++calls) {
                DWORD w = 0;
                ASSERT_TRUE(host->Monitor()->pfnWritePort(port, bytes.data() + done,
                                                          DWORD(bytes.size() - done), &w));
                done += w;
            }
        });
        ASSERT_EQ(done, bytes.size());
    }

    // A status variable as the status monitor holds it.
    static std::vector<BYTE> Published(const char* name, const std::u16string& printer = kPrinter) {
        DWORD needed = 0;
        if (!QztTestGetVariable(printer.c_str(), name, nullptr, 0, &needed)) {
            return {};
        }
        std::vector<BYTE> v(needed);
        QztTestGetVariable(printer.c_str(), name, v.data(), needed, &needed);
        return v;
    }
    static std::vector<DWORD> Words(const std::vector<BYTE>& v) {
        std::vector<DWORD> w;
        for (size_t i = 0; i + 4 <= v.size(); i += 4) {
            w.push_back(vast::load_le32(v.data() + i));
        }
        return w;
    }

    // What a value name through GetPrinterDataFromPort answered.
    struct Answer {
        BOOL ok = FALSE;
        DWORD error = 0;
        DWORD returned = 0;
        std::vector<BYTE> data;
        LONG Dword() const { return data.size() >= 4 ? LONG(vast::load_le32(data.data())) : -99; }
    };
    // Asks for a value name with a buffer of `size` bytes (filled with 0xEE).
    Answer Ask(HANDLE port, std::u16string name, DWORD size = 4) {
        Answer a;
        a.data.assign(size, 0xEE);
        a.returned = 0xFFFFFFFFu;
        Call([&] {
            SetLastError(0);
            a.ok = host->Monitor()->pfnGetPrinterDataFromPort(
                port, 0, name.data(), nullptr, 0,
                size ? reinterpret_cast<LPWSTR>(a.data.data()) : nullptr, size, &a.returned);
            a.error = GetLastError();
        });
        return a;
    }

    // The job records a printer's PrintingJobInfo2 was given: {job id, pages}.
    static std::vector<std::vector<DWORD>> JobInfoHistory() {
        std::vector<std::vector<DWORD>> all;
        for (DWORD i = 0;; ++i) {
            BYTE b[320];
            DWORD n = 0;
            if (!QztTestUpdateHistory(kPrinter.c_str(), "PrintingJobInfo2", i, b, sizeof(b), &n)) {
                return all;
            }
            EXPECT_EQ(n, 320u);
            all.push_back({vast::load_le32(b + 288), vast::load_le32(b + 292)});
        }
    }

    // --- The manual clock --------------------------------------------------------
    // With the clock run by hand (SetManualClock), a test drives it through
    // the helpers below. The clock moves on only while every other thread of
    // the process is blocked — the spooler's call, the monitor's threads and
    // the simulator's alike, whether in a timed wait, on a lock or reading a
    // socket — and then to the earliest deadline of the timed waits. So a
    // wait (for the port mutex, say) never times out while the thread it
    // waits for is still at work, and the monitor's rounds and pauses come in
    // clock order however loaded the machine is.

    // One step of the clock when the process (and restAlso, a process the
    // test runs beside it) stands still. False when it does not, or no thread
    // waits on the clock.
    static bool StepClock() {
        uint64_t ms = 0;
        if (!ProcessAtRest(restAlso) || !vast::testing::NextTimedWait(&ms)) {
            return false;
        }
        if (ms > 0) {
            vast::testing::AdvanceClock(ms);
        }
        return true;
    }
    // Drives the clock until `done` holds (10 s of real time at most).
    static bool DriveClockUntil(const std::function<bool()>& done) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            if (!StepClock()) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
        return true;
    }
    // Runs `call` as the spooler's thread would while this thread drives the
    // clock; what it returned and its last error come back.
    template <class F> auto OnClock(F call) -> decltype(call()) {
        if constexpr (std::is_void_v<decltype(call())>) {
            RunOnClock(call);
        } else {
            decltype(call()) result{};
            RunOnClock([&] { result = call(); });
            return result;
        }
    }
    void RunOnClock(const std::function<void()>& call) {
        std::atomic<bool> done{false};
        DWORD error = 0;
        std::thread spooler([&] {
            call();
            error = GetLastError();
            done = true;
        });
        if (!DriveClockUntil([&] { return done.load(); })) {
            ADD_FAILURE() << "the spooler's call did not end on the clock; letting it run";
            vast::testing::SetManualClock(false);
        }
        spooler.join();
        SetLastError(error); // the call's last error, as its caller would see it
    }
    // Eventually, with the clock driven while the condition waits.
    static bool EventuallyOnClock(const std::function<bool()>& condition) {
        return DriveClockUntil(condition);
    }
    // Waits until the process stands still with the next deadline at least
    // `ms` away (a worker's round wait); shorter pauses on the way pass.
    static bool AtRestUntilAWaitOf(uint64_t ms = 2000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            uint64_t next = 0;
            if (!ProcessAtRest(restAlso)) {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            } else if (!vast::testing::NextTimedWait(&next) || next >= ms) {
                return true;
            } else {
                vast::testing::AdvanceClock(next);
            }
        }
        return false;
    }

    vast::sim::SimPrinter sim;
    std::unique_ptr<vast::spoolhost::SpoolHost> host;
    static inline pid_t restAlso = 0;

  private:
    bool manual_ = false;
};

// A test with USB001 open for the printer.
class PortTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        handle = Open();
        port = PortOf(handle);
        ASSERT_NE(port, nullptr);
    }
    HANDLE handle = nullptr;
    LmPort* port = nullptr;
};

} // namespace lmtest
