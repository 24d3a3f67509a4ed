// OVRA page-file formatter (see ES_EdgeSinkOVRA.h).
#include "ES_EdgeSinkOVRA.h"

#include <unistd.h>

#include <cstring>

#include "ES_Factory.h"
#include "ES_FormatterSupport.h"
#include "ES_KT40Encoder.h"
#include "ES_OVRACode.h"
#include "vast/bytes.h"

namespace {

// Turns each page into a page header plus the code that an encoder makes from its lines. Lines
// come from the encoder through GetLine and go back to it through PutLine; the encoder writes to
// the stream, and FinishRaster commits the page. The header goes ahead of the code for the OVRA
// encoder but follows it for KT40. StartPage has to run before StartRaster, because it picks the
// format set that both the raster start and the header need, and EndPage drops that choice.
constexpr const char* kModule = "EdgeSink/Formatter/src/ES_EdgeSinkOVRA";
constexpr int32_t kNoSet = -999;

// The operations must stay the first member: callers hold a pointer to them, and Self casts it
// back to the whole record.
struct ES_EdgeSinkOVRA {
    ES_EdgeSink ops;
    SYS_OutputMemory* pool;
    ES_Stage* encoder;
    ES_Stream* stream;
    ES_BandStore* store;
    // A copy of the caller's block. The chosen set points into it, so it has to live as long as
    // the record.
    ES_EdgeSinkSettings settings;
    int32_t pages;
    // Header bytes built since StartJob, added up before the write's result is known.
    int32_t headerBytes;
    int32_t streamKind;
    int32_t selector;
    int32_t bits; // of the chosen set; kNoSet when none is chosen
    uint32_t depth;
    // Null between pages; StartRaster and the header writer refuse to work then.
    const ES_FormatSet* chosen;
    ES_PixelFormat callerFormat;
    int32_t width;
    int32_t height;
    ES_PixelFormat setFormat;
};

ES_EdgeSinkOVRA* Self(ES_EdgeSink* s) {
    return reinterpret_cast<ES_EdgeSinkOVRA*>(s);
}

int StartJob(ES_EdgeSink* s, void*, int32_t) {
    Self(s)->pages = 0;
    Self(s)->headerBytes = 0;
    return 0;
}

int EndJob(ES_EdgeSink*, int32_t) {
    return 0;
}

// Selector 0 takes the second set, any other value the first. The encoder is given the same
// selector, so both sides work from one choice.
int StartPage(ES_EdgeSink* s, int32_t selector, const ES_PageRecord* record) {
    ES_EdgeSinkOVRA* f = Self(s);
    f->selector = selector;
    f->chosen = selector != 0 ? &f->settings.first : &f->settings.second;
    f->bits = f->chosen->bitsPerComponent;
    f->depth = f->chosen->depth;
    return f->encoder->StartPage(f->encoder, selector, record);
}

// The choice is cleared before the encoder is called, so another StartRaster without a new
// StartPage fails with -1, whatever the encoder returns here.
int EndPage(ES_EdgeSink* s, int32_t word) {
    ES_EdgeSinkOVRA* f = Self(s);
    f->bits = kNoSet;
    f->chosen = nullptr;
    return f->encoder->EndPage(f->encoder, word);
}

int StartRaster(ES_EdgeSink* s, void* outBuffer, int32_t outSize, int32_t width, int32_t height,
                const ES_PixelFormat* format, const int32_t*, int32_t* outputDesc, const void*) {
    ES_EdgeSinkOVRA* f = Self(s);
    if (format != nullptr) {
        f->callerFormat = *format;
    }
    // Counted before the checks below, so a refused page takes a number too.
    ++f->pages;
    f->width = width;
    f->height = height;
    if (f->chosen == nullptr || format == nullptr) {
        ES_FATAL(f->pool, kModule);
        return -1;
    }
    f->setFormat = f->chosen->format;
    const int r = ES_Formatter_StartCoding(f->stream, f->encoder, outBuffer, outSize, outputDesc,
                                           width, height, format);
    if (r != 0) {
        return r;
    }
    // The header can go first here because it depends only on size, depth and format, not on the
    // code. It must follow StartCoding, which is what receives the output buffer and descriptor.
    if (f->settings.encoderType == ES_ENCODER_OVRA) {
        ES_EdgeSinkOVRA_WriteHeader(s, 0);
    }
    return 0;
}

// A negative encoder result ends the page at once: no log line, no closing header and no commit.
int FinishRaster(ES_EdgeSink* s) {
    ES_EdgeSinkOVRA* f = Self(s);
    const int n = f->encoder->FinishRaster(f->encoder);
    if (n < 0) {
        return n;
    }
    // StartRaster has already counted this page, so the first page of a job is logged as 0.
    ES_LogMessage(f->pool, "Page(%d), OVRA, %d byte\n", f->pages - 1, n);
    // For KT40 the header is written once the encoder has finished, but still ahead of the commit.
    if (f->settings.encoderType == ES_ENCODER_KT40) {
        ES_EdgeSinkOVRA_WriteHeader(s, 1);
    }
    return f->stream->Commit(f->stream);
}

ES_Line* GetLine(ES_EdgeSink* s) {
    ES_EdgeSinkOVRA* f = Self(s);
    return f->encoder->GetLine(f->encoder);
}

int PutLine(ES_EdgeSink* s, ES_Line* line) {
    ES_EdgeSinkOVRA* f = Self(s);
    return f->encoder->PutLine(f->encoder, line) < 0 ? 1 : 0;
}

// The record is freed only when its parts were destroyed; after a failure it still exists and the
// caller still holds it.
int Destroy(ES_EdgeSink* s) {
    ES_EdgeSinkOVRA* f = Self(s);
    const int r = ES_Formatter_DestroyParts(&f->encoder, &f->stream);
    if (r == 0) {
        SYS_OutputFree(f->pool, f);
    }
    return r;
}

// Checks in a fixed order, each failure reported with its own line.
bool CheckSettings(const ES_EdgeSinkSettings* s, SYS_OutputMemory* pool) {
    if (s->encoderType != ES_ENCODER_OVRA && s->encoderType != ES_ENCODER_KT40) {
        ES_FATAL(pool, kModule);
        return false;
    }
    // Both sets are checked up front, since the selector may pick either one for a page.
    if (s->first.bitsPerComponent != 8) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->second.bitsPerComponent != 8) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (!ES_OVRA_ValidDepth(s->first.depth)) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (!ES_OVRA_ValidDepth(s->second.depth)) {
        ES_FATAL(pool, kModule);
        return false;
    }
    // Types 0 to 4 are the ones the short header can express, so a set accepted here does not end
    // in that builder's default case.
    if (s->second.format.colourType < 0 || s->second.format.colourType > 4) {
        ES_FATAL(pool, kModule);
        return false;
    }
    if (s->first.format.colourType < 0 || s->first.format.colourType > 4) {
        ES_FATAL(pool, kModule);
        return false;
    }
    return true;
}

} // namespace

// Returns the header's length in bytes, or 0 when the colour type has no short form. Only the low
// byte of the depth counts: 255 selects the long form with the full pixel format, other values the
// short form with just bits per pixel.
int32_t ES_OVRAPageHeader_Build(ES_OVRAPageHeader* out, int32_t width, int32_t height,
                                uint32_t depth, const ES_PixelFormat* format) {
    const uint32_t depthByte = depth & 0xFF;
    std::memset(out, 0, sizeof(*out));
    vast::store_be32(out->width, uint32_t(width));
    vast::store_be32(out->height, uint32_t(height));
    if (depthByte == 255) {
        vast::store_be32(out->magic, ES_OVRA_MAGIC_LONG);
        vast::store_be32(out->format[0], uint32_t(format->colourType));
        vast::store_be32(out->format[1], uint32_t(format->bytesPerPixel));
        vast::store_be32(out->format[2], uint32_t(format->extraPosition));
        vast::store_be32(out->format[3], uint32_t(format->order));
        vast::store_be32(out->depth, depthByte);
        return ES_OVRA_HEADER_LONG;
    }
    // A non-zero depth byte adds 8 bits to types 0 to 3: type 2 gives 24 with depth 0 and 32
    // otherwise. Type 4 stays at 32 either way.
    int32_t bitsPerPixel;
    switch (format->colourType) {
    case 0:
    case 1:
        bitsPerPixel = 8 + (depthByte != 0 ? 8 : 0);
        break;
    case 2:
    case 3:
        bitsPerPixel = 24 + (depthByte != 0 ? 8 : 0);
        break;
    case 4:
        bitsPerPixel = 32;
        break;
    default:
        return 0;
    }
    vast::store_be32(out->magic, ES_OVRA_MAGIC_SHORT);
    // The value fills the low half of a big-endian word whose high half was zeroed above: 32 is
    // stored as 0, 0, 0, 32.
    vast::store_be16(out->format[0] + 2, uint16_t(bitsPerPixel));
    return ES_OVRA_HEADER_SHORT;
}

// Accepts the long form only. Returns -1 for another magic, with the outputs untouched, and -2 for
// a depth other than 255, with the outputs already filled.
int ES_OVRAPageHeader_Read(int fd, int32_t* width, int32_t* height, ES_PixelFormat* format) {
    ES_OVRAPageHeader h{};
    auto* bytes = reinterpret_cast<uint8_t*>(&h);
    size_t got = 0;
    // A read may deliver fewer bytes than asked, so it repeats until the header is full, the input
    // ends or an error occurs.
    while (got < sizeof(h)) {
        const ssize_t r = ::read(fd, bytes + got, sizeof(h) - got);
        if (r <= 0) {
            break;
        }
        got += size_t(r);
    }
    // With 10 bytes read, for example, clearing starts at byte 8.
    std::memset(bytes + got / 4 * 4, 0, sizeof(h) - got / 4 * 4); // a partial word reads 0
    if (vast::load_be32(h.magic) != ES_OVRA_MAGIC_LONG) {
        return -1;
    }
    *width = int32_t(vast::load_be32(h.width));
    *height = int32_t(vast::load_be32(h.height));
    format->colourType = int32_t(vast::load_be32(h.format[0]));
    format->bytesPerPixel = int32_t(vast::load_be32(h.format[1]));
    format->extraPosition = int32_t(vast::load_be32(h.format[2]));
    format->order = int32_t(vast::load_be32(h.format[3]));
    return vast::load_be32(h.depth) == 0xFF ? 0 : -2;
}

// Returns 1 without writing when no set is chosen or no header can be built, otherwise the
// stream's own result.
int ES_EdgeSinkOVRA_WriteHeader(ES_EdgeSink* s, int32_t atEnd) {
    ES_EdgeSinkOVRA* f = Self(s);
    if (f->chosen == nullptr) {
        return 1;
    }
    ES_OVRAPageHeader header;
    const int32_t n =
        ES_OVRAPageHeader_Build(&header, f->width, f->height, f->depth, &f->setFormat);
    if (n == 0) {
        return 1;
    }
    f->headerBytes += n;
    return atEnd == 0 ? f->stream->Write(f->stream, &header, n)
                      : f->stream->WriteDirect(f->stream, &header, n);
}

// Ignores the settings and merges the OVRA decoder's needs; without decoder information the
// requirements stay as they were.
int ES_EdgeSinkOVRA_GetRequirements(const ES_EdgeSinkSettings*, ES_StageInfo* r) {
    if (const ES_StageInfo* d = ES_GetDecoderInfo(ES_ENCODER_OVRA)) {
        ES_MergeRequirements(r, d, true);
    }
    return 0;
}

ES_EdgeSink* ES_EdgeSinkOVRA_Create(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                                    int32_t toPrinter, ES_WriteFn writer, int32_t xResolution,
                                    int32_t yResolution, SYS_OutputMemory* pool) {
    if (settings == nullptr || store == nullptr) {
        return nullptr;
    }
    auto* f = ES_AllocRecord<ES_EdgeSinkOVRA>(pool);
    if (f == nullptr) {
        return nullptr;
    }
    f->pool = pool;
    if (!CheckSettings(settings, pool)) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    f->settings = *settings;
    f->store = store;
    f->selector = 0;
    f->bits = kNoSet;
    // The first factor makes the product 64-bit, so an oversized buffer is caught before the cast
    // to 32 bits: 2 * 64 * 5,000,000 * 4 is 2,560,000,000, above the limit of 2,147,483,647.
    const int64_t size = int64_t(ES_GetEncoderOutputFactor(settings->encoderType)) *
                         ES_GetEncoderLineCount(settings) * store->pitch * store->bytesPerPixel;
    if (size <= 0 || size > 0x7FFFFFFF) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    // The spool with read-back is used only for KT40 going to the printer; file output takes the
    // file writer for either encoder.
    f->streamKind = toPrinter ? (settings->encoderType == ES_ENCODER_KT40 ? ES_STREAM_SPOOL_READBACK
                                                                          : ES_STREAM_PRINTER)
                              : ES_STREAM_FILE_WRITER;
    f->stream = ES_CreateStream(f->streamKind, int32_t(size), store->bytesPerPixel, writer, pool);
    if (f->stream == nullptr) {
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    // The OVRA encoder codes one stream here (plane mode 0); other encoders
    // take the block's layout word as their mode word.
    const int32_t mode = settings->encoderType == ES_ENCODER_OVRA ? 0 : int32_t(settings->layout);
    // The encoder is handed the stream, so the stream must exist first and is destroyed here if
    // the encoder cannot be made.
    f->encoder = ES_CreateEncoder(settings->encoderType, mode, 1, settings->first.bitsPerComponent,
                                  settings->first.depth, &settings->first.format,
                                  settings->second.bitsPerComponent, settings->second.depth,
                                  &settings->second.format, store, f->stream, 0, pool);
    if (f->encoder == nullptr) {
        f->stream->Destroy(f->stream);
        SYS_OutputFree(pool, f);
        return nullptr;
    }
    if (settings->encoderType == ES_ENCODER_KT40) {
        ES_KT40Encoder_SetHostArgs(f->encoder, xResolution, yResolution);
    }
    ES_EdgeSinkOVRA_SetSlots(&f->ops);
    // Passes the record's own copy of the settings, not the caller's block.
    ES_SetEncoderSlots(f->encoder, &f->settings);
    ES_SetStreamSlots(f->stream, f->streamKind);
    return &f->ops;
}

// Sets function pointers only, leaving the page state and counters alone.
void ES_EdgeSinkOVRA_SetSlots(ES_EdgeSink* s) {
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
