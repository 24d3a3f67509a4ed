// Shared formatter routines (see ES_FormatterSupport.h).
#include "ES_FormatterSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ES_Factory.h"
#include "vast/bytes.h"

// Carries the work common to the formatters: sizing a stream, collecting header bytes, opening and
// destroying the stream and encoder, and following a page from start to end. The ES_PageCoderSink
// operations find the page coder behind the sink pointer and work on it through the ES_PageCoder
// functions or its encoder. StartPage must come before StartRaster, because it chooses the format
// set, and EndPage forgets that set again. Byte-area appends report trouble only through the
// area's overflow mark, so a caller tests it before writing.
const ES_FormatSet* ES_ChooseFormatSet(const ES_EdgeSinkSettings* settings, int32_t selector) {
    return selector != 0 ? &settings->first : &settings->second;
}

int32_t ES_FormatterStreamSize(uint32_t encoderType, const ES_BandStore* store) {
    // Computed in 64 bits because the products can pass the int32_t range; the result is capped at
    // 0x7FFFFFFF.
    const int64_t row = int64_t(store->pitch) * store->bytesPerPixel;
    const ES_StageInfo* info = ES_GetEncoderInfo(encoderType);
    // No encoder record, or one without lines, gives 0, and then the single row wins below. With a
    // pitch of 5000, 4 bytes a pixel, 8 lines and a factor of 2, size is 320000 against a row of
    // 20000.
    const int64_t lines = info != nullptr && info->lines > 0 ? info->lines : 0;
    const int64_t size = int64_t(ES_GetEncoderOutputFactor(encoderType)) * lines * row;
    const int64_t chosen = size > row ? size : row;
    return chosen > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(chosen);
}

int ES_EdgeSink_PageZero(ES_EdgeSink*, int32_t, const ES_PageRecord*) {
    return 0;
}

int ES_EdgeSink_EndPageZero(ES_EdgeSink*, int32_t) {
    return 0;
}

void ES_ByteArea_Clear(ES_ByteArea* area) {
    area->used = 0;
    area->overflow = 0;
}

void ES_ByteArea_Put(ES_ByteArea* area, const void* data, int32_t n) {
    // With 4090 bytes used, 6 more fit and 7 do not. A later, shorter append can still go in after
    // a dropped one, so only the mark, which stays until Clear, tells that bytes are missing.
    if (n < 0 || n > ES_BYTE_AREA_SIZE - area->used) {
        area->overflow = 1;
        return;
    }
    std::memcpy(area->bytes + area->used, data, size_t(n));
    area->used += n;
}

void ES_ByteArea_Byte(ES_ByteArea* area, uint8_t b) {
    ES_ByteArea_Put(area, &b, 1);
}

void ES_ByteArea_BE16(ES_ByteArea* area, uint32_t v) {
    uint8_t b[2];
    // The cast keeps the low 16 bits: 400 becomes 01 90.
    vast::store_be16(b, uint16_t(v));
    ES_ByteArea_Put(area, b, 2);
}

void ES_ByteArea_BE32(ES_ByteArea* area, uint32_t v) {
    uint8_t b[4];
    vast::store_be32(b, v);
    ES_ByteArea_Put(area, b, 4);
}

void ES_ByteArea_Real(ES_ByteArea* area, float v) {
    uint32_t bits;
    // Copies the bit pattern instead of converting the number: 1.0 gives 3F 80 00 00.
    std::memcpy(&bits, &v, 4);
    ES_ByteArea_BE32(area, bits);
}

void ES_ByteArea_VText(ES_ByteArea* area, const char* format, va_list args) {
    char text[ES_BYTE_AREA_SIZE];
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    // vsnprintf returns the length the whole text needs, so 4096 or more means it was cut off. The
    // longest text accepted is 4095 characters.
    if (n < 0 || n >= int(sizeof(text))) {
        area->overflow = 1;
        return;
    }
    ES_ByteArea_Put(area, text, n);
}

void ES_ByteArea_Text(ES_ByteArea* area, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ES_ByteArea_VText(area, format, args);
    va_end(args);
}

int ES_Formatter_StartCoding(ES_Stream* stream, ES_Stage* encoder, void* outBuffer, int32_t outSize,
                             const int32_t* outputDesc, int32_t width, int32_t height,
                             const ES_PixelFormat* format) {
    const int r =
        stream->Open(stream, outBuffer, outSize, ES_STREAM_WRITING, ES_OutputHandle(outputDesc));
    // The encoder is started only on a stream that opened.
    return r != 0 ? r : encoder->StartRaster(encoder, width, height, format);
}

int ES_Formatter_DestroyParts(ES_Stage** encoder, ES_Stream** stream) {
    // The encoder goes first, while its stream still exists. Each pointer is set to null once its
    // part is gone, so a call repeated after result 2 skips the encoder and tries the stream
    // again.
    if (*encoder != nullptr) {
        if ((*encoder)->Destroy(*encoder) != 0) {
            return 1;
        }
        *encoder = nullptr;
    }
    if (stream != nullptr && *stream != nullptr) {
        if ((*stream)->Destroy(*stream) != 0) {
            return 2;
        }
        *stream = nullptr;
    }
    return 0;
}

int ES_PageCoder_StartPage(ES_PageCoder* c, int32_t selector, const ES_PageRecord* record) {
    c->selector = selector;
    // Points into the settings block, not at a copy, so the block must stay in place until
    // EndPage.
    c->chosen = ES_ChooseFormatSet(c->settings, selector);
    c->bits = c->chosen->bitsPerComponent;
    return c->encoder->StartPage(c->encoder, selector, record);
}

int ES_PageCoder_EndPage(ES_PageCoder* c, int32_t word) {
    // Forgotten before the encoder is told, so the set is gone even when the encoder reports an
    // error. StartRaster then returns -1 until the next StartPage.
    c->chosen = nullptr;
    c->bits = ES_NO_FORMAT_SET;
    return c->encoder->EndPage(c->encoder, word);
}

int ES_PageCoder_StartRaster(ES_PageCoder* c, const char* module, int32_t line, void* outBuffer,
                             int32_t outSize, int32_t width, int32_t height,
                             const ES_PixelFormat* format, const int32_t* outputDesc) {
    if (format != nullptr) {
        c->callerFormat = *format;
    }
    // Counted ahead of the checks, so a page refused below is included.
    ++c->pages;
    c->width = width;
    c->height = height;
    if (c->chosen == nullptr || format == nullptr) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", module, line);
        return -1;
    }
    return ES_Formatter_StartCoding(c->stream, c->encoder, outBuffer, outSize, outputDesc, width,
                                    height, format);
}

namespace {

ES_PageCoder* Coder(ES_EdgeSink* sink) {
    // Holds only for sinks that are the first member of an ES_PageCoderSink.
    return &reinterpret_cast<ES_PageCoderSink*>(sink)->coder;
}

} // namespace

int ES_PageCoderSink_StartJob(ES_EdgeSink* sink, void*, int32_t) {
    Coder(sink)->pages = 0;
    return 0;
}

int ES_PageCoderSink_EndJob(ES_EdgeSink*, int32_t) {
    return 0;
}

int ES_PageCoderSink_StartPage(ES_EdgeSink* sink, int32_t selector, const ES_PageRecord* record) {
    return ES_PageCoder_StartPage(Coder(sink), selector, record);
}

int ES_PageCoderSink_EndPage(ES_EdgeSink* sink, int32_t word) {
    return ES_PageCoder_EndPage(Coder(sink), word);
}

ES_Line* ES_PageCoderSink_GetLine(ES_EdgeSink* sink) {
    ES_Stage* encoder = Coder(sink)->encoder;
    return encoder->GetLine(encoder);
}

int ES_PageCoderSink_Destroy(ES_EdgeSink* sink) {
    ES_PageCoder* c = Coder(sink);
    const int r = ES_Formatter_DestroyParts(&c->encoder, &c->stream);
    if (r == 0) {
        // The sink pointer is also the address of the whole record, since its operations come
        // first; the coder goes with it.
        SYS_OutputFree(c->pool, sink);
    }
    return r;
}
