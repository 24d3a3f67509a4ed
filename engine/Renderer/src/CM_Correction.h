// Colour corrections of one object class, applied before the device
// conversion: the input correction (linearising curves, a colour-temperature
// matrix and the sRGB encoding), the brightness / contrast / saturation
// matrix, and gain and offset on one gray value. Set-up builds the records in
// the colour-parameter block; matching applies them in integers.
//
// Matrices are 16.16 fixed point, rows red, green, blue out, columns red,
// green, blue in. Colours are bytes blue, green, red.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"
#include "vast/icc.h"

// XYZ to linear sRGB (rows R, G, B; columns X, Y, Z), single precision.
extern const float CM_XYZ_TO_SRGB[3][3];

// The 4,096-entry sRGB encoding table: entry i is 255 E(i / 4095) rounded half
// up, E the sRGB transfer function.
const uint8_t* CM_SRGBEncodingTable();

// The linearising curve of a gamma code (10 or 0: identity; 14, 18, 22, 26:
// gamma 1.4 .. 2.6); null for any other code.
const uint16_t* CM_GammaCurve(uint32_t gammaCode);

// Fills the record from the class's temperature and gamma code; a temperature
// other than 0, 5000, 6500, 9300 is stored back as 6500 and a gamma code
// other than 0, 10, 14, 18, 22, 26 as 10. -1 when either argument is null.
int32_t CM_BuildInputCorrection(CM_InputCorrection* record, CM_Temperature* pair);
// Stores XYZ-to-sRGB x matrix (rows X, Y, Z; columns R, G, B) as the
// record's 16.16 matrix, the offset column 0.
void CM_MatrixToFixed(const float matrix[3][3], CM_InputCorrection* record);
// One colour in place (bytes 0..2).
void CM_ApplyInputCorrection(const CM_InputCorrection* record, uint8_t* colour);
// `count` colours in place, bytes 0..2 of 4-byte pixels: the same bytes as
// one call a colour, without a call a colour.
void CM_ApplyInputCorrectionRun(const CM_InputCorrection* record, uint8_t* pixels,
                                uint32_t count);

// Brightness, contrast and saturation matrix from the class's bytes, which are
// clamped to -100..100 and written back. -1 when an argument is null.
int32_t CM_BuildAdjustMatrix(CM_Adjustment* record, CM_AdjustmentBytes* bytes);
// Gray gain and offset from brightness and contrast (clamped and written back).
int32_t CM_BuildGrayAdjust(CM_Adjustment* record, CM_AdjustmentBytes* bytes);
// One colour in place (bytes 0..2).
void CM_ApplyAdjustMatrix(const CM_Adjustment* record, uint8_t* colour);
// `count` colours in place, bytes 0..2 of 4-byte pixels.
void CM_ApplyAdjustMatrixRun(const CM_Adjustment* record, uint8_t* pixels, uint32_t count);
uint8_t CM_ApplyGrayAdjust(const CM_Adjustment* record, uint8_t value);

// 64-bit sum of the 16.16 coefficients shifted right by 2 times three 16-bit
// inputs (a single product can pass 31 bits).
inline int64_t CM_FixedRow(const int32_t* row, int64_t in0, int64_t in1, int64_t in2) {
    return vast::icc::FixedRow(row, in0, in1, in2);
}

inline int32_t CM_Clamp(int64_t v, int32_t top) {
    return vast::icc::Clamp(v, top);
}
