// Allocating, copying and clearing devmodes.
#include "common/items/devmode.h"

#include "win32.h"

#include <cstring>

// The block is fixed, so the returned handle is the address itself. The caller frees it with
// GlobalFree.
void* dm_Alloc(WORD kind) {
    return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, dm_GetSize(kind));
}

DWORD dm_GetSize(WORD kind) {
    // Any kind other than DMKIND_DEVMODE counts as extended, here and in the copy and clear calls.
    return kind == DMKIND_DEVMODE ? DRVDEVMODE_SIZE : DRVDEVMODEEX_SIZE;
}

DWORD dm_GetPrivateSize(void) {
    return dm_GetSize(DMKIND_DEVMODE) - DEVMODE_PUBLIC_SIZE;
}

void dm_Copy(void* destination, const void* source, WORD kind) {
    if (destination && source) {
        std::memmove(destination, source, dm_GetSize(kind));
    }
}

int dm_Clear(void* devmode, WORD kind) {
    if (devmode) {
        std::memset(devmode, 0, dm_GetSize(kind));
    }
    return 0;
}

// Both buffers must be extended devmodes; the first DRVDEVMODE_SIZE bytes of the destination stay
// unchanged.
void dm_CopyExtension(void* destination, const void* source) {
    if (destination && source) {
        std::memmove(static_cast<BYTE*>(destination) + DRVDEVMODE_SIZE,
                     static_cast<const BYTE*>(source) + DRVDEVMODE_SIZE, DEVMODE_EXTENSION_SIZE);
    }
}
