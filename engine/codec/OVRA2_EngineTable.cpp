// The OVRA2 engine table of this build. The re-encoding engine is not built
// yet, so there is none: the page-size compressor then sends a page over the
// limit as it was encoded (complete and lossless) and logs that it did.
#include "OVRA2_EngineTable.h"

const OVRA2_EngineTable* OVRA2_GetEngineTable() {
    return nullptr;
}
