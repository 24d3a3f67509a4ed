// Stage registry of the application-side stages and the object-tag maps.
//
// The printer sink (0x6200) with its image filters (0x3001-0x3004), the
// attribute sinks (8, 9), the halftone filter and the Wendle encoder
// (0x1000) are built here.
#include "SIF_Registry.h"

#include "SIF_ES_EdgeSink2Cantor.h"
#include "SIF_ES_Filters.h"
#include "SIF_ES_Sinks.h"

#include <array>

namespace {

// Answers the factories' questions about the stage types handled here and forwards creation and
// slot setting to the stage's own functions. A type id selects the stage; for an id that is not
// handled, the create and info hooks return null and the slot hooks change nothing, so a caller
// can tell that the id belongs elsewhere. Creation comes first, and the slot hook then needs the
// same object with the id it was created under. The tag tables are compile-time constants and
// invert each other for images alone: tag 2 becomes 0xFF and returns as 2, while tags 0 and 1 both
// become 0 and return as 0.
constexpr std::array<uint8_t, 16> kTagToLevel = [] {
    std::array<uint8_t, 16> t{};
    t[SIF_TAG_IMAGE] = 0xFF;
    return t;
}();

// The match is exact: level 0xFE gives tag 0, not the image tag.
constexpr std::array<uint8_t, 256> kLevelToTag = [] {
    std::array<uint8_t, 256> t{};
    t[0xFF] = SIF_TAG_IMAGE;
    return t;
}();

// Indexed by type id minus 0x3001, so the rows must stay in the order of the filter ids.
constexpr ES_StageInfo kFilterInfo[4] = {{7, 1, 1, 0, 0, 0, 1, 1},
                                         {7, 1, 1, 0, 0, 0, 1, 1},
                                         {7, 1, 1, 0, 0, 0, 1, 1},
                                         {7, 1, 1, 0, 0, 0, 1, 1}};
constexpr ES_StageInfo kWendleInfo = {2, 0, 0, 0, 0, 0, 1, 1};
constexpr ES_StageInfo kWendle2Info = {2, 0, 0, 0, 0, 0, 1, 1};
constexpr ES_StageInfo kHalftoneInfo = {1, 2, 0, 1, 0, 0, 1, 1};

constexpr uint32_t kPrinterSink = 0x6200;
constexpr uint32_t kWendle = 0x1000;
// The same id as kWendle. What tells the two stages apart is the hook that is called, so an id
// must not be carried from the encoder hooks to the halftone hooks.
constexpr uint32_t kHalftone = 0x1000;

} // namespace

const uint8_t* SIF_GetTagToLevelTable() {
    return kTagToLevel.data();
}

int32_t SIF_TagToLevel(uint32_t value) {
    // Bits above the low byte are dropped: 0x102 is read as tag 2 and gives 255, while 0x10 lies
    // past the 16 entries and gives -1. The level 0xFF comes back as 255, so it cannot be confused
    // with -1.
    const uint32_t v = value & 0xFF;
    return v < kTagToLevel.size() ? kTagToLevel[v] : -1;
}

const uint8_t* SIF_GetLevelToTagTable() {
    return kLevelToTag.data();
}

int32_t SIF_LevelToTag(uint32_t value) {
    // The mask keeps the index within the 256 entries: 0x1FF is read as 0xFF and gives tag 2.
    const uint32_t v = value & 0xFF;
    return v < kLevelToTag.size() ? kLevelToTag[v] : -1;
}

// Null settings answer 0, which lets SIF_CreateSink use this as its null check too.
int SIF_IsSinkType(const ES_EdgeSinkSettings* settings, int32_t) {
    return settings != nullptr && (settings->sinkType == 8 || settings->sinkType == 9) ? 1 : 0;
}

ES_EdgeSink* SIF_CreateSink(const ES_EdgeSinkSettings* settings, ES_BandStore* store,
                            int32_t toPrinter, ES_WriteFn writer, int32_t host1, int32_t host2,
                            SYS_OutputMemory* pool) {
    if (!SIF_IsSinkType(settings, 0)) {
        return nullptr;
    }
    return SIF_ES_EdgeSinkCantor_Create(settings, store, toPrinter, writer, host1, host2, pool);
}

// The result tells the caller whether the id was handled here: 1 after the slots are set, 0 for a
// null sink or another id.
int SIF_SetSinkSlots(ES_EdgeSink* sink, uint32_t type) {
    if (sink == nullptr || (type != 8 && type != 9)) {
        return 0;
    }
    SIF_ES_EdgeSinkCantor_SetSlots(sink, type);
    return 1;
}

ES_Stage* SIF_CreateEncoder(uint32_t type, int32_t layout, int32_t firstBits, uint32_t firstDepth,
                            const ES_PixelFormat* firstFormat, int32_t secondBits,
                            uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                            ES_BandStore* store, ES_Stream* stream, int32_t,
                            SYS_OutputMemory* pool) {
    if (type != kWendle) {
        return nullptr;
    }
    // The layout value is the encoder's mode; the EdgeSink side names no second stream.
    return SIF_ES_WendleEncoder_Create(0, layout, firstBits, firstDepth, firstFormat, secondBits,
                                       secondDepth, secondFormat, store, stream, nullptr, pool);
}

const ES_StageInfo* SIF_GetEncoderInfo(uint32_t type) {
    return type == kWendle ? &kWendleInfo : nullptr;
}

void SIF_SetEncoderSlots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings) {
    // The id comes from the settings block here, whereas the halftone and filter slot hooks take
    // it as an argument and ignore their settings.
    if (encoder != nullptr && settings != nullptr && settings->encoderType == kWendle) {
        SIF_ES_WendleEncoder_SetSlots(encoder);
    }
}

int32_t SIF_GetEncoderFactor(uint32_t) {
    return 1;
}

ES_Stage* SIF_CreateHalftone(uint32_t type, int32_t parameter, void* data, int32_t firstBits,
                             uint32_t, const ES_PixelFormat* firstFormat, int32_t secondBits,
                             uint32_t, const ES_PixelFormat* secondFormat, ES_Stage* next,
                             ES_BandStore* store, SYS_OutputMemory* pool) {
    if (type != kHalftone) {
        return nullptr;
    }
    // The argument block is a local that ends with this call, so the filter must copy what it
    // keeps. The two depth arguments are not passed on.
    const SIF_FilterArgs args = {parameter,  int32_t(reinterpret_cast<intptr_t>(data)),
                                 firstBits,  firstFormat,
                                 secondBits, secondFormat,
                                 next,       store,
                                 pool};
    return SIF_ES_FilterHalftone_Create(args);
}

const ES_StageInfo* SIF_GetHalftoneInfo(uint32_t type) {
    return type == kHalftone ? &kHalftoneInfo : nullptr;
}

void SIF_SetHalftoneSlots(ES_Stage* filter, const ES_EdgeSinkSettings*, uint32_t type) {
    if (filter != nullptr && type == kHalftone) {
        SIF_ES_FilterHalftone_SetSlots(filter);
    }
}

int SIF_IsEdgeSink2Type(const ES_EdgeSinkSettings* settings, int32_t) {
    return settings != nullptr && settings->sinkType == kPrinterSink ? 1 : 0;
}

ES_EdgeSink* SIF_CreateEdgeSink2(const ES_EdgeSinkSettings* settings,
                                 const ES_EdgeSink2Args* args) {
    // Covers null settings as well as a foreign sink type; args is handed on unchecked.
    if (!SIF_IsEdgeSink2Type(settings, 0)) {
        return nullptr;
    }
    return SIF_ES_EdgeSink2Cantor_Create(settings, args);
}

int SIF_SetEdgeSinkSlots(ES_EdgeSink* sink, uint32_t type) {
    if (sink == nullptr || type != kPrinterSink) {
        return 0;
    }
    // The cast rests on the type id alone. The sink must be one that SIF_CreateEdgeSink2 made,
    // since nothing here examines the object itself.
    SIF_ES_EdgeSink2Cantor_SetSlots(reinterpret_cast<SIF_ES_EdgeSink2Cantor*>(sink));
    return 1;
}

ES_Stage* SIF_CreateFilter(uint32_t type, int32_t parameter, void* inputFormat, int32_t firstBits,
                           const ES_PixelFormat* firstFormat, int32_t secondBits,
                           const ES_PixelFormat* secondFormat, ES_Stage* next, ES_BandStore* store,
                           SYS_OutputMemory* pool) {
    // The chain builder hands each stage its input format as the data word.
    const SIF_FilterArgs args = {parameter,  int32_t(reinterpret_cast<intptr_t>(inputFormat)),
                                 firstBits,  firstFormat,
                                 secondBits, secondFormat,
                                 next,       store,
                                 pool};
    // The id picks the constructor, and all four receive the same argument block. A new filter
    // also needs a case in SIF_SetFilterSlots and a row in kFilterInfo.
    switch (type) {
    case SIF_FILTER_TRAPPING:
        return SIF_ES_FilterTrapping_Create(args);
    case SIF_FILTER_EDGE_ENHANCE:
        return SIF_ES_FilterEdgeEnhance_Create(args);
    case SIF_FILTER_TONE_GAIN:
        return SIF_ES_FilterTRC_Create(args);
    case SIF_FILTER_DIGITAL:
        return SIF_ES_FilterDigitalFilter_Create(args);
    default:
        return nullptr;
    }
}

const ES_StageInfo* SIF_GetFilterInfo(uint32_t type) {
    // Both bounds are tested before the subtraction, because a smaller unsigned id would wrap to a
    // huge index. For example, 0x3003 gives row 2.
    return type >= 0x3001 && type <= 0x3004 ? &kFilterInfo[type - 0x3001] : nullptr;
}

void SIF_SetFilterSlots(ES_Stage* filter, const ES_EdgeSinkSettings*, uint32_t type) {
    if (filter == nullptr) {
        return;
    }
    // The id must be the one the filter was created with; a different one would apply another
    // filter's slots to it.
    switch (type) {
    case SIF_FILTER_TRAPPING:
        SIF_ES_FilterTrapping_SetSlots(filter);
        break;
    case SIF_FILTER_EDGE_ENHANCE:
        SIF_ES_FilterEdgeEnhance_SetSlots(filter);
        break;
    case SIF_FILTER_TONE_GAIN:
        SIF_ES_FilterTRC_SetSlots(filter);
        break;
    case SIF_FILTER_DIGITAL:
        SIF_ES_FilterDigitalFilter_SetSlots(filter);
        break;
    default:
        break;
    }
}

ES_Stage* SIF_CreateEncoder2(uint32_t, SYS_OutputMemory*) {
    return nullptr;
}

// Describes 0x1000 although SIF_CreateEncoder2 returns null for it, so a non-null answer here does
// not mean that an encoder can be created.
const ES_StageInfo* SIF_GetEncoder2Info(uint32_t type) {
    return type == kWendle ? &kWendle2Info : nullptr;
}

void SIF_SetEncoder2Slots(ES_Stage* encoder, const ES_EdgeSinkSettings* settings) {
    // The shared hook ignores a null encoder, so the result of SIF_CreateEncoder2 can be passed
    // straight in.
    SIF_SetEncoderSlots(encoder, settings);
}

int32_t SIF_GetEncoderOutputFactor(uint32_t) {
    return 1;
}
