// The settings list tab and its note dialog, built from the library's own
// page data and the resource file's generated templates, over a variant of
// the default model that describes the listed settings the tests choose,
// the numeric field's setting and the protected pair. The tab runs alone in
// a property sheet of the stand-in, which plays the scripts; the texts are
// the test variant's ("[id ...]"), so a message box shows which string it
// is.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/page_sets.h"
#include "ui/sheet/settings_list.h"
#include "ui/util/util.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;
namespace fs = std::filesystem;

// A list feature of values 0..n-1 ("V0", ...), named "Setting <id>".
std::string Feature(int id, int vtype, int count) {
    // The default of 0 is the value of the first option, V0. Feature(457, 8, 2) describes V0 = 0
    // and V1 = 1, so the highest value a test can choose is count - 1. For these list settings the
    // tests pass the same vtype as the type argument of Set.
    std::string text = "{\"funcid\": " + std::to_string(id) + ", \"name\": \"Setting " +
                       std::to_string(id) + "\", \"vtype\": " + std::to_string(vtype) +
                       ", \"default_value\": 0, \"options\": [";
    for (int v = 0; v < count; ++v) {
        // The comma goes before each option but the first, so the array has no trailing comma,
        // which JSON refuses. The std::string in the middle is needed: without it the line would
        // add two character pointers, which doesn't compile.
        text += (v ? ", " : "") + std::string("{\"name\": \"V") + std::to_string(v) +
                "\", \"value\": " + std::to_string(v) + "}";
    }
    return text + "]}";
}

// The JSON that SetUp hands to GeneratedModel. It describes just the settings whose shape the
// tests depend on; others they use, such as 270, 454 and 1318, come from the default model.
std::string Changes() {
    std::vector<std::string> features = {
        Feature(457, 8, 2),
        Feature(1324, 8, 2),
        Feature(1321, 8, 2),
        Feature(1854, 3, 2),
        // The switch: a check box shows its first option as checked.
        R"({"funcid": 5146, "name": "Setting 5146", "vtype": 3, "default_value": 0,
            "options": [{"name": "On", "value": 1}, {"name": "Off", "value": 0}]})",
        // The numeric field: a range of 25 to 400.
        R"({"funcid": 11, "name": "Setting 11", "vtype": 4, "default": 4,
            "options": [{"name": "Lowest", "value": 25}, {"name": "Highest", "value": 400},
                        {"name": "Step", "value": 1}, {"name": "Default", "value": 100}]})",
        // The protected text: 0 to 32 characters.
        R"({"funcid": 5147, "name": "Setting 5147", "vtype": 6, "default": 4,
            "options": [{"name": "Longest", "typed": {"type": 3, "value": 32}},
                        {"name": "Shortest", "typed": {"type": 3, "value": 0}},
                        {"name": "Characters"}, {"name": "None", "typed": {"type": 6, "value": ""}}]})",
    };
    std::string text = "{\"features\": [";
    for (size_t i = 0; i < features.size(); ++i) {
        text += (i ? ",\n" : "") + features[i];
    }
    return text + "]}";
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// What a script step saw of the page.
struct Seen {
    // Both start false, so a step that never ran looks like a hidden, disabled control. That is
    // why the tests pair an expected false with an expected true from the same run.
    bool visible = false;
    bool enabled = false;
};
Seen Look(HWND page, int id) {
    HWND control = GetDlgItem(page, id);
    // A control the page doesn't have gives false for both answers instead of a failure of its
    // own.
    return {control && IsWindowVisible(control) != FALSE,
            control && IsWindowEnabled(control) != FALSE};
}

// Holds a complete sheet state for one tab. A test sets values with Set and SetText, plays a
// script through RunTab, then reads back what the steps recorded, the message boxes, or the
// settings themselves. The sheet state points at members of this fixture, so they have to stay in
// place while a sheet runs.
class SettingsList : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        // Filled before the base SetUp runs, so that Model() answers the generated text from then
        // on and not an empty string.
        model_ = vast::testing::GeneratedModel(Changes(), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        // The test texts replace any string file already in the driver's directory. The host path
        // c/drv is what the code under test sees as C:\drv.
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        // The module is restarted after the string file has changed, so that it works with the new
        // texts. The note test further down repeats this pair each time it rewrites the file.
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        // Messages left from the set-up would upset the tests that expect exactly one box, or
        // none.
        vast::testing::ClearMessageBoxes();
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        for (UILIST*& scratch : sheet_.scratch) {
            scratch = ui_ListCreate();
        }
        for (LONG index : {13, 4, 8}) {
            const PAGEENTRY* entry = page_FindEntry(index, 0);
            ASSERT_NE(entry, nullptr) << index;
            // Copies the control set, so the page table built here points at the fixture's own
            // sets and not at the library's entry.
            sets_.push_back(*entry->controls);
        }
        // The addresses are taken once the vector has stopped growing, because a push_back may
        // move its elements. The positions follow the loop's order: 13 is element 0, 4 is element
        // 1 and 8 is element 2. Changing one without the other would give a page the wrong
        // controls.
        table_.slots[13] = &sets_[0];
        table_.slots[4] = &sets_[1];
        table_.slots[8] = &sets_[2];
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
        // Needed for setting 1321 to be listed; the test of that setting clears it for its second
        // run.
        ui_.docMonitor = 1;
    }
    void TearDown() override {
        // Comes first, while the lists bound to the sheet still exist. The lists go next and the
        // base fixture last, the reverse of the set-up.
        page_FreeRuntimeLists(&sheet_);
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        for (UILIST*& scratch : sheet_.scratch) {
            ui_ListFree(&scratch);
        }
        SettingsTest::TearDown();
    }
    // Runs the tab alone in a sheet with a script; the sheet's answer.
    LONG RunTab(vast::testing::Script script) {
        // 13 is the page's index, the same one that selects its slot in the page table, and 504 is
        // its template, under which the script is queued.
        const PAGEENTRY* tab = page_FindEntry(13, 504);
        const SUBSHEETACTION action = {tab->desc, 1, 504, 265, 0};
        // Must be queued before the sheet runs: the next call returns only when the sheet has
        // closed. A script therefore has to end with a step that closes it, and its steps may
        // capture the test's local variables by reference. Closing with OK gives 1.
        vast::testing::QueueSheetScript(504, std::move(script));
        return sheet_RunSubSheet(nullptr, &sheet_, &action);
    }
    static HWND CurrentPage(HWND sheet) {
        return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    }
    // A step that records what the page shows.
    static vast::testing::Step Record(std::function<void(HWND)> look) {
        // The function is copied into the step, because the step runs after Record has returned.
        // The current page is looked up when the step runs, so a null page there means that the
        // sheet no longer shows one.
        return act::Call([look](HWND sheet) { look(CurrentPage(sheet)); });
    }
    static std::vector<std::u16string> Messages() {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        // Reading also empties the transcript, so a second call in the same test reports only the
        // boxes shown since the first.
        vast::testing::ClearMessageBoxes();
        return texts;
    }
    static std::vector<std::u16string> Items(HWND page, int id) {
        std::vector<std::u16string> items;
        // A negative answer, as for an error, leaves the loop unentered and the result empty.
        const LRESULT count = SendDlgItemMessageW(page, id, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            // LB_GETTEXT is given no buffer size, so this array has to be longer than the longest
            // entry, terminator included.
            WCHAR text[260] = {};
            SendDlgItemMessageW(page, id, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
            items.emplace_back(text);
        }
        return items;
    }
    static bool Opened(int templateId) {
        // Searches everything recorded since the transcript was last cleared. A test that asks
        // about the same template twice has to clear it in between.
        for (const auto& e : vast::testing::Transcript()) {
            if (e.kind == vast::testing::TranscriptEntry::Opened && e.templateId == templateId) {
                return true;
            }
        }
        return false;
    }
    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR value = text.c_str();
        // The size is in bytes and includes the terminator: "abc" gives (3 + 1) * 2 = 8. What is
        // passed is the address of the pointer to the text, not the text itself. A failure here
        // ends this helper but not the calling test.
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((text.size() + 1) * sizeof(char16_t)), &value),
                  ITEM_OK);
    }
    std::u16string Text(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK);
        // The question mark stands for a wrong type or a null value, so neither can pass for the
        // empty text that some tests expect.
        return type == ITEMTYPE_STRING && value ? reinterpret_cast<LPCWSTR>(value) : u"?";
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    std::vector<PAGECTLS> sets_;
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
};

// ---- The list and its dependent controls -------------------------------------------

TEST_F(SettingsList,
       ChoosingSetting1324ShowsTheNumericFieldEnabledOnlyWithPermissionAndTheSettingOn) {
    // The four combinations of the setting and the permission; the field is enabled in the first
    // alone.
    const struct {
        DWORD value;
        DWORD mayModify;
        bool enabled;
    } cases[] = {{1, 1, true}, {0, 1, false}, {1, 0, false}, {0, 0, false}};
    for (const auto& c : cases) {
        Set(1324, 8, c.value);
        ui_.mayModify = c.mayModify;
        Seen field, spin, label, otherField;
        // One run looks at the field twice, first with 1324 chosen and then with 457, which shows
        // that it is hidden again when the choice moves on.
        RunTab({act::Choose(SLIST_ID_LIST, u"Setting 1324"), Record([&](HWND page) {
                    field = Look(page, SLIST_ID_NUMBER);
                    spin = Look(page, SLIST_ID_NUMBER_SPIN);
                    label = Look(page, SLIST_ID_NUMBER_LABEL);
                }),
                act::Choose(SLIST_ID_LIST, u"Setting 457"),
                Record([&](HWND page) { otherField = Look(page, SLIST_ID_NUMBER); }),
                act::Cancel()});
        const std::string at =
            "1324=" + std::to_string(c.value) + " may modify=" + std::to_string(c.mayModify);
        EXPECT_TRUE(field.visible) << at;
        EXPECT_EQ(field.enabled, c.enabled) << at;
        EXPECT_TRUE(spin.visible) << at;
        EXPECT_EQ(spin.enabled, c.enabled) << at;
        EXPECT_TRUE(label.visible) << at;
        EXPECT_EQ(label.enabled, c.enabled) << at;
        EXPECT_FALSE(otherField.visible) << at;
    }
}

TEST_F(SettingsList, Setting1321ShowsItsNoteAndIsListedOnlyWithTheDocumentMonitor) {
    Seen with1321, with457;
    std::vector<std::u16string> listed;
    RunTab({Record([&](HWND page) { listed = Items(page, SLIST_ID_LIST); }),
            act::Choose(SLIST_ID_LIST, u"Setting 1321"),
            Record([&](HWND page) { with1321 = Look(page, SLIST_ID_NOTE_1321); }),
            act::Choose(SLIST_ID_LIST, u"Setting 457"),
            Record([&](HWND page) { with457 = Look(page, SLIST_ID_NOTE_1321); }), act::Cancel()});
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Setting 1321"), listed.end());
    EXPECT_TRUE(with1321.visible);
    EXPECT_FALSE(with457.visible);

    ui_.docMonitor = 0;
    RunTab({Record([&](HWND page) { listed = Items(page, SLIST_ID_LIST); }), act::Cancel()});
    EXPECT_EQ(std::find(listed.begin(), listed.end(), u"Setting 1321"), listed.end());
    // Setting 457 must still be there, so an empty list can't pass for one that merely leaves out
    // 1321.
    EXPECT_NE(std::find(listed.begin(), listed.end(), u"Setting 457"), listed.end());
}

TEST_F(SettingsList, Setting1854HidesTheValueAreaAndLeavesTheValueListOnNoSetting) {
    Seen area1854, values1854, area457, values457;
    // Started at -1 so that a step that never ran can't pass for the count of 0 expected of 1854.
    LRESULT count1854 = -1, count457 = -1;
    RunTab({act::Choose(SLIST_ID_LIST, u"Setting 1854"), Record([&](HWND page) {
                area1854 = Look(page, SLIST_ID_VALUE_AREA);
                values1854 = Look(page, SLIST_ID_VALUES);
                count1854 = SendDlgItemMessageW(page, SLIST_ID_VALUES, CB_GETCOUNT, 0, 0);
            }),
            act::Choose(SLIST_ID_LIST, u"Setting 457"), Record([&](HWND page) {
                area457 = Look(page, SLIST_ID_VALUE_AREA);
                values457 = Look(page, SLIST_ID_VALUES);
                count457 = SendDlgItemMessageW(page, SLIST_ID_VALUES, CB_GETCOUNT, 0, 0);
            }),
            act::Cancel()});
    EXPECT_FALSE(area1854.visible);
    EXPECT_FALSE(values1854.visible);
    // The model gives 1854 two options, just as it does 457, so the 0 comes from the page's
    // handling of this setting and not from a lack of values.
    EXPECT_EQ(count1854, 0);
    EXPECT_TRUE(area457.visible);
    EXPECT_TRUE(values457.visible);
    EXPECT_EQ(count457, 2);
}

// The value list's label names the setting whose values it shows: it
// follows every choice in the list above, not only the first.
TEST_F(SettingsList, TheValueListsLabelNamesTheChosenSetting) {
    std::vector<std::u16string> labels;
    auto label = [&](HWND page) {
        WCHAR text[128] = {};
        GetDlgItemTextW(page, SLIST_ID_VALUES_LABEL, text, 128);
        labels.emplace_back(text);
    };
    RunTab({act::Choose(SLIST_ID_LIST, u"Setting 1324"), Record(label),
            act::Choose(SLIST_ID_LIST, u"Setting 457"), Record(label),
            act::Choose(SLIST_ID_LIST, u"Setting 1321"), Record(label), act::Cancel()});
    // Stops the test here if a step was missed, since the loop below indexes three labels.
    ASSERT_EQ(labels.size(), 3u);
    const std::u16string names[] = {u"Setting 1324", u"Setting 457", u"Setting 1321"};
    for (size_t i = 0; i < 3; ++i) {
        // rfind with position 0 tests for a prefix: the label must begin with the setting's name
        // and may have more text after it.
        EXPECT_EQ(labels[i].rfind(names[i], 0), 0u)
            << std::string(labels[i].begin(), labels[i].end());
    }
}

// The value list and its label follow the lock of the setting chosen above
// them: the model keeps pure black (454) and the tone curve (1318) for
// black and white, whose rule leaves them listed but disabled in colour.
// A value chosen in a disabled list changes nothing.
TEST_F(SettingsList, TheValueListAndItsLabelFollowTheChosenSettingsLock) {
    // With a text present, OK isn't held up by the warning about an empty protected text, so the
    // script can close the sheet.
    SetText(5147, u"x");
    const struct {
        DWORD colourMode; // setting 270
        const char16_t* setting;
        WORD id;
        bool enabled;
    } cases[] = {{2, u"Pure Black", 454, false},
                 {1, u"Pure Black", 454, true},
                 {2, u"Tone Curve", 1318, false},
                 {1, u"Tone Curve", 1318, true},
                 {2, u"Setting 457", 457, true}};
    for (const auto& c : cases) {
        const std::string at = std::string(c.setting, c.setting + std::char_traits<char16_t>::length(
                                                                        c.setting)) +
                                " in colour mode " + std::to_string(c.colourMode);
        Set(270, 3, c.colourMode);
        // Starting from 0 makes the last check of the loop meaningful: after choosing the second
        // value and pressing OK, Pure Black is still 0 in mode 2 but no longer 0 in mode 1.
        Set(c.id, 8, 0);
        Seen values, label;
        RunTab({act::Choose(SLIST_ID_LIST, c.setting), Record([&](HWND page) {
                    values = Look(page, SLIST_ID_VALUES);
                    label = Look(page, SLIST_ID_VALUES_LABEL);
                }),
                act::Choose(SLIST_ID_VALUES, 1), act::Ok()});
        EXPECT_TRUE(values.visible) << at;
        EXPECT_EQ(values.enabled, c.enabled) << at;
        EXPECT_TRUE(label.visible) << at;
        EXPECT_EQ(label.enabled, c.enabled) << at;
        EXPECT_EQ(Get(c.id) != 0, c.enabled) << at;
    }
}

// A stored number the range no longer holds: leaving the field says so
// and keeps the focus there; leaving the page keeps the page.
TEST_F(SettingsList, AStoredNumberOutsideItsRangeHoldsTheField) {
    // The numeric field is enabled only while 1324 is on, and it has to be enabled to take the
    // focus.
    Set(1324, 8, 1);
    // 10 lies below the range of 25 to 400 that the model gives setting 11.
    Set(11, 2, 10);
    SetText(5147, u"x");
    bool focusBack = false, stillUp = false;
    // Moving the focus from the number to the list is what triggers the first check. OK then tries
    // to leave the page with the same bad number, and Cancel closes the sheet in spite of it.
    RunTab({act::Choose(SLIST_ID_LIST, u"Setting 1324"), act::Focus(SLIST_ID_NUMBER),
            act::Focus(SLIST_ID_LIST),
            Record([&](HWND page) { focusBack = GetFocus() == GetDlgItem(page, SLIST_ID_NUMBER); }),
            act::Ok(), Record([&](HWND page) { stillUp = page != nullptr; }), act::Cancel()});
    const auto messages = Messages();
    ASSERT_FALSE(messages.empty());
    // String 700 with the setting's name and both ends of its range filled in. Only the first
    // message is compared, because the refused OK may add another.
    EXPECT_EQ(messages[0], u"[700 Setting 11 25 400]");
    EXPECT_TRUE(focusBack);
    EXPECT_TRUE(stillUp);
    // The bad number is left as it was, not moved to the nearest limit of 25.
    EXPECT_EQ(Get(11), 10u);
}

TEST_F(SettingsList, AValueChosenBelowTheListChangesTheChosenSetting) {
    Set(457, 8, 0);
    SetText(5147, u"x");
    EXPECT_EQ(RunTab({act::Choose(SLIST_ID_LIST, u"Setting 457"),
                      act::Choose(SLIST_ID_VALUES, u"V1"), act::Ok()}),
              1);
    EXPECT_EQ(Get(457), 1u);
    EXPECT_TRUE(Messages().empty());
}

// ---- The protected text ----------------------------------------------------------------

TEST_F(SettingsList, LeavingThePageWithTheProtectedTextEmptyWarnsAndStays) {
    // The warning needs both conditions: the switch on and the text empty. The next test changes
    // just the switch.
    Set(5146, 3, 1);
    SetText(5147, u"");
    bool stillUp = false;
    // The first OK is refused, so the following step still finds a page. Once a text is typed, the
    // second OK closes the sheet and gives the answer 1.
    const LONG answer = RunTab({act::Ok(), Record([&](HWND page) { stillUp = page != nullptr; }),
                                act::Type(SLIST_ID_PROTECT_TEXT, u"abc"), act::Ok()});
    const auto messages = Messages();
    // Exactly one box: the second OK must not warn again.
    ASSERT_EQ(messages.size(), 1u);
    // The nested brackets are strings 742 and 740, inserted into string 739 beside the two
    // settings' names.
    EXPECT_EQ(messages[0], u"[739 Setting 5146 [742] Setting 5147 [740]]");
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Text(5147), u"abc");
}

TEST_F(SettingsList, WithTheSwitchOffAnEmptyProtectedTextDoesNotHoldThePage) {
    Set(5146, 3, 0);
    SetText(5147, u"");
    EXPECT_EQ(RunTab({act::Ok()}), 1);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SettingsList, TheAboutButtonLeavesThePageWithoutTheWarning) {
    Set(5146, 3, 1);
    SetText(5147, u"");
    // The same settings make OK and the details button warn. Neither the about button nor Cancel
    // may do so.
    RunTab({act::Click(SLIST_ID_ABOUT), act::Cancel()});
    EXPECT_TRUE(Opened(510));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(SettingsList, TheDetailsButtonWarnsOfAnEmptyProtectedTextAndOpensTheNoteOtherwise) {
    Set(5146, 3, 1);
    SetText(5147, u"");
    RunTab({act::Click(SLIST_ID_DETAILS), act::Cancel()});
    EXPECT_FALSE(Opened(869));
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The start is enough to identify string 739; its full text is compared in the test of leaving
    // the page.
    EXPECT_EQ(messages[0].substr(0, 4), u"[739");

    // Makes the later check for template 869 speak for the second run alone.
    vast::testing::ClearTranscript();
    SetText(5147, u"x");
    std::u16string note;
    // Queued before the tab runs, because the note dialog opens inside the click on the details
    // button. The text is copied out while the dialog is still there.
    vast::testing::QueueDialogScript(869, {act::Call([&](HWND dialog) {
                                               WCHAR text[800] = {};
                                               GetDlgItemTextW(dialog, SLIST_ID_NOTE, text, 800);
                                               note = text;
                                           }),
                                           act::Ok()});
    RunTab({act::Click(SLIST_ID_DETAILS), act::Cancel()});
    EXPECT_TRUE(Opened(869));
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(note, u"[9256]\n[9257]\n[9258]");
}

// Page 4's note: string 9256, then 9257 and 9258 each after a line feed
// while the whole fits in 770 characters; the second's length counts for
// the third even when the second was left out.
TEST_F(SettingsList, TheNoteTakesItsPartsWhileTheyFitInSevenHundredSeventyCharacters) {
    const struct {
        size_t first, second, third;
        // Worked through with one line feed per part: 700 + 1 + 60 = 761 and + 1 + 5 = 767, so all
        // fit. 700 + 1 + 69 = 770 just fits, leaving no room for the third. With 70 the second
        // makes 771 and is left out, yet its length still keeps out the third, which alone would
        // give 706. The 760 row shows the same with a long second part, and in the last row the
        // first part alone is over the limit.
        bool withSecond, withThird;
    } cases[] = {{700, 60, 5, true, true},
                 {700, 69, 5, true, false},
                 {700, 70, 5, false, false},
                 {760, 200, 5, false, false},
                 {800, 1, 1, false, false}};
    SetText(5147, u"x");
    const fs::path file = HostFile("c/drv/vastres.vrb.strings");
    std::string base;
    {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // rfind gives 0 when the line begins with the prefix, so a line is kept only if it
            // begins with none of the three. Each case then supplies its own versions of them.
            if (line.rfind("9256=", 0) && line.rfind("9257=", 0) && line.rfind("9258=", 0)) {
                base += line + "\n";
            }
        }
    }
    for (const auto& c : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the module is restarted and needs the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << base << "9256=" << std::string(c.first, 'a')
            << "\n9257=" << std::string(c.second, 'b') << "\n9258=" << std::string(c.third, 'c')
            << "\n";
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        std::u16string note;
        vast::testing::QueueDialogScript(869, {act::Call([&](HWND dialog) {
                                                   // Larger than 770, so any cut seen in the note comes
                                                   // from the code under test and not from this buffer.
                                                   WCHAR text[1024] = {};
                                                   GetDlgItemTextW(dialog, SLIST_ID_NOTE, text,
                                                                   1024);
                                                   note = text;
                                               }),
                                               act::Ok()});
        RunTab({act::Click(SLIST_ID_DETAILS), act::Cancel()});
        // A first part over the limit is cut to 770 characters: the 800 of the last row become
        // 770, with nothing after them.
        std::u16string expected(std::min<size_t>(c.first, 770), u'a');
        if (c.withSecond) {
            expected += u"\n" + std::u16string(c.second, u'b');
        }
        if (c.withThird) {
            expected += u"\n" + std::u16string(c.third, u'c');
        }
        EXPECT_EQ(note, expected) << c.first << " " << c.second << " " << c.third;
    }
}

// ---- Defaults ----------------------------------------------------------------------

TEST_F(SettingsList, DefaultsWithoutPermissionResetOnlyTheProtectedPair) {
    Set(5146, 3, 1);
    SetText(5147, u"abc");
    Set(457, 8, 1);
    // Without permission, 457 must keep its 1 while the protected pair goes back to its defaults,
    // 0 and the empty text. OK still closes the sheet with that empty text, because the switch has
    // been reset to off as well.
    ui_.mayModify = 0;
    RunTab({act::Click(SLIST_ID_DEFAULTS), act::Ok()});
    EXPECT_EQ(Get(5146), 0u);
    EXPECT_EQ(Text(5147), u"");
    EXPECT_EQ(Get(457), 1u);
}

TEST_F(SettingsList, DefaultsWithPermissionResetThePage) {
    Set(5146, 3, 1);
    SetText(5147, u"abc");
    Set(457, 8, 1);
    RunTab({act::Click(SLIST_ID_DEFAULTS), act::Type(SLIST_ID_PROTECT_TEXT, u"kept"), act::Ok()});
    // The start values are those of the test above, but with permission 457 returns to its default
    // of 0 too.
    EXPECT_EQ(Get(457), 0u);
    EXPECT_EQ(Get(5146), 0u);
}

} // namespace
