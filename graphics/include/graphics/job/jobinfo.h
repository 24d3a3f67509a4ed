// The job-information comment of the trailer: what the finished job was,
// for the printer's accounting. One record per PDEV collects the job's
// values and one entry per engine page; the writer hands the comment out in
// pieces of at most JINFO_CHUNK bytes, never splitting a line.
#pragma once

#include <string>
#include <vector>

#include "win32.h"

struct _PDEV;

#define JINFO_CHUNK 513
#define JINFO_KEYS  33

typedef struct _JINFOPAGE {
    DWORD mode; // 0 unknown, 1 colour, 2 monochrome, 3 empty
    DWORD colors;
    DWORD tray;
    DWORD duplex;
    DWORD orientation;
    DWORD position;
    char size[16];
} JINFOPAGE;

typedef struct _JOBINFO {
    std::vector<JINFOPAGE> pages;
    DWORD pdlType;
    char pdlVersion[65];
    DWORD jobType;
    DWORD storedJobType;
    LONG jobCopies;
    LONG pageCopies;
    DWORD duplexType;
    LONG pagesPerSheet;
    LONG poster;
    DWORD bookletType;
    LONG bookletThreshold;
    DWORD pageOrder;
    DWORD slipSheet;
    DWORD tonerSave;
    DWORD logicalPages;
    DWORD physicalPages;
    DWORD estimatedSheets;
    DWORD enabled[JINFO_KEYS];
    DWORD nextKey;
    DWORD nextPage;
    DWORD started;
    DWORD status;
} JOBINFO;

int jinfo_Create(struct _PDEV* pdev);
void jinfo_Destroy(struct _PDEV* pdev);
int jinfo_AddPage(struct _PDEV* pdev, BOOL customSize);
int jinfo_FillJob(struct _PDEV* pdev);
// Begins the description of the next job of the same document (a fax sent
// as one job per destination): the page entries of the jobs before it are
// dropped, so that each job lists only the pages it carries.
void jinfo_StartNextJob(struct _PDEV* pdev);
// The next piece (at most JINFO_CHUNK bytes, no terminator); *more is 1
// while lines remain. -1 without a record, buffer or flag.
int jinfo_WriteComment(struct _PDEV* pdev, char* buffer, DWORD* more);
