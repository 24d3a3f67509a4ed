// The engine call layer: argument conversion, temporary arrays and the
// deferred image and image-mask calls.
#include "graphics/engine/eng_call.h"

#include <cstring>

#include "graphics/engine/eng_internal.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

// The bound table and handle of a stream, or null when the engine is not
// bound and initialised.
const KRFUNCS* Bound(JOBSTREAM* s, KRHANDLE* handle) {
    // Calls that go through here fail with -1 before eng_Setup, after eng_Shutdown, and between
    // the Finalize and the new Initialize of a reopen.
    if (!s || !s->engine || !s->engine->functions || !s->engine->handle) {
        return nullptr;
    }
    *handle = s->engine->handle;
    return s->engine->functions;
}

// Expands to return statements, so it ends the function that uses it and nothing after it runs.
// The arguments are evaluated only when the engine is bound. The ## lets calls with no further
// arguments compile by dropping the comma.
#define ENG_CALL(s, name, ...)                                                                   \
    do {                                                                                         \
        KRHANDLE h_ = nullptr;                                                                   \
        const KRFUNCS* f_ = Bound(s, &h_);                                                       \
        return f_ ? f_->name(h_, ##__VA_ARGS__) : -1;                                            \
    } while (0)

// A temporary float array; null for 0 elements or a failed allocation.
float* Floats(JOBSTREAM* s, DWORD count) {
    // The limit keeps the byte count within 32 bits: 0x3FFFFFFF elements of 4 bytes make
    // 0xFFFFFFFC, and one more would wrap to zero.
    if (count == 0 || count > 0x3FFFFFFFu) {
        return nullptr;
    }
    return static_cast<float*>(CD_MALLOC(s, count * static_cast<DWORD>(sizeof(float))));
}

} // namespace

// Undoes the packing used by the drawing state and returns the number of bytes written: 0x010203
// in RGB gives 1, 2, 3 and a result of 3. Grey takes the low byte, so 0x808080 gives 0x80 and a
// result of 1. Zero means an unknown space, which callers treat as an error.
int eng_ColorBytes(BYTE space, DWORD packed, BYTE bytes[3]) {
    if (space == ENG_SPACE_RGB) {
        bytes[0] = static_cast<BYTE>(packed >> 16);
        bytes[1] = static_cast<BYTE>(packed >> 8);
        bytes[2] = static_cast<BYTE>(packed);
        return 3;
    }
    if (space == ENG_SPACE_GREY) {
        bytes[0] = static_cast<BYTE>(packed);
        return 1;
    }
    return 0;
}

int eng_SetAxis(JOBSTREAM* s, const float a[6]) {
    ENG_CALL(s, SetAxis, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int eng_SetRectangleClip(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1) {
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    if (!f) {
        return -1;
    }
    // Each corner goes to the engine as its own array of two 32-bit integers, 8 bytes in all: the
    // first holds x0 and y0, the second x1 and y1.
    auto* p1 = static_cast<int32_t*>(CD_MALLOC(s, 8));
    auto* p2 = static_cast<int32_t*>(CD_MALLOC(s, 8));
    int result = -1;
    if (p1 && p2) {
        p1[0] = x0;
        p1[1] = y0;
        p2[0] = x1;
        p2[1] = y1;
        result = f->SetRectangleClip(h, 1, p1, p2);
    }
    // Both are freed on every path from here, including the one where just one allocation worked,
    // because CD_FREE ignores null.
    CD_FREE(s, p1);
    CD_FREE(s, p2);
    return result;
}

int eng_ClipPath(JOBSTREAM* s) {
    ENG_CALL(s, ClipPath, 2);
}
int eng_InitClip(JOBSTREAM* s) {
    ENG_CALL(s, InitClip);
}
int eng_SetLineWidth(JOBSTREAM* s, float width) {
    ENG_CALL(s, SetLineWidth, width);
}
int eng_SetLineWidthInt(JOBSTREAM* s, LONG width) {
    ENG_CALL(s, SetLineWidth, static_cast<float>(width));
}
int eng_SetLineCap(JOBSTREAM* s, BYTE cap) {
    ENG_CALL(s, SetLineCap, cap);
}
int eng_SetLineJoin(JOBSTREAM* s, BYTE join) {
    ENG_CALL(s, SetLineJoin, join);
}
int eng_SetMiterLimit(JOBSTREAM* s, float limit) {
    ENG_CALL(s, SetMiterLimit, limit);
}
int eng_SetMiterLimitInt(JOBSTREAM* s, LONG limit) {
    ENG_CALL(s, SetMiterLimit, static_cast<float>(limit));
}

int eng_SetLineType(JOBSTREAM* s, BYTE style, float unit, DWORD count, const float* dashes) {
    // With a count of zero the engine gets a null array, whatever pointer the caller passed.
    ENG_CALL(s, SetLineType, style, unit, static_cast<int32_t>(count), count ? dashes : nullptr);
}

int eng_SetLineTypeInt(JOBSTREAM* s, BYTE style, SHORT unit, DWORD count, const SHORT* dashes) {
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    if (!f) {
        return -1;
    }
    float* values = nullptr;
    if (count) {
        // The engine entry takes floats, so the shorts are widened into a temporary array. A null
        // result from Floats is an error here because count is known not to be zero.
        if (!dashes || !(values = Floats(s, count))) {
            return -1;
        }
        for (DWORD i = 0; i < count; ++i) {
            values[i] = static_cast<float>(dashes[i]);
        }
    }
    const int result =
        f->SetLineType(h, style, static_cast<float>(unit), static_cast<int32_t>(count), values);
    // The array lives just for the duration of the call. For a count of zero it is null and this
    // does nothing.
    CD_FREE(s, values);
    return result;
}

int eng_AdjustStroke(JOBSTREAM* s, BYTE on) {
    ENG_CALL(s, AdjustStroke, on);
}
int eng_SetFillMode(JOBSTREAM* s, BYTE mode) {
    ENG_CALL(s, SetFillMode, mode);
}
int eng_SetDrawMode(JOBSTREAM* s, BYTE mode) {
    ENG_CALL(s, SetDrawMode, mode);
}
int eng_SetRopMode(JOBSTREAM* s, BYTE mode, DWORD code) {
    ENG_CALL(s, SetRopMode, mode, static_cast<int32_t>(code));
}

int eng_SetSolidColor(JOBSTREAM* s, BYTE target, BYTE space, DWORD packed) {
    BYTE bytes[3] = {};
    // The space is checked before the engine is called, so an unknown one fails without changing
    // the current colour.
    if (!eng_ColorBytes(space, packed, bytes)) {
        return -1;
    }
    ENG_CALL(s, SetSolidColor, target, space, bytes);
}

int eng_SetHatchPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE foreSpace,
                        BYTE backSpace, BYTE hatch, DWORD fore, DWORD back, BYTE transparency) {
    BYTE f[3] = {}, b[3] = {};
    // Both colours must convert, even when the background is to be transparent.
    if (!eng_ColorBytes(foreSpace, fore, f) || !eng_ColorBytes(backSpace, back, b)) {
        return -1;
    }
    const int32_t start[2] = {x, y};
    // One byte carries two engine arguments: the high four bits go before the colours and the low
    // four bits last. A hatch of 0x53 is passed as 5 and 3.
    ENG_CALL(s, SetHatchPattern, start, method, foreSpace, backSpace, hatch >> 4, f, b,
             transparency, hatch & 0x0F);
}

int eng_SetMaskPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE foreSpace, BYTE polarity,
                       DWORD fore, WORD width, WORD height, const BYTE* bits) {
    if (!s || !s->engine) {
        return -1;
    }
    // The background colour, its space and the transparency are not arguments; they are whatever
    // cmd_SetPatternBackground last stored in the context. A hatch, by contrast, receives its own
    // background from the caller.
    const ENGINECTX* ctx = s->engine;
    BYTE f[3] = {}, b[3] = {};
    if (!eng_ColorBytes(foreSpace, fore, f) ||
        !eng_ColorBytes(ctx->patternBackSpace, ctx->patternBackColor, b)) {
        return -1;
    }
    const int32_t start[2] = {x, y};
    ENG_CALL(s, SetMaskPattern, start, method, foreSpace, ctx->patternBackSpace, polarity, f, b,
             ctx->patternTransparency, width, height, bits);
}

int eng_SetRasterPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE space, BYTE depth,
                         WORD width, WORD height, BYTE order, DWORD size, const BYTE* pattern) {
    const int32_t start[2] = {x, y};
    ENG_CALL(s, SetRasterPattern, start, method, space, depth, width, height, order,
             static_cast<int32_t>(size), pattern);
}

int eng_SetGraphicsMode(JOBSTREAM* s, BYTE fill, BYTE line) {
    ENG_CALL(s, SetGraphicsMode, fill, line);
}
int eng_InitPath(JOBSTREAM* s) {
    ENG_CALL(s, InitPath);
}
int eng_ClosePath(JOBSTREAM* s) {
    ENG_CALL(s, ClosePath);
}
int eng_DrawPath(JOBSTREAM* s) {
    ENG_CALL(s, DrawPath);
}
int eng_MovePoint(JOBSTREAM* s, float x, float y) {
    ENG_CALL(s, MovePoint, x, y);
}
int eng_AddLinePath(JOBSTREAM* s, DWORD count, const float* points) {
    ENG_CALL(s, AddLinePath, static_cast<int32_t>(count), count ? points : nullptr);
}

int eng_AddLinePathInt(JOBSTREAM* s, DWORD count, const SHORT* points) {
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    // The limit keeps count * 2 within what Floats accepts: 0x1FFFFFFF points are 0x3FFFFFFE
    // coordinates.
    if (!f || count > 0x1FFFFFFFu) {
        return -1;
    }
    float* values = nullptr;
    if (count) {
        if (!points || !(values = Floats(s, count * 2))) {
            return -1;
        }
        for (DWORD i = 0; i < count * 2; ++i) {
            values[i] = static_cast<float>(points[i]);
        }
    }
    const int result = f->AddLinePath(h, static_cast<int32_t>(count), values);
    CD_FREE(s, values);
    return result;
}

int eng_AddRectanglePath(JOBSTREAM* s, float x, float y) {
    ENG_CALL(s, AddRectanglePath, x, y);
}
int eng_AddEllipseArcPath(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, AddEllipseArcPath, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_AddEllipseChordPath(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, AddEllipseChordPath, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_AddEllipsePiePath(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, AddEllipsePiePath, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_AddRoundRectanglePath(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, AddRoundRectanglePath, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_AddBezierPath(JOBSTREAM* s, DWORD count, const float* points) {
    ENG_CALL(s, AddBezierPath, static_cast<int32_t>(count), count ? points : nullptr);
}

int eng_AddBezierPathFix(JOBSTREAM* s, DWORD count, const LONG* points) {
    // An empty list succeeds at once, even if no engine is bound.
    if (count == 0) {
        return 0;
    }
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    // The limit stops count * 6 from wrapping: 0x05555555 curves give 0x1FFFFFFE coordinates,
    // which Floats also accepts.
    if (!f || !points || count > 0x05555555u) {
        return -1;
    }
    const DWORD n = count * 6; // three points of two coordinates per curve
    float* values = Floats(s, n);
    if (!values) {
        return -1;
    }
    for (DWORD i = 0; i < n; ++i) {
        // Input is in sixteenths of a pixel, so 88 becomes 5.5. The other path functions in this
        // layer pass their coordinates on unscaled.
        values[i] = static_cast<float>(points[i]) / 16.0f;
    }
    const int result = f->AddBezierPath(h, static_cast<int32_t>(count), values);
    CD_FREE(s, values);
    return result;
}

int eng_DrawLine(JOBSTREAM* s, DWORD count, const int16_t* points) {
    ENG_CALL(s, DrawLine, static_cast<int32_t>(count), points);
}
int eng_DrawRectangle(JOBSTREAM* s, float x0, float y0, float x1, float y1) {
    ENG_CALL(s, DrawRectangle, x0, y0, x1, y1, 1);
}
int eng_DrawCircleArc(JOBSTREAM* s, const float v[5]) {
    ENG_CALL(s, DrawCircleArc, v[0], v[1], v[2], v[3], v[4]);
}
int eng_DrawCirclePie(JOBSTREAM* s, const float v[5]) {
    ENG_CALL(s, DrawCirclePie, v[0], v[1], v[2], v[3], v[4]);
}
int eng_DrawEllipseArc(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, DrawEllipseArc, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_DrawEllipseChord(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, DrawEllipseChord, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_DrawEllipsePie(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, DrawEllipsePie, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_DrawRoundRectangle(JOBSTREAM* s, const float v[6]) {
    ENG_CALL(s, DrawRoundRectangle, v[0], v[1], v[2], v[3], v[4], v[5]);
}
int eng_DrawBezier(JOBSTREAM* s, DWORD count, float x, float y, const float* points) {
    ENG_CALL(s, DrawBezier, static_cast<int32_t>(count), x, y, points);
}

// --- Deferred images

namespace {

// A null data pointer also sends a size of zero, whatever the header says, so the engine is not
// told of bytes it was not given.
int CallMask(JOBSTREAM* s, const ENGMASKHEADER& m, const void* data) {
    ENG_CALL(s, DrawImageMask, m.x, m.y, m.a, m.b, m.c, m.d, m.tx, m.ty, m.width, m.height,
             static_cast<int32_t>(m.polarity), data ? m.size : 0, data);
}

// Mask and image have separate sizes and pointers although they arrive as one run of bytes;
// eng_SendImageData does the splitting.
int CallImage(JOBSTREAM* s, const ENGIMAGEHEADER& i, const void* mask, const void* image) {
    ENG_CALL(s, DrawImage, i.x, i.y, i.a, i.b, i.c, i.d, i.tx, i.ty, i.width, i.height,
             static_cast<int32_t>(i.mask), static_cast<int32_t>(i.polarity), i.maskSize,
             static_cast<int32_t>(i.image), static_cast<int32_t>(i.colorSpace),
             static_cast<int32_t>(i.colorDepth), i.paletteEntries, i.paletteSize, i.palette,
             static_cast<int32_t>(i.order), static_cast<int32_t>(i.dataDepth),
             static_cast<int32_t>(i.compression), i.imageSize, mask, image, nullptr);
}

// The palette is a separate allocation owned by the record, so it must be freed first, while the
// record can still be read.
void FreeImageRecord(JOBSTREAM* s, ENGIMAGEHEADER* record) {
    if (record) {
        CD_FREE(s, record->palette);
        CD_FREE(s, record);
    }
}

} // namespace

// Clears all the pending fields together, so that the kind, the record and the byte counts always
// agree. It is harmless when nothing is pending, as both pointers are then null. The block for
// gathered data is released here too.
void eng_DropPending(JOBSTREAM* s) {
    if (!s || !s->engine) {
        return;
    }
    ENGINECTX* ctx = s->engine;
    // The kind tells what pendingRecord points to. An image record needs its palette freed as
    // well; a mask record is a single block.
    if (ctx->pendingKind == ENG_PENDING_IMAGE) {
        FreeImageRecord(s, static_cast<ENGIMAGEHEADER*>(ctx->pendingRecord));
    } else {
        CD_FREE(s, ctx->pendingRecord);
    }
    CD_FREE(s, ctx->pendingData);
    ctx->pendingRecord = nullptr;
    ctx->pendingData = nullptr;
    ctx->pendingKind = ENG_PENDING_NONE;
    ctx->pendingExpected = 0;
    ctx->pendingReceived = 0;
}

int eng_DrawImageMask(JOBSTREAM* s, const ENGMASKHEADER* header) {
    if (!s || !s->engine || !header) {
        return -1;
    }
    eng_DropPending(s); // a header whose data never came is given up
    auto* record = static_cast<ENGMASKHEADER*>(CD_MALLOC(s, sizeof(ENGMASKHEADER)));
    if (!record) {
        return -1;
    }
    *record = *header;
    // Any nonzero polarity is reduced to 1 before it is stored.
    record->polarity = header->polarity ? 1 : 0;
    // With no data to wait for, the mask is drawn at once. This also means that a pending record
    // always expects at least one byte.
    if (record->size == 0) {
        const int result = CallMask(s, *record, nullptr);
        CD_FREE(s, record);
        return result;
    }
    // From here the context owns the record. The drawing itself happens in eng_SendImageData when
    // the last byte has arrived, so a return of 0 means the header was accepted, not that anything
    // was drawn.
    ENGINECTX* ctx = s->engine;
    ctx->pendingRecord = record;
    ctx->pendingKind = ENG_PENDING_MASK;
    ctx->pendingExpected = record->size;
    ctx->pendingReceived = 0;
    return 0;
}

int eng_DrawImage(JOBSTREAM* s, const ENGIMAGEHEADER* header) {
    if (!s || !s->engine || !header) {
        return -1;
    }
    // An unfinished image or mask is given up before the new header is checked, so it is lost even
    // if this call then fails.
    eng_DropPending(s);
    // Mask and image together must fit the 32-bit sizes the engine takes.
    const unsigned long long expected =
        static_cast<unsigned long long>(header->imageSize) + header->maskSize;
    if (expected > 0xFFFFFFFFull) {
        return -1;
    }
    auto* record = static_cast<ENGIMAGEHEADER*>(CD_MALLOC(s, sizeof(ENGIMAGEHEADER)));
    if (!record) {
        return -1;
    }
    *record = *header;
    // The struct copy brought the caller's palette pointer along. It must be cleared before
    // anything can fail, or FreeImageRecord would free memory that belongs to the caller.
    record->palette = nullptr;
    // The palette is copied because the engine call may come long after this function has
    // returned, when the caller's bytes need no longer exist.
    if (header->paletteSize) {
        record->palette = static_cast<BYTE*>(CD_MALLOC(s, header->paletteSize));
        if (!record->palette || !header->palette) {
            FreeImageRecord(s, record);
            return -1;
        }
        std::memcpy(record->palette, header->palette, header->paletteSize);
    }
    if (expected == 0) {
        const int result = CallImage(s, *record, nullptr, nullptr);
        FreeImageRecord(s, record);
        return result;
    }
    ENGINECTX* ctx = s->engine;
    ctx->pendingRecord = record;
    ctx->pendingKind = ENG_PENDING_IMAGE;
    // The total is the sum of both parts: a mask of 20 bytes and an image of 80 wait for 100. The
    // cast is exact because of the range check above.
    ctx->pendingExpected = static_cast<DWORD>(expected);
    ctx->pendingReceived = 0;
    return 0;
}

int eng_SendImageData(JOBSTREAM* s, const void* bytes, DWORD length) {
    if (!s || !s->engine || s->engine->pendingKind == ENG_PENDING_NONE) {
        return -1;
    }
    ENGINECTX* ctx = s->engine;
    // The received count never exceeds the expected one, so the subtraction cannot wrap, and
    // testing against the remainder avoids an overflow that a sum could have. Too much data drops
    // the whole image: after 60 of 100 bytes, a piece of 41 ends it.
    if (length > ctx->pendingExpected - ctx->pendingReceived || (length && !bytes)) {
        eng_DropPending(s);
        return -1;
    }
    // Data that comes whole in one piece goes to the engine from the
    // caller's bytes (the engine keeps nothing of them past the call); only
    // data in pieces is gathered, in a block taken with the first piece.
    const BYTE* data = ctx->pendingData;
    if (ctx->pendingReceived == 0 && length == ctx->pendingExpected) {
        data = static_cast<const BYTE*>(bytes);
    } else if (length) {
        // The block is taken once at the full expected size, so later pieces are appended without
        // moving it. Pieces of 60 and 40 go to offsets 0 and 60, and the second one triggers the
        // call.
        if (!ctx->pendingData) {
            ctx->pendingData = static_cast<BYTE*>(CD_MALLOC(s, ctx->pendingExpected));
            if (!ctx->pendingData) {
                eng_DropPending(s);
                return -1;
            }
        }
        data = ctx->pendingData;
        std::memcpy(ctx->pendingData + ctx->pendingReceived, bytes, length);
        ctx->pendingReceived += length;
        if (ctx->pendingReceived < ctx->pendingExpected) {
            return 0;
        }
    } else if (ctx->pendingReceived < ctx->pendingExpected) {
        return 0;
    }
    int result;
    if (ctx->pendingKind == ENG_PENDING_MASK) {
        result = CallMask(s, *static_cast<ENGMASKHEADER*>(ctx->pendingRecord), data);
    } else {
        const auto& i = *static_cast<ENGIMAGEHEADER*>(ctx->pendingRecord);
        // The mask comes first and the image follows directly. With a mask of 20 bytes the image
        // starts at offset 20; a part of size zero is passed as null.
        const BYTE* mask = i.maskSize ? data : nullptr;
        const BYTE* image = i.imageSize ? data + i.maskSize : nullptr;
        result = CallImage(s, i, mask, image);
    }
    // The record and any gathered data are released whatever the engine answered, so a failed draw
    // cannot be retried by sending more data.
    eng_DropPending(s);
    return result;
}

int eng_DrawDataFont(JOBSTREAM* s, float x, float y, DWORD code, const void* glyph) {
    ENG_CALL(s, DrawDataFont, x, y, static_cast<int32_t>(code), glyph);
}

int eng_StartJob(JOBSTREAM* s, BYTE patternMode, WORD smoothing, WORD parameter) {
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    if (!f) {
        return -1;
    }
    const int result = f->StartJob(h, patternMode);
    // The smoothing mode is set only after the job has started; if the start returns anything but
    // 0, that value is returned unchanged.
    return result == 0 ? f->SetRasterSmoothingMode(h, smoothing, parameter) : result;
}

int eng_EndJob(JOBSTREAM* s) {
    ENG_CALL(s, EndJob);
}

int eng_StartPage(JOBSTREAM* s, const BYTE* pageSetup, const BYTE* outputDescriptor,
                  const BYTE* pageBlock) {
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    if (!f) {
        return -1;
    }
    // The engine takes the three blocks in the reverse of this function's order. They share one
    // pointer type, so the compiler would not notice a swap. Only -1 counts as failure here.
    if (f->StartPage(h, pageBlock, outputDescriptor, pageSetup) == -1) {
        return -1;
    }
    // The context's colour block is given to the engine again at each page start, once StartPage
    // has succeeded.
    return f->SetColorParameter(h, s->engine->colorBlock) == -1 ? -1 : 0;
}

int eng_EndPage(JOBSTREAM* s) {
    ENG_CALL(s, EndPage, 0);
}
int eng_ShowPage(JOBSTREAM* s) {
    ENG_CALL(s, ShowPage);
}
int eng_SetPatternResolution(JOBSTREAM* s, WORD resolution) {
    ENG_CALL(s, SetPatternResolution, resolution);
}
int eng_SetColorParameter(JOBSTREAM* s, const BYTE* block) {
    ENG_CALL(s, SetColorParameter, block);
}

int eng_SendJobText(JOBSTREAM* s, const void* blob, BOOL header) {
    KRHANDLE h = nullptr;
    const KRFUNCS* f = Bound(s, &h);
    if (!f) {
        return -1;
    }
    const int result = header ? f->SendJobHeader(h, blob) : f->SendJobTrailer(h, blob);
    // Any result other than -1 is reported as 0, so callers can test for nonzero.
    return result == -1 ? -1 : 0;
}

int eng_SetRasterSmoothingMode(JOBSTREAM* s, WORD mode, WORD parameter) {
    ENG_CALL(s, SetRasterSmoothingMode, mode, parameter);
}

// Nothing is sent to the engine here. The values are kept in the context until eng_SetMaskPattern
// reads them, so this must come before the pattern it is meant for. The space is not checked here;
// an unknown one makes that later call fail.
int cmd_SetPatternBackground(JOBSTREAM* s, BYTE space, BYTE transparent, DWORD packed) {
    if (!s || !s->engine) {
        return -1;
    }
    s->engine->patternBackSpace = space;
    // The engine reads a pattern's transparency as GDI's background modes
    // read: 1 transparent, 2 opaque.
    s->engine->patternTransparency = transparent == 1 ? 1 : 2;
    s->engine->patternBackColor = packed;
    return 0;
}
