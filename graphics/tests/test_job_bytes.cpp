// The job's PJL header and trailer, byte for byte, on the fixture models
// and a table of option sets (copies, collation, two-sided, N-up, booklet,
// poster, a job written to a file, page order), printed through the DDI
// entry points on the recording engine with the clock and the user fixed.
// The expected texts are composed here from the header and job-information
// rules and the models' capabilities, never taken from a run.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/escape/esc.h"
#include "graphics/fax/fax.h"
#include "held_fixture.h"
#include "krnv.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

// What a fixture model's data file decides for the texts.
struct ModelRules {
    const char* dir;
    bool quoted = true;           // capability bit 18: quoted lines, job information, "@PJL EOJ"
    bool driverCollation = false; // capabilities 0x10000 and 0x20000
    bool manualDuplex = false;    // capability bit 55: the side-two line
    bool bookletExtra = false;    // capability bit 26: the booklet's side count
    bool jobLanguage = false;     // capability bits 2, 3 and 21 and a job-language library
};

// One option set of a document of numbered pages.
struct Options {
    const char* what;
    unsigned pages = 2;
    int copies = 1;
    int collate = 1; // the models' default
    int duplex = 1;  // FuncID 16: 1 off, 2 long edge, 3 short edge
    int perSheet = 1;
    int layout = 0; // FuncID 321: 1 poster, 2 booklet
    int tiles = 0;  // FuncID 296: across in the high byte, down in the low
    int bookletKind = 0;
    int setSheets = 0; // booklet sheets per set (device data) for kind 1
    bool file = false;
    bool reverse = false;
    bool tonerSave = false;
    bool bookletModelOnly = false; // booklet kind 1 exists on that model only
    int fax = 0;          // with a send list of three: 1 a job per destination, 2 one header
    bool delayed = false; // FuncID 1800: the fax is sent later

    std::vector<Item> Items() const {
        std::vector<Item> items = {{12, ITEMTYPE_INT16, DWORD(copies)},
                                   {18, ITEMTYPE_INT16, DWORD(collate)},
                                   {16, ITEMTYPE_INT16, DWORD(duplex)},
                                   {295, ITEMTYPE_UINT16, DWORD(perSheet)},
                                   {321, ITEMTYPE_INT16, DWORD(layout)},
                                   {1312, ITEMTYPE_BYTE, reverse ? 1u : 0u},
                                   {1320, ITEMTYPE_BYTE, tonerSave ? 1u : 0u}};
        if (tiles) {
            items.push_back({296, ITEMTYPE_UINT16, DWORD(tiles)});
        }
        if (bookletKind) {
            items.push_back({446, ITEMTYPE_BYTE, DWORD(bookletKind)});
            items.push_back({1328, ITEMTYPE_INT32, 1});
        }
        if (file) {
            items.push_back({336, ITEMTYPE_BYTE, 1});
        }
        if (fax) {
            // A job per destination needs the cover (a form the printer
            // keeps) and an addressee of its own; one header has neither.
            items.push_back({376, ITEMTYPE_BYTE, fax == 1 ? 1u : 0u});
            items.push_back({377, ITEMTYPE_BYTE, 1});
            items.push_back({379, ITEMTYPE_UINT16, fax == 1 ? 0u : 1u});
            items.push_back({380, ITEMTYPE_UINT16, 3});
            items.push_back({381, ITEMTYPE_BYTE, 0});
        }
        return items;
    }
};

constexpr char kUel[] = "\x1B%-12345X";

// The header: UEL, in UTF-8 mode the job-mode and code-set lines, the date,
// time and document-name comments, the side-two line of a two-sided job on
// a model with manual duplex, then the model's attribute records (QTY,
// DUPLEX, the built-in lines, ENTER LANGUAGE). In a job written to a file
// the records lacking the file bit are left out: only the job mode, written
// first in UTF-8 mode, and the built-in lines remain.
std::string ExpectedHeader(const ModelRules& m, const Options& o) {
    std::string h = std::string(kUel) + "@PJL JOB MODE=PRINTER\n@PJL SET STRINGCODESET=UTF8\n";
    h += "@PJL COMMENT DATE=03/05/2024\n@PJL COMMENT TIME=14:07:09\n@PJL COMMENT DNAME=held\n";
    const bool twoSided = o.duplex != 1;
    if (m.manualDuplex && twoSided && !o.file) {
        // Started at the document end: the sheets printed on their first
        // side, plus one.
        char line[64];
        std::snprintf(line, sizeof line, "@PJL SET IWASIDE2START=%5u\n", (o.pages + 1) / 2 + 1);
        h += line;
    }
    if (!o.file) {
        // The driver plays collated copies itself and asks for one.
        const int quantity = m.driverCollation && o.collate == 1 ? 1 : o.copies;
        h += "@PJL SET QTY=" + std::to_string(quantity) + "\n";
        h += twoSided ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n";
    }
    auto attribute = [&](const std::string& text) {
        return m.quoted ? "@PJL SET JOBATTR=\"" + text + "\"\n" : text + "\n";
    };
    if (m.bookletExtra && o.layout == 2 && o.bookletKind == 1) {
        // The sides of a booklet of all the pages: pages rounded up to a
        // multiple of four, halved.
        h += attribute("@BKTP=" + std::to_string((o.pages + 3) / 4 * 2));
    }
    if (m.jobLanguage) {
        // The test library answers "NUP<layout code>", "ADDR" and "HOST".
        int code = o.perSheet == 2 ? 1 : 0;
        if (o.layout == 2) {
            code = 1;
        } else if (o.layout == 1) {
            code = 8; // 2 x 2 tiles
        }
        h += attribute("NUP" + std::to_string(code)) + attribute("ADDR") + attribute("HOST");
    }
    if (!o.file) {
        h += "@PJL ENTER LANGUAGE=KRNV\n";
    }
    return h;
}

// The trailer: UEL, the job-information comment when the model has
// capability bit 18, the end-of-job line.
std::string ExpectedTrailer(const ModelRules& m, const Options& o) {
    if (!m.quoted) {
        return std::string(kUel) + "@EOJO\n";
    }
    const bool booklet = o.layout == 2, poster = o.layout == 1;
    const bool twoSided = o.duplex != 1;
    const bool driverCollation = m.driverCollation && o.copies != 1 && o.collate == 1;
    const bool manualDuplex = m.manualDuplex && twoSided;
    // Held pages are replayed from the store at the end, and a replayed
    // page start adds no page entry: only pages sent at once are listed;
    // but each destination's job of a fax lists its cover and the pages it
    // replays behind it.
    const bool perDestination = o.fax == 1;
    const bool held =
        driverCollation || o.reverse || manualDuplex || booklet || poster || o.file || perDestination;
    unsigned enginePages = (o.pages + unsigned(o.perSheet) - 1) / unsigned(o.perSheet);
    if (manualDuplex) {
        enginePages = (o.pages + 1) / 2 * 2; // a blank back for an odd page
    }
    const int tiles = poster ? (o.tiles >> 8) * (o.tiles & 0xFF) : 1;
    unsigned sheets = unsigned(o.copies) * enginePages;
    if (booklet) {
        sheets = (o.pages + 3) / 4 * unsigned(o.copies);
    } else if (poster) {
        sheets = unsigned(o.copies) * o.pages * unsigned(tiles);
    } else if (o.file) {
        sheets = 0;
    } else if (o.fax) {
        // A list in the headers: the engine pages and the cover the device
        // adds, whether each destination's job or the one job.
        sheets = enginePages + 1;
    }
    int jobCopies = 1, pageCopies = 1;
    if (!driverCollation) {
        (o.collate == 1 ? jobCopies : pageCopies) = o.copies;
    }
    const char* duplexName = booklet              ? "TUMBLE"
                             : o.duplex == 2      ? "DUPLEX"
                             : o.duplex == 3      ? "TUMBLE"
                                                  : "SIMPLEX";
    std::string bookletType = "TYPE[NOBOOKLET]";
    if (booklet) {
        bookletType = o.bookletKind == 1
                          ? "TYPE[AUTODIVIDE]:THRESHOLD[" + std::to_string(o.setSheets) + "]"
                          : "TYPE[NONEDIVIDE]";
    }
    std::vector<std::string> keys = {
        "VERSION=1.1.0",
        "BEGIN",
        "PDLTYPE=PDL[KRNV]:VERSION[0.0.0]", // bytes 2, 1, 0 of language version 0x03000000
        std::string("JOBTYPE=") + (o.file ? "FORMREGISTRATION" : o.fax ? "DIRECTFAX" : "PRINT"),
        std::string("STOREDJOBTYPE=") + (o.delayed ? "DELAY" : "IMMEDIATE"),
        "JOBCOPIES=" + std::to_string(jobCopies),
        "PAGECOPIES=" + std::to_string(pageCopies),
        std::string("DUPLEXTYPE=") + duplexName,
        "NUP=" + std::to_string(booklet || poster ? 1 : o.perSheet),
        "POSTER=" + std::to_string(tiles),
        "BOOKLETTYPE=" + bookletType,
        std::string("PAGEORDER=") + (o.reverse ? "NTO1" : "1TON"),
        "SLIPSHEET=NOSLIPSHEET",
        std::string("TONERSAVE=") + (o.tonerSave ? "ON" : "OFF"),
    };
    // The pages sent at once (all of them), or a destination's cover with
    // the document's pages it replays.
    const unsigned listed = perDestination ? enginePages + 1 : held ? 0 : enginePages;
    if (listed) {
        keys.push_back("PHYSICALPAGES=" + std::to_string(listed));
    }
    keys.push_back("LOGICALPAGES=" + std::to_string(o.pages));
    keys.push_back("ESTIMATEDSHEETS=" + std::to_string(sheets));
    if (listed) {
        keys.push_back("PAGEINFOBEGIN");
        // A4 from the automatic tray in the colour mode "colour".
        const std::string page = std::string("PAGEINFO=SIZE[210.0X297.0]:MODE[COLOR]:COLORS[0]:") +
                                 "INTRAY[0]:DUPLEX[" + duplexName + "]";
        keys.insert(keys.end(), listed, page);
        keys.push_back("PAGEINFOEND");
    }
    keys.push_back("END");
    std::string t = kUel;
    for (const std::string& k : keys) {
        t += "@PJL COMMENT QKJOBINFO " + k + "\n";
    }
    return t + "@PJL EOJ\n";
}

const Options kOptionSets[] = {
    {.what = "one page", .pages = 1},
    {.what = "three copies collated", .copies = 3},
    {.what = "three copies uncollated", .copies = 3, .collate = 0},
    {.what = "two-sided on the long edge, three pages", .pages = 3, .duplex = 2},
    {.what = "two-sided on the short edge, two copies", .copies = 2, .collate = 0, .duplex = 3},
    {.what = "two pages per sheet, three pages, two copies",
     .pages = 3,
     .copies = 2,
     .collate = 0,
     .perSheet = 2},
    {.what = "booklet of five pages, two copies", .pages = 5, .copies = 2, .collate = 0, .layout = 2},
    {.what = "booklet in sets with its side count",
     .pages = 5,
     .layout = 2,
     .bookletKind = 1,
     .setSheets = 3,
     .bookletModelOnly = true},
    {.what = "2 x 2 poster of one page, three copies",
     .pages = 1,
     .copies = 3,
     .collate = 0,
     .layout = 1,
     .tiles = 0x202},
    {.what = "written to a file", .file = true},
    {.what = "reverse order with toner save", .reverse = true, .tonerSave = true},
};

const ModelRules kModels[] = {
    {.dir = "TQ-X8050"},
    {.dir = "variants/collation", .driverCollation = true},
    {.dir = "variants/manual-duplex", .manualDuplex = true},
    {.dir = "variants/booklet-extra", .bookletExtra = true},
    {.dir = "variants/job-language", .jobLanguage = true},
    {.dir = "variants/fax-device"},
    {.dir = "variants/fax-bare", .quoted = false},
};

class JobBytes : public HeldJob, public ::testing::WithParamInterface<ModelRules> {
  protected:
    std::string Model() const override { return GetParam().dir; }
    void TearDown() override {
        ResetClock();
        HeldJob::TearDown();
    }
    std::string Recorded(const char* which, int i) {
        int length = 0;
        const char* text = Rec<const char* (*)(int, int*)>(which)(i, &length);
        return text ? std::string(text, size_t(length)) : "<none>";
    }
};

TEST_P(JobBytes, HeaderAndTrailerOfEveryOptionSet) {
    const ModelRules& m = GetParam();
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 14;
    t.wMinute = 7;
    t.wSecond = 9;
    ASSERT_TRUE(SetClockTime(t));
    FreezeClock(true);
    SetUserName(u"alice");
    for (const Options& o : kOptionSets) {
        if (o.bookletModelOnly && !m.bookletExtra) {
            continue;
        }
        prepare_ = [&o](PDEV* p) {
            WriteToFile(p, u"C:\\copies", u"report");
            if (o.setSheets) {
                SetItem(p, 4364, DWORD(o.setSheets));
            }
        };
        Print(o.Items(), o.pages);
        ASSERT_EQ(endResult_, 0) << o.what;
        EXPECT_EQ(Recorded("REC_Header", 0), ExpectedHeader(m, o)) << o.what;
        EXPECT_EQ(Recorded("REC_Header", 1), "<none>") << o.what;
        EXPECT_EQ(Recorded("REC_Trailer", 0), ExpectedTrailer(m, o)) << o.what;
        EXPECT_EQ(Recorded("REC_Trailer", 1), "<none>") << o.what;
    }
}

// A "DFAX001" send list of three numbered destinations.
std::vector<BYTE> SendListOfThree() {
    std::vector<BYTE> b(FAXLIST_HEADER_SIZE + 3 * FAXLIST_ENTRY_SIZE, 0);
    auto put = [](BYTE* at, const std::u16string& text) {
        for (size_t i = 0; i < text.size(); ++i) {
            store_le16(at + 2 * i, text[i]);
        }
    };
    put(b.data(), u"DFAX001");
    store_le16(b.data() + FAXLIST_COUNT, 3);
    for (int i = 0; i < 3; ++i) {
        BYTE* e = b.data() + FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * i;
        put(e + FAXENTRY_ADDRESS, u"555100" + std::u16string(1, char16_t(u'1' + i)));
        store_le16(e + FAXENTRY_NUMBERTYPE, 3);
    }
    return b;
}

// Fax jobs' trailers as the printer receives them: printed on the real
// engine with the send list handed over by escape, and read back from the
// spool jobs (one per destination, or one for the list in one header).
class FaxJobBytes : public HeldJob {
  protected:
    std::string Model() const override { return "variants/fax-device"; }
};

TEST_F(FaxJobBytes, TrailersOfFaxJobs) {
    const ModelRules m{.dir = "variants/fax-device"};
    const Options sets[] = {
        {.what = "a job per destination", .fax = 1},
        {.what = "a job per destination, five pages", .pages = 5, .fax = 1},
        {.what = "the list in one header, three pages", .pages = 3, .fax = 2},
        {.what = "a delayed fax in one header", .fax = 2, .delayed = true},
        {.what = "a delayed fax per destination", .fax = 1, .delayed = true},
    };
    engine_ = "vastdraw";
    const std::vector<BYTE> list = SendListOfThree();
    started_ = [&](PDEV* p) {
        SURFOBJ surface{};
        surface.dhpdev = reinterpret_cast<DHPDEV>(p);
        ASSERT_EQ(LONG(ddi_Escape(&surface, DRVESC_SETFAXLIST, ULONG(list.size()),
                                  const_cast<BYTE*>(list.data()), 0, nullptr)),
                  1);
        ASSERT_NE(p->fax.list, nullptr);
    };
    for (const Options& o : sets) {
        // Delayed sending is set on the PDEV's devmode, as the interface
        // library leaves it.
        prepare_ = [&o](PDEV* p) { SetItem(p, 1800, o.delayed ? 1 : 0); };
        const size_t before = SpoolJobs().size();
        Print(o.Items(), o.pages);
        ASSERT_EQ(endResult_, 0) << o.what;
        const std::vector<JobRecord> jobs = SpoolJobs();
        ASSERT_EQ(jobs.size() - before, o.fax == 1 ? 3u : 1u) << o.what;
        std::vector<std::string> expected;
        std::istringstream lines(ExpectedTrailer(m, o));
        for (std::string line; std::getline(lines, line);) {
            expected.push_back(line);
        }
        for (size_t i = before; i < jobs.size(); ++i) {
            std::ifstream in(jobs[i].path, std::ios::binary);
            const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            const krnv::Job job = krnv::Parse(bytes);
            EXPECT_TRUE(job.errors.empty()) << o.what << ": " << job.errors[0];
            EXPECT_EQ(job.trailer, expected) << o.what << ", job " << i - before;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, JobBytes, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<ModelRules>& info) {
                             std::string name = info.param.dir;
                             for (char& c : name) {
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
} // namespace vast::testing
