// How a failed call of the job is told (failure.h).
#include "failure.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "vast/host.h"
#include "win32/error.h"

namespace vastprint {

// Sorts the thread's last error into one of three messages, so it has to run before another call
// can replace that error. The noted write failure is consulted for the two disk-full codes alone.
std::string CallFailure(const std::string& what, const std::string& where) {
    const DWORD e = GetLastError();
    if (e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL) {
        const vast::WriteFailure w = vast::LastWriteFailure();
        if (w.error == EFBIG && !w.path.empty()) {
            return what + " failed" + where + ": cannot write " + w.path + ": " +
                   std::strerror(EFBIG);
        }
        // A path of spool/a.prn gives the folder spool; an empty path or a bare a.prn gives none.
        const std::string folder =
            w.path.empty() ? std::string() : std::filesystem::path(w.path).parent_path().string();
        return what + " failed" + where + ": no space left on device" +
               (folder.empty() ? std::string() : " (" + folder + ")");
    }
    return what + " failed" + where + ", last error " + std::to_string(e);
}

} // namespace vastprint
