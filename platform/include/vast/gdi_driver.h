// A printer graphics library driven as GDI drives it: the back end of
// printer DCs (win32/printdc.h) and of tools/gdihost. It binds the
// library's exports, enables the driver and takes the hooked functions
// from the table DrvEnableDriver hands over, then calls the DDI in GDI's
// order:
//
//   DrvEnableDriver, DrvEnablePDEV, DrvCompletePDEV, DrvEnableSurface,
//   StartDocPrinterW, DrvStartDoc, { DrvStartPage, StartPagePrinter,
//   DrvSendPage, EndPagePrinter }, DrvEndDoc, EndDocPrinter (AbortPrinter
//   for an aborted or failed document), DrvDisableSurface, DrvDisablePDEV,
//   DrvDisableDriver.
//
// A page the driver refuses (DrvStartPage failing) is not opened: the
// spooler's page is started only once the driver took it. A refused or
// lost page (DrvSendPage failing) marks the document failed
// (DocumentFailed) until the next one starts.
//
// Each step answers whether it succeeded; a failed step keeps its last
// error and names its call (FailedCall). The undo steps are safe in any
// state, and the destructor undoes whatever is still set up, in GDI's
// order. The library itself and the printer handle stay the caller's.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "vast/gdi_host.h"
#include "win32/devmode.h"

namespace vast::gdi {

// The graphics library's DDI: its exports, then the hooked functions.
struct DriverEntries {
    BOOL(WINAPI* enableDriver)(ULONG, ULONG, DRVENABLEDATA*) = nullptr;
    void(WINAPI* disableDriver)() = nullptr;
    BOOL(WINAPI* queryDriverInfo)(DWORD, PVOID, DWORD, PDWORD) = nullptr;
    DHPDEV(WINAPI* enablePdev)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*,
                               HDEV, LPWSTR, HANDLE) = nullptr;
    void(WINAPI* completePdev)(DHPDEV, HDEV) = nullptr;
    BOOL(WINAPI* resetPdev)(DHPDEV, DHPDEV) = nullptr;
    void(WINAPI* disablePdev)(DHPDEV) = nullptr;
    HSURF(WINAPI* enableSurface)(DHPDEV) = nullptr;
    void(WINAPI* disableSurface)(DHPDEV) = nullptr;
    BOOL(WINAPI* startDoc)(SURFOBJ*, LPWSTR, DWORD) = nullptr;
    BOOL(WINAPI* startPage)(SURFOBJ*) = nullptr;
    BOOL(WINAPI* sendPage)(SURFOBJ*) = nullptr;
    BOOL(WINAPI* endDoc)(SURFOBJ*, FLONG) = nullptr;
    ULONG(WINAPI* escape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) = nullptr;
    PFN_DrvRealizeBrush realizeBrush = nullptr;
    BOOL(WINAPI* fillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) = nullptr;
    BOOL(WINAPI* strokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                             LINEATTRS*, MIX) = nullptr;
    BOOL(WINAPI* strokeAndFillPath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*,
                                    BRUSHOBJ*, POINTL*, MIX, FLONG) = nullptr;
    BOOL(WINAPI* bitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                         POINTL*, BRUSHOBJ*, POINTL*, ROP4) = nullptr;
    BOOL(WINAPI* stretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                             POINTL*, RECTL*, RECTL*, POINTL*, ULONG) = nullptr;
    BOOL(WINAPI* stretchBltRop)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*,
                                COLORADJUSTMENT*, POINTL*, RECTL*, RECTL*, POINTL*, ULONG,
                                BRUSHOBJ*, ROP4) = nullptr;
    BOOL(WINAPI* textOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                          BRUSHOBJ*, POINTL*, MIX) = nullptr;
};

// A function of a driver's hooked-function table (INDEX_Drv*), or null
// when the driver does not hook it.
VAST_API PFN HookedFunction(const DRVENABLEDATA& data, ULONG index);

class VAST_API DriverSession {
  public:
    DriverSession() = default;
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    // Binds the exports of a loaded library (DrvEnableDriver and
    // DrvDisableDriver required: ERROR_PROC_NOT_FOUND, "GetProcAddress")
    // and enables the driver for the engine version.
    bool Enable(HMODULE module, ULONG engineVersion = DDI_DRIVER_VERSION_NT5_01);
    // DrvEnablePDEV (devmode null: none) for a new device, then
    // DrvCompletePDEV.
    bool EnablePdev(DEVMODEW* devmode, const std::u16string& device, HANDLE printer);
    // A new PDEV for the devmode that takes the old one's state
    // (DrvResetPDEV, when hooked); the old surface and PDEV go and the new
    // surface is enabled. On failure the old ones stay.
    bool ResetPdev(DEVMODEW* devmode);
    bool EnableSurface();
    // The spooler's job, then DrvStartDoc; the job stays open (Document())
    // when DrvStartDoc fails.
    bool StartDoc(const std::u16string& document, LPCWSTR output = nullptr,
                  LPCWSTR datatype = u"RAW");
    // DrvStartPage, then the spooler's page; a refused page stays closed.
    bool StartPage();
    bool SendPage();
    // DrvEndDoc, then EndDocPrinter (AbortPrinter with abort, or when
    // DrvEndDoc failed: the job is given up, not spooled as printed).
    bool EndDoc(bool abort = false);
    void DisableSurface();
    void DisablePdev();
    // DrvDisableDriver; the entries are forgotten.
    void Disable();

    const DriverEntries& Entries() const { return drv_; }
    const DRVENABLEDATA& EnableData() const { return enableData_; }
    bool Enabled() const { return enabled_; }
    HANDLE Printer() const { return printer_; }
    const GDIINFO& GdiInfo() const { return gdiInfo_; }
    const DEVINFO& DevInfo() const { return devInfo_; }
    HDEV Device() const { return hdev_; }
    DHPDEV Pdev() const { return pdev_; }
    HSURF Surface() const { return surface_; }
    SURFOBJ* SurfaceObject() const { return so_; }
    DWORD JobId() const { return jobId_; }
    bool Document() const { return docOpen_; }
    bool Page() const { return pageOpen_; }
    // The driver refused a page of the open document or lost one.
    bool DocumentFailed() const { return docFailed_; }
    // The call that failed last.
    const char* FailedCall() const { return failedCall_; }

    // The number (FONTOBJ's iUniq) of a font realisation handed to the
    // driver: its file, its transform's four terms and its type and
    // simulation flags. As GDI numbers its realisations, a font drawn again
    // has its number and any other font another, so that a driver may keep
    // what it made of a glyph under the number and the glyph's handle.
    // Numbers run from 1 and stay within 16 bits (drivers pack them beside
    // a 16-bit character); the 65,536th realisation of a session starts the
    // numbering again. The numbering is GDI's, not the driver's state: it
    // is kept on a const session too.
    ULONG FontNumber(const std::string& file, const XFORML& xform, FLONG type) const;

  private:
    bool Fail(const char* call);
    // A PDEV and its device; false (nothing kept) on failure.
    bool NewPdev(DEVMODEW* devmode, HDEV& hdev, DHPDEV& pdev, GDIINFO& gdiInfo, DEVINFO& devInfo);

    DriverEntries drv_;
    DRVENABLEDATA enableData_{};
    bool enabled_ = false;
    HANDLE printer_ = nullptr;
    std::u16string device_;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
    HDEV hdev_ = nullptr;
    DHPDEV pdev_ = nullptr;
    HSURF surface_ = nullptr;
    SURFOBJ* so_ = nullptr;
    DWORD jobId_ = 0;
    bool docOpen_ = false;
    bool pageOpen_ = false;
    bool docFailed_ = false;
    const char* failedCall_ = "";
    struct FontKey {
        std::string file;
        std::array<uint32_t, 4> terms; // the transform's floats, bit for bit
        FLONG type;
        bool operator<(const FontKey& o) const {
            return std::tie(file, terms, type) < std::tie(o.file, o.terms, o.type);
        }
    };
    mutable std::mutex fontsMutex_;
    mutable std::map<FontKey, ULONG> fonts_;
};

// The driver session behind a printer DC (win32/printdc.h), for programs
// that call the driver's DDI on the DC's surface beside GDI's calls; null
// for another DC. It lives as long as the DC; ResetDCW gives it a new PDEV
// and surface.
VAST_API const DriverSession* PrinterDcSession(HDC hdc);

} // namespace vast::gdi
