// The ZRASTER formatter (EdgeSink type 0x6004): a raster job for a printer
// that a PJL header switches into its raster language, the lines coded by
// the span encoder. Colour types 2 and 3 only; the span records carry each
// pixel's bytes 2, 1, 0.
//
//   job header   ESC "%-12345X@PJL COMMENT DNAME=Dummy" ... "@PJL ENTER
//                LANGUAGE=ZRASTER\nB", 30, 02 00, resolution code, 01,
//                resolution code (01 90 for 400 dpi, else 03 20)
//   page header  57 bytes: the page size, 01 when wider than high, fixed fields
//   lines        the span encoder's records
//   page end     41 00
//   job end      31 00, ESC "%-12345X"
// Each page is flushed at its end: the stream's window lies over the buffer
// lent for the page.
#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_Formatters.h"
#include "ES_SpanEncoder.h"
#include "vast/bytes.h"

namespace {

// Wraps span-coded pages in the byte sequences of one printer job. Create builds a stream and a
// span encoder on top of it; StartRaster opens both for a page and sends the collected headers,
// then PutLine hands the lines to the encoder. FinishRaster closes the page and EndJob the job.
// Header and end bytes gather in the record's area and go out through WriteArea, while coded lines
// reach the same stream through the encoder, so the order of calls is the order of the output. The
// page count decides whether the job header and trailer are written.
constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkZRASTER";

constexpr uint8_t kPageFixed[41] = {
    0x04, 0x00, 0x05, 0x02, 0x06, 0x00, 0x07, 0x10, 0x08, 0x00, 0x00, 0x08, 0x34, 0x09,
    0x00, 0x00, 0x0B, 0x9A, 0x0A, 0x00, 0x00, 0x00, 0x1E, 0x0B, 0x00, 0x00, 0x00, 0x1E,
    0x0C, 0x00, 0x00, 0x00, 0x1E, 0x0D, 0x00, 0x00, 0x00, 0x1E, 0x80, 0x00, 0x01};
// The 16 bytes are the pieces CollectPageHeader puts ahead of the fixed table: 3 + 4 + 1 + 4 + 3 +
// 1. The sum is kept by hand, so a change to those pieces needs a change here.
constexpr int32_t kPageHeader = 16 + sizeof(kPageFixed);
static_assert(kPageHeader == 57);

struct ES_EdgeSinkZRASTER {
    // Must stay the first member: Self casts the operations pointer back to the record.
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_BandStore* store;
    ES_EdgeSinkSettings settings;
    ES_Stream* stream;
    ES_Stage* encoder;
    int32_t host1; // horizontal resolution
    int32_t host2;
    int32_t pages;
    int64_t bytes;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    // Counts the PutLine calls of the current page; FinishRaster compares it with height.
    int32_t lines;
    ES_PixelFormat pageFormat;
    ES_ByteArea area;
};

ES_EdgeSinkZRASTER* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkZRASTER*>(s);
}

// Writes the collected bytes and empties the area; false for a short write.
bool WriteArea(ES_EdgeSinkZRASTER* f) {
    const int32_t n = f->area.used;
    // The overflow test comes first, so an area that lost an append is not written at all and
    // counts as a failure.
    const bool ok = !f->area.overflow && f->stream->Write(f->stream, f->area.bytes, n) == n;
    f->bytes += n;
    // Emptied after a failure too. FinishRaster appends its end mark without clearing and relies
    // on this.
    ES_ByteArea_Clear(&f->area);
    return ok;
}

void CollectJobHeader(ES_EdgeSinkZRASTER* f) {
    ES_ByteArea* a = &f->area;
    // Only 400 selects the low setting; another value, 600 for instance, gives BEST and code 800.
    const bool low = f->host1 == 400;
    ES_ByteArea_Byte(a, 0x1B);
    ES_ByteArea_Text(a,
                     "%%-12345X@PJL COMMENT DNAME=Dummy\n@PJL SET MEDIATYPE=PLAIN\n@PJL SET "
                     "PRINTQUALITY=%s\n@PJL ENTER LANGUAGE=ZRASTER\nB",
                     low ? "NORMAL" : "BEST");
    const uint32_t code = low ? 400 : 800;
    // Put takes an explicit length because these bytes contain a zero, which would end a text.
    ES_ByteArea_Put(a, "\x30\x02\x00", 3);
    ES_ByteArea_BE16(a, code);
    ES_ByteArea_Byte(a, 0x01);
    ES_ByteArea_BE16(a, code);
}

void CollectPageHeader(ES_EdgeSinkZRASTER* f) {
    ES_ByteArea* a = &f->area;
    ES_ByteArea_Put(a, "\x40\x0F\x00", 3);
    ES_ByteArea_BE32(a, uint32_t(f->width));
    ES_ByteArea_Byte(a, 0x01);
    ES_ByteArea_BE32(a, uint32_t(f->height));
    ES_ByteArea_Put(a, "\x02\x02\x03", 3);
    // A square page is not wider than high and gets 00.
    ES_ByteArea_Byte(a, f->width > f->height ? 0x01 : 0x00);
    ES_ByteArea_Put(a, kPageFixed, sizeof(kPageFixed));
}

// Resets the counts so that the next StartRaster sees page 1 and writes the job header; nothing is
// sent yet.
int StartJob(ES_EdgeSink* s, void*, int32_t) {
    ES_EdgeSinkZRASTER* f = Self(s);
    f->pages = 0;
    f->bytes = 0;
    return 0;
}

int EndJob(ES_EdgeSink* s, int32_t) {
    ES_EdgeSinkZRASTER* f = Self(s);
    // Without a page no job header went out, so no trailer may follow.
    if (f->pages == 0) {
        return 0;
    }
    ES_ByteArea_Clear(&f->area);
    ES_ByteArea_Put(&f->area, "\x31\x00", 2);
    ES_ByteArea_Byte(&f->area, 0x1B);
    ES_ByteArea_Text(&f->area, "%%-12345X");
    const bool ok = WriteArea(f);
    // Flush runs even after a short write, and either failure gives 1.
    return f->stream->Flush(f->stream) != 0 || !ok ? 1 : 0;
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkZRASTER* f = Self(s);
    if (format == nullptr) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    f->callerFormat = *format;
    ++f->pages;
    ES_ByteArea_Clear(&f->area);
    f->width = width;
    f->height = height;
    f->lines = 0;
    if (format->colourType != 2 && format->colourType != 3) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    // Only the colour type comes from the caller; the encoder is started with fixed values for the
    // rest.
    f->pageFormat = {format->colourType, 3, 0, 0};
    // The stream must be open before the headers are written. The encoder is started ahead of them
    // as well, so a refusal by either returns before this page's headers are collected.
    const int r = ES_Formatter_StartCoding(f->stream, f->encoder, outBuffer, outSize, outputDesc,
                                           width, height, &f->pageFormat);
    if (r != 0) {
        return r;
    }
    // This page is already counted, so the first one of a job is 1.
    if (f->pages == 1) {
        CollectJobHeader(f);
    }
    CollectPageHeader(f);
    const bool ok = WriteArea(f);
    return f->stream->Flush(f->stream) != 0 || !ok ? -1 : 0;
}

int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkZRASTER* f = Self(s);
    // The encoder finishes first, so that anything it writes now lands ahead of the page end mark.
    const int r = f->encoder->FinishRaster(f->encoder);
    if (r != 0) {
        return r;
    }
    // The page header has already announced the height, so a page with fewer or more lines fails
    // here, before its end mark.
    if (f->lines != f->height) {
        return -1;
    }
    ES_ByteArea_Put(&f->area, "\x41\x00", 2);
    const bool ok = WriteArea(f);
    return f->stream->Commit(f->stream) != 0 || !ok ? -1 : 0;
}

ES_Line* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkZRASTER* f = Self(s);
    return f->encoder->GetLine(f->encoder);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkZRASTER* f = Self(s);
    const int r = f->encoder->PutLine(f->encoder, line);
    // Counted whatever the encoder answers; the caller learns of a failed line from the result.
    ++f->lines;
    return r;
}

int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkZRASTER* f = Self(s);
    // On a refusal the record stays allocated, with the parts already destroyed set to null, so
    // Destroy can be called again.
    const int r = ES_Formatter_DestroyParts(&f->encoder, &f->stream);
    if (r != 0) {
        return r;
    }
    SYS_OutputFree(f->pool, f);
    return 0;
}

// The initialisers are positional and must keep the order of the slots in ES_EdgeSink.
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

ES_EdgeSink* ES_EdgeSinkZRASTER_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                       int32_t, ES_WriteFn writer, int32_t host1, int32_t host2,
                                       SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr) {
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkZRASTER>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->pool = pool;
    f->store = store;
    f->settings = *settings;
    f->host1 = host1;
    f->host2 = host2;
    // The size works out as one band-store row, pitch x bytesPerPixel, because the null encoder
    // holds no lines. The stream comes before the encoder, which takes it as an argument.
    f->stream = ES_CreateStream(ES_STREAM_PRINTER, ES_FormatterStreamSize(ES_ENCODER_NULL, store),
                                store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    // Always the span encoder, whatever encoder the block names.
    f->encoder = ES_SpanEncoder_Create(store, f->stream, nullptr, pool);
    if (f->encoder == nullptr) {
        f->stream->Destroy(f->stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    ES_EdgeSinkZRASTER_SetSlots(&f->ops);
    return &f->ops;
}

void ES_EdgeSinkZRASTER_SetSlots(ES_EdgeSink* s) {
    *s = kOps;
}
