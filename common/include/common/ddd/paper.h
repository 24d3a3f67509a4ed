// The merged paper list: the model's own papers from the driver data file,
// matched to the spooler's forms, followed by the spooler's other forms that
// fit the printer's custom-size range. Built only when the administrator
// settings enable the form database; it hangs on the driver data set.
#pragma once

#include "win32.h"

struct _DDDSET;

#define PAPER_NAME_CHARS 64

// Kinds of paper_GetCount.
#define PAPER_COUNT_DRIVER  1
#define PAPER_COUNT_FORMS   2
#define PAPER_COUNT_ALL     3
#define PAPER_COUNT_NO_USER 4 // all less the user-defined entry

// Fields of paper_GetByIndex and paper_GetArray.
#define PAPER_FIELD_CODE 1
#define PAPER_FIELD_FORM 2
#define PAPER_FIELD_NAME 3
#define PAPER_FIELD_SIZE 4

// Codes given to the spooler forms that are added: 512, 513, ...
#define PAPER_FORM_CODE_BASE 512

typedef struct _PAPERENTRY {
    WORD formNumber; // 1-based spooler form; 0 for the user-defined size
    WCHAR name[PAPER_NAME_CHARS];
    LONG width; // 0.001 mm
    LONG height;
    WORD code;
    LONG imageable[4]; // left, top, right, bottom, 0.001 mm
} PAPERENTRY;

typedef struct _PAPERLIST {
    PAPERENTRY* entries;
    WORD driverCount;
    WORD formCount;
} PAPERLIST;

// 1 when built (or when the form database is off: no list); -1 without a
// data set; -100 on any failure (no list).
int paper_BuildList(HANDLE printer, struct _DDDSET* set, void* devData);
BOOL paper_HasList(struct _DDDSET* set);
// 1; -1 without a set, -2 without a list, -100 for another kind.
int paper_GetCount(struct _DDDSET* set, WORD* count, int kind);
// field 1: WORD code, 2: WORD form number, 3: LPCWSTR name, 4: two LONG
// (width, height) in 0.1 mm. 1; -3 for an index beyond the entries; -100
// for another field; -1/-2 as above.
int paper_GetByIndex(struct _DDDSET* set, DWORD index, int field, void* out);
// A new array (global heap) of one field over the entries; without
// include the user-defined entry is left out, with it *userElement is its
// position (-1 when none). 1 or the codes above.
int paper_GetArray(struct _DDDSET* set, int field, void** array, DWORD* byteSize, BOOL include,
                   int* userElement);
void paper_FreeList(struct _DDDSET* set);
// The value of device-data item 5201 when the form database is enabled,
// else 0.
int paper_IsEnabled(struct _DDDSET* set, void* devData);
// The interface library's name for the same: the special form mode in force.
inline int cfg_IsSpecialFormMode(struct _DDDSET* set, void* devData) {
    return paper_IsEnabled(set, devData);
}
