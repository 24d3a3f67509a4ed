#include "LmReplies.h"

#include <cstring>

#include "LmDevice.h"
#include "LmLink.h"
#include "LmPort.h"
#include "LmUtil.h"
#include "LmVariables.h"
#include "vast/bytes.h"

namespace {

// Every handler takes the text after its header or keyword and answers where
// the parse goes on in *next. Reply handlers answer 5 (at the reply's form
// feed) or 6 (the text ran out inside the reply); keyword handlers non-zero
// for a handled line and 0 for an incomplete one.
typedef DWORD (*LmHandler)(const char* text, const char* end, const char** next,
                           LmReplyParser* parser, LmPort* port, DWORD* flags);

struct LmKeywordRow {
    const char* keyword;
    LmHandler handler;
};

struct LmReplyHandlerRow {
    const char* prefix;
    LmHandler handler;
    BOOL wholeReply; // the handler waits for the reply's form feed
};

struct LmLanguageNameRow {
    WORD id;
    const char* name;
};

constexpr DWORD kInquireMode = 0x1;
constexpr DWORD kTrayKindFixed = 1;
constexpr DWORD kTrayKindFeed = 2;
constexpr DWORD kTrayMultipurposeSeen = 0x100;

// --- Text helpers -------------------------------------------------------------------

size_t Length(const char* s) {
    return std::strlen(s);
}

bool Begins(const char* p, const char* end, const char* prefix) {
    size_t n = Length(prefix);
    return p && size_t(end - p) >= n && std::memcmp(p, prefix, n) == 0;
}

// The end of the line at p: its LF, or the reply's form feed; null when the
// text ends first.
const char* LineStop(const char* p, const char* end) {
    for (; p < end; ++p) {
        if (*p == '\n' || *p == '\f') {
            return p;
        }
    }
    return nullptr;
}

// Past a line's end: past its LF; a form feed stays (it ends the reply).
const char* PastLine(const char* stop) {
    return *stop == '\n' ? stop + 1 : stop;
}

const char* TrimCr(const char* from, const char* to) {
    while (to > from && to[-1] == '\r') {
        --to;
    }
    return to;
}

const char* SkipBlanks(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    return p;
}

const char* FindFormFeed(const char* p, const char* end) {
    return LmFindChar(p, end, '\f');
}

// A number of at least one digit.
bool ParseNumber(const char* p, const char* end, DWORD* value) {
    if (p >= end || *p < '0' || *p > '9') {
        return false;
    }
    *value = LmParseDecimal(p, end);
    return true;
}

BOOL StoreNumber(LmPort* port, const char* name, DWORD value) {
    BYTE b[4];
    vast::store_le32(b, value);
    return LmSetVariable(port, name, b, 4, FALSE);
}

// --- Skipping ---------------------------------------------------------------------------

// A reply given up, unknown or garbled is passed over up to its form feed:
// 5 with *next on the form feed, or 6 with the parser skipping (the text ran
// out first; the skip goes on in the next text).
DWORD LmSkipToFormFeed(const char* text, const char* end, const char** next,
                       LmReplyParser* parser) {
    if (const char* ff = FindFormFeed(text, end)) {
        *next = ff;
        return LM_PARSER_BETWEEN;
    }
    parser->skipping = TRUE;
    *next = end;
    return LM_PARSER_INSIDE;
}

DWORD LmSkipLine(const char* text, const char* end, const char** next, LmReplyParser*, LmPort*,
                 DWORD*) {
    const char* stop = LineStop(text, end);
    if (!stop) {
        return 0;
    }
    *next = PastLine(stop);
    return 1;
}

// The first line after the one at p that does not begin with a TAB (value
// lines do), or the form feed; null when the text ends first, with *resume
// at the first line not yet seen whole (a value line, or where the next
// line will begin), so that the next pass does not read the keyword again.
const char* LmNextValueLine(const char* p, const char* end, const char** resume) {
    *resume = p;
    for (const char* stop = LineStop(p, end); stop;) {
        const char* q = PastLine(stop);
        if (q == stop) {
            return q; // the form feed
        }
        *resume = q;
        if (q >= end) {
            return nullptr;
        }
        if (*q != '\t') {
            return q;
        }
        stop = LineStop(q, end);
    }
    return nullptr;
}

// --- Job records ------------------------------------------------------------------------

bool RecordInUse(LmPort* port, const BYTE* record) {
    if (LmStatusVariable* r = LmLookupVariable("PrintingJobInfo2", port->variables, port)) {
        if (r->data == record) {
            return true;
        }
    }
    for (LmJobInfoRecord* i = port->jobInfo ? port->jobInfo->first : nullptr; i; i = i->next) {
        if (i->data == record) {
            return true;
        }
    }
    return false;
}

void DropJobRecord(LmPort* port, LmReplyParser* parser) {
    if (parser->record && !RecordInUse(port, parser->record)) {
        LmFree(parser->record);
    }
    parser->record = nullptr;
    parser->recordSize = 0;
    parser->recordFlags = 0;
}

void NewJobRecord(LmPort* port, LmReplyParser* parser, DWORD flags) {
    DropJobRecord(port, parser);
    parser->record = static_cast<BYTE*>(LmAlloc(kLmPrintingJobInfoSize));
    if (parser->record) {
        parser->recordSize = kLmPrintingJobInfoSize;
        parser->recordFlags = flags;
    }
}

// Hands the reply's job record, now naming its spooler job, to
// PrintingJobInfo2 or to the pending job-information list.
void PlaceJobRecord(LmPort* port, LmReplyParser* parser, DWORD jobId) {
    BYTE* record = parser->record;
    DWORD flags = parser->recordFlags;
    parser->record = nullptr;
    parser->recordSize = 0;
    parser->recordFlags = 0;
    vast::store_le32(record + kLmJobIdOffset, jobId);
    LmStatusVariable* row = LmLookupVariable("PrintingJobInfo2", port->variables, port);
    if (!row || !port->jobInfo) {
        LmFree(record);
        return;
    }
    const bool ended = (flags & LM_RECORD_ENDED) != 0;
    const bool started = (flags & LM_RECORD_STARTED) != 0;
    const bool currentStarted =
        row->data && (row->retain & LM_RECORD_STARTED) && !(row->retain & LM_RECORD_ENDED);
    auto replaceValue = [&] {
        BYTE* old = row->data;
        row->data = record;
        row->retain = flags;
        row->changed = 1;
        if (old && !RecordInUse(port, old)) {
            LmFree(old);
        }
    };
    if (ended && row->data) {
        replaceValue();
        port->lastPageNumber = 0;
        Sleep(100);
    } else if (started && !ended && currentStarted) {
        auto* entry = LmAllocRecord<LmJobInfoRecord>();
        if (!entry) {
            LmFree(record);
            return;
        }
        entry->data = record;
        entry->retain = flags;
        LmJobInfoRecord** tail = &port->jobInfo->first;
        while (*tail) {
            tail = &(*tail)->next;
        }
        *tail = entry;
    } else {
        LmFreeJobInfoQueue(port);
        replaceValue();
        auto* entry = LmAllocRecord<LmJobInfoRecord>();
        auto* copy = static_cast<BYTE*>(LmAlloc(kLmPrintingJobInfoSize));
        if (entry && copy) {
            std::memcpy(copy, record, kLmPrintingJobInfoSize);
            entry->data = copy;
            entry->retain = flags;
            port->jobInfo->first = entry;
        } else {
            LmFree(entry);
            LmFree(copy);
        }
        port->lastPageNumber = 0;
    }
}

// --- Keyword handlers of the status and job replies ------------------------------

DWORD LmOnDisplay(const char* text, const char* end, const char** next, LmReplyParser*,
                  LmPort* port, DWORD*) {
    const char* stop = LineStop(text, end);
    if (!stop) {
        return 0;
    }
    *next = PastLine(stop);
    const char* lineEnd = TrimCr(text, stop);
    if (!Begins(text, lineEnd, "=\"")) {
        return 1; // no quoted text: passed over
    }
    const char* from = text + 2;
    const char* to = lineEnd;
    if (to > from && to[-1] == '"') {
        --to;
    }
    // 32 characters take at most 128 bytes of UTF-8.
    size_t n = size_t(to - from) < 128 ? size_t(to - from) : 128;
    LPWSTR wide = LmUtf8ToWide(from, n);
    if (!wide) {
        return 1;
    }
    WCHAR chars[32] = {};
    for (size_t i = 0; i < 32 && wide[i]; ++i) {
        chars[i] = wide[i] == 0x2713 ? u'V' : wide[i];
    }
    LmFree(wide);
    if (chars[23] == 0xE001 && chars[31] == 0xE002) {
        for (int i = 23; i <= 31; ++i) {
            chars[i] = u' ';
        }
    }
    BYTE value[132] = {};
    vast::store_le32(value, 16);
    for (int i = 0; i < 32; ++i) {
        vast::store_le16(value + 4 + 2 * i, chars[i]);
    }
    LmSetVariable(port, "PrinterDisplay", value, sizeof(value), FALSE);
    return 1;
}

DWORD LmOnJobStart(const char* text, const char* end, const char** next, LmReplyParser* parser,
                   LmPort* port, DWORD* flags) {
    if (!LmSkipLine(text, end, next, parser, port, flags)) {
        return 0;
    }
    NewJobRecord(port, parser, LM_RECORD_PENDING | LM_RECORD_STARTED);
    return 1;
}

DWORD LmOnJobEnd(const char* text, const char* end, const char** next, LmReplyParser* parser,
                 LmPort* port, DWORD* flags) {
    if (!LmSkipLine(text, end, next, parser, port, flags)) {
        return 0;
    }
    port->lastPageNumber = 0;
    LmStatusVariable* row = LmLookupVariable("PrintingJobInfo2", port->variables, port);
    DWORD recordFlags = row ? row->retain : 0;
    if (port->jobInfo && port->jobInfo->first) {
        recordFlags |= LM_RECORD_PENDING;
    } else {
        recordFlags &= ~DWORD(LM_RECORD_PENDING);
    }
    NewJobRecord(port, parser, recordFlags | LM_RECORD_ENDED);
    return 1;
}

DWORD LmOnJobName(const char* text, const char* end, const char** next, LmReplyParser* parser,
                  LmPort* port, DWORD*) {
    const char* stop = LineStop(text, end);
    const char* lineEnd = TrimCr(text, stop ? stop : end);
    const char* value = text < lineEnd && *text == '=' ? text + 1 : text;
    DWORD jobId = 0;
    bool named = false;
    if (Begins(value, lineEnd, "\"MSJOB ")) {
        jobId = LmParseDecimal(value + 7, lineEnd);
        named = true;
    }
    if (!stop) {
        return 0;
    }
    *next = PastLine(stop);
    if (!named) {
        if (port->postScript && port->psCancelMark) {
            port->psCancelMark = FALSE; // the name of the cancelled job, once
            return 1;
        }
        if (!Begins(value, lineEnd, "\"") && !Begins(value, lineEnd, "03")) {
            return 0; // not one of ours
        }
        const char* from = *value == '"' ? value + 1 : value;
        char name[25] = {};
        size_t n = 0;
        while (from + n < lineEnd && from[n] != '"' && n < 24) {
            name[n] = from[n];
            ++n;
        }
        const int which = parser->record && (parser->recordFlags & LM_RECORD_ENDED) ? 2 : 1;
        LmSentJob* entry = LmFindSentJobByName(name, which, port);
        if (!entry) {
            return 1;
        }
        if (which == 1) {
            entry->name1[0] = 0;
        }
        jobId = entry->jobId;
    }
    if (parser->record) {
        PlaceJobRecord(port, parser, jobId);
    }
    return 1;
}

DWORD LmOnJobCanceled(const char* text, const char* end, const char** next, LmReplyParser*,
                      LmPort* port, DWORD*) {
    const char* stop = LineStop(text, end);
    if (!stop) {
        return 0;
    }
    *next = PastLine(stop);
    const char* lineEnd = TrimCr(text, stop);
    const char* rest = SkipBlanks(text, lineEnd);
    if (rest == lineEnd) {
        if (port->postScript) {
            port->psCancelMark = TRUE; // a bare CANCELED
        }
    } else if (Begins(rest, lineEnd, "=HOST_CANCELED")) {
        port->jobOver = TRUE;
        LmReleaseJobQueue(port, 1);
    }
    return 1;
}

const LmKeywordRow kStatusKeywords[] = {
    {"CODE", LmSkipLine},
    {"DISPLAY", LmOnDisplay},
    {"ONLINE", LmSkipLine},
};

const LmKeywordRow kEojKeywords[] = {
    {"END", LmSkipLine},
    {"NAME", LmOnJobName},
    {"PAGE", LmSkipLine},
};

const LmKeywordRow kJobKeywords[] = {
    {"START", LmOnJobStart},     {"END", LmOnJobEnd},      {"NAME", LmOnJobName},
    {"PAGE", LmSkipLine},        {"DISPLAY", LmOnDisplay}, {"CANCELED", LmOnJobCanceled},
    {"RESULT", LmOnJobCanceled},
};

template <size_t N>
const LmKeywordRow* MatchKeyword(const LmKeywordRow (&rows)[N], const char* p, const char* end) {
    for (const auto& row : rows) {
        if (Begins(p, end, row.keyword)) {
            return &row;
        }
    }
    return nullptr;
}

// Walks the lines of a reply with a keyword table. In a status or job reply
// every line must begin with a keyword of the table: an incomplete line, or
// one whose keyword is not in the table, ends the pass at that line. In a
// configuration or variables reply (keywordLines) only the keyword lines
// count: value lines (they begin with a TAB) and keywords not in the table
// are passed over.
template <size_t N>
DWORD WalkLines(const LmKeywordRow (&rows)[N], const char* text, const char* end, const char** next,
                LmReplyParser* parser, LmPort* port, DWORD* flags, bool keywordLines = false) {
    const char* p = text;
    for (;;) {
        while (p < end && (*p == '\r' || *p == '\n')) {
            ++p;
        }
        *next = p;
        if (p == end) {
            return LM_PARSER_INSIDE;
        }
        if (*p == '\f') {
            return LM_PARSER_BETWEEN;
        }
        const LmKeywordRow* row = keywordLines && *p == '\t' ? nullptr : MatchKeyword(rows, p, end);
        const char* after = nullptr;
        if ((!row && !keywordLines) ||
            (row && !row->handler(p + Length(row->keyword), end, &after, parser, port, flags))) {
            // A whole line no keyword takes stays stuck whatever text
            // follows; an incomplete one waits for its end.
            parser->stuck = !keywordLines && LineStop(p, end) != nullptr;
            return LM_PARSER_INSIDE;
        }
        if (!keywordLines) {
            p = after;
            continue;
        }
        const char* q = LmNextValueLine(p, end, next);
        if (!q) {
            return LM_PARSER_INSIDE;
        }
        p = q;
    }
}

// --- Keyword handlers of the variables ----------------------------------------------

// A variable line after its keyword: the rest of its name, and its value
// (after '=' on the same line, or for INQUIRE the whole next line).
struct VarLine {
    const char* name;
    const char* nameEnd;
    const char* value;
    const char* valueEnd;
    const char* next;
};

bool ReadVarLine(const char* text, const char* end, const LmReplyParser* parser, VarLine* v) {
    const char* stop = LineStop(text, end);
    if (!stop) {
        return false;
    }
    const char* lineEnd = TrimCr(text, stop);
    v->next = PastLine(stop);
    v->name = SkipBlanks(text, lineEnd);
    if (parser->mode & kInquireMode) {
        v->nameEnd = lineEnd;
        const char* q = v->next;
        const char* stop2 = q < end && *stop == '\n' ? LineStop(q, end) : nullptr;
        if (!stop2) {
            return false;
        }
        v->valueEnd = TrimCr(q, stop2);
        v->value = SkipBlanks(q, v->valueEnd);
    } else {
        const char* eq = LmFindChar(text, lineEnd, '=');
        v->nameEnd = eq ? eq : lineEnd;
        v->value = eq ? SkipBlanks(eq + 1, lineEnd) : lineEnd;
        v->valueEnd = lineEnd;
    }
    while (v->nameEnd > v->name && v->nameEnd[-1] == ' ') {
        --v->nameEnd;
    }
    return true;
}

// Runs a handler body on a complete variable line.
template <class F>
DWORD OnVar(const char* text, const char* end, const char** next, LmReplyParser* parser, F f) {
    VarLine v;
    if (!ReadVarLine(text, end, parser, &v)) {
        return 0;
    }
    f(v);
    *next = v.next;
    return 1;
}

const LmValueName kOrientation[] = {{"PORTRAIT", 0}, {"PORTLAIT", 0}, {"LANDSCAPE", 1}};
const LmValueName kRet[] = {{"MEDIUM", 1}, {"OFF", 0}};
const LmValueName kOnOff[] = {{"ON", 1}, {"OFF", 0}};
const LmValueName kOffOn[] = {{"OFF", 0}, {"ON", 1}};
const LmValueName kBindPosition[] = {
    {"LONGEDGE1", 0}, {"SHORTEDGE1", 1}, {"LONGEDGE2", 2}, {"SHORTEDGE2", 3}};
const LmValueName kOutbin[] = {{"OUTTRAY1", 1}, {"OUTTRAY2", 2}};
const LmValueName kPaperType[] = {{"NORMAL", 16},  {"HEAVY", 18},   {"OHP", 2},     {"CARD", 3},
                                  {"RECYCLE", 16}, {"COATED", 17},  {"LABEL", 6},   {"ENVELOPE", 7},
                                  {"MLIGHT", 11},  {"COATED2", 17}, {"SHEAVY", 18}, {"NOSEL", 14},
                                  {"USER", 19}};
const LmValueName kMtDir[] = {{"SHORT", 0}, {"LONG", 1}};
const LmValueName kMtSize[] = {{"LETTER", 1}, {"A3W", 1234}, {"A3", 8},    {"A4", 9},
                               {"A5", 11},    {"B4", 12},    {"B5", 13},   {"JPOSTD", 69},
                               {"JPOST", 43}, {"ENV4", 91},  {"LEGAL", 5}, {"LEDGER", 4},
                               {"USER", 256}};

template <size_t N>
BOOL SetOpp(const VarLine& v, const char* name, const LmValueName (&table)[N], LmPort* port) {
    return LmSetOppVariable(v.value, v.valueEnd, name, table, N, port);
}

// The input trays: entries of PrinterBinConfig with a code below 1000.
DWORD InputTrayCount(LmPort* port) {
    LmStatusVariable* r = LmLookupVariable("PrinterBinConfig", port->variables, port);
    LONG size = LmVariableSize(r);
    if (!r || !r->data || size < 4) {
        return 0;
    }
    DWORD n = vast::load_le32(r->data), count = 0;
    for (DWORD i = 0; i < n && vast::in_bounds(size_t(size), 4 + size_t(i) * 12, 12); ++i) {
        count += vast::load_le16(r->data + 4 + 12 * i) < 1000;
    }
    return count;
}

// One tray's bit of a mask collected over the lines of a reply: tray 1
// starts a new mask and every further tray must follow the one before it
// (else the collection is dropped); the multipurpose tray (0, bit 31) counts
// once. When `need` trays are in, the mask is stored.
void CollectTray(LmReplyParser* parser, LmPort* port, DWORD kind, DWORD tray, bool on, DWORD need,
                 const char* name) {
    if (tray == 1) {
        parser->trayKind = kind;
        parser->trayMask = 0;
        parser->trayCounter = 0;
    }
    if ((parser->trayKind & 0xFF) != kind) {
        return;
    }
    if (tray == 0) {
        if (parser->trayKind & kTrayMultipurposeSeen) {
            parser->trayKind = 0;
            return;
        }
        parser->trayKind |= kTrayMultipurposeSeen;
        parser->trayMask |= on ? 0x80000000u : 0;
    } else {
        if (tray != parser->trayCounter + 1) {
            parser->trayKind = 0; // a gap in the sequence
            return;
        }
        ++parser->trayCounter;
        parser->trayMask |= on ? 1u << (tray - 1) : 0;
    }
    DWORD count = parser->trayCounter + ((parser->trayKind & kTrayMultipurposeSeen) ? 1 : 0);
    if (need && count == need) {
        StoreNumber(port, name, parser->trayMask);
        parser->trayKind = 0;
    }
}

// A tray number from 1 to 32 at p; 0 when there is none.
DWORD TrayNumber(const char* p, const char* end, const char** after) {
    DWORD n = 0;
    if (!ParseNumber(p, end, &n) || n < 1 || n > 32) {
        return 0;
    }
    while (p < end && *p >= '0' && *p <= '9') {
        ++p;
    }
    *after = p;
    return n;
}

DWORD LmOnVarCopies(const char* text, const char* end, const char** next, LmReplyParser* parser,
                    LmPort* port, DWORD*) {
    return OnVar(text, end, next, parser, [&](const VarLine& v) {
        DWORD n = 0;
        if (ParseNumber(v.value, v.valueEnd, &n) && n >= 1 && n <= 999) {
            StoreNumber(port, "OppCopies", n);
        }
    });
}

DWORD LmOnVarIntray(const char* text, const char* end, const char** next, LmReplyParser* parser,
                    LmPort* port, DWORD*) {
    return OnVar(text, end, next, parser, [&](const VarLine& v) {
        if (Begins(v.name, v.nameEnd, "MTSIZE")) {
            SetOpp(v, "OppIntrayMTSize", kMtSize, port);
            return;
        }
        if (Begins(v.name, v.nameEnd, "MTDIR")) {
            SetOpp(v, "OppIntrayMTDir", kMtDir, port);
            return;
        }
        const char* after = nullptr;
        if (DWORD tray = TrayNumber(v.name, v.nameEnd, &after)) {
            if (Begins(SkipBlanks(after, v.nameEnd), v.nameEnd, "FIXED")) {
                bool letter = Begins(v.value, v.valueEnd, "LETTER");
                if (letter || Begins(v.value, v.valueEnd, "AUTO")) {
                    CollectTray(parser, port, kTrayKindFixed, tray, letter, InputTrayCount(port),
                                "OppIntrayFixed");
                }
            }
            return;
        }
        DWORD n = 0;
        if (Begins(v.value, v.valueEnd, "INTRAY") && ParseNumber(v.value + 6, v.valueEnd, &n)) {
            StoreNumber(port, "OppIntray", n);
        }
    });
}

DWORD LmOnVarPowersaveTime(const char* text, const char* end, const char** next,
                           LmReplyParser* parser, LmPort* port, DWORD*) {
    return OnVar(text, end, next, parser, [&](const VarLine& v) {
        DWORD n = 0;
        if (ParseNumber(v.value, v.valueEnd, &n)) {
            StoreNumber(
                port, Begins(v.name, v.nameEnd, "2") ? "OppPowerSaveTime2" : "OppPowerSaveTime", n);
        }
    });
}

DWORD LmOnVarPowersave(const char* text, const char* end, const char** next, LmReplyParser* parser,
                       LmPort* port, DWORD* flags) {
    // POWERSAVETIME begins with POWERSAVE, which comes first in the table.
    if (Begins(text, end, "TIME")) {
        return LmOnVarPowersaveTime(text + 4, end, next, parser, port, flags);
    }
    return OnVar(text, end, next, parser, [&](const VarLine& v) {
        SetOpp(v, Begins(v.name, v.nameEnd, "2") ? "OppPowerSave2" : "OppPowerSave", kOnOff, port);
    });
}

DWORD LmOnVarPaper(const char* text, const char* end, const char** next, LmReplyParser* parser,
                   LmPort* port, DWORD*) {
    return OnVar(text, end, next, parser, [&](const VarLine& v) {
        if (Begins(v.name, v.nameEnd, "SORT")) {
            SetOpp(v, "OppPaperSort", kOnOff, port);
        } else if (Begins(v.name, v.nameEnd, "TYPE")) {
            const char* digit = v.name + 4;
            static const char* const kTypes[] = {"OppPaperType1", "OppPaperType2", "OppPaperType3",
                                                 "OppPaperType4", "OppPaperType5"};
            bool numbered = digit < v.nameEnd && *digit >= '1' && *digit <= '5';
            SetOpp(v, numbered ? kTypes[*digit - '1'] : "OppPaperType", kPaperType, port);
        } else if (Begins(v.name, v.nameEnd, "FEED")) {
            const char* p = SkipBlanks(v.name + 4, v.nameEnd);
            const char* after = nullptr;
            DWORD tray = p < v.nameEnd && *p == 'M' ? 0 : TrayNumber(p, v.nameEnd, &after);
            bool on = Begins(v.value, v.valueEnd, "ON");
            if ((tray || (p < v.nameEnd && *p == 'M')) &&
                (on || Begins(v.value, v.valueEnd, "OFF"))) {
                CollectTray(parser, port, kTrayKindFeed, tray, on, InputTrayCount(port) + 1,
                            "OppPaperFeed");
            }
        }
    });
}

DWORD LmOnVarTimeout(const char* text, const char* end, const char** next, LmReplyParser* parser,
                     LmPort* port, DWORD*) {
    return OnVar(text, end, next, parser, [&](const VarLine& v) {
        DWORD n = 0;
        if (ParseNumber(v.value, v.valueEnd, &n)) {
            StoreNumber(port, "OppTimeout", n);
        }
    });
}

// A variable whose value word is looked up in a value table.
template <const char* Name, const auto& Table>
DWORD LmOnTableVar(const char* text, const char* end, const char** next, LmReplyParser* parser,
                   LmPort* port, DWORD*) {
    return OnVar(text, end, next, parser, [&](const VarLine& v) { SetOpp(v, Name, Table, port); });
}

constexpr char kOppOrientation[] = "OppOrientation";
constexpr char kOppRet[] = "OppRet";
constexpr char kOppEconoMode[] = "OppEconoMode";
constexpr char kOppDuplex[] = "OppDuplex";
constexpr char kOppBindPosition[] = "OppBindPosition";
constexpr char kOppOuttray[] = "OppOuttray";
constexpr LmHandler LmOnVarOrientation = LmOnTableVar<kOppOrientation, kOrientation>;
constexpr LmHandler LmOnVarRet = LmOnTableVar<kOppRet, kRet>;
constexpr LmHandler LmOnVarEconomode = LmOnTableVar<kOppEconoMode, kOnOff>;
constexpr LmHandler LmOnVarDuplex = LmOnTableVar<kOppDuplex, kOffOn>;
constexpr LmHandler LmOnVarBindPosition = LmOnTableVar<kOppBindPosition, kBindPosition>;
constexpr LmHandler LmOnVarOutbin = LmOnTableVar<kOppOuttray, kOutbin>;

const LmKeywordRow kVariableKeywords[] = {
    {"COPIES", LmOnVarCopies},
    {"ORIENTATION", LmOnVarOrientation},
    {"RET", LmOnVarRet},
    {"ECONOMODE", LmOnVarEconomode},
    {"INTRAY", LmOnVarIntray},
    {"POWERSAVE", LmOnVarPowersave},
    {"PAPER", LmOnVarPaper},
    {"TIMEOUT", LmOnVarTimeout},
    {"DUPLEX", LmOnVarDuplex},
    {"BINDPOSITION", LmOnVarBindPosition},
    {"POWERSAVETIME", LmOnVarPowersaveTime},
    {"OUTBIN", LmOnVarOutbin},
};

// --- Keyword handlers of the configuration reply -----------------------------------

// INTRAY, a tray digit, TYPE, '=' and LARGE (size class 3) or NORMAL (2):
// the PrinterBinConfig entry of that tray takes the class.
DWORD LmOnConfigIntray(const char* text, const char* end, const char** next, LmReplyParser*,
                       LmPort* port, DWORD*) {
    const char* stop = LineStop(text, end);
    if (!stop) {
        return 0;
    }
    *next = PastLine(stop);
    const char* lineEnd = TrimCr(text, stop);
    if (lineEnd - text < 7 || *text < '0' || *text > '9' || !Begins(text + 2, lineEnd, "TYPE")) {
        return 1;
    }
    const char* eq = LmFindChar(text + 6, lineEnd, '=');
    if (!eq) {
        return 1;
    }
    WORD sizeClass = Begins(eq + 1, lineEnd, "LARGE")    ? 3
                     : Begins(eq + 1, lineEnd, "NORMAL") ? 2
                                                         : 0;
    WORD tray = WORD(*text - '0');
    LmStatusVariable* r = LmLookupVariable("PrinterBinConfig", port->variables, port);
    LONG size = LmVariableSize(r);
    if (!sizeClass || !r || !r->data || size < 4 || size > 4 + 12 * 64) {
        return 1;
    }
    BYTE copy[4 + 12 * 64];
    std::memcpy(copy, r->data, size_t(size));
    DWORD n = vast::load_le32(copy);
    for (DWORD i = 0; i < n && vast::in_bounds(size_t(size), 4 + size_t(i) * 12, 12); ++i) {
        if (vast::load_le16(copy + 4 + 12 * i) == tray) {
            vast::store_le16(copy + 4 + 12 * i + 2, sizeClass);
        }
    }
    LmSetVariable(port, "PrinterBinConfig", copy, DWORD(size), FALSE);
    return 1;
}

DWORD LmOnConfigDuplex(const char* text, const char* end, const char** next, LmReplyParser* parser,
                       LmPort* port, DWORD* flags) {
    if (!LmSkipLine(text, end, next, parser, port, flags)) {
        return 0;
    }
    LmAddOption(1, 1, 0, port);
    return 1;
}

// OUT TRAYS: a second output tray, named on the line after the next (a
// value line, after its TAB), adds its option.
DWORD LmOnConfigOutTrays(const char* text, const char* end, const char** next,
                         LmReplyParser* parser, LmPort* port, DWORD* flags) {
    if (!LmSkipLine(text, end, next, parser, port, flags)) {
        return 0;
    }
    const char* first = LineStop(*next, end);
    if (!first || *first == '\f') {
        return first ? 1 : 0;
    }
    const char* line = PastLine(first);
    const char* stop = LineStop(line, end);
    if (!stop) {
        return 0;
    }
    const char* p = line < stop && *line == '\t' ? line + 1 : line;
    if (Begins(p, stop, "OUTTRAY2")) {
        LmAddOption(6001, 6001, 0, port);
    }
    return 1;
}

const LmKeywordRow kConfigKeywords[] = {
    {"INTRAY", LmOnConfigIntray}, {"DUPLEX", LmOnConfigDuplex}, {"OUT TRAYS", LmOnConfigOutTrays},
    {"PAPER", LmSkipLine},        {"LANGUAGES", LmSkipLine},    {"USTATUS", LmSkipLine},
    {"MEMORY", LmSkipLine},
};

// --- Reply handlers ----------------------------------------------------------------------

DWORD LmOnInfoStatus(const char* text, const char* end, const char** next, LmReplyParser* parser,
                     LmPort* port, DWORD* flags) {
    return WalkLines(kStatusKeywords, text, end, next, parser, port, flags);
}

DWORD LmOnUstatusEoj(const char* text, const char* end, const char** next, LmReplyParser* parser,
                     LmPort* port, DWORD* flags) {
    return WalkLines(kEojKeywords, text, end, next, parser, port, flags);
}

DWORD LmOnUstatusJob(const char* text, const char* end, const char** next, LmReplyParser* parser,
                     LmPort* port, DWORD* flags) {
    return WalkLines(kJobKeywords, text, end, next, parser, port, flags);
}

// The value line of a single-value reply once the whole reply is there;
// false (resume at the start) until then. *formFeed is the reply's end.
bool WholeValueLine(const char* text, const char* end, const char** from, const char** to,
                    const char** formFeed) {
    const char* stop = LineStop(text, end);
    const char* ff = FindFormFeed(text, end);
    if (!stop || !ff) {
        return false;
    }
    *from = text;
    *to = TrimCr(text, stop);
    *formFeed = ff;
    return true;
}

// The value line must be followed at once by the form feed.
bool FormFeedAfterLine(const char* to, const char* formFeed) {
    const char* stop = LineStop(to, formFeed + 1);
    return stop && PastLine(stop) == formFeed;
}

DWORD LmOnUstatusPage(const char* text, const char* end, const char** next, LmReplyParser*,
                      LmPort* port, DWORD*) {
    const char *from, *to, *ff;
    *next = text;
    if (!WholeValueLine(text, end, &from, &to, &ff)) {
        return LM_PARSER_INSIDE;
    }
    *next = ff;
    DWORD number = LmParseDecimal(from, to);
    if (!number || !FormFeedAfterLine(to, ff)) {
        return LM_PARSER_BETWEEN;
    }
    LmStatusVariable* row = LmLookupVariable("PrintingJobInfo2", port->variables, port);
    if (row && row->data) {
        DWORD pages = vast::load_le32(row->data + kLmPagesOffset);
        if (pages == 0) {
            port->lastPageNumber = 0;
        }
        if (number > port->lastPageNumber) {
            pages += number - port->lastPageNumber;
        }
        port->lastPageNumber = number;
        vast::store_le32(row->data + kLmPagesOffset, pages);
        row->changed = 1;
    }
    return LM_PARSER_BETWEEN;
}

DWORD LmOnInfoPagecount(const char* text, const char* end, const char** next, LmReplyParser*,
                        LmPort* port, DWORD*) {
    const char *from, *to, *ff;
    *next = text;
    if (!WholeValueLine(text, end, &from, &to, &ff)) {
        return LM_PARSER_INSIDE;
    }
    *next = ff;
    DWORD count = 0;
    if (to - from > 10 && FormFeedAfterLine(to, ff) && ParseNumber(from + 10, to, &count)) {
        StoreNumber(port, "PageCount", count);
    }
    return LM_PARSER_BETWEEN;
}

DWORD LmOnInfoServicetag(const char* text, const char* end, const char** next, LmReplyParser*,
                         LmPort* port, DWORD*) {
    const char *from, *to, *ff;
    *next = text;
    if (!WholeValueLine(text, end, &from, &to, &ff)) {
        return LM_PARSER_INSIDE;
    }
    *next = ff;
    char tag[8] = {};
    std::memcpy(tag, from, size_t(to - from) < 7 ? size_t(to - from) : 7);
    std::memcpy(port->serviceTag, tag, sizeof(tag));
    if (port->queryInProgress) {
        BYTE value[32] = {};
        std::memcpy(value, tag, sizeof(tag));
        LmSetVariable(port, "ServiceTag", value, sizeof(value), FALSE);
    }
    return LM_PARSER_BETWEEN;
}

DWORD LmOnDinquireLang(const char* text, const char* end, const char** next, LmReplyParser*,
                       LmPort* port, DWORD*) {
    const char *from, *to, *ff;
    *next = text;
    if (!WholeValueLine(text, end, &from, &to, &ff)) {
        return LM_PARSER_INSIDE;
    }
    *next = ff;
    port->displayLang = LmLanguageId(from, to);
    if (port->queryInProgress) {
        StoreNumber(port, "DisplayLang", port->displayLang);
    }
    return LM_PARSER_BETWEEN;
}

DWORD LmOnInfoConfig(const char* text, const char* end, const char** next, LmReplyParser* parser,
                     LmPort* port, DWORD* flags) {
    if (parser->state == LM_PARSER_BETWEEN) {
        LmRemoveOption(1001, 1001, port);
        LmRemoveOption(1, 1, port);
    }
    return WalkLines(kConfigKeywords, text, end, next, parser, port, flags, true);
}

DWORD LmOnInfoVariables(const char* text, const char* end, const char** next, LmReplyParser* parser,
                        LmPort* port, DWORD* flags) {
    DWORD r = WalkLines(kVariableKeywords, text, end, next, parser, port, flags, true);
    if (r == LM_PARSER_BETWEEN) {
        *flags |= kLmFlagVariablesDone;
    }
    return r;
}

// An INQUIRE reply names one variable on its header line and gives its
// value on the next line; every variable keyword that begins the name takes
// it.
DWORD LmOnInquire(const char* text, const char* end, const char** next, LmReplyParser* parser,
                  LmPort* port, DWORD* flags) {
    *next = text;
    const char* ff = FindFormFeed(text, end);
    const char* stop = LineStop(text, end);
    if (!ff || !stop) {
        return LM_PARSER_INSIDE;
    }
    const char* nameEnd = TrimCr(text, stop);
    parser->mode |= kInquireMode;
    for (const auto& row : kVariableKeywords) {
        if (Begins(text, nameEnd, row.keyword)) {
            const char* after = nullptr;
            row.handler(text + Length(row.keyword), ff + 1, &after, parser, port, flags);
        }
    }
    parser->mode &= ~kInquireMode;
    *next = ff;
    return LM_PARSER_BETWEEN;
}

const LmReplyHandlerRow kReplyHeaders[] = {
    {"@PJL INFO STATUS", LmOnInfoStatus, FALSE},
    {"@PJL USTATUS EOJ", LmOnUstatusEoj, FALSE},
    {"@PJL USTATUS DEVICE", LmOnInfoStatus, FALSE},
    {"@PJL USTATUS JOB", LmOnUstatusJob, FALSE},
    {"@PJL USTATUS PAGE", LmOnUstatusPage, TRUE},
    {"@PJL INFO PAGECOUNT", LmOnInfoPagecount, TRUE},
    {"@PJL INFO VARIABLES", LmOnInfoVariables, FALSE},
    {"@PJL INQUIRE", LmOnInquire, TRUE},
    {"@PJL INFO CONFIG", LmOnInfoConfig, FALSE},
    {"@PJL INFO SERVICETAG", LmOnInfoServicetag, TRUE},
    {"@PJL DINQUIRE LANG", LmOnDinquireLang, TRUE},
};

// What a reply that stopped before its end, with this text kept, waits for.
DWORD WaitOf(const LmReplyParser* parser, const char* kept, DWORD keptLength) {
    if (parser->skipping) {
        return LM_WAIT_ANY;
    }
    if (parser->stuck) {
        return LM_WAIT_NOTHING;
    }
    const auto* row = static_cast<const LmReplyHandlerRow*>(parser->row);
    if (parser->state == LM_PARSER_INSIDE && row && row->wholeReply) {
        return LM_WAIT_FORM_FEED;
    }
    // After a line end the next line's first byte counts (a TAB or not).
    const char last = keptLength ? kept[keptLength - 1] : '\n';
    return last == '\n' || last == '\f' ? LM_WAIT_ANY : LM_WAIT_LINE;
}

// Whether text read after kept text can move the waiting reply on; when it
// cannot, the step would stop at the same place and is not run again. (A
// byte loop: the pieces are often a single byte.)
bool MovesOn(DWORD wait, const char* text, DWORD length) {
    if (wait == LM_WAIT_NOTHING) {
        return false;
    }
    if (wait == LM_WAIT_ANY) {
        return true;
    }
    const char line = wait == LM_WAIT_LINE ? '\n' : '\f';
    for (DWORD i = 0; i < length; ++i) {
        if (text[i] == '\f' || text[i] == line) {
            return true;
        }
    }
    return false;
}

// Makes room for `need` bytes of kept text (doubling the block).
[[gnu::noinline]] bool GrowKeptText(LmPort* port, DWORD need) {
    DWORD capacity = port->keptCapacity ? port->keptCapacity : 256;
    while (capacity < need) {
        capacity *= 2;
    }
    auto* block = static_cast<char*>(LmAlloc(capacity));
    if (!block) {
        return false;
    }
    if (port->keptLength) {
        std::memcpy(block, port->keptLine, port->keptLength);
    }
    LmFree(port->keptLine);
    port->keptLine = block;
    port->keptCapacity = capacity;
    return true;
}

// Appends read text to the kept text.
bool KeepText(LmPort* port, const char* text, DWORD length) {
    if (port->keptLength + length > port->keptCapacity &&
        !GrowKeptText(port, port->keptLength + length)) {
        return false;
    }
    if (length) {
        std::memcpy(port->keptLine + port->keptLength, text, length);
    }
    port->keptLength += length;
    return true;
}

void DropKeptText(LmPort* port) {
    LmFree(port->keptLine);
    port->keptAt += port->keptLength; // the stream goes on after it
    port->keptLine = nullptr;
    port->keptLength = 0;
    port->keptCapacity = 0;
    port->keptWait = LM_WAIT_ANY;
    port->keptParsed = 0;
}

// Notes that the step at stream offset `at` over `length` bytes stopped
// before its reply's end; true when the same text stopped twice before (it
// is given up).
bool HoldText(LmReplyParser* parser, ULONGLONG at, DWORD length) {
    if (parser->holding && parser->repeat && parser->heldAt == at && parser->heldLength == length) {
        return true;
    }
    parser->repeat = parser->holding;
    parser->holding = TRUE;
    parser->heldAt = at;
    parser->heldLength = length;
    return false;
}

const LmLanguageNameRow kLanguages[] = {
    {1, "ENGLISH"},     {2, "FRENCH"},   {3, "GERMAN"},   {4, "ITALIAN"},    {5, "SPANISH"},
    {6, "DANISH"},      {7, "DUTCH"},    {8, "FINNISH"},  {9, "NORWEGIAN"},  {10, "POLISH"},
    {11, "PORTUGUESE"}, {12, "SWEDISH"}, {13, "CHINESE"}, {14, "JAPANESE"},  {15, "BRAZILIAN"},
    {16, "RUSSIAN"},    {17, "TURKISH"}, {18, "CZECH"},   {19, "HUNGARIAN"},
};

bool IsGap(char c) {
    return c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == 0;
}

} // namespace

// --- Interfaces ------------------------------------------------------------------------------

WORD LmLanguageId(const char* text, const char* end) {
    const char* limit = end - text > 10 ? text + 10 : end;
    for (const auto& row : kLanguages) {
        if (Begins(text, limit, row.name)) {
            return row.id;
        }
    }
    return 0;
}

BOOL LmSetOppVariable(const char* value, const char* end, const char* name,
                      const LmValueName* table, size_t rows, LmPort* port) {
    for (size_t i = 0; i < rows; ++i) {
        if (Begins(value, end, table[i].text)) {
            return StoreNumber(port, name, table[i].value);
        }
    }
    return FALSE;
}

DWORD LmDispatchReply(const char* text, const char* end, const char** next, LmReplyParser* parser,
                      LmPort* port, DWORD* flags) {
    LmAssertLocked(port);
    parser->stuck = FALSE;
    if (parser->skipping) {
        return LmSkipToFormFeed(text, end, next, parser);
    }
    if (parser->state == LM_PARSER_INSIDE && parser->row) {
        const auto* row = static_cast<const LmReplyHandlerRow*>(parser->row);
        DWORD r = row->handler(text, end, next, parser, port, flags);
        parser->state = r == LM_PARSER_INSIDE ? LM_PARSER_INSIDE : LM_PARSER_BETWEEN;
        return r;
    }
    for (const auto& row : kReplyHeaders) {
        if (!Begins(text, end, row.prefix)) {
            continue;
        }
        const char* lf = LmFindChar(text, end, '\n');
        if (!lf) {
            break; // the header line is not complete yet
        }
        const char* body = row.handler == LmOnInquire ? text + Length(row.prefix) + 1 : lf + 1;
        parser->row = &row;
        DWORD r = row.handler(body, end, next, parser, port, flags);
        parser->state = r == LM_PARSER_INSIDE ? LM_PARSER_INSIDE : LM_PARSER_BETWEEN;
        return r;
    }
    // Unknown replies and lines are skipped to their form feed; an incomplete
    // line beginning with '@' may still become a known header.
    if (*text != '@' || LmFindChar(text, end, '\n')) {
        return LmSkipToFormFeed(text, end, next, parser);
    }
    *next = text;
    return LM_PARSER_INSIDE;
}

DWORD LmParseReplyLine(const char* text, const char* end, const char** next, LmPort* port,
                       DWORD* flags, BOOL publish, ULONGLONG textAt) {
    LmReplyParser* parser = port->parser;
    if (!parser) {
        *next = end;
        return LM_FEED_STOPPED;
    }
    LmEnterLock(port);
    if (!parser->skipping && parser->state != LM_PARSER_INSIDE) {
        // Line ends and blanks between replies are passed over.
        while (text < end && IsGap(*text)) {
            ++text;
            ++textAt;
        }
        if (text == end) {
            *next = end;
            LmLeaveLock(port);
            return LM_FEED_DONE;
        }
    }
    const char* at = text;
    DWORD r = LmDispatchReply(text, end, &at, parser, port, flags);
    DWORD result = LM_FEED_STOPPED;
    if (r == LM_PARSER_BETWEEN) {
        if (publish) {
            LmPublishVariables(port);
            LmSetErrorVariables(port, 1);
            LmPostPortStatus(port);
        }
        LmResetReplyParser(port, parser, TRUE);
        *next = at < end && *at == '\f' ? at + 1 : at;
        result = LM_FEED_DONE;
    } else if (r == LM_PARSER_INSIDE && parser->skipping) {
        *next = end; // skipped text is dropped
        result = LM_FEED_WAIT;
    } else if (r == LM_PARSER_INSIDE) {
        if (HoldText(parser, textAt, DWORD(end - text))) {
            // Third pass over the same incomplete reply: it is given up.
            LmResetReplyParser(port, parser, TRUE);
            if (LmSkipToFormFeed(text, end, next, parser) == LM_PARSER_BETWEEN) {
                ++*next;
                result = LM_FEED_DONE;
            } else {
                result = LM_FEED_WAIT;
            }
        } else {
            *next = at;
            result = LM_FEED_WAIT;
        }
    } else {
        *next = at;
    }
    LmLeaveLock(port);
    return result;
}

namespace {
// The parse of read text (joined to the kept text when asked): the steps,
// and what is kept for the next read. Kept out of line, so that the short
// way of LmFeedReplyText stays short.
[[gnu::noinline]] DWORD FeedAndParse(LmPort* port, const char* text, DWORD length, DWORD* consumed,
                                     BOOL join, DWORD* flags, BOOL publish) {
    LmReplyParser* parser = port->parser;
    if (port->keptLength > port->keptParsed) {
        // Pieces joined the kept text without a step: each would have
        // stopped where the last step did, over all of the kept text, which
        // was held already, so the last of them holds it again.
        parser->repeat = TRUE;
        parser->holding = TRUE;
        parser->heldAt = port->keptAt;
        parser->heldLength = port->keptLength;
    }
    const char* start = text;
    const char* end = text + length;
    DWORD kept = 0;
    // Text not joined counts from the end of the stream read so far.
    ULONGLONG startAt = port->keptAt + port->keptLength;
    if (join) {
        kept = port->keptLength;
        if (!KeepText(port, text, length)) {
            DropKeptText(port); // out of memory: the kept piece is dropped
            kept = 0;
        } else {
            start = port->keptLine;
            end = start + port->keptLength;
        }
        startAt = port->keptAt;
    }
    LmEnterLock(port);
    const char* p = start;
    DWORD r = LM_FEED_DONE;
    while (p < end) {
        const char* next = end;
        r = LmParseReplyLine(p, end, &next, port, flags, publish, startAt + ULONGLONG(p - start));
        if (r == LM_FEED_WAIT && join && next < end && size_t(end - next) > kLmHeldReplyCap) {
            // Too long to hold: given up at its next form feed.
            LmResetReplyParser(port, parser, TRUE);
            if (LmSkipToFormFeed(next, end, &next, parser) == LM_PARSER_BETWEEN) {
                p = next + 1;
                r = LM_FEED_DONE;
                continue;
            }
        }
        p = next;
        if (r != LM_FEED_DONE) {
            break;
        }
    }
    if (consumed) {
        DWORD parsed = DWORD(p - start);
        *consumed = parsed > kept ? parsed - kept : 0;
    }
    if (join) {
        // Kept for the next read: the rest of a reply that waits for more.
        DWORD rest = r == LM_FEED_WAIT && p < end ? DWORD(end - p) : 0;
        if (rest && start == port->keptLine) {
            std::memmove(port->keptLine, p, rest);
            port->keptLength = rest;
        } else if (!rest || !KeepText(port, p, rest)) {
            DropKeptText(port);
            rest = 0;
        }
        port->keptAt = startAt + ULONGLONG(end - start) - rest;
        port->keptWait = rest ? WaitOf(parser, port->keptLine, rest) : DWORD(LM_WAIT_ANY);
        port->keptParsed = rest;
    }
    LmLeaveLock(port);
    return r;
}

} // namespace

DWORD LmFeedReplyText(LmPort* port, const char* text, DWORD length, DWORD* consumed, BOOL join,
                      DWORD* flags, BOOL publish) {
    LmAssertPortMutex(port);
    // Text that cannot move a waiting reply on only joins the kept text:
    // the step would stop at the same place, so it is not run again over
    // all the text held so far, only its stop is noted.
    const DWORD held = port->keptLength;
    if (join && held && length && held + length <= kLmHeldReplyCap &&
        !MovesOn(port->keptWait, text, length) &&
        (held + length <= port->keptCapacity || GrowKeptText(port, held + length))) {
        if (length == 1) {
            port->keptLine[held] = *text; // the common piece, without a call
        } else {
            std::memcpy(port->keptLine + held, text, length);
        }
        port->keptLength = held + length; // the step's stop is noted when the parser next runs
        if (consumed) {
            *consumed = 0;
        }
        return LM_FEED_WAIT;
    }
    DWORD unused = 0;
    if (consumed) {
        *consumed = 0;
    }
    return FeedAndParse(port, text, length, consumed, join, flags ? flags : &unused, publish);
}

bool LmOpenForReadBack(LmPort* port, bool* opened) {
    if (LmOpenForStatus(port, opened)) {
        return true;
    }
    port->portMode = 0;
    LmSetFlag(port, LM_PF_NO_DEVICE_ID);
    return false;
}

BOOL LmReadPjlReplies(LmPort* port, BOOL publish) {
    if (!LmIsStatusPort(port)) {
        return TRUE;
    }
    bool opened = false;
    if (!LmOpenForReadBack(port, &opened)) {
        return FALSE;
    }
    BYTE buffer[1025];
    const DWORD size = 1024;
    DWORD flags = 0, total = 0;
    for (;;) {
        DWORD got = 0;
        LmPortRead(port, buffer, size, &got); // a failed read forgets the reply it cut
        got = got > size ? size : got;
        buffer[got] = 0;
        LmFeedReplyText(port, reinterpret_cast<const char*>(buffer), got, nullptr, TRUE, &flags,
                        publish);
        total += got;
        if (got == 0 || total > kLmReadBackCap) {
            break;
        }
    }
    LmCloseForStatus(port, opened);
    return TRUE;
}

void LmResetReplyParser(LmPort* port, LmReplyParser* parser, BOOL dropJobRecord) {
    if (!parser) {
        return;
    }
    parser->heldAt = 0;
    parser->heldLength = 0;
    parser->holding = FALSE;
    parser->stuck = FALSE;
    parser->state = LM_PARSER_BETWEEN;
    parser->row = nullptr;
    parser->skipping = FALSE;
    parser->mode = 0;
    parser->trayKind = 0;
    parser->trayMask = 0;
    parser->trayCounter = 0;
    if (dropJobRecord) {
        DropJobRecord(port, parser);
    }
}

void LmForgetHeldReply(LmPort* port) {
    LmAssertPortMutex(port);
    LmEnterLock(port);
    DropKeptText(port);
    LmResetReplyParser(port, port->parser, TRUE);
    LmLeaveLock(port);
}
