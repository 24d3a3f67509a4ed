// Constraint evaluation on rule records generated for the test model: truth
// tables of condition groups, relations, severities, placeholders, the
// FuncID-list filter, type 8 rules, paper classes and paper relations; the
// built-in rules on the default model.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "common/ddd/cst.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/stamp.h"
#include "printer_fixture.h"
#include "stamp_fixture.h"
#include "vast/bytes.h"

namespace {

TEST(Constraints, CompareValuesByRelationAndType) {
    auto cmp = [](BYTE rel, WORD type, DWORD a, DWORD b) {
        BYTE x[4], y[4];
        vast::store_le32(x, a);
        vast::store_le32(y, b);
        return cst_CompareValues(rel, type, x, type, y);
    };
    struct Case {
        BYTE relation;
        WORD type;
        DWORD current, rule;
        WORD result;
    } cases[] = {
        {1, 3, 5, 5, 9},           {0, 3, 5, 6, 10},          {2, 3, 5, 6, 9},
        {3, 3, 6, 5, 9},           {3, 3, 5, 5, 10},          {4, 3, 5, 5, 9},
        {5, 3, 4, 5, 9},           {6, 3, 6, 5, 10},          {7, 3, 5, 5, 9},
        {12, 8, 0x105, 5, 9},  // bytes compare at their width
        {5, 2, 0xFFFF, 1, 9},  // -1 < 1 signed
        {5, 3, 0xFFFF, 1, 10}, // 65535 > 1 unsigned
        {3, 4, 0xFFFFFFFF, 0, 10}, {3, 10, 1, 0xFFFFFFFF, 9}, {3, 5, 0xFFFFFFFF, 0, 9},
        {1, 1, 2, 1, 9},           {2, 1, 0, 1, 9},           {3, 1, 1, 0, 11},
        {9, 3, 1, 1, 11},          {13, 3, 1, 1, 11},         {1, 7, 1, 1, 8},
        {1, 9, 1, 1, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cmp(c.relation, c.type, c.current, c.rule), c.result)
            << int(c.relation) << " type " << c.type;
    }
    EXPECT_EQ(cst_CompareValues(1, 6, u"Same", 6, u"Same"), CST_CMP_TRUE);
    EXPECT_EQ(cst_CompareValues(2, 6, u"Same", 6, u"same"), CST_CMP_TRUE);
    EXPECT_EQ(cst_CompareValues(5, 6, u"a", 6, u"b"), CST_CMP_INVALID);
    WORD one = 1;
    EXPECT_EQ(cst_CompareValues(1, 2, &one, 3, &one), CST_CMP_MISMATCH);
    EXPECT_EQ(cst_CompareValues(1, 3, nullptr, 3, &one), CST_CMP_MISSING);
}

TEST(Constraints, KeepWorseBySeverity) {
    const WORD order[] = {6, 1, 7, 8, 15, 14, 12, 10, 13, 11, 2, 5, 3, 9, 4, 0};
    for (size_t i = 0; i < std::size(order); ++i) {
        for (size_t j = 0; j < std::size(order); ++j) {
            EXPECT_EQ(cst_KeepWorse(order[i], order[j]), i <= j ? order[i] : order[j])
                << order[i] << " then " << order[j];
        }
    }
    EXPECT_EQ(cst_KeepWorse(3, 99), 3); // unknown new kind: ignored
    EXPECT_EQ(cst_KeepWorse(99, 0), 0); // an unknown kind has severity 0
}

TEST(Constraints, ListsGrowInStepsAndStayUnique) {
    CSTSTATE* s = cst_CreateState();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->listC, s->roomC);
    for (WORD id = 1; id <= 30; ++id) {
        ASSERT_EQ(cst_AddId(id, CST_ROOM_C, &s->listC, &s->countC), 0);
        ASSERT_EQ(cst_AddId(id, CST_ROOM_C, &s->listC, &s->countC), 0);
        EXPECT_EQ(s->listC == s->roomC, id <= CST_ROOM_C) << id;
    }
    EXPECT_EQ(s->countC, 30);
    for (WORD i = 0; i < 30; ++i) {
        EXPECT_EQ(s->listC[i], i + 1);
    }
    // A list without inline room starts on the heap.
    WORD* list = nullptr;
    WORD count = 0;
    ASSERT_EQ(cst_AddId(7, 0, &list, &count), 0);
    ASSERT_NE(list, nullptr);
    GlobalFree(list);
    EXPECT_EQ(cst_AddToResult(1, s, 12), 0);
    EXPECT_EQ(s->countB, 1);
    cst_FreeState(s);
    cst_FreeState(nullptr);
}

TEST(Constraints, UserDefinedPaperCodes) {
    struct Case {
        WORD code, slot;
    } cases[] = {{262, 0}, {266, 4},  {267, 0xFFFF}, {286, 0xFFFF},
                 {287, 5}, {301, 19}, {302, 0xFFFF}, {256, 0xFFFF}};
    for (const Case& c : cases) {
        EXPECT_EQ(paper_CustomIndex(c.code), c.slot) << c.code;
        EXPECT_EQ(paper_IsCustomCode(c.code), c.slot != 0xFFFF) << c.code;
        EXPECT_EQ(paper_IsUserDefined(c.code), c.slot != 0xFFFF || c.code == 256) << c.code;
    }
}

class Rules : public vast::testing::SettingsTest {
  protected:
    std::string Model() const override { return "RULES"; }
    std::u16string DataFile() const override { return u"RULES.DDD"; }
    void SetUp() override {
        SettingsTest::SetUp();
        state_ = cst_CreateState();
        ctx_ = {set_, &dm_, &dd_};
    }
    void TearDown() override {
        cst_FreeState(state_);
        if (out_) {
            GlobalFree(out_);
        }
        SettingsTest::TearDown();
    }
    // Evaluates an item with a proposed value (nullopt: the current settings).
    WORD Evaluate(WORD funcId, WORD type, std::optional<DWORD> value, int mode = 0, int feature = 0,
                  const WORD* funcIds = nullptr) {
        vast::store_le32(valueBytes_, value.value_or(0));
        if (out_) {
            GlobalFree(out_);
            out_ = nullptr;
        }
        return cst_Evaluate(mode, printer_, set_, &dm_, &dd_, funcIds, funcId, type,
                            value ? valueBytes_ : nullptr, state_, &out_, feature);
    }
    std::set<WORD> Out() const {
        std::set<WORD> s;
        for (const WORD* p = out_; p && *p; ++p) {
            s.insert(*p);
        }
        return s;
    }
    std::set<WORD> ListC() const { return {state_->listC, state_->listC + state_->countC}; }
    // Sets the size of user-defined slot 0 (paper code 262).
    void CustomSize(WORD width, WORD height) {
        Set(5889, 3, width);
        Set(5909, 3, height);
    }
    CSTSTATE* state_ = nullptr;
    CSTCONTEXT ctx_;
    BYTE valueBytes_[4] = {};
    WORD* out_ = nullptr;
};

// Connectors (a,0), (b,2), (c,3), (d,4): the rule fires for a and (b or c),
// or d.
TEST_F(Rules, ConditionGroupsFollowTheirConnectors) {
    for (int bits = 0; bits < 16; ++bits) {
        bool a = bits & 1, b = bits & 2, c = bits & 4, d = bits & 8;
        Set(361, 8, a);
        Set(362, 8, b);
        Set(363, 8, c);
        Set(364, 8, d);
        bool expected = (a && (b || c)) || d;
        ASSERT_EQ(Evaluate(360, 8, 1), CST_OK) << bits;
        EXPECT_EQ(state_->kind, expected ? 2 : 0) << bits;
        EXPECT_EQ(state_->countA, expected ? 1 : 0) << bits;
        EXPECT_EQ(ListC(), (std::set<WORD>{361, 362, 363, 364})) << bits;
        // The out-list names the items of every group that fired.
        std::set<WORD> groups;
        if (a && (b || c)) {
            groups.insert({361, WORD(b ? 362 : 363), 360});
        }
        if (d) {
            groups.insert({364, 360});
        }
        EXPECT_EQ(Out(), groups) << bits;
    }
    // Without an out-list the same answers.
    Set(364, 8, 1);
    ASSERT_EQ(
        cst_Evaluate(0, printer_, set_, &dm_, &dd_, nullptr, 360, 8, "\x01", state_, nullptr, 0),
        CST_OK);
    EXPECT_EQ(state_->kind, 2);
}

// Relation 2 against the values 1 and 2 (an array record) holds for 3 and
// fails for 2.
TEST_F(Rules, NotEqualToEveryListedValue) {
    for (DWORD v : {0u, 1u, 2u, 3u}) {
        Set(361, 8, v);
        ASSERT_EQ(Evaluate(360, 8, 2), CST_OK);
        EXPECT_EQ(state_->kind, v == 0 || v == 3 ? 5 : 0) << v;
    }
}

// Kinds of several rules: 3 after 1 keeps 1; 6 then wins. Every fired rule
// is listed.
TEST_F(Rules, SeveritiesDecideTheKind) {
    ASSERT_EQ(Evaluate(367, 8, 1), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    EXPECT_EQ(state_->countA, 2);
    ASSERT_EQ(Evaluate(367, 8, 2), CST_OK);
    EXPECT_EQ(state_->kind, 6);
    EXPECT_EQ(state_->countA, 3);
    // A rule flagged to be skipped in mode 1, and one not of mode 3.
    Set(361, 8, 1);
    struct Case {
        int mode;
        WORD kind;
    } cases[] = {{0, 7}, {1, 0}, {2, 7}, {3, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(Evaluate(367, 8, 3, c.mode), CST_OK);
        EXPECT_EQ(state_->kind, c.kind) << c.mode;
    }
}

// Mode 1 with a value: current settings that conflict already are the
// answer, with the kind cleared.
TEST_F(Rules, ModeOneReportsAConflictOfTheCurrentSettings) {
    Set(367, 8, 2);
    ASSERT_EQ(Evaluate(367, 8, 1, 1), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    EXPECT_EQ(state_->countA, 3);
    Set(367, 8, 0);
    ASSERT_EQ(Evaluate(367, 8, 1, 1), CST_OK);
    EXPECT_EQ(state_->kind, 1);
}

// A type 8 rule fires when its subject, tested as a condition on the current
// settings, does not hold.
TEST_F(Rules, TypeEightRuleFiresWhenItsSubjectDoesNotHold) {
    Set(365, 8, 0);
    ASSERT_EQ(Evaluate(365, 8, 1, 0, 1), CST_OK);
    EXPECT_EQ(state_->kind, 7);
    EXPECT_EQ(state_->countB, 1);
    EXPECT_EQ(Out(), (std::set<WORD>{365}));
    Set(365, 8, 1);
    ASSERT_EQ(Evaluate(365, 8, 1, 0, 1), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    ASSERT_EQ(Evaluate(365, 8, 0, 0, 1), CST_OK); // the subject does not match
    EXPECT_EQ(state_->kind, 0);
}

// The FuncID list limits the data file's rules to evaluations that involve
// one of its items (the evaluated one, or one the state's last evaluation
// involved); otherwise the state stays as it was.
TEST_F(Rules, FuncIdListFilter) {
    Set(364, 8, 1);
    const WORD none[] = {500, 0};
    ASSERT_EQ(Evaluate(360, 8, 1, 0, 0, none), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    ASSERT_EQ(Evaluate(360, 8, 1), CST_OK);
    ASSERT_EQ(state_->kind, 2);
    Set(364, 8, 0);
    ASSERT_EQ(Evaluate(360, 8, 1, 0, 0, none), CST_OK);
    EXPECT_EQ(state_->kind, 2); // kept
    EXPECT_EQ(state_->countA, 1);
    const WORD involved[] = {500, 363, 0};
    ASSERT_EQ(Evaluate(360, 8, 1, 0, 0, involved), CST_OK);
    EXPECT_EQ(state_->kind, 0); // run again: nothing fires now
    const WORD self[] = {360, 0};
    Set(364, 8, 1);
    ASSERT_EQ(Evaluate(360, 8, 1, 0, 0, self), CST_OK);
    EXPECT_EQ(state_->kind, 2);
}

TEST_F(Rules, ApplyingResultsWithPlaceholders) {
    Set(7, 2, 2);
    Set(262, 3, 267);
    Set(369, 8, 0);
    DDDQVALUE q = ddd_NumberValue(1);
    void* rec = nullptr;
    WORD type = 0;
    ASSERT_EQ(ddd_GetItemRecord(DDD_READ_FULL, set_->main, set_->chained, 368, &q, &type, &rec),
              DDD_OK);
    WORD room[CST_ROOM_CHANGED] = {};
    WORD* changed = room;
    WORD count = 0;
    BYTE one = 1;
    CSTVALUE value = {368, 8, &one, 0};
    ASSERT_EQ(cst_CheckRules(0, FALSE, 0, printer_, &ctx_, &value, nullptr,
                             static_cast<DDDREC*>(rec), &changed, &count, nullptr, nullptr),
              CST_OK);
    EXPECT_EQ(Get(7), 1u);   // 0x8000: the item's own default
    EXPECT_EQ(Get(262), 9u); // 0x8001: the paper size's default
    EXPECT_EQ(Get(369), 5u); // the rule of flags 3 skips only 7, changed already
    EXPECT_EQ(count, 3);
    ddd_FreeRecord(&rec, -1);

    CSTVALUE v = {7, 2, nullptr, 0};
    WORD raw = 0x8000;
    v.value = &raw;
    ASSERT_EQ(cst_ResolvePlaceholder(&ctx_, &v), 0);
    EXPECT_EQ(vast::load_le16(v.value), 1);
    raw = 0x8001;
    v.value = &raw;
    ASSERT_EQ(cst_ResolvePlaceholder(&ctx_, &v), 0);
    EXPECT_EQ(vast::load_le16(v.value), 9);
    raw = 0x8000;
    v = {9999, 3, &raw, 0}; // an item without a default
    EXPECT_EQ(cst_ResolvePlaceholder(&ctx_, &v), 1);
    v = {7, 8, &raw, 0}; // only types 2 and 3 hold placeholders
    EXPECT_EQ(cst_ResolvePlaceholder(&ctx_, &v), 0);
    EXPECT_EQ(v.value, &raw);
    v = {7, 7, &raw, 0};
    EXPECT_EQ(item_SetFromValue(&ctx_, &v), 1);
}

// Class 1: the current user-defined paper against the custom range of the
// current source.
TEST_F(Rules, PaperClassAgainstTheSourcesRange) {
    Set(262, 3, 267);
    Set(265, 3, 258);
    struct Case {
        WORD source, width, height, kind;
    } cases[] = {
        {1, 2000, 3000, 0}, // inside Tray 1 (1000x1480 to 2159x3556)
        {1, 2500, 3000, 1}, // too wide
        {1, 2000, 1000, 1}, // too short
        {2, 2000, 3000, 1}, // Tray 2 takes no custom paper
        {4, 2500, 3000, 0}, // Bypass (900x1300 to 3000x4500)
    };
    for (const Case& c : cases) {
        Set(13, 2, c.source);
        CustomSize(c.width, c.height);
        ASSERT_EQ(Evaluate(8, 2, 262), CST_OK);
        EXPECT_EQ(state_->kind, c.kind) << c.source << " " << c.width << "x" << c.height;
        EXPECT_EQ(state_->paperBits, c.kind ? 0x000F : 0);
        // The class's items are involved whether the rule fires or not.
        EXPECT_EQ(ListC(), (std::set<WORD>{262, 8, 265, 13}));
    }
    // Class 4: the user size against its own paper record (900x1300 to
    // 3000x4500).
    Set(1863, 3, 3100);
    Set(1864, 3, 2000);
    ASSERT_EQ(Evaluate(8, 2, 256), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    Set(1863, 3, 2000);
    ASSERT_EQ(Evaluate(8, 2, 256), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    // Class 5: item 410's paper against source 4; items 407-409 holding that
    // key add their bits.
    Set(407, 3, 4);
    Set(408, 3, 1);
    Set(409, 3, 4);
    CustomSize(3200, 3000);
    ASSERT_EQ(Evaluate(410, 2, 262), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    EXPECT_EQ(state_->paperBits, CST_BIT_410 | CST_BIT_407 | CST_BIT_409);
}

// The paper relations of conditions: the condition holds when the current
// user-defined paper does not fit.
TEST_F(Rules, PaperRelationsOfConditions) {
    Set(262, 3, 267);
    Set(8, 2, 262);
    Set(265, 3, 258);
    Set(13, 2, 1);          // Tray 1: 1000x1480 to 2159x3556
    Set(389, 3, 4);         // Bypass: 900x1300 to 3000x4500
    CustomSize(2500, 1200); // too wide as it is, fits turned
    WORD paper = 262;
    auto test = [&](WORD funcId, BYTE relation, bool withValue, WORD* bits) {
        DDDCOND c = {};
        c.funcId = funcId;
        c.relation = relation;
        if (withValue) {
            c.value = {2, 2, &paper, FALSE, 1};
        }
        *bits = 0;
        return cst_TestCondition(&ctx_, nullptr, &c, nullptr, bits);
    };
    struct Case {
        BYTE relation;
        int holds;
        WORD bits;
    } cases[] = {{7, 1, 0x000F}, {10, 1, 0x000F}, {11, 0, 0}, {12, 0, 0}, {8, 1, 0x0013}};
    WORD bits = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(test(8, c.relation, true, &bits), c.holds) << int(c.relation);
        EXPECT_EQ(bits, c.bits) << int(c.relation);
    }
    // Relation 9: outside the size range of item 370's record (1000x1400 to
    // 2000x3000).
    EXPECT_EQ(test(370, 9, false, &bits), 1);
    EXPECT_EQ(bits, CST_BIT_PAPER);
    CustomSize(1500, 2000);
    EXPECT_EQ(test(370, 9, false, &bits), 0);
    EXPECT_EQ(test(10, 9, false, &bits), 0); // no record: no range
    // A paper that is not user-defined never takes these tests.
    Set(8, 2, 9);
    paper = 9;
    EXPECT_EQ(test(8, 10, true, &bits), 0);
    // The custom ranges themselves.
    WORD w0 = 0, h0 = 0, w1 = 0, h1 = 0;
    EXPECT_EQ(ddd_GetTrayCustomRange(set_, 5, 1, &w0, &h0, &w1, &h1), PAPER_SIZE_OK);
    EXPECT_EQ(w0, 1000);
    EXPECT_EQ(h1, 3556);
    EXPECT_EQ(ddd_GetTrayCustomRange(set_, 5, 2, &w0, &h0, &w1, &h1), PAPER_SIZE_NO_CUSTOM);
    EXPECT_EQ(ddd_GetTrayCustomRange(set_, 5, 3, &w0, &h0, &w1, &h1), PAPER_SIZE_ERROR);
    EXPECT_EQ(ddd_GetTrayCustomRange(set_, 10, 9, &w0, &h0, &w1, &h1), PAPER_SIZE_ERROR);
}

TEST_F(Rules, BadArguments) {
    EXPECT_EQ(cst_Evaluate(0, printer_, nullptr, &dm_, &dd_, nullptr, 360, 8, nullptr, state_,
                           nullptr, 0),
              CST_ERROR);
    EXPECT_EQ(
        cst_Evaluate(0, printer_, set_, &dm_, &dd_, nullptr, 360, 8, nullptr, nullptr, nullptr, 0),
        CST_ERROR);
    EXPECT_EQ(
        cst_Evaluate(0, nullptr, set_, &dm_, &dd_, nullptr, 360, 8, nullptr, state_, nullptr, 0),
        CST_ERROR);
    // An item without a record: nothing applies.
    ASSERT_EQ(Evaluate(371, 8, 1), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    EXPECT_EQ(out_, nullptr);
}

// ---------------------------------------------------------------------------
// Built-in rules (stamps and others), on the default model.

class BuiltinRules : public Rules {
  protected:
    std::string Model() const override { return "TQ-X8050"; }
    std::u16string DataFile() const override { return u"CVX8050.DDD"; }
    void StampName(const std::u16string& name) {
        LPCWSTR p = name.c_str();
        ASSERT_EQ(item_SetValue(297, &dm_, &dd_, 6, 66, &p), ITEM_OK);
    }
};

TEST_F(BuiltinRules, StampRules) {
    // 36865: with item 321 at 1, kind 1 listing 296; else with 32 stamps
    // kind 8 listing 297.
    Set(321, 2, 1);
    ASSERT_EQ(Evaluate(36865, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    EXPECT_EQ(Out(), (std::set<WORD>{296, 36865}));
    EXPECT_EQ(ListC(), (std::set<WORD>{296, 297}));
    Set(321, 2, 0);
    ASSERT_EQ(Evaluate(36865, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    vast::testing::FillUserStamps(printer_, set_, 6);
    ASSERT_EQ(Evaluate(36865, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 8);
    EXPECT_EQ(Out(), (std::set<WORD>{297, 36865}));

    // 36867: a stamp name must be set and name a user stamp.
    StampName(u"");
    ASSERT_EQ(Evaluate(36867, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    EXPECT_EQ(Out(), (std::set<WORD>{296, 297, 36867}));
    StampName(u"Stamp 7");
    ASSERT_EQ(Evaluate(36867, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    StampName(u"Draft"); // a built-in name is no user stamp
    ASSERT_EQ(Evaluate(36867, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    ASSERT_EQ(Evaluate(36866, 3, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 0);

    // Papers 307-310 and the poster layout are refused while a stamp is set.
    ASSERT_EQ(Evaluate(8, 2, 308), CST_OK);
    EXPECT_EQ(state_->kind, 3);
    ASSERT_EQ(Evaluate(321, 3, 1), CST_OK);
    EXPECT_EQ(state_->kind, 3);
    StampName(u"");
    ASSERT_EQ(Evaluate(8, 2, 308), CST_OK);
    EXPECT_EQ(state_->kind, 0);
}

TEST_F(BuiltinRules, OtherBuiltinRules) {
    ASSERT_EQ(Evaluate(1284, 5, 0), CST_OK);
    EXPECT_EQ(state_->kind, 6);
    ASSERT_EQ(Evaluate(5186, 8, std::nullopt), CST_OK);
    EXPECT_EQ(state_->kind, 6);
    ASSERT_EQ(Evaluate(5186, 8, 1), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    // 293 = 3 is refused on systems before NT 5.
    ASSERT_EQ(Evaluate(293, 3, 3), CST_OK);
    EXPECT_EQ(state_->kind, 0);
    vast::testing::WindowsVersion nt4;
    nt4.major = 4;
    nt4.minor = 0;
    vast::testing::SetWindowsVersion(nt4);
    ASSERT_EQ(Evaluate(293, 3, 3), CST_OK);
    EXPECT_EQ(state_->kind, 1);
    // The data file's rules of the default model: the duplex unit.
    Set(4103, 1, 0);
    ASSERT_EQ(Evaluate(4103, 1, 1, 0, 1), CST_OK);
    EXPECT_EQ(state_->kind, 1);
}

} // namespace
