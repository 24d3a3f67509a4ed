// MD5 message digest (RFC 1321).
#include <cstring>

#include "common/printer/prnid.h"
#include "vast/bytes.h"

namespace {

// Computes a 16-byte digest of data fed in pieces of any length. The order is md5_Init, md5_Update
// as often as needed, then md5_Final, which wipes the context, so another digest needs md5_Init
// again. Between calls the context carries the running state, the bit count and the bytes that do
// not yet fill a 64-byte block; md5_Transform mixes each full block into the state.
constexpr DWORD kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, as a shift by 32 is undefined; kShift holds 4 to 23.
DWORD Rotate(DWORD x, int n) {
    return (x << n) | (x >> (32 - n));
}

} // namespace

void md5_Transform(DWORD state[4], const BYTE block[64]) {
    DWORD x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = vast::load_le32(block + 4 * i);
    }
    DWORD a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        int round = i / 16;
        DWORD f = 0;
        int k = 0;
        switch (round) {
        case 0:
            f = (b & c) | (~b & d);
            k = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in another order; this one starts 1, 6, 11, 0.
            k = (5 * i + 1) % 16;
            break;
        case 2:
            f = b ^ c ^ d;
            k = (3 * i + 5) % 16;
            break;
        default:
            f = c ^ (b | ~d);
            k = (7 * i) % 16;
            break;
        }
        // The four variables trade roles at each step, so one formula serves all 64; t saves d
        // before it is overwritten.
        DWORD t = d;
        d = c;
        c = b;
        b = b + Rotate(a + f + kSine[i] + x[k], kShift[round][i % 4]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void md5_Init(MD5CTX* context) {
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md5_Update(MD5CTX* context, const void* bytes, DWORD length) {
    const auto* in = static_cast<const BYTE*>(bytes);
    DWORD index = (context->count[0] >> 3) & 0x3F;
    DWORD bits = length << 3;
    context->count[0] += bits;
    // A sum smaller than its addend means the low word wrapped, so one is carried. The three bits
    // lost in length << 3 are added to the high word next.
    if (context->count[0] < bits) {
        ++context->count[1];
    }
    context->count[1] += length >> 29;
    DWORD room = 64 - index;
    DWORD i = 0;
    // With 60 bytes buffered and 100 arriving, 4 complete the buffer, 64 are hashed straight from
    // the input and 32 are kept.
    if (length >= room) {
        std::memcpy(context->buffer + index, in, room);
        md5_Transform(context->state, context->buffer);
        for (i = room; i + 63 < length; i += 64) {
            md5_Transform(context->state, in + i);
        }
        index = 0;
    }
    std::memcpy(context->buffer + index, in + i, length - i);
}

void md5_Final(MD5CTX* context, BYTE digest[16]) {
    BYTE length[8];
    // Saved before padding, because md5_Update counts the padding too.
    vast::store_le32(length, context->count[0]);
    vast::store_le32(length + 4, context->count[1]);
    DWORD index = (context->count[0] >> 3) & 0x3F;
    static const BYTE kPadding[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte is always
    // added: index 55 takes 1, index 56 takes 64.
    md5_Update(context, kPadding, index < 56 ? 56 - index : 120 - index);
    md5_Update(context, length, 8);
    for (int i = 0; i < 4; ++i) {
        vast::store_le32(digest + 4 * i, context->state[i]);
    }
    std::memset(context, 0, sizeof *context);
}
