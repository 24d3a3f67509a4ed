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
