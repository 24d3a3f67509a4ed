// tablegen: the resource library's colour tables, made with lcms2 from
// CMYK output profiles of the printer that it makes first.
//
//   tablegen PROFILE_DIR TABLES_CPP
//
// The printer. A model of dry toner on plain office paper: the 16 solids and
// overprints of cyan, magenta, yellow and black (kSolids, colorimetry
// relative to the paper, so the paper is the ICC white), mixed by the
// Yule-Nielsen modified Neugebauer rule (n = 2: the square roots of the
// overprints' reflectances weighted by their Demichel areas), after a dot
// gain of 10 % at half tone. The model is smooth and its gamut realistic:
// smaller than sRGB in blue, green and red, its darkest black L* 11.
//
// The profiles. Each is an ICC v4 output profile: its AToB tables sample the
// model (11 points a toner); its BToA tables (25 points an axis, their
// input curves putting a = b = 0 on a grid point so that greys take no
// colour toner from colourful neighbours) take a Lab colour into the
// printer's gamut as their rendering intent says and find its toners. The
// gamut's edge is the largest chroma by lightness and hue of samples of the
// model's surface (sRGB's likewise):
//   relative colorimetric: the colour itself, no darker than the printer's
//       black; one the printer lacks is left to the separation, whose
//       toners come nearest it (so sRGB's yellow prints as the full yellow
//       toner, not as a pale colour of sRGB's hue);
//   perceptual: lightness scaled so that the black lcms2 hands a v4
//       perceptual table is the printer's black; the hue turned so that
//       sRGB's six corners land on the printer's solids; lightness drawn
//       towards the printer's most colourful lightness of the hue (its
//       cusp) as far as the colour is as colourful as sRGB's cusp; then on
//       the line from the grey at the printer's cusp, colours within 60 %
//       of the way to the edge kept and the rest of the way to sRGB's edge
//       squeezed into the rest of the printer's;
//   saturation: lightness as colorimetric but drawn to the cusp as
//       perceptual's, hue turned as perceptual, every chroma raised by up
//       to 60 % (the most near grey, none at the edge; greys stay grey),
//       so colours print more saturated than asked; what then lies beyond
//       the edge goes to the separation.
// The toners of a colour: first without black; the smallest of its three
// toner areas is its grey share g (a colour beyond reach keeps the g of the
// toners nearest it, unless they are too light: then g = 1). Black
// generation takes black from g: light from g = 0.5 (at most 0.7), medium
// from g = 0.25 (at most 0.9), heavy as much as g (its greys print in
// black); the colour toners are then solved again under that black
// (Newton's steps on the model, kept inside the cube), and where that black
// leaves a colour the printer has out of reach, the black nearest it that
// reaches it is taken. One profile per black generation is written
// (printer-light.icc, printer-medium.icc, printer-heavy.icc), and
// printer-vivid.icc: the medium profile whose perceptual tables first take
// every colour a fifth further from grey (sRGB's edge with it), for
// photographs meant to look vivid. Their creation dates are 0, so a build
// writes the same bytes.
//
// The tables. Each rendering-table number the graphics library sends
// (three per job: graphics, text, images; for the Colour tab's colour
// profile, Windows ICM's intent or vivid photographs) is lcms2's
// transform from sRGB into one of these profiles with one intent
// (kTables says which and why). Its grid holds that transform of the grid
// points, exact (the transform not optimised), rounded to whole toner
// amounts; its input curves are the identity, so the engine's tetrahedral
// lookup gives lcms2's colours at the grid points and a step or two off
// between them.
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "args.h"

namespace {

// ---- the printer ------------------------------------------------------

constexpr double kWhite[3] = {0.9642, 1.0, 0.8249}; // D50, the PCS white
constexpr double kDotGain = 0.4;                    // 50 % prints as 60 %

struct Lab {
    double L, a, b;
};

// The solids and overprints, indexed by their colorants: bit 0 cyan, 1
// magenta, 2 yellow, 3 black.
constexpr Lab kSolids[16] = {
    {100, 0, 0},  {56, -34, -48}, {50, 72, -5}, {25, 20, -46}, // paper, C, M, CM (blue)
    {90, -6, 90}, {51, -62, 22},  {49, 66, 45}, {22, 0, -2},   // Y, CY (green), MY (red), CMY
    {18, 0, 0},   {15, -6, -12},  {15, 10, -2}, {12, 3, -9},   // K and its overprints
    {17, -1, 9},  {15, -8, 4},    {14, 7, 4},   {11, 0, -1},
};

double LabF(double t) {
    return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
}

double LabFInverse(double f) {
    return f * f * f > 216.0 / 24389 ? f * f * f : (116 * f - 16) * 27 / 24389;
}

Lab XyzToLab(const double xyz[3]) {
    const double fx = LabF(xyz[0] / kWhite[0]), fy = LabF(xyz[1] / kWhite[1]),
                 fz = LabF(xyz[2] / kWhite[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

void LabToXyz(const Lab& c, double xyz[3]) {
    const double fy = (c.L + 16) / 116;
    xyz[0] = kWhite[0] * LabFInverse(fy + c.a / 500);
    xyz[1] = kWhite[1] * LabFInverse(fy);
    xyz[2] = kWhite[2] * LabFInverse(fy - c.b / 200);
}

// Square roots of the solids' reflectances relative to the paper.
struct Printer {
    double root[16][3];
    Printer() {
        for (int i = 0; i < 16; ++i) {
            double xyz[3];
            LabToXyz(kSolids[i], xyz);
            for (int c = 0; c < 3; ++c) {
                root[i][c] = std::sqrt(xyz[c] / kWhite[c]);
            }
        }
    }
};
const Printer kPrinter;

// A toner amount as it lies on the paper, and back.
double Spread(double x) {
    return x + kDotGain * x * (1 - x);
}
double Unspread(double y) {
    const double p = 1 + kDotGain;
    return (p - std::sqrt(std::max(0.0, p * p - 4 * kDotGain * y))) / (2 * kDotGain);
}

// The model on toner areas as they lie (c, m, y, k): the square roots of
// the reflectance (X, Y, Z), the solids' roots weighted by their areas.
void Roots(const double u[4], double out[3]) {
    out[0] = out[1] = out[2] = 0;
    for (int i = 0; i < 16; ++i) {
        double w = 1;
        for (int t = 0; t < 4; ++t) {
            w *= (i >> t) & 1 ? u[t] : 1 - u[t];
        }
        for (int c = 0; c < 3; ++c) {
            out[c] += w * kPrinter.root[i][c];
        }
    }
}

// Device toner amounts (0..1, before the dot gain) to Lab.
Lab PrinterLab(const double cmyk[4]) {
    double u[4], r[3], xyz[3];
    for (int t = 0; t < 4; ++t) {
        u[t] = Spread(cmyk[t]);
    }
    Roots(u, r);
    for (int c = 0; c < 3; ++c) {
        xyz[c] = r[c] * r[c] * kWhite[c];
    }
    return XyzToLab(xyz);
}

// Cyan, magenta and yellow areas (u[0..2]) under the black area u[3] that
// come nearest the target roots, by Newton's steps kept inside the cube;
// the squared miss. Under a given black the model is trilinear in the
// three areas, between the eight corners mixed from the solids.
double SolveCmy(const double target[3], double u[4]) {
    double corner[8][3];
    for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 3; ++c) {
            corner[i][c] = (1 - u[3]) * kPrinter.root[i][c] + u[3] * kPrinter.root[i + 8][c];
        }
    }
    double miss = 0;
    for (int it = 0; it < 30; ++it) {
        double f[3] = {0, 0, 0}, d[3][3] = {};
        for (int i = 0; i < 8; ++i) {
            double w[3], s[3];
            for (int j = 0; j < 3; ++j) {
                const bool on = (i >> j) & 1;
                w[j] = on ? u[j] : 1 - u[j];
                s[j] = on ? 1 : -1;
            }
            const double all = w[0] * w[1] * w[2];
            const double by[3] = {s[0] * w[1] * w[2], w[0] * s[1] * w[2], w[0] * w[1] * s[2]};
            for (int c = 0; c < 3; ++c) {
                f[c] += all * corner[i][c];
                for (int j = 0; j < 3; ++j) {
                    d[c][j] += by[j] * corner[i][c];
                }
            }
        }
        const double r[3] = {target[0] - f[0], target[1] - f[1], target[2] - f[2]};
        miss = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (miss < 1e-16) {
            break;
        }
        const double det = d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) -
                           d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
                           d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
        if (std::fabs(det) < 1e-14) {
            break;
        }
        double moved = 0;
        for (int j = 0; j < 3; ++j) {
            double m[3][3];
            std::memcpy(m, d, sizeof m);
            for (int c = 0; c < 3; ++c) {
                m[c][j] = r[c];
            }
            const double step = (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])) /
                                det;
            const double next = std::clamp(u[j] + step, 0.0, 1.0);
            moved += std::fabs(next - u[j]);
            u[j] = next;
        }
        if (moved < 1e-12) {
            break;
        }
    }
    return miss;
}

enum Black { kLight, kMedium, kHeavy };

double BlackFor(Black black, double grey) {
    switch (black) {
    case kLight:
        return grey < 0.5 ? 0 : 0.7 * (grey - 0.5) / 0.5;
    case kMedium:
        return grey < 0.25 ? 0 : 0.9 * (grey - 0.25) / 0.75;
    case kHeavy:
        return grey;
    }
    return 0;
}

// The device toner amounts of a Lab colour inside the gamut. `u` holds the
// areas found for the colour before (a start near the answer).
void Separate(const Lab& colour, Black black, double u[4], double cmyk[4]) {
    double xyz[3], target[3];
    LabToXyz(colour, xyz);
    for (int c = 0; c < 3; ++c) {
        target[c] = std::sqrt(std::max(0.0, xyz[c] / kWhite[c]));
    }
    constexpr double kReached = 1e-8; // a miss of about 0.1 in L*
    // The colour without black: its grey share is the smallest colour
    // toner. Where it is out of reach, either the toners that come nearest
    // are too light (it needs black: its grey share is 1), or it lies
    // beyond the edge, where black gives no chroma: then those toners keep
    // their grey share, so that colours on either side of the edge print
    // alike.
    u[3] = 0;
    const bool bare = SolveCmy(target, u) < kReached;
    double f[3];
    Roots(u, f);
    const double least = std::min({u[0], u[1], u[2]});
    const bool needsBlack = !bare && f[1] > target[1];
    u[3] = BlackFor(black, needsBlack ? 1.0 : least);
    const bool reached = SolveCmy(target, u) < kReached;
    if (!reached && (bare || needsBlack)) {
        // This black leaves the colour out of reach: too much of it (the
        // colour is darker even without colour toner) or too little. The
        // black nearest the one wanted that reaches it: the most below, or
        // the least above.
        Roots(u, f);
        const bool tooDark = f[1] < target[1];
        double lo = tooDark ? 0 : u[3], hi = tooDark ? u[3] : 1;
        for (int it = 0; it < 12; ++it) {
            u[3] = (lo + hi) / 2;
            const bool now = SolveCmy(target, u) < kReached;
            Roots(u, f);
            if (tooDark) {
                (now || f[1] > target[1] ? lo : hi) = u[3];
            } else {
                (now || f[1] < target[1] ? hi : lo) = u[3];
            }
        }
        u[3] = tooDark ? lo : hi;
        SolveCmy(target, u);
    }
    for (int t = 0; t < 4; ++t) {
        cmyk[t] = std::clamp(Unspread(u[t]), 0.0, 1.0);
    }
}

// ---- gamuts -----------------------------------------------------------

// The largest chroma of a gamut by lightness (1 L* steps) and hue (1 degree
// steps), from samples of its surface.
class Gamut {
  public:
    static constexpr int kHues = 360;
    Gamut() { best_.assign(101 * kHues, -1); }
    void Add(const Lab& c) {
        const int l = int(std::lround(c.L));
        if (l < 0 || l > 100) {
            return;
        }
        double h = std::atan2(c.b, c.a) * 180 / M_PI;
        h += h < 0 ? 360 : 0;
        const int hb = std::min(kHues - 1, int(h / (360.0 / kHues)));
        double& slot = best_[l * kHues + hb];
        slot = std::max(slot, std::hypot(c.a, c.b));
        darkest_ = std::min(darkest_, c.L);
    }
    // Fills the bins no sample reached: between reached lightnesses along
    // each hue, then across hues.
    void Close() {
        for (int pass = 0; pass < 2; ++pass) {
            const int lines = pass == 0 ? kHues : 101, length = pass == 0 ? 101 : kHues;
            for (int line = 0; line < lines; ++line) {
                auto at = [&](int i) -> double& {
                    return pass == 0 ? best_[i * kHues + line] : best_[line * kHues + i];
                };
                std::vector<int> known;
                for (int i = 0; i < length; ++i) {
                    if (at(i) >= 0) {
                        known.push_back(i);
                    }
                }
                if (known.empty()) {
                    continue;
                }
                for (size_t k = 0; k + 1 < known.size(); ++k) {
                    for (int i = known[k] + 1; i < known[k + 1]; ++i) {
                        const double t = double(i - known[k]) / (known[k + 1] - known[k]);
                        at(i) = at(known[k]) * (1 - t) + at(known[k + 1]) * t;
                    }
                }
                if (pass == 1) { // hue wraps around
                    const int first = known.front(), last = known.back();
                    const int gap = first + length - last;
                    for (int i = last + 1; i < last + gap; ++i) {
                        const double t = double(i - last) / gap;
                        at(i % length) = at(last) * (1 - t) + at(first) * t;
                    }
                }
            }
        }
        for (double& v : best_) {
            v = std::max(v, 0.0);
        }
    }
    // The edge's chroma at a lightness and hue.
    double Edge(double L, double hue) const {
        if (L < darkest_ || L > 100) {
            return 0;
        }
        double h = hue / (360.0 / kHues) - 0.5;
        h += h < 0 ? kHues : 0;
        const int h0 = int(h) % kHues, h1 = (h0 + 1) % kHues;
        const double th = h - std::floor(h);
        const double l = std::clamp(L, 0.0, 100.0);
        const int l0 = std::min(99, int(l));
        const double tl = l - l0;
        auto v = [&](int li, int hi) { return best_[li * kHues + hi]; };
        return (v(l0, h0) * (1 - th) + v(l0, h1) * th) * (1 - tl) +
               (v(l0 + 1, h0) * (1 - th) + v(l0 + 1, h1) * th) * tl;
    }
    double Darkest() const { return darkest_; }
    // The lightness of the most colourful point of a hue: the lightnesses
    // weighted by a steep power of their edge's chroma (a soft largest),
    // so that it moves smoothly as the hue turns.
    double Cusp(double hue) const {
        double most = 0;
        for (int l = 0; l <= 100; ++l) {
            most = std::max(most, Edge(l, hue));
        }
        double sum = 0, weights = 0;
        for (int l = 0; l <= 100 && most > 0; ++l) {
            const double w = std::pow(Edge(l, hue) / most, 16);
            sum += w * l;
            weights += w;
        }
        return weights > 0 ? sum / weights : 50;
    }

  private:
    std::vector<double> best_;
    double darkest_ = 100;
};

Gamut PrinterGamut() {
    Gamut g;
    constexpr int n = 64;
    for (int k = 0; k <= 16; ++k) {
        for (int face = 0; face < 6; ++face) {
            for (int i = 0; i <= n; ++i) {
                for (int j = 0; j <= n; ++j) {
                    double cmyk[4];
                    const int fixed = face / 2;
                    cmyk[fixed] = face % 2;
                    cmyk[(fixed + 1) % 3] = double(i) / n;
                    cmyk[(fixed + 2) % 3] = double(j) / n;
                    cmyk[3] = k / 16.0;
                    g.Add(PrinterLab(cmyk));
                }
            }
        }
    }
    g.Close();
    return g;
}

Gamut SrgbGamut() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    Gamut g;
    constexpr int n = 64;
    for (int face = 0; face < 6; ++face) {
        for (int i = 0; i <= n; ++i) {
            for (int j = 0; j <= n; ++j) {
                double rgb[3];
                const int fixed = face / 2;
                rgb[fixed] = face % 2;
                rgb[(fixed + 1) % 3] = double(i) / n;
                rgb[(fixed + 2) % 3] = double(j) / n;
                cmsCIELab c;
                cmsDoTransform(x, rgb, &c, 1);
                g.Add({c.L, c.a, c.b});
            }
        }
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    g.Close();
    return g;
}

// ---- rendering intents ------------------------------------------------

enum Intent { kPerceptual, kColorimetric, kSaturation, kVivid };

double HueOf(double a, double b) {
    const double h = std::atan2(b, a) * 180 / M_PI;
    return h < 0 ? h + 360 : h;
}

// The hues of sRGB's six corners (red, yellow, green, cyan, blue, magenta)
// and of the printer's solids of the same names (magenta and yellow,
// yellow, cyan and yellow, cyan, cyan and magenta, magenta): both rise in
// that order around the circle.
std::array<double, 6> SrgbCornerHues() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM x = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    const double corners[6][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}};
    std::array<double, 6> hues{};
    for (int i = 0; i < 6; ++i) {
        cmsCIELab c;
        cmsDoTransform(x, corners[i], &c, 1);
        hues[i] = HueOf(c.a, c.b);
    }
    cmsDeleteTransform(x);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return hues;
}

std::array<double, 6> PrinterSolidHues() {
    const double solids[6][4] = {{0, 1, 1, 0}, {0, 0, 1, 0}, {1, 0, 1, 0},
                                 {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}};
    std::array<double, 6> hues{};
    for (int i = 0; i < 6; ++i) {
        const Lab c = PrinterLab(solids[i]);
        hues[i] = HueOf(c.a, c.b);
    }
    return hues;
}

struct Mapping {
    Gamut printer, source;
    std::array<double, 6> sourceHues, printerHues;
    // A source hue turned so that sRGB's corners land on the printer's
    // solids, in proportion between them.
    double Turn(double hue) const {
        for (int i = 0; i < 6; ++i) {
            const int j = (i + 1) % 6;
            double from = sourceHues[i], to = sourceHues[j], h = hue;
            double a = printerHues[i], b = printerHues[j];
            to += to < from ? 360 : 0;
            h += h < from ? 360 : 0;
            b += b < a ? 360 : 0;
            if (h >= from && h <= to) {
                const double turned = a + (h - from) * (b - a) / (to - from);
                return turned >= 360 ? turned - 360 : turned;
            }
        }
        return hue;
    }
};

constexpr double kKept = 0.6;      // perceptual keeps colours within this share of the edge
constexpr double kPush = 0.6;      // saturation's gain on a grey's neighbours
constexpr double kVividGain = 1.2; // vivid's raise of every colour's distance from grey
// The edge is taken a little inside the sampled one, so that a colour
// mapped onto it can be reached.
constexpr double kInside = 0.99;
// The black lcms2 gives sRGB's black under a v4 perceptual or saturation
// transform (the perceptual reference medium's, which it compensates to).
constexpr double kReferenceBlack = 3.1373;

// How far out along a line from a grey (anchor, 0) through (L, C) a gamut
// reaches, as a multiple of (L, C) - (anchor, 0).
double Reach(const Gamut& g, double anchor, double L, double C, double hue, double scale) {
    auto inside = [&](double t) {
        const double l = anchor + t * (L - anchor), c = t * C;
        return l >= g.Darkest() && l <= 100 && c <= scale * g.Edge(l, hue);
    };
    double lo = 0, hi = 1;
    while (inside(hi) && hi < 1e6) {
        lo = hi;
        hi *= 2;
    }
    for (int it = 0; it < 40; ++it) {
        const double mid = (lo + hi) / 2;
        (inside(mid) ? lo : hi) = mid;
    }
    return lo;
}

// A colour of the PCS taken into the printer's gamut by an intent (the
// opening comment says how each does it). A colour the printer lacks that
// an intent leaves beyond the edge goes to the separation, whose toners
// come nearest it in the printer's own terms.
Lab MapIntoGamut(const Mapping& m, const Lab& c, Intent intent) {
    const double C = std::hypot(c.a, c.b);
    const double black = m.printer.Darkest();
    // Lightness: colorimetric and saturation keep it (no darker than the
    // printer's black); perceptual scales the source's black to the
    // printer's.
    const double L =
        intent == kColorimetric || intent == kSaturation
            ? std::max(c.L, black)
            : black + (c.L - kReferenceBlack) * (100 - black) / (100 - kReferenceBlack);
    const double Lc = std::clamp(L, black, 100.0);
    if (intent == kColorimetric || C < 1e-9) {
        return {Lc, C < 1e-9 ? 0 : c.a, C < 1e-9 ? 0 : c.b};
    }
    const double sourceHue = HueOf(c.a, c.b);
    const double hue = m.Turn(sourceHue);
    const double a = C * std::cos(hue * M_PI / 180), b = C * std::sin(hue * M_PI / 180);
    const double anchor = m.printer.Cusp(hue);
    // Lightness moves towards the printer's cusp as far as the colour is
    // as colourful as sRGB's cusp of its hue, so that sRGB's most colourful
    // colours land on the printer's (sRGB's light yellow on its yellow).
    const double sourceCusp = m.source.Cusp(sourceHue);
    const double share = std::min(1.0, C / std::max(1e-6, m.source.Edge(sourceCusp, sourceHue)));
    if (intent == kSaturation) {
        // Pushed out, the more the nearer grey.
        const double lifted = std::clamp(L + share * (anchor - sourceCusp), black, 100.0);
        const double edge = kInside * m.printer.Edge(lifted, hue);
        const double gain = 1 + kPush * std::max(0.0, 1 - C / std::max(edge, 1e-6));
        return {lifted, a * gain, b * gain};
    }
    // The source's lightness is an affine image of the printer's, so a
    // point's multiple along a line is the same in both.
    auto source = [&](double l) {
        return kReferenceBlack + (l - black) * (100 - kReferenceBlack) / (100 - black);
    };
    auto printerFrame = [&](double l) {
        return black + (l - kReferenceBlack) * (100 - black) / (100 - kReferenceBlack);
    };
    const double lifted = L + share * (anchor - printerFrame(sourceCusp));
    const double printer = Reach(m.printer, anchor, lifted, C, hue, kInside);
    // The edge of sRGB on the same line, in the source's own lightness and
    // hue.
    const double gain = intent == kVivid ? kVividGain : 1.0;
    const double wanted = gain;
    const double sourceEdge =
        gain * Reach(m.source, source(anchor), source(lifted), C, sourceHue, 1.0);
    double t = 1; // where the colour goes on its line, as a multiple of itself
    if (wanted <= kKept * printer || sourceEdge <= printer) {
        t = std::min(wanted, printer);
    } else if (wanted >= sourceEdge) {
        t = printer;
    } else {
        t = kKept * printer + (wanted - kKept * printer) * (printer - kKept * printer) /
                                  (sourceEdge - kKept * printer);
    }
    return {std::clamp(anchor + t * (lifted - anchor), black, 100.0), a * t, b * t};
}

// ---- profiles -----------------------------------------------------------

struct Tag {
    const Mapping* mapping;
    Intent intent;
    Black black;
};

// The BToA tables' grid has an odd number of points on a and b, and their
// input curves put a = 0 and b = 0 (0x8080 in the v4 encoding) on its
// middle point, so that greys are grid points and take no colour toner
// from colourful neighbours (paper white takes no toner at all).
constexpr int kBackPoints = 25;
constexpr double kGreyCode = 0x8080 / 65535.0;

double OntoGrid(double x) {
    return x <= kGreyCode ? x * 0.5 / kGreyCode : 0.5 + (x - kGreyCode) * 0.5 / (1 - kGreyCode);
}
double OffGrid(double y) {
    return y <= 0.5 ? y * kGreyCode / 0.5 : kGreyCode + (y - 0.5) * (1 - kGreyCode) / 0.5;
}

cmsStage* GreyOnGridCurves() {
    std::vector<cmsUInt16Number> table(4097);
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = cmsUInt16Number(std::lround(OntoGrid(double(i) / 4096) * 65535));
    }
    cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* ab =
        cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(table.size()), table.data());
    cmsToneCurve* curves[3] = {line, ab, ab};
    cmsStage* s = line && ab ? cmsStageAllocToneCurves(nullptr, 3, curves) : nullptr;
    cmsFreeToneCurve(line);
    cmsFreeToneCurve(ab);
    return s;
}

cmsInt32Number SampleBToA(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* state = static_cast<std::pair<const Tag*, std::array<double, 4>>*>(cargo);
    const cmsUInt16Number code[3] = {
        in[0], cmsUInt16Number(std::lround(OffGrid(in[1] / 65535.0) * 65535)),
        cmsUInt16Number(std::lround(OffGrid(in[2] / 65535.0) * 65535))};
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, code);
    const Lab target =
        MapIntoGamut(*state->first->mapping, {lab.L, lab.a, lab.b}, state->first->intent);
    double cmyk[4];
    Separate(target, state->first->black, state->second.data(), cmyk);
    for (int t = 0; t < 4; ++t) {
        out[t] = cmsUInt16Number(std::lround(cmyk[t] * 65535));
    }
    return 1;
}

cmsInt32Number SampleAToB(const cmsUInt16Number in[], cmsUInt16Number out[], void*) {
    const double cmyk[4] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0};
    const Lab c = PrinterLab(cmyk);
    const cmsCIELab lab = {c.L, c.a, c.b};
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

cmsStage* IdentityCurves(int channels) {
    cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[4] = {line, line, line, line};
    cmsStage* s =
        line ? cmsStageAllocToneCurves(nullptr, cmsUInt32Number(channels), curves) : nullptr;
    cmsFreeToneCurve(line);
    return s;
}

// A table of the curves, CLUT, curves form the v4 tags take, its output
// curves the identity, its input curves `first` (the identity when null).
cmsPipeline* Lut(int in, int out, int points, cmsSAMPLER16 sampler, void* cargo,
                 cmsStage* first = nullptr) {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, in, out);
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, points, in, out, nullptr);
    if (!lut || !clut || !cmsStageSampleCLut16bit(clut, sampler, cargo, 0) ||
        !cmsPipelineInsertStage(lut, cmsAT_BEGIN, first ? first : IdentityCurves(in)) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, clut) ||
        !cmsPipelineInsertStage(lut, cmsAT_END, IdentityCurves(out))) {
        cmsPipelineFree(lut);
        return nullptr;
    }
    return lut;
}

bool WriteText(cmsHPROFILE p, cmsTagSignature sig, const char* text) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    const bool ok = mlu && cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(p, sig, mlu);
    cmsMLUfree(mlu);
    return ok;
}

// One profile's bytes: the three intents under one black generation.
std::vector<uint8_t> MakeProfile(const Mapping& m, Black black, bool vivid, const char* name) {
    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    cmsSetHeaderRenderingIntent(p, INTENT_PERCEPTUAL);
    bool ok = WriteText(p, cmsSigProfileDescriptionTag, name) &&
              WriteText(p, cmsSigCopyrightTag, "Made by the vast build; no rights reserved") &&
              cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsPipeline* forward = Lut(4, 3, 11, SampleAToB, nullptr);
    ok = ok && forward && cmsWriteTag(p, cmsSigAToB0Tag, forward) &&
         cmsWriteTag(p, cmsSigAToB1Tag, forward) && cmsWriteTag(p, cmsSigAToB2Tag, forward);
    cmsPipelineFree(forward);
    const std::pair<cmsTagSignature, Intent> back[3] = {
        {cmsSigBToA0Tag, vivid ? kVivid : kPerceptual},
        {cmsSigBToA1Tag, kColorimetric},
        {cmsSigBToA2Tag, kSaturation}};
    for (const auto& [sig, intent] : back) {
        const Tag tag{&m, intent, black};
        std::pair<const Tag*, std::array<double, 4>> state{&tag, {0.3, 0.3, 0.3, 0}};
        cmsPipeline* lut = Lut(3, 4, kBackPoints, SampleBToA, &state, GreyOnGridCurves());
        ok = ok && lut && cmsWriteTag(p, sig, lut);
        cmsPipelineFree(lut);
    }
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (ok && cmsSaveProfileToMem(p, nullptr, &size)) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(p, bytes.data(), &size)) {
            bytes.clear();
        }
    }
    cmsCloseProfile(p);
    if (bytes.size() >= 36) {
        std::memset(bytes.data() + 24, 0, 12); // the creation date
    }
    return bytes;
}

// ---- tables -------------------------------------------------------------

struct Profile {
    const char* file;
    const char* name;
    Black black;
    bool vivid;
};

const Profile kProfiles[] = {
    {"printer-light.icc", "Vast X8050 colour laser, light black", kLight, false},
    {"printer-medium.icc", "Vast X8050 colour laser, medium black", kMedium, false},
    {"printer-heavy.icc", "Vast X8050 colour laser, heavy black", kHeavy, false},
    {"printer-vivid.icc", "Vast X8050 colour laser, medium black, vivid perceptual", kMedium, true},
};

// The tables by rendering-table number: the profile and intent of each.
// The graphics library sends three numbers a job (graphics, text, images),
// from pairs that each serve one choice: Automatic and CAD (1, 2; black
// and white sends them too, but prints grey without a table), Presentation
// (3, 4), Photographs and Graphics (5, 6), Text and Lines (7, 8), a profile
// 9 and a matching 1 that this model does not offer (9, 10 and 13, 14),
// Windows ICM's contrast (15, 16), colorimetric (17, 18) and saturation or
// absolute (19, 20), vivid photographs over any of them (23, 24); the
// printer's own matching sends 21 and simple black, no table. Why each:
// Automatic and CAD keep the colours of lines and fills as asked and
// print photographs perceptually; Presentation wants vivid fills and
// brilliant photographs (little black); Photographs want smooth tones
// (light black); Text and Lines want exact colours and dark text and grey
// lines in black toner alone (heavy black: sharp, no colour fringes);
// Windows ICM's intents are the standard ones with the printer's medium
// black; vivid photographs are photographs a fifth more colourful.
struct TableSpec {
    int32_t number;
    int profile; // index into kProfiles
    int intent;  // INTENT_*
    const char* kind;
};

const TableSpec kTables[] = {
    {1, 1, INTENT_RELATIVE_COLORIMETRIC,
     "automatic and CAD, graphics and text: relative colorimetric, medium black"},
    {2, 1, INTENT_PERCEPTUAL, "automatic and CAD, images: perceptual, medium black"},
    {3, 1, INTENT_SATURATION, "presentation, graphics and text: saturation, medium black"},
    {4, 0, INTENT_SATURATION, "presentation, images: saturation, light black"},
    {5, 0, INTENT_PERCEPTUAL,
     "photographs and graphics, graphics and text: perceptual, light black"},
    {6, 0, INTENT_PERCEPTUAL, "photographs and graphics, images: perceptual, light black"},
    {7, 2, INTENT_RELATIVE_COLORIMETRIC,
     "text and lines, graphics and text: relative colorimetric, heavy black"},
    {8, 2, INTENT_PERCEPTUAL, "text and lines, images: perceptual, heavy black"},
    {9, 1, INTENT_RELATIVE_COLORIMETRIC,
     "a colour profile this model does not list, graphics and text: as automatic"},
    {10, 1, INTENT_PERCEPTUAL, "a colour profile this model does not list, images: as automatic"},
    {13, 1, INTENT_RELATIVE_COLORIMETRIC,
     "a colour matching this model does not list, graphics and text: as automatic"},
    {14, 1, INTENT_PERCEPTUAL, "a colour matching this model does not list, images: as automatic"},
    {15, 1, INTENT_PERCEPTUAL, "Windows ICM, contrast (pictures): perceptual, medium black"},
    {16, 1, INTENT_PERCEPTUAL, "Windows ICM, contrast (pictures), images: perceptual"},
    {17, 1, INTENT_RELATIVE_COLORIMETRIC,
     "Windows ICM, colorimetric: relative colorimetric, medium black"},
    {18, 1, INTENT_RELATIVE_COLORIMETRIC,
     "Windows ICM, colorimetric, images: relative colorimetric"},
    {19, 1, INTENT_SATURATION, "Windows ICM, saturation (and absolute): saturation, medium black"},
    {20, 1, INTENT_SATURATION, "Windows ICM, saturation (and absolute), images: saturation"},
    {23, 1, INTENT_SATURATION, "vivid photographs, graphics and text: saturation, medium black"},
    {24, 3, INTENT_PERCEPTUAL, "vivid photographs, images: vivid perceptual, medium black"},
};

constexpr size_t kTableBytes = 20428;

std::vector<uint8_t> MakeTable(int32_t number, cmsHPROFILE printer, int intent) {
    std::vector<uint8_t> t(kTableBytes, 0);
    t[0] = uint8_t(number);
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            t[8 + c * 256 + v] = uint8_t(v);
        }
    }
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM x =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, printer, TYPE_CMYK_DBL, intent, cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(srgb);
    if (!x) {
        return {};
    }
    auto grid = [](int k) { return k == 16 ? 255.0 : 16.0 * k; };
    for (int b = 0; b < 17; ++b) {
        for (int g = 0; g < 17; ++g) {
            for (int r = 0; r < 17; ++r) {
                const double rgb[3] = {grid(r) / 255, grid(g) / 255, grid(b) / 255};
                double cmyk[4]; // per cent
                cmsDoTransform(x, rgb, cmyk, 1);
                uint8_t* e = &t[776 + size_t(289 * b + 17 * g + r) * 4];
                for (int i = 0; i < 4; ++i) { // C, M, Y, K in memory
                    e[i] = uint8_t(std::lround(std::clamp(cmyk[i], 0.0, 100.0) * 2.55));
                }
            }
        }
    }
    cmsDeleteTransform(x);
    return t;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    f.close();
    return bool(f);
}

} // namespace

int main(int argc, char** argv) {
    std::string profileDir, tablesCpp;
    vast::cli::Args args("tablegen",
                         "Writes the printer's CMYK profiles and the resource library's colour "
                         "tables made from them.");
    args.Operand("PROFILE_DIR", "where the profiles go (an existing folder)", &profileDir)
        .Operand("TABLES_CPP", "the C++ source of the tables", &tablesCpp)
        .Epilog("Exit status: 0 written, 1 a profile or file could not be made, 2 usage error.");
    if (int rc = args.Parse(argc, argv); rc != vast::cli::kContinue) {
        return rc;
    }
    const Mapping mapping{PrinterGamut(), SrgbGamut(), SrgbCornerHues(), PrinterSolidHues()};
    std::vector<cmsHPROFILE> opened;
    for (const Profile& p : kProfiles) {
        const std::vector<uint8_t> bytes = MakeProfile(mapping, p.black, p.vivid, p.name);
        cmsHPROFILE h = bytes.empty() ? nullptr : cmsOpenProfileFromMem(bytes.data(), bytes.size());
        if (h) {
            opened.push_back(h);
        }
        if (!h || !WriteFile(profileDir + "/" + p.file, std::string(bytes.begin(), bytes.end()))) {
            std::fprintf(stderr, "tablegen: cannot make %s/%s\n", profileDir.c_str(), p.file);
            for (cmsHPROFILE o : opened) {
                cmsCloseProfile(o);
            }
            return 1;
        }
    }
    std::ostringstream src;
    src << "// Written by tablegen (outside/resparam/tablegen.cpp) from the printer's\n"
           "// profiles; not to be edited.\n"
           "#include \"colour_tables.h\"\n\nnamespace resparam {\nnamespace {\n";
    for (const TableSpec& s : kTables) {
        const std::vector<uint8_t> t = MakeTable(s.number, opened[s.profile], s.intent);
        if (t.size() != kTableBytes) {
            std::fprintf(stderr, "tablegen: no transform for table %d\n", s.number);
            for (cmsHPROFILE o : opened) {
                cmsCloseProfile(o);
            }
            return 1;
        }
        src << "const uint8_t kTable" << s.number << "[" << kTableBytes << "] = {";
        for (size_t i = 0; i < t.size(); ++i) {
            src << (i % 24 == 0 ? "\n    " : "") << int(t[i]) << ",";
        }
        src << "\n};\n";
    }
    src << "} // namespace\n\nconst ColourTable kColourTables[] = {\n";
    for (const TableSpec& s : kTables) {
        src << "    {" << s.number << ", \"" << s.kind << "\", kTable" << s.number << "},\n";
    }
    src << "};\nconst size_t kColourTableCount = " << std::size(kTables) << ";\n\n"
        << "} // namespace resparam\n";
    for (cmsHPROFILE h : opened) {
        cmsCloseProfile(h);
    }
    if (!WriteFile(tablesCpp, src.str())) {
        std::fprintf(stderr, "tablegen: cannot write %s\n", tablesCpp.c_str());
        return 1;
    }
    return 0;
}
