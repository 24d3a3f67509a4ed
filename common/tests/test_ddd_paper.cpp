// The merged paper list: the model's papers matched to the spooler's forms,
// then the spooler's other forms within the custom-size range, and the paper
// queries answered from it (counts, entries, arrays, the paper-size item's
// control description).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ddd/cap.h"
#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "common/ddd/paper.h"
#include "common/io/prn.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace fs = std::filesystem;

namespace {

std::u16string Text(LPCWSTR s, size_t max = PAPER_NAME_CHARS) {
    std::u16string out;
    for (size_t i = 0; s && i < max && s[i]; ++i) {
        out += s[i];
    }
    return out;
}

// A printer whose driver lives in C:\drv (the models and their configuration
// files are put there) with a few user forms of card size.
class PaperList : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(HostFile("c/drv"));
        for (const char* model : {"variants/no-user-papers", "PAPERS"}) {
            fs::path dir = fs::path(vast::testing::BinaryDir()) / "models" / model;
            for (const auto& f : fs::directory_iterator(dir)) {
                fs::copy_file(f.path(), HostFile("c/drv/" + f.path().filename().string()),
                              fs::copy_options::overwrite_existing);
            }
        }
        fs::create_directories(fs::path(vast::testing::PrinterFixturePath()).parent_path());
        std::ofstream(vast::testing::PrinterFixturePath())
            << "[Printer Vast Color]\n"
               "Driver=Vast Printer Driver\n"
               "[Forms]\n"
               "Card Narrow=40000,100000,0,0,40000,100000\n"
               "Card 70=70000,100000,1000,2000,69000,98000\n"
               "Card Tall=70000,310000,0,0,70000,310000\n"
               "Card 80=80000,120000,0,0,80000,120000\n";
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &printer_, nullptr));
        HMODULE self = GetModuleHandleW(nullptr);
        ASSERT_TRUE(vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n"));
        mod_Shutdown();
        vast::testing::LinkDeliverables(u"C:\\drv"); // the driver module's folder
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        ASSERT_TRUE(aux_Load(self));
        std::memset(&dd_, 0, sizeof(dd_));
    }
    void TearDown() override {
        ddd_Close(set_);
        aux_Release();
        mod_Shutdown();
        ClosePrinter(printer_);
        SandboxTest::TearDown();
    }
    void WriteCfg(const std::string& name, const std::string& text) {
        std::ofstream(HostFile("c/drv/" + name), std::ios::binary) << text;
    }
    void Open(LPCWSTR dataFile) {
        set_ = ddd_OpenPath(dataFile);
        ASSERT_NE(set_, nullptr);
    }
    void SetFormDatabase(BYTE on) {
        ASSERT_EQ(item_SetValue(5201, nullptr, &dd_, 8, 1, &on), ITEM_OK);
    }
    // The 1-based position of a spooler form.
    WORD FormPosition(LPCWSTR name) {
        FORM_INFO_1W* forms = nullptr;
        DWORD size = 0, count = 0;
        EXPECT_EQ(prn_EnumForms(printer_, &forms, &size, &count), PRN_FORM_OK);
        WORD position = 0;
        for (DWORD i = 0; i < count && !position; ++i) {
            if (Text(forms[i].pName) == name) {
                position = static_cast<WORD>(i + 1);
            }
        }
        GlobalFree(forms);
        return position;
    }
    struct Entry {
        WORD code;
        WORD formNumber;
        std::u16string name;
        LONG width, height; // 0.1 mm
    };
    void ExpectEntries(const std::vector<Entry>& expected) {
        WORD all = 0;
        ASSERT_EQ(paper_GetCount(set_, &all, PAPER_COUNT_ALL), 1);
        ASSERT_EQ(all, expected.size());
        for (DWORD i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            WORD code = 0, form = 0;
            LPCWSTR name = nullptr;
            LONG size[2] = {};
            ASSERT_EQ(paper_GetByIndex(set_, i, PAPER_FIELD_CODE, &code), 1);
            ASSERT_EQ(paper_GetByIndex(set_, i, PAPER_FIELD_FORM, &form), 1);
            ASSERT_EQ(paper_GetByIndex(set_, i, PAPER_FIELD_NAME, &name), 1);
            ASSERT_EQ(paper_GetByIndex(set_, i, PAPER_FIELD_SIZE, size), 1);
            EXPECT_EQ(code, expected[i].code);
            EXPECT_EQ(form, expected[i].formNumber);
            EXPECT_EQ(Text(name), expected[i].name);
            EXPECT_EQ(size[0], expected[i].width);
            EXPECT_EQ(size[1], expected[i].height);
        }
        WORD code = 0;
        EXPECT_EQ(paper_GetByIndex(set_, all, PAPER_FIELD_CODE, &code), -3);
        EXPECT_EQ(paper_GetByIndex(set_, 0, 5, &code), -100);
    }
    // Adds user forms of one size to the spooler.
    void AddForms(std::initializer_list<LPCWSTR> names, SIZEL size) {
        HANDLE admin = nullptr;
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &admin, &defaults));
        for (LPCWSTR added : names) {
            FORM_INFO_1W form = {};
            form.pName = const_cast<LPWSTR>(added);
            form.Size = size;
            form.ImageableArea = {0, 0, size.cx, size.cy};
            EXPECT_TRUE(AddFormW(admin, 1, reinterpret_cast<LPBYTE>(&form)));
        }
        ClosePrinter(admin);
    }
    HANDLE printer_ = nullptr;
    DDDSET* set_ = nullptr;
    DEVDATA dd_;
};

} // namespace

// The default model's papers, without its user-defined ones, are built-in
// forms (their number is the paper code) and its user-defined size; it has
// no custom-size range (no paper 262), so no spooler form is added.
TEST_F(PaperList, DefaultModelAnswersPaperQueries) {
    WriteCfg("X8050.cfg", "[DME,1]\nformdb.mode=1\n");
    Open(u"C:\\drv\\CVX8050.DDD");
    EXPECT_EQ(paper_GetCount(set_, nullptr, PAPER_COUNT_ALL), -2);
    // Device-data item 5201 from the model's defaults switches the list on.
    ASSERT_TRUE(ddd_FillDefaults(set_, nullptr, &dd_, nullptr));
    ASSERT_EQ(paper_IsEnabled(set_, &dd_), 1);
    EXPECT_EQ(cfg_IsSpecialFormMode(set_, &dd_), 1);
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    ASSERT_TRUE(paper_HasList(set_));
    ExpectEntries({{9, 9, u"A4", 2100, 2970},
                   {1, 1, u"Letter", 2159, 2794},
                   {8, 8, u"A3", 2970, 4200},
                   {5, 5, u"Legal", 2159, 3556},
                   {256, 0, u"User Defined Size", 2100, 2970}});
    struct Count {
        int kind;
        WORD count;
    } counts[] = {{PAPER_COUNT_DRIVER, 5}, {PAPER_COUNT_FORMS, 0}, {PAPER_COUNT_NO_USER, 4}};
    for (const Count& c : counts) {
        WORD n = 0;
        EXPECT_EQ(paper_GetCount(set_, &n, c.kind), 1);
        EXPECT_EQ(n, c.count) << c.kind;
    }
    WORD n = 0;
    EXPECT_EQ(paper_GetCount(set_, &n, 5), -100);
    // The user-defined size takes the default paper (A4) and the record's
    // margins: left and top from the first pair, right and bottom from the
    // second, in 0.001 mm.
    const PAPERENTRY& user = set_->paperList->entries[4];
    EXPECT_EQ(user.width, 210000);
    EXPECT_EQ(user.imageable[0], 4200);
    EXPECT_EQ(user.imageable[1], 4200);
    EXPECT_EQ(user.imageable[2], 210000 - 4200);
    EXPECT_EQ(user.imageable[3], 297000 - 4200);

    // Arrays leave the user-defined entry out unless asked, and then say
    // where it is.
    void* array = nullptr;
    DWORD bytes = 0;
    int userElement = 7;
    ASSERT_EQ(paper_GetArray(set_, PAPER_FIELD_CODE, &array, &bytes, FALSE, &userElement), 1);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(userElement, -1);
    const WORD codes[] = {9, 1, 8, 5};
    EXPECT_EQ(std::memcmp(array, codes, sizeof(codes)), 0);
    GlobalFree(array);
    ASSERT_EQ(paper_GetArray(set_, PAPER_FIELD_NAME, &array, &bytes, TRUE, &userElement), 1);
    EXPECT_EQ(bytes, 5u * 128);
    EXPECT_EQ(userElement, 4);
    EXPECT_EQ(Text(static_cast<LPCWSTR>(array) + 4 * PAPER_NAME_CHARS), u"User Defined Size");
    GlobalFree(array);
    ASSERT_EQ(paper_GetArray(set_, PAPER_FIELD_SIZE, &array, &bytes, TRUE, nullptr), 1);
    EXPECT_EQ(static_cast<LONG*>(array)[2 * 3 + 1], 3556); // Legal's height
    GlobalFree(array);

    // The paper-size item describes its control from the list: the count of
    // every entry, and entry n as the list's name and code (type 2).
    WCHAR name[64] = {};
    WORD entryType = 0, entryCount = 0;
    ULONG_PTR entryValue = 0;
    ITEMVALUE ctx = {};
    ctx.name = name;
    ctx.nameChars = 64;
    ctx.entryType = &entryType;
    ctx.entryCount = &entryCount;
    ctx.entryValue = &entryValue;
    ASSERT_EQ(hdl_Call(set_, HDL_OP_DESCRIBE, 8, &ctx), 1);
    EXPECT_EQ(Text(name), u"Paper Size");
    EXPECT_EQ(entryType, 2);
    EXPECT_EQ(entryCount, 5);
    ctx.entryIndex = 4;
    ASSERT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 8, &ctx), 1);
    EXPECT_EQ(Text(name), u"User Defined Size");
    EXPECT_EQ(entryValue, 256u);
    EXPECT_EQ(entryType, 2);
    ctx.entryIndex = 5;
    EXPECT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 8, &ctx), 0);

    // Without the list the same operations answer from the feature's options.
    paper_FreeList(set_);
    ASSERT_EQ(hdl_Call(set_, HDL_OP_DESCRIBE, 8, &ctx), 1);
    EXPECT_EQ(entryCount, 5);
    ctx.entryIndex = 1;
    ASSERT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 8, &ctx), 1);
    EXPECT_EQ(entryValue, 1u); // the second option: Letter
    EXPECT_EQ(entryType, 2);
}

TEST_F(PaperList, BuiltOnlyWhenTheFormDatabaseIsOn) {
    EXPECT_EQ(paper_BuildList(printer_, nullptr, &dd_), -1);
    EXPECT_EQ(paper_GetCount(nullptr, nullptr, PAPER_COUNT_ALL), -1);
    struct Case {
        const char* cfg; // null: no configuration file
        BYTE item5201;
    } cases[] = {{nullptr, 1}, {"[DME,1]\nformdb.mode=0\n", 1}, {"[DME,1]\nformdb.mode=1\n", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg ? c.cfg : "no file");
        fs::remove(HostFile("c/drv/X8050.cfg"));
        if (c.cfg) {
            WriteCfg("X8050.cfg", c.cfg);
        }
        Open(u"C:\\drv\\CVX8050.DDD");
        SetFormDatabase(c.item5201);
        EXPECT_EQ(paper_IsEnabled(set_, &dd_), 0);
        EXPECT_EQ(cfg_IsSpecialFormMode(set_, &dd_), 0);
        EXPECT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
        EXPECT_FALSE(paper_HasList(set_));
        ddd_Close(set_);
        set_ = nullptr;
    }
}

// A paper known to the spooler only by name is listed with its form; one
// whose form is missing (an administrator deleted it) is left out, the
// others stay. Spooler forms follow the driver papers when they lie in the
// custom-size range of paper 262 and are not driver papers already; the
// added forms are numbered 512, 513, ... without gaps.
TEST_F(PaperList, SpoolerFormsWithinTheCustomRangeFollowTheDriverPapers) {
    WriteCfg("PAPERS2.cfg", "[DME,1]\nformdb.mode=0x1\n");
    Open(u"C:\\drv\\PAPERS.DDD");
    SetFormDatabase(1);
    // No form "Corvane Banner" nor "Custom Range" yet.
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    ExpectEntries({{9, 9, u"A4", 2100, 2970},
                   {256, 0, u"User Defined Size", 2100, 2970},
                   {512, FormPosition(u"Card 70"), u"Card 70", 700, 1000},
                   {513, FormPosition(u"Card 80"), u"Card 80", 800, 1200}});

    AddForms({u"Corvane Banner", u"Custom Range"}, {80000, 290000});
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    // Card Narrow is narrower than 50 mm and Card Tall longer than 300 mm;
    // the two forms named like driver papers are listed once, as those.
    ExpectEntries({{9, 9, u"A4", 2100, 2970},
                   {256, 0, u"User Defined Size", 2100, 2970},
                   {300, FormPosition(u"Corvane Banner"), u"Corvane Banner", 800, 2900},
                   {262, FormPosition(u"Custom Range"), u"Custom Range", 800, 2900},
                   {512, FormPosition(u"Card 70"), u"Card 70", 700, 1000},
                   {513, FormPosition(u"Card 80"), u"Card 80", 800, 1200}});
    WORD forms = 0;
    ASSERT_EQ(paper_GetCount(set_, &forms, PAPER_COUNT_FORMS), 1);
    EXPECT_EQ(forms, 2);
    // An added form keeps the spooler's printable area.
    const PAPERENTRY& card = set_->paperList->entries[4];
    EXPECT_EQ(card.imageable[0], 1000);
    EXPECT_EQ(card.imageable[3], 98000);
    // The user-defined size: left 3 mm, top 2 mm, right 4 mm, bottom 5 mm.
    const PAPERENTRY& user = set_->paperList->entries[1];
    const LONG imageable[4] = {3000, 2000, 210000 - 4000, 297000 - 5000};
    EXPECT_EQ(std::memcmp(user.imageable, imageable, sizeof(imageable)), 0);
    // Building again replaces the list.
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    WORD all = 0;
    EXPECT_EQ(paper_GetCount(set_, &all, PAPER_COUNT_ALL), 1);
    EXPECT_EQ(all, 6);

    // An administrator deletes one form: the papers an application asks
    // for are the others.
    DRVDEVMODEEX dm{};
    ASSERT_TRUE(ddd_FillDefaults(set_, &dm, nullptr, u"Vast Color"));
    const auto papers = [&] {
        const LONG n = cap_Query(printer_, DC_PAPERS, nullptr, CAP_HAVE_ALL, &dm, &dd_, set_);
        std::vector<WORD> codes(n > 0 ? size_t(n) : 0);
        EXPECT_EQ(cap_Query(printer_, DC_PAPERS, codes.data(), CAP_HAVE_ALL, &dm, &dd_, set_), n);
        return codes;
    };
    std::vector<WORD> before = papers();
    ASSERT_NE(std::find(before.begin(), before.end(), WORD(300)), before.end());
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW access = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &admin, &access));
    ASSERT_TRUE(DeleteFormW(admin, const_cast<LPWSTR>(u"Corvane Banner")));
    ClosePrinter(admin);
    before.erase(std::find(before.begin(), before.end(), WORD(300)));
    EXPECT_EQ(papers(), before);
}

// A list name fills its 64 characters without a terminator: the paper-size
// item's entry takes exactly those 64, nothing that follows them.
TEST_F(PaperList, EntryNamesAreBoundedTo64Characters) {
    WriteCfg("PAPERS2.cfg", "[DME,1]\nformdb.mode=1\n");
    Open(u"C:\\drv\\PAPERS.DDD");
    SetFormDatabase(1);
    const std::u16string longName(70, u'W');
    AddForms({u"Corvane Banner", u"Custom Range", longName.c_str()}, {60000, 200000});
    ASSERT_EQ(paper_BuildList(printer_, set_, &dd_), 1);
    WORD all = 0;
    ASSERT_EQ(paper_GetCount(set_, &all, PAPER_COUNT_ALL), 1);
    int index = -1;
    for (WORD i = 0; i < all; ++i) {
        LPCWSTR name = nullptr;
        ASSERT_EQ(paper_GetByIndex(set_, i, PAPER_FIELD_NAME, &name), 1);
        if (name[0] == u'W') {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    // The entry's size follows its name in memory, and is not zero.
    EXPECT_NE(set_->paperList->entries[index].width, 0);
    WCHAR name[128];
    std::fill(std::begin(name), std::end(name), u'?');
    ULONG_PTR value = 0;
    ITEMVALUE ctx = {};
    ctx.name = name;
    ctx.nameChars = 128;
    ctx.entryValue = &value;
    ctx.entryIndex = static_cast<WORD>(index);
    ASSERT_EQ(hdl_Call(set_, HDL_OP_ENTRY, 8, &ctx), 1);
    EXPECT_EQ(std::u16string(name), longName.substr(0, PAPER_NAME_CHARS));
    EXPECT_GE(value, 512u);
}
