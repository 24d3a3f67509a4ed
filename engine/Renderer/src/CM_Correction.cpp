// Colour corrections (see CM_Correction.h).
#include "CM_Correction.h"

#include <array>
#include <cmath>

#include "CM_Tetrahedron.h"
#include "vast/saturate.h"

// Turns colour settings into fixed-point records and applies those to pixels in place. Input
// correction linearises blue, green and red through a gamma curve, takes them through a matrix or,
// near white at some temperatures, a cube of corner values, and encodes the result through the
// sRGB table. Brightness, contrast and saturation become a second matrix for colours, or a gain
// and offset for gray. The build functions fill the records that the apply functions read, so they
// must run first.
const float CM_XYZ_TO_SRGB[3][3] = {
    {vast::icc::kXyzToSrgb[0][0], vast::icc::kXyzToSrgb[0][1], vast::icc::kXyzToSrgb[0][2]},
    {vast::icc::kXyzToSrgb[1][0], vast::icc::kXyzToSrgb[1][1], vast::icc::kXyzToSrgb[1][2]},
    {vast::icc::kXyzToSrgb[2][0], vast::icc::kXyzToSrgb[2][1], vast::icc::kXyzToSrgb[2][2]}};

namespace {

using GammaCurve = std::array<uint16_t, 256>;

GammaCurve MakeGammaCurve(double gamma) {
    GammaCurve c{};
    vast::icc::MakeGammaCurve(gamma, c.data());
    return c;
}

struct Tables {
    GammaCurve identity{}, g14{}, g18{}, g22{}, g26{};
    Tables() {
        for (int i = 0; i < 256; ++i) {
            // Times 257 spreads a byte over the full 16-bit range: 255 * 257 = 65535.
            identity[i] = uint16_t(i * 257);
        }
        g14 = MakeGammaCurve(1.4);
        g18 = MakeGammaCurve(1.8);
        g22 = MakeGammaCurve(2.2);
        g26 = MakeGammaCurve(2.6);
    }
};

const Tables& ConstantTables() {
    // Built once, on the first call, and kept for the life of the program, so the curve pointers
    // handed out stay valid.
    static const Tables tables;
    return tables;
}

// Writes the limited value back through the pointer, so the caller's settings change along with
// the result.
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

// Rounds to single precision before scaling to 16.16, so the stored integer depends on that step;
// values out of range saturate.
int32_t ToFixed(double v) {
    return vast::saturate_cast<int32_t>(double(float(v)) * 65536.0);
}

} // namespace

const uint8_t* CM_SRGBEncodingTable() {
    return vast::icc::SrgbEncodingTable();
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
    // Null tells CM_BuildInputCorrection that the code is unknown, so that it can fall back to
    // code 10.
    default:
        return nullptr;
    }
}

// Multiplies the XYZ-to-sRGB matrix by the given primaries, so one matrix takes linear input
// straight to linear sRGB. Rows step by 4 because the fourth column holds the offset, here 0.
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

// Unknown temperatures and gamma codes do not fail: they are replaced by 6500 and 10 in the
// caller's pair as well. Only a null argument gives -1.
int32_t CM_BuildInputCorrection(CM_InputCorrection* record, CM_Temperature* pair) {
    if (record == nullptr || pair == nullptr) {
        return -1;
    }
    const float(*matrix)[3] = vast::icc::kPrimaries6500;
    int32_t highlight = 0;
    switch (pair->temperature) {
    case 5000:
        matrix = vast::icc::kPrimaries5000;
        highlight = 1;
        break;
    case 9300:
        matrix = vast::icc::kPrimaries9300;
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
    // Must come before the white cube, which is made from the matrix stored here.
    CM_MatrixToFixed(matrix, record);
    record->reserved = 0;
    record->highlightFlag = highlight;
    for (int32_t& h : record->highlight) {
        h = 0;
    }
    if (highlight != 0) {
        vast::icc::MakeWhiteCube(record->matrix, 4, record->highlight);
    }
    return 0;
}

namespace {

inline void InputCorrection(const CM_InputCorrection* record, const uint8_t* srgb,
                            uint8_t* colour) {
    const uint32_t vb = record->curves[0][colour[0]];
    const uint32_t vg = record->curves[1][colour[1]];
    const uint32_t vr = record->curves[2][colour[2]];
    int64_t out[3]; // red, green, blue
    // The cube serves only colours whose three linearised channels all reach its start; one darker
    // channel sends the colour through the matrix.
    if (record->highlightFlag == 1 && vr >= vast::icc::kCubeStart && vg >= vast::icc::kCubeStart &&
        vb >= vast::icc::kCubeStart) {
        vast::icc::WhiteCubeLookup(record->highlight, vr, vg, vb, out);
    } else {
        for (int row = 0; row < 3; ++row) {
            // Shifting by 18 rather than the 22 used for adjustment keeps four more bits, giving a
            // 12-bit index into the encoding table.
            out[row] = CM_FixedRow(&record->matrix[4 * row], vr, vg, vb) >> 18;
        }
    }
    // Results are in red, green, blue order but the colour is stored blue first, so the indices
    // run backwards.
    colour[0] = srgb[CM_Clamp(out[2], 4095)];
    colour[1] = srgb[CM_Clamp(out[1], 4095)];
    colour[2] = srgb[CM_Clamp(out[0], 4095)];
}

} // namespace

void CM_ApplyInputCorrection(const CM_InputCorrection* record, uint8_t* colour) {
    InputCorrection(record, CM_SRGBEncodingTable(), colour);
}

void CM_ApplyInputCorrectionRun(const CM_InputCorrection* record, uint8_t* pixels,
                                uint32_t count) {
    const uint8_t* srgb = CM_SRGBEncodingTable();
    for (uint32_t k = 0; k < count; ++k) {
        // Pixels are 4 bytes apart, and the fourth byte is left as it was.
        InputCorrection(record, srgb, pixels + 4 * size_t(k));
    }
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
    // Saturation 100 gives a factor of 2.0, but -100 only 0.5, so the lowest setting does not
    // remove colour entirely.
    const float t = s >= 0 ? float(1.0 + double(float(s * 0.01)))
                           : float(1.0 + double(float(s * 0.005)));
    const double G = g, T = t;
    // G scales the luminance weights 0.3, 0.59 and 0.11, T the channel's difference from them.
    // With G = 1 and T = 2 the red row is 1.7, -0.59, -0.11.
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

// Fills only the gray gain and offset; the matrix in the same record keeps its values.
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

void CM_ApplyAdjustMatrixRun(const CM_Adjustment* record, uint8_t* pixels, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        CM_ApplyAdjustMatrix(record, pixels + 4 * size_t(k));
    }
}

void CM_ApplyAdjustMatrix(const CM_Adjustment* record, uint8_t* colour) {
    const int64_t r16 = int64_t(colour[2]) * 257;
    const int64_t g16 = int64_t(colour[1]) * 257;
    const int64_t b16 = int64_t(colour[0]) * 257;
    int32_t out[3];
    for (int row = 0; row < 3; ++row) {
        const int32_t* m = &record->matrix[4 * row];
        // The shift brings the 16-bit product back to byte scale before the offset's integer part
        // is added. That part rounds down, so -76.5 counts as -77.
        out[row] = CM_Clamp((CM_FixedRow(m, r16, g16, b16) >> 22) + (m[3] >> 16), 255);
    }
    colour[0] = uint8_t(out[2]);
    colour[1] = uint8_t(out[1]);
    colour[2] = uint8_t(out[0]);
}

uint8_t CM_ApplyGrayAdjust(const CM_Adjustment* record, uint8_t value) {
    // With a gain of 1.0 (65536), value 200 becomes 51400 * 16384 >> 22 = 200. The gain loses its
    // two lowest bits first, which the total shift of 22 allows for.
    const int64_t v = ((int64_t(value) * 257 * int64_t(record->grayGain >> 2)) >> 22) +
                      (record->grayOffset >> 16);
    return uint8_t(CM_Clamp(v, 255));
}
