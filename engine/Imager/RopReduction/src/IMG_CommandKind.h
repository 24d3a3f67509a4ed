// Shared steps of the command kinds' creators, comparisons and releases.
#pragma once

#include <cstring>
#include <new>

#include "IMG_Command.h"

namespace img_command {

// The kind's record behind a command (the common part comes first).
template <typename K> K* As(IMG_Command* command) {
    return reinterpret_cast<K*>(command);
}

// A zeroed record of kind K with its common part set; none (reported with
// the kind's name) when the context is missing or memory ran out.
template <typename K>
K* New(IMG_JobContext* context, const char* name, const char* module, int line, uint32_t size,
       uint16_t code, uint8_t classMask) {
    if (context == nullptr) {
        return nullptr;
    }
    void* block = IMG_Command_AllocObject(context, sizeof(K), name, module, line);
    if (block == nullptr) {
        return nullptr;
    }
    std::memset(block, 0, sizeof(K));
    K* record = static_cast<K*>(block);
    IMG_Command_Init(&record->base, context, size, code, classMask);
    return record;
}

// Frees a record whose creation failed half-way.
inline void Discard(IMG_Command* command) {
    if (command != nullptr) {
        SYS_Free(command->context->jobMemory, command);
    }
}

// A kind's Compare: the same kind first, then `same` on the two records.
template <typename K, typename Same>
int Compare(IMG_Command* a, IMG_Command* b, uint8_t* equal, Same same) {
    if (IMG_Command_IsSameKind(a, b, equal) != 0) {
        return -1;
    }
    if (*equal && a != b) {
        *equal = same(*As<K>(a), *As<K>(b)) ? 1 : 0;
    }
    return 0;
}

// A kind's Release: -1 while references remain; else `freeData` gives the
// owned buffers back and the record is freed.
template <typename K, typename FreeData> int Release(IMG_Command* command, FreeData freeData) {
    if (command == nullptr || command->context == nullptr || command->references != 0) {
        return -1;
    }
    freeData(*As<K>(command));
    return IMG_Command_DefaultRelease(command);
}

// Installs a kind's operations into an existing record.
inline int Install(IMG_Command* command, IMG_CommandCompareOp compare,
                   IMG_CommandExecuteOp execute, IMG_CommandReleaseOp release) {
    if (IMG_Command_SetBaseOperations(command) != 0) {
        return -1;
    }
    if (compare != nullptr) {
        command->Compare = compare;
    }
    command->Execute = execute;
    if (release != nullptr) {
        command->Release = release;
    }
    return 0;
}

// Execute's first check: a valid command and a filter.
inline bool Ready(IMG_Command* command, IMG_CommandFilter* filter) {
    return IMG_Command_IsValid(command) && filter != nullptr;
}

// One owned buffer prepared for a replay.
struct Lent {
    void** owned;
    size_t size;
    void* buffer = nullptr;
};

// Prepares the buffers in order; when one fails, those already prepared are
// given back and the answer is -1.
template <size_t N> int LendAll(IMG_Command* command, Lent (&items)[N], int32_t handOver) {
    for (size_t i = 0; i < N; ++i) {
        if (IMG_Command_LendData(command, items[i].owned, &items[i].buffer, items[i].size,
                                 handOver) != 0) {
            for (size_t j = i; j-- > 0;) {
                IMG_Command_ReturnData(command, items[j].owned, items[j].buffer, handOver);
            }
            return -1;
        }
    }
    return 0;
}

template <typename T> void** Slot(T*& owned) {
    return reinterpret_cast<void**>(&owned);
}

inline bool SamePoint(const IMG_Point& a, const IMG_Point& b) {
    return a.x == b.x && a.y == b.y;
}

} // namespace img_command
