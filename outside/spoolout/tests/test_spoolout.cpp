#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;
using WriteSpool = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD);
using FailAfter = void(WINAPI*)(DWORD, DWORD, DWORD);

class SpoolOutTest : public SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        vast::testing::LinkDeliverables(); // installed in the driver folder
        vast::testing::PrinterFixture p;
        p.name = u"P";
        vast::testing::AddPrinter(p);
        ASSERT_TRUE(OpenPrinterW(const_cast<WCHAR*>(u"P"), &printer_, nullptr));
        DOC_INFO_1W doc{const_cast<WCHAR*>(u"doc"), nullptr, const_cast<WCHAR*>(u"RAW")};
        job_ = StartDocPrinterW(printer_, 1, reinterpret_cast<BYTE*>(&doc));
        ASSERT_NE(job_, 0u);
    }
    void TearDown() override {
        ClosePrinter(printer_);
        for (HMODULE m : modules_) {
            FreeLibrary(m);
        }
        SandboxTest::TearDown();
    }
    // Loads a library the way the engine does: by its Windows name in the
    // driver folder.
    FARPROC Bind(const char16_t* library, const char* name) {
        std::u16string path =
            std::u16string(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\") + library;
        HMODULE m = LoadLibraryW(path.c_str());
        EXPECT_NE(m, nullptr) << GetLastError();
        if (!m) {
            return nullptr;
        }
        modules_.push_back(m);
        return GetProcAddress(m, name);
    }
    std::string Spooled() {
        EndDocPrinter(printer_);
        auto b = vast::testing::JobData(job_);
        return std::string(b.begin(), b.end());
    }
    HANDLE printer_ = nullptr;
    DWORD job_ = 0;
    std::vector<HMODULE> modules_;
};

TEST_F(SpoolOutTest, WritesEverythingThroughShortWrites) {
    auto write = reinterpret_cast<WriteSpool>(Bind(u"VASTISPRN.DLL", "SO_WriteSpool"));
    ASSERT_NE(write, nullptr);
    vast::testing::ScriptWritePrinter({{3}, {1}, {4}});
    DWORD n = 0;
    EXPECT_TRUE(write(printer_, "0123456789ABCDEF", 16, &n));
    EXPECT_EQ(n, 16u);
    EXPECT_TRUE(write(printer_, "", 0, &n));
    EXPECT_EQ(n, 0u);

    // A failing write stops the loop: false, the count that went out and the
    // spooler's error.
    vast::testing::ScriptWritePrinter({{2}, {0, ERROR_DISK_FULL}});
    EXPECT_FALSE(write(printer_, "abcdef", 6, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DISK_FULL));
    // A write that takes nothing does not loop for ever.
    vast::testing::ScriptWritePrinter({{0}});
    EXPECT_FALSE(write(printer_, "xyz", 3, &n));
    EXPECT_EQ(n, 0u);
    // A handle that is no printer: ERROR_INVALID_HANDLE, which makes the
    // engine fall back to WritePrinter.
    EXPECT_FALSE(write(reinterpret_cast<HANDLE>(uintptr_t(0x7777)), "x", 1, &n));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Spooled(), "0123456789ABCDEFab");
}

TEST_F(SpoolOutTest, TestVariantFailsOnDemand) {
    auto write = reinterpret_cast<WriteSpool>(Bind(u"VASTISPRN_FAILING.DLL", "SO_WriteSpool"));
    auto failAfter =
        reinterpret_cast<FailAfter>(Bind(u"VASTISPRN_FAILING.DLL", "SOTEST_FailAfter"));
    ASSERT_NE(write, nullptr);
    ASSERT_NE(failAfter, nullptr);
    EXPECT_EQ(Bind(u"VASTISPRN.DLL", "SOTEST_FailAfter"), nullptr); // the product has no switch
    failAfter(1, ERROR_INVALID_HANDLE, 2);
    DWORD n = 0;
    EXPECT_TRUE(write(printer_, "good", 4, &n));
    EXPECT_FALSE(write(printer_, "partial", 7, &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(Spooled(), "goodpa");
}

} // namespace
