// Papers and forms: a requested paper (code, size, form name) resolved
// against the spooler's forms and the model's papers, the paper merge of
// the devmode merge, and the lookups on the model's paper list.
//
// Sizes are in 0.1 mm. Two sizes are the same paper when both dimensions
// differ by at most 10 (1 mm), either way round. Devmodes handed to these
// functions are full DRVDEVMODEEX buffers of ours, never a caller's.
#pragma once

#include "common/ddd/ddd.h"
#include "win32.h"

#define PAPER_CODE_USER       256 // the user size (custom paper)
#define PAPER_CODE_FIRST_SLOT 262 // the first user-defined paper: its record gives the custom range
#define PAPER_SLOTS           20
#define PAPER_REQ_NAME_CHARS  32

// The dmFields bits that ask for a paper.
#define DM_PAPER_BITS (DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME)

// A requested paper, and a resolved one (same shape).
typedef struct _PAPERREQ {
    WORD code;
    WORD width;
    WORD length;
    WCHAR name[PAPER_REQ_NAME_CHARS + 1];
} PAPERREQ;

// The paper code of user-defined slot i (0-19): 262 to 266, 287 to 301.
WORD paper_SlotToCode(int slot);
// TRUE when the sizes are the same paper.
BOOL paper_MatchSize(WORD width1, WORD length1, WORD width2, WORD length2);

// The model's paper of item 8's options: way 1 by code, 2 by size, 3 by
// name. 1 bad arguments, 2 not found, 3 out of memory (also *error); 0 found.
#define PAPER_WAY_CODE 1
#define PAPER_WAY_SIZE 2
#define PAPER_WAY_NAME 3
int paper_FindModelPaper(DDDSET* set, int way, const PAPERREQ* request, PAPERREQ* result);
// The code way (PAPER_WAY_CODE: the form whose 1-based number is the code)
// or the name way (PAPER_WAY_NAME): only the first form found is looked at.
// It is taken as it stands in the special form mode or when it is one of the
// model's papers (by name, then by size); else a size in the custom range
// gives the custom paper of that size. FALSE when it qualifies in no way.
BOOL paper_MatchForm(const PAPERREQ* request, DDDSET* set, void* devData, HANDLE printer, int way,
                     PAPERREQ* result);

// The user-defined paper of an option value (compared at its value type's
// width): the slot's default name into `name` (`chars` characters) and the
// slot's width, length and name items into the request. FALSE when the value
// is no user-defined paper's code or an item cannot be read.
BOOL paper_ReadCustomItems(void* devmode, void* devData, ULONG_PTR value, WORD valueType,
                           PAPERREQ* request, LPWSTR name, int chars);

// Resolves a request for the requested dmFields; TRUE and *result when a
// paper was found (code 256 for a custom size).
BOOL paper_ResolveRequest(const PAPERREQ* request, DDDSET* set, void* devmode, void* devData,
                          HANDLE printer, PAPERREQ* result, DWORD fields, BOOL customFlag);

// Merges the input's paper into the working devmode (a null working devmode:
// in place into the input). FALSE when an in-place request fails and the
// printer's own devmode has no paper to give.
BOOL dm_MergePaper(DDDSET* set, void* working, void* input, void* devData, HANDLE printer,
                   DWORD fields);

// The model's paper list: by 1 code, 2 form number, 3 name; what 1 code,
// 2 form number, 3 the name (LPCWSTR), 4 width and length (two LONG, 0.1 mm).
// 1 found, -1 no set, -2 no list, -3 not found, -100 bad arguments.
int paper_Find(DDDSET* set, int by, ULONG_PTR key, int what, void* out);

// A user size's entry text: the request's name, the separator (string
// 2009) and its width and length framed by string 703 in millimetres
// ("210", "297") or, with PAPER_UNIT_INCH, by string 9247 in inches with
// the decimal sign of string 9241 ("8.27", "11.69"; "8.2", "11.6" with
// PAPER_UNIT_ONE_DECIMAL as well). A new GlobalAlloc text; null when a
// string is missing or an argument is null.
#define PAPER_UNIT_INCH        0x1
#define PAPER_UNIT_ONE_DECIMAL 0x2
LPWSTR paper_FormatCustomSizeText(HMODULE module, const PAPERREQ* request, DWORD unit);

// Item 5200 of the device data (0 when unreadable).
DWORD dm_IsCustomSizeAllowed(void* devmode, void* devData);
// Normalises the devmode's paper for the printer in place.
BOOL dm_FixPaperForPrinter(DDDSET* set, HANDLE printer, void* devmode, void* devData);

// The paper list entry of a code: its size, its printable size and its
// margins {left, top} and {width - right, length - bottom}, in 0.1 mm.
// Results as paper_Find.
int paper_GetMargins(DDDSET* set, WORD code, SIZE* size, SIZE* printable, SIZE* marginsA,
                     SIZE* marginsB);
// TRUE when the code is the value of one of item 8's options in the
// printer's data file.
BOOL paper_IsModelOption(HANDLE printer, WORD code);
// The paper code of a spooler form: 1 found (a built-in form that is one of
// the model's papers gives its own number, else the option whose paper has
// the form's name gives its value), 2 no option matches, 10 the spooler has
// no name for the number or the driver data cannot be opened.
int paper_CodeForForm(HANDLE printer, DWORD formNumber, WORD* code);
// Makes the devmode's paper code agree with the spooler's forms: 0 when the
// paper is usable, non-zero otherwise. A user-defined paper's own code is
// usable as it stands, and a user-defined paper stored as its form or as
// the user size becomes its own code again (dm_MatchUserPaper).
int dm_MatchPaperToForm(HANDLE printer, DDDSET* set, void* devmode, void* devData);
// The user-defined paper a devmode's paper stands for, written back as its
// own code (262 to 266, 287 to 301), so that a sheet opened on a stored
// devmode shows the paper the user chose: the OK stores such a paper as
// its spooler form (the form's number, when a model paper has the form's
// size) or as the user size (256 with both size bits) carrying the form's
// name at the form's size. TRUE when item 8 was rewritten; a user size of
// another size, or one without such a name, stays the user size, and a
// paper the model's papers (item 8's options) do not list is left alone.
BOOL dm_MatchUserPaper(HANDLE printer, DDDSET* set, void* devmode);

// Saves (direction 1) the public paper length and width into items 1864
// and 1863 or restores them (direction 0). FALSE for another direction or a
// failed item access.
BOOL dm_SwapCustomSize(int direction, void* devmode, void* devData);
