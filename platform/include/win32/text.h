// Texts: code pages, string helpers and the printf-style formatters.
//
// Code pages. The process ANSI code page is 1252 unless a test switches it
// (vast/platform_testing_services.h); the OEM code page follows it (437 with
// 1252, 932 with 932, 850 with the other Western pages). Conversions use a
// table of each code page built once from the host's iconv, with Windows'
// own mappings where they differ: in 1252 the five undefined bytes 0x81,
// 0x8D, 0x8F, 0x90 and 0x9D stand for U+0081..U+009D; in 932 the single bytes
// 0x80, 0xA0 and 0xFD..0xFF stand for U+0080 and U+F8F0..U+F8F3. Supported:
// 874, 932, 936, 949, 1250..1258, 437, 850, CP_UTF8 (65001).
// MultiByteToWideChar turns a byte sequence that the code page does not
// define into its default Unicode character (U+30FB in 932, '?' in the other
// double-byte pages, U+FFFD in UTF-8) unless MB_ERR_INVALID_CHARS asks for
// failure (ERROR_NO_UNICODE_TRANSLATION). WideCharToMultiByte writes the
// default character (lpDefaultChar or the code page's '?') for a character
// the code page lacks and reports it through lpUsedDefaultChar; it makes no
// best-fit substitutions.
//
// Formatting. wsprintfW/A, _snwprintf, _snprintf and their va_list forms share
// one formatter: conversions d i u x X o c C s S p (and e f g E G in the
// _sn* forms), flags - + space # 0, width and precision (also '*'), size
// prefixes h l ll I I32 I64 z. In the W functions %s and %c take wide
// arguments and %S and %C narrow ones; in the A functions the reverse; %hs,
// %hc take narrow and %ls, %lc, %ws wide ones in both. %n is not supported
// (its argument is skipped and nothing is written). wsprintf writes at most
// 1024 characters with the terminator.
#pragma once

#include <cstdarg>

#include "win32/base.h"
#include "win32/error.h"

#ifndef WINAPIV
#define WINAPIV
#endif

#define CP_ACP               0u
#define CP_OEMCP             1u
#define CP_MACCP             2u
#define CP_THREAD_ACP        3u
#define CP_SYMBOL            42u
#define CP_UTF7              65000u
#define CP_UTF8              65001u

#define MB_PRECOMPOSED       0x00000001u
#define MB_COMPOSITE         0x00000002u
#define MB_USEGLYPHCHARS     0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_DISCARDNS         0x00000010u
#define WC_SEPCHARS          0x00000020u
#define WC_DEFAULTCHAR       0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_COMPOSITECHECK    0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

#define MAX_LEADBYTES        12
#define MAX_DEFAULTCHAR      2

#ifndef ERROR_NO_UNICODE_TRANSLATION
#define ERROR_NO_UNICODE_TRANSLATION 1113L
#endif

typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;
static_assert(sizeof(CPINFO) == 20);

typedef struct _cpinfoexW {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
    WCHAR UnicodeDefaultChar;
    UINT CodePage;
    WCHAR CodePageName[MAX_PATH];
} CPINFOEXW, *LPCPINFOEXW;
static_assert(sizeof(CPINFOEXW) == 544);

// cbMultiByte / cchWideChar -1: the input is zero-terminated and the
// terminator is converted too. With an output size of 0 the result is the
// size needed; with too small an output the result is 0 and
// ERROR_INSUFFICIENT_BUFFER.
VAST_EXPORT int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                           int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
VAST_EXPORT int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                           int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                           LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
VAST_EXPORT BOOL WINAPI IsDBCSLeadByte(BYTE TestChar);
VAST_EXPORT BOOL WINAPI IsDBCSLeadByteEx(UINT CodePage, BYTE TestChar);
VAST_EXPORT BOOL WINAPI GetCPInfo(UINT CodePage, LPCPINFO lpCPInfo);
VAST_EXPORT BOOL WINAPI GetCPInfoExW(UINT CodePage, DWORD dwFlags, LPCPINFOEXW lpCPInfoEx);
VAST_EXPORT BOOL WINAPI IsValidCodePage(UINT CodePage);
VAST_EXPORT UINT WINAPI GetACP(void);
VAST_EXPORT UINT WINAPI GetOEMCP(void);

// String helpers. A null string counts as empty. lstrcmp orders as a word
// sort does for letters (case-insensitive first, then lower case before upper
// case); lstrcmpi compares the upper-cased code units. Both return -1, 0 or 1.
VAST_EXPORT int WINAPI lstrlenW(LPCWSTR lpString);
VAST_EXPORT int WINAPI lstrlenA(LPCSTR lpString);
VAST_EXPORT LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
VAST_EXPORT LPSTR WINAPI lstrcpyA(LPSTR lpString1, LPCSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates (nothing is
// written for iMaxLength <= 0).
VAST_EXPORT LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
VAST_EXPORT LPSTR WINAPI lstrcpynA(LPSTR lpString1, LPCSTR lpString2, int iMaxLength);
VAST_EXPORT LPWSTR WINAPI lstrcatW(LPWSTR lpString1, LPCWSTR lpString2);
VAST_EXPORT LPSTR WINAPI lstrcatA(LPSTR lpString1, LPCSTR lpString2);
VAST_EXPORT int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
VAST_EXPORT int WINAPI lstrcmpA(LPCSTR lpString1, LPCSTR lpString2);
VAST_EXPORT int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);
VAST_EXPORT int WINAPI lstrcmpiA(LPCSTR lpString1, LPCSTR lpString2);

// Case mapping in place; a "pointer" whose upper 48 bits are zero is a single
// character, mapped and returned the same way.
VAST_EXPORT LPWSTR WINAPI CharUpperW(LPWSTR lpsz);
VAST_EXPORT LPWSTR WINAPI CharLowerW(LPWSTR lpsz);
VAST_EXPORT DWORD WINAPI CharUpperBuffW(LPWSTR lpsz, DWORD cchLength);
VAST_EXPORT DWORD WINAPI CharLowerBuffW(LPWSTR lpsz, DWORD cchLength);

// Formatting (see above). wsprintf returns the characters written without the
// terminator. _snwprintf/_snprintf write at most `count` characters: the
// length when it is below count (terminated), count when it equals it (not
// terminated), -1 when the text is longer (not terminated).
VAST_EXPORT int WINAPIV wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);
VAST_EXPORT int WINAPI wvsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, va_list arglist);
VAST_EXPORT int WINAPIV wsprintfA(LPSTR lpOut, LPCSTR lpFmt, ...);
VAST_EXPORT int WINAPI wvsprintfA(LPSTR lpOut, LPCSTR lpFmt, va_list arglist);
VAST_EXPORT int __cdecl _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
VAST_EXPORT int __cdecl _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format,
                                    va_list argptr);
VAST_EXPORT int __cdecl _snprintf(char* buffer, size_t count, const char* format, ...);
VAST_EXPORT int __cdecl _vsnprintf(char* buffer, size_t count, const char* format, va_list argptr);
