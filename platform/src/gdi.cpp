// GDI device contexts and objects (see win32/gdi.h): handle-table entries
// that remember their mapping mode and selected object and draw nothing.
#include "win32/gdi.h"

#include <strings.h>

#include <memory>
#include <mutex>

#include "vast/handles.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

// Keeps device contexts and GDI objects as entries of a shared handle table, under two kinds
// registered on first use. A context starts with the one stock object selected; SelectObject swaps
// selections and keeps a count in each object, which DeleteObject consults before closing a
// handle. GdiLock guards the mapping mode, the selection and the counts. DeleteDC gives up its
// selection before the context's handle is closed.
handles::Kind DcKind() {
    static const handles::Kind k = handles::RegisterKind("device context");
    return k;
}

handles::Kind ObjectKind() {
    static const handles::Kind k = handles::RegisterKind("gdi object");
    return k;
}

struct GdiObject : handles::Object {
    bool stock = false;
    int selections = 0; // device contexts it is selected into
};

struct DeviceContext : handles::Object {
    bool memory = false;
    int mapMode = MM_TEXT;
    HGDIOBJ selected = nullptr;
};

// Allocated once and never freed, so the mutex remains usable while other static objects are
// destroyed at exit.
std::mutex& GdiLock() {
    static auto* m = new std::mutex;
    return *m;
}

// The stock object a fresh device context starts with; made once.
HGDIOBJ StockObject() {
    static HGDIOBJ stock = [] {
        auto o = std::make_shared<GdiObject>();
        o->stock = true;
        return handles::Insert(ObjectKind(), o);
    }();
    return stock;
}

HDC NewContext(bool memory) {
    auto dc = std::make_shared<DeviceContext>();
    dc->memory = memory;
    dc->selected = StockObject();
    if (dc->selected == nullptr) {
        return nullptr;
    }
    return static_cast<HDC>(handles::Insert(DcKind(), dc));
}

} // namespace
} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

// Indexes 0 to 19 all yield the same object; others yield null.
HGDIOBJ WINAPI GetStockObject(int index) {
    return index >= 0 && index <= 19 ? StockObject() : nullptr;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const struct _devicemodeA*) {
    // The device name counts only when the driver is null, so a driver other than DISPLAY is
    // refused whatever the device says.
    const bool display =
        (driver != nullptr && strcasecmp(driver, "DISPLAY") == 0) ||
        (driver == nullptr && device != nullptr && strcasecmp(device, "DISPLAY") == 0);
    if (!display) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewContext(false);
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    // A null handle is accepted and gives a memory context too; a non-null one must be a known
    // device context.
    if (hdc != nullptr && handles::Lookup(hdc, DcKind()) == nullptr) {
        return nullptr;
    }
    return NewContext(true);
}

int WINAPI SetMapMode(HDC hdc, int mode) {
    auto dc = handles::Get<DeviceContext>(hdc, DcKind());
    if (dc == nullptr) {
        return 0;
    }
    // Valid modes start at 1 (MM_TEXT), which leaves 0 free to mean failure.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    const int previous = dc->mapMode;
    dc->mapMode = mode;
    return previous;
}

int WINAPI GetMapMode(HDC hdc) {
    auto dc = handles::Get<DeviceContext>(hdc, DcKind());
    if (dc == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    return dc->mapMode;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = handles::Get<DeviceContext>(hdc, DcKind());
    auto o = handles::Get<GdiObject>(object, ObjectKind());
    if (dc == nullptr || o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    HGDIOBJ previous = dc->selected;
    // The previous object is looked up again because the context holds only its handle, not a
    // reference.
    if (auto p = handles::Get<GdiObject>(previous, ObjectKind())) {
        --p->selections;
    }
    ++o->selections;
    dc->selected = object;
    return previous;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    auto o = handles::Get<GdiObject>(object, ObjectKind());
    if (o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(GdiLock());
        // Stock objects report success but stay in the table, since new contexts keep using them.
        if (o->stock) {
            return TRUE;
        }
        // An object still selected in a context is kept, and the call fails.
        if (o->selections > 0) {
            return FALSE;
        }
    }
    return handles::Close(object, ObjectKind());
}

BOOL WINAPI DeleteDC(HDC hdc) {
    auto dc = handles::Get<DeviceContext>(hdc, DcKind());
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(GdiLock());
        // Without this the object would keep counting a context that is gone, and DeleteObject
        // would go on refusing it.
        if (auto o = handles::Get<GdiObject>(dc->selected, ObjectKind())) {
            --o->selections;
        }
        dc->selected = nullptr;
    }
    return handles::Close(hdc, DcKind());
}
