// The shipped model against the pages it shows: every control record of
// every page and dialog the default model's document and device sheets can
// reach (their tabs, the dialogs and sub-sheets their buttons open) is
// walked, and for each setting it names the model must agree with the item
// catalogue: the model describes the setting, a check box's first option
// is its "on" value (the box is ticked at option 0), a list's value type is
// the catalogue's, and every rule's subject, conditions and results read
// their settings with the catalogue's type (a rule of another type cannot
// be evaluated and takes the page down with it).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../src/pages/pages_internal.h"
#include "common/ddd/ddd.h"
#include "common/ddd/cst.h"
#include "common/ddd/ddd_services.h"
#include "common/items/ddd_item.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/job_details.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/util.h"

namespace {

constexpr WORD kPseudoFirst = 36864;

// The password edits name a plain setting beside its encoded twin; a model
// that keeps passwords encoded shows only the twin, so only the twin need be
// described.
const std::set<WORD> kPlainPasswords = {436, 5130};

// The control sets reached from one page descriptor: its catalogue entries,
// its children and, through their buttons, the dialogs and sub-sheets they
// open.
class Reach {
  public:
    void FromDescriptor(const PAGEDESC* desc) {
        if (!desc || !descs_.insert(desc).second) {
            return;
        }
        DWORD count = 0;
        const PAGEENTRY* catalogue = page_GetCatalogue(&count);
        for (DWORD i = 0; i < count; ++i) {
            if (catalogue[i].desc == desc) {
                FromControls(catalogue[i].controls, desc->templateId);
            }
        }
        for (WORD c = 0; c < desc->childCount; ++c) {
            FromInfo(desc->children[c]);
        }
    }
    void FromInfo(const WNDINFO* info) {
        if (!info) {
            return;
        }
        FromControls(info->controls, info->desc ? info->desc->templateId : 0);
        FromDescriptor(info->desc);
    }
    // Each control set once, with the template it was first reached by.
    std::map<const PAGECTLS*, DWORD> sets;

  private:
    void FromControls(const PAGECTLS* set, DWORD templ) {
        if (!set || sets.count(set)) {
            return;
        }
        sets[set] = templ;
        for (DWORD r = 0; r < set->count; ++r) {
            const CTRLINFO& record = set->controls[r];
            if (record.kind != 6 || !record.extra) {
                continue;
            }
            const auto* action = static_cast<const BUTTONACTION*>(record.extra);
            if (action->type == 4 && action->data) {
                FromDescriptor(static_cast<const SUBDLGACTION*>(action->data)->pages);
            } else if (action->type == 5 && action->data) {
                const auto* sheet = static_cast<const SUBSHEETACTION*>(action->data);
                for (DWORD p = 0; p < sheet->count; ++p) {
                    FromDescriptor(&sheet->pages[p]);
                }
            }
        }
    }
    std::set<const PAGEDESC*> descs_;
};

// The value type a rule's value is compared as (an array's element type).
BYTE TypeOf(const DDDCOND& c) {
    return c.value.type;
}

class PageModel : public vast::testing::PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        ui_.ddd = set_;
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        devmode_.assign(DRVDEVMODEEX_SIZE, 0);
        devData_.assign(DEVDATA_SIZE, 0);
    }
    // The control sets of a sheet kind (1 device, 2 document) on the model.
    void Collect(WORD sheetKind, Reach* reach) {
        const DWORD deviceClass = ddd_GetDeviceClass(set_->main);
        DWORD count = 0;
        const WNDINFO** list = sheet_CountPages(devmode_.data(), devData_.data(), sheetKind, &ui_,
                                                &count, 0, deviceClass);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(sheet_CollectPages(devmode_.data(), devData_.data(), sheetKind, &ui_, list, 0,
                                       deviceClass));
        for (DWORD i = 0; i < count; ++i) {
            reach->FromInfo(list[i]);
        }
        GlobalFree(list);
    }
    // The model's feature of a setting: its value type and its options'
    // values in order; false when the model has none.
    bool Feature(WORD funcId, BYTE* valueType, std::vector<DWORD>* values) {
        WORD type = 0;
        void* record = nullptr;
        if (ddd_GetItemRecord(DDD_READ_FULL, set_->main, set_->chained, funcId, nullptr, &type,
                              &record) != DDD_OK ||
            !record || (type != 3 && type != 4)) {
            void* release = record;
            ddd_FreeRecord(&release, -1);
            return false;
        }
        const auto* feature = static_cast<const DDDREC_FEATURE*>(record);
        *valueType = feature->valueType;
        for (WORD n = 1; n <= feature->options.count; ++n) {
            DDDREC* option = nullptr;
            WORD optionType = 0;
            if (ddd_GetItemOption(DDD_READ_SHORT, set_->main, set_->chained, funcId, n,
                                  &optionType, &option) != DDD_OK ||
                !option) {
                break;
            }
            DWORD number = 0;
            ddd_ValueNumber(&reinterpret_cast<const DDDREC_OPTION*>(option)->value, &number);
            values->push_back(number);
            void* release = option;
            ddd_FreeRecord(&release, -1);
        }
        void* release = record;
        ddd_FreeRecord(&release, -1);
        return true;
    }

    UISTATE ui_{};
    std::vector<BYTE> devmode_, devData_;
};

TEST_F(PageModel, EveryPageRecordAgreesWithTheModel) {
    Reach reach;
    Collect(2, &reach);
    Collect(1, &reach);
    ASSERT_GT(reach.sets.size(), 5u);
    std::ostringstream problems;
    std::set<WORD> named;
    for (const auto& [set, templ] : reach.sets) {
        for (DWORD r = 0; r < set->count; ++r) {
            const CTRLINFO& record = set->controls[r];
            if (record.kind == 0 || record.kind == 6 || record.kind == 14) {
                continue; // own handlers, actions and pictures name settings of their own
            }
            for (DWORD s = 0; s < record.settingCount; ++s) {
                const WORD id = LOWORD(record.settings[s]);
                if (id >= kPseudoFirst) {
                    continue;
                }
                named.insert(id);
                BYTE valueType = 0;
                std::vector<DWORD> values;
                if (!Feature(id, &valueType, &values)) {
                    if (kPlainPasswords.count(id) &&
                        uis_HasModelFlag(ui_.caps, JD_CAP_ENCODED_PASSWORD)) {
                        continue;
                    }
                    problems << "template " << templ << " control " << record.id << " kind "
                             << record.kind << ": the model has no setting " << id << "\n";
                    continue;
                }
                const ITEMDEF* def = item_FindDef(id);
                if (!def) {
                    problems << "setting " << id << " is no item\n";
                    continue;
                }
                // A range (lowest, highest, step) or a text range holds no
                // values of the item's own type.
                if (valueType != 4 && valueType != 6 && valueType != def->type) {
                    problems << "template " << templ << " control " << record.id << ": setting "
                             << id << " lists values of type " << int(valueType)
                             << ", the catalogue's type is " << def->type << "\n";
                }
                if (record.kind == 7 && (values.size() != 2 || values[0] == 0)) {
                    problems << "template " << templ << " check box " << record.id
                             << ": setting " << id << " needs two options, \"on\" first\n";
                }
            }
        }
    }
    EXPECT_EQ(problems.str(), "");
    // The walk reached the tabs, their sub-sheets and the dialogs their
    // buttons open: the main and layout pages, the colour tab with its
    // adjustment, balance and profile pages, the settings list, the page
    // list dialog and the offset page.
    for (WORD id : {8, 12, 13, 263, 295, 321, 387, 271, 274, 1314, 392, 1303, 457, 1834, 460}) {
        EXPECT_EQ(named.count(id), 1u) << id;
    }
}

// The print reads some settings only under others: the item catalogue
// forces them to 0 elsewhere (the colour adjustments, the colour matching
// method and the profiles under any colour matching but the driver's own,
// the colour toners' balance in black and white, pure black and the tone
// curve in colour, the colour sample adjustment under any colour settings
// but manual ones). For every colour matching, colour mode and colour
// settings the model offers, each setting a page or dialog names that the
// print would not read there must be locked by the model's rules, so that
// no control looks alive while it does nothing.

TEST_F(PageModel, EverySettingThePrintIgnoresIsLockedThere) {
    Reach reach;
    Collect(2, &reach);
    Collect(1, &reach);
    std::set<WORD> named;
    for (const auto& [set, templ] : reach.sets) {
        for (DWORD r = 0; r < set->count; ++r) {
            const CTRLINFO& record = set->controls[r];
            for (DWORD s = 0; s < record.settingCount && record.kind != 14; ++s) {
                const WORD id = LOWORD(record.settings[s]);
                const ITEMDEF* def = id < kPseudoFirst ? item_FindDef(id) : nullptr;
                if (def && def->type != ITEMTYPE_STRING && def->type != ITEMTYPE_REC92) {
                    named.insert(id);
                }
            }
        }
    }
    BYTE type = 0;
    std::vector<DWORD> matchings, modes, colourSettings;
    ASSERT_TRUE(Feature(293, &type, &matchings));
    ASSERT_TRUE(Feature(270, &type, &modes));
    ASSERT_TRUE(Feature(271, &type, &colourSettings));
    std::ostringstream problems;
    int ignored = 0;
    DRVDEVMODEEX defaults;
    DEVDATA defaultData;
    ASSERT_TRUE(ddd_FillDefaults(set_, &defaults, &defaultData, kPrinter));
    struct Choice {
        DWORD matching, mode, colourSettings;
    };
    std::vector<Choice> choices;
    for (DWORD matching : matchings) {
        for (DWORD mode : modes) {
            for (DWORD colour : colourSettings) {
                choices.push_back({matching, mode, colour});
            }
        }
    }
    for (const Choice& c : choices) {
        for (WORD id : named) {
            DRVDEVMODEEX dm = defaults;
            DEVDATA dd = defaultData;
            ASSERT_EQ(item_SetByType(&dm, &dd, 293, ITEMTYPE_UINT16, c.matching), ITEM_OK);
            ASSERT_EQ(item_SetByType(&dm, &dd, 270, ITEMTYPE_UINT16, c.mode), ITEM_OK);
            ASSERT_EQ(item_SetByType(&dm, &dd, 271, ITEMTYPE_UINT16, c.colourSettings), ITEM_OK);
            if (id == 293 || id == 270 || id == 271 ||
                item_SetByType(&dm, &dd, id, item_FindDef(id)->type, 1) != ITEM_OK) {
                continue;
            }
            WORD t = 0;
            DWORD size = 0;
            ULONG_PTR value = 0;
            if (item_GetApplicable(id, &dm, &dd, &t, &size, &value) != ITEM_OK || value != 0) {
                continue; // the print reads it
            }
            ++ignored;
            CSTSTATE* state = cst_CreateState();
            ASSERT_NE(state, nullptr);
            ASSERT_EQ(cst_Evaluate(0, printer_, set_, &dm, &dd, nullptr, id, 0, nullptr, state,
                                   nullptr, 1),
                      CST_OK)
                << id;
            if (state->kind != CTL_STATE_DISABLED && state->kind != CTL_STATE_HIDDEN &&
                state->kind != CTL_STATE_DISABLED2) {
                problems << "colour matching " << c.matching << ", colour mode " << c.mode
                         << ", colour settings " << c.colourSettings << ": setting " << id
                         << " is not read by the print but its state is " << state->kind << "\n";
            }
            cst_FreeState(state);
        }
    }
    EXPECT_GT(ignored, 0);
    EXPECT_EQ(problems.str(), "");
}

TEST_F(PageModel, EveryRuleReadsItsSettingsWithTheCatalogueType) {
    std::ostringstream problems;
    auto check = [&](const char* what, WORD position, const DDDCOND& c) {
        const ITEMDEF* def = item_FindDef(c.funcId);
        if (!def) {
            if (c.funcId < kPseudoFirst) {
                problems << what << " " << position << ": setting " << c.funcId
                         << " is no item\n";
            }
            return;
        }
        if (c.value.count && TypeOf(c) != def->type) {
            problems << what << " " << position << ": setting " << c.funcId << " as type "
                     << int(TypeOf(c)) << ", the catalogue's type is " << def->type << "\n";
        }
    };
    int rules = 0;
    for (WORD type : {WORD(7), WORD(8)}) {
        const WORD count = ddd_GetRecordCount(set_->main, type);
        for (WORD n = 1; n <= count; ++n) {
            DDDREC* record = nullptr;
            ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set_->main, set_->chained, type, n,
                                           &record),
                      DDD_OK);
            auto* rule = reinterpret_cast<DDDREC_RULE*>(record);
            const char* what = type == 7 ? "rule (type 7)" : "rule (type 8)";
            for (DDDCOND* c : {&rule->subject}) {
                if (c->value.type == 128) {
                    ASSERT_EQ(ddd_LoadValueArray(set_->main, c), DDD_OK);
                }
                check(what, n, *c);
            }
            for (DDDCONDLIST* list : {&rule->conditions, &rule->results}) {
                for (WORD i = 0; i < list->count; ++i) {
                    if (list->items[i].value.type == 128) {
                        ASSERT_EQ(ddd_LoadValueArray(set_->main, &list->items[i]), DDD_OK);
                    }
                    check(what, n, list->items[i]);
                }
            }
            ++rules;
            void* release = record;
            ddd_FreeRecord(&release, -1);
        }
    }
    const WORD pictures = ddd_GetRecordCount(set_->main, 9);
    for (WORD n = 1; n <= pictures; ++n) {
        DDDREC* record = nullptr;
        ASSERT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set_->main, set_->chained, 9, n, &record),
                  DDD_OK);
        auto* picture = reinterpret_cast<DDDREC_T9*>(record);
        for (WORD i = 0; i < picture->conditions.count; ++i) {
            check("picture rule", n, picture->conditions.items[i]);
        }
        void* release = record;
        ddd_FreeRecord(&release, -1);
    }
    EXPECT_GT(rules, 0);
    EXPECT_EQ(problems.str(), "");
}

} // namespace
