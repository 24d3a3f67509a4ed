/*
 * Checks the queries for user and computer name, Windows version, locale values and system
 * folders, in part against values set just before through vast::testing. The failing cases matter
 * as much as the good ones: a buffer too small, a structure of the wrong size, an error set by the
 * test. The calls count room differently, so the numbers of one do not carry over to another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class SystemTest : public SandboxTest {};

TEST_F(SystemTest, NamesReportTheRoomTheyNeed) {
    vast::testing::SetUserName(u"Tanaka");
    WCHAR w[16];
    DWORD n = 6; // one short: the terminator counts
    EXPECT_FALSE(GetUserNameW(w, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(n, 7u);
    // n still holds the 7 that the failed call wrote back, which serves as the room for this one.
    EXPECT_TRUE(GetUserNameW(w, &n));
    EXPECT_EQ(std::u16string(w), u"Tanaka");
    EXPECT_EQ(n, 7u); // with the terminator
    vast::testing::SetUserNameError(ERROR_ACCESS_DENIED);
    // Room enough for the name, so the failure comes from the error set above.
    n = 16;
    EXPECT_FALSE(GetUserNameW(w, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));

    // The computer name counts without the terminator on success.
    n = 6;
    EXPECT_FALSE(GetComputerNameW(w, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(n, 7u);
    EXPECT_TRUE(GetComputerNameW(w, &n));
    EXPECT_EQ(std::u16string(w), u"VASTPC");
    EXPECT_EQ(n, 6u);
}

TEST_F(SystemTest, VersionStructures) {
    OSVERSIONINFOEXW ex{};
    // The size tells the call which structure it was given, so it is set before the call.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion * 10 + ex.dwMinorVersion, 51u);
    EXPECT_EQ(ex.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(ex.wServicePackMajor, 3);

    vast::testing::WindowsVersion v;
    v.platformId = VER_PLATFORM_WIN32_WINDOWS;
    v.major = 4;
    v.minor = 90;
    v.servicePack = u" A ";
    vast::testing::SetWindowsVersion(v);
    OSVERSIONINFOEXA exa{};
    exa.dwOSVersionInfoSize = 156; // the extended size first, as callers try
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&exa)));
    EXPECT_EQ(exa.dwMinorVersion, 90u);
    EXPECT_STREQ(exa.szCSDVersion, " A ");
    OSVERSIONINFOA a{};
    a.dwOSVersionInfoSize = 150; // neither size
    EXPECT_FALSE(GetVersionExA(&a));
    vast::testing::SetVersionQueryFails(true);
    // A valid size this time, so the failure comes from the switch and not from the structure.
    a.dwOSVersionInfoSize = sizeof a;
    EXPECT_FALSE(GetVersionExA(&a));
}

TEST_F(SystemTest, LocaleInformation) {
    WCHAR w[32];
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, nullptr, 0), 2);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, w, 1), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    vast::testing::SetUserLocale(0x0411);
    EXPECT_EQ(GetUserDefaultLangID(), 0x0411);
    struct {
        LCTYPE type;
        std::u16string value;
    } ja[] = {{LOCALE_ICOUNTRY, u"81"},
              {LOCALE_IDATE, u"2"},
              {LOCALE_IMEASURE, u"0"},
              {LOCALE_ILANGUAGE, u"0411"},
              {LOCALE_IDEFAULTANSICODEPAGE, u"932"}};
    for (const auto& c : ja) {
        // The answer counts the terminator, so "932" gives 4.
        ASSERT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, c.type, w, 32), int(c.value.size() + 1));
        EXPECT_EQ(std::u16string(w), c.value);
    }
    DWORD number = 0;
    // With LOCALE_RETURN_NUMBER the buffer receives a binary DWORD, yet its size is still given in
    // WCHARs: 4 bytes make 2.
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<WCHAR*>(&number), 2),
              2);
    EXPECT_EQ(number, 81u);

    vast::testing::SetLocaleInfo(0x0411, LOCALE_IDATE, u"7");
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, w, 32);
    EXPECT_EQ(std::u16string(w), u"7");
    vast::testing::SetLocaleInfo(0x0411, LOCALE_IMEASURE, u"", true);
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, w, 32), 0);
    // An unknown locale and an unknown type both answer 0 and differ only in the last error.
    EXPECT_EQ(GetLocaleInfoW(0x0123, LOCALE_ICOUNTRY, w, 32), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, w, 32), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FLAGS));
}

TEST_F(SystemTest, Folders) {
    WCHAR w[32];
    // The path has 10 characters and needs room for 11. An answer larger than the room given means
    // that it did not fit.
    EXPECT_EQ(GetWindowsDirectoryW(w, 10), 11u); // too small: the room needed
    EXPECT_EQ(GetWindowsDirectoryW(w, 11), 10u);
    EXPECT_EQ(std::u16string(w), u"C:\\WINDOWS");
    vast::testing::SetSystemDirectory(u"D:\\Sys");
    char a[32];
    EXPECT_EQ(GetSystemDirectoryA(a, 32), 6u);
    EXPECT_STREQ(a, "D:\\Sys");
}

} // namespace
