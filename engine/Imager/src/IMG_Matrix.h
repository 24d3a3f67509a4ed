// The imager's 2-D affine matrix. A point (x, y) maps to
// (a*x + c*y + tx, b*x + d*y + ty); a vector maps without tx and ty.
// Transforms compute in extended precision and store 32-bit floats.
//
// Right-angle matrices carry an orientation code: 9 times the number of
// quarter turns, plus 100 when the matrix mirrors (0, 9, 18, 27, 100, 109,
// 118, 127), and -1 for any other matrix. Fast paths choose by it.
//
// Geometry of the codes, for the unit square (0,0)-(1,1) mapped through the
// linear part: the device minimum corner is the image of (0,0) for 0 and 109,
// of (1,1) for 18 and 127; x alone is reversed for 9 and 118, y alone for 27
// and 100. IMG_Matrix_GetOrientationFlips is the one place that says so; every
// rectangle, origin, offset and exclusive-edge rule derives from it.
#pragma once

#include <cstdint>

#include "IMG_Types.h"

struct IMG_Matrix {
    float a, b, c, d, tx, ty;
};
static_assert(sizeof(IMG_Matrix) == 24);

// 3x3 matrix for row vectors: x' = x*m[0] + y*m[3] + m[6],
// y' = x*m[1] + y*m[4] + m[7].
struct IMG_InverseMatrix {
    double m[9];
};

inline constexpr float IMG_MATRIX_EPSILON = 1.1920929e-7f; // 2^-23

enum {
    IMG_ORIENT_NONE = -1,
    IMG_ORIENT_0 = 0,
    IMG_ORIENT_90 = 9,
    IMG_ORIENT_180 = 18,
    IMG_ORIENT_270 = 27,
    IMG_ORIENT_MIRROR_0 = 100,
    IMG_ORIENT_MIRROR_90 = 109,
    IMG_ORIENT_MIRROR_180 = 118,
    IMG_ORIENT_MIRROR_270 = 127,
};

int IMG_Matrix_GetOrientation(const IMG_Matrix* matrix);

// Whether an orientation code reverses the device x and y order of a
// rectangle's corners: flipX for 9, 18, 118, 127; flipY for 18, 27, 100, 127.
// 0, or -1 (flags 0) for a code that is not a right-angle code.
int IMG_Matrix_GetOrientationFlips(int code, int* flipX, int* flipY);

int IMG_Matrix_TransformPoints(const IMG_Matrix* matrix, int count, const IMG_Point* in,
                               IMG_Point* out);
int IMG_Matrix_TransformVectors(const IMG_Matrix* matrix, int count, const IMG_Point* in,
                                IMG_Point* out);
int IMG_Matrix_TransformXY(const IMG_Matrix* matrix, int count, const float* inX, const float* inY,
                           float* outX, float* outY);

// Maps both corners and orders them so that outMin holds the smaller device
// x and y. -1 for a matrix that is not right-angled (points mapped, unordered).
int IMG_Matrix_TransformRectangle(const IMG_Matrix* matrix, const IMG_Point* corner0,
                                  const IMG_Point* corner1, IMG_Point* outMin, IMG_Point* outMax);
// Maps the origin and moves it by the device width and height so that it is
// the minimum corner of the placed image. -1 for a matrix that is not
// right-angled.
int IMG_Matrix_TransformImageOrigin(const IMG_Matrix* matrix, const IMG_Point* origin,
                                    uint16_t width, uint16_t height, IMG_Point* out);

// Device length of a width measured across a direction.
int IMG_Matrix_TransformLineWidth(const IMG_Matrix* matrix, const IMG_Point* direction, float width,
                                  float* outLength);

// out maps a point through A and then through B's linear part (B's
// translation takes no part). out may be A or B.
int IMG_Matrix_Multiply(const IMG_Matrix* A, const IMG_Matrix* B, IMG_Matrix* out);

// 0 for a rotation or reflection with one uniform scale, else 1.
int IMG_Matrix_IsNonUniform(const IMG_Matrix* matrix);
// -1 when |a*d - c*b| <= 0.0001 (out unwritten).
int IMG_Matrix_Invert(const IMG_Matrix* matrix, IMG_InverseMatrix* out);
int IMG_Matrix_TransformPointsInverse(const IMG_InverseMatrix* inverse, int count,
                                      const IMG_Point* in, IMG_Point* out);

// Round a, b, c, d half away from zero, or replace each by its sign (0 below
// 2^-23); tx and ty stay.
int IMG_Matrix_RoundLinear(IMG_Matrix* matrix);
int IMG_Matrix_Sign(IMG_Matrix* matrix);

// Maps (x0, y) and (x1, y) into out (x, y, x, y): 0 ordered by x when the
// result is horizontal, 1 ordered by y when vertical, -1 otherwise.
int IMG_Matrix_TransformSpan(const IMG_Matrix* matrix, int32_t y, float x0, float x1, float* out);
int IMG_Matrix_TransformSegment(const IMG_Matrix* matrix, const float* segment, float* out);
float IMG_Matrix_Determinant(const float* linear);
double IMG_Matrix3_Determinant(const IMG_InverseMatrix* matrix);
int IMG_Matrix3_TransformVectors(const IMG_InverseMatrix* matrix, int count, const IMG_Point* in,
                                 IMG_Point* out);
