// PNG pictures of decoded pages (see krnv.h).
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "krnv.h"

namespace krnv {

namespace {

void ToRgb(const Image& image, int32_t y, std::vector<uint8_t>* row) {
    for (int32_t x = 0; x < image.width; ++x) {
        const Rgb c = PixelRgb(image, x, y);
        std::copy(c.begin(), c.end(), row->begin() + ptrdiff_t(x) * 3);
    }
}

} // namespace

Rgb PixelRgb(const Image& image, int32_t x, int32_t y) {
    // Column 0 is the encoder's leading pixel, not page content: paper.
    if (x == 0) {
        return {255, 255, 255};
    }
    const uint32_t v = image.At(x, y);
    if (image.components == 1) {
        const uint8_t grey = uint8_t(255 - (v & 0xFF));
        return {grey, grey, grey};
    }
    // Toner amounts over white paper, black in byte 0, then cyan, magenta
    // and yellow.
    const int k = int(v & 0xFF);
    Rgb c{};
    for (int j = 0; j < 3; ++j) {
        c[size_t(j)] = uint8_t(255 - std::min(255, int((v >> (8 * (j + 1))) & 0xFF) + k));
    }
    return c;
}

bool WritePng(const Image& image, const std::string& path, std::string* error) {
    if (image.width <= 0 || image.height <= 0) {
        *error = "an empty page has no picture";
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        std::fclose(file);
        *error = "cannot write " + path;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    for (int32_t y = 0; y < image.height; ++y) {
        ToRgb(image, y, &row);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        *error = "cannot finish " + path;
        return false;
    }
    return true;
}

} // namespace krnv
