// Share modes: the table of open files by (device, inode), which lets an
// open, a delete or a rename refuse what another open of the file does not
// share, as Windows does. On Windows share modes hold across processes (a
// job's temporary file that one process holds without sharing cannot be
// opened or deleted by another), so every open also marks the file with
// open-file-description locks that other processes see.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "internal.h"
#include "win32/error.h"
#include "win32/file.h"
#include "win32/registry.h"

namespace vast::platform {

struct ShareEntry {
    dev_t dev = 0;
    ino_t ino = 0;
    DWORD access = 0; // kAccess* bits
    DWORD share = 0;  // FILE_SHARE_* bits
    int marks = -1;   // the descriptor holding this open's marks for other processes
    ~ShareEntry();
};

namespace {

// The marks: shared locks on single bytes far past any file's data, which
// no data lock of a program reaches. Each open holds the byte of every
// access it has and of every access it does not share; an open (or a
// delete) of another process is refused when the opposite byte is held.
// Shared locks never conflict with each other, so setting them cannot
// fail; a test with a write lock finds any other description's hold.
constexpr off_t kMarkBase = INT64_MAX - 16;
constexpr int kAccessBits = 3; // read, write, delete, at the kAccess* bits' places

off_t HasByte(int bit) {
    return kMarkBase + bit;
}
off_t DeniesByte(int bit) {
    return kMarkBase + kAccessBits + bit;
}

// The marks are six bytes from kMarkBase: bit k of a mask is the byte at
// kMarkBase + k. Neighbouring bytes are locked or tested in one call.
using MarkMask = unsigned;

bool LockRange(int fd, short type, off_t at, off_t length, int command) {
    struct flock l{};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = length;
    return fcntl(fd, command, &l) == 0;
}

// Calls `each(first byte, count)` for every run of neighbouring bytes in
// `mask`, in order, until it answers false; false then.
template <typename Each>
bool ForEachRun(MarkMask mask, Each each) {
    for (int bit = 0; bit < 2 * kAccessBits;) {
        if (!(mask & (MarkMask(1) << bit))) {
            ++bit;
            continue;
        }
        int end = bit;
        while (end < 2 * kAccessBits && (mask & (MarkMask(1) << end))) {
            ++end;
        }
        if (!each(kMarkBase + bit, off_t(end - bit))) {
            return false;
        }
        bit = end;
    }
    return true;
}

// Whether a description other than `fd`'s holds any byte of the range.
bool HeldElsewhere(int fd, off_t at, off_t length = 1) {
    struct flock l{};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = at;
    l.l_len = length;
    return fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// A read-only description of the file behind `fd`, of its own so its locks
// last exactly as long as this open; -1 when the file cannot be read that
// way, and then only this process's table guards it.
int MarksDescriptor(int fd) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

// Marks the open of `access` sharing `share`, then checks that no other
// process's open conflicts with it. False when one does; the marks are
// then gone again. Marking before checking means two conflicting opens at
// the same moment may both fail, never both succeed.
bool MarkAcrossProcesses(int marks, DWORD access, DWORD share) {
    MarkMask held = 0;   // the bytes this open holds
    MarkMask refuse = 0; // the bytes whose holder elsewhere refuses this open
    for (int bit = 0; bit < kAccessBits; ++bit) {
        const DWORD a = DWORD(1) << bit;
        if (access & a) {
            held |= MarkMask(1) << (HasByte(bit) - kMarkBase);
            refuse |= MarkMask(1) << (DeniesByte(bit) - kMarkBase);
        }
        if (!(share & a)) {
            held |= MarkMask(1) << (DeniesByte(bit) - kMarkBase);
            refuse |= MarkMask(1) << (HasByte(bit) - kMarkBase);
        }
    }
    if (!ForEachRun(held, [&](off_t at, off_t n) {
            return LockRange(marks, F_RDLCK, at, n, F_OFD_SETLK);
        })) {
        return true; // no locks on this file system: the table alone decides
    }
    return ForEachRun(refuse, [&](off_t at, off_t n) { return !HeldElsewhere(marks, at, n); });
}

// Whether an open of another process refuses to share deleting the file at
// the host path (which need not exist).
bool DeleteRefusedElsewhere(const std::string& hostPath) {
    const int probe = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (probe < 0) {
        return false;
    }
    const bool refused = HeldElsewhere(probe, DeniesByte(2));
    close(probe);
    return refused;
}

using Key = std::pair<dev_t, ino_t>;

struct Table {
    std::mutex lock;
    std::multimap<Key, const ShareEntry*> opens;
};

Table& TheTable() {
    static auto* t = new Table; // entries may be released during exit
    return *t;
}

// Whether an open with `access` and `share` conflicts with an existing one:
// either wants what the other does not share.
bool Conflicts(const ShareEntry& e, DWORD access, DWORD share) {
    return (access & ~e.share & kAccessAll) != 0 || (e.access & ~share & kAccessAll) != 0;
}

} // namespace

ShareEntry::~ShareEntry() {
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto range = t.opens.equal_range(Key{dev, ino});
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            t.opens.erase(it);
            break;
        }
    }
    if (marks >= 0) {
        close(marks); // the marks go with their description
    }
}

DWORD AccessOf(DWORD desiredAccess) {
    DWORD a = 0;
    if (desiredAccess & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA)) {
        a |= kAccessRead;
    }
    if (desiredAccess & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) {
        a |= kAccessWrite;
    }
    if (desiredAccess & (DELETE | GENERIC_ALL)) {
        a |= kAccessDelete;
    }
    return a;
}

bool ShareOpen(int fd, DWORD access, DWORD share, ShareToken& out) {
    out.reset();
    access &= kAccessAll;
    if (access == 0) {
        return true; // an open for attributes only shares with everyone
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        SetLastError(ErrorFromErrno(errno));
        return false;
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    auto range = t.opens.equal_range(Key{st.st_dev, st.st_ino});
    for (auto it = range.first; it != range.second; ++it) {
        if (Conflicts(*it->second, access, share)) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    const int marks = MarksDescriptor(fd);
    if (marks >= 0 && !MarkAcrossProcesses(marks, access, share & kAccessAll)) {
        close(marks);
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    auto entry = std::make_shared<ShareEntry>();
    entry->dev = st.st_dev;
    entry->ino = st.st_ino;
    entry->access = access;
    entry->share = share & kAccessAll;
    entry->marks = marks;
    t.opens.emplace(Key{st.st_dev, st.st_ino}, entry.get());
    out = std::move(entry);
    return true;
}

bool WithDeleteAccess(std::initializer_list<std::string_view> hostPaths,
                      const std::function<bool()>& op) {
    std::vector<Key> keys;
    for (std::string_view p : hostPaths) {
        struct stat st;
        if (lstat(std::string(p).c_str(), &st) == 0) {
            keys.emplace_back(st.st_dev, st.st_ino);
        }
    }
    Table& t = TheTable();
    std::lock_guard<std::mutex> g(t.lock);
    for (const Key& k : keys) {
        auto range = t.opens.equal_range(k);
        for (auto it = range.first; it != range.second; ++it) {
            if (Conflicts(*it->second, kAccessDelete, kAccessAll)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return false;
            }
        }
    }
    for (std::string_view p : hostPaths) {
        if (DeleteRefusedElsewhere(std::string(p))) {
            SetLastError(ERROR_SHARING_VIOLATION);
            return false;
        }
    }
    return op();
}

} // namespace vast::platform
