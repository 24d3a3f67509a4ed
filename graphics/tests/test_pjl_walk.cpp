// The PJL job header of every model of the build (the shipped one, the test
// models and the data file generator's variants) held against the recorded
// headers in graphics/tests/data/pjl_headers/: a set of job settings per
// model, a fax job of three destinations on the fax models, with a fixed
// clock and user. VAST_WRITE_GOLDEN=1 writes the records instead.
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
#include "graphics/layout/lay.h"
#include "graphics/pjl/pjl.h"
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
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string n = info.param;
                             for (char& ch : n) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return n;
                         });

} // namespace
} // namespace vast::testing
