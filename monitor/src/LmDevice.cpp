/*
 * Turns what the printer reports into the port's status variables. LmRefreshDeviceStatus opens the
 * port, reads the device ID text, checks its form and model, then walks its "key:value;" pairs.
 * For a supported model the STS value is decoded into an LmFwStatus record, and LmApplyFwStatus
 * stores memory, cover, toner, trays, options, errors and state from it. For another model just
 * the names are taken. Changes are collected along the walk and published once at its end. The
 * port lock guards this shared state and is entered again by nested calls, so it must stay
 * re-entrant.
 */
#include "LmDevice.h"

#include <cstring>

#include "LmEntry.h"
#include "LmJob.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmReplies.h"
#include "LmUtil.h"
#include "LmVariables.h"
#include "vast/bytes.h"

namespace {

// The callers get no count, so the row of null pointers must stay last: LmModelForDriver stops at
// a null driverName and LmCheckDeviceModel at a null deviceModel. Each number is the length of the
// name before it and must be changed together with it, since the length is compared before the
// text.
const LmModelRow kModels[] = {
    {"Corvane X8050", 13, u"ORVEN TQ-X8050", 14, kLmSupportedModel},
    {nullptr, 0, nullptr, 0, {0, 0}},
};

struct LmEmulationRow {
    const char* name;
    LONG id;
};
// Names are tried in this order at each position of the CMD value and the first that fits wins, so
// a name that begins with another one would have to stand before it. The null name ends the
// search; its -1 is never stored.
const LmEmulationRow kEmulations[] = {{"VPDL", 0}, {"VMPS-C", 5}, {nullptr, -1}};

// Raw firmware codes by state code, as ranges of codes (131 codes in all).
struct RawRange {
    // Both ends belong to the range, so a single code has from equal to to.
    WORD from, to;
    BYTE state;
};
// The first range that holds the code decides. Neighbouring ranges can differ: 3336 gives 13, 3337
// to 3344 give 19, and 3345 gives 13 again, so ranges must not be merged across a gap.
const RawRange kRawStates[] = {
    {2048, 2049, 4},  {258, 258, 7},    {262, 262, 7},    {264, 264, 7},    {266, 266, 7},
    {268, 269, 7},    {272, 272, 7},    {282, 284, 7},    {768, 778, 7},    {2304, 2307, 9},
    {2311, 2316, 9},  {3840, 3840, 10}, {3329, 3332, 12}, {3333, 3336, 13}, {3345, 3348, 13},
    {3072, 3072, 18}, {3074, 3079, 18}, {3337, 3344, 19}, {3353, 3356, 19}, {4098, 4098, 22},
    {4100, 4100, 22}, {4097, 4097, 23}, {3357, 3357, 25}, {2816, 2816, 27}, {2818, 2819, 29},
    {0, 1, 35},       {9, 9, 35},       {1792, 1803, 35}, {2561, 2565, 35}, {2567, 2569, 35},
    {4352, 4352, 35}, {4354, 4354, 35}, {4355, 4355, 38}, {4358, 4359, 38}, {5632, 5632, 38},
    {4101, 4101, 40}, {4608, 4611, 40}, {4872, 4875, 43}, {4864, 4871, 45}, {4356, 4357, 50},
    {2051, 2053, 52}, {4876, 4877, 52}, {4880, 4880, 52}, {5120, 5121, 52}, {5376, 5376, 52},
    {5633, 5633, 52}, {4878, 4878, 54},
};

// The three words become the 12 bytes of PrinterStatus, in this order and little-endian. No row
// may use 0x100 in word2: that bit is carried over from the old status to mark sent jobs, so a row
// that set it would keep it set through later reports.
struct LmStateRow {
    BYTE state;
    BYTE icon; // 0 ready, 1 error, 2 warning
    DWORD word0, word1, word2;
};
const LmStateRow kStates[] = {
    {7, 1, 0, 0x80, 0},        {9, 1, 0, 0, 0x8000000},   {10, 1, 0, 0, 0x8000},
    {11, 1, 0x200, 0, 0},      {12, 1, 0, 0, 0x2000},     {13, 1, 0x8000, 0, 0},
    {14, 1, 0, 0x80000000, 0}, {15, 1, 0x4000, 0, 0},     {16, 1, 0, 0x4, 0},
    {17, 1, 0, 0x8, 0},        {18, 1, 0, 0, 0x10000},    {19, 1, 0, 0, 0x4000},
    {44, 2, 0, 0, 0x3},        {47, 2, 0, 0x800000, 0x1}, {24, 2, 0, 0x1000000, 0},
    {20, 1, 0, 0, 0x4000},     {22, 1, 0, 0, 0x4000000},  {23, 1, 0, 0, 0x40000},
    {54, 2, 0x100, 0, 0x1},    {25, 1, 0x20, 0, 0},       {27, 1, 0, 0, 0x200000},
    {28, 1, 0x1000, 0, 0},     {29, 1, 0x2000, 0, 0},     {30, 1, 0x40, 0, 0},
    {21, 1, 0, 0x200000, 0},   {32, 1, 0, 0, 0x1000000},  {33, 1, 0, 0, 0x40000000},
    {34, 1, 0, 0, 0x800000},   {35, 1, 0, 0, 0x1000},     {37, 2, 0, 0, 0x201},
    {38, 0, 0, 0, 0x11},       {39, 0, 0, 0, 0x11},       {40, 0, 0, 0, 0x9},
    {42, 2, 0, 0, 0x801},      {43, 2, 0, 0, 0x3},        {45, 2, 0, 0, 0x20001},
    {46, 2, 0, 0, 0x20001},    {48, 2, 0, 0x20000, 0x1},  {49, 0, 0, 0, 0x1},
    {50, 0, 0, 0, 0x41},       {4, 0, 0, 0, 0x1},         {52, 0, 0, 0, 0x1},
};
// A row added or dropped by accident stops the build here; a deliberate change of the table needs
// the new count.
static_assert(sizeof(kStates) / sizeof(kStates[0]) == 42);

// Paper-size code -> paper id and direction (the row of code 0 serves for
// an unknown code).
struct PaperRow {
    BYTE code;
    WORD paperId;
    BYTE direction;
};
const PaperRow kPapers[] = {
    {1, 8, 3},    {2, 9, 3},     {3, 11, 3},    {4, 12, 3},    {5, 13, 3},  {6, 1, 3},
    {7, 4, 3},    {8, 41, 3},    {9, 5, 3},     {10, 1234, 3}, {11, 58, 3}, {12, 1236, 3},
    {13, 7, 3},   {14, 6, 3},    {15, 43, 3},   {16, 69, 3},   {17, 20, 3}, {18, 37, 3},
    {19, 28, 3},  {20, 27, 3},   {21, 31, 3},   {22, 1237, 3}, {23, 91, 3}, {24, 1239, 3},
    {25, 256, 1}, {26, 1238, 1}, {27, 73, 3},   {28, 9, 2},    {29, 1, 2},  {30, 37, 2},
    {31, 27, 2},  {32, 31, 2},   {33, 1237, 2}, {0, 65535, 3},
};

// Media code -> media value (15 for an unknown code).
const BYTE kMedia[][2] = {
    {1, 0},   {2, 2},   {3, 6},   {4, 1},   {5, 39},  {6, 4},   {7, 5},   {8, 23},
    {9, 10},  {10, 13}, {11, 12}, {12, 24}, {13, 19}, {14, 3},  {15, 7},  {16, 27},
    {17, 29}, {18, 25}, {19, 26}, {20, 33}, {21, 28}, {22, 31}, {23, 35}, {24, 32},
    {25, 41}, {26, 34}, {27, 36}, {28, 37}, {29, 51}, {30, 38}, {31, 40}, {32, 43},
    {33, 44}, {34, 42}, {35, 52}, {36, 46}, {37, 45}, {0, 15},
};

// The row of code 0 matches any code, so it has to be the last one: rows after it would never be
// reached. Code 1 gives paper id 8, while code 40 has no row and ends at 65535 with direction 3.
const PaperRow& PaperOf(DWORD code) {
    for (const auto& p : kPapers) {
        if (p.code == code || p.code == 0) {
            return p;
        }
    }
    return kPapers[sizeof(kPapers) / sizeof(kPapers[0]) - 1];
}

// Works like PaperOf: the closing {0, 15} pair catches codes without a row and must remain at the
// end.
BYTE MediaOf(DWORD code) {
    for (const auto& m : kMedia) {
        if (m[0] == code || m[0] == 0) {
            return m[1];
        }
    }
    return 15;
}

// Padding counts as six zero bits instead of ending the text, and -1 marks a character outside the
// alphabet. Callers must test for the negative value before they shift it.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    if (c == '=') {
        return 0;
    }
    return -1;
}

// The printer stopped answering: its status says so, and what depended on
// its answers is reset.
void SetNotAnswering(LmPort* port, DWORD word1) {
    // The old status is read and the new one stored under one lock, so that the sent-job mark
    // cannot change between the two steps.
    LmEnterLock(port);
    BYTE b[12] = {};
    DWORD word2 = 0;
    if (LmReadVariable(port, "PrinterStatus", b, 12)) {
        word2 = vast::load_le32(b + 8) & 0x100; // sent jobs still await confirmation
    }
    BYTE v[12];
    vast::store_le32(v, 0);
    vast::store_le32(v + 4, word1);
    vast::store_le32(v + 8, word2);
    // The dependent variables are reset and published only when the store reports a change, so
    // repeated failures with the same word1 do not post the same status again.
    // LmRefreshDeviceStatus passes 256 for a silent printer and 512 for another model.
    if (LmSetVariable(port, "PrinterStatus", v, 12, FALSE)) {
        LmSetErrorVariables(port, 1);
        LmResetDisplayVariables(port, 1);
        LmPostPortStatus(port);
        LmPublishVariables(port);
    }
    LmLeaveLock(port);
}

// Blocks for 100 ms when there are sent jobs, with status bit 4 raised meanwhile. The bit is
// lowered again unless a job is active by then. LmRefreshDeviceStatus calls this before it takes
// the port lock, which keeps the sleep outside it.
void ReleaseSentJobs(LmPort* port) {
    if (!LmHasSentJobs(port)) {
        return;
    }
    LmSetJobStatusBits(port, 4, 1);
    Sleep(100);
    if (!LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
        LmSetJobStatusBits(port, 4, 0);
    }
    // The user's job is not deleted because the printer went quiet.
    LmReleaseJobQueue(port, 0);
}

// Common end of a failed open and a failed device ID read. LM_PF_NO_DEVICE_ID is what the next
// LmRefreshDeviceStatus looks at to see that the silence is already known, so it must be set after
// that call has sampled the flag.
void MarkNoDeviceId(LmPort* port) {
    LmSetFlag(port, LM_PF_NO_DEVICE_ID);
    LmClearFlag(port, LM_PF_MODEL_SEEN);
    LmForgetHeldReply(port);
    LmEnterLock(port);
    port->lastStatusReadOk = FALSE;
    LmLeaveLock(port);
}

// Folds ASCII letters only and reads n characters of both texts without looking for a terminator,
// so the caller has to compare the lengths first.
bool EqualNoCaseA(const char* a, const char* b, DWORD n) {
    for (DWORD i = 0; i < n; ++i) {
        char x = a[i] >= 'a' && a[i] <= 'z' ? char(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? char(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// The key points into the device ID and has no terminator of its own, hence the exact length test
// before the compare. Case counts: "mdl" is not "MDL".
bool KeyIs(const char* key, DWORD n, const char* name) {
    return std::strlen(name) == n && std::memcmp(key, name, n) == 0;
}

// Calls f(key, keyLength, value, valueLength) for each "key:value;" pair.
template <class F> void ForEachPair(const char* text, F f) {
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end) {
        const char* colon = LmFindChar(p, end, ':');
        if (!colon) {
            return;
        }
        const char* value = colon + 1;
        const char* semi = LmFindChar(value, end, ';');
        const char* valueEnd = semi ? semi : end;
        f(p, DWORD(colon - p), value, DWORD(valueEnd - value));
        p = semi ? semi + 1 : end;
    }
}

// A text cut to room - 1 characters into a zeroed block of `room` bytes.
void CutText(BYTE* block, DWORD room, const char* text, DWORD length) {
    std::memset(block, 0, room);
    std::memcpy(block, text, length < room - 1 ? length : room - 1);
}

BOOL SetWord(LmPort* port, const char* name, DWORD v) {
    BYTE b[4];
    vast::store_le32(b, v);
    return LmSetVariable(port, name, b, 4, FALSE);
}

// The option list as a vector of 8-byte elements (count first).
struct OptionList {
    DWORD count = 0;
    BYTE elements[64][8];
};

void ReadOptions(LmPort* port, OptionList& list) {
    LmStatusVariable* r = LmLookupVariable("PrinterOptConfig", port->variables, port);
    list.count = 0;
    if (!r || !r->data) {
        return;
    }
    DWORD n = vast::load_le32(r->data);
    // The count comes from the stored variable, so it is capped to the room in elements before the
    // copy. A missing variable or one without data reads as an empty list.
    n = n > 64 ? 64 : n;
    std::memcpy(list.elements, r->data + 4, size_t(n) * 8);
    list.count = n;
}

// Inserts an element: into an empty list first; otherwise right after the
// first element E whose key is not below the new key while the element after
// E has a key below it; failing that at the end.
void InsertOption(OptionList& list, const BYTE* e) {
    if (list.count >= 64) {
        return;
    }
    WORD key = vast::load_le16(e);
    DWORD at = list.count;
    for (DWORD i = 0; i + 1 < list.count; ++i) {
        if (vast::load_le16(list.elements[i]) >= key &&
            vast::load_le16(list.elements[i + 1]) < key) {
            at = i + 1;
            break;
        }
    }
    std::memmove(list.elements[at + 1], list.elements[at], size_t(list.count - at) * 8);
    std::memcpy(list.elements[at], e, 8);
    ++list.count;
}

// Writes the count and then only the elements in use: one option takes 4 + 8 = 12 bytes, an empty
// list 4.
BOOL StoreOptions(LmPort* port, const OptionList& list) {
    BYTE block[4 + 64 * 8];
    vast::store_le32(block, list.count);
    std::memcpy(block + 4, list.elements, size_t(list.count) * 8);
    return LmSetVariable(port, "PrinterOptConfig", block, 4 + list.count * 8, FALSE);
}

} // namespace

const LmModelRow* LmModelRows() {
    return kModels;
}

const LmModelRow* LmModelForDriver(LPCWSTR driverName) {
    for (const LmModelRow* r = kModels; r->driverName; ++r) {
        if (driverName && LmEqualNoCaseW(driverName, r->driverName)) {
            return r;
        }
    }
    return nullptr;
}

// Must be applied once per report, since results can be raw codes too: 2304 becomes 9, and
// translating 9 again would give 35. A code outside all ranges is passed on unchanged and then
// usually finds its row, or none, in kStates.
DWORD LmTranslateRawState(DWORD raw) {
    for (const auto& r : kRawStates) {
        if (raw >= r.from && raw <= r.to) {
            return r.state;
        }
    }
    return raw;
}

// --- Reading the device ID --------------------------------------------------------

bool LmDeviceIdTextValid(const char* text, DWORD length) {
    DWORD counter = 0;
    bool inRun = false;
    DWORD runStart = 0;
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] == ' ') {
            if (!inRun) {
                inRun = true;
                runStart = i;
            }
            if (counter > 256) {
                return false;
            }
            if (i + 1 == length || text[i + 1] == ' ') {
                ++counter;
            }
        } else if (inRun) {
            inRun = false;
            // A run that follows a semicolon keeps its count, so blanks between pairs add up over
            // the whole text. A run inside a key or value is forgotten when it ends.
            if (runStart == 0 || text[runStart - 1] != ';') {
                counter = 0;
            }
        }
    }
    // Trailing spaces are ignored, but the last other character must be a semicolon, so a reply
    // cut off within a value is refused. An empty or all-blank text fails here as well.
    DWORD last = length;
    while (last > 0 && text[last - 1] == ' ') {
        --last;
    }
    return last > 0 && text[last - 1] == ';';
}

// The result points into deviceId and ends after *length characters, not at a terminator. When
// several MODEL or MDL pairs occur the last one wins; when none does, the result is null and
// *length is not written.
const char* LmFindModelKey(const char* deviceId, DWORD* length) {
    const char* found = nullptr;
    ForEachPair(deviceId, [&](const char* key, DWORD n, const char* value, DWORD vn) {
        if (KeyIs(key, n, "MODEL") || KeyIs(key, n, "MDL")) {
            found = value;
            *length = vn;
        }
    });
    return found;
}

BOOL LmCheckDeviceModel(LmPort* port, const char* deviceId) {
    DWORD n = 0;
    const char* model = LmFindModelKey(deviceId, &n);
    LmEnterLock(port);
    // The driver's mask is worked out on first need and tried again on each call for as long as it
    // is zero.
    if (!port->driverModelMask->low && !port->driverModelMask->high) {
        LmMatchDriverModel(port->printerName, port);
    }
    // Without a model key the port keeps the mask it had; a model that matches no row, in
    // contrast, sets it to zero below.
    if (!model) {
        LmLeaveLock(port);
        return FALSE;
    }
    LmModelMask old = port->modelMask;
    LmModelMask mask = {0, 0};
    BOOL supported = FALSE;
    // Both sides must agree: the name the printer reports and the mask of the installed driver.
    // The length test comes first and keeps the compare within the name.
    for (const LmModelRow* r = kModels; r->deviceModel; ++r) {
        if (n == r->deviceModelLength && EqualNoCaseA(model, r->deviceModel, n) &&
            !LmModelMaskDiffers(port->driverModelMask, r->mask)) {
            mask = r->mask;
            supported = TRUE;
            break;
        }
    }
    port->modelMask = mask;
    // The new mask is already in the port when the links get their variables replayed. The replay
    // is left out while a job is active or sent jobs are queued, and also when the mask stays the
    // same, which is the normal case on each poll.
    if (LmModelMaskDiffers(old, mask) && !LmHasFlag(port, LM_PF_JOB_ACTIVE) && !port->sentHead) {
        for (LmManagerLink* l = port->links; l; l = l->next) {
            LmReplayVariables(port, l);
        }
    }
    LmLeaveLock(port);
    return supported;
}

BOOL LmSetPrinterManufacturer(const char* text, DWORD length, LmPort* port) {
    BYTE block[32];
    CutText(block, sizeof(block), text, length); // 31 characters in the 32-byte value
    return LmSetVariable(port, "PrinterManufacturer", block, sizeof(block), FALSE);
}

// Needs the port lock because it writes sysName, the LM_SysName value, directly. That field keeps
// the name as reported, while the PrinterModel variable gets the short form for the one model
// tested here.
BOOL LmSetPrinterModel(const char* text, DWORD length, LmPort* port) {
    LmAssertLocked(port);
    CutText(reinterpret_cast<BYTE*>(port->lm->sysName), sizeof(port->lm->sysName), text, length);
    BYTE block[64];
    if (length == 13 && std::memcmp(text, "Corvane X8050", 13) == 0) {
        CutText(block, sizeof(block), "TQ-X8050", 8);
    } else {
        CutText(block, sizeof(block), text, length);
    }
    return LmSetVariable(port, "PrinterModel", block, sizeof(block), FALSE);
}

// Builds a sorted id list: "VMPS-C,VPDL" finds 5 and then 0 and stores count 2, 0, 5 in 12 bytes.
// Characters that start no known name are skipped one at a time, so unknown entries are ignored
// and a text without a match stores count 0. At most 64 ids are kept.
BOOL LmSetEmulationInfo(const char* text, DWORD length, LmPort* port) {
    DWORD ids[64];
    DWORD count = 0;
    for (DWORD i = 0; i < length && count < 64;) {
        if (text[i] == ',') {
            ++i;
            continue;
        }
        const LmEmulationRow* hit = nullptr;
        for (const LmEmulationRow* e = kEmulations; e->name; ++e) {
            DWORD n = DWORD(std::strlen(e->name));
            if (i + n <= length && std::memcmp(text + i, e->name, n) == 0) {
                hit = e;
                break;
            }
        }
        if (!hit) {
            ++i;
            continue;
        }
        // Ascending order, equal ids after the ones already there.
        DWORD at = count;
        while (at > 0 && ids[at - 1] > DWORD(hit->id)) {
            --at;
        }
        std::memmove(ids + at + 1, ids + at, (count - at) * sizeof(DWORD));
        ids[at] = DWORD(hit->id);
        ++count;
        i += DWORD(std::strlen(hit->name));
    }
    BYTE block[4 + 64 * 4];
    vast::store_le32(block, count);
    for (DWORD k = 0; k < count; ++k) {
        vast::store_le32(block + 4 + 4 * k, ids[k]);
    }
    return LmSetVariable(port, "EmulationInfo", block, 4 + 4 * count, FALSE);
}

BOOL LmDecodeStatusBlock(const char* text, DWORD length, LmFwStatus* out) {
    // Unpadded Base64 of the 61-byte record: 20 groups of four characters
    // and a last group of two.
    if (length != 82) {
        // A failure here leaves out untouched, while a bad character further down leaves it partly
        // filled in raw. The record may be used only after TRUE.
        return FALSE;
    }
    std::memset(out, 0, sizeof(*out));
    DWORD at = 0;
    for (DWORD i = 0; i < 80; i += 4) {
        int v[4];
        for (int k = 0; k < 4; ++k) {
            v[k] = Base64Value(text[i + DWORD(k)]);
            if (v[k] < 0) {
                return FALSE;
            }
        }
        // Four values of six bits make 24 bits, that is three bytes; 20 such groups fill bytes 0
        // to 59.
        DWORD bits = DWORD(v[0]) << 18 | DWORD(v[1]) << 12 | DWORD(v[2]) << 6 | DWORD(v[3]);
        out->raw[at++] = BYTE(bits >> 16);
        out->raw[at++] = BYTE(bits >> 8);
        out->raw[at++] = BYTE(bits);
    }
    int a = Base64Value(text[80]), b = Base64Value(text[81]);
    if (a < 0 || b < 0) {
        return FALSE;
    }
    // The last two characters carry 12 bits, of which the upper eight are byte 60; the low four
    // bits of the second character are dropped.
    out->raw[at] = BYTE(a << 2 | b >> 4);
    const BYTE* r = out->raw;
    // The record is big-endian, unlike the variables, which are stored little-endian. The named
    // fields are filled only here, after all 82 characters have been accepted.
    out->state = vast::load_be32(r);
    out->hwError4 = vast::load_be16(r + 4);
    out->hwError6 = vast::load_be16(r + 6);
    out->hwDetail = vast::load_be32(r + 8);
    out->stateClass = r[12];
    out->memory = r[13];
    out->cover = vast::load_be16(r + 14);
    for (int k = 0; k < 4; ++k) {
        out->supply[k] = vast::load_be16(r + 16 + 2 * k);
    }
    out->busy24 = r[24];
    out->periodic = vast::load_be16(r + 28);
    out->tray = vast::load_be16(r + 30);
    out->feed = vast::load_be16(r + 48);
    out->jam = vast::load_be32(r + 52);
    out->rxBlockKB = r[56];
    out->rxFreeBlocks = r[57];
    return TRUE;
}

// Expects rec->state already translated, and may change it, so it has to run before
// LmApplyStateCode. With neither of the top two tray bits set the tray count is 0 and
// PrinterBinConfig shrinks to its 4-byte count.
BOOL LmSetInputTrays(LmFwStatus* rec, LmPort* port) {
    BOOL changed = FALSE;
    BYTE value[16] = {};
    DWORD count = 0;
    WORD trayId = 0;
    BYTE level = 0;
    if (rec->tray & 0xC000) {
        static const WORD kClass[4] = {0, 2001, 1, 3};
        count = 1;
        trayId = 2001;
        level = (rec->tray & 0x1000) ? 0xFE : 0x00;
        vast::store_le16(value + 4, 2001);
        // The top two bits choose the class: 0x4000 gives 2001, 0x8000 gives 1 and 0xC000 gives 3.
        // Index 0 cannot occur inside this branch.
        vast::store_le16(value + 6, kClass[(rec->tray >> 14) & 3]);
        vast::store_le16(value + 8, 0xFFFF);
        value[10] = level;
        value[11] = 0x0F;
        port->lm->trays[0] = {1, 3, 1, 0, 10000, -1, -1, 3};
    }
    vast::store_le32(value, count);
    port->lm->trayCount = count;
    changed |= LmSetVariable(port, "PrinterBinConfig", value, 4 + 12 * count, FALSE);
    static const WORD kFeeder[8] = {2001, 1, 2, 0, 0, 0, 0, 0}; // no code beyond the third
    // The feed word holds the feeder in its top three bits, the media code in bits 7 to 12 and the
    // paper code in bits 0 to 5. For 0x2081 that is feeder code 1, media code 1 and paper code 1,
    // stored as feeder 1, media 0, paper id 8 and direction 3.
    WORD feeder = kFeeder[(rec->feed >> 13) & 7];
    if (port->sentHead) {
        BYTE f[4];
        vast::store_le32(f, trayId);
        // Written only while sent jobs are queued, with 0 when no tray is reported. The result is
        // not added to changed, so this value alone does not make the caller publish.
        LmSetVariable(port, "CurrentFeeder", f, 4, TRUE);
    }
    const PaperRow& paper = PaperOf(rec->feed & 0x3F);
    BYTE noPaper[8];
    vast::store_le16(noPaper, feeder);
    vast::store_le16(noPaper + 2, paper.paperId);
    noPaper[4] = MediaOf((rec->feed >> 7) & 0x3F);
    noPaper[5] = 0;
    vast::store_le16(noPaper + 6, paper.direction);
    changed |= LmSetVariable(port, "ErrNoPaper2", noPaper, 8, FALSE);
    port->trayShort = FALSE;
    // State 22 with the one tray at level 0 is told apart by the queue: with sent jobs it turns
    // into state 34, which has its own row in kStates; without them just trayShort is set.
    if (rec->state == 22 && count == 1 && level == 0) {
        if (port->sentHead) {
            rec->state = 34;
        } else {
            port->trayShort = TRUE;
        }
    }
    return changed;
}

// Runs under the lock LmApplyFwStatus holds, as the last step, because it needs the translated
// state and the change from 22 to 34 made by LmSetInputTrays. Besides storing the status it
// decides when jobs count as over.
BOOL LmApplyStateCode(LmFwStatus* rec, LmPort* port) {
    LmFillLmValues(port);
    DWORD s = rec->state;
    const bool sending = LmHasFlag(port, LM_PF_JOB_ACTIVE);
    const bool endWait = LmHasFlag(port, LM_PF_CANCEL_IN_PROGRESS);
    if (s == 43 || s == 45 || s == 49 || s == 50 || s == 52) {
        if (!sending || endWait) {
            port->jobOver = TRUE;
        }
        if (port->sentHead && !sending) {
            // Sent jobs are released on the third report of one of these states, so one or two
            // early ones do not end them. An active job or an empty queue resets the count when
            // such a state is reported; reports of other states leave it as it is.
            if (++port->idleReports >= 3) {
                port->idleReports = 0;
                LmReleaseJobQueue(port, 0);
            }
        } else {
            port->idleReports = 0;
        }
    }
    if (s == 7 || (rec->stateClass == 2 && s != 40 && !port->sentHead)) {
        port->jobOver = TRUE;
    }
    if (s == 4) {
        // Bit 4 follows state 4, except that while a cancel is in progress other states do not
        // clear it.
        LmSetJobStatusBits(port, 4, 1);
    } else if (!endWait) {
        LmSetJobStatusBits(port, 4, 0);
    }
    // Only the local copy changes, so rec->state still reads 40 for the caller. State 54 has a
    // warning icon where 40 has the ready one.
    if (s == 40 && rec->busy24 == 1) {
        s = 54;
    }
    const LmStateRow* row = nullptr;
    for (const auto& r : kStates) {
        if (r.state == s) {
            row = &r;
            break;
        }
    }
    // A state without a row stores three zero words and icon 0, the same icon as ready, apart from
    // the sent-job bit merged in below.
    BYTE words[12] = {};
    if (row) {
        vast::store_le32(words, row->word0);
        vast::store_le32(words + 4, row->word1);
        vast::store_le32(words + 8, row->word2);
    }
    // Sent jobs still awaiting the printer's confirmation stay marked.
    BYTE old[12] = {};
    if (LmReadVariable(port, "PrinterStatus", old, 12)) {
        vast::store_le32(words + 8,
                         vast::load_le32(words + 8) | (vast::load_le32(old + 8) & 0x100));
    }
    BOOL changed = LmSetVariable(port, "PrinterStatus", words, 12, FALSE);
    changed |= SetWord(port, "IconState", row ? row->icon : 0);
    return changed;
}

BOOL LmApplyFwStatus(LmFwStatus* rec, LmPort* port) {
    LmEnterLock(port);
    // FWStatus gets the raw code, so this must come before the translation on the next line. The
    // results are joined with |= rather than ||, which would skip the remaining stores after the
    // first change.
    BOOL changed = SetWord(port, "FWStatus", rec->state);
    rec->state = LmTranslateRawState(rec->state);
    port->inState194345 = rec->state == 19 || rec->state == 43 || rec->state == 45;
    // Memory.
    port->lm->memoryMB = DWORD(rec->memory) * 32;
    port->lm->memoryKB = port->lm->memoryMB * 1024;
    // A count of 16 means 512 MB or 524288 KB. With a count of 0 the PrinterMemory variable keeps
    // its last value, though the two LM_ fields do become 0.
    if (rec->memory) {
        changed |= SetWord(port, "PrinterMemory", port->lm->memoryKB);
    }
    // Cover.
    changed |= SetWord(port, "ErrCoverOpen", DWORD(rec->cover ^ 0xFF));
    // Toner.
    BYTE toner[4];
    for (int k = 0; k < 4; ++k) {
        // Bits 8 to 14 of the supply word are the level: 0x3200 gives 50. The levels 119 and 127
        // are replaced by 254 and 255, and bit 15 is masked off because it has a use of its own in
        // ErrSupplies below.
        BYTE level = BYTE((rec->supply[k] >> 8) & 0x7F);
        toner[k] = level == 119 ? 254 : level == 127 ? 255 : level;
    }
    changed |= LmSetVariable(port, "TonerRemain", toner, 4, FALSE);
    // Paper jam.
    changed |= SetWord(port, "ErrPaperJam", rec->jam);
    // Trays.
    changed |= LmSetInputTrays(rec, port);
    // Options fitted.
    for (int k = 0; k < 4; ++k) {
        WORD key = WORD(8001 + k);
        // Bit 0x20 of supply word k says whether option 8001 + k is fitted. Adding one already
        // listed and removing one not listed leave the list's contents alone, so this can run on
        // each report.
        if (rec->supply[k] & 0x20) {
            changed |= LmAddOption(key, key, 1, port);
        } else {
            changed |= LmRemoveOption(key, key, port);
        }
    }
    // Errors and supplies.
    changed |= SetWord(port, "ErrHWError", DWORD(rec->hwError4) << 16 | rec->hwError6);
    changed |= SetWord(port, "ErrHWErrorDetail", rec->hwDetail);
    BYTE supplies[4];
    for (int k = 0; k < 4; ++k) {
        WORD w = rec->supply[k];
        static const BYTE kStart[4] = {1, 10, 255, 0};
        // The two low bits give the starting code and the first matching bit in the chain replaces
        // it, so the order is a priority. 0x0004 starts at 1 and becomes 3; 0x0005 starts at 10,
        // which bit 0x4 may not replace, and stays 10; 0x000D reaches bit 0x8 and becomes 11.
        BYTE c = kStart[w & 3];
        if ((w & 0x4) && c != 10 && c != 2) {
            c = 3;
        } else if (w & 0x8) {
            c = 11;
        } else if (w & 0x10) {
            c = 4;
        } else if (w & 0x40) {
            c = 7;
        } else if (w & 0x80) {
            c = 8;
        } else if (w & 0x8000) {
            c = 14;
        }
        // These two tests come last because they override the chain. They look at level 0x77, the
        // 119 of the toner loop, together with the low bits, and ignore bit 15: 0x7703 gives 6 and
        // 0x7701 gives 17.
        if ((w & 0x7F03) == 0x7703) {
            c = 6;
        } else if ((w & 0x7F03) == 0x7701) {
            c = 17;
        }
        supplies[k] = c;
    }
    changed |= LmSetVariable(port, "ErrSupplies", supplies, 4, FALSE);
    static const BYTE kPeriodic[4] = {1, 2, 255, 0};
    BYTE code = kPeriodic[rec->periodic & 3];
    // Only the low bits 2, code 255, are refined by the other bits: 0x42 gives 7 and 0x46 gives 3,
    // since bit 0x4 is tested first. The code is the lowest byte of the stored word, so 3 is
    // stored as 0x00FF0203.
    if (code == 255) {
        code = (rec->periodic & 0x4)    ? 3
               : (rec->periodic & 0x40) ? 7
               : (rec->periodic & 0x80) ? 5
                                        : code;
    }
    changed |= SetWord(port, "ErrPeriodicChange", DWORD(code) | 2u << 8 | 255u << 16);
    port->rxBlockKB = rec->rxBlockKB;
    port->rxFreeBlocks = rec->rxFreeBlocks;
    // The byte count is derived from the two fields above: 64 KB blocks with 10 free make 655360
    // bytes. The three must be updated together under the lock, as ReceiveBlocksFree compares
    // them.
    port->rxFreeBytes = DWORD(rec->rxBlockKB) * rec->rxFreeBlocks * 1024;
    // State.
    changed |= LmApplyStateCode(rec, port);
    LmLeaveLock(port);
    return changed;
}

namespace {
// Walks the device ID's keys: all of them for a supported printer, only the
// names for another one. Publishes what changed.
void WalkDeviceId(const char* deviceId, LmPort* port, bool supported) {
    char copy[2048];
    std::strncpy(copy, deviceId, sizeof(copy) - 1);
    copy[sizeof(copy) - 1] = 0;
    BOOL changed = FALSE;
    LmEnterLock(port);
    ForEachPair(copy, [&](const char* key, DWORD n, const char* value, DWORD vn) {
        if (KeyIs(key, n, "MANUFACTURER") || KeyIs(key, n, "MFG")) {
            changed |= LmSetPrinterManufacturer(value, vn, port);
        } else if (KeyIs(key, n, "MDL") || (!supported && KeyIs(key, n, "MODEL"))) {
            changed |= LmSetPrinterModel(value, vn, port);
        } else if (supported && KeyIs(key, n, "CMD")) {
            changed |= LmSetEmulationInfo(value, vn, port);
        } else if (supported && KeyIs(key, n, "STS")) {
            LmFwStatus rec;
            // A status value of the wrong length or with a foreign character is skipped; the other
            // keys of the same device ID still count.
            if (LmDecodeStatusBlock(value, vn, &rec)) {
                changed |= LmApplyFwStatus(&rec, port);
            }
        }
    });
    // Published once after the last pair, so that several changed values do not cause several
    // rounds. The port status is posted only for a supported model; for another one
    // LmRefreshDeviceStatus has already called SetNotAnswering.
    if (changed) {
        LmPublishVariables(port);
        if (supported) {
            LmPostPortStatus(port);
        }
    }
    LmLeaveLock(port);
}
} // namespace

void LmParseDeviceId(const char* deviceId, LmPort* port) {
    WalkDeviceId(deviceId, port, true);
}

void LmParseDeviceIdNames(const char* deviceId, LmPort* port) {
    WalkDeviceId(deviceId, port, false);
}

// Returns 1 when the device ID came from a supported model, or when the port is not a status port
// and nothing needs reading; 0 otherwise. It can block for about two seconds in its own pauses
// between tries, and longer when sent jobs are released.
BOOL LmRefreshDeviceStatus(LmPort* port) {
    if (!LmIsStatusPort(port)) {
        return 1;
    }
    // Sampled before anything changes the flag: the switch to "not answering" and the release of
    // sent jobs happen only when the printer was answering until now, not on each later failed
    // poll.
    const bool answering = !LmHasFlag(port, LM_PF_NO_DEVICE_ID);
    bool opened = false;
    if (!LmOpenForStatus(port, &opened)) {
        LmDropPendingBytes(port);
        if (answering) {
            SetNotAnswering(port, 256);
            ReleaseSentJobs(port);
        }
        port->portMode = 0;
        MarkNoDeviceId(port);
        return 0;
    }
    // The exchange reads and clears the mark in one step, so a cancel grants the extra tries to a
    // single refresh.
    const bool afterCancel = port->cancelSent.exchange(FALSE);
    int tries = LmHasFlag(port, LM_PF_JOB_ACTIVE) || afterCancel ? 3 : 1;
    char text[2048];
    DWORD got = 0;
    bool ok = false;
    for (int i = 0; i < tries; ++i) {
        std::memset(text, 0, sizeof(text));
        got = 0;
        // One byte less than the buffer is offered, which leaves the last zero in place as
        // terminator. A call that succeeds with no bytes counts as a failed try.
        if (LmPortControl(port, IOCTL_PAR_QUERY_DEVICE_ID, nullptr, nullptr, 0,
                          reinterpret_cast<LPWSTR>(text), sizeof(text) - 1, &got) &&
            got) {
            ok = true;
            break;
        }
        if (i + 1 < tries) {
            Sleep(1000);
        }
    }
    if (!ok) {
        LmDropPendingBytes(port);
        if (answering) {
            SetNotAnswering(port, 256);
            // A silent printer may just be busy taking data: while an accounted job is active
            // without write activity, or a header is pending, the sent jobs are kept.
            // LmHasFreeReceiveBuffer clears writeActivity before it refreshes and so gets this
            // protection.
            bool waiting =
                (LmHasFlag(port, LM_PF_JOB_ACTIVE) && LmAccounting(port) && !port->writeActivity) ||
                LmHasFlag(port, LM_PF_HEADER_PENDING);
            if (!waiting) {
                ReleaseSentJobs(port);
            }
        }
        // With a job active the port mode is kept, unlike after a failed open, where it is reset
        // in any case.
        if (!LmHasFlag(port, LM_PF_JOB_ACTIVE)) {
            port->portMode = 0;
        }
        MarkNoDeviceId(port);
        LmCloseForStatus(port, opened);
        return 0;
    }
    DWORD length = DWORD(strnlen(text, got < sizeof(text) - 1 ? got : sizeof(text) - 1));
    // A malformed text changes neither the flags nor the variables; the last known status stays
    // until a later read. The port still has to be closed on this way out.
    if (!LmDeviceIdTextValid(text, length)) {
        LmCloseForStatus(port, opened);
        return 0;
    }
    text[length] = 0;
    LmClearFlag(port, LM_PF_NO_DEVICE_ID);
    LmEnterLock(port);
    // Has to be read before LmCheckDeviceModel, which overwrites modelMask. Only the step from not
    // supported to supported marks the variables for republishing.
    const bool hadSupported = LmModelMaskMeets(port->modelMask, kLmSupportedModel);
    BOOL result;
    if (LmCheckDeviceModel(port, text)) {
        if (!hadSupported) {
            LmMarkRepublish(port->variables);
        }
        LmSetFlag(port, LM_PF_MODEL_SEEN);
        port->knownModel = TRUE;
        LmParseDeviceId(text, port);
        result = 1;
    } else {
        LmClearFlag(port, LM_PF_MODEL_SEEN);
        port->knownModel = FALSE;
        // The printer does answer here, but with a model that does not fit, so the status gets 512
        // instead of 256. This comes before the names are read, and those are then published by
        // the walk.
        SetNotAnswering(port, 512);
        LmParseDeviceIdNames(text, port);
        result = 0;
    }
    port->lastStatusReadOk = result;
    LmLeaveLock(port);
    LmCloseForStatus(port, opened);
    return result;
}

// --- LM_ values --------------------------------------------------------------------------

void LmFillLmValues(LmPort* port) {
    port->lm->getTime = GetTickCount();
    port->lm->filled = TRUE;
}

namespace {
BOOL LookUpLmValue(LmPort* port, LPCWSTR name, BYTE* out, DWORD size, DWORD* returned) {
    struct LmValueEntry {
        LPCWSTR name;
        const void* data;
        DWORD size;
    };
    const LmValueArea& v = port->lm;
    // At most five records of 32 bytes are given out after the 4-byte count, so one tray makes 36
    // bytes. Count and size are capped alike to match the local buffer.
    DWORD traySize = 4 + 32 * (v.trayCount > 5 ? 5 : v.trayCount);
    BYTE trays[4 + 32 * 5];
    vast::store_le32(trays, v.trayCount > 5 ? 5 : v.trayCount);
    std::memcpy(trays + 4, v.trays, traySize - 4);
    const LmValueEntry table[] = {
        {u"LM_SysName", v.sysName, sizeof(v.sysName)},
        {u"LM_MemorySizeInKByte", &v.memoryKB, 4},
        {u"LM_MemorySizeInMByte", &v.memoryMB, 4},
        {u"LM_HardDisk", &v.hardDisk, 2},
        {u"LM_RamDisk", &v.ramDisk, 2},
        {u"LM_DuplexModule", &v.duplexModule, 2},
        {u"LM_Finisher", &v.finisher, 2},
        {u"LM_InputTray", trays, traySize},
    };
    if (!v.filled || !name) {
        return FALSE;
    }
    for (const auto& e : table) {
        if (lstrcmpW(e.name, name) == 0) {
            // Size 0 asks for the length, the one case in which *returned is written. Otherwise as
            // much as fits is copied and the result is TRUE even when the value was cut, so a
            // caller should ask for the size first.
            if (size == 0) {
                if (returned) {
                    *returned = e.size;
                }
            } else if (out) {
                std::memcpy(out, e.data, size < e.size ? size : e.size);
            }
            return TRUE;
        }
    }
    return FALSE;
}
} // namespace

// Holds the lock across lookup and copy, so a status report arriving meanwhile cannot change a
// value halfway through.
BOOL LmGetLmValue(LmPort* port, LPCWSTR name, BYTE* out, DWORD size, DWORD* returned) {
    LmEnterLock(port);
    BOOL found = LookUpLmValue(port, name, out, size, returned);
    LmLeaveLock(port);
    return found;
}

// --- Options --------------------------------------------------------------------------------

bool LmHasOption(WORD key, WORD key2, LmPort* port) {
    OptionList list;
    ReadOptions(port, list);
    for (DWORD i = 0; i < list.count; ++i) {
        if (vast::load_le16(list.elements[i]) == key &&
            vast::load_le16(list.elements[i] + 2) == key2) {
            return true;
        }
    }
    return false;
}

namespace {
// Rebuilds the option list without the element {key, key2} and, when given,
// with a new element; stores it when it differs.
BOOL RebuildOptions(LmPort* port, WORD key, WORD key2, const BYTE* added) {
    OptionList old, rebuilt;
    ReadOptions(port, old);
    for (DWORD i = 0; i < old.count; ++i) {
        // With an element to add, all old ones are kept, because LmAddOption has already made sure
        // that its key pair is not among them. Without one, the elements with exactly this key
        // pair are left out.
        if (added || vast::load_le16(old.elements[i]) != key ||
            vast::load_le16(old.elements[i] + 2) != key2) {
            InsertOption(rebuilt, old.elements[i]);
        }
    }
    if (added) {
        InsertOption(rebuilt, added);
    }
    return StoreOptions(port, rebuilt);
}
} // namespace

// An option already present keeps its old value: the call returns FALSE without comparing the new
// one.
BOOL LmAddOption(WORD key, WORD key2, DWORD value, LmPort* port) {
    if (LmHasOption(key, key2, port)) {
        return FALSE;
    }
    BYTE e[8];
    vast::store_le16(e, key);
    vast::store_le16(e + 2, key2);
    vast::store_le32(e + 4, value);
    return RebuildOptions(port, key, key2, e);
}

BOOL LmRemoveOption(WORD key, WORD key2, LmPort* port) {
    LmStatusVariable* r = LmLookupVariable("PrinterOptConfig", port->variables, port);
    if (!r) {
        return FALSE;
    }
    // A variable that has no data yet gets a count of 0 and is marked as changed, so an empty list
    // is reported as such instead of staying unset.
    if (!r->data) {
        BYTE empty[4] = {};
        LmStoreVariable(r, empty, 4, TRUE);
        r->changed = 1;
        return TRUE;
    }
    return RebuildOptions(port, key, key2, nullptr);
}

namespace {
// The printer's free receive blocks, and whether they reach the threshold.
bool ReceiveBlocksFree(LmPort* port, DWORD threshold, bool both) {
    LmEnterLock(port);
    DWORD blockBytes = DWORD(port->rxBlockKB) * 1024;
    DWORD freeBlocks = blockBytes ? port->rxFreeBytes / blockBytes : 0;
    bool enough = port->rxFreeBlocks >= threshold && (!both || freeBlocks >= threshold);
    LmLeaveLock(port);
    return enough;
}
} // namespace

DWORD LmFreeReceiveBytes(LmPort* port) {
    LmEnterLock(port);
    DWORD bytes = port->rxFreeBytes;
    LmLeaveLock(port);
    return bytes;
}

// Asks whether the printer has room for more data: 1 means go on, 0 means not now. Ports without
// accounting are not held back. A live link needs 2 free blocks, otherwise 5 are needed.
BOOL LmHasFreeReceiveBuffer(LmPort* port) {
    if (!LmAccounting(port)) {
        return 1;
    }
    DWORD threshold = LmCurrentLinkIsLive(port) ? 2 : 5;
    if (ReceiveBlocksFree(port, threshold, true)) {
        return 1;
    }
    // Cleared before the refresh, since LmRefreshDeviceStatus reads it when the device ID cannot
    // be read and then keeps the sent jobs of an active job. It is set again only when there is
    // room.
    port->writeActivity = FALSE;
    Sleep(300);
    LmRefreshDeviceStatus(port);
    // Only the reported block count is tested now: a refresh that succeeded has just derived
    // rxFreeBytes from it, so the second measure would add nothing.
    if (!ReceiveBlocksFree(port, threshold, false)) {
        return 0;
    }
    port->writeActivity = TRUE;
    return 1;
}
