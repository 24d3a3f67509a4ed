// Option lists of settings built from a generated model's data file and
// from item handlers, read back through the accessors; the typed-value
// readers the lists use.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/config/ddd_modelcfg.h"
#include "common/ddd/ddd_lists.h"
#include "common/ddd/paper.h"
#include "common/printer/stamp.h"
#include "common/services/res.h"
#include "ui/devmode/dm_paper.h"
#include "ui/stamps/stamps.h"
#include "common/items/ddd_item.h"
#include "ui/devmode/opt_list.h"
#include "vast/bytes.h"
#include "vast/host.h"

namespace {

class OptList : public vast::testing::PrinterTest {
  protected:
    std::string Model() const override { return "OPTS"; }
    std::u16string DataFile() const override { return u"OPTS.DDD"; }
    OPTLIST* Make(WORD funcId) {
        WORD status = 0;
        return opt_Create(set_, funcId, nullptr, &status);
    }
};

std::u16string Text(LPCWSTR s) {
    return s ? std::u16string(s) : u"(null)";
}

TEST_F(OptList, DataFileListReadsBackWithItsIcon) {
    OPTLIST* list = Make(13);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->funcId, 13);
    EXPECT_EQ(Text(opt_GetName(list)), u"Paper Source");
    EXPECT_EQ(opt_GetType(list), OPTKIND_LIST);
    EXPECT_EQ(list->valueType, 2);
    ASSERT_EQ(opt_GetCount(list), 3);
    const WORD values[] = {7, 1, 2};
    const char16_t* names[] = {u"Auto Select", u"Tray 1", u"Tray 2"};
    for (LONG i = 0; i < 3; ++i) {
        ASSERT_NE(opt_GetItem(list, i), nullptr);
        EXPECT_EQ(opt_GetItem(list, i)->value, values[i]) << i;
        EXPECT_EQ(Text(opt_GetItemName(list, i)), names[i]) << i;
        // Only the second option carries a bitmap; a 1-bit image has no palette.
        EXPECT_EQ(opt_GetItemIcon(list, i) != nullptr, i == 1) << i;
        EXPECT_EQ(opt_GetItemPalette(list, i), nullptr) << i;
    }
    EXPECT_EQ(opt_GetItem(list, -1), nullptr);
    EXPECT_EQ(opt_GetItem(list, 3), nullptr);
    EXPECT_EQ(opt_GetItemName(list, 3), nullptr);
    // By the beginning of the name: the first that begins so.
    EXPECT_EQ(opt_FindItemByName(list, u"Tray"), 1);
    EXPECT_EQ(opt_FindItemByName(list, u"Tray 2"), 2);
    EXPECT_EQ(opt_FindItemByName(list, u""), 0);
    EXPECT_EQ(opt_FindItemByName(list, u"Tray 22"), -1);
    EXPECT_EQ(opt_FindItemByName(list, nullptr), -1);
    opt_SetType(list, OPTKIND_SINGLE);
    EXPECT_EQ(opt_GetType(list), OPTKIND_SINGLE);
    EXPECT_TRUE(opt_Free(list));
}

// The copies are described by their handler as a range: lowest, highest
// and step, so an edit over them reads 1..the model's maximum.
TEST_F(OptList, AHandlerRangeKeepsItsKindAndBounds) {
    OPTLIST* list = Make(12);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(opt_GetType(list), OPTKIND_RANGE);
    ASSERT_EQ(opt_GetCount(list), 3);
    EXPECT_EQ(opt_GetItem(list, 0)->value, 1u);
    EXPECT_EQ(opt_GetItem(list, 1)->value, ULONG_PTR(ddd_GetMaxCopies(set_)));
    EXPECT_EQ(opt_GetItem(list, 2)->value, 1u);
    EXPECT_TRUE(opt_Free(list));
}

TEST_F(OptList, ValuesAreKeptByTheirType) {
    struct Case {
        WORD funcId;
        SHORT type;
        ULONG_PTR first, second;
    };
    for (const Case& c : {Case{14, 5, 39322200, 39322800}, Case{4101, 8, 0, 1}}) {
        OPTLIST* list = Make(c.funcId);
        ASSERT_NE(list, nullptr) << c.funcId;
        EXPECT_EQ(list->valueType, c.type) << c.funcId;
        ASSERT_EQ(opt_GetCount(list), 2) << c.funcId;
        EXPECT_EQ(opt_GetItem(list, 0)->value, c.first) << c.funcId;
        EXPECT_EQ(opt_GetItem(list, 1)->value, c.second) << c.funcId;
        opt_Free(list);
    }
    // A text setting's list is its length range: the longest and the
    // shortest length as numbers, a unit without value; its default (a
    // text, the fourth option) is no entry.
    OPTLIST* list = Make(5129);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(opt_GetType(list), OPTKIND_RANGE6);
    EXPECT_EQ(list->valueType, 6);
    ASSERT_EQ(opt_GetCount(list), 3);
    EXPECT_EQ(opt_GetItem(list, 0)->value, 20u);
    EXPECT_EQ(opt_GetItem(list, 1)->value, 1u);
    EXPECT_EQ(opt_GetItem(list, 2)->value, 0u);
    EXPECT_EQ(Text(opt_GetItemName(list, 1)), u"Operator");
    EXPECT_EQ(Text(opt_GetItemName(list, 2)), u"Bytes");
    opt_Free(list);
}

DDDSET* OpenModel(const char* name, const char* file) {
    const std::string path =
        vast::testing::BinaryDir() + "/models/" + name + "/" + file;
    return ddd_OpenPath(vast::Utf8ToUtf16(path).c_str());
}

// A data-file feature's value type names its list's kind: 32-bit numbers
// (4) a range of lowest, highest and step, texts (6) a range of lengths,
// any other a list of choices. A range feature's further options (the
// default value it points at) are no entries; a range whose bounds are
// texts is no range and builds no list.
TEST_F(OptList, TheFeatureValueTypeNamesTheKind) {
    struct Case {
        const char* model;
        const char* file;
        WORD funcId;
        WORD kind; // 0: no list
        SHORT type;
        std::vector<ULONG_PTR> values;
    } cases[] = {
        {"TQ-X8050", "CVX8050.DDD", 263, OPTKIND_RANGE, 4, {25, 400, 1}},
        {"TQ-X8050", "CVX8050.DDD", 1863, OPTKIND_RANGE, 4, {900, 2970, 1}},
        {"TQ-X8050", "CVX8050.DDD", 1864, OPTKIND_RANGE, 4, {1480, 4318, 1}},
        {"TQ-X8050", "CVX8050.DDD", 7, OPTKIND_LIST, 2, {1, 2}},
        {"WIDEPAPER", "WIDEPAPER.DDD", 8, OPTKIND_LIST, 10, {9, 1}},
        {"WIDEPAPER", "WIDEPAPER.DDD", 13, OPTKIND_LIST, 5, {7, 65537}},
        {"TEXTPAPER", "TEXTPAPER.DDD", 8, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.funcId));
        DDDSET* set = OpenModel(c.model, c.file);
        ASSERT_NE(set, nullptr);
        WORD status = 0;
        OPTLIST* list = opt_Create(set, c.funcId, nullptr, &status);
        if (!c.kind) {
            EXPECT_EQ(list, nullptr);
        } else {
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(opt_GetType(list), c.kind);
            EXPECT_EQ(list->valueType, c.type);
            ASSERT_EQ(opt_GetCount(list), LONG(c.values.size()));
            for (LONG i = 0; i < opt_GetCount(list); ++i) {
                EXPECT_EQ(opt_GetItem(list, i)->value, c.values[size_t(i)]) << i;
            }
        }
        opt_Free(list);
        ddd_Close(set);
    }
}

// A setting whose handler describes it: the copies range asks the handler
// for minimum, maximum and step.
TEST_F(OptList, HandlerListAndUnknownSettings) {
    OPTLIST* list = Make(12);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->valueType, 4);
    ASSERT_EQ(opt_GetCount(list), 3);
    EXPECT_EQ(opt_GetItem(list, 0)->value, 1u);
    EXPECT_EQ(opt_GetItem(list, 1)->value, ddd_GetMaxCopies(set_));
    EXPECT_EQ(opt_GetItem(list, 2)->value, 1u);
    opt_Free(list);
    // Neither a handler nor a data-file record: no list.
    EXPECT_EQ(Make(4321), nullptr);
    WORD status = 0;
    EXPECT_EQ(opt_Create(nullptr, 13, nullptr, &status), nullptr);
}

TEST(OptAccessors, TolerateANullList) {
    EXPECT_EQ(opt_GetName(nullptr), nullptr);
    EXPECT_EQ(opt_GetType(nullptr), 0);
    opt_SetType(nullptr, 2);
    EXPECT_EQ(opt_GetCount(nullptr), -1);
    EXPECT_EQ(opt_GetItem(nullptr, 0), nullptr);
    EXPECT_EQ(opt_GetItemName(nullptr, 0), nullptr);
    EXPECT_EQ(opt_GetItemIcon(nullptr, 0), nullptr);
    EXPECT_EQ(opt_GetItemPalette(nullptr, 0), nullptr);
    EXPECT_EQ(opt_FindItemByName(nullptr, u"A"), -1);
    EXPECT_TRUE(opt_Free(nullptr));
    EXPECT_FALSE(opt_FillItems(nullptr, nullptr, nullptr));
}

TEST(TypedValues, ReadAndFormatByType) {
    const BYTE bytes[4] = {0xFE, 0xFF, 0x7F, 0x80}; // 0x807FFFFE
    struct Case {
        WORD type;
        LONG value;
        DWORD unsignedValue;
        const char16_t* text;
    };
    const Case cases[] = {
        {1, LONG(0x807FFFFE), 0x807FFFFE, u"-2139095042"},
        {2, -2, 0xFFFE, u"-2"},
        {3, 0xFFFE, 0xFFFE, u"65534"},
        {4, LONG(0x807FFFFE), 0x807FFFFE, u"-2139095042"},
        {5, LONG(0x807FFFFE), 0x807FFFFE, u"-2139095042"},
        {8, 0xFE, 0xFE, u"254"},
        {10, LONG(0x807FFFFE), 0x807FFFFE, u"-2139095042"},
        {7, 0, 0, nullptr},
        {9, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(item_ReadByType(c.type, bytes), c.value) << c.type;
        EXPECT_EQ(item_ReadByTypeUnsigned(c.type, bytes), c.unsignedValue) << c.type;
        WCHAR buffer[16];
        LPWSTR r = item_FormatByType(c.type, bytes, buffer, 16);
        EXPECT_EQ(r ? std::u16string(r) : u"(null)", c.text ? c.text : u"(null)") << c.type;
    }
    EXPECT_EQ(item_ReadByType(1, nullptr), 0);
    // A short buffer cuts the text and stays terminated.
    WCHAR small[4];
    ASSERT_NE(item_FormatByType(1, bytes, small, 4), nullptr);
    EXPECT_EQ(std::u16string(small), u"-21");
    EXPECT_EQ(Text(item_FormatByType(6, u"Operator", small, 4)), u"Ope");

    // The low bits of a word, the rest kept.
    ULONG_PTR word = 0x12345678;
    EXPECT_TRUE(item_ReadByTypeLow(3, bytes, &word));
    EXPECT_EQ(word, ULONG_PTR(0x1234FFFE));
    EXPECT_TRUE(item_ReadByTypeLow(8, bytes, &word));
    EXPECT_EQ(word, ULONG_PTR(0x1234FFFE));
    word = 0x12345678;
    EXPECT_TRUE(item_ReadByTypeLow(8, bytes, &word));
    EXPECT_EQ(word, ULONG_PTR(0x123456FE));
    EXPECT_FALSE(item_ReadByTypeLow(6, bytes, &word));
}

} // namespace

namespace {

TEST_F(OptList, SettingsListEntriesAndImages) {
    DDDREC* rec = nullptr;
    ASSERT_EQ(
        ddd_GetRecord(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_SETTINGS, 1, &rec),
        DDD_OK);
    WORD count = 0;
    ASSERT_EQ(ddd_GetListCount(rec, &count), 0);
    EXPECT_EQ(count, 2);
    WORD id = 0, size = 0;
    BYTE type = 0;
    const void* value = nullptr;
    ASSERT_EQ(ddd_GetListEntry(rec, 1, &id, &type, &size, &value), 0);
    EXPECT_EQ(id, 13);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(item_ReadByType(type, value), 1);
    ASSERT_EQ(ddd_GetListEntry(rec, 2, &id, &type, &size, &value), 0);
    EXPECT_EQ(id, 5129);
    EXPECT_EQ(type, 6);
    EXPECT_EQ(Text(static_cast<LPCWSTR>(value)), u"guest");
    EXPECT_EQ(ddd_GetListEntry(rec, 3, &id, &type, &size, &value), 2);
    EXPECT_EQ(ddd_GetListEntry(rec, 0, &id, &type, &size, &value), 1);
    ddd_ReleaseRecord(rec);
    // Another record type is no settings list.
    EXPECT_EQ(ddd_GetListCount(nullptr, &count), 1);

    WORD width = 0, height = 0;
    const BYTE* dib = ddd_GetBitmapById(set_, 40, &width, &height, &rec);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    ddd_ReleaseRecord(rec);
    EXPECT_EQ(ddd_GetBitmapById(set_, 41, &width, &height, &rec), nullptr);
    EXPECT_EQ(rec, nullptr);
}

// A bitmap record gives its own width and height and the DIB of the image
// it names, the same bytes the image's own reader gives.
TEST_F(OptList, BitmapRecordsAndResourceMappingValues) {
    DDDREC* image = nullptr;
    const BYTE* byId = ddd_GetBitmapById(set_, 40, nullptr, nullptr, &image);
    ASSERT_NE(byId, nullptr);
    const std::vector<BYTE> expected(byId, byId + reinterpret_cast<DDDREC_IMAGE*>(image)->dibSize);
    ddd_ReleaseRecord(image);

    DDDREC* rec = nullptr;
    ASSERT_EQ(ddd_GetRecord(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_T9, 5, &rec),
              DDD_OK);
    WORD width = 0, height = 0;
    const BYTE* bits = nullptr;
    ASSERT_EQ(ddd_GetBitmapRecord(set_, rec, &width, &height, &bits, &image), 0);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 12);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->type, DDDREC_TYPE_IMAGE);
    EXPECT_EQ(std::vector<BYTE>(bits, bits + expected.size()), expected);
    ddd_ReleaseRecord(image);
    EXPECT_EQ(ddd_GetBitmapRecord(set_, rec, &width, &height, nullptr, &image), 1);
    EXPECT_EQ(ddd_GetBitmapRecord(nullptr, rec, &width, &height, &bits, &image), 1);
    ddd_ReleaseRecord(rec);
    // A record naming no image, and a record of another type.
    ASSERT_EQ(ddd_GetRecord(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_T9, 6, &rec),
              DDD_OK);
    EXPECT_EQ(ddd_GetBitmapRecord(set_, rec, &width, &height, &bits, &image), 1);
    EXPECT_EQ(image, nullptr);
    ddd_ReleaseRecord(rec);
    ASSERT_EQ(
        ddd_GetRecord(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_SETTINGS, 1, &rec),
        DDD_OK);
    EXPECT_EQ(ddd_GetBitmapRecord(set_, rec, &width, &height, &bits, &image), 1);
    DWORD id = 7;
    EXPECT_EQ(ddd_GetQueryItemId(rec, 1, &id), 1);
    ddd_ReleaseRecord(rec);

    // The mapping's values by position, widened to 32 bits.
    ASSERT_EQ(ddd_GetRecord(DDD_READ_FULL, set_->main, set_->chained, DDDREC_TYPE_RESMAP, 1, &rec),
              DDD_OK);
    struct Case {
        WORD n;
        int result;
        DWORD id;
    };
    for (const Case& c : {Case{1, 0, 64}, Case{2, 0, 2}, Case{3, 0, 0x11403}, Case{4, 1, 7},
                          Case{5, 1, 7}, Case{0, 1, 7}}) {
        id = 7;
        EXPECT_EQ(ddd_GetQueryItemId(rec, c.n, &id), c.result) << c.n;
        EXPECT_EQ(id, c.id) << c.n;
    }
    EXPECT_EQ(ddd_GetQueryItemId(rec, 1, nullptr), 1);
    EXPECT_EQ(ddd_GetQueryItemId(nullptr, 1, &id), 1);
    ddd_ReleaseRecord(rec);
}

TEST_F(OptList, GeneralTableReadWhole) {
    WORD count = 0;
    void* buffer = nullptr;
    ASSERT_EQ(ddd_ReadRecordArray(set_, 41, 4, &count, &buffer), DDD_OK);
    ASSERT_GT(count, 0);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(vast::load_le32(buffer), ddd_GetNumber(set_->main, 41, 4, 0));
    GlobalFree(buffer);
    EXPECT_EQ(ddd_ReadRecordArray(set_, DDD_GENERAL_TABLES, 4, &count, &buffer), DDD_ERR_ARG);
    EXPECT_EQ(ddd_ReadRecordArray(nullptr, 41, 4, &count, &buffer), DDD_ERR_ARG);
}

TEST_F(OptList, ItemAttributesFromTheModelSettings) {
    std::ofstream(HostFile("c/drv/attr.cfg"), std::ios::binary)
        << "[default]\nduplex.default=1\nstaple.enforced=1\n";
    MODELSETTINGS* settings = cfg_LoadModelSettings(u"Opts Test", u"C:\\drv\\attr.cfg");
    ASSERT_NE(settings, nullptr);
    WORD flags = 99;
    EXPECT_TRUE(item_GetAttr(320, settings, &flags));
    EXPECT_EQ(flags, CFG_FLAG_ENFORCED);
    EXPECT_TRUE(item_IsAttrSet(320, settings));
    EXPECT_FALSE(item_IsAttrSet(4321, settings));
    EXPECT_FALSE(item_GetAttr(4321, settings, &flags));
    EXPECT_EQ(flags, 0);
    EXPECT_FALSE(item_GetAttr(320, nullptr, &flags));
    cfg_FreeModelSettings(settings);
}

} // namespace

namespace {

using Names = std::vector<std::u16string>;

Names EntryNames(const OPTLIST* list) {
    Names out;
    for (LONG i = 0; i < opt_GetCount(list); ++i) {
        out.push_back(Text(opt_GetItemName(list, i)));
    }
    return out;
}

// Lists built for a sheet: with the working pair, the measurement unit and
// the printer.
class OptTexts : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "OPTS"; }
    std::u16string DataFile() const override { return u"OPTS.DDD"; }
    void SetUp() override {
        SettingsTest::SetUp();
        // User-defined slot 1 (code 262) named, slot 2 (263) without a name,
        // the others as their defaults; tray 1's own size; the saved user size.
        Set(5889, 3, 1000);
        Set(5909, 3, 1500);
        SetName(5929, u"Label");
        Set(5890, 3, 2540);
        Set(5910, 3, 100);
        SetName(5930, u"");
        Set(6190, 3, 2000);
        Set(6205, 3, 2500);
        Set(1863, 3, 2100);
        Set(1864, 3, 2970);
    }
    void SetName(WORD id, const char16_t* name) {
        // A text is passed by the address of its pointer.
        std::u16string text(name);
        const char16_t* p = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, 6, DWORD((text.size() + 1) * 2), &p), ITEM_OK);
    }
    OPTCONTEXT Context(DWORD unit) { return OPTCONTEXT{printer_, &dm_, &dd_, unit}; }
    Names Built(WORD funcId, const OPTCONTEXT& context, HMODULE resources = res_GetModule()) {
        WORD status = 0;
        OPTLIST* list = opt_CreateFor(set_, funcId, resources, &context, &status);
        EXPECT_NE(list, nullptr) << funcId;
        Names names = EntryNames(list);
        opt_Free(list);
        return names;
    }
    Names Plain(WORD funcId) {
        WORD status = 0;
        OPTLIST* list = opt_Create(set_, funcId, res_GetModule(), &status);
        EXPECT_NE(list, nullptr) << funcId;
        Names names = EntryNames(list);
        opt_Free(list);
        return names;
    }
};

// Each user-defined paper shows its name (the slot's default when empty)
// and size, a paper source's list its own size on the first source-size
// entry, the user size lists the saved user size on their first user-size
// entry; other entries keep their data-file names.
TEST_F(OptTexts, PaperListsShowTheSizesOfTheDevmode) {
    // The default names of the slots the test leaves unnamed.
    const auto slotName = [](int slot) {
        WCHAR name[PAPER_REQ_NAME_CHARS + 1] = {};
        EXPECT_TRUE(res_GetCustomPaperName(slot, name, PAPER_REQ_NAME_CHARS + 1));
        return std::u16string(name);
    };
    const std::u16string s2 = slotName(1), s3 = slotName(2), s4 = slotName(3), s6 = slotName(5),
                         s20 = slotName(19);
    // Slots the test leaves hold the size of the default paper (A4).
    struct Case {
        WORD funcId;
        DWORD unit;
        Names names;
    };
    const Case cases[] = {
        {8,
         0,
         {u"A4", u"User Size (210 x 297 mm)", u"Label (100 x 150 mm)", s6 + u" (210 x 297 mm)",
          s20 + u" (210 x 297 mm)"}},
        {8,
         PAPER_UNIT_INCH,
         {u"A4", u"User Size (8.27 x 11.69 in)", u"Label (3.94 x 5.91 in)",
          s6 + u" (8.27 x 11.69 in)", s20 + u" (8.27 x 11.69 in)"}},
        {6145, 0, {u"A4", u"Tray Size (200 x 250 mm)", s2 + u" (254 x 10 mm)", u"Tray Size Again"}},
        {6145,
         PAPER_UNIT_INCH | PAPER_UNIT_ONE_DECIMAL,
         {u"A4", u"Tray Size (7.8 x 9.8 in)", s2 + u" (10.0 x 0.3 in)", u"Tray Size Again"}},
        // The bypass list belongs to no row of the source table: its
        // source-size entry keeps its name.
        {262, 0, {s4 + u" (210 x 297 mm)", u"Bypass Size"}},
        {1824,
         0,
         {u"A4", u"User Size (210 x 297 mm)", s3 + u" (210 x 297 mm)", u"Second User Size"}},
        // Lists that depend on no devmode stay as the data file names them.
        {13, PAPER_UNIT_INCH, {u"Auto Select", u"Tray 1", u"Tray 2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Built(c.funcId, Context(c.unit)), c.names) << c.funcId << " unit " << c.unit;
    }
    // Without a working pair the lists keep the data file's names.
    EXPECT_EQ(Plain(6145), (Names{u"A4", u"Tray Size", u"User 2", u"Tray Size Again"}));
    OPTCONTEXT noDevmode = Context(0);
    noDevmode.devmode = nullptr;
    EXPECT_EQ(Built(1824, noDevmode), Plain(1824));
}

// A module without the frame strings keeps the names; sizes that cannot be
// read fail the list; with a paper list the paper size list is the list's
// own, while the output paper list still shows the user size.
TEST_F(OptTexts, MissingStringsAndUnreadableSizes) {
    const HMODULE own = LoadLibraryW(u"C:\\drv\\VASTUI.DLL");
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Built(8, Context(0), own), Plain(8));
    FreeLibrary(own);

    // The slots' and sources' sizes are device data.
    OPTCONTEXT noDevData = Context(0);
    noDevData.devData = nullptr;
    WORD status = 0;
    for (WORD funcId : {8, 6145, 262, 1824}) {
        EXPECT_EQ(opt_CreateFor(set_, funcId, res_GetModule(), &noDevData, &status), nullptr)
            << funcId;
    }

    std::ofstream(HostFile("c/drv/OPTS2.cfg"), std::ios::binary) << "[DME,1]\nformdb.mode=1\n";
    ddd_Close(set_);
    set_ = ddd_Open(printer_);
    ASSERT_NE(set_, nullptr);
    Set(5201, 8, 1);
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    ASSERT_TRUE(paper_HasList(set_));
    // The list holds the model's A4 and user size.
    const Names listed = Built(8, Context(0));
    EXPECT_EQ(listed, (Names{u"A4", u"User Size"}));
    EXPECT_EQ(Built(1824, Context(0))[1], u"User Size (210 x 297 mm)");
}

// The stamp list: "None" first, then the printer user's stamps; without a
// printer the built-in ones.
TEST_F(OptTexts, StampListNamesTheUsersStamps) {
    DWORD count = 0, size = 0;
    ASSERT_EQ(stamp_ListBuiltinNames(nullptr, &count, &size), STAMP_OK);
    std::vector<WCHAR> builtin(size / 2);
    ASSERT_EQ(stamp_ListBuiltinNames(builtin.data(), &count, &size), STAMP_OK);
    Names expected{u"None"};
    for (const WCHAR* p = builtin.data(); *p; p += lstrlenW(p) + 1) {
        expected.emplace_back(p);
    }
    ASSERT_EQ(expected.size(), 7u);
    EXPECT_EQ(Plain(298), expected);

    HKEY key = nullptr;
    ASSERT_EQ(stamp_OpenKey(&key, printer_, set_), STAMP_OK);
    STAMPREC mine{};
    lstrcpyW(mine.name, u"Mine");
    ASSERT_EQ(
        RegSetValueExW(key, u"Mine", 0, REG_BINARY, reinterpret_cast<BYTE*>(&mine), sizeof mine),
        ERROR_SUCCESS);
    RegCloseKey(key);
    WORD status = 0;
    const OPTCONTEXT context = Context(0);
    OPTLIST* list = opt_CreateFor(set_, 298, res_GetModule(), &context, &status);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->valueType, 2);
    expected.push_back(u"Mine");
    EXPECT_EQ(EntryNames(list), expected);
    EXPECT_EQ(list->nameCount, 7);
    opt_Free(list);
}

} // namespace
