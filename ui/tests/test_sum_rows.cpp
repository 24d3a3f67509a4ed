// The paper-source and output summaries and the summary rows, on the main
// tab that shows them (its variant with the output summary, template 3856,
// opened from its built template as the sheet opens it) over a generated
// model whose trays, separator sheets, finishing and output trays have
// plain names: the lines of the sources, the output text, the joined row
// texts, a text cut to its column (held against FreeType's own advances of
// the face the dialog font maps to) and the owner-drawn row of the tab's
// paper-source list (held against the texts drawn where the columns lie).
//
// Expected texts are worked out by hand from the plain resource file
// ("Paper: ", "before the job", "Collated", "Papers: ", " (narrower)",
// "Punch", the ellipsis "...") and the model's names below.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "generated_model.h"
#include "paper_page.h"
#include "ui/devmode/opt_list.h"
#include "ui/sheet/summary.h"
#include "ui/util/uihelp.h"
#include "vast/platform_testing_gdi.h"

namespace {

// The main tab's sources and output summaries and its paper-source list.
constexpr LONG kSources = 3854, kOutput = 3858, kTrayList = 1007;

// A feature with named options and, optionally, a rule of its own.
std::string Feature(int id, const char* name, int vtype,
                    std::vector<std::pair<std::string, int>> options, const char* rule = nullptr) {
    std::string text = "{\"funcid\": " + std::to_string(id) + ", \"name\": \"" + name +
                       "\", \"vtype\": " + std::to_string(vtype) + ", \"default_value\": " +
                       std::to_string(options[0].second) + ", \"options\": [";
    for (size_t i = 0; i < options.size(); ++i) {
        text += std::string(i ? ", " : "") + "{\"name\": \"" + options[i].first +
                "\", \"value\": " + std::to_string(options[i].second) + "}";
    }
    text += "]";
    if (rule) {
        text += std::string(", \"rules7\": [\"") + rule + "\"]";
    }
    return text + "}";
}

// The model: the paper source (13, the main tab's list) and the first
// summary line's source (265) over the same trays; trays 1 and 2 of the
// source table with their paper, state and media type; the bypass paper 388, envelope 453 and large-tray 447
// papers; three separator sheets (404-409), the separator 332/333 and its
// "before the job" flag 1340; collate, staple, punch and the punch kind
// (which the rules leave out, kind 6, while setting 1340 is on); the second paper pair, the
// narrower-paper flag and the output trays. Capability word 0 as given.
std::string SumModel(unsigned capabilities, int deviceTable) {
    const std::vector<std::pair<std::string, int>> sources = {
        {"Auto", 258}, {"Tray 1", 1}, {"Bypass", 4}, {"Envelope Feeder", 7},
        {"Large Tray", 264}, {"Tray 2", 2}, {"Rear Tray", 260}};
    const std::string features[] = {
        Feature(334, "Job Type", 8, {{"Normal", 0}, {"Fax", 5}}),
        // Paper records by link; the odd size has none.
        "{\"funcid\": 8, \"name\": \"Paper Size\", \"vtype\": 2, \"default_value\": 9, "
        "\"options\": [{\"name\": \"A4 (210 x 297 mm)\", \"value\": 9, \"link\": [10, 9]}, "
        "{\"name\": \"A3 (297 x 420 mm)\", \"value\": 8, \"link\": [10, 8]}, "
        "{\"name\": \"Odd Size\", \"value\": 77}]}",
        Feature(13, "Paper Source", 2, sources),
        Feature(265, "Paper Source", 3, sources),
        Feature(6145, "Tray 1 Paper", 3, {{"A4 (210 x 297 mm)", 9}, {"None", 273}, {"Tray Size", 275}}),
        Feature(6160, "Tray 1 Loading", 3, {{"Flat", 0}, {"Up", 1}}),
        Feature(6175, "Tray 1 Type", 3, {{"Plain", 1}, {"No Type", 28}, {"Custom 1", 13}}),
        Feature(6147, "Tray 2 Paper", 3, {{"A3 (297 x 420 mm)", 8}, {"None", 273}}),
        Feature(6177, "Tray 2 Type", 3, {{"Thick", 2}, {"No Type", 28}}),
        Feature(6401, "Custom 1 Name", 3, {{"My Paper", 0}, {"Rough", 1}}),
        Feature(388, "Bypass Paper", 3, {{"A5", 11}}),
        Feature(453, "Envelope", 8, {{"DL", 1}, {"No Envelope", 48}}),
        Feature(447, "Large Tray Paper", 8, {{"None", 0}, {"B4", 1}}),
        Feature(404, "Front Cover", 8, {{"Off", 0}, {"Front Cover", 1}}),
        Feature(405, "Back Cover", 8, {{"Off", 0}, {"Back Cover", 1}}),
        Feature(406, "Inserts", 8, {{"Off", 0}, {"Inserts", 1}}),
        Feature(407, "Front Cover Source", 3, sources),
        Feature(408, "Back Cover Source", 3, sources),
        Feature(409, "Inserts Source", 3, sources),
        // Two of the inserts' twenty page settings.
        Feature(1834, "Insert Page 1", 3, {{"None", 0}, {"5", 5}, {"12", 12}}),
        Feature(1835, "Insert Page 2", 3, {{"None", 0}, {"5", 5}, {"12", 12}}),
        Feature(332, "Separator", 8, {{"None", 0}, {"Separator", 1}, {"Separator After", 2}}),
        Feature(333, "Separator Source", 3, sources),
        Feature(1340, "Separator First", 8, {{"Off", 0}, {"On", 1}}),
        Feature(18, "Collate", 2, {{"Off", 0}, {"On", 1}}),
        Feature(320, "Staple", 3, {{"None", 0}, {"Staple, Top Left, One Staple", 1}, {"Two Staples", 2}}),
        Feature(341, "Punch", 3, {{"None", 0}, {"2 Holes", 1}, {"Booklet (2 Holes)", 5}}),
        Feature(445, "Punch Kind", 8, {{"Standard", 0}, {"Swedish", 2}}, "punch-left"),
        Feature(327, "Second Paper", 2, {{"A3 (297 x 420 mm)", 8}, {"A4 (210 x 297 mm)", 9}}),
        Feature(328, "Second Source", 2, {{"Tray 2", 2}, {"Tray 1", 1}}),
        Feature(1329, "Mark Narrower", 8, {{"Off", 0}, {"On", 1}}),
        Feature(448, "Output Tray", 8, {{"Standard", 0}, {"Face Down", 1}, {"Mailbox", 2}, {"Stacker", 5}}),
        Feature(449, "Face Down Bin", 8, {{"Upper", 1}}),
        Feature(450, "Mailbox Bin", 8, {{"Bin 3", 3}}),
    };
    std::string list;
    for (const std::string& f : features) {
        list += (list.empty() ? "" : ", ") + f;
    }
    return "{\"general\": {\"26\": " + std::to_string(0x40000u | capabilities) +
           ", \"23\": " + std::to_string(deviceTable) + "}, \"features\": [" + list +
           "], \"rules7\": [{\"id\": \"punch-left\", \"subject\": {\"funcid\": 445, \"rel\": 0,"
           " \"value\": null}, \"flags\": 6, \"conditions\": [{\"funcid\": 1340, \"rel\": 1,"
           " \"value\": {\"type\": 8, \"value\": 1}, \"conn\": 3}]}],"
           " \"papers\": [{\"code\": 9, \"name\": \"A4\", \"size\": [2100, 2970], \"margins\": "
           "[40, 40, 40, 40],"
           " \"flags\": 2}, {\"code\": 8, \"name\": \"A3\", \"size\": [2970, 4200],"
           " \"margins\": [40, 40, 40, 40], \"flags\": 255}]}";
}

class SumPage : public vast::testing::PaperPageTest {
  protected:
    // Capability word 0 (0x8000000: the three separator sheets) and the
    // device table (2: class 3).
    virtual unsigned Capabilities() const { return 0; }
    virtual int DeviceTable() const { return 0; }
    std::string Changes() const override { return SumModel(Capabilities(), DeviceTable()); }

    void SetUp() override {
        PaperPageTest::SetUp();
        ASSERT_NE(Open(1, 3856), nullptr);
        ASSERT_TRUE(pctx_Init(&context_, page, index_, class_));
        Defaults();
    }
    // The settings every case starts from: a normal job on A4 from tray 1
    // (A4, plain paper), collated, no separator, finishing or output tray.
    void Defaults() {
        for (auto [id, type, value] : std::initializer_list<std::tuple<WORD, WORD, DWORD>>{
                 {334, 8, 0}, {8, 2, 9}, {265, 3, 1}, {6145, 3, 9}, {6160, 3, 1}, {6175, 3, 1},
                 {6147, 3, 8}, {6177, 3, 2}, {404, 8, 0}, {405, 8, 0}, {406, 8, 0}, {332, 8, 0},
                 {1340, 8, 0}, {18, 2, 1}, {320, 3, 0}, {341, 3, 0}, {445, 8, 0}, {448, 8, 0},
                 {1329, 8, 0}, {327, 2, 8}, {328, 2, 2}, {7, 2, 1}, {13, 2, 1}, {1834, 3, 0},
                 {1835, 3, 0}}) {
            Set(id, type, value);
        }
    }
    std::u16string Line(int source, BOOL header) {
        LPWSTR text = sum_PaperSourceLine(source, &context_, nullptr, nullptr, header);
        if (!text) {
            return u"<none>";
        }
        std::u16string line = text;
        GlobalFree(text);
        return line;
    }
    std::u16string Output() {
        WCHAR text[512] = u"<kept>";
        sum_OutputText(&context_, text, 512);
        return text;
    }
    std::u16string ControlText(LONG id) {
        WCHAR text[512] = {};
        GetDlgItemTextW(page, int(id), text, 512);
        return text;
    }

    PAGECTX context_ = {};
};

// ---- paper-source lines ---------------------------------------------------

TEST_F(SumPage, SourceLinesNameTheTrayPaperAndType) {
    struct Case {
        int source;
        std::vector<std::tuple<WORD, WORD, DWORD>> settings;
        BOOL header;
        std::u16string line;
    };
    const Case cases[] = {
        // Source 1: the paper cut before its size, the tray's size and type.
        {1, {}, FALSE, u"A4, Tray 1 (A4 (210 x 297 mm), Plain)"},
        {1, {}, TRUE, u"Paper: A4, Tray 1 (A4 (210 x 297 mm), Plain)"},
        // A tray without a size or a type leaves it out; with neither, the
        // brackets go too.
        {1, {{6145, 3, 273}}, FALSE, u"A4, Tray 1 (Plain)"},
        {1, {{6175, 3, 28}}, FALSE, u"A4, Tray 1 (A4 (210 x 297 mm))"},
        {1, {{6145, 3, 273}, {6175, 3, 28}}, FALSE, u"A4, Tray 1"},
        // The bypass, the envelope feeder and the large tray have their
        // own paper settings; an envelope of 48 and a large-tray paper of 0
        // give none.
        {1, {{265, 3, 4}}, FALSE, u"A4, Bypass (A5)"},
        {1, {{265, 3, 7}}, FALSE, u"A4, Envelope Feeder (DL)"},
        {1, {{265, 3, 7}, {453, 8, 48}}, FALSE, u"A4, Envelope Feeder"},
        {1, {{265, 3, 264}, {447, 8, 1}}, FALSE, u"A4, Large Tray (B4)"},
        {1, {{265, 3, 264}, {447, 8, 0}}, FALSE, u"A4, Large Tray"},
        // A source outside the table has only its name.
        {1, {{265, 3, 258}}, FALSE, u"A4, Auto"},
        // A fax job: the header and the paper size only.
        {1, {{334, 8, 5}}, TRUE, u"Paper: A4"},
        // The separator sheets: their header is their setting's name.
        {2, {{404, 8, 1}, {407, 3, 2}}, TRUE, u"Front Cover: Tray 2 (A3 (297 x 420 mm), Thick)"},
        {2, {{404, 8, 1}, {407, 3, 2}, {1340, 8, 1}}, TRUE,
         u"Front Cover: before the job, Tray 2 (A3 (297 x 420 mm), Thick)"},
        {3, {{405, 8, 1}, {408, 3, 4}}, FALSE, u"Bypass (A5)"},
        // The inserts name the pages they go before, those that hold one.
        {4, {{406, 8, 1}, {409, 3, 2}}, TRUE, u"Inserts: Tray 2 (A3 (297 x 420 mm), Thick)"},
        {4, {{406, 8, 1}, {409, 3, 2}, {1834, 3, 12}}, TRUE,
         u"Inserts: Tray 2 (A3 (297 x 420 mm), Thick), (12)"},
        {4, {{406, 8, 1}, {409, 3, 4}, {1834, 3, 12}, {1835, 3, 5}}, FALSE, u"Bypass (A5), (12, 5)"},
        {4, {{406, 8, 1}, {409, 3, 4}, {1835, 3, 5}, {334, 8, 5}}, TRUE, u"Inserts: "},
        {5, {{332, 8, 1}, {333, 3, 1}}, TRUE, u"Separator: before the job, Tray 1 (A4 (210 x 297 mm), Plain)"},
        {5, {{332, 8, 2}, {333, 3, 1}}, TRUE, u"Separator After: Tray 1 (A4 (210 x 297 mm), Plain)"},
        // A value outside its list cannot be named: no line.
        {1, {{265, 3, 99}}, FALSE, u"<none>"},
        {6, {}, TRUE, u"<none>"},
        {0, {}, TRUE, u"<none>"},
    };
    for (const Case& c : cases) {
        Defaults();
        for (auto [id, type, value] : c.settings) {
            Set(id, type, value);
        }
        EXPECT_EQ(Line(c.source, c.header), c.line) << c.source << " " << c.settings.size();
    }
}

TEST_F(SumPage, ALineOverOtherSettingsLeavesTheWorkingOnesAlone) {
    DRVDEVMODEEX other = dm_;
    DEVDATA otherData = dd_;
    ASSERT_EQ(item_SetByType(&other, &otherData, 265, 3, 4), ITEM_OK);
    LPWSTR text = sum_PaperSourceLine(1, &context_, reinterpret_cast<BYTE*>(&other),
                                      reinterpret_cast<BYTE*>(&otherData), FALSE);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"A4, Bypass (A5)");
    GlobalFree(text);
    EXPECT_EQ(Line(1, FALSE), u"A4, Tray 1 (A4 (210 x 297 mm), Plain)");
}

TEST_F(SumPage, WithoutSeparatorSheetsTheSeparatorFollowsTheFirstLine) {
    SetDlgItemTextW(page, int(kSources), u"old");
    // Without another line the first has no header.
    ASSERT_TRUE(sum_ShowPaperSources(&context_));
    EXPECT_EQ(ControlText(kSources), u"A4, Tray 1 (A4 (210 x 297 mm), Plain)");
    Set(332, 8, 1);
    Set(333, 3, 4);
    // The separator sheets 404-406 count only with capability 0x8000000.
    Set(404, 8, 1);
    ASSERT_TRUE(sum_ShowPaperSources(&context_));
    EXPECT_EQ(ControlText(kSources),
              u"Paper: A4, Tray 1 (A4 (210 x 297 mm), Plain)\r\nSeparator: before the job, Bypass (A5)");
    // A fax job shows the first line only, with its header.
    Set(334, 8, 5);
    ASSERT_TRUE(sum_ShowPaperSources(&context_));
    EXPECT_EQ(ControlText(kSources), u"Paper: A4");
    // A line that cannot be made leaves the control's text.
    Set(334, 8, 0);
    Set(333, 3, 99);
    EXPECT_FALSE(sum_ShowPaperSources(&context_));
    EXPECT_EQ(ControlText(kSources), u"Paper: A4");
    // The page's own refresh after the user's choices.
    Set(333, 3, 4);
    Refresh({333});
    EXPECT_EQ(ControlText(kSources),
              u"Paper: A4, Tray 1 (A4 (210 x 297 mm), Plain)\r\nSeparator: before the job, Bypass (A5)");
    Set(332, 8, 0);
    Refresh({332});
    EXPECT_EQ(ControlText(kSources), u"A4, Tray 1 (A4 (210 x 297 mm), Plain)");
}

class SplitSumPage : public SumPage {
  protected:
    unsigned Capabilities() const override { return 0x8000000; }
};

TEST_F(SplitSumPage, SeparatorSheetsInUseFollowInOrder) {
    Set(332, 8, 1); // not shown with the separator sheets
    Set(404, 8, 1);
    Set(407, 3, 2);
    Set(406, 8, 1);
    Set(409, 3, 7);
    Set(1340, 8, 1);
    ASSERT_TRUE(sum_ShowPaperSources(&context_));
    EXPECT_EQ(ControlText(kSources),
              u"Paper: A4, Tray 1 (A4 (210 x 297 mm), Plain)\r\n"
              u"Front Cover: before the job, Tray 2 (A3 (297 x 420 mm), Thick)\r\n"
              u"Inserts: Envelope Feeder (DL)");
    Set(404, 8, 0);
    Set(406, 8, 0);
    ASSERT_TRUE(sum_ShowPaperSources(&context_));
    EXPECT_EQ(ControlText(kSources), u"A4, Tray 1 (A4 (210 x 297 mm), Plain)");
}

// ---- output text -----------------------------------------------------------

TEST_F(SumPage, OutputTextJoinsDeliveryFinishingPapersAndTray) {
    struct Case {
        std::vector<std::tuple<WORD, WORD, DWORD>> settings;
        std::u16string text;
    };
    const Case cases[] = {
        {{}, u"Collated"},
        {{{18, 2, 0}}, u"Uncollated"},
        // Stapled and punched: the staple's name after its last comma, the
        // punch kind, a space and the punch's name.
        {{{320, 3, 1}, {341, 3, 1}}, u"Collated, One Staple, Standard 2 Holes"},
        {{{320, 3, 2}}, u"Collated, Two Staples"},
        // The kind the rules leave out is named by string 9446.
        {{{341, 3, 1}, {445, 8, 2}}, u"Collated, Swedish 2 Holes"},
        {{{341, 3, 1}, {445, 8, 2}, {1340, 8, 1}}, u"Collated, Punch 2 Holes"},
        // Booklet punching: the name from its last "(", and the paper pair.
        {{{341, 3, 5}}, u"Collated, Standard (2 Holes)\r\nPapers: A4 (210 x 297 mm) Tray 1, "
                        u"A3 (297 x 420 mm) Tray 2"},
        // With the narrower paper marked.
        {{{341, 3, 5}, {1329, 8, 1}}, u"Collated, Standard (2 Holes)\r\nPapers: A4 (210 x 297 mm) "
                                      u"Tray 1 (narrower), A3 (297 x 420 mm) Tray 2"},
        {{{341, 3, 5}, {1329, 8, 1}, {8, 2, 8}, {327, 2, 9}},
         u"Collated, Standard (2 Holes)\r\nPapers: A3 (297 x 420 mm) Tray 1, A4 (210 x 297 mm) "
         u"Tray 2 (narrower)"},
        // Two papers of one width: neither is marked.
        {{{341, 3, 5}, {1329, 8, 1}, {327, 2, 9}},
         u"Collated, Standard (2 Holes)\r\nPapers: A4 (210 x 297 mm) Tray 1, A4 (210 x 297 mm) Tray 2"},
        // Output trays: the bin's name in brackets after the tray's.
        {{{448, 8, 1}}, u"Collated\r\nFace Down (Upper)"},
        {{{448, 8, 2}, {450, 8, 3}}, u"Collated\r\nMailbox (Bin 3)"},
        {{{448, 8, 5}}, u"Collated\r\nStacker"},
    };
    for (const Case& c : cases) {
        Defaults();
        Set(449, 8, 1);
        Set(450, 8, 3);
        std::vector<WORD> changed = {18};
        for (auto [id, type, value] : c.settings) {
            Set(id, type, value);
            changed.push_back(id);
        }
        EXPECT_EQ(Output(), c.text) << c.settings.size();
        // The tab's output summary after the page's refresh.
        Refresh(changed);
        EXPECT_EQ(ControlText(kOutput), c.text) << c.settings.size();
    }
}

TEST_F(SumPage, OutputTextThatCannotBeMadeLeavesTheBuffer) {
    Set(320, 3, 1);
    Set(341, 3, 1);
    // "Collated, One Staple, Standard 2 Holes" is 38 characters.
    WCHAR text[64] = u"<kept>";
    EXPECT_FALSE(sum_OutputText(&context_, text, 38));
    EXPECT_EQ(std::u16string(text), u"<kept>");
    EXPECT_TRUE(sum_OutputText(&context_, text, 39));
    // A paper without a record fails the pair.
    Set(341, 3, 5);
    Set(1329, 8, 1);
    Set(8, 2, 77);
    EXPECT_EQ(Output(), u"<kept>");
    // A value outside its list cannot be named.
    Set(8, 2, 9);
    Set(448, 8, 9);
    EXPECT_EQ(Output(), u"<kept>");
}

// ---- the tray text of the tooltips --------------------------------------------

TEST_F(SumPage, TrayPaperTextsOfTheSourceTable) {
    struct Case {
        WORD source;
        std::vector<std::tuple<WORD, WORD, DWORD>> settings;
        const char16_t* text;
    };
    const Case cases[] = {
        {1, {}, u"A4 (210 x 297 mm), Plain"},
        {1, {{6145, 3, 273}}, u"Plain"},
        {1, {{6175, 3, 28}}, u"A4 (210 x 297 mm)"},
        {1, {{6145, 3, 273}, {6175, 3, 28}}, u""},
        {2, {}, u"A3 (297 x 420 mm), Thick"},
        {4, {}, nullptr}, // not in the table
    };
    for (const Case& c : cases) {
        Defaults();
        for (auto [id, type, value] : c.settings) {
            Set(id, type, value);
        }
        LPWSTR text = sum_TrayPaperText(&context_, c.source);
        if (!c.text) {
            EXPECT_EQ(text, nullptr);
            continue;
        }
        ASSERT_NE(text, nullptr) << c.source;
        EXPECT_EQ(std::u16string(text), c.text);
        GlobalFree(text);
    }
}

// ---- rows ----------------------------------------------------------------------

TEST(SumRows, SourceIdsAreTheFirstThreeOfTheTableRow) {
    struct Case {
        WORD source;
        BOOL found;
        WORD ids[3];
    };
    const Case cases[] = {
        {1, TRUE, {6145, 6160, 6175}},   {2, TRUE, {6147, 6162, 6177}},
        {271, TRUE, {6159, 6174, 6189}}, {273, TRUE, {6220, 6235, 6250}},
        {4, FALSE, {}},                  {0, FALSE, {}},
    };
    for (const Case& c : cases) {
        WORD ids[3] = {};
        EXPECT_EQ(tray_GetSourceIds(c.source, ids), c.found) << c.source;
        EXPECT_EQ(std::vector<WORD>(ids, ids + 3), std::vector<WORD>(c.ids, c.ids + 3)) << c.source;
    }
}

TEST(SumRows, JoinedNamesAndCopies) {
    struct Case {
        const char16_t* name;
        const char16_t* value;
        BOOL inner;
        std::u16string joined;
    };
    const Case cases[] = {
        // A paper name with its bracketed size: inside the brackets with
        // inner, before them (keeping the blank) without.
        {u"A4 (210 x 297 mm)", u"Plain", TRUE, u"210 x 297 mm Plain"},
        {u"A4 (210 x 297 mm)", u"Plain", FALSE, u"A4 Plain"},
        {u"Letter [US]", u"Thick", FALSE, u"Letter Thick"},
        {u"Tray (A) Size (x)", u"Plain", TRUE, u"A) Size (x Plain"},
        // Without brackets the name stays whole.
        {u"Tray Size", u"Plain", TRUE, u"Tray Size Plain"},
        {u"Tray Size", u"Plain", FALSE, u"Tray Size Plain"},
        // No blank after an empty name or one ending with a blank, nor
        // before an empty value.
        {u"", u"Plain", FALSE, u"Plain"},
        {u"A4 ", u"Plain", FALSE, u"A4 Plain"},
        {u"A4", u"", FALSE, u"A4"},
        {nullptr, nullptr, FALSE, u""},
    };
    for (const Case& c : cases) {
        LPWSTR joined = ui_JoinNameValue(c.name, c.value, c.inner);
        ASSERT_NE(joined, nullptr);
        EXPECT_EQ(std::u16string(joined), c.joined);
        GlobalFree(joined);
    }
    LPWSTR out = reinterpret_cast<LPWSTR>(1);
    ASSERT_NE(ui_DupText(&out, u"Tray Size (200 x 250 mm) Plain", TRUE), nullptr);
    EXPECT_EQ(std::u16string(out), u"Tray Size  Plain");
    GlobalFree(out);
    ASSERT_NE(ui_DupText(&out, u"Tray Size (200 x 250 mm)", FALSE), nullptr);
    EXPECT_EQ(std::u16string(out), u"Tray Size (200 x 250 mm)");
    GlobalFree(out);
    EXPECT_EQ(ui_DupText(&out, nullptr, TRUE), nullptr);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SumPage, RowsShownAndCustomMediaNames) {
    struct Case {
        LONG control;
        DWORD value;
        BOOL shows;
    };
    const Case rows[] = {{1210, 1, FALSE}, {1016, 48, FALSE}, {1016, 1, TRUE}, {1017, 48, TRUE}};
    for (const Case& c : rows) {
        Set(453, 8, c.value);
        EXPECT_EQ(sum_ShowsRow(&context_, c.control, 453), c.shows) << c.control;
    }
    EXPECT_TRUE(sum_ShowsRow(nullptr, 1016, 453)); // a value that cannot be read
    // A custom media code takes its name setting's text; others have none.
    LPWSTR text = nullptr;
    DWORD set = 7;
    ASSERT_TRUE(sum_GetItemText(&context_, 6175, &text, &set));
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(set, 0u);
    Set(6175, 3, 13);
    Set(6401, 3, 1);
    ASSERT_TRUE(sum_GetItemText(&context_, 6175, &text, &set));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"Rough");
    EXPECT_EQ(set, 1u);
    GlobalFree(text);
    // A name setting whose value has no name: the text cannot be made.
    Set(6401, 3, 9);
    EXPECT_FALSE(sum_GetItemText(&context_, 6175, &text, &set));
    EXPECT_EQ(text, nullptr);
}

// ---- drawing ---------------------------------------------------------------------

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType's advance widths of a text, each rounded to a pixel, as the font
// layer lays text out (the dialog faces map to DejaVu Sans).
int FreeTypeWidth(int ppem, const std::u16string& text) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int width = -1;
    if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, kDejaVu, 0, &face) == 0 &&
        FT_Set_Char_Size(face, 0, FT_F26Dot6(ppem) * 64, 72, 72) == 0) {
        width = 0;
        for (char16_t c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
                width += int((face->glyph->advance.x + 32) >> 6);
            }
        }
    }
    if (face) {
        FT_Done_Face(face);
    }
    if (library) {
        FT_Done_FreeType(library);
    }
    return width;
}

// A white 32-bit surface with the dialog font at the display's resolution.
class Surface {
  public:
    Surface(int width, int height) : width_(width), height_(height) {
        HDC screen = GetDC(nullptr);
        dc_ = CreateCompatibleDC(screen);
        BITMAPINFO info = {};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<DWORD*>(bits);
        ReleaseDC(nullptr, screen);
        oldBitmap_ = SelectObject(dc_, bitmap_);
        std::fill(bits_, bits_ + size_t(width) * size_t(height), 0xFFFFFFu);
        LOGFONTW lf = {};
        lf.lfHeight = -MulDiv(9, GetDeviceCaps(dc_, LOGPIXELSY), 72);
        std::u16string(u"MS Shell Dlg").copy(lf.lfFaceName, LF_FACESIZE - 1);
        font_ = CreateFontIndirectW(&lf);
        oldFont_ = SelectObject(dc_, font_);
    }
    ~Surface() {
        SelectObject(dc_, oldFont_);
        SelectObject(dc_, oldBitmap_);
        DeleteObject(font_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }
    std::vector<DWORD> Pixels() const {
        return std::vector<DWORD>(bits_, bits_ + size_t(width_) * size_t(height_));
    }
    // Columns [from, to) of every row.
    std::vector<DWORD> Columns(int from, int to) const {
        std::vector<DWORD> out;
        for (int y = 0; y < height_; ++y) {
            out.insert(out.end(), bits_ + size_t(y) * width_ + from, bits_ + size_t(y) * width_ + to);
        }
        return out;
    }
    bool Blank() const {
        const std::vector<DWORD> p = Pixels();
        return std::all_of(p.begin(), p.end(), [](DWORD v) { return (v & 0xFFFFFF) == 0xFFFFFF; });
    }
    void Text(int left, int top, int right, const std::u16string& text) {
        RECT r = {left, top, right, top + 9999};
        DrawTextW(dc_, text.c_str(), int(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
    }

  private:
    int width_, height_;
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    DWORD* bits_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ oldBitmap_ = nullptr, oldFont_ = nullptr;
};

// The longest beginning of the text that fits the width with "..." after
// it (the whole text when it fits), by FreeType's widths.
std::u16string FittedByFreeType(int ppem, const std::u16string& text, int width) {
    if (FreeTypeWidth(ppem, text) <= width) {
        return text;
    }
    for (size_t kept = text.size(); kept-- > 0;) {
        const std::u16string cut = text.substr(0, kept) + u"...";
        if (kept == 0 || FreeTypeWidth(ppem, cut) <= width) {
            return cut;
        }
    }
    return u"...";
}

TEST_F(SumPage, TextsAreCutToTheirColumnByTheFontsWidths) {
    const std::u16string text = u"Tray Size (200 x 250 mm) Plain";
    for (int dpi : {96, 144}) {
        ASSERT_TRUE(vast::testing::SetDisplayDpi(dpi));
        const int ppem = MulDiv(9, dpi, 72);
        const int whole = FreeTypeWidth(ppem, text);
        ASSERT_GT(whole, 0);
        struct Case {
            int width;
            std::u16string shown; // worked out by hand where it is short
        };
        const Case cases[] = {
            {whole + 20, text},
            {whole, text},
            {whole - 1, u""},
            {whole / 2, u""},
            {FreeTypeWidth(ppem, u"T..."), u"T..."},
            {FreeTypeWidth(ppem, u"T...") - 1, u"..."},
            // Not even the ellipsis fits: the ellipsis, clipped.
            {2, u"..."},
        };
        for (const Case& c : cases) {
            const std::u16string expected = FittedByFreeType(ppem, text, c.width);
            if (!c.shown.empty()) {
                EXPECT_EQ(expected, c.shown) << dpi << " " << c.width;
            }
            for (HMODULE module : {ui_GetResourceModule(), HMODULE(nullptr)}) {
                Surface drawn(600, 40), reference(600, 40);
                EXPECT_EQ(ui_DrawTextFit(5, 10, drawn.dc(), module, 10 + c.width, text.c_str()), 1);
                reference.Text(10, 5, 10 + c.width, expected);
                EXPECT_EQ(drawn.Pixels(), reference.Pixels())
                    << dpi << " width " << c.width << " expected " << expected.size();
                if (expected != text) {
                    Surface full(600, 40);
                    full.Text(10, 5, 10 + c.width, text);
                    EXPECT_NE(drawn.Pixels(), full.Pixels()) << dpi << " " << c.width;
                }
            }
        }
    }
    ASSERT_TRUE(vast::testing::SetDisplayDpi(96));
    // Only 255 characters are looked at; a longer text shows it was cut.
    const std::u16string longText(300, u'i');
    const int ppem = MulDiv(9, 96, 72);
    const int room = FreeTypeWidth(ppem, longText.substr(0, 255) + u"...");
    ASSERT_EQ(FittedByFreeType(ppem, longText, room), longText.substr(0, 255) + u"...");
    Surface drawn(1200, 40), reference(1200, 40);
    EXPECT_EQ(ui_DrawTextFit(5, 10, drawn.dc(), nullptr, 10 + room, longText.c_str()), 1);
    reference.Text(10, 5, 10 + room, longText.substr(0, 255) + u"...");
    EXPECT_EQ(drawn.Pixels(), reference.Pixels());

    Surface surface(100, 20);
    EXPECT_EQ(ui_DrawTextFit(0, 0, nullptr, nullptr, 50, u"x"), 0);
    EXPECT_EQ(ui_DrawTextFit(0, 0, surface.dc(), nullptr, 50, nullptr), 0);
    EXPECT_EQ(ui_DrawTextFit(0, 0, surface.dc(), nullptr, 50, u""), 1);
    EXPECT_TRUE(surface.Blank());
}

// The main tab's paper-source list (1007, setting 13): its items, as the
// page filled them, carry their option's index in the setting's list. The
// model names the sources "Auto" (258), "Tray 1" (1), "Bypass" (4),
// "Envelope Feeder" (7), "Large Tray" (264), "Tray 2" (2) and "Rear Tray"
// (260).
class TrayRows : public SumPage {
  protected:
    void SetUp() override {
        SumPage::SetUp();
        list_ = GetDlgItem(page, int(kTrayList));
        ASSERT_NE(list_, nullptr);
    }
    // The row of the list's item holding the source; its DRAWITEMSTRUCT.
    DRAWITEMSTRUCT Row(DWORD source, HDC dc) {
        const OPTLIST* options = ctl_GetOptionList(page, Record(kTrayList));
        const LONG index = opt_FindValue(options, source, 2);
        EXPECT_GE(index, 0) << source;
        DRAWITEMSTRUCT item = {};
        const LRESULT count = SendMessageW(list_, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            if (SendMessageW(list_, CB_GETITEMDATA, WPARAM(i), 0) == index) {
                item.itemID = UINT(i);
            }
        }
        item.CtlType = ODT_COMBOBOX;
        item.CtlID = UINT(kTrayList);
        item.itemAction = ODA_DRAWENTIRE;
        item.hwndItem = list_;
        item.hDC = dc;
        item.rcItem = RECT{0, 0, kWidth, kHeight};
        item.itemData = ULONG_PTR(index);
        return item;
    }
    // Where a row's columns begin (as the page maps them) and its texts' top.
    struct Layout {
        int size, media, top;
    };
    // Draws the row of the source into the surface.
    Layout Draw(DWORD source, const Surface& drawn) {
        DRAWITEMSTRUCT item = Row(source, drawn.dc());
        EXPECT_EQ(lst_DrawTrayRow(&context_, Record(kTrayList), list_,
                                  reinterpret_cast<LPARAM>(&item)),
                  1)
            << source;
        RECT r = {78, 0, 135, 0};
        MapDialogRect(page, &r);
        TEXTMETRICA tm = {};
        GetTextMetricsA(drawn.dc(), &tm);
        return Layout{int(r.left), int(r.right), std::max(0, int(kHeight - tm.tmHeight) / 2)};
    }
    static constexpr int kWidth = 400, kHeight = 15;
    HWND list_ = nullptr;
};

TEST_F(TrayRows, ASourceWithoutPaperShowsItsNameAndMediaType) {
    Set(6145, 3, 273);
    struct Case {
        DWORD mediaCode, customName;
        std::u16string media;
    };
    const Case cases[] = {{1, 0, u"Plain"}, {13, 0, u"My Paper"}, {13, 1, u"Rough"}};
    for (const Case& c : cases) {
        Set(6175, 3, c.mediaCode);
        Set(6401, 3, c.customName);
        Surface drawn(kWidth, kHeight), reference(kWidth, kHeight);
        const auto [size, media, top] = Draw(1, drawn);
        EXPECT_LT(size, media);
        // No state icon and no state name for a tray without paper.
        reference.Text(0, top, size, u"Tray 1");
        reference.Text(size + 14, top, media, u"None");
        reference.Text(media, top, kWidth, c.media);
        EXPECT_EQ(drawn.Pixels(), reference.Pixels()) << c.mediaCode << " " << c.customName;
    }
}

TEST_F(TrayRows, ASourceWithPaperShowsItsStateIcon) {

    struct Case {
        DWORD paper, state;
        std::u16string joined;
        UINT icon;
    };
    // The tray's own size (275) is shown by the size inside its brackets.
    const Case cases[] = {{9, 1, u"A4 Up", 1011}, {9, 0, u"A4 Flat", 1012},
                          {275, 1, u"", 1011}};
    for (const Case& c : cases) {
        Set(6145, 3, c.paper);
        Set(6160, 3, c.state);
        Surface drawn(kWidth, kHeight), reference(kWidth, kHeight);
        const auto [size, media, top] = Draw(1, drawn);
        reference.Text(0, top, size, u"Tray 1");
        HICON icon = static_cast<HICON>(LoadImageW(ui_GetResourceModule(),
                                                   MAKEINTRESOURCEW(c.icon), IMAGE_ICON, 0, 0, 0));
        ASSERT_NE(icon, nullptr);
        DrawIconEx(reference.dc(), size, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
        reference.Text(media, top, kWidth, u"Plain");
        if (!c.joined.empty()) {
            reference.Text(size + 14, top, media, c.joined);
            EXPECT_EQ(drawn.Pixels(), reference.Pixels()) << c.paper << " " << c.state;
        } else {
            // The tray size's own text, not worked out here: the other
            // columns only.
            EXPECT_EQ(drawn.Columns(0, size), reference.Columns(0, size));
            EXPECT_EQ(drawn.Columns(media, kWidth), reference.Columns(media, kWidth));
        }
    }
}

TEST_F(TrayRows, SourcesOutsideTheTableShowOnlyTheirName) {
    const std::pair<DWORD, std::u16string> sources[] = {
        {258, u"Auto"}, {4, u"Bypass"}, {7, u"Envelope Feeder"}};
    for (const auto& [source, name] : sources) {
        Surface drawn(kWidth, kHeight), reference(kWidth, kHeight);
        const auto [size, media, top] = Draw(source, drawn);
        reference.Text(0, top, size, name);
        EXPECT_EQ(drawn.Pixels(), reference.Pixels()) << source;
    }
    // Item -1 and a missing item draw nothing.
    Surface drawn(kWidth, kHeight);
    DRAWITEMSTRUCT item = Row(1, drawn.dc());
    item.itemID = UINT(-1);
    EXPECT_EQ(lst_DrawTrayRow(&context_, Record(kTrayList), list_, reinterpret_cast<LPARAM>(&item)), 0);
    EXPECT_EQ(lst_DrawTrayRow(&context_, Record(kTrayList), list_, 0), 0);
    EXPECT_TRUE(drawn.Blank());
}

class ClassFourRows : public TrayRows {
  protected:
    int DeviceTable() const override { return 3; }
};

TEST_F(ClassFourRows, TraysOfTheDeviceShowTheirOwnPaper) {
    struct Case {
        DWORD source, envelope;
        std::u16string name, paper;
    };
    // The rear tray and the bypass show setting 388, the envelope feeder
    // setting 453 unless the row hides it (no envelope is never hidden on
    // a list other than control 1016).
    const Case cases[] = {{4, 1, u"Bypass", u"A5"},
                          {260, 1, u"Rear Tray", u"A5"},
                          {7, 1, u"Envelope Feeder", u"DL"},
                          {7, 48, u"Envelope Feeder", u"No Envelope"},
                          {258, 1, u"Auto", u""}};
    for (const Case& c : cases) {
        Set(453, 8, c.envelope);
        Surface drawn(kWidth, kHeight), reference(kWidth, kHeight);
        const auto [size, media, top] = Draw(c.source, drawn);
        reference.Text(0, top, size, c.name);
        reference.Text(media, top, kWidth, c.paper);
        EXPECT_EQ(drawn.Pixels(), reference.Pixels()) << c.source << " " << c.envelope;
    }
}

} // namespace
