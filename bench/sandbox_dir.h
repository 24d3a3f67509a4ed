// A private temporary directory for a benchmark's engine files.
#pragma once

#include <cstdlib>
#include <string>

namespace vastbench {

// A fresh directory below the system's temporary directory, ending in '/'.
inline std::string TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vastbench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return "/tmp/";
    }
    return pattern + "/";
}

} // namespace vastbench
