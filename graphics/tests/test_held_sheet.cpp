// The sheet start of held jobs on the recording engine: a change of paper
// in a manual-duplex job switches manual duplex off (the job then prints
// its pages in order and its header says so with the side-two start
// 0xFFFF, also in a ready-made header); a ready-made header gets the
// booklet's side count; a job written to a file keeps every page's
// drawing in its copy file as well.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/escape/esc.h"
#include "held_fixture.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

// A ready-made header table of one entry, with the entry's booklet and
// side-two places (0: none).
std::vector<BYTE> OneEntryTable(const std::string& text, DWORD bookletAt, DWORD side2At) {
    const DWORD width = 128;
    std::vector<BYTE> t(JOBTEXTTABLE_HEADER + width + 8);
    store_le32(t.data(), 1);
    store_le32(t.data() + 4, width);
    BYTE* e = t.data() + JOBTEXTTABLE_HEADER;
    store_le32(e, DWORD(text.size()));
    std::memcpy(e + 4, text.data(), text.size());
    store_le32(e + width, bookletAt);
    store_le32(e + width + 4, side2At);
    return t;
}

// Hands the interface library's ready-made header table to the PDEV.
void SendTable(PDEV* p, std::vector<BYTE> table) {
    SURFOBJ surface{};
    surface.dhpdev = reinterpret_cast<DHPDEV>(p);
    ASSERT_EQ(LONG(ddi_Escape(&surface, DRVESC_SETJOBTEXTTABLE, ULONG(table.size()), table.data(),
                              0, nullptr)),
              1);
}

const std::string kUel = "\x1B%-12345X";

TEST_F(ManualDuplexJob, AChangeOfPaperSwitchesManualDuplexOff) {
    // Six pages; after page 2 the paper either stays (written again with
    // the same values) or changes.
    const struct {
        bool change;
        bool readyMade;
        const char* order;
        int side2;
    } cases[] = {
        {false, false, "5 3 1 0 2 4", 4},
        {true, false, "0 1 2 3 4 5", 65535},
        {false, true, "5 3 1 0 2 4", 4},
        {true, true, "0 1 2 3 4 5", 65535},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.change ? "changed" : "same") +
                     (c.readyMade ? ", ready-made" : ""));
        auto tweak = [&](PDEV* p) {
            if (c.readyMade) {
                const std::string entry =
                    kUel + "@PJL SET IWASIDE2START=    1\n@PJL ENTER LANGUAGE=KRNV\n";
                SendTable(p, OneEntryTable(entry, 0, DWORD(kUel.size())));
            }
        };
        auto draw = [&](PDEV* p, unsigned n) {
            ASSERT_EQ(dst_DrawRectangle(p->drawState, LONG(100 + n), 0, LONG(101 + n), 1), 0);
            if (n == 2) {
                PAPERREC paper = p->layout.current;
                if (c.change) {
                    // A5 instead of A4.
                    paper.code = WORD(paper.code + 2);
                    paper.width = 1480;
                    paper.height = 2100;
                }
                p->layout.current = paper;
            }
        };
        Print({{16, ITEMTYPE_INT16, 2}}, 6, tweak, draw);
        EXPECT_EQ(endResult_, 0);
        EXPECT_EQ(Order(), c.order);
        EXPECT_EQ(Count("KR_SendJobHeader side2=" + std::to_string(c.side2)), 1) << Log();
        EXPECT_EQ(pdev_->settings.manualDuplex, c.change ? 0u : 1u);
        // The job starts once, at the document end, before its pages; no
        // blank side is shown for the back left out at the change.
        EXPECT_EQ(Count("KR_StartJob"), 1);
        EXPECT_EQ(Count("KR_ShowPage"), 6);
        const std::string log = Log();
        EXPECT_LT(log.find("KR_SendJobHeader"), log.find("KR_StartPage"));
        ClearLog();
    }
}

class BookletExtraJob : public HeldJob {
  protected:
    std::string Model() const override { return "variants/booklet-extra"; }
};

TEST_F(BookletExtraJob, TheHeaderGetsTheBookletsSideCount) {
    // A booklet of kind 1 whose header carries its side count: the job
    // waits for all its pages, then the header built here, or the
    // placeholder of a ready-made one (38 blanks, the quoted form), gets
    // the count.
    const std::string entry = kUel + std::string(38, ' ') + "\n@PJL ENTER LANGUAGE=KRNV\n";
    const struct {
        unsigned pages;
        DWORD cover;
        bool readyMade;
        int sides;
    } cases[] = {
        {10, 0, false, 6}, {10, 0, true, 6}, {10, 1, true, 5}, {8, 0, false, 4}, {1, 0, true, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pages) + " pages, cover " + std::to_string(c.cover) +
                     (c.readyMade ? ", ready-made" : ""));
        auto tweak = [&](PDEV* p) {
            ASSERT_TRUE(p->settings.bookletExtra);
            p->settings.bookletCover = c.cover;
            if (c.readyMade) {
                SendTable(p, OneEntryTable(entry, DWORD(kUel.size()), 0));
            }
        };
        Print({{321, ITEMTYPE_INT16, 2}, {446, ITEMTYPE_BYTE, 1}, {1328, ITEMTYPE_INT32, 1}},
              c.pages, tweak);
        EXPECT_EQ(endResult_, 0);
        EXPECT_EQ(Count("KR_SendJobHeader booklet=" + std::to_string(c.sides)), 1) << Log();
        EXPECT_EQ(Count("KR_StartJob"), 1);
        const std::string log = Log();
        EXPECT_LT(log.find("KR_SendJobHeader"), log.find("KR_StartPage"));
        ClearLog();
    }
}

TEST_F(HeldJob, AFileJobKeepsEveryPageInItsCopyFile) {
    prepare_ = [](PDEV* p) { WriteToFile(p, u"C:\\copies", u"pages"); };
    Print({{336, ITEMTYPE_BYTE, 1}}, 4);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "0 1 2 3");
    std::ifstream in(HostFile("c/copies/pages.qmd"), std::ios::binary);
    const std::string copy((std::istreambuf_iterator<char>(in)), {});
    // Each page's rectangle as the command layer records it ("CG", four
    // big-endian 16-bit coordinates), once and in page order, each after
    // a page start ("Ec") and before the trailer.
    size_t last = 0;
    for (WORD n = 0; n < 4; ++n) {
        std::string command = "CG";
        for (WORD v : {WORD(100 + n), WORD(0), WORD(101 + n), WORD(1)}) {
            command += char(v >> 8);
            command += char(v & 0xFF);
        }
        const size_t at = copy.find(command);
        ASSERT_NE(at, std::string::npos) << "page " << n;
        EXPECT_EQ(copy.find(command, at + 1), std::string::npos) << "page " << n;
        EXPECT_GT(at, last) << "page " << n;
        const size_t start = copy.rfind("Ec", at);
        ASSERT_NE(start, std::string::npos) << "page " << n;
        EXPECT_GT(start, last) << "page " << n;
        last = at;
    }
    EXPECT_LT(last, copy.rfind("\x1B%-12345X"));
}

} // namespace
} // namespace vast::testing
