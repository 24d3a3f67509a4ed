// The engine context: creation, job-level operations and the parameter
// blocks (see ENG_Context.h).
#include "ENG_Context.h"

#include <cstring>
#include <new>
#include <string>

#include "ENG_Settings.h"
#include "IMG_Imager.h"
#include "win32/loader.h"

namespace {

constexpr uint32_t kDefaultDisplayListSize = 0x1800000;
constexpr uint32_t kDefaultOutputSize = 0x800000;
constexpr uint32_t kDefaultRasterSize = 0x800000;

// A fixed-size text field as a zero-terminated string.
std::string Field(const char* field, size_t size) {
    // strnlen stops at the field's size, so a field filled to its last byte without a terminator
    // is read whole and not beyond.
    return std::string(field, strnlen(field, size));
}

// Reads six words: word 0 is the bits per component, word 1 the depth, words 2 to 5 the format.
void FormatSet(const uint32_t* words, ES_FormatSet* set) {
    set->bitsPerComponent = int32_t(words[0]);
    set->depth = words[1];
    set->format = {int32_t(words[2]), int32_t(words[3]), int32_t(words[4]), int32_t(words[5])};
}

// Builds the nine render-set words from two sources. Index 4 takes formatSet[2], index 7 takes
// formatSet[5] and index 8 takes formatSet[1]. The format set's word 0, the bits per component,
// has no place here; ENG_CreateContext keeps it in the context instead.
void RenderSet(const uint32_t* first4, const uint32_t* formatSet, uint32_t* set) {
    for (int i = 0; i < 4; ++i) {
        set[i] = first4[i];            // words 1..4
        set[4 + i] = formatSet[2 + i]; // words 5..8: the format set's words 3..6
    }
    set[8] = formatSet[1]; // word 9: the format set's word 2
}

// The render set the page uses, by the colour-set selector.
const uint32_t* ChosenRenderSet(const ENG_Context* c) {
    // Selector 0 leaves the choice to colorSetInUse, which ENG_ReadEdgeSinkParameter resets to 0,
    // so set B applies until that word is changed. Selector 1 fixes set A, and any other value
    // fixes set B.
    if (c->colorSetSelector == 0) {
        return c->colorSetInUse ? c->renderSetA : c->renderSetB;
    }
    return c->colorSetSelector == 1 ? c->renderSetA : c->renderSetB;
}

// Job header and trailer both leave through here. The output object's Control gives 0 only when
// the writer took the whole length; a block of length 0 succeeds without reaching the writer.
int WriteThroughOutput(ENG_Context* c, const void* data, uint32_t length) {
    ENG_OutputObject* output = c->channel.output;
    if (output == nullptr) {
        return -1;
    }
    ENG_WriteBlock block{data, length};
    return output->Control(output, ENG_CONTROL_WRITE, &block);
}

// The payload of a blob whose lengths agree (total = payload + 8 or more);
// null otherwise.
const uint8_t* Payload(const JOBTEXTBLOB* blob, uint32_t* length) {
    // The test for less than 8 comes first so that the subtraction cannot go below zero. With a
    // total of 20, a payload length of 12 passes and 13 is refused. Comparing by subtraction also
    // avoids an overflow that payloadLength + 8 could have.
    if (blob == nullptr || blob->totalLength < 8 || blob->payloadLength > blob->totalLength - 8) {
        return nullptr;
    }
    *length = blob->payloadLength;
    return blob->payload;
}

} // namespace

// Each size is tested on its own, so a caller may set one and leave the others: a block with only
// outputSize at 0 comes back with 0x800000 there and its other two sizes untouched.
int ENG_SetDefaultMemorySizes(KR_EngineParameter* p) {
    if (p->displayListSize == 0) {
        p->displayListSize = kDefaultDisplayListSize;
    }
    if (p->outputSize == 0) {
        p->outputSize = kDefaultOutputSize;
    }
    if (p->rasterSize == 0) {
        p->rasterSize = kDefaultRasterSize;
    }
    return 0;
}

// Splits the block between the band output's settings and the context. It must run before
// ENG_MapColorParameter, which picks its output mode from the render sets and the selector stored
// here.
int ENG_ReadEdgeSinkParameter(const KR_EdgeSinkParameter* block, ES_EdgeSinkSettings* settings,
                              ENG_Context* context, ES_EdgeSinkSettings* formatterSettings) {
    *settings = ES_EdgeSinkSettings{};
    settings->sinkType = block->edgeSinkType;
    settings->secondValue = block->secondValue;
    for (int i = 0; i < ES_MAX_FILTERS; ++i) {
        settings->filterTypes[i] = block->filterIds[i];
        settings->filterParams[i] = int32_t(block->filterParameters[i]);
    }
    settings->encoderType = block->encoderType;
    settings->layout = block->layout;
    FormatSet(block->formatSet1, &settings->first);
    FormatSet(block->formatSet2, &settings->second);
    // The band output gets the context's address while its resources record is still empty;
    // ENG_CreateContext binds the two entry points into that same record later.
    settings->host = context;
    settings->resourceIndex = int32_t(block->resourceIndex);
    ENG_DefaultFormatterSettings(formatterSettings);

    context->colorSetSelector = block->colorSetSelector;
    context->colorSetInUse = 0;
    context->pageColorCode = 0;
    // Set A is completed from format set 1 and set B from format set 2, the same pairing as
    // bitsPerComponent1 and bitsPerComponent2.
    RenderSet(block->renderSetA, block->formatSet1, context->renderSetA);
    RenderSet(block->renderSetB, block->formatSet2, context->renderSetB);
    context->layout = block->layout;
    context->deviceType = block->edgeSinkType;
    return 0;
}

// Needs the context's render sets, selector and bitsPerComponent1 filled in beforehand. The
// caller's block is only read; the changes go into the copy.
int ENG_MapColorParameter(const KR_ColorParameter* block, KR_ColorParameter* copy,
                          ENG_Context* context) {
    std::memcpy(copy, block, sizeof(KR_ColorParameter));
    copy->globalFlags = 0;
    const uint32_t* set = ChosenRenderSet(context);
    copy->mappingWord = 1;
    uint16_t mode;
    switch (set[0]) {
    case 0:
        mode = CM_OUTPUT_BLACK;
        break;
    case 2:
        mode = CM_OUTPUT_RGB1;
        break;
    case 3:
    case 4:
        mode = CM_OUTPUT_CMYK;
        break;
    default:
        // An unmapped code leaves after the flags and the mapping word of the copy are set, and
        // pageColorCode keeps its earlier value. ENG_CreateContext and ENG_SetColorParameter go on
        // with the copy as it then is.
        return -1;
    }
    // Code 0 gives black for one bit per component and gray for any other depth: code 0 with 1 bit
    // stays CM_OUTPUT_BLACK, code 0 with 8 bits becomes CM_OUTPUT_GRAY.
    if (context->bitsPerComponent1 != 1 && mode == CM_OUTPUT_BLACK) {
        mode = CM_OUTPUT_GRAY;
    }
    copy->outputMode = mode;
    for (uint32_t& word : copy->classWords) {
        word &= ~CM_CLASS_GRAY_LUMINANCE;
    }
    // 1 stands for the single-component modes, black and gray, and 2 for RGB and CMYK.
    context->pageColorCode = mode == CM_OUTPUT_BLACK || mode == CM_OUTPUT_GRAY ? 1 : 2;
    return 0;
}

// --- Creation ---------------------------------------------------------------------------------

namespace {

// Releases what a context holds, in the reverse order of creation.
void Release(ENG_Context* c) {
    // Members are tested before they are released and cleared afterwards, so the same steps serve
    // a half-built context and a complete one.
    if (c->resourceLibrary != nullptr) {
        FreeLibrary(c->resourceLibrary);
        c->resourceLibrary = nullptr;
    }
    c->resources.getBuffer = nullptr;
    c->resources.getNumber = nullptr;
    if (c->colorParameter != nullptr) {
        CM_ColorParameter_Destroy(c->colorParameter);
        c->colorParameter = nullptr;
    }
    // The manager was given the stream sets and the output object, so it goes before
    // ENG_DestroyOutputObjects takes those down.
    if (c->edgeSinkManager != nullptr) {
        ES_EdgeSink2Mgr_Destroy(c->edgeSinkManager);
        c->edgeSinkManager = nullptr;
    }
    // The output object holds the writer function, which may live in the spool library. It is
    // therefore destroyed before the channel close unloads that library.
    ENG_DestroyOutputObjects(&c->channel);
    ENG_Channel_Close(&c->channel);
    if (c->trailer != nullptr) {
        SYS_OutputFree(c->outputMemory, c->trailer);
        c->trailer = nullptr;
        c->trailerLength = 0;
    }
}

} // namespace

// Builds the context in steps that depend on each other: edge-sink settings, channel, output
// objects, band output, colour object, resource library. On failure the output memory itself stays
// with the caller; once a context is returned, ENG_DestroyContext destroys that memory too.
ENG_Context* ENG_CreateContext(SYS_OutputMemory* outputMemory,
                               const KR_EngineParameter* engineParameter,
                               const KR_OutputDescriptor* outputDescriptor,
                               const KR_EdgeSinkParameter* edgeSinkParameter,
                               const KR_ColorParameter* colorParameter, const KR_DebugFileName*,
                               const KR_ResourceLibraryName* resourceLibraryName) {
    if (outputMemory == nullptr || engineParameter == nullptr || outputDescriptor == nullptr ||
        edgeSinkParameter == nullptr || colorParameter == nullptr ||
        resourceLibraryName == nullptr) {
        return nullptr;
    }
    void* memory = SYS_OutputAlloc(outputMemory, sizeof(ENG_Context));
    if (memory == nullptr) {
        return nullptr;
    }
    // Value initialisation sets the pointers to null, which Release relies on to tell what was
    // acquired.
    auto* c = new (memory) ENG_Context{};
    c->outputMemory = outputMemory;
    // For use only once the channel is open, because Release closes the channel.
    auto fail = [&]() -> ENG_Context* {
        Release(c);
        SYS_OutputFree(outputMemory, c);
        return nullptr;
    };

    const KR_EdgeSinkParameter block = *edgeSinkParameter;
    ES_EdgeSinkSettings settings{}, formatterSettings{};
    ENG_ReadEdgeSinkParameter(&block, &settings, c, &formatterSettings);
    // Stored before the colour block is mapped, since ENG_MapColorParameter decides between black
    // and gray by bitsPerComponent1.
    c->bitsPerComponent1 = block.formatSet1[0];
    c->bitsPerComponent2 = block.formatSet2[0];

    // The channel: the spool-output library, a file, or neither (per page).
    if (ENG_Channel_Open(&c->channel, outputMemory, outputDescriptor, block.edgeSinkType) != 0) {
        // Nothing of a channel that did not open is left to close.
        SYS_OutputFree(outputMemory, c);
        // Release must not run here. After a file that could not be opened, fileFlag is 1 while
        // the descriptor still holds the caller's handle value, and the channel close would close
        // that.
        return nullptr;
    }
    // In per-page mode there is no output yet, so the handle starts at -1. For a file it is the
    // descriptor ENG_OpenOutput stored; for a spool library it is the caller's own handle.
    c->outputLocation.handle =
        c->channel.perPageFlag ? -1 : static_cast<int32_t>(c->channel.descriptor.handle);
    c->outputLocation.second = -1;

    // The address of the configuration's layout word goes on as the encoder parameters, whose
    // first word gives the stream count when the block's own layout is 0.
    const ES_OVRA2PredictorConfig* configs = ENG_EncoderParameters(block.encoderType);
    if (ENG_CreateOutputObjects(&c->channel, block.encoderType, block.layout,
                                configs != nullptr ? &configs->layout : nullptr) != 0) {
        return fail();
    }
    ENG_Channel& ch = c->channel;
    // The stream sets and the output object are lent to the manager; the channel keeps them, and
    // Release destroys them separately.
    c->edgeSinkManager = ES_EdgeSink2Mgr_Create(
        engineParameter->maxPageWidth, engineParameter->maxPageHeight, 4,
        engineParameter->outputResolutionX, engineParameter->outputResolutionY, &settings,
        &formatterSettings, configs, ch.streamSets[0], ch.streamSets[1], ch.streamSets[2],
        ch.streamSets[3], ch.streamSetSelector, ch.output, outputMemory, c);
    if (c->edgeSinkManager == nullptr) {
        return fail();
    }

    c->turnRule = engineParameter->turnRule;
    c->outputResolutionX = engineParameter->outputResolutionX;
    c->outputResolutionY = engineParameter->outputResolutionY;
    c->inputResolutionX = engineParameter->inputResolutionX;
    c->inputResolutionY = engineParameter->inputResolutionY;

    // The colour object starts from the mapped copy; a block whose colour
    // mode is not mapped is kept as the caller gave it.
    KR_ColorParameter copy;
    ENG_MapColorParameter(colorParameter, &copy, c);
    c->colorParameter = CM_ColorParameter_Create(&copy, outputMemory, c);
    c->pageCount = 0;

    // The resource library is required: an empty name, a failed load or a missing entry point each
    // end the creation.
    const std::string library = Field(resourceLibraryName->path, sizeof(resourceLibraryName->path));
    c->resourceLibrary = library.empty() ? nullptr : LoadLibraryA(library.c_str());
    if (c->resourceLibrary == nullptr) {
        return fail();
    }
    c->resources.getBuffer =
        reinterpret_cast<RES_GetBufferFn>(GetProcAddress(c->resourceLibrary, "RES_GetBuffer"));
    c->resources.getNumber =
        reinterpret_cast<RES_GetNumberFn>(GetProcAddress(c->resourceLibrary, "RES_GetNumber"));
    if (c->resources.getBuffer == nullptr || c->resources.getNumber == nullptr) {
        return fail();
    }
    c->maxPageWidth = engineParameter->maxPageWidth;
    c->maxPageHeight = engineParameter->maxPageHeight;
    c->deviceType = block.edgeSinkType;
    return c;
}

// The context lies inside the output memory, so the memory pointer is read out first and the
// memory is destroyed last. A null context counts as already destroyed.
int ENG_DestroyContext(ENG_Context* c) {
    if (c == nullptr) {
        return 0;
    }
    SYS_OutputMemory* memory = c->outputMemory;
    Release(c);
    SYS_OutputFree(memory, c);
    SYS_DestroyOutputMemory(memory);
    return 0;
}

ES_Distributor* ENG_GetEdgeSinkSet(ENG_Context* c) {
    return c != nullptr && c->edgeSinkManager != nullptr
               ? ES_EdgeSink2Mgr_GetDistributor(c->edgeSinkManager)
               : nullptr;
}

CM_ColorParameter* ENG_GetColorParameter(ENG_Context* c) {
    return c != nullptr ? c->colorParameter : nullptr;
}

// The job is only referenced; Release leaves it alone. It has to be set before ENG_StartJob, which
// passes it to the imager.
int ENG_SetImagerJob(ENG_Context* c, IMG_Job* job) {
    if (c == nullptr || job == nullptr) {
        return -1;
    }
    c->job = job;
    return 0;
}

// --- Job ----------------------------------------------------------------------------------------

int ENG_StartJob(ENG_Context* c, int16_t patternMode) {
    if (c == nullptr) {
        return -1;
    }
    // The band output starts first; when it fails, the imager job is not started.
    const int r = ES_EdgeSink2Mgr_StartJob(c->edgeSinkManager, &c->outputLocation, 0);
    if (r != 0) {
        return r;
    }
    return IMG_Imager_StartJob(c->job, patternMode);
}

int ENG_EndJob(ENG_Context* c) {
    if (c == nullptr) {
        return -1;
    }
    // A page still open is ended first, unprinted as an ended page is: the
    // job's end would otherwise leave it open, and the next job's first
    // page could not start.
    if (c->job != nullptr && c->job->processor != nullptr) {
        ENG_EndPage(c, 0);
    }
    // A band output that fails to end returns at once, leaving the imager job unended and the
    // trailer unwritten.
    const int r = ES_EdgeSink2Mgr_EndJob(c->edgeSinkManager, 0);
    if (r != 0) {
        return r;
    }
    const int imager = IMG_Imager_EndJob(c->job);
    // With a trailer kept, the result is that of its write. The copy stays until
    // ENG_SaveJobTrailer replaces it or Release frees it.
    if (c->trailerLength != 0) {
        return WriteThroughOutput(c, c->trailer, c->trailerLength);
    }
    return imager;
}

int ENG_SendJobHeader(ENG_Context* c, const JOBTEXTBLOB* blob) {
    uint32_t length = 0;
    const uint8_t* payload = Payload(blob, &length);
    if (c == nullptr || payload == nullptr) {
        return -1;
    }
    return WriteThroughOutput(c, payload, length);
}

int ENG_SaveJobTrailer(ENG_Context* c, const JOBTEXTBLOB* blob) {
    uint32_t length = 0;
    const uint8_t* payload = Payload(blob, &length);
    // A bad blob is refused before the earlier trailer is touched, so that one stays in force.
    if (c == nullptr || payload == nullptr) {
        return -1;
    }
    // The earlier copy goes back to output memory whatever happens.
    if (c->trailer != nullptr) {
        SYS_OutputFree(c->outputMemory, c->trailer);
        c->trailer = nullptr;
    }
    c->trailerLength = 0;
    auto* copy = static_cast<uint8_t*>(SYS_OutputAlloc(c->outputMemory, length));
    if (copy == nullptr) {
        return -1;
    }
    // A payload of length 0 leaves trailerLength at 0, and ENG_EndJob then writes no trailer.
    if (length != 0) {
        std::memcpy(copy, payload, length);
    }
    c->trailer = copy;
    c->trailerLength = length;
    return 0;
}

// Maps the block as at creation and updates the existing colour object, so c->colorParameter keeps
// its address; the imager is then handed the object again.
int ENG_SetColorParameter(ENG_Context* c, const KR_ColorParameter* block) {
    if (c == nullptr || block == nullptr) {
        return -1;
    }
    KR_ColorParameter copy;
    ENG_MapColorParameter(block, &copy, c);
    CM_ColorParameter_Update(c->colorParameter, &copy);
    return IMG_Imager_SetColorParameter(c->job, c->colorParameter);
}
