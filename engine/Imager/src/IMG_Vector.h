// Two-dimensional vector helpers of the imager's shapes (flattening, strokers
// and the path walker use them). Vectors are IMG_Points.
#pragma once

#include "IMG_Types.h"

// Components below this magnitude (2^-23) count as no direction at all.
inline constexpr float IMG_VECTOR_TINY = 1.1920928955078125e-07f;

// The length sqrt(x * x + y * y), computed in double (so that neither tiny
// nor huge components underflow or overflow on the way) and returned as a
// float; exactly 0 when x * x + y * y is 0.
float IMG_Vector_Length(const IMG_Point* v);
// Scales the vector to unit length in place, dividing both components by the
// length computed in double; leaves it unchanged when both |x| and |y| are
// below IMG_VECTOR_TINY.
void IMG_Vector_Normalize(IMG_Point* v);

// In-place arithmetic on floats.
void IMG_Vector_Sub(IMG_Point* a, const IMG_Point* b); // a = a - b
void IMG_Vector_Add(IMG_Point* a, const IMG_Point* b); // a = a + b
void IMG_Vector_Scale(IMG_Point* v, float factor);
// a.y * b.y + a.x * b.x, rounded to float.
float IMG_Vector_Dot(const IMG_Point* a, const IMG_Point* b);
void IMG_Vector_SwapXY(IMG_Point* v);     // (y, x)
void IMG_Vector_NegateX(IMG_Point* v);    // (-x, y)
void IMG_Vector_NegateY(IMG_Point* v);    // (x, -y)
void IMG_Vector_SwapNegate(IMG_Point* v); // (-y, -x)

// The intersection of line AB with line CD. -1 and (0, 0) when the lines
// are parallel: the cross product (B - A) x (C - D), rounded to float, is at
// most 0.0001 in magnitude.
int IMG_Line_Intersect(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                       float dy, float* x, float* y);
