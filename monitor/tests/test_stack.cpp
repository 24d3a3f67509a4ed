// The deliverable as the spooler loads it: VASTMON.DLL by name, between the
// spooler's host and the port monitor, with a simulated printer on USB001.
#include <gtest/gtest.h>

#include <string>

#include "qztlnk.h"
#include "sandbox.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

class Stack : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // The base class has set the sandbox up by this point; the test's own pieces go in on top
        // and come out before it in TearDown.
        vast::testing::SetClockSpeed(1000);
        QztTestReset();
        // Start comes first because the next line registers the TCP port the simulator listens on.
        // The port monitor looks that number up when USB001 is opened and refuses a port without
        // one.
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(vast::spoolhost::SetSimulatorPort(u"USB001", sim.TcpPort()));
        vast::testing::PrinterFixture p;
        p.name = u"Corvane X8050";
        p.port = u"USB001";
        p.driver = u"ORVEN TQ-X8050";
        p.monitorName = u"Status Monitor Language Monitor for ORVEN TQ-X8050";
        p.attributes = 0x840;
        vast::testing::AddPrinter(p);
    }
    void TearDown() override {
        sim.Stop();
        QztTestReset();
        SandboxTest::TearDown();
    }
    vast::sim::SimPrinter sim;
};

TEST_F(Stack, SpooledJobReachesThePrinterWrapped) {
    const std::string uel = "\x1B%-12345X";
    // The job brings its own UEL (9 bytes) at both ends, so the test can tell which of them
    // survives the wrapping.
    std::string job = uel + "@PJL ENTER LANGUAGE=KRNV\r\n" + std::string(10000, 'K') + uel;
    HANDLE h = nullptr;
    WCHAR printer[] = u"Corvane X8050", doc[] = u"Stack", type[] = u"RAW";
    ASSERT_TRUE(OpenPrinterW(printer, &h, nullptr));
    DOC_INFO_1W info{doc, nullptr, type};
    DWORD id = StartDocPrinterW(h, 1, reinterpret_cast<LPBYTE>(&info));
    DWORD written = 0;
    WritePrinter(h, job.data(), DWORD(job.size()), &written);
    EndDocPrinter(h);

    {
        // The inner scope destroys the host before the capture is read.
        vast::spoolhost::SpoolHost host;
        ASSERT_TRUE(host.Load()) << GetLastError();
        HANDLE port = host.OpenPort(u"USB001", printer);
        ASSERT_NE(port, nullptr) << GetLastError();
        auto data = vast::testing::JobData(id);
        auto r = host.PrintJob(port, printer, id, doc, data, 1024);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(host.ClosePort(port));
    }
    auto input = sim.Input();
    std::string capture(input.begin(), input.end());
    // 136 is the header's length. 51 is the trailer's: 15 for @PJL EOJ NAME=", 24 for the id, 3
    // for the quote and line end, 9 for the UEL.
    ASSERT_GT(capture.size(), 136u + 51u);
    // The id is not known in advance, so it is taken from the capture and then expected in both
    // header and trailer. Were the line absent, npos + 15 would wrap to 14 and the comparison
    // below would fail.
    std::string jobId = capture.substr(capture.find("@PJL JOB NAME=\"") + 15, 24);
    EXPECT_EQ(capture.substr(0, 136),
              uel +
                  "@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n"
                  "@PJL INFO STATUS\r\n@PJL JOB NAME=\"" +
                  jobId + "\"\r\n");
    // substr(9) drops the job's leading UEL, since the header already begins with one. Its closing
    // UEL stays and puts the printer back into PJL for the EOJ line.
    EXPECT_EQ(capture.substr(136), job.substr(9) + "@PJL EOJ NAME=\"" + jobId + "\"\r\n" + uel);
    // Confirmed to the spooler: the job left the queue.
    BYTE buffer[1024];
    DWORD needed = 0;
    EXPECT_FALSE(GetJobW(h, id, 1, buffer, sizeof(buffer), &needed));
    ClosePrinter(h);
}

} // namespace
