/*
 * Checks the handle table that stands behind Windows handles, mostly through a test object that
 * counts its own closing and destruction. The first tests insert such objects under kinds
 * registered for the purpose, then look them up and close them, by kind or through CloseHandle.
 * They keep two events apart: closing ends the handle at once, while the object is destroyed when
 * its last shared reference goes. The final test turns to real handles from the Win32 calls and
 * checks which of them CloseHandle accepts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sandbox.h"
#include "vast/handles.h"
#include "vast/platform_testing_services.h"
#include "win32.h"

namespace {

namespace handles = vast::handles;

// Tallies Close and destruction separately, so a test can tell a closed handle from a freed
// object. The counters belong to the test and must outlive every reference to the object.
struct Counted : handles::Object {
    std::atomic<int>* closes;
    std::atomic<int>* destroyed;
    Counted(std::atomic<int>* c, std::atomic<int>* d) : closes(c), destroyed(d) {}
    BOOL Close() override {
        ++*closes;
        return TRUE;
    }
    ~Counted() override { ++*destroyed; }
};

TEST(HandleTable, IdsAreSmallNonZeroAndFitThirtyTwoBits) {
    const handles::Kind kind = handles::RegisterKind("test-ids", handles::kKernelObject);
    std::atomic<int> closes{0}, destroyed{0};
    std::vector<HANDLE> hs;
    for (int i = 0; i < 100; ++i) {
        HANDLE h = handles::Insert(kind, std::make_shared<Counted>(&closes, &destroyed));
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        uint32_t id = handles::ToId(h);
        ASSERT_NE(id, 0u);
        // The id alone must lead back to the same handle, since code that stores handles in 32-bit
        // fields keeps nothing else.
        ASSERT_EQ(handles::FromId(id), h); // survives a 32-bit field
        hs.push_back(h);
    }
    for (size_t i = 1; i < hs.size(); ++i) {
        EXPECT_NE(hs[i], hs[i - 1]);
    }
    EXPECT_EQ(handles::OpenCount(kind), 100u);
    for (HANDLE h : hs) {
        EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(handles::OpenCount(kind), 0u);
    EXPECT_EQ(closes, 100);
    // The table held the only reference to each object, so closing the handle also destroyed it.
    EXPECT_EQ(destroyed, 100);
}

TEST(HandleTable, LookupChecksKindAndCloseRunsOnce) {
    const handles::Kind a = handles::RegisterKind("test-a", handles::kKernelObject);
    const handles::Kind b = handles::RegisterKind("test-b", handles::kKernelObject);
    EXPECT_NE(a, b);
    EXPECT_STREQ(handles::KindName(a), "test-a");
    std::atomic<int> closes{0}, destroyed{0};
    HANDLE h = handles::Insert(a, std::make_shared<Counted>(&closes, &destroyed));

    // The reference returned here is a temporary that ends with the statement, so it does not keep
    // the object alive later on.
    EXPECT_NE(handles::Lookup(h, a), nullptr);
    EXPECT_NE(handles::Lookup(h, handles::kAnyKind), nullptr);
    SetLastError(0);
    EXPECT_EQ(handles::Lookup(h, b), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(handles::Close(h, b)); // the wrong kind leaves it open
    EXPECT_EQ(handles::KindOf(h), a);

    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closes, 1);
    SetLastError(0);
    // The handle no longer names anything, so the second call fails before reaching the object and
    // the count stays at 1.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(closes, 1);
    // Null, the invalid marker and an id this test never obtained must all be refused.
    for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, handles::FromId(0x7FFFFFF0u)}) {
        EXPECT_FALSE(CloseHandle(bad));
    }
}

TEST(HandleTable, ObjectOutlivesConcurrentCloseWhileInUse) {
    const handles::Kind kind = handles::RegisterKind("test-race", handles::kKernelObject);
    std::atomic<int> closes{0}, destroyed{0};
    HANDLE h = handles::Insert(kind, std::make_shared<Counted>(&closes, &destroyed));
    // A second reference beside the table's, as a call still working on the object would hold.
    auto held = handles::Lookup(h, kind);
    std::thread closer([&] { EXPECT_TRUE(CloseHandle(h)); });
    // Joined before the checks, so the close has fully finished on the other thread. Close has run
    // by then, but the destructor waits for held.
    closer.join();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(destroyed, 0); // still referenced here
    held.reset();
    EXPECT_EQ(destroyed, 1);
}

// CloseHandle closes kernel objects only: a module, registry key, printer,
// search or heap handed to it stays open (ERROR_INVALID_HANDLE), so it cannot
// bypass FreeLibrary, RegCloseKey, ClosePrinter, FindClose or HeapDestroy.
class NonKernelHandles : public vast::testing::SandboxTest {};

TEST_F(NonKernelHandles, CloseHandleRefusesThemAndTheirOwnCloseStillWorks) {
    HMODULE module = LoadLibraryW(u"vasttestmod.dll");
    ASSERT_NE(module, nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Vast\\Handles", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(CreateDirectoryW(u"C:\\Find", nullptr));
    WIN32_FIND_DATAW fd;
    HANDLE search = FindFirstFileW(u"C:\\*", &fd);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    vast::testing::PrinterFixture fixture;
    fixture.name = u"Handles";
    vast::testing::AddPrinter(fixture);
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Handles"), &printer, nullptr));

    // The refused call must also leave the handle intact: the lines after the loop use the module
    // and then close each one through its own function, which would fail had CloseHandle taken
    // effect.
    for (HANDLE h : {HANDLE(module), HANDLE(key), search, heap, printer}) {
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(h)) << vast::handles::KindName(vast::handles::KindOf(h));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    EXPECT_NE(GetProcAddress(module, "TestMod_Add"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_TRUE(FindClose(search));
    EXPECT_TRUE(HeapDestroy(heap));
    EXPECT_TRUE(ClosePrinter(printer));

    // Kernel objects close as before.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(CloseHandle(event));
}

} // namespace
