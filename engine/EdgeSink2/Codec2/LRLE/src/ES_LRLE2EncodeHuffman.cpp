// The LRLE2 back-ends (see ES_LRLE2EncodeHuffman.h): one coder record for
// the three layouts, which differ only in the streams the code bytes and the
// literal component bytes go to.
#include "ES_LRLE2EncodeHuffman.h"

namespace {

// Report lines of these modules.
constexpr int kLineWriteFailed = 188;
constexpr int kLineOpenFailed = 263;
constexpr int kLineCloseFailed = 301;

// The values equal the layout word of the predictor configuration, which the back-end chooser
// compares with 1, 4 and 5.
enum Layout : int32_t { kPixel = 1, kPlane = 4, kSeparation = 5 };
// Symbol separation with four components needs the most streams: one for the codes and four for
// the literals.
constexpr int32_t kMaxStreams = 5;

const char* ModuleOf(int32_t layout) {
    switch (layout) {
    case kPixel:
        return "EdgeSink2/Codec2/LRLE/src/ES_LRLE2EncodeHuffmanPixelInterleave";
    case kPlane:
        return "EdgeSink2/Codec2/LRLE/src/ES_LRLE2EncodeHuffmanPlaneInterleave";
    default:
        return "EdgeSink2/Codec2/LRLE/src/ES_LRLE2EncodeHuffmanSymbolSeparation";
    }
}

// Buffers are allocated for the layout's largest case, because the component count is known only
// when Begin picks a configuration. A one-component page in plane interleave then uses one of its
// four buffers.
int32_t BuffersOf(int32_t layout) {
    return layout == kPixel ? 1 : layout == kPlane ? 4 : kMaxStreams;
}

// The format and predictor are borrowed pointers, so what they point at must outlive the coder.
// The line encoder passes addresses inside its own record.
struct Config {
    int32_t bits;
    uint32_t depth;
    const ES_PixelFormat* format;
    const ES_OVRA2PredictorConfig* predictor;
};

// A 1 MiB staging buffer of one stream.
struct CodeStream {
    uint8_t* buffer;
    // Stays below ES_LRLE2_STREAM_BYTES between calls, since Emit flushes as soon as the buffer is
    // full.
    int32_t used;
    bool failed; // a write of this page fell short
};

// The operation table has to stay the first member: Self casts the interface pointer straight back
// to this record.
struct Coder {
    ES_LRLE2Coder ops;
    SYS_OutputMemory* pool;
    int32_t layout;
    const char* module;
    Config configs[2];
    ENG_StreamSet* streams;
    int32_t flag;
    Config chosen;
    int32_t streamCount;
    int32_t codeStreams;      // streams that carry every code: 1, or 4 for four planes
    int32_t components;       // component bytes taken from each pixel
    int32_t componentOffset;  // the first of them
    int32_t literalStream[4]; // stream of component j
    CodeStream code[kMaxStreams];
};

Coder* Self(ES_LRLE2Coder* c) {
    return reinterpret_cast<Coder*>(c);
}

// Hands a stream's staged bytes to the writer set. A short write is logged
// and the bytes are dropped; the stream stays failed for the page.
void Flush(Coder* c, int32_t index) {
    CodeStream& s = c->code[index];
    // An empty stream makes no write call, so Finish can flush each stream of the page without
    // checking it first.
    if (s.used == 0) {
        return;
    }
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.Write(set, index, s.buffer, s.used) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineWriteFailed);
        s.failed = true;
    }
    // Reset after a failed write too, so that Emit has room for its next byte and the page can run
    // on to Finish, which reports the failure.
    s.used = 0;
}

// Stores first and tests afterwards, so it relies on one free byte at entry; the flush at the full
// mark keeps that true.
inline void Emit(Coder* c, int32_t index, uint8_t byte) {
    CodeStream& s = c->code[index];
    s.buffer[s.used++] = byte;
    if (s.used == ES_LRLE2_STREAM_BYTES) {
        Flush(c, index);
    }
}

// In plane interleave each plane's stream gets the whole code sequence, with only its own
// component's literals between the codes. In the other layouts only stream 0 gets codes.
inline void EmitCode(Coder* c, uint8_t first, uint8_t second) {
    for (int32_t i = 0; i < c->codeStreams; ++i) {
        Emit(c, i, first);
        Emit(c, i, second);
    }
}

// The component bytes of `count` four-byte pixels.
void EmitPixels(Coder* c, int32_t count, const uint8_t* pixels) {
    const int32_t n = c->components;
    const int32_t offset = c->componentOffset;
    for (int32_t p = 0; p < count; ++p) {
        // The step is four bytes whatever the component count, because one-byte pixels also arrive
        // widened to four. The offset skips a leading extra byte.
        const uint8_t* px = pixels + ptrdiff_t(p) * 4 + offset;
        for (int32_t j = 0; j < n; ++j) {
            Emit(c, c->literalStream[j], px[j]);
        }
    }
}

// --- Operations ----------------------------------------------------------------------

int PutRun(ES_LRLE2Coder* self, int32_t kind, int32_t count, const uint8_t* pixels) {
    Coder* c = Self(self);
    // The count must lie in 1..2048 so that count-1 fits the 11 bits available. For kind 0 and
    // count 300, n is 299 (0x12B) and the code is 0x19, 0x2B.
    const uint32_t n = uint32_t(count - 1);
    EmitCode(c, uint8_t((uint32_t(kind) << 5) | 0x18 | ((n >> 8) & 7)), uint8_t(n));
    // Predictor runs do not touch the pixel pointer, which is why callers may pass null for them.
    if (kind == ES_LRLE2_KIND_LITERAL) {
        EmitPixels(c, count, pixels);
    }
    return 0;
}

// Both counts must lie in 1..32 and both kinds in 0..5; a kind B of 6 or 7 would set bits 4 and 3
// and turn the pair into a run code. Kind 1 with count 20 and kind 5 with count 3 give a = 19 and
// b = 2: the first byte is 0x20 | 0x14 | 2 = 0x36, the second 0x60 | 2 = 0x62.
int PutRunPair(ES_LRLE2Coder* self, int32_t kindA, int32_t countA, const uint8_t* pixelsA,
               int32_t kindB, int32_t countB, const uint8_t* pixelsB) {
    Coder* c = Self(self);
    const uint32_t a = uint32_t(countA - 1);
    const uint32_t b = uint32_t(countB - 1);
    EmitCode(c, uint8_t((uint32_t(kindA) << 5) | (uint32_t(kindB) << 2) | ((a >> 3) & 3)),
             uint8_t(((a & 7) << 5) | (b & 31)));
    if (kindA == ES_LRLE2_KIND_LITERAL) {
        EmitPixels(c, countA, pixelsA);
    }
    // The literals of A go out before those of B, in the order of the kinds in the code.
    if (kindB == ES_LRLE2_KIND_LITERAL) {
        EmitPixels(c, countB, pixelsB);
    }
    return 0;
}

// Codes only the number of pixels covered; the caller must send the period literals next through
// PutLiterals. Their number follows from the period: code 0xC1 (two left copies and a literal)
// over 9 pixels has second byte 8 and is followed by three literals.
int PutCommand(ES_LRLE2Coder* self, int32_t code, int32_t count) {
    EmitCode(Self(self), uint8_t(code), uint8_t(count - 1));
    return 0;
}

int PutLiterals(ES_LRLE2Coder* self, int32_t count, const uint8_t* pixels) {
    EmitPixels(Self(self), count, pixels);
    return 0;
}

// Picks the page's streams and component bytes; false when this layout
// cannot code the configuration.
bool Choose(Coder* c, const Config& chosen) {
    // A missing format becomes type -1, which matches no case below and is refused.
    const int32_t type = chosen.format != nullptr ? chosen.format->colourType : -1;
    // Only the low byte counts as a width here; a flag in the top byte does not refuse the page.
    if ((chosen.depth & 0xFF) != 0) {
        return false;
    }
    const bool one = type == 0 || type == 1;
    const bool three = type == 2 || type == 3 || type == 5 || type == 6;
    int32_t components;
    int32_t offset = 0;
    if (one) {
        components = 1;
    } else if (type == 4) {
        components = 4;
    } else if (three && c->layout == kPixel) {
        // Three components sit in a four-byte pixel, so the position of the extra byte decides
        // where they start: position 1 gives bytes 1..3, position 2 gives bytes 0..2. Without a
        // known position the page is refused.
        const int32_t position = chosen.format->extraPosition;
        if (position != 1 && position != 2) {
            return false;
        }
        components = 3;
        offset = position == 1 ? 1 : 0;
    } else {
        return false;
    }
    c->components = components;
    c->componentOffset = offset;
    for (int32_t j = 0; j < 4; ++j) {
        // All four entries are filled, but EmitPixels reads only the first `components` of them.
        c->literalStream[j] = c->layout == kPixel ? 0 : c->layout == kPlane ? j : j + 1;
    }
    // Four components give 1, 4 or 5 streams for pixel interleave, plane interleave and symbol
    // separation; one component gives 1, 1 or 2.
    switch (c->layout) {
    case kPixel:
        c->streamCount = 1;
        c->codeStreams = 1;
        break;
    case kPlane:
        c->streamCount = components;
        c->codeStreams = components;
        break;
    default:
        c->streamCount = components + 1;
        c->codeStreams = 1;
        break;
    }
    return true;
}

int Begin(ES_LRLE2Coder* self, int32_t flag) {
    Coder* c = Self(self);
    const Config& chosen = c->configs[flag != 0 ? 0 : 1];
    // Comes before the stream set is touched, because it also sets the stream count that is passed
    // to SetCount below.
    if (!Choose(c, chosen)) {
        return -1;
    }
    c->flag = flag;
    c->chosen = chosen;
    // Clears what an unfinished page may have left staged, as well as its failure marks.
    for (int32_t i = 0; i < BuffersOf(c->layout); ++i) {
        c->code[i].used = 0;
        c->code[i].failed = false;
    }
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.SetCount(set, c->streamCount) != 0 ||
        set->ops.OpenAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineOpenFailed);
        return -1;
    }
    return 0;
}

// No end code and no padding: the buffered bytes of each stream, then the
// set is closed (also after a failed write, so no stream file stays open).
int Finish(ES_LRLE2Coder* self) {
    Coder* c = Self(self);
    bool failed = false;
    for (int32_t i = 0; i < c->streamCount; ++i) {
        Flush(c, i);
        // The mark also covers writes that failed earlier in the page, when a buffer filled up.
        failed = failed || c->code[i].failed;
    }
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.CloseAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineCloseFailed);
        return -1;
    }
    return failed ? -1 : 0;
}

int Destroy(ES_LRLE2Coder* self) {
    Coder* c = Self(self);
    // Read out first, since the record holding it is freed last. The stream set is neither closed
    // nor freed here.
    SYS_OutputMemory* pool = c->pool;
    for (CodeStream& s : c->code) {
        SYS_OutputFree(pool, s.buffer);
    }
    SYS_OutputFree(pool, c);
    return 0;
}

ES_LRLE2Coder* Create(int32_t layout, int32_t firstBits, uint32_t firstDepth,
                      const ES_PixelFormat* firstFormat, const ES_OVRA2PredictorConfig* firstConfig,
                      int32_t secondBits, uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                      const ES_OVRA2PredictorConfig* secondConfig, ENG_StreamSet* streams,
                      SYS_OutputMemory* pool) {
    // The record starts zeroed, so buffers not yet allocated are null when Destroy runs after a
    // partial allocation.
    auto* c = ES_AllocRecord<Coder>(pool);
    if (c == nullptr) {
        return nullptr;
    }
    c->pool = pool;
    c->layout = layout;
    c->module = ModuleOf(layout);
    c->configs[0] = {firstBits, firstDepth, firstFormat, firstConfig};
    c->configs[1] = {secondBits, secondDepth, secondFormat, secondConfig};
    // A null set is accepted here and makes Begin fail instead.
    c->streams = streams;
    // Filled by position, so the order must follow the members of ES_LRLE2Coder.
    c->ops = {Begin, Finish, PutRun, PutRunPair, PutCommand, PutLiterals, Destroy};
    for (int32_t i = 0; i < BuffersOf(layout); ++i) {
        c->code[i].buffer = static_cast<uint8_t*>(SYS_OutputAlloc(pool, ES_LRLE2_STREAM_BYTES));
        if (c->code[i].buffer == nullptr) {
            Destroy(&c->ops);
            return nullptr;
        }
    }
    return &c->ops;
}

} // namespace

// The three creators share one signature, unnamed tag map included, so that the chooser can call
// them through a single function pointer type.
ES_LRLE2Coder* ES_LRLE2EncodeHuffmanPixelInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t*, SYS_OutputMemory* pool) {
    return Create(kPixel, firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, pool);
}

ES_LRLE2Coder* ES_LRLE2EncodeHuffmanPlaneInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t*, SYS_OutputMemory* pool) {
    return Create(kPlane, firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, pool);
}

ES_LRLE2Coder* ES_LRLE2EncodeHuffmanSymbolSeparation_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t*, SYS_OutputMemory* pool) {
    return Create(kSeparation, firstBits, firstDepth, firstFormat, firstConfig, secondBits,
                  secondDepth, secondFormat, secondConfig, streams, pool);
}
