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

// ---- Paper-source and output summaries -----------------------------------
//
// Texts are composed of the display names of settings (the name of the
// current value, pctx_GetItemName) and strings of the resource module.

// Paper sources of the summary: 1 the paper of the job (setting 8 through
// the source of setting 265), 2 to 4 the separator sheets of settings
// 404-406 (sources 407-409), 5 the separator of setting 332 (source 333).
#define SUM_SOURCE_FIRST 1
#define SUM_SOURCE_LAST  5

// One source's line: header (with withHeader), source 1's paper size, the
// "before the job" note, the source's name with its tray's paper size and
// media type in brackets; parts joined by ", ". devmode and devData, when
// given, stand in for the context's working pair. A new global block, or
// null when a setting cannot be read or the source is unknown.
LPWSTR sum_PaperSourceLine(int source, PAGECTX* context, BYTE* devmode, BYTE* devData,
                           BOOL withHeader);
// Sets control 3854 of the page to the lines of the sources the settings
// use (source 1 only for fax jobs). TRUE when set; the control keeps its
// text otherwise.
BOOL sum_ShowPaperSources(PAGECTX* context);
// The delivery, staple, punch, paper pair and output tray of the job into
// out (room characters, lines joined by "\r\n"). FALSE, with out left as
// it was, when a setting cannot be read or the text does not fit.
BOOL sum_OutputText(PAGECTX* context, LPWSTR out, DWORD room);

// ---- Summary rows ---------------------------------------------------------

// The first three setting ids (paper size, state, media type) of a paper
// source's row of the source table; FALSE for a code without a row.
BOOL tray_GetSourceIds(WORD source, WORD ids[3]);
// FALSE for control 1210, and for control 1016 when the setting's value is
// 48; TRUE otherwise (also when the value cannot be read).
BOOL sum_ShowsRow(PAGECTX* context, LONG controlId, WORD settingId);
// A new copy (global block) of text into *out, with cut set less its last
// bracketed part (paper_CutName mode 2). The copy, or null (*out null).
LPWSTR ui_DupText(LPWSTR* out, LPCWSTR text, BOOL cut);
// A new text (global block): the name, reduced to the text between its
// first "(" and last ")" with inner (kept whole without them), else cut
// before its last "(" or "["; one blank unless the name is empty or ends
// with one (nor before an empty value); the value. Null out of memory.
LPWSTR ui_JoinNameValue(LPCWSTR name, LPCWSTR value, BOOL inner);
// Draws state icon 1011 (the setting is 1) or 1012 (any other value) of
// the resource module at (left, the item's top). TRUE when drawn.
BOOL sum_DrawStateIcon(const DRAWITEMSTRUCT* item, PAGECTX* context, int left, WORD settingId);
// For a setting holding a custom media code (13-17): the name the user
// gave that media (settings 6401-6405) as a new global block in *text, and
// *set 1 when it is not empty. Other codes: TRUE with *text null and *set
// 0. FALSE when a setting cannot be read.
BOOL sum_GetItemText(PAGECTX* context, WORD settingId, LPWSTR* text, DWORD* set);
// Draws text on one line from (left, top) with the DC's font, cut to end
// before right with the ellipsis (string 477 of the module, else "...");
// a text that does not fit even as the ellipsis is drawn as the ellipsis.
// At most 255 characters are considered. 1; 0 without a DC or text.
LONG ui_DrawTextFit(int top, int left, HDC dc, HMODULE module, int right, LPCWSTR text);
// The draw callback (LIST_DRAW_CALLBACK) of the paper-source lists: the
// source's name up to dialog unit 78; for a source of the source table the
// state icon and its paper size with its state's name up to unit 135 and
// its media type to the right edge. data is the DRAWITEMSTRUCT. 1 drawn, 0
// not (no item, bad arguments).
LONG lst_DrawTrayRow(PAGECTX* context, const CTRLINFO* record, HWND control, LPARAM data);
