// The printer simulator as the port monitor reaches it: PJL answers, job
// reports, skipped page data, the device ID and scripted reply faults.
#include <gtest/gtest.h>

#include <string>

#include "sandbox.h"
#include "simprinter.h"
#include "spoolhost.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

// Standard Base64 decoding, written apart from the simulator's encoder.
std::string Decode(const std::string& s) {
    // Gathers 6 bits per character and takes out a byte once 8 are there. For "TW", 19 and 22 make
    // 1238 with n = 12; n drops to 4 and 1238 >> 4 = 77 gives 'M'. At most 5 bits wait between
    // characters, so one test per character is enough.
    std::string out;
    int bits = 0, n = 0;
    for (char c : s) {
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* p = std::strchr(a, c);
        // strchr also finds the terminating zero of the alphabet, so a NUL in the text needs its
        // own test. Padding is refused too, since '=' is not in the alphabet.
        if (!p || !c) {
            return "?";
        }
        bits = bits << 6 | int(p - a);
        n += 6;
        if (n >= 8) {
            n -= 8;
            out += char((bits >> n) & 0xFF);
        }
    }
    // Leftover bits that make no whole byte are dropped.
    return out;
}

// Runs the port monitor without the language monitor: the tests call its functions directly on
// USB001, which leads to the simulator's TCP port, and script the simulator from the other side.
class Simulator : public vast::testing::SandboxTest {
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
    // The port is closed first, because pm comes from the host and is not used once the host is
    // gone; the simulator outlives both.
    void TearDown() override {
        pm->pfnClosePort(port);
        host.reset();
        sim.Stop();
        SandboxTest::TearDown();
    }
    void Send(const std::string& s) {
        DWORD w = 0;
        ASSERT_TRUE(pm->pfnWritePort(port, reinterpret_cast<BYTE*>(const_cast<char*>(s.data())),
                                     DWORD(s.size()), &w));
        ASSERT_EQ(w, s.size());
    }
    // Reads until a read fails or gives nothing, and returns what came before; the caller cannot
    // tell the two ends apart. piece must not exceed the 1024 bytes of b.
    std::string ReadAll(DWORD piece = 1024) {
        std::string all;
        for (;;) {
            BYTE b[1024];
            DWORD got = 0;
            if (!pm->pfnReadPort(port, b, piece, &got) || got == 0) {
                return all;
            }
            all.append(reinterpret_cast<char*>(b), got);
        }
    }
    vast::sim::SimPrinter sim;
    std::unique_ptr<vast::spoolhost::SpoolHost> host;
    const MONITOR2* pm = nullptr;
    HANDLE port = nullptr;
};

TEST_F(Simulator, ReportsJobsByNameAndSkipsPageData) {
    const std::string uel = "\x1B%-12345X";
    Send(uel +
         "@PJL USTATUS JOB=ON\r\n@PJL USTATUS PAGE=ON\r\n@PJL JOB NAME=\"A1\"\r\n"
         "@PJL ENTER LANGUAGE=KRNV\r\n" +
         std::string("\x00\x01", 2) + "@PJL EOJ NAME=\"no\"\r\n\x1B%-123" + uel +
         "@PJL ENTER LANGUAGE=KRNV\r\npage two" + uel + "@PJL EOJ NAME=\"A1\"\r\n" + uel);
    EXPECT_EQ(ReadAll(), "@PJL USTATUS JOB\r\nSTART\r\nNAME=\"A1\"\r\n\f"
                         "@PJL USTATUS PAGE\r\n1\r\n\f@PJL USTATUS PAGE\r\n2\r\n\f"
                         "@PJL USTATUS JOB\r\nEND\r\nNAME=\"A1\"\r\nPAGES=2\r\n\f");
    auto events = sim.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].kind, vast::sim::JobEvent::End);
    EXPECT_EQ(events[3].pages, 2u);
}

TEST_F(Simulator, UelInTheMiddleOfACommandLineResetsThePrinter) {
    const std::string uel = "\x1B%-12345X";
    // The literal is broken before "E kept" because E is a hex digit and would join the \x1B
    // escape. That ESC starts no UEL, so it stays in the COMMENT line.
    Send(uel + "@PJL JOB NAME=\"a" + uel + "@PJL INFO PAGECOUNT\"\r\n@PJL COMMENT \x1B" +
         "E kept\r\n" + uel);
    auto commands = sim.Commands();
    EXPECT_EQ(commands, (std::vector<std::string>{"@PJL INFO PAGECOUNT\"", "@PJL COMMENT \x1B"
                                                                           "E kept"}));
    EXPECT_TRUE(sim.Events().empty()); // the cut JOB line never ran
    EXPECT_EQ(ReadAll(), "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1200\r\n\f");
}

TEST_F(Simulator, AnswersStatusQueries) {
    Send("\x1B%-12345X@PJL INFO STATUS\r\n@PJL INFO PAGECOUNT\r\n@PJL DINQUIRE LANG\r\n"
         "\x1B%-12345X");
    EXPECT_EQ(ReadAll(), "@PJL INFO STATUS\r\nCODE=10001\r\nDISPLAY=\"Ready\"\r\nONLINE=TRUE\r\n\f"
                         "@PJL INFO PAGECOUNT\r\nPAGECOUNT=1200\r\n\f"
                         "@PJL DINQUIRE LANG\r\nENGLISH\r\n\f");
}

TEST_F(Simulator, RepliesSplitAsScripted) {
    std::string reply = "@PJL INFO SERVICETAG\r\nTAG\r\n\f";
    sim.InjectReply(reply);
    sim.SplitNextReadAt(5);
    BYTE b[64];
    DWORD got = 0;
    ASSERT_TRUE(pm->pfnReadPort(port, b, sizeof(b), &got));
    EXPECT_EQ(got, 5u);
    // The split holds for one read; the remaining bytes are still there for the next ones.
    EXPECT_EQ(ReadAll(), reply.substr(5));
    sim.InjectReply(reply);
    sim.SetReadChunk(1);
    ASSERT_TRUE(pm->pfnReadPort(port, b, sizeof(b), &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(ReadAll(), reply.substr(1));
    // A drop in the middle of a reply is a reset connection.
    sim.SetReadChunk(0);
    sim.InjectReply(reply);
    sim.AddFault({vast::sim::Fault::DisconnectMidReply, 1, 1, 0});
    EXPECT_FALSE(pm->pfnReadPort(port, b, sizeof(b), &got));
    EXPECT_EQ(GetLastError(), DWORD(WSAECONNRESET));
    // Reading again does not bring the connection back.
    EXPECT_FALSE(pm->pfnReadPort(port, b, sizeof(b), &got));
    EXPECT_EQ(GetLastError(), DWORD(WSAECONNRESET));
}

TEST_F(Simulator, DeviceIdCarriesTheRecord) {
    sim.SetRecord32(vast::sim::rec::kJam, 0x01020304);
    char out[512];
    DWORD got = 0;
    ASSERT_TRUE(pm->pfnGetPrinterDataFromPort(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                              reinterpret_cast<LPWSTR>(out), sizeof(out), &got));
    std::string id(out, got);
    EXPECT_EQ(id.rfind("MFG:Corvane;MDL:Corvane X8050;CMD:VPDL,VMPS-C;STS:", 0), 0u);
    // The status record is the last field, so its text runs to the closing semicolon.
    std::string sts = id.substr(id.find("STS:") + 4);
    ASSERT_EQ(sts.back(), ';');
    sts.pop_back();
    // 82 characters carry 492 bits: 61 bytes and 4 bits over, with no padding.
    ASSERT_EQ(sts.size(), 82u);
    std::string record = Decode(sts);
    auto expected = sim.Record();
    EXPECT_EQ(record, std::string(expected.begin(), expected.end()));
    // The USB print class puts the length (big-endian, itself included) first.
    ASSERT_TRUE(pm->pfnGetPrinterDataFromPort(port, IOCTL_USBPRINT_GET_1284_ID, nullptr, nullptr, 0,
                                              reinterpret_cast<LPWSTR>(out), sizeof(out), &got));
    EXPECT_EQ(got, id.size() + 2);
    // The ID has 50 characters up to the record, 82 of record and a semicolon, 133 in all; with
    // the two length bytes both numbers are 135.
    EXPECT_EQ(vast::load_be16(out), got);
    // With the printer off the query must fail, not repeat the ID read before.
    sim.SetPowered(false);
    EXPECT_FALSE(pm->pfnGetPrinterDataFromPort(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                                               reinterpret_cast<LPWSTR>(out), sizeof(out), &got));
}

} // namespace
