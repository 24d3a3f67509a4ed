#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "sandbox.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace {

using vast::testing::SandboxTest;

bool AllZero(const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (b[i]) {
            return false;
        }
    }
    return true;
}

TEST(GlobalMemory, SizeHandleAndZeroFill) {
    for (UINT flags : {GPTR, GHND, static_cast<UINT>(GMEM_FIXED | GMEM_ZEROINIT)}) {
        void* p = GlobalLock(GlobalAlloc(flags, 1000));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(AllZero(p, 1000));
        EXPECT_EQ(GlobalSize(GlobalHandle(p)), 1000u);
        GlobalUnlock(GlobalHandle(p));
        EXPECT_EQ(GlobalFree(GlobalHandle(p)), nullptr);
    }
    void* p = GlobalAlloc(GMEM_FIXED, 256);
    // An address inside a block is not a block.
    SetLastError(0);
    EXPECT_EQ(GlobalHandle(static_cast<char*>(p) + 64), nullptr);
    EXPECT_EQ(GlobalSize(static_cast<char*>(p) + 64), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // Neither is memory that no global block holds: nothing in front of it
    // is read (a stray read would stop an ASan build here).
    char stack[8] = {};
    HANDLE heap = HeapCreate(0, 0, 0);
    void* heapBlock = HeapAlloc(heap, 0, 64);
    void* mallocBlock = std::malloc(16);
    for (void* other : {static_cast<void*>(stack), static_cast<void*>(static_cast<char*>(p) + 3),
                        heapBlock, mallocBlock}) {
        SetLastError(0);
        EXPECT_EQ(GlobalHandle(other), nullptr);
        EXPECT_EQ(GlobalSize(other), 0u);
        EXPECT_EQ(GlobalLock(other), nullptr);
        EXPECT_EQ(GlobalFree(other), other);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    std::free(mallocBlock);
    HeapFree(heap, 0, heapBlock);
    HeapDestroy(heap);
    // A block freed twice: the second free is refused, not a second release.
    void* twice = GlobalAlloc(GMEM_FIXED, 32);
    EXPECT_EQ(GlobalFree(twice), nullptr);
    EXPECT_EQ(GlobalFree(twice), twice);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    void* empty = GlobalAlloc(GMEM_FIXED, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(GlobalSize(empty), 0u);
    GlobalFree(empty);
    GlobalFree(p);
}

TEST(GlobalMemory, ReAllocKeepsContentsZeroesGrowthAndRespectsFixed) {
    auto* p = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 16));
    std::memset(p, 0xAB, 16);
    // A fixed block does not move unless the caller allows it: growth fails
    // and leaves the block as it was.
    EXPECT_EQ(GlobalReAlloc(p, 4096, GMEM_ZEROINIT), nullptr);
    EXPECT_EQ(GlobalSize(p), 16u);
    auto* q = static_cast<unsigned char*>(GlobalReAlloc(p, 4096, GMEM_MOVEABLE | GMEM_ZEROINIT));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(GlobalSize(q), 4096u);
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(q[i], 0xAB);
    }
    EXPECT_TRUE(AllZero(q + 16, 4096 - 16));
    // Shrinking stays in place.
    EXPECT_EQ(GlobalReAlloc(q, 8, 0), q);
    EXPECT_EQ(GlobalSize(q), 8u);
    GlobalFree(q);
}

TEST(GlobalMemory, LockCountOfMoveableBlocks) {
    HGLOBAL h = GlobalAlloc(GHND, 8);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalFlags(h), 2u);
    EXPECT_TRUE(GlobalUnlock(h));
    SetLastError(12345);
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
    GlobalFree(h);
}

TEST(Heaps, BlocksBelongToTheirHeapAndDestroyFreesThemAll) {
    HANDLE a = HeapCreate(0, 0, 0);
    HANDLE b = HeapCreate(0, 0, 0);
    ASSERT_NE(a, nullptr);
    void* pa = HeapAlloc(a, HEAP_ZERO_MEMORY, 100);
    ASSERT_NE(pa, nullptr);
    EXPECT_TRUE(AllZero(pa, 100));
    EXPECT_EQ(HeapSize(a, 0, pa), 100u);
    EXPECT_EQ(HeapSize(b, 0, pa), static_cast<SIZE_T>(-1));
    EXPECT_FALSE(HeapFree(b, 0, pa));
    EXPECT_TRUE(HeapFree(a, 0, nullptr));

    void* grown = HeapReAlloc(a, HEAP_ZERO_MEMORY, pa, 300);
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(AllZero(grown, 300));
    EXPECT_EQ(HeapReAlloc(a, HEAP_REALLOC_IN_PLACE_ONLY, grown, 5000), nullptr);
    EXPECT_EQ(HeapSize(a, 0, grown), 300u);

    // Blocks left in a destroyed heap are freed with it (the leak checker
    // of the sanitised build would report them otherwise), and test builds
    // keep an account of them: their count, bytes and where they came from.
    for (int i = 0; i < 10; ++i) {
        ASSERT_NE(HeapAlloc(a, 0, 64 + i), nullptr);
    }
    EXPECT_EQ(vast::testing::HeapBlockCount(a), 11u);
    EXPECT_EQ(vast::testing::TakeLeftHeapBlocks().blocks, 0u);
    EXPECT_TRUE(HeapDestroy(a));
    EXPECT_EQ(vast::testing::HeapBlockCount(a), 0u);
    const vast::testing::LeftHeapBlocks left = vast::testing::TakeLeftHeapBlocks();
    EXPECT_EQ(left.blocks, 11u); // the ten and the grown block
    EXPECT_EQ(left.bytes, 300u + 10 * 64 + 45);
    EXPECT_NE(left.report.find("68 bytes allocated by"), std::string::npos) << left.report;
    EXPECT_NE(left.report.find("test_memory"), std::string::npos) << left.report;
    // Taken once: the account starts empty again.
    EXPECT_EQ(vast::testing::TakeLeftHeapBlocks().blocks, 0u);
    EXPECT_EQ(HeapAlloc(a, 0, 8), nullptr);
    EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
    EXPECT_EQ(GetProcessHeap(), GetProcessHeap());
    void* pp = HeapAlloc(GetProcessHeap(), 0, 10);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, pp));
    EXPECT_TRUE(HeapDestroy(b));
}

class AllocationFailure : public SandboxTest {};

TEST_F(AllocationFailure, TheNthAllocationOfAnyAllocatorFailsOnce) {
    HANDLE heap = HeapCreate(0, 0, 0);
    vast::testing::FailNthAllocation(3);
    void* a = GlobalAlloc(GPTR, 8);
    void* b = LocalAlloc(LPTR, 8);
    SetLastError(0);
    void* c = HeapAlloc(heap, 0, 8);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    void* d = HeapAlloc(heap, 0, 8);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_NE(d, nullptr);

    // A failing re-allocation leaves the block as it was.
    vast::testing::FailNthAllocation(1);
    EXPECT_EQ(GlobalReAlloc(a, 64, GMEM_MOVEABLE), nullptr);
    EXPECT_EQ(GlobalSize(a), 8u);

    // Counting lets a test sweep a failure over every allocation of a path.
    uint64_t before = vast::testing::AllocationCount();
    GlobalFree(GlobalAlloc(0, 1));
    EXPECT_EQ(vast::testing::AllocationCount(), before + 1);

    // A new sandbox clears a pending failure.
    vast::testing::FailNthAllocation(1);
    vast::testing::SetSandboxRoot(Root());
    void* e = GlobalAlloc(0, 1);
    EXPECT_NE(e, nullptr);
    GlobalFree(e);
    GlobalFree(a);
    LocalFree(b);
    HeapFree(heap, 0, d);
    HeapDestroy(heap);
}

// What a test takes and still holds at its end is named with the calls that
// took it (the tests' support fails the test on it); what it gave back, and
// what was taken before the account opened or after it closed, is not.
TEST_F(AllocationFailure, TheKeptAccountNamesWhatIsStillHeld) {
    HGLOBAL before = GlobalAlloc(GMEM_FIXED, 11);
    vast::testing::StartKeptAccount();
    HGLOBAL global = GlobalAlloc(GMEM_FIXED, 24);
    HLOCAL local = LocalAlloc(LMEM_FIXED, 40);
    local = LocalReAlloc(local, 4000, LMEM_MOVEABLE); // moves with its account
    GlobalFree(GlobalAlloc(GMEM_FIXED, 1));
    void* heapBlock = HeapAlloc(GetProcessHeap(), 0, 33);
    HANDLE heap = HeapCreate(0, 0, 0);
    HeapFree(heap, 0, HeapAlloc(heap, 0, 8));
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    HANDLE file = CreateFileW(u"C:\\kept.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const vast::testing::KeptThings kept = vast::testing::TakeKeptThings();
    EXPECT_EQ(kept.count, 7u) << kept.report;
    for (const char* named :
         {"global or local block of 24 bytes allocated by", "global or local block of 4000 bytes",
          "process heap block of 33 bytes", "heap opened by",
          "registry key HKEY_CURRENT_USER\\Software\\Kept opened", "kept.txt opened",
          "event opened", "test_memory.cpp"}) {
        EXPECT_NE(kept.report.find(named), std::string::npos) << named << "\n" << kept.report;
    }
    EXPECT_EQ(kept.report.find("11 bytes"), std::string::npos) << kept.report;
    // Taken: the account is closed and what is taken now counts in none.
    HGLOBAL after = GlobalAlloc(GMEM_FIXED, 5);
    EXPECT_EQ(vast::testing::TakeKeptThings().count, 0u);
    vast::testing::StartKeptAccount();
    EXPECT_EQ(vast::testing::TakeKeptThings().count, 0u);
    for (HGLOBAL g : {before, global, local, after}) {
        GlobalFree(g);
    }
    HeapFree(GetProcessHeap(), 0, heapBlock);
    HeapDestroy(heap);
    RegCloseKey(key);
    CloseHandle(file);
    CloseHandle(event);
}

// A heap still holding blocks when the process ends fails the process, as
// does an account of a destroyed heap that no test took.
TEST(HeapsDeathTest, BlocksLeftAtTheEndFailTheProcess) {
    EXPECT_EXIT(
        {
            HeapAlloc(HeapCreate(0, 0, 0), 0, 24);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "24 bytes allocated by");
    EXPECT_EXIT(
        {
            HANDLE heap = HeapCreate(0, 0, 0);
            HeapAlloc(heap, 0, 40);
            HeapDestroy(heap);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "HeapDestroy freed 1 block");
    EXPECT_EXIT(
        {
            HANDLE heap = HeapCreate(0, 0, 0);
            HeapFree(heap, 0, HeapAlloc(heap, 0, 40));
            HeapDestroy(heap);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
