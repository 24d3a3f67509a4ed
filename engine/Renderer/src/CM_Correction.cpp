// Colour corrections (see CM_Correction.h).
#include "CM_Correction.h"

#include <array>
#include <cmath>

#include "CM_Tetrahedron.h"
#include "vast/saturate.h"

const float CM_XYZ_TO_SRGB[3][3] = {
    {3.241f, -1.5374f, -0.4986f}, {-0.9692f, 1.876f, 0.0416f}, {0.0556f, -0.204f, 1.057f}};

namespace {

// Colour-temperature matrices: rows X, Y, Z; columns linear R, G, B.
constexpr float kTemperature6500[3][3] = {
    {0.4124f, 0.3576f, 0.1805f}, {0.2126f, 0.7152f, 0.0722f}, {0.0193f, 0.1192f, 0.9505f}};
constexpr float kTemperature5000[3][3] = {
    {0.4333f, 0.3961f, 0.1349f}, {0.2178f, 0.7125f, 0.0697f}, {0.0147f, 0.0911f, 0.7236f}};
constexpr float kTemperature9300[3][3] = {
    {0.3918f, 0.3208f, 0.2368f}, {0.2074f, 0.7177f, 0.0749f}, {0.0249f, 0.1534f, 1.2275f}};

// Levels of the highlight cube's corners: low 0xEFFF, high 0xFFFF. The cube
// is used once all three linear values reach 0xF000.
constexpr int64_t kCubeLow = 0xEFFF;
constexpr int64_t kCubeHigh = 0xFFFF;
constexpr uint32_t kCubeStart = 0xF000;
constexpr int kCubeWhite = 7; // red, green and blue high

using GammaCurve = std::array<uint16_t, 256>;

GammaCurve MakeGammaCurve(double gamma) {
    GammaCurve c{};
    for (int i = 0; i < 256; ++i) {
        c[i] = uint16_t(std::floor(65535.0 * std::pow(i / 255.0, gamma) + 0.5));
    }
    return c;
}

struct Tables {
    std::array<uint8_t, 4096> srgb{};
    GammaCurve identity{}, g14{}, g18{}, g22{}, g26{};
    Tables() {
        for (int i = 0; i < 4096; ++i) {
            const double x = i / 4095.0;
            const double e = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
            srgb[i] = uint8_t(std::floor(255.0 * e + 0.5));
        }
        for (int i = 0; i < 256; ++i) {
            identity[i] = uint16_t(i * 257);
        }
        g14 = MakeGammaCurve(1.4);
        g18 = MakeGammaCurve(1.8);
        g22 = MakeGammaCurve(2.2);
        g26 = MakeGammaCurve(2.6);
    }
};

const Tables& ConstantTables() {
    static const Tables tables;
    return tables;
}

int8_t ClampAdjustment(int8_t* v) {
    if (*v < -100) {
        *v = -100;
    } else if (*v > 100) {
        *v = 100;
    }
    return *v;
}

// Contrast gain G and offset O of the brightness and contrast bytes.
void GainAndOffset(int8_t brightness, int8_t contrast, float* gain, float* offset) {
    *gain = float(1.0 + double(float(contrast * 0.003)));
    *offset = float(double(float(brightness * 0.5)) + (1.0 - double(*gain)) * 255.0);
}

int32_t ToFixed(double v) {
    return vast::saturate_cast<int32_t>(double(float(v)) * 65536.0);
}

} // namespace

const uint8_t* CM_SRGBEncodingTable() {
    return ConstantTables().srgb.data();
}

const uint16_t* CM_GammaCurve(uint32_t gammaCode) {
    const Tables& t = ConstantTables();
    switch (gammaCode) {
    case 0:
    case 10:
        return t.identity.data();
    case 14:
        return t.g14.data();
    case 18:
        return t.g18.data();
    case 22:
        return t.g22.data();
    case 26:
        return t.g26.data();
    default:
        return nullptr;
    }
}

void CM_MatrixToFixed(const float matrix[3][3], CM_InputCorrection* record) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = CM_XYZ_TO_SRGB[r][0] * matrix[0][c];
            sum = sum + CM_XYZ_TO_SRGB[r][1] * matrix[1][c];
            sum = sum + CM_XYZ_TO_SRGB[r][2] * matrix[2][c];
            record->matrix[4 * r + c] = vast::saturate_cast<int32_t>(sum * 65536.0f);
        }
        record->matrix[4 * r + 3] = 0;
    }
}

int32_t CM_BuildInputCorrection(CM_InputCorrection* record, CM_Temperature* pair) {
    if (record == nullptr || pair == nullptr) {
        return -1;
    }
    const float(*matrix)[3] = kTemperature6500;
    int32_t highlight = 0;
    switch (pair->temperature) {
    case 5000:
        matrix = kTemperature5000;
        highlight = 1;
        break;
    case 9300:
        matrix = kTemperature9300;
        highlight = 1;
        break;
    case 0:
    case 6500:
        break;
    default:
        pair->temperature = 6500;
        break;
    }
    const uint16_t* curve = CM_GammaCurve(pair->gammaCode);
    if (curve == nullptr) {
        pair->gammaCode = 10;
        curve = CM_GammaCurve(10);
    }
    for (auto& c : record->curves) {
        for (int i = 0; i < 256; ++i) {
            c[i] = curve[i];
        }
    }
    CM_MatrixToFixed(matrix, record);
    record->reserved = 0;
    record->highlightFlag = highlight;
    for (int32_t& h : record->highlight) {
        h = 0;
    }
    if (highlight != 0) {
        // Corner index: red high 1, green high 2, blue high 4.
        for (int corner = 0; corner < 8; ++corner) {
            const int64_t red = (corner & 1) ? kCubeHigh : kCubeLow;
            const int64_t green = (corner & 2) ? kCubeHigh : kCubeLow;
            const int64_t blue = (corner & 4) ? kCubeHigh : kCubeLow;
            for (int row = 0; row < 3; ++row) {
                // White stays white: the corner with all three high maps to
                // full output on every row, whatever the matrix gives there.
                record->highlight[3 * corner + row] =
                    corner == kCubeWhite
                        ? int32_t(kCubeHigh)
                        : int32_t(CM_FixedRow(&record->matrix[4 * row], red, green, blue) >> 14);
            }
        }
    }
    return 0;
}

void CM_ApplyInputCorrection(const CM_InputCorrection* record, uint8_t* colour) {
    const uint32_t vb = record->curves[0][colour[0]];
    const uint32_t vg = record->curves[1][colour[1]];
    const uint32_t vr = record->curves[2][colour[2]];
    int64_t out[3]; // red, green, blue
    if (record->highlightFlag == 1 && vr >= kCubeStart && vg >= kCubeStart && vb >= kCubeStart) {
        // The cube's axes in comparison order: red, green, blue.
        static constexpr CM_CornerOffsets kCorners = CM_MakeCornerOffsets(3, 6, 12);
        const CM_Tetrahedron<int64_t> t =
            CM_ChooseTetrahedron<int64_t>(vr & 0xFFF, vg & 0xFFF, vb & 0xFFF);
        const int32_t* h = record->highlight;
        const int64_t w0 = 4096 - t.high, w1 = t.high - t.mid, w2 = t.mid - t.low, w3 = t.low;
        for (int row = 0; row < 3; ++row) {
            out[row] = (w0 * h[row] + w1 * h[kCorners.at[t.corner1] + row] +
                        w2 * h[kCorners.at[t.corner2] + row] + w3 * h[kCorners.at[7] + row]) >>
                       16;
        }
    } else {
        for (int row = 0; row < 3; ++row) {
            out[row] = CM_FixedRow(&record->matrix[4 * row], vr, vg, vb) >> 18;
        }
    }
    const uint8_t* srgb = CM_SRGBEncodingTable();
    colour[0] = srgb[CM_Clamp(out[2], 4095)];
    colour[1] = srgb[CM_Clamp(out[1], 4095)];
    colour[2] = srgb[CM_Clamp(out[0], 4095)];
}

int32_t CM_BuildAdjustMatrix(CM_Adjustment* record, CM_AdjustmentBytes* bytes) {
    if (record == nullptr || bytes == nullptr) {
        return -1;
    }
    const int8_t b = ClampAdjustment(&bytes->brightness);
    const int8_t c = ClampAdjustment(&bytes->contrast);
    const int8_t s = ClampAdjustment(&bytes->saturation);
    float g, o;
    GainAndOffset(b, c, &g, &o);
    const float t = s >= 0 ? float(1.0 + double(float(s * 0.01)))
                           : float(1.0 + double(float(s * 0.005)));
    const double G = g, T = t;
    const double rows[3][3] = {
        {0.3 * G + 0.7 * T, 0.59 * G - 0.59 * T, 0.11 * G - 0.11 * T},
        {0.3 * G - 0.3 * T, 0.59 * G + 0.401 * T, 0.11 * G - 0.11 * T},
        {0.3 * G - 0.3 * T, 0.59 * G - 0.59 * T, 0.11 * G + 0.89 * T},
    };
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < 3; ++k) {
            record->matrix[4 * r + k] = ToFixed(rows[r][k]);
        }
        record->matrix[4 * r + 3] = vast::saturate_cast<int32_t>(double(o) * 65536.0);
    }
    return 0;
}

int32_t CM_BuildGrayAdjust(CM_Adjustment* record, CM_AdjustmentBytes* bytes) {
    if (record == nullptr || bytes == nullptr) {
        return -1;
    }
    const int8_t b = ClampAdjustment(&bytes->brightness);
    const int8_t c = ClampAdjustment(&bytes->contrast);
    float g, o;
    GainAndOffset(b, c, &g, &o);
    record->grayGain = vast::saturate_cast<int32_t>(double(g) * 65536.0);
    record->grayOffset = vast::saturate_cast<int32_t>(double(o) * 65536.0);
    return 0;
}

void CM_ApplyAdjustMatrix(const CM_Adjustment* record, uint8_t* colour) {
    const int64_t r16 = int64_t(colour[2]) * 257;
    const int64_t g16 = int64_t(colour[1]) * 257;
    const int64_t b16 = int64_t(colour[0]) * 257;
    int32_t out[3];
    for (int row = 0; row < 3; ++row) {
        const int32_t* m = &record->matrix[4 * row];
        out[row] = CM_Clamp((CM_FixedRow(m, r16, g16, b16) >> 22) + (m[3] >> 16), 255);
    }
    colour[0] = uint8_t(out[2]);
    colour[1] = uint8_t(out[1]);
    colour[2] = uint8_t(out[0]);
}

uint8_t CM_ApplyGrayAdjust(const CM_Adjustment* record, uint8_t value) {
    const int64_t v = ((int64_t(value) * 257 * int64_t(record->grayGain >> 2)) >> 22) +
                      (record->grayOffset >> 16);
    return uint8_t(CM_Clamp(v, 255));
}
