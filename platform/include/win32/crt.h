// The run-time library's unbuffered file functions and the floating-point
// control word.
//
// _open and _wopen take Windows paths (mapped like CreateFileW's) and hand
// out host file descriptors. Text mode (_O_TEXT, or neither _O_TEXT nor
// _O_BINARY) translates as Windows does: "\n" is written as "\r\n", "\r\n"
// reads as "\n" and Ctrl-Z (0x1A) ends the data on reading. Errors set errno
// (ENOENT, EEXIST, EACCES, EMFILE, EINVAL, ENOSPC, ...) and answer -1.
#pragma once

#include "win32/base.h"

#define _O_RDONLY      0x0000
#define _O_WRONLY      0x0001
#define _O_RDWR        0x0002
#define _O_APPEND      0x0008
#define _O_RANDOM      0x0010
#define _O_SEQUENTIAL  0x0020
#define _O_TEMPORARY   0x0040
#define _O_NOINHERIT   0x0080
#define _O_CREAT       0x0100
#define _O_TRUNC       0x0200
#define _O_EXCL        0x0400
#define _O_SHORT_LIVED 0x1000
#define _O_TEXT        0x4000
#define _O_BINARY      0x8000
#define _S_IREAD       0x0100
#define _S_IWRITE      0x0080

VAST_EXPORT int __cdecl _open(const char* filename, int oflag, ...);
VAST_EXPORT int __cdecl _wopen(const WCHAR* filename, int oflag, ...);
VAST_EXPORT int __cdecl _read(int fd, void* buffer, unsigned int count);
VAST_EXPORT int __cdecl _write(int fd, const void* buffer, unsigned int count);
// Offsets are 32-bit as on Windows; a position beyond 2 GiB fails (EINVAL).
VAST_EXPORT LONG __cdecl _lseek(int fd, LONG offset, int origin);
VAST_EXPORT LONGLONG __cdecl _lseeki64(int fd, LONGLONG offset, int origin);
VAST_EXPORT LONG __cdecl _filelength(int fd);
VAST_EXPORT int __cdecl _close(int fd);

// The x87 control word in the run-time library's abstract bit layout.
#define _MCW_EM        0x0008001Fu
#define _EM_INEXACT    0x00000001u
#define _EM_UNDERFLOW  0x00000002u
#define _EM_OVERFLOW   0x00000004u
#define _EM_ZERODIVIDE 0x00000008u
#define _EM_INVALID    0x00000010u
#define _EM_DENORMAL   0x00080000u
#define _MCW_RC        0x00000300u
#define _RC_NEAR       0x00000000u
#define _RC_DOWN       0x00000100u
#define _RC_UP         0x00000200u
#define _RC_CHOP       0x00000300u
#define _MCW_PC        0x00030000u
#define _PC_64         0x00000000u
#define _PC_53         0x00010000u
#define _PC_24         0x00020000u
#define _MCW_IC        0x00040000u
#define _IC_AFFINE     0x00040000u
#define _IC_PROJECTIVE 0x00000000u
#define _CW_DEFAULT                                                                                \
    (_RC_NEAR | _PC_53 | _EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW | _EM_UNDERFLOW |             \
     _EM_INEXACT | _EM_DENORMAL)

// Sets the bits of `mask` to those of `newValue` in the x87 unit's control
// word (fnstcw/fldcw) and answers the whole control word afterwards, in the
// abstract layout above; a mask of 0 only reads it. The SSE unit (MXCSR),
// which float and double arithmetic use here, is left alone.
VAST_EXPORT unsigned int __cdecl _controlfp(unsigned int newValue, unsigned int mask);
VAST_EXPORT unsigned int __cdecl _control87(unsigned int newValue, unsigned int mask);
