// The MELOv image formatter (EdgeSink type 0x2000): codes each page with the
// KT40 encoder into a spool that the encoder can read back, and delivers the
// page's code with no header, trailer or log line of its own. The format set
// is chosen at StartPage as by the OVRA page-file formatter.
//
// The KT40 encoder stage is not part of this build: the encoder factory
// refuses encoder type 2 with its logged report, and so creation fails.
#include "ES_EdgeSinkOVRA.h"
#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkMELOvImage";
constexpr int32_t kNoSet = -999;

struct ES_EdgeSinkMELOvImage {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_Stage* encoder;
    ES_Stream* stream;
    ES_BandStore* store;
    ES_EdgeSinkSettings settings;
    int32_t pages;
    int32_t streamKind;
    int32_t selector;
    int32_t bits; // of the chosen set; kNoSet when none is chosen
    const ES_FormatSet* chosen;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
};

ES_EdgeSinkMELOvImage* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkMELOvImage*>(s);
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pages = 0;
    return 0;
}

int EndJob(ES_EdgeSink*, int32_t) {
    return 0;
}

int StartPage(ES_EdgeSink* s, int32_t selector, const ES_PageRecord* record) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    f->selector = selector;
    f->chosen = ES_ChooseFormatSet(&f->settings, selector);
    f->bits = f->chosen->bitsPerComponent;
    return f->encoder->StartPage(f->encoder, selector, record);
}

int EndPage(ES_EdgeSink* s, int32_t word) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    f->chosen = nullptr;
    f->bits = kNoSet;
    return f->encoder->EndPage(f->encoder, word);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    if (format != nullptr) {
        f->callerFormat = *format;
    }
    ++f->pages;
    f->width = width;
    f->height = height;
    if (f->chosen == nullptr || format == nullptr) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    const int r = f->stream->Open(f->stream, outBuffer, outSize, ES_STREAM_WRITING,
                                  ES_OutputHandle(outputDesc));
    if (r != 0) {
        return r;
    }
    return f->encoder->StartRaster(f->encoder, width, height, format);
}

int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    const int n = f->encoder->FinishRaster(f->encoder);
    if (n < 0) {
        return n;
    }
    return f->stream->Commit(f->stream);
}

ES_Line* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    return f->encoder->GetLine(f->encoder);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    return f->encoder->PutLine(f->encoder, line) < 0 ? 1 : 0;
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkMELOvImage* f = Self(s);
    if (f->encoder != nullptr) {
        if (f->encoder->Destroy(f->encoder) != 0) {
            return 1;
        }
        f->encoder = nullptr;
    }
    if (f->stream != nullptr) {
        if (f->stream->Destroy(f->stream) != 0) {
            return 2;
        }
        f->stream = nullptr;
    }
    SYS_OutputFree(f->pool, f);
    return 0;
}

} // namespace

ES_EdgeSink* ES_EdgeSinkMELOvImage_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                          int32_t, ES_WriteFn writer, int32_t, int32_t,
                                          SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr) {
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkMELOvImage>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->pool = pool;
    f->store = store;
    f->settings = *settings;
    f->bits = kNoSet;
    f->streamKind = ES_STREAM_SPOOL_READBACK;
    f->stream = ES_CreateStream(f->streamKind, ES_FormatterStreamSize(settings->encoderType, store),
                                store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    const ES_EdgeSinkSettings& s = f->settings;
    f->encoder = ES_CreateEncoder(ES_ENCODER_KT40, int32_t(s.layout), ES_INPUT_LINES,
                                  s.first.bitsPerComponent, s.first.depth, &s.first.format,
                                  s.second.bitsPerComponent, s.second.depth, &s.second.format,
                                  store, f->stream, 0, pool);
    if (f->encoder == nullptr) {
        f->stream->Destroy(f->stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    ES_EdgeSinkMELOvImage_SetSlots(&f->ops);
    // The encoder is the KT40 encoder whatever type the block names.
    ES_EdgeSinkSettings kt40 = f->settings;
    kt40.encoderType = ES_ENCODER_KT40;
    ES_SetEncoderSlots(f->encoder, &kt40);
    ES_SetStreamSlots(f->stream, f->streamKind);
    return &f->ops;
}

void ES_EdgeSinkMELOvImage_SetSlots(ES_EdgeSink* s) {
    s->StartJob = StartJob;
    s->EndJob = EndJob;
    s->StartPage = StartPage;
    s->EndPage = EndPage;
    s->StartRaster = StartRaster;
    s->FinishRaster = FinishRaster;
    s->GetLine = GetLine;
    s->PutLine = PutLine;
    s->Destroy = Destroy;
}

int ES_EdgeSinkMELOvImage_GetRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r) {
    return ES_EdgeSinkOVRA_GetRequirements(settings, r);
}
