// The job's settings handed to the graphics library, checked on a context
// the test fills, with the test's escape hook playing the graphics library
// on a memory DC: which escapes go, in which order, with which sizes and
// bytes; and what is built beside them (the page record, the document
// monitor's ids, the companion's command line, the annotation texts).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../graphics/tests/olqlib/olqlib.h"
#include "../../graphics/tests/qjvlib/qjv_double.h"
#include "common/ddd/ddd_services.h"
#include "common/io/drvesc.h"
#include "common/services/loc.h"
#include "common/services/res.h"
#include "fax_list.h"
#include "pjl_attr.h"
#include "olq.h"
#undef OLQ_JOBINFO_SIZE
#include "qjv.h"
#include "ui/docevent/docev.h"
#include "ui/margins/margins.h"
#include "ui/util/util.h"
#include "vast/bytes.h"
#include "vast/gdi_host.h"
#include "vast/platform_testing_shell.h"

namespace {

using vast::testing::QjvDouble;

struct Sent {
    int escape;
    std::vector<BYTE> input;
    int outputSize;
};

// A send list of destinations named by `names`.
std::vector<BYTE> SendList(const std::vector<std::u16string>& names) {
    std::vector<BYTE> b(FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * names.size(), 0);
    const auto put = [&](size_t at, const std::u16string& t) {
        for (size_t i = 0; i < t.size(); ++i) {
            vast::store_le16(b.data() + at + 2 * i, t[i]);
        }
    };
    put(0, u"DFAX001");
    vast::store_le16(b.data() + FAXLIST_COUNT, WORD(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t e = FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * i;
        put(e + FAXENTRY_ADDRESS, u"0123456" + std::u16string(1, char16_t(u'0' + i)));
        put(e + FAXENTRY_NAME1, names[i]);
    }
    return b;
}

class DocevSend : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        dc_ = CreateCompatibleDC(nullptr);
        ASSERT_NE(dc_, nullptr);
        vast::gdi::SetEscapeHook([this](HDC, int escape, const BYTE* in, int inSize, BYTE* out,
                                        int outSize, int* answer) {
            sent_.push_back({escape, std::vector<BYTE>(in, in + (in ? inSize : 0)), outSize});
            *answer = failing_.count(escape) ? -1 : 1;
            if (escape == DRVESC_GETDEVMODE && out && outSize == int(sizeof dm_)) {
                std::memcpy(out, &dm_, sizeof dm_);
            } else if ((escape == DRVESC_ISFAXJOB || escape == DRVESC_GETJOBSTATE) && out &&
                       outSize >= 4) {
                vast::store_le32(out, escape == DRVESC_ISFAXJOB ? faxReply_ : jobState_);
            }
            return true;
        });
        context_ = std::make_unique<DOCEVENTCTX>();
        std::memset(context_.get(), 0, sizeof(DOCEVENTCTX));
        context_->printer = printer_;
        context_->uiFlag = 1;
        context_->devData = dd_;
    }
    void TearDown() override {
        vast::gdi::SetEscapeHook({});
        DOCEVENTCTX* c = context_.get();
        for (BYTE* p : {c->jobTextTable, c->monitorIds, c->faxList, c->markRecords,
                        c->olqSettings, c->olqData}) {
            if (p) {
                GlobalFree(p);
            }
        }
        DeleteDC(dc_);
        monitor_.Detach();
        vast::testing::SetUserName(u"User");
        vast::testing::SetComputerName(u"VASTPC");
        vast::testing::ClearLocaleOverrides();
        vast::testing::FreezeClock(false);
        vast::testing::ResetClock();
        SettingsTest::TearDown();
    }
    // Whether the document events' user name answers (it reads the
    // platform's user name).
    static bool UserNameReady() {
        WCHAR probe[64] = {};
        DWORD n = 64;
        return docev_GetUserName(probe, &n) != 0;
    }
    // Writes a number setting at its own type.
    void SetNumber(WORD id, DWORD value) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR old = 0;
        ASSERT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &old), ITEM_OK) << id;
        Set(id, type, value);
        context_->devData = dd_;
    }
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const Sent& s : sent_) {
            codes.push_back(s.escape);
        }
        return codes;
    }
    const Sent* Find(int escape) const {
        for (const Sent& s : sent_) {
            if (s.escape == escape) {
                return &s;
            }
        }
        return nullptr;
    }
    void GiveFaxList(const std::vector<std::u16string>& names) {
        const std::vector<BYTE> b = SendList(names);
        context_->faxList = static_cast<BYTE*>(GlobalAlloc(GPTR, b.size()));
        std::memcpy(context_->faxList, b.data(), b.size());
        context_->faxListSize = DWORD(b.size());
    }
    static BYTE* Blob(const std::vector<BYTE>& bytes) {
        auto* p = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes.size()));
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }

    HDC dc_ = nullptr;
    std::vector<Sent> sent_;
    std::set<int> failing_;
    DWORD faxReply_ = 0;
    DWORD jobState_ = 1;
    std::unique_ptr<DOCEVENTCTX> context_;
    QjvDouble monitor_;
};

// The whole set goes between DRVESC_LOCKSETTINGS 0 and 1, in its order and
// sizes; the optional setters join only with what they carry.
TEST_F(DocevSend, SettingsGoInOrderBetweenTheLock) {
    DOCEVENTCTX* c = context_.get();
    std::memcpy(c->documentName, u"Report", 14);
    ASSERT_EQ(docev_SendSettingsFor(c, dc_), 1);
    const std::vector<int> plain = {
        DRVESC_GETDEVMODE,    DRVESC_LOCKSETTINGS, DRVESC_SETREGION,      DRVESC_SETDOCNAME,
        DRVESC_SETDEVMODE,    DRVESC_SETDEVDATA,   DRVESC_SETANNOTATION,  DRVESC_SETRESTOREINFO,
        DRVESC_SETOLQJOBINFO, DRVESC_LOCKSETTINGS};
    EXPECT_EQ(Codes(), plain);
    const std::vector<std::pair<int, size_t>> sizes = {
        {DRVESC_SETREGION, 2},        {DRVESC_SETDOCNAME, 522},   {DRVESC_SETDEVMODE, 5552},
        {DRVESC_SETDEVDATA, 5432},    {DRVESC_SETANNOTATION, 768}, {DRVESC_SETRESTOREINFO, 12},
        {DRVESC_SETOLQJOBINFO, 2112}};
    for (const auto& [code, size] : sizes) {
        ASSERT_NE(Find(code), nullptr) << std::hex << code;
        EXPECT_EQ(Find(code)->input.size(), size) << std::hex << code;
    }
    EXPECT_EQ(sent_[0].outputSize, 5552);
    EXPECT_EQ(sent_[1].input, std::vector<BYTE>({0, 0}));
    EXPECT_EQ(sent_.back().input, std::vector<BYTE>({1, 0}));
    EXPECT_EQ(std::memcmp(Find(DRVESC_SETDOCNAME)->input.data(), u"Report", 14), 0);
    // The region: the country's class when the model's switch is on, else 2.
    const bool regionSwitch = (ddd_GetNumber(set_->main, 26, 4, 0) & 0x400000) != 0;
    EXPECT_EQ(vast::load_le16(Find(DRVESC_SETREGION)->input.data()),
              WORD(loc_IsInchRegion(regionSwitch ? 1 : 0)));

    // Everything a job can carry: the accepted warning, a fax list, the
    // marking settings, data, state and mark records.
    sent_.clear();
    c->networkWarning = 1;
    c->faxJob = 1;
    GiveFaxList({u"Ann"});
    c->olqEnabled = 1;
    c->olqOutputs = 2;
    c->olqSettings = Blob({1, 2, 3});
    c->olqSettingsSize = 3;
    c->olqData = Blob({4, 5});
    c->olqDataSize = 2;
    c->markRecords = Blob(std::vector<BYTE>(2 * MARK_RECORD_SIZE, 7));
    c->markRecordsSize = 2 * MARK_RECORD_SIZE;
    ASSERT_EQ(docev_SendSettingsFor(c, dc_), 1);
    const std::vector<int> full = {
        DRVESC_GETDEVMODE,     DRVESC_LOCKSETTINGS,  DRVESC_SETREGION,      DRVESC_SETDOCNAME,
        DRVESC_SETDEVMODE,     DRVESC_SETDEVDATA,    DRVESC_SETANNOTATION,  DRVESC_SETRESTOREINFO,
        DRVESC_SETJOBOPTION,   DRVESC_SETFAXLIST,    DRVESC_SETOLQJOBINFO,  DRVESC_SETOLQSETTINGS,
        DRVESC_SETOLQDATA,     DRVESC_SETOLQSTATE,   DRVESC_SETOLQMARKS,    DRVESC_LOCKSETTINGS};
    EXPECT_EQ(Codes(), full);
    EXPECT_EQ(Find(DRVESC_SETJOBOPTION)->input, std::vector<BYTE>({1, 0, 0, 0}));
    // DRVESC_SETFAXLIST carries the list as it stands.
    EXPECT_EQ(Find(DRVESC_SETFAXLIST)->input,
              std::vector<BYTE>(c->faxList, c->faxList + c->faxListSize));
    EXPECT_EQ(Find(DRVESC_SETOLQSETTINGS)->input, std::vector<BYTE>({1, 2, 3}));
    EXPECT_EQ(Find(DRVESC_SETOLQDATA)->input, std::vector<BYTE>({4, 5}));
    EXPECT_EQ(Find(DRVESC_SETOLQSTATE)->input, std::vector<BYTE>({1, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(Find(DRVESC_SETOLQMARKS)->input.size(), 2u * MARK_RECORD_SIZE);
}

// A failed send fails the event but never stops the later ones; the lock
// is released at the end whatever failed.
TEST_F(DocevSend, AFailedSendLeavesTheRestGoing) {
    for (int code : {DRVESC_LOCKSETTINGS, DRVESC_SETDOCNAME, DRVESC_SETDEVMODE,
                     DRVESC_SETOLQJOBINFO}) {
        SCOPED_TRACE(code);
        sent_.clear();
        failing_ = {code};
        EXPECT_EQ(docev_SendSettingsFor(context_.get(), dc_), -1);
        EXPECT_EQ(sent_.size(), 10u);
        EXPECT_EQ(sent_.back().escape, DRVESC_LOCKSETTINGS);
        EXPECT_EQ(sent_.back().input, std::vector<BYTE>({1, 0}));
    }
    // A fax job without a list: the empty send fails the event.
    sent_.clear();
    failing_.clear();
    context_->faxJob = 1;
    vast::gdi::SetEscapeHook([this](HDC, int escape, const BYTE* in, int inSize, BYTE*, int,
                                    int* answer) {
        sent_.push_back({escape, std::vector<BYTE>(in, in + (in ? inSize : 0)), 0});
        *answer = escape == DRVESC_SETFAXLIST && inSize == 0 ? 0 : 1;
        return true;
    });
    EXPECT_EQ(docev_SendSettingsFor(context_.get(), dc_), -1);
    EXPECT_NE(Find(DRVESC_SETFAXLIST), nullptr);
    EXPECT_EQ(sent_.back().escape, DRVESC_LOCKSETTINGS);
}

// Without a STARTDOC of ours on the DC nothing is sent at RESETDCPOST, and
// the job state is not asked at STARTDOCPOST.
TEST_F(DocevSend, AJobWithoutStartDocSendsNothing) {
    context_->uiFlag = 0;
    EXPECT_EQ(docev_SendSettingsFor(context_.get(), dc_), 1);
    EXPECT_EQ(docev_CheckNetworkWarningFor(context_.get(), dc_), -1);
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(docev_SendSettingsFor(nullptr, dc_), -1);
    EXPECT_EQ(docev_CheckNetworkWarningFor(nullptr, dc_), -1);
}

// The page record: a paper the printer's forms do not match goes as
// {256, 46 x 4}; a matched one takes its stored margins, put as the
// graphics library reads them ({left, top, right, bottom}), read in
// portrait whatever the orientation.
TEST_F(DocevSend, PageRecordAtStartPage) {
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC shown = {{10, 20, 30, 40}}; // top, bottom, right, left in portrait
    ASSERT_EQ(margin_SetInArray(9, &shown, array, 1), MARGIN_OK);
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    margin_FreeArray(array);
    SetNumber(463, 0);
    struct Case {
        DWORD paper;
        DWORD orientation;
        std::vector<WORD> record;
    };
    const Case cases[] = {
        {9, 1, {9, 40, 10, 30, 20}},
        {9, 2, {9, 40, 10, 30, 20}},
        {0x7ABC, 1, {256, 46, 46, 46, 46}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.paper);
        SCOPED_TRACE(k.orientation);
        SetNumber(7, k.orientation);
        std::memcpy(dm_.dm.dmPublic + 78, &k.paper, 2); // dmPaperSize
        sent_.clear();
        ASSERT_EQ(docev_OnStartPage(printer_, dc_), 1);
        ASSERT_EQ(sent_.size(), 2u);
        EXPECT_EQ(sent_[0].escape, DRVESC_GETDEVMODE);
        EXPECT_EQ(sent_[0].outputSize, 5552);
        EXPECT_EQ(sent_[1].escape, DRVESC_SETPAGEPARAMS);
        ASSERT_EQ(sent_[1].input.size(), 10u);
        std::vector<WORD> record;
        for (int i = 0; i < 5; ++i) {
            record.push_back(vast::load_le16(sent_[1].input.data() + 2 * i));
        }
        EXPECT_EQ(record, k.record);
    }
    // No devmode from the graphics library: nothing sent, -1.
    sent_.clear();
    failing_ = {DRVESC_GETDEVMODE};
    EXPECT_EQ(docev_OnStartPage(printer_, dc_), -1);
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_EQ(docev_OnStartPage(printer_, nullptr), -1);
    failing_ = {DRVESC_SETPAGEPARAMS};
    EXPECT_EQ(docev_OnStartPage(printer_, dc_), -1);
}

// The shared-printer warning: only for a started job on a printer both
// shared and on the network, with setting 336 at 1; Cancel fails the job.
TEST_F(DocevSend, SharedPrinterWarning) {
    vast::testing::PrinterFixture shared = Fixture(u"Vast Shared");
    shared.attributes = 0x40 | PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
    vast::testing::AddPrinter(shared);
    HANDLE sharedPrinter = OpenAs(u"Vast Shared", PRINTER_ALL_ACCESS);
    ASSERT_NE(sharedPrinter, nullptr);
    SetNumber(336, 1);
    std::memcpy(dm_.dm.dmPublic, u"Vast Shared", 24);
    context_->devmode = dm_;
    context_->printer = sharedPrinter;
    WCHAR text[260] = {};
    LoadStringW(ui_GetResourceModule(), 3, text, 260);
    ASSERT_NE(text[0], 0);
    struct Case {
        HANDLE printer;
        DWORD state;
        int answer; // 0: no box
        int result;
    };
    const Case cases[] = {
        {sharedPrinter, 1, IDOK, 1},
        {sharedPrinter, 1, IDCANCEL, -1},
        {sharedPrinter, 0, 0, 1},
        {printer_, 1, 0, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.answer);
        vast::testing::ClearMessageBoxes();
        context_->printer = k.printer;
        context_->networkWarning = 0;
        jobState_ = k.state;
        if (k.answer) {
            vast::testing::PushMessageBoxAnswer(k.answer);
        }
        sent_.clear();
        EXPECT_EQ(docev_CheckNetworkWarningFor(context_.get(), dc_), k.result);
        ASSERT_EQ(sent_.size(), 1u);
        EXPECT_EQ(sent_[0].escape, DRVESC_GETJOBSTATE);
        EXPECT_EQ(context_->jobState, k.state);
        const auto boxes = vast::testing::MessageBoxTranscript();
        ASSERT_EQ(boxes.size(), k.answer ? 1u : 0u);
        EXPECT_EQ(context_->networkWarning, k.answer ? 1u : 0u);
        if (k.answer) {
            EXPECT_EQ(boxes[0].text, std::u16string(text));
            EXPECT_EQ(boxes[0].caption, u"Vast Shared");
            EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | MB_ICONWARNING));
        }
    }
    failing_ = {DRVESC_GETJOBSTATE};
    EXPECT_EQ(docev_CheckNetworkWarningFor(context_.get(), dc_), -1);
}

// The document monitor: a fax job registers one output per destination
// (setting 379 = 0) or one standing for them all with the destination
// count as its copy number; a marked job one per marked output, each with
// its mark record.
class DocevMonitor : public DocevSend {
  protected:
    void SetUp() override {
        DocevSend::SetUp();
        monitor_.Install(HostFile(""));
        monitor_.Attach();
        SetNumber(1333, 1);
        SetNumber(8201, 1);
        SetNumber(1321, 1);
    }
    int Count(const std::string& what) {
        const std::string log = monitor_.Log();
        int n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) {
            ++n;
        }
        return n;
    }
    std::vector<std::string> Ids() {
        std::vector<std::string> ids;
        const BYTE* b = context_->monitorIds;
        if (!b) {
            return ids;
        }
        for (WORD i = 0; i < vast::load_le16(b); ++i) {
            const char* id = reinterpret_cast<const char*>(b + 2 + MONITOR_ID_SIZE * i);
            ids.emplace_back(id, strnlen(id, MONITOR_ID_SIZE));
        }
        return ids;
    }
};

TEST_F(DocevMonitor, FaxOutputsByDestination) {
    context_->faxJob = 1;
    GiveFaxList({u"Ann", u"Bob", u"Cy"});
    SetNumber(380, 3);
    struct Case {
        DWORD each;
        size_t outputs;
    };
    for (const Case& k : {Case{0, 3}, Case{1, 1}}) {
        SCOPED_TRACE(k.each);
        SetNumber(379, k.each);
        context_->devmode = dm_;
        monitor_.Clear();
        ASSERT_EQ(docev_RunDocumentMonitorFor(context_.get()), 1);
        EXPECT_EQ(Ids(), std::vector<std::string>(k.outputs, "CLIENT01.JOB0001"));
        EXPECT_EQ(Count("CreateJobId"), int(k.outputs));
        EXPECT_EQ(Count("ExecTracel"), int(k.outputs));
        // The last record names its destination; one output for all of
        // them carries the others' count beside the first name.
        const std::vector<BYTE> jobs = monitor_.Jobs();
        ASSERT_GE(jobs.size(), size_t(QJV_JOB_SIZE));
        const std::string name(reinterpret_cast<const char*>(jobs.data()) + offsetof(QJVJOB, faxName));
        if (k.each == 0) {
            EXPECT_EQ(name, "Cy");
        } else {
            EXPECT_EQ(name.rfind("Ann", 0), 0u) << name;
            EXPECT_GT(name.size(), 3u) << name;
        }
    }
}

TEST_F(DocevMonitor, MarkedOutputsGetMarkRecords) {
    SetNumber(1339, 1);
    context_->devmode = dm_;
    context_->olqEnabled = 1;
    context_->olqOutputs = 2;
    monitor_.SetIds("CL", "J7");
    ASSERT_EQ(docev_RunDocumentMonitorFor(context_.get()), 1);
    EXPECT_EQ(Ids(), std::vector<std::string>(2, "CL.J7"));
    ASSERT_EQ(context_->markRecordsSize, 2u * MARK_RECORD_SIZE);
    for (DWORD i = 0; i < 2; ++i) {
        const BYTE* mark = context_->markRecords + MARK_RECORD_SIZE * i;
        EXPECT_EQ(vast::load_le32(mark), i + 1);
        EXPECT_STREQ(reinterpret_cast<const char*>(mark + 4), "CL.J7");
    }
    // The monitor failing to run leaves the job without ids or marks.
    monitor_.SetResult("ExecTracel", 0);
    EXPECT_EQ(docev_RunDocumentMonitorFor(context_.get()), -1);
    EXPECT_EQ(context_->monitorIds, nullptr);
    EXPECT_EQ(context_->markRecords, nullptr);
    EXPECT_EQ(context_->markRecordsSize, 0u);
}

TEST_F(DocevMonitor, NothingWithoutTheSettings) {
    SetNumber(1321, 0);
    context_->devmode = dm_;
    monitor_.Clear();
    EXPECT_EQ(docev_RunDocumentMonitorFor(context_.get()), 1);
    EXPECT_EQ(context_->monitorIds, nullptr);
    EXPECT_EQ(monitor_.Log(), "");
    EXPECT_EQ(docev_RunDocumentMonitorFor(nullptr), 1);
}

// The job text table of a fax job: one text per output, at most its slot's
// width less the length word, behind the 20-byte header with the address
// slots left 0.
class DocevFaxTexts : public DocevMonitor {
  protected:
    std::string Model() const override { return "variants/fax-device"; }
};

TEST_F(DocevFaxTexts, OneTextPerOutput) {
    ASSERT_GE(pjl_GetHeaderSize(set_->main, set_->chained), 0);
    context_->faxJob = 1;
    faxReply_ = 1;
    GiveFaxList({u"Ann", u"Bob", u"Cy"});
    SetNumber(380, 3);
    for (DWORD each : {0u, 1u}) {
        SCOPED_TRACE(each);
        SetNumber(379, each);
        context_->devmode = dm_;
        ASSERT_EQ(docev_RunDocumentMonitorFor(context_.get()), 1);
        ASSERT_EQ(docev_BuildAttributeTableFor(context_.get(), dc_), 1);
        const BYTE* t = context_->jobTextTable;
        ASSERT_NE(t, nullptr);
        const DWORD count = vast::load_le32(t), width = vast::load_le32(t + 4);
        EXPECT_EQ(count, each == 0 ? 3u : 1u);
        for (int slot = 0; slot < 3; ++slot) {
            EXPECT_EQ(vast::load_le32(t + 8 + 4 * slot), 0u);
        }
        for (DWORD i = 0; i < count; ++i) {
            const BYTE* text = t + JOBTEXT_HEADER_SIZE + size_t(width) * i;
            EXPECT_GT(vast::load_le32(text), 0u);
            EXPECT_LE(vast::load_le32(text), width - 4);
            // Each output's text names its own destinations.
            const std::string lines(reinterpret_cast<const char*>(text) + 4,
                                    vast::load_le32(text));
            for (int d = 0; d < 3; ++d) {
                const bool own = each != 0 || DWORD(d) == i;
                EXPECT_EQ(lines.find("@FANU=0123456" + std::to_string(d)) != std::string::npos,
                          own)
                    << lines;
            }
        }
        sent_.clear();
        ASSERT_EQ(docev_SendSettingsFor(context_.get(), dc_), 1);
        ASSERT_NE(Find(DRVESC_SETJOBTEXTTABLE), nullptr);
        EXPECT_EQ(Find(DRVESC_SETJOBTEXTTABLE)->input.size(),
                  size_t(docev_JobTextTableSize(width, count)));
    }
}

// The companion program: its path is the application name and stands
// quoted at the start of the command line; it is not waited for, and a
// program that does not start leaves the job going.
class DocevCompanion : public DocevSend {
  protected:
    std::string Model() const override { return "variants/docevent"; }
};

TEST_F(DocevCompanion, StartsWithItsPathQuoted) {
    SetNumber(1296, 0);
    const BYTE tray[2] = {7, 0};
    std::memcpy(reinterpret_cast<BYTE*>(&dm_) + 302, tray, 2);
    const SHORT duplex = 2;
    std::memcpy(reinterpret_cast<BYTE*>(&dm_) + 94, &duplex, 2);
    vast::testing::CreateProcessCalls(); // (the record starts with this test)
    const size_t before = vast::testing::CreateProcessCalls().size();
    ASSERT_EQ(docev_StartJobHelperFor(context_.get(), dc_, 42), 1);
    auto calls = vast::testing::CreateProcessCalls();
    ASSERT_EQ(calls.size(), before + 1);
    const auto& call = calls.back();
    EXPECT_EQ(call.application, u"C:\\drv\\VASTJOBH.EXE");
    EXPECT_EQ(call.commandLine,
              u"\"C:\\drv\\VASTJOBH.EXE\" /ID:42 /LOCALE:1033 /TRAY:7 /PNAME:\"Vast Color\" "
              u"/DUPLEX:2");
    EXPECT_FALSE(call.inheritHandles);
    EXPECT_EQ(call.creationFlags, 0u);
    EXPECT_TRUE(call.directory.empty());
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].escape, DRVESC_GETDEVMODE);

    // A program that does not start is not the job's failure.
    vast::testing::SetCreateProcessError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(docev_StartJobHelperFor(context_.get(), dc_, 43), 1);
    vast::testing::SetCreateProcessError(0);
    EXPECT_EQ(vast::testing::CreateProcessCalls().size(), before + 2);
    // Without the job's devmode nothing starts.
    failing_ = {DRVESC_GETDEVMODE};
    EXPECT_EQ(docev_StartJobHelperFor(context_.get(), dc_, 44), -1);
    EXPECT_EQ(vast::testing::CreateProcessCalls().size(), before + 2);
}

// The arguments a program's start-up code makes of a command line, by the
// documented rules of CommandLineToArgvW: white space splits outside
// quotes; 2n backslashes before a quote give n and the quote toggles
// quoting, 2n + 1 give n and a literal quote; other backslashes stand as
// they are; "" inside quotes gives a literal quote.
std::vector<std::u16string> SplitCommandLine(const std::u16string& line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::u16string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++slashes, ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                arg.append(slashes / 2, u'\\');
                if (slashes % 2) {
                    arg += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg += u'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, u'\\');
                if (slashes == 0 && i < line.size()) {
                    arg += line[i++];
                }
            }
        }
        args.push_back(arg);
    }
    return args;
}

// Whatever the printer is called, the companion gets its six arguments and
// the name whole as the value of /PNAME.
TEST_F(DocevCompanion, ThePrinterNameIsOneArgument) {
    SetNumber(1296, 0);
    for (const std::u16string name :
         {u"Vast X8050", u"Vast \"X8050\" /ID:7", u"Vast\\ \"", u"  two  spaces \\", u"Vast\"\""}) {
        vast::testing::AddPrinter(Fixture(name));
        HANDLE printer = OpenAs(name, PRINTER_ALL_ACCESS);
        ASSERT_NE(printer, nullptr);
        context_->printer = printer;
        const size_t before = vast::testing::CreateProcessCalls().size();
        ASSERT_EQ(docev_StartJobHelperFor(context_.get(), dc_, 42), 1);
        const auto calls = vast::testing::CreateProcessCalls();
        ASSERT_EQ(calls.size(), before + 1);
        const std::vector<std::u16string> args = SplitCommandLine(calls.back().commandLine);
        ASSERT_EQ(args.size(), 6u) << std::string(name.begin(), name.end());
        EXPECT_EQ(args[0], u"C:\\drv\\VASTJOBH.EXE");
        EXPECT_EQ(args[1], u"/ID:42");
        EXPECT_EQ(args[4], u"/PNAME:" + name);
        EXPECT_EQ(args[5].substr(0, 8), u"/DUPLEX:");
        ClosePrinter(printer);
    }
    context_->printer = printer_;
}

// Through GDI and the loaded library, the real graphics library answering:
// the companion starts once per STARTDOCPOST, and a companion that does
// not start leaves the job going; a DC without a document of ours sends
// nothing at RESETDCPOST.
TEST_F(DocevCompanion, OncePerStartDocPostThroughGdi) {
    vast::gdi::SetEscapeHook({});
    vast::gdi::ClearEscapes();
    vast::gdi::RecordEscapes(true);
    HDC dc = CreateDCW(nullptr, kPrinter, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DEVMODEW* reset = reinterpret_cast<DEVMODEW*>(&dm_);
    EXPECT_NE(ResetDCW(dc, reset), nullptr);
    for (const auto& e : vast::gdi::Escapes()) {
        EXPECT_EQ(e.escape, 0) << std::hex << e.escape;
    }
    const size_t before = vast::testing::CreateProcessCalls().size();
    const std::u16string name = u"companion";
    DOCINFOW info = {sizeof info, name.c_str(), nullptr, nullptr, 0};
    vast::testing::SetCreateProcessError(ERROR_FILE_NOT_FOUND);
    EXPECT_GT(StartDocW(dc, &info), 0);
    vast::testing::SetCreateProcessError(0);
    EXPECT_EQ(vast::testing::CreateProcessCalls().size(), before + 1);
    // The settings went between the lock and its release.
    std::vector<int> locks;
    for (const auto& e : vast::gdi::Escapes()) {
        if (e.escape == DRVESC_LOCKSETTINGS) {
            locks.push_back(e.input.at(0));
        }
        if (e.escape == DRVESC_SETDEVMODE || e.escape == DRVESC_SETANNOTATION) {
            EXPECT_GT(e.answer, 0) << std::hex << e.escape;
        }
    }
    EXPECT_EQ(locks, std::vector<int>({0, 1}));
    EndDoc(dc);
    EXPECT_GT(StartDocW(dc, &info), 0);
    EXPECT_EQ(vast::testing::CreateProcessCalls().size(), before + 2);
    EndDoc(dc);
    DeleteDC(dc);
    vast::gdi::RecordEscapes(false);
    vast::gdi::ClearEscapes();
}

TEST_F(DocevSend, NoCompanionNamedNothingStarts) {
    const size_t before = vast::testing::CreateProcessCalls().size();
    EXPECT_EQ(docev_StartJobHelperFor(context_.get(), dc_, 42), 1);
    EXPECT_EQ(vast::testing::CreateProcessCalls().size(), before);
}


// The annotation texts.
class DocevAnnotation : public DocevSend {
  protected:
    std::u16string Text(size_t offset) const {
        return std::u16string(reinterpret_cast<const char16_t*>(record_ + offset));
    }
    BYTE record_[ANNOTATION_INFO_SIZE] = {};
};

TEST_F(DocevAnnotation, DateOrderFromTheLocale) {
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 7;
    t.wHour = 9;
    t.wMinute = 5;
    ASSERT_TRUE(vast::testing::SetClockTime(t));
    vast::testing::FreezeClock(true);
    SetNumber(1300, 1);
    SetNumber(1301, 1);
    struct Case {
        const char16_t* order;
        bool fails;
        const char16_t* date;
    };
    const Case cases[] = {
        {u"0", false, u"03/07/2026"}, // 5179: month, day, year
        {u"1", false, u"07/03/2026"}, // 5180: day, month, year
        {u"2", false, u"2026/03/07"}, // 5181
        {u"7", false, u"2026/03/07"}, // anything else: 5181
        {u"0", true, u"2026/03/07"},  // unreadable: 5181
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.order, k.order + 1));
        vast::testing::SetLocaleInfo(0x0409, LOCALE_IDATE, k.order, k.fails);
        std::memset(record_, 0xCC, sizeof record_);
        ASSERT_EQ(docev_BuildAnnotation(&dm_, u"Doc", set_, record_), 1);
        EXPECT_EQ(Text(ANN_DATE_OFFSET), k.date);
        EXPECT_EQ(Text(ANN_TIME_OFFSET), u"09:05");
        EXPECT_EQ(vast::load_le32(record_), 1u);
    }
}

TEST_F(DocevAnnotation, TextsAskedForAndNot) {
    SetNumber(1298, 1);
    std::memset(record_, 0xCC, sizeof record_);
    ASSERT_EQ(docev_BuildAnnotation(&dm_, u"Quarterly", set_, record_), 1);
    EXPECT_EQ(vast::load_le32(record_), 1u);
    EXPECT_EQ(Text(ANN_DOC_OFFSET), u"Quarterly");
    for (size_t offset : {ANN_USER_OFFSET, ANN_HOST_OFFSET, ANN_DATE_OFFSET, ANN_TIME_OFFSET}) {
        EXPECT_EQ(Text(offset), u"") << offset;
    }
    // A document name past 260 characters is cut there.
    const std::u16string longName(300, u'd');
    ASSERT_EQ(docev_BuildAnnotation(&dm_, longName.c_str(), set_, record_), 1);
    EXPECT_EQ(Text(ANN_DOC_OFFSET), longName.substr(0, 260));
    // Nothing asked for: the first word says so.
    SetNumber(1298, 0);
    ASSERT_EQ(docev_BuildAnnotation(&dm_, u"Quarterly", set_, record_), 1);
    EXPECT_EQ(vast::load_le32(record_), 0u);
    EXPECT_EQ(Text(ANN_DOC_OFFSET), u"");
}

TEST_F(DocevAnnotation, HostIsUserAndComputerCut) {
    vast::testing::SetUserName(u"margaret.hamilton");
    vast::testing::SetComputerName(u"APOLLOGUIDANCE1");
    ASSERT_TRUE(UserNameReady());
    SetNumber(1297, 1);
    ASSERT_EQ(docev_BuildAnnotation(&dm_, u"Doc", set_, record_), 1);
    EXPECT_EQ(Text(ANN_HOST_OFFSET), std::u16string(u"margaret.hamilton\\APOLLOGUIDANCE1").substr(0, 31));
    SetNumber(1296, 1);
    ASSERT_EQ(docev_BuildAnnotation(&dm_, u"Doc", set_, record_), 1);
    EXPECT_EQ(Text(ANN_USER_OFFSET), u"margaret.hamilton");
}

class DocevAnnotationUserOnly : public DocevAnnotation {
  protected:
    std::string Model() const override { return "variants/docevent"; }
};

TEST_F(DocevAnnotationUserOnly, HostIsTheUserAlone) {
    ASSERT_TRUE(ddd_HasCapability(set_, 0x2000000));
    vast::testing::SetUserName(u"margaret");
    ASSERT_TRUE(UserNameReady());
    SetNumber(1297, 1);
    ASSERT_EQ(docev_BuildAnnotation(&dm_, u"Doc", set_, record_), 1);
    EXPECT_EQ(Text(ANN_HOST_OFFSET), u"margaret");
}

// The job's origin for the secure-marking library.
TEST_F(DocevSend, JobOrigin) {
    vast::testing::SetComputerName(u"DESK7");
    BYTE record[OLQ_JOBINFO_SIZE] = {};
    DOCINFOW info{};
    info.cbSize = sizeof info;
    info.lpszDocName = u"Minutes";
    const int answer = docev_BuildJobOrigin(printer_, &info, record);
    const auto* chars = reinterpret_cast<const char16_t*>(record);
    EXPECT_EQ(std::u16string(chars + OLQJI_COMPUTER_CHARS), u"DESK7");
    EXPECT_EQ(std::u16string(chars + OLQJI_DOCUMENT_CHARS), u"Minutes");
    EXPECT_EQ(std::u16string(chars + OLQJI_PRINTER_CHARS), u"Vast Color");
    ASSERT_TRUE(UserNameReady());
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(std::u16string(chars + OLQJI_USER_CHARS), u"User");
}

// A document name one short of the fields it is copied into, at their
// 260 characters, one and 40 past: the annotation's field and the job
// origin's keep the first 260 characters and end in their zero, and the
// fields after them (the page number, the user's name) stay whole.
TEST_F(DocevAnnotation, DocumentNamesFillTheirFieldsAndNoMore) {
    SetNumber(1298, 1);
    vast::testing::SetComputerName(u"DESK7");
    ASSERT_TRUE(UserNameReady());
    for (size_t n : {255, 256, 259, 260, 261, 300}) {
        SCOPED_TRACE(std::to_string(n) + " characters");
        std::u16string name(n, u'd');
        for (size_t i = 0; i < n; i += 9) {
            name[i] = char16_t(u'A' + i % 26);
        }
        const std::u16string kept = name.substr(0, 260);
        std::memset(record_, 0xCC, sizeof record_);
        ASSERT_EQ(docev_BuildAnnotation(&dm_, name.c_str(), set_, record_), 1);
        EXPECT_EQ(Text(ANN_DOC_OFFSET), kept);
        EXPECT_EQ(vast::load_le16(record_ + ANN_PAGE_OFFSET), 0xCCCC);

        BYTE origin[OLQ_JOBINFO_SIZE];
        std::memset(origin, 0xCC, sizeof origin);
        DOCINFOW info{};
        info.cbSize = sizeof info;
        info.lpszDocName = name.c_str();
        ASSERT_EQ(docev_BuildJobOrigin(printer_, &info, origin), 1);
        const auto* chars = reinterpret_cast<const char16_t*>(origin);
        EXPECT_EQ(std::u16string(chars + OLQJI_DOCUMENT_CHARS), kept);
        EXPECT_EQ(std::u16string(chars + OLQJI_USER_CHARS), u"User");
        EXPECT_EQ(std::u16string(chars + OLQJI_COMPUTER_CHARS), u"DESK7");
    }
}

// The marking settings applied to the secure-marking library: the state
// takes its enabled answer and number of outputs; a printer it does not
// list leaves the state cleared; a library failure answers 0.
class DocevMarking : public DocevSend {
  protected:
    std::string Model() const override { return "variants/docevent"; }
    void SetUp() override {
        DocevSend::SetUp();
        // The resource language the library is handed.
        HMODULE resources = res_GetModule();
        ASSERT_NE(resources, nullptr);
        ASSERT_TRUE(vast::testing::SetModuleStrings(
            resources, vast::testing::ReadHostFile(HostFile("c/drv/vastres.vrb.strings")) + "\n17=1041\n"));
        namespace fs = std::filesystem;
        const fs::path folder = HostFile("c/program files/ombrel");
        fs::create_directories(folder);
        for (const char* name : {"libolqtest.so", "OLQTEST.DLL"}) {
            fs::create_symlink(fs::path(vast::testing::LibraryDir()) / "libolqtest.so",
                               folder / name);
        }
        const std::u16string path = kLibrary;
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY u"\\" OLQ_PRINTERS, 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const std::u16string listed = u"\"QK Marker 5\"";
        ASSERT_EQ(RegSetValueExW(key, u"TYPE_1", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(listed.c_str()),
                                 DWORD((listed.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY, 0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, OLQ_PATH_VALUE, 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(path.c_str()),
                                 DWORD((path.size() + 1) * 2)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        control_ = LoadLibraryW(kLibrary);
        ASSERT_NE(control_, nullptr);
    }
    void TearDown() override {
        if (control_) {
            FreeLibrary(control_);
        }
        DocevSend::TearDown();
    }
    void Script(const OLQTEST_SCRIPT& script) {
        reinterpret_cast<PFN_OLQTEST_SCRIPT>(GetProcAddress(control_, "OLQTEST_Script"))(&script);
    }
    std::string Calls() {
        return reinterpret_cast<PFN_OLQTEST_LOG>(GetProcAddress(control_, "OLQTEST_Log"))();
    }
    static constexpr const char16_t* kLibrary = u"C:\\Program Files\\Ombrel\\OLQTEST.DLL";
    HMODULE control_ = nullptr;
};

TEST_F(DocevMarking, StateFromTheLibrary) {
    const BYTE settings[4] = {9, 8, 7, 6};
    OLQTEST_SCRIPT script;
    script.outputs = 3;
    Script(script);
    DWORD state[2] = {0, 0};
    ASSERT_EQ(docev_ApplyOlqSettings(set_->main, u"Vast Color", u"QK Marker 5", 4, settings, state),
              1);
    EXPECT_EQ(state[0], 1u);
    EXPECT_EQ(state[1], 3u);
    const std::string calls = Calls();
    EXPECT_EQ(calls.rfind("Create(Vast Color|QK Marker 5|", 0), 0u) << calls;
    EXPECT_NE(calls.find("SetSettings(09080706|4|"), std::string::npos) << calls;
    EXPECT_NE(calls.find("Release"), std::string::npos) << calls;

    struct Case {
        const char* what;
        OLQTEST_SCRIPT script;
        const char16_t* model;
        int result;
    };
    OLQTEST_SCRIPT refused;
    refused.settings = 0;
    OLQTEST_SCRIPT noHandle;
    noHandle.handle = 0;
    const Case cases[] = {
        {"settings refused", refused, u"QK Marker 5", 0},
        {"no handle", noHandle, u"QK Marker 5", 0},
        {"model not listed", {}, u"Other Model", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Script(k.script);
        DWORD cleared[2] = {0, 0};
        EXPECT_EQ(docev_ApplyOlqSettings(set_->main, u"Vast Color", k.model, 4, settings, cleared),
                  k.result);
        EXPECT_EQ(cleared[0], 0u);
        EXPECT_EQ(cleared[1], 0u);
    }
}

} // namespace
