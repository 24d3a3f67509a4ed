// The display list's block pool: fixed 16 KB blocks carved from chunks of
// first-fit memory, at most `limit` in use at once. Taking a block is a pop
// from the free list or a bump in the current chunk; chunks after the first
// are freed at every reset (page end).
#pragma once

#include <cstdint>

#include "PM_DLFormat.h"
#include "SYS_Pool.h"

struct PM_DLChunk {
    PM_DLChunk* next;
    int32_t used;     // blocks handed out from this chunk
    int32_t capacity; // blocks
    int32_t owned;    // 1 when the pool allocated the memory
    uint8_t* memory;
};

struct PM_DLBlockPool {
    SYS_JobMemory* jobMemory;
    PM_DLChunk* firstChunk;
    PM_DLChunk* currentChunk;
    PM_DLBlock* freeList; // given-back blocks, linked through their first word
    int32_t limit;        // blocks in use at most: byte limit / 16384
    int32_t inUse;
    int32_t currentCapacity; // blocks of the current chunk
    int32_t chunkSize;       // bytes a chunk
    int32_t bytesInChunks;
    void* callerMemory; // memory of the first chunk given at creation, or none
};

// A pool with its first chunk (its memory allocated when none is given,
// rounded down to whole blocks); null when memory runs out or the chunk size
// holds no block.
PM_DLBlockPool* PM_DLBlockPool_Create(SYS_JobMemory* jobMemory, void* callerMemory,
                                      int32_t callerSize, int32_t chunkSize, int32_t byteLimit);
// A cleared-first-word block, or null when the limit is reached or no chunk
// can be made.
PM_DLBlock* PM_DLBlockPool_Alloc(PM_DLBlockPool* pool);
void PM_DLBlockPool_Free(PM_DLBlockPool* pool, PM_DLBlock* block);
// Frees every chunk after the first; the first becomes current and empty.
int PM_DLBlockPool_Reset(PM_DLBlockPool* pool);
int PM_DLBlockPool_Destroy(PM_DLBlockPool* pool);
PM_DLChunk* PM_DLBlockPool_NewChunk(SYS_JobMemory* jobMemory, void* callerMemory, int32_t size);
void PM_DLBlockPool_FreeChunk(SYS_JobMemory* jobMemory, PM_DLChunk* chunk);
