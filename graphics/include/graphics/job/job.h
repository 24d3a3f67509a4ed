// The job life cycle: GDI's document calls turned into the driver's job,
// its two state words (the PDEV's document state, the job state), the
// overlay and page-colour words, and the job's output.
//
// Job operations return 0 on success and -1 on failure.
#pragma once

#include "graphics/ddi/pdev.h"
#include "win32.h"

// The document and page workers of the DDI exports.
BOOL ddi_StartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD jobId);
BOOL ddi_StartPage(SURFOBJ* surface);
BOOL ddi_SendPage(SURFOBJ* surface);
BOOL ddi_EndDoc(SURFOBJ* surface, FLONG flags);

int job_Init(PDEV* pdev, HANDLE printer);
int job_StartDoc(PDEV* pdev, LPCWSTR documentName, LPCWSTR outputName);
int job_SetJobId(PDEV* pdev, DWORD jobId);
int job_SendPage(PDEV* pdev);
int job_EndDoc(PDEV* pdev);
int job_AbortDoc(PDEV* pdev);
int job_Cleanup(PDEV* pdev);
// Releases the job's own data: drawing state, job-text table, document
// monitor job, fax list, colour set-up, colour-check cell, image queue and
// rotation buffer; each pointer is cleared.
int job_FreeJobData(PDEV* pdev);

// Job state predicates: started, set up (both bits), aborted.
BOOL job_IsStarted(const PDEV* pdev);
BOOL job_IsDocSetUp(const PDEV* pdev);
BOOL job_IsAborted(const PDEV* pdev);
// Whether the job is to end now (EngCheckAbort on the PDEV's surface: the
// spooler's job is being cancelled); long operations ask it as they go.
BOOL job_CheckAbort(PDEV* pdev);

// Overlays the interface library draws between its escapes.
BOOL job_IsOverlayActive(const PDEV* pdev);
BOOL job_IsOverlayPage(const PDEV* pdev);
LONG job_GetOverlayColor(const PDEV* pdev);
int job_SetOverlay(PDEV* pdev, BOOL watermark, BOOL annotation);

// The page colour decision (PAGECOLOR_*).
BOOL job_IsPageColorKnown(const PDEV* pdev);
BOOL job_NeedsColorCheck(const PDEV* pdev);
int job_MarkPageColor(PDEV* pdev);
int job_SetPageColorMode(PDEV* pdev, DWORD mode);

// The job's output on the PDEV's job stream.
int job_CreateStream(PDEV* pdev);
void job_DestroyStream(PDEV* pdev);
int job_OpenOutput(PDEV* pdev);
int job_CloseOutput(PDEV* pdev);
// Raw bytes, once the document is set up.
int job_WriteRaw(PDEV* pdev, DWORD count, const void* bytes);
int job_OpenPrintFile(PDEV* pdev, LPCWSTR path, DWORD* endOffset, BOOL create);
int job_ClosePrintFile(PDEV* pdev, DWORD* endOffset);
int job_OpenRawJob(PDEV* pdev, LPCWSTR outputName, LPCWSTR documentName);
int job_CloseRawJob(PDEV* pdev);
// The copy file beside the printer output, in the folder of FuncID 1829
// under the name of FuncID 338 with ".qmd": 0 also when the user chose to
// go on without it, -1 when the job must stop.
int job_OpenCopyFile(PDEV* pdev);
// At the document start of a job written to a file: whether its copy file
// can be written (a folder, a plain name, a folder that takes the file).
// 0 usable, also when the folder cannot be made and the user chose to go on
// without the copy; -1 with a last error when the job cannot be written.
int job_CheckCopyFile(PDEV* pdev);
int job_CloseCopyFile(PDEV* pdev);
// Creates every level of a folder path. A level that cannot be made gives
// FALSE.
BOOL dir_CreatePath(LPCWSTR path);

// The engine job, sheet and page sequence (job_engine.cpp).
int job_PrepareDocument(PDEV* pdev);
int job_SetupDocument(PDEV* pdev);
int job_StartPageOutput(PDEV* pdev);
// Before every drawing operation: the document, sheet and logical page
// started on first use.
int job_EnsurePageStarted(PDEV* pdev);
int job_StartJob(PDEV* pdev, WORD copyIndex);
int job_EndJob(PDEV* pdev);
// Before every logical page: keeps the paper of the last page and reads
// the form paper again after the interface library sent new page
// parameters (the current paper too for a custom-size form).
int job_PrepareSheet(PDEV* pdev);
int job_StartSheet(PDEV* pdev);
int job_StartLogicalPage(PDEV* pdev);
int job_EndPage(PDEV* pdev);
int job_EndSheet(PDEV* pdev);
int job_SendPageStart(PDEV* pdev, DWORD colorCode, WORD trayCode, WORD paperCode, float customW,
                      float customH);
int job_FillPageBlocks(PDEV* pdev, DWORD colorCode, WORD trayCode, WORD paperCode, DWORD monoBlock,
                       float customWidthMm, float customHeightMm);
// The feed flag (1 short edge first) and the page turn code (1, or 3 when
// the page must turn for the feed) of the current tray and paper.
int job_SetFeedAndTurn(PDEV* pdev, WORD* feed, WORD* turn);
// Whether a tray prints two sides of a paper: 1 or 0.
int job_CanPrintTwoSided(PDEV* pdev, const PAPERREC* paper, WORD tray);
// The input tray of the next engine page; it may switch separator mode 1
// off and set the booklet cover flag.
WORD job_ChooseTray(PDEV* pdev);
int job_SetPageAxis(PDEV* pdev, const float m[6]);
// KR_ShowPage and KR_EndPage, or their page records while those are stored.
int job_ShowSheet(PDEV* pdev);
// Marks in a stored booklet page where its annotation's drawing begins or
// ends (STOREREC_ANNOTATION_*); nothing for a page that is not stored as a
// booklet's. Pending images are flushed first, so that they stay outside.
int job_MarkAnnotation(PDEV* pdev, BOOL begin);
int job_EndEngineSheet(PDEV* pdev);
// One empty engine page from a tray.
int job_InsertBlankPage(PDEV* pdev, WORD tray);
// Whether an empty back side must be printed: kind 2 asks about the
// separator tray, kinds 0 and 1 about the pending back of the current
// sheet (1 only for reverse order or manual duplex). 1 or 0.
int job_NeedsBlankBack(PDEV* pdev, DWORD kind);
// The pending back side of a two-sided sheet: a blank one is printed with
// force (always for reverse order and manual duplex), stored in a held job.
int job_FinishBackSide(PDEV* pdev, BOOL force);
// The document end of a job whose pages are in the page store: the
// pending back side, the deferred job start, the replay, the job end and
// the store's end.
int job_EndStoredDocument(PDEV* pdev);

// The page directory entry of a stored page.
typedef struct _STOREDIRENTRY {
    PAPERREC paper; // the page's paper record
    DWORD landscape;
    COLORSET colorSet; // the page's distinct colours
    DWORD colorDecision;
} STOREDIRENTRY;
static_assert(sizeof(STOREDIRENTRY) == 116);

// The page store on the job's state.
int job_OpenStore(PDEV* pdev, WORD firstPage, WORD capacity);
int job_BeginStoredPage(PDEV* pdev, DWORD kind, WORD page, DWORD colorDecision);
int job_EndStoredPage(PDEV* pdev, WORD page);
int job_CloseStore(PDEV* pdev);
// The paper record and landscape word of a stored page's directory entry;
// -1 for a page outside the store.
int job_SetPageHeader(PDEV* pdev, WORD page, const PAPERREC* paper, DWORD landscape);
int job_GetPageHeader(PDEV* pdev, WORD page, PAPERREC* paper, DWORD* landscape);
