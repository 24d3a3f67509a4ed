// Profile (INI) files: the per-file cache both the readers and the writer go
// through, and WritePrivateProfileStringW.
//
// A file is read and parsed once; a cached copy counts while the file on disk
// keeps its identity, size and modification time, so a file deleted,
// renamed, replaced or changed by anyone else is read again. A write edits
// the cached lines and writes the whole file back in its own encoding.
#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "internal.h"
#include "services_internal.h"
#include "vast/host.h"
#include "win32/error.h"
#include "win32/profile.h"
#include "win32/text.h"

namespace vast::platform {
namespace {

enum class Encoding { Ansi, Utf8, Utf16 };

struct CachedProfile {
    FileStamp stamp;
    Encoding encoding = Encoding::Ansi;
    std::vector<std::u16string> lines; // as in the file, without line ends
    std::shared_ptr<const ParsedProfile> parsed;
};

std::mutex gLock;
std::map<std::string, CachedProfile> gCache;

std::string HostPathOf(LPCWSTR fileName) {
    std::u16string name = fileName ? std::u16string(fileName) : u"win.ini";
    if (name.find_first_of(u"\\/") == std::u16string::npos) {
        name = WindowsDirectory() + u"\\" + name;
    }
    // Found as every other file is: relative to the current folder and
    // without regard to the case of its folder and file names.
    return ResolvePath(name);
}

std::u16string Joined(const std::vector<std::u16string>& lines) {
    std::u16string text;
    for (const auto& l : lines) {
        text += l;
        text += u"\r\n";
    }
    return text;
}

void Split(std::u16string_view text, std::vector<std::u16string>& lines) {
    lines.clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(u'\n', i);
        j = j == std::u16string_view::npos ? text.size() : j;
        size_t end = j > i && text[j - 1] == u'\r' ? j - 1 : j;
        lines.emplace_back(text.substr(i, end - i));
        i = j + 1;
    }
}

// The cached file, read again when it changed on disk; null when the file
// does not exist (and its entry is dropped).
CachedProfile* Fresh(const std::string& hostPath) {
    FileStamp now = StampOf(hostPath);
    auto it = gCache.find(hostPath);
    if (!now.exists) {
        if (it != gCache.end()) {
            gCache.erase(it);
        }
        return nullptr;
    }
    if (it != gCache.end() && it->second.stamp == now) {
        return &it->second;
    }
    auto bytes = ReadHostFile(hostPath);
    if (!bytes) {
        if (it != gCache.end()) {
            gCache.erase(it);
        }
        return nullptr;
    }
    CachedProfile& c = gCache[hostPath];
    c.stamp = now;
    const auto b = std::string_view(*bytes);
    c.encoding = b.size() >= 2 && uint8_t(b[0]) == 0xFF && uint8_t(b[1]) == 0xFE ? Encoding::Utf16
                 : b.substr(0, 3) == "\xEF\xBB\xBF"                            ? Encoding::Utf8
                                                                               : Encoding::Ansi;
    const std::u16string text = DecodeProfileBytes(b);
    Split(text, c.lines);
    c.parsed = std::make_shared<const ParsedProfile>(ParseProfile(text));
    return &c;
}

std::string Encode(Encoding e, std::u16string_view text) {
    std::string out;
    switch (e) {
    case Encoding::Utf16:
        out = "\xFF\xFE";
        for (char16_t c : text) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
        return out;
    case Encoding::Utf8:
        return "\xEF\xBB\xBF" + WideToMultiByte(CP_UTF8, text);
    case Encoding::Ansi:
        break;
    }
    return WideToMultiByte(CP_ACP, text);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string_view Trimmed(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// The section's name when the line is a section header.
bool HeaderName(std::u16string_view line, std::u16string_view* name) {
    line = Trimmed(line);
    if (line.empty() || line[0] != u'[') {
        return false;
    }
    size_t close = line.find(u']');
    *name = Trimmed(line.substr(1, close == line.npos ? line.npos : close - 1));
    return true;
}

// The key's name when the line is a "key=value" line.
bool KeyName(std::u16string_view line, std::u16string_view* key) {
    line = Trimmed(line);
    if (line.empty() || line[0] == u';') {
        return false;
    }
    size_t eq = line.find(u'=');
    if (eq == line.npos) {
        return false;
    }
    *key = Trimmed(line.substr(0, eq));
    return true;
}

} // namespace

std::shared_ptr<const ParsedProfile> LoadProfile(LPCWSTR fileName) {
    static const auto kEmpty = std::make_shared<const ParsedProfile>();
    const std::string path = HostPathOf(fileName);
    std::lock_guard<std::mutex> hold(gLock);
    const CachedProfile* c = Fresh(path);
    return c && c->parsed ? c->parsed : kEmpty;
}

void DropProfileCache() {
    std::lock_guard<std::mutex> hold(gLock);
    gCache.clear();
}

} // namespace vast::platform

using namespace vast::platform;

BOOL WINAPI WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                       LPCWSTR lpFileName) {
    if (!lpAppName) {
        // Windows would flush its cache; the stand-in writes through.
        return lpKeyName || lpString ? (SetLastError(ERROR_INVALID_PARAMETER), FALSE) : TRUE;
    }
    const std::string path = HostPathOf(lpFileName);
    // Host folders outside the sandbox root are for reading, as for every
    // other file change.
    if (!vast::HostPathWritable(path)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> hold(gLock);
    CachedProfile* c = Fresh(path);
    CachedProfile fresh;
    if (!c) {
        if (!lpKeyName || !lpString) {
            return TRUE; // nothing to delete
        }
        c = &fresh; // a new file is in the ANSI code page
    }
    std::vector<std::u16string> lines = c->lines;
    const std::u16string_view section = Trimmed(lpAppName);
    // The first section of that name, and where it ends (the next header).
    size_t head = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        std::u16string_view n;
        if (!HeaderName(lines[i], &n)) {
            continue;
        }
        if (head != lines.size()) {
            end = i;
            break;
        }
        if (EqualNoCase(n, section)) {
            head = i;
        }
    }
    if (!lpKeyName) {
        if (head == lines.size()) {
            return TRUE;
        }
        lines.erase(lines.begin() + ptrdiff_t(head), lines.begin() + ptrdiff_t(end));
    } else {
        const std::u16string_view key = Trimmed(lpKeyName);
        size_t found = lines.size();
        if (head != lines.size()) {
            for (size_t i = head + 1; i < end && found == lines.size(); ++i) {
                std::u16string_view k;
                if (KeyName(lines[i], &k) && EqualNoCase(k, key)) {
                    found = i;
                }
            }
        }
        if (!lpString) {
            if (found == lines.size()) {
                return TRUE;
            }
            lines.erase(lines.begin() + ptrdiff_t(found));
        } else if (found != lines.size()) {
            // The key keeps its place and its spelling.
            std::u16string_view k;
            KeyName(lines[found], &k);
            lines[found] = std::u16string(k) + u"=" + lpString;
        } else {
            std::u16string line = std::u16string(key) + u"=" + lpString;
            if (head == lines.size()) {
                lines.push_back(u"[" + std::u16string(section) + u"]");
                lines.push_back(std::move(line));
            } else {
                // After the section's last non-blank line.
                size_t at = end;
                while (at > head + 1 && Trimmed(lines[at - 1]).empty()) {
                    --at;
                }
                lines.insert(lines.begin() + ptrdiff_t(at), std::move(line));
            }
        }
    }
    const std::u16string text = Joined(lines);
    if (!WriteHostFileAtomic(path, Encode(c->encoding, text))) {
        const int error = errno;
        gCache.erase(path);
        SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                         : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    CachedProfile& stored = gCache[path];
    stored.encoding = c->encoding;
    stored.lines = std::move(lines);
    stored.parsed = std::make_shared<const ParsedProfile>(ParseProfile(text));
    stored.stamp = StampOf(path);
    return TRUE;
}
