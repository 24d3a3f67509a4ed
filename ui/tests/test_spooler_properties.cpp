// The spooler's document and printer properties, which load the printer's
// config file (this library) and call its exports, against the devmode
// tools/gdihost builds for a document (the one scripts/print prints with).
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "gdihost.h"

namespace {

class SpoolerProperties : public vast::testing::SettingsTest {};

// The printer's devmode as an application gets it equals the one the
// document host builds from the model's defaults, byte for byte: a job
// printed with either is the same job.
TEST_F(SpoolerProperties, DocumentPropertiesEqualsTheHostsDevmode) {
    WCHAR name[] = u"Vast Color";
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, name, nullptr, nullptr, 0), 1576);
    std::vector<BYTE> out(1576, 0xCD);
    ASSERT_EQ(DocumentPropertiesW(nullptr, nullptr, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                  nullptr, DM_OUT_BUFFER),
              IDOK);
    vast::gdihost::Options options;
    options.printer = kPrinter;
    options.withTrailer = false;
    std::vector<BYTE> host;
    ASSERT_TRUE(vast::gdihost::MakeDevmode(printer_, options, &host));
    ASSERT_EQ(host.size(), 1576u);
    EXPECT_EQ(out, host);

    // With the caller's copies merged in, through an open handle.
    std::vector<BYTE> in = out;
    in[86] = 3; // dmCopies
    in[72] |= BYTE(DM_COPIES);
    std::vector<BYTE> merged(1576, 0);
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name,
                                  reinterpret_cast<PDEVMODEW>(merged.data()),
                                  reinterpret_cast<PDEVMODEW>(in.data()),
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(merged[86], 3);
}

// Without an input devmode the library starts from the printer's devmode,
// which is the user's own while the user has one (the shell's Printing
// Preferences keep it): its copies come back; deleted, the model's default.
TEST_F(SpoolerProperties, WithoutAnInputTheUsersDevmodeServes) {
    WCHAR name[] = u"Vast Color";
    std::vector<BYTE> defaults(1576, 0);
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name,
                                  reinterpret_cast<PDEVMODEW>(defaults.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    std::vector<BYTE> user = defaults;
    auto* dm = reinterpret_cast<DEVMODEW*>(user.data());
    ASSERT_NE(dm->dmCopies, 3);
    dm->dmCopies = 3;
    dm->dmFields |= DM_COPIES;
    PRINTER_INFO_9W nine = {dm};
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0)) << GetLastError();
    std::vector<BYTE> out(1576, 0);
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                  nullptr, DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(reinterpret_cast<DEVMODEW*>(out.data())->dmCopies, 3);
    nine.pDevMode = nullptr;
    ASSERT_TRUE(SetPrinterW(printer_, 9, reinterpret_cast<LPBYTE>(&nine), 0)) << GetLastError();
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer_, name, reinterpret_cast<PDEVMODEW>(out.data()),
                                  nullptr, DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(out, defaults);
}

TEST_F(SpoolerProperties, FailuresOfTheSpoolerCalls) {
    WCHAR unknown[] = u"No Such Printer";
    std::vector<BYTE> out(1576);
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, unknown, reinterpret_cast<PDEVMODEW>(out.data()),
                                  nullptr, DM_OUT_BUFFER),
              -1);
    EXPECT_EQ(DocumentPropertiesW(nullptr, nullptr, nullptr, nullptr, nullptr, 0), -1);
    // Asked through the spooler the sheets open; unanswered, they are
    // cancelled.
    WCHAR name[] = u"Vast Color";
    EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer_, name,
                                          reinterpret_cast<PDEVMODEW>(out.data()), nullptr),
              0);
    EXPECT_EQ(AdvancedDocumentPropertiesW(nullptr, printer_, name, nullptr, nullptr), 1);
    // The spooler's PrinterProperties (this test program carries the
    // library's function of the same name, so bind the spooler's own).
    Dl_info where{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&DocumentPropertiesW), &where), 0);
    void* spooler = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(spooler, nullptr);
    auto properties = reinterpret_cast<BOOL (*)(HWND, HANDLE)>(dlsym(spooler, "PrinterProperties"));
    ASSERT_NE(properties, nullptr);
    EXPECT_FALSE(properties(nullptr, printer_));
    EXPECT_FALSE(properties(nullptr, nullptr));
    dlclose(spooler);
}

} // namespace
