// The OVRA2 re-encoding engine over code that the line codec's encoder wrote
// with the printer's parameters: the passes decode it, filter it and encode
// it again into code that the decoder reads back; the trial, the rate model's
// passes, the ratio and memory rules, allocator failures and the refusals.
#include <random>
#include <vector>

#include "OVRA2_Engine.h"
#include "codec_test_support.h"
#include "ovra2_test_support.h"

using namespace codec_test;

namespace {

uint32_t& At(Bytes& image, int32_t width, int32_t x, int32_t y) {
    return reinterpret_cast<uint32_t*>(image.data())[size_t(y) * size_t(width) + size_t(x)];
}

// A page of flat 3 x 3-aligned blocks, gradients and noise (left to right in
// thirds), rows of text-like strokes.
Bytes SyntheticPage(int32_t width, int32_t height, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes image(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t v;
            if (x < width / 3) {
                const uint32_t block = uint32_t((x / 3) * 7 + (y / 3) * 13);
                v = 0xFFFFFFFFu - (block % 5) * 0x11223344u;
            } else if (x < 2 * width / 3) {
                v = uint32_t(x * 3 + y) * 0x01010101u + uint32_t(rng() % 24);
            } else {
                v = uint32_t(rng());
            }
            if (y % 11 == 5 && x % 17 < 9) {
                v = 0; // a stroke
            }
            At(image, width, x, y) = v;
        }
    }
    return image;
}

// Code streams the engine reads: each read copies from its stream.
struct Input {
    const Bytes* bytes;
    size_t at = 0;
    static int32_t Read(uint8_t** buffer, int32_t count, void* context) {
        auto* in = static_cast<Input*>(context);
        const size_t n = std::min(size_t(count), in->bytes->size() - in->at);
        std::memcpy(*buffer, in->bytes->data() + in->at, n);
        in->at += n;
        return int32_t(n);
    }
};

struct Output {
    Bytes bytes;
    int32_t failAfter = -1; // bytes after which a write fails
    static int32_t Write(const uint8_t* data, int32_t count, void* context) {
        auto* out = static_cast<Output*>(context);
        if (out->failAfter >= 0 && out->bytes.size() + size_t(count) > size_t(out->failAfter)) {
            return -1;
        }
        out->bytes.insert(out->bytes.end(), data, data + count);
        return count;
    }
};

// One pass over `source` into fresh outputs (all candidates share them).
struct Pass {
    std::array<Input, 5> inputs;
    std::array<Output, 5> outputs;
    int32_t result = 0;

    // `failAfter`: bytes of stream `failStream` after which writes fail.
    Pass(OVRA2_Engine* e, const Streams& source, int32_t failAfter = -1, int failStream = 0) {
        void* in[5];
        void* out[4][5];
        for (int k = 0; k < 5; ++k) {
            inputs[size_t(k)] = Input{&source[size_t(k)]};
            in[k] = &inputs[size_t(k)];
            outputs[size_t(k)].failAfter = k == failStream ? failAfter : -1;
            for (auto& row : out) {
                row[k] = &outputs[size_t(k)];
            }
        }
        result = OVRA2_Compress(e, Input::Read, in, Output::Write, &out[0][0], 0);
    }
    Streams Code() const {
        Streams s;
        for (int k = 0; k < 5; ++k) {
            s[size_t(k)] = outputs[size_t(k)].bytes;
        }
        return s;
    }
    size_t Bytes() const {
        size_t n = 0;
        for (const Output& o : outputs) {
            n += o.bytes.size();
        }
        return n;
    }
};

size_t Total(const Streams& s) {
    size_t n = 0;
    for (const auto& b : s) {
        n += b.size();
    }
    return n;
}

// A page coded by the codec, ready for the engine.
struct Page {
    int32_t width, height;
    Bytes pixels;
    Streams code;
    Page(int32_t w, int32_t h, Bytes p) : width(w), height(h), pixels(std::move(p)) {
        const EncodeResult r = Encode(PrinterPageInfo(w, h), pixels, h);
        EXPECT_EQ(r.error, -1);
        code = r.streams;
    }
    Bytes Decode(const Streams& s) const {
        const DecodeResult d = DecodeStreams(PrinterPageInfo(width, height), s, height);
        EXPECT_EQ(d.error, -1) << "line " << d.failed_line;
        return d.pixels;
    }
};

OVRA2_Engine* Engine(const Page& p, CountingAllocator* a = nullptr) {
    OVRA2_Engine* e = OVRA2_Create(p.width, p.height, 4, int32_t(Total(p.code)), 2,
                                   a != nullptr ? CountingAllocator::Alloc : nullptr, a,
                                   a != nullptr ? CountingAllocator::Free : nullptr, a);
    if (e != nullptr) {
        OVRA2_SetDecodeLines(e, p.height);
        OVRA2_SetProtectedWidth(e, 8);
    }
    return e;
}

std::vector<uint32_t> Words(const Bytes& pixels) {
    std::vector<uint32_t> w(pixels.size() / 4);
    std::memcpy(w.data(), pixels.data(), w.size() * 4);
    return w;
}

// Pixels equal in the two protected columns and in every flat aligned block
// of the original.
void ExpectKept(const Page& p, const Bytes& got) {
    ovra2_test::ExpectKept(Words(p.pixels), Words(got), p.width, p.height);
}

} // namespace

// The system's calling order on a page over its target: the trial picks a
// level, the second pass codes the page at it, a third pass after the rate
// model raised the level codes the second pass's output. Every code decodes;
// protected columns and flat blocks survive; each pass is smaller.
TEST(Ovra2Engine, PassesReencodeAPageThatDecodes) {
    const Page p(150, 61, SyntheticPage(150, 61, 1));
    CountingAllocator alloc;
    OVRA2_Engine* e = Engine(p, &alloc);
    ASSERT_NE(e, nullptr);
    const double ratio = double(p.width) * p.height * 4 / (double(Total(p.code)) * 0.5);
    OVRA2_SetRatio(e, ratio, ratio);
    EXPECT_EQ(OVRA2_GetLevel(e), -1);
    Pass trial(e, p.code);
    const int32_t level = OVRA2_GetLevel(e);
    ASSERT_GE(level, 0);
    ASSERT_LE(level, 3);
    EXPECT_EQ(OVRA2_GetLevelValue(e), OVRA2_LevelTable[level]);
    EXPECT_EQ(OVRA2_SetLevel(e, OVRA2_LevelTable[level]), 0);
    EXPECT_EQ(OVRA2_GetLevel(e), 0);

    Pass second(e, p.code);
    ASSERT_TRUE(second.result == 0 || second.result == OVRA2_RESULT_OVER_TARGET) << second.result;
    const Bytes secondPixels = p.Decode(second.Code());
    ExpectKept(p, secondPixels);
    EXPECT_LT(second.Bytes(), Total(p.code));
    EXPECT_EQ(OVRA2_GetChosenStreamBytes(e, 0), int32_t(second.outputs[0].bytes.size()));
    EXPECT_EQ(OVRA2_GetInputStreamBytes(e, 1) > 0, true);

    if (second.result == OVRA2_RESULT_OVER_TARGET) {
        // Without a reset the result stays.
        Pass again(e, p.code);
        EXPECT_EQ(again.result, OVRA2_RESULT_OVER_TARGET);
    }
    const Streams secondCode = second.Code();
    ASSERT_EQ(OVRA2_NextPass(e), 0);
    EXPECT_GT(OVRA2_GetLevelValue(e), OVRA2_LevelTable[level]);
    Pass third(e, secondCode);
    ASSERT_TRUE(third.result == 0 || third.result == OVRA2_RESULT_OVER_TARGET) << third.result;
    ExpectKept(p, p.Decode(third.Code()));
    EXPECT_LE(third.Bytes(), second.Bytes());
    OVRA2_Destroy(e);
    EXPECT_TRUE(alloc.live.empty());
}

// A page of flat aligned blocks and a width and height that are multiples
// of 3 comes back bit-exact from every pass; so does the page's last partial
// band when the height is not a multiple of 3.
TEST(Ovra2Engine, FlatBlocksComeBackExact) {
    for (int32_t height : {30, 31, 32}) {
        SCOPED_TRACE(height);
        Bytes image(size_t(60) * size_t(height) * 4);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < 60; ++x) {
                At(image, 60, x, y) = uint32_t((x / 3 + y / 3) % 4) * 0x3F3F3F3Fu;
            }
        }
        const Page p(60, height, image);
        OVRA2_Engine* e = Engine(p);
        ASSERT_NE(e, nullptr);
        OVRA2_SetRatio(e, 1000.0, 1000.0); // over target in every pass
        Pass trial(e, p.code);
        OVRA2_SetLevel(e, OVRA2_LevelTable[OVRA2_GetLevel(e)]);
        Pass second(e, p.code);
        EXPECT_EQ(p.Decode(second.Code()), p.pixels);
        ASSERT_EQ(OVRA2_NextPass(e), 0);
        Pass third(e, second.Code());
        EXPECT_EQ(p.Decode(third.Code()), p.pixels);
        OVRA2_Destroy(e);
    }
}

// The ratio and target rules, the decision quantum and its limit.
TEST(Ovra2Engine, RatioTargetAndDecisionLimit) {
    struct Case {
        int32_t input;
        double a, b;
        int32_t target, quantum, limit;
        double factor;
    } cases[] = {
        {10000, 4.0, 4.0, 300 * 30 * 4 / 4, 500, 4 * 500, 1.0},
        {10000, 8.0, 4.0, 300 * 30 * 4 / 8, 500, 4 * 500, 2.0},
        {100000, 10.0, 10.0, 3600, 5000, 0, 1.0}, // below 2 quanta: no waiting
        {100000, 9.0, 9.0, 4000, 5000, 0, 1.0},
        {19, 4.0, 4.0, 9000, 1, 4, 1.0}, // a tiny input still has a quantum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        OVRA2_Engine* e = OVRA2_CreateDefault(300, 30, 4, c.input, 2);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->targetBytes, int32_t(300 * 30 * 4 / 5.7));
        OVRA2_SetRatio(e, c.a, c.b);
        EXPECT_EQ(OVRA2_GetTargetBytes(e), c.target);
        EXPECT_EQ(e->decisionQuantum, c.quantum);
        EXPECT_EQ(e->decisionLimit, c.limit);
        EXPECT_EQ(e->ratioFactor, c.factor);
        // Ratios that are no positive number leave the target.
        OVRA2_SetRatio(e, 0.0, 0.0);
        OVRA2_SetRatio(e, std::nan(""), 2.0);
        EXPECT_EQ(OVRA2_GetTargetBytes(e), c.target);
        OVRA2_Destroy(e);
    }
}

// Memory: unsupported modes need none; a creation whose allocator fails at
// any step leaves nothing allocated; three passes run on a bump allocator of
// the size given plus the compressor's reserve without a null.
TEST(Ovra2Engine, MemoryAndAllocatorFailures) {
    EXPECT_EQ(OVRA2_GetMemorySize(100, 4, 0), 0);
    EXPECT_EQ(OVRA2_GetMemorySize(100, 4, 3), 0);
    EXPECT_GT(OVRA2_GetMemorySize(100, 4, 1), 0);
    EXPECT_EQ(OVRA2_Create(100, 10, 4, 100, 3, nullptr, nullptr, nullptr, nullptr), nullptr);
    for (int32_t fail = 1;; ++fail) {
        CountingAllocator a;
        a.fail_call = fail;
        OVRA2_Engine* e = OVRA2_Create(40, 9, 4, 1000, 2, CountingAllocator::Alloc, &a,
                                       CountingAllocator::Free, &a);
        if (e != nullptr) {
            EXPECT_GT(fail, 10);
            OVRA2_Destroy(e);
            EXPECT_TRUE(a.live.empty());
            break;
        }
        EXPECT_TRUE(a.live.empty()) << fail;
    }

    const Page p(96, 24, SyntheticPage(96, 24, 2));
    BumpAllocator bump(size_t(OVRA2_GetMemorySize(p.width, 4, 2)));
    OVRA2_Engine* e = OVRA2_Create(p.width, p.height, 4, int32_t(Total(p.code)), 2,
                                   BumpAllocator::Alloc, &bump, nullptr, nullptr);
    ASSERT_NE(e, nullptr);
    OVRA2_SetDecodeLines(e, p.height);
    OVRA2_SetRatio(e, 1000.0, 1000.0);
    Pass trial(e, p.code);
    OVRA2_SetLevel(e, OVRA2_LevelTable[OVRA2_GetLevel(e)]);
    Pass second(e, p.code);
    EXPECT_EQ(second.result, OVRA2_RESULT_OVER_TARGET);
    ASSERT_EQ(OVRA2_NextPass(e), 0);
    Pass third(e, second.Code());
    EXPECT_EQ(bump.nulls, 0);
    EXPECT_EQ(bump.used, bump.size); // the size is exact
    OVRA2_Destroy(e);
}

// Refusals and failures: NextPass without a chosen candidate or an encoded
// band gives -5 without a reset; a rate model past 256 gives -5 for good; a
// decoder fed a cut code gives -1; a write that fails when the chosen
// candidate finishes its code gives -2.
TEST(Ovra2Engine, RefusalsAndFailures) {
    const Page p(60, 12, SyntheticPage(60, 12, 3));
    OVRA2_Engine* e = Engine(p);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(OVRA2_NextPass(e), OVRA2_RESULT_GAVE_UP); // nothing chosen
    OVRA2_SetLevel(e, 300);
    EXPECT_EQ(OVRA2_NextPass(e), OVRA2_RESULT_GAVE_UP); // no band encoded
    EXPECT_EQ(e->state, 1);
    Pass pass(e, p.code);
    EXPECT_EQ(pass.result, 0); // at 256 and more a pass is never over target
    EXPECT_EQ(OVRA2_NextPass(e), OVRA2_RESULT_GAVE_UP);
    EXPECT_EQ(OVRA2_BlockFilter_GetError(e->filter), -3);
    EXPECT_EQ(OVRA2_NextPass(e), OVRA2_RESULT_GAVE_UP);
    OVRA2_Destroy(e);

    Streams cut = p.code;
    cut[0].resize(cut[0].size() / 2);
    e = Engine(p);
    OVRA2_SetLevel(e, 32);
    Pass broken(e, cut);
    EXPECT_EQ(broken.result, OVRA2_RESULT_DECODE_FAILED);
    OVRA2_Destroy(e);

    e = Engine(p);
    OVRA2_SetRatio(e, 1.0, 1.0);
    OVRA2_SetLevel(e, 32);
    Pass full(e, p.code);
    EXPECT_EQ(full.result, 0);
    // Stream 0 is below one buffer: it is written only when the code ends.
    ASSERT_GT(full.outputs[0].bytes.size(), 0u);
    ASSERT_LT(full.outputs[0].bytes.size(), size_t(ovra::kCodeBufferBytes));
    OVRA2_SetLevel(e, 32);
    Pass failing(e, p.code, 0);
    EXPECT_EQ(failing.result, OVRA2_RESULT_ENCODE_FAILED);
    OVRA2_Destroy(e);
}

// Mode 1: one stream carries the whole code, and the counts of the other
// streams are 0.
TEST(Ovra2Engine, OneStreamMode) {
    ovra::Info info = PrinterPageInfo(45, 9);
    info.multi_stream = 0;
    const Bytes pixels = SyntheticPage(45, 9, 4);
    const EncodeResult enc = Encode(info, pixels, 9);
    ASSERT_EQ(enc.error, -1);
    OVRA2_Engine* e = OVRA2_CreateDefault(45, 9, 4, int32_t(enc.streams[0].size()), 1);
    ASSERT_NE(e, nullptr);
    OVRA2_SetDecodeLines(e, 9);
    OVRA2_SetRatio(e, 1.0, 1.0);
    OVRA2_SetLevel(e, 32);
    Pass pass(e, enc.streams);
    EXPECT_EQ(pass.result, 0);
    for (int k = 1; k < 5; ++k) {
        EXPECT_TRUE(pass.outputs[size_t(k)].bytes.empty());
        EXPECT_EQ(e->encoderBytes[0][k], 0);
        EXPECT_EQ(e->decoderBytes[k], 0);
    }
    EXPECT_EQ(e->encoderBytes[0][0], int32_t(pass.outputs[0].bytes.size()));
    EXPECT_EQ(e->decoderBytes[0], int32_t(enc.streams[0].size()));
    const DecodeResult d = DecodeStreams(info, pass.Code(), 9);
    EXPECT_EQ(d.error, -1);
    OVRA2_Destroy(e);
}

namespace {

// floor(log2(level)): the uniform shift a level leaves for the level after it.
int FloorLog2(int32_t level) {
    int s = 0;
    while (level > 1) {
        level >>= 1;
        ++s;
    }
    return s;
}

} // namespace

// The passes against the filter's reference on a page whose width and
// height are not multiples of 3 (the last band repeats its last line, and
// only the page's lines are encoded): the second pass is the normal kernel
// at the chosen level over the page and keeps every block that was
// predictable in the original; the third is the retry kernel at the rate
// model's level over the second pass's output (it judges blocks as they
// stand, so a block predictable in the original may be flattened there).
TEST(Ovra2Engine, PassesEqualTheReferenceKernels) {
    constexpr int32_t kW = 151, kH = 61;
    Bytes image = SyntheticPage(kW, kH, 6);
    // A band of lines that repeat the line above: blocks predictable from
    // above.
    for (int32_t y = 20; y < 29; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            At(image, kW, x, y) = At(image, kW, x, 19);
        }
    }
    const Page p(kW, kH, image);
    OVRA2_Engine* e = Engine(p);
    ASSERT_NE(e, nullptr);
    const double raw = double(kW) * kH * 4;
    OVRA2_SetRatio(e, raw / (double(Total(p.code)) * 0.5), raw / (double(Total(p.code)) * 0.5));
    Pass trial(e, p.code);
    ASSERT_GE(OVRA2_GetLevel(e), 0);
    const int32_t level2 = OVRA2_LevelTable[OVRA2_GetLevel(e)];
    OVRA2_SetLevel(e, level2);
    Pass second(e, p.code);
    ASSERT_TRUE(second.result == 0 || second.result == OVRA2_RESULT_OVER_TARGET);
    const std::vector<uint32_t> original = Words(p.pixels);
    const std::vector<uint32_t> secondPixels = Words(p.Decode(second.Code()));
    ASSERT_EQ(secondPixels,
              ovra2_test::ReferencePass(original, kW, kH, level2, FloorLog2(level2), 2, false));
    int predictable = 0;
    for (int32_t y0 = 0; y0 < kH; y0 += 3) {
        ovra2_test::Band band = ovra2_test::PageBand(original, kW, kH, y0);
        ovra2_test::Reference::Pad(band, true);
        for (int32_t x0 = 3; x0 < kW; x0 += 3) {
            if (!ovra2_test::Reference::Predictable(band, x0)) {
                continue;
            }
            ++predictable;
            for (int32_t y = y0; y < std::min(y0 + 3, kH); ++y) {
                for (int32_t x = x0; x < std::min(x0 + 3, kW); ++x) {
                    const size_t i = size_t(y) * kW + size_t(x);
                    ASSERT_EQ(secondPixels[i], original[i]) << "block " << x0 << "," << y0;
                }
            }
        }
    }
    EXPECT_GT(predictable, 100);

    // A target of 85 % of the second pass puts the level between the table's
    // and the top.
    const double third = raw / (0.85 * double(second.Bytes()));
    OVRA2_SetRatio(e, third, third);
    ASSERT_EQ(OVRA2_NextPass(e), 0);
    const int32_t level3 = OVRA2_GetLevelValue(e);
    EXPECT_GT(level3, level2);
    EXPECT_LT(level3, 255);
    Pass retry(e, second.Code());
    ASSERT_TRUE(retry.result == 0 || retry.result == OVRA2_RESULT_OVER_TARGET);
    const std::vector<uint32_t> thirdPixels = Words(p.Decode(retry.Code()));
    EXPECT_EQ(thirdPixels,
              ovra2_test::ReferencePass(secondPixels, kW, kH, level3, FloorLog2(level2), 2, true));
    EXPECT_NE(thirdPixels, secondPixels);
    OVRA2_Destroy(e);
}

// The trial decides on the first band after which the decoder has consumed
// more than the quantum and candidate 3's code is at most 40 % of it; above
// 40 % the quantum grows by a step per band until it passes the limit of 4
// steps; a page that ends first decides at its last band. The consumed
// input of each band comes from a decoder of the test's own.
TEST(Ovra2Engine, TrialDecidesByTheQuantum) {
    struct Case {
        const char* name;
        int32_t height;
        bool grain;  // white, then a smooth picture with grain that level 182
                     // flattens; else
                     // black and white noise that the filter leaves as it is
        bool enough; // candidate 3 at most 40 % when it decides
    } cases[] = {
        {"grain", 60, true, true},
        {"black and white", 60, false, false},
        {"black and white, short page", 9, false, false},
    };
    constexpr int32_t kW = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(8);
        Bytes image(size_t(kW) * size_t(c.height) * 4);
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                At(image, kW, x, y) = c.grain && y < 24 ? 0xFFFFFFFFu // white above the picture
                                      : c.grain         ? uint32_t(x + y) * 0x01020101u +
                                                      uint32_t(rng() % 24) * 0x01010101u +
                                                      uint32_t(rng() % 24) * 0x00010000u
                                                : (rng() % 2 != 0 ? 0xFFFFFFFFu : 0u);
            }
        }
        const Page p(kW, c.height, image);
        const int32_t input = int32_t(Total(p.code));
        // Consumed input after each band.
        std::vector<int32_t> consumed;
        ovra::ErrorRecord error;
        codec_test::DecoderRig rig(PrinterPageInfo(kW, c.height), p.code, error);
        for (int32_t y = 0; y < c.height; ++y) {
            ASSERT_GT(rig.dec->decode_line(), 0);
            if (y % 3 == 2) {
                consumed.push_back(rig.dec->consumed_total());
            }
        }
        const int32_t step = int32_t(input * 0.05);
        int32_t quantum = step, band = 0;
        for (;; ++band) {
            const bool last = band + 1 == int32_t(consumed.size());
            if (last || consumed[size_t(band)] > quantum) {
                if (last || c.enough || quantum > 4 * step) {
                    break;
                }
                quantum += step;
            }
        }

        OVRA2_Engine* e = Engine(p);
        ASSERT_NE(e, nullptr);
        OVRA2_SetRatio(e, 1.0, 1.0); // a target of the raw page: the limit is 4 steps
        EXPECT_EQ(e->decisionLimit, 4 * step);
        Pass trial(e, p.code);
        EXPECT_GE(OVRA2_GetLevel(e), 0);
        EXPECT_EQ(e->linesRead, 3 * (band + 1));
        EXPECT_EQ(e->decisionQuantum, quantum);
        const double share = double(e->candidateBytes[3]) / consumed[size_t(band)];
        EXPECT_EQ(share <= 0.4, c.enough) << share;
        OVRA2_Destroy(e);
    }
}
