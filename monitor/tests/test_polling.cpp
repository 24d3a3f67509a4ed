// The poll and job-watch threads against the printer simulator: a job
// followed until the printer reports its end, polling that ends by itself,
// Stop Polling, Wake Up and Suspend, the cancel wait, and the rounds on the
// clock.
#include "lm_fixture.h"

#include <atomic>
#include <thread>

#include "LmDevice.h"
#include "LmLink.h"
#include "LmThreads.h"
#include "LmVariables.h"

namespace {

using namespace lmtest;

const std::string kUstatusOff = kUel + "@PJL USTATUSOFF\r\n" + kUel;

// Most tests run the clock by hand from their start (UseManualClock): the
// spooler's calls and commands drive it while they run, Eventually while it
// waits. The two that count the rounds step it themselves.
class Polling : public PortTest {
  protected:
    bool Polls() { return LmHasFlag(port, LM_PF_THREAD_RUNNING); }
    bool Gone(DWORD id) { return JobStatus(kPrinter, id) == 0xFFFFFFFFu; }
    unsigned Ejected(DWORD id) {
        return vast::testing::JobControlCount(id, JOB_CONTROL_LAST_PAGE_EJECTED);
    }
    DWORD ExtStatus() {
        auto w = Words(Published("PrinterExtStatus"));
        return w.empty() ? 0 : w[0];
    }
    // The job's reply texts never reach the monitor.
    void MuteReplies() { sim.AddFault({vast::sim::Fault::ReadFailsGen, 1, 1000000, 0}); }

    // With a manual clock: the poll thread is back in a timed wait after
    // the round that `ms` more of the clock starts.
    void Round(uint64_t ms) {
        unsigned before = sim.Count().deviceIds;
        vast::testing::AdvanceClock(ms);
        ASSERT_TRUE(Eventually([&] { return sim.Count().deviceIds > before; }));
        ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
    }
    // The wait that ends the poll thread's round. The short pauses on the
    // way (publications, job records) are let pass; a wait for the port
    // mutex (30 s) and one whose deadline has passed are about to end.
    uint64_t NextWait() {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            uint64_t ms = 0;
            if (!vast::testing::WaitForTimedWaiters(1, 10000)) {
                break;
            }
            if (!vast::testing::NextTimedWait(&ms) || ms == 0 || ms >= 30000) {
                std::this_thread::yield();
            } else if (ms < 1000) {
                vast::testing::AdvanceClock(ms);
            } else {
                return ms;
            }
        }
        ADD_FAILURE() << "the poll thread did not get back to its round's wait";
        return 0;
    }
};

TEST_F(Polling, JobIsFollowedUntilThePrinterReportsItsEnd) {
    UseManualClock();
    const std::string page = kUel + "@PJL ENTER LANGUAGE=KRNV\r\n" + std::string(3000, 'P');
    DWORD id = 0;
    ASSERT_TRUE(Print(handle, page + page + kUel, &id).ok);
    EXPECT_TRUE(Eventually([&] { return Gone(id); }));
    EXPECT_TRUE(Eventually([&] { return !Polls(); }));
    // START, two pages and END, then the end announced with job id 0.
    EXPECT_EQ(JobInfoHistory(),
              (std::vector<std::vector<DWORD>>{{id, 0}, {id, 1}, {id, 2}, {0, 0}}));
    EXPECT_EQ(Ejected(id), 1u);
    EXPECT_FALSE(SentJobs(port));
    // Polling ended once the printer had nothing more to report, with
    // USTATUSOFF at its own length after the job's trailer.
    std::string capture = Text(sim.Input());
    ASSERT_GE(capture.size(), kUstatusOff.size());
    EXPECT_EQ(capture.substr(capture.size() - 35), kUstatusOff);
    EXPECT_EQ(capture.substr(capture.size() - 35 - 51, 15), "@PJL EOJ NAME=\"");
    EXPECT_EQ(ExtStatus() & 0x10, 0u);
}

TEST_F(Polling, StopPollingIsIgnoredDuringAJobAndConfirmsTheQueuedJobsAfterIt) {
    UseManualClock();
    sim.SetState(vast::sim::State::Printing); // no idle reports that would release the jobs
    MuteReplies();
    DWORD first = 0;
    ASSERT_TRUE(Print(handle, DriverJob(), &first).ok);
    DWORD second = SpoolJob(kPrinter, DriverJob());
    ASSERT_TRUE(StartDoc(handle, second));
    EXPECT_EQ(Ask(handle, u"Stop Polling").Dword(), -19);
    WriteAll(handle, DriverJob());
    ASSERT_TRUE(EndDoc(handle));
    EXPECT_TRUE(Polls());
    EXPECT_EQ(Ejected(first) + Ejected(second), 0u);
    // Without a job: both sent jobs are confirmed once, the status monitor
    // hears of the end and the printer gets USTATUSOFF.
    size_t before = sim.Input().size();
    auto a = Ask(handle, u"Stop Polling");
    EXPECT_EQ(a.Dword(), 0);
    EXPECT_EQ(a.returned, 4u);
    EXPECT_TRUE(Eventually([&] { return !Polls(); }));
    EXPECT_EQ(Ejected(first), 1u);
    EXPECT_EQ(Ejected(second), 1u);
    EXPECT_TRUE(Gone(first) && Gone(second));
    EXPECT_EQ(JobInfoHistory().back(), (std::vector<DWORD>{0, 0}));
    EXPECT_EQ(Text(sim.Input()).substr(before), kUstatusOff);
    EXPECT_FALSE(SentJobs(port));
}

// On the fast clock: the status monitor drops the printer in the middle of
// a job while polling still owes the printer a USTATUSOFF (the round before
// the job found the queue empty). The poll thread ends, but the job owns the
// port: nothing lands inside its data, its queue entry and bytes stay, and
// its EndDocPort confirms it once.
TEST_F(Polling, PollingThatEndsInsideAJobLeavesTheJobAlone) {
    const std::string body = "@PJL ENTER LANGUAGE=KRNV\r\n" + std::string(6000, 'P') + kUel;
    const std::string job = kUel + body;
    const DWORD id = SpoolJob(kPrinter, job);
    ASSERT_TRUE(StartDoc(handle, id));
    WriteAll(handle, job.substr(0, 3000));
    ASSERT_TRUE(Eventually([&] { return Polls(); }));
    port->ustatusOffNeeded = TRUE;
    // The link's thread makes its printer-removed event as it starts.
    HANDLE removed = nullptr;
    ASSERT_TRUE(Eventually([&] {
        removed = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"QZTMPWD:DEL_PRN:Corvane X8050");
        return removed != nullptr;
    }));
    SetEvent(removed);
    CloseHandle(removed);
    ASSERT_TRUE(Eventually([&] { return !Polls(); }));
    WriteAll(handle, job.substr(3000));
    ASSERT_TRUE(EndDoc(handle));
    EXPECT_TRUE(Eventually([&] { return Ejected(id) > 0; }));
    EXPECT_TRUE(ClosePort(handle));
    EXPECT_EQ(Ejected(id), 1u);
    const std::string capture = Text(sim.Input());
    const size_t start = capture.find("@PJL JOB NAME=\"");
    ASSERT_NE(start, std::string::npos);
    const std::string id24 = capture.substr(start + 15, 24);
    const std::string whole =
        "@PJL JOB NAME=\"" + id24 + "\"\r\n" + body + "@PJL EOJ NAME=\"" + id24 + "\"\r\n";
    size_t same = 0;
    while (start + same < capture.size() && same < whole.size() &&
           capture[start + same] == whole[same]) {
        ++same;
    }
    EXPECT_EQ(same, whole.size()) << "inside the job: " << capture.substr(start + same, 40);
}

// On the fast clock: the port closes while a job is still being written
// (the spooler shutting down). The close releases the job's queue entry
// under the port mutex, like every other release, and the job is deleted
// once (and marked at most once); nothing of the port is left.
TEST_F(Polling, PortClosedInTheMiddleOfAJobDeletesItOnce) {
    const DWORD id = SpoolJob(kPrinter, DriverJob());
    ASSERT_TRUE(StartDoc(handle, id));
    WriteAll(handle, DriverJob().substr(0, 3000));
    EXPECT_TRUE(ClosePort(handle));
    EXPECT_EQ(LmPortListHead(), nullptr);
    EXPECT_EQ(vast::testing::JobControlCount(id, JOB_CONTROL_DELETE), 1u);
    EXPECT_LE(Ejected(id), 1u);
}

TEST_F(Polling, HostCanceledEndsTheCancelWait) {
    UseManualClock();
    sim.SetState(vast::sim::State::Printing); // the printer reports no idle state
    DWORD id = SpoolJob(kPrinter, DriverJob());
    ASSERT_TRUE(StartDoc(handle, id));
    WriteAll(handle, DriverJob());
    ASSERT_TRUE(vast::testing::SetJobStatus(id, JOB_STATUS_DELETING));
    std::atomic<bool> ended{false};
    std::thread spooler([&] {
        host->Monitor()->pfnEndDocPort(handle);
        ended = true;
    });
    // The wait goes on through rounds of polling while the printer says nothing.
    ASSERT_TRUE(Eventually([&] { return LmHasFlag(port, LM_PF_CANCEL_IN_PROGRESS); }));
    unsigned reads = sim.Count().deviceIds;
    ASSERT_TRUE(Eventually([&] { return sim.Count().deviceIds > reads + 5; }));
    EXPECT_FALSE(ended);
    sim.InjectReply("@PJL USTATUS JOB\r\nRESULT=HOST_CANCELED\r\n\f");
    EXPECT_TRUE(Eventually([&] { return ended.load(); }));
    spooler.join();
    EXPECT_FALSE(LmHasFlag(port, LM_PF_BUSY));
}

TEST_F(Polling, WakeUpFromTheStatusMonitorAndSuspend) {
    UseManualClock();
    ASSERT_TRUE(LmReconcileLinks(port));
    ASSERT_TRUE(Eventually([] { return QztTestRegistrations(kPrinter.c_str()) > 0; }));
    EXPECT_FALSE(Polls());
    // The status monitor writes PrinterExtStatus to ask for polling.
    DWORD request = 0;
    QztTestSetVariable(kPrinter.c_str(), "PrinterExtStatus", &request, 4);
    ASSERT_TRUE(Eventually([&] { return Polls() && port->wakeUp; }));
    EXPECT_TRUE(Eventually([&] { return (ExtStatus() & 0x10) != 0; }));
    EXPECT_EQ(Ask(handle, u"Wake Up").Dword(), -19); // awake already
    EXPECT_EQ(Ask(handle, u"IsWakeup").Dword(), 330);
    EXPECT_EQ(Ask(handle, u"Suspend").Dword(), 0);
    EXPECT_TRUE(Eventually([&] { return !Polls(); }));
    EXPECT_EQ(Ask(handle, u"Suspend").Dword(), -19);
    EXPECT_EQ(ExtStatus() & 0x10, 0u);
    // Wake Up by command polls again.
    EXPECT_EQ(Ask(handle, u"Wake Up").Dword(), 0);
    EXPECT_TRUE(Eventually([&] { return Polls(); }));
    EXPECT_EQ(Ask(handle, u"Stop Polling").Dword(), 0);
    EXPECT_TRUE(Eventually([&] { return !Polls(); }));
    // No job was confirmed or queued: nothing for USTATUSOFF.
    EXPECT_EQ(Text(sim.Input()).find("USTATUSOFF"), std::string::npos);
}

TEST_F(Polling, JobWatchThreadEndsWhenEveryJobIsDone) {
    UseManualClock();
    sim.SetState(vast::sim::State::Jam); // port status of severity 1 (error)
    ASSERT_TRUE(LmReconcileLinks(port));
    ASSERT_TRUE(ReadStatus(port));
    DWORD id = SpoolJob(kPrinter, "waiting");
    HANDLE job = nullptr;
    ASSERT_TRUE(Eventually([&] {
        job = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Global\\PWDJOBEVENT:Corvane X8050");
        return job != nullptr;
    }));
    SetEvent(job);
    CloseHandle(job);
    ASSERT_TRUE(Eventually([&] { return Polls() && port->jobWatchRunning; }));
    EXPECT_TRUE(Eventually([&] { return (ExtStatus() & 0x10) != 0; }));
    // It keeps reading the status while the job waits.
    unsigned reads = sim.Count().deviceIds;
    EXPECT_TRUE(Eventually([&] { return sim.Count().deviceIds > reads + 2; }));
    ASSERT_TRUE(vast::testing::SetJobStatus(id, JOB_STATUS_PRINTED));
    EXPECT_TRUE(Eventually([&] { return !Polls(); }));
    EXPECT_FALSE(port->jobWatchRunning);
    EXPECT_EQ(ExtStatus() & 0x10, 0u);
}

TEST_F(Polling, RoundsWaitOnTheClock) {
    sim.SetState(vast::sim::State::Printing);
    MuteReplies();
    vast::testing::SetManualClock(true);
    // Awake without a job: 4,000 ms.
    EXPECT_EQ(Ask(handle, u"Wake Up").Dword(), 0);
    ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
    EXPECT_EQ(NextWait(), 4000u);
    // During a job: 3,000 ms.
    DWORD id = SpoolJob(kPrinter, DriverJob());
    ASSERT_TRUE(StartDoc(handle, id));
    Round(4000);
    EXPECT_EQ(NextWait(), 3000u);
    WriteAll(handle, DriverJob());
    ASSERT_TRUE(host->Monitor()->pfnEndDocPort(handle));
    // A sent job awaiting its confirmation: 3,000 ms.
    Round(3000);
    EXPECT_EQ(NextWait(), 3000u);
    // Confirmed: 4,000 ms again while awake.
    sim.ClearFaults();
    Round(3000);
    EXPECT_EQ(NextWait(), 4000u);
    EXPECT_FALSE(SentJobs(port));
    EXPECT_EQ(LmPollWait(port, 0), 4000u);
}

TEST_F(Polling, LinksAreReconciledOnTheFirstRoundAndEveryThirdAfterIt) {
    vast::testing::SetManualClock(true);
    EXPECT_EQ(Ask(handle, u"Wake Up").Dword(), 0);
    ASSERT_TRUE(vast::testing::WaitForTimedWaiters(1, 10000));
    AddPrinter(u"Corvane Two", u"USB001", kDriver); // after the first round
    auto linked = [&] { return Linked(port, u"Corvane Two"); };
    for (int round = 2; round <= 3; ++round) {
        Round(4000);
        EXPECT_FALSE(linked()) << "round " << round;
    }
    Round(4000);
    EXPECT_TRUE(linked());
}

TEST(PollWait, JobQueueAndIdle) {
    LmPort port{};
    port.solitary = TRUE; // in this thread's hands only
    InitializeCriticalSection(&port.cs);
    LmSentJob sent{};
    port.flags = LM_PF_JOB_ACTIVE;
    EXPECT_EQ(LmPollWait(&port, 0), 3000u);
    EXPECT_EQ(LmPollWait(&port, 1200), 1800u);
    EXPECT_EQ(LmPollWait(&port, 3000), 0u);
    EXPECT_EQ(LmPollWait(&port, 7000), 0u);
    port.flags = 0;
    port.sentHead = &sent;
    EXPECT_EQ(LmPollWait(&port, 0), 3000u);
    port.sentHead = nullptr;
    EXPECT_EQ(LmPollWait(&port, 0), 4000u);
    DeleteCriticalSection(&port.cs);
}

} // namespace
