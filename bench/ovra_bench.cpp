// OVRA line code on A4 pages at 600 dpi (4960 x 7016 pixels, colour type 2
// with four bytes a pixel and the object tag coded, as display-list fallback
// pages are written): encode and decode time per pixel and the coded size,
// beside two yardsticks over the same page bytes: a plain memcpy and zstd at
// level 3.
//
// Pages: blank (one white span a line), text (black glyph spans on white),
// mixed (text, a photo block and vector graphics), photo (a smooth raster
// with sensor-like noise over the whole page) and noise (random raster).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zstd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "ES_Factory.h"
#include "ES_OVRADecoder.h"
#include "ES_Stream.h"
#include "ES_Types.h"

namespace {

constexpr int kWidth = 4960;
constexpr int kHeight = 7016;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr int kTagGraphics = 0;
constexpr int kTagText = 1;
constexpr int kTagImage = 2;
constexpr int kTagNone = 3;

enum PageKind { kBlank, kText, kMixed, kPhoto, kNoise };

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

uint32_t Rgb(int r, int g, int b) {
    auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return clamp(r) | (clamp(g) << 8) | (clamp(b) << 16) | 0xFF000000u;
}

// A smooth picture with noise of a few levels, like a scanned photograph.
uint32_t PhotoPixel(int x, int y, std::mt19937& rng) {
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
void TextRow(LineBuilder& b, int x0, int x1, int y, const Glyphs& glyphs) {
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

std::unique_ptr<Page> MakePage(PageKind kind) {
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
        }
    }
    return page;
}

// One page at a time: the benchmarks of a page run together.
const Page& GetPage(PageKind kind) {
    static std::unique_ptr<Page> page;
    static int current = -1;
    if (current != int(kind)) {
        page.reset();
        page = MakePage(kind);
        current = int(kind);
    }
    return *page;
}

double PageBytes() {
    return double(kWidth) * kHeight * 4;
}

void PerPixel(benchmark::State& state) {
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(int64_t(state.iterations() * PageBytes()));
}

// The band output's objects over an output memory, coding into a memory file.
class Coder {
  public:
    Coder() {
        block_ = std::malloc(kPoolBytes);
        void* address = block_;
        size_t size = kPoolBytes;
        memory_ = SYS_CreateOutputMemory(&address, &size, 1, "/tmp/");
        const ES_StageInfo needs = {0, 0, 8, 0, 32, 3, 1, 1};
        store_ = ES_BandStore_Create(memory_, kWidth, kHeight, 4, &needs);
        const int32_t capacity = 2 * store_->pitch * 4;
        out_ = ES_CreateStream(ES_STREAM_FILE_WRITER, capacity, 4, nullptr, memory_);
        in_ = ES_CreateStream(ES_STREAM_FILE_READER, capacity, 4, nullptr, memory_);
        encoder_ = ES_CreateEncoder(ES_ENCODER_OVRA, 0, 1, 8, 0xFF, &kFormat, 8, 0xFF, &kFormat,
                                    ES_BandStore_AddRef(store_), out_, 0, memory_);
        decoder_ = ES_OVRADecoder_Create(8, 0xFF, &kFormat, 8, 0xFF, &kFormat,
                                         ES_BandStore_AddRef(store_), in_, nullptr, memory_);
        fd_ = memfd_create("ovra", 0);
    }
    ~Coder() {
        ::close(fd_);
        decoder_->Destroy(decoder_);
        encoder_->Destroy(encoder_);
        in_->Destroy(in_);
        out_->Destroy(out_);
        ES_BandStore_Release(store_);
        SYS_DestroyOutputMemory(memory_);
        std::free(block_);
    }
    bool Ready() const { return decoder_ != nullptr && encoder_ != nullptr && fd_ >= 0; }

    // The coded size, or -1.
    int Encode(const Page& page) {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0 ||
            out_->Open(out_, nullptr, 0, ES_STREAM_WRITING, fd_) != 0) {
            return -1;
        }
        encoder_->StartPage(encoder_, 0, nullptr);
        if (encoder_->StartRaster(encoder_, kWidth, kHeight, &kFormat) != 0) {
            return -1;
        }
        for (const std::vector<ES_Edge>& spans : page.lines) {
            ES_Line* line = ES_BandStore_GetLine(store_);
            std::memcpy(line->edges, spans.data(), spans.size() * sizeof(ES_Edge));
            line->edgeCount = int32_t(spans.size());
            line->rasterMode = 0;
            for (const ES_Edge& e : spans) {
                if (e.flags & ES_FLAG_RASTER) {
                    line->rasterMode = spans.size() == 1 ? 1 : 2;
                }
            }
            if (encoder_->PutLine(encoder_, line) != 0) {
                return -1;
            }
        }
        const int n = encoder_->FinishRaster(encoder_);
        encoder_->EndPage(encoder_, 0);
        return n;
    }

    // Decodes the page coded last; false on any failure.
    bool Decode() {
        if (::lseek(fd_, 0, SEEK_SET) != 0 ||
            in_->Open(in_, nullptr, 0, ES_STREAM_READING, fd_) != 0) {
            return false;
        }
        decoder_->StartPage(decoder_, 0, nullptr);
        if (decoder_->StartRaster(decoder_, kWidth, kHeight, &kFormat) != 0) {
            return false;
        }
        for (int y = 0; y < kHeight; ++y) {
            ES_Line* line = decoder_->GetLine(decoder_);
            if (line == nullptr) {
                return false;
            }
            decoder_->PutLine(decoder_, line);
        }
        const bool ok = decoder_->FinishRaster(decoder_) == 0;
        decoder_->EndPage(decoder_, 0);
        return ok;
    }

  private:
    static constexpr size_t kPoolBytes = 64u << 20;
    static constexpr ES_PixelFormat kFormat = {2, 4, 2, 1};
    void* block_ = nullptr;
    SYS_OutputMemory* memory_ = nullptr;
    ES_BandStore* store_ = nullptr;
    ES_Stream* out_ = nullptr;
    ES_Stream* in_ = nullptr;
    ES_Stage* encoder_ = nullptr;
    ES_Stage* decoder_ = nullptr;
    int fd_ = -1;
};

void BM_OvraEncode(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    Coder coder;
    if (!coder.Ready()) {
        state.SkipWithError("coder not created");
        return;
    }
    int bytes = 0;
    for (auto _ : state) {
        bytes = coder.Encode(page);
        if (bytes < 0) {
            state.SkipWithError("encoding failed");
            return;
        }
    }
    state.counters["bytes"] = bytes;
    PerPixel(state);
}

void BM_OvraDecode(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    Coder coder;
    const int bytes = coder.Ready() ? coder.Encode(page) : -1;
    if (bytes < 0) {
        state.SkipWithError("encoding failed");
        return;
    }
    for (auto _ : state) {
        if (!coder.Decode()) {
            state.SkipWithError("decoding failed");
            return;
        }
    }
    state.counters["bytes"] = bytes;
    PerPixel(state);
}

void BM_Memcpy(benchmark::State& state, PageKind kind) {
    const Page& page = GetPage(kind);
    std::vector<uint32_t> copy(page.pixels.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), page.pixels.data(), page.pixels.size() * 4);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = PageBytes();
    PerPixel(state);
}

void BM_Zstd3(benchmark::State& state, PageKind kind) {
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
    PerPixel(state);
}

#define PAGE_BENCHMARKS(name, kind)                                                                \
    BENCHMARK_CAPTURE(BM_OvraEncode, name, kind)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE(BM_OvraDecode, name, kind)->Unit(benchmark::kMillisecond);                   \
    BENCHMARK_CAPTURE(BM_Memcpy, name, kind)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(BM_Zstd3, name, kind)->Unit(benchmark::kMillisecond)

PAGE_BENCHMARKS(blank, kBlank);
PAGE_BENCHMARKS(text, kText);
PAGE_BENCHMARKS(mixed, kMixed);
PAGE_BENCHMARKS(photo, kPhoto);
PAGE_BENCHMARKS(noise, kNoise);

} // namespace
