/*
 * Exercises the Win32 file calls against a sandbox folder and compares their results with what
 * lies on the host's disk. A test typically prepares files through the fixture's host-side
 * helpers, makes the Win32 call, then checks the return value, the last error and the bytes or
 * names left behind. The last error, the current directory, the injected faults, the clock and the
 * noted write failure are state outside the test bodies, so the order of calls within a test
 * matters. An error has to be read before another call can replace it, and a fault is armed just
 * before the write or open it is meant for.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

// Fixture that starts a test with an empty C:\Work. Its helpers take host paths relative to the
// sandbox, where drive C: is the folder "c", and go around the Win32 layer, so they can confirm
// what that layer did.
class PlatformFiles : public SandboxTest {
  protected:
    void Put(const std::string& rel, const std::string& data) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before the next Win32 call looks at it.
        std::ofstream(HostFile(rel), std::ios::binary) << data;
    }
    // A missing file reads as an empty string, just like an empty one. Ask Exists first where the
    // difference matters.
    std::string Get(const std::string& rel) {
        std::ifstream in(HostFile(rel), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& rel) { return std::ifstream(HostFile(rel)).good(); }
    void SetUp() override {
        SandboxTest::SetUp();
        // The drive's root may already be there, but Work must be new: its creation fails the
        // set-up if anything was left over.
        ASSERT_TRUE(CreateDirectoryW(u"C:\\", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
    }
};

// Runs the five creation dispositions, with and without an existing file. The file holds "old"
// beforehand, so the contents afterwards tell an untouched file from an emptied one.
TEST_F(PlatformFiles, DispositionsAnswerWithWindowsErrors) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        // Expected last error, checked on success too: CREATE_ALWAYS and OPEN_ALWAYS open an
        // existing file and still report ERROR_ALREADY_EXISTS.
        DWORD error;
        const char* after; // contents afterwards ("-" when no file)
    } cases[] = {
        {CREATE_NEW, false, true, 0, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, 0, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {OPEN_EXISTING, true, true, 0, "old"},
        {OPEN_ALWAYS, false, true, 0, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, "-"},
        {TRUNCATE_EXISTING, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        // Removes what the row before left. The result is ignored because there may be nothing to
        // delete.
        DeleteFileW(u"C:\\Work\\f.dat");
        if (c.exists) {
            Put("c/Work/f.dat", "old");
        }
        // A marker value, so that an expected 0 proves the call itself cleared the last error and
        // did not merely leave it alone.
        SetLastError(12345);
        HANDLE h = CreateFileW(u"C:\\Work\\f.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               c.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string what = std::to_string(c.disposition) + (c.exists ? " on a file" : " on none");
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << what;
        EXPECT_EQ(GetLastError(), c.error) << what;
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
        EXPECT_EQ(Exists("c/Work/f.dat") ? Get("c/Work/f.dat") : "-", c.after) << what;
    }
    // A missing folder is told from a missing file; a folder cannot be opened.
    EXPECT_EQ(
        CreateFileW(u"C:\\Nowhere\\f.dat", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFileW(u"C:\\Work", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(PlatformFiles, NamesMatchWithoutRegardToCase) {
    Put("c/Work/Setup.INI", "x=1");
    HANDLE h =
        CreateFileA("c:\\WORK\\setup.ini", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char buf[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "x=1");
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &got, nullptr)); // at the end: success, 0 bytes
    EXPECT_EQ(got, 0u);
    CloseHandle(h);
    EXPECT_EQ(GetFileAttributesW(u"C:\\work\\SETUP.ini"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(u"C:\\WORK"), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(u"C:\\Work\\none"), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileW(u"c:\\work\\SETUP.INI"));
    // The host name keeps the capitals it was made with, so this shows that the delete under
    // another spelling removed that very file.
    EXPECT_FALSE(Exists("c/Work/Setup.INI"));
}

TEST_F(PlatformFiles, InjectedWriteAndOpenFaults) {
    HANDLE h =
        CreateFileW(u"C:\\Work\\out.prn", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote = 99;
    // The next write takes three of its six bytes and still reports success, so a caller has to
    // compare the count as well as the result.
    vast::testing::ShortenNthWrite(3);
    EXPECT_TRUE(WriteFile(h, "abcdef", 6, &wrote, nullptr));
    EXPECT_EQ(wrote, 3u);
    // Writes are counted from here: "12" passes, "34" fails, and "56" passes again because the
    // fault is used up. With the shortened write before them the file ends as "abc" + "12" + "56".
    vast::testing::FailNthWrite(ERROR_DISK_FULL, 2);
    EXPECT_TRUE(WriteFile(h, "12", 2, &wrote, nullptr));
    EXPECT_FALSE(WriteFile(h, "34", 2, &wrote, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    // The failed write resets the count, which still held 2 from the write before.
    EXPECT_EQ(wrote, 0u);
    EXPECT_TRUE(WriteFile(h, "56", 2, &wrote, nullptr));
    CloseHandle(h);
    EXPECT_EQ(Get("c/Work/out.prn"), "abc1256");

    vast::testing::FailNthOpen(ERROR_ACCESS_DENIED, 1);
    EXPECT_EQ(CreateFileW(u"C:\\Work\\new.dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Exists("c/Work/new.dat"));
    // CREATE_NEW would refuse an existing file, so this success shows both that the failed open
    // left nothing behind and that the fault is spent.
    h = CreateFileW(u"C:\\Work\\new.dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

// A write that finds no room answers the disk-full error and notes its
// file, which the error does not name: a real one (EFBIG beyond the
// process's file-size limit, set for a moment), through WriteFile and
// _write, and an injected one (ENOSPC). A new sandbox forgets the note.
TEST_F(PlatformFiles, AWriteWithoutRoomNamesItsFile) {
    EXPECT_EQ(vast::LastWriteFailure().error, 0);
    HANDLE h =
        CreateFileW(u"C:\\Work\\full.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const int fd = _wopen(u"C:\\Work\\crt.dat", _O_WRONLY | _O_CREAT | _O_BINARY, _S_IWRITE);
    ASSERT_GE(fd, 0);
    const std::string block(8192, 'x');
    DWORD wrote = 0;
    BOOL written = TRUE;
    int crt = 0, crtError = 0;
    vast::WriteFailure afterFile;
    {
        // Going past the file-size limit raises SIGXFSZ, whose default action ends the process.
        // With the signal ignored, the write fails with EFBIG instead.
        struct sigaction ignore {
        }, saved{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved);
        struct rlimit was {};
        getrlimit(RLIMIT_FSIZE, &was);
        struct rlimit small = was;
        // Lowers the soft limit alone; the hard limit stays, so the old value can be put back
        // without privileges. The limit holds for the whole process, and an ASSERT that returned
        // from inside this block would leave it in force, so results are gathered here and checked
        // after the block.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        // The block is 8192 bytes and the limit 4096: the first half reaches the file, the rest
        // does not. The call fails, yet the count reports the 4096 bytes that were written.
        written = WriteFile(h, block.data(), DWORD(block.size()), &wrote, nullptr);
        const DWORD error = written ? ERROR_SUCCESS : GetLastError();
        // Copied now, because the failing _write below replaces the note.
        afterFile = vast::LastWriteFailure();
        // Fills the file exactly to the limit. The next write then has no room for even one byte
        // and returns -1; had some room been left, it could have answered with a short count.
        _write(fd, block.data(), 4096);
        crt = _write(fd, block.data(), 10);
        crtError = errno;
        setrlimit(RLIMIT_FSIZE, &was);
        sigaction(SIGXFSZ, &saved, nullptr);
        // Puts back the error saved right after WriteFile, since the calls in between may have
        // changed it.
        SetLastError(error);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(wrote, 4096u);
    EXPECT_EQ(afterFile.path, HostFile("c/Work/full.dat"));
    EXPECT_EQ(afterFile.error, EFBIG);
    EXPECT_EQ(crt, -1);
    EXPECT_EQ(crtError, EFBIG);
    // The last of the two failures is the descriptor's.
    vast::WriteFailure w = vast::LastWriteFailure();
    EXPECT_EQ(w.path, HostFile("c/Work/crt.dat"));
    EXPECT_EQ(w.error, EFBIG);
    vast::testing::FailNthWrite(ERROR_DISK_FULL, 1);
    EXPECT_FALSE(WriteFile(h, "12", 2, &wrote, nullptr));
    w = vast::LastWriteFailure();
    EXPECT_EQ(w.path, HostFile("c/Work/full.dat"));
    EXPECT_EQ(w.error, ENOSPC);
    // Other failures are not noted.
    vast::testing::FailNthWrite(ERROR_WRITE_FAULT, 1);
    EXPECT_FALSE(WriteFile(h, "12", 2, &wrote, nullptr));
    EXPECT_EQ(vast::LastWriteFailure().path, HostFile("c/Work/full.dat"));
    CloseHandle(h);
    _close(fd);
    // Setting the same root again is enough to clear the note.
    vast::testing::SetSandboxRoot(Root());
    EXPECT_EQ(vast::LastWriteFailure().error, 0);
}

TEST_F(PlatformFiles, FilePointerAndSizeBeyondFourGigabytes) {
    HANDLE h = CreateFileW(u"C:\\Work\\big.dat", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD wrote;
    WriteFile(h, "0123456789", 10, &wrote, nullptr);
    // A seek before the start fails and leaves the pointer alone.
    EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
    // Moving by 0 from the current place only asks where the pointer is: still 10, after the ten
    // bytes written. Four back from there is 6, where the read finds "6789".
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), 6u);
    char buf[4];
    DWORD got;
    ReadFile(h, buf, 4, &got, nullptr);
    EXPECT_EQ(std::string(buf, got), "6789");

    // The high part goes in and comes back through the same variable: 1 * 2^32 + 5 is 0x100000005,
    // of which the call returns the low half, 5.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(h, 5, &high, FILE_BEGIN), 5u);
    EXPECT_EQ(high, 1);
    EXPECT_TRUE(SetEndOfFile(h)); // a sparse 4 GiB + 5 file
    DWORD sizeHigh = 0;
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 5u);
    EXPECT_EQ(sizeHigh, 1u);
    LARGE_INTEGER size;
    EXPECT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 0x100000005LL);
    // Without a high part the answer must fit 32 bits.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    LARGE_INTEGER zero{}, pos;
    // SetEndOfFile cuts at the pointer, so the pointer must go to the start first for the size to
    // become 0.
    EXPECT_TRUE(SetFilePointerEx(h, zero, &pos, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
}

TEST_F(PlatformFiles, FindMatchesWildcardsInSortedOrder) {
    for (const char* n : {"b.TXT", "a.txt", "abc.ini", "x", "a.txt.bak"}) {
        Put(std::string("c/Work/") + n, "1234");
    }
    CreateDirectoryW(u"C:\\Work\\Sub", nullptr);
    // Lists the matches as "name:size", or "name/" for a folder. A failed search gives one entry
    // with its error code, so the expectations below can compare either outcome as a list.
    auto find = [](const char16_t* pattern) {
        std::vector<std::string> names;
        WIN32_FIND_DATAW fd;
        HANDLE h = FindFirstFileW(pattern, &fd);
        if (h == INVALID_HANDLE_VALUE) {
            names.push_back("error " + std::to_string(GetLastError()));
            return names;
        }
        do {
            names.push_back(vast::Utf16ToUtf8(fd.cFileName) +
                            (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY
                                 ? "/"
                                 : ":" + std::to_string(fd.nFileSizeLow)));
        } while (FindNextFileW(h, &fd));
        // The loop ends on any failure of FindNextFileW; this tells a normal end from a broken
        // search. It comes before FindClose, which could change the last error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(find(u"C:\\Work\\*.txt"), (V{"a.txt:4", "b.TXT:4"}));
    EXPECT_EQ(find(u"C:\\Work\\A?C.*"), (V{"abc.ini:4"}));
    // The order disregards case: "Sub" stands between "b.TXT" and "x", whereas by character codes
    // its capital would put it before "a.txt".
    EXPECT_EQ(find(u"C:\\Work\\*"),
              (V{"./", "../", "a.txt:4", "a.txt.bak:4", "abc.ini:4", "b.TXT:4", "Sub/", "x:4"}));
    // "*.*" also matches names without a dot, such as "x" and "Sub".
    EXPECT_EQ(find(u"C:\\Work\\*.*"), find(u"C:\\Work\\*"));
    // A pattern without wildcards finds the folder itself, not its contents, and reports the name
    // as it is stored.
    EXPECT_EQ(find(u"C:\\WORK\\SUB"), (V{"Sub/"}));
    EXPECT_EQ(find(u"C:\\Work\\*.doc"), (V{"error 2"}));
    EXPECT_EQ(find(u"C:\\Nowhere\\*"), (V{"error 3"}));
}

TEST_F(PlatformFiles, TempNames) {
    WCHAR dir[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, dir);
    EXPECT_EQ(std::u16string(dir, n), u"C:\\WINDOWS\\Temp\\");    // spelt as GetWindowsDirectoryW
    EXPECT_EQ(GetFileAttributesW(dir), FILE_ATTRIBUTE_DIRECTORY); // made on demand
    WCHAR tiny[4];
    // On success the length leaves out the terminator; for a buffer that is too small the answer
    // is the size needed, terminator included. Here the path has 16 characters, so the answer is
    // 17.
    EXPECT_EQ(GetTempPathW(4, tiny), n + 1);

    WCHAR a[MAX_PATH], b[MAX_PATH];
    // Number 0 asks for a free number and creates the file, so the second call must find a
    // different one. Three characters of the prefix are used: "QKFX" gives "QKF".
    UINT ua = GetTempFileNameW(dir, u"QKFX", 0, a);
    UINT ub = GetTempFileNameW(dir, u"QKFX", 0, b);
    ASSERT_NE(ua, 0u);
    ASSERT_NE(ub, 0u);
    EXPECT_NE(ua, ub);
    std::regex form(R"(C:\\WINDOWS\\Temp\\QKF[0-9A-F]{4}\.TMP)");
    EXPECT_TRUE(std::regex_match(vast::Utf16ToUtf8(a), form)) << vast::Utf16ToUtf8(a);
    EXPECT_NE(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES); // reserved by an empty file
    EXPECT_NE(GetFileAttributesW(b), INVALID_FILE_ATTRIBUTES);

    // A given number is only formatted (low 16 bits), nothing is created.
    EXPECT_EQ(GetTempFileNameW(u"C:\\Work", u"Q", 0x12ABC, a), 0x12ABCu);
    EXPECT_EQ(std::u16string(a), u"C:\\Work\\Q2ABC.TMP");
    EXPECT_EQ(GetFileAttributesW(a), INVALID_FILE_ATTRIBUTES);

    char ansi[MAX_PATH];
    EXPECT_NE(GetTempFileNameA("C:\\Work", "QKD", 0, ansi), 0u);
    EXPECT_TRUE(
        std::regex_match(std::string(ansi), std::regex(R"(C:\\Work\\QKD[0-9A-F]{4}\.TMP)")));

    // A temp folder that does not exist makes the name fail.
    vast::testing::SetTempPath(u"C:\\Missing");
    n = GetTempPathW(MAX_PATH, dir);
    EXPECT_EQ(std::u16string(dir, n), u"C:\\Missing\\");
    EXPECT_EQ(GetTempFileNameW(dir, u"QKF", 0, a), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(PlatformFiles, MoveCopyAndFolders) {
    Put("c/Work/a", "A");
    Put("c/Work/b", "B");
    EXPECT_FALSE(MoveFileW(u"C:\\Work\\a", u"C:\\Work\\b"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(MoveFileExW(u"C:\\Work\\a", u"C:\\Work\\b", MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Get("c/Work/b"), "A");
    // The move above took "a" away, so now it is the source that is missing.
    EXPECT_FALSE(MoveFileW(u"C:\\Work\\a", u"C:\\Work\\c"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // TRUE forbids overwriting: the first copy creates "c" and the second is refused. The code is
    // ERROR_FILE_EXISTS, where a refused move gives ERROR_ALREADY_EXISTS.
    EXPECT_TRUE(CopyFileW(u"C:\\Work\\b", u"C:\\Work\\c", TRUE));
    EXPECT_FALSE(CopyFileW(u"C:\\Work\\b", u"C:\\Work\\c", TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(Get("c/Work/c"), "A");

    EXPECT_FALSE(CreateDirectoryW(u"C:\\Work", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(CreateDirectoryW(u"C:\\No\\Deeper", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Work still holds "b" and "c" here, which is what keeps it from being removed.
    EXPECT_FALSE(RemoveDirectoryW(u"C:\\Work"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
    EXPECT_FALSE(DeleteFileW(u"C:\\Work"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(PlatformFiles, RelativePathsFollowTheCurrentDirectory) {
    WCHAR buf[MAX_PATH];
    EXPECT_EQ(std::u16string(buf, GetCurrentDirectoryW(MAX_PATH, buf)), u"C:\\");
    ASSERT_TRUE(SetCurrentDirectoryW(u"c:\\work\\"));
    // The folder keeps the caller's spelling, "work" rather than the stored "Work", while the
    // drive letter is capitalised and the trailing backslash dropped.
    EXPECT_EQ(std::u16string(buf, GetCurrentDirectoryW(MAX_PATH, buf)), u"C:\\work");
    struct {
        const char16_t* in;
        // Expected result with C:\work as the current directory. A ".." never climbs above the
        // root: D:\a\..\..\b stops at D:\, and on a network path the share counts as the root.
        const char16_t* full;
    } cases[] = {
        {u"f.txt", u"C:\\work\\f.txt"},    {u"..\\x\\.\\y", u"C:\\x\\y"},
        {u"\\root.txt", u"C:\\root.txt"},  {u"D:\\a\\..\\..\\b", u"D:\\b"},
        {u"c:rel", u"C:\\work\\rel"},      {u"\\\\srv\\share\\..\\..\\f", u"\\\\srv\\share\\f"},
        {u"/host/a/../b", u"C:\\host\\b"}, // no host folder: a rooted path on the drive
    };
    for (const auto& c : cases) {
        LPWSTR part = nullptr;
        DWORD n = GetFullPathNameW(c.in, MAX_PATH, buf, &part);
        EXPECT_EQ(std::u16string(buf, n), c.full) << vast::Utf16ToUtf8(c.in);
    }
    LPWSTR part = nullptr;
    GetFullPathNameW(u"f.txt", MAX_PATH, buf, &part);
    EXPECT_EQ(std::u16string(part), u"f.txt");
    HANDLE h = CreateFileW(u"rel.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists("c/Work/rel.txt"));
    SetCurrentDirectoryW(u"C:\\");
    EXPECT_FALSE(SetCurrentDirectoryW(u"C:\\Nowhere"));
}

TEST_F(PlatformFiles, FileTimesFollowASetClock) {
    // The fields are year, month, weekday, day and then the time, so the 0 is the weekday and the
    // 7 after it the day of the month.
    SYSTEMTIME set{2005, 6, 0, 7, 8, 9, 10, 0};
    // With a running clock the stamp and the time read later could differ; frozen, they can be
    // compared for equality.
    vast::testing::FreezeClock(true);
    vast::testing::SetClockTime(set);
    HANDLE h =
        CreateFileW(u"C:\\Work\\t.log", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD wrote;
    WriteFile(h, "x", 1, &wrote, nullptr);
    CloseHandle(h);
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW(u"C:\\Work\\t.log", &fd);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    FindClose(f);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(CompareFileTime(&fd.ftLastWriteTime, &now), 0);
    // Sleep moves the frozen clock on, so the file's stamp now lies in the past and compares as
    // earlier, -1.
    Sleep(60000);
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(CompareFileTime(&fd.ftLastWriteTime, &now), -1);
}

TEST_F(PlatformFiles, FileInformationNamesTheFileAndItsStamp) {
    auto write = [](const char16_t* name, const char* text) {
        HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        // ASSERT returns from the lambda alone and the test carries on. The info lambda below
        // returns a value, where ASSERT would not compile, hence its EXPECT.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD wrote = 0;
        WriteFile(h, text, static_cast<DWORD>(std::strlen(text)), &wrote, nullptr);
        CloseHandle(h);
    };
    auto info = [](const char16_t* name) {
        BY_HANDLE_FILE_INFORMATION i{};
        HANDLE h = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(GetFileInformationByHandle(h, &i));
        CloseHandle(h);
        return i;
    };
    // A file is identified by its volume's serial number together with both halves of its index;
    // none of these is enough alone.
    auto sameFile = [](const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
        return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
               a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    };
    vast::testing::FreezeClock(true);
    vast::testing::SetClockTime(SYSTEMTIME{2005, 6, 0, 7, 8, 9, 10, 0});
    write(u"C:\\Work\\a.bin", "12345");
    write(u"C:\\Work\\b.bin", "1");
    BY_HANDLE_FILE_INFORMATION a = info(u"C:\\Work\\a.bin");
    EXPECT_EQ(a.nFileSizeLow, 5u);
    EXPECT_EQ(a.nFileSizeHigh, 0u);
    EXPECT_EQ(a.nNumberOfLinks, 1u);
    EXPECT_EQ(a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &now), 0);
    EXPECT_TRUE(sameFile(a, info(u"c:\\work\\A.BIN")));
    EXPECT_FALSE(sameFile(a, info(u"C:\\Work\\b.bin")));

    Sleep(60000);
    // The new text is as long as the old one, so the size cannot show the change and the later
    // stamp has to.
    write(u"C:\\Work\\a.bin", "67890");
    BY_HANDLE_FILE_INFORMATION later = info(u"C:\\Work\\a.bin");
    EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &later.ftLastWriteTime), -1);
    // The path stays the same but now leads to what was b.bin, so its identity must differ from
    // the one taken just before.
    ASSERT_TRUE(MoveFileExW(u"C:\\Work\\b.bin", u"C:\\Work\\a.bin", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(sameFile(later, info(u"C:\\Work\\a.bin")));
    EXPECT_FALSE(GetFileInformationByHandle(INVALID_HANDLE_VALUE, &a));
}

} // namespace
