// GDI's side of the device driver interface (win32/winddi.h,
// vast/gdi_host.h): devices, device surfaces, palettes, glyph sets and engine
// memory. Surfaces, palettes and devices are handle-table entries; engine
// memory comes from the global allocator, so failure injection reaches it.
#include "win32/winddi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "vast/gdi_host.h"
#include "vast/handles.h"
#include "win32/error.h"
#include "win32/memory.h"
#include "win32/text.h"

#include "spool_internal.h"

namespace vast::platform {
namespace {

// The kind is registered on first use and reused afterwards. Initialisation of a local static is
// thread-safe, so concurrent first calls still register it once; palettes and devices follow the
// same pattern.
handles::Kind SurfaceKind() {
    static const handles::Kind k = handles::RegisterKind("gdi surface");
    return k;
}
handles::Kind PaletteKind() {
    static const handles::Kind k = handles::RegisterKind("gdi palette");
    return k;
}
handles::Kind DeviceKind() {
    static const handles::Kind k = handles::RegisterKind("gdi device");
    return k;
}

// One lock covers the changeable fields of devices and surfaces. It is allocated and never
// destroyed, so it stays usable while other statics are being torn down. The handle table is never
// called with it held.
std::mutex& DdiLock() {
    static auto* m = new std::mutex;
    return *m;
}

// Both fields start out null and are filled in later through SetDevicePrinter and SetDevicePdev.
struct Device : handles::Object {
    DHPDEV dhpdev = nullptr;
    HANDLE printer = nullptr; // the spooler's handle GDI gave DrvEnablePDEV
};

// Drivers receive a pointer to the so member inside this object, and the calls that take a SURFOBJ
// compare addresses with it. That pointer does not keep the surface alive.
struct Surface : handles::Object {
    SURFOBJ so{};
    FLONG hooks = 0;
    // Calls to EngLockSurface not yet matched by an unlock; GetSurfaceState reports it.
    unsigned locks = 0;
    // Empty for device surfaces and for bitmaps over caller memory. In the latter case pvBits
    // still belongs to the caller and must outlive the surface.
    std::vector<BYTE> bits; // a bitmap's own bits
};

struct Palette : handles::Object {
    ULONG mode = 0;
    // Filled only for PAL_INDEXED, as masks is only for PAL_BITFIELDS.
    std::vector<ULONG> colours;
    FLONG masks[3] = {};
};

// Engine memory blocks allocated and not yet freed. It is atomic because it changes outside
// DdiLock.
std::atomic<size_t> g_engBlocks{0};

std::shared_ptr<Surface> FindSurface(HSURF hsurf) {
    return handles::Get<Surface>(hsurf, SurfaceKind());
}

// Takes the PDEV of the surface's device when the device got one after the
// association (GDI records it once DrvEnablePDEV has answered).
void RefreshPdev(Surface& s) {
    // The lock is taken twice and released in between, so that the device lookup runs without it.
    HDEV hdev = nullptr;
    {
        std::lock_guard<std::mutex> guard(DdiLock());
        hdev = s.so.hdev;
    }
    auto d = hdev ? handles::Get<Device>(hdev, DeviceKind()) : nullptr;
    std::lock_guard<std::mutex> guard(DdiLock());
    // A device that has no PDEV yet leaves the surface's value as it was.
    if (d && d->dhpdev) {
        s.so.dhpdev = d->dhpdev;
    }
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;
namespace handles = vast::handles;

HSURF WINAPI EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
    // The format range reaches past that of EngCreateBitmap to the run-length formats, since no
    // pixels are stored for a device surface.
    if (sizl.cx <= 0 || sizl.cy <= 0 || iFormatCompat < BMF_1BPP || iFormatCompat > BMF_8RLE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<vp::Surface>();
    s->so.dhsurf = dhsurf;
    s->so.sizlBitmap = sizl;
    s->so.iBitmapFormat = iFormatCompat;
    s->so.iType = STYPE_DEVICE;
    HANDLE h = handles::Insert(vp::SurfaceKind(), s);
    if (!h) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    // The handle exists only after the insertion, so it is written back here. EngUnlockSurface and
    // EngCheckAbort need it to get from a SURFOBJ to its table entry.
    s->so.hsurf = reinterpret_cast<HSURF>(h);
    return s->so.hsurf;
}

HBITMAP WINAPI EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
    // Bits per pixel, indexed by the BMF_ format; the range check below keeps the index between 1
    // and 6.
    static const ULONG kBits[] = {0, 1, 4, 8, 16, 24, 32};
    if (sizl.cx <= 0 || sizl.cy <= 0 || iFormat < BMF_1BPP || iFormat > BMF_32BPP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The fewest bytes a row can take. Ten pixels at 24 bits are 240 bits, so 30 bytes, which is
    // rounded up to a stride of 32 when lWidth is not positive. A positive lWidth is taken as
    // given but may not be below the minimum.
    const unsigned long long minimum = (static_cast<unsigned long long>(sizl.cx) *
                                            kBits[iFormat] + 7) / 8;
    const unsigned long long stride =
        lWidth > 0 ? static_cast<unsigned long long>(lWidth) : (minimum + 3) / 4 * 4;
    const unsigned long long total = stride * static_cast<unsigned long long>(sizl.cy);
    // The limit keeps the size and the signed row step within their 32-bit fields; the arithmetic
    // before it is 64-bit so that the test sees the true values.
    if (stride < minimum || total > 0x7FFFFFFFull) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<vp::Surface>();
    BYTE* base = static_cast<BYTE*>(pvBits);
    if (!base) {
        s->bits.assign(static_cast<size_t>(total), 0);
        base = s->bits.data();
    }
    s->so.sizlBitmap = sizl;
    s->so.cjBits = static_cast<ULONG>(total);
    s->so.pvBits = base;
    s->so.iBitmapFormat = iFormat;
    s->so.iType = STYPE_BITMAP;
    s->so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);
    // pvScan0 addresses the top row in both layouts. For a bottom-up bitmap of 3 rows with stride
    // 32 it is base + 64 and lDelta is -32, so stepping down the picture walks back to base.
    if (fl & BMF_TOPDOWN) {
        s->so.pvScan0 = base;
        s->so.lDelta = static_cast<LONG>(stride);
    } else {
        s->so.pvScan0 = base + stride * static_cast<unsigned long long>(sizl.cy - 1);
        s->so.lDelta = -static_cast<LONG>(stride);
    }
    HANDLE h = handles::Insert(vp::SurfaceKind(), s);
    if (!h) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    s->so.hsurf = reinterpret_cast<HSURF>(h);
    // The bitmap handle is the surface handle itself, so it also works with EngLockSurface and
    // EngDeleteSurface.
    return h;
}

BOOL WINAPI EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
    auto s = vp::FindSurface(hsurf);
    auto d = handles::Get<vp::Device>(hdev, vp::DeviceKind());
    if (!s || !d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    s->so.hdev = hdev;
    // The device may have no PDEV at this point; RefreshPdev picks it up at a later lock or state
    // query.
    s->so.dhpdev = d->dhpdev;
    s->hooks = flHooks;
    return TRUE;
}

// Follows the surface to its device and the device to its printer handle, then asks the spooler.
// If a link in that chain is absent, the answer is FALSE.
BOOL WINAPI EngCheckAbort(SURFOBJ* pso) {
    if (!pso) {
        return FALSE;
    }
    // The lookups may change the last error, so it is restored before the spooler is asked.
    const DWORD saved = GetLastError();
    auto s = vp::FindSurface(pso->hsurf);
    HDEV hdev = nullptr;
    // The address test rejects a SURFOBJ that merely carries the handle of another surface, such
    // as a copy.
    if (s && &s->so == pso) {
        std::lock_guard<std::mutex> guard(vp::DdiLock());
        hdev = s->so.hdev;
    }
    auto d = hdev ? handles::Get<vp::Device>(hdev, vp::DeviceKind()) : nullptr;
    HANDLE printer = nullptr;
    if (d) {
        std::lock_guard<std::mutex> guard(vp::DdiLock());
        printer = d->printer;
    }
    SetLastError(saved);
    return printer && vp::spool::DocumentCancelled(printer) ? TRUE : FALSE;
}

// Gives up the table's reference. A call already holding a shared pointer to the surface keeps the
// object alive until it returns.
BOOL WINAPI EngDeleteSurface(HSURF hsurf) {
    return handles::Close(hsurf, vp::SurfaceKind());
}

SURFOBJ* WINAPI EngLockSurface(HSURF hsurf) {
    auto s = vp::FindSurface(hsurf);
    if (!s) {
        return nullptr;
    }
    vp::RefreshPdev(*s);
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    ++s->locks;
    return &s->so;
}

void WINAPI EngUnlockSurface(SURFOBJ* pso) {
    if (!pso) {
        return;
    }
    auto s = vp::FindSurface(pso->hsurf);
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    // A SURFOBJ that is not the table's own is ignored, and surplus unlocks stop at zero.
    if (s && &s->so == pso && s->locks > 0) {
        --s->locks;
    }
}

// The mode decides which arguments count: an indexed palette needs 1 to 65536 colours, bit fields
// need three nonzero masks, and the RGB and BGR modes need neither.
HPALETTE WINAPI EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                 FLONG flGreen, FLONG flBlue) {
    auto p = std::make_shared<vp::Palette>();
    p->mode = iMode;
    switch (iMode) {
    case PAL_INDEXED:
        if (cColors == 0 || cColors > 65536 || !pulColors) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The colours are copied, so the caller's array need not outlive the call.
        p->colours.assign(pulColors, pulColors + cColors);
        break;
    case PAL_BITFIELDS:
        if (!flRed || !flGreen || !flBlue) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        p->masks[0] = flRed;
        p->masks[1] = flGreen;
        p->masks[2] = flBlue;
        break;
    case PAL_RGB:
    case PAL_BGR:
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HPALETTE>(handles::Insert(vp::PaletteKind(), p));
}

BOOL WINAPI EngDeletePalette(HPALETTE hpal) {
    return handles::Close(hpal, vp::PaletteKind());
}

PVOID WINAPI EngAllocMem(ULONG Flags, ULONG cjMemSize, ULONG /*ulTag*/) {
    // Both flag choices give fixed memory, whose handle is the pointer itself. A request for zero
    // bytes becomes one byte.
    void* p = GlobalAlloc((Flags & FL_ZERO_MEMORY) ? GPTR : GMEM_FIXED, cjMemSize ? cjMemSize : 1);
    if (p) {
        ++vp::g_engBlocks;
    }
    return p;
}

void WINAPI EngFreeMem(PVOID pv) {
    // GlobalFree returns null on success, so the count drops only for a block that was really
    // released.
    if (pv && GlobalFree(pv) == nullptr) {
        --vp::g_engBlocks;
    }
}

// Builds the whole set in one EngAllocMem block: header, then runs, then glyph handles. The caller
// releases it with a single EngFreeMem. Each glyph handle is the character's code in the code
// page.
FD_GLYPHSET* WINAPI EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars) {
    const UINT codePage = nCodePage == 0 ? GetACP() : static_cast<UINT>(nCodePage);
    // Comparing with 256 - cChars avoids an overflowing sum: with 224 characters the first may be
    // at most 32.
    if (nFirstChar < 0 || cChars <= 0 || nFirstChar > 256 - cChars ||
        !IsValidCodePage(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // (character, code) for every code that converts, ordered by character;
    // a character reached by two codes keeps the first.
    std::vector<std::pair<WCHAR, HGLYPH>> glyphs;
    for (INT code = nFirstChar; code < nFirstChar + cChars; ++code) {
        const char byte = static_cast<char>(code);
        WCHAR wc = 0;
        if (MultiByteToWideChar(codePage, 0, &byte, 1, &wc, 1) == 1) {
            glyphs.emplace_back(wc, static_cast<HGLYPH>(code));
        }
    }
    // The sort is stable, so codes sharing a character stay in ascending order and the removal
    // below keeps the lowest.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    glyphs.erase(std::unique(glyphs.begin(), glyphs.end(),
                             [](const auto& a, const auto& b) { return a.first == b.first; }),
                 glyphs.end());
    std::vector<std::pair<size_t, size_t>> runs; // first glyph, count
    for (size_t i = 0; i < glyphs.size(); ++i) {
        // A run ends where the characters stop being consecutive: 0x41, 0x42, 0x43, 0x61 give the
        // runs (0, 3) and (3, 1).
        if (runs.empty() || glyphs[i].first != glyphs[i - 1].first + 1) {
            runs.emplace_back(i, 0);
        }
        ++runs.back().second;
    }
    // Room for one run is kept even when no code converted; cRuns is then still 0.
    const size_t runCount = runs.empty() ? 1 : runs.size();
    const size_t head = offsetof(FD_GLYPHSET, awcrun) + runCount * sizeof(WCRUN);
    const size_t total = head + glyphs.size() * sizeof(HGLYPH);
    auto* set = static_cast<FD_GLYPHSET*>(EngAllocMem(FL_ZERO_MEMORY, ULONG(total), 0));
    if (!set) {
        return nullptr;
    }
    auto* handlesOut = reinterpret_cast<HGLYPH*>(reinterpret_cast<BYTE*>(set) + head);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        handlesOut[i] = glyphs[i].second;
    }
    set->cjThis = ULONG(total);
    set->flAccel = GS_8BIT_HANDLES;
    set->cGlyphsSupported = ULONG(glyphs.size());
    set->cRuns = ULONG(runs.size());
    for (size_t r = 0; r < runs.size(); ++r) {
        set->awcrun[r].wcLow = glyphs[runs[r].first].first;
        set->awcrun[r].cGlyphs = static_cast<USHORT>(runs[r].second);
        // phg points into the same block, so a bytewise copy of the set would still refer to the
        // original's handles.
        set->awcrun[r].phg = handlesOut + runs[r].first;
    }
    return set;
}

namespace vast::gdi {

HDEV CreateDevice() {
    return reinterpret_cast<HDEV>(handles::Insert(vp::DeviceKind(), std::make_shared<vp::Device>()));
}

// Surfaces refer to their device by handle, so they do not keep it alive.
BOOL DeleteDevice(HDEV hdev) {
    return handles::Close(hdev, vp::DeviceKind());
}

BOOL SetDevicePrinter(HDEV hdev, HANDLE printer) {
    auto d = handles::Get<vp::Device>(hdev, vp::DeviceKind());
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    // The printer handle is only stored; deleting the device does not close it.
    d->printer = printer;
    return TRUE;
}

// Surfaces associated earlier see the new value at their next EngLockSurface or GetSurfaceState.
BOOL SetDevicePdev(HDEV hdev, DHPDEV dhpdev) {
    auto d = handles::Get<vp::Device>(hdev, vp::DeviceKind());
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    d->dhpdev = dhpdev;
    return TRUE;
}

BOOL GetSurfaceState(HSURF hsurf, SurfaceState* state) {
    auto s = vp::FindSurface(hsurf);
    if (!s || !state) {
        // When both arguments are bad, the invalid handle is the error reported.
        SetLastError(s ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    vp::RefreshPdev(*s);
    std::lock_guard<std::mutex> guard(vp::DdiLock());
    *state = SurfaceState{s->so.dhsurf, s->so.dhpdev, s->so.hdev, s->so.sizlBitmap,
                          s->so.iBitmapFormat, s->so.iType, s->hooks, s->locks};
    return TRUE;
}

ULONG GetPaletteMode(HPALETTE hpal) {
    auto p = handles::Get<vp::Palette>(hpal, vp::PaletteKind());
    // The mode is fixed before the palette enters the table, so it is read without the lock; an
    // unknown handle gives 0.
    return p ? p->mode : 0;
}

size_t OpenSurfaceCount() {
    return handles::OpenCount(vp::SurfaceKind());
}
size_t OpenPaletteCount() {
    return handles::OpenCount(vp::PaletteKind());
}
size_t OpenDeviceCount() {
    return handles::OpenCount(vp::DeviceKind());
}
// Glyph sets from EngComputeGlyphSet count here too until they are freed.
size_t EngMemoryBlockCount() {
    return vp::g_engBlocks.load();
}

} // namespace vast::gdi
