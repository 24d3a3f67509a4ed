// The OVRA2 re-encoding engine on the shared A4 600-dpi pages (bench_pages.h:
// mixed, blank, text, photo, noise, vector), each coded first by the line
// codec with the printer's parameters: Mpixel/s of its three steps apart
// (decode, block filter, encode), then the system's three passes (trial, pass at the
// chosen level, retry after the rate model) with each pass's bytes against
// the target and the engine's work-buffer size. Yardsticks over the same
// page: memcpy and zstd at level 3 (with the bytes of level 19) of the raw
// pixels. The decode is checked once against the page before it is timed.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <array>
#include <cstring>
#include <vector>

#include "OVRA2_Engine.h"
#include "bench_pages.h"

namespace {

using namespace benchpages;
using Streams = std::array<std::vector<uint8_t>, 5>;

ovra::Info PageInfo() {
    ovra::Info info;
    info.set_image(kWidth, kHeight, 32);
    info.set_referers({1, 129, 128, 130, 131});
    info.set_initial(255);
    info.set_tables(1, 1, 5);
    info.set_multi_stream();
    return info;
}

struct Sink {
    std::vector<uint8_t> bytes;
    static int32_t Write(uint8_t* data, int32_t count, void* user) {
        auto* s = static_cast<Sink*>(user);
        s->bytes.insert(s->bytes.end(), data, data + count);
        return count;
    }
};

struct Lines {
    const uint8_t* data;
    int32_t next = 0;
    static int32_t Read(uint8_t* to, int32_t count, void* user) {
        auto* l = static_cast<Lines*>(user);
        std::memcpy(to, l->data + size_t(l->next++) * size_t(count), size_t(count));
        return count;
    }
};

Streams EncodePage(const uint8_t* pixels) {
    std::array<Sink, 5> sinks;
    Lines lines{pixels};
    void* out[5];
    void* in[5] = {&lines, nullptr, nullptr, nullptr, nullptr};
    for (int k = 0; k < 5; ++k) {
        out[k] = &sinks[size_t(k)];
    }
    ovra::Info info = PageInfo();
    info.set_callback_lists(Lines::Read, in, Sink::Write, out);
    ovra::CoreEnc enc(info);
    for (int y = 0; y < kHeight; ++y) {
        enc.encode_line(ovra::kMarkerNone);
    }
    enc.terminate(ovra::kMarkerEOI);
    Streams s;
    for (int k = 0; k < 5; ++k) {
        s[size_t(k)] = std::move(sinks[size_t(k)].bytes);
    }
    return s;
}

const uint8_t* Pixels(PageKind kind) {
    return reinterpret_cast<const uint8_t*>(GetPage(kind).pixels.data());
}

// The line code of the page measured now (one page at a time, as GetPage).
const Streams& PageCode(PageKind kind) {
    static Streams code;
    static int current = -1;
    if (current != int(kind)) {
        code = EncodePage(Pixels(kind));
        current = int(kind);
    }
    return code;
}

size_t Total(const Streams& s) {
    size_t n = 0;
    for (const auto& b : s) {
        n += b.size();
    }
    return n;
}

void Mpixels(benchmark::State& state) {
    state.counters["Mpixel_per_s"] = benchmark::Counter(
        double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state, PageKind kind) {
    MemcpyPage(state, kind);
    Mpixels(state);
}

void BM_Zstd3(benchmark::State& state, PageKind kind) {
    ZstdPage(state, kind, true);
    Mpixels(state);
}

// Where decoded lines go: copied into one line, compared with the page, or
// left where the decoder holds them (a user that reads each line in place
// pays no copy; only one byte of it is looked at).
struct LineOut {
    std::vector<uint8_t> line = std::vector<uint8_t>(size_t(kWidth) * 4);
    const uint8_t* page = nullptr; // compare with this page instead of copying
    bool in_place = false;
    int32_t y = 0;
    bool same = true;
    static int32_t Write(uint8_t* d, int32_t n, void* u) {
        auto* o = static_cast<LineOut*>(u);
        if (o->in_place) {
            o->line[0] ^= d[n - 1];
        } else if (o->page != nullptr) {
            o->same = o->same && std::memcmp(d, o->page + size_t(o->y) * size_t(n), size_t(n)) == 0;
        } else {
            std::memcpy(o->line.data(), d, size_t(n));
        }
        ++o->y;
        return n;
    }
};

// Decodes the page's line code into `out`; false when the decoder failed.
bool DecodePage(const Streams& code, LineOut& out) {
    struct Source {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
        static int32_t Read(uint8_t* to, int32_t count, void* user) {
            auto* s = static_cast<Source*>(user);
            const size_t n = std::min(size_t(count), s->bytes->size() - s->at);
            std::memcpy(to, s->bytes->data() + s->at, n);
            s->at += n;
            return int32_t(n);
        }
    };
    std::array<Source, 5> sources;
    void* in[5];
    for (int k = 0; k < 5; ++k) {
        sources[size_t(k)] = Source{&code[size_t(k)]};
        in[k] = &sources[size_t(k)];
    }
    void* outs[5] = {&out, nullptr, nullptr, nullptr, nullptr};
    ovra::Info info = PageInfo();
    info.set_callback_lists(Source::Read, in, LineOut::Write, outs);
    ovra::CoreDec dec(info);
    bool ok = dec.valid();
    for (int y = 0; y < kHeight && ok; ++y) {
        ok = dec.decode_line() > 0;
    }
    return ok && dec.terminate() >= 0;
}

// Timed: decoding the page's code, each line copied out (BM_Decode) or read
// where the decoder holds it (BM_DecodeInPlace: the copy is the bench's own,
// not the decoder's). Before the timing one decode is compared with the
// page, which must come back whole.
void DecodeBench(benchmark::State& state, PageKind kind, bool in_place) {
    const Streams& code = PageCode(kind);
    LineOut check;
    check.page = Pixels(kind);
    if (!DecodePage(code, check) || !check.same || check.y != kHeight) {
        state.SkipWithError("the decoded page differs from the page");
        return;
    }
    for (auto _ : state) {
        LineOut out;
        out.in_place = in_place;
        if (!DecodePage(code, out)) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    state.counters["code_bytes"] = double(Total(code));
    Mpixels(state);
}

void BM_Decode(benchmark::State& state, PageKind kind) {
    DecodeBench(state, kind, false);
}

void BM_DecodeInPlace(benchmark::State& state, PageKind kind) {
    DecodeBench(state, kind, true);
}

void BM_Filter(benchmark::State& state, PageKind kind) {
    const size_t pitch = size_t(kWidth + 64) * 4;
    std::vector<uint8_t> block(pitch * 4);
    OVRA2_BlockFilter* f = OVRA2_BlockFilter_CreateDefault(kWidth, kHeight, 4, 58, 1, 0, 1, 1, 0);
    OVRA2_BlockFilter_SetProtectedWidth(f, 8);
    uint8_t* lines[4];
    for (int r = 0; r < 4; ++r) {
        lines[r] = block.data() + size_t(r) * pitch + 32;
    }
    for (auto _ : state) {
        for (int y = 0; y + 3 <= kHeight; y += 3) {
            for (int r = 0; r < 4; ++r) {
                const int from = r == 0 ? std::max(y - 1, 0) : y + r - 1;
                std::memcpy(lines[r], Pixels(kind) + size_t(from) * kWidth * 4, size_t(kWidth) * 4);
            }
            OVRA2_BlockFilter_FilterBand(f, lines, 0);
        }
    }
    OVRA2_BlockFilter_Destroy(f);
    Mpixels(state);
}

void BM_Encode(benchmark::State& state, PageKind kind) {
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = Total(EncodePage(Pixels(kind)));
    }
    state.counters["code_bytes"] = double(bytes);
    Mpixels(state);
}

// The system's three passes with the limit at 60 % of the page's code.
void BM_ThreePasses(benchmark::State& state, PageKind kind) {
    const Streams& code = PageCode(kind);
    const int32_t input = int32_t(Total(code));
    const double limit = double(input) * 0.6;
    const double ratio = double(kWidth) * kHeight * 4 / limit;
    std::vector<uint8_t> work(size_t(OVRA2_GetMemorySize(kWidth, 4, 2)) + 65536);
    struct Bump {
        std::vector<uint8_t>* work;
        size_t used = 0;
    };
    struct Input {
        const std::vector<uint8_t>* bytes;
        size_t at = 0;
        static int32_t Read(uint8_t** to, int32_t count, void* user) {
            auto* s = static_cast<Input*>(user);
            const size_t n = std::min(size_t(count), s->bytes->size() - s->at);
            std::memcpy(*to, s->bytes->data() + s->at, n);
            s->at += n;
            return int32_t(n);
        }
    };
    struct Output {
        std::vector<uint8_t> bytes;
        static int32_t Write(const uint8_t* d, int32_t n, void* user) {
            auto* o = static_cast<Output*>(user);
            o->bytes.insert(o->bytes.end(), d, d + n);
            return n;
        }
    };
    size_t passBytes[3] = {0, 0, 0};
    int32_t target = 0;
    for (auto _ : state) {
        Bump bump{&work};
        OVRA2_Engine* e = OVRA2_Create(
            kWidth, kHeight, 4, input, 2,
            [](size_t n, void* c) -> void* {
                auto* b = static_cast<Bump*>(c);
                if (b->used + n > b->work->size()) {
                    return nullptr;
                }
                void* p = b->work->data() + b->used;
                b->used += (n + 7) / 8 * 8;
                return p;
            },
            &bump, nullptr, nullptr);
        OVRA2_SetDecodeLines(e, kHeight);
        OVRA2_SetRatio(e, ratio, ratio);
        OVRA2_SetProtectedWidth(e, 8);
        target = OVRA2_GetTargetBytes(e);
        Streams source = code;
        for (int pass = 0; pass < 3; ++pass) {
            std::array<Input, 5> in;
            std::array<Output, 5> out;
            void* ri[5];
            void* wo[4][5];
            for (int k = 0; k < 5; ++k) {
                in[size_t(k)] = Input{&source[size_t(k)]};
                ri[k] = &in[size_t(k)];
                for (auto& row : wo) {
                    row[k] = &out[size_t(k)];
                }
            }
            if (pass == 2 && OVRA2_NextPass(e) != 0) {
                break;
            }
            const int32_t r = OVRA2_Compress(e, Input::Read, ri, Output::Write, &wo[0][0], 0);
            passBytes[pass] = 0;
            for (auto& o : out) {
                passBytes[pass] += o.bytes.size();
            }
            if (pass == 0) {
                OVRA2_SetLevel(e, OVRA2_LevelTable[OVRA2_GetLevel(e)]);
            } else {
                for (int k = 0; k < 5; ++k) {
                    source[size_t(k)] = std::move(out[size_t(k)].bytes);
                }
                if (r != OVRA2_RESULT_OVER_TARGET) {
                    break;
                }
            }
        }
        OVRA2_Destroy(e);
    }
    state.counters["input_bytes"] = double(input);
    state.counters["target_bytes"] = double(target);
    state.counters["trial_bytes"] = double(passBytes[0]);
    state.counters["pass2_bytes"] = double(passBytes[1]);
    state.counters["pass3_bytes"] = double(passBytes[2]);
    state.counters["work_buffer"] = double(work.size());
    Mpixels(state);
}

// The benchmarks of a page run together, so each page is built once. The
// decode and its zstd yardstick run five times each, the median reported, so
// that the figures hold on a loaded machine.
#define PAGE_BENCHMARKS(name, kind)                                                                \
    BENCHMARK_CAPTURE(BM_Memcpy, name, kind)->Unit(benchmark::kMillisecond);                       \
    BENCHMARK_CAPTURE(BM_Zstd3, name, kind)                                                        \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true);                                                              \
    BENCHMARK_CAPTURE(BM_Decode, name, kind)                                                       \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true);                                                              \
    BENCHMARK_CAPTURE(BM_DecodeInPlace, name, kind)                                                \
        ->Unit(benchmark::kMillisecond)                                                            \
        ->Iterations(1)                                                                            \
        ->Repetitions(5)                                                                           \
        ->ReportAggregatesOnly(true);                                                              \
    BENCHMARK_CAPTURE(BM_Filter, name, kind)->Unit(benchmark::kMillisecond)->Iterations(1);        \
    BENCHMARK_CAPTURE(BM_Encode, name, kind)->Unit(benchmark::kMillisecond)->Iterations(1);        \
    BENCHMARK_CAPTURE(BM_ThreePasses, name, kind)->Unit(benchmark::kMillisecond)->Iterations(1)

PAGE_BENCHMARKS(mixed, kMixed);
PAGE_BENCHMARKS(blank, kBlank);
PAGE_BENCHMARKS(text, kText);
PAGE_BENCHMARKS(photo, kPhoto);
PAGE_BENCHMARKS(noise, kNoise);
PAGE_BENCHMARKS(vector, kVector);

} // namespace

BENCHMARK_MAIN();
