// The soak: 200 jobs through the language monitor to the printer simulator
// running as a process of its own, with random faults scripted before each
// job (stalls, short writes, disconnects, split and garbage replies, the
// printer off and on again). The clock runs by hand and moves on only while
// both processes stand still. What the printer received is exactly the
// delivered jobs, each with its header and trailer, in order, and of each
// failed job at most a part from its start: nothing lost, repeated or stray.
// Every delivered job is confirmed once, and nothing is left behind.
#include "lm_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include "vast/handles.h"

extern char** environ;

namespace {

using namespace lmtest;

// The simulator program, steered through its standard input.
class SimProcess {
  public:
    ~SimProcess() { Stop(); }

    bool Start(const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) {
            return false;
        }
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string exe = vast::testing::BinaryDir() + "/bin/simprinter";
        std::vector<std::string> all = {exe};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        int rc = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
        if (rc != 0) {
            pid_ = 0;
            return false;
        }
        char line[64];
        port_ = std::fgets(line, sizeof(line), from_) ? uint16_t(std::atoi(line)) : 0;
        return port_ != 0;
    }

    uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }

    bool Command(const std::string& command) {
        std::fprintf(to_, "%s\n", command.c_str());
        std::fflush(to_);
        char line[64];
        return std::fgets(line, sizeof(line), from_) && std::strncmp(line, "ok", 2) == 0;
    }

    // Ends the program (it writes its capture) and waits for it.
    bool Stop() {
        if (pid_ <= 0) {
            return false;
        }
        std::fputs("quit\n", to_);
        std::fclose(to_);
        std::fclose(from_);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    pid_t pid_ = 0;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
    uint16_t port_ = 0;
};

struct SentJob {
    DWORD id;
    bool ok;
    std::string body; // the job after its UEL, as the printer gets it
};

class Soak : public MonitorTest {
  protected:
    void TearDown() override {
        restAlso = 0;
        MonitorTest::TearDown();
    }
};

// The length of the longest common start of two texts.
size_t CommonStart(const std::string& a, size_t at, const std::string& b) {
    size_t n = 0;
    while (at + n < a.size() && n < b.size() && a[at + n] == b[n]) {
        ++n;
    }
    return n;
}

TEST_F(Soak, TwoHundredJobsWithFaultsLoseAndRepeatNothing) {
    const std::string capturePath = HostFile("soak-capture.bin");
    SimProcess printer;
    ASSERT_TRUE(printer.Start({"--speed", "1000", "--commands", "--capture", capturePath}));
    ASSERT_TRUE(vast::spoolhost::SetSimulatorPort(u"USB001", printer.Port()));
    restAlso = printer.Pid();
    UseManualClock();
    const size_t handlesBefore = vast::handles::OpenCount();
    const size_t threadsBefore = vast::testing::LiveThreads();
    HANDLE port = Open();
    ASSERT_NE(port, nullptr);

    std::mt19937 rng(27);
    auto chance = [&](unsigned percent) { return rng() % 100 < percent; };
    auto pick = [&](uint64_t lo, uint64_t hi) {
        return std::to_string(lo + rng() % (hi - lo + 1));
    };
    std::vector<SentJob> jobs;
    for (int k = 0; k < 200; ++k) {
        std::string pages(200 + rng() % 6000, char('A' + k % 26));
        std::string body = "@PJL COMMENT soak job " + std::to_string(k) +
                           "\r\n@PJL ENTER LANGUAGE=KRNV\r\n" + pages + kUel;
        ASSERT_TRUE(printer.Command("clear"));
        if (chance(25)) {
            ASSERT_TRUE(printer.Command("fault stall " + pick(1, 40) + " " + pick(1, 4) + " 0"));
        }
        if (chance(10)) {
            ASSERT_TRUE(printer.Command("fault short " + pick(1, 20) + " " + pick(1, 3) + " " +
                                        pick(0, 500)));
        }
        if (chance(10)) {
            ASSERT_TRUE(printer.Command("fault partial " + pick(1, 20) + " 1 " + pick(0, 500)));
        }
        if (chance(15)) {
            ASSERT_TRUE(printer.Command("fault split " + pick(1, 15) + " 1 " + pick(1, 40)));
        }
        if (chance(15)) {
            ASSERT_TRUE(printer.Command("fault garbage " + pick(1, 15) + " 1 " + pick(1, 80)));
        }
        if (chance(8)) { // off as the job comes, on again a few requests later
            ASSERT_TRUE(printer.Command("fault off 1 " + pick(1, 10) + " 0"));
        }
        if (chance(6)) { // the line drops while the job goes out
            ASSERT_TRUE(
                printer.Command("fault disconnect-at-byte " + pick(1, 136 + body.size()) + " 1 0"));
        }
        DWORD id = 0;
        auto r = Print(port, kUel + body, &id, 512 + rng() % 8000);
        jobs.push_back({id, r.ok, body});
    }
    // The last confirmations come in; then the port closes.
    EXPECT_TRUE(Eventually([&] {
        LmPort* p = PortOf(port);
        return !LmHasFlag(p, LM_PF_THREAD_RUNNING) && !SentJobs(p);
    }));
    EXPECT_TRUE(ClosePort(port));
    EXPECT_EQ(LmPortListHead(), nullptr);
    EXPECT_TRUE(Eventually([&] { return vast::testing::LiveThreads() == threadsBefore; }));
    EXPECT_TRUE(Eventually([&] { return vast::handles::OpenCount() == handlesBefore; }));
    ASSERT_TRUE(printer.Stop());

    std::ifstream in(capturePath, std::ios::binary);
    const std::string capture((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    const std::string start = kUel + "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n"
                                     "@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n@PJL JOB NAME=\"";
    const std::string ustatusOff = kUel + "@PJL USTATUSOFF\r\n" + kUel;
    unsigned delivered = 0;
    size_t at = 0;
    // Between jobs the printer may be told to stop its status reports.
    auto passUstatusOff = [&] {
        while (capture.compare(at, ustatusOff.size(), ustatusOff) == 0) {
            at += ustatusOff.size();
        }
    };
    for (size_t k = 0; k < jobs.size(); ++k) {
        const SentJob& j = jobs[k];
        // Every job leaves the spooler's queue; a delivered one is confirmed once.
        EXPECT_EQ(JobStatus(kPrinter, j.id), 0xFFFFFFFFu) << "job " << k;
        passUstatusOff();
        // The job as it goes out whole, named by the id on its JOB line.
        std::string id = capture.compare(at, start.size(), start) == 0
                             ? capture.substr(at + start.size(), 24)
                             : std::string(24, '?');
        const std::string whole =
            start + id + "\"\r\n" + j.body + "@PJL EOJ NAME=\"" + id + "\"\r\n" + kUel;
        const size_t same = CommonStart(capture, at, whole);
        if (j.ok) {
            ++delivered;
            EXPECT_EQ(vast::testing::JobControlCount(j.id, JOB_CONTROL_LAST_PAGE_EJECTED), 1u)
                << "job " << k;
            ASSERT_EQ(same, whole.size())
                << "job " << k << " at " << at << ": "
                << capture.substr(at + same, std::min<size_t>(80, capture.size() - at - same));
        }
        at += same; // of a failed job, what went out of it from its start
    }
    passUstatusOff();
    EXPECT_EQ(at, capture.size()) << "stray after the last job: " << capture.substr(at, 200);
    // The faults leave most jobs delivered.
    EXPECT_GE(delivered, 150u);
}

// Jobs on the fast clock while another thread sends every kind of command
// the status monitor sends: the queries, GetPJL, refresh, the ToolBox
// commands and sessions, polling switched on and off. What the printer got
// is, between each job's JOB and EOJ lines, that job's data and nothing
// else; each job is confirmed exactly once; the port leaves no handle or
// thread behind. Each seed runs on its own (under ThreadSanitizer too).
class CommandsBesideJobs : public MonitorTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(CommandsBesideJobs, NothingButTheJobBetweenItsJobAndEojLines) {
    const std::string pageCount = kUel + "@PJL INFO PAGECOUNT\r\n" + kUel;
    auto hold = [](const char* name, const std::string& text) {
        QztTestSetVariable(kPrinter.c_str(), name, text.c_str(), DWORD(text.size() + 1));
    };
    hold("RefreshStatus", "DisplayLang");
    hold("TBValue", pageCount);
    hold("TBValue2", pageCount);
    hold("ToolBoxUstatusRead", pageCount);
    const size_t handlesBefore = vast::handles::OpenCount();
    const size_t threadsBefore = vast::testing::LiveThreads();
    HANDLE port = Open();
    ASSERT_NE(port, nullptr);

    const std::u16string printer(kPrinter);
    std::u16string getPjl = u"GetPJL:";
    {
        std::string bytes = pageCount + '\0';
        if (bytes.size() % 2) {
            bytes += '\0';
        }
        for (size_t i = 0; i < bytes.size(); i += 2) {
            getPjl += char16_t(BYTE(bytes[i]) | BYTE(bytes[i + 1]) << 8);
        }
    }
    const std::vector<std::u16string> commands = {
        u"LM_ServiceTag",
        u"LM_DisplayLang",
        getPjl,
        u"Refresh:" + printer,
        u"ToolBox:" + printer,
        u"ToolBox2:" + printer,
        u"ToolBoxUstatusStart:" + printer, // a session: read, then end
        u"Wake Up",
        u"Stop Polling",
        u"Suspend",
        u"LM_SysName",
    };
    std::atomic<bool> jobsDone{false};
    std::atomic<unsigned> sent{0};
    std::thread commander([&] {
        std::mt19937 rng(GetParam() * 7919u + 1);
        auto ask = [&](const std::u16string& name) {
            std::vector<BYTE> out(64, 0);
            DWORD returned = 0;
            std::u16string n = name;
            host->Monitor()->pfnGetPrinterDataFromPort(port, 0, n.data(), nullptr, 0,
                                                       reinterpret_cast<LPWSTR>(out.data()),
                                                       DWORD(out.size()), &returned);
        };
        while (!jobsDone) {
            const std::u16string& c = commands[rng() % commands.size()];
            ask(c);
            if (c.rfind(u"ToolBoxUstatusStart:", 0) == 0) {
                ask(u"ToolBoxUstatusRead:" + printer);
                ask(u"ToolBoxUstatusEnd:" + printer);
            }
            ++sent;
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        }
    });

    std::mt19937 rng(GetParam());
    std::vector<SentJob> jobs;
    for (int k = 0; k < 25; ++k) {
        std::string pages(500 + rng() % 12000, char('A' + k % 26));
        std::string body = "@PJL COMMENT beside commands " + std::to_string(k) +
                           "\r\n@PJL ENTER LANGUAGE=KRNV\r\n" + pages + kUel;
        const std::string data = kUel + body;
        DWORD id = SpoolJob(kPrinter, data);
        vast::spoolhost::JobResult r;
        // A ToolBox session owns the port for a moment: the spooler tries
        // the job again, as it does with a busy port.
        for (int tries = 0; tries < 2000; ++tries) {
            r = host->PrintJob(port, kPrinter, id, u"Report", Bytes(data), 256 + rng() % 4000);
            if (r.ok || r.writeCalls || r.error != ERROR_BUSY) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(r.ok) << "job " << k << " error " << r.error;
        jobs.push_back({id, r.ok, body});
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 5000));
    }
    jobsDone = true;
    commander.join();
    EXPECT_GT(sent.load(), 0u);
    // Polling may be off by now: it is switched on to take the last
    // confirmations, and the sent jobs left the queue.
    auto answered = [&] {
        std::u16string wake = u"Wake Up";
        BYTE out[4];
        DWORD returned = 0;
        host->Monitor()->pfnGetPrinterDataFromPort(port, 0, wake.data(), nullptr, 0,
                                                   reinterpret_cast<LPWSTR>(out), 4, &returned);
        return !SentJobs(PortOf(port));
    };
    EXPECT_TRUE(Eventually(answered));
    EXPECT_TRUE(Eventually([&] {
        for (const SentJob& j : jobs) {
            if (JobStatus(kPrinter, j.id) != 0xFFFFFFFFu) {
                return false;
            }
        }
        return true;
    }));
    EXPECT_TRUE(ClosePort(port));
    EXPECT_TRUE(Eventually([&] { return vast::testing::LiveThreads() == threadsBefore; }));
    EXPECT_TRUE(Eventually([&] { return vast::handles::OpenCount() == handlesBefore; }));

    const std::vector<uint8_t> input = sim.Input();
    const std::string capture(input.begin(), input.end());
    const std::string jobLine = "@PJL JOB NAME=\"";
    size_t at = 0;
    for (size_t k = 0; k < jobs.size(); ++k) {
        const SentJob& j = jobs[k];
        EXPECT_EQ(vast::testing::JobControlCount(j.id, JOB_CONTROL_LAST_PAGE_EJECTED), 1u)
            << "job " << k;
        const size_t start = capture.find(jobLine, at);
        ASSERT_NE(start, std::string::npos) << "job " << k << " never began";
        const std::string id = capture.substr(start + jobLine.size(), 24);
        const std::string whole =
            jobLine + id + "\"\r\n" + j.body + "@PJL EOJ NAME=\"" + id + "\"\r\n";
        const size_t same = CommonStart(capture, start, whole);
        ASSERT_EQ(same, whole.size())
            << "job " << k << " at " << start + same << ": "
            << capture.substr(start + same, std::min<size_t>(120, capture.size() - start - same));
        at = start + same;
    }
    EXPECT_EQ(capture.find(jobLine, at), std::string::npos) << "a job line after the last job";
}

INSTANTIATE_TEST_SUITE_P(TenSeeds, CommandsBesideJobs, ::testing::Range(1u, 11u));

} // namespace
