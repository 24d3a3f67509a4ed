// vastprint's port road: the spooled job goes through the language monitor
// to a simulated printer on a USB port, and vastprint reports the pages the
// printer says it printed once the printer has reported the job's end. Its
// documents' text lines: toner where the text goes, and bad lines refused
// with their place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "krnv.h"
#include "sandbox.h"

namespace {

class Vastprint : public vast::testing::SandboxTest {
  protected:
    static std::string Read(const std::string& path) { return vast::testing::ReadHostFile(path); }
    vast::testing::ToolResult Run(const std::string& args) { return RunTool(VAST_VASTPRINT, args); }
};

TEST_F(Vastprint, UsbPortReportsThePagesThePrinterPrinted) {
    // One logical page per sheet: four sheets, each reported by the printer.
    vast::testing::ToolResult r = Run("--nup 1 --port USB001");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("job 1: 4 sheets, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" sent to USB001\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nprinted: 4 pages\n"), std::string::npos) << r.out;
    // The printer's entry now names the port.
    EXPECT_NE(Read(Root() + "/system/printers.ini").find("Port=USB001\n"), std::string::npos);
}

TEST_F(Vastprint, PortsWithoutStatusAreRefused) {
    for (const char* port : {"LPT1", "FILE:", "USB"}) {
        vast::testing::ToolResult r = Run(std::string("--port ") + port);
        EXPECT_EQ(r.status, 1) << port;
        EXPECT_NE(r.err.find("--port takes a USB port"), std::string::npos) << port << r.err;
        EXPECT_EQ(r.out, "") << port;
    }
}

TEST_F(Vastprint, DrawingLinesPrintInsideTheirClip) {
    // A black square cut by a rectangle clip, then an unclipped one.
    std::ofstream(HostFile("drawn.txt"))
        << "name: drawn\n"
           "clip: rect 10 10 20 20\n"
           "fill: rect 0 0 60 60 solid 000000\n"
           "clip: none\n"
           "stroke: polyline 0 80 60 80 pen 2 000000 dash 5 5 cap flat\n"
           "fill: ellipse 80 0 40 40 hatch cross 000000 on FFFFFF\n";
    vast::testing::ToolResult r = Run("--out '" + HostFile("drawn.spl") + "' '" + HostFile("drawn.txt") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(HostFile("drawn.spl"), std::ios::binary);
    const krnv::Job job = krnv::Parse(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(job.errors.empty()) << job.errors[0];
    ASSERT_EQ(job.pages.size(), 1u);
    krnv::Image page;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(job.pages[0], &page, &error)) << error;
    // Millimetres from the printable area's corner, 4.2 mm in from the
    // sheet's, at 600 dpi.
    auto at = [&](double x, double y) {
        return page.At(int32_t((x + 4.2) * 600 / 25.4), int32_t((y + 4.2) * 600 / 25.4));
    };
    const uint32_t paper = page.At(page.width - 1, page.height - 1);
    EXPECT_NE(at(20, 20), paper) << "inside the clip";
    EXPECT_EQ(at(5, 5), paper) << "outside the clip";
    EXPECT_EQ(at(40, 20), paper) << "outside the clip";
    EXPECT_NE(at(2.5, 80), paper) << "a dash";
    EXPECT_EQ(at(7.5, 80), paper) << "a gap";
    EXPECT_NE(at(2.5, 80.8), paper) << "2 mm wide";
    EXPECT_EQ(at(2.5, 81.3), paper);
}

TEST_F(Vastprint, ABadDrawingLineNamesItsLine) {
    std::ofstream(HostFile("bad.txt")) << "name: bad\nfill: rect 0 0 10 10 solid\n";
    vast::testing::ToolResult r = Run("'" + HostFile("bad.txt") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bad.txt:2: a brush is solid RRGGBB"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(Vastprint, TextLinesPutTonerWhereTheyGoAndNowhereElse) {
    const std::string doc = HostFile("text.txt"), job = HostFile("text.spl");
    std::ofstream(doc) << "name: Letter\n# a comment\nfont: DejaVu Sans\n"
                          "text: 20 30 24 Hello, world\nfont: DejaVu Serif\n"
                          "text: 20 60 10 Second # line, with a hash\n";
    vast::testing::ToolResult r = Run("--out '" + job + "' '" + doc + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("document \"Letter\", 1 pages"), std::string::npos) << r.out;
    std::ifstream in(job, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    const krnv::Job parsed = krnv::Parse(bytes);
    ASSERT_TRUE(parsed.errors.empty()) << parsed.errors[0];
    ASSERT_EQ(parsed.pages.size(), 1u);
    krnv::Image sheet;
    std::string error;
    ASSERT_TRUE(krnv::DecodePage(parsed.pages[0], &sheet, &error)) << error;
    // The two baselines at 600 dpi (30 and 60 mm, moved by the printable
    // area's margin of a few millimetres): the 24-point line's toner lies
    // within its em above and a fifth below it, the 10-point line's
    // likewise; nothing lies elsewhere (column 0 is the encoder's leading
    // pixel, not paper).
    const int32_t base1 = 709, base2 = 1417, em1 = 200, em2 = 83, slack = 150;
    int64_t first = 0, second = 0, elsewhere = 0;
    for (int32_t y = 0; y < sheet.height; ++y) {
        for (int32_t x = 1; x < sheet.width; ++x) {
            if (sheet.At(x, y) == 0) {
                continue;
            }
            if (y > base1 - em1 - slack && y < base1 + em1 / 5 + slack) {
                ++first;
            } else if (y > base2 - em2 - slack && y < base2 + em2 / 5 + slack) {
                ++second;
            } else {
                ++elsewhere;
            }
        }
    }
    EXPECT_GT(first, 20000) << "\"Hello, world\" at 24 points";
    EXPECT_GT(second, 5000) << "the 10-point line";
    EXPECT_LT(second, first);
    EXPECT_EQ(elsewhere, 0);
}

TEST_F(Vastprint, BadTextLinesAreRefusedWithTheirPlace) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"text: 20 30", "text is X Y SIZE TEXT"},
        {"text: 20 30 12", "text has no text after X Y SIZE"},
        {"text: left 30 12 Hi", "text is X Y SIZE TEXT"},
        {"text: 20 30 0 Hi", "1 to 500 points"},
        {"text: -5 30 12 Hi", "0 to 2000 mm"},
        {"text: 20 30 12x Hi", "text is X Y SIZE TEXT"},
        {"font:", "font names a family"},
    };
    for (const auto& c : cases) {
        const std::string doc = HostFile("bad.txt");
        std::ofstream(doc) << "name: Bad\n" << c.line << "\n";
        vast::testing::ToolResult r = Run("'" + doc + "'");
        EXPECT_EQ(r.status, 1) << c.line;
        EXPECT_NE(r.err.find("bad.txt:2: "), std::string::npos) << c.line << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
    }
}

} // namespace
