// Internals shared by the registry, spooler, profile, text and system parts of
// the platform stand-in (not part of its interface).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "win32/base.h"

namespace vast::platform {

// --- Case --------------------------------------------------------------------
// Simple (one code unit to one code unit) Unicode case mapping of the BMP.
char16_t UpperChar(char16_t c);
char16_t LowerChar(char16_t c);
std::u16string UpperString(std::u16string_view s);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);
// <0, 0, >0 comparing the upper-cased code units.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// --- Code pages --------------------------------------------------------------
// The code page that CP_ACP, CP_OEMCP and CP_THREAD_ACP stand for now; other
// values come back unchanged.
UINT ResolveCodePage(UINT codePage);
// Whole-text conversions through a code page (undefined characters become the
// code page's default character); for the stand-in's own use.
std::u16string MultiByteToWide(UINT codePage, std::string_view s);
std::string WideToMultiByte(UINT codePage, std::u16string_view s);
// Resets the process code pages to their defaults.
void ResetCodePages();

// --- System ------------------------------------------------------------------
// The Windows folder as GetWindowsDirectoryW answers it (no trailing '\').
std::u16string WindowsDirectory();
// The system folder (GetSystemDirectoryW), the user's name as set (also
// while GetUserNameW is made to fail) and the major Windows version.
std::u16string SystemDirectory();
std::u16string CurrentUserName();
DWORD WindowsMajorVersion();
// The Windows path of a special folder (CSIDL_*, flags taken off), "" for
// one the stand-in does not know (services/shell.cpp).
std::u16string SpecialFolder(int csidl);

// --- Profile (INI) text ------------------------------------------------------
struct IniLine {
    std::u16string text; // the line with surrounding blanks removed
    bool hasEquals = false;
    std::u16string key;   // before the first '=', trimmed
    std::u16string value; // after it, trimmed
};
struct IniSection {
    std::u16string name;
    std::vector<IniLine> lines; // comment and blank lines left out
};
// Lines before the first section header are ignored; ';' starts a comment line.
std::vector<IniSection> ParseIni(std::u16string_view text);
// A value without one pair of matching quotes (" or ') around it.
std::u16string Unquote(std::u16string value);
// Decodes profile-file bytes: UTF-16LE or UTF-8 after their byte-order mark,
// otherwise the ANSI code page.
std::u16string DecodeProfileBytes(std::string_view bytes);
// A parsed profile file: its sections in file order, its distinct section
// names in order, and where the first section of each name is (looked up by
// the name's upper-cased code units).
struct ParsedProfile {
    std::vector<IniSection> sections;
    std::vector<std::u16string> names;
    std::unordered_map<std::u16string, size_t> first;
};
ParsedProfile ParseProfile(std::u16string_view text);
// The first section of that name (any case); null when there is none.
const IniSection* FindProfileSection(const ParsedProfile& file, std::u16string_view name);
// A profile file as the per-file cache holds it (profile_write.cpp), shared
// rather than copied: a reader asks many times of one large file. Empty
// when the file cannot be read. A name without a folder is in the Windows
// folder.
std::shared_ptr<const ParsedProfile> LoadProfile(LPCWSTR fileName);
// Forgets every cached profile file.
void DropProfileCache();
// Reads a whole host file; nullopt when it cannot be read.
std::optional<std::string> ReadHostFile(const std::string& hostPath);
// Writes a whole host file through a temporary file renamed over it.
bool WriteHostFileAtomic(const std::string& hostPath, std::string_view data);
// A host file's identity, size and modification time: a cached copy of the
// file counts while its stamp is unchanged. Writes go through a rename, so
// every write gives a new identity.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};
// The stamp of a regular file; `exists` is false for anything else.
FileStamp StampOf(const std::string& hostPath);

// --- Registry as the system ---------------------------------------------------
// Value access that ignores the read-only marks tests put on roots (the
// spooler keeps printer data in the registry on behalf of its callers).
// Paths are below the root, "\"-separated. Results are Win32 error codes.
LONG RegistrySetSystemValue(HKEY root, std::u16string_view keyPath, std::u16string_view name,
                            DWORD type, const BYTE* data, DWORD size);
// Answers with RegQueryValueExW's conventions.
LONG RegistryQuerySystemValue(HKEY root, std::u16string_view keyPath, std::u16string_view name,
                              DWORD* type, BYTE* data, DWORD* size);
bool RegistryKeyExists(HKEY root, std::u16string_view keyPath);
LONG RegistryDeleteSystemValue(HKEY root, std::u16string_view keyPath, std::u16string_view name);
struct RegistryValue {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};
// The values of a key in enumeration order (empty when the key is missing).
std::vector<RegistryValue> RegistrySystemValues(HKEY root, std::u16string_view keyPath);
LONG RegistryCreateSystemKey(HKEY root, std::u16string_view keyPath);

} // namespace vast::platform
