// The graphics library's test fixtures: the common library's fixture
// printer (the default model in C:\drv, the deliverables beside it), with
// the driver enabled in-process, and helpers that make PDEVs the way GDI
// does, from a devmode built as the interface library builds it.
#pragma once

#include <memory>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "graphics/ddi/ddi.h"
#include "gdihost.h"
#include "graphics/job/job.h"
#include "graphics/ddi/pdev.h"
#include "vast/gdi_host.h"

namespace vast::testing {

class GfxTest : public PrinterTest {
  protected:
    void SetUp() override {
        PrinterTest::SetUp();
        DRVENABLEDATA data{};
        ASSERT_TRUE(ddi_EnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof data, &data));
    }
    void TearDown() override {
        for (PDEV* p : pdevs_) {
            ddi_DisablePDEV(reinterpret_cast<DHPDEV>(p));
        }
        for (HDEV d : devices_) {
            vast::gdi::DeleteDevice(d);
        }
        ddi_DisableDriver();
        PrinterTest::TearDown();
    }

    gdihost::Options HostOptions(std::vector<gdihost::Item> items = {}) const {
        gdihost::Options o;
        o.printer = kPrinter;
        o.driverFile = u"vastgfx.dll";
        o.items = std::move(items);
        return o;
    }
    std::vector<BYTE> Devmode(const gdihost::Options& options) {
        std::vector<BYTE> devmode;
        EXPECT_TRUE(gdihost::MakeDevmode(printer_, options, &devmode));
        return devmode;
    }
    // A PDEV of the fixture printer (disabled at the end of the test); null
    // when the driver refuses it.
    PDEV* EnableDevmode(std::vector<BYTE> devmode) {
        HDEV hdev = vast::gdi::CreateDevice();
        devices_.push_back(hdev);
        gdi_ = GDIINFO{};
        dev_ = DEVINFO{};
        HSURF patterns[6] = {};
        DHPDEV p = ddi_EnablePDEV(reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr, 6, patterns,
                                  sizeof gdi_, reinterpret_cast<ULONG*>(&gdi_), sizeof dev_, &dev_,
                                  hdev, const_cast<LPWSTR>(kPrinter), printer_);
        if (p) {
            vast::gdi::SetDevicePdev(hdev, p);
            pdevs_.push_back(reinterpret_cast<PDEV*>(p));
        }
        return reinterpret_cast<PDEV*>(p);
    }
    PDEV* Enable(std::vector<gdihost::Item> items = {}) {
        return EnableDevmode(Devmode(HostOptions(std::move(items))));
    }
    // Disables a PDEV before the end of the test.
    void Disable(PDEV* p) {
        ddi_DisablePDEV(reinterpret_cast<DHPDEV>(p));
        pdevs_.erase(std::find(pdevs_.begin(), pdevs_.end(), p));
    }

    GDIINFO gdi_{};
    DEVINFO dev_{};
    std::vector<PDEV*> pdevs_;
    std::vector<HDEV> devices_;
};

} // namespace vast::testing
