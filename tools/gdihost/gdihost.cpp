// GDI's part for a printer graphics library (see gdihost.h).
#include "gdihost.h"

#include <cstring>

#include "common/ddd/ddd.h"
#include "common/io/prn.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "vast/gdi_host.h"

namespace vast::gdihost {
namespace {

constexpr ULONG kPatterns = 6; // the standard hatch brushes GDI offers
constexpr WORD kTrailerExtra = DRVDEVMODEEX_SIZE - DEVMODE_PUBLIC_SIZE + 24;

template <class F> void Bind(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(GetProcAddress(module, name));
}

// A hooked function from the driver's table.
template <class F> void Hooked(const DRVENABLEDATA& data, ULONG index, F& slot) {
    for (ULONG i = 0; data.pdrvfn && i < data.c; ++i) {
        if (data.pdrvfn[i].iFunc == index) {
            slot = reinterpret_cast<F>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
            return;
        }
    }
    slot = nullptr;
}

void PutWord(std::vector<BYTE>& bytes, size_t at, WORD v) {
    bytes[at] = static_cast<BYTE>(v);
    bytes[at + 1] = static_cast<BYTE>(v >> 8);
}

void PutDword(std::vector<BYTE>& bytes, size_t at, DWORD v) {
    PutWord(bytes, at, static_cast<WORD>(v));
    PutWord(bytes, at + 2, static_cast<WORD>(v >> 16));
}

} // namespace

GdiHost::GdiHost(Options options) : options_(std::move(options)) {}

GdiHost::~GdiHost() {
    if (docOpen_) {
        EndDoc(true);
    }
    DisableSurface();
    DisablePdev();
    Unload();
}

bool GdiHost::Fail(const char* call) {
    failedError_ = GetLastError();
    failedCall_ = call;
    return false;
}

bool GdiHost::Load() {
    PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ACCESS_USE};
    if (!OpenPrinterW(const_cast<LPWSTR>(options_.printer.c_str()), &printer_, &defaults)) {
        printer_ = nullptr;
        return Fail("OpenPrinterW");
    }
    LPWSTR folder = prn_GetDriverDirectory(printer_);
    if (!folder) {
        return Fail("GetPrinterDriverW");
    }
    std::u16string path = std::u16string(folder) + options_.driverFile;
    GlobalFree(folder);
    module_ = LoadLibraryW(path.c_str());
    if (!module_) {
        return Fail("LoadLibraryW");
    }
    // The host's own driver services (the data file's string libraries and
    // the item access of the devmode it builds) take the library's folder.
    mod_Init(nullptr, path.c_str());
    aux_Load(module_);
    services_ = true;
    Bind(module_, "DrvEnableDriver", drv_.enableDriver);
    Bind(module_, "DrvDisableDriver", drv_.disableDriver);
    Bind(module_, "DrvQueryDriverInfo", drv_.queryDriverInfo);
    if (!drv_.enableDriver || !drv_.disableDriver) {
        return Fail("GetProcAddress");
    }
    if (!drv_.enableDriver(options_.engineVersion, sizeof enableData_, &enableData_)) {
        return Fail("DrvEnableDriver");
    }
    enabled_ = true;
    Hooked(enableData_, INDEX_DrvEnablePDEV, drv_.enablePdev);
    Hooked(enableData_, INDEX_DrvCompletePDEV, drv_.completePdev);
    Hooked(enableData_, INDEX_DrvResetPDEV, drv_.resetPdev);
    Hooked(enableData_, INDEX_DrvDisablePDEV, drv_.disablePdev);
    Hooked(enableData_, INDEX_DrvEnableSurface, drv_.enableSurface);
    Hooked(enableData_, INDEX_DrvDisableSurface, drv_.disableSurface);
    Hooked(enableData_, INDEX_DrvStartDoc, drv_.startDoc);
    Hooked(enableData_, INDEX_DrvStartPage, drv_.startPage);
    Hooked(enableData_, INDEX_DrvSendPage, drv_.sendPage);
    Hooked(enableData_, INDEX_DrvEndDoc, drv_.endDoc);
    return true;
}

PFN GdiHost::HookedFunction(ULONG index) const {
    PFN f = nullptr;
    Hooked(enableData_, index, f);
    return f;
}

bool MakeDevmode(HANDLE printer, const Options& options, std::vector<BYTE>* devmode) {
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return false;
    }
    DRVDEVMODEEX dm;
    bool ok = ddd_FillDefaults(set, &dm, nullptr, options.printer.c_str()) != FALSE;
    ddd_Close(set);
    for (const Item& item : options.items) {
        if (!ok) {
            break;
        }
        if (item.type == ITEMTYPE_STRING) {
            LPCWSTR text = item.text.c_str();
            ok = item_SetValue(item.funcId, &dm, nullptr, item.type,
                               static_cast<DWORD>((item.text.size() + 1) * sizeof(WCHAR)),
                               &text) == ITEM_OK;
        } else {
            ok = item_SetByType(&dm, nullptr, item.funcId, item.type, item.value) == ITEM_OK;
        }
    }
    if (!ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(&dm);
    if (!options.withTrailer) {
        devmode->assign(bytes, bytes + DRVDEVMODE_SIZE);
        return true;
    }
    if (item_SetByType(&dm, nullptr, FUNCID_DRIVER_EXTRA, ITEMTYPE_UINT16, kTrailerExtra) !=
        ITEM_OK) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    devmode->assign(bytes, bytes + sizeof dm);
    devmode->resize(sizeof dm + 24, 0);
    const Trailer& t = options.trailer;
    PutWord(*devmode, sizeof dm, t.size);
    const WORD params[6] = {t.paperCode, t.paperCode2, t.left, t.right, t.top, t.bottom};
    for (int i = 0; i < 6; ++i) {
        PutWord(*devmode, sizeof dm + 2 + 2 * i, params[i]);
    }
    PutDword(*devmode, sizeof dm + 16, t.spoolerForms);
    PutDword(*devmode, sizeof dm + 20, t.word);
    return true;
}

bool GdiHost::BuildDevmode() {
    if (!printer_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return Fail("BuildDevmode");
    }
    return MakeDevmode(printer_, options_, &devmode_) ? true : Fail("BuildDevmode");
}

bool GdiHost::EnablePdev() {
    if (!enabled_ || !drv_.enablePdev || !drv_.completePdev) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvEnablePDEV");
    }
    if (devmode_.empty() && !BuildDevmode()) {
        return false;
    }
    hdev_ = vast::gdi::CreateDevice();
    if (!hdev_) {
        return Fail("CreateDevice");
    }
    HSURF patterns[kPatterns] = {};
    gdiInfo_ = GDIINFO{};
    devInfo_ = DEVINFO{};
    pdev_ = drv_.enablePdev(reinterpret_cast<DEVMODEW*>(devmode_.data()), nullptr, kPatterns,
                            patterns, sizeof gdiInfo_, reinterpret_cast<ULONG*>(&gdiInfo_),
                            sizeof devInfo_, &devInfo_, hdev_,
                            const_cast<LPWSTR>(options_.printer.c_str()), printer_);
    if (!pdev_) {
        Fail("DrvEnablePDEV");
        vast::gdi::DeleteDevice(hdev_);
        hdev_ = nullptr;
        return false;
    }
    vast::gdi::SetDevicePdev(hdev_, pdev_);
    drv_.completePdev(pdev_, hdev_);
    return true;
}

bool GdiHost::EnableSurface() {
    if (!pdev_ || !drv_.enableSurface) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvEnableSurface");
    }
    surface_ = drv_.enableSurface(pdev_);
    if (!surface_) {
        return Fail("DrvEnableSurface");
    }
    so_ = EngLockSurface(surface_);
    if (!so_) {
        return Fail("EngLockSurface");
    }
    return true;
}

bool GdiHost::StartDoc(const std::u16string& document) {
    if (!so_ || !drv_.startDoc) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvStartDoc");
    }
    DOC_INFO_1W info = {const_cast<LPWSTR>(document.c_str()), nullptr,
                        const_cast<LPWSTR>(u"RAW")};
    jobId_ = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&info));
    if (jobId_ == 0) {
        return Fail("StartDocPrinterW");
    }
    docOpen_ = true;
    if (!drv_.startDoc(so_, const_cast<LPWSTR>(document.c_str()), jobId_)) {
        return Fail("DrvStartDoc");
    }
    return true;
}

bool GdiHost::StartPage() {
    if (!docOpen_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return Fail("DrvStartPage");
    }
    if (!pageOpen_) {
        StartPagePrinter(printer_);
        pageOpen_ = true;
    }
    return drv_.startPage(so_) ? true : Fail("DrvStartPage");
}

bool GdiHost::SendPage() {
    if (!docOpen_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return Fail("DrvSendPage");
    }
    bool ok = drv_.sendPage(so_) ? true : Fail("DrvSendPage");
    if (pageOpen_) {
        EndPagePrinter(printer_);
        pageOpen_ = false;
    }
    return ok;
}

bool GdiHost::EndDoc(bool abort) {
    if (!docOpen_) {
        SetLastError(ERROR_SPL_NO_STARTDOC);
        return Fail("DrvEndDoc");
    }
    bool ok = drv_.endDoc(so_, abort ? ED_ABORTDOC : 0) ? true : Fail("DrvEndDoc");
    if (pageOpen_) {
        EndPagePrinter(printer_);
        pageOpen_ = false;
    }
    if (abort) {
        AbortPrinter(printer_);
    } else if (!EndDocPrinter(printer_) && ok) {
        ok = Fail("EndDocPrinter");
    }
    docOpen_ = false;
    return ok;
}

void GdiHost::DisableSurface() {
    if (so_) {
        EngUnlockSurface(so_);
        so_ = nullptr;
    }
    if (surface_ && pdev_) {
        drv_.disableSurface(pdev_);
    }
    surface_ = nullptr;
}

void GdiHost::DisablePdev() {
    if (pdev_) {
        drv_.disablePdev(pdev_);
        pdev_ = nullptr;
    }
    if (hdev_) {
        vast::gdi::DeleteDevice(hdev_);
        hdev_ = nullptr;
    }
}

void GdiHost::Unload() {
    if (enabled_) {
        drv_.disableDriver();
        enabled_ = false;
    }
    if (services_) {
        aux_Release();
        mod_ReleaseResources();
        services_ = false;
    }
    if (module_) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
    if (printer_) {
        ClosePrinter(printer_);
        printer_ = nullptr;
    }
    drv_ = Entries{};
}

bool GdiHost::PrintBlankDocument(const std::u16string& document, unsigned pages) {
    if (!module_ && !Load()) {
        return false;
    }
    if (!pdev_ && !EnablePdev()) {
        return false;
    }
    if (!surface_ && !EnableSurface()) {
        return false;
    }
    if (!StartDoc(document)) {
        EndDoc(true);
        return false;
    }
    bool ok = true;
    for (unsigned i = 0; i < pages && ok; ++i) {
        ok = StartPage() && SendPage();
    }
    return EndDoc(!ok) && ok;
}

} // namespace vast::gdihost
