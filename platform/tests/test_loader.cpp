#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

using AddFn = int (*)(int, int);
using CountsFn = void (*)(int*, int*);

class ModuleLoader : public SandboxTest {
  protected:
    // Copies the test library into the sandbox under another name.
    void InstallCopy(const std::string& relFolder, const std::string& file) {
        std::filesystem::create_directories(HostFile(relFolder));
        std::filesystem::copy_file(vast::testing::LibraryDir() + "/libvasttestmod.so",
                                   HostFile(relFolder + "/" + file));
    }
    void Write(const std::string& rel, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(HostFile(rel)).parent_path());
        std::ofstream(HostFile(rel), std::ios::binary) << text;
    }
};

TEST_F(ModuleLoader, NameRuleFindsTheLibraryAndCountsReferences) {
    HMODULE a = LoadLibraryW(u"VastTestMod.DLL");
    ASSERT_NE(a, nullptr) << GetLastError();
    HMODULE b = LoadLibraryA("vasttestmod"); // no extension: the same module
    EXPECT_EQ(a, b);
    auto add = reinterpret_cast<AddFn>(GetProcAddress(a, "TestMod_Add"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add(2, 3), 5);
    auto counts = reinterpret_cast<CountsFn>(GetProcAddress(a, "TestMod_Counts"));
    int attached = 0, detached = 0;
    counts(&attached, &detached);
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(GetModuleHandleW(u"vasttestmod.dll"), a);

    EXPECT_EQ(GetProcAddress(a, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Only the module's own exports: not those of the platform it links.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(a, "LoadLibraryW"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(u"NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // A library finds its own handle from one of its addresses.
    HMODULE self = nullptr;
    EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCWSTR>(add), &self));
    EXPECT_EQ(self, a);

    EXPECT_TRUE(FreeLibrary(a));
    EXPECT_EQ(GetModuleHandleW(u"vasttestmod.dll"), a); // one reference left
    EXPECT_TRUE(FreeLibrary(b));
    EXPECT_EQ(GetModuleHandleW(u"vasttestmod.dll"), nullptr);
    EXPECT_FALSE(FreeLibrary(a));
}

TEST_F(ModuleLoader, TheNamedFolderComesFirstAndFileNamesRoundTrip) {
    InstallCopy("c/Drivers", "libmydrv.so");
    HMODULE h = LoadLibraryW(u"c:\\DRIVERS\\MyDrv.DLL");
    ASSERT_NE(h, nullptr) << GetLastError();
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(h, name, MAX_PATH);
    EXPECT_EQ(std::u16string(name, n), u"C:\\Drivers\\libmydrv.so");
    // The file name loads the same module again.
    EXPECT_EQ(LoadLibraryW(name), h);
    FreeLibrary(h);

    // A cut name keeps the terminator and says so.
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(h, name, 5), 5u);
    EXPECT_EQ(std::u16string(name), u"C:\\D");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A DllMain that refuses fails the load, and the module is gone again.
    InstallCopy("c/Drivers", "librefuse.so");
    setenv("VAST_TESTMOD_REFUSE", "1", 1);
    EXPECT_EQ(LoadLibraryW(u"C:\\Drivers\\refuse.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    unsetenv("VAST_TESTMOD_REFUSE");
    EXPECT_EQ(GetModuleHandleW(u"refuse.dll"), nullptr);
    FreeLibrary(h);
}

// Loading and freeing from several threads: a handle LoadLibrary gives out
// stays usable until its own FreeLibrary, and the entry point sees one attach
// for each detach, never a second attach of a loaded module.
TEST_F(ModuleLoader, ConcurrentLoadAndFreeKeepHandlesValid) {
    auto run = [] {
        for (int i = 0; i < 300; ++i) {
            HMODULE h = LoadLibraryW(u"vasttestmod.dll");
            ASSERT_NE(h, nullptr);
            auto counts = reinterpret_cast<CountsFn>(GetProcAddress(h, "TestMod_Counts"));
            ASSERT_NE(counts, nullptr);
            int attached = 0, detached = 0;
            counts(&attached, &detached);
            EXPECT_EQ(attached - detached, 1);
            ASSERT_TRUE(FreeLibrary(h));
        }
    };
    std::thread a(run), b(run);
    a.join();
    b.join();
    EXPECT_EQ(GetModuleHandleW(u"vasttestmod.dll"), nullptr);
}

// A name with a folder is looked for in that folder only: a missing file is
// no reason to search elsewhere (a library of the same name on the search
// path is not the one asked for).
TEST_F(ModuleLoader, ANameWithAFolderLoadsFromThereOnly) {
    for (const char16_t* name : {u"C:\\Elsewhere\\vasttestmod.dll", u"C:\\vasttestmod.dll",
                                 u".\\vasttestmod.dll", u"C:\\Drivers\\..\\..\\vasttestmod.dll"}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(name), nullptr) << vast::Utf16ToUtf8(name);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    }
    EXPECT_EQ(GetModuleHandleW(u"vasttestmod.dll"), nullptr);

    // The deliverables installed into the driver folder load by full path,
    // under the folder's name, and are the same modules as by bare name.
    vast::testing::LinkDeliverables();
    const std::u16string folder(vast::testing::kDriverFolder);
    HMODULE h = LoadLibraryW((folder + u"\\VastTestMod.DLL").c_str());
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_EQ(vast::testing::ModuleFileName(h), folder + u"\\libvasttestmod.so");
    HMODULE bare = LoadLibraryW(u"vasttestmod.dll");
    EXPECT_EQ(bare, h);
    auto counts = reinterpret_cast<CountsFn>(GetProcAddress(h, "TestMod_Counts"));
    int attached = 0, detached = 0;
    counts(&attached, &detached);
    EXPECT_EQ(attached - detached, 1); // attached once
    FreeLibrary(bare);
    FreeLibrary(h);
}

// Any extension names the module ("vastres.vrb" as ".dll" would); a module
// that is only a string file loads as data, whatever the flags.
TEST_F(ModuleLoader, AnyExtensionAndResourceOnlyModulesLoadAsData) {
    Write("c/Drv/vastres.vrb.strings", "17=1037\n");
    Write("c/Drv/other.strings", "1=Other\n");
    InstallCopy("c/Drv", "libcode.so");
    struct Case {
        const char16_t* name;
        DWORD flags;
        bool code;
    } cases[] = {
        {u"C:\\Drv\\vastres.vrb", DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH,
         false},
        {u"C:\\DRV\\VASTRES.VRB", 0, false},
        {u"C:\\Drv\\other.res", 0, false},
        {u"C:\\Drv\\Code.Drv", 0, true},
        {u"C:\\Drv\\code.dll", LOAD_LIBRARY_AS_DATAFILE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(vast::Utf16ToUtf8(c.name));
        HMODULE h = LoadLibraryExW(c.name, nullptr, c.flags);
        ASSERT_NE(h, nullptr) << GetLastError();
        EXPECT_EQ(GetProcAddress(h, "TestMod_Add") != nullptr, c.code);
        EXPECT_TRUE(FreeLibrary(h));
    }
    HMODULE res = LoadLibraryW(u"C:\\Drv\\vastres.vrb");
    WCHAR buf[8];
    EXPECT_EQ(LoadStringW(res, 17, buf, 8), 4);
    FreeLibrary(res);
}

// A module is one file however its path reaches it: through a linked
// folder, a link to the file or the file's own folder; a copy of the file
// is another module.
TEST_F(ModuleLoader, AModuleIsOneFileHoweverItsPathReachesIt) {
    namespace fs = std::filesystem;
    Write("c/Real/data.strings", "1=Data\n");
    InstallCopy("c/Real", "libcode.so");
    fs::create_directory_symlink("Real", HostFile("c/Linked"));
    fs::create_directories(HostFile("c/Other"));
    fs::create_symlink("../Real/data.strings", HostFile("c/Other/data.strings"));
    fs::create_symlink(HostFile("c/Real/libcode.so"), HostFile("c/Other/libcode.so"));
    Write("c/Copy/data.strings", "1=Data\n");
    for (const char16_t* stem : {u"data.vrb", u"code.dll"}) {
        const std::u16string name(stem);
        SCOPED_TRACE(vast::Utf16ToUtf8(name));
        HMODULE real = LoadLibraryW((u"C:\\Real\\" + name).c_str());
        ASSERT_NE(real, nullptr) << GetLastError();
        for (const char16_t* folder : {u"C:\\Linked\\", u"c:\\other\\", u"C:\\Real\\x\\..\\"}) {
            HMODULE again = LoadLibraryW((folder + name).c_str());
            EXPECT_EQ(again, real) << vast::Utf16ToUtf8(folder);
            FreeLibrary(again);
        }
        if (name == u"data.vrb") {
            HMODULE copy = LoadLibraryW(u"C:\\Copy\\data.vrb");
            ASSERT_NE(copy, nullptr);
            EXPECT_NE(copy, real);
            FreeLibrary(copy);
        } else {
            auto counts = reinterpret_cast<CountsFn>(GetProcAddress(real, "TestMod_Counts"));
            ASSERT_NE(counts, nullptr);
            int attached = 0, detached = 0;
            counts(&attached, &detached);
            EXPECT_EQ(attached - detached, 1);
        }
        EXPECT_TRUE(FreeLibrary(real));
    }
}

TEST_F(ModuleLoader, SystemLibrariesAreThePlatformItself) {
    HMODULE k = GetModuleHandleA("KERNEL32");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(k, "LoadLibraryExA")),
              reinterpret_cast<void*>(&LoadLibraryExA));
    EXPECT_EQ(LoadLibraryW(u"kernel32.dll"), k);
    EXPECT_TRUE(FreeLibrary(k));
    EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), k); // never unloaded
}

TEST_F(ModuleLoader, ResourceOnlyLibrariesAndLoadString) {
    Write("c/Drv/vastres.strings", "\xEF\xBB\xBF# strings of the resource library\r\n"
                                   "1=Hello\r\n"
                                   "\n"
                                   "265=Warning\n"
                                   "300=Line\\nTab\\tSlash\\\\ Yen\\u00A5 \xC3\xA9\n"
                                   "301=\n"
                                   "302=Say \\\"hi\\\"\n");
    HMODULE h = LoadLibraryExW(u"C:\\Drv\\vastres.dll", nullptr,
                               DONT_RESOLVE_DLL_REFERENCES | LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_EQ(GetProcAddress(h, "DllMain"), nullptr);

    WCHAR buf[32];
    struct {
        UINT id;
        int size;
        int answer;
        std::u16string text;
    } cases[] = {
        {265, 32, 7, u"Warning"}, {265, 8, 7, u"Warning"},
        {265, 4, 3, u"War"}, // cut to size - 1 and terminated
        {265, 1, 0, u""},         {300, 32, 22, u"Line\nTab\tSlash\\ Yen\u00A5 \u00e9"},
        {301, 32, 0, u""}, // an empty string is no string
        {302, 32, 8, u"Say \"hi\""},
        {999, 32, 0, u""},
    };
    for (const auto& c : cases) {
        std::fill(std::begin(buf), std::end(buf), u'#');
        EXPECT_EQ(LoadStringW(h, c.id, buf, c.size), c.answer) << c.id << "/" << c.size;
        EXPECT_EQ(std::u16string(buf), c.text) << c.id << "/" << c.size;
    }
    const WCHAR* direct = nullptr;
    EXPECT_EQ(LoadStringW(h, 1, reinterpret_cast<LPWSTR>(&direct), 0), 5);
    EXPECT_EQ(std::u16string(direct, 5), u"Hello");
    char ansi[4];
    EXPECT_EQ(LoadStringA(h, 1, ansi, sizeof ansi), 3);
    EXPECT_STREQ(ansi, "Hel");

    // Strings registered from memory replace the table.
    EXPECT_TRUE(vast::testing::SetModuleStrings(h, "1=Hi\n"));
    EXPECT_EQ(LoadStringW(h, 1, buf, 32), 2);
    EXPECT_EQ(std::u16string(direct, 5), u"Hello"); // handed-out pointers stay valid
    EXPECT_FALSE(vast::testing::SetModuleStrings(h, "x=1\n"));
    FreeLibrary(h);
}

TEST_F(ModuleLoader, CodeModulesReadTheirSidecarAndBadTablesFail) {
    InstallCopy("c/Drv", "libui.so");
    Write("c/Drv/libui.so.strings", "7=Seven\n");
    HMODULE h = LoadLibraryW(u"C:\\Drv\\UI.DLL");
    ASSERT_NE(h, nullptr);
    WCHAR buf[8];
    EXPECT_EQ(LoadStringW(h, 7, buf, 8), 5);
    FreeLibrary(h);
    // Loaded as a data file it has the strings but no code.
    h = LoadLibraryExW(u"C:\\Drv\\ui.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LoadStringW(h, 7, buf, 8), 5);
    EXPECT_EQ(GetProcAddress(h, "TestMod_Add"), nullptr);
    FreeLibrary(h);

    const char* malformed[] = {"x=1\n",      "=1\n",      "70000=big\n",      "1=a\n1=b\n",
                               "1=bad\\q\n", "1=\\u12\n", "no equals sign\n", " 1=lead\n",
                               "1=\xC3\n",   "1=\xC0\xAF\n"};
    for (const char* text : malformed) {
        Write("c/Bad/bad.strings", text);
        EXPECT_EQ(LoadLibraryW(u"C:\\Bad\\bad.dll"), nullptr) << text;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT)) << text;
    }
}

} // namespace
