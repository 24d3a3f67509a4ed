// Hooks through which tests steer the platform stand-in. Product code never
// calls these.
#pragma once

#include <string>

#include "win32/base.h"

namespace vast::testing {

// Points the sandbox at a new root (created if missing) and drops every
// cached state that lives under the old one (registry tree, spooler
// fixture). Passing an empty string returns to the environment's root.
VAST_API void SetSandboxRoot(const std::string& hostPath);

} // namespace vast::testing
