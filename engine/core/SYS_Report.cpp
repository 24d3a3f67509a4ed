/*
 * Prints one failure line and flushes it at once, so it outlives a crash.
 */
#include "SYS_Report.h"

#include <cstdio>

#include "SYS_Pool.h"

int SYS_ReportFailure(const char* module, int line) {
    std::printf("ERR:%s,%d\n", module, line);
    std::fflush(stdout);
    SYS_DebugPrint(nullptr, "ERR:%s,%d\n", module, line);
    return 1;
}
