// A walk of failures for the libraries' readers and writers: a step runs
// with the n-th allocation, file open, file write, registry read or write,
// or printer-data read or write failing, for n = 1, 2, ... until the step no
// longer reaches the fault; every point is walked, none stepped over. After
// each run the walk fails the test on anything left behind, named with the
// calls that took it (vast::testing::TakeKeptThings): global and local
// blocks, open handles (files, keys, printers, and by count every other
// kind), blocks of any heap and of destroyed heaps; the caller's `check`
// then looks at what the step left in its files and values. The walk keeps
// an account of each run, so what the test took before it counts in none;
// the test's own account opens again after it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iterator>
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

// Every kind, in the order RunEvery walks them.
inline constexpr Fault kEveryFault[] = {
    Fault::kAllocation,    Fault::kFileOpen,        Fault::kFileWrite,       Fault::kRegistryRead,
    Fault::kRegistryWrite, Fault::kPrinterDataRead, Fault::kPrinterDataWrite};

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

// The runs of a walk of every kind that reported failure, by kind.
struct WalkFailures {
    unsigned count[std::size(kEveryFault)] = {};
    unsigned operator[](Fault f) const { return count[size_t(f)]; }
};

// Runs `step` (TRUE when it reports success) with each fault of a kind in
// turn, one point at a time; `check(ok, n)` follows every run. Returns how
// many runs reported failure.
class FailureWalk {
  public:
    FailureWalk() { heap_ = GetProcessHeap(); } // made on first use: before the counts

    unsigned Run(Fault kind, const std::function<bool()>& step,
                 const std::function<void(bool ok, unsigned n)>& check) {
        unsigned failures = 0;
        kind_ = kind;
        for (unsigned n = 1; n < 100000; ++n) {
            SCOPED_TRACE(std::string(FaultName(kind)) + " " + std::to_string(n));
            const uint64_t blocks = LiveGlobalBlockCount();
            const size_t handles = vast::handles::OpenCount();
            const uint64_t heapBlocks = HeapBlockCount(heap_);
            StartKeptAccount();
            n_ = n;
            armed_ = false;
            if (!armInStep_) {
                ArmHere();
            }
            const bool ok = step();
            const bool armed = armed_;
            const bool fired = armed && PendingFaults() == 0;
            ClearFaults();
            armed_ = true; // a late ArmHere (in the check) arms nothing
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
            EXPECT_TRUE(armed) << "the step never reached the place where its walk starts";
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

    // Walks every kind in turn (kEveryFault): a kind the step never meets
    // costs one run. A kind in `elsewhere` is left out, for a walk whose
    // path another walk covers for that kind (the caller says which).
    WalkFailures RunEvery(const std::function<bool()>& step,
                          const std::function<void(bool ok, unsigned n)>& check,
                          std::initializer_list<Fault> elsewhere = {}) {
        WalkFailures failures;
        for (const Fault kind : kEveryFault) {
            if (std::find(elsewhere.begin(), elsewhere.end(), kind) == elsewhere.end()) {
                failures.count[size_t(kind)] = Run(kind, step, check);
            }
        }
        return failures;
    }

    // The kind walked now (for a check that differs by kind).
    Fault Kind() const { return kind_; }

    // For a step that reaches the path it walks only after work of its own
    // (a sheet opened and filled in before its OK): from now on each run
    // arms its fault where the step calls ArmHere, so that the points of the
    // path are counted from there and none of the work before it is walked.
    void ArmInStep() { armInStep_ = true; }
    void ArmHere() {
        if (armed_) {
            return;
        }
        armed_ = true;
        switch (kind_) {
        case Fault::kAllocation:
            FailNthAllocation(n_);
            break;
        case Fault::kFileOpen:
            FailNthOpen(ERROR_ACCESS_DENIED, n_);
            break;
        case Fault::kFileWrite:
            FailNthWrite(ERROR_DISK_FULL, n_);
            break;
        case Fault::kRegistryWrite:
            FailNthRegistryValueWrite(ERROR_ACCESS_DENIED, n_);
            break;
        case Fault::kRegistryRead:
            FailNthRegistryValueRead(ERROR_ACCESS_DENIED, n_);
            break;
        case Fault::kPrinterDataWrite:
            FailNthPrinterDataWrite(ERROR_NOT_ENOUGH_MEMORY, n_);
            break;
        case Fault::kPrinterDataRead:
            FailNthPrinterDataRead(ERROR_NOT_ENOUGH_MEMORY, n_);
            break;
        }
    }

  private:
    HANDLE heap_ = nullptr;
    Fault kind_ = Fault::kAllocation;
    unsigned n_ = 0;
    bool armed_ = true;
    bool armInStep_ = false;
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

// Makes <root>\<path> hold the values of `tree` (as RegistryTree gives it):
// values not in it are deleted, values that are missing or differ written
// (keys created as needed); keys left without values stay. Writes only what
// differs, since each write of the registry costs. FALSE when a call fails.
inline bool PutRegistryTree(const std::u16string& path,
                            const std::map<std::u16string, std::vector<BYTE>>& tree,
                            HKEY root = HKEY_CURRENT_USER) {
    // "\sub\key|name" -> the key's path and the value's name.
    const auto split = [&](const std::u16string& entry) {
        const size_t bar = entry.find(u'|');
        return std::pair{path + entry.substr(0, bar), entry.substr(bar + 1)};
    };
    bool ok = true;
    const auto now = RegistryTree(path, root);
    for (const auto& [entry, value] : now) {
        if (!tree.count(entry)) {
            const auto [key, name] = split(entry);
            HKEY k = nullptr;
            ok = RegOpenKeyExW(root, key.c_str(), 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS &&
                 RegDeleteValueW(k, name.c_str()) == ERROR_SUCCESS && ok;
            RegCloseKey(k);
        }
    }
    for (const auto& [entry, value] : tree) {
        const auto found = now.find(entry);
        if (found != now.end() && found->second == value) {
            continue;
        }
        const auto [key, name] = split(entry);
        HKEY k = nullptr;
        ok = RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                             nullptr) == ERROR_SUCCESS &&
             RegSetValueExW(k, name.c_str(), 0, value[0], value.data() + 4,
                            DWORD(value.size() - 4)) == ERROR_SUCCESS &&
             ok;
        RegCloseKey(k);
    }
    return ok;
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
