// The colour-matching pipeline: which steps run for an output mode and an
// object class, in which order (see CM_ColorMatching.h). The steps are in
// CM_Correction, CM_Profile, CM_ColorTable and CM_ToneCurve.
#include "CM_ColorMatching.h"

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "CM_ColorTable.h"
#include "CM_Correction.h"
#include "CM_Profile.h"
#include "CM_TableRun.h"
#include "CM_ToneCurve.h"
#include "SIF_Resource.h"
#include "SYS_Pool.h"
#include "vast/bytes.h"

namespace {

inline uint8_t Luminance(const uint8_t* c) {
    return uint8_t((28u * c[0] + 151u * c[1] + 77u * c[2]) >> 8);
}

bool IsGrayMode(uint16_t mode) {
    return mode == CM_OUTPUT_BLACK || mode == CM_OUTPUT_GRAY;
}

bool IsRgbMode(uint16_t mode) {
    return mode == CM_OUTPUT_RGB0 || mode == CM_OUTPUT_RGB1;
}

int32_t ClassOf(int32_t objectClass) {
    return objectClass == CM_CLASS_TEXT || objectClass == CM_CLASS_IMAGE ? objectClass
                                                                         : CM_CLASS_GRAPHICS;
}

// What one call does, decided once from the class word, the global flags and
// the output mode.
struct Plan {
    enum Kind { kGray, kPureGray, kColour } kind;
    bool black;      // output mode 4: gray values count black
    bool blackRule;  // a gray that is not white becomes black
    bool noCurves;   // the class word has CM_CLASS_NO_CURVES
    bool noDevice;   // the global flags skip the device conversion
    bool stop;       // colours stay RGB (colour path)
    bool corrects;   // a correction step writes the colour (colour path)
    const CM_InputCorrection* correction;
    const CM_Adjustment* adjustment; // the matrix (colour path)
    const CM_Adjustment* grayAdjust; // gain and offset
    bool profile;
    const CM_ProfileContext* profileContext;
    const CM_ColorTable* table; // null: simple black
    const CM_ToneCurves* curves;
    const uint8_t* grayCurve;
};

Plan MakePlan(const CM_ColorParameter* object, int32_t objectClass, bool run) {
    const KR_ColorParameter& b = object->block;
    const int32_t n = ClassOf(objectClass);
    const uint32_t f = b.classWords[n];
    const bool enabled = (f & CM_CLASS_ENABLE) != 0;
    Plan p{};
    p.black = b.outputMode == CM_OUTPUT_BLACK;
    p.blackRule = (f & CM_CLASS_BLACK_RULE) != 0;
    p.noCurves = (f & CM_CLASS_NO_CURVES) != 0;
    p.noDevice = (b.globalFlags & CM_GLOBAL_NO_CONVERSION) != 0;
    p.stop = IsRgbMode(b.outputMode) || p.noDevice;
    p.curves = &b.toneCurves[n];
    p.grayCurve = b.toneCurves[n].curve[CM_CURVE_GRAY];
    // A class without a colour table from the resource library uses simple black.
    p.table = (f & CM_CLASS_SIMPLE_BLACK) != 0 ? nullptr : object->colourTables[n];
    if (enabled && (f & CM_CLASS_INPUT_CORRECTION) != 0) {
        p.correction = &b.correction[n];
    }
    const bool adjusts = (f & CM_CLASS_ADJUSTMENT) != 0;
    if (enabled && adjusts) {
        p.adjustment = &b.adjustmentRecord[n];
        p.grayAdjust = &b.adjustmentRecord[n];
    }
    const uint32_t profileBit = run ? CM_CLASS_PROFILE2 : CM_CLASS_PROFILE1;
    p.profile = enabled && (f & profileBit) != 0;
    p.profileContext = object->profiles[run ? 1 : 0];
    p.corrects = p.correction != nullptr || p.adjustment != nullptr || p.profile;
    if (IsGrayMode(b.outputMode)) {
        p.kind = Plan::kGray;
    } else if (!IsRgbMode(b.outputMode) && n != CM_CLASS_IMAGE &&
               (f & (CM_CLASS_GRAY_LUMINANCE | CM_CLASS_BLACK_RULE)) != 0) {
        p.kind = Plan::kPureGray;
        if (run) {
            // Runs detect gray pixel by pixel: gray pixels take the gray
            // adjustment without the enable bit, colour pixels no profile.
            p.grayAdjust = adjusts ? &b.adjustmentRecord[n] : nullptr;
            p.profile = false;
        }
    } else {
        p.kind = Plan::kColour;
    }
    return p;
}

// The gray modes' value: mode 4 counts black, mode 5 gray level.
inline uint8_t GrayOut(const Plan& p, uint8_t v) {
    if (p.noCurves) {
        return p.black ? uint8_t(255 - v) : v;
    }
    return p.black ? p.grayCurve[255 - v] : p.grayCurve[v];
}

// The gray value of a colour in the gray modes (before the output step).
inline uint8_t GrayValue(const Plan& p, uint8_t* c) {
    if (p.correction != nullptr) {
        CM_ApplyInputCorrection(p.correction, c);
    }
    uint8_t v = Luminance(c);
    if (p.grayAdjust != nullptr) {
        v = CM_ApplyGrayAdjust(p.grayAdjust, v);
    }
    return p.blackRule && v != 255 ? 0 : v;
}

// A gray of the pure-gray path: K from its value, Y, M, C zero.
inline void PureGray(const Plan& p, uint8_t* c) {
    uint8_t v = c[0];
    if (p.blackRule && v != 255) {
        v = 0;
    }
    if (p.grayAdjust != nullptr) {
        v = CM_ApplyGrayAdjust(p.grayAdjust, v);
    }
    if (!p.noDevice) {
        v = p.noCurves ? uint8_t(255 - v) : p.grayCurve[255 - v];
    }
    c[0] = v;
    c[1] = c[2] = c[3] = 0;
}

inline void Correct(const Plan& p, uint8_t* c) {
    if (p.correction != nullptr) {
        CM_ApplyInputCorrection(p.correction, c);
    }
    if (p.adjustment != nullptr) {
        CM_ApplyAdjustMatrix(p.adjustment, c);
    }
    if (p.profile) {
        CM_ApplyProfile(p.profileContext, c);
    }
}

// The device conversion and the output curves: B, G, R to K, Y, M, C.
inline void Convert(const Plan& p, uint8_t* c) {
    if (p.table != nullptr) {
        CM_MatchByTable(p.table, c);
    } else {
        CM_SimpleBlack(c);
    }
    if (!p.noCurves) {
        CM_ApplyToneCurves(p.curves, c);
    }
}

// --- Run layouts ------------------------------------------------------------

struct GeneralSource {
    uint8_t* const* ch;
    ptrdiff_t step;
    ptrdiff_t offset = 0;
    GeneralSource From(uint32_t k) const { return {ch, step, offset + ptrdiff_t(k) * step}; }
    void Load(uint32_t k, uint8_t* c) const {
        const ptrdiff_t at = offset + ptrdiff_t(k) * step;
        c[0] = ch[0][at];
        c[1] = ch[1][at];
        c[2] = ch[2][at];
    }
};

// Blue, green, red in adjacent bytes.
struct PackedSource {
    const uint8_t* base;
    ptrdiff_t step;
    PackedSource From(uint32_t k) const { return {base + ptrdiff_t(k) * step, step}; }
    void Load(uint32_t k, uint8_t* c) const {
        const uint8_t* at = base + ptrdiff_t(k) * step;
        c[0] = at[0];
        c[1] = at[1];
        c[2] = at[2];
    }
};

struct GeneralDestination {
    uint8_t* const* ch;
    ptrdiff_t step;
    void Store1(uint32_t k, uint8_t v) const { ch[0][ptrdiff_t(k) * step] = v; }
    void Store3(uint32_t k, const uint8_t* c) const {
        const ptrdiff_t at = ptrdiff_t(k) * step;
        ch[0][at] = c[0];
        ch[1][at] = c[1];
        ch[2][at] = c[2];
    }
    void Store4(uint32_t k, const uint8_t* c) const {
        const ptrdiff_t at = ptrdiff_t(k) * step;
        ch[0][at] = c[0];
        ch[1][at] = c[1];
        ch[2][at] = c[2];
        ch[3][at] = c[3];
    }
    void Load4(uint32_t k, uint8_t* c) const {
        const ptrdiff_t at = ptrdiff_t(k) * step;
        c[0] = ch[0][at];
        c[1] = ch[1][at];
        c[2] = ch[2][at];
        c[3] = ch[3][at];
    }
};

// Four channels inside one 4-byte pixel, channel i at byte place[i].
struct PackedDestination {
    uint8_t* base;
    uint8_t place[4];
    void Store1(uint32_t k, uint8_t v) const { base[4 * size_t(k) + place[0]] = v; }
    void Store3(uint32_t k, const uint8_t* c) const {
        uint8_t* at = base + 4 * size_t(k);
        at[place[0]] = c[0];
        at[place[1]] = c[1];
        at[place[2]] = c[2];
    }
    void Store4(uint32_t k, const uint8_t* c) const {
        // One word: byte place[i] of the pixel is channel i.
        vast::store_le32(base + 4 * size_t(k),
                         (uint32_t(c[0]) << (8 * place[0])) | (uint32_t(c[1]) << (8 * place[1])) |
                             (uint32_t(c[2]) << (8 * place[2])) |
                             (uint32_t(c[3]) << (8 * place[3])));
    }
    void Load4(uint32_t k, uint8_t* c) const {
        const uint8_t* at = base + 4 * size_t(k);
        c[0] = at[place[0]];
        c[1] = at[place[1]];
        c[2] = at[place[2]];
        c[3] = at[place[3]];
    }
};

// The pure-gray run, pixel by pixel into the four destination channels: a
// pixel with three equal channels prints with black alone, any other is
// corrected and converted (profile 2 is not applied here).
template <typename Source, typename Destination>
void CM_MatchRunByPixel(const Plan& p, const Source& in, const Destination& out, uint32_t count) {
    uint8_t c[4] = {0, 0, 0, 0};
    for (uint32_t k = 0; k < count; ++k) {
        in.Load(k, c);
        if (c[0] == c[1] && c[1] == c[2]) {
            PureGray(p, c);
        } else {
            Correct(p, c);
            if (p.noDevice) {
                c[3] = 0; // the colour stays; the fourth channel has no colour
            } else {
                Convert(p, c);
            }
        }
        out.Store4(k, c);
    }
}

// Every pixel read whole, matched, then written, so a run matched in place
// (or narrowed into its own memory) never reads a byte already overwritten.
template <typename Source, typename Destination>
void MatchPixels(const Plan& p, const Source& in, const Destination& out, uint32_t count,
                 int32_t destinationStep) {
    uint8_t c[4] = {0, 0, 0, 0};
    switch (p.kind) {
    case Plan::kGray:
        // The global value 4 does not stop the gray output step of a run.
        for (uint32_t k = 0; k < count; ++k) {
            in.Load(k, c);
            out.Store1(k, GrayOut(p, GrayValue(p, c)));
        }
        return;
    case Plan::kPureGray:
        CM_MatchRunByPixel(p, in, out, count);
        return;
    case Plan::kColour:
        break;
    }
    if (p.stop) {
        for (uint32_t k = 0; k < count; ++k) {
            in.Load(k, c);
            Correct(p, c);
            out.Store3(k, c);
        }
        return;
    }
    if (p.table == nullptr && destinationStep < 4) {
        // Simple black writes nothing into a destination narrower than a
        // CMYK pixel; what the corrections wrote gets the output curves.
        for (uint32_t k = 0; k < count; ++k) {
            if (p.corrects) {
                in.Load(k, c);
                Correct(p, c);
                out.Store3(k, c);
            }
            if (!p.noCurves) {
                out.Load4(k, c);
                CM_ApplyToneCurves(p.curves, c);
                out.Store4(k, c);
            }
        }
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        in.Load(k, c);
        Correct(p, c);
        Convert(p, c);
        out.Store4(k, c);
    }
}

// Whether all four channels lie in one 4-byte pixel, each in its own byte;
// then *out holds the pixel base and the places.
bool PackedPlaces(const CM_Run& destination, PackedDestination* out) {
    if (destination.step != 4 || destination.channels < 4) {
        return false;
    }
    uint8_t* base = destination.channel[0];
    for (int i = 1; i < 4; ++i) {
        base = destination.channel[i] < base ? destination.channel[i] : base;
    }
    *out = PackedDestination{base, {}};
    unsigned seen = 0;
    for (int i = 0; i < 4; ++i) {
        const ptrdiff_t place = destination.channel[i] - base;
        if (place > 3 || (seen & (1u << place)) != 0) {
            return false;
        }
        out->place[i] = uint8_t(place);
        seen |= 1u << place;
    }
    return seen == 0xF;
}

template <typename Source>
void MatchInto(const Plan& p, const Source& in, const CM_Run& destination, uint32_t count,
               bool packed) {
    PackedDestination out{};
    if (packed && PackedPlaces(destination, &out)) {
        MatchPixels(p, in, out, count, destination.step);
        return;
    }
    MatchPixels(p, in, GeneralDestination{destination.channel, destination.step}, count,
                destination.step);
}

// Whether no source byte of a pixel lies under a destination pixel written
// before it: each channel at or after the destination with four or more
// bytes a pixel (in place), or wholly apart from it.
bool WritesStayBehindReads(const CM_Run& source, const PackedDestination& out, uint32_t count) {
    const uint8_t* begin = out.base;
    const uint8_t* end = out.base + 4 * size_t(count);
    for (int i = 0; i < 3; ++i) {
        const uint8_t* first = source.channel[i];
        const uint8_t* last = first + size_t(source.step) * (count - 1);
        if (!((first >= begin && source.step >= 4) || last < begin || first >= end)) {
            return false;
        }
    }
    return true;
}

// The identity curve: each value to itself.
constexpr struct IdentityCurve {
    uint8_t values[256];
} kIdentityCurve = [] {
    IdentityCurve t{};
    for (int v = 0; v < 256; ++v) {
        t.values[v] = uint8_t(v);
    }
    return t;
}();

// Whether the four output curves (K, Y, M, C) are each the identity.
inline bool CurvesAreIdentity(const uint8_t* const* curve) {
    for (int i = 0; i < 4; ++i) {
        if (curve[i] != kIdentityCurve.values &&
            std::memcmp(curve[i], kIdentityCurve.values, 256) != 0) {
            return false;
        }
    }
    return true;
}

// Runs from this many pixels look whether their output curves are the
// identity before they start.
constexpr uint32_t kIdentityCurvesRun = 64;

// The output curves a table run of `count` pixels applies: none where the
// class has none, or where the four are the identity (the resource
// library's own) and the run is long enough for the look to pay, so that
// the run makes and reads no curve words.
const CM_ToneCurves* RunCurves(const Plan& p, uint32_t count) {
    static_assert(CM_CURVE_K == 0 && CM_CURVE_Y == 1 && CM_CURVE_M == 2 && CM_CURVE_C == 3);
    if (p.noCurves) {
        return nullptr;
    }
    const uint8_t* const curve[4] = {p.curves->curve[0], p.curves->curve[1], p.curves->curve[2],
                                     p.curves->curve[3]};
    return count >= kIdentityCurvesRun && CurvesAreIdentity(curve) ? nullptr : p.curves;
}

// The colour set's common case: the colour table alone (and the output
// curves) into 4-byte pixels, whole runs at a time.
bool MatchByTableRun(CM_ColorParameter* object, const Plan& p, int32_t objectClass,
                     const CM_Run& source, const CM_Run& destination, uint32_t count) {
    PackedDestination out{};
    if (p.kind != Plan::kColour || p.stop || p.table == nullptr || p.corrects ||
        !PackedPlaces(destination, &out)) {
        return false;
    }
    CM_TableAxes* axes = &object->axes[ClassOf(objectClass)];
    CM_TableAxes_Prepare(axes, p.table);
    // The vector form reads colours ahead of their pixels' writes.
    const bool ahead = source.step > 0 && count > 0 && WritesStayBehindReads(source, out, count);
    // In place over the source's own 4-byte pixels, each pixel's bytes are
    // the destination's: whole.
    const bool whole = source.channel[0] == out.base && source.step == 4;
    const CM_TableRun run{axes,
                          p.table,
                          RunCurves(p, count),
                          source.channel,
                          source.step,
                          count,
                          out.base,
                          {out.place[0], out.place[1], out.place[2], out.place[3]},
                          ahead,
                          whole};
    CM_TableRun_Match(&run);
    return true;
}

// Colours corrected first (input correction, adjustment, profile) then
// through the table: each piece of a run is read into a buffer of 4-byte
// pixels, each correction step goes over the whole piece (a step is a
// function of the colour alone, so step by step gives the bytes of colour
// by colour), and the buffer goes through the table a run at a time. A
// piece is read whole before any of its pixels is written, which is the
// per-pixel order's result wherever a pixel written never lies over a
// later pixel read: a source of four or more bytes a pixel (in place) or
// memory apart.
template <typename Source>
void MatchCorrectedPieces(const Plan& p, CM_TableAxes* axes, const Source& in,
                          const PackedDestination& out, uint32_t count) {
    constexpr uint32_t kPiece = 256;
    uint8_t buffer[4 * kPiece];
    uint8_t* channels[3] = {buffer, buffer + 1, buffer + 2};
    const CM_ToneCurves* const curves = RunCurves(p, count);
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kPiece ? count - done : kPiece;
        const Source piece = in.From(done);
        for (uint32_t k = 0; k < n; ++k) {
            piece.Load(k, buffer + 4 * k);
        }
        if (p.correction != nullptr) {
            CM_ApplyInputCorrectionRun(p.correction, buffer, n);
        }
        if (p.adjustment != nullptr) {
            CM_ApplyAdjustMatrixRun(p.adjustment, buffer, n);
        }
        if (p.profile) {
            for (uint32_t k = 0; k < n; ++k) {
                CM_ApplyProfile(p.profileContext, buffer + 4 * k);
            }
        }
        const CM_TableRun run{axes,
                              p.table,
                              curves,
                              channels,
                              4,
                              n,
                              out.base + 4 * size_t(done),
                              {out.place[0], out.place[1], out.place[2], out.place[3]},
                              true,
                              true};
        CM_TableRun_Match(&run);
        done += n;
    }
}

// The colour path with corrections into 4-byte pixels through the table.
bool MatchCorrectedByTable(CM_ColorParameter* object, const Plan& p, int32_t objectClass,
                           const CM_Run& source, const CM_Run& destination, uint32_t count) {
    PackedDestination out{};
    if (p.kind != Plan::kColour || p.stop || p.table == nullptr || !p.corrects ||
        source.step <= 0 || count == 0 || !PackedPlaces(destination, &out) ||
        !WritesStayBehindReads(source, out, count)) {
        return false;
    }
    CM_TableAxes* axes = &object->axes[ClassOf(objectClass)];
    CM_TableAxes_Prepare(axes, p.table);
    uint8_t* const* ch = source.channel;
    if (ch[1] == ch[0] + 1 && ch[2] == ch[0] + 2) {
        MatchCorrectedPieces(p, axes, PackedSource{ch[0], source.step}, out, count);
    } else {
        MatchCorrectedPieces(p, axes, GeneralSource{ch, source.step}, out, count);
    }
    return true;
}

// Pixels from which a simple-black run builds its shifted curve words.
constexpr uint32_t kWordTableRun = 256;

// Simple black eight pixels a pass in the vector unit: blue, green, red in
// bytes 0..2 of `step` (3 or 4) bytes a pixel, each pixel's K, Y, M, C
// indices found as the plain loop finds them. With `word` (the shifted
// curve words) each pixel's four words are then looked up and joined one
// pixel at a time (gathering the words in the vector unit was slower than
// these loads); without (output curves that are the identity) the indices
// are the pixel's bytes, put in place by one shuffle of the eight: `place`
// gives each channel's byte (K, Y, M, C). A pass loads 32 bytes from its
// first pixel, so the passes stop where that load would reach past the
// run's last source byte; the pixels left are the caller's. A pass reads
// its eight pixels whole before it writes them. Returns the pixels done.
template <int kStep, bool kWords>
__attribute__((target("avx2"))) uint32_t SimpleBlackPasses(const uint8_t* source, uint32_t count,
                                                           const uint32_t (*word)[256],
                                                           const uint8_t* order, uint8_t* out) {
    // The passes whose 32-byte load ends within the run's source bytes.
    const size_t end = size_t(count - 1) * kStep + 3;
    if (count < 8 || end < 32) {
        return 0;
    }
    const uint32_t passes = uint32_t(std::min<size_t>((end - 32) / kStep, count - 8) / 8 + 1);
    const __m256i low3 = _mm256_set1_epi32(0x00FFFFFF);
    // Three-byte pixels: bytes 0..11 of the load to the low lane and 12..23
    // to the high one, then each pixel's three bytes into a word of its own.
    const __m256i spread = _mm256_setr_epi32(0, 1, 2, 0, 3, 4, 5, 0);
    const __m256i pick = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0,
                                          1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // A word's byte 0 into bytes 0..2.
    const __m256i broadcast =
        _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0, 0, 0, -1, 4, 4,
                         4, -1, 8, 8, 8, -1, 12, 12, 12, -1);
    const __m256i placed = _mm256_load_si256(reinterpret_cast<const __m256i*>(order));
    // Each pixel's indices as one word: Y, M, C in bytes 0..2, K in byte 3.
    alignas(32) uint32_t index[8];
    uint8_t* to = out;
    for (uint32_t n = passes; n != 0; --n, source += 8 * kStep) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source));
        if constexpr (kStep == 3) {
            v = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(v, spread), pick);
        }
        // 255 - blue, 255 - green, 255 - red: Y, M, C before black.
        const __m256i ymc = _mm256_andnot_si256(v, low3);
        // Black in byte 0 of each word (the bytes above it are the
        // shuffle's and the shift's to drop).
        __m256i black = _mm256_min_epu8(ymc, _mm256_srli_epi32(ymc, 8));
        black = _mm256_min_epu8(black, _mm256_srli_epi32(ymc, 16));
        const __m256i rest = _mm256_sub_epi8(ymc, _mm256_shuffle_epi8(black, broadcast));
        const __m256i indices = _mm256_or_si256(rest, _mm256_slli_epi32(black, 24));
        if constexpr (!kWords) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                                _mm256_shuffle_epi8(indices, placed));
            to += 32;
            continue;
        }
        _mm256_store_si256(reinterpret_cast<__m256i*>(index), indices);
        // Each index read back as its own byte: one load each, where lane
        // extracts and the shifts and masks of a word cost three or four
        // instructions an index.
        asm volatile("" : "+m"(index));
        const auto* bytes = reinterpret_cast<const uint8_t*>(index);
        for (uint32_t i = 0; i < 8; ++i, bytes += 4, to += 4) {
            vast::store_le32(to, word[0][bytes[3]] | word[1][bytes[0]] | word[2][bytes[1]] |
                                     word[3][bytes[2]]);
        }
    }
    return 8 * passes;
}

uint32_t SimpleBlackVector(const uint8_t* source, ptrdiff_t step, uint32_t count,
                           const uint32_t (*word)[256], const uint8_t* place, uint8_t* out) {
    // The indices' bytes (Y, M, C in bytes 0..2, K in byte 3) to their
    // places in each pixel.
    alignas(32) uint8_t order[32] = {};
    if (word == nullptr) {
        static constexpr uint8_t kIndexByte[4] = {3, 0, 1, 2}; // K, Y, M, C
        for (int p = 0; p < 8; ++p) {
            for (int i = 0; i < 4; ++i) {
                order[4 * p + place[i]] = uint8_t(4 * (p & 3) + kIndexByte[i]);
            }
        }
        return step == 3 ? SimpleBlackPasses<3, false>(source, count, word, order, out)
                         : SimpleBlackPasses<4, false>(source, count, word, order, out);
    }
    return step == 3 ? SimpleBlackPasses<3, true>(source, count, word, order, out)
                     : SimpleBlackPasses<4, true>(source, count, word, order, out);
}

// Simple black (no colour table) into 4-byte pixels: each pixel corrected,
// converted and passed through the output curves and stored as one word,
// in the general path's order (read whole, then written), with the plan's
// choices made once a run rather than once a pixel. (A cache of the last
// colour gained nothing here: a photograph's neighbours seldom repeat.)
template <bool Corrects, typename Source>
void MatchRunBySimpleBlack(const Plan& p, const Source& in, const PackedDestination& out,
                           uint32_t count, bool vectors) {
    const uint8_t* curve[4];
    for (int i = 0; i < 4; ++i) {
        curve[i] = p.noCurves ? kIdentityCurve.values : p.curves->curve[i];
    }
    static_assert(CM_CURVE_K == 0 && CM_CURVE_Y == 1 && CM_CURVE_M == 2 && CM_CURVE_C == 3);
    const unsigned s0 = 8u * out.place[0], s1 = 8u * out.place[1], s2 = 8u * out.place[2],
                   s3 = 8u * out.place[3];
    uint32_t k = 0;
    if constexpr (!Corrects && std::is_same_v<Source, PackedSource>) {
        // Output curves that are the identity (none, or the resource
        // library's own) leave the vector unit's indices as the pixels'
        // bytes; the pixels it leaves take the short form below.
        if (count >= kWordTableRun && vectors && (in.step == 3 || in.step == 4) &&
            CurvesAreIdentity(curve)) {
            k = SimpleBlackVector(in.base, in.step, count, nullptr, out.place, out.base);
        }
    }
    if (k == 0 && count >= kWordTableRun) {
        // Each curve's outputs shifted to their byte of the word once a run:
        // a pixel then costs four loads and three ors instead of four
        // shifts by a count held in a register.
        uint32_t word[4][256];
        for (uint32_t v = 0; v < 256; ++v) {
            word[0][v] = uint32_t(curve[0][v]) << s0;
            word[1][v] = uint32_t(curve[1][v]) << s1;
            word[2][v] = uint32_t(curve[2][v]) << s2;
            word[3][v] = uint32_t(curve[3][v]) << s3;
        }
        // The source and the destination's base in locals: the byte stores
        // could otherwise be taken to overwrite them, and have them read
        // back every pixel.
        const Source source = in;
        uint8_t* const base = out.base;
        if constexpr (!Corrects && std::is_same_v<Source, PackedSource>) {
            if (vectors && (source.step == 3 || source.step == 4)) {
                k = SimpleBlackVector(source.base, source.step, count, word, out.place, base);
            }
        }
        for (; k < count; ++k) {
            uint8_t c[4] = {0, 0, 0, 0};
            source.Load(k, c);
            if constexpr (Corrects) {
                Correct(p, c);
            }
            // CM_SimpleBlack's K, Y, M, C, each within 0..255.
            const uint32_t y = 255u - c[0], m = 255u - c[1], cyan = 255u - c[2];
            uint32_t black = y < m ? y : m;
            black = black < cyan ? black : cyan;
            vast::store_le32(base + 4 * size_t(k), word[0][black] | word[1][y - black] |
                                                           word[2][m - black] |
                                                           word[3][cyan - black]);
        }
        return;
    }
    for (; k < count; ++k) {
        uint8_t c[4] = {0, 0, 0, 0};
        in.Load(k, c);
        if constexpr (Corrects) {
            Correct(p, c);
        }
        CM_SimpleBlack(c);
        vast::store_le32(out.base + 4 * size_t(k),
                         uint32_t(curve[0][c[0]]) << s0 | uint32_t(curve[1][c[1]]) << s1 |
                             uint32_t(curve[2][c[2]]) << s2 | uint32_t(curve[3][c[3]]) << s3);
    }
}

// Without a correction step the colour never leaves the registers.
template <typename Source>
void MatchRunBySimpleBlack(const Plan& p, const Source& in, const PackedDestination& out,
                           uint32_t count, bool vectors) {
    if (p.corrects) {
        MatchRunBySimpleBlack<true>(p, in, out, count, vectors);
    } else {
        MatchRunBySimpleBlack<false>(p, in, out, count, vectors);
    }
}

bool MatchBySimpleBlack(const Plan& p, const CM_Run& source, const CM_Run& destination,
                        uint32_t count) {
    PackedDestination out{};
    if (p.kind != Plan::kColour || p.stop || p.table != nullptr ||
        !PackedPlaces(destination, &out)) {
        return false;
    }
    uint8_t* const* ch = source.channel;
    if (ch[1] == ch[0] + 1 && ch[2] == ch[0] + 2) {
        // Eight pixels read before eight are written: only where no pixel
        // written lies over a later pixel read.
        const bool vectors = CM_TableRun_VectorsInUse() && source.step > 0 && count > 0 &&
                             WritesStayBehindReads(source, out, count);
        MatchRunBySimpleBlack(p, PackedSource{ch[0], source.step}, out, count, vectors);
    } else {
        MatchRunBySimpleBlack(p, GeneralSource{ch, source.step}, out, count, false);
    }
    return true;
}

int32_t MatchRun(CM_ColorParameter* object, const CM_Run* source, const CM_Run* destination,
                 int32_t objectClass, bool packed) {
    if (object == nullptr || source == nullptr || destination == nullptr ||
        source->channel == nullptr || destination->channel == nullptr) {
        return 0;
    }
    const Plan p = MakePlan(object, objectClass, true);
    const uint32_t count = source->count < destination->count ? source->count : destination->count;
    if (packed && (MatchByTableRun(object, p, objectClass, *source, *destination, count) ||
                   MatchCorrectedByTable(object, p, objectClass, *source, *destination, count) ||
                   MatchBySimpleBlack(p, *source, *destination, count))) {
        return 0;
    }
    uint8_t* const* ch = source->channel;
    if (packed && ch[1] == ch[0] + 1 && ch[2] == ch[0] + 2) {
        MatchInto(p, PackedSource{ch[0], source->step}, *destination, count, true);
    } else {
        MatchInto(p, GeneralSource{ch, source->step}, *destination, count, false);
    }
    return 0;
}

} // namespace

int32_t CM_SetupColorMatching(CM_ColorParameter* object) {
    if (object == nullptr) {
        return -1;
    }
    KR_ColorParameter& b = object->block;
    if ((b.globalFlags & CM_GLOBAL_SKIP_SETUP) == CM_GLOBAL_SKIP_SETUP) {
        return 0;
    }
    for (int32_t n = 0; n < CM_CLASSES; ++n) {
        if (CM_BuildInputCorrection(&b.correction[n], &b.temperature[n]) != 0) {
            return -1;
        }
    }
    for (int32_t n = 0; n < CM_CLASSES; ++n) {
        if (CM_BuildAdjustMatrix(&b.adjustmentRecord[n], &b.adjustment[n]) != 0) {
            SIF_ClearColorAdjust(reinterpret_cast<uint8_t*>(&b.adjustment[n]));
            CM_BuildAdjustMatrix(&b.adjustmentRecord[n], &b.adjustment[n]);
        }
        CM_BuildGrayAdjust(&b.adjustmentRecord[n], &b.adjustment[n]);
    }
    // The work area's matrix: coefficients 1.0, offsets 0 (nothing reads it).
    int32_t identity[12];
    for (int32_t i = 0; i < 12; ++i) {
        identity[i] = (i % 4) == 3 ? 0 : 65536;
    }
    std::memcpy(b.workArea, identity, sizeof(identity));

    bool loadCurves = false, buildCurves = false, profiles = false;
    for (uint32_t word : b.classWords) {
        loadCurves = loadCurves || (word & CM_CLASS_NO_CURVES) == 0;
        buildCurves = buildCurves || (word & CM_CLASS_KEEP_CURVES) == 0;
        profiles = profiles || (word & (CM_CLASS_PROFILE1 | CM_CLASS_PROFILE2)) != 0;
    }
    if (loadCurves) {
        int32_t r = CM_LoadToneCurves(object);
        if (r == 0 && buildCurves) {
            r = CM_BuildToneCurves(object);
        }
        if (r != 0) {
            return r;
        }
    }
    const int32_t result = profiles ? CM_LoadProfiles(object) : 0;
    const SIF_ResourceHost* host = CM_ResourceHost(object);
    for (int32_t n = 0; n < CM_CLASSES; ++n) {
        if ((b.classWords[n] & CM_CLASS_SIMPLE_BLACK) == 0) {
            object->colourTables[n] = static_cast<const CM_ColorTable*>(
                SIF_GetColorTable(host, int32_t(b.tableSelectors[n] & 0xFF)));
        }
    }
    return result;
}

int32_t CM_ReleaseProfiles(CM_ColorParameter* object) {
    if (object != nullptr) {
        for (CM_ProfileContext*& context : object->profiles) {
            if (context != nullptr) {
                SYS_OutputFree(object->pool, context);
                context = nullptr;
            }
        }
    }
    return 0;
}

int32_t CM_FinishPage(CM_ColorParameter*) {
    return 0;
}

int32_t CM_MatchColor(CM_ColorParameter* object, uint8_t* c, int32_t objectClass) {
    if (object == nullptr || c == nullptr) {
        return 0;
    }
    const Plan p = MakePlan(object, objectClass, false);
    switch (p.kind) {
    case Plan::kGray:
        c[0] = GrayValue(p, c);
        if (!p.noDevice) {
            c[0] = GrayOut(p, c[0]);
        }
        return 0;
    case Plan::kPureGray:
        if (c[0] == c[1] && c[1] == c[2]) {
            PureGray(p, c);
            return 0;
        }
        break;
    case Plan::kColour:
        break;
    }
    Correct(p, c);
    if (!p.stop) {
        Convert(p, c);
    }
    return 0;
}

int32_t CM_MatchRun(CM_ColorParameter* object, const CM_Run* source, const CM_Run* destination,
                    int32_t objectClass) {
    return MatchRun(object, source, destination, objectClass, true);
}

bool CM_MatchRunWritesWholePixels(CM_ColorParameter* object, const CM_Run* source,
                                  const CM_Run* destination, int32_t objectClass) {
    if (object == nullptr || source == nullptr || destination == nullptr ||
        source->channel == nullptr || destination->channel == nullptr) {
        return false;
    }
    // Every road of such a plan into such pixels stores whole words: the
    // table and simple-black runs, the corrected pieces, and the general
    // path's four-channel store (pure grays too: K and three zeros).
    const Plan p = MakePlan(object, objectClass, true);
    PackedDestination out{};
    return ((p.kind == Plan::kColour && !p.stop) || p.kind == Plan::kPureGray) &&
           PackedPlaces(*destination, &out);
}

int32_t CM_MatchRunGeneral(CM_ColorParameter* object, const CM_Run* source,
                           const CM_Run* destination, int32_t objectClass) {
    return MatchRun(object, source, destination, objectClass, false);
}
