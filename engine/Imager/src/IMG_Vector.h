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
