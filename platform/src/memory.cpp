#include "win32/memory.h"
#include "win32/error.h"
#include "vast/handles.h"
#include "vast/platform_testing.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "internal.h"

namespace vast::platform {
namespace {

constexpr uint64_t kGlobalMagic = 0x4C424F4C47545356ULL; // global and local blocks
constexpr uint64_t kHeapMagic = 0x5041454854534156ULL;   // blocks of a heap

struct Heap;

// Every block starts with this header; the caller's memory follows it and
// keeps malloc's 16-byte alignment.
struct alignas(16) Header {
    uint64_t magic;
    size_t size;
    Heap* heap;
    uint32_t locks;
    uint32_t flags;
};
static_assert(sizeof(Header) == 32);

Header* HeaderOf(const void* p) {
    return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(p)) -
                                     sizeof(Header));
}
void* Body(Header* h) {
    return reinterpret_cast<char*>(h) + sizeof(Header);
}

// --- failure injection
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_failAt{0};
std::atomic<uint64_t> g_liveGlobal{0}; // global and local blocks not yet freed

// Counts one allocation; false when it is the one to fail.
bool AllocationAllowed() {
    uint64_t n = ++g_allocations;
    uint64_t at = n;
    if (g_failAt.load() == n && g_failAt.compare_exchange_strong(at, 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

const SandboxReset s_reset([] { g_failAt = 0; });

Header* NewBlock(size_t bytes, bool zero, uint64_t magic, Heap* heap, uint32_t flags) {
    if (bytes > (SIZE_MAX >> 1) || !AllocationAllowed()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* h = static_cast<Header*>(zero ? std::calloc(1, sizeof(Header) + bytes)
                                        : std::malloc(sizeof(Header) + bytes));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    *h = Header{magic, bytes, heap, 0, flags};
    return h;
}

// Resizes a block; the header moves with it. nullptr leaves the old one.
Header* ResizeBlock(Header* h, size_t bytes, bool zero, bool mayMove) {
    if (bytes > (SIZE_MAX >> 1) || !AllocationAllowed()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    size_t old = h->size;
    if (bytes > old && !mayMove) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Header* n = h;
    if (bytes > old) {
        n = static_cast<Header*>(std::realloc(h, sizeof(Header) + bytes));
        if (!n) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (zero) {
            std::memset(static_cast<char*>(Body(n)) + old, 0, bytes - old);
        }
    }
    n->size = bytes; // shrinking keeps the block where it is
    return n;
}

Header* GlobalHeader(const void* p) {
    if (!p) {
        return nullptr;
    }
    Header* h = HeaderOf(p);
    return h->magic == kGlobalMagic ? h : nullptr;
}

// --- heaps
struct Heap : handles::Object {
    std::mutex lock;
    std::unordered_set<Header*> blocks;
    bool process = false;

    void FreeAll() {
        std::lock_guard<std::mutex> g(lock);
        for (Header* h : blocks) {
            h->magic = 0;
            std::free(h);
        }
        blocks.clear();
    }
    BOOL Close() override {
        if (process) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        FreeAll();
        return TRUE;
    }
    ~Heap() override { FreeAll(); }
};

handles::Kind HeapKind() {
    static const handles::Kind k = handles::RegisterKind("heap");
    return k;
}

std::shared_ptr<Heap> FindHeap(HANDLE h) {
    auto heap = handles::Get<Heap>(h, HeapKind());
    if (!heap) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return heap;
}

// Finds a block of the heap (the heap's lock held by the caller).
bool Owns(Heap& heap, const void* p) {
    return p && heap.blocks.count(HeaderOf(p)) != 0;
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {
void FailNthAllocation(uint64_t n) {
    vp::g_failAt = n ? vp::g_allocations.load() + n : 0;
}
void ClearAllocationFailure() {
    vp::g_failAt = 0;
}
uint64_t AllocationCount() {
    return vp::g_allocations.load();
}
uint64_t LiveGlobalBlockCount() {
    return vp::g_liveGlobal.load();
}
} // namespace vast::testing

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    vp::Header* h = vp::NewBlock(dwBytes, uFlags & GMEM_ZEROINIT, vp::kGlobalMagic, nullptr,
                                 uFlags & GMEM_MOVEABLE);
    if (!h) {
        return nullptr;
    }
    ++vp::g_liveGlobal;
    return vp::Body(h);
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
    vp::Header* h = vp::GlobalHeader(hMem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (uFlags & GMEM_MODIFY) {
        h->flags = (h->flags & ~GMEM_MOVEABLE) | (uFlags & GMEM_MOVEABLE);
        return hMem;
    }
    // A moveable block, or any block when the caller allows moving, may move.
    bool mayMove = (h->flags & GMEM_MOVEABLE) || (uFlags & GMEM_MOVEABLE);
    vp::Header* n = vp::ResizeBlock(h, dwBytes, uFlags & GMEM_ZEROINIT, mayMove);
    return n ? vp::Body(n) : nullptr;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
    if (!hMem) {
        return nullptr;
    }
    vp::Header* h = vp::GlobalHeader(hMem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return hMem;
    }
    h->magic = 0;
    std::free(h);
    --vp::g_liveGlobal;
    return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL hMem) {
    vp::Header* h = vp::GlobalHeader(hMem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return h->size;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID pMem) {
    if (!vp::GlobalHeader(pMem)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<void*>(pMem);
}

LPVOID WINAPI GlobalLock(HGLOBAL hMem) {
    vp::Header* h = vp::GlobalHeader(hMem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((h->flags & GMEM_MOVEABLE) && h->locks < 0xFF) {
        ++h->locks;
    }
    return hMem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hMem) {
    vp::Header* h = vp::GlobalHeader(hMem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (h->locks == 0) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    if (--h->locks == 0) {
        SetLastError(NO_ERROR);
        return FALSE;
    }
    return TRUE;
}

UINT WINAPI GlobalFlags(HGLOBAL hMem) {
    vp::Header* h = vp::GlobalHeader(hMem);
    if (!h) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0x8000u; // GMEM_INVALID_HANDLE
    }
    return h->locks;
}

HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes) {
    return GlobalAlloc(uFlags, uBytes);
}
HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
    return GlobalReAlloc(hMem, uBytes, uFlags);
}
HLOCAL WINAPI LocalFree(HLOCAL hMem) {
    return GlobalFree(hMem);
}
SIZE_T WINAPI LocalSize(HLOCAL hMem) {
    return GlobalSize(hMem);
}
LPVOID WINAPI LocalLock(HLOCAL hMem) {
    return GlobalLock(hMem);
}
BOOL WINAPI LocalUnlock(HLOCAL hMem) {
    return GlobalUnlock(hMem);
}

HANDLE WINAPI HeapCreate(DWORD, SIZE_T, SIZE_T) {
    return vast::handles::Insert(vp::HeapKind(), std::make_shared<vp::Heap>());
}

BOOL WINAPI HeapDestroy(HANDLE hHeap) {
    auto heap = vp::FindHeap(hHeap);
    if (!heap) {
        return FALSE;
    }
    if (heap->process) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return vast::handles::Close(hHeap, vp::HeapKind());
}

HANDLE WINAPI GetProcessHeap(void) {
    static std::mutex lock;
    static std::shared_ptr<vp::Heap>* heap = new std::shared_ptr<vp::Heap>;
    static HANDLE handle = nullptr;
    std::lock_guard<std::mutex> g(lock);
    if (!handle || !vast::handles::Lookup(handle, vp::HeapKind())) {
        if (!*heap) {
            *heap = std::make_shared<vp::Heap>();
            (*heap)->process = true;
        }
        handle = vast::handles::Insert(vp::HeapKind(), *heap);
    }
    return handle;
}

LPVOID WINAPI HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
    auto heap = vp::FindHeap(hHeap);
    if (!heap) {
        return nullptr;
    }
    vp::Header* h =
        vp::NewBlock(dwBytes, dwFlags & HEAP_ZERO_MEMORY, vp::kHeapMagic, heap.get(), 0);
    if (!h) {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(heap->lock);
    heap->blocks.insert(h);
    return vp::Body(h);
}

LPVOID WINAPI HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
    auto heap = vp::FindHeap(hHeap);
    if (!heap) {
        return nullptr;
    }
    std::lock_guard<std::mutex> g(heap->lock);
    if (!vp::Owns(*heap, lpMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    vp::Header* old = vp::HeaderOf(lpMem);
    vp::Header* n = vp::ResizeBlock(old, dwBytes, dwFlags & HEAP_ZERO_MEMORY,
                                    !(dwFlags & HEAP_REALLOC_IN_PLACE_ONLY));
    if (!n) {
        return nullptr;
    }
    if (n != old) {
        heap->blocks.erase(old);
        heap->blocks.insert(n);
    }
    return vp::Body(n);
}

BOOL WINAPI HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
    auto heap = vp::FindHeap(hHeap);
    if (!heap) {
        return FALSE;
    }
    if (!lpMem) {
        return TRUE;
    }
    std::lock_guard<std::mutex> g(heap->lock);
    if (!vp::Owns(*heap, lpMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vp::Header* h = vp::HeaderOf(lpMem);
    heap->blocks.erase(h);
    h->magic = 0;
    std::free(h);
    return TRUE;
}

SIZE_T WINAPI HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
    auto heap = vp::FindHeap(hHeap);
    if (!heap) {
        return static_cast<SIZE_T>(-1);
    }
    std::lock_guard<std::mutex> g(heap->lock);
    if (!vp::Owns(*heap, lpMem)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return static_cast<SIZE_T>(-1);
    }
    return vp::HeaderOf(lpMem)->size;
}
