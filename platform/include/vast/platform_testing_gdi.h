// Hooks through which tests steer GDI's display and fonts and count its
// objects. Product code never calls these. SetSandboxRoot (so every
// SandboxTest) returns the display to 96 dots an inch and drops the faces
// tests added.
#pragma once

#include <cstddef>
#include <string>

#include "win32/base.h"

namespace vast::testing {

// The display's logical resolution (GetDeviceCaps LOGPIXELSX and
// LOGPIXELSY) of contexts created afterwards: 96, 120 or 144; FALSE for any
// other value.
VAST_API BOOL SetDisplayDpi(int dpi);

// Adds a face name (any case) that fonts may ask for and that
// EnumFontFamiliesW lists as a TrueType family: it is drawn with the
// fontconfig family `family` (e.g. u"@MS UI Gothic" drawn with u"IPAGothic").
// FALSE when fontconfig has no such family. Beside these, a fixed table
// maps "MS Shell Dlg", "MS Shell Dlg 2", "Tahoma" and "MS Sans Serif" to
// DejaVu Sans and "MS UI Gothic" to IPA Gothic.
VAST_API BOOL AddFontFace(const std::u16string& face, const std::u16string& family);

// Open GDI objects (stock ones excluded), device contexts and icons, for
// leak checks.
struct GdiCounts {
    size_t objects = 0;
    size_t contexts = 0;
    size_t icons = 0;
    bool operator==(const GdiCounts&) const = default;
};
VAST_API GdiCounts OpenGdiCounts();

} // namespace vast::testing
