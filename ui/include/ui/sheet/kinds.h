// The kind handlers of radio buttons, push buttons, check boxes, scroll
// bars, up-down controls, static texts, name parts, track bars, palette
// icons and controls without a value.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"

LONG ctl_ButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
LONG ctl_StaticProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                    const CTRLINFO* record, const void* extra);
