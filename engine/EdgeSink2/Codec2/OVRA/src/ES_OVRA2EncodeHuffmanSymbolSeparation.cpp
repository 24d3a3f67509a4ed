// Symbol-separation back-end (see ES_OVRA2EncodeHuffmanSymbolSeparation.h).
//
// Every stream is an OVRA bit coder on the OVRA2 tables whose staging buffer
// drains into the writer set under the stream's index. A write that fails is
// logged and marks the stream failed for the rest of the page: its bytes are
// dropped (the buffer starts again empty, so nothing is stored past its end)
// and Finish reports -1, so the page is never sent with a hole in its code.
#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"

namespace {

constexpr const char* kModule = "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanSymbolSeparation";
// Report lines of this module.
constexpr int kLineWriteFailed = 212;
constexpr int kLineOpenFailed = 318;
constexpr int kLineCloseFailed = 391;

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

// What a stream's drain needs to reach the writer set.
struct Drain {
    Coder* coder;
    int32_t index;
};

struct Coder {
    ES_OVRA2Coder ops;
    SYS_OutputMemory* pool;
    Config configs[2];
    ENG_StreamSet* streams;
    const uint8_t* extraMap;
    int32_t flag;
    Config chosen;
    int32_t streamCount;
    ES_OVRABitCoder code[ES_OVRA2_STREAMS];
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
    ES_LogMessage(d->coder->pool, "Fatal Error at %s, %d\n", kModule, kLineWriteFailed);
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
    ES_OVRABitCoder_PutRunPiece(&Self(self)->code[0], index, length);
    return 0;
}

int SwitchTable(ES_OVRA2Coder* self) {
    ES_OVRABitCoder_SwitchTable(&Self(self)->code[0]);
    return 0;
}

// Literals: the literal symbol, the difference of each component to the left
// pixel in its own stream, and the extra component's code in stream 0.
template <int Components, int ExtraWidth>
int PutLiteral(ES_OVRA2Coder* self, const ES_OVRA2LiteralRecord* r) {
    Coder* c = Self(self);
    ES_OVRABitCoder_PutSymbol(&c->code[0], ES_OVRA2_SYMBOL_LITERAL);
    for (int j = 0; j < Components; ++j) {
        ES_OVRABitCoder_PutCode(&c->code[j + 1],
                                ES_OVRA2LiteralCodes.codes[uint8_t(r->current[j] - r->left[j])]);
    }
    if constexpr (ExtraWidth != 0) {
        const uint32_t e =
            uint32_t(c->extraMap[r->currentFlags & 3] - c->extraMap[r->leftFlags & 3]) &
            c->chosen.mask;
        ES_OVRABitCoder_PutCode(&c->code[0], ExtraWidth == 2 ? ES_OVRA2TagCodes2[e & 3]
                                                             : ES_OVRA2TagCodes3[e & 7]);
    }
    return 0;
}

constexpr auto PutLiteral1 = PutLiteral<1, 0>;
constexpr auto PutLiteral1Extra2 = PutLiteral<1, 2>;
constexpr auto PutLiteral1Extra3 = PutLiteral<1, 3>;
constexpr auto PutLiteral4 = PutLiteral<4, 0>;
constexpr auto PutLiteral4Extra2 = PutLiteral<4, 2>;
constexpr auto PutLiteral4Extra3 = PutLiteral<4, 3>;

// Before the first Begin there is no literal form.
int RefuseLiteral(ES_OVRA2Coder*, const ES_OVRA2LiteralRecord*) {
    return -1;
}

int Begin(ES_OVRA2Coder* self, int32_t flag) {
    Coder* c = Self(self);
    const Config& chosen = c->configs[flag != 0 ? 0 : 1];
    const int32_t type = chosen.format != nullptr ? chosen.format->colourType : -1;
    int32_t count;
    bool four;
    if (type == 0 || type == 1) {
        count = 2;
        four = false;
    } else if (type == 4) {
        count = 5;
        four = true;
    } else {
        return -1;
    }
    const int32_t width = chosen.extraWidth;
    if (width != 0 && (chosen.placement != 0 || (width != 2 && width != 3))) {
        return -1;
    }
    c->flag = flag;
    c->chosen = chosen;
    c->streamCount = count;
    if (four) {
        c->ops.PutLiteral = width == 0   ? PutLiteral4
                            : width == 2 ? PutLiteral4Extra2
                                         : PutLiteral4Extra3;
    } else {
        c->ops.PutLiteral = width == 0   ? PutLiteral1
                            : width == 2 ? PutLiteral1Extra2
                                         : PutLiteral1Extra3;
    }
    for (ES_OVRABitCoder& code : c->code) {
        ES_OVRABitCoder_Begin(&code, nullptr, 1, 0, 0);
    }
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.SetCount(set, count) != 0 || set->ops.OpenAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", kModule, kLineOpenFailed);
        return -1;
    }
    return 0;
}

int Finish(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    ES_OVRABitCoder* symbols = &c->code[0];
    ES_OVRABitCoder_PutSymbol(symbols, ES_OVRA2_SYMBOL_ESCAPE);
    ES_OVRABitCoder_Put(symbols, 0b111, 3);
    bool failed = false;
    for (int32_t i = 0; i < c->streamCount; ++i) {
        ES_OVRABitCoder_Align(&c->code[i]); // a partial last byte is filled with 1 bits
        if (ES_OVRABitCoder_Finish(&c->code[i]) < 0) {
            failed = true;
        }
    }
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.CloseAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", kModule, kLineCloseFailed);
        return -1;
    }
    return failed ? -1 : 0;
}

int Destroy(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    SYS_OutputMemory* pool = c->pool;
    for (ES_OVRABitCoder& code : c->code) {
        SYS_OutputFree(pool, code.staging);
    }
    SYS_OutputFree(pool, c);
    return 0;
}

} // namespace

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    auto* c = ES_AllocRecord<Coder>(pool);
    if (c == nullptr) {
        return nullptr;
    }
    c->pool = pool;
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
    for (int32_t i = 0; i < ES_OVRA2_STREAMS; ++i) {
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

int32_t ES_OVRA2EncodeHuffmanSymbolSeparation_StreamCount(const ES_OVRA2Coder* coder) {
    return coder != nullptr ? reinterpret_cast<const Coder*>(coder)->streamCount : 0;
}
