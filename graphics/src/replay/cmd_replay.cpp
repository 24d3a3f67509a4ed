// Command replay: the interpreter that plays a stored page's recorded
// commands back to the engine through the call layer.
//
// The page's data comes from the page store in chunks of at most the
// caller's capacity. Operands are read from the chunk; a read that needs
// more than is left moves the store's cursor back over the unread bytes and
// reads a fresh chunk, and bulk data (patterns, images, glyphs) is read
// straight from the store past the chunk. Every size a command announces is
// checked against the page's remaining data before anything is allocated
// or read, so a damaged or partly written command ends the page's replay
// instead of reading past it.
#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/engine/cmd.h"
#include "graphics/engine/eng_call.h"
#include "graphics/engine/eng_internal.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"
#include "vast/saturate.h"

namespace {

// Reader status.
constexpr int kRunning = 0;
// The negative status values double as results of cmd_Replay, so changing a number here changes
// what its callers see.
constexpr int kReadError = -1;
// Not a result in itself: cmd_Replay turns it into 0 when the data ends between commands and into
// kUnknownCode when it ends inside a command's operands.
constexpr int kEndOfData = -2;
constexpr int kUnknownCode = -3;

// The longest variable-length integer a 32-bit value needs.
constexpr int kMaxVintBytes = 5;

// A window on the page's data. The unread part of the chunk is buffer[position] up to
// buffer[valid], and the store's cursor stands just past valid, so the chunk and the cursor have
// to move together. The status changes only when a read runs into an error or the end; a value
// refused for its content leaves it at kRunning. The buffer belongs to the caller of cmd_Replay.
struct Reader {
    BYTE* buffer;
    DWORD valid;
    DWORD position;
    JOBSTREAM* stream;
    WORD capacity;
    int status;

    // Never wraps, because position is kept at or below valid.
    DWORD Buffered() const { return valid - position; }

    // Bytes of the page's data not yet consumed, buffered ones included.
    DWORD Remaining() const {
        const STORECURSOR& c = stream->cursor;
        // A cursor past its end counts as nothing left; the plain unsigned difference would wrap
        // to a huge count and let every size check pass.
        const DWORD unread = c.next >= c.position ? c.next - c.position : 0;
        return unread + Buffered();
    }

    // Replaces the chunk with one that starts at the first unread byte. With 3 bytes still
    // buffered the cursor goes back by 3, and those bytes come round again at the front of the new
    // chunk, so an operand split between two chunks ends up contiguous.
    bool Refill() {
        STORECURSOR& c = stream->cursor;
        c.position -= Buffered();
        // Emptied before the read, so that a failed read leaves no stale bytes that Remaining or a
        // later read would count again.
        valid = position = 0;
        const int n = store_ReadPageData(stream, capacity, buffer);
        if (n < 0) {
            status = kReadError;
            return false;
        }
        // The end of the data is reported through the status like an error; the caller decides
        // whether it was expected at this point.
        if (n == 0) {
            status = kEndOfData;
            return false;
        }
        valid = DWORD(n);
        return true;
    }

    // n (at most 4) bytes from the chunk.
    const BYTE* Take(DWORD n) {
        // One refill is enough for any operand, since cmd_Replay insists on a capacity of at least
        // 8 and no caller asks for more than 4 bytes. If the new chunk is still too short, the
        // page has no more to give.
        if (Buffered() < n) {
            if (!Refill()) {
                return nullptr;
            }
            if (Buffered() < n) {
                // The page's data ends inside the operand.
                position = valid;
                status = kEndOfData;
                return nullptr;
            }
        }
        // The pointer leads into the chunk itself and holds only until the next read that refills
        // it, so callers decode the bytes at once.
        const BYTE* at = buffer + position;
        position += n;
        return at;
    }

    // The fixed-size readers store through their pointer only on success; after a failure the
    // caller's variable keeps its old value. Multi-byte operands are big-endian.
    bool U8(BYTE* v) {
        const BYTE* p = Take(1);
        return p && (*v = *p, true);
    }
    bool U16(WORD* v) {
        const BYTE* p = Take(2);
        return p && (*v = vast::load_be16(p), true);
    }
    bool I16(LONG* v) {
        WORD w = 0;
        // The cast through SHORT extends the sign: 0xFFFE becomes -2, not 65534.
        return U16(&w) && (*v = static_cast<SHORT>(w), true);
    }
    bool U32(DWORD* v) {
        const BYTE* p = Take(4);
        return p && (*v = vast::load_be32(p), true);
    }
    bool F32(float* v) {
        DWORD bits = 0;
        if (!U32(&bits)) {
            return false;
        }
        // The four bytes are the bit pattern of the float; copying them avoids both a numeric
        // conversion and an aliasing violation.
        std::memcpy(v, &bits, sizeof bits);
        return true;
    }
    bool Floats(float* v, int n) {
        for (int i = 0; i < n; ++i) {
            if (!F32(&v[i])) {
                return false;
            }
        }
        return true;
    }
    bool Shorts(SHORT* v, DWORD n) {
        for (DWORD i = 0; i < n; ++i) {
            LONG x = 0;
            if (!I16(&x)) {
                return false;
            }
            v[i] = static_cast<SHORT>(x);
        }
        return true;
    }
    // A colour after its space byte: three bytes for space 4, one grey
    // byte widened for space 3; other spaces have no known layout.
    bool Color(BYTE space, DWORD* packed) {
        if (space == ENG_SPACE_RGB) {
            const BYTE* p = Take(3);
            return p && (*packed = (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2], true);
        }
        if (space == ENG_SPACE_GREY) {
            BYTE g = 0;
            return U8(&g) && (*packed = g * 0x010101u, true);
        }
        // Without a known layout the length of the colour is unknown too, so the next operand
        // could not be found. The handler fails and the replay ends with -4.
        return false;
    }
    // A signed integer of one to five bytes, highest bits first. In the first byte 0x80 says that
    // another byte follows, 0x40 is the sign and the low six bits begin the magnitude; each later
    // byte adds seven bits under the same 0x80 mark. For example 0xC1 0x05 gives 1, then 1 * 128 +
    // 5 = 133, negated to -133.
    bool Vint(LONG* value) {
        BYTE b = 0;
        if (!U8(&b)) {
            return false;
        }
        const bool negative = (b & 0x40) != 0;
        unsigned long long v = b & 0x3F;
        for (int n = 1; b & 0x80; ++n) {
            // A fifth byte that still announces another one is refused here, which also bounds the
            // loop on damaged data.
            if (n >= kMaxVintBytes || !U8(&b)) {
                return false;
            }
            v = (v << 7) | (b & 0x7F);
        }
        // Five bytes can carry 6 + 4 * 7 = 34 bits, hence the 64-bit accumulator and this limit.
        // Within it both the value and its negation fit a LONG.
        if (v > 0x7FFFFFFFull) {
            return false;
        }
        *value = negative ? -LONG(v) : LONG(v);
        return true;
    }

    // n bytes into dest: what is buffered, then straight from the store;
    // the chunk is empty afterwards. The size must already have been
    // checked against the page's remaining data.
    bool Bulk(void* dest, DWORD n) {
        BYTE* out = static_cast<BYTE*>(dest);
        // A request the chunk can satisfy is served from it and the bytes behind it stay buffered.
        // A count of 0 also ends here, and skips the copy because dest may then be null.
        if (Buffered() >= n) {
            if (n) {
                std::memcpy(out, buffer + position, n);
            }
            position += n;
            return true;
        }
        // No rewind is needed on this path: the cursor already stands behind the buffered bytes,
        // so the direct read carries on exactly where the copy stopped.
        DWORD done = Buffered();
        if (done) {
            std::memcpy(out, buffer + position, done);
        }
        position = valid = 0;
        // The rest in one read: the store seeks once per call.
        while (done < n) {
            const int got = store_ReadPageData(stream, n - done, out + done);
            if (got < 0) {
                status = kReadError;
                return false;
            }
            // Without this exit a store that has nothing more to give would keep the loop running
            // forever.
            if (got == 0) {
                status = kEndOfData;
                return false;
            }
            done += DWORD(got);
        }
        return true;
    }

    // Reads and drops n bytes through the chunk buffer.
    bool Skip(DWORD n) {
        while (n) {
            // Refills only when the chunk is used up, so the cursor is never moved back here. A
            // count larger than the capacity is worked off chunk by chunk.
            if (Buffered() == 0 && !Refill()) {
                return false;
            }
            const DWORD step = std::min(n, Buffered());
            position += step;
            n -= step;
        }
        return true;
    }
};

// Operand memory of one handler, from the counting allocator.
class Scratch {
  public:
    // For 0 bytes nothing is allocated and As returns null, so a null pointer means a failed
    // allocation only when the size was not 0. Callers test both together.
    Scratch(JOBSTREAM* s, DWORD bytes) : s_(s), p_(bytes ? CD_MALLOC(s, bytes) : nullptr) {}
    ~Scratch() { CD_FREE(s_, p_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    template <typename T> T* As() { return static_cast<T*>(p_); }

  private:
    JOBSTREAM* s_;
    void* p_;
};

// A count of items of the given size that fits the page's remaining data;
// the byte count, or false.
bool Fits(const Reader& r, unsigned long long count, unsigned long long size, DWORD* bytes) {
    // Multiplied in 64 bits, so a large count cannot wrap round to a small total that passes the
    // check. Remaining is a DWORD, so a total that passes also fits the DWORD handed back.
    const unsigned long long total = count * size;
    if (total > r.Remaining()) {
        return false;
    }
    *bytes = static_cast<DWORD>(total);
    return true;
}

// The engine call only once its operands were read: 0 or -1.
#define READ_THEN(read, call) ((read) ? ((call) == 0 ? 0 : -1) : -1)

// Used for codes that are recognised but not replayed. Their operands stay unread, which does no
// harm because the -1 ends the replay before another command is looked for.
int Report(const char* text) {
    eng_DebugMessage(nullptr, text, "Store Data Error", MB_OK);
    return -1;
}

LONG Truncate(float v) {
    // Converting a float outside the range of LONG with a plain cast is undefined in C++, and a
    // coordinate from the page can hold any bit pattern.
    return vast::saturate_cast<LONG>(v);
}

// --- Handlers with operand arrays

int LineType(JOBSTREAM* s, Reader& r, bool real) {
    BYTE style = 0;
    if (!r.U8(&style)) {
        return -1;
    }
    // Only style 6 is followed by a unit and a dash list; for the other styles the command ends
    // after the style byte, and reading on would eat into the next command.
    if (style != 6) {
        return READ_THEN(true, eng_SetLineType(s, style, 0.0f, 0, nullptr));
    }
    BYTE n = 0;
    DWORD bytes = 0;
    if (real) {
        float unit = 0;
        if (!r.F32(&unit) || !r.U8(&n) || !Fits(r, n, 4, &bytes)) {
            return -1;
        }
        // The count is a single byte, so 255 entries hold the longest list that can be announced.
        float dashes[255];
        return READ_THEN(r.Floats(dashes, n), eng_SetLineType(s, 6, unit, n, n ? dashes : nullptr));
    }
    LONG unit = 0;
    if (!r.I16(&unit) || !r.U8(&n) || !Fits(r, n, 2, &bytes)) {
        return -1;
    }
    // The list is read in full before the engine is called. An empty one is passed as a null
    // pointer, not as the uninitialised array.
    SHORT dashes[255];
    return READ_THEN(r.Shorts(dashes, n),
                     eng_SetLineTypeInt(s, 6, static_cast<SHORT>(unit), n, n ? dashes : nullptr));
}

// A pattern's start point: two reals (truncated) or two 16-bit integers.
bool Origin(Reader& r, bool real, LONG* x, LONG* y) {
    if (!real) {
        return r.I16(x) && r.I16(y);
    }
    float fx = 0, fy = 0;
    if (!r.F32(&fx) || !r.F32(&fy)) {
        return false;
    }
    *x = Truncate(fx);
    *y = Truncate(fy);
    return true;
}

int Hatch(JOBSTREAM* s, Reader& r, bool real) {
    LONG x = 0, y = 0;
    if (!Origin(r, real, &x, &y)) {
        return -1;
    }
    BYTE method = 0, space = 0, hatch = 0, transparency = 0, backSpace = 0;
    DWORD fore = 0, back = 0;
    // The order of the chain is the order of the bytes. Each space byte has to be read before its
    // colour, because it decides whether the colour takes one byte or three.
    if (!r.U8(&method) || !r.U8(&space) || !r.Color(space, &fore) || !r.U8(&hatch) ||
        !r.U8(&transparency) || !r.U8(&backSpace) || !r.Color(backSpace, &back)) {
        return -1;
    }
    return eng_SetHatchPattern(s, x, y, method, space, backSpace, hatch, fore, back, transparency);
}

int MaskPattern(JOBSTREAM* s, Reader& r, bool real) {
    LONG x = 0, y = 0;
    if (!Origin(r, real, &x, &y)) {
        return -1;
    }
    BYTE method = 0, space = 0, polarity = 0;
    WORD width = 0, height = 0;
    DWORD fore = 0, bytes = 0;
    // Rows are padded to whole bytes: a pattern 9 wide and 10 high takes (9 + 7) / 8 = 2 bytes a
    // row, 20 in all.
    if (!r.U8(&method) || !r.U8(&space) || !r.Color(space, &fore) || !r.U8(&polarity) ||
        !r.U16(&width) || !r.U16(&height) || !Fits(r, (width + 7u) / 8u, height, &bytes)) {
        return -1;
    }
    Scratch bits(s, bytes);
    if (bytes && !bits.As<BYTE>()) {
        return -1;
    }
    BYTE transparency = 0, backSpace = 0;
    DWORD back = 0;
    // The transparency and the background colour are stored behind the bits, so the bits must be
    // consumed before these can be read.
    if (!r.Bulk(bits.As<BYTE>(), bytes) || !r.U8(&transparency) || !r.U8(&backSpace) ||
        !r.Color(backSpace, &back)) {
        return -1;
    }
    // The pattern's background is the state the mask-pattern call reads.
    ENGINECTX* ctx = s->engine;
    // Set only once the whole command has been read, so a command cut short leaves the engine's
    // earlier background in place.
    ctx->patternBackSpace = backSpace;
    ctx->patternTransparency = transparency;
    ctx->patternBackColor = back;
    return eng_SetMaskPattern(s, x, y, method, space, polarity, fore, width, height,
                              bits.As<BYTE>());
}

int RasterPattern(JOBSTREAM* s, Reader& r) {
    LONG x = 0, y = 0;
    BYTE method = 0, space = 0, depth = 0, order = 0;
    WORD width = 0, height = 0;
    DWORD size = 0, bytes = 0;
    // The data size is an operand of its own and is not derived from width, height and depth; it
    // alone governs how much is allocated and read.
    if (!r.I16(&x) || !r.I16(&y) || !r.U8(&method) || !r.U8(&space) || !r.U8(&depth) ||
        !r.U16(&width) || !r.U16(&height) || !r.U8(&order) || !r.U32(&size) ||
        !Fits(r, size, 1, &bytes)) {
        return -1;
    }
    Scratch data(s, bytes);
    if ((bytes && !data.As<BYTE>()) || !r.Bulk(data.As<BYTE>(), bytes)) {
        return -1;
    }
    return eng_SetRasterPattern(s, x, y, method, space, depth, width, height, order, size,
                                data.As<BYTE>());
}

// count f32 values, checked against the page, read into scratch memory and
// handed to the call.
template <typename Call> int WithFloats(JOBSTREAM* s, Reader& r, DWORD count, Call call) {
    DWORD bytes = 0;
    if (!Fits(r, count, 4, &bytes)) {
        return -1;
    }
    Scratch values(s, bytes);
    if (count && !values.As<float>()) {
        return -1;
    }
    // The largest count any caller passes is 65535 * 6 = 393210, so the conversion to int loses
    // nothing.
    return READ_THEN(r.Floats(values.As<float>(), int(count)), call(values.As<float>()));
}

// "BP" and "Bp": a count, then points.
int LinePath(JOBSTREAM* s, Reader& r, bool real) {
    WORD n = 0;
    if (!r.U16(&n)) {
        return -1;
    }
    if (real) {
        // The count is in points and each point has two values, so three points are six floats.
        // The engine call is given the point count, not the value count.
        return WithFloats(s, r, n * 2u, [&](const float* v) { return eng_AddLinePath(s, n, v); });
    }
    DWORD bytes = 0;
    // An integer point takes 4 bytes, two 16-bit values, both in the page and in memory.
    if (!Fits(r, n, 4, &bytes)) {
        return -1;
    }
    Scratch points(s, bytes);
    if (n && !points.As<SHORT>()) {
        return -1;
    }
    SHORT* p = points.As<SHORT>();
    return READ_THEN(r.Shorts(p, n * 2u), eng_AddLinePathInt(s, n, p));
}

// "Bu": n curves of three points.
int BezierPath(JOBSTREAM* s, Reader& r) {
    WORD n = 0;
    if (!r.U16(&n)) {
        return -1;
    }
    // Three points are six floats, so two curves need 12 floats or 48 bytes.
    return WithFloats(s, r, n * 6u, [&](const float* v) { return eng_AddBezierPath(s, n, v); });
}

// "Cf": n curves after a start point.
int DrawBezier(JOBSTREAM* s, Reader& r) {
    WORD n = 0;
    float x = 0, y = 0;
    if (!r.U16(&n) || !r.F32(&x) || !r.F32(&y)) {
        return -1;
    }
    // The start point is not part of the counted values and is passed separately; the array holds
    // only the three points of each curve.
    return WithFloats(s, r, n * 6u, [&](const float* v) { return eng_DrawBezier(s, n, x, y, v); });
}

// "CA" (16-bit points) and "Ca" (32-bit points, narrowed with saturation).
int DrawLine(JOBSTREAM* s, Reader& r, bool wide) {
    WORD n = 0;
    DWORD bytes = 0;
    // The list holds one point more than the count says. A count of 3 means 4 points, or 8 values:
    // 16 bytes in the narrow form and 32 in the wide one.
    if (!r.U16(&n) || !Fits(r, DWORD(n) + 1, wide ? 8 : 4, &bytes)) {
        return -1;
    }
    const DWORD values = (DWORD(n) + 1) * 2;
    Scratch buffer(s, values * sizeof(int16_t));
    int16_t* p = buffer.As<int16_t>();
    // At least one point is always present, so the size is never 0 and null can only mean that the
    // allocation failed.
    if (!p) {
        return -1;
    }
    if (!wide) {
        // The engine is given the stored count n, although the array holds n + 1 points.
        return READ_THEN(r.Shorts(p, values), eng_DrawLine(s, n, p));
    }
    for (DWORD i = 0; i < values; ++i) {
        DWORD v = 0;
        if (!r.U32(&v)) {
            return -1;
        }
        // Clamping keeps a far-off point at the edge on its own side: 40000 becomes 32767, where
        // simply cutting off the upper bits would give -25536.
        p[i] = static_cast<int16_t>(std::clamp<LONG>(static_cast<LONG>(v), SHRT_MIN, SHRT_MAX));
    }
    return eng_DrawLine(s, n, p);
}

// "C,": runs of (start, row, length), each triple after the first relative
// to the run before. Nothing reaches the engine.
int Runs(JOBSTREAM* s, Reader& r) {
    WORD n = 0;
    DWORD bytes = 0;
    // The integers vary in length, but each takes at least one byte, so 3 bytes a run is the least
    // the page must still hold. That bounds the allocation before a single run is decoded.
    if (!r.U16(&n) || !Fits(r, n, 3, &bytes)) {
        return -1;
    }
    Scratch runs(s, n * 3u * sizeof(LONG));
    LONG* out = runs.As<LONG>();
    if (n && !out) {
        return -1;
    }
    LONG start = 0, row = 0, length = 0;
    for (DWORD i = 0; i < n; ++i) {
        LONG a = 0, b = 0, c = 0;
        if (!r.Vint(&a) || !r.Vint(&b) || !r.Vint(&c)) {
            return -1;
        }
        // Wrapping sums: the runs are dropped, never used as sizes.
        start = i ? LONG(DWORD(start) + DWORD(a)) : a;
        row = i ? LONG(DWORD(row) + DWORD(b)) : b;
        length = i ? LONG(DWORD(length) + DWORD(c)) : c;
        // Stored as start, end and row, unlike the order read. The runs (10, 5, 4) and then (2, 1,
        // 0) give 10, 14, 5 and 12, 16, 6: the second adds 2 to the start and 1 to the row and
        // keeps the length of 4.
        out[i * 3] = start;
        out[i * 3 + 1] = LONG(DWORD(start) + DWORD(length));
        out[i * 3 + 2] = row;
    }
    return cmd_Discard(s, n * 3u * sizeof(LONG), out);
}

// The data of a deferred image or mask, handed on in 64 KB pieces straight
// from the store: each read of the store costs a seek and a file read, so
// small pieces starve the engine, while larger ones gain nothing and cost
// fresh pages. Without memory for a large piece, small ones. A piece that
// cannot be read gives the image up.
constexpr DWORD kDataPiece = 64u * 1024;

// Called after the engine has accepted an image or mask header, with a size already checked
// against the page. With memory for large pieces, 150000 bytes go out as 65536, 65536 and 18928. A
// size of 0 sends nothing and succeeds.
int SendData(JOBSTREAM* s, Reader& r, DWORD size) {
    BYTE small[1024];
    Scratch large(s, size > sizeof small ? std::min(size, kDataPiece) : 0);
    // Up to 1024 bytes no allocation is tried, and a failed one also leaves As null; both cases
    // fall back to the array on the stack.
    BYTE* chunk = large.As<BYTE>() ? large.As<BYTE>() : small;
    const DWORD capacity = large.As<BYTE>() ? std::min(size, kDataPiece) : DWORD(sizeof small);
    while (size) {
        const DWORD step = std::min(size, capacity);
        if (!r.Bulk(chunk, step)) {
            // The engine has already taken the header and is waiting for data that will not come,
            // so the pending image is dropped before the failure is returned.
            eng_DropPending(s);
            return -1;
        }
        if (eng_SendImageData(s, chunk, step) != 0) {
            return -1;
        }
        size -= step;
    }
    return 0;
}

int ImageMask(JOBSTREAM* s, Reader& r) {
    ENGMASKHEADER m{};
    BYTE polarity = 0;
    float six[6];
    if (!r.F32(&m.x) || !r.F32(&m.y) || !r.U16(&m.width) || !r.U16(&m.height) || !r.U8(&polarity) ||
        !r.Floats(six, 6) || !r.U32(&m.size)) {
        return -1;
    }
    m.polarity = polarity;
    m.a = six[0];
    m.b = six[1];
    m.c = six[2];
    m.d = six[3];
    m.tx = six[4];
    m.ty = six[5];
    // Checked before the header goes out, so an image whose data is incomplete is never begun in
    // the engine.
    if (m.size > r.Remaining()) {
        return -1;
    }
    if (eng_DrawImageMask(s, &m) != 0) {
        return -1;
    }
    return SendData(s, r, m.size);
}

int Image(JOBSTREAM* s, Reader& r) {
    ENGIMAGEHEADER h{};
    float eight[8];
    BYTE maskFlag = 0, imageFlag = 0;
    if (!r.Floats(eight, 8) || !r.U16(&h.width) || !r.U16(&h.height) || !r.U8(&maskFlag)) {
        return -1;
    }
    h.x = eight[0];
    h.y = eight[1];
    h.a = eight[2];
    h.b = eight[3];
    h.c = eight[4];
    h.d = eight[5];
    h.tx = eight[6];
    h.ty = eight[7];
    // The mask's polarity and size are present only after a flag of 2. Otherwise both stay 0 from
    // the initialisation, and the total below then counts the image data alone.
    if (maskFlag == 2) {
        BYTE polarity = 0;
        if (!r.U8(&polarity) || !r.U32(&h.maskSize)) {
            return -1;
        }
        h.mask = 1;
        h.polarity = polarity;
    }
    if (!r.U8(&imageFlag)) {
        return -1;
    }
    if (imageFlag != 2) {
        // Such a record ends after its flag and draws nothing on replay.
        return 0;
    }
    h.image = 1;
    BYTE space = 0;
    if (!r.U8(&space)) {
        return -1;
    }
    h.colorSpace = space;
    Scratch palette(s, 0);
    BYTE* paletteBytes = nullptr;
    // Only these spaces carry a palette; for the others the order byte follows at once.
    if (space >= 8 && space <= 11) {
        BYTE depth = 0;
        DWORD bytes = 0;
        if (!r.U8(&depth) || !r.U16(&h.paletteEntries) || !r.U16(&h.paletteSize) ||
            !Fits(r, h.paletteSize, 1, &bytes)) {
            return -1;
        }
        h.colorDepth = depth;
        paletteBytes = static_cast<BYTE*>(CD_MALLOC(s, bytes));
        if (bytes && !paletteBytes) {
            return -1;
        }
    }
    // Releases the palette on every way out from here. It has to outlive eng_DrawImage, because
    // the header points to it rather than holding the bytes.
    struct Free {
        JOBSTREAM* s;
        BYTE* p;
        ~Free() { CD_FREE(s, p); }
    } freePalette{s, paletteBytes};
    // The palette lies between its size and the order byte, so it must be consumed at this point
    // for the operands after it to be found.
    if (paletteBytes && !r.Bulk(paletteBytes, h.paletteSize)) {
        return -1;
    }
    h.palette = paletteBytes;
    BYTE order = 0, depth = 0, compression = 0;
    if (!r.U8(&order) || !r.U8(&depth) || !r.U8(&compression) || !r.U32(&h.imageSize)) {
        return -1;
    }
    h.order = order;
    h.dataDepth = depth;
    h.compression = compression;
    // Added in 64 bits: two sizes of 0x80000000 would sum to 0 in a DWORD and pass the check.
    const unsigned long long total = static_cast<unsigned long long>(h.maskSize) + h.imageSize;
    if (total > r.Remaining()) {
        return -1;
    }
    if (eng_DrawImage(s, &h) != 0) {
        return -1;
    }
    // The mask data and the image data lie one after the other in the page and are sent as one
    // run, without a break between them.
    return SendData(s, r, static_cast<DWORD>(total));
}

int DataFont(JOBSTREAM* s, Reader& r) {
    float x = 0, y = 0;
    DWORD code = 0;
    BYTE head[8];
    if (!r.F32(&x) || !r.F32(&y) || !r.U32(&code)) {
        return -1;
    }
    for (int i = 0; i < 8; ++i) {
        if (!r.U8(&head[i])) {
            return -1;
        }
    }
    // The block's own length field is little-endian, unlike the operands around it, and includes
    // these 8 bytes. A length of 20 therefore leaves 12 bytes to read.
    const DWORD length = vast::load_le32(head + 4);
    DWORD rest = 0;
    // The lower bound comes first, because length - 8 would wrap for anything smaller. It also
    // means the block is never empty, so a null pointer below is a failed allocation.
    if (length < 8 || !Fits(r, length - 8, 1, &rest)) {
        return -1;
    }
    Scratch block(s, length);
    BYTE* b = block.As<BYTE>();
    if (!b) {
        return -1;
    }
    // The 8 bytes already consumed go back in front, so that the engine is given the block whole.
    std::memcpy(b, head, 8);
    if (!r.Bulk(b + 8, rest)) {
        return -1;
    }
    return eng_DrawDataFont(s, x, y, code, b);
}

// "DC" and "DD": a text block, read and dropped; "DC" keeps its colour as
// the pattern background colour.
int TextBlock(JOBSTREAM* s, Reader& r, bool keepColor) {
    float f[2];
    BYTE b = 0;
    WORD n = 0, m = 0, w = 0, k = 0;
    DWORD bytes = 0, v = 0;
    // The fields are read only to reach the ones behind them, which is why the same variables are
    // overwritten. Each counted part is checked before it is skipped.
    if (!r.Floats(f, 2) || !r.U8(&b) || !r.U16(&n) || !Fits(r, n, 4, &bytes) || !r.Skip(bytes) ||
        !r.U16(&m) || !Fits(r, m, 1, &bytes) || !r.Skip(bytes) || !r.U8(&b) || !r.U16(&w) ||
        !r.U16(&w) || !r.U16(&k)) {
        return -1;
    }
    DWORD color = 0;
    // This colour does not go through Reader::Color: a value of 3 means one grey byte, and any
    // other value, even an unknown one, is taken as three colour bytes.
    if (k == 3) {
        BYTE g = 0;
        if (!r.U8(&g)) {
            return -1;
        }
        color = g * 0x010101u;
    } else {
        const BYTE* p = r.Take(3);
        if (!p) {
            return -1;
        }
        color = (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
    }
    if (!r.U16(&w)) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        if (!r.U32(&v)) {
            return -1;
        }
    }
    // Left until the whole block has been read, so a block cut short does not change the colour.
    if (keepColor) {
        s->engine->patternBackColor = color;
    }
    return 0;
}

// Consumes the operands, a counted run of bytes among them, and hands nothing to the engine. The
// exact length still matters: a byte too few or too many and the next command's code would be read
// from the wrong place.
int SetFont(Reader& r) {
    DWORD v = 0;
    BYTE b = 0, n = 0;
    for (int i = 0; i < 5; ++i) {
        if (!r.U32(&v)) {
            return -1;
        }
    }
    for (int i = 0; i < 8; ++i) {
        if (!r.U8(&b)) {
            return -1;
        }
    }
    DWORD bytes = 0;
    return r.U8(&n) && Fits(r, n, 1, &bytes) && r.Skip(bytes) && r.U8(&b) && r.U8(&b) ? 0 : -1;
}

int DataBlock(Reader& r) {
    DWORD value = 0, n = 0, bytes = 0;
    // The announced length is 4 more than the bytes that follow it, so 20 skips 16. The test for
    // at least 4 must stand before the subtraction, which would otherwise wrap.
    return r.U32(&value) && r.U32(&n) && n >= 4 && Fits(r, n - 4, 1, &bytes) && r.Skip(bytes) ? 0
                                                                                              : -1;
}

int Ints(Reader& r) {
    LONG a = 0, b = 0;
    DWORD c = 0;
    return r.I16(&a) && r.I16(&b) && r.U32(&c) ? 0 : -1;
}

int StartPage(JOBSTREAM* s, Reader& r) {
    BYTE setup[KR_PAGESETUP_SIZE];
    BYTE descriptor[KR_OUTPUTDESCRIPTOR_SIZE];
    BYTE block[KR_PAGEBLOCK_SIZE];
    DWORD bytes = 0;
    // One check covers the three blocks, as Bulk relies on its caller for it. They lie in the page
    // in the order in which they are read here.
    if (!Fits(r, sizeof setup + sizeof descriptor + sizeof block, 1, &bytes) ||
        !r.Bulk(setup, sizeof setup) || !r.Bulk(descriptor, sizeof descriptor) ||
        !r.Bulk(block, sizeof block)) {
        return -1;
    }
    return eng_StartPage(s, setup, descriptor, block);
}

// Reads the operands of one command and makes its engine call; a negative result ends the replay.
// Case matters in the second letter: for several commands the capital takes integers and the small
// letter floats. A new code needs both a case here and its letter in kGroupCodes, since Slot turns
// away unlisted letters before this is reached.
int Handle(JOBSTREAM* s, Reader& r, char a, char b) {
    float v[8];
    LONG i[4];
    BYTE u = 0;
    WORD w = 0;
    DWORD d = 0;
    switch (CMD_CODE(a, b)) {
    case CMD_CODE('A', 'B'):
        return READ_THEN(r.I16(&i[0]) && r.I16(&i[1]) && r.I16(&i[2]) && r.I16(&i[3]),
                         eng_SetRectangleClip(s, i[0], i[1], i[2], i[3]));
    case CMD_CODE('A', 'C'):
        return eng_ClipPath(s);
    case CMD_CODE('A', 'D'):
        return READ_THEN(r.U16(&w), eng_SetLineWidthInt(s, w));
    case CMD_CODE('A', 'E'):
        return READ_THEN(r.U8(&u), eng_SetLineCap(s, u));
    case CMD_CODE('A', 'F'):
        return READ_THEN(r.U8(&u), eng_SetLineJoin(s, u));
    case CMD_CODE('A', 'G'):
        return READ_THEN(r.U8(&u), eng_SetMiterLimitInt(s, u));
    case CMD_CODE('A', 'H'):
        return LineType(s, r, false);
    case CMD_CODE('A', 'h'):
        return LineType(s, r, true);
    case CMD_CODE('A', 'I'):
        return READ_THEN(r.U8(&u), eng_AdjustStroke(s, u));
    case CMD_CODE('A', 'J'):
        return READ_THEN(r.U8(&u), eng_SetFillMode(s, u));
    case CMD_CODE('A', 'K'):
        return READ_THEN(r.U8(&u), eng_SetDrawMode(s, u));
    case CMD_CODE('A', 'L'):
        return READ_THEN(r.U8(&u) && r.U32(&d), eng_SetRopMode(s, u, d));
    case CMD_CODE('A', 'M'): {
        BYTE target = 0;
        if (!r.U8(&target) || !r.U8(&u) || !r.Color(u, &d)) {
            return -1;
        }
        return eng_SetSolidColor(s, target, u, d);
    }
    case CMD_CODE('A', 'N'):
        return Hatch(s, r, false);
    case CMD_CODE('A', 'n'):
        return Hatch(s, r, true);
    case CMD_CODE('A', 'O'):
        return MaskPattern(s, r, false);
    case CMD_CODE('A', 'o'):
        return MaskPattern(s, r, true);
    case CMD_CODE('A', 'P'):
        return RasterPattern(s, r);
    case CMD_CODE('A', 'Q'):
        return Report("BC Command");
    case CMD_CODE('A', 'R'):
        return eng_InitClip(s);
    case CMD_CODE('A', 'a'):
        return READ_THEN(r.Floats(v, 6), eng_SetAxis(s, v));
    case CMD_CODE('A', 'b'):
        // The engine's clip call is the same one the integer form uses, so the four floats are
        // brought to LONG first.
        return READ_THEN(r.Floats(v, 4), eng_SetRectangleClip(s, Truncate(v[0]), Truncate(v[1]),
                                                              Truncate(v[2]), Truncate(v[3])));
    case CMD_CODE('A', 'd'):
        return READ_THEN(r.F32(&v[0]), eng_SetLineWidth(s, v[0]));
    case CMD_CODE('A', 'g'):
        return READ_THEN(r.F32(&v[0]), eng_SetMiterLimit(s, v[0]));

    case CMD_CODE('B', 'A'):
        return eng_InitPath(s);
    case CMD_CODE('B', 'B'):
        // There is one engine call for both forms of this command, so the integers are widened to
        // float here.
        return READ_THEN(r.I16(&i[0]) && r.I16(&i[1]), eng_MovePoint(s, float(i[0]), float(i[1])));
    case CMD_CODE('B', 'b'):
        return READ_THEN(r.Floats(v, 2), eng_MovePoint(s, v[0], v[1]));
    case CMD_CODE('B', 'C'):
        return eng_ClosePath(s);
    case CMD_CODE('B', 'D'):
        return eng_DrawPath(s);
    case CMD_CODE('B', 'P'):
        return LinePath(s, r, false);
    case CMD_CODE('B', 'p'):
        return LinePath(s, r, true);
    case CMD_CODE('B', 'V'):
        return READ_THEN(r.I16(&i[0]) && r.I16(&i[1]),
                         eng_AddRectanglePath(s, float(i[0]), float(i[1])));
    case CMD_CODE('B', 'v'):
        return READ_THEN(r.Floats(v, 2), eng_AddRectanglePath(s, v[0], v[1]));
    case CMD_CODE('B', 'o'):
        return READ_THEN(r.Floats(v, 6), eng_AddEllipsePiePath(s, v));
    case CMD_CODE('B', 'r'):
        return READ_THEN(r.Floats(v, 6), eng_AddEllipseArcPath(s, v));
    case CMD_CODE('B', 's'):
        return READ_THEN(r.Floats(v, 6), eng_AddEllipseChordPath(s, v));
    case CMD_CODE('B', 'w'):
        return READ_THEN(r.Floats(v, 6), eng_AddRoundRectanglePath(s, v));
    case CMD_CODE('B', 'u'):
        return BezierPath(s, r);
    case CMD_CODE('B', '0'):
        // The letter is listed in kGroupCodes, so this ends the replay with -4, not with the -3 of
        // an unknown code.
        return -1;

    case CMD_CODE('C', ','):
        return Runs(s, r);
    case CMD_CODE('C', 'A'):
        return DrawLine(s, r, false);
    case CMD_CODE('C', 'a'):
        return DrawLine(s, r, true);
    case CMD_CODE('C', 'G'):
        return READ_THEN(r.I16(&i[0]) && r.I16(&i[1]) && r.I16(&i[2]) && r.I16(&i[3]),
                         eng_DrawRectangle(s, float(i[0]), float(i[1]), float(i[2]), float(i[3])));
    case CMD_CODE('C', 'g'):
        return READ_THEN(r.Floats(v, 4), eng_DrawRectangle(s, v[0], v[1], v[2], v[3]));
    case CMD_CODE('C', '!'):
        return Report("LR Command");
    case CMD_CODE('C', 'b'):
        return READ_THEN(r.Floats(v, 5), eng_DrawCircleArc(s, v));
    case CMD_CODE('C', 'e'):
        return READ_THEN(r.Floats(v, 5), eng_DrawCirclePie(s, v));
    case CMD_CODE('C', 'c'):
        return READ_THEN(r.Floats(v, 6), eng_DrawEllipseArc(s, v));
    case CMD_CODE('C', 'd'):
        return READ_THEN(r.Floats(v, 6), eng_DrawEllipseChord(s, v));
    case CMD_CODE('C', 'h'):
        return READ_THEN(r.Floats(v, 6), eng_DrawRoundRectangle(s, v));
    case CMD_CODE('C', 'j'):
        return READ_THEN(r.Floats(v, 6), eng_DrawEllipsePie(s, v));
    case CMD_CODE('C', 'f'):
        return DrawBezier(s, r);
    case CMD_CODE('C', 'p'):
        return ImageMask(s, r);
    case CMD_CODE('C', 'q'):
        return Image(s, r);

    case CMD_CODE('D', 'A'):
        return SetFont(r);
    case CMD_CODE('D', 'C'):
        return TextBlock(s, r, true);
    case CMD_CODE('D', 'D'):
        return TextBlock(s, r, false);
    case CMD_CODE('D', 'E'):
        return DataFont(s, r);
    case CMD_CODE('D', 'H'):
        return DataBlock(r);
    case CMD_CODE('D', 'I'):
        return Ints(r);
    case CMD_CODE('D', 'b'):
        return Report("EF Command");
    case CMD_CODE('D', 'L'):
        return Report("HL Command");
    case CMD_CODE('D', 'M'):
        return Report("HS Command");
    case CMD_CODE('D', 'F'):
        return Report("FE Command");

    case CMD_CODE('E', 'A'): {
        WORD smoothing = 0;
        // Only the top two bits of the first byte are passed on, as a value from 0 to 3: 0xC0
        // gives 3. The lower six are ignored.
        return READ_THEN(r.U8(&u) && r.U16(&smoothing) && r.U16(&w),
                         eng_StartJob(s, static_cast<BYTE>(u >> 6), smoothing, w));
    }
    case CMD_CODE('E', 'B'):
        return eng_EndJob(s);
    case CMD_CODE('E', 'D'):
        return eng_EndPage(s);
    case CMD_CODE('E', 'c'):
        return StartPage(s, r);

    case CMD_CODE('F', 'A'):
        // The leading byte is not used, but it has to be read so that the 16-bit value is taken
        // from the right place.
        return READ_THEN(r.U8(&u) && r.U16(&w), eng_SetPatternResolution(s, w));
    case CMD_CODE('F', 'B'):
        return eng_ShowPage(s);
    case CMD_CODE('F', 'F'):
        // Two independent flags from one byte, bit 2 first and then bit 0: 5 gives 1 and 1, 4
        // gives 1 and 0. The other bits are ignored.
        return READ_THEN(r.U8(&u), eng_SetGraphicsMode(s, (u & 4) ? 1 : 0, (u & 1) ? 1 : 0));
    case CMD_CODE('F', 'a'):
        return Report("PR Command");
    default:
        return -1; // slot 0, "NotDefined"
    }
}

// The second letters each group knows, in slot order after slot 0.
constexpr const char* kGroupCodes[6] = {
    "BCDEFGIJKLMNOPQRahHbdgno", // A
    "ACDbpvB0PVrsouw",          // B
    ",AGpq!bcdefghja",          // C
    "IAbCLMDHEF",               // D
    "ABDc",                     // E
    "BFaA",                     // F
};

// The slot of a second letter in its group (0 none).
int Slot(char first, char second) {
    // The first letter must already be known to lie between A and F, since it indexes the table
    // unchecked; cmd_Replay makes sure of that.
    const char* codes = kGroupCodes[first - 'A'];
    // The search stops at the terminator, so a second byte of 0 is never found and counts as
    // unknown.
    for (int n = 0; codes[n]; ++n) {
        if (codes[n] == second) {
            return n + 1;
        }
    }
    return 0;
}

} // namespace

// Plays commands from where the stream's cursor stands until the data ends. Returns 0 at the end
// of the data, -1 for bad arguments or a failed read, -3 for an unknown code or data that ends
// inside an operand, and -4 when a handler fails for another reason, such as a refused engine call
// or a size larger than the page's remainder. Commands replayed before a failure have already
// reached the engine.
int cmd_Replay(JOBSTREAM* stream, WORD capacity, BYTE* buffer) {
    // The handlers use the stream and its engine without testing them again. The least capacity
    // keeps every operand of up to 4 bytes within one chunk.
    if (!stream || !stream->engine || !buffer || capacity < 8) {
        return -1;
    }
    Reader r{buffer, 0, 0, stream, capacity, kRunning};
    for (;;) {
        BYTE first = 0;
        if (!r.U8(&first)) {
            break;
        }
        // Zero bytes between commands are passed over as filler.
        if (first == 0) {
            continue;
        }
        if (first < 'A' || first > 'F') {
            r.status = kUnknownCode;
            break;
        }
        BYTE second = 0;
        // Data that ends after the first letter alone also leaves the loop with kEndOfData, and so
        // counts as a normal end.
        if (!r.U8(&second)) {
            break;
        }
        if (Slot(char(first), char(second)) == 0) {
            r.status = kUnknownCode;
            break;
        }
        if (Handle(stream, r, char(first), char(second)) < 0) {
            // The same status that means success between commands means a broken command here, so
            // it is translated before returning.
            if (r.status == kEndOfData) {
                return kUnknownCode;
            }
            return r.status == kReadError ? -1 : -4;
        }
    }
    if (r.status == kEndOfData) {
        return 0;
    }
    return r.status;
}
