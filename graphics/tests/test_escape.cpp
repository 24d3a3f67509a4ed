// Escapes: QUERYESCSUPPORT, GDI's standard escapes, the driver escapes and
// the interface library's private escapes as answer tables; the overrides
// written into the devmode at the document's set-up and taken back at its
// end; the ready-made job header reaching the engine; the escape state
// moving with the job on DrvResetPDEV; passed-through images in parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "common/items/devmode.h"
#include "common/services/str.h"
#include "graphics/escape/esc.h"
#include "vast/bytes.h"

namespace vast::testing {
namespace {

// The default model's printer at language version 3.1 (the page colour
// mode needs it).
class Escape : public EngineTest {
  protected:
    std::string Model() const override { return "variants/krnv-31"; }
    void SetUp() override {
        EngineTest::SetUp();
        p_ = Enable();
        ASSERT_NE(p_, nullptr);
        surface_.dhpdev = reinterpret_cast<DHPDEV>(p_);
    }
    void TearDown() override {
        if (p_) {
            job_Cleanup(p_);
        }
        EngineTest::TearDown();
    }
    LONG Esc(ULONG code, std::vector<BYTE> in, void* out = nullptr, ULONG outSize = 0) {
        return static_cast<LONG>(ddi_Escape(&surface_, code, static_cast<ULONG>(in.size()),
                                            in.empty() ? nullptr : in.data(), outSize, out));
    }
    static std::vector<BYTE> U16(WORD v) { return {BYTE(v), BYTE(v >> 8)}; }
    static std::vector<BYTE> U32(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }
    static std::vector<BYTE> Request(WORD command, WORD value) {
        return {8, 0, 0, 0, BYTE(command), BYTE(command >> 8), BYTE(value), BYTE(value >> 8)};
    }
    LONG Query(WORD code) { return Esc(ESC_QUERYESCSUPPORT, U16(code)); }
    void EnableEscapes() { ASSERT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_ENABLE, 0)), 1); }

    PDEV* p_ = nullptr;
    SURFOBJ surface_{};
};

TEST_F(Escape, QueryEscSupportAnswersByCodeAndState) {
    const struct {
        WORD code;
        LONG before, after; // before and after the driver escapes are switched on
    } cases[] = {
        {ESC_SETCOPYCOUNT, 999, 999}, {ESC_GETTECHNOLOGY, 4209, 4209}, {ESC_DRIVERFUNCTIONS, 1, 1},
        {ESC_PASSEDIMAGE, 0, 1},      {ESC_PAGECOLORMODE, 0, 1},       {ESC_DUPLEXLAYOUT, 0, 1},
        {ESC_DATABLOB, 0, 1},         {4213, 0, 0},                    {DRVESC_GETDEVMODE, 1, 1},
        {DRVESC_SETREGION, 1, 1},     {0x5032, 0, 0},                  {0x500C, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Query(c.code), c.before) << c.code;
    }
    EnableEscapes();
    for (const auto& c : cases) {
        EXPECT_EQ(Query(c.code), c.after) << c.code;
    }
    EXPECT_EQ(Esc(ESC_QUERYESCSUPPORT, {}), -1);
    EXPECT_EQ(Esc(ESC_QUERYESCSUPPORT, {8}), -1);
    EXPECT_EQ(ddi_Escape(nullptr, ESC_QUERYESCSUPPORT, 2, U16(17).data(), 0, nullptr), ULONG(-1));
    // An unknown escape is not handled; an invalid PDEV is refused.
    EXPECT_EQ(Esc(0x4000, U32(1)), 0);
    SURFOBJ bad{};
    BYTE junk[8] = {};
    bad.dhpdev = reinterpret_cast<DHPDEV>(junk);
    SetLastError(0);
    EXPECT_EQ(ddi_Escape(&bad, ESC_SETCOPYCOUNT, 4, U32(2).data(), 0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // QUERYESCSUPPORT reads nothing of a PDEV that is not one.
    EXPECT_EQ(ddi_Escape(&bad, ESC_QUERYESCSUPPORT, 2, U16(ESC_PASSEDIMAGE).data(), 0, nullptr), 0u);
}

TEST_F(Escape, CopyCountIsClampedToTheDataFilesLimit) {
    const struct {
        DWORD request, set;
    } cases[] = {{0, 1}, {1, 1}, {998, 998}, {999, 999}, {5000, 999}, {0xFFFFFFFF, 999}};
    for (const auto& c : cases) {
        DWORD out = 0;
        EXPECT_EQ(Esc(ESC_SETCOPYCOUNT, U32(c.request), &out, 4), 1) << c.request;
        EXPECT_EQ(out, c.set) << c.request;
        EXPECT_EQ(ddi_GetItemValue(p_, FUNCID_COPIES), c.set) << c.request;
    }
    EXPECT_EQ(Esc(ESC_SETCOPYCOUNT, {}), -1);
    EXPECT_EQ(Esc(ESC_SETCOPYCOUNT, {1, 0}), -1);
}

TEST_F(Escape, TechnologyAndIdentifier) {
    char tech[8] = "xxxxxxx";
    EXPECT_EQ(Esc(ESC_GETTECHNOLOGY, {0}, tech, sizeof tech), 1);
    EXPECT_STREQ(tech, "RDQ");
    EXPECT_EQ(Esc(ESC_GETTECHNOLOGY, {}, tech, sizeof tech), 0);
    SetLastError(0);
    EXPECT_EQ(Esc(ESC_GETTECHNOLOGY, {0}, tech, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    BYTE id[4] = {};
    EXPECT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_IDENTIFIER, 0), id, 4), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(id), 4), "EPKQ"); // 'QKPE', first character highest
}

TEST_F(Escape, DriverFunctionRequestsAndTheFunctionTable) {
    BYTE row[18] = {18};
    const struct {
        std::vector<BYTE> request;
        bool output;
        LONG result;
    } cases[] = {
        {{}, false, -1},
        {{8, 0, 0, 0, 3, 0}, true, -4},                 // short request
        {{9, 0, 0, 0, 1, 0, 0, 0}, false, -4},          // wrong size word
        {Request(7, 0), false, -2},                     // unknown sub-function
        {Request(ESC_FN_QUERY, 4353), false, -1},       // no output
        {Request(ESC_FN_QUERY, 4354), true, -3},        // passed images are never offered
        {Request(ESC_FN_QUERY, 4360), true, -3},        // not in the table
        {Request(ESC_FN_QUERY, 4353), true, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(Esc(ESC_DRIVERFUNCTIONS, c.request, c.output ? row : nullptr, c.output ? 18 : 0),
                  c.result)
            << i;
    }
    // The rows as answered: escape, flags and the two parameters.
    const struct {
        WORD id, escape;
        DWORD flags, p2, p3;
    } rows[] = {{4353, 4209, 15, 0xFF00, 0xFF00}, {4355, 4211, 31, 0, 0}, {4356, 4212, 799, 139, 0},
                {4357, 4213, 0, 0, 0},            {4359, 4215, 0, 0, 0}};
    for (const auto& r : rows) {
        std::memset(row, 0, sizeof row);
        ASSERT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_QUERY, r.id), row, 18), 1) << r.id;
        EXPECT_EQ(load_le16(row + 4), r.escape);
        EXPECT_EQ(load_le32(row + 6), r.flags);
        EXPECT_EQ(load_le32(row + 10), r.p2);
        EXPECT_EQ(load_le32(row + 14), r.p3);
    }
    // A buffer under 18 bytes is never written.
    BYTE small[17] = {18};
    EXPECT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_QUERY, 4353), small, 17), -4);
    // Without the duplex unit the duplex flags go; at version 3.0 the page
    // colour mode is not offered.
    p_->restore.duplexUnit = 0;
    ASSERT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_QUERY, 4356), row, 18), 1);
    EXPECT_EQ(load_le32(row + 6), 799u & ~12u);
    p_->restore.version = JOBSET_VERSION_MIN;
    EXPECT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_QUERY, 4355), row, 18), -3);
    p_->restore.version = JOBSET_VERSION_MAX;
    p_->trailerWord = 1;
    EXPECT_EQ(Esc(ESC_DRIVERFUNCTIONS, Request(ESC_FN_QUERY, 4355), row, 18), -3);
}

TEST_F(Escape, PageColourModeOnlyBetweenDocuments) {
    EXPECT_EQ(Esc(ESC_PAGECOLORMODE, U16(ESC_COLORMODE_ON)), 0); // escapes off: not handled
    EnableEscapes();
    const struct {
        WORD command;
        LONG result;
    } cases[] = {{4608, -3}, {ESC_COLORMODE_MONO, -6}, {ESC_COLORMODE_ON, 1}, {ESC_COLORMODE_MONO, 1},
                 {ESC_COLORMODE_COLOR, 1}, {4614, -3}};
    for (const auto& c : cases) {
        EXPECT_EQ(Esc(ESC_PAGECOLORMODE, U16(c.command)), c.result) << c.command;
    }
    EXPECT_EQ(p_->restore.colorModeOn, 1u);
    EXPECT_EQ(p_->restore.colorModeValue, 2);
    EXPECT_EQ(Esc(ESC_PAGECOLORMODE, {}), -1);
    // After DrvStartDoc the mode is fixed.
    InstallEngine("recengine");
    ASSERT_TRUE(ddi_StartDoc(&surface_, const_cast<LPWSTR>(u"doc"), 1));
    EXPECT_EQ(Esc(ESC_PAGECOLORMODE, U16(ESC_COLORMODE_ON)), -6);
    EXPECT_EQ(Esc(ESC_PAGECOLORMODE, U16(ESC_COLORMODE_OFF)), -6);
    EXPECT_EQ(Esc(ESC_PAGECOLORMODE, U16(ESC_COLORMODE_AUTO)), 1);
    ASSERT_TRUE(ddi_EndDoc(&surface_, 0));
}

TEST_F(Escape, DuplexAndPagesPerSheet) {
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 4)), 0);
    EnableEscapes();
    const WORD* o = p_->restore.overrides;
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 3)), -5);
    for (int i = 0; i < RESTORE_OVERRIDES; ++i) {
        EXPECT_EQ(o[i], RESTORE_NONE) << i;
    }
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 8)), 1);
    EXPECT_EQ(std::vector<WORD>(o, o + 6), (std::vector<WORD>{8, 3, 1, RESTORE_NONE, 0, RESTORE_NONE}));
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 2)), 1);
    EXPECT_EQ(o[1], 1);
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_DUPLEX, ESC_DUPLEX_SIMPLEX)), 1);
    EXPECT_EQ(o[5], 1);
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_DUPLEX, 4885)), -5);
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 0)), 1);
    EXPECT_EQ(std::vector<WORD>(o, o + 5), std::vector<WORD>(5, RESTORE_NONE));
    EXPECT_EQ(o[5], 1); // the duplex override stays
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_DUPLEX, ESC_DUPLEX_DEFAULT)), 1);
    EXPECT_EQ(o[5], RESTORE_NONE);

    WORD answer = 0;
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_QUERY_NUP, 0), &answer, 2), 1);
    EXPECT_EQ(answer, ddi_GetItemValue(p_, 295));
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_QUERY_DUPLEX, 0), &answer, 2), 1);
    EXPECT_EQ(answer, ESC_DUPLEX_SIMPLEX + ddi_GetItemValue(p_, FUNCID_DUPLEX) - 1);
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_QUERY_DUPLEX, 0), &answer, 1), -4);
    EXPECT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(4869, 0)), -3);
}

TEST_F(Escape, OverridesAreAppliedAndRestored) {
    EnableEscapes();
    ASSERT_EQ(Esc(ESC_PAGECOLORMODE, U16(ESC_COLORMODE_ON)), 1);
    ASSERT_EQ(Esc(ESC_PAGECOLORMODE, U16(ESC_COLORMODE_MONO)), 1);
    ASSERT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 4)), 1);
    ASSERT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_DUPLEX, ESC_DUPLEX_SIMPLEX)), 1);
    const WORD items[] = {295, 264, 294, 321, 296, FUNCID_DUPLEX, 270};
    std::vector<DWORD> before;
    for (WORD id : items) {
        before.push_back(ddi_GetItemValue(p_, id));
    }
    ASSERT_EQ(esc_ApplyOverrides(p_), 0);
    const DWORD applied[] = {4, 3, 1, before[3], 0, 1, 0};
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(ddi_GetItemValue(p_, items[i]), applied[i]) << items[i];
    }
    DWORD decision = 9;
    ASSERT_TRUE(esc_GetPageColorDecision(p_, &decision));
    EXPECT_EQ(decision, DWORD(PAGECOLOR_MONO));
    // Applied twice, the first values are still the ones restored.
    ASSERT_EQ(esc_ApplyOverrides(p_), 0);
    ASSERT_EQ(esc_RestoreItems(p_), 0);
    for (size_t i = 0; i < std::size(items); ++i) {
        EXPECT_EQ(ddi_GetItemValue(p_, items[i]), before[i]) << items[i];
    }
    EXPECT_FALSE(esc_GetPageColorDecision(p_, &decision));
}

TEST_F(Escape, AJobsEndRestoresTheDevmode) {
    InstallEngine("recengine");
    EnableEscapes();
    ASSERT_EQ(Esc(ESC_DUPLEXLAYOUT, Request(ESC_SET_NUP, 2)), 1);
    const DWORD before = ddi_GetItemValue(p_, 295);
    ASSERT_NE(before, 2u);
    ASSERT_TRUE(ddi_StartDoc(&surface_, const_cast<LPWSTR>(u"doc"), 1));
    ASSERT_TRUE(ddi_StartPage(&surface_));
    ASSERT_EQ(job_EnsurePageStarted(p_), 0);
    EXPECT_EQ(ddi_GetItemValue(p_, 295), 2u);
    EXPECT_EQ(p_->layout.pagesPerSheet, 2);
    ASSERT_TRUE(ddi_SendPage(&surface_));
    ASSERT_TRUE(ddi_EndDoc(&surface_, 0));
    EXPECT_EQ(ddi_GetItemValue(p_, 295), before);
    EXPECT_EQ(Count("KR_EndJob"), 1);
}

TEST_F(Escape, DataBlobSizes) {
    std::vector<BYTE> blob = U32(8);
    for (int i = 0; i < 8; ++i) {
        blob.push_back(BYTE(0xA0 + i));
    }
    const struct {
        std::vector<BYTE> in;
        LONG result;
        DWORD stored;
    } cases[] = {
        {{}, -1, 0},
        {U32(65533), -4, 0},
        {U32(9), -4, 0},                     // the length runs past the input
        {[&] {                               // one byte past the 8 given
             std::vector<BYTE> b = blob;
             store_le32(b.data(), 9);
             return b;
         }(),
         -4, 0},
        {blob, 1, 8},
        {{2, 0, 0, 0, 1, 2}, -1, 0},         // one to three bytes: refused, nothing kept
        {blob, 1, 8},
        {U32(0), 1, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(Esc(ESC_DATABLOB, cases[i].in), cases[i].result) << i;
        DWORD size = 99;
        EXPECT_EQ(Esc(DRVESC_GETOLQDATA, U16(0), &size, 4), 1);
        EXPECT_EQ(size, cases[i].stored) << i;
    }
    ASSERT_EQ(Esc(ESC_DATABLOB, blob), 1);
    BYTE out[8] = {};
    EXPECT_EQ(Esc(DRVESC_GETOLQDATA, U16(1), out, 7), -1);
    EXPECT_EQ(Esc(DRVESC_GETOLQDATA, U16(1), out, 9), -1);
    EXPECT_EQ(Esc(DRVESC_GETOLQDATA, U16(2), out, 8), -1);
    EXPECT_EQ(Esc(DRVESC_GETOLQDATA, U16(1), out, 8), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), std::vector<BYTE>(blob.begin() + 4, blob.end()));
}

TEST_F(Escape, PrivateEscapeSizesAndResults) {
    std::vector<BYTE> devmode(DRVDEVMODEEX_SIZE);
    const struct {
        ULONG code;
        size_t in;
        size_t out;
        LONG result;
    } cases[] = {
        {DRVESC_SETDEVMODE, DRVDEVMODEEX_SIZE - 1, 0, -1},
        {DRVESC_SETDEVMODE, DRVDEVMODEEX_SIZE + 1, 0, -1},
        {DRVESC_GETDEVMODE, 0, DRVDEVMODEEX_SIZE - 1, -1},
        {DRVESC_SETDEVDATA, DEVDATA_SIZE - 1, 0, -1},
        {DRVESC_SETPAGEPARAMS, 8, 0, -1},
        {DRVESC_SETRESTOREINFO, 11, 0, -1},
        {DRVESC_GETRESTOREINFO, 0, 12, 1},
        {DRVESC_GETOVERLAYINFO, 0, 43, -1},
        {DRVESC_GETOVERLAYINFO, 2, 44, -1},
        {DRVESC_GETOVERLAYINFO, 0, 44, 1}, // no sheet open: all zero
        {DRVESC_SETANNOTATION, 767, 0, -1},
        {DRVESC_GETANNOTATION, 0, 768, -1}, // nothing stored
        {DRVESC_SETJOBTEXTTABLE, 19, 0, -1},
        {DRVESC_SETOLQJOBINFO, 2111, 0, -1},
        {DRVESC_SETOLQSTATE, 8, 0, 1},
        {DRVESC_SETJOBOPTION, 4, 0, 1},
        {DRVESC_SETREGION, 1, 0, -1},
        {DRVESC_SETFAXLIST, 0, 0, 0},
        {DRVESC_SETFAXLIST, 16, 0, 1}, // not a fax device: nothing to do
        {DRVESC_WATERMARK, 4, 0, -1},  // no sheet open
    };
    for (const auto& c : cases) {
        std::vector<BYTE> in(c.in), out(c.out);
        EXPECT_EQ(Esc(c.code, in, out.empty() ? nullptr : out.data(), ULONG(out.size())), c.result)
            << std::hex << c.code << std::dec << " in " << c.in << " out " << c.out;
    }
    DWORD fax = 9;
    SetLastError(0);
    EXPECT_EQ(Esc(DRVESC_ISFAXJOB, {}, &fax, 3), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Esc(DRVESC_ISFAXJOB, {}, &fax, 4), 1);
    EXPECT_EQ(fax, 0u);
}

TEST_F(Escape, DevmodeRoundTripAndTheSettingsLock) {
    std::vector<BYTE> devmode(DRVDEVMODEEX_SIZE);
    ASSERT_EQ(Esc(DRVESC_GETDEVMODE, {}, devmode.data(), ULONG(devmode.size())), 1);
    ASSERT_EQ(ddi_SetItemWord(p_, 295, 4), 0);
    ASSERT_EQ(Esc(DRVESC_SETDEVMODE, devmode), 1);
    std::vector<BYTE> back(DRVDEVMODEEX_SIZE);
    ASSERT_EQ(Esc(DRVESC_GETDEVMODE, {}, back.data(), ULONG(back.size())), 1);
    EXPECT_EQ(back, devmode);
    // 5,551 bytes change nothing.
    std::vector<BYTE> shorter(devmode.begin(), devmode.end() - 1);
    ASSERT_EQ(ddi_SetItemWord(p_, 295, 4), 0);
    EXPECT_EQ(Esc(DRVESC_SETDEVMODE, shorter), -1);
    EXPECT_EQ(ddi_GetItemValue(p_, 295), 4u);

    // Locked outside a document: setters are ignored, the secure-marking
    // blobs refused.
    const std::u16string name = u"named";
    std::vector<BYTE> nameBytes(reinterpret_cast<const BYTE*>(name.c_str()),
                                reinterpret_cast<const BYTE*>(name.c_str() + name.size() + 1));
    ASSERT_EQ(Esc(DRVESC_SETDOCNAME, nameBytes), 1);
    EXPECT_EQ(std::u16string(p_->doc.documentName), name);
    ASSERT_EQ(Esc(DRVESC_LOCKSETTINGS, U16(0)), 1);
    std::vector<BYTE> other = nameBytes;
    other[0] = 'N';
    EXPECT_EQ(Esc(DRVESC_SETDOCNAME, other), 1);
    EXPECT_EQ(std::u16string(p_->doc.documentName), name);
    EXPECT_EQ(Esc(DRVESC_SETOLQDATA, {1, 2, 3, 4}), -1);
    EXPECT_EQ(Esc(DRVESC_SETOLQSETTINGS, {1}), -1);
    EXPECT_EQ(Esc(DRVESC_SETDEVMODE, devmode), 1);
    ASSERT_EQ(Esc(DRVESC_LOCKSETTINGS, U16(1)), 1);
    EXPECT_EQ(Esc(DRVESC_SETOLQDATA, {1, 2, 3, 4}), 1);

    // Right after DrvStartDoc, before any drawing, the lock does not take.
    OpenJob(p_);
    ASSERT_EQ(Esc(DRVESC_LOCKSETTINGS, U16(0)), 1);
    EXPECT_EQ(p_->doc.flags & JOBDOC_LOCKED, 0u);
}

// A name at the field's length (260 characters), one short of it, one and
// 40 past it, with and without its terminator, in a block of exactly its
// bytes: the field keeps the first 260 characters and its zero, and the
// output name after it stays whole.
TEST_F(Escape, DocumentNamesAreCutAndTerminated) {
    str_CopyN(p_->doc.outputName, u"out.krn", JOBDOC_NAME_CHARS + 1);
    for (size_t n : {size_t(255), size_t(256), size_t(JOBDOC_NAME_CHARS - 1),
                     size_t(JOBDOC_NAME_CHARS), size_t(JOBDOC_NAME_CHARS + 1), size_t(300)}) {
        for (bool terminated : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (terminated ? " characters and a zero" : " characters"));
            std::u16string name(n, u'x');
            for (size_t i = 0; i < n; i += 7) {
                name[i] = char16_t(u'a' + i % 26);
            }
            std::vector<BYTE> in(reinterpret_cast<const BYTE*>(name.data()),
                                 reinterpret_cast<const BYTE*>(name.data() + n + (terminated ? 1 : 0)));
            ASSERT_EQ(Esc(DRVESC_SETDOCNAME, in), 1);
            EXPECT_EQ(std::u16string(p_->doc.documentName),
                      name.substr(0, std::min<size_t>(n, JOBDOC_NAME_CHARS)));
            EXPECT_EQ(p_->doc.documentName[JOBDOC_NAME_CHARS], 0);
            EXPECT_EQ(std::u16string(p_->doc.outputName), u"out.krn");
        }
    }
    // An odd size and no terminator: the whole characters only.
    ASSERT_EQ(Esc(DRVESC_SETDOCNAME, {'a', 0, 'b', 0, 'c'}), 1);
    EXPECT_EQ(std::u16string(p_->doc.documentName), u"ab");
    EXPECT_EQ(Esc(DRVESC_SETDOCNAME, {}), -1);
}

TEST_F(Escape, JobStateAndRestoreInfo) {
    DWORD state = 9;
    EXPECT_EQ(Esc(DRVESC_GETJOBSTATE, {}, &state, 4), -1);
    EXPECT_EQ(state, 0u);
    ASSERT_EQ(Esc(DRVESC_SETUIFLAG, {}), 1);
    EXPECT_EQ(Esc(DRVESC_GETJOBSTATE, {}, &state, 4), 1);
    EXPECT_EQ(state, 1u);
    std::vector<BYTE> info = U32(1);
    for (BYTE b : U32(1)) info.push_back(b);
    for (BYTE b : std::vector<BYTE>{2, 0, 0, 0}) info.push_back(b);
    ASSERT_EQ(Esc(DRVESC_SETRESTOREINFO, info), 1);
    EXPECT_EQ(Query(ESC_PAGECOLORMODE), 1);
    BYTE out[12];
    std::memset(out, 0xEE, sizeof out);
    ASSERT_EQ(Esc(DRVESC_GETRESTOREINFO, {}, out, 12), 1);
    EXPECT_EQ(std::vector<BYTE>(out, out + 12), info);
}

TEST_F(Escape, PageParametersTakeTheTrailersMarginsForItsPaper) {
    p_->pageParams = PAGEPARAMS{9, 9, 10, 11, 12, 13};
    const std::vector<BYTE> same = {9, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    ASSERT_EQ(Esc(DRVESC_SETPAGEPARAMS, same), 1);
    EXPECT_EQ(p_->pageParams.left, 10);
    EXPECT_EQ(p_->pageParams.bottom, 13);
    const std::vector<BYTE> other = {5, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    ASSERT_EQ(Esc(DRVESC_SETPAGEPARAMS, other), 1);
    EXPECT_EQ(p_->pageParams.paperCode, 5);
    EXPECT_EQ(p_->pageParams.left, 1);
    EXPECT_EQ(p_->pageParams.top, 2);
    EXPECT_EQ(p_->pageParams.right, 3);
    EXPECT_EQ(p_->pageParams.bottom, 4);
}

// The overlay words a document's pages are answered, asked as the interface
// library asks them: at the end of each page before it is sent (front) and
// once after the last page (back). What is expected follows from what the
// settings mean: a stamp on the page goes on a sheet when its last cell is
// done, or at the end on a sheet left partly filled; with "first page only"
// only on the first sheet. A stamp on its own page follows every page, or
// the first one only; the annotation goes wherever a sheet is finished.
class OverlayPlacement : public Escape {
  protected:
    std::string Model() const override { return "TQ-X8050"; }
    struct Words {
        DWORD onPage, extra, annotation;
    };
    struct Document {
        WORD perSheet;
        unsigned pages;
        bool ownPage; // the stamp on a page of its own instead of on the page
        LONG firstOnly;
        bool annotation;
    };
    static std::vector<Words> Expected(const Document& d) {
        std::vector<Words> words;
        const bool stamp = !d.ownPage;
        for (unsigned n = 1; n <= d.pages; ++n) {
            const unsigned sheet = (n - 1) / d.perSheet + 1;
            const bool finished = n % d.perSheet == 0;
            words.push_back({stamp && finished && (!d.firstOnly || sheet == 1),
                             d.ownPage && (!d.firstOnly || n == 1), finished && d.annotation});
        }
        const unsigned lastSheet = (d.pages - 1) / d.perSheet + 1;
        const bool open = d.pages % d.perSheet != 0;
        words.push_back(
            {stamp && open && (!d.firstOnly || lastSheet == 1), 0, open && d.annotation});
        return words;
    }
    static Words Ask(SURFOBJ* so, bool back) {
        BYTE out[44];
        std::memset(out, 0xEE, sizeof out);
        const std::vector<BYTE> in = back ? U32(1) : std::vector<BYTE>{};
        EXPECT_EQ(ddi_Escape(so, DRVESC_GETOVERLAYINFO, ULONG(in.size()),
                             in.empty() ? nullptr : const_cast<BYTE*>(in.data()), 44, out),
                  1u);
        return {load_le32(out), load_le32(out + 4), load_le32(out + 8)};
    }
    std::vector<Words> Print(const Document& d) {
        std::vector<gdihost::Item> items = {
            {295, ITEMTYPE_UINT16, d.perSheet},
            {297, ITEMTYPE_STRING, 0, u"Draft"},
            {299, ITEMTYPE_STRING, 0, u"DRAFT"},
            {1288, ITEMTYPE_BYTE, d.ownPage ? 0u : 1u},
            {1286, ITEMTYPE_INT32, DWORD(d.firstOnly)},
            {1296, ITEMTYPE_BYTE, d.annotation ? 1u : 0u},
        };
        // The PDEV takes the application's part of the devmode; the whole
        // of it, the stamp text in its extension, comes with the interface
        // library's escape once the document has started.
        const std::vector<BYTE> devmode = Devmode(HostOptions(items));
        PDEV* p = EnableDevmode(devmode);
        EXPECT_NE(p, nullptr);
        std::vector<Words> words;
        if (!p) {
            return words;
        }
        DocumentSteps steps;
        steps.started = [&devmode](PDEV* pdev) {
            SURFOBJ so{};
            so.dhpdev = reinterpret_cast<DHPDEV>(pdev);
            std::vector<BYTE> whole(devmode.begin(), devmode.begin() + dm_GetSize(DMKIND_EXTENDED));
            EXPECT_EQ(
                ddi_Escape(&so, DRVESC_SETDEVMODE, ULONG(whole.size()), whole.data(), 0, nullptr),
                1u);
        };
        steps.draw = [&words](PDEV* pdev, SURFOBJ* so, unsigned n) {
            DrawNumbered(pdev, n);
            words.push_back(Ask(so, false));
        };
        steps.ending = [&words](PDEV*, SURFOBJ* so) { words.push_back(Ask(so, true)); };
        int endResult = -1;
        PrintDocument(p, u"Overlays", d.pages, steps, &endResult);
        EXPECT_EQ(endResult, 0);
        Disable(p);
        return words;
    }
};

TEST_F(OverlayPlacement, FirstPageOnlyAndBackSidesFollowTheSheets) {
    InstallEngine("recengine");
    const Document documents[] = {
        {1, 3, false, 0, true},  // every page
        {1, 3, false, 1, true},  // first page only: the annotation stays on the others
        {2, 3, false, 0, false}, // 2-up: the second sheet is left half filled
        {2, 5, false, 1, true},  {4, 6, false, 1, true},
        {2, 3, true, 0, false}, // a page of its own after every page
        {2, 3, true, 1, true},  // after the first page only
        {1, 2, true, 0, false},
    };
    for (const Document& d : documents) {
        SCOPED_TRACE(::testing::Message() << d.perSheet << "-up, " << d.pages << " pages, own page "
                                          << d.ownPage << ", first only " << d.firstOnly);
        const std::vector<Words> want = Expected(d), got = Print(d);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].onPage, want[i].onPage) << "ask " << i;
            EXPECT_EQ(got[i].extra, want[i].extra) << "ask " << i;
            EXPECT_EQ(got[i].annotation, want[i].annotation) << "ask " << i;
        }
    }
}

TEST_F(Escape, AnnotationsAreStoredAndReturned) {
    std::vector<BYTE> a(ANNOTATION_INFO_SIZE);
    store_le16(a.data() + ANNOTATION_ITEM0, u'A');
    store_le16(a.data() + ANNOTATION_ITEM1, u'B');
    store_le16(a.data() + ANNOTATION_ITEM4, u'D');
    store_le16(a.data() + ANNOTATION_ITEM4_VALUE, 77);
    ASSERT_EQ(Esc(DRVESC_SETANNOTATION, a), 1);
    for (int i = 0; i < ANNOTATION_ITEMS; ++i) {
        p_->settings.annotationPositions[i] = i == 1 ? JOBSET_NO_POSITION : WORD(i);
    }
    p_->settings.annotation = 1;
    p_->sheet.physicalSheet = 4;
    str_CopyN(p_->doc.documentName, u"doc", JOBDOC_NAME_CHARS + 1);
    std::vector<BYTE> out(ANNOTATION_INFO_SIZE);
    ASSERT_EQ(Esc(DRVESC_GETANNOTATION, {}, out.data(), ANNOTATION_INFO_SIZE), 1);
    EXPECT_EQ(load_le32(out.data()), 1u);
    EXPECT_EQ(load_le16(out.data() + ANNOTATION_ITEM0), u'A');
    EXPECT_EQ(load_le16(out.data() + ANNOTATION_ITEM1), 0); // not printed
    EXPECT_EQ(load_le16(out.data() + ANNOTATION_ITEM2), u'd');
    EXPECT_EQ(load_le16(out.data() + ANNOTATION_ITEM4_VALUE), 77);
    EXPECT_EQ(load_le16(out.data() + ANNOTATION_ITEM5), 0);
    EXPECT_EQ(load_le16(out.data() + ANNOTATION_PAGE), 5);
}

// A ready-made header table as the interface library sends it: the texts,
// then the first value array (each text's booklet line offset) and the
// second (its side-two line offset).
std::vector<BYTE> HeaderTable(const std::vector<std::string>& texts, DWORD width) {
    std::vector<BYTE> t(JOBTEXTTABLE_HEADER + (width + 8) * texts.size());
    store_le32(t.data(), DWORD(texts.size()));
    store_le32(t.data() + 4, width);
    BYTE* booklet = t.data() + JOBTEXTTABLE_HEADER + width * texts.size();
    BYTE* side2s = booklet + 4 * texts.size();
    for (size_t i = 0; i < texts.size(); ++i) {
        BYTE* e = t.data() + JOBTEXTTABLE_HEADER + width * i;
        store_le32(e, DWORD(texts[i].size()));
        std::memcpy(e + 4, texts[i].data(), texts[i].size());
        const size_t side2 = texts[i].find("@PJL SET IWASIDE2START");
        store_le32(side2s + 4 * i, side2 == std::string::npos ? 0 : DWORD(side2));
        const size_t bktp = texts[i].find("@PJL SET JOBATTR=\"@BKTP");
        store_le32(booklet + 4 * i, bktp == std::string::npos ? 0 : DWORD(bktp));
    }
    return t;
}

TEST_F(Escape, AReadyMadeHeaderReachesTheEngine) {
    InstallEngine("recengine");
    const std::string first = "\x1B%-12345X@PJL JOB MODE=PRINTER\n@PJL SET IWASIDE2START=    7\n";
    const std::string second = "\x1B%-12345X@PJL SET IWASIDE2START=    1\n@PJL ENTER LANGUAGE=KRNV\n";
    ASSERT_TRUE(ddi_StartDoc(&surface_, const_cast<LPWSTR>(u"doc"), 1));
    ASSERT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, HeaderTable({first, second}, 96)), 1);
    ASSERT_TRUE(esc_HasJobTextTable(p_));

    // The entry is sent as received, the address slots of the copy are 0.
    EXPECT_EQ(load_le32(p_->escData->jobTexts + 8), 0u);
    ASSERT_EQ(job_BuildJobText(p_, TRUE, 1), 0);
    const BYTE* blob = static_cast<const BYTE*>(p_->stream->engine->jobHeader);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(load_le32(blob), second.size() + 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4)), second);
    EXPECT_EQ(job_BuildJobText(p_, TRUE, 2), -1); // no such entry

    // In manual duplex the side-two line is rewritten in place.
    p_->settings.manualDuplex = 1;
    ASSERT_EQ(job_BuildJobText(p_, TRUE, 0), 0);
    blob = static_cast<const BYTE*>(p_->stream->engine->jobHeader);
    std::string expect = first;
    expect.replace(expect.find("    7"), 5, "    1");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4)), expect);
    p_->settings.manualDuplex = 0;

    // Through the document: the first drawing call sends entry 0.
    ASSERT_TRUE(ddi_StartPage(&surface_));
    ClearLog();
    ASSERT_EQ(job_EnsurePageStarted(p_), 0);
    EXPECT_EQ(Count("KR_SendJobHeader"), 1);
    blob = static_cast<const BYTE*>(p_->stream->engine->jobHeader);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blob + 8), load_le32(blob + 4)), first);
    ASSERT_TRUE(ddi_SendPage(&surface_));
    ASSERT_TRUE(ddi_EndDoc(&surface_, 0));
}

TEST_F(Escape, BrokenJobTextTablesAreRefused) {
    // The size is computed in 64 bits: a huge count cannot wrap it.
    std::vector<BYTE> huge(JOBTEXTTABLE_HEADER);
    store_le32(huge.data(), 0x20000000);
    store_le32(huge.data() + 4, 0xFFFFFFF8);
    EXPECT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, huge), -1);
    std::vector<BYTE> t = HeaderTable({"abc"}, 16);
    EXPECT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, std::vector<BYTE>(t.begin(), t.end() - 1)), -1);
    // An entry longer than its width is refused when used.
    store_le32(t.data() + JOBTEXTTABLE_HEADER, 13);
    ASSERT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, t), 1);
    PJLTEXT text{};
    BYTE* buffer = nullptr;
    EXPECT_EQ(esc_GetReadyHeader(p_, 0, FALSE, 0, FALSE, 0, &text, &buffer), -1);
    store_le32(t.data() + JOBTEXTTABLE_HEADER, 12);
    ASSERT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, t), 1);
    ASSERT_EQ(esc_GetReadyHeader(p_, 0, FALSE, 0, FALSE, 0, &text, &buffer), 0);
    GlobalFree(buffer);
    // A side-two place that does not leave room for its line.
    store_le32(t.data() + JOBTEXTTABLE_HEADER + 16 + 4, 2);
    ASSERT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, t), 1);
    EXPECT_EQ(esc_GetReadyHeader(p_, 0, TRUE, 1, FALSE, 0, &text, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
}

TEST_F(Escape, TheBookletAttributeIsRewrittenToFitItsPlaceholder) {
    BYTE text[48];
    std::memset(text, ' ', sizeof text);
    ASSERT_EQ(pjl_PatchBooklet(p_, 12, 4, text, sizeof text), 1);
    // The default model has capability bit 18: the quoted form.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 34), "    @PJL SET JOBATTR=\"@BKTP=12\"   ");
    EXPECT_EQ(pjl_PatchBooklet(p_, 12, 30, text, sizeof text), 0);
    EXPECT_EQ(pjl_PatchSide2Start(p_, 0xFFFF, 0, text, sizeof text), 1); // offset 0: unchanged
    BYTE line[30];
    std::memset(line, 0, sizeof line);
    ASSERT_EQ(pjl_PatchSide2Start(p_, 0xFFFF, 1, line, 29), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line + 1)), "@PJL SET IWASIDE2START=65535");
}

TEST_F(Escape, TheEscapeStateMovesWithTheJobOnReset) {
    InstallEngine("recengine");
    EnableEscapes();
    ASSERT_EQ(Esc(DRVESC_SETOLQDATA, {1, 2, 3, 4}), 1);
    ASSERT_TRUE(ddi_StartDoc(&surface_, const_cast<LPWSTR>(u"doc"), 1));
    ASSERT_EQ(Esc(DRVESC_SETJOBTEXTTABLE, HeaderTable({"abc"}, 16)), 1);
    PDEV* next = Enable();
    ASSERT_NE(next, nullptr);
    ESCDATA* data = p_->escData;
    ASSERT_TRUE(ddi_ResetPDEV(reinterpret_cast<DHPDEV>(p_), reinterpret_cast<DHPDEV>(next)));
    EXPECT_EQ(next->escData, data);
    EXPECT_EQ(p_->escData, nullptr);
    EXPECT_EQ(next->restore.escapesEnabled, 1u);
    SURFOBJ nextSurface{};
    nextSurface.dhpdev = reinterpret_cast<DHPDEV>(next);
    DWORD size = 0;
    EXPECT_EQ(ddi_Escape(&nextSurface, DRVESC_GETOLQDATA, 2, U16(0).data(), 4, &size), 1u);
    EXPECT_EQ(size, 4u);
    EXPECT_TRUE(esc_HasJobTextTable(next));
    job_Cleanup(next);
}

// A passed image block: header, descriptor, bitmap header (with a palette
// for an 8-bit PNG), then this part's data.
std::vector<BYTE> ImageBlock(DWORD compression, WORD bits, DWORD total, DWORD offset, DWORD length,
                             WORD sequence, WORD angle = 0, WORD colours = 16) {
    const DWORD descAt = PASSEDIMAGE_HEADER, headerAt = descAt + 32, paletteAt = headerAt + 40;
    const DWORD paletteBytes = compression == BI_PNG && bits == 8 ? 4u * colours : 0;
    const DWORD bitsAt = paletteAt + paletteBytes;
    std::vector<BYTE> b(bitsAt + length, 0x5A);
    std::memset(b.data(), 0, bitsAt);
    store_le32(b.data(), DWORD(b.size()));
    store_le32(b.data() + PASSEDIMAGE_DESCRIPTOR, descAt);
    store_le32(b.data() + PASSEDIMAGE_TOTAL, total);
    store_le32(b.data() + PASSEDIMAGE_OFFSET, offset);
    store_le32(b.data() + PASSEDIMAGE_LENGTH, length);
    store_le16(b.data() + PASSEDIMAGE_SEQUENCE, sequence);
    store_le16(b.data() + PASSEDIMAGE_ROTATION, angle);
    BYTE* d = b.data() + descAt;
    store_le16(d + 4, 100);
    store_le16(d + 6, 200);
    store_le16(d + 16, 8);
    store_le16(d + 18, 4);
    store_le32(d + 20, bitsAt);
    store_le32(d + 24, headerAt);
    store_le32(d + 28, 0xCC0020);
    BYTE* h = b.data() + headerAt;
    store_le32(h, 40);
    store_le32(h + 4, 8);
    store_le32(h + 8, 4);
    store_le16(h + 14, bits);
    store_le32(h + 16, compression);
    store_le32(h + 32, colours);
    for (DWORD i = 0; i < paletteBytes; ++i) {
        b[paletteAt + i] = BYTE(i);
    }
    return b;
}

class PassedImage : public Escape {
  protected:
    void SetUp() override {
        Escape::SetUp();
        InstallEngine("recengine");
        ASSERT_TRUE(ddi_StartDoc(&surface_, const_cast<LPWSTR>(u"doc"), 1));
        ASSERT_TRUE(ddi_StartPage(&surface_));
        ASSERT_EQ(job_EnsurePageStarted(p_), 0);
        ClearLog();
    }
    LONG Send(const std::vector<BYTE>& block) {
        const LONG size = esc_CheckPassedImage(ULONG(block.size()), block.data());
        return size < 0 ? size : esc_SendPassedImage(p_, block.data(), DWORD(size));
    }
};

TEST_F(PassedImage, TheEscapeIsNotHandledSinceTheFunctionIsNotOffered) {
    EnableEscapes();
    const auto block = ImageBlock(BI_JPEG, 24, 64, 0, 64, 0);
    EXPECT_EQ(Esc(ESC_PASSEDIMAGE, block), 0);
    EXPECT_EQ(Esc(ESC_PASSEDIMAGE, {}), -1);
    EXPECT_EQ(Count("KR_"), 0);
}

TEST_F(PassedImage, AnImageInTwoPartsKeepsItsId) {
    ASSERT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 0, 60, 0)), 1);
    EXPECT_EQ(Count("KR_SetRectangleClip"), 1);
    ASSERT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 60, 40, 1)), 1);
    EXPECT_EQ(Count("KR_DrawImage 100 200 8x4 mask=0:0 image=1:100 imageFirst=5A imageLast=5A"), 1)
        << Log();
    EXPECT_EQ(p_->restore.sequence, 0); // the transfer ended
    // The next image takes the next id; a part at a wrong offset breaks the
    // transfer, which must start again from 0.
    ASSERT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 0, 50, 0)), 2);
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 40, 50, 2)), -4);
    EXPECT_EQ(p_->restore.sequence, 0);
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 50, 50, 2)), -4);
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 0, 100, 0)), 3);
    // A part beyond the image's size breaks it too.
    ASSERT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 0, 60, 0)), 4);
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 100, 60, 41, 4)), -4);
    // Ids wrap from 0x3FFF to 1.
    p_->restore.lastSequence = 0x3FFF;
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 10, 0, 10, 0)), 1);
    EXPECT_TRUE(job_IsPageColorKnown(p_));
}

TEST_F(PassedImage, ChecksAndImageHeaders) {
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 10, 0, 10, 0, 45)), -5);
    EXPECT_EQ(Send(ImageBlock(BI_RGB, 24, 10, 0, 10, 0)), -1);
    EXPECT_EQ(Send(ImageBlock(BI_PNG, 16, 10, 0, 10, 0)), -1);
    // An 8-bit PNG of 16 colours: a palette of 48 bytes.
    ClearLog();
    ASSERT_GT(Send(ImageBlock(BI_PNG, 8, 10, 0, 10, 0, 90, 16)), 0);
    EXPECT_EQ(Count("KR_DrawImage"), 1) << Log();
    EXPECT_EQ(Log().find("refused"), std::string::npos) << Log();
    // A part over 65,280 bytes gets its clip and image header, not its data.
    ClearLog();
    EXPECT_EQ(Send(ImageBlock(BI_JPEG, 24, 70000, 0, 65281, 0)), 0);
    EXPECT_EQ(Count("KR_SetRectangleClip"), 1);
    EXPECT_EQ(Count("KR_DrawImage"), 0);
}

TEST_F(PassedImage, BlocksThatNameBytesOutsideThemselvesAreRefused) {
    const auto good = ImageBlock(BI_JPEG, 24, 10, 0, 10, 0);
    const DWORD size = DWORD(good.size());
    struct Case {
        const char* what;
        DWORD at;
        DWORD value;
    } cases[] = {
        {"stated size above the input", 0, size + 1},
        {"stated size below the header", 0, PASSEDIMAGE_HEADER - 1},
        {"descriptor past the end", PASSEDIMAGE_DESCRIPTOR, size - 31},
        {"descriptor offset wrapping", PASSEDIMAGE_DESCRIPTOR, 0xFFFFFFF0},
        {"part length past the end", PASSEDIMAGE_LENGTH, 11},
        {"clip past the end", PASSEDIMAGE_CLIP, size - 7},
        {"bitmap header past the end", PASSEDIMAGE_HEADER + 24, size - 39},
        {"bits past the end", PASSEDIMAGE_HEADER + 20, size - 9},
    };
    for (const Case& c : cases) {
        auto block = good;
        store_le32(block.data() + c.at, c.value);
        EXPECT_EQ(esc_CheckPassedImage(ULONG(block.size()), block.data()), -1) << c.what;
    }
    EXPECT_EQ(esc_CheckPassedImage(ULONG(good.size()), good.data()), LONG(size));
    EXPECT_EQ(esc_CheckPassedImage(PASSEDIMAGE_HEADER - 1, good.data()), -1);
    // One byte inside each of those ends: the block is taken. (The
    // descriptor is copied to the end, the others only point there.)
    const Case inside[] = {
        {"clip ending at the end", PASSEDIMAGE_CLIP, size - 8},
        {"bitmap header ending at the end", PASSEDIMAGE_HEADER + 24, size - 40},
        {"bits ending at the end", PASSEDIMAGE_HEADER + 20, size - 10},
        {"descriptor ending at the end", PASSEDIMAGE_DESCRIPTOR, size - 32},
    };
    for (const Case& c : inside) {
        auto block = good;
        if (c.at == PASSEDIMAGE_DESCRIPTOR) {
            std::memcpy(block.data() + c.value, good.data() + PASSEDIMAGE_HEADER, 32);
        }
        store_le32(block.data() + c.at, c.value);
        EXPECT_EQ(esc_CheckPassedImage(ULONG(block.size()), block.data()), LONG(size)) << c.what;
    }
    // An 8-bit PNG whose palette does not fit.
    auto png = ImageBlock(BI_PNG, 8, 10, 0, 10, 0, 0, 16);
    store_le32(png.data() + PASSEDIMAGE_HEADER + 32 + 32, 0); // 256 colours
    EXPECT_EQ(esc_CheckPassedImage(ULONG(png.size()), png.data()), -1);
}

TEST(EscapeImage, RotationMatrices) {
    const struct {
        WORD angle;
        float m[6];
    } cases[] = {{0, {2, 0, 0, 3, 0, 0}},
                 {90, {0, -3, 2, 0, 0, 4}},
                 {180, {-2, 0, 0, -3, 8, 4}},
                 {270, {0, 3, -2, 0, 8, 0}}};
    for (const auto& c : cases) {
        ENGIMAGEHEADER image{};
        image.width = 8;
        image.height = 4;
        img_RotationMatrix(&image, 2, 3, c.angle);
        const float got[6] = {image.a, image.b, image.c, image.d, image.tx, image.ty};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(got[i], c.m[i]) << c.angle << " " << i;
        }
    }
}

} // namespace
} // namespace vast::testing
