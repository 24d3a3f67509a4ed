// The item layout table's type, offset and size fields against the item
// library: a value written through the library is found at the entry's
// offset from its group's base, in the entry's size.
#include <gtest/gtest.h>

#include <cstring>

#include "../../common/tests/printer_fixture.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

class ItemLayout : public vast::testing::SettingsTest {
  protected:
    // The group and layout entry of a FuncID, found by walking the table.
    bool Find(WORD funcId, DWORD* group, ITEMLAYOUT* layout) {
        for (DWORD g = 0; g < 12; ++g) {
            for (DWORD n = 0; item_GetGroupEntry(g, n, layout); ++n) {
                if (layout->funcId == funcId) {
                    *group = g;
                    return true;
                }
            }
        }
        return false;
    }
    BYTE* Base(DWORD group) {
        DWORD base = 9;
        EXPECT_TRUE(item_GetGroupBase(group, &base));
        return base == 0   ? reinterpret_cast<BYTE*>(&dm_)
               : base == 1 ? reinterpret_cast<BYTE*>(&dm_) + DRVDEVMODE_SIZE
                           : reinterpret_cast<BYTE*>(&dd_);
    }
};

TEST_F(ItemLayout, EntriesAgreeWithTheItemLibrary) {
    struct Case {
        WORD funcId;
        WORD type, offset, size; // the table's telling entries, 0 where ours
        DWORD value;             // a number to write; texts get one of their own
    };
    const Case cases[] = {
        {257, 3, 220, 2, 0},    {258, 3, 222, 2, 0},         {259, 6, 224, 64, 0},
        {1, 6, 0, 64, 0},       {6, 5, 72, 4, 0x1234567},    {8, 0, 0, 0, 0x8765},
        {260, 0, 0, 0, 0x5A},   {329, 0, 0, 0, 0},           {1281, 0, 0, 0, 0x7B5E2A10},
        {1824, 0, 0, 0, 0x123}, {1855, 0, 0, 0, 0xFEDCBA98}, {1863, 0, 0, 0, 2100},
        {4129, 0, 0, 0, 77777}, {4609, 0, 0, 0, 4},          {5121, 0, 0, 0, 0},
        {5929, 0, 0, 0, 0},     {6145, 0, 0, 0, 275},        {6298, 0, 0, 0, 0xBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.funcId);
        DWORD group = 0;
        ITEMLAYOUT layout{};
        ASSERT_TRUE(Find(c.funcId, &group, &layout));
        if (c.type) {
            EXPECT_EQ(layout.type, c.type);
            EXPECT_EQ(layout.offset, c.offset);
            EXPECT_EQ(layout.size, c.size);
        }
        EXPECT_EQ(layout.reserved1[0] | layout.reserved1[1] | layout.reserved2 | layout.reserved3,
                  0);
        BYTE* field = Base(group) + layout.offset;
        const bool text = layout.type == ITEMTYPE_STRING;
        if (text) {
            const char16_t name[] = u"Layout";
            const char16_t* p = name;
            ASSERT_EQ(item_SetValue(c.funcId, &dm_, &dd_, 6, sizeof name, &p), ITEM_OK);
        } else {
            BYTE bytes[4];
            vast::store_le32(bytes, c.value);
            ASSERT_EQ(item_SetValue(c.funcId, &dm_, &dd_, layout.type, layout.size, bytes),
                      ITEM_OK);
        }
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        ASSERT_EQ(item_GetValue(c.funcId, &dm_, &dd_, &type, &size, &value), ITEM_OK);
        EXPECT_EQ(type, layout.type);
        EXPECT_EQ(size, layout.size);
        if (text) {
            // A text is handed out in place: at the entry's offset.
            EXPECT_EQ(reinterpret_cast<BYTE*>(value), field);
            EXPECT_EQ(field[0], BYTE('L')); // wide or, for an ANSI text, narrow
        } else {
            DWORD stored = 0;
            std::memcpy(&stored, field, layout.size);
            const DWORD mask = layout.size == 4 ? 0xFFFFFFFF : (1u << (8 * layout.size)) - 1;
            EXPECT_EQ(stored, c.value & mask);
            EXPECT_EQ(DWORD(value) & mask, c.value & mask);
        }
    }
    ITEMLAYOUT layout{};
    layout.funcId = 9;
    EXPECT_FALSE(item_GetGroupEntry(12, 0, &layout));
    EXPECT_EQ(layout.funcId, 0);
    EXPECT_FALSE(item_GetGroupEntry(0, 45, &layout));
    EXPECT_FALSE(item_GetLayout(30000, &layout));
    EXPECT_FALSE(item_GetGroupEntry(0, 0, nullptr));
}

} // namespace
