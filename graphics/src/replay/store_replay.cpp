// Stored-page replay: plays the pages of the page store back to the
// engine. One page is always played the same way: its recorded commands
// go to the command player up to the next page record, and the record is
// carried out or skipped by the replay flags. The drivers above it decide
// the order, the number of plays, the colour code and the transform.
#include "graphics/replay/replay.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graphics/layout/book.h"
#include "graphics/engine/cmd.h"
#include "common/config/trc.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/gdi/gdi.h"
#include "graphics/job/job.h"
#include "graphics/job/jobinfo.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

constexpr WORD kPageStartBody = 56;
constexpr WORD kAxisBody = 24;

bool StoreActive(const PDEV* p) {
    return p->job.storeState != 0 && p->stream && store_HasFile(p->stream);
}

WORD FirstPage(const PDEV* p) {
    return p->stream->firstPage;
}
WORD StoredCount(const PDEV* p) {
    return p->stream->storedPages;
}

int PlayPageRecord(PDEV* p, WORD length, DWORD flags, BYTE colorCode, WORD tray) {
    BYTE body[kPageStartBody];
    if (length != kPageStartBody ||
        store_ReadRecordBody(p->stream, sizeof body, body) != int(sizeof body)) {
        return -1;
    }
    if (!(flags & REPLAY_PAGE_START)) {
        return 0;
    }
    std::memcpy(&p->layout.current, body + 12, sizeof(PAPERREC));
    p->layout.currentTray = vast::load_le16(body + 44);
    if (!p->settings.booklet) {
        p->sheet.side = vast::load_le16(body + 52);
    }
    const WORD trayCode = tray != REPLAY_KEEP_TRAY ? tray : body[1];
    float width = 0, height = 0;
    std::memcpy(&width, body + 4, 4);
    std::memcpy(&height, body + 8, 4);
    if (job_FillPageBlocks(p, colorCode, trayCode, body[2], vast::load_le32(body + 48), width,
                           height) != 0) {
        return -1;
    }
    ENGINECTX* e = p->stream->engine;
    if (dst_StartPage(p->drawState, e->pageSetup, e->outputDescriptor, e->pageBlock) != 0) {
        return -1;
    }
    // A fax sent as a job per destination replays the document's pages into
    // each destination's job, which describes them with its cover.
    return p->faxDevice && p->fax.perDestination ? jinfo_AddPage(p, body[2] == 255) : 0;
}

// The inverse of an axis; false for one that flattens the page.
bool InvertAxis(const float a[6], float out[6]) {
    const double det = double(a[0]) * a[3] - double(a[1]) * a[2];
    if (det == 0) {
        return false;
    }
    const double i0 = a[3] / det, i1 = -a[1] / det, i2 = -a[2] / det, i3 = a[0] / det;
    out[0] = float(i0);
    out[1] = float(i1);
    out[2] = float(i2);
    out[3] = float(i3);
    out[4] = float(-(a[4] * i0 + a[5] * i2));
    out[5] = float(-(a[4] * i1 + a[5] * i3));
    return true;
}

// A page's axis records place it on the sheet it was stored for: the first
// is its cell there, later ones move it within that sheet (a tile origin).
// Played into a booklet half or a poster tile, the page is laid out from its
// own coordinates, so the given transform applies once the page's cell is
// taken back out: each axis B is sent as B, the first axis's inverse, then
// the transform. The first axis itself becomes the transform alone.
int PlayAxisRecord(PDEV* p, WORD length, DWORD flags, const float* transform, float* placed,
                   bool* first) {
    float b[6];
    if (length != kAxisBody || store_ReadRecordBody(p->stream, sizeof b, b) != int(sizeof b)) {
        return -1;
    }
    if (!(flags & REPLAY_AXIS)) {
        return 0;
    }
    float m[6];
    if (transform) {
        if (*first) {
            *first = false;
            float inverse[6];
            if (InvertAxis(b, inverse)) {
                lay_Compose(inverse, transform, placed);
            } else {
                std::memcpy(placed, transform, 6 * sizeof(float));
            }
        }
        lay_Compose(b, placed, m);
    } else {
        std::memcpy(m, b, sizeof m);
    }
    // Straight to the engine: the axis cache knows nothing of the tile or
    // half the page is played into.
    return cmd_SetAxis(p->stream, m);
}

// Reads the page's commands up to its next record without playing them
// (an annotation left out).
int SkipCommands(JOBSTREAM* s, BYTE* buffer, DWORD capacity) {
    for (;;) {
        const int n = store_ReadPageData(s, capacity, buffer);
        if (n <= 0) {
            return n;
        }
    }
}

// A stream that records what it plays (a print file, or the printer with
// its copy file) keeps the page's recorded commands as well: they are
// copied from the store before the player reads them, so the file holds
// the page's drawing between the page records the replay writes.
int CopyCommands(JOBSTREAM* s, BYTE* buffer, DWORD capacity) {
    if (s->mode != OUTMODE_FILE && s->mode != OUTMODE_PRINTER_FILE) {
        return 0;
    }
    const DWORD start = s->cursor.position;
    for (;;) {
        const int n = store_ReadPageData(s, capacity, buffer);
        if (n < 0) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        if (strm_Write(s, DWORD(n), buffer) < 0) {
            return -1;
        }
    }
    s->cursor.position = start;
    return 0;
}

// One side's pages on their halves: the half transform of a played page.
int HalfTransform(PDEV* p, WORD page, DWORD half, float m[6]) {
    PAGELAYOUT layout = p->layout;
    if (job_GetPageHeader(p, page, &layout.form, &layout.landscape) != 0) {
        return -1;
    }
    const DWORD binding2 = ddi_GetItemValue(p, 322) == 1 ? 1 : 0;
    BOOKLETHALF b{};
    if (book_HalfLayout(p, &layout, half, binding2, page, &b) != 0) {
        return -1;
    }
    return book_HalfTransform(&b, m);
}

// The page of a poster or a plain held page.
int PlayOne(PDEV* p, WORD page) {
    if (p->settings.poster) {
        return store_ReplayPoster(p, page);
    }
    return store_ReplayPage(p, page, REPLAY_PAGE_START, nullptr, REPLAY_NO_PARTNER,
                            p->settings.colorMode, REPLAY_KEEP_TRAY);
}

} // namespace

int store_ReplayPages(PDEV* p, WORD page, DWORD flags, BYTE colorCode, const float* transform,
                      WORD tray) {
    // A job cancelled meanwhile (the user, the spooler) plays no more pages:
    // the held replay of many copies would otherwise render them all first.
    if (job_CheckAbort(p)) {
        SetLastError(ERROR_PRINT_CANCELLED);
        return -1;
    }
    if (!StoreActive(p) || store_SelectPage(p->stream, page) != 0) {
        return -1;
    }
    const DWORD cached = dst_EnableCache(p->drawState, 0);
    BYTE buffer[REPLAY_CHUNK];
    float placed[6];
    bool firstAxis = true;
    bool skipping = false; // inside an annotation left out
    int result = 0;
    while (result == 0) {
        if (skipping ? SkipCommands(p->stream, buffer, REPLAY_CHUNK) != 0
                     : CopyCommands(p->stream, buffer, REPLAY_CHUNK) != 0 ||
                           cmd_Replay(p->stream, REPLAY_CHUNK, buffer) != 0) {
            result = -1;
            break;
        }
        STOREHEADER header{};
        const int next = store_NextRecord(p->stream, &header);
        if (next == STORE_PAGE_END) {
            break;
        }
        if (next != STORE_RECORD) {
            // A record that does not fit the page is damage, not its end.
            result = -1;
            break;
        }
        switch (header.type) {
        case STOREREC_PAGE_START:
            result = PlayPageRecord(p, header.length, flags, colorCode, tray);
            break;
        case STOREREC_SHOW_PAGE:
            result = header.length != 0           ? -1
                     : (flags & REPLAY_SHOW_PAGE) ? dst_ShowPage(p->drawState)
                                                  : 0;
            break;
        case STOREREC_END_PAGE:
            result = header.length != 0          ? -1
                     : (flags & REPLAY_END_PAGE) ? dst_EndPage(p->drawState)
                                                 : 0;
            break;
        case STOREREC_AXIS:
            result = PlayAxisRecord(p, header.length, flags, transform, placed, &firstAxis);
            break;
        case STOREREC_ANNOTATION_BEGIN:
        case STOREREC_ANNOTATION_END:
            result = header.length != 0 ? -1 : 0;
            skipping = header.type == STOREREC_ANNOTATION_BEGIN && (flags & REPLAY_NO_ANNOTATION);
            break;
        default:
            result = -1;
            break;
        }
    }
    // Leave the cursor idle whatever happened, so the store can go on.
    if (p->stream->cursor.state == STORECURSOR_READING) {
        p->stream->cursor = STORECURSOR{};
    }
    dst_EnableCache(p->drawState, cached);
    return result ? -1 : 0;
}

int store_ReplayPage(PDEV* p, WORD page, DWORD flags, const float* transform, DWORD partner,
                     DWORD colorMode, WORD tray) {
    if (!job_IsDocSetUp(p)) {
        return -1;
    }
    if (p->job.storeState == 0) {
        return 0;
    }
    if (partner == page) {
        return -1;
    }
    STOREDIRENTRY entry{};
    if (store_GetDirectory(p->stream, page, sizeof entry, &entry) != 0) {
        return -1;
    }
    COLORSET set = entry.colorSet;
    DWORD decision = entry.colorDecision;
    if (partner != REPLAY_NO_PARTNER) {
        STOREDIRENTRY other{};
        if (store_GetDirectory(p->stream, WORD(partner), sizeof other, &other) != 0) {
            return -1;
        }
        gdi_CollectColors(&set, &other.colorSet);
        decision = decision == PAGECOLOR_COLOR || other.colorDecision == PAGECOLOR_COLOR
                       ? PAGECOLOR_COLOR
                       : PAGECOLOR_MONO;
    }
    BYTE code = 3;
    if (colorMode == JOBCOLOR_AUTO) {
        code = decision == PAGECOLOR_COLOR ? 2 : 1;
        if (code == 2 && set.collecting) {
            code = BYTE((set.count << 4) | 2);
        }
    }
    p->job.pageColorCount = set.collecting ? set.count : 0;
    p->job.pageColor = decision;
    return store_ReplayPages(p, page, flags, code, transform, tray);
}

int store_ReplayRange(PDEV* p) {
    const WORD count = StoredCount(p);
    if (count == 0) {
        return 0;
    }
    const WORD i = FirstPage(p);
    const WORD j = WORD(i + count - 1);
    std::vector<WORD> order;
    if (p->settings.manualDuplex) {
        if (p->job.replayPass == REPLAY_PASS_COUNT) {
            p->job.countedSheets += count;
            return 0;
        }
        // Fronts from the last down, then backs from the first up; reverse
        // order reverses each pass, never the whole set twice.
        const WORD h = WORD(count / 2);
        if (p->job.replayPass == REPLAY_PASS_FRONT) {
            for (WORD a = 0; a < h; ++a) {
                order.push_back(WORD(j - 2 * a));
            }
        } else {
            for (WORD a = 0; a < count - h; ++a) {
                order.push_back(WORD(i + 2 * a));
            }
        }
        if (p->settings.reverseOrder) {
            std::reverse(order.begin(), order.end());
        }
    } else if (p->settings.reverseOrder) {
        for (int n = j; n >= i; --n) {
            order.push_back(WORD(n));
        }
    } else {
        for (int n = i; n <= j; ++n) {
            order.push_back(WORD(n));
        }
    }
    int result = 0;
    for (WORD n : order) {
        result |= PlayOne(p, n);
    }
    return result ? -1 : 0;
}

int store_ReplayPoster(PDEV* p, WORD page) {
    PAGELAYOUT layout = p->layout;
    if (!StoreActive(p) || job_GetPageHeader(p, page, &layout.current, &layout.landscape) != 0) {
        return -1;
    }
    POSTERTILES tiles{};
    if (poster_Layout(&layout, p->settings.posterAcross, p->settings.posterDown, &tiles) != 0) {
        return -1;
    }
    const DWORD count = DWORD(tiles.across) * tiles.down;
    int result = 0;
    for (DWORD k = 0; k < count; ++k) {
        const DWORD t = p->settings.reverseOrder ? count - 1 - k : k;
        float m[6];
        if (poster_TileTransform(&tiles, t, m) != 0) {
            result = -1;
            continue;
        }
        result |= store_ReplayPage(p, page, REPLAY_PAGE_START | REPLAY_AXIS, m, REPLAY_NO_PARTNER,
                                   p->settings.colorMode, REPLAY_KEEP_TRAY);
    }
    dst_ResetCache(p->drawState);
    return result ? -1 : 0;
}

int store_ReplayBookletRange(PDEV* p, WORD a, WORD b) {
    if (!job_IsDocSetUp(p) || a > b) {
        return -1;
    }
    if (!StoreActive(p) || StoredCount(p) == 0) {
        return 0;
    }
    const JOBSETTINGS& s = p->settings;
    const int S = book_SideCount(a, b, s.bookletCover);
    if (S <= 0) {
        return -1;
    }
    // Manual duplex needs an even number of sides: an odd booklet gets a
    // blank last side, so that every side is printed once.
    const int sides = s.manualDuplex && S % 2 ? S + 1 : S;
    if (s.manualDuplex) {
        p->job.countedSheets += DWORD(sides);
        if (p->job.replayPass == REPLAY_PASS_COUNT) {
            return 0;
        }
    }
    const DWORD order = (s.bookletOrder ? 1 : 0) ^ (s.reverseOrder ? 1 : 0);
    const DWORD binding = ddi_GetItemValue(p, 322) == 1 ? 2 : 1;
    for (int g = 0; g < sides; ++g) {
        int side = g;
        if (s.manualDuplex) {
            side = g < sides / 2 ? sides - 1 - 2 * g : 2 * (g - sides / 2);
            const bool odd = side % 2 != 0;
            if ((p->job.replayPass == REPLAY_PASS_FRONT) != odd) {
                continue;
            }
        }
        p->sheet.side = DWORD(side % 2);
        int L = BOOK_BLANK, R = BOOK_BLANK;
        if (side < S) {
            L = book_PageForHalf(a, b, WORD(side), binding, 0, order, s.bookletCover);
            R = book_PageForHalf(a, b, WORD(side), binding, 1, order, s.bookletCover);
        }
        WORD tray = REPLAY_KEEP_TRAY;
        if (s.separatorMode == 1 && (L == 0 || R == 0 || (!s.bookletCover && (L == 1 || R == 1)))) {
            tray = s.separatorTray;
        }
        if (L == BOOK_BLANK && R == BOOK_BLANK) {
            // The padding side of manual duplex is always fed.
            if (!order || side >= S) {
                // An empty side takes a real tray: the chosen one or the
                // current one.
                job_InsertBlankPage(p, tray != REPLAY_KEEP_TRAY ? tray : p->layout.currentTray);
            }
            continue;
        }
        float m[6];
        if (L == BOOK_BLANK || R == BOOK_BLANK) {
            const DWORD half = L == BOOK_BLANK ? 1 : 0;
            const WORD page = WORD(half ? R : L);
            if (HalfTransform(p, page, half, m) == 0) {
                store_ReplayPage(p, page, 15, m, REPLAY_NO_PARTNER, s.colorMode, tray);
            }
            continue;
        }
        const WORD high = WORD(L > R ? L : R), low = WORD(L > R ? R : L);
        const DWORD highHalf = L > R ? 0 : 1;
        if (HalfTransform(p, high, highHalf, m) == 0) {
            store_ReplayPage(p, high, REPLAY_PAGE_START | REPLAY_AXIS | REPLAY_NO_ANNOTATION, m,
                             low, s.colorMode, tray);
        }
        if (HalfTransform(p, low, 1 - highHalf, m) == 0) {
            store_ReplayPage(p, low, REPLAY_SHOW_PAGE | REPLAY_END_PAGE | REPLAY_AXIS, m, high,
                             s.colorMode, tray);
        }
    }
    dst_ResetCache(p->drawState);
    return 0;
}

int store_ReplayBooklet(PDEV* p) {
    if (!StoreActive(p) || StoredCount(p) == 0) {
        return 0;
    }
    const JOBSETTINGS& s = p->settings;
    const WORD first = FirstPage(p), count = StoredCount(p);
    const WORD last = WORD(first + count - 1);
    const bool reverse =
        s.reverseOrder || (s.manualDuplex && p->job.replayPass == REPLAY_PASS_FRONT);
    if (s.bookletKind == 2 && s.holdPages && s.bookletSheets) {
        const DWORD m = DWORD(s.bookletSheets) * 4;
        const DWORD sets = s.bookletCover ? (count + m - 3) / m : (count + m - 1) / m;
        for (DWORD n = 0; n < sets; ++n) {
            const DWORD k = reverse ? sets - 1 - n : n;
            DWORD start = first + k * m;
            if (s.bookletCover && start != 0) {
                start -= 2;
            }
            DWORD end = k == sets - 1 ? last : s.bookletCover && start == 0 ? m - 3 : start + m - 1;
            if (start > end) {
                return -1;
            }
            store_ReplayBookletRange(p, WORD(start), WORD(end));
        }
        return 0;
    }
    if (s.bookletKind == 1) {
        const int sets = book_SplitSets(count, reverse, s.bookletSheets, nullptr);
        std::vector<BOOKSET> table(size_t(sets > 0 ? sets : 0));
        if (sets > 0) {
            book_SplitSets(count, reverse, s.bookletSheets, table.data());
        }
        for (const BOOKSET& set : table) {
            store_ReplayBookletRange(p, WORD(first + set.first), WORD(first + set.last));
        }
        return 0;
    }
    store_ReplayBookletRange(p, first, last);
    return 0;
}

int store_ReplayHeld(PDEV* p) {
    if (!StoreActive(p)) {
        return -1;
    }
    const JOBSETTINGS& s = p->settings;
    const WORD copies = s.driverCollation && s.copies ? s.copies : 1;
    const DWORD cached = dst_EnableCache(p->drawState, 0);
    const DWORD passes = s.manualDuplex ? 2 : 1;
    int result = 0;
    for (DWORD pass = 1; pass <= passes; ++pass) {
        p->job.replayPass = pass;
        for (WORD copy = 0; copy < copies; ++copy) {
            if (!s.reverseOrder && s.separatorMode == 2) {
                result |= job_InsertBlankPage(p, s.separatorTray);
            }
            result |= s.booklet ? store_ReplayBooklet(p) : store_ReplayRange(p);
            if (s.reverseOrder && s.separatorMode == 2) {
                result |= job_InsertBlankPage(p, s.separatorTray);
            }
        }
    }
    p->job.replayPass = 0;
    dst_EnableCache(p->drawState, cached);
    return result ? -1 : 0;
}

int store_CountManualDuplexSheets(PDEV* p) {
    if (!p->settings.manualDuplex) {
        return -1;
    }
    p->job.countedSheets = 0;
    const DWORD pass = p->job.replayPass;
    p->job.replayPass = REPLAY_PASS_COUNT;
    if (p->settings.booklet) {
        store_ReplayBooklet(p);
    } else {
        store_ReplayRange(p);
    }
    p->job.replayPass = pass;
    const WORD copies = p->settings.driverCollation && p->settings.copies ? p->settings.copies : 1;
    p->job.countedSheets = copies * (p->job.countedSheets / 2);
    p->job.duplexPaper = PAPERREC{};
    p->job.duplexPaperKept = 0;
    return -1;
}

int store_FlushColorPage(PDEV* p) {
    const WORD page = WORD(FirstPage(p) + StoredCount(p));
    int result = job_EndStoredPage(p, page);
    if (result == 0) {
        result = store_ReplayPage(p, page, REPLAY_PAGE_START, nullptr, REPLAY_NO_PARTNER,
                                  JOBCOLOR_AUTO, REPLAY_KEEP_TRAY);
    }
    result |= job_CloseStore(p);
    return result ? -1 : 0;
}
