/*
 * Frees and resizes GlobalAlloc blocks; resizing copies into a new zero-filled block and frees the
 * old one only once that allocation succeeded.
 */
#include "common/services/mem.h"

#include <cstring>

void mem_Free(void* block) {
    if (block) {
        GlobalFree(block);
    }
}

void* mem_Realloc(void* block, SIZE_T oldSize, SIZE_T newSize) {
    void* fresh = GlobalAlloc(GPTR, newSize);
    if (!fresh) {
        return nullptr;
    }
    if (block) {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        GlobalFree(block);
    }
    return fresh;
}
