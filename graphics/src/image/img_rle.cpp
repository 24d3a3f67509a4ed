// The run-length encoder of image compression code 8: one continuous bit
// stream for the whole image, most significant bit first, with literals
// (differences to the left neighbour) and runs that copy one of five
// reference pixels, kept in move-to-front order.
//
// Each line lies 8 bytes into a buffer with 12 bytes after it, so the
// neighbours left of the first pixel and right of the last read the fill
// value; a sentinel just right of the current line differs from every
// reference there, so measuring a run needs no bounds test.
#include <cstring>

#include "graphics/image/img.h"

namespace {

constexpr DWORD kMargin = 8; // bytes before the line
constexpr DWORD kSlack = 20; // margin before and after
constexpr DWORD kMaxChunk = 17057;
constexpr DWORD kMaxLineBuffer = 65535;

// Symbols: 0 literal, 1..5 run at position (symbol + flag), 6 escape.
struct Code {
    WORD bits;
    WORD length;
};
constexpr Code kSymbols[2][7] = {
    {{0b10, 2}, {0b0, 1}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
    {{0b0, 1}, {0b10, 2}, {0b110, 3}, {0b11100, 5}, {0b11101, 5}, {0b11110, 5}, {0b11111, 5}},
};

struct LengthRow {
    DWORD first;
    WORD code;
    WORD codeLength;
    WORD extra;
};
constexpr LengthRow kLengths[] = {
    {1, 0b00, 2, 0},       {2, 0b010, 3, 0},       {3, 0b011, 3, 0},     {4, 0b100, 3, 1},
    {6, 0b101, 3, 2},      {10, 0b110, 3, 4},      {26, 0b111000, 6, 3}, {34, 0b111001, 6, 3},
    {42, 0b111010, 6, 3},  {50, 0b111011, 6, 4},   {66, 0b111100, 6, 5}, {98, 0b111101, 6, 6},
    {162, 0b111110, 6, 9}, {674, 0b111111, 6, 14},
};

struct MagnitudeRow {
    DWORD first;
    WORD code;
    WORD codeLength;
    WORD extra;
};
// Magnitudes 2 and above; 0 and 1 have codes of their own.
constexpr MagnitudeRow kMagnitudes[] = {
    {2, 0b011, 3, 1},  {4, 0b100, 3, 2},   {8, 0b101, 3, 3},
    {16, 0b110, 3, 5}, {48, 0b1110, 4, 5}, {80, 0b1111, 4, 6},
};

// Appends the low `count` bits of value (count at most 16), most
// significant first; full bytes go out.
bool Put(RLEBITS& b, DWORD value, DWORD count) {
    DWORD acc = (DWORD(b.bits) << count) | (value & ((1u << count) - 1));
    DWORD pending = b.count + count;
    while (pending >= 8) {
        if (b.written >= b.capacity) {
            return false;
        }
        pending -= 8;
        b.output[b.written++] = static_cast<BYTE>(acc >> pending);
    }
    b.bits = static_cast<WORD>(acc & ((1u << pending) - 1));
    b.count = static_cast<WORD>(pending);
    return true;
}

bool PutSymbol(RLEBITS& b, DWORD symbol) {
    const Code& c = kSymbols[b.mode][symbol];
    return Put(b, c.bits, c.length);
}

bool PutLength(RLEBITS& b, DWORD length) {
    size_t r = sizeof kLengths / sizeof kLengths[0];
    while (r-- > 0 && kLengths[r].first > length) {
    }
    const LengthRow& row = kLengths[r];
    return Put(b, (DWORD(row.code) << row.extra) | (length - row.first),
               row.codeLength + row.extra);
}

// The code of every difference byte 0..255 (taken modulo 256 into
// -127..128; 128 as positive): bits and length, code, sign and extra bits
// in one.
struct DifferenceCodes {
    Code code[256];
    constexpr DifferenceCodes() : code{} {
        for (int raw = 0; raw < 256; ++raw) {
            const int d = raw > 128 ? raw - 256 : raw;
            const DWORD magnitude = static_cast<DWORD>(d < 0 ? -d : d);
            const DWORD negative = d < 0 ? 1 : 0;
            if (magnitude == 0) {
                code[raw] = {0b000, 3};
            } else if (magnitude == 1) {
                code[raw] = {WORD(negative ? 0b010 : 0b001), 3};
            } else {
                size_t r = sizeof kMagnitudes / sizeof kMagnitudes[0];
                while (r-- > 0 && kMagnitudes[r].first > magnitude) {
                }
                const MagnitudeRow& row = kMagnitudes[r];
                code[raw] = {WORD((((DWORD(row.code) << 1) | negative) << row.extra) |
                                  (magnitude - row.first)),
                             WORD(row.codeLength + 1 + row.extra)};
            }
        }
    }
};
constexpr DifferenceCodes kDifferences;

bool PutDifference(RLEBITS& b, BYTE value, BYTE left) {
    const int raw = int(value) - int(left);
    const int wrapped = raw & 0xFF;
    if (wrapped == 128 && raw < 0) {
        // A magnitude of 128 keeps the sign of the unwrapped difference.
        return Put(b, (((0b1111u << 1) | 1u) << 6) | (128 - 80), 11);
    }
    const Code& c = kDifferences.code[wrapped];
    return Put(b, c.bits, c.length);
}

BYTE* Pixel(const RLEENCODER* e, BYTE* line, LONG index) {
    return line + kMargin + index * LONG(e->pixelUnit == 1 ? 1 : 4);
}

DWORD Load4(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, 4);
    return v;
}

// How many pixels from `start` of the current line copy reference `kind`;
// `left` is the value kind 0 holds.
DWORD Measure(const RLEENCODER* e, DWORD start, DWORD kind, const BYTE* left) {
    const bool one = e->pixelUnit == 1;
    const LONG unit = one ? 1 : 4;
    const BYTE* p = e->current + kMargin + LONG(start) * unit;
    // The sentinel right of the line stops every run; the bound only
    // guards against a buffer mistake.
    const DWORD limit = e->width - start;
    DWORD n = 0;
    if (kind == 0) {
        if (one) {
            const BYTE v = *left;
            while (n < limit && p[n] == v) {
                ++n;
            }
        } else {
            const DWORD v = Load4(left);
            while (n < limit && Load4(p + 4 * n) == v) {
                ++n;
            }
        }
        return n;
    }
    const BYTE* line = e->previous;
    LONG offset = 0; // of the reference, in pixels, relative to the pixel
    switch (kind) {
    case 1:
        offset = -1;
        break;
    case 3:
        offset = 1;
        break;
    case 4:
        if (one) {
            line = e->current;
            offset = -8;
        } else {
            offset = 2;
        }
        break;
    default:
        break;
    }
    const BYTE* ref = line + kMargin + (LONG(start) + offset) * unit;
    if (one) {
        while (n < limit && p[n] == ref[n]) {
            ++n;
        }
    } else {
        while (n < limit && Load4(p + 4 * n) == Load4(ref + 4 * n)) {
            ++n;
        }
    }
    return n;
}

void MoveToFront(RLEENCODER* e, DWORD position) {
    const BYTE kind = e->references[position - 1];
    for (DWORD p = position - 1; p > 0; --p) {
        e->references[p] = e->references[p - 1];
    }
    e->references[0] = kind;
}

// Sends a run of the kind at `position`, in chunks of at most 17,057.
bool SendRun(RLEENCODER* e, DWORD position, DWORD length) {
    DWORD symbol = position - e->afterRun;
    DWORD left = length;
    while (left > 0) {
        const DWORD chunk = left > kMaxChunk ? kMaxChunk : left;
        if (symbol == 1) {
            ++e->balance;
        }
        if (!PutSymbol(e->bits, symbol) || !PutLength(e->bits, chunk)) {
            return false;
        }
        left -= chunk;
        symbol = 1; // further chunks continue with the kind now in front
        MoveToFront(e, position);
        position = 1;
    }
    e->afterRun = length % kMaxChunk != 0 ? 1 : 0;
    return true;
}

bool SendLiteral(RLEENCODER* e, const BYTE* pixel, const BYTE* left) {
    --e->balance;
    if (!PutSymbol(e->bits, 0)) {
        return false;
    }
    const DWORD bytes = e->pixelUnit == 4 ? 4 : e->pixelUnit == 3 ? 3 : 1;
    for (DWORD k = 0; k < bytes; ++k) {
        if (!PutDifference(e->bits, pixel[k], left[k])) {
            return false;
        }
    }
    e->afterRun = 0;
    return true;
}

void Fail(RLEENCODER* e) {
    e->state = -4;
}

BYTE SentinelFor(const RLEENCODER* e) {
    const BYTE a = *Pixel(e, e->current, LONG(e->width) - 1);
    const BYTE b = *Pixel(e, e->previous, LONG(e->width) - 1);
    const BYTE c = e->current[kMargin + e->lineBytes - 8];
    DWORD s = (e->fill + 1u) & 0xFF;
    while (s == a || s == b || s == c) {
        s = (s + 1) % 255;
    }
    return static_cast<BYTE>(s);
}

} // namespace

RLEENCODER* rle_Create(DWORD width, DWORD height, DWORD bitsPerPixel) {
    if (width == 0 || (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        return nullptr;
    }
    const DWORD unit = bitsPerPixel / 8;
    const unsigned long long lineBytes = (unsigned long long)width * (unit == 1 ? 1 : 4);
    if (lineBytes + kSlack > kMaxLineBuffer) {
        return nullptr;
    }
    auto* e = static_cast<RLEENCODER*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, sizeof(RLEENCODER)));
    if (!e) {
        return nullptr;
    }
    const DWORD buffer = static_cast<DWORD>(lineBytes) + kSlack;
    e->storage = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 2 * buffer));
    if (!e->storage) {
        GlobalFree(e);
        return nullptr;
    }
    e->state = 1;
    e->lineLimit = height;
    e->width = width;
    e->lineBytes = static_cast<DWORD>(lineBytes);
    e->pixelUnit = unit;
    e->fill = unit == 1 ? 0 : 0xFF;
    e->previous = e->storage;
    e->current = e->storage + buffer;
    std::memset(e->storage, e->fill, 2 * buffer);
    static const BYTE kStart[5] = {0, 2, 1, 3, 4};
    std::memcpy(e->references, kStart, sizeof kStart);
    e->position = 1;
    return e;
}

void rle_Free(RLEENCODER* e) {
    if (e) {
        GlobalFree(e->storage);
        GlobalFree(e);
    }
}

int rle_EncodeLine(RLEENCODER* e, const BYTE* row, BYTE* output, DWORD capacity) {
    if (!e || e->state <= 0) {
        return -1;
    }
    if (!row || !output) {
        Fail(e);
        return -1;
    }
    if (e->lineLimit != 0 && e->linesDone >= e->lineLimit) {
        e->state = 0;
        return -1;
    }
    e->bits.output = output;
    e->bits.capacity = capacity;
    e->bits.written = 0;
    e->balance = 0;

    // The line, 24-bit pixels widened to four bytes with the fill byte.
    BYTE* cur = e->current + kMargin;
    if (e->pixelUnit == 3) {
        for (DWORD i = 0; i < e->width; ++i) {
            cur[4 * i] = row[3 * i];
            cur[4 * i + 1] = row[3 * i + 1];
            cur[4 * i + 2] = row[3 * i + 2];
            cur[4 * i + 3] = e->fill;
        }
    } else {
        std::memcpy(cur, row, e->lineBytes);
    }
    std::memset(e->previous + kMargin + e->lineBytes, e->fill, kSlack - kMargin);
    std::memset(e->current + kMargin + e->lineBytes, e->fill, kSlack - kMargin);
    e->current[kMargin + e->lineBytes] = SentinelFor(e);

    BYTE fillPixel[4];
    std::memset(fillPixel, e->fill, sizeof fillPixel);
    DWORD i = 0;
    bool ok = true;
    if (e->pendingRun > 0) {
        const DWORD kind = e->references[e->position - 1];
        const DWORD more = Measure(e, 0, kind, fillPixel);
        if (more == e->width) {
            e->pendingRun += more;
            i = e->width;
        } else {
            ok = SendRun(e, e->position, e->pendingRun + more);
            e->pendingRun = 0;
            i = more;
        }
    }
    while (ok && i < e->width) {
        const BYTE* left = Pixel(e, e->current, LONG(i) - 1);
        DWORD best = 0, bestPosition = 0;
        for (DWORD position = 1 + e->afterRun; position <= 5; ++position) {
            const DWORD n = Measure(e, i, e->references[position - 1], left);
            if (n > best) {
                best = n;
                bestPosition = position;
            }
        }
        if (best == 0) {
            ok = SendLiteral(e, Pixel(e, e->current, LONG(i)), left);
            ++i;
        } else if (i + best == e->width) {
            e->pendingRun = best;
            e->position = bestPosition;
            i = e->width;
        } else {
            ok = SendRun(e, bestPosition, best);
            i += best;
        }
    }
    if (ok) {
        if (e->bits.mode == 1 && e->balance >= 8) {
            ok = PutSymbol(e->bits, 6) && Put(e->bits, 0, 1);
            e->bits.mode = 0;
        } else if (e->bits.mode == 0 && e->balance <= -8) {
            ok = PutSymbol(e->bits, 6) && Put(e->bits, 0, 1);
            e->bits.mode = 1;
        }
    }
    if (!ok) {
        Fail(e);
        return -1;
    }
    BYTE* t = e->previous;
    e->previous = e->current;
    e->current = t;
    ++e->linesDone;
    return static_cast<int>(e->bits.written);
}

int rle_Finish(RLEENCODER* e, BYTE* output, DWORD capacity) {
    if (!e) {
        return -1;
    }
    int result = -1;
    if (e->state >= 0 && output) {
        e->bits.output = output;
        e->bits.capacity = capacity;
        e->bits.written = 0;
        bool ok = true;
        if (e->pendingRun > 0) {
            ok = SendRun(e, e->position, e->pendingRun);
            e->pendingRun = 0;
        }
        // The escape, the end bits 111 and 1-bits to the byte boundary.
        ok = ok && PutSymbol(e->bits, 6) && Put(e->bits, 0b111, 3);
        while (ok && e->bits.count != 0) {
            ok = Put(e->bits, 1, 1);
        }
        if (ok) {
            result = static_cast<int>(e->bits.written);
        }
    }
    rle_Free(e);
    return result;
}
