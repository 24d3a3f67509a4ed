// PNG through libpng's simplified interface, JPEG through libjpeg's
// decompressor and compressor.
//
// Both readers learn the picture's size from its header and refuse it there
// when it is over the pixel budget, before a row is allocated. libjpeg
// reports a fatal error by a longjmp to the setjmp of the function that
// called it; the functions that call libjpeg (JpegBegin, JpegDecode,
// JpegEncode) therefore hold no C++ object whose destructor a longjmp would
// skip: they work on a plain record and on buffers their caller owns. libjpeg
// goes on past damaged data with a warning, filling what is missing with
// grey; those warnings fail the read like errors. Files are written beside
// their place and renamed into it once complete, so a failed write leaves no
// half file.
#include "picture.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace vastprint {
namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegExit(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, e->message);
    std::longjmp(e->back, 1);
}

// Level -1 is a warning. Notes on the header that leave the picture whole
// (an unknown JFIF revision or Adobe transform code, unusual scan parameters)
// pass; every other warning means damaged or missing data. Trace messages
// (levels 0 and up) are dropped.
void JpegMessage(j_common_ptr info, int level) {
    if (level >= 0) {
        return;
    }
    const int code = info->err->msg_code;
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_NOT_SEQUENTIAL) {
        return;
    }
    JpegExit(info);
}

// Everything a libjpeg call may touch: trivially destructible, owned by the
// caller, destroyed with jpeg_destroy_* whatever happened (the zeroed
// record of a failed create included).
struct JpegReader {
    jpeg_decompress_struct info;
    JpegError error;
};

struct JpegWriter {
    jpeg_compress_struct info;
    JpegError error;
};

template <class Record> void JpegHandlers(Record* r) {
    r->info.err = jpeg_std_error(&r->error.manager);
    r->error.manager.error_exit = JpegExit;
    r->error.manager.emit_message = JpegMessage;
}

// Reads the header: the picture's size is then known, nothing is decoded.
bool JpegBegin(JpegReader* r, FILE* f) {
    JpegHandlers(r);
    if (setjmp(r->error.back)) {
        return false;
    }
    jpeg_create_decompress(&r->info);
    jpeg_stdio_src(&r->info, f);
    jpeg_read_header(&r->info, TRUE);
    r->info.out_color_space = JCS_RGB;
    return true;
}

// Decodes every row into bgr (image_width x image_height x 3 bytes), using
// row (image_width x 3 bytes) for libjpeg's RGB.
bool JpegDecode(JpegReader* r, uint8_t* bgr, uint8_t* row) {
    if (setjmp(r->error.back)) {
        return false;
    }
    jpeg_start_decompress(&r->info);
    const JDIMENSION width = r->info.image_width;
    if (r->info.output_width != width || r->info.output_height != r->info.image_height ||
        r->info.output_components != 3) {
        std::snprintf(r->error.message, sizeof r->error.message,
                      "decoded as %u x %u pixels of %d components", r->info.output_width,
                      r->info.output_height, r->info.output_components);
        return false;
    }
    while (r->info.output_scanline < r->info.output_height) {
        uint8_t* out = bgr + size_t(r->info.output_scanline) * width * 3;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&r->info, rows, 1) != 1) {
            std::snprintf(r->error.message, sizeof r->error.message, "no data for row %u",
                          r->info.output_scanline);
            return false;
        }
        for (JDIMENSION x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    jpeg_finish_decompress(&r->info);
    return true;
}

bool JpegEncode(JpegWriter* w, FILE* f, const Picture& p, int quality, uint8_t* row) {
    JpegHandlers(w);
    if (setjmp(w->error.back)) {
        return false;
    }
    jpeg_create_compress(&w->info);
    jpeg_stdio_dest(&w->info, f);
    w->info.image_width = JDIMENSION(p.width);
    w->info.image_height = JDIMENSION(p.height);
    w->info.input_components = 3;
    w->info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&w->info);
    jpeg_set_quality(&w->info, quality, TRUE);
    jpeg_start_compress(&w->info, TRUE);
    while (w->info.next_scanline < w->info.image_height) {
        const uint8_t* in = &p.bgr[size_t(w->info.next_scanline) * p.width * 3];
        for (int x = 0; x < p.width; ++x) {
            row[3 * x] = in[3 * x + 2];
            row[3 * x + 1] = in[3 * x + 1];
            row[3 * x + 2] = in[3 * x];
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&w->info, rows, 1);
    }
    jpeg_finish_compress(&w->info);
    return true;
}

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) {
            std::fclose(f);
        }
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

std::string Size(uint64_t width, uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The budget, checked on the header's numbers before anything is allocated.
bool WithinBudget(const std::string& path, uint64_t width, uint64_t height, std::string* error) {
    if (width * height <= kMaxPicturePixels) {
        return true;
    }
    *error = path + ": its header gives " + Size(width, height) + " pixels, more than the " +
             std::to_string(kMaxPicturePixels) + " a picture may have; refused before reading it";
    return false;
}

// The picture's rows (and a row for the decoder when asked), or false with
// a one-line error when memory runs out.
bool AllocateRows(const std::string& path, Picture* p, std::vector<uint8_t>* row,
                  std::string* error) {
    try {
        p->bgr.resize(size_t(p->width) * size_t(p->height) * 3); // written by the decoder
        if (row) {
            row->resize(size_t(p->width) * 3);
        }
    } catch (const std::bad_alloc&) {
        *error = path + ": not enough memory for " + Size(p->width, p->height) + " pixels";
        return false;
    }
    return true;
}

// Whether a PNG file's image data can hold the rows its header gives:
// deflate packs at most 1032 bytes into one, so data much shorter than the
// rows' bytes over 1032 is cut short or damaged, refused before the rows
// are allocated and the decoder walks through them.
bool DataCanHoldRows(const std::string& path, std::string* error) {
    File f(std::fopen(path.c_str(), "rb"));
    if (!f || std::fseek(f.get(), 8, SEEK_SET) != 0) {
        return true; // the decoder reports what it finds
    }
    uint64_t rowBytes = 0, rows = 0, data = 0;
    for (;;) {
        uint8_t head[8];
        if (std::fread(head, 1, 8, f.get()) != 8) {
            break;
        }
        const uint32_t length = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 |
                                uint32_t(head[2]) << 8 | head[3];
        const std::string type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "IHDR" && length >= 13) {
            uint8_t h[13];
            if (std::fread(h, 1, 13, f.get()) != 13) {
                break;
            }
            const uint64_t width = uint64_t(h[0]) << 24 | uint64_t(h[1]) << 16 |
                                   uint64_t(h[2]) << 8 | h[3];
            rows = uint64_t(h[4]) << 24 | uint64_t(h[5]) << 16 | uint64_t(h[6]) << 8 | h[7];
            const unsigned depth = h[8], colour = h[9];
            const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
            rowBytes = 1 + (width * channels * depth + 7) / 8;
            if (std::fseek(f.get(), long(length) - 13 + 4, SEEK_CUR) != 0) {
                break;
            }
            continue;
        }
        if (type == "IDAT") {
            data += length;
        }
        if (type == "IEND" || std::fseek(f.get(), long(length) + 4, SEEK_CUR) != 0) {
            break;
        }
    }
    if (rows == 0 || data * 1032 + 1032 >= rowBytes * rows) {
        return true;
    }
    *error = path + ": its image data (" + std::to_string(data) + " bytes) cannot hold the " +
             std::to_string(rowBytes * rows) + " bytes of rows its header gives";
    return false;
}

bool ReadPng(const std::string& path, Picture* p, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    // libpng's state lives in the image until the read finishes.
    struct Release {
        png_image* image;
        ~Release() { png_image_free(image); }
    } release{&image};
    if (!WithinBudget(path, image.width, image.height, error) || !DataCanHoldRows(path, error)) {
        return false;
    }
    image.format = PNG_FORMAT_BGR;
    p->width = int(image.width);
    p->height = int(image.height);
    if (!AllocateRows(path, p, nullptr, error)) {
        return false;
    }
    if (!png_image_finish_read(&image, nullptr, p->bgr.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        return false;
    }
    return true;
}

bool ReadJpeg(FILE* f, const std::string& path, Picture* p, std::string* error) {
    JpegReader r{};
    struct Release {
        JpegReader* r;
        ~Release() { jpeg_destroy_decompress(&r->info); }
    } release{&r};
    if (!JpegBegin(&r, f)) {
        *error = path + ": " + r.error.message;
        return false;
    }
    if (!WithinBudget(path, r.info.image_width, r.info.image_height, error)) {
        return false;
    }
    p->width = int(r.info.image_width);
    p->height = int(r.info.image_height);
    std::vector<uint8_t> row;
    if (!AllocateRows(path, p, &row, error)) {
        return false;
    }
    if (!JpegDecode(&r, p->bgr.data(), row.data())) {
        *error = path + ": " + r.error.message;
        return false;
    }
    return true;
}

// The file is written under a name of its own beside the target and
// renamed over it once complete; a failed write removes it.
std::string PartName(const std::string& path) {
    return path + ".part";
}

bool Finish(bool written, const std::string& path, std::string* error) {
    const std::string part = PartName(path);
    if (written && std::rename(part.c_str(), path.c_str()) == 0) {
        return true;
    }
    if (written) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
    }
    std::remove(part.c_str());
    return false;
}

bool Whole(const Picture& p, const std::string& path, std::string* error) {
    if (p.width <= 0 || p.height <= 0 || p.bgr.size() / 3 / size_t(p.width) < size_t(p.height)) {
        *error = path + ": the picture has no " + Size(uint64_t(std::max(p.width, 0)),
                                                        uint64_t(std::max(p.height, 0))) +
                 " pixels to write";
        return false;
    }
    return true;
}

} // namespace

bool ReadPicture(const std::string& path, Picture* picture, std::string* error) {
    File f(std::fopen(path.c_str(), "rb"));
    uint8_t head[8] = {};
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (std::fread(head, 1, sizeof head, f.get()) != sizeof head) {
        *error = path + ": shorter than any picture";
        return false;
    }
    Picture p;
    bool read = false;
    if (png_sig_cmp(head, 0, sizeof head) == 0) {
        read = ReadPng(path, &p, error);
    } else if (head[0] == 0xFF && head[1] == 0xD8) {
        std::rewind(f.get());
        read = ReadJpeg(f.get(), path, &p, error);
    } else {
        *error = path + ": neither PNG nor JPEG";
    }
    if (read) {
        *picture = std::move(p);
    }
    return read;
}

bool WritePng(const Picture& p, const std::string& path, std::string* error) {
    if (!Whole(p, path, error)) {
        return false;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(p.width);
    image.height = png_uint_32(p.height);
    image.format = PNG_FORMAT_BGR;
    const bool written =
        png_image_write_to_file(&image, PartName(path).c_str(), 0, p.bgr.data(), 0, nullptr);
    if (!written) {
        *error = path + ": " + image.message;
    }
    return Finish(written, path, error);
}

bool WriteJpeg(const Picture& p, const std::string& path, int quality, std::string* error) {
    if (!Whole(p, path, error)) {
        return false;
    }
    File f(std::fopen(PartName(path).c_str(), "wb"));
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> row(size_t(p.width) * 3);
    JpegWriter w{};
    const bool encoded = JpegEncode(&w, f.get(), p, quality, row.data());
    jpeg_destroy_compress(&w.info);
    if (!encoded) {
        *error = path + ": " + w.error.message;
    }
    const bool closed = std::fclose(f.release()) == 0;
    if (encoded && !closed) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
    }
    return Finish(encoded && closed, path, error);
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
