// The shipped printer "Vast X8050" as a user meets it: a choice made in the
// shell's Printing Preferences with sheetdrive (typed, chosen or ticked,
// message boxes answered) is kept in the user's devmode, and vastprint --ui
// prints it. Each case is held against the devmode items it must leave
// (read back through the item catalogue) and a line of the printed job;
// each conflict case against what its box promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "failure_walk.h"
#include "common/items/item_catalogue.h"
#include "picture.h"
#include "sandbox.h"
#include "sheet_printer.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

// An item value of the kept devmode ({funcId, value}).
struct Item {
    WORD funcId;
    DWORD value;
};

class SheetChoices : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::ofstream(HostFile("doc.txt")) << "name: choices\npages: 1\n";
        // The first job installs the printer.
        ASSERT_FALSE(Job().empty());
    }
    // The job vastprint --ui prints from the user's preferences.
    std::string Job() {
        const std::string out = HostFile("job.spl");
        fs::remove(out);
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT, "--ui --out '" + out + "' '" + HostFile("doc.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return vast::testing::ReadHostFile(out);
    }
    // Plays a script in Printing Preferences, starting from the model's
    // defaults (or, with `keep`, from what the last OK kept); answers the
    // transcript and the devmode kept (empty unless OK kept one).
    std::string Play(const std::string& script, std::vector<BYTE>* devmode, bool keep = false) {
        if (!keep) {
            vast::testing::ForgetUserDevmode(u"Vast X8050");
        }
        const std::string file = HostFile("user.devmode");
        fs::remove(file);
        std::ofstream(HostFile("script.txt")) << script;
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, "--preferences '" + file + "' 'Vast X8050' '" +
                                         HostFile("script.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(file, std::ios::binary);
        devmode->assign(std::istreambuf_iterator<char>(in), {});
        return r.out;
    }
    // An item of the devmode, read where the item catalogue places it.
    static DWORD Value(const std::vector<BYTE>& devmode, WORD funcId) {
        const ITEMDEF* def = item_FindDef(funcId);
        if (!def || def->kind != ITEMKIND_FIELD || def->buffer == ITEMBUF_DEVDATA ||
            def->buffer == ITEMBUF_EXTENSION || size_t(def->offset) + def->size > devmode.size()) {
            ADD_FAILURE() << "no devmode field " << funcId;
            return 0;
        }
        DWORD value = 0;
        for (WORD i = def->size; i > 0; --i) {
            value = value << 8 | devmode[def->offset + i - 1];
        }
        return value;
    }
    // A case of a colour sub-sheet's locks: the colour tab's steps before
    // the sub-sheet opens, the sub-sheet's steps refused then, and items
    // the devmode keeps after OK.
    struct LockCase {
        std::string matching;
        std::vector<std::string> refused;
        std::vector<Item> items;
    };
    // Plays each case: the colour tab's steps, then the colour options
    // sub-sheet (506) opened on `subPage` and all `steps` tried there, OK
    // and OK. A case with no colour-tab steps of its own keeps the devmode
    // as the model's defaults leave it.
    void ExpectLocks(const std::string& subPage, const std::vector<std::string>& steps,
                     const std::vector<LockCase>& cases) {
        std::string all;
        for (const std::string& step : steps) {
            all += step + "\n";
        }
        std::vector<BYTE> untouched;
        Play("ok\n", &untouched);
        ASSERT_EQ(untouched.size(), 1576u);
        for (const LockCase& c : cases) {
            SCOPED_TRACE(c.matching);
            std::vector<BYTE> devmode;
            const std::string transcript =
                Play("page 2\n" + c.matching + "click 1087\nsheet 506\n" + subPage + all +
                         "ok\nend\nok\n",
                     &devmode);
            ASSERT_EQ(devmode.size(), 1576u) << transcript;
            for (const std::string& step : steps) {
                const bool locked =
                    std::find(c.refused.begin(), c.refused.end(), step) != c.refused.end();
                EXPECT_EQ(transcript.find("step " + step + " refused\n") != std::string::npos,
                          locked)
                    << step << "\n"
                    << transcript;
            }
            for (const Item& item : c.items) {
                EXPECT_EQ(Value(devmode, item.funcId), item.value) << item.funcId << "\n"
                                                                   << transcript;
            }
            if (c.matching.empty()) {
                EXPECT_TRUE(devmode == untouched) << transcript;
            }
        }
    }
};

TEST_F(SheetChoices, ChoicesAreKeptAndPrinted) {
    struct Case {
        const char* script;
        std::vector<Item> items;
        const char* jobLine; // a line or mark of the printed job, "" none
    } cases[] = {
        {"type 1011 \"3\"\nok\n", {{12, 3}}, "@PJL SET QTY=3\n"},
        {"type 1011 \"999\"\nok\n", {{12, 999}}, "@PJL SET QTY=999\n"},
        {"spin 1012 2\nok\n", {{12, 3}}, "@PJL SET QTY=3\n"},
        // A3 and Legal go to the printer with their size (paper code 255:
        // the printer knows only A4 by a code), so the job's page line
        // marks that size as its own.
        {"choose 1006 \"A3\"\nok\n", {{8, 8}}, "SIZE[*297.0X420.0]"},
        {"choose 1006 \"Legal\"\nok\n", {{8, 5}}, "SIZE[*215.9X355.6]"},
        {"choose 1006 4\ndialog 3790\ntype 3791 \"150\"\ntype 3792 \"200\"\nok\nend\nok\n",
         {{8, 256}, {9, 2000}, {10, 1500}},
         "SIZE[*150.0X200.0]"},
        {"choose 1006 \"A3\"\nchoose 1006 4\ndialog 3790\ntype 3791 \"150\"\n"
         "type 3792 \"200\"\nok\nend\nok\n",
         {{8, 256}, {9, 2000}, {10, 1500}},
         "SIZE[*150.0X200.0]"},
        {"choose 1007 \"Bypass Tray\"\nok\n", {{13, 4}}, "INTRAY[5]"},
        {"choose 1007 \"Tray 2\"\nok\n", {{13, 3}}, ""},
        {"choose 1017 \"Long edge\"\nok\n", {{16, 2}}, "@PJL SET DUPLEX=ON\n"},
        {"page 1\nchoose 1103 \"4\"\nok\n", {{295, 4}, {321, 0}}, ""},
        {"page 1\nchoose 1105 \"Booklet\"\nok\n", {{321, 2}, {295, 1}}, ""},
        {"page 1\nclick 1184\ntype 1010 \"150\"\nok\n", {{1281, 1}, {263, 150}}, ""},
        {"page 1\nclick 1354\nsheet 2590\npage 2\nclick 1658\nok\nend\nok\n", {{387, 1}}, ""},
        {"page 1\nclick 1354\nsheet 2590\npage 2\nclick 1658\nclick 1658\nok\nend\nok\n",
         {{387, 0}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(c.script, &devmode);
        EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        for (const Item& item : c.items) {
            EXPECT_EQ(Value(devmode, item.funcId), item.value) << item.funcId << "\n"
                                                               << transcript;
        }
        if (*c.jobLine) {
            const std::string job = Job();
            EXPECT_NE(job.find(c.jobLine), std::string::npos) << c.jobLine;
        }
    }
}

// The colour adjustments chosen on the colour tab's sub-sheet are kept, are
// shown again as chosen when the sheet opens next (a negative level too),
// and print: a solid fill, held against the same fill printed without an
// adjustment, is lighter, darker or more vivid as the levels ask, and only
// the object kind the adjustment is set for changes. The colour balance is
// kept as the step chosen for the toner and prints with more of it.
TEST_F(SheetChoices, ColourAdjustmentsAreKeptAndPrinted) {
    const std::string doc = HostFile("colour.txt");
    std::ofstream(doc) << "name: colour\npages: 1\nfill: rect 20 20 60 40 solid 806040\n";
    // The fill's colour on the printed sheet (its middle, found on the
    // plain sheet by the colour the document asks for).
    struct Colour {
        int b, g, r;
    };
    int cx = -1, cy = -1;
    auto printed = [&](const std::string& dir) {
        const vast::testing::ToolResult run =
            RunTool(VAST_VASTPRINT,
                    "--ui --preview-dpi 100 --preview '" + HostFile(dir) + "' '" + doc + "'");
        EXPECT_EQ(run.status, 0) << run.err;
        vastprint::Picture sheet;
        std::string error;
        EXPECT_TRUE(vastprint::ReadPicture(HostFile(dir) + "/side-001.png", &sheet, &error))
            << error;
        if (cx < 0) {
            long sx = 0, sy = 0, n = 0;
            for (int y = 0; y < sheet.height; ++y) {
                for (int x = 0; x < sheet.width; ++x) {
                    const uint8_t* p = &sheet.bgr[(size_t(y) * sheet.width + x) * 3];
                    if (p[0] == 0x40 && p[1] == 0x60 && p[2] == 0x80) {
                        sx += x, sy += y, ++n;
                    }
                }
            }
            EXPECT_GT(n, 1000) << "the plain fill prints as the document asks";
            cx = n ? int(sx / n) : 0;
            cy = n ? int(sy / n) : 0;
        }
        const uint8_t* p = &sheet.bgr[(size_t(cy) * sheet.width + cx) * 3];
        return Colour{p[0], p[1], p[2]};
    };
    std::vector<BYTE> devmode;
    Play("ok\n", &devmode);
    printed("plain"); // finds the fill
    // The driver's own colour matching, under which its adjustments print:
    // the fill printed under it without an adjustment is what each case is
    // held to (its colour profile converts the fill's colour as its own).
    const std::string driver = "page 2\nchoose 1222 \"Color Profile\"\n";
    Play(driver + "ok\n", &devmode);
    const Colour plain = printed("profile");

    enum Expect { kLighter, kDarker, kMoreVivid, kMoreMagenta, kSame };
    const std::string open = "page 2\nclick 1087\nsheet 506\n";
    struct Case {
        std::string steps; // on the sub-sheet
        std::vector<Item> items;
        Expect fill;
    } cases[] = {
        // One adjustment for every kind of object.
        {"type 1094 \"40\"\n", {{293, 2}, {274, 40}, {1314, 0}, {273, 7}}, kLighter},
        {"type 1094 \"-30\"\n", {{274, WORD(-30)}, {273, 7}}, kDarker},
        {"type 1099 \"50\"\n", {{278, 50}, {273, 7}}, kMoreVivid},
        // Less contrast draws a colour towards the paper's white.
        {"type 1103 \"-20\"\n", {{282, WORD(-20)}, {273, 7}}, kLighter},
        // Each kind its own: the fill is graphics, not text.
        {"click 1095\nchoose 1096 \"Graphics\"\ntype 1094 \"-30\"\n",
         {{1314, 1}, {272, 1}, {276, WORD(-30)}, {274, 0}, {273, 2}},
         kDarker},
        {"click 1095\nchoose 1096 \"Text\"\ntype 1094 \"40\"\n",
         {{1314, 1}, {272, 0}, {275, 40}, {276, 0}, {273, 1}},
         kSame},
        // The balance: Magenta's middle row two steps up (its second bit
        // row, bit 3 + 2): more magenta toner, so less green reflected.
        {"page 1\nclick 1227\nchoose 1228 \"Magenta\"\ntype 2601 \"2\"\n",
         {{1315, 1}, {391, 2}, {396, 256u << 5}, {402, 256u << 3}},
         kMoreMagenta},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const std::string start = driver + open;
        const std::string transcript = Play(start + c.steps + "ok\nend\nok\n", &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        EXPECT_EQ(transcript.find("box "), std::string::npos) << transcript;
        for (const Item& item : c.items) {
            EXPECT_EQ(Value(devmode, item.funcId), item.value) << item.funcId << "\n" << transcript;
        }
        // Opened again, the pages show what was kept and OK keeps it.
        std::vector<BYTE> again;
        const std::string reopened = Play(open + "ok\nend\nok\n", &again, true);
        EXPECT_EQ(reopened.find("box "), std::string::npos) << reopened;
        EXPECT_TRUE(again == devmode) << reopened;

        const Colour got = printed("adjusted");
        const Colour want = plain;
        switch (c.fill) {
        case kLighter:
            EXPECT_GT(got.r, want.r);
            EXPECT_GT(got.g, want.g);
            EXPECT_GT(got.b, want.b);
            break;
        case kDarker:
            EXPECT_LT(got.r + got.g + got.b, want.r + want.g + want.b);
            EXPECT_LE(got.g, want.g);
            break;
        case kMoreVivid:
            EXPECT_GT(got.r - got.b, want.r - want.b);
            break;
        case kMoreMagenta:
            EXPECT_LT(got.g, want.g);
            EXPECT_EQ(got.r, want.r);
            EXPECT_EQ(got.b, want.b);
            break;
        case kSame:
            break;
        }
        // The hue stays: red over green over blue, as in the document.
        EXPECT_GT(got.r, got.g);
        EXPECT_GT(got.g, got.b);
        if (c.fill == kSame) {
            EXPECT_EQ(got.r, want.r);
            EXPECT_EQ(got.g, want.g);
            EXPECT_EQ(got.b, want.b);
        }
    }
}

// The colour balance prints on the toner it is set for, under the printer's
// own colour matching (the model's default) as under any other. Two fills,
// (R, G, B) = (128, 96, 64) and (64, 96, 128), print with the printer's
// under-colour removal as (C, M, Y, K) = (0, 32, 64, 127) and (64, 32, 0,
// 127): each sheet shows 255 - (toner + black) per channel. The expected
// colours come by hand from the engine's level curve of a toner row,
// through (85, 85 + 4a) for a middle-row step a and straight from 0 below
// it, straight from there to (170, 170):
//   magenta +2: 32 * 93 / 85 = 35.01 -> 35, so green 255 - 162 = 93;
//   cyan -2:    64 * 77 / 85 = 57.98 -> 57, so red 255 - 184 = 71 on the
//               second fill (the first has no cyan);
//   black +1:   89 + 42 * 81 / 85 = 129.02 -> 129, two less of every
//               channel.
// A balance switched off again prints nothing of the levels it keeps.
TEST_F(SheetChoices, ColourBalancePrintsOnItsToner) {
    const std::string doc = HostFile("balance.txt");
    std::ofstream(doc) << "name: balance\npages: 1\n"
                          "fill: rect 10 20 40 40 solid 806040\n"
                          "fill: rect 60 20 40 40 solid 406080\n";
    struct Rgb {
        int r, g, b;
        bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    };
    // The middles of the two fills, found on the plain sheet by the colours
    // the document asks for.
    int at[2][2] = {};
    bool found = false;
    auto printed = [&](const std::string& dir, Rgb out[2]) {
        const vast::testing::ToolResult run =
            RunTool(VAST_VASTPRINT,
                    "--ui --preview-dpi 100 --preview '" + HostFile(dir) + "' '" + doc + "'");
        ASSERT_EQ(run.status, 0) << run.err;
        vastprint::Picture sheet;
        std::string error;
        ASSERT_TRUE(vastprint::ReadPicture(HostFile(dir) + "/side-001.png", &sheet, &error))
            << error;
        auto pixel = [&](int x, int y) { return &sheet.bgr[(size_t(y) * sheet.width + x) * 3]; };
        if (!found) {
            const Rgb want[2] = {{128, 96, 64}, {64, 96, 128}};
            for (int f = 0; f < 2; ++f) {
                long sx = 0, sy = 0, n = 0;
                for (int y = 0; y < sheet.height; ++y) {
                    for (int x = 0; x < sheet.width; ++x) {
                        const uint8_t* p = pixel(x, y);
                        if (Rgb{p[2], p[1], p[0]} == want[f]) {
                            sx += x, sy += y, ++n;
                        }
                    }
                }
                ASSERT_GT(n, 1000) << "fill " << f << " prints as the document asks";
                at[f][0] = int(sx / n);
                at[f][1] = int(sy / n);
            }
            found = true;
        }
        for (int f = 0; f < 2; ++f) {
            const uint8_t* p = pixel(at[f][0], at[f][1]);
            out[f] = {p[2], p[1], p[0]};
        }
    };
    std::vector<BYTE> devmode;
    Play("ok\n", &devmode);
    Rgb plain[2];
    printed("plain", plain);
    ASSERT_TRUE(found);
    EXPECT_TRUE(plain[0] == (Rgb{128, 96, 64}));
    EXPECT_TRUE(plain[1] == (Rgb{64, 96, 128}));

    const std::string open = "page 2\nclick 1091\nsheet 506\npage 1\n";
    struct Case {
        const char* steps; // on the balance page
        std::vector<Item> items;
        Rgb first, second;
    } cases[] = {
        {"click 1227\nchoose 1228 \"Magenta\"\ntype 2601 \"2\"\n",
         {{1315, 1}, {293, 0}, {396, 256u << 5}},
         {128, 93, 64},
         {64, 93, 128}},
        {"click 1227\nchoose 1228 \"Cyan\"\ntype 2601 \"-2\"\n",
         {{1315, 1}, {393, 256u << 1}},
         {128, 96, 64},
         {71, 96, 128}},
        {"click 1227\nchoose 1228 \"Black\"\ntype 2601 \"1\"\n",
         {{1315, 1}, {402, 256u << 4}},
         {126, 94, 62},
         {62, 94, 126}},
        {"click 1227\nchoose 1228 \"Magenta\"\ntype 2601 \"2\"\nclick 1227\n",
         {{1315, 0}, {396, 256u << 5}},
         {128, 96, 64},
         {64, 96, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        const std::string transcript = Play(open + c.steps + "ok\nend\nok\n", &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
        for (const Item& item : c.items) {
            EXPECT_EQ(Value(devmode, item.funcId), item.value) << item.funcId << "\n" << transcript;
        }
        Rgb got[2];
        printed("balanced", got);
        EXPECT_TRUE(got[0] == c.first) << got[0].r << " " << got[0].g << " " << got[0].b;
        EXPECT_TRUE(got[1] == c.second) << got[1].r << " " << got[1].g << " " << got[1].b;
    }
}

// Black and white prints the black balance only: there the colour toners'
// rows take no input, the black rows do.
TEST_F(SheetChoices, ColourBalanceTakesInputOnlyWhereItPrints) {
    const std::string type = "type 2601 \"2\"";
    struct Case {
        const char* mode;  // the steps on the colour tab before the sub-sheet
        const char* toner; // chosen on the balance page
        bool takesInput;
        Item kept;
    } cases[] = {
        {"", "Magenta", true, {396, 256u << 5}},
        {"choose 1020 \"Black and White\"\n", "Magenta", false, {396, 256u << 3}},
        {"choose 1020 \"Black and White\"\n", "Black", true, {402, 256u << 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + c.toner);
        std::vector<BYTE> devmode;
        const std::string transcript =
            Play("page 2\n" + std::string(c.mode) + "click 1091\nsheet 506\npage 1\nclick 1227\n" +
                     "choose 1228 \"" + c.toner + "\"\n" + type + "\nok\nend\nok\n",
                 &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        EXPECT_EQ(transcript.find("step " + type + " refused\n") == std::string::npos,
                  c.takesInput)
            << transcript;
        EXPECT_EQ(Value(devmode, c.kept.funcId), c.kept.value) << transcript;
    }
}

// The colour matching method, colour temperature, gamma and the two
// profiles are read by the print only under the driver's own colour
// matching ("Color Profile"): under the printer's matching or Windows ICM
// their lists, labels and file buttons take no input and nothing is kept.
TEST_F(SheetChoices, ProfileSettingsTakeInputOnlyUnderTheDriversMatching) {
    const std::vector<std::string> steps = {
        "choose 1083 \"Standard Color Space\"", "choose 1085 \"9300 K\"",
        "choose 1089 \"1.8\"", "choose 1082 1", "click 1000", "click 1001"};
    ExpectLocks("page 2\n", steps,
                {{"", steps, {{293, 0}, {286, 0}, {287, 1}, {288, 3}, {1304, 1}, {1305, 1}}},
                 {"choose 1222 \"Windows ICM\"\n", steps, {{293, 3}, {286, 0}, {287, 1}, {288, 3}}},
                 {"choose 1222 \"Color Profile\"\n",
                  {},
                  {{293, 2}, {286, 1}, {287, 2}, {288, 2}, {1304, 0}, {1305, 0}}}});
}

// The colour adjustments print only under the driver's own colour matching
// ("Color Profile"): under the printer's matching or Windows ICM the
// brightness, saturation and contrast edits, the switch to adjust each kind
// of object and its list take no input, and nothing is kept; saturation is
// locked in black and white too, where brightness still works.
TEST_F(SheetChoices, ColourAdjustmentsTakeInputOnlyWhereTheyPrint) {
    // Each kind its own, then the graphics' levels.
    const std::vector<std::string> steps = {"click 1095", "choose 1096 \"Graphics\"",
                                            "type 1094 \"40\"", "type 1099 \"30\"",
                                            "type 1103 \"-20\""};
    ExpectLocks(
        "", steps,
        {{"", steps, {{293, 0}, {274, 0}, {278, 0}, {282, 0}, {1314, 0}, {273, 0}}},
         {"choose 1222 \"Windows ICM\"\n", steps, {{293, 3}, {274, 0}, {1314, 0}, {273, 0}}},
         {"choose 1222 \"Color Profile\"\n",
          {},
          {{293, 2}, {1314, 1}, {272, 1}, {276, 40}, {280, 30}, {284, WORD(-20)}, {273, 2}}},
         {"choose 1222 \"Color Profile\"\nchoose 1020 \"Black and White\"\n",
          {"type 1099 \"30\""},
          {{293, 2}, {270, 1}, {1314, 1}, {272, 1}, {276, 40}, {280, 0}, {284, WORD(-20)}}}});
}

// The Settings tab's value box takes the lock of the setting chosen in the
// list above it: pure black and the tone curve print only in black and
// white, the colour sample adjustment only under manual colour settings;
// elsewhere the box takes no input for them and nothing is kept.
TEST_F(SheetChoices, SettingsTabValueBoxTakesInputOnlyWhereTheChosenSettingPrints) {
    struct Setting {
        const char* name; // in list 3300
        const char* value; // chosen in box 3303
        Item kept;         // when the box takes it
    };
    const Setting pureBlack = {"Pure Black", "Text", {454, 1}};
    const Setting toneCurve = {"Tone Curve", "On", {1318, 1}};
    const Setting sample = {"Color Sample Adjustment", "On", {1307, 1}};
    struct Case {
        const char* colour; // the steps on the colour tab
        Setting setting;
        bool takesInput;
    } cases[] = {
        {"", pureBlack, false},
        {"", toneCurve, false},
        {"", sample, false},
        {"choose 1020 \"Auto\"\n", pureBlack, false},
        {"choose 1020 \"Black and White\"\n", pureBlack, true},
        {"choose 1020 \"Black and White\"\n", toneCurve, true},
        {"choose 1020 \"Black and White\"\n", sample, false},
        {"choose 1025 \"Manual\"\n", pureBlack, false},
        {"choose 1025 \"Manual\"\n", toneCurve, false},
        {"choose 1025 \"Manual\"\n", sample, true},
    };
    for (const Case& c : cases) {
        const std::string box = "choose 3303 \"" + std::string(c.setting.value) + "\"";
        SCOPED_TRACE(std::string(c.colour) + c.setting.name);
        std::vector<BYTE> devmode;
        const std::string transcript =
            Play("page 2\n" + std::string(c.colour) + "page 4\nchoose 3300 \"" + c.setting.name +
                     "\"\n" + box + "\nok\n",
                 &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        EXPECT_EQ(transcript.find("step choose 3300 \"" + std::string(c.setting.name) +
                                  "\" refused\n"),
                  std::string::npos)
            << "the setting is listed\n"
            << transcript;
        EXPECT_EQ(transcript.find("step " + box + " refused\n") == std::string::npos,
                  c.takesInput)
            << transcript;
        EXPECT_EQ(Value(devmode, c.setting.kept.funcId), c.takesInput ? c.setting.kept.value : 0)
            << transcript;
    }
}

// A conflict between two settings, from either side and answered either
// way: after OK the devmode holds every change the box listed (and the
// choice), after Cancel it holds neither.
TEST_F(SheetChoices, ConflictsDoWhatTheirBoxSaid) {
    struct Case {
        const char* script;
        const char* listed; // the change the question lists
        std::vector<Item> items;
    } cases[] = {
        {"choose 1006 \"A3\"\nbox ok\nchoose 1007 \"Bypass Tray\"\nok\n", "Paper Size: A4",
         {{13, 4}, {8, 9}}},
        {"choose 1006 \"A3\"\nbox cancel\nchoose 1007 \"Bypass Tray\"\nok\n", "Paper Size: A4",
         {{13, 7}, {8, 8}}},
        {"choose 1007 \"Bypass Tray\"\nbox ok\nchoose 1006 \"A3\"\nok\n",
         "Paper Source: Auto Select", {{13, 7}, {8, 8}}},
        {"choose 1007 \"Bypass Tray\"\nbox cancel\nchoose 1006 \"Legal\"\nok\n",
         "Paper Source: Auto Select", {{13, 4}, {8, 9}}},
        {"page 1\nchoose 1103 \"4\"\nbox ok\nchoose 1105 \"Poster\"\nok\n", "Pages per Sheet: 1",
         {{321, 1}, {295, 1}}},
        {"page 1\nchoose 1105 \"Booklet\"\nbox ok\nchoose 1103 \"2\"\nok\n", "Layout: Normal",
         {{321, 0}, {295, 2}}},
        {"page 1\nchoose 1105 \"Booklet\"\nbox cancel\nchoose 1103 \"2\"\nok\n", "Layout: Normal",
         {{321, 2}, {295, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(c.script, &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        // One question, after the step that raised it, naming its change.
        const std::regex box("box \"[^\"]*\" \"(.*)\" -> (ok|cancel)\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(transcript, m, box)) << transcript;
        EXPECT_NE(m[1].str().find(c.listed), std::string::npos) << m[1];
        EXPECT_EQ(transcript.find("box ", size_t(m.position(0)) + 1), std::string::npos)
            << transcript;
        for (const Item& item : c.items) {
            EXPECT_EQ(Value(devmode, item.funcId), item.value) << item.funcId << "\n"
                                                               << transcript;
        }
    }
}

// A typed value the setting cannot take is refused with one message that
// names the range, and the stored value stays; an edit whose value another
// setting decides (the zoom while it is not set by hand, the margins while
// the paper's own serve) takes no typing.
TEST_F(SheetChoices, RefusedValuesExplainThemselvesOnce) {
    struct Case {
        const char* script;
        const char* message;
        Item kept;
    } cases[] = {
        {"type 1011 \"0\"\nok\n", "Enter a value for \"Copies\" from 1 to 999.", {12, 1}},
        {"type 1011 \"abc\"\nok\n", "Enter a value for \"Copies\" from 1 to 999.", {12, 1}},
        {"page 1\nclick 1184\ntype 1010 \"24\"\nok\n",
         "Enter a value for \"Zoom\" from 25 to 400.", {263, 100}},
        {"page 1\nclick 1184\ntype 1010 \"401\"\nok\n",
         "Enter a value for \"Zoom\" from 25 to 400.", {263, 100}},
        {"page 1\ntype 1010 \"150\"\nok\n", nullptr, {263, 100}},
        // The margins while own margins are off.
        {"page 1\nclick 1354\nsheet 2590\npage 2\ntype 1666 \"20\"\nok\nend\nok\n", nullptr,
         {387, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(c.script, &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        if (!c.message) {
            EXPECT_NE(transcript.find("\" refused\n"), std::string::npos) << transcript;
            EXPECT_EQ(transcript.find("box "), std::string::npos) << transcript;
            EXPECT_EQ(Value(devmode, c.kept.funcId), c.kept.value);
            continue;
        }
        const std::string box = std::string("box \"Printing Preferences\" \"") + c.message + "\"";
        const size_t first = transcript.find(box);
        EXPECT_NE(first, std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("box ", first + 1), std::string::npos) << transcript;
        EXPECT_EQ(Value(devmode, c.kept.funcId), c.kept.value);
    }
}

// Choosing "User Defined Size" and then cancelling its size dialog (with or
// without sizes typed into it) leaves the devmode as the sheet found it: no
// paper 256, no width or length, no size bits in its fields.
TEST_F(SheetChoices, CancelledUserSizeLeavesNothingBehind) {
    std::vector<BYTE> before;
    const std::string start = Play("ok\n", &before);
    ASSERT_EQ(before.size(), 1576u) << start;
    ASSERT_NE(Value(before, 8), 256u);
    const char* scripts[] = {
        "choose 1006 4\nok\n", // the dialog is cancelled without a block
        "choose 1006 4\ndialog 3790\ncancel\nend\nok\n",
        "choose 1006 4\ndialog 3790\ntype 3791 \"150\"\ntype 3792 \"200\"\ncancel\nend\nok\n",
        "choose 1006 \"A3\"\nchoose 1006 4\ndialog 3790\ntype 3791 \"150\"\n"
        "type 3792 \"200\"\ncancel\nend\nok\n",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(script, &devmode);
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        // A3 chosen first stays A3; otherwise the start's paper stays.
        const bool a3 = std::string(script).find("A3") != std::string::npos;
        EXPECT_EQ(Value(devmode, 8), a3 ? 8u : Value(before, 8)) << transcript;
        EXPECT_EQ(Value(devmode, 6) & (DM_PAPERWIDTH | DM_PAPERLENGTH),
                  Value(before, 6) & (DM_PAPERWIDTH | DM_PAPERLENGTH))
            << transcript;
        if (!a3) {
            EXPECT_EQ(Value(devmode, 9), Value(before, 9));
            EXPECT_EQ(Value(devmode, 10), Value(before, 10));
            EXPECT_TRUE(devmode == before) << transcript;
        }
    }
}

// Each job type of the Basic tab opens its own details dialog from the
// Details button; what is typed there is kept and reaches the printed job's
// header as the printer's job attributes. Passwords travel Base64-encoded,
// as the printer reads them, and never in the clear.
TEST_F(SheetChoices, JobTypesOpenTheirDetailsAndTheJobCarriesThem) {
    struct Case {
        const char* script;
        std::vector<Item> items;
        std::vector<std::string> lines; // patterns of whole header lines
        std::vector<std::string> absent;
    } cases[] = {
        {"choose 3834 \"Secure Print\"\nclick 3833\ndialog 533\ntype 1549 \"alice\"\n"
         "focus 1550\ntype 1550 \"1234\"\nfocus 1549\nok\nend\nok\n",
         {{334, 1}},
         {"@PJL SET JOBATTR=\"@USID=alice\"", "@PJL SET JOBATTR=\"@PSWD=MTIzNA==\"",
          "@PJL SET JOBATTR=\"@DOCN=choices\""},
         {"=1234", "@BXNO", "@DLTM"}},
        {"choose 3834 \"Proof Print\"\nclick 3833\ndialog 3340\ntype 1549 \"bob\"\nok\nend\nok\n",
         {{334, 2}},
         {"@PJL SET JOBATTR=\"@USID=bob\"", "@PJL SET JOBATTR=\"@DOCN=choices\""},
         {"@PSWD", "@BXNO"}},
        {"choose 3834 \"Document Box\"\nclick 3833\ndialog 3400\ntype 1557 \"12\"\n"
         "focus 1558\ntype 1558 \"9876\"\nchoose 1553 \"Typed Name\"\ntype 1552 \"report\"\n"
         "focus 1557\nok\nend\nok\n",
         {{334, 3}, {335, 0}},
         {"@PJL SET JOBATTR=\"@BXNO=12\"", "@PJL SET JOBATTR=\"@BXPW=OTg3Ng==\"",
          "@PJL SET JOBATTR=\"@DOCN=report\""},
         {"=9876", "@USID", "@PSWD"}},
        // The box job named by the application: no name to type, the job
        // carries the document's own.
        {"choose 3834 \"Document Box\"\nclick 3833\ndialog 3400\ntype 1557 \"12\"\n"
         "focus 1558\ntype 1558 \"9876\"\nfocus 1557\nok\nend\nok\n",
         {{334, 3}, {335, 1}},
         {"@PJL SET JOBATTR=\"@BXNO=12\"", "@PJL SET JOBATTR=\"@BXPW=OTg3Ng==\"",
          "@PJL SET JOBATTR=\"@DOCN=choices\""},
         {"=9876", "@USID", "@PSWD"}},
        {"choose 3834 \"Delayed Print\"\nclick 3833\ndialog 3377\ntype 3371 \"7\"\n"
         "focus 3374\ntype 3374 \"5\"\nfocus 3371\nok\nend\nok\n",
         {{334, 4}, {451, 7}, {452, 5}},
         {"@PJL SET JOBATTR=\"@DLTM=[0-9]{4}:[0-9]{2}:[0-9]{2}:07:05\"",
          "@PJL SET JOBATTR=\"@DOCN=choices\""},
         {"@USID", "@BXNO"}},
        // A normal job carries none of them.
        {"ok\n", {{334, 0}}, {}, {"JOBATTR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(c.script, &devmode);
        EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("box "), std::string::npos) << transcript;
        ASSERT_EQ(devmode.size(), 1576u) << transcript;
        for (const Item& item : c.items) {
            EXPECT_EQ(Value(devmode, item.funcId), item.value) << item.funcId << "\n"
                                                               << transcript;
        }
        const std::string job = Job();
        const std::string header = job.substr(0, job.find("@PJL ENTER LANGUAGE"));
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(std::regex_search(header, std::regex("\n" + line + "\n"))) << line << "\n"
                                                                              << header;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(header.find(text), std::string::npos) << text << "\n" << header;
        }
    }
}

// A setting of the devmode's extension as the user's settings record keeps
// it (the "N_Dev" value under the user's key of the printer: the record's
// name "NDEV001", its version and length, then the extension), read where
// the item catalogue places it; empty without the record.
std::optional<DWORD> KeptExtensionValue(WORD funcId) {
    const ITEMDEF* def = item_FindDef(funcId);
    if (!def || def->buffer != ITEMBUF_EXTENSION) {
        ADD_FAILURE() << "no extension field " << funcId;
        return std::nullopt;
    }
    for (const auto& [name, value] : vast::testing::RegistryTree(u"")) {
        const std::u16string tail = u"|N_Dev";
        if (name.size() < tail.size() || name.compare(name.size() - tail.size(), tail.size(), tail) ||
            name.find(u"Favorite") != std::u16string::npos) {
            continue;
        }
        const BYTE* record = value.data() + 4; // after the value's type
        const size_t size = value.size() - 4;
        constexpr size_t kHeader = 24;
        if (size < kHeader || std::memcmp(record, u"NDEV001", 14) != 0 ||
            kHeader + def->offset + def->size > size) {
            ADD_FAILURE() << "not a settings record: " << std::string(name.begin(), name.end());
            return std::nullopt;
        }
        DWORD got = 0;
        for (WORD i = def->size; i > 0; --i) {
            got = got << 8 | record[kHeader + def->offset + i - 1];
        }
        return got;
    }
    return std::nullopt;
}

// The colour wizard opens from its button on the shipped printer's first
// tab and walks its three steps; what is chosen in each is kept in the
// user's settings when the sheet closes with OK (the step back at 0, the
// wizard finished), stays when the sheet is opened and closed again, and
// the printer prints from the preferences that hold it.
TEST_F(SheetChoices, TheColourWizardOpensFromTheFirstTabAndKeepsItsChoices) {
    std::vector<BYTE> devmode;
    const std::string transcript =
        Play("click 6021\nsheet 3942\nclick 4918\nnext\nchoose 4947 \"Vivid\"\nnext\n"
             "choose 4977 \"Warm\"\nfinish\nend\nok\n",
             &devmode);
    EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
    for (const char* page : {"dialog 3942: opened", "dialog 3943: opened", "dialog 3970: opened",
                             "dialog 3942: step finish", "result: CPSUI_OK (1)"}) {
        EXPECT_NE(transcript.find(page), std::string::npos) << page << "\n" << transcript;
    }
    ASSERT_EQ(devmode.size(), 1576u) << transcript;
    // Black and white, vivid photographs, a warm balance (the model's
    // values of those options); graphics as they were.
    const std::vector<Item> chosen = {{1882, 1}, {1883, 1}, {1884, 0}, {1885, 1}, {1887, 0}};
    for (const Item& item : chosen) {
        EXPECT_EQ(KeptExtensionValue(item.funcId), std::optional<DWORD>(item.value)) << item.funcId;
    }
    const std::string again = Play("ok\n", &devmode, true);
    for (const Item& item : chosen) {
        EXPECT_EQ(KeptExtensionValue(item.funcId), std::optional<DWORD>(item.value))
            << item.funcId << "\n" << again;
    }
    EXPECT_FALSE(Job().empty());
}

bool Contains(const std::vector<BYTE>& bytes, const std::string& text, bool wide) {
    std::vector<BYTE> needle;
    for (char c : text) {
        needle.push_back(BYTE(c));
        if (wide) {
            needle.push_back(0);
        }
    }
    return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

// A job password typed in a details dialog is kept for the user only
// protected: no registry value of the user or the machine and no file of
// the machine (the job settings files among them) holds it, typed or
// Base64-encoded, narrow or wide; the job printed from the preferences
// still carries it, Base64-encoded, and only the printed job does.
TEST_F(SheetChoices, JobPasswordsAreNotStoredInTheClear) {
    struct Case {
        const char* script;
        std::string password, encoded, line;
    } cases[] = {
        {"choose 3834 \"Secure Print\"\nclick 3833\ndialog 533\ntype 1549 \"alice\"\n"
         "focus 1550\ntype 1550 \"739146\"\nfocus 1549\nok\nend\nok\n",
         "739146", "NzM5MTQ2", "@PJL SET JOBATTR=\"@PSWD=NzM5MTQ2\""},
        {"choose 3834 \"Document Box\"\nclick 3833\ndialog 3400\ntype 1557 \"12\"\n"
         "focus 1558\ntype 1558 \"86420975\"\nchoose 1553 \"Typed Name\"\n"
         "type 1552 \"report\"\nfocus 1557\nok\nend\nok\n",
         "86420975", "ODY0MjA5NzU=", "@PJL SET JOBATTR=\"@BXPW=ODY0MjA5NzU=\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(c.script, &devmode);
        EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
        ASSERT_EQ(devmode.size(), 1576u) << transcript;

        const auto user = vast::testing::RegistryTree(u"");
        const auto machine = vast::testing::RegistryTree(u"", HKEY_LOCAL_MACHINE);
        ASSERT_FALSE(user.empty() || machine.empty());
        for (const auto* tree : {&user, &machine}) {
            for (const auto& [name, bytes] : *tree) {
                for (const std::string& text : {c.password, c.encoded}) {
                    for (bool wide : {false, true}) {
                        EXPECT_FALSE(Contains(bytes, text, wide))
                            << text << (wide ? " (wide)" : "") << " in "
                            << std::string(name.begin(), name.end());
                    }
                }
            }
        }
        // The same user prints it, more than once.
        for (int i = 0; i < 2; ++i) {
            const std::string job = Job();
            const std::string header = job.substr(0, job.find("@PJL ENTER LANGUAGE"));
            EXPECT_NE(header.find("\n" + c.line + "\n"), std::string::npos) << header;
            EXPECT_EQ(job.find(c.password), std::string::npos);
        }
        // The same choices made in an application's document sheet go to a
        // job settings file.
        const vast::testing::ToolResult r = RunTool(
            VAST_SHEETDRIVE, "'Vast X8050' '" + HostFile("script.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        bool settingsFile = false;
        for (const auto& entry : fs::directory_iterator(HostFile("c/WINDOWS/Temp"))) {
            settingsFile = settingsFile || entry.path().filename().string().rfind("QKF", 0) == 0;
        }
        EXPECT_TRUE(settingsFile);
        // Every file the sandbox's programs wrote (the installed driver's
        // links into the build are not theirs), but the printed job, the
        // script that typed the password and the tools' transcripts.
        size_t files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(Root())) {
            const fs::path name = entry.path().filename();
            if (entry.is_symlink() || !entry.is_regular_file() || name == "job.spl" ||
                name == "script.txt" || name == "stdout" || name == "stderr") {
                continue;
            }
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), {}};
            for (const std::string& text : {c.password, c.encoded}) {
                for (bool wide : {false, true}) {
                    EXPECT_FALSE(Contains(bytes, text, wide))
                        << text << (wide ? " (wide)" : "") << " in " << entry.path();
                }
            }
        }
        EXPECT_GT(files, 0u);
    }
}

// A job password kept in the user's preferences survives the sheet and its
// details dialog being opened again: passing through the field and OK keep
// it, the job still carries it; a new password typed there replaces it, and
// a box password the user clears is gone from the job.
TEST_F(SheetChoices, AKeptJobPasswordSurvivesReopeningUntilTheUserChangesIt) {
    struct Case {
        const char* typed;  // the first choice
        const char* dialog; // the details dialog, its password field and another field
        const char* field;
        const char* other;
        std::string kept, retyped; // the job's lines (Base64 of 739146 or 86420975, and of 5555)
        const char* cleared;       // the password's prefix when the user may clear it
    } cases[] = {
        {"choose 3834 \"Secure Print\"\nclick 3833\ndialog 533\ntype 1549 \"alice\"\n"
         "focus 1550\ntype 1550 \"739146\"\nfocus 1549\nok\nend\nok\n",
         "533", "1550", "1549", "@PJL SET JOBATTR=\"@PSWD=NzM5MTQ2\"",
         "@PJL SET JOBATTR=\"@PSWD=NTU1NQ==\"", nullptr},
        {"choose 3834 \"Document Box\"\nclick 3833\ndialog 3400\ntype 1557 \"12\"\n"
         "focus 1558\ntype 1558 \"86420975\"\nchoose 1553 \"Typed Name\"\n"
         "type 1552 \"report\"\nfocus 1557\nok\nend\nok\n",
         "3400", "1558", "1557", "@PJL SET JOBATTR=\"@BXPW=ODY0MjA5NzU=\"",
         "@PJL SET JOBATTR=\"@BXPW=NTU1NQ==\"", "@BXPW"},
    };
    auto header = [this] {
        const std::string job = Job();
        return job.substr(0, job.find("@PJL ENTER LANGUAGE"));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::vector<BYTE> devmode;
        Play(c.typed, &devmode);
        ASSERT_NE(header().find("\n" + c.kept + "\n"), std::string::npos);
        const std::string open = std::string("click 3833\ndialog ") + c.dialog + "\n";
        const std::string close = std::string("focus ") + c.other + "\nok\nend\nok\n";
        struct Step {
            std::string script, line;
        } steps[] = {
            {open + "focus " + c.field + "\n" + close, c.kept},
            {open + "ok\nend\nok\n", c.kept},
            {open + "type " + c.field + " \"5555\"\n" + close, c.retyped},
            {open + "type " + c.field + " \"5\"\nkey VK_BACK\n" + close, ""},
        };
        for (const Step& step : steps) {
            if (step.line.empty() && !c.cleared) {
                continue;
            }
            SCOPED_TRACE(step.script);
            const std::string transcript = Play(step.script, &devmode, true);
            EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
            EXPECT_EQ(transcript.find("box "), std::string::npos) << transcript;
            ASSERT_EQ(devmode.size(), 1576u) << transcript;
            const std::string lines = header();
            if (step.line.empty()) {
                EXPECT_EQ(lines.find(c.cleared), std::string::npos) << lines;
            } else {
                EXPECT_NE(lines.find("\n" + step.line + "\n"), std::string::npos) << lines;
            }
        }
    }
}

// The account code typed on the device sheet's accounting page is kept for
// the user only protected, beside the settings record: no registry value
// and no file holds it, typed or Base64-encoded, narrow or wide.
TEST_F(SheetChoices, TheAccountCodeIsNotStoredInTheClear) {
    std::ofstream(HostFile("script.txt"))
        << "click 3484\nchoose 3474 \"Alternate\"\nchoose 1061 \"Department\"\nfocus 1347\n"
           "type 1347 \"73914682\"\nfocus 1061\nok\n";
    const vast::testing::ToolResult r =
        RunTool(VAST_SHEETDRIVE, "--device 'Vast X8050' '" + HostFile("script.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("step type 1347 \"73914682\"\n"), std::string::npos) << r.out;
    const std::string texts[] = {"73914682", "NzM5MTQ2ODI="}; // base64.b64encode(b"73914682")
    bool secret = false;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const auto& [name, bytes] : vast::testing::RegistryTree(u"", root)) {
            secret = secret || name.find(u"UserSettingSecret") != std::u16string::npos;
            for (const std::string& text : texts) {
                for (bool wide : {false, true}) {
                    EXPECT_FALSE(Contains(bytes, text, wide))
                        << text << (wide ? " (wide)" : "") << " in "
                        << std::string(name.begin(), name.end());
                }
            }
        }
    }
    EXPECT_TRUE(secret);
    for (const auto& entry : fs::recursive_directory_iterator(Root())) {
        const fs::path name = entry.path().filename();
        if (entry.is_symlink() || !entry.is_regular_file() || name == "script.txt" ||
            name == "stdout" || name == "stderr") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), {}};
        for (const std::string& text : texts) {
            for (bool wide : {false, true}) {
                EXPECT_FALSE(Contains(bytes, text, wide))
                    << text << (wide ? " (wide)" : "") << " in " << entry.path();
            }
        }
    }
}

// Accounting switched on in the device sheet asks the user to sign in as
// each job starts (vastprint answers the prompt): the answers name the
// user and account in its header, the password Base64-encoded and never in
// the clear, beside the owner line of the job-language library; cancelling the prompt cancels the job after saying
// so. With accounting off no prompt shows.
TEST_F(SheetChoices, AccountingAsksForASignInAsTheJobStarts) {
    auto print = [&](const std::string& answers, std::string* job) {
        std::ofstream(HostFile("answers.txt")) << answers;
        const std::string out = HostFile("signed.spl");
        fs::remove(out);
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT, "--ui --dialogs '" + HostFile("answers.txt") + "' --out '" +
                                        out + "' '" + HostFile("doc.txt") + "'");
        *job = vast::testing::ReadHostFile(out);
        return r;
    };
    const std::string signIn = "dialog 3550\ntype 1343 \"alice\"\nfocus 1347\n"
                               "type 1347 \"s3cret\"\nfocus 3523\ntype 3523 \"sales\"\n"
                               "focus 1343\nok\nend\n";
    // Off, as shipped: no prompt, no owner.
    std::string job;
    vast::testing::ToolResult r = print(signIn, &job);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(r.out.find("dialog 3550"), std::string::npos) << r.out;
    EXPECT_EQ(job.find("@JOAU="), std::string::npos);
    EXPECT_EQ(job.find("@ACUS="), std::string::npos);

    std::ofstream(HostFile("on.txt")) << "click 3484\nok\n";
    r = RunTool(VAST_SHEETDRIVE, "--device 'Vast X8050' '" + HostFile("on.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("step click 3484"), std::string::npos) << r.out;

    r = print(signIn, &job);
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("dialog 3550: closed 1"), std::string::npos) << r.out;
    const std::string header = job.substr(0, job.find("@PJL ENTER LANGUAGE"));
    for (const char* line : {"\n@PJL SET JOBATTR=\"@ACUS=alice\"\n",
                             "\n@PJL SET JOBATTR=\"@ACNT=sales\"\n",
                             "\n@PJL SET JOBATTR=\"@ACPW=czNjcmV0\"\n"}) {
        EXPECT_NE(header.find(line), std::string::npos) << line << header;
    }
    EXPECT_EQ(job.find("s3cret"), std::string::npos);
    // The owner line the job-language library composes.
    EXPECT_TRUE(std::regex_search(header, std::regex("\n@PJL SET JOBATTR=\"@JOAU=[^\"\n]+\"\n")))
        << header;

    // Cancelled: the user is told, and nothing prints.
    r = print("dialog 3550\ncancel\nend\nbox ok\n", &job);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("dialog 3550: closed 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("box "), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("StartDocW failed"), std::string::npos) << r.err;
    EXPECT_TRUE(job.empty());
}

} // namespace
