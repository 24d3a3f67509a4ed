/*
 * Turns a resource request into a file name beside a module, and parses text files of numbered
 * strings. A lookup reduces type and name to file-name parts, joins them with dots and asks
 * ModuleResourceFile for the result, first with the language and then without it. String files go
 * from LoadStringFile through ParseStringTable, which hands each value to UnescapeStringText to
 * become UTF-16. A single malformed line rejects the whole table, so callers get a complete table
 * or null.
 */
#include "resources.h"

#include <fstream>
#include <sstream>

#include "internal.h"
#include "vast/host.h"
#include "win32/error.h"
#include "win32/resource.h"

namespace vast::platform {
namespace {

// The file-name part of a resource type or name (win32/resource.h); empty
// for one no file can carry.
std::string ResourcePart(LPCWSTR r) {
    if (IS_INTRESOURCE(r)) {
        auto id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(r));
        return id ? std::to_string(id) : std::string();
    }
    // Past this point `r` is a real pointer; reading it as text before the integer test would
    // dereference a small number.
    std::u16string_view text(r);
    if (!text.empty() && text[0] == u'#') {
        // "#123" names the integer resource 123.
        text.remove_prefix(1);
        unsigned id = 0;
        // Five digits at most keep `id` within 99999, so the sum cannot overflow before the range
        // test below. Leading zeros vanish: "#00123" gives "123".
        if (text.empty() || text.size() > 5) {
            return {};
        }
        for (char16_t c : text) {
            if (c < u'0' || c > u'9') {
                return {};
            }
            id = id * 10 + (c - u'0');
        }
        return id > 0 && id <= 0xFFFF ? std::to_string(id) : std::string();
    }
    std::string out;
    bool digitsOnly = true;
    for (char16_t c : text) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - 32);
        }
        bool digit = c >= u'0' && c <= u'9';
        // Refusing dots and slashes keeps the dots of the stem as the only separators and the name
        // inside one directory. Letters were raised to upper case above, so "logo" and "LOGO" find
        // the same file.
        if (!digit && !(c >= u'A' && c <= u'Z') && c != u'_') {
            return {};
        }
        digitsOnly = digitsOnly && digit;
        out += static_cast<char>(c);
    }
    // All digits would read as an integer name.
    return out.empty() || out.size() > 64 || digitsOnly ? std::string() : out;
}

} // namespace

const ResourceRecord* FindModuleResource(HMODULE module, LPCWSTR type, LPCWSTR name,
                                         LANGID language) {
    if (!type || !name) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::string t = ResourcePart(type), n = ResourcePart(name);
    if (t.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    if (n.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const std::string stem = t + "." + n + ".";
    // For type 10, name "logo" and language 1033 this tries "10.LOGO.1033.bin", then
    // "10.LOGO.bin". Language 0 goes straight to the second.
    if (language != 0) {
        if (const ResourceRecord* r = ModuleResourceFile(module, stem + std::to_string(language) + ".bin")) {
            return r;
        }
        // A bad module handle would fail for the neutral file too, so only other errors reach the
        // fallback.
        if (GetLastError() == ERROR_INVALID_HANDLE) {
            return nullptr;
        }
    }
    return ModuleResourceFile(module, stem + "bin");
}

// Reads lines of the form id=text; empty input gives an empty table, not null.
std::shared_ptr<const StringTable> ParseStringTable(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    auto table = std::make_shared<StringTable>();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        size_t eq = line.find('=');
        // Only the first '=' separates, so the value may contain more of them.
        if (eq == 0 || eq == std::string_view::npos || eq > 5) {
            return nullptr;
        }
        unsigned id = 0;
        for (size_t i = 0; i < eq; ++i) {
            if (line[i] < '0' || line[i] > '9') {
                return nullptr;
            }
            id = id * 10 + static_cast<unsigned>(line[i] - '0');
        }
        std::u16string value;
        // An empty string from UnescapeStringText means success. Duplicates are compared as
        // numbers, so "7=" and "007=" clash.
        if (id > 0xFFFF || !UnescapeStringText(line.substr(eq + 1), value).empty() || table->count(id)) {
            return nullptr;
        }
        (*table)[id] = std::move(value);
    }
    return table;
}

std::shared_ptr<const StringTable> LoadStringFile(const std::string& hostPath, bool& missing) {
    std::ifstream in(hostPath, std::ios::binary);
    // `missing` tells a file that could not be opened from one that was malformed, since both
    // return null.
    missing = !in;
    if (!in) {
        return nullptr;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return ParseStringTable(s.str());
}

} // namespace vast::platform

namespace vast {

// Returns an empty string on success, otherwise the reason; `out` may then hold part of the text.
std::string UnescapeStringText(std::string_view in, std::u16string& out) {
    out.clear();
    std::string plain;
    // Plain runs are converted whole, so a multi-byte character is checked
    // as one; ill-formed UTF-8 does not survive the round trip.
    auto flush = [&]() -> bool {
        std::u16string w = Utf8ToUtf16(plain);
        if (Utf16ToUtf8(w) != plain) {
            return false;
        }
        out += w;
        plain.clear();
        return true;
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            plain += in[i];
            continue;
        }
        if (++i >= in.size()) {
            return "a backslash ends the line";
        }
        switch (in[i]) {
        case '\\':
        case '"':
            plain += in[i];
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        case 't':
            plain += '\t';
            break;
        case 'u': {
            unsigned v = 0;
            for (size_t k = 1; k <= 4; ++k) {
                int d = i + k < in.size() ? platform::HexDigit(in[i + k]) : -1;
                if (d < 0) {
                    return "\\u takes four hexadecimal digits";
                }
                v = v * 16 + static_cast<unsigned>(d);
            }
            // Pending text must go out first, or the escaped unit would land ahead of it.
            if (!flush()) {
                return "the text is not UTF-8";
            }
            // Stored as a bare UTF-16 unit outside the round trip, so a surrogate pair can be
            // written as two escapes.
            out += static_cast<char16_t>(v);
            i += 4;
            break;
        }
        default:
            return std::string("unknown escape \\") + in[i];
        }
    }
    return flush() ? "" : "the text is not UTF-8";
}

} // namespace vast
