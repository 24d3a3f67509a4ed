// The job's texts and page blocks: the exact PJL header of the default
// model with a fixed clock and user, the job owner's cases, and the two
// engine page blocks field by field.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "engine_fixture.h"
#include "common/services/str.h"
#include "lay.h"
#include "pjl.h"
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
        InstallEngine("recengine");
        PDEV* p = Enable(std::move(items));
        EXPECT_NE(p, nullptr);
        if (!p) {
            return nullptr;
        }
        OpenJob(p);
        EXPECT_EQ(eng_Setup(p), 0);
        p->job.state |= JOB_SETUP;
        EXPECT_EQ(lay_Setup(p, &p->layout), 0);
        return p;
    }
    void Close(PDEV* p) {
        eng_Shutdown(p->stream);
        job_Cleanup(p);
    }
    // The header text handed to the engine.
    std::string Header(PDEV* p) {
        const BYTE* blob = static_cast<const BYTE*>(p->stream->engine->jobHeader);
        if (!blob) {
            return "";
        }
        EXPECT_EQ(load_le32(blob), load_le32(blob + 4) + 8);
        return std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4));
    }
};

TEST_F(JobText, TheHeaderOfTheDefaultModelLineByLine) {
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
        EXPECT_EQ(pjl_EvalConditions(p, &list), c.result) << c.what;
    }
    // A condition without a value does not hold.
    DDDCOND empty = cond(1, nullptr, 4);
    DDDCONDLIST list{1, &empty};
    EXPECT_EQ(pjl_EvalConditions(p, &list), 0);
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
