// The PJL job header's attribute walk. The header of every model of the
// build (the shipped one, the test models and the data file generator's
// variants) held against the headers recorded in
// graphics/tests/data/pjl_headers/ (a set of job settings per model, a fax
// job of three destinations on the fax models, a fixed clock and user;
// VAST_WRITE_GOLDEN=1 writes the records instead). The walk over a record
// made without a PDEV, as the interface library makes it, against the
// header the PDEV's job writes for the same settings and output, also
// through the job text table escape; a slot never overrun; the slot size.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "common/services/str.h"
#include "graphics/fax/fax.h"
#include "common/io/drvesc.h"
#include "graphics/escape/esc.h"
#include "graphics/layout/lay.h"
#include "graphics/pjl/pjl.h"
#include "pjl_fixture.h"
#include "qjvlib/qjv_double.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

namespace fs = std::filesystem;

// The header bytes as a text file can hold them: printable ASCII as it is,
// a line feed as "\n" ending the line, any other byte as \xNN.
std::string Escape(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        }
    }
    return out;
}

// The headers' clock: 5 March 2024, 14:07:09.
SYSTEMTIME FixedTime() {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 14;
    t.wMinute = 7;
    t.wSecond = 9;
    return t;
}

void PutText(BYTE* at, size_t width, const std::u16string& text) {
    for (size_t i = 0; i < text.size() && 2 * i + 2 < width; ++i) {
        store_le16(at + 2 * i, text[i]);
    }
}

// A "DFAX001" list of three destinations as the interface library builds
// it.
std::vector<BYTE> ThreeDestinations() {
    const char16_t* numbers[] = {u"5551001", u"5551002", u"5551003"};
    const char16_t* names[] = {u"Ann", u"Bob", u"Cy"};
    std::vector<BYTE> b(FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * 3, 0);
    PutText(b.data(), FAXLIST_SIGNATURE_BYTES, u"DFAX001");
    store_le16(b.data() + FAXLIST_COUNT, 3);
    PutText(b.data() + FAXLIST_TEXT1, FAXLIST_TEXT1_SIZE, u"Quarterly");
    PutText(b.data() + FAXLIST_TEXT2, FAXLIST_TEXT2_SIZE, u"Three pages follow");
    for (size_t i = 0; i < 3; ++i) {
        BYTE* e = b.data() + FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * i;
        store_le16(e + FAXENTRY_NUMBERTYPE, 3);
        PutText(e + FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE, numbers[i]);
        PutText(e + FAXENTRY_NAME1, FAXENTRY_NAME1_SIZE, names[i]);
        if (i == 1) {
            store_le16(e + FAXENTRY_EXTRA, 1);
            store_le16(e + FAXENTRY_MAILBOX, 12);
            PutText(e + FAXENTRY_MAILTEXT, FAXENTRY_MAILTEXT_SIZE, u"box7");
        }
    }
    return b;
}

// One case: items set on the PDEV's settings (an item the model lacks is
// left out), the document name, and the headers built in a row.
struct Case {
    const char* name;
    std::vector<std::pair<WORD, DWORD>> items;
    std::u16string document = u"Quarterly report";
    std::vector<WORD> entries = {0};
    bool fax = false;        // the three-destination list is the job's
    bool monitor = false;    // the document monitor registered the job
    const char* note = nullptr;
};

std::u16string LongName() {
    std::u16string s;
    while (s.size() < 260) {
        s += u"R\u00e9sum\u00e9 \u65e5\u672c ";
    }
    return s.substr(0, 260);
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"default", {}},
        {"duplex, copies, collate", {{16, 2}, {12, 3}, {18, 1}, {346, 1}}},
        {"short name as attribute", {{335, 1}}, u"Q1 report"},
        {"long name", {}, LongName()},
        {"no name", {}, u""},
        {"to a file", {{336, 1}}},
        {"booklet", {{321, 2}, {446, 1}, {1328, 1}, {465, 2}}},
        {"n-up 4", {{321, 0}, {295, 4}}},
        {"poster", {{321, 1}, {296, 0x202}}},
        {"delayed print", {{450, 1}, {451, 23}, {452, 30}}},
        {"owner", {{5203, 1}, {5163, 0}, {5127, 0}}},
        {"monitor id", {{8201, 1}, {1321, 1}}, u"Quarterly report", {0}, false, true},
        {"note twice", {{1321, 0}}, u"Quarterly report", {0, 0}, false, false, "call me"},
        {"fax per destination",
         {{376, 1}, {377, 0}, {379, 0}, {380, 3}, {381, 0}, {1800, 1}, {1801, 9}, {1802, 5}},
         u"faxdoc",
         {0, 1, 2},
         true},
        {"fax one header", {{376, 0}, {379, 1}, {380, 3}, {381, 0}}, u"faxdoc", {0}, true},
    };
    return cases;
}

// Every model of the build a printer can be made of (the damaged data
// files of the reader's edge cases and the data-only test models open no
// driver data or make no devmode).
std::vector<std::string> Models() {
    return {"TQ-X8050",
            "CAPS",
            "CHANGE",
            "LISTEDIT",
            "OPTS",
            "PAPERS",
            "RULES",
            "VALIDATE",
            "WIDEPAPER",
            "variants/booklet-extra",
            "variants/bypass-feed",
            "variants/collation",
            "variants/fax-bare",
            "variants/fax-cover",
            "variants/fax-device",
            "variants/fax-encoded",
            "variants/fonts",
            "variants/job-language",
            "variants/krnv-31",
            "variants/manual-duplex",
            "variants/no-status-monitor",
            "variants/odd-values",
            "variants/printer-init",
            "variants/region",
            "variants/truncated-record",
            "variants/type19-old"};
}

// A test name of a model's folder.
std::string ModelName(const ::testing::TestParamInfo<std::string>& info) {
    std::string n = info.param;
    for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
}

class ModelHeaders : public EngineTest, public ::testing::WithParamInterface<std::string> {
  protected:
    std::string Model() const override { return GetParam(); }
    // The model's main data file: the one its manifest describes.
    std::u16string DataFile() const override {
        for (const auto& f : fs::directory_iterator(fs::path(BinaryDir()) / "models" / Model())) {
            const std::string name = f.path().filename().string();
            if (name.size() > 9 && name.compare(name.size() - 9, 9, ".manifest") == 0) {
                const std::string ddd = name.substr(0, name.size() - 9);
                return std::u16string(ddd.begin(), ddd.end());
            }
        }
        return u"CVX8050.DDD";
    }
    void TearDown() override {
        ResetClock();
        EngineTest::TearDown();
    }
    static void TrySet(PDEV* p, WORD id, DWORD value) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR old = 0;
        if (item_GetValue(id, &p->devmode, p->devData, &type, &size, &old) != ITEM_OK) {
            return;
        }
        const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        const DWORD width = type == ITEMTYPE_BYTE                                  ? 1
                            : type == ITEMTYPE_INT16 || type == ITEMTYPE_UINT16 ? 2
                                                                                  : 4;
        item_SetValue(id, &p->devmode, p->devData, type, width, bytes);
    }
    // The record of one case: each header's result and bytes.
    std::string Record(const Case& c) {
        std::string out = "== " + std::string(c.name) + "\n";
        // A registered job's header carries the document monitor's id.
        QjvDouble monitor;
        if (c.monitor) {
            monitor.Install(Root());
        }
        PDEV* p = Enable();
        if (!p) {
            return out + "no PDEV\n";
        }
        if (job_Init(p, printer_) != 0 || job_StartDoc(p, u"Test", nullptr) != 0) {
            Disable(p);
            return out + "no job\n";
        }
        p->docState |= DOC_OPEN;
        if (eng_Setup(p) != 0) {
            job_Cleanup(p);
            Disable(p);
            return out + "no engine\n";
        }
        p->job.state |= JOB_SETUP;
        lay_Setup(p, &p->layout);
        for (const auto& [id, v] : c.items) {
            TrySet(p, id, v);
        }
        if (c.note) {
            item_SetValue(329, &p->devmode, p->devData, ITEMTYPE_STRING, DWORD(std::strlen(c.note) + 1),
                          &c.note);
        }
        str_CopyN(p->doc.documentName, c.document.c_str(), JOBDOC_NAME_CHARS + 1);
        if (c.fax) {
            if (!p->faxDevice) {
                eng_Shutdown(p->stream);
                job_Cleanup(p);
                Disable(p);
                return out + "not a fax model\n";
            }
            const std::vector<BYTE> list = ThreeDestinations();
            out += "list " + std::to_string(fax_SetList(p, list.data(), DWORD(list.size()))) + "\n";
        }
        for (WORD entry : c.entries) {
            // The monitor registration happens in the header's build: keep
            // the recorded id for the lines.
            const int r = job_BuildJobText(p, TRUE, entry);
            out += "entry " + std::to_string(entry) + ": " + std::to_string(r) + "\n";
            const BYTE* blob = static_cast<const BYTE*>(p->stream->engine->jobHeader);
            if (r == 0 && blob) {
                out += Escape(std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4)));
                out += "\n";
            }
        }
        eng_Shutdown(p->stream);
        job_Cleanup(p);
        Disable(p);
        return out;
    }
};

TEST_P(ModelHeaders, HeadersMatchTheRecordedOnes) {
    ASSERT_TRUE(SetClockTime(FixedTime()));
    FreezeClock(true);
    SetUserName(u"alice");
    InstallEngine("recengine");

    std::string all;
    for (const Case& c : Cases()) {
        all += Record(c);
    }
    std::string file = Model();
    for (char& ch : file) {
        if (ch == '/') {
            ch = '_';
        }
    }
    const fs::path path = fs::path(SourceDir()) / "graphics/tests/data/pjl_headers" / (file + ".txt");
    if (std::getenv("VAST_WRITE_GOLDEN")) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << all;
        GTEST_SKIP() << "written " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(all, want.str()) << Model();
}

INSTANTIATE_TEST_SUITE_P(AllModels, ModelHeaders, ::testing::ValuesIn(Models()),
                         ModelName);

// --- The walk without a PDEV

// One output set of a job: the settings, and the outputs the interface
// library makes of them (for a fax job one per destination when every
// destination gets its own cover, else one carrying them all).
struct Outputs {
    const char* name;
    std::vector<std::pair<WORD, DWORD>> items;
    bool fax = false;
    std::u16string document = u"Quarterly report";
};

class WalkTest : public ModelHeaders {
  protected:
    void SetUp() override {
        ModelHeaders::SetUp();
        ASSERT_TRUE(SetClockTime(FixedTime()));
        FreezeClock(true);
        SetUserName(u"alice");
        InstallEngine("recengine");
    }
    // A PDEV whose job is set up as before its first header, with the
    // settings of `o`; null when the model makes none.
    PDEV* Open(const Outputs& o) {
        PDEV* p = OpenRecorded();
        if (!p) {
            return nullptr;
        }
        lay_Setup(p, &p->layout);
        for (const auto& [id, v] : o.items) {
            TrySet(p, id, v);
        }
        str_CopyN(p->doc.documentName, o.document.c_str(), JOBDOC_NAME_CHARS + 1);
        if (o.fax) {
            const std::vector<BYTE> list = ThreeDestinations();
            EXPECT_EQ(fax_SetList(p, list.data(), DWORD(list.size())), 0);
        }
        return p;
    }
    std::string Header(PDEV* p) {
        const BYTE* blob = static_cast<const BYTE*>(p->stream->engine->jobHeader);
        return blob ? std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4)) : "";
    }
    // The job text table as the interface library builds it from copies of
    // the job's devmode and device data: the record of step 2, the outputs
    // of step 3, a text per output. Empty when a text fails.
    std::vector<BYTE> Table(PDEV* p, const Outputs& o, std::vector<std::string>* texts) {
        const DRVDEVMODEEX devmode = p->devmode;
        const DEVDATA devData = *p->devData;
        PJLJOBATTRCTX record{};
        record.devmode = &devmode;
        record.devData = &devData;
        record.documentName = o.document.c_str();
        record.one = 1;
        record.printer = printer_;
        PJLFAXSELECT fax{};
        void* list = nullptr;
        DWORD count = 1;
        if (o.fax) {
            const std::vector<BYTE> blob = ThreeDestinations();
            WORD destinations = 0;
            list = fax_LoadSendList(printer_, DWORD(blob.size()), blob.data(), &destinations);
            EXPECT_NE(list, nullptr);
            const DWORD n = item_GetEffective(&p->devmode, p->devData, 380, ITEMTYPE_UINT16);
            const bool each = item_GetEffective(&p->devmode, p->devData, 379, ITEMTYPE_UINT16) == 0;
            count = each ? n : 1;
            fax = PJLFAXSELECT{0, WORD(each ? 0 : n - 1), list};
            record.fax = &fax;
            record.copyNumber = each ? 1 : n;
        }
        const LONG width = pjl_GetHeaderSize(p->dddMain, p->dddChained);
        EXPECT_GT(width, 4);
        std::vector<BYTE> table(JOBTEXTTABLE_HEADER + (width + 8) * count, 0);
        store_le32(table.data(), count);
        store_le32(table.data() + 4, DWORD(width));
        BYTE* first = table.data() + JOBTEXTTABLE_HEADER + size_t(width) * count;
        BYTE* second = first + 4 * count;
        for (DWORD i = 0; i < count; ++i) {
            if (o.fax && count > 1) {
                fax.first = fax.last = WORD(i);
            }
            BYTE* slot = table.data() + JOBTEXTTABLE_HEADER + size_t(width) * i;
            const LONG n = pjl_BuildJobAttributes(p->dddMain, p->dddChained, &record,
                                                  reinterpret_cast<LPSTR>(slot + 4), DWORD(width - 4));
            if (n <= 0) {
                table.clear();
                break;
            }
            store_le32(slot, DWORD(n));
            store_le32(first + 4 * i, record.values[PJLVALUE_BOOKLET_OFFSET]);
            store_le32(second + 4 * i, record.values[PJLVALUE_SIDE2_OFFSET]);
            texts->emplace_back(reinterpret_cast<const char*>(slot + 4), size_t(n));
        }
        fax_FreeSendList(list);
        return table;
    }
};

const std::vector<Outputs>& JobOutputs() {
    static const std::vector<Outputs> outputs = {
        {"plain", {}},
        {"duplex, three copies", {{16, 2}, {12, 3}, {18, 1}}},
        {"owner and n-up", {{5203, 1}, {5163, 0}, {5127, 0}, {321, 0}, {295, 4}}},
        {"fax, each destination its own output",
         {{376, 1}, {377, 0}, {379, 0}, {380, 3}, {381, 0}},
         true,
         u"faxdoc"},
        {"fax, one output of three copies", {{376, 0}, {379, 1}, {380, 3}, {381, 0}}, true, u"faxdoc"},
    };
    return outputs;
}

// Text i of the table is the header the PDEV's own job writes for output
// i, the side-two line and booklet attribute at the places the record
// gives; sent by escape, the job sends each text as its header.
TEST_P(WalkTest, TableTextIIsTheHeaderOfOutputI) {
    for (const Outputs& o : JobOutputs()) {
        PDEV* p = Open(o);
        ASSERT_NE(p, nullptr);
        if (o.fax && !p->faxDevice) {
            CloseJob(p);
            Disable(p);
            continue;
        }
        std::vector<std::string> texts;
        const std::vector<BYTE> table = Table(p, o, &texts);
        if (table.empty()) {
            // A header the job cannot make either (the owner's line without
            // a job-language library).
            EXPECT_NE(job_BuildJobText(p, TRUE, 0), 0) << o.name;
            CloseJob(p);
            Disable(p);
            continue;
        }
        const DWORD count = load_le32(table.data());
        if (o.fax) {
            EXPECT_EQ(count, item_GetEffective(&p->devmode, p->devData, 379, ITEMTYPE_UINT16) ? 1u : 3u);
        }
        const BYTE* second = table.data() + table.size() - 4 * count;
        for (DWORD i = 0; i < count; ++i) {
            ASSERT_EQ(job_BuildJobText(p, TRUE, WORD(i)), 0) << o.name;
            std::string text = texts[i];
            const DWORD side2 = load_le32(second + 4 * i);
            if (side2) {
                // The job's own header has the real start; the table's waits
                // for its rewrite.
                EXPECT_EQ(text.compare(side2, 28, "@PJL SET IWASIDE2START=    0"), 0) << text;
                ASSERT_EQ(pjl_PatchSide2Start(p, p->job.countedSheets + 1, side2,
                                              reinterpret_cast<BYTE*>(text.data()), DWORD(text.size())),
                          1);
            }
            EXPECT_EQ(text, Header(p)) << o.name << " output " << i;
        }
        // Through the escape: each output's header is its text as sent.
        std::vector<std::string> sent;
        SURFOBJ surface{};
        surface.dhpdev = reinterpret_cast<DHPDEV>(p);
        ASSERT_EQ(ddi_Escape(&surface, DRVESC_SETJOBTEXTTABLE, ULONG(table.size()),
                             const_cast<BYTE*>(table.data()), 0, nullptr),
                  1);
        ASSERT_TRUE(esc_HasJobTextTable(p));
        for (DWORD i = 0; i < count; ++i) {
            ASSERT_EQ(job_BuildJobText(p, TRUE, WORD(i)), 0) << o.name;
            if (!p->settings.manualDuplex) {
                EXPECT_EQ(Header(p), texts[i]) << o.name << " output " << i;
            }
        }
        EXPECT_NE(job_BuildJobText(p, TRUE, WORD(count)), 0);
        CloseJob(p);
        Disable(p);
    }
}

// The walk writes at most the slot's text area: a text that does not fit
// fails and not one byte lands past the area.
TEST_P(WalkTest, ASlotIsNeverOverrun) {
    const Outputs& o = JobOutputs()[3];
    PDEV* p = Open(o);
    ASSERT_NE(p, nullptr);
    PdevWalk walk(p);
    std::string full(8192, '\0');
    const LONG need = pjl_BuildJobAttributes(p->dddMain, p->dddChained, &walk.job, full.data(),
                                             DWORD(full.size()));
    ASSERT_GT(need, 0);
    full.resize(size_t(need));
    for (LONG capacity = 0; capacity <= need; capacity += capacity < 16 || capacity > need - 16 ? 1 : 13) {
        std::vector<char> slot(size_t(capacity) + 64, '\xA5');
        const LONG n = pjl_BuildJobAttributes(p->dddMain, p->dddChained, &walk.job, slot.data(),
                                              DWORD(capacity));
        if (capacity < need) {
            EXPECT_LT(n, 0) << capacity;
        } else {
            EXPECT_EQ(n, need);
            EXPECT_EQ(std::string(slot.data(), size_t(n)), full);
        }
        for (size_t i = size_t(capacity); i < slot.size(); ++i) {
            ASSERT_EQ(slot[i], '\xA5') << "capacity " << capacity << ", byte " << i;
        }
    }
    // Without a record, its settings, a data file or a text: nothing.
    char b[16];
    EXPECT_LT(pjl_BuildJobAttributes(p->dddMain, p->dddChained, nullptr, b, sizeof b), 0);
    EXPECT_LT(pjl_BuildJobAttributes(nullptr, nullptr, &walk.job, b, sizeof b), 0);
    EXPECT_LT(pjl_BuildJobAttributes(p->dddMain, p->dddChained, &walk.job, nullptr, 64), 0);
    PJLJOBATTRCTX empty{};
    EXPECT_LT(pjl_BuildJobAttributes(p->dddMain, p->dddChained, &empty, b, sizeof b), 0);
    EXPECT_EQ(pjl_GetHeaderSize(nullptr, nullptr), -140);
    CloseJob(p);
}

// The model's slot holds the header of its longest document name (260
// characters of three UTF-8 bytes each) with every line the settings can
// add, the length word besides.
TEST_P(WalkTest, TheSlotHoldsTheLongestHeader) {
    std::u16string longest(260, u'\u65e5');
    Outputs o = JobOutputs()[1];
    o.items.push_back({335, 1});
    o.document = longest;
    PDEV* p = Open(o);
    ASSERT_NE(p, nullptr);
    const LONG width = pjl_GetHeaderSize(p->dddMain, p->dddChained);
    ASSERT_GT(width, 4);
    PdevWalk walk(p);
    std::string slot(size_t(width), '\0');
    const LONG n = pjl_BuildJobAttributes(p->dddMain, p->dddChained, &walk.job, slot.data() + 4,
                                          DWORD(width - 4));
    ASSERT_GT(n, 0);
    EXPECT_NE(slot.find("DNAME="), std::string::npos);
    // The job's own header is the same text.
    ASSERT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    EXPECT_EQ(Header(p), slot.substr(4, size_t(n)));
    CloseJob(p);
}

// The document monitor's id goes into FuncID 8201's value only for a job
// the monitor registered.
TEST_P(WalkTest, TheMonitorIdOnlyForARegisteredJob) {
    PDEV* p = Open(JobOutputs()[0]);
    ASSERT_NE(p, nullptr);
    PdevWalk walk(p);
    auto value = [&] {
        char buffer[128] = {};
        PJLTEXT t{buffer, sizeof buffer, 0};
        EXPECT_GE(pjl_FormatAttr(&walk.ctx, u"ID=", 8201, &t), 0);
        return std::string(buffer, t.length);
    };
    std::memset(walk.job.monitorId, 'x', sizeof walk.job.monitorId); // no terminator
    walk.job.monitorFlag = 0;
    EXPECT_EQ(value(), "");
    walk.job.monitorFlag = 1;
    EXPECT_EQ(value(), "ID=" + std::string(64, 'x'));
    std::strcpy(reinterpret_cast<char*>(walk.job.monitorId), "QJV-7");
    EXPECT_EQ(value(), "ID=QJV-7");
    CloseJob(p);
}

INSTANTIATE_TEST_SUITE_P(Models, WalkTest,
                         ::testing::Values("TQ-X8050", "variants/fax-device", "variants/fax-encoded",
                                           "variants/manual-duplex", "variants/job-language",
                                           "variants/booklet-extra"),
                         ModelName);

} // namespace
} // namespace vast::testing
