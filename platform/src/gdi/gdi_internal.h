// The GDI objects and device contexts shared by the device-context,
// font and bitmap units of the stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vast/handles.h"
#include "win32/gdi.h"

namespace vast::platform {

enum class GdiType { Font, Bitmap };

struct GdiObject : handles::Object {
    GdiType type = GdiType::Font;
    bool stock = false;
    int selections = 0; // device contexts it is selected into
};

// A DIB section: rows padded to 4 bytes, top row first when topDown.
struct DibSection : GdiObject {
    int32_t width = 0;
    int32_t height = 0;
    bool topDown = true;
    int bitCount = 1;
    size_t stride = 0;
    RGBQUAD palette[2] = {};
    std::vector<uint8_t> bits;
};

struct DeviceContext : handles::Object {
    bool memory = false;
    int mapMode = MM_TEXT;
    COLORREF textColor = 0; // black
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr; // memory contexts only
};

handles::Kind DcKind();
// A display device context (CreateDCA "DISPLAY", GetDC).
HDC NewContext(bool memory);
// The font file (and face index) fontconfig picks among the system's fonts
// for a pattern, which it takes over and frees; "" when none (font.cpp).
std::string SystemFontFile(struct _FcPattern* pattern, int* index);
handles::Kind ObjectKind();
// Guards every device context and GDI object (FreeType faces included).
std::mutex& GdiLock();

} // namespace vast::platform
