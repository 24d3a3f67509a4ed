// vastprint's port road (--port): the spooler's port thread and the status
// monitor played in the process. The spooled job goes through the language
// monitor to a printer simulator on the USB port, and the run waits until
// the printer has reported the job's end.
#pragma once

#include <cstdio>
#include <string>

#include "options.h"
#include "output.h"
#include "win32.h"

namespace vastprint {

// Sends the spooled job as the spooler's port thread does, through the
// language monitor to a printer simulator on `port`, and reports the pages
// the printer says it printed on `report`; false when the printer's count
// is not the job's `sides`.
bool PrintThroughPort(const std::u16string& printerName, const std::string& port, DWORD job,
                      const std::u16string& document, const Spool& spool, size_t sides,
                      const Settings& s, FILE* report, std::string* error);

} // namespace vastprint
