// The language monitor's cost on the road of a job and in its reply parser.
//
// MonitorJob: a 100 MiB job through vastmon's StartDocPort, WritePort (64 KiB
// pieces) and EndDocPort to the printer simulator; PortMonitorJob, its
// yardstick, sends the same bytes through the port monitor alone. Both report
// throughput and the CPU time of the spooler's thread per MiB.
//
// ReplyByteByByte: a 64 KiB INQUIRE reply (its handler needs the whole reply)
// fed to the parser one byte per read: a byte that cannot end the reply only
// joins the held text, which is parsed once; ReplyInOneRead, its yardstick,
// feeds it at once.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LmEntry.h"
#include "LmPort.h"
#include "LmReplies.h"
#include "sandbox_dir.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

VAST_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

const std::u16string kPrinter = u"Corvane X8050";
const std::string kUel = "\x1B%-12345X";
constexpr size_t kJobBytes = 100u << 20;
constexpr size_t kPiece = 64 * 1024;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A sandbox with the printer on USB001, the status monitor's registration,
// the simulator and both monitors loaded.
struct Stack {
    std::string root = vastbench::TempDirectory();
    vast::sim::SimPrinter sim;
    std::unique_ptr<vast::spoolhost::SpoolHost> host;
    std::vector<BYTE> job;
    DWORD jobId = 0;

    bool Start() {
        vast::testing::SetSandboxRoot(root);
        DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
        if (!sim.Start() || !vast::spoolhost::SetSimulatorPort(u"USB001", sim.TcpPort())) {
            return false;
        }
        vast::testing::PrinterFixture p;
        p.name = kPrinter;
        p.port = u"USB001";
        p.driver = u"ORVEN TQ-X8050";
        p.monitorName = u"Status Monitor Language Monitor for ORVEN TQ-X8050";
        p.attributes = 0x840;
        vast::testing::AddPrinter(p);
        HKEY k = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers\\TQ-X8050\\Status Variables",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
        RegCloseKey(k);
        vast::spoolhost::Options o;
        o.languageMonitorEntry = InitializePrintMonitor2;
        host = std::make_unique<vast::spoolhost::SpoolHost>(o);
        if (!host->Load()) {
            return false;
        }
        std::string text = kUel + "@PJL ENTER LANGUAGE=KRNV\r\n";
        job.assign(text.begin(), text.end());
        job.resize(kJobBytes - kUel.size(), 0x5A);
        job.insert(job.end(), kUel.begin(), kUel.end());
        // A spooled job for the monitor to look up.
        HANDLE h = nullptr;
        std::u16string name = kPrinter, doc = u"Bench", type = u"RAW";
        OpenPrinterW(name.data(), &h, nullptr);
        DOC_INFO_1W info{doc.data(), nullptr, type.data()};
        jobId = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
        EndDocPrinter(h);
        ClosePrinter(h);
        return true;
    }

    ~Stack() {
        host.reset();
        sim.Stop();
        DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
        vast::testing::SetSandboxRoot("");
        std::filesystem::remove_all(root);
    }
};

void Report(benchmark::State& state, double cpuMs) {
    const double mib = double(kJobBytes) / double(1u << 20) * double(state.iterations());
    state.SetBytesProcessed(int64_t(kJobBytes) * state.iterations());
    state.counters["cpu_ms_per_MiB"] = cpuMs / mib;
}

void MonitorJob(benchmark::State& state) {
    Stack s;
    if (!s.Start()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    HANDLE port = s.host->OpenPort(u"USB001", kPrinter);
    double cpu = 0;
    for (auto _ : state) {
        s.sim.ClearInput();
        double before = ThreadCpuMs();
        auto r = s.host->PrintJob(port, kPrinter, s.jobId, u"Bench", s.job, kPiece);
        cpu += ThreadCpuMs() - before;
        if (!r.ok) {
            state.SkipWithError("the job failed");
            break;
        }
    }
    Report(state, cpu);
}
BENCHMARK(MonitorJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void PortMonitorJob(benchmark::State& state) {
    Stack s;
    if (!s.Start()) {
        state.SkipWithError("the stack did not start");
        return;
    }
    const MONITOR2* pm = s.host->PortMonitor();
    std::u16string name = u"USB001", printer = kPrinter, doc = u"Bench", type = u"RAW";
    HANDLE port = nullptr;
    if (!pm->pfnOpenPort(s.host->PortMonitorHandle(), name.data(), &port)) {
        state.SkipWithError("the port did not open");
        return;
    }
    DOC_INFO_1W info{doc.data(), nullptr, type.data()};
    double cpu = 0;
    for (auto _ : state) {
        s.sim.ClearInput();
        double before = ThreadCpuMs();
        pm->pfnStartDocPort(port, printer.data(), s.jobId, 1, reinterpret_cast<LPBYTE>(&info));
        for (size_t at = 0; at < s.job.size();) {
            DWORD n = DWORD(std::min(kPiece, s.job.size() - at)), written = 0;
            if (!pm->pfnWritePort(port, s.job.data() + at, n, &written)) {
                state.SkipWithError("a write failed");
                break;
            }
            at += written;
        }
        pm->pfnEndDocPort(port);
        cpu += ThreadCpuMs() - before;
    }
    pm->pfnClosePort(port);
    Report(state, cpu);
}
BENCHMARK(PortMonitorJob)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// --- The reply parser ------------------------------------------------------------

std::string BigReply() {
    std::string reply = "@PJL INQUIRE OUTBIN\r\n";
    while (reply.size() < 64 * 1024 - 16) {
        reply += "OUTTRAY2 [FILL]\r\n";
    }
    return reply + "\f";
}

// A port record of its own for the parser.
struct ParserPort {
    LmPort* port = nullptr;
    ParserPort() {
        DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
        LmEnterLock(nullptr);
        port = LmCreatePort(u"USB001", nullptr);
        LmLeaveLock(nullptr);
        if (port) {
            port->kind = LM_KIND_ANY | LM_KIND_USB;
        }
    }
    ~ParserPort() {
        LmEnterLock(nullptr);
        if (port) {
            LmDestroyPort(port);
        }
        LmLeaveLock(nullptr);
        DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
    }
};

void FeedReply(benchmark::State& state, size_t piece) {
    ParserPort p;
    if (!p.port) {
        state.SkipWithError("no port record");
        return;
    }
    const std::string reply = BigReply();
    LmWaitPortMutex(p.port); // the parser is the reader's, who holds the port mutex
    for (auto _ : state) {
        for (size_t at = 0; at < reply.size(); at += piece) {
            DWORD n = DWORD(std::min(piece, reply.size() - at)), flags = 0;
            LmFeedReplyText(p.port, reply.data() + at, n, nullptr, TRUE, &flags, FALSE);
        }
        DWORD flags = 0;
        LmFeedReplyText(p.port, "", 0, nullptr, TRUE, &flags, FALSE); // the read that ends it
        if (p.port->keptLength || p.port->parser->state != LM_PARSER_BETWEEN) {
            state.SkipWithError("the reply was not parsed whole");
            break;
        }
    }
    LmReleasePortMutex(p.port);
    state.SetBytesProcessed(int64_t(reply.size()) * state.iterations());
}

void ReplyByteByByte(benchmark::State& state) {
    FeedReply(state, 1);
}
BENCHMARK(ReplyByteByByte)->Unit(benchmark::kMillisecond)->Iterations(1);

void ReplyInOneRead(benchmark::State& state) {
    FeedReply(state, 64 * 1024);
}
BENCHMARK(ReplyInOneRead)->Unit(benchmark::kMicrosecond);

} // namespace
