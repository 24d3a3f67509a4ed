// Printer device contexts: GDI's own side of printing. CreateDCW for a
// spooler printer loads the printer's graphics library (its driver path)
// and enables its DDI in GDI's order; the document and page calls run the
// spooler's job around DrvStartDoc, DrvStartPage, DrvSendPage and DrvEndDoc;
// the drawing calls (win32/draw.h; TextOutW and ExtTextOutW, win32/font.h)
// reach the driver's hooked drawing functions (DrvFillPath, DrvStrokePath,
// DrvStrokeAndFillPath, DrvBitBlt, DrvStretchBlt, DrvStretchBltROP,
// DrvTextOut) with GDI's objects (vast/gdi_host.h): the DC's clip as the CLIPOBJ (a region as
// the outlines of its rectangles), a path as one PATHOBJ, hatch and
// pattern brushes realised by the driver, a one-pixel pen's dashes as
// styled LINEATTRS, a copy's pixels as a 24-bit surface. A stretched copy
// (StretchBlt, StretchDIBits) goes to DrvStretchBlt in COLORONCOLOR mode
// for SRCCOPY and to DrvStretchBltROP for other operations; its source
// rectangle must lie inside the source.
//
// The printer's interface library (its config file, loaded by name) gets
// DrvDocumentEvent around each step, in GDI's order:
//   CreateDCW   CREATEDCPRE (may hand a devmode for the DC), the PDEV,
//               CREATEDCPOST (gives that devmode back to be freed)
//   ResetDCW    RESETDCPRE, the new PDEV, RESETDCPOST
//   StartDocW   STARTDOC, the spooler's job and DrvStartDoc, STARTDOCPOST
//               (the job id)
//   StartPage   STARTPAGE, then the page;  EndPage  ENDPAGE, then the page
//   EndDoc      ENDDOC, DrvEndDoc and the job, ENDDOCPOST
//   AbortDoc    ABORTDOC, then the job aborted
//   ExtEscape   ESCAPE, then DrvEscape
//   DeleteDC    DELETEDC (a document still open is aborted first), then
//               the driver disabled and both libraries unloaded.
// An event that answers DOCUMENTEVENT_FAILURE (-1) fails its call (CREATEDCPRE,
// RESETDCPRE, STARTDOC, STARTDOCPOST, STARTPAGE, ENDPAGE, ENDDOC); the other
// answers are not used. A config file without DrvDocumentEvent gets no
// events. A driver step that fails fails its call too, with the driver's
// last error: DrvStartDoc, DrvStartPage, DrvSendPage and DrvEndDoc (also
// when AbortDoc ends the document: the job goes all the same), and for
// ResetDCW the new PDEV, DrvResetPDEV and the new surface. Every event sent is recorded with its answer
// (vast::gdi::DocumentEvents).
//
// Inputs as GDI hands them: CREATEDCPRE a DOCEVENT_CREATEDCPRE, its output
// a place for a DEVMODEW pointer; CREATEDCPOST, RESETDCPRE and RESETDCPOST
// a pointer to a DEVMODEW pointer; STARTDOC a pointer to the caller's
// DOCINFOW pointer; STARTDOCPOST a pointer to the job id; ESCAPE a
// DOCEVENT_ESCAPE.
#pragma once

#include "win32/devmode.h"
#include "win32/draw.h"
#include "win32/font.h"
#include "win32/gdi.h"

#define SP_ERROR (-1)

typedef struct _DOCINFOW {
    int cbSize;
    LPCWSTR lpszDocName;
    LPCWSTR lpszOutput; // a file the job goes to, or null
    LPCWSTR lpszDatatype;
    DWORD fwType;
} DOCINFOW, *LPDOCINFOW;

// A DC of the printer `pwszDevice` (the driver name is not used; "DISPLAY"
// as driver gives the display), with the caller's devmode, else the one
// the interface library's DrvDocumentProperties gives (DM_OUT_BUFFER),
// else the printer's (PRINTER_INFO_2: the user's own devmode when there is
// one, else the printer's default; the interface library starts from the
// same). Null on failure with the last error of the step that failed.
VAST_EXPORT HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort,
                                 const DEVMODEW* pdm);
// New settings for a printer DC between pages (never inside a page):
// the driver gets a new PDEV and moves its state over (DrvResetPDEV).
// Without a devmode it takes the one CreateDCW would start from. Null on
// failure, else the DC.
VAST_EXPORT HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* lpdm);
// The job id (> 0), or SP_ERROR.
VAST_EXPORT int WINAPI StartDocW(HDC hdc, const DOCINFOW* lpdi);
VAST_EXPORT int WINAPI StartPage(HDC hdc);
VAST_EXPORT int WINAPI EndPage(HDC hdc);
VAST_EXPORT int WINAPI EndDoc(HDC hdc);
VAST_EXPORT int WINAPI AbortDoc(HDC hdc);
// The driver's answer to a private escape (DrvEscape); 0 when it has none.
VAST_EXPORT int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput,
                                 LPSTR lpOutData);
