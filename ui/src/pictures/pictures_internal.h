// What the picture files share among themselves.
#pragma once

#include "ui/sheet/pictures.h"

// A setting of the settings pair as a number (item_GetValue, read by its
// type); FALSE when it cannot be read or is a text.
bool pic_ReadNumber(const BYTE* devmode, const BYTE* devData, WORD settingId, LONG* value);
// The control record of a picture control on its page (the page's control
// set found through its page index, asked with message 2529); null when
// there is none.
const CTRLINFO* pic_FindRecord(SHEETCTX* sheet, HWND page, LONG controlId);
// What a picture record's control does with a message other than its
// painting: the record's click and erase requests, then the old procedure.
LRESULT pic_DefaultProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// The option-list picture of the current value of a picture control's
// setting (the driver data's bitmap of that option, held by the option
// list as its icon), drawn over the button face into a one-entry set: FALSE
// when the control has no setting, the value no option or the option no
// bitmap.
bool pic_OptionPictureSet(SHEETCTX* sheet, HWND page, LONG controlId, PICLAYER** set,
                          HPALETTE* palette);
