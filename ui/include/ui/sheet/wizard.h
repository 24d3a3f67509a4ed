// The three-step wizard pages and the custom-size page's edit pair.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"
