// vastprint's picture readers and writers against libpng and libjpeg used
// directly: good pictures read exactly as the libraries decode them, hostile
// files made here (tiny files whose headers claim huge pictures, truncated
// and damaged data) are refused with a line naming the file, an oversized
// picture without allocating anything for it, and a write that fails leaves
// no file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <zlib.h>

#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "picture.h"
#include "sandbox.h"

// The largest single request made through operator new while a test
// watches: the refusals must come before the picture's rows are asked for.
// A test may also make every larger request fail, as memory running out.
namespace {
std::atomic<size_t> gLargestRequest{0};
std::atomic<size_t> gFailAbove{0};
}

void* operator new(size_t size) {
    size_t seen = gLargestRequest.load(std::memory_order_relaxed);
    while (size > seen && !gLargestRequest.compare_exchange_weak(seen, size)) {
    }
    const size_t limit = gFailAbove.load(std::memory_order_relaxed);
    if (limit != 0 && size > limit) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Pixels that differ from each neighbour, rows of red, green, blue.
Bytes Pattern(int width, int height, int components) {
    Bytes rgb(size_t(width) * height * components);
    for (size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = uint8_t((i * 37 + i / 7 * 11) ^ (i >> 5));
    }
    return rgb;
}

// libjpeg's compressor with its own error exit (the test aborts on error).
Bytes EncodeJpeg(const Bytes& pixels, int width, int height, int components, int quality) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(&pixels[size_t(info.next_scanline) * width * components]);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes file(out, out + size);
    std::free(out);
    return file;
}

// libjpeg's decompressor, RGB out: the truth a reader must match.
Bytes DecodeJpeg(const Bytes& file, int* width, int* height) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    *width = int(info.output_width);
    *height = int(info.output_height);
    Bytes rgb(size_t(*width) * *height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &rgb[size_t(info.output_scanline) * *width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return rgb;
}

Bytes EncodePng(const Bytes& pixels, int width, int height, png_uint_32 format) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
    Bytes file(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr));
    file.resize(size);
    return file;
}

void Be32(Bytes* b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b->push_back(uint8_t(v >> shift));
    }
}

void Chunk(Bytes* b, const char* type, const Bytes& data) {
    Be32(b, uint32_t(data.size()));
    const size_t start = b->size();
    b->insert(b->end(), type, type + 4);
    b->insert(b->end(), data.begin(), data.end());
    Be32(b, uint32_t(crc32(0, &(*b)[start], uInt(b->size() - start))));
}

// A PNG of a few dozen bytes whose header gives width x height RGB pixels;
// the image data is the start of a zlib stream, enough to reach it.
Bytes ClaimingPng(uint32_t width, uint32_t height) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    Be32(&ihdr, width);
    Be32(&ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, no filter, no interlace
    Chunk(&b, "IHDR", ihdr);
    Chunk(&b, "IDAT", {0x78, 0x9C, 0x62, 0x00, 0x00});
    Chunk(&b, "IEND", {});
    return b;
}

// The frame header (SOF0..SOF2) of a JPEG: the offset of its height field.
size_t FrameSize(const Bytes& jpeg) {
    for (size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xC2) {
            return i + 5;
        }
    }
    ADD_FAILURE() << "no frame header";
    return 0;
}

// The start of the entropy-coded data: after the scan header.
size_t ScanData(const Bytes& jpeg) {
    for (size_t i = 2; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
        }
    }
    ADD_FAILURE() << "no scan";
    return jpeg.size();
}

class Pictures : public vast::testing::SandboxTest {
  protected:
    std::string Put(const std::string& name, const Bytes& bytes) {
        const std::string path = HostFile(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return path;
    }
    static Bytes Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The reader's answer for a file that must be refused: false, the
    // picture untouched, one line naming the file.
    void ExpectRefused(const std::string& path, const std::string& reason) {
        vastprint::Picture p;
        p.width = 7;
        std::string error;
        EXPECT_FALSE(vastprint::ReadPicture(path, &p, &error)) << path;
        EXPECT_EQ(p.width, 7);
        EXPECT_TRUE(p.bgr.empty());
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.rfind(path, 0), 0u) << error;
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
};

TEST_F(Pictures, GoodPicturesReadAsTheLibrariesDecodeThem) {
    // PNG, RGB and grey, lossless: the pixels themselves.
    const Bytes rgb = Pattern(53, 31, 3);
    vastprint::Picture p;
    std::string error;
    ASSERT_TRUE(vastprint::ReadPicture(Put("rgb.png", EncodePng(rgb, 53, 31, PNG_FORMAT_RGB)), &p,
                                       &error))
        << error;
    ASSERT_EQ(p.width, 53);
    ASSERT_EQ(p.height, 31);
    ASSERT_EQ(p.bgr.size(), rgb.size());
    for (size_t i = 0; i < rgb.size(); i += 3) {
        ASSERT_TRUE(p.bgr[i] == rgb[i + 2] && p.bgr[i + 1] == rgb[i + 1] && p.bgr[i + 2] == rgb[i])
            << "pixel " << i / 3;
    }
    const Bytes grey = Pattern(20, 9, 1);
    ASSERT_TRUE(vastprint::ReadPicture(Put("grey.png", EncodePng(grey, 20, 9, PNG_FORMAT_GRAY)),
                                       &p, &error))
        << error;
    ASSERT_EQ(p.bgr.size(), grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i) {
        ASSERT_EQ(p.bgr[3 * i], grey[i]);
        ASSERT_EQ(p.bgr[3 * i + 2], grey[i]);
    }
    // JPEG, colour and grey: what libjpeg decodes, byte for byte.
    for (int components : {3, 1}) {
        const Bytes file = EncodeJpeg(Pattern(67, 45, components), 67, 45, components, 85);
        int w = 0, h = 0;
        const Bytes truth = DecodeJpeg(file, &w, &h);
        ASSERT_TRUE(vastprint::ReadPicture(Put("p.jpg", file), &p, &error)) << error;
        ASSERT_EQ(p.width, w);
        ASSERT_EQ(p.height, h);
        for (size_t i = 0; i < truth.size(); i += 3) {
            ASSERT_TRUE(p.bgr[i] == truth[i + 2] && p.bgr[i + 1] == truth[i + 1] &&
                        p.bgr[i + 2] == truth[i])
                << components << " components, pixel " << i / 3;
        }
    }
}

TEST_F(Pictures, WrittenPicturesReadBack) {
    vastprint::Picture p = vastprint::MakeTestPicture(48, 32);
    std::string error;
    ASSERT_TRUE(vastprint::WritePng(p, HostFile("t.png"), &error)) << error;
    ASSERT_TRUE(vastprint::WriteJpeg(p, HostFile("t.jpg"), 90, &error)) << error;
    vastprint::Picture back;
    ASSERT_TRUE(vastprint::ReadPicture(HostFile("t.png"), &back, &error)) << error;
    EXPECT_EQ(back.bgr, p.bgr);
    int w = 0, h = 0;
    const Bytes truth = DecodeJpeg(Load(HostFile("t.jpg")), &w, &h);
    ASSERT_EQ(w, 48);
    ASSERT_EQ(h, 32);
    for (size_t i = 0; i < truth.size(); i += 3) {
        // Quality 90 keeps each channel close to the original.
        ASSERT_NEAR(truth[i], p.bgr[i + 2], 40) << i / 3;
    }
    EXPECT_FALSE(std::filesystem::exists(HostFile("t.png.part")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("t.jpg.part")));
}

TEST_F(Pictures, OversizedPicturesAreRefusedFromTheirHeaders) {
    struct Case {
        const char* name;
        Bytes file;
        const char* size;
    };
    Bytes jpeg = EncodeJpeg(Pattern(16, 16, 3), 16, 16, 3, 75);
    const size_t at = FrameSize(jpeg);
    jpeg[at] = 0xFD; // height 65000
    jpeg[at + 1] = 0xE8;
    jpeg[at + 2] = 0xFD; // width 65000
    jpeg[at + 3] = 0xE8;
    const Case cases[] = {
        {"square.png", ClaimingPng(100000, 100000), "100000 x 100000"},
        {"wide.png", ClaimingPng(999999, 300), "999999 x 300"},
        {"square.jpg", jpeg, "65000 x 65000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LT(c.file.size(), 1000u);
        gLargestRequest = 0;
        ExpectRefused(Put(c.name, c.file), std::string("its header gives ") + c.size +
                                               " pixels, more than the 268435456 a picture may "
                                               "have; refused before reading it");
        EXPECT_LT(gLargestRequest.load(), size_t(1) << 20);
    }
}

TEST_F(Pictures, RunningOutOfMemoryIsOneLine) {
    const Bytes rgb = Pattern(640, 480, 3);
    const std::string png = Put("p.png", EncodePng(rgb, 640, 480, PNG_FORMAT_RGB));
    const std::string jpeg = Put("p.jpg", EncodeJpeg(rgb, 640, 480, 3, 80));
    for (const std::string& path : {png, jpeg}) {
        gFailAbove = 100000; // less than the rows, more than anything else
        ExpectRefused(path, "not enough memory for 640 x 480 pixels");
        gFailAbove = 0;
    }
}

TEST_F(Pictures, TruncatedAndDamagedDataIsRefused) {
    const Bytes jpeg = EncodeJpeg(Pattern(64, 48, 3), 64, 48, 3, 90);
    const Bytes png = EncodePng(Pattern(64, 48, 3), 64, 48, PNG_FORMAT_RGB);
    const size_t scan = ScanData(jpeg);
    Bytes marker = jpeg;
    marker[(scan + jpeg.size()) / 2] = 0xFF; // a marker inside the coded data
    marker[(scan + jpeg.size()) / 2 + 1] = 0xD9;
    Bytes crc = png;
    crc[png.size() / 2] ^= 0x40;
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    const Case cases[] = {
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(jpeg.size() * 3 / 5)),
         "Premature end of JPEG file"},
        {"headonly.jpg", Bytes(jpeg.begin(), jpeg.begin() + std::ptrdiff_t(scan)),
         "Premature end of JPEG file"},
        {"marker.jpg", marker, "Corrupt JPEG data"},
        {"cut.png", Bytes(png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)), ""},
        {"damaged.png", crc, "IDAT"},
        {"signature.png", Bytes(png.begin(), png.begin() + 8), ""},
        {"short.jpg", Bytes(jpeg.begin(), jpeg.begin() + 3), "shorter than any picture"},
        {"missing.png", Bytes(), "No such file"},
        {"text.png", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         "neither PNG nor JPEG"},
        // A header of the largest size allowed before data that ends at
        // once: refused without filling the picture's 768 MB first.
        {"claiming.png", ClaimingPng(16384, 16384), "cannot hold the 805322752 bytes of rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        ExpectRefused(c.file.empty() ? HostFile(c.name) : Put(c.name, c.file), c.reason);
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 50 * 1024) << "KB more at the peak";
    }
}

TEST_F(Pictures, SeededDamageIsReadOrRefusedNeverOverrun) {
    // Random bytes changed anywhere in a sound file: under the sanitizers
    // the reader either refuses it in one line or gives a whole picture of
    // the size its header states.
    const Bytes samples[] = {EncodeJpeg(Pattern(40, 24, 3), 40, 24, 3, 80),
                             EncodePng(Pattern(40, 24, 3), 40, 24, PNG_FORMAT_RGB)};
    std::mt19937 random(46);
    for (const Bytes& sample : samples) {
        for (int round = 0; round < 100; ++round) {
            Bytes damaged = sample;
            const int changes = 1 + int(random() % 4);
            for (int k = 0; k < changes; ++k) {
                damaged[2 + random() % (damaged.size() - 2)] = uint8_t(random());
            }
            if (round % 5 == 0) {
                damaged.resize(2 + random() % (damaged.size() - 2));
            }
            const std::string path = Put("damaged", damaged);
            vastprint::Picture p;
            std::string error;
            if (vastprint::ReadPicture(path, &p, &error)) {
                ASSERT_GT(p.width, 0);
                ASSERT_EQ(p.bgr.size(), size_t(p.width) * size_t(p.height) * 3);
            } else {
                ASSERT_EQ(error.find('\n'), std::string::npos) << error;
                ASSERT_FALSE(error.empty());
            }
        }
    }
}

TEST_F(Pictures, FailedWritesLeaveNoFile) {
    // A picture with fewer bytes than its size is refused, never read past.
    vastprint::Picture shortPicture = vastprint::MakeTestPicture(30, 20);
    shortPicture.bgr.resize(shortPicture.bgr.size() - 1);
    std::string error;
    EXPECT_FALSE(vastprint::WritePng(shortPicture, HostFile("s.png"), &error));
    EXPECT_NE(error.find("no 30 x 20 pixels"), std::string::npos) << error;
    EXPECT_FALSE(vastprint::WriteJpeg(shortPicture, HostFile("s.jpg"), 90, &error));
    EXPECT_FALSE(std::filesystem::exists(HostFile("s.png")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("s.jpg")));

    // Writes that fail part way (the file-size limit stops them): neither a
    // half file nor the file written beside it stays, and the old picture
    // under that name is kept.
    const vastprint::Picture big = vastprint::MakeTestPicture(300, 200);
    Put("old.jpg", Bytes(100, 7));
    Put("old.png", Bytes(100, 7));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldSignal = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool jpegWritten = vastprint::WriteJpeg(big, HostFile("old.jpg"), 95, &error);
    const std::string jpegError = error;
    const bool pngWritten = vastprint::WritePng(big, HostFile("old.png"), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(jpegWritten);
    EXPECT_NE(jpegError.find("old.jpg"), std::string::npos) << jpegError;
    EXPECT_FALSE(pngWritten);
    EXPECT_EQ(Load(HostFile("old.jpg")), Bytes(100, 7));
    EXPECT_EQ(Load(HostFile("old.png")), Bytes(100, 7));
    EXPECT_FALSE(std::filesystem::exists(HostFile("old.jpg.part")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("old.png.part")));
    // A folder that is not there.
    EXPECT_FALSE(vastprint::WriteJpeg(big, HostFile("none/x.jpg"), 90, &error));
    EXPECT_NE(error.find("none/x.jpg"), std::string::npos) << error;
}

} // namespace
