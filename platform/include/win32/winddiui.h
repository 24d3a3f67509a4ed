// The printer interface DDI: the events GDI and the spooler send a printer
// interface library (DrvDocumentEvent, DrvPrinterEvent), their input records
// and the driver kit's flags of the property-sheet and conversion calls.
// Values equal Windows' own (a test compares those Debian's mingw-w64
// carries).
#pragma once

#include "win32/base.h"
#include "win32/devmode.h"

// DrvDocumentEvent's events and answers.
#define DOCUMENTEVENT_FIRST        1
#define DOCUMENTEVENT_CREATEDCPRE  1
#define DOCUMENTEVENT_CREATEDCPOST 2
#define DOCUMENTEVENT_RESETDCPRE   3
#define DOCUMENTEVENT_RESETDCPOST  4
#define DOCUMENTEVENT_STARTDOC     5
#define DOCUMENTEVENT_STARTDOCPRE  5
#define DOCUMENTEVENT_STARTPAGE    6
#define DOCUMENTEVENT_ENDPAGE      7
#define DOCUMENTEVENT_ENDDOC       8
#define DOCUMENTEVENT_ENDDOCPRE    8
#define DOCUMENTEVENT_ABORTDOC     9
#define DOCUMENTEVENT_DELETEDC     10
#define DOCUMENTEVENT_ESCAPE       11
#define DOCUMENTEVENT_ENDDOCPOST   12
#define DOCUMENTEVENT_STARTDOCPOST 13
#define DOCUMENTEVENT_QUERYFILTER  14
#define DOCUMENTEVENT_SPOOLED      0x10000
#define DOCUMENTEVENT_SUCCESS      1
#define DOCUMENTEVENT_UNSUPPORTED  0
#define DOCUMENTEVENT_FAILURE      (-1)
// The event number is the low word of the call's event; the high word
// holds flags (DOCUMENTEVENT_SPOOLED).
#define DOCUMENTEVENT_EVENT(iX) (LOWORD(iX))
#define DOCUMENTEVENT_FLAGS(iX) (HIWORD(iX))

// The input of DOCUMENTEVENT_CREATEDCPRE: the devmode is its third field.
typedef struct _DOCEVENT_CREATEDCPRE {
    PWSTR pszDriver;
    PWSTR pszDevice;
    PDEVMODEW pdm;
    BOOL bIC; // an information context, not a device context
} DOCEVENT_CREATEDCPRE, *PDCEVENT_CREATEDCPRE;

// The input of DOCUMENTEVENT_ESCAPE.
typedef struct _DOCEVENT_ESCAPE {
    int iEscape;
    int cjInput;
    PVOID pvInData;
} DOCEVENT_ESCAPE, *PDOCEVENT_ESCAPE;

// DrvPrinterEvent's events and flags.
#define PRINTER_EVENT_ADD_CONNECTION     1
#define PRINTER_EVENT_DELETE_CONNECTION  2
#define PRINTER_EVENT_INITIALIZE         3
#define PRINTER_EVENT_DELETE             4
#define PRINTER_EVENT_CACHE_REFRESH      5
#define PRINTER_EVENT_CACHE_DELETE       6
#define PRINTER_EVENT_ATTRIBUTES_CHANGED 7
#define PRINTER_EVENT_FLAG_NO_UI         1

// DrvUpgradePrinter's level-1 record.
typedef struct _DRIVER_UPGRADE_INFO_1W {
    LPWSTR pPrinterName;
    LPWSTR pOldDriverDirectory;
} DRIVER_UPGRADE_INFO_1W, *PDRIVER_UPGRADE_INFO_1W;

// DevQueryPrintEx's record: the job's devmode and the caller's buffer for
// the reason it cannot print.
typedef struct _DEVQUERYPRINT_INFO {
    WORD cbSize;
    WORD Level;
    HANDLE hPrinter;
    DEVMODEW* pDevMode;
    LPWSTR pszErrorStr;
    DWORD cchErrorStr;
    DWORD cchNeeded;
} DEVQUERYPRINT_INFO, *PDEVQUERYPRINT_INFO;

// DrvQueryColorProfile's query mode and the profile's form.
#define QCP_DEVICEPROFILE 0
#define QCP_SOURCEPROFILE 1
#define QCP_PROFILEMEMORY 1
#define QCP_PROFILEDISK   2

// The common property-sheet UI's call record (its fields belong to that UI).
typedef struct _PROPSHEETUI_INFO PROPSHEETUI_INFO, *PPROPSHEETUI_INFO;

// What the spooler hands DrvDocumentPropertySheets and
// DrvDevicePropertySheets as PROPSHEETUI_INFO.lParamInit (the driver kit's
// records; Debian's mingw-w64 lacks them). Called with no PROPSHEETUI_INFO,
// DrvDocumentPropertySheets answers the size of its devmode for pdmOut.
typedef struct _DOCUMENTPROPERTYHEADER {
    WORD cbSize;
    WORD Reserved;
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
    DEVMODEW* pdmIn;
    DEVMODEW* pdmOut;
    DWORD cbOut;
    DWORD fMode; // DM_IN_BUFFER, DM_OUT_BUFFER, DM_IN_PROMPT, ...
} DOCUMENTPROPERTYHEADER, *PDOCUMENTPROPERTYHEADER;
typedef struct _DEVICEPROPERTYHEADER {
    WORD cbSize;
    WORD Flags; // DPS_NOPERMISSION
    HANDLE hPrinter;
    LPWSTR pszPrinterName;
} DEVICEPROPERTYHEADER, *PDEVICEPROPERTYHEADER;

// The driver kit's flags (Debian's mingw-w64 lacks them): the device
// property sheet's "no permission" flag and DrvConvertDevMode's modes.
#define DPS_NOPERMISSION   0x00000001
#define CDM_CONVERT        0x01
#define CDM_CONVERT351     0x02
#define CDM_DRIVER_DEFAULT 0x04

