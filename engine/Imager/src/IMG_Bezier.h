// Bezier and arc construction: cubic curves (IMG_Bezier: start, end, first
// control, second control) for circles and arcs about the origin, and moving,
// mirroring and mapping single curves. Callers translate the curves to their
// centre afterwards with IMG_Bezier_Translate.
//
// Radii and angles are doubles (angles in radians), arithmetic is double and
// every stored coordinate is rounded to float. Quarter turns are cut at the
// decimals below, not at pi/2 to full precision.
#pragma once

#include <cstdint>

#include "IMG_EdgeBuilder.h"
#include "IMG_Matrix.h"

inline constexpr double IMG_ARC_QUARTER = 1.5707963267949;
inline constexpr double IMG_ARC_HALF = 3.1415926535898;
inline constexpr double IMG_ARC_THREE_QUARTERS = 4.7123889803847;
inline constexpr double IMG_ARC_FULL = 6.2831853071796;
// The control distance of a quarter circle of radius 1.
inline constexpr double IMG_ARC_CIRCLE_FACTOR = 0.5522847498309199;
// Angles and radii closer than this count as equal or as none.
inline constexpr double IMG_ARC_EPSILON = 0.0001;
// Curves an arc can be cut into: within [0, 2 pi] at most five, and one
// more for an arc the shapes start at an angle a hair off a quarter turn.
// Arcs that would need more (angles far outside [0, 4 pi]) fail.
inline constexpr int32_t IMG_ARC_MAX_CURVES = 8;

// Mirror codes of IMG_Bezier_Rotate: the line through the origin at 45, 90,
// 135 or 180 degrees: (y, x), (-x, y), (-y, -x), (x, -y).
enum : int32_t {
    IMG_MIRROR_45 = 45,
    IMG_MIRROR_90 = 90,
    IMG_MIRROR_135 = 135,
    IMG_MIRROR_180 = 180,
};

// Every point plus the offset (destination may be the source).
int IMG_Bezier_Translate(const IMG_Point* offset, const IMG_Bezier* source,
                         IMG_Bezier* destination);
// Copies the curve, then mirrors it; -1 for another code (the copy is made).
int IMG_Bezier_Rotate(const IMG_Bezier* source, IMG_Bezier* destination, int32_t code);
// Every point through the linear part of the matrix (no translation).
int IMG_Bezier_Transform(const IMG_Matrix* matrix, const IMG_Bezier* source,
                         IMG_Bezier* destination);

// The quarter circle of quadrant q (0..3), from 90q to 90(q + 1) degrees
// counter-clockwise in a y-up frame; -1 for another quadrant.
int IMG_Arc_QuarterBezier(double radius, IMG_Bezier* out, int32_t quadrant);
// The full circle as four quarters; with direction 1 they run 0-90, 90-180,
// 180-270 and 270-360 degrees from (r, 0).
int IMG_Arc_CircleBeziers(double radius, IMG_Bezier* out, int32_t direction);
// One arc of at most a quarter turn; -1 (nothing written) for equal angles.
// Direction 1 runs towards increasing angles, 0 towards decreasing ones.
int IMG_Arc_SegmentBezier(double radius, double start, double end, IMG_Bezier* out,
                          int32_t direction);
// A circular arc as one curve per piece of at most a quarter turn, cut at
// the multiples of a quarter turn, wrapping through 0 when the end lies on
// the other side. `out` holds IMG_ARC_MAX_CURVES curves; -1 when the arc
// would need more.
int IMG_Arc_ToBezier(double radius, double start, double end, IMG_Bezier* out, int32_t* count,
                     int32_t direction);
// An elliptical arc with axis-parallel radii: the polar angles become
// parametric ones, the circular arc of the smaller radius is stretched along
// the axis of the larger.
int IMG_Arc_EllipticalToBezier(double rx, double ry, double start, double end, IMG_Bezier* out,
                               int32_t* count, int32_t direction);
// Polar to parametric angles of the ellipse, in place.
int IMG_Arc_EllipseParametricAngles(double rx, double ry, double* start, double* end);
