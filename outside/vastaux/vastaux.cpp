// The item-access library: dma_GetValue and dma_SetValue over the item
// catalogue.
//
// Every access stays inside the item's field: strings are read and written
// only up to their field's end and are always left terminated inside it, so
// a pointer handed out for a string never leads past its field.
#include "common/items/item.h"
#include "common/items/item_catalogue.h"

#include <cstring>
#include <type_traits>

VAST_EXPORT DWORD dma_GetValue(DWORD funcId, void* devmode, void* devData, WORD* type, DWORD* size,
                               DWORD* value, WORD* base);
VAST_EXPORT DWORD dma_SetValue(DWORD funcId, void* devmode, void* devData, DWORD type, DWORD size,
                               const void* value);

static_assert(std::is_same_v<decltype(&dma_GetValue), PFN_DMA_GETVALUE>);
static_assert(std::is_same_v<decltype(&dma_SetValue), PFN_DMA_SETVALUE>);

namespace {

const ITEMDEF* FindItem(DWORD funcId) {
    return funcId > 0xFFFF ? nullptr : item_FindDef(WORD(funcId));
}

// The start of the buffer the item lives in, or null when it was not given.
BYTE* ItemBuffer(const ITEMDEF* def, void* devmode, void* devData) {
    if (def->buffer == ITEMBUF_DEVDATA) {
        return static_cast<BYTE*>(devData);
    }
    if (!devmode) {
        return nullptr;
    }
    return static_cast<BYTE*>(devmode) + item_BufferBase(def->buffer);
}

WORD BaseSelector(BYTE buffer) {
    switch (buffer) {
    case ITEMBUF_EXTENSION:
        return DMA_BASE_EXTENSION;
    case ITEMBUF_DEVDATA:
        return DMA_BASE_DEVDATA;
    default:
        return DMA_BASE_DEVMODE;
    }
}

DWORD ScalarWidth(DWORD type) {
    switch (type) {
    case ITEMTYPE_INT32:
    case ITEMTYPE_LONG:
    case ITEMTYPE_DWORD:
    case ITEMTYPE_INT32B:
        return 4;
    case ITEMTYPE_INT16:
    case ITEMTYPE_UINT16:
        return 2;
    case ITEMTYPE_BYTE:
        return 1;
    default:
        return 0;
    }
}

uint32_t LoadLe(const BYTE* p, DWORD width) {
    uint32_t v = 0;
    for (DWORD i = 0; i < width; ++i) {
        v |= uint32_t(p[i]) << (8 * i);
    }
    return v;
}

void StoreLe(BYTE* p, uint32_t v, DWORD width) {
    for (DWORD i = 0; i < width; ++i) {
        p[i] = BYTE(v >> (8 * i));
    }
}

// A scalar passed by pointer, read by the width and signedness of its type.
uint32_t ReadSource(DWORD type, const void* value) {
    const BYTE* p = static_cast<const BYTE*>(value);
    switch (type) {
    case ITEMTYPE_INT16:
        return uint32_t(int32_t(int16_t(LoadLe(p, 2))));
    case ITEMTYPE_UINT16:
        return LoadLe(p, 2);
    case ITEMTYPE_BYTE:
        return LoadLe(p, 1);
    default:
        return LoadLe(p, 4);
    }
}

// The value slot receives only the low bytes of the item's width.
void StoreSlot(DWORD* slot, uint32_t v, DWORD width) {
    BYTE bytes[4];
    StoreLe(bytes, v, 4);
    std::memcpy(slot, bytes, width);
}

// Makes sure a wide string field ends inside itself: when none of its
// characters is 0, the last one becomes 0.
void TerminateWide(BYTE* field, DWORD size) {
    DWORD chars = size / 2;
    for (DWORD i = 0; i < chars; ++i) {
        if (field[2 * i] == 0 && field[2 * i + 1] == 0) {
            return;
        }
    }
    if (chars > 0) {
        field[2 * chars - 2] = 0;
        field[2 * chars - 1] = 0;
    }
}

// An ANSI text field keeps its last two bytes zero, so that even a reader
// that scans it as wide characters stops inside it.
void TerminateAnsi(BYTE* field, DWORD size) {
    if (size >= 2) {
        field[size - 2] = 0;
        field[size - 1] = 0;
    } else if (size == 1) {
        field[0] = 0;
    }
}

DWORD WriteWide(BYTE* field, DWORD fieldSize, const BYTE* source, DWORD sourceSize) {
    DWORD room = fieldSize / 2 == 0 ? 0 : fieldSize / 2 - 1; // characters before the terminator
    DWORD available = sourceSize / 2;
    DWORD n = 0;
    while (n < room && n < available && (source[2 * n] != 0 || source[2 * n + 1] != 0)) {
        ++n;
    }
    std::memmove(field, source, 2 * size_t(n));
    std::memset(field + 2 * n, 0, fieldSize - 2 * n);
    return DMA_OK;
}

DWORD WriteAnsi(BYTE* field, DWORD fieldSize, const BYTE* source, DWORD sourceSize) {
    DWORD room = fieldSize < 2 ? 0 : fieldSize - 2;
    DWORD n = 0;
    while (n < room && n < sourceSize && source[n] != 0) {
        ++n;
    }
    std::memmove(field, source, n);
    std::memset(field + n, 0, fieldSize - n);
    return DMA_OK;
}

} // namespace

VAST_EXPORT DWORD dma_GetValue(DWORD funcId, void* devmode, void* devData, WORD* type, DWORD* size,
                               DWORD* value, WORD* base) {
    const ITEMDEF* def = FindItem(funcId);
    if (!def) {
        return DMA_ERR_UNKNOWN;
    }
    if (!type || !size || !value) {
        return DMA_ERR_ARGUMENT;
    }
    BYTE* buffer = ItemBuffer(def, devmode, devData);
    if (!buffer) {
        return DMA_ERR_NO_BUFFER;
    }
    BYTE* field = buffer + def->offset;
    switch (def->kind) {
    case ITEMKIND_BIT:
        StoreSlot(value, (LoadLe(field, 4) >> def->aux) & 1u, 4);
        *type = def->type;
        *size = 4;
        return DMA_OK;
    case ITEMKIND_PAIR:
        StoreSlot(value, LoadLe(field, 2) | (LoadLe(buffer + def->aux, 2) << 16), 4);
        *type = def->type;
        *size = 4;
        return DMA_OK;
    case ITEMKIND_ANSI:
    case ITEMKIND_FIELD:
        break;
    default:
        return DMA_ERR_UNKNOWN;
    }
    if (def->type == ITEMTYPE_STRING || def->type == ITEMTYPE_REC92) {
        if (!base) {
            return DMA_ERR_ARGUMENT;
        }
        if (def->kind == ITEMKIND_ANSI) {
            TerminateAnsi(field, def->size);
        } else if (def->type == ITEMTYPE_STRING) {
            TerminateWide(field, def->size);
        }
        *value = def->offset;
        *base = BaseSelector(def->buffer);
        *type = def->type;
        *size = def->size;
        return DMA_OK;
    }
    DWORD width = ScalarWidth(def->type);
    if (width == 0 || width != def->size) {
        return DMA_ERR_TYPE;
    }
    StoreSlot(value, LoadLe(field, width), width);
    *type = def->type;
    *size = width;
    return DMA_OK;
}

VAST_EXPORT DWORD dma_SetValue(DWORD funcId, void* devmode, void* devData, DWORD type, DWORD size,
                               const void* value) {
    const ITEMDEF* def = FindItem(funcId);
    if (!def) {
        return DMA_ERR_UNKNOWN;
    }
    if (!value) {
        return DMA_ERR_ARGUMENT;
    }
    BYTE* buffer = ItemBuffer(def, devmode, devData);
    if (!buffer) {
        return DMA_ERR_NO_BUFFER;
    }
    BYTE* field = buffer + def->offset;

    if (def->type == ITEMTYPE_STRING || def->type == ITEMTYPE_REC92) {
        BOOL accepted =
            def->type == ITEMTYPE_REC92 ? type == ITEMTYPE_REC92 : type == ITEMTYPE_STRING;
        if (!accepted) {
            return DMA_ERR_TYPE;
        }
        // The value is the address of a variable holding the data's address.
        const BYTE* source = nullptr;
        std::memcpy(&source, value, sizeof(source));
        if (!source) {
            return DMA_ERR_ARGUMENT;
        }
        if (def->type == ITEMTYPE_REC92) {
            DWORD n = size < def->size ? size : def->size;
            std::memmove(field, source, n);
            std::memset(field + n, 0, def->size - n);
            return DMA_OK;
        }
        if (def->kind == ITEMKIND_ANSI) {
            return WriteAnsi(field, def->size, source, size);
        }
        return WriteWide(field, def->size, source, size);
    }

    // Scalars: any scalar type is taken and stored in the item's width; the
    // size argument is not needed (the type gives the source's width).
    if (ScalarWidth(type) == 0) {
        return DMA_ERR_TYPE;
    }
    uint32_t v = ReadSource(type, value);
    switch (def->kind) {
    case ITEMKIND_BIT: {
        uint32_t word = LoadLe(field, 4);
        uint32_t mask = 1u << def->aux;
        StoreLe(field, v != 0 ? (word | mask) : (word & ~mask), 4);
        return DMA_OK;
    }
    case ITEMKIND_PAIR:
        StoreLe(field, v & 0xFFFFu, 2);
        StoreLe(buffer + def->aux, v >> 16, 2);
        return DMA_OK;
    case ITEMKIND_FIELD: {
        DWORD width = ScalarWidth(def->type);
        if (width == 0 || width != def->size) {
            return DMA_ERR_TYPE;
        }
        StoreLe(field, v, width);
        return DMA_OK;
    }
    default:
        return DMA_ERR_TYPE;
    }
}
