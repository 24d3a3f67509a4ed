// glyphrec (see glyphrec.h).
#include "glyphrec.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace glyphrec {

namespace {

// Turns a font's character into a byte record, either an outline (first byte 1) or a one-bit
// bitmap (first byte 2). For an outline, FreeType walks the loaded glyph and calls MoveTo, LineTo,
// ConicTo and CubicTo, which gather points and commands in a Builder that Face::Outline then
// packs. For a bitmap, Render rasterises the glyph and BitmapRecord packs the pixels. Both records
// are little-endian, padded to a multiple of 4 bytes, and hold their total size at byte 4. Even
// the const methods of Face change the size and glyph slot of its one FT_Face, so calls on a Face
// must not overlap.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}
void PutFloat(std::vector<uint8_t>& b, size_t at, float f) {
    uint32_t v;
    // Copies the bit pattern, as a pointer cast would break the aliasing rules: 1.0 is 0x3F800000
    // and is stored as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    Put32(b, at, v);
}

// A 26.6 coordinate on GDI's 1/16-pixel grid, in 26.6.
FT_Pos Grid(FT_Pos v) {
    // A pixel has 64 units, so a sixteenth is 4. Halves round away from zero: 6 gives 8, -6 gives
    // -8, and 5 gives 4.
    return FT_Pos(std::lround(double(v) / 4.0)) * 4;
}

// Collects one outline as two parallel streams: a move or line command takes one point, a curve
// three, a close or end none. The last point is kept because a curve's start is not passed to the
// callbacks.
struct Builder {
    std::vector<float> points; // x, y pairs
    std::vector<uint8_t> commands;
    double lastX = 0, lastY = 0; // device pixels
    bool open = false;
    static double X(const FT_Vector* v) { return double(Grid(v->x)) / 64.0; }
    // FreeType's y grows upwards and the record's downwards, so 128 units above the baseline
    // become -2.0.
    static double Y(const FT_Vector* v) { return -double(Grid(v->y)) / 64.0; }
    void Point(double x, double y) {
        points.push_back(float(x));
        points.push_back(float(y));
    }
};

int MoveTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<Builder*>(user);
    // FreeType announces no end of a contour, so the next move closes the previous one;
    // Face::Outline closes the last. Returning 0 lets the walk go on.
    if (b->open) {
        b->commands.push_back(5);
    }
    b->commands.push_back(1);
    b->lastX = Builder::X(to);
    b->lastY = Builder::Y(to);
    b->Point(b->lastX, b->lastY);
    b->open = true;
    return 0;
}

int LineTo(const FT_Vector* to, void* user) {
    auto* b = static_cast<Builder*>(user);
    b->commands.push_back(2);
    b->lastX = Builder::X(to);
    b->lastY = Builder::Y(to);
    b->Point(b->lastX, b->lastY);
    return 0;
}

int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* b = static_cast<Builder*>(user);
    const double cx = Builder::X(control), cy = Builder::Y(control);
    const double x = Builder::X(to), y = Builder::Y(to);
    // Degree elevation: the cubic traces the same curve.
    b->commands.push_back(4);
    // Each cubic control point lies two thirds of the way from an end point to the quadratic's
    // control: from 0 through 3 to 6, the controls are 2 and 4. They may fall between grid steps.
    b->Point(b->lastX + 2.0 / 3.0 * (cx - b->lastX), b->lastY + 2.0 / 3.0 * (cy - b->lastY));
    b->Point(x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y));
    b->Point(x, y);
    b->lastX = x;
    b->lastY = y;
    return 0;
}

int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* b = static_cast<Builder*>(user);
    b->commands.push_back(4);
    b->Point(Builder::X(c1), Builder::Y(c1));
    b->Point(Builder::X(c2), Builder::Y(c2));
    b->lastX = Builder::X(to);
    b->lastY = Builder::Y(to);
    b->Point(b->lastX, b->lastY);
    return 0;
}

} // namespace

struct Face::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Loads the unhinted outline of a character at the size, snapped to the
    // 1/16-pixel grid when asked.
    FT_GlyphSlot Load(uint32_t character, double points, int dpi, bool snap) const {
        // The size is in 1/64 point, so 10.5 points become 672; the width of 0 means the same as
        // the height. A character the font lacks loads its missing-glyph shape and is no error.
        // The returned slot belongs to the face and is overwritten by the next load.
        if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(points * 64)), FT_UInt(dpi),
                             FT_UInt(dpi)) != 0 ||
            FT_Load_Char(face, character, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            throw std::runtime_error("glyph cannot be loaded");
        }
        FT_Outline& o = face->glyph->outline;
        if (!snap) {
            return face->glyph;
        }
        for (int i = 0; i < o.n_points; ++i) {
            o.points[i].x = Grid(o.points[i].x);
            o.points[i].y = Grid(o.points[i].y);
        }
        return face->glyph;
    }
};

// Answers the first of the paths that exists, or an empty string when none does.
std::string DejaVuSans() {
    for (const char* p : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                          "/usr/share/fonts/dejavu/DejaVuSans.ttf"}) {
        struct stat st{};
        if (::stat(p, &st) == 0) {
            return p;
        }
    }
    return "";
}

Face::Face(const std::string& path) : impl_(std::make_unique<Impl>()) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        throw std::runtime_error("FreeType cannot start");
    }
    if (FT_New_Face(impl_->library, path.c_str(), 0, &impl_->face) != 0) {
        // A constructor that throws gets no destructor call, so the library has to be released
        // here.
        FT_Done_FreeType(impl_->library);
        throw std::runtime_error("font cannot be read: " + path);
    }
}

Face::~Face() {
    // The face goes first: ending the library also destroys its faces and would leave this pointer
    // dangling.
    FT_Done_Face(impl_->face);
    FT_Done_FreeType(impl_->library);
}

std::vector<uint8_t> Face::Outline(uint32_t character, double points, int dpi,
                                   uint8_t embolden) const {
    FT_GlyphSlot slot = impl_->Load(character, points, dpi, true);
    Builder b;
    const FT_Outline_Funcs funcs = {MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
    if (FT_Outline_Decompose(&slot->outline, &funcs, &b) != 0) {
        throw std::runtime_error("outline cannot be read");
    }
    // A glyph with no contours, such as a space, never opened one and yields only the end command
    // 6.
    if (b.open) {
        b.commands.push_back(5);
    }
    b.commands.push_back(6);
    const size_t n = b.points.size() / 2, t = b.commands.size();
    // A 16-byte header, 8 bytes a point and half a byte a command, rounded up. With 4 points and 6
    // commands that is 16 + 32 + 3 = 51, padded to 52.
    const size_t used = 16 + 8 * n + (t + 1) / 2;
    std::vector<uint8_t> r((used + 3) / 4 * 4, 0);
    r[0] = 1;
    r[1] = embolden;
    Put32(r, 4, uint32_t(r.size()));
    PutFloat(r, 8, float(points));
    Put16(r, 12, uint16_t(n));
    Put16(r, 14, uint16_t(t));
    for (size_t i = 0; i < 2 * n; ++i) {
        PutFloat(r, 16 + 4 * i, b.points[i]);
    }
    for (size_t i = 0; i < t; ++i) {
        // Two commands share a byte, the first in the high half: 1 then 2 gives 0x12. An odd count
        // leaves the last low half zero.
        r[16 + 8 * n + i / 2] |= uint8_t(i % 2 == 0 ? b.commands[i] << 4 : b.commands[i]);
    }
    return r;
}

Mono Face::Render(uint32_t character, double points, int dpi) const {
    // Rasterised from the unsnapped outline, so the bitmap can differ slightly from the shape
    // Outline records.
    FT_GlyphSlot slot = impl_->Load(character, points, dpi, false);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) {
        throw std::runtime_error("glyph cannot be rendered");
    }
    const FT_Bitmap& bm = slot->bitmap;
    Mono m;
    m.left = slot->bitmap_left;
    // Negated to count downwards: a top row 12 pixels above the baseline gives -12.
    m.top = -slot->bitmap_top;
    m.rows = int32_t(bm.rows);
    m.width = int32_t(bm.width);
    m.pixels.resize(size_t(m.rows) * size_t(m.width));
    for (int32_t r = 0; r < m.rows; ++r) {
        const uint8_t* row = bm.buffer + ptrdiff_t(r) * bm.pitch;
        for (int32_t c = 0; c < m.width; ++c) {
            // The leftmost pixel is the highest bit, so column 10 is bit 5 of byte 1.
            m.pixels[size_t(r) * m.width + c] = (row[c >> 3] >> (7 - (c & 7))) & 1;
        }
    }
    return m;
}

std::vector<uint8_t> BitmapRecord(const Mono& image, float xOffset, float yOffset) {
    // The record keeps rows and width in 16 bits and the row bytes in 8.
    if (image.rows < 0 || image.rows > 0xFFFF || image.width < 0 || image.width > 255 * 8 ||
        image.pixels.size() < size_t(image.rows) * size_t(image.width)) {
        throw std::invalid_argument("the glyph bitmap does not fit a bitmap record");
    }
    const size_t bpr = (size_t(image.width) + 7) / 8;
    const size_t data = bpr * size_t(image.rows);
    // Only the padding keeps the 0x11 filler; header and rows are zeroed next so that pixels can
    // be ORed in. A 10 by 4 image has 2 bytes a row, 22 + 8 = 30 bytes, and so two filler bytes up
    // to 32.
    std::vector<uint8_t> r((22 + data + 3) / 4 * 4, 0x11);
    std::memset(r.data(), 0, 22 + data);
    r[0] = 2;
    Put32(r, 4, uint32_t(r.size()));
    PutFloat(r, 8, xOffset);
    PutFloat(r, 12, yOffset);
    Put16(r, 16, uint16_t(image.rows));
    Put16(r, 18, uint16_t(image.width));
    r[20] = uint8_t(bpr);
    r[21] = 1;
    for (int32_t y = 0; y < image.rows; ++y) {
        for (int32_t x = 0; x < image.width; ++x) {
            if (image.pixels[size_t(y) * image.width + x]) {
                // The same bit order as Render reads: x = 10 sets 0x20 in the row's second byte.
                r[22 + size_t(y) * bpr + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
    return r;
}

std::vector<uint8_t> Face::Bitmap(uint32_t character, double points, int dpi) const {
    const Mono m = Render(character, points, dpi);
    return BitmapRecord(m, float(m.left), float(m.top));
}

} // namespace glyphrec
