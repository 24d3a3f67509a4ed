// KT40 line coding of one A4 page at 600 dpi (4,960 x 7,016 four-byte
// pixels, element type 3, zero tolerances) for a text-like, a vector and a
// photo page, through the block-mode core. Beside it, on the same page bytes:
// memcpy (the floor) and zstd at level 3 (a general-purpose coder).
// Counters: output bytes and raw bytes per output byte.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ES_KT40LineCoder.h"

namespace {

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr size_t kRowBytes = size_t(kWidth) * 4;

enum PageKind { kText, kVector, kPhoto };

void Fill(uint8_t* page, int x0, int y0, int x1, int y1, uint32_t colour) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, kWidth);
    y1 = std::min(y1, kHeight);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            std::memcpy(page + y * kRowBytes + size_t(x) * 4, &colour, 4);
        }
    }
}

// Black glyphs of strokes on white, in lines of 12-point text with margins.
void TextPage(uint8_t* page, std::mt19937& rng) {
    for (int y = 300; y + 100 < kHeight - 300; y += 100) {
        for (int x = 300; x + 40 < kWidth - 300;) {
            if (rng() % 7 == 0) { // a space
                x += 30;
                continue;
            }
            const int w = 24 + int(rng() % 16);
            for (int s = 0; s < 3; ++s) { // three strokes make a glyph
                if (rng() % 2 == 0) {
                    const int sx = x + int(rng() % unsigned(w - 6));
                    Fill(page, sx, y + 10 + int(rng() % 15), sx + 6, y + 70, 0);
                } else {
                    const int sy = y + 15 + int(rng() % 50);
                    Fill(page, x, sy, x + w, sy + 6, 0);
                }
            }
            x += w + 6;
        }
    }
}

// Overlapping flat shapes from a small palette, circles and gradient boxes.
void VectorPage(uint8_t* page, std::mt19937& rng) {
    const uint32_t palette[6] = {0x00FF8040, 0x2040C0FF, 0x80808080,
                                 0x00000000, 0xFFE0C000, 0x3070A0D0};
    for (int i = 0; i < 60; ++i) {
        const int x = int(rng() % kWidth), y = int(rng() % kHeight);
        Fill(page, x, y, x + 200 + int(rng() % 1200), y + 100 + int(rng() % 900),
             palette[rng() % 6]);
    }
    for (int i = 0; i < 20; ++i) {
        const int cx = int(rng() % kWidth), cy = int(rng() % kHeight), r = 100 + int(rng() % 400);
        const uint32_t colour = palette[rng() % 6];
        for (int y = std::max(cy - r, 0); y < std::min(cy + r, kHeight); ++y) {
            const int half = int(std::sqrt(double(r * r - (y - cy) * (y - cy))));
            Fill(page, cx - half, y, cx + half, y + 1, colour);
        }
    }
    for (int i = 0; i < 8; ++i) {
        const int x0 = int(rng() % kWidth), y0 = int(rng() % kHeight);
        for (int x = x0; x < std::min(x0 + 1000, kWidth); ++x) {
            const uint32_t v = uint32_t((x - x0) / 4) & 0xFF;
            Fill(page, x, y0, x + 1, y0 + 600, v | (255 - v) << 8 | 0x80u << 16);
        }
    }
}

// A smooth picture with sensor noise over the whole page.
void PhotoPage(uint8_t* page, std::mt19937& rng) {
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* row = page + y * kRowBytes;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 4; ++c) {
                const double v = 128 + 90 * std::sin(x * 0.002 * (c + 1) + y * 0.0013) *
                                           std::cos(y * 0.0021 - x * 0.0007 * c);
                const int n = int(v) + int(rng() % 7) - 3;
                row[x * 4 + c] = uint8_t(std::clamp(n, 0, 255));
            }
        }
    }
}

// The page of a kind, built once and kept while that kind is measured.
const std::vector<uint8_t>& Page(PageKind kind) {
    static std::vector<uint8_t> page;
    static int built = -1;
    if (built != kind) {
        page.assign(kRowBytes * kHeight, 255);
        std::mt19937 rng(2024);
        (kind == kText ? TextPage : kind == kVector ? VectorPage : PhotoPage)(page.data(), rng);
        built = kind;
    }
    return page;
}

void Report(benchmark::State& state, size_t out) {
    const double raw = double(kRowBytes) * kHeight;
    state.counters["out_bytes"] = double(out);
    state.counters["ratio"] = raw / double(out);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(raw));
}

int32_t Count(const uint8_t*, int32_t count, void* user) {
    *static_cast<size_t*>(user) += size_t(count);
    return 0;
}

void BM_KT40(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page(PageKind(state.range(0)));
    size_t out = 0;
    for (auto _ : state) {
        out = 0;
        ES_KT40LineCoder* c = ES_KT40LineCoder_Create(kWidth, kHeight, 0, 3);
        ES_KT40LineCoder_SetBlockCallback(c, Count, &out);
        ES_KT40LineCoder_WriteHeader(c);
        ES_KT40LineCoder_ResetCandidates(c);
        for (int y = 0; y < kHeight; ++y) {
            ES_KT40LineCoder_EncodeLine(c, page.data() + y * kRowBytes);
        }
        ES_KT40LineCoder_Finish(c);
        ES_KT40LineCoder_Destroy(c);
    }
    Report(state, out);
}

void BM_Memcpy(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page(PageKind(state.range(0)));
    std::vector<uint8_t> copy(page.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.data(), page.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    Report(state, page.size());
}

void BM_Zstd3(benchmark::State& state) {
    const std::vector<uint8_t>& page = Page(PageKind(state.range(0)));
    std::vector<uint8_t> out(ZSTD_compressBound(page.size()));
    size_t n = 0;
    for (auto _ : state) {
        n = ZSTD_compress(out.data(), out.size(), page.data(), page.size(), 3);
        benchmark::DoNotOptimize(n);
    }
    Report(state, n);
}

// Arguments: 0 text, 1 vector, 2 photo. Pages are measured one kind after
// the other so each is built once.
void Pages(benchmark::internal::Benchmark* b) {
    b->ArgName("page")->Unit(benchmark::kMillisecond)->Iterations(3);
}

} // namespace

BENCHMARK(BM_KT40)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_Memcpy)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_Zstd3)->Apply(Pages)->Arg(kText);
BENCHMARK(BM_KT40)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_Memcpy)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_Zstd3)->Apply(Pages)->Arg(kVector);
BENCHMARK(BM_KT40)->Apply(Pages)->Arg(kPhoto);
BENCHMARK(BM_Memcpy)->Apply(Pages)->Arg(kPhoto);
BENCHMARK(BM_Zstd3)->Apply(Pages)->Arg(kPhoto);
