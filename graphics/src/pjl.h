// The PJL job header and trailer handed to the engine as JOBTEXTBLOBs.
#pragma once

#include "win32.h"

struct _PDEV;

// A bounded text under construction: every append fails (-1) rather than
// write past the allocation.
typedef struct _PJLTEXT {
    char* data;
    DWORD capacity;
    DWORD length;
} PJLTEXT;

int pjl_AppendBytes(PJLTEXT* text, const char* bytes, DWORD count);
// A wide text in UTF-8.
int pjl_AppendText(PJLTEXT* text, LPCWSTR wide);
// Whether a name may stand in a DNAME comment: printable ranges only, and
// not blanks only.
BOOL pjl_CheckName(LPCWSTR name);
// The job owner: the logged-on user, or for SYSTEM the Winlogon default
// user; -1 when neither is found.
int pjl_GetJobOwner(WCHAR owner[64]);
// A job attribute record's conditions against the job's items, joined by
// their connectors: 1 the record applies, 0 it does not, or a negative
// code (-160 unknown comparison, -170/-175 a type or comparison that
// cannot be compared, -210/-410 an item that cannot be read, -230 a size
// that does not suit its type, -420 an item of another type, -450 an
// unknown connector).
int pjl_EvalConditions(struct _PDEV* pdev, const struct _DDDCONDLIST* list);
// Bytes to allocate for the header text, or -140.
LONG pjl_GetHeaderSize(struct _PDEV* pdev);
// The header text; its length or a negative code.
LONG pjl_BuildHeader(struct _PDEV* pdev, PJLTEXT* text);
// Builds the header (header TRUE) or the trailer and hands it to the
// engine through the drawing state: 0 or -1.
int job_BuildJobText(struct _PDEV* pdev, BOOL header, WORD entry);
