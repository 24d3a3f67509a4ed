// What the colour pages' files share.
#pragma once

#include "ui/sheet/colour.h"
#include "ui/sheet/dispatch.h"

namespace colour {

// The page framework's helpers of own handlers, by their short names.
inline constexpr auto& NotifyCode = pctx_NotifyCode;
inline constexpr auto& IsActivation = pctx_IsActivation;
inline constexpr auto& PassOn = pctx_CallKindHandler;
inline constexpr auto& ReadNumber = pctx_ReadNumber;
// Writes a number with the type and size the setting's catalogue row gives.
bool WriteNumber(PAGECTX* context, WORD settingId, DWORD value);
// Makes the record's setting at that index current (no index: FALSE).
bool MakeCurrent(PAGECTX* context, const CTRLINFO* record, WORD settingId);

} // namespace colour
