// Filling a devmode and device data with the default model's defaults,
// written and read back through the real item-access library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/printer/stamp.h"
#include "common/printer/usr.h"
#include "common/services/loc.h"
#include "common/services/mod.h"
#include "printer_fixture.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"

namespace fs = std::filesystem;

namespace {

class DddDefaults : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        HMODULE self = GetModuleHandleW(nullptr);
        ASSERT_TRUE(vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n"));
        vast::testing::LinkDeliverables(u"C:\\drv"); // the driver module's folder
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        ASSERT_TRUE(aux_Load(self));
        fs::path p = std::filesystem::path(vast::testing::BinaryDir()) / "models" / "TQ-X8050" /
                     "CVX8050.DDD";
        set_ = ddd_OpenPath(vast::Utf8ToUtf16(p.string()).c_str());
        ASSERT_NE(set_, nullptr);
        std::memset(&dm_, 0xA5, sizeof(dm_));
        std::memset(&dd_, 0xA5, sizeof(dd_));
    }
    void TearDown() override {
        ddd_Close(set_);
        aux_Release();
        mod_ReleaseResources();
        SandboxTest::TearDown();
    }
    ULONG_PTR Get(WORD id, WORD* type = nullptr) {
        WORD t = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &t, &size, &value), ITEM_OK) << id;
        if (type) {
            *type = t;
        }
        return value;
    }
    struct Expected {
        WORD funcId;
        ULONG_PTR value;
    };
    // Each item's value, compared in the width of its type.
    void ExpectValues(std::initializer_list<Expected> cases) {
        for (const Expected& c : cases) {
            WORD type = 0;
            ULONG_PTR v = Get(c.funcId, &type);
            ULONG_PTR mask = type == 8 ? 0xFF : (type == 2 || type == 3) ? 0xFFFF : 0xFFFFFFFF;
            EXPECT_EQ(v & mask, c.value) << c.funcId;
        }
    }
    DDDSET* set_ = nullptr;
    DRVDEVMODEEX dm_;
    DEVDATA dd_;
};

} // namespace

TEST_F(DddDefaults, FillDefaultsWritesTheModelsDefaults) {
    EXPECT_TRUE(ddd_FillDefaults(set_, &dm_, &dd_, u"Corvane X8050"));
    // Numbers: data-file defaults of the model (among them every item the job
    // and page set-up refuse out of range), handler defaults and constants.
    ExpectValues({
        {7, 1},        {8, 9},           {13, 7},           {16, 1},    {18, 1},      {20, 600},
        {21, 600},     {14, 0x02580258}, {262, 267},        {263, 100}, {265, 258},   {270, 2},
        {295, 1},      {296, 514},       {321, 0},          {437, 0},   {1863, 2100}, {1864, 2970},
        {4103, 1},     {4355, 1},        {8205, 0x3000000}, {12, 1},    {9, 2970},    {10, 2100},
        {15, 2},       {2, 0x401},       {4, 220},          {5, 1356},  {3, 21048},   {8202, 5432},
        {8204, 21048}, {4097, 0},        {264, 0},          {267, 0},   {332, 0},     {446, 0},
        {5201, 1},
    });
    // Texts: the device name, the model name and the default paper's name.
    struct Text {
        WORD funcId;
        std::u16string text;
    } texts[] = {{1, u"Corvane X8050"}, {259, u"TQ-X8050"}, {19, u"A4"}};
    for (const Text& t : texts) {
        WORD type = 0;
        ULONG_PTR v = Get(t.funcId, &type);
        ASSERT_EQ(type, 6) << t.funcId;
        EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(v)), t.text) << t.funcId;
    }
    // The stamp font, outside every group, is the default stamp font.
    WORD type = 0;
    const auto* font = reinterpret_cast<const LOGFONTW*>(Get(304, &type));
    ASSERT_EQ(type, 9);
    LOGFONTW expected = {};
    ASSERT_TRUE(stamp_LoadDefaultFont(&expected));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(std::memcmp(font, &expected, sizeof expected), 0);
    EXPECT_NE(font->lfFaceName[0], 0);
}

TEST_F(DddDefaults, FillingOnlyTheDeviceDataLeavesNoDevmodeNeeded) {
    EXPECT_TRUE(ddd_FillDefaults(set_, nullptr, &dd_, nullptr));
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(item_GetValue(8205, nullptr, &dd_, &type, &size, &value), ITEM_OK);
    EXPECT_EQ(value, 0x3000000u);
}

// An item without a default goes on like one without a record: in the old
// model the default paper (Letter in an inch region, which the model lacks)
// leaves the paper length, width and form name without defaults, and the
// items after them are still filled. A default the item-access library
// refuses to write (item 300's float for a byte) ends its group and fails
// the call; the later groups are filled all the same.
TEST_F(DddDefaults, ItemsWithoutDefaultsDoNotEndTheirGroup) {
    fs::path p =
        std::filesystem::path(vast::testing::BinaryDir()) / "models" / "OLD256" / "OLD256.DDD";
    DDDSET* old = ddd_OpenPath(vast::Utf8ToUtf16(p.string()).c_str());
    ASSERT_NE(old, nullptr);
    loc_SetRegion(LOC_REGION_INCH);
    EXPECT_FALSE(ddd_FillDefaults(old, &dm_, &dd_, u"Old"));
    loc_ResetCache();
    ddd_Close(old);
    ExpectValues({
        {8, 1},        // the inch region's Letter
        {9, 0},        // no Letter paper: no length,
        {10, 0},       // width
        {12, 1},       // copies after them
        {15, 2},       // colour
        {274, 0xFFFB}, // -5 in a 16-bit item
        {1793, 21048}, // the extension's group
        {8204, 21048}, // the device data's groups
        {8202, 5432},
    });
}


namespace {

// One default a new user starts from: an item's value (a number at its
// type's width, or a text) and why it is that value.
struct Default {
    WORD funcId;
    ULONG_PTR number;
    const char16_t* text; // null for a number
    const char* why;
};

// The devmode the driver fills in for the printer "Vast Color" of the shipped
// model. Every devmode item not listed here is zero or empty.
const Default kDevmode[] = {
    {1, 0, u"Vast Color", "the device name is the printer's"},
    {2, 0x401, nullptr, "the public DEVMODEW structure's version the driver writes"},
    {3, 21048, nullptr, "the driver version every devmode of this build carries"},
    {4, 220, nullptr, "the public DEVMODEW's size"},
    {5, 1356, nullptr, "the private part's size"},
    {6, 0x1FF13, nullptr, "dmFields of an NT 5 system with no device byte: no ICM fields"},
    {7, 1, nullptr, "portrait"},
    {8, 9, nullptr, "A4, the model's paper"},
    {9, 2970, nullptr, "A4's length, 0.1 mm"},
    {10, 2100, nullptr, "A4's width, 0.1 mm"},
    {11, 100, nullptr, "scale 100 %"},
    {12, 1, nullptr, "one copy"},
    {13, 7, nullptr, "the paper source Auto Select"},
    {14, 0x02580258, nullptr, "600 by 600 dpi, the model's one resolution"},
    {15, 2, nullptr, "colour, as the colour mode 270 is colour"},
    {16, 1, nullptr, "one-sided"},
    {17, 1, nullptr, "TrueType as bitmaps"},
    {18, 1, nullptr, "collated"},
    {19, 0, u"A4", "the default paper's form"},
    {22, 1, nullptr, "no ICM by the system"},
    {23, 1, nullptr, "the ICM intent saturation"},
    {24, 1, nullptr, "plain paper"},
    {25, 1, nullptr, "no dithering"},
    {257, 21048, nullptr, "the devmode layout version"},
    {258, 4096, nullptr, "the private part's layout"},
    {259, 0, u"TQ-X8050", "the model name of the data file"},
    {262, 267, nullptr, "output paper the same as the paper size"},
    {263, 100, nullptr, "zoom 100 %"},
    {265, 258, nullptr, "output source the same as the paper source"},
    {270, 2, nullptr, "colour mode: colour"},
    {271, 1, nullptr, "automatic colour settings"},
    {287, 1, nullptr, "colour temperature 6500 K"},
    {288, 3, nullptr, "gamma 2.2"},
    {295, 1, nullptr, "one page per sheet"},
    {296, 514, nullptr, "a poster of 2 by 2 sheets when poster is chosen"},
    {328, 1, nullptr, "paper fed short edge first"},
    {333, 1, nullptr, "separator pages from tray 1"},
    {335, 1, nullptr, "the document name is the application's"},
    {345, 2, nullptr, "colour output"},
    {351, 259, nullptr, "annotations at the bottom left: the user name"},
    {352, 259, nullptr, "the computer name"},
    {353, 259, nullptr, "the document name"},
    {354, 259, nullptr, "the page number"},
    {355, 259, nullptr, "the date"},
    {356, 259, nullptr, "the time"},
    {359, 10, nullptr, "annotations in 10 point"},
    {388, 1, nullptr, "separator pages on plain paper"},
    {392, 8, nullptr, "each toner's balance at the middle of its range: cyan highlights"},
    {393, 2048, nullptr, "cyan midtones"},
    {394, 524288, nullptr, "cyan shadows"},
    {395, 8, nullptr, "magenta highlights"},
    {396, 2048, nullptr, "magenta midtones"},
    {397, 524288, nullptr, "magenta shadows"},
    {398, 8, nullptr, "yellow highlights"},
    {399, 2048, nullptr, "yellow midtones"},
    {400, 524288, nullptr, "yellow shadows"},
    {401, 8, nullptr, "black highlights"},
    {402, 2048, nullptr, "black midtones"},
    {403, 524288, nullptr, "black shadows"},
    {1304, 1, nullptr, "images have a profile of their own"},
    {1305, 1, nullptr, "images use the first profile"},
    {1793, 21048, nullptr, "the extension's version"},
    {1824, 9, nullptr, "margins set for A4"},
    {1825, 46, nullptr, "the left margin, 4.6 mm, the printer's unprintable edge"},
    {1826, 46, nullptr, "the right margin"},
    {1827, 46, nullptr, "the top margin"},
    {1828, 46, nullptr, "the bottom margin"},
    {1863, 2100, nullptr, "a custom size starts as A4: width"},
    {1864, 2970, nullptr, "length"},
};

// The device data of the printer with nothing stored yet. Every other item
// is zero or empty.
const Default kDeviceData[] = {
    {4103, 1, nullptr, "the duplex unit is installed"},
    {4355, 1, nullptr, "512 MB of memory"},
    {4364, 2, nullptr, "two output trays"},
    {5137, 275, nullptr, "the model code of the X8050"},
    {5164, 1, nullptr, "sign-in at print time in the first accounting mode"},
    {5165, 1, nullptr, "and in the second"},
    {5168, 1, nullptr, "the sign-in values are kept between jobs"},
    {5172, 1, nullptr, "the account is shown masked (the user name 5170 is not)"},
    {5200, 1, nullptr, "custom paper sizes"},
    {5201, 1, nullptr, "the form database"},
    {8202, 5432, nullptr, "the device data's size"},
    {8203, 4096, nullptr, "its layout"},
    {8204, 21048, nullptr, "its version"},
    {8205, 0x3000000, nullptr, "the printer's language"},
};

// The twenty custom papers of the device data: A4 wide and long, named
// "Custom n".
ULONG_PTR CustomPaperNumber(WORD funcId) {
    return funcId >= 5889 && funcId <= 5908 ? 2100 : funcId >= 5909 && funcId <= 5928 ? 2970 : 0;
}

class FreshInstall : public vast::testing::PrinterTest {
  protected:
    // Every item of the groups of one storage kind against its row; the
    // rows not found among the items are reported too.
    void ExpectItems(bool deviceData, const Default* rows, size_t count, void* devmode,
                     void* devData) {
        std::vector<bool> seen(count);
        for (WORD g = 0; g < 12; ++g) {
            WORD items = 0, kind = 0;
            const ITEMDESC* list = nullptr;
            ASSERT_TRUE(ddd_FindItemTable(g, &items, &kind, &list));
            if ((kind == 2) != deviceData) {
                continue;
            }
            for (WORD i = 0; i < items; ++i) {
                const WORD id = list[i].funcId;
                WORD type = 0;
                DWORD size = 0;
                ULONG_PTR v = 0;
                ASSERT_EQ(item_GetValue(id, devmode, devData, &type, &size, &v), ITEM_OK) << id;
                const Default* row = nullptr;
                for (size_t r = 0; r < count; ++r) {
                    if (rows[r].funcId == id) {
                        row = &rows[r];
                        seen[r] = true;
                    }
                }
                const std::string why = row ? row->why : "no default of its own";
                if (id == 357 || id == 358) {
                    continue; // the stamp font, below
                }
                if (type == 6) {
                    std::u16string expected = row && row->text ? row->text : u"";
                    if (id >= 5929 && id <= 5948) {
                        expected = u"Custom" + vast::Utf8ToUtf16(std::to_string(id - 5928));
                    }
                    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(v)), expected)
                        << "item " << id << ": " << why;
                    continue;
                }
                const ULONG_PTR mask = type == 8 ? 0xFF : (type == 2 || type == 3) ? 0xFFFF
                                                                                     : 0xFFFFFFFF;
                const ULONG_PTR expected = row ? row->number : CustomPaperNumber(id);
                EXPECT_EQ(v & mask, expected) << "item " << id << ": " << why;
            }
        }
        for (size_t r = 0; r < count; ++r) {
            EXPECT_TRUE(seen[r]) << "item " << rows[r].funcId << " is no item";
        }
    }
};

// What a new user starts from on a printer just installed: the devmode the
// driver fills in, the device data read with nothing stored, and the user's
// own settings record. Every item is held: the rows give each value that is
// not zero or empty with why it is that value, every other item must be
// zero or empty. A default changed by one value, in the model's data file or
// in the item catalogue, fails here by its row.
TEST_F(FreshInstall, ANewUserStartsFromTheseDefaults) {
    DRVDEVMODEEX dm;
    DEVDATA dd;
    std::memset(&dm, 0xA5, sizeof dm);
    std::memset(&dd, 0xA5, sizeof dd);
    ASSERT_TRUE(ddd_FillDefaults(set_, &dm, nullptr, kPrinter));
    ASSERT_TRUE(prn_ReadDeviceData(printer_, &dd, set_));
    ExpectItems(false, kDevmode, std::size(kDevmode), &dm, &dd);
    ExpectItems(true, kDeviceData, std::size(kDeviceData), &dm, &dd);
    // The stamp font of the devmode is the default stamp font, and item 358
    // names its face.
    LOGFONTW font = {};
    ASSERT_TRUE(stamp_LoadDefaultFont(&font));
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR v = 0;
    ASSERT_EQ(item_GetValue(357, &dm, &dd, &type, &size, &v), ITEM_OK);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(v), &font, sizeof font), 0);
    ASSERT_EQ(item_GetValue(358, &dm, &dd, &type, &size, &v), ITEM_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(v)), std::u16string(font.lfFaceName));

    // The user's record holds its defaults field by field: texts empty but
    // the user names, which start as the resource file's default text; the
    // second accounting mode's keep flag and masks on; every other field
    // zero. The header is the caller's.
    USERSETTINGINFO record;
    std::memset(&record, 0, sizeof record);
    ASSERT_TRUE(usr_Load(printer_, set_, &record, 0, FALSE));
    struct Field {
        WORD funcId;
        WORD offset;
        const char16_t* text; // a text field's default
        BYTE number;          // a number field's
        const char* why;
    };
    const Field fields[] = {
        {5150, 432, u"Guest", 0, "the user name starts as the default text"},
        {5169, 628, nullptr, 1, "the second mode keeps the sign-in values"},
        {5171, 632, nullptr, 1, "and shows its user fields masked"},
        {5173, 636, nullptr, 1, "and its account masked"},
        {5174, 642, u"Guest", 0, "the sign-in user name starts as the default text"},
    };
    std::vector<BYTE> expected(USERSETTINGINFO_SIZE, 0);
    for (const Field& f : fields) {
        if (f.text) {
            for (size_t i = 0; f.text[i]; ++i) {
                expected[f.offset + 2 * i] = BYTE(f.text[i]);
                expected[f.offset + 2 * i + 1] = BYTE(f.text[i] >> 8);
            }
        } else {
            expected[f.offset] = f.number;
        }
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(&record);
    for (size_t at = 0; at < USERSETTINGINFO_SIZE; ++at) {
        if (bytes[at] != expected[at]) {
            const Field* f = nullptr;
            for (const Field& c : fields) {
                f = c.offset <= at && at < c.offset + 66u ? &c : f;
            }
            ADD_FAILURE() << "byte " << at << " of the user's record is " << int(bytes[at])
                          << ", not " << int(expected[at])
                          << (f ? std::string(": ") + f->why : std::string(": no default of its own"));
        }
    }
}

} // namespace
