// Booklet and poster imposition: which logical page goes on which half of
// which sheet side, how a long booklet is split into sets, and the
// transforms of a booklet half and of a poster tile (six floats, row
// vectors, in output pixels).
#pragma once

#include "graphics/layout/lay.h"
#include "win32.h"

struct _PDEV;

// A blank half.
#define BOOK_BLANK (-100)

// A booklet set: its first and last page.
typedef struct _BOOKSET {
    WORD first;
    WORD last;
} BOOKSET;

// One half of a booklet side, in pixels.
typedef struct _BOOKLETHALF {
    float formWidth, formHeight;
    float formLeft, formTop, formRight, formBottom; // printable edges
    float formMargins[4];                           // left, right, top, bottom
    DWORD landscape;
    float paperWidth, paperHeight;
    float paperLeft, paperTop, paperRight, paperBottom;
    WORD resolution[2];
    float gutter;
    DWORD half;
    BYTE turnRule;
    DWORD gutterFlag;
    DWORD binding2;
    DWORD layoutLandscape;
    DWORD alignment;
    DWORD shiftMode;
    SHORT shift[2];
} BOOKLETHALF;

// The tiles of a poster page.
typedef struct _POSTERTILES {
    float page[6]; // the whole logical page on the enlarged virtual page
    float tileWidth, tileHeight;
    WORD across, down;
    DWORD rowMajor;
    LONG firstColumn, lastColumn, columnStep;
    LONG firstRow, lastRow, rowStep;
} POSTERTILES;

// Sheet sides of a booklet of pages first..last (16-bit arithmetic).
int book_SideCount(WORD first, WORD last, DWORD cover);
// The page on one half of one side, or BOOK_BLANK.
int book_PageForHalf(WORD first, WORD last, WORD side, DWORD binding, DWORD half, DWORD order,
                     DWORD cover);
// The number of sets of count pages with sheetsPerSet sheets each; with a
// table (room for that many entries) their page ranges, from the last set
// backwards when reverse is set.
int book_SplitSets(WORD count, DWORD reverse, WORD sheetsPerSet, BOOKSET* table);
// 1 when the stored pages first..last fill a set, else 2.
int book_SetComplete(WORD first, WORD last, WORD sheetsPerSet, DWORD cover);
// The half layout of page n in half h of the current paper.
int book_HalfLayout(struct _PDEV* pdev, const PAGELAYOUT* layout, DWORD half, DWORD binding2,
                    WORD page, BOOKLETHALF* out);
int book_HalfTransform(const BOOKLETHALF* half, float m[6]);

int poster_Layout(const PAGELAYOUT* layout, WORD across, WORD down, POSTERTILES* tiles);
// The tiles of a page whose whole transform onto the enlarged page is
// given; fails unless that transform is upright or turned a quarter.
int poster_Tiles(const float page[6], WORD across, WORD down, float tileWidth, float tileHeight,
                 POSTERTILES* tiles);
int poster_TileTransform(const POSTERTILES* tiles, DWORD t, float m[6]);
// The crop marks of the poster sheet being ended.
int poster_DrawMarks(struct _PDEV* pdev);
