// Operating-system version classes.
#pragma once

#include "win32.h"

#define OS_CLASS_OTHER  0
#define OS_CLASS_95_OLD 256 // 95 family below version 4
#define OS_CLASS_95     257 // 95 family 4.0
#define OS_CLASS_98     258 // 95 family above 4.0
#define OS_CLASS_NT_OLD 512 // NT below 4
#define OS_CLASS_NT4    513
#define OS_CLASS_NT5    514 // NT 5 or later

// 1 and the class; -1 for a null out-pointer or a failed version query.
int os_GetVersion(WORD* osClass);
// -1 on failure; 0 for the classes 256, 257, 512 and 513 (out untouched);
// 1 and the class 512 for every other class.
int os_IsNt5(WORD* osClass);
// The system is at least major.minor.
BOOL os_IsAtLeast(DWORD major, DWORD minor);
// os_IsAtLeast(5, 1), once per process.
BOOL os_IsXpOrLater(void);
