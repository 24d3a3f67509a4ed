#include "win32/loader.h"
#include "win32/resource.h"
#include "win32/winddi.h"
#include "win32/error.h"
#include "vast/handles.h"
#include "vast/host.h"
#include "vast/platform_testing.h"
#include "vast/platform_testing_monitor.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <cstring>
#include <mutex>
#include <vector>

#include "internal.h"
#include "resources.h"

namespace vast::platform {
namespace {

using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);
struct SystemModule;

struct Module : handles::Object {
    void* dl = nullptr; // nullptr: resource-only, or loaded as a data file
    std::string path;   // host file (real path)
    std::string key;
    int refs = 1;
    bool pinned = false;
    bool attached = false; // DllMain saw DLL_PROCESS_ATTACH
    std::shared_ptr<const StringTable> strings;
    const SystemModule* special = nullptr; // exports by ordinal, for a system library
    // Tables replaced by SetModuleStrings stay alive: LoadStringW may have
    // handed out pointers into them.
    std::vector<std::shared_ptr<const StringTable>> retired;
    // Binary resources read so far, by file suffix; they live as long as
    // the module (their addresses are the HRSRCs handed out).
    std::map<std::string, std::unique_ptr<ResourceRecord>> resources;
    // Images shared from those resources (LoadImageW with LR_SHARED).
    std::map<SharedImageKey, HANDLE> sharedImages;

    BOOL Close() override {
        // Shared images go with the module; nothing else may close them.
        for (const auto& [key, image] : sharedImages) {
            handles::Close(image);
        }
        sharedImages.clear();
        if (dl) {
            dlclose(dl);
            dl = nullptr;
        }
        return TRUE;
    }
};

handles::Kind ModuleKind() {
    static const handles::Kind k = handles::RegisterKind("module");
    return k;
}

std::recursive_mutex& ModuleLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}
// Loaded modules by key (the real path, prefixed "data:" for data loads).
std::map<std::string, HANDLE>& Loaded() {
    static auto* m = new std::map<std::string, HANDLE>;
    return *m;
}

HMODULE AsModule(HANDLE h) {
    return reinterpret_cast<HMODULE>(h);
}
HANDLE AsHandle(HMODULE m) {
    return reinterpret_cast<HANDLE>(m);
}

std::shared_ptr<Module> FindModule(HMODULE h) {
    auto m = handles::Get<Module>(AsHandle(h), ModuleKind());
    return m;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The canonical form of a path (links, "." and ".." resolved) as realpath(3)
// gives it, or the path itself when it cannot be resolved. The kernel names
// an open file in one readlink of its descriptor, where realpath reads every
// component of the path as a possible link.
std::string RealPath(const std::string& p) {
    const int fd = open(p.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) {
        return p;
    }
    char buf[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(self.c_str(), buf, sizeof buf);
    close(fd);
    std::string_view name(buf, n > 0 ? size_t(n) : 0);
    constexpr std::string_view kDeleted = " (deleted)";
    if (n > 0 && size_t(n) < sizeof buf && buf[0] == '/' &&
        !(name.size() >= kDeleted.size() &&
          name.substr(name.size() - kDeleted.size()) == kDeleted)) {
        return std::string(name);
    }
    // No /proc, or the file went meanwhile.
    return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return s;
}

// The platform library's own file, which stays while the library is loaded.
std::string PlatformFile() {
    static const std::string file = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&PlatformFile), &info) && info.dli_fname) {
            return RealPath(info.dli_fname);
        }
        return std::string();
    }();
    return file;
}

std::string FolderOf(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? "." : p.substr(0, s == 0 ? 1 : s);
}

// A system library with a character of its own: exports reached by ordinal
// and strings. The others are the platform library as it stands.
struct SystemModule {
    const char* key;                          // the module's own key
    std::vector<std::pair<WORD, const char*>> ordinals; // ordinal -> export name
    const char* strings;                      // its string table (loader.h format)
};

const SystemModule kHtmlHelp = {"system:hhctrl.ocx", {{15, "HtmlHelpW"}}, ""};
// The print-settings module, read for the title of the per-user printing
// preferences dialog (also its language file, "printui.dll.mui").
const SystemModule kPrintUi = {"system:printui.dll", {}, "15380=Printing Preferences\n"};

// Whether a lower-case base name is a system library; `special` is set for
// those with a character of their own.
bool IsSystemName(const std::string& lowerBase, const SystemModule*& special) {
    static const char* kNames[] = {"kernel32",    "kernel32.dll", "kernelbase", "kernelbase.dll",
                                   "user32",      "user32.dll",   "advapi32",   "advapi32.dll",
                                   "gdi32",       "gdi32.dll",    "ntdll",      "ntdll.dll",
                                   "winspool.drv", "shell32",     "shell32.dll", "ole32",
                                   "ole32.dll",   "crypt32",      "crypt32.dll", "ieframe",
                                   "ieframe.dll", "compstui",     "compstui.dll", "comctl32",
                                   "comctl32.dll"};
    special = nullptr;
    if (lowerBase == "hhctrl.ocx" || lowerBase == "hhctrl") {
        special = &kHtmlHelp;
        return true;
    }
    if (lowerBase == "printui.dll" || lowerBase == "printui" || lowerBase == "printui.dll.mui") {
        special = &kPrintUi;
        return true;
    }
    for (const char* n : kNames) {
        if (lowerBase == n) {
            return true;
        }
    }
    return false;
}

// The parts of a library name under the name rule.
struct Name {
    std::u16string folder;            // Windows folder the path names ("" for none)
    std::string code;                 // "lib<stem>.so", or the ".so" name as written
    std::vector<std::string> strings; // string files that make a resource-only module
    bool system = false;
    const SystemModule* special = nullptr; // a system library with a character of its own
};

Name ParseName(std::u16string_view path) {
    Name n;
    size_t cut = path.find_last_of(u"\\/");
    std::string base = Utf16ToUtf8(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
    if (cut != std::u16string_view::npos) {
        n.folder = path.substr(0, cut + 1);
    }
    std::string lower = Lower(base);
    n.system = IsSystemName(lower, n.special);
    if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".so") == 0) {
        n.code = base;
        n.strings = {base + ".strings"};
        return n;
    }
    // Any extension names the same module: ".dll", or ".vrb" for a resource
    // file; the string file may also carry the name with its extension.
    std::string stem = lower;
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        stem.resize(dot);
    }
    n.code = "lib" + stem + ".so";
    n.strings = {n.code + ".strings", stem + ".strings"};
    if (lower != stem) {
        n.strings.push_back(lower + ".strings");
    }
    return n;
}

// A name with a folder loads from that folder only; a bare name from the
// folders of VAST_LIBRARY_PATH, then from the platform library's folder.
std::vector<std::string> SearchFolders(const Name& n) {
    std::vector<std::string> dirs;
    if (!n.folder.empty()) {
        dirs.push_back(ResolvePath(n.folder));
    } else {
        if (const char* env = std::getenv("VAST_LIBRARY_PATH")) {
            std::string s = env;
            size_t i = 0;
            while (i <= s.size()) {
                size_t j = s.find(':', i);
                if (j == std::string::npos) {
                    j = s.size();
                }
                if (j > i) {
                    dirs.push_back(s.substr(i, j - i));
                }
                i = j + 1;
            }
        }
        dirs.push_back(FolderOf(PlatformFile()));
    }
    for (auto& d : dirs) {
        while (d.size() > 1 && d.back() == '/') {
            d.pop_back();
        }
    }
    return dirs;
}

// Registers a module (ModuleLock held); counts a reference when it is there.
HMODULE Register(const std::string& key, void* dl, const std::string& path,
                 std::shared_ptr<const StringTable> strings, bool pinned, bool& isNew) {
    auto it = Loaded().find(key);
    if (it != Loaded().end()) {
        if (auto m = FindModule(AsModule(it->second))) {
            ++m->refs;
            if (dl) {
                dlclose(dl); // the module keeps its own reference
            }
            isNew = false;
            return AsModule(it->second);
        }
    }
    auto m = std::make_shared<Module>();
    m->dl = dl;
    m->path = path;
    m->key = key;
    m->pinned = pinned;
    m->strings = std::move(strings);
    HANDLE h = handles::Insert(ModuleKind(), m);
    if (!h) {
        return nullptr;
    }
    Loaded()[key] = h;
    isNew = true;
    return AsModule(h);
}

// The strings beside a module file; false when the file is malformed.
bool SidecarStrings(const std::string& path, std::shared_ptr<const StringTable>& out) {
    bool missing = false;
    out = LoadStringFile(path + ".strings", missing);
    if (missing) {
        out = std::make_shared<StringTable>();
        return true;
    }
    return out != nullptr;
}

// A library's entry point: DllMain, or the name the library's own build
// gives it instead (DllEntryPoint, or the exported DllInitialize).
DllMainProc EntryPoint(void* dl) {
    for (const char* name : {"DllMain", "DllEntryPoint", "DllInitialize"}) {
        if (void* p = dlsym(dl, name)) {
            return reinterpret_cast<DllMainProc>(p);
        }
    }
    return nullptr;
}

// Detaches and unloads a module whose last reference is gone (ModuleLock held).
void Unload(HMODULE h, const std::shared_ptr<Module>& m) {
    if (m->attached && m->dl) {
        if (auto entry = EntryPoint(m->dl)) {
            entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_DETACH, nullptr);
        }
    }
    Loaded().erase(m->key);
    handles::Close(AsHandle(h), ModuleKind());
}

HMODULE Load(std::u16string_view name, DWORD flags) {
    const bool dataOnly = flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE |
                                   LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    Name n = ParseName(name);
    std::string found, stringFile;
    if (n.system) {
        found = PlatformFile();
    } else {
        for (const auto& dir : SearchFolders(n)) {
            if (Exists(dir + "/" + n.code)) {
                found = dir + "/" + n.code;
                break;
            }
            for (const std::string& s : n.strings) {
                if (Exists(dir + "/" + s)) {
                    stringFile = dir + "/" + s;
                    break;
                }
            }
            if (!stringFile.empty()) {
                break;
            }
        }
    }
    std::shared_ptr<const StringTable> strings;
    std::string key, path;
    void* dl = nullptr;
    // A module is one file however it is reached (a link in the driver
    // folder, or its build folder); it keeps the path it was first found by.
    if (n.special) {
        // The platform library under the system library's own key.
        key = n.special->key;
        path = found;
        strings = ParseStringTable(n.special->strings);
        dl = dlopen(found.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!strings || !dl) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
    } else if (!stringFile.empty()) {
        bool missing = false;
        strings = LoadStringFile(stringFile, missing);
        if (!strings) {
            SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_FORMAT);
            return nullptr;
        }
        key = "data:" + RealPath(stringFile);
        path = stringFile;
    } else if (!found.empty()) {
        path = found[0] == '/' ? found : RealPath(found);
        if (!SidecarStrings(found, strings)) {
            SetLastError(ERROR_BAD_FORMAT);
            return nullptr;
        }
        if (dataOnly) {
            key = "data:" + RealPath(found);
        } else {
            key = RealPath(found);
            dl = dlopen(found.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!dl) {
                SetLastError(ERROR_MOD_NOT_FOUND);
                return nullptr;
            }
        }
    } else {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // The module lock is held until the entry point has run, as Windows holds
    // its loader lock: no other thread gets the handle of a module that is not
    // initialised yet, nor one that a concurrent FreeLibrary is unloading. It
    // is recursive, so an entry point may load and free libraries itself.
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    bool isNew = false;
    HMODULE h = Register(key, dl, path, strings, n.system, isNew);
    if (!h) {
        if (dl) {
            dlclose(dl);
        }
        return nullptr;
    }
    std::shared_ptr<Module> m = FindModule(h);
    if (isNew) {
        m->special = n.special;
    }
    if (isNew && m->dl && !n.system) {
        if (auto entry = EntryPoint(m->dl)) {
            if (!entry(reinterpret_cast<HINSTANCE>(h), DLL_PROCESS_ATTACH, nullptr)) {
                Unload(h, m);
                SetLastError(ERROR_DLL_INIT_FAILED);
                return nullptr;
            }
            m->attached = true;
        }
    }
    return h;
}

// The module of a loaded host file (registering it, pinned, when new).
HMODULE ModuleOfFile(const std::string& file, bool countRef) {
    std::string real = RealPath(file);
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    auto it = Loaded().find(real);
    if (it != Loaded().end()) {
        if (auto m = FindModule(AsModule(it->second))) {
            if (countRef) {
                ++m->refs;
            }
            return AsModule(it->second);
        }
    }
    void* dl = real == RealPath("/proc/self/exe") ? dlopen(nullptr, RTLD_NOW)
                                                  : dlopen(real.c_str(), RTLD_NOW | RTLD_NOLOAD);
    std::shared_ptr<const StringTable> strings;
    if (!SidecarStrings(real, strings)) {
        strings = std::make_shared<StringTable>();
    }
    bool isNew = false;
    HMODULE h = Register(real, dl, real, strings, true, isNew);
    if (!h && dl) {
        dlclose(dl);
    }
    return h;
}

// Exports tests have taken away (vast::testing::HideExport), by library file
// name ("libqztlnk.so") and export name.
struct HiddenExports {
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> list;
};
HiddenExports& Hidden() {
    static HiddenExports* h = new HiddenExports;
    return *h;
}
const SandboxReset s_hiddenReset([] {
    std::lock_guard<std::mutex> g(Hidden().lock);
    Hidden().list.clear();
});
bool ExportHidden(const std::string& modulePath, const char* name) {
    std::string file = modulePath.substr(modulePath.find_last_of('/') + 1);
    std::lock_guard<std::mutex> g(Hidden().lock);
    for (const auto& [lib, exp] : Hidden().list) {
        if (lib == file && exp == name) {
            return true;
        }
    }
    return false;
}

HMODULE ProgramModule() {
    static HMODULE program = nullptr;
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    if (!program || !FindModule(program)) {
        program = ModuleOfFile(RealPath("/proc/self/exe"), false);
    }
    return program;
}

// The Windows form of a module's host file (see win32/loader.h).
std::u16string WindowsName(const std::string& host) {
    std::string root = SandboxRoot();
    if (host.compare(0, root.size(), root) != 0) {
        root = RealPath(root);
    }
    if (host.size() > root.size() + 1 && host.compare(0, root.size(), root) == 0 &&
        host[root.size()] == '/') {
        std::string rest = host.substr(root.size() + 1);
        std::string win;
        if (rest.size() >= 2 && rest[1] == '/' && rest[0] >= 'a' && rest[0] <= 'z') {
            win = std::string(1, static_cast<char>(rest[0] - 32)) + ":" + rest.substr(1);
        } else if (rest.compare(0, 4, "unc/") == 0) {
            win = "/" + rest.substr(3);
        }
        if (!win.empty()) {
            for (char& c : win) {
                c = c == '/' ? '\\' : c;
            }
            return Utf8ToUtf16(win);
        }
    }
    return Utf8ToUtf16(host);
}

} // namespace
} // namespace vast::platform

namespace vp = vast::platform;

namespace vast::testing {

BOOL SetModuleStrings(HMODULE module, std::string_view tableText) {
    auto m = vp::FindModule(module);
    if (!m) {
        return FALSE;
    }
    auto table = vp::ParseStringTable(tableText);
    if (!table) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> g(vp::ModuleLock());
    if (m->strings) {
        m->retired.push_back(m->strings);
    }
    m->strings = table;
    return TRUE;
}

void HideExport(const std::u16string& libraryName, const std::string& exportName) {
    std::lock_guard<std::mutex> g(vp::Hidden().lock);
    vp::Hidden().list.emplace_back(vp::ParseName(libraryName).code, exportName);
}

void ShowAllExports() {
    std::lock_guard<std::mutex> g(vp::Hidden().lock);
    vp::Hidden().list.clear();
}

} // namespace vast::testing

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    if (!lpLibFileName || !*lpLibFileName || hFile) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return vp::Load(lpLibFileName, dwFlags);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName) {
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

HMODULE WINAPI LoadLibraryExA(LPCSTR lpLibFileName, HANDLE hFile, DWORD dwFlags) {
    if (!lpLibFileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::u16string name = vp::AnsiToWide(lpLibFileName);
    return LoadLibraryExW(name.c_str(), hFile, dwFlags);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    return LoadLibraryExA(lpLibFileName, nullptr, 0);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    auto m = hModule ? vp::FindModule(hModule) : vp::FindModule(vp::ProgramModule());
    if (!m) {
        return nullptr;
    }
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000 && m->special) {
        // An export by ordinal: its name in the system library's table.
        const auto ordinal = static_cast<WORD>(reinterpret_cast<uintptr_t>(lpProcName));
        lpProcName = nullptr;
        for (const auto& [number, name] : m->special->ordinals) {
            if (number == ordinal) {
                lpProcName = name;
            }
        }
    }
    if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000 || !m->dl) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // dlsym also finds what the module's dependencies export; a module's
    // exports are only its own symbols (and none a test has hidden).
    void* p = vp::ExportHidden(m->path, lpProcName) ? nullptr : dlsym(m->dl, lpProcName);
    struct link_map* own = nullptr;
    struct link_map* holder = nullptr;
    Dl_info info{};
    if (!p || dlinfo(m->dl, RTLD_DI_LINKMAP, &own) != 0 ||
        !dladdr1(p, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || holder != own) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
    // The lock stays held through the unload, so a concurrent LoadLibrary
    // either counts its reference before the last one goes or loads afresh.
    std::lock_guard<std::recursive_mutex> g(vp::ModuleLock());
    auto m = vp::FindModule(hLibModule);
    if (!m) {
        return FALSE;
    }
    if (m->pinned || --m->refs > 0) {
        return TRUE;
    }
    vp::Unload(hLibModule, m);
    return TRUE;
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    if (!lpModuleName) {
        return vp::ProgramModule();
    }
    vp::Name n = vp::ParseName(lpModuleName);
    std::lock_guard<std::recursive_mutex> g(vp::ModuleLock());
    if (n.special) {
        auto it = vp::Loaded().find(n.special->key);
        if (it != vp::Loaded().end()) {
            return vp::AsModule(it->second);
        }
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (n.system) {
        return vp::ModuleOfFile(vp::PlatformFile(), false);
    }
    for (auto& [key, h] : vp::Loaded()) {
        auto m = vp::FindModule(vp::AsModule(h));
        if (!m) {
            continue;
        }
        std::string base = m->path.substr(m->path.find_last_of('/') + 1);
        if (base == n.code ||
            std::find(n.strings.begin(), n.strings.end(), base) != n.strings.end()) {
            return vp::AsModule(h);
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) {
        return GetModuleHandleW(nullptr);
    }
    std::u16string name = vp::AnsiToWide(lpModuleName);
    return GetModuleHandleW(name.c_str());
}

BOOL WINAPI GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
    if (!phModule) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    const bool countRef = !(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    // Finding the module and counting the reference are one step.
    std::lock_guard<std::recursive_mutex> g(vp::ModuleLock());
    HMODULE h = nullptr;
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<const void*>(lpModuleName), &info) || !info.dli_fname) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return FALSE;
        }
        std::string file = info.dli_fname;
        // The program itself may show up with its bare invocation name.
        if (file.empty() || file.find('/') == std::string::npos) {
            file = "/proc/self/exe";
        }
        h = vp::ModuleOfFile(file, countRef);
    } else {
        h = GetModuleHandleW(lpModuleName);
        if (h && countRef) {
            if (auto m = vp::FindModule(h)) {
                ++m->refs;
            }
        }
    }
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    if (dwFlags & GET_MODULE_HANDLE_EX_FLAG_PIN) {
        if (auto m = vp::FindModule(h)) {
            m->pinned = true;
        }
    }
    *phModule = h;
    return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    auto m = vp::FindModule(hModule ? hModule : vp::ProgramModule());
    if (!m) {
        return 0;
    }
    std::u16string name = vp::WindowsName(m->path);
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() >= nSize) {
        std::copy_n(name.begin(), nSize - 1, lpFilename);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::copy(name.begin(), name.end(), lpFilename);
    lpFilename[name.size()] = 0;
    return static_cast<DWORD>(name.size());
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    auto m = vp::FindModule(hModule ? hModule : vp::ProgramModule());
    if (!m) {
        return 0;
    }
    std::string name = vp::WideToAnsi(vp::WindowsName(m->path));
    if (!lpFilename || nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (name.size() >= nSize) {
        std::memcpy(lpFilename, name.data(), nSize - 1);
        lpFilename[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(lpFilename, name.c_str(), name.size() + 1);
    return static_cast<DWORD>(name.size());
}

BOOL WINAPI DisableThreadLibraryCalls(HMODULE) {
    return TRUE;
}

namespace {
// The string `id` of a module; nullptr when missing or empty.
const std::u16string* FindString(HINSTANCE h, UINT id) {
    auto m = vp::FindModule(h ? h : vp::ProgramModule());
    if (!m) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(vp::ModuleLock());
    if (m->strings) {
        auto it = m->strings->find(id);
        if (it != m->strings->end() && !it->second.empty()) {
            return &it->second; // the table lives as long as the module
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}
} // namespace

int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string* s = FindString(hInstance, uID);
    if (cchBufferMax == 0) {
        *reinterpret_cast<const WCHAR**>(lpBuffer) = s ? s->c_str() : nullptr;
        return s ? static_cast<int>(s->size()) : 0;
    }
    if (!s) {
        lpBuffer[0] = 0;
        return 0;
    }
    size_t n = std::min(s->size(), static_cast<size_t>(cchBufferMax - 1));
    std::copy_n(s->begin(), n, lpBuffer);
    lpBuffer[n] = 0;
    return static_cast<int>(n);
}

int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax) {
    if (!lpBuffer || cchBufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string* s = FindString(hInstance, uID);
    if (!s) {
        lpBuffer[0] = 0;
        return 0;
    }
    // Cut whole characters only: a double-byte character is never split.
    const auto room = static_cast<size_t>(cchBufferMax - 1);
    size_t chars = std::min(s->size(), room);
    std::string a = vp::WideToAnsi(std::u16string_view(*s).substr(0, chars));
    while (a.size() > room && chars > 0) {
        a = vp::WideToAnsi(std::u16string_view(*s).substr(0, --chars));
    }
    size_t n = a.size();
    std::memcpy(lpBuffer, a.data(), n);
    lpBuffer[n] = 0;
    return static_cast<int>(n);
}

namespace vast::platform {

const ResourceRecord* ModuleResourceFile(HMODULE module, const std::string& suffix) {
    auto m = FindModule(module ? module : ProgramModule());
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    auto it = m->resources.find(suffix);
    if (it != m->resources.end()) {
        return it->second.get();
    }
    // A resource-only module's file is its string file without ".strings".
    std::string base = m->path;
    const std::string strings = ".strings";
    if (base.size() > strings.size() &&
        base.compare(base.size() - strings.size(), strings.size(), strings) == 0) {
        base.resize(base.size() - strings.size());
    }
    std::ifstream in(base + "." + suffix, std::ios::binary);
    if (!in) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto r = std::make_unique<ResourceRecord>();
    r->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Sizes are 32-bit (SizeofResource); an empty file holds no resource.
    if (r->bytes.empty() || r->bytes.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return m->resources.emplace(suffix, std::move(r)).first->second.get();
}

bool ModuleHasResource(HMODULE module, const ResourceRecord* record) {
    auto m = FindModule(module ? module : ProgramModule());
    if (!m || !record) {
        return false;
    }
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    for (const auto& [suffix, r] : m->resources) {
        if (r.get() == record) {
            return true;
        }
    }
    return false;
}

HANDLE ModuleSharedImage(HMODULE module, const SharedImageKey& key) {
    auto m = FindModule(module ? module : ProgramModule());
    if (!m) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    auto it = m->sharedImages.find(key);
    return it == m->sharedImages.end() ? nullptr : it->second;
}

HANDLE KeepModuleSharedImage(HMODULE module, const SharedImageKey& key, HANDLE image) {
    auto m = FindModule(module ? module : ProgramModule());
    if (!m) {
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> g(ModuleLock());
    return m->sharedImages.emplace(key, image).first->second;
}

} // namespace vast::platform

PVOID WINAPI EngFindResource(HANDLE h, int iName, int iType, PULONG pulSize) {
    if (!h || !pulSize || iName <= 0 || iName > 0xFFFF || iType <= 0 || iType > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const vp::ResourceRecord* r = vp::FindModuleResource(
        reinterpret_cast<HMODULE>(h), MAKEINTRESOURCEW(iType), MAKEINTRESOURCEW(iName), 0);
    if (!r) {
        if (GetLastError() == ERROR_INVALID_HANDLE) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return nullptr;
    }
    *pulSize = static_cast<ULONG>(r->bytes.size());
    return const_cast<BYTE*>(r->bytes.data());
}
