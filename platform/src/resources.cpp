#include "resources.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "internal.h"
#include "vast/handles.h"
#include "vast/host.h"
#include "win32/error.h"

namespace vast::platform {
namespace {

// Decodes one entry's text; false on a bad escape.
bool Unescape(std::string_view in, std::u16string& out) {
    std::string plain;
    out.clear();
    auto flush = [&] {
        out += Utf8ToUtf16(plain);
        plain.clear();
    };
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            plain += in[i];
            continue;
        }
        if (++i >= in.size()) {
            return false;
        }
        switch (in[i]) {
        case '\\':
            plain += '\\';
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
            for (int k = 1; k <= 4; ++k) {
                int d = i + k < in.size() ? HexDigit(in[i + k]) : -1;
                if (d < 0) {
                    return false;
                }
                v = v * 16 + static_cast<unsigned>(d);
            }
            flush();
            out += static_cast<char16_t>(v);
            i += 4;
            break;
        }
        default:
            return false;
        }
    }
    flush();
    return true;
}

} // namespace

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
        if (id > 0xFFFF || !Unescape(line.substr(eq + 1), value) || table->count(id)) {
            return nullptr;
        }
        (*table)[id] = std::move(value);
    }
    return table;
}

std::shared_ptr<const StringTable> LoadStringFile(const std::string& hostPath, bool& missing) {
    std::ifstream in(hostPath, std::ios::binary);
    missing = !in;
    if (!in) {
        return nullptr;
    }
    std::ostringstream s;
    s << in.rdbuf();
    return ParseStringTable(s.str());
}

ResourceStore::~ResourceStore() {
    for (const auto& [key, handle] : shared) {
        handles::Close(handle);
    }
}

const std::vector<BYTE>* FindModuleResource(HMODULE module, int type, int name) {
    auto store = ModuleResourceStore(module);
    if (!store) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(store->lock);
    const auto key = std::make_pair(type, name);
    auto it = store->items.find(key);
    if (it == store->items.end()) {
        std::ifstream in(store->base + "." + std::to_string(type) + "." + std::to_string(name) + ".bin",
                         std::ios::binary);
        std::vector<BYTE> bytes;
        if (in) {
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (bytes.empty() || bytes.size() > 0x7FFFFFFF) {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        it = store->items.emplace(key, std::move(bytes)).first;
    }
    // The store lives with the module; its entries are never removed.
    return &it->second;
}

} // namespace vast::platform
