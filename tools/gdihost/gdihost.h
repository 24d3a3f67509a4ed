// GDI's part for a printer graphics library: builds the devmode a document
// prints with (as the interface library would: the driver data's defaults,
// the caller's items and the 24-byte trailer), loads the graphics library
// from the printer's driver folder with the platform loader and calls its
// DDI in GDI's order through GDI's own back end (vast/gdi_driver.h, which
// printer DCs use too), the document inside the spooler's
// StartDocPrinterW and EndDocPrinter:
//
//   DrvEnableDriver, DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface,
//   StartDocPrinterW, DrvStartDoc, { StartPagePrinter, DrvStartPage,
//   DrvSendPage, EndPagePrinter }, DrvEndDoc, EndDocPrinter (AbortPrinter
//   after an aborted document), DrvDisableSurface, DrvDisablePDEV,
//   DrvDisableDriver.
//
// The hooked functions are called through the table DrvEnableDriver hands
// over, the others by name. Each step answers whether it succeeded; a failed
// step records the call and its last error. The destructor undoes whatever
// is still set up, in GDI's order.
#pragma once

#include <string>
#include <vector>

#include "vast/gdi_driver.h"
#include "win32.h"

namespace vast::gdihost {

// An item written over the model's defaults: a number of the item's type,
// or a text for type 6.
struct Item {
    Item(WORD id, WORD valueType, DWORD number = 0, std::u16string string = {})
        : funcId(id), type(valueType), value(number), text(std::move(string)) {}
    WORD funcId;
    WORD type;
    DWORD value;
    std::u16string text;
};

// The devmode's trailer (page parameters in 0.1 mm).
struct Trailer {
    WORD size = 24;
    WORD paperCode = 0;
    WORD paperCode2 = 0;
    WORD left = 0, right = 0, top = 0, bottom = 0;
    DWORD spoolerForms = 0;
    DWORD word = 0;
};

struct Options {
    std::u16string printer;                     // a spooler printer
    std::u16string driverFile = u"VASTGFX.DLL"; // in the printer's driver folder
    // An application's devmode (a DRVDEVMODE, such as the user's Printing
    // Preferences) in place of the model's defaults; its extension stays the
    // defaults'. Empty: the defaults.
    std::vector<BYTE> devmode;
    std::vector<Item> items;
    bool withTrailer = true; // false: a bare DRVDEVMODEEX (dmDriverExtra 1,356)
    Trailer trailer;
    ULONG engineVersion = DDI_DRIVER_VERSION_NT5_01;
};

// The devmode a document of the printer prints with: the driver data's
// defaults (or the options' devmode over them), the options' items, then the trailer (or, without one, the bare
// DRVDEVMODE). Item access is the caller's (its common library must have
// the item-access library loaded). FALSE when a step fails.
bool MakeDevmode(HANDLE printer, const Options& options, std::vector<BYTE>* devmode);

// The DDI entry points of the loaded library.
using Entries = vast::gdi::DriverEntries;

class GdiHost {
  public:
    explicit GdiHost(Options options);
    ~GdiHost();
    GdiHost(const GdiHost&) = delete;
    GdiHost& operator=(const GdiHost&) = delete;

    // Opens the printer, loads the library and enables the driver.
    bool Load();
    // The devmode from the driver data (needs Load for the item access).
    bool BuildDevmode();
    // DrvEnablePDEV (building the devmode first when none was) and
    // DrvCompletePDEV.
    bool EnablePdev();
    bool EnableSurface();
    // The spooler's document, then DrvStartDoc (whose result is answered;
    // the spooler's job stays open whatever it answers).
    bool StartDoc(const std::u16string& document);
    bool StartPage();
    bool SendPage();
    // DrvEndDoc, then EndDocPrinter (AbortPrinter with abort).
    bool EndDoc(bool abort = false);
    void DisableSurface();
    void DisablePdev();
    // DrvDisableDriver, the library unloaded and the printer closed.
    void Unload();
    // The whole road for a document of blank pages.
    bool PrintBlankDocument(const std::u16string& document, unsigned pages);

    const Entries& Drv() const { return session_.Entries(); }
    const vast::gdi::DriverSession& Session() const { return session_; }
    const DRVENABLEDATA& EnableData() const { return session_.EnableData(); }
    // A function of the driver's hooked-function table (INDEX_Drv*), or
    // null when the driver does not hook it.
    PFN HookedFunction(ULONG index) const;
    HMODULE Module() const { return module_; }
    HANDLE Printer() const { return printer_; }
    std::vector<BYTE>& Devmode() { return devmode_; }
    const GDIINFO& GdiInfo() const { return session_.GdiInfo(); }
    const DEVINFO& DevInfo() const { return session_.DevInfo(); }
    HDEV Device() const { return session_.Device(); }
    DHPDEV Pdev() const { return session_.Pdev(); }
    HSURF Surface() const { return session_.Surface(); }
    SURFOBJ* SurfaceObject() const { return session_.SurfaceObject(); }
    DWORD JobId() const { return session_.JobId(); }
    // The call that failed last and its last error.
    const std::string& FailedCall() const { return failedCall_; }
    DWORD FailedError() const { return failedError_; }

  private:
    bool Fail(const char* call);
    // The session's step answered; its failed call recorded.
    bool Step(bool ok);

    Options options_;
    vast::gdi::DriverSession session_;
    HMODULE module_ = nullptr;
    HANDLE printer_ = nullptr;
    bool services_ = false; // module and item-access references of this host
    std::vector<BYTE> devmode_;
    std::string failedCall_;
    DWORD failedError_ = 0;
};

} // namespace vast::gdihost
