// The conflict checks on a generated model with rule records: the dispatch
// by check kind with its range and user-stamp checks, the watermark reset a
// paper change plans, the automatic resolution by result kind, the texts in
// which settings and values are named, the custom-paper fit, the rule
// actions of the commit, the re-derivation of setting 266 and the ICC
// profile header check on profiles lcms2 writes. Messages are read from the
// test variant of the resource file, whose texts are their id and format
// directives, so each box is asserted by string id and arguments.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/printer/stamp.h"
#include "generated_model.h"
#include "ui/sheet/change.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "vast/platform_testing_services.h"

namespace {

namespace fs = std::filesystem;
using vast::testing::MessageBoxTranscript;

// A condition on a 16-bit setting with its connector, and a result.
std::string Cond(int funcId, int value, int connector) {
    return R"({"funcid": )" + std::to_string(funcId) +
           R"(, "rel": 1, "value": {"type": 2, "value": )" + std::to_string(value) +
           R"(}, "conn": )" + std::to_string(connector) + "}";
}
std::string Result(int funcId, int type, int value) {
    return R"({"funcid": )" + std::to_string(funcId) + R"(, "value": {"type": )" +
           std::to_string(type) + R"(, "value": )" + std::to_string(value) + "}}";
}
// A rule of type 7; its subject is paper 308 unless given.
std::string Rule(
    const std::string& id, int flags, const std::string& conditions, const std::string& results,
    const std::string& subject = R"({"funcid": 8, "rel": 1, "value": {"type": 2, "value": 308}})") {
    return R"({"id": ")" + id + R"(", "subject": )" + subject + R"(, "flags": )" +
           std::to_string(flags) + R"(, "conditions": [)" + conditions + R"(], "results": [)" +
           results + "]}";
}
std::string LongName(const std::string& base, char fill) {
    return base + " " + std::string(400, fill);
}

// The default model with settings the checks name (268 with its range, a
// paper code without a paper record, a setting whose name begins with "!",
// three settings with long names, a source that takes user-defined papers)
// and rules of type 7 numbered after the model's own.
std::string Changes() {
    const std::string rules =
        Rule("envelope-tray", 3, Cond(13, 7, 3), Result(13, 2, 1)) + ",\n" +
        Rule("notice", 9, "", Result(18, 2, 0)) + ",\n" +
        Rule("silent", 4, Cond(7, 1, 3), Result(18, 2, 1)) + ",\n" +
        Rule("hidden", 3, Cond(17, 1, 1) + ", " + Cond(7, 1, 3), Result(18, 2, 0)) + ",\n" +
        Rule("layout", 5, Cond(7, 1, 3), Result(267, 3, 1)) + ",\n" +
        Rule("alternatives", 3,
             Cond(7, 2, 2) + ", " + Cond(16, 1, 3) + ", " + Cond(18, 5, 3) + ", " + Cond(13, 7, 4),
             Result(18, 2, 0)) +
        ",\n" +
        Rule("landscape-question", 8, Cond(13, 7, 3), Result(18, 2, 0),
             R"({"funcid": 7, "rel": 1, "value": {"type": 2, "value": 2}})") +
        ",\n" + Rule("self-target", 3, Cond(13, 7, 3), Result(8, 2, 9) + ", " + Result(13, 2, 1));
    return R"({"features": [
      {"funcid": 268, "name": "Gutter", "vtype": 2,
       "options": [{"name": "Low", "value": -50}, {"name": "High", "value": 50}]},
      {"funcid": 8, "name": "Paper Size", "vtype": 2, "default_value": 9,
       "options": [{"name": {"res": [1, 101]}, "value": 9, "link": [10, 9]},
                   {"name": {"res": [1, 102]}, "value": 1, "link": [10, 1]},
                   {"name": {"res": [1, 103]}, "value": 8, "link": [10, 8], "rules7": ["large-not-bypass"]},
                   {"name": {"res": [1, 104]}, "value": 5, "link": [10, 5], "rules7": ["large-not-bypass"]},
                   {"name": {"res": [1, 105]}, "value": 256, "link": [10, 256]},
                   {"name": "Envelope C5", "value": 308, "rules7": ["envelope-tray"]}]},
      {"funcid": 7, "name": "Orientation", "vtype": 2, "default_value": 1,
       "options": [{"name": "Portrait", "value": 1},
                   {"name": "Landscape", "value": 2, "rules7": ["landscape-question"]}]},
      {"funcid": 296, "name": "Poster", "vtype": 3, "default_value": 514,
       "options": [{"name": "1 x 2", "value": 258}, {"name": "2 x 2", "value": 514}]},
      {"funcid": 1281, "name": "Manual Zoom", "vtype": 10, "default_value": 0,
       "options": [{"name": "Off", "value": 0}, {"name": "On", "value": 1}]},
      {"funcid": 17, "name": "!TrueType Font", "vtype": 2, "default_value": 1,
       "options": [{"name": "Bitmap", "value": 1}, {"name": "Download", "value": 2}]},
      {"funcid": 4099, "name": ")" +
           LongName("Hard Disk", 'h') + R"(", "vtype": 1,
       "options": [{"name": "Not Installed", "value": 0}, {"name": "Installed", "value": 1}]},
      {"funcid": 4364, "name": ")" +
           LongName("Output Trays", 'o') + R"(", "vtype": 3, "default_value": 2,
       "options": [{"name": "One", "value": 1}, {"name": "Two", "value": 2}]},
      {"funcid": 5127, "name": ")" +
           LongName("Accounting", 'a') + R"(", "vtype": 3, "default_value": 0,
       "options": [{"name": "Off", "value": 0}, {"name": "Department", "value": 7}]}],
     "rules7": [)" +
           rules + R"(],
     "sources": [
      {"key": 7, "name": {"res": [1, 201]}, "min": [900, 1480], "max": [2970, 4318], "word": 7,
       "papers": [9, 1, 8, 5, 256, 262], "paper_values": [1, 1, 1, 1, 1, 1], "byte": 1}]})";
}

// Positions of the rules above among the test's own. The default model's
// rules come first, so a rule's number (key) is its position after the
// model's rules, counted when the model is opened.
constexpr WORD kTestRules = 8;
constexpr WORD kEnvelopeTray = 1, kNotice = 2, kSilent = 3, kHidden = 4, kLayout = 5,
               kAlternatives = 6, kSelfTarget = 8;

class Conflicts : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(Changes(), &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        // The test variant of the resource file: texts are "[id directives]".
        fs::copy_file(fs::path(vast::testing::BinaryDir()) /
                          "share/vastres/test/vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        mod_Shutdown(); // the resource file is loaded again, from the copy
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        ui_.ddd = set_;
        ui_.printer = printer_;
        ASSERT_TRUE(ddd_GetCapabilities(set_->main, ui_.caps));
        const WORD rules = ddd_GetRecordCount(set_->main, 7);
        ASSERT_GE(rules, kTestRules);
        modelRules_ = WORD(rules - kTestRules);
        context_ = CHECKCTX{set_, &dm_, &dd_, printer_, ui_GetResourceModule(), &ui_};
        vast::testing::ClearMessageBoxes();
        state_ = cst_CreateState();
        ASSERT_NE(state_, nullptr);
    }
    void TearDown() override {
        cst_FreeState(state_);
        SettingsTest::TearDown();
    }
    // Writes a number setting by the type the item has.
    void SetNumber(WORD id, DWORD value) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR slot = 0;
        ASSERT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &slot), 0) << id;
        Set(id, type, value);
    }
    DWORD Number(WORD id) {
        DWORD value = 0;
        EXPECT_TRUE(item_GetNumber(id, &dm_, &dd_, &value)) << id;
        return value;
    }
    void SetText(WORD id, const std::u16string& text) {
        LPCWSTR pointer = text.c_str(); // a text is passed by the address of its pointer
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, 6, DWORD((text.size() + 1) * 2), &pointer), 0);
    }
    std::u16string Text(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR slot = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &slot), 0);
        return slot ? std::u16string(reinterpret_cast<LPCWSTR>(slot)) : u"";
    }
    void Rules(WORD kind, std::initializer_list<WORD> rules) {
        state_->kind = kind;
        for (WORD r : rules) {
            ASSERT_EQ(cst_AddToResult(0, state_, Key(r)), 0);
        }
    }
    // The number of the test's rule at a position.
    WORD Key(WORD position) const { return WORD(modelRules_ + position); }
    static std::u16string Take(LPWSTR text) {
        std::u16string s = text ? text : u"(null)";
        GlobalFree(text);
        return s;
    }
    std::string model_;
    WORD modelRules_ = 0;
    UISTATE ui_ = {};
    CHECKCTX context_ = {};
    CSTSTATE* state_ = nullptr;
};

// ---- Check dispatch -------------------------------------------------------

TEST_F(Conflicts, KindsGiveTheirResultAndResolutionType) {
    const SHORT inRange = 10;
    const VALUECHANGE change = {268, 2, &inRange};
    const struct {
        WORD kind;
        WORD result, type;
    } cases[] = {{12, CNF_CONFLICT, 1}, {8, CNF_GO_ON, 1},      {1, CNF_UNCHANGED, 1},
                 {4, CNF_CONFLICT, 1},  {36, CNF_CONFLICT, 1},  {132, CNF_CONFLICT, 1},
                 {68, CNF_CONFLICT, 4}, {100, CNF_CONFLICT, 4}, {2, CNF_ERROR, 1},
                 {16, CNF_ERROR, 1}};
    for (const auto& c : cases) {
        RANGEINFO range = {};
        WORD type = 77;
        EXPECT_EQ(cnf_CheckByKind(&context_, &change, c.kind, &type, &range), c.result) << c.kind;
        EXPECT_EQ(type, c.type) << c.kind;
    }
    const VALUECHANGE missing = {268, 2, nullptr};
    WORD type = 0;
    RANGEINFO range = {};
    EXPECT_EQ(cnf_CheckByKind(&context_, &missing, 12, &type, &range), CNF_UNCHANGED);
    EXPECT_EQ(cnf_CheckByKind(nullptr, &change, 12, &type, &range), CNF_ERROR);
}

TEST_F(Conflicts, OutOfRangeFillsTheRangeAndTheMessageShowsIt) {
    // The feature's two options bound 268 to -50..50; the edit shows one
    // decimal.
    const SHORT outside = -51;
    const VALUECHANGE change = {268, 2, &outside};
    RANGEINFO range = {};
    range.decimals = 1;
    WORD type = 0;
    ASSERT_EQ(cnf_CheckByKind(&context_, &change, 12, &type, &range), CNF_CONFLICT);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(range.title[0], 0);
    EXPECT_EQ(range.lowest, -50);
    EXPECT_EQ(range.highest, 50);
    EXPECT_EQ(range.divisor, 10);
    EXPECT_FALSE(range.whole);
    EXPECT_EQ(range.type, 4);
    cnf_ShowConflictWarning(nullptr, &context_, range.divisor, range.whole, 268, range.title,
                            range.type, range.lowest, range.highest);
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"[265]");
    EXPECT_EQ(boxes[0].text, u"[700 Gutter -5.0 5.0]");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING));
}

TEST_F(Conflicts, SettingsWithoutAnEditHaveFixedRanges) {
    const struct {
        WORD funcId, type;
        LONG value;
        WORD result;
        LONG lowest, highest, divisor;
        const char16_t* title;
    } cases[] = {
        {359, 8, 24, CNF_GO_ON, 0, 0, 0, u""},
        {359, 8, 25, CNF_CONFLICT, 5, 24, 1, u"[301]"},
        {385, 3, 49, CNF_CONFLICT, 50, 240, 10, u"[301]"},
        {311, 2, -901, CNF_CONFLICT, -900, 900, 10, u"[300]"},
        {306, 3, 600, CNF_GO_ON, 0, 0, 0, u""},
        {7, 2, 1, CNF_ERROR, 0, 0, 0, u""}, // no range
    };
    for (const auto& c : cases) {
        BYTE bytes[4] = {BYTE(c.value), BYTE(c.value >> 8), BYTE(c.value >> 16),
                         BYTE(c.value >> 24)};
        const VALUECHANGE change = {c.funcId, c.type, bytes};
        RANGEINFO range = {};
        range.controlFlags = RANGE_NO_EDIT;
        WORD type = 0;
        EXPECT_EQ(cnf_CheckByKind(&context_, &change, 8, &type, &range), c.result) << c.funcId;
        if (c.result == CNF_CONFLICT) {
            EXPECT_EQ(type, 2);
            EXPECT_EQ(std::u16string(range.title), c.title);
            EXPECT_EQ(range.lowest, c.lowest);
            EXPECT_EQ(range.highest, c.highest);
            EXPECT_EQ(range.divisor, c.divisor);
            EXPECT_EQ(range.whole, c.divisor > 1);
        }
    }
    // 385 is stored in tenths and shown whole.
    cnf_ShowConflictWarning(nullptr, &context_, 10, TRUE, 385, u"[301]", 3, 50, 240);
    ASSERT_EQ(MessageBoxTranscript().size(), 1u);
    EXPECT_EQ(MessageBoxTranscript()[0].text, u"[700 [301] 5 24]");
}

TEST_F(Conflicts, TheThirtyThirdUserStampNeedsTheResolution) {
    HKEY key = nullptr;
    ASSERT_EQ(stamp_OpenKey(&key, printer_, set_), STAMP_OK);
    WORD count = 0;
    ASSERT_EQ(stamp_Count(printer_, &count, set_), STAMP_OK);
    const std::vector<BYTE> record(STAMP_RECORD_SIZE, 0);
    auto addUntil = [&](WORD target) {
        for (int n = 0; count < target; ++n) {
            const std::u16string name = u"User " + vast::Utf8ToUtf16(std::to_string(count));
            ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, record.data(),
                                     DWORD(record.size())),
                      LONG(ERROR_SUCCESS));
            ASSERT_EQ(stamp_Count(printer_, &count, set_), STAMP_OK);
        }
    };
    const BYTE request = 1;
    const VALUECHANGE add = {36865, 8, &request};
    WORD type = 0;
    addUntil(31);
    EXPECT_EQ(cnf_CheckByKind(&context_, &add, 16, &type, nullptr), CNF_UNCHANGED);
    addUntil(32);
    EXPECT_EQ(cnf_CheckByKind(&context_, &add, 16, &type, nullptr), CNF_CONFLICT);
    EXPECT_EQ(type, 3);
    RegCloseKey(key);
    const VALUECHANGE stamp = {272, 8, &request};
    EXPECT_EQ(cnf_CheckByKind(&context_, &stamp, 16, &type, nullptr), CNF_GO_ON);
}

TEST_F(Conflicts, PreCheckComparesWithTheCurrentValue) {
    const SHORT portrait = 1, landscape = 2;
    const VALUECHANGE same = {7, 2, &portrait}, other = {7, 2, &landscape};
    EXPECT_EQ(cnf_CheckItemValue(&context_, &same), CNF_GO_ON);
    EXPECT_EQ(cnf_CheckItemValue(&context_, &other), CNF_CANCELLED);
    SetText(297, u"DRAFT");
    LPCWSTR draft = u"DRAFT", secret = u"SECRET";
    const VALUECHANGE text = {297, 6, &draft}, otherText = {297, 6, &secret};
    EXPECT_EQ(cnf_CheckItemValue(&context_, &text), CNF_GO_ON);
    EXPECT_EQ(cnf_CheckItemValue(&context_, &otherText), CNF_CANCELLED);
    EXPECT_EQ(cnf_CheckItemValue(nullptr, &same), CNF_ERROR);
}

// ---- Special items and the resolution ---------------------------------------

TEST_F(Conflicts, EnvelopeWithAWatermarkPlansItsResetAndNamesIt) {
    const SHORT envelope = 308;
    const VALUECHANGE change = {8, 2, &envelope};
    RESOLVEINFO info = {};
    // Without a watermark nothing is planned.
    EXPECT_EQ(cnf_CheckSpecialItems(&context_, &change, &info), 0);
    EXPECT_EQ(info.count, 0u);
    SetText(297, u"SECRET");
    SetText(299, u"Settings");
    ASSERT_EQ(cnf_CheckSpecialItems(&context_, &change, &info), 0);
    ASSERT_EQ(info.count, 3u);
    EXPECT_EQ(std::u16string(info.conflictText), u"[706 [302] SECRET]");
    EXPECT_EQ(std::u16string(info.changeText), u"[706 [302] [426]]");
    const WORD ids[] = {297, 299, 1857};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(info.entries[i].funcId, ids[i]);
        EXPECT_EQ(info.entries[i].type, 6);
        EXPECT_EQ(info.entries[i].size, 4u);
    }
    // The conflict question carries the two extra lines.
    Rules(3, {kEnvelopeTray});
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(
        cnf_AutoResolve(nullptr, &context_, &change, info.conflictText, info.changeText, state_),
        CNF_GO_ON);
    auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"[705 Paper Size Envelope C5 [706 Paper Source Auto Select]"
                             u"[706 [302] SECRET] [706 Paper Source Tray 1][706 [302] [426]]]");
    EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONINFORMATION));
    // The commit writes the entries: the watermark is gone.
    const CSTCONTEXT cst = {set_, &dm_, &dd_};
    WORD* changed = nullptr;
    WORD count = 0;
    EXPECT_EQ(cnf_ApplyValueList(&cst, &changed, &count, info.entries, info.count), CNF_CHANGED);
    EXPECT_EQ(Text(297), u"");
    EXPECT_EQ(Text(299), u"");
    EXPECT_EQ(count, 3);
    GlobalFree(changed); // begun empty, the list lives on the heap
    GlobalFree(info.conflictText);
    GlobalFree(info.changeText);
    for (DWORD i = 0; i < info.count; ++i) {
        GlobalFree(const_cast<void*>(info.entries[i].value));
    }
    GlobalFree(info.entries);
    // Another paper, and another setting.
    const SHORT a4 = 9;
    const VALUECHANGE plain = {8, 2, &a4};
    RESOLVEINFO none = {};
    EXPECT_EQ(cnf_CheckSpecialItems(&context_, &plain, &none), 0);
    EXPECT_EQ(none.count, 0u);
    const VALUECHANGE orientation = {7, 2, &a4};
    EXPECT_EQ(cnf_CheckSpecialItems(&context_, &orientation, &none), 1);
}

TEST_F(Conflicts, AutomaticResolutionByResultKind) {
    const SHORT envelope = 308;
    const VALUECHANGE change = {8, 2, &envelope};
    const struct {
        WORD kind;
        int answer; // 0: no box
        WORD result;
        const char16_t* text;
    } cases[] = {
        {0, 0, CNF_GO_ON, nullptr},
        {9, 0, CNF_GO_ON, nullptr},
        {8, IDCANCEL, CNF_CANCELLED,
         u"[705 Paper Size Envelope C5 [706 Paper Source Auto Select] "
         u"[706 Paper Source Tray 1]]"},
        {8, IDOK, CNF_GO_ON, nullptr},
        {3, IDCANCEL, CNF_UNCHANGED, nullptr},
        {2, IDOK, CNF_UNCHANGED, u"[701 Paper Size Envelope C5 [706 Paper Source Auto Select]]"},
        {7, IDOK, CNF_CANCELLED, u"[710 Paper Size [706 Paper Source Auto Select]]"},
        {10, IDOK, CNF_UNCHANGED, u"[708 Paper Size Envelope C5]"},
        {13, IDOK, CNF_UNCHANGED, u"[4733 Paper Size Envelope C5]"},
        {1, 0, CNF_ERROR, nullptr},
        {14, 0, CNF_ERROR, nullptr},
    };
    for (const auto& c : cases) {
        vast::testing::ClearMessageBoxes();
        cst_FreeState(state_);
        state_ = cst_CreateState();
        Rules(c.kind, {kEnvelopeTray});
        if (c.answer) {
            vast::testing::PushMessageBoxAnswer(c.answer);
        }
        EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_), c.result)
            << c.kind;
        const auto boxes = MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), c.answer ? 1u : 0u) << c.kind;
        if (c.text) {
            EXPECT_EQ(boxes[0].text, c.text) << c.kind;
        }
    }
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, nullptr), CNF_ERROR);
}

// A rule whose flags are 3 never rewrites a setting the commit has already
// written, the changed one first: the question lists only what OK changes.
TEST_F(Conflicts, TheQuestionListsOnlyWhatTheCommitWrites) {
    Set(13, 2, 7);
    const WORD paper = 308;
    const VALUECHANGE change = {8, 2, &paper};
    Rules(8, {kSelfTarget});
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_), CNF_GO_ON);
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"[705 Paper Size Envelope C5 [706 Paper Source Auto Select] "
                             u"[706 Paper Source Tray 1]]");
    // The commit writes the choice and the rule's other target, as listed.
    WORD* changed = nullptr;
    WORD count = 0;
    EXPECT_EQ(cnf_Commit(&context_, &change, state_, nullptr, &changed, &count), CNF_CHANGED);
    EXPECT_EQ(Number(8), 308u);
    EXPECT_EQ(Number(13), 1u);
    GlobalFree(changed); // begun empty, the list lives on the heap
}

TEST_F(Conflicts, LayoutQuestionNamesTheLayoutSetting) {
    const SHORT envelope = 308;
    const VALUECHANGE change = {8, 2, &envelope};
    Rules(5, {kLayout});
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_), CNF_GO_ON);
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_),
              CNF_UNCHANGED);
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"[709 Paper Size Envelope C5 None [706 Binding Left]]");
    // Without an action on 267 or 320 there is no question.
    cst_FreeState(state_);
    state_ = cst_CreateState();
    Rules(5, {kEnvelopeTray});
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_),
              CNF_UNCHANGED);
    EXPECT_EQ(MessageBoxTranscript().size(), 2u);
}

TEST_F(Conflicts, ListsSkipHiddenNamesAndRulesOfActionFour) {
    const SHORT envelope = 308;
    const VALUECHANGE change = {8, 2, &envelope};
    // The "!" setting's condition holds but it is never listed; the rule of
    // action 4 adds no conditions, and its later value of 18 wins in the
    // change list.
    Rules(3, {kHidden, kSilent});
    state_->paperBits = 0x1 | 0x4; // 8 (the changed one) and 13
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_),
              CNF_UNCHANGED);
    auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"[705 Paper Size Envelope C5 [706 Orientation Portrait]"
                             u"[706 Paper Source Auto Select] [706 Collate On]]");
    EXPECT_EQ(boxes[0].text.find(u"!"), std::u16string::npos);
    // Item lists skip it too; a list of it alone asks nothing.
    const WORD ids[] = {17, 7, 17, 8205, 0};
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, ids, UI_NO_STRING, 0)),
              u"[706 Orientation Portrait]");
    const WORD hidden[] = {17};
    EXPECT_EQ(cnf_ConfirmChanges(nullptr, &context_, hidden, 1), 0);
    EXPECT_EQ(MessageBoxTranscript().size(), 1u);
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(cnf_ConfirmChanges(nullptr, &context_, ids, 0), CNF_DECLINED);
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(cnf_ConfirmChanges(nullptr, &context_, ids, 0), 0);
    boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text, u"[712 [706 Orientation Portrait]]");
}

TEST_F(Conflicts, WarnChangedNamesOnlyRulesOfActionNine) {
    const SHORT envelope = 308;
    const VALUECHANGE change = {8, 2, &envelope};
    Rules(9, {kEnvelopeTray, kSilent});
    EXPECT_EQ(cnf_WarnChanged(nullptr, &context_, &change, state_), CNF_CHANGED);
    EXPECT_TRUE(MessageBoxTranscript().empty());
    Rules(9, {kNotice});
    EXPECT_EQ(cnf_WarnChanged(nullptr, &context_, &change, state_), CNF_CHANGED);
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"[711 [706 Collate Off]]");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING));
    EXPECT_EQ(cnf_WarnChanged(nullptr, nullptr, &change, state_), CNF_CHANGED);
}

// ---- Texts --------------------------------------------------------------------

TEST_F(Conflicts, ValueTextsOfNumbersAndLongLists) {
    SetNumber(268, DWORD(-15) & 0xFFFF);
    const WORD gutter[] = {268, 0};
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, gutter, UI_NO_STRING, 0)), u"[706 Gutter -1.5]");
    const WORD none[] = {0};
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, none, 711, 0)), u"");
    // Three settings with names of 400 characters pass 2,048 bytes: the
    // list is whole, framed or not.
    const WORD many[] = {4099, 4364, 5127, 7, 0};
    const std::u16string list = Take(cnf_FormatValueText(&context_, many, UI_NO_STRING, 0));
    EXPECT_GT(list.size() * sizeof(WCHAR), 2048u) << vast::Utf16ToUtf8(list);
    EXPECT_EQ(list.substr(list.size() - 26), u"[706 Orientation Portrait]");
    EXPECT_NE(list.find(u"Accounting " + std::u16string(400, u'a') + u" Off]"),
              std::u16string::npos);
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, many, 712, 0)), u"[712 " + list + u"]");
}

TEST_F(Conflicts, ConditionsAreListedByTheirGroups) {
    // Orientation 2 fails and its alternative 16 holds: the group up to 16
    // is listed; 18 = 5 fails and ends its group; 13 holds in the last.
    const SHORT envelope = 308;
    const VALUECHANGE change = {8, 2, &envelope};
    Rules(2, {kAlternatives});
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(cnf_AutoResolve(nullptr, &context_, &change, nullptr, nullptr, state_),
              CNF_UNCHANGED);
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"[701 Paper Size Envelope C5 [706 Orientation Portrait]"
                             u"[706 Two-sided Off][706 Paper Source Auto Select]]");
}

TEST_F(Conflicts, CustomPapersAndTrayRangesInTheirUnits) {
    SetNumber(8, 262); // the first user-defined slot
    SetText(5929, u"Label");
    SetNumber(5889, 1000);
    SetNumber(5909, 1500);
    const WORD paper[] = {8, 0}, source[] = {13, 0};
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, paper, UI_NO_STRING, 0)),
              u"[706 Paper Size Label [703 100 150]]");
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, source, UI_NO_STRING, CNF_TEXT_SIZES)),
              u"[706 Paper Source Auto Select [704 90 297 148 432]]");
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, source, UI_NO_STRING, 0)),
              u"[706 Paper Source Auto Select]");
    // Inch (capability 34 with the locale's inch), two decimals; one with
    // capability 35.
    ui_.caps[1] |= 1u << (34 - 32);
    ui_.localeUnit = 1;
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, paper, UI_NO_STRING, 0)),
              u"[706 Paper Size Label [9247 3.94 5.91]]");
    ui_.caps[1] |= 1u << (35 - 32);
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, paper, UI_NO_STRING, 0)),
              u"[706 Paper Size Label [9247 3.9 5.9]]");
}

TEST_F(Conflicts, ColourModeIsLeftOutOfListsOfMonochromeDevices) {
    const WORD ids[] = {270, 0};
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, ids, UI_NO_STRING, 0)),
              u"[706 Color Mode Color]");
    SetNumber(5202, 1);
    EXPECT_EQ(Take(cnf_FormatValueText(&context_, ids, UI_NO_STRING, 0)), u"");
}

TEST_F(Conflicts, LengthRangesAreShownInInch) {
    // -50..50 (0.1 mm) of 268 in 0.01 inch, clamped to -19..19.
    const SHORT outside = 60;
    const VALUECHANGE change = {268, 2, &outside};
    RANGEINFO range = {};
    range.controlFlags = RANGE_LENGTH;
    range.unit = 1;
    range.decimals = 2;
    WORD type = 0;
    ASSERT_EQ(cnf_CheckByKind(&context_, &change, 8, &type, &range), CNF_CONFLICT);
    EXPECT_EQ(range.lowest, -19);
    EXPECT_EQ(range.highest, 19);
    EXPECT_EQ(range.divisor, 100);
    cnf_ShowConflictWarning(nullptr, &context_, range.divisor, range.whole, 268, nullptr,
                            range.type, range.lowest, range.highest);
    ASSERT_EQ(MessageBoxTranscript().size(), 1u);
    EXPECT_EQ(MessageBoxTranscript()[0].text, u"[700 Gutter -0.19 0.19]");
}

// ---- Custom-paper fit ---------------------------------------------------------

TEST_F(Conflicts, CustomPaperFitByScale) {
    // Poster 258 (one across, two down) of A4 onto A4: at 50 % one output
    // width takes the document's length, at 400 % the pages do not reach.
    SetNumber(321, 1);
    SetNumber(1281, 1);
    SetNumber(8, 9);
    SetNumber(262, 267);
    const WORD poster = 258;
    const VALUECHANGE change = {296, 3, &poster};
    const struct {
        DWORD scale;
        WORD result;
    } cases[] = {{50, CNF_FIT_WHOLE}, {100, 0}, {400, CNF_FIT_SPLIT}};
    for (const auto& c : cases) {
        SetNumber(263, c.scale);
        WORD* related = nullptr;
        EXPECT_EQ(cnf_CheckCustomPaperFit(&context_, &change, &related), c.result) << c.scale;
        if (c.result) {
            ASSERT_NE(related, nullptr);
            EXPECT_EQ(std::vector<WORD>(related, related + 5),
                      (std::vector<WORD>{8, 262, 1281, 263, 0}));
        } else {
            EXPECT_EQ(related, nullptr);
        }
        GlobalFree(related);
    }
    // The check does not apply without the layout or the manual zoom.
    SetNumber(1281, 0);
    WORD* related = nullptr;
    EXPECT_EQ(cnf_CheckCustomPaperFit(&context_, &change, &related), 0);
    SetNumber(1281, 1);
    // The paper-fit check shows form 17 for a document that does not fit.
    SetNumber(263, 400);
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(cnf_CheckPaperFit(nullptr, &context_, &change), CNF_GO_ON);
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              u"[715 Poster 1 x 2 [706 Paper Size A4][706 Output Paper Same as Paper "
              u"Size][706 Manual Zoom On][706 Zoom 400]]");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONWARNING));
    // The forms of the current settings name the related settings only.
    const WORD settings[] = {8, 263, 0};
    EXPECT_EQ(Take(cnf_FormatConflictText(&context_, 19, nullptr, settings, 0)),
              u"[713 [706 Paper Size A4][706 Zoom 400]]");
    EXPECT_EQ(Take(cnf_FormatConflictText(&context_, 18, nullptr, settings, 0)),
              u"[714 [706 Paper Size A4][706 Zoom 400]]");
    EXPECT_EQ(cnf_FormatConflictText(&context_, 16, nullptr, settings, 0), nullptr);
}

// ---- Rule actions of the commit -------------------------------------------

TEST_F(Conflicts, CommitAppliesRulesByTheirNumbers) {
    WORD* changed = nullptr;
    WORD count = 0;
    const WORD first[] = {Key(kEnvelopeTray), Key(kNotice)};
    EXPECT_EQ(cnf_ApplyConstraintList(1, &context_, &changed, &count, first, 2), CNF_CHANGED);
    EXPECT_EQ(Number(13), 1u);
    EXPECT_EQ(Number(18), 0u);
    // The second list: the default model's rule of type 8 sets 16 to 1.
    SetNumber(16, 2);
    const WORD second[] = {1};
    EXPECT_EQ(cnf_ApplyConstraintList(0, &context_, &changed, &count, second, 1), CNF_CHANGED);
    EXPECT_EQ(Number(16), 1u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(cnf_ApplyConstraintList(1, &context_, &changed, &count, nullptr, 0), CNF_UNCHANGED);
    const WORD missing[] = {99};
    EXPECT_EQ(cnf_ApplyConstraintList(1, &context_, &changed, &count, missing, 1), CNF_ERROR);
    GlobalFree(changed); // begun empty, the list lives on the heap
}

// ---- Setting 266 ----------------------------------------------------------------

TEST_F(Conflicts, Item266FollowsItsTruthTable) {
    // The inputs in this order, then the derived value.
    const WORD inputs[] = {444, 4359, 320, 321, 448, 331, 4098, 4126, 1328};
    const struct {
        DWORD values[9];
        DWORD expected;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 1, 0}, 26},  {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {{0, 1, 5, 0, 0, 0, 0, 0, 0}, 12},  {{0, 1, 0, 0, 0, 1, 0, 0, 0}, 12},
        {{0, 1, 11, 0, 0, 1, 1, 0, 0}, 1},  {{0, 2, 0, 0, 0, 0, 0, 0, 0}, 24},
        {{0, 2, 3, 0, 0, 0, 0, 0, 0}, 12},  {{0, 3, 0, 0, 0, 0, 0, 0, 0}, 23},
        {{0, 3, 11, 0, 0, 0, 0, 0, 0}, 21}, {{0, 3, 2, 0, 0, 0, 0, 0, 0}, 12},
        {{0, 3, 0, 0, 4, 0, 0, 0, 0}, 21},  {{0, 3, 0, 2, 0, 0, 0, 0, 1}, 21},
        {{0, 3, 0, 2, 0, 0, 0, 0, 0}, 23},  {{0, 4, 0, 0, 2, 0, 0, 0, 0}, 20},
        {{0, 4, 0, 0, 5, 0, 0, 0, 0}, 21},  {{0, 4, 0, 0, 0, 1, 0, 0, 0}, 12},
        {{0, 4, 0, 0, 0, 0, 0, 0, 0}, 1},   {{0, 5, 5, 0, 0, 0, 0, 1, 0}, 1},
        {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 12},  {{2, 0, 0, 0, 0, 0, 0, 0, 0}, 15},
        {{3, 0, 0, 0, 0, 0, 0, 0, 0}, 2},   {{12, 0, 0, 0, 0, 0, 0, 0, 0}, 11},
        {{13, 0, 0, 0, 0, 0, 0, 1, 0}, 25}, {{13, 1, 0, 0, 0, 0, 0, 1, 0}, 1},
        {{14, 0, 0, 0, 0, 0, 0, 0, 0}, 23}, {{15, 0, 0, 0, 0, 0, 0, 1, 0}, 1},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 9; ++i) {
            SetNumber(inputs[i], c.values[i]);
        }
        SetNumber(266, 99);
        EXPECT_TRUE(cnf_SyncItem266(&context_));
        EXPECT_EQ(Number(266), c.expected) << "444=" << c.values[0] << " 4359=" << c.values[1];
    }
    EXPECT_FALSE(cnf_SyncItem266(nullptr));
}

// ---- ICC profile header ------------------------------------------------------

class IccProfiles : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(HostFile("c/icc"));
    }
    // Saves a profile as C:\icc\<name> and frees it.
    std::string Save(cmsHPROFILE profile, const std::string& name) {
        EXPECT_TRUE(cmsSaveProfileToFile(profile, HostFile("c/icc/" + name).c_str()));
        cmsCloseProfile(profile);
        return "C:\\icc\\" + name;
    }
    static cmsHPROFILE Rgb(cmsProfileClassSignature deviceClass, cmsColorSpaceSignature pcs) {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsSetDeviceClass(p, deviceClass);
        cmsSetPCS(p, pcs);
        return p;
    }
    void Patch(const std::string& name, size_t offset, const char* bytes) {
        std::fstream f(HostFile("c/icc/" + name), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(std::streamoff(offset));
        f.write(bytes, 4);
    }
};

TEST_F(IccProfiles, HeaderCheckByClassSpaceAndSize) {
    const struct {
        cmsProfileClassSignature deviceClass;
        cmsColorSpaceSignature pcs;
        LONG result;
    } cases[] = {
        {cmsSigDisplayClass, cmsSigXYZData, 0}, {cmsSigDisplayClass, cmsSigLabData, 0},
        {cmsSigInputClass, cmsSigXYZData, 0},   {cmsSigInputClass, cmsSigLabData, 0},
        {cmsSigOutputClass, cmsSigXYZData, -6}, {cmsSigLinkClass, cmsSigLabData, -6},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path =
            Save(Rgb(c.deviceClass, c.pcs), "p" + std::to_string(n++) + ".icc");
        EXPECT_EQ(ui_CheckIccProfile(path.c_str()), c.result) << path;
    }
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    EXPECT_EQ(
        ui_CheckIccProfile(Save(cmsCreateGrayProfile(cmsD50_xyY(), gamma), "gray.icc").c_str()),
        -6);
    cmsFreeToneCurve(gamma);
    const std::string bad = Save(Rgb(cmsSigDisplayClass, cmsSigXYZData), "bad.icc");
    Patch("bad.icc", 36, "acsq");
    EXPECT_EQ(ui_CheckIccProfile(bad.c_str()), -5);
    const std::string pcs = Save(Rgb(cmsSigDisplayClass, cmsSigXYZData), "pcs.icc");
    Patch("pcs.icc", 20, "RGB ");
    EXPECT_EQ(ui_CheckIccProfile(pcs.c_str()), -7);
    std::ofstream(HostFile("c/icc/short.icc"), std::ios::binary) << std::string(100, 'x');
    EXPECT_EQ(ui_CheckIccProfile("C:\\icc\\short.icc"), -3);
    EXPECT_EQ(ui_CheckIccProfile("C:\\icc\\missing.icc"), -2);
    EXPECT_EQ(ui_CheckIccProfile(""), -1);
    EXPECT_EQ(ui_CheckIccProfile(nullptr), -1);
}

// ---- Through the change path ----------------------------------------------

// The change path drives these checks: a question answered Cancel keeps the
// value, OK commits the change with the rule's action and the watermark
// reset.
TEST_F(Conflicts, ChangePathAsksAndCommits) {
    SetText(297, u"SECRET");
    const SHORT envelope = 308, landscape = 2;
    WORD* changed = nullptr;
    // As a control's change does: the new value's rules first, then the
    // checked change with their state.
    auto evaluate = [&](WORD id, const SHORT* value) {
        ASSERT_EQ(cst_Evaluate(0, printer_, set_, &dm_, &dd_, nullptr, id, 2, value, state_,
                               nullptr, 0),
                  CST_OK);
    };
    evaluate(8, &envelope);
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(cnf_SetValueChecked(nullptr, ui_.caps, 0, set_, &dm_, &dd_, 8, 2, &envelope, &changed,
                                  state_),
              CNF_UNCHANGED);
    EXPECT_EQ(Number(8), 9u);
    EXPECT_EQ(Text(297), u"SECRET");
    GlobalFree(changed);
    changed = nullptr;
    evaluate(7, &landscape);
    vast::testing::PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(cnf_SetValueChecked(nullptr, ui_.caps, 0, set_, &dm_, &dd_, 7, 2, &landscape,
                                  &changed, state_),
              CNF_CANCELLED);
    EXPECT_EQ(Number(7), 1u);
    GlobalFree(changed);
    changed = nullptr;
    evaluate(8, &envelope);
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(cnf_SetValueChecked(nullptr, ui_.caps, 0, set_, &dm_, &dd_, 8, 2, &envelope, &changed,
                                  state_),
              CNF_CHANGED);
    EXPECT_EQ(Number(8), 308u);
    EXPECT_EQ(Number(13), 1u);
    EXPECT_EQ(Text(297), u"");
    const auto boxes = MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_NE(boxes[2].text.find(u"[706 [302] SECRET]"), std::u16string::npos);
    EXPECT_NE(boxes[2].text.find(u"[706 [302] [426]]"), std::u16string::npos);
    GlobalFree(changed);
}

// The shipped model with copies whose feature lists no options, as it once
// was: the range check takes its bounds from the copies' option list (1 to
// the data file's most copies) instead of refusing every value.
class CopiesWithoutOptions : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return model_; }
    void SetUp() override {
        std::string error;
        model_ = vast::testing::GeneratedModel(
            R"({"features": [{"funcid": 12, "name": "Copies", "vtype": 2, "options": []}]})",
            &error);
        ASSERT_FALSE(model_.empty()) << error;
        SettingsTest::SetUp();
        context_ = CHECKCTX{set_, &dm_, &dd_, printer_, ui_GetResourceModule(), &ui_};
    }
    std::string model_;
    UISTATE ui_ = {};
    CHECKCTX context_ = {};
};

TEST_F(CopiesWithoutOptions, RangeComesFromTheOptionList) {
    const struct {
        WORD copies;
        WORD result, type; // type 1: the rules are consulted; 2: out of range
    } cases[] = {{1, CNF_CONFLICT, 1}, {3, CNF_CONFLICT, 1}, {999, CNF_CONFLICT, 1},
                 {0, CNF_CONFLICT, 2}, {1000, CNF_CONFLICT, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.copies);
        const VALUECHANGE change = {12, 2, &c.copies};
        RANGEINFO range = {};
        WORD type = 0;
        ASSERT_EQ(cnf_CheckByKind(&context_, &change, 12, &type, &range), c.result);
        EXPECT_EQ(type, c.type);
        if (c.type == 2) {
            EXPECT_EQ(range.lowest, 1);
            EXPECT_EQ(range.highest, 999);
            EXPECT_TRUE(range.whole);
        }
    }
}

} // namespace
