// Output tone curves (see CM_ToneCurve.h).
#include "CM_ToneCurve.h"

#include <cstring>

#include "CM_ColorMatching.h"
#include "SIF_Resource.h"
#include "vast/saturate.h"

namespace {

constexpr int32_t kCurveBytes = 256;
constexpr int32_t kCurvesPerSet = 5;
constexpr int32_t kRampListBytes = 33;

// Bytes saturate instead of wrapping: 260 becomes 255 and -3 becomes 0, where a bare uint8_t cast
// would give 4 and 253.
uint8_t ClampByte(int32_t v) {
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

int32_t Trunc(float v) {
    return vast::saturate_cast<int32_t>(v);
}

} // namespace

// Adding 0.5 before the cast rounds to the nearest level. The last segment runs from 248 to 255,
// so it is divided by 7 rather than 8, and x = 255 gives exactly points[32].
int32_t CM_RampCurve(const uint8_t* points, uint8_t* out) {
    if (points == nullptr || out == nullptr) {
        return 255;
    }
    for (int32_t x = 0; x < 256; ++x) {
        // At a knot 8k the lower segment is used, which gives point k.
        const int32_t k = x == 0 ? 0 : (x - 1) / 8;
        const int32_t x0 = 8 * k;
        const int32_t x1 = k == 31 ? 255 : 8 * (k + 1);
        const double v = points[k] + double(points[k + 1] - points[k]) * (x - x0) / (x1 - x0) + 0.5;
        out[x] = ClampByte(vast::saturate_cast<int32_t>(v));
    }
    return 0;
}

int32_t CM_KnotCurve(const uint8_t* levels, uint8_t* out) {
    if (levels == nullptr || out == nullptr) {
        return 255;
    }
    // Level 6 is the neutral setting: with p0, p1 and p2 at 0 the knots lie on y = x. A first
    // level of 7 lifts the knots at 0 and 31 to 2 and 33.
    const int32_t p0 = int32_t(levels[0]) - 6;
    const int32_t p1 = int32_t(levels[1]) - 6;
    const int32_t p2 = int32_t(levels[2]) - 6;
    const int32_t kx[5] = {0, 31, 102, 192, 255};
    const int32_t ky[5] = {2 * p0, 31 + (40 * p0 + 10) / 20, 102 + 3 * p1,
                           192 + (80 * p2 + 10) / 20, 255 + 4 * p2};
    // The segment index is kept from one x to the next, which relies on x rising.
    int32_t segment = 0;
    for (int32_t x = 0; x < 256; ++x) {
        // Segments: 0..31, 32..102, 103..192, 193..255.
        while (segment < 3 && x > kx[segment + 1]) {
            ++segment;
        }
        const int32_t xa = kx[segment], xb = kx[segment + 1];
        const int32_t ya = ky[segment], yb = ky[segment + 1];
        // The line is measured back from its right end, with half the divisor added so that the
        // integer division rounds. With levels 7, 6, 6 and x = 10 this is (2 * (-21 * 31 + 31 *
        // 33) + 31) / 62 = 775 / 62 = 12.
        const int32_t v = (2 * ((x - xb) * (yb - ya) + (xb - xa) * yb) + (xb - xa)) / (2 * (xb - xa));
        out[x] = ClampByte(v);
    }
    out[0] = 0;
    out[255] = 255;
    return 0;
}

// Three straight pieces meet at x = 85 and 170. The first starts at 4c, so c = -5 with a = 0 gives
// -20 + 20 * 105 / 85 = 4.7 at x = 20, stored as 4. The last heads for 255 + 2b at x = 255: with b
// = 5 it starts from 190 and is held at 255 from x = 244 on.
int32_t CM_LevelCurve(int8_t c, int8_t a, int8_t b, uint8_t* out) {
    if (out == nullptr) {
        return 255;
    }
    const int32_t k1 = 4 * a + 85;
    const int32_t k2 = 4 * b + 170;
    const float s1 = float(k1 - 4 * c) / 85.0f;
    const float s2 = float(k2 - k1) / 85.0f;
    const float s3 = float(85 - 2 * b) / 85.0f;
    const float base = float(4 * c);
    // Values outside 0..255 are clamped (their low eight bits would wrap a
    // dark shadow to light or a highlight to dark).
    out[0] = 0;
    bool reached = false;
    for (int32_t x = 1; x <= 85; ++x) {
        const int32_t v = Trunc(base + s1 * float(x));
        reached = reached || v >= 0;
        out[x] = reached ? ClampByte(v) : 0;
    }
    for (int32_t x = 86; x <= 170; ++x) {
        out[x] = ClampByte(Trunc(float(k1) + s2 * float(x - 85)));
    }
    out[255] = 255;
    reached = false;
    for (int32_t x = 254; x >= 171; --x) {
        const int32_t v = Trunc(float(k2) + s3 * float(x - 170));
        reached = reached || v <= 255;
        out[x] = reached ? ClampByte(v) : 255;
    }
    return 0;
}

int32_t CM_ComposeCurves(const uint8_t* first, const uint8_t* second, uint8_t* out,
                         int32_t count) {
    if (first == nullptr || second == nullptr || out == nullptr || count < 1) {
        return 255;
    }
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* f = first + k * kCurveBytes;
        const uint8_t* s = second + k * kCurveBytes;
        // A whole curve is built here before it is stored, so `out` may be the same array as
        // `first` or `second`.
        uint8_t composed[kCurveBytes];
        for (int32_t i = 0; i < kCurveBytes; ++i) {
            composed[i] = s[f[i]];
        }
        composed[0] = 0;
        composed[255] = 255;
        std::memcpy(out + k * kCurveBytes, composed, kCurveBytes);
    }
    return 0;
}

int32_t CM_ScaleCurves(const uint8_t* in, uint8_t* out, float factor, int32_t count) {
    // The negated range test also turns away a NaN factor, which fails both comparisons.
    if (in == nullptr || out == nullptr || !(factor >= 0.0f && factor <= 1.0f)) {
        return 255;
    }
    for (int32_t k = 0; k < count; ++k) {
        const uint8_t* from = in + k * kCurveBytes;
        uint8_t* to = out + k * kCurveBytes;
        for (int32_t j = 0; j < kCurveBytes; ++j) {
            // Entries are handled one by one, so scaling in place works, as CM_BuildToneCurves
            // does. A factor of 127/255 takes 200 to 99.6, stored as 99.
            to[j] = uint8_t(Trunc(factor * float(from[j])));
        }
        to[0] = 0;
        to[255] = uint8_t(Trunc(factor * 255.0f));
    }
    return 0;
}

int32_t CM_LoadToneCurves(CM_ColorParameter* object) {
    const SIF_ResourceHost* host = CM_ResourceHost(object);
    KR_ColorParameter& block = object->block;
    for (int32_t n = 0; n < CM_CLASSES; ++n) {
        CM_ToneCurves& curves = block.toneCurves[n];
        if (const void* cmyk = SIF_GetToneCurve(host, 0, 0)) {
            // One copy fills four curves from K onwards, so the four colour curves must stay
            // adjacent in CM_ToneCurves, in the order of the resource.
            std::memcpy(curves.curve[CM_CURVE_K], cmyk, 4 * kCurveBytes);
        }
        const int32_t gray = int32_t((block.tableSelectors[n] >> 8) & 0xFF);
        if (const void* curve = SIF_GetToneCurve(host, gray, 1)) {
            std::memcpy(curves.curve[CM_CURVE_GRAY], curve, kCurveBytes);
        }
    }
    return 0;
}

// Shapes the curves already in toneCurves and writes the result back over them, so
// CM_LoadToneCurves has to come first, and a second call without reloading shapes them twice.
int32_t CM_BuildToneCurves(CM_ColorParameter* object) {
    KR_ColorParameter& block = object->block;
    const CM_EngineWords saved = block.engine;
    uint8_t* s = block.curveWork[0];
    uint8_t* t = block.curveWork[1];
    uint8_t* u = block.curveWork[2];

    uint8_t ramps[8 * kRampListBytes];
    uint8_t levels[24];
    SIF_SetDefaultToneCurves(ramps, levels);
    // Ramp lists are counted from 1 and level triples are byte offsets. The slots run K, Y, M, C,
    // gray, and gray shares K's list 7 and offset 18.
    const int32_t rampLists[kCurvesPerSet] = {7, 1, 3, 5, 7};
    const int32_t levelTriples[kCurvesPerSet] = {18, 0, 6, 12, 18};
    for (int32_t k = 0; k < kCurvesPerSet; ++k) {
        CM_RampCurve(ramps + kRampListBytes * (rampLists[k] - 1), s + k * kCurveBytes);
        CM_KnotCurve(levels + levelTriples[k], t + k * kCurveBytes);
    }
    // u now holds ramp followed by knot curve for the five slots. It serves all classes, so the
    // class loop may overwrite s and t but must leave u alone.
    CM_ComposeCurves(s, t, u, kCurvesPerSet);

    for (int32_t n = 0; n < CM_CLASSES; ++n) {
        if ((block.classWords[n] & CM_CLASS_KEEP_CURVES) != 0) {
            continue;
        }
        uint8_t* c = block.toneCurves[n].curve[0];
        // An input level passes through ramp, knots, the class's loaded curve and then its level
        // curve. Composition is not commutative, so swapping the arguments changes the output.
        CM_ComposeCurves(u, c, s, kCurvesPerSet);
        // K and gray from the K group, then Y, M, C.
        const int groups[kCurvesPerSet] = {0, 1, 2, 3, 0};
        for (int32_t k = 0; k < kCurvesPerSet; ++k) {
            const CM_LevelGroup& g = block.levels[n][groups[k]];
            CM_LevelCurve(g.shadow, g.point85, g.point170, t + k * kCurveBytes);
        }
        CM_ComposeCurves(s, t, c, kCurvesPerSet);
        // Density 0 keeps the curves at full strength and 255 brings them to zero. Scaling comes
        // last because composing afterwards would force entry 255 back to 255.
        const float factor = float((255.0 - block.density[n][0]) / 255.0);
        CM_ScaleCurves(c, c, factor, kCurvesPerSet);
    }
    block.engine = saved;
    return 0;
}
