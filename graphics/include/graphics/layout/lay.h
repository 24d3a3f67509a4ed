// N-up and page layout: the paper records of the form GDI draws on and of
// the engine page, the job's page layout, and the six-float transforms
// (m11, m12, m21, m22, dx, dy, applied to row vectors) that carry a logical
// page into its cell of the engine page. Lengths of the layout are 0.1 mm;
// transforms are in output pixels.
#pragma once

#include "win32.h"

struct _PDEV;

typedef struct _PAPERREC {
    WORD code;
    WORD width; // 0.1 mm
    WORD height;
    WORD printableWidth;
    WORD printableHeight;
    WORD leftOffset;
    WORD topOffset;
    WORD zero[2];
    WORD left; // margins
    WORD right;
    WORD top;
    WORD bottom;
    WORD sentMargins; // 1: the margins are the page's sent ones, not the paper's own
    DWORD fit;
} PAPERREC;
static_assert(sizeof(PAPERREC) == 32);

#define LAY_MAX_CELLS 32

typedef struct _PAGELAYOUT {
    PAPERREC form;
    DWORD landscape;
    PAPERREC current;
    PAPERREC previous;
    BYTE turnRule;
    DWORD duplexBinding; // 0 one-sided, 1 short edge, 2 long edge
    DWORD bindingPosition; // 0 none, 1 left, 2 right, 3 top, 4 bottom
    WORD bindingMargin[2]; // front, back
    DWORD customScaling;
    WORD scale; // percent
    DWORD fitSwitch;
    WORD currentTray;
    DWORD order; // the N-up order setting 0..6
    WORD pagesPerSheet;
    DWORD rotatedCells;
    WORD columns;
    WORD rows;
    DWORD layoutLandscape;
    DWORD cellLandscape;
    WORD resolution[2];
    DWORD alignment;
    DWORD shiftMode;
    SHORT shift[2];
    DWORD backTurn; // back sides turn by half a turn about the paper (feed direction)
} PAGELAYOUT;

// The layout in output pixels as the cell geometry works on it: the form's
// printable size (turned in landscape), the target paper and the box on it
// that the page goes into (offsets from the paper's top-left corner), and
// the placement switches. Binding margins and the shift are pixels too.
typedef struct _LAYINPUT {
    float printWidth, printHeight;
    float paperWidth, paperHeight;
    float boxLeft, boxTop, boxWidth, boxHeight;
    DWORD bindingPosition; // 0 none, 1 left, 2 right, 3 top, 4 bottom
    DWORD duplexBinding;
    float bindingMargin[2]; // front, back
    BOOL turned;            // half a turn about the printable area
    DWORD customScaling;
    WORD scale;
    DWORD fitSwitch; // the box shrinks from the binding edge instead of moving
    DWORD order;
    WORD pagesPerSheet;
    WORD columns;
    WORD rows;
    DWORD cellLandscape;
    DWORD alignment;
    DWORD shiftMode;
    float shift[2];
    DWORD backTurn;
    // Where the page's printable corner moves before anything else, x
    // rightwards and y upwards: a form with sent margins moves it from its
    // own offsets to those margins; 0 for any other form.
    float start[2];
} LAYINPUT;

// The identity and the composition "a then b".
void lay_Identity(float m[6]);
void lay_Compose(const float a[6], const float b[6], float out[6]);
// The placement order (0..7) of an N-up order setting.
DWORD lay_CellOrder(DWORD setting, WORD pagesPerSheet, DWORD cellLandscape);
// Row (from the bottom) and column of cell index o in a placement order.
void lay_CellPosition(DWORD order, DWORD o, WORD columns, WORD rows, WORD* row, WORD* column);
// Whole-pixel correction of a mirrored transform's translation.
void lay_AdjustMirror(float m[6]);

// Whether the turn rule (0 never, 1 landscape, 2 portrait, 3 always)
// turns a page of this orientation by half a turn.
BOOL lay_IsTurned(BYTE rule, DWORD landscape);
// A layout length in 0.1 mm as output pixels at this resolution (dpi).
float lay_ToPixels(float value, float resolution);
// The layout's lengths in pixels.
void lay_BuildInput(const PAGELAYOUT* layout, LAYINPUT* in);
// Transform of a logical page into cell c (0..31) on side s (0, 1) in page
// coordinates (y upwards from the paper's bottom edge); with cellBox, the
// cell's left, right, bottom and top edges there.
int lay_CellGeometry(const LAYINPUT* in, DWORD cell, DWORD side, float m[6], float cellBox[4]);
// The device transform of cell c on side s of a layout in pixels, as
// lay_GetCellTransform gives it for a PAGELAYOUT.
int lay_GetInputTransform(const LAYINPUT* in, DWORD cell, DWORD side, float m[6]);
// From page coordinates to the engine page's pixels (y down from the top
// of a paper this high), corrected by whole pixels where mirrored.
void lay_ToDevice(const float page[6], float paperHeight, float m[6]);

// Fills the layout from the devmode; -1 on a bad value.
int lay_Setup(struct _PDEV* pdev, PAGELAYOUT* layout);
// The paper records from the PDEV's requested and device geometries. With
// the sent-margins switch (387) the form takes the margins sent with the
// page's parameters, read {left, top, right, bottom} of the paper upright,
// unless a pair of them leaves no room across the form.
int lay_ReadFormPaper(struct _PDEV* pdev, PAPERREC* paper);
// The margins a paper record has of itself: its centred offsets on the
// left and top, the rest of the paper on the right and bottom.
void lay_SetOwnMargins(PAPERREC* paper);
int lay_ReadPaper(struct _PDEV* pdev, PAPERREC* paper);

// Transform of a logical page into cell c (0..31) on side s (0, 1).
int lay_GetCellTransform(const PAGELAYOUT* layout, DWORD cell, DWORD side, float m[6]);
// Cell 0 of a one-up copy of the layout on the current paper.
int lay_GetSheetTransform(const PAGELAYOUT* layout, DWORD side, float m[6]);
// Device rectangle of cell n (< 32), truncated.
int lay_GetCellRect(const PAGELAYOUT* layout, DWORD cell, DWORD side, LONG rect[4]);

// Whether the cells of a layout with this many pages per sheet are turned:
// for 2, 8 and 32 pages when the devmode is landscape, for the others when
// it is not.
BOOL lay_IsCellRotated(struct _PDEV* pdev, WORD pagesPerSheet);
// Transform of an overlay tile placed at (x, y) device pixels; mode 0 for
// an upright page, else one turned a quarter onto the sheet.
int lay_GetTileTransform(struct _PDEV* pdev, LONG x, LONG y, DWORD mode, float m[6]);
// The mode overlay tiles are placed with: whether the logical page itself
// lies turned a quarter on the sheet (its cells are landscape ones), so
// that tiles and annotation lines run along the page's own text lines as
// everything else drawn on the page does. A booklet keeps the cell test.
DWORD lay_GetTileMode(struct _PDEV* pdev);

// One line through the drawing state (pixels).
int lay_DrawLine(struct _PDEV* pdev, LONG x1, LONG y1, LONG x2, LONG y2);
// Frames around the first count cells of the finished engine page.
int gdi_DrawCellBorders(struct _PDEV* pdev, DWORD count);
int lay_DrawCellBorders(struct _PDEV* pdev);
