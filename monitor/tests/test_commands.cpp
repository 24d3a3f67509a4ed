// Commands and LM_ values through GetPrinterDataFromPort, against the printer
// simulator and the status monitor's library.
#include "lm_fixture.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "LmCommands.h"
#include "LmEntry.h"
#include "LmLink.h"

namespace {

using namespace lmtest;

// The clock runs by hand: each command runs on a thread of its own while
// the test drives the clock (lm_fixture.h).
class Commands : public PortTest {
  protected:
    void SetUp() override {
        PortTest::SetUp();
        UseManualClock();
    }

    // A value the status monitor holds for the printer (a text with its zero).
    static void Hold(const char* name, const std::string& text) {
        QztTestSetVariable(kPrinter.c_str(), name, text.c_str(), DWORD(text.size() + 1));
    }
    static std::string HeldText(const char* name) {
        std::vector<BYTE> v = Published(name);
        return std::string(v.begin(), std::find(v.begin(), v.end(), BYTE(0)));
    }
    static LONG RwResult() {
        std::vector<BYTE> v = Published("RWResult");
        return v.size() == 4 ? LONG(vast::load_le32(v.data())) : -99;
    }

    // "GetPJL:" followed by the text packed into the wide name, with its zero.
    static std::u16string GetPjlName(const std::string& text) {
        std::string bytes = text + '\0';
        if (bytes.size() % 2) {
            bytes += '\0';
        }
        std::u16string name = u"GetPJL:";
        for (size_t i = 0; i < bytes.size(); i += 2) {
            name += char16_t(BYTE(bytes[i]) | BYTE(bytes[i + 1]) << 8);
        }
        return name;
    }

    static std::string Prefix(const Answer& a, size_t n) {
        return std::string(a.data.begin(), a.data.begin() + long(std::min(n, a.data.size())));
    }

    void QueueSentJob() {
        DWORD id = SpoolJob(kPrinter, "job");
        Locked(port, [&] { LmPushSentJob(id, port); });
    }
};

const std::string kPageCount = kUel + "@PJL INFO PAGECOUNT\r\n";

TEST_F(Commands, IsWakeupAndSmallBuffers) {
    auto a = Ask(handle, u"IsWakeup");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(a.Dword(), 330);
    EXPECT_EQ(a.returned, 4u);
    // A buffer too small for the DWORD is never written.
    for (const char16_t* name : {u"IsWakeup", u"Wake Up", u"Refresh:Corvane X8050", u"GetPJL:x"}) {
        a = Ask(handle, name, 3);
        EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER)) << std::string(name, name + 3);
        EXPECT_EQ(a.data, std::vector<BYTE>(3, 0xEE));
        EXPECT_EQ(a.returned, 4u);
    }
    EXPECT_FALSE(port->wakeUp);
    // An unknown name.
    a = Ask(handle, u"NoSuchValue");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Commands, LmValues) {
    auto a = Ask(handle, u"LM_SysName", 0);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(a.returned, 32u);
    a = Ask(handle, u"LM_SysName", 40);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(a.returned, 0xFFFFFFFFu); // not written
    EXPECT_EQ(Prefix(a, 14), std::string("Corvane X8050", 14));
    EXPECT_EQ(a.data[32], 0xEE); // the value's own size
    a = Ask(handle, u"LM_InputTray", 164);
    EXPECT_EQ(Words(std::vector<BYTE>(a.data.begin(), a.data.begin() + 36)),
              (std::vector<DWORD>{1, 1, 3, 1, 0, 10000, 0xFFFFFFFFu, 0xFFFFFFFFu, 3}));
    a = Ask(handle, u"LM_MemorySizeInMByte");
    EXPECT_EQ(a.Dword(), 256);
    // A printer that does not answer gives -1.
    sim.SetPowered(false);
    Locked(port, [&] { port->lm->getTime = 0; }); // stale: read again
    a = Ask(handle, u"LM_SysName", 40);
    EXPECT_EQ(a.Dword(), -1);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
    // A port without status has no values.
    HANDLE lpt = Open(u"LPT1");
    a = Ask(lpt, u"LM_SysName", 0);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Commands, Refresh) {
    EXPECT_EQ(Ask(handle, u"Refresh:Nobody").Dword(), -19);
    // The printer's status monitor names what it wants refreshed.
    sim.SetLanguage("JAPANESE");
    Hold("RefreshStatus", "DisplayLang");
    auto a = Ask(handle, u"Refresh:Corvane X8050");
    EXPECT_EQ(a.Dword(), 0);
    EXPECT_EQ(a.returned, 4u);
    EXPECT_EQ(Words(Published("DisplayLang")), (std::vector<DWORD>{14}));
    auto commands = sim.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "@PJL DINQUIRE LANG"), commands.end());
    // Nothing it knows to refresh.
    Hold("RefreshStatus", "NoSuchVariable");
    EXPECT_EQ(Ask(handle, u"Refresh:Corvane X8050").Dword(), -19);
    // During a job.
    Hold("RefreshStatus", "DisplayLang");
    ASSERT_TRUE(StartDoc(handle, SpoolJob(kPrinter, "job")));
    EXPECT_EQ(Ask(handle, u"Refresh:Corvane X8050").Dword(), -38);
    EXPECT_TRUE(EndDoc(handle));
}

TEST_F(Commands, GetPjlReturnsTheRawReply) {
    auto a = Ask(handle, GetPjlName(kPageCount), 256);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
    const std::string reply = "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1200\r\n\f";
    EXPECT_EQ(a.returned, reply.size());
    EXPECT_EQ(Prefix(a, reply.size() + 1), reply + '\0');
    // The text is bounded by the name: nothing after "GetPJL:" sends nothing.
    size_t sent = sim.Input().size();
    a = Ask(handle, u"GetPJL:", 256);
    EXPECT_EQ(a.data, std::vector<BYTE>(256, 0xEE));
    EXPECT_EQ(sim.Input().size(), sent);
    // While sent jobs are queued the buffer is left alone.
    QueueSentJob();
    a = Ask(handle, GetPjlName(kPageCount), 256);
    EXPECT_EQ(a.data, std::vector<BYTE>(256, 0xEE));
    EXPECT_EQ(sim.Input().size(), sent);
}

// A printer that never stops talking cannot make the monitor hold more than
// 1 MiB of its raw reply; the rest stays unread.
TEST_F(Commands, RawReplyIsCapped) {
    const std::string flood(kLmRawReplyCap + 100000, 'x');
    sim.InjectReply(flood);
    LmRawReply reply{};
    ASSERT_TRUE(LmTakePortMutex(port));
    EXPECT_TRUE(LmReadRawReply(port, reply));
    LmReleasePortMutex(port);
    EXPECT_EQ(reply.length, kLmRawReplyCap);
    ASSERT_NE(reply.data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data), reply.length),
              flood.substr(0, kLmRawReplyCap));
    EXPECT_LE(reply.capacity, 2 * kLmRawReplyCap);
    LmFreeRawReply(reply);
    EXPECT_FALSE(sim.PendingReplies().empty());
}

TEST_F(Commands, ServiceTagAndDisplayLanguageQueries) {
    auto a = Ask(handle, u"LM_ServiceTag", 16);
    EXPECT_EQ(Prefix(a, 16), std::string("7QX8050") + std::string(9, '\0'));
    EXPECT_EQ(Ask(handle, u"LM_ServiceTagStatus").Dword(), 0);
    // The query goes out at its text's own length.
    std::string capture = Text(sim.Input());
    const std::string query = kUel + "@PJL INFO SERVICETAG\r\n" + kUel;
    ASSERT_GE(capture.size(), query.size());
    EXPECT_EQ(capture.substr(capture.size() - query.size()), query);
    a = Ask(handle, u"LM_DisplayLang", 4);
    EXPECT_EQ(vast::load_le16(a.data.data()), 1); // ENGLISH
    EXPECT_EQ(Ask(handle, u"LM_DisplayLangStatus").Dword(), 0);
    // Not possible now: the buffer is zeroed and the status says why.
    sim.SetPowered(false);
    a = Ask(handle, u"LM_ServiceTag", 8);
    EXPECT_EQ(a.data, std::vector<BYTE>(8, 0));
    EXPECT_EQ(Ask(handle, u"LM_ServiceTagStatus").Dword(), LONG(ERROR_DEVICE_NOT_CONNECTED));
    sim.SetPowered(true);
    QueueSentJob();
    Ask(handle, u"LM_DisplayLang", 4);
    EXPECT_EQ(Ask(handle, u"LM_DisplayLangStatus").Dword(), LONG(ERROR_INVALID_PRINTER_STATE));
}

TEST_F(Commands, ToolBoxSessionOwnsThePortUntilItEnds) {
    const std::u16string printer = kPrinter;
    auto a = Ask(handle, u"ToolBoxUstatusStart:" + printer);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RwResult(), 0);
    DWORD id = SpoolJob(kPrinter, "job");
    EXPECT_FALSE(StartDoc(handle, id));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
    // A second session waits for the first.
    Ask(handle, u"ToolBoxUstatusStart_Send:" + printer);
    EXPECT_EQ(RwResult(), -38);
    // Inside the session: send a text, then read what the printer answered.
    Hold("ToolBoxUstatusRead", kUel + "@PJL INFO STATUS\r\n");
    Ask(handle, u"ToolBoxUstatusRead:" + printer);
    EXPECT_EQ(RwResult(), 0);
    Hold("ToolBoxUstatusRead", "GetResponse");
    Ask(handle, u"ToolBoxUstatusRead:" + printer);
    EXPECT_EQ(RwResult(), 0);
    EXPECT_EQ(HeldText("TBValue").substr(0, 18), "@PJL INFO STATUS\r\n");
    a = Ask(handle, u"ToolBoxUstatusEnd:" + printer);
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(StartDoc(handle, id));
    EXPECT_TRUE(EndDoc(handle));
    // Outside a session a read is refused.
    Ask(handle, u"ToolBoxUstatusRead:" + printer);
    EXPECT_EQ(RwResult(), LONG(ERROR_INVALID_PARAMETER));
}

TEST_F(Commands, ToolBoxSendsTheStatusMonitorsTextAndPostsTheReply) {
    const std::u16string printer = kPrinter;
    Hold("TBValue", kPageCount);
    auto a = Ask(handle, u"ToolBox:" + printer);
    EXPECT_EQ(a.Dword(), 0);
    EXPECT_EQ(RwResult(), 0);
    EXPECT_EQ(HeldText("TBValue"), "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1200\r\n\f");
    // Too small a buffer: the command reports 122 and writes nothing.
    a = Ask(handle, u"ToolBox:" + printer, 2);
    EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(RwResult(), 122);
    // A printer that does not answer.
    sim.SetPowered(false);
    EXPECT_EQ(Ask(handle, u"ToolBox2:" + printer).Dword(), -19); // no TBValue2
    Hold("TBValue2", kPageCount);
    EXPECT_EQ(Ask(handle, u"ToolBox2:" + printer).Dword(), -37);
    EXPECT_EQ(Ask(handle, u"ToolBox:Nobody").Dword(), -19);
}

TEST_F(Commands, CancelOnUsbOffersUnsentDataForAMinuteAtMost) {
    // The printer answers but takes nothing.
    sim.AddFault({vast::sim::Fault::Stall, 1, 1000000, 0});
    UnderMutex(port, [&] { port->lastWriteError = ERROR_TIMEOUT; });
    const DWORD start = GetTickCount();
    std::atomic<bool> done{false};
    BOOL ok = TRUE;
    DWORD error = 0;
    std::thread spooler([&] {
        DWORD got = 0;
        ok = host->Monitor()->pfnGetPrinterDataFromPort(handle, 7, nullptr, nullptr, 0, nullptr, 0,
                                                        &got);
        error = GetLastError();
        done = true;
    });
    // The clock moves on wait by wait, for five minutes at most.
    while (!done && GetTickCount() - start < 300000) {
        uint64_t ms = 0;
        if (vast::testing::WaitForTimedWaiters(1, 100) && vast::testing::NextTimedWait(&ms) && ms) {
            vast::testing::AdvanceClock(ms);
        }
    }
    const DWORD took = GetTickCount() - start;
    vast::testing::SetManualClock(false);
    spooler.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, DWORD(ERROR_PRINT_CANCELLED));
    // Rounds of 4 s of waiting and a 10 s write: the first check past 60 s
    // ends it (then the queue's release publishes after 200 ms).
    EXPECT_EQ(took, 70200u);
}

// Every command and status query while a job holds the port, between its
// StartDocPort and EndDocPort: each is refused at once (-38 or -19, in its
// DWORD or posted as RWResult), leaves the caller's buffer alone or zeroed
// with the query's status saying why, or answers from what the monitor
// keeps; none of them sends a byte of its own into the job, a session
// ended meanwhile does not free the job's port, and the printer's replies
// to the job still reach the job's record. Once the printer has confirmed
// the job, the same commands, in the same order, work.
TEST_F(Commands, CommandsWhileAJobHoldsThePortAreRefusedAndWorkAfterIt) {
    const std::u16string printer = kPrinter;
    Hold("RefreshStatus", "DisplayLang");
    Hold("TBValue", kPageCount);
    Hold("TBValue2", kPageCount);
    Hold("ToolBoxUstatusRead", kUel + "@PJL INFO STATUS\r\n");
    auto dword = [](LONG v) {
        std::string b(4, '\0');
        vast::store_le32(reinterpret_cast<BYTE*>(b.data()), DWORD(v));
        return b;
    };
    const std::string untouched(4, '\xEE'), sysName("Corvane X8050", 14);
    constexpr LONG kNoResult = -99; // RWResult is not looked at
    // The printer's count after the job's two pages.
    const std::string reply = "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1202\r\n\f";
    struct Row {
        std::u16string name;
        DWORD size;
        std::string during; // what the buffer starts with
        LONG rwDuring;
        std::string after;
        LONG rwAfter;
    };
    const Row rows[] = {
        {u"IsWakeup", 4, dword(330), kNoResult, dword(330), kNoResult},
        {u"Refresh:" + printer, 4, dword(-38), kNoResult, dword(0), kNoResult},
        {u"ToolBox:" + printer, 4, dword(-38), -38, dword(0), 0},
        {u"ToolBox2:" + printer, 4, dword(-38), -38, dword(0), 0},
        {GetPjlName(kPageCount), 64, std::string(64, '\xEE'), kNoResult, reply + '\0', kNoResult},
        {u"LM_ServiceTag", 8, std::string(8, '\0'), kNoResult, std::string("7QX8050\0", 8),
         kNoResult},
        {u"LM_ServiceTagStatus", 4, dword(ERROR_INVALID_PRINTER_STATE), kNoResult, dword(0),
         kNoResult},
        {u"LM_DisplayLang", 4, std::string(4, '\0'), kNoResult, std::string("\1\0\0\0", 4),
         kNoResult},
        {u"LM_DisplayLangStatus", 4, dword(ERROR_INVALID_PRINTER_STATE), kNoResult, dword(0),
         kNoResult},
        {u"LM_SysName", 40, sysName, kNoResult, sysName, kNoResult},
        {u"ToolBoxUstatusStart_MachineCheck:" + printer, 4, untouched, -38, untouched, 0},
        {u"ToolBoxUstatusEnd:" + printer, 4, untouched, 0, untouched, 0},
        {u"ToolBoxUstatusStart_Send:" + printer, 4, untouched, -38, untouched, 0},
        {u"ToolBoxUstatusEnd:" + printer, 4, untouched, 0, untouched, 0},
        {u"ToolBoxUstatusStart:" + printer, 4, untouched, -38, untouched, 0},
        {u"ToolBoxUstatusRead:" + printer, 4, untouched, LONG(ERROR_INVALID_PARAMETER), untouched,
         0},
        {u"ToolBoxUstatusEnd:" + printer, 4, untouched, 0, untouched, 0},
        {u"Wake Up", 4, dword(0), kNoResult, dword(0), kNoResult},
        {u"Suspend", 4, dword(0), kNoResult, dword(0), kNoResult},
        {u"Stop Polling", 4, dword(-19), kNoResult, dword(0), kNoResult},
    };
    auto askAll = [&](bool duringJob, DWORD jobId) {
        bool session = false;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name.begin(), row.name.end()) +
                         (duringJob ? " during the job" : " after it"));
            QztTestSetVariable(kPrinter.c_str(), "RWResult", "\x63\0\0\0", 4);
            const Answer a = Ask(handle, row.name, row.size);
            const bool ends = row.name.rfind(u"ToolBoxUstatusEnd:", 0) == 0;
            EXPECT_EQ(a.ok, ends ? TRUE : FALSE);
            const std::string& expected = duringJob ? row.during : row.after;
            EXPECT_EQ(Prefix(a, expected.size()), expected);
            const LONG rw = duringJob ? row.rwDuring : row.rwAfter;
            if (rw != kNoResult) {
                EXPECT_EQ(RwResult(), rw);
            }
            // A session opens only without the job, and none frees the
            // job's port.
            if (!duringJob && row.name.rfind(u"ToolBoxUstatusStart", 0) == 0) {
                session = true;
            } else if (ends) {
                session = false;
            }
            EXPECT_EQ(Locked(port, [&] { return bool(port->toolBoxSession); }), session);
            if (duringJob) {
                EXPECT_FALSE(StartDoc(handle, jobId));
                EXPECT_EQ(GetLastError(), DWORD(ERROR_BUSY));
            }
        }
    };

    const std::string page = kUel + "@PJL ENTER LANGUAGE=KRNV\r\n" + std::string(3000, 'P');
    const std::string job = page + page + kUel;
    const DWORD id = SpoolJob(kPrinter, job);
    ASSERT_TRUE(StartDoc(handle, id));
    WriteAll(handle, job);
    askAll(true, id);
    ASSERT_TRUE(EndDoc(handle));
    // What reached the printer is the job and its trailer alone.
    const std::string sent = Text(sim.Input());
    const size_t eoj = sent.rfind("@PJL EOJ NAME=\"");
    ASSERT_NE(eoj, std::string::npos);
    EXPECT_EQ(sent.substr(eoj - job.size() + 9, job.size() - 9), job.substr(9));
    for (const char* query : {"DINQUIRE", "SERVICETAG", "PAGECOUNT"}) {
        EXPECT_EQ(sent.find(query), std::string::npos) << query;
    }
    // The job's start, its two pages and its end reached its record, and
    // the printer's confirmation took it from the spooler.
    EXPECT_TRUE(Eventually([&] { return JobStatus(kPrinter, id) == 0xFFFFFFFFu; }));
    EXPECT_TRUE(Eventually([&] { return !SentJobs(port); }));
    const auto history = JobInfoHistory();
    ASSERT_GE(history.size(), 3u);
    EXPECT_EQ(std::vector<std::vector<DWORD>>(history.begin(), history.begin() + 3),
              (std::vector<std::vector<DWORD>>{{id, 0}, {id, 1}, {id, 2}}));
    askAll(false, id);
}

// The commands that read the status monitor's values, each run with one of
// its failures in turn: every read of the status monitor failing (the n-th
// GetPrinterStatusA from the command's start), then every allocation
// failing, until the command runs through. A failed command answers its
// refusal and leaves the monitor's heap as it found it.
TEST_F(Commands, FailuresInsideACommandLeaveNothingBehind) {
    using vast::testing::AllocationCount;
    using vast::testing::HeapBlockCount;
    const std::u16string printer = kPrinter;
    Hold("RefreshStatus", "DisplayLang");
    Hold("TBValue", kPageCount);
    Hold("ToolBoxUstatusRead", kUel + "@PJL INFO STATUS\r\n");
    struct Case {
        std::u16string command;
        LONG done; // the answer when it runs through
    };
    const Case cases[] = {{u"Refresh:" + printer, 0}, {u"ToolBox:" + printer, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command.begin(), c.command.end()));
        // Once through: what the port keeps for its life is made.
        ASSERT_EQ(Ask(handle, c.command).Dword(), c.done);
        const uint64_t blocks = HeapBlockCount(g_LmHeap);
        unsigned failed = 0;
        for (DWORD pass = 0; pass < 8; ++pass) {
            QztTestFailCallAfter("GetPrinterStatusA", pass, -1, 1);
            failed += Ask(handle, c.command).Dword() != c.done;
            QztTestFailCall("GetPrinterStatusA", 0, 0);
            ASSERT_EQ(HeapBlockCount(g_LmHeap), blocks) << "read " << pass + 1;
        }
        EXPECT_GT(failed, 0u);
        failed = 0;
        for (uint64_t n = 1;; ++n) {
            ASSERT_LT(n, 400u) << "the command never ran through";
            const uint64_t before = AllocationCount();
            vast::testing::FailNthAllocation(n);
            const LONG answer = Ask(handle, c.command).Dword();
            vast::testing::ClearAllocationFailure();
            ASSERT_EQ(HeapBlockCount(g_LmHeap), blocks) << "allocation " << n;
            if (AllocationCount() - before < n) {
                EXPECT_EQ(answer, c.done);
                break;
            }
            failed += answer != c.done;
        }
        EXPECT_GT(failed, 0u);
    }
}

} // namespace
