// PNG through libpng's simplified interface, JPEG through libjpeg's
// decompressor and compressor with an error exit that returns.
#include "picture.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace vastprint {
namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->back, 1);
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool ReadPng(const std::string& path, Picture* p, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    image.format = PNG_FORMAT_BGR;
    p->width = int(image.width);
    p->height = int(image.height);
    p->bgr.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, p->bgr.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool ReadJpeg(FILE* f, const std::string& path, Picture* p, std::string* error) {
    jpeg_decompress_struct info{};
    JpegError e{};
    info.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = JpegExit;
    if (setjmp(e.back)) {
        *error = path + ": " + e.message;
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    p->width = int(info.output_width);
    p->height = int(info.output_height);
    p->bgr.assign(size_t(p->width) * p->height * 3, 0);
    std::vector<uint8_t> row(size_t(p->width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW r = row.data();
        const size_t y = info.output_scanline;
        jpeg_read_scanlines(&info, &r, 1);
        uint8_t* out = &p->bgr[y * row.size()];
        for (int x = 0; x < p->width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

bool ReadPicture(const std::string& path, Picture* picture, std::string* error) {
    File f(std::fopen(path.c_str(), "rb"));
    uint8_t head[8] = {};
    if (!f || std::fread(head, 1, sizeof head, f.get()) != sizeof head) {
        *error = "cannot read " + path;
        return false;
    }
    if (png_sig_cmp(head, 0, sizeof head) == 0) {
        return ReadPng(path, picture, error);
    }
    if (head[0] == 0xFF && head[1] == 0xD8) {
        std::rewind(f.get());
        return ReadJpeg(f.get(), path, picture, error);
    }
    *error = path + ": neither PNG nor JPEG";
    return false;
}

bool WritePng(const Picture& p, const std::string& path, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(p.width);
    image.height = png_uint_32(p.height);
    image.format = PNG_FORMAT_BGR;
    if (!png_image_write_to_file(&image, path.c_str(), 0, p.bgr.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        return false;
    }
    return true;
}

bool WriteJpeg(const Picture& p, const std::string& path, int quality, std::string* error) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    jpeg_compress_struct info{};
    JpegError e{};
    info.err = jpeg_std_error(&e.manager);
    e.manager.error_exit = JpegExit;
    if (setjmp(e.back)) {
        *error = path + ": " + e.message;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f.get());
    info.image_width = JDIMENSION(p.width);
    info.image_height = JDIMENSION(p.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(p.width) * 3);
    while (info.next_scanline < info.image_height) {
        const uint8_t* in = &p.bgr[size_t(info.next_scanline) * row.size()];
        for (int x = 0; x < p.width; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::fflush(f.get()) == 0;
}

Picture MakeTestPicture(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.bgr.resize(size_t(width) * height * 3);
    uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 17) - 8;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            uint8_t* px = &p.bgr[3 * (size_t(y) * width + x)];
            px[0] = clamp(255 * y / height + noise);                        // blue down
            px[1] = clamp(255 * (x + y) / (width + height) + noise);        // green across
            px[2] = clamp(255 - 255 * x / width + noise);                   // red fading right
        }
    }
    return p;
}

} // namespace vastprint
