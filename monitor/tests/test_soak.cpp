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

} // namespace
