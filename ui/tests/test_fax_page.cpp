// The fax tab (page 52), opened from its built template as a tab of the
// shipped model's sheet: its controls' state on activation, and the
// phone-book button calling the phone-book library double (VASTPHBK.DLL in
// the driver's folder) with the key that names the user's data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../../common/tests/printer_fixture.h"
#include "paper_page.h"
#include "ui/fax/fax_page.h"
#include "ui/sheet/pages.h"
#include "ui/util/util.h"
#include "vast/platform_testing.h"
#include "win32/propsheet.h"
#include "win32/registry.h"

namespace {

constexpr WORD kPhoneBookAvailable = 4125;
constexpr WORD kJobType = 334;

typedef int (*PFN_LASTCALL)(HWND*, LPWSTR, LPWSTR);

class FaxPage : public vast::testing::PaperPageTest {
  protected:
    void SetUp() override {
        PaperPageTest::SetUp();
        // Both of the tab's templates carry the same control set.
        const PAGEENTRY* entry = page_FindEntry(52, 517);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(page_FindEntry(52, 6011)->controls, entry->controls);
        ASSERT_NE(Open(52), nullptr);
        ASSERT_EQ(class_, DWORD(PAGE_CLASS_TAB));
        ASSERT_TRUE(pctx_Init(&context, page, 52, PAGE_CLASS_TAB));
    }
    void Activate() { Notify(PSN_SETACTIVE); }
    bool Enabled(int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
    void Click() {
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(FAX_PHONEBOOK_BUTTON, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(page, FAX_PHONEBOOK_BUTTON)));
    }
    PAGECTX context = {};
};

TEST_F(FaxPage, ActivationEnablesWhatTheSettingsAllow) {
    struct Case {
        DWORD phoneBook, jobType;
        bool button, faxOnly;
    };
    for (const Case& c : {Case{0, 0, false, false}, Case{1, 0, true, false},
                          Case{0, 5, false, true}, Case{2, 5, true, true},
                          Case{1, 4, true, false}}) {
        Set(kPhoneBookAvailable, ITEMTYPE_UINT16, c.phoneBook);
        Set(kJobType, ITEMTYPE_BYTE, c.jobType);
        Activate();
        EXPECT_EQ(Enabled(FAX_PHONEBOOK_BUTTON), c.button) << c.phoneBook << " " << c.jobType;
        EXPECT_EQ(Enabled(FAX_FAXONLY_CONTROL), c.faxOnly) << c.phoneBook << " " << c.jobType;
    }
}

TEST_F(FaxPage, PhoneBookGetsTheKeyOfTheUsersDataFolder) {
    HMODULE double_ = LoadLibraryW(u"C:\\drv\\vastphbk.dll");
    ASSERT_NE(double_, nullptr);
    auto lastCall = reinterpret_cast<PFN_LASTCALL>(GetProcAddress(double_, "PhonebookLastCall"));
    ASSERT_NE(lastCall, nullptr);
    const int before = lastCall(nullptr, nullptr, nullptr);

    const WPARAM click = MAKEWPARAM(FAX_PHONEBOOK_BUTTON, BN_CLICKED);
    EXPECT_EQ(fax_OnPhoneBook(&context, WM_COMMAND, click, 0, nullptr, nullptr), 1);
    HWND owner = nullptr;
    WCHAR key[300] = {}, folder[300] = {};
    ASSERT_EQ(lastCall(&owner, key, folder), before + 1);
    EXPECT_EQ(owner, page);
    EXPECT_EQ(std::u16string(key), ui_LoadWholeString(ui_GetResourceModule(), 9368));
    WCHAR expected[261] = {};
    ASSERT_TRUE(os_GetUserDataFolder(3, expected, 261));
    EXPECT_EQ(std::u16string(folder), std::u16string(expected));
    EXPECT_NE(GetFileAttributesW(expected), INVALID_FILE_ATTRIBUTES); // made along its path
    // Through the page: the button's record runs it.
    Click();
    EXPECT_EQ(lastCall(nullptr, nullptr, nullptr), before + 2);

    // Without the library the click does nothing.
    std::filesystem::remove(HostFile("c/drv/libvastphbk.so"));
    EXPECT_EQ(fax_OnPhoneBook(&context, WM_COMMAND, click, 0, nullptr, nullptr), 0);
    EXPECT_EQ(lastCall(nullptr, nullptr, nullptr), before + 2);
    FreeLibrary(double_);
}

// The library's name is a plain file name in the driver's folder.
TEST_F(FaxPage, PhoneBookNameMustBeAPlainFileName) {
    HMODULE self = GetModuleHandleW(nullptr);
    struct Case {
        const char* text;
        bool taken;
    };
    for (const Case& c : {Case{"vastphbk.dll", true}, Case{"..\\vastphbk.dll", false},
                          Case{"sub\\vastphbk.dll", false}, Case{"sub/vastphbk.dll", false},
                          Case{"C:vastphbk.dll", false}, Case{"C:\\x\\vastphbk.dll", false},
                          Case{"\\\\host\\share\\pb.dll", false}, Case{"..", false},
                          Case{"", false}}) {
        std::string table = "9370=";
        for (const char* p = c.text; *p; ++p) {
            table += *p == '\\' ? std::string("\\\\") : std::string(1, *p); // the table's escape
        }
        ASSERT_TRUE(vast::testing::SetModuleStrings(self, table + "\n")) << c.text;
        WCHAR name[261] = {};
        EXPECT_EQ(fax_GetPhoneBookName(self, name, 261) != FALSE, c.taken) << c.text;
        if (c.taken) {
            EXPECT_EQ(std::u16string(name), u"vastphbk.dll");
        } else {
            EXPECT_EQ(name[0], 0);
        }
    }
    ASSERT_TRUE(vast::testing::SetModuleStrings(self, "32766=vastaux.dll\n32767=vastres.vrb\n"));
}

} // namespace
