// ICC source profiles (see CM_Profile.h).
#include "CM_Profile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "CM_Correction.h"
#include "CM_Tetrahedron.h"
#include "SYS_Pool.h"
#include "SYS_TempFile.h"
#include "vast/bytes.h"
#include "vast/saturate.h"

namespace {

constexpr uint32_t Sig(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kAcsp = Sig("acsp");
constexpr uint32_t kRgb = Sig("RGB ");
constexpr uint32_t kXyz = Sig("XYZ ");
constexpr uint32_t kLab = Sig("Lab ");
constexpr uint32_t kMonitor = Sig("mntr");
constexpr uint32_t kScanner = Sig("scnr");
constexpr uint32_t kLut8 = Sig("mft1");
constexpr uint32_t kLut16 = Sig("mft2");

// The tags read, in the order of the context's tag slots.
enum Tag { kRedXyz, kGreenXyz, kBlueXyz, kWhite, kRedTrc, kGreenTrc, kBlueTrc, kA2B0, kTags };
constexpr uint32_t kTagSignatures[kTags] = {Sig("rXYZ"), Sig("gXYZ"), Sig("bXYZ"), Sig("wtpt"),
                                            Sig("rTRC"), Sig("gTRC"), Sig("bTRC"), Sig("A2B0")};

constexpr size_t kHeaderBytes = 132;
constexpr size_t kTagEntryBytes = 12;
constexpr size_t kPathBytes = sizeof(KR_ColorParameter::profilePath1);
constexpr size_t kXyzTagBytes = 20;
constexpr size_t kCurveTagHeader = 12;
constexpr size_t kLutHeader = 48; // type, reserved, channels, grid, pad, matrix
constexpr uint32_t kOutputTableEntries = 4096;

// The reference white of Lab and of the media-white scaling, and the D65
// white the adaptation aims at.
constexpr float kReferenceWhite[3] = {0.9642f, 1.0f, 0.8294f};
constexpr float kD65[3] = {0.9504f, 1.0f, 1.0889f};

// A profile file open for reading, closed on every path.
class ProfileFile {
  public:
    ProfileFile() = default;
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;
    ~ProfileFile() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    int32_t Open(const char* path) {
        const size_t length = path != nullptr ? strnlen(path, kPathBytes) : 0;
        if (length == 0) {
            return CM_PROFILE_CANNOT_OPEN;
        }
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
    int32_t Read(size_t offset, void* out, size_t length) {
        if (!vast::in_bounds(size_, offset, length) ||
            std::fseek(file_, long(offset), SEEK_SET) != 0 ||
            std::fread(out, 1, length, file_) != length) {
            return CM_PROFILE_SHORT;
        }
        return 0;
    }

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
    PoolBuffer(const PoolBuffer&) = delete;
    PoolBuffer& operator=(const PoolBuffer&) = delete;
    ~PoolBuffer() { Release(); }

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

struct Header {
    uint32_t profileClass;
    uint32_t pcs;
};

int32_t CheckHeader(const uint8_t* h, Header* out) {
    if (vast::load_be32(h + 36) != kAcsp) {
        return CM_PROFILE_NOT_ICC;
    }
    if (vast::load_be32(h + 16) != kRgb) {
        return CM_PROFILE_UNUSABLE;
    }
    out->pcs = vast::load_be32(h + 20);
    if (out->pcs != kXyz && out->pcs != kLab) {
        return CM_PROFILE_BAD_PCS;
    }
    out->profileClass = vast::load_be32(h + 12);
    if (out->profileClass != kMonitor && out->profileClass != kScanner) {
        return CM_PROFILE_UNUSABLE;
    }
    return 0;
}

// The entries of an outside table: 16-bit big-endian words, or bytes read as
// value x 256.
struct Entries {
    const uint8_t* data;
    bool wide;
    uint32_t operator[](size_t i) const {
        return wide ? vast::load_be16(data + 2 * i) : uint32_t(data[i]) * 256u;
    }
};

// n entries (n >= 2) resampled to `count` entries by linear interpolation.
void ResampleCurve(Entries e, uint32_t n, uint32_t count, uint16_t* out) {
    out[0] = uint16_t(e[0]);
    out[count - 1] = uint16_t(e[n - 1]);
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const uint64_t p = uint64_t(i) * (n - 1);
        const uint64_t k = p / (count - 1);
        const float t = float(float(p) / float(count - 1) - float(k));
        const float v = float(float(e[k]) / 256.0f * (1.0f - t) + float(e[k + 1]) / 256.0f * t);
        out[i] = vast::saturate_cast<uint16_t>(256.0f * v);
    }
}

// curveType: a count at 8 and 16-bit entries from 12.
int32_t ReadCurveTag(const uint8_t* tag, size_t size, uint16_t* out) {
    if (size < kCurveTagHeader) {
        return CM_PROFILE_UNUSABLE;
    }
    const uint32_t count = vast::load_be32(tag + 8);
    if (count > (size - kCurveTagHeader) / 2) {
        return CM_PROFILE_UNUSABLE;
    }
    const Entries e{tag + kCurveTagHeader, true};
    if (count == 0) {
        for (int i = 0; i < 256; ++i) {
            out[i] = uint16_t(i * 257);
        }
    } else if (count == 1) {
        const double gamma = e[0] / 256.0;
        for (int i = 0; i < 256; ++i) {
            float v = float(std::pow(i / 255.0, gamma));
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            out[i] = vast::saturate_cast<uint16_t>(65535.0f * v);
        }
    } else if (count == 256) {
        for (uint32_t i = 0; i < 256; ++i) {
            out[i] = uint16_t(e[i]);
        }
    } else {
        ResampleCurve(e, count, 256, out);
    }
    return 0;
}

void ReadXyzTag(const uint8_t* tag, float out[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = float(int32_t(vast::load_be32(tag + 8 + 4 * i))) / 65536.0f;
    }
}

// The layout of an A2B0 lut8 or lut16 table, checked against its tag.
struct Lut {
    bool wide;
    uint32_t grid;
    uint32_t inputEntries;
    uint32_t outputEntries;
    Entries inputTables;
    Entries clut;
    Entries outputTables;
};

int32_t ParseLut(const uint8_t* tag, size_t size, Lut* lut) {
    if (size < kLutHeader) {
        return CM_PROFILE_UNUSABLE;
    }
    const uint32_t type = vast::load_be32(tag);
    lut->wide = type == kLut16;
    const uint32_t inputs = tag[8], outputs = tag[9];
    lut->grid = tag[10];
    size_t at = kLutHeader;
    if (lut->wide) {
        if (size < at + 4) {
            return CM_PROFILE_UNUSABLE;
        }
        lut->inputEntries = vast::load_be16(tag + at);
        lut->outputEntries = vast::load_be16(tag + at + 2);
        at += 4;
    } else {
        lut->inputEntries = lut->outputEntries = 256;
    }
    if (inputs != 3 || outputs != 3 || lut->grid < 2 || lut->inputEntries < 2 ||
        lut->outputEntries < 2) {
        return CM_PROFILE_UNUSABLE;
    }
    const size_t width = lut->wide ? 2 : 1;
    const size_t inputBytes = 3 * size_t(lut->inputEntries) * width;
    const size_t clutBytes = size_t(lut->grid) * lut->grid * lut->grid * 3 * width;
    const size_t outputBytes = 3 * size_t(lut->outputEntries) * width;
    if (!vast::in_bounds(size, at, inputBytes + clutBytes + outputBytes)) {
        return CM_PROFILE_UNUSABLE;
    }
    lut->inputTables = {tag + at, lut->wide};
    lut->clut = {tag + at + inputBytes, lut->wide};
    lut->outputTables = {tag + at + inputBytes + clutBytes, lut->wide};
    return 0;
}

// The profile's CLUT at (r, g, b) in 0..1 each, by tetrahedral
// interpolation; each output rounded to an integer.
void ProfileGridPoint(const Lut& lut, const float coordinate[3], uint32_t out[3]) {
    const uint32_t n = lut.grid;
    uint32_t cell[3];
    float fraction[3];
    int32_t stride[3] = {int32_t(n * n * 3), int32_t(n * 3), 3};
    for (int i = 0; i < 3; ++i) {
        const float p = float(float(n - 1) * coordinate[i]);
        cell[i] = vast::saturate_cast<uint32_t>(p);
        if (cell[i] >= n - 1) {
            cell[i] = n - 1;
            stride[i] = 0; // no step beyond the last grid point
        }
        fraction[i] = float(p - float(cell[i]));
    }
    const CM_CornerOffsets corners = CM_MakeCornerOffsets(stride[0], stride[1], stride[2]);
    const size_t base = (size_t(cell[0]) * n + cell[1]) * n * 3 + size_t(cell[2]) * 3;
    const CM_Tetrahedron<float> t = CM_ChooseTetrahedron(fraction[0], fraction[1], fraction[2]);
    const float w[4] = {1.0f - t.high, t.high - t.mid, t.mid - t.low, t.low};
    const size_t at[4] = {base, base + size_t(corners.at[t.corner1]),
                          base + size_t(corners.at[t.corner2]), base + size_t(corners.at[7])};
    for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            sum = sum + w[k] * float(lut.clut[at[k] + c]);
        }
        out[c] = vast::saturate_cast<uint32_t>(sum + 0.5f);
    }
}

// Linear sRGB 0..65535 of an XYZ colour under A.
void ToLinearSRGB(const float a[3][3], const float xyz[3], uint16_t* out) {
    for (int r = 0; r < 3; ++r) {
        float v = a[r][0] * xyz[0];
        v = v + a[r][1] * xyz[1];
        v = v + a[r][2] * xyz[2];
        const int32_t linear = vast::saturate_cast<int32_t>(v * 65535.0f);
        out[r] = uint16_t(linear < 0 ? 0 : (linear > 65535 ? 65535 : linear));
    }
}

int32_t BuildProfileGrid(SYS_OutputMemory* pool, CM_ProfileContext* context, const Lut& lut,
                         uint32_t pcs, const float white[3]) {
    for (uint32_t c = 0; c < 3; ++c) {
        const size_t skip = size_t(c) * lut.inputEntries * (lut.wide ? 2 : 1);
        ResampleCurve({lut.inputTables.data + skip, lut.wide}, lut.inputEntries, 256,
                      context->curves[c]);
    }
    PoolBuffer work(pool);
    if (!work.Allocate(3 * kOutputTableEntries * sizeof(uint16_t))) {
        return CM_PROFILE_UNUSABLE;
    }
    auto* outputTables = reinterpret_cast<uint16_t*>(work.Data());
    for (uint32_t c = 0; c < 3; ++c) {
        const size_t skip = size_t(c) * lut.outputEntries * (lut.wide ? 2 : 1);
        ResampleCurve({lut.outputTables.data + skip, lut.wide}, lut.outputEntries,
                      kOutputTableEntries, outputTables + c * kOutputTableEntries);
    }
    float a[3][3];
    CM_AdaptToSRGB(white, a);
    for (int r = 0; r < 17; ++r) {
        for (int g = 0; g < 17; ++g) {
            for (int b = 0; b < 17; ++b) {
                const float coordinate[3] = {float(r) / 16.0f, float(g) / 16.0f,
                                             float(b) / 16.0f};
                uint32_t v[3];
                ProfileGridPoint(lut, coordinate, v);
                float pcsValue[3];
                for (int c = 0; c < 3; ++c) {
                    const uint32_t index = v[c] / 16 < kOutputTableEntries ? v[c] / 16
                                                                            : kOutputTableEntries - 1;
                    pcsValue[c] = float(outputTables[c * kOutputTableEntries + index]);
                }
                float xyz[3];
                if (pcs == kLab) {
                    CM_LabToXYZ(pcsValue[0] / 652.8f, pcsValue[1] / 256.0f - 128.0f,
                                pcsValue[2] / 256.0f - 128.0f, kReferenceWhite, xyz);
                } else {
                    for (int c = 0; c < 3; ++c) {
                        xyz[c] = pcsValue[c] / 32768.0f;
                    }
                }
                for (int c = 0; c < 3; ++c) {
                    xyz[c] = xyz[c] * white[c] / kReferenceWhite[c];
                }
                ToLinearSRGB(a, xyz, context->grid[289 * r + 17 * g + b]);
            }
        }
    }
    return 0;
}

void BuildProfileMatrix(CM_ProfileContext* context, const float colorants[3][3],
                        const float white[3]) {
    // Columns red, green, blue; rows X, Y, Z; each row scaled to sum to the white.
    float m[3][3];
    for (int row = 0; row < 3; ++row) {
        const float sum = colorants[0][row] + colorants[1][row] + colorants[2][row];
        for (int col = 0; col < 3; ++col) {
            m[row][col] = colorants[col][row] * white[row] / sum;
        }
    }
    float a[3][3], product[3][3];
    CM_AdaptToSRGB(white, a);
    CM_MatrixMultiply(a, m, product);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            context->matrix[r][c] = vast::saturate_cast<int32_t>(65536.0f * product[r][c]);
        }
    }
}

} // namespace

void CM_MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]) {
    float result[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            float sum = a[i][0] * b[0][j];
            sum = sum + a[i][1] * b[1][j];
            sum = sum + a[i][2] * b[2][j];
            result[i][j] = sum;
        }
    }
    std::memcpy(out, result, sizeof(result));
}

int32_t CM_MatrixInverse(const float m[3][3], float out[3][3]) {
    const float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0f) {
        return -1;
    }
    out[0][0] = c00 / det;
    out[1][0] = c01 / det;
    out[2][0] = c02 / det;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    return 0;
}

void CM_AdaptToSRGB(const float white[3], float out[3][3]) {
    // Cone primaries as chromaticities: columns the three primaries.
    constexpr float x[3] = {0.7465f, -5.9428f, 0.1748f};
    constexpr float y[3] = {0.2535f, 6.914f, 0.0044f};
    float p[3][3];
    for (int j = 0; j < 3; ++j) {
        p[0][j] = x[j];
        p[1][j] = y[j];
        p[2][j] = 1.0f - x[j] - y[j];
    }
    float q[3][3] = {};
    CM_MatrixInverse(p, q);
    const float sourceSum = white[0] + white[1] + white[2];
    const float xs = white[0] / sourceSum, ys = white[1] / sourceSum;
    const float targetSum = kD65[0] + kD65[1] + kD65[2];
    const float xd = kD65[0] / targetSum, yd = kD65[1] / targetSum;
    const float source[3] = {xs, ys, 1.0f - xs - ys};
    const float target[3] = {xd, yd, 1.0f - xd - yd};
    for (int k = 0; k < 3; ++k) {
        const float to = (q[k][0] * target[0] + q[k][1] * target[1] + q[k][2] * target[2]) / yd;
        const float from = (q[k][0] * source[0] + q[k][1] * source[1] + q[k][2] * source[2]) / ys;
        const float ratio = to / from;
        for (int j = 0; j < 3; ++j) {
            q[k][j] = q[k][j] * ratio;
        }
    }
    float adaptation[3][3];
    CM_MatrixMultiply(p, q, adaptation);
    CM_MatrixMultiply(CM_XYZ_TO_SRGB, adaptation, out);
}

void CM_LabToXYZ(float L, float a, float b, const float white[3], float xyz[3]) {
    float ty = (L + 16.0f) / 116.0f;
    float y;
    if (L < 8.0f) {
        y = L / 903.29f;
        ty = float(7.787f * y + 16.0f / 116.0f);
    } else {
        y = ty * ty * ty;
    }
    const float tx = float(ty + a / 500.0f);
    const float tz = float(ty - b / 200.0f);
    auto f = [](float t) {
        return t > 0.206893f ? t * t * t : (t - 16.0f / 116.0f) / 7.787f;
    };
    xyz[0] = white[0] * f(tx);
    xyz[1] = white[1] * y;
    xyz[2] = white[2] * f(tz);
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
    uint8_t header[kHeaderBytes];
    r = file.Read(0, header, kHeaderBytes);
    Header h{};
    if (r == 0) {
        r = CheckHeader(header, &h);
    }
    const int32_t closed = file.Close();
    return r != 0 ? r : closed;
}

int32_t CM_ReadProfile(SYS_OutputMemory* pool, CM_ProfileContext* context) {
    if (context == nullptr) {
        return CM_PROFILE_NO_CONTEXT;
    }
    context->mode = CM_PROFILE_NONE;
    ProfileFile file;
    int32_t r = file.Open(context->path);
    if (r != 0) {
        return r;
    }
    auto read = [&]() -> int32_t {
        uint8_t header[kHeaderBytes];
        Header h{};
        int32_t result = file.Read(0, header, kHeaderBytes);
        if (result == 0) {
            result = CheckHeader(header, &h);
        }
        if (result != 0) {
            return result;
        }
        if (h.profileClass == kMonitor && h.pcs != kXyz) {
            return CM_PROFILE_UNUSABLE;
        }
        const uint32_t count = vast::load_be32(header + 128);
        if (!vast::in_bounds(file.Size(), kHeaderBytes, size_t(count) * kTagEntryBytes)) {
            return CM_PROFILE_SHORT;
        }
        PoolBuffer table(pool);
        if (count > 0) {
            if (!table.Allocate(size_t(count) * kTagEntryBytes)) {
                return CM_PROFILE_NO_MEMORY;
            }
            if ((result = file.Read(kHeaderBytes, table.Data(), table.Size())) != 0) {
                return result;
            }
        }
        bool found[kTags] = {};
        float xyz[4][3] = {}; // red, green, blue colorants, white
        PoolBuffer lutTag(pool);
        Lut lut{};
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = table.Data() + size_t(i) * kTagEntryBytes;
            const uint32_t signature = vast::load_be32(entry);
            int tag = 0;
            while (tag < kTags && kTagSignatures[tag] != signature) {
                ++tag;
            }
            if (tag == kTags) {
                continue;
            }
            const uint32_t offset = vast::load_be32(entry + 4);
            const uint32_t size = vast::load_be32(entry + 8);
            if (!vast::in_bounds(file.Size(), offset, size)) {
                return CM_PROFILE_SHORT;
            }
            const size_t least = tag <= kWhite ? kXyzTagBytes : tag == kA2B0 ? 8 : kCurveTagHeader;
            if (size < least) {
                return CM_PROFILE_UNUSABLE;
            }
            PoolBuffer buffer(pool);
            if (!buffer.Allocate(size)) {
                return CM_PROFILE_NO_MEMORY;
            }
            if ((result = file.Read(offset, buffer.Data(), size)) != 0) {
                return result;
            }
            const uint8_t* data = buffer.Data();
            if (tag <= kWhite) {
                ReadXyzTag(data, xyz[tag]);
            } else if (tag < kA2B0) {
                if ((result = ReadCurveTag(data, size, context->curves[tag - kRedTrc])) != 0) {
                    return result;
                }
            } else {
                const uint32_t type = vast::load_be32(data);
                if (type != kLut8 && type != kLut16) {
                    continue; // another lut type is not read
                }
                // The later of two A2B0 tags wins; its layout is checked when
                // the grid is built from it.
                lutTag.Release();
                if (!lutTag.Allocate(size)) {
                    return CM_PROFILE_NO_MEMORY;
                }
                std::memcpy(lutTag.Data(), data, size);
            }
            found[tag] = true;
        }
        if (found[kA2B0] && found[kWhite] && h.profileClass == kScanner) {
            if (ParseLut(lutTag.Data(), lutTag.Size(), &lut) != 0 ||
                BuildProfileGrid(pool, context, lut, h.pcs, xyz[kWhite]) != 0) {
                return CM_PROFILE_UNUSABLE;
            }
            context->mode = CM_PROFILE_GRID;
            return 0;
        }
        for (int tag = 0; tag < kA2B0; ++tag) {
            if (!found[tag]) {
                return CM_PROFILE_UNUSABLE;
            }
        }
        BuildProfileMatrix(context, xyz, xyz[kWhite]);
        context->mode = CM_PROFILE_MATRIX;
        return 0;
    };
    r = read();
    const int32_t closed = file.Close();
    return r != 0 ? r : closed;
}

int32_t CM_LoadProfiles(CM_ColorParameter* object) {
    KR_ColorParameter& block = object->block;
    const char* paths[2] = {block.profilePath1, block.profilePath2};
    const uint32_t bits[2] = {CM_CLASS_PROFILE1, CM_CLASS_PROFILE2};
    for (int k = 0; k < 2; ++k) {
        const bool named = paths[k][0] != '\0';
        CM_ProfileContext*& context = object->profiles[k];
        int32_t r = 0;
        if (context == nullptr && named) {
            context = static_cast<CM_ProfileContext*>(
                SYS_OutputAlloc(object->pool, sizeof(CM_ProfileContext)));
            if (context != nullptr) {
                std::memset(context, 0, sizeof(CM_ProfileContext));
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
    const uint32_t vr = context->curves[0][colour[2]];
    const uint32_t vg = context->curves[1][colour[1]];
    const uint32_t vb = context->curves[2][colour[0]];
    int64_t out[3];
    if (context->mode == CM_PROFILE_MATRIX) {
        for (int row = 0; row < 3; ++row) {
            out[row] = CM_FixedRow(context->matrix[row], vr, vg, vb) >> 18;
        }
    } else {
        static constexpr CM_CornerOffsets kCorners = CM_MakeCornerOffsets(289, 17, 1);
        const uint16_t* base = context->grid[289 * (vr >> 12) + 17 * (vg >> 12) + (vb >> 12)];
        const CM_Tetrahedron<int64_t> t =
            CM_ChooseTetrahedron<int64_t>(vr & 0xFFF, vg & 0xFFF, vb & 0xFFF);
        const int64_t w[4] = {4096 - t.high, t.high - t.mid, t.mid - t.low, t.low};
        const uint16_t* corner[4] = {base, base + 3 * kCorners.at[t.corner1],
                                     base + 3 * kCorners.at[t.corner2], base + 3 * kCorners.at[7]};
        for (int c = 0; c < 3; ++c) {
            out[c] = (w[0] * corner[0][c] + w[1] * corner[1][c] + w[2] * corner[2][c] +
                      w[3] * corner[3][c]) >>
                     16;
        }
    }
    const uint8_t* srgb = CM_SRGBEncodingTable();
    colour[0] = srgb[CM_Clamp(out[2], 4095)];
    colour[1] = srgb[CM_Clamp(out[1], 4095)];
    colour[2] = srgb[CM_Clamp(out[0], 4095)];
}
