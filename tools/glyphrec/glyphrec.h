// glyphrec: data-glyph records from a real TrueType font, built the way the
// graphics library builds them for KR_DrawDataFont: points in device pixels
// on GDI's 1/16-pixel grid (y downwards, from the glyph origin), quadratic
// segments raised exactly to cubics, commands 1 move, 2 line, 4 cubic,
// 5 close, 6 end packed two per byte (high nibble first), the record size
// rounded up to a multiple of 4. Bitmap records (kind 2) carry FreeType's
// monochrome rendering. FreeType reads the font; it also renders the same
// outline as an independent reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glyphrec {

// The DejaVu Sans file of the system, or "" when missing.
std::string DejaVuSans();

// glyph id = font number << 16 | character
inline uint32_t GlyphId(uint16_t font, uint16_t character) {
    return (uint32_t(font) << 16) | character;
}

// A 1-bit image placed in device pixels: pixel (c, r) covers the device
// pixel (left + c, top + r); one byte per pixel (0 or 1).
struct Mono {
    int32_t left = 0;
    int32_t top = 0;
    int32_t rows = 0;
    int32_t width = 0;
    std::vector<uint8_t> pixels;
    bool At(int32_t x, int32_t y) const {
        const int32_t c = x - left, r = y - top;
        return c >= 0 && r >= 0 && c < width && r < rows && pixels[size_t(r) * width + c] != 0;
    }
};

class Face {
  public:
    // Throws std::runtime_error when the font cannot be read.
    explicit Face(const std::string& path);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // The outline record of one character at `points` and `dpi`, with the
    // emboldening byte `embolden`.
    std::vector<uint8_t> Outline(uint32_t character, double points, int dpi,
                                 uint8_t embolden = 0) const;
    // FreeType's own unhinted monochrome rendering of the character (its
    // exact outline, not snapped to the 1/16-pixel grid).
    Mono Render(uint32_t character, double points, int dpi) const;
    // A bitmap record (kind 2) of that rendering.
    std::vector<uint8_t> Bitmap(uint32_t character, double points, int dpi) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Builds a bitmap record from a 1-bit image (offsets of its top-left pixel
// from the glyph origin).
std::vector<uint8_t> BitmapRecord(const Mono& image, float xOffset, float yOffset);

} // namespace glyphrec
