// The pieces of job wrapping on their own: the CRC and the job id, the
// header and trailer texts, the sniffer, and the classification of port names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LmEntry.h"
#include "LmJob.h"
#include "LmPort.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

// Declared by hand because the fixture plays the loader: it attaches before the first port is
// created and detaches after the last is destroyed.
VAST_EXPORT BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

// CRC-16/ARC bit by bit, as the reference.
WORD ReferenceCrc(const std::string& s) {
    // This CRC starts at 0 and has no final inversion, so the empty string gives 0.
    WORD crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) {
            // Bits are taken lowest first, so the polynomial 0x8005 appears bit-reversed as 0xA001
            // and the register shifts right.
            crc = (crc & 1) ? WORD((crc >> 1) ^ 0xA001) : WORD(crc >> 1);
        }
    }
    return crc;
}

// Gives each test a fresh, classified USB001 port whose mutex the test thread already holds.
class Wrapping : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr);
        port = LmCreatePort(u"USB001", nullptr);
        ASSERT_NE(port, nullptr);
        LmClassifyPort(port);
        // The test stands in for the job's calls, which hold the port mutex.
        LmWaitPortMutex(port);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the mutex has to be let go while the port still exists, and the
        // port has to go before the detach.
        LmReleasePortMutex(port);
        LmDestroyPort(port);
        DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
        SandboxTest::TearDown();
    }
    LmPort* port = nullptr;
};

TEST(Crc16, MatchesCrc16Arc) {
    // The variable is not cleared between calls. It holds 0xBB3D when "" is hashed, and the
    // expected 0 then shows that LmCrc16 overwrites the old value instead of continuing from it.
    WORD crc = 0;
    LmCrc16("123456789", &crc);
    EXPECT_EQ(crc, 0xBB3D);
    // The last string has bytes above 0x7F, which would go wrong if a signed char were widened
    // with its sign.
    for (std::string s : {"", "PC", "********", "VASTPC", "\xFF\x80 mixed bytes"}) {
        LmCrc16(s.c_str(), &crc);
        EXPECT_EQ(crc, ReferenceCrc(s)) << s;
    }
}

TEST_F(Wrapping, JobIdNamesTheComputerAndTheTick) {
    // 24 hex digits and the terminator: 2 for the leading number, 10 for five name bytes, 4 for
    // the CRC, 8 for the tick.
    char id[25];
    LmFormatJobId(id, "PC", 3, 0x1234ABCD);
    char crc[5];
    std::snprintf(crc, sizeof(crc), "%04X", unsigned(ReferenceCrc("PC")));
    // "PC" is 50 43 in hex, and three zero bytes fill the name up to five.
    EXPECT_EQ(std::string(id), std::string("03") + "5043" + "000000" + crc + "1234ABCD");
    // No name: five zero bytes and the CRC of "********".
    LmFormatJobId(id, "", 3, 1);
    std::snprintf(crc, sizeof(crc), "%04X", unsigned(ReferenceCrc("********")));
    EXPECT_EQ(std::string(id), std::string("03") + "0000000000" + crc + "00000001");
    // A long name contributes its first five bytes.
    LmFormatJobId(id, "WORKSTATION", 3, 0);
    // 57 4F 52 4B 53 spells WORKS; the twelve characters compared stop short of the CRC.
    EXPECT_EQ(std::string(id, 12), "03574F524B53");

    // LmFormatJobId was handed its inputs above; LmMakeJobId has to find the name and the tick
    // itself.
    vast::testing::SetComputerName(u"PC");
    vast::testing::SetTickCount(0xCAFE);
    LmMakeJobId(id);
    EXPECT_EQ(std::strlen(id), 24u);
    EXPECT_EQ(std::string(id).substr(0, 12), "035043000000");
    // The tick starts at offset 16, after 2 + 10 + 4 digits. The comparison is >= so that a clock
    // that has moved on since it was set still passes.
    EXPECT_GE(std::stoul(std::string(id + 16), nullptr, 16), 0xCAFEul);
}

TEST_F(Wrapping, HeaderAndTrailerTexts) {
    LmJobHeaderOptions o{};
    o.headerLines = o.jobLine = o.name = TRUE;
    o.user = TRUE; // asked; no line carries it
    o.copiesGiven = o.quantityGiven = FALSE;
    // Exactly 24 characters, like a real id, so the lengths checked below are those of a real job.
    std::strcpy(o.jobId, "0350430000001234ABCD0001");
    char buffer[kLmHeaderBufferSize];
    DWORD n = LmBuildJobHeader(buffer, &o, port);
    // The text is cut by the returned length, so the test does not depend on a terminator in the
    // buffer.
    std::string header(buffer, n);
    EXPECT_EQ(header, "\x1B%-12345X@PJL USTATUS DEVICE=ON\r\n@PJL USTATUS JOB=ON\r\n"
                      "@PJL USTATUS PAGE=ON\r\n@PJL INFO STATUS\r\n"
                      "@PJL JOB NAME=\"0350430000001234ABCD0001\"\r\n");
    EXPECT_EQ(n, 136u);
    for (const char* never : {"COPIES", "QTY", "USER", "RDYMSG", "USTATUSOFF"}) {
        EXPECT_EQ(header.find(never), std::string::npos) << never;
    }
    n = LmBuildJobTrailer(buffer, &o, port);
    EXPECT_EQ(std::string(buffer, n), "@PJL EOJ NAME=\"0350430000001234ABCD0001\"\r\n\x1B%-12345X");
    EXPECT_EQ(n, 51u);
    // A longer id makes a longer trailer, built whole.
    std::strcpy(o.jobId, std::string(80, 'J').c_str());
    // 80 characters instead of 24 add 56 bytes to the 51 of the usual trailer.
    EXPECT_EQ(LmBuildJobTrailer(buffer, &o, port), 51u + 56u);
    // Nothing asked, nothing built.
    LmJobHeaderOptions none{};
    EXPECT_EQ(LmBuildJobHeader(buffer, &none, port), 0u);
    EXPECT_EQ(LmBuildJobTrailer(buffer, &none, port), 0u);
}

// The 0x04 is PostScript's end-of-job character. The UEL after it returns the printer to PJL, so
// that the EOJ line is read as a command and not as job data.
TEST_F(Wrapping, CancelTrailerEndsAPostScriptJob) {
    std::strcpy(port->jobIdText, "ID");
    char buffer[kLmHeaderBufferSize];
    DWORD n = LmBuildCancelTrailer(buffer, port);
    EXPECT_EQ(std::string(buffer, n), "\x04\x1B%-12345X@PJL EOJ NAME=\"ID\"\r\n\x1B%-12345X");
    // A second port that is not USB and was given no job id: its EOJ line carries no NAME. It
    // needs the same order of calls as the fixture's port.
    LmPort* lpt = LmCreatePort(u"LPT1", nullptr);
    LmClassifyPort(lpt);
    LmWaitPortMutex(lpt);
    n = LmBuildCancelTrailer(buffer, lpt);
    LmReleasePortMutex(lpt);
    EXPECT_EQ(std::string(buffer, n), "\x04\x1B%-12345X@PJL EOJ\r\n\x1B%-12345X");
    LmDestroyPort(lpt);
}

TEST_F(Wrapping, SnifferLearnsTheJobsLanguageAndName) {
    struct Case {
        std::string data;
        // 2 is expected for KRNV and PCLXL, 1 for PostScript, and -1 while the language is
        // undecided.
        LONG kind;
        bool uel;
        std::string jobId; // after the sniffer
        // Expected empty when the data begins with a whole UEL but ends before an ENTER LANGUAGE
        // line has named a language, even in part. Data without a whole UEL, such as the cut
        // "\x1B%-12", keeps OWN.
        std::string trailerId;
    } cases[] = {
        {"\x1B%-12345X@PJL COMMENT x\r\n@PJL ENTER LANGUAGE=KRNV\r\nDATA", 2, true, "OWN", "OWN"},
        {"\x1B%-12345X@PJL ENTER LANGUAGE=PCLXL\r\n", 2, true, "OWN", "OWN"},
        {"\x1B%-12345X@PJL ENTER LANGUAGE=POSTSCRIPT\r\n", 1, true, "OWN", "OWN"},
        {"%!PS-Adobe-3.0\n", 1, false, "OWN", "OWN"},
        {"plain text", -1, false, "OWN", "OWN"},
        {"\x1B%-12345X@PJL COMMENT no language\r\n", -1, true, "OWN", ""},
        {"\x1B%-12345X@PJL SET JOBATTR=\"@JCID=ABC123\"\r\n@PJL ENTER LANGUAGE=KRNV\r\n", 2, true,
         "ABC123", "ABC123"},
        // Lines cut by the end of the buffer are compared only as far as they go.
        {"\x1B%-12345X@PJL ENT", -1, true, "OWN", ""},
        {"\x1B%-12345X@PJL ENTER LANGUAGE=KR", -1, true, "OWN", "OWN"},
        {"\x1B%-12345X@PJL JOB MODE=PRI", -1, true, "OWN", ""},
        {"\x1B%-12345X@PJL SET JOBATTR=\"@JCID=", -1, true, "OWN", ""},
        {"\x1B%-12", -1, false, "OWN", "OWN"},
    };
    for (const auto& c : cases) {
        // The cases share one port, so the language and UEL findings of the previous case must be
        // cleared first.
        LmResetJobScan(port);
        // Put back for each case because the JCID case replaces it with ABC123.
        std::strcpy(port->jobIdText, "OWN");
        // Exactly the bytes of the case, so that any read past them is caught.
        std::vector<BYTE> data(c.data.begin(), c.data.end());
        LmSniffJobStream(port, data.data(), DWORD(data.size()));
        EXPECT_EQ(port->languageKind, c.kind) << c.data;
        EXPECT_EQ(bool(port->beganWithUel), c.uel) << c.data;
        EXPECT_EQ(std::string(port->jobIdText), c.jobId) << c.data;
        EXPECT_EQ(std::string(port->trailerId), c.trailerId) << c.data;
    }
}

// An empty JCID must not replace the port's own id. The six characters @JCID= become six spaces in
// the caller's buffer, so the job keeps its length and the bytes after them stay where they were.
TEST_F(Wrapping, EmptyJcidIsBlankedInTheJobData) {
    std::string job = "\x1B%-12345X@PJL SET JOBATTR=\"@JCID=\"\r\n@PJL ENTER LANGUAGE=KRNV\r\n";
    std::vector<BYTE> data(job.begin(), job.end());
    std::strcpy(port->jobIdText, "OWN");
    LmSniffJobStream(port, data.data(), DWORD(data.size()));
    std::string after(data.begin(), data.end());
    EXPECT_NE(after.find("@PJL SET JOBATTR=\"      \"\r\n"), std::string::npos) << after;
    EXPECT_EQ(std::string(port->jobIdText), "OWN");
}

// A plain TEST, because the classifiers take only a name and need neither a port nor the DLL
// attached.
TEST(PortNames, ClassifiedByName) {
    struct Case {
        const char16_t* name;
        // USB takes exactly three digits from 001 to 128, while QKUSB is enough with or without a
        // number. COM needs a digit other than 0 and may end in a colon; a share has just a server
        // and a queue. Letter case does not matter.
        bool usb, com, share;
    } cases[] = {
        {u"USB001", true, false, false},
        {u"usb128", true, false, false},
        {u"QKUSB3", true, false, false},
        {u"qkusb", true, false, false},
        {u"USB000", false, false, false},
        {u"USB129", false, false, false},
        {u"USB1", false, false, false},
        {u"USBABC", false, false, false},
        {u"COM1", false, true, false},
        {u"com9:", false, true, false},
        {u"COM0", false, false, false},
        {u"COM", false, false, false},
        {u"\\\\server\\queue", false, false, true},
        {u"\\\\server\\queue\\more", false, false, false},
        {u"LPT1", false, false, false},
        {u"", false, false, false},
    };
    // Each name goes through all three classifiers, so a name claimed by two of them fails as
    // well.
    for (const auto& c : cases) {
        EXPECT_EQ(LmIsUsbPort(c.name), c.usb);
        EXPECT_EQ(LmIsComPort(c.name), c.com);
        EXPECT_EQ(LmIsSharePort(c.name), c.share);
    }
}

} // namespace
