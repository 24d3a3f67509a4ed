// The fax tab (page 52): what it enables when it becomes active and its
// phone-book button.
//
// The phone-book library lies outside the driver: its file name is resource
// string 9370, loaded from the driver's folder. A name with a path
// separator, a drive or ".." is refused, so the resource text cannot make
// the driver load a library from elsewhere. The library is told the name of
// a per-user registry key (string 9368) whose default value is the user's
// data folder, made first with every folder along its path.
#include "ui/fax/fax_page.h"

#include <cstring>

#include "common/items/item.h"
#include "common/services/mod.h"
#include "ui/sheet/sheet_ctx.h"
#include "ui/sheet/kinds.h"
#include "ui/util/util.h"
#include "win32/file.h"
#include "win32/loader.h"
#include "win32/registry.h"

namespace {

constexpr WORD kPhoneBookAvailable = 4125; // 16 bits, not 0: available
constexpr WORD kJobType = 334;             // 5: a fax job
constexpr DWORD kFaxJob = 5;
constexpr UINT kKeyNameString = 9368;
constexpr UINT kLibraryString = 9370;
constexpr int kFolderChars = 261;
constexpr int kKeyChars = 128;
constexpr DWORD kDirectoryBytes = 522;

DWORD Setting(PAGECTX* context, WORD funcId) {
    DWORD value = 0;
    return item_GetNumber(funcId, context->devmode, context->devData, &value) ? value : 0;
}

void Enable(HWND page, int id, bool on) {
    HWND control = GetDlgItem(page, id);
    if (!control) {
        return;
    }
    if (on) {
        ShowWindow(control, SW_SHOW);
    }
    EnableWindow(control, on ? TRUE : FALSE);
}

// Every folder along the path, the last one included.
void MakeFolders(LPWSTR path) {
    for (LPWSTR p = path; *p; ++p) {
        if ((*p == u'\\' || *p == u'/') && p > path && p[-1] != u':') {
            const WCHAR kept = *p;
            *p = 0;
            CreateDirectoryW(path, nullptr);
            *p = kept;
        }
    }
    CreateDirectoryW(path, nullptr);
}

HMODULE PageModule(HWND page) {
    HMODULE module = wnd_GetResourceModule(page);
    return module ? module : ui_GetResourceModule();
}

} // namespace

BOOL fax_GetPhoneBookName(HMODULE module, LPWSTR name, int capacity) {
    if (!name || capacity <= 0) {
        return FALSE;
    }
    name[0] = 0;
    const std::u16string text = ui_LoadWholeString(module, kLibraryString);
    if (text.empty() || text.size() >= size_t(capacity) ||
        text.find_first_of(u"\\/:") != std::u16string::npos ||
        text.find(u"..") != std::u16string::npos) {
        return FALSE;
    }
    std::memcpy(name, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

LONG fax_OnPageActive(PAGECTX* context, UINT message, WPARAM, LPARAM lParam, const CTRLINFO*,
                      const void*) {
    if (!context || message != WM_NOTIFY || !lParam ||
        reinterpret_cast<const NMHDR*>(lParam)->code != UINT(PSN_SETACTIVE)) {
        return 0;
    }
    Enable(context->window, FAX_PHONEBOOK_BUTTON, Setting(context, kPhoneBookAvailable) != 0);
    Enable(context->window, FAX_FAXONLY_CONTROL, Setting(context, kJobType) == kFaxJob);
    return 0;
}

LONG fax_OnPhoneBook(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                     const CTRLINFO* record, const void* extra) {
    if (!context || message != WM_COMMAND || LOWORD(wParam) != FAX_PHONEBOOK_BUTTON ||
        HIWORD(wParam) != BN_CLICKED) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    WCHAR folder[kFolderChars] = {};
    if (!os_GetUserDataFolder(3, folder, kFolderChars)) {
        return 0;
    }
    MakeFolders(folder);
    const HMODULE module = PageModule(context->window);
    std::u16string keyName = ui_LoadWholeString(module, kKeyNameString);
    if (keyName.size() >= size_t(kKeyChars)) {
        keyName.resize(kKeyChars - 1);
    }
    if (!keyName.empty()) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, keyName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                           DWORD((lstrlenW(folder) + 1) * sizeof(WCHAR)));
            RegCloseKey(key);
        }
    }
    WCHAR path[kDirectoryBytes / sizeof(WCHAR) + kFolderChars] = {};
    WCHAR name[kFolderChars] = {};
    if (!mod_GetDirectory(path, kDirectoryBytes) || !fax_GetPhoneBookName(module, name, kFolderChars)) {
        return 0;
    }
    str_AppendBounded(path, int(sizeof path / sizeof path[0]), name);
    HMODULE library = LoadLibraryW(path);
    if (!library) {
        return 0;
    }
    auto run = reinterpret_cast<PFN_UIPHONEBOOK>(GetProcAddress(library, FAX_PHONEBOOK_EXPORT));
    LONG called = 0;
    if (run) {
        run(context->window, keyName.c_str());
        called = 1;
    }
    FreeLibrary(library);
    return called;
}
