// Shared internals of the platform stand-in (not part of its interface).
#pragma once

#include <string>

namespace vast::platform {

// Creates a host folder and its parents; true when it exists afterwards.
bool MakeDirectories(const std::string& hostPath);

// Called when the sandbox root changes: every module that caches state under
// the root (registry, spooler fixture, ...) drops it here.
void NotifySandboxChanged();

} // namespace vast::platform
