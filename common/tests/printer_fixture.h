// A printer whose driver lives in C:\drv with a generated model's driver data
// files and the resource file beside it, opened with full access, the
// common library's module services and the item-access library set up, and
// the printer's driver data open.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "common/services/mod.h"
#include "sandbox.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace vast::testing {

class PrinterTest : public SandboxTest {
  protected:
    // The model folder of the build and its main data file.
    virtual std::string Model() const { return "TQ-X8050"; }
    virtual std::u16string DataFile() const { return u"CVX8050.DDD"; }

    void SetUp() override {
        SandboxTest::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(HostFile("c/drv"));
        for (const auto& f : fs::directory_iterator(fs::path(BinaryDir()) / "models" / Model())) {
            fs::copy_file(f.path(), HostFile("c/drv/" + f.path().filename().string()),
                          fs::copy_options::overwrite_existing);
        }
        // A copy of the resource file (tests write their own over it), and
        // the deliverables the driver loads from its folder.
        fs::copy_file(fs::path(LibraryDir()) / "vastres.vrb.strings",
                      HostFile("c/drv/vastres.vrb.strings"), fs::copy_options::overwrite_existing);
        LinkDeliverables(u"C:\\drv");
        AddPrinter(Fixture(kPrinter));
        HMODULE self = GetModuleHandleW(nullptr);
        ASSERT_TRUE(SetModuleStrings(self, "32766=vastaux.dll\n32767=vastres.vrb\n"));
        mod_Shutdown();
        mod_Init(nullptr, u"C:\\drv\\vastgfx.dll");
        ASSERT_TRUE(aux_Load(self));
        printer_ = OpenAs(kPrinter, PRINTER_ALL_ACCESS);
        ASSERT_NE(printer_, nullptr);
        set_ = ddd_Open(printer_);
        ASSERT_NE(set_, nullptr);
    }
    void TearDown() override {
        ddd_Close(set_);
        for (HANDLE h : handles_) {
            ClosePrinter(h);
        }
        aux_Release();
        mod_Shutdown();
        SandboxTest::TearDown();
    }
    PrinterFixture Fixture(const std::u16string& name) const {
        PrinterFixture p;
        p.name = name;
        // The tests start from a printer the driver has not initialised yet
        // (no printer id, no stored data, no forms of its own); a test of an
        // initialised printer sends the event itself.
        p.initialize = false;
        p.driverFolder = u"C:\\drv";
        p.driverPath = u"vastgfx.dll";
        p.dataFile = DataFile();
        return p;
    }
    // Opens a printer (closed at the end of the test); null on failure.
    HANDLE OpenAs(const std::u16string& name, DWORD access) {
        PRINTER_DEFAULTSW defaults = {nullptr, nullptr, access};
        HANDLE h = nullptr;
        if (!OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &h, &defaults)) {
            return nullptr;
        }
        handles_.push_back(h);
        return h;
    }
    // A printer-data value's bytes; empty when missing.
    std::vector<BYTE> Data(HANDLE printer, const std::u16string& name) {
        DWORD type = 0, needed = 0;
        LPWSTR n = const_cast<LPWSTR>(name.c_str());
        if (GetPrinterDataW(printer, n, &type, nullptr, 0, &needed) != ERROR_MORE_DATA) {
            return {};
        }
        std::vector<BYTE> bytes(needed);
        EXPECT_EQ(GetPrinterDataW(printer, n, &type, bytes.data(), needed, &needed),
                  DWORD(ERROR_SUCCESS));
        return bytes;
    }
    void SetData(HANDLE printer, const std::u16string& name, DWORD type,
                 const std::vector<BYTE>& bytes) {
        ASSERT_EQ(SetPrinterDataW(printer, const_cast<LPWSTR>(name.c_str()), type,
                                  const_cast<BYTE*>(bytes.data()), DWORD(bytes.size())),
                  DWORD(ERROR_SUCCESS));
    }
    // A value of the printer's per-user key, as stored; empty when missing.
    std::vector<BYTE> UserValue(LPCWSTR name) {
        void* data = nullptr;
        DWORD size = 0;
        if (usr_ReadValue(printer_, set_, &data, &size, nullptr, name) != USR_READ_OK) {
            return {};
        }
        std::vector<BYTE> v(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        GlobalFree(data);
        return v;
    }
    static constexpr const char16_t* kPrinter = u"Vast Color";
    HANDLE printer_ = nullptr;
    DDDSET* set_ = nullptr;
    std::vector<HANDLE> handles_;
};

// The same with a devmode and device data holding the model's defaults.
class SettingsTest : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        ASSERT_TRUE(ddd_FillDefaults(set_, &dm_, &dd_, kPrinter));
    }
    // Writes a number item of the devmode or device data.
    void Set(WORD id, WORD type, DWORD value) {
        BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
        DWORD size = type == 8 ? 1 : type == 2 || type == 3 ? 2 : 4;
        ASSERT_EQ(item_SetValue(id, &dm_, &dd_, type, size, bytes), ITEM_OK) << id;
    }
    // Reads a number item at its type's width.
    DWORD Get(WORD id) {
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR value = 0;
        EXPECT_EQ(item_GetValue(id, &dm_, &dd_, &type, &size, &value), ITEM_OK) << id;
        return type == 8 ? value & 0xFF : type == 2 || type == 3 ? value & 0xFFFF : DWORD(value);
    }
    DRVDEVMODEEX dm_;
    DEVDATA dd_;
};

} // namespace vast::testing
