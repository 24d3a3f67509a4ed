// ICC profiles for tests: lcms2 writes version 2 profiles (matrix/TRC
// monitor profiles, scanner profiles with lut8 and lut16 A2B0 tables and Lab
// or XYZ connection spaces), and a floating-point model converts colours as
// the driver's profile readers do: curves, colorant rows scaled to the media
// white, the von Kries adaptation in the space of the cone primaries to D65,
// the XYZ-to-sRGB matrix and the sRGB encoding, and for the lookup tables the
// grid, the connection-space decoding and the tetrahedral interpolation.
// lcms2's own transforms are no oracle: it adapts with Bradford to D50.
// The test that includes this links lcms2.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "vast/bytes.h"

namespace vast::testing::icc {

using Matrix = std::array<std::array<double, 3>, 3>;
using Rgb = std::array<double, 3>; // red, green, blue

// --- The model -------------------------------------------------------------

inline constexpr double kWhiteRef[3] = {0.9642, 1.0, 0.8294};

inline Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                m[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return m;
}

inline Matrix Inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    }
    return r;
}

// XYZ under `white` to linear sRGB: cone-space scaling of the white to D65
// (primaries given as chromaticities), then XYZ to sRGB.
inline Matrix Adaptation(const double white[3]) {
    const double x[3] = {0.7465, -5.9428, 0.1748}, y[3] = {0.2535, 6.914, 0.0044};
    Matrix p{};
    for (int j = 0; j < 3; ++j) {
        p[0][j] = x[j];
        p[1][j] = y[j];
        p[2][j] = 1 - x[j] - y[j];
    }
    Matrix q = Inverse(p);
    const double d65[3] = {0.9504, 1.0, 1.0889};
    auto chroma = [](const double w[3]) {
        const double s = w[0] + w[1] + w[2];
        return std::array<double, 3>{w[0] / s, w[1] / s, 1 - w[0] / s - w[1] / s};
    };
    const auto src = chroma(white), dst = chroma(d65);
    for (int k = 0; k < 3; ++k) {
        const double to = (q[k][0] * dst[0] + q[k][1] * dst[1] + q[k][2] * dst[2]) / dst[1];
        const double from = (q[k][0] * src[0] + q[k][1] * src[1] + q[k][2] * src[2]) / src[1];
        for (double& v : q[k]) {
            v *= to / from;
        }
    }
    const Matrix k = {{{3.241, -1.5374, -0.4986}, {-0.9692, 1.876, 0.0416}, {0.0556, -0.204, 1.057}}};
    return Multiply(k, Multiply(p, q));
}

inline double Encode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return 255.0 * e;
}

// n entries resampled to `count` by linear interpolation, unrounded.
inline std::vector<double> Resample(const std::vector<double>& e, size_t count) {
    std::vector<double> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double p = double(i) * double(e.size() - 1) / double(count - 1);
        const size_t k = std::min(size_t(p), e.size() - 2);
        const double t = p - double(k);
        out[i] = e[k] * (1 - t) + e[k + 1] * t;
    }
    return out;
}

// Tetrahedral interpolation in a cube given by its corner function (corner
// masks: 1 first axis, 2 second, 4 third); fractions 0..1.
inline double Tetrahedral(const std::function<double(int)>& corner, const double f[3]) {
    int order[3] = {0, 1, 2};
    std::stable_sort(order, order + 3, [&](int a, int b) { return f[a] > f[b]; });
    double sum = 0, previous = 1;
    int mask = 0;
    for (int i = 0; i < 3; ++i) {
        sum += (previous - f[order[i]]) * corner(mask);
        previous = f[order[i]];
        mask |= 1 << order[i];
    }
    return sum + previous * corner(mask);
}

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return vast::load_be32(b.data() + at);
}

inline std::vector<uint8_t> RawTag(cmsHPROFILE h, cmsTagSignature sig) {
    std::vector<uint8_t> data(cmsReadRawTag(h, sig, nullptr, 0));
    cmsReadRawTag(h, sig, data.data(), cmsUInt32Number(data.size()));
    return data;
}

inline std::array<double, 3> XyzTag(cmsHPROFILE h, cmsTagSignature sig) {
    const auto raw = RawTag(h, sig);
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) {
        v[i] = int32_t(Be32(raw, 8 + 4 * i)) / 65536.0;
    }
    return v;
}

inline std::vector<double> CurveTag(cmsHPROFILE h, cmsTagSignature sig) {
    const auto raw = RawTag(h, sig);
    const uint32_t n = Be32(raw, 8);
    std::vector<double> curve(256);
    for (int i = 0; i < 256; ++i) {
        if (n == 0) {
            curve[i] = i * 257.0;
        } else if (n == 1) {
            curve[i] = 65535.0 * std::pow(i / 255.0, vast::load_be16(&raw[12]) / 256.0);
        }
    }
    if (n >= 2) {
        std::vector<double> e(n);
        for (uint32_t i = 0; i < n; ++i) {
            e[i] = vast::load_be16(&raw[12 + 2 * i]);
        }
        curve = Resample(e, 256);
    }
    return curve;
}

// The engine's conversion of one profile, in floating point.
class ProfileModel {
  public:
    explicit ProfileModel(const std::string& file) {
        cmsHPROFILE h = cmsOpenProfileFromFile(file.c_str(), "r");
        EXPECT_NE(h, nullptr);
        const auto white = XyzTag(h, cmsSigMediaWhitePointTag);
        const double w[3] = {white[0], white[1], white[2]};
        const Matrix a = Adaptation(w);
        const auto lut = cmsIsTag(h, cmsSigAToB0Tag) ? RawTag(h, cmsSigAToB0Tag)
                                                     : std::vector<uint8_t>{};
        grid_ = cmsGetDeviceClass(h) == cmsSigInputClass && !lut.empty();
        if (grid_) {
            BuildGrid(lut, cmsGetPCS(h) == cmsSigLabData, w, a);
        } else {
            const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                  cmsSigBlueColorantTag};
            const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag,
                                             cmsSigBlueTRCTag};
            Matrix m{};
            for (int c = 0; c < 3; ++c) {
                const auto xyz = XyzTag(h, colorants[c]);
                for (int row = 0; row < 3; ++row) {
                    m[row][c] = xyz[row];
                }
                curves_[c] = CurveTag(h, trcs[c]);
            }
            for (int row = 0; row < 3; ++row) {
                const double sum = m[row][0] + m[row][1] + m[row][2];
                for (double& v : m[row]) {
                    v *= w[row] / sum;
                }
            }
            matrix_ = Multiply(a, m);
        }
        cmsCloseProfile(h);
    }

    // Encoded sRGB (0..255, unrounded) of red, green, blue bytes.
    Rgb Apply(int red, int green, int blue) const {
        const double v[3] = {curves_[0][red], curves_[1][green], curves_[2][blue]};
        Rgb out{};
        if (!grid_) {
            for (int r = 0; r < 3; ++r) {
                out[r] = Encode((matrix_[r][0] * v[0] + matrix_[r][1] * v[1] + matrix_[r][2] * v[2]) /
                                65535.0);
            }
            return out;
        }
        int cell[3];
        double f[3];
        for (int i = 0; i < 3; ++i) {
            cell[i] = int(v[i]) >> 12;
            f[i] = (v[i] - 4096.0 * cell[i]) / 4096.0;
        }
        for (int c = 0; c < 3; ++c) {
            const double linear = Tetrahedral(
                [&](int m) {
                    const int at = 289 * (cell[0] + (m & 1)) + 17 * (cell[1] + ((m >> 1) & 1)) +
                                   cell[2] + ((m >> 2) & 1);
                    return gridValues_[3 * at + c];
                },
                f);
            out[c] = Encode(linear / 65535.0);
        }
        return out;
    }

  private:
    void BuildGrid(const std::vector<uint8_t>& lut, bool lab, const double w[3], const Matrix& a) {
        const bool wide = Be32(lut, 0) == 0x6D667432; // "mft2"
        const int n = lut[10];
        size_t at = 48;
        size_t inEntries = 256, outEntries = 256;
        if (wide) {
            inEntries = vast::load_be16(&lut[48]);
            outEntries = vast::load_be16(&lut[50]);
            at = 52;
        }
        auto value = [&](size_t index) {
            return wide ? double(vast::load_be16(&lut[at + 2 * index])) : lut[at + index] * 256.0;
        };
        std::vector<double> input[3], output[3];
        for (int c = 0; c < 3; ++c) {
            std::vector<double> e(inEntries);
            for (size_t i = 0; i < inEntries; ++i) {
                e[i] = value(c * inEntries + i);
            }
            curves_[c] = Resample(e, 256);
        }
        at += (wide ? 2 : 1) * 3 * inEntries;
        const size_t clutAt = at;
        at += (wide ? 2 : 1) * 3 * size_t(n) * n * n;
        for (int c = 0; c < 3; ++c) {
            std::vector<double> e(outEntries);
            for (size_t i = 0; i < outEntries; ++i) {
                e[i] = value(c * outEntries + i);
            }
            output[c] = Resample(e, 4096);
        }
        at = clutAt;
        gridValues_.resize(3 * 17 * 17 * 17);
        for (int r = 0; r < 17; ++r) {
            for (int g = 0; g < 17; ++g) {
                for (int b = 0; b < 17; ++b) {
                    const double coordinate[3] = {r / 16.0, g / 16.0, b / 16.0};
                    int cell[3];
                    double f[3];
                    for (int i = 0; i < 3; ++i) {
                        const double p = (n - 1) * coordinate[i];
                        cell[i] = std::min(int(p), n - 2);
                        f[i] = p - cell[i];
                    }
                    double pcs[3];
                    for (int c = 0; c < 3; ++c) {
                        const double v = Tetrahedral(
                            [&](int m) {
                                const size_t index =
                                    (size_t(cell[0] + (m & 1)) * n + cell[1] + ((m >> 1) & 1)) * n +
                                    cell[2] + ((m >> 2) & 1);
                                return value(3 * index + c);
                            },
                            f);
                        pcs[c] = output[c][std::min(4095, int(v + 0.5) / 16)];
                    }
                    double xyz[3];
                    if (lab) {
                        const double L = pcs[0] / 652.8, A = pcs[1] / 256 - 128,
                                     B = pcs[2] / 256 - 128;
                        const double fy = (L + 16) / 116;
                        auto finv = [](double t) {
                            return t > 0.206893 ? t * t * t : (t - 16.0 / 116) / 7.787;
                        };
                        const double y = L < 8 ? L / 903.29 : fy * fy * fy;
                        const double ty = L < 8 ? 7.787 * y + 16.0 / 116 : fy;
                        xyz[0] = kWhiteRef[0] * finv(ty + A / 500);
                        xyz[1] = y;
                        xyz[2] = kWhiteRef[2] * finv(ty - B / 200);
                    } else {
                        for (int c = 0; c < 3; ++c) {
                            xyz[c] = pcs[c] / 32768.0;
                        }
                    }
                    for (int c = 0; c < 3; ++c) {
                        xyz[c] *= w[c] / kWhiteRef[c];
                    }
                    for (int row = 0; row < 3; ++row) {
                        const double lin =
                            (a[row][0] * xyz[0] + a[row][1] * xyz[1] + a[row][2] * xyz[2]) * 65535;
                        gridValues_[3 * (289 * r + 17 * g + b) + row] = std::clamp(lin, 0.0, 65535.0);
                    }
                }
            }
        }
    }

    bool grid_ = false;
    std::vector<double> curves_[3];
    Matrix matrix_{};
    std::vector<double> gridValues_;
};

// --- Profiles written by lcms2 --------------------------------------------------

inline cmsHPROFILE NewProfile(cmsProfileClassSignature cls, cmsColorSpaceSignature pcs) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cls);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, pcs);
    return h;
}

inline void WriteXyz(cmsHPROFILE h, cmsTagSignature sig, double x, double y, double z) {
    const cmsCIEXYZ v{x, y, z};
    ASSERT_TRUE(cmsWriteTag(h, sig, &v));
}

inline void WriteCurves(cmsHPROFILE h, cmsToneCurve* curve) {
    for (cmsTagSignature s : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        ASSERT_TRUE(cmsWriteTag(h, s, curve));
    }
    cmsFreeToneCurve(curve);
}

inline cmsToneCurve* SrgbCurve() {
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// Colorants of a primaries set (x, y of red, green, blue) under a white.
inline void WriteColorants(cmsHPROFILE h, const double xy[3][2], const double white[3]) {
    Matrix p{};
    for (int c = 0; c < 3; ++c) {
        p[0][c] = xy[c][0] / xy[c][1];
        p[1][c] = 1;
        p[2][c] = (1 - xy[c][0] - xy[c][1]) / xy[c][1];
    }
    const Matrix inv = Inverse(p);
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                     cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
        const double s = inv[c][0] * white[0] + inv[c][1] * white[1] + inv[c][2] * white[2];
        WriteXyz(h, tags[c], p[0][c] * s, p[1][c] * s, p[2][c] * s);
    }
}

// A scanner table: smooth, physically plausible values for every grid point.
inline void WriteLut(cmsHPROFILE h, bool lut8, bool lab, int grid, int inEntries, int outEntries) {
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 3, 3);
    std::vector<cmsUInt16Number> in(inEntries), out(outEntries);
    for (int i = 0; i < inEntries; ++i) {
        const double x = i / double(inEntries - 1);
        in[i] = cmsUInt16Number(std::lround(65535 * std::pow(x, 0.9)) / (lut8 ? 257 : 1) *
                                (lut8 ? 257 : 1));
    }
    for (int i = 0; i < outEntries; ++i) {
        const double x = i / double(outEntries - 1);
        out[i] = cmsUInt16Number(std::lround(65535 * (x + 0.03 * std::sin(3.14159 * x))) /
                                 (lut8 ? 257 : 1) * (lut8 ? 257 : 1));
    }
    cmsToneCurve* inCurves[3], *outCurves[3];
    for (int c = 0; c < 3; ++c) {
        inCurves[c] = cmsBuildTabulatedToneCurve16(nullptr, inEntries, in.data());
        outCurves[c] = cmsBuildTabulatedToneCurve16(nullptr, outEntries, out.data());
    }
    std::vector<cmsUInt16Number> table(3 * grid * grid * grid);
    for (int r = 0; r < grid; ++r) {
        for (int g = 0; g < grid; ++g) {
            for (int b = 0; b < grid; ++b) {
                const double rgb[3] = {std::pow(r / double(grid - 1), 2.2),
                                       std::pow(g / double(grid - 1), 2.2),
                                       std::pow(b / double(grid - 1), 2.2)};
                // sRGB primaries under D50.
                const double X = 0.4361 * rgb[0] + 0.3851 * rgb[1] + 0.1431 * rgb[2];
                const double Y = 0.2225 * rgb[0] + 0.7169 * rgb[1] + 0.0606 * rgb[2];
                const double Z = 0.0139 * rgb[0] + 0.0971 * rgb[1] + 0.7141 * rgb[2];
                double v[3];
                if (lab) {
                    auto f = [](double t) {
                        return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116;
                    };
                    const double fx = f(X / 0.9642), fy = f(Y), fz = f(Z / 0.8249);
                    v[0] = (116 * fy - 16) * 652.8;
                    v[1] = (500 * (fx - fy) + 128) * 256;
                    v[2] = (200 * (fy - fz) + 128) * 256;
                } else {
                    v[0] = X * 32768;
                    v[1] = Y * 32768;
                    v[2] = Z * 32768;
                }
                for (int c = 0; c < 3; ++c) {
                    long q = std::lround(std::clamp(v[c], 0.0, 65535.0));
                    if (lut8) {
                        q = std::lround(q / 257.0) * 257;
                    }
                    table[3 * ((r * grid + g) * grid + b) + c] = cmsUInt16Number(q);
                }
            }
        }
    }
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, inCurves));
    cmsPipelineInsertStage(pipe, cmsAT_END,
                           cmsStageAllocCLut16bit(nullptr, grid, 3, 3, table.data()));
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, outCurves));
    cmsPipelineSetSaveAs8bitsFlag(pipe, lut8);
    ASSERT_TRUE(cmsWriteTag(h, cmsSigAToB0Tag, pipe));
    cmsPipelineFree(pipe);
    for (int c = 0; c < 3; ++c) {
        cmsFreeToneCurve(inCurves[c]);
        cmsFreeToneCurve(outCurves[c]);
    }
}

inline constexpr double kSrgbXy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
inline constexpr double kD65[3] = {0.9505, 1.0, 1.089};

// An sRGB monitor profile: D65 white, the sRGB colorants and curves.
inline cmsHPROFILE SrgbMonitorProfile() {
    cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(h, kSrgbXy, kD65);
    WriteCurves(h, SrgbCurve());
    return h;
}

// A scanner profile of D65 white and an A2B0 table of this layout.
inline cmsHPROFILE ScannerProfile(bool lut8, bool lab, int grid, int inEntries, int outEntries) {
    cmsHPROFILE h = NewProfile(cmsSigInputClass, lab ? cmsSigLabData : cmsSigXYZData);
    WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteLut(h, lut8, lab, grid, inEntries, outEntries);
    return h;
}

// A profile file with its tags at known places, for the faults below.
struct ProfileBytes {
    std::vector<uint8_t> bytes;
    // Byte offset of the tag-table entry of `sig`.
    size_t Entry(const char* sig) const {
        const uint32_t count = vast::load_be32(&bytes[128]);
        for (uint32_t i = 0; i < count; ++i) {
            if (std::memcmp(&bytes[132 + 12 * i], sig, 4) == 0) {
                return 132 + 12 * i;
            }
        }
        ADD_FAILURE() << sig;
        return 0;
    }
    size_t Tag(const char* sig) const { return vast::load_be32(&bytes[Entry(sig) + 4]); }
    uint32_t Size(const char* sig) const { return vast::load_be32(&bytes[Entry(sig) + 8]); }
    void SetSize(const char* sig, uint32_t size) { vast::store_be32(&bytes[Entry(sig) + 8], size); }
    // Puts `tag` (its bytes) at the end of the file and points `sig` at it.
    void PlaceAtEnd(const char* sig, const std::vector<uint8_t>& tag) {
        vast::store_be32(&bytes[Entry(sig) + 4], uint32_t(bytes.size()));
        vast::store_be32(&bytes[Entry(sig) + 8], uint32_t(tag.size()));
        bytes.insert(bytes.end(), tag.begin(), tag.end());
    }
};

// --- Counts at the end of what holds them ------------------------------------------

// What the profile reader must make of an edge case.
enum class Edge { Read, Short, BadTag, BadLut };

struct EdgeCase {
    std::string what;
    ProfileBytes profile;
    Edge expect;
};

// A curve tag of `count` 16-bit entries, `extra` bytes longer than they need.
inline std::vector<uint8_t> CurveTagBytes(uint32_t count, uint32_t extra = 0) {
    std::vector<uint8_t> t(12 + 2 * size_t(count) + extra, 0);
    std::memcpy(t.data(), "curv", 4);
    vast::store_be32(&t[8], count);
    for (uint32_t i = 0; i < count; ++i) {
        vast::store_be16(&t[12 + 2 * i], uint16_t(count > 1 ? 65535u * i / (count - 1) : 0x100));
    }
    return t;
}

// Bytes an A2B0 table of this layout needs: the header (with the two entry
// counts of a lut16), the input tables, the grid and the output tables.
inline size_t LutBytes(const ProfileBytes& p) {
    const size_t at = p.Tag("A2B0");
    const bool wide = std::memcmp(&p.bytes[at], "mft2", 4) == 0;
    const size_t grid = p.bytes[at + 10];
    const size_t in = wide ? vast::load_be16(&p.bytes[at + 48]) : 256;
    const size_t out = wide ? vast::load_be16(&p.bytes[at + 50]) : 256;
    const size_t width = wide ? 2 : 1;
    return (wide ? 52 : 48) + width * (3 * in + grid * grid * grid * 3 + 3 * out);
}

// Every count, offset and size the reader checks, at the last value that
// fits (read) and one unit of the field past it (refused): tag entries of
// 12 bytes, tags of bytes, curve entries of 2 bytes, lookup-table entries
// and grid points of their table's width. `monitor` is a matrix/TRC
// profile, `lut16` and `lut8` scanner profiles with those A2B0 tables.
inline std::vector<EdgeCase> EdgeCases(const ProfileBytes& monitor, const ProfileBytes& lut16,
                                       const ProfileBytes& lut8) {
    std::vector<EdgeCase> cases;
    auto add = [&](std::string what, const ProfileBytes& base,
                   const std::function<void(ProfileBytes&)>& edit, Edge expect) {
        ProfileBytes p = base;
        edit(p);
        cases.push_back({std::move(what), std::move(p), expect});
    };
    // The tag table ends at the end of the file: the entries past the real
    // ones cover tag data, whose signatures the reader does not know.
    ProfileBytes table = monitor;
    table.bytes.resize(132 + (table.bytes.size() - 132 + 11) / 12 * 12, 0);
    const uint32_t entries = uint32_t((table.bytes.size() - 132) / 12);
    for (uint32_t n : {entries, entries + 1}) {
        add("tag table of " + std::to_string(n) + " entries", table,
            [n](ProfileBytes& p) { vast::store_be32(&p.bytes[128], n); },
            n == entries ? Edge::Read : Edge::Short);
    }
    // A curve tag at the end of the file: its size, its offset.
    ProfileBytes last = monitor;
    last.PlaceAtEnd("bTRC", CurveTagBytes(5));
    add("tag ending at the end of the file", last, [](ProfileBytes&) {}, Edge::Read);
    add("tag one byte past the file", last,
        [](ProfileBytes& p) { p.SetSize("bTRC", p.Size("bTRC") + 1); }, Edge::Short);
    add("tag starting one byte later", last,
        [](ProfileBytes& p) {
            vast::store_be32(&p.bytes[p.Entry("bTRC") + 4], uint32_t(p.Tag("bTRC") + 1));
        },
        Edge::Short);
    // Curve counts against their tag, in 2-byte entries.
    struct Curve {
        uint32_t entries, extra; // the tag's room
    };
    for (const Curve c : {Curve{5, 0}, Curve{5, 1}, Curve{1, 0}, Curve{256, 1}, Curve{0, 1}}) {
        ProfileBytes p = monitor;
        p.PlaceAtEnd("gTRC", CurveTagBytes(c.entries, c.extra));
        const std::string room =
            " in a tag of " + std::to_string(c.entries) + " entries and " +
            std::to_string(c.extra) + " byte" + (c.extra == 1 ? "" : "s");
        add("curve of " + std::to_string(c.entries) + room, p, [](ProfileBytes&) {}, Edge::Read);
        add("curve of " + std::to_string(c.entries + 1) + room, p,
            [](ProfileBytes& q) {
                vast::store_be32(&q.bytes[q.Tag("gTRC") + 8], (q.Size("gTRC") - 12) / 2 + 1);
            },
            Edge::BadTag);
    }
    add("curve tag of 12 bytes", monitor,
        [](ProfileBytes& p) { p.PlaceAtEnd("rTRC", CurveTagBytes(0)); }, Edge::Read);
    add("curve tag of 11 bytes", monitor,
        [](ProfileBytes& p) {
            p.PlaceAtEnd("rTRC", CurveTagBytes(0));
            p.SetSize("rTRC", 11);
        },
        Edge::BadTag);
    add("XYZ tag of 20 bytes", monitor, [](ProfileBytes& p) { p.SetSize("wtpt", 20); }, Edge::Read);
    add("XYZ tag of 19 bytes", monitor, [](ProfileBytes& p) { p.SetSize("wtpt", 19); },
        Edge::BadTag);
    // Lookup tables sized exactly: one byte less, or one more entry or grid
    // point in the same room, does not fit.
    for (const ProfileBytes* base : {&lut16, &lut8}) {
        const bool wide = base == &lut16;
        ProfileBytes exact = *base;
        exact.SetSize("A2B0", uint32_t(LutBytes(exact)));
        const std::string kind = wide ? "lut16" : "lut8";
        add(kind + " sized exactly", exact, [](ProfileBytes&) {}, Edge::Read);
        add(kind + " one byte short", exact,
            [](ProfileBytes& p) { p.SetSize("A2B0", p.Size("A2B0") - 1); }, Edge::BadLut);
        add(kind + " with one more grid point", exact,
            [](ProfileBytes& p) { ++p.bytes[p.Tag("A2B0") + 10]; }, Edge::BadLut);
        if (wide) {
            for (size_t field : {48, 50}) {
                add(std::string("lut16 with one more ") + (field == 48 ? "input" : "output") +
                        " entry",
                    exact,
                    [field](ProfileBytes& p) {
                        uint8_t* at = &p.bytes[p.Tag("A2B0") + field];
                        vast::store_be16(at, uint16_t(vast::load_be16(at) + 1));
                    },
                    Edge::BadLut);
            }
        }
    }
    return cases;
}

} // namespace vast::testing::icc
