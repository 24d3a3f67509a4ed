// Tooltips of the pages (plain tools, the settings summary over the printer
// picture, the preview tips) and context help.
#pragma once

#include "ui/sheet/controls.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/sheet_ctx.h"
#include "win32.h"
