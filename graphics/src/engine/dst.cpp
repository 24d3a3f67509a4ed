// The drawing state and its attribute cache.
#include "graphics/engine/dst.h"

#include <cmath>
#include <cstring>

#include "graphics/engine/cmd.h"
#include "graphics/engine/eng_call.h"
#include "graphics/ddi/pdev.h"
#include "graphics/stream/strm.h"

namespace {

// The range of a signed 16-bit value. Several calls below send the compact integer form of a
// command when their numbers lie within it, and the real form otherwise.
constexpr LONG kMin16 = -32768;
constexpr LONG kMax16 = 32767;
constexpr BYTE kScreenRows[8] = {0xBB, 0xBB, 0xEE, 0xEE, 0xBB, 0xBB, 0xEE, 0xEE};

bool Fits16(LONG v) {
    return v >= kMin16 && v <= kMax16;
}
// The finite test has to come first: an infinity equals its own truncation and would otherwise
// pass as a whole number.
bool Integral(float v) {
    return std::isfinite(v) && v == std::trunc(v);
}
// Once this holds, a cast to an integer type covering low to high is exact, so callers convert
// without rounding or overflow. 3.0 passes for the 16-bit range; 2.5, 40000.0 and NaN do not.
bool IntegralIn(float v, float low, float high) {
    return Integral(v) && v >= low && v <= high;
}
// Takes a coordinate in sixteenths of a pixel. The low four bits are the fraction, so 80 is pixel
// 5 and passes, while 88 is 5.5 and fails. The range is tested after the shift because the pixel
// value is what gets stored in 16 bits.
bool WholePixel(LONG fix) {
    return (fix & 0xF) == 0 && Fits16(fix >> 4);
}
// Multiplies by 1/16, so 88 becomes 5.5. The result is exact while the input has at most 24
// significant bits.
float FixToFloat(LONG fix) {
    return static_cast<float>(fix) * 0.0625f;
}

// The cache when it may be trusted for a comparison.
ATTRCACHE* Live(DRAWSTATE* s) {
    // Null here means "do not compare", which makes a setter send its command. Setters still write
    // new values through s->cache itself, so a disabled cache keeps following the stream and can
    // be compared against again once it is enabled.
    return s->cache && s->cache->enabled ? s->cache : nullptr;
}

// Folds a colour into one 24-bit number that can be compared and sent. Grey reads a single byte
// and repeats it, so 0x80 becomes 0x808080; RGB bytes 1, 2, 3 become 0x010203. An unknown space or
// a null colour fails and leaves *packed untouched.
bool Pack(BYTE space, const BYTE* color, DWORD* packed) {
    if (!color) {
        return false;
    }
    if (space == DST_SPACE_GREY) {
        *packed = color[0] * 0x010101u;
        return true;
    }
    if (space == DST_SPACE_RGB) {
        *packed = (DWORD(color[0]) << 16) | (DWORD(color[1]) << 8) | color[2];
        return true;
    }
    return false;
}

// The cache owns this copy. A null patternData also marks the pattern as unknown, since
// dst_SetRasterPattern tests the pointer before it compares any other pattern field.
void ForgetRasterPattern(ATTRCACHE* c) {
    if (c && c->patternData) {
        GlobalFree(c->patternData);
        c->patternData = nullptr;
    }
}

// Pack yields at most 0x00FFFFFF, so a value of all ones can match no colour and the next solid
// colour is sent.
void ForgetSolidColor(ATTRCACHE* c) {
    if (c) {
        c->colorTarget = 0;
        c->colorSpace = 0;
        c->colorValue = 0xFFFFFFFFu;
    }
}

// Returns the cache to "nothing known" while keeping the enabled flag and, unless resolutions is
// set, both pattern resolutions. Line join, line cap, stroke adjustment and graphics modes get -1,
// which no BYTE argument can equal, so their next setter sends. Fields left at zero, such as line
// width, fill mode and draw mode, do compare equal to a request for zero.
void ResetFields(ATTRCACHE* c, bool resolutions) {
    const DWORD enabled = c->enabled;
    const WORD kept[2] = {c->patternResolution[0], c->patternResolution[1]};
    // The pattern copy must be released before the memset, which would wipe the one pointer to it.
    ForgetRasterPattern(c);
    std::memset(c, 0, sizeof *c);
    c->enabled = enabled;
    c->lineJoin = -1;
    c->lineCap = -1;
    c->miterLimit = -1.0f;
    c->strokeAdjust = -1;
    c->colorValue = 0xFFFFFFFFu;
    c->lineType = DST_LINETYPE_UNKNOWN;
    c->graphicsMode[0] = c->graphicsMode[1] = -1;
    if (!resolutions) {
        c->patternResolution[0] = kept[0];
        c->patternResolution[1] = kept[1];
    }
}

// Sorts the Windows version into three classes: major 4 or lower gives 1, version 5.0 gives 2,
// anything later gives 3. So 5.1 and 6.1 both give 3.
DWORD OsClass(const OSVERSIONINFOW& v) {
    if (v.dwMajorVersion <= 4) {
        return 1;
    }
    return v.dwMajorVersion == 5 && v.dwMinorVersion == 0 ? 2 : 3;
}

} // namespace

// --- Life cycle and cache control

DRAWSTATE* dst_Create(PDEV* p, DWORD value) {
    // The state borrows the stream of the PDEV: dst_Destroy frees the state and its cache but
    // leaves the stream alone. A value of zero is refused.
    if (!p || value == 0) {
        return nullptr;
    }
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) {
        return nullptr;
    }
    auto* s = static_cast<DRAWSTATE*>(GlobalAlloc(GPTR, sizeof(DRAWSTATE)));
    if (!s) {
        return nullptr;
    }
    s->stream = p->stream;
    s->tableValue = value;
    s->osClass = OsClass(version);
    s->cache = static_cast<ATTRCACHE*>(GlobalAlloc(GPTR, sizeof(ATTRCACHE)));
    // A missing cache is not an error. The setters then find nothing to compare with and send each
    // request.
    if (s->cache) {
        // The flag is set first because ResetFields carries the current value across its memset.
        s->cache->enabled = 1;
        ResetFields(s->cache, true);
    }
    return s;
}

void dst_Destroy(DRAWSTATE* s) {
    if (!s) {
        return;
    }
    if (s->cache) {
        ForgetRasterPattern(s->cache);
        GlobalFree(s->cache);
    }
    GlobalFree(s);
}

void dst_SetOutputMode(DRAWSTATE* s, DWORD first, DWORD composition) {
    if (s) {
        s->outputMode = first;
        s->composition = composition;
    }
}

// Returns the previous flag so that a caller can restore it later. The cached values stay as they
// are, and a result of 0 can also mean that there is no state or no cache.
DWORD dst_EnableCache(DRAWSTATE* s, DWORD enabled) {
    if (!s || !s->cache) {
        return 0;
    }
    const DWORD previous = s->cache->enabled;
    s->cache->enabled = enabled;
    return previous;
}

void dst_ResetCache(DRAWSTATE* s) {
    if (s && s->cache) {
        // With composition 1 the pattern resolutions are forgotten too; with other values they
        // survive the reset and keep suppressing repeats.
        ResetFields(s->cache, s->composition == 1);
    }
}

void dst_ResetPatternResolution(DRAWSTATE* s) {
    if (s && s->cache) {
        s->cache->patternResolution[0] = s->cache->patternResolution[1] = 0;
    }
}

// Records an axis without sending it. dst_SetAxis calls this after a successful send; any other
// caller must be sure the stream really has this axis, or a later dst_SetAxis with the same six
// numbers will be skipped.
void dst_CacheAxis(DRAWSTATE* s, const float axis[6]) {
    if (s && s->cache && axis) {
        std::memcpy(s->cache->axis, axis, sizeof s->cache->axis);
    }
}

// Reads the remembered axis even while comparing is disabled. Without a cache the result is six
// zeros, not an identity matrix.
void dst_GetAxis(const DRAWSTATE* s, float axis[6]) {
    if (!axis) {
        return;
    }
    if (s && s->cache) {
        std::memcpy(axis, s->cache->axis, sizeof s->cache->axis);
    } else {
        std::memset(axis, 0, 6 * sizeof(float));
    }
}

// Either output may be null. Zero is returned both when there is no cache and when no mode has
// been set since the last reset.
void dst_GetRopMode(const DRAWSTATE* s, WORD* kind, DWORD* value) {
    const bool known = s && s->cache;
    if (kind) {
        *kind = known ? s->cache->ropKind : 0;
    }
    if (value) {
        *value = known ? s->cache->ropValue : 0;
    }
}

// --- Cached attributes

int dst_SetAxis(DRAWSTATE* s, const float axis[6]) {
    if (!s || !axis) {
        return -1;
    }
    // The pattern of the cached setters starts here: compare with the live cache, send on a
    // difference, and store the new value once the send has worked. After a failed send the old
    // value stays, so a retry is not mistaken for a repeat.
    ATTRCACHE* c = Live(s);
    // The comparison is by bytes, so 0.0 and -0.0 count as different and cost one extra command.
    if (c && std::memcmp(c->axis, axis, sizeof c->axis) == 0) {
        return 0;
    }
    if (cmd_SetAxis(s->stream, axis) != 0) {
        return -1;
    }
    dst_CacheAxis(s, axis);
    return 0;
}

int dst_SetLineWidth(DRAWSTATE* s, float width) {
    if (!s) {
        return -1;
    }
    ATTRCACHE* c = Live(s);
    if (c && c->lineWidth == width) {
        return 0;
    }
    // A width of 3.0 goes out as the integer 3, while 2.5 or 40000.0 needs the real form. The
    // cache keeps the float in both cases, so the choice of form does not affect later
    // comparisons.
    const int r = IntegralIn(width, kMin16, kMax16)
                      ? cmd_SetLineWidth(s->stream, static_cast<LONG>(width))
                      : cmd_SetLineWidthReal(s->stream, width);
    if (r != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->lineWidth = width;
    }
    return 0;
}

int dst_SetMiterLimit(DRAWSTATE* s, float limit) {
    if (!s) {
        return -1;
    }
    ATTRCACHE* c = Live(s);
    if (c && c->miterLimit == limit) {
        return 0;
    }
    // The integer form is limited to the range of a signed byte here, narrower than for line
    // width: 10.0 goes as an integer, 200.0 as a real.
    const int r = IntegralIn(limit, -128.0f, 127.0f)
                      ? cmd_SetMiterLimit(s->stream, static_cast<LONG>(limit))
                      : cmd_SetMiterLimitReal(s->stream, limit);
    if (r != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->miterLimit = limit;
    }
    return 0;
}

// A cached one-byte attribute: compare, send, keep.
template <typename Field, typename Send>
int SetCached(DRAWSTATE* s, Field ATTRCACHE::*field, Field value, Send send) {
    // The field is named by a member pointer, and the send callback runs only when the cached
    // value differs or cannot be compared. Field is the cache's own type, wider than the BYTE
    // argument, which leaves room for the -1 marker in the LONG fields.
    if (!s) {
        return -1;
    }
    ATTRCACHE* c = Live(s);
    if (c && c->*field == value) {
        return 0;
    }
    if (send() != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->*field = value;
    }
    return 0;
}

int dst_SetLineCap(DRAWSTATE* s, BYTE cap) {
    return SetCached(s, &ATTRCACHE::lineCap, LONG(cap), [&] { return cmd_SetLineCap(s->stream, cap); });
}

int dst_SetLineJoin(DRAWSTATE* s, BYTE join) {
    return SetCached(s, &ATTRCACHE::lineJoin, LONG(join),
                     [&] { return cmd_SetLineJoin(s->stream, join); });
}

int dst_AdjustStroke(DRAWSTATE* s, BYTE on) {
    return SetCached(s, &ATTRCACHE::strokeAdjust, LONG(on),
                     [&] { return cmd_AdjustStroke(s->stream, on); });
}

int dst_SetFillMode(DRAWSTATE* s, BYTE mode) {
    return SetCached(s, &ATTRCACHE::fillMode, WORD(mode),
                     [&] { return cmd_SetFillMode(s->stream, mode); });
}

int dst_SetDrawMode(DRAWSTATE* s, BYTE mode) {
    return SetCached(s, &ATTRCACHE::drawMode, WORD(mode),
                     [&] { return cmd_SetDrawMode(s->stream, mode); });
}

int dst_SetLineType(DRAWSTATE* s, BYTE type, float offset, DWORD count, const float* dashes) {
    if (!s) {
        return -1;
    }
    // Predefined types are cached by their number and ignore offset and dashes.
    if (type != DST_LINETYPE_USER) {
        ATTRCACHE* c = Live(s);
        if (c && c->lineType == type) {
            return 0;
        }
        const int r = cmd_SetLineType(s->stream, type);
        // The new type counts as sent even when sending failed.
        if (s->cache) {
            s->cache->lineType = type;
        }
        return r == 0 ? 0 : -1;
    }
    if (count > CMD_MAX_DASHES || (count && !dashes)) {
        return -1;
    }
    // One integer command carries the offset and all dashes, so a single fraction moves the whole
    // set to the real form: offset 0 with dashes 3 and 1 is integral, with 3 and 1.5 it is not.
    bool integral = IntegralIn(offset, kMin16, kMax16);
    for (DWORD i = 0; integral && i < count; ++i) {
        integral = IntegralIn(dashes[i], kMin16, kMax16);
    }
    int r;
    if (integral) {
        SHORT* values = nullptr;
        // A count of zero is allowed and sends a null array; CD_FREE accepts that null below.
        if (count) {
            values = static_cast<SHORT*>(CD_MALLOC(s->stream, count * sizeof(SHORT)));
            if (!values) {
                return -1;
            }
            for (DWORD i = 0; i < count; ++i) {
                values[i] = static_cast<SHORT>(dashes[i]);
            }
        }
        r = cmd_SetLineTypeDash(s->stream, static_cast<SHORT>(offset), count, values);
        CD_FREE(s->stream, values);
    } else {
        r = cmd_SetLineTypeDashReal(s->stream, offset, count, dashes);
    }
    // Dash arrays are not remembered. Marking the type unknown makes the next predefined type go
    // out even if it was the one in force before the dashes.
    if (s->cache) {
        s->cache->lineType = DST_LINETYPE_UNKNOWN;
    }
    return r == 0 ? 0 : -1;
}

int dst_SetLineTypeLong(DRAWSTATE* s, BYTE type, LONG offset, DWORD count, const LONG* dashes) {
    if (!s) {
        return -1;
    }
    if (type != DST_LINETYPE_USER) {
        return dst_SetLineType(s, type, 0.0f, 0, nullptr);
    }
    // This check cannot be left to dst_SetLineType, because the copy below fills a fixed array of
    // CMD_MAX_DASHES elements before that call is made.
    if (count > CMD_MAX_DASHES || (count && !dashes)) {
        return -1;
    }
    float values[CMD_MAX_DASHES] = {};
    for (DWORD i = 0; i < count; ++i) {
        values[i] = static_cast<float>(dashes[i]);
    }
    return dst_SetLineType(s, type, static_cast<float>(offset), count, values);
}

int dst_SetRopMode(DRAWSTATE* s, BYTE kind, DWORD rop) {
    if (!s) {
        return -1;
    }
    // Kind and value travel in one command, so a change in either sends both.
    ATTRCACHE* c = Live(s);
    if (c && c->ropKind == kind && c->ropValue == rop) {
        return 0;
    }
    if (cmd_SetRopMode(s->stream, kind, rop) != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->ropKind = kind;
        s->cache->ropValue = rop;
    }
    return 0;
}

int dst_SetSolidColor(DRAWSTATE* s, BYTE target, BYTE space, const BYTE* color) {
    DWORD packed = 0;
    if (!s || !Pack(space, color, &packed)) {
        return -1;
    }
    ATTRCACHE* c = Live(s);
    if (c && c->colorTarget == target && c->colorSpace == space && c->colorValue == packed) {
        return 0;
    }
    if (cmd_SetSolidColor(s->stream, target, space, packed) != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->colorTarget = target;
        s->cache->colorSpace = space;
        s->cache->colorValue = packed;
        // A solid colour replaces the current pattern. Forgetting the pattern makes the same
        // raster go out again if it is requested after this colour.
        ForgetRasterPattern(s->cache);
    }
    return 0;
}

int dst_SetRasterPattern(DRAWSTATE* s, LONG x, LONG y, BYTE target, BYTE space, BYTE depth,
                         WORD width, WORD height, BYTE planes, DWORD size, const BYTE* data) {
    if (!s || (size && !data)) {
        return -1;
    }
    ATTRCACHE* c = Live(s);
    // The sizes are compared before the bytes, so memcmp reads no further than either buffer
    // reaches. The size is the last cheap test before the full comparison.
    if (c && c->patternData && c->patternX == x && c->patternY == y &&
        c->patternTarget == target && c->patternSpace == space && c->patternDepth == depth &&
        c->patternWidth == width && c->patternHeight == height && c->patternPlanes == planes &&
        c->patternSize == size && std::memcmp(c->patternData, data, size) == 0) {
        return 0;
    }
    if (cmd_SetRasterPattern(s->stream, x, y, target, space, depth, width, height, planes, size,
                             data) != 0) {
        return -1;
    }
    if (ATTRCACHE* k = s->cache) {
        ForgetRasterPattern(k);
        // Without a copy the next pattern is simply sent again.
        k->patternData = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, size ? size : 1));
        if (k->patternData) {
            std::memcpy(k->patternData, data, size);
        }
        k->patternX = x;
        k->patternY = y;
        k->patternTarget = target;
        k->patternSpace = space;
        k->patternDepth = depth;
        k->patternWidth = width;
        k->patternHeight = height;
        k->patternPlanes = planes;
        k->patternSize = size;
        // The mirror of dst_SetSolidColor: after a pattern, the previous solid colour must be sent
        // again even if its value is unchanged.
        ForgetSolidColor(k);
    }
    return 0;
}

int dst_SetPatternBackground(DRAWSTATE* s, BYTE target, BYTE space, BYTE mode,
                             const BYTE* color) {
    DWORD packed = 0;
    if (!s || !Pack(space, color, &packed)) {
        return -1;
    }
    // This is sent on each call without a comparison. Mode 2 becomes the transparent flag 1, and
    // any other mode becomes 0; the cache keeps the mode as it was given.
    if (cmd_SetPatternBackground(s->stream, space, mode == 2 ? 1 : 0, packed) != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->backTarget = target;
        s->cache->backSpace = space;
        s->cache->backMode = mode;
        s->cache->backValue = packed;
    }
    return 0;
}

int dst_SetGraphicsMode(DRAWSTATE* s, BYTE fill, BYTE line) {
    if (!s) {
        return -1;
    }
    ATTRCACHE* c = Live(s);
    // Both halves start at -1 after a reset, so the first pair is sent whatever its values.
    if (c && c->graphicsMode[0] == fill && c->graphicsMode[1] == line) {
        return 0;
    }
    if (cmd_SetGraphicsMode(s->stream, fill, line) != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->graphicsMode[0] = fill;
        s->cache->graphicsMode[1] = line;
    }
    return 0;
}

int dst_SetPatternResolution(DRAWSTATE* s, BYTE kind, WORD resolution) {
    if (!s) {
        return -1;
    }
    // Kind 1 has its own slot and all other kinds share the second, so two different kinds other
    // than 1 are compared with the same remembered resolution. The command still receives the kind
    // itself.
    const int slot = kind == 1 ? 0 : 1;
    ATTRCACHE* c = Live(s);
    if (c && c->patternResolution[slot] == resolution) {
        return 0;
    }
    if (cmd_SetPatternResolution(s->stream, kind, resolution) != 0) {
        return -1;
    }
    if (s->cache) {
        s->cache->patternResolution[slot] = resolution;
    }
    return 0;
}

// --- Patterns

int dst_SetHatchPattern(DRAWSTATE* s, LONG x, LONG y, BYTE target, BYTE space, BYTE hatch,
                        const BYTE* color) {
    DWORD packed = 0;
    if (!s || !Pack(space, color, &packed)) {
        return -1;
    }
    // One flag covers both coordinates: x = 10 with y = 40000 makes the whole origin real.
    const BOOL real = !(Fits16(x) && Fits16(y));
    if (cmd_SetHatchPattern(s->stream, real, x, y, target, space, packed, hatch) != 0) {
        return -1;
    }
    // The hatch is now the current pattern. If the colour memory were kept, the sequence red,
    // hatch, red would drop the second red and go on painting with the hatch.
    ForgetSolidColor(s->cache);
    ForgetRasterPattern(s->cache);
    return 0;
}

int dst_SetMaskPattern(DRAWSTATE* s, LONG x, LONG y, BYTE target, BYTE space, const BYTE* color,
                       WORD width, WORD height, const BYTE* bits) {
    DWORD packed = 0;
    if (!s || !Pack(space, color, &packed)) {
        return -1;
    }
    const BOOL real = !(Fits16(x) && Fits16(y));
    if (cmd_SetMaskPattern(s->stream, real, x, y, target, space, packed, width, height, bits) !=
        0) {
        return -1;
    }
    // As with a hatch, neither an earlier solid colour nor an earlier raster is in force any more,
    // so both must be sent again on request.
    ForgetSolidColor(s->cache);
    ForgetRasterPattern(s->cache);
    return 0;
}

int dst_SetScreenBrush(DRAWSTATE* s, BYTE target, DWORD packed) {
    const BYTE color[3] = {BYTE(packed >> 16), BYTE(packed >> 8), BYTE(packed)};
    // Opaque, its gaps in its own colour: the overlay's text and frames
    // print whole in their colour.
    if (dst_SetPatternBackground(s, target, DST_SPACE_RGB, 1, color) != 0) {
        return -1;
    }
    // The background has to be set before this call, since a mask pattern is drawn with the
    // background recorded at that moment.
    return dst_SetMaskPattern(s, 0, 0, target, DST_SPACE_RGB, color, 8, 8, kScreenRows);
}

// --- Clip, path and drawing

int dst_InitClip(DRAWSTATE* s) {
    return s ? cmd_InitClip(s->stream) : -1;
}

int dst_SetRectangleClip(DRAWSTATE* s, LONG l, LONG t, LONG r, LONG b) {
    if (!s) {
        return -1;
    }
    // Coordinates here are whole pixels, not sixteenths. All four must fit in 16 bits for the
    // short form; otherwise the real form is used.
    return Fits16(l) && Fits16(t) && Fits16(r) && Fits16(b)
               ? cmd_SetRectangleClip(s->stream, l, t, r, b)
               : cmd_SetRectangleClipReal(s->stream, l, t, r, b);
}

int dst_ClipPath(DRAWSTATE* s) {
    return s ? cmd_ClipPath(s->stream) : -1;
}
int dst_InitPath(DRAWSTATE* s) {
    return s ? cmd_InitPath(s->stream) : -1;
}
int dst_ClosePath(DRAWSTATE* s) {
    return s ? cmd_ClosePath(s->stream) : -1;
}
int dst_DrawPath(DRAWSTATE* s) {
    return s ? cmd_DrawPath(s->stream) : -1;
}

int dst_MovePoint(DRAWSTATE* s, LONG x, LONG y) {
    if (!s) {
        return -1;
    }
    // Coordinates are in sixteenths: (80, 32) is sent as the integers 5 and 2, while (88, 32) goes
    // as the reals 5.5 and 2.0.
    if (WholePixel(x) && WholePixel(y)) {
        return cmd_MovePoint(s->stream, static_cast<SHORT>(x >> 4), static_cast<SHORT>(y >> 4));
    }
    return cmd_MovePointReal(s->stream, FixToFloat(x), FixToFloat(y));
}

int dst_AddLinePath(DRAWSTATE* s, DWORD count, const LONG* points) {
    // A count of zero succeeds without sending anything. If a later piece fails, the pieces before
    // it have already been sent.
    if (!s || (count && !points)) {
        return -1;
    }
    // The recorded count is 16-bit: a longer polyline goes in consecutive
    // pieces, each continuing from the last point of the one before.
    for (DWORD done = 0; done < count;) {
        // Counts are in points and each point is two LONGs, hence the factor of 2 in the offsets.
        // A count five above the limit gives a full piece and then one of five.
        const DWORD n = count - done < CMD_MAX_LINE_POINTS ? count - done : CMD_MAX_LINE_POINTS;
        const LONG* p = points + done * 2;
        // The form is chosen for each piece separately, so one fractional coordinate makes its own
        // piece real and leaves the others in the compact form.
        bool whole = true;
        for (DWORD i = 0; whole && i < n * 2; ++i) {
            whole = WholePixel(p[i]);
        }
        int r;
        if (whole) {
            auto* v = static_cast<SHORT*>(CD_MALLOC(s->stream, n * 2 * sizeof(SHORT)));
            if (!v) {
                return -1;
            }
            for (DWORD i = 0; i < n * 2; ++i) {
                v[i] = static_cast<SHORT>(p[i] >> 4);
            }
            r = cmd_AddLinePath(s->stream, n, v);
            CD_FREE(s->stream, v);
        } else {
            auto* v = static_cast<float*>(CD_MALLOC(s->stream, n * 2 * sizeof(float)));
            if (!v) {
                return -1;
            }
            for (DWORD i = 0; i < n * 2; ++i) {
                v[i] = FixToFloat(p[i]);
            }
            r = cmd_AddLinePathReal(s->stream, n, v);
            CD_FREE(s->stream, v);
        }
        if (r != 0) {
            return -1;
        }
        done += n;
    }
    return 0;
}

int dst_AddBezierPath(DRAWSTATE* s, DWORD count, const LONG* points) {
    if (!s || (count && !points)) {
        return -1;
    }
    // Unlike dst_AddLinePath, an empty request still sends a command.
    if (count == 0) {
        return cmd_AddBezierPathFix(s->stream, 0, nullptr);
    }
    for (DWORD done = 0; done < count;) {
        const DWORD n = count - done < CMD_MAX_LINE_POINTS ? count - done : CMD_MAX_LINE_POINTS;
        // The count is in curves of three points, or six LONGs, so a split always falls between
        // curves. The coordinates stay in sixteenths and are converted further down.
        if (cmd_AddBezierPathFix(s->stream, n, points + done * 6) != 0) {
            return -1;
        }
        done += n;
    }
    return 0;
}

int dst_DrawRectangle(DRAWSTATE* s, LONG l, LONG t, LONG r, LONG b) {
    if (!s) {
        return -1;
    }
    // Takes whole pixels, in contrast to dst_DrawRectangleFix, which takes sixteenths. Passing one
    // kind to the other function scales the rectangle by 16.
    if (Fits16(l) && Fits16(t) && Fits16(r) && Fits16(b)) {
        return cmd_DrawRectangle(s->stream, l, t, r, b);
    }
    return cmd_DrawRectangleReal(s->stream, static_cast<float>(l), static_cast<float>(t),
                                 static_cast<float>(r), static_cast<float>(b));
}

int dst_DrawRectangleFix(DRAWSTATE* s, LONG l, LONG t, LONG r, LONG b) {
    if (!s) {
        return -1;
    }
    // A rectangle from 16 to 80 goes out as 1 to 5; one fractional edge makes all four edges real.
    if (WholePixel(l) && WholePixel(t) && WholePixel(r) && WholePixel(b)) {
        return cmd_DrawRectangle(s->stream, l >> 4, t >> 4, r >> 4, b >> 4);
    }
    return cmd_DrawRectangleReal(s->stream, FixToFloat(l), FixToFloat(t), FixToFloat(r),
                                 FixToFloat(b));
}

int dst_DrawEllipseArc(DRAWSTATE* s, const float v[6]) {
    return s && v ? cmd_DrawEllipseArc(s->stream, v) : -1;
}
int dst_DrawImage(DRAWSTATE* s, const ENGIMAGEHEADER* header) {
    return s ? cmd_DrawImage(s->stream, header) : -1;
}
int dst_DrawImageMask(DRAWSTATE* s, const ENGMASKHEADER* header) {
    return s ? cmd_DrawImageMask(s->stream, header) : -1;
}
int dst_SendImageData(DRAWSTATE* s, const void* data, DWORD length) {
    return s ? cmd_SendImageData(s->stream, data, length) : -1;
}
int dst_DrawDataFont(DRAWSTATE* s, float x, float y, DWORD code, const BYTE* glyph) {
    return s ? cmd_DrawDataFont(s->stream, x, y, code, glyph) : -1;
}

// --- Job and page

int dst_StartJob(DRAWSTATE* s, BYTE a, BYTE b, BYTE c, WORD smoothing, WORD parameter) {
    if (!s) {
        return -1;
    }
    // Packs three fields into one byte: c in the low four bits, b in the next two, a in the top
    // two. With a = 1, b = 2, c = 3 the result is 0x63. b must stay below 4 and c below 16 or they
    // spill into the field above, and the cast drops what exceeds a byte.
    const BYTE job = static_cast<BYTE>((((a * 4) | b) * 16) | c);
    return cmd_StartJob(s->stream, job, smoothing, parameter);
}

int dst_EndJob(DRAWSTATE* s) {
    return s ? cmd_EndJob(s->stream) : -1;
}
int dst_StartPage(DRAWSTATE* s, const BYTE* pageSetup, const BYTE* outputDescriptor,
                  const BYTE* pageBlock) {
    return s ? cmd_StartPage(s->stream, pageSetup, outputDescriptor, pageBlock) : -1;
}
int dst_EndPage(DRAWSTATE* s) {
    return s ? cmd_EndPage(s->stream) : -1;
}
int dst_ShowPage(DRAWSTATE* s) {
    return s ? cmd_ShowPage(s->stream) : -1;
}
int dst_SendJobText(DRAWSTATE* s, BOOL header, const void* blob, DWORD length) {
    return s ? cmd_SendJobText(s->stream, blob, length, header) : -1;
}
int dst_DiscardData(DRAWSTATE* s, DWORD length, const void* data) {
    return s ? cmd_Discard(s->stream, length, data) : -1;
}

int gdi_StoreJobId(JOBID* record, DWORD, DWORD jobId) {
    if (!record) {
        return -1;
    }
    // The second argument is ignored, and the session is cleared so that no older value stays
    // beside the new job id.
    record->jobId = jobId;
    record->session = 0;
    return 0;
}
