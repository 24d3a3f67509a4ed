// The stamp store: reading, writing, deleting and comparing stamps, checked
// against the raw bytes the stand-in registry holds, and the administrators
// test against the stand-in's token groups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../common/tests/stamp_fixture.h"
#include "common/printer/usr.h"
#include "failure_walk.h"
#include "ui/stamps/stamps.h"
#include "vast/bytes.h"
#include "vast/platform_testing_shell.h"

namespace {

// Gives each test two routes to the same stamps: the stamp_ calls under test, and Raw and SetRaw,
// which go to the registry directly. A test writes by one route and checks by the other, so an
// error made alike in writing and reading still shows. The printer_ and set_ passed to the calls
// come from the base fixture.
class StampStore : public vast::testing::PrinterTest {
  protected:
    std::u16string StampsPath() {
        WCHAR path[USR_KEY_CHARS];
        EXPECT_TRUE(stamp_BuildKeyPath(printer_, set_, path, STAMP_KEY_STAMPS));
        return path;
    }
    bool StampsKeyExists() {
        HKEY k = nullptr;
        // Opening for reading does not create a missing key, so the question can be asked without
        // changing the answer.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, StampsPath().c_str(), 0, KEY_READ, &k) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(k);
        return true;
    }
    // The raw bytes of a value of the "Stamps" key; empty when missing.
    std::vector<BYTE> Raw(const std::u16string& name, DWORD* type = nullptr) {
        HKEY k = nullptr;
        std::vector<BYTE> v;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, StampsPath().c_str(), 0, KEY_READ, &k) !=
            ERROR_SUCCESS) {
            return v;
        }
        DWORD size = 0, t = 0;
        // The first query passes no buffer and gets only the type and size; the second fills a
        // vector of exactly that size.
        if (RegQueryValueExW(k, name.c_str(), nullptr, &t, nullptr, &size) == ERROR_SUCCESS) {
            v.resize(size);
            RegQueryValueExW(k, name.c_str(), nullptr, &t, v.data(), &size);
        }
        RegCloseKey(k);
        // A value missing from an open key gives type 0 and no bytes; if the key itself cannot be
        // opened, the function has already returned and *type is untouched.
        if (type) {
            *type = t;
        }
        return v;
    }
    // Stores the bytes unchecked, under a value name that need not match the name inside the
    // record. The key is opened with stamp_OpenKey, so it may be created here. A failed ASSERT
    // leaves only this helper, not the calling test.
    void SetRaw(const std::u16string& name, const void* data, size_t size) {
        HKEY k = nullptr;
        ASSERT_EQ(stamp_OpenKey(&k, printer_, set_), STAMP_OK);
        ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data),
                                 DWORD(size)),
                  ERROR_SUCCESS);
        RegCloseKey(k);
    }
    static STAMPREC Record(const std::u16string& name, const std::u16string& text) {
        STAMPREC r;
        // Starting from a built-in fills the font and number fields with usable values; only the
        // name and text are replaced.
        stamp_LoadBuiltin(&r, 0);
        std::memset(r.name, 0, sizeof r.name);
        std::memset(r.text, 0, sizeof r.text);
        // u16string::copy writes no terminator. The fields are zeroed first and one character
        // fewer is copied, so the last character stays 0 and longer input is cut. The zeroed tails
        // also keep whole-record memcmp checks repeatable.
        name.copy(r.name, STAMP_NAME_CHARS - 1);
        text.copy(r.text, STAMP_TEXT_CHARS - 1);
        return r;
    }
    WORD Count() { return vast::testing::StampCount(printer_, set_); }
    static std::u16string Text(const WCHAR* s) { return s; }
};

// Without a stamp key (none can be made) the lists and reads fall back on
// the built-ins.
TEST_F(StampStore, NoStampKeyGivesTheBuiltins) {
    vast::testing::SetRegistryRootWritable(HKEY_CURRENT_USER, false);
    // The size is in bytes, so 1024 makes room for 512 characters.
    DWORD count = 0, size = 1024;
    std::vector<WCHAR> names(size / 2);
    EXPECT_EQ(stamp_EnumUserStamps(printer_, names.data(), &count, &size, set_), STAMP_OK);
    EXPECT_EQ(count, 6u);
    // The six names came from the built-in list itself; listing them left no key behind.
    EXPECT_FALSE(StampsKeyExists());
    STAMPREC r, builtin;
    ASSERT_EQ(stamp_Get(printer_, u"Draft", &r, FALSE, set_), STAMP_OK);
    stamp_LoadBuiltin(&builtin, 1);
    EXPECT_EQ(std::memcmp(&r, &builtin, sizeof r), 0);
    // With no key, a name that is no built-in gives STAMP_NO_KEY. Once the key exists, a name that
    // is not found gives STAMP_FAILED instead, as the write and delete test shows.
    EXPECT_EQ(stamp_Get(printer_, u"Mine", &r, FALSE, set_), STAMP_NO_KEY);
    EXPECT_EQ(stamp_Write(printer_, &builtin, set_), STAMP_NO_KEY);
    EXPECT_EQ(stamp_Delete(printer_, u"Mine", set_), STAMP_NO_KEY);
    EXPECT_EQ(stamp_Compare(printer_, &builtin, set_), STAMP_NO_KEY);
    // Makes the root writable again, so later registry writes in this process are not refused
    // because of this test.
    vast::testing::SetRegistryRootWritable(HKEY_CURRENT_USER, true);
}

// Checks the built-in lookup, which is case-sensitive and refuses a null name, and then the
// fallback to the default stamp when stamp_Get is told to use built-ins only.
TEST_F(StampStore, BuiltinsAndTheDefaultStamp) {
    STAMPREC r;
    ASSERT_EQ(stamp_FindBuiltin(u"Confidential", &r), STAMP_OK);
    EXPECT_EQ(Text(r.text), u"CONFIDENTIAL");
    // RGB puts red in the lowest byte: 255 + 51 * 256 + 0 * 65536 = 13311, the number the default
    // stamp is checked for below.
    EXPECT_EQ(r.value196, RGB(255, 51, 0)); // 13311
    EXPECT_EQ(GetRValue(r.value196), 255);
    EXPECT_EQ(GetGValue(r.value196), 51);
    EXPECT_EQ(GetBValue(r.value196), 0);
    // Font angles are in tenths of a degree, so 450 is a slant of 45 degrees.
    EXPECT_EQ(r.font.lfEscapement, 450);
    EXPECT_EQ(stamp_FindBuiltin(u"confidential", &r), STAMP_NO_KEY);
    EXPECT_EQ(stamp_FindBuiltin(nullptr, &r), STAMP_FAILED);

    // No name, or built-ins only with a name that is none: the default stamp.
    for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), u"", u"Nobody"}) {
        // Filling the record with 0xCC first makes any checked field that the call leaves
        // unwritten fail its comparison.
        std::memset(&r, 0xCC, sizeof r);
        ASSERT_EQ(stamp_Get(printer_, name, &r, TRUE, set_), STAMP_OK);
        EXPECT_EQ(Text(r.name), u"Default");
        EXPECT_EQ(Text(r.text), u"SAMPLE");
        EXPECT_EQ(r.value196, 13311u);
        EXPECT_EQ(r.value200, 1);
        EXPECT_EQ(r.value204, 1u);
        EXPECT_EQ(r.value208, 0);
        EXPECT_EQ(r.value210, 514);
        EXPECT_EQ(r.value212, 0u);
        EXPECT_EQ(r.font.lfHeight, -100);
        EXPECT_EQ(r.font.lfEscapement, 450);
        EXPECT_EQ(r.font.lfOrientation, 450);
        EXPECT_EQ(r.font.lfWeight, 700);
        EXPECT_EQ(r.font.lfCharSet, 1);
        EXPECT_EQ(r.font.lfQuality, 2);
        EXPECT_EQ(Text(r.font.lfFaceName), u"DejaVu Sans");
        EXPECT_EQ(r.value308, 1000);
        EXPECT_EQ(r.zero310[0], 0);
    }
    // Built-ins only takes the built-in even where a stored one differs.
    ASSERT_EQ(stamp_Get(printer_, u"Draft", &r, TRUE, set_), STAMP_OK);
    EXPECT_EQ(Text(r.text), u"DRAFT");
    EXPECT_EQ(stamp_Get(printer_, u"Draft", nullptr, TRUE, set_), STAMP_FAILED);
}

// A written stamp lands as 832 raw bytes under its name and reads back.
TEST_F(StampStore, WriteReadDeleteThroughTheRegistry) {
    STAMPREC r = Record(u"Memo", u"MEMO");
    // Three different bytes, so a swapped byte order would show in the stored value.
    r.value196 = RGB(1, 2, 3);
    r.value210 = 769;
    ASSERT_EQ(stamp_Write(printer_, &r, set_), STAMP_OK);
    DWORD type = 0;
    std::vector<BYTE> raw = Raw(u"Memo", &type);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    ASSERT_EQ(raw.size(), size_t(STAMP_RECORD_SIZE));
    // The name starts at byte 0 and takes 33 characters of 2 bytes, which puts the first character
    // of the text at byte 66.
    EXPECT_EQ(vast::load_le16(raw.data() + 0), u'M');
    EXPECT_EQ(vast::load_le16(raw.data() + 66), u'M');
    // The bytes 01 02 03 at 196 to 198 read as 1 + 2 * 256 + 3 * 65536, which is 0x030201.
    EXPECT_EQ(vast::load_le32(raw.data() + 196), 0x030201u);
    EXPECT_EQ(vast::load_le16(raw.data() + 210), 769);
    // Not set in this test: Record took it over from built-in 0.
    EXPECT_EQ(vast::load_le16(raw.data() + 308), 1000);
    STAMPREC back;
    ASSERT_EQ(stamp_Get(printer_, u"Memo", &back, FALSE, set_), STAMP_OK);
    EXPECT_EQ(std::memcmp(&back, raw.data(), sizeof back), 0);
    // Stored names are matched by exact case too.
    EXPECT_EQ(stamp_Get(printer_, u"memo", &back, FALSE, set_), STAMP_FAILED);
    // The six built-ins were stored along with Memo, so the count is 6 + 1.
    EXPECT_EQ(Count(), 7);

    // A stamp found by its record's name, stored under another value name,
    // is overwritten and deleted there.
    STAMPREC odd = Record(u"Odd", u"ODD");
    SetRaw(u"Other value", &odd, sizeof odd);
    // Marks the new version, so the read below can tell an overwritten record from the one placed
    // by SetRaw.
    odd.value200 = 8;
    ASSERT_EQ(stamp_Write(printer_, &odd, set_), STAMP_OK);
    EXPECT_EQ(vast::load_le16(Raw(u"Other value").data() + 200), 8);
    // No second value may appear under the record's own name, or the store would hold two stamps
    // called Odd.
    EXPECT_TRUE(Raw(u"Odd").empty());
    EXPECT_EQ(stamp_Delete(printer_, u"Odd", set_), STAMP_OK);
    EXPECT_TRUE(Raw(u"Other value").empty());

    // Deleting a built-in answers 3 and keeps it.
    EXPECT_EQ(stamp_Delete(printer_, u"Draft", set_), STAMP_BUILTIN_NAME);
    EXPECT_EQ(Raw(u"Draft").size(), size_t(STAMP_RECORD_SIZE));
    EXPECT_EQ(stamp_Delete(printer_, u"Memo", set_), STAMP_OK);
    EXPECT_TRUE(Raw(u"Memo").empty());
    // The first delete removed it, so a repeated delete is a failure and not a silent success.
    EXPECT_EQ(stamp_Delete(printer_, u"Memo", set_), STAMP_FAILED);
    EXPECT_EQ(stamp_Delete(printer_, nullptr, set_), STAMP_FAILED);
    EXPECT_EQ(stamp_Write(printer_, nullptr, set_), STAMP_FAILED);
}

// Each fault of every kind (allocations, registry reads and writes among
// them) in a write, an overwrite and a delete in turn, from a printer with no stamps stored yet:
// nothing is left open or allocated, and the stamps a user sees (each listed name with its record)
// are those from before the call, or those after it when it reported success.
TEST_F(StampStore, EveryFailureOfAWriteLeavesTheOldStampsOrTheNew) {
    using vast::testing::Fault;
    const STAMPREC memo = Record(u"Memo", u"MEMO");
    STAMPREC changed = memo;
    changed.value196 = RGB(9, 8, 7);
    struct Row {
        const char* name;
        // An overwrite and a delete need an existing Memo, while the first write must start
        // without the key.
        bool seed; // Memo stored first
        std::function<WORD()> call;
    };
    const Row rows[] = {
        {"first write", false, [&] { return stamp_Write(printer_, &memo, set_); }},
        {"overwrite", true, [&] { return stamp_Write(printer_, &changed, set_); }},
        {"delete", true, [&] { return stamp_Delete(printer_, u"Memo", set_); }},
    };
    // Reads the stamps through the public calls and not as raw values, because an untouched
    // printer and one with its built-ins stored look the same to a user. The map sorts by name, so
    // the listing order does not matter.
    const auto seen = [&] {
        std::map<std::u16string, std::vector<BYTE>> out;
        DWORD count = 0, size = 4096;
        std::vector<WCHAR> names(size / 2);
        EXPECT_EQ(stamp_EnumUserStamps(printer_, names.data(), &count, &size, set_), STAMP_OK);
        // The names lie one after another, each with its terminator, and an empty name ends the
        // list. "Memo" therefore advances p by 5 characters.
        for (const WCHAR* p = names.data(); *p; p += std::u16string(p).size() + 1) {
            STAMPREC r{};
            EXPECT_EQ(stamp_Get(printer_, p, &r, FALSE, set_), STAMP_OK);
            const BYTE* b = reinterpret_cast<const BYTE*>(&r);
            out[p] = std::vector<BYTE>(b, b + sizeof r);
        }
        return out;
    };
    vast::testing::FailureWalk walk;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Restores the row's starting state: no key at all, or a key written with Memo. An ASSERT
        // that fails here ends only the lambda.
        const auto reset = [&] {
            ASSERT_TRUE(vast::testing::DeleteRegistryTree(StampsPath()));
            if (row.seed) {
                ASSERT_EQ(stamp_Write(printer_, &memo, set_), STAMP_OK);
            }
        };
        reset();
        const auto before = seen();
        ASSERT_EQ(row.call(), STAMP_OK);
        const auto after = seen();
        // If the call changed nothing visible, before and after would be equal and the walk could
        // not tell a half-done call from a finished one.
        ASSERT_NE(before, after);
        reset();
        // The first lambda turns the result into success or failure and the second receives it. A
        // call that gets past a fault and reports STAMP_OK must show the new stamps; a call that
        // reports anything else must show the old ones.
        const vast::testing::WalkFailures failures =
            walk.RunEvery([&] { return row.call() == STAMP_OK; },
                          [&](bool ok, unsigned) {
                              EXPECT_EQ(seen(), ok ? after : before);
                              // The reset follows the comparison, so the next run starts from the
                              // row's own state and not from what this run left.
                              reset();
                          });
        // Guards against a walk that never reaches the registry writes. Only the two rows that
        // store a record are held to this.
        if (std::string(row.name) != "delete") {
            EXPECT_GT(failures[Fault::kRegistryWrite], 0u);
        }
    }
}

// A record without terminators is stored with them, and a stored one
// without them reads back ended within its fields.
TEST_F(StampStore, NamesAndTextsEndWithinTheirFields) {
    STAMPREC full = Record(u"", u"");
    for (WCHAR& c : full.name) {
        c = u'N';
    }
    for (WCHAR& c : full.text) {
        c = u'T';
    }
    // Goes around stamp_Write, which would end the strings, so that the unterminated record really
    // reaches the registry.
    SetRaw(u"Full", &full, sizeof full);
    const std::u16string name(STAMP_NAME_CHARS - 1, u'N');
    STAMPREC back;
    ASSERT_EQ(stamp_Get(printer_, name.c_str(), &back, FALSE, set_), STAMP_OK);
    EXPECT_EQ(Text(back.name), name);
    EXPECT_EQ(Text(back.text), std::u16string(STAMP_TEXT_CHARS - 1, u'T'));
    // The passed name is unterminated as well. Cut to 32 characters it matches the record stored
    // as "Full", so that value is overwritten.
    ASSERT_EQ(stamp_Write(printer_, &full, set_), STAMP_OK);
    std::vector<BYTE> raw = Raw(u"Full");
    ASSERT_EQ(raw.size(), size_t(STAMP_RECORD_SIZE));
    // Byte 64 is the last name character (32 * 2) and byte 194 the last text character (66 + 64 *
    // 2); both must now be 0.
    EXPECT_EQ(vast::load_le16(raw.data() + 64), 0);
    EXPECT_EQ(vast::load_le16(raw.data() + 194), 0);
    EXPECT_EQ(stamp_Compare(printer_, &full, set_), STAMP_OK);
}

// Fills the store to its limit, then checks that only a new name is refused: an overwrite still
// works at 32, and a freed place can be used again.
TEST_F(StampStore, LimitOf32) {
    // With the six built-ins stored, i runs from 6 to 31, which makes 26 writes and 32 stamps.
    // This is also why "User 10" exists further down.
    for (int i = Count(); i < STAMP_MAX_COUNT; ++i) {
        STAMPREC r = Record(u"User " + vast::Utf8ToUtf16(std::to_string(i)), u"U");
        ASSERT_EQ(stamp_Write(printer_, &r, set_), STAMP_OK);
    }
    EXPECT_EQ(Count(), STAMP_MAX_COUNT);
    STAMPREC extra = Record(u"Extra", u"X");
    EXPECT_EQ(stamp_Write(printer_, &extra, set_), STAMP_LIMIT);
    EXPECT_TRUE(Raw(u"Extra").empty());
    STAMPREC again = Record(u"User 10", u"AGAIN");
    ASSERT_EQ(stamp_Write(printer_, &again, set_), STAMP_OK);
    // The text at byte 66 changed from "U" to "AGAIN", so the record was replaced in place.
    EXPECT_EQ(vast::load_le16(Raw(u"User 10").data() + 66), u'A');
    EXPECT_EQ(Count(), STAMP_MAX_COUNT);
    // Values that are no stamps do not count against the limit.
    ASSERT_EQ(stamp_Delete(printer_, u"User 10", set_), STAMP_OK);
    // After the delete there are 31 stamps, and this value makes 32 entries in the key. A limit
    // that counted entries would refuse the write below.
    std::vector<BYTE> junk(900, 1);
    SetRaw(u"Junk", junk.data(), junk.size());
    EXPECT_EQ(stamp_Write(printer_, &extra, set_), STAMP_OK);
}

// Ten bytes and 900 bytes beside two good stamps: both stamps read.
TEST_F(StampStore, DamagedValuesHideNoStamp) {
    vast::testing::ClearStampKey(printer_, set_);
    // One size below and one above the 832 bytes of a record. Each is stored just before a good
    // stamp, to catch a walk that gives up at a bad value.
    const std::vector<BYTE> shortValue(10, 0x41), longValue(900, 0x41);
    SetRaw(u"Short", shortValue.data(), shortValue.size());
    STAMPREC a = Record(u"Alpha", u"A");
    ASSERT_EQ(stamp_Write(printer_, &a, set_), STAMP_OK);
    SetRaw(u"Long", longValue.data(), longValue.size());
    STAMPREC b = Record(u"Beta", u"B");
    ASSERT_EQ(stamp_Write(printer_, &b, set_), STAMP_OK);
    // Two and not eight: once the key has been cleared, the writes do not bring the built-ins
    // back.
    EXPECT_EQ(Count(), 2);
    STAMPREC back;
    EXPECT_EQ(stamp_Get(printer_, u"Alpha", &back, FALSE, set_), STAMP_OK);
    EXPECT_EQ(stamp_Get(printer_, u"Beta", &back, FALSE, set_), STAMP_OK);
    EXPECT_EQ(Text(back.text), u"B");
    EXPECT_EQ(stamp_Compare(printer_, &b, set_), STAMP_OK);
    DWORD count = 0, size = 1024;
    std::vector<WCHAR> names(size / 2);
    EXPECT_EQ(stamp_EnumUserStamps(printer_, names.data(), &count, &size, set_), STAMP_OK);
    EXPECT_EQ(count, 2u);
}

// Seeded random values of any type and size: only the 832-byte binary ones
// are stamps, each reads back and compares equal, and the walks never fail.
TEST_F(StampStore, RandomValuesAreWalkedSafely) {
    // The fixed seed gives the same values on every run, so a failing round can be repeated.
    std::mt19937 random(56);
    for (int round = 0; round < 12; ++round) {
        vast::testing::ClearStampKey(printer_, set_);
        std::vector<std::vector<BYTE>> good;
        // At most 20 values, so the limit of 32 stamps never affects the counts.
        const int values = 1 + int(random() % 20);
        for (int i = 0; i < values; ++i) {
            const DWORD types[] = {REG_BINARY, REG_BINARY, REG_SZ, REG_DWORD};
            const DWORD type = types[random() % 4];
            // The exact size and its two neighbours are picked often, as a purely random size
            // would seldom hit them. Half the types are binary and one size in five is exact, so
            // about one value in ten is a stamp.
            const size_t sizes[] = {STAMP_RECORD_SIZE, STAMP_RECORD_SIZE - 1,
                                    STAMP_RECORD_SIZE + 1, 0, size_t(random() % 2000)};
            std::vector<BYTE> data(sizes[random() % 5]);
            for (BYTE& b : data) {
                // Three bytes in four are capital letters and the rest can be anything, so names
                // and texts hold both plain characters and stray zeros.
                b = BYTE(random() % 4 ? 'A' + random() % 26 : random());
            }
            const std::u16string name = u"V" + vast::Utf8ToUtf16(std::to_string(i));
            HKEY k = nullptr;
            ASSERT_EQ(stamp_OpenKey(&k, printer_, set_), STAMP_OK);
            ASSERT_EQ(RegSetValueExW(k, name.c_str(), 0, type, data.data(), DWORD(data.size())),
                      ERROR_SUCCESS);
            RegCloseKey(k);
            // The test's own rule for what a stamp is, kept apart from the store's code so that
            // the counts below check one against the other.
            if (type == REG_BINARY && data.size() == STAMP_RECORD_SIZE) {
                good.push_back(data);
            }
        }
        EXPECT_EQ(Count(), good.size());
        DWORD count = 0, size = 4096;
        std::vector<WCHAR> names(size / 2);
        EXPECT_EQ(stamp_EnumUserStamps(printer_, names.data(), &count, &size, set_), STAMP_OK);
        EXPECT_EQ(count, good.size());
        for (const std::vector<BYTE>& data : good) {
            STAMPREC stored;
            std::memcpy(&stored, data.data(), sizeof stored);
            // Ends the name as the store does on reading; without this, a name filling its field
            // would run on into the text.
            stored.name[STAMP_NAME_CHARS - 1] = 0;
            // An empty name gives nothing to look up. Such a record still counts as a stamp above
            // but is skipped here.
            if (!stored.name[0]) {
                continue;
            }
            STAMPREC back;
            EXPECT_EQ(stamp_Get(printer_, stored.name, &back, FALSE, set_), STAMP_OK);
            EXPECT_EQ(stamp_Compare(printer_, &stored, set_), STAMP_OK);
        }
    }
}

// Sorts the record's fields into those that make two stamps differ and those that do not, and
// separates a differing stamp from one that is not stored.
TEST_F(StampStore, CompareLeavesOutQualityScaleAndPath) {
    STAMPREC stored = Record(u"Look", u"LOOK");
    ASSERT_EQ(stamp_Write(printer_, &stored, set_), STAMP_OK);
    EXPECT_EQ(stamp_Compare(printer_, &stored, set_), STAMP_OK);
    STAMPREC r = stored;
    // All three ignored fields are changed at once, and the result must still be STAMP_OK.
    r.value308 = 750;
    r.font.lfQuality = 0;
    r.zero310[0] = 'C';
    EXPECT_EQ(stamp_Compare(printer_, &r, set_), STAMP_OK);

    // Each row changes one compared field. The name is not among them, because it selects the
    // stored stamp: another name gives STAMP_NOT_STORED and not STAMP_DIFFERS.
    struct Change {
        const char* what;
        void (*apply)(STAMPREC&);
    } changes[] = {
        {"text", [](STAMPREC& s) { s.text[0] = u'l'; }},
        {"colour", [](STAMPREC& s) { s.value196 = 0; }},
        {"colour choice", [](STAMPREC& s) { s.value200 = 8; }},
        {"1287", [](STAMPREC& s) { s.value204 = 0; }},
        {"302", [](STAMPREC& s) { s.value208 = 1; }},
        {"303", [](STAMPREC& s) { s.value210 = 769; }},
        {"1288", [](STAMPREC& s) { s.value212 = 1; }},
        {"height", [](STAMPREC& s) { s.font.lfHeight += 1; }},
        {"width", [](STAMPREC& s) { s.font.lfWidth = 3; }},
        {"escapement", [](STAMPREC& s) { s.font.lfEscapement = 0; }},
        {"orientation", [](STAMPREC& s) { s.font.lfOrientation = 0; }},
        {"weight", [](STAMPREC& s) { s.font.lfWeight = 900; }},
        {"italic", [](STAMPREC& s) { s.font.lfItalic = 1; }},
        {"underline", [](STAMPREC& s) { s.font.lfUnderline = 1; }},
        {"strike-out", [](STAMPREC& s) { s.font.lfStrikeOut = 1; }},
        {"charset", [](STAMPREC& s) { s.font.lfCharSet = 128; }},
        {"out precision", [](STAMPREC& s) { s.font.lfOutPrecision = 3; }},
        {"clip precision", [](STAMPREC& s) { s.font.lfClipPrecision = 2; }},
        {"pitch", [](STAMPREC& s) { s.font.lfPitchAndFamily = 2; }},
        {"face", [](STAMPREC& s) { s.font.lfFaceName[1] = u'x'; }},
    };
    for (const Change& c : changes) {
        // A fresh copy each time, so one field alone is responsible for the result and c.what
        // names it.
        STAMPREC changed = stored;
        c.apply(changed);
        EXPECT_EQ(stamp_Compare(printer_, &changed, set_), STAMP_DIFFERS) << c.what;
    }
    // Has the same text as the stored stamp, so only the name can decide the answer.
    STAMPREC missing = Record(u"Missing", u"LOOK");
    EXPECT_EQ(stamp_Compare(printer_, &missing, set_), STAMP_NOT_STORED);
    EXPECT_EQ(stamp_Compare(printer_, nullptr, set_), STAMP_FAILED);
}

// S-1-5-32-544 is the well-known identifier of the built-in Administrators group. The test varies
// its presence, its place in the list and its attributes.
TEST_F(StampStore, AdministratorFollowsTheTokenGroups) {
    EXPECT_FALSE(os_IsAdministrator());
    ASSERT_TRUE(vast::testing::SetTokenGroups({{u"S-1-1-0"}, {u"S-1-5-32-544"}}));
    EXPECT_TRUE(os_IsAdministrator());
    // More groups than a 1,024-byte buffer holds: the reported size is used.
    std::vector<vast::testing::TokenGroup> many;
    // Each of these identifiers has five sub-authorities and takes 8 + 5 * 4 = 28 bytes, so 80 of
    // them need 2,240 bytes before the list's own entries are counted.
    for (int i = 0; i < 80; ++i) {
        many.push_back({u"S-1-5-21-1-2-3-" + vast::Utf8ToUtf16(std::to_string(2000 + i))});
    }
    // Put last, so the answer is right only if the whole list is fetched and searched.
    many.push_back({u"S-1-5-32-544"});
    ASSERT_TRUE(vast::testing::SetTokenGroups(many));
    EXPECT_TRUE(os_IsAdministrator());
    // The same long list without the group must give FALSE, which shows that the size alone does
    // not decide.
    many.pop_back();
    ASSERT_TRUE(vast::testing::SetTokenGroups(many));
    EXPECT_FALSE(os_IsAdministrator());
    // A filtered token keeps the group for denials only.
    ASSERT_TRUE(vast::testing::SetTokenGroups({{u"S-1-5-32-544", SE_GROUP_USE_FOR_DENY_ONLY}}));
    EXPECT_FALSE(os_IsAdministrator());
}

} // namespace
