// The whole-settings passes on generated models: the reconciliation of a
// devmode from outside (paper, user size), the defaults validation whose
// conflict keeps coming back, the margin fit of user-defined papers with
// their reset and notice, and the pending warnings built from them.
//
// Texts are asserted against the resource strings the tests install, so
// their wording is the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "../../platform/tests/dialog_bytes.h"
#include "common/ddd/cst.h"
#include "ui/devmode/dm_paper.h"
#include "ui/devmode/dm_validate.h"
#include "ui/margins/margins.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/warnings.h"
#include "ui/util/cnf.h"
#include "ui/util/uihelp.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"

namespace {

// The strings the passes show, with the interface library's decimal sign.
constexpr const char* kStrings =
    "9241=.\n"
    "460=mm\n"
    "389= keeps conflicting\n"
    "706=%s: its margins left no room and were reset to %s on every side. \n"
    "711=These settings were changed: %s\n"
    "729=(user-defined)\n"
    "736= x \n"
    "265=Notice\n";

std::u16string Hex(DWORD value) {
    static const char16_t kDigits[] = u"0123456789abcdef";
    std::u16string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value);
    return out;
}

std::u16string Decimal(DWORD value) {
    std::u16string out;
    do {
        out.insert(out.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value);
    return out;
}

class ValidateTest : public vast::testing::SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        module_ = ui_GetResourceModule();
        ASSERT_NE(module_, nullptr);
        ASSERT_TRUE(vast::testing::SetModuleStrings(module_, kStrings));
        ui_.printer = printer_;
        ui_.ddd = set_;
        ui_.kind = SHEET_KIND_DEVICE;
        settings_ = {set_, &dm_, &dd_, printer_, module_, &ui_};
        vast::testing::ClearMessageBoxes();
    }
    DWORD Get(WORD id) {
        DWORD value = 0;
        EXPECT_TRUE(item_GetNumber(id, &dm_, &dd_, &value)) << id;
        return value;
    }
    // Writes a number at the item's own type.
    void Put(WORD id, DWORD value) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR old = 0;
        ASSERT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &old), ITEM_OK) << id;
        ASSERT_EQ(item_SetByType(&dm_, &dd_, id, type, value), ITEM_OK) << id;
    }
    DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(&dm_); }
    std::u16string ItemName(WORD id) {
        LPWSTR name = nullptr;
        EXPECT_EQ(ddd_GetItemName(set_->main, set_->chained, id, nullptr, &name), DDD_OK);
        std::u16string out = name ? name : u"";
        GlobalFree(name);
        return out;
    }
    HMODULE module_ = nullptr;
    UISTATE ui_ = {};
    CHECKCTX settings_ = {};
};

// ---- Reconciliation ------------------------------------------------------

using Reconcile = ValidateTest;

TEST_F(Reconcile, APaperTheModelLacksBecomesTheDefaultPaper) {
    ULONG_PTR defaultPaper = 0;
    BYTE type = 0;
    ASSERT_TRUE(ddd_GetDefaultValue(set_, FUNCID_PAPER_SIZE, &defaultPaper, &type));
    Put(FUNCID_PAPER_SIZE, 200);
    LPWSTR text = nullptr;
    const int result = dm_ReconcileSettings(FALSE, module_, printer_, set_, &dm_, &dd_,
                                            UI_NO_STRING, 0, &text, &ui_);
    EXPECT_EQ(Get(FUNCID_PAPER_SIZE), DWORD(defaultPaper & 0xFFFF));
    ASSERT_EQ(result, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::u16string(text).find(ItemName(FUNCID_PAPER_SIZE)), std::u16string::npos)
        << std::string(text, text + std::char_traits<char16_t>::length(text));
    GlobalFree(text);
}

// A user size with both size bits keeps its size, even one a form has: no
// form matching turns 210 x 297 mm into A4; the size is saved in the private
// items.
TEST_F(Reconcile, AUserSizeWithBothSizeBitsIsNotMatchedToAForm) {
    Put(5200, 1); // custom sizes allowed
    Public()->dmPaperSize = PAPER_CODE_USER;
    Public()->dmPaperWidth = 2100;
    Public()->dmPaperLength = 2970;
    Public()->dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    LPWSTR text = nullptr;
    dm_ReconcileSettings(TRUE, module_, printer_, set_, &dm_, &dd_, UI_NO_STRING, 0, &text, &ui_);
    GlobalFree(text);
    EXPECT_EQ(Public()->dmPaperSize, PAPER_CODE_USER);
    EXPECT_EQ(Get(1863), 2100u);
    EXPECT_EQ(Get(1864), 2970u);
}

// The finishing codes follow their positions as seen on the page; the
// orientation the rule walk turns over is back as it was. The codes are
// read off the finishing tables by hand: the binding code by orientation
// and page group (295 = 1 is group 1, 2 is group 2), the staple and punch
// rows turned by the same pair, then the turned row's codes.
TEST_F(Reconcile, FinishingCodesFollowTheirPositionsAndTheOrientationStays) {
    struct Case {
        DWORD orientation, pages, position;
        DWORD binding, staple, punch;
    } cases[] = {
        {1, 1, 1, 6, 3, 2}, // row 1 stays row 1
        {2, 1, 2, 4, 1, 1}, // row 2 turns to row 4
        {1, 2, 3, 3, 3, 2}, // row 3 turns to row 1
        {2, 2, 4, 2, 5, 3}, // row 4 turns to row 2
    };
    for (const Case& c : cases) {
        Put(FUNCID_ORIENTATION, c.orientation);
        Put(295, c.pages);
        // Binding positions 1-4; staple and punch positions as the page
        // codes them (256 times the row plus the row).
        Put(325, c.position);
        Put(326, 257 * c.position);
        Put(344, 257 * c.position);
        for (WORD id : {267, 320, 341}) {
            Put(id, 0x7F); // no code of any rule
        }
        LPWSTR text = nullptr;
        dm_ReconcileSettings(FALSE, module_, printer_, set_, &dm_, &dd_, UI_NO_STRING, 0, &text,
                             &ui_);
        GlobalFree(text);
        EXPECT_EQ(Get(FUNCID_ORIENTATION), c.orientation);
        EXPECT_EQ(Get(267), c.binding) << (&c - cases);
        EXPECT_EQ(Get(320), c.staple) << (&c - cases);
        EXPECT_EQ(Get(341), c.punch) << (&c - cases);
    }
}

// Item 334 at 1 or 2 falls back to 0 unless the device names its class
// (item 5129) or the configuration keeps it.
TEST_F(Reconcile, Item334FallsBackWithoutADeviceClassName) {
    auto setName = [&](const std::u16string& name) {
        LPCWSTR p = name.c_str();
        ASSERT_EQ(
            item_SetValue(5129, &dm_, &dd_, ITEMTYPE_STRING, DWORD((name.size() + 1) * 2), &p),
            ITEM_OK);
    };
    struct Case {
        DWORD value;
        const char16_t* name;
        DWORD expected;
    } cases[] = {{1, u"", 0}, {2, u"", 0}, {3, u"", 3}, {1, u"Class", 1}};
    for (const Case& c : cases) {
        setName(c.name);
        Put(334, c.value);
        LPWSTR text = nullptr;
        dm_ReconcileSettings(FALSE, module_, printer_, set_, &dm_, &dd_, UI_NO_STRING, 0, &text,
                             &ui_);
        GlobalFree(text);
        EXPECT_EQ(Get(334), c.expected) << (&c - cases);
    }
}

TEST_F(Reconcile, TheFinisherRuleHoldsWithoutTheFinisherCapability) {
    EXPECT_TRUE(dm_CheckFinisherRule(set_, &dm_, &dd_));
    EXPECT_FALSE(dm_CheckFinisherRule(nullptr, &dm_, &dd_));
    EXPECT_FALSE(dm_CheckFinisherRule(set_, nullptr, &dd_));
    LPWSTR text = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(dm_ReconcileSettings(FALSE, module_, printer_, set_, nullptr, &dd_, UI_NO_STRING, 0,
                                   &text, &ui_),
              1);
}

// ---- Defaults validation -------------------------------------------------

class Defaults : public ValidateTest {
  protected:
    std::string Model() const override { return "VALIDATE"; }
    std::u16string DataFile() const override { return u"VALIDATE.DDD"; }
    // Passes until one answers other than 2 (at most `limit`); the
    // conflicts reported, in order.
    int Run(DMREPEAT* table, std::vector<WORD>* reported, int limit = 40) {
        WORD last = 0;
        int result = 2;
        for (int i = 0; i < limit && result == 2; ++i) {
            LPWSTR text = nullptr;
            result =
                dm_ValidateDefaults(module_, &ui_, set_, &dm_, &dd_, &text, nullptr, table, &last);
            GlobalFree(text);
            if (result == 2) {
                reported->push_back(last);
            }
        }
        return result;
    }
};

TEST_F(Defaults, AConflictThatKeepsComingBackIsShownWithItsIdInHexadecimal) {
    Put(360, 1); // a value its own rule refuses
    DMREPEAT* table = dm_AllocRepeatTable();
    ASSERT_NE(table, nullptr);
    std::vector<WORD> reported;
    EXPECT_EQ(Run(table, &reported), -1);
    ASSERT_GE(reported.size(), 2u);
    // Reported twice in a row, then listed as repeating.
    EXPECT_EQ(reported[0], reported[1]);
    EXPECT_EQ(table[0].id, reported[0]);
    EXPECT_EQ(reported[0], 360);
    const auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"Default Set Err");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONERROR));
    EXPECT_EQ(boxes[0].text, u"DDMID = 0x" + Hex(reported[0]) + u" keeps conflicting");
    GlobalFree(table);
}

TEST_F(Defaults, ConsistentSettingsPassAndBadArgumentsFail) {
    DMREPEAT* table = dm_AllocRepeatTable();
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < DM_REPEAT_ENTRIES; ++i) {
        EXPECT_EQ(table[i].id, 0);
        EXPECT_EQ(table[i].repeated, 0u);
    }
    std::vector<WORD> reported;
    const int result = Run(table, &reported);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    WORD last = 0;
    EXPECT_EQ(
        dm_ValidateDefaults(module_, &ui_, set_, nullptr, &dd_, nullptr, nullptr, table, &last),
        -1);
    EXPECT_EQ(
        dm_ValidateDefaults(module_, &ui_, set_, &dm_, &dd_, nullptr, nullptr, nullptr, &last), -1);
    GlobalFree(table);
}

// A value whose own rule fires is a conflict unless the change path would
// let it through without a word (kinds 4 and 9): a disabled value, one the
// change path refuses and one it asks about are reported for a reset.
TEST_F(Defaults, EveryKindTheChangePathStopsAtIsAConflict) {
    struct Case {
        DWORD value, kind;
        int result;
    } cases[] = {{0, 0, 1}, {1, 1, 2}, {2, 2, 2}, {3, 3, 2}, {4, 4, 1}, {9, 9, 1}};
    DMREPEAT* table = dm_AllocRepeatTable();
    ASSERT_NE(table, nullptr);
    for (const Case& c : cases) {
        Put(360, c.value);
        WORD last = 0;
        LPWSTR text = nullptr;
        EXPECT_EQ(
            dm_ValidateDefaults(module_, &ui_, set_, &dm_, &dd_, &text, nullptr, table, &last),
            c.result)
            << "kind " << c.kind;
        GlobalFree(text);
        EXPECT_EQ(last, c.result == 2 ? 360 : 0) << "kind " << c.kind;
    }
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    GlobalFree(table);
}

// Without a string 389 the pass still fails, but shows nothing.
TEST_F(Defaults, NoBoxWithoutItsString) {
    ASSERT_TRUE(vast::testing::SetModuleStrings(module_, "460=mm\n"));
    Put(360, 1);
    DMREPEAT* table = dm_AllocRepeatTable();
    std::vector<WORD> reported;
    EXPECT_EQ(Run(table, &reported), -1);
    EXPECT_TRUE(vast::testing::MessageBoxTranscript().empty());
    GlobalFree(table);
}

// ---- Margin fit ----------------------------------------------------------

using MarginFit = ValidateTest;

// Slot 0 (paper 262) sized as A4: 210 x 297 mm.
TEST_F(MarginFit, MarginsAgainstTheDimensionTheyCross) {
    Put(5889, 2100);
    Put(5909, 2970);
    struct Case {
        DWORD orientation;
        int side;
        LONG quad[4]; // left, top, right, bottom
        int expected;
    } cases[] = {
        {1, 2, {200, 50, 1900, 50}, MARGIN_NO_FIT}, // 210 mm on a 210 mm width
        {1, 2, {200, 50, 1899, 50}, MARGIN_FITS},
        {1, 0, {200, 50, 1900, 50}, MARGIN_NO_FIT}, // either side of the pair
        {2, 2, {200, 50, 1900, 50}, MARGIN_FITS},   // landscape: against the length
        {2, 2, {200, 50, 2770, 50}, MARGIN_NO_FIT}, // 297 mm on 297 mm
        {2, 2, {200, 50, 2769, 50}, MARGIN_FITS},
        {1, 1, {0, 1500, 0, 1470}, MARGIN_NO_FIT}, // top + bottom against the length
        {1, 3, {0, 1500, 0, 1469}, MARGIN_FITS},
        {2, 1, {0, 1000, 0, 1100}, MARGIN_NO_FIT}, // landscape: against the width
    };
    for (const Case& c : cases) {
        Put(FUNCID_ORIENTATION, c.orientation);
        EXPECT_EQ(
            margin_CheckFit(&settings_, 262, c.side, c.quad, nullptr, nullptr, 0, MARGIN_MODE_QUAD),
            c.expected)
            << (&c - cases);
    }
    const LONG quad[4] = {};
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 4, quad, nullptr, nullptr, 0, MARGIN_MODE_QUAD),
              MARGIN_FIT_ERROR);
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 0, nullptr, nullptr, nullptr, 0, MARGIN_MODE_QUAD),
              MARGIN_FIT_ERROR);
    EXPECT_EQ(margin_CheckFit(nullptr, 262, 0, quad, nullptr, nullptr, 0, MARGIN_MODE_QUAD),
              MARGIN_FIT_ERROR);
}

// A new width or length against the paper's stored margins: the default
// 4.6 mm on each side without a stored entry, the array's entry with one.
TEST_F(MarginFit, ANewSizeAgainstTheStoredMargins) {
    Put(FUNCID_ORIENTATION, 1);
    const LONG narrow[2] = {2 * MARGIN_DEFAULT, 2970};
    const LONG wider[2] = {2 * MARGIN_DEFAULT + 1, 2970};
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 0, nullptr, narrow, nullptr, 0, MARGIN_MODE_SIZE),
              MARGIN_NO_FIT);
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 0, nullptr, wider, nullptr, 0, MARGIN_MODE_SIZE),
              MARGIN_FITS);
    // Shown {top, bottom, right, left}: left 50 + right 60 cross the width,
    // top 10 + bottom 20 the length.
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC shown = {{10, 20, 60, 50}};
    ASSERT_EQ(margin_SetInArray(262, &shown, array, 1), MARGIN_OK);
    const LONG size[2] = {110, 30};
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 0, nullptr, size, array, 0, MARGIN_MODE_SIZE),
              MARGIN_NO_FIT);
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 1, nullptr, size, array, 0, MARGIN_MODE_SIZE),
              MARGIN_NO_FIT);
    const LONG roomy[2] = {111, 31};
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 0, nullptr, roomy, array, 0, MARGIN_MODE_SIZE),
              MARGIN_FITS);
    EXPECT_EQ(margin_CheckFit(&settings_, 262, 1, nullptr, roomy, array, 0, MARGIN_MODE_SIZE),
              MARGIN_FITS);
    margin_FreeArray(array);
}

INT_PTR CALLBACK BarePage(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

// A page reaches the printer and settings through its sheet context; the
// candidate is tested, nothing is written.
TEST_F(MarginFit, APageTestsACandidateMarginOrSize) {
    constexpr WORD kTemplate = 7301;
    const std::vector<BYTE> bytes = Template({});
    std::ofstream(HostFile("c/drv/vastres.vrb.5." + std::to_string(kTemplate) + ".bin"),
                  std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    HWND page = CreateDialogParamW(module_, MAKEINTRESOURCEW(kTemplate), nullptr, BarePage, 0);
    ASSERT_NE(page, nullptr);
    SHEETCTX sheet = {};
    sheet.ui = &ui_;
    sheet.working.devmode = reinterpret_cast<BYTE*>(&dm_);
    sheet.working.devData = reinterpret_cast<BYTE*>(&dd_);
    SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(&sheet));
    PAGECTX context = {};
    context.window = page;
    context.ddd = set_;
    context.devmode = sheet.working.devmode;
    context.devData = sheet.working.devData;
    Put(5889, 2100);
    Put(5909, 2970);
    Put(FUNCID_ORIENTATION, 1);
    const DRVDEVMODEEX before = dm_;
    const LONG quad[4] = {200, 50, 100, 50};
    EXPECT_EQ(margin_SetForPaper(&context, quad, 262, 2, 1900, MARGIN_MODE_QUAD), MARGIN_NO_FIT);
    EXPECT_EQ(margin_SetForPaper(&context, quad, 262, 2, 1899, MARGIN_MODE_QUAD), MARGIN_FITS);
    EXPECT_EQ(margin_SetForPaper(&context, nullptr, 262, 1, 2 * MARGIN_DEFAULT, MARGIN_MODE_SIZE),
              MARGIN_NO_FIT);
    EXPECT_EQ(
        margin_SetForPaper(&context, nullptr, 262, 1, 2 * MARGIN_DEFAULT + 1, MARGIN_MODE_SIZE),
        MARGIN_FITS);
    EXPECT_EQ(std::memcmp(&before, &dm_, sizeof dm_), 0);
    EXPECT_EQ(margin_SetForPaper(&context, quad, 262, 5, 0, MARGIN_MODE_QUAD), MARGIN_FIT_ERROR);
    context.window = nullptr;
    EXPECT_EQ(margin_SetForPaper(&context, quad, 262, 2, 0, MARGIN_MODE_QUAD), MARGIN_FIT_ERROR);
    DestroyWindow(page);
}

// ---- All user-defined papers ---------------------------------------------

class AllCustom : public ValidateTest {
  protected:
    std::string Model() const override { return "VALIDATE"; }
    std::u16string DataFile() const override { return u"VALIDATE.DDD"; }
    void SetUp() override {
        ValidateTest::SetUp();
        Put(FUNCID_ORIENTATION, 1);
        SizeAll(2100, 2970);
    }
    // Every slot and the user size.
    void SizeAll(WORD width, WORD length) {
        for (WORD slot = 0; slot < PAPER_SLOTS; ++slot) {
            Put(5889 + slot, width);
            Put(5909 + slot, length);
        }
        Put(1863, width);
        Put(1864, length);
    }
    // The codes of the user-defined paper records, in record order.
    std::vector<WORD> UserCodes() {
        std::vector<WORD> codes;
        const WORD count = ddd_GetRecordCount(set_->main, DDDREC_TYPE_PAPER);
        for (WORD n = 1; n <= count; ++n) {
            DDDREC* rec = nullptr;
            EXPECT_EQ(ddd_GetRecordByIndex(DDD_READ_FULL, set_->main, set_->chained,
                                           DDDREC_TYPE_PAPER, n, &rec),
                      DDD_OK);
            if (rec && paper_IsUserDefined(rec->key)) {
                codes.push_back(rec->key);
            }
            ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        }
        return codes;
    }
    struct Guarded {
        WORD codes[MARGIN_CUSTOM_PAPERS];
        WORD guard[8];
    };
};

TEST_F(AllCustom, OnlyTheFirstTwentyOneUserPapersAreChecked) {
    const std::vector<WORD> user = UserCodes();
    ASSERT_EQ(user.size(), 25u);
    Guarded out;
    std::memset(&out, 0xAB, sizeof out);
    EXPECT_EQ(margin_CheckAllCustom(module_, &settings_, 0, out.codes), MARGIN_FITS);
    for (WORD code : out.codes) {
        EXPECT_EQ(code, 0);
    }
    // 8 mm wide: the default margins (2 x 4.6 mm) leave no room.
    SizeAll(80, 2970);
    EXPECT_EQ(margin_CheckAllCustom(module_, &settings_, 0, out.codes), MARGIN_NO_FIT);
    for (int i = 0; i < MARGIN_CUSTOM_PAPERS; ++i) {
        EXPECT_EQ(out.codes[i], user[i]) << i;
    }
    for (WORD g : out.guard) {
        EXPECT_EQ(g, 0xABAB);
    }
    // One paper failing on its length only, at its position in the list.
    SizeAll(2100, 2970);
    Put(5909 + 4, 90); // slot 4: paper 266
    EXPECT_EQ(margin_CheckAllCustom(module_, &settings_, 0, out.codes), MARGIN_NO_FIT);
    for (int i = 0; i < MARGIN_CUSTOM_PAPERS; ++i) {
        EXPECT_EQ(out.codes[i], user[i] == 266 ? 266 : 0) << i;
    }
}

TEST_F(AllCustom, ResetListedPapersInTheArrayOrTheUsersKey) {
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC wide = {{500, 500, 500, 500}};
    ASSERT_EQ(margin_SetInArray(262, &wide, array, 1), MARGIN_OK);
    ASSERT_EQ(margin_SetInArray(263, &wide, array, 1), MARGIN_OK);
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    margin_FreeArray(array);
    WORD codes[MARGIN_CUSTOM_PAPERS] = {};
    codes[1] = 262;
    ASSERT_EQ(margin_ResetListed(module_, &settings_, FALSE, codes), 1);
    array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    MARGINREC shown = {};
    ASSERT_EQ(margin_GetFromArray(262, &shown, array, 1), MARGIN_OK);
    for (LONG v : shown.value) {
        EXPECT_EQ(v, MARGIN_DEFAULT);
    }
    ASSERT_EQ(margin_GetFromArray(263, &shown, array, 1), MARGIN_OK);
    EXPECT_EQ(shown.value[0], 500); // not listed: kept
    margin_FreeArray(array);
    EXPECT_EQ(Get(463), 0u);

    ASSERT_EQ(margin_ResetListed(module_, &settings_, TRUE, codes), 1);
    MARGINREC stored = {};
    LPWSTR base = nullptr;
    ASSERT_EQ(ddd_GetRegistryBase(set_->main, 0, &base), DDD_OK);
    EXPECT_EQ(margin_ReadUserValue(printer_, set_, base, 262, &stored), MARGIN_OK);
    GlobalFree(base);
    EXPECT_EQ(stored.value[0], MARGIN_DEFAULT);
    EXPECT_EQ(Get(463), 1u);
}

// ---- The notice of the papers whose margins were reset -------------------

class MarginNotice : public AllCustom {
  protected:
    // Named slots; 21 lines pass 2,048 characters.
    void NameSlots() {
        for (WORD slot = 0; slot < PAPER_SLOTS; ++slot) {
            std::u16string name = u"Envelope " + Decimal(slot + 1);
            LPCWSTR p = name.c_str();
            ASSERT_EQ(item_SetValue(5929 + slot, &dm_, &dd_, ITEMTYPE_STRING,
                                    DWORD((name.size() + 1) * 2), &p),
                      ITEM_OK);
        }
    }
    std::u16string Line(const std::u16string& paper) {
        return paper + u": its margins left no room and were reset to 4.6 mm on every side. ";
    }
    std::u16string Expected(const WORD* codes) {
        std::u16string lines;
        for (int i = 0; i < MARGIN_CUSTOM_PAPERS; ++i) {
            const WORD code = codes[i];
            if (!code) {
                continue;
            }
            if (code == 256) {
                lines += Line(u"User Defined Size (user-defined)");
                continue;
            }
            const WORD slot = paper_CustomIndex(code);
            lines +=
                Line(u"Envelope " + Decimal(slot + 1) + u" (" + Decimal(Get(5889 + slot) / 10) +
                     u" x " + Decimal(Get(5909 + slot) / 10) + u"mm) (user-defined)");
        }
        return lines;
    }
};

TEST_F(MarginNotice, EveryListedPaperGetsItsWholeLine) {
    NameSlots();
    SizeAll(80, 297); // 8 x 29 mm: whole millimetres
    WORD codes[MARGIN_CUSTOM_PAPERS] = {};
    ASSERT_EQ(margin_CheckAllCustom(module_, &settings_, 0, codes), MARGIN_NO_FIT);
    const std::u16string lines = Expected(codes);
    ASSERT_GT(lines.size(), 2048u);

    LPWSTR text = nullptr;
    ASSERT_EQ(margin_FormatConflicts(module_, &settings_, UI_NO_STRING, codes, &text, FALSE), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), lines);
    GlobalFree(text);

    text = nullptr;
    ASSERT_EQ(margin_FormatConflicts(module_, &settings_, 711, codes, &text, FALSE), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"These settings were changed: " + lines);
    GlobalFree(text);

    // Appended to a notice of 1,023 characters: the text grows.
    const std::u16string first(1023, u'n');
    text = static_cast<LPWSTR>(GlobalAlloc(GPTR, 1024 * sizeof(WCHAR)));
    first.copy(text, first.size());
    ASSERT_EQ(margin_FormatConflicts(module_, &settings_, 711, codes, &text, TRUE), 1);
    EXPECT_EQ(std::u16string(text), first + lines);
    GlobalFree(text);

    // An empty list builds nothing.
    const WORD none[MARGIN_CUSTOM_PAPERS] = {};
    text = nullptr;
    EXPECT_EQ(margin_FormatConflicts(module_, &settings_, 711, none, &text, FALSE), 1);
    EXPECT_EQ(text, nullptr);
}

// ---- Pending warnings ----------------------------------------------------

TEST_F(MarginNotice, PendingWarningsWithoutAPageNeedTheUsersMargins) {
    NameSlots();
    SizeAll(80, 297);
    PENDINGWARN* warnings = reinterpret_cast<PENDINGWARN*>(1);
    // Setting 463 clear: no margin check without a page, nothing to show.
    Put(463, 0);
    ASSERT_EQ(ui_BuildPendingWarnings(module_, &settings_, 0, 711, nullptr, &warnings), 1);
    EXPECT_EQ(warnings, nullptr);

    Put(463, 1);
    WORD codes[MARGIN_CUSTOM_PAPERS] = {};
    ASSERT_EQ(margin_CheckAllCustom(module_, &settings_, 1, codes), MARGIN_NO_FIT);
    ASSERT_EQ(ui_BuildPendingWarnings(module_, &settings_, 0, 711, nullptr, &warnings), 1);
    ASSERT_NE(warnings, nullptr);
    EXPECT_EQ(std::u16string(ui_GetPendingWarning(warnings, 0)),
              u"These settings were changed: " + Expected(codes));
    EXPECT_EQ(ui_GetPendingWarning(warnings, 1), nullptr);
    EXPECT_EQ(ui_GetPendingWarning(warnings, 2), nullptr);
    EXPECT_EQ(ui_GetPendingWarning(warnings, -1), nullptr);
    ui_FreePendingWarnings(warnings);
    EXPECT_EQ(Get(463), 1u); // reset in the user's key
    EXPECT_EQ(ui_BuildPendingWarnings(module_, nullptr, 0, 711, nullptr, &warnings), 0);
    ui_FreePendingWarnings(nullptr);
}

// The reconciliation's text comes first, the margin lines are appended to
// it; the paper-fit warning would be the second notice.
TEST_F(MarginNotice, PendingWarningsPutTheRulePassFirst) {
    NameSlots();
    SizeAll(80, 297);
    Put(463, 1);
    Put(FUNCID_PAPER_SIZE, 200); // not one of the model's papers
    WORD codes[MARGIN_CUSTOM_PAPERS] = {};
    ASSERT_EQ(margin_CheckAllCustom(module_, &settings_, 1, codes), MARGIN_NO_FIT);
    PENDINGWARN* warnings = nullptr;
    ASSERT_EQ(ui_BuildPendingWarnings(module_, &settings_, PENDING_RULES | PENDING_PAPER_FIT, 711,
                                      nullptr, &warnings),
              1);
    ASSERT_NE(warnings, nullptr);
    const std::u16string first = ui_GetPendingWarning(warnings, 0);
    const std::u16string lines = Expected(codes);
    ASSERT_GT(first.size(), lines.size());
    EXPECT_EQ(first.substr(0, 29), u"These settings were changed: ");
    EXPECT_EQ(first.substr(first.size() - lines.size()), lines);
    EXPECT_NE(first.find(ItemName(FUNCID_PAPER_SIZE)), std::u16string::npos);
    ui_FreePendingWarnings(warnings);
}

// The first set-up keeps the notices and posts them to the page.
TEST_F(MarginNotice, TheFirstSetUpKeepsTheNotices) {
    NameSlots();
    SizeAll(80, 297);
    Put(463, 1);
    Put(439, 1); // device sheet: the user's record is not loaded
    SHEETCTX sheet = {};
    sheet.ui = &ui_;
    sheet.working.devmode = reinterpret_cast<BYTE*>(&dm_);
    sheet.working.devData = reinterpret_cast<BYTE*>(&dd_);
    page_CheckInitialWarnings(&sheet);
    ASSERT_NE(ui_.warnings, nullptr);
    EXPECT_NE(std::u16string(ui_GetPendingWarning(ui_.warnings, 0)).find(u"Envelope"),
              std::u16string::npos);
    ui_FreePendingWarnings(ui_.warnings);
    ui_.warnings = nullptr;
}

} // namespace
