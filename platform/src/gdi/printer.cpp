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

std::mutex& EventLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<vast::gdi::DocumentEventRecord>& EventLog() {
    static auto* v = new std::vector<vast::gdi::DocumentEventRecord>;
    return *v;
}

std::mutex& EscapeLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<vast::gdi::EscapeRecord>& EscapeLog() {
    static auto* v = new std::vector<vast::gdi::EscapeRecord>;
    return *v;
}
bool& Recording() {
    static bool on = false;
    return on;
}
vast::gdi::EscapeHook& Hook() {
    static auto* h = new vast::gdi::EscapeHook;
    return *h;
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

// The devmode a DC made or reset without one starts from: the interface
// library's default, else the printer's (PRINTER_INFO_2: the user's own
// devmode when there is one, else the printer's default). The library's
// default starts from the same devmode.
std::vector<BYTE> StartDevmode(const PrinterDevice& p) {
    std::vector<BYTE> devmode = ConfigDevmode(p);
    return devmode.empty() ? DefaultDevmode(p.printer) : devmode;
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

// Loads the graphics library and enables its driver, which must hook the
// document's functions.
bool LoadGraphics(PrinterDevice& p, const std::u16string& path) {
    p.graphics = LoadLibraryW(path.c_str());
    if (p.graphics == nullptr || !p.session.Enable(p.graphics)) {
        return false;
    }
    const vast::gdi::DriverEntries& e = p.Drv();
    if (!e.enablePdev || !e.completePdev || !e.disablePdev || !e.enableSurface ||
        !e.disableSurface || !e.startDoc || !e.startPage || !e.sendPage || !e.endDoc) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return true;
}

DEVMODEW* DevmodeOf(std::vector<BYTE>& devmode) {
    return devmode.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(devmode.data());
}

// Everything a printer holds, in GDI's order; the last error survives.
void Unload(PrinterDevice& p) {
    const DWORD error = GetLastError();
    p.session.DisableSurface();
    p.session.DisablePdev();
    p.session.Disable();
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
    // The page's size in millimetres; a negative size counts micrometres.
    const auto mm = [](ULONG v) {
        const LONG l = LONG(v);
        return l >= 0 ? int(l) : int((-int64_t(l) + 500) / 1000);
    };
    dc.caps.device = true;
    dc.caps.horzSize = mm(g.ulHorzSize);
    dc.caps.vertSize = mm(g.ulVertSize);
    dc.caps.physicalWidth = int(g.szlPhysSize.cx);
    dc.caps.physicalHeight = int(g.szlPhysSize.cy);
    dc.caps.offsetX = int(g.ptlPhysOffset.x);
    dc.caps.offsetY = int(g.ptlPhysOffset.y);
    dc.caps.aspectX = int(g.ulAspectX);
    dc.caps.aspectY = int(g.ulAspectY);
    dc.caps.aspectXY = int(g.ulAspectXY);
    dc.caps.numColors = int(g.ulNumColors);
    dc.caps.rasterCaps = int(g.flRaster);
    dc.caps.planes = int(g.cPlanes);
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
    if (p != nullptr && !p->session.Document()) {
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
    if (p.session.Document()) {
        SendEvent(p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
        p.session.EndDoc(true);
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
    p->devmode = pdm != nullptr ? DevmodeBytes(pdm) : StartDevmode(*p);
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
              p->session.EnablePdev(DevmodeOf(p->devmode), p->name, p->printer) &&
              p->session.EnableSurface();
    if (ok) {
        hdc = NewContext(false);
        auto dc = hdc != nullptr ? ContextOf(hdc) : nullptr;
        if (dc != nullptr) {
            std::lock_guard<std::mutex> g(GdiLock());
            SetCaps(*dc, p->session.GdiInfo());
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
    // Without a devmode the DC starts again as CreateDCW would make it.
    std::vector<BYTE> devmode = lpdm != nullptr ? DevmodeBytes(lpdm) : StartDevmode(*p);
    if (devmode.empty() || p->session.Page()) {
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
    const bool ok = p->session.ResetPdev(DevmodeOf(devmode));
    if (ok) {
        p->devmode = std::move(devmode);
        auto dc = ContextOf(hdc);
        if (dc != nullptr) {
            std::lock_guard<std::mutex> g(GdiLock());
            SetCaps(*dc, p->session.GdiInfo());
        }
    }
    SendEvent(*p, hdc, DOCUMENTEVENT_RESETDCPOST, sizeof given, &given);
    return ok ? hdc : nullptr;
}

int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi) {
    auto p = Printer(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    if (lpdi == nullptr || p->session.Document()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    const DOCINFOW* info = lpdi;
    if (SendEvent(*p, hdc, DOCUMENTEVENT_STARTDOC, sizeof info, &info) == DOCUMENTEVENT_FAILURE) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    std::u16string document = lpdi->lpszDocName != nullptr ? lpdi->lpszDocName : u"";
    if (!p->session.StartDoc(document, lpdi->lpszOutput, lpdi->lpszDatatype)) {
        if (p->session.Document()) { // DrvStartDoc failed: the job goes
            const DWORD error = GetLastError();
            p->session.EndDoc(true);
            SetLastError(error);
        }
        return SP_ERROR;
    }
    DWORD jobId = p->session.JobId();
    if (SendEvent(*p, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId) ==
        DOCUMENTEVENT_FAILURE) {
        p->session.EndDoc(true);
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
    if (p->session.Page()) { // a page is open: EndPage comes first
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (SendEvent(*p, hdc, DOCUMENTEVENT_STARTPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        return SP_ERROR;
    }
    return p->session.StartPage() ? 1 : SP_ERROR;
}

int WINAPI EndPage(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    if (!p->session.Page()) { // no page to end
        SetLastError(ERROR_INVALID_PARAMETER);
        return SP_ERROR;
    }
    if (SendEvent(*p, hdc, DOCUMENTEVENT_ENDPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        return SP_ERROR;
    }
    return p->session.SendPage() ? 1 : SP_ERROR;
}

int WINAPI EndDoc(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    // A document whose driver refused or lost a page is not complete: it is
    // given up, and the caller hears of it, rather than spooled as printed.
    if (p->session.DocumentFailed() ||
        SendEvent(*p, hdc, DOCUMENTEVENT_ENDDOC, 0, nullptr) == DOCUMENTEVENT_FAILURE) {
        SendEvent(*p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
        p->session.EndDoc(true);
        SetLastError(ERROR_PRINT_CANCELLED);
        return SP_ERROR;
    }
    const bool ok = p->session.EndDoc(false);
    SendEvent(*p, hdc, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr);
    return ok ? 1 : SP_ERROR;
}

int WINAPI AbortDoc(HDC hdc) {
    auto p = InDocument(hdc);
    if (p == nullptr) {
        return SP_ERROR;
    }
    SendEvent(*p, hdc, DOCUMENTEVENT_ABORTDOC, 0, nullptr);
    // The job goes either way; a driver that failed to drop its part of
    // it is still a failure the caller hears of.
    return p->session.EndDoc(true) ? 1 : SP_ERROR;
}

int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput,
                     LPSTR lpOutData) {
    if (cjInput < 0 || cjOutput < 0 || (cjInput > 0 && lpInData == nullptr) ||
        (cjOutput > 0 && lpOutData == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto p = Printer(hdc);
    if (p != nullptr) {
        DOCEVENT_ESCAPE escape = {iEscape, cjInput, const_cast<LPSTR>(lpInData)};
        SendEvent(*p, hdc, DOCUMENTEVENT_ESCAPE, sizeof escape, &escape);
    }
    const auto* in = reinterpret_cast<const BYTE*>(lpInData);
    auto* out = reinterpret_cast<BYTE*>(lpOutData);
    int answer = 0;
    vast::gdi::EscapeHook hook;
    {
        std::lock_guard<std::mutex> g(EscapeLock());
        hook = Hook();
    }
    // A test's hook answers on any DC (a memory DC can then play a page);
    // without it only a printer DC's driver answers.
    if (!(hook && hook(hdc, iEscape, in, cjInput, out, cjOutput, &answer))) {
        if (p == nullptr) {
            return 0;
        }
        answer = p->Drv().escape == nullptr
                     ? 0
                     : int(p->Drv().escape(p->Surface(), ULONG(iEscape), ULONG(cjInput),
                                           const_cast<LPSTR>(lpInData), ULONG(cjOutput), lpOutData));
    }
    std::lock_guard<std::mutex> g(EscapeLock());
    if (Recording()) {
        EscapeLog().push_back({hdc, iEscape, std::vector<BYTE>(in, in + cjInput), cjOutput,
                               std::vector<BYTE>(out, out + cjOutput), answer});
    }
    return answer;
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

void RecordEscapes(bool on) {
    std::lock_guard<std::mutex> g(EscapeLock());
    Recording() = on;
}

std::vector<EscapeRecord> Escapes() {
    std::lock_guard<std::mutex> g(EscapeLock());
    return EscapeLog();
}

void ClearEscapes() {
    std::lock_guard<std::mutex> g(EscapeLock());
    EscapeLog().clear();
}

void SetEscapeHook(EscapeHook hook) {
    std::lock_guard<std::mutex> g(EscapeLock());
    Hook() = std::move(hook);
}

BOOL GetPrinterDcState(HDC hdc, PrinterDcState* state) {
    auto p = PrinterOf(hdc);
    if (p == nullptr || state == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const vast::gdi::DriverSession& d = p->session;
    *state = PrinterDcState{p->printer, p->graphics, d.Pdev(), d.SurfaceObject(),
                            d.Document() ? d.JobId() : 0};
    return TRUE;
}

std::vector<BYTE> PrinterDcDevmode(HDC hdc) {
    auto p = PrinterOf(hdc);
    return p != nullptr ? p->devmode : std::vector<BYTE>();
}

const DriverSession* PrinterDcSession(HDC hdc) {
    auto p = PrinterOf(hdc);
    return p != nullptr ? &p->session : nullptr;
}

} // namespace vast::gdi
