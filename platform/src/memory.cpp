// The global, local and heap allocators.
//
// In test builds (VAST_HEAP_CHECK) the allocators keep account of what the
// code forgot, as a driver verifier does: every block remembers the calls
// that allocated it and the account period it was taken in. HeapDestroy
// still frees the blocks left in the heap but records each of them
// (vast::testing::TakeLeftHeapBlocks); the blocks, global, local or of a
// heap, and the accounted handles a test took and still holds at its end
// are its kept things (vast::testing::TakeKeptThings); the tests' support
// fails the test on either. At process end the blocks still allocated in any
// heap, with records nobody took, are written to standard error and the
// process ends with status 1. The checker of the sanitised build cannot see
// any of these blocks: each is listed in a table here (the live global
// blocks, a heap's blocks), so to it a forgotten block is always reachable.
#include "win32/memory.h"
#include "win32/error.h"
#include "vast/handles.h"
#include "vast/platform_testing.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>) && \
    (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#include <sanitizer/common_interface_defs.h>
#define VAST_SYMBOLIZE_WITH_SANITIZER 1
#endif
#endif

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

// --- the account of blocks and handles (test builds)
#ifdef VAST_HEAP_CHECK
constexpr bool kHeapCheck = true;
#else
constexpr bool kHeapCheck = false;
#endif

// The open account period (0: none); periods are numbered from 1.
std::atomic<uint64_t> g_period{0};
std::atomic<uint64_t> g_lastPeriod{0};

// Where and when a block was taken.
struct Taken {
    Origin origin{};
    uint64_t period = 0;
};

// Global blocks: where they came from is kept only inside a period, since
// only the account of a period looks at it; heap blocks: always (the account
// at process end names them too).
Taken TakenNow(bool always) {
    const uint64_t period = AccountPeriod();
    return {period || always ? CaptureOrigin() : Origin{}, period};
}

// The live global (and local) blocks. A pointer is looked up here before
// anything in front of it is read, so a pointer that is no block's (a stack
// buffer, an address inside a block, a block already freed) is refused
// without reading memory that is not ours.
std::mutex g_globalMutex;
std::unordered_map<const Header*, Taken>& GlobalBlocks() {
    static auto* blocks = new std::unordered_map<const Header*, Taken>; // outlives static destructors
    return *blocks;
}

void AddGlobalBlock(const Header* h) {
    const Taken taken = TakenNow(false);
    std::lock_guard<std::mutex> lock(g_globalMutex);
    GlobalBlocks().emplace(h, taken);
}

void MoveGlobalBlock(const Header* from, const Header* to) {
    std::lock_guard<std::mutex> lock(g_globalMutex);
    auto node = GlobalBlocks().extract(from);
    if (to && !node.empty()) {
        node.key() = to;
        GlobalBlocks().insert(std::move(node));
    }
}

Header* GlobalHeader(const void* p) {
    if (!p) {
        return nullptr;
    }
    const auto at = reinterpret_cast<uintptr_t>(p);
    if (at < sizeof(Header)) {
        return nullptr;
    }
    auto* h = reinterpret_cast<Header*>(at - sizeof(Header));
    std::lock_guard<std::mutex> lock(g_globalMutex);
    return GlobalBlocks().count(h) != 0 && h->magic == kGlobalMagic ? h : nullptr;
}

// "function file:line" of a return address (the call before it), or
// "module+offset" when nothing better is known.
std::string Describe(void* returnAddress) {
    char text[512];
    const uintptr_t pc = reinterpret_cast<uintptr_t>(returnAddress) - 1;
#ifdef VAST_SYMBOLIZE_WITH_SANITIZER
    text[0] = 0;
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(pc), "%f %L", text, sizeof text);
    if (text[0] && std::strncmp(text, "<null>", 6) != 0) {
        return text;
    }
#endif
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        std::snprintf(text, sizeof text, "%s+0x%zx", slash ? slash + 1 : info.dli_fname,
                      size_t(pc - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        return text;
    }
    std::snprintf(text, sizeof text, "0x%zx", size_t(pc));
    return text;
}

// Whether a code address lies in this library (the allocator's own frames).
bool InPlatform(void* address) {
    static const void* self = [] {
        Dl_info info{};
        return dladdr(reinterpret_cast<void*>(&Describe), &info) ? info.dli_fbase : nullptr;
    }();
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fbase == self;
}

} // namespace

Origin CaptureOrigin() {
    Origin o{};
    if constexpr (kHeapCheck) {
        void* frames[o.size()];
        const int n = backtrace(frames, int(o.size()));
        std::copy(frames, frames + n, o.begin());
    }
    return o;
}

uint64_t AccountPeriod() {
    return kHeapCheck ? g_period.load(std::memory_order_relaxed) : 0;
}

std::string DescribeTaken(const std::string& what, const Origin& origin) {
    std::string line = "  " + what + " by";
    int shown = 0;
    for (void* frame : origin) {
        if (!frame || shown == 4) {
            break;
        }
        if (InPlatform(frame)) {
            continue;
        }
        // The sanitiser's own stand-in for backtrace is no caller, and the
        // test framework's frames above a test say nothing.
        const std::string where = Describe(frame);
        if (where.rfind("__interceptor_", 0) == 0) {
            continue;
        }
        if (where.find("testing::") != std::string::npos) {
            break;
        }
        line += shown++ ? "\n      from " : " ";
        line += where;
    }
    return (shown ? line : "  " + what) + "\n";
}

namespace {

// One line for a block: its size and the calls that allocated it.
std::string DescribeBlock(size_t size, const Origin& origin) {
    return DescribeTaken(std::to_string(size) + " bytes allocated", origin);
}

// What destroyed heaps left, not yet taken by a test.
struct LeftAccount {
    std::mutex lock;
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    std::string report;
};
LeftAccount& TheLeftAccount() {
    static LeftAccount* a = new LeftAccount; // read while the process ends
    return *a;
}

// --- heaps
struct Heap;
// Every heap alive, for the account at process end.
struct HeapRegistry {
    std::mutex lock;
    std::unordered_set<Heap*> heaps;
};
HeapRegistry& TheHeaps() {
    static HeapRegistry* r = new HeapRegistry; // read while the process ends
    return *r;
}

struct Heap : handles::Object {
    std::mutex lock;
    std::unordered_map<Header*, Taken> blocks; // where and when: kept in test builds only
    bool process = false;

    Heap() {
        if constexpr (kHeapCheck) {
            HeapRegistry& r = TheHeaps();
            std::lock_guard<std::mutex> g(r.lock);
            r.heaps.insert(this);
        }
    }
    // The account of the blocks still allocated ("" when none); the heap's
    // lock is held by the caller.
    std::string Account(uint64_t* count, uint64_t* bytes) const {
        std::string lines;
        for (const auto& [h, taken] : blocks) {
            ++*count;
            *bytes += h->size;
            lines += DescribeBlock(h->size, taken.origin);
        }
        return lines;
    }
    void FreeAll() {
        std::lock_guard<std::mutex> g(lock);
        for (auto& [h, taken] : blocks) {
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
        if constexpr (kHeapCheck) {
            uint64_t count = 0, bytes = 0;
            std::string lines;
            {
                std::lock_guard<std::mutex> g(lock);
                lines = Account(&count, &bytes);
            }
            if (count) {
                LeftAccount& a = TheLeftAccount();
                std::lock_guard<std::mutex> g(a.lock);
                a.blocks += count;
                a.bytes += bytes;
                a.report += "HeapDestroy freed " + std::to_string(count) +
                            " block(s) still allocated:\n" + lines;
            }
        }
        FreeAll();
        return TRUE;
    }
    ~Heap() override {
        if constexpr (kHeapCheck) {
            HeapRegistry& r = TheHeaps();
            std::lock_guard<std::mutex> g(r.lock);
            r.heaps.erase(this);
        }
        FreeAll();
    }
};

// At process end: the blocks still allocated in every heap and what
// destroyed heaps left unseen; any of them ends the process with status 1.
// A static of this library: it ends after the libraries loaded on top of it.
struct ExitCheck {
    ~ExitCheck() {
        if constexpr (kHeapCheck) {
            std::string report;
            uint64_t count = 0, bytes = 0;
            {
                HeapRegistry& r = TheHeaps();
                std::lock_guard<std::mutex> g(r.lock);
                for (Heap* heap : r.heaps) {
                    std::lock_guard<std::mutex> hg(heap->lock);
                    report += heap->Account(&count, &bytes);
                }
            }
            if (count) {
                report = "heap block(s) still allocated at process end:\n" + report;
            }
            {
                LeftAccount& a = TheLeftAccount();
                std::lock_guard<std::mutex> g(a.lock);
                count += a.blocks;
                bytes += a.bytes;
                report += a.report;
            }
            if (count) {
                std::fflush(stdout);
                std::fprintf(stderr, "%s%llu heap block(s), %llu bytes, left behind\n",
                             report.c_str(), static_cast<unsigned long long>(count),
                             static_cast<unsigned long long>(bytes));
                std::fflush(stderr);
                _exit(1);
            }
        }
    }
};
const ExitCheck s_exitCheck;

handles::Kind HeapKind() {
    static const handles::Kind k = handles::RegisterKind("heap", handles::kAccounted);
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

size_t PendingAllocationFaults() {
    return g_failAt.load() != 0 ? 1 : 0;
}
void ClearAllocationFaults() {
    g_failAt = 0;
}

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
uint64_t HeapBlockCount(HANDLE heap) {
    auto h = vast::handles::Get<vp::Heap>(heap, vp::HeapKind());
    if (!h) {
        return 0;
    }
    std::lock_guard<std::mutex> g(h->lock);
    return h->blocks.size();
}
void StartKeptAccount() {
    if constexpr (vp::kHeapCheck) {
        vp::g_period = ++vp::g_lastPeriod;
    }
}

KeptThings TakeKeptThings() {
    KeptThings kept;
    const uint64_t period = vp::g_period.exchange(0);
    if (!period) {
        return kept;
    }
    std::vector<std::pair<size_t, vp::Origin>> globals;
    {
        std::lock_guard<std::mutex> lock(vp::g_globalMutex);
        for (const auto& [h, taken] : vp::GlobalBlocks()) {
            if (taken.period == period) {
                globals.emplace_back(h->size, taken.origin);
            }
        }
    }
    for (const auto& [size, origin] : globals) {
        kept.report +=
            vp::DescribeTaken("global or local block of " + std::to_string(size) + " bytes allocated",
                              origin);
    }
    kept.count += globals.size();
    {
        vp::HeapRegistry& r = vp::TheHeaps();
        std::lock_guard<std::mutex> g(r.lock);
        for (vp::Heap* heap : r.heaps) {
            std::lock_guard<std::mutex> hg(heap->lock);
            for (const auto& [h, taken] : heap->blocks) {
                if (taken.period == period) {
                    ++kept.count;
                    kept.report += vp::DescribeTaken(
                        std::string(heap->process ? "process heap" : "heap") + " block of " +
                            std::to_string(h->size) + " bytes allocated",
                        taken.origin);
                }
            }
        }
    }
    kept.report += vast::handles::KeptHandles(period, &kept.count);
    return kept;
}

LeftHeapBlocks TakeLeftHeapBlocks() {
    vp::LeftAccount& a = vp::TheLeftAccount();
    std::lock_guard<std::mutex> g(a.lock);
    LeftHeapBlocks left{a.blocks, a.bytes, std::move(a.report)};
    a.blocks = a.bytes = 0;
    a.report.clear();
    return left;
}
} // namespace vast::testing

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
    vp::Header* h = vp::NewBlock(dwBytes, uFlags & GMEM_ZEROINIT, vp::kGlobalMagic, nullptr,
                                 uFlags & GMEM_MOVEABLE);
    if (!h) {
        return nullptr;
    }
    vp::AddGlobalBlock(h);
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
    if (n && n != h) {
        vp::MoveGlobalBlock(h, n);
    }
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
    vp::MoveGlobalBlock(h, nullptr);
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
        vast::handles::HoldForProcess(handle);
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
    const vp::Taken taken = vp::TakenNow(true);
    std::lock_guard<std::mutex> g(heap->lock);
    heap->blocks.emplace(h, taken);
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
        auto node = heap->blocks.extract(old);
        node.key() = n;
        heap->blocks.insert(std::move(node));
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
