// The job-information comment: the record, its page entries and the
// chunked writer.
#include "graphics/job/jobinfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "graphics/ddi/pdev.h"

namespace {

constexpr const char* kPrefix = "@PJL COMMENT QKJOBINFO ";

// An index past the table gives an empty name rather than a read beyond its end; a negative
// number, converted to DWORD, is caught the same way.
const char* Name(const char* const* table, size_t count, DWORD index) {
    return index < count ? table[index] : "";
}
// Takes the size from the array itself, so t must be a table and not a pointer to one.
#define NAME(t, i) Name(t, sizeof t / sizeof *t, i)

// The position in each table is the number stored in the record: jinfo_FillJob sets pdlType to 4
// for KRNV. Reordering a table or inserting a name changes what is reported, unless the code that
// sets the numbers follows.
const char* const kPdl[] = {"UNKNOWN", "MELOV", "POSTSCRIPT", "PCLXL", "KRNV"};
const char* const kJobType[] = {"PRINT", "DIRECTFAX", "INTERNETFAX", "FORMREGISTRATION"};
const char* const kStored[] = {"IMMEDIATE", "SECURITY", "PROOF", "DELAY", "QUICKCOPY", "PERSONALBOX"};
const char* const kDuplex[] = {"SIMPLEX", "DUPLEX", "TUMBLE"};
const char* const kBooklet[] = {"NOBOOKLET", "NONEDIVIDE", "AUTODIVIDE", "MANUALDIVIDE"};
const char* const kOrder[] = {"1TON", "NTO1"};
const char* const kSlip[] = {"NOSLIPSHEET", "EMPTY", "COPY"};
const char* const kToner[] = {"OFF", "ON"};
const char* const kMode[] = {"UNKNOWN", "COLOR", "MONOCHROME", "EMPTY"};

// Declared apart from its definition to carry the attribute, which lets the compiler check the
// arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text to 127 characters and still terminates it.
    char b[128];
    va_list a;
    va_start(a, format);
    std::vsnprintf(b, sizeof b, format, a);
    va_end(a);
    return b;
}

// The item of one key (without prefix and line end).
std::string Item(const JOBINFO& j, DWORD key) {
    switch (key) {
    case 1: return "VERSION=1.1.0";
    case 2: return "BEGIN";
    case 3: return Format("PDLTYPE=PDL[%s]:VERSION[%s]", NAME(kPdl, j.pdlType), j.pdlVersion);
    case 4: return Format("JOBTYPE=%s", NAME(kJobType, j.jobType));
    case 5: return Format("STOREDJOBTYPE=%s", NAME(kStored, j.storedJobType));
    case 6: return j.jobCopies < 1 ? "" : Format("JOBCOPIES=%d", j.jobCopies);
    case 7: return j.pageCopies < 1 ? "" : Format("PAGECOPIES=%d", j.pageCopies);
    case 8: return Format("DUPLEXTYPE=%s", NAME(kDuplex, j.duplexType));
    case 9: return j.pagesPerSheet < 1 ? "" : Format("NUP=%d", j.pagesPerSheet);
    case 10: return j.poster < 1 ? "" : Format("POSTER=%d", j.poster);
    case 11:
        // Only AUTODIVIDE and MANUALDIVIDE carry a threshold. Booklet kind 1 with 8 sheets is
        // stored as type 2 and gives BOOKLETTYPE=TYPE[AUTODIVIDE]:THRESHOLD[8].
        if (j.bookletType == 2 || j.bookletType == 3) {
            return j.bookletThreshold < 1 ? ""
                                          : Format("BOOKLETTYPE=TYPE[%s]:THRESHOLD[%d]",
                                                   NAME(kBooklet, j.bookletType), j.bookletThreshold);
        }
        return Format("BOOKLETTYPE=TYPE[%s]", NAME(kBooklet, j.bookletType));
    case 13: return Format("PAGEORDER=%s", NAME(kOrder, j.pageOrder));
    case 17: return Format("SLIPSHEET=%s", NAME(kSlip, j.slipSheet));
    case 18: return Format("TONERSAVE=%s", NAME(kToner, j.tonerSave));
    case 19: return Format("PHYSICALPAGES=%u", j.physicalPages);
    case 20: return Format("LOGICALPAGES=%u", j.logicalPages);
    case 21: return Format("ESTIMATEDSHEETS=%u", j.estimatedSheets);
    case 22: return "PAGEINFOBEGIN";
    case 24: return "PAGEINFOEND";
    case 25: return "END";
    default: return "";
    }
}

// Joins the enabled parts with colons, as in
// PAGEINFO=SIZE[210.0X297.0]:MODE[MONOCHROME]:INTRAY[1]:DUPLEX[SIMPLEX]. The first flag keeps a
// colon from leading the list when earlier parts are left out.
std::string PageItem(JOBINFO& j, const JINFOPAGE& e) {
    std::string s = "PAGEINFO=";
    bool first = true;
    auto part = [&](const std::string& text) {
        if (!first) s += ':';
        s += text;
        first = false;
    };
    if (j.enabled[26] && e.size[0]) {
        part(Format("SIZE[%s]", e.size));
    } else {
        // A page without its size is still written, but the record is marked with the same status
        // bit that jinfo_WriteComment sets for a missing required key.
        j.status |= 1;
    }
    if (j.enabled[27]) part(Format("MODE[%s]", NAME(kMode, e.mode)));
    if (j.enabled[28] && e.mode == 1) {
        if (!first) s += ':';
        first = false;
        if (static_cast<LONG>(e.colors) >= 0) s += Format("COLORS[%d]", static_cast<LONG>(e.colors));
    }
    if (j.enabled[29]) part(Format("INTRAY[%u]", e.tray));
    if (j.enabled[30]) part(Format("DUPLEX[%s]", NAME(kDuplex, e.duplex)));
    return s;
}

DWORD TrayCode(DWORD tray) {
    switch (tray) {
    case 7: return 0;
    case 1: case 272: return 1;
    case 3: case 271: return 2;
    case 2: case 261: return 3;
    case 257: case 262: return 4;
    case 4: case 260: return 5;
    case 265: return 201;
    case 266: return 202;
    case 267: return 203;
    // Every tray number not listed shares this one code.
    default: return 32768;
    }
}

// The sheets the job will take, by its kind: a booklet's pages go four to a
// sheet, a poster's every page takes its tiles, a job written to a file
// prints nothing now, a fax sent one destination per header adds its cover.
DWORD EstimatedSheets(const PDEV* p) {
    const JOBSETTINGS& s = p->settings;
    // A count of 0 is let through by job_ReadSettings and is taken as one copy here.
    const DWORD copies = s.copies ? s.copies : 1;
    const DWORD pages = p->job.enginePage;
    if (s.jobToFile) {
        return 0;
    }
    if (s.booklet) {
        // Booklet pages are held one to an engine page, each its own sheet
        // of the job state until they are imposed.
        const DWORD sheets = pages ? DWORD(p->sheet.physicalSheet) + 1 : 0;
        // Rounds up to whole sheets: a physicalSheet of 8 means 9 pages, (9 + 3) / 4 = 3 sheets,
        // and 6 for two copies.
        return (sheets + 3) / 4 * copies;
    }
    if (s.poster) {
        return copies * pages * s.posterDown * s.posterAcross;
    }
    if (p->fax.list && !p->fax.oneJob) {
        // The copy count does not enter here: 3 pages give 4 sheets whatever it is.
        return pages + 1;
    }
    return copies * pages;
}

} // namespace

int jinfo_Create(PDEV* p) {
    if (!p) {
        return -1;
    }
    // A record that exists is kept with its pages, so a repeated call changes nothing.
    if (!p->jobInfo) {
        p->jobInfo = new (std::nothrow) JOBINFO{};
        if (!p->jobInfo) {
            return -1;
        }
        // VERSION, BEGIN and END frame every comment; jinfo_StartNextJob leaves them on.
        p->jobInfo->enabled[1] = p->jobInfo->enabled[2] = p->jobInfo->enabled[25] = 1;
        p->jobInfo->nextKey = 1;
        p->jobInfo->nextPage = 0;
    }
    return 0;
}

void jinfo_Destroy(PDEV* p) {
    if (p) {
        delete p->jobInfo;
        p->jobInfo = nullptr;
    }
}

// Takes the page from the current layout, tray and colour decision, so call it while these still
// describe that page. Fails without a record from jinfo_Create.
int jinfo_AddPage(PDEV* p, BOOL customSize) {
    JOBINFO* j = p ? p->jobInfo : nullptr;
    if (!j) {
        return -1;
    }
    // A job written to a file lists its first page only; later ones are accepted and dropped.
    if (p->settings.jobToFile && !j->pages.empty()) {
        return 0;
    }
    JINFOPAGE e{};
    WORD a = p->layout.current.width, b = p->layout.current.height;
    // The shorter side goes first, so both orientations of a paper report one size. The sides are
    // in tenths: 2970 by 2100 becomes 210.0X297.0, with a leading asterisk for a custom size.
    if (a > b) {
        std::swap(a, b);
    }
    std::snprintf(e.size, sizeof e.size, "%s%d.%dX%d.%d", customSize ? "*" : "", a / 10, a % 10,
                  b / 10, b % 10);
    // Comes before the job's colour mode: a page whose decision is still open is reported as
    // EMPTY, and jinfo_WriteComment leaves it out of the physical pages.
    if (p->job.pageColor == PAGECOLOR_OPEN) {
        e.mode = 3;
    } else {
        switch (p->settings.colorMode) {
        case JOBCOLOR_COLOR: e.mode = 1; break;
        case JOBCOLOR_MONO: e.mode = 2; break;
        default: e.mode = p->job.pageColor == PAGECOLOR_MONO ? 2 : 1; break;
        }
    }
    e.tray = TrayCode(p->sheet.tray);
    // The numbers cross over: binding 1 is entry 2, TUMBLE, and binding 2 is entry 1, DUPLEX.
    // jinfo_FillJob uses the same mapping for the whole job.
    e.duplex = p->settings.booklet             ? 2
               : p->layout.duplexBinding == 1 ? 2
               : p->layout.duplexBinding == 2 ? 1
                                              : 0;
    // Running out of memory while the list grows becomes a return of -1, with the earlier pages
    // kept.
    try {
        j->pages.push_back(e);
    } catch (...) {
        return -1;
    }
    j->enabled[26] = j->enabled[27] = j->enabled[28] = j->enabled[29] = j->enabled[30] = 1;
    return 0;
}

// Reuses the record for another job. The page keys go off until the writer finds pages again, and
// clearing started makes it recount them. Other job values stay until jinfo_FillJob overwrites
// them.
void jinfo_StartNextJob(PDEV* p) {
    JOBINFO* j = p ? p->jobInfo : nullptr;
    if (!j) {
        return;
    }
    j->pages.clear();
    for (DWORD k : {19, 22, 23, 24}) {
        j->enabled[k] = 0;
    }
    j->started = 0;
    j->nextKey = 1;
    j->nextPage = 0;
}

// Call it once the job's page counts are final and before jinfo_WriteComment. Having no record is
// no error here, unlike in jinfo_AddPage.
int jinfo_FillJob(PDEV* p) {
    JOBINFO* j = p ? p->jobInfo : nullptr;
    if (!j) {
        return 0;
    }
    const JOBSETTINGS& s = p->settings;
    j->pdlType = 4;
    // One byte per part: 0x010203 gives 1.2.3.
    std::snprintf(j->pdlVersion, sizeof j->pdlVersion, "%d.%d.%d", (s.version >> 16) & 0xFF,
                  (s.version >> 8) & 0xFF, s.version & 0xFF);
    // A fax carrying its send list in its headers is a direct fax; one whose
    // list goes in a job of its own (FuncID 381 = 1) prints as any job.
    const bool faxList = p->fax.list != nullptr;
    j->jobType = s.jobToFile ? 3 : (faxList && !p->fax.oneJob) || s.jobType == 4 ? 1 : 0;
    // The fax case is tested first, so a fax with item 1800 at 1 is DELAY whatever its job type.
    j->storedJobType = faxList && ddi_GetItemValue(p, 1800) == 1 ? 3
                       : s.jobType == 1                         ? 1
                       : s.jobType == 2                         ? 2
                       : s.jobType == 3                         ? 5
                                                                : 0;
    // Three collated copies give 3 job copies of 1 page copy each, uncollated ones the reverse.
    // Under driver collation both are 1. Job type 2, PROOF, counts by job even when not collated.
    if (!s.driverCollation && (s.collate || s.jobType == 2)) {
        j->jobCopies = s.copies;
        j->pageCopies = 1;
    } else if (!s.driverCollation) {
        j->pageCopies = s.copies;
        j->jobCopies = 1;
    } else {
        j->jobCopies = j->pageCopies = 1;
    }
    j->duplexType = s.booklet || p->layout.duplexBinding == 1 ? 2 : p->layout.duplexBinding == 2 ? 1 : 0;
    j->pagesPerSheet = p->layout.pagesPerSheet;
    j->poster = s.poster ? s.posterAcross * s.posterDown : 1;
    // Shifted by one because 0 stands for NOBOOKLET: kinds 0 to 2 become types 1 to 3.
    j->bookletType = s.booklet ? s.bookletKind + 1 : 0;
    j->bookletThreshold = s.booklet && s.bookletKind ? s.bookletSheets : 1;
    j->pageOrder = s.reverseOrder ? 1 : 0;
    j->slipSheet = s.choice1313 == 1 ? 1 : s.choice1313 == 2 ? 2 : 0;
    j->tonerSave = s.switch1320 ? 1 : 0;
    j->logicalPages = p->job.pagesSent;
    j->estimatedSheets = EstimatedSheets(p);
    // Keys 19 and 22 to 24 are left out, as the writer enables them itself when there are pages.
    for (DWORD k : {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 17, 18, 20, 21}) {
        j->enabled[k] = 1;
    }
    return 0;
}

// Writes the comment in chunks and returns the bytes used, without a terminating zero. The buffer
// must hold JINFO_CHUNK bytes. While more comes back as 1, send the chunk and call again: nextKey
// and nextPage keep the place.
int jinfo_WriteComment(PDEV* p, char* buffer, DWORD* more) {
    JOBINFO* j = p ? p->jobInfo : nullptr;
    if (!j || !buffer || !more) {
        return -1;
    }
    // Done once per job, on the first chunk. started stays set after the last one, so a further
    // call repeats the comment without counting again.
    if (!j->started) {
        j->started = 1;
        static const DWORD required[] = {3, 4, 6, 7, 23, 26};
        for (DWORD k : required) {
            // A missing key only marks the status; the comment is still written. Key 23 is exempt
            // because it is not enabled until the pages are looked at below.
            if (k != 23 && !j->enabled[k]) {
                j->status |= 1;
            }
        }
        j->physicalPages = 0;
        for (const JINFOPAGE& e : j->pages) {
            j->physicalPages += e.mode != 3;
        }
        if (!j->pages.empty()) {
            j->enabled[19] = j->enabled[22] = j->enabled[23] = j->enabled[24] = 1;
        }
        j->nextKey = 1;
        j->nextPage = 0;
    }
    DWORD used = 0;
    *more = 0;
    while (j->nextKey <= 25) {
        const DWORD key = j->nextKey;
        // Key 23 stays current for one line per page and is left when the pages run out. Resetting
        // nextPage on each step lets it start at the first page.
        if (!j->enabled[key] || (key == 23 && j->nextPage >= j->pages.size())) {
            ++j->nextKey;
            j->nextPage = 0;
            continue;
        }
        const std::string line = std::string(kPrefix) +
                                 (key == 23 ? PageItem(*j, j->pages[j->nextPage]) : Item(*j, key)) +
                                 "\n";
        // A line is never split. The position has not moved yet, so the next call builds this line
        // again and begins with it.
        if (used + line.size() > JINFO_CHUNK) {
            *more = 1;
            return static_cast<int>(used);
        }
        std::memcpy(buffer + used, line.data(), line.size());
        used += static_cast<DWORD>(line.size());
        if (key == 23) {
            ++j->nextPage;
        } else {
            ++j->nextKey;
        }
    }
    j->nextKey = 1;
    j->nextPage = 0;
    return static_cast<int>(used);
}
