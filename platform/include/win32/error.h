// The thread's last-error value and the error codes the driver names.
#pragma once

#include "win32/base.h"

// Win32 codes are small non-negative numbers, with 0 for no error under two names, while the
// HRESULT values further down carry failure in the sign bit. The two kinds need different tests: a
// Win32 code is compared with 0 or a named code, an HRESULT goes through SUCCEEDED or FAILED.
#define ERROR_SUCCESS                 0L
#define NO_ERROR                      0L
#define ERROR_INVALID_FUNCTION        1L
#define ERROR_FILE_NOT_FOUND          2L
#define ERROR_PATH_NOT_FOUND          3L
#define ERROR_TOO_MANY_OPEN_FILES     4L
#define ERROR_ACCESS_DENIED           5L
#define ERROR_INVALID_HANDLE          6L
#define ERROR_NOT_ENOUGH_MEMORY       8L
#define ERROR_BAD_FORMAT              11L
#define ERROR_INVALID_DATA            13L
#define ERROR_OUTOFMEMORY             14L
#define ERROR_NO_MORE_FILES           18L
#define ERROR_WRITE_FAULT             29L
#define ERROR_READ_FAULT              30L
#define ERROR_GEN_FAILURE             31L
#define ERROR_SHARING_VIOLATION       32L
#define ERROR_HANDLE_EOF              38L
#define ERROR_HANDLE_DISK_FULL        39L
#define ERROR_NOT_SUPPORTED           50L
// CREATE_NEW and CopyFileW report an existing target with this code; MoveFileW and
// CreateDirectoryW use ERROR_ALREADY_EXISTS.
#define ERROR_FILE_EXISTS             80L
#define ERROR_INVALID_PARAMETER       87L
#define ERROR_DISK_FULL               112L
#define ERROR_BAD_DRIVER_LEVEL        119L
#define ERROR_CALL_NOT_IMPLEMENTED    120L
#define ERROR_INSUFFICIENT_BUFFER     122L
#define ERROR_INVALID_NAME            123L
#define ERROR_MOD_NOT_FOUND           126L
#define ERROR_PROC_NOT_FOUND          127L
#define ERROR_BAD_PATHNAME            161L
// Not always a failure: CreateFileW also leaves it after a successful CREATE_ALWAYS or OPEN_ALWAYS
// on an existing file, so check the handle first.
#define ERROR_ALREADY_EXISTS          183L
#define ERROR_ENVVAR_NOT_FOUND        203L
#define ERROR_MORE_DATA               234L
#define ERROR_NO_MORE_ITEMS           259L
#define ERROR_CAN_NOT_COMPLETE        1003L
#define ERROR_INVALID_FLAGS           1004L
#define ERROR_BADDB                   1009L
#define ERROR_BADKEY                  1010L
#define ERROR_CANTOPEN                1011L
#define ERROR_CANTREAD                1012L
#define ERROR_CANTWRITE               1013L
#define ERROR_KEY_DELETED             1018L
#define ERROR_INVALID_WINDOW_HANDLE   1400L
#define ERROR_TLW_WITH_WSCHILD        1406L
#define ERROR_CANNOT_FIND_WND_CLASS   1407L
// From here on the codes are not in numeric order, so search the whole list before adding one.
#define ERROR_INVALID_INDEX           1413L
#define ERROR_CLASS_ALREADY_EXISTS    1410L
#define ERROR_CLASS_DOES_NOT_EXIST    1411L
#define ERROR_CONTROL_ID_NOT_FOUND    1421L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L
#define ERROR_CANCELLED               1223L
#define ERROR_DEVICE_NOT_CONNECTED    1167L
#define ERROR_INVALID_PRINTER_NAME    1801L
#define ERROR_INVALID_DATATYPE        1804L
#define ERROR_UNKNOWN_PRINTER_DRIVER  1797L
#define ERROR_INVALID_FORM_NAME       1902L
#define ERROR_INVALID_FORM_SIZE       1903L
#define ERROR_PRINTER_DELETED         1905L
#define ERROR_INVALID_PRINTER_STATE   1906L
#define ERROR_INVALID_PRINTER_COMMAND 1803L
#define ERROR_SPOOL_FILE_NOT_FOUND    3002L
#define ERROR_FILE_INVALID            1006L
#define ERROR_TIMEOUT                 1460L

#define S_OK                          ((HRESULT)0L)
// A success that is not zero, so testing an HRESULT for truth or against S_OK alone misreads it.
#define S_FALSE                       ((HRESULT)1L)
#define E_FAIL                        ((HRESULT)0x80004005L)
// The low 16 bits hold a Win32 code: 0x57 is 87, ERROR_INVALID_PARAMETER.
#define E_INVALIDARG                  ((HRESULT)0x80070057L)
// Here the low bits are 0x0E, 14, which is ERROR_OUTOFMEMORY and not ERROR_NOT_ENOUGH_MEMORY (8).
#define E_OUTOFMEMORY                 ((HRESULT)0x8007000EL)
#define E_NOTIMPL                     ((HRESULT)0x80004001L)
#define E_NOINTERFACE                 ((HRESULT)0x80004002L)
#define E_POINTER                     ((HRESULT)0x80004003L)
#define SUCCEEDED(hr)                 (((HRESULT)(hr)) >= 0)
// The cast to a signed 32-bit type makes 0x80004005 negative. A bare Win32 code such as 5 stays
// positive and counts as success.
#define FAILED(hr)                    (((HRESULT)(hr)) < 0)

// The last-error value is per thread, as on Windows.
VAST_EXPORT void WINAPI SetLastError(DWORD dwErrCode);
// Read it straight after the failing call, before another call can replace the value.
VAST_EXPORT DWORD WINAPI GetLastError(void);
