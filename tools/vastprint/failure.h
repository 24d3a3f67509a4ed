// How a failed call of the job is told. A write that found no room reaches
// the caller as the platform's disk-full error (ERROR_DISK_FULL, or
// ERROR_HANDLE_DISK_FULL as Windows also documents it), whatever call it
// failed (a picture, a fill, a stroke, a text, EndPage, EndDoc...); the
// error names no file, so the file comes from the platform's note of the
// write that failed (vast::LastWriteFailure): a full disk is named with the
// folder of that file, a file that reached the process's file-size limit
// (EFBIG) with the file itself. Any other failure is told with its code.
#pragma once

#include <string>

namespace vastprint {

// "<what> failed: no space left on device (<folder>)", "<what> failed:
// cannot write <file>: File too large" or "<what> failed, last error <n>"
// for the thread's last error now; `where` goes after "failed" (" on page
// 3").
std::string CallFailure(const std::string& what, const std::string& where = std::string());

} // namespace vastprint
