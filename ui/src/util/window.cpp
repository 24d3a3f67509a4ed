// Window helpers of the pages: the changed notification, sizes at the
// device's resolution, right-to-left sheets, icons on static controls, and
// the folder and machine-wide rights probes the pages ask before they offer
// a change.
//
// ui_SetIconById takes an icon of the driver's module, else of its resource
// module, which holds the pictures the pages show (the margins' sides, the
// poster's offset positions).
//
// ui_MirrorSheet compares a child's whole class name with
// "SysTabControl32" (ignoring case): compared only over the child's own
// length, a class that is a prefix of it, even an empty one, would match.
#include <atomic>
#include <string>

#include "common/services/mod.h"
#include "common/services/res.h"
#include "ui/sheet/anno.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

constexpr int kApplyButton = 12321;
constexpr DWORD kMirrored = WS_EX_LAYOUTRTL | WS_EX_NOINHERITLAYOUT;

// Adds the mirrored styles; false when the style reads as 0 (no window).
bool Mirror(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_EXSTYLE);
    if (style == 0) {
        return false;
    }
    SetWindowLongW(window, GWL_EXSTYLE, LONG(DWORD(style) | kMirrored));
    return true;
}

bool IsDirectory(LPCWSTR path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

void ui_NotifyChanged(HWND page) {
    HWND sheet = page ? GetParent(page) : nullptr;
    HWND apply = sheet ? GetDlgItem(sheet, kApplyButton) : nullptr;
    if (apply && IsWindowVisible(apply)) {
        SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    }
}

int ui_ScaleForDpi(HDC dc, int n, BOOL horizontal) {
    return MulDiv(n, GetDeviceCaps(dc, horizontal ? LOGPIXELSX : LOGPIXELSY), 96);
}

void ui_MirrorSheet(HWND page) {
    HWND frame = page ? GetParent(page) : nullptr;
    if (!frame || !res_IsRightToLeft() || !Mirror(frame)) {
        return;
    }
    for (HWND child = GetWindow(frame, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        WCHAR name[64] = {};
        if (GetClassNameW(child, name, 64) > 0 && lstrcmpiW(name, u"SysTabControl32") == 0 &&
            !Mirror(child)) {
            return;
        }
    }
}

BOOL ui_CanEnterDirectory(LPCWSTR folder) {
    if (!folder) {
        return FALSE;
    }
    WCHAR previous[MAX_PATH] = {};
    const DWORD n = GetCurrentDirectoryW(MAX_PATH, previous);
    if (n == 0 || n >= MAX_PATH) {
        return FALSE; // the current directory could not be restored
    }
    if (!SetCurrentDirectoryW(folder)) {
        return FALSE;
    }
    SetCurrentDirectoryW(previous);
    return TRUE;
}

BOOL ui_CreateDirectoryPath(LPCWSTR path) {
    if (!path || !path[0]) {
        return FALSE;
    }
    std::u16string prefix = path;
    const size_t first = prefix.find(u'\\');
    for (size_t at = first == std::u16string::npos ? first : prefix.find(u'\\', first + 1);
         at != std::u16string::npos; at = prefix.find(u'\\', at + 1)) {
        prefix[at] = 0;
        CreateDirectoryW(prefix.c_str(), nullptr); // an existing folder is fine
        prefix[at] = u'\\';
    }
    CreateDirectoryW(path, nullptr);
    return IsDirectory(path);
}

namespace {
// Writes the value "WriteCheck" under the key of HKEY_LOCAL_MACHINE (its
// root without a path) and removes it again: whether the write went through.
BOOL CanWriteHKLMKey(LPCWSTR path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return FALSE;
    }
    const DWORD one = 1;
    const bool written = RegSetValueExW(key, u"WriteCheck", 0, REG_DWORD,
                                        reinterpret_cast<const BYTE*>(&one),
                                        sizeof(one)) == ERROR_SUCCESS;
    if (written) {
        RegDeleteValueW(key, u"WriteCheck");
    }
    RegCloseKey(key);
    return written;
}
} // namespace

BOOL os_CanWriteHKLM(void) {
    return CanWriteHKLMKey(nullptr);
}

BOOL os_CanWriteHKLMSoftware(void) {
    return CanWriteHKLMKey(u"SOFTWARE");
}

DWORD ui_SetIconById(HWND control, WORD iconId) {
    if (!control) {
        return 0xFFFF;
    }
    // The driver keeps its pictures in its resource module; an icon of its
    // own module comes first.
    HMODULE module = mod_GetHandle();
    HICON icon = module ? LoadIconW(module, MAKEINTRESOURCEW(iconId)) : nullptr;
    if (HMODULE resources = icon ? nullptr : ui_GetResourceModule()) {
        icon = LoadIconW(resources, MAKEINTRESOURCEW(iconId));
    }
    if (!icon) {
        return 0xFFFF;
    }
    SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    return 0;
}

BOOL ctl_RefreshByCallback(HWND page, LONG code, LONG controlId, UIICONCALLBACK callback) {
    if (!page || !callback || (code != UI_NOTIFY_ACTIVATE && code != UI_MSG_REFRESH)) {
        return FALSE;
    }
    WORD iconId = 0;
    return callback(page, controlId, &iconId) &&
           ui_SetIconById(GetDlgItem(page, int(controlId)), iconId) == 0;
}

namespace {
std::atomic<ULONGLONG> g_repaints{0};
} // namespace

BOOL ui_RequestRepaint(HWND window, const RECT* rect, BOOL erase) {
    g_repaints.fetch_add(1, std::memory_order_relaxed);
    return InvalidateRect(window, rect, erase);
}

ULONGLONG ui_GetRepaintCount(void) {
    return g_repaints.load(std::memory_order_relaxed);
}
