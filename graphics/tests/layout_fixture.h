// An A4 page layout for the layout tests: the A4 paper with 4.2 mm
// margins as form and current paper, at 600 dpi and 100 %.
#pragma once

#include "graphics/layout/lay.h"

namespace vast::testing {

inline PAGELAYOUT A4Layout(WORD pages, WORD columns, WORD rows, DWORD order, DWORD cellLandscape) {
    PAGELAYOUT l{};
    PAPERREC a4{};
    a4.width = 2100;
    a4.height = 2970;
    a4.printableWidth = 2016;
    a4.printableHeight = 2886;
    a4.leftOffset = a4.topOffset = 42;
    l.form = l.current = a4;
    l.pagesPerSheet = pages;
    l.columns = columns;
    l.rows = rows;
    l.order = order;
    l.cellLandscape = cellLandscape;
    l.scale = 100;
    l.resolution[0] = l.resolution[1] = 600;
    return l;
}

} // namespace vast::testing
