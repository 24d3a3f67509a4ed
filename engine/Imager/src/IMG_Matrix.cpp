/*
 * Applies 2-D affine matrices to points, vectors, corners and widths, and combines, classifies and
 * inverts them. Map is the shared point kernel, and it narrows to float once, after the whole sum.
 * GetOrientation turns a matrix into a code and GetOrientationFlips turns that code into axis
 * reversals; TransformRectangle and TransformImageOrigin chain the two to find the minimum device
 * corner. No state is held between calls, so the functions can be called in any order, except that
 * the inverse transforms need a matrix that Invert has filled.
 */
#include "IMG_Matrix.h"

#include <cmath>
#include <cstring>

namespace {

using Wide = long double; // the working precision of the transforms

bool Small(float v) {
    return std::fabs(v) < IMG_MATRIX_EPSILON;
}

// The products are widened before they are summed: with x = 1e30, x * x would overflow a float to
// infinity, while the root itself fits.
float Length(float x, float y) {
    return static_cast<float>(std::sqrt(static_cast<Wide>(x) * x + static_cast<Wide>(y) * y));
}

// Leaves a vector whose two parts are both below the epsilon unchanged, so the result has unit
// length only when the caller has ruled that case out, as TransformLineWidth does.
void Normalize(IMG_Point* v) {
    if (Small(v->x) && Small(v->y)) {
        return;
    }
    float length = Length(v->x, v->y);
    if (length > 0.0f) {
        v->x = static_cast<float>(static_cast<Wide>(v->x) / length);
        v->y = static_cast<float>(static_cast<Wide>(v->y) / length);
    }
}

IMG_Point Map(const IMG_Matrix* m, float x, float y) {
    Wide X = x, Y = y;
    return {static_cast<float>(m->a * X + m->c * Y + m->tx),
            static_cast<float>(m->b * X + m->d * Y + m->ty)};
}

} // namespace

// Tests signs only, so unequal scales still get a code: a = 2, d = 3, b = c = 0 gives 0. For a = d
// = 0, b = 2, c = -2 the second block is reached and gives 90. If all four entries are small, the
// first block decides.
int IMG_Matrix_GetOrientation(const IMG_Matrix* m) {
    if (Small(m->b) && Small(m->c)) {
        if (m->a > 0 && m->d > 0) {
            return IMG_ORIENT_0;
        }
        if (m->a < 0 && m->d < 0) {
            return IMG_ORIENT_180;
        }
        if (m->a > 0 && m->d < 0) {
            return IMG_ORIENT_MIRROR_0;
        }
        if (m->a < 0 && m->d > 0) {
            return IMG_ORIENT_MIRROR_180;
        }
        return IMG_ORIENT_0; // a deciding entry is exactly 0
    }
    if (Small(m->a) && Small(m->d)) {
        if (m->b > 0 && m->c < 0) {
            return IMG_ORIENT_90;
        }
        if (m->b < 0 && m->c > 0) {
            return IMG_ORIENT_270;
        }
        if (m->b > 0 && m->c > 0) {
            return IMG_ORIENT_MIRROR_90;
        }
        if (m->b < 0 && m->c < 0) {
            return IMG_ORIENT_MIRROR_270;
        }
        return IMG_ORIENT_0;
    }
    return IMG_ORIENT_NONE;
}

// The flags follow from the signs GetOrientation tested. For 90, c < 0 makes device x fall as y
// grows, so x is reversed; b > 0 keeps device y rising with x. Either flag pointer may be null.
int IMG_Matrix_GetOrientationFlips(int code, int* flipX, int* flipY) {
    int fx = 0, fy = 0, result = 0;
    switch (code) {
    case IMG_ORIENT_0:
    case IMG_ORIENT_MIRROR_90:
        break;
    case IMG_ORIENT_90:
    case IMG_ORIENT_MIRROR_180:
        fx = 1;
        break;
    case IMG_ORIENT_270:
    case IMG_ORIENT_MIRROR_0:
        fy = 1;
        break;
    case IMG_ORIENT_180:
    case IMG_ORIENT_MIRROR_270:
        fx = fy = 1;
        break;
    default:
        result = -1;
        break;
    }
    if (flipX) {
        *flipX = fx;
    }
    if (flipY) {
        *flipY = fy;
    }
    return result;
}

int IMG_Matrix_TransformPoints(const IMG_Matrix* m, int count, const IMG_Point* in,
                               IMG_Point* out) {
    // The identity with every zero +0 (the usual device axis): each product
    // and sum of the mapping is exact, so it is worked in float, the zero
    // products and the +0 offsets kept (an infinity or NaN in one coordinate
    // makes the other NaN, and -0 comes out +0, as the wide mapping does).
    static constexpr IMG_Matrix kIdentity = {1, 0, 0, 1, 0, 0};
    // This compares bits, not values: a matrix holding a -0 entry takes the general loop below.
    // The 24-byte size asserted in the header means there is no padding to upset the comparison.
    if (std::memcmp(m, &kIdentity, sizeof kIdentity) == 0) {
        for (int i = 0; i < count; ++i) {
            const float x = in[i].x, y = in[i].y;
            out[i] = {(x + 0.0f * y) + 0.0f, (0.0f * x + y) + 0.0f};
        }
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        out[i] = Map(m, in[i].x, in[i].y); // in and out may be one array
    }
    return 0;
}

// Both coordinates are read before the element is written, so in and out may be one array;
// TransformLineWidth relies on this.
int IMG_Matrix_TransformVectors(const IMG_Matrix* m, int count, const IMG_Point* in,
                                IMG_Point* out) {
    for (int i = 0; i < count; ++i) {
        Wide X = in[i].x, Y = in[i].y;
        out[i] = {static_cast<float>(m->a * X + m->c * Y), static_cast<float>(m->b * X + m->d * Y)};
    }
    return 0;
}

int IMG_Matrix_TransformXY(const IMG_Matrix* m, int count, const float* inX, const float* inY,
                           float* outX, float* outY) {
    for (int i = 0; i < count; ++i) {
        IMG_Point p = Map(m, inX[i], inY[i]);
        outX[i] = p.x;
        outY[i] = p.y;
    }
    return 0;
}

// Expects corner0 to be the smaller corner in both source axes, since the swap depends on the
// matrix and not on the mapped values. With b = 1, c = -1, a = d = 0, corners (0,0) and (2,1) map
// to (0,0) and (-1,2); flipX then gives minimum (-1,0) and maximum (0,2).
int IMG_Matrix_TransformRectangle(const IMG_Matrix* m, const IMG_Point* corner0,
                                  const IMG_Point* corner1, IMG_Point* outMin, IMG_Point* outMax) {
    IMG_Point p0 = Map(m, corner0->x, corner0->y);
    IMG_Point p1 = Map(m, corner1->x, corner1->y);
    int flipX = 0, flipY = 0;
    int result = IMG_Matrix_GetOrientationFlips(IMG_Matrix_GetOrientation(m), &flipX, &flipY);
    if (flipX) {
        float t = p0.x;
        p0.x = p1.x;
        p1.x = t;
    }
    if (flipY) {
        float t = p0.y;
        p0.y = p1.y;
        p1.y = t;
    }
    *outMin = p0;
    *outMax = p1;
    return result;
}

int IMG_Matrix_TransformImageOrigin(const IMG_Matrix* m, const IMG_Point* origin, uint16_t width,
                                    uint16_t height, IMG_Point* out) {
    IMG_Point p = Map(m, origin->x, origin->y);
    int flipX = 0, flipY = 0;
    if (IMG_Matrix_GetOrientationFlips(IMG_Matrix_GetOrientation(m), &flipX, &flipY) != 0) {
        return -1;
    }
    // A reversed axis puts the mapped origin at the far edge. For a = d = -1, origin (10,10) and
    // size 4 by 3, (-10,-10) becomes (-14,-13).
    if (flipX) {
        p.x = static_cast<float>(static_cast<Wide>(p.x) - width);
    }
    if (flipY) {
        p.y = static_cast<float>(static_cast<Wide>(p.y) - height);
    }
    *out = p;
    return 0;
}

int IMG_Matrix_TransformLineWidth(const IMG_Matrix* m, const IMG_Point* direction, float width,
                                  float* outLength) {
    IMG_Point dir = *direction;
    // A direction of no length cannot be normalized, so the diagonal stands in for it.
    if (Small(dir.x) && Small(dir.y)) {
        dir = {1.0f, 1.0f};
    }
    Normalize(&dir);
    // The unit direction turned a quarter and scaled to the width. For direction (1,0), width 3
    // and a y scale of 2, (0,3) maps to (0,6), giving length 6.
    IMG_Point across = {static_cast<float>(-static_cast<Wide>(dir.y) * width),
                        static_cast<float>(static_cast<Wide>(dir.x) * width)};
    IMG_Matrix_TransformVectors(m, 1, &across, &across);
    *outLength = Length(across.x, across.y);
    return 0;
}

// All six sums are finished before out is written, which is what lets out be A or B.
int IMG_Matrix_Multiply(const IMG_Matrix* A, const IMG_Matrix* B, IMG_Matrix* out) {
    Wide a = static_cast<Wide>(A->a) * B->a + static_cast<Wide>(A->b) * B->c;
    Wide b = static_cast<Wide>(A->a) * B->b + static_cast<Wide>(A->b) * B->d;
    Wide c = static_cast<Wide>(A->c) * B->a + static_cast<Wide>(A->d) * B->c;
    Wide d = static_cast<Wide>(A->c) * B->b + static_cast<Wide>(A->d) * B->d;
    Wide tx = static_cast<Wide>(A->tx) * B->a + static_cast<Wide>(A->ty) * B->c;
    Wide ty = static_cast<Wide>(A->tx) * B->b + static_cast<Wide>(A->ty) * B->d;
    *out = {static_cast<float>(a), static_cast<float>(b),  static_cast<float>(c),
            static_cast<float>(d), static_cast<float>(tx), static_cast<float>(ty)};
    return 0;
}

int IMG_Matrix_IsNonUniform(const IMG_Matrix* m) {
    Wide L = std::sqrt(static_cast<Wide>(m->a) * m->a + static_cast<Wide>(m->b) * m->b);
    if (L == 0) {
        return 1;
    }
    // Dividing by the length of (a, b) makes the tolerances relative to the scale. The test then
    // asks for rows (a, c) and (b, d) of equal length and at right angles: a = 2, d = 3 becomes 1
    // and 1.5, and |1 - 2.25| fails it.
    Wide a = m->a / L, b = m->b / L, c = m->c / L, d = m->d / L;
    if (std::fabs(c * c + a * a - (d * d + b * b)) <= 0.0001L &&
        std::fabs(c * d + a * b) <= 0.0001L) {
        return 0;
    }
    return 1;
}

int IMG_Matrix_Invert(const IMG_Matrix* m, IMG_InverseMatrix* out) {
    double D = static_cast<double>(m->a) * m->d - static_cast<double>(m->c) * m->b;
    // Written as a negated comparison so that a NaN determinant is refused too. The limit is
    // absolute: a uniform scale of 0.005 gives D = 0.000025 and is refused.
    if (!(std::fabs(D) > 0.0001)) {
        return -1;
    }
    double r = 1.0 / D;
    out->m[0] = r * m->d;
    out->m[1] = -r * m->b;
    out->m[2] = 0;
    out->m[3] = -r * m->c;
    out->m[4] = r * m->a;
    out->m[5] = 0;
    // The translation row undoes tx and ty after the inverse linear part. For a = 2, d = 4, tx =
    // 6, ty = 8 it is (-3, -2), so (6,8) returns to (0,0).
    out->m[6] = r * (static_cast<double>(m->ty) * m->c - static_cast<double>(m->tx) * m->d);
    out->m[7] = -r * (static_cast<double>(m->ty) * m->a - static_cast<double>(m->tx) * m->b);
    out->m[8] = r * D;
    return 0;
}

int IMG_Matrix_TransformPointsInverse(const IMG_InverseMatrix* inv, int count, const IMG_Point* in,
                                      IMG_Point* out) {
    const double* m = inv->m;
    for (int i = 0; i < count; ++i) {
        Wide x = in[i].x, y = in[i].y;
        out[i] = {static_cast<float>(x * m[0] + y * m[3] + m[6]),
                  static_cast<float>(x * m[1] + y * m[4] + m[7])};
    }
    return 0;
}

// Entries below 0.5 in size become 0, so the rounded matrix can be singular even when the input
// was not.
int IMG_Matrix_RoundLinear(IMG_Matrix* m) {
    m->a = std::round(m->a);
    m->b = std::round(m->b);
    m->c = std::round(m->c);
    m->d = std::round(m->d);
    return 0;
}

int IMG_Matrix_Sign(IMG_Matrix* m) {
    auto sign = [](float v) { return Small(v) ? 0.0f : (v > 0 ? 1.0f : -1.0f); };
    m->a = sign(m->a);
    m->b = sign(m->b);
    m->c = sign(m->c);
    m->d = sign(m->d);
    return 0;
}

int IMG_Matrix_TransformSpan(const IMG_Matrix* m, int32_t y, float x0, float x1, float* out) {
    IMG_Point p0 = Map(m, x0, static_cast<float>(y));
    IMG_Point p1 = Map(m, x1, static_cast<float>(y));
    int result = -1;
    bool swap = false;
    // The comparisons are exact. When both ends land on one point this branch wins and returns 0;
    // when neither matches, the ends keep their input order.
    if (p0.y == p1.y) {
        result = 0;
        swap = p1.x < p0.x;
    } else if (p0.x == p1.x) {
        result = 1;
        swap = p1.y < p0.y;
    }
    if (swap) {
        IMG_Point t = p0;
        p0 = p1;
        p1 = t;
    }
    out[0] = p0.x;
    out[1] = p0.y;
    out[2] = p1.x;
    out[3] = p1.y;
    return result;
}

int IMG_Matrix_TransformSegment(const IMG_Matrix* m, const float* segment, float* out) {
    IMG_Point p0 = Map(m, segment[0], segment[1]);
    IMG_Point p1 = Map(m, segment[2], segment[3]);
    out[0] = p0.x;
    out[1] = p0.y;
    out[2] = p1.x;
    out[3] = p1.y;
    return 0;
}

float IMG_Matrix_Determinant(const float* l) {
    return static_cast<float>(static_cast<Wide>(l[0]) * l[3] - static_cast<Wide>(l[2]) * l[1]);
}

// Each entry is narrowed to float first and the expansion is then done in double, so the result
// can differ slightly from the determinant of the stored doubles.
double IMG_Matrix3_Determinant(const IMG_InverseMatrix* matrix) {
    double e[9];
    for (int i = 0; i < 9; ++i) {
        e[i] = static_cast<float>(matrix->m[i]);
    }
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
           e[2] * (e[3] * e[7] - e[4] * e[6]);
}

int IMG_Matrix3_TransformVectors(const IMG_InverseMatrix* inv, int count, const IMG_Point* in,
                                 IMG_Point* out) {
    const double* m = inv->m;
    for (int i = 0; i < count; ++i) {
        Wide x = in[i].x, y = in[i].y;
        out[i] = {static_cast<float>(x * m[0] + y * m[3]), static_cast<float>(x * m[1] + y * m[4])};
    }
    return 0;
}
