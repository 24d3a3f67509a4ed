// The registry tree, its persistence under the sandbox root and the Reg*
// functions.
//
// Every process of one sandbox root shares one registry, as on Windows. The
// file holds the whole tree; a process keeps it in memory and reads it again
// when another process has written it since (its stamp changed), folding the
// other's changes into the keys it has open. A change is made under a lock
// on a file beside it: read the latest tree, change it, write it whole, so
// two processes writing at once lose neither's change.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include "internal.h"
#include "services_internal.h"
#include "vast/handles.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_services.h"
#include "win32/registry.h"

namespace vast::platform {
namespace {

// Keeps a tree of keys and values in memory, mirrors it to a text file and serves the Reg*
// functions from it. A call takes the State lock, a changing call then also takes the WriteLock,
// and Resolve refreshes the tree from the file before turning the handle into a Key. Walk goes
// down the path from there, and a change ends in Save, which writes the whole tree and records the
// new stamp. Handles share ownership of Key records, so Graft updates existing records in place
// and marks removed ones deleted. The lock order is State first, file second.
constexpr size_t kMaxKeyName = 255;
// Rights that count as a change. A request or operation touching one of these is refused while the
// key's root is marked read-only.
constexpr DWORD kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
// Save writes this as the first line and Parse rejects a file whose first line differs.
constexpr const char* kHeader = "VAST-REGISTRY 1";

struct Value {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// A parent owns its children through shared pointers and open handles share that ownership, so a
// record can outlive its place in the tree. The parent link is a plain pointer, which is why
// MarkDeleted clears it when a key leaves the tree.
struct Key {
    std::u16string name;
    Key* parent = nullptr;
    // Index into State::roots and State::writable, copied from the parent when a key is added, so
    // the read-only test needs no climb to the top.
    int root = 0;
    bool deleted = false;
    std::vector<std::shared_ptr<Key>> children; // ordered by CompareNoCase
    std::vector<Value> values;                  // in the order first set
};

// The order matters: these values index kRootNames, State::roots and State::writable alike.
enum Root { kMachine, kUser, kUsers, kRootCount };
const char16_t* const kRootNames[kRootCount] = {u"HKEY_LOCAL_MACHINE", u"HKEY_CURRENT_USER",
                                                u"HKEY_USERS"};

// One instance serves the process, reached through S(), and its lock guards the other members and
// the whole tree. Refresh also builds a short-lived second one to parse into.
struct State {
    std::mutex lock;
    bool loaded = false;
    FileStamp seen; // of the file as last read or written by this process
    // Raised by each sandbox reset. A handle remembers the number it was opened under, and a
    // mismatch makes it answer ERROR_KEY_DELETED.
    uint64_t generation = 1;
    std::shared_ptr<Key> roots[kRootCount];
    bool writable[kRootCount] = {true, true, true};
    size_t savedSize = 0; // of the last file written, to size the next
    // RegSetValueExW calls so far and the injected failures: {the call's
    // number, the error it fails with}.
    uint64_t valueWrites = 0;
    std::vector<std::pair<uint64_t, LONG>> writeFaults;
    // The same for RegQueryValueExW calls.
    uint64_t valueReads = 0;
    std::vector<std::pair<uint64_t, LONG>> readFaults;
};

State& S() {
    static State* s = new State; // outlives static destructors that close keys
    return *s;
}

// The kind is registered on first use and then reused, since handle lookups and closes must name
// the same kind that Insert was given.
handles::Kind KeyKind() {
    static const handles::Kind kind = handles::RegisterKind("registry key", handles::kAccounted);
    return kind;
}

// What an open HKEY stands for: a share in the Key, the rights granted at opening with generic
// bits already mapped, and the sandbox generation.
struct KeyHandle : handles::Object {
    std::shared_ptr<Key> key;
    REGSAM access = 0;
    uint64_t generation = 0;
    std::string Describe() const override;
};

// The key's full name ("HKEY_CURRENT_USER\\Software\\X"), for the account of
// keys left open.
std::string KeyHandle::Describe() const {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // The parents of a key of an earlier sandbox may be gone: its own name
    // is all there is.
    const bool current = generation == s.generation && !key->deleted;
    std::u16string name;
    // Builds the name from the key upwards, putting each parent in front. With a stale or deleted
    // key the loop stops after one step, so no dangling parent pointer is followed.
    for (const Key* k = key.get(); k; k = current ? k->parent : nullptr) {
        name = k->name + (name.empty() ? u"" : u"\\" + name);
    }
    std::string out;
    EncodeUtf8(name.data(), name.size(), false, out);
    return out;
}

// --- Tree operations (State lock held) ----------------------------------------

std::vector<std::shared_ptr<Key>>::iterator LowerBound(Key& k, std::u16string_view name) {
    return std::lower_bound(k.children.begin(), k.children.end(), name,
                            [](const std::shared_ptr<Key>& c, std::u16string_view n) {
                                return CompareNoCase(c->name, n) < 0;
                            });
}

Key* FindChild(Key& k, std::u16string_view name) {
    auto it = LowerBound(k, name);
    return it != k.children.end() && CompareNoCase((*it)->name, name) == 0 ? it->get() : nullptr;
}

// Like FindChild, but shares ownership, for callers that store the key in a handle or return it.
std::shared_ptr<Key> ChildPtr(Key& k, std::u16string_view name) {
    auto it = LowerBound(k, name);
    return it != k.children.end() && CompareNoCase((*it)->name, name) == 0 ? *it : nullptr;
}

// Does not look for an existing child of that name, so callers search first. Inserting at the
// lower bound keeps the order that LowerBound and Graft rely on.
std::shared_ptr<Key> AddChild(Key& k, std::u16string_view name) {
    auto c = std::make_shared<Key>();
    c->name = std::u16string(name);
    c->parent = &k;
    c->root = k.root;
    k.children.insert(LowerBound(k, name), c);
    return c;
}

// A linear search, because values keep the order in which they were first set. The pointer is good
// only until the values vector changes.
Value* FindValue(Key& k, std::u16string_view name) {
    for (auto& v : k.values) {
        if (EqualNoCase(v.name, name)) {
            return &v;
        }
    }
    return nullptr;
}

// Answers a value the way RegQueryValueExW does: the type when asked; with a
// size, the value's size in bytes, and the bytes too when a buffer is given
// and large enough (ERROR_MORE_DATA, nothing copied, when it is not). A buffer
// without a size is the caller's error, checked before.
LONG Answer(const Value& v, DWORD* type, BYTE* data, DWORD* size) {
    if (type) {
        *type = v.type;
    }
    if (!size) {
        return ERROR_SUCCESS;
    }
    // The caller's room is read before the same variable is overwritten with the needed size. For
    // 10 bytes of data and room for 4, the caller gets a size of 10 and ERROR_MORE_DATA.
    DWORD room = *size;
    *size = DWORD(v.data.size());
    if (!data) {
        return ERROR_SUCCESS;
    }
    if (room < v.data.size()) {
        return ERROR_MORE_DATA;
    }
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!v.data.empty()) {
        std::memcpy(data, v.data.data(), v.data.size());
    }
    return ERROR_SUCCESS;
}

// Replaces type and data of an existing value, which keeps its position and the spelling of its
// name; a new value goes to the end. An empty name is the key's default value.
void SetValue(Key& k, std::u16string_view name, DWORD type, const BYTE* data, size_t size) {
    Value* v = FindValue(k, name);
    if (!v) {
        k.values.push_back(Value{std::u16string(name), type, {}});
        v = &k.values.back();
    }
    v->type = type;
    v->data.assign(data, data + size);
}

// Splits "a\b\c" into its names. A leading backslash is a bad path; empty
// names (a trailing backslash) are skipped.
LONG SplitPath(std::u16string_view path, std::vector<std::u16string_view>& out) {
    if (!path.empty() && path[0] == u'\\') {
        return ERROR_BAD_PATHNAME;
    }
    size_t i = 0;
    // Runs once more when i equals the size, which handles the last name and also an empty path.
    // "a\b\" yields a and b; the empty piece after the last backslash is skipped. The names are
    // views into path, so its text must outlive them.
    while (i <= path.size()) {
        size_t j = path.find(u'\\', i);
        if (j == std::u16string_view::npos) {
            j = path.size();
        }
        if (j > i) {
            if (j - i > kMaxKeyName) {
                return ERROR_INVALID_PARAMETER;
            }
            out.push_back(path.substr(i, j - i));
        }
        i = j + 1;
    }
    return ERROR_SUCCESS;
}

// Replaces the three roots with new ones and adds the default keys. Records of an earlier tree are
// not marked deleted here, so it suits only a tree that no valid handle refers to.
void Seed(State& s) {
    for (int r = 0; r < kRootCount; ++r) {
        s.roots[r] = std::make_shared<Key>();
        s.roots[r]->name = kRootNames[r];
        s.roots[r]->root = r;
    }
    auto path = [&](int r, std::initializer_list<std::u16string_view> names) {
        Key* k = s.roots[r].get();
        for (auto n : names) {
            Key* c = FindChild(*k, n);
            // An existing key is reused, so paths with a common start share their upper keys.
            k = c ? c : AddChild(*k, n).get();
        }
    };
    path(kMachine, {u"SOFTWARE", u"Classes"});
    path(kMachine, {u"SYSTEM", u"CurrentControlSet", u"Control", u"Print", u"Printers"});
    path(kUser, {u"Software"});
    path(kUser, {u"Control Panel", u"Desktop"});
    path(kUsers, {u".DEFAULT"});
}

// --- The file -----------------------------------------------------------------

std::string FilePath() {
    return SandboxRoot() + "/system/registry.txt";
}

// Makes a name fit on one line of the file. Control characters would break the line format, and a
// percent sign must be encoded so that Unescape can tell it from an escape. Spaces are encoded
// only at the end: "a b " becomes "a b%20" and "50%" becomes "50%25".
std::string Escape(std::u16string_view s) {
    std::string u = Utf16ToUtf8(s);
    size_t trailing = u.size();
    while (trailing > 0 && u[trailing - 1] == ' ') {
        --trailing;
    }
    std::string out;
    for (size_t i = 0; i < u.size(); ++i) {
        auto c = static_cast<unsigned char>(u[i]);
        if (c < 0x20 || c == 0x7F || c == '%' || (c == ' ' && i >= trailing)) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

// Reverses Escape on the UTF-8 bytes before converting to UTF-16, since an escape stands for a
// byte, not a character. A percent sign without two hex digits after it, as in "a%2", fails and
// leaves out untouched.
bool Unescape(std::string_view s, std::u16string& out) {
    std::string u;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            u += s[i];
            continue;
        }
        if (i + 2 >= s.size()) {
            return false;
        }
        int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
        if (h < 0 || l < 0) {
            return false;
        }
        u += char(h * 16 + l);
        i += 2;
    }
    out = Utf8ToUtf16(u);
    return true;
}

// Appends a key and its subtree to the file text.
void Write(std::string& out, const Key& k, const std::string& path) {
    // A key is one K line with its full path, followed by a V line for each value: type in
    // decimal, data in hex, then the name. A REG_DWORD of 1 called Count becomes "V 4 01000000
    // Count".
    static const char* hex = "0123456789abcdef";
    out += "K ";
    out += path;
    out += '\n';
    for (const auto& v : k.values) {
        out += "V ";
        out += std::to_string(v.type);
        out += ' ';
        // A dash marks empty data, so the field between the two spaces is never empty and Parse
        // can require that.
        if (v.data.empty()) {
            out += '-';
        }
        // The string is grown once to its final length and the digits are written in place, two
        // per byte, high half first.
        size_t at = out.size();
        out.resize(at + v.data.size() * 2);
        for (BYTE b : v.data) {
            out[at++] = hex[b >> 4];
            out[at++] = hex[b & 15];
        }
        out += ' ';
        out += Escape(v.name);
        out += '\n';
    }
    for (const auto& c : k.children) {
        // The path passed down is already escaped, so only the child's own name is escaped here.
        // Doing the whole path again would encode its percent signs twice.
        Write(out, *c, path + "\\" + Escape(c->name));
    }
}

// Writes the whole tree after every change: readers of the file (another
// process, the next sandbox) always see a complete registry.
LONG Save(State& s) {
    std::string text;
    // The last file's size plus some slack usually saves the string from growing again and again
    // while the tree is written.
    text.reserve(s.savedSize + 4096);
    text += kHeader;
    text += '\n';
    for (int r = 0; r < kRootCount; ++r) {
        Write(text, *s.roots[r], Escape(kRootNames[r]));
    }
    s.savedSize = text.size();
    MakeDirectories(SandboxRoot() + "/system");
    std::string path = FilePath();
    if (!WriteHostFileAtomic(path, text)) {
        return ERROR_CANTWRITE;
    }
    // Records this process's own write, so that the next Refresh does not mistake it for another
    // process's change and read the file back.
    s.seen = StampOf(path);
    return ERROR_SUCCESS;
}

// Adds the file's keys and values to a tree that Seed has already filled, so default keys are
// present even when the file does not list them. The first malformed line stops it with false and
// leaves the tree partly filled; callers must not use that tree.
bool Parse(State& s, const std::string& text) {
    std::istringstream is(text);
    std::string line;
    if (!std::getline(is, line)) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line != kHeader) {
        return false;
    }
    Key* current = nullptr;
    while (std::getline(is, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (line.compare(0, 2, "K ") == 0) {
            std::vector<std::u16string> names;
            std::string_view rest(line);
            rest.remove_prefix(2);
            size_t i = 0;
            // Splits on raw backslashes and unescapes each piece afterwards. An empty piece or an
            // overlong name makes the file bad, unlike SplitPath, which skips empty pieces.
            while (i <= rest.size()) {
                size_t j = rest.find('\\', i);
                j = j == std::string_view::npos ? rest.size() : j;
                std::u16string n;
                if (j == i || !Unescape(rest.substr(i, j - i), n) || n.size() > kMaxKeyName) {
                    return false;
                }
                names.push_back(n);
                i = j + 1;
            }
            int r = -1;
            for (int k = 0; k < kRootCount; ++k) {
                // A root must match exactly, case included, as Save writes these names itself.
                if (names[0] == kRootNames[k]) {
                    r = k;
                }
            }
            if (r < 0) {
                return false;
            }
            // Goes down from the root and adds keys that are missing, so a K line works even if
            // its parent has no line before it. The key reached takes the V lines that follow.
            current = s.roots[r].get();
            for (size_t k = 1; k < names.size(); ++k) {
                Key* c = FindChild(*current, names[k]);
                current = c ? c : AddChild(*current, names[k]).get();
            }
        } else if (line.compare(0, 2, "V ") == 0 && current) {
            // Finds the fields by their spaces. In "V 4 01000000 Count" b is 3 and c is 12, so the
            // hex field is the 8 characters between them and the name starts at 13. The name is
            // everything after that space, so it may contain spaces itself.
            size_t a = 2, b = line.find(' ', a);
            if (b == std::string::npos || b == a) {
                return false;
            }
            DWORD type = 0;
            for (size_t k = a; k < b; ++k) {
                if (line[k] < '0' || line[k] > '9' || type > 0x0FFFFFFF) {
                    return false;
                }
                type = type * 10 + DWORD(line[k] - '0');
            }
            size_t c = line.find(' ', b + 1);
            std::string_view hex(line.data() + b + 1,
                                 (c == std::string::npos ? line.size() : c) - b - 1);
            std::vector<BYTE> data;
            if (hex != "-") {
                // Two digits make a byte, so an odd count is malformed; empty data has to be
                // written as a dash.
                if (hex.empty() || hex.size() % 2) {
                    return false;
                }
                for (size_t k = 0; k < hex.size(); k += 2) {
                    int h = HexDigit(hex[k]), l = HexDigit(hex[k + 1]);
                    if (h < 0 || l < 0) {
                        return false;
                    }
                    data.push_back(BYTE(h * 16 + l));
                }
            }
            std::u16string name;
            // Without a third space the name stays empty, which addresses the default value.
            if (c != std::string::npos && !Unescape(std::string_view(line).substr(c + 1), name)) {
                return false;
            }
            SetValue(*current, name, type, data.data(), data.size());
        } else {
            return false;
        }
    }
    return true;
}

// Covers the whole subtree, because handles may be open on keys further down. The records live on
// as long as a handle holds them, but Resolve then answers ERROR_KEY_DELETED.
void MarkDeleted(Key& k) {
    k.deleted = true;
    k.parent = nullptr;
    for (auto& c : k.children) {
        MarkDeleted(*c);
    }
}

// Makes `dst` what `src` (the same key as read from the file again) holds,
// keeping the Key records that remain so that open handles still work; keys
// that are gone are marked deleted for the handles that hold them.
void Graft(Key& dst, Key& src) {
    // The values are taken over wholesale. Handles hold keys, not values, so nothing depends on
    // the old value records.
    dst.values = std::move(src.values);
    std::vector<std::shared_ptr<Key>> merged;
    merged.reserve(src.children.size());
    size_t i = 0;
    // Walks both sorted child lists side by side. With A, B, D in dst and B, C in src, A is marked
    // deleted, B keeps its old record and is grafted in turn, C is adopted, and the loop after
    // this one marks D deleted.
    for (auto& c : src.children) {
        while (i < dst.children.size() && CompareNoCase(dst.children[i]->name, c->name) < 0) {
            MarkDeleted(*dst.children[i++]);
        }
        if (i < dst.children.size() && CompareNoCase(dst.children[i]->name, c->name) == 0) {
            std::shared_ptr<Key> kept = dst.children[i++];
            // The names match without regard to case, so the file's spelling may differ from the
            // one in memory and is taken over.
            kept->name = c->name;
            Graft(*kept, *c);
            merged.push_back(std::move(kept));
        } else {
            // The adopted key's parent was a record of the temporary tree, which is about to go
            // away. Its own descendants already point at records that move along with it.
            c->parent = &dst;
            merged.push_back(c);
        }
    }
    while (i < dst.children.size()) {
        MarkDeleted(*dst.children[i++]);
    }
    dst.children = std::move(merged);
}

// Separates a file that is absent or cannot be read from one that was read but failed to parse;
// EnsureLoaded moves only the latter aside.
enum class ReadResult { kRead, kMissing, kBad };

// Reads the file into a fresh tree (the defaults when it is missing).
ReadResult ReadTree(State& into, const std::string& path, FileStamp& stamp) {
    // The stamp is taken first: if the file changes between the two, the
    // next call sees a new stamp and reads it once more.
    stamp = StampOf(path);
    auto text = stamp.exists ? ReadHostFile(path) : std::nullopt;
    // Seeding comes before the outcome is known, so a missing file still leaves a usable default
    // tree.
    Seed(into);
    if (!text) {
        return ReadResult::kMissing;
    }
    return Parse(into, *text) ? ReadResult::kRead : ReadResult::kBad;
}

void EnsureLoaded(State& s) {
    if (s.loaded) {
        return;
    }
    // Loading happens once per sandbox; Refresh takes over afterwards. A missing file leaves the
    // defaults in memory, and nothing is written until the first change.
    s.loaded = true;
    std::string path = FilePath();
    if (ReadTree(s, path, s.seen) == ReadResult::kBad) {
        // Keep the unreadable file for inspection and start from the defaults.
        std::rename(path.c_str(), (path + ".bad").c_str());
        // The file has been moved away, so the stamp becomes that of a missing file. The tree is
        // seeded again because the failed parse may have left half of the file's keys in it.
        s.seen = FileStamp{};
        Seed(s);
    }
}

// Brings the tree up to the file when another process has written it.
void Refresh(State& s) {
    if (!s.loaded) {
        EnsureLoaded(s);
        return;
    }
    std::string path = FilePath();
    FileStamp now = StampOf(path);
    // The usual case: the file is as this process last saw it, so a call costs one stat and no
    // parsing.
    if (now == s.seen) {
        return;
    }
    // Parsing into a separate tree keeps a bad file from damaging the live one. s.seen takes the
    // new stamp whatever the result, so an unreadable file is not parsed again on every call.
    State fresh;
    // A file that went away or cannot be read leaves the tree as it is; the
    // next change writes it whole again.
    if (ReadTree(fresh, path, s.seen) == ReadResult::kRead) {
        for (int r = 0; r < kRootCount; ++r) {
            // The root records themselves stay and only their contents change, so handles open
            // below them keep working.
            Graft(*s.roots[r], *fresh.roots[r]);
        }
    }
}

// Held by every call that may change the tree, from before it reads the
// latest tree until it has written the file. Opened for each change: a lock
// on a descriptor inherited across fork() would be the parent's and the
// child's at once.
class WriteLock {
  public:
    WriteLock() {
        std::string dir = SandboxRoot() + "/system";
        MakeDirectories(dir);
        // The lock has its own file because each save replaces registry.txt by rename, and a lock
        // on the replaced file would no longer exclude anyone who opens the new one.
        fd_ = ::open((dir + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Waits until other processes have released the lock; a signal may interrupt the wait,
        // which is then started again.
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    // Closing the descriptor releases the lock. In the callers this object is declared after the
    // State guard, so the file lock goes first.
    ~WriteLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice and give up the lock early.
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    int fd_ = -1;
};

// Returns to the unloaded state, so the next call reads the new sandbox's file. Raising the
// generation makes handles still open from the old sandbox stale, and that is what allows the
// roots to be dropped without marking every key deleted.
SandboxReset s_reset([] {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.loaded = false;
    s.seen = FileStamp{};
    ++s.generation;
    for (auto& r : s.roots) {
        r.reset();
    }
    std::fill(std::begin(s.writable), std::end(s.writable), true);
    s.writeFaults.clear();
    s.readFaults.clear();
});

// --- Handles --------------------------------------------------------------------

REGSAM MapAccess(REGSAM sam, bool writable) {
    // Removes the generic bits, which are expanded to registry rights below, and the two WOW64
    // flags, which have no effect as there is a single tree for both views.
    REGSAM out = sam & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                         MAXIMUM_ALLOWED | KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (sam & GENERIC_READ) {
        out |= KEY_READ;
    }
    if (sam & GENERIC_WRITE) {
        out |= KEY_WRITE;
    }
    if (sam & GENERIC_EXECUTE) {
        out |= KEY_EXECUTE;
    }
    if (sam & GENERIC_ALL) {
        out |= KEY_ALL_ACCESS;
    }
    if (sam & MAXIMUM_ALLOWED) {
        // MAXIMUM_ALLOWED adapts to the root: full access on a writable one, read access
        // otherwise. It therefore opens a read-only root where an explicit KEY_WRITE is refused.
        out |= writable ? KEY_ALL_ACCESS : KEY_READ;
    }
    return out;
}

// Either key is set and error is ERROR_SUCCESS, or error is set and key is null. Callers test the
// error before they use the key.
struct Resolved {
    std::shared_ptr<Key> key;
    REGSAM access = 0;
    LONG error = ERROR_SUCCESS;
};

// The key behind a handle (State lock held).
Resolved Resolve(State& s, HKEY h) {
    Resolved r;
    // Must come before the handle is examined, since the refresh may mark its key deleted or
    // replace what lies below it.
    Refresh(s);
    auto v = reinterpret_cast<uintptr_t>(h);
    // The predefined root handles are constants in this range and have no entry in the handle
    // table; they carry full access.
    if (v >= 0x80000000u && v <= 0x800000FFu) {
        r.access = KEY_ALL_ACCESS;
        if (h == HKEY_LOCAL_MACHINE) {
            r.key = s.roots[kMachine];
        } else if (h == HKEY_CURRENT_USER) {
            r.key = s.roots[kUser];
        } else if (h == HKEY_USERS) {
            r.key = s.roots[kUsers];
        } else if (h == HKEY_CLASSES_ROOT) {
            // HKEY_CLASSES_ROOT is no root of its own but SOFTWARE\Classes below the machine root.
            // Both keys are added again if they were deleted, so the result is not null.
            Key* k = s.roots[kMachine].get();
            for (auto n : {u"SOFTWARE", u"Classes"}) {
                auto c = ChildPtr(*k, n);
                r.key = c ? c : AddChild(*k, n);
                k = r.key.get();
            }
        } else {
            r.error = ERROR_INVALID_HANDLE;
        }
        return r;
    }
    auto kh = handles::Get<KeyHandle>(h, KeyKind());
    if (!kh) {
        r.error = ERROR_INVALID_HANDLE;
    } else if (kh->generation != s.generation || kh->key->deleted) {
        r.error = ERROR_KEY_DELETED;
    } else {
        r.key = kh->key;
        r.access = kh->access;
    }
    return r;
}

// Whether a handle with `access` may do an operation needing `need` now.
LONG Check(const State& s, const Resolved& r, REGSAM need) {
    // All the needed rights must have been granted at opening; having some of them is not enough.
    if ((r.access & need) != need) {
        return ERROR_ACCESS_DENIED;
    }
    // Looks at the root's present state, so a handle opened for writing is refused once its root
    // has been made read-only. Operations that need only read rights pass.
    if ((need & kWriteRights) && !s.writable[r.key->root]) {
        return ERROR_ACCESS_DENIED;
    }
    return ERROR_SUCCESS;
}

// Wraps the key in a handle stamped with the current generation. It checks no rights, so callers
// must have settled the access first. When Insert fails, out is not written and the thread's last
// error is returned.
LONG NewHandle(State& s, std::shared_ptr<Key> key, REGSAM access, PHKEY out) {
    auto kh = std::make_shared<KeyHandle>();
    kh->key = std::move(key);
    kh->access = access;
    kh->generation = s.generation;
    HANDLE h = handles::Insert(KeyKind(), kh);
    if (!h) {
        return LONG(GetLastError());
    }
    *out = static_cast<HKEY>(h);
    return ERROR_SUCCESS;
}

// A null name becomes an empty one: the default value for value calls, the handle's own key for
// subkey calls.
std::u16string_view Name(LPCWSTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

// Walks to a key below `from`; creates missing keys when `create` is set.
LONG Walk(Key& from, std::u16string_view path, bool create, std::shared_ptr<Key>& out,
          bool& created) {
    std::vector<std::u16string_view> names;
    // The whole path is checked before the first step, so a bad path creates nothing.
    if (LONG e = SplitPath(path, names)) {
        return e;
    }
    created = false;
    std::shared_ptr<Key> k;
    Key* cur = &from;
    for (auto n : names) {
        auto c = ChildPtr(*cur, n);
        if (!c) {
            if (!create) {
                return ERROR_FILE_NOT_FOUND;
            }
            c = AddChild(*cur, n);
            // Set when at least one key along the path was new, even if the ones above it existed.
            created = true;
        }
        k = c;
        cur = c.get();
    }
    // Stays null when the path has no names, because from is a plain reference with no shared
    // pointer to give. Callers then fall back to the key they started from.
    out = k;
    return ERROR_SUCCESS;
}

// Null when the handle does not resolve. The System functions use only the key and ignore the
// handle's rights and the root's writable flag.
std::shared_ptr<Key> RootKey(State& s, HKEY root) {
    Resolved r = Resolve(s, root);
    return r.key;
}

} // namespace

// --- System access for the spooler ---------------------------------------------

LONG RegistrySetSystemValue(HKEY root, std::u16string_view keyPath, std::u16string_view name,
                            DWORD type, const BYTE* data, DWORD size) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Taken before RootKey refreshes the tree. If the file were read first, another process could
    // write in between and Save would overwrite its change.
    WriteLock writing;
    auto base = RootKey(s, root);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    std::shared_ptr<Key> k;
    bool created;
    // Creates missing keys on the way, so setting a value needs no earlier call to
    // RegistryCreateSystemKey.
    if (LONG e = Walk(*base, keyPath, true, k, created)) {
        return e;
    }
    SetValue(k ? *k : *base, name, type, data, size);
    return Save(s);
}

LONG RegistryQuerySystemValue(HKEY root, std::u16string_view keyPath, std::u16string_view name,
                              DWORD* type, BYTE* data, DWORD* size) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // A query takes no file lock: writers replace the file in one step, so a reader finds either
    // the old tree or the new one.
    auto base = RootKey(s, root);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    std::shared_ptr<Key> k;
    bool created;
    if (LONG e = Walk(*base, keyPath, false, k, created)) {
        return e;
    }
    // Answer returns early without a size and would report success without copying anything, so
    // the combination is refused here.
    if (data && !size) {
        return ERROR_INVALID_PARAMETER;
    }
    Value* v = FindValue(k ? *k : *base, name);
    return v ? Answer(*v, type, data, size) : ERROR_FILE_NOT_FOUND;
}

bool RegistryKeyExists(HKEY root, std::u16string_view keyPath) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    auto base = RootKey(s, root);
    std::shared_ptr<Key> k;
    bool created;
    // An empty path names the root itself and counts as existing; a malformed path gives false
    // like a missing one.
    return base && Walk(*base, keyPath, false, k, created) == ERROR_SUCCESS;
}

LONG RegistryDeleteSystemValue(HKEY root, std::u16string_view keyPath, std::u16string_view name) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    WriteLock writing;
    auto base = RootKey(s, root);
    std::shared_ptr<Key> k;
    bool created;
    // An unusable root, a bad path and a missing key are reported alike, as is a missing value
    // further down. Nothing is written in these cases.
    if (!base || Walk(*base, keyPath, false, k, created) != ERROR_SUCCESS) {
        return ERROR_FILE_NOT_FOUND;
    }
    auto& vals = (k ? k : base)->values;
    auto it = std::find_if(vals.begin(), vals.end(),
                           [&](const Value& v) { return EqualNoCase(v.name, name); });
    if (it == vals.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    vals.erase(it);
    return Save(s);
}

std::vector<RegistryValue> RegistrySystemValues(HKEY root, std::u16string_view keyPath) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<RegistryValue> out;
    auto base = RootKey(s, root);
    std::shared_ptr<Key> k;
    bool created;
    if (base && Walk(*base, keyPath, false, k, created) == ERROR_SUCCESS) {
        for (const auto& v : (k ? k : base)->values) {
            // Copies name and data, so the result stays valid after the lock is released and the
            // tree changes.
            out.push_back({v.name, v.type, v.data});
        }
    }
    return out;
}

LONG RegistryCreateSystemKey(HKEY root, std::u16string_view keyPath) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    WriteLock writing;
    auto base = RootKey(s, root);
    if (!base) {
        return ERROR_INVALID_HANDLE;
    }
    std::shared_ptr<Key> k;
    bool created;
    if (LONG e = Walk(*base, keyPath, true, k, created)) {
        return e;
    }
    // The file is rewritten only if a key was really added; asking for an existing key succeeds
    // without a write.
    return created ? Save(s) : ERROR_SUCCESS;
}

size_t PendingRegistryFaults() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    return s.writeFaults.size() + s.readFaults.size();
}
// Drops the faults not yet used up. The call counters keep running, which does no harm because new
// faults are placed relative to them.
void ClearRegistryFaults() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    s.writeFaults.clear();
    s.readFaults.clear();
}

} // namespace vast::platform

namespace vast::testing {

std::string RegistryFilePath() {
    return vast::platform::FilePath();
}

void FailNthRegistryValueWrite(LONG error, unsigned n) {
    using namespace vast::platform;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Stored as an absolute call number. With 5 writes counted so far and n at 2 the entry is for
    // call 7, the second from now; n counts from 1, since RegSetValueExW raises the counter before
    // it looks.
    s.writeFaults.emplace_back(s.valueWrites + n, error);
}

void FailNthRegistryValueRead(LONG error, unsigned n) {
    using namespace vast::platform;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // Counted against RegQueryValueExW only; RegEnumValueW and RegistryQuerySystemValue neither
    // advance the counter nor fail through this list.
    s.readFaults.emplace_back(s.valueReads + n, error);
}

void SetRegistryRootWritable(HKEY root, bool writable) {
    using namespace vast::platform;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    // HKEY_CLASSES_ROOT lies inside the machine root, so the two share a flag. Handles other than
    // the predefined roots change nothing.
    if (root == HKEY_LOCAL_MACHINE || root == HKEY_CLASSES_ROOT) {
        s.writable[kMachine] = writable;
    } else if (root == HKEY_CURRENT_USER) {
        s.writable[kUser] = writable;
    } else if (root == HKEY_USERS) {
        s.writable[kUsers] = writable;
    }
}

} // namespace vast::testing

using namespace vast::platform;

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                             PHKEY phkResult) {
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    (void)ulOptions;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    std::shared_ptr<Key> k;
    bool created;
    if (LONG e = Walk(*r.key, Name(lpSubKey), false, k, created)) {
        return e;
    }
    // An empty subkey opens the handle's own key again, as a second handle with its own rights.
    k = k ? k : r.key;
    REGSAM access = MapAccess(samDesired, s.writable[k->root]);
    // Refuses explicit write rights on a read-only root at opening, rather than at the first
    // write. MAXIMUM_ALLOWED has already been cut down to read access by MapAccess.
    if ((access & kWriteRights) && !s.writable[k->root]) {
        return ERROR_ACCESS_DENIED;
    }
    return NewHandle(s, k, access, phkResult);
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                               DWORD dwOptions, REGSAM samDesired,
                               const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
    (void)Reserved;
    (void)lpClass;
    (void)dwOptions;
    (void)lpSecurityAttributes;
    if (!phkResult) {
        return ERROR_INVALID_PARAMETER;
    }
    *phkResult = nullptr;
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    WriteLock writing;
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    std::shared_ptr<Key> existing;
    bool created = false;
    // The first walk only looks, so the rights can be checked before the tree changes.
    // ERROR_FILE_NOT_FOUND is an expected answer here and means the key has to be created.
    LONG e = Walk(*r.key, Name(lpSubKey), false, existing, created);
    if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) {
        return e;
    }
    bool exists = e == ERROR_SUCCESS;
    REGSAM access = MapAccess(samDesired, s.writable[r.key->root]);
    // On a read-only root an existing key may still be opened for reading, but nothing can be
    // created there.
    if (!s.writable[r.key->root] && (!exists || (access & kWriteRights))) {
        return ERROR_ACCESS_DENIED;
    }
    // Creating needs the right on the handle passed in, not in samDesired; opening an existing key
    // does not need it.
    if (!exists && !(r.access & KEY_CREATE_SUB_KEY)) {
        return ERROR_ACCESS_DENIED;
    }
    std::shared_ptr<Key> k = existing;
    if (!exists) {
        // The path was already accepted by the first walk and the State lock is still held, so
        // this walk has no error left to report.
        Walk(*r.key, Name(lpSubKey), true, k, created);
    }
    k = k ? k : r.key;
    if (created) {
        if (LONG se = Save(s)) {
            return se;
        }
    }
    if (lpdwDisposition) {
        *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return NewHandle(s, k, access, phkResult);
}

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
    auto v = reinterpret_cast<uintptr_t>(hKey);
    // Predefined roots were never put into the handle table, so closing one succeeds and does
    // nothing.
    if (v >= 0x80000000u && v <= 0x800000FFu) {
        return ERROR_SUCCESS;
    }
    return vast::handles::Close(hKey, KeyKind()) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                              const BYTE* lpData, DWORD cbData) {
    (void)Reserved;
    // A null buffer is fine with a size of 0, which stores an empty value.
    if (!lpData && cbData) {
        return ERROR_NOACCESS;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    WriteLock writing;
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    if (LONG e = Check(s, r, KEY_SET_VALUE)) {
        return e;
    }
    // Calls count only once the handle and its rights have passed, so refused calls do not use up
    // a position. An injected failure returns before SetValue and leaves both tree and file
    // unchanged.
    if (LONG e = vast::platform::TakeInjectedFault(s.writeFaults, ++s.valueWrites)) {
        return e;
    }
    SetValue(*r.key, Name(lpValueName), dwType, lpData, cbData);
    return Save(s);
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                LPBYTE lpData, LPDWORD lpcbData) {
    // Rejects a data buffer without a size, the case Answer expects to be ruled out.
    if (lpReserved || (lpData && !lpcbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    if (LONG e = Check(s, r, KEY_QUERY_VALUE)) {
        return e;
    }
    // The counter advances before the value is looked up, so a query for a missing value counts as
    // well.
    if (LONG e = vast::platform::TakeInjectedFault(s.readFaults, ++s.valueReads)) {
        return e;
    }
    Value* v = FindValue(*r.key, Name(lpValueName));
    return v ? Answer(*v, lpType, lpData, lpcbData) : ERROR_FILE_NOT_FOUND;
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                             LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                             PFILETIME lpftLastWriteTime) {
    if (!lpName || !lpcchName || lpReserved) {
        return ERROR_INVALID_PARAMETER;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    if (LONG e = Check(s, r, KEY_ENUMERATE_SUB_KEYS)) {
        return e;
    }
    // The index is a position in the sorted child list. Adding or deleting keys between calls
    // shifts it, so a caller that deletes while enumerating from 0 upwards would skip keys.
    if (dwIndex >= r.key->children.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const std::u16string& n = r.key->children[dwIndex]->name;
    // The size counts the terminator on the way in but not on the way out: "Desktop" needs at
    // least 8 and reports 7. When the room is too small, the name and size are left as they were.
    if (n.size() + 1 > *lpcchName) {
        return ERROR_MORE_DATA;
    }
    std::copy(n.begin(), n.end(), lpName);
    lpName[n.size()] = 0;
    *lpcchName = DWORD(n.size());
    if (lpClass && lpcchClass && *lpcchClass) {
        lpClass[0] = 0;
    }
    if (lpcchClass) {
        *lpcchClass = 0;
    }
    // No write times are kept, so the time is always zero.
    if (lpftLastWriteTime) {
        *lpftLastWriteTime = FILETIME{0, 0};
    }
    return ERROR_SUCCESS;
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                             LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (!lpValueName || !lpcchValueName || lpReserved || (lpData && !lpcbData)) {
        return ERROR_INVALID_PARAMETER;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    if (LONG e = Check(s, r, KEY_QUERY_VALUE)) {
        return e;
    }
    // Values are numbered in the order they were first set, not by name, and deleting one moves
    // the later ones down.
    if (dwIndex >= r.key->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const Value& v = r.key->values[dwIndex];
    if (v.name.size() + 1 > *lpcchValueName) {
        return ERROR_MORE_DATA;
    }
    std::copy(v.name.begin(), v.name.end(), lpValueName);
    lpValueName[v.name.size()] = 0;
    *lpcchValueName = DWORD(v.name.size());
    // The name has been written by now, so ERROR_MORE_DATA from here concerns the data alone, and
    // lpcbData then holds the size needed.
    return Answer(v, lpType, lpData, lpcbData);
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
    if (!lpSubKey) {
        return ERROR_INVALID_PARAMETER;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    WriteLock writing;
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    std::shared_ptr<Key> k;
    bool created;
    if (LONG e = Walk(*r.key, Name(lpSubKey), false, k, created)) {
        return e;
    }
    // An empty subkey deletes the key behind the handle itself, while a null one was refused
    // above.
    k = k ? k : r.key;
    // Roots have no parent and cannot be deleted. A key with subkeys is refused too, so a tree has
    // to be removed from the bottom up; values do not stand in the way.
    if (!k->parent || !s.writable[k->root] || !k->children.empty()) {
        return ERROR_ACCESS_DENIED;
    }
    // The parent is fetched before the link is cleared, and k keeps the record alive after it has
    // left the child list. Other handles on the key then answer ERROR_KEY_DELETED.
    Key& parent = *k->parent;
    parent.children.erase(std::remove(parent.children.begin(), parent.children.end(), k),
                          parent.children.end());
    k->deleted = true;
    k->parent = nullptr;
    return Save(s);
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    WriteLock writing;
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    if (LONG e = Check(s, r, KEY_SET_VALUE)) {
        return e;
    }
    auto& vals = r.key->values;
    auto it = std::find_if(vals.begin(), vals.end(),
                           [&](const Value& v) { return EqualNoCase(v.name, Name(lpValueName)); });
    // A missing value returns before Save, so the file is not rewritten for nothing.
    if (it == vals.end()) {
        return ERROR_FILE_NOT_FOUND;
    }
    vals.erase(it);
    return Save(s);
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen,
                                LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime) {
    if (lpReserved) {
        return ERROR_INVALID_PARAMETER;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.lock);
    Resolved r = Resolve(s, hKey);
    if (r.error) {
        return r.error;
    }
    if (LONG e = Check(s, r, KEY_QUERY_VALUE)) {
        return e;
    }
    const Key& k = *r.key;
    // The name maxima count characters without a terminator, so callers add one for their buffers;
    // the data maximum is in bytes. A key without children or values reports zeros.
    DWORD maxKey = 0, maxName = 0, maxData = 0;
    for (const auto& c : k.children) {
        maxKey = std::max(maxKey, DWORD(c->name.size()));
    }
    for (const auto& v : k.values) {
        maxName = std::max(maxName, DWORD(v.name.size()));
        maxData = std::max(maxData, DWORD(v.data.size()));
    }
    if (lpClass && lpcchClass && *lpcchClass) {
        lpClass[0] = 0;
    }
    // Key classes are not stored, as RegCreateKeyExW ignores the one it is given, so the class is
    // reported as empty.
    if (lpcchClass) {
        *lpcchClass = 0;
    }
    if (lpcSubKeys) {
        *lpcSubKeys = DWORD(k.children.size());
    }
    if (lpcbMaxSubKeyLen) {
        *lpcbMaxSubKeyLen = maxKey;
    }
    if (lpcbMaxClassLen) {
        *lpcbMaxClassLen = 0;
    }
    if (lpcValues) {
        *lpcValues = DWORD(k.values.size());
    }
    if (lpcbMaxValueNameLen) {
        *lpcbMaxValueNameLen = maxName;
    }
    if (lpcbMaxValueLen) {
        *lpcbMaxValueLen = maxData;
    }
    if (lpcbSecurityDescriptor) {
        *lpcbSecurityDescriptor = 0;
    }
    if (lpftLastWriteTime) {
        *lpftLastWriteTime = FILETIME{0, 0};
    }
    return ERROR_SUCCESS;
}
