// Every page a sheet can show has its controls: for each sheet kind, device
// class and model variant the sheet's 59-slot page table is built as a
// sheet builds it, and each slot that holds a page is checked to carry a
// control set with records, a dialog template in the resource file, and
// every control id of its set (controls, labels, further controls; OK and
// Cancel on a modal dialog) in that template. Also the pages of plain
// control sets (39, 40, 41) opened from their built templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../src/pages/pages_internal.h"
#include "common/ddd/ddd_services.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/util.h"
#include "vast/dialog_template.h"
#include "vast/platform_testing_windows.h"
#include "win32/propsheet.h"

namespace {

// The control ids of a template in the resource file; false when it is
// missing or unreadable.
bool TemplateIds(DWORD templateId, std::set<LONG>* ids) {
    const std::string path =
        vast::testing::LibraryDir() + "/vastres.vrb.5." + std::to_string(templateId) + ".bin";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
    vast::DialogTemplate dialog;
    if (vast::ReadDialogTemplate(bytes.data(), bytes.size(), dialog) !=
        vast::DialogTemplateError::kNone) {
        return false;
    }
    for (const vast::DialogItem& item : dialog.items) {
        ids->insert(LONG(item.id));
    }
    return true;
}

// The templates an entry of a sheet's page list is shown with: a tab's own
// descriptor, else the descriptors of the page's catalogue entries that
// carry the same control set.
std::vector<const PAGEENTRY*> EntriesOf(const WNDINFO* w) {
    DWORD count = 0;
    const PAGEENTRY* catalogue = page_GetCatalogue(&count);
    std::vector<const PAGEENTRY*> out;
    for (DWORD i = 0; i < count; ++i) {
        const PAGEENTRY& e = catalogue[i];
        if (e.pageIndex == w->pageIndex && e.controls == w->controls &&
            (!w->desc || e.desc == w->desc)) {
            out.push_back(&e);
        }
    }
    return out;
}

struct Variant {
    const char* name;
    const char* changes;   // null: the default model
    BYTE colourModel;      // device setting 4359 (3: colour class 2)
};

const Variant kVariants[] = {
    {"default", nullptr, 0},
    {"colour class 2", nullptr, 3},
    // Monochrome (colour capability 2).
    {"monochrome", R"({"general": {"5": 1}})", 0},
    // Capability bits 41, 47 (colour class 3) and 57, the device sheet's
    // mask 0x2000000.
    {"rich", R"({"general": {"26": 33816576, "39": [33587712, 0]}})", 0},
};

void PrintTo(const Variant& v, std::ostream* out) {
    *out << v.name;
}

class PageCompleteness : public vast::testing::PrinterTest,
                         public testing::WithParamInterface<Variant> {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        if (GetParam().changes) {
            std::string error;
            model_ = vast::testing::GeneratedModel(GetParam().changes, &error);
            ASSERT_FALSE(model_.empty()) << error;
        }
        PrinterTest::SetUp();
        ui_.ddd = set_;
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        devmode_.assign(DRVDEVMODEEX_SIZE, 0);
        devData_.assign(DEVDATA_SIZE, 0);
        if (GetParam().colourModel) {
            const BYTE value = GetParam().colourModel;
            ASSERT_EQ(item_SetValue(4359, nullptr, devData_.data(), 8, 1, &value), ITEM_OK);
        }
    }
    std::vector<const WNDINFO*> Collect(WORD sheetKind, DWORD deviceClass) {
        DWORD count = 0;
        const WNDINFO** list = sheet_CountPages(devmode_.data(), devData_.data(), sheetKind, &ui_,
                                                &count, 0, deviceClass);
        EXPECT_NE(list, nullptr);
        if (!list) {
            return {};
        }
        EXPECT_TRUE(sheet_CollectPages(devmode_.data(), devData_.data(), sheetKind, &ui_, list, 0,
                                       deviceClass));
        std::vector<const WNDINFO*> out(list, list + count);
        GlobalFree(list);
        return out;
    }

    std::string model_ = "TQ-X8050";
    UISTATE ui_{};
    std::vector<BYTE> devmode_, devData_;
};

TEST_P(PageCompleteness, EverySlotHasControlsAndTemplate) {
    std::set<LONG> seen;
    for (WORD sheetKind : {WORD(1), WORD(2)}) {
        for (DWORD deviceClass = 1; deviceClass <= 4; ++deviceClass) {
            SCOPED_TRACE(testing::Message() << "sheet " << sheetKind << " device class "
                                            << deviceClass);
            const std::vector<const WNDINFO*> list = Collect(sheetKind, deviceClass);
            ASSERT_FALSE(list.empty());
            PAGETABLE* table = sheet_CreatePageTable(list.data(), DWORD(list.size()));
            ASSERT_NE(table, nullptr);
            for (LONG index = 0; index < PAGE_SLOTS; ++index) {
                const PAGECTLS* slot = page_TableSlot(table, index);
                if (!slot) {
                    continue;
                }
                seen.insert(index);
                SCOPED_TRACE(testing::Message() << "page " << index);
                EXPECT_GT(slot->count, 0u);
                EXPECT_NE(slot->controls, nullptr);
                // The slot is the first entry of the list with its index.
                const WNDINFO* const* first = std::find_if(
                    list.data(), list.data() + list.size(),
                    [&](const WNDINFO* w) { return w->pageIndex == index; });
                ASSERT_NE(first, list.data() + list.size());
                const std::vector<const PAGEENTRY*> entries = EntriesOf(*first);
                ASSERT_FALSE(entries.empty());
                for (const PAGEENTRY* e : entries) {
                    std::set<LONG> ids;
                    ASSERT_TRUE(TemplateIds(e->desc->templateId, &ids))
                        << "template " << e->desc->templateId;
                    std::vector<LONG> wanted;
                    for (DWORD r = 0; r < slot->count; ++r) {
                        for (LONG id : {slot->controls[r].id, slot->controls[r].labelId}) {
                            if (id != CTL_ID_NONE) {
                                wanted.push_back(id);
                            }
                        }
                    }
                    for (const LONG* f = slot->furtherControls; f && *f != -3; ++f) {
                        wanted.push_back(*f);
                    }
                    // A dialog whose records hold an OK of their own has
                    // that one in the place of PAGE_ID_OK.
                    bool ownOk = false;
                    for (DWORD r = 0; r < slot->count; ++r) {
                        const CTRLINFO& c = slot->controls[r];
                        ownOk = ownOk || (c.kind == 6 && c.id != PAGE_ID_OK && c.extra &&
                                          static_cast<const BUTTONACTION*>(c.extra)->type == 1);
                    }
                    if (e->pageClass == PAGE_CLASS_MODAL) {
                        if (!ownOk) {
                            wanted.push_back(PAGE_ID_OK);
                        }
                        // The about box is closed by OK alone.
                        if (index != 8) {
                            wanted.push_back(PAGE_ID_CANCEL);
                        }
                    }
                    for (LONG id : wanted) {
                        EXPECT_EQ(ids.count(id), 1u)
                            << "template " << e->desc->templateId << " control " << id;
                    }
                }
            }
            sheet_FreePageTable(&table);
        }
    }
    // The walk reached the pages of both sheets (page 40 is no child of the
    // colour-class-3 main page).
    EXPECT_TRUE(seen.count(1) && seen.count(2) && seen.count(17) && seen.count(24));
    EXPECT_TRUE(seen.count(39) && seen.count(41));
}

INSTANTIATE_TEST_SUITE_P(Models, PageCompleteness, testing::ValuesIn(kVariants),
                         [](const testing::TestParamInfo<Variant>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// The pages this library's plain control sets give: each setting through
// the kind handler of its control, page 39 on the layout page's sub-sheet,
// 40 and 41 opened by the paper options' two confirmation buttons.
TEST(PlainPages, ControlSetsAndTheirOpeners) {
    struct Case {
        LONG index;
        DWORD templ;
        WORD pageClass;
        std::vector<WORD> settings;
    } cases[] = {
        {39, 3430, PAGE_CLASS_SUBSHEET, {11, 17, 25}},
        {40, 3460, PAGE_CLASS_MODAL, {18, 1312}},
        {41, 3490, PAGE_CLASS_MODAL, {24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.index);
        const PAGEENTRY* e = page_FindEntry(c.index, 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->desc->templateId, c.templ);
        EXPECT_EQ(e->pageClass, c.pageClass);
        std::vector<WORD> settings;
        for (DWORD r = 0; r < e->controls->count; ++r) {
            const CTRLINFO& record = e->controls->controls[r];
            EXPECT_EQ(record.handler, nullptr) << record.id;
            EXPECT_TRUE(record.kind == 1 || record.kind == 7) << record.id;
            for (DWORD s = 0; s < record.settingCount; ++s) {
                settings.push_back(LOWORD(record.settings[s]));
            }
        }
        EXPECT_EQ(settings, c.settings);
    }
    // Page 53's buttons 2832 and 1008 open 40 and 41, each after its gate.
    const PAGEENTRY* options = page_FindEntry(53, 0);
    ASSERT_NE(options, nullptr);
    struct Opener {
        LONG button;
        LONG page;
        DWORD gate;
    };
    for (const Opener& o : {Opener{2832, 40, 36898}, Opener{1008, 41, 36899}}) {
        const CTRLINFO* record =
            ctl_FindById(options->controls->controls, options->controls->count, o.button);
        ASSERT_NE(record, nullptr) << o.button;
        ASSERT_EQ(record->settingCount, 1u);
        EXPECT_EQ(LOWORD(record->settings[0]), o.gate);
        const auto* action = static_cast<const BUTTONACTION*>(record->extra);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->type, 4u);
        const auto* open = static_cast<const SUBDLGACTION*>(action->data);
        ASSERT_NE(open, nullptr);
        EXPECT_EQ(open->pages, page_FindEntry(o.page, 0)->desc);
        EXPECT_EQ(open->gate, 1u);
        EXPECT_EQ(open->gateSetting, o.gate);
    }
}

// A sub-sheet page takes its sheet context through its property sheet
// page record.
INT_PTR CALLBACK SubPageHost(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
        PROPSHEETPAGEW page = {};
        page.dwSize = sizeof page;
        page.lParam = l;
        return dlg_Page39Proc(h, m, w, reinterpret_cast<LPARAM>(&page));
    }
    return dlg_Page39Proc(h, m, w, l);
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// The plain pages opened from their built templates over the default
// model: each list shows its setting's values with the current one chosen,
// and a choice is stored.
class PlainPageShown : public vast::testing::SettingsTest {
  protected:
    void TearDown() override {
        if (page_) {
            page_ReleaseCaches(page_, set_copy_.controls, set_copy_.count);
            DestroyWindow(page_);
        }
        if (frame_) {
            DestroyWindow(frame_);
        }
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        SettingsTest::TearDown();
    }
    void Open(LONG index, DLGPROC proc) {
        const PAGEENTRY* entry = page_FindEntry(index, 0);
        ASSERT_NE(entry, nullptr);
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        set_copy_ = *entry->controls;
        table_.slots[index] = &set_copy_;
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
        // A page of a sheet is a child of the sheet's frame.
        if (entry->pageClass != PAGE_CLASS_MODAL) {
            frame_ = CreateWindowExW(0, u"STATIC", u"Sheet", WS_OVERLAPPED, 0, 0, 400, 300,
                                     nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(frame_, nullptr);
            ShowWindow(frame_, SW_SHOW);
        }
        page_ = CreateDialogParamW(ui_GetResourceModule(),
                                   MAKEINTRESOURCEW(entry->desc->templateId), frame_, proc,
                                   reinterpret_cast<LPARAM>(&sheet_));
        ASSERT_NE(page_, nullptr);
        if (entry->pageClass != PAGE_CLASS_MODAL) {
            PSHNOTIFY n = {};
            n.hdr.code = UINT(PSN_SETACTIVE);
            SendMessageW(page_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
        }
        ShowWindow(page_, SW_SHOW);
    }
    std::vector<std::u16string> Items(int id) {
        HWND list = GetDlgItem(page_, id);
        std::vector<std::u16string> items;
        for (LRESULT i = 0; i < SendMessageW(list, CB_GETCOUNT, 0, 0); ++i) {
            WCHAR text[128] = {};
            SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        return items;
    }
    std::u16string Chosen(int id) {
        WCHAR text[128] = {};
        GetWindowTextW(GetDlgItem(page_, id), text, 128);
        return text;
    }

    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    PAGECTLS set_copy_ = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    HWND page_ = nullptr;
    HWND frame_ = nullptr;
};

TEST_F(PlainPageShown, LayoutSubSheetPageChoosesTheTrueTypeHandling) {
    Set(17, 2, 1);
    Open(39, SubPageHost);
    EXPECT_EQ(Items(3433), (std::vector<std::u16string>{u"Bitmap", u"Download", u"Substitute"}));
    EXPECT_EQ(Chosen(3433), u"Bitmap");
    EXPECT_EQ(Chosen(3431), u"100%");
    vast::testing::Play(page_, {vast::testing::act::Choose(3433, u"Download")});
    EXPECT_EQ(Get(17), 2u);
}

TEST_F(PlainPageShown, OutputOrderDialogChoosesCollation) {
    Set(18, 2, 1);
    Open(40, dlg_Page40Proc);
    EXPECT_EQ(Items(3461), (std::vector<std::u16string>{u"Off", u"On"}));
    EXPECT_EQ(Chosen(3461), u"On");
    vast::testing::Play(page_, {vast::testing::act::Choose(3461, u"Off")});
    EXPECT_EQ(Get(18), 0u);
}

TEST_F(PlainPageShown, PaperTypeDialogChoosesThePaperType) {
    Set(24, 5, 1);
    Open(41, dlg_Page41Proc);
    EXPECT_EQ(Items(3491), (std::vector<std::u16string>{u"Plain", u"Thick"}));
    EXPECT_EQ(Chosen(3491), u"Plain");
    vast::testing::Play(page_, {vast::testing::act::Choose(3491, u"Thick")});
    EXPECT_EQ(Get(24), 257u);
}

} // namespace
