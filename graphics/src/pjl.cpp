// The PJL job header (UEL, job mode, code set, date, time and document
// name comments, the data file's job attributes) and the trailer (UEL, the
// job-information comment, the end-of-job line).
#include "pjl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/ddd/ddd_services.h"
#include "common/services/str.h"
#include "dst.h"
#include "eng.h"
#include "jobinfo.h"
#include "pdev.h"
#include "replay.h"
#include "strm.h"
#include "vast/bytes.h"

namespace {

// This capability decides three things together: whether item values go out in quotes, how much
// room the size estimate adds for them, and whether the trailer ends in @PJL EOJ or @EOJO.
constexpr DWORD kCapQuoted = 0xFFFF0000u + 18;
constexpr DWORD kCapSide2 = 0xFFFF0000u + 55;
// Nine bytes long: the escape character and the eight characters after it. Callers pass the 9
// themselves, so the terminating zero never reaches the job text.
constexpr const char kUel[] = "\x1B%-12345X";
constexpr const char16_t* kJobMode = u"@PJL JOB MODE=";
constexpr const char16_t* kJobAttr = u"@PJL SET JOBATTR=";

// Counts UTF-16 units, not characters or bytes. A null pointer counts as 0, so a record without a
// keyword or prefix can be measured without a test first.
size_t Length(LPCWSTR s) {
    size_t n = 0;
    while (s && s[n]) {
        ++n;
    }
    return n;
}

bool Cap(const PDEV* p, DWORD test) {
    return ddd_TestCapability(p->capabilities, test) != FALSE;
}

int Ascii(PJLTEXT* t, const char* s) {
    return pjl_AppendBytes(t, s, static_cast<DWORD>(std::strlen(s)));
}

// A record's conditions against the job's items: comparisons 1 to 6 on
// one value each, joined by their connectors (3 or, 4 and 6 end, 1 and,
// 2 and 5 as written in the data file).
int Conditions(PDEV* p, const DDDCONDLIST& list) {
    // A record without conditions applies to every job. Otherwise 1 means the record applies, 0
    // that it does not, and a negative value that the data cannot be evaluated.
    if (list.count == 0) {
        return 1;
    }
    bool result = true;
    for (WORD i = 0; i < list.count; ++i) {
        const DDDCOND& c = list.items[i];
        if (!c.value.value || c.value.count == 0) {
            return 0;
        }
        const LONG item = static_cast<LONG>(ddi_GetItemValue(p, c.funcId));
        LONG want = 0;
        // The stored size sets the sign as well as the width. One byte is read unsigned, so FF is
        // 255, while two bytes are sign-extended, so FF FF is -1. The item is compared as a signed
        // LONG.
        switch (c.value.size) {
        case 1: want = *static_cast<const BYTE*>(c.value.value); break;
        case 2: want = static_cast<SHORT>(vast::load_le16(c.value.value)); break;
        default: want = static_cast<LONG>(vast::load_le32(c.value.value)); break;
        }
        bool t = false;
        switch (c.relation) {
        case 1: case 7: case 8: case 10: case 11: case 12: t = item == want; break;
        case 2: t = item != want; break;
        case 3: t = item < want; break;
        case 4: t = item <= want; break;
        case 5: t = item > want; break;
        case 6: t = item >= want; break;
        default: return -160;
        }
        // Connectors 5 and 6 negate their own comparison before it joins the result. With an item
        // of 2, a wanted 2, relation 1 and connector 6, the true comparison turns false and the
        // list returns 0.
        if (c.connector == 5 || c.connector == 6) {
            t = !t;
        }
        result = result && t;
        if (c.connector == 3 && t) {
            return 1;
        }
        // Only these two connectors close the list with the result gathered so far. A list that
        // runs out without reaching one falls to the return below and counts as not met.
        if (c.connector == 4 || c.connector == 6) {
            return result ? 1 : 0;
        }
    }
    return 0;
}

// The generic value of an item.
std::u16string Generic(PDEV* p, WORD funcId) {
    // A signed 32-bit value takes at most 11 characters, so 32 bytes always hold it. The value
    // passes through LONG first, so an item of 0xFFFFFFFF is written as -1.
    char b[32];
    std::snprintf(b, sizeof b, "%ld", static_cast<long>(static_cast<LONG>(ddi_GetItemValue(p, funcId))));
    return std::u16string(b, b + std::strlen(b));
}

// Walks the attribute records from index 1 and appends one line for each that applies. A record
// whose conditions are not met is passed over silently, but the first negative result ends the
// walk, leaving the lines already appended in the buffer.
int WriteAttributes(PDEV* p, PJLTEXT* t) {
    const bool quoted = Cap(p, kCapQuoted);
    // The job-mode line stands first in UTF-8 mode and is not repeated at
    // its own place in the list.
    const std::u16string seenA = kJobMode;
    const bool used = true;
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        const int got = ddd_GetRecordByIndex(0, p->dddMain, p->dddChained, DDDREC_TYPE_JOBATTR, n, &rec);
        // Code 2 is the normal end of the records; any other nonzero code, or a missing record, is
        // an error.
        if (got == 2) {
            break;
        }
        if (got != 0 || !rec) {
            return -110;
        }
        auto* r = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        int result = 0;
        const std::u16string keyword = r->keyword ? r->keyword : u"";
        const std::u16string prefix = r->prefix ? r->prefix : u"";
        if (keyword.empty()) {
            result = -120;
        } else if (keyword[0] == u'%') {
            // The built-in attributes: the job-language library's lines
            // need a library this model does not name.
            const bool library = Cap(p, 0xFFFF0000u + 2) || Cap(p, 0xFFFF0000u + 3) ||
                                 Cap(p, 0xFFFF0000u + 21) || ddi_GetItemValue(p, 5203) == 1;
            if (library) {
                trc_Printf(u"pjl: the job-language library is not available");
                result = -510;
            }
        } else if (used && r->funcId == 0 && !prefix.empty() && keyword != kJobAttr && seenA == keyword) {
            // Written already (the job mode in UTF-8 mode).
        } else {
            int c = Conditions(p, r->conditions);
            if (c < 0) {
                result = c;
            } else if (c == 1) {
                std::u16string line;
                // Function id 0 marks a fixed line: the prefix is the whole value and must not be
                // empty. Otherwise the value comes from the job's item. For prefix P and item
                // value 3, the keyword is followed by "P3" in quotes when quoting is on, and by a
                // bare 3 when it is off, the prefix being dropped.
                if (r->funcId == 0) {
                    if (prefix.empty()) {
                        result = -130;
                    } else {
                        line = keyword + prefix;
                    }
                } else if (quoted && !prefix.empty()) {
                    line = keyword + u"\"" + prefix + Generic(p, r->funcId) + u"\"";
                } else {
                    line = keyword + Generic(p, r->funcId);
                }
                if (result == 0 && !line.empty()) {
                    line += u"\n";
                    if (pjl_AppendText(t, line.c_str()) < 0) {
                        result = -310;
                    }
                }
            }
        }
        // The record is released before any return, so an error does not leak it. A failed release
        // is reported only when nothing failed earlier, which keeps the first error code.
        if (!ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1) && result == 0) {
            result = -110;
        }
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

// Writes the first job-mode record whose conditions hold and stops there. Finding none is an
// error, -610, so a header is never built without this line. A condition error here only passes
// the record over.
int WriteJobMode(PDEV* p, PJLTEXT* t) {
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        const int got = ddd_GetRecordByIndex(0, p->dddMain, p->dddChained, DDDREC_TYPE_JOBATTR, n, &rec);
        if (got == 2) {
            return -610;
        }
        if (got != 0 || !rec) {
            return -110;
        }
        auto* r = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        std::u16string line;
        if (r->keyword && std::u16string(r->keyword) == kJobMode && Conditions(p, r->conditions) == 1) {
            line = std::u16string(kJobMode) + (r->prefix ? r->prefix : u"") + u"\n";
        }
        // The line already holds its own copy of the keyword and prefix, so the record can go
        // before the text is appended.
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        if (!line.empty()) {
            return pjl_AppendText(t, line.c_str()) < 0 ? -310 : 0;
        }
    }
}

// Puts two little-endian 32-bit counts before the text: the size of the whole block, then that of
// the text alone. A text of 9 bytes gives 17 and 9. The text carries no terminator.
void* MakeBlob(PDEV* p, const PJLTEXT& text) {
    BYTE* blob = static_cast<BYTE*>(CD_MALLOC(p->stream, text.length + 8));
    if (!blob) {
        return nullptr;
    }
    vast::store_le32(blob, text.length + 8);
    vast::store_le32(blob + 4, text.length);
    std::memcpy(blob + 8, text.data, text.length);
    return blob;
}

int Send(PDEV* p, const PJLTEXT& text, BOOL header) {
    ENGINECTX* e = p->stream ? p->stream->engine : nullptr;
    if (!e) {
        return -1;
    }
    void* blob = MakeBlob(p, text);
    if (!blob) {
        return -1;
    }
    // The engine context keeps one block for the header and one for the trailer. The earlier block
    // is freed only once its successor exists, so a failed allocation leaves the slot untouched.
    // The new one stays owned by the slot after sending and must not be freed by the caller.
    void*& slot = header ? e->jobHeader : e->jobTrailer;
    CD_FREE(p->stream, slot);
    slot = blob;
    return dst_SendJobText(p->drawState, header, blob, text.length + 8);
}

} // namespace

int pjl_AppendBytes(PJLTEXT* t, const char* bytes, DWORD count) {
    // The room is found by subtraction, after checking that length does not exceed capacity, so a
    // huge count cannot wrap the sum. With capacity 100 and length 90, 10 bytes fit and 11 are
    // refused with nothing written.
    if (!t || !t->data || t->length > t->capacity || count > t->capacity - t->length) {
        return -1;
    }
    std::memcpy(t->data + t->length, bytes, count);
    t->length += count;
    return static_cast<int>(count);
}

int pjl_AppendText(PJLTEXT* t, LPCWSTR wide) {
    int size = 0;
    LPSTR utf8 = str_ToUtf8(wide, &size);
    if (!utf8) {
        return -340;
    }
    const int result = pjl_AppendBytes(t, utf8, static_cast<DWORD>(std::strlen(utf8)));
    // The converted text belongs to this function and is released whether or not it fitted.
    GlobalFree(utf8);
    return result;
}

// Accepts a name only if it can stand on one PJL line. Control characters are refused because a
// line feed, for one, would end the comment early and turn the rest into a line of its own.
BOOL pjl_CheckName(LPCWSTR name) {
    if (!name || !name[0]) {
        return FALSE;
    }
    size_t blanks = 0, length = 0;
    for (const WCHAR* c = name; *c; ++c, ++length) {
        const WCHAR ch = *c;
        if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
            return FALSE;
        }
        if (ch == u' ' || ch == 0x3000) {
            ++blanks;
        }
    }
    // A name of blanks alone is refused, the wide space U+3000 included. "a b" has 1 blank in 3
    // and passes; three spaces give 3 in 3 and fail.
    return blanks < length;
}

int pjl_GetJobOwner(WCHAR owner[64]) {
    // Cleared first, so the caller has an empty string if no name is found.
    std::memset(owner, 0, 64 * sizeof(WCHAR));
    WCHAR name[64] = {};
    DWORD size = 64;
    // Under the SYSTEM account the name says nothing about the user, so the default logon name
    // from the registry is tried instead.
    if (GetUserNameW(name, &size) && std::u16string(name) != u"SYSTEM") {
        str_CopyN(owner, name, 64);
        return 0;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                      0, KEY_READ, &key) != ERROR_SUCCESS) {
        return -1;
    }
    DWORD type = 0, bytes = 0;
    int result = -1;
    if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS) {
        // The first query gives the size in bytes. One extra zero unit is added because a registry
        // string may be stored without its terminator: 10 bytes make 6 units.
        std::u16string value(bytes / sizeof(WCHAR) + 1, u'\0');
        if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type,
                             reinterpret_cast<BYTE*>(value.data()), &bytes) == ERROR_SUCCESS) {
            str_CopyN(owner, value.c_str(), 64);
            result = 0;
        }
    }
    RegCloseKey(key);
    return result;
}

// Estimates the buffer before anything is written. If the estimate falls short, the append
// functions refuse the text and the header fails instead of overrunning.
LONG pjl_GetHeaderSize(PDEV* p) {
    const LONG reserve = static_cast<LONG>(ddd_GetNumber(p->dddMain, 2, 4, 0));
    if (reserve < 1) {
        return -140;
    }
    const bool q = Cap(p, kCapQuoted);
    LONG size = reserve + 9 + 98 + (q ? 20 : 0);
    if (Cap(p, 0xFFFF0000u + 26)) size += q ? 41 : 23;
    if (Cap(p, 0xFFFF0000u + 2)) size += q ? 37 : 18;
    if (Cap(p, 0xFFFF0000u + 3)) size += q ? 67 : 48;
    if (Cap(p, 0xFFFF0000u + 21)) size += q ? 66 : 47;
    size += (q ? 66 : 47) + 178 + 718;
    // The attribute lines of the data file.
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(0, p->dddMain, p->dddChained, DDDREC_TYPE_JOBATTR, n, &rec) != 0 || !rec) {
            break;
        }
        auto* r = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        // Every record is counted, whether or not its conditions hold. Four bytes for each unit
        // exceed the three UTF-8 can need, and the 32 cover the number, quotes and line feed, at
        // most 14. A keyword of 18 and a prefix of 2 give 112.
        size += 4 * (static_cast<LONG>(Length(r->keyword)) + static_cast<LONG>(Length(r->prefix))) + 32;
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    }
    // A long document name in UTF-8 does not fit the comment allowance.
    const size_t name = Length(p->doc.documentName);
    // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units.
    size += static_cast<LONG>(name * 3);
    return size;
}

LONG pjl_BuildHeader(PDEV* p, PJLTEXT* t) {
    if (pjl_AppendBytes(t, kUel, 9) < 0) {
        return -310;
    }
    int r = WriteJobMode(p, t);
    if (r < 0) {
        return r;
    }
    if (Ascii(t, "@PJL SET STRINGCODESET=UTF8\n") < 0) {
        return -310;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char line[64];
    std::snprintf(line, sizeof line, "@PJL COMMENT DATE=%02d/%02d/%04d\n", now.wMonth, now.wDay, now.wYear);
    if (Ascii(t, line) < 0) {
        return -310;
    }
    GetLocalTime(&now);
    std::snprintf(line, sizeof line, "@PJL COMMENT TIME=%02d:%02d:%02d\n", now.wHour, now.wMinute, now.wSecond);
    if (Ascii(t, line) < 0) {
        return -310;
    }
    // An unsuitable name only leaves out this comment; the header goes on without it.
    if (pjl_CheckName(p->doc.documentName)) {
        const std::u16string dname = std::u16string(u"@PJL COMMENT DNAME=") + p->doc.documentName + u"\n";
        if (pjl_AppendText(t, dname.c_str()) < 0) {
            return -310;
        }
    }
    if (Cap(p, kCapSide2) && ddi_GetItemValue(p, 16) != 1) {
        // A manual-duplex job starts its second side after the sheets its
        // stored pages take.
        p->job.countedSheets = 0;
        store_CountManualDuplexSheets(p);
        // The number is the sheet after the counted ones, padded to five places: 3 counted sheets
        // give 4 behind four spaces.
        std::snprintf(line, sizeof line, "@PJL SET IWASIDE2START=%5d\n",
                      static_cast<int>(WORD(p->job.countedSheets + 1)));
        if (Ascii(t, line) < 0) {
            return -310;
        }
    }
    r = WriteAttributes(p, t);
    // Returns the bytes written, which can be fewer than the estimate; only these are sent.
    return r < 0 ? r : static_cast<LONG>(t->length);
}

int job_BuildJobText(PDEV* p, BOOL header, WORD) {
    if (!p || !p->stream) {
        return -1;
    }
    if (header) {
        const LONG size = pjl_GetHeaderSize(p);
        if (size < 0) {
            return -1;
        }
        WCHAR owner[64];
        if (pjl_GetJobOwner(owner) != 0) {
            trc_Printf(u"job_BuildJobText: no job owner");
            return -1;
        }
        // The buffer lives only in this block. Send copies the text into its own allocation, so
        // nothing points here afterwards.
        std::string buffer(static_cast<size_t>(size), '\0');
        PJLTEXT t{buffer.data(), static_cast<DWORD>(size), 0};
        const LONG written = pjl_BuildHeader(p, &t);
        if (written < 0) {
            trc_Printf(u"job_BuildJobText: the header failed");
            return -1;
        }
        return Send(p, t, TRUE) ? -1 : 0;
    }
    const bool info = p->settings.jobInformation != 0;
    const char* eoj = Cap(p, kCapQuoted) ? "@PJL EOJ" : "@EOJO";
    std::string body;
    if (info) {
        char chunk[JINFO_CHUNK];
        // Starts at 1 so that the first piece is always requested; each call then says whether
        // another follows. A negative count drops the whole trailer, as nothing has been sent yet.
        DWORD more = 1;
        while (more) {
            const int n = jinfo_WriteComment(p, chunk, &more);
            if (n < 0) {
                return -1;
            }
            body.append(chunk, static_cast<size_t>(n));
        }
    }
    std::string text = std::string(kUel, 9) + body + eoj + "\n";
    // The text is already complete, so length equals capacity and nothing more can be appended.
    PJLTEXT t{text.data(), static_cast<DWORD>(text.size()), static_cast<DWORD>(text.size())};
    return Send(p, t, FALSE) ? -1 : 0;
}
