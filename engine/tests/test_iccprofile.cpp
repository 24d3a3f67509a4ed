// ICC source profiles. lcms2 writes the version 2 profiles of these tests
// (matrix/TRC monitor profiles, scanner profiles with lut8 and lut16 A2B0
// tables and Lab or XYZ connection spaces); what the engine makes of them is
// compared with a floating-point model of the engine's own steps written
// here: curves, colorant rows scaled to the media white, the cone adaptation
// to D65, the XYZ-to-sRGB matrix and the sRGB encoding, and for the lut
// profiles the grid, the connection-space decoding and the interpolation.
// lcms2's own transforms are no oracle: it adapts with Bradford to D50.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CM_Profile.h"
#include "ColourTestSupport.h"
#include "SYS_Pool.h"
#include "sandbox.h"
#include "vast/bytes.h"

namespace {

namespace fs = std::filesystem;

using Matrix = std::array<std::array<double, 3>, 3>;
using Rgb = std::array<double, 3>; // red, green, blue

// --- The model -------------------------------------------------------------

constexpr double kWhiteRef[3] = {0.9642, 1.0, 0.8294};

Matrix Multiply(const Matrix& a, const Matrix& b) {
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

Matrix Inverse(const Matrix& m) {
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
Matrix Adaptation(const double white[3]) {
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

double Encode(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    const double e = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return 255.0 * e;
}

// n entries resampled to `count` by linear interpolation, unrounded.
std::vector<double> Resample(const std::vector<double>& e, size_t count) {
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
double Tetrahedral(const std::function<double(int)>& corner, const double f[3]) {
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

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return vast::load_be32(b.data() + at);
}

std::vector<uint8_t> RawTag(cmsHPROFILE h, cmsTagSignature sig) {
    std::vector<uint8_t> data(cmsReadRawTag(h, sig, nullptr, 0));
    cmsReadRawTag(h, sig, data.data(), cmsUInt32Number(data.size()));
    return data;
}

std::array<double, 3> XyzTag(cmsHPROFILE h, cmsTagSignature sig) {
    const auto raw = RawTag(h, sig);
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) {
        v[i] = int32_t(Be32(raw, 8 + 4 * i)) / 65536.0;
    }
    return v;
}

std::vector<double> CurveTag(cmsHPROFILE h, cmsTagSignature sig) {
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

cmsHPROFILE NewProfile(cmsProfileClassSignature cls, cmsColorSpaceSignature pcs) {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 2.1);
    cmsSetDeviceClass(h, cls);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, pcs);
    return h;
}

void WriteXyz(cmsHPROFILE h, cmsTagSignature sig, double x, double y, double z) {
    const cmsCIEXYZ v{x, y, z};
    ASSERT_TRUE(cmsWriteTag(h, sig, &v));
}

void WriteCurves(cmsHPROFILE h, cmsToneCurve* curve) {
    for (cmsTagSignature s : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
        ASSERT_TRUE(cmsWriteTag(h, s, curve));
    }
    cmsFreeToneCurve(curve);
}

cmsToneCurve* SrgbCurve() {
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

// Colorants of a primaries set (x, y of red, green, blue) under a white.
void WriteColorants(cmsHPROFILE h, const double xy[3][2], const double white[3]) {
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
void WriteLut(cmsHPROFILE h, bool lut8, bool lab, int grid, int inEntries, int outEntries) {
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

constexpr double kSrgbXy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
constexpr double kD65[3] = {0.9505, 1.0, 1.089};

class IccProfileTest : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(HostFile("c/icc"));
        block_.resize(1 << 22);
        void* address = block_.data();
        size_t size = block_.size();
        pool_ = SYS_CreateOutputMemory(&address, &size, 1, "/tmp/");
        ASSERT_NE(pool_, nullptr);
    }
    void TearDown() override {
        SYS_DestroyOutputMemory(pool_);
        SandboxTest::TearDown();
    }
    // Saves the profile as C:\icc\<name>.icc; returns the Windows path.
    std::string Save(cmsHPROFILE h, const std::string& name) {
        EXPECT_TRUE(cmsSaveProfileToFile(h, Host(name).c_str()));
        cmsCloseProfile(h);
        return "C:\\icc\\" + name + ".icc";
    }
    std::string Host(const std::string& name) { return HostFile("c/icc/" + name + ".icc"); }
    // Reads a profile into a fresh context; the context's path must outlive it.
    int32_t Read(const std::string& path, CM_ProfileContext* context) {
        std::memset(context, 0, sizeof(*context));
        std::strncpy(path_, path.c_str(), sizeof(path_) - 1);
        context->path = path_;
        context->mode = CM_PROFILE_NONE;
        const int32_t header = CM_CheckProfileHeader(context);
        const int32_t read = CM_ReadProfile(pool_, context);
        EXPECT_TRUE(header == 0 || header == read) << header << " " << read;
        return read;
    }
    // Every colour of a 16-step cube through the engine and the model.
    void ExpectModel(const std::string& name, const CM_ProfileContext& context, double tolerance) {
        const ProfileModel model(Host(name));
        for (int r = 0; r < 256; r += 17) {
            for (int g = 0; g < 256; g += 17) {
                for (int b = 0; b < 256; b += 17) {
                    uint8_t colour[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 0x44};
                    CM_ApplyProfile(&context, colour);
                    const Rgb m = model.Apply(r, g, b);
                    ASSERT_NEAR(colour[2], m[0], tolerance) << name << " " << r << "," << g << "," << b;
                    ASSERT_NEAR(colour[1], m[1], tolerance) << name << " " << r << "," << g << "," << b;
                    ASSERT_NEAR(colour[0], m[2], tolerance) << name << " " << r << "," << g << "," << b;
                    ASSERT_EQ(colour[3], 0x44);
                }
            }
        }
    }
    static std::array<int, 3> Apply(const CM_ProfileContext& context, int r, int g, int b) {
        uint8_t colour[4] = {uint8_t(b), uint8_t(g), uint8_t(r), 0};
        CM_ApplyProfile(&context, colour);
        return {colour[2], colour[1], colour[0]};
    }

    std::vector<uint64_t> block_;
    SYS_OutputMemory* pool_ = nullptr;
    char path_[512] = {};
};

TEST_F(IccProfileTest, MatrixProfilesFollowTheModel) {
    auto context = std::make_unique<CM_ProfileContext>();

    // lcms2's sRGB: D50 white, colorants adapted to D50 (Bradford).
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(srgb, 2.1);
    ASSERT_EQ(Read(Save(srgb, "srgb"), context.get()), 0);
    EXPECT_EQ(context->mode, CM_PROFILE_MATRIX);
    ExpectModel("srgb", *context, 2.0);
    for (int v : {0, 17, 64, 128, 200, 255}) {
        const auto out = Apply(*context, v, v, v);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(out[c], v, 2) << "gray " << v;
        }
    }
    // The cone adaptation of the D50 white moves saturated blue far.
    EXPECT_EQ(Apply(*context, 0, 0, 255), (std::array<int, 3>{61, 0, 254}));

    // The reference: D65 white, unadapted sRGB colorants: near identity.
    cmsHPROFILE reference = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(reference, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(reference, kSrgbXy, kD65);
    WriteCurves(reference, SrgbCurve());
    ASSERT_EQ(Read(Save(reference, "reference"), context.get()), 0);
    ExpectModel("reference", *context, 2.0);
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) {
                const auto out = Apply(*context, r, g, b);
                ASSERT_NEAR(out[0], r, 2) << r << "," << g << "," << b;
                ASSERT_NEAR(out[1], g, 2) << r << "," << g << "," << b;
                ASSERT_NEAR(out[2], b, 2) << r << "," << g << "," << b;
            }
        }
    }

    // A wide gamut (coefficients above 2.0 overflow a 32-bit sum), gamma 1.8.
    const double wideXy[3][2] = {{0.7347, 0.2653}, {0.1596, 0.8404}, {0.0366, 0.0001}};
    const double d50[3] = {0.9642, 1.0, 0.8249};
    cmsHPROFILE wide = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(wide, cmsSigMediaWhitePointTag, d50[0], d50[1], d50[2]);
    WriteColorants(wide, wideXy, d50);
    WriteCurves(wide, cmsBuildGamma(nullptr, 1.8));
    ASSERT_EQ(Read(Save(wide, "wide"), context.get()), 0);
    int32_t largest = 0;
    for (const auto& row : context->matrix) {
        for (int32_t v : row) {
            largest = std::max(largest, std::abs(v));
        }
    }
    EXPECT_GT(largest, 2 * 65536);
    ExpectModel("wide", *context, 2.0);
    EXPECT_EQ(Apply(*context, 255, 0, 0)[0], 255);
}

TEST_F(IccProfileTest, ScannerTablesFollowTheModel) {
    struct Case {
        const char* name;
        bool lut8, lab;
        int grid, in, out;
    };
    const Case cases[] = {
        {"lut16lab", false, true, 9, 300, 700},
        {"lut8xyz", true, false, 17, 256, 256},
        {"lut8lab", true, true, 5, 256, 256},
        {"lut16xyz", false, false, 33, 2, 4096},
    };
    auto context = std::make_unique<CM_ProfileContext>();
    for (const Case& c : cases) {
        cmsHPROFILE h = NewProfile(cmsSigInputClass, c.lab ? cmsSigLabData : cmsSigXYZData);
        WriteXyz(h, cmsSigMediaWhitePointTag, 0.9505, 1.0, 1.089);
        WriteLut(h, c.lut8, c.lab, c.grid, c.in, c.out);
        ASSERT_EQ(Read(Save(h, c.name), context.get()), 0) << c.name;
        EXPECT_EQ(context->mode, CM_PROFILE_GRID) << c.name;
        ExpectModel(c.name, *context, 2.0);
    }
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
};

TEST_F(IccProfileTest, BadProfilesAreRefusedWithTheirCodes) {
    // A valid monitor profile and a valid scanner profile to break.
    cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(h, kSrgbXy, kD65);
    WriteCurves(h, SrgbCurve());
    Save(h, "good");
    cmsHPROFILE s = NewProfile(cmsSigInputClass, cmsSigLabData);
    WriteXyz(s, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteLut(s, false, true, 5, 16, 16);
    Save(s, "scanner");
    auto load = [&](const std::string& name) {
        std::ifstream in(Host(name), std::ios::binary);
        return ProfileBytes{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    };
    const ProfileBytes good = load("good"), scanner = load("scanner");

    using Mutation = std::function<void(ProfileBytes&)>;
    struct Case {
        const char* what;
        bool fromScanner;
        Mutation mutate;
        int32_t code;
    };
    auto put32 = [](ProfileBytes& p, size_t at, uint32_t v) { vast::store_be32(&p.bytes[at], v); };
    const Case cases[] = {
        {"short header", false, [](ProfileBytes& p) { p.bytes.resize(100); }, -3},
        {"no acsp", false, [&](ProfileBytes& p) { put32(p, 36, 0x61637370 ^ 1); }, -5},
        {"gray data", false, [&](ProfileBytes& p) { put32(p, 16, 0x47524159); }, -6},
        {"Luv connection", false, [&](ProfileBytes& p) { put32(p, 20, 0x4C757620); }, -7},
        {"printer class", false, [&](ProfileBytes& p) { put32(p, 12, 0x70727472); }, -6},
        {"monitor with Lab", false, [&](ProfileBytes& p) { put32(p, 20, 0x4C616220); }, -6},
        {"tag count past the file", false, [&](ProfileBytes& p) { put32(p, 128, 0x10000000); }, -3},
        {"tag offset past the file", false,
         [&](ProfileBytes& p) { put32(p, p.Entry("rXYZ") + 4, uint32_t(p.bytes.size())); }, -3},
        {"tag size past the file", false,
         [&](ProfileBytes& p) { put32(p, p.Entry("rTRC") + 8, 0xFFFFFFF0); }, -3},
        {"short XYZ tag", false, [&](ProfileBytes& p) { put32(p, p.Entry("wtpt") + 8, 12); }, -6},
        {"curve count past its tag", false,
         [&](ProfileBytes& p) { put32(p, p.Tag("gTRC") + 8, 0x7FFFFFFF); }, -6},
        {"missing curve", false,
         [&](ProfileBytes& p) { std::memcpy(&p.bytes[p.Entry("bTRC")], "xTRC", 4); }, -6},
        {"grid of one point", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 1; }, -6},
        {"input table of one entry", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 48], 1); }, -6},
        {"output table past the tag", true,
         [&](ProfileBytes& p) { vast::store_be16(&p.bytes[p.Tag("A2B0") + 50], 0xFFFF); }, -6},
        {"grid past the tag", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 10] = 200; },
         -6},
        {"four input channels", true, [&](ProfileBytes& p) { p.bytes[p.Tag("A2B0") + 8] = 4; },
         -6},
    };
    auto context = std::make_unique<CM_ProfileContext>();
    for (const Case& c : cases) {
        ProfileBytes p = c.fromScanner ? scanner : good;
        c.mutate(p);
        std::ofstream(Host("bad"), std::ios::binary)
            .write(reinterpret_cast<const char*>(p.bytes.data()), std::streamsize(p.bytes.size()));
        EXPECT_EQ(Read("C:\\icc\\bad.icc", context.get()), c.code) << c.what;
        EXPECT_EQ(context->mode, CM_PROFILE_NONE) << c.what;
    }
    EXPECT_EQ(Read("C:\\icc\\missing.icc", context.get()), -2);
    EXPECT_EQ(CM_ReadProfile(pool_, nullptr), -1);
    EXPECT_EQ(CM_CheckProfileHeader(nullptr), -1);

    // A scanner profile without a white point has no matrix tags either.
    ProfileBytes noWhite = scanner;
    std::memcpy(&noWhite.bytes[noWhite.Entry("wtpt")], "xtpt", 4);
    std::ofstream(Host("bad"), std::ios::binary)
        .write(reinterpret_cast<const char*>(noWhite.bytes.data()),
               std::streamsize(noWhite.bytes.size()));
    EXPECT_EQ(Read("C:\\icc\\bad.icc", context.get()), -6);
}

TEST_F(IccProfileTest, CurveCountsAndPathChoice) {
    auto context = std::make_unique<CM_ProfileContext>();
    // Count 1 with 0x0100: gamma 1.0; count 2 (0, 0xFFFF): a straight line.
    cmsHPROFILE h = NewProfile(cmsSigDisplayClass, cmsSigXYZData);
    WriteXyz(h, cmsSigMediaWhitePointTag, kD65[0], kD65[1], kD65[2]);
    WriteColorants(h, kSrgbXy, kD65);
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.0);
    const cmsUInt16Number ends[2] = {0, 0xFFFF};
    cmsToneCurve* line = cmsBuildTabulatedToneCurve16(nullptr, 2, ends);
    ASSERT_TRUE(cmsWriteTag(h, cmsSigRedTRCTag, gamma));
    ASSERT_TRUE(cmsWriteTag(h, cmsSigGreenTRCTag, line));
    ASSERT_TRUE(cmsWriteTag(h, cmsSigBlueTRCTag, line));
    cmsFreeToneCurve(gamma);
    cmsFreeToneCurve(line);
    // A monitor profile with an A2B0 table still takes the matrix path.
    WriteLut(h, false, false, 3, 4, 4);
    ASSERT_EQ(Read(Save(h, "curves"), context.get()), 0);
    EXPECT_EQ(context->mode, CM_PROFILE_MATRIX);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(context->curves[0][i], int(65535.0f * float(i / 255.0))) << i;
        ASSERT_NEAR(context->curves[1][i], i * 257, 1) << i;
    }
    // A scanner profile with a table and matrix tags but no white point.
    cmsHPROFILE s = NewProfile(cmsSigInputClass, cmsSigXYZData);
    WriteColorants(s, kSrgbXy, kD65);
    WriteCurves(s, SrgbCurve());
    WriteLut(s, false, false, 3, 4, 4);
    // Without a white point neither path has what it needs.
    EXPECT_EQ(Read(Save(s, "scanner"), context.get()), -6);
    EXPECT_EQ(context->mode, CM_PROFILE_NONE);
}

// One blue pixel in, three bytes out.
struct SourceRowForProfile {
    uint8_t in[3] = {255, 0, 0};
    uint8_t out[3] = {};
    uint8_t* inChannels[3] = {&in[0], &in[1], &in[2]};
    uint8_t* outChannels[3] = {&out[0], &out[1], &out[2]};
    CM_Run source{3, 3, 1, inChannels};
    CM_Run destination{3, 3, 1, outChannels};
};

// Set-up loads the profiles named in the block, clears the bit of a profile
// it cannot use, and matching applies profile 1 to colours and profile 2 to
// runs of the classes that ask for them.
TEST_F(IccProfileTest, SetupLoadsAndMatchingApplies) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(srgb, 2.1);
    const std::string good = Save(srgb, "srgb");
    auto object = colourtest::MakeObject(nullptr, CM_OUTPUT_RGB0,
                                         CM_CLASS_ENABLE | CM_CLASS_PROFILE1 | CM_CLASS_PROFILE2);
    object->pool = pool_;
    std::strcpy(object->block.profilePath2, good.c_str());
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    // Only profile 2 is named: profile 1 has no context and its bit stays.
    EXPECT_EQ(object->profiles[0], nullptr);
    ASSERT_NE(object->profiles[1], nullptr);
    EXPECT_EQ(object->block.classWords[1] & 0x60u, 0x60u);
    uint8_t blue[4] = {255, 0, 0, 0};
    CM_MatchColor(object.get(), blue, 1);
    EXPECT_EQ(blue[0], 255); // colours pass profile 1 unchanged
    EXPECT_EQ(blue[2], 0);
    SourceRowForProfile run;
    CM_MatchRun(object.get(), &run.source, &run.destination, 1);
    EXPECT_EQ(run.out[0], 254); // profile 2 on the run: blue, green, red
    EXPECT_EQ(run.out[1], 0);
    EXPECT_EQ(run.out[2], 61);

    // Profile 1 names a missing file: its bit goes, profile 2's stays.
    std::strcpy(object->block.profilePath1, "C:\\icc\\missing.icc");
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    for (uint32_t word : object->block.classWords) {
        EXPECT_EQ(word & 0x60u, 0x40u);
    }
    // A path emptied later: the context stays but no longer converts.
    object->block.profilePath2[0] = '\0';
    ASSERT_EQ(CM_SetupColorMatching(object.get()), 0);
    EXPECT_EQ(object->profiles[1]->mode, CM_PROFILE_NONE);
    EXPECT_EQ(CM_ReleaseProfiles(object.get()), 0);
    EXPECT_EQ(object->profiles[0], nullptr);
    EXPECT_EQ(object->profiles[1], nullptr);
}

} // namespace
