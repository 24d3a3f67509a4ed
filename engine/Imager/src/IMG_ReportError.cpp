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
