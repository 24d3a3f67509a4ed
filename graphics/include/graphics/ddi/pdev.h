// The PDEV: the graphics library's record of one device context, with its
// paper geometry, and the unit conversions the paper code uses.
//
// A PDEV lives on a private heap of its own and carries the signature VKND
// in its first and last word; every worker tests both (ddi_IsValidPDEV)
// before it touches anything. Paper geometry is kept in 1/18432 inch (256
// units per point), measured from the paper's top-left corner.
#pragma once

#include <cstddef>

#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/items/devmode.h"
#include "graphics/job/job_settings.h"
#include "graphics/layout/lay.h"
#include "win32.h"

struct _JOBSTREAM;
struct _DRAWSTATE;
struct _ESCDATA;

#define PDEV_SIGNATURE    0x564B4E44u // 'V' 'K' 'N' 'D', first character highest
#define PDEV_UNITS_INCH   18432
#define PDEV_HEAP_INITIAL 8192
#define PAPERGEOM_NAME    48
#define PAPERGEOM_RECNAME 32 // characters a name from a paper record keeps

// The devmode GDI hands over: a DRVDEVMODEEX followed by the trailer the
// interface library writes.
#define DEVMODE_TRAILER_SIZE      24
#define DEVMODE_INCOMING_EXTRA    (DRVDEVMODEEX_SIZE - DEVMODE_PUBLIC_SIZE + DEVMODE_TRAILER_SIZE)
#define DEVMODE_TRAILER_PAGEPARAM 2
#define DEVMODE_TRAILER_FORMS     16
#define DEVMODE_TRAILER_WORD      20

// Document state word.
#define DOC_OPEN      0x00000004u // a document is open
#define DOC_FAILED    0x00000008u // DrvStartDoc or the lazy start failed
#define DOC_FIRSTPAGE 0x00004000u // a page began before the document was set up
#define DOC_PAGEOPEN  0x00008000u // DrvStartPage without its DrvSendPage yet
#define DOC_CONTINUED 0x00100000u // the document goes on after DrvResetPDEV

// Job state word.
#define JOB_STARTED 0x00000001u
#define JOB_SETUP   0x00000002u
#define JOB_SHEET   0x00000004u // a sheet is open in the engine
#define JOB_PAGE    0x00000008u // a logical page is open
#define JOB_PAGEPARAMS 0x00000010u // the interface library sent this page's parameters
#define JOB_RESET   0x00000040u // the PDEV was reset during the document
#define JOB_ABORTED 0x00008000u

// Store recording state.
#define STORESTATE_OPEN      0x8000u
#define STORESTATE_RECORDING 0x8001u

// Page colour decision.
#define PAGECOLOR_OPEN  0
#define PAGECOLOR_MONO  1
#define PAGECOLOR_COLOR 2
#define PAGECOLOR_FIXED 3

typedef struct _PAPERGEOM {
    WCHAR formName[PAPERGEOM_NAME];
    LONG left; // printable area
    LONG top;
    LONG right;
    LONG bottom;
    LONG width; // paper
    LONG height;
    DWORD rotated;      // the landscape turn has been applied
    DWORD defaultPaper; // the device paper fell back to the default paper
    DDDREC_PAPER* record; // owned; null when the size came from elsewhere
} PAPERGEOM;

// The page parameters of the devmode trailer (0.1 mm).
typedef struct _PAGEPARAMS {
    WORD paperCode; // compared when GDIINFO is filled
    WORD paperCode2; // compared by the page-parameter escape
    WORD left;
    WORD right;
    WORD top;
    WORD bottom;
} PAGEPARAMS;
static_assert(sizeof(PAGEPARAMS) == 12);

// What applications asked for through escapes, restored at the document's
// end.
#define RESTORE_OVERRIDES 6
#define RESTORE_SAVED     7
#define RESTORE_NONE      0xFFFFu
typedef struct _RESTOREREC {
    DWORD escapesEnabled;
    DWORD version;      // the job settings' printer language version
    DWORD duplexUnit;   // FuncID 4103 when the record was reset
    DWORD colorDevice;  // the data file names a colour device
    WORD lastSequence;  // image transfer
    WORD sequence;
    DWORD expected;
    DWORD received;
    WORD overrides[RESTORE_OVERRIDES]; // 295, 264, 294, 321, 296, 16
    WORD colorModeValue;
    DWORD colorModeOn;
    DWORD saved;
    WORD savedValues[RESTORE_SAVED]; // 295, 264, 294, 321, 296, 16, 270
} RESTOREREC;

// The job's own state.
typedef struct _JOBSTATE {
    DWORD state;      // JOB_*
    DWORD storeState; // 0, STORESTATE_OPEN, STORESTATE_RECORDING | kind
    DWORD pageColor;  // PAGECOLOR_*
    DWORD flags;
    WORD enginePage; // engine pages ended
    WORD pagesSent;  // logical pages ended
    DWORD annotationFlag;
    DWORD watermarkFlag;
    DWORD startTick;
    DWORD replayPass;     // 0; 1 or 2 in the manual-duplex passes; 4 while counting
    DWORD countedSheets;  // sheets counted for the manual-duplex job header
    WORD pageColorCount;  // distinct colours of the page being replayed (colour test)
    // Manual duplex needs one paper for the whole job: the first engine
    // page's paper is kept, and a later page on another paper switches
    // manual duplex off for the rest of the job (the header then says so
    // with the side-two start 0xFFFF).
    PAPERREC duplexPaper;
    DWORD duplexPaperKept;
    DWORD duplexSwitchedOff;
} JOBSTATE;

// What the document brings beside its settings.
#define JOBDOC_NAME_CHARS 260
#define JOBDOC_LOCKED     0x10u // the interface library's settings are locked
#define JOBDOC_NOCOPY     0x20u // a job written to a file goes on without its copy file
typedef struct _JOBDOC {
    WCHAR documentName[JOBDOC_NAME_CHARS + 1];
    WCHAR outputName[JOBDOC_NAME_CHARS + 1];
    DWORD flags;
    DWORD jobOption; // the copy-file option word
} JOBDOC;

// The engine page and logical page being printed.
typedef struct _SHEETSTATE {
    DWORD cell;        // cells used on the open engine page
    DWORD side;        // 0 front, 1 back
    DWORD overlay;     // an overlay page was drawn on the engine page
    WORD physicalSheet;
    WORD tray;         // input tray of the engine page
    WORD trayCode;
    WORD firstTray;    // the tray chosen for the job's first engine page
    BYTE pageSize[20]; // the last page blocks sent (tests read them)
    BYTE pageBlock[48];
    DWORD imageRotation; // images of the logical page are turned a quarter
} SHEETSTATE;

struct _JOBINFO;

typedef struct _JOBID {
    DWORD jobId;
    DWORD session;
} JOBID;

// The clip the engine holds (gdi_clip.cpp).
#define CLIPSTATE_NONE    0
#define CLIPSTATE_RECT    1
#define CLIPSTATE_PATH    2
#define CLIPSTATE_UNKNOWN 3
typedef struct _CLIPRECORD {
    DWORD state;
    RECTL rect;         // state 1
    PATHDATA* path;     // state 2: sub-path array on the PDEV heap
    DWORD pathSize;     // bytes
    DWORD pathCount;    // sub-path records
    ULONG uniq;         // state 2: serial number of GDI's clip the path is from, 0 unknown
} CLIPRECORD;

// The page's distinct colours (gdi_colorset.cpp).
#define COLORSET_SLOTS 16
typedef struct _COLORSET {
    DWORD collecting;
    WORD count;
    WORD capacity;
    DWORD mode;
    DWORD colors[COLORSET_SLOTS];
} COLORSET;

struct _COLORCTX;
struct _IMAGEQUEUE;
struct _IMAGETMPFILE;
struct _ROTATEBUFFER;
struct _IMAGEENCODER;
typedef struct _GLYPHCACHE GLYPHCACHE;

// The job-side fax state (fax.cpp) and the document monitor's job.
typedef struct _FAXSTATE {
    void* list;            // the destination list (owned)
    WORD count;            // destinations in the list
    WORD destinations;     // FuncID 380
    DWORD oneJob;          // FuncID 381 is 1: the whole list in one job
    DWORD cover;           // FuncID 376 is 1
    DWORD coverKind;       // 2 a form in the printer, 1 a form file, 0 none
    DWORD perDestination;  // the document is played once per destination
    DWORD paperKept;       // the cover paper of a job per destination
    PAPERREC paper;
    WORD paperCode;
    float paperWidthMm;
    float paperHeightMm;
    HANDLE monitor;        // the document monitor's handle of the job
    char monitorText[64];  // its job text for the header
} FAXSTATE;

typedef struct _PDEV {
    DWORD signature;
    DRVDEVMODEEX devmode;
    DEVDATA* devData; // on the heap
    HANDLE heap;
    HANDLE printer;
    DWORD logicalResolution;
    DWORD copies;
    HDEV hdev;
    HSURF surface;
    HPALETTE palette;
    DWORD docState;
    PAPERGEOM requested;
    PAPERGEOM device;
    DDDSET* ddd;
    DDDFILE* dddMain;
    DDDFILE* dddChained;
    DWORD capabilities[DDD_CAP_WORDS];
    LPWSTR fontSubTable;
    struct _JOBSTREAM* stream;
    struct _DRAWSTATE* drawState; // the document's drawing state (dst.h)
    CLIPRECORD clip;
    COLORSET colorSet;
    struct _COLORCTX* colorCtx; // the document's colour context (clr.h)
    DWORD* colorCheck;          // the colour-check cell: the last analysis result
    JOBSETTINGS settings;
    JOBDOC doc;
    HANDLE jobPrinter;
    JOBSTATE job;
    PAGEPARAMS pageParams;
    PAGEPARAMS trailerParams; // the trailer's page parameters as the devmode gave them
    DWORD spoolerForms; // trailer: sizes come from the spooler's forms first
    DWORD trailerWord;
    DWORD faxDevice;
    DWORD uiFlag;
    RESTOREREC restore;
    JOBID jobId;
    DRVDEVMODEEX setupDevmode; // as the document was set up
    DWORD smoothing;
    PAGELAYOUT layout;
    SHEETSTATE sheet;
    struct _JOBINFO* jobInfo;
    struct _ESCDATA* escData; // what the private escapes stored (esc.h)
    FAXSTATE fax;
    struct _DEVFONT** deviceFonts; // exposed device fonts (fnt.h), iFace 1..count
    struct _IMAGEQUEUE* imageQueue;   // the document's pending images (gdi.h)
    struct _IMAGETMPFILE* imageFile;  // the image encoders' scratch file (gdi.h)
    struct _ROTATEBUFFER* rotateBuffer; // grows with the largest rotated image (img.h)
    HGLOBAL imageSpare; // the last image's extraction block, kept for the next (gdi.h)
    struct _IMAGEENCODER* imageEncoder; // an outside image encoder; never installed
    GLYPHCACHE* glyphCache;             // the job's outline glyph records (gdi_text.h)
    DWORD deviceFontCount; // keeps the second signature in the last word
    DWORD signature2;
} PDEV;
// The signature's second copy is the record's last word.
static_assert(offsetof(PDEV, signature2) + sizeof(DWORD) == sizeof(PDEV));

BOOL ddi_IsValidPDEV(const PDEV* pdev);
// The PDEV of a surface GDI passes (null-safe).
PDEV* ddi_PdevOf(SURFOBJ* surface);

// Items of the PDEV's own devmode and device data.
DWORD ddi_GetItemValue(PDEV* pdev, WORD funcId);
WORD ddi_GetItemWord(PDEV* pdev, WORD funcId);
// A text item, or null when it cannot be read or does not end inside its
// field.
LPCWSTR ddi_GetItemString(PDEV* pdev, WORD funcId);
int ddi_SetItemWord(PDEV* pdev, WORD funcId, WORD value);

// Unit conversions, in extended precision, truncated.
LONG pdev_ToDevice(LONG value, LONG resolution);
LONG pdev_FromMicrons(LONG value);
LONG pdev_ToMicrons(LONG value);
// Back to 0.1 mm, rounded.
LONG pdev_ToTenthMm(LONG value);
// The scale item, 100 when it reads 0.
DWORD pdev_GetScale(PDEV* pdev);

// Fills both paper geometries; FALSE when no paper is found.
BOOL pdev_ResolvePaper(PDEV* pdev);
// The device paper becomes the data file's default paper again (after the
// measurement region changed); FALSE when none is found.
BOOL pdev_UseDefaultDevicePaper(PDEV* pdev);
void pdev_FreeGeometry(PAPERGEOM* geometry);

// GDIINFO and DEVINFO into caller buffers of the given sizes (copied up to
// the structure's size).
BOOL ddi_FillGdiInfo(PDEV* pdev, ULONG size, ULONG* buffer);
BOOL ddi_FillDevInfo(PDEV* pdev, ULONG size, DEVINFO* buffer);
// Resets the escape state; FALSE when the data file's colour class is 255.
BOOL esc_ResetRestoreRecord(PDEV* pdev);

// The workers of the DDI exports.
DHPDEV ddi_EnablePDEV(DEVMODEW* devmode, LPWSTR logAddress, ULONG patterns, HSURF* patternHandles,
                      ULONG capsSize, ULONG* caps, ULONG devInfoSize, DEVINFO* devInfo, HDEV hdev,
                      LPWSTR deviceName, HANDLE printer);
void ddi_CompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL ddi_ResetPDEV(DHPDEV oldPdev, DHPDEV newPdev);
void ddi_DisablePDEV(DHPDEV dhpdev);
HSURF ddi_EnableSurface(DHPDEV dhpdev);
void ddi_DisableSurface(DHPDEV dhpdev);
void ddi_FreePDEV(PDEV* pdev);

// The data-file lock, made by DrvEnableDriver.
void ddi_InitDataFileLock(void);
void ddi_DeleteDataFileLock(void);
