// The engine job, sheet and page sequence of a document whose pages go
// straight to the engine: the lazy job start, one engine page per sheet
// side with its page blocks and colour block, one cell per logical page,
// and the job's end with its trailer.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/layout/book.h"
#include "graphics/engine/cmd.h"
#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "graphics/engine/dst.h"
#include "graphics/gdi/gdi.h"
#include "graphics/engine/eng.h"
#include "graphics/escape/esc.h"
#include "graphics/job/job.h"
#include "graphics/job/jobinfo.h"
#include "graphics/pjl/pjl.h"
#include "graphics/fax/fax.h"
#include "graphics/replay/replay.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

bool Bits(const PDEV* p, DWORD bits) {
    return (p->job.state & bits) == bits;
}

ENGINECTX* Engine(PDEV* p) {
    return p->stream ? p->stream->engine : nullptr;
}

// Store kinds: the page records a stored page keeps instead of sending
// them, and the keep bit that holds the page to the document end.
constexpr DWORD kKeepPage = 0x02;
constexpr DWORD kKeepStart = 0x04;
constexpr DWORD kKeepShow = 0x08;
constexpr DWORD kKeepEnd = 0x10;
constexpr DWORD kKeepAxis = 0x20;
constexpr DWORD kKindHeld = kKeepPage | kKeepStart;                        // 6
constexpr DWORD kKindColor = kKeepStart;                                   // 4
constexpr DWORD kKindPoster = kKeepPage | kKeepStart | kKeepAxis;          // 38
constexpr DWORD kKindBooklet = kKindPoster | kKeepShow | kKeepEnd;         // 62
constexpr WORD kStoreRoom = 80;

bool Recording(const PDEV* p) {
    return (p->job.storeState & STORESTATE_RECORDING) == STORESTATE_RECORDING;
}

// The page being stored keeps these page records.
bool Keeps(const PDEV* p, DWORD kind) {
    return Recording(p) && (p->job.storeState & kind) != 0;
}

bool AutoColor(const JOBSETTINGS& s) {
    return s.colorMode == JOBCOLOR_AUTO || s.colorTest;
}

// Manual duplex and jobs written to a file start their job at the
// document end: the header of the first needs the sheet count, and so
// does a job whose manual duplex a change of paper switched off. A
// booklet whose header carries its side count waits for all its pages
// too (they are all held to the document end anyway).
bool DefersJobStart(const PDEV* p) {
    const JOBSETTINGS& s = p->settings;
    return s.manualDuplex || s.jobToFile || s.bookletExtra || p->job.duplexSwitchedOff;
}

// The manual-duplex paper check: true when this engine page's paper
// differs from the job's first, which switches manual duplex off.
bool DuplexPaperChanged(PDEV* p) {
    if (!p->settings.manualDuplex) {
        return false;
    }
    if (!p->job.duplexPaperKept) {
        p->job.duplexPaper = p->layout.current;
        p->job.duplexPaperKept = 1;
        return false;
    }
    if (std::memcmp(&p->job.duplexPaper, &p->layout.current, sizeof(PAPERREC)) == 0) {
        return false;
    }
    // The backs cannot be fed again by hand onto fronts of two papers:
    // the rest of the job plays its pages in order, and its header tells
    // the printer so.
    trc_Printf(u"job_StartSheet: the paper changed at engine page %d, manual duplex is off",
               int(p->job.enginePage));
    p->settings.manualDuplex = 0;
    p->job.duplexSwitchedOff = 1;
    return true;
}

// Whether the form GDI draws on is a paper of variable size.
bool CustomForm(const PDEV* p) {
    return p->requested.record && p->requested.record->flags == 0xFFFF;
}

// The form paper as the engine feeds it (the current paper is never
// turned). The form record already holds a landscape form's sizes and
// offsets upright, as the paper feeds; only margins sent with the page's
// parameters are held as the turned page sees them (its bottom edge on the
// left, its left edge on top), and they are turned back here. Turning the
// sizes too made the current paper of every landscape page lie across: the
// engine page came out turned and the page was shrunk to fit it.
PAPERREC UnturnedForm(const PDEV* p) {
    PAPERREC r = p->layout.form;
    if (p->requested.rotated && r.sentMargins) {
        const PAPERREC turned = r;
        r.left = turned.top;
        r.top = turned.right;
        r.right = turned.bottom;
        r.bottom = turned.left;
    }
    return r;
}

// The paper change of the sheet start, only where the output paper follows
// the document's (the custom-paper setting): a custom-size form compares
// the current paper with the last page's; any other form, once the
// interface library sent this page's parameters, is compared with the
// current paper by its code and size, and the current paper then takes
// the form's values. The form's margins and its turn for landscape are
// not compared: they differ from the current paper's on every page.
bool PaperChanged(PDEV* p) {
    if (!p->settings.customPaper) {
        return false;
    }
    PAGELAYOUT& l = p->layout;
    if (CustomForm(p)) {
        return std::memcmp(&l.current, &l.previous, sizeof(PAPERREC)) != 0;
    }
    if (!(p->job.state & JOB_PAGEPARAMS)) {
        return false;
    }
    const PAPERREC form = UnturnedForm(p);
    if (form.code == l.current.code && form.width == l.current.width &&
        form.height == l.current.height) {
        return false;
    }
    trc_Printf(u"job_StartSheet: the paper changed from %d to %d at engine page %d",
               int(l.current.code), int(form.code), int(p->job.enginePage));
    l.current = form;
    return true;
}

// Pages kept to the document end (a file job's pages too).
bool HoldsToEnd(const JOBSETTINGS& s) {
    return s.holdPages || s.jobToFile;
}

// Begins storing the engine page about to start, the store opened first
// when it is not yet (or, for a page stored on its own, always).
int StoreSheet(PDEV* p, DWORD kind, bool shared) {
    if (!shared || p->job.storeState == 0) {
        if (p->job.storeState != 0 || job_OpenStore(p, p->job.enginePage, kStoreRoom) != 0) {
            return -1;
        }
    }
    const JOBSETTINGS& s = p->settings;
    if (s.colorTest && s.colorTestCount > 15) {
        return -1;
    }
    if (job_BeginStoredPage(p, kind, p->job.enginePage, p->job.pageColor) != 0) {
        return -1;
    }
    STOREDIRENTRY entry{};
    gdi_SetupColorSet(&entry.colorSet, s.colorTest, s.colorTestCount, s.colorTestKind);
    entry.colorSet.capacity = s.colorTestCount;
    p->colorSet = entry.colorSet;
    if (store_PutDirectory(p->stream, p->job.enginePage, sizeof entry, &entry) != 0) {
        return -1;
    }
    return job_SetPageHeader(p, p->job.enginePage, &p->layout.current, p->layout.landscape);
}

// Page holding at the sheet start; the first matching case wins.
int HoldSheet(PDEV* p) {
    JOBSETTINGS& s = p->settings;
    if (s.poster) {
        return StoreSheet(p, kKindPoster, HoldsToEnd(s) != 0);
    }
    if (s.booklet) {
        if (p->job.storeState == 0) {
            s.bookletOrder = (p->capabilities[0] & 0x400) == 0 ? 1 : 0;
        }
        return StoreSheet(p, kKindBooklet, true);
    }
    if (AutoColor(s)) {
        return StoreSheet(p, HoldsToEnd(s) ? kKindHeld : kKindColor, HoldsToEnd(s) != 0);
    }
    if (HoldsToEnd(s)) {
        return StoreSheet(p, kKindHeld, true);
    }
    return 0;
}

// The stored page's colour set, as the page's drawing left it.
int EndStoredSheet(PDEV* p, WORD page) {
    STOREDIRENTRY entry{};
    if (store_GetDirectory(p->stream, page, sizeof entry, &entry) == 0 && p->settings.colorTest) {
        entry.colorSet = p->colorSet;
        store_PutDirectory(p->stream, page, sizeof entry, &entry);
    }
    return job_EndStoredPage(p, page);
}

// The stored page's end at the sheet end, by its kind.
int FinishStoredSheet(PDEV* p, WORD page) {
    const JOBSETTINGS& s = p->settings;
    if (s.poster) {
        if (EndStoredSheet(p, page) != 0) {
            return -1;
        }
        if (HoldsToEnd(s)) {
            return 0;
        }
        int result = store_ReplayPoster(p, page);
        return job_CloseStore(p) | result;
    }
    if (s.booklet) {
        if (EndStoredSheet(p, page) != 0) {
            return -1;
        }
        if (s.bookletKind == 2 && !s.holdPages &&
            book_SetComplete(p->stream->firstPage, page, s.bookletSheets, s.bookletCover) == 1) {
            int result = store_ReplayBooklet(p);
            return job_CloseStore(p) | result;
        }
        return 0;
    }
    if (AutoColor(s) && !HoldsToEnd(s)) {
        if (EndStoredSheet(p, page) != 0) {
            job_CloseStore(p);
            return -1;
        }
        int result = store_ReplayPage(p, page, REPLAY_PAGE_START, nullptr, REPLAY_NO_PARTNER,
                                      JOBCOLOR_AUTO, REPLAY_KEEP_TRAY);
        return job_CloseStore(p) | result;
    }
    if (HoldsToEnd(s)) {
        return EndStoredSheet(p, page);
    }
    return -1;
}

// The data file's feed kind (0..3) of a paper in an input tray: the paper
// value the tray's record lists beside the paper; -1 when the tray or the
// paper is not listed.
int FeedKind(PDEV* p, WORD tray, WORD paper) {
    DDDREC* rec = nullptr;
    if (ddd_ReadRecord(DDD_READ_SHORT, p->dddMain, p->dddChained, DDDREC_TYPE_SOURCE, tray, 0, &rec) !=
            DDD_OK ||
        !rec) {
        return -1;
    }
    int kind = -1;
    WORD code = 0, value = 0;
    for (WORD n = 1; ddd_GetTrayPaper(rec, n, &code) == DDD_OK; ++n) {
        if (code == paper) {
            if (ddd_GetTrayPaperValue(rec, n, &value) == DDD_OK) {
                kind = value;
            }
            break;
        }
    }
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), DDDREC_TYPE_SOURCE);
    return kind;
}

// A byte of a tray's or a type 19 record that says whether it prints two
// sides; a record that cannot be found counts as two-sided.
bool TwoSidedByte(PDEV* p, WORD type, WORD key) {
    DDDREC* rec = nullptr;
    if (ddd_ReadRecord(DDD_READ_SHORT, p->dddMain, p->dddChained, type, key, 0, &rec) != DDD_OK || !rec) {
        return true;
    }
    BYTE byte = 1;
    const int r = type == DDDREC_TYPE_T19 ? ddd_GetType19Byte(rec, &byte) : ddd_GetTrayByte(rec, &byte);
    ddd_FreeRecord(reinterpret_cast<void**>(&rec), type);
    return r != DDD_OK || byte != 0;
}

// Whether a paper record of fixed size is the paper of this size (0.1 mm,
// within 1 mm, either way round).
bool FixedRecordOf(const DDDREC_PAPER* r, const PAPERREC& paper) {
    constexpr int kSameWithin = 10;
    auto near = [](int a, int b) { return std::abs(a - b) <= kSameWithin; };
    return r && r->size.cx == r->maxSize.cx && r->size.cy == r->maxSize.cy &&
           ((near(r->size.cx, paper.width) && near(r->size.cy, paper.height)) ||
            (near(r->size.cx, paper.height) && near(r->size.cy, paper.width)));
}

// The paper code of the page start, and the custom size in mm that goes
// with code 255. The code describes the paper the page prints on, the
// current paper: a paper of fixed size goes by its record's code; one of
// variable size (a record whose nominal and largest sizes differ, or a
// size of its own that no record describes, such as a user-defined size)
// goes as code 255 with its size, so that the printer feeds that size and
// not a paper of the code the record happens to carry; A4 goes as the
// printer's own A4 (code 2) without a size. The device paper's record
// names the current paper only while the current paper is that record's
// size: a form of its own size (a user-defined paper chosen by its form,
// whose device paper fell back to the default paper) takes the current
// paper's place at the sheet start and has no record of the device paper.
void job_GetPaperStartValues(const PDEV* p, WORD* code, float* width, float* height) {
    constexpr WORD kA4Width = 2100, kA4Height = 2970, kA4Code = 2;
    *width = *height = 0;
    const PAPERREC& current = p->layout.current;
    const DDDREC_PAPER* r = FixedRecordOf(p->device.record, current)      ? p->device.record
                            : FixedRecordOf(p->requested.record, current) ? p->requested.record
                                                                          : nullptr;
    if (r) {
        *code = static_cast<WORD>(r->flags & 0xFF);
    } else if (current.width == kA4Width && current.height == kA4Height) {
        *code = kA4Code;
    } else {
        *code = 255;
    }
    if (*code == 255) {
        *width = current.width * 0.1f;
        *height = current.height * 0.1f;
    }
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
    const PAGELAYOUT& l = p->layout;
    if (l.currentTray != 4) {
        *feed = ddi_GetItemValue(p, 1352) ? 1 : 0;
    } else {
        // The bypass tray feeds as the data file says for the paper.
        switch (FeedKind(p, l.currentTray, l.current.code)) {
        case 0: case 3: *feed = (ddi_GetItemValue(p, 438) & 0xFF) == 1 ? 0 : 1; break;
        case 2: *feed = 1; break;
        default: *feed = 0; break;
        }
    }
    *turn = 1;
    if (ddd_TestCapability(p->capabilities, DDD_CAP_BIT(61))) {
        const DWORD orientation = ddi_GetItemValue(p, 7);
        const bool booklet = p->settings.booklet != 0;
        if ((l.pagesPerSheet == 1 && !booklet && orientation != *feed + 1u) ||
            (l.pagesPerSheet > 1 && l.rotatedCells != *feed) || (booklet && orientation == *feed + 1u)) {
            *turn = 3;
        }
    }
    return 0;
}

int job_CanPrintTwoSided(PDEV* p, const PAPERREC* paper, WORD tray) {
    if (tray == 7) {
        if (!paper->fit) {
            return 0;
        }
    } else if (tray != 0) {
        if (!TwoSidedByte(p, DDDREC_TYPE_SOURCE, tray)) {
            return 0;
        }
        if (tray == 4 && (!paper->fit || !TwoSidedByte(p, DDDREC_TYPE_T19, ddi_GetItemWord(p, 388)))) {
            return 0;
        }
    }
    const WORD output = ddi_GetItemWord(p, 266);
    return output == 0 || TwoSidedByte(p, DDDREC_TYPE_SOURCE2, output) ? 1 : 0;
}

WORD job_ChooseTray(PDEV* p) {
    JOBSETTINGS& s = p->settings;
    const WORD source = ddi_GetItemWord(p, 13), paperSource = ddi_GetItemWord(p, 265);
    WORD t = 0;
    if (ddd_TestCapability(p->capabilities, 0x10) && (ddi_GetItemValue(p, 457) & 0xFF) != 2) {
        if (source == 15) {
            t = paperSource;
        } else {
            t = source;
            s.separatorMode = s.separatorMode == 1 ? 0 : s.separatorMode;
        }
    } else {
        t = paperSource;
        if (t == 258) {
            t = source;
            s.separatorMode = s.separatorMode == 1 ? 0 : s.separatorMode;
        }
    }
    const WORD page = p->job.enginePage;
    if (page == 0) {
        p->sheet.firstTray = t;
        if (s.separatorMode == 1 && !job_CanPrintTwoSided(p, &p->layout.current, s.separatorTray)) {
            s.bookletCover = 1;
        }
    }
    if (s.booklet || p->layout.pagesPerSheet > 1) {
        return p->sheet.firstTray;
    }
    if (s.separatorMode == 1) {
        const bool twoSided = s.duplex == 2;
        if (page == 0 || (twoSided && page == 1 && !s.bookletCover)) {
            return s.separatorTray;
        }
        if (!twoSided || page >= 2) {
            s.separatorMode = 0;
        }
    }
    return t;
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
    // The back of a sheet turns over its long edge for one feed direction
    // and over its short edge for the other.
    p->layout.backTurn = (p->layout.duplexBinding == 2 && feed == 0) ||
                         (p->layout.duplexBinding == 1 && feed == 1);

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
    if (Keeps(p, kKeepStart)) {
        // The replay starts the page from this record, with the colour
        // code it then knows.
        BYTE body[56] = {};
        body[0] = static_cast<BYTE>(colorCode);
        body[1] = static_cast<BYTE>(trayCode);
        body[2] = static_cast<BYTE>(paperCode);
        std::memcpy(body + 4, &customW, 4);
        std::memcpy(body + 8, &customH, 4);
        std::memcpy(body + 12, &p->layout.current, sizeof(PAPERREC));
        vast::store_le16(body + 44, p->layout.currentTray);
        vast::store_le32(body + 48, 0);
        vast::store_le16(body + 52, static_cast<WORD>(p->sheet.side));
        return store_WriteRecord(p->stream, STOREREC_PAGE_START, sizeof body, body);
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
    if (Keeps(p, kKeepAxis)) {
        dst_CacheAxis(p->drawState, m);
        return store_WriteRecord(p->stream, STOREREC_AXIS, 6 * sizeof(float), m);
    }
    return dst_SetAxis(p->drawState, m);
}

int job_MarkAnnotation(PDEV* p, BOOL begin) {
    // Only a booklet's pages keep their show-page records: their sides are
    // laid out at the replay.
    if (!Keeps(p, kKeepShow) || !p->settings.booklet) {
        return 0;
    }
    if (esc_PrepareImage(p) != 0) {
        return -1;
    }
    return store_WriteRecord(p->stream, begin ? STOREREC_ANNOTATION_BEGIN : STOREREC_ANNOTATION_END,
                             0, nullptr);
}

int job_ShowSheet(PDEV* p) {
    if (Keeps(p, kKeepShow)) {
        return store_WriteRecord(p->stream, STOREREC_SHOW_PAGE, 0, nullptr);
    }
    return dst_ShowPage(p->drawState);
}

int job_EndEngineSheet(PDEV* p) {
    if (Keeps(p, kKeepEnd)) {
        return store_WriteRecord(p->stream, STOREREC_END_PAGE, 0, nullptr);
    }
    return dst_EndPage(p->drawState);
}

namespace {

// One empty engine page. A shown page reaches the printer as a side of its
// own; one that is only started and ended feeds nothing.
int InsertBlankSide(PDEV* p, WORD tray, bool shown) {
    if (!job_IsDocSetUp(p)) {
        return -1;
    }
    p->job.state |= JOB_SHEET;
    WORD paperCode = 0;
    float cw = 0, ch = 0;
    job_GetPaperStartValues(p, &paperCode, &cw, &ch);
    const DWORD mode = p->settings.colorMode;
    int result = job_SendPageStart(p, mode == JOBCOLOR_MONO || mode == JOBCOLOR_COLOR ? 3 : 1,
                                   tray, paperCode, cw, ch);
    float identity[6];
    lay_Identity(identity);
    result |= job_SetPageAxis(p, identity);
    if (shown) {
        result |= job_ShowSheet(p);
    }
    result |= job_EndEngineSheet(p);
    p->job.state &= ~JOB_SHEET;
    return result ? -1 : 0;
}

} // namespace

int job_InsertBlankPage(PDEV* p, WORD tray) {
    // Only a manual-duplex job shows its empty pages: elsewhere they are
    // started and ended, which feeds a sheet without printing on it.
    return InsertBlankSide(p, tray, p->settings.manualDuplex != 0);
}

int job_NeedsBlankBack(PDEV* p, DWORD kind) {
    const JOBSETTINGS& s = p->settings;
    if (s.duplex != 2) {
        return 0;
    }
    if (kind == 2) {
        return job_CanPrintTwoSided(p, &p->layout.current, s.separatorTray);
    }
    if (p->sheet.side != 1 || s.booklet ||
        !job_CanPrintTwoSided(p, &p->layout.current, p->layout.currentTray)) {
        return 0;
    }
    return s.reverseOrder || s.manualDuplex ? 1 : 0;
}

int job_FinishBackSide(PDEV* p, BOOL force) {
    const JOBSETTINGS& s = p->settings;
    if (s.reverseOrder || s.manualDuplex) {
        force = TRUE;
    }
    if (p->sheet.side != 1 || !(p->layout.duplexBinding || s.manualDuplex)) {
        return 0;
    }
    int result = 0;
    const bool held = HoldsToEnd(s) != 0;
    if (held && StoreSheet(p, kKindHeld, true) != 0) {
        return -1;
    }
    if (force) {
        // The empty back is sent as a side of its own: the printer pairs the
        // sides it receives, and a back left out would put the next page
        // (the next copy's first, or in reverse order the page before) on
        // the back of this sheet.
        result |= InsertBlankSide(p, p->layout.currentTray, true);
    }
    if (held) {
        result |= EndStoredSheet(p, p->job.enginePage);
    }
    ++p->job.enginePage;
    ++p->sheet.side;
    return result ? -1 : 0;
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
    p->sheet = SHEETSTATE{};
    p->job.enginePage = 0;
    p->job.pagesSent = 0;
    p->layout.currentTray = job_ChooseTray(p);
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

int job_PrepareSheet(PDEV* p) {
    if (p->job.state & JOB_PAGE) {
        return -1;
    }
    PAGELAYOUT& l = p->layout;
    l.previous = l.current;
    if (!(p->job.state & JOB_PAGEPARAMS)) {
        return 0;
    }
    int result = lay_ReadFormPaper(p, &l.form);
    if (result == 0 && CustomForm(p) && p->settings.customPaper) {
        result = lay_ReadPaper(p, &l.current);
    }
    return result;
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
    const JOBSETTINGS& s = p->settings;
    bool trayChanged = false;
    if (s.fit || s.separatorMode == 1) {
        WORD tray = job_ChooseTray(p);
        // The back of a two-sided separator sheet takes the bypass tray
        // when the paper source names it.
        if (s.duplex == 2 && s.separatorMode == 1 && p->job.enginePage == 1 &&
            ddi_GetItemWord(p, 265) == 7) {
            tray = 7;
        }
        tray = tray ? tray : 7;
        trayChanged = p->job.enginePage > 0 && tray != p->layout.currentTray;
        p->layout.currentTray = tray;
    }
    // Both checks run: the manual-duplex one remembers the first paper.
    const bool formChanged = PaperChanged(p);
    const bool paperChanged = DuplexPaperChanged(p) || formChanged;
    // A front whose back would come from another tray or paper is
    // finished first: its back is left out, or printed blank.
    if ((trayChanged || paperChanged) && p->layout.duplexBinding) {
        const int finished = job_FinishBackSide(p, job_NeedsBlankBack(p, 0));
        // A blank back closes its own engine page; this one stays open.
        p->job.state |= JOB_SHEET;
        if (finished != 0) {
            p->job.state &= ~JOB_SHEET;
            return -1;
        }
    }
    if (p->job.enginePage > 0) {
        // A changed paper always starts a new physical sheet.
        const DWORD sides = p->layout.duplexBinding ? 2 : 1;
        if (paperChanged || p->sheet.side >= sides) {
            p->sheet.side = 0;
            ++p->sheet.physicalSheet;
        }
    }
    if (HoldSheet(p) != 0) {
        p->job.state &= ~JOB_SHEET;
        return -1;
    }
    p->sheet.tray = p->layout.currentTray;
    // The tray code is the input-source record's byte for the tray; the
    // tray number itself where the data file has none.
    p->sheet.trayCode = p->sheet.tray;
    WORD paperCode = 0;
    float cw = 0, ch = 0;
    job_GetPaperStartValues(p, &paperCode, &cw, &ch);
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
    // Images of the page are turned a quarter where its cells are: for 2,
    // 8 and 32 pages per sheet on a landscape devmode, for the other counts
    // on a portrait one.
    p->sheet.imageRotation = 0;
    if (p->settings.switch5149) {
        p->sheet.imageRotation = lay_IsCellRotated(p, p->settings.pagesPerSheet) ? 1 : 0;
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
    if (p->settings.poster && p->settings.posterMarks) {
        result |= poster_DrawMarks(p);
    }
    if (ddi_GetItemValue(p, 1337)) {
        result |= lay_DrawCellBorders(p);
    }
    if (!p->settings.jobToFile) {
        result |= job_ShowSheet(p);
    }
    result |= job_EndEngineSheet(p);
    if (Recording(p) && FinishStoredSheet(p, p->job.enginePage) != 0) {
        // A stored page nothing claims keeps its engine page open.
        return -1;
    }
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
    p->job.state &= ~(JOB_PAGE | JOB_PAGEPARAMS);
    ++p->job.pagesSent;
    ++p->sheet.cell;
    if (p->sheet.cell >= p->layout.pagesPerSheet) {
        return job_EndSheet(p);
    }
    return 0;
}

int job_EndStoredDocument(PDEV* p) {
    const JOBSETTINGS& s = p->settings;
    int result = 0;
    if (Recording(p)) {
        return -1;
    }
    if (HoldsToEnd(s) && !s.booklet) {
        // A manual-duplex job prints an even number of sides.
        if (s.manualDuplex && p->stream->storedPages % 2) {
            p->sheet.side = 1;
        }
        // Copies the driver plays one after the other each start on a sheet
        // of their own: a lone last page gets its empty back.
        result |= job_FinishBackSide(p, s.driverCollation && s.copies > 1);
    }
    if (s.jobToFile) {
        // Every stored page goes into the print file, not only the first.
        const bool ownCopy = p->doc.jobOption == 0;
        if (ownCopy && job_OpenCopyFile(p) != 0) {
            job_CloseStore(p);
            return -1;
        }
        result |= job_StartJob(p, 0);
        const WORD first = p->stream->firstPage;
        for (WORD n = 0; n < p->stream->storedPages; ++n) {
            result |= store_ReplayPage(p, WORD(first + n), REPLAY_PAGE_START, nullptr,
                                       REPLAY_NO_PARTNER, s.colorMode, REPLAY_KEEP_TRAY);
        }
        result |= job_EndJob(p);
        // The user may have chosen to print without the copy file.
        if (ownCopy && p->stream->mode == OUTMODE_PRINTER_FILE) {
            result |= job_CloseCopyFile(p);
        }
    } else if (p->faxDevice && p->fax.perDestination) {
        // One job per destination, each behind its cover.
        result |= store_ReplayFax(p);
    } else if (s.holdPages || s.booklet) {
        if (DefersJobStart(p)) {
            result |= job_StartJob(p, 0);
        }
        result |= s.holdPages ? store_ReplayHeld(p) : store_ReplayBooklet(p);
        result |= job_EndJob(p);
    } else {
        result = -1;
    }
    result |= job_CloseStore(p);
    return result ? -1 : 0;
}

int job_SetupDocument(PDEV* p) {
    if (job_IsAborted(p) || !job_IsStarted(p)) {
        return -1;
    }
    p->job.state |= JOB_SETUP;
    int result = job_PrepareDocument(p);
    std::memcpy(&p->setupDevmode, &p->devmode, sizeof p->setupDevmode);
    if (result == 0) {
        dst_ResetCache(p->drawState);
        if (p->faxDevice && p->fax.perDestination && !p->settings.jobToFile) {
            // Each destination gets its own job at the document end.
            fax_KeepCoverPaper(p);
            p->settings.holdPages = 1;
        } else if (!DefersJobStart(p)) {
            result = job_StartJob(p, 0);
            if (result == 0 && p->faxDevice && p->fax.cover) {
                BYTE record[FAXDEST_RECORD_SIZE];
                result = fax_GetDestination(p, 0, record);
                if (result == 0) {
                    result = fax_WriteCover(p, record);
                }
                if (result == 0 && p->fax.oneJob) {
                    ++p->job.pagesSent;
                }
            }
        }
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
    if (p->faxDevice && p->fax.oneJob) {
        return 0;
    }
    int result = job_PrepareSheet(p);
    if (result == 0 && !(p->job.state & JOB_SHEET)) {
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
        // Automatic colour: a page stored until its colour is known is
        // played as soon as a drawing decided it; the rest goes straight on.
        if (result == 0 && Recording(p) && !(p->job.storeState & kKeepPage) &&
            p->job.pageColor != PAGECOLOR_OPEN && !p->settings.colorTest) {
            result = store_FlushColorPage(p);
        }
    }
    // Only a document's own failure fails its later pages: a drawing call
    // made outside any document (before DrvStartDoc, after DrvEndDoc) is
    // refused and leaves the next document alone.
    if (result != 0 && (p->docState & DOC_OPEN)) {
        p->docState |= DOC_FAILED;
    }
    return result;
}
