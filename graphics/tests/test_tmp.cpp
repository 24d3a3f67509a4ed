// Temporary files: reads and seeks within what was written, the full-disk
// box, the 32-bit limit, and the clean-up of files earlier jobs left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../common/tests/printer_fixture.h"
#include "common/services/res.h"
#include "graphics/temp/tmp.h"

namespace vast::testing {
namespace {

constexpr char16_t kBase[] = u"Software\\Vast Test\\";

class TempFile : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        tmp_SetRegistryBase(kBase);
        ASSERT_EQ(tmp_Init(&file_, FALSE, res_GetModule()), 0);
    }
    void TearDown() override {
        if (file_.file != INVALID_HANDLE_VALUE) {
            tmp_Delete(&file_);
        }
        tmp_SetRegistryBase(nullptr);
        PrinterTest::TearDown();
    }
    // Whether the list holds a key for the path.
    static bool Listed(const std::u16string& path) {
        std::u16string key = std::u16string(kBase) + u"TempFile\\";
        for (char16_t c : path) {
            key += c == u'\\' ? u'/' : c;
        }
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(h);
        return true;
    }
    void MakeFile(const std::string& relative) {
        std::filesystem::create_directories(std::filesystem::path(HostFile(relative)).parent_path());
        std::ofstream(HostFile(relative)) << "left";
    }
    bool Exists(const std::string& relative) { return std::filesystem::exists(HostFile(relative)); }

    TMPFILE file_{};
};

TEST_F(TempFile, ReadsAndSeeksStayWithinWhatWasWritten) {
    ASSERT_EQ(tmp_Create(&file_), 0);
    EXPECT_EQ(tmp_IsOpen(&file_), 1);
    EXPECT_TRUE(Listed(file_.path));
    EXPECT_EQ(tmp_Write(&file_, "0123456789", 10), 10);
    EXPECT_EQ(tmp_GetSize(&file_), 10u);
    char buffer[16] = {};
    EXPECT_EQ(tmp_Seek(&file_, 0), 0);
    EXPECT_EQ(tmp_Read(&file_, buffer, 11), -1);
    EXPECT_EQ(tmp_Read(&file_, buffer, 10), 10);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(tmp_Read(&file_, buffer, 1), -1);
    EXPECT_EQ(tmp_Seek(&file_, 10), 0);
    EXPECT_EQ(tmp_Seek(&file_, 11), -1);
    EXPECT_EQ(tmp_GetPosition(&file_), 10u);
    // A write inside the file moves the position but not the size.
    EXPECT_EQ(tmp_Seek(&file_, 2), 0);
    EXPECT_EQ(tmp_Write(&file_, "ab", 2), 2);
    EXPECT_EQ(tmp_GetSize(&file_), 10u);
    EXPECT_EQ(tmp_SeekEnd(&file_), 0);
    EXPECT_EQ(tmp_GetPosition(&file_), 10u);

    const std::u16string path = file_.path;
    EXPECT_EQ(tmp_Delete(&file_), 0);
    EXPECT_FALSE(Listed(path));
    EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(tmp_IsOpen(&file_), -1);
}

TEST_F(TempFile, SizesStayWithinThirtyTwoBits) {
    ASSERT_EQ(tmp_Create(&file_), 0);
    // As if the file had grown to just under 4 GiB.
    file_.size = file_.position = 0xFFFFFF00u;
    char block[0x100] = {};
    EXPECT_EQ(tmp_Write(&file_, block, 0x100), -1);
    EXPECT_EQ(file_.size, 0xFFFFFF00u);
    EXPECT_EQ(file_.position, 0xFFFFFF00u);
    EXPECT_TRUE(MessageBoxTranscript().empty()) << "no retry can help";
    file_.size = file_.position = 0;
}

TEST_F(TempFile, AFullDiskAsksAndCancelEndsTheFile) {
    ASSERT_EQ(tmp_Create(&file_), 0);
    // OK tries the rest again.
    ShortenNthWrite(3);
    PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(tmp_Write(&file_, "abcdefgh", 8), 8);
    EXPECT_EQ(tmp_GetSize(&file_), 8u);
    char buffer[8] = {};
    ASSERT_EQ(tmp_Seek(&file_, 0), 0);
    ASSERT_EQ(tmp_Read(&file_, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");

    FailNthWrite(ERROR_DISK_FULL);
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(tmp_Write(&file_, "ij", 2), -1);
    // The write's error, not the box's (which loads its texts first).
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(tmp_IsOpen(&file_), -1);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(tmp_Write(&file_, "ij", 2), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL)) << "a file given up says why";
    auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 2u) << "no box once the file is given up";
    EXPECT_EQ(boxes[1].caption, u"Printing Error");
    EXPECT_EQ(boxes[1].type, MB_OKCANCEL | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

// A box that always answers OK (the stand-in's default button, a user who
// keeps pressing it) retries a bounded number of times in a row without a
// byte written, then the write fails as after Cancel; the transcript holds
// one box per retry, no more. A retry that writes some bytes starts the
// count again.
TEST_F(TempFile, OkRetriesABoundedNumberOfTimes) {
    ASSERT_EQ(tmp_Create(&file_), 0);
    for (unsigned n = 1; n <= 3 * TMP_WRITE_RETRIES; ++n) {
        FailNthWrite(ERROR_DISK_FULL, n);
    }
    EXPECT_EQ(tmp_Write(&file_, "abcd", 4), -1);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    EXPECT_EQ(MessageBoxTranscript().size(), size_t(TMP_WRITE_RETRIES));
    for (const auto& box : MessageBoxTranscript()) {
        EXPECT_EQ(box.answer, IDOK);
    }
    EXPECT_EQ(tmp_IsOpen(&file_), -1);
    EXPECT_EQ(tmp_GetSize(&file_), 0u);
    ClearFileFaults();

    // Each retry gets one byte through: the count starts again each time.
    ClearMessageBoxes();
    ASSERT_EQ(tmp_Create(&file_), 0);
    const unsigned bytes = TMP_WRITE_RETRIES + 2;
    for (unsigned n = 1; n < bytes; ++n) {
        ShortenNthWrite(1, n);
    }
    EXPECT_EQ(tmp_Write(&file_, "0123456", bytes), int(bytes));
    EXPECT_EQ(MessageBoxTranscript().size(), size_t(bytes - 1));
    EXPECT_EQ(tmp_GetSize(&file_), bytes);
}

TEST_F(TempFile, TheBoxNamesTheDriveOfThePath) {
    struct Case {
        const char16_t* path;
        HMODULE resources;
        const char16_t* text;
        const char16_t* caption;
    } cases[] = {
        {u"c:\\WINDOWS\\Temp\\QKP1.TMP", res_GetModule(), u"space on C drive.", u"Printing Error"},
        {u"D:\\QKP1.TMP", res_GetModule(), u"space on D drive.", u"Printing Error"},
        {u"\\\\server\\share\\QKP1.TMP", res_GetModule(), u"space on   drive.", u"Printing Error"},
        {u"c:\\QKP1.TMP", nullptr, u"disk space on C drive. \n\nClick \"OK\"", u"Error"},
    };
    for (const Case& c : cases) {
        ClearMessageBoxes();
        PushMessageBoxAnswer(IDCANCEL);
        EXPECT_EQ(tmp_AskWriteError(c.resources, c.path), IDCANCEL);
        auto boxes = MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.text), std::u16string::npos)
            << std::string(boxes[0].text.begin(), boxes[0].text.end());
        EXPECT_EQ(boxes[0].caption, c.caption);
    }
}

TEST_F(TempFile, TheCleanUpDeletesStaleFilesAndKeepsOnesInUse) {
    // Left by a crashed job: a file of ours, one that is gone, one a running
    // job holds open; and keys naming paths that are not ours.
    MakeFile("c/WINDOWS/Temp/QKP1A.TMP");
    MakeFile("c/data/QKP2.TMP");
    MakeFile("c/data/keep.tmp");
    const std::u16string stale = u"C:\\WINDOWS\\Temp\\QKP1A.TMP";
    const std::u16string gone = u"C:\\WINDOWS\\Temp\\QKP7.TMP";
    const std::u16string foreignDir = u"C:\\data\\QKP2.TMP";
    const std::u16string foreign = u"C:\\data\\keep.tmp";
    for (const auto& path : {stale, gone, foreignDir, foreign}) {
        ASSERT_EQ(tmp_Register(path.c_str()), 0);
    }
    ASSERT_EQ(tmp_Create(&file_), 0);
    const std::u16string running = file_.path;

    EXPECT_EQ(tmp_CleanLeftovers(), 0);
    EXPECT_FALSE(Exists("c/WINDOWS/Temp/QKP1A.TMP"));
    EXPECT_FALSE(Listed(stale));
    EXPECT_FALSE(Listed(gone));
    EXPECT_TRUE(Listed(running));
    EXPECT_EQ(tmp_IsOpen(&file_), 1);
    EXPECT_NE(GetFileAttributesW(running.c_str()), INVALID_FILE_ATTRIBUTES);
    // Other paths only lose their keys.
    EXPECT_FALSE(Listed(foreignDir));
    EXPECT_FALSE(Listed(foreign));
    EXPECT_TRUE(Exists("c/data/QKP2.TMP"));
    EXPECT_TRUE(Exists("c/data/keep.tmp"));

    // Once the job is done its file goes with its key; without a list the
    // clean-up has nothing to do.
    ASSERT_EQ(tmp_Delete(&file_), 0);
    EXPECT_EQ(tmp_CleanLeftovers(), 0);
    tmp_SetRegistryBase(u"Software\\Nothing Here\\");
    EXPECT_EQ(tmp_CleanLeftovers(), -1);
}

TEST_F(TempFile, OwnNamesAreTheTemporaryNamesOfTheDriver) {
    struct Case {
        const char16_t* path;
        BOOL own;
    } cases[] = {
        {u"C:\\WINDOWS\\Temp\\QKP1.TMP", TRUE},       {u"c:\\windows\\temp\\qkpFFFF.tmp", TRUE},
        {u"C:\\WINDOWS\\QKP12.TMP", TRUE},            {u"C:\\WINDOWS\\system32\\QKPA.TMP", TRUE},
        {u"C:\\QKP1.TMP", TRUE},                      {u"c:\\qkrdq.tmp", TRUE},
        {u"C:\\WINDOWS\\Temp\\QKP12345.TMP", FALSE},  {u"C:\\WINDOWS\\Temp\\QKPG.TMP", FALSE},
        {u"C:\\WINDOWS\\Temp\\QKP.TMP", FALSE},       {u"C:\\WINDOWS\\Temp\\ABC1.TMP", FALSE},
        {u"C:\\WINDOWS\\Temp\\..\\QKP1.TMP", FALSE},  {u"C:\\Users\\QKP1.TMP", FALSE},
        {u"C:\\WINDOWS\\Temp\\QKP1.TMP.exe", FALSE},  {u"QKP1.TMP", FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tmp_IsOwnName(c.path), c.own)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    }
}

} // namespace
} // namespace vast::testing
