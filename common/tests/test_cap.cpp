// Device-capability answers through the table, for a test model with A4, A5,
// a user-defined slot and a rule on the bypass tray, and for the default
// model with its paper list.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/ddd/cap.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "printer_fixture.h"
#include "vast/bytes.h"

namespace {

class Capabilities : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "CAPS"; }
    std::u16string DataFile() const override { return u"CAPS.DDD"; }
    // A spooler form named as user-defined slot 0 ("Custom1"), in 0.001 mm.
    void AddSlotForm(LONG width, LONG height) {
        FORM_INFO_1W form = {};
        form.pName = const_cast<LPWSTR>(u"Custom1");
        form.Size = {width, height};
        form.ImageableArea = {0, 0, width, height};
        ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<BYTE*>(&form)));
    }
    LONG Query(WORD index, void* output = nullptr, WORD flags = CAP_HAVE_ALL) {
        return cap_Query(printer_, index, output, flags, &dm_, &dd_, set_);
    }
    // The names of a DC_ answer in slots of `chars` characters.
    std::vector<std::u16string> Names(WORD index, LONG count, int chars) {
        std::vector<WCHAR> out(count * chars + 1, 0xFFFF);
        EXPECT_EQ(Query(index, out.data()), count);
        std::vector<std::u16string> names;
        for (LONG i = 0; i < count; ++i) {
            std::u16string n;
            for (int k = 0; k < chars && out[i * chars + k]; ++k) {
                n += out[i * chars + k];
            }
            names.push_back(n);
        }
        return names;
    }
    std::vector<WORD> Words(WORD index, LONG count) {
        std::vector<WORD> out(count);
        EXPECT_EQ(Query(index, out.data()), count);
        return out;
    }
    std::vector<LONG> Longs(WORD index, LONG count) {
        std::vector<LONG> out(2 * count);
        EXPECT_EQ(Query(index, out.data()), count);
        return out;
    }
};

TEST_F(Capabilities, FixedAnswersAndFallbacks) {
    struct Case {
        WORD index;
        WORD flags;
        LONG answer;
    } cases[] = {
        {DC_TRUETYPE, 0, 6},
        {DC_ORIENTATION, 0, 90},
        {DC_PRINTRATEUNIT, 0, 1},
        {DC_PRINTRATEUNIT, CAP_HAVE_ALL, 1},
        {DC_COPIES, 0, 999},
        {DC_COPIES, CAP_HAVE_SET, 50},
        {DC_FIELDS, 0, 0x1FF13},
        {DC_FIELDS, CAP_HAVE_SET, 0x1FF13},
        {DC_VERSION, 0, 1280},
        {DC_DRIVER, 0, 4096},
        {DC_SIZE, 0, 220},
        {DC_EXTRA, 0, 1356},
        {DC_VERSION, CAP_HAVE_ALL, 0x401},
        {DC_DRIVER, CAP_HAVE_ALL, 4096},
        {DC_SIZE, CAP_HAVE_ALL, 220},
        {DC_EXTRA, CAP_HAVE_ALL, 1356},
        {DC_COLORDEVICE, CAP_HAVE_SET, 1}, // colour class 18
        {DC_COLORDEVICE, 0, -1},
        {DC_PRINTRATE, CAP_HAVE_SET, 25},
        {DC_PRINTRATEPPM, CAP_HAVE_SET, 25},
        {DC_PRINTRATE, 0, -1},
        {DC_DUPLEX, CAP_HAVE_DEVMODE | CAP_HAVE_DEVDATA, 1},
        {DC_DUPLEX, CAP_HAVE_SET, -1},
        {DC_STAPLE, CAP_HAVE_SET | CAP_HAVE_DEVDATA, 1},
        {DC_STAPLE, CAP_HAVE_DEVDATA, -1},
        {DC_COLLATE, 0, 1}, // Windows XP
        {DC_ENUMRESOLUTIONS, 0, -1},
        {DC_PAPERS, CAP_HAVE_SET, -1},
        {DC_BINS, CAP_HAVE_SET | CAP_HAVE_DEVMODE, -1},
        {DC_MINEXTENT, CAP_HAVE_SET | CAP_HAVE_DEVDATA, -1},
        {DC_MEDIAREADY, 0, -1},
        // Indexes outside the table.
        {19, CAP_HAVE_ALL, -1},
        {28, CAP_HAVE_ALL, -1},
        {0, CAP_HAVE_ALL, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Query(c.index, nullptr, c.flags), c.answer) << c.index << " flags " << c.flags;
    }
    DWORD fields = 0;
    ASSERT_TRUE(dm_GetSupportedFields(set_, &fields, 1));
    EXPECT_EQ(Query(DC_FIELDS), LONG(fields));
    Set(4103, 1, 0);
    Set(5134, 8, 0);
    EXPECT_EQ(Query(DC_DUPLEX), 0);
    EXPECT_EQ(Query(DC_STAPLE), 0);
    WCHAR dependency[4] = {u'x', u'y'};
    EXPECT_EQ(Query(DC_FILEDEPENDENCIES, dependency), 0);
    EXPECT_EQ(dependency[0], 0);
    // A devmode item that cannot be read answers -1.
    aux_Release();
    EXPECT_EQ(Query(DC_VERSION), -1);
    EXPECT_EQ(Query(DC_VERSION, nullptr, 0), 1280);
    ASSERT_TRUE(aux_Load(GetModuleHandleW(nullptr)));
    // The table ends with a null handler and holds each index once.
    int rows = 0;
    for (const CAPENTRY* e = cap_GetTable(); e->handler; ++e) {
        ++rows;
    }
    EXPECT_EQ(rows, 25);
}

TEST_F(Capabilities, ColourClassOtherThanOneTwoOrEighteen) {
    ddd_Close(set_);
    for (const char* file : {"RULES.DDD", "RULES2.DDD"}) {
        std::filesystem::copy_file(std::filesystem::path(vast::testing::BinaryDir()) / "models" /
                                       "RULES" / file,
                                   HostFile(std::string("c/drv/") + file));
    }
    set_ = ddd_OpenPath(u"C:\\drv\\RULES.DDD");
    ASSERT_NE(set_, nullptr);
    EXPECT_EQ(Query(DC_COLORDEVICE, nullptr, CAP_HAVE_SET), -1); // colour class 3
}

// Over the papers without the custom size, the smallest and the largest
// width and length, each taken on its own: A5 gives both smallest, the
// slot's form the largest width and A4 the largest length.
TEST_F(Capabilities, Extents) {
    AddSlotForm(250000, 220000);
    EXPECT_EQ(Query(DC_MINEXTENT), 0x083405C8); // height 2100, width 1480
    EXPECT_EQ(Query(DC_MAXEXTENT), LONG((2970 << 16) | 2500));
}

TEST_F(Capabilities, PapersFromTheDataFileAndTheForms) {
    AddSlotForm(160000, 220000);
    FORM_INFO_1W* forms = nullptr;
    DWORD size = 0, formCount = 0;
    ASSERT_EQ(prn_EnumForms(printer_, &forms, &size, &formCount), PRN_FORM_OK);
    WORD customForm = WORD(formCount); // added last
    EXPECT_EQ(std::u16string(forms[customForm - 1].pName), u"Custom1");
    EXPECT_EQ(std::u16string(forms[8].pName), u"A4"); // form 9: paper code 9
    GlobalFree(forms);

    // Without custom sizes (item 5200 off): A4, A5 and the user-defined slot.
    EXPECT_EQ(Query(DC_PAPERS), 3);
    EXPECT_EQ(Words(DC_PAPERS, 3), (std::vector<WORD>{9, 11, customForm}));
    EXPECT_EQ(Longs(DC_PAPERSIZE, 3), (std::vector<LONG>{2100, 2970, 1480, 2100, 1600, 2200}));
    EXPECT_EQ(Names(DC_PAPERNAMES, 3, 64),
              (std::vector<std::u16string>{u"A4", u"A5", u"Custom1 (160 x 220 mm)"}));

    // With them: the custom size too, sized by the default paper unless the
    // devmode holds the custom size within the custom range of paper 262.
    Set(5200, 8, 1);
    EXPECT_EQ(Query(DC_PAPERS), 4);
    EXPECT_EQ(Words(DC_PAPERS, 4), (std::vector<WORD>{9, 11, customForm, 256}));
    EXPECT_EQ(Longs(DC_PAPERSIZE, 4)[6], 2100);
    Set(8, 2, 256);
    Set(10, 2, 2000);
    Set(9, 2, 3000);
    std::vector<LONG> sizes = Longs(DC_PAPERSIZE, 4);
    EXPECT_EQ(sizes[6], 2000);
    EXPECT_EQ(sizes[7], 3000);
    Set(10, 2, 3000); // wider than 2970
    EXPECT_EQ(Longs(DC_PAPERSIZE, 4)[6], 2100);
    EXPECT_EQ(Names(DC_PAPERNAMES, 4, 64)[3], u"User Defined Size");

    // A slot whose name no form has: no form number, the slot's own size.
    LPCWSTR other = u"Poster";
    ASSERT_EQ(item_SetValue(5929, nullptr, &dd_, 6, 30, &other), ITEM_OK);
    EXPECT_EQ(Words(DC_PAPERS, 4)[2], 0xFFFF);
    EXPECT_EQ(Longs(DC_PAPERSIZE, 4)[4], 2100); // the slot's default width

    // The media ready: every option of the paper size.
    EXPECT_EQ(Query(DC_MEDIAREADY, nullptr, CAP_HAVE_SET), 4);
    EXPECT_EQ(Names(DC_MEDIAREADY, 4, 64),
              (std::vector<std::u16string>{u"A4", u"A5", u"Custom 1", u"User Defined Size"}));
}

// A resource text with other conversions than one %s and two %d is not used.
TEST_F(Capabilities, CustomEntryTextMustHaveItsConversions) {
    std::ofstream(HostFile("c/drv/vastres.vrb.strings")) << "5174=%s %s %d\n";
    mod_Shutdown();
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    EXPECT_EQ(Names(DC_PAPERNAMES, 3, 64)[2], u"Custom1");
}

// Bins: the sources the rules allow; the bypass tray takes no A5.
TEST_F(Capabilities, BinsThatTheRulesAllow) {
    EXPECT_EQ(Query(DC_BINS), 3);
    EXPECT_EQ(Words(DC_BINS, 3), (std::vector<WORD>{7, 1, 4}));
    // Each name slot keeps 23 characters and its terminator.
    std::vector<std::u16string> names = Names(DC_BINNAMES, 3, 24);
    EXPECT_EQ(names,
              (std::vector<std::u16string>{u"Auto Select", u"Tray 1", u"Multi-Purpose Bypass Tr"}));
    std::vector<WCHAR> raw(3 * 24, 0xFFFF);
    ASSERT_EQ(Query(DC_BINNAMES, raw.data()), 3);
    EXPECT_EQ(raw[2 * 24 + 23], 0);
    Set(8, 2, 11);
    EXPECT_EQ(Words(DC_BINS, 2), (std::vector<WORD>{7, 1}));
    EXPECT_EQ(Names(DC_BINNAMES, 2, 24), (std::vector<std::u16string>{u"Auto Select", u"Tray 1"}));

    WORD count = 0;
    CAPOPTION* a = nullptr;
    CAPOPTION* b = nullptr;
    WORD countB = 0;
    ASSERT_TRUE(ddd_GetOptionList(set_, 13, &count, &a));
    ASSERT_TRUE(ddd_GetOptionList(set_, 265, &countB, &b));
    ddd_MarkMatchingOptions(a, b, count, countB);
    EXPECT_EQ(a[0].flags, 0);
    EXPECT_EQ(a[1].flags, 1); // Tray 1 is an option of both
    ddd_FreeOptionList(count, a);
    ddd_FreeOptionList(countB, b);
    EXPECT_FALSE(ddd_GetOptionList(set_, 8, &count, &a));
}

TEST_F(Capabilities, Resolutions) {
    EXPECT_EQ(Query(DC_ENUMRESOLUTIONS, nullptr, CAP_HAVE_SET), 2);
    std::vector<DWORD> pairs(4);
    EXPECT_EQ(Query(DC_ENUMRESOLUTIONS, pairs.data(), CAP_HAVE_SET), 2);
    EXPECT_EQ(pairs, (std::vector<DWORD>{600, 600, 1200, 600}));
}

// The default model with its paper list (the model's papers matched to the
// spooler's forms): answers from the list.
class PaperListCapabilities : public Capabilities {
  protected:
    // The default model without its user-defined papers: the list holds
    // its own papers alone.
    std::string Model() const override { return "variants/no-user-papers"; }
    std::u16string DataFile() const override { return u"CVX8050.DDD"; }
    void SetUp() override {
        PrinterTest::SetUp();
        std::ofstream(HostFile("c/drv/X8050.cfg"), std::ios::binary) << "[DME,1]\nformdb.mode=1\n";
        ddd_Close(set_);
        set_ = ddd_Open(printer_);
        ASSERT_NE(set_, nullptr);
        ASSERT_TRUE(ddd_FillDefaults(set_, &dm_, &dd_, kPrinter));
    }
};

TEST_F(PaperListCapabilities, PapersFromTheList) {
    // Custom sizes off first: the list's papers alone.
    Set(5200, 8, 0);
    EXPECT_EQ(Query(DC_PAPERS), 4);
    EXPECT_EQ(Words(DC_PAPERS, 4), (std::vector<WORD>{9, 1, 8, 5}));
    // Sizes and names as the spooler's forms have them.
    FORM_INFO_1W* forms = nullptr;
    DWORD size = 0, count = 0;
    ASSERT_EQ(prn_EnumForms(printer_, &forms, &size, &count), PRN_FORM_OK);
    std::vector<LONG> sizes = Longs(DC_PAPERSIZE, 4);
    std::vector<std::u16string> names = Names(DC_PAPERNAMES, 4, 64);
    const WORD codes[] = {9, 1, 8, 5};
    for (int i = 0; i < 4; ++i) {
        const FORM_INFO_1W& f = forms[codes[i] - 1];
        EXPECT_EQ(sizes[2 * i], f.Size.cx / 100) << i;
        EXPECT_EQ(sizes[2 * i + 1], f.Size.cy / 100) << i;
        EXPECT_EQ(names[i], std::u16string(f.pName)) << i;
    }
    GlobalFree(forms);
    // The user-defined entry with custom sizes on, written as 256.
    Set(5200, 8, 1);
    EXPECT_EQ(Query(DC_PAPERS), 5);
    EXPECT_EQ(Words(DC_PAPERS, 5)[4], 256);
    EXPECT_EQ(Query(DC_COLORDEVICE), 1); // colour class 2
}

} // namespace
