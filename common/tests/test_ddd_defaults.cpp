// Filling a devmode and device data with the default model's defaults,
// written and read back through the real item-access library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "common/services/loc.h"
#include "common/services/mod.h"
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
