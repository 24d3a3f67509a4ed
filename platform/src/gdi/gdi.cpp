// GDI device contexts and objects (see win32/gdi.h): handle-table entries
// that remember their mapping mode, text colour and selected font and
// bitmap. Fonts and text live in font.cpp, DIB sections in dib.cpp.
#include "win32/gdi.h"

#include <strings.h>

#include "gdi_internal.h"
#include "win32/error.h"

namespace vast::platform {

handles::Kind DcKind() {
    static const handles::Kind k = handles::RegisterKind("device context");
    return k;
}

handles::Kind ObjectKind() {
    static const handles::Kind k = handles::RegisterKind("gdi object");
    return k;
}

std::mutex& GdiLock() {
    static auto* m = new std::mutex;
    return *m;
}

namespace {

HGDIOBJ MakeStock(GdiType type) {
    auto o = std::make_shared<GdiObject>();
    o->type = type;
    o->stock = true;
    return handles::Insert(ObjectKind(), o);
}

// The stock objects, made together once: the font every context starts with
// (and every stock index answers) and the 1x1 bitmap of a fresh memory
// context.
struct Stock {
    HGDIOBJ font = MakeStock(GdiType::Font);
    HGDIOBJ bitmap = MakeStock(GdiType::Bitmap);
};

const Stock& Stocks() {
    static const Stock stock;
    return stock;
}

HGDIOBJ StockFont() {
    return Stocks().font;
}

HGDIOBJ StockBitmap() {
    return Stocks().bitmap;
}

} // namespace
HDC NewContext(bool memory) {
    auto dc = std::make_shared<DeviceContext>();
    dc->memory = memory;
    dc->font = StockFont();
    dc->bitmap = memory ? StockBitmap() : nullptr;
    if (dc->font == nullptr || (memory && dc->bitmap == nullptr)) {
        return nullptr;
    }
    return static_cast<HDC>(handles::Insert(DcKind(), dc));
}
namespace {

void Unselect(HGDIOBJ object) {
    if (auto o = handles::Get<GdiObject>(object, ObjectKind())) {
        --o->selections;
    }
}

} // namespace
} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

HGDIOBJ WINAPI GetStockObject(int index) {
    return index >= 0 && index <= 19 ? StockFont() : nullptr;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const struct _devicemodeA*) {
    const bool display =
        (driver != nullptr && strcasecmp(driver, "DISPLAY") == 0) ||
        (driver == nullptr && device != nullptr && strcasecmp(device, "DISPLAY") == 0);
    if (!display) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewContext(false);
}

HDC WINAPI GetDC(HWND) {
    return NewContext(false);
}

int WINAPI ReleaseDC(HWND, HDC hdc) {
    return DeleteDC(hdc) ? 1 : 0;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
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
    if (dc == nullptr || o == nullptr || (o->type == GdiType::Bitmap && !dc->memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    HGDIOBJ& slot = o->type == GdiType::Font ? dc->font : dc->bitmap;
    // A bitmap lives in one memory context at a time.
    if (o->type == GdiType::Bitmap && !o->stock && o->selections > 0 && slot != object) {
        return nullptr;
    }
    HGDIOBJ previous = slot;
    Unselect(previous);
    ++o->selections;
    slot = object;
    return previous;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    auto dc = handles::Get<DeviceContext>(hdc, DcKind());
    if (dc == nullptr) {
        return CLR_INVALID;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    const COLORREF previous = dc->textColor;
    dc->textColor = color;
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
        if (o->stock) {
            return TRUE;
        }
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
        Unselect(dc->font);
        Unselect(dc->bitmap);
        dc->font = nullptr;
        dc->bitmap = nullptr;
    }
    return handles::Close(hdc, DcKind());
}
