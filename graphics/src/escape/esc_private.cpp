// The private escapes through which the interface library hands the job
// its devmode, device data, document name, annotation texts, ready-made
// job headers and secure-marking data, and through which it places the
// print-time overlays it draws. Results: 1 done (also for a setter that is
// ignored while the settings are locked), -1 bad argument, size or state,
// 0 for a code this library does not know.
#include <bit>
#include <cstdio>
#include <cstring>
#include <utility>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/items/devmode.h"
#include "common/items/funcid.h"
#include "common/services/loc.h"
#include "graphics/engine/dst.h"
#include "graphics/escape/esc.h"
#include "graphics/fax/fax.h"
#include "graphics/job/job.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kCapConfiguredNames = 0x2000000; // word 0 of the capabilities
constexpr DWORD kCapQuoted = DDD_CAP_BIT(18);
constexpr WORD kFirstPageOnly = 1286;
constexpr WORD kResolution = FUNCID_PRINT_QUALITY;
constexpr WORD kRegionTable = 26;
constexpr DWORD kRegionSwitch = 0x400000;

// Stored annotation items: where each lies in the record and how much of
// it is kept (item 3, the page number, is not stored).
struct AnnotationItem {
    DWORD offset;
    DWORD size;
};
// Sizes are in bytes, so item 1 holds 32 UTF-16 units. The size 0 of item 3 is what makes the
// loops of SetAnnotation and GetAnnotation pass over it.
constexpr AnnotationItem kItems[ANNOTATION_ITEMS] = {
    {ANNOTATION_ITEM0, 128}, {ANNOTATION_ITEM1, 64}, {ANNOTATION_ITEM2, 522},
    {0, 0},                  {ANNOTATION_ITEM4, 22}, {ANNOTATION_ITEM5, 12}};

// Setters react differently to the lock: devmode, device data, annotation, document name, fax list
// and job text table answer 1 and store nothing, while the three OLQ blob setters answer -1.
// Others, such as the restore info and the job option, do not ask and are stored even when locked.
bool Locked(const PDEV* p) {
    return (p->doc.flags & JOBDOC_LOCKED) != 0;
}

// True only when all the given bits are set, not just one of them.
bool JobBits(const PDEV* p, DWORD bits) {
    return (p->job.state & bits) == bits;
}

// Replaces a blob with a copy of the input: the old one always goes first;
// false when the new one cannot be allocated (the blob is then empty).
bool ReplaceBlob(BYTE** blob, DWORD* size, const void* in, DWORD inSize) {
    if (*blob) {
        GlobalFree(*blob);
    }
    *blob = nullptr;
    *size = 0;
    // An empty input is a valid way to clear the blob. The size is set only after the copy, so a
    // nonzero size always comes with a buffer.
    if (inSize == 0) {
        return true;
    }
    *blob = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, inSize));
    if (!*blob) {
        return false;
    }
    std::memcpy(*blob, in, inSize);
    *size = inSize;
    return true;
}

void FreeAnnotation(ESCDATA* d) {
    for (BYTE*& item : d->annotation) {
        if (item) {
            GlobalFree(item);
        }
        item = nullptr;
    }
    d->annotationStored = 0;
}

// The configured text that takes the place of annotation item 1, or null
// when the input's text stays.
LPCWSTR ConfiguredItem1(PDEV* p) {
    // This value picks between two sets of item numbers. With kCapConfiguredNames any nonzero
    // value picks the second set, and the name switch goes before the accounting text. Without it
    // only 0 and 1 count: a value of 2 yields null even when item 5178 is 7.
    const DWORD k = ddi_GetItemValue(p, 5163);
    LPCWSTR text = nullptr;
    const bool accounting = ddi_GetItemValue(p, k ? 5178 : 5127) == 7;
    if (p->capabilities[0] & kCapConfiguredNames) {
        if (ddi_GetItemValue(p, k ? 5165 : 5164) == 1) {
            text = ddi_GetItemString(p, 5174);
        } else if (accounting) {
            text = ddi_GetItemString(p, k ? 5150 : 5121);
        }
    } else if (accounting && k <= 1) {
        text = ddi_GetItemString(p, k ? 5150 : 5121);
    }
    return text && text[0] ? text : nullptr;
}

// Stores each item that the input fills. A failed allocation makes the result -1 but does not stop
// the loop, so the remaining items are still stored, and annotationStored is set in either case.
LONG SetAnnotation(PDEV* p, ESCDATA* d, const BYTE* in) {
    d->annotationStored = 1;
    LONG result = 1;
    for (int i = 0; i < ANNOTATION_ITEMS; ++i) {
        const AnnotationItem& item = kItems[i];
        // An item whose first character is zero counts as not given. A text stored by an earlier
        // call then stays, so this escape cannot empty an item.
        if (item.size == 0 || vast::load_le16(in + item.offset) == 0) {
            continue;
        }
        if (!d->annotation[i]) {
            d->annotation[i] = static_cast<BYTE*>(GlobalAlloc(GPTR, item.size));
            if (!d->annotation[i]) {
                result = -1;
                continue;
            }
        }
        std::memcpy(d->annotation[i], in + item.offset, item.size);
        if (i == 1) {
            if (LPCWSTR text = ConfiguredItem1(p)) {
                // The configured text replaces the input's only when the input had an item 1 at
                // all. The buffer is zeroed first and at most 31 of its 32 characters are written,
                // so the text stays terminated.
                std::memset(d->annotation[i], 0, item.size);
                for (DWORD c = 0; c + 1 < item.size / 2 && text[c]; ++c) {
                    vast::store_le16(d->annotation[i] + 2 * c, text[c]);
                }
            }
        }
    }
    return result;
}

// The caller passes p->escData as it is, so d may be null when nothing was ever stored. Even the
// -1 answer has the buffer cleared and the page field filled, there with the plain sheet number.
LONG GetAnnotation(PDEV* p, ESCDATA* d, BYTE* out) {
    std::memset(out, 0, ANNOTATION_INFO_SIZE);
    const WORD sheet = p->sheet.physicalSheet;
    if (!d || !d->annotationStored) {
        vast::store_le16(out + ANNOTATION_PAGE, sheet);
        return -1;
    }
    vast::store_le32(out + ANNOTATION_FLAG, p->settings.annotation);
    for (int i = 0; i < ANNOTATION_ITEMS; ++i) {
        const WORD position = p->settings.annotationPositions[i];
        vast::store_le16(out + ANNOTATION_POSITIONS + 2 * i, position);
        const AnnotationItem& item = kItems[i];
        if (position == JOBSET_NO_POSITION || item.size == 0) {
            continue;
        }
        if (i == 2) {
            // The document name the job knows, always terminated.
            for (DWORD c = 0; c < JOBDOC_NAME_CHARS && p->doc.documentName[c]; ++c) {
                vast::store_le16(out + ANNOTATION_ITEM2 + 2 * c, p->doc.documentName[c]);
            }
        } else if (d->annotation[i]) {
            std::memcpy(out + item.offset, d->annotation[i], item.size);
        }
    }
    // The sheet in progress is not yet counted in physicalSheet: with 3 counted, the page reported
    // is 4.
    vast::store_le16(out + ANNOTATION_PAGE, static_cast<WORD>(sheet + 1));
    return 1;
}

// Fills three DWORDs (overlay on the page, overlay on an extra page, annotation) and then two
// float rectangles, the requested paper's at byte 12 and the device paper's at byte 28. When no
// sheet is open the answer is 1 with everything zero, so callers must look at the contents too.
LONG GetOverlayInfo(PDEV* p, bool back, BYTE* out) {
    std::memset(out, 0, OVERLAYINFO_SIZE);
    const JOBSETTINGS& s = p->settings;
    // A page the application drew nothing on has opened no sheet yet (the
    // engine starts lazily, at the first drawing). A job that prints an
    // overlay on its pages, and keeps its blank ones, opens the page here,
    // as the first drawing would, so that the stamp or the annotation is
    // not lost on it; a job without an overlay goes on as before.
    if (!back && !JobBits(p, JOB_STARTED | JOB_SETUP | JOB_SHEET) && job_IsStarted(p) &&
        !job_IsAborted(p) && !(p->job.state & JOB_PAGE) && !s.skipBlankPages &&
        (s.overlayOnPage || s.annotation) && job_StartPageOutput(p) != 0) {
        return -1;
    }
    if (!JobBits(p, JOB_STARTED | JOB_SETUP | JOB_SHEET)) {
        return 1;
    }
    const DWORD c = s.pagesPerSheet;
    if (c == 0) {
        return -1;
    }
    DWORD n = p->job.pagesSent;
    DWORD m = p->sheet.physicalSheet;
    bool last;
    // Without back, the page being asked about is not yet in pagesSent, so both counters step
    // forward to include it. With back, the pages are already counted, and only an unfinished
    // sheet still has to be added to m.
    if (!back) {
        ++n;
        ++m;
        last = n % c == 0;
    } else {
        last = n % c == 0;
        if (!last) {
            ++m;
        }
    }
    if (s.skipBlankPages && !(p->job.state & JOB_PAGE)) {
        last = false;
    }
    // The two kinds of call complement each other: without back the overlay goes with the page
    // that fills the sheet, with back it goes on a sheet left partly filled. At 4 pages per sheet,
    // a back call after 6 pages gives 6 % 4 = 2 and sets onPage; after 8 pages it does not.
    DWORD onPage = back ? !last : last;
    DWORD extra = back ? 0 : 1;
    const bool firstOnly = s.overlayFirstPageOnly != 0;
    if (!s.overlayExtraPage || (firstOnly && n != 1)) {
        extra = 0;
    }
    // Must be taken before onPage is cleared below. The annotation depends on the sheet's state
    // alone, and would otherwise vanish whenever the overlay is switched off or limited to the
    // first sheet.
    const DWORD annotation = onPage ? s.annotation : 0;
    if (!s.overlayOnPage || (firstOnly && m != 1)) {
        onPage = 0;
    }
    vast::store_le32(out, onPage);
    vast::store_le32(out + 4, extra);
    vast::store_le32(out + 8, annotation);

    const LONG resolution = static_cast<SHORT>(ddi_GetItemWord(p, kResolution));
    float inset[4] = {};
    if (extra) {
        const PAPERREC& r = p->layout.current;
        const WORD margins[4] = {r.left, r.top, r.right, r.bottom};
        for (int i = 0; i < 4; ++i) {
            // Margins are in tenths of a millimetre, 254 to the inch: a margin of 50 at a
            // resolution of 600 gives an inset of about 118 dots. Without an extra page the insets
            // stay 0 and the edges are those of the paper geometry.
            inset[i] = static_cast<float>(margins[i]) * static_cast<float>(resolution) / 254.0f;
        }
    }
    auto edges = [&](const PAPERGEOM& g, float e[4]) {
        e[0] = static_cast<float>(pdev_ToDevice(g.left, resolution)) + inset[0];
        e[1] = static_cast<float>(pdev_ToDevice(g.top, resolution)) + inset[1];
        e[2] = static_cast<float>(pdev_ToDevice(g.right, resolution)) - inset[2];
        e[3] = static_cast<float>(pdev_ToDevice(g.bottom, resolution)) - inset[3];
    };
    float requested[4], device[4];
    edges(p->requested, requested);
    edges(p->device, device);
    // The overlay's area in the page's own axes, as its tiles are placed.
    if (lay_GetTileMode(p)) {
        std::swap(device[0], device[1]);
        std::swap(device[2], device[3]);
    }
    for (int i = 0; i < 4; ++i) {
        // The edges travel as the bit patterns of floats, not as integers: 1.0 is stored as
        // 0x3F800000. The receiver has to read them back as floats.
        vast::store_le32(out + 12 + 4 * i, std::bit_cast<DWORD>(requested[i]));
        vast::store_le32(out + 28 + 4 * i, std::bit_cast<DWORD>(device[i]));
    }
    return 1;
}

LONG SetTileOrigin(PDEV* p, const BYTE* in) {
    const LONG x = static_cast<LONG>(vast::load_le32(in));
    const LONG y = static_cast<LONG>(vast::load_le32(in + 4));
    if (!(p->job.state & JOB_PAGE) && job_StartPageOutput(p) != 0) {
        return -1;
    }
    // Images still queued belong to the axis in force so far, so they are flushed before the
    // tile's axis replaces it.
    if (esc_PrepareImage(p) != 0) {
        return -1;
    }
    float m[6];
    if (lay_GetTileTransform(p, x, y, lay_GetTileMode(p), m) != 0) {
        return -1;
    }
    // The tile's axis goes out even when the cache holds the same one: a
    // page held with its axes (a poster's, a booklet's) caches the axis of
    // its own axis records, which the replay turns into the poster's or
    // the half's, so a tile left in it would be laid out with the page.
    DRAWSTATE* d = p->drawState;
    const DWORD cached = dst_EnableCache(d, 0);
    const int sent = dst_SetAxis(d, m);
    // The cache goes back to its earlier state before the result is tested, so that a failed
    // dst_SetAxis does not leave it switched off.
    dst_EnableCache(d, cached);
    if (sent != 0 || dst_InitClip(d) != 0) {
        return -1;
    }
    return 1;
}

LONG SetPageParams(PDEV* p, const BYTE* in) {
    PAGEPARAMS& pp = p->pageParams;
    const WORD code = vast::load_le16(in);
    // The four margins are taken over only when the code differs from paperCode2; otherwise the
    // ones already held stay. The code itself is stored either way.
    if (code != pp.paperCode2) {
        pp.left = vast::load_le16(in + 2);
        pp.top = vast::load_le16(in + 4);
        pp.right = vast::load_le16(in + 6);
        pp.bottom = vast::load_le16(in + 8);
    }
    pp.paperCode = code;
    // The next page reads its form paper again.
    p->job.state |= JOB_PAGEPARAMS;
    return 1;
}

LONG SetRegion(PDEV* p, const BYTE* in) {
    const int enabled = (ddd_GetNumber(p->dddMain, kRegionTable, 4, 0) & kRegionSwitch) != 0;
    // Worked out before the new region is set, for the comparison below: the default paper is
    // chosen again only when the requested region differs from this one. Of the two input bytes
    // only the first is read.
    const int computed = loc_IsInchRegion(enabled);
    const int region = in[0];
    if (!loc_SetRegion(region)) {
        return -1;
    }
    if (p->device.defaultPaper && region != computed && !pdev_UseDefaultDevicePaper(p)) {
        return -1;
    }
    return 1;
}

// The table is a header, then count entries of width bytes, then two arrays of count 4-byte
// offsets, which is where the 8 per entry comes from: 10 entries of 100 bytes take 1080 bytes plus
// the header. An entry begins with a 4-byte length, so a width below 4 is refused.
LONG SetJobTextTable(ESCDATA* d, ULONG inSize, const BYTE* in) {
    const DWORD count = vast::load_le32(in);
    const DWORD width = vast::load_le32(in + 4);
    // Sized in 64 bits: a count and width from the caller cannot wrap it.
    const unsigned long long total = (static_cast<unsigned long long>(width) + 8) * count + JOBTEXTTABLE_HEADER;
    if (total > inSize || (count > 0 && width < 4)) {
        return -1;
    }
    if (d->jobTexts) {
        GlobalFree(d->jobTexts);
    }
    d->jobTexts = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(total)));
    // Cleared before the allocation is tested, so that after a failure the counts match the
    // missing table. The old table is gone by then and does not come back.
    d->jobTextCount = d->jobTextWidth = 0;
    if (!d->jobTexts) {
        return -1;
    }
    std::memcpy(d->jobTexts, in, static_cast<size_t>(total));
    // The address slots are the sender's; this copy keeps its own places.
    std::memset(d->jobTexts + 8, 0, 12);
    d->jobTextCount = count;
    d->jobTextWidth = width;
    return 1;
}

// Meant for two calls: selector 0 returns the size in 4 bytes, selector 1 the data into a buffer
// of exactly that size. With nothing stored, the first succeeds with 0 and the second answers -1.
LONG GetOlqData(const ESCDATA* d, const BYTE* in, ULONG outSize, BYTE* out) {
    const WORD selector = vast::load_le16(in);
    const DWORD size = d ? d->olqDataSize : 0;
    if (selector == 0) {
        if (!out || outSize != 4) {
            return -1;
        }
        vast::store_le32(out, size);
        return 1;
    }
    if (selector == 1 && size > 0 && out && outSize == size) {
        std::memcpy(out, d->olqData, size);
        return 1;
    }
    return -1;
}

// Inputs of an exact size; null pointers refused.
bool In(ULONG inSize, const void* in, ULONG want) {
    return in && inSize == want;
}
bool Out(ULONG outSize, const void* out, ULONG want) {
    return out && outSize == want;
}

} // namespace

// Allocates the record on first use and can return null. The memory comes zeroed, and the setters
// rely on that: a null pointer in it means nothing is stored yet and nothing needs freeing.
ESCDATA* esc_Data(PDEV* p) {
    if (!p->escData) {
        p->escData = static_cast<ESCDATA*>(GlobalAlloc(GPTR, sizeof(ESCDATA)));
    }
    return p->escData;
}

void esc_FreeData(PDEV* p) {
    ESCDATA* d = p ? p->escData : nullptr;
    if (!d) {
        return;
    }
    // The separately allocated buffers go first, since the record holds the only pointers to them.
    // Clearing p->escData at the end makes a second call harmless and lets esc_Data start afresh.
    FreeAnnotation(d);
    for (BYTE* blob : {d->jobTexts, d->olqSettings, d->olqData, d->olqMarks}) {
        if (blob) {
            GlobalFree(blob);
        }
    }
    GlobalFree(d);
    p->escData = nullptr;
}

LONG esc_Private(PDEV* p, ULONG escape, ULONG inSize, PVOID inPtr, ULONG outSize, PVOID outPtr) {
    const BYTE* in = static_cast<const BYTE*>(inPtr);
    BYTE* out = static_cast<BYTE*>(outPtr);
    switch (escape) {
    case DRVESC_GETOVERLAYINFO: {
        // The input is optional here: no bytes ask about the page in progress, and 4 bytes with a
        // nonzero value select the back case of GetOverlayInfo.
        if (!Out(outSize, out, OVERLAYINFO_SIZE) || (inSize != 0 && !In(inSize, in, 4))) {
            return -1;
        }
        return GetOverlayInfo(p, inSize == 4 && vast::load_le32(in) != 0, out);
    }
    case DRVESC_GETDEVMODE:
        // The size is tested against dm_GetSize but the copy uses DRVDEVMODEEX_SIZE, so the two
        // must stay equal. The same holds for the setter below.
        if (!Out(outSize, out, dm_GetSize(DMKIND_EXTENDED))) {
            return -1;
        }
        std::memcpy(out, &p->devmode, DRVDEVMODEEX_SIZE);
        return 1;
    case DRVESC_SETDEVMODE:
        if (!In(inSize, in, dm_GetSize(DMKIND_EXTENDED))) {
            return -1;
        }
        if (!Locked(p)) {
            std::memcpy(&p->devmode, in, DRVDEVMODEEX_SIZE);
        }
        return 1;
    case DRVESC_SETDEVDATA:
        if (!In(inSize, in, DEVDATA_SIZE) || !p->devData) {
            return -1;
        }
        if (!Locked(p)) {
            std::memcpy(p->devData, in, DEVDATA_SIZE);
        }
        return 1;
    case DRVESC_WATERMARK:
    case DRVESC_ANNOTATION: {
        if (!In(inSize, in, 4) || (out && outSize < 4)) {
            return -1;
        }
        // Only the value 1 begins the overlay; any other value ends it. The resulting state is
        // reported in the optional output even when job_SetOverlay fails.
        const BOOL begin = vast::load_le32(in) == 1;
        const bool watermark = escape == DRVESC_WATERMARK;
        const int result = watermark ? job_SetOverlay(p, begin, FALSE) : job_SetOverlay(p, FALSE, begin);
        if (out) {
            vast::store_le32(out, watermark ? static_cast<DWORD>(job_IsOverlayActive(p)) : p->job.annotationFlag);
        }
        return result == 0 ? 1 : -1;
    }
    case DRVESC_SETTILEORIGIN:
        return In(inSize, in, 8) ? SetTileOrigin(p, in) : -1;
    case DRVESC_GETANNOTATION:
        return Out(outSize, out, ANNOTATION_INFO_SIZE) ? GetAnnotation(p, p->escData, out) : -1;
    case DRVESC_SETANNOTATION: {
        if (!In(inSize, in, ANNOTATION_INFO_SIZE)) {
            return -1;
        }
        if (Locked(p)) {
            return 1;
        }
        ESCDATA* d = esc_Data(p);
        return d ? SetAnnotation(p, d, in) : -1;
    }
    case DRVESC_ISFAXJOB:
        // Bad arguments answer 0 here, with the last error set, and not the -1 that most of the
        // other escapes give.
        if (!out || outSize < 4) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        vast::store_le32(out, p->faxDevice ? 1 : 0);
        return 1;
    case DRVESC_GETPAGENUMBER:
        if (!Out(outSize, out, 4)) {
            return -1;
        }
        vast::store_le32(out, p->sheet.physicalSheet);
        return 1;
    case DRVESC_SETPAGEPARAMS:
        return In(inSize, in, 10) ? SetPageParams(p, in) : -1;
    case DRVESC_SETUIFLAG:
        p->uiFlag = 1;
        return 1;
    case DRVESC_LOCKSETTINGS: {
        if (!In(inSize, in, 2)) {
            return -1;
        }
        // The values run opposite to what the escape's name suggests: 0 locks and 1 unlocks. Any
        // other value, or a lock asked for too early, changes nothing and is still answered with
        // 1.
        const WORD value = vast::load_le16(in);
        // Between the document's start and its set-up the settings the
        // interface library sends must still get through.
        if (value == 0 && (!job_IsStarted(p) || job_IsDocSetUp(p))) {
            p->doc.flags |= JOBDOC_LOCKED;
        } else if (value == 1) {
            p->doc.flags &= ~JOBDOC_LOCKED;
        }
        return 1;
    }
    case DRVESC_SETDOCNAME: {
        if (!in || inSize == 0) {
            return -1;
        }
        if (Locked(p)) {
            return 1;
        }
        // Counts whole characters, so an odd last byte is dropped: 7 bytes give at most 3. The
        // name ends at the first zero or at JOBDOC_NAME_CHARS, and the terminator written
        // afterwards needs one more place in the array.
        const DWORD chars = inSize / 2 < JOBDOC_NAME_CHARS ? inSize / 2 : JOBDOC_NAME_CHARS;
        DWORD c = 0;
        for (; c < chars; ++c) {
            const WCHAR ch = vast::load_le16(in + 2 * c);
            if (!ch) {
                break;
            }
            p->doc.documentName[c] = ch;
        }
        p->doc.documentName[c] = 0;
        return 1;
    }
    case DRVESC_SETFAXLIST:
        if (!in || inSize == 0) {
            return 0;
        }
        if (Locked(p) || !p->faxDevice) {
            return 1;
        }
        return fax_SetList(p, in, inSize) == 0 ? 1 : -1;
    case DRVESC_SETJOBTEXTTABLE: {
        if (!in || inSize < JOBTEXTTABLE_HEADER) {
            return -1;
        }
        if (Locked(p)) {
            return 1;
        }
        ESCDATA* d = esc_Data(p);
        return d ? SetJobTextTable(d, inSize, in) : -1;
    }
    case DRVESC_GETRESTOREINFO:
        if (!Out(outSize, out, RESTOREINFO_SIZE)) {
            return -1;
        }
        std::memset(out, 0, RESTOREINFO_SIZE);
        vast::store_le32(out, p->restore.escapesEnabled);
        vast::store_le32(out + 4, p->restore.colorModeOn);
        vast::store_le16(out + 8, p->restore.colorModeValue);
        return 1;
    case DRVESC_SETRESTOREINFO:
        if (!In(inSize, in, RESTOREINFO_SIZE)) {
            return -1;
        }
        p->restore.escapesEnabled = vast::load_le32(in);
        p->restore.colorModeOn = vast::load_le32(in + 4);
        p->restore.colorModeValue = vast::load_le16(in + 8);
        return 1;
    case DRVESC_GETJOBSTATE: {
        if (!Out(outSize, out, 4)) {
            return -1;
        }
        const bool started = job_IsStarted(p) != FALSE;
        // Once DRVESC_SETUIFLAG has been received the meaning turns round: the output is 1 while
        // no job is started, and the call itself always succeeds. Without the flag a job not yet
        // started gives output 0 and result -1.
        if (p->uiFlag) {
            vast::store_le32(out, started ? 0 : 1);
            return 1;
        }
        vast::store_le32(out, started ? 1 : 0);
        return started ? 1 : -1;
    }
    case DRVESC_SETJOBOPTION:
        if (!In(inSize, in, 4)) {
            return -1;
        }
        p->doc.jobOption = vast::load_le32(in);
        return 1;
    case DRVESC_SETOLQJOBINFO: {
        // The size is tested before esc_Data is called, so a malformed input does not cause the
        // record to be allocated.
        ESCDATA* d = In(inSize, in, OLQJOBINFO_SIZE) ? esc_Data(p) : nullptr;
        if (!d) {
            return -1;
        }
        std::memcpy(d->olqJobInfo, in, OLQJOBINFO_SIZE);
        d->olqJobInfoSet = 1;
        return 1;
    }
    case DRVESC_SETOLQSETTINGS:
    case DRVESC_SETOLQMARKS:
    case DRVESC_SETOLQDATA: {
        // A null input with size 0 is accepted and clears the blob through ReplaceBlob; a null
        // input with a size is refused.
        if ((!in && inSize != 0) || Locked(p)) {
            return -1;
        }
        ESCDATA* d = esc_Data(p);
        if (!d) {
            return -1;
        }
        BYTE** blob = escape == DRVESC_SETOLQSETTINGS ? &d->olqSettings
                      : escape == DRVESC_SETOLQMARKS  ? &d->olqMarks
                                                       : &d->olqData;
        DWORD* size = escape == DRVESC_SETOLQSETTINGS ? &d->olqSettingsSize
                      : escape == DRVESC_SETOLQMARKS  ? &d->olqMarksSize
                                                       : &d->olqDataSize;
        return ReplaceBlob(blob, size, in, inSize) ? 1 : -1;
    }
    case DRVESC_GETOLQDATA:
        return In(inSize, in, 2) ? GetOlqData(p->escData, in, outSize, out) : -1;
    case DRVESC_SETOLQSTATE: {
        ESCDATA* d = In(inSize, in, 8) ? esc_Data(p) : nullptr;
        if (!d) {
            return -1;
        }
        d->olqSteps[0] = vast::load_le32(in);
        d->olqSteps[1] = vast::load_le32(in + 4);
        return 1;
    }
    case DRVESC_SETREGION:
        return In(inSize, in, 2) ? SetRegion(p, in) : -1;
    default:
        return 0;
    }
}

// --- The ready-made header table

BOOL esc_HasJobTextTable(const PDEV* p) {
    return p->escData && p->escData->jobTexts;
}

// Hands out a patched copy of one table entry. On success the caller owns *buffer and must release
// it with GlobalFree, and text points into that same memory. On failure *buffer is null and *text
// is left untouched.
int esc_GetReadyHeader(PDEV* p, WORD entry, BOOL patchSide2, WORD side2Start, BOOL patchBooklet,
                       WORD bookletValue, PJLTEXT* text, BYTE** buffer) {
    *buffer = nullptr;
    const ESCDATA* d = p->escData;
    if (!d || !d->jobTexts || entry >= d->jobTextCount) {
        trc_Printf(u"job text table: no entry %d", entry);
        return -1;
    }
    // The places of the entries and of the two value arrays (the booklet
    // lines' offsets, then the side-two lines') follow from count and width
    // alone.
    const BYTE* entries = d->jobTexts + JOBTEXTTABLE_HEADER;
    // With 10 entries of 100 bytes, the booklet offsets start 1000 bytes after the first entry and
    // the side-two offsets at 1040. Entry 3 lies at 300 and its booklet offset at 1012.
    const BYTE* bookletOffsets = entries + static_cast<size_t>(d->jobTextCount) * d->jobTextWidth;
    const BYTE* side2Offsets = bookletOffsets + 4 * static_cast<size_t>(d->jobTextCount);
    const BYTE* e = entries + static_cast<size_t>(entry) * d->jobTextWidth;
    const DWORD length = vast::load_le32(e);
    // The subtraction cannot wrap, because SetJobTextTable accepts no entry width below 4.
    if (length > d->jobTextWidth - 4) {
        trc_Printf(u"job text table: entry %d is longer than its width", entry);
        return -1;
    }
    // An empty entry still gets one byte, so that a null pointer here can only mean a failed
    // allocation.
    BYTE* copy = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, length ? length : 1));
    if (!copy) {
        return -1;
    }
    std::memcpy(copy, e + 4, length);
    const DWORD bookletOffset = vast::load_le32(bookletOffsets + 4 * static_cast<size_t>(entry));
    const DWORD side2Offset = vast::load_le32(side2Offsets + 4 * static_cast<size_t>(entry));
    // The offsets count from the start of the entry's text, behind its length field. Only the copy
    // is patched, so the stored table can serve later requests with other values.
    if ((patchSide2 && pjl_PatchSide2Start(p, side2Start, side2Offset, copy, length) != 1) ||
        (patchBooklet && pjl_PatchBooklet(p, bookletValue, bookletOffset, copy, length) != 1)) {
        trc_Printf(u"job text table: entry %d cannot be rewritten", entry);
        GlobalFree(copy);
        return -1;
    }
    *buffer = copy;
    *text = PJLTEXT{reinterpret_cast<char*>(copy), length, length};
    return 0;
}

namespace {

// Overwrites the line in place, without a terminator and without changing the text's length.
// Offset 0 means that the entry has no such line and counts as success; a line that would run past
// the end gives 0 and writes nothing.
int Patch(DWORD offset, const char* line, BYTE* text, DWORD length) {
    if (offset == 0) {
        return 1;
    }
    const size_t n = std::strlen(line);
    if (!vast::in_bounds(length, offset, n)) {
        return 0;
    }
    std::memcpy(text + offset, line, n);
    return 1;
}

} // namespace

int pjl_PatchSide2Start(PDEV*, WORD value, DWORD offset, BYTE* text, DWORD length) {
    char line[58] = {};
    // The number is padded to five places, enough for any WORD, so the line is 28 characters long
    // whatever the value: 12 is written as three spaces and then 12.
    std::snprintf(line, sizeof line, "@PJL SET IWASIDE2START=%5u", static_cast<unsigned>(value));
    return Patch(offset, line, text, length);
}

int pjl_PatchBooklet(PDEV* p, WORD value, DWORD offset, BYTE* text, DWORD length) {
    char line[78] = {};
    // The device's capability decides between the full PJL command and the bare attribute. The
    // number is not padded here, so the written length follows its digits: in the bare form 5
    // takes 7 bytes and 12 takes 8.
    if (ddd_TestCapability(p->capabilities, kCapQuoted)) {
        std::snprintf(line, sizeof line, "@PJL SET JOBATTR=\"@BKTP=%u\"", static_cast<unsigned>(value));
    } else {
        std::snprintf(line, sizeof line, "@BKTP=%u", static_cast<unsigned>(value));
    }
    return Patch(offset, line, text, length);
}
