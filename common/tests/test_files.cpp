// The driver's file wrappers and temporary names.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "common/io/file.h"
#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

// Runs the file_ functions on a sandboxed drive C: and checks what they leave on the host's disk.
// Each test prepares its input from the host side with Put, calls the functions with a Windows
// path, then looks at the outcome through Read or std::filesystem. HostFile links the two views:
// "c/work/f.bin" is the host's side of "C:\work\f.bin". SetUp creates that work folder after the
// base class has set up the sandbox, and the tests rely on it because opening a file does not
// create its folder.
class Files : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(HostFile("c/work"));
    }
    // Binary mode keeps the line ends as stored. A file that cannot be opened reads as an empty
    // string, so an empty result alone does not prove that the file exists.
    std::string Read(const std::string& relative) {
        std::ifstream in(HostFile(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::string& relative, const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the driver's functions open it.
        std::ofstream(HostFile(relative), std::ios::binary) << text;
    }
};

TEST_F(Files, OpenFlagsChooseCreationAndAccess) {
    // The two low bits act independently: bit 0 empties an existing file and bit 1 takes write
    // access away. Flags 3 therefore empties the file and then refuses the write.
    struct Case {
        DWORD flags;
        bool truncates, writable;
    } cases[] = {{0, false, true}, {1, true, true}, {2, false, false}, {3, true, false}};
    for (const Case& c : cases) {
        Put("c/work/f.bin", "old!");
        HANDLE h = file_Open(u"C:\\work\\f.bin", c.flags);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.flags;
        // The odd start value shows that a refused write sets the count to 0 and does not leave it
        // alone.
        DWORD n = 99;
        EXPECT_EQ(file_Write(h, "new", 3, &n) != FALSE, c.writable) << c.flags;
        EXPECT_EQ(n, c.writable ? 3u : 0u);
        EXPECT_TRUE(file_Close(h));
        // Writing three bytes over the start of "old!" keeps the fourth, giving "new!". After
        // truncation only "new" is left, or nothing when the handle cannot write.
        std::string expected = c.truncates ? "" : "old!";
        if (c.writable) {
            expected = c.truncates ? "new" : "new!";
        }
        EXPECT_EQ(Read("c/work/f.bin"), expected) << c.flags;
    }
    // Flags 3 on a missing file creates it for reading only.
    HANDLE h = file_Open(u"C:\\work\\fresh.bin", 3);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(std::filesystem::exists(HostFile("c/work/fresh.bin")));
    file_Close(h);
    // A null path and a missing parent folder fail with the same value, so callers need only one
    // check.
    EXPECT_EQ(file_Open(nullptr, 0), INVALID_HANDLE_VALUE);
    EXPECT_EQ(file_Open(u"C:\\missing\\f.bin", 0), INVALID_HANDLE_VALUE);
}

TEST_F(Files, ReadWriteSeek) {
    HANDLE h = file_Open(u"C:\\work\\rw.bin", FILE_OPEN_CREATE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(file_Write(h, "0123456789", 10, &n));
    // The write left the position at 10, so the seek is needed before anything can be read back.
    // Reading three bytes from offset 2 gives "234".
    EXPECT_EQ(file_SeekFromStart(h, 2), 2u);
    char buffer[8] = {};
    ASSERT_TRUE(file_Read(h, buffer, 3, &n));
    EXPECT_EQ(std::string(buffer, n), "234");
    // The offset from the end is negative to go back: 10 - 4 = 6. The next read asks for 8 bytes,
    // gets the 4 that remain and still succeeds, so callers must look at the count and not only at
    // the result.
    EXPECT_EQ(file_SeekFromEnd(h, -4), 6u);
    ASSERT_TRUE(file_Read(h, buffer, 8, &n));
    EXPECT_EQ(std::string(buffer, n), "6789");
    ASSERT_TRUE(file_Read(h, buffer, 8, nullptr)); // at the end: 0 bytes
    // The read before this one was given no count, so n still holds 4 here. The 0 below thus comes
    // from this empty read.
    EXPECT_TRUE(file_Read(h, buffer, 0, &n));
    EXPECT_EQ(n, 0u);
    // A position before the start of the file is refused with the failure value.
    EXPECT_EQ(file_SeekFromStart(h, -1), INVALID_SET_FILE_POINTER);
    EXPECT_FALSE(file_Read(h, nullptr, 1, &n));
    file_Close(h);
}

TEST_F(Files, InvalidHandleFailsQuietly) {
    HANDLE bad = INVALID_HANDLE_VALUE;
    char buffer[4];
    // A nonzero start value, here and before the write, proves that both functions clear the count
    // even when the handle is invalid.
    DWORD n = 7;
    EXPECT_FALSE(file_Read(bad, buffer, 4, &n));
    EXPECT_EQ(n, 0u);
    n = 7;
    EXPECT_FALSE(file_Write(bad, buffer, 4, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(file_Close(bad));
    EXPECT_EQ(file_SeekFromStart(bad, 0), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(file_SeekFromEnd(bad, 0), INVALID_SET_FILE_POINTER);
}

TEST_F(Files, FailedWriteReportsNoCount) {
    HANDLE h = file_Open(u"C:\\work\\full.bin", FILE_OPEN_CREATE);
    // Armed after the open, so that it is the write below that meets the full disk.
    vast::testing::FailNthWrite(ERROR_DISK_FULL);
    DWORD n = 7;
    EXPECT_FALSE(file_Write(h, "abc", 3, &n));
    EXPECT_EQ(n, 0u);
    file_Close(h);
}

TEST_F(Files, AppendOpensAtTheEnd) {
    Put("c/work/log.txt", "one\n");
    // The file is closed and opened again for each line, so the second pass shows that the
    // position starts after what the first pass added.
    for (const char* line : {"two\n", "three\n"}) {
        HANDLE h = file_OpenAppend(u"C:\\work\\log.txt");
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        DWORD n = 0;
        file_Write(h, line, static_cast<DWORD>(std::strlen(line)), &n);
        file_Close(h);
    }
    EXPECT_EQ(Read("c/work/log.txt"), "one\ntwo\nthree\n");
    EXPECT_EQ(file_OpenAppend(u"C:\\nowhere\\log.txt"), INVALID_HANDLE_VALUE);
}

TEST_F(Files, EnsureDirectoryAndDelete) {
    // A directory that already exists counts as success. Only the last folder of a path is
    // created, so the path with missing parents fails.
    EXPECT_TRUE(file_EnsureDirectory(u"C:\\work"));
    EXPECT_TRUE(file_EnsureDirectory(u"C:\\work\\sub"));
    EXPECT_TRUE(std::filesystem::is_directory(HostFile("c/work/sub")));
    EXPECT_FALSE(file_EnsureDirectory(u"C:\\no\\such\\parent"));
    Put("c/work/gone.txt", "x");
    EXPECT_TRUE(file_Delete(u"C:\\work\\gone.txt"));
    EXPECT_FALSE(file_Delete(u"C:\\work\\gone.txt"));
}

TEST_F(Files, MapViewHoldsTheWholeFileAfterTheHandlesClose) {
    Put("c/work/data.ddd", "DDD contents");
    const void* view = nullptr;
    const void* copy = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(file_MapView(u"C:\\work\\data.ddd", &view, &copy, &size));
    // Both pointers receive the same address of a single mapping, so one unmap through either of
    // them releases it.
    EXPECT_EQ(view, copy);
    EXPECT_EQ(std::string(static_cast<const char*>(view), size), "DDD contents");
    // Both handles are closed; the view still holds the file open, as on
    // Windows, so it cannot be deleted until the view goes.
    EXPECT_FALSE(file_Delete(u"C:\\work\\data.ddd"));
    EXPECT_EQ(std::string(static_cast<const char*>(view), size), "DDD contents");
    EXPECT_TRUE(UnmapViewOfFile(copy));
    EXPECT_TRUE(file_Delete(u"C:\\work\\data.ddd"));
    Put("c/work/empty.ddd", "");
    // An empty file has nothing to map and fails. The view pointer still holds the address
    // unmapped above, and the call must replace it with null.
    EXPECT_FALSE(file_MapView(u"C:\\work\\empty.ddd", &view, &copy, nullptr));
    EXPECT_EQ(view, nullptr);
    EXPECT_FALSE(file_MapView(u"C:\\work\\missing.ddd", &view, &copy, &size));
}

TEST_F(Files, TempNamesAreUniqueFilesWithThePrefix) {
    std::set<std::u16string> names;
    for (int i = 0; i < 3; ++i) {
        WCHAR name[MAX_PATH];
        ASSERT_TRUE(file_MakeTempNameDefault(name));
        std::u16string s(name);
        // A search with start position 0 can match only at the beginning, so this is a prefix
        // test.
        EXPECT_EQ(s.rfind(u"C:\\WINDOWS\\Temp\\QKP", 0), 0u) << std::string(s.begin(), s.end());
        // The file already exists when the call returns, so the name is taken before the next one
        // is made.
        EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
        names.insert(s);
    }
    EXPECT_EQ(names.size(), 3u);
    EXPECT_FALSE(file_MakeTempName(nullptr, u"QKP"));
}

TEST_F(Files, TempNameFallsBackThroughTheFolders) {
    // This temporary folder is never created, so the name has to come from the Windows directory
    // set below.
    vast::testing::SetTempPath(u"C:\\NoTemp");
    std::filesystem::create_directories(HostFile("c/win"));
    vast::testing::SetWindowsDirectory(u"C:\\win");
    WCHAR name[MAX_PATH];
    ASSERT_TRUE(file_MakeTempName(name, u"ABC"));
    EXPECT_EQ(std::u16string(name).rfind(u"C:\\win\\ABC", 0), 0u);
}

TEST_F(Files, NoUsableFolderFailsInsteadOfASharedName) {
    // A fatal assertion inside the helper would leave only the helper. The wrapper ends this test
    // as well, since the rest means nothing while a temporary folder remains.
    ASSERT_NO_FATAL_FAILURE(RemoveTempFolders());
    WCHAR name[MAX_PATH];
    // Filled beforehand so that the check below can tell an emptied name from an untouched buffer.
    name[0] = u'x';
    EXPECT_FALSE(file_MakeTempNameDefault(name));
    EXPECT_EQ(name[0], 0);
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/qkrdq.tmp")));
}

} // namespace
