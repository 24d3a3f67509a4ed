// ICC source profiles (see CM_Profile.h). The reader itself is shared with
// the graphics library (vast/icc.h); here are the file and memory it works
// with and the engine's result codes.
#include "CM_Profile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "SYS_Pool.h"
#include "SYS_TempFile.h"
#include "vast/bytes.h"
#include "vast/icc.h"

namespace {

// Open searches at most this many bytes for the terminating zero, whichever of the two profile
// paths it is given.
constexpr size_t kPathBytes = sizeof(KR_ColorParameter::profilePath1);

// A profile file open for reading, closed on every path.
class ProfileFile {
  public:
    ProfileFile() = default;
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;
    // Covers the early returns taken after a successful fopen. Close sets file_ to null, so the
    // stream is not closed a second time here.
    ~ProfileFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // Measures the file by seeking to its end, and Read later checks against that size. The
    // position is left at the end, which is why Read seeks before every fread. A null or empty
    // path counts as a file that cannot be opened.
    int32_t Open(const char* path) {
        const size_t length = path != nullptr ? strnlen(path, kPathBytes) : 0;
        if (length == 0) {
            return CM_PROFILE_CANNOT_OPEN;
        }
        // The copy adds a terminator that a path filling its whole field would lack.
        const std::string name(path, length);
        file_ = std::fopen(SYS_HostPath(name.c_str()).c_str(), "rb");
        if (file_ == nullptr) {
            return CM_PROFILE_CANNOT_OPEN;
        }
        if (std::fseek(file_, 0, SEEK_END) != 0) {
            return CM_PROFILE_SHORT;
        }
        const long size = std::ftell(file_);
        if (size < 0) {
            return CM_PROFILE_SHORT;
        }
        size_ = size_t(size);
        return 0;
    }

    size_t Size() const { return size_; }

    // Exactly `length` bytes from `offset`, which must lie inside the file.
    bool Read(size_t offset, void* out, size_t length) {
        // The bounds test comes first, so a request past the end fails before the file is touched:
        // 132 header bytes from a 100-byte file give false. A failed seek or a short fread gives
        // the same false.
        return vast::in_bounds(size_, offset, length) &&
               std::fseek(file_, long(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, length, file_) == length;
    }

    // Needs a successful Open before it, since fclose must not be given null. file_ is cleared
    // first because fclose ends the stream even when it reports an error, and the destructor must
    // not close it again.
    int32_t Close() {
        FILE* f = file_;
        file_ = nullptr;
        return std::fclose(f) == 0 ? 0 : CM_PROFILE_CLOSE_FAILED;
    }

  private:
    FILE* file_ = nullptr;
    size_t size_ = 0;
};

// A block of output memory, returned to its pool on every path.
class PoolBuffer {
  public:
    explicit PoolBuffer(SYS_OutputMemory* pool) : pool_(pool) {}
    // A copy would free the same block twice. Deleting the copy also leaves the class without a
    // move, so the factory lambda in CM_ReadProfile has to return a fresh temporary, which C++17
    // builds in place.
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;
    ~PoolBuffer() { Release(); }

    // Any block already held goes back first, so its contents are lost even if the new allocation
    // fails; the buffer is then empty with size 0.
    bool Allocate(size_t size) {
        Release();
        data_ = static_cast<uint8_t*>(SYS_OutputAlloc(pool_, size));
        size_ = data_ != nullptr ? size : 0;
        return data_ != nullptr;
    }
    void Release() {
        if (data_ != nullptr) {
            SYS_OutputFree(pool_, data_);
        }
        data_ = nullptr;
        size_ = 0;
    }
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

  private:
    SYS_OutputMemory* pool_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Several reader faults share one engine code, and a Fault value added later falls into
// CM_PROFILE_UNUSABLE unless it gets its own case.
int32_t Code(vast::icc::Fault f) {
    using vast::icc::Fault;
    switch (f) {
    case Fault::None:
        return 0;
    case Fault::Short:
        return CM_PROFILE_SHORT;
    case Fault::NotIcc:
        return CM_PROFILE_NOT_ICC;
    case Fault::BadPcs:
        return CM_PROFILE_BAD_PCS;
    case Fault::NoMemory:
        return CM_PROFILE_NO_MEMORY;
    default: // space, class, Lab monitor, malformed tags, missing tags, no grid
        return CM_PROFILE_UNUSABLE;
    }
}

} // namespace

// This wrapper and those below it hold no arithmetic of their own; a change to the shared routines
// also reaches the graphics library.
void CM_MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    vast::icc::MatrixMultiply(a, b, out);
}

int32_t CM_MatrixInverse(const float m[3][3], float out[3][3]) {
    return vast::icc::MatrixInverse(m, out);
}

void CM_AdaptToSRGB(const float white[3], float out[3][3]) {
    vast::icc::AdaptToSrgb(white, out);
}

void CM_LabToXYZ(float L, float a, float b, const float white[3], float xyz[3]) {
    vast::icc::LabToXyz(L, a, b, white, xyz);
}

bool CM_ReadCurveTag(const uint8_t* tag, size_t size, uint16_t out[256]) {
    return vast::icc::ReadCurveTag(tag, size, out);
}

void CM_ResampleCurve(const uint8_t* entries, bool wide, uint32_t n, uint32_t count,
                      uint16_t* out) {
    vast::icc::ResampleCurve({entries, wide}, n, count, out);
}

void CM_ProfileGridPoint(const vast::icc::Lut& lut, const float coordinate[3], uint32_t out[3]) {
    vast::icc::ProfileGridPoint(lut, coordinate, out);
}

void CM_BuildProfileGrid(const vast::icc::Lut& lut, uint32_t pcs, const float white[3],
                         uint16_t curves[3][256], uint16_t (*grid)[3], uint16_t* work) {
    vast::icc::BuildGrid(lut, pcs, white, curves, grid, work);
}

void CM_BuildProfileMatrix(const float colorants[3][3], const float white[3],
                           int32_t matrix[3][3]) {
    vast::icc::BuildMatrix(colorants, white, matrix);
}

int32_t CM_CheckProfileHeader(const CM_ProfileContext* context) {
    if (context == nullptr) {
        return CM_PROFILE_NO_CONTEXT;
    }
    ProfileFile file;
    int32_t r = file.Open(context->path);
    if (r != 0) {
        return r;
    }
    uint8_t header[vast::icc::kHeaderBytes];
    // CheckHeader needs somewhere to put the parsed fields; only its verdict is used here.
    vast::icc::Header h{};
    r = file.Read(0, header, sizeof header) ? Code(vast::icc::CheckHeader(header, &h))
                                            : CM_PROFILE_SHORT;
    const int32_t closed = file.Close();
    // An earlier fault outranks a failed close.
    return r != 0 ? r : closed;
}

int32_t CM_ReadProfile(SYS_OutputMemory* pool, CM_ProfileContext* context) {
    if (context == nullptr) {
        return CM_PROFILE_NO_CONTEXT;
    }
    // Reset before opening, so a file that cannot be opened does not leave the previous profile in
    // force.
    context->mode = CM_PROFILE_NONE;
    ProfileFile file;
    int32_t r = file.Open(context->path);
    if (r != 0) {
        return r;
    }
    // The reader works on the context's own curves and matrix, while the mode goes to the target
    // and is copied over only once the read has succeeded.
    vast::icc::Target target{context->curves, context->matrix, CM_PROFILE_NONE};
    // The first callback supplies work buffers that return to the pool by themselves; the second
    // hands out the context's own grid, so the grid needs no allocation.
    r = Code(vast::icc::ReadProfile(
        file, [pool] { return PoolBuffer(pool); }, [context] { return context->grid; }, &target));
    context->mode = r == 0 ? target.mode : CM_PROFILE_NONE;
    const int32_t closed = file.Close();
    return r != 0 ? r : closed;
}

// Returns 0 even when a profile fails; the failure shows only in the cleared class bits. Bits are
// never set here, so the class words must be filled in before the call. One profile's failure does
// not stop the other from being tried.
int32_t CM_LoadProfiles(CM_ColorParameter* object) {
    KR_ColorParameter& block = object->block;
    const char* paths[2] = {block.profilePath1, block.profilePath2};
    const uint32_t bits[2] = {CM_CLASS_PROFILE1, CM_CLASS_PROFILE2};
    for (int k = 0; k < 2; ++k) {
        const bool named = paths[k][0] != '\0';
        // A reference, so that a new context is stored in the object and found again by the next
        // load.
        CM_ProfileContext*& context = object->profiles[k];
        int32_t r = 0;
        if (context == nullptr && named) {
            context = static_cast<CM_ProfileContext*>(
                SYS_OutputAlloc(object->pool, sizeof(CM_ProfileContext)));
            if (context != nullptr) {
                std::memset(context, 0, sizeof(CM_ProfileContext));
                // Zeroed memory would read as CM_PROFILE_MATRIX, which is 0, and an all-zero
                // matrix would turn every colour black.
                context->mode = CM_PROFILE_NONE;
                context->path = paths[k];
            } else {
                r = CM_PROFILE_NO_MEMORY;
            }
        }
        if (context != nullptr) {
            context->path = paths[k];
            if (named) {
                r = CM_CheckProfileHeader(context);
                if (r == 0) {
                    r = CM_ReadProfile(object->pool, context);
                }
            } else {
                // No profile named now: what an earlier path gave no longer applies.
                context->mode = CM_PROFILE_NONE;
            }
        }
        // An unnamed profile leaves r at 0 and keeps its bits; CM_ApplyProfile then passes colours
        // through because the context is null or its mode is none.
        if (r != 0) {
            for (uint32_t& word : block.classWords) {
                word &= ~bits[k];
            }
        }
    }
    return 0;
}

void CM_ApplyProfile(const CM_ProfileContext* context, uint8_t* colour) {
    if (context == nullptr || context->mode == CM_PROFILE_NONE) {
        return;
    }
    // Curves run red, green, blue but the bytes run blue, green, red, hence the crossed indices.
    const uint32_t vr = context->curves[0][colour[2]];
    const uint32_t vg = context->curves[1][colour[1]];
    const uint32_t vb = context->curves[2][colour[0]];
    int64_t out[3];
    if (context->mode == CM_PROFILE_MATRIX) {
        for (int row = 0; row < 3; ++row) {
            // FixedRow drops 2 of the 16 fraction bits; the shift removes the other 14 and reduces
            // 16-bit values to 12-bit table indices. With a coefficient of 1.0, 16384 x 65535 >>
            // 18 gives 4095.
            out[row] = vast::icc::FixedRow(context->matrix[row], vr, vg, vb) >> 18;
        }
    } else {
        vast::icc::GridLookup(context->grid, vr, vg, vb, out);
    }
    const uint8_t* srgb = vast::icc::SrgbEncodingTable();
    // Colours outside the sRGB gamut can come out negative or above 4095, and the clamp keeps the
    // index within the table's 4,096 entries.
    colour[0] = srgb[vast::icc::Clamp(out[2], 4095)];
    colour[1] = srgb[vast::icc::Clamp(out[1], 4095)];
    colour[2] = srgb[vast::icc::Clamp(out[0], 4095)];
}
