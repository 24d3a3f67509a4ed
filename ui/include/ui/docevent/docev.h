// Document events: what the interface library does on GDI's calls of
// DrvDocumentEvent for a DC of its printer. It gives GDI the devmode to
// keep for the DC, keeps per DC a context with the job's copy of the
// devmode, device data, names and the records it builds, asks for sign-in
// at the start of a document, hands the job's settings to the graphics
// library by private escapes (common/io/drvesc.h) and draws stamps and
// annotation texts over the pages. Every buffer sent belongs to the sender
// and is copied by the receiver.
#pragma once

#include <string>

#include <cstddef>

#include "common/ddd/ddd.h"
#include "common/items/devmode.h"
#include "win32.h"
#include "win32/font.h"
#include "win32/printdc.h"

// ---------------------------------------------------------------------------
// Records

// The devmode handed to GDI for a DC: the job's DRVDEVMODEEX followed by a
// 24-byte tail. dmSize stays 220 and dmDriverExtra is 5,356 so that GDI
// copies all of it.
#define DOCEV_DEVMODE_SIZE       5576
#define DOCEV_DRIVER_EXTRA       5356
#define DOCEV_TAIL_SIZE          24
typedef struct _DOCEVENT_DEVMODE_TAIL {
    WORD size;          // 24
    WORD pageRecord[6]; // paper code, matched code, four margins
    DWORD specialForm;  // cfg_IsSpecialFormMode
    DWORD colourAttr;   // the colour mode carries attribute bit 1
} DOCEVENT_DEVMODE_TAIL;
static_assert(sizeof(DOCEVENT_DEVMODE_TAIL) == DOCEV_TAIL_SIZE);
static_assert(DRVDEVMODEEX_SIZE + DOCEV_TAIL_SIZE == DOCEV_DEVMODE_SIZE);

// The annotation texts the overlay prints on each page (768 bytes, byte
// offsets; texts are wide and terminated, a text not asked for starts
// with 0).
#define ANNOTATION_INFO_SIZE 768
#define ANN_ANY_OFFSET       0   // u32: any text asked for
#define ANN_CODES_OFFSET     4   // six u16 position codes (0xFFFF: not printed)
#define ANN_USER_OFFSET      16  // 64 characters
#define ANN_HOST_OFFSET      144 // 32 characters
#define ANN_DOC_OFFSET       208 // 261 characters
#define ANN_PAGE_OFFSET      730 // u16 page number
#define ANN_DATE_OFFSET      732 // 11 characters
#define ANN_TIME_OFFSET      754 // 7 characters
#define ANN_NOT_PRINTED      0xFFFF

// The secure-marking job information (1,056 wide characters): computer,
// document, user and printer names at these character offsets.
#define OLQ_JOBINFO_SIZE     2112
#define OLQJI_COMPUTER_CHARS 0
#define OLQJI_DOCUMENT_CHARS 261
#define OLQJI_USER_CHARS     538
#define OLQJI_PRINTER_CHARS  795

// The per-output job attribute texts the graphics library puts into the
// job header: u32 count, u32 slot width, three u32 address slots (sent as
// 0: the receiver sets its own), count slots of `width` bytes (u32 length,
// then the text), the first and the second value array (count u32 each).
// The size sent is (width + 8) x count + 20.
#define JOBTEXT_HEADER_SIZE 20
typedef struct _JOBTEXTTABLE {
    DWORD count;
    DWORD width;
    DWORD addr[3];
    // BYTE texts[count * width]; DWORD first[count]; DWORD second[count];
} JOBTEXTTABLE;
static_assert(sizeof(JOBTEXTTABLE) == JOBTEXT_HEADER_SIZE);
inline DWORD docev_JobTextTableSize(DWORD width, DWORD count) {
    return (width + 8) * count + JOBTEXT_HEADER_SIZE;
}

#define MARK_RECORD_SIZE  68 // u32 output index from 1, 64-byte monitor id
#define MONITOR_ID_SIZE   64
#define RESTORE_INFO_SIZE 12
#define PAGE_PARAMS_SIZE  10 // five u16: paper code, four margins
#define OVERLAY_INFO_SIZE 44

// The companion program's command line: program, spooler job id, locale
// text, tray word of the job devmode (byte 302), printer name (quoted as
// one argument), dmDuplex.
#define JOBHELPER_CMDLINE u"%s /ID:%s /LOCALE:%s /TRAY:%d /PNAME:%s /DUPLEX:%d"

// The reply of DRVESC_GETOVERLAYINFO.
typedef struct _OVERLAYINFO {
    DWORD ownPageStamp;
    DWORD currentPageStamp;
    DWORD annotation;
    FLOAT margin[4]; // x1, y1, x2, y2 in device pixels
    FLOAT sheet[4];
} OVERLAYINFO;
static_assert(sizeof(OVERLAYINFO) == OVERLAY_INFO_SIZE);

// One per DC of the printer, from CREATEDCPRE to DELETEDC, in a process-wide
// list (the newest first) guarded by one lock.
typedef struct _DOCEVENTCTX {
    HANDLE printer;
    HMODULE self; // the library loaded once more while a DC of it exists
    DWORD uiFlag;
    DWORD faxJob;
    DWORD jobState;
    DWORD networkWarning;
    DRVDEVMODEEX devmode;
    DEVDATA devData;
    WCHAR documentName[261];
    WCHAR userName[257];
    BYTE annotation[ANNOTATION_INFO_SIZE];
    BYTE* jobTextTable;
    BYTE* monitorIds; // u16 count, then count 64-byte ids
    DWORD faxListSize;
    BYTE* faxList;
    BYTE restore[RESTORE_INFO_SIZE];
    BYTE olqJobInfo[OLQ_JOBINFO_SIZE];
    DWORD olqEnabled;
    DWORD olqOutputs;
    DWORD olqSettingsSize;
    BYTE* olqSettings;
    DWORD olqDataSize;
    BYTE* olqData;
    DWORD markRecordsSize;
    BYTE* markRecords;
    struct _DOCEVENTCTX* next;
} DOCEVENTCTX;

// ---------------------------------------------------------------------------
// The events and the context

INT docev_Dispatch(HANDLE printer, HDC dc, INT event, ULONG inputSize, PVOID input,
                   ULONG outputSize, PVOID output);
DOCEVENTCTX* docev_CreateContext(HANDLE printer);
DOCEVENTCTX* docev_FindContext(HANDLE printer);
int docev_DeleteContext(HANDLE printer);
void docev_ResetContext(DOCEVENTCTX* context);
void docev_FreeJobData(DOCEVENTCTX* context);
int docev_MakeGdiDevmode(HANDLE printer, const DEVMODEW* given, PDEVMODEW* output);
int docev_OnStartDoc(HANDLE printer, HDC dc, PVOID input);
int docev_GetUserName(LPWSTR buffer, DWORD* length);
int docev_CheckJobText(HDC dc, HANDLE printer);
// A fax job whose header carries its destinations: 1 when the context's
// send list holds as many destinations as the job's count (setting 380)
// and its header can carry every one of them; else -1 after a message
// naming the counts or the first destination refused. Other jobs: 1.
int docev_CheckFaxList(DOCEVENTCTX* context, DDDSET* set);
int docev_GetPageParams(WORD record[6], HANDLE printer, const DRVDEVMODEEX* devmode);

// ---------------------------------------------------------------------------
// The job's settings sent to the graphics library

int docev_SendSettings(HANDLE printer, HDC dc);
int docev_OnStartPage(HANDLE printer, HDC dc);
int docev_CheckNetworkWarning(HANDLE printer, HDC dc);
int docev_RunDocumentMonitor(HANDLE printer);
int docev_StartJobHelper(HANDLE printer, HDC dc, DWORD jobId);
int docev_BuildAttributeTable(HANDLE printer, HDC dc);
int docev_BuildAnnotation(const DRVDEVMODEEX* devmode, LPCWSTR documentName, DDDSET* set,
                          BYTE record[ANNOTATION_INFO_SIZE]);
int docev_BuildJobOrigin(HANDLE printer, const DOCINFOW* info, BYTE record[OLQ_JOBINFO_SIZE]);
int docev_ApplyOlqSettings(DDDFILE* dataFile, LPCWSTR printerName, LPCWSTR modelName,
                           DWORD settingsSize, const BYTE* settings, DWORD state[2]);
// The same steps on a context the caller holds (its printer is the one
// the steps read): the events find the context, these do the work.
int docev_SendSettingsFor(DOCEVENTCTX* context, HDC dc);
int docev_CheckNetworkWarningFor(DOCEVENTCTX* context, HDC dc);
int docev_RunDocumentMonitorFor(DOCEVENTCTX* context);
int docev_StartJobHelperFor(DOCEVENTCTX* context, HDC dc, DWORD jobId);
int docev_BuildAttributeTableFor(DOCEVENTCTX* context, HDC dc);

// ---------------------------------------------------------------------------
// Sign-in at the start of a document

int docev_PromptAtPrintTime(DRVDEVMODEEX* devmode, DEVDATA* devData, DDDSET* set, HANDLE printer);
INT_PTR CALLBACK dlg_SignInProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
int docev_AskSignInComponent(HWND owner, DRVDEVMODEEX* devmode, DEVDATA* devData,
                             DDDFILE* dataFile);

// ---------------------------------------------------------------------------
// Overlays drawn at the end of pages

// The layout of a rotated box: matrix (cos, sin, -sin, cos), the box's
// offset, the tile cell and grid (both 0 for a placed box).
typedef struct _OVLLAYOUT {
    FLOAT m[4];
    FLOAT offsetX, offsetY;
    FLOAT cellW, cellH;
    WORD columns, rows;
} OVLLAYOUT;

typedef struct _OVLSIZE {
    FLOAT cx, cy;
} OVLSIZE;

typedef struct _OVLPOINT {
    FLOAT x, y;
} OVLPOINT;

int docev_DrawOverlays(HDC dc, DWORD endOfDocument);
// A font setting's 92-byte LOGFONTW (the face ended within its field); the
// default stamp font when the setting holds none.
LOGFONTW ovl_ReadFont(const void* devmode, const void* devData, WORD id);
// A text setting read within its size; empty when it cannot be read or
// does not apply.
std::u16string ovl_ReadText(const void* devmode, const void* devData, WORD id);
int docev_DrawStamp(HDC dc, const OVERLAYINFO* reply, const DRVDEVMODEEX* devmode);
int docev_DrawAnnotation(HDC dc, const OVERLAYINFO* reply, const DRVDEVMODEEX* devmode);
int ovl_DrawImageStamp(HDC dc, const OVERLAYINFO* reply, WORD resolution, WORD position,
                       LPCWSTR path, BOOL transparent, WORD scale, BOOL placed);
int ovl_DrawTextStamp(HDC dc, const OVERLAYINFO* reply, WORD resolution, WORD position,
                      const LOGFONTW* font, LPCWSTR text, COLORREF colour, WORD frame, BOOL placed);
OVLSIZE ovl_GetDrawArea(const OVERLAYINFO* reply, BOOL placed);
OVLSIZE ovl_MeasureText(HDC dc, LPCWSTR text, BOOL italic);
LOGPEN ovl_MakeFramePen(COLORREF colour, const LOGFONTW* font, WORD resolution);
OVLSIZE ovl_GetFrameSize(OVLSIZE box, WORD frame, const LOGPEN* pen);
LONG ovl_LayoutRotated(const OVLSIZE* area, const OVLSIZE* box, FLOAT angle, WORD frame,
                       WORD position, OVLLAYOUT* layout);
int ovl_RotatePoint(const OVLLAYOUT* layout, OVLPOINT point, LONG n, OVLPOINT* out);
int ovl_GetFramePoints(OVLPOINT origin, LONG n, OVLPOINT points[4], const LOGPEN* pen,
                       const OVLLAYOUT* layout, WORD frame, OVLSIZE frameSize);
