// The OVRA2 engine table of this build: the re-encoding engine of the line
// codec, as the printer sink's page-size compressor calls it.
#include "OVRA2_EngineTable.h"

#include "OVRA2_Engine.h"

namespace {

constexpr OVRA2_EngineTable kEngine = {
    OVRA2_GetMemorySize,     OVRA2_Create,   OVRA2_SetDecodeLines, OVRA2_SetRatio,
    OVRA2_SetProtectedWidth, OVRA2_Compress, OVRA2_GetLevel,       OVRA2_SetLevel,
    OVRA2_NextPass,          OVRA2_Destroy,
};

} // namespace

const OVRA2_EngineTable* OVRA2_GetEngineTable() {
    return &kEngine;
}
