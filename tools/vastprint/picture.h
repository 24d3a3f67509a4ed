// Pictures for vastprint's documents: PNG (libpng) and JPEG (libjpeg's
// decompressor) read into 24-bit rows, and the built-in test page's picture
// (a smooth colour field with noise) that the build writes as PNG and JPEG.
//
// The readers take outside files: a picture whose header gives more than
// kMaxPicturePixels is refused before anything is allocated for it, a JPEG
// whose data the library only warns about (a truncated file, corrupt data)
// is refused like one it cannot read, and running out of memory is one more
// error. Every refusal is one line naming the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vastprint {

// 2^28 pixels: a 16384 x 16384 picture, well beyond an A3 page at 600 dpi
// (7016 x 9921), and 768 MB as 24-bit rows.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 28;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgr; // rows top first, bytes blue, green, red, no padding
};

// A PNG or JPEG file (told apart by its signature); false with a message.
bool ReadPicture(const std::string& path, Picture* picture, std::string* error);
bool WritePng(const Picture& picture, const std::string& path, std::string* error);
bool WriteJpeg(const Picture& picture, const std::string& path, int quality, std::string* error);
// The test page's picture: smooth colour gradients with a little noise.
Picture MakeTestPicture(int width, int height);

} // namespace vastprint
