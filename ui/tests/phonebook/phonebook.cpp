// A test double of the phone-book library the fax tab calls: uiPhonebook
// records its owner window, the key name and the folder the key's default
// value names, and counts its calls; PhonebookLastCall hands them to the
// test.
#include <mutex>
#include <string>

#include "win32.h"
#include "win32/registry.h"

namespace {

std::mutex g_lock;
int g_calls = 0;
HWND g_owner = nullptr;
std::u16string g_key;
std::u16string g_folder;

} // namespace

extern "C" VAST_EXPORT int WINAPI uiPhonebook(HWND owner, LPCWSTR keyName) {
    std::lock_guard<std::mutex> guard(g_lock);
    ++g_calls;
    g_owner = owner;
    g_key = keyName ? keyName : u"";
    g_folder.clear();
    HKEY key = nullptr;
    if (keyName && RegOpenKeyExW(HKEY_CURRENT_USER, keyName, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        WCHAR folder[300] = {};
        DWORD size = sizeof folder - sizeof(WCHAR);
        if (RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(folder),
                             &size) == ERROR_SUCCESS) {
            g_folder = folder;
        }
        RegCloseKey(key);
    }
    return 1;
}

// The calls so far and the last call's owner, key name and folder (each
// text copied into its buffer of 300 characters).
extern "C" VAST_EXPORT int PhonebookLastCall(HWND* owner, LPWSTR key, LPWSTR folder) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (owner) {
        *owner = g_owner;
    }
    if (key) {
        lstrcpynW(key, g_key.c_str(), 300);
    }
    if (folder) {
        lstrcpynW(folder, g_folder.c_str(), 300);
    }
    return g_calls;
}
