// Stage factories, capability tables, chain building and paper codes.
//
// The ES filters take their input kind as the filter data word.
#include "ES_Factory.h"

#include "ES_EdgeSinkOVRA.h"
#include "ES_Filters.h"
#include "ES_Formatters.h"
#include "ES_KT40Encoder.h"
#include "ES_NullEncoder.h"
#include "ES_OVRAEncoder.h"
#include "ES_SpanEncoder.h"
#include "SIF_Registry.h"

namespace {

// Maps numeric type ids to the functions that create stages, install their slots and describe
// their capabilities, and links filters and an encoder into a chain. Encoder and filter ids below
// 0x1000 are resolved here through switches and two tables, while higher ones, and sink types 8
// and 9, go to the SIF functions. A chain is built from the encoder back to its head, because a
// filter needs its successor when it is made; the slot installer later walks it from the head with
// the same list of types. A separate routine matches page sizes to paper codes.
constexpr ES_StageInfo kEncoderInfo[7] = {
    {7, 0, 0, 0, 0, 0, 1, 1},     {1, 0, 1, 0, 32, 3, 1, 1}, {1, 0, 2, 0, 32, 3, 1, 1},
    {0, 0, -1, -1, -1, -1, 1, 1}, {1, 0, 2, 0, 0, 0, 1, 1},  {0, 0, 255, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
};

// The row number is the filter type, so the order of the rows is fixed: rows 5, 6 and 9 belong to
// the filters that ES_CreateFilter makes itself.
constexpr ES_StageInfo kFilterInfo[10] = {
    {0, 0, 0, 0, 0, 0, 1, 1}, {1, 1, 0, 0, 0, 0, 1, 1}, {1, 2, 0, 0, 0, 0, 1, 1},
    {1, 4, 0, 0, 0, 0, 1, 1}, {2, 4, 0, 0, 0, 0, 1, 1}, {4, 2, 0, 0, 0, 0, 1, 1},
    {7, 4, 0, 2, 1, 3, 1, 1}, {7, 7, 0, 0, 0, 0, 1, 1}, {7, 4, 0, 1, 0, 0, 1, 1},
    {7, 1, 3, 0, 0, 0, 1, 1},
};

} // namespace

// Having a capability row does not mean a type can be made: type 3 has a row in kEncoderInfo but
// ends in the default case and gives null.
ES_Encoder* ES_CreateEncoder(uint32_t type, int32_t layout, int32_t flag, int32_t firstBits,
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
        // The flag is the null encoder's input kind; the word (always 0) would
        // name a second stream.
        return ES_NullEncoder_Create(layout, flag, firstBits, firstDepth, firstFormat, secondBits,
                                     secondDepth, secondFormat, store, stream, nullptr, pool);
    case ES_ENCODER_SPAN:
        return ES_SpanEncoder_Create(store, stream, nullptr, pool);
    default:
        if (type >= 0x1000) {
            return SIF_CreateEncoder(type, layout, firstBits, firstDepth, firstFormat, secondBits,
                                     secondDepth, secondFormat, store, stream, word, pool);
        }
        return nullptr;
    }
}

// Chooses by the type in the settings and does not check the object, so the settings must name the
// type the encoder was created with. A type that matches no branch leaves the slots as they are.
void ES_SetEncoderSlots(ES_Encoder* encoder, const ES_EdgeSinkSettings* settings) {
    if (encoder == nullptr || settings == nullptr) {
        return;
    }
    if (settings->encoderType == ES_ENCODER_OVRA) {
        ES_OVRAEncoder_SetSlots(encoder);
    } else if (settings->encoderType == ES_ENCODER_KT40) {
        ES_KT40Encoder_SetSlots(encoder, settings);
    } else if (settings->encoderType == ES_ENCODER_NULL) {
        ES_NullEncoder_SetSlots(encoder);
    } else if (settings->encoderType == ES_ENCODER_SPAN) {
        ES_SpanEncoder_SetSlots(encoder);
    } else if (settings->encoderType >= 0x1000) {
        SIF_SetEncoderSlots(encoder, settings);
    }
}

// Types 7 to 0xFFF give null, so callers have to test the result before reading it.
const ES_StageInfo* ES_GetEncoderInfo(uint32_t type) {
    if (type < 0x1000) {
        return type < 7 ? &kEncoderInfo[type] : nullptr;
    }
    return SIF_GetEncoderInfo(type);
}

// Only OVRA has a decoder here, and it shares the encoder's row.
const ES_StageInfo* ES_GetDecoderInfo(uint32_t type) {
    return type == ES_ENCODER_OVRA ? &kEncoderInfo[ES_ENCODER_OVRA] : nullptr;
}

// Types 1 and 2 can double the data, so 1000 input bytes need room for 2000. Types 3 to 0xFFF give
// -1, which a caller must test for before multiplying.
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
    // A missing row and a count that is not positive both become 0, so the result is never
    // negative.
    return info != nullptr && info->lines > 0 ? info->lines : 0;
}

ES_Stage* ES_CreateFilter(uint32_t type, int32_t parameter, void* data, int32_t firstBits,
                          uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                          int32_t secondBits, uint32_t secondDepth,
                          const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                          SYS_OutputMemory* pool) {
    // For the filters made here the pointer is really an integer, read back through intptr_t.
    // Types from 0x1000 get the pointer itself, and kind is not used.
    const int32_t kind = int32_t(reinterpret_cast<intptr_t>(data));
    switch (type) {
    case ES_FILTER_SEP2CONTONE:
        return ES_FilterSep2Contone_Create(parameter, kind, firstBits, firstFormat, secondBits,
                                           secondFormat, next, store, pool);
    case ES_FILTER_ERROR_DIFFUSION:
        return ES_FilterErrorDiffusion_Create(parameter, kind, firstBits, firstFormat, secondBits,
                                              secondFormat, next, store, pool);
    case ES_FILTER_TRAPPING:
        return ES_FilterTrapping_Create(parameter, kind, next, store, pool);
    default:
        if (type >= 0x1000) {
            return SIF_CreateHalftone(type, parameter, data, firstBits, firstDepth, firstFormat,
                                      secondBits, secondDepth, secondFormat, next, store, pool);
        }
        return nullptr;
    }
}

// Walks the type list and the chain in step. With types {5, 6, 0} the head gets the Sep2Contone
// slots, the stage after it the error diffusion slots, and the third stage the encoder slots. The
// settings must therefore describe the chain exactly as ES_BuildChain made it.
void ES_SetFilterSlots(ES_Stage* head, const ES_EdgeSinkSettings* settings) {
    ES_Stage* stage = head;
    for (int i = 0; i < ES_MAX_FILTERS && settings->filterTypes[i] != 0 && stage != nullptr; ++i) {
        switch (settings->filterTypes[i]) {
        case ES_FILTER_SEP2CONTONE:
            ES_FilterSep2Contone_SetSlots(stage);
            break;
        case ES_FILTER_ERROR_DIFFUSION:
            ES_FilterErrorDiffusion_SetSlots(stage);
            break;
        case ES_FILTER_TRAPPING:
            ES_FilterTrapping_SetSlots(stage);
            break;
        default:
            if (settings->filterTypes[i] >= 0x1000) {
                SIF_SetHalftoneSlots(stage, settings, settings->filterTypes[i]);
            }
            break;
        }
        // Reading next through this cast is valid only for a filter stage; the loop ends with the
        // type list, before the encoder would be read that way.
        stage = reinterpret_cast<ES_FilterStage*>(stage)->next;
    }
    // What is left after the last filter is the encoder, or the head itself when the list is
    // empty. A chain that ended early leaves null here, which ES_SetEncoderSlots accepts.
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
    // The list ends at its first zero type or after ES_MAX_FILTERS entries, so a full list needs
    // no closing zero.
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
    // Goes from the last filter to the first, since each one is created with a pointer to its
    // successor. Types {5, 6, 0} give a count of 2: filter 6 is made in front of the encoder, then
    // filter 5 in front of filter 6. The filters are given the same bits, depths and formats as
    // the encoder.
    for (int i = count - 1; i >= 0; --i) {
        ES_Stage* next = stage;
        stage =
            ES_CreateFilter(filterTypes[i], filterParams[i],
                            filterData != nullptr ? filterData[i] : nullptr, firstBits, firstDepth,
                            firstFormat, secondBits, secondDepth, secondFormat, next, store, pool);
        if (stage == nullptr) {
            // A refused filter leaves the stages after it to the chain's
            // maker: they go here. The band-store reference the encoder took
            // over stays the caller's, as when the encoder itself is refused.
            ES_BandStore_AddRef(store);
            // Comes after the added reference, so the store keeps a holder when the encoder gives
            // up its own. This pointer is the head of the part already built and the only one kept
            // here, so its Destroy has to take the stages behind it along.
            next->Destroy(next);
            return nullptr;
        }
    }
    return stage;
}

// Checks the pairs from the encoder backwards. The input and output fields are bit masks, and two
// stages fit when they share a bit: an output of 2 fits an input of 7 (2 & 7 = 2) but not one of 4
// (2 & 4 = 0). A type without a capability row makes the whole chain unfit.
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
    // By now this is the row of the head, or of the encoder when there are no filters. Its input
    // is compared for equality, not for a shared bit, so a mask of 3 is refused.
    return after->input == 1 ? 1 : 0;
}

// Type 0 and the SIF types 8 and 9 return early. The other creators share one signature, so the
// switch only picks a function and a single call passes the arguments. An unknown type gives null.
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
    using Creator = ES_EdgeSink* (*)(const ES_EdgeSinkSettings*, ES_BandStore*, int32_t, ES_WriteFn,
                                     int32_t, int32_t, SYS_OutputMemory*);
    Creator create = nullptr;
    switch (type) {
    case ES_SINK_MELOV:
        create = ES_EdgeSinkMELOvImage_Create;
        break;
    case ES_SINK_OVRASEP:
        create = ES_EdgeSinkOVRASep_Create;
        break;
    case ES_SINK_PDF:
        create = ES_EdgeSinkPDF_Create;
        break;
    case ES_SINK_RDQ:
        create = ES_EdgeSinkRDQ_Create;
        break;
    case ES_SINK_ZRASTER:
        create = ES_EdgeSinkZRASTER_Create;
        break;
    case ES_SINK_BMP:
        create = ES_EdgeSinkBMP_Create;
        break;
    case ES_SINK_EDGEDUMP:
        create = ES_EdgeSinkEdgeDump_Create;
        break;
    default:
        return nullptr;
    }
    return create(settings, store, toPrinter, writer, host1, host2, pool);
}

// Has to know the same types as ES_CreateEdgeSink, because the distributor calls it before each
// raster with the type from its settings. The result is 1 when slots were installed and 0 for a
// null sink or an unknown type, whose slots stay as they were; types 8 and 9 return the SIF
// function's answer.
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
    void (*install)(ES_EdgeSink*) = nullptr;
    switch (type) {
    case ES_SINK_MELOV:
        install = ES_EdgeSinkMELOvImage_SetSlots;
        break;
    case ES_SINK_OVRASEP:
        install = ES_EdgeSinkOVRASep_SetSlots;
        break;
    case ES_SINK_PDF:
        install = ES_EdgeSinkPDF_SetSlots;
        break;
    case ES_SINK_RDQ:
        install = ES_EdgeSinkRDQ_SetSlots;
        break;
    case ES_SINK_ZRASTER:
        install = ES_EdgeSinkZRASTER_SetSlots;
        break;
    case ES_SINK_BMP:
        install = ES_EdgeSinkBMP_SetSlots;
        break;
    case ES_SINK_EDGEDUMP:
        install = ES_EdgeSinkEdgeDump_SetSlots;
        break;
    default:
        return 0;
    }
    install(sink);
    return 1;
}

// Sink types other than these two leave the record untouched, so the caller must have filled it
// beforehand.
void ES_AddFormatterRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r) {
    if (settings->sinkType == 0) {
        ES_EdgeSinkOVRA_GetRequirements(settings, r);
    } else if (settings->sinkType == ES_SINK_MELOV) {
        ES_EdgeSinkMELOvImage_GetRequirements(settings, r);
    }
}

// The tables hold page sizes in pixels at a resolution of 600. Each is scaled to the real
// resolution and accepted within 5 percent either way. At 300 by 300 the row 4961 x 7016 takes
// widths from about 2356.5 to 2604.5 and heights from 3332.6 to 3683.4, so a page of 2480 x 3508
// gets code 5. The two directions are scaled separately, so unequal resolutions work as well.
int32_t ES_PaperSizeCode(int32_t xResolution, int32_t yResolution, int32_t width, int32_t height) {
    struct Entry {
        int32_t w, h, code;
    };
    static constexpr Entry kTableA[] = {
        {7016, 9921, 3}, {9921, 7016, 4}, {4961, 7016, 5},  {7016, 4961, 6},  {6071, 8598, 7},
        {8598, 6071, 8}, {3508, 4961, 9}, {4961, 3508, 10}, {4299, 6071, 11}, {6071, 4299, 12}};
    // A row of zero size matches only when width and height are both 0, so it does not catch a
    // page that has any pixels.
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
    // The first match wins, and the order matters because tolerances overlap: at 600 by 600 a page
    // of 5000 x 6800 fits both 4961 x 7016 here and 5100 x 6600 in the second table, and gets 5
    // rather than 43.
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
    // A page that fits no row gets 6, the same code as the 7016 x 4961 row.
    return 6;
}
