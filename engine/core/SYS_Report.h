// The failure report of the page manager and the renderer: "ERR:%s,%d\n"
// with the module's source path and a line number that is part of the
// module's interface (each module names its lines as constants). The text is
// printed to standard output and handed to the debug hook; the report never
// stops the engine.
#pragma once

// Prints and hands on the report; returns 1, the failure result of the page
// manager and the renderer, so that callers can `return SYS_ReportFailure(...)`.
int SYS_ReportFailure(const char* module, int line);
