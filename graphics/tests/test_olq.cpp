// The secure-marking client against a marking library of the tests
// (olqlib): the product found through the registry, the model listed in its
// "PRINTERS" values, the calls the interface library makes with their
// arguments and records, the results of the library's failures, and the
// warning shown for a conflict check that fails.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/services/res.h"
#include "olq.h"
#include "olqlib/olqlib.h"
#include "vast/bytes.h"
#include "vast/platform_testing_monitor.h"

namespace vast::testing {
namespace {

// The path stands both as the install path in the registry and as the name Loaded() looks up. Its
// folder has to agree with the lower-case host folder InstallProduct() builds, or the loader finds
// no file.
constexpr const char16_t* kLibrary = u"C:\\Program Files\\Ombrel\\OLQTEST.DLL";
// Held without quotes, because the quotes belong to the "PRINTERS" data and the tests vary them.
constexpr const char16_t* kModel = u"QK Marker 5";
// 0x4321 is 17185 in decimal, the number the library's log shows for this window in CheckConflict
// lines.
const HWND kWindow = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x4321));

// The marking capability: bit 36 of the model's capability words.
struct Capabilities {
    // Words hold 32 bits, so bit 36 is word 36 / 32 = 1, bit 36 % 32 = 4.
    DWORD words[3] = {0, 1u << 4, 0};
};

// Starts a test with the product's file and install path in place and a resource language set, but
// with no "PRINTERS" values and no library loaded. A test that scripts the library or reads its
// record calls Control() first. That takes a reference of its own, so Loaded() then stays true
// whatever the client releases. Tests that check loading through the client alone leave Control()
// out.
class Marking : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // The resource language the client hands the library.
        HMODULE resources = res_GetModule();
        ASSERT_NE(resources, nullptr);
        // String 17 is the language the client reads; its 1041 comes back as the last field of the
        // Create line in the log. The leading line break keeps the entry on its own line even if
        // the file read before it ends without one.
        ASSERT_TRUE(SetModuleStrings(
            resources, ReadHostFile(HostFile("c/drv/vastres.vrb.strings")) + "\n17=1041\n"));
        InstallProduct(kLibrary);
    }
    void TearDown() override {
        // Cleanup sits here and not at the end of the tests because a failed ASSERT leaves the
        // test body early, while TearDown still runs.
        if (control_) {
            FreeLibrary(control_);
        }
        // Undoes HideExport(), and the next call undoes the frozen clock, so neither outlives the
        // test that used it.
        ShowAllExports();
        ResetClock();
        PrinterTest::TearDown();
    }

    // The product: the library's file in its folder (under its Windows name
    // and the name the loader maps it to) and its registry key.
    void InstallProduct(const std::u16string& path) {
        namespace fs = std::filesystem;
        const fs::path folder = HostFile("c/program files/ombrel");
        fs::create_directories(folder);
        // Both names link to the same built library. create_symlink throws if a name is already
        // there, so a test can install the product once per host folder.
        for (const char* name : {"libolqtest.so", "OLQTEST.DLL"}) {
            fs::create_symlink(fs::path(LibraryDir()) / "libolqtest.so", folder / name);
        }
        SetInstallPath(path);
    }
    void SetInstallPath(const std::u16string& path) {
        HKEY key = nullptr;
        // RegCreateKeyExW opens the key if it exists, so a test may call this again to replace the
        // path set by SetUp().
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The registry counts bytes and wants the terminator included: the 11 characters of
        // "OLQTEST.DLL" are stored as (11 + 1) * 2 = 24 bytes.
        ASSERT_EQ(RegSetValueExW(key, OLQ_PATH_VALUE, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 DWORD((path.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // The "PRINTERS" subkey holds exactly these values (name, data).
    void SetPrinters(const std::vector<std::pair<std::u16string, std::u16string>>& values) {
        // Removes the values of an earlier call, which would otherwise still be found. The result
        // is ignored because the first call of a test has no such key to delete.
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, OLQ_KEY u"\\" OLQ_PRINTERS);
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY u"\\" OLQ_PRINTERS, 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // Values are written in the order given, so a test can put one that does not count ahead
        // of one that does.
        for (const auto& [name, data] : values) {
            ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(data.c_str()),
                                     DWORD((data.size() + 1) * 2)),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

    // Our own reference on the library, to script it and read its record.
    void Control(const OLQTEST_SCRIPT& script = {}) {
        // Loads once; later calls only hand over a new script. The extra reference also keeps the
        // log readable after the client has released its handle, as the check for the "Release"
        // line needs.
        if (!control_) {
            control_ = LoadLibraryW(kLibrary);
            ASSERT_NE(control_, nullptr) << GetLastError();
        }
        Script(script);
    }
    // Setting a script also starts a new log, which is why tests set the same script again between
    // steps: the next Calls() then shows just the calls made since. It needs the module from
    // Control().
    void Script(const OLQTEST_SCRIPT& script) {
        reinterpret_cast<PFN_OLQTEST_SCRIPT>(GetProcAddress(control_, "OLQTEST_Script"))(&script);
    }
    // Gives one line per library call since the last Script(), in call order, with the arguments
    // the library received.
    std::string Calls() {
        return reinterpret_cast<PFN_OLQTEST_LOG>(GetProcAddress(control_, "OLQTEST_Log"))();
    }
    std::vector<BYTE> JobInfo() {
        std::vector<BYTE> record(OLQ_JOBINFO_SIZE);
        // The library returns the size of the record it kept, and the vector takes that size, so a
        // caller can check the length before comparing bytes.
        record.resize(reinterpret_cast<PFN_OLQTEST_JOBINFO>(
            GetProcAddress(control_, "OLQTEST_JobInfo"))(record.data(), OLQ_JOBINFO_SIZE));
        return record;
    }
    // GetModuleHandleW adds no reference, so asking does not itself keep the library loaded.
    static bool Loaded() { return GetModuleHandleW(kLibrary) != nullptr; }

    // Uses EXPECT because an ASSERT cannot leave a function that returns a value. The caller
    // therefore checks for null, and releases the handle with olq_ReleaseHandle().
    OLQHANDLE* Create() {
        OLQHANDLE* h = nullptr;
        EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, &h), OLQ_OK);
        return h;
    }

    // A counted reference, null until Control() runs. Code that frees it early has to set it to
    // null, or TearDown() frees it a second time.
    HMODULE control_ = nullptr;
};

// The client takes the loader's functions from the system library by name.
TEST_F(Marking, SystemLibraryExportsTheLoaderFunctions) {
    HMODULE kernel = GetModuleHandleA("KERNEL32");
    ASSERT_NE(kernel, nullptr);
    // Comparing addresses, and not just testing for null, also catches a name that is bound to a
    // different function.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "LoadLibraryExA")),
              reinterpret_cast<void*>(&LoadLibraryExA));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "FreeLibrary")),
              reinterpret_cast<void*>(&FreeLibrary));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcAddress")),
              reinterpret_cast<void*>(&GetProcAddress));
}

// Each case breaks or keeps one part of the rule: the name is TYPE_ followed by a digit, and the
// data holds the model with a double quote on both sides. For "QK Marker 50" the character after
// the model is 0 and not the closing quote, so the longer name does not match.
TEST_F(Marking, PrintersValueCountsOnlyWithTheQuotedModelAndATypeDigitName) {
    struct Case {
        const char* what;
        std::u16string name, data;
        int enabled;
    };
    const Case cases[] = {
        {"the model alone between quotes", u"TYPE_1", u"\"QK Marker 5\"", 1},
        {"the model among others", u"TYPE_2", u"\"QK Marker 3\",\"QK Marker 5\"", 1},
        {"more digits after TYPE_", u"TYPE_12", u"x\"QK Marker 5\"", 1},
        {"the data begins with the model", u"TYPE_1", u"QK Marker 5\"", 0},
        {"no closing quote", u"TYPE_1", u"\"QK Marker 5", 0},
        {"a longer model name", u"TYPE_1", u"\"QK Marker 50\"", 0},
        {"the model in single quotes", u"TYPE_1", u"'QK Marker 5'", 0},
        {"a letter after TYPE_", u"TYPE_A", u"\"QK Marker 5\"", 0},
        {"no underscore", u"TYPE1", u"\"QK Marker 5\"", 0},
        {"TYPE_ not at the start: the sixth character is no digit", u"XTYPE_1", u"\"QK Marker 5\"",
         0},
        {"TYPE_ alone", u"TYPE_", u"\"QK Marker 5\"", 0},
    };
    // The capability bit is set for the whole table, so the registry value alone decides each
    // result.
    const Capabilities caps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPrinters({{c.name, c.data}});
        EXPECT_EQ(olq_IsEnabledForPrinter(caps.words, kModel), c.enabled);
    }
    // A value that does not count is passed over for a later one that does.
    SetPrinters({{u"TYPE_A", u"\"QK Marker 5\""}, {u"TYPE_7", u"\"QK Marker 5\""}});
    EXPECT_EQ(olq_IsEnabledForPrinter(caps.words, kModel), 1);
    // The model lacks the capability: not offered.
    const Capabilities none{{0, 0, 0}};
    // The counting TYPE_7 value is still in place here, so the 0 can come only from the capability
    // words.
    EXPECT_EQ(olq_IsEnabledForPrinter(none.words, kModel), 0);
    EXPECT_EQ(olq_IsEnabledForPrinter(nullptr, kModel), OLQ_ERR_ARG);
    EXPECT_EQ(olq_IsEnabledForPrinter(caps.words, nullptr), OLQ_ERR_ARG);
    // Only looked at: nothing was loaded.
    EXPECT_FALSE(Loaded());
}

TEST_F(Marking, WithoutTheProductNothingIsOfferedOrLoaded) {
    SetPrinters({{u"TYPE_1", u"\"QK Marker 5\""}});
    const Capabilities caps;
    // The baseline: with the product in place the model is offered, so the zeros below come from
    // the install path and not from the "PRINTERS" value.
    ASSERT_EQ(olq_IsEnabledForPrinter(caps.words, kModel), 1);
    struct Case {
        const char* what;
        std::u16string path; // empty: no value at all
    };
    const Case cases[] = {
        {"no install path", u""},
        {"the library file is missing", u"C:\\Program Files\\Ombrel\\GONE.DLL"},
        {"a bare name is never searched for", u"OLQTEST.DLL"},
        {"a relative path", u"Ombrel\\OLQTEST.DLL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Deletes the value but keeps the key, so the "PRINTERS" subkey with its matching value
        // stays.
        if (c.path.empty()) {
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY, 0, KEY_ALL_ACCESS, &key),
                      ERROR_SUCCESS);
            RegDeleteValueW(key, OLQ_PATH_VALUE);
            RegCloseKey(key);
        } else {
            SetInstallPath(c.path);
        }
        EXPECT_EQ(olq_IsEnabledForPrinter(caps.words, kModel), 0);
        // Starts as a made-up non-null pointer, so the null check below proves that a failed
        // creation clears the caller's handle.
        OLQHANDLE* h = reinterpret_cast<OLQHANDLE*>(1);
        EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, &h), OLQ_ERR_LIBRARY);
        EXPECT_EQ(h, nullptr);
        EXPECT_FALSE(Loaded());
    }
    // No key at all.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, OLQ_KEY u"\\" OLQ_PRINTERS);
    // The subkey had to go first, because RegDeleteKeyW refuses a key that still has subkeys.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, OLQ_KEY);
    EXPECT_EQ(olq_IsEnabledForPrinter(caps.words, kModel), 0);
    OLQHANDLE* h = nullptr;
    EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, &h), OLQ_ERR_LIBRARY);
}

// The interface library's road: create the handle, apply the settings, read
// the id list, check it, hand it over, add an output, the job information,
// release.
TEST_F(Marking, CallsReachTheLibraryWithTheirArgumentsAndRecords) {
    OLQTEST_SCRIPT script;
    script.idCount = 3;
    script.funcIds[0] = FUNCID_ORIENTATION;
    script.funcIds[1] = FUNCID_PAPER_SIZE;
    script.funcIds[2] = FUNCID_COPIES;
    // Run before the handle is created, so that the Create call is already in a log the test can
    // read.
    Control(script);

    OLQHANDLE* h = nullptr;
    ASSERT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, &h), OLQ_OK);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Calls(), "Create(Printer One|QK Marker 5|MELOV|1041)\n");
    // The same script again: the ids stay as they are and the log starts afresh.
    Script(script);

    BYTE blob[] = {0xA1, 0x02, 0x03, 0xF4, 0x05};
    // 7 and 9 differ so that the log can show the order in which they are passed.
    const OLQSETTINGS settings = {sizeof blob, blob, 7, 9};
    DWORD outputs = 0;
    ASSERT_EQ(olq_ApplySettings(h, &settings, &outputs), OLQ_OK);
    EXPECT_EQ(outputs, 2u);
    // The count is also kept in the handle, where olq_AddOutput() later takes it as the highest
    // output number.
    EXPECT_EQ(h->outputs, 2u);
    // The settings' fourth word goes before its third.
    EXPECT_EQ(Calls(), "SetSettings(A10203F405|5|9|7)\nNumOfOutputs\n");
    Script(script);

    // The values come from the job's devmode (Windows' DEVMODEW layout).
    DRVDEVMODEEX dm{};
    DEVDATA dd{};
    // Offsets 76, 78 and 86 of DEVMODEW are dmOrientation, dmPaperSize and dmCopies, each 16 bits
    // wide. Landscape is 2, so the list should carry 2, 9 and 3.
    store_le16(dm.dm.dmPublic + 76, DMORIENT_LANDSCAPE);
    store_le16(dm.dm.dmPublic + 78, 9);
    store_le16(dm.dm.dmPublic + 86, 3);
    OLQIDLIST* list = nullptr;
    ASSERT_EQ(olq_GetIdList(h, &dm, &dd, &list), OLQ_OK);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3u);
    // In the order of the script's ids, since the entries keep the order in which the library
    // names them.
    const DWORD values[] = {DMORIENT_LANDSCAPE, 9, 3};
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_EQ(list->entries[i].size, 12u);
        EXPECT_EQ(list->entries[i].funcId, script.funcIds[i]);
        EXPECT_EQ(list->entries[i].value, values[i]);
    }
    // One 12 per entry: the library is asked for the count first, and then for a list of that many
    // entries of 12 bytes.
    EXPECT_EQ(Calls(), "NumOfIDs\nGetIDList(12,12,12)\n");
    Script(script);

    EXPECT_EQ(olq_CheckConflict(nullptr, h, list, &settings), OLQ_OK);
    EXPECT_EQ(olq_CheckConflict(kWindow, h, list, &settings), OLQ_OK);
    EXPECT_EQ(olq_SetDriverSettings(h, list), OLQ_OK);
    // A pair such as 7=2 is an item's id and its value, here orientation and landscape. The last
    // field is the owner window as a number, 0 for none.
    EXPECT_EQ(Calls(), "CheckConflict(7=2,8=9,12=3|A10203F405|5|0)\n"
                       "CheckConflict(7=2,8=9,12=3|A10203F405|5|17185)\n"
                       "SetDriverSettings(7=2,8=9,12=3)\n");
    EXPECT_EQ(olq_FreeIdList(list), OLQ_OK);
    Script(script);

    // Outputs 0 to 2 of 2 exist; 3 is refused before the library is asked.
    EXPECT_EQ(olq_AddOutput(h, 2, u"Alice", u"Desk 5", 77), OLQ_OK);
    EXPECT_EQ(olq_AddOutput(h, 3, u"Bob", u"Desk 6", 78), OLQ_ERR_OUTPUT);
    // Bob's line is absent, which shows that the refused call did not reach the library. The
    // output number, third from the end in the client's call, is the last field here.
    EXPECT_EQ(Calls(), "AddOL(Alice|Desk 5|77|2)\n");
    Script(script);

    // The job information record, at a known time.
    SYSTEMTIME now = {2026, 12, 0, 14, 20, 45, 30, 0};
    ASSERT_TRUE(SetClockTime(now));
    // Without the freeze a second could pass between setting the clock and building the record,
    // and the times would differ.
    FreezeClock(true);
    std::tm when{};
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11, while
    // SYSTEMTIME takes 2026 and 12.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 14;
    when.tm_hour = 20;
    when.tm_min = 45;
    when.tm_sec = 30;
    // timegm reads the fields as UTC, so the expected number does not depend on the time zone of
    // the test machine.
    const DWORD seconds = static_cast<DWORD>(timegm(&when));
    // Kind 2 is refused without a library call: the log below holds a single SetJobInfo line, the
    // one of the call that follows.
    EXPECT_EQ(olq_SetJobInfo(h, 2, u"a", u"b", u"c", u"d"), OLQ_ERR_KIND);
    const std::u16string longName(300, u'n');
    ASSERT_EQ(olq_SetJobInfo(h, 1, u"0123456789ABCDEFGHIJ", u"Report.doc", longName.c_str(), u""),
              OLQ_OK);
    EXPECT_EQ(Calls(), "SetJobInfo\n");
    const std::vector<BYTE> record = JobInfo();
    ASSERT_EQ(record.size(), size_t(OLQ_JOBINFO_SIZE));
    // The record starts as zeros, so the comparison also covers the terminators, the unused tails
    // of the text fields and the empty fourth text.
    std::vector<BYTE> expected(OLQ_JOBINFO_SIZE, 0);
    store_le32(expected.data(), OLQ_JOBINFO_SIZE);
    store_le32(expected.data() + 4, seconds);
    // Texts are cut to their fields with room for a terminator. The first field runs from byte 8
    // to 24, so 15 of its 20 characters stay; the 300 letters of the third are cut to 259.
    const std::string first = "0123456789ABCDE", second = "Report.doc", third(259, 'n');
    std::copy(first.begin(), first.end(), expected.begin() + 8);
    std::copy(second.begin(), second.end(), expected.begin() + 24);
    std::copy(third.begin(), third.end(), expected.begin() + 280);
    EXPECT_EQ(record, expected);
    Script(script);

    EXPECT_EQ(olq_ReleaseHandle(h), OLQ_OK);
    EXPECT_EQ(Calls(), "Release\n");
}

TEST_F(Marking, IdListFailures) {
    struct Case {
        const char* what;
        // The scripted answer to NumOfIDs; listResult is the answer to GetIDList, where 0 means
        // failure.
        int32_t count;
        int32_t listResult;
        WORD funcId;
        int result;
        // The expected log shows how far the client got: a bad count ends before the list is
        // requested, while a bad id is noticed after the library has filled the list.
        const char* calls;
    };
    const Case cases[] = {
        {"an empty list", 0, 1, FUNCID_COPIES, OLQ_ERR_EMPTY, "NumOfIDs\n"},
        {"the count fails", -1, 1, FUNCID_COPIES, OLQ_ERR_LIBRARY, "NumOfIDs\n"},
        {"the list fails", 1, 0, FUNCID_COPIES, OLQ_ERR_LIBRARY, "NumOfIDs\nGetIDList(12)\n"},
        {"an id of no item", 1, 1, 26, OLQ_ERR_ID, "NumOfIDs\nGetIDList(12)\n"},
        {"a text item has no number", 1, 1, FUNCID_FORM_NAME, OLQ_ERR_ITEM,
         "NumOfIDs\nGetIDList(12)\n"},
    };
    Control();
    OLQHANDLE* h = Create();
    ASSERT_NE(h, nullptr);
    DRVDEVMODEEX dm{};
    DEVDATA dd{};
    // One handle serves the whole table, so a failed list must leave it usable for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OLQTEST_SCRIPT script;
        script.idCount = c.count;
        script.idList = c.listResult;
        script.funcIds[0] = c.funcId;
        Script(script);
        // A made-up pointer again: each failure has to set the list to null, which also leaves the
        // caller nothing to free.
        OLQIDLIST* list = reinterpret_cast<OLQIDLIST*>(1);
        EXPECT_EQ(olq_GetIdList(h, &dm, &dd, &list), c.result);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(Calls(), c.calls);
    }
    Script({});
    EXPECT_EQ(olq_ReleaseHandle(h), OLQ_OK);
}

// Every failure of the library is -101 and leaves the decision to the caller.
TEST_F(Marking, LibraryFailuresAreReported) {
    Control();
    BYTE blob[2] = {1, 2};
    const OLQSETTINGS settings = {sizeof blob, blob, 0, 0};
    // 5 is a marker value. It must still be there after the three failed calls below, since a
    // failure may not write a count.
    DWORD outputs = 5;

    OLQTEST_SCRIPT script;
    script.handle = 0;
    Script(script);
    OLQHANDLE* h = reinterpret_cast<OLQHANDLE*>(1);
    EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, &h), OLQ_ERR_LIBRARY);
    EXPECT_EQ(h, nullptr);

    Script({});
    h = Create();
    ASSERT_NE(h, nullptr);
    script = {};
    script.settings = 0;
    Script(script);
    EXPECT_EQ(olq_ApplySettings(h, &settings, &outputs), OLQ_ERR_LIBRARY);
    // NumOfOutputs is missing from the log: once the settings are refused, the count is not asked
    // for.
    EXPECT_EQ(Calls(), "SetSettings(0102|2|0|0)\n");
    script = {};
    script.outputs = -1;
    Script(script);
    EXPECT_EQ(olq_ApplySettings(h, &settings, &outputs), OLQ_ERR_LIBRARY);
    // No other negative answer is a count either.
    script.outputs = -2;
    Script(script);
    EXPECT_EQ(olq_ApplySettings(h, &settings, &outputs), OLQ_ERR_LIBRARY);
    EXPECT_EQ(outputs, 5u);
    // The handle keeps its initial 0, so output 0 still passes the range check further down and
    // the call gets as far as the library.
    EXPECT_EQ(h->outputs, 0u);

    // The list itself succeeds here, because the driver settings need one; the four calls after it
    // are scripted to fail.
    script = {};
    script.idCount = 1;
    script.funcIds[0] = FUNCID_COPIES;
    script.driverSettings = 0;
    script.addOutput = 0;
    script.jobInfo = 0;
    script.release = 0;
    Script(script);
    DRVDEVMODEEX dm{};
    DEVDATA dd{};
    OLQIDLIST* list = nullptr;
    ASSERT_EQ(olq_GetIdList(h, &dm, &dd, &list), OLQ_OK);
    EXPECT_EQ(olq_SetDriverSettings(h, list), OLQ_ERR_LIBRARY);
    olq_FreeIdList(list);
    EXPECT_EQ(olq_AddOutput(h, 0, u"a", u"b", 1), OLQ_ERR_LIBRARY);
    EXPECT_EQ(olq_SetJobInfo(h, 1, u"a", u"b", u"c", u"d"), OLQ_ERR_LIBRARY);
    EXPECT_EQ(olq_ReleaseHandle(h), OLQ_ERR_LIBRARY);
    // 12=0 is the copies item with the value 0 of the zeroed devmode. Every call appears, so the
    // failures come from the library's answers and not from a check in the client.
    EXPECT_EQ(Calls(), "NumOfIDs\nGetIDList(12)\nSetDriverSettings(12=0)\nAddOL(a|b|1|0)\n"
                       "SetJobInfo\nRelease\n");
    // The failed release still gave the library back.
    FreeLibrary(control_);
    // Null keeps TearDown() from freeing the module again. With the test's reference gone, the
    // check below holds only if the client has dropped its own, including the one taken for the
    // creation that failed at the start.
    control_ = nullptr;
    EXPECT_FALSE(Loaded());
}

TEST_F(Marking, MissingArgumentsAndHandles) {
    OLQHANDLE* h = nullptr;
    EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, nullptr), OLQ_ERR_ARG);
    EXPECT_EQ(olq_CreateHandle(nullptr, kModel, 0, &h), OLQ_ERR_ARG);
    EXPECT_EQ(olq_CreateHandle(u"Printer One", nullptr, 0, &h), OLQ_ERR_ARG);
    // The third argument has to be 0 here; 1 is refused as an argument error.
    EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 1, &h), OLQ_ERR_ARG);
    // Arguments are checked without leaving a library loaded. Control() is not called in this
    // test, so a client reference would show.
    EXPECT_FALSE(Loaded());

    // A record without the library's handle.
    OLQHANDLE empty{};
    // The other arguments are filled in so that the missing library handle is what the calls
    // object to.
    OLQIDLIST list{};
    BYTE blob[1] = {};
    const OLQSETTINGS settings = {1, blob, 0, 0};
    DWORD outputs = 0;
    OLQIDLIST* out = nullptr;
    // A null pointer is an argument error, while a record that holds no library handle is a handle
    // error.
    EXPECT_EQ(olq_ReleaseHandle(nullptr), OLQ_ERR_ARG);
    EXPECT_EQ(olq_ReleaseHandle(&empty), OLQ_ERR_HANDLE);
    EXPECT_EQ(olq_ApplySettings(&empty, &settings, &outputs), OLQ_ERR_HANDLE);
    // The devmode and device data are null as well, yet the handle error is the one reported.
    EXPECT_EQ(olq_GetIdList(&empty, nullptr, nullptr, &out), OLQ_ERR_HANDLE);
    EXPECT_EQ(olq_CheckConflict(kWindow, &empty, &list, &settings), OLQ_ERR_HANDLE);
    EXPECT_EQ(olq_SetDriverSettings(&empty, &list), OLQ_ERR_HANDLE);
    EXPECT_EQ(olq_AddOutput(&empty, 0, u"a", u"b", 0), OLQ_ERR_HANDLE);
    EXPECT_EQ(olq_SetJobInfo(&empty, 1, u"a", u"b", u"c", u"d"), OLQ_ERR_HANDLE);
    // The conflict check above was given an owner window, but a bad handle is reported by its
    // result alone, without a warning.
    EXPECT_TRUE(MessageBoxTranscript().empty());
}

TEST_F(Marking, ResourceLanguageIsNeeded) {
    // Puts in a table without string 17, so the client finds no language to pass on.
    ASSERT_TRUE(SetModuleStrings(res_GetModule(), "1=x\n"));
    OLQHANDLE* h = nullptr;
    EXPECT_EQ(olq_CreateHandle(u"Printer One", kModel, 0, &h), OLQ_ERR_LANGUAGE);
    EXPECT_EQ(h, nullptr);
    EXPECT_FALSE(Loaded());
}

// Only a check that fails (-1 or a missing entry point) speaks to the user,
// and only with an owner window.
TEST_F(Marking, FailedConflictCheckWarnsTheWindowOwner) {
    struct Case {
        const char* what;
        // What the library's check answers: 1 for no conflict, 0 for a conflict, -1 for a failed
        // check. Any other number, such as 2, is reported as a library failure but shows no box.
        int32_t answer;
        HWND window;
        int result;
        bool box;
    };
    const Case cases[] = {
        {"no conflict", 1, kWindow, OLQ_OK, false},
        {"a conflict", 0, kWindow, OLQ_CONFLICT, false},
        {"the check failed", -1, kWindow, OLQ_ERR_LIBRARY, true},
        {"the check failed, no window", -1, nullptr, OLQ_ERR_LIBRARY, false},
        {"another answer", 2, kWindow, OLQ_ERR_LIBRARY, false},
    };
    Control();
    OLQHANDLE* h = Create();
    ASSERT_NE(h, nullptr);
    // Built by hand with size 12, value 1 and the copies id, logged as 12=1. The list lives on the
    // stack, so it must not go to olq_FreeIdList().
    OLQID id = {12, 1, FUNCID_COPIES, 0};
    OLQIDLIST list = {1, &id};
    BYTE blob[1] = {0x5C};
    const OLQSETTINGS settings = {1, blob, 0, 0};
    auto expectWarning = [](HWND owner) {
        const auto boxes = MessageBoxTranscript();
        // ASSERT leaves the lambda when there is not exactly one box, so boxes[0] below is not
        // read from an empty list.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, owner);
        EXPECT_EQ(boxes[0].caption, u"Warning");
        EXPECT_EQ(boxes[0].text,
                  u"An unexpected error occured.\nChanges on Deterrent Effect settings will be "
                  u"discarded.");
        // The masks pick the icon and button parts out of the type, so other flags in it do not
        // affect the checks.
        EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONWARNING);
        EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_OK);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Boxes add up in the transcript, so it is emptied to hold just those of the current case.
        ClearMessageBoxes();
        OLQTEST_SCRIPT script;
        script.idCount = 1;
        script.conflict = c.answer;
        Script(script);
        EXPECT_EQ(olq_CheckConflict(c.window, h, &list, &settings), c.result);
        // The library is asked in every case, with or without a window: 17185 for kWindow, 0 for
        // null.
        EXPECT_EQ(Calls(), "CheckConflict(12=1|5C|1|" +
                               std::to_string(reinterpret_cast<ULONG_PTR>(c.window)) + ")\n");
        if (c.box) {
            expectWarning(c.window);
        } else {
            EXPECT_TRUE(MessageBoxTranscript().empty());
        }
    }
    // A library without the check.
    HideExport(kLibrary, "QKOLQ_CheckConflict");
    // The export was hidden after the handle was created and had already been used, so the
    // failures below show that the client looks the function up when it checks, not when it
    // creates the handle.
    ClearMessageBoxes();
    EXPECT_EQ(olq_CheckConflict(nullptr, h, &list, &settings), OLQ_ERR_LIBRARY);
    EXPECT_TRUE(MessageBoxTranscript().empty());
    EXPECT_EQ(olq_CheckConflict(kWindow, h, &list, &settings), OLQ_ERR_LIBRARY);
    expectWarning(kWindow);
    Script({});
    EXPECT_EQ(olq_ReleaseHandle(h), OLQ_OK);
}

// One library instance serves every handle of the process: releasing one
// handle leaves it to the others, the last release unloads it.
TEST_F(Marking, LibraryStaysLoadedWhileAnyHandleLives) {
    // Control() is left out on purpose: the client's handles are then the only references, and
    // Loaded() follows them.
    OLQHANDLE* first = Create();
    OLQHANDLE* second = Create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(olq_ReleaseHandle(first), OLQ_OK);
    // An ASSERT, because going on with the second handle would call into a library that is no
    // longer there.
    ASSERT_TRUE(Loaded());
    BYTE blob[1] = {};
    const OLQSETTINGS settings = {1, blob, 0, 0};
    DWORD outputs = 0;
    EXPECT_EQ(olq_ApplySettings(second, &settings, &outputs), OLQ_OK);
    EXPECT_EQ(outputs, 2u);
    EXPECT_EQ(olq_ReleaseHandle(second), OLQ_OK);
    EXPECT_FALSE(Loaded());
    // And loads again for the next handle.
    OLQHANDLE* third = Create();
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(Loaded());
    EXPECT_EQ(olq_ReleaseHandle(third), OLQ_OK);
    EXPECT_FALSE(Loaded());
}

} // namespace
} // namespace vast::testing
