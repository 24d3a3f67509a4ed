// The OVRA-Sep formatter (EdgeSink type 0x6000): codes each page with the
// OVRA encoder in plane mode 1, one code stream per colour plane spooled by a
// plane stream set, and sends a 36-byte page header (ES_OVRASepPageHeader)
// with the four planes' byte counts ahead of the planes, which follow it in
// plane order with nothing between them.
//
// The header always carries four counts, so the band store must have four
// bytes a pixel (one plane stream each); creation refuses fewer.
#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"
#include "ES_OVRAEncoder.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkOVRASep";
constexpr int32_t kNoSet = -999;
constexpr int32_t kPlanes = 4;

struct ES_EdgeSinkOVRASep {
    ES_EdgeSink ops;
    ES_EdgeSinkSettings settings;
    SYS_OutputMemory* pool;
    ES_Stage* encoder;
    ES_Stream* stream; // the plane stream set
    ES_BandStore* store;
    int32_t host1;
    int32_t host2;
    int32_t pages;
    int32_t selector;
    int32_t bits; // of the chosen set; kNoSet when none is chosen
    const ES_FormatSet* chosen;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
};

ES_EdgeSinkOVRASep* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkOVRASep*>(s);
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pages = 0;
    return 0;
}

int EndJob(ES_EdgeSink*, int32_t) {
    return 0;
}

int StartPage(ES_EdgeSink* s, int32_t selector, const ES_PageRecord* record) {
    ES_EdgeSinkOVRASep* f = Self(s);
    f->selector = selector;
    f->chosen = ES_ChooseFormatSet(&f->settings, selector);
    f->bits = f->chosen->bitsPerComponent;
    return f->encoder->StartPage(f->encoder, selector, record);
}

int EndPage(ES_EdgeSink* s, int32_t word) {
    ES_EdgeSinkOVRASep* f = Self(s);
    f->chosen = nullptr;
    f->bits = kNoSet;
    return f->encoder->EndPage(f->encoder, word);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkOVRASep* f = Self(s);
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
    ES_EdgeSinkOVRASep* f = Self(s);
    if (f->encoder->FinishRaster(f->encoder) < 0) {
        return -1;
    }
    int64_t counts[kPlanes];
    ES_OVRAEncoder_GetByteCounts(f->encoder, counts);
    ES_LogMessage(f->pool, "Page(%d), OVRA-Sep, %d, %d, %d, %d byte\n", f->pages - 1,
                  int(counts[0]), int(counts[1]), int(counts[2]), int(counts[3]));
    ES_OVRASepPageHeader h{};
    vast::store_be32(h.paperCode,
                     uint32_t(ES_PaperSizeCode(f->host1, f->host2, f->width, f->height) & 0xFF));
    vast::store_be32(h.width, uint32_t(f->width));
    vast::store_be32(h.height, uint32_t(f->height));
    vast::store_be32(h.one, 1);
    vast::store_be32(h.depth, (f->chosen->depth & 0xFF) == 0 ? 3 : 0);
    for (int32_t i = 0; i < kPlanes; ++i) {
        ES_Stream* m = f->stream->members[i];
        vast::store_be32(h.planeBytes[i], uint32_t(m->Query(m, ES_QUERY_OFFSET)));
    }
    f->stream->WriteDirect(f->stream, &h, sizeof(h));
    return f->stream->Commit(f->stream);
}

ES_Line* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkOVRASep* f = Self(s);
    return f->encoder->GetLine(f->encoder);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkOVRASep* f = Self(s);
    return f->encoder->PutLine(f->encoder, line);
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkOVRASep* f = Self(s);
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

bool ES_EdgeSinkOVRASep_CheckParams(const ES_EdgeSinkSettings* s, SYS_OutputMemory* pool) {
    if (s->encoderType != ES_ENCODER_OVRA) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->second.bitsPerComponent != 8) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->second.depth != 0 && s->second.depth != 2) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->second.format.colourType != 4) {
        ES_FATAL(pool, kModule);
        return false;
    }
    return true;
}

ES_EdgeSink* ES_EdgeSinkOVRASep_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                       int32_t, ES_WriteFn writer, int32_t host1, int32_t host2,
                                       SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr) {
        return nullptr;
    }
    if (!ES_EdgeSinkOVRASep_CheckParams(settings, pool)) {
        return nullptr;
    }
    if (store->bytesPerPixel < kPlanes) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkOVRASep>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->settings = *settings;
    f->pool = pool;
    f->store = store;
    f->bits = kNoSet;
    f->stream =
        ES_CreateStream(ES_STREAM_PLANE_SET, ES_FormatterStreamSize(settings->encoderType, store),
                        store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    const ES_EdgeSinkSettings& s = f->settings;
    f->encoder = ES_CreateEncoder(ES_ENCODER_OVRA, 1, ES_INPUT_LINES, s.first.bitsPerComponent,
                                  s.first.depth, &s.first.format, s.second.bitsPerComponent,
                                  s.second.depth, &s.second.format, store, f->stream, 0, pool);
    if (f->encoder == nullptr) {
        f->stream->Destroy(f->stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->host1 = host1;
    f->host2 = host2;
    ES_EdgeSinkOVRASep_SetSlots(&f->ops);
    ES_OVRAEncoder_SetSlots(f->encoder);
    ES_SetStreamSlots(f->stream, ES_STREAM_PLANE_SET);
    return &f->ops;
}

void ES_EdgeSinkOVRASep_SetSlots(ES_EdgeSink* s) {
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
