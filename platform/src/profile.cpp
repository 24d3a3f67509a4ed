// Profile (INI) files: the readers, and the file helpers the stand-in's own files use.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "internal.h"
#include "services_internal.h"
#include "vast/host.h"
#include "win32/profile.h"
#include "win32/text.h"

namespace vast::platform {

// Reads INI text into ordered sections and answers the GetPrivateProfile* calls from them, beside
// whole-file helpers that the registry uses too. A query loads the parsed profile, finds the
// section through a case-folded index, scans its lines for the key, and copies the result out
// through PutValue or PutList. The parsed profile is shared and read-only, so pointers into it
// hold only while the caller keeps its Profile. Reading here gives nullopt for a file that cannot
// be opened or read, but an empty string for an empty one.
std::optional<std::string> ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream os;
    os << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return os.str();
}

// Only a regular file fills the stamp. A missing path or a folder gives the default stamp with
// exists false, so callers can compare stamps without a separate existence test.
FileStamp StampOf(const std::string& hostPath) {
    FileStamp s;
    struct stat st = {};
    if (::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        s.exists = true;
        s.dev = st.st_dev;
        s.ino = st.st_ino;
        s.size = st.st_size;
        s.mtime = st.st_mtim;
    }
    return s;
}

bool WriteHostFileAtomic(const std::string& hostPath, std::string_view data) {
    // The temporary file sits beside the target because rename replaces a file in one step only
    // within a file system. The process id keeps two processes from writing the same temporary
    // file.
    std::string tmp = hostPath + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        return false;
    }
    // Readers see the old file or the new one, never a half-written one; no
    // fsync per write (the registry writes its whole tree on every change).
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the stream is closed even after a short write, and because
    // buffered bytes may fail to reach the file only at this point.
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), hostPath.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

namespace {

// The line feed is absent because ParseIni has already split on it; the carriage return is here so
// that CRLF lines lose theirs.
bool Blank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

std::u16string Trim(std::u16string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && Blank(s[a])) {
        ++a;
    }
    while (b > a && Blank(s[b - 1])) {
        --b;
    }
    return std::u16string(s.substr(a, b - a));
}

} // namespace

// One pair of matching quotes around a value is dropped.
std::u16string Unquote(std::u16string v) {
    if (v.size() >= 2 && (v[0] == u'"' || v[0] == u'\'') && v.back() == v[0]) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Keeps sections and lines in file order, repeated sections included. Blank lines, lines starting
// with a semicolon and anything before the first header are dropped. A line without an equals sign
// is kept as text only, with hasEquals left unset.
std::vector<IniSection> ParseIni(std::u16string_view text) {
    std::vector<IniSection> out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(u'\n', i);
        j = j == std::u16string_view::npos ? text.size() : j;
        std::u16string line = Trim(text.substr(i, j - i));
        i = j + 1;
        if (line.empty() || line[0] == u';') {
            continue;
        }
        if (line[0] == u'[') {
            // A header without a closing bracket takes the rest of the line as its name, so
            // "[Fonts" and "[Fonts]" both name Fonts.
            size_t close = line.find(u']');
            IniSection s;
            s.name = Trim(std::u16string_view(line).substr(
                1, close == std::u16string::npos ? line.npos : close - 1));
            out.push_back(std::move(s));
            continue;
        }
        if (out.empty()) {
            continue;
        }
        IniLine l;
        size_t eq = line.find(u'=');
        if (eq != std::u16string::npos) {
            l.hasEquals = true;
            l.key = Trim(std::u16string_view(line).substr(0, eq));
            l.value = Trim(std::u16string_view(line).substr(eq + 1));
        }
        l.text = std::move(line);
        out.back().lines.push_back(std::move(l));
    }
    return out;
}

namespace {

std::u16string Folded(std::u16string_view name) {
    std::u16string out(name);
    for (char16_t& c : out) {
        c = UpperChar(c);
    }
    return out;
}

} // namespace

ParsedProfile ParseProfile(std::u16string_view text) {
    ParsedProfile out;
    out.sections = ParseIni(text);
    for (size_t i = 0; i < out.sections.size(); ++i) {
        // emplace refuses a name already present, so the first of several sections with one name
        // wins lookups and is listed once, in its own spelling.
        if (out.first.emplace(Folded(out.sections[i].name), i).second) {
            out.names.push_back(out.sections[i].name);
        }
    }
    return out;
}

const IniSection* FindProfileSection(const ParsedProfile& file, std::u16string_view name) {
    const auto it = file.first.find(Folded(name));
    return it == file.first.end() ? nullptr : &file.sections[it->second];
}

std::u16string DecodeProfileBytes(std::string_view bytes) {
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::u16string out;
        // Joins byte pairs low byte first after the two-byte mark: 41 00 gives U+0041. A single
        // byte left at the end is ignored.
        for (size_t k = 2; k + 1 < bytes.size(); k += 2) {
            out += char16_t(uint8_t(bytes[k]) | uint8_t(bytes[k + 1]) << 8);
        }
        return out;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        return MultiByteToWide(CP_UTF8, bytes.substr(3));
    }
    return MultiByteToWide(CP_ACP, bytes);
}

} // namespace vast::platform

namespace {

using vast::platform::EqualNoCase;
using vast::platform::IniSection;
using vast::platform::Unquote;

using Profile = std::shared_ptr<const vast::platform::ParsedProfile>;

Profile Load(LPCWSTR fileName) {
    return vast::platform::LoadProfile(fileName);
}

const IniSection* FindSection(const Profile& file, std::u16string_view name) {
    return vast::platform::FindProfileSection(*file, name);
}

const std::u16string* FindKey(const IniSection& s, std::u16string_view key) {
    for (const auto& l : s.lines) {
        if (l.hasEquals && EqualNoCase(l.key, key)) {
            return &l.value;
        }
    }
    return nullptr;
}

// Writes the items one after another, each ended by a zero, with one more zero after the last. The
// result counts the items' own zeros but not the final one.
DWORD PutList(const std::vector<std::u16string>& items, LPWSTR out, DWORD size) {
    if (!out || size == 0) {
        return 0;
    }
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    DWORD pos = 0;
    for (const auto& item : items) {
        // The last slot is kept for the list's final zero. "ab" and "cde" fit a size of 8 and
        // return 7; with a size of 7 the second item is cut, the buffer holds "ab", "cd" and two
        // zeros, and the result is 5.
        if (pos + item.size() + 1 > size - 1) {
            // Cut: fill what fits and end in two zeros.
            for (size_t k = 0; pos < size - 2 && k < item.size(); ++k) {
                out[pos++] = item[k];
            }
            out[size - 2] = 0;
            out[size - 1] = 0;
            return size - 2;
        }
        std::copy(item.begin(), item.end(), out + pos);
        pos += DWORD(item.size());
        out[pos++] = 0;
    }
    out[pos] = 0;
    // An empty list must still end in two zeros for callers that walk it to a double zero.
    if (pos == 0 && size >= 2) {
        out[1] = 0;
    }
    return pos;
}

DWORD PutValue(std::u16string_view v, LPWSTR out, DWORD size) {
    if (!out || size == 0) {
        return 0;
    }
    // One slot is held back for the terminator, so "hello" with a size of 4 stores "hel" and
    // returns 3.
    DWORD n = DWORD(std::min<size_t>(v.size(), size - 1));
    std::copy(v.begin(), v.begin() + n, out);
    out[n] = 0;
    return n;
}

const std::vector<std::u16string>& SectionNames(const Profile& file) {
    return file->names;
}

} // namespace

DWORD WINAPI GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                                      LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
    auto file = Load(lpFileName);
    if (!lpAppName) {
        return PutList(SectionNames(file), lpReturnedString, nSize);
    }
    const IniSection* s = FindSection(file, lpAppName);
    // A null key asks for the section's key names; a missing section gives an empty list, not the
    // default.
    if (!lpKeyName) {
        std::vector<std::u16string> keys;
        if (s) {
            for (const auto& l : s->lines) {
                if (l.hasEquals) {
                    keys.push_back(l.key);
                }
            }
        }
        return PutList(keys, lpReturnedString, nSize);
    }
    if (const std::u16string* v = s ? FindKey(*s, lpKeyName) : nullptr) {
        return PutValue(Unquote(*v), lpReturnedString, nSize);
    }
    std::u16string def = lpDefault ? std::u16string(lpDefault) : std::u16string();
    // Only the default loses trailing spaces here; a value from the file was trimmed by ParseIni
    // before its quotes were dropped, so spaces inside quotes survive.
    while (!def.empty() && def.back() == u' ') {
        def.pop_back();
    }
    return PutValue(def, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault,
                                  LPCWSTR lpFileName) {
    if (!lpAppName || !lpKeyName) {
        return UINT(nDefault);
    }
    auto file = Load(lpFileName);
    const IniSection* s = FindSection(file, lpAppName);
    const std::u16string* v = s ? FindKey(*s, lpKeyName) : nullptr;
    if (!v) {
        return UINT(nDefault);
    }
    // Reads an optional sign, an optional 0x prefix, then digits up to the first character that is
    // not one in that base. "12abc" gives 12, "-0x10" gives 0xFFFFFFF0, and a value without digits
    // gives 0 rather than the default.
    std::u16string t = Unquote(*v);
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) {
        negative = t[i++] == u'-';
    }
    unsigned base = 10;
    if (i + 1 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    uint32_t value = 0;
    for (; i < t.size(); ++i) {
        int d = vast::platform::HexDigit(t[i]);
        if (d < 0 || unsigned(d) >= base) {
            break;
        }
        value = value * base + unsigned(d); // wraps as a 32-bit value, like the platform's
    }
    return negative ? 0u - value : value;
}

DWORD WINAPI GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                       LPCWSTR lpFileName) {
    std::vector<std::u16string> lines;
    if (lpAppName) {
        auto file = Load(lpFileName);
        if (const IniSection* s = FindSection(file, lpAppName)) {
            for (const auto& l : s->lines) {
                // Rebuilt from the trimmed parts, so "a = 1" comes back as "a=1". Quotes stay,
                // unlike in GetPrivateProfileStringW.
                lines.push_back(l.hasEquals ? l.key + u"=" + l.value : l.text);
            }
        }
    }
    return PutList(lines, lpReturnedString, nSize);
}

DWORD WINAPI GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize,
                                            LPCWSTR lpFileName) {
    // SectionNames returns a reference into the loaded profile; the temporary from Load lives
    // until PutList has returned.
    return PutList(SectionNames(Load(lpFileName)), lpszReturnBuffer, nSize);
}
