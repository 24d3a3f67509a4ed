#include <filesystem>
#include <system_error>

#include "internal.h"

namespace vast::platform {

bool MakeDirectories(const std::string& hostPath) {
    std::error_code ec;
    std::filesystem::create_directories(hostPath, ec);
    return std::filesystem::is_directory(hostPath, ec);
}

void NotifySandboxChanged() {
    // Modules with cached state under the root reset it here.
}

} // namespace vast::platform
