// The printer id (MD5 of the time and the printer's name) and the per-user
// settings record with its registry key, printer-data copy and exchange with
// the device data.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/prnid.h"
#include "common/printer/usr.h"
#include "failure_walk.h"
#include "printer_fixture.h"
#include "vast/bytes.h"

namespace {

std::string Hex(const BYTE* bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 15];
    }
    return s;
}

// The test vectors of RFC 1321, each also fed in two pieces.
TEST(Md5, Rfc1321Vectors) {
    struct Case {
        std::string text, digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {std::string(80, ' '), "57edf4a22be3c955ac49da2e2107b67a"}, // "1234567890" x 8
    };
    for (size_t i = 0; i < 80; ++i) {
        cases[6].text[i] = char('0' + (i + 1) % 10);
    }
    for (const Case& c : cases) {
        for (size_t cut : {size_t(0), c.text.size() / 3}) {
            MD5CTX ctx;
            md5_Init(&ctx);
            md5_Update(&ctx, c.text.data(), DWORD(cut));
            md5_Update(&ctx, c.text.data() + cut, DWORD(c.text.size() - cut));
            BYTE digest[16];
            md5_Final(&ctx, digest);
            EXPECT_EQ(Hex(digest, 16), c.digest) << c.text << " cut " << cut;
        }
    }
}

class UserSettings : public vast::testing::PrinterTest {
  protected:
    void SetClock(WORD second) {
        SYSTEMTIME t = {2024, 3, 5, 1, 12, 0, second, 0}; // 1 March 2024, 12:00
        ASSERT_TRUE(vast::testing::SetClockTime(t));
    }
    std::u16string KeyPath() {
        WCHAR path[USR_KEY_CHARS];
        EXPECT_TRUE(usr_GetKeyPath(printer_, set_, path, nullptr, FALSE));
        return path;
    }
    // The registry copy of the record (or another value of the per-user
    // key), as stored.
    std::vector<BYTE> RegistryCopy(LPCWSTR name = USR_VALUE_NAME) { return UserValue(name); }
    // Device data of an old version (layout 2048, version 16000) with this
    // user name (item 5150), stored as the printer's.
    DEVDATA StoreOldDeviceData(LPCWSTR name) {
        DEVDATA dd;
        EXPECT_TRUE(ddd_FillDefaults(set_, nullptr, &dd, u"Vast Color"));
        WORD version = 16000;
        EXPECT_EQ(item_SetValue(FUNCID_DEVDATA_VERSION, nullptr, &dd, 3, 2, &version), ITEM_OK);
        WORD layout = 2048;
        EXPECT_EQ(item_SetValue(FUNCID_DEVDATA_LAYOUT, nullptr, &dd, 3, 2, &layout), ITEM_OK);
        EXPECT_EQ(item_SetValue(5150, nullptr, &dd, 6, 66, &name), ITEM_OK);
        EXPECT_TRUE(prn_SetChunkedData(printer_, &dd, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
        return dd;
    }
    // A current record holding the defaults.
    USERSETTINGINFO Defaults() {
        USERSETTINGINFO r = {};
        r.layout = USERSETTINGINFO_LAYOUT;
        r.sectionASize = USR_SECTION_A_SIZE;
        r.sectionBSize = USR_SECTION_B_SIZE;
        usr_InitDefaults(FALSE, &r);
        return r;
    }
    static std::u16string Field(const USERSETTINGINFO& r, WORD offset) {
        std::u16string s;
        for (WORD o = offset; o + 1 < USERSETTINGINFO_SIZE; o += 2) {
            WCHAR c = vast::load_le16(reinterpret_cast<const BYTE*>(&r) + o);
            if (!c) {
                break;
            }
            s += c;
        }
        return s;
    }
    static void PutField(USERSETTINGINFO& r, WORD offset, std::u16string_view text) {
        BYTE* at = reinterpret_cast<BYTE*>(&r) + offset;
        for (size_t i = 0; i < text.size(); ++i) {
            vast::store_le16(at + 2 * i, text[i]);
        }
        vast::store_le16(at + 2 * text.size(), 0);
    }
};

// The id is the MD5 of the time (le32 seconds) and the UTF-16LE name, the
// digest Python's hashlib.md5 gives for the same bytes; it is stored once.
TEST_F(UserSettings, PrinterIdFromTimeAndName) {
    SetClock(0);
    BYTE id[PRNID_SIZE];
    ASSERT_TRUE(prnid_Create(printer_, id));
    // hashlib.md5(struct.pack('<I', 1709294400) + 'Vast Color'.encode('utf-16le'))
    EXPECT_EQ(Hex(id, 16), "112f3fdde9876ef403370865700915f7");
    SetClock(1);
    BYTE later[PRNID_SIZE];
    ASSERT_TRUE(prnid_Create(printer_, later));
    EXPECT_EQ(Hex(later, 16), "224fd7af589d003fb6cdeeb7a1899f15");
    EXPECT_FALSE(prnid_Get(printer_, later));
    ASSERT_TRUE(prnid_Store(printer_, id));
    ASSERT_TRUE(prnid_Store(printer_, later)); // never replaced
    BYTE stored[PRNID_SIZE];
    ASSERT_TRUE(prnid_Get(printer_, stored));
    EXPECT_EQ(Hex(stored, 16), Hex(id, 16));
    ASSERT_TRUE(prnid_Obtain(printer_, stored));
    EXPECT_EQ(Hex(stored, 16), Hex(id, 16));
    EXPECT_FALSE(prnid_Create(printer_, nullptr));
    EXPECT_FALSE(prnid_Create(nullptr, id));
    // Without the right to change the printer no id is stored.
    vast::testing::AddPrinter(Fixture(u"Other"));
    HANDLE user = OpenAs(u"Other", PRINTER_ACCESS_USE);
    EXPECT_FALSE(prnid_Store(user, id));
    EXPECT_FALSE(prnid_Obtain(user, id));
}

// Ids made on several threads at once are each whole: every call has its
// own digest state.
TEST_F(UserSettings, PrinterIdsOnManyThreads) {
    SetClock(0);
    vast::testing::FreezeClock(true);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &wrong] {
            for (int i = 0; i < 40; ++i) {
                BYTE id[PRNID_SIZE];
                if (!prnid_Create(printer_, id) ||
                    Hex(id, 16) != "112f3fdde9876ef403370865700915f7") {
                    ++wrong;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    vast::testing::FreezeClock(false);
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(UserSettings, KeyPathNamesTheIdInUpperCaseHex) {
    BYTE id[16] = {0x00, 0x1F, 0xAB, 0x9c};
    WCHAR path[USR_KEY_CHARS];
    ASSERT_TRUE(usr_BuildKeyPath(path, u"Base\\", id, nullptr));
    EXPECT_EQ(std::u16string(path), u"Base\\001FAB9C000000000000000000000000");
    ASSERT_TRUE(usr_BuildKeyPath(path, u"Base\\", id, u"Stamps"));
    EXPECT_EQ(std::u16string(path), u"Base\\001FAB9C000000000000000000000000\\Stamps");
    std::u16string longBase(220, u'x');
    EXPECT_FALSE(usr_BuildKeyPath(path, longBase.c_str(), id, u"Stamps\\Others"));
    // The printer's own key: the data file's per-user base and the stored id.
    EXPECT_FALSE(usr_GetKeyPath(printer_, set_, path, nullptr, FALSE)); // no id yet
    ASSERT_TRUE(usr_GetKeyPath(printer_, set_, path, nullptr, TRUE));
    BYTE stored[16];
    ASSERT_TRUE(prnid_Get(printer_, stored));
    ASSERT_TRUE(
        usr_BuildKeyPath(path + 0, u"Software\\Corvane\\X8050\\Printers\\", stored, nullptr));
    EXPECT_EQ(KeyPath(), std::u16string(path));
}

TEST_F(UserSettings, ValuesUnderThePerUserKey) {
    void* data = nullptr;
    DWORD size = 0;
    // No id: missing; bad arguments: errors.
    EXPECT_EQ(usr_ReadValue(printer_, set_, &data, &size, nullptr, u"V"), USR_READ_MISSING);
    EXPECT_EQ(usr_ReadValue(printer_, set_, nullptr, &size, nullptr, u"V"), USR_READ_ERROR);
    EXPECT_EQ(usr_ReadValue(printer_, nullptr, &data, &size, nullptr, u"V"), USR_READ_ERROR);
    // Writing creates the id and the key.
    const BYTE bytes[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(usr_WriteValue(printer_, set_, bytes, 5, REG_BINARY, u"Sub", u"V"));
    EXPECT_EQ(usr_ReadValue(printer_, set_, &data, &size, nullptr, u"V"), USR_READ_MISSING);
    DWORD type = 0;
    ASSERT_EQ(usr_ReadValue(printer_, set_, &data, &size, &type, u"Sub", u"V"), USR_READ_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(std::memcmp(data, bytes, 5), 0);
    GlobalFree(data);
    // Into a destination: at most its size, the rest zero-filled.
    BYTE small[3] = {9, 9, 9};
    ASSERT_EQ(usr_ReadValueInto(printer_, set_, small, 3, nullptr, u"Sub", u"V"), USR_READ_OK);
    EXPECT_EQ(small[2], 3);
    USERSETTINGINFO record;
    std::memset(&record, 0xCC, sizeof record);
    ASSERT_EQ(usr_ReadValueInto(printer_, set_, &record, u"Sub", u"V"), USR_READ_OK);
    EXPECT_EQ(reinterpret_cast<BYTE*>(&record)[4], 5);
    EXPECT_EQ(reinterpret_cast<BYTE*>(&record)[5], 0);
    EXPECT_EQ(usr_ReadValueInto(printer_, set_, nullptr, u"Sub", u"V"), USR_READ_ERROR);
}

TEST_F(UserSettings, DefaultsAndTheDeviceData) {
    USERSETTINGINFO r = Defaults();
    EXPECT_EQ(Field(r, 432), u"Guest"); // 5150: the resource file's default text
    EXPECT_EQ(Field(r, 642), u"Guest"); // 5174
    EXPECT_EQ(vast::load_le32(reinterpret_cast<BYTE*>(&r) + 628), 1u); // 5169
    EXPECT_EQ(Field(r, 74), u"");
    usr_InitDefaults(TRUE, &r);
    EXPECT_EQ(Field(r, 432), u"");

    // From device data and back: every field, the header and the model name.
    DEVDATA dd;
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &dd, u"Vast Color"));
    LPCWSTR user = u"Jane Roe";
    ASSERT_EQ(item_SetValue(5129, nullptr, &dd, 6, 50, &user), ITEM_OK);
    WORD mode = 7;
    ASSERT_EQ(item_SetValue(5178, nullptr, &dd, 3, 2, &mode), ITEM_OK);
    USERSETTINGINFO from;
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, &dd, &from));
    EXPECT_EQ(from.layout, 3);
    EXPECT_EQ(from.devDataVersion, DDM_VERSION_CURRENT);
    EXPECT_EQ(from.modelCode, 275);
    EXPECT_EQ(Field(from, 8), u"TQ-X8050");
    EXPECT_EQ(from.sectionASize, 354);
    EXPECT_EQ(from.sectionBSize, 548);
    EXPECT_EQ(Field(from, 74), u"Jane Roe");
    EXPECT_EQ(vast::load_le16(reinterpret_cast<BYTE*>(&from) + 640), 7);

    // Mode 2 writes section A only: every section B item stays as it was.
    DEVDATA target;
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &target, u"Vast Color"));
    DEVDATA before = target;
    USERSETTINGINFO changed = Defaults();
    PutField(changed, 74, u"Section A");
    PutField(changed, 432, u"Section B");
    vast::store_le16(reinterpret_cast<BYTE*>(&changed) + 640, 9);
    ASSERT_TRUE(usr_ToDeviceData(&target, &changed, 2));
    USERSETTINGINFO back;
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, &target, &back));
    EXPECT_EQ(Field(back, 74), u"Section A");
    USERSETTINGINFO original;
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, &before, &original));
    EXPECT_EQ(std::memcmp(back.sectionB, original.sectionB, USR_SECTION_B_SIZE), 0);
    // Mode 1 section B only; mode 0 both.
    USERSETTINGINFO defaults = Defaults();
    ASSERT_TRUE(usr_ToDeviceData(&target, &defaults, 1));
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, &target, &back));
    EXPECT_EQ(Field(back, 74), u"Section A");
    EXPECT_EQ(Field(back, 432), u"Guest");
    ASSERT_TRUE(usr_ToDeviceData(&target, &changed, 0));
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, &target, &back));
    EXPECT_EQ(Field(back, 432), u"Section B");
    // A stored text without its terminator is cut to its field.
    std::memset(changed.sectionA, 'A', 50);
    ASSERT_TRUE(usr_ToDeviceData(&target, &changed, 0));
    ASSERT_TRUE(usr_FromDeviceData(printer_, set_, &target, &back));
    EXPECT_EQ(Field(back, 74).size(), 24u);
}

TEST_F(UserSettings, UpgradingOlderLayouts) {
    // Layout 1 (484 bytes): six fields in other places.
    USERSETTINGINFO old = {};
    BYTE* o = reinterpret_cast<BYTE*>(&old);
    vast::store_le16(o, 1);
    const struct {
        WORD from, to;
        std::u16string_view text;
    } moved[] = {{72, 432, u"Name"},
                 {138, 498, u"Dept"},
                 {164, 74, u"User"},
                 {214, 124, u"Pin"},
                 {226, 136, u"Comment"}};
    for (const auto& m : moved) {
        PutField(old, m.from, m.text);
    }
    vast::store_le16(o + 224, 42); // 5146
    for (BOOL flag : {FALSE, TRUE}) {
        USERSETTINGINFO r = Defaults();
        ASSERT_TRUE(usr_Upgrade(&old, &r, flag));
        for (const auto& m : moved) {
            EXPECT_EQ(Field(r, m.to), m.text);
        }
        EXPECT_EQ(vast::load_le16(reinterpret_cast<BYTE*>(&r) + 134), 42);
        EXPECT_EQ(vast::load_le16(reinterpret_cast<BYTE*>(&r) + 640), flag ? 7 : 0);
        EXPECT_EQ(r.layout, 3);
    }
    vast::store_le16(o, 4);
    USERSETTINGINFO r = Defaults();
    EXPECT_FALSE(usr_Upgrade(&old, &r, FALSE));
}

// A layout 2 record loaded and saved again keeps the fields past its 556
// bytes at the next load.
TEST_F(UserSettings, UpgradedRecordKeepsLaterFieldsAcrossSaves) {
    USERSETTINGINFO old = Defaults();
    old.layout = 2;
    ASSERT_TRUE(usr_WriteValue(printer_, set_, &old, 556, REG_BINARY, nullptr, u"UserSettingInfo"));
    USERSETTINGINFO r;
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    PutField(r, 944, u"Later"); // 5185, past byte 556
    ASSERT_TRUE(usr_Save(printer_, set_, &r, USR_SAVE_AS_IS));
    USERSETTINGINFO again;
    ASSERT_TRUE(usr_Load(printer_, set_, &again, 0, FALSE));
    EXPECT_EQ(Field(again, 944), u"Later");
}

TEST_F(UserSettings, LoadingAndSaving) {
    USERSETTINGINFO r;
    // Nothing stored: the defaults.
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, 432), u"Guest");
    EXPECT_FALSE(usr_Load(printer_, nullptr, &r, 0, FALSE));

    // The printer-data copy never supplies section B.
    USERSETTINGINFO shared = Defaults();
    PutField(shared, 74, u"Shared A");
    PutField(shared, 432, u"Shared B");
    ASSERT_TRUE(usr_Save(printer_, set_, &shared, USR_SAVE_PRNDATA));
    EXPECT_TRUE(RegistryCopy().empty());
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, 74), u"Shared A");
    EXPECT_EQ(Field(r, 432), u"Guest");

    // The registry copy comes first; mode 3 skips it.
    USERSETTINGINFO mine = Defaults();
    PutField(mine, 74, u"Mine A");
    PutField(mine, 432, u"Mine B");
    ASSERT_TRUE(usr_Save(printer_, set_, &mine, USR_SAVE_AS_IS));
    EXPECT_TRUE(usr_HasRegistryCopy(printer_, set_));
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, 432), u"Mine B");
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 3, FALSE));
    EXPECT_EQ(Field(r, 74), u"Shared A");

    // Mode 1 keeps the stored section A and writes the given section B; mode
    // 2 the other way round.
    USERSETTINGINFO next = Defaults();
    PutField(next, 74, u"Next A");
    PutField(next, 432, u"Next B");
    ASSERT_TRUE(usr_Save(printer_, set_, &next, USR_SAVE_KEEP_A));
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, 74), u"Mine A");
    EXPECT_EQ(Field(r, 432), u"Next B");
    PutField(next, 74, u"Last A");
    PutField(next, 432, u"Last B");
    ASSERT_TRUE(usr_Save(printer_, set_, &next, USR_SAVE_KEEP_B));
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, 74), u"Last A");
    EXPECT_EQ(Field(r, 432), u"Next B");

    // A stored record of an unknown layout is ignored.
    next.layout = 9;
    ASSERT_TRUE(usr_Save(printer_, set_, &next, USR_SAVE_AS_IS));
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, 74), u"");
}

// The two passwords never reach the stored records: each save writes zeros
// in their place and keeps them protected for the user in the secret, from
// which a load puts them back.
class UserPasswords : public UserSettings {
  protected:
    // Writes `size` bytes of secret fields as the protected value, as a
    // build of before kept them.
    void WriteSecret(BYTE* fields, DWORD size) {
        DATA_BLOB in = {size, fields}, out = {0, nullptr};
        ASSERT_TRUE(CryptProtectData(&in, USR_SECRET_NAME, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out));
        ASSERT_TRUE(usr_WriteValue(printer_, set_, out.pbData, out.cbData, REG_BINARY, nullptr,
                                   USR_SECRET_NAME));
        LocalFree(out.pbData);
    }
    static bool Zeros(const std::vector<BYTE>& v, WORD offset) {
        for (WORD i = 0; i < USR_PASSWORD_SIZE; ++i) {
            if (v.at(offset + i)) {
                return false;
            }
        }
        return true;
    }
    static bool Holds(const std::vector<BYTE>& v, std::u16string_view text) {
        std::vector<BYTE> bytes;
        for (char16_t c : text) {
            bytes.push_back(BYTE(c));
            bytes.push_back(BYTE(c >> 8));
        }
        return std::search(v.begin(), v.end(), bytes.begin(), bytes.end()) != v.end();
    }
    USERSETTINGINFO WithPasswords(std::u16string_view first, std::u16string_view second) {
        USERSETTINGINFO r = Defaults();
        PutField(r, 432, u"Owner");
        PutField(r, USR_PASSWORD_OFFSET, first);
        PutField(r, USR_PASSWORD2_OFFSET, second);
        return r;
    }
    void ExpectLoaded(std::u16string_view first, std::u16string_view second) {
        USERSETTINGINFO r;
        ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
        EXPECT_EQ(Field(r, USR_PASSWORD_OFFSET), first);
        EXPECT_EQ(Field(r, USR_PASSWORD2_OFFSET), second);
        EXPECT_EQ(Field(r, 432), u"Owner");
    }
};

TEST_F(UserPasswords, StoredOnlyProtectedInEveryMode) {
    USERSETTINGINFO r = WithPasswords(u"Sesame1", u"Pin-2468");
    ASSERT_TRUE(usr_Save(printer_, set_, &r, USR_SAVE_AS_IS));
    EXPECT_EQ(Field(r, USR_PASSWORD_OFFSET), u"Sesame1"); // the caller's record keeps them
    std::vector<BYTE> stored = RegistryCopy();
    ASSERT_EQ(stored.size(), size_t(USERSETTINGINFO_SIZE));
    EXPECT_TRUE(Zeros(stored, USR_PASSWORD_OFFSET));
    EXPECT_TRUE(Zeros(stored, USR_PASSWORD2_OFFSET));
    std::vector<BYTE> secret = RegistryCopy(USR_SECRET_NAME);
    ASSERT_FALSE(secret.empty());
    EXPECT_FALSE(Holds(secret, u"Sesame1"));
    EXPECT_FALSE(Holds(secret, u"Pin-2468"));
    ExpectLoaded(u"Sesame1", u"Pin-2468");

    // Mode 2 keeps the stored section B and with it the stored secret.
    USERSETTINGINFO other = WithPasswords(u"Other", u"Else");
    ASSERT_TRUE(usr_Save(printer_, set_, &other, USR_SAVE_KEEP_B));
    EXPECT_TRUE(Zeros(RegistryCopy(), USR_PASSWORD_OFFSET));
    ExpectLoaded(u"Sesame1", u"Pin-2468");
    // Mode 1 stores the given section B's.
    ASSERT_TRUE(usr_Save(printer_, set_, &other, USR_SAVE_KEEP_A));
    EXPECT_TRUE(Zeros(RegistryCopy(), USR_PASSWORD2_OFFSET));
    ExpectLoaded(u"Other", u"Else");
    // The shared printer-data copy holds zeros too.
    ASSERT_TRUE(usr_Save(printer_, set_, &other, USR_SAVE_PRNDATA));
    std::vector<BYTE> shared(USERSETTINGINFO_SIZE);
    DWORD size = USERSETTINGINFO_SIZE;
    ASSERT_TRUE(prn_GetChunkedData(printer_, PRNDATA_USERSETTINGINFO, shared.data(), &size));
    EXPECT_TRUE(Zeros(shared, USR_PASSWORD_OFFSET));
    EXPECT_TRUE(Zeros(shared, USR_PASSWORD2_OFFSET));
    // No passwords: no secret.
    USERSETTINGINFO none = WithPasswords(u"", u"");
    ASSERT_TRUE(usr_Save(printer_, set_, &none, USR_SAVE_AS_IS));
    EXPECT_TRUE(RegistryCopy(USR_SECRET_NAME).empty());
    ExpectLoaded(u"", u"");
}

// The job's passwords of section A (plain and Base64) and the account
// code of section B (plain and Base64) are kept as the sign-in passwords are, in
// every mode; a save that keeps one stored section keeps that section's
// passwords and takes the other section's from the record given.
TEST_F(UserPasswords, JobPasswordsAndCodeAreKeptProtected) {
    struct Secret {
        WORD offset;
        WORD size;
        std::u16string_view mine, other;
    } const fields[] = {
        {USR_PASSWORD_OFFSET, USR_PASSWORD_SIZE, u"Sesame1", u"Other1"},          // 5175, B
        {USR_PASSWORD2_OFFSET, USR_PASSWORD_SIZE, u"Pin-2468", u"Other2"},        // 5185, B
        {USR_JOB_PASSWORD_OFFSET, USR_JOB_PASSWORD_SIZE, u"4321", u"8765"},        // 5130, A
        {USR_JOB_PASSWORD_B64_OFFSET, USR_PASSWORD_SIZE, u"MTIzNA==", u"OTg3Ng=="}, // 5159, A
        {USR_CODE_B64_OFFSET, USR_PASSWORD_SIZE, u"c2FsZXM=", u"b3Bz"},           // 5161, B
        {USR_CODE_OFFSET, USR_CODE_SIZE, u"acct-7731", u"acct-0042"},              // 5148, B
    };
    auto with = [&](bool mine) {
        USERSETTINGINFO r = WithPasswords(u"", u"");
        for (const Secret& f : fields) {
            PutField(r, f.offset, mine ? f.mine : f.other);
        }
        return r;
    };
    auto cleared = [](const std::vector<BYTE>& v, const Secret& f) {
        return std::all_of(v.begin() + f.offset, v.begin() + f.offset + f.size,
                           [](BYTE b) { return b == 0; });
    };
    // Which of the two each field must load as.
    auto expectLoaded = [&](const char* step, auto mineOf) {
        SCOPED_TRACE(step);
        const std::vector<BYTE> stored = RegistryCopy();
        const std::vector<BYTE> secret = RegistryCopy(USR_SECRET_NAME);
        ASSERT_EQ(stored.size(), size_t(USERSETTINGINFO_SIZE));
        USERSETTINGINFO r;
        ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
        for (const Secret& f : fields) {
            EXPECT_TRUE(cleared(stored, f)) << f.offset;
            for (std::u16string_view text : {f.mine, f.other}) {
                EXPECT_FALSE(Holds(stored, text) || Holds(secret, text)) << f.offset;
            }
            EXPECT_EQ(UserSettings::Field(r, f.offset), mineOf(f) ? f.mine : f.other)
                << f.offset;
        }
    };
    const bool kSectionA[] = {false, false, true, true, false, false};
    auto inA = [&](const Secret& f) { return kSectionA[&f - fields]; };

    USERSETTINGINFO mine = with(true), other = with(false);
    ASSERT_TRUE(usr_Save(printer_, set_, &mine, USR_SAVE_AS_IS));
    expectLoaded("as is", [](const Secret&) { return true; });
    ASSERT_TRUE(usr_Save(printer_, set_, &other, USR_SAVE_KEEP_B));
    expectLoaded("stored B kept", [&](const Secret& f) { return !inA(f); });
    ASSERT_TRUE(usr_Save(printer_, set_, &mine, USR_SAVE_KEEP_A));
    expectLoaded("stored A kept", [&](const Secret& f) { return !inA(f); });

    // The shared printer-data copy carries none of them.
    ASSERT_TRUE(usr_Save(printer_, set_, &mine, USR_SAVE_PRNDATA));
    std::vector<BYTE> shared(USERSETTINGINFO_SIZE);
    DWORD size = USERSETTINGINFO_SIZE;
    ASSERT_TRUE(prn_GetChunkedData(printer_, PRNDATA_USERSETTINGINFO, shared.data(), &size));
    for (const Secret& f : fields) {
        EXPECT_TRUE(cleared(shared, f)) << f.offset;
    }
}

// A secret of before holds the two sign-in passwords only; the record
// stored beside it, with its job passwords in the clear, reads as it is,
// and the next save moves them into the secret.
TEST_F(UserPasswords, SecretOfBeforeKeepsTheRecordsJobPasswords) {
    USERSETTINGINFO old = WithPasswords(u"", u"");
    PutField(old, USR_JOB_PASSWORD_B64_OFFSET, u"MTIzNA==");
    ASSERT_TRUE(usr_WriteValue(printer_, set_, &old, USERSETTINGINFO_SIZE, REG_BINARY, nullptr,
                               USR_VALUE_NAME));
    BYTE signIn[2 * USR_PASSWORD_SIZE] = {};
    const std::u16string_view texts[2] = {u"Sesame1", u"Pin-2468"};
    for (int i = 0; i < 2; ++i) {
        for (size_t c = 0; c < texts[i].size(); ++c) {
            vast::store_le16(signIn + i * USR_PASSWORD_SIZE + 2 * c, texts[i][c]);
        }
    }
    WriteSecret(signIn, sizeof signIn);

    USERSETTINGINFO r;
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, USR_PASSWORD_OFFSET), u"Sesame1");
    EXPECT_EQ(Field(r, USR_PASSWORD2_OFFSET), u"Pin-2468");
    EXPECT_EQ(Field(r, USR_JOB_PASSWORD_B64_OFFSET), u"MTIzNA==");
    ASSERT_TRUE(usr_Save(printer_, set_, &r, USR_SAVE_KEEP_B));
    EXPECT_FALSE(Holds(RegistryCopy(), u"MTIzNA=="));
    ExpectLoaded(u"Sesame1", u"Pin-2468");
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, USR_JOB_PASSWORD_B64_OFFSET), u"MTIzNA==");
}

// A secret of the layout before the plain account code was kept in it: the
// code the record beside it holds in the clear reads, the secret's fields
// read, and the next save moves the code into the secret.
TEST_F(UserPasswords, SecretWithoutTheCodeKeepsTheRecordsCode) {
    USERSETTINGINFO old = WithPasswords(u"", u"");
    PutField(old, USR_CODE_OFFSET, u"acct-7731");
    ASSERT_TRUE(usr_WriteValue(printer_, set_, &old, USERSETTINGINFO_SIZE, REG_BINARY, nullptr,
                               USR_VALUE_NAME));
    // The sign-in passwords, the job password (plain, Base64) and the
    // code's Base64 form, each field as long as the record's.
    BYTE fields[3 * USR_PASSWORD_SIZE + USR_JOB_PASSWORD_SIZE + USR_PASSWORD_SIZE] = {};
    const std::u16string_view b64 = u"c2FsZXM=";
    BYTE* code64 = fields + 2 * USR_PASSWORD_SIZE + USR_JOB_PASSWORD_SIZE + USR_PASSWORD_SIZE;
    for (size_t c = 0; c < b64.size(); ++c) {
        vast::store_le16(code64 + 2 * c, b64[c]);
    }
    const std::u16string_view first = u"Sesame1";
    for (size_t c = 0; c < first.size(); ++c) {
        vast::store_le16(fields + 2 * c, first[c]);
    }
    WriteSecret(fields, sizeof fields);

    USERSETTINGINFO r;
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, USR_PASSWORD_OFFSET), u"Sesame1");
    EXPECT_EQ(Field(r, USR_CODE_B64_OFFSET), u"c2FsZXM=");
    EXPECT_EQ(Field(r, USR_CODE_OFFSET), u"acct-7731");
    USERSETTINGINFO next = WithPasswords(u"", u"");
    ASSERT_TRUE(usr_Save(printer_, set_, &next, USR_SAVE_KEEP_B));
    EXPECT_FALSE(Holds(RegistryCopy(), u"acct-7731"));
    ASSERT_TRUE(usr_Load(printer_, set_, &r, 0, FALSE));
    EXPECT_EQ(Field(r, USR_CODE_OFFSET), u"acct-7731");
    EXPECT_EQ(Field(r, USR_PASSWORD_OFFSET), u"Sesame1");
}

// A record stored before, with its passwords in the clear, reads as it is;
// saved again in mode 2 its passwords move into the secret.
TEST_F(UserPasswords, RecordOfBeforeReadsAndMovesIntoTheSecret) {
    USERSETTINGINFO old = WithPasswords(u"Clear1", u"Clear2");
    ASSERT_TRUE(usr_WriteValue(printer_, set_, &old, USERSETTINGINFO_SIZE, REG_BINARY, nullptr,
                               USR_VALUE_NAME));
    ExpectLoaded(u"Clear1", u"Clear2");
    USERSETTINGINFO next = WithPasswords(u"", u"");
    ASSERT_TRUE(usr_Save(printer_, set_, &next, USR_SAVE_KEEP_B));
    std::vector<BYTE> stored = RegistryCopy();
    EXPECT_TRUE(Zeros(stored, USR_PASSWORD_OFFSET));
    EXPECT_TRUE(Zeros(stored, USR_PASSWORD2_OFFSET));
    EXPECT_FALSE(RegistryCopy(USR_SECRET_NAME).empty());
    ExpectLoaded(u"Clear1", u"Clear2");
}

// A secret altered anywhere, cut, or protected by another user gives empty
// passwords; the rest of the record loads.
TEST_F(UserPasswords, UnreadableSecretGivesEmptyPasswords) {
    USERSETTINGINFO r = WithPasswords(u"Sesame1", u"Pin-2468");
    ASSERT_TRUE(usr_Save(printer_, set_, &r, USR_SAVE_AS_IS));
    const std::vector<BYTE> secret = RegistryCopy(USR_SECRET_NAME);
    const std::vector<BYTE> record = RegistryCopy();
    ASSERT_GT(secret.size(), size_t(40));
    for (size_t at : {size_t(0), size_t(10), secret.size() / 2, secret.size() - 1}) {
        std::vector<BYTE> altered = secret;
        altered[at] ^= 0x20;
        ASSERT_TRUE(usr_WriteValue(printer_, set_, altered.data(), DWORD(altered.size()),
                                   REG_BINARY, nullptr, USR_SECRET_NAME));
        ExpectLoaded(u"", u"");
    }
    ASSERT_TRUE(usr_WriteValue(printer_, set_, secret.data(), DWORD(secret.size() - 5), REG_BINARY,
                               nullptr, USR_SECRET_NAME));
    ExpectLoaded(u"", u"");

    // Another user given this user's values.
    vast::testing::SetUserName(u"Mallory");
    ASSERT_TRUE(usr_WriteValue(printer_, set_, record.data(), DWORD(record.size()), REG_BINARY,
                               nullptr, USR_VALUE_NAME));
    ASSERT_TRUE(usr_WriteValue(printer_, set_, secret.data(), DWORD(secret.size()), REG_BINARY,
                               nullptr, USR_SECRET_NAME));
    ExpectLoaded(u"", u"");
    vast::testing::SetUserName(u"User");
    ASSERT_TRUE(usr_WriteValue(printer_, set_, secret.data(), DWORD(secret.size()), REG_BINARY,
                               nullptr, USR_SECRET_NAME));
    ExpectLoaded(u"Sesame1", u"Pin-2468");
}

// The graphics library's own save (device data of an old version read)
// stores zeros too; the job's device data keeps the passwords.
TEST_F(UserPasswords, DeviceDataReadSavesThemProtected) {
    DEVDATA dd = StoreOldDeviceData(u"Owner");
    LPCWSTR first = u"Sesame1", second = u"Pin-2468";
    ASSERT_EQ(item_SetValue(5175, nullptr, &dd, 6, 34, &first), ITEM_OK);
    ASSERT_EQ(item_SetValue(5185, nullptr, &dd, 6, 34, &second), ITEM_OK);
    ASSERT_TRUE(prn_SetChunkedData(printer_, &dd, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
    DEVDATA out;
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &out, set_));
    std::vector<BYTE> stored = RegistryCopy();
    ASSERT_EQ(stored.size(), size_t(USERSETTINGINFO_SIZE));
    EXPECT_TRUE(Zeros(stored, USR_PASSWORD_OFFSET));
    EXPECT_TRUE(Zeros(stored, USR_PASSWORD2_OFFSET));
    ExpectLoaded(u"Sesame1", u"Pin-2468");
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(5175, nullptr, &out, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(value)), u"Sesame1");
}

// Reading device data of an old version takes the user's settings from it
// and saves them, which gives the printer an id; a later read of current
// data writes the saved settings into it.
TEST_F(UserSettings, DeviceDataReadBringsSettingsInLine) {
    DEVDATA dd = StoreOldDeviceData(u"Old Name");
    DEVDATA out;
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &out, set_));
    std::vector<BYTE> saved = RegistryCopy();
    ASSERT_EQ(saved.size(), size_t(USERSETTINGINFO_SIZE));
    USERSETTINGINFO r;
    std::memcpy(&r, saved.data(), sizeof r);
    EXPECT_EQ(Field(r, 432), u"Old Name");

    // Current data: the saved record is written into the data read.
    PutField(r, 432, u"Saved Name");
    ASSERT_TRUE(usr_Save(printer_, set_, &r, USR_SAVE_AS_IS));
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &dd, u"Vast Color"));
    ASSERT_TRUE(prn_SetChunkedData(printer_, &dd, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &out, set_));
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(5150, nullptr, &out, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(value)), u"Saved Name");
}

// A printer the user may not change: no id is made while reading data that
// know the printer id; the settings still load.
TEST_F(UserSettings, DeviceDataReadWithoutRights) {
    DEVDATA dd;
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &dd, u"Vast Color"));
    vast::testing::PrinterFixture p = Fixture(u"Shared");
    p.access = PRINTER_ACCESS_USE;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&dd);
    p.data.push_back({u"PrinterDriverData", u"PrinterDataSize", REG_DWORD, {0x38, 0x15, 0, 0}});
    for (DWORD i = 0, offset = 0; offset < DEVDATA_SIZE; ++i, offset += PRNDATA_CHUNK_SIZE) {
        DWORD n =
            DEVDATA_SIZE - offset < PRNDATA_CHUNK_SIZE ? DEVDATA_SIZE - offset : PRNDATA_CHUNK_SIZE;
        p.data.push_back({u"PrinterDriverData",
                          u"PrinterData" + vast::Utf8ToUtf16(std::to_string(i + 1)), REG_BINARY,
                          std::vector<BYTE>(bytes + offset, bytes + offset + n)});
    }
    vast::testing::AddPrinter(p);
    HANDLE user = OpenAs(u"Shared", PRINTER_ACCESS_USE);
    ASSERT_NE(user, nullptr);
    DWORD size = 0;
    ASSERT_TRUE(prn_GetChunkedData(user, PRNDATA_PRINTERDATA, nullptr, &size));
    EXPECT_EQ(size, DWORD(DEVDATA_SIZE));
    DEVDATA out;
    ASSERT_TRUE(prn_ReadDeviceData(user, &out, set_));
    BYTE id[PRNID_SIZE];
    EXPECT_FALSE(prnid_Get(user, id));
    WORD type = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(5150, nullptr, &out, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(value)), u"Guest");
}

// Reading the user's settings with each fault of every kind in turn
// (allocations, registry and printer-data reads among them): the record from
// the registry copy with its protected passwords, the record from the
// printer-data copy, and the device data with the settings brought into it.
// A load gives the whole record or fails: never the defaults or empty
// passwords in place of what is stored, which the next save would
// write over the user's. The device data read gives the stored data with the
// user's settings brought in, or as stored when they cannot be had, or, as
// for any blob it cannot read, the model's defaults. Nothing taken is left
// behind.
TEST_F(UserPasswords, ReadFailuresGiveTheWholeRecordOrNone) {
    USERSETTINGINFO stored = WithPasswords(u"Sesame1", u"Pin-2468");
    ASSERT_TRUE(usr_Save(printer_, set_, &stored, USR_SAVE_AS_IS));
    ASSERT_TRUE(usr_Save(printer_, set_, &stored, USR_SAVE_PRNDATA));
    vast::testing::FailureWalk walk;
    for (int mode : {0, 3}) {
        USERSETTINGINFO whole;
        ASSERT_TRUE(usr_Load(printer_, set_, &whole, mode, FALSE));
        EXPECT_EQ(Field(whole, 432), mode == 0 ? u"Owner" : Field(Defaults(), 432)) << mode;
        const vast::testing::WalkFailures failed = walk.RunEvery(
            [&] {
                USERSETTINGINFO r;
                std::memset(&r, 0xEE, sizeof r);
                const BOOL ok = usr_Load(printer_, set_, &r, mode, FALSE);
                EXPECT_TRUE(!ok || std::memcmp(&r, &whole, sizeof r) == 0) << "mode " << mode;
                return ok != FALSE;
            },
            [](bool, unsigned) {});
        EXPECT_GT(failed[vast::testing::Fault::kAllocation], 0u) << mode;
        EXPECT_GT(failed[vast::testing::Fault::kRegistryRead] +
                      failed[vast::testing::Fault::kPrinterDataRead],
                  0u)
            << mode;
    }

    DEVDATA stored_dd;
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &stored_dd, kPrinter));
    const BYTE memory = 7; // an item of the printer's, not of the user's record
    ASSERT_EQ(item_SetValue(4355, nullptr, &stored_dd, 8, 1, &memory), ITEM_OK);
    ASSERT_TRUE(prn_SetChunkedData(printer_, &stored_dd, DEVDATA_SIZE, PRNDATA_PRINTERDATA, 0));
    DEVDATA whole, defaults;
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &whole, set_));
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &defaults, kPrinter));
    ASSERT_NE(std::memcmp(&whole, &defaults, sizeof whole), 0);
    walk.RunEvery(
        [&] {
            DEVDATA out;
            std::memset(&out, 0xEE, sizeof out);
            const BOOL ok = prn_ReadDeviceData(printer_, &out, set_);
            EXPECT_TRUE(!ok || std::memcmp(&out, &whole, sizeof out) == 0 ||
                        std::memcmp(&out, &stored_dd, sizeof out) == 0 ||
                        std::memcmp(&out, &defaults, sizeof out) == 0);
            return ok != FALSE;
        },
        [](bool, unsigned) {});
}

// Saving new passwords and a new owner with each fault of every kind in
// turn: a save that cannot write the passwords
// fails and leaves the stored record as it was (its owner beside the old
// passwords), never a record whose secure jobs would go out without them.
TEST_F(UserPasswords, FailedSecretLeavesTheStoredRecord) {
    USERSETTINGINFO old = WithPasswords(u"Sesame1", u"Pin-2468");
    USERSETTINGINFO changed = WithPasswords(u"Other", u"Else");
    PutField(changed, 432, u"Newcomer");
    ASSERT_TRUE(usr_Save(printer_, set_, &old, USR_SAVE_AS_IS));
    const std::vector<BYTE> stored = RegistryCopy();
    vast::testing::FailureWalk walk;
    const vast::testing::WalkFailures failed =
        walk.RunEvery([&] { return usr_Save(printer_, set_, &changed, USR_SAVE_AS_IS) != FALSE; },
                      [&](bool ok, unsigned) {
                          USERSETTINGINFO now;
                          ASSERT_TRUE(usr_Load(printer_, set_, &now, 0, FALSE));
                          if (ok) {
                              EXPECT_EQ(Field(now, 432), u"Newcomer");
                              EXPECT_EQ(Field(now, USR_PASSWORD_OFFSET), u"Other");
                          } else {
                              EXPECT_TRUE(RegistryCopy() == stored)
                                  << "a failed save changed the record";
                              EXPECT_EQ(Field(now, 432), u"Owner");
                          }
                          ASSERT_TRUE(usr_Save(printer_, set_, &old, USR_SAVE_AS_IS));
                      });
    EXPECT_GT(failed[vast::testing::Fault::kRegistryWrite], 0u);
    EXPECT_GT(failed[vast::testing::Fault::kAllocation], 0u);
}

} // namespace
