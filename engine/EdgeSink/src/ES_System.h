// The engine-core services the band output uses: output memory (every band
// output object, buffer and line record comes from it), its temporary files
// and its debug hook.
#pragma once

#include "SYS_Pool.h"
#include "SYS_TempFile.h"

#include <cstdint>
#include <new>

// Allocates a zero-initialised record of type T from the output memory.
template <typename T> T* ES_AllocRecord(SYS_OutputMemory* pool) {
    void* p = SYS_OutputAlloc(pool, sizeof(T));
    if (p == nullptr) {
        return nullptr;
    }
    return new (p) T{};
}

// Logs through the output memory's debug hook (defined with the distributor).
// Messages are formatted with a bounded call into a 1024-byte buffer; longer
// ones are cut to 1023 characters.
int ES_LogMessage(SYS_OutputMemory* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Reports that a stage type the settings name cannot be created in this
// build (its creator then returns null).
void ES_LogUnavailable(SYS_OutputMemory* context, const char* what, uint32_t type);

// The band output's fatal-error report: module source path and line.
#define ES_FATAL(pool, module) ES_LogMessage((pool), "Fatal Error at %s, %d\n", (module), __LINE__)
