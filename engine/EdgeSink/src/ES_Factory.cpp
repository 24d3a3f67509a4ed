// Stage factories, capability tables, chain building and paper codes.
//
// The span, null and Wendle encoders, the ES filters (separation to contone,
// error diffusion, trapping) and the formatters other than the OVRA page-file
// formatter are not part of this build yet; asking for them logs the refusal
// and returns null.
#include "ES_Factory.h"

#include "ES_EdgeSinkOVRA.h"
#include "ES_KT40Encoder.h"
#include "ES_OVRAEncoder.h"
#include "SIF_Registry.h"

namespace {

constexpr ES_StageInfo kEncoderInfo[7] = {
    {7, 0, 0, 0, 0, 0, 1, 1},     {1, 0, 1, 0, 32, 3, 1, 1}, {1, 0, 2, 0, 32, 3, 1, 1},
    {0, 0, -1, -1, -1, -1, 1, 1}, {1, 0, 2, 0, 0, 0, 1, 1},  {0, 0, 255, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

constexpr ES_StageInfo kFilterInfo[10] = {
    {0, 0, 0, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 0, 1, 1}, {1, 2, 0, 0, 0, 0, 1, 1},
    {1, 4, 0, 0, 0, 0, 1, 1}, {2, 4, 0, 0, 0, 0, 1, 1}, {4, 2, 0, 0, 0, 0, 1, 1},
    {7, 4, 0, 2, 1, 3, 1, 1}, {7, 7, 0, 0, 0, 0, 1, 1}, {7, 4, 0, 1, 0, 0, 1, 1},
    {7, 1, 3, 0, 0, 0, 1, 1},
};

} // namespace

ES_Stage* ES_CreateEncoder(uint32_t type, int32_t layout, int32_t, int32_t firstBits,
                           uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                           int32_t secondBits, uint32_t secondDepth,
                           const ES_PixelFormat* secondFormat, ES_BandStore* store,
                           ES_Stream* stream, int32_t word, SYS_OutputMemory* pool) {
    switch (type) {
    case ES_ENCODER_OVRA:
        return ES_OVRAEncoder_Create(layout, firstBits, firstDepth, firstFormat, secondBits,
                                     secondDepth, secondFormat, store, stream, word, pool);
    case ES_ENCODER_KT40:
        return ES_KT40Encoder_Create(layout, firstBits, firstDepth, firstFormat, secondBits,
                                     secondDepth, secondFormat, store, stream, word, pool);
    case ES_ENCODER_NULL:
    case ES_ENCODER_SPAN:
        ES_LogUnavailable(pool, "encoder", type);
        return nullptr;
    default:
        if (type >= 0x1000) {
            return SIF_CreateEncoder(type, layout, firstBits, firstDepth, firstFormat, secondBits,
                                     secondDepth, secondFormat, store, stream, word, pool);
        }
        return nullptr;
    }
}

void ES_SetEncoderSlots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings) {
    if (encoder == nullptr || settings == nullptr) {
        return;
    }
    if (settings->encoderType == ES_ENCODER_OVRA) {
        ES_OVRAEncoder_SetSlots(encoder);
    } else if (settings->encoderType == ES_ENCODER_KT40) {
        ES_KT40Encoder_SetSlots(encoder, settings);
    } else if (settings->encoderType >= 0x1000) {
        SIF_SetEncoderSlots(encoder, settings);
    }
}

const ES_StageInfo* ES_GetEncoderInfo(uint32_t type) {
    if (type < 0x1000) {
        return type < 7 ? &kEncoderInfo[type] : nullptr;
    }
    return SIF_GetEncoderInfo(type);
}

const ES_StageInfo* ES_GetDecoderInfo(uint32_t type) {
    return type == ES_ENCODER_OVRA ? &kEncoderInfo[ES_ENCODER_OVRA] : nullptr;
}

int32_t ES_GetEncoderOutputFactor(uint32_t type) {
    switch (type) {
    case 0:
        return 1;
    case 1:
    case 2:
        return 2;
    default:
        return type >= 0x1000 ? 1 : -1;
    }
}

int32_t ES_GetEncoderLineCount(const ES_EdgeSinkSettings* settings) {
    const ES_StageInfo* info = ES_GetEncoderInfo(settings->encoderType);
    return info != nullptr && info->lines > 0 ? info->lines : 0;
}

ES_Stage* ES_CreateFilter(uint32_t type, int32_t parameter, void* data, int32_t firstBits,
                          uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                          int32_t secondBits, uint32_t secondDepth,
                          const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                          SYS_OutputMemory* pool) {
    switch (type) {
    case 5:
    case 6:
    case 9:
        ES_LogUnavailable(pool, "filter", type);
        return nullptr;
    default:
        if (type >= 0x1000) {
            return SIF_CreateHalftone(type, parameter, data, firstBits, firstDepth, firstFormat,
                                      secondBits, secondDepth, secondFormat, next, store, pool);
        }
        return nullptr;
    }
}

void ES_SetFilterSlots(ES_Stage* head, const ES_EdgeSinkSettings* settings) {
    ES_Stage* stage = head;
    for (int i = 0; i < ES_MAX_FILTERS && settings->filterTypes[i] != 0 && stage != nullptr; ++i) {
        if (settings->filterTypes[i] >= 0x1000) {
            SIF_SetHalftoneSlots(stage, settings, settings->filterTypes[i]);
        }
        stage = reinterpret_cast<ES_FilterStage*>(stage)->next;
    }
    ES_SetEncoderSlots(stage, settings);
}

const ES_StageInfo* ES_GetFilterInfo(uint32_t type) {
    if (type < 0x1000) {
        return type < 10 ? &kFilterInfo[type] : nullptr;
    }
    return SIF_GetHalftoneInfo(type);
}

ES_Stage* ES_BuildChain(const uint32_t* filterTypes, const int32_t* filterParams,
                        void* const* filterData, uint32_t encoderType, int32_t layout, int32_t flag,
                        int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                        int32_t secondBits, uint32_t secondDepth,
                        const ES_PixelFormat* secondFormat, ES_BandStore* store, ES_Stream* stream,
                        int32_t word, SYS_OutputMemory* pool) {
    int count = 0;
    while (count < ES_MAX_FILTERS && filterTypes[count] != 0) {
        ++count;
    }
    ES_Stage* stage =
        ES_CreateEncoder(encoderType, layout, flag, firstBits, firstDepth, firstFormat, secondBits,
                         secondDepth, secondFormat, store, stream, word, pool);
    if (stage == nullptr) {
        return nullptr;
    }
    for (int i = count - 1; i >= 0; --i) {
        stage =
            ES_CreateFilter(filterTypes[i], filterParams[i],
                            filterData != nullptr ? filterData[i] : nullptr, firstBits, firstDepth,
                            firstFormat, secondBits, secondDepth, secondFormat, stage, store, pool);
        if (stage == nullptr) {
            return nullptr;
        }
    }
    return stage;
}

int ES_CheckFilterChain(const uint32_t* filterTypes, uint32_t encoderType) {
    const ES_StageInfo* after = ES_GetEncoderInfo(encoderType);
    if (after == nullptr) {
        return 0;
    }
    int count = 0;
    while (count < ES_MAX_FILTERS && filterTypes[count] != 0) {
        ++count;
    }
    for (int i = count - 1; i >= 0; --i) {
        const ES_StageInfo* f = ES_GetFilterInfo(filterTypes[i]);
        if (f == nullptr || (f->output & after->input) == 0) {
            return 0;
        }
        after = f;
    }
    return after->input == 1 ? 1 : 0;
}

ES_EdgeSink* ES_CreateEdgeSink(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                               int32_t toPrinter, ES_WriteFn writer, int32_t host1, int32_t host2,
                               SYS_OutputMemory* pool) {
    if (settings == nullptr) {
        return nullptr;
    }
    const uint32_t type = settings->sinkType;
    if (type == 0) {
        return ES_EdgeSinkOVRA_Create(settings, store, toPrinter, writer, host1, host2, pool);
    }
    if (type == 8 || type == 9) {
        return SIF_CreateSink(settings, store, toPrinter, writer, host1, host2, pool);
    }
    if (type == 0x2000 || (type >= 0x6000 && type <= 0x6006 && type != 0x6003)) {
        ES_LogUnavailable(pool, "formatter", type);
    }
    return nullptr;
}

int ES_SetEdgeSinkSlots(ES_EdgeSink* sink, uint32_t type) {
    if (sink == nullptr) {
        return 0;
    }
    if (type == 0) {
        ES_EdgeSinkOVRA_SetSlots(sink);
        return 1;
    }
    if (type == 8 || type == 9) {
        return SIF_SetSinkSlots(sink, type);
    }
    return 0;
}

void ES_AddFormatterRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r) {
    if (settings->sinkType == 0 || settings->sinkType == 0x2000) {
        if (const ES_StageInfo* d = ES_GetDecoderInfo(ES_ENCODER_OVRA)) {
            ES_MergeRequirements(r, d, true);
        }
    }
}

int32_t ES_PaperSizeCode(int32_t xResolution, int32_t yResolution, int32_t width, int32_t height) {
    struct Entry {
        int32_t w, h, code;
    };
    static constexpr Entry kTableA[] = {
        {7016, 9921, 3}, {9921, 7016, 4}, {4961, 7016, 5},  {7016, 4961, 6},  {6071, 8598, 7},
        {8598, 6071, 8}, {3508, 4961, 9}, {4961, 3508, 10}, {4299, 6071, 11}, {6071, 4299, 12}};
    static constexpr Entry kTableB[] = {{5100, 8400, 37}, {8400, 5100, 38}, {0, 0, 39},
                                        {0, 0, 40},       {0, 0, 41},       {0, 0, 42},
                                        {5100, 6600, 43}, {6600, 5100, 44}};
    const float sx = float(xResolution) / 600.0f;
    const float sy = float(yResolution) / 600.0f;
    auto matches = [&](const Entry& e) {
        const float w0 = 0.95f * float(e.w) * sx;
        const float w1 = 1.05f * float(e.w) * sx;
        const float h0 = 0.95f * float(e.h) * sy;
        const float h1 = 1.05f * float(e.h) * sy;
        return w0 <= float(width) && float(width) <= w1 && h0 <= float(height) &&
               float(height) <= h1;
    };
    for (const Entry& e : kTableA) {
        if (matches(e)) {
            return e.code;
        }
    }
    for (const Entry& e : kTableB) {
        if (matches(e)) {
            return e.code;
        }
    }
    return 6;
}
