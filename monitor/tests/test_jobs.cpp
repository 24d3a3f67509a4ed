// Jobs through the monitor to the simulator: what reaches the printer, how
// partial writes are reported, and how each job is confirmed to the spooler.
#include "lm_fixture.h"

#include "LmJob.h"

namespace {

using namespace lmtest;

// The clock runs by hand: the spooler's calls run on a thread of their own
// while the test drives the clock (lm_fixture.h), so the poll thread's rounds
// and every pause and time-out of the monitor come in clock order.
class Jobs : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        UseManualClock();
    }

    // The id the monitor put on the JOB line of the capture.
    static std::string JobLineId(const std::string& capture) {
        size_t at = capture.find("@PJL JOB NAME=\"");
        return at == std::string::npos ? "" : capture.substr(at + 15, 24);
    }
};

TEST_F(Jobs, ParallelPortPassesTheJobUnchanged) {
    HANDLE port = Open(u"LPT1");
    std::string job = DriverJob();
    DWORD id = 0;
    auto r = Print(port, job, &id);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(Text(sim.Input()), job);
    // Confirmed to the spooler: the job left the queue.
    EXPECT_EQ(JobStatus(kPrinter, id), 0xFFFFFFFFu);
}

TEST_F(Jobs, UsbJobIsWrappedInHeaderAndTrailer) {
    HANDLE port = Open();
    std::string job = DriverJob();
    DWORD id = 0;
    auto r = Print(port, job, &id);
    ASSERT_TRUE(r.ok) << r.error;
    std::string capture = Text(sim.Input());
    std::string jobId = JobLineId(capture);
    ASSERT_EQ(jobId.size(), 24u);
    std::string header = kUel +
                         "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n"
                         "@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n@PJL JOB NAME=\"" +
                         jobId + "\"\r\n";
    std::string trailer = "@PJL EOJ NAME=\"" + jobId + "\"\r\n" + kUel;
    ASSERT_EQ(header.size(), 136u);
    ASSERT_EQ(trailer.size(), 51u);
    EXPECT_EQ(capture, header + job.substr(9) + trailer);
    // The header's write reported exactly the job's own UEL as taken.
    ASSERT_FALSE(r.writeSizes.empty());
    EXPECT_EQ(r.writeSizes[0], 9u);
    // The printer saw one job by that name, from start to end.
    auto events = sim.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, vast::sim::JobEvent::Start);
    EXPECT_EQ(events.front().name, jobId);
    EXPECT_EQ(events.back().kind, vast::sim::JobEvent::End);
    EXPECT_EQ(events.back().name, jobId);
    // Confirmed once the printer has reported the job's end.
    EXPECT_TRUE(Eventually([&] { return JobStatus(kPrinter, id) == 0xFFFFFFFFu; }));
}

TEST_F(Jobs, HeaderGoingOutInPartReportsNothingUntilTheRestHasGone) {
    HANDLE port = Open();
    // The first write takes 100 of the header's 136 bytes and fails; the next
    // 60 writes take nothing, so the rest waits through a whole round of
    // retries. What went out is never sent again.
    sim.AddFault({vast::sim::Fault::PartialTimeout, 1, 1, 100});
    sim.AddFault({vast::sim::Fault::ShortWrite, 2, 60, 0});
    std::string job = DriverJob();
    auto r = Print(port, job);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_GE(r.writeSizes.size(), 2u);
    EXPECT_EQ(r.writeSizes[0], 0u);
    size_t first = 0;
    while (first < r.writeSizes.size() && r.writeSizes[first] == 0) {
        ++first;
    }
    ASSERT_LT(first, r.writeSizes.size());
    EXPECT_EQ(r.writeSizes[first], 9u); // the job's UEL, once the header is complete
    std::string capture = Text(sim.Input());
    std::string jobId = JobLineId(capture);
    EXPECT_EQ(capture.substr(0, 136).find("@PJL JOB NAME=\"" + jobId), 136u - 42u);
    EXPECT_EQ(capture.substr(136, job.size() - 9), job.substr(9));
    EXPECT_EQ(capture.size(), 136 + job.size() - 9 + 51);
}

TEST_F(Jobs, HeaderWhoseLastWriteTimesOutStillTakesTheJobsUel) {
    HANDLE port = Open();
    // The whole header goes out, but its write reports a time-out.
    sim.AddFault({vast::sim::Fault::PartialTimeout, 1, 1, 136});
    std::string job = DriverJob();
    auto r = Print(port, job);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_FALSE(r.writeSizes.empty());
    EXPECT_EQ(r.writeSizes[0], 9u);
    EXPECT_EQ(r.failedWrites, 0u);
    std::string capture = Text(sim.Input());
    EXPECT_EQ(capture.substr(136, job.size() - 9), job.substr(9)); // no second UEL
    EXPECT_EQ(capture.size(), 136 + job.size() - 9 + 51);
}

TEST_F(Jobs, ShortAndEmptyWritesLoseAndRepeatNothing) {
    HANDLE port = Open();
    sim.AddFault({vast::sim::Fault::ShortWrite, 3, 5, 7});
    sim.AddFault({vast::sim::Fault::ShortWrite, 10, 2, 0});
    std::string job = DriverJob(std::string(20000, 'P'));
    auto r = Print(port, job, nullptr, 1000);
    ASSERT_TRUE(r.ok) << r.error;
    std::string capture = Text(sim.Input());
    EXPECT_EQ(capture.substr(136, job.size() - 9), job.substr(9));
    EXPECT_EQ(capture.size(), 136 + job.size() - 9 + 51);
}

TEST_F(Jobs, FailedPartialTrailerKeepsOnlyTheUnsentTail) {
    HANDLE port = Open();
    std::string job = DriverJob();
    ASSERT_TRUE(StartDoc(port, SpoolJob(kPrinter, job)));
    WriteAll(port, job);
    // The trailer's first write takes 20 bytes and then fails; the printer
    // stalls for a while and takes the rest afterwards.
    sim.AddFault({vast::sim::Fault::PartialTimeout, 1, 1, 20});
    sim.AddFault({vast::sim::Fault::Stall, 2, 10, 0});
    ASSERT_TRUE(EndDoc(port));
    // The poll thread offers the rest once the printer takes data again.
    const size_t whole = 136 + job.size() - 9 + 51;
    EXPECT_TRUE(Eventually([&] { return sim.Input().size() >= whole; }));
    std::string capture = Text(sim.Input());
    std::string jobId = JobLineId(capture);
    EXPECT_EQ(capture.substr(136 + job.size() - 9, 51),
              "@PJL EOJ NAME=\"" + jobId + "\"\r\n" + kUel);
    // Nothing else but, once polling ends, USTATUSOFF.
    std::string rest = capture.substr(whole);
    EXPECT_TRUE(rest.empty() || rest == kUel + "@PJL USTATUSOFF\r\n" + kUel) << rest;
}

TEST_F(Jobs, JobWithoutLanguageLineEndsUnderItsJobLineId) {
    HANDLE port = Open();
    std::string job = kUel + "@PJL COMMENT no language\r\n" + std::string(500, 'x');
    auto r = Print(port, job);
    ASSERT_TRUE(r.ok);
    std::string capture = Text(sim.Input());
    std::string jobId = JobLineId(capture);
    EXPECT_EQ(capture.substr(capture.size() - 51), "@PJL EOJ NAME=\"" + jobId + "\"\r\n" + kUel);
}

TEST_F(Jobs, UnrecognisedPrinterGetsTheJobWithItsOwnUel) {
    sim.SetIdentity("Other", "Other Printer 1", "PCL");
    HANDLE port = Open();
    std::string job = DriverJob();
    auto r = Print(port, job);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Text(sim.Input()), job);
}

TEST_F(Jobs, DroppedConnectionFailsTheWrite) {
    HANDLE port = Open();
    sim.AddFault({vast::sim::Fault::DisconnectAtByte, 136 + 500, 1, 0});
    std::string job = DriverJob(std::string(5000, 'D'));
    ASSERT_TRUE(StartDoc(port, SpoolJob(kPrinter, job)));
    // The poll thread's first round is over before job data goes out: the
    // write meets the dropped connection first, not a status read.
    ASSERT_TRUE(AtRestUntilAWaitOf(2000));
    struct Outcome {
        BOOL ok = TRUE;
        DWORD error = 0;
        size_t taken = 0;
    };
    Outcome o = OnClock([&] {
        Outcome o;
        std::vector<BYTE> bytes = Bytes(job);
        // The spooler's writes of 4,096 bytes until one fails.
        for (int calls = 0; o.ok && o.taken < bytes.size() && calls < 100; ++calls) {
            DWORD n = DWORD(std::min<size_t>(4096, bytes.size() - o.taken)), w = 0;
            o.ok = host->Monitor()->pfnWritePort(port, bytes.data() + o.taken, n, &w);
            o.error = GetLastError();
            o.taken += w;
        }
        return o;
    });
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, DWORD(WSAECONNRESET));
    EXPECT_LT(o.taken, job.size());
    EXPECT_EQ(sim.Count().drops, 1u);
    EndDoc(port);
}

TEST_F(Jobs, EndDocAfterADroppedConnectionEndsTheJobAndTheNextJobPrints) {
    HANDLE port = Open();
    LmPort* p = PortOf(port);
    sim.AddFault({vast::sim::Fault::DisconnectAtByte, 136 + 500, 1, 0});
    const std::string job = DriverJob(std::string(5000, 'D'));
    const DWORD id = SpoolJob(kPrinter, job);
    ASSERT_TRUE(StartDoc(port, id));
    ASSERT_TRUE(AtRestUntilAWaitOf(2000));
    // The spooler writes until a write fails with the dropped connection.
    const BOOL wrote = OnClock([&] {
        std::vector<BYTE> bytes = Bytes(job);
        for (DWORD taken = 0, calls = 0; taken < bytes.size() && calls < 100; ++calls) {
            DWORD w = 0;
            if (!host->Monitor()->pfnWritePort(port, bytes.data() + taken,
                                               DWORD(std::min<size_t>(4096, bytes.size() - taken)),
                                               &w)) {
                return FALSE;
            }
            taken += w;
        }
        return TRUE;
    });
    ASSERT_FALSE(wrote);
    ASSERT_EQ(sim.Count().drops, 1u);
    // EndDocPort ends the job at once (the trailer is not offered for 50 s
    // to a connection that is gone) and says the job's end was lost.
    const DWORD before = GetTickCount();
    const BOOL ended = EndDoc(port);
    const DWORD error = GetLastError();
    EXPECT_LT(GetTickCount() - before, 10000u);
    EXPECT_FALSE(ended);
    EXPECT_EQ(error, DWORD(WSAECONNRESET));
    EXPECT_FALSE(LmHasFlag(p, LM_PF_BUSY | LM_PF_JOB_ACTIVE | LM_PF_PORT_OPEN));
    // The poll thread reaches the printer again before any job: its status
    // is read.
    const unsigned ids = sim.Count().deviceIds;
    EXPECT_TRUE(Eventually([&] { return sim.Count().deviceIds > ids + 1; }));
    // The next job goes out whole with its own header and trailer, and both
    // jobs leave the spooler's queue.
    const size_t sentBefore = sim.Input().size();
    DWORD next = 0;
    const auto r = Print(port, DriverJob(), &next);
    EXPECT_TRUE(r.ok) << r.error;
    const std::string capture = Text(sim.Input()).substr(sentBefore);
    const std::string jobId = JobLineId(capture);
    ASSERT_EQ(capture.rfind(kUel + "@PJL USTATUS DEVICE=ON\r\n", 0), 0u) << capture.substr(0, 80);
    EXPECT_EQ(capture.substr(capture.size() - 51), "@PJL EOJ NAME=\"" + jobId + "\"\r\n" + kUel);
    EXPECT_TRUE(Eventually([&] { return JobStatus(kPrinter, next) == 0xFFFFFFFFu; }));
    EXPECT_TRUE(Eventually([&] { return JobStatus(kPrinter, id) == 0xFFFFFFFFu; }));
}

TEST_F(Jobs, PrinterThatIsOffTakesNoJobData) {
    sim.SetPowered(false);
    HANDLE port = Open();
    auto r = Print(port, DriverJob());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.taken, 0u);
    EXPECT_TRUE(sim.Input().empty());
}

TEST_F(Jobs, DeletedJobIsCancelledAtItsEnd) {
    HANDLE port = Open();
    std::string job = DriverJob();
    DWORD id = SpoolJob(kPrinter, job);
    ASSERT_TRUE(StartDoc(port, id));
    WriteAll(port, job);
    ASSERT_TRUE(vast::testing::SetJobStatus(id, JOB_STATUS_DELETING));
    ASSERT_TRUE(EndDoc(port));
    // No trailer for a cancelled job.
    EXPECT_EQ(Text(sim.Input()).find("@PJL EOJ"), std::string::npos);
    EXPECT_FALSE(LmHasFlag(PortOf(port), LM_PF_BUSY));
}

TEST_F(Jobs, SecondStartDocFailsWhileAJobOwnsThePort) {
    HANDLE port = Open();
    DWORD id = SpoolJob(kPrinter, "x");
    ASSERT_TRUE(StartDoc(port, id));
    EXPECT_FALSE(StartDoc(port, id));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    EXPECT_TRUE(EndDoc(port));
    EXPECT_TRUE(StartDoc(port, id));
    EXPECT_TRUE(EndDoc(port));
}

TEST_F(Jobs, PrinterReportingAnotherModelMidJobGetsTheRestOfTheJobWrapped) {
    HANDLE port = Open();
    LmPort* p = PortOf(port);
    std::string job = DriverJob(std::string(20000, 'M'));
    ASSERT_TRUE(StartDoc(port, SpoolJob(kPrinter, job)));
    const size_t half = job.size() / 2;
    WriteAll(port, job.substr(0, half));
    // From now on the printer answers as another model; a round of the poll
    // thread reads that.
    sim.SetIdentity("Other", "Other Printer 1", "PCL");
    ASSERT_TRUE(Eventually([&] { return !Locked(p, [&] { return p->knownModel.Get(); }); }));
    WriteAll(port, job.substr(half));
    ASSERT_TRUE(EndDoc(port));
    // The job was decided at its start: the rest goes out as before and the
    // printer gets the job's end.
    std::string capture = Text(sim.Input());
    std::string jobId = JobLineId(capture);
    ASSERT_EQ(jobId.size(), 24u);
    const size_t whole = 136 + job.size() - 9 + 51;
    ASSERT_GE(capture.size(), whole);
    EXPECT_EQ(capture.substr(136, job.size() - 9), job.substr(9));
    EXPECT_EQ(capture.substr(136 + job.size() - 9, 51),
              "@PJL EOJ NAME=\"" + jobId + "\"\r\n" + kUel);
}

TEST_F(Jobs, CapturedJobIdNamesTheJobAtBothEnds) {
    HANDLE port = Open();
    std::string job = kUel + "@PJL SET JOBATTR=\"@JCID=ABC123\"\r\n@PJL ENTER LANGUAGE=KRNV\r\n" +
                      std::string(100, 'k') + kUel;
    ASSERT_TRUE(Print(port, job).ok);
    std::string capture = Text(sim.Input());
    EXPECT_NE(capture.find("@PJL JOB NAME=\"ABC123\"\r\n"), std::string::npos);
    // The trailer goes out at its own length.
    std::string trailer = "@PJL EOJ NAME=\"ABC123\"\r\n" + kUel;
    EXPECT_EQ(capture.substr(capture.size() - trailer.size()), trailer);
    EXPECT_EQ(capture.size(), 136 - 24 + 6 + job.size() - 9 + trailer.size());
}

TEST_F(Jobs, PrinterBufferAccountingWaitsForRoomInThePrinter) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    DWORD mode = 2;
    RegSetValueExW(k, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&mode), 4);
    RegCloseKey(k);
    HANDLE port = Open();
    // The printer reports a full receive buffer for a few status reads.
    sim.AddFault({vast::sim::Fault::ReceiveBufferFull, 2, 4, 0});
    std::string job = DriverJob(std::string(10000, 'B'));
    auto r = Print(port, job, nullptr, 8192);
    ASSERT_TRUE(r.ok) << r.error;
    for (DWORD n : r.writeSizes) {
        EXPECT_LE(n, 4096u);
    }
    EXPECT_GE(sim.Count().deviceIds, 6u); // asked again while the buffer was full
    std::string capture = Text(sim.Input());
    EXPECT_EQ(capture.substr(136, job.size() - 9), job.substr(9));
    EXPECT_EQ(capture.size(), 136 + job.size() - 9 + 51);
}

TEST_F(Jobs, HostileJobIdsAddNoPjlLine) {
    // A job's own id in its JCID attribute, as the monitor may copy it into
    // its JOB and EOJ lines; `taken` is what names the job then (empty: the
    // monitor's own id).
    const struct {
        std::string value;
        std::string taken;
    } cases[] = {
        {"abc" + kUel + "@PJL SET DUPLEX=ON", ""},
        {"esc\x1B"
         "E",
         ""},
        {"tab\there", ""},
        {std::string("nul\0byte", 8), ""},
        {"del\x7F", ""},
        {"cut\r\n@PJL SET COPIES=9", "cut"}, // the line ends the value
        {std::string(90, 'A'), std::string(80, 'A')},
        {"ok-Id_1.2 \xC3\xA9", "ok-Id_1.2 \xC3\xA9"},
    };
    HANDLE lpt = Open(u"LPT1");
    HANDLE usb = Open();
    for (const auto& c : cases) {
        std::string job = kUel + "@PJL SET JOBATTR=\"@JCID=" + c.value +
                          "\"\r\n@PJL ENTER LANGUAGE=KRNV\r\n" + std::string(300, 'k') + kUel;
        // What the printer runs of the job itself, passed on unwrapped.
        size_t before = sim.Commands().size();
        ASSERT_TRUE(Print(lpt, job).ok);
        std::vector<std::string> all = sim.Commands();
        const std::vector<std::string> bare(all.begin() + long(before), all.end());
        before = all.size();
        ASSERT_TRUE(Print(usb, job).ok);
        all = sim.Commands();
        const std::vector<std::string> wrapped(all.begin() + long(before), all.end());
        ASSERT_GE(wrapped.size(), 5u);
        const std::string jobLine = "@PJL JOB NAME=\"";
        ASSERT_EQ(wrapped[4].substr(0, jobLine.size()), jobLine);
        std::string id = wrapped[4].substr(jobLine.size());
        id = id.substr(0, id.empty() ? 0 : id.size() - 1);
        if (c.taken.empty()) {
            EXPECT_EQ(id.size(), 24u);
            EXPECT_EQ(id.substr(0, 2), "03");
        } else {
            EXPECT_EQ(id, c.taken);
        }
        std::vector<std::string> expected = {"@PJL USTATUS DEVICE=ON", "@PJL USTATUS JOB=ON",
                                             "@PJL USTATUS PAGE=ON", "@PJL INFO STATUS",
                                             jobLine + id + "\""};
        expected.insert(expected.end(), bare.begin(), bare.end());
        expected.push_back("@PJL EOJ NAME=\"" + id + "\"");
        EXPECT_EQ(wrapped, expected) << "JCID " << c.value;
    }
}

TEST_F(Jobs, PrintingPriorityComesFromTheMonitorsKey) {
    HKEY k = nullptr;
    std::u16string key = std::u16string(vast::spoolhost::kMonitorsKey) + u"\\" + kMonitorName;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
    DWORD v = DWORD(THREAD_PRIORITY_ABOVE_NORMAL);
    RegSetValueExW(k, u"PrintingPriority", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(k);
    HANDLE port = Open();
    int priority = 0;
    auto r = OnClock([&] {
        auto printed = host->PrintJob(port, kPrinter, SpoolJob(kPrinter, DriverJob()), u"Report",
                                      Bytes(DriverJob()), 4096);
        priority = GetThreadPriority(GetCurrentThread()); // the spooler's thread
        return printed;
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(priority, THREAD_PRIORITY_ABOVE_NORMAL);
}

} // namespace

namespace {

// On the fast clock: the job's writes time out while the spooler cancels the
// job from another thread, which offers the job's last bytes again between
// the job's writes. Each call sees the write error and the partial-write
// record of its own writes (the job's pauses are decided before its mutex
// goes); the job is deleted once, and the port takes the next job.
TEST_F(MonitorTest, CancelBesideTheJobsTimedOutWrites) {
    HANDLE port = Open();
    const std::string job = DriverJob(std::string(6000, '\x5A'));
    const DWORD id = SpoolJob(kPrinter, job);
    ASSERT_TRUE(StartDoc(port, id));
    WriteAll(port, job.substr(0, 2000)); // the header and a first part
    sim.AddFault({vast::sim::Fault::PartialTimeout, 1, 1000000, 100});
    std::atomic<bool> writing{true};
    std::thread writer([&] {
        const std::vector<BYTE> rest = Bytes(job.substr(2000));
        DWORD done = 0;
        for (int calls = 0; calls < 40 && done < rest.size(); ++calls) {
            DWORD w = 0;
            host->Monitor()->pfnWritePort(port, const_cast<BYTE*>(rest.data()) + done,
                                          DWORD(rest.size() - done), &w);
            done += w;
        }
        writing = false;
    });
    for (int k = 0; k < 10 && writing; ++k) {
        DWORD got = 0;
        EXPECT_FALSE(host->Monitor()->pfnGetPrinterDataFromPort(port, 7, nullptr, nullptr, 0,
                                                                nullptr, 0, &got));
    }
    writer.join();
    sim.ClearFaults();
    EndDoc(port);
    // Cancelled: the spooler's job is deleted once (and marked at most once).
    EXPECT_TRUE(Eventually([&] { return JobStatus(kPrinter, id) == 0xFFFFFFFFu; }));
    EXPECT_EQ(vast::testing::JobControlCount(id, JOB_CONTROL_DELETE), 1u);
    EXPECT_LE(vast::testing::JobControlCount(id, JOB_CONTROL_LAST_PAGE_EJECTED), 1u);
    // The port is free for the next job.
    DWORD next = 0;
    EXPECT_TRUE(Print(port, DriverJob(), &next).ok);
    EXPECT_TRUE(ClosePort(port));
}

} // namespace
