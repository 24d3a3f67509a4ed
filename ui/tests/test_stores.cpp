// The per-user and per-printer stores beside the settings: stamp names,
// paper margins, the status monitor's key name, the directory-service
// values and the driver's documents folder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/printer/prn_data.h"
#include "common/services/res.h"
#include "common/printer/prnid.h"
#include "common/printer/stamp.h"
#include "common/printer/usr.h"
#include "ui/margins/margins.h"
#include "ui/printer/printer.h"
#include "ui/stamps/stamps.h"
#include "ui/util/cnf.h"
#include "ui/util/util.h"
#include "vast/platform_testing_shell.h"
#include "win32/com.h"

namespace {

using Names = std::vector<std::u16string>;

// Cuts a list of names, each with its own terminator, into strings. The empty name that ends the
// list stops the loop, so a list starting with 0 gives no names.
Names Split(const WCHAR* list) {
    Names out;
    for (const WCHAR* p = list; *p; p += lstrlenW(p) + 1) {
        out.emplace_back(p);
    }
    return out;
}

class Stores : public vast::testing::PrinterTest {
  protected:
    // Opens the key the stamps live in, so a test can place values that stamp_Write would not
    // produce. The caller closes it.
    HKEY StampKey() {
        HKEY key = nullptr;
        EXPECT_EQ(stamp_OpenKey(&key, printer_, set_), STAMP_OK);
        return key;
    }
};

// Places one value for each reason to be left out of the list, wrong size or wrong type, beside a
// valid record with unterminated strings. It also checks the two-step use of the listing: ask for
// the size, then fetch.
TEST_F(Stores, StampNamesTakeOnlyStampRecords) {
    // First use seeds the six built-in stamps.
    DWORD count = 0, size = 0;
    // With no buffer the call answers STAMP_BUFFER_SMALL and puts the needed size, in bytes, into
    // size.
    EXPECT_EQ(stamp_EnumUserStamps(printer_, nullptr, &count, &size, set_), STAMP_BUFFER_SMALL);
    std::vector<WCHAR> buffer(size / 2);
    DWORD builtinSize = 0, builtinCount = 0;
    ASSERT_EQ(stamp_ListBuiltinNames(nullptr, &builtinCount, &builtinSize), STAMP_OK);
    EXPECT_EQ(size, builtinSize);
    ASSERT_EQ(stamp_EnumUserStamps(printer_, buffer.data(), &count, &size, set_), STAMP_OK);
    EXPECT_EQ(count, 6u);
    const Names builtins = Split(buffer.data());
    ASSERT_EQ(builtins.size(), 6u);

    // Values that are not stamp records, and a record whose name fills its
    // whole field without an end.
    HKEY key = StampKey();
    const BYTE small[10] = {'X', 0};
    ASSERT_EQ(RegSetValueExW(key, u"Short", 0, REG_BINARY, small, sizeof small), ERROR_SUCCESS);
    // Has the right size but is stored as REG_SZ, so only the check of the type can keep it out.
    STAMPREC text{};
    lstrcpyW(text.name, u"Text");
    ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<BYTE*>(&text), sizeof text),
              ERROR_SUCCESS);
    std::vector<BYTE> big(900, 'Y');
    ASSERT_EQ(RegSetValueExW(key, u"Big", 0, REG_BINARY, big.data(), DWORD(big.size())),
              ERROR_SUCCESS);
    // Right type and size, so it is a stamp; its name must be ended at 32 characters before it can
    // be listed.
    STAMPREC full{};
    for (WCHAR& c : full.name) {
        c = u'F';
    }
    for (WCHAR& c : full.text) {
        c = u'T';
    }
    ASSERT_EQ(RegSetValueExW(key, u"Full", 0, REG_BINARY, reinterpret_cast<BYTE*>(&full),
                             sizeof full),
              ERROR_SUCCESS);
    RegCloseKey(key);

    size = 0;
    EXPECT_EQ(stamp_EnumUserStamps(printer_, nullptr, &count, &size, set_), STAMP_BUFFER_SMALL);
    // The marker characters would show up in Split's result if the list were not properly ended.
    buffer.assign(size / 2, u'#');
    ASSERT_EQ(stamp_EnumUserStamps(printer_, buffer.data(), &count, &size, set_), STAMP_OK);
    EXPECT_EQ(count, 7u);
    Names expected = builtins;
    expected.push_back(std::u16string(32, u'F'));
    EXPECT_EQ(Split(buffer.data()), expected);
    // The added name takes 32 characters and a terminator: 33 * 2 = 66 bytes more than before.
    EXPECT_EQ(size, builtinSize + 33 * 2);
    // One byte short: too small, and nothing past the room is written.
    std::vector<WCHAR> shortBuffer(size / 2 + 4, u'#');
    // Two bytes, one character, less than needed. The buffer itself is larger, so a write past the
    // stated room lands in the marker characters and not outside the vector.
    DWORD room = size - 2;
    EXPECT_EQ(stamp_EnumUserStamps(printer_, shortBuffer.data(), &count, &room, set_),
              STAMP_BUFFER_SMALL);
    // A refused call still reports the full size, so the caller can allocate and try again.
    EXPECT_EQ(room, size);
    // Room for size / 2 - 1 characters ends at index size / 2 - 2, which makes this the first
    // character past it.
    EXPECT_EQ(shortBuffer[size / 2 - 1], u'#');
}

// Writes the records straight into the key, where stamp_Write's limit does not apply, so the
// listing has to stop by itself.
TEST_F(Stores, StampNamesStopAt32) {
    HKEY key = StampKey();
    for (int i = 0; i < 40; ++i) {
        STAMPREC r{};
        // The same text serves as the record's name and as the value name, so the 40 records stay
        // apart.
        wsprintfW(r.name, u"User %d", i);
        ASSERT_EQ(RegSetValueExW(key, r.name, 0, REG_BINARY, reinterpret_cast<BYTE*>(&r), sizeof r),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
    // Even 32 names of full length need only 32 * 33 * 2 + 2 = 2,114 bytes, so it is the limit and
    // not the buffer that ends the list.
    DWORD count = 0, size = 4096;
    std::vector<WCHAR> buffer(size / 2);
    ASSERT_EQ(stamp_EnumUserStamps(printer_, buffer.data(), &count, &size, set_), STAMP_OK);
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(Split(buffer.data()).size(), 32u);
}

// Takes margins through the array, the saved blob and the user's key. They are stored in one fixed
// order; the orientation argument, 1 or 2, says how the shown values are turned into it and back.
TEST_F(Stores, MarginsTurnWithTheOrientation) {
    // A printer with nothing stored gives an empty array and not null, so entries can be added at
    // once.
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count, 0u);
    MARGINREC shown{};
    // Nothing stored anywhere: the default on every side.
    ASSERT_EQ(margin_Get(printer_, set_, 9, &shown, nullptr, array, 1, 1), MARGIN_OK);
    EXPECT_EQ(shown.value[0] + shown.value[1] + shown.value[2] + shown.value[3], 4 * 46);

    const MARGINREC written = {{10, 20, 30, 40}};
    // Orientation 2 swaps the two pairs: shown {10, 20, 30, 40} is stored as {30, 40, 10, 20}.
    ASSERT_EQ(margin_SetInArray(9, &written, array, 2), MARGIN_OK);
    MARGINREC stored{};
    ASSERT_EQ(margin_FindInArray(array, 9, &stored), MARGIN_OK);
    EXPECT_EQ(std::vector<LONG>(stored.value, stored.value + 4), (std::vector<LONG>{30, 40, 10, 20}));
    // Orientation 1 swaps only the last two values, so the stored {30, 40, 10, 20} is shown as
    // {30, 40, 20, 10}.
    ASSERT_EQ(margin_GetFromArray(9, &shown, array, 1), MARGIN_OK);
    EXPECT_EQ(std::vector<LONG>(shown.value, shown.value + 4), (std::vector<LONG>{30, 40, 20, 10}));
    // Orientations other than 1 and 2 are refused; here it is 3.
    EXPECT_EQ(margin_GetFromArray(9, &shown, array, 3), MARGIN_BAD_ARG);
    // Putting the same paper again replaces it.
    ASSERT_EQ(margin_SetInArray(9, &written, array, 1), MARGIN_OK);
    ASSERT_EQ(margin_SetInArray(8, &written, array, 1), MARGIN_OK);
    // Paper 9 was put twice and paper 8 once, which leaves two entries.
    EXPECT_EQ(array->count, 2u);

    // The blob: 20-byte entries in insertion order.
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    const std::vector<BYTE> blob = Data(printer_, u"PaperMarginArray1");
    ASSERT_EQ(blob.size(), 40u);
    // The paper number, then the four stored values, each 4 bytes with the low byte first. Paper 9
    // was last written in orientation 1, so 30 and 40 appear swapped.
    const BYTE first[20] = {9, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 40, 0, 0, 0, 30, 0, 0, 0};
    EXPECT_EQ(std::memcmp(blob.data(), first, 20), 0);
    EXPECT_EQ(blob[20], 8);
    margin_FreeArray(array);
    // Loading again after the free proves that the entries come from the printer's data and not
    // from memory.
    array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->count, 2u);

    // The user's value wins when asked for; a paper the user lacks falls
    // back to the array.
    const MARGINREC mine = {{1, 2, 3, 4}};
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, 9, &mine, nullptr, 1), MARGIN_OK);
    // The user's {1, 2, 3, 4} was turned on writing and is turned back on reading, because both
    // calls use orientation 1.
    ASSERT_EQ(margin_Get(printer_, set_, 9, &shown, nullptr, array, 1, 1), MARGIN_OK);
    EXPECT_EQ(std::vector<LONG>(shown.value, shown.value + 4), (std::vector<LONG>{1, 2, 3, 4}));
    ASSERT_EQ(margin_Get(printer_, set_, 9, &shown, nullptr, array, 0x100, 1), MARGIN_OK);
    EXPECT_EQ(shown.value[0], 10); // the low byte of the flag is 0: the array's
    // The user's key holds only paper 9, so paper 8 comes from the array although the user's value
    // was asked for.
    ASSERT_EQ(margin_Get(printer_, set_, 8, &shown, nullptr, array, 1, 1), MARGIN_OK);
    EXPECT_EQ(shown.value[0], 10);

    // Reset: the user's key emptied, the blob deleted.
    ASSERT_EQ(margin_ResetAll(printer_, set_, TRUE, nullptr), MARGIN_OK);
    EXPECT_EQ(margin_ReadUserValue(printer_, set_, nullptr, 9, &stored), MARGIN_MISSING);
    ASSERT_EQ(margin_ResetAll(printer_, set_, FALSE, nullptr), MARGIN_OK);
    margin_FreeArray(array);
    array = margin_LoadArray(printer_);
    EXPECT_EQ(array->count, 0u);
    // An empty array is not saved, so it cannot be used to clear the blob; margin_ResetAll does
    // that.
    EXPECT_EQ(margin_SaveArray(printer_, array), MARGIN_BAD_ARG);
    margin_FreeArray(array);
    EXPECT_EQ(margin_FreeArray(nullptr), MARGIN_NOT_FOUND);
}

// The margins a print job's page setup takes: the stored record's third,
// fourth, first and second values, from the user's key or the printer's
// array; 46 each when neither has the paper.
TEST_F(Stores, MarginsForThePage) {
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC shown = {{10, 20, 30, 40}};
    ASSERT_EQ(margin_SetInArray(9, &shown, array, 2), MARGIN_OK); // stored {30, 40, 10, 20}
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    // margin_GetForPage is given only the printer, so the array has to be saved before it is
    // freed.
    margin_FreeArray(array);
    const MARGINREC mine = {{1, 2, 3, 4}};
    ASSERT_EQ(margin_WriteUserValue(printer_, set_, 9, &mine, nullptr, 1), MARGIN_OK);
    struct Case {
        WORD paper;
        BOOL perUser;
        std::vector<LONG> margins;
    };
    // From the array, the stored {30, 40, 10, 20} taken third, fourth, first, second gives {10,
    // 20, 30, 40}. From the user's key, the stored {1, 2, 4, 3} gives {4, 3, 1, 2} in the same
    // way.
    const Case cases[] = {
        {9, FALSE, {10, 20, 30, 40}},
        {9, TRUE, {4, 3, 1, 2}}, // shown {1, 2, 3, 4} in portrait is stored {1, 2, 4, 3}
        {8, FALSE, {46, 46, 46, 46}},
        {8, TRUE, {46, 46, 46, 46}},
    };
    for (const Case& c : cases) {
        LONG m[4] = {};
        ASSERT_EQ(margin_GetForPage(printer_, c.paper, c.perUser, m), 0) << c.paper;
        EXPECT_EQ(std::vector<LONG>(m, m + 4), c.margins) << c.paper << " " << c.perUser;
    }
    // A null result array gives -1, where the calls above give 0.
    EXPECT_EQ(margin_GetForPage(printer_, 9, FALSE, nullptr), -1);
}

// The user has no margins yet, so a read that names a machine tree must find the value placed
// there.
TEST_F(Stores, MarginUserKeyStartsFromTheMachineTree) {
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\X8050\\Paper Margin", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine, nullptr),
              ERROR_SUCCESS);
    // The same 20-byte layout as in the printer's blob: paper 5, then 7, 8, 9 and 6. The value
    // name is the paper number as text.
    const BYTE entry[20] = {5, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0, 6, 0, 0, 0};
    ASSERT_EQ(RegSetValueExW(machine, u"5", 0, REG_BINARY, entry, sizeof entry), ERROR_SUCCESS);
    RegCloseKey(machine);
    MARGINREC stored{};
    ASSERT_EQ(margin_ReadUserValue(printer_, set_, u"SOFTWARE\\Corvane\\X8050\\", 5, &stored),
              MARGIN_OK);
    // margin_ReadUserValue takes no orientation and gives the four values in stored order.
    EXPECT_EQ(std::vector<LONG>(stored.value, stored.value + 4), (std::vector<LONG>{7, 8, 9, 6}));
}

// Needs no printer, as the lookups take only a number. A source fills five ids and an item two, so
// the caller's array must have that many places; a number not in the table returns FALSE.
TEST(Trays, SourceTable) {
    WORD ids[5] = {};
    ASSERT_TRUE(tray_LookupSource(273, ids));
    EXPECT_EQ(std::vector<WORD>(ids, ids + 5), (std::vector<WORD>{6220, 6235, 6250, 6265, 6280}));
    EXPECT_FALSE(tray_LookupSource(4, ids));
    WORD two[2] = {};
    ASSERT_TRUE(tray_LookupSourceByItem(6147, two));
    EXPECT_EQ(two[0], 6192);
    EXPECT_EQ(two[1], 6207);
    EXPECT_FALSE(tray_LookupSourceByItem(6160, two));
}

// Follows the name through its life: absent at first, then built and stored, then read back, and
// finally extended to the path of the monitor's own key.
TEST_F(Stores, StatusMonitorKeyName) {
    WCHAR name[SMON_NAME_CHARS] = {};
    // Nothing has been stored yet, and reading does not create a name.
    EXPECT_FALSE(smon_GetKeyName(printer_, name));
    ASSERT_TRUE(smon_StoreKeyName(printer_, set_, name));
    BYTE id[PRNID_SIZE] = {};
    ASSERT_TRUE(prnid_Get(printer_, id));
    std::u16string expected = u"Software\\Corvane\\X8050\\Printers\\";
    // The printer's id is written as two capital hex digits for each byte, high half first, so a
    // byte 0x3F becomes "3F".
    for (BYTE b : id) {
        const char16_t* hex = u"0123456789ABCDEF";
        expected.push_back(hex[b >> 4]);
        expected.push_back(hex[b & 15]);
    }
    EXPECT_EQ(std::u16string(name), expected);
    WCHAR again[SMON_NAME_CHARS] = {};
    ASSERT_TRUE(smon_GetKeyName(printer_, again));
    EXPECT_EQ(std::u16string(again), expected);
    WCHAR path[SMON_NAME_CHARS] = {};
    ASSERT_TRUE(smon_MakeKeyPath(name, path));
    EXPECT_EQ(std::u16string(path), expected + u"\\StatusMonitor");
    // The added "\StatusMonitor" has 14 characters. With the terminator the path would need
    // SMON_NAME_CHARS - 5 + 15, which is 10 more than fit.
    const std::u16string tooLong(SMON_NAME_CHARS - 5, u'x');
    EXPECT_FALSE(smon_MakeKeyPath(tooLong.c_str(), path));
}

// Changes the printer's device data in memory, publishes it and reads the result back as a
// directory service would find it, in the DsDriver key.
TEST_F(Stores, DirectoryServiceValues) {
    std::vector<BYTE> devData(DEVDATA_SIZE);
    ASSERT_TRUE(prn_ReadDeviceData(printer_, devData.data(), set_));
    auto read = [&](LPCWSTR name) {
        // 0xEE is neither of the expected answers, so a value that was not filled in cannot pass.
        // The one-byte buffer also makes the read fail if the stored value is longer.
        BYTE value = 0xEE;
        DWORD type = 0, needed = 0;
        EXPECT_EQ(GetPrinterDataExW(printer_, u"DsDriver", name, &type, &value, 1, &needed),
                  DWORD(ERROR_SUCCESS));
        EXPECT_EQ(type, DWORD(REG_BINARY));
        return value;
    };
    // Bit 6 gives duplex alone. Bit 4 and bit 19 each give stapling when the staple word is 1, and
    // the last row shows that bit 19 is not enough when that word is 0.
    struct Case {
        DWORD flags;
        WORD staple;
        BYTE duplex, stapling;
    } cases[] = {
        {1u << 6, 1, 1, 0}, {1u << 4, 1, 0, 1}, {1u << 19, 1, 0, 1}, {1u << 19, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The fields are copied in by byte offset, because the device data is held here as plain
        // bytes.
        std::memcpy(devData.data() + 8, &c.flags, 4);
        std::memcpy(devData.data() + 1120, &c.staple, 2);
        const BYTE zero = 0;
        // The same device data serves all the cases, so this item is put back to 0 before each
        // publishing.
        ASSERT_EQ(item_SetValue(4359, nullptr, devData.data(), 8, 1, &zero), ITEM_OK);
        ASSERT_TRUE(prn_PublishDsDriver(printer_, devData.data()));
        EXPECT_EQ(read(u"printDuplexSupported"), c.duplex) << c.flags;
        EXPECT_EQ(read(u"printStaplingSupported"), c.stapling) << c.flags;
    }
}

// Both folder calls take the buffer size in characters, and a result that does not fit has to fail
// and not be cut.
TEST_F(Stores, DocumentsFolderAndFileAge) {
    WCHAR folder[MAX_PATH] = {};
    WCHAR common[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_DOCUMENTS, nullptr, 0, common)));
    ASSERT_TRUE(os_GetUserDataFolder(2, folder, MAX_PATH));
    EXPECT_EQ(std::u16string(folder), std::u16string(common) + u"\\Vast Printer Driver\\Favorites");
    ASSERT_TRUE(os_GetUserDataFolder(0, folder, MAX_PATH));
    EXPECT_EQ(std::u16string(folder), std::u16string(common) + u"\\Vast Printer Driver");
    EXPECT_FALSE(os_GetUserDataFolder(4, folder, MAX_PATH));
    // This leaves room for four more characters and the terminator, while the driver's folder name
    // added above already takes 20.
    EXPECT_FALSE(os_GetUserDataFolder(1, folder, lstrlenW(common) + 5));

    // The shared documents folder alone: it fits with its terminator or not at all.
    const int length = lstrlenW(common);
    WCHAR shared[MAX_PATH] = {u'x'};
    // A size equal to the length has no place for the terminator; one more is exactly enough.
    EXPECT_FALSE(os_GetCommonDocumentsPath(SHGFP_TYPE_CURRENT, shared, length));
    ASSERT_TRUE(os_GetCommonDocumentsPath(SHGFP_TYPE_CURRENT, shared, length + 1));
    EXPECT_EQ(std::u16string(shared), std::u16string(common));
    ASSERT_TRUE(os_GetCommonDocumentsPath(SHGFP_TYPE_DEFAULT, shared, MAX_PATH));
    EXPECT_EQ(std::u16string(shared), std::u16string(common));
    // 2 is neither SHGFP_TYPE_CURRENT (0) nor SHGFP_TYPE_DEFAULT (1).
    EXPECT_FALSE(os_GetCommonDocumentsPath(2, shared, MAX_PATH));
    EXPECT_FALSE(os_GetCommonDocumentsPath(SHGFP_TYPE_CURRENT, nullptr, MAX_PATH));

    EXPECT_TRUE(file_IsOlderThan(u"C:\\drv\\CVX8050.DDD", 0));
    // The age is in seconds: 50 years of 365 days are 1,576,800,000, which still fits a 32-bit
    // int.
    EXPECT_FALSE(file_IsOlderThan(u"C:\\drv\\CVX8050.DDD", 3600 * 24 * 365 * 50));
    // A missing file also answers FALSE, so this result alone does not prove that a file is there
    // and recent.
    EXPECT_FALSE(file_IsOlderThan(u"C:\\drv\\missing.txt", 0));
}

// Looks a key up in a section of its own first and then in [default]. An empty value, a missing
// file and a missing key text all come back as null.
TEST_F(Stores, ConfigurationKeyText) {
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the first read. Binary mode keeps the line ends exactly as given.
    std::ofstream(HostFile("c/drv/model.cfg"), std::ios::binary)
        << "[default]\r\nCOMMENT=Plain\r\nEMPTY=\r\n[Caps_Test]\r\nCOMMENT=Own section\r\n";
    // The space in the name matches the underscore in [Caps_Test], and the section's own COMMENT
    // wins over the default one.
    LPWSTR text = cfg_ReadKeyText(u"Caps Test", u"C:\\drv\\model.cfg", u"COMMENT");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Own section");
    // The text belongs to the caller, who releases it with GlobalFree.
    GlobalFree(text);
    text = cfg_ReadKeyText(u"Other", u"C:\\drv\\model.cfg", u"COMMENT");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Plain");
    GlobalFree(text);
    // EMPTY exists in [default] but has no text, which is treated like a missing key.
    EXPECT_EQ(cfg_ReadKeyText(u"Other", u"C:\\drv\\model.cfg", u"EMPTY"), nullptr);
    EXPECT_EQ(cfg_ReadKeyText(u"Other", u"C:\\drv\\none.cfg", u"COMMENT"), nullptr);
    text = cfg_GetComment(u"Caps Test", u"C:\\drv\\model.cfg");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Own section");
    GlobalFree(text);
    EXPECT_EQ(cfg_GetComment(u"Other", u"C:\\drv\\none.cfg"), nullptr);
    EXPECT_EQ(ui_GetResourceModule(), res_GetModule());
    // The process is marked as protected first, so the FALSE below is not simply the answer for an
    // ordinary process.
    vast::testing::SetProtectedModeProcess(true);
    EXPECT_FALSE(os_IsIEProtectedMode()); // Windows 5.1 in the stand-in
}

TEST_F(Stores, SignInComponentNeedsCapability43) {
    // Starts as TRUE, so the FALSE below must have been written by the call. The return value says
    // only that the question could be answered, not that the component is there.
    BOOL present = TRUE;
    ASSERT_TRUE(os_ProbeSignInComponent(set_, &present));
    EXPECT_FALSE(present); // the default model lacks capability 43
    EXPECT_FALSE(os_ProbeSignInComponent(set_, nullptr));
}

TEST_F(Stores, ColourCapabilityAndModelFlags) {
    // The colour capability turns the data file's colour number round: a
    // number of 2 is capability 1, any other is 2, none is unknown.
    const DWORD number = ddd_GetNumber(set_->main, 5, 1, 0);
    EXPECT_EQ(ui_GetColorCapability(set_), number == 0 ? -1 : number == 2 ? 1 : 2) << number;
    EXPECT_EQ(ui_GetColorCapability(nullptr), -1);

    // Capabilities are bits in 32-bit words: 45 and 50 fall into the second word, as its bits 13
    // and 18.
    const DWORD caps[DDD_CAP_WORDS] = {0, (1u << (45 - 32)) | (1u << (50 - 32)), 0};
    struct Case {
        DWORD id;
        BOOL set;
    } cases[] = {{0xFFFF002Du, TRUE}, {DWORD(-65486), TRUE}, {0xFFFF002Cu, FALSE},
                 {0xFFFF0000u, FALSE}};
    for (const Case& c : cases) {
        EXPECT_EQ(uis_HasModelFlag(caps, c.id), c.set) << std::hex << c.id;
    }
    DWORD own[DDD_CAP_WORDS] = {};
    ASSERT_TRUE(ddd_GetCapabilities(set_->main, own));
    // On the loaded model's own words, both ways of asking must agree, whichever answer that model
    // gives.
    EXPECT_EQ(uis_HasModelFlag(own, DDD_CAP_BIT(43)), ddd_HasCapability(set_, DDD_CAP_BIT(43)));
}

class ValueList : public vast::testing::SettingsTest {};

// Applies lists of item values and follows the list of changed ids beside them. The list starts
// with 297 already in it, so one entry repeats an id and the other adds one.
TEST_F(ValueList, WritesEachEntryAndListsItsIdOnce) {
    const CSTCONTEXT context = {set_, &dm_, &dd_};
    WORD room[CST_ROOM_CHANGED] = {297};
    WORD* changed = room;
    WORD count = 1;
    LPCWSTR mark = u"Mark";
    // Gives 297 a text beforehand, so that the empty text applied below is a real change. Texts
    // are passed as the address of the string pointer, not as the pointer itself.
    ASSERT_EQ(item_SetValue(297, &dm_, &dd_, 6, 10, &mark), ITEM_OK);
    LPCWSTR empty = u"";
    const DWORD seven = 7;
    const RESOLVEENTRY entries[] = {{297, 6, 4, &empty}, {1328, 1, 4, &seven}};
    EXPECT_EQ(cnf_ApplyValueList(&context, &changed, &count, entries, 2), CNF_CHANGED);
    // 297 was listed before the call, so only 1328 is added and the count goes from 1 to 2.
    ASSERT_EQ(count, 2);
    // The caller's own array is still in use; the call took the pointer by address but did not
    // replace it.
    EXPECT_EQ(changed, room);
    EXPECT_EQ(room[1], 1328);
    DWORD value = 0;
    EXPECT_TRUE(item_GetNumber(1328, &dm_, &dd_, &value));
    EXPECT_EQ(value, 7u);
    auto text = reinterpret_cast<LPCWSTR>(item_GetTyped(&dm_, &dd_, 297, 6));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);

    // A null list is fine with a count of 0 and is then no change; with a count of 1, as below, it
    // is an error.
    EXPECT_EQ(cnf_ApplyValueList(&context, &changed, &count, nullptr, 0), CNF_UNCHANGED);
    EXPECT_EQ(cnf_ApplyValueList(nullptr, &changed, &count, entries, 2), CNF_ERROR);
    EXPECT_EQ(cnf_ApplyValueList(&context, &changed, &count, nullptr, 1), CNF_ERROR);
    // A failed write stops the walk; the entries before it stay written, and
    // its code never reads as a success.
    const DWORD nine = 9;
    // In both lists the first entry is good and the second fails: one names another item, the
    // other gives 1328 a text where a number was accepted before.
    const RESOLVEENTRY failing[][2] = {{{1328, 1, 4, &nine}, {350, 7, 4, &seven}},
                                       {{1328, 1, 4, &nine}, {1328, 6, 4, &empty}}};
    for (const auto& list : failing) {
        const WORD r = cnf_ApplyValueList(&context, &changed, &count, list, 2);
        EXPECT_NE(r, 0);
        EXPECT_NE(r, CNF_UNCHANGED);
        EXPECT_NE(r, CNF_CHANGED);
        EXPECT_TRUE(item_GetNumber(1328, &dm_, &dd_, &value));
        EXPECT_EQ(value, 9u);
        EXPECT_EQ(count, 2); // 1328 already listed, 350 not reached the list
    }
}

class StoresOwnerModel : public Stores {
  protected:
    // Selects another model's data files for the same fixture; with these the probe goes on to
    // create the component.
    std::string Model() const override { return "variants/printer-init"; }
};

TEST_F(StoresOwnerModel, SignInComponentIsCreatedAndReleased) {
    BOOL present = TRUE;
    ASSERT_TRUE(os_ProbeSignInComponent(set_, &present));
    // The class is not registered yet, so the probe succeeds and reports it as absent.
    EXPECT_FALSE(present); // not installed
    // Counts references and nothing else. It lives on the stack, so Release must not delete it;
    // the count starts at 1 for the reference that creation hands to the caller.
    struct Component : IUnknown {
        int references = 1;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
        ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    } component;
    const CLSID clsid = {0x6B1E0D47, 0x93C2, 0x4A58, {0x8E, 0x7F, 0x2C, 0x14, 0xA9, 0xB3, 0xD6, 0x05}};
    const IID iid = {0x3D97C1A4, 0x5E20, 0x4B6F, {0x9C, 0x83, 0x71, 0xE0, 0xF4, 0x5A, 0x2B, 0x19}};
    // The lambda refers to locals of this test, so the class can be created only while the test is
    // running. Any interface other than the expected one is refused with a null pointer, as COM
    // requires.
    vast::testing::RegisterComClass(clsid, CLSCTX_INPROC_SERVER, [&](REFIID riid, void** ppv) {
        if (!IsEqualIID(riid, iid)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = &component;
        return S_OK;
    });
    ASSERT_TRUE(os_ProbeSignInComponent(set_, &present));
    EXPECT_TRUE(present);
    // The one reference handed out was released exactly once: a leak would leave 1, a second
    // release -1.
    EXPECT_EQ(component.references, 0);
    // Every COM initialisation made by the probe was undone, in the failed attempt as well as in
    // the successful one.
    EXPECT_EQ(vast::testing::ComInitCount(), 0);
}

} // namespace
