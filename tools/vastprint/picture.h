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
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace vastprint {

// 2^28 pixels: a 16384 x 16384 picture, well beyond an A3 page at 600 dpi
// (7016 x 9921), and 768 MB as 24-bit rows.
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 28;

// An allocator whose new elements are left as they come: a picture's rows
// are written by its decoder, so they are not zero-filled first (the memory
// of rows a damaged file never reaches is never touched).
template <class T> struct UnfilledAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = UnfilledAllocator<U>;
    };
    UnfilledAllocator() = default;
    template <class U> UnfilledAllocator(const UnfilledAllocator<U>&) {}
    template <class U> void construct(U* p) { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

struct Picture {
    int width = 0;
    int height = 0;
    // Rows top first, bytes blue, green, red, no padding.
    std::vector<uint8_t, UnfilledAllocator<uint8_t>> bgr;
};

// A PNG or JPEG file (told apart by its signature); false with a message.
bool ReadPicture(const std::string& path, Picture* picture, std::string* error);
bool WritePng(const Picture& picture, const std::string& path, std::string* error);
bool WriteJpeg(const Picture& picture, const std::string& path, int quality, std::string* error);
// The test page's picture: smooth colour gradients with a little noise.
Picture MakeTestPicture(int width, int height);

} // namespace vastprint
