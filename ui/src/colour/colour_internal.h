// What the colour pages' files share.
#pragma once

#include "ui/sheet/colour.h"

namespace colour {

// The code of a PSN_* notification, 0 for any other message.
UINT NotifyCode(UINT message, LPARAM lParam);
// PSN_SETACTIVE or the refresh message.
bool IsActivation(UINT message, LPARAM lParam);
// The kind handler of the record being dispatched, 0 without one.
LONG PassOn(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam, const CTRLINFO* record,
            const void* extra);
// A setting of the page context's working pair as a number.
bool ReadNumber(PAGECTX* context, WORD settingId, DWORD* value);
// Writes a number with the type and size the setting's catalogue row gives.
bool WriteNumber(PAGECTX* context, WORD settingId, DWORD value);
// Makes the record's setting at that index current (no index: FALSE).
bool MakeCurrent(PAGECTX* context, const CTRLINFO* record, WORD settingId);

} // namespace colour
