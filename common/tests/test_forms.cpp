// The spooler's forms and their sizes in tenths of a millimetre.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>

#include "common/io/prn.h"
#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

// Checks how the prn_ functions find a printer's forms and convert their sizes, with a printer
// described by a text fixture. SetUp writes the fixture before it opens the printer, then
// enumerates the forms once to learn their number. Indexes start at 1 and the user forms come last
// in the fixture's order, so count_ is the form with the long name and count_ - 1 is "Round Up".
// Adding or reordering user forms therefore changes what the tests expect.
class Forms : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(
            std::filesystem::path(vast::testing::PrinterFixturePath()).parent_path());
        // Each form line gives width, height, left, top, right and bottom in thousandths of a
        // millimetre. The stream closes at the end of the statement, so the text is on disk before
        // the printer is opened.
        std::ofstream(vast::testing::PrinterFixturePath())
            << "[Printer Vast Color]\n"
               "Driver=Vast Printer Driver\n"
               "[Forms]\n"
               "Round Down=210049,297000,1049,2050,209000,296049\n"
               "Round Up=210050,50,0,49,210050,50\n"
               "A Very Long User Form Name Beyond Thirty-One=100000,100000,0,0,100000,100000\n";
        ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &printer_, nullptr));
        // Only the count is kept. The enumeration hands over an allocated block that the caller
        // must release with GlobalFree.
        FORM_INFO_1W* forms = nullptr;
        DWORD size = 0;
        ASSERT_EQ(prn_EnumForms(printer_, &forms, &size, &count_), PRN_FORM_OK);
        GlobalFree(forms);
        ASSERT_GT(count_, 3u);
    }
    void TearDown() override {
        // This runs even when an assertion in SetUp failed, and printer_ may then still be null.
        ClosePrinter(printer_);
        SandboxTest::TearDown();
    }
    HANDLE printer_ = nullptr;
    DWORD count_ = 0; // built-in forms, then the three user forms
};

// 210049 rounds down to 2100 and 210050 up to 2101. Negative sizes become 0 and large ones stop at
// 65535: 6553550 would round to 65536, which a WORD would wrap to 0. The last input is the largest
// LONG, where adding 50 in 32 bits would overflow.
TEST(FormUnits, ThousandthsToTenthsRoundHalfUp) {
    struct Case {
        LONG in;
        WORD out;
    } cases[] = {{210000, 2100},
                 {297000, 2970},
                 {210049, 2100},
                 {210050, 2101},
                 {49, 0},
                 {50, 1},
                 {0, 0},
                 {-500, 0},
                 {6553549, 65535},
                 {6553550, 65535},
                 {2147483647, 65535}};
    for (const Case& c : cases) {
        EXPECT_EQ(prn_ToTenthMm(c.in), c.out) << c.in;
    }
}

TEST_F(Forms, SizesByNameAndByIndex) {
    // The expected sizes follow the fixture's field order. For "Round Down", the left edge 1049
    // gives 10, the top edge 2050 gives 21 and the bottom edge 296049 gives 2960.
    struct Case {
        const char16_t* name;
        PRNFORMSIZE size;
    } cases[] = {
        {u"A4", {2100, 2970, 0, 0, 2100, 2970}},
        {u"Letter", {2159, 2794, 0, 0, 2159, 2794}},
        {u"Round Down", {2100, 2970, 10, 21, 2090, 2960}},
        {u"Round Up", {2101, 1, 0, 0, 2101, 1}},
    };
    for (const Case& c : cases) {
        PRNFORMSIZE s{};
        ASSERT_EQ(prn_GetFormSize(printer_, c.name, 0, &s), PRN_FORM_OK);
        // Comparing the whole structure checks all its fields at once. The message prints just the
        // first two characters of the name, so both "Round" forms appear as "Ro".
        EXPECT_EQ(std::memcmp(&s, &c.size, sizeof s), 0)
            << std::string(c.name, c.name + 2) << " " << s.width << "x" << s.height << " " << s.left
            << "," << s.top << "," << s.right << "," << s.bottom;
    }
    PRNFORMSIZE s{};
    // With a null name the form is chosen by the index; the calls above pass a name and index 0.
    ASSERT_EQ(prn_GetFormSize(printer_, nullptr, 9, &s), PRN_FORM_OK); // built-in 9 is A4
    EXPECT_EQ(s.width, 2100);
    EXPECT_EQ(s.height, 2970);
    ASSERT_EQ(prn_GetFormSize(printer_, nullptr, count_ - 1, &s), PRN_FORM_OK);
    EXPECT_EQ(s.width, 2101);
    // Index 0 without a name selects nothing and is a bad argument, whereas an index past the last
    // form is a valid question with no answer.
    EXPECT_EQ(prn_GetFormSize(printer_, nullptr, 0, &s), PRN_FORM_BAD_ARG);
    EXPECT_EQ(prn_GetFormSize(printer_, nullptr, count_ + 1, &s), PRN_FORM_NOT_FOUND);
    EXPECT_EQ(prn_GetFormSize(printer_, u"No Such Form", 0, &s), PRN_FORM_NOT_FOUND);
    EXPECT_EQ(prn_GetFormSize(nullptr, u"A4", 0, &s), PRN_FORM_BAD_ARG);
}

TEST_F(Forms, BuiltInOrUserForms) {
    EXPECT_TRUE(prn_IsBuiltinForm(printer_, 9));
    EXPECT_FALSE(prn_IsBuiltinForm(printer_, count_));
    // An index past the end also gives false, so false does not prove that a user form exists
    // there.
    EXPECT_FALSE(prn_IsBuiltinForm(printer_, count_ + 1));
    // The result is the form's index, and 0 means no match. "Round Up" exists but is a user form,
    // so it gives 0 just as an unknown name does.
    EXPECT_EQ(prn_FindBuiltinForm(printer_, u"A4"), 9u);
    EXPECT_EQ(prn_FindBuiltinForm(printer_, u"a4"), 0u); // names compare with case
    EXPECT_EQ(prn_FindBuiltinForm(printer_, u"Round Up"), 0u);
    EXPECT_EQ(prn_FindBuiltinForm(printer_, u"Nothing"), 0u);
}

TEST_F(Forms, NamesAndCopies) {
    LPWSTR name = prn_GetFormName(printer_, 9);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::u16string(name), u"A4");
    // The name is an allocated copy that belongs to the caller.
    GlobalFree(name);
    EXPECT_EQ(prn_GetFormName(printer_, count_ + 1), nullptr);
    LPWSTR copied = nullptr;
    EXPECT_EQ(prn_CopyFormName(printer_, 0, &copied), PRN_FORM_BAD_ARG);

    PRNFORMCOPY copy;
    ASSERT_EQ(prn_GetFormByIndex(printer_, count_, &copy), PRN_FORM_OK);
    // The copy carries its own name buffer and pName points into it. Assigning the structure to
    // another would leave the new pName pointing into the old one.
    EXPECT_EQ(copy.info.pName, copy.name);
    EXPECT_EQ(std::u16string(copy.name), u"A Very Long User Form Name Beyo"); // 31 characters
    // Lookups that return form information keep the spooler's thousandths; only prn_GetFormSize
    // gives tenths.
    EXPECT_EQ(copy.info.Size.cx, 100000);
    EXPECT_EQ(prn_GetFormByIndex(printer_, count_ + 1, &copy), PRN_FORM_NOT_FOUND);

    FORM_INFO_1W* form = nullptr;
    ASSERT_EQ(prn_GetFormByName(printer_, u"Round Up", &form), PRN_FORM_OK);
    EXPECT_EQ(form->Size.cx, 210050);
    GlobalFree(form);
    EXPECT_EQ(prn_GetFormByName(printer_, u"Missing", &form), PRN_FORM_NOT_FOUND);
    // The pointer still held the block freed above, so a failed lookup must reset it to null.
    EXPECT_EQ(form, nullptr);
}

} // namespace
