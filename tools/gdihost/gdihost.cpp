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

// Takes a printer graphics library through a print job: MakeDevmode builds the devmode as raw
// bytes, Load opens the printer and loads the library, and the later steps go to a DriverSession
// that holds the driver's own state. The host owns the printer handle, the module, the devmode
// bytes and its service references. Steps report through Step or Fail, which keep the failed
// call's name and last error. A job needs Load, EnablePdev, EnableSurface and StartDoc in that
// order, then pages and EndDoc; teardown goes backwards and copes with a host only partly set up.
constexpr WORD kTrailerExtra = DRVDEVMODEEX_SIZE - DEVMODE_PUBLIC_SIZE + 24;

// Low byte first, so 0x1234 is stored as 34 12; the vector must already reach past `at` + 1, as
// nothing grows it here.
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
    // A document still open at this point was never finished, so it is aborted while its surface
    // and PDEV still exist.
    if (session_.Document()) {
        EndDoc(true);
    }
    DisableSurface();
    DisablePdev();
    Unload();
}

bool GdiHost::Fail(const char* call) {
    // Read before the name is stored, because the string may allocate and that could change the
    // last error.
    failedError_ = GetLastError();
    failedCall_ = call;
    return false;
}

// The last error is picked up here, so nothing may run between the session's call and this one.
bool GdiHost::Step(bool ok) {
    return ok ? true : Fail(session_.FailedCall());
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
    // No separator is added between folder and file name, so the folder has to end in one. The
    // copy is complete before the folder's memory is freed.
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
    // Set before the driver is enabled, so that Unload gives the services back even when enabling
    // fails.
    services_ = true;
    return Step(session_.Enable(module_, options_.engineVersion));
}

PFN GdiHost::HookedFunction(ULONG index) const {
    return vast::gdi::HookedFunction(session_.EnableData(), index);
}

// Works on a local structure and writes to `devmode` only once nothing can fail any more, so a
// failed call leaves the caller's bytes as they were.
bool MakeDevmode(HANDLE printer, const Options& options, std::vector<BYTE>* devmode) {
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return false;
    }
    DRVDEVMODEEX dm;
    bool ok = ddd_FillDefaults(set, &dm, nullptr, options.printer.c_str()) != FALSE;
    ddd_Close(set);
    if (ok && !options.devmode.empty()) {
        // Only a whole DRVDEVMODE of this layout is taken.
        const auto* given = reinterpret_cast<const DEVMODEW*>(options.devmode.data());
        // The length is tested first, so the header fields are read only from a buffer long enough
        // to hold them.
        ok = options.devmode.size() >= DRVDEVMODE_SIZE && given->dmSize == DEVMODE_PUBLIC_SIZE &&
             given->dmDriverExtra == DRVDEVMODE_SIZE - DEVMODE_PUBLIC_SIZE;
        if (ok) {
            std::memcpy(&dm, options.devmode.data(), DRVDEVMODE_SIZE);
        }
    }
    // Items are applied in order, so a later one overrides an earlier one with the same id; the
    // first refusal ends the loop.
    for (const Item& item : options.items) {
        if (!ok) {
            break;
        }
        if (item.type == ITEMTYPE_STRING) {
            LPCWSTR text = item.text.c_str();
            // A text goes in as a pointer to its pointer, with its size in bytes including the
            // terminator: two characters give (2 + 1) * 2 = 6.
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
    // The extra size must count the trailer, and a caller's devmode copied in above brought its
    // own smaller value. It is set before the bytes are copied out below.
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
        // The six words fill trailer bytes 2 to 13; bytes 14 and 15 keep the zeros from the
        // resize, and the two double words follow at 16 and 20.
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
    if (!session_.Enabled() || !Drv().enablePdev || !Drv().completePdev) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return Fail("DrvEnablePDEV");
    }
    // A devmode already present is used as it stands, so changes made through Devmode() reach the
    // driver.
    if (devmode_.empty() && !BuildDevmode()) {
        return false;
    }
    return Step(session_.EnablePdev(reinterpret_cast<DEVMODEW*>(devmode_.data()), options_.printer,
                                    printer_));
}

bool GdiHost::EnableSurface() {
    return Step(session_.EnableSurface());
}

bool GdiHost::StartDoc(const std::u16string& document) {
    return Step(session_.StartDoc(document));
}

bool GdiHost::StartPage() {
    return Step(session_.StartPage());
}

bool GdiHost::SendPage() {
    return Step(session_.SendPage());
}

bool GdiHost::EndDoc(bool abort) {
    return Step(session_.EndDoc(abort));
}

void GdiHost::DisableSurface() {
    session_.DisableSurface();
}

void GdiHost::DisablePdev() {
    session_.DisablePdev();
}

// The driver is disabled and the services released while the library is still mapped; the printer,
// opened first, is closed last. The cleared flag and handles make a second call skip what is
// already released.
void GdiHost::Unload() {
    session_.Disable();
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
}

bool GdiHost::PrintBlankDocument(const std::u16string& document, unsigned pages) {
    if (!module_ && !Load()) {
        return false;
    }
    if (!session_.Pdev() && !EnablePdev()) {
        return false;
    }
    if (!session_.Surface() && !EnableSurface()) {
        return false;
    }
    if (!StartDoc(document)) {
        // The spooler's job can be open even though the start failed, so it has to be aborted
        // here.
        EndDoc(true);
        return false;
    }
    bool ok = true;
    for (unsigned i = 0; i < pages && ok; ++i) {
        ok = StartPage() && SendPage();
    }
    // EndDoc comes first in the expression so that the document is closed in either case: aborted
    // after a failed page, completed otherwise.
    return EndDoc(!ok) && ok;
}

} // namespace vast::gdihost
