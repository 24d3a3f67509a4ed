/*
 * Measures, normalizes and transforms float vectors in place and intersects lines, taking products
 * in double where rounding or overflow would matter.
 */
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
    // Taken before x is overwritten, since both components must be divided by the original length.
    const double length = WideLength(v);
    v->x = static_cast<float>(v->x / length);
    v->y = static_cast<float>(v->y / length);
}

void IMG_Vector_Sub(IMG_Point* a, const IMG_Point* b) {
    a->x -= b->x;
    a->y -= b->y;
}

void IMG_Vector_Add(IMG_Point* a, const IMG_Point* b) {
    a->x += b->x;
    a->y += b->y;
}

void IMG_Vector_Scale(IMG_Point* v, float factor) {
    v->x *= factor;
    v->y *= factor;
}

float IMG_Vector_Dot(const IMG_Point* a, const IMG_Point* b) {
    return static_cast<float>(double(a->y) * b->y + double(a->x) * b->x);
}

void IMG_Vector_SwapXY(IMG_Point* v) {
    *v = {v->y, v->x};
}

void IMG_Vector_NegateX(IMG_Point* v) {
    v->x = -v->x;
}

void IMG_Vector_NegateY(IMG_Point* v) {
    v->y = -v->y;
}

void IMG_Vector_SwapNegate(IMG_Point* v) {
    *v = {-v->y, -v->x};
}

// Solves A + t * (B - A) for the point that also lies on CD. Neither line is limited to its end
// points, so the result may lie outside both segments.
int IMG_Line_Intersect(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                       float dy, float* x, float* y) {
    const double rx = double(bx) - ax, ry = double(by) - ay; // B - A
    const double qx = double(cx) - dx, qy = double(cy) - dy; // C - D
    const float denominator = static_cast<float>(rx * qy - ry * qx);
    if (std::fabs(denominator) <= 0.0001f) {
        *x = 0;
        *y = 0;
        return -1;
    }
    // For A (0,0), B (4,4), C (0,4), D (4,0) the denominator is 32 and the numerator 16, so t is
    // 0.5 and the point is (2,2).
    const double t = ((double(cx) - ax) * qy - (double(cy) - ay) * qx) / denominator;
    *x = static_cast<float>(ax + t * rx);
    *y = static_cast<float>(ay + t * ry);
    return 0;
}
