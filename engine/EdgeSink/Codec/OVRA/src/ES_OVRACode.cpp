// Bit-level OVRA code (see ES_OVRACode.h).
#include "ES_OVRACode.h"

#include <cstring>
#include <utility>

#include "vast/bytes.h"

namespace {

// A run length by its first 6 bits: the length of its class code, the extra
// bits and the class start.
struct RunPeek {
    // Length of the class code itself, so a reader that peeked 6 bits knows how many of them to
    // consume.
    uint8_t codeLength;
    uint8_t extra;
    uint16_t start;
};
struct RunPeeks {
    RunPeek entries[64];
};
// Each class fills every entry whose top bits are its code, whatever bits follow. A 2-bit code
// 0b10 leaves 4 free bits and takes entries 32 to 47. A class code longer than 6 bits would make
// `free` wrap and the shift invalid, which stops the compile-time evaluation.
constexpr RunPeeks MakeRunPeeks() {
    RunPeeks t{};
    for (const ES_OVRARunClass& c : ES_OVRA_RUN_CLASSES) {
        const uint32_t free = 6 - c.codeLength;
        for (uint32_t low = 0; low < (1u << free); ++low) {
            t.entries[(c.code << free) | low] = {uint8_t(c.codeLength), uint8_t(c.extra),
                                                 uint16_t(c.start)};
        }
    }
    return t;
}
constexpr RunPeeks kRunPeeks = MakeRunPeeks();

// The next byte of the reader's stream, or -1 at its end.
int32_t NextByte(ES_Stream* s) {
    // A reference, so the cursor read below is the one a refill has just set.
    ES_StreamBuffer& b = s->buffer;
    if (b.cursor < b.end || ES_Stream_Refill(s) > 0) {
        return *b.cursor++;
    }
    return -1;
}

} // namespace

// --- Writing ---------------------------------------------------------------------------

namespace {

// Hands the first `count` staged bytes over; the bytes staged after them
// move to the start.
void HandOver(ES_OVRABitCoder* c, int32_t count) {
    // With nothing staged, neither the stream nor the callback is called.
    if (count <= 0) {
        return;
    }
    // The stream wins over the callback, and success reads differently for each: the stream
    // returns the byte count, the callback returns 0. Having neither counts as a failure.
    const bool written = c->out != nullptr ? c->out->Write(c->out, c->staging, count) == count
                                           : c->drain != nullptr &&
                                                 c->drain(c->drainContext, c->staging, count) == 0;
    if (!written) {
        c->failed = 1;
    }
    // The bytes count as gone even after a failed write. `used` must shrink in either case, or the
    // loop in ES_OVRABitCoder_Finish would not end.
    c->total += count;
    c->used -= count;
    // `used` is already the remainder here. With 10 bytes staged and 8 handed over, the last 2
    // move to the start; source and target can overlap, hence memmove.
    std::memmove(c->staging, c->staging + count, size_t(c->used));
}

} // namespace

void ES_OVRABitCoder_Drain(ES_OVRABitCoder* c) {
    // At most `capacity` bytes go out in one call; what is staged beyond that stays for the next
    // one.
    HandOver(c, c->used < c->capacity ? c->used : c->capacity);
}

// Resets the coding state but leaves the staging, capacity and callback fields as the caller set
// them. A table set chosen beforehand is kept, and null selects the default one.
int ES_OVRABitCoder_Begin(ES_OVRABitCoder* c, ES_Stream* out, int32_t components, int32_t tagged,
                          int32_t tagFirst) {
    if (c->tables == nullptr) {
        c->tables = &ES_OVRA_CODE_TABLES;
    }
    c->out = out;
    c->used = 0;
    c->acc = 0;
    c->bits = 0;
    c->total = 0;
    c->table = 0;
    c->failed = 0;
    c->components = components;
    c->tagged = tagged != 0;
    c->tagFirst = tagFirst != 0;
    // A literal carries 1 to 5 values, the tag counting as one. The state is already reset when -1
    // is returned.
    const int32_t values = components + c->tagged;
    return values >= 1 && values <= 5 ? 0 : -1;
}

// The tag sits behind the components in `values` whatever the written order. With 3 components and
// the tag first, the entries go out as 3, 0, 1, 2.
void ES_OVRABitCoder_PutLiteral(ES_OVRABitCoder* c, const uint32_t* values) {
    ES_OVRABitCoder_PutSymbol(c, c->tables->literal);
    if (c->tagged && c->tagFirst) {
        ES_OVRABitCoder_PutValue(c, values[c->components]);
    }
    for (int32_t i = 0; i < c->components; ++i) {
        ES_OVRABitCoder_PutValue(c, values[i]);
    }
    if (c->tagged && !c->tagFirst) {
        ES_OVRABitCoder_PutValue(c, values[c->components]);
    }
}

// Only the first piece carries the caller's symbol; the later ones use `front`. A length of 2 *
// ES_OVRA_MAX_RUN + 5 gives two full pieces and one of 5, and a length of 0 writes nothing.
void ES_OVRABitCoder_PutRun(ES_OVRABitCoder* c, int32_t symbol, int64_t length) {
    while (length > 0) {
        const int32_t piece = length > ES_OVRA_MAX_RUN ? ES_OVRA_MAX_RUN : int32_t(length);
        ES_OVRABitCoder_PutRunPiece(c, symbol, piece);
        length -= piece;
        symbol = c->tables->front;
    }
}

void ES_OVRABitCoder_SwitchTable(ES_OVRABitCoder* c) {
    ES_OVRABitCoder_PutSymbol(c, c->tables->escape);
    ES_OVRABitCoder_Put(c, 0, 1);
    // Flipped only after the escape and its 0 bit are put, so the switch itself is written before
    // the new table counts.
    c->table ^= 1;
}

// Pads with ones up to the byte boundary: with 3 bits pending, five ones (0b11111) follow. Nothing
// is written when already aligned.
void ES_OVRABitCoder_Align(ES_OVRABitCoder* c) {
    const int32_t partial = c->bits % 8;
    if (partial != 0) {
        ES_OVRABitCoder_Put(c, (1u << (8 - partial)) - 1, uint32_t(8 - partial));
    }
}

void ES_OVRABitCoder_End(ES_OVRABitCoder* c) {
    ES_OVRABitCoder_PutSymbol(c, c->tables->escape);
    // The bit after an escape tells the cases apart: 0 is the table switch, while the end mark
    // starts with 1.
    ES_OVRABitCoder_Put(c, 0b111, 3);
    ES_OVRABitCoder_Align(c);
}

int64_t ES_OVRABitCoder_Finish(ES_OVRABitCoder* c) {
    if (c->bits != 0) { // a partial last byte, zero-filled
        ES_OVRABitCoder_Put(c, 0, uint32_t(8 - c->bits));
    }
    // One drain may leave bytes behind, so this repeats until the staging is empty; it needs a
    // capacity above 0.
    while (c->used > 0) {
        ES_OVRABitCoder_Drain(c);
    }
    // `failed` stays set from the first failed hand-over until the next Begin, so one lost block
    // anywhere makes the whole result -1.
    return c->failed ? -1 : c->total;
}

int64_t ES_OVRABitCoder_Count(const ES_OVRABitCoder* c) {
    // Bytes handed over plus bytes staged; bits still pending in a partial byte are not included.
    return c->total + c->used;
}

// --- The plane-separated code ----------------------------------------------------------

int ES_OVRAPlaneCoder_Begin(ES_OVRAPlaneCoder* c, ES_Stream* set, int32_t components,
                            int32_t tagged, int32_t tagFirst) {
    // Cleared first, so after a refused set the loops over the planes do nothing.
    c->count = 0;
    // The set may have more members than components, but no more than `planes` has room for.
    if (set == nullptr || set->kind != ES_STREAM_PLANE_SET || set->memberCount < components ||
        set->memberCount > ES_OVRA_MAX_PLANES || components < 1) {
        return -1;
    }
    c->components = components;
    c->tagged = tagged != 0;
    c->tagFirst = tagFirst != 0;
    // Each plane's literal layout is written here, not by the plane's coder.
    for (int32_t i = 0; i < set->memberCount; ++i) {
        ES_OVRABitCoder_Begin(&c->planes[i], set->members[i], 1, 0, 0);
    }
    c->count = set->memberCount;
    return 0;
}

void ES_OVRAPlaneCoder_PutLiteral(ES_OVRAPlaneCoder* c, const uint32_t* values) {
    // The entry behind the components is read even when untagged, so `values` needs components + 1
    // entries in both cases. Only its low two bits choose the code.
    const ES_OVRACode& tag = ES_OVRA_PLANE_TAG_CODES[values[c->components] & 3];
    for (int32_t i = 0; i < c->count; ++i) {
        ES_OVRABitCoder* p = &c->planes[i];
        ES_OVRABitCoder_PutSymbol(p, p->tables->literal);
        if (c->tagged && c->tagFirst) {
            ES_OVRABitCoder_PutCode(p, tag);
        }
        // Planes past the components still get the literal symbol and the tag, just no value, so
        // each plane describes the same sequence of pixels.
        if (i < c->components) {
            ES_OVRABitCoder_PutValue(p, values[i]);
        }
        if (c->tagged && !c->tagFirst) {
            ES_OVRABitCoder_PutCode(p, tag);
        }
    }
}

void ES_OVRAPlaneCoder_PutRun(ES_OVRAPlaneCoder* c, int32_t symbol, int64_t length) {
    for (int32_t i = 0; i < c->count; ++i) {
        ES_OVRABitCoder_PutRun(&c->planes[i], symbol, length);
    }
}

void ES_OVRAPlaneCoder_SwitchTable(ES_OVRAPlaneCoder* c) {
    for (int32_t i = 0; i < c->count; ++i) {
        ES_OVRABitCoder_SwitchTable(&c->planes[i]);
    }
}

void ES_OVRAPlaneCoder_End(ES_OVRAPlaneCoder* c) {
    for (int32_t i = 0; i < c->count; ++i) {
        ES_OVRABitCoder* p = &c->planes[i];
        ES_OVRABitCoder_End(p);
        // Each plane is filled with 0xFF bytes to a multiple of 4: one at 13 bytes grows to 16.
        // The count covers whole bytes only, so the end mark has to be aligned first.
        while (ES_OVRABitCoder_Count(p) % 4 != 0) {
            ES_OVRABitCoder_Put(p, 0xFF, 8);
        }
    }
}

int64_t ES_OVRAPlaneCoder_Finish(ES_OVRAPlaneCoder* c, int64_t counts[ES_OVRA_MAX_PLANES]) {
    int64_t total = 0;
    bool failed = false;
    for (int32_t i = 0; i < ES_OVRA_MAX_PLANES; ++i) {
        counts[i] = 0;
        if (i < c->count) {
            // The remaining planes are finished even after one has failed. The failed one keeps -1
            // in its slot, and slots past the plane count are 0.
            counts[i] = ES_OVRABitCoder_Finish(&c->planes[i]);
            failed = failed || counts[i] < 0;
            total += counts[i];
        }
    }
    return failed ? -1 : total;
}

void ES_OVRAPlaneCoder_Counts(const ES_OVRAPlaneCoder* c, int64_t counts[ES_OVRA_MAX_PLANES]) {
    for (int32_t i = 0; i < ES_OVRA_MAX_PLANES; ++i) {
        counts[i] = i < c->count ? ES_OVRABitCoder_Count(&c->planes[i]) : 0;
    }
}

// --- Reading ---------------------------------------------------------------------------

void ES_OVRABitReader_Reset(ES_OVRABitReader* r, ES_Stream* in, const ES_OVRACodeTables* tables) {
    r->tables = tables != nullptr ? tables : &ES_OVRA_CODE_TABLES;
    r->in = in;
    // Unread bits sit at the top of `window`, `bits` of them; the positions below must stay zero
    // because Fill ORs new bytes in.
    r->window = 0;
    r->bits = 0;
    r->pastEnd = 0;
    r->table = 0;
}

void ES_OVRABitReader_Fill(ES_OVRABitReader* r) {
    if (r->pastEnd == 0 && r->in != nullptr) {
        // Whole bytes at once while the stream's window holds eight.
        ES_StreamBuffer& b = r->in->buffer;
        if (b.end - b.cursor >= 8) {
            const int32_t take = (64 - r->bits) / 8; // at least 4: bits < 32 here
            // Loaded big-endian, so the stream's first byte lands in the top bits, where reading
            // starts.
            const uint64_t next =
                (uint64_t(vast::load_be32(b.cursor)) << 32) | vast::load_be32(b.cursor + 4);
            const int32_t filled = r->bits + 8 * take;
            // Clears the bits of bytes that were loaded but not taken; the next fill would
            // otherwise OR over them. With 13 bits held, 6 bytes are taken and the top 61 bits
            // kept. A full 64 is handled apart because shifting by 64 is undefined.
            const uint64_t keep = filled >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> filled);
            r->window |= (next >> r->bits) & keep;
            r->bits = filled;
            b.cursor += take;
            return;
        }
    }
    // Ends with 57 to 64 bits held; the condition also keeps the shift below from going negative.
    while (r->bits <= 56) {
        // Once the stream ran out it is not asked again: a truncated page
        // reads zeros without a system call per byte.
        const int32_t byte = r->pastEnd == 0 && r->in != nullptr ? NextByte(r->in) : -1;
        if (byte < 0) {
            // Counts the zero bytes made up after the end. Any non-zero count also turns off the
            // eight-byte path above.
            ++r->pastEnd;
        }
        r->window |= uint64_t(byte < 0 ? 0 : byte) << (56 - r->bits);
        r->bits += 8;
    }
}

int32_t ES_OVRABitReader_GetRun(ES_OVRABitReader* r) {
    const RunPeek p = kRunPeeks.entries[ES_OVRABitReader_Peek(r, 6)];
    // Only the class code is consumed; the other peeked bits belong to the extra bits or to what
    // follows. An entry with start 16 and 3 extra bits reading 0b101 gives 21.
    ES_OVRABitReader_Skip(r, p.codeLength);
    return int32_t(p.start) + int32_t(ES_OVRABitReader_Get(r, p.extra));
}

int32_t ES_OVRABitReader_HeldBytes(const ES_OVRABitReader* r) {
    // Whole unread bytes that really came from the stream: 61 bits with 3 made-up bytes give 7 - 3
    // = 4. Made-up bytes already consumed can push this below 0, hence the clamp.
    const int32_t held = r->bits / 8 - r->pastEnd;
    return held > 0 ? held : 0;
}

// --- Shared state ----------------------------------------------------------------------

bool ES_OVRA_ValidDepth(uint32_t depth) {
    // Only the low byte is checked; the top byte holds the tag order, which
    // ES_OVRASelection_Choose takes out.
    const uint32_t b = depth & 0xFF;
    return b == 0 || b == 8 || b == 255;
}

void ES_OVRASelection_Choose(ES_OVRASelection* s, const ES_OVRAConfig configs[2],
                             int32_t selector) {
    // A non-zero selector picks the first configuration, zero the second.
    const ES_OVRAConfig& c = configs[selector != 0 ? 0 : 1];
    s->selector = selector;
    s->bits = c.bits;
    s->tagBits = int32_t(c.depth & 0xFF);
    s->tagOrder = int32_t(c.depth >> 24);
    s->format = c.format;
}

bool ES_OVRAPixelLayout_For(const ES_OVRASelection* s, const uint8_t* levelToTag,
                            ES_OVRAPixelLayout* layout) {
    const int32_t type = s->format.colourType;
    // `layout` is left untouched when the type is refused.
    if (type < 0 || type > 4) {
        return false;
    }
    layout->oneByte = type <= 1;
    layout->components = type <= 1 ? 1 : type == 4 ? 4 : 3;
    layout->componentOffset = (type == 2 || type == 3) && s->format.extraPosition == 1 ? 1 : 0;
    layout->background = type <= 1 ? 0 : 0xFFFFFFFF;
    // With 1, 2, 4 or 8 tag bits the background's tag comes from the
    // level-to-tag map; otherwise it is the background byte itself.
    const uint32_t b = layout->background & 0xFF;
    const bool mapped = s->tagBits == 1 || s->tagBits == 2 || s->tagBits == 4 || s->tagBits == 8;
    // The map is read only at 0 or 255, the two possible background bytes, and not at all for
    // other tag depths.
    layout->backgroundFlag = uint8_t((mapped ? levelToTag[b] : b) & ES_FLAG_TAG_MASK);
    return true;
}

namespace {

// The returned pointer is at pixel 0, past the left margin, so indices from -ES_OVRA_ROW_LEFT to
// width + ES_OVRA_ROW_RIGHT - 1 are valid.
template <typename T> T* AllocRow(SYS_OutputMemory* pool, int32_t width) {
    auto* p = static_cast<T*>(
        SYS_OutputAlloc(pool, sizeof(T) * size_t(width + ES_OVRA_ROW_LEFT + ES_OVRA_ROW_RIGHT)));
    return p != nullptr ? p + ES_OVRA_ROW_LEFT : nullptr;
}

template <typename T> void FreeRow(SYS_OutputMemory* pool, T*& row) {
    if (row != nullptr) {
        // The margin offset must be taken off again, since the pool knows only the block's start.
        SYS_OutputFree(pool, row - ES_OVRA_ROW_LEFT);
        row = nullptr;
    }
}

void FillRowMargins(uint32_t* val, uint8_t* flag, int32_t width, uint32_t background,
                    uint8_t backgroundFlag) {
    for (int32_t x = -ES_OVRA_ROW_LEFT; x < 0; ++x) {
        val[x] = background;
        flag[x] = backgroundFlag;
    }
    for (int32_t x = width; x < width + ES_OVRA_ROW_RIGHT; ++x) {
        val[x] = background;
        flag[x] = backgroundFlag;
    }
}

} // namespace

bool ES_OVRARows_Alloc(ES_OVRARows* rows, SYS_OutputMemory* pool, int32_t width) {
    rows->curVal = AllocRow<uint32_t>(pool, width);
    rows->prevVal = AllocRow<uint32_t>(pool, width);
    rows->curFlag = AllocRow<uint8_t>(pool, width);
    rows->prevFlag = AllocRow<uint8_t>(pool, width);
    if (rows->curVal == nullptr || rows->prevVal == nullptr || rows->curFlag == nullptr ||
        rows->prevFlag == nullptr) {
        // Rows that were obtained are released; the null ones are skipped.
        ES_OVRARows_Free(rows, pool);
        return false;
    }
    return true;
}

void ES_OVRARows_Free(ES_OVRARows* rows, SYS_OutputMemory* pool) {
    FreeRow(pool, rows->curVal);
    FreeRow(pool, rows->prevVal);
    FreeRow(pool, rows->curFlag);
    FreeRow(pool, rows->prevFlag);
}

// Only pointers change places, so the margins travel with their rows and the new current row still
// holds old pixels until overwritten.
void ES_OVRARows_Swap(ES_OVRARows* rows) {
    std::swap(rows->curVal, rows->prevVal);
    std::swap(rows->curFlag, rows->prevFlag);
}

void ES_OVRARows_FillMargins(ES_OVRARows* rows, int32_t width, uint32_t background,
                             uint8_t backgroundFlag) {
    FillRowMargins(rows->curVal, rows->curFlag, width, background, backgroundFlag);
    FillRowMargins(rows->prevVal, rows->prevFlag, width, background, backgroundFlag);
}

// The pointers are shifted so that index x gives the candidate's pixel for position x: with code
// 3, index 10 reads pixel 11 of the previous row. Near the line's ends this reads the margins,
// which must be filled.
void ES_OVRARows_Reference(const ES_OVRARows* rows, int32_t code, bool oneByte,
                           const uint32_t** val, const uint8_t** flag) {
    switch (code) {
    case 0:
        *val = rows->curVal - 1;
        *flag = rows->curFlag - 1;
        break;
    case 1:
        *val = rows->prevVal - 1;
        *flag = rows->prevFlag - 1;
        break;
    case 2:
        *val = rows->prevVal;
        *flag = rows->prevFlag;
        break;
    case 3:
        *val = rows->prevVal + 1;
        *flag = rows->prevFlag + 1;
        break;
    default:
        // Needs a left margin of at least 8 pixels for one-byte pixels; the other branch needs 2
        // on the right.
        if (oneByte) {
            *val = rows->curVal - 8;
            *flag = rows->curFlag - 8;
        } else {
            *val = rows->prevVal + 2;
            *flag = rows->prevFlag + 2;
        }
        break;
    }
}

void ES_OVRA_MoveToFront(int32_t list[5], int32_t position) {
    const int32_t code = list[position];
    // Runs from the back so that no entry is overwritten before it has moved. Position 3 of {0, 1,
    // 2, 3, 4} gives {3, 0, 1, 2, 4}; position 0 changes nothing.
    for (int32_t i = position; i > 0; --i) {
        list[i] = list[i - 1];
    }
    list[0] = code;
}
