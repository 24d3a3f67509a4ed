// The document monitor client against the tests' monitor library
// (graphics/tests/qjvlib), set up in the sandbox's registry as the
// monitor's own set-up leaves it: the calls and their order through a job,
// the records the monitor receives read byte by byte where their offset
// fields place them, and every way the job stays unregistered (no program
// file, a library lacking an entry point, ids or texts too long for their
// fields), the owner of a job spooled as SYSTEM and the end step's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/services/res.h"
#include "engine_fixture.h"
#include "graphics/fax/fax.h"
#include "fax_list.h"
#include "qjv.h"
#include "qjvlib/qjv_double.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

// A text field of a record: the text up to its terminator; the rest of the
// field must be zero.
std::string Field(const std::vector<BYTE>& b, size_t offset, size_t width) {
    if (b.size() < offset + width) {
        ADD_FAILURE() << "record of " << b.size() << " bytes has no field at " << offset;
        return "<missing>";
    }
    const char* at = reinterpret_cast<const char*>(b.data() + offset);
    const size_t n = strnlen(at, width);
    for (size_t i = n; i < width; ++i) {
        if (at[i] != 0) {
            ADD_FAILURE() << "field at " << offset << " not zero-filled at byte " << i;
            break;
        }
    }
    return std::string(at, n);
}
DWORD Word(const std::vector<BYTE>& b, size_t offset) {
    return b.size() >= offset + 4 ? vast::load_le32(b.data() + offset) : 0xDEADBEEF;
}
std::string LastLine(std::string log) {
    if (!log.empty() && log.back() == '\n') {
        log.pop_back();
    }
    const size_t at = log.rfind('\n');
    return at == std::string::npos ? log : log.substr(at + 1);
}

// A send list of destinations {kind, address, name}.
struct Destination {
    WORD kind;
    std::u16string address, name;
};
std::vector<BYTE> SendList(const std::vector<Destination>& ds) {
    std::vector<BYTE> b(FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * ds.size(), 0);
    const auto put = [&](size_t at, const std::u16string& t) {
        for (size_t i = 0; i < t.size(); ++i) {
            vast::store_le16(b.data() + at + 2 * i, t[i]);
        }
    };
    put(0, u"DFAX001");
    vast::store_le16(b.data() + FAXLIST_COUNT, WORD(ds.size()));
    for (size_t i = 0; i < ds.size(); ++i) {
        const size_t e = FAXLIST_HEADER_SIZE + FAXLIST_ENTRY_SIZE * i;
        vast::store_le16(b.data() + e + FAXENTRY_KIND, ds[i].kind);
        put(e + FAXENTRY_ADDRESS, ds[i].address);
        put(e + FAXENTRY_NAME1, ds[i].name);
    }
    return b;
}

class DocumentMonitor : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        SetUserName(u"alice");
    }
    void TearDown() override {
        if (list_) {
            fax_FreeSendList(list_);
        }
        monitor_.Detach();
        EngineTest::TearDown();
    }
    void Install(const std::string& variant = "qjvtest") {
        monitor_.Detach();
        monitor_.Install(HostFile(""), variant);
        monitor_.Attach();
    }
    // The request the job header builder makes for a PDEV's job.
    QJVREQUEST Request(PDEV* p, LPCWSTR document = u"Quarterly report") {
        QJVREQUEST r{};
        r.resources = res_GetModule();
        r.printer = printer_;
        r.dddMain = p->dddMain;
        r.dddChained = p->dddChained;
        r.devmode = &p->devmode;
        r.devData = p->devData;
        r.documentName = document;
        return r;
    }
    // Makes the request a fax job to destination `index` of the list.
    void Fax(QJVREQUEST* r, const std::vector<Destination>& ds, WORD index, WORD count) {
        if (list_) {
            fax_FreeSendList(list_);
        }
        const std::vector<BYTE> b = SendList(ds);
        list_ = fax_LoadSendList(nullptr, DWORD(b.size()), b.data(), nullptr);
        ASSERT_NE(list_, nullptr);
        r->faxJob = 1;
        r->faxList = list_;
        r->destination = index;
        r->destinations = count;
    }
    // Registers and closes again; the job text, or "-" when nothing was
    // registered.
    std::string Register(const QJVREQUEST& r) {
        char text[QJV_JOBTEXT_SIZE] = {};
        HANDLE h = qjv_RegisterJob(&r, text);
        if (!h) {
            EXPECT_EQ(text[0], 0);
            return "-";
        }
        EXPECT_EQ(qjv_EndTracel(h), QJV_DONE);
        return std::string(text, strnlen(text, sizeof text));
    }
    // Stops the clock at a known local time; the seconds since 1970 it reads.
    static DWORD StopClock(WORD hour, WORD minute) {
        SYSTEMTIME t{};
        t.wYear = 2026;
        t.wMonth = 12;
        t.wDay = 14;
        t.wHour = hour;
        t.wMinute = minute;
        EXPECT_TRUE(SetClockTime(t));
        FreezeClock(true);
        std::tm tm{};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 11;
        tm.tm_mday = 14;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        return DWORD(timegm(&tm));
    }

    QjvDouble monitor_;
    void* list_ = nullptr;
};

constexpr const char* kCheck = "InitializeTracel 0 -> #1\n"
                               "UnInitializeTracel #1\n";

TEST_F(DocumentMonitor, AJobIsRegisteredAtItsHeaderAndRunAtItsEnd) {
    struct Case {
        const char* variant;
        const char* dataCall;
    };
    const Case cases[] = {
        {"qjvtest", "SetQjmDataEx #2 size 600 jobs 1\n"},
        // Without the Ex call the older form goes.
        {"qjvtest_nodataex", "SetQjmData #2 count 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        Install(c.variant);
        PDEV* p = OpenRecorded();
        ASSERT_NE(p, nullptr);
        SetItem(p, 8201, 1);
        SetItem(p, 1321, 1);
        ASSERT_EQ(job_BuildJobText(p, TRUE, 0), 0);
        EXPECT_EQ(std::string(p->fax.monitorText), "CLIENT01.JOB0001");
        ASSERT_NE(p->fax.monitor, nullptr);
        EXPECT_EQ(monitor_.Log(), std::string(kCheck) +
                                      "InitializeTracel 0 -> #2\n"
                                      "CreateClientId #2\n"
                                      "CreateJobId #2\n" +
                                      c.dataCall);
        monitor_.Clear();
        // The document ends with its output closed: the monitor runs.
        ASSERT_EQ(job_EndDoc(p), 0);
        EXPECT_EQ(monitor_.Log(), "ExecTracel #2\n"
                                  "UnInitializeTracel #2\n");
        EXPECT_EQ(p->fax.monitor, nullptr);
        job_Cleanup(p);
        Disable(p);
    }
}

TEST_F(DocumentMonitor, AJobWithoutTheItemsIsNotRegistered) {
    Install();
    PDEV* p = OpenRecorded();
    ASSERT_NE(p, nullptr);
    SetItem(p, 8201, 1);
    SetItem(p, 1321, 0);
    ASSERT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    EXPECT_EQ(monitor_.Log(), "");
    EXPECT_EQ(p->fax.monitorText[0], 0);
    CloseJob(p);
}

TEST_F(DocumentMonitor, PrintJobRecordFieldByField) {
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    const DWORD now = StopClock(10, 0);
    SetItem(p, 320, 7);
    struct Case {
        DWORD jobType; // FuncID 334
        DWORD kind;
        WORD hour, minute;
        DWORD delay;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {1, 3, 0, 0, 0},
        {2, 4, 0, 0, 0},
        // Delayed print: the seconds until the time, tomorrow when it has
        // passed today.
        {4, 5, 11, 30, 5400},
        {4, 5, 9, 0, 82800},
        {4, 5, 10, 0, 86400},
        {9, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobType);
        SetItem(p, 334, c.jobType);
        SetItem(p, 451, c.hour);
        SetItem(p, 452, c.minute);
        monitor_.Clear();
        ASSERT_EQ(Register(Request(p)), "CLIENT01.JOB0001");
        const std::vector<BYTE> d = monitor_.Head();
        ASSERT_EQ(d.size(), size_t(QJV_DATA_SIZE));
        EXPECT_EQ(Word(d, 0), 600u);
        EXPECT_EQ(Word(d, 4), 1u);
        EXPECT_EQ(Word(d, 8), 3u);
        EXPECT_EQ(Word(d, 12), 11u);
        EXPECT_EQ(Field(d, 16, 260), "USB001");
        EXPECT_EQ(Field(d, 276, 256), "Vast Color");
        EXPECT_EQ(Field(d, 532, 64), "alice");
        // The job record lies right after the job data.
        EXPECT_EQ(Word(d, 596), 600u);
        const std::vector<BYTE> j = monitor_.Jobs();
        ASSERT_EQ(j.size(), size_t(QJV_JOB_SIZE));
        EXPECT_EQ(Word(j, 0), 812u);
        EXPECT_EQ(Word(j, 4), c.kind);
        EXPECT_EQ(Word(j, 8), now);
        EXPECT_EQ(Field(j, 12, 260), "USB001");
        EXPECT_EQ(Field(j, 272, 64), "CLIENT01.JOB0001");
        EXPECT_EQ(Field(j, 336, 260), "Quarterly report");
        EXPECT_EQ(Field(j, 596, 32), "");
        EXPECT_EQ(Field(j, 628, 32), "");
        EXPECT_EQ(Word(j, 660), 7u);
        EXPECT_EQ(Word(j, 664), c.delay);
        EXPECT_EQ(Field(j, 668, 64), "");
        // The model names no option of FuncID 266: the text stays empty.
        EXPECT_EQ(Field(j, 732, 80), "");
    }
}

TEST_F(DocumentMonitor, FileJobAndStoredJobTexts) {
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    SetItem(p, 320, 2);
    SetItem(p, 336, 1);
    SetItemText(p, 338, u"C:\\out\\report.prn");
    // A file job wins over the job type.
    SetItem(p, 334, 1);
    ASSERT_EQ(Register(Request(p)), "CLIENT01.JOB0001");
    std::vector<BYTE> j = monitor_.Jobs();
    EXPECT_EQ(Word(j, 4), 8u);
    EXPECT_EQ(Word(j, 660), 2u);
    EXPECT_EQ(Word(j, 664), 0u);
    EXPECT_EQ(Field(j, 732, 80), "C:\\out\\report.prn");
    EXPECT_EQ(Field(j, 596, 32), "");

    // Job type 3: the item's name (the model's "Box Number"), string 12
    // and the item's text.
    SetItem(p, 336, 0);
    SetItem(p, 334, 3);
    SetItemText(p, 435, u"Box 4");
    ASSERT_EQ(Register(Request(p)), "CLIENT01.JOB0001");
    j = monitor_.Jobs();
    EXPECT_EQ(Word(j, 4), 9u);
    EXPECT_EQ(Field(j, 732, 80), "Box Number: Box 4");
}

TEST_F(DocumentMonitor, DelayedFaxRecordInBothForms) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    const DWORD now = StopClock(8, 15);
    SetItem(p, 320, 7);
    SetItem(p, 1800, 1);
    const std::vector<Destination> ds = {{0, u"0312345678", u"Ann"},
                                         {0, u"0598765432", u"Tanaka Trading Company Ltd"},
                                         {1, u"b@c.example", u"Bo"}};
    for (const char* variant : {"qjvtest", "qjvtest_nodataex"}) {
        SCOPED_TRACE(variant);
        Install(variant);
        QJVREQUEST r = Request(p, u"Fax cover");
        Fax(&r, ds, 1, 3);
        ASSERT_EQ(Register(r), "CLIENT01.JOB0001");
        const std::vector<BYTE> d = monitor_.Head();
        const std::vector<BYTE> j = monitor_.Jobs();
        if (std::string(variant) == "qjvtest") {
            ASSERT_EQ(d.size(), size_t(QJV_DATA_SIZE));
            ASSERT_EQ(j.size(), size_t(QJV_JOB_SIZE));
            EXPECT_EQ(Word(d, 596), 600u);
            EXPECT_EQ(Word(j, 0), 812u);
            EXPECT_EQ(Word(j, 4), 6u);
            // A fax carries no value word and no delay.
            EXPECT_EQ(Word(j, 660), 0u);
            EXPECT_EQ(Word(j, 664), 0u);
            EXPECT_EQ(Field(j, 732, 80), "");
        } else {
            // The older form: count, 2 for the data's third word 3, its
            // fourth word, port and printer, the records' offset; records of
            // 660 bytes whose second word marks the delayed fax.
            ASSERT_EQ(d.size(), size_t(QJV_OLD_HEAD_SIZE));
            ASSERT_EQ(j.size(), size_t(QJV_OLD_JOB_SIZE));
            EXPECT_EQ(Word(d, 0), 1u);
            EXPECT_EQ(Word(d, 4), 2u);
            EXPECT_EQ(Word(d, 8), 11u);
            EXPECT_EQ(Field(d, 12, 260), "USB001");
            EXPECT_EQ(Field(d, 272, 256), "Vast Color");
            EXPECT_EQ(Word(d, 528), 532u);
            EXPECT_EQ(Word(j, 0), 660u);
            EXPECT_EQ(Word(j, 4), 1u);
        }
        EXPECT_EQ(Word(j, 8), now);
        EXPECT_EQ(Field(j, 12, 260), "USB001");
        EXPECT_EQ(Field(j, 272, 64), "CLIENT01.JOB0001");
        EXPECT_EQ(Field(j, 336, 260), "Fax cover");
        // A name of 25 bytes or more: 19 bytes and the short count text.
        EXPECT_EQ(Field(j, 596, 32), "Tanaka Trading Comp+2");
        EXPECT_EQ(Field(j, 628, 32), "0598765432 etc.");
    }
    // Sent now: kind 1, and 0 in the older records' second word.
    SetItem(p, 1800, 0);
    QJVREQUEST r = Request(p);
    Fax(&r, ds, 0, 3);
    ASSERT_EQ(Register(r), "CLIENT01.JOB0001");
    EXPECT_EQ(Word(monitor_.Jobs(), 4), 0u);
    Install("qjvtest");
    ASSERT_EQ(Register(r), "CLIENT01.JOB0001");
    EXPECT_EQ(Word(monitor_.Jobs(), 4), 1u);
    // A list sent as one job is registered as a print job.
    SetItem(p, 381, 1);
    SetItem(p, 334, 1);
    ASSERT_EQ(Register(r), "CLIENT01.JOB0001");
    EXPECT_EQ(Word(monitor_.Jobs(), 4), 3u);
    EXPECT_EQ(Field(monitor_.Jobs(), 596, 32), "");
}

TEST_F(DocumentMonitor, FaxNamesAndNumbersForSeveralDestinations) {
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    struct Case {
        Destination d;
        WORD count;
        const char* name;
        const char* number;
    };
    const std::u16string n31(31, u'7'), n28(28, u'7'), n29(29, u'7');
    const Case cases[] = {
        {{0, u"123", u"Ann"}, 1, "Ann", "123"},
        {{0, u"123", u"Ann"}, 3, "Ann and 2 more", "123 etc."},
        // 24 bytes keep the long text, 25 take the short one.
        {{0, u"1", u"ABCDEFGHIJKLMNOPQRSTUVWX"}, 2, "ABCDEFGHIJKLMNOPQRS and 1 more", "1 etc."},
        {{0, u"1", u"ABCDEFGHIJKLMNOPQRSTUVWXY"}, 2, "ABCDEFGHIJKLMNOPQRS+1", "1 etc."},
        // Alone, a name is cut to 31 bytes.
        {{0, u"1", std::u16string(40, u'N')}, 1, "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "1"},
        // An address entry gets its prefix; a long number is cut to 25
        // bytes and marked.
        {{1, u"a@b.example", u"Bo"}, 1, "Bo", "Mail:a@b.example"},
        {{0, n28, u"Bo"}, 2, "Bo and 1 more", "7777777777777777777777777777 etc."},
        {{0, n29, u"Bo"}, 2, "Bo and 1 more", "7777777777777777777777777..."},
        {{0, n31, u"Bo"}, 1, "Bo", "7777777777777777777777777777777"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJVREQUEST r = Request(p);
        Fax(&r, {c.d, c.d}, 1, c.count);
        const std::string text = Register(r);
        const bool fits = std::strlen(c.name) < 32 && std::strlen(c.number) < 32;
        if (!fits) {
            // Too long for the 32-byte fields: nothing is registered.
            EXPECT_EQ(text, "-");
            continue;
        }
        ASSERT_EQ(text, "CLIENT01.JOB0001");
        EXPECT_EQ(Field(monitor_.Jobs(), 596, 32), c.name);
        EXPECT_EQ(Field(monitor_.Jobs(), 628, 32), c.number);
    }
}

TEST_F(DocumentMonitor, ADoubleByteCharacterAtTheNameCutIsKeptWhole) {
    ASSERT_TRUE(SetAnsiCodePage(932));
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    // 18 single bytes, then a double-byte character over bytes 19 and 20.
    const std::u16string name = std::u16string(18, u'a') + u"\u3042" + u"bcdef";
    QJVREQUEST r = Request(p);
    Fax(&r, {{0, u"1", name}}, 0, 2);
    ASSERT_EQ(Register(r), "CLIENT01.JOB0001");
    EXPECT_EQ(Field(monitor_.Jobs(), 596, 32), std::string(18, 'a') + "\x82\xA0" + "+1");
}

TEST_F(DocumentMonitor, MissingSetUpMeansNoMonitor) {
    const std::string root = HostFile("");
    struct Case {
        const char* what;
        std::function<void()> setUp;
    };
    const Case cases[] = {
        {"no key", [] {}},
        {"no program file", [&] { monitor_.Install(root, "qjvtest", false); }},
        {"no library value",
         [&] {
             monitor_.Install(root);
             QjvDouble::SetKey(QjvDouble::kProgram, nullptr);
         }},
        {"a library path that is not full",
         [&] {
             monitor_.Install(root);
             QjvDouble::SetKey(QjvDouble::kProgram, u"QJVTEST.DLL");
         }},
        {"a library lacking a required entry point",
         [&] { monitor_.Install(root, "qjvtest_norequired"); }},
        {"a library that opens no handle",
         [&] {
             monitor_.Install(root);
             monitor_.Attach();
             monitor_.SetResult("InitializeTracel", 0);
         }},
    };
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kessa\\Tallyfold\\Client\\Tracel");
        c.setUp();
        EXPECT_EQ(InitializeTracel(0), nullptr);
        EXPECT_EQ(qjv_CheckTracel(), 0);
        EXPECT_EQ(Register(Request(p)), "-");
        if (!monitor_.Attached()) {
            // The library was let go again at once (or never loaded).
            EXPECT_EQ(GetModuleHandleW(monitor_.ModuleName().c_str()), nullptr);
        }
        monitor_.Detach();
    }
}

TEST_F(DocumentMonitor, IdsOfFortyEightBytesOrMoreRegisterNothing) {
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    struct Case {
        std::string client, job;
        bool registered;
    };
    const Case cases[] = {
        {std::string(30, 'C'), std::string(16, 'J'), true},  // 47 with the dot
        {std::string(30, 'C'), std::string(17, 'J'), false}, // 48
        {"", "", true},
        // An id that fills its 64 bytes without a terminator.
        {std::string(64, 'C'), "J", false},
        {"C", std::string(64, 'J'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.client.size());
        monitor_.SetIds(c.client, c.job);
        const std::string text = Register(Request(p));
        EXPECT_EQ(text, c.registered ? c.client + "." + c.job : "-");
        if (!c.registered) {
            // The handle was opened and closed again; no data went over.
            const std::string log = monitor_.Log();
            EXPECT_EQ(log.find("SetQjmData"), std::string::npos);
            EXPECT_NE(log.find("UnInitializeTracel"), std::string::npos);
        }
        monitor_.Clear();
    }
    // A failing id call or data call closes the handle too.
    for (const char* entry : {"CreateClientId", "CreateJobId", "SetQjmDataEx"}) {
        monitor_.SetResult(entry, 0);
        EXPECT_EQ(Register(Request(p)), "-") << entry;
        EXPECT_EQ(LastLine(monitor_.Log()), "UnInitializeTracel #1");
        monitor_.Clear();
    }
}

TEST_F(DocumentMonitor, TextsThatDoNotFitTheirFieldsEndTheRegistration) {
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    const std::u16string wide259(259, u'd'), wide260(260, u'd');
    const std::u16string printer255(255, u'p'), printer256(256, u'p');
    struct Case {
        const char* what;
        std::u16string document, printer, port, user;
        UINT codePage;
        bool registered;
    };
    const Case cases[] = {
        {"document of 259 bytes", wide259, u"", u"", u"alice", 1252, true},
        {"document of 260 bytes", wide260, u"", u"", u"alice", 1252, false},
        // Converted, 130 double-byte characters take 260 bytes.
        {"document of 129 double-byte characters", std::u16string(129, u'\u3042'), u"", u"",
         u"alice", 932, true},
        {"document of 130 double-byte characters", std::u16string(130, u'\u3042'), u"", u"",
         u"alice", 932, false},
        {"printer of 255 bytes", u"doc", printer255, u"LPT1:", u"alice", 1252, true},
        {"printer of 256 bytes", u"doc", printer256, u"LPT1:", u"alice", 1252, false},
        {"port of 260 bytes", u"doc", u"P", wide260, u"alice", 1252, false},
        {"owner of 63 bytes", u"doc", u"", u"", std::u16string(63, u'o'), 1252, true},
        {"owner of 64 bytes", u"doc", u"", u"", std::u16string(64, u'o'), 1252, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetAnsiCodePage(c.codePage));
        SetUserName(c.user);
        QJVREQUEST r = Request(p, c.document.c_str());
        if (!c.printer.empty()) {
            r.printerName = c.printer.c_str();
            r.portName = c.port.c_str();
        }
        monitor_.Clear();
        const std::string text = Register(r);
        EXPECT_EQ(text, c.registered ? "CLIENT01.JOB0001" : "-");
        if (c.registered) {
            // The texts stand whole in their fields.
            const std::vector<BYTE> j = monitor_.Jobs();
            EXPECT_EQ(Field(j, 336, 260).size(),
                      c.codePage == 932 ? 2 * c.document.size() : c.document.size());
            if (!c.printer.empty()) {
                EXPECT_EQ(Field(monitor_.Head(), 276, 256),
                          std::string(c.printer.begin(), c.printer.end()));
            }
            EXPECT_EQ(Field(monitor_.Head(), 532, 64), std::string(c.user.begin(), c.user.end()));
        } else {
            // The length checks come before the monitor is asked for a handle.
            EXPECT_EQ(monitor_.Log(), "");
        }
    }
}

TEST_F(DocumentMonitor, OwnerStillSystemAfterThreeRetriesIsUnknownUser) {
    Install();
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    // The name is asked again after each 1 ms pause: the test counts the
    // pauses on a manual clock and changes the name while one waits.
    struct Case {
        int systemAnswers; // asks that still read SYSTEM
        const char* owner;
    };
    const Case cases[] = {{1, "bob"}, {3, "bob"}, {4, "UnknownUser"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemAnswers);
        SetUserName(u"SYSTEM");
        SetManualClock(true);
        std::string text;
        const QJVREQUEST r = Request(p);
        std::atomic<bool> done{false};
        std::thread registration([&] {
            text = Register(r);
            done = true;
        });
        int pauses = 0;
        const auto waiting = [] {
            uint64_t ms = 0;
            return NextTimedWait(&ms) && ms > 0;
        };
        while (!done) {
            if (!waiting()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (++pauses == c.systemAnswers) {
                SetUserName(u"bob");
            }
            AdvanceClock(1);
            // The pause is over once no wait is due any more.
            while (!done && TimedWaiters() > 0 && !waiting()) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        registration.join();
        SetManualClock(false);
        EXPECT_EQ(pauses, std::min(c.systemAnswers, 3));
        ASSERT_EQ(text, "CLIENT01.JOB0001");
        EXPECT_EQ(Field(monitor_.Head(), 532, 64), c.owner);
    }
    // A name that cannot be read at all.
    SetUserNameError(ERROR_ACCESS_DENIED);
    ASSERT_EQ(Register(Request(p)), "CLIENT01.JOB0001");
    EXPECT_EQ(Field(monitor_.Head(), 532, 64), "UnknownUser");
    SetUserNameError(0);
    // The owner kinds of the device data take its texts instead.
    SetItem(p, 5127, 1);
    SetItemText(p, 5121, u"Front desk");
    ASSERT_EQ(Register(Request(p)), "CLIENT01.JOB0001");
    EXPECT_EQ(Field(monitor_.Head(), 532, 64), "Front desk");
}

TEST_F(DocumentMonitor, EndStepResults) {
    Install();
    EXPECT_EQ(qjv_RunTracel(nullptr), QJV_NO_HANDLE);
    EXPECT_EQ(qjv_EndTracel(nullptr), QJV_NO_HANDLE);
    struct Case {
        const char* failing;
        bool run;
        int result;
    };
    const Case cases[] = {
        {nullptr, true, QJV_DONE},
        {"ExecTracel", true, QJV_FAILED},
        {"UnInitializeTracel", true, QJV_FAILED},
        {nullptr, false, QJV_DONE},
        {"UnInitializeTracel", false, QJV_FAILED},
    };
    for (const Case& c : cases) {
        monitor_.Clear();
        if (c.failing) {
            monitor_.SetResult(c.failing, 0);
        }
        HANDLE h = InitializeTracel(0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(c.run ? qjv_RunTracel(h) : qjv_EndTracel(h), c.result);
        EXPECT_EQ(monitor_.Log(), std::string("InitializeTracel 0 -> #1\n") +
                                      (c.run ? "ExecTracel #1\n" : "") + "UnInitializeTracel #1\n");
    }
    // Every handle let its library go: only the test's reference is left.
    monitor_.Detach();
    EXPECT_EQ(GetModuleHandleW(monitor_.ModuleName().c_str()), nullptr);
}

} // namespace
} // namespace vast::testing
