// Raster-operation kernels. Every code has its own loop, generated from the
// code's truth table at compile time: a ROP3 function is split on the pattern
// bit into two ROP2 functions of source and destination, each the OR of the
// minterms its code selects, and the compiler folds the constant terms away.
// The loops run 16 bytes a step as bit vectors (the operations are bitwise,
// so any width gives the same bits), then the rest a word or byte at a time.
#include "RND_Rop.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// 16 bytes as a vector of words: SSE2 on every x86-64 processor.
typedef uint32_t Block __attribute__((vector_size(16)));
constexpr int32_t kBlockBytes = int32_t(sizeof(Block));

inline Block LoadBlock(const void* p) {
    Block b;
    std::memcpy(&b, p, sizeof b);
    return b;
}
inline void StoreBlock(void* p, Block b) {
    std::memcpy(p, &b, sizeof b);
}

// The blocks may be taken whole only where every row is the destination
// itself or lies wholly apart from it for the block's bytes: a row that
// overlaps the destination at another place must see each element's
// result before the next element reads it, as the plain loop does.
inline bool Apart(const void* destination, const void* other, int32_t bytes) {
    const auto d = reinterpret_cast<uintptr_t>(destination);
    const auto o = reinterpret_cast<uintptr_t>(other);
    return d == o || o + uintptr_t(bytes) <= d || d + uintptr_t(bytes) <= o;
}

// ROP2 function of `code` (0..15) on pen p and destination d: bit 2p + d.
template <unsigned Code, typename T> inline T Rop2(T p, T d) {
    T r = p ^ p; // zero of the type
    if constexpr ((Code & 1) != 0) {
        r |= ~p & ~d;
    }
    if constexpr ((Code & 2) != 0) {
        r |= ~p & d;
    }
    if constexpr ((Code & 4) != 0) {
        r |= p & ~d;
    }
    if constexpr ((Code & 8) != 0) {
        r |= p & d;
    }
    return r;
}

// ROP3 function of `code` on pattern p, source s and destination d: bit
// 4p + 2s + d. The high nibble is the function of (s, d) where p is set, the
// low nibble where it is clear.
template <unsigned Code, typename T> inline T Rop3(T p, T s, T d) {
    constexpr unsigned high = Code >> 4;
    constexpr unsigned low = Code & 15;
    if constexpr (high == low) {
        return Rop2<low>(s, d);
    } else if constexpr (high == 0) {
        return ~p & Rop2<low>(s, d);
    } else if constexpr (low == 0) {
        return p & Rop2<high>(s, d);
    } else {
        return (p & Rop2<high>(s, d)) | (~p & Rop2<low>(s, d));
    }
}

// Elements of `n` (of `size` bytes) taken as whole blocks, for rows that
// may be.
inline int32_t BlockElements(int32_t n, int32_t size, bool apart) {
    return apart ? n / (kBlockBytes / size) * (kBlockBytes / size) : 0;
}

template <unsigned Code> void Rop2WordsLoop(int32_t n, uint32_t* dst, const uint32_t* pen) {
    int32_t i = 0;
    for (const int32_t whole = BlockElements(n, 4, Apart(dst, pen, 4 * n)); i < whole; i += 4) {
        StoreBlock(dst + i, Rop2<Code>(LoadBlock(pen + i), LoadBlock(dst + i)));
    }
    for (; i < n; ++i) {
        dst[i] = Rop2<Code>(pen[i], dst[i]);
    }
}

template <unsigned Code> void Rop2WordsConstLoop(int32_t n, uint32_t* dst, uint32_t pen) {
    const Block p = {pen, pen, pen, pen};
    int32_t i = 0;
    for (const int32_t whole = BlockElements(n, 4, true); i < whole; i += 4) {
        StoreBlock(dst + i, Rop2<Code>(p, LoadBlock(dst + i)));
    }
    for (; i < n; ++i) {
        dst[i] = Rop2<Code>(pen, dst[i]);
    }
}

template <unsigned Code> void Rop2BytesLoop(int32_t n, uint8_t* dst, const uint8_t* pen) {
    int32_t i = 0;
    for (const int32_t whole = BlockElements(n, 1, Apart(dst, pen, n)); i < whole; i += 16) {
        StoreBlock(dst + i, Rop2<Code>(LoadBlock(pen + i), LoadBlock(dst + i)));
    }
    for (; i < n; ++i) {
        dst[i] = uint8_t(Rop2<Code>(uint32_t(pen[i]), uint32_t(dst[i])));
    }
}

template <unsigned Code>
void Rop3WordsLoop(int32_t n, uint32_t* dst, const uint32_t* src, const uint32_t* pat) {
    int32_t i = 0;
    const bool apart = Apart(dst, src, 4 * n) && Apart(dst, pat, 4 * n);
    for (const int32_t whole = BlockElements(n, 4, apart); i < whole; i += 4) {
        StoreBlock(dst + i, Rop3<Code>(LoadBlock(pat + i), LoadBlock(src + i), LoadBlock(dst + i)));
    }
    for (; i < n; ++i) {
        dst[i] = Rop3<Code>(pat[i], src[i], dst[i]);
    }
}

template <unsigned Code>
void Rop3BytesLoop(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* pat) {
    int32_t i = 0;
    const bool apart = Apart(dst, src, n) && Apart(dst, pat, n);
    for (const int32_t whole = BlockElements(n, 1, apart); i < whole; i += 16) {
        StoreBlock(dst + i, Rop3<Code>(LoadBlock(pat + i), LoadBlock(src + i), LoadBlock(dst + i)));
    }
    for (; i < n; ++i) {
        dst[i] = uint8_t(Rop3<Code>(uint32_t(pat[i]), uint32_t(src[i]), uint32_t(dst[i])));
    }
}

using Rop2WordsFn = void (*)(int32_t, uint32_t*, const uint32_t*);
using Rop2WordsConstFn = void (*)(int32_t, uint32_t*, uint32_t);
using Rop2BytesFn = void (*)(int32_t, uint8_t*, const uint8_t*);
using Rop3WordsFn = void (*)(int32_t, uint32_t*, const uint32_t*, const uint32_t*);
using Rop3BytesFn = void (*)(int32_t, uint8_t*, const uint8_t*, const uint8_t*);

template <size_t... C> constexpr auto Rop2WordsTable(std::index_sequence<C...>) {
    return std::array<Rop2WordsFn, sizeof...(C)>{&Rop2WordsLoop<C>...};
}
template <size_t... C> constexpr auto Rop2WordsConstTable(std::index_sequence<C...>) {
    return std::array<Rop2WordsConstFn, sizeof...(C)>{&Rop2WordsConstLoop<C>...};
}
template <size_t... C> constexpr auto Rop2BytesTable(std::index_sequence<C...>) {
    return std::array<Rop2BytesFn, sizeof...(C)>{&Rop2BytesLoop<C>...};
}
template <size_t... C> constexpr auto Rop3WordsTable(std::index_sequence<C...>) {
    return std::array<Rop3WordsFn, sizeof...(C)>{&Rop3WordsLoop<C>...};
}
template <size_t... C> constexpr auto Rop3BytesTable(std::index_sequence<C...>) {
    return std::array<Rop3BytesFn, sizeof...(C)>{&Rop3BytesLoop<C>...};
}

constexpr auto kRop2Words = Rop2WordsTable(std::make_index_sequence<16>());
constexpr auto kRop2WordsConst = Rop2WordsConstTable(std::make_index_sequence<16>());
constexpr auto kRop2Bytes = Rop2BytesTable(std::make_index_sequence<16>());
constexpr auto kRop3Words = Rop3WordsTable(std::make_index_sequence<256>());
constexpr auto kRop3Bytes = Rop3BytesTable(std::make_index_sequence<256>());

// The ROP2 loop to run, or -1 when the code leaves the destination as it is
// (the no-op code 10 and every code above 15).
int32_t Rop2Index(int32_t count, int32_t code) {
    const int32_t c = code & 0xFF;
    if (count <= 0 || c > 15 || c == RND_ROP2_NOP) {
        return -1;
    }
    return c;
}

int32_t Rop3Index(int32_t count, int32_t code) {
    const int32_t c = code & 0xFF;
    if (count <= 0 || c == RND_ROP3_DSTCOPY) {
        return -1;
    }
    return c;
}

} // namespace

int RND_Rop2Words(RND_PaintContext*, int32_t count, uint32_t* destination, const uint32_t* pen,
                  int32_t code) {
    const int32_t c = Rop2Index(count, code);
    if (c >= 0) {
        kRop2Words[size_t(c)](count, destination, pen);
    }
    return 0;
}

int RND_Rop2WordsConst(RND_PaintContext*, int32_t count, uint32_t* destination, uint32_t pen,
                       int32_t code) {
    const int32_t c = Rop2Index(count, code);
    if (c >= 0) {
        kRop2WordsConst[size_t(c)](count, destination, pen);
    }
    return 0;
}

int RND_Rop2Bytes(RND_PaintContext*, int32_t count, uint8_t* destination, const uint8_t* pen,
                  int32_t code) {
    const int32_t c = Rop2Index(count, code);
    if (c >= 0) {
        kRop2Bytes[size_t(c)](count, destination, pen);
    }
    return 0;
}

int RND_Rop3Words(RND_PaintContext*, int32_t count, uint32_t* destination, const uint32_t* source,
                  const uint32_t* pattern, int32_t code) {
    const int32_t c = Rop3Index(count, code);
    if (c >= 0) {
        kRop3Words[size_t(c)](count, destination, source, pattern);
    }
    return 0;
}

int RND_Rop3Bytes(RND_PaintContext*, int32_t count, uint8_t* destination, const uint8_t* source,
                  const uint8_t* pattern, int32_t code) {
    const int32_t c = Rop3Index(count, code);
    if (c >= 0) {
        kRop3Bytes[size_t(c)](count, destination, source, pattern);
    }
    return 0;
}
