// What a document sheet keeps beside its settings: the records of the
// temporary files it leaves, the status monitor's registration and the
// last-used settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/io/faxtemp.h"
#include "common/items/item_catalogue.h"
#include "common/printer/usr.h"
#include "ui/fax/tempfiles.h"
#include "ui/favorites/fav_store.h"
#include "ui/margins/margins.h"
#include "ui/printer/printer.h"
#include "ui/printer/smon.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_shell.h"
#include "win32.h"

namespace {

using vast::testing::PrinterTest;
using vast::testing::SettingsTest;

// ---- Temporary-file records -------------------------------------------------------

constexpr const char16_t* kKey = u"Software\\Test\\TempFile";

// Packing is checked with EXPECT, so a path that cannot be packed marks the test as failed but the
// zero-filled buffer is still returned and the test goes on.
std::vector<BYTE> Record(const std::u16string& path, DWORD window, DWORD instance) {
    std::vector<BYTE> data(FAXTEMP_RECORD_SIZE);
    EXPECT_TRUE(fax_PackTempRecord(path.c_str(), window, instance, data.data()));
    return data;
}

// The fixture works on real state of the emulated platform: registry values below kKey, files in
// the temporary folder and live windows. Tests either register files through the code under test
// or write raw records with Put(), run the clean-up, then read back what is left with Records()
// and Exists().
class TempFiles : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // Window() needs this class. The result is not checked here because CreateWindowExW
        // reports a missing class through the EXPECT in Window().
        WNDCLASSW c = {};
        c.lpfnWndProc = DefWindowProcW;
        c.hInstance = Instance();
        c.lpszClassName = u"TempFileOwner";
        RegisterClassW(&c);
    }
    static HINSTANCE Instance() { return GetModuleHandleW(nullptr); }
    // Records hold window and instance as 32-bit numbers, so a handle is cut to its low 32 bits
    // before it is written or compared.
    static DWORD Low(const void* p) { return DWORD(reinterpret_cast<uintptr_t>(p)); }
    // The window has no parent and is therefore top-level. The caller destroys it, and the tests
    // use that moment to turn a live owner into a closed one.
    HWND Window() {
        HWND w = CreateWindowExW(0, u"TempFileOwner", u"", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                                 nullptr, nullptr, Instance(), nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }
    // A new file of ours in the temporary folder ("QKF<hex>.tmp").
    std::u16string OwnFile() {
        WCHAR dir[MAX_PATH] = {}, name[MAX_PATH] = {};
        EXPECT_GT(GetTempPathW(MAX_PATH, dir), 0u);
        // With 0 as the unique number GetTempFileNameW picks a free name and also creates an empty
        // file under it, so the file exists on return without being written here.
        EXPECT_NE(GetTempFileNameW(dir, u"QKF", 0, name), 0u);
        return name;
    }
    // Makes a real one-byte file outside the temporary folder and returns its Windows path. The
    // folder is created through the host's own path, because the stream does not create missing
    // folders.
    std::u16string OtherFile(const std::u16string& leaf) {
        const std::u16string path = u"C:\\data\\" + leaf;
        std::filesystem::create_directories(HostFile("c/data"));
        std::ofstream(vast::HostPath(path)) << "x";
        return path;
    }
    // Clean-up judges a file by its age, so the last write time is moved into the past instead of
    // waiting. The file must exist: this form of last_write_time throws on a missing one.
    static void Age(const std::u16string& path, std::chrono::seconds age) {
        namespace fs = std::filesystem;
        fs::last_write_time(vast::HostPath(path), fs::file_time_type::clock::now() - age);
    }
    static bool Exists(const std::u16string& path) {
        return std::filesystem::exists(vast::HostPath(path));
    }
    // Writes the bytes straight into the registry, past fax_RegisterTempFile, so a test can choose
    // the value name, leave gaps in the numbering or store something that is not a record. It
    // returns void because the ASSERT macros need that.
    static void Put(LPCWSTR name, const std::vector<BYTE>& data) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, data.data(), DWORD(data.size())),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The records of the key by value name: path, window.
    static std::vector<std::pair<std::u16string, FAXTEMPREC>> Records(LPCWSTR keyPath = kKey) {
        std::vector<std::pair<std::u16string, FAXTEMPREC>> out;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return out;
        }
        for (DWORD i = 0;; ++i) {
            WCHAR name[64] = {};
            // RegEnumValueW replaces the name length and the data size with what it found, so both
            // are set to the full buffer sizes again for each index.
            DWORD chars = 64, type = 0;
            BYTE data[600] = {};
            DWORD size = sizeof data;
            if (RegEnumValueW(key, i, name, &chars, nullptr, &type, data, &size) != ERROR_SUCCESS) {
                break;
            }
            FAXTEMPREC r = {};
            // The result is ignored on purpose of listing: a value that does not unpack still
            // appears under its name, which is how the value "Other" is found later.
            fax_UnpackTempRecord(data, size, &r);
            out.emplace_back(name, r);
        }
        RegCloseKey(key);
        return out;
    }
};

TEST_F(TempFiles, RecordLayoutAndValueNames) {
    const std::vector<BYTE> data = Record(u"C:\\a.tmp", 0x11223344, 0x55667788);
    // 262 UTF-16 characters take bytes 0 to 523, then the window takes 524 to 527 and the instance
    // 528 to 531, together 532. Both numbers are little-endian: 0x11223344 starts with 0x44 and
    // ends with 0x11. The eight characters of the path fill bytes 0 to 15, so byte 16 is the first
    // zero.
    ASSERT_EQ(data.size(), 532u);
    EXPECT_EQ(data[0], 'C');
    EXPECT_EQ(data[2], ':');
    EXPECT_EQ(data[16], 0);
    EXPECT_EQ(data[523], 0);
    EXPECT_EQ(data[524], 0x44);
    EXPECT_EQ(data[527], 0x11);
    EXPECT_EQ(data[528], 0x88);
    FAXTEMPREC r = {};
    ASSERT_TRUE(fax_UnpackTempRecord(data.data(), 532, &r));
    EXPECT_EQ(std::u16string(r.path), u"C:\\a.tmp");
    EXPECT_EQ(r.window, 0x11223344u);
    EXPECT_EQ(r.instance, 0x55667788u);
    // Two bytes short of a full record is refused, so a cut-off value is not read as a record.
    EXPECT_FALSE(fax_UnpackTempRecord(data.data(), 530, &r));
    // A path that fills all 262 characters is stored without its end and
    // read back terminated; one longer cannot be recorded.
    BYTE full[532] = {};
    // 261 characters and their terminating zero fill the 262 places of the path exactly; with 262
    // characters packing returns FALSE.
    EXPECT_TRUE(fax_PackTempRecord(std::u16string(261, u'x').c_str(), 1, 2, full));
    EXPECT_FALSE(fax_PackTempRecord(std::u16string(262, u'x').c_str(), 1, 2, full));
    // The prefix counts with its underscore and in this exact case. Nothing has to follow it, so
    // "DFaxInfo_" alone passes while "DFaxInfo" and "dfaxinfo_1" do not.
    for (auto [name, want] : {std::pair{u"DFaxInfo_1", true}, {u"DFaxInfo_", true},
                              {u"DFaxInfo", false}, {u"dfaxinfo_1", false}, {u"", false}}) {
        EXPECT_EQ(fax_IsInfoValueName(name), want) << vast::Utf16ToUtf8(name);
    }
}

TEST_F(TempFiles, OwnFilesFollowTheTemporaryNameRule) {
    WCHAR dir[MAX_PATH] = {};
    ASSERT_GT(GetTempPathW(MAX_PATH, dir), 0u);
    const std::u16string temp = dir;
    for (auto [path, want] : {std::pair{temp + u"QKF1A.tmp", true}, {temp + u"qkpFFFF.TMP", true},
                              {std::u16string(u"C:\\qkfdp.tmp"), true},
                              {std::u16string(u"C:\\QKFOT.TMP"), true},
                              {temp + u"QKX1.tmp", false}, {temp + u"QKF12345.tmp", false},
                              {std::u16string(u"C:\\Users\\me\\report.doc"), false},
                              {std::u16string(u"C:\\data\\QKF1.tmp"), false}}) {
        EXPECT_EQ(fax_IsOwnTempFile(path.c_str()), want) << vast::Utf16ToUtf8(path);
    }
}

TEST_F(TempFiles, RegisteringKeepsOneRecordAndFillsTheFirstGap) {
    const std::u16string a = u"C:\\Temp\\QKF1.tmp";
    // A record is the same when path, window and instance all agree, with the path compared
    // without case. The second call therefore adds nothing.
    fax_RegisterTempFile(kKey, a.c_str(), 7, 9);
    fax_RegisterTempFile(kKey, u"c:\\temp\\qkf1.TMP", 7, 9); // the same file, another case
    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, u"DFaxInfo_1");

    // Records 1 and 3: the next is 2.
    Put(u"DFaxInfo_3", Record(u"C:\\Temp\\QKF3.tmp", 7, 9));
    fax_RegisterTempFile(kKey, a.c_str(), 8, 9); // another window: another record
    records = Records();
    ASSERT_EQ(records.size(), 3u);
    bool two = false;
    // The record is looked up by its value name, since the order in which the registry lists
    // values is not something to rely on.
    for (const auto& [name, r] : records) {
        if (name == u"DFaxInfo_2") {
            two = true;
            EXPECT_EQ(r.window, 8u);
            EXPECT_EQ(std::u16string(r.path), a);
        }
    }
    EXPECT_TRUE(two);
}

// The rows below fix the order of the decisions. A missing file loses its record even if its
// window lives. Otherwise a live window of this same instance protects record and file at any age.
// Without such an owner both stay until the file is seven days old, and then a file with a foreign
// name loses only its record.
TEST_F(TempFiles, CleanUpByFileWindowAndAge) {
    using namespace std::chrono;
    constexpr seconds kDay{86400};
    HWND live = Window();
    // This window is created and destroyed again to get a number that was a real handle but no
    // longer names a window. The live one is created first and stays open, so the two numbers
    // differ.
    HWND closed = Window();
    const DWORD closedId = Low(closed);
    DestroyWindow(closed);
    const DWORD instance = Low(Instance());

    struct Case {
        const char* what;
        std::u16string path;
        DWORD window, instance;
        seconds age;
        bool keepRecord, keepFile;
    };
    // The gone file is deleted only once the others exist: a temporary
    // name freed earlier could be handed out again to one of them.
    const std::u16string gone = OwnFile();
    // The seven-day row adds 60 seconds so that it lies clearly past the limit and does not depend
    // on the rounding of file times. The row with instance + 1 uses the live window all the same,
    // which shows that a matching window alone does not protect a file.
    std::vector<Case> cases = {
        {"file gone, window alive", gone, Low(live), instance, seconds(0), false, false},
        {"6 days, window closed", OwnFile(), closedId, instance, 6 * kDay, true, true},
        {"7 days, window closed", OwnFile(), closedId, instance, 7 * kDay + seconds(60), false,
         false},
        {"30 days, window alive", OwnFile(), Low(live), instance, 30 * kDay, true, true},
        {"30 days, another instance", OwnFile(), Low(live), instance + 1, 30 * kDay, false, false},
        // A path that is not one of ours loses its record and stays.
        {"not ours, 30 days", OtherFile(u"report.doc"), closedId, instance, 30 * kDay, false, true},
    };
    DeleteFileW(gone.c_str());
    int n = 1;
    for (const Case& c : cases) {
        // The first case has no file any more, and Age() would throw on it.
        if (Exists(c.path)) {
            Age(c.path, c.age);
        }
        WCHAR name[32];
        wsprintfW(name, u"DFaxInfo_%d", n++);
        Put(name, Record(c.path, c.window, c.instance));
    }
    Put(u"Other", std::vector<BYTE>(4, 1)); // not a record: left alone
    fax_CleanTempFileKey(kKey);
    const auto records = Records();
    for (const Case& c : cases) {
        bool recorded = false;
        for (const auto& r : records) {
            // Each case has its own path, so the path identifies its record; the value "Other"
            // matches none of them.
            recorded = recorded || std::u16string(r.second.path) == c.path;
        }
        EXPECT_EQ(recorded, c.keepRecord) << c.what;
        EXPECT_EQ(Exists(c.path), c.keepFile) << c.what;
    }
    bool other = false;
    for (const auto& r : records) {
        other = other || r.first == u"Other";
    }
    EXPECT_TRUE(other);
    DestroyWindow(live);
}

TEST_F(TempFiles, AFileInUseKeepsItsRecord) {
    const std::u16string path = OwnFile();
    Age(path, std::chrono::seconds(30 * 86400));
    // Window and instance 0 name no live owner and the file is 30 days old, so the open handle
    // below is the one thing that can save the record.
    Put(u"DFaxInfo_1", Record(path, 0, 0));
    // Another program holds the file without sharing it.
    HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The file cannot be deleted while it is held, and the record has to survive that: it is what
    // lets the later pass find the file again.
    fax_CleanTempFileKey(kKey);
    EXPECT_EQ(Records().size(), 1u);
    CloseHandle(held);
    // Released and old: record and file go.
    fax_CleanTempFileKey(kKey);
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(Exists(path));
}

TEST_F(TempFiles, KeysOfTheDriverDataOrGivenBases) {
    LPWSTR base0 = nullptr, base1 = nullptr;
    // The two expected key paths are built from the registry bases in the driver data instead of
    // being written out, so the test follows the model's data. The base strings come from global
    // memory and are freed by the caller.
    ASSERT_EQ(ddd_GetRegistryBase(set_->main, 0, &base0), DDD_OK);
    ASSERT_EQ(ddd_GetRegistryBase(set_->main, 1, &base1), DDD_OK);
    const std::u16string faxKey = std::u16string(base0) + u"DirectFax\\TempFile";
    const std::u16string settingsKey = std::u16string(base1) + u"TempFile";
    GlobalFree(base0);
    GlobalFree(base1);
    WCHAR path[FAX_KEY_CHARS] = {};
    ASSERT_EQ(fax_GetKeyPath(set_, 1, u"TempFile", path), 1);
    EXPECT_EQ(std::u16string(path), settingsKey);
    // A name of FAX_KEY_CHARS characters cannot fit the buffer behind the base, and the answer is
    // 0 instead of a cut path.
    EXPECT_EQ(fax_GetKeyPath(set_, 1, std::u16string(FAX_KEY_CHARS, u'x').c_str(), path), 0);

    // Tracking: the settings key gets the file with the top-level window.
    HWND top = Window();
    // Tracking is called with a child window to show that the record gets its top-level parent. A
    // sheet's page may close while the sheet lives on.
    HWND child = CreateWindowExW(0, u"TempFileOwner", u"", WS_CHILD, 0, 0, 5, 5, top, nullptr,
                                 Instance(), nullptr);
    const std::u16string file = OwnFile();
    fax_TrackTempFile(set_, child, file.c_str());
    auto records = Records(settingsKey.c_str());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].second.window, Low(top));
    EXPECT_EQ(records[0].second.instance, Low(Instance()));

    // Clean-up with no paths cleans both keys of the driver data; without
    // driver data only with both paths given.
    const std::u16string gone = u"C:\\nowhere\\QKF1.tmp";
    fax_RegisterTempFile(faxKey.c_str(), gone.c_str(), 1, 1);
    fax_RegisterTempFile(settingsKey.c_str(), gone.c_str(), 1, 1);
    // Only one of the two paths is given and there is no driver data, so nothing is cleaned. The
    // settings key still holds two records, the tracked file's and this one.
    fax_CleanTempFiles(nullptr, nullptr, u"Software\\Other\\");
    EXPECT_EQ(Records(faxKey.c_str()).size(), 1u);
    EXPECT_EQ(Records(settingsKey.c_str()).size(), 2u);
    fax_CleanTempFiles(set_, nullptr, nullptr);
    EXPECT_TRUE(Records(faxKey.c_str()).empty());
    EXPECT_EQ(Records(settingsKey.c_str()).size(), 1u); // the live window's
    DestroyWindow(top);
}

// ---- Status monitor ---------------------------------------------------------------

class StatusMonitor : public SettingsTest {
  protected:
    // Goes the same way as the code under test: the key name stored with the printer is read
    // first, then turned into a path. An empty result means that no name is stored yet or that no
    // path could be made.
    std::u16string KeyPath() {
        WCHAR name[SMON_NAME_CHARS] = {}, path[SMON_NAME_CHARS] = {};
        if (!smon_GetKeyName(printer_, name) || !smon_MakeKeyPath(name, path)) {
            return {};
        }
        return path;
    }
    // A DWORD value of the key; -1 when missing.
    LONGLONG Number(LPCWSTR name) {
        BYTE* data = nullptr;
        DWORD size = 0;
        LONGLONG v = -1;
        // A value of another size also gives -1. The top byte is widened before the shift, so
        // 0xFFFFFFFF comes out as 4294967295 and cannot be mistaken for the -1 of a missing value.
        // The value's type is not looked at.
        if (smon_QueryValue(printer_, &data, &size, name) == SMON_QUERY_OK && size == 4) {
            v = data[0] | data[1] << 8 | data[2] << 16 | LONGLONG(data[3]) << 24;
        }
        GlobalFree(data);
        return v;
    }
    std::u16string Text(LPCWSTR name) {
        BYTE* data = nullptr;
        DWORD size = 0;
        std::u16string t;
        if (smon_QueryValue(printer_, &data, &size, name) == SMON_QUERY_OK) {
            // The length comes from the stored size, so a terminating zero in the registry becomes
            // part of the string and expected texts must include it.
            t.assign(reinterpret_cast<const char16_t*>(data), size / 2);
        }
        GlobalFree(data);
        return t;
    }
    BYTE* Dm() { return reinterpret_cast<BYTE*>(&dm_); }
    BYTE* Dd() { return reinterpret_cast<BYTE*>(&dd_); }
};

TEST_F(StatusMonitor, SheetsCountTheirReferencesAndStartTheProgram) {
    // This setting switches the monitor: 1 here turns it on, 0 near the end of the test turns it
    // off. The address and the 3 set next are looked for later in the registered values.
    Set(5199, 8, 1);
    ASSERT_TRUE(smon_IsEnabled(set_, Dm(), Dd()));
    LPCWSTR address = u"192.0.2.7";
    ASSERT_EQ(item_SetValue(8213, Dm(), Dd(), 6, 20, &address), ITEM_OK);
    Set(8214, 8, 3);
    BYTE* none = nullptr;
    // Before the first sheet opens the printer has no key name, which is reported differently from
    // a value that is missing below an existing key.
    EXPECT_EQ(smon_QueryValue(printer_, &none, nullptr, u"ReferenceCounter"), SMON_QUERY_NO_NAME);

    // The first sheet stores the key name, registers with 1 and starts the
    // program with the printer's name.
    ASSERT_TRUE(smon_OpenSheet(printer_, set_, Dm(), Dd(), nullptr));
    EXPECT_FALSE(KeyPath().empty());
    EXPECT_EQ(Number(u"ReferenceCounter"), 1);
    EXPECT_EQ(Number(u"PollingInterval"), 10);
    EXPECT_EQ(Number(u"SNMPVersion"), 3);
    // Nine characters and the terminating zero make the 10.
    EXPECT_EQ(Text(u"DeviceAddress"), std::u16string(u"192.0.2.7", 10)); // with its end
    EXPECT_EQ(Number(u"HelpFileID"), -1); // the printer has no help file
    // The two file names as the data file gives them; a missing one is left out.
    for (auto [entry, value] : {std::pair{WORD(20), u"DataFileName"}, {WORD(8), u"WayfareFileName"}}) {
        LPWSTR file = nullptr;
        // What to expect is asked of the driver data itself. Text() gives an empty string for a
        // missing value, so an entry without a file name matches a value that was left out.
        const bool known = ddd_GetFileName(set_->main, entry, &file) == 0 && file;
        EXPECT_EQ(Text(value), known ? std::u16string(file, size_t(lstrlenW(file)) + 1)
                                     : std::u16string())
            << entry;
        GlobalFree(file);
    }
    auto calls = vast::testing::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, u"C:\\drv\\QZTSMON");
    // The printer's name contains a space and must be quoted to reach the program as one argument.
    EXPECT_EQ(calls[0].parameters, u"\"Vast Color\"");
    EXPECT_FALSE(calls[0].verbGiven);
    EXPECT_EQ(calls[0].show, SW_SHOW);

    // A second sheet, then both close; a close at 0 stays 0.
    ASSERT_TRUE(smon_OpenSheet(printer_, set_, Dm(), Dd(), nullptr));
    EXPECT_EQ(Number(u"ReferenceCounter"), 2);
    smon_CloseSheet(printer_, set_, Dm(), Dd());
    smon_CloseSheet(printer_, set_, Dm(), Dd());
    EXPECT_EQ(Number(u"ReferenceCounter"), 0);
    smon_CloseSheet(printer_, set_, Dm(), Dd());
    EXPECT_EQ(Number(u"ReferenceCounter"), 0);

    // With the status monitor off nothing is registered or started.
    Set(5199, 8, 0);
    EXPECT_FALSE(smon_OpenSheet(printer_, set_, Dm(), Dd(), nullptr));
    EXPECT_EQ(Number(u"ReferenceCounter"), 0);
    // The log covers the whole test: each of the two successful opens started the program once,
    // and the refused third open added nothing.
    EXPECT_EQ(vast::testing::ShellExecuteCalls().size(), 2u);

    // Unregistering asks with " -u"; a program that does not start gives 0.
    EXPECT_EQ(smon_Launch(printer_, nullptr, TRUE), 1);
    EXPECT_EQ(vast::testing::ShellExecuteCalls().back().parameters, u"\"Vast Color\" -u");
    // ShellExecute reports success with values above 32, so an answer of 2 is a failed start.
    vast::testing::SetShellExecuteAnswer(2);
    EXPECT_EQ(smon_Launch(printer_, nullptr, FALSE), 0);
}

TEST_F(StatusMonitor, TheCounterLosesOnlyItsLowWordAndTheHelpFileItsFolder) {
    // The low word is 0 and the high word is 3. Counting down neither borrows from the high word,
    // which would give 0x0002FFFF, nor keeps it: the whole value becomes 0.
    const DWORD big = 0x00030000;
    ASSERT_TRUE(smon_SetValue(printer_, set_, &big, 4, REG_DWORD, u"ReferenceCounter"));
    smon_DecrementRefCount(printer_, set_);
    EXPECT_EQ(Number(u"ReferenceCounter"), 0);

    auto p = Fixture(u"Vast Help");
    // The help file is given with a folder, but the registered value holds the bare file name
    // followed by a comma and a number.
    p.helpFile = u"HELP\\VAST.HLP";
    vast::testing::AddPrinter(p);
    HANDLE other = OpenAs(u"Vast Help", PRINTER_ALL_ACCESS);
    ASSERT_NE(other, nullptr);
    SMONREGINFO* info = nullptr;
    ASSERT_TRUE(smon_BuildRegInfo(other, set_, Dm(), Dd(), &info));
    // This printer has nothing registered yet, so the information is built with a count of 0. It
    // is written as it is and then released with its own free function.
    EXPECT_EQ(smon_GetReferenceCount(info), 0u);
    ASSERT_TRUE(smon_WriteRegInfo(other, set_, info));
    smon_FreeRegInfo(info);
    BYTE* data = nullptr;
    DWORD size = 0;
    ASSERT_EQ(smon_QueryValue(other, &data, &size, u"HelpFileID"), SMON_QUERY_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data)), u"VAST.HLP,1300");
    GlobalFree(data);
}

// A counter that is not a 4-byte REG_DWORD (damaged, or written by someone
// else) counts as 0: a sheet that opens writes 1, and its close brings the
// key back to 0.
TEST_F(StatusMonitor, ACounterOfAnotherKindCountsAsNone) {
    // The bytes of all these values are not zero at the start. If type or size were ignored, "zz",
    // 5 or 7 would be taken as a count and opening a sheet would not store 1.
    const char16_t text[] = u"zz";
    const BYTE three[3] = {5, 0, 0};
    const ULONGLONG eight = 7;
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
    } cases[] = {
        {"REG_SZ \"zz\"", REG_SZ, text, sizeof text},
        {"REG_BINARY of 3 bytes", REG_BINARY, three, sizeof three},
        {"REG_DWORD of 3 bytes", REG_DWORD, three, sizeof three},
        {"REG_QWORD", REG_QWORD, &eight, sizeof eight},
    };
    Set(5199, 8, 1);
    for (const auto& c : cases) {
        ASSERT_TRUE(smon_SetValue(printer_, set_, c.data, c.size, c.type, u"ReferenceCounter"))
            << c.what;
        // Opening replaces the damaged value with a proper 4-byte number, so the close after it no
        // longer tests the damage. That is why the value is written a second time below.
        ASSERT_TRUE(smon_OpenSheet(printer_, set_, Dm(), Dd(), nullptr)) << c.what;
        EXPECT_EQ(Number(u"ReferenceCounter"), 1) << c.what;
        smon_CloseSheet(printer_, set_, Dm(), Dd());
        EXPECT_EQ(Number(u"ReferenceCounter"), 0) << c.what;
        // The close alone heals it as well.
        ASSERT_TRUE(smon_SetValue(printer_, set_, c.data, c.size, c.type, u"ReferenceCounter"))
            << c.what;
        smon_DecrementRefCount(printer_, set_);
        EXPECT_EQ(Number(u"ReferenceCounter"), 0) << c.what;
    }
}

// Only the model's driver data changes; the helpers and the printer set-up are those of
// StatusMonitor.
class NoStatusMonitor : public StatusMonitor {
  protected:
    std::string Model() const override { return "variants/no-status-monitor"; }
};

TEST_F(NoStatusMonitor, AModelWithoutItRegistersNothing) {
    // The setting is made exactly as in the other tests, yet the monitor counts as off: the
    // model's data has the last word. A close without an open must then not create a key either.
    Set(5199, 8, 1);
    EXPECT_FALSE(smon_IsEnabled(set_, Dm(), Dd()));
    EXPECT_FALSE(smon_OpenSheet(printer_, set_, Dm(), Dd(), nullptr));
    smon_CloseSheet(printer_, set_, Dm(), Dd());
    EXPECT_TRUE(KeyPath().empty());
    EXPECT_TRUE(vast::testing::ShellExecuteCalls().empty());
}

// ---- Favourites' state and the last-used settings ------------------------------------

class LastUsed : public SettingsTest {
  protected:
    // The printer and driver data are borrowed from the base fixture, while the favourites' state
    // belongs to the test. It is freed before the base fixture is taken down, and that also works
    // when a save has already consumed it.
    void SetUp() override {
        SettingsTest::SetUp();
        ui_.printer = printer_;
        ui_.ddd = set_;
        ui_.favorites = fav_CreateState();
        ASSERT_NE(ui_.favorites, nullptr);
    }
    void TearDown() override {
        fav_FreeState(&ui_.favorites);
        SettingsTest::TearDown();
    }
    // A value below the per-user key; empty when missing.
    std::vector<BYTE> Value(LPCWSTR subkey, LPCWSTR name) {
        void* data = nullptr;
        DWORD size = 0, type = 0;
        std::vector<BYTE> out;
        // The bytes are copied before the global memory is released. A value that is missing and
        // one without data both give an empty vector.
        if (usr_ReadValue(printer_, set_, &data, &size, &type, subkey, name) == USR_READ_OK && data) {
            out.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        }
        GlobalFree(data);
        return out;
    }
    // The list is padded with zeros to eight places. The first 0 ends it, so Index({2, 1}) lists
    // slots 2 and 1 and nothing more.
    void Index(std::vector<WORD> slots) {
        slots.resize(8);
        ASSERT_EQ(fav_WriteIndex(printer_, set_, slots.data(), WORD(slots.size())), 1);
    }
    // A copy of the current devmode with its private part, which is what slot 2 must hold after an
    // applied save.
    std::vector<BYTE> Working() {
        const BYTE* b = reinterpret_cast<const BYTE*>(&dm_);
        return {b, b + DRVDEVMODEEX_SIZE};
    }
    // Saving consumes the favourites' state whether or not the sheet was applied. A test that
    // saves again has to create a new state first.
    void Save(DWORD applied) {
        fav_SaveLastUsed(&ui_, reinterpret_cast<BYTE*>(&dm_), reinterpret_cast<BYTE*>(&dd_),
                         applied);
        EXPECT_EQ(ui_.favorites, nullptr);
    }
    UISTATE ui_{};
};

TEST_F(LastUsed, StateOwnsItsEntriesAndFreeSlotsFillGaps) {
    // Builds a state with everything it can own: two list entries, a comment in each and a
    // reference devmode. One call must release them all and clear the pointer, and a second call
    // on the cleared pointer must be harmless.
    for (WORD slot : {1, 2}) {
        auto* e = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
        e->slot = slot;
        e->comment = static_cast<LPWSTR>(GlobalAlloc(GPTR, 16));
        ASSERT_TRUE(ui_ListPush(ui_.favorites->list, slot, 0, e));
    }
    ui_.favorites->referenceDevmode = static_cast<BYTE*>(GlobalAlloc(GPTR, DRVDEVMODEEX_SIZE));
    fav_FreeState(&ui_.favorites); // the leak check sees anything left
    EXPECT_EQ(ui_.favorites, nullptr);
    fav_FreeState(&ui_.favorites);

    // The 3 stands behind the 0 and is not seen, so 3 is the lowest number missing from 1, 2 and
    // 4. Next, a list with no place left gives -1 although 4 is unused; one more empty place makes
    // 4 available.
    const WORD gap[] = {1, 2, 4, 0, 3};
    EXPECT_EQ(fav_FindFreeSlot(gap, 5), 3); // the list ends at its first 0
    const WORD full[] = {3, 1, 2};
    EXPECT_EQ(fav_FindFreeSlot(full, 3), -1);
    const WORD room[] = {3, 1, 2, 0};
    EXPECT_EQ(fav_FindFreeSlot(room, 4), 4);
}

TEST_F(LastUsed, AnAppliedSheetLeavesItsSettingsInSlotTwo) {
    Save(FALSE);
    EXPECT_TRUE(Value(u"Favorite\\UserSel02", u"DEVMODE").empty());

    // Margins off: slot 2 holds the devmode and no margins.
    HKEY key = nullptr;
    ASSERT_EQ(fav_OpenMarginKey(printer_, set_, 2, &key), 1);
    RegCloseKey(key);
    // A count of 5 is planted as a leftover, so the empty result below shows that saving with
    // margins off removes old margins and does not merely skip writing them.
    ASSERT_EQ(fav_WriteMarginCount(printer_, set_, 2, 5), 1);
    Set(387, 8, 0);
    ui_.favorites = fav_CreateState();
    Save(TRUE);
    EXPECT_EQ(Value(u"Favorite\\UserSel02", u"DEVMODE"), Working());
    EXPECT_TRUE(Value(u"Favorite\\UserSel02\\PaperMargin", u"Num").empty());

    // Margins on, per user: the papers whose margins differ from the
    // defaults, in the stored order.
    const MARGINREC mine = {{1, 2, 3, 4}};
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, 9, &mine, nullptr, 1), MARGIN_OK);
    Set(387, 8, 1);
    Set(463, 8, 1);
    Set(7, 2, 1);
    ui_.favorites = fav_CreateState();
    Save(TRUE);
    EXPECT_EQ(Value(u"Favorite\\UserSel02\\PaperMargin", u"Num"),
              (std::vector<BYTE>{1, 0, 0, 0}));
    EXPECT_EQ(Value(u"Favorite\\UserSel02\\PaperMargin", u"9"),
              (std::vector<BYTE>{1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0}));
    DWORD count = 0;
    EXPECT_EQ(fav_ReadMarginCount(printer_, set_, 2, &count), 1);
    EXPECT_EQ(count, 1u);
}

TEST_F(LastUsed, AListedFavouriteInSlotTwoIsNeverOverwritten) {
    // One preset (slot 1) and the user's first favourite in slot 2.
    const std::vector<BYTE> theirs(DRVDEVMODEEX_SIZE, 0x5A);
    // As stored: the box password is kept apart, protected.
    std::vector<BYTE> stored = theirs;
    const ITEMDEF* box = item_FindDef(1858);
    ASSERT_NE(box, nullptr);
    // The item's offset counts from the end of the public part, so DRVDEVMODE_SIZE is added to
    // find it in the whole block. Its bytes are expected as zeros in the registry.
    std::fill_n(stored.begin() + DRVDEVMODE_SIZE + box->offset, box->size, 0);
    const DWORD preset = FAV_FLAG_PRESET, user = FAV_FLAG_USER;
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 1, nullptr, u"Standard", u"", &preset), 1);
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 2, theirs.data(), u"Mine", u"", &user), 1);
    Index({2, 1});
    Save(TRUE);
    EXPECT_EQ(Value(u"Favorite\\UserSel02", u"DEVMODE"), stored);

    // Slot 2 as a listed preset (the second of several) keeps its own
    // settings too: choosing it must give the preset.
    ASSERT_EQ(fav_WriteSlot(printer_, set_, 2, theirs.data(), nullptr, nullptr, &preset), 1);
    Index({1, 2});
    ui_.favorites = fav_CreateState();
    Save(TRUE);
    EXPECT_EQ(Value(u"Favorite\\UserSel02", u"DEVMODE"), stored);

    // An unlisted slot 2 takes them, whatever it held.
    for (DWORD flag : {preset, user}) {
        ASSERT_EQ(fav_WriteSlot(printer_, set_, 2, theirs.data(), nullptr, nullptr, &flag), 1);
        Index({1});
        ui_.favorites = fav_CreateState();
        Save(TRUE);
        EXPECT_EQ(Value(u"Favorite\\UserSel02", u"DEVMODE"), Working()) << flag;
    }
}

} // namespace
