// Bit-level OVRA code (see ES_OVRACode.h).
#include "ES_OVRACode.h"

#include <utility>

namespace {

struct Code {
    uint32_t bits;
    int32_t length;
};

// Order codes by table state, orders 0..6.
constexpr Code kOrder[2][7] = {
    {{0b10, 2}, {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
    {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
};

struct RunClass {
    int32_t start;
    Code code;
    int32_t extra;
};

constexpr RunClass kRun[] = {
    {1, {0b00, 2}, 0},       {2, {0b010, 3}, 0},       {3, {0b011, 3}, 0},
    {4, {0b100, 3}, 1},      {6, {0b101, 3}, 2},       {10, {0b110, 3}, 4},
    {26, {0b111000, 6}, 3},  {34, {0b111001, 6}, 3},   {42, {0b111010, 6}, 3},
    {50, {0b111011, 6}, 4},  {66, {0b111100, 6}, 5},   {98, {0b111101, 6}, 6},
    {162, {0b111110, 6}, 9}, {674, {0b111111, 6}, 14},
};

// The long run classes after the prefix 111: 3 more bits pick one.
constexpr int32_t kLongRunStart[8] = {26, 34, 42, 50, 66, 98, 162, 674};
constexpr int32_t kLongRunExtra[8] = {3, 3, 3, 4, 5, 6, 9, 14};

struct ValueClass {
    int32_t start;
    Code prefix; // the sign bit follows
    int32_t extra;
};

constexpr ValueClass kValue[] = {
    {2, {0b011, 3}, 1},  {4, {0b100, 3}, 2},   {8, {0b101, 3}, 3},
    {16, {0b110, 3}, 5}, {48, {0b1110, 4}, 5}, {80, {0b1111, 4}, 6},
};

void Drain(ES_OVRABitWriter* w) {
    if (w->used == 0) {
        return;
    }
    if (w->out == nullptr || w->out->Write(w->out, w->staging, w->used) != w->used) {
        w->failed = 1;
    }
    w->total += w->used;
    w->used = 0;
}

void PutPiece(ES_OVRABitWriter* w, int32_t order, int32_t length) {
    ES_OVRABitWriter_PutOrder(w, order);
    int k = int(sizeof(kRun) / sizeof(kRun[0])) - 1;
    while (kRun[k].start > length) {
        --k;
    }
    ES_OVRABitWriter_Put(w, kRun[k].code.bits, kRun[k].code.length);
    if (kRun[k].extra > 0) {
        ES_OVRABitWriter_Put(w, uint32_t(length - kRun[k].start), kRun[k].extra);
    }
}

int32_t ReadByte(ES_OVRABitReader* r) {
    ES_Stream* s = r->in;
    if (s != nullptr) {
        ES_StreamBuffer& b = s->buffer;
        if (b.cursor < b.end || ES_Stream_Refill(s) > 0) {
            return *b.cursor++;
        }
    }
    ++r->pastEnd;
    return 0;
}

} // namespace

void ES_OVRABitWriter_Begin(ES_OVRABitWriter* w, ES_Stream* out) {
    w->out = out;
    w->used = 0;
    w->acc = 0;
    w->bits = 0;
    w->total = 0;
    w->table = 0;
    w->failed = 0;
}

void ES_OVRABitWriter_Put(ES_OVRABitWriter* w, uint32_t code, int32_t length) {
    // At most 7 bits are pending, so up to 24 more fit the 32-bit accumulator.
    while (length > 0) {
        const int32_t take = length > 16 ? 16 : length;
        length -= take;
        w->acc = (w->acc << take) | ((code >> length) & ((1u << take) - 1));
        w->bits += take;
        while (w->bits >= 8) {
            w->bits -= 8;
            if (w->used == w->capacity) {
                Drain(w);
            }
            w->staging[w->used++] = uint8_t(w->acc >> w->bits);
        }
        w->acc &= (1u << w->bits) - 1;
    }
}

void ES_OVRABitWriter_PutOrder(ES_OVRABitWriter* w, int32_t order) {
    const Code& c = kOrder[w->table][order];
    ES_OVRABitWriter_Put(w, c.bits, c.length);
}

void ES_OVRABitWriter_PutRun(ES_OVRABitWriter* w, int32_t order, int64_t length) {
    while (length > 0) {
        const int32_t piece = length > ES_OVRA_MAX_RUN ? ES_OVRA_MAX_RUN : int32_t(length);
        PutPiece(w, order, piece);
        length -= piece;
        order = 1;
    }
}

void ES_OVRABitWriter_PutValue(ES_OVRABitWriter* w, uint32_t value) {
    value &= 0xFF;
    const int32_t d = value <= 128 ? int32_t(value) : int32_t(value) - 256;
    const int32_t mag = d < 0 ? -d : d;
    if (mag == 0) {
        ES_OVRABitWriter_Put(w, 0b000, 3);
        return;
    }
    if (mag == 1) {
        ES_OVRABitWriter_Put(w, d > 0 ? 0b001 : 0b010, 3);
        return;
    }
    int k = int(sizeof(kValue) / sizeof(kValue[0])) - 1;
    while (kValue[k].start > mag) {
        --k;
    }
    ES_OVRABitWriter_Put(w, (kValue[k].prefix.bits << 1) | (d < 0 ? 1u : 0u),
                         kValue[k].prefix.length + 1);
    ES_OVRABitWriter_Put(w, uint32_t(mag - kValue[k].start), kValue[k].extra);
}

void ES_OVRABitWriter_SwitchTable(ES_OVRABitWriter* w) {
    ES_OVRABitWriter_PutOrder(w, ES_OVRA_ORDER_ESCAPE);
    ES_OVRABitWriter_Put(w, 0, 1);
    w->table ^= 1;
}

void ES_OVRABitWriter_End(ES_OVRABitWriter* w) {
    ES_OVRABitWriter_PutOrder(w, ES_OVRA_ORDER_ESCAPE);
    ES_OVRABitWriter_Put(w, 0b111, 3);
    if (w->bits > 0) {
        ES_OVRABitWriter_Put(w, (1u << (8 - w->bits)) - 1, 8 - w->bits);
    }
}

int64_t ES_OVRABitWriter_Finish(ES_OVRABitWriter* w) {
    if (w->bits > 0) { // a partial last byte, zero-filled
        ES_OVRABitWriter_Put(w, 0, 8 - w->bits);
    }
    Drain(w);
    return w->failed ? -1 : w->total;
}

int64_t ES_OVRABitWriter_Count(const ES_OVRABitWriter* w) {
    return w->total + w->used;
}

void ES_OVRABitReader_Reset(ES_OVRABitReader* r, ES_Stream* in) {
    r->in = in;
    r->window = 0;
    r->bits = 0;
    r->pastEnd = 0;
    r->table = 0;
}

uint32_t ES_OVRABitReader_Get(ES_OVRABitReader* r, int32_t length) {
    while (r->bits < length) {
        r->window = (r->window << 8) | uint64_t(ReadByte(r));
        r->bits += 8;
    }
    r->bits -= length;
    const uint32_t v = uint32_t(r->window >> r->bits) & ((1u << length) - 1);
    r->window &= (uint64_t(1) << r->bits) - 1;
    return v;
}

int32_t ES_OVRABitReader_GetOrder(ES_OVRABitReader* r) {
    const uint32_t b0 = ES_OVRABitReader_Get(r, 1);
    if (b0 == 0) {
        return r->table == 0 ? 1 : 0;
    }
    if (ES_OVRABitReader_Get(r, 1) == 0) {
        return r->table == 0 ? 0 : 1;
    }
    if (ES_OVRABitReader_Get(r, 1) == 0) {
        return 2;
    }
    return 3 + int32_t(ES_OVRABitReader_Get(r, 2)); // 3, 4, 5 or 6 (escape)
}

int32_t ES_OVRABitReader_GetRun(ES_OVRABitReader* r) {
    switch (ES_OVRABitReader_Get(r, 2)) {
    case 0:
        return 1;
    case 1:
        return 2 + int32_t(ES_OVRABitReader_Get(r, 1));
    case 2:
        return ES_OVRABitReader_Get(r, 1) == 0 ? 4 + int32_t(ES_OVRABitReader_Get(r, 1))
                                               : 6 + int32_t(ES_OVRABitReader_Get(r, 2));
    default:
        if (ES_OVRABitReader_Get(r, 1) == 0) {
            return 10 + int32_t(ES_OVRABitReader_Get(r, 4));
        }
        const uint32_t k = ES_OVRABitReader_Get(r, 3);
        return kLongRunStart[k] + int32_t(ES_OVRABitReader_Get(r, kLongRunExtra[k]));
    }
}

uint32_t ES_OVRABitReader_GetValue(ES_OVRABitReader* r) {
    const uint32_t p = ES_OVRABitReader_Get(r, 3);
    if (p == 0) {
        return 0;
    }
    if (p == 1) {
        return 1;
    }
    if (p == 2) {
        return 0xFF;
    }
    int32_t start = 0;
    int32_t extra = 0;
    if (p == 7) {
        const bool high = ES_OVRABitReader_Get(r, 1) != 0;
        start = high ? 80 : 48;
        extra = high ? 6 : 5;
    } else {
        static constexpr int32_t kStart[7] = {0, 0, 0, 2, 4, 8, 16};
        static constexpr int32_t kExtra[7] = {0, 0, 0, 1, 2, 3, 5};
        start = kStart[p];
        extra = kExtra[p];
    }
    const bool negative = ES_OVRABitReader_Get(r, 1) != 0;
    const int32_t mag = start + int32_t(ES_OVRABitReader_Get(r, extra));
    return uint32_t(negative ? -mag : mag) & 0xFF;
}

int32_t ES_OVRABitReader_HeldBytes(const ES_OVRABitReader* r) {
    const int32_t held = r->bits / 8 - r->pastEnd;
    return held > 0 ? held : 0;
}

namespace {

template <typename T> T* AllocRow(SYS_OutputMemory* pool, int32_t width) {
    auto* p = static_cast<T*>(
        SYS_OutputAlloc(pool, sizeof(T) * size_t(width + ES_OVRA_ROW_LEFT + ES_OVRA_ROW_RIGHT)));
    return p != nullptr ? p + ES_OVRA_ROW_LEFT : nullptr;
}

template <typename T> void FreeRow(SYS_OutputMemory* pool, T*& row) {
    if (row != nullptr) {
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

void ES_OVRARows_Swap(ES_OVRARows* rows) {
    std::swap(rows->curVal, rows->prevVal);
    std::swap(rows->curFlag, rows->prevFlag);
}

void ES_OVRARows_FillMargins(ES_OVRARows* rows, int32_t width, uint32_t background,
                             uint8_t backgroundFlag) {
    FillRowMargins(rows->curVal, rows->curFlag, width, background, backgroundFlag);
    FillRowMargins(rows->prevVal, rows->prevFlag, width, background, backgroundFlag);
}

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
    for (int32_t i = position; i > 0; --i) {
        list[i] = list[i - 1];
    }
    list[0] = code;
}
