// Page margins per paper, for the printer (the chunked blob
// "PaperMarginArray", kind 4) or per user (the key "Paper Margin" below the
// printer's per-user key, one 20-byte REG_BINARY value "%u" per paper
// code). Setting 463 of the devmode tells which: 1 the user's key.
//
// Margins are signed lengths in 0.1 mm, default 46. They are shown in the
// order of the orientation in use (setting 7): top, bottom, right, left;
// and stored in one paper-relative order: portrait stores {top, bottom,
// left, right} of the shown record, landscape stores what it shows as
// {right, left, top, bottom}, so a paper's margins stay with the paper when
// the orientation changes.
//
// Entry (blob and user value alike): u16 paper code, u16 reserved, four i32
// margins in the stored order.
//
// Beside the store: the paper-source table, sixteen sources with the five
// setting ids of each.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/util/cnf.h"
#include "win32.h"

#define MARGIN_OK          1
#define MARGIN_NO_KEY      (-1)
#define MARGIN_MISSING     (-2)
#define MARGIN_WRITE       (-3)
#define MARGIN_NO_MEMORY   (-4)
#define MARGIN_BAD_ARG     (-5)
#define MARGIN_NOT_FOUND   (-100)

#define MARGIN_DEFAULT     46
#define MARGIN_ENTRY_SIZE  20
#define MARGIN_SUBKEY      u"Paper Margin"

#define MARGIN_TO_STORED 1
#define MARGIN_TO_SHOWN  2

typedef struct _MARGINREC {
    LONG value[4];
} MARGINREC;

typedef struct _MARGINARRAY {
    BYTE* entries; // count x 20 bytes, insertion order
    DWORD size;    // bytes
    DWORD count;
} MARGINARRAY;

int margin_Convert(int direction, WORD orientation, MARGINREC* stored, MARGINREC* shown);
// The printer's array (empty when none is stored or it cannot be read);
// null only when memory runs out. A stored blob's partial last entry is
// left out.
MARGINARRAY* margin_LoadArray(HANDLE printer);
int margin_SaveArray(HANDLE printer, const MARGINARRAY* array);
int margin_FreeArray(MARGINARRAY* array);
int margin_FindInArray(const MARGINARRAY* array, WORD paper, MARGINREC* stored);
int margin_PutInArray(MARGINARRAY* array, WORD paper, const MARGINREC* stored);
int margin_GetFromArray(WORD paper, MARGINREC* shown, const MARGINARRAY* array,
                        WORD orientation);
int margin_SetInArray(WORD paper, const MARGINREC* shown, MARGINARRAY* array, WORD orientation);
int margin_GetDefault(MARGINREC* record);
int margin_GetDefaultIn(MARGINREC* shown, WORD orientation);
// Opens (or creates, copying the machine-wide default tree: `base` +
// "Paper Margin", when it exists) the user's key. path, when given, holds
// 260 characters.
int margin_OpenUserKey(HANDLE printer, DDDSET* set, LPCWSTR base, HKEY* key, LPWSTR path);
int margin_ReadUserValue(HANDLE printer, DDDSET* set, LPCWSTR base, WORD paper,
                         MARGINREC* stored);
int margin_WriteUserValue(HANDLE printer, DDDSET* set, WORD paper, const MARGINREC* shown,
                          LPCWSTR base, WORD orientation);
int margin_ResetAll(HANDLE printer, DDDSET* set, BOOL userKey, LPCWSTR base);
// A paper's margins for the orientation: the user's value when the flag's
// low byte is set and the user has one, else the array's, else the default.
int margin_Get(HANDLE printer, DDDSET* set, WORD paper, MARGINREC* shown, LPCWSTR base,
               const MARGINARRAY* array, DWORD userKey, WORD orientation);

// The stored margins of a paper for the page setup of a print job: the
// user's value with the per-user flag, else the printer's array, else the
// default; out gets the stored record's third, fourth, first and second
// values (46 each to start). 0 done, -1 when the driver data cannot be
// opened or nothing answers.
int margin_GetForPage(HANDLE printer, WORD paper, BOOL perUser, LONG margins[4]);
BOOL tray_LookupSource(WORD source, WORD ids[5]);
BOOL tray_LookupSourceByItem(WORD id, WORD ids[2]);

// ---- Fit of the margins on a paper --------------------------------------
//
// A margin quadruple is {left, top, right, bottom} in 0.1 mm. In portrait
// (setting 7 is 1) left + right cross the paper's width and top + bottom
// its length; otherwise the other way round. A pair fits when its sum is
// smaller than the dimension it crosses.

struct _PAGECTX;

#define MARGIN_FITS       1
#define MARGIN_NO_FIT     (-1)
#define MARGIN_FIT_ERROR  0
#define MARGIN_MODE_QUAD  0 // the given quadruple on the axis of side `index`
#define MARGIN_MODE_SIZE  1 // the stored margins across size[index] (0 width, 1 length)
#define MARGIN_CUSTOM_PAPERS 21

// Mode 0: the quadruple against the paper's size (paper_GetSize). Mode 1:
// the paper's margins from the store (the user's key when perUser, else the
// array, else the default) against the new width or length. 1 fits, -1 does
// not, 0 error. settings->printer is the printer whose store is read.
int margin_CheckFit(const CHECKCTX* settings, WORD paper, int index, const LONG quad[4],
                    const LONG size[2], const MARGINARRAY* array, DWORD perUser, int mode);
// The same for a page: mode 0 the quadruple with side `index` set to value,
// mode 1 the width (index 0) or length (1) value, with the printer's margin
// array and setting 463 of the page's settings. Writes nothing.
int margin_SetForPaper(struct _PAGECTX* context, const LONG quad[4], WORD paper, int index,
                       LONG value, int mode);
// Every user-defined paper of the model's paper records (the first 21 in
// record order): each whose width or length its margins do not leave room
// on goes into codes at its position (the others 0). 1 all fit, -1 some do
// not, 0 error.
int margin_CheckAllCustom(HMODULE module, const CHECKCTX* settings, DWORD perUser,
                          WORD codes[MARGIN_CUSTOM_PAPERS]);
// The listed papers get the default margins, in the user's key with perUser
// else in the printer's array; setting 463 then takes perUser. 1 done, 0
// failed.
int margin_ResetListed(HMODULE module, const CHECKCTX* settings, BOOL perUser,
                       const WORD codes[MARGIN_CUSTOM_PAPERS]);
// One line per listed paper (string 706 with the paper and the default
// margin): appended to *text with `append` (the text grows), else a new
// text of the lines (frameId -3) or of the frame string holding them. The
// text is as long as its lines need. 1 done (nothing for an empty list), 0
// failed.
int margin_FormatConflicts(HMODULE module, const CHECKCTX* settings, LONG frameId,
                           const WORD codes[MARGIN_CUSTOM_PAPERS], LPWSTR* text, BOOL append);
