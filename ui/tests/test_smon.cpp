// The status monitor's registration: the values of the per-printer key in
// their order and bytes, a write that fails ending the sequence, the
// counter of a real document sheet (through compstui) while it is open and
// after it closed, a sheet that opens although the registry refuses every
// write, and the warning of a program that does not start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "ui/entry/exports.h"
#include "ui/printer/printer.h"
#include "ui/printer/smon.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"
#include "win32.h"

namespace {

using Bytes = std::vector<BYTE>;

struct Value {
    std::u16string name;
    DWORD type;
    Bytes data;
    bool operator==(const Value&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Value& v) {
    out << std::string(v.name.begin(), v.name.end()) << " type " << v.type << " [";
    for (BYTE b : v.data) {
        out << ' ' << int(b);
    }
    return out << " ]";
}

// A REG_SZ value's bytes: UTF-16LE with the terminator.
Value Text(const char16_t* name, const std::u16string& text) {
    Bytes b;
    for (char16_t c : text) {
        b.push_back(BYTE(c));
        b.push_back(BYTE(c >> 8));
    }
    b.push_back(0);
    b.push_back(0);
    return {name, REG_SZ, b};
}

Value Number(const char16_t* name, DWORD n) {
    return {name, REG_DWORD, {BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)}};
}

class Registration : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // A printer whose driver names a help file in a folder.
        auto p = Fixture(kHelped);
        p.helpFile = u"HELP\\VAST.HLP";
        vast::testing::AddPrinter(p);
        helped_ = OpenAs(kHelped, PRINTER_ALL_ACCESS);
        ASSERT_NE(helped_, nullptr);
        Set(5199, 8, 1);
        Set(8214, 8, 2);
        SetText(8213, u"192.0.2.7");
        SetText(8212, u"public");
    }
    void SetText(WORD id, LPCWSTR text) {
        ASSERT_EQ(item_SetValue(id, Dm(), Dd(), 6, DWORD(lstrlenW(text) + 1) * 2, &text), ITEM_OK)
            << id;
    }
    BYTE* Dm() { return reinterpret_cast<BYTE*>(&dm_); }
    BYTE* Dd() { return reinterpret_cast<BYTE*>(&dd_); }
    // The registration key's values in their stored order; empty when the
    // printer names no key or the key is missing.
    std::vector<Value> Values(HANDLE printer) {
        WCHAR name[SMON_NAME_CHARS] = {}, path[SMON_NAME_CHARS] = {};
        std::vector<Value> values;
        HKEY key = nullptr;
        if (!smon_GetKeyName(printer, name) || !smon_MakeKeyPath(name, path) ||
            RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return values;
        }
        for (DWORD i = 0;; ++i) {
            WCHAR valueName[64] = {};
            DWORD chars = 64, type = 0, size = 0;
            if (RegEnumValueW(key, i, valueName, &chars, nullptr, &type, nullptr, &size) !=
                ERROR_SUCCESS) {
                break;
            }
            Bytes data(size);
            chars = 64;
            RegEnumValueW(key, i, valueName, &chars, nullptr, &type, data.data(), &size);
            values.push_back({valueName, type, data});
        }
        RegCloseKey(key);
        return values;
    }
    void DeleteKey(HANDLE printer) {
        WCHAR name[SMON_NAME_CHARS] = {}, path[SMON_NAME_CHARS] = {};
        if (smon_GetKeyName(printer, name) && smon_MakeKeyPath(name, path)) {
            RegDeleteKeyW(HKEY_CURRENT_USER, path);
        }
    }
    // What a first registration writes, in order.
    std::vector<Value> Expected(DWORD counter) {
        std::vector<Value> values = {Text(u"DeviceAddress", u"192.0.2.7"),
                                     Text(u"SNMPCNString", u"public")};
        for (auto [entry, value] : {std::pair{WORD(20), u"DataFileName"}, {WORD(8), u"WayfareFileName"}}) {
            LPWSTR file = nullptr;
            if (ddd_GetFileName(set_->main, entry, &file) == 0 && file) {
                values.push_back(Text(value, file));
            }
            GlobalFree(file);
        }
        values.push_back(Text(u"HelpFileID", u"VAST.HLP,1300"));
        values.push_back(Number(u"PollingInterval", 10)); // string 5325
        values.push_back(Number(u"ReferenceCounter", counter));
        values.push_back(Number(u"SNMPVersion", 2));
        return values;
    }
    static constexpr const char16_t* kHelped = u"Vast Help";
    HANDLE helped_ = nullptr;
};

TEST_F(Registration, ValuesInTheirOrderAndBytes) {
    ASSERT_TRUE(smon_OpenSheet(helped_, set_, Dm(), Dd(), nullptr));
    EXPECT_EQ(Values(helped_), Expected(1));
    // A second sheet rewrites every value in place, the counter raised.
    ASSERT_TRUE(smon_OpenSheet(helped_, set_, Dm(), Dd(), nullptr));
    EXPECT_EQ(Values(helped_), Expected(2));
}

// The first write that fails ends the sequence: the values before it stay,
// none after it is written, and the registration reports the failure.
TEST_F(Registration, AFailingWriteEndsTheSequence) {
    const std::vector<Value> all = Expected(1);
    for (unsigned n = 1; n <= all.size(); ++n) {
        DeleteKey(helped_);
        SMONREGINFO* info = nullptr;
        ASSERT_TRUE(smon_BuildRegInfo(helped_, set_, Dm(), Dd(), &info));
        smon_AddReference(info, 1);
        vast::testing::FailNthRegistryValueWrite(ERROR_ACCESS_DENIED, n);
        EXPECT_FALSE(smon_WriteRegInfo(helped_, set_, info)) << n;
        smon_FreeRegInfo(info);
        EXPECT_EQ(Values(helped_), std::vector<Value>(all.begin(), all.begin() + (n - 1))) << n;
    }
}

TEST_F(Registration, AProgramThatDoesNotStartIsReported) {
    vast::testing::SetShellExecuteAnswer(2); // ERROR_FILE_NOT_FOUND
    HWND owner = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(smon_Launch(printer_, owner, FALSE), 0);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].caption, u"Printing Preferences"); // string 265
    EXPECT_EQ(boxes[0].text, u"The status monitor program \"QZTSMON.exe\" cannot be started.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
    DestroyWindow(owner);
}

// ---- Through the document sheet -------------------------------------------------------

class SheetRegistration : public vast::testing::PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        // The printer's device data with the status monitor on.
        DEVDATA devData{};
        ASSERT_TRUE(prn_ReadDeviceData(printer_, &devData, set_));
        BYTE on = 1;
        ASSERT_EQ(item_SetValue(5199, nullptr, reinterpret_cast<BYTE*>(&devData), 8, 1, &on), ITEM_OK);
        ASSERT_TRUE(prn_SetChunkedData(printer_, &devData, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
    }
    // The registration's counter; -1 when missing.
    LONGLONG Counter() {
        BYTE* data = nullptr;
        DWORD size = 0;
        LONGLONG v = -1;
        if (smon_QueryValue(printer_, &data, &size, u"ReferenceCounter") == SMON_QUERY_OK &&
            size == 4) {
            v = data[0] | data[1] << 8 | data[2] << 16 | LONGLONG(data[3]) << 24;
        }
        GlobalFree(data);
        return v;
    }
    LONG Preferences(vast::testing::Script script) {
        vast::testing::QueueSheetScript(0, std::move(script));
        Bytes out(DRVDEVMODE_SIZE);
        WCHAR name[] = u"Vast Color";
        return DrvDocumentProperties(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                     nullptr, DM_IN_PROMPT | DM_OUT_BUFFER);
    }
};

TEST_F(SheetRegistration, AnOpenSheetCountsOnceAndStartsTheProgram) {
    LONGLONG whileOpen = -2;
    size_t launchesWhileOpen = 0;
    EXPECT_EQ(Preferences({vast::testing::act::Call([&](HWND) {
                               whileOpen = Counter();
                               launchesWhileOpen = vast::testing::ShellExecuteCalls().size();
                           }),
                           vast::testing::act::Cancel()}),
              IDCANCEL);
    EXPECT_EQ(whileOpen, 1);
    EXPECT_EQ(launchesWhileOpen, 1u);
    EXPECT_EQ(Counter(), 0);
    const auto calls = vast::testing::ShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].parameters, u"\"Vast Color\"");
}

// A sheet that fails after it registered (an allocation of its pages
// failing) never opens and gets no DESTROY: it must not leave the count
// raised. The allocations are failed one at a time, in steps shorter than
// the stretch where INIT fails after the launch (its pages' allocations),
// until one such failure was seen; every run leaves the count at 0.
TEST_F(SheetRegistration, ASheetThatFailsAfterRegisteringLowersTheCount) {
    const uint64_t before = vast::testing::AllocationCount();
    uint64_t atScript = 0;
    Preferences({vast::testing::act::Call([&](HWND) { atScript = vast::testing::AllocationCount(); }),
                 vast::testing::act::Cancel()});
    ASSERT_GT(atScript, before);
    constexpr uint64_t kStep = 16;
    bool failedAfterLaunch = false;
    for (uint64_t n = 1; n <= atScript - before && !failedAfterLaunch; n += kStep) {
        const size_t launches = vast::testing::ShellExecuteCalls().size();
        vast::testing::FailNthAllocation(n);
        const LONG result = Preferences({vast::testing::act::Cancel()});
        vast::testing::ClearAllocationFailure();
        failedAfterLaunch = result < 0 && vast::testing::ShellExecuteCalls().size() > launches;
        EXPECT_LE(Counter(), 0) << "allocation " << n;
    }
    EXPECT_TRUE(failedAfterLaunch) << "no sheet failed after its registration";
}

// The registry refusing every write costs the registration, not the sheet:
// it opens and the program is started. OK then cannot store the user's
// settings record: the sheet says so once and answers as cancelled.
TEST_F(SheetRegistration, ARegistryThatRefusesWritesLeavesTheSheetOpening) {
    vast::testing::SetRegistryRootWritable(HKEY_CURRENT_USER, false);
    bool opened = false;
    vast::testing::ClearMessageBoxes();
    EXPECT_EQ(Preferences({vast::testing::act::Call([&](HWND) { opened = true; }),
                           vast::testing::act::Ok()}),
              IDCANCEL);
    vast::testing::SetRegistryRootWritable(HKEY_CURRENT_USER, true);
    EXPECT_TRUE(opened);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"The document's settings could not be stored; they stay as they were.");
    EXPECT_EQ(Counter(), -1);
    EXPECT_EQ(vast::testing::ShellExecuteCalls().size(), 1u);
}

} // namespace
