// The job settings read from the model's default devmode and device data,
// changed item by item: what each setting maps to, and which values fail the
// reading.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "../../common/tests/printer_fixture.h"
#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "graphics/job/job_settings.h"
#include "vast/host.h"

namespace vast::testing {
namespace {

// Changes single items of a devmode and its device data, reads both into a settings record and
// compares the record or the result code. The tests write items through Set or item_SetValue, then
// call Read, which works out the version from the same two structures and passes it on with the
// capability words. Result 0 means the fields can be looked at, and -1 means a value was refused.
// The structures and the record persist within a test, so a table whose cases must not affect each
// other refills the defaults before each one.
class JobSettings : public SettingsTest {
  protected:
    // The version is worked out anew at each call, so a test that changes item 8205 sees it in the
    // very next reading. The array reference makes the compiler refuse a capability array of
    // another length.
    int Read(const DWORD (&caps)[DDD_CAP_WORDS]) {
        return job_ReadSettings(&s_, job_GetSettingsVersion(&dm_, &dd_), &dm_, &dd_, caps);
    }
    // Reads with the model's own capabilities; tests that depend on one particular bit pass their
    // own words to the other overload instead.
    int Read() {
        DWORD caps[DDD_CAP_WORDS] = {};
        EXPECT_TRUE(ddd_GetCapabilities(set_->main, caps));
        return Read(caps);
    }
    // Nothing here clears the record between two readings of one test, so its fields are only
    // worth checking after a reading that returned 0.
    JOBSETTINGS s_{};
};

TEST_F(JobSettings, TheModelsDefaultsReadAsAPlainColourJob) {
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(s_.version, JOBSET_VERSION_MIN);
    EXPECT_EQ(s_.osMajor, 5);
    EXPECT_EQ(s_.osMinor, 1);
    EXPECT_EQ(s_.colorMode, DWORD(JOBCOLOR_COLOR));
    EXPECT_EQ(s_.duplex, 1);
    EXPECT_EQ(s_.pagesPerSheet, 1);
    EXPECT_EQ(s_.copies, 1);
    EXPECT_FALSE(s_.poster || s_.booklet || s_.holdPages || s_.colorTest);
    EXPECT_TRUE(s_.customPaper) << "FuncID 262 defaults to 267";
    EXPECT_TRUE(s_.fit);
    EXPECT_TRUE(s_.jobInformation) << "the model has capability 0x40000";
    for (WORD position : s_.annotationPositions) {
        EXPECT_EQ(position, JOBSET_NO_POSITION);
    }
}

TEST_F(JobSettings, ItemValuesMapOrFailTheReading) {
    struct Case {
        const char* what;
        // Applied in the order listed, on top of fresh defaults. The type belongs to the item, so
        // each entry carries its own.
        std::vector<std::tuple<WORD, WORD, DWORD>> items; // FuncID, type, value
        DWORD capabilityWord0;
        int result;
        // Left empty where the reading must fail, since only the result counts there.
        std::function<void(const JOBSETTINGS&)> check;
    };
    // Neighbouring entries often differ in one item to show what decides the outcome. Colour mode
    // 3 reads as automatic with item 1289 at 1 and as colour without it, while 4 fails.
    const std::vector<Case> cases = {
        {"three pages per sheet", {{295, ITEMTYPE_UINT16, 3}}, 0, -1, {}},
        {"32 pages per sheet, no custom paper",
         {{295, ITEMTYPE_UINT16, 32}},
         0,
         0,
         [](const JOBSETTINGS& s) {
             // The untouched defaults read with custom paper and fit both set; 32 pages per sheet
             // turns both off.
             EXPECT_EQ(s.pagesPerSheet, 32);
             EXPECT_FALSE(s.customPaper);
             EXPECT_FALSE(s.fit);
         }},
        {"3 x 3 poster",
         {{321, ITEMTYPE_INT16, 1}, {296, ITEMTYPE_UINT16, 0x303}},
         0,
         0,
         [](const JOBSETTINGS& s) {
             // 0x303 has a 3 in each byte, giving three tiles each way. 0x302 fails under the same
             // layout 1, yet is accepted under layout 0, where the tiles are not used.
             EXPECT_TRUE(s.poster);
             EXPECT_EQ(s.posterAcross, 3);
             EXPECT_EQ(s.posterDown, 3);
         }},
        {"poster tiles 0x302", {{321, ITEMTYPE_INT16, 1}, {296, ITEMTYPE_UINT16, 0x302}}, 0, -1, {}},
        {"tiles 0x302 without a poster",
         {{321, ITEMTYPE_INT16, 0}, {296, ITEMTYPE_UINT16, 0x302}},
         0,
         0,
         [](const JOBSETTINGS& s) { EXPECT_FALSE(s.poster); }},
        {"layout 3", {{321, ITEMTYPE_INT16, 3}}, 0, -1, {}},
        {"booklet",
         {{321, ITEMTYPE_INT16, 2}},
         0,
         0,
         [](const JOBSETTINGS& s) {
             EXPECT_TRUE(s.booklet);
             EXPECT_FALSE(s.customPaper);
         }},
        {"driver collation",
         {{12, ITEMTYPE_INT16, 2}, {18, ITEMTYPE_INT16, 1}, {1344, ITEMTYPE_BYTE, 0}},
         0x10000,
         0,
         [](const JOBSETTINGS& s) {
             // Needs capability bit 0x10000 besides the items. Item 1344 at 1 alone still leaves
             // collation to the driver; only together with item 4099 at 1 does the flag go off.
             EXPECT_TRUE(s.driverCollation);
             EXPECT_TRUE(s.holdPages);
         }},
        {"printer collation without a hard disk",
         {{12, ITEMTYPE_INT16, 2}, {18, ITEMTYPE_INT16, 1}, {1344, ITEMTYPE_BYTE, 1}},
         0x10000,
         0,
         [](const JOBSETTINGS& s) { EXPECT_TRUE(s.driverCollation); }},
        {"printer collation on its hard disk",
         {{12, ITEMTYPE_INT16, 2},
          {18, ITEMTYPE_INT16, 1},
          {1344, ITEMTYPE_BYTE, 1},
          {4099, ITEMTYPE_INT32, 1}},
         0x10000,
         0,
         [](const JOBSETTINGS& s) { EXPECT_FALSE(s.driverCollation); }},
        {"collation without the capability",
         {{12, ITEMTYPE_INT16, 2}, {18, ITEMTYPE_INT16, 1}},
         0,
         0,
         [](const JOBSETTINGS& s) {
             // The same items 12 and 18 without the bit: no driver collation, and so no reason to
             // hold pages.
             EXPECT_FALSE(s.driverCollation);
             EXPECT_FALSE(s.holdPages);
         }},
        {"reverse order holds pages",
         {{1312, ITEMTYPE_BYTE, 1}},
         0,
         0,
         [](const JOBSETTINGS& s) { EXPECT_TRUE(s.holdPages); }},
        {"short-edge duplex", {{16, ITEMTYPE_INT16, 3}}, 0, 0,
         [](const JOBSETTINGS& s) {
             // The setting is one less than the item: 3 reads as 2, and the default reads as 1. An
             // item value of 0 is refused.
             EXPECT_EQ(s.duplex, 2);
             EXPECT_FALSE(s.manualDuplex);
         }},
        {"duplex 0", {{16, ITEMTYPE_INT16, 0}}, 0, -1, {}},
        {"colour mode 3 with the automatic switch",
         {{270, ITEMTYPE_UINT16, 3}, {1289, ITEMTYPE_INT32, 1}},
         0,
         0,
         [](const JOBSETTINGS& s) { EXPECT_EQ(s.colorMode, DWORD(JOBCOLOR_AUTO)); }},
        {"colour mode 3", {{270, ITEMTYPE_UINT16, 3}}, 0, 0,
         [](const JOBSETTINGS& s) { EXPECT_EQ(s.colorMode, DWORD(JOBCOLOR_COLOR)); }},
        {"colour mode 4", {{270, ITEMTYPE_UINT16, 4}}, 0, -1, {}},
        {"separator 3", {{332, ITEMTYPE_BYTE, 3}}, 0, -1, {}},
        {"job type 5", {{334, ITEMTYPE_BYTE, 5}}, 0, 0,
         [](const JOBSETTINGS& s) { EXPECT_EQ(s.jobType, 4u); }},
        {"annotations", {{1297, ITEMTYPE_BYTE, 1}, {352, ITEMTYPE_UINT16, 7}}, 0, 0,
         [](const JOBSETTINGS& s) {
             EXPECT_TRUE(s.annotation);
             // The position goes to the second slot, and the first keeps the no-position mark.
             EXPECT_EQ(s.annotationPositions[0], JOBSET_NO_POSITION);
             EXPECT_EQ(s.annotationPositions[1], 7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case's items. It must come before the Set calls, which it would
        // otherwise overwrite.
        ASSERT_TRUE(ddd_FillDefaults(set_, &dm_, &dd_, kPrinter));
        for (const auto& [id, type, value] : c.items) {
            Set(id, type, value);
        }
        // Only the first word varies; capabilities in the later words stay off for the whole
        // table.
        const DWORD caps[DDD_CAP_WORDS] = {c.capabilityWord0, 0, 0};
        EXPECT_EQ(Read(caps), c.result);
        if (c.check && c.result == 0) {
            c.check(s_);
        }
    }
}

// A named stamp is due on the page when tiled, on a page of its own when
// placed, whether it is a text stamp or a picture stamp (a BMP file and an
// empty text, as the stamp page stores one); a stamp with neither, or
// without a name, is not due.
TEST_F(JobSettings, AStampIsDueWithItsTextOrItsPicture) {
    const struct {
        const char16_t *name, *text, *picture;
        DWORD tiled;
        bool onPage, extraPage;
    } cases[] = {
        {u"DRAFT", u"DRAFT", u"", 1, true, false},
        {u"DRAFT", u"DRAFT", u"", 0, false, true},
        {u"Logo", u"", u"C:\\logo.bmp", 1, true, false},
        {u"Logo", u"", u"C:\\logo.bmp", 0, false, true},
        {u"Logo", u"", u"", 1, false, false},
        {u"", u"", u"C:\\logo.bmp", 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vast::Utf16ToUtf8(std::u16string(c.name) + u"/" + c.text + u"/" + c.picture));
        ASSERT_TRUE(ddd_FillDefaults(set_, &dm_, &dd_, kPrinter));
        for (const auto& [id, text] : {std::pair<WORD, LPCWSTR>{297, c.name}, {299, c.text},
                                       {1857, c.picture}}) {
            // The size is in bytes and counts the terminator, so "DRAFT" gives (5 + 1) * 2 = 12
            // and an empty text 2. The value passed is the address of the string pointer, not the
            // characters themselves.
            ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                    DWORD((std::char_traits<char16_t>::length(text) + 1) * 2),
                                    &text),
                      ITEM_OK);
        }
        Set(1288, ITEMTYPE_BYTE, c.tiled);
        ASSERT_EQ(Read(), 0);
        EXPECT_EQ(s_.overlayOnPage != 0, c.onPage);
        EXPECT_EQ(s_.overlayExtraPage != 0, c.extraPage);
    }
}

TEST_F(JobSettings, ManualDuplexNeedsItsCapabilityBit) {
    Set(16, ITEMTYPE_INT16, 2);
    // Capability bits are numbered across the 32-bit words, so bit 55 is bit 23 of the second
    // word.
    DWORD caps[DDD_CAP_WORDS] = {0, 1u << (55 - 32), 0};
    ASSERT_EQ(Read(caps), 0);
    EXPECT_TRUE(s_.manualDuplex);
    // Manual duplex holds pages by itself here, with no collation or reverse order set.
    EXPECT_TRUE(s_.holdPages);
}

TEST_F(JobSettings, TheVersionWordIsClampedAndNeverFails) {
    struct Case {
        // Values below the range give the minimum and values above it the maximum; 0x03000105 lies
        // inside and comes through unchanged.
        DWORD stored, version;
    } cases[] = {{0, JOBSET_VERSION_MIN},
                 {0x02FFFFFF, JOBSET_VERSION_MIN},
                 {0x03000105, 0x03000105},
                 {0x03010000, JOBSET_VERSION_MAX},
                 {0x04000000, JOBSET_VERSION_MAX}};
    for (const Case& c : cases) {
        Set(8205, ITEMTYPE_DWORD, c.stored);
        EXPECT_EQ(job_GetSettingsVersion(&dm_, &dd_), c.version) << c.stored;
        EXPECT_EQ(Read(), 0);
        EXPECT_EQ(s_.version, c.version);
    }
    // The last case stored 0x04000000, which reads as the maximum, so the minimum here comes from
    // the null devmode.
    EXPECT_EQ(job_GetSettingsVersion(nullptr, &dd_), JOBSET_VERSION_MIN);
}

} // namespace
} // namespace vast::testing
