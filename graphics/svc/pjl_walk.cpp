// The attribute walk of the PJL job header over one output's record: the
// UEL, the job mode, the code set, the date, time and document name
// comments, the side-two line and the data file's job attributes, each
// value read from the record's devmode and device data. The graphics
// library writes it into its own job header, the interface library into
// the job text table it hands over before the job starts.
#include "pjl_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/config/trc.h"
#include "common/ddd/cst.h"
#include "common/io/prn.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "common/services/b64.h"
#include "common/services/res.h"
#include "common/services/str.h"
#include "fax_list.h"
#include "pjl_value.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kCapQuoted = 0xFFFF0000u + 18;
constexpr DWORD kCapSide2 = 0xFFFF0000u + 55;
constexpr const char kUel[] = "\x1B%-12345X";
constexpr const char16_t* kJobMode = u"@PJL JOB MODE=";
constexpr const char16_t* kJobAttr = u"@PJL SET JOBATTR=";
constexpr LONG kMaxDocumentName = 260;

size_t Length(LPCWSTR s) {
    size_t n = 0;
    while (s && s[n]) {
        ++n;
    }
    return n;
}


int Ascii(PJLTEXT* t, const char* s) {
    return pjl_AppendBytes(t, s, static_cast<DWORD>(std::strlen(s)));
}

// The width an item of a value type must have; 0 for types that carry
// none.
DWORD TypeWidth(WORD type) {
    switch (type) {
    case ITEMTYPE_INT32: case ITEMTYPE_LONG: case ITEMTYPE_DWORD: case ITEMTYPE_INT32B: return 4;
    case ITEMTYPE_INT16: case ITEMTYPE_UINT16: return 2;
    case ITEMTYPE_BYTE: return 1;
    default: return 0;
    }
}

// A number of a value type read from its bytes (width already checked).
LONG Signed(WORD type, const void* v) {
    switch (type) {
    case ITEMTYPE_INT16: return static_cast<SHORT>(vast::load_le16(v));
    case ITEMTYPE_UINT16: return vast::load_le16(v);
    case ITEMTYPE_BYTE: return *static_cast<const BYTE*>(v);
    default: return static_cast<LONG>(vast::load_le32(v));
    }
}

int Relate(BYTE relation, bool less, bool equal) {
    switch (relation) {
    case 1: case 7: case 8: case 10: case 11: case 12: return equal;
    case 2: return !equal;
    case 3: return less;
    case 4: return less || equal;
    case 5: return !less && !equal;
    case 6: return !less;
    default: return -160;
    }
}

// One listed value against the item's value.
int CompareOne(const DDDCOND& c, WORD itemType, DWORD itemSize, ULONG_PTR item, const BYTE* want) {
    if (itemType != c.value.type) {
        return -420;
    }
    const DWORD width = itemType == ITEMTYPE_STRING ? 0 : TypeWidth(itemType);
    if (itemType != ITEMTYPE_STRING && (width == 0 || itemSize != width)) {
        return -230;
    }
    if (itemType == ITEMTYPE_INT32 || itemType == ITEMTYPE_STRING) {
        if (c.relation != 1 && c.relation != 2) {
            return -175;
        }
        bool equal = false;
        if (itemType == ITEMTYPE_STRING) {
            const auto* a = reinterpret_cast<LPCWSTR>(item);
            const auto* b = reinterpret_cast<LPCWSTR>(want);
            equal = a && b && std::u16string(a) == std::u16string(b);
        } else {
            equal = static_cast<DWORD>(item) == vast::load_le32(want);
        }
        return Relate(c.relation, false, equal);
    }
    DWORD raw = static_cast<DWORD>(item);
    BYTE bytes[4];
    vast::store_le32(bytes, raw);
    switch (itemType) {
    case ITEMTYPE_INT16: case ITEMTYPE_LONG: case ITEMTYPE_INT32B: {
        const LONG a = Signed(itemType, bytes), b = Signed(itemType, want);
        return Relate(c.relation, a < b, a == b);
    }
    case ITEMTYPE_UINT16: case ITEMTYPE_DWORD: case ITEMTYPE_BYTE: {
        const DWORD a = static_cast<DWORD>(Signed(itemType, bytes));
        const DWORD b = static_cast<DWORD>(Signed(itemType, want));
        return Relate(c.relation, a < b, a == b);
    }
    default:
        return -170;
    }
}

int ReadItem(PJLATTRCTX* w, WORD funcId, WORD* type, DWORD* size, ULONG_PTR* value) {
    return pjl_ReadItem(w, funcId, type, size, value);
}

// Bytes per listed value of a condition.
DWORD Stride(const DDDCOND& c) {
    if (c.value.type == ITEMTYPE_STRING) {
        return c.value.size;
    }
    return c.value.count ? c.value.size / c.value.count : 0;
}

int CompareCondition(PJLATTRCTX* w, const DDDCOND& c) {
    if (!c.value.value) {
        return 0;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR item = 0;
    const int read = ReadItem(w, c.funcId, &type, &size, &item);
    if (read < 0) {
        return read;
    }
    if (c.value.count == 0) {
        return c.relation == 1 ? 0 : c.relation == 2 ? 1 : -1;
    }
    const DWORD stride = Stride(c);
    int result = 0;
    for (WORD i = 0; i < c.value.count; ++i) {
        const BYTE* want = static_cast<const BYTE*>(c.value.value) + size_t(i) * stride;
        if (c.value.type != ITEMTYPE_STRING && stride < TypeWidth(c.value.type)) {
            return -230;
        }
        result = CompareOne(c, type, size, item, want);
        if (result < 0) {
            return result;
        }
        if (c.relation == 2 ? result == 0 : result == 1) {
            return result;
        }
    }
    return result;
}

// Walks forward from condition i after a decided step; *i becomes the
// index reached. Ends with v at connector 3 or 4, with 0 at 5 (with v 1
// after passing on to the next condition with 3, 4 or 6), with not v at 6,
// with 0 at the stop connector, and with v past the last condition.
int SkipForward(const DDDCONDLIST& list, WORD* i, int v, int stop) {
    for (WORD j = *i; j < list.count; ++j) {
        const BYTE c = list.items[j].connector;
        if (c == 3 || c == 4) {
            *i = j;
            return v;
        }
        if (c == 5) {
            if (v == 1) {
                while (j < list.count && list.items[j].connector != 3 && list.items[j].connector != 4 &&
                       list.items[j].connector != 6) {
                    ++j;
                }
            }
            *i = j;
            return 0;
        }
        if (c == 6) {
            *i = j;
            return !v;
        }
        if (stop >= 0 && c == stop) {
            *i = j;
            return 0;
        }
    }
    *i = list.count;
    return v;
}

// The values a FuncID writes in the header: the generic value by the
// item's type, or a formatting of its own.
int pjl_FormatGeneric(PJLATTRCTX* w, WORD funcId, std::u16string* value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR v = 0;
    const int read = ReadItem(w, funcId, &type, &size, &v);
    if (read < 0) {
        return read;
    }
    if (type == ITEMTYPE_STRING) {
        *value = v ? reinterpret_cast<LPCWSTR>(v) : u"";
        return 1;
    }
    if (type == ITEMTYPE_FLOAT) {
        return -170;
    }
    const DWORD width = TypeWidth(type);
    if (width == 0) {
        return -220;
    }
    if (size != width) {
        return -230;
    }
    BYTE bytes[4];
    vast::store_le32(bytes, static_cast<DWORD>(v));
    char b[32];
    switch (type) {
    case ITEMTYPE_INT32: std::snprintf(b, sizeof b, "%s", vast::load_le32(bytes) == 1 ? "ON" : "OFF"); break;
    case ITEMTYPE_INT16: case ITEMTYPE_BYTE: case ITEMTYPE_LONG: case ITEMTYPE_INT32B:
        std::snprintf(b, sizeof b, "%ld", static_cast<long>(Signed(type, bytes)));
        break;
    default:
        std::snprintf(b, sizeof b, "%lu", static_cast<unsigned long>(static_cast<DWORD>(Signed(type, bytes))));
        break;
    }
    *value = std::u16string(b, b + std::strlen(b));
    return 1;
}

std::u16string Ascii16(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

// The document name as an attribute: printable single bytes only (this
// build writes UTF-8 and has no double-byte code page), at most 12 bytes.
std::u16string DocumentNameValue(PJLATTRCTX* w) {
    const LPCWSTR name = w->job->documentName;
    // The name may stand in quotes.
    if (!pjl_CheckText(name) || !pjl_SafeValueW(name, PJLVALUE_QUOTED)) {
        return u"";
    }
    std::u16string s(name);
    for (char16_t c : s) {
        if (c > 0x7E) {
            return u"";
        }
    }
    return s.size() > 12 ? u"" : s;
}

// The user name attribute: the logged-on user, Winlogon's default user for
// the system account, "UnknownUser" for a name that is empty or not
// printable.
std::u16string UserNameValue() {
    WCHAR name[257] = {};
    DWORD size = 257;
    std::u16string user;
    if (GetUserNameW(name, &size)) {
        user = name;
    }
    if (user.empty() || user == u"System" || user == u"SYSTEM") {
        user.clear();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\\",
                          0, KEY_READ, &key) == ERROR_SUCCESS) {
            WCHAR value[257] = {};
            DWORD bytes = sizeof value - sizeof(WCHAR);
            DWORD type = 0;
            if (RegQueryValueExW(key, u"DefaultUserName", nullptr, &type, reinterpret_cast<BYTE*>(value),
                                 &bytes) == ERROR_SUCCESS) {
                user = value;
            }
            RegCloseKey(key);
        }
    }
    bool blank = true;
    for (char16_t c : user) {
        if (c < 0x20 || c > 0x7E) {
            return u"UnknownUser";
        }
        blank = blank && c == u' ';
    }
    // The name may stand in quotes.
    if (!pjl_SafeValueW(user.c_str(), PJLVALUE_QUOTED)) {
        return u"UnknownUser";
    }
    if (user.empty() || blank) {
        return u"UnknownUser";
    }
    return user.substr(0, 255);
}

// The sorted page numbers of FuncIDs 1834 to 1853 (2..9998, once each).
std::u16string PageListValue(PJLATTRCTX* w) {
    std::vector<WORD> pages;
    for (WORD id = 1834; id <= 1853; ++id) {
        const WORD v = WORD(pjl_ItemValue(w, id));
        if (v >= 2 && v <= 9998 && std::find(pages.begin(), pages.end(), v) == pages.end()) {
            pages.push_back(v);
        }
    }
    std::sort(pages.begin(), pages.end());
    std::u16string s;
    for (WORD v : pages) {
        if (!s.empty()) {
            s += u':';
        }
        s += Ascii16(std::to_string(v).c_str());
    }
    return s;
}

// The delayed-print date and time: today, or tomorrow when the time of day
// has passed.
std::u16string DelayedPrintValue(PJLATTRCTX* w) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const int hour = static_cast<BYTE>(pjl_ItemValue(w, 451));
    const int minute = static_cast<BYTE>(pjl_ItemValue(w, 452));
    std::tm t{};
    t.tm_year = now.wYear - 1900;
    t.tm_mon = now.wMonth - 1;
    t.tm_mday = now.wDay + (hour * 100 + minute < now.wHour * 100 + now.wMinute ? 1 : 0);
    t.tm_hour = 12;
    t.tm_isdst = -1;
    if (std::mktime(&t) == static_cast<std::time_t>(-1)) {
        return u"";
    }
    char b[40];
    std::snprintf(b, sizeof b, "%04d:%02d:%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  hour, minute);
    return Ascii16(b);
}

const char* PaperName(WORD code) {
    static const struct { WORD code; const char* name; } kNames[] = {
        {8, "A3"}, {9, "A4"}, {11, "A5"}, {70, "A6"}, {12, "B4"}, {13, "B5"}, {1, "INCH85_11"},
        {14, "INCH85_13"}, {5, "INCH85_14"}, {3, "INCH11_17"}, {6, "INCH55_85"}, {259, "INCH8_10"},
        {260, "INCH12_18"}, {261, "SRA3"}, {257, "8KAI"}, {258, "16KAI"}, {43, "HAGAKI"},
    };
    for (const auto& n : kNames) {
        if (n.code == code) {
            return n.name;
        }
    }
    return nullptr;
}

// The size of a user-defined paper from its spooler form, in whole
// millimetres: "UNFIXED:height:width", or width first when the paper feeds
// with its short edge (feed item 2).
int UserPaperValue(PJLATTRCTX* w, WORD code, std::u16string* value) {
    WORD feedItem = 0;
    switch (pjl_ItemValue(w, 409)) {
    case 4: feedItem = 412; break;
    case 264: feedItem = 413; break;
    default: return -610;
    }
    WCHAR name[RES_PAPER_NAME_CHARS] = {};
    FORM_INFO_1W* form = nullptr;
    if (!res_GetCustomPaperName(paper_CustomIndex(code), name) ||
        prn_GetFormByName(w->job->printer, name, &form) != PRN_FORM_OK) {
        return -610;
    }
    const LONG tenthW = form->Size.cx / 100, tenthH = form->Size.cy / 100;
    GlobalFree(form);
    const auto width = static_cast<unsigned short>((tenthW + 5) / 10);
    const auto height = static_cast<unsigned short>((tenthH + 5) / 10);
    const bool shortEdge = pjl_ItemValue(w, feedItem) == 2;
    char b[40];
    std::snprintf(b, sizeof b, "UNFIXED:%hu:%hu", shortEdge ? width : height, shortEdge ? height : width);
    *value = Ascii16(b);
    return 1;
}

// The fax destinations' own values (fax devices only): the delayed send
// time of FuncID 1800 and the scrambled text of FuncID 1865. 1 with *value
// set, 0 when the generic value stands instead.
int FaxValue(PJLATTRCTX* w, WORD funcId, std::u16string* value) {
    const WORD deviceClass = ddd_GetDeviceClass(w->main);
    if (deviceClass != 2 && !(deviceClass == 4 && pjl_ItemValue(w, 334) == 5)) {
        return 0;
    }
    if (funcId == 1800 && pjl_ItemValue(w, 1800) == 1) {
        char b[32];
        std::snprintf(b, sizeof b, "%02d:%02d", static_cast<int>(pjl_ItemValue(w, 1801)),
                      static_cast<int>(pjl_ItemValue(w, 1802)));
        *value = Ascii16(b);
        return 1;
    }
    if (funcId == 1865) {
        LPWSTR scrambled = nullptr;
        if (b64_Convert(B64_MODE_ENCODE, pjl_ItemString(w, 1865), &scrambled) && scrambled) {
            *value = scrambled;
            GlobalFree(scrambled);
            return 1;
        }
    }
    return 0;
}

// The value of a FuncID after its key text: 1 with *value set (possibly
// empty: nothing is written), or a negative code.
int FormatValue(PJLATTRCTX* w, WORD funcId, std::u16string* value) {
    value->clear();
    switch (funcId) {
    case 12: {
        constexpr DWORD kCap16 = 0xFFFF0000u + 16, kCap17 = 0xFFFF0000u + 17;
        if (ddd_TestCapability(w->capabilities, kCap16) && ddd_TestCapability(w->capabilities, kCap17) &&
            pjl_ItemValue(w, 4099) == 0 && pjl_ItemValue(w, 8211) == 0 &&
            pjl_ItemValue(w, 8205) >= 0x01010903u && pjl_ItemValue(w, 18) == 1) {
            *value = u"1";
            return 1;
        }
        return pjl_FormatGeneric(w, funcId, value);
    }
    case 329: {
        // The note is an ANSI text of the devmode, sent once: later headers
        // of the job find it empty.
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR v = 0;
        if (pjl_ItemValue(w, 1321) != 0 || w->job->noteSent || ReadItem(w, 329, &type, &size, &v) != 1 ||
            type != ITEMTYPE_STRING || !v) {
            return 1;
        }
        const auto* bytes = reinterpret_cast<const char*>(v);
        const std::string note(bytes, strnlen(bytes, size));
        if (note.empty()) {
            return 1;
        }
        LPWSTR wide = nullptr;
        int length = 0;
        if (str_ToWide(note.substr(0, note.size() >= 49 ? 48 : note.size()).c_str(), &wide, &length,
                       CP_ACP)) {
            *value = wide;
            GlobalFree(wide);
        }
        // The record remembers it for the outputs after this one; the
        // graphics library clears the devmode's note for its later headers.
        w->job->noteSent = 1;
        return 1;
    }
    case 410: case 411: {
        const WORD code = WORD(pjl_ItemValue(w, funcId));
        if (paper_IsCustomCode(code)) {
            return UserPaperValue(w, code, value);
        }
        const char* name = PaperName(code);
        if (!name) {
            return -610;
        }
        *value = Ascii16(name);
        return 1;
    }
    case 412: {
        const bool pair = (pjl_ItemValue(w, 404) == 1 && pjl_ItemValue(w, 407) == 4) ||
                          (pjl_ItemValue(w, 405) == 1 && pjl_ItemValue(w, 408) == 4) ||
                          (pjl_ItemValue(w, 406) == 1 && pjl_ItemValue(w, 409) == 4);
        const bool sef = pair ? pjl_ItemValue(w, 412) == 2 : (pjl_ItemValue(w, 438) & 0xFF) == 2;
        *value = sef ? u"SEF" : u"LEF";
        return 1;
    }
    case 438:
        *value = (pjl_ItemValue(w, 438) & 0xFF) == 2 ? u"SEF" : u"LEF";
        return 1;
    case 435: {
        const LPCWSTR text = pjl_ItemString(w, 435);
        std::u16string s = text ? text : u"";
        const size_t first = s.find_first_not_of(u'0');
        *value = first == std::u16string::npos ? u"" : s.substr(first);
        return 1;
    }
    case 1831: {
        const DWORD mode = pjl_ItemValue(w, 335);
        if (mode == 0) {
            const int r = pjl_FormatGeneric(w, 1831, value);
            return r < 0 ? -610 : r;
        }
        if (mode != 1) {
            return -620;
        }
        *value = DocumentNameValue(w);
        return 1;
    }
    case 1834:
        *value = PageListValue(w);
        return 1;
    case 8193:
        *value = UserNameValue();
        return 1;
    case 8201:
        // Only a job the document monitor registered has a text.
        if (w->job->monitorFlag && w->job->monitorId[0]) {
            const auto* id = reinterpret_cast<const char*>(w->job->monitorId);
            const std::string t(id, strnlen(id, sizeof w->job->monitorId));
            *value = std::u16string(t.begin(), t.end());
        }
        return 1;
    case 32784:
        *value = DelayedPrintValue(w);
        return 1;
    case 36902:
        *value = DocumentNameValue(w);
        return 1;
    default: {
        const int r = FaxValue(w, funcId, value);
        return r != 0 ? r : pjl_FormatGeneric(w, funcId, value);
    }
    }
}

// The keywords already written or held back in one header.
struct ATTRSEEN {
    DWORD used = 0;
    std::u16string keywordA;
    std::u16string keywordB;
    WORD flags = 0; // bit 0: the job is written to a file
};

// The piece of a fixed JOBATTR prefix that names its attribute: up to and
// including its first '=', without a leading double quote; empty without
// an '='.
std::u16string AttrPiece(const std::u16string& prefix) {
    const size_t eq = prefix.find(u'=');
    if (eq == std::u16string::npos) {
        return u"";
    }
    std::u16string piece = prefix.substr(0, eq + 1);
    if (!piece.empty() && piece[0] == u'"') {
        piece.erase(0, 1);
    }
    return piece;
}

// Whether a record is left out: its keyword was written already, or the
// job goes to a file and the record does not apply to file jobs (it is
// then remembered, so a later record of the same keyword is left out too).
int pjl_IsSuppressed(const DDDREC_JOBATTR* r, ATTRSEEN* seen, bool quoted) {
    const std::u16string keyword = r->keyword ? r->keyword : u"";
    const std::u16string prefix = r->prefix ? r->prefix : u"";
    enum { A, B, Piece } slot = A;
    std::u16string key = keyword;
    if (quoted && !prefix.empty()) {
        if (r->funcId != 0) {
            slot = B;
            key = prefix;
        } else if (keyword == kJobAttr) {
            slot = Piece;
            key = AttrPiece(prefix);
            if (key.empty()) {
                return 0;
            }
        }
    }
    if (seen->used) {
        if (slot == A && seen->keywordA == key) {
            return 1;
        }
        if (slot == B && seen->keywordB == key) {
            return 1;
        }
        if (slot == Piece && seen->keywordB.find(key) != std::u16string::npos) {
            return 1;
        }
    }
    if ((seen->flags & 1) == 0) {
        return 0;
    }
    if (r->hdr.formatVersion >= 1280 && (r->extraWord & 1)) {
        return 0;
    }
    if (slot == A) {
        seen->keywordA = key;
    } else {
        seen->keywordB = key;
    }
    seen->used = 1;
    return 1;
}

// One record's line without its line end: its length, 0 when nothing is
// written, or a negative code.
int pjl_WriteRecord(PJLATTRCTX* w, PJLTEXT* t, const DDDREC_JOBATTR* r, bool quoted) {
    if (!r->keyword || !r->keyword[0]) {
        return -120;
    }
    const std::u16string keyword = r->keyword;
    const std::u16string prefix = r->prefix ? r->prefix : u"";
    std::u16string line;
    if (r->funcId == 0) {
        if (prefix.empty()) {
            return -130;
        }
        line = keyword + prefix;
    } else {
        std::u16string value;
        const int v = FormatValue(w, r->funcId, &value);
        if (v < 0) {
            return quoted ? 0 : v;
        }
        if (value.empty()) {
            return 0;
        }
        bool inQuotes = false;
        if (!quoted) {
            line = keyword + value;
        } else if (!prefix.empty()) {
            line = keyword + u"\"" + prefix + value + u"\"";
            inQuotes = true;
        } else {
            WORD type = 0;
            DWORD size = 0;
            ULONG_PTR item = 0;
            inQuotes = ReadItem(w, r->funcId, &type, &size, &item) == 1 &&
                       type == ITEMTYPE_STRING && r->funcId != 435;
            line = inQuotes ? keyword + u"\"" + value + u"\"" : keyword + value;
        }
        // A value that could end its line or its quotes is not written.
        if (!pjl_SafeValueW(value.c_str(), inQuotes ? PJLVALUE_QUOTED : PJLVALUE_BARE)) {
            trc_Printf(
                u"pjl_WriteRecord: the value of FuncID %u is not written: it holds a character "
                u"its line cannot carry",
                static_cast<UINT>(r->funcId));
            return 0;
        }
    }
    const int n = pjl_AppendText(t, line.c_str());
    return n < 0 ? -310 : n;
}

// The job-language library is released when the walk ends, however it
// ends.
struct LibraryGuard {
    PJLATTRCTX* w;
    ~LibraryGuard() { pjl_ReleaseLibrary(w); }
};

// The destination lines of the output's fax selection, each ending in
// CR LF: their length, 0 when the output carries none (no selection, the
// list sent as one job, or a list whose count is not the job's), -610 when
// the selection lies outside the job's destinations or a line fails.
LONG WriteFaxDestinations(PJLATTRCTX* w, PJLTEXT* t) {
    constexpr DWORD kCapEncoded = 0xFFFF0000u + 30;
    const PJLFAXSELECT* f = w->job->fax;
    if (!f || !f->list || pjl_ItemValue(w, 381) == 1) {
        return 0;
    }
    const WORD n = WORD(item_GetEffective(const_cast<DRVDEVMODEEX*>(w->job->devmode),
                                          const_cast<DEVDATA*>(w->job->devData), 380, ITEMTYPE_UINT16));
    if (f->first > f->last || f->last >= n) {
        return -610;
    }
    FAXDIAL dial;
    fax_ReadDialSettings(const_cast<DRVDEVMODEEX*>(w->job->devmode), const_cast<DEVDATA*>(w->job->devData),
                         &dial);
    BYTE header[FAXLIST_HEADER_SIZE];
    if (!fax_GetListHeader(f->list, header)) {
        return -610;
    }
    if (vast::load_le16(header + FAXLIST_COUNT) != n) {
        return 0;
    }
    const int mode = pjl_HasCap(w, kCapEncoded) ? 2 : 1;
    const BOOL quoted = pjl_HasCap(w, kCapQuoted);
    LONG total = 0;
    for (WORD i = f->first; i <= f->last; ++i) {
        BYTE e[FAXLIST_ENTRY_SIZE];
        char line[512];
        int length = 0;
        if (!fax_GetListEntry(f->list, i, e) ||
            !fax_MakeDestinationAttr(mode, e, &dial, sizeof line, quoted, FALSE, line, &length)) {
            return -610;
        }
        const int written = pjl_CopyValue(t, line);
        if (written < 0) {
            return -610;
        }
        total += written;
        if (i == f->last) {
            break;
        }
    }
    return total;
}

// The booklet attribute of the header's built-in attributes, for a
// booklet of kind 1 whose printer takes the side count: its value, or
// blanks the length of its longest form while the value is still 0. Its
// place goes into the record's first value.
int WriteBookletAttribute(PJLATTRCTX* w, PJLTEXT* t) {
    const bool cap45 = pjl_HasCap(w, 0xFFFF0000u + 45);
    const bool wanted =
        pjl_ItemValue(w, 321) == 2 && pjl_HasCap(w, 0xFFFF0000u + 26) &&
        (pjl_ItemValue(w, 446) & 0xFF) == 1 &&
        (cap45 ? (pjl_ItemValue(w, 465) & 0xFF) == 2 : pjl_ItemValue(w, 1328) == 1) &&
        !(pjl_HasCap(w, 0xFFFF0000u + 42) && (pjl_ItemValue(w, 334) & 0xFF) == 3);
    if (!wanted) {
        return 0;
    }
    const bool quoted = pjl_HasCap(w, kCapQuoted);
    const WORD value = w->job->bookletValue;
    w->job->values[PJLVALUE_BOOKLET_OFFSET] = t->length;
    char line[64];
    if (value == 0) {
        std::snprintf(line, sizeof line, "%*s\n", quoted ? 38 : 20, "");
    } else if (quoted) {
        std::snprintf(line, sizeof line, "@PJL SET JOBATTR=\"@BKTP=%d\"\n", int(value));
    } else {
        std::snprintf(line, sizeof line, "@BKTP=%d\n", int(value));
    }
    return Ascii(t, line) < 0 ? -310 : 0;
}

int WriteAttributes(PJLATTRCTX* w, PJLTEXT* t, ATTRSEEN* seen) {
    const bool quoted = pjl_HasCap(w, kCapQuoted);
    LibraryGuard guard{w};
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        const int got = ddd_GetRecordByIndex(0, w->main, w->chained, DDDREC_TYPE_JOBATTR, n, &rec);
        if (got == 2) {
            break;
        }
        if (got != 0 || !rec) {
            return -110;
        }
        auto* r = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        int result = 0;
        if (r->keyword && r->keyword[0] == u'%') {
            // The built-in attributes: the booklet's, the job-language
            // library's lines.
            result = WriteBookletAttribute(w, t);
            const int lines = result == 0 ? pjl_WriteLibraryLines(t, w) : 0;
            if (lines < 0) {
                result = lines;
            }
            const WORD cls = ddd_GetDeviceClass(w->main);
            if (result == 0 && (cls == 2 || (cls == 4 && pjl_ItemValue(w, 334) == 5 &&
                                             pjl_ItemValue(w, 4125) != 0))) {
                const LONG fw = WriteFaxDestinations(w, t);
                if (fw < 0) {
                    result = static_cast<int>(fw);
                }
            }
        } else if (pjl_IsSuppressed(r, seen, quoted) == 0) {
            const int c = pjl_EvalConditions(w, &r->conditions);
            if (c < 0) {
                result = c;
            } else if (c == 1) {
                const int written = pjl_WriteRecord(w, t, r, quoted);
                if (written < 0) {
                    result = written;
                } else if (written > 0 && pjl_AppendBytes(t, "\n", 1) < 0) {
                    result = -310;
                }
            }
        }
        if (!ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1) && result == 0) {
            result = -110;
        }
        if (result < 0) {
            return result;
        }
    }
    return 0;
}

int pjl_WriteJobMode(PJLATTRCTX* w, PJLTEXT* t, ATTRSEEN* seen) {
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        const int got = ddd_GetRecordByIndex(0, w->main, w->chained, DDDREC_TYPE_JOBATTR, n, &rec);
        if (got == 2) {
            return -610;
        }
        if (got != 0 || !rec) {
            return -110;
        }
        auto* r = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        int result = 0;
        bool written = false;
        if (r->keyword && std::u16string(r->keyword) == kJobMode) {
            const int c = pjl_EvalConditions(w, &r->conditions);
            if (c < 0) {
                result = c;
            } else if (c == 1) {
                const int line = pjl_WriteRecord(w, t, r, pjl_HasCap(w, kCapQuoted));
                if (line < 0) {
                    result = line;
                } else if (line > 0) {
                    written = true;
                    result = pjl_AppendBytes(t, "\n", 1) < 0 ? -310 : 0;
                }
            }
        }
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
        if (result < 0) {
            return result;
        }
        if (written) {
            seen->keywordA = kJobMode;
            seen->used = 1;
            return 0;
        }
    }
}

// The Universal Exit Language: the escape byte and "%-12345X", no line end.
int pjl_WriteUel(PJLTEXT* t) {
    return pjl_AppendBytes(t, kUel, 9);
}

// The code-set line of a UTF-8 header.
int pjl_WriteCodeSet(PJLTEXT* t) {
    return Ascii(t, "@PJL SET STRINGCODESET=UTF8\n");
}

// The comment lines: the local date, the local time (the clock read again)
// and the document name when it may stand in a comment.
int pjl_WriteComments(PJLATTRCTX* w, PJLTEXT* t) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char line[64];
    std::snprintf(line, sizeof line, "@PJL COMMENT DATE=%02d/%02d/%04d\n", now.wMonth, now.wDay,
                  now.wYear);
    if (Ascii(t, line) < 0) {
        return -1;
    }
    GetLocalTime(&now);
    std::snprintf(line, sizeof line, "@PJL COMMENT TIME=%02d:%02d:%02d\n", now.wHour, now.wMinute,
                  now.wSecond);
    if (Ascii(t, line) < 0) {
        return -1;
    }
    if (pjl_CheckText(w->job->documentName)) {
        const std::u16string dname =
            std::u16string(u"@PJL COMMENT DNAME=") + w->job->documentName + u"\n";
        if (pjl_AppendText(t, dname.c_str()) < 0) {
            return -1;
        }
    }
    return 0;
}

// The side-two line, its value always five characters wide so that a
// stored header can be rewritten in place.
int pjl_WriteSide2Start(PJLTEXT* t, WORD value) {
    char line[64];
    std::snprintf(line, sizeof line, "@PJL SET IWASIDE2START=%5d\n", static_cast<int>(value));
    return Ascii(t, line);
}

} // namespace

int pjl_FormatAttr(PJLATTRCTX* ctx, LPCWSTR keyword, WORD funcId, PJLTEXT* text) {
    if (!ctx || !ctx->job || !keyword || !text) {
        return -440;
    }
    std::u16string value;
    const int r = FormatValue(ctx, funcId, &value);
    if (r < 0 || value.empty()) {
        return r < 0 ? r : 0;
    }
    if (!pjl_SafeValueW(value.c_str(), PJLVALUE_BARE)) {
        trc_Printf(
            u"pjl_FormatAttr: the value of FuncID %u is not written: it holds a control character",
            static_cast<UINT>(funcId));
        return 0;
    }
    const int n = pjl_AppendText(text, (std::u16string(keyword) + value).c_str());
    return n < 0 ? -310 : n;
}

BOOL pjl_BeginWalk(PJLATTRCTX* ctx, DDDFILE* main, DDDFILE* chained, PJLJOBATTRCTX* job) {
    if (!ctx) {
        return FALSE;
    }
    *ctx = PJLATTRCTX{};
    if (!job || !job->devmode || !job->devData || !main) {
        return FALSE;
    }
    ctx->job = job;
    ctx->main = main;
    ctx->chained = chained;
    return ddd_GetCapabilities(main, ctx->capabilities);
}

BOOL pjl_HasCap(const PJLATTRCTX* ctx, DWORD test) {
    return ddd_TestCapability(ctx->capabilities, test);
}

// The item services read the devmode and device data without writing them.
int pjl_ReadItem(PJLATTRCTX* w, WORD funcId, WORD* type, DWORD* size, ULONG_PTR* value) {
    const WORD r = item_GetValue(funcId, const_cast<DRVDEVMODEEX*>(w->job->devmode),
                                 const_cast<DEVDATA*>(w->job->devData), type, size, value);
    if (r == ITEM_OK) {
        return 1;
    }
    return r == 1 ? -410 : -210;
}

DWORD pjl_ItemValue(PJLATTRCTX* w, WORD funcId) {
    DWORD value = 0;
    return item_GetNumber(funcId, const_cast<DRVDEVMODEEX*>(w->job->devmode),
                          const_cast<DEVDATA*>(w->job->devData), &value)
               ? value
               : 0;
}

LPCWSTR pjl_ItemString(PJLATTRCTX* w, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (pjl_ReadItem(w, funcId, &type, &size, &value) != 1 || type != ITEMTYPE_STRING || !value) {
        return nullptr;
    }
    return pjl_TextInField(reinterpret_cast<const void*>(value), size);
}

int pjl_EvalConditions(PJLATTRCTX* w, const DDDCONDLIST* list) {
    if (!w || !list || list->count == 0) {
        return 1;
    }
    for (WORD i = 0; i < list->count;) {
        const DDDCOND& c = list->items[i];
        const int r = CompareCondition(w, c);
        if (r < 0) {
            return r;
        }
        bool t = r == 1;
        if (c.connector == 5 || c.connector == 6) {
            t = !t;
        }
        int skip = -1;
        switch (c.connector) {
        case 4: case 6:
            return t ? 1 : 0;
        case 3:
            if (t) {
                return 1;
            }
            ++i;
            continue;
        case 1:
            if (t) {
                ++i;
                continue;
            }
            skip = SkipForward(*list, &i, 0, -1);
            break;
        case 2:
            if (!t) {
                ++i;
                continue;
            }
            skip = SkipForward(*list, &i, 1, 1);
            break;
        case 5:
            if (t) {
                ++i;
                continue;
            }
            for (++i; i < list->count; ++i) {
                const BYTE n = list->items[i].connector;
                if (n == 3 || n == 4 || n == 6) {
                    break;
                }
            }
            ++i;
            continue;
        default:
            return -450;
        }
        if (skip == 1) {
            return 1;
        }
        ++i;
    }
    return 0;
}

int pjl_AppendBytes(PJLTEXT* t, const char* bytes, DWORD count) {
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
    GlobalFree(utf8);
    return result;
}

int pjl_CopyValue(PJLTEXT* t, const char* ansi) {
    int size = 0;
    LPSTR utf8 = str_AnsiToUtf8(ansi, &size);
    if (!utf8) {
        return -340;
    }
    const int result = pjl_AppendBytes(t, utf8, static_cast<DWORD>(std::strlen(utf8)));
    GlobalFree(utf8);
    return result;
}

LONG pjl_GetHeaderSize(DDDFILE* main, DDDFILE* chained) {
    PJLATTRCTX model{};
    if (!main || !ddd_GetCapabilities(main, model.capabilities)) {
        return -140;
    }
    const PJLATTRCTX* w = &model;
    const LONG reserve = static_cast<LONG>(ddd_GetNumber(main, 2, 4, 0));
    if (reserve < 1) {
        return -140;
    }
    const bool q = pjl_HasCap(w, kCapQuoted);
    LONG size = reserve + 9 + 98 + (q ? 20 : 0);
    if (pjl_HasCap(w, 0xFFFF0000u + 26)) size += q ? 41 : 23;
    if (pjl_HasCap(w, 0xFFFF0000u + 2)) size += q ? 37 : 18;
    if (pjl_HasCap(w, 0xFFFF0000u + 3)) size += q ? 67 : 48;
    if (pjl_HasCap(w, 0xFFFF0000u + 21)) size += q ? 66 : 47;
    size += (q ? 66 : 47) + 178;
    const WORD cls = ddd_GetDeviceClass(main);
    const LONG fax = cls == 2 || cls == 4 ? fax_GetAttrAllowance(main, chained, q) : 0;
    if (fax < 0) {
        return -140;
    }
    size += fax + 718;
    // The attribute lines of the data file.
    for (WORD n = 1;; ++n) {
        DDDREC* rec = nullptr;
        if (ddd_GetRecordByIndex(0, main, chained, DDDREC_TYPE_JOBATTR, n, &rec) != 0 || !rec) {
            break;
        }
        auto* r = reinterpret_cast<DDDREC_JOBATTR*>(rec);
        size += 4 * (static_cast<LONG>(Length(r->keyword)) + static_cast<LONG>(Length(r->prefix))) + 32;
        ddd_FreeRecord(reinterpret_cast<void**>(&rec), -1);
    }
    // A long document name in UTF-8 does not fit the comment allowance: the
    // longest name a job keeps, three bytes a character.
    size += kMaxDocumentName * 3;
    // The slot's length word.
    return size + 4;
}

LONG pjl_WriteJobHeader(PJLATTRCTX* w, PJLTEXT* t) {
    if (!w || !w->job || !t) {
        return -440;
    }
    w->job->values[0] = w->job->values[1] = 0;
    if (pjl_WriteUel(t) < 0) {
        return -310;
    }
    ATTRSEEN seen;
    seen.flags = pjl_ItemValue(w, 336) == 1 ? 1 : 0;
    int r = pjl_WriteJobMode(w, t, &seen);
    if (r < 0) {
        return r;
    }
    if (pjl_WriteCodeSet(t) < 0 || pjl_WriteComments(w, t) < 0) {
        return -310;
    }
    if (pjl_HasCap(w, kCapSide2) && pjl_ItemValue(w, 16) != 1) {
        w->job->values[PJLVALUE_SIDE2_OFFSET] = t->length;
        if (pjl_WriteSide2Start(t, w->job->side2Start) < 0) {
            return -310;
        }
    }
    r = WriteAttributes(w, t, &seen);
    return r < 0 ? r : static_cast<LONG>(t->length);
}

LONG pjl_BuildJobAttributes(DDDFILE* main, DDDFILE* chained, PJLJOBATTRCTX* ctx, LPSTR text,
                            DWORD capacity) {
    PJLATTRCTX w;
    if (!text || !pjl_BeginWalk(&w, main, chained, ctx)) {
        return -440;
    }
    PJLTEXT t{text, capacity, 0};
    return pjl_WriteJobHeader(&w, &t);
}
