// Binary resources of a module: found by type, name and language from the
// files beside it, read once and kept, and refused when the name could
// lead out of its folder or the handle is not the module's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

class Resources : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        std::filesystem::create_directories(HostFile("c/res"));
        Write("sample.vrb.strings", "1=one\n");
        Write("sample.vrb.5.501.bin", "neutral dialog");
        Write("sample.vrb.5.501.1041.bin", "Japanese dialog");
        Write("sample.vrb.2.LOGO.bin", "named bitmap");
        Write("sample.vrb.PNG.7.bin", "named type");
        Write("sample.vrb.2.9.bin", "");
        module_ = LoadLibraryExW(u"C:\\res\\sample.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override {
        FreeLibrary(module_);
        SandboxTest::TearDown();
    }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(HostFile("c/res/" + name), std::ios::binary) << text;
    }
    // The bytes of a found resource, or "!<error>".
    std::string Find(LPCWSTR type, LPCWSTR name, WORD language) {
        SetLastError(0);
        HRSRC r = FindResourceExW(module_, type, name, language);
        if (!r) {
            return "!" + std::to_string(GetLastError());
        }
        auto* p = static_cast<const char*>(LockResource(LoadResource(module_, r)));
        return std::string(p, SizeofResource(module_, r));
    }
    HMODULE module_ = nullptr;
};

TEST_F(Resources, FindsByTypeNameAndLanguage) {
    const std::string notFound = "!" + std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND);
    const std::string noType = "!" + std::to_string(ERROR_RESOURCE_TYPE_NOT_FOUND);
    struct Case {
        LPCWSTR type, name;
        WORD language;
        std::string expected;
    } cases[] = {
        {RT_DIALOG, MAKEINTRESOURCEW(501), 0, "neutral dialog"},
        {RT_DIALOG, MAKEINTRESOURCEW(501), 1041, "Japanese dialog"},
        {RT_DIALOG, MAKEINTRESOURCEW(501), 1033, "neutral dialog"}, // falls back
        {RT_DIALOG, u"#501", 0, "neutral dialog"},
        {u"#5", u"#501", 0, "neutral dialog"},
        {RT_BITMAP, u"logo", 0, "named bitmap"}, // names are case-blind
        {u"png", MAKEINTRESOURCEW(7), 0, "named type"},
        {RT_DIALOG, MAKEINTRESOURCEW(502), 0, notFound},
        {RT_BITMAP, MAKEINTRESOURCEW(9), 0, notFound}, // an empty file holds nothing
        {RT_BITMAP, u"..\\LOGO", 0, notFound},
        {RT_BITMAP, u"LOGO.bin", 0, notFound},
        {RT_BITMAP, u"123", 0, notFound}, // digits only would read as a number
        {RT_BITMAP, u"#70000", 0, notFound},
        {RT_BITMAP, u"", 0, notFound},
        {RT_BITMAP, MAKEINTRESOURCEW(0), 0, notFound},
        {u"../2", u"LOGO", 0, noType},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Find(c.type, c.name, c.language), c.expected);
    }
    std::u16string longName(65, u'A');
    Write("sample.vrb.2." + std::string(65, 'A') + ".bin", "too long");
    EXPECT_EQ(Find(RT_BITMAP, longName.c_str(), 0), notFound);
}

TEST_F(Resources, FindResourceTakesTheUserInterfaceLanguage) {
    vast::testing::SetUILanguage(1041);
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(501), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(module_, r), 15u); // "Japanese dialog"
    vast::testing::SetUILanguage(0x0409);
    r = FindResourceW(module_, MAKEINTRESOURCEW(501), RT_DIALOG);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(module_, r), 14u);
}

TEST_F(Resources, ReadOnceAndOnlyThroughTheirModule) {
    HRSRC a = FindResourceExW(module_, RT_DIALOG, MAKEINTRESOURCEW(501), 0);
    ASSERT_NE(a, nullptr);
    const void* bytes = LockResource(LoadResource(module_, a));
    // Kept: a changed file is not read again while the module is loaded.
    Write("sample.vrb.5.501.bin", "changed");
    EXPECT_EQ(FindResourceExW(module_, RT_DIALOG, MAKEINTRESOURCEW(501), 0), a);
    EXPECT_EQ(LockResource(LoadResource(module_, a)), bytes);
    EXPECT_FALSE(FreeResource(LoadResource(module_, a)));

    // Another module's resource, or a made-up one, is refused.
    Write("other.vrb.strings", "1=x\n");
    HMODULE other = LoadLibraryExW(u"C:\\res\\other.vrb", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(LoadResource(other, a), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
    EXPECT_EQ(SizeofResource(other, a), 0u);
    int fake = 0;
    EXPECT_EQ(LoadResource(module_, reinterpret_cast<HRSRC>(&fake)), nullptr);
    FreeLibrary(other);

    // A handle that is no module.
    EXPECT_EQ(FindResourceExW(reinterpret_cast<HMODULE>(0x7777), RT_DIALOG,
                              MAKEINTRESOURCEW(501), 0),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The driver's own interface reads the same files.
    ULONG size = 0;
    EXPECT_EQ(EngFindResource(module_, 501, 5, &size), bytes);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(EngFindResource(module_, 502, 5, &size), nullptr);
}

} // namespace
