// Share modes: every open of a file, its mappings and views hold the access
// they took and the sharing they allow; opens, deletes, moves and copies that
// conflict fail with ERROR_SHARING_VIOLATION and change nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sandbox.h"
#include "win32.h"

namespace {

constexpr DWORD kR = GENERIC_READ, kW = GENERIC_WRITE, kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShR = FILE_SHARE_READ, kShW = FILE_SHARE_WRITE, kShD = FILE_SHARE_DELETE;
constexpr DWORD kShAll = kShR | kShW | kShD;

class ShareModes : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        Put("f.dat", "contents");
    }
    void Put(const std::string& name, const std::string& data) {
        std::ofstream(HostFile("c/" + name), std::ios::binary) << data;
    }
    std::string Get(const std::string& name) {
        std::ifstream in(HostFile("c/" + name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static HANDLE Open(const char16_t* name, DWORD access, DWORD share,
                       DWORD disposition = OPEN_EXISTING) {
        return CreateFileW(name, access, share, nullptr, disposition, 0, nullptr);
    }
    static bool AccessNone(DWORD access) { return (access & (kRW | DELETE | FILE_APPEND_DATA)) == 0; }
    static void ExpectViolation(BOOL ok, const char* what) {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << what;
    }
    // C:\f.dat opened by a child process, held until Release; `opened`
    // tells whether the child's open succeeded.
    struct HeldByChild {
        int ready[2] = {-1, -1}, done[2] = {-1, -1};
        pid_t child = -1;
        bool opened = false;
        HeldByChild(DWORD access, DWORD share) {
            if (pipe(ready) != 0 || pipe(done) != 0) {
                return;
            }
            child = fork();
            if (child == 0) {
                HANDLE first = Open(u"C:\\f.dat", access, share);
                char answer = first != INVALID_HANDLE_VALUE ? 'y' : 'n';
                if (write(ready[1], &answer, 1) != 1 || read(done[0], &answer, 1) != 1) {
                    _exit(2);
                }
                _exit(CloseHandle(first) ? 0 : 1);
            }
            char answer = 0;
            opened = child > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
        }
        // Tells the child to close its handle and end; true when it closed
        // the handle and ended cleanly.
        bool Release() {
            if (child <= 0 || write(done[1], "x", 1) != 1) {
                return false;
            }
            int status = -1;
            const bool ended = waitpid(child, &status, 0) == child;
            child = -1;
            return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        ~HeldByChild() {
            Release();
            for (int fd : {ready[0], ready[1], done[0], done[1]}) {
                if (fd >= 0) {
                    close(fd);
                }
            }
        }
    };
};

// A second open succeeds only when each open shares what the other wants.
struct OpenCase {
    DWORD access1, share1, access2, share2;
    bool opens;
};
const OpenCase kOpenCases[] = {
    {kR, kShR, kR, kShR, true},
    {kR, kShR, kW, kShAll, false},     // the first does not share writing
    {kW, kShR, kR, kShR, false},       // the second does not share writing
    {kW, kShR | kShW, kR, kShW, true}, // each shares what the other has
    {kR, 0, kR, kShAll, false},        // exclusive
    {kRW, kShR | kShW, kRW, kShR | kShW, true},
    {kR, kShR, DELETE, kShAll, false}, // deleting needs FILE_SHARE_DELETE
    {kR, kShR | kShD, DELETE, kShAll, true},
    {0, 0, kRW, 0, true}, // an open for attributes shares all
    {kRW, 0, 0, 0, true},
    {FILE_APPEND_DATA, kShR, kW, kShAll, false},
};

std::string Describe(const OpenCase& c) {
    return std::to_string(c.access1) + "/" + std::to_string(c.share1) + " then " +
           std::to_string(c.access2) + "/" + std::to_string(c.share2);
}

TEST_F(ShareModes, SecondOpenAgainstTheFirstsAccessAndSharing) {
    for (const auto& c : kOpenCases) {
        SCOPED_TRACE(Describe(c));
        HANDLE first = Open(u"C:\\f.dat", c.access1, c.share1);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        HANDLE second = Open(u"c:\\F.DAT", c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        CloseHandle(first);
    }
    // Closed handles hold nothing.
    HANDLE again = Open(u"C:\\f.dat", kRW, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

// Share modes hold between processes too: two print jobs in one root each
// clean up the other's leftovers, and must not take a file the other still
// holds. The first open is made by a child process that keeps it until told.
TEST_F(ShareModes, OpensOfAnotherProcessCountAsWell) {
    for (const auto& c : kOpenCases) {
        SCOPED_TRACE(Describe(c));
        HeldByChild held(c.access1, c.share1);
        ASSERT_TRUE(held.opened);
        HANDLE second = Open(u"c:\\F.DAT", c.access2, c.share2);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
        if (second == INVALID_HANDLE_VALUE) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        } else {
            CloseHandle(second);
        }
        // Deleting waits for the child's open too, unless it shares deleting.
        const bool deletable = (c.share1 & kShD) || AccessNone(c.access1);
        if (!deletable) {
            ExpectViolation(DeleteFileW(u"C:\\f.dat"), "delete");
            ExpectViolation(MoveFileW(u"C:\\f.dat", u"C:\\moved.dat"), "move");
        }
        EXPECT_TRUE(held.Release());
        // The child's end released everything.
        HANDLE again = Open(u"C:\\f.dat", kRW, 0);
        EXPECT_NE(again, INVALID_HANDLE_VALUE);
        CloseHandle(again);
    }
}

// Every pair of an open held by another process and a second open, over
// all accesses (read, write, delete) and sharings: the second open
// succeeds exactly when each shares what the other takes.
TEST_F(ShareModes, EveryAccessAndSharingPairHoldsAcrossProcesses) {
    auto accessOf = [](unsigned bits) {
        return ((bits & 1) ? kR : 0) | ((bits & 2) ? kW : 0) | ((bits & 4) ? DWORD(DELETE) : 0);
    };
    auto shareOf = [](unsigned bits) {
        return ((bits & 1) ? kShR : 0) | ((bits & 2) ? kShW : 0) | ((bits & 4) ? kShD : 0);
    };
    for (unsigned a1 = 1; a1 < 8; ++a1) {
        for (unsigned s1 = 0; s1 < 8; ++s1) {
            HeldByChild held(accessOf(a1), shareOf(s1));
            ASSERT_TRUE(held.opened);
            for (unsigned a2 = 1; a2 < 8; ++a2) {
                for (unsigned s2 = 0; s2 < 8; ++s2) {
                    const bool opens = (a2 & ~s1 & 7) == 0 && (a1 & ~s2 & 7) == 0;
                    HANDLE second = Open(u"c:\\F.DAT", accessOf(a2), shareOf(s2));
                    EXPECT_EQ(second != INVALID_HANDLE_VALUE, opens)
                        << a1 << "/" << s1 << " held, then " << a2 << "/" << s2;
                    if (second != INVALID_HANDLE_VALUE) {
                        CloseHandle(second);
                    }
                }
            }
            EXPECT_TRUE(held.Release());
        }
    }
}

// A refused open changes nothing: CREATE_ALWAYS and TRUNCATE_EXISTING keep
// the contents that another open holds.
TEST_F(ShareModes, RefusedOpensTruncateNothing) {
    HANDLE reader = Open(u"C:\\f.dat", kR, kShR);
    for (DWORD disposition : {DWORD(CREATE_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
        ExpectViolation(Open(u"C:\\f.dat", kW, kShAll, disposition) != INVALID_HANDLE_VALUE,
                        "truncating open");
    }
    EXPECT_EQ(Get("f.dat"), "contents");
    CloseHandle(reader);
}

// Deleting and moving a file (or replacing it) needs every open to share
// deleting; the spooler-side clean-up of temporary files relies on this to
// leave the files of running jobs alone.
TEST_F(ShareModes, DeletesAndMovesYieldToOpensThatDoNotShareDeleting) {
    Put("g.dat", "other");
    HANDLE busy = Open(u"C:\\f.dat", kRW, kShR | kShW);
    ExpectViolation(DeleteFileW(u"C:\\F.DAT"), "delete");
    ExpectViolation(MoveFileW(u"C:\\f.dat", u"C:\\moved.dat"), "move");
    ExpectViolation(MoveFileExW(u"C:\\g.dat", u"C:\\f.dat", MOVEFILE_REPLACE_EXISTING), "replace");
    EXPECT_EQ(Get("f.dat"), "contents");
    EXPECT_EQ(Get("g.dat"), "other");
    CloseHandle(busy);

    HANDLE shared = Open(u"C:\\f.dat", kR, kShAll);
    EXPECT_TRUE(MoveFileW(u"C:\\f.dat", u"C:\\moved.dat"));
    EXPECT_TRUE(DeleteFileW(u"C:\\moved.dat"));
    CloseHandle(shared);
    EXPECT_TRUE(DeleteFileW(u"C:\\g.dat"));
}

// Copying a file onto itself, under any spelling, is a sharing violation
// (the source is open for reading) and never truncates it.
TEST_F(ShareModes, CopyOntoItselfFailsAndKeepsTheFile) {
    for (const char16_t* target : {u"C:\\f.dat", u"C:\\F.DAT", u"c:\\.\\f.dat"}) {
        ExpectViolation(CopyFileW(u"C:\\f.dat", target, FALSE), "copy onto itself");
        EXPECT_EQ(Get("f.dat"), "contents");
    }
    // A target that another open holds stays as it is.
    Put("t.dat", "target");
    HANDLE held = Open(u"C:\\t.dat", kR, kShR);
    ExpectViolation(CopyFileW(u"C:\\f.dat", u"C:\\t.dat", FALSE), "copy onto a held file");
    EXPECT_EQ(Get("t.dat"), "target");
    CloseHandle(held);
    EXPECT_TRUE(CopyFileW(u"C:\\f.dat", u"C:\\t.dat", FALSE));
    EXPECT_EQ(Get("t.dat"), "contents");
}

TEST_F(ShareModes, MoveToACaseVariantRenames) {
    EXPECT_TRUE(MoveFileExW(u"C:\\f.dat", u"C:\\F.Dat", 0));
    EXPECT_TRUE(std::filesystem::exists(HostFile("c/F.Dat")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/f.dat")));
    EXPECT_EQ(Get("F.Dat"), "contents");
    EXPECT_TRUE(MoveFileW(u"C:\\F.Dat", u"C:\\F.Dat")); // onto itself: nothing to do
    EXPECT_EQ(Get("F.Dat"), "contents");
}

// _open denies no one reading or writing, but it does not share deleting
// and it yields to opens that do not share what it wants.
TEST_F(ShareModes, CrtOpensDenyNone) {
    int fd = _open("C:\\f.dat", _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    HANDLE writer = Open(u"C:\\f.dat", kRW, kShAll);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
    ExpectViolation(Open(u"C:\\f.dat", kR, 0) != INVALID_HANDLE_VALUE, "exclusive open");
    ExpectViolation(DeleteFileW(u"C:\\f.dat"), "delete under _open");
    EXPECT_EQ(_close(fd), 0);

    HANDLE exclusive = Open(u"C:\\f.dat", kR, 0);
    errno = 0;
    EXPECT_EQ(_open("C:\\f.dat", _O_RDONLY | _O_BINARY), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_open("C:\\f.dat", _O_WRONLY | _O_TRUNC | _O_BINARY), -1);
    EXPECT_EQ(Get("f.dat"), "contents");
    CloseHandle(exclusive);
    EXPECT_TRUE(DeleteFileW(u"C:\\f.dat"));
}

// A mapping and its views keep the file's open alive after the handles
// close: the file cannot be deleted or moved until the last view goes.
TEST_F(ShareModes, MappedViewsCount) {
    HANDLE file = Open(u"C:\\f.dat", kR, kShR);
    HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);
    const void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    CloseHandle(file);
    ExpectViolation(DeleteFileW(u"C:\\f.dat"), "delete with a mapping");
    CloseHandle(map);
    ExpectViolation(DeleteFileW(u"C:\\f.dat"), "delete with a view");
    ExpectViolation(MoveFileW(u"C:\\f.dat", u"C:\\g.dat"), "move with a view");
    ExpectViolation(Open(u"C:\\f.dat", kW, kShAll) != INVALID_HANDLE_VALUE, "write with a view");
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_TRUE(DeleteFileW(u"C:\\f.dat"));
}

} // namespace
