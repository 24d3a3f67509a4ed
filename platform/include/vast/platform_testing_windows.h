// Hooks through which tests and tools drive the headless window system:
// pumping the thread's queue and counting its windows. Product code never
// calls these.
#pragma once

#include <cstddef>

#include "win32/base.h"

namespace vast::testing {

// Dispatches every message waiting in the calling thread's queue, and the
// WM_TIMER of each timer that is due (at most one per timer); answers how
// many it dispatched.
VAST_API size_t PumpMessages();
// Windows alive on the calling thread (for leak checks).
VAST_API size_t OpenWindowCount();

} // namespace vast::testing
