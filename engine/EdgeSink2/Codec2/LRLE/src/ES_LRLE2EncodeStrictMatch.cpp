// Strict-match stage and back-end choice of the LRLE2 encoder (see
// ES_LRLE2EncodeStrictMatch.h).
#include "ES_LRLE2EncodeStrictMatch.h"

#include "ES_LRLE2EncodeHuffman.h"

namespace {
constexpr const char* kModule = "EdgeSink2/Codec2/LRLE/src/ES_LRLE2EncodeStrictMatch";
// Printed as the line in the report; a fixed number that does not follow edits to this file.
constexpr int kLineLayouts = 702;
} // namespace

// The result is the OVRA2 stage type under another name, so the line encoder drives it through the
// same operations. It takes this module's path along with the configurations of both page kinds.
ES_LRLE2StrictMatch* ES_LRLE2EncodeStrictMatch_Create(const ES_PixelFormat* firstFormat,
                                                      const ES_OVRA2PredictorConfig* firstConfig,
                                                      const ES_PixelFormat* secondFormat,
                                                      const ES_OVRA2PredictorConfig* secondConfig,
                                                      const ES_StageInfo* info,
                                                      const uint8_t* levelToTag,
                                                      SYS_OutputMemory* pool) {
    return ES_StrictMatch_Create(nullptr, firstFormat, firstConfig, secondFormat, secondConfig,
                                 info, levelToTag, pool, kModule);
}

ES_LRLE2Coder* ES_LRLE2EncodeStrictMatch_CreateHuffman(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* tagToLevel, SYS_OutputMemory* pool) {
    // One coder serves both configurations: its layout is fixed at creation, while Begin picks the
    // configuration page by page, so the layouts must agree. The line encoder overwrites both with
    // its own layout when that is nonzero. This refusal is silent, unlike the one for an unknown
    // layout below.
    if (firstConfig == nullptr || secondConfig == nullptr ||
        firstConfig->layout != secondConfig->layout) {
        return nullptr;
    }
    using CreateFn = decltype(&ES_LRLE2EncodeHuffmanSymbolSeparation_Create);
    const CreateFn create = firstConfig->layout == 5 ? ES_LRLE2EncodeHuffmanSymbolSeparation_Create
                            : firstConfig->layout == 1 ? ES_LRLE2EncodeHuffmanPixelInterleave_Create
                            : firstConfig->layout == 4 ? ES_LRLE2EncodeHuffmanPlaneInterleave_Create
                                                       : nullptr;
    if (create == nullptr) {
        ES_LogMessage(pool, "Fatal Error at %s, %d\n", kModule, kLineLayouts);
        return nullptr;
    }
    // A null from here means a failed allocation and is not logged in this function; the line
    // encoder then destroys its strict-match stage and frees its record.
    return create(firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, tagToLevel, pool);
}
