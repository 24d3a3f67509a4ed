// Record-or-call dispatch and the recorded command format.
#include "graphics/engine/cmd.h"

#include <cstring>

#include "graphics/engine/eng_call.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

// Carries out each drawing command on the engine, records it as bytes in the job stream, or does
// both, as the stream's mode says. CMD_BEGIN makes the engine call first and ends the command with
// -1 if that fails, so a refused command is not recorded. What follows it in a command runs only
// in recording modes and as a rule builds a Record: two letters, then the operands with multi-byte
// numbers in big-endian order. A mode that neither calls nor records returns 0.
bool Calls(const JOBSTREAM* s) {
    return s->mode == OUTMODE_PRINTER || s->mode == OUTMODE_PRINTER_FILE;
}
bool Records(const JOBSTREAM* s) {
    return s->mode == OUTMODE_STORE || s->mode == OUTMODE_FILE || s->mode == OUTMODE_PRINTER_FILE;
}

// One recorded command, gathered in a small buffer and written through the
// stream's buffered write; a failed write fails the command.
class Record {
  public:
    // The two letters that identify the command go into the buffer first; nothing reaches the
    // stream until the buffer fills, Bytes is called or Finish runs.
    Record(JOBSTREAM* s, char first, char second) : s_(s) {
        U8(static_cast<BYTE>(first)).U8(static_cast<BYTE>(second));
    }
    Record& U8(BYTE v) {
        // Room is made before the store, so a value is never split between two writes.
        Reserve(1);
        buffer_[fill_++] = v;
        return *this;
    }
    Record& U16(WORD v) {
        Reserve(2);
        vast::store_be16(buffer_ + fill_, v);
        fill_ += 2;
        return *this;
    }
    Record& U32(DWORD v) {
        Reserve(4);
        vast::store_be32(buffer_ + fill_, v);
        fill_ += 4;
        return *this;
    }
    Record& F32(float v) {
        DWORD bits = 0;
        // The float's bit pattern is copied unchanged and then stored like any 32-bit number.
        std::memcpy(&bits, &v, sizeof bits);
        return U32(bits);
    }
    // A packed colour after its colour-space byte.
    Record& Color(BYTE space, DWORD packed) {
        BYTE bytes[3] = {};
        // The number of colour bytes depends on the space and must not exceed the three held here.
        const int n = eng_ColorBytes(space, packed, bytes);
        U8(space);
        // A space that yields no bytes fails the whole record; Flush then drops whatever is still
        // buffered.
        if (n == 0) {
            ok_ = false;
        }
        for (int i = 0; i < n; ++i) {
            U8(bytes[i]);
        }
        return *this;
    }
    Record& Bytes(const void* bytes, DWORD count) {
        // An empty block is fine even with a null pointer; a null pointer with a count fails the
        // record.
        if (count == 0) {
            return *this;
        }
        if (!bytes) {
            ok_ = false;
            return *this;
        }
        // The buffered operands must reach the stream before the block, which is written directly
        // and not through the buffer.
        Flush();
        if (ok_ && strm_Write(s_, count, bytes) < 0) {
            ok_ = false;
        }
        return *this;
    }
    // Every record has to end here: there is no destructor to write the rest, and the return value
    // is where a failure noted earlier comes out.
    int Finish() {
        Flush();
        return ok_ ? 0 : -1;
    }

  private:
    void Reserve(DWORD n) {
        // With 254 bytes held, a 4-byte value would make 258, so the 256-byte buffer is written
        // out first.
        if (fill_ + n > sizeof buffer_) {
            Flush();
        }
    }
    void Flush() {
        if (fill_ && ok_ && strm_Write(s_, fill_, buffer_) < 0) {
            ok_ = false;
        }
        // Emptied even after a failure, so later appends still have room; ok_ stays false and
        // keeps them from being written.
        fill_ = 0;
    }
    JOBSTREAM* s_;
    BYTE buffer_[256];
    DWORD fill_ = 0;
    bool ok_ = true;
};

// The engine call of modes 1 and 4; false ends the operation.
template <typename Call> bool CallEngine(JOBSTREAM* s, Call call) {
    // A mode without engine calls counts as success, so that recording can go on.
    return !Calls(s) || call() == 0;
}

// Returns from the enclosing function, so argument checks must stand before it and recording after
// it. The call is wrapped in a lambda and its arguments are evaluated only when the mode calls the
// engine. The null test comes first because the mode is read from the stream.
#define CMD_BEGIN(s, call)                                                                       \
    if (!(s)) {                                                                                  \
        return -1;                                                                               \
    }                                                                                            \
    if (!CallEngine(s, [&] { return call; })) {                                                  \
        return -1;                                                                               \
    }                                                                                            \
    if (!Records(s)) {                                                                           \
        return 0;                                                                                \
    }

// Keeps the low 16 bits in two's complement: -1 becomes 0xFFFF, while 70000 would become 4464.
WORD Low16(LONG v) {
    return static_cast<WORD>(v & 0xFFFF);
}

} // namespace

// The engine receives the full LONG values, but the record holds 16 bits of each, so coordinates
// must fit 16 bits to be recorded unchanged.
int cmd_SetRectangleClip(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1) {
    CMD_BEGIN(s, eng_SetRectangleClip(s, x0, y0, x1, y1));
    return Record(s, 'A', 'B').U16(Low16(x0)).U16(Low16(y0)).U16(Low16(x1)).U16(Low16(y1)).Finish();
}

// Makes the same engine call as the integer form; only the recorded operands differ, being floats
// under a lower-case letter.
int cmd_SetRectangleClipReal(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1) {
    CMD_BEGIN(s, eng_SetRectangleClip(s, x0, y0, x1, y1));
    return Record(s, 'A', 'b')
        .F32(static_cast<float>(x0))
        .F32(static_cast<float>(y0))
        .F32(static_cast<float>(x1))
        .F32(static_cast<float>(y1))
        .Finish();
}

int cmd_ClipPath(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_ClipPath(s));
    return Record(s, 'A', 'C').Finish();
}

int cmd_SetLineWidth(JOBSTREAM* s, LONG width) {
    CMD_BEGIN(s, eng_SetLineWidthInt(s, width));
    return Record(s, 'A', 'D').U16(Low16(width)).Finish();
}

int cmd_SetLineWidthReal(JOBSTREAM* s, float width) {
    CMD_BEGIN(s, eng_SetLineWidth(s, width));
    return Record(s, 'A', 'd').F32(width).Finish();
}

int cmd_SetLineCap(JOBSTREAM* s, BYTE cap) {
    CMD_BEGIN(s, eng_SetLineCap(s, cap));
    return Record(s, 'A', 'E').U8(cap).Finish();
}

int cmd_SetLineJoin(JOBSTREAM* s, BYTE join) {
    CMD_BEGIN(s, eng_SetLineJoin(s, join));
    return Record(s, 'A', 'F').U8(join).Finish();
}

int cmd_SetMiterLimit(JOBSTREAM* s, LONG limit) {
    CMD_BEGIN(s, eng_SetMiterLimitInt(s, limit));
    // The limit is recorded as one byte, so it must lie between 0 and 255 to be kept as given.
    return Record(s, 'A', 'G').U8(static_cast<BYTE>(limit)).Finish();
}

int cmd_SetMiterLimitReal(JOBSTREAM* s, float limit) {
    CMD_BEGIN(s, eng_SetMiterLimit(s, limit));
    return Record(s, 'A', 'g').F32(limit).Finish();
}

int cmd_SetLineType(JOBSTREAM* s, BYTE style) {
    // Only the style is passed on; the unit and dash list are empty here.
    CMD_BEGIN(s, eng_SetLineType(s, style, 0.0f, 0, nullptr));
    return Record(s, 'A', 'H').U8(style).Finish();
}

int cmd_SetLineTypeDash(JOBSTREAM* s, SHORT unit, DWORD count, const SHORT* dashes) {
    // Checked before the engine call, so a bad list neither changes the engine nor reaches the
    // stream.
    if (count > CMD_MAX_DASHES || (count && !dashes)) {
        return -1;
    }
    CMD_BEGIN(s, eng_SetLineTypeInt(s, 6, unit, count, dashes));
    Record r(s, 'A', 'H');
    // Style 6 is the one that carries a dash list, under the same letters as the plain styles. Two
    // dashes make 10 bytes: letters 2, style 1, unit 2, count 1, dashes 4.
    r.U8(6).U16(static_cast<WORD>(unit)).U8(static_cast<BYTE>(count));
    for (DWORD i = 0; i < count; ++i) {
        r.U16(static_cast<WORD>(dashes[i]));
    }
    return r.Finish();
}

int cmd_SetLineTypeDashReal(JOBSTREAM* s, float unit, DWORD count, const float* dashes) {
    if (count > CMD_MAX_DASHES || (count && !dashes)) {
        return -1;
    }
    CMD_BEGIN(s, eng_SetLineType(s, 6, unit, count, dashes));
    Record r(s, 'A', 'h');
    // The count stays one byte while the unit and dashes are floats, so two dashes make 16 bytes.
    r.U8(6).F32(unit).U8(static_cast<BYTE>(count));
    for (DWORD i = 0; i < count; ++i) {
        r.F32(dashes[i]);
    }
    return r.Finish();
}

int cmd_AdjustStroke(JOBSTREAM* s, BYTE on) {
    CMD_BEGIN(s, eng_AdjustStroke(s, on));
    return Record(s, 'A', 'I').U8(on).Finish();
}

int cmd_SetFillMode(JOBSTREAM* s, BYTE mode) {
    CMD_BEGIN(s, eng_SetFillMode(s, mode));
    return Record(s, 'A', 'J').U8(mode).Finish();
}

int cmd_SetDrawMode(JOBSTREAM* s, BYTE mode) {
    CMD_BEGIN(s, eng_SetDrawMode(s, mode));
    return Record(s, 'A', 'K').U8(mode).Finish();
}

int cmd_SetRopMode(JOBSTREAM* s, BYTE mode, DWORD code) {
    CMD_BEGIN(s, eng_SetRopMode(s, mode, code));
    return Record(s, 'A', 'L').U8(mode).U32(code).Finish();
}

int cmd_SetSolidColor(JOBSTREAM* s, BYTE target, BYTE space, DWORD packed) {
    CMD_BEGIN(s, eng_SetSolidColor(s, target, space, packed));
    // The colour is checked only while recording, so in a mode that does both the engine has
    // already taken it when the record fails.
    return Record(s, 'A', 'M').U8(target).Color(space, packed).Finish();
}

int cmd_SetHatchPattern(JOBSTREAM* s, BOOL real, LONG x, LONG y, BYTE method, BYTE space,
                        DWORD packed, BYTE hatch) {
    // The engine context is dereferenced before CMD_BEGIN makes its own null test, so both
    // pointers are checked here, also in modes that only record.
    if (!s || !s->engine) {
        return -1;
    }
    // A reference, not a copy: the background colour and transparency are recorded as they stand
    // after the engine call.
    const ENGINECTX& ctx = *s->engine;
    CMD_BEGIN(s, eng_SetHatchPattern(s, x, y, method, space, ctx.patternBackSpace, hatch, packed,
                                     ctx.patternBackColor, ctx.patternTransparency));
    Record r(s, 'A', real ? 'n' : 'N');
    if (real) {
        r.F32(static_cast<float>(x)).F32(static_cast<float>(y));
    } else {
        r.U16(Low16(x)).U16(Low16(y));
    }
    r.U8(method).Color(space, packed).U8(hatch).U8(ctx.patternTransparency);
    // The background is not an argument; it comes from the context and is written out so that the
    // record is complete in itself.
    r.Color(ctx.patternBackSpace, ctx.patternBackColor);
    return r.Finish();
}

int cmd_SetMaskPattern(JOBSTREAM* s, BOOL real, LONG x, LONG y, BYTE method, BYTE space,
                       DWORD packed, WORD width, WORD height, const BYTE* bits) {
    if (!s || !s->engine) {
        return -1;
    }
    const ENGINECTX& ctx = *s->engine;
    CMD_BEGIN(s, eng_SetMaskPattern(s, x, y, method, space, 1, packed, width, height, bits));
    Record r(s, 'A', real ? 'o' : 'O');
    if (real) {
        r.F32(static_cast<float>(x)).F32(static_cast<float>(y));
    } else {
        r.U16(Low16(x)).U16(Low16(y));
    }
    // The constant 1 repeats the value handed to the engine call above.
    r.U8(method).Color(space, packed).U8(1).U16(width).U16(height);
    // Rows are padded to whole bytes: width 10 and height 4 take 2 bytes a row, 8 in all, and bits
    // must hold that many.
    r.Bytes(bits, static_cast<DWORD>((width + 7u) / 8u) * height);
    r.U8(ctx.patternTransparency).Color(ctx.patternBackSpace, ctx.patternBackColor);
    return r.Finish();
}

int cmd_SetRasterPattern(JOBSTREAM* s, LONG x, LONG y, BYTE method, BYTE space, BYTE depth,
                         WORD width, WORD height, BYTE order, DWORD size, const BYTE* pattern) {
    CMD_BEGIN(s, eng_SetRasterPattern(s, x, y, method, space, depth, width, height, order, size,
                                      pattern));
    Record r(s, 'A', 'P');
    r.U16(Low16(x)).U16(Low16(y)).U8(method).U8(space).U8(depth).U16(width).U16(height);
    // The size precedes the data and gives its length; a null pattern with a size other than 0
    // fails the record.
    r.U8(order).U32(size).Bytes(pattern, size);
    return r.Finish();
}

int cmd_InitClip(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_InitClip(s));
    return Record(s, 'A', 'R').Finish();
}

int cmd_SetAxis(JOBSTREAM* s, const float axis[6]) {
    CMD_BEGIN(s, eng_SetAxis(s, axis));
    Record r(s, 'A', 'a');
    // The array must hold six floats, which make a record of 26 bytes with the letters.
    for (int i = 0; i < 6; ++i) {
        r.F32(axis[i]);
    }
    return r.Finish();
}

int cmd_InitPath(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_InitPath(s));
    return Record(s, 'B', 'A').Finish();
}

int cmd_MovePoint(JOBSTREAM* s, SHORT x, SHORT y) {
    CMD_BEGIN(s, eng_MovePoint(s, x, y));
    // The casts keep the sign bits, so -1 is recorded as 0xFFFF.
    return Record(s, 'B', 'B').U16(static_cast<WORD>(x)).U16(static_cast<WORD>(y)).Finish();
}

int cmd_MovePointReal(JOBSTREAM* s, float x, float y) {
    CMD_BEGIN(s, eng_MovePoint(s, x, y));
    return Record(s, 'B', 'b').F32(x).F32(y).Finish();
}

int cmd_ClosePath(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_ClosePath(s));
    return Record(s, 'B', 'C').Finish();
}

int cmd_DrawPath(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_DrawPath(s));
    return Record(s, 'B', 'D').Finish();
}

int cmd_AddLinePath(JOBSTREAM* s, DWORD count, const SHORT* points) {
    if (count > CMD_MAX_LINE_POINTS || (count && !points)) {
        return -1;
    }
    CMD_BEGIN(s, eng_AddLinePathInt(s, count, points));
    Record r(s, 'B', 'P');
    r.U16(static_cast<WORD>(count));
    // A point is an x and a y, so count points are count * 2 values: 3 points give 6 words and a
    // record of 16 bytes with letters and count.
    for (DWORD i = 0; i < count * 2; ++i) {
        r.U16(static_cast<WORD>(points[i]));
    }
    return r.Finish();
}

int cmd_AddLinePathReal(JOBSTREAM* s, DWORD count, const float* points) {
    if (count > CMD_MAX_LINE_POINTS || (count && !points)) {
        return -1;
    }
    CMD_BEGIN(s, eng_AddLinePath(s, count, points));
    Record r(s, 'B', 'p');
    r.U16(static_cast<WORD>(count));
    // The count is that of points here too, each one adding two floats.
    for (DWORD i = 0; i < count * 2; ++i) {
        r.F32(points[i]);
    }
    return r.Finish();
}

int cmd_AddBezierPathFix(JOBSTREAM* s, DWORD count, const LONG* points) {
    if (count > CMD_MAX_LINE_POINTS || (count && !points)) {
        return -1;
    }
    CMD_BEGIN(s, eng_AddBezierPathFix(s, count, points));
    Record r(s, 'B', 'u');
    r.U16(static_cast<WORD>(count));
    // Here count is the number of curve segments, each with three points or six values.
    for (DWORD i = 0; i < count * 6; ++i) {
        // The input has four fraction bits and is recorded as a float: 24 becomes 1.5. The engine
        // is given the fixed-point values as they are.
        r.F32(static_cast<float>(points[i]) / 16.0f);
    }
    return r.Finish();
}

// The engine draws from floats, while the record keeps the low 16 bits of each coordinate.
int cmd_DrawRectangle(JOBSTREAM* s, LONG x0, LONG y0, LONG x1, LONG y1) {
    CMD_BEGIN(s, eng_DrawRectangle(s, static_cast<float>(x0), static_cast<float>(y0),
                                   static_cast<float>(x1), static_cast<float>(y1)));
    return Record(s, 'C', 'G').U16(Low16(x0)).U16(Low16(y0)).U16(Low16(x1)).U16(Low16(y1)).Finish();
}

int cmd_DrawRectangleReal(JOBSTREAM* s, float x0, float y0, float x1, float y1) {
    CMD_BEGIN(s, eng_DrawRectangle(s, x0, y0, x1, y1));
    return Record(s, 'C', 'g').F32(x0).F32(y0).F32(x1).F32(y1).Finish();
}

int cmd_DrawEllipseArc(JOBSTREAM* s, const float v[6]) {
    CMD_BEGIN(s, eng_DrawEllipseArc(s, v));
    Record r(s, 'C', 'c');
    for (int i = 0; i < 6; ++i) {
        r.F32(v[i]);
    }
    return r.Finish();
}

int cmd_DrawImageMask(JOBSTREAM* s, const ENGMASKHEADER* m) {
    if (!m) {
        return -1;
    }
    CMD_BEGIN(s, eng_DrawImageMask(s, m));
    Record r(s, 'C', 'p');
    // Any value other than zero is recorded as 1.
    r.F32(m->x).F32(m->y).U16(m->width).U16(m->height).U8(m->polarity ? 1 : 0);
    // Only the size of the mask data is recorded here, not the data.
    r.F32(m->a).F32(m->b).F32(m->c).F32(m->d).F32(m->tx).F32(m->ty).U32(m->size);
    return r.Finish();
}

int cmd_DrawImage(JOBSTREAM* s, const ENGIMAGEHEADER* i) {
    if (!i) {
        return -1;
    }
    CMD_BEGIN(s, eng_DrawImage(s, i));
    Record r(s, 'C', 'q');
    r.F32(i->x).F32(i->y).F32(i->a).F32(i->b).F32(i->c).F32(i->d).F32(i->tx).F32(i->ty);
    r.U16(i->width).U16(i->height);
    // 2 means a mask is present and 1 that there is none; the polarity and mask size follow only
    // after a 2, so the record's length depends on this byte.
    r.U8(i->mask ? 2 : 1);
    if (i->mask) {
        r.U8(i->polarity ? 1 : 0).U32(i->maskSize);
    }
    r.U8(i->image ? 2 : 1);
    if (i->image) {
        r.U8(static_cast<BYTE>(i->colorSpace));
        // Colour spaces 8 to 11 carry a palette, and only they add the depth, entry count, palette
        // size and palette bytes.
        if (i->colorSpace >= 8 && i->colorSpace <= 11) {
            r.U8(static_cast<BYTE>(i->colorDepth)).U16(i->paletteEntries).U16(i->paletteSize);
            r.Bytes(i->palette, i->paletteSize);
        }
        r.U8(static_cast<BYTE>(i->order)).U8(static_cast<BYTE>(i->dataDepth));
        // As with the mask, the image is announced by its size and its bytes are not part of this
        // record.
        r.U8(static_cast<BYTE>(i->compression)).U32(i->imageSize);
    }
    return r.Finish();
}

int cmd_SendImageData(JOBSTREAM* s, const void* bytes, DWORD length) {
    CMD_BEGIN(s, eng_SendImageData(s, bytes, length));
    // Nothing to record, yet the engine has already been called, so an empty block still reaches
    // it where the mode calls it.
    if (length == 0) {
        return 0;
    }
    // The bytes go out raw, without letters or a length of their own.
    return strm_Write(s, length, bytes) < 0 ? -1 : 0;
}

int cmd_DrawDataFont(JOBSTREAM* s, float x, float y, DWORD code, const BYTE* glyph) {
    // Bytes 4 to 7 of the glyph hold its total length in little-endian order, the 8 leading bytes
    // included; a smaller value is refused. The glyph must be readable for that whole length, as
    // it is recorded entire.
    if (!glyph || vast::load_le32(glyph + 4) < 8) {
        return -1;
    }
    CMD_BEGIN(s, eng_DrawDataFont(s, x, y, code, glyph));
    return Record(s, 'D', 'E').F32(x).F32(y).U32(code).Bytes(glyph, vast::load_le32(glyph + 4)).Finish();
}

int cmd_StartJob(JOBSTREAM* s, BYTE jobByte, WORD smoothing, WORD parameter) {
    // The engine gets only the top two bits of the byte, 0x80 giving 2, while the record keeps all
    // eight.
    CMD_BEGIN(s, eng_StartJob(s, static_cast<BYTE>(jobByte >> 6), smoothing, parameter));
    return Record(s, 'E', 'A').U8(jobByte).U16(smoothing).U16(parameter).Finish();
}

int cmd_EndJob(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_EndJob(s));
    return Record(s, 'E', 'B').Finish();
}

int cmd_EndPage(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_EndPage(s));
    return Record(s, 'E', 'D').Finish();
}

int cmd_StartPage(JOBSTREAM* s, const BYTE* pageSetup, const BYTE* outputDescriptor,
                  const BYTE* pageBlock) {
    // All three blocks are required in every mode, since pageBlock is copied before the mode is
    // looked at.
    if (!pageSetup || !outputDescriptor || !pageBlock) {
        return -1;
    }
    // The page's own colour word is recorded, whatever the engine makes of
    // the block it was given.
    BYTE block[KR_PAGEBLOCK_SIZE];
    std::memcpy(block, pageBlock, sizeof block);
    CMD_BEGIN(s, eng_StartPage(s, pageSetup, outputDescriptor, pageBlock));
    // The three blocks have fixed sizes and are written without lengths, so their order and sizes
    // are part of the format.
    return Record(s, 'E', 'c')
        .Bytes(pageSetup, KR_PAGESETUP_SIZE)
        .Bytes(outputDescriptor, KR_OUTPUTDESCRIPTOR_SIZE)
        .Bytes(block, KR_PAGEBLOCK_SIZE)
        .Finish();
}

int cmd_SetPatternResolution(JOBSTREAM* s, BYTE kind, WORD resolution) {
    CMD_BEGIN(s, eng_SetPatternResolution(s, resolution));
    // The kind exists only in the record; the engine call takes the resolution alone.
    return Record(s, 'F', 'A').U8(kind).U16(resolution).Finish();
}

int cmd_ShowPage(JOBSTREAM* s) {
    CMD_BEGIN(s, eng_ShowPage(s));
    return Record(s, 'F', 'B').Finish();
}

int cmd_SetGraphicsMode(JOBSTREAM* s, BYTE fill, BYTE line) {
    CMD_BEGIN(s, eng_SetGraphicsMode(s, fill, line));
    // Packs both switches into one byte, 4 for fill and 1 for line, so both together give 5.
    return Record(s, 'F', 'F').U8(static_cast<BYTE>((fill ? 4 : 0) | (line ? 1 : 0))).Finish();
}

int cmd_SendJobText(JOBSTREAM* s, const void* blob, DWORD totalLength, BOOL header) {
    // The total includes an 8-byte head, so anything shorter is refused.
    if (!blob || totalLength < 8) {
        return -1;
    }
    CMD_BEGIN(s, eng_SendJobText(s, blob, header));
    // The engine gets the blob whole, but the stream gets only what follows the head: a total of
    // 20 writes 12 bytes. The header flag is not recorded.
    const DWORD payload = totalLength - 8;
    if (payload == 0) {
        return 0;
    }
    return strm_Write(s, payload, static_cast<const BYTE*>(blob) + 8) < 0 ? -1 : 0;
}

// Does nothing and reports success whatever it is given, a null stream included, unlike the other
// commands here.
int cmd_Discard(JOBSTREAM*, DWORD, const void*) {
    return 0;
}
