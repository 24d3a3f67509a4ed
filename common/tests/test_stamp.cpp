// Stamps in the registry: the built-in table from the resource file, the
// user's stamp keys with their first-use seeding, counting, finding and
// checking names.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/items/ddd_item.h"
#include "common/printer/stamp.h"
#include "common/printer/usr.h"
#include "printer_fixture.h"
#include "stamp_fixture.h"
#include "vast/bytes.h"

namespace {

// Exercises the stamp store from the resource table to the per-user registry keys. The first use
// of a user key fills it, either from the machine's default tree or, without one, from the
// built-in stamps; later uses take it as it is. Tests therefore prepare the machine tree or a
// registry write failure first, then trigger the seeding through a count, and inspect the raw
// values afterwards. The helpers read and write the registry directly, so the results do not rest
// on the stamp functions alone.
class Stamps : public vast::testing::PrinterTest {
  protected:
    // The check is a non-fatal EXPECT because gtest's ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    std::u16string UserPath(int selector) {
        WCHAR path[USR_KEY_CHARS];
        EXPECT_TRUE(stamp_BuildKeyPath(printer_, set_, path, selector));
        return path;
    }
    // Opens for reading and never creates, so asking whether a key exists does not itself start
    // the first-use seeding.
    bool UserKeyExists(int selector) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, UserPath(selector).c_str(), 0, KEY_READ, &k) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(k);
        return true;
    }
    // Returns an empty vector when the key or the value is missing. The type is left untouched if
    // the key cannot be opened, and is 0 or whatever the query gave otherwise.
    std::vector<BYTE> Value(HKEY root, const std::u16string& path, const std::u16string& name,
                            DWORD* type = nullptr) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
            return {};
        }
        DWORD size = 0, t = 0;
        std::vector<BYTE> v;
        // The first query passes no buffer and only yields the size; the second one fills the
        // vector once it has that size.
        if (RegQueryValueExW(k, name.c_str(), nullptr, &t, nullptr, &size) == ERROR_SUCCESS) {
            v.resize(size);
            RegQueryValueExW(k, name.c_str(), nullptr, &t, v.data(), &size);
        }
        RegCloseKey(k);
        if (type) {
            *type = t;
        }
        return v;
    }
    // Stores a user stamp under its own name.
    void Add(const std::u16string& name, const std::u16string& text) {
        // A built-in record supplies valid numbers and a font, so that only the name and the text
        // have to be replaced.
        STAMPREC r = {};
        ASSERT_TRUE(stamp_LoadBuiltin(&r, 0));
        // Both fields are zeroed first because copy() adds no terminator. With at most one
        // character less than the field copied, the last one stays zero, and nothing of the
        // built-in name remains behind a shorter one.
        std::memset(r.name, 0, sizeof r.name);
        std::memset(r.text, 0, sizeof r.text);
        name.copy(r.name, STAMP_NAME_CHARS - 1);
        text.copy(r.text, STAMP_TEXT_CHARS - 1);
        HKEY k = nullptr;
        ASSERT_EQ(stamp_OpenKey(&k, printer_, set_), STAMP_OK);
        // The value name must equal the name inside the record, and the whole record is stored,
        // since the size decides whether a value counts as a stamp.
        ASSERT_EQ(
            RegSetValueExW(k, name.c_str(), 0, REG_BINARY, reinterpret_cast<BYTE*>(&r), sizeof r),
            ERROR_SUCCESS);
        RegCloseKey(k);
    }
    WORD Count() { return vast::testing::StampCount(printer_, set_); }
    static std::u16string Text(const WCHAR* s) { return s; }
};

TEST_F(Stamps, BuiltinTableFromTheResourceFile) {
    STAMPREC r;
    ASSERT_TRUE(stamp_LoadBuiltin(&r, 1));
    EXPECT_EQ(Text(r.name), u"Draft");
    EXPECT_EQ(Text(r.text), u"DRAFT");
    EXPECT_EQ(r.value196, 13311u);
    EXPECT_EQ(r.value200, 1);
    EXPECT_EQ(r.value204, 0u);
    EXPECT_EQ(r.value208, 1);
    EXPECT_EQ(r.value210, 769);
    EXPECT_EQ(r.value308, 1000);
    EXPECT_EQ(r.font.lfHeight, -120);
    EXPECT_EQ(r.font.lfEscapement, 0);
    EXPECT_EQ(r.font.lfWeight, 700);
    EXPECT_EQ(r.font.lfCharSet, 1);
    EXPECT_EQ(r.font.lfQuality, 2);
    EXPECT_EQ(Text(r.font.lfFaceName), u"DejaVu Serif");
    // The six built-in stamps have the indexes 0 to 5, so 6 is the first one refused.
    EXPECT_FALSE(stamp_LoadBuiltin(&r, 6));
    LOGFONTW f;
    ASSERT_TRUE(stamp_LoadFont(&f, 0));
    EXPECT_EQ(f.lfEscapement, 450);
    EXPECT_EQ(f.lfWeight, 0);
    ASSERT_TRUE(stamp_LoadDefaultFont(&f));
    EXPECT_EQ(f.lfHeight, -80);
    EXPECT_EQ(f.lfWeight, 400);
    EXPECT_EQ(Text(f.lfFaceName), u"DejaVu Sans");
    EXPECT_TRUE(stamp_IsBuiltinName(u"Draft"));
    // Built-in names are compared with case, unlike the stored names in stamp_CheckName.
    EXPECT_FALSE(stamp_IsBuiltinName(u"draft"));
    EXPECT_FALSE(stamp_IsBuiltinName(nullptr));

    // The default of the stamp font item is the same font.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(ddd_GetItemDefaultEx(set_, 357, &type, &size, &value), ITEMDEF_FOUND);
    // This must be fatal on a mismatch, because the comparison below reads that many bytes through
    // the returned pointer.
    ASSERT_EQ(size, sizeof f);
    // The whole structure is compared, so the unused characters after the face name have to agree
    // as well.
    EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(value), &f, sizeof f), 0);
    // The default comes back as a pointer held in value, and it is released with the item number
    // and type it was fetched with.
    ddd_FreeItemDefault(357, &value, type);
}

// Missing or empty texts become "Undefined"; missing numbers are 0.
TEST_F(Stamps, MissingResourceTextsAreUndefined) {
    // One text is present but empty, one is set, and the others are absent, which covers both ways
    // of being undefined beside a good entry.
    std::ofstream(HostFile("c/drv/vastres.vrb.strings")) << "1794=\n1797=Own\n";
    // The module is shut down and started again so that the loads below work from the new string
    // file.
    mod_Shutdown();
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    STAMPREC r;
    ASSERT_TRUE(stamp_LoadBuiltin(&r, 0));
    EXPECT_EQ(Text(r.name), u"Undefined");
    EXPECT_EQ(Text(r.text), u"Undefined");
    EXPECT_EQ(Text(r.font.lfFaceName), u"Undefined");
    EXPECT_EQ(r.font.lfHeight, 0);
    ASSERT_TRUE(stamp_LoadBuiltin(&r, 1));
    EXPECT_EQ(Text(r.name), u"Own");
}

// The first count creates both keys with the version value and the six
// built-in stamps, stored byte for byte.
TEST_F(Stamps, FirstUseCreatesTheKeys) {
    EXPECT_EQ(Count(), 6);
    EXPECT_TRUE(UserKeyExists(STAMP_KEY_OTHERS));
    DWORD type = 0;
    std::vector<BYTE> version =
        Value(HKEY_CURRENT_USER, UserPath(STAMP_KEY_OTHERS), u"Stamp Version", &type);
    EXPECT_EQ(type, DWORD(REG_SZ));
    // These are the characters 0.01 in little-endian UTF-16: four characters in eight bytes, with
    // no terminator stored.
    EXPECT_EQ(version, (std::vector<BYTE>{'0', 0, '.', 0, '0', 0, '1', 0}));
    std::vector<BYTE> v = Value(HKEY_CURRENT_USER, UserPath(STAMP_KEY_STAMPS), u"Urgent", &type);
    ASSERT_EQ(v.size(), size_t(STAMP_RECORD_SIZE));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    const BYTE* b = v.data();
    EXPECT_EQ(vast::load_le16(b + 0), u'U');
    // The offsets pin the stored layout, so a changed field size or padding shows up here. The
    // name takes 33 characters of 2 bytes, which puts the text at 66.
    EXPECT_EQ(vast::load_le16(b + 66), u'U');
    EXPECT_EQ(vast::load_le32(b + 196), 13311u);
    EXPECT_EQ(vast::load_le16(b + 200), 1);
    EXPECT_EQ(vast::load_le32(b + 204), 0u);
    EXPECT_EQ(vast::load_le16(b + 208), 1);
    EXPECT_EQ(vast::load_le16(b + 210), 769);
    // The font starts at 216 and takes 92 bytes: five LONGs, eight single bytes and 32 characters
    // of 2 bytes. That is why the next field checked lies at 308.
    EXPECT_EQ(static_cast<LONG>(vast::load_le32(b + 216)), -120); // lfHeight
    EXPECT_EQ(vast::load_le32(b + 216 + 16), 700u);               // lfWeight
    EXPECT_EQ(b[216 + 26], 2);                                    // lfQuality
    EXPECT_EQ(vast::load_le16(b + 216 + 28), u'D');               // lfFaceName
    EXPECT_EQ(vast::load_le16(b + 308), 1000);
    // Later uses open the key as it is.
    Add(u"Mine", u"MINE");
    EXPECT_EQ(Count(), 7);
}

TEST_F(Stamps, MachineDefaultTreeIsCopied) {
    // Creating the deepest key also creates the keys above it, so the Stamps key can simply be
    // opened afterwards.
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\X8050\\Stamps\\Others\\Deep",
                              0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine, nullptr),
              ERROR_SUCCESS);
    const BYTE deep[] = {1, 2, 3};
    RegSetValueExW(machine, u"Leaf", 0, REG_BINARY, deep, 3);
    RegCloseKey(machine);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\X8050\\Stamps", 0,
                            KEY_ALL_ACCESS, &machine),
              ERROR_SUCCESS);
    STAMPREC r;
    stamp_LoadBuiltin(&r, 0);
    RegSetValueExW(machine, u"Company", 0, REG_BINARY, reinterpret_cast<BYTE*>(&r), sizeof r);
    // Four bytes hold the x and its terminator.
    RegSetValueExW(machine, u"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
    RegCloseKey(machine);
    // Only Company counts. The six built-in stamps are not added when a machine tree supplies the
    // defaults.
    EXPECT_EQ(Count(), 1); // the REG_SZ value is no stamp
    DWORD type = 0;
    EXPECT_EQ(
        Value(HKEY_CURRENT_USER, UserPath(STAMP_KEY_STAMPS) + u"\\Others\\Deep", u"Leaf", &type),
        (std::vector<BYTE>{1, 2, 3}));
    EXPECT_EQ(type, DWORD(REG_BINARY));
    // The copy takes over values that are no stamps too; they are left out only when counting.
    EXPECT_EQ(Value(HKEY_CURRENT_USER, UserPath(STAMP_KEY_STAMPS), u"Note").size(), 4u);
    LPWSTR path = nullptr;
    ASSERT_EQ(stamp_GetDefaultTreePath(set_, &path, STAMP_KEY_OTHERS), STAMP_OK);
    EXPECT_EQ(std::u16string(path), u"SOFTWARE\\Corvane\\X8050\\Stamps\\Others");
    // The path is allocated for the caller, who frees it with GlobalFree.
    GlobalFree(path);
    EXPECT_EQ(stamp_BuildDefaultPath(set_, &path, 2), STAMP_FAILED);
}

// A copy that fails part-way leaves no user key behind.
TEST_F(Stamps, FailedCopyLeavesNoUserKey) {
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Corvane\\X8050\\Stamps\\Sub", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &machine, nullptr),
              ERROR_SUCCESS);
    const BYTE b[] = {1};
    RegSetValueExW(machine, u"A", 0, REG_BINARY, b, 1);
    RegSetValueExW(machine, u"B", 0, REG_BINARY, b, 1);
    RegCloseKey(machine);
    // Set only after the machine values are written, since those writes would otherwise use up the
    // count. The copy then stores one value and fails on the second.
    vast::testing::FailNthRegistryValueWrite(ERROR_CANTWRITE, 2);
    WORD n = 0;
    EXPECT_EQ(stamp_Count(printer_, &n, set_), STAMP_NO_KEY);
    EXPECT_FALSE(UserKeyExists(STAMP_KEY_STAMPS));
    // The failure happens once, so this use copies everything. The count is 0 because the tree
    // holds only one-byte values in a subkey, and no built-in stamps are added to it.
    EXPECT_EQ(Count(), 0); // copied whole at the next use
    EXPECT_EQ(Value(HKEY_CURRENT_USER, UserPath(STAMP_KEY_STAMPS) + u"\\Sub", u"B").size(), 1u);
}

TEST_F(Stamps, FailedInitialisationRemovesBothKeys) {
    // Write 1 is the version value and writes 2 to 4 are stamps, so both keys already hold data
    // when the failure comes and both must be removed.
    vast::testing::FailNthRegistryValueWrite(ERROR_CANTWRITE, 4); // the third stamp
    WORD n = 0;
    EXPECT_EQ(stamp_Count(printer_, &n, set_), STAMP_NO_KEY);
    EXPECT_FALSE(UserKeyExists(STAMP_KEY_OTHERS));
    EXPECT_FALSE(UserKeyExists(STAMP_KEY_STAMPS));
    vast::testing::FailNthRegistryValueWrite(ERROR_CANTWRITE, 1); // the version value
    // A non-null start value proves that the failing call resets the key handle.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(stamp_CreateDefaults(&key, printer_, set_), STAMP_INIT_FAILED);
    EXPECT_EQ(key, nullptr);
    EXPECT_FALSE(UserKeyExists(STAMP_KEY_STAMPS));
    // With no failure pending, seeding starts afresh and reaches all six stamps, so neither failed
    // attempt has left anything in the way.
    EXPECT_EQ(Count(), 6);
}

TEST_F(Stamps, FindAndCheckNames) {
    Add(u"Memo", u"MEMO");
    Add(u"Logo", u""); // a bitmap stamp: no text
    EXPECT_EQ(stamp_Find(printer_, u"Memo", set_), STAMP_OK);
    EXPECT_EQ(stamp_Read(printer_, u"memo", set_), STAMP_FAILED); // case counts here
    EXPECT_EQ(stamp_Find(printer_, u"Draft", set_), STAMP_BUILTIN_NAME);
    EXPECT_EQ(stamp_Find(printer_, nullptr, set_), STAMP_FAILED);
    // Stored names match without regard to case here. The mode then picks the answer: in mode 1 a
    // stamp with text gives STAMP_TAKEN_TEXT, in mode 2 one without text gives STAMP_TAKEN_NOTEXT,
    // and other clashes with a stored name give STAMP_NAME_TAKEN.
    struct Case {
        const char16_t* name;
        int mode;
        WORD result;
    } cases[] = {
        {u"MEMO", 0, STAMP_NAME_TAKEN},   {u"memo", 1, STAMP_TAKEN_TEXT},
        {u"memo", 2, STAMP_NAME_TAKEN},   {u"LOGO", 1, STAMP_NAME_TAKEN},
        {u"LOGO", 2, STAMP_TAKEN_NOTEXT}, {u"Draft", 1, STAMP_BUILTIN_MODE1},
        {u"Draft", 2, STAMP_NAME_TAKEN},  {u"Fresh", 1, STAMP_OK},
        {nullptr, 0, STAMP_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stamp_CheckName(printer_, c.name, set_, c.mode), c.result)
            << (c.name ? std::string(c.name, c.name + 5) : "null") << " mode " << c.mode;
    }
    // 32 stamps: a new name reaches the limit, a stored one is still taken.
    for (int i = Count(); i < STAMP_MAX_COUNT; ++i) {
        // Numbering from the current count keeps the names distinct, so each pass adds exactly one
        // stamp and the loop ends at the limit.
        Add(u"Extra " + vast::Utf8ToUtf16(std::to_string(i)), u"X");
    }
    EXPECT_EQ(Count(), STAMP_MAX_COUNT);
    EXPECT_EQ(stamp_CheckName(printer_, u"Fresh", set_, 0), STAMP_LIMIT);
    // A clash with a stored name is reported ahead of the limit, even when the key is full.
    EXPECT_EQ(stamp_CheckName(printer_, u"memo", set_, 1), STAMP_TAKEN_TEXT);
}

// Only 832-byte binary values are stamps: a shorter or a longer one beside
// two good stamps is passed over by every walk and hides neither of them.
TEST_F(Stamps, ValuesOfAnotherSizeAreNoStamps) {
    // Starting from a cleared key makes the counts below depend only on the four values stored
    // here.
    vast::testing::ClearStampKey(printer_, set_);
    HKEY k = nullptr;
    ASSERT_EQ(stamp_OpenKey(&k, printer_, set_), STAMP_OK);
    // The wrong sizes are stored in turn with the good stamps: Short, Memo, Big, Note. A walk in
    // that order which stopped at a bad value would miss a stamp behind it.
    std::vector<BYTE> shortValue(10, 0x41);
    RegSetValueExW(k, u"Short", 0, REG_BINARY, shortValue.data(), DWORD(shortValue.size()));
    RegCloseKey(k);
    Add(u"Memo", u"MEMO");
    ASSERT_EQ(stamp_OpenKey(&k, printer_, set_), STAMP_OK);
    std::vector<BYTE> big(900, 0x41);
    RegSetValueExW(k, u"Big", 0, REG_BINARY, big.data(), DWORD(big.size()));
    RegCloseKey(k);
    Add(u"Note", u"NOTE");
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(stamp_Find(printer_, u"Memo", set_), STAMP_OK);
    EXPECT_EQ(stamp_Find(printer_, u"Note", set_), STAMP_OK);
    EXPECT_EQ(stamp_Find(printer_, u"Big", set_), STAMP_FAILED);
    EXPECT_EQ(stamp_CheckName(printer_, u"NOTE", set_, 2), STAMP_NAME_TAKEN);
    // The value name Short exists in the key but belongs to no stamp, so it is still free for a
    // new one.
    EXPECT_EQ(stamp_CheckName(printer_, u"Short", set_, 0), STAMP_OK);
}

// Without a printer id and no right to make one no key can be named.
TEST_F(Stamps, NoPrinterIdNoKey) {
    vast::testing::AddPrinter(Fixture(u"Shared"));
    // This handle carries only the right to use the printer, which is not enough to store a new id
    // for it.
    HANDLE user = OpenAs(u"Shared", PRINTER_ACCESS_USE);
    WORD n = 0;
    EXPECT_EQ(stamp_Count(user, &n, set_), STAMP_FAILED);
    EXPECT_EQ(stamp_Count(printer_, nullptr, set_), STAMP_FAILED);
    // The same missing key is reported differently: the count above gives STAMP_FAILED, the name
    // check STAMP_NO_KEY.
    EXPECT_EQ(stamp_CheckName(user, u"Memo", set_, 0), STAMP_NO_KEY);
    WCHAR path[USR_KEY_CHARS];
    // Selector 2 names neither of the two keys and is refused even for a good printer.
    EXPECT_FALSE(stamp_BuildKeyPath(printer_, set_, path, 2));
}

} // namespace
