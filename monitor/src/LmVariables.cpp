/*
 * Keeps a port's table of named status variables and delivers changed values to the linked status
 * monitors, and the status words to the spooler as a port status. Setters store a block and mark
 * its row changed; LmPublishVariables picks a publisher by the row's publish type and clears the
 * mark only on success. Rows, links and the sent-job queue are shared under the port lock, which
 * must be reentrant because setters hold it while publication takes it again. A job record finds
 * its receiver through the sent-job queue, so it must go out before its job is popped.
 */
#include "LmVariables.h"

#include <cstring>

#include "LmDevice.h"
#include "LmEntry.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmUtil.h"
#include "vast/bytes.h"

namespace {

constexpr LmModelMask kAll = kLmAllModels;
constexpr LmModelMask kNotSupported = {0xFFFFFFFFu, 0xFFFFFFF0u};

// name, mask, size, element size, publish type, refresh groups, retain
struct TemplateRow {
    const char* name;
    LmModelMask mask;
    LONG size;
    DWORD elementSize;
    DWORD publishType;
    DWORD refreshGroups;
    DWORD retain;
};

// A positive size is a fixed block, -1 a list made of a four-byte count and elements of
// elementSize bytes, and 0 a row that LmStoreVariable refuses and publication skips. Six
// PrinterBinConfig elements thus take 4 + 6 * 12 = 76 bytes. A row with retain 0 loses its block
// after a successful publication unless its flags are changed at run time.
const TemplateRow LmStatusVariableTemplate[kLmVariableRows] = {
    {"ErrPeriodicChange", kAll, 4, 0, 1, 0, 3},
    {"ErrConsumables", kAll, 4, 0, 1, 0, 3},
    {"TonerRemain", kAll, 4, 0, 1, 1, 3},
    {"DrumRemain", kAll, 4, 0, 1, 1, 3},
    {"CRURemain", kAll, 4, 0, 1, 1, 3},
    {"ErrBinError", kAll, 4, 0, 1, 0, 3},
    {"ErrHWError", kAll, 4, 0, 1, 2, 3},
    {"ErrHWErrorDetail", kAll, 4, 0, 1, 2, 3},
    {"ErrSupplies", kAll, 4, 0, 1, 0, 3},
    {"ErrSupplies2", kAll, 4, 0, 1, 0, 3},
    {"ErrPaperJam", kAll, 4, 0, 1, 0, 3},
    {"ErrJamZone", kAll, 4, 0, 1, 0, 3},
    {"ErrPaperSizeError", kAll, 4, 0, 1, 0, 3},
    {"ErrNoPaper2", kAll, 8, 0, 1, 0, 3},
    {"ErrCoverOpen", kAll, 4, 0, 1, 1, 3},
    {"PowerSaveEnd", kAll, 4, 0, 1, 2, 3},
    {"CurrentFeeder", kAll, 4, 0, 1, 2, 3},
    {"PrinterBinConfig", kAll, -1, 12, 1, 2, 3},
    {"PrinterExtConfig", kAll, 4, 0, 1, 1, 3},
    {"PrinterStatus", kAll, 12, 0, 8, 1, 3},
    {"FWStatus", kAll, 4, 0, 8, 1, 3},
    {"PrinterDisplay2", kAll, 260, 0, 1, 8, 3},
    {"PrinterDisplay", kAll, 132, 0, 1, 8, 3},
    {"ServiceTag", kAll, 32, 0, 9, 16, 3},
    {"DisplayLang", kAll, 4, 0, 9, 32, 3},
    {"PrinterExtStatus", kAll, 4, 0, 1, 1, 3},
    {"PrinterManufacturer", kAll, 32, 0, 1, 2, 3},
    {"PrinterModel", kAll, 64, 0, 1, 2, 3},
    {"JobStatus", kAll, 4, 0, 6, 0, 3},
    {"SendingJobInfo", kAll, 292, 0, 2, 0, 0},
    {"PrintingJobInfo2", kAll, 320, 0, 2, 0, 0},
    {"PrinterQueue", kAll, 4, 0, 5, 0, 0},
    {"PrinterOptConfig", kAll, -1, 8, 9, 2, 3},
    {"PrinterMemory", kAll, 4, 0, 9, 2, 3},
    {"EmulationInfo", kAll, -1, 4, 9, 2, 3},
    {"PageCount", kAll, 4, 0, 9, 0, 3},
    {"PrinterName", kAll, 0, 0, 0, 0, 0},
    {"Port", kAll, 0, 0, 0, 0, 0},
    {"OppPowerSaveTime", kAll, 4, 0, 9, 4, 3},
    {"OppPowerSaveTime2", kNotSupported, 4, 0, 9, 4, 3},
    {"OppPaperType", kAll, 4, 0, 9, 4, 3},
    {"OppPaperType1", kAll, 4, 0, 9, 4, 3},
    {"OppPaperType2", kAll, 4, 0, 9, 4, 3},
    {"OppPaperType3", kAll, 4, 0, 9, 4, 3},
    {"OppPaperType4", kAll, 4, 0, 9, 4, 3},
    {"OppPaperType5", kNotSupported, 4, 0, 9, 4, 3},
    {"OppIntrayMTDir", kAll, 4, 0, 9, 4, 3},
    {"OppPaperSort", kAll, 4, 0, 9, 4, 3},
    {"OppOuttray", kAll, 4, 0, 9, 4, 3},
    {"SpooledFileInfo", kAll, 300, 0, 6, 0, 3},
    {"CurrentStatus", kAll, 0, 0, 0, 1, 0},
    {"PrinterStatusEx", kAll, 0, 0, 0, 1, 0},
    {"PortEx", kAll, 0, 0, 0, 1, 0},
    {"IconState", kAll, 4, 0, 1, 2, 3},
};

// Error variables follow bits of the three status words.
struct LmErrorVariableRow {
    DWORD mask0, mask1, mask2;
    const char* name;
    LONG defaults[2]; // ErrNoPaper2 has two words
};

// One set bit is enough to hold a variable's value: with 0x01000000 in word 2, ErrPaperJam and
// ErrJamZone stay as they are. Only when no mask meets its word does LmSetErrorVariables go back
// to the defaults.
const LmErrorVariableRow LmErrorVariableTable[] = {
    {0, 0x00000008, 0x01010000, "ErrPaperJam", {-1, 0}},
    {0, 0x00000008, 0x01010000, "ErrJamZone", {-1, 0}},
    {0, 0, 0x00040000, "ErrPaperSizeError", {-1, 0}},
    {0, 0, 0x04840000, "ErrNoPaper2", {-1, -1}},
    {0, 0, 0x00008000, "ErrCoverOpen", {-1, 0}},
    {0, 0x00000080, 0, "ErrHWError", {-1, 0}},
    {0, 0x00000080, 0, "ErrHWErrorDetail", {-1, 0}},
    {0, 0x80000000, 0x00026002, "ErrSupplies", {-1, 0}},
    {0, 0x80000000, 0x00026002, "ErrSupplies2", {-1, 0}},
    {0, 0x40004010, 0, "ErrBinError", {-1, 0}},
    {0, 0, 0x00080800, "ErrPeriodicChange", {-1, 0}},
    {0, 0, 0x00080800, "ErrConsumables", {-1, 0}},
};

// Spooler port status of the three status words: the first row with a mask
// meeting its word gives the PORT_INFO_3 code and severity.
struct LmPortStatusMapRow {
    DWORD mask0, mask1, mask2;
    DWORD code;
    DWORD severity;
};

// The order is the priority, so moving a row changes what the spooler shows. With 0x80 in word 1
// and 0x8000 in word 2, the third row wins and gives code 8, severity 1, although the later row
// for 0x8000 would give code 7.
const LmPortStatusMapRow LmPortStatusMap[] = {
    {0, 0x00000100, 0, 0, 0},  {0, 0x00000200, 0, 0, 0},  {0, 0x00000080, 0, 8, 1},
    {0, 0, 0x00000020, 0, 0},  {0x00000080, 0, 0, 8, 1},  {0, 0, 0x00008000, 7, 1},
    {0, 0, 0x00002000, 8, 1},  {0x00008000, 0, 0, 8, 1},  {0, 0x80000000, 0, 8, 1},
    {0, 0x01000000, 0, 8, 1},  {0, 0x00000004, 0, 8, 1},  {0, 0, 0x00010000, 2, 1},
    {0, 0, 0x01000000, 8, 1},  {0x00000008, 0, 0, 8, 1},  {0, 0x00000008, 0, 5, 1},
    {0, 0x00000010, 0, 8, 1},  {0, 0, 0x00004000, 6, 2},  {0, 0, 0x00040000, 5, 1},
    {0, 0, 0x00080000, 8, 2},  {0, 0, 0x00100000, 9, 1},  {0x00001000, 0, 0, 8, 1},
    {0, 0, 0x00200000, 9, 1},  {0, 0, 0x00400000, 9, 1},  {0x00002000, 0, 0, 8, 1},
    {0, 0, 0x40000000, 3, 1},  {0, 0, 0x00800000, 3, 1},  {0, 0, 0x04000000, 5, 1},
    {0x00000010, 0, 0, 8, 1},  {0x00000020, 0, 0, 8, 1},  {0x00000100, 0, 0, 8, 2},
    {0, 0, 0x08000000, 8, 1},  {0, 0, 0x00020000, 10, 2}, {0, 0x40000000, 0, 1, 1},
    {0, 0, 0x00080000, 8, 2},  {0, 0x00200000, 0, 8, 2},  {0x00000200, 0, 0, 8, 2},
    {0x00004000, 0, 0, 8, 2},  {0, 0, 0x00001000, 1, 1},  {0, 0, 0x00000100, 0, 0},
    {0, 0, 0x08000000, 0, 0},  {0, 0, 0x10000000, 0, 0},  {0, 0, 0x00000200, 0, 0},
    {0, 0, 0x00000010, 11, 3}, {0, 0x00008000, 0, 11, 3}, {0, 0, 0x00000008, 0, 0},
    {0, 0x00004000, 0, 8, 2},  {0, 0, 0x00000002, 10, 2}, {0, 0x00800000, 0, 8, 2},
    {0, 0x01000000, 0, 0, 2},  {0, 0x00020000, 0, 8, 2},  {0, 0, 0x00000800, 8, 2},
    {0, 0, 0x00000004, 0, 0},  {0, 0, 0x00000040, 0, 0},  {0, 0, 0x00000001, 0, 0},
    {0, 0x00010000, 0, 0, 0},
};
static_assert(sizeof(LmPortStatusMap) / sizeof(LmPortStatusMap[0]) == 55);

// LmResetDisplayVariables treats these in three ways: the two display texts are blanked, the bin
// list gets a fixed default and the others are set to 0xFFFFFFFF.
const char* const LmDisplayResetList[] = {"PrinterDisplay2", "PrinterDisplay", "IconState",
                                          "TonerRemain",     "DrumRemain",     "CRURemain",
                                          "PrinterBinConfig"};

// SendTo calls through the pointer without a check, so its callers test this first.
bool LinkReady(const LmManagerLink* link) {
    return link->manager && link->UpdatePrinterStatusA;
}

// Sends one value to one link; 0 = success. A link flagged do-not-publish
// counts as success.
LONG SendTo(LmManagerLink* link, const char* name, const void* data, LONG size) {
    // Reporting success here lets the row's changed mark clear; a failure would keep the value
    // pending because of this one link.
    if (link->flags & LM_LINK_NO_PUBLISH) {
        return 0;
    }
    return link->UpdatePrinterStatusA(link->manager, name, data, DWORD(size));
}

// A link that is not ready stops the round and fails it. The row then stays changed, and the links
// already served get the value again with the next publication. A port without links counts as
// success.
bool LmPublishToAllLinks(LmPort* port, LmStatusVariable* row, LONG size) {
    bool ok = true;
    for (LmManagerLink* l = port->links; l; l = l->next) {
        if (!LinkReady(l)) {
            return false;
        }
        // The send stands before "&& ok" so that an earlier failure does not keep the remaining
        // links from getting the value.
        ok = SendTo(l, row->name, row->data, size) == 0 && ok;
    }
    return ok;
}

// Without a current link this fails, which leaves the value waiting until there is one.
bool LmPublishToCurrentLink(LmPort* port, LmStatusVariable* row, LONG size) {
    LmManagerLink* l = port->currentLink;
    return l && LinkReady(l) && SendTo(l, row->name, row->data, size) == 0;
}

// The real status, or {0, 512, 0} for a printer of another model.
const void* StatusFor(LmPort* port, LmManagerLink* l, LmStatusVariable* row, DWORD test,
                      const DWORD* substitute) {
    // Stays 0 when no status is stored, which leaves the decision to the model masks alone.
    DWORD word1 = 0;
    BYTE status[12];
    if (LmReadVariable(port, "PrinterStatus", status, sizeof(status))) {
        word1 = vast::load_le32(status + 4);
    }
    // Some conditions in word 1 concern links of every model. After LmSetPrinterStatus word 1 is
    // 1024 or 2048, both inside the test masks used here, so each link gets the real words.
    if ((word1 & test) || LmModelMaskMeets(l->mask, port->modelMask)) {
        return row->data;
    }
    return substitute;
}

bool LmPublishPrinterStatus(LmPort* port, LmStatusVariable* row, LONG size) {
    static const DWORD kSubstitute[3] = {0, 512, 0};
    bool ok = true;
    for (LmManagerLink* l = port->links; l; l = l->next) {
        if (!LinkReady(l)) {
            return false;
        }
        // The test mask has bit 0x10000 more than the one in LmReplayVariables: with only that bit
        // set, a link of another model gets the real status here and the substitute on a replay.
        ok = SendTo(l, row->name, StatusFor(port, l, row, 0x11F00, kSubstitute), size) == 0 && ok;
    }
    return ok;
}

bool LmPublishToModelLinks(LmPort* port, LmStatusVariable* row, LONG size) {
    bool ok = true;
    for (LmManagerLink* l = port->links; l; l = l->next) {
        if (!LinkReady(l)) {
            return false;
        }
        // A link of another model is passed over without failing the round.
        if (LmModelMaskMeets(l->mask, port->modelMask)) {
            ok = SendTo(l, row->name, row->data, size) == 0 && ok;
        }
    }
    return ok;
}

bool LmPublishPerQueuedJob(LmPort* port, LmStatusVariable* row, LONG size) {
    bool ok = true;
    for (LmSentJob* e = port->sentHead; e; e = e->next) {
        if (!e->link) {
            ok = false;
            continue;
        }
        // Several queued jobs can share one link; the flag limits each link to one successful send
        // per round.
        if (e->link->flags & LM_LINK_SENT) {
            continue;
        }
        // A refused send leaves the flag clear, so a later job with the same link tries again. It
        // does not fail the round.
        if (LinkReady(e->link) && SendTo(e->link, row->name, row->data, size) == 0) {
            e->link->flags |= LM_LINK_SENT;
        }
    }
    // The flag is meaningful only within this call and must be clear before the next variable is
    // published this way.
    for (LmManagerLink* l = port->links; l; l = l->next) {
        l->flags &= ~DWORD(LM_LINK_SENT);
    }
    return ok;
}

LmSentJob* FindSentJob(LmPort* port, DWORD jobId) {
    for (LmSentJob* e = port->sentHead; e; e = e->next) {
        if (e->jobId == jobId) {
            return e;
        }
    }
    return nullptr;
}

void ClearPageCounters(LmPort* port) {
    port->lastPageNumber = 0;
}

// A job-info record naming a job (pages 0) for a skipped job's link.
LONG SendJobRecord(LmManagerLink* link, const char* name, DWORD size, DWORD jobId) {
    // The zero fill supplies the empty texts and page counts; only the job number is written. Size
    // must reach past the job number field.
    auto* block = static_cast<BYTE*>(LmAlloc(size));
    if (!block) {
        return -1;
    }
    vast::store_le32(block + kLmJobIdOffset, jobId);
    LONG rc = SendTo(link, name, block, LONG(size));
    LmFree(block);
    return rc;
}

// Closes the jobs queued before `entry` for their printers' status monitors.
void LmCloseSkippedJobs(LmPort* port, LmSentJob* entry, LmStatusVariable* row) {
    // The caller has found entry in the queue, so sentHead is not null and the loop below is sure
    // to meet it.
    if (entry == port->sentHead) {
        return;
    }
    DWORD size = DWORD(row->size);
    bool finalDue = (row->retain & LM_RETAIN_JOBEND) != 0;
    // A job's status monitor expects a record naming the job before the one with number 0 that
    // closes it. The first job needs no naming when its information was already sent or when the
    // row itself is a job-end record.
    bool skipFirst = finalDue ? true : (port->sentHead->flags & LM_SENT_INFO_SENT) != 0;
    LmManagerLink* lastLink = nullptr;
    // Suppose jobs 5, 6 and 7 are queued, entry is 7 and 5 has had its information sent. The link
    // of 5 gets number 0, the link of 6 gets 6 and then 0, both are popped, and 7 becomes the
    // head.
    while (port->sentHead && port->sentHead != entry) {
        LmSentJob* e = port->sentHead;
        LmManagerLink* l = e->link;
        if (l && LinkReady(l)) {
            bool sendNaming = !skipFirst;
            skipFirst = false;
            bool go = true;
            // If the naming record fails, the closing one is left out as well; the job is popped
            // all the same.
            if (sendNaming && SendJobRecord(l, row->name, size, e->jobId) != 0) {
                go = false;
            }
            if (go) {
                SendJobRecord(l, row->name, size, 0);
            }
            lastLink = l;
        }
        LmPopSentJob(port);
    }
    // The row about to go out is an end record, so its job is named first, on the last link
    // served.
    if (finalDue && lastLink && LinkReady(lastLink)) {
        SendJobRecord(lastLink, row->name, size, entry->jobId);
    }
}

bool LmPublishToJobOwners(LmPort* port, LmStatusVariable* row, LONG size) {
    // Both the read of the job number and the later write to it need the block to reach this far.
    if (size < LONG(kLmJobIdOffset + 4)) {
        return false;
    }
    // Taken before the number in the block is zeroed below; the search and the popping at the end
    // depend on it.
    DWORD jobId = vast::load_le32(row->data + kLmJobIdOffset);
    LmSentJob* entry = FindSentJob(port, jobId);
    if (!entry) {
        // No queued job owns the record, so it stays changed and waits for a later publication.
        return false;
    }
    const bool jobInfo = (row->retain & LM_RETAIN_JOBINFO) != 0;
    const bool ends = (row->retain & LM_RETAIN_JOBEND) != 0;
    // Information about a later job means that the ones queued before it are over, so they are
    // closed first and entry becomes the head.
    if (jobInfo && entry != port->sentHead) {
        LmCloseSkippedJobs(port, entry, row);
    }
    LONG rc = 0;
    if (LmManagerLink* l = entry->link) {
        if (ends) {
            // The end of a job is told as a record with job number 0 and, for job information,
            // page field 0.
            vast::store_le32(row->data + kLmJobIdOffset, 0);
            if (jobInfo && size >= LONG(kLmPagesOffset + 4)) {
                vast::store_le32(row->data + kLmPagesOffset, 0);
            }
        }
        if (LinkReady(l)) {
            if (jobInfo) {
                if (ends) {
                    Sleep(150);
                } else if (size >= LONG(kLmPagesOffset + 4) &&
                           vast::load_le32(row->data + kLmPagesOffset) == 0) {
                    ClearPageCounters(port);
                }
            }
            rc = SendTo(l, row->name, row->data, size);
        } else {
            // From here on rc decides only whether the next pending record is sent at once. The
            // queue advances even after a failed send.
            rc = -19;
        }
    }
    if (jobInfo) {
        entry->flags |= LM_SENT_INFO_SENT;
    }
    if (!ends) {
        return true;
    }
    row->retain &= ~DWORD(LM_RETAIN_JOBEND);
    if (!jobInfo) {
        return true;
    }
    row->retain &= ~DWORD(LM_RETAIN_JOBINFO);
    // Advance the pending job-information records.
    LmJobInfoList* list = port->jobInfo;
    // The first list record stands for the job just ended and is dropped. Its block may be the
    // very one the row holds, which must survive because the row is still used below.
    if (list && list->first) {
        LmJobInfoRecord* first = list->first;
        list->first = first->next;
        if (first->data != row->data) {
            LmFree(first->data);
        }
        LmFree(first);
    }
    if (list && list->first) {
        LmJobInfoRecord* next = list->first;
        auto* copy = static_cast<BYTE*>(LmAlloc(size_t(size)));
        if (copy) {
            // The row gets its own copy, so row and list do not share this block. The pending
            // record's data must hold at least size bytes.
            std::memcpy(copy, next->data, size_t(size));
            LmFree(row->data);
            row->data = copy;
            row->retain = next->retain;
            // Sent here directly, because the caller clears the changed mark when this function
            // returns and would not send the new block itself.
            if (rc == 0 && entry->link && LinkReady(entry->link)) {
                Sleep(150);
                ClearPageCounters(port);
                SendTo(entry->link, row->name, row->data, size);
            }
        }
    } else {
        LmFree(row->data);
        // Nothing is pending, so the row is emptied. LmSetJobsPendingBit below can start a nested
        // publication, which must not find this row still changed.
        row->data = nullptr;
        row->retain = 0;
        row->changed = 0;
    }
    if (port->sentHead && port->sentHead->jobId == jobId) {
        LmPopSentJob(port);
        if (LmIsStatusPort(port)) {
            // On a status-capable port, consecutive queue entries with the same job number leave
            // together.
            while (port->sentHead && port->sentHead->jobId == jobId) {
                LmPopSentJob(port);
            }
        }
        if (!port->sentHead) {
            LmSetJobsPendingBit(port, 0);
        }
    }
    return true;
}

// The publisher of each publish type; null for types never published.
typedef bool (*Publisher)(LmPort* port, LmStatusVariable* row, LONG size);
// A null result makes LmPublishVariables skip the row and leave it marked.
Publisher PublisherOf(DWORD type) {
    static const struct {
        DWORD type;
        Publisher publish;
    } kPublishers[] = {
        {LM_PUBLISH_ALL_LINKS, LmPublishToAllLinks},
        {LM_PUBLISH_JOB_OWNERS, LmPublishToJobOwners},
        {LM_PUBLISH_PER_QUEUED_JOB, LmPublishPerQueuedJob},
        {LM_PUBLISH_CURRENT_LINK, LmPublishToCurrentLink},
        {LM_PUBLISH_PRINTER_STATUS, LmPublishPrinterStatus},
        {LM_PUBLISH_MODEL_LINKS, LmPublishToModelLinks},
    };
    for (const auto& p : kPublishers) {
        if (p.type == type) {
            return p.publish;
        }
    }
    return nullptr;
}

// Word 2 of PrinterStatus, and the copy of all three.
bool ReadStatusWords(LmPort* port, DWORD words[3]) {
    // Zeroed first, so the caller gets three zero words when no status is stored, along with
    // false.
    BYTE b[12] = {};
    bool ok = LmReadVariable(port, "PrinterStatus", b, 12) != FALSE;
    for (int i = 0; i < 3; ++i) {
        words[i] = vast::load_le32(b + 4 * i);
    }
    return ok;
}

void WriteStatusWords(BYTE* b, const DWORD words[3]) {
    for (int i = 0; i < 3; ++i) {
        vast::store_le32(b + 4 * i, words[i]);
    }
}

// ANSI text of a wide one cut to `room` - 1 bytes at a character boundary.
void CutAnsi(LPCWSTR text, char* out, size_t room) {
    std::memset(out, 0, room);
    char* a = LmWideToAnsi(text);
    if (!a) {
        return;
    }
    size_t n = std::strlen(a), at = 0;
    while (at < n) {
        // A double-byte character is taken whole or not at all. With room 32 at most 31 bytes fit:
        // at offset 30 a two-byte character would reach 32, so the text ends after 30 bytes. The
        // rest of out is already zero and terminates it.
        size_t step = IsDBCSLeadByte(BYTE(a[at])) && at + 1 < n ? 2 : 1;
        if (at + step > room - 1) {
            break;
        }
        at += step;
    }
    std::memcpy(out, a, at);
    LmFree(a);
}

} // namespace

// --- The table ----------------------------------------------------------------------

LmStatusVariable* LmCreateVariableTable() {
    // The extra row stays zero-filled; its null name ends each walk over the table.
    auto* t =
        static_cast<LmStatusVariable*>(LmAlloc(sizeof(LmStatusVariable) * (kLmVariableRows + 1)));
    if (!t) {
        return nullptr;
    }
    for (int i = 0; i < kLmVariableRows; ++i) {
        const TemplateRow& r = LmStatusVariableTemplate[i];
        // Values are given by position and must follow the field order of LmStatusVariable. The
        // name points into the static template, so LmFreeVariableTable frees only the data blocks.
        t[i] = {r.name,        r.mask, nullptr,         r.size,  r.elementSize,
                r.publishType, 0,      r.refreshGroups, r.retain};
    }
    return t;
}

void LmFreeVariableTable(LmStatusVariable* table) {
    if (!table) {
        return;
    }
    for (LmStatusVariable* r = table; r->name; ++r) {
        LmFree(r->data);
    }
    LmFree(table);
}

LmStatusVariable* LmLookupVariable(const char* name, LmStatusVariable* table, LmPort* port) {
    return LmLookupVariableForLink(name, table, nullptr, port);
}

// The same name may appear in several rows for different models; the first row whose mask matches
// wins. With a link its model mask decides, otherwise the port's. The caller must hold the port
// lock, since the returned row is used directly.
LmStatusVariable* LmLookupVariableForLink(const char* name, LmStatusVariable* table,
                                          LmManagerLink* link, LmPort* port) {
    LmAssertLocked(port);
    if (!name || !table) {
        return nullptr;
    }
    LmModelMask mask = link ? link->mask : port->modelMask;
    for (LmStatusVariable* r = table; r->name; ++r) {
        if (std::strcmp(r->name, name) == 0 && LmModelMaskMatches(r->mask, mask)) {
            return r;
        }
    }
    return nullptr;
}

LONG LmVariableSize(const LmStatusVariable* row) {
    if (!row) {
        return 0;
    }
    if (row->size >= 0) {
        return row->size;
    }
    if (!row->data) {
        // The length of a list is known only from its stored count, so without data there is none.
        return -1;
    }
    // PrinterBinConfig with a count of 6 gives 4 + 6 * 12 = 76.
    return LONG(4 + vast::load_le32(row->data) * row->elementSize);
}

// Allocation gives fixed-size rows a zeroed block. A list without data has size -1 and stays
// empty, and memory may run out, so callers must check data as well as the row.
LmStatusVariable* LmGetVariable(const char* name, LmStatusVariable* table, LmPort* port,
                                BOOL allocate) {
    LmStatusVariable* r = LmLookupVariable(name, table, port);
    if (r && allocate && !r->data) {
        LONG size = LmVariableSize(r);
        if (size > 0) {
            r->data = static_cast<BYTE*>(LmAlloc(size_t(size)));
        }
    }
    return r;
}

// Returns 1 only when a new block was stored; 0 covers an unchanged value, an unsuitable size and
// lack of memory alike. It does not mark the row changed, which is left to the caller. With force
// an equal value is stored too.
BOOL LmStoreVariable(LmStatusVariable* row, const void* value, DWORD valueSize, BOOL force) {
    if (!row || !value) {
        return 0;
    }
    DWORD size;
    if (row->size > 0) {
        size = DWORD(row->size);
        if (valueSize < size) {
            return 0;
        }
    } else if (row->size < 0) {
        if (valueSize < 4 || row->elementSize == 0) {
            return 0;
        }
        DWORD count = vast::load_le32(value);
        // Dividing instead of multiplying keeps a large count from overflowing. For 76 bytes and
        // 12-byte elements, (76 - 4) / 12 = 6 is the highest count accepted. Bytes after the
        // counted elements are ignored.
        if (count > (valueSize - 4) / row->elementSize) {
            return 0;
        }
        size = 4 + count * row->elementSize;
    } else {
        return 0;
    }
    LONG old = LmVariableSize(row);
    if (!force && row->data && old == LONG(size) && std::memcmp(row->data, value, size) == 0) {
        return 0;
    }
    auto* block = static_cast<BYTE*>(LmAlloc(size));
    if (!block) {
        return 0;
    }
    std::memcpy(block, value, size);
    // The old block goes only after the copy, so value may point into it and a failed allocation
    // keeps the old value.
    LmFree(row->data);
    row->data = block;
    return 1;
}

BOOL LmSetVariable(LmPort* port, const char* name, const void* value, DWORD size, BOOL force) {
    LmEnterLock(port);
    LmStatusVariable* r = LmLookupVariable(name, port->variables, port);
    BOOL stored = LmStoreVariable(r, value, size, force);
    // An unknown name gives a null row, for which nothing is stored, so r is valid here.
    // Publishing is left to the caller.
    if (stored) {
        r->changed = 1;
    }
    LmLeaveLock(port);
    return stored;
}

BOOL LmReadVariable(LmPort* port, const char* name, void* out, DWORD size) {
    LmEnterLock(port);
    LmStatusVariable* r = LmLookupVariable(name, port->variables, port);
    LONG n = LmVariableSize(r);
    BOOL found = r && r->data && n > 0;
    if (found) {
        // A shorter value is padded with zeros and a longer one cut to size. When nothing is
        // found, out keeps its contents, so callers must check the result or preset it.
        std::memset(out, 0, size);
        std::memcpy(out, r->data, DWORD(n) < size ? DWORD(n) : size);
    }
    LmLeaveLock(port);
    return found;
}

void LmMarkRepublish(LmStatusVariable* table) {
    for (LmStatusVariable* r = table; r && r->name; ++r) {
        // Tests bits, not whole types: of the template's types 1, 5, 8 and 9 pass, while 0, 2 and
        // 6 do not, which leaves out the job records.
        if (r->data && (r->publishType & (1 | 8))) {
            r->changed = 1;
        }
    }
}

// --- Publication -----------------------------------------------------------------------

DWORD LmPublishVariables(LmPort* port) {
    DWORD count = 0;
    LmEnterLock(port);
    for (LmStatusVariable* r = port->variables; r && r->name; ++r) {
        LONG size = LmVariableSize(r);
        // Size is 0 for placeholder rows and -1 for lists without data; neither can be sent.
        if (!r->changed || !r->data || size <= 0) {
            continue;
        }
        Publisher publish = PublisherOf(r->publishType);
        if (!publish) {
            continue;
        }
        bool ok = publish(port, r, size);
        if (!ok) {
            continue; // stays changed: the next publication tries again
        }
        r->changed = 0;
        ++count;
        // Read after the publisher has run, because LmPublishToJobOwners may replace the block and
        // the retain flags. LmFree accepts the null left by an emptied row.
        if (!(r->retain & LM_RETAIN_KEEP)) {
            LmFree(r->data);
            r->data = nullptr;
        }
    }
    LmLeaveLock(port);
    return count;
}

// Brings one link up to date with the values already held, without touching changed marks, so what
// is pending for other links still goes out. Returns how many values the link accepted.
DWORD LmReplayVariables(LmPort* port, LmManagerLink* link) {
    static const DWORD kSubstitute[3] = {0, 512, 0};
    DWORD count = 0;
    // A printer whose bidirectional support is off gets nothing, replays too.
    if (!link || !LinkReady(link) || (link->flags & LM_LINK_NO_PUBLISH)) {
        return 0;
    }
    LmEnterLock(port);
    for (LmStatusVariable* r = port->variables; r && r->name; ++r) {
        LONG size = LmVariableSize(r);
        if (!(r->retain & LM_RETAIN_REPLAY) || !r->data || size <= 0 ||
            std::strcmp(r->name, "SpooledFileInfo") == 0) {
            continue;
        }
        const void* data = r->data;
        switch (r->publishType) {
        case LM_PUBLISH_MODEL_LINKS:
            if (!LmModelMaskMeets(link->mask, port->modelMask)) {
                continue;
            }
            break;
        case LM_PUBLISH_ALL_LINKS:
        case LM_PUBLISH_CURRENT_LINK:
            break;
        case LM_PUBLISH_PRINTER_STATUS:
            data = StatusFor(port, link, r, 0xF00, kSubstitute);
            break;
        default:
            // Continues the loop over the rows, not the switch: values tied to queued jobs are not
            // replayed.
            continue;
        }
        if (link->UpdatePrinterStatusA(link->manager, r->name, data, DWORD(size)) == 0) {
            ++count;
        }
    }
    LmLeaveLock(port);
    return count;
}

bool LmStatusUnavailable(LmPort* port) {
    LmAssertLocked(port);
    DWORD words[3];
    // Without a stored status the words are zero, and the flag and the model mask decide alone.
    ReadStatusWords(port, words);
    return LmHasFlag(port, LM_PF_NO_DEVICE_ID) || (words[1] & 0x100) ||
           !LmModelMaskMeets(port->modelMask, kLmSupportedModel);
}

BOOL LmSetSpoolerPortStatus(LmPort* port, const DWORD* words) {
    // Code 0 with severity 0 is what goes out when no row matches or the first link's printer is
    // of another model, and it clears the port's status in the spooler.
    PORT_INFO_3W info{0, nullptr, 0};
    LmEnterLock(port);
    LmManagerLink* first = port->links;
    if (first && LmModelMaskMeets(first->mask, port->modelMask)) {
        for (const auto& row : LmPortStatusMap) {
            if ((row.mask0 & words[0]) || (row.mask1 & words[1]) || (row.mask2 & words[2])) {
                info.dwStatus = row.code;
                info.dwSeverity = row.severity;
                break;
            }
        }
    }
    port->lastSeverity = info.dwSeverity;
    LmLeaveLock(port);
    return SetPortW(nullptr, port->name, 3, reinterpret_cast<LPBYTE>(&info));
}

DWORD LmMapPortStatus(LmPort* port, LmManagerLink* link, const DWORD* words) {
    // A link without an open printer or a manager posts nothing and counts as failure.
    if (!link || !link->printer || !link->manager) {
        return 0;
    }
    DWORD w[3] = {0, 0, 0};
    if (words) {
        LmEnterLock(port);
        const bool inState194345 = port->inState194345, trayShort = port->trayShort;
        LmLeaveLock(port);
        std::memcpy(w, words, sizeof(w));
        // Outside that state the whole of word 2 is replaced, other bits included. With words 0
        // and 1 clear, 0x2 becomes 0x800 and the spooler gets code 8 instead of 10, while 0x4000
        // becomes 0x80000 and gives 8 instead of 6.
        if ((w[2] & (0x2 | 0x20000)) && !inState194345) {
            w[2] = 2048;
        } else if ((w[2] & 0x4000) && !inState194345) {
            w[2] = 0x80000;
        }
        // Has no effect after a replacement above, since neither new value contains this bit. With
        // the other words clear, the code changes from 5 to 3.
        if ((w[2] & 0x4000000) && trayShort) {
            w[2] = 0x800000;
        }
    }
    HANDLE m = CreateMutexW(nullptr, FALSE, u"TRPJLMON:OpenPrinterMutex");
    if (!m) {
        return 0;
    }
    DWORD result = 0;
    // Does not wait: while another holder has the mutex, nothing is posted and the result is 0. An
    // abandoned mutex is owned by this thread too and must be released likewise.
    DWORD rc = WaitForSingleObject(m, 0);
    if (rc == WAIT_OBJECT_0 || rc == WAIT_ABANDONED) {
        result = LmSetSpoolerPortStatus(port, w);
        ReleaseMutex(m);
    }
    CloseHandle(m);
    return result;
}

BOOL LmPostPortStatus(LmPort* port) {
    LmEnterLock(port);
    DWORD words[3];
    ReadStatusWords(port, words);
    bool all = true;
    for (LmManagerLink* l = port->links; l; l = l->next) {
        // The call stands before "&& all" so that each link gets its turn even after a failure.
        all = LmMapPortStatus(port, l, words) && all;
    }
    LmLeaveLock(port);
    return all;
}

// --- Setters ------------------------------------------------------------------------------

BOOL LmSetPrinterStatus(LmPort* port, BOOL publish) {
    LmEnterLock(port);
    DWORD words[3] = {0, LmIsStatusPort(port) ? 2048u : 1024u, 0};
    BYTE b[12];
    WriteStatusWords(b, words);
    LmStatusVariable* r = LmGetVariable("PrinterStatus", port->variables, port, TRUE);
    BOOL stored = LmStoreVariable(r, b, sizeof(b), FALSE);
    // Marked even when the words were already the same, so the status monitors hear them again.
    // The return value tells only whether the stored words changed.
    if (publish && r) {
        r->changed = 1;
        LmPublishVariables(port);
        LmPostPortStatus(port);
    }
    LmLeaveLock(port);
    return stored;
}

BOOL LmSetErrorVariables(LmPort* port, BOOL mark) {
    LmEnterLock(port);
    DWORD words[3];
    ReadStatusWords(port, words);
    // Decides who owns the firmware variables: with a status available they are left alone here,
    // without one they are reset like the others.
    const bool available = !LmStatusUnavailable(port);
    for (const auto& row : LmErrorVariableTable) {
        const bool firmware =
            !std::strcmp(row.name, "ErrSupplies") || !std::strcmp(row.name, "ErrSupplies2") ||
            !std::strcmp(row.name, "ErrPeriodicChange") ||
            !std::strcmp(row.name, "ErrConsumables") || !std::strcmp(row.name, "ErrHWError") ||
            !std::strcmp(row.name, "ErrHWErrorDetail");
        if (available && firmware) {
            continue;
        }
        LmStatusVariable* v = LmGetVariable(row.name, port->variables, port, TRUE);
        if (!v || !v->data) {
            continue;
        }
        LONG size = LmVariableSize(v);
        BYTE def[8];
        vast::store_le32(def, DWORD(row.defaults[0]));
        vast::store_le32(def + 4, DWORD(row.defaults[1]));
        const bool cover = !std::strcmp(row.name, "ErrCoverOpen");
        // A block just allocated holds zeros, differs from -1 and so gets its defaults on the
        // first pass. ErrCoverOpen is only marked at this point, not overwritten.
        if (!(row.mask0 & words[0]) && !(row.mask1 & words[1]) && !(row.mask2 & words[2]) &&
            std::memcmp(v->data, def, size_t(size)) != 0) {
            if (!cover) {
                std::memcpy(v->data, def, size_t(size));
            }
            if (mark) {
                v->changed = 1;
            }
        }
        if (available) {
            continue;
        }
        // With no status available these three are set to -1 whatever the status words say.
        if (cover || !std::strcmp(row.name, "ErrSupplies") ||
            !std::strcmp(row.name, "ErrSupplies2")) {
            vast::store_le32(v->data, 0xFFFFFFFFu);
            v->changed = 1;
            // Forces the publication below even if the caller did not ask for it. Rows that follow
            // in the table and are reset in this pass are marked too.
            mark = TRUE;
        }
    }
    if (mark) {
        LmPublishVariables(port);
    }
    LmLeaveLock(port);
    return TRUE;
}

BOOL LmResetJobStatus(LmPort* port) {
    LmEnterLock(port);
    LmStatusVariable* r = LmGetVariable("JobStatus", port->variables, port, TRUE);
    if (r && r->data) {
        // The row is not marked changed, so the zero is not published from here.
        std::memset(r->data, 0, 4);
    }
    LmLeaveLock(port);
    return r != nullptr;
}

BOOL LmResetDisplayVariables(LmPort* port, BOOL mark) {
    LmEnterLock(port);
    // Values of a printer whose status is available are kept; the caller's mark then only
    // publishes what is already pending.
    if (!LmStatusUnavailable(port)) {
        if (mark) {
            LmPublishVariables(port);
        }
        LmLeaveLock(port);
        return FALSE;
    }
    bool any = false;
    for (const char* name : LmDisplayResetList) {
        LmStatusVariable* r = LmLookupVariable(name, port->variables, port);
        if (!r) {
            continue;
        }
        if (!std::strcmp(name, "PrinterDisplay2") || !std::strcmp(name, "PrinterDisplay")) {
            if (!r->data) {
                continue;
            }
            // A fresh zeroed block is an empty text. It is made before the old one is freed, so a
            // failed allocation leaves the old text in place.
            auto* block = static_cast<BYTE*>(LmAlloc(size_t(r->size)));
            if (!block) {
                continue;
            }
            LmFree(r->data);
            r->data = block;
        } else if (!std::strcmp(name, "PrinterBinConfig")) {
            if (!r->data) {
                continue;
            }
            // Holds a count of 6, one special record at offset 4 and records 1 to 5 at 4 + 12 * t.
            // The last starts at 64 and ends at 76, the full array.
            BYTE def[76] = {};
            vast::store_le32(def, 6);
            BYTE* rec = def + 4;
            vast::store_le16(rec, 2001);
            vast::store_le16(rec + 2, 2001);
            vast::store_le16(rec + 4, 0xFFFF);
            rec[6] = 0xFF;
            for (int t = 1; t <= 5; ++t) {
                BYTE* e = def + 4 + 12 * t;
                vast::store_le16(e, WORD(t));
                vast::store_le16(e + 2, 3);
                vast::store_le16(e + 4, 9);
                e[6] = 0xF9;
            }
            LmStoreVariable(r, def, sizeof(def), TRUE);
        } else {
            // Allocates through the same lookup, so the block appears in r as well.
            LmGetVariable(name, port->variables, port, TRUE);
            if (!r->data) {
                continue;
            }
            vast::store_le32(r->data, 0xFFFFFFFFu);
        }
        r->changed = 1;
        any = true;
    }
    if (any || mark) {
        LmPublishVariables(port);
    }
    LmLeaveLock(port);
    return any;
}

// With fill the record names the document and user of the current job and is kept. Without it the
// record is marked as the job's end, and its block is freed once published. In both cases the job
// must be in the sent-job queue for the publisher to find its link.
BOOL LmSetSendingJobInfo(LmPort* port, BOOL fill) {
    // The port's lock keeps the current link while it is used.
    LmEnterLock(port);
    LmManagerLink* link = port->currentLink;
    LmStatusVariable* r = LmLookupVariable("SendingJobInfo", port->variables, port);
    auto* block = link && r ? static_cast<BYTE*>(LmAlloc(kLmSendingJobInfoSize)) : nullptr;
    if (!block) {
        LmLeaveLock(port);
        return FALSE;
    }
    if (fill) {
        if (link->readyEvent) {
            // Waits without limit while holding the port lock, so whoever sets this event must not
            // need that lock first.
            WaitForSingleObject(link->readyEvent, INFINITE);
        }
        if (!link->printer) {
            LmOpenLinkPrinter(link);
        }
        bool known = false;
        if (link->printer) {
            DWORD needed = 0;
            // Called without a buffer only to learn the size, so ERROR_INSUFFICIENT_BUFFER is the
            // expected outcome; another error brings a short pause before going on.
            if (!GetJobW(link->printer, port->jobId, 1, nullptr, 0, &needed) &&
                GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
                Sleep(120);
            }
            auto* job = needed ? static_cast<BYTE*>(LmAlloc(needed)) : nullptr;
            if (job && GetJobW(link->printer, port->jobId, 1, job, needed, &needed)) {
                const auto* info = reinterpret_cast<const JOB_INFO_1W*>(job);
                CutAnsi(info->pDocument, reinterpret_cast<char*>(block), 256);
                CutAnsi(info->pUserName, reinterpret_cast<char*>(block + 256), 32);
                known = info->JobId != 0;
            } else {
                Sleep(120);
            }
            LmFree(job);
        }
        // The spooler gave no job of this number; the flag records it, and the record still goes
        // out with empty texts.
        if (!known) {
            LmSetFlag(port, LM_PF_JOB_VANISHED);
        }
    }
    // Needed for an end record too: the publisher finds the job by this number and only then
    // replaces it with 0.
    vast::store_le32(block + kLmJobIdOffset, port->jobId);
    LmFree(r->data);
    r->data = block;
    if (fill) {
        // KEEP and JOBEND are switched as a pair, so a running job's record stays for later use
        // and an end record does not.
        r->retain = (r->retain | LM_RETAIN_KEEP) & ~DWORD(LM_RETAIN_JOBEND);
    } else {
        r->retain = (r->retain | LM_RETAIN_JOBEND) & ~DWORD(LM_RETAIN_KEEP);
    }
    r->changed = 1;
    LmPublishVariables(port);
    LmLeaveLock(port);
    return TRUE;
}

BOOL LmSetJobsPendingBit(LmPort* port, BOOL on) {
    LmEnterLock(port);
    DWORD words[3];
    ReadStatusWords(port, words);
    DWORD old = words[2];
    // From 0x4100, switching off gives 0x4000; the other bits of word 2 are kept. If the bit
    // already has the wanted state, nothing is stored or published.
    words[2] = on ? (old | 0x100) : (old & ~0x100u);
    BOOL changed = FALSE;
    if (words[2] != old) {
        BYTE b[12];
        WriteStatusWords(b, words);
        changed = LmSetVariable(port, "PrinterStatus", b, sizeof(b), FALSE);
        if (changed) {
            LmPublishVariables(port);
            LmPostPortStatus(port);
        }
    }
    LmLeaveLock(port);
    return changed;
}

BOOL LmSetJobStatusBits(LmPort* port, DWORD bits, BOOL on) {
    LmEnterLock(port);
    LmManagerLink* link = port->currentLink;
    LmStatusVariable* r = LmLookupVariable("JobStatus", port->variables, port);
    // The row needs a block beforehand, which LmResetJobStatus provides.
    if (!link || !r || !r->data) {
        LmLeaveLock(port);
        return FALSE;
    }
    // Merged with what the status monitor holds.
    DWORD old = vast::load_le32(r->data);
    BYTE held[4];
    DWORD got = 0;
    if (link->GetPrinterStatusA && link->manager &&
        link->GetPrinterStatusA(link->manager, "JobStatus", held, sizeof(held), &got) == 0) {
        old = vast::load_le32(held);
    }
    // The status monitor's value is the base when it can be read: if it holds 1 and bit 4 is
    // switched on, 5 is stored, whatever the row held.
    DWORD value = on ? (old | bits) : (old & ~bits);
    BOOL changed = FALSE;
    if (value != old) {
        BYTE b[4];
        vast::store_le32(b, value);
        // Forced, because the row may already hold this value while the status monitor holds
        // another.
        changed = LmStoreVariable(r, b, 4, TRUE);
        r->changed = 1;
        LmPublishVariables(port);
    }
    LmLeaveLock(port);
    return changed;
}

namespace {
// Changes PrinterExtStatus; with links, publishes it and posts the port status.
template <class Change> BOOL UpdateExtStatus(LmPort* port, Change change) {
    LmEnterLock(port);
    LmStatusVariable* r = LmGetVariable("PrinterExtStatus", port->variables, port, TRUE);
    if (!r || !r->data) {
        LmLeaveLock(port);
        return FALSE;
    }
    // Written in place, so the value is kept even with no link to tell. A link that comes later
    // can get it by replay.
    vast::store_le32(r->data, change(vast::load_le32(r->data)));
    if (port->links) {
        r->changed = 1;
        LmPublishVariables(port);
        LmPostPortStatus(port);
    }
    LmLeaveLock(port);
    return TRUE;
}
} // namespace

BOOL LmSetPrinterExtStatus(LmPort* port) {
    return UpdateExtStatus(port, [port](DWORD v) {
        // For a port of a known kind the old value is discarded: 0x10 becomes 1, or 7 on a
        // status-capable port, so the polling bit is lost and must be set again. Without a known
        // kind only the low three bits go and 0x10 remains.
        if (port->kind & LM_KIND_ANY) {
            v = 1;
        } else {
            port->kind = 0;
            v &= ~7u;
        }
        return LmIsStatusPort(port) ? v | 6 : v;
    });
}

BOOL LmClearPrinterExtStatus(LmPort* port) {
    return UpdateExtStatus(port, [](DWORD v) { return v & ~7u; });
}

BOOL LmSetPrinterExtStatusBits(LmPort* port, DWORD bits, BOOL on) {
    return UpdateExtStatus(port, [=](DWORD v) { return on ? v | bits : v & ~bits; });
}

BOOL LmSetPrinterQueue(LmPort* port, DWORD value) {
    LmEnterLock(port);
    BYTE b[4];
    vast::store_le32(b, value);
    LmStatusVariable* r = LmLookupVariable("PrinterQueue", port->variables, port);
    // Forced, so an unchanged queue value is published again.
    BOOL stored = LmStoreVariable(r, b, 4, TRUE);
    if (stored) {
        r->changed = 1;
        LmPublishVariables(port);
    }
    LmLeaveLock(port);
    return stored;
}

void LmFreeJobInfoQueue(LmPort* port) {
    if (!port->jobInfo) {
        return;
    }
    // The lookup asserts the port lock, so the caller must hold it.
    LmStatusVariable* printing = LmLookupVariable("PrintingJobInfo2", port->variables, port);
    while (LmJobInfoRecord* r = port->jobInfo->first) {
        port->jobInfo->first = r->next;
        // A block shared with the variable still belongs to the table, which frees it later.
        if (!printing || r->data != printing->data) {
            LmFree(r->data);
        }
        LmFree(r);
    }
}

// Ends the jobs queued for confirmation. A job still being sent stays queued unless cancel is set,
// in which case it is deleted from the spooler too. The result tells whether that happened.
BOOL LmReleaseJobQueue(LmPort* port, BOOL cancel) {
    LmEnterLock(port);
    BOOL cancelled = FALSE;
    bool sending = LmHasFlag(port, LM_PF_JOB_ACTIVE);
    bool sendingCleared = false;
    if (sending && port->sentTail && cancel) {
        LmSetFlag(port, LM_PF_CANCELLED);
        LmSentJob* newest = port->sentTail;
        if (newest->link && newest->link->printer) {
            SetJobW(newest->link->printer, newest->jobId, 0, nullptr, JOB_CONTROL_DELETE);
        }
        LmSetJobStatusBits(port, 4, 1);
        // Sent while the job is still queued, because the publisher needs its entry to find the
        // link.
        LmSetSendingJobInfo(port, 0);
        sendingCleared = true;
        cancelled = TRUE;
    }
    // Emptied before the end record is published; otherwise the publisher would load the next
    // pending record into the row and send it.
    LmFreeJobInfoQueue(port);
    LmStatusVariable* printing = LmLookupVariable("PrintingJobInfo2", port->variables, port);
    if (printing && printing->data) {
        // Addressed to the oldest queued job; without this number the publisher would find no
        // owner.
        vast::store_le32(printing->data + kLmJobIdOffset,
                         port->sentHead ? port->sentHead->jobId : 0);
        vast::store_le32(printing->data + kLmPagesOffset, 0);
        printing->retain = (printing->retain | LM_RETAIN_JOBEND) & ~DWORD(LM_RETAIN_KEEP);
        printing->changed = 1;
        LmPublishVariables(port);
        LmPostPortStatus(port);
        port->jobsReleased = TRUE;
    }
    LmStatusVariable* queue = LmLookupVariable("PrinterQueue", port->variables, port);
    BYTE zero[4] = {};
    // Goes out before the remaining jobs are popped, since a publisher that walks the sent-job
    // queue would find no link afterwards.
    if (LmStoreVariable(queue, zero, 4, TRUE)) {
        queue->changed = 1;
        Sleep(200);
        LmPublishVariables(port);
    }
    // With jobs 3, 4 and 5 queued and 5 still being sent, this removes 3 and 4. The step below
    // then removes 5 only if it was cancelled.
    while (port->sentHead && port->sentHead != port->sentTail) {
        LmPopSentJob(port);
    }
    if (LmSentJob* newest = port->sentHead) {
        // With no job being sent, the newest entry is finished as well and can go.
        if (!sending || sendingCleared) {
            if (sending) {
                ++port->releasedJobs;
                newest->flags |= LM_SENT_EJECTED; // the spooler job is already deleted
            }
            LmPopSentJob(port);
        }
    }
    LmSetFlag(port, LM_PF_QUEUE_RELEASED);
    // The pending bit follows the queue: it stays set while a job still being sent is left in it.
    if (!port->sentHead) {
        LmSetJobsPendingBit(port, 0);
    }
    if (LmAccounting(port)) {
        port->bufferOk = FALSE;
    }
    LmLeaveLock(port);
    return cancelled;
}
