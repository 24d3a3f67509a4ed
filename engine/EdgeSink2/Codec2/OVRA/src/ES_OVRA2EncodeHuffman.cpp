// The three Huffman back-ends of the OVRA2 line encoder (see
// ES_OVRA2EncodeHuffmanSymbolSeparation.h and
// ES_OVRA2EncodeHuffmanInterleave.h). They share one coder record and differ
// in the streams their codes go to:
//
//   layout                 symbols        difference of component j
//   5 symbol separation    stream 0       stream j + 1
//   1 pixel interleave     stream 0       stream 0, after the literal code
//   4 plane interleave     every stream   stream j
//
// Every stream is an OVRA bit coder on the OVRA2 tables whose staging buffer
// drains into the writer set under the stream's index. A write that fails is
// logged and marks the stream failed for the rest of the page: its bytes are
// dropped (the buffer starts again empty, so nothing is stored past its end)
// and Finish reports -1, so the page is never sent with a hole in its code.
#include "ES_OVRA2EncodeHuffmanInterleave.h"
#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"

namespace {

// Report lines of these modules.
constexpr int kLineWriteFailed = 212;
constexpr int kLineOpenFailed = 318;
constexpr int kLineCloseFailed = 391;

enum Layout : int32_t { kPixel = 1, kPlane = 4, kSeparation = 5 };

const char* ModuleOf(int32_t layout) {
    switch (layout) {
    case kPixel:
        return "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanPixelInterleave";
    case kPlane:
        return "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanPlaneInterleave";
    default:
        return "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanSymbolSeparation";
    }
}

int32_t BuffersOf(int32_t layout) {
    return layout == kPixel ? 1 : layout == kPlane ? 4 : ES_OVRA2_STREAMS;
}

struct Config {
    int32_t bits;
    uint32_t depth;
    int32_t extraWidth; // bits of the extra component, 0 without one
    int32_t placement;  // top byte of the depth word
    uint32_t mask;
    const ES_PixelFormat* format;
    const ES_OVRA2PredictorConfig* predictor;
};

struct Coder;

// One code stream of a back-end: an OVRA bit coder on the OVRA2 tables,
// whose staging buffer drains into the writer set.
using ES_CodeStream = ES_OVRABitCoder;

// What a stream's drain needs to reach the writer set.
struct Drain {
    Coder* coder;
    int32_t index;
};

struct Coder {
    ES_OVRA2Coder ops;
    SYS_OutputMemory* pool;
    int32_t layout;
    const char* module;
    Config configs[2];
    ENG_StreamSet* streams;
    const uint8_t* extraMap;
    int32_t flag;
    Config chosen;
    int32_t streamCount;
    int32_t symbolStreams;   // streams that carry every symbol: 1, or 4 for four planes
    int32_t componentOffset; // first coded byte of a three-component pixel
    ES_CodeStream code[ES_OVRA2_STREAMS];
    Drain drains[ES_OVRA2_STREAMS];
};

Coder* Self(ES_OVRA2Coder* c) {
    return reinterpret_cast<Coder*>(c);
}

int DrainToSet(void* context, uint8_t* data, int32_t length) {
    auto* d = static_cast<Drain*>(context);
    ENG_StreamSet* set = d->coder->streams;
    if (set != nullptr && set->ops.Write(set, d->index, data, length) == 0) {
        return 0;
    }
    ES_LogMessage(d->coder->pool, "Fatal Error at %s, %d\n", d->coder->module, kLineWriteFailed);
    return -1;
}

Config MakeConfig(int32_t bits, uint32_t depth, const ES_PixelFormat* format,
                  const ES_OVRA2PredictorConfig* predictor) {
    Config c{};
    c.bits = bits;
    c.depth = depth;
    c.extraWidth = int32_t(depth & 0xFF);
    c.placement = int32_t(depth >> 24);
    c.mask = c.extraWidth >= 1 && c.extraWidth <= 8 ? 0xFFu >> (8 - c.extraWidth) : 0;
    c.format = format;
    c.predictor = predictor;
    return c;
}

// --- Operations ----------------------------------------------------------------------

int PutRun(ES_OVRA2Coder* self, int32_t index, int32_t length) {
    if (index < 0 || index > 4 || length < 1 || length > ES_OVRA2_MAX_RUN) {
        return -1;
    }
    Coder* c = Self(self);
    for (int32_t i = 0; i < c->symbolStreams; ++i) {
        ES_OVRABitCoder_PutRunPiece(&c->code[i], index, length);
    }
    return 0;
}

int SwitchTable(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    for (int32_t i = 0; i < c->symbolStreams; ++i) {
        ES_OVRABitCoder_SwitchTable(&c->code[i]);
    }
    return 0;
}

// The extra component: the difference of the map values of the two pixels'
// object tags, masked to the configuration's width.
inline uint32_t Extra(const Coder* c, const ES_OVRA2LiteralRecord* r) {
    return uint32_t(c->extraMap[r->currentFlags & 3] - c->extraMap[r->leftFlags & 3]) &
           c->chosen.mask;
}

inline ES_OVRACode TagCode(int ExtraWidth, uint32_t e) {
    return ExtraWidth == 2 ? ES_OVRA2TagCodes2[e & 3] : ES_OVRA2TagCodes3[e & 7];
}

inline void PutDifference(ES_OVRABitCoder* code, const ES_OVRA2LiteralRecord* r, int byte) {
    ES_OVRABitCoder_PutCode(code,
                            ES_OVRA2LiteralCodes.codes[uint8_t(r->current[byte] - r->left[byte])]);
}

// One- and four-component literals of every layout: the literal symbol in
// each symbol stream, the difference of component j in its stream, then the
// extra component's short code in each symbol stream.
template <int Layout, int Components, int ExtraWidth>
int PutLiteral(ES_OVRA2Coder* self, const ES_OVRA2LiteralRecord* r) {
    Coder* c = Self(self);
    constexpr int kSymbolStreams = Layout == kPlane ? Components : 1;
    for (int i = 0; i < kSymbolStreams; ++i) {
        ES_OVRABitCoder_PutSymbol(&c->code[i], ES_OVRA2_SYMBOL_LITERAL);
    }
    for (int j = 0; j < Components; ++j) {
        const int stream = Layout == kSeparation ? j + 1 : Layout == kPlane ? j : 0;
        PutDifference(&c->code[stream], r, j);
    }
    if constexpr (ExtraWidth != 0) {
        const ES_OVRACode tag = TagCode(ExtraWidth, Extra(c, r));
        for (int i = 0; i < kSymbolStreams; ++i) {
            ES_OVRABitCoder_PutCode(&c->code[i], tag);
        }
    }
    return 0;
}

// Three components in one stream (pixel interleave only); the extra
// component, when there is one, is a difference value before the components
// (placement flag set) or after them.
template <bool HasExtra> int PutLiteral3(ES_OVRA2Coder* self, const ES_OVRA2LiteralRecord* r) {
    Coder* c = Self(self);
    ES_CodeStream* code = &c->code[0];
    ES_OVRABitCoder_PutSymbol(code, ES_OVRA2_SYMBOL_LITERAL);
    const bool first = HasExtra && c->chosen.placement != 0;
    if (first) {
        ES_OVRABitCoder_PutValue(code, Extra(c, r));
    }
    for (int j = 0; j < 3; ++j) {
        PutDifference(code, r, c->componentOffset + j);
    }
    if (HasExtra && !first) {
        ES_OVRABitCoder_PutValue(code, Extra(c, r));
    }
    return 0;
}

using LiteralFn = int (*)(ES_OVRA2Coder*, const ES_OVRA2LiteralRecord*);

// The literal forms of one- or four-component pages by extra width 0, 2, 3.
template <int Layout, int Components> LiteralFn LiteralFor(int32_t width) {
    return width == 0   ? PutLiteral<Layout, Components, 0>
           : width == 2 ? PutLiteral<Layout, Components, 2>
                        : PutLiteral<Layout, Components, 3>;
}

// Before the first Begin there is no literal form.
int RefuseLiteral(ES_OVRA2Coder*, const ES_OVRA2LiteralRecord*) {
    return -1;
}

// An extra component of width 2 or 3 with placement 0, or none.
bool ShortExtra(const Config& chosen) {
    const int32_t width = chosen.extraWidth;
    return width == 0 || (chosen.placement == 0 && (width == 2 || width == 3));
}

// Picks the page's streams and literal form for the chosen configuration;
// false when this layout cannot code it.
bool Choose(Coder* c, const Config& chosen) {
    const int32_t type = chosen.format != nullptr ? chosen.format->colourType : -1;
    const int32_t width = chosen.extraWidth;
    const bool one = type == 0 || type == 1;
    const bool three = type == 2 || type == 3 || type == 5 || type == 6;
    c->symbolStreams = 1;
    switch (c->layout) {
    case kSeparation:
        if ((!one && type != 4) || !ShortExtra(chosen)) {
            return false;
        }
        c->streamCount = one ? 2 : 5;
        c->ops.PutLiteral =
            one ? LiteralFor<kSeparation, 1>(width) : LiteralFor<kSeparation, 4>(width);
        return true;
    case kPixel:
        c->streamCount = 1;
        if (one) {
            if (!ShortExtra(chosen)) {
                return false;
            }
            c->ops.PutLiteral = LiteralFor<kPixel, 1>(width);
            return true;
        }
        if (three) {
            const int32_t position = chosen.format->extraPosition;
            if (position != 1 && position != 2) {
                return false;
            }
            c->componentOffset = position == 1 ? 1 : 0;
            c->ops.PutLiteral = width == 0 ? PutLiteral3<false> : PutLiteral3<true>;
            return true;
        }
        if (type == 4 && width == 0) {
            c->ops.PutLiteral = PutLiteral<kPixel, 4, 0>;
            return true;
        }
        return false;
    case kPlane:
        if ((!one && type != 4) || !ShortExtra(chosen)) {
            return false;
        }
        // One plane codes exactly as pixel interleave does.
        c->streamCount = one ? 1 : 4;
        c->symbolStreams = c->streamCount;
        c->ops.PutLiteral = one ? LiteralFor<kPixel, 1>(width) : LiteralFor<kPlane, 4>(width);
        return true;
    default:
        return false;
    }
}

int Begin(ES_OVRA2Coder* self, int32_t flag) {
    Coder* c = Self(self);
    const Config& chosen = c->configs[flag != 0 ? 0 : 1];
    // A refusal leaves the page's streams and literal form as they were.
    const Coder before = *c;
    if (!Choose(c, chosen)) {
        c->streamCount = before.streamCount;
        c->symbolStreams = before.symbolStreams;
        c->componentOffset = before.componentOffset;
        c->ops.PutLiteral = before.ops.PutLiteral;
        return -1;
    }
    c->flag = flag;
    c->chosen = chosen;
    for (int32_t i = 0; i < BuffersOf(c->layout); ++i) {
        ES_OVRABitCoder_Begin(&c->code[i], nullptr, 1, 0, 0);
    }
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.SetCount(set, c->streamCount) != 0 ||
        set->ops.OpenAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineOpenFailed);
        return -1;
    }
    return 0;
}

int Finish(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    for (int32_t i = 0; i < c->symbolStreams; ++i) {
        ES_OVRABitCoder_PutSymbol(&c->code[i], ES_OVRA2_SYMBOL_ESCAPE);
        ES_OVRABitCoder_Put(&c->code[i], 0b111, 3);
    }
    bool failed = false;
    for (int32_t i = 0; i < c->streamCount; ++i) {
        ES_OVRABitCoder_Align(&c->code[i]); // a partial last byte is filled with 1 bits
        if (ES_OVRABitCoder_Finish(&c->code[i]) < 0) {
            failed = true;
        }
    }
    // The set is closed whatever happened to the writes, so no stream file
    // stays open behind a failed page.
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.CloseAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineCloseFailed);
        return -1;
    }
    return failed ? -1 : 0;
}

int Destroy(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    SYS_OutputMemory* pool = c->pool;
    for (ES_CodeStream& code : c->code) {
        SYS_OutputFree(pool, code.staging);
    }
    SYS_OutputFree(pool, c);
    return 0;
}

ES_OVRA2Coder* Create(int32_t layout, int32_t firstBits, uint32_t firstDepth,
                      const ES_PixelFormat* firstFormat, const ES_OVRA2PredictorConfig* firstConfig,
                      int32_t secondBits, uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                      const ES_OVRA2PredictorConfig* secondConfig, ENG_StreamSet* streams,
                      const uint8_t* extraMap, SYS_OutputMemory* pool) {
    auto* c = ES_AllocRecord<Coder>(pool);
    if (c == nullptr) {
        return nullptr;
    }
    c->pool = pool;
    c->layout = layout;
    c->module = ModuleOf(layout);
    c->configs[0] = MakeConfig(firstBits, firstDepth, firstFormat, firstConfig);
    c->configs[1] = MakeConfig(secondBits, secondDepth, secondFormat, secondConfig);
    c->streams = streams;
    c->extraMap = extraMap;
    c->ops.Begin = Begin;
    c->ops.Finish = Finish;
    c->ops.SwitchTable = SwitchTable;
    c->ops.PutRun = PutRun;
    c->ops.PutLiteral = RefuseLiteral;
    c->ops.Destroy = Destroy;
    for (int32_t i = 0; i < BuffersOf(layout); ++i) {
        ES_OVRABitCoder& code = c->code[i];
        code.tables = &ES_OVRA2_CODE_TABLES;
        code.capacity = ES_OVRA2_STREAM_BYTES;
        code.staging = static_cast<uint8_t*>(SYS_OutputAlloc(pool, ES_OVRA2_STREAM_BYTES));
        c->drains[i] = {c, i};
        code.drain = DrainToSet;
        code.drainContext = &c->drains[i];
        if (code.staging == nullptr) {
            Destroy(&c->ops);
            return nullptr;
        }
    }
    return &c->ops;
}

} // namespace

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    return Create(kSeparation, firstBits, firstDepth, firstFormat, firstConfig, secondBits,
                  secondDepth, secondFormat, secondConfig, streams, extraMap, pool);
}

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanPixelInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    return Create(kPixel, firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, extraMap, pool);
}

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanPlaneInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    return Create(kPlane, firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, extraMap, pool);
}

int32_t ES_OVRA2EncodeHuffmanSymbolSeparation_StreamCount(const ES_OVRA2Coder* coder) {
    return coder != nullptr ? reinterpret_cast<const Coder*>(coder)->streamCount : 0;
}
