/*
 * Builds circles and arcs about the origin from cubic curves, and shifts, mirrors or maps single
 * curves. An elliptical arc has its angles remapped and then takes the circular path, which splits
 * the sweep at quarter turns and hands each piece to IMG_Arc_SegmentBezier. Whole quarters need no
 * trigonometry: one base quarter is mirrored and, where needed, reversed. A local collector
 * carries the output array, count and overflow flag through one arc. A return of 0 with a count of
 * 0 is an arc with nothing to draw, not a failure.
 */
#include "IMG_Bezier.h"

#include <cmath>
#include <utility>

#include "vast/saturate.h"

namespace {

constexpr double H = IMG_ARC_QUARTER;

// Treats the curve as an array of four points, so start, end, control1 and control2 must stay
// adjacent members of one type.
IMG_Point* Points(IMG_Bezier* c) {
    return &c->start;
}

// Exchanges the ends and the controls: the same curve run backwards.
void Reverse(IMG_Bezier* c) {
    std::swap(c->start, c->end);
    std::swap(c->control1, c->control2);
}

// Each point keeps its role, but one mirror flips the turning sense: the base quarter mirrored at
// 90 runs clockwise from (-r, 0) to (0, r). An odd number of mirrors therefore needs a Reverse to
// restore the direction, an even number does not.
void Mirror(IMG_Bezier* c, int32_t code) {
    for (IMG_Point* p = Points(c); p != Points(c) + 4; ++p) {
        const float x = p->x;
        const float y = p->y;
        switch (code) {
        case IMG_MIRROR_45:
            *p = {y, x};
            break;
        case IMG_MIRROR_90:
            *p = {-x, y};
            break;
        case IMG_MIRROR_135:
            *p = {-y, -x};
            break;
        default:
            *p = {x, -y};
            break;
        }
    }
}

// The base quarter from (r, 0) to (0, r).
IMG_Bezier BaseQuarter(double radius) {
    const float r = static_cast<float>(radius);
    const float k = static_cast<float>(radius * IMG_ARC_CIRCLE_FACTOR);
    return {{r, 0.0f}, {0.0f, r}, {r, k}, {k, r}};
}

// Angles beyond this magnitude are refused: no arc of the shapes comes near,
// and the quarter counts below stay far from the integer limits.
constexpr double kLargestAngle = 1048576.0;

// The cutting loops need the index of the quarter that holds the angle: 2.0 / H is about 1.27 and
// must give 1, so that the next cut upwards is 2H.
int32_t TruncQuarters(double angle) {
    return vast::saturate_cast<int32_t>(angle / H);
}

// Collects the segments of one arc.
struct Segments {
    double radius;
    int32_t direction;
    IMG_Bezier* out;
    int32_t count;
    bool overflow;

    void Add(double from, double to) {
        if (count >= IMG_ARC_MAX_CURVES) {
            overflow = true;
            return;
        }
        // Equal angles make the segment call fail without writing, so an empty piece is dropped
        // and its slot is reused.
        if (IMG_Arc_SegmentBezier(radius, from, to, &out[count], direction) == 0) {
            ++count;
        }
    }
};

// Counter-clockwise from start up to a larger end, cut at the multiples of H.
void UpTo(Segments* s, double start, double end) {
    int32_t i = TruncQuarters(start);
    const int32_t f = TruncQuarters(end);
    double current = start;
    double cut = (double(i) + 1) * H;
    do {
        if (cut >= end) {
            s->Add(current, end);
            return;
        }
        s->Add(current, cut);
        current = cut;
        cut += H;
        ++i;
    } while (i <= f && !s->overflow);
}

} // namespace

int IMG_Bezier_Translate(const IMG_Point* offset, const IMG_Bezier* source,
                         IMG_Bezier* destination) {
    if (offset == nullptr || source == nullptr || destination == nullptr) {
        return -1;
    }
    *destination = *source;
    // The offset must not point into the destination, since the copy and the first additions would
    // change it while it is still being read.
    for (IMG_Point* p = Points(destination); p != Points(destination) + 4; ++p) {
        p->x += offset->x;
        p->y += offset->y;
    }
    return 0;
}

int IMG_Bezier_Rotate(const IMG_Bezier* source, IMG_Bezier* destination, int32_t code) {
    if (source == nullptr || destination == nullptr) {
        return -1;
    }
    *destination = *source;
    if (code != IMG_MIRROR_45 && code != IMG_MIRROR_90 && code != IMG_MIRROR_135 &&
        code != IMG_MIRROR_180) {
        return -1;
    }
    Mirror(destination, code);
    return 0;
}

int IMG_Bezier_Transform(const IMG_Matrix* matrix, const IMG_Bezier* source,
                         IMG_Bezier* destination) {
    if (matrix == nullptr || source == nullptr || destination == nullptr) {
        return -1;
    }
    *destination = *source;
    return IMG_Matrix_TransformVectors(matrix, 4, Points(destination), Points(destination));
}

int IMG_Arc_QuarterBezier(double radius, IMG_Bezier* out, int32_t quadrant) {
    if (out == nullptr || quadrant < 0 || quadrant > 3) {
        return -1;
    }
    IMG_Bezier c = BaseQuarter(radius);
    // Quadrants 1 and 3 take one mirror and a reversal; quadrant 2 takes two mirrors, which amount
    // to a half turn and keep the direction.
    switch (quadrant) {
    case 1:
        Mirror(&c, IMG_MIRROR_90);
        Reverse(&c);
        break;
    case 2:
        Mirror(&c, IMG_MIRROR_90);
        Mirror(&c, IMG_MIRROR_180);
        break;
    case 3:
        Mirror(&c, IMG_MIRROR_180);
        Reverse(&c);
        break;
    default:
        break;
    }
    *out = c;
    return 0;
}

int IMG_Arc_CircleBeziers(double radius, IMG_Bezier* out, int32_t direction) {
    if (out == nullptr) {
        return -1;
    }
    out[0] = BaseQuarter(radius);
    if (direction == 0) {
        Mirror(&out[0], IMG_MIRROR_45); // runs the quarter backwards
    }
    out[1] = out[0];
    Mirror(&out[1], IMG_MIRROR_90);
    // This copy has to come before out[1] is reversed below: it already carries one mirror, and
    // the second restores the direction. With direction 0 the finished quarters join end to end in
    // the order 0, 3, 2, 1, not in array order.
    out[2] = out[1];
    Mirror(&out[2], IMG_MIRROR_180);
    out[3] = out[0];
    Mirror(&out[3], IMG_MIRROR_180);
    Reverse(&out[1]);
    Reverse(&out[3]);
    return 0;
}

int IMG_Arc_SegmentBezier(double radius, double start, double end, IMG_Bezier* out,
                          int32_t direction) {
    if (out == nullptr || start == end) {
        return -1;
    }
    const double h = direction == 1 ? (end - start) * 0.5 : (start - end) * 0.5;
    // This equals 4/3 * radius * tan(h / 2), the control distance along the tangents; for a
    // quarter turn h is pi/4 and the result is about 0.5523 * radius. It grows without bound as
    // the sweep nears a full turn, so callers pass short pieces. The value is odd in h, so sign *
    // d is the same for both directions and the order of start and end decides which way the curve
    // runs.
    const double d = (1.0 - std::cos(h)) * (radius * 1.3333333333333333) / std::sin(h);
    const double c0 = std::cos(start), s0 = std::sin(start);
    const double c1 = std::cos(end), s1 = std::sin(end);
    const double sx = radius * c0, sy = radius * s0;
    const double ex = radius * c1, ey = radius * s1;
    const double sign = direction == 1 ? 1.0 : -1.0;
    out->start = {static_cast<float>(sx), static_cast<float>(sy)};
    out->end = {static_cast<float>(ex), static_cast<float>(ey)};
    out->control1 = {static_cast<float>(sx + sign * d * -s0),
                     static_cast<float>(sy + sign * d * c0)};
    out->control2 = {static_cast<float>(ex + sign * d * s1),
                     static_cast<float>(ey + sign * d * -c1)};
    return 0;
}

int IMG_Arc_ToBezier(double radius, double start, double end, IMG_Bezier* out, int32_t* count,
                     int32_t direction) {
    if (out == nullptr || count == nullptr) {
        return -1;
    }
    *count = 0;
    // Written as a negated test so that NaN angles are refused too.
    if (!(std::fabs(start) <= kLargestAngle && std::fabs(end) <= kLargestAngle)) {
        return -1;
    }
    if (start == end) {
        return 0;
    }
    Segments s{radius, direction, out, 0, false};
    if (direction == 1 && end > start) {
        UpTo(&s, start, end);
    } else if (direction == 1) {
        // Counter-clockwise through 0: up to a full turn, then on from 0.
        const int32_t i = TruncQuarters(start);
        // From 5.0 to 1.0, i is 3, so one piece runs from 5.0 to 4H, and UpTo then adds 0 to 1.0.
        // A start of a full turn or more skips this part.
        if (i <= 3) {
            double current = start;
            double cut = (double(i) + 1) * H;
            for (int32_t k = 0; k < 4 - i; ++k) {
                s.Add(current, cut);
                current = cut;
                cut += H;
            }
        }
        if (end != 0.0 && TruncQuarters(end) >= 0) {
            UpTo(&s, 0.0, end);
        }
    } else if (end < start) {
        int32_t i = TruncQuarters(start);
        // A start on a cut belongs to the quarter below it; otherwise the first piece would be
        // empty or a sliver.
        if (std::fabs(start - i * H) <= IMG_ARC_EPSILON) {
            --i;
        }
        const int32_t f = TruncQuarters(end);
        // Reached when, for example, start and end both lie within the tolerance just above the
        // same cut. Without this return the loop would count down past f until it overflowed.
        if (i < f) {
            return 0;
        }
        double current = start;
        for (; i != f && !s.overflow; --i) {
            s.Add(current, i * H);
            current = i * H;
        }
        s.Add(current, end);
    } else {
        // Clockwise through 0: down to 0, then down from a full turn.
        int32_t i = TruncQuarters(start);
        if (i >= 0) {
            double current = start;
            for (; i >= 0 && !s.overflow; --i) {
                if (current != i * H) {
                    s.Add(current, i * H);
                }
                current = i * H;
            }
        }
        // From 1.0 to 5.0, the first part adds 1.0 to 0 and this one adds 4H to 5.0. An end of
        // exactly a full turn has index 4 and stops at 0, which is the same point.
        if (end != 0.0 && TruncQuarters(end) <= 3) {
            double current = IMG_ARC_FULL;
            double cut = IMG_ARC_THREE_QUARTERS;
            for (int32_t k = 0; k < 4 && cut > end; ++k) {
                s.Add(current, cut);
                current = cut;
                cut -= H;
            }
            s.Add(current, end);
        }
    }
    if (s.overflow) {
        *count = 0;
        return -1;
    }
    *count = s.count;
    return 0;
}

int IMG_Arc_EllipseParametricAngles(double rx, double ry, double* start, double* end) {
    if (start == nullptr || end == nullptr) {
        return -1;
    }
    // Tiny or equal radii and equal angles leave both values untouched and still count as success.
    if (rx <= IMG_ARC_EPSILON || ry <= IMG_ARC_EPSILON || rx == ry || *start == *end) {
        return 0;
    }
    // An angle on (within E of) 0 or a multiple of a quarter turn is the same
    // in both measures.
    const auto onAxis = [](double angle) {
        if (std::fabs(angle) <= IMG_ARC_EPSILON) {
            return true;
        }
        for (double v = angle - H; v >= -IMG_ARC_EPSILON; v -= H) {
            if (std::fabs(v) <= IMG_ARC_EPSILON) {
                return true;
            }
        }
        return false;
    };
    // Solves tan(t) = tan(angle) * rx / ry, then restores the half of the turn that atan loses.
    // With rx 2 and ry 1, pi/4 becomes 1.1071 and 5pi/4 becomes 4.2487. Results stay within one
    // turn, which is why an end past a full turn is reduced before the call and raised again after
    // it.
    const auto convert = [&](double angle) {
        if (onAxis(angle)) {
            return angle;
        }
        double t = std::atan(std::tan(angle) * rx / ry);
        if (t < 0) {
            t += IMG_ARC_HALF;
        }
        if (angle >= IMG_ARC_HALF) {
            t += IMG_ARC_HALF;
        }
        return t;
    };
    *start = convert(*start);
    // The end is converted even when the start lies on an axis, so that the
    // arc ends at the polar angle asked for.
    if (*end > IMG_ARC_FULL) {
        *end = convert(*end - IMG_ARC_FULL) + IMG_ARC_FULL;
    } else {
        *end = convert(*end);
    }
    return 0;
}

int IMG_Arc_EllipticalToBezier(double rx, double ry, double start, double end, IMG_Bezier* out,
                               int32_t* count, int32_t direction) {
    if (rx == ry) {
        return IMG_Arc_ToBezier(rx, start, end, out, count, direction);
    }
    IMG_Arc_EllipseParametricAngles(rx, ry, &start, &end);
    // The circle has the smaller radius and only the longer axis is stretched: with rx 4 and ry 2,
    // a circle of radius 2 has each x doubled. Scaling the controls along with the ends is exact,
    // because a Bezier curve follows any linear map of its points.
    const bool wide = rx > ry;
    // Also rejects a null out or count before the loop below reads them.
    if (IMG_Arc_ToBezier(wide ? ry : rx, start, end, out, count, direction) != 0) {
        return -1;
    }
    const float factor = static_cast<float>(wide ? rx / ry : ry / rx);
    for (int32_t i = 0; i < *count; ++i) {
        for (IMG_Point* p = Points(&out[i]); p != Points(&out[i]) + 4; ++p) {
            (wide ? p->x : p->y) *= factor;
        }
    }
    return 0;
}
