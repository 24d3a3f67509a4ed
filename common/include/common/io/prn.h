// Printer and driver information, the driver's directory and the spooler's
// forms (sizes converted to 0.1 mm). Buffers handed out come from the global
// heap; the caller frees them with GlobalFree.
#pragma once

#include "win32.h"

// Results of the form functions.
#define PRN_FORM_OK         1
#define PRN_FORM_NOT_FOUND  2
#define PRN_FORM_SPOOLER    3
#define PRN_FORM_BAD_ARG    10

#define PRN_FORM_NAME_CHARS 32

// A form with its name held inside the record (pName points at name).
typedef struct _PRNFORMCOPY {
    FORM_INFO_1W info;
    WCHAR name[PRN_FORM_NAME_CHARS];
} PRNFORMCOPY, *PPRNFORMCOPY;

// A form's size and imageable area in 0.1 mm.
typedef struct _PRNFORMSIZE {
    WORD width;
    WORD height;
    WORD left;
    WORD top;
    WORD right;
    WORD bottom;
} PRNFORMSIZE, *PPRNFORMSIZE;
static_assert(sizeof(PRNFORMSIZE) == 12);

// Thousandths of a millimetre to tenths, rounded: (value + 50) / 100,
// clamped to 0..65535.
WORD prn_ToTenthMm(LONG thousandths);

// A new PRINTER_INFO / DRIVER_INFO buffer of that level, or null.
void* prn_GetPrinterInfo(HANDLE printer, DWORD level);
void* prn_GetDriverInfo(HANDLE printer, DWORD level);
// A new string: the directory of the driver file, up to and including the
// last separator ('\\' or '/') before the first ".DLL"; null when either is
// missing.
LPWSTR prn_GetDriverDirectory(HANDLE printer);

int prn_EnumForms(HANDLE printer, FORM_INFO_1W** forms, DWORD* size, DWORD* count);
int prn_GetFormByName(HANDLE printer, LPCWSTR name, FORM_INFO_1W** form);
// Form n (1-based); PRN_FORM_NOT_FOUND when n exceeds the count.
int prn_GetFormByIndex(HANDLE printer, DWORD n, PRNFORMCOPY* copy);
int prn_CopyFormName(HANDLE printer, DWORD n, LPWSTR* name);
LPWSTR prn_GetFormName(HANDLE printer, DWORD n);
BOOL prn_IsBuiltinForm(HANDLE printer, DWORD n);
// The 1-based index of the first form of that name (case-sensitive) when it
// is built in; 0 when it is a user form or no form has the name.
DWORD prn_FindBuiltinForm(HANDLE printer, LPCWSTR name);
// By name when one is given, else by index n (0 is a bad argument).
int prn_GetFormSize(HANDLE printer, LPCWSTR name, DWORD n, PRNFORMSIZE* sizes);
