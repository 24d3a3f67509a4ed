// The secure-marking client.
#include "olq.h"
#include "svc_util.h"

#include <cstring>
#include <mutex>
#include <string>

#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "common/services/res.h"
#include "common/services/str.h"

namespace {

// The loader functions are reached through pointers found at run time, and each typedef must match
// the real signature, since the cast from FARPROC checks nothing.
typedef HMODULE(WINAPI* PFN_LOAD)(LPCSTR, HANDLE, DWORD);
typedef BOOL(WINAPI* PFN_FREE)(HMODULE);
typedef FARPROC(WINAPI* PFN_PROC)(HMODULE, LPCSTR);

// Shapes of the marking library's entry points. PFN_COUNT and PFN_IDS each serve two of them, so a
// change to either affects both callers.
typedef HANDLE(WINAPI* PFN_CREATE)(LPCSTR, LPCSTR, LPCSTR, DWORD);
typedef BOOL(WINAPI* PFN_RELEASE)(HANDLE);
typedef BOOL(WINAPI* PFN_SETTINGS)(HANDLE, void*, DWORD, DWORD, DWORD);
typedef int(WINAPI* PFN_COUNT)(HANDLE);
typedef BOOL(WINAPI* PFN_IDS)(HANDLE, OLQID*);
typedef int(WINAPI* PFN_CONFLICT)(HANDLE, OLQID*, void*, DWORD, HWND);
typedef BOOL(WINAPI* PFN_ADD)(HANDLE, LPCSTR, LPCSTR, DWORD, DWORD);
typedef BOOL(WINAPI* PFN_JOBINFO)(HANDLE, void*);

constexpr DWORD kCapMarking = 0xFFFF0000u + 36;

// The library, one instance per process.
std::mutex g_lock;
HMODULE g_library = nullptr;
// Grows with each successful LoadLibraryOnce and shrinks with FreeLibraryOnce; g_library is null
// exactly while this is 0.
DWORD g_references = 0; // handles that hold the library
PFN_FREE g_free = nullptr;
PFN_PROC g_proc = nullptr;

// The loader functions, from the system library by name; the load function
// is handed back for the caller's own use.
PFN_LOAD Loader() {
    HMODULE kernel = GetModuleHandleA("KERNEL32");
    if (!kernel) {
        return nullptr;
    }
    auto load = reinterpret_cast<PFN_LOAD>(GetProcAddress(kernel, "LoadLibraryExA"));
    auto free = reinterpret_cast<PFN_FREE>(GetProcAddress(kernel, "FreeLibrary"));
    auto proc = reinterpret_cast<PFN_PROC>(GetProcAddress(kernel, "GetProcAddress"));
    if (!load || !free || !proc) {
        return nullptr;
    }
    // Both pointers are stored before the caller loads anything, because LoadLibraryOnce may need
    // g_free at once to give a module back.
    std::lock_guard<std::mutex> g(g_lock);
    g_free = free;
    g_proc = proc;
    return load;
}

// Looks the entry point up afresh on each call and returns null when no library is held or the
// name is not exported, so callers test the result. The lock is gone by the time the pointer is
// called; the caller's own reference on the library is what keeps the code mapped.
template <typename F> F Entry(const char* name) {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_library || !g_proc) {
        return nullptr;
    }
    return reinterpret_cast<F>(g_proc(g_library, name));
}

// The library's path, when the product is set up and the file opens.
bool LibraryPath(std::string* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    // The query may fill 128 characters at most, so the zeroed 129th ends the string even when the
    // stored data has no terminator. A longer value makes the query fail and counts as no path.
    WCHAR value[129] = {}; // 256 bytes
    DWORD size = 256, type = 0;
    const bool read = RegQueryValueExW(key, OLQ_PATH_VALUE, nullptr, &type,
                                       reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
                      type == REG_SZ;
    RegCloseKey(key);
    if (!read || !value[0]) {
        return false;
    }
    if (!svc_IsFullPath(value)) {
        // Loaded by full path only, never along the search order.
        trc_Printf(u"olq: the marking library path is not a full path");
        return false;
    }
    // Opened only to see that the file exists and can be read; the handle is closed again at once.
    HANDLE file =
        CreateFileW(value, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    bool ok = false;
    *path = svc_ToAnsi(value, &ok);
    return ok && !path->empty();
}

// Gives back one handle's reference; the library goes with the last one.
void FreeLibraryOnce() {
    HMODULE library = nullptr;
    PFN_FREE free = nullptr;
    {
        // The pointers are copied under the lock and the module is freed after it, so the
        // library's unload code does not run with g_lock held. With two handles the first call
        // takes the count from 2 to 1 and keeps g_library; the second reaches 0, clears it, and
        // its free drops the last module reference taken here.
        std::lock_guard<std::mutex> g(g_lock);
        if (g_references == 0) {
            return;
        }
        library = g_library;
        free = g_free;
        if (--g_references == 0) {
            g_library = nullptr;
        }
    }
    // Every handle took a reference of its own on the module.
    if (library && free) {
        free(library);
    }
}

// Takes one handle's reference on the library, loading it on the first.
bool LoadLibraryOnce() {
    std::string path;
    PFN_LOAD load = nullptr;
    if (!LibraryPath(&path) || !(load = Loader())) {
        return false;
    }
    // Called for each handle, even when the library is already in the process: Windows then
    // returns the same module and raises its count, which matches the one free per handle in
    // FreeLibraryOnce. The flag makes the library's own dependencies resolve from its folder and
    // needs the full path that LibraryPath insists on.
    HMODULE library = load(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        return false;
    }
    std::lock_guard<std::mutex> g(g_lock);
    if (g_library && g_library != library) {
        // The product changed its library under a living handle: keep the
        // one the handles use.
        g_free(library);
        return false;
    }
    g_library = library;
    ++g_references;
    return true;
}

// The model listed in a value's data: the name preceded by a double quote
// (so not at the very start of the data) and followed by one.
bool Lists(const std::u16string& data, const std::u16string& model) {
    // A hit without both quotes does not end the search. For model AB in "ABC","AB" the hit at 1
    // is followed by C and is passed over; the one at 7 has quotes at 6 and 9 and matches.
    for (size_t at = data.find(model); at != std::u16string::npos; at = data.find(model, at + 1)) {
        const size_t end = at + model.size();
        if (at > 0 && data[at - 1] == u'"' && end < data.size() && data[end] == u'"') {
            return true;
        }
    }
    return false;
}

// The digit is tested at index 5, just behind a leading TYPE_: TYPE_1 passes, TYPE_A does not.
bool TypeName(const std::u16string& name) {
    return name.find(u"TYPE_") != std::u16string::npos && name.size() > 5 && name[5] >= u'0' &&
           name[5] <= u'9';
}

} // namespace

// Copies at most width - 1 bytes without splitting a double-byte character, and zero-fills the
// rest, which also terminates the field. With width 4 and two double-byte characters, the first
// fits (2 bytes), the second would need 4 of the 3 usable bytes, so 2 are copied. Null text leaves
// the field all zero.
void olq_CutText(const char* text, char* field, size_t width) {
    std::memset(field, 0, width);
    if (!text || width == 0) {
        return;
    }
    size_t i = 0;
    const size_t length = std::strlen(text);
    while (i < length) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[i])) ? 2 : 1;
        // The second test drops a lead byte that stands alone at the end of the text.
        if (i + step > width - 1 || i + step > length) {
            break;
        }
        i += step;
    }
    std::memcpy(field, text, i);
}

// Returns 1 or 0, and OLQ_ERR_ARG only for null arguments; a missing library, key or conversion
// simply counts as not enabled. The path is fetched just to learn that the library is there.
int olq_IsEnabledForPrinter(const DWORD* capabilities, LPCWSTR modelName) {
    if (!capabilities || !modelName) {
        return OLQ_ERR_ARG;
    }
    std::string path;
    if (!ddd_TestCapability(capabilities, kCapMarking) || !LibraryPath(&path)) {
        return 0;
    }
    bool ok = false;
    const std::string ansiModel = svc_ToAnsi(modelName, &ok);
    if (!ok || ansiModel.empty()) {
        return 0;
    }
    // The name is searched for in its ANSI form widened again, not as the caller passed it.
    LPWSTR wideModel = str_ToWideNew(CP_ACP, ansiModel.c_str(), nullptr);
    const std::u16string model = wideModel ? wideModel : u"";
    if (wideModel) {
        GlobalFree(wideModel);
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, OLQ_KEY u"\\" OLQ_PRINTERS, 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    int result = 0;
    for (DWORD i = 0; result == 0; ++i) {
        WCHAR name[256] = {};
        // Both sizes are set anew on each pass because RegEnumValueW overwrites them with the
        // lengths it found.
        DWORD nameChars = 256, type = 0;
        BYTE data[2048] = {};
        DWORD dataSize = sizeof data - 2;
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, &type, data, &dataSize) !=
            ERROR_SUCCESS) {
            break;
        }
        if (type != REG_SZ && type != REG_MULTI_SZ && type != REG_EXPAND_SZ) {
            continue;
        }
        // Built with an explicit length, so the zeros between the strings of a REG_MULTI_SZ stay
        // inside the text and the search runs across all of them.
        std::u16string text(reinterpret_cast<const WCHAR*>(data), dataSize / 2);
        if (TypeName(name) && Lists(text, model)) {
            result = 1;
        }
    }
    RegCloseKey(key);
    return result;
}

// Arguments, language and texts are settled before the library is touched, so those failures have
// nothing to undo. From LoadLibraryOnce on, each failure must give the reference back. *handle
// stays null unless the result is OLQ_OK.
int olq_CreateHandle(LPCWSTR printerName, LPCWSTR modelName, DWORD reserved, OLQHANDLE** handle) {
    if (!handle) {
        return OLQ_ERR_ARG;
    }
    *handle = nullptr;
    if (!printerName || !modelName) {
        return OLQ_ERR_ARG;
    }
    DWORD language = 0;
    if (!res_GetLanguageId(&language)) {
        return OLQ_ERR_LANGUAGE;
    }
    bool okPrinter = false, okModel = false;
    const std::string printer = svc_ToAnsi(printerName, &okPrinter);
    const std::string model = svc_ToAnsi(modelName, &okModel);
    if (!okPrinter || !okModel) {
        return OLQ_ERR_TEXT;
    }
    if (reserved != 0) {
        return OLQ_ERR_ARG;
    }
    if (!LoadLibraryOnce()) {
        return OLQ_ERR_LIBRARY;
    }
    auto create = Entry<PFN_CREATE>("QKOLQ_CreateHandle");
    HANDLE library = create ? create(printer.c_str(), model.c_str(), "MELOV", language) : nullptr;
    if (!library) {
        FreeLibraryOnce();
        return OLQ_ERR_LIBRARY;
    }
    // GPTR zeroes the block, so the output count is 0 until olq_ApplySettings stores one.
    auto* h = static_cast<OLQHANDLE*>(GlobalAlloc(GPTR, sizeof(OLQHANDLE)));
    if (!h) {
        // The library's handle has to be released first: FreeLibraryOnce may unload the code that
        // does it.
        if (auto release = Entry<PFN_RELEASE>("QKOLQ_ReleaseHandle")) {
            release(library);
        }
        FreeLibraryOnce();
        return OLQ_ERR_MEMORY;
    }
    h->library = library;
    *handle = h;
    return OLQ_OK;
}

// Once the two checks are passed, the reference and the block are given up even if the library
// reports failure, so the handle must not be used again after OLQ_ERR_LIBRARY.
int olq_ReleaseHandle(OLQHANDLE* h) {
    if (!h) {
        return OLQ_ERR_ARG;
    }
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    auto release = Entry<PFN_RELEASE>("QKOLQ_ReleaseHandle");
    const bool ok = release && release(h->library);
    FreeLibraryOnce();
    GlobalFree(h);
    return ok ? OLQ_OK : OLQ_ERR_LIBRARY;
}

// Hands the settings over, then asks for the resulting number of outputs. The number is kept in
// the handle, where olq_AddOutput checks its index against it, so this call comes first.
int olq_ApplySettings(OLQHANDLE* h, const OLQSETTINGS* s, DWORD* outputs) {
    if (!h || !s || !outputs) {
        return OLQ_ERR_ARG;
    }
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    auto set = Entry<PFN_SETTINGS>("QKOLQ_SetOLQSettings");
    if (!set || !set(h->library, s->blob, s->size, s->word4, s->word3)) {
        return OLQ_ERR_LIBRARY;
    }
    auto count = Entry<PFN_COUNT>("QKOLQ_GetNumOfOutputs");
    const int n = count ? count(h->library) : -1;
    if (n < 0) {
        // No count of outputs: -1 is the library's failure, and no other
        // negative answer is a count either.
        return OLQ_ERR_LIBRARY;
    }
    h->outputs = static_cast<DWORD>(n);
    *outputs = h->outputs;
    return OLQ_OK;
}

// Asks the library how many ids it wants, lets it fill in the entries, then adds the current value
// of each item from the devmode and device data. It is all or nothing: one id that cannot be
// converted or read frees the whole list. The caller frees a returned list with olq_FreeIdList.
int olq_GetIdList(OLQHANDLE* h, void* devmode, void* devData, OLQIDLIST** list) {
    if (!h || !list) {
        return OLQ_ERR_ARG;
    }
    *list = nullptr;
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    auto count = Entry<PFN_COUNT>("QKOLQ_GetNumOfIDs");
    const int n = count ? count(h->library) : -1;
    if (n < 0) {
        return OLQ_ERR_LIBRARY;
    }
    if (n == 0) {
        return OLQ_ERR_EMPTY;
    }
    auto* l = static_cast<OLQIDLIST*>(GlobalAlloc(GPTR, sizeof(OLQIDLIST)));
    auto* e = static_cast<OLQID*>(GlobalAlloc(GPTR, sizeof(OLQID) * static_cast<size_t>(n)));
    if (!l || !e) {
        GlobalFree(l);
        GlobalFree(e);
        return OLQ_ERR_MEMORY;
    }
    l->count = static_cast<DWORD>(n);
    l->entries = e;
    // Each entry carries its own size, set before the library sees the array.
    for (int i = 0; i < n; ++i) {
        e[i].size = sizeof(OLQID);
    }
    auto ids = Entry<PFN_IDS>("QKOLQ_GetIDList");
    int result = ids && ids(h->library, e) ? OLQ_OK : OLQ_ERR_LIBRARY;
    for (int i = 0; result == OLQ_OK && i < n; ++i) {
        // The converted id is kept in a local only for the item lookup; the entry keeps the
        // library's own funcId beside the value.
        WORD id = 0;
        if (!item_ConvertOldFuncID(e[i].funcId, &id, OLQ_ID_NUMBERING)) {
            result = OLQ_ERR_ID;
            break;
        }
        DWORD value = 0;
        if (!item_GetNumber(id, devmode, devData, &value)) {
            result = OLQ_ERR_ITEM;
            break;
        }
        e[i].value = value;
    }
    if (result != OLQ_OK) {
        olq_FreeIdList(l);
        return result;
    }
    *list = l;
    return OLQ_OK;
}

int olq_CheckConflict(HWND owner, OLQHANDLE* h, OLQIDLIST* list, const OLQSETTINGS* s) {
    if (!h || !list || !s) {
        return OLQ_ERR_ARG;
    }
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    auto check = Entry<PFN_CONFLICT>("QKOLQ_CheckConflict");
    // A missing entry point is treated like the library's own failure, -1. Only that answer shows
    // the message, and only with an owner window; 1 means no conflict and 0 a conflict, both
    // reported silently.
    const int r = check ? check(h->library, list->entries, s->blob, s->size, owner) : -1;
    if (r == 1) {
        return OLQ_OK;
    }
    if (r == 0) {
        return OLQ_CONFLICT;
    }
    if (r == -1 && owner) {
        MessageBoxA(owner, OLQ_CONFLICT_TEXT, OLQ_CONFLICT_TITLE, MB_ICONWARNING);
    }
    return OLQ_ERR_LIBRARY;
}

int olq_SetDriverSettings(OLQHANDLE* h, OLQIDLIST* list) {
    if (!h || !list) {
        return OLQ_ERR_ARG;
    }
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    // The array goes over without its count, so it should be the list olq_GetIdList built for this
    // same handle.
    auto set = Entry<PFN_IDS>("QKOLQ_SetDriverSettings");
    return set && set(h->library, list->entries) ? OLQ_OK : OLQ_ERR_LIBRARY;
}

int olq_AddOutput(OLQHANDLE* h, DWORD index, LPCWSTR text1, LPCWSTR text2, DWORD value) {
    if (!h) {
        return OLQ_ERR_ARG;
    }
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    // With 2 outputs stored, indexes 0 to 2 pass and 3 is refused; before olq_ApplySettings only 0
    // passes.
    if (index > h->outputs) {
        return OLQ_ERR_OUTPUT;
    }
    bool ok1 = false, ok2 = false;
    const std::string a = svc_ToAnsi(text1, &ok1), b = svc_ToAnsi(text2, &ok2);
    if (!ok1 || !ok2) {
        return OLQ_ERR_TEXT;
    }
    auto add = Entry<PFN_ADD>("QKOLQ_AddOL");
    // The library takes the value before the index, the reverse of this function's parameters.
    return add && add(h->library, a.c_str(), b.c_str(), value, index) ? OLQ_OK : OLQ_ERR_LIBRARY;
}

int olq_SetJobInfo(OLQHANDLE* h, DWORD kind, LPCWSTR text1, LPCWSTR text2, LPCWSTR text3,
                   LPCWSTR text4) {
    if (!h) {
        return OLQ_ERR_ARG;
    }
    if (!h->library) {
        return OLQ_ERR_HANDLE;
    }
    if (kind != 1) {
        return OLQ_ERR_KIND;
    }
    OLQJOBINFO info{};
    info.size = OLQ_JOBINFO_SIZE;
    info.time = svc_UnixTime();
    bool ok[4] = {};
    // Each converted string is a temporary that lives until its statement ends, long enough for
    // olq_CutText to copy from it. Longer texts are cut to their field without an error, whereas
    // one failed conversion drops the whole job info below.
    olq_CutText(svc_ToAnsi(text1, &ok[0]).c_str(), info.text1, sizeof info.text1);
    olq_CutText(svc_ToAnsi(text2, &ok[1]).c_str(), info.text2, sizeof info.text2);
    olq_CutText(svc_ToAnsi(text3, &ok[2]).c_str(), info.text3, sizeof info.text3);
    olq_CutText(svc_ToAnsi(text4, &ok[3]).c_str(), info.text4, sizeof info.text4);
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3]) {
        return OLQ_ERR_LIBRARY;
    }
    auto set = Entry<PFN_JOBINFO>("QKOLQ_SetJobInfo");
    return set && set(h->library, &info) ? OLQ_OK : OLQ_ERR_LIBRARY;
}

// Accepts null, and frees the entries first because their pointer lives in the list block.
int olq_FreeIdList(OLQIDLIST* list) {
    if (list) {
        GlobalFree(list->entries);
        GlobalFree(list);
    }
    return OLQ_OK;
}
