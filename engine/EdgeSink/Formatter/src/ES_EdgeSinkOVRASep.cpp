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
constexpr int32_t kPlanes = 4;

// Its page coder's stream is the plane stream set.
struct ES_EdgeSinkOVRASep {
    ES_PageCoderSink base;
    ES_EdgeSinkSettings settings;
    int32_t host1;
    int32_t host2;
};

ES_EdgeSinkOVRASep* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkOVRASep*>(s);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    return ES_PageCoder_StartRaster(&Self(s)->base.coder, kModule, __LINE__, outBuffer, outSize,
                                    width, height, format, outputDesc);
}

int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkOVRASep* f = Self(s);
    ES_PageCoder& c = f->base.coder;
    if (c.encoder->FinishRaster(c.encoder) < 0) {
        return -1;
    }
    int64_t counts[kPlanes];
    ES_OVRAEncoder_GetByteCounts(c.encoder, counts);
    ES_LogMessage(c.pool, "Page(%d), OVRA-Sep, %d, %d, %d, %d byte\n", c.pages - 1, int(counts[0]),
                  int(counts[1]), int(counts[2]), int(counts[3]));
    // The header's counts are the member streams' logical sizes.
    ES_OVRASepPageHeader h{};
    vast::store_be32(h.paperCode,
                     uint32_t(ES_PaperSizeCode(f->host1, f->host2, c.width, c.height) & 0xFF));
    vast::store_be32(h.width, uint32_t(c.width));
    vast::store_be32(h.height, uint32_t(c.height));
    vast::store_be32(h.one, 1);
    vast::store_be32(h.depth, (c.chosen->depth & 0xFF) == 0 ? 3 : 0);
    for (int32_t i = 0; i < kPlanes; ++i) {
        ES_Stream* m = c.stream->members[i];
        vast::store_be32(h.planeBytes[i], uint32_t(m->Query(m, ES_QUERY_OFFSET)));
    }
    c.stream->WriteDirect(c.stream, &h, sizeof(h));
    return c.stream->Commit(c.stream);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_PageCoder& c = Self(s)->base.coder;
    return c.encoder->PutLine(c.encoder, line);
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
    ES_PageCoder& c = f->base.coder;
    f->settings = *settings;
    c = {pool, nullptr, nullptr, store, &f->settings, 0, 0, ES_NO_FORMAT_SET, nullptr, {}, 0, 0};
    c.stream =
        ES_CreateStream(ES_STREAM_PLANE_SET, ES_FormatterStreamSize(settings->encoderType, store),
                        store->bytesPerPixel, writer, pool);
    if (c.stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    const ES_EdgeSinkSettings& s = f->settings;
    c.encoder = ES_CreateEncoder(ES_ENCODER_OVRA, 1, ES_INPUT_LINES, s.first.bitsPerComponent,
                                 s.first.depth, &s.first.format, s.second.bitsPerComponent,
                                 s.second.depth, &s.second.format, store, c.stream, 0, pool);
    if (c.encoder == nullptr) {
        c.stream->Destroy(c.stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->host1 = host1;
    f->host2 = host2;
    ES_EdgeSinkOVRASep_SetSlots(&f->base.ops);
    ES_OVRAEncoder_SetSlots(c.encoder);
    ES_SetStreamSlots(c.stream, ES_STREAM_PLANE_SET);
    return &f->base.ops;
}

void ES_EdgeSinkOVRASep_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}
