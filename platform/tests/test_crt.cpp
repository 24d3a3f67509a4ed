/*
 * Holds the CRT's descriptor-based file calls and its floating-point control word to the Windows
 * rules. The file tests create the C: root, work through Windows paths and, where the stored bytes
 * matter, read the same file from the host side, past the CRT's text translation. Faults are armed
 * right before the call they should hit, and errno is then compared with the value the Win32 error
 * maps to. The control word test needs no sandbox, but it changes live floating-point state and so
 * restores it after each case.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <xmmintrin.h>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class CrtFiles : public SandboxTest {
  protected:
    // Reads the file with a host stream in binary mode, so carriage returns and Ctrl-Z show as
    // stored. The path is the sandbox's form of the name: "c/t.txt" for C:\t.txt. A file that
    // cannot be opened gives an empty string.
    std::string Raw(const std::string& rel) {
        std::ifstream in(HostFile(rel), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(CrtFiles, ExclusiveCreationReservesAName) {
    CreateDirectoryW(u"C:\\", nullptr);
    int fd = _open("C:\\name.tmp", _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_close(fd), 0);
    errno = 0;
    // The name differs from the existing one in case only. It has to count as the same file, or
    // two callers could both reserve it.
    EXPECT_EQ(_open("c:\\NAME.TMP", _O_CREAT | _O_EXCL | _O_RDWR, _S_IREAD | _S_IWRITE), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(_open("C:\\missing.icc", _O_RDONLY | _O_BINARY), -1);
    EXPECT_EQ(errno, ENOENT);
    // C:\name.tmp exists and would open, so the failure below can only come from this armed error.
    vast::testing::FailNthOpen(ERROR_TOO_MANY_OPEN_FILES);
    EXPECT_EQ(_open("C:\\name.tmp", _O_RDONLY | _O_BINARY), -1);
    EXPECT_EQ(errno, EMFILE);
}

TEST_F(CrtFiles, TextModeTranslatesLineEndsAndStopsAtCtrlZ) {
    CreateDirectoryW(u"C:\\", nullptr);
    int fd = _open("C:\\t.txt", _O_CREAT | _O_TRUNC | _O_WRONLY | _O_TEXT, _S_IWRITE);
    ASSERT_GE(fd, 0);
    // The count returned is the caller's 4 characters, although 6 bytes reach the file.
    EXPECT_EQ(_write(fd, "a\nb\n", 4), 4);
    _close(fd);
    EXPECT_EQ(Raw("c/t.txt"), "a\r\nb\r\n");

    // "\r\n" split across two reads still reads as one "\n".
    std::ofstream(HostFile("c/t.txt"), std::ios::binary) << "x\r\ny\rz\x1Atail";
    fd = _open("C:\\t.txt", _O_RDONLY); // neither flag: text
    char buf[16];
    // The second character is a "\r" whose meaning depends on the byte after it, so the read has
    // to look past the two bytes asked for.
    EXPECT_EQ(_read(fd, buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "x\n");
    // A "\r" with no "\n" after it is kept. The 0x1A ends the text, so "tail" is not returned, and
    // the next read gives 0 as at the end of a file.
    int n = _read(fd, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), "y\rz");
    EXPECT_EQ(_read(fd, buf, sizeof buf), 0);
    _close(fd);

    fd = _open("C:\\t.txt", _O_RDONLY | _O_BINARY);
    n = _read(fd, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n), std::string("x\r\ny\rz\x1Atail"));
    _close(fd);
}

TEST_F(CrtFiles, SeeksAreThirtyTwoBitAndWritesTakeFaults) {
    CreateDirectoryW(u"C:\\", nullptr);
    int fd = _open("C:\\o.bin", _O_CREAT | _O_RDWR | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_write(fd, "0123456789", 10), 10);
    EXPECT_EQ(_lseek(fd, -3, SEEK_END), 7);
    // The target would be 7 + 0x7FFFFFFF, which is above the largest signed 32-bit value. The
    // refused seek leaves the position at 7, as the next seek shows.
    EXPECT_EQ(_lseek(fd, 0x7FFFFFFF, SEEK_CUR), -1); // beyond what a LONG carries
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 7);
    EXPECT_EQ(_lseek(fd, -8, SEEK_CUR), -1);
    EXPECT_EQ(_filelength(fd), 10);

    vast::testing::FailNthWrite(ERROR_DISK_FULL);
    EXPECT_EQ(_write(fd, "ab", 2), -1);
    EXPECT_EQ(errno, ENOSPC);
    vast::testing::ShortenNthWrite(1);
    // The failed write did not move the position, so the one byte let through lands at offset 7:
    // "a" replaces "7" and the "b" is never stored.
    EXPECT_EQ(_write(fd, "ab", 2), 1);
    _close(fd);
    EXPECT_EQ(Raw("c/o.bin"), "0123456a89");
}

// Reads the x87 control word straight from the processor, so the test does not rely on _controlfp
// to check itself.
unsigned short HardwareControlWord() {
    unsigned short cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

TEST(ControlFp, RoundTripsTheAbstractLayoutAndLeavesSseAlone) {
    const unsigned saved = _controlfp(0, 0);
    const unsigned mxcsr = _mm_getcsr();
    // The value and mask are in _controlfp's layout, the other two in the x87 word's: rounding in
    // bits 10 and 11, precision in 8 and 9, exception masks in 0 to 5. Invalid, denormal and
    // inexact are 0x01, 0x02 and 0x20 there, which gives 0x0023.
    struct {
        unsigned value, mask;
        unsigned short hwMask, hwBits; // independent expectation on the x87 word
    } cases[] = {
        {_RC_CHOP, _MCW_RC, 0x0C00, 0x0C00},
        {_RC_DOWN, _MCW_RC, 0x0C00, 0x0400},
        {_RC_UP, _MCW_RC, 0x0C00, 0x0800},
        {_RC_NEAR, _MCW_RC, 0x0C00, 0x0000},
        {_PC_24, _MCW_PC, 0x0300, 0x0000},
        {_PC_53, _MCW_PC, 0x0300, 0x0200},
        {_PC_64, _MCW_PC, 0x0300, 0x0300},
        {_MCW_EM, _MCW_EM, 0x003F, 0x003F},
        {_EM_INVALID | _EM_DENORMAL | _EM_INEXACT, _MCW_EM, 0x003F, 0x0023},
    };
    for (const auto& c : cases) {
        unsigned got = _controlfp(c.value, c.mask);
        EXPECT_EQ(got & c.mask, c.value) << std::hex << c.value;
        EXPECT_EQ(HardwareControlWord() & c.hwMask, c.hwBits) << std::hex << c.value;
        EXPECT_EQ(_controlfp(0, 0), got);
        // Bits outside the mask stay as they were.
        EXPECT_EQ(got & ~c.mask & (_MCW_EM | _MCW_RC | _MCW_PC),
                  saved & ~c.mask & (_MCW_EM | _MCW_RC | _MCW_PC));
        // Each case has to start from the saved word, because the check above compares the
        // untouched bits with it.
        _controlfp(saved, _MCW_EM | _MCW_RC | _MCW_PC | _MCW_IC);
    }
    EXPECT_EQ(_controlfp(0, 0), saved);
    EXPECT_EQ(_mm_getcsr(), mxcsr);
}

} // namespace
