// The system's identity: user and computer names, Windows version, locales and
// the Windows folders. Tests set every answer (vast/platform_testing_services.h).
#pragma once

#include "win32/base.h"
#include "win32/error.h"

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111L
#endif

#define UNLEN                      256
#define MAX_COMPUTERNAME_LENGTH    15

#define VER_PLATFORM_WIN32s        0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT      2u
#define VER_NT_WORKSTATION         1u
#define VER_NT_DOMAIN_CONTROLLER   2u
#define VER_NT_SERVER              3u

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *POSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

static_assert(sizeof(OSVERSIONINFOW) == 276 && sizeof(OSVERSIONINFOEXW) == 284);
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);

// Language and locale ids.
#define MAKELANGID(p, s)      ((((WORD)(s)) << 10) | (WORD)(p))
#define PRIMARYLANGID(lgid)   ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid)       ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid)  ((WORD)(lcid))
#define SORTIDFROMLCID(lcid)  ((WORD)((((DWORD)(lcid)) >> 16) & 0xf))
#define SORT_DEFAULT          0x0
#define LANG_NEUTRAL          0x00
#define LANG_INVARIANT        0x7f
#define LANG_ARABIC           0x01
#define LANG_CHINESE          0x04
#define LANG_GERMAN           0x07
#define LANG_ENGLISH          0x09
#define LANG_FRENCH           0x0c
#define LANG_HEBREW           0x0d
#define LANG_JAPANESE         0x11
#define LANG_KOREAN           0x12
#define SUBLANG_NEUTRAL       0x00
#define SUBLANG_DEFAULT       0x01
#define SUBLANG_SYS_DEFAULT   0x02
#define SUBLANG_ENGLISH_US    0x01
#define SUBLANG_ENGLISH_UK    0x02
#define LOCALE_NEUTRAL        0x0000u
#define LOCALE_INVARIANT      0x007Fu
#define LOCALE_USER_DEFAULT   0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

// GetLocaleInfo items.
#define LOCALE_NOUSEROVERRIDE       0x80000000u
#define LOCALE_USE_CP_ACP           0x40000000u
#define LOCALE_RETURN_NUMBER        0x20000000u
#define LOCALE_ILANGUAGE            0x00000001u
#define LOCALE_SLANGUAGE            0x00000002u
#define LOCALE_SABBREVLANGNAME      0x00000003u
#define LOCALE_SNATIVELANGNAME      0x00000004u
#define LOCALE_ICOUNTRY             0x00000005u
#define LOCALE_SCOUNTRY             0x00000006u
#define LOCALE_SABBREVCTRYNAME      0x00000007u
#define LOCALE_SNATIVECTRYNAME      0x00000008u
#define LOCALE_IDEFAULTLANGUAGE     0x00000009u
#define LOCALE_IDEFAULTCOUNTRY      0x0000000Au
#define LOCALE_IDEFAULTCODEPAGE     0x0000000Bu
#define LOCALE_SLIST                0x0000000Cu
#define LOCALE_IMEASURE             0x0000000Du
#define LOCALE_SDECIMAL             0x0000000Eu
#define LOCALE_STHOUSAND            0x0000000Fu
#define LOCALE_SDATE                0x0000001Du
#define LOCALE_STIME                0x0000001Eu
#define LOCALE_SSHORTDATE           0x0000001Fu
#define LOCALE_SLONGDATE            0x00000020u
#define LOCALE_IDATE                0x00000021u
#define LOCALE_ILDATE               0x00000022u
#define LOCALE_ITIME                0x00000023u
#define LOCALE_S1159                0x00000028u
#define LOCALE_S2359                0x00000029u
#define LOCALE_SENGLANGUAGE         0x00001001u
#define LOCALE_SENGCOUNTRY          0x00001002u
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004u
#define LOCALE_SISO639LANGNAME      0x00000059u
#define LOCALE_SISO3166CTRYNAME     0x0000005Au
#define LOCALE_IPAPERSIZE           0x0000100Au

// *pcbBuffer: in, the room in characters with the terminator; out, the
// length with it. FALSE with
// ERROR_INSUFFICIENT_BUFFER and the room needed when it does not fit.
VAST_EXPORT BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer);
VAST_EXPORT BOOL WINAPI GetUserNameA(LPSTR lpBuffer, LPDWORD pcbBuffer);
// *nSize: in, room with the terminator; out, the length without it. FALSE
// with ERROR_BUFFER_OVERFLOW and the room needed when it does not fit.
VAST_EXPORT BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize);
VAST_EXPORT BOOL WINAPI GetComputerNameA(LPSTR lpBuffer, LPDWORD nSize);
// dwOSVersionInfoSize must be that of the plain or the extended structure
// (else ERROR_INSUFFICIENT_BUFFER).
VAST_EXPORT BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);
VAST_EXPORT BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
// Locales 0x0409 (en-US), 0x0809 (en-GB), 0x0407 (de-DE), 0x040C (fr-FR) and
// 0x0411 (ja-JP), plus the default and neutral ids. cchData 0: the room
// needed; the result counts the terminator. Unknown locale:
// ERROR_INVALID_PARAMETER; unknown item: ERROR_INVALID_FLAGS.
VAST_EXPORT int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData);
VAST_EXPORT LCID WINAPI GetUserDefaultLCID(void);
VAST_EXPORT LCID WINAPI GetSystemDefaultLCID(void);
VAST_EXPORT LCID WINAPI GetThreadLocale(void);
VAST_EXPORT LANGID WINAPI GetUserDefaultLangID(void);
VAST_EXPORT LANGID WINAPI GetSystemDefaultLangID(void);
VAST_EXPORT LANGID WINAPI GetUserDefaultUILanguage(void);
VAST_EXPORT LANGID WINAPI GetSystemDefaultUILanguage(void);
// The length without the terminator, or the room needed with it when uSize is
// too small.
VAST_EXPORT UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize);
VAST_EXPORT UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize);
VAST_EXPORT UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);
VAST_EXPORT UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize);

// nNumber * nNumerator / nDenominator in 64 bits, rounded half away from
// zero; -1 when the denominator is 0 or the result leaves 32 bits.
VAST_EXPORT int WINAPI MulDiv(int nNumber, int nNumerator, int nDenominator);
