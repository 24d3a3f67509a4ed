// Publication to the status monitor through its library, and the links with
// their notification threads.
#include "lm_fixture.h"

#include <algorithm>
#include <cstring>

#include "LmDevice.h"
#include "LmLink.h"
#include "LmVariables.h"

namespace {

using namespace lmtest;

// The clock runs by hand: the monitor's calls run on a thread of their own
// while the test drives the clock (lm_fixture.h).
class Publication : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        UseManualClock();
    }
    void Link() {
        handle = Open();
        port = PortOf(handle);
        ASSERT_TRUE(Reconcile());
        ASSERT_TRUE(HasLinks());
    }
    BOOL Reconcile() {
        return Call([&] { return LmReconcileLinks(port); });
    }
    // A named event once another thread has created it (the caller closes it).
    HANDLE NamedEvent(const char16_t* name) {
        HANDLE e = nullptr;
        Eventually([&] {
            e = OpenEventW(EVENT_ALL_ACCESS, FALSE, name);
            return e != nullptr;
        });
        return e;
    }
    DWORD Updates(const char* name) { return QztTestUpdateCount(kPrinter.c_str(), name); }
    bool HasLinks() {
        return Locked(port, [&] { return port->links != nullptr; });
    }
    HANDLE handle = nullptr;
    LmPort* port = nullptr;
};

TEST_F(Publication, UnchangedValueIsNotSentAgain) {
    Link();
    ASSERT_TRUE(ReadStatus(port));
    DWORD status = Updates("PrinterStatus"), model = Updates("PrinterModel");
    EXPECT_GE(status, 1u);
    EXPECT_EQ(model, 1u);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Updates("PrinterStatus"), status);
    EXPECT_EQ(Updates("PrinterModel"), model);
    sim.SetState(vast::sim::State::Jam);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Updates("PrinterStatus"), status + 1);
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 0, 0x10000}));
}

TEST_F(Publication, FailedLinkGetsTheValueAtTheNextPublication) {
    Link();
    ASSERT_TRUE(ReadStatus(port));
    QztTestFailCall("UpdatePrinterStatusA", -1, 1000);
    sim.SetState(vast::sim::State::CoverOpen);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 0, 1}));
    auto changed = [&] {
        return Locked(port, [&] {
            return LmLookupVariable("PrinterStatus", port->variables, port)->changed != 0;
        });
    };
    EXPECT_TRUE(changed());
    QztTestFailCall("UpdatePrinterStatusA", 0, 0);
    EXPECT_GE(Call([&] { return LmPublishVariables(port); }), 1u);
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 0, 0x8000}));
    EXPECT_FALSE(changed());
}

TEST_F(Publication, LinkOfAnotherModelGetsTheSubstituteStatus) {
    Link();
    ASSERT_TRUE(ReadStatus(port));
    Locked(port, [&] { port->links->mask = {1, 0}; });
    sim.SetState(vast::sim::State::Jam);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 512, 0}));
    // A printer that does not answer is reported as it is.
    sim.SetPowered(false);
    ReadStatus(port);
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 256, 0}));
}

TEST_F(Publication, PrinterWithoutBidirectionalSupportGetsNothing) {
    AddPrinter(kPrinter, u"USB001", kDriver, 0x40);
    Link();
    EXPECT_TRUE(Locked(port, [&] { return port->links->flags & LM_LINK_NO_PUBLISH; }));
    ASSERT_TRUE(ReadStatus(port));
    sim.SetState(vast::sim::State::Jam);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Updates(nullptr), 0u);
    // With the support switched on, the next reconciliation lets the link
    // publish again.
    AddPrinter(kPrinter, u"USB001", kDriver, 0x840);
    Reconcile();
    EXPECT_FALSE(Locked(port, [&] { return port->links->flags & LM_LINK_NO_PUBLISH; }));
    sim.SetState(vast::sim::State::Idle);
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 0, 1}));
}

TEST_F(Publication, NewLinkGetsEveryKeptValue) {
    handle = Open();
    port = PortOf(handle);
    ASSERT_TRUE(ReadStatus(port)); // no link yet: nothing published
    EXPECT_TRUE(Published("PrinterModel").empty());
    ASSERT_TRUE(Reconcile());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Published("PrinterModel").data())), "TQ-X8050");
    EXPECT_EQ(Words(Published("EmulationInfo")), (std::vector<DWORD>{2, 0, 5}));
    EXPECT_EQ(Words(Published("PrinterStatus")), (std::vector<DWORD>{0, 0, 1}));
}

TEST_F(Publication, MissingUpdateExportFailsEveryPublication) {
    QztTestDropExport("UpdatePrinterStatusA");
    Link();
    EXPECT_FALSE(Locked(
        port, [&] { return LmLinkIsLive(port->links) && port->links->UpdatePrinterStatusA; }));
    ASSERT_TRUE(ReadStatus(port));
    EXPECT_EQ(Updates(nullptr), 0u);
    EXPECT_TRUE(Locked(
        port, [&] { return LmLookupVariable("PrinterModel", port->variables, port)->changed; }));
}

TEST_F(Publication, RenameInTheStatusMonitorRenamesTheLink) {
    Link();
    std::u16string renamed = u"Corvane Office";
    std::vector<BYTE> value(520, 0);
    std::memcpy(value.data(), renamed.data(), renamed.size() * 2);
    QztTestSetVariable(kPrinter.c_str(), "PrinterName", value.data(), DWORD(value.size()));
    ASSERT_TRUE(Eventually([&] {
        return Locked(port, [&] { return port->links && port->links->printerName == renamed; });
    }));
    // The removal event now goes by the new name.
    HANDLE e = NamedEvent(u"QZTMPWD:DEL_PRN:Corvane Office");
    ASSERT_NE(e, nullptr);
    CloseHandle(e);
}

TEST_F(Publication, RemovalInTheStatusMonitorDropsTheLink) {
    Link();
    HANDLE removed = NamedEvent(u"QZTMPWD:DEL_PRN:Corvane X8050");
    ASSERT_NE(removed, nullptr);
    SetEvent(removed);
    CloseHandle(removed);
    EXPECT_TRUE(Eventually([&] { return !HasLinks(); }));
    EXPECT_EQ(QztTestOpenManagers(kPrinter.c_str()), 0u);
    // Not terminated: the next reconciliation links it again.
    Reconcile();
    EXPECT_TRUE(HasLinks());
}

TEST_F(Publication, LinksFollowThePrintersOnThePort) {
    Link();
    // A second printer of the same driver on the port gets its own link.
    AddPrinter(u"Corvane Two", u"USB001", kDriver);
    Reconcile();
    EXPECT_TRUE(Linked(port, u"Corvane Two"));
    EXPECT_TRUE(Linked(port, kPrinter));
    // A printer moved to another port loses its link; the link's thread
    // frees it and closes its manager.
    AddPrinter(u"Corvane Two", u"USB002", kDriver);
    Reconcile();
    EXPECT_FALSE(Linked(port, u"Corvane Two"));
    EXPECT_TRUE(Eventually([] { return QztTestOpenManagers(u"Corvane Two") == 0; }));
    EXPECT_EQ(QztTestOpenManagers(kPrinter.c_str()), 1u);
    // A printer on a share is never linked.
    AddPrinter(u"Shared", u"\\\\server\\queue", kDriver);
    Reconcile();
    EXPECT_FALSE(Linked(port, u"Shared"));
}

TEST_F(Publication, RestartOfTheStatusMonitorsStoreDropsTheLink) {
    Link();
    HANDLE start = NamedEvent(u"Global\\QZTMSDB:START_STATUS");
    ASSERT_NE(start, nullptr);
    SetEvent(start);
    CloseHandle(start);
    EXPECT_TRUE(Eventually([&] { return !HasLinks(); }));
    EXPECT_EQ(QztTestOpenManagers(kPrinter.c_str()), 0u);
}

TEST_F(Publication, JobChangeReadsTheStatusWhileJobsWait) {
    Link();
    SpoolJob(kPrinter, "waiting"); // an unfinished job of the printer
    unsigned before = sim.Count().deviceIds;
    HANDLE job = NamedEvent(u"Global\\PWDJOBEVENT:Corvane X8050");
    ASSERT_NE(job, nullptr);
    SetEvent(job);
    CloseHandle(job);
    EXPECT_TRUE(Eventually([&] { return sim.Count().deviceIds > before; }));
}

TEST_F(Publication, TerminateManagerDropsTheLinkAndBlocksNewOnes) {
    Link();
    DWORD one = 1;
    QztTestSetVariable(kPrinter.c_str(), "TerminateManager", &one, 4);
    EXPECT_TRUE(Eventually([&] { return !HasLinks(); }));
    EXPECT_TRUE(LmHasFlag(port, LM_PF_MANAGER_TERMINATED));
    EXPECT_EQ(Call([&] {
                  LmEnterLinkLock(port); // as its callers hold it
                  LmManagerLink* l = LmConnectStatusManager(kPrinter.c_str(), port, 1);
                  LmLeaveLinkLock(port);
                  return l;
              }),
              nullptr);
    Reconcile();
    EXPECT_FALSE(HasLinks());
}

TEST_F(Publication, StatusMonitorNamingAnotherPortRefusesTheLink) {
    std::vector<BYTE> value(516, 0);
    vast::store_le32(value.data(), 1);
    std::u16string other = u"USB002";
    std::memcpy(value.data() + 4, other.data(), other.size() * 2);
    QztTestSetVariable(kPrinter.c_str(), "Port", value.data(), DWORD(value.size()));
    handle = Open();
    port = PortOf(handle);
    Reconcile();
    EXPECT_FALSE(HasLinks());
    // Naming this port is accepted.
    std::u16string mine = u"USB001";
    std::memcpy(value.data() + 4, mine.data(), mine.size() * 2);
    QztTestSetVariable(kPrinter.c_str(), "Port", value.data(), DWORD(value.size()));
    Reconcile();
    EXPECT_TRUE(HasLinks());
}

TEST_F(Publication, JobIsAnnouncedToItsPrintersStatusMonitor) {
    handle = Open();
    port = PortOf(handle);
    DWORD id = 0;
    ASSERT_TRUE(Print(handle, DriverJob(), &id).ok);
    ASSERT_TRUE(HasLinks());
    // The announcement at the start named the document; the last one ends it.
    EXPECT_EQ(Updates("SendingJobInfo"), 2u);
    std::vector<BYTE> info = Published("SendingJobInfo");
    ASSERT_EQ(info.size(), 292u);
    EXPECT_EQ(info[0], 0);
    EXPECT_EQ(vast::load_le32(&info[288]), 0u);
    EXPECT_EQ(Words(Published("JobStatus")), (std::vector<DWORD>{0}));
    // The sent job waits in the queue until the printer reports its end;
    // then it is confirmed to the spooler and the pending bit goes.
    EXPECT_TRUE(Eventually([&] { return JobStatus(kPrinter, id) == 0xFFFFFFFFu; }));
    EXPECT_TRUE(Eventually([&] {
        auto w = Words(Published("PrinterStatus"));
        return w.size() == 3 && (w[2] & 0x100) == 0;
    }));
}

// The job record names the document in its first 256 bytes, as ANSI text
// ending in its zero, and the job's user in the 32 after them: a name of
// 255 bytes is kept whole, longer ones are cut to 255, and a double-byte
// character whose second byte would be the 256th is left out whole.
TEST_F(Publication, DocumentNameFillsItsFieldOfTheJobRecordAndNoMore) {
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    Link();
    auto as = [](size_t n) { return std::u16string(n, u'a'); };
    const std::u16string kana = u"\u3042"; // 0x82 0xA0 in code page 932
    const struct {
        std::u16string name;
        std::string kept;
    } cases[] = {
        {u"Report", "Report"},
        {as(255), std::string(255, 'a')},
        {as(256), std::string(255, 'a')},
        {as(300), std::string(255, 'a')},
        {as(253) + kana, std::string(253, 'a') + "\x82\xA0"},
        {as(254) + kana, std::string(254, 'a')},
        {as(254) + kana + as(40), std::string(254, 'a')},
    };
    std::string user;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " characters");
        const DWORD before = Updates("SendingJobInfo");
        const std::string data = DriverJob();
        const DWORD id = SpoolJob(kPrinter, data, c.name);
        ASSERT_TRUE(Call([&] { return host->PrintJob(handle, kPrinter, id, c.name, Bytes(data), 4096); })
                        .ok);
        BYTE record[292] = {};
        DWORD size = 0;
        ASSERT_TRUE(QztTestUpdateHistory(kPrinter.c_str(), "SendingJobInfo", before, record,
                                         sizeof record, &size));
        ASSERT_EQ(size, 292u);
        const char* text = reinterpret_cast<const char*>(record);
        EXPECT_EQ(std::string(text, strnlen(text, 256)), c.kept);
        EXPECT_TRUE(std::all_of(record + c.kept.size(), record + 256, [](BYTE b) { return b == 0; }));
        // The user's field is what the short name's job had.
        const std::string userField(text + 256, 32);
        if (user.empty()) {
            user = userField;
            EXPECT_NE(user[0], 0);
        }
        EXPECT_EQ(userField, user);
        EXPECT_EQ(vast::load_le32(record + 288), id);
    }
    vast::testing::SetAnsiCodePage(1252);
}

} // namespace

namespace {

// On the fast clock: reconciliations from several threads at once (a
// command's and the poll thread's, say) while a second printer comes to the
// port and leaves it again. None frees a link another is still setting up,
// none links a printer twice, and at the end each printer on the port has
// one link with one open manager.
TEST_F(MonitorTest, ReconciliationsAtOnceLeaveOneCompleteLinkPerPrinter) {
    HANDLE handle = Open();
    LmPort* port = PortOf(handle);
    ASSERT_NE(port, nullptr);
    std::atomic<bool> stop{false};
    std::vector<std::thread> reconcilers;
    for (int t = 0; t < 3; ++t) {
        reconcilers.emplace_back([&] {
            while (!stop) {
                LmReconcileLinks(port);
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        AddPrinter(u"Corvane Two", round % 2 ? u"USB002" : u"USB001", kDriver);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (auto& t : reconcilers) {
        t.join();
    }
    AddPrinter(u"Corvane Two", u"USB001", kDriver);
    LmReconcileLinks(port);
    auto count = [&](const std::u16string& name) {
        return Locked(port, [&] {
            unsigned n = 0;
            for (LmManagerLink* l = port->links; l; l = l->next) {
                n += l->printerName && name == l->printerName;
            }
            return n;
        });
    };
    EXPECT_EQ(count(kPrinter), 1u);
    EXPECT_EQ(count(u"Corvane Two"), 1u);
    EXPECT_TRUE(Eventually([] { return QztTestOpenManagers(u"Corvane Two") == 1; }));
    EXPECT_EQ(QztTestOpenManagers(kPrinter.c_str()), 1u);
    EXPECT_TRUE(ClosePort(handle));
    EXPECT_TRUE(Eventually([] {
        return QztTestOpenManagers(u"Corvane Two") == 0 && QztTestOpenManagers(kPrinter.c_str()) == 0;
    }));
}

} // namespace
