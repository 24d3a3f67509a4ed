// A4 pages at 600 dpi (4960 x 7016 pixels) as a renderer hands them to the
// band output, for the line-code benchmarks: the page's pixels (what zstd and
// memcpy see) and, per line, its spans (raster spans point into the pixels).
//
// Pages: blank (one white span a line), text (black glyph spans on white),
// mixed (text, a photo block and vector graphics), photo (a smooth raster
// with sensor-like noise over the whole page), noise (random raster) and
// vector (overlapping flat fills: bands, boxes, wedges and frames).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <zstd.h>

#include "ES_Types.h"

namespace benchpages {

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kTagGraphics = 0;
constexpr int kTagText = 1;
constexpr int kTagImage = 2;
constexpr int kTagNone = 3;

enum PageKind { kBlank, kText, kMixed, kPhoto, kNoise, kVector };

// A rendered page: its pixels (what zstd and memcpy see) and, per line, the
// spans a renderer would hand over; raster spans point into the pixels.
struct Page {
    std::vector<uint32_t> pixels;
    std::vector<std::vector<ES_Edge>> lines;
};

class LineBuilder {
  public:
    LineBuilder(Page& page, int y) : page_(page), y_(y), row_(&page.pixels[size_t(y) * kWidth]) {}
    // Appends pixels x .. x + n - 1 as a solid span, merging with the span
    // before when it has the same flags and colour.
    void Solid(int x, int n, int flags, uint32_t colour) {
        for (int i = 0; i < n; ++i) {
            row_[x + i] = colour;
        }
        auto& spans = page_.lines[size_t(y_)];
        if (!spans.empty()) {
            ES_Edge& last = spans.back();
            uint32_t c;
            std::memcpy(&c, last.paint.colour, 4);
            if (!(last.flags & ES_FLAG_RASTER) && last.flags == flags && c == colour) {
                last.x1 = int16_t(x + n - 1);
                return;
            }
        }
        ES_Edge e{flags, int16_t(x), int16_t(x + n - 1), {}};
        std::memcpy(e.paint.colour, &colour, 4);
        spans.push_back(e);
    }
    // A raster span over pixels the caller has written into Row().
    void Raster(int x, int n, int tag) {
        ES_Edge e{ES_FLAG_RASTER | tag, int16_t(x), int16_t(x + n - 1), {}};
        e.paint.pixels = reinterpret_cast<uint8_t*>(row_ + x);
        page_.lines[size_t(y_)].push_back(e);
    }
    uint32_t* Row() { return row_; }

  private:
    Page& page_;
    int y_;
    uint32_t* row_;
};

inline uint32_t Rgb(int r, int g, int b) {
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16) | 0xFF000000u;
}

// A smooth picture with noise of a few levels, like a scanned photograph.
inline uint32_t PhotoPixel(int x, int y, std::mt19937& rng) {
    const double fx = x / 310.0, fy = y / 470.0;
    const double base =
        128 + 70 * std::sin(fx + 0.7 * fy) + 35 * std::sin(x / 41.0) * std::cos(y / 57.0);
    const int n = int(rng() % 7) - 3;
    return Rgb(int(base) + n, int(base * 0.8 + 30 * std::cos(fy)) + n, int(200 - base * 0.5) + n);
}

// Glyph masks: strokes and bowls in a 36 x 60 cell.
struct Glyphs {
    static constexpr int kW = 36, kH = 60;
    std::vector<std::vector<uint8_t>> masks;
    Glyphs() {
        std::mt19937 rng(5);
        for (int g = 0; g < 40; ++g) {
            std::vector<uint8_t> m(kW * kH, 0);
            const int strokes = 2 + int(rng() % 3);
            for (int s = 0; s < strokes; ++s) {
                if (rng() % 3 == 0) { // a bowl
                    const int cx = 18, cy = 30 + int(rng() % 20) - 10, r = 10 + int(rng() % 6);
                    for (int y = 0; y < kH; ++y) {
                        for (int x = 0; x < kW; ++x) {
                            const int d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                            if (d <= r * r && d >= (r - 5) * (r - 5)) {
                                m[size_t(y * kW + x)] = 1;
                            }
                        }
                    }
                } else if (rng() % 2 == 0) { // a stem
                    const int x0 = int(rng() % 28);
                    for (int y = int(rng() % 20); y < kH; ++y) {
                        for (int x = x0; x < x0 + 6; ++x) {
                            m[size_t(y * kW + x)] = 1;
                        }
                    }
                } else { // a bar
                    const int y0 = int(rng() % 54);
                    for (int y = y0; y < y0 + 5; ++y) {
                        for (int x = 0; x < kW; ++x) {
                            m[size_t(y * kW + x)] = 1;
                        }
                    }
                }
            }
            masks.push_back(std::move(m));
        }
    }
};

// Black text on white between x0 and x1: lines of 100 pixels, glyphs in
// 50-pixel cells, a word gap now and then.
inline void TextRow(LineBuilder& b, int x0, int x1, int y, const Glyphs& glyphs) {
    const int line = y / 100, inLine = y % 100 - 20;
    if (inLine < 0 || inLine >= Glyphs::kH || line % 9 == 8) {
        b.Solid(x0, x1 - x0, kTagNone, kWhite);
        return;
    }
    int x = x0;
    for (int cell = 0; x + 50 <= x1; ++cell, x += 50) {
        const uint32_t h = uint32_t(line * 131 + cell * 7919);
        if (h % 7 == 0) {
            b.Solid(x, 50, kTagNone, kWhite);
            continue;
        }
        const std::vector<uint8_t>& m = glyphs.masks[h % glyphs.masks.size()];
        b.Solid(x, 7, kTagNone, kWhite);
        for (int gx = 0; gx < Glyphs::kW;) {
            const uint8_t on = m[size_t(inLine * Glyphs::kW + gx)];
            int n = 1;
            while (gx + n < Glyphs::kW && m[size_t(inLine * Glyphs::kW + gx + n)] == on) {
                ++n;
            }
            if (on) {
                b.Solid(x + 7 + gx, n, kTagText, 0xFF000000u);
            } else {
                b.Solid(x + 7 + gx, n, kTagNone, kWhite);
            }
            gx += n;
        }
        b.Solid(x + 7 + Glyphs::kW, 50 - 7 - Glyphs::kW, kTagNone, kWhite);
    }
    b.Solid(x, x1 - x, kTagNone, kWhite);
}

// Vector graphics: colour bands, a grid of boxes, a wedge whose edges move
// from line to line, and thin frame lines, all flat fills over white.
inline void VectorRow(LineBuilder& b, int y) {
    std::vector<uint32_t> row(kWidth, kWhite);
    const auto fill = [&](int x0, int x1, uint32_t c) {
        for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x) {
            row[size_t(x)] = c;
        }
    };
    const int band = (y / 400) % 5;
    fill(200, kWidth - 200, band == 0 ? kWhite : Rgb(40 * band, 200 - 30 * band, 90));
    for (int bx = 0; bx < 8; ++bx) {
        if (((y / 350) + bx) % 3 == 0) {
            fill(300 + bx * 550, 300 + bx * 550 + 420, Rgb(30 * bx, 120, 255 - 25 * bx));
        }
    }
    const int half = (y % 2400) / 3;
    fill(kWidth / 2 - half, kWidth / 2 + half, Rgb(250, 180, 20));
    for (int fx = 250; fx < kWidth; fx += 700) {
        fill(fx, fx + 6, Rgb(0, 0, 0));
    }
    if (y % 700 < 6) {
        fill(250, kWidth - 250, Rgb(0, 0, 0));
    }
    for (int x = 0; x < kWidth;) {
        int n = 1;
        while (x + n < kWidth && row[size_t(x + n)] == row[size_t(x)]) {
            ++n;
        }
        b.Solid(x, n, row[size_t(x)] == kWhite ? kTagNone : kTagGraphics, row[size_t(x)]);
        x += n;
    }
}

inline std::unique_ptr<Page> MakePage(PageKind kind) {
    auto page = std::make_unique<Page>();
    page->pixels.assign(size_t(kWidth) * kHeight, kWhite);
    page->lines.resize(kHeight);
    static const Glyphs glyphs;
    std::mt19937 rng(11);
    for (int y = 0; y < kHeight; ++y) {
        LineBuilder b(*page, y);
        switch (kind) {
        case kBlank:
            b.Solid(0, kWidth, kTagNone, kWhite);
            break;
        case kText:
            b.Solid(0, 300, kTagNone, kWhite);
            if (y >= 300 && y < kHeight - 300) {
                TextRow(b, 300, kWidth - 300, y, glyphs);
            } else {
                b.Solid(300, kWidth - 600, kTagNone, kWhite);
            }
            b.Solid(kWidth - 300, 300, kTagNone, kWhite);
            break;
        case kMixed: {
            b.Solid(0, 300, kTagNone, kWhite);
            const bool band = y >= 2500 && y < 4800;
            if (!band) {
                if (y >= 300 && y < kHeight - 300) {
                    TextRow(b, 300, kWidth - 300, y, glyphs);
                } else {
                    b.Solid(300, kWidth - 600, kTagNone, kWhite);
                }
            } else {
                for (int x = 300; x < 2800; ++x) {
                    b.Row()[x] = PhotoPixel(x, y, rng);
                }
                b.Raster(300, 2500, kTagImage);
                b.Solid(2800, 200, kTagNone, kWhite);
                // A gradient bar, boxes of flat colour and a frame.
                const int shade = 40 + (y - 2500) / 12;
                b.Solid(3000, 600, kTagGraphics, Rgb(shade, 90, 255 - shade));
                b.Solid(3600, 100, kTagNone, kWhite);
                const bool box = (y / 300) % 2 == 0;
                b.Solid(3700, 500, box ? kTagGraphics : kTagNone, box ? Rgb(250, 200, 0) : kWhite);
                b.Solid(4200, 8, kTagGraphics, Rgb(0, 0, 0));
                b.Solid(4208, 452, kTagNone, kWhite);
            }
            b.Solid(kWidth - 300, 300, kTagNone, kWhite);
            break;
        }
        case kPhoto:
            for (int x = 0; x < kWidth; ++x) {
                b.Row()[x] = PhotoPixel(x, y, rng);
            }
            b.Raster(0, kWidth, kTagImage);
            break;
        case kNoise:
            for (int x = 0; x < kWidth; ++x) {
                b.Row()[x] = rng() | 0xFF000000u;
            }
            b.Raster(0, kWidth, kTagImage);
            break;
        case kVector:
            VectorRow(b, y);
            break;
        }
    }
    return page;
}

// One page at a time: the benchmarks of a page run together.
inline const Page& GetPage(PageKind kind) {
    static std::unique_ptr<Page> page;
    static int current = -1;
    if (current != int(kind)) {
        page.reset();
        page = MakePage(kind);
        current = int(kind);
    }
    return *page;
}

inline double PageBytes() {
    return double(kWidth) * kHeight * 4;
}

inline void PerPixel(benchmark::State& state) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations() * PageBytes()));
}

// The floor: memcpy of the raw page.
inline void MemcpyPage(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    std::vector<uint32_t> copy(page.pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.pixels.data(), page.pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = PageBytes();
    PerPixel(state);
}

// A line of the page as the renderer hands it on: its spans, the raster
// pixels copied into the line's own row.
inline void FillLine(ES_Line* line, const std::vector<ES_Edge>& spans) {
    std::memcpy(line->edges, spans.data(), spans.size() * sizeof(ES_Edge));
    line->edgeCount = int32_t(spans.size());
    line->rasterMode = 0;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        ES_Edge& e = line->edges[i];
        if (e.flags & ES_FLAG_RASTER) {
            uint8_t* row = line->pixels + size_t(e.x0) * 4;
            std::memcpy(row, e.paint.pixels, size_t(e.x1 - e.x0 + 1) * 4);
            e.paint.pixels = row;
            line->rasterMode = spans.size() == 1 ? 1 : 2;
        }
    }
}

// The yardstick: zstd at level 3 over the raw page (timed), with the bytes
// of level 19 beside it when asked (computed once per page).
inline void ZstdPage(benchmark::State& state, PageKind kind, bool level19) {
    const Page& page = GetPage(kind);
    const size_t size = page.pixels.size() * 4;
    std::vector<uint8_t> out(ZSTD_compressBound(size));
    size_t n = 0;
    for (auto _ : state) {
        n = ZSTD_compress(out.data(), out.size(), page.pixels.data(), size, 3);
        if (ZSTD_isError(n)) {
            state.SkipWithError("zstd failed");
            return;
        }
    }
    state.counters["bytes"] = double(n);
    if (level19) {
        static std::map<int, size_t> bytes19;
        if (bytes19.count(int(kind)) == 0) {
            bytes19[int(kind)] =
                ZSTD_compress(out.data(), out.size(), page.pixels.data(), size, 19);
        }
        state.counters["bytes_level19"] = double(bytes19[int(kind)]);
    }
    PerPixel(state);
}

} // namespace benchpages
