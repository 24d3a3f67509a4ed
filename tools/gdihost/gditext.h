// Lines of text as GDI hands them to a printer driver: a TrueType font
// found through fontconfig (read by FreeType in the platform's font
// object), a string of glyphs placed by their advances, a solid brush and
// an unclipped clip, all passed to the driver's hooked DrvTextOut.
#pragma once

#include <string>
#include <vector>

#include "gdihost.h"

namespace vast::gdihost {

struct TextLine {
    std::string family = "DejaVu Sans"; // fontconfig picks the file
    double points = 12;                 // em size at the device's resolution
    POINTL origin{0, 0};                // the first glyph's baseline origin, device pixels
    std::u16string text;
    ULONG colour = 0; // 0xBBGGRR as GDI hands a solid brush's colour
};

// What a drawn line was made of: the font file and each glyph's handle
// (the font's glyph index) and position, for a caller that checks the page.
struct TextRun {
    std::string file;
    std::vector<HGLYPH> glyphs;
    std::vector<POINTL> positions;
};

// Draws one line through DrvTextOut at the resolution of the host's
// enabled PDEV (the page must be started); false with a message.
bool DrawText(const GdiHost& host, const TextLine& line, TextRun* run, std::string* error);
// The same on a driver session's surface, such as a printer DC's
// (vast::gdi::PrinterDcSession).
bool DrawText(const vast::gdi::DriverSession& session, const TextLine& line, TextRun* run,
              std::string* error);

} // namespace vast::gdihost
