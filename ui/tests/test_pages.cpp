// Page descriptors, tab lists and the page table: the tabs of each sheet by
// device class, the model variants of the tabs on generated models, the
// sheet's page list with each tab's dialogs, the property-sheet pages and
// their titles and the 59-slot page table.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../src/pages/pages_internal.h"
#include "common/ddd/ddd_services.h"
#include "generated_model.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace {

std::vector<LONG> Indices(const WNDINFO* const* list, DWORD count) {
    std::vector<LONG> out;
    for (DWORD i = 0; i < count; ++i) {
        out.push_back(list[i]->pageIndex);
    }
    return out;
}

TEST(TabLists, BySheetKindAndDeviceClass) {
    struct Case {
        WORD kind;
        DWORD deviceClass;
        BOOL ok;
        std::vector<LONG> tabs;
    };
    const Case cases[] = {
        {2, 1, TRUE, {1, 2, 3, 17, 13}},    {2, 2, TRUE, {1, 2, 3, 17, 13}},
        {2, 3, TRUE, {1, 3, 2, 17, 13}},    {2, 4, TRUE, {1, 3, 2, 17, 13, 52}},
        {1, 1, TRUE, {5}},                  {1, 4, TRUE, {5}},
        {3, 1, FALSE, {}},                  {0, 4, FALSE, {}},
    };
    for (const Case& c : cases) {
        const WNDINFO* tabs[PAGE_MAX_TABS] = {};
        DWORD count = 99;
        const BOOL class3or4 = c.deviceClass >= 3;
        EXPECT_EQ(local_SetWndInfoList(c.kind, tabs, c.deviceClass, class3or4, &count), c.ok)
            << c.kind << " " << c.deviceClass;
        if (c.ok) {
            EXPECT_EQ(Indices(tabs, count), c.tabs) << c.kind << " " << c.deviceClass;
        }
    }
}

TEST(TabLists, TwentyFirstTabIsRefusedWithABox) {
    vast::testing::ClearMessageBoxes();
    std::vector<const WNDINFO*> list(20, &kTab2);
    const WNDINFO* out[PAGE_MAX_TABS] = {};
    DWORD count = 0;
    // Twenty tabs fit; a fax tab that is left out does not count.
    list.push_back(&kTab52);
    ASSERT_TRUE(page_CopyTabList(list.data(), DWORD(list.size()), 3, out, &count));
    EXPECT_EQ(count, 20u);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    // On device class 4 the fax tab is the 21st.
    EXPECT_FALSE(page_CopyTabList(list.data(), DWORD(list.size()), 4, out, &count));
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].caption, u"local_SetWndInfoList error!");
    EXPECT_EQ(boxes[0].text, u"Tab's number is too large.\n");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));
}

// Every page descriptor, written out: page index, template, class,
// index in the descriptor, title string, title setting.
struct Row {
    LONG index;
    DWORD templ;
    WORD pageClass;
    LONG descIndex;
    LONG titleString;
    DWORD titleSetting;
};
constexpr Row kRows[] = {
    {1, 518, 1, 1, -3, 0},      {1, 580, 1, 1, -3, 0},      {1, 3856, 1, 1, -3, 0},
    {2, 566, 1, 2, -3, 0},      {3, 2231, 1, 3, -3, 0},     {3, 2561, 1, 3, -3, 0},
    {4, 869, 4, 4, -3, 0},      {5, 501, 1, 5, -3, 0},      {8, 510, 4, 8, -3, 0},
    {10, 509, 4, 10, -3, 0},    {11, 506, 3, 11, -3, 0},    {13, 504, 1, 13, -3, 0},
    {14, 2590, 3, 14, -3, 0},   {16, 529, 4, 16, -3, 36891}, {17, 538, 1, 17, -3, 36894},
    {18, 525, 4, 18, 423, 0},   {19, 525, 4, 19, 424, 0},   {20, 532, 4, 20, -3, 36868},
    {21, 534, 4, 21, -3, 0},    {22, 533, 4, 22, -3, 0},    {24, 514, 4, -4, -3, 0},
    {24, 514, 4, -4, -3, 0},    {25, 536, 4, 25, -3, 0},    {26, 512, 3, -4, -3, 0},
    {27, 507, 3, -4, -3, 0},    {28, 2440, 3, 28, -3, 0},   {29, 2770, 3, 29, -3, 0},
    {35, 929, 4, 35, -3, 0},    {36, 930, 4, 36, -3, 0},    {37, 867, 4, 37, -3, 0},
    {39, 3430, 3, 39, -3, 0},   {40, 3460, 4, 40, -3, 0},   {41, 3490, 4, 41, -3, 0},
    {42, 3340, 4, 42, -3, 0},   {43, 3377, 4, 43, -3, 0},   {44, 3400, 4, 44, -3, 0},
    {46, 3580, 1, 46, -3, 0},   {47, 3520, 4, -4, -3, 0},   {48, 3670, 4, 48, -3, 0},
    {50, 526, 4, 50, -3, 0},    {51, 526, 4, 51, -3, 0},    {52, 517, 1, 52, -3, 0},
    {52, 6011, 1, 52, -3, 0},   {53, 3731, 4, 53, -3, 0},   {54, 3771, 4, 54, -3, 0},
    {55, 3790, 4, 55, -3, 0},   {56, 3942, 3, 56, -3, 0},   {57, 3943, 3, 57, -3, 0},
    {58, 3970, 3, 58, -3, 0},
};

// The dialogs each tab (by template) opens. The plain first page opens the
// colour wizard (56 to 58) as the colour-class-3 one does, so that a
// printer with that page, the shipped one among them, reaches it.
const std::map<DWORD, std::vector<LONG>> kChildren = {
    {518, {20, 35, 36, 53, 40, 21, 37, 48, 10, 41, 22, 42, 44, 43, 55, 56, 57, 58}},
    {3856, {20, 35, 36, 53, 40, 21, 37, 48, 10, 41, 22, 42, 44, 43, 54, 55}},
    {580, {35, 36, 21, 37, 48, 10, 41, 22, 42, 44, 43, 55, 56, 57, 58}},
    {566, {16, 14, 29, 28, 39}},
    {2231, {11, 26, 27}},
    {538, {18, 19, 25, 50, 51}},
    {504, {4, 8}},
    {501, {24}},
    {3580, {47, 24}},
    {2561, {}},
    {517, {}},
    {6011, {}},
};

TEST(PageData, CatalogueHoldsEveryDescriptor) {
    DWORD count = 0;
    const PAGEENTRY* entries = page_GetCatalogue(&count);
    ASSERT_EQ(count, sizeof kRows / sizeof kRows[0]);
    std::map<LONG, DLGPROC> procs;
    std::map<LONG, const PAGECTLS*> sets;
    for (DWORD i = 0; i < count; ++i) {
        const PAGEENTRY& e = entries[i];
        const Row& r = kRows[i];
        SCOPED_TRACE(testing::Message() << "page " << r.index << " template " << r.templ);
        EXPECT_EQ(e.pageIndex, r.index);
        EXPECT_EQ(e.desc->templateId, r.templ);
        EXPECT_EQ(e.pageClass, r.pageClass);
        EXPECT_EQ(e.desc->pageIndex, r.descIndex);
        EXPECT_EQ(e.desc->titleString, r.titleString);
        EXPECT_EQ(e.desc->titleSetting, r.titleSetting);
        ASSERT_NE(e.desc->proc, nullptr);
        ASSERT_NE(e.controls, nullptr);
        ASSERT_NE(e.controls->helpPairs, nullptr); // ended by control id 0
        EXPECT_EQ(e.controls->rebuild, 0u);
        // One procedure and one control set per page index; the model
        // variants of the main page and of the colour page show controls of
        // their own.
        EXPECT_EQ(procs.emplace(r.index, e.desc->proc).first->second, e.desc->proc);
        if (r.index != 1 && r.index != 3) {
            EXPECT_EQ(sets.emplace(r.index, e.controls).first->second, e.controls);
        }
        // A tab lists the dialogs it opens; they are no pages of the sheet.
        if (r.pageClass == PAGE_CLASS_TAB) {
            const std::vector<LONG> children =
                Indices(e.desc->children, e.desc->children ? e.desc->childCount : 0);
            EXPECT_EQ(children, kChildren.at(r.templ));
            for (WORD c = 0; c < e.desc->childCount; ++c) {
                EXPECT_EQ(e.desc->children[c]->desc, nullptr);
                const PAGEENTRY* child = page_FindEntry(e.desc->children[c]->pageIndex, 0);
                ASSERT_NE(child, nullptr);
                EXPECT_EQ(e.desc->children[c]->controls, child->controls);
                EXPECT_NE(child->pageClass, PAGE_CLASS_TAB);
            }
        } else {
            EXPECT_EQ(e.desc->children, nullptr);
        }
    }
    // Forty-four pages; 18 and 19 share a control set, and so do 50 and 51.
    EXPECT_EQ(procs.size(), 44u);
    EXPECT_EQ(sets.at(18), sets.at(19));
    EXPECT_EQ(sets.at(50), sets.at(51));
    EXPECT_NE(sets.at(18), sets.at(50));
    // A sub-sheet's descriptors lie in one array, in page order, as the
    // button that opens it hands them to the sheet.
    for (const std::vector<LONG>& sub : {std::vector<LONG>{14, 29, 28, 39},
                                         std::vector<LONG>{11, 26, 27},
                                         std::vector<LONG>{56, 57, 58}}) {
        const PAGEDESC* first = page_FindEntry(sub[0], 0)->desc;
        for (size_t i = 0; i < sub.size(); ++i) {
            EXPECT_EQ(page_FindEntry(sub[i], 0)->desc, first + i) << sub[i];
        }
    }
    EXPECT_EQ(page_FindEntry(52, 6011)->desc->templateId, 6011u);
    EXPECT_EQ(page_FindEntry(7, 0), nullptr);
    EXPECT_EQ(page_FindEntry(1, 4242), nullptr);
}

// A printer of a generated model, with a UI state over its driver data and
// capabilities as the sheet keeps them.
class Pages : public vast::testing::PrinterTest {
  protected:
    virtual std::string Changes() const { return ""; }
    std::string Model() const override { return model_; }
    void SetUp() override {
        if (!Changes().empty()) {
            std::string error;
            model_ = vast::testing::GeneratedModel(Changes(), &error);
            ASSERT_FALSE(model_.empty()) << error;
        }
        PrinterTest::SetUp();
        ui_.ddd = set_;
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        devmode_.assign(DRVDEVMODEEX_SIZE, 0);
        devData_.assign(DEVDATA_SIZE, 0);
    }
    void TearDown() override {
        sheet_FreePageTitles(&ui_);
        PrinterTest::TearDown();
    }
    WORD DeviceClass() const { return ddd_GetDeviceClass(set_->main); }
    // The sheet's page list: the tabs after variant selection, each
    // followed by its dialogs.
    std::vector<const WNDINFO*> Collect(WORD sheetKind) {
        DWORD count = 0;
        const WNDINFO** list = sheet_CountPages(devmode_.data(), devData_.data(), sheetKind, &ui_,
                                                &count, 0, DeviceClass());
        EXPECT_NE(list, nullptr);
        if (!list) {
            return {};
        }
        EXPECT_TRUE(sheet_CollectPages(devmode_.data(), devData_.data(), sheetKind, &ui_, list, 0,
                                       DeviceClass()));
        std::vector<const WNDINFO*> out(list, list + count);
        GlobalFree(list);
        return out;
    }
    // The tabs of a list (its entries with a descriptor) by template.
    static std::vector<DWORD> Templates(const std::vector<const WNDINFO*>& list) {
        std::vector<DWORD> out;
        for (const WNDINFO* w : list) {
            if (w->desc) {
                out.push_back(w->desc->templateId);
            }
        }
        return out;
    }
    std::string model_ = "TQ-X8050";
    UISTATE ui_{};
    std::vector<BYTE> devmode_, devData_;
};

TEST_F(Pages, DefaultModelDocumentSheet) {
    ASSERT_EQ(DeviceClass(), 1);
    const std::vector<const WNDINFO*> list = Collect(2);
    ASSERT_EQ(list.size(), 38u);
    EXPECT_EQ(Templates(list), (std::vector<DWORD>{518, 566, 2231, 538, 504}));
    // Each tab is followed by its dialogs.
    std::vector<LONG> expected;
    for (DWORD t : {518, 566, 2231, 538, 504}) {
        for (DWORD i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
            if (kRows[i].templ == t) {
                expected.push_back(kRows[i].index);
                break;
            }
        }
        for (LONG c : kChildren.at(t)) {
            expected.push_back(c);
        }
    }
    EXPECT_EQ(Indices(list.data(), DWORD(list.size())), expected);
}

TEST_F(Pages, ColourClassTwoTakesTemplate3856) {
    struct Case {
        BYTE value;
        DWORD templ;
    };
    for (const Case& c : {Case{3, 3856}, Case{4, 3856}, Case{1, 518}, Case{0, 518}, Case{5, 518}}) {
        ASSERT_EQ(item_SetValue(4359, nullptr, devData_.data(), 8, 1, &c.value), ITEM_OK);
        EXPECT_EQ(sheet_SelectWndInfoVariant(&kTab1, &ui_, FALSE, devmode_.data(),
                                             devData_.data())->desc->templateId,
                  c.templ)
            << int(c.value);
    }
    // Without a UI state every tab stays as it is.
    EXPECT_EQ(sheet_SelectWndInfoVariant(&kTab1, nullptr, FALSE, devmode_.data(), devData_.data()),
              &kTab1);
    EXPECT_EQ(sheet_SelectWndInfoVariant(nullptr, &ui_, FALSE, nullptr, nullptr), nullptr);
}

TEST_F(Pages, DefaultModelDeviceSheet) {
    const std::vector<const WNDINFO*> list = Collect(1);
    EXPECT_EQ(Indices(list.data(), DWORD(list.size())), (std::vector<LONG>{5, 24}));
    EXPECT_EQ(Templates(list), std::vector<DWORD>{501});
}

// Device class 4 with capability bits 41 (fax variant), 47 (colour class
// 3) and 57, the device-sheet mask 0x2000000, and a name for setting 36894.
class RichModel : public Pages {
  protected:
    std::string Changes() const override {
        return R"({"general": {"23": 3, "26": 33816576, "39": [33587712, 0]},
                   "features": [{"funcid": 36894, "name": "Fax Settings", "vtype": 1,
                                 "default_value": 0,
                                 "options": [{"name": "Off", "value": 0},
                                             {"name": "On", "value": 1}]}]})";
    }
};

TEST_F(RichModel, ModelVariantsOfTheTabs) {
    ASSERT_EQ(DeviceClass(), 4);
    ASSERT_TRUE(uis_HasModelFlag(ui_.caps, DDD_CAP_BIT(41)));
    ASSERT_TRUE(uis_HasModelFlag(ui_.caps, DDD_CAP_BIT(47)));
    ASSERT_TRUE(uis_HasModelFlag(ui_.caps, DDD_CAP_BIT(57)));
    const std::vector<const WNDINFO*> document = Collect(2);
    EXPECT_EQ(Templates(document), (std::vector<DWORD>{580, 2231, 566, 538, 504, 6011}));
    // Colour class 3 wins over the devmode's colour setting.
    const BYTE three = 3;
    ASSERT_EQ(item_SetValue(4359, nullptr, devData_.data(), 8, 1, &three), ITEM_OK);
    EXPECT_EQ(sheet_SelectWndInfoVariant(&kTab1, &ui_, TRUE, devmode_.data(), devData_.data()),
              &kTab1Colour3);

    // The device sheet shows page 46; its table holds 46, 47 and 24 only.
    const std::vector<const WNDINFO*> device = Collect(1);
    EXPECT_EQ(Indices(device.data(), DWORD(device.size())), (std::vector<LONG>{46, 47, 24}));
    PAGETABLE* table = sheet_CreatePageTable(device.data(), DWORD(device.size()));
    ASSERT_NE(table, nullptr);
    std::vector<LONG> held;
    for (LONG i = 0; i < PAGE_SLOTS; ++i) {
        if (page_TableSlot(table, i)) {
            held.push_back(i);
        }
    }
    EXPECT_EQ(held, (std::vector<LONG>{24, 46, 47}));
    EXPECT_NE(table->optionCache, nullptr);
    sheet_FreePageTable(&table);
    EXPECT_EQ(table, nullptr);
}

TEST_F(RichModel, TabSeventeenBearsTheSettingsName) {
    const std::vector<const WNDINFO*> list = Collect(2);
    DWORD pages = 0;
    PROPSHEETPAGEW* built = sheet_BuildPropSheetPages(list.data(), &ui_, DWORD(list.size()), &pages);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(pages, 6u);
    for (DWORD i = 0; i < pages; ++i) {
        const PROPSHEETPAGEW& p = built[i];
        const WNDINFO* tab = nullptr;
        for (const WNDINFO* w : list) {
            if (w->desc && ULONG_PTR(w->desc->templateId) == ULONG_PTR(p.pszTemplate)) {
                tab = w;
            }
        }
        ASSERT_NE(tab, nullptr) << i;
        EXPECT_EQ(p.dwSize, 52u);
        EXPECT_EQ(p.pfnDlgProc, tab->desc->proc);
        if (tab->pageIndex == 17) {
            EXPECT_EQ(p.dwFlags, DWORD(PSP_HASHELP | PSP_USETITLE));
            ASSERT_NE(p.pszTitle, nullptr);
            EXPECT_EQ(std::u16string(p.pszTitle), u"Fax Settings");
        } else {
            // The template's caption stays.
            EXPECT_EQ(p.dwFlags, DWORD(PSP_HASHELP)) << tab->pageIndex;
            EXPECT_EQ(p.pszTitle, nullptr);
        }
    }
    // The title lives in the UI state until the sheet goes.
    ASSERT_NE(ui_.pageTitles, nullptr);
    EXPECT_EQ(built[3].pszTitle, ui_.pageTitles[0]);
    EXPECT_EQ(ui_.pageTitles[1], nullptr);
    HeapFree(GetProcessHeap(), 0, built);
}

// Every allocation of a document sheet's pages, titles and page table
// failing in turn: the step that meets it answers nothing (the sheet then
// fails to open) and nothing stays allocated.
TEST_F(RichModel, EachAllocationFailureIsClean) {
    // The whole path once; it answers whether every step succeeded.
    auto run = [this]() {
        DWORD count = 0;
        const WNDINFO** list = sheet_CountPages(devmode_.data(), devData_.data(), 2, &ui_, &count,
                                                0, DeviceClass());
        if (!list) {
            EXPECT_EQ(count, 0u);
            return false;
        }
        bool ok = sheet_CollectPages(devmode_.data(), devData_.data(), 2, &ui_, list, 0,
                                     DeviceClass());
        DWORD pages = 0;
        PROPSHEETPAGEW* built = ok ? sheet_BuildPropSheetPages(list, &ui_, count, &pages) : nullptr;
        ok = ok && built && pages == 6 && built[3].dwFlags == DWORD(PSP_HASHELP | PSP_USETITLE);
        PAGETABLE* table = ok ? sheet_CreatePageTable(list, count) : nullptr;
        ok = ok && table;
        sheet_FreePageTable(&table);
        if (built) {
            HeapFree(GetProcessHeap(), 0, built);
        }
        GlobalFree(list);
        sheet_FreePageTitles(&ui_);
        return ok;
    };
    ASSERT_TRUE(run());
    const uint64_t before = vast::testing::AllocationCount();
    const uint64_t live = vast::testing::LiveGlobalBlockCount();
    ASSERT_TRUE(run());
    const uint64_t allocations = vast::testing::AllocationCount() - before;
    ASSERT_GT(allocations, 30u); // a slot for each page of the list
    for (uint64_t n = 1; n <= allocations; ++n) {
        vast::testing::FailNthAllocation(n);
        run();
        vast::testing::ClearAllocationFailure();
        EXPECT_EQ(vast::testing::LiveGlobalBlockCount(), live) << n;
        EXPECT_EQ(ui_.pageTitles, nullptr);
    }
    EXPECT_TRUE(run());
}

TEST_F(Pages, TitlesFromStringsSettingsOrTheTemplate) {
    // The default model has no name for setting 36894: tab 17 keeps its
    // template's caption. A title string is passed as an integer resource.
    const WNDINFO page18 = {18, page_FindEntry(18, 0)->controls, page_FindEntry(18, 0)->desc};
    const WNDINFO* list[] = {&kTab17, &kTab13, &page18, nullptr};
    DWORD pages = 0;
    PROPSHEETPAGEW* built = sheet_BuildPropSheetPages(list, &ui_, 4, &pages);
    ASSERT_NE(built, nullptr);
    ASSERT_EQ(pages, 3u);
    EXPECT_EQ(built[0].dwFlags, DWORD(PSP_HASHELP));
    EXPECT_EQ(built[1].dwFlags, DWORD(PSP_HASHELP));
    EXPECT_EQ(built[2].dwFlags, DWORD(PSP_HASHELP | PSP_USETITLE));
    EXPECT_EQ(built[2].pszTitle, MAKEINTRESOURCEW(423));
    EXPECT_EQ(ui_.pageTitles, nullptr);
    HeapFree(GetProcessHeap(), 0, built);
}

TEST_F(Pages, PageTableCopiesTheFirstControlSetOfEachIndex) {
    const std::vector<const WNDINFO*> list = Collect(2);
    PAGETABLE* table = sheet_CreatePageTable(list.data(), DWORD(list.size()));
    ASSERT_NE(table, nullptr);
    std::set<LONG> collected;
    for (const WNDINFO* w : list) {
        collected.insert(w->pageIndex);
    }
    for (LONG i = 0; i < PAGE_SLOTS; ++i) {
        const PAGECTLS* slot = page_TableSlot(table, i);
        EXPECT_EQ(slot != nullptr, collected.count(i) == 1) << i;
        if (slot) {
            // A copy of its own, equal to the static set.
            const PAGECTLS* source = page_FindEntry(i, 0)->controls;
            EXPECT_NE(slot, source);
            EXPECT_EQ(slot->controls, source->controls);
            EXPECT_EQ(slot->count, source->count);
            EXPECT_EQ(slot->helpPairs, source->helpPairs);
        }
    }
    EXPECT_NE(page_TableSlot(table, 18), page_TableSlot(table, 19));
    for (LONG outside : {-4, -1, 59, 1000}) {
        EXPECT_EQ(page_TableSlot(table, outside), nullptr) << outside;
    }

    // The first entry of an index wins; an entry without a control set
    // leaves its slot empty; a rebuilt table starts over.
    static constexpr PAGECTLS kOwn = {nullptr, 0, 77, nullptr, nullptr, 1};
    const WNDINFO first = {30, &kOwn, nullptr};
    const WNDINFO second = {30, page_FindEntry(1, 0)->controls, nullptr};
    const WNDINFO bare = {31, nullptr, nullptr};
    const WNDINFO* own[] = {&first, &second, &bare};
    ASSERT_TRUE(sheet_BuildPageSlots(table, own, 3));
    EXPECT_EQ(page_TableSlot(table, 30)->helpContext, 77u);
    EXPECT_EQ(page_TableSlot(table, 30)->rebuild, 0u);
    EXPECT_EQ(page_TableSlot(table, 31), nullptr);
    EXPECT_EQ(page_TableSlot(table, 1), nullptr);
    sheet_FreePageTable(&table);
    sheet_FreePageTable(&table); // a second free finds nothing

    // Without a page window's sheet context there are no controls.
    EXPECT_EQ(page_GetControlSet(nullptr, 1), nullptr);
    EXPECT_EQ(page_GetControls(nullptr, 1), nullptr);
    EXPECT_EQ(page_GetControlCount(nullptr, 1), -1);
    EXPECT_EQ(page_GetControlCount(nullptr, 59), -1);
}

// Colour word 1: colour capability 2 shows tab 3 without its dialogs.
class MonoModel : public Pages {
  protected:
    std::string Changes() const override { return R"({"general": {"5": 1}})"; }
};

TEST_F(MonoModel, TabThreeWithoutChildren) {
    const std::vector<const WNDINFO*> list = Collect(2);
    EXPECT_EQ(Templates(list), (std::vector<DWORD>{518, 566, 2561, 538, 504}));
    // 518 with 18 dialogs, 566 with 5, 2561 alone, 538 with 5, 504 with 2.
    EXPECT_EQ(list.size(), 5u + 18 + 5 + 5 + 2);
}

} // namespace
