// Resource-parameter library stand-in.
//
// Every request the engine makes is answered with a read-only buffer of the
// size the engine reads, generated on first use by the rules below and kept
// for the life of the process (so an address stays valid while the engine
// lives). Multi-byte values are little-endian.
//
//   category 100, RES_GetNumber(index): page limit / page budget in MiB,
//       32 for every index unless a test set another value.
//   category 100, RES_GetBuffer(1000 + side): 816 bytes, the KT40 strategy
//       table of a side (1 front, 0 back): four 51-word entries, one per
//       strategy k (0 runs and literals, 1 image reduction, 2 full raster,
//       3 Disc40). Entry k: line ratio 1.0 (a line may take its raw size),
//       page ratio 2.0 (a page half its raw size) as floats, the
//       parameter-set count (1, 8, 8, 4), then eight parameter sets of six
//       words; set i: tolerance value 0, 30, 60, 120, 240, 480, 900, 1800
//       (lossless first, channel caps 0 to 28), fifth distance 0 (the pixel
//       type's own), candidate masks 0x1F and 0x1F, DS40 mode i mod 3 and
//       block size min(16, 2 + 2 i). Both sides are alike.
//   category 101, RES_GetBuffer(n): colour table of 20,428 bytes: 8 header
//       bytes (the table number as a word, then 0), three identity input
//       curves (blue, green, red), then the 17x17x17 grid, entry
//       289 b + 17 g + r, of the grid points' toners (grid values 16 k, or
//       255 for k = 16; the word holds C in bits 0-7, M 8-15, Y 16-23, K
//       24-31). Each number the graphics library sends is a conversion of
//       its own kind: lcms2's transform from sRGB into one of the printer's
//       CMYK profiles (light, medium or heavy black generation, or vivid)
//       with the rendering intent its choice names, made at build time by
//       tablegen (tablegen.cpp lists each number's kind). A number no choice
//       sends gets table 1's conversion.
//   category 102, RES_GetBuffer(3000 + i): halftone screen: cell width 8,
//       8 rows, row shift i mod 8, six zero bytes, then the 8x8 Bayer matrix
//       scaled to thresholds 4 * m + 2.
//   category 103, RES_GetBuffer(4000): 1,024 bytes, four identity curves
//       (K, Y, M, C); RES_GetBuffer(4500 + n): 256 bytes, v -> min(255, v + n).
//   category 104, RES_GetBuffer(i): 28 bytes of trapping parameters: flags
//       bit 1 (underprint) for odd i, bit 2 (5x5 window) for i >= 2; dense
//       threshold 128, light threshold 32, ceiling 200, floor 64, contributor
//       floor 16, total colour limit 0x300, underprint maxima 40, 40, 40,
//       minimum 200, values 20, 20, 20.
//   category 105, RES_GetBuffer(i): 1,068 bytes of edge-enhancement
//       parameters: flags 0xE0; component k record: 32, 48, 64, 0, gradient
//       threshold 96 + i, contrast 40, 0; enhancement table entry v, all four
//       bytes min(255, v + v / 8); total colour limit 0x300.
//   category 106, RES_GetBuffer(i): 36 bytes of digital-filter coefficients
//       (4,096 is 1.0): a mild sharpening whose taps sum to 4,096, so flat
//       areas keep their value: with s = 256 + 64 (i mod 8), component c:
//       centre 4,096 + 2 s, distance 1 -s, distances 2, 3: 0.
//
// Other categories get null (and -1 from RES_GetNumber). Test hooks set the
// page limit per index, replace a side's KT40 strategy table and make every
// request fail; the reset brings the generated tables back.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "colour_tables.h"
#include "win32/base.h"

namespace {

std::mutex gLock;
std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> gBuffers;
std::map<int32_t, int32_t> gPageLimits;
bool gFailing = false;

constexpr int32_t kDefaultPageLimit = 32;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = uint8_t(v >> (8 * i));
    }
}

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

constexpr size_t kKT40TableBytes = 816;

void PutFloat(std::vector<uint8_t>& b, size_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(b, at, bits);
}

std::vector<uint8_t> KT40Strategy() {
    static constexpr int32_t kCounts[4] = {1, 8, 8, 4};
    static constexpr int32_t kTolerance[8] = {0, 30, 60, 120, 240, 480, 900, 1800};
    std::vector<uint8_t> b(kKT40TableBytes, 0);
    for (int32_t k = 0; k < 4; ++k) {
        const size_t entry = size_t(k) * 204;
        PutFloat(b, entry, 1.0f);
        PutFloat(b, entry + 4, 2.0f);
        Put32(b, entry + 8, uint32_t(kCounts[k]));
        for (int32_t i = 0; i < 8; ++i) {
            const size_t set = entry + 12 + size_t(i) * 24;
            Put32(b, set, uint32_t(kTolerance[i]));
            Put32(b, set + 4, 0);
            Put32(b, set + 8, 0x1F);
            Put32(b, set + 12, 0x1F);
            Put32(b, set + 16, uint32_t(i % 3));
            Put32(b, set + 20, uint32_t(std::min(16, 2 + 2 * i)));
        }
    }
    return b;
}

// The table of a rendering-table number; numbers no choice sends take
// table 1's conversion.
const uint8_t* ColourTable(int32_t n) {
    const resparam::ColourTable* first = nullptr;
    for (size_t i = 0; i < resparam::kColourTableCount; ++i) {
        const resparam::ColourTable& t = resparam::kColourTables[i];
        if (t.number == n) {
            return t.bytes;
        }
        if (t.number == 1) {
            first = &t;
        }
    }
    return first ? first->bytes : nullptr;
}

std::vector<uint8_t> Screen(int32_t i) {
    static constexpr uint8_t kBayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};
    std::vector<uint8_t> b(12 + 64, 0);
    Put16(b, 0, 8);
    Put16(b, 2, 8);
    Put16(b, 4, uint16_t(((i % 8) + 8) % 8));
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            b[12 + size_t(r) * 8 + c] = uint8_t(4 * kBayer[r][c] + 2);
        }
    }
    return b;
}

std::vector<uint8_t> ToneCurves(int32_t index) {
    if (index == 4000) {
        std::vector<uint8_t> b(1024);
        for (size_t i = 0; i < b.size(); ++i) {
            b[i] = uint8_t(i & 0xFF);
        }
        return b;
    }
    std::vector<uint8_t> b(256);
    const int32_t n = index - 4500;
    for (int v = 0; v < 256; ++v) {
        const int64_t out = int64_t(v) + n;
        b[v] = uint8_t(std::clamp<int64_t>(out, 0, 255));
    }
    return b;
}

std::vector<uint8_t> Trapping(int32_t i) {
    std::vector<uint8_t> b(28, 0);
    Put32(b, 4, ((i & 1) ? 2u : 0u) | (i >= 2 ? 4u : 0u));
    b[8] = 128;
    b[9] = 32;
    b[10] = 200;
    b[11] = 64;
    b[12] = 16;
    Put32(b, 16, 0x300);
    b[20] = b[21] = b[22] = 40;
    b[23] = 200;
    b[24] = b[25] = b[26] = 20;
    return b;
}

std::vector<uint8_t> EdgeEnhance(int32_t i) {
    std::vector<uint8_t> b(1068, 0);
    b[4] = 0xE0;
    for (int k = 0; k < 4; ++k) {
        const size_t r = 8 + size_t(k) * 8;
        b[r] = 32;
        b[r + 1] = 48;
        b[r + 2] = 64;
        Put16(b, r + 4, uint16_t(96 + (i & 0x3FF)));
        b[r + 6] = 40;
    }
    for (int v = 0; v < 256; ++v) {
        const uint8_t e = uint8_t(std::min(255, v + v / 8));
        for (int c = 0; c < 4; ++c) {
            b[40 + size_t(v) * 4 + c] = e;
        }
    }
    Put32(b, 1064, 0x300);
    return b;
}

std::vector<uint8_t> DigitalFilter(int32_t i) {
    std::vector<uint8_t> b(36, 0);
    for (int c = 0; c < 4; ++c) {
        const size_t at = 4 + size_t(c) * 8;
        const int32_t sharpen = 256 + 64 * (((i % 8) + 8) % 8);
        Put16(b, at, uint16_t(4096 + 2 * sharpen));
        Put16(b, at + 2, uint16_t(-sharpen));
    }
    return b;
}

bool Generate(int32_t category, int32_t index, std::vector<uint8_t>* out) {
    switch (category) {
    case 100:
        *out = KT40Strategy();
        return true;
    case 102:
        *out = Screen(index - 3000);
        return true;
    case 103:
        *out = ToneCurves(index);
        return true;
    case 104:
        *out = Trapping(index);
        return true;
    case 105:
        *out = EdgeEnhance(index);
        return true;
    case 106:
        *out = DigitalFilter(index);
        return true;
    default:
        return false;
    }
}

} // namespace

VAST_EXPORT void* RES_GetBuffer(int32_t category, int32_t index) {
    std::lock_guard<std::mutex> lock(gLock);
    if (gFailing) {
        return nullptr;
    }
    if (category == 101) {
        return const_cast<uint8_t*>(ColourTable(index));
    }
    const auto key = std::make_pair(category, index);
    auto it = gBuffers.find(key);
    if (it == gBuffers.end()) {
        std::vector<uint8_t> data;
        if (!Generate(category, index, &data)) {
            return nullptr;
        }
        it = gBuffers.emplace(key, std::move(data)).first;
    }
    return it->second.data();
}

VAST_EXPORT int32_t RES_GetNumber(int32_t category, int32_t index) {
    std::lock_guard<std::mutex> lock(gLock);
    if (gFailing || category != 100) {
        return -1;
    }
    const auto it = gPageLimits.find(index);
    return it != gPageLimits.end() ? it->second : kDefaultPageLimit;
}

// Test hooks.
VAST_EXPORT void RES_Test_SetPageLimit(int32_t index, int32_t megabytes) {
    std::lock_guard<std::mutex> lock(gLock);
    gPageLimits[index] = megabytes;
}

VAST_EXPORT void RES_Test_SetFailing(int32_t failing) {
    std::lock_guard<std::mutex> lock(gLock);
    gFailing = failing != 0;
}

// Replaces the 204 words of a side's KT40 strategy table in place (the
// engine keeps no copy between pages).
VAST_EXPORT void RES_Test_SetKT40Table(int32_t side, const void* words) {
    std::lock_guard<std::mutex> lock(gLock);
    std::vector<uint8_t>& b = gBuffers[std::make_pair(100, 1000 + side)];
    b.resize(kKT40TableBytes);
    std::memcpy(b.data(), words, kKT40TableBytes);
}

VAST_EXPORT void RES_Test_Reset() {
    std::lock_guard<std::mutex> lock(gLock);
    gPageLimits.clear();
    gFailing = false;
    for (auto& [key, buffer] : gBuffers) {
        if (key.first == 100) {
            const std::vector<uint8_t> generated = KT40Strategy();
            std::memcpy(buffer.data(), generated.data(), kKT40TableBytes);
        }
    }
}
