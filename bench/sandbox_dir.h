// A private temporary directory for a benchmark's engine files.
#pragma once

#include <cstdlib>
#include <string>

#include "vast/host.h"

namespace vastbench {

// A fresh directory below the system's temporary directory, ending in '/',
// that host paths may name.
inline std::string TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vastbench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        pattern = "/tmp";
    }
    vast::AllowHostFolder(pattern, vast::HostFolderUse::Write);
    return pattern + "/";
}

} // namespace vastbench
