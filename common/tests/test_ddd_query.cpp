// Item and record queries and the item tables on the generated models.
#include "sandbox.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "common/ddd.h"
#include "common/ddd_item.h"
#include "vast/host.h"

namespace fs = std::filesystem;

namespace {


DDDSET* OpenModel(const std::string& dir, const std::string& file) {
    fs::path p = std::filesystem::path(vast::testing::BinaryDir()) / "models" / dir / file;
    return ddd_OpenPath(vast::Utf8ToUtf16(p.string()).c_str());
}

class DddQuery : public ::testing::Test {
  protected:
    void SetUp() override {
        set_ = OpenModel("TQ-X8050", "CVX8050.DDD");
        old_ = OpenModel("OLD256", "OLD256.DDD");
        ASSERT_NE(set_, nullptr);
        ASSERT_NE(old_, nullptr);
    }
    void TearDown() override {
        ddd_Close(set_);
        ddd_Close(old_);
    }
    DDDSET* set_ = nullptr;
    DDDSET* old_ = nullptr;
};

} // namespace

TEST(DddItems, MapItemToRecord) {
    struct Case {
        WORD funcId;
        WORD type, key;
    } cases[] = {{276, 4, 274},   {281, 4, 278}, {285, 4, 282}, {4129, 4, 4129}, {4130, 3, 4130},
                 {4368, 3, 4368}, {259, 1, 259}, {8, 4, 8},     {8205, 4, 8205}};
    for (const Case& c : cases) {
        WORD key = 0, type = 0;
        ddd_MapItemToRecord(&key, &type, nullptr, c.funcId);
        EXPECT_EQ(type, c.type) << c.funcId;
        EXPECT_EQ(key, c.key) << c.funcId;
    }
    WORD value = 262, key = 0, type = 0;
    ddd_MapItemToRecord(&key, &type, &value, FUNCID_DDD_PAPER);
    EXPECT_EQ(type, 10);
    EXPECT_EQ(key, 262);
    ddd_MapItemToRecord(&key, &type, nullptr, FUNCID_DDD_SOURCE);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(key, 0);
}

TEST(DddItems, ItemTables) {
    const WORD counts[12] = {80, 32, 77, 214, 23, 45, 34, 36, 27, 24, 95, 82};
    for (WORD g = 0; g < 12; ++g) {
        WORD count = 0, kind = 0;
        const ITEMENTRY* items = nullptr;
        ASSERT_TRUE(ddd_FindItemTable(g, &count, &kind, &items));
        EXPECT_EQ(count, counts[g]) << "group " << g;
    }
    WORD count = 0, kind = 0;
    const ITEMENTRY* items = nullptr;
    ddd_FindItemTable(3, &count, &kind, &items);
    EXPECT_EQ(kind, ITEMGROUP_DEVDATA);
    EXPECT_EQ(items[0].funcId, 8201);
    EXPECT_EQ(items[7].funcId, 6145);
    EXPECT_EQ(ddd_FindItemEntry(20), nullptr);
    EXPECT_EQ(ddd_FindItemEntry(289), nullptr);
    ASSERT_NE(ddd_FindItemEntry(8202), nullptr);
    EXPECT_FALSE(ddd_FindItemTable(12, &count, &kind, &items));
}

TEST(DddItems, ConstantDefaultsNeedNoDataFile) {
    struct Case {
        WORD funcId;
        WORD type;
        ULONG_PTR value;
    } cases[] = {{8202, 3, 5432}, {8204, 3, 21048}, {3, 3, 21048}, {439, 8, 0}, {258, 3, 4096},
                 {12, 2, 1},      {2, 3, 0x401},    {4, 3, 220},   {5, 3, 1356}};
    for (const Case& c : cases) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 99;
        EXPECT_EQ(ddd_GetItemDefaultEx(nullptr, c.funcId, &type, &size, &value), ITEMDEF_FOUND)
            << c.funcId;
        EXPECT_EQ(type, c.type) << c.funcId;
        EXPECT_EQ(value, c.value) << c.funcId;
    }
}

TEST(DddItems, TypeHelpers) {
    int16_t a = -2, b = 3;
    EXPECT_EQ(item_CompareByType(2, &a, &b), -1);
    uint16_t ua = 0xFFFE, ub = 3;
    EXPECT_EQ(item_CompareByType(3, &ua, &ub), 1);
    float f = 1;
    EXPECT_EQ(item_CompareByType(7, &f, &f), 2);
    LPCWSTR s1 = u"abc";
    LPCWSTR s2 = u"abd";
    EXPECT_EQ(item_CompareByType(6, &s1, &s2), -1);
    LPCWSTR none = nullptr;
    EXPECT_EQ(item_CompareByType(6, &s1, &none), 2);
    EXPECT_EQ(item_GetTypeSize(6, 0xFFFFFFFFu, &s1), 8u);
    EXPECT_EQ(item_GetTypeSize(9, 0, nullptr), 92u);
    EXPECT_FALSE(item_CopyByType(7, &f, &f));
}

TEST_F(DddQuery, DefaultsAndOptionsOfTheDefaultModel) {
    // Data-file defaults (ddd_GetItemDefault) of items the job set-up rejects
    // when out of range.
    struct Case {
        WORD funcId;
        BYTE type;
        ULONG_PTR value;
    } cases[] = {{8, 2, 9},  {7, 2, 1},     {16, 2, 1},           {295, 3, 1}, {270, 3, 2},
                 {13, 2, 7}, {262, 3, 267}, {8205, 5, 0x3000000}, {4355, 8, 1}};
    for (const Case& c : cases) {
        ULONG_PTR slot = 0;
        BYTE type = 0;
        ASSERT_TRUE(ddd_GetDefaultValue(set_, c.funcId, &slot, &type)) << c.funcId;
        EXPECT_EQ(type, c.type) << c.funcId;
        EXPECT_EQ(slot, c.value) << c.funcId;
    }
    // Handlers built on the data file: paper length and width of A4, the form
    // name, the colour default from 270 and 345.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(ddd_GetItemDefaultEx(set_, 9, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(value, 2970u);
    ASSERT_EQ(ddd_GetItemDefaultEx(set_, 10, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(value, 2100u);
    ASSERT_EQ(ddd_GetItemDefaultEx(set_, 15, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(ddd_GetItemDefaultEx(set_, 19, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(std::u16string(reinterpret_cast<LPCWSTR>(value)), u"A4");
    ddd_FreeItemDefault(19, &value, type);
    // An item without a record: status 2.
    EXPECT_EQ(ddd_GetItemDefaultEx(set_, 4097, &type, &size, &value), ITEMDEF_NORECORD);

    // The option whose value is 8 (A3) and its linked paper.
    WORD a3 = 8;
    DDDREC_PAPER* paper = ddd_GetPaperRecord(set_, 8, &a3, nullptr);
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->size.cx, 2970);
    EXPECT_EQ(std::u16string(paper->name), u"A3");
    ddd_ReleaseRecord(&paper->hdr);
    WORD w = 0, h = 0, mw = 0, mh = 0, status = 0;
    EXPECT_TRUE(ddd_GetDefaultPaperSizes(set_, 8, &w, &h, &mw, &mh, &status));
    EXPECT_EQ(w, 2100);
    EXPECT_EQ(h, 2970);
    WORD bogus = 77;
    EXPECT_FALSE(ddd_GetPaperSizes(set_, 8, &bogus, &w, &h, nullptr, nullptr, &status));
    EXPECT_EQ(status, DDD_STATUS_NOTFOUND);
    EXPECT_TRUE(ddd_CheckItemValue(set_, 13, &a3) == FALSE);
    WORD tray2 = 3;
    EXPECT_TRUE(ddd_CheckItemValue(set_, 13, &tray2));
}

TEST_F(DddQuery, QueriesOnTheOldModel) {
    DDDFILE* m = old_->main;
    // Option by value: 16-bit 9 among 8, 9, 11 is the second option.
    void* rec = nullptr;
    WORD type = 0;
    WORD nine = 9;
    ASSERT_EQ(ddd_GetItemRecord(DDD_READ_FULL, m, old_->chained, 8, &nine, &type, &rec), DDD_OK);
    EXPECT_EQ(type, 14);
    EXPECT_EQ(static_cast<DDDREC*>(rec)->key, 2);
    ddd_FreeRecord(&rec, -1);
    // The model name instead of a record.
    ASSERT_EQ(ddd_GetItemRecord(DDD_READ_FULL, m, old_->chained, 259, nullptr, &type, &rec),
              DDD_OK);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(rec)), u"Model X-1/B");
    ddd_FreeRecord(&rec, 0);
    // The second paper record by pseudo FuncID.
    DDDREC* r = nullptr;
    ASSERT_EQ(ddd_GetItemOption(DDD_READ_FULL, m, old_->chained, FUNCID_DDD_PAPER, 2, &type, &r),
              DDD_OK);
    EXPECT_EQ(r->key, 9);
    ddd_ReleaseRecord(r);
    // Option mask: table 12 holds bit 6.
    EXPECT_EQ(ddd_TestOptionMask(m, old_->chained, 4103), 0);
    EXPECT_EQ(ddd_TestOptionMask(m, old_->chained, 4135), 0);
    EXPECT_EQ(ddd_TestOptionMask(m, old_->chained, 4104), 1);
    EXPECT_EQ(ddd_TestOptionMask(m, old_->chained, 300), 1);
    // Full paper size from printable area and margins.
    WORD w = 0, h = 0;
    ASSERT_TRUE(hdl_GetPaperPrintArea(old_, 8, &w, &h, nullptr, nullptr));
    EXPECT_EQ(w, 2099);
    EXPECT_EQ(h, 2970);
    // Extra data of an option: name, value and the type 18 blob.
    DDDREC_ITEMX* x = nullptr;
    ASSERT_TRUE(ddd_GetOptionByIndex(old_, 8, 2, &x));
    const void* value = nullptr;
    const DDDREC_BLOB* blob = nullptr;
    BYTE vtype = 0;
    LPCWSTR name = nullptr;
    ASSERT_TRUE(ddd_GetOptionFields(x, &value, &name, &vtype, &blob));
    EXPECT_EQ(vtype, 2);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->size, 4);
    EXPECT_EQ(blob->data[0], 0xDE);
    ddd_FreeOption(x);
    // A name that is empty is an error for the item-name query.
    LPWSTR itemName = nullptr;
    EXPECT_EQ(ddd_GetItemName(m, old_->chained, 8, &nine, &itemName), DDD_ERR_ARG);
    WORD eleven = 11;
    ASSERT_EQ(ddd_GetItemName(m, old_->chained, 8, &eleven, &itemName), DDD_OK);
    EXPECT_EQ(std::u16string(itemName), u"abc");
    GlobalFree(itemName);
}
