// The spooler client: printers, their drivers and data, forms, and spool jobs.
//
// Printers are described by a fixture (vast/platform_testing_services.h).
// Printer handles are small integer ids from the handle table. Printer data
// lives in the registry below the printer's key
//   HKLM\SYSTEM\CurrentControlSet\Control\Print\Printers\<name> (key)
// (each '\' of the printer name turned into ','), plain printer data under
// its subkey "PrinterDriverData", the default devmode in its value
// "Default DevMode". User forms live in
//   HKLM\SYSTEM\CurrentControlSet\Control\Print\Forms (key)
// one REG_BINARY value per form, in the order they were added.
//
// Forms: the built-in forms come first, in the order of their paper codes
// (DMPAPER_*), so that built-in form n (1-based) is paper code n; codes 48
// and 49 are reserved and their forms ("Reserved48", "Reserved49") have size
// 0 x 0. User forms follow in the order they were added.
//
// Jobs: StartDocPrinterW starts a job on the handle; its data go to
// C:\WINDOWS\system32\spool\PRINTERS\<5-digit job id>.SPL, or to the output
// file DOC_INFO_1 names. EndDocPrinterW completes the job and leaves it
// queued (as the spooler does until the port has printed it); AbortPrinter
// and closing the handle with the document still open delete it. Access:
// SetPrinterData*, AddForm/SetForm/DeleteForm need PRINTER_ACCESS_ADMINISTER
// on the handle; the document calls need PRINTER_ACCESS_USE.
#pragma once

#include "win32/base.h"
#include "win32/devmode.h"
#include "win32/error.h"

#ifndef ERROR_INVALID_LEVEL
#define ERROR_INVALID_LEVEL 124L
#endif
#ifndef ERROR_PRINT_CANCELLED
#define ERROR_PRINT_CANCELLED 63L
#endif
#ifndef ERROR_SPL_NO_STARTDOC
#define ERROR_SPL_NO_STARTDOC 3004L
#endif
#ifndef ERROR_INVALID_ENVIRONMENT
#define ERROR_INVALID_ENVIRONMENT 1805L
#endif

#define PRINTER_ACCESS_ADMINISTER           0x00000004u
#define PRINTER_ACCESS_USE                  0x00000008u
#define PRINTER_ACCESS_MANAGE_LIMITED       0x00000040u
#define PRINTER_ALL_ACCESS                  0x000F000Cu
#define PRINTER_READ                        0x00020008u
#define PRINTER_WRITE                       0x00020008u
#define PRINTER_EXECUTE                     0x00020008u
#define SERVER_ACCESS_ADMINISTER            0x00000001u
#define SERVER_ACCESS_ENUMERATE             0x00000002u
#define SERVER_ALL_ACCESS                   0x000F0003u
#define JOB_ACCESS_ADMINISTER               0x00000010u
#define JOB_ACCESS_READ                     0x00000020u

#define PRINTER_ENUM_DEFAULT                0x00000001u
#define PRINTER_ENUM_LOCAL                  0x00000002u
#define PRINTER_ENUM_CONNECTIONS            0x00000004u
#define PRINTER_ENUM_FAVORITE               0x00000004u
#define PRINTER_ENUM_NAME                   0x00000008u
#define PRINTER_ENUM_REMOTE                 0x00000010u
#define PRINTER_ENUM_SHARED                 0x00000020u
#define PRINTER_ENUM_NETWORK                0x00000040u
#define PRINTER_ENUM_ICON8                  0x00800000u

#define PRINTER_ATTRIBUTE_QUEUED            0x00000001u
#define PRINTER_ATTRIBUTE_DIRECT            0x00000002u
#define PRINTER_ATTRIBUTE_DEFAULT           0x00000004u
#define PRINTER_ATTRIBUTE_SHARED            0x00000008u
#define PRINTER_ATTRIBUTE_NETWORK           0x00000010u
#define PRINTER_ATTRIBUTE_HIDDEN            0x00000020u
#define PRINTER_ATTRIBUTE_LOCAL             0x00000040u
#define PRINTER_ATTRIBUTE_ENABLE_DEVQ       0x00000080u
#define PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS   0x00000100u
#define PRINTER_ATTRIBUTE_DO_COMPLETE_FIRST 0x00000200u
#define PRINTER_ATTRIBUTE_WORK_OFFLINE      0x00000400u
#define PRINTER_ATTRIBUTE_ENABLE_BIDI       0x00000800u
#define PRINTER_ATTRIBUTE_RAW_ONLY          0x00001000u
#define PRINTER_ATTRIBUTE_PUBLISHED         0x00002000u

#define FORM_USER                           0x00000000u
#define FORM_BUILTIN                        0x00000001u
#define FORM_PRINTER                        0x00000002u

#define JOB_CONTROL_PAUSE                   1u
#define JOB_CONTROL_RESUME                  2u
#define JOB_CONTROL_CANCEL                  3u
#define JOB_CONTROL_RESTART                 4u
#define JOB_CONTROL_DELETE                  5u
#define JOB_CONTROL_SENT_TO_PRINTER         6u
#define JOB_CONTROL_LAST_PAGE_EJECTED       7u

#define JOB_STATUS_PAUSED                   0x00000001u
#define JOB_STATUS_ERROR                    0x00000002u
#define JOB_STATUS_DELETING                 0x00000004u
#define JOB_STATUS_SPOOLING                 0x00000008u
#define JOB_STATUS_PRINTING                 0x00000010u
#define JOB_STATUS_OFFLINE                  0x00000020u
#define JOB_STATUS_PAPEROUT                 0x00000040u
#define JOB_STATUS_PRINTED                  0x00000080u
#define JOB_STATUS_DELETED                  0x00000100u
#define JOB_STATUS_BLOCKED_DEVQ             0x00000200u
#define JOB_STATUS_USER_INTERVENTION        0x00000400u
#define JOB_STATUS_RESTART                  0x00000800u
#define JOB_STATUS_COMPLETE                 0x00001000u

typedef struct _PRINTER_DEFAULTSW {
    LPWSTR pDatatype;
    struct _devicemodeW* pDevMode;
    DWORD DesiredAccess;
} PRINTER_DEFAULTSW, *PPRINTER_DEFAULTSW, *LPPRINTER_DEFAULTSW;

typedef struct _PRINTER_INFO_1W {
    DWORD Flags;
    LPWSTR pDescription;
    LPWSTR pName;
    LPWSTR pComment;
} PRINTER_INFO_1W, *PPRINTER_INFO_1W, *LPPRINTER_INFO_1W;

typedef struct _PRINTER_INFO_2W {
    LPWSTR pServerName;
    LPWSTR pPrinterName;
    LPWSTR pShareName;
    LPWSTR pPortName;
    LPWSTR pDriverName;
    LPWSTR pComment;
    LPWSTR pLocation;
    struct _devicemodeW* pDevMode;
    LPWSTR pSepFile;
    LPWSTR pPrintProcessor;
    LPWSTR pDatatype;
    LPWSTR pParameters;
    PVOID pSecurityDescriptor;
    DWORD Attributes;
    DWORD Priority;
    DWORD DefaultPriority;
    DWORD StartTime;
    DWORD UntilTime;
    DWORD Status;
    DWORD cJobs;
    DWORD AveragePPM;
} PRINTER_INFO_2W, *PPRINTER_INFO_2W, *LPPRINTER_INFO_2W;

typedef struct _PRINTER_INFO_9W {
    struct _devicemodeW* pDevMode;
} PRINTER_INFO_9W, *PPRINTER_INFO_9W, *LPPRINTER_INFO_9W;

typedef struct _PRINTER_INFO_4W {
    LPWSTR pPrinterName;
    LPWSTR pServerName;
    DWORD Attributes;
} PRINTER_INFO_4W, *PPRINTER_INFO_4W, *LPPRINTER_INFO_4W;

typedef struct _PRINTER_INFO_5W {
    LPWSTR pPrinterName;
    LPWSTR pPortName;
    DWORD Attributes;
    DWORD DeviceNotSelectedTimeout;
    DWORD TransmissionRetryTimeout;
} PRINTER_INFO_5W, *PPRINTER_INFO_5W, *LPPRINTER_INFO_5W;

typedef struct _DRIVER_INFO_1W {
    LPWSTR pName;
} DRIVER_INFO_1W, *PDRIVER_INFO_1W, *LPDRIVER_INFO_1W;

typedef struct _DRIVER_INFO_2W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
} DRIVER_INFO_2W, *PDRIVER_INFO_2W, *LPDRIVER_INFO_2W;

typedef struct _DRIVER_INFO_3W {
    DWORD cVersion;
    LPWSTR pName;
    LPWSTR pEnvironment;
    LPWSTR pDriverPath;
    LPWSTR pDataFile;
    LPWSTR pConfigFile;
    LPWSTR pHelpFile;
    LPWSTR pDependentFiles;
    LPWSTR pMonitorName;
    LPWSTR pDefaultDataType;
} DRIVER_INFO_3W, *PDRIVER_INFO_3W, *LPDRIVER_INFO_3W;

typedef struct _FORM_INFO_1W {
    DWORD Flags;
    LPWSTR pName;
    SIZEL Size;
    RECTL ImageableArea;
} FORM_INFO_1W, *PFORM_INFO_1W, *LPFORM_INFO_1W;

typedef struct _DOC_INFO_1W {
    LPWSTR pDocName;
    LPWSTR pOutputFile;
    LPWSTR pDatatype;
} DOC_INFO_1W, *PDOC_INFO_1W, *LPDOC_INFO_1W;

typedef struct _JOB_INFO_1W {
    DWORD JobId;
    LPWSTR pPrinterName;
    LPWSTR pMachineName;
    LPWSTR pUserName;
    LPWSTR pDocument;
    LPWSTR pDatatype;
    LPWSTR pStatus;
    DWORD Status;
    DWORD Priority;
    DWORD Position;
    DWORD TotalPages;
    DWORD PagesPrinted;
    SYSTEMTIME Submitted;
} JOB_INFO_1W, *PJOB_INFO_1W, *LPJOB_INFO_1W;

// A null name opens the local print server (forms only). Without defaults or
// with DesiredAccess 0 the handle gets PRINTER_ACCESS_USE. Unknown printer:
// ERROR_INVALID_PRINTER_NAME; rights beyond those granted: ERROR_ACCESS_DENIED.
VAST_EXPORT BOOL WINAPI OpenPrinterW(LPWSTR pPrinterName, LPHANDLE phPrinter,
                                     LPPRINTER_DEFAULTSW pDefault);
VAST_EXPORT BOOL WINAPI ClosePrinter(HANDLE hPrinter);
// Levels 1, 2, 4, 5 and 9. Too small a buffer: ERROR_INSUFFICIENT_BUFFER and
// the size in *pcbNeeded. The strings follow the structure in the buffer.
// Level 9 is the user's own default devmode (null when none is kept); level
// 2's pDevMode is that devmode when one is kept, else the printer's.
VAST_EXPORT BOOL WINAPI GetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf,
                                    LPDWORD pcbNeeded);
// Level 9 only (other levels: ERROR_INVALID_LEVEL; a Command other than 0:
// ERROR_INVALID_PARAMETER): keeps the devmode as the user's own default of
// the printer, as the shell's Printing Preferences do, in the user's
// registry (HKEY_CURRENT_USER\Printers\DevModePerUser, a value named by
// the printer); a null pDevMode forgets it.
VAST_EXPORT BOOL WINAPI SetPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command);
// Local printers (PRINTER_ENUM_LOCAL / PRINTER_ENUM_CONNECTIONS; Name null),
// levels 1, 2, 4 and 5.
VAST_EXPORT BOOL WINAPI EnumPrintersW(DWORD Flags, LPWSTR Name, DWORD Level, LPBYTE pPrinterEnum,
                                      DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
// Levels 1, 2 and 3; pEnvironment null or "Windows NT x86".
VAST_EXPORT BOOL WINAPI GetPrinterDriverW(HANDLE hPrinter, LPWSTR pEnvironment, DWORD Level,
                                          LPBYTE pDriverInfo, DWORD cbBuf, LPDWORD pcbNeeded);
// Loads the printer's config file (its driver's interface library) and
// answers with its DrvDeviceCapabilities; -1 when the printer, the library or
// the export is missing (last error set).
VAST_EXPORT int WINAPI DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR pPort, WORD fwCapability,
                                           LPWSTR pOutput, const DEVMODEW* pDevMode);
// The same for the document and printer properties: the config file's
// DrvDocumentProperties, DrvAdvancedDocumentProperties and
// PrinterProperties with the printer (opened by pDeviceName when no handle
// is given). Failure: -1, 0 and FALSE, last error set.
VAST_EXPORT LONG WINAPI DocumentPropertiesW(HWND hWnd, HANDLE hPrinter, LPWSTR pDeviceName,
                                            PDEVMODEW pDevModeOutput, PDEVMODEW pDevModeInput,
                                            DWORD fMode);
VAST_EXPORT LONG WINAPI AdvancedDocumentPropertiesW(HWND hWnd, HANDLE hPrinter,
                                                    LPWSTR pDeviceName, PDEVMODEW pDevModeOutput,
                                                    PDEVMODEW pDevModeInput);
VAST_EXPORT BOOL WINAPI PrinterProperties(HWND hWnd, HANDLE hPrinter);
// "C:\WINDOWS\system32\spool\DRIVERS\W32X86" (level 1).
VAST_EXPORT BOOL WINAPI GetPrinterDriverDirectoryW(LPWSTR pName, LPWSTR pEnvironment, DWORD Level,
                                                   LPBYTE pDriverDirectory, DWORD cbBuf,
                                                   LPDWORD pcbNeeded);

// Printer data; the results are Win32 error codes. A buffer smaller than the
// value: ERROR_MORE_DATA with the size in *pcbNeeded.
VAST_EXPORT DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType,
                                         LPBYTE pData, DWORD nSize, LPDWORD pcbNeeded);
VAST_EXPORT DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName,
                                           LPDWORD pType, LPBYTE pData, DWORD nSize,
                                           LPDWORD pcbNeeded);
VAST_EXPORT DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type,
                                         LPBYTE pData, DWORD cbData);
VAST_EXPORT DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName,
                                           DWORD Type, LPBYTE pData, DWORD cbData);
// ERROR_FILE_NOT_FOUND when the value is missing.
VAST_EXPORT DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName);
VAST_EXPORT DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName,
                                              LPCWSTR pValueName);

// Forms (level 1). GetFormW of an unknown name: ERROR_INVALID_FORM_NAME with
// *pcbNeeded 0. AddFormW of an existing name: ERROR_FILE_EXISTS; built-in
// forms cannot be changed or deleted (ERROR_INVALID_PARAMETER).
VAST_EXPORT BOOL WINAPI EnumFormsW(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf,
                                   LPDWORD pcbNeeded, LPDWORD pcReturned);
VAST_EXPORT BOOL WINAPI GetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm,
                                 DWORD cbBuf, LPDWORD pcbNeeded);
VAST_EXPORT BOOL WINAPI AddFormW(HANDLE hPrinter, DWORD Level, LPBYTE pForm);
VAST_EXPORT BOOL WINAPI SetFormW(HANDLE hPrinter, LPWSTR pFormName, DWORD Level, LPBYTE pForm);
VAST_EXPORT BOOL WINAPI DeleteFormW(HANDLE hPrinter, LPWSTR pFormName);

// Documents. StartDocPrinterW (level 1) returns the job id, 0 on failure
// (ERROR_INVALID_PRINTER_STATE when a document is already open on the
// handle, ERROR_INVALID_DATATYPE for a data type other than RAW, TEXT or
// NT EMF). WritePrinter without a document: ERROR_SPL_NO_STARTDOC; on a job
// deleted meanwhile: ERROR_PRINT_CANCELLED.
VAST_EXPORT DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo);
VAST_EXPORT BOOL WINAPI StartPagePrinter(HANDLE hPrinter);
VAST_EXPORT BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten);
VAST_EXPORT BOOL WINAPI EndPagePrinter(HANDLE hPrinter);
VAST_EXPORT BOOL WINAPI EndDocPrinter(HANDLE hPrinter);
VAST_EXPORT BOOL WINAPI AbortPrinter(HANDLE hPrinter);

// Jobs of the handle's printer (level 1). An unknown job id:
// ERROR_INVALID_PARAMETER. SetJobW applies the command (JOB_CONTROL_*) at
// any level and ignores the structure: pause/resume set and clear
// JOB_STATUS_PAUSED, cancel/delete mark the job JOB_STATUS_DELETING (a job no
// longer spooling leaves the queue), restart sets JOB_STATUS_RESTART, sent to
// printer sets JOB_STATUS_COMPLETE, last page ejected marks it printed and a
// job no longer spooling leaves the queue.
VAST_EXPORT BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                                LPDWORD pcbNeeded);
VAST_EXPORT BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob,
                                DWORD Command);
VAST_EXPORT BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level,
                                  LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
