// Share modes: the table of open files by (device, inode), which lets an
// open, a delete or a rename refuse what another open of the file does not
// share, as Windows does.
#include <sys/stat.h>

#include <map>
#include <mutex>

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
    ~ShareEntry();
};

namespace {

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
    auto entry = std::make_shared<ShareEntry>();
    entry->dev = st.st_dev;
    entry->ino = st.st_ino;
    entry->access = access;
    entry->share = share & kAccessAll;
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
    return op();
}

} // namespace vast::platform
