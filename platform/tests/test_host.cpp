#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "sandbox.h"
#include "vast/host.h"
#include "win32.h"

namespace {

using vast::HostPath;
using vast::testing::SandboxTest;

class HostPathTest : public SandboxTest {};

TEST_F(HostPathTest, MapsWindowsPathsIntoTheSandbox) {
    const std::string r = Root();
    const std::string build = vast::testing::BinaryDir();
    std::filesystem::create_directories(r + "/c/Drivers/W32X86");
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\Windows\\Temp\\a.tmp", r + "/c/Windows/Temp/a.tmp"},
        {"d:/x/y", r + "/d/x/y"},
        {"\\\\server\\share\\f", r + "/unc/server/share/f"},
        {"\\root\\f", r + "/c/root/f"},
        {"rel\\f.txt", r + "/c/rel/f.txt"}, // against the current directory
        {"", ""},
        // ".." stops at the drive and at the share: nothing leads out of the root.
        {"C:\\..\\..\\outside\\job.prn", r + "/c/outside/job.prn"},
        {"C:\\a\\.\\b\\..\\..\\..\\c", r + "/c/c"},
        {"\\\\srv\\share\\..\\..\\..\\f", r + "/unc/srv/share/f"},
        {"C:..\\..\\f", r + "/c/f"},
        // Host paths only inside the root and the registered folders; any
        // other '/'-rooted path is a rooted path on the system drive.
        {r + "/c/x", r + "/c/x"},
        {build + "/lib/../models", build + "/models"},
        {"/etc/passwd", r + "/c/etc/passwd"},
        {r + "/../../etc/passwd", r + "/c/etc/passwd"},
        {r + "/c/../../x", r + "/c" + std::filesystem::path(r).parent_path().string() + "/x"},
        // Existing folders match without regard to case; the rest stays.
        {"c:\\DRIVERS\\w32x86\\New\\F.DLL", r + "/c/Drivers/W32X86/New/F.DLL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostPath(std::string_view(c.in)), c.out) << c.in;
    }
    EXPECT_EQ(HostPath(std::u16string_view(u"C:\\\u00e9")), r + "/c/\xc3\xa9" /* UTF-8 of é */);

    // A folder a tool registers takes host paths too.
    const std::string tool = r + "-tool";
    EXPECT_EQ(HostPath(std::string_view(tool + "/f")), r + "/c" + tool + "/f");
    vast::AllowHostFolder(tool + "/", vast::HostFolderUse::Read);
    EXPECT_EQ(HostPath(std::string_view(tool + "/f")), tool + "/f");
}

// Host folders outside the root are there for reading: a file there opens
// for reading, and nothing is created, written, removed or moved there; a
// folder allowed for writing takes every change.
TEST_F(HostPathTest, HostFoldersForReadingRefuseChanges) {
    namespace fs = std::filesystem;
    const std::string reading = Root() + "-reading", writing = Root() + "-writing";
    fs::create_directories(reading + "/sub");
    fs::create_directories(writing);
    std::ofstream(reading + "/kept.bin") << "kept";
    fs::create_directories(HostFile("c"));
    std::ofstream(HostFile("c/mine.bin")) << "mine";
    vast::AllowHostFolder(reading, vast::HostFolderUse::Read);
    vast::AllowHostFolder(writing, vast::HostFolderUse::Write);
    auto wide = [](const std::string& s) { return vast::Utf8ToUtf16(s); };
    const std::u16string kept = wide(reading + "/kept.bin"), fresh = wide(reading + "/new.bin");
    const std::u16string mine = u"C:\\mine.bin"; // a file of the sandbox
    ASSERT_EQ(vast::HostPath(std::u16string_view(kept)), reading + "/kept.bin");

    HANDLE h = CreateFileW(kept.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "reading still works";
    CloseHandle(h);

    struct Change {
        const char* what;
        std::function<BOOL()> run;
    };
    const Change changes[] = {
        {"open for writing",
         [&] {
             HANDLE w =
                 CreateFileW(kept.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
        {"create",
         [&] {
             HANDLE w =
                 CreateFileW(fresh.c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
        {"truncate",
         [&] {
             HANDLE w = CreateFileW(kept.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    TRUNCATE_EXISTING, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
        {"delete", [&] { return DeleteFileW(kept.c_str()); }},
        {"move out",
         [&] { return MoveFileExW(kept.c_str(), u"C:\\moved.bin", MOVEFILE_COPY_ALLOWED); }},
        {"move in",
         [&] { return MoveFileExW(mine.c_str(), fresh.c_str(), MOVEFILE_COPY_ALLOWED); }},
        {"copy onto", [&] { return CopyFileW(mine.c_str(), fresh.c_str(), FALSE); }},
        {"make a folder",
         [&] { return CreateDirectoryW(wide(reading + "/made").c_str(), nullptr); }},
        {"remove a folder", [&] { return RemoveDirectoryW(wide(reading + "/sub").c_str()); }},
        {"create in the library folder",
         [&] {
             const std::u16string lib =
                 wide(vast::testing::LibraryDir() + "/created-by-a-test.bin");
             HANDLE w = CreateFileW(lib.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             return w == INVALID_HANDLE_VALUE ? FALSE : CloseHandle(w);
         }},
    };
    for (const Change& c : changes) {
        SetLastError(0);
        EXPECT_FALSE(c.run()) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << c.what;
    }
    EXPECT_EQ(vast::testing::ReadHostFile(reading + "/kept.bin"), "kept");
    EXPECT_FALSE(fs::exists(reading + "/new.bin"));
    EXPECT_FALSE(fs::exists(reading + "/made"));
    EXPECT_TRUE(fs::exists(reading + "/sub"));
    EXPECT_FALSE(fs::exists(vast::testing::LibraryDir() + "/created-by-a-test.bin"));
    EXPECT_TRUE(fs::exists(HostFile("c/mine.bin")));
    // Copying out of a folder for reading is reading.
    EXPECT_TRUE(CopyFileW(kept.c_str(), u"C:\\copied.bin", FALSE));
    EXPECT_EQ(GetFileAttributesW(wide(reading + "/sub").c_str()) & FILE_ATTRIBUTE_DIRECTORY,
              DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_FALSE(CreateDirectoryW(wide(reading + "/sub").c_str(), nullptr)) << "an existing folder";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));

    // A folder allowed for writing takes every change.
    const std::u16string w = wide(writing + "/w.bin");
    h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(MoveFileExW(w.c_str(), wide(writing + "/v.bin").c_str(), 0));
    EXPECT_TRUE(CopyFileW(kept.c_str(), w.c_str(), FALSE));
    EXPECT_TRUE(DeleteFileW(w.c_str()));
    EXPECT_TRUE(CreateDirectoryW(wide(writing + "/d").c_str(), nullptr));
    EXPECT_TRUE(RemoveDirectoryW(wide(writing + "/d").c_str()));
    fs::remove_all(reading);
    fs::remove_all(writing);
}

TEST(Utf, RoundTripsAndReplacesInvalidSequences) {
    const std::u16string wide = u"a\u00e9\u65e5\U0001F600";
    EXPECT_EQ(vast::Utf8ToUtf16(vast::Utf16ToUtf8(wide)), wide);
    EXPECT_EQ(vast::Utf8ToUtf16("\xff"
                                "a"),
              u"\uFFFDa");
    EXPECT_EQ(vast::Utf8ToUtf16("\xe6\x97"), u"\uFFFD\uFFFD"); // truncated sequence
    EXPECT_EQ(vast::Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
    // Ill-formed sequences never decode to a character, one U+FFFD a byte:
    // overlong spellings of '/' and '\\' would otherwise slip past path checks.
    const struct {
        const char* utf8;
        size_t bytes;
    } bad[] = {{"\xC0\xAF", 2},
               {"\xC1\x9C", 2},
               {"\xE0\x80\xAF", 3},
               {"\xF0\x80\x80\xAF", 4},
               {"\xED\xA0\x80", 3} /* a surrogate */,
               {"\xF4\x90\x80\x80", 4} /* past U+10FFFF */};
    for (const auto& b : bad) {
        EXPECT_EQ(vast::Utf8ToUtf16(b.utf8), std::u16string(b.bytes, u'\uFFFD')) << b.utf8;
    }
}

} // namespace
