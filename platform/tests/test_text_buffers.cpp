// Texts copied into a caller's buffer, at the buffer sizes where a count is
// most easily one off: one unit short of the text and its terminator, a
// terminator short, exactly enough and one more. Each buffer is a heap block
// of exactly its size (the address sanitizer stops a write or read past it),
// and each call answers as Windows documents it, which differs from call to
// call:
//   GetTempPath, GetCurrentDirectory, GetFullPathName, GetShortPathName,
//   GetSystemDirectory, GetWindowsDirectory: the length written, or the size
//       needed with the terminator;
//   GetModuleFileName: the length written, or the text cut to the buffer
//       with its terminator, the buffer's size and ERROR_INSUFFICIENT_BUFFER;
//   LoadString, GetWindowText, GetClassName, GetDlgItemText,
//       GetPrivateProfileString: the length written, cut to the buffer with
//       its terminator;
//   GetPrivateProfileSectionNames: a cut list ends in two terminators and
//       answers the size less two;
//   GetUserName: TRUE and the size written with the terminator, or FALSE,
//       ERROR_INSUFFICIENT_BUFFER and the size needed with it;
//   GetComputerName: TRUE and the length written, or FALSE,
//       ERROR_BUFFER_OVERFLOW and the size needed with the terminator;
//   GetLocaleInfo, MultiByteToWideChar, WideCharToMultiByte: the count
//       written with the terminator, or 0 and ERROR_INSUFFICIENT_BUFFER;
//   RegQueryValueEx, GetPrinterData(Ex): ERROR_MORE_DATA and the size in
//       bytes needed, or the bytes and their size;
//   GetPrinterDriverDirectory: the bytes copied, or FALSE,
//       ERROR_INSUFFICIENT_BUFFER and the bytes needed;
//   RegEnumValue's name: the length written, or ERROR_MORE_DATA with the
//       size left as the caller gave it; RegEnumKeyEx's name: the length
//       written, or ERROR_MORE_DATA.
// The texts are set up by the test, so the answers are known apart from the
// calls; the A forms run in code page 932, where a character of the texts
// takes two bytes, so that a count of characters taken for bytes shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

// How a call answers a buffer that holds the text and one that does not.
enum class Rule {
    LengthOrNeeded, // length written / size needed with the terminator
    CutToSize,      // length written / cut, the buffer's size, ERROR_INSUFFICIENT_BUFFER
    CutToLength,    // length written / cut, the length of the cut text
    CutList,        // length written / cut list with two terminators, size - 2
    UserName,       // TRUE, size with the terminator / FALSE, the size needed
    ComputerName,   // TRUE, length / FALSE, ERROR_BUFFER_OVERFLOW, the size needed
    CountOrFail,    // count with the terminator / 0, ERROR_INSUFFICIENT_BUFFER
    StatusAndSize,  // ERROR_SUCCESS and the size / ERROR_MORE_DATA and the size needed
    BoolAndSize,    // TRUE and the size / FALSE, ERROR_INSUFFICIENT_BUFFER, the size needed
    NameKeepsSize,  // ERROR_SUCCESS and the length / ERROR_MORE_DATA, size as given
    NameStatus,     // ERROR_SUCCESS and the length / ERROR_MORE_DATA
};

// What a call answered: its result, its last error and the size it wrote
// back (where it has an in-out size).
struct Answer {
    long long result = 0;
    DWORD error = 0;
    DWORD size = 0;
};

struct Call {
    std::string name;
    Rule rule;
    size_t unit;       // bytes of one unit of the size the call takes
    std::string text;  // the bytes the call returns, without the terminator
    size_t terminator; // bytes of the terminator
    // Runs the call on a buffer of `size` units; `size` is also the in-out
    // size's value going in, where the call has one.
    std::function<Answer(void* buffer, DWORD size)> run;
};

std::string Bytes(const std::u16string& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
}

// The text in code page 932.
std::string Ansi(const std::u16string& s) {
    const int n =
        WideCharToMultiByte(932, 0, s.c_str(), int(s.size()), nullptr, 0, nullptr, nullptr);
    std::string a(size_t(n), '\0');
    WideCharToMultiByte(932, 0, s.c_str(), int(s.size()), a.data(), n, nullptr, nullptr);
    return a;
}

class TextBuffers : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        ASSERT_TRUE(vast::testing::SetAnsiCodePage(932));
    }
    void Put(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(
            std::filesystem::path(HostFile(relative)).parent_path());
        std::ofstream(HostFile(relative), std::ios::binary) << text;
    }
};

TEST_F(TextBuffers, EveryCallAtTheTextsLengthAndOneEitherSide) {
    // The texts, each with characters that take two bytes in code page 932.
    const std::u16string folder = u"C:\\Work\\\u6587\u66F8"; // 文書
    const std::u16string temp = u"C:\\\u4E00\u6642\\";       // 一時
    const std::u16string windows = u"C:\\\u7A93";            // 窓
    const std::u16string system = u"C:\\\u7A93\\System32";
    const std::u16string user = u"\u7530\u4E2D Taro"; // 田中
    const std::u16string computer = u"VASTPC\u4E00";
    const std::u16string module = u"C:\\Drivers\\libmydrv.so";
    const std::u16string label = u"\u8A2D\u5B9A of the page";               // 設定
    const std::u16string value = u"Corvane X8050 \u30D7\u30EA\u30F3\u30BF"; // プリンタ
    const std::u16string longName = u"Value \u540D\u524D";                  // 名前

    ASSERT_TRUE(CreateDirectoryW(u"C:\\Work", nullptr));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    Put("c/Work/\xE6\x96\x87\xE6\x9B\xB8/notes.txt", "x");
    vast::testing::SetTempPath(temp);
    vast::testing::SetWindowsDirectory(windows);
    vast::testing::SetSystemDirectory(system);
    vast::testing::SetUserName(user);
    vast::testing::SetComputerName(computer);

    // A module with a string table, loaded by a name of the test's.
    std::filesystem::create_directories(HostFile("c/Drivers"));
    std::filesystem::copy_file(vast::testing::LibraryDir() + "/libvasttestmod.so",
                               HostFile("c/Drivers/libmydrv.so"));
    HMODULE mod = LoadLibraryW(u"C:\\Drivers\\mydrv.dll");
    ASSERT_NE(mod, nullptr) << GetLastError();
    ASSERT_TRUE(vast::testing::SetModuleStrings(
        mod, "7=\xE8\xA8\xAD\xE5\xAE\x9A of the page\n")); // the label, UTF-8

    // Registry: a string value (its terminator stored with it), a subkey.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Texts", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string stored = Bytes(value) + std::string(2, '\0');
    ASSERT_EQ(RegSetValueExW(key, longName.c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(stored.data()), DWORD(stored.size())),
              ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegCreateKeyExW(key, longName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(sub);

    // A printer with a string in its data.
    vast::testing::PrinterFixture p;
    p.name = u"Texts";
    p.initialize = false;
    vast::testing::PrinterDataValue data;
    data.name = longName;
    data.type = REG_SZ;
    data.data.assign(stored.begin(), stored.end());
    p.data.push_back(data);
    vast::testing::AddPrinter(p);
    HANDLE printer = nullptr;
    std::u16string printerName = p.name, dataName = longName;
    ASSERT_TRUE(OpenPrinterW(printerName.data(), &printer, nullptr));

    // An initialisation file of two sections and a key, in UTF-16 with its
    // byte-order mark (otherwise it is read in the ANSI code page).
    const std::u16string ini = u"C:\\Work\\texts.ini";
    Put("c/Work/texts.ini", "\xFF\xFE" + Bytes(u"[First]\r\nlabel=" + label + u"\r\n[Second]\r\n"));

    // Windows: a captioned window with a child, and a drop list showing a row.
    HWND parent = CreateWindowExW(0, WC_STATICW, label.c_str(), WS_POPUP, 0, 0, 100, 100, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    HWND child = CreateWindowExW(0, WC_STATICW, label.c_str(), WS_CHILD, 0, 0, 50, 10, parent,
                                 reinterpret_cast<HMENU>(intptr_t(1234)), nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    HWND list = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 20, 50, 80,
                                parent, nullptr, nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"other"));
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    SendMessageW(list, CB_SETCURSEL, 1, 0);

    auto wide = [](void* b) { return static_cast<LPWSTR>(b); };
    auto narrow = [](void* b) { return static_cast<LPSTR>(b); };
    auto last = [](long long result) { return Answer{result, GetLastError(), 0}; };
    const std::u16string full = folder + u"\\notes.txt";
    const std::string wideText = Bytes(label);
    const std::string sections = Bytes(std::u16string(u"First\0Second\0", 13));

    const std::vector<Call> calls = {
        {"GetTempPathW", Rule::LengthOrNeeded, 2, Bytes(temp), 2,
         [&](void* b, DWORD n) { return last(GetTempPathW(n, wide(b))); }},
        {"GetTempPathA", Rule::LengthOrNeeded, 1, Ansi(temp), 1,
         [&](void* b, DWORD n) { return last(GetTempPathA(n, narrow(b))); }},
        {"GetCurrentDirectoryW", Rule::LengthOrNeeded, 2, Bytes(folder), 2,
         [&](void* b, DWORD n) { return last(GetCurrentDirectoryW(n, wide(b))); }},
        {"GetFullPathNameW", Rule::LengthOrNeeded, 2, Bytes(full), 2,
         [&](void* b, DWORD n) {
             LPWSTR part = nullptr;
             return last(GetFullPathNameW(u"notes.txt", n, wide(b), &part));
         }},
        {"GetShortPathNameW", Rule::LengthOrNeeded, 2, Bytes(full), 2,
         [&](void* b, DWORD n) { return last(GetShortPathNameW(full.c_str(), wide(b), n)); }},
        {"GetSystemDirectoryW", Rule::LengthOrNeeded, 2, Bytes(system), 2,
         [&](void* b, DWORD n) { return last(GetSystemDirectoryW(wide(b), n)); }},
        {"GetSystemDirectoryA", Rule::LengthOrNeeded, 1, Ansi(system), 1,
         [&](void* b, DWORD n) { return last(GetSystemDirectoryA(narrow(b), n)); }},
        {"GetWindowsDirectoryW", Rule::LengthOrNeeded, 2, Bytes(windows), 2,
         [&](void* b, DWORD n) { return last(GetWindowsDirectoryW(wide(b), n)); }},
        {"GetWindowsDirectoryA", Rule::LengthOrNeeded, 1, Ansi(windows), 1,
         [&](void* b, DWORD n) { return last(GetWindowsDirectoryA(narrow(b), n)); }},
        {"GetModuleFileNameW", Rule::CutToSize, 2, Bytes(module), 2,
         [&](void* b, DWORD n) { return last(GetModuleFileNameW(mod, wide(b), n)); }},
        {"GetModuleFileNameA", Rule::CutToSize, 1, Ansi(module), 1,
         [&](void* b, DWORD n) { return last(GetModuleFileNameA(mod, narrow(b), n)); }},
        {"LoadStringW", Rule::CutToLength, 2, wideText, 2,
         [&](void* b, DWORD n) { return last(LoadStringW(mod, 7, wide(b), int(n))); }},
        {"LoadStringA", Rule::CutToLength, 1, Ansi(label), 1,
         [&](void* b, DWORD n) { return last(LoadStringA(mod, 7, narrow(b), int(n))); }},
        {"GetWindowTextW", Rule::CutToLength, 2, wideText, 2,
         [&](void* b, DWORD n) { return last(GetWindowTextW(parent, wide(b), int(n))); }},
        {"GetWindowTextW of a drop list", Rule::CutToLength, 2, wideText, 2,
         [&](void* b, DWORD n) { return last(GetWindowTextW(list, wide(b), int(n))); }},
        {"GetDlgItemTextW", Rule::CutToLength, 2, wideText, 2,
         [&](void* b, DWORD n) { return last(GetDlgItemTextW(parent, 1234, wide(b), int(n))); }},
        {"GetClassNameW", Rule::CutToLength, 2, Bytes(WC_COMBOBOXW), 2,
         [&](void* b, DWORD n) { return last(GetClassNameW(list, wide(b), int(n))); }},
        {"GetPrivateProfileStringW", Rule::CutToLength, 2, wideText, 2,
         [&](void* b, DWORD n) {
             return last(
                 GetPrivateProfileStringW(u"First", u"label", u"", wide(b), n, ini.c_str()));
         }},
        {"GetPrivateProfileSectionNamesW", Rule::CutList, 2, sections, 2,
         [&](void* b, DWORD n) {
             return last(GetPrivateProfileSectionNamesW(wide(b), n, ini.c_str()));
         }},
        {"GetUserNameW", Rule::UserName, 2, Bytes(user), 2,
         [&](void* b, DWORD n) {
             BOOL ok = GetUserNameW(wide(b), &n);
             return Answer{ok, GetLastError(), n};
         }},
        {"GetUserNameA", Rule::UserName, 1, Ansi(user), 1,
         [&](void* b, DWORD n) {
             BOOL ok = GetUserNameA(narrow(b), &n);
             return Answer{ok, GetLastError(), n};
         }},
        {"GetComputerNameW", Rule::ComputerName, 2, Bytes(computer), 2,
         [&](void* b, DWORD n) {
             BOOL ok = GetComputerNameW(wide(b), &n);
             return Answer{ok, GetLastError(), n};
         }},
        {"GetComputerNameA", Rule::ComputerName, 1, Ansi(computer), 1,
         [&](void* b, DWORD n) {
             BOOL ok = GetComputerNameA(narrow(b), &n);
             return Answer{ok, GetLastError(), n};
         }},
        {"GetLocaleInfoW", Rule::CountOrFail, 2, Bytes(u"United States"), 2,
         [&](void* b, DWORD n) {
             return last(GetLocaleInfoW(0x0409, LOCALE_SENGCOUNTRY, wide(b), int(n)));
         }},
        {"MultiByteToWideChar", Rule::CountOrFail, 2, wideText, 2,
         [&](void* b, DWORD n) {
             const std::string a = Ansi(label);
             return last(MultiByteToWideChar(932, 0, a.c_str(), -1, wide(b), int(n)));
         }},
        {"WideCharToMultiByte", Rule::CountOrFail, 1, Ansi(label), 1,
         [&](void* b, DWORD n) {
             return last(WideCharToMultiByte(932, 0, label.c_str(), -1, narrow(b), int(n), nullptr,
                                             nullptr));
         }},
        {"RegQueryValueExW", Rule::StatusAndSize, 1, Bytes(value), 2,
         [&](void* b, DWORD n) {
             DWORD type = 0;
             LONG e =
                 RegQueryValueExW(key, longName.c_str(), nullptr, &type, static_cast<BYTE*>(b), &n);
             return Answer{e, 0, n};
         }},
        {"RegEnumValueW", Rule::NameKeepsSize, 2, Bytes(longName), 2,
         [&](void* b, DWORD n) {
             LONG e = RegEnumValueW(key, 0, wide(b), &n, nullptr, nullptr, nullptr, nullptr);
             return Answer{e, 0, n};
         }},
        {"RegEnumKeyExW", Rule::NameStatus, 2, Bytes(longName), 2,
         [&](void* b, DWORD n) {
             LONG e = RegEnumKeyExW(key, 0, wide(b), &n, nullptr, nullptr, nullptr, nullptr);
             return Answer{e, 0, n};
         }},
        {"GetPrinterDataW", Rule::StatusAndSize, 1, Bytes(value), 2,
         [&](void* b, DWORD n) {
             DWORD type = 0, needed = 0;
             DWORD e = GetPrinterDataW(printer, dataName.data(), &type, static_cast<BYTE*>(b), n,
                                       &needed);
             return Answer{e, 0, needed};
         }},
        {"GetPrinterDataExW", Rule::StatusAndSize, 1, Bytes(value), 2,
         [&](void* b, DWORD n) {
             DWORD type = 0, needed = 0;
             DWORD e = GetPrinterDataExW(printer, u"PrinterDriverData", longName.c_str(), &type,
                                         static_cast<BYTE*>(b), n, &needed);
             return Answer{e, 0, needed};
         }},
        {"GetPrinterDriverDirectoryW", Rule::BoolAndSize, 1,
         Bytes(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86"), 2,
         [&](void* b, DWORD n) {
             DWORD needed = 0;
             BOOL ok =
                 GetPrinterDriverDirectoryW(nullptr, nullptr, 1, static_cast<BYTE*>(b), n, &needed);
             return Answer{ok, GetLastError(), needed};
         }},
    };

    for (const Call& c : calls) {
        const size_t length = c.text.size() / c.unit;               // in units, no terminator
        const size_t fit = (c.text.size() + c.terminator) / c.unit; // units with it
        ASSERT_GE(length, 4u) << c.name;
        for (size_t size : {fit - 2, fit - 1, fit, fit + 1}) {
            SCOPED_TRACE(c.name + " in " + std::to_string(size) + " of " + std::to_string(fit));
            const size_t bytes = size * c.unit;
            auto* block = static_cast<char*>(std::malloc(bytes)); // exactly its size
            ASSERT_NE(block, nullptr);
            std::memset(block, 0x5A, bytes);
            SetLastError(0);
            const Answer a = c.run(block, DWORD(size));
            const std::string got(block, bytes);
            std::free(block);
            const bool fits = size >= fit;
            const std::string whole = c.text + std::string(c.terminator, '\0');
            // What a cut leaves: the text's first units and a terminator.
            auto cut = [&](size_t units) {
                return c.text.substr(0, (units - 1) * c.unit) + std::string(c.unit, '\0');
            };
            switch (c.rule) {
            case Rule::LengthOrNeeded:
                EXPECT_EQ(a.result, fits ? (long long)length : (long long)fit);
                break;
            case Rule::CutToSize:
                EXPECT_EQ(a.result, fits ? (long long)length : (long long)size);
                if (!fits) {
                    EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
                    EXPECT_EQ(got, cut(size));
                }
                break;
            case Rule::CutToLength:
                EXPECT_EQ(a.result, fits ? (long long)length : (long long)size - 1);
                if (!fits && c.unit == 2) {
                    EXPECT_EQ(got, cut(size));
                } else if (!fits) {
                    // A double-byte character is never split: the cut ends
                    // at a whole character, its terminator right after it.
                    EXPECT_EQ(got.substr(0, size_t(a.result)), c.text.substr(0, size_t(a.result)));
                    EXPECT_EQ(got[size_t(a.result)], '\0');
                }
                break;
            case Rule::CutList:
                EXPECT_EQ(a.result, fits ? (long long)length : (long long)size - 2);
                if (!fits) {
                    EXPECT_EQ(got.substr(bytes - 4), std::string(4, '\0'));
                }
                break;
            case Rule::UserName:
                EXPECT_EQ(a.result, fits);
                EXPECT_EQ(a.size, fit);
                if (!fits) {
                    EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
                }
                break;
            case Rule::ComputerName:
                EXPECT_EQ(a.result, fits);
                EXPECT_EQ(a.size, fits ? length : fit);
                if (!fits) {
                    EXPECT_EQ(a.error, DWORD(ERROR_BUFFER_OVERFLOW));
                }
                break;
            case Rule::CountOrFail:
                EXPECT_EQ(a.result, fits ? (long long)fit : 0);
                if (!fits) {
                    EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
                }
                break;
            case Rule::StatusAndSize:
                EXPECT_EQ(a.result, fits ? ERROR_SUCCESS : ERROR_MORE_DATA);
                EXPECT_EQ(a.size, fit);
                break;
            case Rule::BoolAndSize:
                EXPECT_EQ(a.result, fits);
                EXPECT_EQ(a.size, fit);
                if (!fits) {
                    EXPECT_EQ(a.error, DWORD(ERROR_INSUFFICIENT_BUFFER));
                }
                break;
            case Rule::NameKeepsSize:
                EXPECT_EQ(a.result, fits ? ERROR_SUCCESS : ERROR_MORE_DATA);
                EXPECT_EQ(a.size, fits ? length : size);
                break;
            case Rule::NameStatus:
                EXPECT_EQ(a.result, fits ? ERROR_SUCCESS : ERROR_MORE_DATA);
                if (fits) {
                    EXPECT_EQ(a.size, length);
                }
                break;
            }
            if (fits) {
                EXPECT_EQ(got.substr(0, whole.size()), whole);
            }
        }
    }

    DestroyWindow(parent);
    ClosePrinter(printer);
    RegCloseKey(key);
    FreeLibrary(mod);
}

} // namespace
