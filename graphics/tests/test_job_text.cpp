// The job's texts and page blocks: the exact PJL header of the default
// model with a fixed clock and user, the job owner's cases, and the two
// engine page blocks field by field.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "engine_fixture.h"
#include "common/services/b64.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "graphics/layout/lay.h"
#include "graphics/pjl/pjl.h"
#include "pjl_fixture.h"
#include "vast/bytes.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace vast::testing {
namespace {

constexpr const char16_t* kWinlogon = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

void SetDefaultUser(const std::u16string& name) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWinlogon, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              LSTATUS(ERROR_SUCCESS));
    ASSERT_EQ(RegSetValueExW(key, u"DefaultUserName", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(name.c_str()),
                             DWORD((name.size() + 1) * sizeof(WCHAR))),
              LSTATUS(ERROR_SUCCESS));
    RegCloseKey(key);
}

class JobText : public EngineTest {
  protected:
    void TearDown() override {
        SetUserNameError(0);
        ResetClock();
        EngineTest::TearDown();
    }
    // A PDEV with its job and the recording engine set up.
    PDEV* Open(std::vector<gdihost::Item> items = {}) {
        PDEV* p = OpenRecorded(std::move(items));
        if (p) {
            EXPECT_EQ(lay_Setup(p, &p->layout), 0);
        }
        return p;
    }
    void Close(PDEV* p) { CloseJob(p); }
    // The header text handed to the engine.
    std::string Header(PDEV* p) {
        const BYTE* blob = static_cast<const BYTE*>(p->stream->engine->jobHeader);
        if (!blob) {
            return "";
        }
        EXPECT_EQ(load_le32(blob), load_le32(blob + 4) + 8);
        return std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4));
    }
    // A frozen clock at a local time and the user "alice".
    static void FixClockAndUser(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
        SYSTEMTIME t{};
        t.wYear = year;
        t.wMonth = month;
        t.wDay = day;
        t.wHour = hour;
        t.wMinute = minute;
        t.wSecond = second;
        ASSERT_TRUE(SetClockTime(t));
        FreezeClock(true);
        SetUserName(u"alice");
    }
};

TEST_F(JobText, TheHeaderOfTheDefaultModelLineByLine) {
    FixClockAndUser(2024, 3, 5, 14, 7, 9);
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    str_CopyN(p->doc.documentName, u"Quarterly report", JOBDOC_NAME_CHARS + 1);
    ASSERT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    EXPECT_EQ(Header(p), "\x1B%-12345X@PJL JOB MODE=PRINTER\n"
                         "@PJL SET STRINGCODESET=UTF8\n"
                         "@PJL COMMENT DATE=03/05/2024\n"
                         "@PJL COMMENT TIME=14:07:09\n"
                         "@PJL COMMENT DNAME=Quarterly report\n"
                         "@PJL SET QTY=1\n"
                         "@PJL SET DUPLEX=OFF\n"
                         "@PJL ENTER LANGUAGE=KRNV\n");
    Close(p);
}

TEST_F(JobText, TheOwnerIsTheUserOrForSystemWinlogonsDefaultUser) {
    struct Case {
        const char16_t* user;    // null: GetUserNameW fails
        const char16_t* winlogon; // null: no value
        const char16_t* owner;
        int result;
    };
    const Case cases[] = {
        {u"alice", nullptr, u"alice", 0},
        {u"SYSTEM", u"bob", u"bob", 0},
        {u"SYSTEM", nullptr, u"", -1},
        {nullptr, u"bob", u"bob", 0},
        {nullptr, nullptr, u"", -1},
        {u"System", nullptr, u"System", 0},
        // 63 characters fill the owner; a longer name does not fit the
        // 64-character question, so Winlogon's value stands.
        {u"name-of-63-characters-0123456789-0123456789-0123456789-01234567", nullptr,
         u"name-of-63-characters-0123456789-0123456789-0123456789-01234567", 0},
        {u"name-of-64-characters-0123456789-0123456789-0123456789-012345678", u"bob", u"bob", 0},
    };
    for (const Case& c : cases) {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, kWinlogon);
        if (c.winlogon) {
            SetDefaultUser(c.winlogon);
        }
        SetUserNameError(c.user ? 0 : ERROR_ACCESS_DENIED);
        if (c.user) {
            SetUserName(c.user);
        }
        WCHAR owner[64];
        std::memset(owner, 0xEE, sizeof owner);
        EXPECT_EQ(pjl_GetJobOwner(owner), c.result) << (c.user ? "user" : "none");
        EXPECT_EQ(std::u16string(owner), std::u16string(c.owner));
    }
    // Without an owner the header fails and nothing reaches the engine.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kWinlogon);
    SetUserNameError(0);
    SetUserName(u"SYSTEM");
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    ClearLog();
    EXPECT_EQ(job_BuildJobText(p, TRUE, 0), -1);
    EXPECT_EQ(Count("KR_SendJobHeader"), 0);
    SetDefaultUser(u"bob");
    EXPECT_EQ(job_BuildJobText(p, TRUE, 0), 0);
    EXPECT_EQ(Count("KR_SendJobHeader"), 1);
    Close(p);
}

// Conditions on the default devmode: FuncID 16 (duplex) reads 1 and
// FuncID 12 (copies) reads 1, both 16-bit signed.
TEST_F(JobText, ConditionsJoinByTheirConnectors) {
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    static SHORT values[] = {0, 1, 2, 3};
    auto cond = [](BYTE relation, SHORT* want, BYTE connector, WORD funcId = 16,
                   BYTE type = ITEMTYPE_INT16) {
        DDDCOND c{};
        c.funcId = funcId;
        c.relation = relation;
        c.value.type = type;
        c.value.size = 2;
        c.value.value = want;
        c.value.count = 1;
        c.connector = connector;
        return c;
    };
    SHORT* zero = &values[0];
    SHORT* one = &values[1];
    SHORT* two = &values[2];
    struct Case { const char* what; std::vector<DDDCOND> list; int result; };
    const std::vector<Case> cases = {
        {"none", {}, 1},
        {"equal, end", {cond(1, one, 4)}, 1},
        {"equal false, end", {cond(1, two, 4)}, 0},
        {"not equal", {cond(2, two, 4)}, 1},
        {"less", {cond(3, two, 4)}, 1},
        {"less or equal", {cond(4, one, 4)}, 1},
        {"greater", {cond(5, zero, 4)}, 1},
        {"greater or equal false", {cond(6, two, 4)}, 0},
        {"7 acts as equal", {cond(7, one, 4)}, 1},
        {"and: both", {cond(1, one, 1), cond(1, one, 4, 12)}, 1},
        {"and: first false", {cond(1, two, 1), cond(1, one, 4, 12)}, 0},
        {"or: first true", {cond(1, one, 3), cond(1, two, 4)}, 1},
        {"or: second true", {cond(1, two, 3), cond(1, one, 4)}, 1},
        {"end inverted", {cond(1, one, 6)}, 0},
        // Connector 2 true jumps past the connector-1 condition and goes on
        // with the next one.
        {"2 true, 1, then end true", {cond(1, one, 2), cond(1, two, 1), cond(1, one, 4)}, 1},
        {"2 true, 1, then end false", {cond(1, one, 2), cond(1, one, 1), cond(1, two, 4)}, 0},
        {"2 false goes on", {cond(1, two, 2), cond(1, one, 4)}, 1},
        {"5 inverted true goes on", {cond(1, two, 5), cond(1, one, 4)}, 1},
        {"5 inverted false skips its group",
         {cond(1, one, 5), cond(1, one, 1), cond(1, one, 4), cond(1, two, 4)}, 0},
        {"1 false skips to the end connector", {cond(1, two, 1), cond(1, one, 1), cond(1, one, 3)}, 0},
        {"all passed without an end", {cond(1, one, 1)}, 0},
        {"unknown connector", {cond(1, one, 9)}, -450},
        {"unknown comparison", {cond(9, one, 4)}, -160},
        {"comparison 0", {cond(0, one, 4)}, -160},
        {"other type", {cond(1, one, 4, 16, ITEMTYPE_UINT16)}, -420},
        {"unknown item", {cond(1, one, 4, 65000)}, -410},
    };
    for (const Case& c : cases) {
        DDDCONDLIST list{WORD(c.list.size()), const_cast<DDDCOND*>(c.list.data())};
        PdevWalk walk(p);
        EXPECT_EQ(pjl_EvalConditions(&walk.ctx, &list), c.result) << c.what;
    }
    // A condition without a value does not hold.
    DDDCOND empty = cond(1, nullptr, 4);
    DDDCONDLIST list{1, &empty};
    PdevWalk walk(p);
    EXPECT_EQ(pjl_EvalConditions(&walk.ctx, &list), 0);
}

// Each FuncID's value after its key text, on the default devmode changed
// by the case: the line written, "" when nothing is, or the code.
TEST_F(JobText, ValuesByFuncId) {
    FixClockAndUser(2024, 2, 29, 14, 7, 0);
    // The form of user-defined paper slot 0 (codes 262..266, 287..301):
    // 100.4 by 148.0 mm in the spooler's 0.001 mm.
    FORM_INFO_1W form{};
    WCHAR name[RES_PAPER_NAME_CHARS] = {};
    ASSERT_TRUE(res_GetCustomPaperName(0, name));
    form.pName = name;
    form.Size = {100400, 148000};
    form.ImageableArea = {0, 0, 100400, 148000};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&form)));

    struct Case {
        const char* what;
        WORD funcId;
        std::vector<std::pair<WORD, DWORD>> items;
        std::u16string text; // FuncID 435's text, or the document name
        const char* line;
        int result;
    };
    const std::vector<Case> cases = {
        {"page list sorted, once each",
         1834,
         {{1834, 5}, {1835, 3}, {1836, 3}, {1837, 12}},
         u"",
         "K=3:5:12",
         1},
        {"page list bounds",
         1834,
         {{1834, 1}, {1840, 9999}, {1853, 9998}, {1850, 2}},
         u"",
         "K=2:9998",
         1},
        {"no pages", 1834, {}, u"", "", 0},
        {"generic signed 16-bit", 16, {{16, 3}}, u"", "K=3", 1},
        {"generic flag", 346, {{346, 1}}, u"", "K=ON", 1},
        {"generic flag off", 346, {{346, 2}}, u"", "K=OFF", 1},
        {"copies", 12, {{12, 7}}, u"", "K=7", 1},
        {"feed edge by 438", 438, {{438, 2}}, u"", "K=SEF", 1},
        {"feed edge by 438, long", 438, {{438, 1}}, u"", "K=LEF", 1},
        {"412 decides with a pair", 412, {{404, 1}, {407, 4}, {412, 2}, {438, 1}}, u"", "K=SEF", 1},
        {"412 without a pair", 412, {{404, 1}, {407, 3}, {412, 2}, {438, 1}}, u"", "K=LEF", 1},
        {"A4", 410, {{410, 9}}, u"", "K=A4", 1},
        {"HAGAKI", 411, {{411, 43}}, u"", "K=HAGAKI", 1},
        {"unknown paper", 410, {{410, 999}}, u"", "", -610},
        {"user paper, long edge",
         410,
         {{410, 262}, {409, 4}, {412, 1}},
         u"",
         "K=UNFIXED:148:100",
         1},
        {"user paper, short edge",
         411,
         {{411, 262}, {409, 264}, {413, 2}},
         u"",
         "K=UNFIXED:100:148",
         1},
        {"user paper without a feed item", 410, {{410, 262}, {409, 7}}, u"", "", -610},
        {"user paper without a form", 410, {{410, 287}, {409, 4}}, u"", "", -610},
        {"leading zeros", 435, {}, u"000120", "K=120", 1},
        {"zeros only", 435, {}, u"000", "", 0},
        {"document name", 36902, {}, u"Q1 report", "K=Q1 report", 1},
        {"document name over 12 bytes", 36902, {}, u"Quarterly report", "", 0},
        {"1831 as the document name", 1831, {{335, 1}}, u"Q1", "K=Q1", 1},
        {"1831 of another kind", 1831, {{335, 2}}, u"Q1", "", -620},
        {"user name", 8193, {}, u"", "K=alice", 1},
        // Texts that could end their line or their quotes are not written.
        {"a line end in a text", 435, {}, u"12\r\n@PJL SET COPIES=99", "", 0},
        {"a quote in the document name", 36902, {}, u"Q1\"x", "", 0},
        {"an escape in the document name", 36902, {}, u"Q1\x1B", "", 0},
        // Delayed printing: today for a time still to come (or this very
        // minute), tomorrow for one that has passed, across the month end.
        {"delay today", 32784, {{451, 14}, {452, 7}}, u"", "K=2024:02:29:14:07", 1},
        {"delay later today", 32784, {{451, 23}, {452, 0}}, u"", "K=2024:02:29:23:00", 1},
        {"delay tomorrow", 32784, {{451, 14}, {452, 6}}, u"", "K=2024:03:01:14:06", 1},
        // Not a fax device: the generic values.
        {"1800 generic", 1800, {{1800, 1}, {1801, 9}, {1802, 5}}, u"", "K=1", 1},
    };
    // Values need no engine: one PDEV, its settings restored for each case.
    PDEV* p = Enable();
    ASSERT_NE(p, nullptr);
    const DRVDEVMODEEX devmode = p->devmode;
    const DEVDATA devData = *p->devData;
    for (const Case& c : cases) {
        p->devmode = devmode;
        *p->devData = devData;
        for (const auto& [id, v] : c.items) {
            SetItem(p, id, v);
        }
        if (c.funcId == 435) {
            SetItemText(p, 435, c.text);
        } else {
            str_CopyN(p->doc.documentName, c.text.c_str(), JOBDOC_NAME_CHARS + 1);
        }
        char buffer[128] = {};
        PJLTEXT t{buffer, sizeof buffer, 0};
        PdevWalk walk(p);
        const int r = pjl_FormatAttr(&walk.ctx, u"K=", c.funcId, &t);
        EXPECT_EQ(r < 0 ? r : r > 0 ? 1 : 0, c.result) << c.what;
        EXPECT_EQ(std::string(buffer, t.length), c.line) << c.what;
    }
    // A user name that could end its quotes stands as the unknown user.
    p->devmode = devmode;
    *p->devData = devData;
    for (const char16_t* user : {u"al\"ice", u"al\rice"}) {
        SetUserName(user);
        char buffer[128] = {};
        PJLTEXT t{buffer, sizeof buffer, 0};
        PdevWalk walk(p);
        EXPECT_GT(pjl_FormatAttr(&walk.ctx, u"K=", 8193, &t), 0);
        EXPECT_EQ(std::string(buffer, t.length), "K=UnknownUser");
    }
}

// FuncID 329's text goes into the first header of a job only.
TEST_F(JobText, TheNoteIsSentOnce) {
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    // An ANSI text of the devmode.
    const char* note = "call me";
    ASSERT_EQ(item_SetValue(329, &p->devmode, p->devData, ITEMTYPE_STRING, 8, &note), ITEM_OK);
    char buffer[64] = {};
    PJLTEXT t{buffer, sizeof buffer, 0};
    PdevWalk walk(p);
    EXPECT_GT(pjl_FormatAttr(&walk.ctx, u"N=", 329, &t), 0);
    EXPECT_EQ(std::string(buffer, t.length), "N=call me");
    EXPECT_EQ(pjl_FormatAttr(&walk.ctx, u"N=", 329, &t), 0);
    EXPECT_EQ(t.length, 9u);
    Close(p);
}

// A fax device formats the delayed send time and the scrambled text of the
// fax destinations itself.
class FaxJobText : public JobText {
  protected:
    std::string Model() const override { return "variants/fax-device"; }
};

TEST_F(FaxJobText, FaxValues) {
    PDEV* p = Open();
    ASSERT_NE(p, nullptr);
    auto value = [&](WORD funcId) {
        char buffer[128] = {};
        PJLTEXT t{buffer, sizeof buffer, 0};
        PdevWalk walk(p);
        EXPECT_GE(pjl_FormatAttr(&walk.ctx, u"", funcId, &t), 0) << funcId;
        return std::string(buffer, t.length);
    };
    SetItem(p, 1800, 1);
    SetItem(p, 1801, 9);
    SetItem(p, 1802, 5);
    EXPECT_EQ(value(1800), "09:05");
    SetItem(p, 1800, 0);
    EXPECT_EQ(value(1800), "0");
    // The scrambled text decodes back to the item's text.
    SetItemText(p, 1865, u"secret 42");
    const std::string scrambled = value(1865);
    ASSERT_FALSE(scrambled.empty());
    EXPECT_EQ(scrambled.find("secret"), std::string::npos);
    const std::u16string wide(scrambled.begin(), scrambled.end());
    LPWSTR plain = nullptr;
    ASSERT_TRUE(b64_Convert(B64_MODE_DECODE, wide.c_str(), &plain));
    EXPECT_EQ(std::u16string(plain), u"secret 42");
    GlobalFree(plain);
    // An empty text has nothing to scramble: the generic (empty) value.
    SetItemText(p, 1865, u"");
    EXPECT_EQ(value(1865), "");
    Close(p);
}

float F32(const BYTE* b) {
    return std::bit_cast<float>(load_le32(b));
}

TEST_F(JobText, PageBlocksFieldByField) {
    const float px = 600 / 254.0f;
    struct Case {
        DWORD duplex;  // FuncID 16
        WORD side;     // the side index of the sheet
        WORD paper;    // paper code byte
        float customW, customH;
        WORD sideCode; // offset 34
    };
    const Case cases[] = {
        {1, 0, 9, 0, 0, 0},
        {1, 0, 255, 100.5f, 148.0f, 0},
        {2, 0, 9, 0, 0, 1},
        {2, 1, 9, 0, 0, 2},
        {3, 1, 9, 0, 0, 2},
    };
    for (const Case& c : cases) {
        PDEV* p = Open({{16, ITEMTYPE_INT16, c.duplex}});
        ASSERT_NE(p, nullptr);
        p->sheet.side = c.side;
        ASSERT_EQ(job_FillPageBlocks(p, 2, 3, c.paper, 0, c.customW, c.customH), 0);
        const BYTE* s = p->sheet.pageSize;
        EXPECT_EQ(load_le32(s), 20u);
        EXPECT_EQ(load_le16(s + 4), 2);
        EXPECT_EQ(load_le16(s + 6), 4961);  // 2100 x 600 / 254 = 4960.6, rounded
        EXPECT_EQ(load_le16(s + 8), 7016);  // 7015.7
        EXPECT_EQ(load_le16(s + 10), 1);
        EXPECT_FLOAT_EQ(F32(s + 12), 2100 * px);
        EXPECT_FLOAT_EQ(F32(s + 16), 2970 * px);

        const BYTE* b = p->sheet.pageBlock;
        EXPECT_EQ(load_le32(b), 48u);
        EXPECT_EQ(load_le16(b + 6), c.paper);
        EXPECT_FLOAT_EQ(F32(b + 8), 42 * px);
        EXPECT_FLOAT_EQ(F32(b + 12), 42 * px);
        EXPECT_EQ(load_le32(b + 16), c.paper == 255 ? 1005u : 0u);
        EXPECT_EQ(load_le32(b + 20), c.paper == 255 ? 1480u : 0u);
        EXPECT_EQ(load_le16(b + 24), c.paper == 255 ? 2 : 0);
        EXPECT_EQ(load_le16(b + 26), 3);
        EXPECT_EQ(load_le16(b + 28), WORD(ddi_GetItemValue(p, 266)));
        EXPECT_EQ(load_le16(b + 30), 1);
        EXPECT_EQ(load_le16(b + 32), 0);
        EXPECT_EQ(load_le16(b + 34), c.sideCode) << c.duplex << " " << c.side;
        EXPECT_FLOAT_EQ(F32(b + 36), 2016 * px);
        EXPECT_FLOAT_EQ(F32(b + 40), 2886 * px);
        EXPECT_EQ(load_le32(b + 44), 0u);
        Close(p);
        Disable(p);
    }
}

} // namespace
} // namespace vast::testing
