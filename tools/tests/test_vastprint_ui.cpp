// vastprint on the printer's DC with the printer's preferences under its
// options (--ui), and the stamp and annotation options. A job's bytes are
// held against the job of the plain options that should give the same
// settings (the job header's date and time lines aside: each run has its
// own clock); the stamp on the sheet against FreeType's rendering of the
// overlay's layout.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "common/printer/stamp.h"
#include "common/items/item.h"
#include "gdihost.h"
#include "picture.h"
#include "sandbox.h"
#include "stamp_sheet.h"
#include "vast/gdi_host.h"

namespace {

namespace fs = std::filesystem;

class VastprintUi : public vast::testing::SandboxTest {
  protected:
    vast::testing::ToolResult Run(const std::string& args) { return RunTool(VAST_VASTPRINT, args); }
    // The job a run spooled (--out), its date and time lines blanked.
    std::string Job(const std::string& args) {
        const std::string out = HostFile("job.spl");
        fs::remove(out);
        const vast::testing::ToolResult r = Run("--out '" + out + "' " + args);
        EXPECT_EQ(r.status, 0) << args << ": " << r.err;
        static const std::regex stamp("@PJL COMMENT (DATE|TIME)=[0-9/:]+");
        return std::regex_replace(vast::testing::ReadHostFile(out), stamp, "@PJL COMMENT $1=");
    }
    // The job's PJL lines (its settings, before and after the pages).
    static std::string PjlLines(const std::string& job) {
        static const std::regex line("@PJL [ -~]*");
        std::string out;
        for (std::sregex_iterator m(job.begin(), job.end(), line), end; m != end; ++m) {
            out += m->str() + "\n";
        }
        return out;
    }
    // Two jobs byte for byte; where they differ, their PJL lines tell the
    // settings apart.
    static void ExpectSameJob(const std::string& got, const std::string& want,
                              const std::string& what) {
        EXPECT_FALSE(want.empty()) << what;
        EXPECT_TRUE(got == want) << what << ": the jobs differ\n"
                                 << PjlLines(got) << "---- expected\n"
                                 << PjlLines(want);
    }
};

// Nothing stored: the preferences are the model's defaults, so the test
// page prints one page a sheet (its own 4-up is the plain road's), as
// --nup 1 prints it; options given go over them.
TEST_F(VastprintUi, WithoutStoredPreferencesTheModelsDefaultsServe) {
    const std::string plain = Job("--nup 1");
    ASSERT_FALSE(plain.empty());
    ExpectSameJob(Job("--ui"), plain, "--ui");
    const std::string options = Job("--nup 2 --duplex --mono");
    EXPECT_FALSE(options == plain);
    ExpectSameJob(Job("--ui --nup 2 --duplex --mono"), options, "--ui with options");
}

// A stamp text is 1 to 32 characters of UTF-8; a run with a stamp and
// annotations prints (what they draw is the interface library's, at the
// end of each page).
TEST_F(VastprintUi, StampTextsAreCheckedAndPrint) {
    const struct {
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"--stamp ''", 2, "--stamp: an empty value"},
        {"--stamp 123456789012345678901234567890123", 2, "a stamp is 1 to 32 characters"},
        {"--stamp \"$(printf '\\377')\"", 2, "a stamp is 1 to 32 characters"},
        {"--stamp", 2, "--stamp needs a value TEXT"},
        {"--nup 1 --stamp 12345678901234567890123456789012 --annotate", 0, ""},
        {"--ui --stamp 'Entwurf über' --annotate", 0, ""},
    };
    for (const auto& c : cases) {
        const vast::testing::ToolResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
}

// scripts/print --ui --stamp DRAFT --annotate --preview: the stamp lands
// where the overlay's layout and FreeType put it (at least 97 % of each
// set of pixels in the other, counted where the page itself is white),
// and --annotate adds one line of text in the annotation font.
TEST_F(VastprintUi, TheStampAndTheAnnotationLineReachTheSheet) {
    // The plain page first (it sets the printer up), then the two stamped
    // ones at once, each into a folder of its own.
    const std::vector<std::string> options = {"", "--stamp DRAFT", "--stamp DRAFT --annotate"};
    std::vector<std::string> runs;
    for (size_t i = 0; i < options.size(); ++i) {
        runs.push_back("--ui --preview '" + HostFile("preview-" + std::to_string(i)) + "' " +
                       options[i]);
    }
    std::vector<vast::testing::ToolResult> results = {Run(runs[0])};
    for (const auto& r :
         vast::testing::RunToolAtOnce(Root(), VAST_VASTPRINT, {runs[1], runs[2]})) {
        results.push_back(r);
    }
    vastprint::Picture sheets[3];
    for (size_t i = 0; i < options.size(); ++i) {
        ASSERT_EQ(results[i].status, 0) << options[i] << ": " << results[i].err;
        std::string error;
        ASSERT_TRUE(vastprint::ReadPicture(HostFile("preview-" + std::to_string(i)) +
                                               "/sheet-001.png",
                                           &sheets[i], &error))
            << error;
    }
    const vastprint::Picture &plain = sheets[0], &stamped = sheets[1], &annotated = sheets[2];
    ASSERT_EQ(plain.width, stamped.width);
    ASSERT_EQ(plain.height, stamped.height);
    ASSERT_EQ(plain.width, annotated.width);
    ASSERT_EQ(plain.height, annotated.height);
    // The stamp's and the annotation's fonts as the job carries them (a
    // record never written, or one without a face or height, as this
    // process fills it without a resource module: the default stamp font).
    vast::gdihost::Options job;
    job.printer = u"Vast X8050";
    job.items = {{299, 6, 0, u"DRAFT"}};
    vast::gdihost::GdiHost host(job);
    ASSERT_TRUE(host.Load() && host.BuildDevmode()) << host.FailedCall();
    void* dm = host.Devmode().data();
    auto font = [dm](WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        LOGFONTW f{};
        if (item_GetValue(id, dm, nullptr, &type, &size, &value) == ITEM_OK &&
            type == ITEMTYPE_REC92 && size == sizeof(LOGFONTW) && value != 0) {
            std::memcpy(&f, reinterpret_cast<const void*>(value), sizeof f);
        }
        if (f.lfFaceName[0] == 0 || f.lfHeight == 0) {
            // The default stamp font as the resource module gives it (this
            // process has no resource module to ask).
            f = {};
            f.lfHeight = -80;
            f.lfWeight = FW_NORMAL;
            std::char_traits<char16_t>::copy(f.lfFaceName, u"DejaVu Sans", 12);
        }
        return f;
    };
    const LOGFONTW stampFont = font(304), annotationFont = font(357);
    std::string error;
    const vast::testing::StampInk expected = vast::testing::StampOnPicture(
        vast::testing::PrintedStamp(u"DRAFT", stampFont, 600, 0, 0),
        vast::testing::PortraitA4Area(0), stamped.width, stamped.height, 0, &error);
    ASSERT_TRUE(error.empty()) << error;
    vast::testing::SheetMask stamp, page;
    vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                      plain.height, &stamp, &page);
    const vast::testing::Overlap o = vast::testing::CompareInk(expected.text, stamp, &page);
    ASSERT_GT(o.reference, 0u);
    EXPECT_GE(o.OfReference(), 0.97) << o.both << " of " << o.reference << "; " << o.Centres();
    EXPECT_GE(o.OfDrawn(), 0.97) << o.both << " of " << o.drawn;
    // The annotation line: new ink in one band no wider across the text
    // than a line of the annotation font.
    vast::testing::SheetMask line, stampedInk;
    vast::testing::PictureDifferences(stamped.bgr.data(), annotated.bgr.data(), stamped.width,
                                      stamped.height, &line, &stampedInk);
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    for (size_t i = 0; i < line.on.size(); ++i) {
        if (line.on[i]) {
            const int x = int(i % size_t(line.width)), y = int(i / size_t(line.width));
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    ASSERT_GE(right, 0) << "no annotation drawn";
    const int across = std::min(right - left, bottom - top) + 1;
    EXPECT_LE(across, std::abs(MulDiv(annotationFont.lfHeight, 600, 72)))
        << "one line of text in the annotation font";
}

// A landscape document printed one-up carries the stamp too, also on a
// page the application drew nothing on: the page is turned onto the
// upright sheet, and the tiles turn with it: they run along the page's own
// text lines, up the sheet.
TEST_F(VastprintUi, ALandscapePageCarriesTheStamp) {
    const std::string doc = HostFile("landscape.txt");
    std::ofstream(doc) << "orientation: landscape\n";
    const vast::testing::ToolResult plainRun =
        Run("--ui --preview '" + HostFile("plain") + "' '" + doc + "'");
    ASSERT_EQ(plainRun.status, 0) << plainRun.err;
    const vast::testing::ToolResult stampRun =
        Run("--ui --stamp DRAFT --preview '" + HostFile("stamped") + "' '" + doc + "'");
    ASSERT_EQ(stampRun.status, 0) << stampRun.err;
    vastprint::Picture plain, stamped;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(HostFile("plain") + "/sheet-001.png", &plain, &error))
        << error;
    ASSERT_TRUE(vastprint::ReadPicture(HostFile("stamped") + "/sheet-001.png", &stamped, &error))
        << error;
    ASSERT_EQ(plain.width, stamped.width);
    ASSERT_EQ(plain.height, stamped.height);
    ASSERT_LT(stamped.width, stamped.height) << "the A4 sheet feeds upright for a landscape page too";
    // The default stamp font (no preferences stored a stamp).
    LOGFONTW font{};
    font.lfHeight = -80;
    font.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(font.lfFaceName, u"DejaVu Sans", 12);
    const vast::testing::StampInk expected = vast::testing::StampOnPicture(
        vast::testing::PrintedStamp(u"DRAFT", font, 600, 0, 0), vast::testing::TiledA4Area(true),
        stamped.width, stamped.height, 0, &error);
    ASSERT_TRUE(error.empty()) << error;
    vast::testing::SheetMask stamp, page;
    vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                      plain.height, &stamp, &page);
    const vast::testing::Overlap o = vast::testing::CompareInk(expected.text, stamp, &page);
    ASSERT_GT(o.reference, 1000u);
    EXPECT_GE(o.OfReference(), 0.97) << o.both << " of " << o.reference << "; " << o.Centres();
    EXPECT_GE(o.OfDrawn(), 0.97) << o.both << " of " << o.drawn;
}

// The tiled stamp and the annotation line lie in the page's own axes, on a
// page upright on the sheet (portrait one- and four-up) as on one turned a
// quarter onto it (landscape one-up, portrait two-up), with and without
// --ui (the same default stamp font either way): the stamp's tiles
// meet the test's own layout of them (FreeType's glyphs) at least 97 %
// both ways, and the annotation's text lines run across the page, its ink
// filling far fewer of the page's lines than of its columns.
TEST_F(VastprintUi, TiledStampsAndAnnotationsRunAlongThePagesTextLines) {
    const std::string landscape = HostFile("landscape.txt");
    std::ofstream(landscape) << "orientation: landscape\n";
    const struct {
        const char* options;
        bool turned;
    } layouts[] = {
        {"--nup 1", false},
        {"--nup 1 LANDSCAPE", true},
        {"--nup 2", true},
        {"--nup 4", false},
        // Without --ui the same stamp in the same default font.
        {"--nup 1 NOUI", false},
    };
    const char* overlays[] = {"", "--stamp DRAFT", "--annotate"};
    std::vector<std::string> runs;
    for (size_t l = 0; l < std::size(layouts); ++l) {
        std::string options = layouts[l].options;
        const size_t at = options.find("LANDSCAPE");
        if (at != std::string::npos) {
            options.replace(at, 9, "'" + landscape + "'");
        }
        const size_t plain = options.find("NOUI");
        if (plain != std::string::npos) {
            options.erase(plain, 4);
        }
        for (size_t k = 0; k < std::size(overlays); ++k) {
            runs.push_back(std::string(plain == std::string::npos ? "--ui " : "") + "--preview '" +
                           HostFile("p" + std::to_string(l) + std::to_string(k)) + "' " +
                           overlays[k] + " " + options);
        }
    }
    // The printer is set up once, then the runs go three at a time.
    const vast::testing::ToolResult first = Run(runs[0]);
    ASSERT_EQ(first.status, 0) << first.err;
    for (size_t i = 1; i < runs.size(); i += 3) {
        std::vector<std::string> batch(runs.begin() + long(i),
                                       runs.begin() + long(std::min(i + 3, runs.size())));
        const auto results = vast::testing::RunToolAtOnce(Root(), VAST_VASTPRINT, batch);
        for (size_t j = 0; j < batch.size(); ++j) {
            ASSERT_EQ(results[j].status, 0) << batch[j] << ": " << results[j].err;
        }
    }
    // The default stamp font (no preferences stored a stamp).
    LOGFONTW font{};
    font.lfHeight = -80;
    font.lfWeight = FW_NORMAL;
    std::char_traits<char16_t>::copy(font.lfFaceName, u"DejaVu Sans", 12);
    for (size_t l = 0; l < std::size(layouts); ++l) {
        const std::string what = layouts[l].options;
        vastprint::Picture sheets[3];
        std::string error;
        for (size_t k = 0; k < 3; ++k) {
            ASSERT_TRUE(vastprint::ReadPicture(HostFile("p" + std::to_string(l) + std::to_string(k)) +
                                                   "/sheet-001.png",
                                               &sheets[k], &error))
                << what << ": " << error;
            ASSERT_EQ(sheets[k].width, sheets[0].width) << what;
            ASSERT_EQ(sheets[k].height, sheets[0].height) << what;
        }
        const vastprint::Picture &plain = sheets[0], &stamped = sheets[1], &annotated = sheets[2];
        ASSERT_LT(plain.width, plain.height) << what << ": the A4 sheet feeds upright";
        const vast::testing::StampInk expected = vast::testing::StampOnPicture(
            vast::testing::PrintedStamp(u"DRAFT", font, 600, 0, 0),
            vast::testing::TiledA4Area(layouts[l].turned), plain.width, plain.height, 0, &error);
        ASSERT_TRUE(error.empty()) << error;
        vast::testing::SheetMask stamp, page;
        vast::testing::PictureDifferences(plain.bgr.data(), stamped.bgr.data(), plain.width,
                                          plain.height, &stamp, &page);
        const vast::testing::Overlap o = vast::testing::CompareInk(expected.text, stamp, &page);
        ASSERT_GT(o.reference, 1000u) << what;
        EXPECT_GE(o.OfReference(), 0.97)
            << what << ": " << o.both << " of " << o.reference << "; " << o.Centres();
        EXPECT_GE(o.OfDrawn(), 0.97) << what << ": " << o.both << " of " << o.drawn;

        vast::testing::SheetMask line, ignored;
        vast::testing::PictureDifferences(plain.bgr.data(), annotated.bgr.data(), plain.width,
                                          plain.height, &line, &ignored);
        std::vector<char> rows(size_t(plain.height), 0), columns(size_t(plain.width), 0);
        for (size_t i = 0; i < line.on.size(); ++i) {
            if (line.on[i]) {
                rows[i / size_t(plain.width)] = 1;
                columns[i % size_t(plain.width)] = 1;
            }
        }
        const long sheetRows = std::count(rows.begin(), rows.end(), 1);
        const long sheetColumns = std::count(columns.begin(), columns.end(), 1);
        ASSERT_GT(sheetRows + sheetColumns, 0) << what << ": no annotation drawn";
        // The page's lines run up the sheet on a turned page.
        const long across = layouts[l].turned ? sheetRows : sheetColumns;
        const long down = layouts[l].turned ? sheetColumns : sheetRows;
        EXPECT_GT(across, 2 * down) << what << ": the annotation's ink covers " << sheetColumns
                                    << " columns and " << sheetRows << " rows of the sheet";
    }
}

} // namespace
