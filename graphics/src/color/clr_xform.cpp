// Colour transforms of text, graphics and image pixels into sRGB: ICC
// source profiles read with the run-time library's unbuffered file
// functions, the three standard colour spaces, and the integer conversion of
// 24-bit pixels. The profile reader and its set-up arithmetic are shared
// with the drawing engine (vast/icc.h); the file, the memory and the result
// codes are this library's.
#include <cstdio>
#include <cstring>

#include "graphics/color/clr.h"
#include "vast/icc.h"

namespace {

using vast::icc::Fault;

// Reads exactly `count` bytes, whatever the size of each _read: false on
// an error or an early end.
bool clr_ReadFully(int fd, void* out, size_t count) {
    auto* p = static_cast<BYTE*>(out);
    while (count > 0) {
        // _read reports the number of bytes as an int, so a request is capped at 1 GiB to keep the
        // answer positive. The loop then collects the rest.
        const unsigned chunk = count > 0x40000000u ? 0x40000000u : unsigned(count);
        const int got = _read(fd, p, chunk);
        // 0 is the end of the file and -1 an error; both mean that the promised bytes are not
        // there. A count of 0 succeeds without a read.
        if (got <= 0) {
            return false;
        }
        p += got;
        count -= size_t(got);
    }
    return true;
}

// GMEM_FIXED makes the returned handle the address itself, so no lock call is needed. Size 0 asks
// for one byte, so null means nothing but a lack of memory.
void* clr_AllocLocked(size_t size) {
    return GlobalAlloc(GMEM_FIXED, size ? size : 1);
}

void clr_FreeLocked(void* block) {
    if (block) {
        GlobalFree(block);
    }
}

// The profile file, closed by its owner.
class ProfileFile {
  public:
    // Borrows the descriptor and measures the file by seeking to its end. An empty file has a
    // known size of 0; a failed seek also gives 0 but leaves SizeKnown false.
    explicit ProfileFile(int fd) : fd_(fd) {
        const LONG end = _lseek(fd_, 0, SEEK_END);
        size_ = end < 0 ? 0 : size_t(end);
        sizeKnown_ = end >= 0;
    }
    bool SizeKnown() const { return sizeKnown_; }
    size_t Size() const { return size_; }
    // The range is checked before the file is touched, and the offset must fit the signed 32-bit
    // argument of _lseek. Each read seeks for itself, since the constructor leaves the position at
    // the end.
    bool Read(size_t offset, void* out, size_t length) {
        return vast::in_bounds(size_, offset, length) && offset <= 0x7FFFFFFF &&
               _lseek(fd_, LONG(offset), SEEK_SET) == LONG(offset) &&
               clr_ReadFully(fd_, out, length);
    }

  private:
    int fd_;
    size_t size_ = 0;
    bool sizeKnown_ = false;
};

// A block of the global heap, freed with its owner.
class HeapBuffer {
  public:
    HeapBuffer() = default;
    // A copy would free the same block twice. With copying deleted there is no move either, so
    // clr_ReadProfile's factory can return a buffer only as a fresh temporary built in place.
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    ~HeapBuffer() { Release(); }
    // Frees the old block first, so earlier contents are lost even when the new allocation fails.
    // A request for 0 bytes succeeds with Size() 0.
    bool Allocate(size_t size) {
        Release();
        data_ = static_cast<uint8_t*>(clr_AllocLocked(size));
        size_ = data_ ? size : 0;
        return data_ != nullptr;
    }
    void Release() {
        clr_FreeLocked(data_);
        data_ = nullptr;
        size_ = 0;
    }
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Folds the shared reader's faults into this library's codes. Codes -1, -2 and -4 are not used
// here: clr_ReadProfile gives them for a null transform, a file it cannot open and a failed close.
int Code(Fault f) {
    switch (f) {
    case Fault::None:
        return 0;
    case Fault::Short:
    case Fault::BadTag: // a tag that cannot hold what it claims cannot be read
        return -3;
    case Fault::NotIcc:
        return -5;
    case Fault::NotRgb:
    case Fault::BadClass:
    case Fault::MonitorLab:
        return -6;
    case Fault::BadPcs:
    case Fault::MissingTags:
        return -7;
    case Fault::NoMemory:
    case Fault::BadLut:
    case Fault::NoGridMemory:
        return -8;
    }
    return -8;
}

// The code is ten times the gamma, so 22 selects the curve for 2.2. An unknown code such as 30
// gives null. The curves are built once, on the first call, and the returned pointer stays valid.
const WORD* GammaCurve(int code) {
    struct Curves {
        WORD c[5][256];
        Curves() {
            const double gammas[5] = {1.0, 1.4, 1.8, 2.2, 2.6};
            for (int i = 0; i < 5; ++i) {
                vast::icc::MakeGammaCurve(gammas[i], c[i]);
            }
        }
    };
    static const Curves curves;
    switch (code) {
    case 10:
        return curves.c[0];
    case 14:
        return curves.c[1];
    case 18:
        return curves.c[2];
    case 22:
        return curves.c[3];
    case 26:
        return curves.c[4];
    default:
        return nullptr;
    }
}

// The lut field must be null or a block from clr_AllocLocked, so a new COLORXFORM has to be zeroed
// first. Curves and matrix keep old values, which clr_ApplyXform ignores while the mode is
// CLR_XFORM_NONE.
void ResetXform(COLORXFORM* x) {
    clr_FreeLocked(x->lut);
    x->lut = nullptr;
    x->mode = CLR_XFORM_NONE;
    x->whiteCubeOn = 0;
}

} // namespace

// Clears the transform before anything can fail, so after an error it holds no part of an earlier
// or half-read profile and clr_ApplyXform merely copies.
int clr_ReadProfile(COLORXFORM* x, LPCSTR path) {
    if (!x) {
        return -1;
    }
    ResetXform(x);
    if (!path) {
        return -2;
    }
    const int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        return -2;
    }
    // Stands when the size of the file cannot be found out.
    int result = -3;
    {
        ProfileFile file(fd);
        if (file.SizeKnown()) {
            vast::icc::Target target{x->curves, x->matrix, CLR_XFORM_NONE};
            // The reader gets its scratch buffers from the first callback and the grid from the
            // second. The grid is stored in x->lut at once, so the clean-up below finds it
            // whatever the reader returns.
            const Fault f = vast::icc::ReadProfile(
                file, [] { return HeapBuffer(); },
                [x]() -> uint16_t(*)[3] {
                    x->lut = static_cast<WORD(*)[3]>(clr_AllocLocked(CLR_LUT_BYTES));
                    return x->lut;
                },
                &target);
            result = Code(f);
            if (result == 0) {
                x->mode = target.mode;
            }
        }
    }
    // A failed close counts only if nothing failed earlier, so the first cause is the one
    // reported.
    if (_close(fd) != 0 && result == 0) {
        result = -4;
    }
    if (result != 0) {
        ResetXform(x);
    } else if (x->mode != CLR_XFORM_LUT) {
        // A grid may have been allocated although the profile ended up in another mode; it would
        // be dead memory until the release.
        clr_FreeLocked(x->lut);
        x->lut = nullptr;
    }
    return result;
}

int clr_SetupStandardSpace(COLORXFORM* x, int temperature, int gammaCode) {
    if (!x) {
        return -1;
    }
    ResetXform(x);
    const float(*primaries)[3] = temperature == 5000   ? vast::icc::kPrimaries5000
                                 : temperature == 6500 ? vast::icc::kPrimaries6500
                                 : temperature == 9300 ? vast::icc::kPrimaries9300
                                                       : nullptr;
    // Both lookups are tested together, after the reset: an unknown temperature or gamma gives -1
    // and leaves an empty transform.
    const WORD* curve = GammaCurve(gammaCode);
    if (!primaries || !curve) {
        return -1;
    }
    for (auto& c : x->curves) {
        std::memcpy(c, curve, sizeof c);
    }
    float m[3][3];
    // The primaries lead from the source space to XYZ and the other matrix from XYZ to sRGB, so
    // one product does both per pixel. It is stored in 16.16, where 1.0 is 65536.
    vast::icc::MatrixMultiply(vast::icc::kXyzToSrgb, primaries, m);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            x->matrix[r][c] = vast::saturate_cast<LONG>(m[r][c] * 65536.0f);
        }
    }
    // The warm and cold spaces keep white white through the cube; 6500 K
    // follows the matrix up to white.
    if (temperature != 6500) {
        vast::icc::MakeWhiteCube(&x->matrix[0][0], 3, &x->whiteCube[0][0]);
        x->whiteCubeOn = 1;
    }
    x->mode = CLR_XFORM_MATRIX;
    return 0;
}

int clr_ReleaseXform(COLORXFORM* x) {
    if (!x) {
        return -1;
    }
    ResetXform(x);
    return 0;
}

void clr_ApplyXform(const COLORXFORM* x, const BYTE* src, BYTE* dst, DWORD count) {
    if (!src || !dst) {
        return;
    }
    // Nothing to apply, or a grid mode without its grid: the pixels are copied, so dst is filled
    // in these cases too.
    if (!x || x->mode == CLR_XFORM_NONE || (x->mode == CLR_XFORM_LUT && !x->lut)) {
        if (src != dst) {
            std::memmove(dst, src, size_t(count) * 3);
        }
        return;
    }
    const uint8_t* srgb = vast::icc::SrgbEncodingTable();
    const bool lut = x->mode == CLR_XFORM_LUT;
    const bool cube = !lut && x->whiteCubeOn == 1;
    for (DWORD i = 0; i < count; ++i, src += 3, dst += 3) {
        // Pixels are stored blue, green, red, while curves and results count from red. That is why
        // index 0 goes with src[2] here and out[0] with dst[2] below. All three bytes are read
        // before one is written, so the conversion may run in place.
        const uint32_t vr = x->curves[0][src[2]];
        const uint32_t vg = x->curves[1][src[1]];
        const uint32_t vb = x->curves[2][src[0]];
        int64_t out[3];
        if (lut) {
            vast::icc::GridLookup(x->lut, vr, vg, vb, out);
        } else if (cube && vr > 0xEFFF && vg > 0xEFFF && vb > 0xEFFF) {
            vast::icc::WhiteCubeLookup(&x->whiteCube[0][0], vr, vg, vb, out);
        } else {
            for (int row = 0; row < 3; ++row) {
                out[row] = vast::icc::FixedRow(x->matrix[row], vr, vg, vb) >> 18;
            }
        }
        // The results can leave the table's range, so they are clamped to 4095 before they serve
        // as an index.
        dst[0] = srgb[vast::icc::Clamp(out[2], 4095)];
        dst[1] = srgb[vast::icc::Clamp(out[1], 4095)];
        dst[2] = srgb[vast::icc::Clamp(out[0], 4095)];
    }
}
