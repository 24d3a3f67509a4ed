// The favourites' state a sheet keeps, and the last-used settings stored
// as favourite slot 2 when an applied document sheet closes.
#pragma once

#include "common/ddd/ddd.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"

typedef struct _FAVSTATE FAVSTATE;

FAVSTATE* fav_CreateState(void);
void fav_FreeState(FAVSTATE** state);
void fav_SaveLastUsed(UISTATE* ui, const BYTE* devmode, const BYTE* devData, DWORD applied);
