// GDI device contexts (see win32/gdi.h): handle-table entries that keep
// their state (colours, modes, alignment, layout, clip, one selected object
// of each kind) and a stack of saved states, and the stock objects they
// start with. Selections are counted on the objects, saved states included,
// so an object in use is never deleted.
#include "win32/gdi.h"

#include <strings.h>

#include "../internal.h"
#include "gdi_internal.h"
#include "printer.h"
#include "vast/platform_testing_gdi.h"
#include "win32/error.h"
#include "win32/system.h"

namespace vast::platform {

// The kind is registered on the first call and kept for the life of the process. Lookups name the
// kind they expect, so a device context handle given where an object is wanted finds nothing.
handles::Kind DcKind() {
    static const handles::Kind k = handles::RegisterKind("device context");
    return k;
}

handles::Kind ObjectKind() {
    static const handles::Kind k = handles::RegisterKind("gdi object");
    return k;
}

// The mutex is allocated and never freed, so code that runs while statics are being destroyed can
// still lock it. It is not recursive: a function that holds it must not call one that takes it,
// such as NewContext or DeleteDC.
std::mutex& GdiLock() {
    static auto* m = new std::mutex;
    return *m;
}

namespace {

// The display's logical resolution that new contexts take (a test hook).
int& DisplayDpi() {
    // Read and written under GdiLock. A context copies the value when it is made, so a later
    // change leaves existing contexts as they were.
    static int dpi = 96;
    return dpi;
}

SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(GdiLock());
    DisplayDpi() = 96;
});

// Type and stock flag are set before the object enters the handle table, so no lookup can meet it
// half made. The flag is what makes DeleteObject answer TRUE and keep the object.
template <class T> HGDIOBJ MakeStock(std::shared_ptr<T> o, GdiType type) {
    o->type = type;
    o->stock = true;
    return handles::Insert(ObjectKind(), std::move(o));
}

HGDIOBJ StockBrush(UINT style, COLORREF colour) {
    auto b = std::make_shared<Brush>();
    b->style = style;
    b->colour = colour;
    return MakeStock(b, GdiType::Brush);
}

HGDIOBJ StockPen(UINT style, COLORREF colour) {
    auto p = std::make_shared<Pen>();
    p->style = style;
    p->colour = colour;
    return MakeStock(p, GdiType::Pen);
}

// The stock objects, made together once, indexed as GetStockObject's
// indices (9 is none); the device's default font is the system font, and
// the 1x1 monochrome bitmap of a fresh memory context follows them.
struct Stock {
    // Slot 9 stays null, and slot 20 holds the bitmap that GetStockObject does not give out.
    HGDIOBJ objects[21] = {};
    Stock() {
        objects[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
        objects[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
        objects[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
        objects[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
        objects[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
        objects[NULL_BRUSH] = StockBrush(BS_NULL, 0);
        objects[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
        objects[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
        objects[NULL_PEN] = StockPen(PS_NULL, 0);
        // Windows' stock fonts at their cell heights in pixels (96 dpi),
        // answering GetObject with Windows' records.
        const struct {
            int index;
            const char16_t* face;
            LONG cell, height, weight;
            // The cell height is what gets drawn; height is only what GetObject reports.
            // DEFAULT_GUI_FONT is realised 13 pixels high yet answers -11, the negative form that
            // means character height without internal leading.
            BYTE charSet, pitch;
        } kFonts[] = {
            {OEM_FIXED_FONT, u"Terminal", 12, 12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN},
            {ANSI_FIXED_FONT, u"Courier", 13, 12, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
            {ANSI_VAR_FONT, u"MS Sans Serif", 13, 12, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
            {SYSTEM_FONT, u"System", 16, 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS},
            {SYSTEM_FIXED_FONT, u"Fixedsys", 15, 15, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN},
            {DEFAULT_GUI_FONT, u"MS Shell Dlg", 13, -11, FW_NORMAL, DEFAULT_CHARSET, DEFAULT_PITCH | FF_SWISS},
        };
        for (const auto& f : kFonts) {
            LOGFONTW answer{};
            answer.lfHeight = f.height;
            answer.lfWeight = f.weight;
            answer.lfCharSet = f.charSet;
            answer.lfPitchAndFamily = f.pitch;
            // The terminator is not copied: the record was zeroed above, so the name ends by
            // itself as long as it is shorter than lfFaceName.
            for (size_t i = 0; f.face[i] != 0; ++i) {
                answer.lfFaceName[i] = f.face[i];
            }
            // Realised from the family alone: DejaVu Sans, or Sans Mono for
            // the fixed-pitch ones (fontconfig knows no "Fixedsys").
            LOGFONTW cell = answer;
            cell.lfHeight = f.cell;
            cell.lfFaceName[0] = 0;
            objects[f.index] = NewStockFont(cell, answer);
            if (objects[f.index] == nullptr) { // no face at all: a font that draws nothing
                // NewContext refuses to make a context when the system font's slot is null, so
                // this faceless object lets contexts exist on a machine without fonts.
                objects[f.index] = MakeStock(std::make_shared<GdiObject>(), GdiType::Font);
            }
        }
        // Both slots hold one handle, which is why StockCount has to compare slots instead of
        // counting them.
        objects[DEVICE_DEFAULT_FONT] = objects[SYSTEM_FONT];
        auto palette = std::make_shared<Palette>();
        // RGBQUAD stores blue first and PALETTEENTRY red first, so the channels are moved by name
        // and not copied as bytes.
        for (const RGBQUAD& q : DefaultPaletteColours()) {
            palette->entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        }
        objects[DEFAULT_PALETTE] = MakeStock(palette, GdiType::Palette);
        objects[DC_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
        objects[DC_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
        objects[20] = MakeStock(NewBitmap(1, 1, MonochromeFormat()), GdiType::Bitmap);
    }
};

// Built on the first call; other threads calling meanwhile wait until it is complete. Nothing here
// closes the handles, so they can be handed out without counting.
const Stock& Stocks() {
    static const Stock stock;
    return stock;
}

// The number of distinct stock objects (two font indices share one font).
size_t StockCount() {
    const Stock& stock = Stocks();
    size_t n = 0;
    for (int i = 0; i <= 20; ++i) {
        // An empty slot starts as already seen, so it is neither compared nor counted.
        bool seen = stock.objects[i] == nullptr;
        for (int j = 0; j < i && !seen; ++j) {
            seen = stock.objects[j] == stock.objects[i];
        }
        n += !seen;
    }
    return n;
}

// A state's empty slots hold nothing: a call that succeeds leaves the
// caller's last error as it found it.
void Hold(HGDIOBJ h) {
    if (!h) {
        return;
    }
    if (auto o = handles::Get<GdiObject>(h, ObjectKind())) {
        // The count is a plain int, so GdiLock must be held here and in Release.
        ++o->selections;
    }
}

// Reaching zero deletes nothing. The object stays in the handle table until DeleteObject is called
// for it.
void Release(HGDIOBJ h) {
    if (!h) {
        return;
    }
    if (auto o = handles::Get<GdiObject>(h, ObjectKind())) {
        --o->selections;
    }
}

// One count is taken or given back for each filled slot, so an object in the current state and in
// two saved ones counts three times. The clip needs no count, because the state owns its
// rectangles. Every copy of a state needs one call with true, and one with false before it is
// dropped or overwritten.
void HoldState(const DcState& s, bool hold) {
    for (HGDIOBJ h : {s.font, s.bitmap, s.brush, s.pen, s.palette}) {
        hold ? Hold(h) : Release(h);
    }
}

} // namespace

// Takes GdiLock itself, so it must be called without it. From `like` only the device capabilities
// are taken; colours, modes and selections start at their defaults. Null means that a stock object
// or the handle could not be had.
HDC NewContext(bool memory, const DeviceContext* like) {
    const Stock& stock = Stocks();
    auto dc = std::make_shared<DeviceContext>();
    dc->memory = memory;
    if (like != nullptr) {
        dc->caps = like->caps;
    } else {
        std::lock_guard<std::mutex> g(GdiLock());
        dc->caps.dpiX = dc->caps.dpiY = DisplayDpi();
    }
    DcState& s = dc->state;
    s.font = stock.objects[SYSTEM_FONT];
    // A display context has no bitmap, and the null slot says so. A memory context starts on the
    // shared 1x1 monochrome one.
    s.bitmap = memory ? stock.objects[20] : nullptr;
    s.brush = stock.objects[WHITE_BRUSH];
    s.pen = stock.objects[BLACK_PEN];
    s.palette = stock.objects[DEFAULT_PALETTE];
    // Checked before anything is counted, so this way out has nothing to undo.
    if (s.font == nullptr || s.brush == nullptr || s.pen == nullptr || s.palette == nullptr ||
        (memory && s.bitmap == nullptr)) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> g(GdiLock());
        // Counted before the handle exists, so that whoever deletes the context finds holds to
        // give back.
        HoldState(s, true);
    }
    HDC h = static_cast<HDC>(handles::Insert(DcKind(), dc));
    if (h == nullptr) {
        std::lock_guard<std::mutex> g(GdiLock());
        // Without a handle DeleteDC can never run for this context, so its holds are returned
        // here.
        HoldState(s, false);
    }
    return h;
}

// The shared pointer keeps the context's memory alive for the caller even if another thread closes
// the handle meanwhile.
std::shared_ptr<DeviceContext> ContextOf(HDC hdc) {
    return handles::Get<DeviceContext>(hdc, DcKind());
}

// Returns a copy, and an empty list when the slot holds no palette, so callers must check before
// they index it.
std::vector<PALETTEENTRY> ContextPalette(const DeviceContext& dc) {
    if (auto p = ObjectOf<Palette>(dc.state.palette, GdiType::Palette)) {
        return p->entries;
    }
    return {};
}

// The top byte tells the form: 0 is a plain colour, 1 a PALETTEINDEX, 2 a PALETTERGB.
// PALETTEINDEX(5), 0x01000005, gives the colour of entry 5. PALETTERGB is matched to the palette
// only for surfaces of 8 bits or fewer that are not monochrome; on a 32-bit surface it is its own
// low 24 bits.
COLORREF ResolveColour(const DeviceContext& dc, COLORREF colour, const PixelFormat& format) {
    const DWORD kind = colour >> 24;
    const COLORREF rgb = colour & 0x00FFFFFFu;
    if (kind != 1 && (kind != 2 || format.bitCount > 8 || format.monochrome)) {
        return rgb;
    }
    const std::vector<PALETTEENTRY> entries = ContextPalette(dc);
    // Below, index 0 is the fallback, so at least one entry must exist.
    if (entries.empty()) {
        return rgb;
    }
    size_t index = 0;
    if (kind == 1) {
        // The index is the low 16 bits. One past the end falls back to entry 0: with 20 entries,
        // index 25 reads entry 0.
        index = (colour & 0xFFFF) < entries.size() ? (colour & 0xFFFF) : 0;
    } else {
        std::vector<RGBQUAD> table;
        for (const PALETTEENTRY& e : entries) {
            // The table is built in the palette's order, so the position NearestEntry returns also
            // indexes `entries`.
            table.push_back({e.peBlue, e.peGreen, e.peRed, 0});
        }
        index = NearestEntry(table, rgb);
    }
    return RGB(entries[index].peRed, entries[index].peGreen, entries[index].peBlue);
}

PixelFormat CompatibleFormat(const DeviceContext& dc, bool* dibSection) {
    // Set before the early returns, so a caller that passes a pointer gets an answer on each path.
    if (dibSection != nullptr) {
        *dibSection = false;
    }
    if (!dc.memory) {
        return DisplayFormat();
    }
    auto b = ObjectOf<Bitmap>(dc.state.bitmap, GdiType::Bitmap);
    // A memory context still on its stock bitmap yields monochrome, so a caller wanting colour
    // bitmaps must ask with the display context or select a colour bitmap first.
    if (b == nullptr || b->stock) {
        return MonochromeFormat();
    }
    if (dibSection != nullptr) {
        *dibSection = b->dibSection;
    }
    return b->format;
}

int32_t LayoutWidth(const DeviceContext& dc) {
    if (dc.memory) {
        auto b = ObjectOf<Bitmap>(dc.state.bitmap, GdiType::Bitmap);
        // The fallback of 1 is the stock bitmap's width; SurfaceRect does the same for the height.
        return b != nullptr ? b->width : 1;
    }
    return dc.caps.horzRes;
}

RECT SurfaceRect(const DeviceContext& dc) {
    LONG height = dc.caps.vertRes;
    if (dc.memory) {
        auto b = ObjectOf<Bitmap>(dc.state.bitmap, GdiType::Bitmap);
        height = b != nullptr ? b->height : 1;
    }
    return RECT{0, 0, LayoutWidth(dc), height};
}

} // namespace vast::platform

using namespace vast::platform;
namespace handles = vast::handles;

HGDIOBJ WINAPI GetStockObject(int index) {
    // Index 20 is kept back as internal. Index 9 passes the range check and answers null from its
    // empty slot. The last error is not set in either case.
    return index >= 0 && index <= 19 ? Stocks().objects[index] : nullptr;
}

HDC WINAPI CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR, const struct _devicemodeA*) {
    // The device name counts only when the driver is null: a null driver with "display" is
    // accepted, while another driver name with the device "DISPLAY" is refused.
    const bool display =
        (driver != nullptr && strcasecmp(driver, "DISPLAY") == 0) ||
        (driver == nullptr && device != nullptr && strcasecmp(device, "DISPLAY") == 0);
    if (!display) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewContext(false);
}

HDC WINAPI GetDC(HWND hWnd) {
    // While a picture of the window is taken, what it draws goes into the
    // picture: its own DC, which stays with the picture.
    if (HDC own = vast::platform::WindowPictureDC(hWnd)) {
        return own;
    }
    // Each such call makes a new context with default state, whatever the window, so each needs
    // its own ReleaseDC or its handle and holds remain.
    return NewContext(false);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hdc) {
    // The null test matters: without a picture WindowPictureDC gives null, and a null hdc would
    // match it and be reported as released. A real match is left open, because the picture still
    // uses that context.
    if (hdc != nullptr && hdc == vast::platform::WindowPictureDC(hWnd)) {
        return 1;
    }
    return DeleteDC(hdc) ? 1 : 0;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
    if (hdc == nullptr) {
        return NewContext(true);
    }
    // Holding the shared pointer keeps the model alive while NewContext copies its capabilities.
    auto like = ContextOf(hdc);
    return like != nullptr ? NewContext(true, like.get()) : nullptr;
}

namespace {

// Runs `f` on a context's state under the lock; `bad` for a bad context.
template <class R, class F> R WithState(HDC hdc, R bad, F f) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        return bad;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    return f(*dc, dc->state);
}

// Sets one field of a context's state and answers its previous value;
// `bad` for a bad context, or (ERROR_INVALID_PARAMETER) when not `valid`.
template <class T> T Exchange(HDC hdc, T DcState::*field, T value, T bad, bool valid = true) {
    return WithState(hdc, bad, [&](DeviceContext&, DcState& s) {
        if (!valid) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return bad;
        }
        const T previous = s.*field;
        s.*field = value;
        return previous;
    });
}

template <class T> T Read(HDC hdc, T DcState::*field, T bad) {
    return WithState(hdc, bad, [&](DeviceContext&, DcState& s) { return s.*field; });
}

} // namespace

// Drawing maps logical units to device pixels one to one: MM_TEXT is the
// only mode drawn as it is named. The others (metric, English, twips,
// isotropic and anisotropic) are refused with ERROR_NOT_SUPPORTED and the
// mode stays, so that a caller relying on them learns it at once instead
// of finding its drawing misplaced; a value that names no mode is
// ERROR_INVALID_PARAMETER.
int WINAPI SetMapMode(HDC hdc, int mode) {
    return WithState(hdc, 0, [&](DeviceContext&, DcState& s) {
        // MM_TEXT is 1 and MM_ANISOTROPIC is 8, so 0 and 9 are invalid here, while 8 passes and is
        // refused below as unsupported.
        if (mode < MM_TEXT || mode > MM_ANISOTROPIC) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (mode != MM_TEXT) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return 0;
        }
        const int previous = s.mapMode;
        s.mapMode = mode;
        return previous;
    });
}

int WINAPI GetMapMode(HDC hdc) {
    return Read(hdc, &DcState::mapMode, 0);
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
    // The colour is stored as given, palette forms included, so GetTextColor returns the same
    // value. Turning it into a plain colour is left to ResolveColour, which needs the target's
    // format.
    return Exchange(hdc, &DcState::textColor, color, CLR_INVALID);
}

COLORREF WINAPI GetTextColor(HDC hdc) {
    return Read(hdc, &DcState::textColor, CLR_INVALID);
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
    return Exchange(hdc, &DcState::bkColor, color, CLR_INVALID);
}

COLORREF WINAPI GetBkColor(HDC hdc) {
    return Read(hdc, &DcState::bkColor, CLR_INVALID);
}

int WINAPI SetBkMode(HDC hdc, int mode) {
    // Zero can mean failure because TRANSPARENT is 1 and OPAQUE is 2.
    return Exchange(hdc, &DcState::bkMode, mode, 0, mode == TRANSPARENT || mode == OPAQUE);
}

int WINAPI GetBkMode(HDC hdc) {
    return Read(hdc, &DcState::bkMode, 0);
}

int WINAPI SetROP2(HDC hdc, int rop2) {
    // The sixteen mix modes run without a gap from R2_BLACK, 1, to R2_WHITE, 16, so a range test
    // is enough and 0 is free to mean failure.
    return Exchange(hdc, &DcState::rop2, rop2, 0, rop2 >= R2_BLACK && rop2 <= R2_WHITE);
}

int WINAPI GetROP2(HDC hdc) {
    return Read(hdc, &DcState::rop2, 0);
}

UINT WINAPI SetTextAlign(HDC hdc, UINT align) {
    // TA_CENTER contains the bit of TA_RIGHT, and TA_BASELINE that of TA_BOTTOM, so these four
    // names cover the left, right, top and bottom forms too. The mask is 0x11F; a value with bit
    // 0x20 is refused. Zero is a real alignment, so failure is GDI_ERROR.
    const UINT known = TA_UPDATECP | TA_CENTER | TA_BASELINE | TA_RTLREADING;
    return Exchange(hdc, &DcState::textAlign, align, UINT(GDI_ERROR), (align & ~known) == 0);
}

UINT WINAPI GetTextAlign(HDC hdc) {
    return Read(hdc, &DcState::textAlign, UINT(GDI_ERROR));
}

DWORD WINAPI SetLayout(HDC hdc, DWORD layout) {
    // The mask is 9, so other layout flags, such as LAYOUT_BTT (2), are refused. Only the flag
    // changes here: Canvas reads it to mirror coordinates, and a clip already set stays in device
    // pixels.
    const DWORD known = LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED;
    return Exchange(hdc, &DcState::layout, layout, DWORD(GDI_ERROR), (layout & ~known) == 0);
}

DWORD WINAPI GetLayout(HDC hdc) {
    return Read(hdc, &DcState::layout, DWORD(GDI_ERROR));
}

int WINAPI SaveDC(HDC hdc) {
    return WithState(hdc, 0, [](DeviceContext& dc, DcState& s) {
        // The copy pushed next names the same objects, so they are counted once more for it. The
        // returned depth is also the level that RestoreDC takes: the first save answers 1.
        HoldState(s, true);
        dc.saved.push_back(s);
        return int(dc.saved.size());
    });
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC) {
    return WithState(hdc, FALSE, [&](DeviceContext& dc, DcState& s) {
        const int levels = int(dc.saved.size());
        // A negative number counts back from the newest save. With three saved, -1 gives level 3
        // and -3 gives level 1, while -4 gives 0 and is refused.
        const int level = nSavedDC < 0 ? levels + nSavedDC + 1 : nSavedDC;
        if (nSavedDC == 0 || level < 1 || level > levels) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The current selections must be given back before the next line overwrites the handles
        // that name them.
        HoldState(s, false);
        s = dc.saved[size_t(level) - 1]; // its holds pass to the current state
        // Newer levels are thrown away. With three saved and level 1 wanted, entry 0 becomes
        // current, entries 1 and 2 are released and the stack ends empty, so a level can be
        // restored only once.
        for (size_t i = size_t(level); i < dc.saved.size(); ++i) {
            HoldState(dc.saved[i], false);
        }
        dc.saved.resize(size_t(level) - 1);
        return TRUE;
    });
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
    return WithState(hdc, 0, [&](DeviceContext& dc, DcState&) {
        const DeviceCaps& c = dc.caps;
        switch (index) {
        case DRIVERVERSION:
            return 0x4000;
        case TECHNOLOGY:
            return c.technology;
        case HORZSIZE:
            // An inch is 25.4 mm, scaled by ten to stay in integers. At 1024 pixels and 96 dpi
            // this is 1024 * 254 / 960, which MulDiv rounds to 271 mm.
            return c.device ? c.horzSize : MulDiv(c.horzRes, 254, c.dpiX * 10);
        case VERTSIZE:
            return c.device ? c.vertSize : MulDiv(c.vertRes, 254, c.dpiY * 10);
        case PHYSICALWIDTH:
            return c.physicalWidth;
        case PHYSICALHEIGHT:
            return c.physicalHeight;
        case PHYSICALOFFSETX:
            return c.offsetX;
        case PHYSICALOFFSETY:
            return c.offsetY;
        case HORZRES:
        case DESKTOPHORZRES:
            return c.horzRes;
        case VERTRES:
        case DESKTOPVERTRES:
            return c.vertRes;
        case BITSPIXEL:
            return c.bitsPixel;
        case PLANES:
            return c.planes;
        case NUMBRUSHES:
        case NUMPENS:
            return -1;
        case NUMCOLORS:
            return c.numColors;
        case CLIPCAPS:
            return 1;
        case RASTERCAPS:
            // RC_PALETTE is not among the display's flags, so callers do not take it for a palette
            // device.
            return c.device ? c.rasterCaps
                            : RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                                  RC_STRETCHDIB;
        case ASPECTX:
            return c.aspectX;
        case ASPECTY:
            return c.aspectY;
        case ASPECTXY:
            return c.aspectXY;
        case LOGPIXELSX:
            return c.dpiX;
        case LOGPIXELSY:
            return c.dpiY;
        case NUMRESERVED:
            return 20;
        case COLORRES:
            return 24;
        case VREFRESH:
            return 60;
        // An index not listed answers 0 without setting an error, so a caller cannot tell it from
        // a capability that really is 0.
        default:
            return 0;
        }
    });
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object) {
    auto dc = ContextOf(hdc);
    auto o = handles::Get<GdiObject>(object, ObjectKind());
    // Palettes have their own call, SelectPalette, and a bitmap can only go into a memory context.
    if (dc == nullptr || o == nullptr || o->type == GdiType::Palette ||
        (o->type == GdiType::Bitmap && !dc->memory)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Done before GdiLock is taken below, so SelectClipRgn is free to lock. The result is a region
    // kind dressed as a handle, for example SIMPLEREGION as 2, and must not be selected back.
    if (o->type == GdiType::Region) {
        return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(hdc, object)));
    }
    std::lock_guard<std::mutex> g(GdiLock());
    DcState& s = dc->state;
    // Palettes and regions have left by now, so what remains is a pen. A new GdiType would land in
    // the pen slot unless it is handled before this.
    HGDIOBJ* slot = o->type == GdiType::Font     ? &s.font
                    : o->type == GdiType::Bitmap ? &s.bitmap
                    : o->type == GdiType::Brush  ? &s.brush
                                                 : &s.pen;
    // A bitmap lives in one memory context at a time.
    if (o->type == GdiType::Bitmap && !o->stock && o->selections > 0 && *slot != object) {
        return nullptr;
    }
    HGDIOBJ previous = *slot;
    // When the same object is selected again, the release and the new hold cancel out.
    Release(previous);
    ++o->selections;
    *slot = object;
    if (o->type == GdiType::Bitmap) {
        s.clipped = false; // a clip belongs to the surface it was set on
        s.clip.clear();
    }
    return previous;
}

// The third argument, which asks for a background palette, has no effect. Display and memory
// contexts are both accepted.
HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL) {
    auto dc = ContextOf(hdc);
    auto p = ObjectOf<Palette>(hPal, GdiType::Palette);
    if (dc == nullptr || p == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(GdiLock());
    HGDIOBJ previous = dc->state.palette;
    Release(previous);
    ++p->selections;
    dc->state.palette = hPal;
    return static_cast<HPALETTE>(previous);
}

// Nothing is mapped to a system palette, since colours are looked up when they are resolved. The
// answer is just the size of the selected palette, 20 for the default one.
UINT WINAPI RealizePalette(HDC hdc) {
    return WithState(hdc, UINT(GDI_ERROR),
                     [](DeviceContext& dc, DcState&) { return UINT(ContextPalette(dc).size()); });
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type) {
    // The return type is spelled out because a handle and nullptr would not deduce to one type.
    // For a display context OBJ_BITMAP answers null.
    return WithState(hdc, HGDIOBJ(nullptr), [&](DeviceContext&, DcState& s) -> HGDIOBJ {
        switch (type) {
        case OBJ_FONT:
            return s.font;
        case OBJ_BITMAP:
            return s.bitmap;
        case OBJ_BRUSH:
            return s.brush;
        case OBJ_PEN:
            return s.pen;
        case OBJ_PAL:
            return s.palette;
        default:
            return nullptr;
        }
    });
}

DWORD WINAPI GetObjectType(HGDIOBJ h) {
    // Contexts are registered under another kind than objects, so both kinds have to be tried. A
    // printer context reports OBJ_DC, as its memory flag is false.
    if (auto dc = handles::Get<DeviceContext>(h, DcKind())) {
        return dc->memory ? OBJ_MEMDC : OBJ_DC;
    }
    auto o = handles::Get<GdiObject>(h, ObjectKind());
    if (o == nullptr) {
        return 0;
    }
    switch (o->type) {
    case GdiType::Font:
        return OBJ_FONT;
    case GdiType::Bitmap:
        return OBJ_BITMAP;
    case GdiType::Brush:
        return OBJ_BRUSH;
    case GdiType::Pen:
        return OBJ_PEN;
    case GdiType::Palette:
        return OBJ_PAL;
    default:
        return OBJ_REGION;
    }
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    auto o = handles::Get<GdiObject>(object, ObjectKind());
    if (o == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard<std::mutex> g(GdiLock());
        // Deleting a stock object counts as success and leaves it in place, so callers need not
        // know where a handle came from.
        if (o->stock) {
            return TRUE;
        }
        // Holds of saved states block deletion too. The caller must select something else or
        // restore the context, then delete again, as nothing is deleted later on its behalf.
        if (o->selections > 0) {
            return FALSE;
        }
    }
    return handles::Close(object, ObjectKind());
}

BOOL WINAPI DeleteDC(HDC hdc) {
    auto dc = ContextOf(hdc);
    if (dc == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dc->printer != nullptr) {
        // The driver is given the handle, so it is closed while that handle is still open, and
        // before GdiLock is taken.
        ClosePrinterDevice(hdc, *dc->printer);
    }
    {
        std::lock_guard<std::mutex> g(GdiLock());
        HoldState(dc->state, false);
        for (const DcState& s : dc->saved) {
            HoldState(s, false);
        }
        // Another thread may still have the context from an earlier lookup. Emptying the state
        // means it finds no handles whose holds are gone, and the holds cannot be given back
        // twice.
        dc->state = DcState{};
        dc->saved.clear();
    }
    return handles::Close(hdc, DcKind());
}

namespace vast::testing {

// Accepts 100, 125 and 150 percent scaling. Only display contexts made afterwards take the new
// value, along with memory contexts made without a model; the size in pixels does not change.
BOOL SetDisplayDpi(int dpi) {
    if (dpi != 96 && dpi != 120 && dpi != 144) {
        return FALSE;
    }
    std::lock_guard<std::mutex> g(platform::GdiLock());
    platform::DisplayDpi() = dpi;
    return TRUE;
}

GdiCounts OpenGdiCounts() {
    const size_t stock = platform::StockCount(); // made first, if they are not yet
    GdiCounts c;
    // The subtraction is unsigned and would wrap if the stock objects were missing from the table,
    // hence the order. With 19 of them and one brush of the caller's, 20 open handles give 1.
    c.objects = handles::OpenCount(platform::ObjectKind()) - stock;
    c.contexts = handles::OpenCount(platform::DcKind());
    c.icons = handles::OpenCount(platform::IconKind());
    return c;
}

} // namespace vast::testing
