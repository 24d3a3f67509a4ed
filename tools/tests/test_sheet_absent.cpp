// Controls that could store nothing take no input. On the X8040, a sibling
// of the shipped printer without manual zoom, the annotation font's size,
// bold, italic and colour, or colour adjustment, every control over such a
// setting (a check box, an edit, a list, a button opening the feature's
// dialog) refuses the user's step as a disabled control does, and OK keeps
// exactly the devmode an untouched sheet keeps. On the shipped printer a
// control whose value another setting decides (the zoom while it is not set
// by hand, the margins while the paper's own serve, the job type's
// details while the job type is a normal one, which has none) is refused
// the same way until that setting frees it; so is the copies' up-down
// beside its edit on a model whose rule locks the copies of a poster.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generated_model.h"
#include "sandbox.h"
#include "sheet_printer.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

namespace fs = std::filesystem;

class AbsentSettings : public vast::testing::SandboxTest {
  protected:
    // Installs the printer `name` over the build's model `model`, whose main
    // data file is `dataFile`, and sends it the spooler's event of a new
    // printer: the driver gives it its id, which names the user's key
    // Printing Preferences store their settings in.
    void Install(const std::string& name, const std::string& model, const std::string& dataFile) {
        vast::testing::InstallModelPrinter(Root(), name, model, dataFile);
        printer_ = name;
        ASSERT_TRUE(vast::testing::InitializePrinter(std::u16string(name.begin(), name.end())));
    }
    // Plays a script in Printing Preferences from the model's defaults; answers the transcript and
    // the devmode OK kept (empty when none).
    std::string Play(const std::string& script, std::vector<BYTE>* devmode) {
        // Each play starts from the model's defaults, not from what the
        // last OK kept.
        vast::testing::ForgetUserDevmode(std::u16string(printer_.begin(), printer_.end()));
        const std::string file = HostFile("user.devmode");
        fs::remove(file);
        std::ofstream(HostFile("script.txt")) << script;
        const vast::testing::ToolResult r =
            RunTool(VAST_SHEETDRIVE, "--preferences '" + file + "' '" + printer_ + "' '" +
                                         HostFile("script.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        std::ifstream in(file, std::ios::binary);
        devmode->assign(std::istreambuf_iterator<char>(in), {});
        return r.out;
    }
    // The devmode of a sheet closed with OK and nothing touched.
    std::vector<BYTE> Untouched() {
        std::vector<BYTE> devmode;
        Play("ok\n", &devmode);
        return devmode;
    }
    // Each step is refused as a disabled control refuses it, the others
    // are played, and OK keeps what an untouched sheet keeps.
    struct Case {
        const char* script;
        std::vector<const char*> refused; // steps, as the transcript names them
    };
    void ExpectRefusedAndNothingKept(const std::vector<Case>& cases) {
        const std::vector<BYTE> untouched = Untouched();
        ASSERT_FALSE(untouched.empty());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script);
            std::vector<BYTE> devmode;
            const std::string transcript = Play(c.script, &devmode);
            for (const char* step : c.refused) {
                EXPECT_NE(transcript.find(std::string("step ") + step + " refused\n"),
                          std::string::npos)
                    << step << "\n"
                    << transcript;
            }
            EXPECT_EQ(transcript.find("box "), std::string::npos) << transcript;
            EXPECT_NE(transcript.find("result: CPSUI_OK (1)"), std::string::npos) << transcript;
            EXPECT_TRUE(devmode == untouched) << transcript;
        }
    }

  private:
    std::string printer_;
};

TEST_F(AbsentSettings, ControlsOfSettingsTheModelLacksTakeNoInput) {
    Install("Vast X8040", "X8040", "CVX8040.DDD");
    ExpectRefusedAndNothingKept({
        // Layout: manual zoom (a check box), and so the zoom it would free.
        {"page 1\nclick 1184\ntype 1010 \"150\"\nok\n", {"click 1184", "type 1010 \"150\""}},
        // Quality: the buttons of colour adjustment, balance and profiles
        // open pages of settings this model has none of.
        {"page 2\nclick 1087\nclick 1091\nclick 1088\nok\n",
         {"click 1087", "click 1091", "click 1088"}},
        // The annotation dialog of the Job Settings tab: size and colour
        // lists, the bold and italic boxes.
        {"page 3\nclick 1091\ndialog 536\nchoose 1583 \"12\"\nchoose 1587 1\nclick 1584\n"
         "click 1585\nok\nend\nok\n",
         {"choose 1583 \"12\"", "choose 1587 1", "click 1584", "click 1585"}},
    });
}

// What the X8040 lacks the X8050 has: the same steps there are played, so
// the refusals above come from the model and not from the pages; and the
// locked zoom and margins below take their steps once freed.
TEST_F(AbsentSettings, TheShippedModelTakesTheSameStepsAndFreedOnes) {
    Install("Vast X8050", "TQ-X8050", "CVX8050.DDD");
    const std::vector<BYTE> untouched = Untouched();
    for (const char* script : {
             "page 1\nclick 1184\ntype 1010 \"150\"\npage 3\nclick 1091\ndialog 536\n"
             "click 1584\nclick 1585\nok\nend\nok\n",
             "page 1\nclick 1354\nsheet 2590\npage 2\nclick 1658\ntype 1666 \"20\"\n"
             "spin 1667 2\ntype 1686 \"20\"\nspin 1687 -1\nok\nend\nok\n",
             "choose 3834 \"Proof Print\"\nclick 3833\ndialog 3340\ntype 1549 \"bob\"\nok\nend\n"
             "ok\n",
         }) {
        SCOPED_TRACE(script);
        std::vector<BYTE> devmode;
        const std::string transcript = Play(script, &devmode);
        EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
        EXPECT_FALSE(devmode.empty()) << transcript;
        EXPECT_FALSE(devmode == untouched);
    }
}

TEST_F(AbsentSettings, ControlsOfLockedValuesTakeNoInputUntilFreed) {
    Install("Vast X8050", "TQ-X8050", "CVX8050.DDD");
    ExpectRefusedAndNothingKept({
        // The zoom while manual zoom is off.
        {"page 1\ntype 1010 \"150\"\nok\n", {"type 1010 \"150\""}},
        // The margins, typed or stepped, while own margins are off.
        {"page 1\nclick 1354\nsheet 2590\npage 2\ntype 1666 \"20\"\nspin 1667 2\n"
         "type 1686 \"20\"\nspin 1687 -1\nok\nend\nok\n",
         {"type 1666 \"20\"", "spin 1667 2", "type 1686 \"20\"", "spin 1687 -1"}},
        // The job type's details while the job is a normal one: no dialog
        // to open.
        {"click 3833\nok\n", {"click 3833"}},
    });
}

// The shipped model with one rule more: a poster is printed once, so its
// copies are locked (state 1) while the layout is Poster. The copies' edit
// and its up-down both take no input then, and both take it again once the
// layout is Normal.
TEST_F(AbsentSettings, ARuleLocksTheCopiesEditAndItsUpDown) {
    std::string error;
    const std::string model = vast::testing::GeneratedModel(R"({
        "features": [{"funcid": 12, "name": "Copies", "vtype": 4, "default": 4,
            "rules7": ["poster-printed-once"],
            "options": [{"name": "Fewest", "value": 1}, {"name": "Most", "value": 999},
                        {"name": "Step", "value": 1}, {"name": "Copies", "value": 1}]}],
        "rules7": [{"id": "poster-printed-once", "subject": {"funcid": 12, "rel": 0},
            "flags": 1, "message": "A poster is printed once.",
            "conditions": [{"funcid": 321, "rel": 1, "value": {"type": 3, "value": 1},
                            "conn": 3}]}]})",
                                                            &error);
    ASSERT_FALSE(model.empty()) << error;
    Install("Vast X8050", model, "CVX8050.DDD");
    std::vector<BYTE> devmode;
    std::string transcript = Play(
        "page 1\nchoose 1105 \"Poster\"\npage 0\nspin 1012 2\ntype 1011 \"3\"\nok\n", &devmode);
    EXPECT_NE(transcript.find("step spin 1012 2 refused\n"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("step type 1011 \"3\" refused\n"), std::string::npos) << transcript;
    std::vector<BYTE> poster;
    Play("page 1\nchoose 1105 \"Poster\"\nok\n", &poster);
    EXPECT_FALSE(poster.empty());
    EXPECT_TRUE(devmode == poster) << transcript;
    // Freed: the same steps with the layout left Normal are played.
    transcript = Play("spin 1012 2\ntype 1011 \"3\"\nok\n", &devmode);
    EXPECT_EQ(transcript.find("refused"), std::string::npos) << transcript;
    EXPECT_FALSE(devmode == Untouched());
}

} // namespace
