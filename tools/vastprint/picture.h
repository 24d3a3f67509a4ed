// Pictures for vastprint's documents: PNG (libpng) and JPEG (libjpeg's
// decompressor) read into 24-bit rows, and the built-in test page's picture
// (a smooth colour field with noise) that the build writes as PNG and JPEG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vastprint {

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
