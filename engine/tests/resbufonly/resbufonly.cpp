// A test-only resource-parameter library that exports RES_GetBuffer and
// nothing else: the engine must refuse it.
#include <cstdint>

#include "win32/base.h"

VAST_EXPORT void* RES_GetBuffer(int32_t, int32_t) {
    return nullptr;
}
