// Whole fax jobs on the recording engine, on the fax models of the data
// file generator: the destination lines of the job headers (quoted, bare,
// encoded), a job per destination with its covers in the document's spool
// job and in raw jobs of their own, a list sent as one job, and the send
// list replaced by escape. The cover blocks are read back with the page
// stream's reader, on the recording engine and on the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "common/services/b64.h"
#include "held_fixture.h"
#include "graphics/escape/esc.h"
#include "graphics/fax/fax.h"
#include "krnv.h"
#include "pjl_fixture.h"
#include "qjvlib/qjv_double.h"
#include "vast/bytes.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

// One destination of a send list.
struct Dest {
    Dest(std::u16string n, std::u16string who) : number(std::move(n)), name(std::move(who)) {}
    std::u16string number;
    std::u16string name;
    WORD kind = 0;         // 1: the address is sent as written
    std::u16string mailbox; // mailbox group text (extra kind 1) when not empty
    std::u16string group6;
};

void PutText(BYTE* at, size_t width, const std::u16string& text) {
    for (size_t i = 0; i < text.size() && 2 * i + 2 < width; ++i) {
        store_le16(at + 2 * i, text[i]);
    }
}

// A "DFAX001" list as the interface library builds it; `count` overrides
// the destination count the header announces.
std::vector<BYTE> SendList(const std::vector<Dest>& dests, int count = -1) {
    std::vector<BYTE> b(FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * dests.size(), 0);
    PutText(b.data(), FAXLIST_SIGNATURE_BYTES, u"DFAX001");
    store_le16(b.data() + FAXLIST_COUNT, WORD(count < 0 ? dests.size() : size_t(count)));
    PutText(b.data() + FAXLIST_TEXT1, FAXLIST_TEXT1_SIZE, u"Quarterly");
    PutText(b.data() + FAXLIST_TEXT2, FAXLIST_TEXT2_SIZE, u"Three pages follow");
    for (size_t i = 0; i < dests.size(); ++i) {
        BYTE* e = b.data() + FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * i;
        const Dest& d = dests[i];
        store_le16(e + FAXENTRY_KIND, d.kind);
        PutText(e + FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE, d.number);
        store_le16(e + FAXENTRY_NUMBERTYPE, 3);
        PutText(e + FAXENTRY_NAME1, FAXENTRY_NAME1_SIZE, d.name);
        if (!d.mailbox.empty()) {
            store_le16(e + FAXENTRY_EXTRA, 1);
            store_le16(e + FAXENTRY_MAILBOX, 12);
            PutText(e + FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE, d.mailbox);
        }
        PutText(e + FAXENTRY_GROUP6, FAXENTRY_GROUP_SIZE, d.group6);
    }
    return b;
}

const std::vector<Dest> kThree = {{u"5551001", u"Ann"}, {u"5551002", u"Bob"}, {u"5551003", u"Cy"}};

// A cover's raw blocks from `at` on, read by the page stream's reader
// (written from the block layouts): the texts they draw ("Dd") and where
// they end, after their zero fill. `ok` is false for a damaged block.
struct CoverBlock {
    bool ok = false;
    std::vector<krnv::RawBlock> blocks;
    std::vector<std::string> texts;
    size_t end = 0;
    std::string error;
};
std::vector<std::string> Texts(const std::vector<krnv::RawBlock>& blocks) {
    std::vector<std::string> texts;
    for (const krnv::RawBlock& b : blocks) {
        if (b.code == "Dd") {
            texts.push_back(b.text);
        }
    }
    return texts;
}
CoverBlock ReadCover(const std::vector<BYTE>& b, size_t at = 0) {
    CoverBlock c;
    c.end = at;
    c.ok = krnv::ReadRawBlocks(b, &c.end, &c.blocks, &c.error);
    c.texts = Texts(c.blocks);
    return c;
}

bool Has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
}

// The cover form the model names (string entry 28), downloaded with every
// cover of kind 1: blocks the printer draws, a clip reset, a grey pen and a
// heading "FAX COVER" at (100, 200) with advances of 40.
std::string FormBlocks() {
    std::string f = "AR";
    f += std::string("AM\x02\x03\x40", 5);
    const std::string heading = "FAX COVER";
    auto put32 = [&f](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            f += char(v >> shift);
        }
    };
    f += "Dd";
    put32(std::bit_cast<uint32_t>(100.0f));
    put32(std::bit_cast<uint32_t>(200.0f));
    f += '\x02';
    f += char(0);
    f += char(heading.size());
    for (size_t i = 0; i < heading.size(); ++i) {
        put32(std::bit_cast<uint32_t>(40.0f));
    }
    f += char(0);
    f += char(heading.size());
    return f + heading;
}
const std::string kForm = FormBlocks();
const std::vector<std::string> kFormCodes = {"AR", "AM", "Dd"};

class FaxJob : public HeldJob {
  protected:
    std::string Model() const override { return "variants/fax-device"; }
    void SetUp() override {
        HeldJob::SetUp();
        // The cover form the model names (string entry 28), downloaded with
        // every cover of kind 1.
        std::ofstream(HostFile("c/drv/FAXCOVER.FRM"), std::ios::binary) << kForm;
    }

    // The send list stored in the printer data as the interface library
    // stores it: "FaxSendListSize" and chunks of at most 768 bytes.
    void StoreList(const std::vector<BYTE>& list) {
        const DWORD size = DWORD(list.size());
        ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(u"FaxSendListSize"), REG_DWORD,
                                  reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&size)), 4),
                  DWORD(ERROR_SUCCESS));
        for (size_t at = 0, n = 1; at < list.size(); at += 768, ++n) {
            const std::string digits = std::to_string(n);
            const std::u16string value = u"FaxSendList" + std::u16string(digits.begin(), digits.end());
            const DWORD chunk = DWORD(std::min<size_t>(768, list.size() - at));
            ASSERT_EQ(SetPrinterDataW(printer_, const_cast<LPWSTR>(value.c_str()), REG_BINARY,
                                      const_cast<LPBYTE>(list.data() + at), chunk),
                      DWORD(ERROR_SUCCESS));
        }
    }

    // Prints `pages` pages, each a rectangle whose left edge is 100 + its
    // number (none when the device takes the list as one job). `list`, when
    // not empty, is sent by DRVESC_SETFAXLIST after the document starts;
    // `tweak` runs before that.
    void PrintFax(std::vector<Item> items, unsigned pages, const std::vector<BYTE>& list = {},
                  const std::function<void(PDEV*)>& tweak = nullptr) {
        InstallEngine(engine_);
        PDEV* p = Enable(std::move(items));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->faxDevice);
        pdev_ = p;
        jobsBefore_ = SpoolJobs().size();
        DocumentSteps steps;
        steps.started = [&](PDEV* pdev) {
            if (tweak) {
                tweak(pdev);
            }
            if (!list.empty()) {
                SURFOBJ surface{};
                surface.dhpdev = reinterpret_cast<DHPDEV>(pdev);
                escapeResult_ = LONG(ddi_Escape(&surface, DRVESC_SETFAXLIST, ULONG(list.size()),
                                                const_cast<BYTE*>(list.data()), 0, nullptr));
            }
        };
        steps.draw = [](PDEV* pdev, SURFOBJ*, unsigned n) {
            // A device that takes the list as one job prints no pages.
            if (!pdev->fax.oneJob) {
                DrawNumbered(pdev, n);
            }
        };
        PrintDocument(p, u"faxdoc", pages, steps, &endResult_, &docJob_);
    }

    // The spool jobs this print made, in order.
    std::vector<JobRecord> Jobs() {
        std::vector<JobRecord> all = SpoolJobs();
        return std::vector<JobRecord>(all.begin() + std::min(jobsBefore_, all.size()), all.end());
    }
    std::vector<std::string> Headers() {
        std::vector<std::string> out;
        int length = 0;
        for (int i = 0; const char* h = Rec<const char* (*)(int, int*)>("REC_Header")(i, &length); ++i) {
            out.emplace_back(h, size_t(length));
        }
        return out;
    }
    // The fax lines of a header: those ending in CR LF.
    static std::vector<std::string> FaxLines(const std::string& header) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < header.size();) {
            const size_t lf = header.find('\n', at);
            const size_t end = lf == std::string::npos ? header.size() : lf + 1;
            const std::string line = header.substr(at, end - at);
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
                lines.push_back(line);
            }
            at = end;
        }
        return lines;
    }
    LONG escapeResult_ = -2;
    size_t jobsBefore_ = 0;
    DWORD docJob_ = 0; // the document's own spool job
};

// Per destination: cover on, addressee per destination, three
// destinations, the list in headers.
const std::vector<Item> kPerDestination = {
    {376, ITEMTYPE_BYTE, 1}, {377, ITEMTYPE_BYTE, 0}, {379, ITEMTYPE_UINT16, 0},
    {380, ITEMTYPE_UINT16, 3}, {381, ITEMTYPE_BYTE, 0}};
// The same list in one header: the addressee is common.
const std::vector<Item> kOneHeader = {
    {376, ITEMTYPE_BYTE, 0}, {379, ITEMTYPE_UINT16, 1}, {380, ITEMTYPE_UINT16, 3},
    {381, ITEMTYPE_BYTE, 0}};

TEST_F(FaxJob, AJobPerDestinationPlaysThePagesBehindEachCover) {
    PrintFax(kPerDestination, 2, SendList(kThree));
    EXPECT_EQ(escapeResult_, 1);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
    // Three jobs, each a cover and the two stored pages.
    EXPECT_EQ(Order(), "- 0 1 - 0 1 - 0 1");
    EXPECT_EQ(Count("KR_StartJob"), 3);
    EXPECT_EQ(Count("KR_EndJob"), 3);
    EXPECT_EQ(Count("KR_SendJobTrailer"), 3);
    // Each header carries its own destination's line, and only that.
    const std::vector<std::string> headers = Headers();
    ASSERT_EQ(headers.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const std::string number = "555100" + std::to_string(i + 1);
        EXPECT_EQ(FaxLines(headers[i]),
                  std::vector<std::string>{"@PJL SET JOBATTR=\"@FANU=" + number + "{20}{30}\"\r\n"})
            << headers[i];
    }
    // Destination 0 in the document's own spool job, 1 and 2 in raw jobs of
    // their own; each holds the form and its own cover.
    const std::vector<JobRecord> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].id, docJob_);
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(jobs[i].state, JobRecord::Spooled) << i;
        EXPECT_EQ(jobs[i].document, u"faxdoc") << i;
        const std::vector<BYTE> data = JobData(jobs[i].id);
        ASSERT_GE(data.size(), kForm.size()) << i;
        EXPECT_EQ(std::string(data.begin(), data.begin() + kForm.size()), kForm) << i;
        const CoverBlock cover = ReadCover(data, kForm.size());
        ASSERT_TRUE(cover.ok) << i << ": " << cover.error;
        EXPECT_TRUE(Has(cover.texts, names[i])) << i;
        EXPECT_TRUE(Has(cover.texts, "555100" + std::to_string(i + 1))) << i;
        for (size_t j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_FALSE(Has(cover.texts, names[j])) << i << " shows " << names[j];
            }
        }
        // Nothing follows the cover's block but its zero fill.
        EXPECT_EQ(cover.end, data.size()) << i;
    }
}

// An addressee's name with a tab, a line break or another control
// character in it (pasted from another program) prints on its cover with a
// space in its place: the cover's name is one line, and the device's font
// has no width for a control character. No cover fails on its text, so no
// destination is sent while a later one fails.
TEST_F(FaxJob, NamesWithControlCharactersPrintOnTheirCovers) {
    const struct {
        std::vector<Dest> dests;
        const char* shown[3];
    } cases[] = {
        {{{u"5551001", u"Ann\tLee"}, {u"5551002", u"Bob\r\nRay"}, {u"5551003", u"Cy\nDee"}},
         {"Ann Lee", "Bob Ray", "Cy Dee"}},
        {{{u"5551001", u"A\x1B[1mnn"}, {u"5551002", u"B\001b"}, {u"5551003", u"C\177y\x85!"}},
         {"A [1mnn", "B b", "C y !"}},
    };
    for (const auto& c : cases) {
        const size_t handles = OpenPrinterCount();
        PrintFax(kPerDestination, 1, SendList(c.dests));
        EXPECT_EQ(endResult_, 0) << c.shown[1];
        EXPECT_EQ(OpenPrinterCount(), handles);
        const std::vector<JobRecord> jobs = Jobs();
        ASSERT_EQ(jobs.size(), 3u) << c.shown[1];
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(jobs[i].state, JobRecord::Spooled) << c.shown[i];
            const CoverBlock cover = ReadCover(JobData(jobs[i].id), kForm.size());
            ASSERT_TRUE(cover.ok) << c.shown[i] << ": " << cover.error;
            EXPECT_TRUE(Has(cover.texts, c.shown[i])) << c.shown[i];
        }
    }
}

TEST_F(FaxJob, ADestinationThatFailsLaterDropsItsRawJob) {
    // Destination 1's number would add a PJL line of its own, which its
    // header refuses (the interface library refuses such a list at the
    // document's start; the graphics library alone must stay sound): its
    // raw job fails after it started. That job is dropped and its printer
    // handle closed, never spooled half; the destination after it is sent.
    std::vector<Dest> dests = kThree;
    dests[1].number = u"123\"\r\n@PJL SET COPIES=99";
    const size_t handles = OpenPrinterCount();
    PrintFax(kPerDestination, 1, SendList(dests));
    EXPECT_EQ(endResult_, -1);
    EXPECT_EQ(OpenPrinterCount(), handles);
    const std::vector<JobRecord> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs[0].id, docJob_);
    EXPECT_EQ(jobs[1].state, JobRecord::Aborted);
    EXPECT_EQ(jobs[2].state, JobRecord::Spooled);
    EXPECT_EQ(JobData(jobs[1].id).size(), 0u) << "nothing of it is left to print";
}

// A cover that cannot be printed (a name whose characters the device's
// font has no widths for: double-byte characters under code page 932 on a
// font of single bytes) fails the document before any destination is sent,
// not after the destinations before it went out.
TEST_F(FaxJob, ACoverThatCannotPrintFailsTheDocumentBeforeAnyDestination) {
    ASSERT_TRUE(SetAnsiCodePage(932));
    std::vector<Dest> dests = kThree;
    dests[2].name = u"\u65e5\u672c";
    const size_t handles = OpenPrinterCount();
    PrintFax(kPerDestination, 1, SendList(dests));
    EXPECT_EQ(endResult_, -1);
    EXPECT_EQ(OpenPrinterCount(), handles);
    // The document's own spool job alone, with nothing written into it (GDI
    // gives it up as DrvEndDoc fails); no destination's raw job.
    const std::vector<JobRecord> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].id, docJob_);
    EXPECT_TRUE(JobData(jobs[0].id).empty());
    EXPECT_EQ(Count("KR_StartJob"), 0);
}

TEST_F(FaxJob, EachDestinationIsFollowedByItsMonitorRun) {
    QjvDouble monitor;
    monitor.Install(Root());
    monitor.Attach();
    auto registering = [](PDEV* p) {
        SetItem(p, 8201, 1);
        SetItem(p, 1321, 1);
    };
    PrintFax(kPerDestination, 1, SendList(kThree), registering);
    EXPECT_EQ(endResult_, 0);
    // Each destination's header registers the job (after the check's own
    // initialise and uninitialise), and its output's close runs the monitor.
    std::string expected;
    for (int d = 0, h = 1; d < 3; ++d, h += 2) {
        const std::string check = "#" + std::to_string(h), job = "#" + std::to_string(h + 1);
        expected += "InitializeTracel 0 -> " + check + "\nUnInitializeTracel " + check + "\n" +
                    "InitializeTracel 0 -> " + job + "\nCreateClientId " + job + "\nCreateJobId " + job +
                    "\nSetQjmDataEx " + job + " size 600 jobs 1\nExecTracel " + job +
                    "\nUnInitializeTracel " + job + "\n";
    }
    EXPECT_EQ(monitor.Log(), expected);
    // The last registration is destination 2's, as a job of one destination.
    const std::vector<BYTE> jobs = monitor.Jobs();
    const std::string record(jobs.begin(), jobs.end());
    EXPECT_NE(record.find("Cy"), std::string::npos);
    EXPECT_NE(record.find("5551003"), std::string::npos);
    EXPECT_EQ(record.find("Bob"), std::string::npos);

    // A destination whose cover cannot be printed fails the document before
    // any destination is sent: no job is registered, no monitor runs.
    monitor.Clear();
    ASSERT_TRUE(SetAnsiCodePage(932));
    std::vector<Dest> dests = kThree;
    dests[1].name = u"\u65e5\u672c"; // double bytes the cover's font has no widths for
    PrintFax(kPerDestination, 1, SendList(dests), registering);
    EXPECT_EQ(endResult_, -1);
    const std::string log = monitor.Log();
    EXPECT_EQ(log.find("CreateJobId"), std::string::npos) << log;
    EXPECT_EQ(log.find("ExecTracel"), std::string::npos) << log;
}

TEST_F(FaxJob, APrinterStoredFormIsReferencedOnEveryCover) {
    // Cover kind 2: no form file goes with the job, an "Eg" block names the
    // stored form by its file name without extension.
    std::filesystem::remove(HostFile("c/drv/FAXCOVER.FRM"));
    std::vector<Item> items = kPerDestination;
    items[1] = {377, ITEMTYPE_BYTE, 1};
    // The form's path is an item of the devmode's extension, which the
    // document's extended devmode brings.
    PrintFax(items, 1, SendList(kThree), [](PDEV* p) { SetItemText(p, 1830, u"C:\\forms\\Letterhead.frm"); });
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "- 0 - 0 - 0");
    const std::vector<JobRecord> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    // "Eg", length 10, the name, the identity matrix, flag 0.
    std::string eg = std::string("Eg\0\x0A", 4) + "Letterhead";
    for (float v : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}) {
        const DWORD bits = std::bit_cast<DWORD>(v);
        for (int shift = 24; shift >= 0; shift -= 8) {
            eg += char(bits >> shift);
        }
    }
    eg += '\0';
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<BYTE> data = JobData(jobs[i].id);
        ASSERT_GE(data.size(), eg.size()) << i;
        EXPECT_EQ(std::string(data.begin(), data.begin() + eg.size()), eg) << i;
        const CoverBlock cover = ReadCover(data);
        ASSERT_TRUE(cover.ok) << i << ": " << cover.error;
        ASSERT_FALSE(cover.blocks.empty()) << i;
        EXPECT_EQ(cover.blocks[0].code, "Eg") << i;
        EXPECT_EQ(cover.blocks[0].text, "Letterhead") << i;
        EXPECT_TRUE(Has(cover.texts, names[i])) << i;
        EXPECT_EQ(cover.end, data.size()) << i;
    }
}

TEST_F(FaxJob, OnTheRealEngineEachCoversBlocksLieOnItsPageInsideTheJob) {
    // The engine writes through the printer handle it was started on: each
    // destination's raw job gets the engine's header and pages too, not only
    // its cover. Three destinations, each a job of its own: the cover's form
    // and text blocks go out while the cover page is open, so they stand
    // between the job header and the cover page's records, never behind the
    // job's end, and the page stream's reader takes each job whole.
    engine_ = "vastdraw";
    PrintFax(kPerDestination, 1, SendList(kThree));
    EXPECT_EQ(endResult_, 0);
    const std::vector<JobRecord> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 3u);
    const char* names[] = {"Ann", "Bob", "Cy"};
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<BYTE> data = JobData(jobs[i].id);
        const std::string text(data.begin(), data.end());
        const krnv::Job job = krnv::Parse(data);
        ASSERT_TRUE(job.errors.empty()) << i << ": " << job.errors[0];
        EXPECT_TRUE(job.ended) << i;
        // The cover and the document's page, and the header of this
        // destination alone.
        ASSERT_EQ(job.pages.size(), 2u) << i;
        std::vector<std::string> fax;
        for (const std::string& line : job.header) {
            if (line.find("@FANU=") != std::string::npos) {
                fax.push_back(line);
            }
        }
        EXPECT_EQ(fax, std::vector<std::string>{"@PJL SET JOBATTR=\"@FANU=555100" +
                                                std::to_string(i + 1) + "{20}{30}\""})
            << i;
        EXPECT_EQ(text.find("@PJL JOB MODE"), text.rfind("@PJL JOB MODE")) << i;
        // The cover page holds the form's blocks, then its own texts with
        // its addressee; the document's page holds none.
        const std::vector<krnv::RawBlock>& raw = job.pages[0].raw;
        ASSERT_GT(raw.size(), kFormCodes.size()) << i;
        for (size_t k = 0; k < kFormCodes.size(); ++k) {
            EXPECT_EQ(raw[k].code, kFormCodes[k]) << i << " block " << k;
        }
        EXPECT_EQ(raw[2].text, "FAX COVER") << i;
        EXPECT_EQ(raw[3].code, "AR") << i << ": the text block begins";
        const std::vector<std::string> texts = Texts(raw);
        EXPECT_TRUE(Has(texts, names[i])) << i;
        EXPECT_TRUE(Has(texts, "555100" + std::to_string(i + 1))) << i;
        for (size_t j = 0; j < 3; ++j) {
            if (j != i) {
                EXPECT_FALSE(Has(texts, names[j])) << i << " shows " << names[j];
            }
        }
        EXPECT_TRUE(job.pages[1].raw.empty()) << i;
        // After the job header, right where the job's records begin.
        EXPECT_GT(raw[0].offset, text.find("@PJL ENTER LANGUAGE=KRNV\n")) << i;
        ASSERT_TRUE(job.hasJobRecord) << i;
        EXPECT_LT(raw.back().offset, job.jobRecord.offset) << i;
        // Nothing after the last UEL but the trailer's PJL lines, the end of
        // job last; the job's end record before it.
        const size_t uel = text.rfind("\x1B%-12345X");
        ASSERT_NE(uel, std::string::npos) << i;
        EXPECT_GT(uel, job.pages[1].data.offset) << i;
        std::string lines;
        for (const std::string& line : job.trailer) {
            lines += line + "\n";
        }
        EXPECT_EQ(text.substr(uel), lines) << i;
        ASSERT_FALSE(job.trailer.empty()) << i;
        EXPECT_EQ(job.trailer.back(), "@PJL EOJ") << i;
        // The printer draws the cover's texts: its raster is blank.
        krnv::Image cover0;
        std::string error;
        ASSERT_TRUE(krnv::DecodePage(job.pages[0], &cover0, &error)) << i << ": " << error;
        bool blank = true;
        for (int32_t y = 0; y < cover0.height && blank; ++y) {
            for (int32_t x = 0; x < cover0.width && blank; ++x) {
                blank = krnv::PixelRgb(cover0, x, y) == krnv::Rgb{255, 255, 255};
            }
        }
        EXPECT_TRUE(blank) << i;
    }
}

TEST_F(FaxJob, TheListInOneHeaderGivesALinePerDestination) {
    PrintFax(kOneHeader, 1, SendList(kThree));
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "0");
    const std::vector<std::string> headers = Headers();
    ASSERT_EQ(headers.size(), 1u);
    EXPECT_EQ(FaxLines(headers[0]),
              (std::vector<std::string>{"@PJL SET JOBATTR=\"@FANU=5551001{20}{30}\"\r\n",
                                        "@PJL SET JOBATTR=\"@FANU=5551002{20}{30}\"\r\n",
                                        "@PJL SET JOBATTR=\"@FANU=5551003{20}{30}\"\r\n"}));
    // The other lines of the header end in a line feed alone.
    EXPECT_NE(headers[0].find("@PJL ENTER LANGUAGE=KRNV\n"), std::string::npos);
    EXPECT_EQ(Jobs().size(), 1u);
    // The estimate counts the cover the device adds: the engine page and one.
    int length = 0;
    const char* trailer = Rec<const char* (*)(int, int*)>("REC_Trailer")(0, &length);
    ASSERT_NE(trailer, nullptr);
    EXPECT_NE(std::string(trailer, size_t(length)).find("QKJOBINFO ESTIMATEDSHEETS=2\n"),
              std::string::npos)
        << std::string(trailer, size_t(length));
}

// The fax cases of the estimated sheets, beside the table of the other job
// kinds (test_held.cpp): a list sent one destination per header counts the
// document's engine pages and one cover, copies or not; a list the device
// takes as one job, and a fax device's job without a list, count copies
// times the document's engine pages as any job does.
TEST_F(FaxJob, EstimatedSheetsOfFaxJobs) {
    std::vector<Item> oneHeaderTwoCopies = kOneHeader;
    oneHeaderTwoCopies.push_back({12, ITEMTYPE_INT16, 2});
    std::vector<Item> oneJob = kPerDestination;
    oneJob[4] = {381, ITEMTYPE_BYTE, 1};
    struct Case {
        const char* what;
        std::vector<Item> items;
        unsigned pages;
        bool list;
        std::vector<std::string> sheets; // each job's trailer
    };
    const Case cases[] = {
        {"one header, three pages", kOneHeader, 3, true, {"4"}},
        {"one header, two copies", oneHeaderTwoCopies, 2, true, {"3"}},
        // Each destination's job: the two document pages and its cover.
        {"a job per destination", kPerDestination, 2, true, {"3", "3", "3"}},
        // The document's pages do not go out, only the cover the driver
        // draws, which is not one of them.
        {"the list as one job", oneJob, 2, true, {"0"}},
        {"no list, two copies", {{12, ITEMTYPE_INT16, 2}}, 3, false, {"6"}},
    };
    for (const Case& c : cases) {
        PrintFax(c.items, c.pages, c.list ? SendList(kThree) : std::vector<BYTE>{});
        EXPECT_EQ(endResult_, 0) << c.what;
        std::vector<std::string> sheets;
        int length = 0;
        for (int i = 0; const char* t = Rec<const char* (*)(int, int*)>("REC_Trailer")(i, &length);
             ++i) {
            const std::string trailer(t, size_t(length));
            const std::string key = "ESTIMATEDSHEETS=";
            const size_t at = trailer.find(key);
            sheets.push_back(at == std::string::npos
                                 ? "none"
                                 : trailer.substr(at + key.size(),
                                                  trailer.find('\n', at) - at - key.size()));
        }
        EXPECT_EQ(sheets, c.sheets) << c.what << ", engine pages " << Order();
    }
}

TEST_F(FaxJob, ADestinationThatWouldAddPjlLinesFailsTheHeader) {
    // A number that would close the quotes and start a line of its own: the
    // destination fails its line and with it the header (-610).
    std::vector<Dest> dests = kThree;
    dests[1].number = u"123\"\r\n@PJL SET COPIES=99";
    const std::vector<BYTE> list = SendList(dests);
    InstallEngine("recengine");
    PDEV* p = Enable(kOneHeader);
    ASSERT_NE(p, nullptr);
    OpenJob(p);
    ASSERT_EQ(fax_SetList(p, list.data(), DWORD(list.size())), 0);
    const LONG size = pjl_GetHeaderSize(p->dddMain, p->dddChained) - 4;
    ASSERT_GT(size, 0);
    std::string buffer(size_t(size), '\0');
    PJLTEXT t{buffer.data(), DWORD(size), 0};
    {
        PdevWalk walk(p);
        EXPECT_EQ(pjl_WriteJobHeader(&walk.ctx, &t), -610);
    }
    EXPECT_EQ(std::string(buffer.data(), t.length).find("COPIES"), std::string::npos);
    // The sound list writes its three lines.
    ASSERT_EQ(fax_SetList(p, SendList(kThree).data(), DWORD(list.size())), 0);
    t.length = 0;
    PdevWalk walk(p);
    EXPECT_GT(pjl_WriteJobHeader(&walk.ctx, &t), 0);
    EXPECT_EQ(FaxLines(std::string(buffer.data(), t.length)).size(), 3u);
    job_Cleanup(p);
}

TEST_F(FaxJob, AListWhoseCountDiffersFromTheOptionGivesNoLines) {
    // The option says three destinations, the list two; then a list that
    // announces three but the option two.
    PrintFax(kOneHeader, 1, SendList({kThree[0], kThree[1]}));
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_TRUE(FaxLines(Headers()[0]).empty()) << Headers()[0];
    EXPECT_NE(Headers()[0].find("@PJL ENTER LANGUAGE=KRNV\n"), std::string::npos);

    ClearLog();
    std::vector<Item> two = kOneHeader;
    two[2] = {380, ITEMTYPE_UINT16, 2};
    PrintFax(two, 1, SendList(kThree));
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_TRUE(FaxLines(Headers()[0]).empty()) << Headers()[0];
}

TEST_F(FaxJob, AListSentAsOneJobGetsOneCover) {
    std::vector<Item> items = kPerDestination;
    items[4] = {381, ITEMTYPE_BYTE, 1};
    PrintFax(items, 2, SendList(kThree));
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
    // The device takes the list itself: one job, one cover page, the
    // document's pages not printed, no destination lines.
    EXPECT_EQ(Order(), "-");
    EXPECT_EQ(Count("KR_StartJob"), 1);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_TRUE(FaxLines(Headers()[0]).empty());
    const std::vector<JobRecord> jobs = Jobs();
    ASSERT_EQ(jobs.size(), 1u);
    const std::vector<BYTE> data = JobData(jobs[0].id);
    ASSERT_GE(data.size(), kForm.size());
    const CoverBlock cover = ReadCover(data, kForm.size());
    ASSERT_TRUE(cover.ok) << cover.error;
    EXPECT_TRUE(Has(cover.texts, "Ann"));
}

TEST_F(FaxJob, TheEscapeReplacesTheStoredListAndRereadsTheOptions) {
    // The printer data hold one destination and the devmode reads one;
    // before the escape the document's options become a job per
    // destination of three.
    StoreList(SendList({{u"999", u"Stored"}}));
    std::vector<Item> items = kPerDestination;
    items[3] = {380, ITEMTYPE_UINT16, 1};
    bool before = true;
    auto tweak = [&](PDEV* p) {
        // The list of the printer data was loaded at the document start.
        before = p->fax.list && p->fax.count == 1 && !p->fax.perDestination;
        SetItem(p, 380, 3);
    };
    PrintFax(items, 1, SendList(kThree), tweak);
    EXPECT_TRUE(before);
    EXPECT_EQ(escapeResult_, 1);
    EXPECT_EQ(endResult_, 0);
    EXPECT_EQ(Order(), "- 0 - 0 - 0");
    const std::vector<std::string> headers = Headers();
    ASSERT_EQ(headers.size(), 3u);
    for (const std::string& h : headers) {
        EXPECT_EQ(h.find("999"), std::string::npos);
    }
    EXPECT_NE(headers[2].find("@FANU=5551003"), std::string::npos);
    EXPECT_EQ(Jobs().size(), 3u);
}

TEST_F(FaxJob, TheStoredListServesWithoutAnEscape) {
    StoreList(SendList(kThree));
    PrintFax(kOneHeader, 1);
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_EQ(FaxLines(Headers()[0]).size(), 3u);

    // A stored list shorter than its count announces is not taken.
    std::vector<BYTE> cut = SendList(kThree);
    cut.resize(cut.size() - FAXLIST_ENTRY_SIZE);
    StoreList(cut);
    PrintFax(kOneHeader, 1);
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_TRUE(FaxLines(Headers()[0]).empty());
}

TEST_F(FaxJob, AListTooShortForItsCountIsRefused) {
    std::vector<BYTE> list = SendList(kThree);
    list.resize(list.size() - 1);
    PrintFax(kOneHeader, 1, list);
    EXPECT_EQ(escapeResult_, -1);
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_TRUE(FaxLines(Headers()[0]).empty());
}

class BareFaxJob : public FaxJob {
  protected:
    std::string Model() const override { return "variants/fax-bare"; }
};

TEST_F(BareFaxJob, WithoutTheQuotedFormTheLinesAreBare) {
    PrintFax(kOneHeader, 1, SendList(kThree));
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    EXPECT_EQ(FaxLines(Headers()[0]),
              (std::vector<std::string>{"@FANU=5551001{20}{30}\r\n", "@FANU=5551002{20}{30}\r\n",
                                        "@FANU=5551003{20}{30}\r\n"}));
}

class EncodedFaxJob : public FaxJob {
  protected:
    std::string Model() const override { return "variants/fax-encoded"; }
};

std::u16string Decode(const std::string& coded) {
    const std::u16string wide(coded.begin(), coded.end());
    LPWSTR plain = nullptr;
    if (!b64_Convert(B64_MODE_DECODE, wide.c_str(), &plain)) {
        return u"<not decodable>";
    }
    std::u16string out(plain);
    GlobalFree(plain);
    return out;
}

TEST_F(EncodedFaxJob, EncodedLinesCarryScrambledTexts) {
    std::vector<Dest> dests = kThree;
    dests[0].mailbox = u"pw77";
    dests[1].group6 = u"secret";
    dests[2].kind = 1;
    dests[2].number = u"fax@example.com";
    PrintFax(kOneHeader, 1, SendList(dests));
    EXPECT_EQ(endResult_, 0);
    ASSERT_EQ(Headers().size(), 1u);
    const std::vector<std::string> lines = FaxLines(Headers()[0]);
    ASSERT_EQ(lines.size(), 3u) << Headers()[0];
    const std::string head = "@PJL SET JOBATTR=\"@FAEN=";
    for (const std::string& l : lines) {
        ASSERT_EQ(l.compare(0, head.size(), head), 0) << l;
        ASSERT_EQ(l.compare(l.size() - 3, 3, "\"\r\n"), 0) << l;
    }
    // Mailbox group {4 0012 text}: the text scrambled.
    const std::string& mail = lines[0];
    const size_t box = mail.find("{40012");
    ASSERT_NE(box, std::string::npos) << mail;
    EXPECT_EQ(mail.find("pw77"), std::string::npos);
    EXPECT_EQ(Decode(mail.substr(box + 6, mail.find('}', box) - box - 6)), u"pw77");
    EXPECT_EQ(mail.substr(head.size(), 7), "5551001");
    // Group 6 scrambled too.
    const std::string& six = lines[1];
    const size_t g = six.find("{6");
    ASSERT_NE(g, std::string::npos) << six;
    EXPECT_EQ(six.find("secret"), std::string::npos);
    EXPECT_EQ(Decode(six.substr(g + 2, six.find('}', g) - g - 2)), u"secret");
    // An address sent as written: in single quotes, alone.
    EXPECT_EQ(lines[2], head + "'fax@example.com'\"\r\n");
}

} // namespace
} // namespace vast::testing
