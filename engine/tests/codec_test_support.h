// Test helpers of the OVRA2 line coder: callbacks over vectors, whole-image
// encode and decode (the decoder entry takes the streams of a page, one or
// five), allocators that count, fail or bump, and bit strings.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ovra_Core.h"

namespace codec_test {

using Bytes = std::vector<uint8_t>;
using Streams = std::array<Bytes, ovra::kStreams>;

// Image lines handed to an encoder, one per call.
struct LineSource {
    const uint8_t* data = nullptr;
    int32_t line_bytes = 0;
    int32_t lines = 0;
    int32_t next = 0;
    int32_t short_at = -1; // this line is delivered one byte short

    static int32_t Read(uint8_t* to, int32_t count, void* user) {
        auto* s = static_cast<LineSource*>(user);
        if (s->next >= s->lines || count != s->line_bytes) {
            return 0;
        }
        std::memcpy(to, s->data + size_t(s->next) * size_t(count), size_t(count));
        const bool short_line = s->next == s->short_at;
        ++s->next;
        return short_line ? count - 1 : count;
    }
};

// Code bytes taken from an encoder; `refuse_call` makes that call (0-based)
// answer one byte less.
struct CodeSink {
    Bytes bytes;
    std::vector<int32_t> calls;
    int32_t refuse_call = -1;

    static int32_t Write(uint8_t* from, int32_t count, void* user) {
        auto* s = static_cast<CodeSink*>(user);
        const bool refuse = int32_t(s->calls.size()) == s->refuse_call;
        s->calls.push_back(count);
        s->bytes.insert(s->bytes.end(), from, from + count);
        return refuse ? count - 1 : count;
    }
};

// Code bytes handed to a decoder, at most `chunk` per call (0: as asked).
struct CodeSource {
    const Bytes* bytes = nullptr;
    size_t at = 0;
    int32_t chunk = 0;

    static int32_t Read(uint8_t* to, int32_t count, void* user) {
        auto* s = static_cast<CodeSource*>(user);
        size_t n = std::min<size_t>(size_t(count), s->bytes->size() - s->at);
        if (s->chunk > 0) {
            n = std::min<size_t>(n, size_t(s->chunk));
        }
        if (n != 0) {
            std::memcpy(to, s->bytes->data() + s->at, n);
        }
        s->at += n;
        return int32_t(n);
    }
};

// Image lines written by a decoder; `refuse_call` answers one byte less.
struct LineSink {
    Bytes bytes;
    int32_t calls = 0;
    int32_t refuse_call = -1;

    static int32_t Write(uint8_t* from, int32_t count, void* user) {
        auto* s = static_cast<LineSink*>(user);
        const bool refuse = s->calls == s->refuse_call;
        ++s->calls;
        s->bytes.insert(s->bytes.end(), from, from + count);
        return refuse ? count - 1 : count;
    }
};

// An allocator that counts live blocks and can fail its n-th call (1-based).
struct CountingAllocator {
    int32_t calls = 0;
    int32_t fail_call = 0;
    std::map<void*, size_t> live;
    ovra::Allocator record;

    CountingAllocator() { record.set(Alloc, this, Free, this); }
    static void* Alloc(size_t size, void* context) {
        auto* a = static_cast<CountingAllocator*>(context);
        if (++a->calls == a->fail_call) {
            return nullptr;
        }
        void* block = std::malloc(size);
        a->live[block] = size;
        return block;
    }
    static void Free(void* block, void* context) {
        auto* a = static_cast<CountingAllocator*>(context);
        EXPECT_EQ(a->live.erase(block), 1u) << "freed a block it did not hand out";
        std::free(block);
    }
};

// A bump allocator over one block of `size` bytes that frees nothing.
struct BumpAllocator {
    std::vector<uint64_t> block;
    size_t size;
    size_t used = 0;
    int32_t nulls = 0;
    ovra::Allocator record;

    explicit BumpAllocator(size_t bytes) : block((bytes + 7) / 8), size(bytes) {
        record.set(Alloc, this, nullptr, nullptr);
    }
    static void* Alloc(size_t n, void* context) {
        auto* a = static_cast<BumpAllocator*>(context);
        if (a->used + n > a->size) {
            ++a->nulls;
            return nullptr;
        }
        void* p = reinterpret_cast<uint8_t*>(a->block.data()) + a->used;
        a->used += n;
        return p;
    }
};

// An encoder over image lines (raw_line_bytes each) and one code sink per
// stream, reporting into `error`.
struct EncoderRig {
    Bytes image;
    LineSource source;
    std::array<CodeSink, ovra::kStreams> sinks;
    std::unique_ptr<ovra::CoreEnc> enc;

    EncoderRig(ovra::Info info, Bytes pixels, int32_t lines, ovra::ErrorRecord& error)
        : image(std::move(pixels)) {
        void* out[ovra::kStreams];
        for (int k = 0; k < ovra::kStreams; ++k) {
            out[k] = &sinks[size_t(k)];
        }
        void* in[ovra::kStreams] = {&source, nullptr, nullptr, nullptr, nullptr};
        info.set_callback_lists(LineSource::Read, in, CodeSink::Write, out);
        info.set_error_record(&error);
        enc = std::make_unique<ovra::CoreEnc>(info);
        if (enc->valid()) {
            source = LineSource{image.data(), enc->info()->raw_line_bytes, lines, 0};
        }
    }
    // Bytes written so far over all streams.
    int32_t written() const {
        int32_t n = 0;
        for (int k = 0; k < ovra::kStreams; ++k) {
            n += enc->stream_bytes(k);
        }
        return n;
    }
};

// A decoder over the code streams of a page (stream k from streams[k]; one
// stream uses streams[0]) and a line sink, reporting into `error`. `chunk`
// limits the bytes each input call delivers.
struct DecoderRig {
    Streams streams;
    std::array<CodeSource, ovra::kStreams> sources;
    LineSink sink;
    std::unique_ptr<ovra::CoreDec> dec;

    DecoderRig(ovra::Info info, Streams code, ovra::ErrorRecord& error, int32_t chunk = 0)
        : streams(std::move(code)) {
        void* in[ovra::kStreams];
        for (int k = 0; k < ovra::kStreams; ++k) {
            sources[size_t(k)] = CodeSource{&streams[size_t(k)], 0, chunk};
            in[k] = &sources[size_t(k)];
        }
        void* out[ovra::kStreams] = {&sink, nullptr, nullptr, nullptr, nullptr};
        info.set_callback_lists(CodeSource::Read, in, LineSink::Write, out);
        info.set_error_record(&error);
        dec = std::make_unique<ovra::CoreDec>(info);
    }
};

// The coder set-up of a four-component printer page: 32 bits, referers 1,
// 129, 128, 130, 131, initial pixel 255, tables 1, 1, 5, five streams.
inline ovra::Info PrinterPageInfo(int32_t width, int32_t height) {
    ovra::Info info;
    info.set_image(width, height, 32);
    info.set_referers({1, 129, 128, 130, 131});
    info.set_initial(255);
    info.set_tables(1, 1, 5);
    info.set_multi_stream();
    return info;
}

// One stream of code.
inline Streams OneStream(Bytes code) {
    Streams s;
    s[0] = std::move(code);
    return s;
}

// Result of a whole-image round.
struct EncodeResult {
    Streams streams;
    int32_t terminated = 0;
    int32_t error = -1;
};

struct DecodeResult {
    Bytes pixels;
    int32_t terminated = 0;
    int32_t error = -1;
    int32_t failed_line = -1;
};

// Encodes `lines` lines of `image` with the parameters of `info`.
inline EncodeResult Encode(const ovra::Info& info, const Bytes& image, int32_t lines,
                           int32_t end_marker = ovra::kMarkerEOI) {
    EncodeResult r;
    ovra::ErrorRecord error;
    EncoderRig rig(info, image, lines, error);
    if (rig.enc->valid()) {
        for (int32_t y = 0; y < lines && error.ok(); ++y) {
            rig.enc->encode_line(ovra::kMarkerNone);
        }
        r.terminated = rig.enc->terminate(end_marker);
    }
    r.error = error.code();
    for (int k = 0; k < ovra::kStreams; ++k) {
        r.streams[size_t(k)] = rig.sinks[size_t(k)].bytes;
    }
    return r;
}

// Decodes `lines` lines from the streams of a page and reads the end of the
// code; the decoder entry for any page's streams.
inline DecodeResult DecodeStreams(const ovra::Info& info, const Streams& streams, int32_t lines,
                                  int32_t chunk = 0) {
    DecodeResult r;
    ovra::ErrorRecord error;
    DecoderRig rig(info, streams, error, chunk);
    if (!rig.dec->valid()) {
        r.error = error.code();
        return r;
    }
    for (int32_t y = 0; y < lines; ++y) {
        if (rig.dec->decode_line() <= 0) {
            r.failed_line = y;
            r.error = error.code();
            return r;
        }
    }
    r.terminated = rig.dec->terminate();
    r.error = error.code();
    r.pixels = rig.sink.bytes;
    return r;
}

// Bytes of a bit string ("0110 1..."; spaces ignored), padded with 1 bits.
inline Bytes BitBytes(const std::string& bits) {
    Bytes out;
    int n = 0;
    uint32_t acc = 0;
    for (char c : bits) {
        if (c != '0' && c != '1') {
            continue;
        }
        acc = (acc << 1) | uint32_t(c - '0');
        if (++n == 8) {
            out.push_back(uint8_t(acc));
            acc = 0;
            n = 0;
        }
    }
    if (n != 0) {
        out.push_back(uint8_t((acc << (8 - n)) | ((1u << (8 - n)) - 1)));
    }
    return out;
}

// `value` in `n` bits as a bit string.
inline std::string Bits(uint32_t value, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; --i) {
        s += ((value >> i) & 1) != 0 ? '1' : '0';
    }
    return s;
}

} // namespace codec_test
