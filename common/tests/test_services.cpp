// Module and resource services, OS classes, locale defaults, message boxes
// and capability tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ddd/ddd_services.h"
#include "common/services/loc.h"
#include "common/services/mod.h"
#include "common/services/os.h"
#include "common/services/res.h"
#include "common/services/ui.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::WindowsVersion;

// Fixture for the module, resource, OS and locale tests. The services keep their state per
// process, not per test, so SetUp gives the test program its own string table and TearDown drops
// the module references and the cached locale values; without that a later test would see the
// resource file or country of an earlier one.
class Services : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        self_ = GetModuleHandleW(nullptr);
        // String 32767 is the file name that mod_GetResourcePath appends to the module's
        // directory; a test that needs another name sets the table again before mod_Init.
        SetOwnStrings("32766=vastaux.dll\n32767=vastres.vrb\n");
    }
    void TearDown() override {
        mod_Shutdown();
        loc_ResetCache();
        SandboxTest::TearDown();
    }
    void SetOwnStrings(const std::string& table) {
        // A fatal assertion returns only from this helper; gtest skips the test body if it fails
        // during SetUp, but a test that calls the helper itself runs on.
        ASSERT_TRUE(vast::testing::SetModuleStrings(self_, table));
    }
    // The resource file as a resource-only library: a string file.
    void WriteResourceFile(const std::string& dir, const std::string& name,
                           const std::string& table) {
        // The stream does not create folders, so they come first. The stream is a temporary that
        // closes at the end of its statement, so the text is on disk before any load. Folder
        // "c/drv" stands for C:\drv, and the file becomes c/drv/vastres.vrb.strings.
        std::filesystem::create_directories(HostFile(dir));
        std::ofstream(HostFile(dir + "/" + name + ".strings")) << table;
    }
    HMODULE self_ = nullptr;
};

TEST_F(Services, ModuleDirectoryAndResourcePath) {
    ASSERT_TRUE(mod_Init(nullptr, u"C:\\drv\\x86\\vastgfx.dll"));
    WCHAR dir[MAX_PATH];
    ASSERT_TRUE(mod_GetDirectory(dir, sizeof dir));
    EXPECT_EQ(std::u16string(dir), u"C:\\drv\\x86\\");
    // The size is in bytes. 518 is refused although the 11 characters of the directory would fit,
    // and a refusal leaves an empty string in the buffer.
    EXPECT_FALSE(mod_GetDirectory(dir, sizeof dir - 2));
    EXPECT_EQ(dir[0], 0);
    ASSERT_NE(mod_GetResourcePath(), nullptr);
    EXPECT_EQ(std::u16string(mod_GetResourcePath()), u"C:\\drv\\x86\\vastres.vrb");
}

TEST_F(Services, ResourceFileLoadsLazilyAndUntilTheLastRelease) {
    WriteResourceFile("c/drv", "vastres.vrb", "17=1037\n16=Custom Paper\n");
    // Two calls take two references, which the two releases at the end give back: the first
    // answers FALSE and keeps the file loaded, the second frees it.
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    HMODULE res = res_GetModule();
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res_GetModule(), res);
    // Null here does not mean that the file is missing: res_Load gives null both when the file is
    // loaded and when no reference is held. Callers that want the handle use res_GetModule.
    EXPECT_EQ(res_Load(), nullptr); // loaded already
    DWORD id = 0;
    // The language id is string 17 of the resource file, read as a decimal number. 1037 is 0x040D,
    // Hebrew, hence right to left.
    ASSERT_TRUE(res_GetLanguageId(&id));
    EXPECT_EQ(id, 1037u);
    EXPECT_TRUE(res_IsRightToLeft());
    EXPECT_FALSE(mod_ReleaseResources()); // one reference left
    EXPECT_TRUE(mod_ReleaseResources());  // FreeLibrary's result
    EXPECT_EQ(res_Load(), nullptr);       // no reference held
}

TEST_F(Services, LongModulePathLeavesTheResourcePathToTheLoad) {
    // 250 characters of module path + a 12-character resource name exceed 260;
    // the directory + name still fits.
    SetOwnStrings("32767=vastres1.vrb\n");
    std::u16string dir = u"C:\\";
    // Each folder adds 11 characters to the 3 of the root, so the loop stops at 3 + 21 * 11 = 234.
    // The file name then takes 12 letters and ".dll" to reach 250. Module path plus resource name
    // would be 262, directory plus resource name is 246.
    while (dir.size() < 230) {
        dir += u"dddddddddd\\";
    }
    std::u16string module = dir + std::u16string(250 - dir.size() - 4, u'm') + u".dll";
    ASSERT_EQ(module.size(), 250u);
    std::string hostDir = "c";
    // Walks the same 21 folders in steps of 11, so the sandbox path matches the directory built
    // above.
    for (size_t i = 3; i < dir.size(); i += 11) {
        hostDir += "/dddddddddd";
    }
    WriteResourceFile(hostDir, "vastres1.vrb", "17=1025\n");
    mod_Init(nullptr, module.c_str());
    // A null path is no proof that the resources cannot be loaded; the load below still succeeds
    // from the directory.
    EXPECT_EQ(mod_GetResourcePath(), nullptr);
    EXPECT_NE(res_GetModule(), nullptr);
    EXPECT_TRUE(res_IsRightToLeft());
}

TEST_F(Services, MissingResourceFile) {
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    EXPECT_EQ(res_GetModule(), nullptr);
    DWORD id = 5;
    EXPECT_FALSE(res_GetLanguageId(&id));
    EXPECT_FALSE(res_IsRightToLeft());
    WCHAR name[RES_PAPER_NAME_CHARS];
    // With no file to read the name from, the base is "Custom", and slot 0 is shown as number 1.
    ASSERT_TRUE(res_GetCustomPaperName(0, name));
    EXPECT_EQ(std::u16string(name), u"Custom1");
}

TEST_F(Services, CustomPaperNames) {
    WriteResourceFile("c/drv", "vastres.vrb", "16=User Size 9\n");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    WCHAR name[RES_PAPER_NAME_CHARS];
    ASSERT_TRUE(res_GetCustomPaperName(0, name));
    // Slots count from 0 and names from 1. The 9 that ends the stored name gives way to the slot's
    // own number, so slot 0 reads 1 and slot 19 reads 20.
    EXPECT_EQ(std::u16string(name), u"User Size 1");
    ASSERT_TRUE(res_GetCustomPaperName(19, name));
    EXPECT_EQ(std::u16string(name), u"User Size 20");
    // A name that does not fit keeps its number: the base is shortened.
    struct Cut {
        // The character count includes the ending null. Slot 19 with 6 characters has 5 for text:
        // "20" takes two and "Use" fills the other three. Slot 9 with 3 has room for "10" alone;
        // with 2 the number itself does not fit, so the call fails and empties the buffer.
        int slot, characters;
        BOOL ok;
        std::u16string name;
    } cuts[] = {{19, 6, TRUE, u"Use20"},
                {0, 3, TRUE, u"U1"},
                {9, 3, TRUE, u"10"},
                {9, 2, FALSE, u""},
                {0, 1, FALSE, u""}};
    for (const Cut& c : cuts) {
        EXPECT_EQ(res_GetCustomPaperName(c.slot, name, c.characters), c.ok) << c.characters;
        EXPECT_EQ(std::u16string(name), c.name) << c.characters;
    }
}

// Threads that ask for the resource file at once load it once: they all get
// the same handle, and the last release frees it (no reference is left
// behind).
TEST_F(Services, ResourceFileLoadsOnceAcrossThreads) {
    WriteResourceFile("c/drv", "vastres.vrb", "17=1033\n");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    constexpr int kThreads = 8;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves; no lock is needed. The handles are read only after the joins.
    std::vector<HMODULE> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &got] {
            DWORD id = 0;
            // Asking for the language first makes the threads meet in the lazy load by way of
            // another call than res_GetModule.
            res_GetLanguageId(&id);
            got[t] = res_GetModule();
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    ASSERT_NE(got[0], nullptr);
    for (HMODULE h : got) {
        EXPECT_EQ(h, got[0]);
    }
    mod_ReleaseResources();
    // FreeLibrary must fail because the single release already dropped the last load. Had two
    // threads each loaded the file, a count would remain and this call would succeed.
    EXPECT_FALSE(FreeLibrary(got[0]));
}

TEST_F(Services, MessageBoxReadsRightToLeftForHebrewAndArabic) {
    WriteResourceFile("c/drv", "vastres.vrb", "17=1033\n");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    vast::testing::PushMessageBoxAnswer(IDOK);
    EXPECT_EQ(ui_MessageBox(nullptr, u"text", u"caption", MB_OK), IDOK);
    // The rewritten file counts only after the loaded one is let go; without the shutdown the box
    // would still follow language 1033.
    mod_Shutdown();
    WriteResourceFile("c/drv", "vastres.vrb", "17=1037\n");
    mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
    ui_MessageBox(nullptr, u"text", u"caption", MB_OK | MB_ICONSTOP);
    auto boxes = vast::testing::MessageBoxTranscript();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    // The reading flags are added to the caller's type, not put in its place; for 1033 the type
    // passes through unchanged.
    EXPECT_EQ(boxes[1].type, static_cast<UINT>(MB_OK | MB_ICONSTOP | MB_RTLREADING | MB_RIGHT));
}

TEST_F(Services, OperatingSystemClasses) {
    // Platform 1 gives 256 below version 4, 257 for 4.0 and 258 above; platform 2 gives 512 below
    // 4, 513 for 4.0 and 514 from 5 on.
    struct Case {
        DWORD platform, major, minor;
        WORD cls;
        int nt5;
    } cases[] = {
        {1, 3, 95, 256, 0}, {1, 4, 0, 257, 0},  {1, 4, 10, 258, 1},
        {1, 5, 0, 258, 1},  {2, 3, 51, 512, 0}, {2, 4, 0, 513, 0},
        {2, 5, 0, 514, 1},  {2, 6, 1, 514, 1},  {0, 3, 1, 0, 1},
    };
    for (const Case& c : cases) {
        WindowsVersion v;
        v.platformId = c.platform;
        v.major = c.major;
        v.minor = c.minor;
        vast::testing::SetWindowsVersion(v);
        WORD cls = 77;
        EXPECT_EQ(os_GetVersion(&cls), 1);
        EXPECT_EQ(cls, c.cls) << c.platform << " " << c.major << "." << c.minor;
        WORD nt5 = 77;
        EXPECT_EQ(os_IsNt5(&nt5), c.nt5);
        // The out value is written only with an answer of 1, so the 77 put in beforehand survives
        // an answer of 0.
        EXPECT_EQ(nt5, c.nt5 ? 512 : 77);
    }
    EXPECT_EQ(os_GetVersion(nullptr), -1);
    vast::testing::SetVersionQueryFails(true);
    WORD cls = 0;
    EXPECT_EQ(os_GetVersion(&cls), -1);
    EXPECT_EQ(os_IsNt5(&cls), -1);
}

TEST_F(Services, VersionAtLeast) {
    WindowsVersion v; // 5.1
    vast::testing::SetWindowsVersion(v);
    EXPECT_TRUE(os_IsAtLeast(5, 1));
    EXPECT_TRUE(os_IsAtLeast(5, 0));
    // The major number decides first: 4.90 is met by 5.1 although 90 is more than 1, and 6.0 is
    // not although 0 is less.
    EXPECT_TRUE(os_IsAtLeast(4, 90));
    EXPECT_FALSE(os_IsAtLeast(5, 2));
    EXPECT_FALSE(os_IsAtLeast(6, 0));
    EXPECT_TRUE(os_IsXpOrLater());
}

TEST_F(Services, CountryDefaultsFromTheUserLocale) {
    struct Case {
        const char16_t* country;
        int region, series, folded, value8K16K;
    } cases[] = {
        {u"1", 1, 4, 4, 0},   {u"49", 2, 0, 0, 0},  {u"86", 2, 2, 1, 1},
        {u"852", 2, 2, 1, 1}, {u"55", 1, 3, 0, 0},  {u"593", 1, 3, 0, 0},
        {u"81", 2, 1, 1, 0},  {u"999", 2, 0, 0, 0}, {u"504", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        vast::testing::SetLocaleInfo(GetUserDefaultLCID(), LOCALE_ICOUNTRY, c.country);
        // Needed in each round, since the values are computed once and the country of the round
        // before would otherwise stay.
        loc_ResetCache();
        EXPECT_EQ(loc_IsInchRegion(1), c.region) << std::string(c.country, c.country + 3);
        EXPECT_EQ(loc_GetPaperSeriesDefault(FALSE), c.series);
        EXPECT_EQ(loc_Get8K16KDefault(), c.value8K16K);
        // The second reset makes the folded series come from the locale and not from what the
        // calls above kept. Folding turns 2 into 1 and 3 into 0 and leaves 0, 1 and 4 alone.
        loc_ResetCache();
        EXPECT_EQ(loc_GetPaperSeriesDefault(TRUE), c.folded);
    }
}

TEST_F(Services, LocaleValuesAreCachedAndOverridable) {
    vast::testing::SetLocaleInfo(GetUserDefaultLCID(), LOCALE_ICOUNTRY, u"1");
    // The switched-off answer is not cached: the next call still finds region 1 for country 1.
    EXPECT_EQ(loc_IsInchRegion(0), 2); // switched off
    EXPECT_EQ(loc_IsInchRegion(1), 1);
    EXPECT_EQ(loc_GetPaperSeriesDefault(TRUE), 4);
    vast::testing::SetLocaleInfo(GetUserDefaultLCID(), LOCALE_ICOUNTRY, u"86");
    EXPECT_EQ(loc_IsInchRegion(1), 1); // computed once per process
    EXPECT_EQ(loc_GetPaperSeriesDefault(FALSE), 4);
    EXPECT_TRUE(loc_SetRegion(2));
    EXPECT_EQ(loc_IsInchRegion(1), 2);
    // A refused region leaves the one set before in force.
    EXPECT_FALSE(loc_SetRegion(3));
    EXPECT_EQ(loc_IsInchRegion(1), 2);
}

TEST_F(Services, UnreadableLocale) {
    vast::testing::SetLocaleInfo(GetUserDefaultLCID(), LOCALE_ICOUNTRY, u"", true);
    // The region falls back to 2, but the two paper defaults report LOC_UNKNOWN, which callers
    // have to handle as a value of its own.
    EXPECT_EQ(loc_IsInchRegion(1), 2);
    EXPECT_EQ(loc_GetPaperSeriesDefault(FALSE), LOC_UNKNOWN);
    EXPECT_EQ(loc_Get8K16KDefault(), LOC_UNKNOWN);
}

TEST(Capabilities, BitAndMaskTests) {
    // A test value with 0xFFFF in its upper half names a bit across the three words: 0x27 is 39,
    // so word 39 / 32 = 1 and bit 7, which is 0x80. Any other value is a mask on word 0, where one
    // shared bit is enough: 3 passes on bit 0 alone, and 0 never passes.
    const DWORD words[3] = {0x02000001u, 0x00000080u, 0x80000000u};
    struct Case {
        DWORD test;
        BOOL set;
    } cases[] = {
        {0xFFFF0027u, TRUE},                                            // bit 7 of word 1
        {0xFFFF0026u, FALSE}, {0xFFFF0000u, TRUE}, {0xFFFF0019u, TRUE}, // bit 25 of word 0
        {0xFFFF005Fu, TRUE},                                            // bit 31 of word 2
        {0xFFFF0060u, FALSE},                                           // past the 96 bits
        {0x02000000u, TRUE},                                            // mask on word 0
        {0x00000080u, FALSE}, // masks never look at word 1
        {0x00000003u, TRUE},  {0u, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ddd_TestCapability(words, c.test), c.set) << std::hex << c.test;
    }
    EXPECT_FALSE(ddd_TestCapability(nullptr, 1));
    EXPECT_FALSE(ddd_HasCapability(nullptr, 1));
    EXPECT_FALSE(ddd_GetCapabilities(nullptr, nullptr));
    EXPECT_EQ(ddd_GetDeviceClass(nullptr), 0);
}

// The generated driver data files of the build (beside its lib folder).
std::u16string ModelFile(const std::string& relative) {
    std::string root = vast::testing::BinaryDir();
    return vast::Utf8ToUtf16(root + "/models/" + relative);
}

TEST(Capabilities, FromGeneratedDataFiles) {
    struct Case {
        const char* file;
        DWORD words[3];
        WORD deviceClass;
    } cases[] = {
        // Format 256: table 39 ([1, 2]) is not read before format 5632.
        {"OLD256/OLD256.DDD", {0x400000u, 0, 0}, 4},
        {"TQ-X8050/CVX8050.DDD", {0x40040000u, 0, 0}, 1},
    };
    for (const Case& c : cases) {
        DDDSET* set = ddd_OpenPath(ModelFile(c.file).c_str());
        ASSERT_NE(set, nullptr) << c.file;
        // Filled with 9 so that a word the call left unwritten shows up, also where 0 is expected.
        DWORD words[3] = {9, 9, 9};
        ASSERT_TRUE(ddd_GetCapabilities(set->main, words));
        EXPECT_EQ(words[0], c.words[0]) << c.file;
        EXPECT_EQ(words[1], c.words[1]) << c.file;
        EXPECT_EQ(words[2], c.words[2]) << c.file;
        EXPECT_EQ(ddd_GetDeviceClass(set->main), c.deviceClass) << c.file;
        EXPECT_TRUE(ddd_HasCapability(set, c.words[0]));
        // Bit 32 is the lowest bit of word 1, which is 0 for both files.
        EXPECT_FALSE(ddd_HasCapability(set, DDD_CAP_BIT(32)));
        ddd_Close(set);
    }
}

} // namespace
