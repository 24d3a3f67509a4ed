// The job operations the GDI translation needs from the job engine: the
// page must be open in the engine before anything is drawn, and stroke
// transforms go through the page axis.
#include "dst.h"
#include "gdi.h"
#include "job.h"

int job_EnsurePageStarted(PDEV* p) {
    // The engine sheet is opened by the job engine; drawing before it is
    // refused rather than sent to an engine without a page.
    const DWORD open = JOB_STARTED | JOB_SETUP | JOB_SHEET;
    if ((p->docState & DOC_FAILED) || job_IsAborted(p) || (p->job.state & open) != open) {
        return -1;
    }
    return 0;
}

int job_SetPageAxis(PDEV* p, const float axis[6]) {
    return p->drawState && dst_SetAxis(p->drawState, axis) == 0 ? 0 : -1;
}
