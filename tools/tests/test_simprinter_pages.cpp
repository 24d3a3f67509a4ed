// The printer simulator counts a job's pages as the job streams in, whatever
// its size: a job of three pages larger than the simulator ever held at once
// is reported as three pages, and a printer told to keep no input keeps none.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "krnv_pages.h"
#include "sandbox.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

class SimulatorPages : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        vast::testing::SetClockSpeed(1000);
        ASSERT_TRUE(sim.Start());
        ASSERT_TRUE(vast::spoolhost::SetSimulatorPort(u"USB001", sim.TcpPort()));
        vast::spoolhost::Options o;
        o.languageMonitorFile = u"PORTMON.DLL"; // the port monitor alone
        host = std::make_unique<vast::spoolhost::SpoolHost>(o);
        ASSERT_TRUE(host->Load());
        pm = host->PortMonitor();
        WCHAR name[] = u"USB001";
        ASSERT_TRUE(pm->pfnOpenPort(host->PortMonitorHandle(), name, &port));
        WCHAR printer[] = u"P";
        ASSERT_TRUE(pm->pfnStartDocPort(port, printer, 1, 1, nullptr));
    }
    void TearDown() override {
        if (pm) {
            pm->pfnClosePort(port);
        }
        host.reset();
        sim.Stop();
        SandboxTest::TearDown();
    }
    void Send(const std::vector<uint8_t>& s) {
        for (size_t at = 0; at < s.size();) {
            const DWORD n = DWORD(std::min<size_t>(s.size() - at, 1 << 20));
            DWORD w = 0;
            ASSERT_TRUE(pm->pfnWritePort(port, const_cast<BYTE*>(s.data() + at), n, &w));
            ASSERT_GT(w, 0u);
            at += w;
        }
    }
    vast::sim::SimPrinter sim;
    std::unique_ptr<vast::spoolhost::SpoolHost> host;
    const MONITOR2* pm = nullptr;
    HANDLE port = nullptr;
};

TEST_F(SimulatorPages, AJobLargerThanAnySectionHeldCountsEveryPage) {
    // Three pages of 30 MB each: their second stream is filler that no
    // decoder is asked to read.
    const struct {
        size_t pages;
        size_t filler;
    } cases[] = {{1, 1000}, {3, 30u << 20}};
    sim.KeepInput(false);
    for (const auto& c : cases) {
        std::vector<uint8_t> job = krnv_pages::JobStart();
        for (size_t n = 1; n <= c.pages; ++n) {
            krnv_pages::AddPage(&job, uint32_t(n), 2, 1, false,
                                {{0x87, 0xFF}, std::vector<uint8_t>(c.filler, 0xFF)});
        }
        krnv_pages::JobEnd(&job);
        const std::string uel = "\x1B%-12345X";
        Send(std::vector<uint8_t>(uel.begin(), uel.end()));
        Send(job);
        const std::vector<vast::sim::JobEvent> events = sim.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, vast::sim::JobEvent::End);
        EXPECT_EQ(events.back().pages, c.pages) << c.filler;
    }
    EXPECT_TRUE(sim.Input().empty());
}

} // namespace
