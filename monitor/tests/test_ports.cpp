// The monitor's table, opening and closing ports, the port mode, reads and
// the control codes that reach the port monitor.
#include "lm_fixture.h"

#include "LmCommands.h"
#include "LmEntry.h"
#include "LmVariables.h"

namespace {

using namespace lmtest;

// The clock runs by hand: the spooler's calls run on a thread of their own
// while the test drives the clock (lm_fixture.h).
class Ports : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        UseManualClock();
    }
    // Sends a control code through pfnGetPrinterDataFromPort. The value name stays null, which
    // marks the request as a control code; the last test of the codes passes a name instead. The
    // interface declares both buffers as wide strings, so the byte buffers are cast, and their
    // sizes go through unchanged.
    BOOL Control(HANDLE h, DWORD code, BYTE* in, DWORD inSize, char* out, DWORD outSize,
                 DWORD* got) {
        return Call([&] {
            return host->Monitor()->pfnGetPrinterDataFromPort(
                h, code, nullptr, reinterpret_cast<LPWSTR>(in), inSize,
                reinterpret_cast<LPWSTR>(out), outSize, got);
        });
    }
    BOOL ReadPort(HANDLE h, BYTE* buffer, DWORD size, DWORD* got) {
        return Call([&] { return host->Monitor()->pfnReadPort(h, buffer, size, got); });
    }
};

TEST_F(Ports, InitializeHandsOutTheTableOnlyForACompleteMonitorInit) {
    MONITORREG reg{};
    // The handles 1 and 2 are merely non-null values; no real spooler or registry key stands
    // behind them.
    MONITORINIT good{sizeof(MONITORINIT),
                     reinterpret_cast<HANDLE>(1),
                     reinterpret_cast<HANDLE>(2),
                     &reg,
                     TRUE,
                     nullptr};
    // Each refused case nulls one pointer and keeps the rest valid, so a refusal can be pinned to
    // that field.
    struct Case {
        MONITORINIT init;
        bool ok;
    } cases[] = {
        {good, true},
        {{sizeof(MONITORINIT), nullptr, good.hckRegistryRoot, &reg, TRUE, nullptr}, false},
        {{sizeof(MONITORINIT), good.hSpooler, nullptr, &reg, TRUE, nullptr}, false},
        {{sizeof(MONITORINIT), good.hSpooler, good.hckRegistryRoot, nullptr, TRUE, nullptr}, false},
    };
    for (auto& c : cases) {
        HANDLE monitor = nullptr;
        LPMONITOR2 t = InitializePrintMonitor2(&c.init, &monitor);
        ASSERT_EQ(t != nullptr, c.ok);
        if (!t) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
            continue;
        }
        EXPECT_EQ(t->cbSize, sizeof(MONITOR2));
        // The null entries are part of the contract: ports are opened through pfnOpenPortEx, which
        // is handed the port monitor's table, so the plain open, the enumeration and the adding of
        // ports stay empty.
        EXPECT_EQ(t->pfnEnumPorts, nullptr);
        EXPECT_EQ(t->pfnOpenPort, nullptr);
        EXPECT_NE(t->pfnOpenPortEx, nullptr);
        EXPECT_NE(t->pfnStartDocPort, nullptr);
        EXPECT_NE(t->pfnWritePort, nullptr);
        EXPECT_NE(t->pfnReadPort, nullptr);
        EXPECT_NE(t->pfnEndDocPort, nullptr);
        EXPECT_NE(t->pfnClosePort, nullptr);
        EXPECT_EQ(t->pfnAddPort, nullptr);
        EXPECT_NE(t->pfnGetPrinterDataFromPort, nullptr);
        EXPECT_EQ(t->pfnSetPortTimeOuts, nullptr);
        EXPECT_EQ(t->pfnXcvOpenPort, nullptr);
        ASSERT_NE(t->pfnShutdown, nullptr);
        // The handle points at memory that begins with the address of the caller's MONITORINIT.
        // The monitor holds that pointer and not a copy, and moving it from the front would break
        // this check.
        EXPECT_EQ(*static_cast<PMONITORINIT*>(monitor), &c.init);
        t->pfnShutdown(monitor);
    }
    // A complete init is still refused when there is nowhere to put the handle.
    EXPECT_EQ(InitializePrintMonitor2(&good, nullptr), nullptr);
}

TEST_F(Ports, OpenPortExRefusals) {
    // This port stays open through the loop below; that is what makes both spellings of USB001
    // busy, and it shows that port names are compared without regard to case.
    HANDLE first = Open(u"USB001");
    ASSERT_NE(first, nullptr);
    struct Case {
        const char16_t* name;
        DWORD error;
    } cases[] = {
        {u"NExx:", ERROR_INVALID_PRINT_MONITOR},
        {u"USB001", ERROR_BUSY},
        {u"usb001", ERROR_BUSY},
        {u"USB077", ERROR_UNKNOWN_PORT}, // the port monitor does not know it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call([&] { return host->OpenPort(c.name, kPrinter); }), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    const MONITOR2* m = host->Monitor();
    HANDLE h = nullptr;
    // Here both the port name and the printer name are null, and the call is made directly on the
    // test's thread.
    EXPECT_FALSE(m->pfnOpenPortEx(host->MonitorHandle(), host->PortMonitorHandle(), nullptr,
                                  nullptr, &h, const_cast<MONITOR2*>(host->PortMonitor())));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // A closed port can be opened again; closing an unknown handle is TRUE.
    EXPECT_TRUE(ClosePort(first));
    EXPECT_NE(Open(u"usb001"), nullptr);
    EXPECT_TRUE(ClosePort(reinterpret_cast<HANDLE>(0x7777)));
    // Null is told apart from an unknown handle: 0x7777 closes with TRUE, null is refused.
    EXPECT_FALSE(Call([&] { return m->pfnClosePort(nullptr); }));
}

TEST_F(Ports, OpenedPortIsClassifiedAndPublishesIdle) {
    HANDLE h = Open(u"USB001");
    LmPort* port = PortOf(h);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->kind, DWORD(LM_KIND_ANY | LM_KIND_USB));
    BYTE status[12];
    // No status has been read from the printer by the test, so the value found here comes from
    // opening the port. It is three little-endian DWORDs, and the checks look at the second, at
    // offset 4: 2048 for the USB port, 1024 for LPT1.
    ASSERT_TRUE(LmReadVariable(port, "PrinterStatus", status, 12));
    EXPECT_EQ(vast::load_le32(status + 4), 2048u);
    LmPort* lpt = PortOf(Open(u"LPT1"));
    EXPECT_EQ(lpt->kind, DWORD(LM_KIND_ANY | LM_KIND_OTHER));
    ASSERT_TRUE(LmReadVariable(lpt, "PrinterStatus", status, 12));
    EXPECT_EQ(vast::load_le32(status + 4), 1024u);
}

// A nonzero registry value wins; otherwise a nonzero current mode stays, and a mode of 0 becomes
// 1. The steps run 0 to 1 and 3 to 3 without a value, then 3 to 3 with a stored 0, and 3 to 2 with
// a stored 2.
TEST_F(Ports, PortModeComesFromTheRegistry) {
    LmPort* port = PortOf(Open());
    port->portMode = 0;
    LmLoadPortMode(port);
    EXPECT_EQ(port->portMode, 1u); // missing: 1 on first use
    port->portMode = 3;
    LmLoadPortMode(port);
    EXPECT_EQ(port->portMode, 3u); // missing: an earlier mode stays
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\ORVEN_P2\\Status Monitor\\Printers",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    DWORD v = 0;
    RegSetValueExW(k, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    LmLoadPortMode(port);
    EXPECT_EQ(port->portMode, 3u); // 0 counts as missing
    v = 2;
    RegSetValueExW(k, u"MyPortMode", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4);
    RegCloseKey(k);
    LmLoadPortMode(port);
    EXPECT_EQ(port->portMode, 2u);
}

TEST_F(Ports, ClosingWithQueuedJobsTellsTheStatusMonitor) {
    // Manual-reset and initially unset: the zero-length waits below only look at its state and do
    // not clear it.
    HANDLE close = CreateEventW(nullptr, TRUE, FALSE, u"Global\\LMCLOSE:Corvane X8050");
    ASSERT_NE(close, nullptr);
    HANDLE h = Open();
    // The printer neither reports the job's end nor goes idle: the job
    // stays queued, awaiting its confirmation.
    sim.SetState(vast::sim::State::Printing);
    sim.AddFault({vast::sim::Fault::ReadFailsGen, 1, 1000000, 0});
    DWORD id = 0;
    ASSERT_TRUE(Print(h, DriverJob(), &id).ok);
    ASSERT_TRUE(SentJobs(PortOf(h)));
    // Still unset with the job queued, so it is the close that sets it and not the sending.
    EXPECT_EQ(WaitForSingleObject(close, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ClosePort(h));
    // The wait has no timeout to spend, so the event must be set by the time ClosePort returns.
    EXPECT_EQ(WaitForSingleObject(close, 0), WAIT_OBJECT_0);
    CloseHandle(close);
}

TEST_F(Ports, ReadPortReadsWhatThePrinterSent) {
    HANDLE h = Open();
    sim.InjectReply("@PJL INFO STATUS\r\nCODE=10001\r\n\f");
    BYTE buffer[256];
    DWORD got = 0;
    ASSERT_TRUE(ReadPort(h, buffer, sizeof(buffer), &got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), got),
              "@PJL INFO STATUS\r\nCODE=10001\r\n\f");
    // A read failing with error 31 and no bytes brings nothing.
    sim.AddFault({vast::sim::Fault::ReadFailsGen, 1, 2, 0});
    sim.InjectReply("later");
    // A value no read here would give: the 0 below shows that a failed read writes the count too.
    got = 99;
    EXPECT_FALSE(ReadPort(h, buffer, sizeof(buffer), &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    // The failed read did not consume the reply: the 5 bytes of "later" arrive with the next one.
    ASSERT_TRUE(ReadPort(h, buffer, sizeof(buffer), &got));
    EXPECT_EQ(got, 5u);
    EXPECT_FALSE(ReadPort(nullptr, buffer, sizeof(buffer), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Ports, ControlCodesReachThePortMonitorButCancelsDoNot) {
    HANDLE h = Open();
    const MONITOR2* m = host->Monitor();
    char out[2048] = {};
    DWORD got = 0;
    ASSERT_TRUE(Control(h, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, 0, out, sizeof(out), &got));
    // The returned size counts just the text of the device ID.
    EXPECT_EQ(std::string(out, got), sim.DeviceId());
    // Taken after the device ID query, so the comparisons below see only what the later codes add.
    unsigned controls = sim.Count().controls;
    BYTE one = 1;
    // Both cancel codes return FALSE although the cancel is carried out, so a caller cannot read
    // FALSE as "nothing happened".
    for (DWORD code : {7u, 0x160008u}) {
        EXPECT_FALSE(Control(h, code, &one, 1, out, sizeof(out), &got));
    }
    EXPECT_EQ(sim.Count().controls, controls);
    // The cancel's mark is set before it returns: the next status read tries
    // three times.
    EXPECT_TRUE(PortOf(h)->cancelSent);
    // An unknown code is passed on, which raises the simulator's count by one, and the port
    // monitor's refusal comes back to the caller.
    EXPECT_FALSE(Control(h, 0x12345, nullptr, 0, out, sizeof(out), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(sim.Count().controls, controls + 1);
    // Value names are not answered yet.
    WCHAR name[] = u"LM_SysName";
    EXPECT_FALSE(m->pfnGetPrinterDataFromPort(h, 0, name, nullptr, 0, reinterpret_cast<LPWSTR>(out),
                                              sizeof(out), &got));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(Ports, PostScriptJobCancelledOnTheWayEndsWithTheCancelTrailer) {
    HANDLE h = Open();
    std::string job = "%!PS-Adobe-3.0\n" + std::string(2000, 'p');
    DWORD id = SpoolJob(kPrinter, job);
    ASSERT_TRUE(StartDoc(h, id));
    WriteAll(h, job);
    BYTE one = 1;
    DWORD got = 0;
    EXPECT_FALSE(Control(h, 0x160008u, &one, 1, nullptr, 0, &got));
    // Captured before EndDoc, so the trailer found here was sent by the cancel itself.
    std::string capture = Text(sim.Input());
    // The byte 0x04 is PostScript's end-of-job character; it has to come before the UEL, while the
    // printer is still reading PostScript.
    size_t at = capture.find(std::string("\x04") + kUel + "@PJL EOJ NAME=\"");
    ASSERT_NE(at, std::string::npos);
    // The UEL is 9 bytes long, and nothing may follow it in the capture.
    EXPECT_EQ(capture.substr(capture.size() - 9), kUel);
    // The spooler's job was deleted with the cancel.
    EXPECT_NE(JobStatus(kPrinter, id) & JOB_STATUS_DELETING, 0u);
    // The spooler still ends the document after a cancel, and that call has to succeed.
    EXPECT_TRUE(EndDoc(h));
}

} // namespace
