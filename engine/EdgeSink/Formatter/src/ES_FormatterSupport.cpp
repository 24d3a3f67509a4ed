// Shared formatter routines (see ES_FormatterSupport.h).
#include "ES_FormatterSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "ES_Factory.h"
#include "vast/bytes.h"

const ES_FormatSet* ES_ChooseFormatSet(const ES_EdgeSinkSettings* settings, int32_t selector) {
    return selector != 0 ? &settings->first : &settings->second;
}

int32_t ES_FormatterStreamSize(uint32_t encoderType, const ES_BandStore* store) {
    const int64_t row = int64_t(store->pitch) * store->bytesPerPixel;
    const ES_StageInfo* info = ES_GetEncoderInfo(encoderType);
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
    std::memcpy(&bits, &v, 4);
    ES_ByteArea_BE32(area, bits);
}

void ES_ByteArea_Text(ES_ByteArea* area, const char* format, ...) {
    char text[ES_BYTE_AREA_SIZE];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (n < 0 || n >= int(sizeof(text))) {
        area->overflow = 1;
        return;
    }
    ES_ByteArea_Put(area, text, n);
}
