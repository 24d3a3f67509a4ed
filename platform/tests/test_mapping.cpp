/*
 * Exercises file mappings on files created in the sandbox. One test edits a file through a mapped
 * view and reads the change back with ordinary file calls; the other collects requests that must
 * be refused, for an empty file, a read-only mapping, an overlong view and a mapping without a
 * file.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "sandbox.h"
#include "win32.h"

namespace {

class FileMapping : public vast::testing::SandboxTest {
  protected:
    // Empty text skips the write and leaves a zero-length file; the caller closes the returned
    // handle.
    HANDLE Create(const char16_t* name, const char* text) {
        HANDLE h =
            CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        if (*text) {
            EXPECT_TRUE(WriteFile(h, text, DWORD(strlen(text)), &written, nullptr));
        }
        return h;
    }
};

TEST_F(FileMapping, ViewOutlivesTheFileHandleAndWritesReachTheFile) {
    HANDLE file = Create(u"C:\\map.bin", "hello mapping");
    // A maximum size of 0,0 takes the file's current length, here 13 bytes.
    HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(CloseHandle(file));
    auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    // The length is explicit because the file holds no terminating null.
    EXPECT_EQ(std::string(view, 13), "hello mapping");
    view[0] = 'J';
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view)); // a view is unmapped once
    EXPECT_TRUE(CloseHandle(map));

    HANDLE again = CreateFileW(u"C:\\map.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char buf[16] = {};
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(again, buf, sizeof buf, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "Jello mapping");
    CloseHandle(again);
}

TEST_F(FileMapping, RefusesWhatWindowsRefuses) {
    HANDLE empty = Create(u"C:\\empty.bin", "");
    EXPECT_EQ(CreateFileMappingW(empty, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_INVALID));
    CloseHandle(empty);

    HANDLE file = Create(u"C:\\ro.bin", "abc");
    HANDLE map = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0), nullptr); // read-only mapping
    // "abc" makes the mapping 3 bytes long, so 4 is one too many.
    EXPECT_EQ(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 4), nullptr);  // past the end
    // With no file to take a length from, size 0,0 is invalid.
    EXPECT_EQ(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0, nullptr),
              nullptr);
    CloseHandle(map);
    CloseHandle(file);
}

} // namespace
