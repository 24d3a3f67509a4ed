// The job life cycle: the document and page workers, the job's state and
// the overlay and page-colour words.
#include "graphics/job/job.h"

#include <cstring>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "graphics/color/clr.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/escape/esc.h"
#include "graphics/fax/fax.h"
#include "graphics/gdi/gdi.h"
#include "graphics/gdi/gdi_text.h"
#include "graphics/image/img.h"
#include "graphics/job/jobinfo.h"
#include "graphics/stream/strm.h"
#include "graphics/temp/tmp.h"

namespace {

constexpr WORD kDrawStateTable = 6;

bool HasJobBits(const PDEV* p, DWORD bits) {
    return (p->job.state & bits) == bits;
}

// A sheet is open in a started, set-up job.
bool SheetOpen(const PDEV* p) {
    return HasJobBits(p, JOB_STARTED | JOB_SETUP | JOB_SHEET);
}

PDEV* ValidPdev(SURFOBJ* surface) {
    PDEV* p = ddi_PdevOf(surface);
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return p;
}

} // namespace

// --- GDI's document calls

BOOL ddi_StartDoc(SURFOBJ* surface, LPWSTR documentName, DWORD jobId) {
    PDEV* p = ValidPdev(surface);
    if (!p) {
        return FALSE;
    }
    trc_DumpDevmode(TRC_CAT_STARTDOC, u"<INPUT  DEVMODE>", &p->devmode, p->devData);
    p->docState |= DOC_OPEN;
    if (p->docState & DOC_CONTINUED) {
        return TRUE;
    }
    // Each document starts afresh: the failure of an earlier one on this
    // PDEV does not fail its pages.
    p->docState &= ~DOC_FAILED;
    // A job an aborted document left behind goes first, as at the surface's
    // end, so that nothing of it leaks.
    if (p->stream || p->job.state) {
        job_Cleanup(p);
    }
    int result = job_Init(p, p->printer);
    if (result == 0) {
        result = job_StartDoc(p, documentName, nullptr);
    }
    // A job written to a file must be able to write it: a folder or name
    // that cannot be used fails the document now, before any page, with
    // the reason as the last error.
    DWORD failure = ERROR_SUCCESS;
    if (result == 0 && p->settings.jobToFile && job_CheckCopyFile(p) != 0) {
        failure = GetLastError();
        trc_Printf(u"DrvStartDoc: the job's copy file cannot be written");
        result = -1;
    }
    if (result == 0) {
        result = job_SetJobId(p, jobId);
    }
    p->docState &= ~(DOC_FIRSTPAGE | DOC_PAGEOPEN);
    // The engine is set up even when a step before failed; what it built
    // goes when the job is cleaned up.
    if (eng_Setup(p) != 0) {
        result = -1;
    }
    if (result != 0) {
        p->docState |= DOC_FAILED;
        if (failure != ERROR_SUCCESS) {
            SetLastError(failure);
        }
        return FALSE;
    }
    return TRUE;
}

BOOL ddi_StartPage(SURFOBJ* surface) {
    PDEV* p = ValidPdev(surface);
    if (!p) {
        return FALSE;
    }
    trc_DumpDevmode(TRC_CAT_STARTPAGE, u"<INPUT  DEVMODE>", &p->devmode, p->devData);
    if (p->docState & DOC_FAILED) {
        // The document's start failed: its pages are lost.
        SetLastError(ERROR_PRINT_CANCELLED);
        return FALSE;
    }
    if (p->docState & DOC_PAGEOPEN) {
        return TRUE;
    }
    if (!job_IsDocSetUp(p)) {
        p->docState |= DOC_FIRSTPAGE;
    }
    // The first clipped drawing of a page always starts from a reset clip.
    gdi_ResetClipState(p);
    p->docState |= DOC_PAGEOPEN;
    p->docState &= ~DOC_CONTINUED;
    return TRUE;
}

BOOL ddi_SendPage(SURFOBJ* surface) {
    PDEV* p = ValidPdev(surface);
    if (!p) {
        return FALSE;
    }
    BOOL result = TRUE;
    // A job given up earlier (a write failed) loses this page too.
    const bool givenUp = !(p->docState & DOC_FAILED) && job_IsAborted(p);
    // A document whose start failed sends nothing, and GDI's page calls
    // still succeed. Images still waiting for their group go out first.
    if (!(p->docState & DOC_FAILED) && gdi_FlushImages(p, 1) != 0) {
        result = FALSE;
    }
    if (!(p->docState & DOC_FAILED) && job_SendPage(p) != 0) {
        result = FALSE;
    }
    p->docState &= ~DOC_PAGEOPEN;
    if (!result && givenUp) {
        SetLastError(ERROR_PRINT_CANCELLED);
    }
    return result;
}

BOOL ddi_EndDoc(SURFOBJ* surface, FLONG flags) {
    PDEV* p = ValidPdev(surface);
    if (!p) {
        return FALSE;
    }
    DWORD failure = ERROR_SUCCESS;
    if (flags & ED_ABORTDOC) {
        // The job stays with the PDEV until its surface ends or the next
        // document starts.
        job_AbortDoc(p);
    } else {
        if (p->docState & DOC_FIRSTPAGE) {
            // A job that was running and could not be written is reported:
            // its pages are lost. So is one given up during the document (a
            // write failed on the way): it must not pass for printed.
            const bool running = job_IsStarted(p) && !job_IsAborted(p);
            const bool givenUp = job_IsAborted(p);
            SetLastError(ERROR_SUCCESS);
            if (job_EndDoc(p) != 0 && running) {
                failure = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
            } else if (givenUp) {
                failure = ERROR_PRINT_CANCELLED;
            }
        }
        // Also a document without pages lets its engine go.
        if (p->stream) {
            eng_Shutdown(p->stream);
        }
        job_Cleanup(p);
    }
    p->docState &= ~(DOC_OPEN | DOC_FIRSTPAGE | DOC_CONTINUED);
    if (failure != ERROR_SUCCESS) {
        SetLastError(failure);
        return FALSE;
    }
    return TRUE;
}

// --- The job

BOOL job_IsStarted(const PDEV* p) {
    return (p->job.state & JOB_STARTED) != 0;
}

BOOL job_IsDocSetUp(const PDEV* p) {
    return HasJobBits(p, JOB_STARTED | JOB_SETUP);
}

BOOL job_IsAborted(const PDEV* p) {
    return (p->job.state & JOB_ABORTED) != 0;
}

BOOL job_CheckAbort(PDEV* p) {
    SURFOBJ* so = p && p->surface ? EngLockSurface(p->surface) : nullptr;
    if (!so) {
        return FALSE;
    }
    const BOOL end = EngCheckAbort(so);
    EngUnlockSurface(so);
    return end;
}

int job_Init(PDEV* p, HANDLE printer) {
    std::memset(&p->settings, 0, sizeof p->settings);
    std::memset(&p->doc, 0, sizeof p->doc);
    ddd_GetCapabilities(p->dddMain, p->capabilities);
    const DWORD version = job_GetSettingsVersion(&p->devmode, p->devData);
    if (job_ReadSettings(&p->settings, version, &p->devmode, p->devData, p->capabilities) != 0) {
        trc_Printf(u"job_Init: a job setting is out of range");
        return -1;
    }
    p->job = JOBSTATE{};
    p->jobPrinter = printer;
    if (p->faxDevice) {
        // The fax data start again from the options and the printer's
        // stored list; the interface library may replace the list.
        fax_SetList(p, nullptr, 0);
    }
    return job_CreateStream(p);
}

int job_StartDoc(PDEV* p, LPCWSTR documentName, LPCWSTR outputName) {
    p->job.state &= ~JOB_ABORTED;
    LPWSTR base = nullptr;
    ddd_GetRegistryBase(p->dddMain, 0, &base);
    tmp_SetRegistryBase(base);
    if (base) {
        GlobalFree(base);
    }
    p->job.startTick = GetTickCount();
    p->job.storeState = 0;
    p->job.flags = 0;
    p->job.state = JOB_STARTED;
    // Every job, one written to a file too, hands the drawing state the
    // first element of general table 6.
    dst_Destroy(p->drawState);
    p->drawState = dst_Create(p, ddd_GetNumber(p->dddMain, kDrawStateTable, 4, 0));
    if (!p->drawState) {
        return -1;
    }
    // The colour context and the colour-check cell of the document.
    clr_Release(&p->colorCtx);
    gdi_FreeColorCheckCell(p->colorCheck);
    p->colorCheck = gdi_CreateColorCheckCell();
    if (!p->colorCheck || clr_Setup(&p->colorCtx, p, res_GetModule()) != 0) {
        return -1;
    }
    // The pending-image queue and the image encoders' scratch file.
    gdi_FreeImageQueue(p->imageFile, p->imageQueue);
    p->imageFile = nullptr;
    p->imageQueue = nullptr;
    if (gdi_CreateImageQueue(&p->imageFile, &p->imageQueue, 0, res_GetModule()) != 0) {
        return -1;
    }
    str_CopyN(p->doc.documentName, documentName ? documentName : u"", JOBDOC_NAME_CHARS + 1);
    str_CopyN(p->doc.outputName, outputName ? outputName : u"", JOBDOC_NAME_CHARS + 1);
    if (jinfo_Create(p) != 0) {
        return -1;
    }
    return job_OpenOutput(p);
}

int job_SetJobId(PDEV* p, DWORD jobId) {
    p->jobId = JOBID{jobId, 0};
    return 0;
}

int job_SendPage(PDEV* p) {
    if (job_IsAborted(p) || !job_IsStarted(p)) {
        return -1;
    }
    if (p->faxDevice && p->fax.oneJob) {
        // The device takes the whole list in one job: only the cover goes.
        if (p->job.pagesSent == 0 && !job_IsDocSetUp(p)) {
            return job_SetupDocument(p);
        }
        return 0;
    }
    if (job_EndPage(p) != 0) {
        job_AbortDoc(p);
        return -1;
    }
    return 0;
}

int job_EndDoc(PDEV* p) {
    if (job_IsAborted(p) || !job_IsStarted(p)) {
        return -1;
    }
    if (p->job.state & JOB_PAGE) {
        job_EndPage(p);
        if (p->job.state & JOB_PAGE) {
            return -1;
        }
    }
    if (p->job.state & JOB_SHEET) {
        job_EndSheet(p);
        if (p->job.state & JOB_SHEET) {
            return -1;
        }
    }
    int result = 0;
    if (p->job.storeState != 0 && job_IsDocSetUp(p)) {
        // Held pages: played now, the job started first when it waited.
        result = job_EndStoredDocument(p);
    } else if (p->job.pagesSent > 0 && job_IsDocSetUp(p)) {
        result = job_EndJob(p);
    }
    if (p->faxDevice) {
        fax_DeleteFile(p);
    }
    // The document monitor follows a job whose output closed well.
    const bool closed = job_CloseOutput(p) == 0;
    fax_EndMonitor(p, result == 0 && closed);
    fax_FreeList(p);
    jinfo_Destroy(p);
    // What applications overrode through escapes goes back in the devmode.
    esc_RestoreItems(p);
    p->job.state &= ~(JOB_STARTED | JOB_SETUP);
    return result;
}

int job_AbortDoc(PDEV* p) {
    if (job_IsAborted(p) || !job_IsStarted(p)) {
        return -1;
    }
    p->job.state |= JOB_ABORTED;
    job_CloseOutput(p);
    fax_EndMonitor(p, FALSE);
    jinfo_Destroy(p);
    p->job.state &= ~(JOB_STARTED | JOB_SETUP);
    return 0;
}

int job_FreeJobData(PDEV* p) {
    dst_Destroy(p->drawState);
    p->drawState = nullptr;
    jinfo_Destroy(p);
    fax_EndMonitor(p, FALSE);
    fax_FreeList(p);
    clr_Release(&p->colorCtx);
    gdi_FreeColorCheckCell(p->colorCheck);
    p->colorCheck = nullptr;
    gdi_FreeImageQueue(p->imageFile, p->imageQueue);
    p->imageFile = nullptr;
    p->imageQueue = nullptr;
    img_FreeRotateBuffer(p->rotateBuffer);
    p->rotateBuffer = nullptr;
    return 0;
}

int job_Cleanup(PDEV* p) {
    p->jobPrinter = nullptr;
    p->job.state = 0;
    p->job.storeState = 0;
    p->job.flags = 0;
    job_FreeJobData(p);
    if (p->imageSpare) {
        GlobalFree(p->imageSpare);
        p->imageSpare = nullptr;
    }
    gdi_FreeGlyphCache(p->glyphCache);
    p->glyphCache = nullptr;
    gdi_ResetClipState(p);
    job_DestroyStream(p);
    return 0;
}

// --- Overlays and page colour

BOOL job_IsOverlayActive(const PDEV* p) {
    if (p->job.watermarkFlag) {
        return p->settings.overlayOnPage || p->settings.overlayExtraPage;
    }
    return p->job.annotationFlag != 0;
}

BOOL job_IsOverlayPage(const PDEV* p) {
    if (p->job.annotationFlag) {
        return TRUE;
    }
    return p->job.watermarkFlag && p->settings.overlayOnPage;
}

LONG job_GetOverlayColor(const PDEV* p) {
    return p->job.watermarkFlag && (p->settings.overlayOnPage || p->settings.overlayExtraPage)
               ? p->settings.overlayColor
               : 0;
}

int job_SetOverlay(PDEV* p, BOOL watermark, BOOL annotation) {
    if (!SheetOpen(p)) {
        return -1;
    }
    int result = 0;
    if (watermark) {
        p->job.watermarkFlag = 1;
        if (!p->settings.overlayOnPage && !p->settings.overlayExtraPage) {
            result = -1;
        }
    } else {
        p->job.watermarkFlag = 0;
    }
    const DWORD was = p->job.annotationFlag;
    p->job.annotationFlag = annotation ? 1 : 0;
    if (was != p->job.annotationFlag && job_MarkAnnotation(p, annotation) != 0) {
        result = -1;
    }
    return result;
}

BOOL job_IsPageColorKnown(const PDEV* p) {
    return !(SheetOpen(p) && p->job.pageColor == PAGECOLOR_OPEN);
}

BOOL job_NeedsColorCheck(const PDEV* p) {
    return p->job.pageColor == PAGECOLOR_OPEN && p->settings.colorMode == JOBCOLOR_AUTO;
}

int job_MarkPageColor(PDEV* p) {
    if (p->job.pageColor != PAGECOLOR_OPEN || !SheetOpen(p)) {
        return -1;
    }
    p->job.pageColor = PAGECOLOR_COLOR;
    return 0;
}

int job_SetPageColorMode(PDEV* p, DWORD mode) {
    if (mode > PAGECOLOR_FIXED) {
        return -1;
    }
    p->job.pageColor = mode;
    return 0;
}
