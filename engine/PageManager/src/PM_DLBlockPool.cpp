/*
 * Hands out 16 KB display-list blocks from a chain of first-fit chunks and takes them back on a
 * free list threaded through the blocks themselves. Allocation prefers a returned block, then the
 * next unused one in the current chunk, then a new chunk. Free-list links are offsets from the
 * job's display-list pool address, so that address must not change while blocks are listed. A
 * reset invalidates every block handed out before it.
 */
#include "PM_DLBlockPool.h"

namespace {

uint8_t* ListBase(const PM_DLBlockPool* pool) {
    return reinterpret_cast<uint8_t*>(pool->jobMemory->displayListPool);
}

} // namespace

PM_DLChunk* PM_DLBlockPool_NewChunk(SYS_JobMemory* jobMemory, void* callerMemory, int32_t size) {
    auto* chunk = static_cast<PM_DLChunk*>(SYS_AllocFirstFit(jobMemory, sizeof(PM_DLChunk)));
    if (chunk == nullptr) {
        return nullptr;
    }
    // Only whole blocks count: 40000 bytes give 40000 / 16384 = 2. A zero or negative size still
    // yields a chunk, with capacity 0.
    const int32_t blocks = size > 0 ? size / PM_DL_BLOCK_SIZE : 0;
    *chunk = PM_DLChunk{nullptr, 0, blocks, 0, static_cast<uint8_t*>(callerMemory)};
    if (callerMemory == nullptr && blocks > 0) {
        chunk->memory = static_cast<uint8_t*>(
            SYS_AllocFirstFit(jobMemory, size_t(blocks) * size_t(PM_DL_BLOCK_SIZE)));
        if (chunk->memory == nullptr) {
            SYS_FreeFirstFit(jobMemory, chunk);
            return nullptr;
        }
        chunk->owned = 1;
    }
    return chunk;
}

void PM_DLBlockPool_FreeChunk(SYS_JobMemory* jobMemory, PM_DLChunk* chunk) {
    if (chunk == nullptr) {
        return;
    }
    // Memory given by the caller has owned 0 and is left alone; only the chunk record is released.
    if (chunk->owned) {
        SYS_FreeFirstFit(jobMemory, chunk->memory);
    }
    SYS_FreeFirstFit(jobMemory, chunk);
}

PM_DLBlockPool* PM_DLBlockPool_Create(SYS_JobMemory* jobMemory, void* callerMemory,
                                      int32_t callerSize, int32_t chunkSize, int32_t byteLimit) {
    if (jobMemory == nullptr || chunkSize < PM_DL_BLOCK_SIZE || byteLimit < 0) {
        return nullptr;
    }
    auto* pool = static_cast<PM_DLBlockPool*>(SYS_AllocFirstFit(jobMemory, sizeof(PM_DLBlockPool)));
    if (pool == nullptr) {
        return nullptr;
    }
    *pool = PM_DLBlockPool{};
    pool->jobMemory = jobMemory;
    // Rounded down: 100000 bytes allow 6 blocks, and a limit under 16384 makes every Alloc return
    // null.
    pool->limit = byteLimit / PM_DL_BLOCK_SIZE;
    pool->chunkSize = chunkSize;
    pool->callerMemory = callerMemory;
    pool->firstChunk = PM_DLBlockPool_NewChunk(jobMemory, callerMemory,
                                               callerMemory != nullptr ? callerSize : chunkSize);
    if (pool->firstChunk == nullptr) {
        SYS_FreeFirstFit(jobMemory, pool);
        return nullptr;
    }
    pool->currentChunk = pool->firstChunk;
    pool->currentCapacity = pool->firstChunk->capacity;
    pool->bytesInChunks = callerMemory != nullptr ? 0 : chunkSize;
    return pool;
}

PM_DLBlock* PM_DLBlockPool_Alloc(PM_DLBlockPool* pool) {
    if (pool == nullptr || pool->inUse >= pool->limit) {
        return nullptr;
    }
    PM_DLBlock* block;
    if (pool->freeList != nullptr) {
        block = pool->freeList;
        pool->freeList = block->next != 0
                             ? reinterpret_cast<PM_DLBlock*>(ListBase(pool) + block->next)
                             : nullptr;
    } else {
        // Caller memory smaller than one block gives capacity 0, so the first call already passes
        // this test (0 >= 0) and adds a chunk.
        if (pool->currentChunk->used >= pool->currentCapacity) {
            PM_DLChunk* chunk = PM_DLBlockPool_NewChunk(pool->jobMemory, nullptr, pool->chunkSize);
            if (chunk == nullptr) {
                return nullptr;
            }
            if (chunk->capacity == 0) {
                PM_DLBlockPool_FreeChunk(pool->jobMemory, chunk);
                return nullptr;
            }
            // The current chunk is the last of the chain, so linking behind it keeps firstChunk at
            // the head, where Reset starts.
            chunk->next = pool->currentChunk->next;
            pool->currentChunk->next = chunk;
            pool->currentChunk = chunk;
            pool->currentCapacity = chunk->capacity;
            pool->bytesInChunks += pool->chunkSize;
        }
        PM_DLChunk* chunk = pool->currentChunk;
        block = reinterpret_cast<PM_DLBlock*>(chunk->memory +
                                              size_t(chunk->used) * size_t(PM_DL_BLOCK_SIZE));
        ++chunk->used;
    }
    // Clears the old free-list link; the rest of a reused block keeps its former content.
    block->next = 0;
    ++pool->inUse;
    return block;
}

void PM_DLBlockPool_Free(PM_DLBlockPool* pool, PM_DLBlock* block) {
    if (pool == nullptr || block == nullptr) {
        return;
    }
    block->next = PM_DLOffsetOf(ListBase(pool), pool->freeList);
    pool->freeList = block;
    --pool->inUse;
}

int PM_DLBlockPool_Reset(PM_DLBlockPool* pool) {
    if (pool == nullptr) {
        return 1;
    }
    PM_DLChunk* chunk = pool->firstChunk->next;
    while (chunk != nullptr) {
        // Read before the free, since the link lies in the chunk being released.
        PM_DLChunk* next = chunk->next;
        PM_DLBlockPool_FreeChunk(pool->jobMemory, chunk);
        chunk = next;
    }
    pool->firstChunk->next = nullptr;
    pool->firstChunk->used = 0;
    pool->currentChunk = pool->firstChunk;
    pool->currentCapacity = pool->firstChunk->capacity;
    // Listed blocks may lie in chunks just freed, so the list cannot survive.
    pool->freeList = nullptr;
    pool->inUse = 0;
    pool->bytesInChunks = pool->callerMemory != nullptr ? 0 : pool->chunkSize;
    return 0;
}

int PM_DLBlockPool_Destroy(PM_DLBlockPool* pool) {
    if (pool == nullptr) {
        return 1;
    }
    // Leaves the first chunk as the only one, so a single FreeChunk completes the chain. The pool
    // record goes last because its jobMemory is needed until then.
    PM_DLBlockPool_Reset(pool);
    PM_DLBlockPool_FreeChunk(pool->jobMemory, pool->firstChunk);
    SYS_FreeFirstFit(pool->jobMemory, pool);
    return 0;
}
