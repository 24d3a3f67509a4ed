// The paper summary of the document pages: its text, the zoom that fits
// the paper to the output paper, and the paper geometry behind both.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Own handler of the summary label (control 3838).
LONG sum_PaperLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
// The zoom in percent; FALSE when a setting or paper cannot be read or a
// paper has no size.
BOOL sum_ComputeZoom(PAGECTX* context, LONG* zoom);
