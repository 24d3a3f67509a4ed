// The edge dump (EdgeSink type 0x6006): the renderer's span records as they
// arrive. Every field a 32-bit integer, little-endian:
//   job header   -1, first host argument, second host argument
//   page header  colour type, bytes per pixel, extra-byte position, component
//                order; width; height; region mode 2; then four regions, each
//                a flag (1 when one of its values is -1), x0, y0, x1, y1
//   line         span count; raster mode; 16 bytes per span; with a raster
//                mode other than 0 the pixel row, padded to four bytes
//   span         the flag word's bytes as a big-endian value (so the flag
//                byte comes last); x0; x1; the four colour bytes as they are,
//                or for a raster span the byte offset of its pixels in the row
// The regions are always the whole page: the renderer's last StartRaster
// argument is its page record, not a region table.
#include <cstring>

#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"
#include "vast/bytes.h"

namespace {

constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkEdgeDump";
constexpr int32_t kRegionMode = 2;
constexpr int32_t kRegions = 4;
constexpr int32_t kSpanBytes = 16;
constexpr int32_t kBlockSpans = 1000;

struct ES_EdgeSinkEdgeDump {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    ES_Stream* stream;
    int32_t host1;
    int32_t host2;
    int32_t pages;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    int32_t lines;
    uint8_t block[kBlockSpans * kSpanBytes];
};

ES_EdgeSinkEdgeDump* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkEdgeDump*>(s);
}

bool WriteWords(ES_EdgeSinkEdgeDump* f, const int32_t* words, int32_t n) {
    uint8_t bytes[4 * 32];
    for (int32_t i = 0; i < n; ++i) {
        vast::store_le32(bytes + 4 * i, uint32_t(words[i]));
    }
    return f->stream->Write(f->stream, bytes, 4 * n) == 4 * n;
}

void WritePageHeader(ES_EdgeSinkEdgeDump* f) {
    const ES_PixelFormat& p = f->callerFormat;
    int32_t words[7 + 5 * kRegions] = {p.colourType, p.bytesPerPixel, p.extraPosition, p.order,
                                       f->width,     f->height,       kRegionMode};
    for (int32_t r = 0; r < kRegions; ++r) {
        int32_t* region = words + 7 + 5 * r;
        const int32_t box[4] = {0, 0, f->width - 1, f->height - 1};
        region[0] = 0;
        for (int32_t k = 0; k < 4; ++k) {
            region[1 + k] = box[k];
            region[0] = region[0] || box[k] == -1 ? 1 : 0;
        }
    }
    WriteWords(f, words, 7 + 5 * kRegions);
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pages = 0;
    return 0;
}

int EndJob(ES_EdgeSink* s, int32_t) {
    ES_EdgeSinkEdgeDump* f = Self(s);
    return f->pages > 0 && f->stream->Flush(f->stream) != 0 ? 1 : 0;
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkEdgeDump* f = Self(s);
    if (format == nullptr || width <= 0 || height < 0 || width > f->store->width ||
        format->bytesPerPixel < 1 || format->bytesPerPixel > f->store->bytesPerPixel) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    ++f->pages;
    f->callerFormat = *format;
    f->width = width;
    f->height = height;
    f->lines = 0;
    const int r = f->stream->Open(f->stream, outBuffer, outSize, ES_STREAM_WRITING,
                                  ES_OutputHandle(outputDesc));
    if (r != 0) {
        return r;
    }
    if (f->pages == 1) {
        const int32_t job[3] = {-1, f->host1, f->host2};
        WriteWords(f, job, 3);
    }
    WritePageHeader(f);
    return 0;
}

int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkEdgeDump* f = Self(s);
    const int r = f->stream->Close(f->stream);
    return r != 0 ? r : f->stream->Commit(f->stream);
}

ES_Line* GetLine(ES_EdgeSink* s) {
    return ES_BandStore_GetLine(Self(s)->store);
}

bool WriteLine(ES_EdgeSinkEdgeDump* f, const ES_Line* line) {
    const int32_t head[2] = {line->edgeCount, line->rasterMode};
    bool ok = WriteWords(f, head, 2);
    int32_t held = 0;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& e = line->edges[i];
        uint8_t* r = f->block + held * kSpanBytes;
        uint8_t flagBytes[4];
        std::memcpy(flagBytes, &e.flags, 4);
        vast::store_le32(r, vast::load_be32(flagBytes));
        vast::store_le32(r + 4, uint32_t(int32_t(e.x0)));
        vast::store_le32(r + 8, uint32_t(int32_t(e.x1)));
        if (e.flags & ES_FLAG_RASTER) {
            vast::store_le32(r + 12, uint32_t(e.paint.pixels - line->pixels));
        } else {
            std::memcpy(r + 12, e.paint.colour, 4);
        }
        if (++held == kBlockSpans) {
            ok =
                f->stream->Write(f->stream, f->block, held * kSpanBytes) == held * kSpanBytes && ok;
            held = 0;
        }
    }
    if (held > 0) {
        ok = f->stream->Write(f->stream, f->block, held * kSpanBytes) == held * kSpanBytes && ok;
    }
    if (line->rasterMode != 0) {
        static constexpr uint8_t kZeros[3] = {};
        const int32_t bytes = f->width * f->callerFormat.bytesPerPixel;
        const int32_t pad = (4 - bytes % 4) % 4;
        ok = f->stream->Write(f->stream, line->pixels, bytes) == bytes && ok;
        ok = (pad == 0 || f->stream->Write(f->stream, kZeros, pad) == pad) && ok;
    }
    return ok;
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkEdgeDump* f = Self(s);
    if (line == nullptr) {
        return 1;
    }
    const bool ok = WriteLine(f, line);
    ES_BandStore_ReleaseLine(f->store, line);
    ++f->lines;
    return ok ? 0 : 1;
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkEdgeDump* f = Self(s);
    ES_Stage* none = nullptr;
    if (ES_Formatter_DestroyParts(&none, &f->stream) != 0) {
        return 1;
    }
    // The band-store reference handed in at creation is the sink's, which
    // a sink with an encoder gives back through it: this one has none.
    ES_BandStore_Release(f->store);
    SYS_OutputFree(f->pool, f);
    return 0;
}

constexpr ES_EdgeSink kOps = {StartJob,
                              EndJob,
                              ES_EdgeSink_PageZero,
                              ES_EdgeSink_EndPageZero,
                              StartRaster,
                              FinishRaster,
                              GetLine,
                              PutLine,
                              Destroy};

} // namespace

ES_EdgeSink* ES_EdgeSinkEdgeDump_Create(const ES_EdgeSinkSettings*, ES_BandStore* store, int32_t,
                                        ES_WriteFn writer, int32_t host1, int32_t host2,
                                        SYS_OutputMemory* pool) {
    if (store == nullptr) {
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkEdgeDump>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->stream = ES_CreateStream(ES_STREAM_PRINTER, ES_FormatterStreamSize(ES_ENCODER_NULL, store),
                                store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->pool = pool;
    f->store = store;
    f->host1 = host1;
    f->host2 = host2;
    ES_EdgeSinkEdgeDump_SetSlots(&f->ops);
    return &f->ops;
}

void ES_EdgeSinkEdgeDump_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}
