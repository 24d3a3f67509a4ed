// The Win32 stand-in: Windows' public names, signatures and widths over
// Linux, so that the driver's code reads as it would on Windows.
#pragma once

#include "win32/base.h"
#include "win32/error.h"
#include "win32/handle.h"
#include "win32/memory.h"
#include "win32/sync.h"
#include "win32/time.h"
#include "win32/file.h"
#include "win32/loader.h"
#include "win32/registry.h"
#include "win32/spool.h"
#include "win32/monitor.h"
#include "win32/text.h"
#include "win32/system.h"
#include "win32/profile.h"
#include "win32/ui.h"
#include "win32/crt.h"
#include "win32/gdi.h"
#include "win32/font.h"
#include "win32/winddi.h"
