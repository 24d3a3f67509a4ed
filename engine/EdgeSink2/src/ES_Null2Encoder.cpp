// Null2 encoder (see ES_Null2Encoder.h).
#include "ES_Null2Encoder.h"

namespace {

// Implements an encoder stage that consumes lines without producing output. StartPage picks one of
// two configurations, StartRaster checks the page format against it, PutLine gives each line back
// to the band store and EndPage clears the choice. StartRaster must follow StartPage, since it
// answers -1 while no configuration is chosen. The stage owns one store reference until Destroy.
constexpr const char* kModule = "EdgeSink2/src/ES_Null2Encoder";
constexpr int kLineFormat = 187;
constexpr int32_t kNoSelection = -999;

struct Config {
    int32_t bits;
    uint32_t depth;
    ES_PixelFormat format;
};

struct Null2 {
    // Must stay the first member: Self casts the ES_Stage pointer straight to the whole record.
    ES_Stage ops;
    const ES_StageInfo* info;
    ES_BandStore* store;
    ENG_StreamSet* streams;
    SYS_OutputMemory* pool;
    int32_t layout;
    int32_t mode;
    Config configs[2];
    int32_t selector;
    const Config* selected;
    ES_PixelFormat rasterFormat;
    int32_t width;
    int32_t height;
    int32_t lineBytes;
    int32_t linesPut;
};

Null2* Self(ES_Stage* s) {
    return reinterpret_cast<Null2*>(s);
}

int StartPage(ES_Stage* s, int32_t selector, const ES_PageRecord*) {
    Null2* n = Self(s);
    n->selector = selector;
    // The index is reversed: a nonzero selector takes the first format set, 0 the second.
    n->selected = &n->configs[selector != 0 ? 0 : 1];
    return 0;
}

int EndPage(ES_Stage* s, int32_t) {
    Null2* n = Self(s);
    n->selector = kNoSelection;
    n->selected = nullptr;
    return 0;
}

int StartRaster(ES_Stage* s, int32_t width, int32_t height, const ES_PixelFormat* format) {
    Null2* n = Self(s);
    const Config* c = n->selected;
    if (c == nullptr) {
        return -1;
    }
    const ES_PixelFormat& f = c->format;
    // Only these four fields must agree; the configuration's bits and depth are not compared.
    if (format == nullptr || format->colourType != f.colourType ||
        format->bytesPerPixel != f.bytesPerPixel || format->extraPosition != f.extraPosition ||
        format->order != f.order) {
        ES_LogMessage(n->pool, "Fatal Error at %s, %d\n", kModule, kLineFormat);
        return -1;
    }
    n->rasterFormat = *format;
    n->width = width;
    n->height = height;
    n->linesPut = 0;
    // Mode 4 counts one bit per pixel: a width of 100 gives (100 + 7) / 8 = 13. Otherwise, at 4
    // bytes per pixel, the same width gives 400, or 50 when the configuration has 1 bit.
    const int64_t bytes = n->mode == 4 ? width : int64_t(width) * f.bytesPerPixel;
    n->lineBytes = int32_t(c->bits == 1 || n->mode == 4 ? (bytes + 7) / 8 : bytes);
    return 0;
}

int FinishRaster(ES_Stage*) {
    return -1;
}

// Takes the line over: it is expanded into its row and given back.
int PutLine(ES_Stage* s, ES_Line* line) {
    Null2* n = Self(s);
    if (line == nullptr) {
        return -1;
    }
    ++n->linesPut;
    if (n->selected != nullptr && ES_LineTiles(line, n->width)) {
        ES_ExpandLine(line, n->selected->format.bytesPerPixel);
    }
    // Reached whether or not the line was expanded, because the caller has given it up and would
    // not release it.
    ES_BandStore_ReleaseLine(n->store, line);
    return -1;
}

int Destroy(ES_Stage* s) {
    Null2* n = Self(s);
    ES_BandStore_Release(n->store);
    SYS_OutputFree(n->pool, n);
    return 0;
}

} // namespace

// Takes over the caller's store reference without adding one; on a null return the caller still
// owns it. The unnamed parameters only keep the signature shared with the other encoders.
ES_Stage* ES_Null2Encoder_Create(int32_t layout, const ES_StageInfo* info, int32_t mode,
                                 int32_t firstBits, uint32_t firstDepth,
                                 const ES_PixelFormat* firstFormat,
                                 const ES_OVRA2PredictorConfig*, int32_t secondBits,
                                 uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                 const ES_OVRA2PredictorConfig*, ES_BandStore* store,
                                 ENG_StreamSet* streams, int32_t, const uint8_t*, const uint8_t*,
                                 SYS_OutputMemory* pool) {
    if (firstFormat == nullptr || secondFormat == nullptr) {
        return nullptr;
    }
    auto* n = ES_AllocRecord<Null2>(pool);
    if (n == nullptr) {
        return nullptr;
    }
    n->info = info;
    n->store = store;
    n->streams = streams;
    n->pool = pool;
    n->layout = layout;
    n->mode = mode;
    // The formats are copied, so the caller's records may go away afterwards.
    n->configs[0] = {firstBits, firstDepth, *firstFormat};
    n->configs[1] = {secondBits, secondDepth, *secondFormat};
    n->selector = kNoSelection;
    ES_Null2Encoder_SetSlots(&n->ops);
    return &n->ops;
}

// Sets only the function slots, so a call on an existing encoder leaves its page state as it was.
void ES_Null2Encoder_SetSlots(ES_Stage* encoder) {
    if (encoder == nullptr) {
        return;
    }
    ES_Stage& s = *encoder;
    s.StartPage = StartPage;
    s.EndPage = EndPage;
    s.StartRaster = StartRaster;
    s.FinishRaster = FinishRaster;
    s.GetLine = ES_Stage_NoLine;
    s.Reserved = ES_Stage_ReservedZero;
    s.PutLine = PutLine;
    s.PutPlanes = ES_Stage_RefusePlanes;
    s.Destroy = Destroy;
}
