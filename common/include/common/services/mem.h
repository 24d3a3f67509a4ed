// Global-heap helpers.
#pragma once

#include "win32.h"

// GlobalFree when not null.
void mem_Free(void* block);
// A new zero-filled block of newSize bytes holding the first min(old, new)
// bytes of block, which is then freed; on failure null and block kept.
void* mem_Realloc(void* block, SIZE_T oldSize, SIZE_T newSize);
