// The one resolver of Windows paths: full path against the current
// directory, ".." clamped at the drive or share, mapping into the sandbox,
// and case matching below the sandbox root.
#include "vast/host.h"
#include "vast/platform_testing.h"

#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "internal.h"

namespace vast {
namespace {

std::mutex g_rootLock;
std::string g_rootOverride;
// Registered with AllowHostFolder, each with its use.
std::vector<std::pair<std::string, HostFolderUse>> g_hostFolders;
std::u16string g_cwd = u"C:\\";

// The last write that found no room (NoteWriteFailure).
std::mutex g_writeFailureLock;
WriteFailure g_writeFailure;

const platform::SandboxReset s_reset([] {
    {
        std::lock_guard<std::mutex> lock(g_writeFailureLock);
        g_writeFailure = WriteFailure{};
    }
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_cwd = u"C:\\";
});

std::string EnvironmentRoot() {
    if (const char* r = std::getenv("VAST_ROOT"); r && *r) {
        return r;
    }
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
        return std::string(x) + "/vast";
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::string(home) + "/.local/share/vast";
    }
    // Without HOME, the home folder the password database names for the
    // user. Never a shared folder: the root holds a registry that names
    // libraries to load. Without any, there is no root.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir) + "/.local/share/vast";
    }
    return std::string();
}

bool IsSep(char16_t c) {
    return c == u'\\' || c == u'/';
}
bool IsAlpha(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// The components of `rest` with "." dropped and ".." taking back the last
// component, never one of the first `keep`.
std::vector<std::u16string> Components(std::u16string_view rest, size_t keep) {
    std::vector<std::u16string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !IsSep(rest[j])) {
            ++j;
        }
        std::u16string_view c = rest.substr(i, j - i);
        if (c == u"..") {
            if (parts.size() > keep) {
                parts.pop_back();
            }
        } else if (!c.empty() && c != u".") {
            parts.emplace_back(c);
        }
        i = j + 1;
    }
    return parts;
}

std::u16string Join(std::u16string prefix, const std::vector<std::u16string>& parts, char16_t sep,
                    bool trailing) {
    for (size_t k = 0; k < parts.size(); ++k) {
        prefix += parts[k];
        if (k + 1 < parts.size() || trailing) {
            prefix += sep;
        }
    }
    return prefix;
}

// A host folder without trailing slashes ("/" stays).
std::string Trimmed(std::string f) {
    while (f.size() > 1 && f.back() == '/') {
        f.pop_back();
    }
    return f;
}

bool Below(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.compare(0, folder.size(), folder) != 0) {
        return false;
    }
    return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

std::string PlatformFolder() {
    static const std::string folder = [] {
        Dl_info info{};
        std::string file;
        if (dladdr(reinterpret_cast<void*>(&PlatformFolder), &info) && info.dli_fname) {
            char buf[PATH_MAX];
            file = realpath(info.dli_fname, buf) ? buf : info.dli_fname;
        }
        size_t s = file.find_last_of('/');
        return s == std::string::npos || s == 0 ? std::string() : file.substr(0, s);
    }();
    return folder;
}

// Whether a normalised '/'-rooted path lies in a '/'-rooted folder, the
// folder taken as HostPath normalises paths.
bool InFolder(const std::string& p, const std::string& folder) {
    if (folder.empty() || folder[0] != '/') {
        return false;
    }
    std::u16string n = Join(u"/", Components(Utf8ToUtf16(folder), 0), u'/', false);
    return Below(p, Utf16ToUtf8(n));
}

// Whether a normalised '/'-rooted path lies in a folder that host paths may
// name: the sandbox root, the folders libraries load from, registered ones.
bool IsHostPath(const std::string& p) {
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        for (const auto& entry : g_hostFolders) {
            folders.push_back(entry.first);
        }
        folders.push_back(g_rootOverride.empty() ? EnvironmentRoot() : g_rootOverride);
    }
    folders.push_back(PlatformFolder());
    if (const char* env = std::getenv("VAST_LIBRARY_PATH")) {
        std::string s = env;
        for (size_t i = 0, j; i <= s.size(); i = j + 1) {
            j = s.find(':', i);
            j = j == std::string::npos ? s.size() : j;
            if (j > i && s[i] == '/') {
                folders.push_back(s.substr(i, j - i));
            }
        }
    }
    for (auto& f : folders) {
        if (InFolder(p, f)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string SandboxRoot() {
    std::lock_guard<std::mutex> lock(g_rootLock);
    return g_rootOverride.empty() ? EnvironmentRoot() : g_rootOverride;
}

void NoteWriteFailure(const std::string& hostPath, int error) {
    if (!NoRoom(error)) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_writeFailureLock);
    g_writeFailure = WriteFailure{hostPath, error};
}

void NoteDescriptorWriteFailure(int fd, int error) {
    if (!NoRoom(error)) {
        return;
    }
    // The descriptor's file as the host names it; a file deleted while
    // open keeps its name there with " (deleted)" after it.
    const int saved = errno;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    std::string path = n > 0 ? std::string(target, size_t(n)) : std::string();
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() &&
        path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
        path.resize(path.size() - kDeleted.size());
    }
    NoteWriteFailure(path, error);
    errno = saved;
}

WriteFailure LastWriteFailure() {
    std::lock_guard<std::mutex> lock(g_writeFailureLock);
    return g_writeFailure;
}

void AllowHostFolder(const std::string& hostFolder, HostFolderUse use) {
    if (hostFolder.empty() || hostFolder[0] != '/') {
        return;
    }
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_hostFolders.emplace_back(Trimmed(hostFolder), use);
}

bool HostPathWritable(const std::string& hostPath) {
    std::vector<std::string> folders;
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        for (const auto& [folder, use] : g_hostFolders) {
            if (use == HostFolderUse::Write) {
                folders.push_back(folder);
            }
        }
        folders.push_back(g_rootOverride.empty() ? EnvironmentRoot() : g_rootOverride);
    }
    for (const std::string& f : folders) {
        if (InFolder(hostPath, f)) {
            return true;
        }
    }
    return false;
}

std::string HostPath(std::u16string_view windowsPath) {
    if (windowsPath.empty()) {
        return std::string();
    }
    return platform::MatchCase(platform::MapFullPath(platform::FullPath(windowsPath)));
}

std::string HostPath(std::string_view windowsPath) {
    return HostPath(Utf8ToUtf16(windowsPath));
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    platform::DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), false, out);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    platform::EncodeUtf8(s.data(), s.size(), false, out);
    return out;
}

} // namespace vast

namespace vast::platform {

std::u16string CurrentDirectory() {
    std::lock_guard<std::mutex> lock(g_rootLock);
    return g_cwd;
}

void SetCurrentDirectoryPath(std::u16string fullPath) {
    std::lock_guard<std::mutex> lock(g_rootLock);
    g_cwd = std::move(fullPath);
}

std::u16string FullPath(std::u16string_view p) {
    const bool trailing = !p.empty() && IsSep(p.back());
    if (p.size() >= 2 && IsSep(p[0]) && IsSep(p[1])) {
        // \\server\share: ".." stops at the share.
        auto parts = Components(p.substr(2), 2);
        return Join(u"\\\\", parts, u'\\', trailing && !parts.empty());
    }
    if (!p.empty() && p[0] == u'/') {
        auto parts = Components(p.substr(1), 0);
        std::u16string host = Join(u"/", parts, u'/', trailing && !parts.empty());
        if (IsHostPath(Utf16ToUtf8(Join(u"/", parts, u'/', false)))) {
            return host;
        }
        // Any other '/'-rooted path is a rooted Windows path on the current
        // drive, so no path leads out of the sandbox.
        std::u16string rooted(p);
        rooted[0] = u'\\';
        return FullPath(rooted);
    }
    std::u16string cwd = CurrentDirectory();
    if (p.size() >= 2 && IsAlpha(p[0]) && p[1] == u':') {
        std::u16string rest;
        if (p.size() > 2 && IsSep(p[2])) {
            rest = p.substr(3);
        } else if (cwd.size() >= 3 && Upper(cwd[0]) == Upper(p[0]) && cwd[1] == u':') {
            rest = cwd.substr(3) + u'\\' + std::u16string(p.substr(2));
        } else {
            rest = p.substr(2);
        }
        auto parts = Components(rest, 0);
        return Join({Upper(p[0]), u':', u'\\'}, parts, u'\\', trailing && !parts.empty());
    }
    if (!p.empty() && IsSep(p[0])) {
        // Rooted on the current directory's drive (or share).
        if (!cwd.empty() && cwd[0] == u'/') {
            return FullPath(u"C:" + std::u16string(p));
        }
        if (cwd.size() >= 2 && IsSep(cwd[0]) && IsSep(cwd[1])) {
            auto share = Components(cwd.substr(2), 2);
            share.resize(std::min<size_t>(share.size(), 2));
            return FullPath(Join(u"\\\\", share, u'\\', true) + std::u16string(p.substr(1)));
        }
        return FullPath(std::u16string{cwd.size() >= 2 && cwd[1] == u':' ? cwd[0] : u'C', u':'} +
                        std::u16string(p));
    }
    char16_t s = !cwd.empty() && cwd[0] == u'/' ? u'/' : u'\\';
    return FullPath(cwd + (cwd.empty() || IsSep(cwd.back()) ? u"" : std::u16string(1, s)) +
                    std::u16string(p));
}

std::string MapFullPath(std::u16string_view full) {
    if (full.empty()) {
        return std::string();
    }
    if (full[0] == u'/') {
        return Utf16ToUtf8(full);
    }
    // Without a sandbox root no Windows path has a place on the host.
    if (SandboxRoot().empty()) {
        return std::string();
    }
    std::string out;
    size_t i = 0;
    if (full.size() >= 2 && IsSep(full[0]) && IsSep(full[1])) {
        out = SandboxRoot() + "/unc/";
        i = 2;
    } else {
        out = SandboxRoot() + "/" + char(full[0] | 0x20) + "/";
        i = 3;
    }
    std::string rest = Utf16ToUtf8(full.substr(std::min(i, full.size())));
    for (char& c : rest) {
        c = c == '\\' ? '/' : c;
    }
    return out + rest;
}

namespace {

// A name folded the way strcasecmp compares it.
std::string FoldCase(const char* name) {
    std::string folded(name);
    for (char& c : folded) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

// A folder's names by their folded form (the first in reading order wins),
// as read while the folder had the stamp below.
struct FolderNames {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    std::unordered_map<std::string, std::string> byFolded;
};

bool SameStamp(const FolderNames& names, const struct stat& st) {
    return names.device == st.st_dev && names.inode == st.st_ino &&
           names.modified.tv_sec == st.st_mtim.tv_sec &&
           names.modified.tv_nsec == st.st_mtim.tv_nsec;
}

std::mutex g_folderMutex;
std::unordered_map<std::string, FolderNames> g_folders;
constexpr size_t kFoldersKept = 256;

// The name in `folder` that equals `name` without regard to case, or empty.
// A folder's names are read once and kept while its stamp stays: adding,
// removing or renaming an entry changes the folder's modification time. A
// folder changed at or after the moment its names were read is not kept,
// since a further change within the same clock tick could keep its time.
// `seen` is the folder's stat(2) when the caller has just taken it.
std::string FindNoCase(const std::string& folder, const std::string& name,
                       const struct stat* seen = nullptr) {
    std::string folded = FoldCase(name.c_str());
    struct stat st;
    if (seen) {
        st = *seen;
    } else if (stat(folder.c_str(), &st) != 0) {
        return std::string();
    }
    std::lock_guard<std::mutex> lock(g_folderMutex);
    auto it = g_folders.find(folder);
    if (it == g_folders.end() || !SameStamp(it->second, st)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        FolderNames names;
        names.device = st.st_dev;
        names.inode = st.st_ino;
        names.modified = st.st_mtim;
        DIR* d = opendir(folder.c_str());
        if (!d) {
            return std::string();
        }
        while (dirent* e = readdir(d)) {
            names.byFolded.emplace(FoldCase(e->d_name), e->d_name);
        }
        closedir(d);
        bool settled = st.st_mtim.tv_sec < now.tv_sec ||
                       (st.st_mtim.tv_sec == now.tv_sec && st.st_mtim.tv_nsec < now.tv_nsec);
        if (!settled) {
            auto found = names.byFolded.find(folded);
            return found == names.byFolded.end() ? std::string() : found->second;
        }
        if (it == g_folders.end() && g_folders.size() >= kFoldersKept) {
            g_folders.clear();
        }
        it = g_folders.insert_or_assign(folder, std::move(names)).first;
    }
    auto found = it->second.byFolded.find(folded);
    return found == it->second.byFolded.end() ? std::string() : found->second;
}

} // namespace

namespace {

// The state of the host file `path` from its lstat(2): a file that is no link
// is as stat(2) sees it, and a path lstat cannot reach stat cannot either,
// with the same error.
void Learn(HostFileState* state, const std::string& path, int lstatResult, const struct stat& st,
           int error) {
    if (!state) {
        return;
    }
    *state = HostFileState{};
    state->path = path;
    if (lstatResult != 0) {
        state->known = true;
        state->error = error;
    } else if (!S_ISLNK(st.st_mode)) {
        state->known = true;
        state->exists = true;
        state->st = st;
    }
}

} // namespace

std::string MatchCase(const std::string& host, HostFileState* state) {
    if (state) {
        *state = HostFileState{};
    }
    struct stat st;
    const int whole = lstat(host.c_str(), &st);
    const int wholeError = errno;
    if (whole == 0) {
        Learn(state, host, 0, st, 0);
        return host;
    }
    std::string root = SandboxRoot();
    if (host.size() <= root.size() + 1 || host.compare(0, root.size(), root) != 0 ||
        host[root.size()] != '/') {
        Learn(state, host, whole, st, wholeError);
        return host;
    }
    std::string cur = root;
    size_t i = root.size() + 1;
    // Most paths that are not there as written name a new or missing file
    // in a folder that is: when the folder is there as written, so is every
    // folder above it, and the walk starts at the last component. A path
    // with empty components takes the whole walk.
    const size_t last = host.find_last_of('/');
    const struct stat* parentSeen = nullptr;
    struct stat parent;
    if (last > root.size() && host.find("//", root.size() + 1) == std::string::npos &&
        lstat(host.substr(0, last).c_str(), &parent) == 0) {
        cur = host.substr(0, last);
        i = last + 1;
        parentSeen = S_ISLNK(parent.st_mode) ? nullptr : &parent;
    }
    while (i <= host.size()) {
        size_t j = host.find('/', i);
        if (j == std::string::npos) {
            j = host.size();
        }
        std::string comp = host.substr(i, j - i);
        if (!comp.empty()) {
            std::string cand = cur + "/" + comp;
            // The whole path's lstat has failed already.
            const int found = cand == host ? whole : lstat(cand.c_str(), &st);
            if (found != 0) {
                const int error = cand == host ? wholeError : errno;
                std::string match = FindNoCase(cur, comp, cur.size() == last ? parentSeen : nullptr);
                if (match.empty()) {
                    if (j == host.size()) {
                        Learn(state, cand, -1, st, error);
                        if (state && parentSeen && cur.size() == last) {
                            state->inFolder = S_ISDIR(parentSeen->st_mode);
                        }
                    }
                    return cur + host.substr(i - 1); // the rest as written
                }
                cand = cur + "/" + match;
            } else if (j == host.size()) {
                Learn(state, cand, 0, st, 0);
            }
            cur = cand;
        }
        i = j + 1;
    }
    if (!host.empty() && host.back() == '/') {
        cur += '/';
    }
    return cur;
}

std::string ResolvePath(std::u16string_view windowsPath) {
    return vast::HostPath(windowsPath);
}

std::string ResolvePath(std::u16string_view windowsPath, HostFileState& state) {
    state = HostFileState{};
    if (windowsPath.empty()) {
        return std::string();
    }
    return MatchCase(MapFullPath(FullPath(windowsPath)), &state);
}

int StatResolved(const std::string& host, const HostFileState& state, struct stat* st) {
    if (state.known && state.path == host) {
        if (!state.exists) {
            errno = state.error;
            return -1;
        }
        *st = state.st;
        return 0;
    }
    return stat(host.c_str(), st);
}

std::string ResolvePathA(const char* ansiPath) {
    return ResolvePath(AnsiToWide(ansiPath ? ansiPath : ""));
}

} // namespace vast::platform

namespace vast::testing {

void SetSandboxRoot(const std::string& hostPath) {
    {
        std::lock_guard<std::mutex> lock(g_rootLock);
        g_rootOverride = hostPath;
    }
    if (!hostPath.empty()) {
        // The system drive always exists, as on Windows.
        platform::MakeDirectories(hostPath + "/c");
    }
    platform::NotifySandboxChanged();
}

} // namespace vast::testing
