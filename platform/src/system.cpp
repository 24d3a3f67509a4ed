// The system's identity: user and computer names, version, locales, folders.
#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "services_internal.h"
#include "vast/platform_testing_services.h"
#include "win32/system.h"
#include "win32/text.h"

namespace vast::platform {
namespace {

// Holds the simulated machine identity that the Windows query functions report and the testing
// setters change. One instance, reached through Id() and guarded by g_lock, serves the whole
// program. Queries copy what they need under the lock, then validate, convert and fill caller
// buffers after releasing it. Locale queries combine the locale selected here with the fixed
// kLocales table, and an entry in overrides takes precedence over the table's text.
struct Identity {
    std::u16string user = u"User";
    DWORD userError = 0;
    std::u16string computer = u"VASTPC";
    testing::WindowsVersion version;
    bool versionFails = false;
    LCID userLocale = 0x0409, systemLocale = 0x0409;
    LANGID uiLanguage = 0x0409;
    std::u16string windowsDir = u"C:\\WINDOWS";
    std::u16string systemDir = u"C:\\WINDOWS\\system32";
    struct Override {
        std::u16string value;
        bool fail;
    };
    std::map<std::pair<LCID, LCTYPE>, Override> overrides;
};

// Guards the Identity behind Id(). std::mutex is not recursive, so code holding it must not call a
// function that takes it again, such as WindowsDirectory() or GetUserDefaultLCID().
std::mutex g_lock;
// Hold g_lock for as long as the returned reference is used. The instance is created on first use
// and never destroyed, so it does not depend on the order of static construction and stays valid
// during program exit.
Identity& Id() {
    static auto* id = new Identity;
    return *id;
}

// Assigning a fresh Identity restores each default from its member initializer and drops the
// locale overrides. A new field therefore needs an initializer in the struct, not extra code here.
SandboxReset s_reset([] {
    std::lock_guard<std::mutex> g(g_lock);
    Id() = Identity();
});

// One locale's answers, kept as text because GetLocaleInfoW returns text by default. Numeric items
// are parsed from that text only when the caller asks for a number.
struct LocaleData {
    LCID id;
    const char16_t* language;   // LOCALE_SENGLANGUAGE
    const char16_t* country;    // LOCALE_SENGCOUNTRY
    const char16_t* abbrevLang; // LOCALE_SABBREVLANGNAME
    const char16_t* abbrevCtry; // LOCALE_SABBREVCTRYNAME
    const char16_t* iso639;
    const char16_t* iso3166;
    const char16_t* countryCode; // LOCALE_ICOUNTRY
    const char16_t* ansiCp;
    const char16_t* oemCp;
    const char16_t* measure;    // 0 metric, 1 US
    const char16_t* paperSize;  // 1 letter, 9 A4
    const char16_t* dateOrder;  // LOCALE_IDATE: 0 M/D/Y, 1 D/M/Y, 2 Y/M/D
    const char16_t* timeFormat; // LOCALE_ITIME: 0 12-hour, 1 24-hour
    const char16_t* shortDate;
    const char16_t* longDate;
    const char16_t* dateSep;
    const char16_t* decimal;
    const char16_t* thousand;
    const char16_t* list;
    const char16_t* am;
    const char16_t* pm;
};

// Rows are initialized by position, so a field added to or moved within LocaleData must be changed
// at the same place in every row. Adding a row is enough to make a new locale known to
// GetLocaleInfoW.
const LocaleData kLocales[] = {
    {0x0409,
     u"English",
     u"United States",
     u"ENU",
     u"USA",
     u"en",
     u"US",
     u"1",
     u"1252",
     u"437",
     u"1",
     u"1",
     u"0",
     u"0",
     u"M/d/yyyy",
     u"dddd, MMMM dd, yyyy",
     u"/",
     u".",
     u",",
     u",",
     u"AM",
     u"PM"},
    {0x0809,
     u"English",
     u"United Kingdom",
     u"ENG",
     u"GBR",
     u"en",
     u"GB",
     u"44",
     u"1252",
     u"850",
     u"0",
     u"9",
     u"1",
     u"1",
     u"dd/MM/yyyy",
     u"dd MMMM yyyy",
     u"/",
     u".",
     u",",
     u",",
     u"AM",
     u"PM"},
    {0x0407,  u"German", u"Germany", u"DEU", u"DEU", u"de", u"DE",         u"49",
     u"1252", u"850",    u"0",       u"9",   u"1",   u"1",  u"dd.MM.yyyy", u"dddd, d. MMMM yyyy",
     u".",    u",",      u".",       u";",   u"",    u""},
    {0x040C,  u"French", u"France", u"FRA", u"FRA", u"fr", u"FR",         u"33",
     u"1252", u"850",    u"0",      u"9",   u"1",   u"1",  u"dd/MM/yyyy", u"dddd d MMMM yyyy",
     u"/",    u",",      u"\u00a0", u";",   u"",    u""},
    {0x0411,
     u"Japanese",
     u"Japan",
     u"JPN",
     u"JPN",
     u"ja",
     u"JP",
     u"81",
     u"932",
     u"932",
     u"0",
     u"9",
     u"2",
     u"1",
     u"yyyy/MM/dd",
     u"yyyy'\u5e74'M'\u6708'd'\u65e5'",
     u"/",
     u".",
     u",",
     u",",
     u"\u5348\u524d",
     u"\u5348\u5f8c"},
};

// Matches the id exactly, so callers must first resolve symbolic locales and remove sort bits. The
// result points into the static table and needs no release; null means there is no row.
const LocaleData* FindLocale(LCID id) {
    for (const auto& l : kLocales) {
        if (l.id == id) {
            return &l;
        }
    }
    return nullptr;
}

// The text of an item, or null for an item the stand-in does not know.
const char16_t* Item(const LocaleData& l, LCTYPE type, std::u16string& scratch) {
    switch (type) {
    case LOCALE_ILANGUAGE:
    case LOCALE_IDEFAULTLANGUAGE: {
        static const char16_t* hex = u"0123456789abcdef";
        scratch.clear();
        // Emits four hex digits, highest first, keeping leading zeros: 0x0409 gives 0, 4, 0, 9,
        // hence "0409".
        for (int shift = 12; shift >= 0; shift -= 4) {
            scratch += hex[(l.id >> shift) & 15];
        }
        // The pointer refers to scratch's own storage, so the caller must copy the text before
        // scratch changes or goes out of scope.
        return scratch.c_str();
    }
    case LOCALE_SLANGUAGE:
        // Builds, for example, "English (United States)". The explicit u16string makes the first +
        // a string concatenation, since two raw pointers cannot be added.
        scratch = std::u16string(l.language) + u" (" + l.country + u")";
        return scratch.c_str();
    case LOCALE_SENGLANGUAGE:
    case LOCALE_SNATIVELANGNAME:
        return l.language;
    case LOCALE_SCOUNTRY:
    case LOCALE_SENGCOUNTRY:
    case LOCALE_SNATIVECTRYNAME:
        return l.country;
    case LOCALE_SABBREVLANGNAME:
        return l.abbrevLang;
    case LOCALE_SABBREVCTRYNAME:
        return l.abbrevCtry;
    case LOCALE_SISO639LANGNAME:
        return l.iso639;
    case LOCALE_SISO3166CTRYNAME:
        return l.iso3166;
    case LOCALE_ICOUNTRY:
    case LOCALE_IDEFAULTCOUNTRY:
        return l.countryCode;
    case LOCALE_IDEFAULTANSICODEPAGE:
        return l.ansiCp;
    case LOCALE_IDEFAULTCODEPAGE:
        return l.oemCp;
    case LOCALE_IMEASURE:
        return l.measure;
    case LOCALE_IPAPERSIZE:
        return l.paperSize;
    case LOCALE_IDATE:
    case LOCALE_ILDATE:
        return l.dateOrder;
    case LOCALE_ITIME:
        return l.timeFormat;
    case LOCALE_SSHORTDATE:
        return l.shortDate;
    case LOCALE_SLONGDATE:
        return l.longDate;
    case LOCALE_SDATE:
        return l.dateSep;
    case LOCALE_STIME:
        // The time separator is the same for all rows, so it has no field in the table.
        return u":";
    case LOCALE_SDECIMAL:
        return l.decimal;
    case LOCALE_STHOUSAND:
        return l.thousand;
    case LOCALE_SLIST:
        return l.list;
    case LOCALE_S1159:
        return l.am;
    case LOCALE_S2359:
        return l.pm;
    default:
        return nullptr;
    }
}

// Copies a text into a caller buffer with the "room with terminator"
// conventions of the directory functions.
template <class C> UINT PutPath(const std::basic_string<C>& s, C* out, UINT size) {
    // The size counts the terminator, but the success result does not. "C:\WINDOWS" has 10
    // characters: size 10 writes nothing and returns 11, while size 11 copies the path and returns
    // 10. A result larger than the size passed in thus means the buffer was too small.
    if (!out || size < s.size() + 1) {
        return UINT(s.size() + 1);
    }
    std::copy(s.begin(), s.end(), out);
    out[s.size()] = 0;
    return UINT(s.size());
}

// Converts to the ANSI code page and cuts the result to fit, always terminating it. The room is in
// bytes and must be at least 1, because room - 1 is unsigned and would wrap at zero.
void Narrow(const std::u16string& w, char* out, size_t room) {
    std::string s = WideToMultiByte(CP_ACP, w);
    size_t n = std::min(s.size(), room - 1);
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

} // namespace

// Returns a copy, made while the lock is held, so the caller's string is unaffected by a later
// setter or reset.
std::u16string WindowsDirectory() {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().windowsDir;
}
std::u16string SystemDirectory() {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().systemDir;
}
std::u16string CurrentUserName() {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().user;
}
DWORD WindowsMajorVersion() {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().version.major;
}

} // namespace vast::platform

namespace vast::testing {

using vast::platform::g_lock;
using vast::platform::Id;

void SetUserName(const std::u16string& name) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().user = name;
}
// A nonzero code makes both GetUserName variants fail with it; zero restores normal answers.
void SetUserNameError(DWORD error) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().userError = error;
}
void SetComputerName(const std::u16string& name) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().computer = name;
}
void SetWindowsVersion(const WindowsVersion& version) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().version = version;
}
void SetVersionQueryFails(bool fails) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().versionFails = fails;
}
// Any value is accepted, but GetLocaleInfoW can answer for the user default only if the language
// part has a row in kLocales.
void SetUserLocale(LCID lcid) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().userLocale = lcid;
}
void SetSystemLocale(LCID lcid) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().systemLocale = lcid;
}
// Sets the one value that both the user and the system UI language queries return.
void SetUILanguage(LANGID langId) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().uiLanguage = langId;
}
// The key is stored as given, while GetLocaleInfoW searches with a resolved language id and a type
// without flags. Pass a concrete id such as 0x0409 and a bare item type. Setting the same pair
// again replaces the earlier entry, and with fail set the value is ignored.
void SetLocaleInfo(LCID lcid, LCTYPE type, const std::u16string& value, bool fail) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().overrides[{lcid, type}] = {value, fail};
}
void ClearLocaleOverrides() {
    std::lock_guard<std::mutex> g(g_lock);
    Id().overrides.clear();
}
void SetWindowsDirectory(const std::u16string& windowsPath) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().windowsDir = windowsPath;
}
void SetSystemDirectory(const std::u16string& windowsPath) {
    std::lock_guard<std::mutex> g(g_lock);
    Id().systemDir = windowsPath;
}

} // namespace vast::testing

using vast::platform::g_lock;
using vast::platform::Id;

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(g_lock);
        // The configured error is tested before the arguments, so it is reported even for a null
        // size pointer.
        if (Id().userError) {
            SetLastError(Id().userError);
            return FALSE;
        }
        name = Id().user;
    }
    if (!pcbBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The count includes the terminator, both when the buffer is too small and on success: "User"
    // gives 5 either way. The computer name functions differ on success.
    DWORD need = DWORD(name.size() + 1);
    if (!lpBuffer || *pcbBuffer < need) {
        *pcbBuffer = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *pcbBuffer = need;
    return TRUE;
}

BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer) {
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (Id().userError) {
            SetLastError(Id().userError);
            return FALSE;
        }
        name = Id().user;
    }
    if (!pcbBuffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Conversion comes before the size check because the required size is in bytes of the ANSI
    // text, which can differ from the number of UTF-16 units.
    std::string s = vast::platform::WideToMultiByte(CP_ACP, name);
    DWORD need = DWORD(s.size() + 1);
    if (!lpBuffer || *pcbBuffer < need) {
        *pcbBuffer = need;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(lpBuffer, s.c_str(), need);
    *pcbBuffer = need;
    return TRUE;
}

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize) {
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(g_lock);
        name = Id().computer;
    }
    if (!nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The buffer must have room for the terminator, but a successful call reports the length
    // without it. For "VASTPC", a size of 6 fails and is set to 7, while a size of 7 succeeds and
    // is set to 6.
    if (!lpBuffer || *nSize < name.size() + 1) {
        *nSize = DWORD(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *nSize = DWORD(name.size());
    return TRUE;
}

BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize) {
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(g_lock);
        name = Id().computer;
    }
    if (!nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string s = vast::platform::WideToMultiByte(CP_ACP, name);
    // Same size rules as the wide variant, counted in converted bytes.
    if (!lpBuffer || *nSize < s.size() + 1) {
        *nSize = DWORD(s.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::memcpy(lpBuffer, s.c_str(), s.size() + 1);
    *nSize = DWORD(s.size());
    return TRUE;
}

namespace {

// Shared body of both GetVersionEx variants. Plain and Extended are the basic and EX structures of
// one character width, and fillText writes the service pack text in that width. All checks come
// before the first write, so a failed call leaves the caller's structure untouched.
template <class Plain, class Extended, class Fill> BOOL FillVersion(Plain* info, Fill fillText) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    vast::testing::WindowsVersion v;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (Id().versionFails) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Copying the whole version under one lock keeps its numbers and service pack consistent
        // with each other if a setter runs meanwhile.
        v = Id().version;
    }
    // The caller must set this field beforehand, as it is the only sign of which structure the
    // pointer refers to.
    DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(Plain) && size != sizeof(Extended)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platformId;
    fillText(info->szCSDVersion, v.servicePack);
    // The extra fields exist only if the caller declared the extended size; writing them for a
    // plain structure would run past its end. The cast works because the extended structure starts
    // with the same fields.
    if (size == sizeof(Extended)) {
        auto* ex = reinterpret_cast<Extended*>(info);
        ex->wServicePackMajor = v.servicePackMajor;
        ex->wServicePackMinor = v.servicePackMinor;
        ex->wSuiteMask = 0x100; // VER_SUITE_SINGLEUSERTS
        ex->wProductType = BYTE(v.productType);
        ex->wReserved = 0;
    }
    return TRUE;
}

} // namespace

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) {
    return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW>(
        info, [](WCHAR* out, const std::u16string& s) {
            // The field holds 128 characters, so at most 127 are copied and the fill always leaves
            // a terminator. "Service Pack 2" takes 14, and positions 14 to 127 become zero.
            size_t n = std::min<size_t>(s.size(), 127);
            std::copy(s.begin(), s.begin() + n, out);
            std::fill(out + n, out + 128, 0);
        });
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) {
    return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA>(info,
                                                         [](CHAR* out, const std::u16string& s) {
                                                             // Narrow writes nothing after its terminator, so the
                                                             // tail of the field is cleared first.
                                                             std::memset(out, 0, 128);
                                                             vast::platform::Narrow(s, out, 128);
                                                         });
}

LCID WINAPI GetUserDefaultLCID(void) {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().userLocale;
}
LCID WINAPI GetSystemDefaultLCID(void) {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().systemLocale;
}
// No locale is kept per thread; each thread sees the user locale.
LCID WINAPI GetThreadLocale(void) {
    return GetUserDefaultLCID();
}
LANGID WINAPI GetUserDefaultLangID(void) {
    // Keeps the low 16 bits, so an LCID of 0x00010407 gives 0x0407. The called getter takes g_lock
    // itself.
    return LANGIDFROMLCID(GetUserDefaultLCID());
}
LANGID WINAPI GetSystemDefaultLangID(void) {
    return LANGIDFROMLCID(GetSystemDefaultLCID());
}
LANGID WINAPI GetUserDefaultUILanguage(void) {
    std::lock_guard<std::mutex> g(g_lock);
    return Id().uiLanguage;
}
LANGID WINAPI GetSystemDefaultUILanguage(void) {
    return GetUserDefaultUILanguage();
}

// Resolves the locale, finds the item's text in the overrides or the table, then returns it as
// text or as a number. Zero means failure, with the reason in the last error.
int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
    // A zero size is a query for the required length, and only then may the buffer be null.
    if (cchData < 0 || (cchData > 0 && !lpLCData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    LCID id = Locale;
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (id == LOCALE_USER_DEFAULT || id == LOCALE_NEUTRAL) {
            id = Id().userLocale;
        } else if (id == LOCALE_SYSTEM_DEFAULT) {
            id = Id().systemLocale;
        } else if (id == LOCALE_INVARIANT) {
            // The invariant locale is answered from the US English row.
            id = 0x0409;
        }
    }
    // Drops the sort order after symbolic ids are resolved, so 0x00010407 finds the German row
    // 0x0407.
    id = LANGIDFROMLCID(id);
    // The flags would prevent a match in the override map and in Item(). LCType itself stays
    // intact because the number flag is tested further down.
    LCTYPE type = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    const auto* data = vast::platform::FindLocale(id);
    // This comes before the override lookup, so an override can change an item of a known locale
    // but cannot introduce a new locale.
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string text;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto& ov = Id().overrides;
        auto it = ov.find({id, type});
        if (it != ov.end()) {
            if (it->second.fail) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            text = it->second.value;
            found = true;
        }
    }
    if (!found) {
        std::u16string scratch;
        const char16_t* t = vast::platform::Item(*data, type, scratch);
        if (!t) {
            SetLastError(ERROR_INVALID_FLAGS);
            return 0;
        }
        // Copies the text while scratch is still alive, as t may point into it.
        text = t;
    }
    if (LCType & LOCALE_RETURN_NUMBER) {
        // The number as a DWORD in two characters; only for numeric items.
        DWORD v = 0;
        // Language ids are stored as hex text: "0409" must become 0x0409, which is 1033, not 409.
        // Other items are decimal, so "1252" builds up as 1, 12, 125, 1252.
        bool hex = type == LOCALE_ILANGUAGE || type == LOCALE_IDEFAULTLANGUAGE;
        for (char16_t c : text) {
            int d = vast::platform::HexDigit(c);
            // The base limit also rejects the letters a to f in decimal items; text such as
            // "M/d/yyyy" fails here instead of giving a partial number.
            if (d < 0 || unsigned(d) >= (hex ? 16u : 10u)) {
                SetLastError(ERROR_INVALID_FLAGS);
                return 0;
            }
            v = v * (hex ? 16 : 10) + unsigned(d);
        }
        if (cchData == 0) {
            // Sizes are in WCHARs, and a 4-byte DWORD fills two of them.
            return 2;
        }
        if (cchData < 2) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // A byte copy is used because a WCHAR buffer need not be aligned for a DWORD.
        std::memcpy(lpLCData, &v, sizeof v);
        return 2;
    }
    // Here the returned length includes the terminator, unlike in the directory functions: "1252"
    // gives 5.
    int need = int(text.size() + 1);
    if (cchData == 0) {
        return need;
    }
    if (cchData < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), lpLCData);
    lpLCData[text.size()] = 0;
    return need;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    std::u16string d;
    {
        std::lock_guard<std::mutex> g(g_lock);
        d = Id().systemDir;
    }
    return vast::platform::PutPath(d, lpBuffer, uSize);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) {
    return vast::platform::PutPath(vast::platform::WindowsDirectory(), lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    std::u16string d;
    {
        std::lock_guard<std::mutex> g(g_lock);
        d = Id().systemDir;
    }
    // Converting first makes PutPath check and report the size in bytes of ANSI text.
    return vast::platform::PutPath(vast::platform::WideToMultiByte(CP_ACP, d), lpBuffer, uSize);
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
    return vast::platform::PutPath(
        vast::platform::WideToMultiByte(CP_ACP, vast::platform::WindowsDirectory()), lpBuffer,
        uSize);
}

// Computes number * numerator / denominator, rounded to nearest with halves away from zero. The
// value -1 signals failure but can also be a genuine result, as for -1 * 1 / 1.
int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator) {
    if (nDenominator == 0) {
        return -1;
    }
    // The product needs 64 bits: 100000 * 100000 is 10000000000, beyond an int, though a later
    // division may bring it back into range.
    const int64_t product = int64_t(nNumber) * nNumerator;
    // Widening before negation matters for INT32_MIN, whose positive counterpart does not fit in
    // 32 bits. The sign moves to n, leaving d positive for the rounding.
    const int64_t d = nDenominator < 0 ? -int64_t(nDenominator) : nDenominator;
    const int64_t n = nDenominator < 0 ? -product : product;
    // Adding half the divisor rounds, and negative values are rounded by magnitude because integer
    // division truncates toward zero. With d = 2, n = 5 gives (5 + 1) / 2 = 3 and n = -5 gives -3.
    const int64_t q = n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
    if (q > INT32_MAX || q < INT32_MIN) {
        return -1;
    }
    return int(q);
}
