// Journeys a user stores and comes back to, on the shipped printer "Vast
// X8050", each played as a user plays it: the settings stored in the
// Printing Preferences or the device sheet by sheetdrive scripts, a job
// printed with vastprint --ui, the sheet opened again and OK'd unchanged,
// and the job printed again.
//
// Each journey holds: the sheets stored without a box or a refused step;
// the sheet opened again shows no box and shows what was stored (the
// "shown:" lines sheetdrive lists for every tab, and for the dialogs the
// unchanged OK opens); the Printing Preferences' unchanged OK keeps the
// devmode byte for byte; the job carries what was stored (its header's
// lines, every page record's paper code 0x94 and custom size 0x95, and the
// trailer's page lines); and the job after the unchanged OK equals the one
// before it in every PJL line but the clock's, every page record's
// attributes and its code streams (the document fills each page's
// printable area, so the code streams see the paper, the orientation and
// the margins).
//
// The truths are the user's own choices: the sizes typed, the names chosen,
// and the sizes the printer must be told (a user's size goes as paper code
// 255 with its size, shorter side first, and the page line marks it "*").
// Each journey runs in a sandbox of its own, so the table's rows run side by
// side; the two jobs of a row serve all its checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "krnv.h"
#include "sandbox.h"

namespace {

namespace fs = std::filesystem;

// One journey of the table.
struct Journey {
    std::string name;
    std::string device;          // the device sheet's script that stores, or none
    std::string preferences;     // the Printing Preferences' script that stores, or none
    bool reopenDevice = false;   // the sheet opened again: the device sheet, else the preferences
    std::string reopen = "ok\n"; // its unchanged OK, with the dialogs it opens to look at
    std::string signIn;          // the answers of the print-time sign-in, or none
    std::vector<std::string> shown;             // lines the sheet opened again lists (--shown)
    std::vector<std::string> job;               // PJL lines every job of the journey carries
    uint32_t paperCode = 2;                     // 0x94 of every page (the printer's own A4)
    uint32_t customSize[2] = {0, 0};            // 0x95 of every page, 0.1 mm, shorter side first
    std::string pageSize = "SIZE[210.0X297.0]"; // the size part of every page line
    size_t sides = 2;                           // of the two-page document
};

void PrintTo(const Journey& j, std::ostream* os) {
    *os << j.name;
}

// ---- the table ----

// "A.B" millimetres of a length in 0.1 mm.
std::string Mm(int tenths) {
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

// The paper list's entry of a user's paper: its name and its size in whole
// millimetres.
std::string Entry(const std::string& name, int width, int length) {
    return name + " (" + std::to_string(width / 10) + " x " + std::to_string(length / 10) + " mm)";
}

// What every paper journey expects of its paper, `width` x `length` (0.1 mm)
// in the given orientation.
void PaperOf(Journey* j, const std::string& entry, int width, int length, bool landscape) {
    j->shown = {"shown: tab 1 control 1006 \"" + entry + "\"",
                std::string("shown: tab 1 control 1101 ") + (landscape ? "unchecked" : "checked"),
                std::string("shown: tab 1 control 1102 ") + (landscape ? "checked" : "unchecked")};
    j->paperCode = 255;
    j->customSize[0] = uint32_t(std::min(width, length));
    j->customSize[1] = uint32_t(std::max(width, length));
    j->pageSize = "SIZE[*" + Mm(std::min(width, length)) + "X" + Mm(std::max(width, length)) + "]";
}

// A paper of User-Defined Papers: its size defined in the device sheet's
// dialog (the list's slot), then chosen by its entry in the Printing
// Preferences.
Journey UserPaper(const std::string& name, int slot, int width, int length, bool landscape) {
    Journey j;
    j.name = name;
    j.device = "click 1065\ndialog 514\nchoose 1286 " + std::to_string(slot) + "\ntype 1010 \"" +
               Mm(width) + "\"\nfocus 1011\ntype 1011 \"" + Mm(length) +
               "\"\nfocus 1010\nclick 1092\nend\nok\n";
    const std::string entry = Entry("Custom" + std::to_string(slot + 1), width, length);
    j.preferences = "choose 1006 \"" + entry + "\"\n" + (landscape ? "click 1102\n" : "") + "ok\n";
    PaperOf(&j, entry, width, length, landscape);
    return j;
}

// A User Defined Size typed in the dialog its paper entry opens.
Journey UserSize(const std::string& name, int width, int length, bool landscape) {
    Journey j;
    j.name = name;
    j.preferences = "choose 1006 4\ndialog 3790\ntype 3791 \"" + Mm(width) + "\"\ntype 3792 \"" +
                    Mm(length) + "\"\nok\nend\n" + (landscape ? "click 1102\n" : "") + "ok\n";
    PaperOf(&j, Entry("User Defined Size", width, length), width, length, landscape);
    return j;
}

std::vector<Journey> Journeys() {
    // The model's user sizes run from 90.0 x 148.0 to 297.0 x 431.8 mm; the
    // slots of User-Defined Papers are 262-266 and 287-301, so the first,
    // seventh and last slot cover both ranges.
    std::vector<Journey> t = {
        UserPaper("UserPaperSmallest", 0, 900, 1480, false),
        UserPaper("UserPaperSmallestLandscape", 0, 900, 1480, true),
        UserPaper("UserPaperMiddle", 6, 1000, 1500, false),
        UserPaper("UserPaperMiddleLandscape", 6, 1000, 1500, true),
        UserPaper("UserPaperLargest", 19, 2970, 4318, false),
        UserPaper("UserPaperLargestLandscape", 19, 2970, 4318, true),
        UserSize("UserSizeSmallest", 900, 1480, false),
        UserSize("UserSizeSmallestLandscape", 900, 1480, true),
        UserSize("UserSizeMiddle", 1500, 2000, false),
        UserSize("UserSizeMiddleLandscape", 1500, 2000, true),
        UserSize("UserSizeLargest", 2970, 4318, false),
        UserSize("UserSizeLargestLandscape", 2970, 4318, true),
    };

    Journey margins;
    margins.name = "OwnMargins";
    const std::string marginsSheet = "page 1\nclick 1354\nsheet 2590\npage 2\n";
    margins.preferences = marginsSheet + "click 1658\ntype 1666 \"20.0\"\ntype 1681 \"15.0\"\n"
                                         "type 1676 \"10.0\"\ntype 1686 \"12.5\"\nok\nend\nok\n";
    margins.reopen = marginsSheet + "ok\nend\nok\n";
    margins.shown = {"shown: sheet 2590 tab 3 control 1658 checked",
                     "shown: sheet 2590 tab 3 control 1666 \"20.0\"",
                     "shown: sheet 2590 tab 3 control 1681 \"15.0\"",
                     "shown: sheet 2590 tab 3 control 1676 \"10.0\"",
                     "shown: sheet 2590 tab 3 control 1686 \"12.5\""};
    t.push_back(margins);

    // Department accounting on the device sheet. In the standard mode the
    // printer's settings keep the account type and the user signs in as
    // each job starts; in the alternate mode the user's own settings keep
    // the type and the department's user, who owns the job.
    Journey standard;
    standard.name = "DepartmentStandardMode";
    standard.device = "click 3484\nchoose 1061 \"Department\"\nok\n";
    standard.reopenDevice = true;
    standard.signIn = "dialog 3550\ntype 1343 \"alice\"\nfocus 1347\ntype 1347 \"s3cret\"\n"
                      "focus 3523\ntype 3523 \"sales\"\nfocus 1343\nok\nend\n";
    standard.shown = {"shown: tab 1 control 3474 \"Standard\"", "shown: tab 1 control 3484 checked",
                      "shown: tab 1 control 1061 \"Department\""};
    standard.job = {"@PJL SET JOBATTR=\"@ACUS=alice\"", "@PJL SET JOBATTR=\"@ACNT=sales\""};
    t.push_back(standard);

    Journey alternate;
    alternate.name = "DepartmentAlternateMode";
    alternate.device = "choose 3474 \"Alternate\"\nclick 3484\nchoose 1061 \"Department\"\n"
                       "focus 1343\ntype 1343 \"sales\"\nfocus 1347\ntype 1347 \"73914682\"\n"
                       "focus 1061\nok\n";
    alternate.reopenDevice = true;
    alternate.shown = {
        "shown: tab 1 control 3474 \"Alternate\"", "shown: tab 1 control 3484 checked",
        "shown: tab 1 control 1061 \"Department\"", "shown: tab 1 control 1343 \"sales\""};
    alternate.job = {"@PJL SET JOBATTR=\"@JOAU=sales\""};
    t.push_back(alternate);

    Journey secure;
    secure.name = "SecurePrint";
    secure.preferences = "choose 3834 \"Secure Print\"\nclick 3833\ndialog 533\n"
                         "type 1549 \"alice\"\nfocus 1550\ntype 1550 \"1234\"\nfocus 1549\n"
                         "ok\nend\nok\n";
    secure.reopen = "click 3833\ndialog 533\nok\nend\nok\n";
    secure.shown = {"shown: tab 1 control 3834 \"Secure Print\"",
                    "shown: dialog 533 control 1549 \"alice\""};
    secure.job = {"@PJL SET JOBATTR=\"@USID=alice\"", "@PJL SET JOBATTR=\"@PSWD=MTIzNA==\""};
    t.push_back(secure);

    // A favourite of two pages a sheet, two-sided, added and applied again
    // from the favourites list.
    Journey favourite;
    favourite.name = "FavouriteApplied";
    favourite.preferences = "page 1\nchoose 1103 \"2\"\npage 0\nchoose 1017 \"Long edge\"\n"
                            "click 1355\ndialog 929\ntype 1698 \"Two Up\"\n"
                            "type 1700 \"Two pages a sheet\"\nclick 1092\nend\n"
                            "choose 1013 \"Standard\"\nchoose 1013 \"Two Up\"\nok\n";
    favourite.shown = {"shown: tab 1 control 1013 \"Two Up\"",
                       "shown: tab 1 control 1017 \"Long edge\"",
                       "shown: tab 2 control 1103 \"2\""};
    favourite.job = {"@PJL SET DUPLEX=ON", "@PJL COMMENT QKJOBINFO NUP=2"};
    favourite.sides = 1;
    t.push_back(favourite);

    Journey layout;
    layout.name = "CopiesTwoSidedNup";
    layout.preferences =
        "type 1011 \"3\"\nchoose 1017 \"Long edge\"\npage 1\nchoose 1103 \"4\"\nok\n";
    layout.shown = {"shown: tab 1 control 1011 \"3\"", "shown: tab 1 control 1017 \"Long edge\"",
                    "shown: tab 2 control 1103 \"4\""};
    layout.job = {"@PJL SET QTY=3", "@PJL SET DUPLEX=ON", "@PJL COMMENT QKJOBINFO NUP=4"};
    layout.sides = 1;
    t.push_back(layout);
    return t;
}

// ---- the journey ----

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A job's PJL lines, header then trailer, without the clock's.
std::vector<std::string> PjlLines(const krnv::Job& job) {
    std::vector<std::string> lines;
    for (const auto* part : {&job.header, &job.trailer}) {
        for (std::string line : *part) {
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
                line.pop_back();
            }
            if (line.find("@PJL COMMENT DATE=") == std::string::npos &&
                line.find("@PJL COMMENT TIME=") == std::string::npos) {
                lines.push_back(line);
            }
        }
    }
    return lines;
}

class StoredJourney : public vast::testing::SandboxTest,
                      public ::testing::WithParamInterface<Journey> {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        // Two pages, each filled over its whole printable area.
        std::ofstream(HostFile("document.txt"))
            << "name: journey\npages: 2\nfill: rect 0 0 500 500 solid 204060\n";
        // The first run makes the printer.
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT,
                    "--out '" + HostFile("first.spl") + "' '" + HostFile("document.txt") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Plays a script on the device sheet or in the Printing Preferences (the
    // devmode its OK kept goes to `devmode`); the transcript.
    std::string Sheet(bool device, const std::string& script, const std::string& options,
                      std::vector<uint8_t>* devmode) {
        const std::string file = HostFile("script.txt"), kept = HostFile("user.devmode");
        std::ofstream(file) << script;
        fs::remove(kept);
        const vast::testing::ToolResult r = RunTool(
            VAST_SHEETDRIVE, options + (device ? " --device" : " --preferences '" + kept + "'") +
                                 " 'Vast X8050' '" + file + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("result: CPSUI_OK (1), ") +
                             (device ? "DrvDevicePropertySheets" : "DrvDocumentPropertySheets") +
                             " 1\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("box "), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find(" refused"), std::string::npos) << r.out;
        if (devmode) {
            std::ifstream in(kept, std::ios::binary);
            devmode->assign(std::istreambuf_iterator<char>(in), {});
            EXPECT_EQ(devmode->size(), 1576u) << r.out;
        }
        return r.out;
    }

    // The job vastprint --ui prints from what the sheets stored, parsed.
    krnv::Job Print(const Journey& j, const std::string& name) {
        const std::string out = HostFile(name + ".spl");
        std::string options = "--ui --out '" + out + "'";
        if (!j.signIn.empty()) {
            std::ofstream(HostFile("answers.txt")) << j.signIn;
            options += " --dialogs '" + HostFile("answers.txt") + "'";
        }
        const vast::testing::ToolResult r =
            RunTool(VAST_VASTPRINT, options + " '" + HostFile("document.txt") + "'");
        EXPECT_EQ(r.status, 0) << r.err << r.out;
        if (!j.signIn.empty()) {
            EXPECT_NE(r.out.find("dialog 3550: closed 1"), std::string::npos) << r.out;
        }
        const std::string bytes = vast::testing::ReadHostFile(out);
        krnv::Job job = krnv::Parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_TRUE(job.errors.empty()) << (job.errors.empty() ? "" : job.errors[0]);
        EXPECT_EQ(job.pages.size(), j.sides) << r.out;
        return job;
    }
};

TEST_P(StoredJourney, ComesBackAsStoredAndPrintsTheSameAfterAnUnchangedOk) {
    const Journey& j = GetParam();
    // Stored.
    if (!j.device.empty()) {
        Sheet(true, j.device, "", nullptr);
    }
    std::vector<uint8_t> stored;
    if (!j.preferences.empty()) {
        Sheet(false, j.preferences, "", &stored);
    }
    const krnv::Job before = Print(j, "before");

    // Opened again and OK'd unchanged: no box, the stored settings shown,
    // the Printing Preferences' devmode kept as it was.
    std::vector<uint8_t> again;
    const std::string transcript =
        Sheet(j.reopenDevice, j.reopen, "--shown", j.reopenDevice ? nullptr : &again);
    const std::vector<std::string> lines = Lines(transcript);
    for (const std::string& line : j.shown) {
        EXPECT_TRUE(HasLine(lines, line)) << line << "\n" << transcript;
    }
    if (!j.reopenDevice) {
        EXPECT_TRUE(again == stored) << "the unchanged OK changed the stored devmode";
    }
    const krnv::Job after = Print(j, "after");
    if (HasFatalFailure() || before.pages.size() != j.sides || after.pages.size() != j.sides) {
        return;
    }

    // The job carries what was stored.
    const std::vector<std::string> pjl = PjlLines(before);
    for (const std::string& line : j.job) {
        EXPECT_TRUE(HasLine(pjl, line)) << line;
    }
    size_t pageLines = 0;
    for (const std::string& line : pjl) {
        if (line.rfind("@PJL COMMENT QKJOBINFO PAGEINFO=", 0) == 0) {
            ++pageLines;
            EXPECT_EQ(line.find("PAGEINFO=" + j.pageSize + ":"), 23u) << line;
        }
    }
    EXPECT_GE(pageLines, 1u);
    for (const krnv::Page& page : before.pages) {
        const krnv::Attribute* code = page.header.Find(0x94);
        const krnv::Attribute* size = page.header.Find(0x95);
        ASSERT_TRUE(code && size);
        EXPECT_EQ(code->values[0], j.paperCode) << "page " << page.number;
        EXPECT_EQ(size->values[0], j.customSize[0]) << "page " << page.number;
        EXPECT_EQ(size->values[1], j.customSize[1]) << "page " << page.number;
    }

    // The job after the unchanged OK is the job before it.
    EXPECT_EQ(PjlLines(after), pjl);
    for (size_t p = 0; p < before.pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const krnv::Page& a = before.pages[p];
        const krnv::Page& b = after.pages[p];
        ASSERT_EQ(a.header.attributes.size(), b.header.attributes.size());
        for (size_t k = 0; k < a.header.attributes.size(); ++k) {
            const krnv::Attribute& x = a.header.attributes[k];
            const krnv::Attribute& y = b.header.attributes[k];
            EXPECT_EQ(x.id, y.id);
            EXPECT_EQ(x.type, y.type);
            EXPECT_EQ(x.values[0], y.values[0]) << "attribute " << int(x.id);
            EXPECT_EQ(x.values[1], y.values[1]) << "attribute " << int(x.id);
        }
        ASSERT_EQ(a.streams.size(), b.streams.size());
        for (size_t s = 0; s < a.streams.size(); ++s) {
            EXPECT_TRUE(a.streams[s] == b.streams[s]) << "code stream " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Journeys, StoredJourney, ::testing::ValuesIn(Journeys()),
                         [](const ::testing::TestParamInfo<Journey>& info) {
                             return info.param.name;
                         });

} // namespace
