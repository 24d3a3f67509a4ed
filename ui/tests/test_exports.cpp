// The interface library as the spooler loads it: its exports bound by name,
// their failures and the trace brackets.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "../../common/tests/printer_fixture.h"
#include "common/printer/prn_data.h"
#include "win32/compstui.h"

namespace {

constexpr const char* kExports[] = {
    "DevQueryPrintEx",         "DllInitialize",          "DrvAdvancedDocumentProperties",
    "DrvConvertDevMode",       "DrvDeviceCapabilities",  "DrvDevicePropertySheets",
    "DrvDocumentEvent",        "DrvDocumentProperties",  "DrvDocumentPropertySheets",
    "DrvPrinterEvent",         "DrvQueryColorProfile",   "DrvUpgradePrinter",
    "GetUpgradedPrinterData",  "PrinterProperties",
};

TEST(Exports, LibraryBindsAllFourteenByName) {
    const std::string path = vast::testing::LibraryDir() + "/libvastui.so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const char* name : kExports) {
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    }
    dlclose(library);
}

// The library loaded from the fixture printer's driver folder by its config
// file name, tracing on.
class LoadedLibrary : public vast::testing::PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        std::ofstream(HostFile("c/drv/vast.cfg"), std::ios::binary) << "[LOG]\r\nLog=3\r\n";
        library_ = LoadLibraryW(u"C:\\drv\\VASTUI.DLL");
        ASSERT_NE(library_, nullptr);
    }
    void TearDown() override {
        if (library_) {
            FreeLibrary(library_);
        }
        PrinterTest::TearDown();
    }
    template <typename F>
    F Bind(const char* name) {
        auto f = reinterpret_cast<F>(GetProcAddress(library_, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    std::string Trace() {
        std::ifstream in(HostFile("c/DEBUG_LOG/WIN2000/DDI_UM_TRACE_LOG.txt"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // TRUE when the trace holds the entry line and then the exit line.
    bool Bracketed(const std::string& name, const std::string& exit) {
        const std::string t = Trace();
        const size_t in = t.find("IN <<" + name + "\r\n");
        return in != std::string::npos && t.find("OUT>>" + exit + "\r\n", in) != std::string::npos;
    }
    HMODULE library_ = nullptr;
};

TEST_F(LoadedLibrary, StartUpIsTraced) {
    EXPECT_TRUE(Bracketed("DllInitialize_ATTACH", "DllInitialize_ATTACH"));
}

// The sheet exports refuse what they cannot open a sheet for: a request
// without its header, and a printer handle that is no printer (the sheet's
// INIT fails inside compstui). Each keeps its trace bracket.
TEST_F(LoadedLibrary, SheetExportsFailWithoutASheet) {
    DEVMODEW dm{};
    WCHAR name[] = u"Vast Color";
    PROPSHEETUI_INFO noHeader{};
    noHeader.cbSize = sizeof noHeader;
    struct Case {
        const char* name;
        std::function<LONG()> call;
        LONG failure;
        std::string exit;
    } cases[] = {
        {"DrvDocumentPropertySheets",
         [&] {
             return Bind<LONG (*)(PPROPSHEETUI_INFO, LPARAM)>("DrvDocumentPropertySheets")(
                 &noHeader, 0);
         },
         -1, "DrvDocumentPropertySheets RetValue = -1"},
        {"DrvDevicePropertySheets",
         [&] { return Bind<LONG (*)(PPROPSHEETUI_INFO, LPARAM)>("DrvDevicePropertySheets")(nullptr, 0); },
         -1, "DrvDevicePropertySheets RetValue = -1"},
        {"PrinterProperties",
         [&] { return LONG(Bind<BOOL (*)(HWND, HANDLE)>("PrinterProperties")(nullptr, nullptr)); },
         0, "PrinterProperties RetValue = 0"},
        {"DrvDocumentProperties",
         [&] {
             return Bind<LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW, DWORD)>(
                 "DrvDocumentProperties")(nullptr, nullptr, name, &dm, nullptr,
                                          DM_IN_PROMPT | DM_OUT_BUFFER);
         },
         -1, "DrvDocumentProperties RetValue = -1"},
        {"DrvAdvancedDocumentProperties",
         [&] {
             return Bind<LONG (*)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW)>(
                 "DrvAdvancedDocumentProperties")(nullptr, nullptr, name, &dm, nullptr);
         },
         0, "DrvAdvancedDocumentProperties RetValue = 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.failure) << c.name;
        EXPECT_TRUE(Bracketed(c.name, c.exit)) << c.name;
    }
}

// The devmode exports answer and keep their trace brackets;
// DrvConvertDevMode's last error survives its exit trace.
TEST_F(LoadedLibrary, DevmodeExportsAreTraced) {
    DEVQUERYPRINT_INFO info{};
    EXPECT_TRUE(Bind<BOOL (*)(PDEVQUERYPRINT_INFO)>("DevQueryPrintEx")(&info));
    EXPECT_TRUE(Bracketed("DevQueryPrintEx", "DevQueryPrintEx RetValue = 1"));
    WCHAR name[] = u"Vast Color";
    LONG size = 1575;
    SetLastError(0);
    EXPECT_FALSE(Bind<BOOL (*)(LPWSTR, PDEVMODEW, PDEVMODEW, PLONG, DWORD)>("DrvConvertDevMode")(
        name, nullptr, nullptr, &size, CDM_CONVERT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(Bracketed("DrvConvertDevMode", "DrvConvertDevMode RetValue = 0"));
}

// The export traces each event with its answer: a document without a DC
// fails, an event the library does not handle answers 0, and a null printer
// fails untraced on the way out.
TEST_F(LoadedLibrary, DocumentEventsAreTracedWithTheirAnswer) {
    auto event = Bind<INT (*)(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID)>("DrvDocumentEvent");
    EXPECT_EQ(event(printer_, nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr),
              DOCUMENTEVENT_FAILURE);
    EXPECT_TRUE(Bracketed("DrvDocumentEvent", "DrvDocumentEvent RetValue = -1"));
    EXPECT_EQ(event(printer_, nullptr, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr),
              DOCUMENTEVENT_UNSUPPORTED);
    EXPECT_TRUE(Bracketed("DrvDocumentEvent", "DrvDocumentEvent RetValue = 0"));
    EXPECT_EQ(event(nullptr, nullptr, DOCUMENTEVENT_STARTDOC, 0, nullptr, 0, nullptr),
              DOCUMENTEVENT_FAILURE);
}

// The upgraded device data: its size on request, the model's defaults when
// the printer stores none; never traced.
TEST_F(LoadedLibrary, UpgradedPrinterDataSizesAndDelivers) {
    auto get = Bind<BOOL (*)(HANDLE, LPBYTE, LPDWORD)>("GetUpgradedPrinterData");
    const std::string before = Trace();
    DWORD size = 0;
    EXPECT_TRUE(get(printer_, nullptr, &size));
    EXPECT_EQ(size, DWORD(DEVDATA_SIZE));
    EXPECT_FALSE(get(printer_, nullptr, &size)); // a size but no buffer
    EXPECT_FALSE(get(printer_, nullptr, nullptr));
    std::vector<BYTE> small(DEVDATA_SIZE - 1);
    size = DWORD(small.size());
    EXPECT_FALSE(get(printer_, small.data(), &size));
    std::vector<BYTE> data(DEVDATA_SIZE), expected(DEVDATA_SIZE);
    size = DEVDATA_SIZE;
    ASSERT_TRUE(get(printer_, data.data(), &size));
    ASSERT_TRUE(prn_ReadDeviceData(printer_, expected.data(), set_));
    EXPECT_EQ(data, expected);
    EXPECT_EQ(Trace(), before);
}

// A model whose data file names its colour profile.
class LoadedCapsModel : public LoadedLibrary {
  protected:
    std::string Model() const override { return "CAPS"; }
    std::u16string DataFile() const override { return u"CAPS.DDD"; }
};

TEST_F(LoadedCapsModel, ColourProfileName) {
    auto query = Bind<BOOL (*)(HANDLE, PDEVMODEW, ULONG, PVOID, ULONG*, FLONG*)>(
        "DrvQueryColorProfile");
    DEVMODEW dm{};
    WCHAR profile[260] = {0x7777};
    ULONG size = 2;
    FLONG flags = 0;
    EXPECT_FALSE(query(printer_, &dm, QCP_SOURCEPROFILE, profile, &size, &flags));
    EXPECT_EQ(profile[0], 0x7777); // untouched
    SetLastError(0);
    EXPECT_FALSE(query(printer_, &dm, QCP_DEVICEPROFILE, profile, &size, &flags));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    LPWSTR expected = nullptr;
    ASSERT_EQ(ddd_ReadString(set_->main, 13, 0, &expected), 0);
    const std::u16string name(expected);
    GlobalFree(expected);
    EXPECT_EQ(size, ULONG((name.size() + 1) * 2));
    size = sizeof profile;
    ASSERT_TRUE(query(printer_, &dm, QCP_DEVICEPROFILE, profile, &size, &flags));
    EXPECT_EQ(name, u"VASTCAPS.ICM");
    EXPECT_EQ(std::u16string(profile), name);
    EXPECT_EQ(flags, FLONG(QCP_PROFILEDISK));
    EXPECT_TRUE(Bracketed("DrvQueryColorProfile", "DrvQueryColorProfile RetValue = 1"));
}

} // namespace
