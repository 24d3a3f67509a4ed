// The MELOv image formatter (EdgeSink type 0x2000): codes each page with the
// KT40 encoder into a spool that the encoder can read back, and delivers the
// page's code with no header, trailer or log line of its own. The format set
// is chosen at StartPage as by the OVRA page-file formatter.
#include "ES_EdgeSinkOVRA.h"
#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"
#include "ES_KT40Encoder.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkMELOvImage";

// Its page coder's stream is the spool with read-back.
struct ES_EdgeSinkMELOvImage {
    ES_PageCoderSink base;
    ES_EdgeSinkSettings settings;
    int32_t streamKind;
};

ES_EdgeSinkMELOvImage* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkMELOvImage*>(s);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    return ES_PageCoder_StartRaster(&Self(s)->base.coder, kModule, __LINE__, outBuffer, outSize,
                                    width, height, format, outputDesc);
}

// The page's code, spooled and read back by the encoder, goes out as it is.
int FinishRaster(ES_EdgeSink* s) {
    ES_PageCoder& c = Self(s)->base.coder;
    const int n = c.encoder->FinishRaster(c.encoder);
    return n < 0 ? n : c.stream->Commit(c.stream);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_PageCoder& c = Self(s)->base.coder;
    return c.encoder->PutLine(c.encoder, line) < 0 ? 1 : 0;
}

constexpr ES_EdgeSink kOps = {ES_PageCoderSink_StartJob,
                              ES_PageCoderSink_EndJob,
                              ES_PageCoderSink_StartPage,
                              ES_PageCoderSink_EndPage,
                              StartRaster,
                              FinishRaster,
                              ES_PageCoderSink_GetLine,
                              PutLine,
                              ES_PageCoderSink_Destroy};

} // namespace

ES_EdgeSink* ES_EdgeSinkMELOvImage_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                          int32_t, ES_WriteFn writer, int32_t xResolution,
                                          int32_t yResolution, SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr) {
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkMELOvImage>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    ES_PageCoder& c = f->base.coder;
    f->settings = *settings;
    f->streamKind = ES_STREAM_SPOOL_READBACK;
    c = {pool, nullptr, nullptr, store, &f->settings, 0, 0, ES_NO_FORMAT_SET, nullptr, {}, 0, 0};
    c.stream = ES_CreateStream(f->streamKind, ES_FormatterStreamSize(settings->encoderType, store),
                               store->bytesPerPixel, writer, pool);
    if (c.stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    const ES_EdgeSinkSettings& s = f->settings;
    c.encoder = ES_CreateEncoder(ES_ENCODER_KT40, int32_t(s.layout), ES_INPUT_LINES,
                                 s.first.bitsPerComponent, s.first.depth, &s.first.format,
                                 s.second.bitsPerComponent, s.second.depth, &s.second.format, store,
                                 c.stream, 0, pool);
    if (c.encoder == nullptr) {
        c.stream->Destroy(c.stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    ES_KT40Encoder_SetHostArgs(c.encoder, xResolution, yResolution);
    ES_EdgeSinkMELOvImage_SetSlots(&f->base.ops);
    // The encoder is the KT40 encoder whatever type the block names.
    ES_EdgeSinkSettings kt40 = f->settings;
    kt40.encoderType = ES_ENCODER_KT40;
    ES_SetEncoderSlots(c.encoder, &kt40);
    ES_SetStreamSlots(c.stream, f->streamKind);
    return &f->base.ops;
}

void ES_EdgeSinkMELOvImage_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}

int ES_EdgeSinkMELOvImage_GetRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r) {
    return ES_EdgeSinkOVRA_GetRequirements(settings, r);
}
