// A printer graphics library driven as GDI drives it (see vast/gdi_driver.h).
#include "vast/gdi_driver.h"

#include <cstring>

#include "win32/error.h"
#include "win32/loader.h"
#include "win32/spool.h"

namespace vast::gdi {
namespace {

constexpr ULONG kPatterns = 6; // the standard hatch brushes GDI offers

// An export the module lacks leaves the slot null, which Enable tests for the two it needs.
template <class F> void Bind(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
}

// The slot is overwritten even when the table has no entry for the index: it is then null, and
// NewPdev, ResetPdev, EnableSurface and StartDoc test for that before they call.
template <class F> void Hooked(const DRVENABLEDATA& data, ULONG index, F& slot) {
    // Through void (*)(), the generic function pointer type: the table's
    // PFN has no parameters.
    slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(HookedFunction(data, index)));
}

} // namespace

// A linear search in which the first entry with the index wins; a table without entries, or a null
// one, gives null.
PFN HookedFunction(const DRVENABLEDATA& data, ULONG index) {
    for (ULONG i = 0; data.pdrvfn != nullptr && i < data.c; ++i) {
        if (data.pdrvfn[i].iFunc == index) {
            return data.pdrvfn[i].pfn;
        }
    }
    return nullptr;
}

// Teardown runs opposite to setup: the document needs the locked surface, the surface its PDEV,
// the PDEV the enabled driver. Steps never reached are skipped through the members' own state, so
// a half-built session can be destroyed too.
DriverSession::~DriverSession() {
    if (docOpen_) {
        EndDoc(true);
    }
    DisableSurface();
    DisablePdev();
    Disable();
}

// Leaves the last error alone, so a caller that has a code of its own sets it before calling this.
// The false it returns lets callers fail in one statement.
bool DriverSession::Fail(const char* call) {
    failedCall_ = call;
    return false;
}

// Just three functions are looked up by name; the rest come from the table that DrvEnableDriver
// fills in, so they can be bound only after it succeeds.
bool DriverSession::Enable(HMODULE module, ULONG engineVersion) {
    Bind(module, "DrvEnableDriver", drv_.enableDriver);
    Bind(module, "DrvDisableDriver", drv_.disableDriver);
    Bind(module, "DrvQueryDriverInfo", drv_.queryDriverInfo);
    if (drv_.enableDriver == nullptr || drv_.disableDriver == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return Fail("GetProcAddress");
    }
    if (!drv_.enableDriver(engineVersion, sizeof enableData_, &enableData_)) {
        return Fail("DrvEnableDriver");
    }
    // Set as soon as the driver has accepted, because Disable calls DrvDisableDriver on the
    // strength of this flag.
    enabled_ = true;
    const DRVENABLEDATA& d = enableData_;
    Hooked(d, INDEX_DrvEnablePDEV, drv_.enablePdev);
    Hooked(d, INDEX_DrvCompletePDEV, drv_.completePdev);
    Hooked(d, INDEX_DrvResetPDEV, drv_.resetPdev);
    Hooked(d, INDEX_DrvDisablePDEV, drv_.disablePdev);
    Hooked(d, INDEX_DrvEnableSurface, drv_.enableSurface);
    Hooked(d, INDEX_DrvDisableSurface, drv_.disableSurface);
    Hooked(d, INDEX_DrvStartDoc, drv_.startDoc);
    Hooked(d, INDEX_DrvStartPage, drv_.startPage);
    Hooked(d, INDEX_DrvSendPage, drv_.sendPage);
    Hooked(d, INDEX_DrvEndDoc, drv_.endDoc);
    Hooked(d, INDEX_DrvEscape, drv_.escape);
    Hooked(d, INDEX_DrvRealizeBrush, drv_.realizeBrush);
    Hooked(d, INDEX_DrvFillPath, drv_.fillPath);
    Hooked(d, INDEX_DrvStrokePath, drv_.strokePath);
    Hooked(d, INDEX_DrvStrokeAndFillPath, drv_.strokeAndFillPath);
    Hooked(d, INDEX_DrvBitBlt, drv_.bitBlt);
    Hooked(d, INDEX_DrvStretchBlt, drv_.stretchBlt);
    Hooked(d, INDEX_DrvStretchBltROP, drv_.stretchBltRop);
    Hooked(d, INDEX_DrvTextOut, drv_.textOut);
    return true;
}

// Results go to the caller's variables rather than the members, so ResetPdev can build a second
// PDEV while the first is still in use. device_ and printer_ must be set before.
bool DriverSession::NewPdev(DEVMODEW* devmode, HDEV& hdev, DHPDEV& pdev, GDIINFO& gdiInfo,
                            DEVINFO& devInfo) {
    if (!enabled_ || drv_.enablePdev == nullptr || drv_.completePdev == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvEnablePDEV");
    }
    hdev = CreateDevice();
    if (hdev == nullptr) {
        return Fail("CreateDevice");
    }
    // The device must exist and know its printer before DrvEnablePDEV, which receives the handle
    // and may already use it.
    SetDevicePrinter(hdev, printer_);
    HSURF patterns[kPatterns] = {};
    gdiInfo = GDIINFO{};
    devInfo = DEVINFO{};
    pdev = drv_.enablePdev(devmode, nullptr, kPatterns, patterns, sizeof gdiInfo,
                           reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo, &devInfo, hdev,
                           const_cast<LPWSTR>(device_.c_str()), printer_);
    if (pdev == nullptr) {
        Fail("DrvEnablePDEV");
        // DeleteDevice could overwrite the last error, so the driver's reason is kept across it.
        const DWORD error = GetLastError();
        DeleteDevice(hdev);
        SetLastError(error);
        hdev = nullptr;
        return false;
    }
    SetDevicePdev(hdev, pdev);
    drv_.completePdev(pdev, hdev);
    return true;
}

// The name and printer are stored first because NewPdev reads them, here and again at each
// ResetPdev.
bool DriverSession::EnablePdev(DEVMODEW* devmode, const std::u16string& device, HANDLE printer) {
    device_ = device;
    printer_ = printer;
    return NewPdev(devmode, hdev_, pdev_, gdiInfo_, devInfo_);
}

// The new PDEV is complete before the old one is touched: if it cannot be made, or the driver
// refuses the handover, the new one is dropped and the session goes on with the old.
bool DriverSession::ResetPdev(DEVMODEW* devmode) {
    HDEV hdev = nullptr;
    DHPDEV pdev = nullptr;
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    if (!NewPdev(devmode, hdev, pdev, gdiInfo, devInfo)) {
        return false;
    }
    if (drv_.resetPdev != nullptr && pdev_ != nullptr && !drv_.resetPdev(pdev_, pdev)) {
        Fail("DrvResetPDEV");
        drv_.disablePdev(pdev);
        DeleteDevice(hdev);
        return false;
    }
    // The old surface and PDEV go; the new ones take their place.
    DisableSurface();
    DisablePdev();
    hdev_ = hdev, pdev_ = pdev, gdiInfo_ = gdiInfo, devInfo_ = devInfo;
    // The old PDEV is gone by now, so a failure here leaves the new PDEV without a surface, and
    // StartDoc refuses until there is one.
    return EnableSurface();
}

bool DriverSession::EnableSurface() {
    if (pdev_ == nullptr || drv_.enableSurface == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvEnableSurface");
    }
    surface_ = drv_.enableSurface(pdev_);
    if (surface_ == nullptr) {
        return Fail("DrvEnableSurface");
    }
    // The document and page calls take the locked SURFOBJ, not the handle. If the lock fails,
    // surface_ stays set and DisableSurface still gives it back to the driver.
    so_ = EngLockSurface(surface_);
    if (so_ == nullptr) {
        return Fail("EngLockSurface");
    }
    return true;
}

bool DriverSession::StartDoc(const std::u16string& document, LPCWSTR output, LPCWSTR datatype) {
    if (so_ == nullptr || drv_.startDoc == nullptr) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvStartDoc");
    }
    DOC_INFO_1W info = {const_cast<LPWSTR>(document.c_str()), const_cast<LPWSTR>(output),
                        const_cast<LPWSTR>(datatype != nullptr ? datatype : u"RAW")};
    // The spooler's job comes first because DrvStartDoc is handed its number.
    jobId_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    if (jobId_ == 0) {
        return Fail("StartDocPrinterW");
    }
    // Marked open before the driver is asked: if it refuses, the spooler's job still exists, and
    // EndDoc or the destructor has to close it.
    docOpen_ = true;
    docFailed_ = false;
    if (!drv_.startDoc(so_, const_cast<LPWSTR>(document.c_str()), jobId_)) {
        return Fail("DrvStartDoc");
    }
    return true;
}

bool DriverSession::StartPage() {
    if (!docOpen_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return Fail("DrvStartPage");
    }
    if (!drv_.startPage(so_)) {
        docFailed_ = true;
        return Fail("DrvStartPage");
    }
    // A second StartPage before SendPage reaches the driver again but opens no second page at the
    // spooler.
    if (!pageOpen_) {
        StartPagePrinter(printer_);
        pageOpen_ = true;
    }
    return true;
}

bool DriverSession::SendPage() {
    if (!docOpen_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return Fail("DrvSendPage");
    }
    const bool ok = drv_.sendPage(so_) ? true : Fail("DrvSendPage");
    // One failed page marks the document until the next StartDoc; a later good page does not clear
    // it. The spooler's page is closed either way.
    docFailed_ = docFailed_ || !ok;
    if (pageOpen_) {
        EndPagePrinter(printer_);
        pageOpen_ = false;
    }
    return ok;
}

// Closes the document whatever the outcome: docOpen_ ends false even on failure, so the destructor
// does not end it a second time.
bool DriverSession::EndDoc(bool abort) {
    if (!docOpen_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return Fail("DrvEndDoc");
    }
    bool ok = drv_.endDoc(so_, abort ? ED_ABORTDOC : 0) ? true : Fail("DrvEndDoc");
    if (pageOpen_) {
        EndPagePrinter(printer_);
        pageOpen_ = false;
    }
    if (abort || !ok) {
        // A document the driver could not end is given up, not spooled as
        // printed; the driver's reason stays the last error.
        const DWORD error = GetLastError();
        AbortPrinter(printer_);
        SetLastError(error);
    } else if (!EndDocPrinter(printer_)) {
        ok = Fail("EndDocPrinter");
    }
    docOpen_ = false;
    return ok;
}

// The lock is released before the driver deletes the surface under it. Calling this twice is
// harmless, as both members are null after the first.
void DriverSession::DisableSurface() {
    if (so_ != nullptr) {
        EngUnlockSurface(so_);
        so_ = nullptr;
    }
    if (surface_ != nullptr && pdev_ != nullptr) {
        drv_.disableSurface(pdev_);
    }
    surface_ = nullptr;
}

// The PDEV goes before the device, since the driver was given that device's handle for it.
void DriverSession::DisablePdev() {
    if (pdev_ != nullptr) {
        drv_.disablePdev(pdev_);
        pdev_ = nullptr;
    }
    if (hdev_ != nullptr) {
        DeleteDevice(hdev_);
        hdev_ = nullptr;
    }
}

void DriverSession::Disable() {
    if (enabled_) {
        drv_.disableDriver();
        enabled_ = false;
    }
    // Clearing the entries makes the null tests in the other methods refuse calls after the driver
    // is disabled.
    drv_ = DriverEntries{};
    enableData_ = DRVENABLEDATA{};
}

// Equal file, type and 2x2 matrix give the same number; the translation is left out of the key.
// The terms are copied bit for bit, which the size assertion backs.
ULONG DriverSession::FontNumber(const std::string& file, const XFORML& xform, FLONG type) const {
    FontKey key{file, {}, type};
    const FLOATL terms[4] = {xform.eM11, xform.eM12, xform.eM21, xform.eM22};
    static_assert(sizeof(FLOATL) == sizeof(uint32_t));
    std::memcpy(key.terms.data(), terms, sizeof terms);
    std::lock_guard<std::mutex> lock(fontsMutex_);
    if (auto it = fonts_.find(key); it != fonts_.end()) {
        return it->second;
    }
    // Numbers run from 1 to 0xFFFF. With 0xFFFF fonts held the table is emptied and the next font
    // gets 1 again, so a number stands for its font only until then.
    if (fonts_.size() >= 0xFFFF) {
        fonts_.clear();
    }
    const ULONG number = ULONG(fonts_.size() + 1);
    fonts_.emplace(std::move(key), number);
    return number;
}

} // namespace vast::gdi
