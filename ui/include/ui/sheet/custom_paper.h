// The custom paper size dialog: names and sizes of the model's 20
// user-defined papers, each with a spooler form of its own. While the dialog
// is open its entries hang on the sheet's UI state (UISTATE::customPapers).
#pragma once

#include "ui/sheet/dispatch.h"
#include "win32.h"

#define CPD_PAPERS     20
#define CPD_NAME_CHARS 32
#define CPD_NAME_BYTES 14 // a user name's limit in ANSI bytes
#define CPD_EDIT_CHARS 20

// Results of cpd_AcceptWidth and cpd_AcceptLength.
#define CPD_ACCEPTED           1
#define CPD_OUT_OF_RANGE       (-1)
#define CPD_LENGTH_BELOW_WIDTH (-2)
#define CPD_WIDTH_ABOVE_LENGTH (-3)
#define CPD_MARGINS_NO_FIT     (-4)

// One user-defined paper; the first entry of the list also carries the
// dialog-wide fields. Sizes and limits in 0.1 mm.
typedef struct _CUSTOMPAPER {
    WCHAR formName[CPD_NAME_CHARS + 1];
    WORD paperCode; // of the paper record, 0 when the model has fewer
    WORD width, length;
    WCHAR userName[CPD_NAME_CHARS + 1];
    LONG minWidth, minLength, maxWidth, maxLength;
    struct _CUSTOMPAPER* next;
    // Dialog-wide (first entry only).
    SHORT widthPos, lengthPos; // last positions of the two spin controls
    DWORD suppress;            // a message about a field is up: focus changes are not checked
    WORD unit;                 // 0 millimetre, 1 inch
    BOOL maySaveForms;
    BOOL oneDecimal;           // inch sizes in the list with one decimal
    LONG selected;             // the paper the fields show
} CUSTOMPAPER;

// Builds the 20 entries (or refreshes an existing list in place); FALSE
// when the UI state is missing or memory runs out (nothing is left hung).
BOOL cpd_Build(PAGECTX* context);
void cpd_Free(HWND dialog);
// The same on a UI state: its end frees entries a dialog that ended
// without OK or Cancel left.
void cpd_FreeEntries(UISTATE* ui);
CUSTOMPAPER* cpd_GetList(HWND dialog);
// The n-th entry (0-based), null past the end.
CUSTOMPAPER* cpd_Entry(CUSTOMPAPER* list, LONG n);
BOOL cpd_FillList(HWND dialog);

// A length (0.1 mm) as the edit shows it in the unit: millimetres with one
// decimal, inch (0.01 inch, clamped into the shown limits) with two.
BOOL cpd_FormatLength(LONG tenthMm, WORD unit, LONG shownLow, LONG shownHigh, LPWSTR out,
                      DWORD room);
// An edit text as 0.1 mm (unit 0) or 0.01 inch (unit 1): digits, then at
// most one decimal sign and one (millimetre) or two (inch) digits; -1 for
// anything else or a value beyond 1,000,000.
LONG cpd_ParseLength(LPCWSTR text, WORD unit);
// The four limits in the shown unit: 0.1 mm, or 0.01 inch (to 0.1 inch with
// oneDecimal).
void cpd_DisplayBounds(const CUSTOMPAPER* entry, WORD unit, BOOL oneDecimal, LONG* minWidth,
                       LONG* maxWidth, LONG* minLength, LONG* maxLength);
// The edit's text checked and stored in the selected entry (CPD_* above).
LONG cpd_AcceptWidth(PAGECTX* context, HWND dialog);
LONG cpd_AcceptLength(PAGECTX* context, HWND dialog);
// 1 when the name of edit 1204 may be stored, else 0 after the message.
LONG cpd_ValidateName(HWND dialog);
// TRUE when this user may change the spooler's forms.
BOOL cpd_CanSaveForms(LPCWSTR printerName);
// Forms, sizes and names into the spooler, the working device data and the
// printer's device data. FALSE when a step failed (what was written stays).
BOOL cpd_SaveSizes(PAGECTX* context, HWND dialog);
BOOL cpd_SaveNames(PAGECTX* context, HWND dialog);

// Button 1065's action on the device pages: the dialog, one descriptor for
// each page that opens it.
extern const BUTTONACTION kOpenCustomPaperFrom5, kOpenCustomPaperFrom46;
