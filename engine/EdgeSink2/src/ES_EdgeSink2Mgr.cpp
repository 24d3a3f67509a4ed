// EdgeSink2 manager and codec-layer factories (see ES_EdgeSink2Mgr.h).
#include "ES_EdgeSink2Mgr.h"

#include "ES_EdgeSink2Formatter.h"
#include "ES_Factory.h"
#include "ES_LRLE2Encoder.h"
#include "ES_Null2Encoder.h"
#include "ES_OVRA2Encoder.h"
#include "ES_OVRADecoder.h"
#include "SIF_Registry.h"

namespace {

// Builds the stages of the band output over one shared, reference-counted band store and passes
// job and page calls on to the distributor. Creation has a fixed order: the needs of the stages
// are merged first, because the store is sized from them, then come the sink, formatter, reader,
// decoder and distributor. The sink's encoder, the formatter's encoder and the decoder each own
// one store reference, so normal teardown has no separate release of the store. The factories
// choose by number range, sending older types to the ES_ functions and printer types to the SIF_
// ones. A step that fails undoes the earlier ones through Fail.
constexpr const char* kModule = "EdgeSink2/src/ES_EdgeSink2Mgr";

// Indexed by encoder type minus 0x2000, so the row order must follow the type numbers.
// CreateEncoder also hands the matching row to the encoder it makes.
constexpr ES_StageInfo kEncoder2Info[3] = {
    {7, 0, 0, 0, 0, 0, 1, 1},  // 0x2000 Null2
    {1, 0, 1, 0, 32, 3, 1, 1}, // 0x2001 OVRA2
    {1, 0, 1, 0, 32, 3, 1, 1}, // 0x2002 LRLE2
};

// Works on a partly built manager, since each part is tested before it is destroyed. Fail can get
// here before any part is set, so this relies on ES_AllocRecord returning a zeroed record. The
// store is not released here: its holders drop their references as they are destroyed.
void DestroyParts(ES_EdgeSink2Mgr* m) {
    if (m->sink != nullptr) {
        m->sink->Destroy(m->sink);
        m->sink = nullptr;
    }
    if (m->formatter != nullptr) {
        m->formatter->Destroy(m->formatter);
        m->formatter = nullptr;
    }
    if (m->reader != nullptr) {
        m->reader->Destroy(m->reader);
        m->reader = nullptr;
    }
    if (m->decoder != nullptr) {
        m->decoder->Destroy(m->decoder);
        m->decoder = nullptr;
    }
    if (m->distributor != nullptr) {
        ES_Distributor_Destroy(m->distributor);
        m->distributor = nullptr;
    }
}

// Logs, destroys what was built, drops the band-store references not yet
// handed to a holder, and frees the manager.
ES_EdgeSink2Mgr* Fail(ES_EdgeSink2Mgr* m, int32_t untakenRefs, int line) {
    ES_LogMessage(m->pool, "Fatal Error at %s, %d\n", kModule, line);
    DestroyParts(m);
    // If the formatter cannot be made, for example, the store has two references: DestroyParts
    // drops the one of the sink's encoder and this loop the one meant for the formatter. A factory
    // that returns null must therefore leave the reference alone, or it would be released twice.
    for (int32_t i = 0; i < untakenRefs; ++i) {
        ES_BandStore_Release(m->store);
    }
    SYS_OutputFree(m->pool, m);
    return nullptr;
}

} // namespace

const ES_StageInfo* ES_EdgeSink2_GetEncoderInfo(uint32_t type) {
    if (type < 0x2000) {
        return ES_GetEncoderInfo(type);
    }
    if (type < 0x2100) {
        // The unsigned subtraction accepts 0x2000 to 0x2002 only; 0x2003 gives 3 and so no row.
        return type - 0x2000 < 3 ? &kEncoder2Info[type - 0x2000] : nullptr;
    }
    return nullptr;
}

const ES_StageInfo* ES_EdgeSink2_GetFilterInfo(uint32_t id) {
    return id >= 0x3000 ? SIF_GetFilterInfo(id) : ES_GetFilterInfo(id);
}

// Starts from the encoder's row and merges the filters into it. On a 0 return the record may be
// partly filled and must not be used.
int ES_EdgeSink2_MergeRequirements(ES_StageInfo* r, const uint32_t* filterTypes,
                                   uint32_t encoderType) {
    const ES_StageInfo* e = ES_EdgeSink2_GetEncoderInfo(encoderType);
    if (e == nullptr) {
        return 0;
    }
    *r = *e;
    r->input = 0;
    r->output = 0;
    // Looks up every slot, including those after the last filter, so id 0 needs a row in
    // ES_GetFilterInfo too. BuildFilterChain differs: it stops at the first 0.
    for (int i = 0; i < ES_MAX_FILTERS; ++i) {
        const ES_StageInfo* f = ES_EdgeSink2_GetFilterInfo(filterTypes[i]);
        if (f == nullptr) {
            return 0;
        }
        ES_MergeRequirements(r, f, true);
    }
    return 1;
}

// Only sink types below 0x6100 add needs of their own here; for the others the record stays as
// merged.
void ES_EdgeSink2_AddSinkRequirements(const ES_EdgeSinkSettings* settings, ES_StageInfo* r) {
    if (settings->sinkType < ES_SINK2_OVRA2) {
        ES_AddFormatterRequirements(settings, r);
    }
}

int ES_EdgeSink2_ComputeRequirements(const ES_EdgeSinkSettings* sink,
                                     const ES_EdgeSinkSettings* formatter, ES_StageInfo* r) {
    if (!ES_EdgeSink2_MergeRequirements(r, sink->filterTypes, sink->encoderType)) {
        return 0;
    }
    // The formatter's encoder uses the same buffers at other times.
    if (const ES_StageInfo* f = ES_GetEncoderInfo(formatter->encoderType)) {
        ES_MergeRequirements(r, f, false);
    }
    // The replay decoder holds its lines while the sink holds its own.
    if (const ES_StageInfo* d = ES_GetDecoderInfo(formatter->encoderType)) {
        ES_MergeRequirements(r, d, true);
    }
    ES_EdgeSink2_AddSinkRequirements(sink, r);
    // Added after all merges, so that the distributor's spare lines come on top of what the stages
    // need.
    r->lines += 2;
    return 1;
}

// A null result leaves the store reference with the caller, which Create relies on when it calls
// Fail with 1. Types outside the handled values, such as 0x6102, give null without a log line
// here.
ES_EdgeSink* ES_EdgeSink2_CreateSink(const ES_EdgeSinkSettings* settings,
                                     const ES_EdgeSink2Args* a) {
    const uint32_t type = settings->sinkType;
    if (type < ES_SINK2_OVRA2) {
        ES_WriteFn writer = a->output != nullptr ? a->output->GetWriter(a->output) : nullptr;
        return ES_CreateEdgeSink(settings, a->store, 1, writer, a->xResolution, a->yResolution,
                                 a->pool);
    }
    if (type == ES_SINK2_PRINTER) {
        ES_EdgeSink* sink = SIF_CreateEdgeSink2(settings, a);
        if (sink == nullptr) {
            ES_LogUnavailable(a->pool, "printer sink", type);
        }
        return sink;
    }
    if (type == ES_SINK2_OVRA2) {
        return ES_EdgeSink2OVRA_Create(settings, a);
    }
    if (type == ES_SINK2_LRLE2) {
        return ES_EdgeSink2LRLE_Create(settings, a);
    }
    return nullptr;
}

ES_Stage* ES_EdgeSink2_CreateEncoder(uint32_t type, int32_t layout, int32_t flag, int32_t firstBits,
                                     uint32_t firstDepth, const ES_PixelFormat* firstFormat,
                                     const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits,
                                     uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                                     const ES_OVRA2PredictorConfig* secondConfig,
                                     ES_BandStore* store, ENG_StreamSet* streams, int32_t reserved,
                                     const uint8_t* tagToLevel, const uint8_t* levelToTag,
                                     SYS_OutputMemory* pool) {
    using CreateFn = decltype(&ES_OVRA2Encoder_Create);
    // One pointer type serves all three because the encoders share a signature, so a change to one
    // parameter list must be made in each of them. A non-null pointer also proves that the row
    // index below is 0 to 2.
    const CreateFn create = type == 0x2000   ? ES_Null2Encoder_Create
                            : type == 0x2001 ? ES_OVRA2Encoder_Create
                            : type == 0x2002 ? ES_LRLE2Encoder_Create
                                             : nullptr;
    if (create != nullptr) {
        return create(layout, &kEncoder2Info[type - 0x2000], flag, firstBits, firstDepth,
                      firstFormat, firstConfig, secondBits, secondDepth, secondFormat, secondConfig,
                      store, streams, reserved, tagToLevel, levelToTag, pool);
    }
    if (type >= 0x2100) {
        return SIF_CreateEncoder2(type, pool);
    }
    return nullptr;
}

// A null encoder is accepted, so SetChainSlots can pass on whatever its walk ends with. Types
// other than these three keep the slots they have.
void ES_EdgeSink2_SetEncoderSlots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings) {
    if (encoder == nullptr || settings == nullptr) {
        return;
    }
    switch (settings->encoderType) {
    case 0x2000:
        ES_Null2Encoder_SetSlots(encoder);
        break;
    case 0x2001:
        ES_OVRA2Encoder_SetSlots(encoder);
        break;
    case 0x2002:
        ES_LRLE2Encoder_SetSlots(encoder);
        break;
    default:
        break;
    }
}

ES_Stage* ES_EdgeSink2_BuildFilterChain(ES_Stage* encoder, const uint32_t* filterTypes,
                                        const int32_t* filterParams, void* const* filterData,
                                        int32_t firstBits, const ES_PixelFormat* firstFormat,
                                        int32_t secondBits, const ES_PixelFormat* secondFormat,
                                        ES_BandStore* store, SYS_OutputMemory* pool) {
    if (encoder == nullptr) {
        return nullptr;
    }
    int count = 0;
    while (count < ES_MAX_FILTERS && filterTypes[count] != 0) {
        ++count;
    }
    ES_Stage* stage = encoder;
    // Runs backwards because each filter is created with the stage that follows it. With types
    // {0x3001, 0x3002, 0}, count is 2: 0x3002 is put before the encoder, then 0x3001 before that,
    // and 0x3001 is returned as the head. With no filters the encoder itself is the head.
    for (int i = count - 1; i >= 0; --i) {
        if (filterTypes[i] < 0x3000) {
            return nullptr;
        }
        stage = SIF_CreateFilter(filterTypes[i], filterParams[i],
                                 filterData != nullptr ? filterData[i] : nullptr, firstBits,
                                 firstFormat, secondBits, secondFormat, stage, store, pool);
        if (stage == nullptr) {
            return nullptr;
        }
    }
    return stage;
}

void ES_EdgeSink2_SetChainSlots(ES_Stage* head, const ES_EdgeSinkSettings* settings) {
    ES_Stage* stage = head;
    // Follows the chain in the order BuildFilterChain gave it, so the settings must list the same
    // filters as the chain; otherwise a stage would be cast to the wrong type. After the last
    // filter, `stage` is the encoder.
    for (int i = 0; i < ES_MAX_FILTERS && settings->filterTypes[i] != 0 && stage != nullptr; ++i) {
        if (settings->filterTypes[i] >= 0x3000) {
            SIF_SetFilterSlots(stage, settings, settings->filterTypes[i]);
        }
        stage = reinterpret_cast<ES_FilterStage*>(stage)->next;
    }
    ES_EdgeSink2_SetEncoderSlots(stage, settings);
}

ES_EdgeSink2Mgr* ES_EdgeSink2Mgr_Create(
    int32_t maxWidth, int32_t maxHeight, int32_t bytesPerPixel, int32_t xResolution,
    int32_t yResolution, const ES_EdgeSinkSettings* sinkSettings,
    const ES_EdgeSinkSettings* formatterSettings, const ES_OVRA2PredictorConfig* configs,
    ENG_StreamSet* writerA, ENG_StreamSet* readerA, ENG_StreamSet* writerB, ENG_StreamSet* readerB,
    int32_t reserved, ENG_OutputObject* output, SYS_OutputMemory* pool, void* engineContext) {
    if (sinkSettings == nullptr || formatterSettings == nullptr) {
        return nullptr;
    }
    auto* m = ES_AllocRecord<ES_EdgeSink2Mgr>(pool);
    if (m == nullptr) {
        ES_FATAL(pool, kModule);
        return nullptr;
    }
    ES_WriteFn writer = output != nullptr ? output->GetWriter(output) : nullptr;
    m->maxWidth = maxWidth;
    m->maxHeight = maxHeight;
    m->bytesPerPixel = bytesPerPixel;
    m->xResolution = xResolution;
    m->yResolution = yResolution;
    m->pool = pool;
    // The stages are built from these copies, so the caller's blocks need not outlive this call.
    m->sinkSettings = *sinkSettings;
    m->formatterSettings = *formatterSettings;

    ES_StageInfo r{};
    if (!ES_EdgeSink2_ComputeRequirements(&m->sinkSettings, &m->formatterSettings, &r)) {
        ES_LogMessage(pool, "EdgeSink : Filter settings Error\n");
        return Fail(m, 0, __LINE__);
    }
    m->store = ES_BandStore_Create(pool, maxWidth, maxHeight, bytesPerPixel, &r);
    if (m->store == nullptr) {
        return Fail(m, 0, __LINE__);
    }
    // The store's first reference belongs to the sink's encoder.
    const ES_EdgeSink2Args args = {m->store,
                                   xResolution,
                                   yResolution,
                                   configs,
                                   writerA,
                                   readerA,
                                   writerB,
                                   readerB,
                                   reserved,
                                   output,
                                   SIF_GetTagToLevelTable(),
                                   SIF_GetLevelToTagTable(),
                                   pool,
                                   engineContext};
    // `args` ends with this function, so a sink must copy out the values it keeps rather than hold
    // the pointer.
    m->sink = ES_EdgeSink2_CreateSink(&m->sinkSettings, &args);
    if (m->sink == nullptr) {
        return Fail(m, 1, __LINE__);
    }
    ES_BandStore_AddRef(m->store); // for the formatter's encoder
    m->formatter = ES_CreateEdgeSink(&m->formatterSettings, m->store, 0, writer, xResolution,
                                     yResolution, pool);
    if (m->formatter == nullptr) {
        return Fail(m, 1, __LINE__);
    }
    // Computed in 64 bits because the product can exceed the int32_t that ES_CreateStream takes.
    // With a factor of 2, a width of 5000 and 4 bytes per pixel it is 40000. A result of 0 or
    // less, or above 0x7FFFFFFF, leaves the reader null and creation fails.
    const int64_t capacity = int64_t(ES_GetEncoderOutputFactor(m->formatterSettings.encoderType)) *
                             maxWidth * bytesPerPixel;
    m->reader =
        capacity > 0 && capacity <= 0x7FFFFFFF
            ? ES_CreateStream(ES_STREAM_FILE_READER, int32_t(capacity), bytesPerPixel, writer, pool)
            : nullptr;
    if (m->reader == nullptr) {
        // No untaken reference at this point: the sink and the formatter already hold theirs.
        return Fail(m, 0, __LINE__);
    }
    ES_BandStore_AddRef(m->store); // for the decoder
    const ES_FormatSet& first = m->formatterSettings.first;
    const ES_FormatSet& second = m->formatterSettings.second;
    // Set up from the formatter's two format sets, not the sink's, because it reads back the pages
    // that the formatter wrote.
    m->decoder = ES_OVRADecoder_Create(first.bitsPerComponent, first.depth, &first.format,
                                       second.bitsPerComponent, second.depth, &second.format,
                                       m->store, m->reader, nullptr, pool);
    if (m->decoder == nullptr) {
        return Fail(m, 1, __LINE__);
    }
    ES_OVRADecoder_SetSlots(m->decoder, &m->formatterSettings);
    // Comes last because it takes all the other parts. It gets no store reference of its own, so a
    // failure here leaves none to drop.
    m->distributor = ES_Distributor_Create(&m->sinkSettings, m->sink, &m->formatterSettings,
                                           m->formatter, m->reader, m->decoder, m->store, pool);
    if (m->distributor == nullptr) {
        return Fail(m, 0, __LINE__);
    }
    return m;
}

int ES_EdgeSink2Mgr_Destroy(ES_EdgeSink2Mgr* m) {
    if (m == nullptr) {
        return 0;
    }
    DestroyParts(m);
    SYS_OutputFree(m->pool, m);
    return 0;
}

// The four job and page calls return the distributor's result unchanged. Unlike Destroy they do
// not accept a null manager.
int ES_EdgeSink2Mgr_StartJob(ES_EdgeSink2Mgr* m, void* jobInfo, int32_t word) {
    return ES_Distributor_StartJob(m->distributor, jobInfo, word);
}

int ES_EdgeSink2Mgr_EndJob(ES_EdgeSink2Mgr* m, int32_t word) {
    return ES_Distributor_EndJob(m->distributor, word);
}

int ES_EdgeSink2Mgr_StartPage(ES_EdgeSink2Mgr* m, int32_t selector, const ES_PageRecord* record) {
    return ES_Distributor_StartPage(m->distributor, selector, record);
}

int ES_EdgeSink2Mgr_EndPage(ES_EdgeSink2Mgr* m, int32_t word) {
    return ES_Distributor_EndPage(m->distributor, word);
}

// The distributor still belongs to the manager; the pointer is valid until
// ES_EdgeSink2Mgr_Destroy.
ES_Distributor* ES_EdgeSink2Mgr_GetDistributor(ES_EdgeSink2Mgr* m) {
    return m->distributor;
}
