// The imager job's shared record. Every engine object of a job keeps a
// pointer to it: objects allocate from its job memory and report through its
// log stream.
#pragma once

#include <cstdio>

#include "SYS_Pool.h"

struct PM_PageManager;
struct RND_Renderer;
struct IMG_FontManager;
struct ES_Distributor;
struct IMG_Job;

struct IMG_JobContext {
    SYS_JobMemory* jobMemory; // first: every allocation of the job goes here
    PM_PageManager* pageManager;
    RND_Renderer* renderer;
    FILE* log; // reports are written only while a log is open
    IMG_FontManager* fontManager;
    ES_Distributor* edgeSinkSet;
    IMG_Job* job;
};

// Formats a report onto the context's log and flushes it; does nothing
// without a context or an open log. Never fails, never changes a result.
void IMG_ReportError(IMG_JobContext* context, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// "Cannot allocate object %s file = %s line = %d\n" for the named object.
#define IMG_REPORT_NO_OBJECT(context, name, module)                                                \
    IMG_ReportError((context), "Cannot allocate object %s file = %s line = %d\n", (name),          \
                    (module), __LINE__)

// The null value of the check texts.
#define IMG_NULL nullptr

// The hook every failed check calls right after its report: does nothing.
void IMG_OnError(IMG_JobContext* context);
// Called once by job creation with the name "IMG_LOG.txt": the log stays
// closed, so no report is ever written. 0.
int IMG_OpenLog(IMG_JobContext* context, const char* name);
void IMG_CloseLog(IMG_JobContext* context);
// size bytes of the context's job memory; null (reported) when it has none.
void* IMG_AllocObject(IMG_JobContext* context, size_t size, const char* typeName,
                      const char* sourcePath, int line);

// A REQUIRE check: when the condition fails, reports its text with the
// module's source path and the line, calls the on-error hook and returns
// `failure` from the enclosing function.
#define IMG_REQUIRE_OR(context, module, condition, failure)                                        \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            IMG_ReportError((context), "REQUIRE(%s) failed\n file = %s\n line = %d\n", #condition, \
                            (module), __LINE__);                                                   \
            IMG_OnError(context);                                                                  \
            return failure;                                                                        \
        }                                                                                          \
    } while (0)
#define IMG_REQUIRE(context, module, condition) IMG_REQUIRE_OR(context, module, condition, -1)
