// Printer and driver information and the driver's directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ddd/ddd_services.h"
#include "common/io/prn.h"
#include "sandbox.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

// Checks what the driver learns about its printer: spooler information, the directory it was
// installed in, and the paths of outside libraries named in its data file. A test describes a
// printer in a fixture, registers it and opens it by name, and the handle then goes to the prn_
// and ddd_ functions. Handles gather in handles_ so that TearDown can close them before the
// sandbox goes away, also when an assertion ends a test early. The information blocks and strings
// returned belong to the caller and are released with GlobalFree.
class Printer : public vast::testing::SandboxTest {
  protected:
    // The name is the same on every call, so a test that calls this repeatedly relies on the
    // newest registration being the one that OpenPrinterW finds.
    HANDLE Open(const std::u16string& driverFolder, const std::u16string& driverPath) {
        vast::testing::PrinterFixture p;
        p.name = u"Vast Color";
        p.driverFolder = driverFolder;
        p.driverPath = driverPath;
        vast::testing::AddPrinter(p);
        HANDLE h = nullptr;
        EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Vast Color"), &h, nullptr));
        handles_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (HANDLE h : handles_) {
            ClosePrinter(h);
        }
        SandboxTest::TearDown();
    }
    std::u16string Directory(HANDLE h) {
        LPWSTR d = prn_GetDriverDirectory(h);
        // A null result becomes the text "<null>", since a string cannot be built from a null
        // pointer. The tables can then expect failure like any other value.
        std::u16string s = d ? d : u"<null>";
        GlobalFree(d);
        return s;
    }
    std::vector<HANDLE> handles_;
};

TEST_F(Printer, PrinterAndDriverInformation) {
    HANDLE h = Open(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3", u"VASTGFX.DLL");
    auto* p2 = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(h, 2));
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(std::u16string(p2->pPrinterName), u"Vast Color");
    // Open sets neither the port nor the data file, so these expected names are the fixture's
    // defaults.
    EXPECT_EQ(std::u16string(p2->pPortName), u"USB001");
    GlobalFree(p2);
    auto* d3 = static_cast<DRIVER_INFO_3W*>(prn_GetDriverInfo(h, 3));
    ASSERT_NE(d3, nullptr);
    // The information gives a full path: the driver folder is joined with the bare file name.
    EXPECT_EQ(std::u16string(d3->pDataFile),
              u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\VAST.DAT");
    GlobalFree(d3);
    // An unknown information level gives null, the same as a null printer.
    EXPECT_EQ(prn_GetPrinterInfo(h, 77), nullptr);
    EXPECT_EQ(prn_GetPrinterInfo(nullptr, 2), nullptr);
    EXPECT_EQ(prn_GetDriverInfo(nullptr, 2), nullptr);
}

TEST_F(Printer, DriverDirectoryEndsBeforeTheFirstDll) {
    // The search finds the first ".DLL" and cuts after the last separator before it. In
    // "C:\a.Dll\b\vastgfx.dll" the match is in "a.Dll", so only "C:\" is left. The last row shows
    // that a forward slash also counts as a separator.
    struct Case {
        std::u16string folder, path, directory;
    } cases[] = {
        {u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3", u"VASTGFX.DLL",
         u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\W32X86\\3\\"},
        {u"", u"C:\\drv\\x86\\vastgfx.dll", u"C:\\drv\\x86\\"},
        {u"", u"C:\\a.Dll\\b\\vastgfx.dll", u"C:\\"}, // the first ".DLL", any case
        {u"", u"C:\\drv\\vastgfx.so", u"<null>"},     // no ".DLL"
        {u"", u"vastgfx.dll\\x", u"<null>"},          // no backslash before it
        {u"", u"C:\\drv/x86/vastgfx.dll", u"C:\\drv/x86/"},
    };
    for (const Case& c : cases) {
        // A row without a folder gives a full driver path. The folder passed instead must not show
        // up in the result, which proves that a full path is not joined to it.
        HANDLE h = Open(c.folder.empty() ? u"C:\\unused" : c.folder, c.path);
        EXPECT_EQ(Directory(h), c.directory) << std::string(c.path.begin(), c.path.end());
    }
}

TEST_F(Printer, OutsideLibraryPathsFromTheDataFile) {
    // The generated driver data files of the build (beside its lib folder).
    std::string root = vast::testing::BinaryDir();
    std::filesystem::create_directories(HostFile("c/drv/x86"));
    // The data file must lie in the driver folder under the name given to the fixture below, since
    // the printer leads to it by those two. The copy throws when the build has not produced the
    // file, which fails the test.
    std::filesystem::copy_file(root + "/models/OLD256/OLD256.DDD",
                               HostFile("c/drv/x86/OLD256.DDD"));
    vast::testing::PrinterFixture p;
    p.name = u"Old Model";
    p.driverFolder = u"C:\\drv\\x86";
    p.dataFile = u"OLD256.DDD";
    vast::testing::AddPrinter(p);
    HANDLE h = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Old Model"), &h, nullptr));
    handles_.push_back(h);
    struct Case {
        WORD entry;
        const char16_t* path;
    } cases[] = {
        {DDD_FILE_ENGINE, u"C:\\drv\\x86\\G.DLL"},
        {DDD_FILE_ENGINE_INI, u"C:\\drv\\x86\\H.DLL"},
        {DDD_FILE_COLOR_LIBRARY, nullptr}, // table 21 is not in this file
        {25, nullptr},
    };
    // The same from the driver data already open.
    DDDSET* set = ddd_Open(h);
    // The second form of the lookup reads set->main, so the set has to stay open until the loop
    // and the null check after it are done.
    ASSERT_NE(set, nullptr);
    for (const Case& c : cases) {
        LPWSTR path = ddd_GetDLLName(h, c.entry);
        // Both lookups must agree: one starts from the printer alone, the other uses data that is
        // already open. An entry that names no library gives null, shown here as "<null>".
        EXPECT_EQ(path ? std::u16string(path) : u"<null>", c.path ? c.path : u"<null>") << c.entry;
        GlobalFree(path);
        path = ddd_GetDLLNameFromFile(h, set->main, c.entry);
        EXPECT_EQ(path ? std::u16string(path) : u"<null>", c.path ? c.path : u"<null>") << c.entry;
        GlobalFree(path);
    }
    EXPECT_EQ(ddd_GetDLLNameFromFile(h, nullptr, DDD_FILE_ENGINE), nullptr);
    ddd_Close(set);
    EXPECT_EQ(ddd_GetDLLName(nullptr, DDD_FILE_ENGINE), nullptr);
    // A printer whose data file is missing.
    HANDLE other = Open(u"C:\\nowhere", u"VASTGFX.DLL");
    // The printer itself opens without trouble; the lookup fails only when it needs the data file,
    // and reports that as null.
    EXPECT_EQ(ddd_GetDLLName(other, DDD_FILE_ENGINE), nullptr);
}

} // namespace
