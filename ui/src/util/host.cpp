// Whether a sheet runs in the shell's per-user Printing Preferences dialog:
// the title of the window that hosts the sheet is compared with the
// driver's own title (string 751), the titles that dialog carries in the
// languages the system ships, and the title the system's print-settings
// module gives it.
//
// The print-settings module is loaded as data only: nothing of it runs,
// and its file name is built from a number, never from text read from the
// registry.
#include <cstring>
#include <string_view>

#include "common/services/os.h"
#include "ui/util/uihelp.h"

namespace {

constexpr UINT kDriverTitle = 751;
constexpr UINT kPrintUiTitle = 15380;
constexpr int kTitleChars = 260;

// The shell's titles of the dialog, in the order they are tried.
const char16_t* const kBuiltInTitles[] = {
    u"印刷設定",
    u"Printing Preferences",
    u"打印首选项",
    u"列印喜好設定",
    u"인쇄 기본 설정",
    u"Voorkeursinstellingen",
    u"Options d'impression",
    u"Druckeinstellungen",
    u"Preferenze stampa",
    u"Preferências de impressão",
    u"Preferencias de impresión",
    u"utskriftsinställningar",
    u"Utskriftsinnstillinger",
    u"Udskriftsindstillinger",
    u"Tulostusmääritykset",
    u"Настройка печати",
    u"Preferencje drukowania",
    u"nyomtatási beállításai",
    u"Preferinţe imprimare",
    u"Předvolby tisku",
    u"Προτιμήσεις εκτύπωσης",
    u"Yazdırma Tercihleri",
    u"تفضيلات الطباعة",
    u"העדפות הדפסה",
    u"Nyomtatási beállítások",
    u"\u200F\u200Fانخفاض مسحوق الحبر",
    u"Préférences de l'impression",
    u"Utskriftsinställningar för",
    u"utskriftsinnstillinger",
    u"Настройки друку",
};

// The base name of a module's file without its extension.
bool ModuleBaseName(HMODULE module, WCHAR* base, DWORD room) {
    WCHAR path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        return false;
    }
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p) {
        if (*p == u'\\' || *p == u'/') {
            name = p + 1;
        }
    }
    LPCWSTR dot = nullptr;
    for (LPCWSTR p = name; *p; ++p) {
        if (*p == u'.') {
            dot = p;
        }
    }
    const size_t length = dot ? size_t(dot - name) : size_t(lstrlenW(name));
    if (length >= room) {
        return false;
    }
    std::memcpy(base, name, length * sizeof(WCHAR));
    base[length] = 0;
    return true;
}

LPCWSTR Find(LPCWSTR text, LPCWSTR pattern) {
    const std::u16string_view t(text);
    const size_t at = t.find(pattern);
    return at == std::u16string_view::npos ? nullptr : text + at;
}

} // namespace

BOOL ui_TitleContains(LPCWSTR title, LPCWSTR pattern, LPCWSTR printerName) {
    if (!title || !pattern || !pattern[0]) {
        return FALSE;
    }
    LPCWSTR first = Find(title, pattern);
    if (!first) {
        return FALSE;
    }
    if (printerName && Find(printerName, pattern)) {
        // The pattern may be the printer's name in the title: it must occur
        // again after that.
        return Find(first + lstrlenW(pattern), pattern) != nullptr;
    }
    return TRUE;
}

BOOL ui_GetUiLanguageId(LPWSTR out, DWORD room) {
    if (!out || room == 0) {
        return FALSE;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return FALSE;
    }
    DWORD type = 0, bytes = room * sizeof(WCHAR);
    const LSTATUS status = RegQueryValueExW(key, u"MultiUILanguageID", nullptr, &type,
                                            reinterpret_cast<BYTE*>(out), &bytes);
    RegCloseKey(key);
    const DWORD chars = bytes / sizeof(WCHAR);
    if (status != ERROR_SUCCESS || type != REG_SZ || chars == 0 ||
        (chars >= room && out[room - 1] != 0)) {
        out[0] = 0;
        return FALSE;
    }
    out[chars < room ? chars : room - 1] = 0;
    return TRUE;
}

BOOL ui_GetPrintUiTitle(LPWSTR out, DWORD room) {
    if (!out || room == 0) {
        return FALSE;
    }
    WCHAR path[MAX_PATH] = {};
    WCHAR language[32] = {};
    WCHAR folder[MAX_PATH] = {};
    bool named = false;
    if (ui_GetUiLanguageId(language, 32)) {
        // A hexadecimal language id: its value names the fallback folder.
        DWORD id = 0;
        bool digits = language[0] != 0;
        for (LPCWSTR p = language; *p && digits; ++p) {
            const WCHAR c = *p;
            const int d = c >= u'0' && c <= u'9'   ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
            digits = d >= 0 && id <= 0x0FFFFFFF;
            id = id * 16 + DWORD(d);
        }
        const UINT n = GetWindowsDirectoryW(folder, MAX_PATH);
        if (digits && n > 0 && n < MAX_PATH) {
            WCHAR dir[MAX_PATH] = {};
            wsprintfW(dir, u"%s\\MUI\\Fallback\\%04x\\", folder, unsigned(id));
            if (lstrlenW(dir) + 16 < MAX_PATH) {
                wsprintfW(path, u"%s%s.mui", dir, u"printui.dll");
                named = true;
            }
        }
    }
    if (!named) {
        const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
        if (n == 0 || n + 13 >= MAX_PATH) {
            return FALSE;
        }
        wsprintfW(path, u"%s\\%s", folder, u"printui.dll");
    }
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        return FALSE;
    }
    const int n = LoadStringW(module, kPrintUiTitle, out, int(room));
    FreeLibrary(module);
    return n > 0;
}

LONG ui_DetectPreferencesHost(HWND page, LPCWSTR printerName, DWORD flags) {
    if (!page) {
        return UI_HOST_NOT_TESTED;
    }
    // The title of the window just below the one without a parent.
    WCHAR title[kTitleChars + 1] = {};
    HWND top = page;
    for (HWND parent = GetParent(top); parent; parent = GetParent(top)) {
        GetWindowTextW(top, title, kTitleChars + 1);
        top = parent;
    }
    if (os_IsAtLeast(5, 1)) {
        if (!(flags & UI_HOST_TEST_ALWAYS)) {
            return UI_HOST_NOT_TESTED;
        }
    } else {
        auto* module = reinterpret_cast<HMODULE>(GetWindowLongPtrW(top, GWLP_HINSTANCE));
        WCHAR base[MAX_PATH] = {};
        if (!module || !ModuleBaseName(module, base, MAX_PATH) || std::u16string_view(base) != u"SHELL32") {
            return UI_HOST_NOT_TESTED;
        }
    }
    WCHAR pattern[kTitleChars + 1] = {};
    if (LoadStringW(ui_GetResourceModule(), kDriverTitle, pattern, kTitleChars + 1) > 0 &&
        ui_TitleContains(title, pattern, printerName)) {
        return UI_HOST_STRING;
    }
    for (const char16_t* builtIn : kBuiltInTitles) {
        if (ui_TitleContains(title, builtIn, printerName)) {
            return UI_HOST_BUILT_IN;
        }
    }
    if (ui_GetPrintUiTitle(pattern, kTitleChars + 1) &&
        ui_TitleContains(title, pattern, printerName)) {
        return UI_HOST_PRINT_UI;
    }
    return UI_HOST_NO_MATCH;
}
