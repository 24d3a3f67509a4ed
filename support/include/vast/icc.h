// RGB source profiles (ICC version 2 monitor and scanner profiles) turned
// into what converts a colour to sRGB: three 256-entry curves into linear
// 16-bit values, then a 3 x 3 16.16 matrix (matrix/TRC profiles) or a
// 17 x 17 x 17 grid of linear sRGB values (scanner profiles with an A2B0
// lut8 or lut16 table), and the sRGB encoding of a 12-bit linear value.
//
// The drawing engine's colour matching and the graphics library's colour
// transforms run this one reader; each brings its own file access and
// memory and turns the faults below into its own result codes. The
// set-up's floating-point steps are single precision with every partial sum
// rounded to single, so both give the same curves, matrices and grids.
//
// Profiles are outside data: every count, offset and size is checked
// against the file and the tag before it is read.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vast/bytes.h"
#include "vast/saturate.h"

namespace vast::icc {

constexpr uint32_t Sig(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

inline constexpr uint32_t kAcsp = Sig("acsp");
inline constexpr uint32_t kRgb = Sig("RGB ");
inline constexpr uint32_t kXyz = Sig("XYZ ");
inline constexpr uint32_t kLab = Sig("Lab ");
inline constexpr uint32_t kMonitor = Sig("mntr");
inline constexpr uint32_t kScanner = Sig("scnr");
inline constexpr uint32_t kLut8 = Sig("mft1");
inline constexpr uint32_t kLut16 = Sig("mft2");

inline constexpr size_t kHeaderBytes = 132; // the 128-byte header and the tag count
inline constexpr size_t kTagEntryBytes = 12;
inline constexpr int kGridSide = 17;
inline constexpr size_t kGridEntries = size_t(kGridSide) * kGridSide * kGridSide;
inline constexpr uint32_t kOutputTableEntries = 4096;

// The modes of a converted profile.
inline constexpr int32_t kModeNone = -1;
inline constexpr int32_t kModeMatrix = 0;
inline constexpr int32_t kModeGrid = 1;

// Why a profile was refused; each reader maps these to its own codes.
enum class Fault {
    None,
    Short,        // the header, tag table or a tag lies past the file, or a read or seek failed
    NotIcc,       // no "acsp"
    NotRgb,       // data colour space other than "RGB "
    BadPcs,       // connection space neither "XYZ " nor "Lab "
    BadClass,     // class neither "mntr" nor "scnr"
    MonitorLab,   // a "mntr" profile with a Lab connection space
    BadTag,       // a tag shorter than its fields, or a curve count past its tag
    MissingTags,  // neither the grid nor the matrix has what it needs
    NoMemory,     // the tag table or a tag could not be allocated
    BadLut,       // the A2B0 layout does not fit its tag (channels, grid, entry counts)
    NoGridMemory, // no memory for the grid or its work tables
};

// --- Tetrahedral interpolation in one cell of a 3-D grid ------------------
//
// The cell is split into six tetrahedra by the order of the three fractions;
// the walk goes from the cell's low corner along the axes in the order of
// decreasing fraction to the high corner. The axes are named by their place
// in the comparison order: the first, the second and the third. At equal
// fractions neighbouring tetrahedra give the same sum; the rows below fix
// which branch is taken, in the order they are tested.

// Corner masks: bit 0 steps along the first axis, bit 1 the second, bit 2
// the third. Corners are 0, mask1, mask1 | mask2 and 7.
inline constexpr uint8_t kTetraFirst = 1;
inline constexpr uint8_t kTetraSecond = 2;
inline constexpr uint8_t kTetraThird = 4;

template <typename T> struct Tetrahedron {
    int row;          // 0..5, the row of the choice table
    uint8_t corner1;  // one step along the largest fraction's axis
    uint8_t corner2;  // corner1 and a step along the middle fraction's axis
    T high, mid, low; // the fractions, largest first
};

// f1, f2, f3: the fractions along the first, second and third axis.
//   row 0: f1 >= f2 >= f3            row 3: f2 > f1, f3 >= f2
//   row 1: f1 >= f2, f3 > f2, f3 > f1 row 4: f2 > f1, f2 > f3, f1 > f3
//   row 2: f1 >= f2, f3 > f2, f1 >= f3 row 5: f2 > f1, f2 > f3, f3 >= f1
template <typename T> constexpr Tetrahedron<T> ChooseTetrahedron(T f1, T f2, T f3) {
    constexpr uint8_t A = kTetraFirst, B = kTetraSecond, C = kTetraThird;
    if (f1 >= f2) {
        if (f2 >= f3) {
            return {0, A, A | B, f1, f2, f3};
        }
        if (f3 > f1) {
            return {1, C, C | A, f3, f1, f2};
        }
        return {2, A, A | C, f1, f3, f2};
    }
    if (f3 >= f2) {
        return {3, C, C | B, f3, f2, f1};
    }
    if (f1 > f3) {
        return {4, B, B | A, f2, f1, f3};
    }
    return {5, B, B | C, f2, f3, f1};
}

// The offsets of the eight corner masks for the strides of the three axes.
struct CornerOffsets {
    int32_t at[8];
};

constexpr CornerOffsets MakeCornerOffsets(int32_t first, int32_t second, int32_t third) {
    CornerOffsets o{};
    for (int m = 0; m < 8; ++m) {
        o.at[m] = ((m & 1) ? first : 0) + ((m & 2) ? second : 0) + ((m & 4) ? third : 0);
    }
    return o;
}

// --- Constants and fixed tables --------------------------------------------

// XYZ to linear sRGB (rows R, G, B; columns X, Y, Z).
inline constexpr float kXyzToSrgb[3][3] = {
    {3.241f, -1.5374f, -0.4986f}, {-0.9692f, 1.876f, 0.0416f}, {0.0556f, -0.204f, 1.057f}};

// Linear RGB to XYZ of the three standard colour temperatures (rows X, Y,
// Z; columns red, green, blue).
inline constexpr float kPrimaries6500[3][3] = {
    {0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}};
inline constexpr float kPrimaries5000[3][3] = {
    {0.4333f, 0.3961f, 0.1349f}, {0.2178f, 0.7125f, 0.0697f}, {0.0147f, 0.0911f, 0.7236f}};
inline constexpr float kPrimaries9300[3][3] = {
    {0.3918f, 0.3208f, 0.2368f}, {0.2074f, 0.7177f, 0.0749f}, {0.0249f, 0.1534f, 1.2275f}};

// The reference white of Lab and of the media-white scaling (Z 0.8294), and
// the D65 white the adaptation aims at.
inline constexpr float kReferenceWhite[3] = {0.9642f, 1.0f, 0.8294f};
inline constexpr float kD65[3] = {0.9504f, 1.0f, 1.0889f};

// The white cube of the warm and cold standard spaces: corner levels 0xEFFF
// and 0xFFFF, used once all three linear values reach 0xF000.
inline constexpr int64_t kCubeLow = 0xEFFF;
inline constexpr int64_t kCubeHigh = 0xFFFF;
inline constexpr uint32_t kCubeStart = 0xF000;

// The 4,096-entry sRGB encoding table: entry i is 255 E(i / 4095) rounded
// half up, E the sRGB transfer function of IEC 61966-2-1.
inline const uint8_t* SrgbEncodingTable() {
    static const std::array<uint8_t, 4096> table = [] {
        std::array<uint8_t, 4096> t{};
        for (int i = 0; i < 4096; ++i) {
            const double x = i / 4095.0;
            const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
            t[size_t(i)] = uint8_t(std::floor(255.0 * e + 0.5));
        }
        return t;
    }();
    return table.data();
}

// Entry i = round(65535 (i / 255)^gamma).
inline void MakeGammaCurve(double gamma, uint16_t out[256]) {
    for (int i = 0; i < 256; ++i) {
        out[i] = uint16_t(std::floor(65535.0 * std::pow(i / 255.0, gamma) + 0.5));
    }
}

// One output of a 16.16 matrix row on 16-bit inputs, in 64 bits: entries
// near 2.0 times 65,535 overflow a 32-bit sum.
inline int64_t FixedRow(const int32_t* row, int64_t in0, int64_t in1, int64_t in2) {
    return int64_t(row[0] >> 2) * in0 + int64_t(row[1] >> 2) * in1 + int64_t(row[2] >> 2) * in2;
}

inline int32_t Clamp(int64_t v, int32_t top) {
    return v <= 0 ? 0 : (v >= top ? top : int32_t(v));
}

// --- Floating-point set-up ---------------------------------------------------

// 3 x 3 products in single precision, each partial sum rounded to single.
inline void MatrixMultiply(const float a[3][3], const float b[3][3], float out[3][3]) {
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

// 0, or -1 for a zero determinant (out is left as it was).
inline int32_t MatrixInverse(const float m[3][3], float out[3][3]) {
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

// XYZ under `white` to linear sRGB: a von Kries scaling in the space of the
// cone primaries from the white to D65, then the XYZ-to-sRGB matrix.
inline void AdaptToSrgb(const float white[3], float out[3][3]) {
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
    MatrixInverse(p, q);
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
    MatrixMultiply(p, q, adaptation);
    MatrixMultiply(kXyzToSrgb, adaptation, out);
}

// CIE L*a*b* to XYZ against the white (X, Y, Z).
inline void LabToXyz(float L, float a, float b, const float white[3], float xyz[3]) {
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
    auto f = [](float t) { return t > 0.206893f ? t * t * t : (t - 16.0f / 116.0f) / 7.787f; };
    xyz[0] = white[0] * f(tx);
    xyz[1] = white[1] * y;
    xyz[2] = white[2] * f(tz);
}

// --- Tags ----------------------------------------------------------------------

struct Header {
    uint32_t profileClass;
    uint32_t pcs;
};

// The checks of the 132-byte header: signature, data space, connection
// space, class.
inline Fault CheckHeader(const uint8_t* h, Header* out) {
    if (load_be32(h + 36) != kAcsp) {
        return Fault::NotIcc;
    }
    if (load_be32(h + 16) != kRgb) {
        return Fault::NotRgb;
    }
    out->pcs = load_be32(h + 20);
    if (out->pcs != kXyz && out->pcs != kLab) {
        return Fault::BadPcs;
    }
    out->profileClass = load_be32(h + 12);
    if (out->profileClass != kMonitor && out->profileClass != kScanner) {
        return Fault::BadClass;
    }
    return Fault::None;
}

// The entries of a profile table: 16-bit big-endian words, or bytes read as
// value x 256.
struct Entries {
    const uint8_t* data;
    bool wide;
    uint32_t operator[](size_t i) const {
        return wide ? load_be16(data + 2 * i) : uint32_t(data[i]) * 256u;
    }
};

// n entries (n >= 2) resampled to `count` entries by linear interpolation;
// the first and last entries exact, the others truncated.
inline void ResampleCurve(Entries e, uint32_t n, uint32_t count, uint16_t* out) {
    out[0] = uint16_t(e[0]);
    out[count - 1] = uint16_t(e[n - 1]);
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const uint64_t p = uint64_t(i) * (n - 1);
        const uint64_t k = p / (count - 1);
        const float t = float(float(p) / float(count - 1) - float(k));
        const float v = float(float(e[k]) / 256.0f * (1.0f - t) + float(e[k + 1]) / 256.0f * t);
        out[i] = saturate_cast<uint16_t>(256.0f * v);
    }
}

inline constexpr size_t kXyzTagBytes = 20;
inline constexpr size_t kCurveTagHeader = 12;
inline constexpr size_t kLutHeader = 48; // type, reserved, channels, grid, pad, matrix

// A curve tag (count at 8, 16-bit entries from 12; the type is not
// checked): count 0 the identity, 1 a gamma of entry / 256, 256 the entries
// themselves, any other count resampled. False when the count runs past the
// tag.
inline bool ReadCurveTag(const uint8_t* tag, size_t size, uint16_t* out) {
    if (size < kCurveTagHeader) {
        return false;
    }
    const uint32_t count = load_be32(tag + 8);
    if (count > (size - kCurveTagHeader) / 2) {
        return false;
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
            out[i] = saturate_cast<uint16_t>(65535.0f * v);
        }
    } else if (count == 256) {
        for (uint32_t i = 0; i < 256; ++i) {
            out[i] = uint16_t(e[i]);
        }
    } else {
        ResampleCurve(e, count, 256, out);
    }
    return true;
}

// Three s15Fixed16 numbers at 8, 12 and 16 (the tag holds at least 20 bytes).
inline void ReadXyzTag(const uint8_t* tag, float out[3]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = float(int32_t(load_be32(tag + 8 + 4 * i))) / 65536.0f;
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

// Three input and three output channels, at least 2 grid points and 2
// entries per table, and every table inside the tag.
inline bool ParseLut(const uint8_t* tag, size_t size, Lut* lut) {
    if (tag == nullptr || size < kLutHeader) {
        return false;
    }
    const uint32_t type = load_be32(tag);
    lut->wide = type == kLut16;
    const uint32_t inputs = tag[8], outputs = tag[9];
    lut->grid = tag[10];
    size_t at = kLutHeader;
    if (lut->wide) {
        if (size < at + 4) {
            return false;
        }
        lut->inputEntries = load_be16(tag + at);
        lut->outputEntries = load_be16(tag + at + 2);
        at += 4;
    } else {
        lut->inputEntries = lut->outputEntries = 256;
    }
    if (inputs != 3 || outputs != 3 || lut->grid < 2 || lut->inputEntries < 2 ||
        lut->outputEntries < 2) {
        return false;
    }
    const size_t width = lut->wide ? 2 : 1;
    const size_t inputBytes = 3 * size_t(lut->inputEntries) * width;
    const size_t clutBytes = size_t(lut->grid) * lut->grid * lut->grid * 3 * width;
    const size_t outputBytes = 3 * size_t(lut->outputEntries) * width;
    if (!in_bounds(size, at, inputBytes + clutBytes + outputBytes)) {
        return false;
    }
    lut->inputTables = {tag + at, lut->wide};
    lut->clut = {tag + at + inputBytes, lut->wide};
    lut->outputTables = {tag + at + inputBytes + clutBytes, lut->wide};
    return true;
}

// The profile's CLUT at (r, g, b) in 0..1 each, by tetrahedral
// interpolation; each output rounded half up. A coordinate of 1 takes the
// last grid point without stepping beyond it.
inline void ProfileGridPoint(const Lut& lut, const float coordinate[3], uint32_t out[3]) {
    const uint32_t n = lut.grid;
    uint32_t cell[3];
    float fraction[3];
    int32_t stride[3] = {int32_t(n * n * 3), int32_t(n * 3), 3};
    for (int i = 0; i < 3; ++i) {
        const float p = float(float(n - 1) * coordinate[i]);
        cell[i] = saturate_cast<uint32_t>(p);
        if (cell[i] >= n - 1) {
            cell[i] = n - 1;
            stride[i] = 0; // no step beyond the last grid point
        }
        fraction[i] = float(p - float(cell[i]));
    }
    const CornerOffsets corners = MakeCornerOffsets(stride[0], stride[1], stride[2]);
    const size_t base = (size_t(cell[0]) * n + cell[1]) * n * 3 + size_t(cell[2]) * 3;
    const Tetrahedron<float> t = ChooseTetrahedron(fraction[0], fraction[1], fraction[2]);
    const float w[4] = {1.0f - t.high, t.high - t.mid, t.mid - t.low, t.low};
    const size_t at[4] = {base, base + size_t(corners.at[t.corner1]),
                          base + size_t(corners.at[t.corner2]), base + size_t(corners.at[7])};
    for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            sum = sum + w[k] * float(lut.clut[at[k] + c]);
        }
        out[c] = saturate_cast<uint32_t>(sum + 0.5f);
    }
}

// Linear sRGB 0..65535 of an XYZ colour under A.
inline void ToLinearSrgb(const float a[3][3], const float xyz[3], uint16_t* out) {
    for (int r = 0; r < 3; ++r) {
        float v = a[r][0] * xyz[0];
        v = v + a[r][1] * xyz[1];
        v = v + a[r][2] * xyz[2];
        const int32_t linear = saturate_cast<int32_t>(v * 65535.0f);
        out[r] = uint16_t(linear < 0 ? 0 : (linear > 65535 ? 65535 : linear));
    }
}

// The grid of a scanner table: input tables resampled into the curves,
// output tables (3 x 4,096 entries of `work`) resampled, the profile's
// CLUT sampled at every grid point, the connection space decoded, scaled to
// the media white and taken to linear sRGB. Grid entry 289 r + 17 g + b.
inline void BuildGrid(const Lut& lut, uint32_t pcs, const float white[3], uint16_t curves[3][256],
                      uint16_t (*grid)[3], uint16_t* work) {
    for (uint32_t c = 0; c < 3; ++c) {
        const size_t skip = size_t(c) * lut.inputEntries * (lut.wide ? 2 : 1);
        ResampleCurve({lut.inputTables.data + skip, lut.wide}, lut.inputEntries, 256, curves[c]);
    }
    for (uint32_t c = 0; c < 3; ++c) {
        const size_t skip = size_t(c) * lut.outputEntries * (lut.wide ? 2 : 1);
        ResampleCurve({lut.outputTables.data + skip, lut.wide}, lut.outputEntries,
                      kOutputTableEntries, work + c * kOutputTableEntries);
    }
    float a[3][3];
    AdaptToSrgb(white, a);
    for (int r = 0; r < kGridSide; ++r) {
        for (int g = 0; g < kGridSide; ++g) {
            for (int b = 0; b < kGridSide; ++b) {
                const float coordinate[3] = {float(r) / 16.0f, float(g) / 16.0f,
                                             float(b) / 16.0f};
                uint32_t v[3];
                ProfileGridPoint(lut, coordinate, v);
                float pcsValue[3];
                for (int c = 0; c < 3; ++c) {
                    const uint32_t index =
                        v[c] / 16 < kOutputTableEntries ? v[c] / 16 : kOutputTableEntries - 1;
                    pcsValue[c] = float(work[c * kOutputTableEntries + index]);
                }
                float xyz[3];
                if (pcs == kLab) {
                    LabToXyz(pcsValue[0] / 652.8f, pcsValue[1] / 256.0f - 128.0f,
                             pcsValue[2] / 256.0f - 128.0f, kReferenceWhite, xyz);
                } else {
                    for (int c = 0; c < 3; ++c) {
                        xyz[c] = pcsValue[c] / 32768.0f;
                    }
                }
                for (int c = 0; c < 3; ++c) {
                    xyz[c] = xyz[c] * white[c] / kReferenceWhite[c];
                }
                ToLinearSrgb(a, xyz, grid[289 * r + 17 * g + b]);
            }
        }
    }
}

// The matrix of a matrix/TRC profile: the colorants (rows red, green, blue
// colorant; columns X, Y, Z) as columns, each row scaled so that full red,
// green and blue give the white, then adapted; stored times 65,536
// truncated.
inline void BuildMatrix(const float colorants[3][3], const float white[3], int32_t matrix[3][3]) {
    float m[3][3];
    for (int row = 0; row < 3; ++row) {
        const float sum = colorants[0][row] + colorants[1][row] + colorants[2][row];
        for (int col = 0; col < 3; ++col) {
            m[row][col] = colorants[col][row] * white[row] / sum;
        }
    }
    float a[3][3], product[3][3];
    AdaptToSrgb(white, a);
    MatrixMultiply(a, m, product);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            matrix[r][c] = saturate_cast<int32_t>(65536.0f * product[r][c]);
        }
    }
}

// What a profile becomes.
struct Target {
    uint16_t (*curves)[256]; // red, green, blue
    int32_t (*matrix)[3];    // 16.16, rows red, green, blue out
    int32_t mode;            // kMode*, none until the reading succeeds
};

// Reads a profile through `file` (Size(), and Read(offset, out, length)
// that answers true only for all the bytes) into `target`. `newBuffer()`
// makes an empty buffer of the caller's memory (Allocate(size) -> bool,
// Release(), Data(), Size(); freed by its destructor); `gridStore()` hands
// out the grid's 4,913 entries or null. The tags read: rXYZ, gXYZ, bXYZ,
// wtpt, rTRC, gTRC, bTRC and an A2B0 of type lut8 or lut16 (other types and
// other tags are skipped; a tag listed twice is read twice, the later one
// wins). A scanner profile with a table and a white point gets the grid;
// otherwise the seven matrix tags must all be there.
template <class File, class NewBuffer, class GridStore>
Fault ReadProfile(File& file, NewBuffer newBuffer, GridStore gridStore, Target* target) {
    enum Tag { kRedXyz, kGreenXyz, kBlueXyz, kWhite, kRedTrc, kGreenTrc, kBlueTrc, kA2B0, kTags };
    constexpr uint32_t kTagSignatures[kTags] = {Sig("rXYZ"), Sig("gXYZ"), Sig("bXYZ"),
                                                Sig("wtpt"), Sig("rTRC"), Sig("gTRC"),
                                                Sig("bTRC"), Sig("A2B0")};
    target->mode = kModeNone;
    uint8_t header[kHeaderBytes];
    if (!file.Read(0, header, kHeaderBytes)) {
        return Fault::Short;
    }
    Header h{};
    if (const Fault f = CheckHeader(header, &h); f != Fault::None) {
        return f;
    }
    if (h.profileClass == kMonitor && h.pcs != kXyz) {
        return Fault::MonitorLab;
    }
    const uint32_t count = load_be32(header + 128);
    if (!in_bounds(file.Size(), kHeaderBytes, size_t(count) * kTagEntryBytes)) {
        return Fault::Short;
    }
    auto table = newBuffer();
    if (count > 0) {
        if (!table.Allocate(size_t(count) * kTagEntryBytes)) {
            return Fault::NoMemory;
        }
        if (!file.Read(kHeaderBytes, table.Data(), table.Size())) {
            return Fault::Short;
        }
    }
    bool found[kTags] = {};
    float xyz[4][3] = {}; // red, green, blue colorants, white
    auto lutTag = newBuffer();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = table.Data() + size_t(i) * kTagEntryBytes;
        const uint32_t signature = load_be32(entry);
        int tag = 0;
        while (tag < kTags && kTagSignatures[tag] != signature) {
            ++tag;
        }
        if (tag == kTags) {
            continue;
        }
        const uint32_t offset = load_be32(entry + 4);
        const uint32_t size = load_be32(entry + 8);
        if (!in_bounds(file.Size(), offset, size)) {
            return Fault::Short;
        }
        const size_t least = tag <= kWhite ? kXyzTagBytes : tag == kA2B0 ? 8 : kCurveTagHeader;
        if (size < least) {
            return Fault::BadTag;
        }
        auto buffer = newBuffer();
        if (!buffer.Allocate(size)) {
            return Fault::NoMemory;
        }
        if (!file.Read(offset, buffer.Data(), size)) {
            return Fault::Short;
        }
        const uint8_t* data = buffer.Data();
        if (tag <= kWhite) {
            ReadXyzTag(data, xyz[tag]);
        } else if (tag < kA2B0) {
            if (!ReadCurveTag(data, size, target->curves[tag - kRedTrc])) {
                return Fault::BadTag;
            }
        } else {
            const uint32_t type = load_be32(data);
            if (type != kLut8 && type != kLut16) {
                continue; // another table type is not read
            }
            // The later of two A2B0 tags wins; its layout is checked when
            // the grid is built from it.
            lutTag.Release();
            if (!lutTag.Allocate(size)) {
                return Fault::NoMemory;
            }
            std::memcpy(lutTag.Data(), data, size);
        }
        found[tag] = true;
    }
    if (found[kA2B0] && found[kWhite] && h.profileClass == kScanner) {
        Lut lut{};
        if (!ParseLut(lutTag.Data(), lutTag.Size(), &lut)) {
            return Fault::BadLut;
        }
        auto work = newBuffer();
        uint16_t(*grid)[3] = gridStore();
        if (grid == nullptr || !work.Allocate(3 * kOutputTableEntries * sizeof(uint16_t))) {
            return Fault::NoGridMemory;
        }
        BuildGrid(lut, h.pcs, xyz[kWhite], target->curves, grid,
                  reinterpret_cast<uint16_t*>(work.Data()));
        target->mode = kModeGrid;
        return Fault::None;
    }
    for (int tag = 0; tag < kA2B0; ++tag) {
        if (!found[tag]) {
            return Fault::MissingTags;
        }
    }
    BuildMatrix(xyz, xyz[kWhite], target->matrix);
    target->mode = kModeMatrix;
    return Fault::None;
}

// --- Applying ------------------------------------------------------------------

// Linear 12-bit red, green, blue of 16-bit linear values through a grid
// (entry 289 r + 17 g + b): cell index the top 4 bits, fraction the low 12.
inline void GridLookup(const uint16_t (*grid)[3], uint32_t vr, uint32_t vg, uint32_t vb,
                       int64_t out[3]) {
    static constexpr CornerOffsets kCorners = MakeCornerOffsets(289, 17, 1);
    const uint16_t* base = grid[289 * (vr >> 12) + 17 * (vg >> 12) + (vb >> 12)];
    const Tetrahedron<int64_t> t = ChooseTetrahedron<int64_t>(vr & 0xFFF, vg & 0xFFF, vb & 0xFFF);
    const int64_t w[4] = {4096 - t.high, t.high - t.mid, t.mid - t.low, t.low};
    const uint16_t* corner[4] = {base, base + 3 * kCorners.at[t.corner1],
                                 base + 3 * kCorners.at[t.corner2], base + 3 * kCorners.at[7]};
    for (int c = 0; c < 3; ++c) {
        out[c] = (w[0] * corner[0][c] + w[1] * corner[1][c] + w[2] * corner[2][c] +
                  w[3] * corner[3][c]) >>
                 16;
    }
}

// The corners of the white cube (eight triples; corner index: red high 1,
// green high 2, blue high 4) of a matrix whose rows are `stride` entries
// apart: each corner through the matrix, output shifted right by 14; the
// all-high corner stays full white.
inline void MakeWhiteCube(const int32_t* matrix, int stride, int32_t cube[24]) {
    for (int corner = 0; corner < 8; ++corner) {
        const int64_t red = (corner & 1) ? kCubeHigh : kCubeLow;
        const int64_t green = (corner & 2) ? kCubeHigh : kCubeLow;
        const int64_t blue = (corner & 4) ? kCubeHigh : kCubeLow;
        for (int row = 0; row < 3; ++row) {
            cube[3 * corner + row] =
                corner == 7 ? int32_t(kCubeHigh)
                            : int32_t(FixedRow(matrix + stride * row, red, green, blue) >> 14);
        }
    }
}

// Interpolation inside the white cube (all three inputs from 0xF000).
inline void WhiteCubeLookup(const int32_t cube[24], uint32_t vr, uint32_t vg, uint32_t vb,
                            int64_t out[3]) {
    // The cube's axes in comparison order: red, green, blue.
    static constexpr CornerOffsets kCorners = MakeCornerOffsets(3, 6, 12);
    const Tetrahedron<int64_t> t = ChooseTetrahedron<int64_t>(vr & 0xFFF, vg & 0xFFF, vb & 0xFFF);
    const int64_t w0 = 4096 - t.high, w1 = t.high - t.mid, w2 = t.mid - t.low, w3 = t.low;
    for (int row = 0; row < 3; ++row) {
        out[row] = (w0 * cube[row] + w1 * cube[kCorners.at[t.corner1] + row] +
                    w2 * cube[kCorners.at[t.corner2] + row] + w3 * cube[kCorners.at[7] + row]) >>
                   16;
    }
}

} // namespace vast::icc
