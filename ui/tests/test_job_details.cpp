// The job detail dialogs (pages 22, 42, 43 and 44), built from the
// library's own page data and the resource file's generated templates, run
// as the main page's button runs them: a modal dialog over a copy of the
// sheet's settings, taken back when it closes. The stand-in plays the
// scripts; the texts are the test variant's ("[id ...]"), so a message box
// shows which string it is and what it was formatted with.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/config/ddd_modelcfg.h"
#include "generated_model.h"
#include "sheet_page.h"
#include "ui/sheet/actions.h"
#include "ui/sheet/job_details.h"
#include "ui/sheet/page_sets.h"
#include "ui/util/util.h"
#include "vast/platform_testing_gdi.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;
namespace fs = std::filesystem;

// A text setting of 0 to `longest` characters; the first option's name
// and extra data as given.
std::string TextFeature(int id, const std::string& name, int longest,
                        const std::string& firstName = "Longest", const char* extra = nullptr) {
    // The option's name goes into the JSON as it is, with no escaping, so an escape sequence in
    // `firstName` is left for the JSON parser to resolve. A null `extra` leaves the key out
    // altogether. For the password, `longest` 4 and `extra` "01" give a first option with the
    // typed value 4 followed by "extra": "01".
    std::string first = "{\"name\": \"" + firstName +
                        "\", \"typed\": {\"type\": 3, \"value\": " + std::to_string(longest) + "}" +
                        (extra ? std::string(", \"extra\": \"") + extra + "\"" : "") + "}";
    // The four options keep a fixed order: longest, shortest, characters, none. Only the first is
    // built from the arguments; the shortest length stays 0 and the last option holds an empty
    // text.
    return "{\"funcid\": " + std::to_string(id) + ", \"name\": \"" + name +
           "\", \"vtype\": 6, \"default\": 4, \"options\": [" + first +
           ", {\"name\": \"Shortest\", \"typed\": {\"type\": 3, \"value\": 0}}, "
           "{\"name\": \"Characters\"}, {\"name\": \"None\", \"typed\": {\"type\": 6, "
           "\"value\": \"\"}}]}";
}

// The options stand in the order lowest, highest, step, default, and only the highest varies.
// `RangeFeature(451, "Hours", 23)` therefore describes 0 to 23 in steps of 1 with 0 as the
// default, and these bounds come back in the message "[700 Hours 0 23]".
std::string RangeFeature(int id, const std::string& name, int highest) {
    return "{\"funcid\": " + std::to_string(id) + ", \"name\": \"" + name +
           "\", \"vtype\": 4, \"default\": 4, \"options\": [{\"name\": \"Lowest\", \"value\": 0}, "
           "{\"name\": \"Highest\", \"value\": " +
           std::to_string(highest) +
           "}, {\"name\": \"Step\", \"value\": 1}, {\"name\": \"Default\", \"value\": 0}]}";
}

// The job types carry their dialog's title after a carriage return. A
// model may add its own description of a setting (`extra`).
std::string Changes(const std::string& boxFirstOption, const std::string& extra) {
    // These are raw strings, so the `\r` in an option name reaches the JSON as a backslash and an
    // r and becomes a carriage return only when the JSON is parsed. The job type values pick the
    // dialog in the tests below: 1 goes with page 22, 2 with page 42, 3 with page 44 and 4 with
    // page 43.
    std::vector<std::string> features = {
        R"({"funcid": 334, "name": "Job Type", "vtype": 8, "default_value": 0,
            "options": [{"name": "Normal\rPrint now", "value": 0},
                        {"name": "Secure\rSecure Print", "value": 1},
                        {"name": "User\rUser Print", "value": 2},
                        {"name": "Box\rBox Print", "value": 3},
                        {"name": "Timed\rTimed Print", "value": 4}]})",
        R"({"funcid": 335, "name": "Job List", "vtype": 8, "default_value": 0,
            "options": [{"name": "L0", "value": 0}, {"name": "L1", "value": 1}]})",
        TextFeature(5129, "User ID", 24),
        // A password is required: the first option's extra data is 1.
        TextFeature(5130, "Password", 4, "Longest", "01"),
        TextFeature(5159, "Encoded Password", 34, "Longest", "01"),
        TextFeature(1831, "Document Name", 32),
        TextFeature(435, "Box Number", 9, boxFirstOption),
        TextFeature(1858, "Box Password", 32),
        RangeFeature(451, "Hours", 23),
        RangeFeature(452, "Minutes", 59),
    };
    // An empty description must not be added: it would leave a comma with nothing after it in the
    // array, which is not valid JSON.
    if (!extra.empty()) {
        features.push_back(extra);
    }
    std::string text = "{\"features\": [";
    for (size_t i = 0; i < features.size(); ++i) {
        // The separator goes in front of each feature but the first, so the list ends without a
        // trailing comma.
        text += (i ? ",\n" : "") + features[i];
    }
    return text + "]}";
}

using SheetLists = std::remove_pointer_t<decltype(SHEETCTX::lists)>;

// Holds a main sheet over the test's `dm_` and `dd_` and opens the detail dialogs on top of it. A
// test stores its starting values with `Set` and `SetText`, plays a script through `RunDialog`,
// then checks the stored result with `Get` and `Text` and the message boxes with `Messages`.
// Inside a script, `Working` and `Read` look at the dialog itself while it is still up. Derived
// fixtures change the model by overriding the two virtual functions below, which `SetUp` calls
// when it builds the model text.
class JobDetails : public vast::testing::SettingsTest {
  protected:
    // The name of the box number's first option. A second line in it, after a carriage return,
    // gives the highest box number; with the plain "Longest" the tests expect 500.
    virtual std::string BoxFirstOption() const { return "Longest"; }
    virtual std::string ExtraFeature() const { return ""; }
    std::string Model() const override { return model_; }
    // `Model()` hands out `model_`, which is empty until it is generated here, so this comes
    // before the base class's `SetUp`. The assertion stops the set-up with the generator's own
    // error text if no model came out.
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(BoxFirstOption(), ExtraFeature()), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        // The strings file is put beside the driver's path, C:\drv, before the module is
        // initialised again below, so that the test variant's texts are in place by then.
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        // The module is shut down first and then initialised with the path of the folder that now
        // holds the copied strings.
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        vast::testing::ClearMessageBoxes();
        table_.optionCache = ui_ListCreate();
        lists_.runtime = ui_ListCreate();
        lists_.items = ui_ListCreate();
        // Each page's control table is copied into `sets_` and the slot points at the copy, so the
        // dialogs work on the fixture's own tables and not on the library's page data. The index
        // serves both arrays, so it has to stay below `PAGE_SLOTS`. A page that is not found ends
        // the set-up before its entry is dereferenced.
        for (LONG index : {22, 42, 43, 44}) {
            const PAGEENTRY* entry = page_FindEntry(index, 0);
            ASSERT_NE(entry, nullptr) << index;
            sets_[index] = *entry->controls;
            table_.slots[index] = &sets_[index];
        }
        // This comes last because it ties together the lists, the page table and the settings that
        // the steps above have prepared.
        vast::testing::BindSheet(ui_, table_, sheet_, lists_, set_, printer_, &dm_, &dd_);
    }
    void TearDown() override {
        set_->modelSettings = savedSettings_;
        // These three lists were created in `SetUp` and belong to the fixture, so they are
        // released here, before the base class takes down the rest.
        ui_ListFree(&table_.optionCache);
        ui_ListFree(&lists_.runtime);
        ui_ListFree(&lists_.items);
        SettingsTest::TearDown();
    }
    // Runs a job detail dialog over a copy of the settings with a script,
    // taking the copy back as the main page does; the dialog's answer.
    LONG RunDialog(LONG index, vast::testing::Script script) {
        const PAGEENTRY* entry = page_FindEntry(index, 0);
        // The dialog gets a context of its own, created from the sheet's working settings, so
        // while it is open its changes can be told apart from what `dm_` and `dd_` hold.
        SHEETCTX* sub = sheet_CreateContext(nullptr, &ui_, &sheet_.working, nullptr);
        EXPECT_NE(sub, nullptr);
        // The answer -1 is neither the 1 of a dialog closed with OK nor `IDCANCEL`, so a test that
        // checks the answer also fails when the dialog could not be opened.
        if (!entry || !sub) {
            return -1;
        }
        const SUBDLGACTION action = {entry->desc, 0, 0};
        // The script has to be queued before the dialog is opened, because the modal call returns
        // only once the dialog has closed. It is queued under the template's id, which ties it to
        // this dialog.
        vast::testing::QueueDialogScript(WORD(entry->desc->templateId), std::move(script));
        const LONG answer = ctl_OpenModalDialog(&action, nullptr, sub);
        // The copy is taken back whatever the answer was. A job type that the dialog resets on
        // Cancel reaches `Get(334)` only through this line. It must also run before the context
        // that owns the copy is destroyed.
        ss_Copy(&sheet_.working, &sub->working);
        sheet_DestroyContext(&sub);
        return answer;
    }
    // The buffer starts out zeroed and holds at most 127 characters and the terminator; a longer
    // text would be cut.
    static std::u16string Shown(HWND dialog, int id) {
        WCHAR text[128] = {};
        GetDlgItemTextW(dialog, id, text, 128);
        return text;
    }
    // The text is fetched when the script reaches this step, not when the script is put together.
    // `out` is captured by reference, so the variable has to live until `RunDialog` has returned.
    static vast::testing::Step Read(int id, std::u16string& out) {
        return act::Call([id, &out](HWND dialog) { out = Shown(dialog, id); });
    }
    // A text setting of the dialog's own settings.
    static std::u16string Working(HWND dialog, WORD id) {
        BYTE* devmode = nullptr;
        BYTE* devData = nullptr;
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        // The order of the tests matters: the setting pair must be found before the item library
        // may read from it, and the type is known only after that read. Any failure gives "?",
        // which cannot be mistaken for an empty setting.
        if (!wnd_GetSettingPair(dialog, &devmode, &devData) ||
            item_GetValue(id, devmode, devData, &type, &size, &value) != ITEM_OK ||
            type != ITEMTYPE_STRING || !value) {
            return u"?";
        }
        return reinterpret_cast<LPCWSTR>(value);
    }
    // Returns the texts of the boxes shown since the last call and clears the transcript, so a
    // second call in a row gives an empty list. Some tests call it only to drop messages that they
    // do not check.
    static std::vector<std::u16string> Messages() {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        vast::testing::ClearMessageBoxes();
        return texts;
    }
    // The item library takes the address of a pointer to the text, and the size counts bytes
    // including the terminator: "doc" is passed as (3 + 1) * 2 = 8.
    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR value = text.c_str();
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, ITEMTYPE_STRING,
                                DWORD((text.size() + 1) * sizeof(char16_t)), &value),
                  ITEM_OK);
    }
    // Reads the stored settings, so a change made in a dialog shows up here only after `RunDialog`
    // has taken the copy back. As in `Working`, "?" stands for a setting that is no text or has no
    // value.
    std::u16string Text(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK);
        return type == ITEMTYPE_STRING && value ? reinterpret_cast<LPCWSTR>(value) : u"?";
    }
    // The model's item attributes mark the job type with bit 1.
    void FixJobType() {
        // Both objects are static because the set keeps a pointer to them after this function has
        // returned. Call it once in a test: a second call would save the address of these static
        // settings as the one to put back in `TearDown`.
        static CFGSETTING fixed = {334, 0, 0x02};
        static MODELSETTINGS settings = {1, 0, &fixed, nullptr};
        savedSettings_ = set_->modelSettings;
        set_->modelSettings = &settings;
    }

    std::string model_;
    UISTATE ui_ = {};
    PAGETABLE table_ = {};
    // `table_.slots` points into this array, so it has to live as long as the sheet is in use.
    PAGECTLS sets_[PAGE_SLOTS] = {};
    SheetLists lists_ = {};
    SHEETCTX sheet_ = {};
    MODELSETTINGS* savedSettings_ = nullptr;
};

// ---- The time of day ----------------------------------------------------------------

TEST_F(JobDetails, TheTimeShowsTwoDigits) {
    const struct {
        DWORD hours, minutes;
        const char16_t* shownHours;
        const char16_t* shownMinutes;
    } cases[] = {{7, 5, u"07", u"05"}, {12, 0, u"12", u"00"}, {23, 59, u"23", u"59"}};
    // Job type 4 is "Timed", the one whose details page 43 shows.
    Set(334, 8, 4);
    for (const auto& c : cases) {
        Set(451, 8, c.hours);
        Set(452, 8, c.minutes);
        std::u16string hours, minutes;
        RunDialog(43, {Read(JD_ID_HOURS, hours), Read(JD_ID_MINUTES, minutes), act::Cancel()});
        EXPECT_EQ(hours, c.shownHours) << c.hours;
        EXPECT_EQ(minutes, c.shownMinutes) << c.minutes;
    }
}

// Starting from 23:00, the hours step up from 23 to 00 and back down to 23, while the minutes step
// down from 0 to 59 and then twice up, over 0 to 1. OK then leaves 23 and 1 stored, and wrapping
// shows no range message.
TEST_F(JobDetails, TheTimeUpDownsWrapAtTheirEnds) {
    Set(334, 8, 4);
    Set(451, 8, 23);
    Set(452, 8, 0);
    std::u16string hoursUp, hoursBack, minutesDown, minutesOn;
    EXPECT_EQ(RunDialog(43, {act::Spin(JD_ID_HOURS_SPIN, 1), Read(JD_ID_HOURS, hoursUp),
                             act::Spin(JD_ID_HOURS_SPIN, -1), Read(JD_ID_HOURS, hoursBack),
                             act::Spin(JD_ID_MINUTES_SPIN, -1), Read(JD_ID_MINUTES, minutesDown),
                             act::Spin(JD_ID_MINUTES_SPIN, 1), act::Spin(JD_ID_MINUTES_SPIN, 1),
                             Read(JD_ID_MINUTES, minutesOn), act::Click(JD_ID_OK)}),
              1);
    EXPECT_EQ(hoursUp, u"00");
    EXPECT_EQ(hoursBack, u"23");
    EXPECT_EQ(minutesDown, u"59");
    EXPECT_EQ(minutesOn, u"01");
    EXPECT_EQ(Get(451), 23u);
    EXPECT_EQ(Get(452), 1u);
    EXPECT_TRUE(Messages().empty());
}

// A typed time at each end of the model's ranges (hours 0 to 23, minutes 0
// to 59): the last value within is kept, the first past it is refused with
// the range message and the stored time stays.
TEST_F(JobDetails, ATypedTimeIsHeldToItsRanges) {
    const struct {
        int field;
        const char16_t* typed;
        const char16_t* message; // null: kept
    } cases[] = {
        {JD_ID_HOURS, u"0", nullptr},
        {JD_ID_HOURS, u"23", nullptr},
        {JD_ID_HOURS, u"24", u"[700 Hours 0 23]"},
        {JD_ID_MINUTES, u"0", nullptr},
        {JD_ID_MINUTES, u"59", nullptr},
        {JD_ID_MINUTES, u"60", u"[700 Minutes 0 59]"},
    };
    Set(334, 8, 4);
    for (const auto& c : cases) {
        const std::u16string typed = c.typed;
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        // The time goes back to 7:05 for each case, because a value that was accepted has
        // overwritten it. A refused hour must leave 7 and a refused minute 5, and no case types
        // either of these numbers into its field.
        Set(451, 8, 7);
        Set(452, 8, 5);
        // The focus moves to the other time field, so the typed one has lost it before OK is
        // clicked. The answer is 1 for refused values too: after the message the old number stands
        // and OK closes the dialog.
        const int other = c.field == JD_ID_HOURS ? JD_ID_MINUTES : JD_ID_HOURS;
        EXPECT_EQ(
            RunDialog(43, {act::Type(c.field, c.typed), act::Focus(other), act::Click(JD_ID_OK)}),
            1);
        const auto messages = Messages();
        const DWORD kept = c.field == JD_ID_HOURS ? 7 : 5;
        if (c.message) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], c.message);
            EXPECT_EQ(Get(c.field == JD_ID_HOURS ? 451 : 452), kept);
        } else {
            EXPECT_TRUE(messages.empty());
            EXPECT_EQ(Get(c.field == JD_ID_HOURS ? 451 : 452),
                      DWORD(std::stoi(std::string(typed.begin(), typed.end()))));
        }
    }
}

// ---- The box number ------------------------------------------------------------------

TEST_F(JobDetails, ABoxNumberOutsideOneToTheMaximumIsRefusedAndTheOldNumberKept) {
    // The cases lie on both sides of each end, 0 and 1, 500 and 501. "12a" must be refused as a
    // whole, not taken as 12.
    const struct {
        const char16_t* typed;
        bool accepted;
    } cases[] = {{u"0", false}, {u"501", false}, {u"12a", false}, {u"500", true}, {u"1", true}};
    Set(334, 8, 3);
    for (const auto& c : cases) {
        // 37 is a valid number that no case types, so finding it afterwards means that the typed
        // text was refused. The document name is filled in because OK does not close a box dialog
        // without one.
        SetText(435, u"37");
        SetText(1831, u"doc");
        std::u16string shown;
        const LONG answer =
            RunDialog(44, {act::Type(JD_ID_BOX_NUMBER, c.typed), act::Focus(JD_ID_DOC_NAME),
                           Read(JD_ID_BOX_NUMBER, shown), act::Click(JD_ID_OK)});
        const std::u16string typed = c.typed;
        const auto messages = Messages();
        EXPECT_EQ(answer, 1);
        if (c.accepted) {
            EXPECT_TRUE(messages.empty()) << std::string(typed.begin(), typed.end());
            EXPECT_EQ(shown, typed);
            EXPECT_EQ(Text(435), typed);
        } else {
            ASSERT_EQ(messages.size(), 1u) << std::string(typed.begin(), typed.end());
            EXPECT_EQ(messages[0], u"[446 Box Number 1 500]");
            EXPECT_EQ(shown, u"37");
            EXPECT_EQ(Text(435), u"37");
        }
    }
}

class JobDetailsBoxLimit : public JobDetails {
  protected:
    // The doubled backslash puts the two characters `\r` into the JSON, where they parse to a
    // carriage return. The option's name then has "300" as its second line, and that replaces the
    // limit of 500.
    std::string BoxFirstOption() const override { return "Longest\\r300"; }
};

TEST_F(JobDetailsBoxLimit, TheBoxListNamesTheHighestNumber) {
    Set(334, 8, 3);
    SetText(1831, u"doc");
    // 301 is the first number past the limit and 300 the last one within it, so both the refusal
    // and the bound named in the message are checked.
    for (const char16_t* typed : {u"301", u"300"}) {
        SetText(435, u"37");
        RunDialog(44, {act::Type(JD_ID_BOX_NUMBER, typed), act::Focus(JD_ID_DOC_NAME),
                       act::Click(JD_ID_OK)});
        const bool refused = std::u16string(typed) == u"301";
        const auto messages = Messages();
        EXPECT_EQ(messages.size(), refused ? 1u : 0u);
        if (refused && !messages.empty()) {
            EXPECT_EQ(messages[0], u"[446 Box Number 1 300]");
        }
        EXPECT_EQ(Text(435), refused ? u"37" : typed);
    }
}

// The plain box password is kept in one byte of the devmode, and a model
// may describe it as a number of up to four digits. The field shows the
// stored number as its digits (0, no password, as an empty field), takes
// digits that both the byte and the model's range can hold, and refuses
// anything else keeping the old number; it never reads the number as a
// text.
class JobDetailsPlainBoxPassword : public JobDetails,
                                   public ::testing::WithParamInterface<int> {
  protected:
    // Setting 436 is not among the features that `Changes` lists, so this adds it as a number from
    // 0 to the test's parameter.
    std::string ExtraFeature() const override {
        return RangeFeature(436, "Box Password", GetParam());
    }
};

TEST_P(JobDetailsPlainBoxPassword, TheFieldShowsAndTakesTheStoredNumber) {
    const DWORD highest = DWORD(GetParam());
    // With a highest of 199, typing 255 is refused and 42 stays; with 9999 the same 255 is stored,
    // as it is the most a byte holds. 256 is refused under both models, since one of them stops at
    // 199 and the byte stops the other.
    const struct {
        const char16_t* typed;
        DWORD stored; // 42 (the start) when refused
    } cases[] = {{u"123", 123},
                 {u"7", 7},
                 {u"0", 0},
                 {u"199", 199},
                 // Within the byte, above the model's highest of 199.
                 {u"255", highest >= 255 ? 255u : 42u},
                 // Above what the byte holds.
                 {u"256", 42},
                 {u"9999", 42},
                 {u"12a", 42},
                 // Cleared: no password.
                 {u"", 0}};
    Set(334, 8, 3);
    SetText(435, u"5");
    SetText(1831, u"doc");
    for (const auto& c : cases) {
        const std::u16string typed = c.typed;
        SCOPED_TRACE(std::string(typed.begin(), typed.end()));
        Set(436, 8, 42);
        std::u16string shown, after;
        // Typing replaces the whole text; an empty one is a deletion.
        RunDialog(44, {Read(JD_ID_BOX_PASSWORD, shown), act::Focus(JD_ID_BOX_PASSWORD),
                       act::Type(JD_ID_BOX_PASSWORD, typed),
                       typed.empty() ? act::Key(VK_BACK) : act::Pump(),
                       act::Focus(JD_ID_DOC_NAME), Read(JD_ID_BOX_PASSWORD, after),
                       act::Click(JD_ID_OK)});
        Messages();
        EXPECT_EQ(shown, u"42");
        EXPECT_EQ(Get(436), c.stored);
        // A refused text is replaced by the stored 42, while an accepted one stays as typed. That
        // includes "0", which is still shown as "0" here and only appears as an empty field when
        // the dialog is opened again.
        EXPECT_EQ(after, c.stored == 42 ? u"42" : typed);
        // Opened again: the stored number, no password as an empty field.
        std::u16string again;
        RunDialog(44, {Read(JD_ID_BOX_PASSWORD, again), act::Cancel()});
        Messages();
        EXPECT_EQ(again, c.stored == 0 ? u"" : c.stored == 42 ? u"42" : typed);
    }
}

// The two values lie on either side of 255: with 199 the model's range is the tighter limit, with
// 9999 the byte is.
INSTANTIATE_TEST_SUITE_P(ModelRanges, JobDetailsPlainBoxPassword, ::testing::Values(199, 9999));

TEST_F(JobDetails, ABoxJobDoesNotCloseWithoutItsDocumentName) {
    Set(334, 8, 3);
    SetText(435, u"5");
    SetText(1831, u"");
    bool stillUp = false;
    // The first OK meets the empty document name and brings up the message. The step after it can
    // run only in a dialog that is still open, and once "report" is typed the second OK closes it.
    const LONG answer =
        RunDialog(44, {act::Click(JD_ID_OK), act::Call([&](HWND) { stillUp = true; }),
                       act::Type(JD_ID_DOC_NAME, u"report"), act::Click(JD_ID_OK)});
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], u"[4723]");
    EXPECT_TRUE(stillUp);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Text(1831), u"report");
}

// ---- User id and password --------------------------------------------------------------

TEST_F(JobDetails, CancellingWithoutAUserIdWarnsAndResetsTheJobTypeUnlessTheModelFixesIt) {
    // The unfixed case has to come first, because `FixJobType` stays in force until `TearDown`.
    for (bool fixed : {false, true}) {
        if (fixed) {
            FixJobType();
        }
        // The job type is set anew for each pass, as the first one ends with it reset to 0,
        // "Normal".
        Set(334, 8, 1);
        SetText(5129, u"");
        SetText(5130, u"1234");
        EXPECT_EQ(RunDialog(22, {act::Cancel()}), IDCANCEL);
        const auto messages = Messages();
        ASSERT_EQ(messages.size(), 1u) << fixed;
        // The brackets show the nesting: string 706 is formatted with the setting's name and the
        // value's name, and the result goes into string 711. The warning is the same in both
        // passes; only the stored job type differs.
        EXPECT_EQ(messages[0], u"[711 [706 Job Type Normal]]") << fixed;
        EXPECT_EQ(Get(334), fixed ? 1u : 0u);
    }
}

TEST_F(JobDetails, CancellingWithEverythingFilledKeepsTheJobType) {
    Set(334, 8, 1);
    SetText(5129, u"alice");
    SetText(5130, u"1234");
    EXPECT_EQ(RunDialog(22, {act::Cancel()}), IDCANCEL);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Get(334), 1u);
    // A required password missing counts as well.
    SetText(5130, u"");
    // The user ID "alice" is still stored, so the missing password alone causes the one warning
    // and the reset to 0.
    RunDialog(22, {act::Cancel()});
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Get(334), 0u);
}

TEST_F(JobDetails, OkNeedsTheUserIdAndTheRequiredPassword) {
    Set(334, 8, 1);
    SetText(5129, u"");
    SetText(5130, u"");
    // Each OK reports only the first thing missing. With both fields empty the first names the
    // user ID, the second names the password once the ID is there, and the third closes the
    // dialog, so three clicks give two messages.
    const LONG answer = RunDialog(22, {act::Click(JD_ID_OK), act::Type(JD_ID_USER_ID, u"alice"),
                                       act::Click(JD_ID_OK), act::Type(JD_ID_PASSWORD, u"1234"),
                                       act::Click(JD_ID_OK)});
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], u"[701 Job Type Secure [706 User ID [306]]]");
    EXPECT_EQ(messages[1], u"[701 Job Type Secure [706 Password [306]]]");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(Text(5129), u"alice");
    EXPECT_EQ(Text(5130), u"1234");
    EXPECT_EQ(Get(334), 1u);
}

TEST_F(JobDetails, AnEmptyUserIdClearsThePasswordOnEveryRefresh) {
    Set(334, 8, 1);
    SetText(5129, u"");
    SetText(5130, u"1234");
    std::u16string atStart, field;
    // The password is read in the first step, before anything is typed, so it must already have
    // been cleared while the dialog was opening.
    RunDialog(22, {act::Call([&](HWND dialog) { atStart = Working(dialog, 5130); }),
                   Read(JD_ID_PASSWORD, field), act::Cancel()});
    EXPECT_EQ(atStart, u"");
    EXPECT_EQ(field, u"");

    // Only the user ID is set anew; `before` expects the 1234 from the top of the test. Typing "b"
    // replaces "bob" and the backspace then empties the field, which has to clear the password
    // while the focus is still in the user ID.
    SetText(5129, u"bob");
    std::u16string before, after;
    RunDialog(22, {act::Call([&](HWND dialog) { before = Working(dialog, 5130); }),
                   act::Type(JD_ID_USER_ID, u"b"), act::Key(VK_BACK),
                   act::Call([&](HWND dialog) { after = Working(dialog, 5130); }), act::Cancel()});
    EXPECT_EQ(before, u"1234");
    EXPECT_EQ(after, u"");
}

// ---- Formats and the job's name ----------------------------------------------------------

TEST_F(JobDetails, TheFieldsTakeTheFormatOfTheModelAndTheJobType) {
    // The same control can have different limits. The document name takes 12 characters on page 42
    // but 24 on page 44 with no capability set, and `JD_CAP_LONG_NAMES` raises page 42 to 24 as
    // well. The encoded form raises the password from 4 to 12 and the box password from 4 to 20.
    const struct {
        LONG page;
        DWORD jobType;
        DWORD caps;
        int control;
        LRESULT limit;
    } cases[] = {
        {42, 2, 0, JD_ID_DOC_NAME, 12},
        {42, 2, JD_CAP_LONG_NAMES, JD_ID_DOC_NAME, 24},
        {44, 3, 0, JD_ID_DOC_NAME, 24},
        {42, 2, 0, JD_ID_USER_ID, 8},
        {42, 2, JD_CAP_LONG_NAMES, JD_ID_USER_ID, 24},
        {22, 1, 0, JD_ID_PASSWORD, 4},
        {22, 1, JD_CAP_ENCODED_PASSWORD, JD_ID_PASSWORD, 12},
        {44, 3, 0, JD_ID_BOX_PASSWORD, 4},
        {44, 3, JD_CAP_ENCODED_PASSWORD, JD_ID_BOX_PASSWORD, 20},
    };
    SetText(5129, u"u");
    SetText(5130, u"1");
    SetText(5159, u"");
    SetText(1831, u"d");
    for (const auto& c : cases) {
        Set(334, 8, c.jobType);
        // The capabilities have to be set before `RunDialog`, which passes `ui_` on to the context
        // it creates for the dialog.
        ui_.caps[0] = c.caps;
        // -1 matches none of the expected limits, so a step that never ran makes the check fail.
        LRESULT limit = -1;
        RunDialog(c.page, {act::Call([&](HWND dialog) {
                               limit =
                                   SendDlgItemMessageW(dialog, c.control, EM_GETLIMITTEXT, 0, 0);
                           }),
                           act::Cancel()});
        EXPECT_EQ(limit, c.limit) << c.page << " " << c.control << " caps " << c.caps;
        Messages();
    }
}

TEST_F(JobDetails, TheEncodedPasswordIsStoredInItsEncodedForm) {
    ui_.caps[0] = JD_CAP_ENCODED_PASSWORD;
    Set(334, 8, 1);
    SetText(5129, u"alice");
    SetText(5130, u"");
    SetText(5159, u"");
    EXPECT_EQ(RunDialog(22, {act::Type(JD_ID_PASSWORD, u"1234"), act::Click(JD_ID_OK)}), 1);
    // The plain Base64 of the typed text's bytes (python3 -c "import
    // base64; print(base64.b64encode(b'1234'))").
    EXPECT_EQ(Text(5159), u"MTIzNA==");
    EXPECT_EQ(Text(5130), u""); // the plain setting is not the one shown
}

// A stored encoded password comes back as the typed digits (the field
// masks them), and OK on the reopened dialog keeps it; an emptied field
// clears it.
TEST_F(JobDetails, AStoredEncodedPasswordIsShownAgainAndKept) {
    ui_.caps[0] = JD_CAP_ENCODED_PASSWORD;
    Set(334, 8, 1);
    SetText(5129, u"alice");
    SetText(5130, u"");
    SetText(5159, u"MTIzNA=="); // base64.b64encode(b'1234')
    std::u16string shown;
    EXPECT_EQ(RunDialog(22, {Read(JD_ID_PASSWORD, shown), act::Click(JD_ID_OK)}), 1);
    EXPECT_EQ(shown, u"1234");
    EXPECT_EQ(Text(5159), u"MTIzNA==");
    // The focus enters the password field and leaves it with nothing typed. This must not encode
    // the stored text a second time or clear it.
    EXPECT_EQ(RunDialog(22, {act::Focus(JD_ID_PASSWORD), act::Focus(JD_ID_USER_ID),
                             act::Click(JD_ID_OK)}),
              1);
    EXPECT_EQ(Text(5159), u"MTIzNA==");
    Messages();
}

// Every field and the list stand beside a label that shows their setting's
// name as the model gives it (followed by string 466, which the test
// resource strings show as "[466]"), and the label ends left of its field;
// the password fields are masked. The dialogs are drawn at 96 and 144 dpi
// into the build's test-output/job-details folder to be looked at.
TEST_F(JobDetails, EveryFieldIsLabelledWithItsSettingsName) {
    // With this capability page 22 works on the encoded password, setting 5159, so its label is
    // expected to read "Encoded Password" and not "Password".
    ui_.caps[0] = JD_CAP_ENCODED_PASSWORD;
    const struct {
        LONG page;
        DWORD jobType;
        std::vector<std::pair<int, std::u16string>> labels; // {field, its label's text}
    } cases[] = {
        {22, 1, {{JD_ID_USER_ID, u"User ID[466]"}, {JD_ID_PASSWORD, u"Encoded Password[466]"},
                 {JD_ID_LIST, u"Job List[466]"}}},
        {42, 2, {{JD_ID_USER_ID, u"User ID[466]"}, {JD_ID_LIST, u"Job List[466]"}}},
        {43, 4, {{JD_ID_HOURS, u"Hours[466]"}, {JD_ID_MINUTES, u"Minutes[466]"},
                 {JD_ID_LIST, u"Job List[466]"}}},
        {44, 3, {{JD_ID_BOX_NUMBER, u"Box Number[466]"}, {JD_ID_BOX_PASSWORD, u"Box Password[466]"},
                 {JD_ID_LIST, u"Job List[466]"}}},
    };
    // The list has the document name's label beside it. A field added to the cases above needs an
    // entry here too, since `at` throws for a key it does not find.
    const std::map<int, int> labelOf = {
        {JD_ID_USER_ID, JD_ID_USER_ID_LABEL},   {JD_ID_PASSWORD, JD_ID_PASSWORD_LABEL},
        {JD_ID_LIST, JD_ID_DOC_NAME_LABEL},     {JD_ID_HOURS, JD_ID_HOURS_LABEL},
        {JD_ID_MINUTES, JD_ID_MINUTES_LABEL},   {JD_ID_BOX_NUMBER, JD_ID_BOX_NUMBER_LABEL},
        {JD_ID_BOX_PASSWORD, JD_ID_BOX_PASSWORD_LABEL}};
    const fs::path out = fs::path(vast::testing::BinaryDir()) / "test-output" / "job-details";
    fs::create_directories(out);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Set(334, 8, c.jobType);
        SetText(5129, u"alice");
        SetText(5159, u"MTIzNA==");
        SetText(435, u"12");
        for (int dpi : {96, 144}) {
            // The resolution is set before the dialog is created, so that the dialog is laid out
            // for it from the start. It is set back to 96 after each page.
            ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
            RunDialog(c.page, {act::Call([&](HWND dialog) {
                                   for (const auto& [field, text] : c.labels) {
                                       HWND label = GetDlgItem(dialog, labelOf.at(field));
                                       // A failed assertion leaves only this lambda: the other
                                       // checks and the picture of this step are skipped, but the
                                       // script goes on to Cancel and the dialog still closes.
                                       ASSERT_NE(label, nullptr) << field;
                                       EXPECT_EQ(Shown(dialog, labelOf.at(field)), text) << field;
                                       EXPECT_TRUE(IsWindowVisible(label)) << field;
                                       RECT l = {}, f = {};
                                       GetWindowRect(label, &l);
                                       GetWindowRect(GetDlgItem(dialog, field), &f);
                                       // The two edges may be equal, because a window rectangle's
                                       // right edge lies just outside the window; equal values
                                       // mean that the label and the field touch without
                                       // overlapping.
                                       EXPECT_LE(l.right, f.left) << field << " at " << dpi;
                                   }
                                   // The passwords are masked.
                                   for (int field : {JD_ID_PASSWORD, JD_ID_BOX_PASSWORD}) {
                                       // A page has at most one of these two fields, and pages 42
                                       // and 43 are expected to have neither, so a missing control
                                       // is passed over.
                                       if (HWND edit = GetDlgItem(dialog, field)) {
                                           EXPECT_TRUE(GetWindowLongW(edit, GWL_STYLE) &
                                                       ES_PASSWORD)
                                               << field;
                                       }
                                   }
                                   const std::vector<uint8_t> png =
                                       vast::testing::RenderWindowPng(dialog);
                                   EXPECT_FALSE(png.empty());
                                   // The page and the resolution are both in the name, as in
                                   // page-22-144.png, so the eight pictures do not overwrite each
                                   // other.
                                   std::ofstream(out / ("page-" + std::to_string(c.page) + "-" +
                                                        std::to_string(dpi) + ".png"),
                                                 std::ios::binary)
                                       .write(reinterpret_cast<const char*>(png.data()),
                                              std::streamsize(png.size()));
                               }),
                               act::Cancel()});
        }
        vast::testing::SetDisplayDpi(96);
        Messages();
    }
}

// Each dialog carries its job type's name as its title (the value name's
// first line) and says what the job type does (its second line).
TEST_F(JobDetails, TheDialogIsTitledByItsJobTypeAndSaysWhatItDoes) {
    // The job type names are split at the carriage return: "Secure\rSecure Print" gives the window
    // title "Secure" and the text "Secure Print" inside the dialog.
    const struct {
        LONG page;
        DWORD jobType;
        const char16_t* title;
        const char16_t* name;
    } cases[] = {{22, 1, u"Secure", u"Secure Print"},
                 {42, 2, u"User", u"User Print"},
                 {44, 3, u"Box", u"Box Print"},
                 {43, 4, u"Timed", u"Timed Print"}};
    // The user ID, password, box number and document name are filled in so that Cancel finds
    // nothing missing; the check at the end expects no message from any of the four dialogs.
    SetText(5129, u"u");
    SetText(5130, u"1");
    SetText(435, u"1");
    SetText(1831, u"d");
    for (const auto& c : cases) {
        Set(334, 8, c.jobType);
        std::u16string name;
        WCHAR title[64] = {};
        RunDialog(c.page, {Read(JD_ID_JOB_NAME, name),
                           act::Call([&](HWND dialog) { GetWindowTextW(dialog, title, 64); }),
                           act::Cancel()});
        EXPECT_EQ(name, c.name) << c.page;
        EXPECT_EQ(std::u16string(title), c.title) << c.page;
    }
    EXPECT_TRUE(Messages().empty());
}

// ---- Defaults ----------------------------------------------------------------------------

TEST_F(JobDetails, DefaultsWithoutPermissionResetOnlyTheUserIdAndPasswords) {
    Set(334, 8, 1);
    SetText(5129, u"alice");
    SetText(5130, u"1234");
    SetText(1831, u"doc");
    // Without the permission to modify, the Defaults button may empty the user ID and the password
    // but has to leave the document name as "doc".
    ui_.mayModify = 0;
    std::u16string userId, password, docName;
    // The values are read in a step of the script, right after the click, so they show what
    // Defaults did to the dialog's own settings before Cancel has any effect.
    RunDialog(22, {act::Click(JD_ID_DEFAULTS), act::Call([&](HWND dialog) {
                       userId = Working(dialog, 5129);
                       password = Working(dialog, 5130);
                       docName = Working(dialog, 1831);
                   }),
                   act::Cancel()});
    EXPECT_EQ(userId, u"");
    EXPECT_EQ(password, u"");
    EXPECT_EQ(docName, u"doc");
}

} // namespace
