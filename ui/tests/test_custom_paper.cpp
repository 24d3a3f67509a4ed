// The custom paper size dialog (page 24) from the library's own control set
// and generated template, scripted as a user would: over a variant of the
// default model with the 20 user-defined papers (90.0 to 297.0 mm wide, 140.0
// to 431.8 mm long) and their spooler forms. Typed sizes are checked against
// the limits and each other, names kept within 14 ANSI bytes, and OK writes
// the forms only for a user who may change them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/printer/prn_data.h"
#include "paper_page.h"
#include "ui/forms/forms.h"
#include "ui/margins/margins.h"
#include "ui/sheet/custom_paper.h"
#include "vast/platform_testing_services.h"
#include "vast/platform_testing_shell.h"
#include "vast/platform_testing_windows.h"

namespace {

namespace act = vast::testing::act;

constexpr int kPaperList = 1286, kWidth = 1010, kLength = 1011, kWidthSpin = 1029, kNameCheck = 1014,
              kName = 1204, kInch = 1566, kWidthRange = 1275, kOk = 1092;
constexpr WORD kSlotCodes[20] = {262, 263, 264, 265, 266, 287, 288, 289, 290, 291,
                                 292, 293, 294, 295, 296, 297, 298, 299, 300, 301};

// The user-defined papers of the variant, as wide as `maxWidth` (0.1 mm).
std::string Papers(int maxWidth) {
    std::string papers;
    for (int i = 0; i < 20; ++i) {
        papers += std::string(i ? ", " : "") + "{\"code\": " + std::to_string(kSlotCodes[i]) +
                  ", \"name\": \"Custom " + std::to_string(i + 1) +
                  "\", \"size\": [900, 1400], \"max\": [" + std::to_string(maxWidth) +
                  ", 4318], \"margins\": [42, 42, 42, 42]}";
    }
    return "{\"papers\": [" + papers + "]}";
}

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out += c < 0x80 ? char(c) : '?';
    }
    return out;
}

class CustomPaper : public vast::testing::PaperPageTest {
  protected:
    std::string Changes() const override { return Papers(maxWidth_); }
    void SetUp() override {
        PaperPageTest::SetUp();
        ASSERT_EQ(forms_AddMissing(printer_, set_), 1);
    }
    // Opens the dialog over the sheet's settings in the given unit.
    HWND OpenDialog(WORD unit = 0) {
        ui.printerName = const_cast<LPWSTR>(kPrinter);
        ui.localeUnit = unit;
        ui.unit = unit;
        vast::testing::ClearMessageBoxes();
        HWND dialog = Open(24);
        if (dialog) {
            ShowWindow(dialog, SW_SHOW); // a user reaches only what shows
        }
        return dialog;
    }
    void Play(const vast::testing::Script& script) { vast::testing::Play(page, script); }
    std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const auto& box : vast::testing::MessageBoxTranscript()) {
            texts.push_back(box.text);
        }
        vast::testing::ClearMessageBoxes();
        return texts;
    }
    std::u16string ListLine(int n) {
        WCHAR line[256] = {};
        SendMessageW(GetDlgItem(page, kPaperList), LB_GETTEXT, WPARAM(n), reinterpret_cast<LPARAM>(line));
        return line;
    }
    // A form's size and imageable area (0.001 mm).
    FORM_INFO_1W Form(const char16_t* name, std::vector<BYTE>& bytes) {
        DWORD needed = 0;
        GetFormW(printer_, const_cast<LPWSTR>(name), 1, nullptr, 0, &needed);
        bytes.assign(needed ? needed : sizeof(FORM_INFO_1W), 0);
        EXPECT_TRUE(GetFormW(printer_, const_cast<LPWSTR>(name), 1, bytes.data(), needed, &needed));
        return *reinterpret_cast<FORM_INFO_1W*>(bytes.data());
    }
    // A setting of the printer's stored device data.
    std::u16string StoredName(WORD slot) {
        std::vector<BYTE> devData(DEVDATA_SIZE);
        EXPECT_TRUE(prn_ReadDeviceData(printer_, devData.data(), set_));
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(WORD(5929 + slot), &dm_, devData.data(), &type, &size, &value),
                  ITEM_OK);
        return value ? reinterpret_cast<LPCWSTR>(value) : u"";
    }
    DWORD StoredNumber(WORD id) {
        std::vector<BYTE> devData(DEVDATA_SIZE);
        EXPECT_TRUE(prn_ReadDeviceData(printer_, devData.data(), set_));
        DWORD value = 0;
        EXPECT_TRUE(item_GetNumber(id, &dm_, devData.data(), &value));
        return value;
    }
    void BecomeAdministrator() {
        ASSERT_TRUE(vast::testing::SetTokenGroups({{u"S-1-1-0"}, {u"S-1-5-32-544"}}));
    }

    int maxWidth_ = 2970;
};

// Every paper listed with its form's size (A4 until set) and name; the
// fields show the first paper's size.
TEST_F(CustomPaper, ListsTheTwentyPapersWithTheirSizes) {
    ASSERT_NE(OpenDialog(), nullptr);
    EXPECT_EQ(SendMessageW(GetDlgItem(page, kPaperList), LB_GETCOUNT, 0, 0), 20);
    EXPECT_EQ(Narrow(ListLine(0)), "Custom1\t210 x 297 mm\tCustom1");
    EXPECT_EQ(Narrow(ListLine(19)), "Custom20\t210 x 297 mm\tCustom20");
    EXPECT_EQ(Narrow(Text(kWidth)), "210.0");
    EXPECT_EQ(Narrow(Text(kLength)), "297.0");
    EXPECT_EQ(Narrow(Text(kWidthRange)), "&Width 90.0 to 297.0 mm");
}

// The dialog closed without OK or Cancel gives its entries back as it goes,
// not only at the sheet's end.
TEST_F(CustomPaper, ClosingTheDialogFreesItsEntries) {
    ASSERT_NE(OpenDialog(), nullptr);
    ASSERT_NE(ui.customPapers, nullptr);
    DestroyWindow(page);
    page = nullptr;
    EXPECT_EQ(ui.customPapers, nullptr);
}

// Typed sizes at each limit: the last value within is kept, the first past
// it shows its message and the stored value comes back in the field.
TEST_F(CustomPaper, RefusedSizesShowTheirMessageAndTheOldText) {
    struct Case {
        int field;
        const char16_t* typed;
        const char* message;             // part of the box's text; null: kept
        const char16_t* width = nullptr; // typed first, so that a short length fits
    };
    const char* const width = "\"Width\" from 90.0 to 297.0";
    const char* const length = "\"Length\" from 140.0 to 431.8";
    const Case cases[] = {
        {kWidth, u"90.0", nullptr},
        {kWidth, u"297.0", nullptr},
        {kWidth, u"297.1", width},
        {kWidth, u"300.0", width},
        {kWidth, u"89.9", width},
        {kWidth, u"12a", width},
        {kWidth, u"100.25", width},
        {kLength, u"140.0", nullptr, u"90.0"},
        {kLength, u"431.8", nullptr},
        {kLength, u"139.9", length, u"90.0"},
        {kLength, u"431.9", length},
        {kLength, u"500", length},
        // A4 is 210.0 x 297.0.
        {kLength, u"200.0", "The length cannot be smaller than the width"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.typed));
        ASSERT_NE(OpenDialog(), nullptr);
        const int other = c.field == kWidth ? kLength : kWidth;
        if (c.width) {
            Play({act::Type(kWidth, c.width), act::Focus(kLength)});
            ASSERT_TRUE(Boxes().empty());
        }
        const std::u16string before = Text(c.field);
        Play({act::Type(c.field, c.typed), act::Focus(other)});
        const auto boxes = Boxes();
        if (!c.message) {
            EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : Narrow(boxes[0]));
            EXPECT_EQ(Text(c.field), c.typed);
            Close();
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(Narrow(boxes[0]).find(c.message), std::string::npos) << Narrow(boxes[0]);
        EXPECT_EQ(Text(c.field), before);
        Close();
    }
    // A width above the length once the length is down.
    ASSERT_NE(OpenDialog(), nullptr);
    Play({act::Type(kLength, u"250.0"), act::Focus(kWidth), act::Type(kWidth, u"260.0"),
          act::Focus(kLength)});
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Narrow(boxes[0]).find("The width cannot be larger than the length"),
              std::string::npos);
    EXPECT_EQ(Narrow(Text(kLength)), "250.0");
    EXPECT_EQ(Narrow(Text(kWidth)), "210.0");
    EXPECT_EQ(Narrow(ListLine(0)), "Custom1\t210 x 250 mm\tCustom1");
}

// The first paper's stored margins (50.0 mm left and right in the
// printer's array) leave no room on a width of 100.0 mm: the margin message,
// the old width back; 100.1 mm is taken.
TEST_F(CustomPaper, SizesTheMarginsDoNotFitAreRefused) {
    MARGINARRAY* array = margin_LoadArray(printer_);
    ASSERT_NE(array, nullptr);
    const MARGINREC stored = {{42, 42, 500, 500}}; // top, bottom, left, right
    ASSERT_EQ(margin_PutInArray(array, 262, &stored), MARGIN_OK);
    ASSERT_EQ(margin_SaveArray(printer_, array), MARGIN_OK);
    margin_FreeArray(array);
    ASSERT_NE(OpenDialog(), nullptr);
    Play({act::Type(kWidth, u"100.0"), act::Focus(kLength)});
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Narrow(boxes[0]).find("margins set for the custom paper do not fit"),
              std::string::npos)
        << Narrow(boxes[0]);
    EXPECT_EQ(Narrow(Text(kWidth)), "210.0");
    Play({act::Type(kWidth, u"100.1"), act::Focus(kLength)});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Narrow(ListLine(0)), "Custom1\t100 x 297 mm\tCustom1");
}

// Spin clicks move the width by 0.1 mm, and no further than the length.
TEST_F(CustomPaper, SpinStepsTheWidthWithinTheLength) {
    ASSERT_NE(OpenDialog(), nullptr);
    Play({act::Spin(kWidthSpin, 3)});
    EXPECT_EQ(Narrow(Text(kWidth)), "210.3");
    Play({act::Spin(kWidthSpin, -1)});
    EXPECT_EQ(Narrow(Text(kWidth)), "210.2");
    EXPECT_TRUE(Boxes().empty());
    Play({act::Type(kLength, u"210.3"), act::Focus(kWidth), act::Spin(kWidthSpin, 2)});
    EXPECT_EQ(Narrow(Text(kWidth)), "210.3");
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Narrow(boxes[0]).find("The width cannot be larger"), std::string::npos);
}

// In inch with one decimal (capability 35) a limit of 12.73 in (323.3 mm)
// shows as 12.70 in, in the range label and in the range message.
class CustomPaperInch : public CustomPaper {
  protected:
    void SetUp() override {
        maxWidth_ = 3233;
        CustomPaper::SetUp();
        extraCaps_[1] = 1u << (35 - 32);
    }
};

TEST_F(CustomPaperInch, OneDecimalLimitsRoundToTenths) {
    ASSERT_NE(OpenDialog(1), nullptr);
    EXPECT_EQ(Narrow(Text(kWidthRange)), "&Width 3.50 to 12.70 inch");
    EXPECT_EQ(Narrow(Text(kWidth)), "8.27");
    Play({act::Type(kWidth, u"12.73"), act::Focus(kLength)});
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Narrow(boxes[0]).find("from 3.50 to 12.70"), std::string::npos) << Narrow(boxes[0]);
    EXPECT_EQ(Narrow(Text(kWidth)), "8.27");
    // The list's inch sizes with one decimal.
    EXPECT_EQ(Narrow(ListLine(0)), "Custom1\t 8.2 x 11.6 in\tCustom1");
    // Back to millimetres by the radio button.
    Play({act::Click(1565)});
    EXPECT_EQ(Narrow(Text(kWidth)), "210.0");
}

// A 15-byte name is cut to 14 while typing; in code page 932 a double-byte
// character that would straddle the limit goes whole.
TEST_F(CustomPaper, UserNamesKeepFourteenBytes) {
    BecomeAdministrator();
    ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    ASSERT_NE(OpenDialog(), nullptr);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, kName)));
    Play({act::Type(kName, u"ABCDEFGHIJKLMNO")});
    EXPECT_EQ(Narrow(Text(kName)), "ABCDEFGHIJKLMN");
    // 13 single bytes and a double-byte character: 15 bytes.
    Play({act::Type(kName, u"ABCDEFGHIJKLM\u3042")});
    EXPECT_EQ(Narrow(Text(kName)), "ABCDEFGHIJKLM");
    Play({act::Type(kName, u"AB\u3042\u3044")});
    EXPECT_EQ(Text(kName), u"AB\u3042\u3044");
    Play({act::Focus(kWidth)});
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(ListLine(0), u"Custom1\t210 x 297 mm\tAB\u3042\u3044");
}

// Without administrator rights the names cannot be changed; unchecking the
// box empties the name.
TEST_F(CustomPaper, NameFieldsFollowTheCheckBoxAndTheRights) {
    ASSERT_NE(OpenDialog(), nullptr);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kName)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kNameCheck)));
    Close();
    BecomeAdministrator();
    ASSERT_NE(OpenDialog(), nullptr);
    EXPECT_EQ(IsDlgButtonChecked(page, kNameCheck), UINT(BST_CHECKED));
    Play({act::Click(kNameCheck)});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kName)));
    EXPECT_EQ(Narrow(Text(kName)), "");
    EXPECT_EQ(Narrow(ListLine(0)), "Custom1\t210 x 297 mm\t");
}

// With the rights to change forms (the form probe on Windows Vista) OK
// writes each form in 0.001 mm and the sizes and names into the working and
// the printer's device data.
TEST_F(CustomPaper, OkWritesTheFormsAndTheDeviceData) {
    vast::testing::WindowsVersion vista;
    vista.major = 6;
    vista.minor = 0;
    vast::testing::SetWindowsVersion(vista);
    BecomeAdministrator();
    ASSERT_NE(OpenDialog(), nullptr);
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, kWidth)));
    Play({act::Choose(kPaperList, 2), act::Type(kWidth, u"150.0"), act::Focus(kLength),
          act::Type(kLength, u"200.5"), act::Focus(kName), act::Type(kName, u"Cards"),
          act::Click(kOk)});
    EXPECT_TRUE(Boxes().empty());
    std::vector<BYTE> bytes;
    const FORM_INFO_1W form = Form(u"Custom3", bytes);
    EXPECT_EQ(form.Size.cx, 150000);
    EXPECT_EQ(form.Size.cy, 200500);
    EXPECT_EQ(form.ImageableArea.left, 0);
    EXPECT_EQ(form.ImageableArea.top, 0);
    EXPECT_EQ(form.ImageableArea.right, 150000);
    EXPECT_EQ(form.ImageableArea.bottom, 200500);
    EXPECT_EQ(form.Flags, DWORD(FORM_PRINTER));
    EXPECT_EQ(Form(u"Custom1", bytes).Size.cx, 210000);
    EXPECT_EQ(Get(5889 + 2), 1500u);
    EXPECT_EQ(Get(5909 + 2), 2005u);
    EXPECT_EQ(StoredNumber(5889 + 2), 1500u);
    EXPECT_EQ(StoredNumber(5909 + 2), 2005u);
    EXPECT_EQ(Narrow(StoredName(2)), "Cards");
    // The dialog's entries went with it.
    EXPECT_EQ(ui.customPapers, nullptr);
}

// Without the rights (a user whose printer handle may not administer it, or
// before Vista a read-only HKEY_LOCAL_MACHINE) the size fields are disabled
// and OK writes only the names.
TEST_F(CustomPaper, WithoutFormRightsOkWritesOnlyTheNames) {
    for (const bool vistaProbe : {true, false}) {
        vast::testing::WindowsVersion version;
        if (vistaProbe) {
            version.major = 6;
            version.minor = 0;
            vast::testing::PrinterFixture user = Fixture(kPrinter);
            user.access = 0x08; // PRINTER_ACCESS_USE
            vast::testing::AddPrinter(user);
        } else {
            vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, false);
        }
        vast::testing::SetWindowsVersion(version);
        BecomeAdministrator();
        ASSERT_NE(OpenDialog(), nullptr);
        for (int id : {kWidth, kLength, kWidthSpin, 1030}) {
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, id))) << id << " " << vistaProbe;
        }
        Play({act::Type(kName, vistaProbe ? u"Labels" : u"Tags"), act::Click(kOk)});
        EXPECT_TRUE(Boxes().empty());
        std::vector<BYTE> bytes;
        EXPECT_EQ(Form(u"Custom1", bytes).Size.cx, 210000);
        EXPECT_EQ(Narrow(StoredName(0)), vistaProbe ? "Labels" : "Tags");
        Close();
        vast::testing::SetRegistryRootWritable(HKEY_LOCAL_MACHINE, true);
        vast::testing::AddPrinter(Fixture(kPrinter));
    }
}

// Defaults: every paper back to A4 and its form name.
TEST_F(CustomPaper, DefaultsResetEveryPaper) {
    BecomeAdministrator();
    ASSERT_NE(OpenDialog(), nullptr);
    Play({act::Type(kWidth, u"150.0"), act::Focus(kLength), act::Type(kName, u"X"),
          act::Choose(kPaperList, 1), act::Click(1090)});
    EXPECT_EQ(Narrow(ListLine(0)), "Custom1\t210 x 297 mm\tCustom1");
    EXPECT_EQ(SendMessageW(GetDlgItem(page, kPaperList), LB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Narrow(Text(kWidth)), "210.0");
}

// Edit texts as numbers: one decimal in millimetres, two in inch.
TEST(CustomPaperText, ParseLengthTakesTheUnitsDecimals) {
    const struct {
        const char16_t* text;
        WORD unit;
        LONG value;
    } cases[] = {
        {u"210", 0, 2100},   {u"210.5", 0, 2105}, {u"210.", 0, 2100},    {u"210.55", 0, -1},
        {u"8.27", 1, 827},   {u"8.2", 1, 820},    {u"8.275", 1, -1},     {u"", 0, -1},
        {u".5", 0, -1},      {u"-1", 0, -1},      {u"1 0", 0, -1},       {u"99999999999", 0, -1},
        {u"100000", 0, 1000000}, {u"100001", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cpd_ParseLength(c.text, c.unit), c.value) << Narrow(c.text) << " " << c.unit;
    }
}

} // namespace
