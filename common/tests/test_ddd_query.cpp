// Item and record queries and the item tables on the generated models.
#include "sandbox.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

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
    DDDQVALUE value = ddd_NumberValue(262);
    WORD key = 0, type = 0;
    ddd_MapItemToRecord(&key, &type, &value, FUNCID_CUR_PAPER);
    EXPECT_EQ(type, 10);
    EXPECT_EQ(key, 262);
    ddd_MapItemToRecord(&key, &type, nullptr, FUNCID_CUR_SOURCE);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(key, 0);
}

TEST(DddItems, ItemTables) {
    const WORD counts[12] = {80, 32, 77, 214, 23, 45, 34, 36, 27, 24, 95, 82};
    for (WORD g = 0; g < 12; ++g) {
        WORD count = 0, kind = 0;
        const ITEMDESC* items = nullptr;
        ASSERT_TRUE(ddd_FindItemTable(g, &count, &kind, &items));
        EXPECT_EQ(count, counts[g]) << "group " << g;
    }
    WORD count = 0, kind = 0;
    const ITEMDESC* items = nullptr;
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
    DDDQVALUE a3 = ddd_NumberValue(8);
    DDDREC_PAPER* paper = ddd_GetPaperRecord(set_, 8, &a3, nullptr);
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->size.cx, 2970);
    EXPECT_EQ(std::u16string(paper->name), u"A3");
    ddd_ReleaseRecord(&paper->hdr);
    WORD w = 0, h = 0, mw = 0, mh = 0, status = 0;
    EXPECT_TRUE(ddd_GetDefaultPaperSizes(set_, 8, &w, &h, &mw, &mh, &status));
    EXPECT_EQ(w, 2100);
    EXPECT_EQ(h, 2970);
    DDDQVALUE bogus = ddd_NumberValue(77);
    EXPECT_FALSE(ddd_GetPaperSizes(set_, 8, &bogus, &w, &h, nullptr, nullptr, &status));
    EXPECT_EQ(status, DDD_STATUS_NOTFOUND);
    EXPECT_TRUE(ddd_CheckItemValue(set_, 13, &a3) == FALSE);
    DDDQVALUE tray2 = ddd_NumberValue(3);
    EXPECT_TRUE(ddd_CheckItemValue(set_, 13, &tray2));
}

TEST_F(DddQuery, QueriesOnTheOldModel) {
    DDDFILE* m = old_->main;
    // Option by value: 16-bit 9 among 8, 9, 11 is the second option.
    void* rec = nullptr;
    WORD type = 0;
    DDDQVALUE nine = ddd_NumberValue(9);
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
    ASSERT_EQ(ddd_GetItemOption(DDD_READ_FULL, m, old_->chained, FUNCID_CUR_PAPER, 2, &type, &r),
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
    // A float default is a number in the slot, like the other scalars.
    WORD defType = 0;
    DWORD defSize = 0;
    ULONG_PTR defValue = 0;
    ASSERT_EQ(ddd_GetItemDefaultEx(old_, 300, &defType, &defSize, &defValue), ITEMDEF_FOUND);
    EXPECT_EQ(defType, ITEMTYPE_FLOAT);
    EXPECT_EQ(defSize, 4u);
    float half = 0;
    DWORD bits = static_cast<DWORD>(defValue);
    std::memcpy(&half, &bits, 4);
    EXPECT_EQ(half, 0.5f);
    ddd_FreeItemDefault(300, &defValue, defType);
    // A name that is empty is an error for the item-name query.
    LPWSTR itemName = nullptr;
    EXPECT_EQ(ddd_GetItemName(m, old_->chained, 8, &nine, &itemName), DDD_ERR_ARG);
    DDDQVALUE eleven = ddd_NumberValue(11);
    ASSERT_EQ(ddd_GetItemName(m, old_->chained, 8, &eleven, &itemName), DDD_OK);
    EXPECT_EQ(std::u16string(itemName), u"abc");
    GlobalFree(itemName);
}

// Query values are 32-bit slots or texts; each option compares by its own
// value type, and a text never matches a number nor a number a text.
TEST_F(DddQuery, OptionByValueComparesByTheOptionsType) {
    auto bits = [](float f) {
        DWORD d = 0;
        std::memcpy(&d, &f, 4);
        return d;
    };
    struct Case {
        WORD funcId;
        DDDQVALUE value;
        const char16_t* option; // null: no option matches
    } cases[] = {
        {8, ddd_NumberValue(11), u"abc"},                // 16-bit options 8, 9, 11
        {8, ddd_TextValue(u"abc"), nullptr},             // a text is no paper code
        {4130, ddd_TextValue(u"hello"), u"Text"},        // text options
        {4130, ddd_TextValue(u"Hello"), nullptr},        // compared exactly
        {4130, ddd_NumberValue(u'h'), nullptr},          // a number is no text
        {4130, ddd_TextValue(nullptr), nullptr},         // a missing text matches nothing
        {274, ddd_NumberValue(DWORD(-5)), u"minus"},     // 32-bit
        {274, ddd_NumberValue(0xFFFB), nullptr},         // all 32 bits count
        {300, ddd_NumberValue(bits(0.5f)), u"half"},     // a float
        {300, ddd_NumberValue(bits(0.5f) + 1), nullptr}, // the next float up
        {301, ddd_NumberValue(1234), u"b"},              // type 9 matches any value
        {4103, ddd_NumberValue(1), u"Flag"},             // type 1 held as 0 or 1
        {4103, ddd_TextValue(u"Flag"), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.funcId);
        LPWSTR name = nullptr;
        int err = ddd_GetItemName(old_->main, old_->chained, c.funcId, &c.value, &name);
        if (c.option) {
            ASSERT_EQ(err, DDD_OK);
            EXPECT_EQ(std::u16string(name), c.option);
        } else {
            EXPECT_EQ(err, DDD_ERR_NOTFOUND);
            EXPECT_EQ(name, nullptr);
        }
        GlobalFree(name);
    }
}

// The user-defined paper sizes default to A4's, looked up by the paper code
// 9 as a 32-bit slot: models whose paper options hold 32-bit values or
// texts are read within their values (a 16-bit code was read as 32 bits, or
// as a string).
TEST(DddItems, PaperLookupsOnWideAndTextPaperOptions) {
    struct Case {
        const char* model;
        int customDefault; // ITEMDEF_* of item 5889
        ULONG_PTR width;
    } cases[] = {{"WIDEPAPER", ITEMDEF_FOUND, 2100}, {"TEXTPAPER", ITEMDEF_FAILED, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        DDDSET* set = OpenModel(c.model, std::string(c.model) + ".DDD");
        ASSERT_NE(set, nullptr);
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(ddd_GetItemDefaultEx(set, 5889, &type, &size, &value), c.customDefault);
        EXPECT_EQ(value, c.width);
        // The default paper, queried by the default's own type, is A4 in both.
        WORD w = 0, h = 0;
        EXPECT_TRUE(ddd_GetDefaultPaperSizes(set, 8, &w, &h, nullptr, nullptr, nullptr));
        EXPECT_EQ(w, 2100);
        EXPECT_EQ(h, 2970);
        LPWSTR name = ddd_GetDefaultPaperName(set, 8, nullptr);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(std::u16string(name), u"A4");
        GlobalFree(name);
        ddd_Close(set);
    }
}

// An option's name and value are copied whole or not at all: a copy that
// cannot be made fails the call and hands out nothing.
TEST_F(DddQuery, OptionDataFailsWhenACopyFails) {
    uint64_t before = vast::testing::AllocationCount();
    LPWSTR name = nullptr;
    void* value = nullptr;
    BYTE type = 0;
    ASSERT_EQ(ddd_GetItemOptionData(old_->main, old_->chained, 8, 3, &name, &value, &type), DDD_OK);
    uint64_t allocations = vast::testing::AllocationCount() - before;
    GlobalFree(name);
    GlobalFree(value);
    for (uint64_t n = 1; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        vast::testing::FailNthAllocation(n);
        int err = ddd_GetItemOptionData(old_->main, old_->chained, 8, 3, &name, &value, &type);
        vast::testing::ClearAllocationFailure();
        if (err == DDD_OK) {
            ASSERT_NE(name, nullptr);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(std::u16string(name), u"abc");
            EXPECT_EQ(*static_cast<WORD*>(value), 11);
        } else {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(value, nullptr);
        }
        GlobalFree(name);
        GlobalFree(value);
    }
}

TEST(DddItems, QueryValueOfAnItemValue) {
    struct Case {
        WORD type;
        ULONG_PTR slot;
        DWORD number;
    } cases[] = {
        {2, ULONG_PTR(-2), 0xFFFE},  {3, 0x12345678, 0x5678},        {8, 0x1FF, 0xFF},
        {1, 0x80000001, 0x80000001}, {5, ULONG_PTR(-1), 0xFFFFFFFF}, {10, 0x1234, 0x1234},
    };
    for (const Case& c : cases) {
        DDDQVALUE q = ddd_ItemQueryValue(c.type, c.slot);
        EXPECT_FALSE(q.isText) << c.type;
        EXPECT_EQ(q.number, c.number) << c.type;
    }
    LPCWSTR text = u"A4";
    DDDQVALUE q = ddd_ItemQueryValue(6, reinterpret_cast<ULONG_PTR>(text));
    EXPECT_TRUE(q.isText);
    EXPECT_EQ(q.text, text);
}

// Value checks of the built-in handlers (full check 2, quick check 16), as a
// truth table; an operation outside a handler's mask answers 0.
TEST_F(DddQuery, HandlerChecks) {
    struct Case {
        WORD funcId;
        DWORD op;
        LONG value;
        int valid;
    } cases[] = {
        {2, HDL_OP_CHECK, 0x401, 1},  {2, HDL_OP_CHECK, 0x400, 0},
        {4, HDL_OP_CHECK, 220, 1},    {4, HDL_OP_CHECK, 1576, 1},
        {4, HDL_OP_CHECK, 212, 1},    {4, HDL_OP_CHECK, 221, 0},
        {5, HDL_OP_CHECK, 1356, 1},   {5, HDL_OP_CHECK, 5356, 1},
        {5, HDL_OP_CHECK, 0, 0},      {7, HDL_OP_QUICK, 2, 1},
        {7, HDL_OP_CHECK, 3, 0},      {11, HDL_OP_CHECK, 1, 1},
        {11, HDL_OP_CHECK, -1, 0},    {12, HDL_OP_CHECK, 1, 1},
        {12, HDL_OP_CHECK, 999, 1},   {12, HDL_OP_CHECK, 1000, 0},
        {12, HDL_OP_CHECK, 0, 0},     {12, HDL_OP_CHECK, -1, 0}, // unsigned: 65535
        {12, HDL_OP_QUICK, 1000, 1},  {12, HDL_OP_QUICK, 0, 0},
        {13, HDL_OP_CHECK, 3, 1},     {13, HDL_OP_CHECK, 8, 0}, // no source 8 in the file
        {13, HDL_OP_QUICK, 8, 1},     {15, HDL_OP_CHECK, 2, 1},
        {15, HDL_OP_QUICK, 3, 0},     {16, HDL_OP_QUICK, 3, 1},
        {16, HDL_OP_QUICK, 4, 0},     {16, HDL_OP_CHECK, 2, 0}, // not in the mask
        {17, HDL_OP_CHECK, 4, 1},     {17, HDL_OP_CHECK, 5, 0},
        {18, HDL_OP_CHECK, 0, 1},     {18, HDL_OP_CHECK, 2, 0},
        {24, HDL_OP_CHECK, 7, 0},     {258, HDL_OP_CHECK, 4096, 1},
        {258, HDL_OP_CHECK, 4095, 0}, {8203, HDL_OP_CHECK, 4096, 1},
    };
    for (const Case& c : cases) {
        ITEMVALUE ctx = {};
        ctx.check = &c.value;
        EXPECT_EQ(hdl_Call(set_, c.op, c.funcId, &ctx), c.valid)
            << c.funcId << " op " << c.op << " value " << c.value;
    }
    // Without a value nothing passes, not even the data-file lookup of 13.
    for (WORD funcId : {2, 4, 12, 13, 258}) {
        ITEMVALUE ctx = {};
        EXPECT_EQ(hdl_Call(set_, HDL_OP_CHECK, funcId, &ctx), 0) << funcId;
    }
    // The model name is valid only as the header gives it.
    ITEMVALUE ctx = {};
    ctx.check = u"TQ-X8050";
    EXPECT_EQ(hdl_Call(set_, HDL_OP_CHECK, 259, &ctx), 1);
    ctx.check = u"TQ-X8051";
    EXPECT_EQ(hdl_Call(set_, HDL_OP_CHECK, 259, &ctx), 0);
}

// Control descriptions (operation 4) and their entries (operation 8): the
// copies range, and the name lists the caller hands in.
TEST_F(DddQuery, HandlerDescriptionsAndEntries) {
    WCHAR name[64];
    WORD type = 0, count = 0;
    ULONG_PTR value = 0;
    auto context = [&](LPCWSTR table, WORD names) {
        ITEMVALUE c = {};
        std::memset(name, 0, sizeof(name));
        c.name = name;
        c.nameChars = 64;
        c.entryType = &type;
        c.entryCount = &count;
        c.entryValue = &value;
        c.nameTable = table;
        c.nameCount = names;
        return c;
    };
    ITEMVALUE c = context(nullptr, 0);
    ASSERT_EQ(hdl_Call(set_, HDL_OP_DESCRIBE, 12, &c), 1);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(count, 3);
    const ULONG_PTR copies[3] = {1, 999, 1}; // minimum, the table 4 maximum, third value
    for (int selector = 0; selector < 3; ++selector) {
        c.selector = selector;
        ASSERT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 12, &c), 1);
        EXPECT_EQ(value, copies[selector]) << selector;
    }

    const char16_t names[] = u"First\0Second\0";
    // 298: entry 0 is a resource string, entry n the n-th name of the list.
    c = context(names, 2);
    ASSERT_EQ(hdl_Call(set_, HDL_OP_DESCRIBE, 298, &c), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(count, 3);
    c.entryIndex = 2;
    ASSERT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 298, &c), 1);
    EXPECT_EQ(std::u16string(name), u"Second");
    c.entryIndex = 3;
    EXPECT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 298, &c), 0);
    // 305 and 358: entry n is the n-th name; nothing to describe without names.
    for (WORD funcId : {305, 358}) {
        c = context(names, 2);
        ASSERT_EQ(hdl_Call(set_, HDL_OP_DESCRIBE, funcId, &c), 1) << funcId;
        EXPECT_EQ(count, 2);
        c.entryIndex = 0;
        ASSERT_EQ(hdl_Call(set_, HDL_OP_ENTRY, funcId, &c), 1);
        EXPECT_EQ(std::u16string(name), u"First");
        c.entryIndex = 2;
        EXPECT_EQ(hdl_Call(set_, HDL_OP_ENTRY, funcId, &c), 0);
        c = context(nullptr, 0);
        EXPECT_EQ(hdl_Call(set_, HDL_OP_DESCRIBE, funcId, &c), 0) << funcId;
    }
}

namespace {

class DmFields : public vast::testing::SandboxTest {};

} // namespace

// The public dmFields mask by operating-system class, device byte (table 7:
// 0 in the default model, 1 in the old one) and request.
TEST_F(DmFields, SupportedFieldsByClassDeviceByteAndRequest) {
    DDDSET* current = OpenModel("TQ-X8050", "CVX8050.DDD");
    DDDSET* old = OpenModel("OLD256", "OLD256.DDD");
    ASSERT_NE(current, nullptr);
    ASSERT_NE(old, nullptr);
    struct Case {
        DWORD platform, major, minor; // the Windows version
        bool deviceByte;
        DWORD request;
        DWORD mask;
    } cases[] = {
        {2, 5, 1, false, 1, 0x1FF13}, {2, 5, 1, true, 1, 0x781FF13}, // class 514
        {2, 5, 1, false, 2, 0x1FF13}, {2, 5, 1, true, 2, 0x781FF13},
        {2, 5, 1, false, 4, 0},       {2, 5, 1, true, 4, 0x7800000},
        {1, 4, 0, false, 1, 0xFF13},  {1, 4, 0, true, 1, 0xFF13},  // class 257
        {1, 4, 10, false, 1, 0xFF13},                              // class 258
        {2, 4, 0, false, 1, 0x1FF13}, {2, 4, 0, true, 1, 0x1FF13}, // class 513
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.platform) + " " + std::to_string(c.major) + "." +
                     std::to_string(c.minor) + " byte " + std::to_string(c.deviceByte) +
                     " request " + std::to_string(c.request));
        vast::testing::WindowsVersion v;
        v.platformId = c.platform;
        v.major = c.major;
        v.minor = c.minor;
        vast::testing::SetWindowsVersion(v);
        DWORD mask = 0xDEAD;
        ASSERT_TRUE(dm_GetSupportedFields(c.deviceByte ? old : current, &mask, c.request));
        EXPECT_EQ(mask, c.mask);
    }
    // Classes without a column: NT before 4, and a failed version query.
    vast::testing::WindowsVersion nt3;
    nt3.major = 3;
    vast::testing::SetWindowsVersion(nt3);
    DWORD mask = 0;
    EXPECT_FALSE(dm_GetSupportedFields(current, &mask, 1));
    vast::testing::SetWindowsVersion(vast::testing::WindowsVersion{});
    vast::testing::SetVersionQueryFails(true);
    EXPECT_FALSE(dm_GetSupportedFields(current, &mask, 1));
    vast::testing::SetVersionQueryFails(false);
    // FUNCID_FIELDS takes the request-1 mask as its default.
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    ASSERT_EQ(ddd_GetItemDefaultEx(old, 6, &type, &size, &value), ITEMDEF_FOUND);
    EXPECT_EQ(type, 5);
    EXPECT_EQ(value, 0x781FF13u);
    ddd_Close(current);
    ddd_Close(old);
}
