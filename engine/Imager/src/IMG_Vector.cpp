#include "IMG_Vector.h"

#include <cmath>

namespace {

double WideLength(const IMG_Point* v) {
    const double x = v->x;
    const double y = v->y;
    return std::sqrt(x * x + y * y);
}

} // namespace

float IMG_Vector_Length(const IMG_Point* v) {
    return static_cast<float>(WideLength(v));
}

void IMG_Vector_Normalize(IMG_Point* v) {
    if (std::fabs(v->x) < IMG_VECTOR_TINY && std::fabs(v->y) < IMG_VECTOR_TINY) {
        return;
    }
    const double length = WideLength(v);
    v->x = static_cast<float>(v->x / length);
    v->y = static_cast<float>(v->y / length);
}
