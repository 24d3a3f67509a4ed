#include "SYS_Pool.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "SYS_TempFile.h"

namespace {

constexpr uint32_t kNoRover = 0;

uint8_t* Base(SYS_Pool* pool) {
    return reinterpret_cast<uint8_t*>(pool);
}

SYS_PoolBlock* Node(SYS_Pool* pool, uint32_t offset) {
    return reinterpret_cast<SYS_PoolBlock*>(Base(pool) + offset);
}

uint32_t OffsetOf(SYS_Pool* pool, const void* p) {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - Base(pool));
}

uint32_t UnitOffset(SYS_Pool* pool, uint64_t unit) {
    return static_cast<uint32_t>(static_cast<uint64_t>(pool->units - Base(pool)) + unit * 8);
}

uint32_t BestSentinel(SYS_Pool* pool) {
    return OffsetOf(pool, &pool->bestSentinel);
}
uint32_t FirstSentinel(SYS_Pool* pool) {
    return OffsetOf(pool, &pool->firstSentinel);
}

// Creates an empty list (sentinel linked to itself, rover at the sentinel)
// on first use.
void EnsureList(SYS_Pool* pool, uint32_t sentinel, uint32_t* rover) {
    if (*rover == kNoRover) {
        Node(pool, sentinel)->link = sentinel;
        Node(pool, sentinel)->size = 0;
        *rover = sentinel;
    }
}

// Offset just past a node (its end in bytes).
uint64_t EndOf(SYS_Pool* pool, uint32_t offset) {
    return static_cast<uint64_t>(offset) + static_cast<uint64_t>(Node(pool, offset)->size) * 8;
}

// Address-ordered insertion with coalescing; the rover ends at the node the
// block was linked after. A block that is already listed, or that overlaps a
// free block, is not inserted (false): freeing a block twice would close the
// list into a loop or hand the same memory out twice. The search starts at
// the rover, or at the list's sentinel (which lies below every block) for a
// block below the rover: the place is the same, without the walk round the
// list's higher part.
bool InsertFree(SYS_Pool* pool, uint32_t* rover, uint32_t sentinel, uint32_t block) {
    uint32_t p = block < *rover ? sentinel : *rover;
    if (block == p) {
        return false;
    }
    // From here p lies below the block: step while the next node does too
    // and the list has not wrapped round to its sentinel.
    for (;;) {
        const uint32_t next = Node(pool, p)->link;
        if (next == block) {
            return false;
        }
        if (next > block || next <= p) {
            break;
        }
        p = next;
    }
    SYS_PoolBlock* b = Node(pool, block);
    SYS_PoolBlock* pn = Node(pool, p);
    uint32_t next = pn->link;
    if ((pn->size != 0 && EndOf(pool, p) > block) ||
        (Node(pool, next)->size != 0 && next > block && EndOf(pool, block) > next)) {
        return false;
    }
    if (EndOf(pool, block) == next && Node(pool, next)->size != 0) {
        b->size += Node(pool, next)->size;
        b->link = Node(pool, next)->link;
    } else {
        b->link = next;
    }
    if (pn->size != 0 && EndOf(pool, p) == block) {
        pn->size += b->size;
        pn->link = b->link;
    } else {
        pn->link = block;
    }
    *rover = p;
    return true;
}

// Debug builds say why a free was ignored; release builds ignore it quietly.
// The pool counts it either way.
void ReportIgnoredFree(SYS_Pool* pool, [[maybe_unused]] const void* block,
                       [[maybe_unused]] const char* why) {
    if (pool != nullptr) {
        ++pool->ignoredFrees;
    }
#ifndef NDEBUG
    std::fprintf(stderr, "SYS_Pool: free of %p ignored: %s\n", block, why);
#endif
}

// Poisons the user bytes of a block of `units` units (header included) that
// the pool has just taken back (see SYS_POOL_POISON_BYTE). Only the block's
// own bytes after its header: a merged neighbour's header lies outside them.
void Poison(SYS_Pool* pool, uint32_t header, uint32_t units) {
    if (SYS_POOL_POISONS && units > 1) {
        std::memset(Base(pool) + header + 8, SYS_POOL_POISON_BYTE, size_t(units - 1) * 8);
    }
}

// Takes n units from the free block `node` (whose predecessor is `prev`):
// the whole block when it fits exactly, else its last n units.
uint32_t TakeFrom(SYS_Pool* pool, uint32_t prev, uint32_t node, uint32_t n, uint32_t* rover) {
    SYS_PoolBlock* b = Node(pool, node);
    *rover = prev;
    if (b->size == n) {
        Node(pool, prev)->link = b->link;
        return node;
    }
    b->size -= n;
    uint32_t cut = node + b->size * 8;
    Node(pool, cut)->size = n;
    return cut;
}

void* UserAddress(SYS_Pool* pool, uint32_t node) {
    return Base(pool) + node + 8;
}

// A best-fit block handed out: its link 0 (never kept, see SYS_Pool_Free).
void* Handed(SYS_Pool* pool, uint32_t node) {
    Node(pool, node)->link = 0;
    return UserAddress(pool, node);
}

constexpr uint32_t kKeptMark = 1;

// The header of a user address when the whole block lies in the units
// [lo, hi) on a unit boundary; 0 otherwise.
uint32_t HeaderIn(SYS_Pool* pool, void* block, uint64_t lo, uint64_t hi) {
    const uint8_t* p = static_cast<uint8_t*>(block) - 8;
    if (p < pool->units + lo * 8 || p >= pool->units + hi * 8 || (p - pool->units) % 8 != 0) {
        return 0;
    }
    const uint64_t unit = static_cast<uint64_t>(p - pool->units) / 8;
    const uint32_t size = reinterpret_cast<const SYS_PoolBlock*>(p)->size;
    if (size == 0 || unit + size > hi) {
        return 0;
    }
    return OffsetOf(pool, p);
}

// Walks the best-fit list once from the block after the rover. Returns the
// taken block's offset, or 0 when nothing fits.
uint32_t BestFitWalk(SYS_Pool* pool, uint32_t n) {
    uint32_t prev = pool->bestRover;
    uint32_t node = Node(pool, prev)->link;
    uint32_t candidate = 0, candidatePrev = 0;
    // Surpluses in 64 bits: a block below n (the sentinel too) wraps to a
    // value above every real surplus.
    uint64_t surplus = std::numeric_limits<uint32_t>::max();
    for (;;) {
        SYS_PoolBlock* b = Node(pool, node);
        const uint64_t over = uint64_t(b->size) - n;
        if (over == 0) {
            return TakeFrom(pool, prev, node, n, &pool->bestRover);
        }
        if (over < surplus) {
            surplus = over;
            candidate = node;
            candidatePrev = prev;
        }
        if (node == pool->bestRover) {
            break;
        }
        prev = node;
        node = b->link;
    }
    if (candidate != 0) {
        return TakeFrom(pool, candidatePrev, candidate, n, &pool->bestRover);
    }
    return 0;
}

// Grows the best-fit area by max(n, 1024) units; false when the middle has no
// room.
bool GrowBestFit(SYS_Pool* pool, uint32_t n) {
    uint64_t g = n >= SYS_POOL_GROWTH_UNITS ? n : SYS_POOL_GROWTH_UNITS;
    if (static_cast<uint64_t>(pool->bottom) + pool->top + g > pool->total) {
        return false;
    }
    uint32_t block = UnitOffset(pool, pool->bottom);
    Node(pool, block)->size = static_cast<uint32_t>(g);
    pool->bottom += static_cast<uint32_t>(g);
    InsertFree(pool, &pool->bestRover, BestSentinel(pool), block); // fresh units: never listed
    return true;
}

bool ShouldCallHandler(SYS_Pool* pool, uint32_t n) {
    if (pool->suspended || pool->handler == nullptr || pool->handlerArgument == nullptr) {
        return false;
    }
    if (pool->firstFitAtRegistration < 0) {
        return true;
    }
    return static_cast<uint64_t>(pool->firstFitAtRegistration) + n + pool->bottom < pool->total;
}

} // namespace

bool SYS_Pool_Contains(const SYS_Pool* pool, const void* block) {
    if (pool == nullptr || block == nullptr) {
        return false;
    }
    const auto* p = static_cast<const uint8_t*>(block);
    return p > pool->units && p <= pool->units + static_cast<uint64_t>(pool->total) * 8;
}

uint32_t SYS_Pool_UnitsFor(size_t size) {
    // Computed in 64 bits: a size near the top of the range must not wrap to a
    // tiny block.
    uint64_t units = static_cast<uint64_t>(size) / 8 + (size % 8 != 0 ? 1 : 0) + 1;
    if (units > std::numeric_limits<uint32_t>::max()) {
        return 0;
    }
    return static_cast<uint32_t>(units);
}

SYS_Pool* SYS_Pool_Create(void* block, size_t size) {
    if (block == nullptr || size < SYS_POOL_MIN_BLOCK ||
        size > std::numeric_limits<uint32_t>::max() ||
        reinterpret_cast<uintptr_t>(block) % alignof(SYS_Pool) != 0) {
        return nullptr;
    }
    auto* pool = static_cast<SYS_Pool*>(block);
    *pool = SYS_Pool{};
    uintptr_t units = reinterpret_cast<uintptr_t>(block) + sizeof(SYS_Pool);
    units = (units + 7) & ~static_cast<uintptr_t>(7);
    pool->units = reinterpret_cast<uint8_t*>(units);
    pool->blockSize = static_cast<uint32_t>(size);
    pool->total = static_cast<uint32_t>((size - sizeof(SYS_Pool)) / 8 - 1);
    pool->firstFitCap = -1;
    pool->firstFitAtRegistration = -1;
    return pool;
}

void SYS_Pool_Release(SYS_Pool*) {}

void* SYS_Pool_Alloc(SYS_Pool* pool, size_t size) {
    if (pool == nullptr || pool->lent) {
        return nullptr;
    }
    uint32_t n = SYS_Pool_UnitsFor(size);
    if (n == 0) {
        return nullptr;
    }
    EnsureList(pool, BestSentinel(pool), &pool->bestRover);
    bool handlerCalled = false;
    for (;;) {
        uint32_t taken = BestFitWalk(pool, n);
        if (taken != 0) {
            return Handed(pool, taken);
        }
        // Kept blocks go back to the list, merged, before the area grows.
        if (pool->keptCount != 0) {
            SYS_Pool_ReleaseKept(pool);
            continue;
        }
        if (GrowBestFit(pool, n)) {
            continue;
        }
        if (handlerCalled || !ShouldCallHandler(pool, n)) {
            return nullptr;
        }
        handlerCalled = true;
        pool->handler(pool->handlerArgument);
        if (pool->lent) {
            return nullptr;
        }
        // The handler gives first-fit memory back to the middle: grow into
        // it and walk again. When the middle still has no room, blocks the
        // handler freed into the best-fit list may serve the request; refusing
        // it then would fail a page although the memory is there.
        if (!GrowBestFit(pool, n)) {
            SYS_Pool_ReleaseKept(pool);
            uint32_t freed = BestFitWalk(pool, n);
            return freed != 0 ? Handed(pool, freed) : nullptr;
        }
    }
}

void SYS_Pool_Free(SYS_Pool* pool, void* block) {
    if (pool == nullptr || block == nullptr) {
        return;
    }
    // Best-fit blocks lie below bottom; anything else is not this
    // allocator's block.
    uint32_t header = HeaderIn(pool, block, 0, pool->bottom);
    if (header == 0) {
        ReportIgnoredFree(pool, block, "not a block of the best-fit area");
        return;
    }
    if ((Node(pool, header)->link & kKeptMark) != 0) {
        ReportIgnoredFree(pool, block, "already free (kept)");
        return;
    }
    EnsureList(pool, BestSentinel(pool), &pool->bestRover);
    const uint32_t units = Node(pool, header)->size;
    if (!InsertFree(pool, &pool->bestRover, BestSentinel(pool), header)) {
        ReportIgnoredFree(pool, block, "already free");
        return;
    }
    Poison(pool, header, units);
}

void SYS_Pool_ReleaseKept(SYS_Pool* pool) {
    if (pool == nullptr || pool->keptCount == 0) {
        return;
    }
    EnsureList(pool, BestSentinel(pool), &pool->bestRover);
    for (uint32_t n = 0; n <= SYS_POOL_KEPT_UNITS; ++n) {
        for (uint32_t block = pool->kept[n]; block != 0;) {
            const uint32_t next = Node(pool, block)->link & ~kKeptMark;
            InsertFree(pool, &pool->bestRover, BestSentinel(pool), block); // kept: never listed
            block = next;
        }
        pool->kept[n] = 0;
    }
    pool->keptCount = 0;
}

SYS_PoolBlock* SYS_Pool_GrowFirstFit(SYS_Pool* pool, uint32_t n) {
    uint64_t g = n >= SYS_POOL_GROWTH_UNITS ? n : SYS_POOL_GROWTH_UNITS;
    if (static_cast<uint64_t>(pool->bottom) + pool->top + g > pool->total) {
        return nullptr;
    }
    if (pool->firstFitCap >= 0 &&
        static_cast<uint64_t>(pool->top) + g > static_cast<uint64_t>(pool->firstFitCap)) {
        return nullptr;
    }
    uint32_t block = UnitOffset(pool, pool->total - pool->top - g);
    Node(pool, block)->size = static_cast<uint32_t>(g);
    pool->top += static_cast<uint32_t>(g);
    InsertFree(pool, &pool->firstRover, FirstSentinel(pool), block); // fresh units: never listed
    return Node(pool, pool->firstRover);
}

void* SYS_Pool_AllocFirstFit(SYS_Pool* pool, size_t size) {
    if (pool == nullptr || pool->lent || pool->suspended) {
        return nullptr;
    }
    uint32_t n = SYS_Pool_UnitsFor(size);
    if (n == 0) {
        return nullptr;
    }
    EnsureList(pool, FirstSentinel(pool), &pool->firstRover);
    uint32_t prev = pool->firstRover;
    uint32_t node = Node(pool, prev)->link;
    for (;;) {
        if (Node(pool, node)->size >= n) {
            return UserAddress(pool, TakeFrom(pool, prev, node, n, &pool->firstRover));
        }
        if (node == pool->firstRover) {
            SYS_PoolBlock* from = SYS_Pool_GrowFirstFit(pool, n);
            if (from == nullptr) {
                return nullptr;
            }
            prev = OffsetOf(pool, from);
            node = from->link;
            continue;
        }
        prev = node;
        node = Node(pool, node)->link;
    }
}

void SYS_Pool_FreeFirstFit(SYS_Pool* pool, void* block) {
    if (pool == nullptr || block == nullptr || pool->lent || pool->suspended) {
        return;
    }
    // First-fit blocks lie above total - top.
    uint32_t header = HeaderIn(pool, block, pool->total - pool->top, pool->total);
    if (header == 0) {
        ReportIgnoredFree(pool, block, "not a block of the first-fit area");
        return;
    }
    uint32_t sentinel = FirstSentinel(pool);
    EnsureList(pool, sentinel, &pool->firstRover);
    const uint32_t units = Node(pool, header)->size;
    if (!InsertFree(pool, &pool->firstRover, sentinel, header)) {
        ReportIgnoredFree(pool, block, "already free");
        return;
    }
    Poison(pool, header, units);
    // The lowest free block goes back to the middle when it touches it.
    uint32_t lowest = Node(pool, sentinel)->link;
    if (lowest != sentinel && lowest == UnitOffset(pool, pool->total - pool->top)) {
        uint32_t follower = Node(pool, lowest)->link;
        Node(pool, sentinel)->link = follower;
        pool->top -= Node(pool, lowest)->size;
        pool->firstRover = follower;
    }
}

int SYS_Pool_SetLowMemoryHandler(SYS_Pool* pool, uint32_t byteLimit, SYS_LowMemoryHandler handler,
                                 void* argument) {
    if (pool == nullptr) {
        return -1;
    }
    pool->firstFitCap = static_cast<int32_t>(byteLimit / 8);
    pool->firstFitAtRegistration = static_cast<int32_t>(pool->top);
    pool->handler = handler;
    pool->handlerArgument = argument;
    return 0;
}

int SYS_Pool_LendFreeTail(SYS_Pool* pool, void** address, size_t* size) {
    if (pool == nullptr || address == nullptr || size == nullptr) {
        return -1;
    }
    SYS_Pool_ReleaseKept(pool);
    if (pool->bestRover != kNoRover) {
        // Follow the links while the addresses rise: the last node reached is
        // the highest free block.
        uint32_t prev = pool->bestRover;
        uint32_t node = prev;
        bool stepped = false;
        for (;;) {
            uint32_t next = Node(pool, node)->link;
            if (next <= node) {
                break;
            }
            prev = node;
            node = next;
            stepped = true;
        }
        if (stepped && Node(pool, node)->size != 0 &&
            EndOf(pool, node) == UnitOffset(pool, pool->bottom)) {
            Node(pool, prev)->link = Node(pool, node)->link;
            pool->bottom -= Node(pool, node)->size;
            if (pool->bestRover == node) {
                pool->bestRover = prev;
            }
        }
    }
    *address = pool->units + static_cast<uint64_t>(pool->bottom) * 8;
    *size = static_cast<size_t>(pool->total - pool->top - pool->bottom) * 8;
    pool->lent = 1;
    return 0;
}

int SYS_Pool_ReturnFreeTail(SYS_Pool* pool, void*) {
    if (pool == nullptr) {
        return -1;
    }
    pool->lent = 0;
    return 0;
}

namespace {

void ListStatistics(SYS_Pool* pool, uint32_t sentinel, uint32_t rover, SYS_PoolListStatistics* out,
                    uint64_t* freeBytes) {
    *out = SYS_PoolListStatistics{};
    if (rover == kNoRover) {
        return;
    }
    double sum = 0, sumSquares = 0;
    for (uint32_t n = Node(pool, sentinel)->link; n != sentinel; n = Node(pool, n)->link) {
        uint32_t bytes = Node(pool, n)->size * 8;
        out->largest = bytes > out->largest ? bytes : out->largest;
        out->smallest = (out->count == 0 || bytes < out->smallest) ? bytes : out->smallest;
        ++out->count;
        sum += bytes;
        sumSquares += static_cast<double>(bytes) * bytes;
        *freeBytes += bytes;
    }
    if (out->count != 0) {
        out->mean = sum / out->count;
        out->variance = sumSquares / out->count - out->mean * out->mean;
    }
}

// Adds the kept blocks to the best-fit list's figures.
void KeptStatistics(SYS_Pool* pool, SYS_PoolListStatistics* out, uint64_t* freeBytes) {
    if (pool->keptCount == 0) {
        return;
    }
    double sum = out->mean * out->count;
    double sumSquares = (out->variance + out->mean * out->mean) * out->count;
    for (uint32_t n = 0; n <= SYS_POOL_KEPT_UNITS; ++n) {
        for (uint32_t b = pool->kept[n]; b != 0; b = Node(pool, b)->link & ~kKeptMark) {
            const uint32_t bytes = n * 8;
            out->largest = bytes > out->largest ? bytes : out->largest;
            out->smallest = (out->count == 0 || bytes < out->smallest) ? bytes : out->smallest;
            ++out->count;
            sum += bytes;
            sumSquares += static_cast<double>(bytes) * bytes;
            *freeBytes += bytes;
        }
    }
    out->mean = sum / out->count;
    out->variance = sumSquares / out->count - out->mean * out->mean;
}

} // namespace

int SYS_GetStatistics(SYS_Pool* pool, SYS_PoolStatistics* record) {
    if (pool == nullptr || record == nullptr) {
        return -1;
    }
    *record = SYS_PoolStatistics{};
    record->totalBytes = pool->total * 8;
    record->bottomBytes = pool->bottom * 8;
    record->topBytes = pool->top * 8;
    ListStatistics(pool, BestSentinel(pool), pool->bestRover, &record->bestFit, &record->freeBytes);
    KeptStatistics(pool, &record->bestFit, &record->freeBytes);
    ListStatistics(pool, FirstSentinel(pool), pool->firstRover, &record->firstFit,
                   &record->freeBytes);
    return 0;
}

int SYS_Pool_Held(SYS_Pool* pool, SYS_PoolHeld* held) {
    if (pool == nullptr || held == nullptr) {
        return -1;
    }
    *held = SYS_PoolHeld{};
    // The headers of every free block: both lists and the kept ones.
    std::vector<uint32_t> free;
    auto list = [&](uint32_t sentinel, uint32_t rover) {
        if (rover == kNoRover) {
            return;
        }
        for (uint32_t n = Node(pool, sentinel)->link; n != sentinel; n = Node(pool, n)->link) {
            free.push_back(n);
        }
    };
    list(BestSentinel(pool), pool->bestRover);
    list(FirstSentinel(pool), pool->firstRover);
    for (uint32_t n = 0; n <= SYS_POOL_KEPT_UNITS; ++n) {
        for (uint32_t b = pool->kept[n]; b != 0; b = Node(pool, b)->link & ~kKeptMark) {
            free.push_back(b);
        }
    }
    std::sort(free.begin(), free.end());
    // Each area is tiled by its blocks, free or handed out.
    auto walk = [&](uint64_t from, uint64_t to) {
        for (uint64_t unit = from; unit < to;) {
            const uint32_t header = UnitOffset(pool, unit);
            const uint32_t units = Node(pool, header)->size;
            if (units == 0 || unit + units > to) {
                return false;
            }
            if (!std::binary_search(free.begin(), free.end(), header)) {
                ++held->blocks;
                held->bytes += uint64_t(units - 1) * 8;
            }
            unit += units;
        }
        return true;
    };
    return walk(0, pool->bottom) && walk(pool->total - pool->top, pool->total) ? 0 : -1;
}

// --- Job memory --------------------------------------------------------------

SYS_JobMemory* SYS_CreateJobMemory(void* const* addresses, const size_t* sizes, int mode,
                                   const char* tempDirectory) {
    if (addresses == nullptr || sizes == nullptr || (mode != 2 && mode != 3)) {
        return nullptr;
    }
    void* space = addresses[0];
    if (space == nullptr || sizes[0] < sizeof(SYS_JobMemory)) {
        return nullptr;
    }
    // The record takes whole units so that the pool behind it stays aligned.
    size_t recordSize = (sizeof(SYS_JobMemory) + 7) & ~static_cast<size_t>(7);
    auto* memory = static_cast<SYS_JobMemory*>(space);
    *memory = SYS_JobMemory{};
    memory->displayListPool =
        SYS_Pool_Create(static_cast<uint8_t*>(space) + recordSize, sizes[0] - recordSize);
    memory->rasterPool = SYS_Pool_Create(addresses[1], sizes[1]);
    if (memory->displayListPool == nullptr || memory->rasterPool == nullptr) {
        return nullptr;
    }
    memory->displayListFiles = SYS_TempFileManager_Create(memory->displayListPool, tempDirectory);
    memory->rasterFiles = SYS_TempFileManager_Create(memory->rasterPool, tempDirectory);
    if (memory->displayListFiles == nullptr || memory->rasterFiles == nullptr) {
        SYS_TempFileManager_Destroy(memory->displayListFiles);
        SYS_TempFileManager_Destroy(memory->rasterFiles);
        return nullptr;
    }
    memory->currentPool = memory->displayListPool;
    memory->currentFiles = memory->displayListFiles;
    return memory;
}

int SYS_DestroyJobMemory(SYS_JobMemory* memory) {
    if (memory == nullptr) {
        return -1;
    }
    SYS_Pool_Release(memory->displayListPool);
    SYS_Pool_Release(memory->rasterPool);
    SYS_TempFileManager_Destroy(memory->displayListFiles);
    SYS_TempFileManager_Destroy(memory->rasterFiles);
    memory->displayListFiles = memory->rasterFiles = memory->currentFiles = nullptr;
    return 0;
}

int SYS_SelectRasterPool(SYS_JobMemory* memory) {
    if (memory == nullptr) {
        return -1;
    }
    memory->currentPool = memory->rasterPool;
    memory->currentFiles = memory->rasterFiles;
    return 0;
}

int SYS_SelectDisplayListPool(SYS_JobMemory* memory) {
    if (memory == nullptr) {
        return -1;
    }
    memory->currentPool = memory->displayListPool;
    memory->currentFiles = memory->displayListFiles;
    return 0;
}

int SYS_JobMemory_Held(SYS_JobMemory* memory, SYS_JobMemoryHeld* held) {
    if (memory == nullptr || held == nullptr) {
        return -1;
    }
    *held = SYS_JobMemoryHeld{};
    SYS_TempFilesHeld files[2] = {};
    SYS_TempFileManager_Held(memory->displayListFiles, &files[0]);
    SYS_TempFileManager_Held(memory->rasterFiles, &files[1]);
    held->openFiles = files[0].openFiles + files[1].openFiles;
    held->lostSlots = files[0].lostSlots + files[1].lostSlots;
    return SYS_Pool_Held(memory->displayListPool, &held->displayList) == 0 &&
                   SYS_Pool_Held(memory->rasterPool, &held->raster) == 0
               ? 0
               : -1;
}

void SYS_FailNthJobAllocation(SYS_JobMemory* memory, uint64_t n) {
    if (memory != nullptr) {
        memory->failCountdown = n;
    }
}

void* SYS_Alloc(SYS_JobMemory* memory, size_t size) {
    if (memory == nullptr) {
        return nullptr;
    }
    if (memory->failCountdown != 0 && --memory->failCountdown == 0) {
        return nullptr;
    }
    SYS_Pool* pool = memory->currentPool;
    // A kept block of the request's units (SYS_Pool_UnitsFor: ceil(size / 8)
    // + 1), while the middle is not lent.
    if (size <= (SYS_POOL_KEPT_UNITS - 1) * 8 && pool != nullptr && !pool->lent) {
        const uint32_t n = static_cast<uint32_t>((size + 15) / 8);
        if (const uint32_t block = pool->kept[n]; block != 0) {
            SYS_PoolBlock* b = Node(pool, block);
            pool->kept[n] = b->link & ~kKeptMark;
            --pool->keptCount;
            return Handed(pool, block);
        }
    }
    return SYS_Pool_Alloc(pool, size);
}

namespace {

// The pool of the job memory whose units hold the block: a block goes back to
// the pool it came from, whichever pool is current.
SYS_Pool* PoolOf(SYS_JobMemory* memory, void* block) {
    for (SYS_Pool* pool : {memory->displayListPool, memory->rasterPool}) {
        if (SYS_Pool_Contains(pool, block)) {
            return pool;
        }
    }
    return nullptr;
}

// Frees a block of the job memory with `release` on the pool that holds it.
void FreeInItsPool(SYS_JobMemory* memory, void* block, void (*release)(SYS_Pool*, void*)) {
    if (memory == nullptr || block == nullptr) {
        return;
    }
    SYS_Pool* pool = PoolOf(memory, block);
    if (pool == nullptr) {
        ReportIgnoredFree(memory->displayListPool, block, "not in the job memory");
        return;
    }
    release(pool, block);
}

// Puts a block of the pool's best-fit area on the kept list of its size when
// it has at most SYS_POOL_KEPT_UNITS units and best fit handed it out (link
// 0); false (nothing changed) for any other address.
inline __attribute__((always_inline)) bool Keep(SYS_Pool* pool, void* block) {
    const uint32_t header = HeaderIn(pool, block, 0, pool->bottom);
    if (header == 0) {
        return false;
    }
    SYS_PoolBlock* b = Node(pool, header);
    const uint32_t n = b->size;
    if (n > SYS_POOL_KEPT_UNITS || b->link != 0) {
        return false;
    }
    b->link = pool->kept[n] | kKeptMark;
    pool->kept[n] = header;
    ++pool->keptCount;
    Poison(pool, header, n);
    return true;
}

} // namespace

void SYS_Free(SYS_JobMemory* memory, void* block) {
    if (memory == nullptr || block == nullptr) {
        return;
    }
    // A kept block's header lies in its pool's best-fit area: finding it
    // there also finds the pool.
    SYS_Pool* list = memory->displayListPool;
    SYS_Pool* raster = memory->rasterPool;
    if ((list != nullptr && Keep(list, block)) || (raster != nullptr && Keep(raster, block))) {
        return;
    }
    // Any other block (a second free of a kept one too) as the pool frees it.
    FreeInItsPool(memory, block, SYS_Pool_Free);
}

void* SYS_AllocFirstFit(SYS_JobMemory* memory, size_t size) {
    return memory ? SYS_Pool_AllocFirstFit(memory->currentPool, size) : nullptr;
}

void SYS_FreeFirstFit(SYS_JobMemory* memory, void* block) {
    FreeInItsPool(memory, block, SYS_Pool_FreeFirstFit);
}

int SYS_SetLowMemoryHandler(SYS_JobMemory* memory, uint32_t byteLimit, SYS_LowMemoryHandler handler,
                            void* argument) {
    return memory ? SYS_Pool_SetLowMemoryHandler(memory->currentPool, byteLimit, handler, argument)
                  : -1;
}

int SYS_SuspendFirstFit(SYS_JobMemory* memory) {
    if (memory == nullptr || memory->currentPool == nullptr) {
        return -1;
    }
    memory->currentPool->suspended = 1;
    return 0;
}

int SYS_ResumeFirstFit(SYS_JobMemory* memory) {
    if (memory == nullptr || memory->currentPool == nullptr) {
        return -1;
    }
    memory->currentPool->suspended = 0;
    return 0;
}

int SYS_LendFreeTail(SYS_JobMemory* memory, void** address, size_t* size) {
    return memory ? SYS_Pool_LendFreeTail(memory->currentPool, address, size) : -1;
}

int SYS_ReturnFreeTail(SYS_JobMemory* memory, void* address) {
    return memory ? SYS_Pool_ReturnFreeTail(memory->currentPool, address) : -1;
}

int32_t SYS_GetDisplayListPoolSize(SYS_JobMemory* memory) {
    if (memory == nullptr || memory->displayListPool == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(memory->displayListPool->blockSize);
}

int SYS_TraceStatistics(SYS_JobMemory* memory) {
    if (memory == nullptr) {
        return -1;
    }
    SYS_PoolStatistics record;
    return SYS_GetStatistics(memory->currentPool, &record);
}

int SYS_DebugPrint(void*, const char*, ...) {
    return 0;
}

void* SYS_HeapAlloc(size_t size) {
    return std::malloc(size);
}
void SYS_HeapFree(void* block) {
    std::free(block);
}

// --- Output memory -----------------------------------------------------------

SYS_OutputMemory* SYS_CreateOutputMemory(void* const* address, const size_t* size, int mode,
                                         const char* tempDirectory) {
    if (address == nullptr || size == nullptr || *address == nullptr || mode != 1 ||
        *size < sizeof(SYS_OutputMemory)) {
        return nullptr;
    }
    size_t recordSize = (sizeof(SYS_OutputMemory) + 7) & ~static_cast<size_t>(7);
    auto* memory = static_cast<SYS_OutputMemory*>(*address);
    *memory = SYS_OutputMemory{};
    memory->pool =
        SYS_Pool_Create(static_cast<uint8_t*>(*address) + recordSize, *size - recordSize);
    if (memory->pool == nullptr) {
        return nullptr;
    }
    memory->files = SYS_OutputTempFileManager_Create(memory->pool, tempDirectory);
    if (memory->files == nullptr) {
        return nullptr;
    }
    return memory;
}

int SYS_DestroyOutputMemory(SYS_OutputMemory* memory) {
    if (memory == nullptr) {
        return -1;
    }
    SYS_Pool_Release(memory->pool);
    SYS_TempFileManager_Destroy(memory->files);
    memory->files = nullptr;
    return 0;
}

void* SYS_OutputAlloc(SYS_OutputMemory* memory, size_t size) {
    if (memory == nullptr) {
        return nullptr;
    }
    if (memory->failCountdown != 0 && --memory->failCountdown == 0) {
        return nullptr;
    }
    return SYS_Pool_Alloc(memory->pool, size);
}

void SYS_FailNthOutputAllocation(SYS_OutputMemory* memory, uint64_t n) {
    if (memory != nullptr) {
        memory->failCountdown = n;
    }
}

void SYS_OutputFree(SYS_OutputMemory* memory, void* block) {
    if (memory) {
        SYS_Pool_Free(memory->pool, block);
    }
}

// Weak, so that a test can put a capturing hook in its place at link time;
// the engine's own hook stays silent.
__attribute__((weak)) int SYS_OutputDebugPrint(SYS_OutputMemory*, const char*, const char*) {
    return 0;
}

void* SYS_OutputHeapAlloc(size_t size) {
    return std::malloc(size);
}
void SYS_OutputHeapFree(void* block) {
    std::free(block);
}
size_t SYS_OutputHeapSize() {
    return 0x200000;
}
