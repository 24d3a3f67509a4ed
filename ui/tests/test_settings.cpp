// The job settings file and the settings blobs: records written by hand from
// their layout, their limits, damaged files, and the safe write order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../../common/tests/printer_fixture.h"
#include "common/io/file.h"
#include "failure_walk.h"
#include "common/printer/prn_data.h"
#include "ui/printer/printer.h"
#include "ui/settings/xset.h"
#include "vast/platform_testing_services.h"

namespace {

using Bytes = std::vector<BYTE>;

void Put16(Bytes& b, WORD v) {
    b.push_back(BYTE(v));
    b.push_back(BYTE(v >> 8));
}
void Put32(Bytes& b, DWORD v) {
    Put16(b, WORD(v));
    Put16(b, WORD(v >> 16));
}
void PutName(Bytes& b, const char* name) {
    for (int i = 0; i < 8; ++i) {
        Put16(b, i < int(std::strlen(name)) ? WORD(name[i]) : 0);
    }
}
Bytes NDevRecord(DWORD version, DWORD length, BYTE fill) {
    Bytes b;
    PutName(b, "NDEV001");
    Put32(b, version);
    Put32(b, length);
    b.insert(b.end(), length, fill);
    return b;
}
// A block of one fill byte without a box password: the file carries such a
// block byte for byte (a password goes into a record of its own).
Bytes FilledBlock(BYTE fill) {
    Bytes block(XSET_NDEV_SIZE, fill);
    DWORD size = 0;
    BYTE* field = xset_BoxPassword(block.data(), &size);
    std::memset(field, 0, size);
    return block;
}

Bytes OlqRecord(const Bytes& settings) {
    Bytes b;
    PutName(b, "OLQINFO");
    Put32(b, DWORD(settings.size()));
    b.insert(b.end(), settings.begin(), settings.end());
    return b;
}
Bytes FaxList(WORD count, BYTE fill) {
    Bytes b;
    PutName(b, "DFAX001");
    Put16(b, count);
    b.resize(XSET_FAX_HEADER, fill);
    for (WORD i = 0; i < count; ++i) {
        b.insert(b.end(), XSET_FAX_ENTRY, BYTE(fill + 1 + i));
    }
    return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Settings : public vast::testing::PrinterTest {
  protected:
    // The shared extended-settings blob as printer data holds it.
    Bytes SharedBlob() {
        void* b = nullptr;
        DWORD s = 0;
        EXPECT_TRUE(prn_GetChunkedBlob(printer_, &b, &s, u"N_Dev", u"N_DevSize"));
        Bytes out(static_cast<BYTE*>(b), static_cast<BYTE*>(b) + s);
        GlobalFree(b);
        return out;
    }
    void SetUp() override {
        PrinterTest::SetUp();
        ASSERT_TRUE(file_MakeTempName(path_, XSET_TEMP_PREFIX));
        ASSERT_TRUE(xset_GetDefaultNDev(printer_, defaults_.data()));
    }
    void WriteFileBytes(const Bytes& bytes) {
        HANDLE f = CreateFileW(path_, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        ASSERT_TRUE(bytes.empty() || WriteFile(f, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        CloseHandle(f);
    }
    Bytes ReadFileBytes(LPCWSTR path) {
        HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) {
            return {};
        }
        Bytes b(GetFileSize(f, nullptr));
        DWORD read = 0;
        if (!b.empty()) {
            EXPECT_TRUE(ReadFile(f, b.data(), DWORD(b.size()), &read, nullptr));
        }
        CloseHandle(f);
        return b;
    }
    // Reads the file asking for everything; the outputs are kept.
    int Read() {
        Free();
        nDev_.assign(XSET_NDEV_SIZE, 0xEE);
        return xset_ReadFile(printer_, path_, &fax_, nDev_.data(), &marking_, &markingSize_);
    }
    void Free() {
        GlobalFree(fax_);
        GlobalFree(marking_);
        fax_ = marking_ = nullptr;
        markingSize_ = 0;
    }
    void TearDown() override {
        Free();
        PrinterTest::TearDown();
    }
    WCHAR path_[MAX_PATH] = {};
    Bytes defaults_ = Bytes(XSET_NDEV_SIZE);
    Bytes nDev_;
    void* fax_ = nullptr;
    void* marking_ = nullptr;
    DWORD markingSize_ = 0;
};

TEST_F(Settings, OlderBlockKeepsTheNewerTailAtItsDefaults) {
    WriteFileBytes(NDevRecord(21000, 3000, 0x5A) + OlqRecord({}));
    ASSERT_EQ(Read(), 1);
    Bytes expected = defaults_;
    std::fill(expected.begin(), expected.begin() + 3000, 0x5A);
    expected[0] = BYTE(21048 & 0xFF);
    expected[1] = BYTE(21048 >> 8);
    EXPECT_EQ(nDev_, expected);
    EXPECT_EQ(fax_, nullptr); // the file ends after OLQINFO: no list, still a success
    EXPECT_EQ(marking_, nullptr);
    EXPECT_EQ(markingSize_, 0u);
}

TEST_F(Settings, RecordsOutsideTheirLimitsAreRejected) {
    const Bytes olq = OlqRecord({1, 2, 3});
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"newer version", NDevRecord(21049, XSET_NDEV_SIZE, 1) + olq},
        {"block over 3,976", NDevRecord(21048, XSET_NDEV_SIZE + 1, 1) + olq},
        {"length past the data", [] { Bytes b = NDevRecord(21048, 100, 1); b.pop_back(); return b; }()},
        {"wrong name", [] { Bytes b = NDevRecord(21048, 10, 1); b[0] = 'X'; return b; }() + olq},
        {"no OLQINFO", NDevRecord(21048, 10, 1)},
        {"two destinations sized as one",
         NDevRecord(21048, 10, 1) + olq + [] { Bytes f = FaxList(1, 3); f[16] = 2; return f; }()},
        {"a byte after the list", NDevRecord(21048, 10, 1) + olq + FaxList(1, 3) + Bytes{0}},
        {"fax list shorter than its count field", NDevRecord(21048, 10, 1) + olq + Bytes(17, 0)},
    };
    for (const Case& c : cases) {
        WriteFileBytes(c.file);
        EXPECT_EQ(Read(), 0) << c.what;
        EXPECT_EQ(fax_, nullptr) << c.what;
        EXPECT_EQ(marking_, nullptr) << c.what;
        EXPECT_EQ(markingSize_, 0u) << c.what;
    }
}

TEST_F(Settings, FileRoundTripAndEveryTruncation) {
    Bytes block = FilledBlock(0x21);
    const Bytes marking = {4, 5, 6, 7};
    const Bytes fax = FaxList(1, 0x30);
    ASSERT_EQ(fax.size(), 2184u);
    ASSERT_EQ(xset_Save(printer_, set_, path_, XSET_TARGET_FILE, fax.data(), WORD(fax.size()),
                        block.data(), marking.data(), DWORD(marking.size())),
              1);
    const Bytes file = ReadFileBytes(path_);
    Bytes expectedBlock = block;
    expectedBlock[0] = BYTE(21048 & 0xFF);
    expectedBlock[1] = BYTE(21048 >> 8);
    Bytes header;
    PutName(header, "NDEV001");
    Put32(header, 21048);
    Put32(header, XSET_NDEV_SIZE);
    EXPECT_EQ(file, header + block + OlqRecord(marking) + fax);
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(nDev_, expectedBlock);
    ASSERT_NE(fax_, nullptr);
    EXPECT_EQ(std::memcmp(fax_, fax.data(), fax.size()), 0);
    ASSERT_EQ(markingSize_, marking.size());
    EXPECT_EQ(std::memcmp(marking_, marking.data(), marking.size()), 0);

    // Cut anywhere: only the cut right after OLQINFO still loads (no list).
    const size_t afterOlq = XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_OLQ_HEADER + marking.size();
    for (size_t cut = 0; cut < file.size(); cut += cut < 64 || cut + 64 > file.size() ? 1 : 97) {
        WriteFileBytes(Bytes(file.begin(), file.begin() + cut));
        EXPECT_EQ(Read(), cut == afterOlq ? 1 : 0) << cut;
    }
    // Seeded damage: whatever the bytes, the reader stays inside them.
    std::mt19937 random(51);
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = file;
        for (int k = 0; k < 4; ++k) {
            damaged[random() % 60] = BYTE(random());
        }
        WriteFileBytes(damaged);
        Read();
    }
}

bool HoldsText(const Bytes& bytes, const std::string& text) {
    for (bool wide : {false, true}) {
        Bytes needle;
        for (char c : text) {
            needle.push_back(BYTE(c));
            if (wide) {
                needle.push_back(0);
            }
        }
        if (std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end()) {
            return true;
        }
    }
    return false;
}

// The block's box password (its Base64 form, as the box dialog stores it)
// is in the job settings file only protected for the user who wrote it: the
// same user reads it back, another user reads the rest of the block with
// an empty password, and a file of before with the password in the clear
// still reads.
TEST_F(Settings, TheBoxPasswordIsInTheFileOnlyProtected) {
    Bytes block = FilledBlock(0x21);
    DWORD size = 0;
    BYTE* field = xset_BoxPassword(block.data(), &size);
    const std::string password = "ODY0MjA5NzU="; // base64.b64encode(b"86420975")
    for (size_t i = 0; i < password.size(); ++i) {
        field[2 * i] = BYTE(password[i]);
    }
    const size_t at = size_t(field - block.data());
    const Bytes marking = {4, 5, 6, 7};
    const Bytes fax = FaxList(1, 0x30);
    ASSERT_EQ(xset_WriteFile(path_, fax.data(), WORD(fax.size()), block.data(), XSET_NDEV_SIZE,
                             marking.data(), DWORD(marking.size())),
              1);
    const Bytes file = ReadFileBytes(path_);
    EXPECT_FALSE(HoldsText(file, password));
    EXPECT_FALSE(HoldsText(file, "86420975"));
    Bytes expected = block;
    expected[0] = BYTE(21048 & 0xFF);
    expected[1] = BYTE(21048 >> 8);
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(nDev_, expected);
    ASSERT_NE(fax_, nullptr);
    EXPECT_EQ(std::memcmp(fax_, fax.data(), fax.size()), 0);

    // Another user: the block and the list, with no password.
    vast::testing::SetUserName(u"Mallory");
    ASSERT_EQ(Read(), 1);
    Bytes empty = expected;
    std::fill(empty.begin() + long(at), empty.begin() + long(at + size), BYTE(0));
    EXPECT_EQ(nDev_, empty);
    EXPECT_NE(fax_, nullptr);
    vast::testing::SetUserName(u"User");

    // Cut inside the protected record: not read.
    const size_t secretAt = XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_OLQ_HEADER + marking.size();
    WriteFileBytes(Bytes(file.begin(), file.begin() + long(secretAt + 30)));
    EXPECT_EQ(Read(), 0);

    // A file of before: the password in the block, no protected record.
    Bytes header;
    PutName(header, "NDEV001");
    Put32(header, 21048);
    Put32(header, XSET_NDEV_SIZE);
    WriteFileBytes(header + block + OlqRecord(marking) + fax);
    ASSERT_EQ(Read(), 1);
    EXPECT_EQ(nDev_, expected);
}

// The shared block in printer data, which every user of the printer reads,
// holds its box password only protected for the machine: the blob holds
// neither the password nor its Base64 form, every user reads it back, and
// a blob of before with the password in the clear still reads.
TEST_F(Settings, TheSharedBlocksBoxPasswordIsProtectedForTheMachine) {
    Bytes block = FilledBlock(0x21);
    block[0] = BYTE(21048 & 0xFF);
    block[1] = BYTE(21048 >> 8);
    DWORD size = 0;
    BYTE* field = xset_BoxPassword(block.data(), &size);
    const std::string password = "ODY0MjA5NzU="; // base64.b64encode(b"86420975")
    for (size_t i = 0; i < password.size(); ++i) {
        field[2 * i] = BYTE(password[i]);
    }
    const Bytes fax = FaxList(1, 0x30);
    const auto stored = [&] { return SharedBlob(); };
    const auto load = [&] {
        Free();
        nDev_.assign(XSET_NDEV_SIZE, 0);
        EXPECT_EQ(xset_LoadNDev(printer_, set_, XSET_TARGET_PRINTER, nDev_.data(), &fax_), 1);
        return nDev_;
    };
    ASSERT_EQ(xset_SaveNDev(printer_, set_, XSET_TARGET_PRINTER, block.data(), fax.data(),
                            WORD(fax.size())),
              1);
    const Bytes blob = stored();
    EXPECT_FALSE(HoldsText(blob, password));
    EXPECT_FALSE(HoldsText(blob, "86420975"));
    EXPECT_EQ(load(), block);
    ASSERT_NE(fax_, nullptr);
    EXPECT_EQ(std::memcmp(fax_, fax.data(), fax.size()), 0);
    vast::testing::SetUserName(u"Mallory");
    EXPECT_EQ(load(), block);
    vast::testing::SetUserName(u"User");

    // Stored before: the block with its password, then the list.
    Bytes header;
    PutName(header, "NDEV001");
    Put32(header, 21048);
    Put32(header, XSET_NDEV_SIZE);
    const Bytes old = header + block + fax;
    ASSERT_TRUE(prn_SetChunkedBlob(printer_, old.data(), DWORD(old.size()), u"N_Dev",
                                   u"N_DevSize"));
    EXPECT_EQ(load(), block);
    EXPECT_NE(fax_, nullptr);
}

// The job settings file rewritten with the n-th file write failing, or
// cut short, for each n in turn: the file keeps its old record whole until
// the new one is complete, and nothing is left beside it.
TEST_F(Settings, AFailedRewriteKeepsTheOldRecord) {
    const Bytes marking = {4, 5, 6, 7};
    const Bytes fax = FaxList(1, 0x30);
    const auto save = [&](BYTE fill) {
        const Bytes block = FilledBlock(fill);
        return xset_WriteFile(path_, fax.data(), WORD(fax.size()), block.data(), XSET_NDEV_SIZE,
                              marking.data(), DWORD(marking.size()));
    };
    ASSERT_EQ(save(0x21), 1);
    const Bytes newer = ReadFileBytes(path_);
    ASSERT_EQ(save(0x42), 1);
    const Bytes older = ReadFileBytes(path_);
    ASSERT_EQ(older.size(), XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_OLQ_HEADER + 4 + fax.size());
    std::u16string folder(path_);
    folder.resize(folder.rfind(u'\\'));
    const auto files = [&] {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &found);
        for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &found)) {
            names.emplace_back(found.cFileName);
        }
        if (find != INVALID_HANDLE_VALUE) {
            FindClose(find);
        }
        return names;
    };
    const auto before = files();
    for (const bool shorten : {false, true}) {
        for (unsigned n = 1; n < 16; ++n) {
            SCOPED_TRACE(std::to_string(n) + (shorten ? " cut short" : " failing"));
            if (shorten) {
                vast::testing::ShortenNthWrite(5, n);
            } else {
                vast::testing::FailNthWrite(ERROR_DISK_FULL, n);
            }
            const int result = save(0x21);
            vast::testing::ClearFileFaults();
            EXPECT_EQ(ReadFileBytes(path_), result ? newer : older);
            EXPECT_EQ(files(), before);
            if (result) {
                break;
            }
        }
        ASSERT_EQ(save(0x42), 1);
    }
}

TEST_F(Settings, OnlyOurOwnTemporaryFilesAreWritten) {
    const Bytes block(XSET_NDEV_SIZE, 1);
    // The driver's own configuration file, an existing file elsewhere and a
    // temporary file of another prefix: refused and left as they were.
    WCHAR other[MAX_PATH] = {};
    ASSERT_TRUE(file_MakeTempName(other, u"QKP"));
    std::u16string climbing(path_);
    climbing.insert(climbing.rfind(u'\\'), u"\\sub\\..");
    for (LPCWSTR victim : {static_cast<LPCWSTR>(u"C:\\drv\\CVX8050.DDD"),
                           static_cast<LPCWSTR>(other), climbing.c_str()}) {
        const Bytes before = ReadFileBytes(victim);
        EXPECT_EQ(xset_WriteFile(victim, nullptr, 0, block.data(), XSET_NDEV_SIZE, nullptr, 0), 0)
            << std::string(victim, victim + lstrlenW(victim));
        EXPECT_EQ(ReadFileBytes(victim), before);
    }
    EXPECT_FALSE(ReadFileBytes(u"C:\\drv\\CVX8050.DDD").empty());
    // Our QKF file must already exist: a missing one is not created.
    EXPECT_TRUE(DeleteFileW(path_));
    EXPECT_EQ(xset_WriteFile(path_, nullptr, 0, block.data(), XSET_NDEV_SIZE, nullptr, 0), 0);
    EXPECT_TRUE(xset_IsOwnFile(u"c:\\qkfot.tmp"));
    EXPECT_TRUE(xset_IsOwnFile(u"C:\\QKFDP.TMP"));
}

TEST_F(Settings, NewTransferFileNamesAreOursAndWritable) {
    const Bytes block(XSET_NDEV_SIZE, 7);
    for (int kind : {2, 3, 4}) {
        WCHAR name[MAX_PATH] = {};
        ASSERT_TRUE(xset_MakeTempFileName(name, kind)) << kind;
        EXPECT_TRUE(xset_IsOwnFile(name));
        EXPECT_NE(lstrcmpiW(name, path_), 0);
        // Made empty, so the settings file may be written over it.
        EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(ReadFileBytes(name).empty());
        EXPECT_EQ(xset_WriteFile(name, nullptr, 0, block.data(), XSET_NDEV_SIZE, nullptr, 0), 1);
        EXPECT_TRUE(DeleteFileW(name));
    }
    EXPECT_FALSE(xset_MakeTempFileName(nullptr, 2));
}

// With no folder to make a temporary file in (the temporary folder, the
// Windows and system folders and the current one all gone), no name is
// given: never the old fixed names in the drive's root.
TEST_F(Settings, NoTransferFileNameWithoutATemporaryFolder) {
    ASSERT_NO_FATAL_FAILURE(RemoveTempFolders());
    for (int kind : {2, 3, 4}) {
        WCHAR name[MAX_PATH] = u"C:\\stale.tmp";
        EXPECT_FALSE(xset_MakeTempFileName(name, kind)) << kind;
        EXPECT_EQ(name[0], 0) << kind;
    }
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/qkfot.tmp")));
    EXPECT_FALSE(std::filesystem::exists(HostFile("c/qkfdp.tmp")));
}

TEST_F(Settings, BlobsRoundTripInPrinterDataAndTheUserKey) {
    Bytes block(XSET_NDEV_SIZE, 0x44);
    const Bytes marking = {1, 2, 3, 4, 5};
    const Bytes fax = FaxList(2, 0x60);
    for (int target : {XSET_TARGET_PRINTER, XSET_TARGET_USER}) {
        ASSERT_EQ(xset_Save(printer_, set_, nullptr, target, fax.data(), WORD(fax.size()),
                            block.data(), marking.data(), DWORD(marking.size())),
                  1)
            << target;
        Free();
        nDev_.assign(XSET_NDEV_SIZE, 0);
        ASSERT_EQ(xset_Load(printer_, set_, nullptr, target, &fax_, nDev_.data(), &marking_,
                            &markingSize_),
                  1)
            << target;
        block[0] = BYTE(21048 & 0xFF);
        block[1] = BYTE(21048 >> 8);
        EXPECT_EQ(nDev_, block);
        ASSERT_NE(fax_, nullptr);
        EXPECT_EQ(std::memcmp(fax_, fax.data(), fax.size()), 0);
        EXPECT_EQ(Bytes(static_cast<BYTE*>(marking_), static_cast<BYTE*>(marking_) + markingSize_),
                  marking);
    }
    // A stored OLQINFO of length 0: no settings, size 0.
    ASSERT_EQ(xset_Save(printer_, set_, nullptr, XSET_TARGET_PRINTER, nullptr, 0, block.data(),
                        nullptr, 0),
              1);
    Free();
    ASSERT_EQ(xset_Load(printer_, set_, nullptr, XSET_TARGET_PRINTER, nullptr, nDev_.data(),
                        &marking_, &markingSize_),
              1);
    EXPECT_EQ(marking_, nullptr);
    EXPECT_EQ(markingSize_, 0u);
    // Arguments the save refuses.
    EXPECT_EQ(xset_Save(printer_, set_, nullptr, 2, nullptr, 0, nullptr, nullptr, 0), 0);
    EXPECT_EQ(xset_Save(printer_, set_, nullptr, 2, nullptr, 0, block.data(), marking.data(), 0), 0);
    EXPECT_EQ(xset_Save(printer_, set_, nullptr, 2, fax.data(), 0, block.data(), nullptr, 0), 0);
    EXPECT_EQ(xset_Save(printer_, set_, nullptr, 2, fax.data(), WORD(fax.size() - 742),
                        block.data(), nullptr, 0),
              0);
}

TEST_F(Settings, ChunkLimitAndTheSafeWriteOrder) {
    Bytes blob(768 * 99, 0);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = BYTE(i * 7);
    }
    ASSERT_TRUE(prn_SetChunkedBlob(printer_, blob.data(), DWORD(blob.size()), u"Big", u"BigSize"));
    EXPECT_EQ(Data(printer_, u"Big99").size(), 768u);
    EXPECT_TRUE(Data(printer_, u"Big100").empty());
    void* read = nullptr;
    DWORD size = 0;
    ASSERT_TRUE(prn_GetChunkedBlob(printer_, &read, &size, u"Big", u"BigSize"));
    EXPECT_EQ(Bytes(static_cast<BYTE*>(read), static_cast<BYTE*>(read) + size), blob);
    GlobalFree(read);
    blob.push_back(1);
    EXPECT_FALSE(prn_SetChunkedBlob(printer_, blob.data(), DWORD(blob.size()), u"Big2", u"Big2Size"));
    EXPECT_TRUE(Data(printer_, u"Big2Size").empty());

    // A write that fails part-way leaves the old blob whole, never the old
    // size over a mix of old and new chunks.
    const Bytes block(XSET_NDEV_SIZE, 0x33);
    ASSERT_EQ(xset_SaveNDev(printer_, set_, XSET_TARGET_PRINTER, block.data(), nullptr, 0), 1);
    vast::testing::FailNthPrinterDataWrite(ERROR_ACCESS_DENIED, 3); // the third chunk
    const Bytes other(XSET_NDEV_SIZE, 0x77);
    EXPECT_EQ(xset_SaveNDev(printer_, set_, XSET_TARGET_PRINTER, other.data(), nullptr, 0), 0);
    nDev_.assign(XSET_NDEV_SIZE, 0);
    EXPECT_EQ(xset_LoadNDev(printer_, set_, XSET_TARGET_PRINTER, nDev_.data(), nullptr), 1);
    EXPECT_EQ(Bytes(nDev_.begin() + 2, nDev_.end()), Bytes(block.begin() + 2, block.end()));

    // The font table: 1,536 bytes in two chunks of 768, the same bytes back.
    // Names of three characters and one of two, then the empty string.
    std::u16string names;
    for (int i = 0; i < 191; ++i) {
        names += u"ABC";
        names.push_back(0);
    }
    names += u"AB";
    names.push_back(0);
    names.push_back(0);
    Bytes table(names.size() * 2);
    std::memcpy(table.data(), names.data(), table.size());
    ASSERT_EQ(prn_FontSubTableSize(reinterpret_cast<LPCWSTR>(table.data())), 1536u);
    ASSERT_TRUE(prn_WriteFontSubTable(printer_, reinterpret_cast<LPCWSTR>(table.data())));
    EXPECT_EQ(Data(printer_, u"FontSubTableSize"), (Bytes{0x00, 0x06, 0, 0}));
    EXPECT_EQ(Data(printer_, u"FontSubTable1").size(), 768u);
    EXPECT_EQ(Data(printer_, u"FontSubTable2").size(), 768u);
    LPWSTR back = prn_ReadFontSubTable(printer_);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back, table.data(), table.size()), 0);
    GlobalFree(back);
    EXPECT_TRUE(prn_EnsureFontSubTable(printer_, nullptr, set_)); // kept, not rebuilt
    EXPECT_EQ(Data(printer_, u"FontSubTableSize"), (Bytes{0x00, 0x06, 0, 0}));

    // Deleting: everything goes; nothing stored is a success.
    EXPECT_TRUE(prn_DeleteChunkedData(printer_, PRNDATA_FONTSUBTABLE));
    EXPECT_TRUE(Data(printer_, u"FontSubTableSize").empty());
    EXPECT_TRUE(Data(printer_, u"FontSubTable2").empty());
    EXPECT_TRUE(prn_DeleteChunkedData(printer_, PRNDATA_FONTSUBTABLE));
}

// The job settings file rewritten with each fault of every kind in turn
// (allocations, file opens and writes among them): nothing is left behind (blocks, handles, files
// beside it) and the file holds the old record or, when the rewrite reported success, the new one.
TEST_F(Settings, EveryFailureOfTheFileWriterLeavesNothing) {
    const Bytes marking = {4, 5, 6, 7};
    const Bytes fax = FaxList(2, 0x30);
    const auto save = [&](BYTE fill) {
        const Bytes block = FilledBlock(fill);
        return xset_WriteFile(path_, fax.data(), WORD(fax.size()), block.data(), XSET_NDEV_SIZE,
                              marking.data(), DWORD(marking.size()));
    };
    ASSERT_EQ(save(0x21), 1);
    const Bytes newer = ReadFileBytes(path_);
    ASSERT_EQ(save(0x42), 1);
    const Bytes older = ReadFileBytes(path_);
    std::u16string folder(path_);
    folder.resize(folder.rfind(u'\\'));
    const auto files = [&] {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW found{};
        HANDLE find = FindFirstFileW((folder + u"\\*").c_str(), &found);
        for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileW(find, &found)) {
            names.emplace_back(found.cFileName);
        }
        if (find != INVALID_HANDLE_VALUE) {
            FindClose(find);
        }
        return names;
    };
    vast::testing::FailureWalk walk;
    const auto before = files();
    const vast::testing::WalkFailures failures =
        walk.RunEvery([&] { return save(0x21) == 1; },
                      [&](bool ok, unsigned) {
                          EXPECT_EQ(ReadFileBytes(path_), ok ? newer : older);
                          EXPECT_EQ(files(), before);
                          ASSERT_EQ(save(0x42), 1);
                      });
    for (const auto kind : {vast::testing::Fault::kFileOpen, vast::testing::Fault::kFileWrite}) {
        EXPECT_GT(failures[kind], 0u) << vast::testing::FaultName(kind);
    }
}

// The extended settings saved to the printer's data and to the user's key
// with each fault of every kind in turn (allocations, registry and
// printer-data reads and writes among them):
// nothing is left open or allocated, and each of the two blobs reads back
// whole, old or new (all new when the save reported success). The marking
// block changes its size between the two saves, as a user's does.
TEST_F(Settings, EveryFailureOfTheBlobSaveLeavesTheOldBlobsOrTheNew) {
    using vast::testing::Fault;
    const Bytes fax = FaxList(1, 0x60);
    const Bytes olderMarking = {1, 2, 3}, newerMarking = {9, 8, 7, 6, 5, 4, 3};
    Bytes olderBlock(XSET_NDEV_SIZE, 0x44), newerBlock(XSET_NDEV_SIZE, 0x55);
    for (Bytes* b : {&olderBlock, &newerBlock}) {
        (*b)[0] = BYTE(XSET_NDEV_VERSION & 0xFF);
        (*b)[1] = BYTE(XSET_NDEV_VERSION >> 8);
    }
    struct Saved {
        int result = 0;
        Bytes block, fax, marking;
        bool operator==(const Saved& o) const {
            return result == o.result && block == o.block && fax == o.fax && marking == o.marking;
        }
    };
    vast::testing::FailureWalk walk;
    for (const int target : {XSET_TARGET_PRINTER, XSET_TARGET_USER}) {
        SCOPED_TRACE(target);
        const auto save = [&](const Bytes& block, const Bytes& marking) {
            return xset_Save(printer_, set_, nullptr, target, fax.data(), WORD(fax.size()),
                             block.data(), marking.data(), DWORD(marking.size())) == 1;
        };
        const auto load = [&] {
            Saved s;
            Free();
            nDev_.assign(XSET_NDEV_SIZE, 0);
            s.result = xset_Load(printer_, set_, nullptr, target, &fax_, nDev_.data(), &marking_,
                                 &markingSize_);
            s.block = nDev_;
            if (fax_) {
                s.fax.assign(static_cast<BYTE*>(fax_), static_cast<BYTE*>(fax_) + fax.size());
            }
            if (marking_) {
                s.marking.assign(static_cast<BYTE*>(marking_),
                                 static_cast<BYTE*>(marking_) + markingSize_);
            }
            Free();
            return s;
        };
        ASSERT_TRUE(save(newerBlock, newerMarking));
        const Saved newer = load();
        ASSERT_TRUE(save(olderBlock, olderMarking));
        const Saved older = load();
        ASSERT_EQ(older.result, 1);
        ASSERT_EQ(older.marking, olderMarking);
        ASSERT_EQ(newer.marking, newerMarking);
        const vast::testing::WalkFailures failures = walk.RunEvery(
            [&] { return save(newerBlock, newerMarking); },
            [&](bool ok, unsigned) {
                // The two blobs are written one after the other: each reads
                // back whole, old or new, and all new on success.
                const Saved now = load();
                EXPECT_EQ(now.result, 1);
                if (ok) {
                    EXPECT_TRUE(now == newer);
                }
                EXPECT_TRUE(now.block == older.block || now.block == newer.block);
                EXPECT_EQ(now.fax, older.fax);
                EXPECT_TRUE(now.marking == older.marking || now.marking == newer.marking)
                    << now.marking.size();
                ASSERT_TRUE(save(olderBlock, olderMarking));
            });
        EXPECT_GT(failures[target == XSET_TARGET_PRINTER ? Fault::kPrinterDataWrite
                                                         : Fault::kRegistryWrite],
                  0u);
    }
}

// Chunked blobs rewritten with the n-th printer-data write
// failing for each n in turn: the blob then reads back whole, the new one
// when the write reported success and the old one when it failed, and the
// next write succeeds from whatever the failure left.
TEST_F(Settings, AFailedChunkedWriteLeavesTheOldBlob) {
    // Writes the n-th from now may not reach: a fault that did not fire in
    // the write is used up here. TRUE when it fired in the write.
    const auto drain = [&](unsigned n) {
        for (unsigned k = 0; k < n; ++k) {
            BYTE one = 1;
            if (SetPrinterDataW(printer_, const_cast<LPWSTR>(u"Drain"), REG_BINARY, &one, 1) !=
                ERROR_SUCCESS) {
                return false;
            }
        }
        return true;
    };
    for (int kind : {PRNDATA_PRINTERDATA}) {
        SCOPED_TRACE(kind);
        Bytes older(2000), newer(1700); // three chunks each
        for (size_t i = 0; i < older.size(); ++i) {
            older[i] = BYTE(i * 13 + 1);
        }
        for (size_t i = 0; i < newer.size(); ++i) {
            newer[i] = BYTE(i * 5 + 2);
        }
        const auto read = [&] {
            DWORD size = 0;
            if (!prn_GetChunkedData(printer_, kind, nullptr, &size)) {
                return Bytes();
            }
            Bytes b(size);
            return prn_GetChunkedData(printer_, kind, b.data(), &size) ? b : Bytes{0xBA, 0xD0};
        };
        unsigned failed = 0;
        for (unsigned n = 1;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_TRUE(prn_SetChunkedData(printer_, older.data(), DWORD(older.size()), kind, 0));
            ASSERT_EQ(read(), older);
            vast::testing::FailNthPrinterDataWrite(ERROR_NOT_ENOUGH_MEMORY, n);
            const BOOL stored = prn_SetChunkedData(printer_, newer.data(), DWORD(newer.size()), kind, 0);
            const bool fired = drain(n);
            EXPECT_EQ(read(), stored ? newer : older);
            failed += stored ? 0 : 1;
            // Whatever was left, a later write stores and reads back.
            ASSERT_TRUE(prn_SetChunkedData(printer_, newer.data(), DWORD(newer.size()), kind, 0));
            ASSERT_EQ(read(), newer);
            if (!fired) {
                break; // the write made fewer than n writes: the walk is done
            }
        }
        EXPECT_GE(failed, 4u); // every write before the size value's switch
    }
}

TEST(FaxList, HeaderAndEntriesReadByPosition) {
    const Bytes list = FaxList(3, 0x20);
    Bytes header(XSET_FAX_HEADER, 0xEE);
    ASSERT_TRUE(fax_GetListHeader(list.data(), header.data()));
    EXPECT_EQ(header, Bytes(list.begin(), list.begin() + XSET_FAX_HEADER));
    Bytes entry(XSET_FAX_ENTRY + 1, 0xEE);
    for (DWORD n = 0; n < 3; ++n) {
        ASSERT_TRUE(fax_GetListEntry(list.data(), n, entry.data())) << n;
        EXPECT_EQ(entry, Bytes(XSET_FAX_ENTRY, BYTE(0x21 + n)) + Bytes{0xEE}) << n;
    }
    // Past the count, another record or a missing buffer: nothing copied.
    entry.assign(XSET_FAX_ENTRY, 0xEE);
    EXPECT_FALSE(fax_GetListEntry(list.data(), 3, entry.data()));
    EXPECT_EQ(entry, Bytes(XSET_FAX_ENTRY, 0xEE));
    const Bytes olq = OlqRecord(Bytes(XSET_FAX_HEADER, 0));
    EXPECT_FALSE(fax_GetListHeader(olq.data(), header.data()));
    EXPECT_FALSE(fax_GetListEntry(olq.data(), 0, entry.data()));
    EXPECT_FALSE(fax_GetListHeader(list.data(), nullptr));
    EXPECT_FALSE(fax_GetListEntry(nullptr, 0, entry.data()));
}

TEST_F(Settings, FaxStateListsUpTo86Destinations) {
    const Bytes block = FilledBlock(0x12);
    XSETFAXSTATE state{};
    lstrcpyW(state.text1, u"Sender");
    lstrcpyW(state.text2, u"Company");
    state.destinations = ui_ListCreate();
    ASSERT_NE(state.destinations, nullptr);
    auto add = [&](BYTE tag) {
        void* entry = GlobalAlloc(GPTR, XSET_FAX_ENTRY);
        std::memset(entry, tag, XSET_FAX_ENTRY);
        ASSERT_TRUE(ui_ListPush(state.destinations, tag, 0, entry));
    };
    for (int i = 0; i < 86; ++i) {
        add(BYTE(i + 1));
    }
    ASSERT_EQ(xset_SaveWithFaxList(printer_, set_, nullptr, XSET_TARGET_PRINTER, &state,
                                   block.data(), nullptr, 0),
              1);
    XSETFAXSTATE loaded{};
    nDev_.assign(XSET_NDEV_SIZE, 0);
    ASSERT_EQ(xset_LoadWithFaxList(printer_, set_, nullptr, XSET_TARGET_PRINTER, &loaded,
                                   nDev_.data(), nullptr, nullptr),
              1);
    EXPECT_EQ(std::u16string(loaded.text1), u"Sender");
    EXPECT_EQ(std::u16string(loaded.text2), u"Company");
    ASSERT_EQ(list_Count(loaded.destinations), 86);
    // The same order as the sheet's list: position n is the n-th added.
    for (DWORD n = 0; n < 86; ++n) {
        void* entry = nullptr;
        ASSERT_TRUE(ui_ListGetAt(loaded.destinations, n, &entry));
        EXPECT_EQ(static_cast<BYTE*>(entry)[0], BYTE(n + 1));
    }
    // The 87th does not fit the 16-bit size: refused, the stored list kept.
    add(87);
    EXPECT_EQ(xset_SaveWithFaxList(printer_, set_, nullptr, XSET_TARGET_PRINTER, &state,
                                   block.data(), nullptr, 0),
              0);
    const Bytes stored = SharedBlob();
    EXPECT_EQ(stored.size(), XSET_NDEV_HEADER + XSET_NDEV_SIZE + XSET_FAX_HEADER + 86u * XSET_FAX_ENTRY);
    // Without a list the fax state cannot be saved.
    XSETFAXSTATE empty{};
    EXPECT_EQ(xset_SaveWithFaxList(printer_, set_, nullptr, XSET_TARGET_PRINTER, &empty,
                                   block.data(), nullptr, 0),
              0);
    for (UILIST* list : {state.destinations, loaded.destinations}) {
        void* data = nullptr;
        UILISTNODE* next = nullptr;
        for (BOOL more = ui_ListFirst(list, &data, &next); more; more = ui_ListNext(&next, &data)) {
            GlobalFree(data);
        }
    }
    ui_ListFree(&state.destinations);
    ui_ListFree(&loaded.destinations);
    EXPECT_EQ(state.destinations, nullptr);
}

} // namespace
