// Output tone curves: the last step of colour matching passes K, Y, M and C
// through the class's curves (and a gray value through its gray curve).
// Set-up loads the printer's calibrated curves from the resource library and
// shapes them by the class's level parameters and density.
#pragma once

#include <cstdint>

#include "CM_ColorParameter.h"

// byte 0 = K curve[byte 0], 1 = Y curve[byte 1], 2 = M, 3 = C. Returns 0.
inline int32_t CM_ApplyToneCurves(const CM_ToneCurves* curves, uint8_t* colour) {
    colour[0] = curves->curve[CM_CURVE_K][colour[0]];
    colour[1] = curves->curve[CM_CURVE_Y][colour[1]];
    colour[2] = curves->curve[CM_CURVE_M][colour[2]];
    colour[3] = curves->curve[CM_CURVE_C][colour[3]];
    return 0;
}

// Resource curves into all three classes: 103/4000 into K, Y, M, C and
// 103/(4500 + g) into the gray curve, g byte 1 of the class's table
// selectors. A table the library does not give leaves those curves as they
// were. Returns 0.
int32_t CM_LoadToneCurves(CM_ColorParameter* object);
// Shapes the curves of the classes whose word lacks CM_CLASS_KEEP_CURVES by
// their level parameters and density. Returns 0.
int32_t CM_BuildToneCurves(CM_ColorParameter* object);

// Curve generators, each filling 256 bytes.
// Piecewise linear through 33 points at x = 0, 8, .., 248, 255.
int32_t CM_RampCurve(const uint8_t* points, uint8_t* out);
// Through knots moved by three level bytes (6 moves nothing).
int32_t CM_KnotCurve(const uint8_t* levels, uint8_t* out);
// Through (85, 4a + 85) and (170, 4b + 170), aiming at 4c at x = 0.
int32_t CM_LevelCurve(int8_t c, int8_t a, int8_t b, uint8_t* out);
// out[k][i] = second[k][first[k][i]], then out[k][0] = 0 and out[k][255] =
// 255, for `count` curves; 255 when a set is missing or count is below 1.
int32_t CM_ComposeCurves(const uint8_t* first, const uint8_t* second, uint8_t* out,
                         int32_t count);
// out[j] = trunc(factor x in[j]), out[0] = 0, out[255] = trunc(factor x 255);
// 255 (nothing changed) unless 0 <= factor <= 1.
int32_t CM_ScaleCurves(const uint8_t* in, uint8_t* out, float factor, int32_t count);
