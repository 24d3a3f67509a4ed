// The tests' own layout of a text stamp on a printed sheet or a preview
// page, the truth the pictures are held against. It is written from the
// overlay's layout rules and Windows' text rules, not from the drawing code:
// - the font: a positive height is the cell (ascent plus descent of the
//   face's Windows metrics), a negative one the em; FreeType measures each
//   character's advance (unhinted, rounded to whole pixels) and renders the
//   glyphs monochrome, unhinted, turned with the text;
// - the box: the text's advances by its cell, an italic text widened by
//   tan 15 degrees of its height; a rectangle frame 1.2 times the box plus
//   the pen, an ellipse (a circle) the box's diagonal plus two pens, the
//   text centred in it;
// - the layout: the box turned counter-clockwise by the escapement about
//   its corner (an ellipse about its centre), placed by the position code
//   or repeated in cells of its turned extent over the area; tile 0 lies
//   where the layout puts it and every other tile is moved from it by whole
//   pixels, as the tile origins are sent;
// - the line: the text's reference point is its cell's top-left corner, the
//   baseline the ascent below it, each glyph at a whole pixel along the
//   turned baseline;
// - the area on the sheet: in the page's own axes, upright, or turned a
//   quarter with a page turned onto the sheet (the area's x runs up the
//   sheet from its bottom edge, its y to the right), clipped to the
//   printable area.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "vast/gdi_host.h"
#include "win32.h"

namespace vast::testing {

// A mask of a picture's pixels, one byte each, rows top first.
struct SheetMask {
    int width = 0, height = 0;
    std::vector<uint8_t> on;
    SheetMask() = default;
    SheetMask(int w, int h) : width(w), height(h), on(size_t(w) * size_t(h), 0) {}
    bool Inside(long x, long y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    void Set(long x, long y) {
        if (Inside(x, y)) {
            on[size_t(y) * size_t(width) + size_t(x)] = 1;
        }
    }
    bool At(long x, long y) const { return Inside(x, y) && on[size_t(y) * size_t(width) + size_t(x)]; }
    size_t Count() const { return size_t(std::count(on.begin(), on.end(), uint8_t(1))); }
};

// A text stamp as the overlay draws it, in device pixels.
struct StampLook {
    std::u16string text;
    std::string fontFile;   // the face's file
    double height = 0;      // > 0 the cell, < 0 the em (pixels)
    double width = 0;       // 0, or the average character width (pixels)
    bool italic = false;
    double degrees = 0;     // the escapement, counter-clockwise
    int frame = 0;          // 0 none, 1 rectangle, 2 ellipse
    double pen = 0;         // the frame's pen width (pixels)
    unsigned position = 0;  // 0 tiled; else 0x100-0x300 across, 1-3 down
};

// Where the overlay's area lies in the picture.
struct StampArea {
    double width = 0, height = 0; // the area (its x across, y down)
    bool turned = false;          // a quarter turn: x runs up the picture
    double left = 0;              // the area's left edge in the picture
    double top = 0;               // upright: the area's top edge
    double bottom = 0;            // turned: the edge the area's x starts from
    double clip[4] = {0, 0, 1e9, 1e9}; // left, top, right, bottom: ink outside is cut
};

// The stamp's ink: `text` the glyphs' pixels, `frame` the pixels within
// the frame's pen, `frameZone` the frame's pen widened by `slack` pixels on
// each side (where a pixel may be the frame's or not).
struct StampInk {
    SheetMask text, frame, frameZone;
};

namespace stamp_detail {

constexpr double kPi = 3.1415926536;

struct Turned {
    double x, y;
};

// A point of the area to the picture.
inline Turned ToPicture(const StampArea& a, double u, double v) {
    return a.turned ? Turned{a.left + v, a.bottom - u} : Turned{a.left + u, a.top + v};
}

inline bool Clipped(const StampArea& a, long x, long y) {
    return x < a.clip[0] || y < a.clip[1] || x >= a.clip[2] || y >= a.clip[3];
}

// Distance from p to the segment a-b.
inline double SegmentDistance(Turned p, Turned a, Turned b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len = dx * dx + dy * dy;
    double t = len > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

} // namespace stamp_detail

// The stamp's ink in a picture of w x h pixels; `error` says why nothing
// could be laid out (the font cannot be read).
inline StampInk StampOnPicture(const StampLook& s, const StampArea& area, int w, int h,
                               double slack, std::string* error) {
    using namespace stamp_detail;
    StampInk ink{SheetMask(w, h), SheetMask(w, h), SheetMask(w, h)};
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (s.fontFile.empty() || FT_Init_FreeType(&lib) != 0 ||
        FT_New_Face(lib, s.fontFile.c_str(), 0, &face) != 0) {
        *error = "FreeType cannot read the stamp's font \"" + s.fontFile + "\"";
        if (lib) {
            FT_Done_FreeType(lib);
        }
        return ink;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double upem = face->units_per_EM;
    const double winAscent = os2 ? os2->usWinAscent : face->ascender;
    const double winDescent = os2 ? os2->usWinDescent : -face->descender;
    const double em = s.height > 0 ? s.height * upem / (winAscent + winDescent) : -s.height;
    const double emX = s.width != 0 && os2 && os2->xAvgCharWidth > 0
                           ? std::fabs(s.width) * upem / os2->xAvgCharWidth
                           : em;
    FT_Set_Char_Size(face, FT_F26Dot6(std::lround(emX * 64)), FT_F26Dot6(std::lround(em * 64)), 72,
                     72);
    const double ascent = std::lround(winAscent * em / upem);
    const double descent = std::lround(winDescent * em / upem);
    std::vector<double> advances;
    double textW = 0;
    for (char16_t ch : s.text) {
        FT_Set_Transform(face, nullptr, nullptr);
        FT_Load_Char(face, ch, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
        advances.push_back(double((face->glyph->advance.x + 32) >> 6));
        textW += advances.back();
    }
    const double textH = ascent + descent;
    if (s.italic) {
        textW += textH * 0.2679492;
    }
    // The box: the text, or its frame with the text centred in it.
    double boxW = textW, boxH = textH;
    if (s.frame == 1) {
        boxW = textW * 1.2 + s.pen;
        boxH = textH * 1.2 + s.pen;
    } else if (s.frame == 2) {
        boxW = boxH = std::sqrt(textW * textW + textH * textH) + 2 * s.pen;
    }
    const double textU = (boxW - textW) / 2, textV = (boxH - textH) / 2;

    // The turned box's offset and extent.
    const double t = s.degrees * kPi / 180, sn = std::sin(t), cs = std::cos(t);
    double ou, ov, eu, ev;
    if (s.frame == 2) {
        ou = -(cs * boxW / 2 + sn * boxH / 2 - boxW / 2);
        ov = -(-sn * boxW / 2 + cs * boxH / 2 - boxH / 2);
        eu = boxW, ev = boxH;
    } else if (s.degrees < 0) {
        ou = -sn * boxH, ov = 0;
        eu = cs * boxW - sn * boxH, ev = -sn * boxW + cs * boxH;
    } else {
        ou = 0, ov = sn * boxW;
        eu = cs * boxW + sn * boxH, ev = sn * boxW + cs * boxH;
    }
    // Tile offsets from tile 0 (whole pixels).
    std::vector<Turned> moves;
    if (s.position != 0) {
        const unsigned across = s.position & 0xF00, down = s.position & 0xF;
        ou += across == 0x200 ? (area.width - eu) / 2 : across == 0x300 ? area.width - eu : 0;
        ov += down == 2 ? (area.height - ev) / 2 : down == 3 ? area.height - ev : 0;
        moves.push_back({0, 0});
    } else if (eu > 0 && ev > 0) {
        for (int col = 0; col * eu < area.width; ++col) {
            for (int row = 0; row * ev < area.height; ++row) {
                moves.push_back({double(std::lround(col * eu)), double(std::lround(row * ev))});
            }
        }
    }
    // A point of the unturned box to the area, for tile 0.
    auto turn = [&](double x, double y) {
        return Turned{x * cs + y * sn + ou, -x * sn + y * cs + ov};
    };
    const Turned first = turn(textU, textV);
    const Turned reference = {double(std::lround(first.x)), double(std::lround(first.y))};

    // The glyphs, turned with the text and, on a turned area, a quarter more.
    const double onPicture = t + (area.turned ? kPi / 2 : 0);
    const double pc = std::cos(onPicture), ps = std::sin(onPicture);
    FT_Matrix m = {FT_Fixed(std::lround(pc * 65536)), FT_Fixed(std::lround(-ps * 65536)),
                   FT_Fixed(std::lround(ps * 65536)), FT_Fixed(std::lround(pc * 65536))};
    for (const Turned& move : moves) {
        double pen = 0;
        for (size_t k = 0; k < s.text.size(); ++k) {
            // The glyph's origin on the area, a whole pixel.
            const double gu = std::round(reference.x + move.x + ascent * sn + pen * cs);
            const double gv = std::round(reference.y + move.y + ascent * cs - pen * sn);
            pen += advances[k];
            const Turned at = ToPicture(area, gu, gv);
            const double fx = at.x - std::floor(at.x), fy = at.y - std::floor(at.y);
            FT_Vector shift = {FT_Pos(std::lround(fx * 64)), FT_Pos(-std::lround(fy * 64))};
            FT_Set_Transform(face, &m, &shift);
            if (FT_Load_Char(face, s.text[k], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) {
                continue;
            }
            const FT_Bitmap& b = face->glyph->bitmap;
            const long x0 = long(std::floor(at.x)) + face->glyph->bitmap_left;
            const long y0 = long(std::floor(at.y)) - face->glyph->bitmap_top;
            for (unsigned r = 0; r < b.rows; ++r) {
                for (unsigned c = 0; c < b.width; ++c) {
                    if (b.buffer[long(r) * b.pitch + c / 8] & (0x80 >> (c % 8))) {
                        const long x = x0 + long(c), y = y0 + long(r);
                        if (!Clipped(area, x, y)) {
                            ink.text.Set(x, y);
                        }
                    }
                }
            }
        }
    }
    FT_Set_Transform(face, nullptr, nullptr);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    // The frame: its path (corners or circle) inset by half the pen, at
    // whole pixels, stroked with the pen.
    if (s.frame != 0) {
        const double half = s.pen / 2;
        for (const Turned& move : moves) {
            std::vector<Turned> corners;
            Turned centre{};
            double radius = 0;
            if (s.frame == 1) {
                const double c[4][2] = {{half, half},
                                        {boxW - half, half},
                                        {boxW - half, boxH - half},
                                        {half, boxH - half}};
                for (const auto& p : c) {
                    const Turned q = turn(p[0], p[1]);
                    corners.push_back(
                        ToPicture(area, std::round(q.x) + move.x, std::round(q.y) + move.y));
                }
            } else {
                const Turned mid = turn(boxW / 2, boxH / 2);
                const double lo = std::round(mid.x - boxW / 2 + half) + move.x;
                const double hi = std::round(mid.x + boxW / 2 - half) + move.x;
                const double top = std::round(mid.y - boxH / 2 + half) + move.y;
                const double bottom = std::round(mid.y + boxH / 2 - half) + move.y;
                centre = ToPicture(area, (lo + hi) / 2, (top + bottom) / 2);
                radius = (hi - lo) / 2;
            }
            // The pixels near the path.
            double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
            if (s.frame == 1) {
                for (const Turned& c : corners) {
                    x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
                    y0 = std::min(y0, c.y), y1 = std::max(y1, c.y);
                }
            } else {
                x0 = centre.x - radius, x1 = centre.x + radius;
                y0 = centre.y - radius, y1 = centre.y + radius;
            }
            const double reach = half + slack + 1;
            const long left = std::max<long>(long(std::floor(x0 - reach)), 0);
            const long right = std::min<long>(long(std::ceil(x1 + reach)), w - 1);
            const long top = std::max<long>(long(std::floor(y0 - reach)), 0);
            const long bottom = std::min<long>(long(std::ceil(y1 + reach)), h - 1);
            for (long y = top; y <= bottom; ++y) {
                for (long x = left; x <= right; ++x) {
                    if (Clipped(area, x, y)) {
                        continue;
                    }
                    const Turned p{x + 0.5, y + 0.5};
                    double d;
                    if (s.frame == 1) {
                        d = 1e18;
                        for (size_t i = 0; i < 4; ++i) {
                            d = std::min(d, SegmentDistance(p, corners[i], corners[(i + 1) % 4]));
                        }
                    } else {
                        d = std::fabs(std::hypot(p.x - centre.x, p.y - centre.y) - radius);
                    }
                    if (d <= half) {
                        ink.frame.Set(x, y);
                    }
                    if (d <= half + slack) {
                        ink.frameZone.Set(x, y);
                    }
                }
            }
        }
    }
    return ink;
}

// A text stamp of the job's settings as the overlay draws it on a page of
// `dpi`: the font record's height and width in points, turned by its
// escapement, the frame's pen 0.06 of the font's pixels (0.07 for a weight
// of 700), placed by `position` or tiled. The face is the file fontconfig
// gives for the family at that weight and slant.
inline StampLook PrintedStamp(const std::u16string& text, const LOGFONTW& font, int dpi, int frame,
                              unsigned position) {
    StampLook s;
    s.text = text;
    std::string family;
    for (const char16_t* c = font.lfFaceName; *c && c < font.lfFaceName + LF_FACESIZE; ++c) {
        family += char(*c);
    }
    s.fontFile = vast::gdi::FontFile(family + (font.lfWeight >= 700 ? ":bold" : "") +
                                     (font.lfItalic ? ":italic" : ""));
    auto pixels = [dpi](LONG points) { return double(std::lround(double(points) * dpi / 72)); };
    s.height = -pixels(font.lfHeight);
    s.width = -pixels(font.lfWidth);
    s.italic = font.lfItalic != 0;
    s.degrees = font.lfEscapement / 10.0;
    s.frame = frame;
    s.pen = std::trunc(std::fabs(pixels(font.lfHeight)) * (font.lfWeight == 700 ? 0.07 : 0.06));
    s.position = position;
    return s;
}

// The default model's A4 sheet at 600 dpi (4968 x 7016, fed upright
// whatever the page's orientation) for an overlay drawn through tile
// origins: a tiled stamp or an annotation line. The overlay lies in the
// page's own axes, over the printable area of the sheet: on a page upright
// on the sheet (portrait one- or four-up, landscape two-up) its x runs
// right and its y down from the printable offsets; on a page turned a
// quarter onto the sheet (landscape one- or four-up, portrait two-up) its
// x runs up the sheet from the printable area's bottom edge and its y to
// the right from its left edge, the area's width the printable height.
// Ink is cut at the printable area.
inline StampArea TiledA4Area(bool turned) {
    constexpr double kOffset = 99.2126, kBottom = 6915.54;
    constexpr double kWidth = 4762, kHeight = 6817;
    StampArea a;
    a.turned = turned;
    a.width = turned ? kHeight : kWidth;
    a.height = turned ? kWidth : kHeight;
    a.left = kOffset;
    a.top = kOffset;
    a.bottom = kBottom;
    a.clip[0] = std::floor(kOffset);
    a.clip[1] = std::floor(kBottom - kHeight);
    a.clip[2] = std::ceil(kOffset + kWidth);
    a.clip[3] = std::ceil(kBottom);
    return a;
}

// The default model's A4 sheet at 600 dpi, a portrait page printed one-up,
// for a stamp of `position` (0 tiled, see TiledA4Area). A placed stamp
// sends no tile origin and is drawn in the page's device pixels as they
// stand, which start at the sheet's corner: the area is the printable
// area's size from there. Ink is cut at the printable area.
inline StampArea PortraitA4Area(unsigned position) {
    if (position == 0) {
        return TiledA4Area(false);
    }
    constexpr double kLeft = 99.2126, kBottom = 6915.54;
    constexpr double kWidth = 4762, kHeight = 6817;
    StampArea a;
    a.width = kWidth;
    a.height = kHeight;
    a.clip[0] = std::floor(kLeft);
    a.clip[1] = std::floor(kBottom - kHeight);
    a.clip[2] = std::ceil(kLeft + kWidth);
    a.clip[3] = std::ceil(kBottom);
    return a;
}

// How two sets of pixels overlap; the centres of both sets tell where a
// drawing lies off.
struct Overlap {
    size_t both = 0, reference = 0, drawn = 0;
    double referenceX = 0, referenceY = 0, drawnX = 0, drawnY = 0; // sums, then centres
    double OfReference() const { return reference ? double(both) / double(reference) : 0; }
    double OfDrawn() const { return drawn ? double(both) / double(drawn) : 0; }
    std::string Centres() const {
        return "reference centre (" + std::to_string(referenceX) + ", " +
               std::to_string(referenceY) + "), drawn centre (" + std::to_string(drawnX) + ", " +
               std::to_string(drawnY) + ")";
    }
};

// The pixels set in `leftOut` or `alsoLeftOut` (either may be null) are
// not counted.
inline Overlap CompareInk(const SheetMask& reference, const SheetMask& drawn,
                          const SheetMask* leftOut = nullptr, const SheetMask* alsoLeftOut = nullptr) {
    Overlap o;
    const size_t n = std::min(reference.on.size(), drawn.on.size());
    const uint8_t* r = reference.on.data();
    const uint8_t* d = drawn.on.data();
    const uint8_t* a = leftOut && leftOut->on.size() >= n ? leftOut->on.data() : nullptr;
    const uint8_t* b = alsoLeftOut && alsoLeftOut->on.size() >= n ? alsoLeftOut->on.data() : nullptr;
    const size_t w = size_t(reference.width);
    for (size_t i = 0; i < n; ++i) {
        if ((a && a[i]) || (b && b[i]) || !(r[i] | d[i])) {
            continue;
        }
        const double x = double(i % w), y = double(i / w);
        if (r[i]) {
            ++o.reference;
            o.referenceX += x, o.referenceY += y;
        }
        if (d[i]) {
            ++o.drawn;
            o.drawnX += x, o.drawnY += y;
        }
        o.both += r[i] && d[i];
    }
    if (o.reference) {
        o.referenceX /= double(o.reference), o.referenceY /= double(o.reference);
    }
    if (o.drawn) {
        o.drawnX /= double(o.drawn), o.drawnY /= double(o.drawn);
    }
    return o;
}

// Where two pictures of one size (24-bit rows, 3 bytes a pixel) differ,
// and where the first is not white.
inline void PictureDifferences(const uint8_t* a, const uint8_t* b, int w, int h, SheetMask* changed,
                               SheetMask* inked) {
    const size_t n = size_t(w) * size_t(h);
    *changed = SheetMask(w, h);
    *inked = SheetMask(w, h);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = a + 3 * i;
        const uint8_t* q = b + 3 * i;
        inked->on[i] = (p[0] & p[1] & p[2]) != 255;
        changed->on[i] = p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
    }
}

// Runs a tool once for each line of arguments, all at once (each its own
// process, with the sandbox `root` as its root): the results in order.
inline std::vector<ToolResult> RunToolAtOnce(const std::string& root, const std::string& tool,
                                             const std::vector<std::string>& args) {
    std::vector<ToolResult> results(args.size());
    std::vector<std::thread> runs;
    for (size_t i = 0; i < args.size(); ++i) {
        runs.emplace_back([&, i] {
            const std::string out = root + "/stdout-" + std::to_string(i);
            const std::string err = root + "/stderr-" + std::to_string(i);
            const std::string line = "VAST_ROOT='" + root + "' '" + tool + "' " + args[i] +
                                     " >'" + out + "' 2>'" + err + "'";
            const int raw = std::system(line.c_str());
            results[i].status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            results[i].out = ReadHostFile(out);
            results[i].err = ReadHostFile(err);
        });
    }
    for (std::thread& t : runs) {
        t.join();
    }
    return results;
}

} // namespace vast::testing
