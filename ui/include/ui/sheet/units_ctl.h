// Length units on the pages: range labels, unit labels, the unit radio
// pair, and the rule that shows a control while another control has a given
// setting and value.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

// Own handlers of kind-10 range and unit labels and of the unit radio pair.
LONG ctl_RangeLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                        const CTRLINFO* record, const void* extra);
LONG ctl_UnitLabelProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra);
LONG ctl_UnitRadioProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra);
