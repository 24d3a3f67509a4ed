/*
 * Writes formatted error messages to the job's log and allocates objects from job memory,
 * reporting a failed allocation through the same log. IMG_OpenLog sets the log to null, and
 * messages are dropped while it is null.
 */
#include <cstdarg>

#include "IMG_JobContext.h"

void IMG_ReportError(IMG_JobContext* context, const char* format, ...) {
    if (context == nullptr || context->log == nullptr || format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vfprintf(context->log, format, args);
    va_end(args);
    std::fflush(context->log);
}

void IMG_OnError(IMG_JobContext*) {}

int IMG_OpenLog(IMG_JobContext* context, const char*) {
    if (context != nullptr) {
        context->log = nullptr;
    }
    return 0;
}

void IMG_CloseLog(IMG_JobContext*) {}

void* IMG_AllocObject(IMG_JobContext* context, size_t size, const char* typeName,
                      const char* sourcePath, int line) {
    void* block = context != nullptr ? SYS_Alloc(context->jobMemory, size) : nullptr;
    if (block == nullptr) {
        // A null context also ends here, but its report is dropped, so callers must test the
        // returned pointer.
        IMG_ReportError(context, "Cannot allocate object %s size = %d file = %s line = %d\n",
                        typeName, int(size), sourcePath, line);
    }
    return block;
}
