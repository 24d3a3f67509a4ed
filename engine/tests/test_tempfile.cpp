// Temporary files: names, exclusive creation, tracking, deletion at close and
// at destruction, slot reuse, and the failure paths that must leave neither
// files nor descriptors behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "FileProbes.h"
#include "HeldAtSetUp.h"
#include "SYS_TempFile.h"
#include "sandbox.h"

namespace fs = std::filesystem;

namespace {

using vast::testing::OpenDescriptorCount;

class TempFiles : public vast::testing::SandboxTest {
  protected:
    void SetUp() override {
        SandboxTest::SetUp();
        fs::create_directories(HostDir());
        pool_ = SYS_Pool_Create(storage_.data(), storage_.size() * 8);
        ASSERT_NE(pool_, nullptr);
        held_.Take(pool_);
    }
    // Every manager a test made went back into the pool.
    void TearDown() override {
        EXPECT_EQ(held_.Check(), "");
        SandboxTest::TearDown();
    }
    std::string HostDir() const { return Root() + "/c/temp"; }
    std::set<std::string> Listing() const { return vast::testing::FileNamesIn(HostDir()); }
    static constexpr const char* kDir = "C:\\temp\\";
    std::vector<uint64_t> storage_ = std::vector<uint64_t>(40000);
    SYS_Pool* pool_ = nullptr;
    engine_test::HeldAtSetUp<SYS_Pool> held_;
};

bool IsRandomName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                       [](char c) { return c >= 'a' && c <= 'm'; });
}

} // namespace

TEST_F(TempFiles, NamesByPrefixAndDeletionAtClose) {
    struct Case {
        SYS_TempFileManager* (*create)(SYS_Pool*, const char*);
        std::string prefix;
    } cases[] = {{SYS_TempFileManager_Create, "tmpkr_"},
                 {SYS_OutputTempFileManager_Create, "tmpsif_"}};
    for (const Case& c : cases) {
        SYS_TempFileManager* manager = c.create(pool_, kDir);
        ASSERT_NE(manager, nullptr);
        FILE* first = SYS_TempFileManager_CreateTempFile(manager);
        FILE* second = SYS_TempFileManager_CreateTempFile(manager);
        ASSERT_TRUE(first && second);
        auto names = Listing();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names.count(c.prefix + "data"), 1u);
        names.erase(c.prefix + "data");
        EXPECT_TRUE(IsRandomName(*names.begin(), c.prefix)) << *names.begin();
        // The files are read-write.
        ASSERT_GE(std::fputs("abc", first), 0);
        std::rewind(first);
        char back[4] = {};
        ASSERT_EQ(std::fread(back, 1, 3, first), 3u);
        EXPECT_STREQ(back, "abc");
        EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, first), 0);
        EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, second), 0);
        EXPECT_TRUE(Listing().empty());
        EXPECT_EQ(SYS_TempFileManager_OpenCount(manager), 0);
        SYS_TempFileManager_Destroy(manager);
    }
}

TEST_F(TempFiles, UntrackedFileIsSimplyClosed) {
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    FILE* foreign = std::fopen((HostDir() + "/foreign").c_str(), "wb");
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, foreign), 0);
    EXPECT_EQ(Listing().count("foreign"), 1u);
    SYS_TempFileManager_Destroy(manager);
}

TEST_F(TempFiles, DirectoryLengthLimits) {
    struct Case {
        SYS_TempFileManager* (*create)(SYS_Pool*, const char*);
        size_t accepted;
    } cases[] = {{SYS_TempFileManager_Create, 244}, {SYS_OutputTempFileManager_Create, 243}};
    for (const Case& c : cases) {
        std::string ok(c.accepted, 'd');
        std::string tooLong(c.accepted + 1, 'd');
        SYS_TempFileManager* manager = c.create(pool_, ok.c_str());
        EXPECT_NE(manager, nullptr);
        SYS_TempFileManager_Destroy(manager);
        EXPECT_EQ(c.create(pool_, tooLong.c_str()), nullptr);
    }
}

TEST_F(TempFiles, MissingDirectoryFailsAtOnce) {
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, "C:\\missing\\");
    ASSERT_NE(manager, nullptr);
    char name[SYS_TEMP_PATH_MAX];
    EXPECT_EQ(SYS_TempFileManager_MakeTempName(manager, name), -1);
    EXPECT_EQ(SYS_TempFileManager_CreateTempFile(manager), nullptr);
    EXPECT_FALSE(fs::exists(Root() + "/c/missing"));
    SYS_TempFileManager_Destroy(manager);
}

TEST_F(TempFiles, NineteenAtOnceAndFreedSlotsAreReused) {
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    std::vector<FILE*> files;
    for (int i = 0; i < 19; ++i) {
        FILE* f = SYS_TempFileManager_CreateTempFile(manager);
        ASSERT_NE(f, nullptr) << i;
        files.push_back(f);
    }
    // The table is full: the creation fails and leaves no reserved file.
    EXPECT_EQ(SYS_TempFileManager_CreateTempFile(manager), nullptr);
    EXPECT_EQ(SYS_TempFileManager_OpenFile(manager, "plain", "wb"), nullptr);
    EXPECT_EQ(Listing().size(), 19u);
    // Closed slots serve again, over and over.
    for (int round = 0; round < 50; ++round) {
        ASSERT_EQ(SYS_TempFileManager_CloseFile(manager, files.back()), 0);
        files.back() = SYS_TempFileManager_CreateTempFile(manager);
        ASSERT_NE(files.back(), nullptr) << round;
    }
    for (FILE* f : files) {
        EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, f), 0);
    }
    EXPECT_TRUE(Listing().empty());
    SYS_TempFileManager_Destroy(manager);
}

// Every open that fails gives back the slot it took and leaves no file open
// and none behind: a file to read that is missing, one to write in a missing
// folder, a name too long, each more often than the table has slots; then a
// temporary file in a missing folder. The manager says what it holds after
// each, and the whole table still serves.
TEST_F(TempFiles, FailedOpensGiveTheirSlotsBack) {
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    ASSERT_NE(manager, nullptr);
    FILE* kept = SYS_TempFileManager_CreateTempFile(manager); // one slot in use throughout
    ASSERT_NE(kept, nullptr);
    const std::string tooLong(SYS_TEMP_PATH_MAX, 'n');
    const struct {
        const char* what;
        const char* name;
        const char* mode;
    } cases[] = {
        {"a missing file to read", "absent.bin", "rb"},
        {"a file in a missing folder", "nofolder\\new.bin", "wb"},
        {"a name too long", tooLong.c_str(), "wb"},
    };
    const std::set<std::string> before = Listing();
    for (const auto& c : cases) {
        for (int i = 0; i < SYS_TEMP_SLOTS + 2; ++i) {
            ASSERT_EQ(SYS_TempFileManager_OpenFile(manager, c.name, c.mode), nullptr) << c.what;
            SYS_TempFilesHeld held = {-1, -1};
            SYS_TempFileManager_Held(manager, &held);
            ASSERT_EQ(held.openFiles, 1) << c.what;
            ASSERT_EQ(held.lostSlots, 0) << c.what << ", open " << i;
        }
    }
    EXPECT_EQ(Listing(), before);
    SYS_TempFileManager* nowhere = SYS_TempFileManager_Create(pool_, "C:\\missing\\");
    ASSERT_NE(nowhere, nullptr);
    EXPECT_EQ(SYS_TempFileManager_CreateTempFile(nowhere), nullptr);
    SYS_TempFilesHeld held = {-1, -1};
    SYS_TempFileManager_Held(nowhere, &held);
    EXPECT_EQ(held.openFiles + held.lostSlots, 0);
    SYS_TempFileManager_Destroy(nowhere);
    std::vector<FILE*> files;
    for (int i = 1; i < SYS_TEMP_SLOTS - 1; ++i) {
        files.push_back(SYS_TempFileManager_CreateTempFile(manager));
        ASSERT_NE(files.back(), nullptr) << i;
    }
    for (FILE* f : files) {
        EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, f), 0);
    }
    EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, kept), 0);
    SYS_TempFileManager_Held(manager, &held);
    EXPECT_EQ(held.openFiles + held.lostSlots, 0);
    EXPECT_TRUE(Listing().empty());
    SYS_TempFileManager_Destroy(manager);
}

namespace {
// The open the hook refuses: counted down by each open; the one that brings
// it to 0 fails. `refused` says whether it did.
struct RefuseNthOpen {
    explicit RefuseNthOpen(int n) {
        left = n;
        refused = false;
        SYS_SetOpenHook([] { return --left == 0 ? (refused = true, EACCES) : 0; });
    }
    ~RefuseNthOpen() { SYS_SetOpenHook(nullptr); }
    static inline int left = 0;
    static inline bool refused = false;
};
} // namespace

// Every open a manager makes on the way to a file fails in turn (a temporary
// file reserves its name by creating it, then opens it; a named file is
// opened once): the call answers null, the folder's names are as before, and
// the manager holds no slot and no descriptor for it.
TEST_F(TempFiles, EachRefusedOpenFailsTheCallAndLeavesNothing) {
    const struct {
        const char* what;
        FILE* (*open)(SYS_TempFileManager*);
        int opens;
    } cases[] = {
        {"a temporary file",
         [](SYS_TempFileManager* m) { return SYS_TempFileManager_CreateTempFile(m); }, 2},
        {"a named file",
         [](SYS_TempFileManager* m) { return SYS_TempFileManager_OpenFile(m, "page.bin", "w+b"); },
         1},
    };
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    ASSERT_NE(manager, nullptr);
    const std::set<std::string> before = Listing();
    const int descriptors = OpenDescriptorCount();
    for (const auto& c : cases) {
        int n = 1;
        for (;; ++n) {
            FILE* file = nullptr;
            bool refused = false;
            {
                RefuseNthOpen fault(n);
                file = c.open(manager);
                refused = RefuseNthOpen::refused;
            }
            if (!refused) {
                ASSERT_NE(file, nullptr) << c.what;
                EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, file), 0);
                break;
            }
            EXPECT_EQ(file, nullptr) << c.what << ", open " << n;
            EXPECT_EQ(Listing(), before) << c.what << ", open " << n;
            SYS_TempFilesHeld held = {-1, -1};
            SYS_TempFileManager_Held(manager, &held);
            EXPECT_EQ(held.openFiles, 0) << c.what << ", open " << n;
            EXPECT_EQ(held.lostSlots, 0) << c.what << ", open " << n;
            EXPECT_EQ(OpenDescriptorCount(), descriptors) << c.what << ", open " << n;
        }
        EXPECT_EQ(n, c.opens + 1) << c.what << ": every open was walked";
    }
    SYS_TempFileManager_DeleteFile(manager, "page.bin");
    EXPECT_EQ(Listing(), before);
    SYS_TempFileManager_Destroy(manager);
}

TEST_F(TempFiles, DestroyClosesEverythingOnceAndDeletesTemporaries) {
    int before = OpenDescriptorCount();
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(SYS_TempFileManager_CreateTempFile(manager), nullptr);
    }
    FILE* kept = SYS_TempFileManager_OpenFile(manager, "kept.bin", "wb");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Listing().size(), 4u);
    EXPECT_EQ(SYS_TempFileManager_Destroy(manager), 0);
    EXPECT_EQ(Listing(), std::set<std::string>{"kept.bin"});
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(TempFiles, UnremovableTemporaryIsClosedOnceOnly) {
    int before = OpenDescriptorCount();
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    FILE* f = SYS_TempFileManager_CreateTempFile(manager);
    ASSERT_NE(f, nullptr);
    fs::remove(HostDir() + "/tmpkr_data"); // the removal at close will fail
    EXPECT_NE(SYS_TempFileManager_CloseFile(manager, f), 0);
    EXPECT_EQ(SYS_TempFileManager_OpenCount(manager), 0) << "the closed FILE is no longer tracked";
    EXPECT_EQ(SYS_TempFileManager_Destroy(manager), 0); // must not close it again
    EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(TempFiles, TrackedFilesAndDeletionByName) {
    SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
    FILE* f = SYS_TempFileManager_OpenFile(manager, "page.bmp", "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, f), 0);
    EXPECT_EQ(Listing().count("page.bmp"), 1u) << "ordinary files stay at close";
    f = SYS_TempFileManager_OpenFile(manager, "page.bmp", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SYS_TempFileManager_DeleteFile(manager, "page.bmp"), 0); // closes it first
    EXPECT_EQ(SYS_TempFileManager_OpenCount(manager), 0);
    EXPECT_TRUE(Listing().empty());
    EXPECT_NE(SYS_TempFileManager_DeleteFile(manager, "page.bmp"), 0);
    std::string longName(260 - 8, 'n'); // with the directory beyond 260 characters
    EXPECT_EQ(SYS_TempFileManager_OpenFile(manager, longName.c_str(), "wb"), nullptr);
    SYS_TempFileManager_Destroy(manager);
}

TEST_F(TempFiles, MemoryContextsUseTheirCurrentManager) {
    std::vector<uint64_t> a(40000), c(40000);
    void* addresses[2] = {a.data(), c.data()};
    size_t sizes[2] = {a.size() * 8, c.size() * 8};
    SYS_JobMemory* memory = SYS_CreateJobMemory(addresses, sizes, 2, kDir);
    ASSERT_NE(memory, nullptr);
    FILE* dl = SYS_CreateTempFile(memory);
    SYS_SelectRasterPool(memory);
    FILE* raster = SYS_CreateTempFile(memory); // a second manager: its own "data" name is taken
    ASSERT_TRUE(dl && raster);
    EXPECT_EQ(SYS_WriteFile(memory, "xy", 1, 2, raster), 2);
    EXPECT_EQ(SYS_WriteFile(memory, nullptr, 1, 2, raster), -1);
    EXPECT_EQ(SYS_DestroyJobMemory(memory), 0);
    EXPECT_TRUE(Listing().empty());
}

// Both memory contexts write files through one writer: a short write (here a
// full device) is -1, never a count of items that did not all go.
TEST_F(TempFiles, ShortWritesFailInBothContexts) {
    std::vector<uint64_t> a(40000), c(40000), b(40000);
    void* addresses[2] = {a.data(), c.data()};
    size_t sizes[2] = {a.size() * 8, c.size() * 8};
    SYS_JobMemory* job = SYS_CreateJobMemory(addresses, sizes, 2, kDir);
    void* address = b.data();
    size_t size = b.size() * 8;
    SYS_OutputMemory* output = SYS_CreateOutputMemory(&address, &size, 1, kDir);
    ASSERT_TRUE(job && output);
    const std::vector<char> data(1 << 20, 'x'); // more than the stream's buffer
    struct Case {
        const char* name;
        std::function<long(const void*, size_t, size_t, FILE*)> write;
    } cases[] = {
        {"job memory", [&](const void* p, size_t n, size_t k,
                           FILE* f) { return SYS_WriteFile(job, p, n, k, f); }},
        {"output memory", [&](const void* p, size_t n, size_t k,
                              FILE* f) { return SYS_OutputWriteFile(output, p, n, k, f); }},
    };
    for (const Case& w : cases) {
        SCOPED_TRACE(w.name);
        FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        EXPECT_EQ(w.write(data.data(), 1, data.size(), full), -1);
        std::fclose(full);
        FILE* fine = SYS_OutputCreateTempFile(output);
        ASSERT_NE(fine, nullptr);
        EXPECT_EQ(w.write(data.data(), 4, data.size() / 4, fine), long(data.size() / 4));
        EXPECT_EQ(w.write(nullptr, 1, 2, fine), -1);
        SYS_OutputCloseFile(output, fine);
    }
    SYS_DestroyOutputMemory(output);
    SYS_DestroyJobMemory(job);
}

// Tracked files carry a buffer of their own, far larger than a disk block.
// Whatever goes through it — uneven pieces, reads after seeks in the middle of
// a write run, appends after reads — must reach the file whole, whether the
// file is closed by itself or by the manager's destruction (the buffer may be
// freed only after the close has flushed it).
TEST_F(TempFiles, DataThroughTheFileBufferArrivesWhole) {
    std::vector<char> expected;
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u; };
    auto writePieces = [&](FILE* f, size_t total) {
        for (size_t done = 0; done < total;) {
            const size_t n = std::min<size_t>(total - done, 1 + next() % 9000);
            std::vector<char> piece(n);
            for (char& c : piece) {
                c = char(next() >> 24);
            }
            ASSERT_EQ(std::fwrite(piece.data(), 1, n, f), n);
            expected.insert(expected.end(), piece.begin(), piece.end());
            done += n;
        }
    };
    auto readBack = [](const std::string& path) {
        std::vector<char> bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        if (f != nullptr) {
            char chunk[4096];
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) {
                bytes.insert(bytes.end(), chunk, chunk + n);
            }
            std::fclose(f);
        }
        return bytes;
    };
    for (bool closeByDestroy : {false, true}) {
        SCOPED_TRACE(closeByDestroy ? "closed by the manager's destruction" : "closed alone");
        expected.clear();
        SYS_TempFileManager* manager = SYS_TempFileManager_Create(pool_, kDir);
        FILE* f = SYS_TempFileManager_OpenFile(manager, "store.bin", "w+b");
        ASSERT_NE(f, nullptr);
        writePieces(f, 3 * SYS_TEMP_FILE_BUFFER + 777);
        for (size_t at : {size_t(0), SYS_TEMP_FILE_BUFFER - 5, expected.size() - 300}) {
            char got[300];
            ASSERT_EQ(std::fseek(f, long(at), SEEK_SET), 0);
            ASSERT_EQ(std::fread(got, 1, sizeof got, f), sizeof got);
            EXPECT_TRUE(std::equal(got, got + sizeof got, expected.begin() + long(at)));
        }
        ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
        writePieces(f, SYS_TEMP_FILE_BUFFER / 2 + 3); // left in the buffer until the close
        if (closeByDestroy) {
            EXPECT_EQ(SYS_TempFileManager_Destroy(manager), 0);
        } else {
            EXPECT_EQ(SYS_TempFileManager_CloseFile(manager, f), 0);
            SYS_TempFileManager_Destroy(manager);
        }
        EXPECT_EQ(readBack(HostDir() + "/store.bin"), expected);
        fs::remove(HostDir() + "/store.bin");
    }
}
