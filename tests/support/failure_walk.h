// A walk of failures for the libraries' readers and writers: a step runs
// with the n-th allocation, file open, file write, registry read or write,
// or printer-data read or write failing, for n = 1, 2, ... until the step no longer
// reaches the fault. After each run the walk fails the test on anything left
// behind, named with the calls that took it (vast::testing::TakeKeptThings):
// global and local blocks, open handles (files, keys, printers, and by
// count every other kind), blocks of any heap and of destroyed heaps; the
// caller's `check` then looks at what the step left in its files and values.
// The walk keeps an account of each run, so what the test took before it
// counts in none; the test's own account opens again after it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vast/handles.h"
#include "vast/platform_testing.h"
#include "win32.h"

namespace vast::testing {

enum class Fault {
    kAllocation,
    kFileOpen,
    kFileWrite,
    kRegistryWrite,
    kRegistryRead,
    kPrinterDataWrite,
    kPrinterDataRead
};

inline const char* FaultName(Fault f) {
    switch (f) {
    case Fault::kAllocation: return "allocation";
    case Fault::kFileOpen: return "file open";
    case Fault::kFileWrite: return "file write";
    case Fault::kRegistryWrite: return "registry write";
    case Fault::kRegistryRead: return "registry read";
    case Fault::kPrinterDataWrite: return "printer-data write";
    case Fault::kPrinterDataRead: return "printer-data read";
    }
    return "?";
}

// Runs `step` (TRUE when it reports success) with each fault of `kind` in
// turn (of allocations every `stride`-th, for steps that make hundreds);
// `check(ok, n)` follows every run. `printer` takes the drain reads and
// writes of printer-data faults. Returns how many runs reported failure.
class FailureWalk {
  public:
    explicit FailureWalk(HANDLE printer = nullptr) : printer_(printer) {
        heap_ = GetProcessHeap(); // made on first use: before the counts
        const std::u16string scratch = u"C:\\walk-scratch.bin";
        scratchPath_ = scratch;
        scratch_ = CreateFileW(scratchPath_.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                               nullptr);
        EXPECT_NE(scratch_, INVALID_HANDLE_VALUE);
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\WalkDrain", 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &drainKey_, nullptr),
                  ERROR_SUCCESS);
    }
    ~FailureWalk() {
        ClearAllocationFailure();
        ClearFileFaults();
        CloseHandle(scratch_);
        RegCloseKey(drainKey_);
        DeleteFileW(scratchPath_.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\WalkDrain");
    }

    unsigned Run(Fault kind, const std::function<bool()>& step,
                 const std::function<void(bool ok, unsigned n)>& check, unsigned stride = 1) {
        unsigned failures = 0;
        for (unsigned n = 1; n < 100000; n += kind == Fault::kAllocation ? stride : 1) {
            SCOPED_TRACE(std::string(FaultName(kind)) + " " + std::to_string(n));
            const uint64_t blocks = LiveGlobalBlockCount();
            const size_t handles = vast::handles::OpenCount();
            const uint64_t heapBlocks = HeapBlockCount(heap_);
            const uint64_t before = AllocationCount();
            StartKeptAccount();
            Arm(kind, n);
            const bool ok = step();
            const bool fired = kind == Fault::kAllocation ? AllocationCount() - before >= n
                                                          : Drain(kind, n);
            ClearAllocationFailure();
            ClearFileFaults();
            const uint64_t blocksNow = LiveGlobalBlockCount();
            const size_t handlesNow = vast::handles::OpenCount();
            const uint64_t heapBlocksNow = HeapBlockCount(heap_);
            const LeftHeapBlocks left = TakeLeftHeapBlocks();
            const KeptThings kept = TakeKeptThings();
            EXPECT_EQ(kept.count, 0u) << kept.report;
            EXPECT_EQ(blocksNow, blocks) << "global or local blocks left";
            EXPECT_EQ(handlesNow, handles) << "handles left open";
            EXPECT_EQ(heapBlocksNow, heapBlocks) << "process heap blocks left";
            EXPECT_EQ(left.blocks, 0u) << left.report;
            if (kept.count || blocksNow != blocks || handlesNow != handles ||
                heapBlocksNow != heapBlocks || left.blocks) {
                StartKeptAccount();
                return failures; // one account of a leak is enough
            }
            check(ok, n);
            failures += ok ? 0 : 1;
            if (!fired) {
                EXPECT_TRUE(ok) << "the step failed without reaching its fault";
                break;
            }
        }
        StartKeptAccount();
        return failures;
    }

  private:
    void Arm(Fault kind, unsigned n) {
        switch (kind) {
        case Fault::kAllocation: FailNthAllocation(n); break;
        case Fault::kFileOpen: FailNthOpen(ERROR_ACCESS_DENIED, n); break;
        case Fault::kFileWrite: FailNthWrite(ERROR_DISK_FULL, n); break;
        case Fault::kRegistryWrite: FailNthRegistryValueWrite(ERROR_ACCESS_DENIED, n); break;
        case Fault::kRegistryRead: FailNthRegistryValueRead(ERROR_ACCESS_DENIED, n); break;
        case Fault::kPrinterDataWrite: FailNthPrinterDataWrite(ERROR_NOT_ENOUGH_MEMORY, n); break;
        case Fault::kPrinterDataRead: FailNthPrinterDataRead(ERROR_NOT_ENOUGH_MEMORY, n); break;
        }
    }
    // Uses up a fault the step did not reach: FALSE when one fired here, so
    // the step made fewer than n calls of the kind.
    bool Drain(Fault kind, unsigned n) {
        for (unsigned k = 0; k < n; ++k) {
            bool done = true;
            const DWORD one = 1;
            DWORD written = 0;
            switch (kind) {
            case Fault::kFileOpen: {
                HANDLE f = CreateFileW(scratchPath_.c_str(), GENERIC_READ, FILE_SHARE_READ |
                                       FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
                done = f != INVALID_HANDLE_VALUE;
                if (done) {
                    CloseHandle(f);
                }
                break;
            }
            case Fault::kFileWrite:
                done = WriteFile(scratch_, &one, 1, &written, nullptr) && written == 1;
                break;
            case Fault::kRegistryWrite:
                done = RegSetValueExW(drainKey_, u"x", 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&one),
                                      sizeof one) == ERROR_SUCCESS;
                break;
            case Fault::kRegistryRead: {
                DWORD size = 0;
                const LONG read = RegQueryValueExW(drainKey_, u"x", nullptr, nullptr, nullptr, &size);
                done = read == ERROR_SUCCESS || read == ERROR_FILE_NOT_FOUND;
                break;
            }
            case Fault::kPrinterDataWrite:
                done = SetPrinterDataW(printer_, const_cast<LPWSTR>(u"WalkDrain"), REG_DWORD,
                                       reinterpret_cast<LPBYTE>(const_cast<DWORD*>(&one)),
                                       sizeof one) == ERROR_SUCCESS;
                break;
            case Fault::kPrinterDataRead: {
                DWORD type = 0, needed = 0;
                const DWORD read = GetPrinterDataW(printer_, const_cast<LPWSTR>(u"WalkDrain"),
                                                   &type, nullptr, 0, &needed);
                done = read == ERROR_SUCCESS || read == ERROR_MORE_DATA ||
                       read == ERROR_FILE_NOT_FOUND;
                break;
            }
            case Fault::kAllocation: break;
            }
            if (!done) {
                return false;
            }
        }
        return true;
    }

    HANDLE printer_ = nullptr;
    HANDLE heap_ = nullptr;
    std::u16string scratchPath_;
    HANDLE scratch_ = INVALID_HANDLE_VALUE;
    HKEY drainKey_ = nullptr;
};

// The names of an open key's subkeys.
inline std::vector<std::u16string> Subkeys(HKEY key) {
    std::vector<std::u16string> out;
    for (DWORD i = 0;; ++i) {
        WCHAR name[256];
        DWORD chars = 256;
        if (RegEnumKeyExW(key, i, name, &chars, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        out.emplace_back(name);
    }
    return out;
}

// Every value under <root>\<path> (HKEY_CURRENT_USER unless given) and its
// subkeys, by "subkey|name", with its type in front of its bytes.
inline std::map<std::u16string, std::vector<BYTE>> RegistryTree(const std::u16string& path,
                                                                 HKEY root = HKEY_CURRENT_USER) {
    std::map<std::u16string, std::vector<BYTE>> out;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return out;
    }
    for (DWORD i = 0;; ++i) {
        WCHAR name[16384];
        DWORD chars = 16384, type = 0, size = 0;
        if (RegEnumValueW(key, i, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> value(size + 4);
        value[0] = BYTE(type);
        chars = 16384;
        RegEnumValueW(key, i, name, &chars, nullptr, &type, value.data() + 4, &size);
        out[u"|" + std::u16string(name)] = value;
    }
    const std::vector<std::u16string> subkeys = Subkeys(key);
    RegCloseKey(key);
    for (const std::u16string& sub : subkeys) {
        for (auto& [name, value] : RegistryTree(path.empty() ? sub : path + u"\\" + sub, root)) {
            out[u"\\" + sub + name] = value;
        }
    }
    return out;
}

// The names whose values differ between two trees ("" when they are equal),
// for short failure messages.
inline std::string TreeDifference(const std::map<std::u16string, std::vector<BYTE>>& a,
                                  const std::map<std::u16string, std::vector<BYTE>>& b) {
    std::string out;
    const auto add = [&](const std::u16string& name) {
        out += (out.empty() ? "" : ", ") + std::string(name.begin(), name.end());
    };
    for (const auto& [name, value] : a) {
        const auto other = b.find(name);
        if (other == b.end() || other->second != value) {
            add(name);
        }
    }
    for (const auto& [name, value] : b) {
        if (!a.count(name)) {
            add(name);
        }
    }
    return out;
}

// Deletes HKEY_CURRENT_USER\<path> with everything below it; TRUE when it
// is gone.
inline bool DeleteRegistryTree(const std::u16string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return true;
    }
    const std::vector<std::u16string> subkeys = Subkeys(key);
    RegCloseKey(key);
    for (const std::u16string& sub : subkeys) {
        DeleteRegistryTree(path + u"\\" + sub);
    }
    return RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str()) == ERROR_SUCCESS;
}

} // namespace vast::testing
