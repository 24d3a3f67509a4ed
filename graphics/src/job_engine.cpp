// The engine job, sheet and page sequence of a document whose pages go
// straight to the engine: the lazy job start, one engine page per sheet
// side with its page blocks and colour block, one cell per logical page,
// and the job's end with its trailer.
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "dst.h"
#include "eng.h"
#include "esc.h"
#include "job.h"
#include "jobinfo.h"
#include "pjl.h"
#include "strm.h"
#include "vast/bytes.h"

namespace {

bool Bits(const PDEV* p, DWORD bits) {
    return (p->job.state & bits) == bits;
}

ENGINECTX* Engine(PDEV* p) {
    return p->stream ? p->stream->engine : nullptr;
}

// A document whose settings hold pages back needs the page store's replay,
// which this library does not play yet: it is refused at its set-up rather
// than stored and never printed.
bool HoldsPages(const JOBSETTINGS& s) {
    return s.holdPages || s.driverCollation || s.reverseOrder || s.manualDuplex || s.poster ||
           s.booklet || s.colorMode == JOBCOLOR_AUTO || s.colorTest || s.jobToFile;
}

WORD ChooseTray(PDEV* p) {
    const WORD source = static_cast<WORD>(ddi_GetItemValue(p, 265));
    return source == 258 ? static_cast<WORD>(ddi_GetItemValue(p, 13)) : source;
}

DWORD ColorCode(const PDEV* p) {
    const DWORD mode = p->settings.colorMode;
    if (mode == JOBCOLOR_MONO || mode == JOBCOLOR_COLOR) {
        return mode;
    }
    return p->job.pageColor == PAGECOLOR_COLOR ? 2 : 1;
}

} // namespace

int job_SetFeedAndTurn(PDEV* p, WORD* feed, WORD* turn) {
    *feed = static_cast<WORD>(ddi_GetItemValue(p, 1352) ? 1 : 0);
    *turn = 1;
    return 0;
}

int job_FillPageBlocks(PDEV* p, DWORD colorCode, WORD trayCode, WORD paperCode, DWORD monoBlock,
                       float customWidthMm, float customHeightMm) {
    ENGINECTX* e = Engine(p);
    if (!e) {
        return -1;
    }
    BYTE* size = e->pageBlock;  // 20 bytes: the page size block
    BYTE* page = e->pageSetup;  // 48 bytes: the page block
    std::memset(size, 0, KR_PAGEBLOCK_SIZE);
    std::memset(page, 0, KR_PAGESETUP_SIZE);
    vast::store_le32(size, KR_PAGEBLOCK_SIZE);
    vast::store_le32(page, KR_PAGESETUP_SIZE);
    WORD feed = 0, turn = 1;
    job_SetFeedAndTurn(p, &feed, &turn);

    // The colour word, and the colour block's mode word with it: a black
    // and white sheet asks for mode 4, and a colour sheet after it gets
    // mode 3 back unless the whole job prints in black and white.
    WORD colorWord = 2;
    const bool jobMono = ddi_GetItemValue(p, 270) == 1;
    if (jobMono) {
        colorWord = 1;
    } else if (colorCode == 1) {
        colorWord = 1;
        if (e->colorBlock) {
            vast::store_le16(e->colorBlock + KR_CP_COLOR_MODE, 4);
        }
    } else if (e->colorBlock) {
        vast::store_le16(e->colorBlock + KR_CP_COLOR_MODE, 3);
    }
    vast::store_le16(size + 4, colorWord);

    const PAPERREC& r = p->layout.current;
    const LONG rx = p->layout.resolution[0] ? p->layout.resolution[0] : 600;
    const LONG ry = p->layout.resolution[1] ? p->layout.resolution[1] : 600;
    float w = 0, h = 0;
    WORD wr = 0, hr = 0;
    lay_ScaleValue(r.width, rx, 254, &w, &wr);
    lay_ScaleValue(r.height, ry, 254, &h, &hr);
    vast::store_le16(size + 6, wr);
    vast::store_le16(size + 8, hr);
    vast::store_le16(size + 10, turn);
    vast::store_le32(size + 12, std::bit_cast<uint32_t>(w));
    vast::store_le32(size + 16, std::bit_cast<uint32_t>(h));

    vast::store_le16(page + 4, feed);
    vast::store_le16(page + 6, paperCode);
    vast::store_le32(page + 8, std::bit_cast<uint32_t>(static_cast<float>(r.left) * rx / 254.0f));
    vast::store_le32(page + 12, std::bit_cast<uint32_t>(static_cast<float>(r.top) * ry / 254.0f));
    if (paperCode == 255) {
        vast::store_le32(page + 16, static_cast<DWORD>(customWidthMm * 10 + 0.5f));
        vast::store_le32(page + 20, static_cast<DWORD>(customHeightMm * 10 + 0.5f));
        vast::store_le16(page + 24, 2);
    }
    vast::store_le16(page + 26, trayCode);
    vast::store_le16(page + 28, static_cast<WORD>(ddi_GetItemValue(p, 266)));
    vast::store_le16(page + 30, monoBlock == 0 ? 1 : 0);
    if (p->layout.duplexBinding == 1 || p->layout.duplexBinding == 2 || p->settings.booklet) {
        vast::store_le16(page + 34, (p->sheet.side % 2) == 0 ? 1 : 2);
    }
    vast::store_le32(page + 36,
                     std::bit_cast<uint32_t>(static_cast<float>(r.printableWidth) * rx / 254.0f));
    vast::store_le32(page + 40,
                     std::bit_cast<uint32_t>(static_cast<float>(r.printableHeight) * ry / 254.0f));
    std::memcpy(p->sheet.pageSize, size, sizeof p->sheet.pageSize);
    std::memcpy(p->sheet.pageBlock, page, sizeof p->sheet.pageBlock);
    return 0;
}

int job_SendPageStart(PDEV* p, DWORD colorCode, WORD trayCode, WORD paperCode, float customW,
                      float customH) {
    if (!job_IsDocSetUp(p)) {
        return -1;
    }
    if (job_FillPageBlocks(p, colorCode, trayCode, paperCode, 0, customW, customH) != 0) {
        return -1;
    }
    ENGINECTX* e = Engine(p);
    int result = dst_StartPage(p->drawState, e->pageSetup, e->outputDescriptor, e->pageBlock);
    if (jinfo_AddPage(p, paperCode == 255) != 0) {
        result = -1;
    }
    return result ? -1 : 0;
}

int job_SetPageAxis(PDEV* p, const float m[6]) {
    if (!Bits(p, JOB_STARTED | JOB_SETUP | JOB_SHEET)) {
        return 0;
    }
    return dst_SetAxis(p->drawState, m);
}

int job_PrepareDocument(PDEV* p) {
    if (esc_ApplyOverrides(p) != 0) {
        trc_Printf(u"job_PrepareDocument: an escape's override cannot be written");
        return -1;
    }
    ddd_GetCapabilities(p->dddMain, p->capabilities);
    const DWORD version = job_GetSettingsVersion(&p->devmode, p->devData);
    if (job_ReadSettings(&p->settings, version, &p->devmode, p->devData, p->capabilities) != 0) {
        trc_Printf(u"job_PrepareDocument: a job setting is out of range");
        return -1;
    }
    if (lay_Setup(p, &p->layout) != 0) {
        trc_Printf(u"job_PrepareDocument: a page layout setting is out of range");
        return -1;
    }
    p->layout.currentTray = ChooseTray(p);
    p->sheet = SHEETSTATE{};
    p->job.enginePage = 0;
    p->job.pagesSent = 0;
    return 0;
}

int job_StartJob(PDEV* p, WORD copyIndex) {
    DRAWSTATE* d = p->drawState;
    const WORD smoothing = ddi_GetItemValue(p, 1316) ? 2 : 0;
    if (dst_StartJob(d, 2, 1, 0, smoothing, 0) != 0) {
        return -1;
    }
    if (job_BuildJobText(p, TRUE, copyIndex) != 0) {
        return -1;
    }
    DWORD resolution = ddi_GetItemValue(p, 386) == 1 ? ddi_GetItemValue(p, 14)
                                                     : ddi_GetItemValue(p, 348);
    if (resolution == 0) {
        resolution = 200;
    }
    return dst_SetPatternResolution(d, 1, static_cast<WORD>(resolution));
}

int job_EndJob(PDEV* p) {
    int result = jinfo_FillJob(p);
    result |= job_BuildJobText(p, FALSE, 0);
    result |= dst_EndJob(p->drawState);
    return result ? -1 : 0;
}

int job_StartSheet(PDEV* p) {
    if (p->job.state & (JOB_SHEET | JOB_PAGE)) {
        return -1;
    }
    p->job.state |= JOB_SHEET;
    p->job.pageColor = p->settings.colorMode == JOBCOLOR_COLOR  ? PAGECOLOR_COLOR
                       : p->settings.colorMode == JOBCOLOR_MONO ? PAGECOLOR_MONO
                                                                 : PAGECOLOR_OPEN;
    DWORD decided = 0;
    if (esc_GetPageColorDecision(p, &decided)) {
        p->job.pageColor = decided;
    }
    dst_ResetCache(p->drawState);
    if (p->job.enginePage > 0) {
        const DWORD sides = p->layout.duplexBinding ? 2 : 1;
        if (p->sheet.side >= sides) {
            p->sheet.side = 0;
            ++p->sheet.physicalSheet;
        }
    }
    p->sheet.tray = p->layout.currentTray;
    // The tray code is the input-source record's byte for the tray; the
    // tray number itself where the data file has none.
    p->sheet.trayCode = p->sheet.tray;
    WORD paperCode = 0;
    float cw = 0, ch = 0;
    if (p->device.record) {
        const DDDREC_PAPER* r = p->device.record;
        paperCode = r->flags == 0xFFFF ? 255 : static_cast<WORD>(r->flags & 0xFF);
        if (paperCode == 255) {
            cw = p->layout.current.width * 0.1f;
            ch = p->layout.current.height * 0.1f;
        }
    }
    return job_SendPageStart(p, ColorCode(p), p->sheet.trayCode, paperCode, cw, ch);
}

int job_StartLogicalPage(PDEV* p) {
    if (p->job.state & JOB_PAGE) {
        return -1;
    }
    p->job.state |= JOB_PAGE;
    if (job_IsOverlayPage(p)) {
        p->sheet.overlay = 1;
    }
    float m[6];
    int result = lay_GetCellTransform(&p->layout, p->sheet.cell, p->sheet.side, m);
    if (result == 0) {
        result = job_SetPageAxis(p, m);
    }
    result |= dst_SetGraphicsMode(p->drawState, p->settings.fillModeSwitch == 1 ? 1 : 0,
                                  p->settings.lineModeSwitch == 1 ? 1 : 0);
    result |= dst_AdjustStroke(p->drawState, 0);
    return result ? -1 : 0;
}

int job_EndSheet(PDEV* p) {
    if (p->job.state & JOB_PAGE) {
        return -1;
    }
    int result = 0;
    if (ddi_GetItemValue(p, 1337)) {
        result |= lay_DrawCellBorders(p);
    }
    if (!p->settings.jobToFile) {
        result |= dst_ShowPage(p->drawState);
    }
    result |= dst_EndPage(p->drawState);
    p->sheet.cell = 0;
    p->sheet.overlay = 0;
    ++p->job.enginePage;
    ++p->sheet.side;
    p->job.state &= ~JOB_SHEET;
    return result ? -1 : 0;
}

int job_EndPage(PDEV* p) {
    if (!(p->job.state & JOB_PAGE)) {
        if (p->settings.skipBlankPages) {
            return 0;
        }
        // A page without drawing still takes its cell.
        if (job_StartPageOutput(p) != 0) {
            return -1;
        }
    }
    p->job.state &= ~JOB_PAGE;
    ++p->job.pagesSent;
    ++p->sheet.cell;
    if (p->sheet.cell >= p->layout.pagesPerSheet) {
        return job_EndSheet(p);
    }
    return 0;
}

int job_SetupDocument(PDEV* p) {
    if (job_IsAborted(p) || !job_IsStarted(p)) {
        return -1;
    }
    p->job.state |= JOB_SETUP;
    int result = job_PrepareDocument(p);
    std::memcpy(&p->setupDevmode, &p->devmode, sizeof p->setupDevmode);
    if (result == 0 && HoldsPages(p->settings)) {
        trc_Printf(u"job_SetupDocument: these settings hold pages back, which this driver "
                   u"cannot replay yet");
        result = -1;
    }
    if (result == 0) {
        dst_ResetCache(p->drawState);
        result = job_StartJob(p, 0);
    }
    if (result != 0) {
        job_AbortDoc(p);
        return -1;
    }
    return 0;
}

int job_StartPageOutput(PDEV* p) {
    if (job_IsAborted(p) || !job_IsStarted(p) || (p->job.state & JOB_PAGE)) {
        return -1;
    }
    if (!job_IsDocSetUp(p)) {
        if (job_SetupDocument(p) != 0 || job_IsAborted(p)) {
            return -1;
        }
    }
    int result = 0;
    if (!(p->job.state & JOB_SHEET)) {
        result = job_StartSheet(p);
    }
    if (result == 0) {
        result = job_StartLogicalPage(p);
    }
    if (result != 0) {
        job_AbortDoc(p);
        return -1;
    }
    return 0;
}

int job_EnsurePageStarted(PDEV* p) {
    int result = 0;
    if (job_IsAborted(p) || !job_IsStarted(p)) {
        result = -1;
    } else if (job_IsOverlayActive(p)) {
        return 0;
    } else {
        if (!(p->job.state & JOB_PAGE)) {
            result = job_StartPageOutput(p);
        }
        if (result == 0 && !Bits(p, JOB_PAGE | JOB_SHEET)) {
            result = -1;
        }
    }
    if (result != 0) {
        p->docState |= DOC_FAILED;
    }
    return result;
}
