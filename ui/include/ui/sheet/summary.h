// The paper summary of the document pages: its text, the zoom that fits
// the paper to the output paper, and the paper geometry behind both; and
// the picture placeholder the pages put pictures on.
#pragma once

#include "common/ddd/cst.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Own handler of the summary label (control 3838): hidden on models of
// device class 3 or 4, else its text (and the sheet's tooltip text) is the
// summary at every activation and refresh. A summary that cannot be made
// leaves the old text.
LONG sum_PaperLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
// The paper's name, the output paper's name when it differs (string 9242
// before it) and the zoom (string 9243 with the percentage) or, for layouts
// that have no single zoom, string 9244; into out (room characters).
BOOL sum_FormatPaperText(PAGECTX* context, LPWSTR out, DWORD room);
// The zoom in percent; FALSE when a setting or paper cannot be read or a
// paper has no size (zero input size, or an output size that the binding
// margin uses up).
BOOL sum_ComputeZoom(PAGECTX* context, LONG* zoom);

// A paper code's geometry in 0.1 mm over a sheet's working settings: full
// size, printable size, and the margins {left, top} and {right, bottom};
// each out argument optional. The user size (256) takes its size from the
// devmode; a spooler form of the sheet's paper list (512 and up) its
// entry's; any other code its paper record, whose printable size
// paper_GetPrintableSizeForUI gives. FALSE when a part asked for cannot be
// read.
BOOL paper_GetGeometry(const CSTCONTEXT* settings, WORD code, SIZE* size, SIZE* printable,
                       SIZE* marginsA, SIZE* marginsB);
// The printable size of a paper record: for a user-defined paper (codes
// 256 and 262-266, 287-301) its size less the record's margins, each side
// kept between the record's printable and maximum printable size; for any
// other code the record's printable size.
BOOL paper_GetPrintableSizeForUI(const CSTCONTEXT* settings, const DDDREC_PAPER* record,
                                 WORD code, LONG* width, LONG* length);

// Cuts a paper name in place for short texts. Mode 0: at the last "(",
// then at the last "["; mode 1: the same, then a trailing separator
// (string 2009) left by a cut goes too; mode 2: the part from the last "("
// through the last ")" is taken out. The text.
#define PAPER_CUT_BRACKETS 0
#define PAPER_CUT_NAME     1
#define PAPER_CUT_INNER    2
LPWSTR paper_CutName(LPWSTR text, int mode);

// A picture placeholder: a visible "STATIC" child (SS_BITMAP,
// SS_CENTERIMAGE, SS_REALSIZEIMAGE) with the control id, at the given
// rectangle of the parent's client area (null: at the origin, sized by the
// picture it gets), at the top of the z-order. 1 created, 0 not.
LONG ui_CreateStaticPicture(DWORD exStyle, HWND parent, LONG controlId, const RECT* place,
                            HMODULE module);

// The paper size and media type of a paper source code, from the source
// table's size and type settings (the size left out when it is 273, the
// type when it is 28), joined by ", "; a new global block, or null.
LPWSTR sum_TrayPaperText(PAGECTX* context, WORD sourceCode);
