// GDI's own side of the device driver interface, for the programs that play
// GDI (tools/gdihost, tests): devices, and what a driver did with the
// surfaces, palettes and engine memory it got from the Eng* services
// (win32/winddi.h). Product code never calls these.
#pragma once

#include <cstddef>

#include "win32/winddi.h"

namespace vast::gdi {

// A device as GDI keeps one per device context: the handle it passes to
// DrvEnablePDEV and DrvCompletePDEV. Null when the handle table is full.
VAST_API HDEV CreateDevice();
// FALSE with ERROR_INVALID_HANDLE for a bad device.
VAST_API BOOL DeleteDevice(HDEV hdev);
// Records the PDEV the driver answered for the device; a surface associated
// with the device gets it as its dhpdev (also one associated earlier).
VAST_API BOOL SetDevicePdev(HDEV hdev, DHPDEV dhpdev);

// What a surface holds.
struct SurfaceState {
    DHSURF dhsurf;
    DHPDEV dhpdev;
    HDEV hdev; // null until associated
    SIZEL size;
    ULONG format;
    USHORT type;
    FLONG hooks;
    unsigned locks; // EngLockSurface calls not yet unlocked
};
// FALSE with ERROR_INVALID_HANDLE for a bad surface.
VAST_API BOOL GetSurfaceState(HSURF hsurf, SurfaceState* state);
// The palette's mode (PAL_*); 0 for a bad handle.
VAST_API ULONG GetPaletteMode(HPALETTE hpal);

// Live objects, for leak checks.
VAST_API size_t OpenSurfaceCount();
VAST_API size_t OpenPaletteCount();
VAST_API size_t OpenDeviceCount();
VAST_API size_t EngMemoryBlockCount();

} // namespace vast::gdi
