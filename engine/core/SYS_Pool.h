// The engine's memory: pools carved from caller-given blocks, and the two
// memory contexts built on them (job memory and output memory).
//
// A pool manages one block in 8-byte units. Every block it hands out, free or
// allocated, starts with a one-unit header (link to the next free block, size
// in units with the header). The link is a 32-bit byte offset from the pool's
// own address, never a pointer, so the header stays one unit on 64-bit hosts
// and the unit arithmetic (n bytes take (n + 7) / 8 + 1 units) holds.
//
// Two allocators share a pool: best fit grows its area from the bottom of the
// block, first fit (with a rover) from the top. The untouched middle can be
// lent out as scratch memory. When best fit runs out of room it may call a
// low-memory handler (the page manager renders what it has to free memory).
#pragma once

#include <cstddef>
#include <cstdint>

struct SYS_TempFileManager;

// One pool unit: the header of every block and the sentinel of each free list.
struct SYS_PoolBlock {
    uint32_t link; // byte offset of the next free block from the pool address
    uint32_t size; // units, header included; 0 for a sentinel
};
static_assert(sizeof(SYS_PoolBlock) == 8, "a block header is one pool unit");

// Handler called by best fit when the middle is exhausted; its result is not
// used.
typedef int (*SYS_LowMemoryHandler)(void* argument);

// Best-fit blocks of at most this many units (header included) that job
// memory frees (SYS_Free) are kept on a list of their size and handed out
// again by job memory's next allocation of that size (SYS_Alloc), without a
// walk of the free list: the engine takes and gives back many small records
// of a few sizes. A kept block's link is the offset of the next kept block of
// its size with bit 0 set (1 alone ends the list); a block best fit hands out
// has link 0. The pool gives kept blocks back to its free list before it
// grows its area, calls the low-memory handler or lends its middle.
inline constexpr uint32_t SYS_POOL_KEPT_UNITS = 64;

// Debug builds (the test build) fill the user bytes of every block a pool
// takes back with this byte, so that a record used after it was freed reads
// as garbage at once instead of its old values: a signed byte field reads
// negative, a pointer reads as an address no pool hands out. Release builds
// leave freed blocks as they are.
inline constexpr uint8_t SYS_POOL_POISON_BYTE = 0xDB;
#ifdef NDEBUG
inline constexpr bool SYS_POOL_POISONS = false;
#else
inline constexpr bool SYS_POOL_POISONS = true;
#endif

// Smallest block a pool accepts.
inline constexpr size_t SYS_POOL_MIN_BLOCK = 102400;
// Areas grow by at least this many units (8,192 bytes).
inline constexpr uint32_t SYS_POOL_GROWTH_UNITS = 1024;

struct SYS_Pool {
    uint8_t* units;                 // unit i lies at units + 8 * i
    SYS_PoolBlock bestSentinel;     // closes the best-fit free list
    SYS_PoolBlock firstSentinel;    // closes the first-fit free list
    uint32_t bestRover;             // offset of the node after which best fit searches; 0: none yet
    uint32_t firstRover;            // the same for first fit
    uint32_t blockSize;             // bytes, as given at creation
    uint32_t bottom;                // units of the best-fit area, from unit 0 up
    uint32_t top;                   // units of the first-fit area, from the last unit down
    uint32_t total;                 // units the pool can hand out
    int32_t suspended;              // first fit suspended
    int32_t lent;                   // middle lent out
    int32_t firstFitCap;            // units, -1 for none
    int32_t firstFitAtRegistration; // first-fit units when the handler was set, -1 for none
    SYS_LowMemoryHandler handler;
    void* handlerArgument;
    uint32_t keptCount;                       // blocks on the kept lists
    uint32_t kept[SYS_POOL_KEPT_UNITS + 1];   // by units: offset of the newest kept block, 0 none
    uint32_t ignoredFrees;                    // frees ignored (second frees, foreign blocks)
};

// Job memory: the display-list pool (rest of buffer A) and the raster pool
// (buffer C), each with its temp-file manager; allocations and file
// operations go to the current pair.
struct SYS_JobMemory {
    SYS_Pool* rasterPool;
    SYS_Pool* displayListPool;
    SYS_Pool* currentPool;
    SYS_TempFileManager* rasterFiles;
    SYS_TempFileManager* displayListFiles;
    SYS_TempFileManager* currentFiles;
    // Test hook of this job memory alone (SYS_FailNthJobAllocation): the
    // allocations still to succeed before one fails; 0 when none is to.
    uint64_t failCountdown;
};

// Output memory: one pool over the rest of buffer B and its temp-file manager.
struct SYS_OutputMemory {
    SYS_Pool* pool;
    SYS_TempFileManager* files;
    // Test hook of this output memory alone (SYS_FailNthOutputAllocation):
    // the allocations still to succeed before one fails; 0 when none is to.
    uint64_t failCountdown;
};

// Free-space statistics of one pool (nothing in the engine reads them).
struct SYS_PoolListStatistics {
    uint32_t largest;  // bytes
    uint32_t smallest; // bytes, 0 when the list is empty
    uint32_t count;
    double mean;     // bytes
    double variance; // bytes squared
};
struct SYS_PoolStatistics {
    uint32_t totalBytes;
    uint32_t bottomBytes;
    uint32_t topBytes;
    uint64_t freeBytes; // both lists
    SYS_PoolListStatistics bestFit;
    SYS_PoolListStatistics firstFit;
};

// --- Pools -----------------------------------------------------------------

// A pool at the start of the block. Null for a null block, a block below
// SYS_POOL_MIN_BLOCK or above 4 GiB (offsets are 32-bit).
SYS_Pool* SYS_Pool_Create(void* block, size_t size);
// Pools are never torn down one by one; the release hook does nothing.
void SYS_Pool_Release(SYS_Pool* pool);

// Best fit. Null when the request cannot be served (also when its unit count
// does not fit 32 bits, or while the middle is lent).
void* SYS_Pool_Alloc(SYS_Pool* pool, size_t size);
// Frees a best-fit block. A block outside the best-fit area (below bottom),
// one already free or one overlapping a free block is ignored (debug builds
// report it): a second free must neither hang the list nor hand the memory
// out twice.
void SYS_Pool_Free(SYS_Pool* pool, void* block);
// First fit from the top of the block.
void* SYS_Pool_AllocFirstFit(SYS_Pool* pool, size_t size);
// Frees a first-fit block; blocks outside the first-fit area (above
// total - top) and second frees are ignored as for best fit.
void SYS_Pool_FreeFirstFit(SYS_Pool* pool, void* block);
// Whether a user address lies in the pool's units.
bool SYS_Pool_Contains(const SYS_Pool* pool, const void* block);
// Gives every kept block back to the best-fit free list (merged with its free
// neighbours as any free is).
void SYS_Pool_ReleaseKept(SYS_Pool* pool);
// Grows the first-fit area by max(units, 1024) and returns the free-list node
// after which the search continues; null when there is no room or the cap is
// reached.
SYS_PoolBlock* SYS_Pool_GrowFirstFit(SYS_Pool* pool, uint32_t units);

int SYS_Pool_SetLowMemoryHandler(SYS_Pool* pool, uint32_t byteLimit, SYS_LowMemoryHandler handler,
                                 void* argument);
// Lends the middle (after giving the highest best-fit block back to it when
// it touches the middle): address and size in bytes. Until returned, both
// allocators refuse and first-fit frees are dropped.
int SYS_Pool_LendFreeTail(SYS_Pool* pool, void** address, size_t* size);
int SYS_Pool_ReturnFreeTail(SYS_Pool* pool, void* address);

// Units a request of size bytes takes; 0 when the count does not fit 32 bits.
uint32_t SYS_Pool_UnitsFor(size_t size);

// Kept blocks count as free blocks of the best-fit list.
int SYS_GetStatistics(SYS_Pool* pool, SYS_PoolStatistics* record);

// What a pool still hands out: the blocks of either allocator not given back
// (kept blocks count as given back), and their user bytes. A job gives back
// what it took, so at its end a pool holds what it held at its start.
struct SYS_PoolHeld {
    uint32_t blocks;
    uint64_t bytes;
};
// 0; -1 for a null argument or when the blocks of an area do not tile it (a
// damaged pool).
int SYS_Pool_Held(SYS_Pool* pool, SYS_PoolHeld* held);

// --- Job memory --------------------------------------------------------------

// addresses[0], sizes[0]: the display-list space (the record goes at its
// start, the display-list pool behind it); addresses[1], sizes[1]: buffer C.
// Mode must be 2 or 3. Null on a wrong mode, a block below the minimum or a
// temp-file manager that cannot be made.
SYS_JobMemory* SYS_CreateJobMemory(void* const* addresses, const size_t* sizes, int mode,
                                   const char* tempDirectory);
// Destroys both temp-file managers; the memory itself lies in the buffers.
int SYS_DestroyJobMemory(SYS_JobMemory* memory);
int SYS_SelectRasterPool(SYS_JobMemory* memory);
int SYS_SelectDisplayListPool(SYS_JobMemory* memory);

// Allocations use the current pool; frees go to the pool whose units hold the
// block, whichever pool is current. A small block freed here is kept for the
// next allocation of its size (SYS_POOL_KEPT_UNITS); a second free of it is
// ignored as the pool ignores one.
void* SYS_Alloc(SYS_JobMemory* memory, size_t size);
void SYS_Free(SYS_JobMemory* memory, void* block);
void* SYS_AllocFirstFit(SYS_JobMemory* memory, size_t size);
void SYS_FreeFirstFit(SYS_JobMemory* memory, void* block);
int SYS_SetLowMemoryHandler(SYS_JobMemory* memory, uint32_t byteLimit, SYS_LowMemoryHandler handler,
                            void* argument);
int SYS_SuspendFirstFit(SYS_JobMemory* memory);
int SYS_ResumeFirstFit(SYS_JobMemory* memory);
int SYS_LendFreeTail(SYS_JobMemory* memory, void** address, size_t* size);
int SYS_ReturnFreeTail(SYS_JobMemory* memory, void* address);
int32_t SYS_GetDisplayListPoolSize(SYS_JobMemory* memory);
int SYS_TraceStatistics(SYS_JobMemory* memory);
// What job memory still holds, for the check at a job's end: each pool's
// blocks, each temp-file manager's open files and lost slots
// (SYS_TempFileManager_Held). Two accounts compare equal when nothing was
// taken between them and kept.
struct SYS_JobMemoryHeld {
    SYS_PoolHeld displayList, raster;
    int openFiles;  // both managers
    int lostSlots;  // both managers
    bool operator==(const SYS_JobMemoryHeld& o) const {
        return displayList.blocks == o.displayList.blocks &&
               displayList.bytes == o.displayList.bytes && raster.blocks == o.raster.blocks &&
               raster.bytes == o.raster.bytes && openFiles == o.openFiles &&
               lostSlots == o.lostSlots;
    }
};
int SYS_JobMemory_Held(SYS_JobMemory* memory, SYS_JobMemoryHeld* held);

// Test hook: the n-th SYS_Alloc of this job memory from now (1: the next
// one) answers null, once. n == 0 clears it. The hook is the memory's own
// field: other job memories are not affected. Only tests call it.
void SYS_FailNthJobAllocation(SYS_JobMemory* memory, uint64_t n);

// The page manager's debug hook: does nothing.
int SYS_DebugPrint(void* context, const char* format, ...);
void* SYS_HeapAlloc(size_t size);
void SYS_HeapFree(void* block);

// --- Output memory -----------------------------------------------------------

// *address, *size: buffer B; the record goes at its start. Mode must be 1.
SYS_OutputMemory* SYS_CreateOutputMemory(void* const* address, const size_t* size, int mode,
                                         const char* tempDirectory);
// Destroys the temp-file manager (its temporary files are closed and deleted).
int SYS_DestroyOutputMemory(SYS_OutputMemory* memory);

// Best fit on the output pool. Contents are not cleared.
void* SYS_OutputAlloc(SYS_OutputMemory* memory, size_t size);
// Test hook: the n-th SYS_OutputAlloc of this output memory from now (1:
// the next one) answers null, once. n == 0 clears it. Only tests call it.
void SYS_FailNthOutputAllocation(SYS_OutputMemory* memory, uint64_t n);
void SYS_OutputFree(SYS_OutputMemory* memory, void* block);

// The band output's debug hook behind its log routine: does nothing.
int SYS_OutputDebugPrint(SYS_OutputMemory* memory, const char* format, const char* text);
void* SYS_OutputHeapAlloc(size_t size);
void SYS_OutputHeapFree(void* block);
size_t SYS_OutputHeapSize();
