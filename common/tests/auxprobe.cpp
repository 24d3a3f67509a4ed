// Test double of the item-access library: it lacks dma_SetValue, and its
// dma_GetValue throws, as a faulty library might.
#include "win32/base.h"

#include <stdexcept>

VAST_EXPORT DWORD dma_GetValue(DWORD, void*, void*, WORD* type, DWORD*, DWORD*, WORD*) {
    if (type) {
        *type = 6; // a string type that must not become a pointer
    }
    throw std::runtime_error("item store corrupted");
}
