// The page-number list edit of pages 37 and 48, opened from their
// generated templates over a variant of the default model whose page
// settings 1834 to 1853 take the pages 1 to 999: what typed lists store,
// the warnings of lists it cannot hold, the model variants' rules and
// leaving the page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "paper_page.h"
#include "ui/sheet/paper_dialogs.h"

namespace {

using vast::testing::PaperPageTest;

std::string PageFeatures() {
    std::string features;
    for (int id = 1834; id <= 1853; ++id) {
        features += std::string(features.empty() ? "" : ",") + R"({"funcid": )" +
                    std::to_string(id) + R"(, "name": "Page", "vtype": 4, "default": 4,
            "options": [{"name": "First", "value": 1}, {"name": "Last", "value": 999},
                        {"name": "Step", "value": 1}, {"name": "None", "value": 0}]})";
    }
    return R"({"features": [)" + features + "]}";
}

constexpr LONG kListEdit = 1632;

class PageList : public PaperPageTest {
  protected:
    std::string Changes() const override { return PageFeatures(); }
    // Opens the page for model variant 0, 1 or 2.
    HWND OpenFor(int variant, LONG index = 37) {
        extraCaps_[0] = variant ? 0x8000000 : 0;
        extraCaps_[1] = variant == 2 ? 1u << (38 - 32) : 0;
        return Open(index);
    }
    std::vector<DWORD> Stored() {
        std::vector<DWORD> values;
        for (WORD id = 1834; id <= 1853; ++id) {
            values.push_back(Get(id));
        }
        return values;
    }
    static std::vector<DWORD> Pages(std::vector<DWORD> first) {
        first.resize(20, 0);
        return first;
    }
    // Types the text and moves the focus away (EN_KILLFOCUS).
    void Type(const char16_t* text) {
        SetDlgItemTextW(page, kListEdit, text);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(kListEdit, EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, kListEdit)));
    }
    // The message ids of the boxes shown, by their text.
    std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        vast::testing::ClearMessageBoxes();
        return texts;
    }
    static std::u16string Message(UINT id) {
        WCHAR text[512] = {};
        LoadStringW(ui_GetResourceModule(), id, text, 512);
        return text;
    }
};

TEST_F(PageList, TypedPagesAreStoredInOrderAndShownBack) {
    for (WORD id = 1834; id <= 1853; ++id) {
        Set(id, 3, 7); // every setting holds something before
    }
    ASSERT_NE(OpenFor(0), nullptr);
    Type(u"1,5,9");
    EXPECT_EQ(Stored(), Pages({1, 5, 9}));
    EXPECT_TRUE(Boxes().empty());
    // Empty pieces are skipped; the text shown again is the stored list.
    Type(u",12,,3,");
    EXPECT_EQ(Stored(), Pages({12, 3}));
    Notify(PSN_SETACTIVE);
    EXPECT_EQ(Text(kListEdit), u"12,3");
    // Twenty numbers fill every setting.
    Type(u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20");
    EXPECT_EQ(Stored(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                            17, 18, 19, 20}));
    // An empty text clears all twenty.
    Type(u"");
    EXPECT_EQ(Stored(), Pages({}));
}

TEST_F(PageList, ListsItCannotHoldAreRefusedWithTheirMessage) {
    struct Case {
        const char16_t* text;
        UINT message;
    };
    const Case cases[] = {
        {u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21", 4732},
        {u"1;5", 4730},         // a character the rule refuses
        {u"1,1000", 4730},      // beyond the range
        {u"0", 4730},           // below it
        {u"1234567890", 4730},  // longer than nine bytes
        {u",,", 4730},          // no number at all
        {u"1-5", 4730},         // no number: refused, not dropped
    };
    Set(1834, 3, 4);
    ASSERT_NE(OpenFor(0), nullptr);
    for (const Case& c : cases) {
        Type(c.text);
        const std::vector<std::u16string> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << std::string(c.text, c.text + 3);
        EXPECT_EQ(boxes[0], Message(c.message)) << std::string(c.text, c.text + 3);
        // Nothing stored; the stored list is shown again.
        EXPECT_EQ(Stored(), Pages({4}));
        EXPECT_EQ(Text(kListEdit), u"4");
    }
    // A character without an ANSI form (the edit itself takes none).
    PAGECTX context = {};
    ASSERT_TRUE(pctx_Init(&context, page, 37, PAGE_CLASS_MODAL));
    const CTRLINFO* record = Record(kListEdit);
    DWORD values[PLIST_COUNT] = {};
    EXPECT_EQ(plist_Parse(&context, record, u"1,\u3042", values, PLIST_COUNT,
                          *static_cast<const EDITFMT* const*>(record->extra)),
              PLIST_BAD_TEXT);
}

TEST_F(PageList, ModelVariantsRefuseRepeatsOrSort) {
    ASSERT_NE(OpenFor(1), nullptr);
    Type(u"5,5");
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{Message(4731)}));
    EXPECT_EQ(Stored(), Pages({}));
    Type(u"9,1,5"); // variant 1 keeps the order
    EXPECT_EQ(Stored(), Pages({9, 1, 5}));
    Close();

    ASSERT_NE(OpenFor(2, 48), nullptr);
    Type(u"9,1,5");
    EXPECT_EQ(Stored(), Pages({1, 5, 9}));
    Type(u"5,5"); // variant 2 takes repeats
    EXPECT_EQ(Stored(), Pages({5, 5}));
    EXPECT_TRUE(Boxes().empty());
    Close();

    ASSERT_NE(OpenFor(0), nullptr);
    Type(u"9,1,9");
    EXPECT_EQ(Stored(), Pages({9, 1, 9}));
}

TEST_F(PageList, LeavingWithAnEmptyEditWarnsAndStays) {
    Set(1834, 3, 3);
    ASSERT_NE(OpenFor(0), nullptr);
    EXPECT_EQ(Text(kListEdit), u"3");
    SetDlgItemTextW(page, kListEdit, u"");
    EXPECT_EQ(Notify(PSN_KILLACTIVE), 1);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{Message(4730)}));
    EXPECT_EQ(GetFocus(), GetDlgItem(page, kListEdit));
    // A refused list keeps the page too, without storing.
    SetDlgItemTextW(page, kListEdit, u"5,x");
    EXPECT_EQ(Notify(PSN_KILLACTIVE), 1);
    EXPECT_EQ(Boxes().size(), 1u);
    // A good list is stored and the page is left.
    SetDlgItemTextW(page, kListEdit, u"2,4");
    EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
    EXPECT_EQ(Stored(), Pages({2, 4}));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PageList, CancelLeavesWithoutStoringOrWarning) {
    Set(1834, 3, 6);
    ASSERT_NE(OpenFor(0), nullptr);
    SetDlgItemTextW(page, kListEdit, u"");
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(PAGE_ID_CANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, PAGE_ID_CANCEL)));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Stored(), Pages({6}));
}

TEST_F(PageList, TextIsKeptWithinTheLimit) {
    ASSERT_NE(OpenFor(0), nullptr);
    std::u16string longer(120, u'1');
    SetDlgItemTextW(page, kListEdit, longer.c_str());
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(kListEdit, EN_CHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(page, kListEdit)));
    EXPECT_LE(Text(kListEdit).size(), size_t(PLIST_LIMIT));
}

TEST_F(PageList, DisabledEditHasNothingToCommit) {
    ASSERT_NE(OpenFor(0), nullptr);
    EnableWindow(GetDlgItem(page, kListEdit), FALSE);
    SetDlgItemTextW(page, kListEdit, u"8");
    PAGECTX context = {};
    ASSERT_TRUE(pctx_Init(&context, page, 37, PAGE_CLASS_MODAL));
    const CTRLINFO* record = Record(kListEdit);
    const auto* format = *static_cast<const EDITFMT* const*>(record->extra);
    EXPECT_EQ(plist_Commit(&context, record, format), 3);
    EXPECT_EQ(Stored(), Pages({}));
    // Leaving a disabled empty edit neither stores nor warns.
    SetDlgItemTextW(page, kListEdit, u"");
    EXPECT_EQ(Notify(PSN_KILLACTIVE), 0);
    EXPECT_TRUE(Boxes().empty());
}

} // namespace
