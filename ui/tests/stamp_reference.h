// The tests' own rendering of a text stamp, the independent truth the
// stamp drawings are held against.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ui/docevent/docev.h"

namespace vast::testing {

// The bytes of a 24-bit BMP file of w x h pixels at the given pixels per
// metre, each pixel's 0xRRGGBB from the function of (x, y), y from the top.
template <typename F> std::vector<BYTE> StampBmpBytes(int w, int h, LONG perMetre, F colour) {
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    std::vector<BYTE> b(54 + stride * size_t(h), 0);
    auto put = [&b](size_t at, DWORD v, int n) {
        for (int i = 0; i < n; ++i) {
            b[at + size_t(i)] = BYTE(v >> (8 * i));
        }
    };
    b[0] = 'B', b[1] = 'M';
    put(2, DWORD(b.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, DWORD(w), 4);
    put(22, DWORD(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(38, DWORD(perMetre), 4);
    put(42, DWORD(perMetre), 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            put(54 + size_t(y) * stride + size_t(x) * 3, DWORD(colour(x, h - 1 - y)), 3);
        }
    }
    return b;
}

// The test's own rendering of a text stamp: FreeType measures the box
// (advances rounded to pixels; ascent and descent of the font's Windows
// metrics), the box is turned by the angle and placed or tiled as the
// layout rules say, and each glyph is rendered monochrome, unhinted, along
// the turned baseline.
inline std::set<std::pair<int, int>> StampReference(const std::string& file, int em,
                                                    const std::u16string& text, double degrees,
                                                    OVLSIZE area, WORD position, int w, int h) {
    std::set<std::pair<int, int>> ink;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, file.c_str(), 0, &face) != 0) {
        return ink;
    }
    FT_Set_Char_Size(face, em * 64, em * 64, 72, 72);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double scale = double(em) / face->units_per_EM;
    const double ascent = std::lround(os2->usWinAscent * scale);
    const double descent = std::lround(os2->usWinDescent * scale);
    double width = 0;
    for (char16_t c : text) {
        FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        width += double((face->glyph->advance.x + 32) >> 6);
    }
    const double bw = width, bh = ascent + descent;
    const double t = degrees * 3.1415926536 / 180, s = std::sin(t), c = std::cos(t);
    double ox, oy, ew, eh;
    if (degrees < 0) {
        ox = -s * bh, oy = 0;
        ew = c * bw - s * bh, eh = -s * bw + c * bh;
    } else {
        ox = 0, oy = s * bw;
        ew = c * bw + s * bh, eh = s * bw + c * bh;
    }
    std::vector<std::pair<double, double>> corners;
    if (position != 0) {
        if ((position & 0xF00) == 0x200) {
            ox += (area.cx - ew) / 2;
        } else if ((position & 0xF00) == 0x300) {
            ox += area.cx - ew;
        }
        if ((position & 0xF) == 2) {
            oy += (area.cy - eh) / 2;
        } else if ((position & 0xF) == 3) {
            oy += area.cy - eh;
        }
        corners.push_back({std::lround(ox), std::lround(oy)});
    } else {
        // Tile 0 is drawn where it lies and moved by the whole pixels of
        // its tile origin.
        for (int col = 0; col * ew < area.cx; ++col) {
            for (int row = 0; row * eh < area.cy; ++row) {
                corners.push_back({std::lround(ox) + std::lround(col * ew),
                                   std::lround(oy) + std::lround(row * eh)});
            }
        }
    }
    FT_Matrix m = {FT_Fixed(std::lround(c * 65536)), FT_Fixed(std::lround(-s * 65536)),
                   FT_Fixed(std::lround(s * 65536)), FT_Fixed(std::lround(c * 65536))};
    for (const auto& corner : corners) {
        // Each glyph's origin: the baseline's start (the ascent below the
        // box's corner, turned) moved along the turned baseline by the
        // whole-pixel advances before it, as GDI lays out a line, then
        // rounded to a pixel.
        const double baseX = corner.first + ascent * s, baseY = corner.second + ascent * c;
        double along = 0;
        for (char16_t ch : text) {
            const double penX = baseX + along * c, penY = baseY - along * s;
            FT_Set_Transform(face, &m, nullptr);
            FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            FT_Set_Transform(face, nullptr, nullptr);
            FT_GlyphSlot g = face->glyph;
            if (FT_Render_Glyph(g, FT_RENDER_MODE_MONO) == 0) {
                const long x0 = std::lround(penX) + g->bitmap_left,
                           y0 = std::lround(penY) - g->bitmap_top;
                for (unsigned r = 0; r < g->bitmap.rows; ++r) {
                    for (unsigned k = 0; k < g->bitmap.width; ++k) {
                        const BYTE byte = g->bitmap.buffer[long(r) * g->bitmap.pitch + k / 8];
                        const long x = x0 + long(k), y = y0 + long(r);
                        if ((byte >> (7 - k % 8)) & 1 && x >= 0 && y >= 0 && x < w && y < h) {
                            ink.insert({int(x), int(y)});
                        }
                    }
                }
            }
            FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            along += double((face->glyph->advance.x + 32) >> 6);
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return ink;
}

} // namespace vast::testing
