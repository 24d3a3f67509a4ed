// Printer device contexts: the life cycle and the document events (see
// win32/printdc.h).
#include "printer.h"

#include <strings.h>

#include <cstring>
#include <mutex>

#include "../internal.h"
#include "win32/error.h"
#include "win32/loader.h"
#include "win32/memory.h"
#include "win32/spool.h"
#include "win32/ui.h"
#include "win32/winddiui.h"

namespace vast::platform {
namespace {

constexpr ULONG kPatterns = 6; // the standard hatch brushes GDI offers

std::mutex& EventLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<vast::gdi::DocumentEventRecord>& EventLog() {
    static auto* v = new std::vector<vast::gdi::DocumentEventRecord>;
    return *v;
}

// One DrvDocumentEvent call, recorded with its answer; UNSUPPORTED for a
// config file without the function (nothing recorded).
int SendEvent(PrinterDevice& p, HDC hdc, int event, ULONG cjIn, PVOID in, ULONG cjOut = 0,
              PVOID out = nullptr) {
    if (p.documentEvent == nullptr) {
        return DOCUMENTEVENT_UNSUPPORTED;
    }
    const int answer = p.documentEvent(p.printer, hdc, event, cjIn, in, cjOut, out);
    std::lock_guard<std::mutex> g(EventLock());
    EventLog().push_back({hdc, event, cjIn, cjOut, answer});
    return answer;
}

template <class F> void Bind(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
}

template <class F> void Hooked(const DRVENABLEDATA& data, ULONG index, F& slot) {
    slot = nullptr;
    for (ULONG i = 0; data.pdrvfn != nullptr && i < data.c; ++i) {
        if (data.pdrvfn[i].iFunc == index) {
            // Through void (*)(), the generic function pointer type: the
            // table's PFN has no parameters.
            slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
            return;
        }
    }
}

// The bytes of a devmode (public part and driver extra); empty when its
// sizes are not a devmode's.
std::vector<BYTE> DevmodeBytes(const DEVMODEW* dm) {
    if (dm == nullptr || dm->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) {
        return {};
    }
    const auto* b = reinterpret_cast<const BYTE*>(dm);
    return std::vector<BYTE>(b, b + size_t(dm->dmSize) + dm->dmDriverExtra);
}

// The interface library's default devmode: DrvDocumentProperties asked
// for its size, then for the devmode (DM_OUT_BUFFER). Empty when the
// library has no such function, answers an error, or hands a devmode whose
// sizes exceed the size it named.
std::vector<BYTE> ConfigDevmode(const PrinterDevice& p) {
    typedef LONG(WINAPI * PFN_DocumentProperties)(HWND, HANDLE, LPWSTR, PDEVMODEW, PDEVMODEW,
                                                   DWORD);
    PFN_DocumentProperties properties = nullptr;
    if (p.config != nullptr) {
        Bind(p.config, "DrvDocumentProperties", properties);
    }
    if (properties == nullptr) {
        return {};
    }
    LPWSTR name = const_cast<LPWSTR>(p.name.c_str());
    const LONG size = properties(nullptr, p.printer, name, nullptr, nullptr, 0);
    constexpr LONG kLargest = 1 << 20;
    if (size < LONG(offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) || size > kLargest) {
        return {};
    }
    std::vector<BYTE> buffer(size_t(size), 0);
    auto* dm = reinterpret_cast<PDEVMODEW>(buffer.data());
    if (properties(nullptr, p.printer, name, dm, nullptr, DM_OUT_BUFFER) != IDOK ||
        size_t(dm->dmSize) + dm->dmDriverExtra > buffer.size()) {
        return {};
    }
    return DevmodeBytes(dm);
}

// The printer's default devmode (PRINTER_INFO_2), or empty.
std::vector<BYTE> DefaultDevmode(HANDLE printer) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed == 0 || !GetPrinterW(printer, 2, info.data(), needed, &needed)) {
        return {};
    }
    return DevmodeBytes(reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode);
}

// The printer's graphics library and config file (full Windows paths).
bool DriverFiles(HANDLE printer, std::u16string& graphics, std::u16string& config) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
        return false;
    }
    const auto* d = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    graphics = d->pDriverPath != nullptr ? d->pDriverPath : u"";
    config = d->pConfigFile != nullptr ? d->pConfigFile : u"";
    return !graphics.empty();
}

// Loads the graphics library and enables its driver.
bool LoadGraphics(PrinterDevice& p, const std::u16string& path) {
    p.graphics = LoadLibraryW(path.c_str());
    if (p.graphics == nullptr) {
        return false;
    }
    Bind(p.graphics, "DrvEnableDriver", p.drv.enableDriver);
    Bind(p.graphics, "DrvDisableDriver", p.drv.disableDriver);
    if (p.drv.enableDriver == nullptr || p.drv.disableDriver == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    if (!p.drv.enableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof p.enableData, &p.enableData)) {
        return false;
    }
    p.enabled = true;
    const DRVENABLEDATA& d = p.enableData;
    Hooked(d, INDEX_DrvEnablePDEV, p.drv.enablePdev);
    Hooked(d, INDEX_DrvCompletePDEV, p.drv.completePdev);
    Hooked(d, INDEX_DrvResetPDEV, p.drv.resetPdev);
    Hooked(d, INDEX_DrvDisablePDEV, p.drv.disablePdev);
    Hooked(d, INDEX_DrvEnableSurface, p.drv.enableSurface);
    Hooked(d, INDEX_DrvDisableSurface, p.drv.disableSurface);
    Hooked(d, INDEX_DrvStartDoc, p.drv.startDoc);
    Hooked(d, INDEX_DrvStartPage, p.drv.startPage);
    Hooked(d, INDEX_DrvSendPage, p.drv.sendPage);
    Hooked(d, INDEX_DrvEndDoc, p.drv.endDoc);
    Hooked(d, INDEX_DrvEscape, p.drv.escape);
    Hooked(d, INDEX_DrvRealizeBrush, p.drv.realizeBrush);
    Hooked(d, INDEX_DrvFillPath, p.drv.fillPath);
    Hooked(d, INDEX_DrvStrokePath, p.drv.strokePath);
    Hooked(d, INDEX_DrvStrokeAndFillPath, p.drv.strokeAndFillPath);
    Hooked(d, INDEX_DrvBitBlt, p.drv.bitBlt);
    Hooked(d, INDEX_DrvStretchBlt, p.drv.stretchBlt);
    Hooked(d, INDEX_DrvStretchBltROP, p.drv.stretchBltRop);
    Hooked(d, INDEX_DrvTextOut, p.drv.textOut);
    const DriverEntries& e = p.drv;
    if (!e.enablePdev || !e.completePdev || !e.disablePdev || !e.enableSurface ||
        !e.disableSurface || !e.startDoc || !e.startPage || !e.sendPage || !e.endDoc) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return true;
}

// A PDEV (and its device) for a devmode; null on failure.
DHPDEV EnablePdev(PrinterDevice& p, std::vector<BYTE>& devmode, HDEV& hdev, GDIINFO& gdiInfo,
                  DEVINFO& devInfo) {
    hdev = vast::gdi::CreateDevice();
    if (hdev == nullptr) {
        return nullptr;
    }
    HSURF patterns[kPatterns] = {};
    gdiInfo = GDIINFO{};
    devInfo = DEVINFO{};
    DHPDEV pdev = p.drv.enablePdev(
        devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data()), nullptr, kPatterns,
        patterns, sizeof gdiInfo, reinterpret_cast<ULONG*>(&gdiInfo), sizeof devInfo, &devInfo,
        hdev, const_cast<LPWSTR>(p.name.c_str()), p.printer);
    if (pdev == nullptr) {
        vast::gdi::DeleteDevice(hdev);
        hdev = nullptr;
        return nullptr;
    }
    vast::gdi::SetDevicePdev(hdev, pdev);
    p.drv.completePdev(pdev, hdev);
    return pdev;
}

bool EnableSurface(PrinterDevice& p) {
    p.surface = p.drv.enableSurface(p.pdev);
    if (p.surface == nullptr) {
        return false;
    }
    p.so = EngLockSurface(p.surface);
    return p.so != nullptr;
}

void DisableSurface(PrinterDevice& p) {
    if (p.so != nullptr) {
        EngUnlockSurface(p.so);
        p.so = nullptr;
    }
    if (p.surface != nullptr) {
        p.drv.disableSurface(p.pdev);
        p.surface = nullptr;
    }
}

void DisablePdev(PrinterDevice& p) {
    if (p.pdev != nullptr) {
        p.drv.disablePdev(p.pdev);
        p.pdev = nullptr;
    }
    if (p.hdev != nullptr) {
        vast::gdi::DeleteDevice(p.hdev);
        p.hdev = nullptr;
    }
}

// Everything a printer holds, in GDI's order; the last error survives.
void Unload(PrinterDevice& p) {
    const DWORD error = GetLastError();
    DisableSurface(p);
    DisablePdev(p);
    if (p.enabled) {
        p.drv.disableDriver();
        p.enabled = false;
    }
    if (p.graphics != nullptr) {
        FreeLibrary(p.graphics);
        p.graphics = nullptr;
    }
    if (p.config != nullptr) {
        FreeLibrary(p.config);
        p.config = nullptr;
    }
    if (p.printer != nullptr) {
        ClosePrinter(p.printer);
        p.printer = nullptr;
    }
    SetLastError(error);
}

// The device's capabilities as GDIINFO gives them.
void SetCaps(DeviceContext& dc, const GDIINFO& g) {
    dc.caps.technology = DT_RASPRINTER;
    dc.caps.horzRes = int(g.ulHorzRes);
    dc.caps.vertRes = int(g.ulVertRes);
    dc.caps.bitsPixel = int(g.cBitsPixel);
    dc.caps.dpiX = g.ulLogPixelsX != 0 ? int(g.ulLogPixelsX) : 96;
    dc.caps.dpiY = g.ulLogPixelsY != 0 ? int(g.ulLogPixelsY) : 96;
}

// Ends the open page and the document (aborted or not).
BOOL FinishDocument(PrinterDevice& p, bool abort) {
    BOOL ok = p.drv.endDoc(p.so, abort ? ED_ABORTDOC : 0);
    if (p.pageOpen) {
        EndPagePrinter(p.printer);
        p.pageOpen = false;
    }
    if (abort) {
        AbortPrinter(p.printer);
    } else if (!EndDocPrinter(p.printer)) {
        ok = FALSE;
    }
    p.docOpen = false;
    p.jobId = 0;
    return ok;
}

// A printer DC's device, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<PrinterDevice> Printer(HDC hdc) {
    auto p = PrinterOf(hdc);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return p;
}

// A printer DC's device with a document open, or null with the error.
std::shared_ptr<PrinterDevice> InDocument(HDC hdc) {
    auto p = Printer(hdc);
    if (p != nullptr && !p->docOpen) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return nullptr;
    }
    return p;
}

} // namespace

std::shared_ptr<PrinterDevice> PrinterOf(HDC hdc) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    return dc->printer;
}

void ClosePrinterDevice(HDC hdc, PrinterDevice& p) {
    if (p.docOpen) {
        SendEvent(p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
        FinishDocument(p, true);
    }
    SendEvent(p, hdc, DOCUMENTEVENT_DELETEDC, 0, nullptr);
    Unload(p);
}

} // namespace vast::platform

using namespace vast::platform;

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW* pdm) {
    const std::u16string driver = pwszDriver != nullptr ? pwszDriver : u"";
    if (pwszDevice == nullptr || *pwszDevice == 0) {
        std::string d = vast::Utf16ToUtf8(driver);
        return CreateDCA(d.c_str(), nullptr, nullptr, nullptr);
    }
    auto p = std::make_shared<PrinterDevice>();
    p->name = pwszDevice;
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(p->name.c_str()), &p->printer, &defaults)) {
        p->printer = nullptr;
        return nullptr;
    }
    std::u16string graphics, config;
    if (!DriverFiles(p->printer, graphics, config)) {
        Unload(*p);
        return nullptr;
    }
    // The interface library's document events; a config file that cannot
    // be loaded fails the DC, one without DrvDocumentEvent gets no events.
    if (!config.empty()) {
        p->config = LoadLibraryW(config.c_str());
        if (p->config == nullptr) {
            Unload(*p);
            return nullptr;
        }
        Bind(p->config, "DrvDocumentEvent", p->documentEvent);
    }
    // The caller's devmode, else the interface library's default, else the
    // printer's.
    p->devmode = pdm != nullptr ? DevmodeBytes(pdm) : ConfigDevmode(*p);
    if (pdm == nullptr && p->devmode.empty()) {
        p->devmode = DefaultDevmode(p->printer);
    }
    if (pdm != nullptr && p->devmode.empty()) {
        Unload(*p);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    DOCEVENT_CREATEDCPRE pre = {const_cast<PWSTR>(driver.c_str()), const_cast<PWSTR>(p->name.c_str()),
                                p->devmode.empty() ? nullptr
                                                   : reinterpret_cast<PDEVMODEW>(p->devmode.data()),
                                FALSE};
    PDEVMODEW given = nullptr;
    if (SendEvent(*p, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof given, &given) ==
        DOCUMENTEVENT_FAILURE) {
        Unload(*p);
        return nullptr;
    }
    if (given != nullptr) {
        std::vector<BYTE> bytes = DevmodeBytes(given);
        if (!bytes.empty()) {
            p->devmode = std::move(bytes);
        }
    }
    HDC hdc = nullptr;
    bool ok = LoadGraphics(*p, graphics) &&
              (p->pdev = EnablePdev(*p, p->devmode, p->hdev, p->gdiInfo, p->devInfo)) != nullptr &&
              EnableSurface(*p);
    if (ok) {
        hdc = NewContext(false);
        auto dc = hdc != nullptr ? ContextOf(hdc) : nullptr;
        if (dc != nullptr) {
            std::lock_guard<std::mutex> g(GdiLock());
            SetCaps(*dc, p->gdiInfo);
            dc->printer = p;
        }
        ok = dc != nullptr;
    }
    // The devmode the interface library handed over goes back to it, made
    // DC or not.
    SendEvent(*p, ok ? hdc : nullptr, DOCUMENTEVENT_CREATEDCPOST, sizeof given, &given);
    if (!ok) {
        Unload(*p);
        return nullptr;
    }
    return hdc;
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm) {
    auto p = Printer(hdc);
    if (p == nullptr) {
        return nullptr;
    }
    std::vector<BYTE> devmode = DevmodeBytes(lpdm);
    if (devmode.empty() || p->pageOpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PDEVMODEW in = reinterpret_cast<PDEVMODEW>(devmode.data());
    PDEVMODEW given = nullptr;
    if (SendEvent(*p, hdc, DOCUMENTEVENT_RESETDCPRE, sizeof in, &in, sizeof given, &given) ==
        DOCUMENTEVENT_FAILURE) {
        return nullptr;
    }
    if (given != nullptr) {
        std::vector<BYTE> bytes = DevmodeBytes(given);
        if (!bytes.empty()) {
            devmode = std::move(bytes);
        }
    }
    HDEV hdev = nullptr;
    GDIINFO gdiInfo{};
    DEVINFO devInfo{};
    DHPDEV pdev = EnablePdev(*p, devmode, hdev, gdiInfo, devInfo);
    bool ok = pdev != nullptr && (p->drv.resetPdev == nullptr || p->drv.resetPdev(p->pdev, pdev));
    if (ok) {
        // The old surface and PDEV go; the new ones take their place.
        DisableSurface(*p);
        DisablePdev(*p);
        p->pdev = pdev;
        p->hdev = hdev;
        p->gdiInfo = gdiInfo;
        p->devInfo = devInfo;
        p->devmode = std::move(devmode);
        ok = EnableSurface(*p);
        auto dc = ContextOf(hdc);
        if (dc != nullptr) {
            std::lock_guard<std::mutex> g(GdiLock());
            SetCaps(*dc, p->gdiInfo);
        }
    } else if (pdev != nullptr) {
        p->drv.disablePdev(pdev);
        vast::gdi::DeleteDevice(hdev);
    }
    SendEvent(*p, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof given, &given);
    return ok ? hdc : nullptr;
}

int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
    auto p = Printer(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    if (lpdi == nullptr || p->docOpen) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    const DOCINFOW* info = lpdi;
    if (SendEvent(*p, hdc, DOCUMENTEVENT_STARTDOC, sizeof info, &info) == DOCUMENTEVENT_FAILURE) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    std::u16string document = lpdi->lpszDocName != nullptr ? lpdi->lpszDocName : u"";
    DOC_INFO_1W job = {const_cast<LPWSTR>(document.c_str()), const_cast<LPWSTR>(lpdi->lpszOutput),
                       const_cast<LPWSTR>(lpdi->lpszDatatype != nullptr ? lpdi->lpszDatatype
                                                                        : u"RAW")};
    p->jobId = StartDocPrinterW(p->printer, 1, reinterpret_cast<LPBYTE>(&job));
    if (p->jobId == 0) {
        return SP_ERROR;
    }
    p->docOpen = true;
    if (!p->drv.startDoc(p->so, const_cast<LPWSTR>(document.c_str()), p->jobId)) {
        FinishDocument(*p, true);
        return SP_ERROR;
    }
    DWORD jobId = p->jobId;
    if (SendEvent(*p, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId) ==
        DOCUMENTEVENT_FAILURE) {
        FinishDocument(*p, true);
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    return int(jobId);
}

int WINAPI StartPage(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    if (SendEvent(*p, hdc, DOCUMENTEVENT_STARTPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        return SP_ERROR;
    }
    if (!p->pageOpen) {
        StartPagePrinter(p->printer);
        p->pageOpen = true;
    }
    return p->drv.startPage(p->so) ? 1 : SP_ERROR;
}

int WINAPI EndPage(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    if (SendEvent(*p, hdc, DOCUMENTEVENT_ENDPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        return SP_ERROR;
    }
    const BOOL ok = p->drv.sendPage(p->so);
    if (p->pageOpen) {
        EndPagePrinter(p->printer);
        p->pageOpen = false;
    }
    return ok ? 1 : SP_ERROR;
}

int WINAPI EndDoc(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    if (SendEvent(*p, hdc, DOCUMENTEVENT_ENDDOC, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        SendEvent(*p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
        FinishDocument(*p, true);
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    const BOOL ok = FinishDocument(*p, false);
    SendEvent(*p, hdc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr);
    return ok ? 1 : SP_ERROR;
}

int WINAPI AbortDoc(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    SendEvent(*p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
    FinishDocument(*p, true);
    return 1;
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput,
                     LPSTR lpOutData) {
    auto p = Printer(hdc);
    if (p == nullptr) {
        return 0;
    }
    if (cjInput < 0 || cjOutput < 0 || (cjInput > 0 && lpInData == nullptr) ||
        (cjOutput > 0 && lpOutData == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DOCEVENT_ESCAPE escape = {iEscape, cjInput, const_cast<LPSTR>(lpInData)};
    SendEvent(*p, hdc, DOCUMENTEVENT_ESCAPE, sizeof escape, &escape);
    if (p->drv.escape == nullptr) {
        return 0;
    }
    return int(p->drv.escape(p->so, ULONG(iEscape), ULONG(cjInput), const_cast<LPSTR>(lpInData),
                             ULONG(cjOutput), lpOutData));
}

namespace vast::gdi {

std::vector<DocumentEventRecord> DocumentEvents() {
    std::lock_guard<std::mutex> g(EventLock());
    return EventLog();
}

void ClearDocumentEvents() {
    std::lock_guard<std::mutex> g(EventLock());
    EventLog().clear();
}

BOOL GetPrinterDcState(HDC hdc, PrinterDcState* state) {
    auto p = PrinterOf(hdc);
    if (p == nullptr || state == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *state = PrinterDcState{p->printer, p->graphics, p->pdev, p->so, p->jobId};
    return TRUE;
}

} // namespace vast::gdi
