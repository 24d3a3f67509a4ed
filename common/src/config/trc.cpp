#include "common/config/trc.h"

#include <atomic>
#include <cstdarg>
#include <cstring>

#include "common/config/profile.h"
#include "common/io/file.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "common/services/mem.h"
#include "common/services/mod.h"
#include "common/services/str.h"
#include "services/unit_lock.h"

namespace {

constexpr WCHAR kSection[] = u"LOG";
constexpr WCHAR kLogKey[] = u"Log";
constexpr WCHAR kDdmidKey[] = u"LOGOUT.DDMID=";
constexpr WCHAR kCfgName[] = u"vast.cfg";
constexpr int kCfgPathChars = 261; // 522 bytes
constexpr int kMaxLogValue = 10;

// The trace state is process-wide and guarded by the unit's section. The
// two gates are read without it, so that a switched-off trace costs one
// test: -1 settings not read, else 0 off or 1 on.
struct TraceState {
    std::atomic<int> onGate{-1};    // tracing (bit 0)
    std::atomic<int> inOutGate{-1}; // entry and exit lines (bits 0 and 1)
    DWORD logFlags = 0;
    WORD ddmidCount = 0;
    WORD ddmidList[TRC_MAX_DDMID] = {};
    HANDLE traceFile = nullptr;
    LONG openNesting = 0;
    WCHAR tracePath[MAX_PATH] = {};
};

TraceState g_trc;

UnitLock& Lock() {
    static UnitLock lock;
    return lock;
}

void SetFlags(DWORD flags) {
    g_trc.logFlags = flags;
    g_trc.onGate = (flags & TRC_ON) ? 1 : 0;
    g_trc.inOutGate = ((flags & TRC_ON) && (flags & TRC_INOUT)) ? 1 : 0;
}

// Reads the settings once, when no call has yet (under the section).
void EnsureSettings() {
    if (g_trc.onGate.load(std::memory_order_acquire) < 0) {
        UnitLock::Guard guard(Lock());
        if (g_trc.onGate.load(std::memory_order_relaxed) < 0) {
            trc_ReadSettings();
        }
    }
}

void ClearDdmidList() {
    std::memset(g_trc.ddmidList, 0, sizeof g_trc.ddmidList);
    g_trc.ddmidCount = 0;
}

// Reads the settings when no call has yet; the entry/exit gate afterwards.
inline bool InOutOn() {
    EnsureSettings();
    return g_trc.inOutGate.load(std::memory_order_relaxed) > 0;
}

int Length(LPCWSTR text) {
    return str_WLenMax(text, 0x7FFFFFFF);
}

bool Append(LPWSTR buffer, int capacity, LPCWSTR text) {
    int used = str_WLenMax(buffer, capacity);
    int add = Length(text);
    if (used + add + 1 > capacity) {
        return false;
    }
    std::memcpy(buffer + used, text, static_cast<size_t>(add) * sizeof(WCHAR));
    buffer[used + add] = 0;
    return true;
}

// Formats a trace text into text (TRC_MAX_LINE * 2 characters); false when
// the format is missing or the text has TRC_MAX_LINE characters or more
// (such a line is dropped whole, never cut).
bool FormatLine(WCHAR (&text)[TRC_MAX_LINE * 2], LPCWSTR format, va_list args) {
    if (!format) {
        return false;
    }
    constexpr int capacity = TRC_MAX_LINE * 2;
    int n = _vsnwprintf(text, static_cast<size_t>(capacity) - 1, format, args);
    text[capacity - 1] = 0;
    return n >= 0 && n < TRC_MAX_LINE;
}

// Time stamp and ids that start the entry and exit lines; its length, or
// -1 when they do not fit.
int BuildPrefix(LPWSTR prefix, int capacity) {
    prefix[0] = 0;
    if (!trc_AppendTime(prefix, capacity) || !trc_AppendIds(prefix, capacity)) {
        return -1;
    }
    return Length(prefix);
}

// Writes prefix + marker + text (+ CR LF for exit lines) when it fits.
int WritePrefixed(LPCWSTR marker, LPCWSTR text, bool exitLine) {
    WCHAR prefix[64];
    int prefixLength = BuildPrefix(prefix, 64);
    if (prefixLength < 0) {
        return 0;
    }
    if (Length(text) > TRC_MAX_LINE - 1 - 5 - prefixLength) {
        return 0;
    }
    WCHAR line[TRC_MAX_LINE + 8] = {};
    Append(line, TRC_MAX_LINE + 8, prefix);
    Append(line, TRC_MAX_LINE + 8, marker);
    Append(line, TRC_MAX_LINE + 8, text);
    if (exitLine) {
        // The writer ends the line with CR LF too, so an empty line follows.
        Append(line, TRC_MAX_LINE + 8, u"\r\n");
    }
    return trc_WriteLine(line);
}

int LoadDdmidList(LPCWSTR path) {
    ClearDdmidList();
    LPWSTR section = cfg_ReadSection(path, kSection);
    if (!section) {
        return 0;
    }
    // First pass: where the key lines are (at most 256).
    int positions[TRC_MAX_DDMID];
    int lines = 0;
    for (int start = 1; lines < TRC_MAX_DDMID;) {
        LPWSTR value = nullptr;
        int found = cfg_FindKeyLine(start, 0, section, kDdmidKey, &value);
        mem_Free(value);
        if (found == 0) {
            break;
        }
        positions[lines++] = found;
        start = found + 1;
    }
    // Second pass: their values in order, each FuncID once.
    for (int i = 0; i < lines; ++i) {
        LPWSTR value = nullptr;
        DWORD id = 0;
        if (cfg_FindKeyLine(positions[i], 0, section, kDdmidKey, &value) != 0 &&
            str_ParseNumber(value, &id)) {
            WORD funcId = static_cast<WORD>(id);
            bool seen = false;
            for (int k = 0; k < g_trc.ddmidCount; ++k) {
                seen = seen || g_trc.ddmidList[k] == funcId;
            }
            if (!seen) {
                g_trc.ddmidList[g_trc.ddmidCount++] = funcId;
            }
        }
        mem_Free(value);
    }
    GlobalFree(section);
    return 1;
}

// "c:\DEBUG_LOG\WIN2000\DDI_UM_TRACE_LOG.txt", its folders made when missing;
// empty when a folder cannot be made.
void trc_BuildPath() {
    WCHAR path[MAX_PATH] = u"c:\\DEBUG_LOG";
    if (file_EnsureDirectory(path) && Append(path, MAX_PATH, u"\\WIN2000") &&
        file_EnsureDirectory(path) && Append(path, MAX_PATH, u"\\DDI_UM_TRACE_LOG.txt")) {
        str_CopyN(g_trc.tracePath, path, MAX_PATH);
    } else {
        g_trc.tracePath[0] = 0;
    }
}

// The items that hold passwords: the device data's secure-print and mailbox
// passwords of the job settings and of the two user layouts, and the job's
// box password (its short form in the devmode, its long one in the
// extension).
bool IsSecretItem(WORD funcId) {
    return funcId == 5130 || funcId == 5159 || funcId == 5175 || funcId == 5185 ||
           funcId == 436 || funcId == 1858;
}

int DumpItemLine(WORD funcId, WORD type, DWORD size, ULONG_PTR value) {
    switch (type) {
    case 1:
    case 10:
        return trc_Printf(u"[0x%04x] = [%d]", funcId, static_cast<LONG>(value));
    case 2:
        return trc_Printf(u"[0x%04x] = [%d]", funcId, static_cast<int>(static_cast<SHORT>(value)));
    case 3:
        return trc_Printf(u"[0x%04x] = [0x%02x]", funcId,
                          static_cast<UINT>(static_cast<WORD>(value)));
    case 4:
        return trc_Printf(u"[0x%04x] = [%ld]", funcId, static_cast<LONG>(value));
    case 5:
        return trc_Printf(u"[0x%04x] = [0x%04x]", funcId, static_cast<DWORD>(value));
    case 6: {
        // The text lies inside the devmode, where a field may start at an odd
        // offset: copy it, bounded by its field, before formatting.
        // A few items hold ANSI text; they are shown through the ANSI code
        // page rather than as wide characters.
        WCHAR text[TRC_MAX_LINE] = {};
        if (value) {
            size_t bytes = size < sizeof text - sizeof(WCHAR) ? size : sizeof text - sizeof(WCHAR);
            const ITEMDEF* def = item_FindDef(funcId);
            if (def && def->kind == ITEMKIND_ANSI) {
                char ansi[TRC_MAX_LINE] = {};
                std::memcpy(ansi, reinterpret_cast<const void*>(value),
                            bytes < sizeof ansi - 1 ? bytes : sizeof ansi - 1);
                str_MbToWideCount(CP_ACP, ansi, text, TRC_MAX_LINE);
            } else {
                std::memcpy(text, reinterpret_cast<const void*>(value), bytes & ~size_t{1});
            }
        }
        return trc_Printf(u"[0x%04x] = [%s]", funcId, text);
    }
    case 8:
        return trc_Printf(u"[0x%04x] = [0x%x]", funcId,
                          static_cast<UINT>(static_cast<BYTE>(value)));
    default:
        return trc_Printf(u"???");
    }
}

} // namespace

LPWSTR trc_GetCfgPath(void) {
    auto* path = static_cast<LPWSTR>(GlobalAlloc(GPTR, kCfgPathChars * sizeof(WCHAR)));
    if (!path) {
        return nullptr;
    }
    if (!mod_GetDirectory(path, kCfgPathChars * sizeof(WCHAR)) || path[0] == 0 ||
        !Append(path, kCfgPathChars, kCfgName)) {
        GlobalFree(path);
        return nullptr;
    }
    return path;
}

int trc_LoadSettings(void) {
    trc_ReadSettings();
    return 1;
}

int trc_ReadSettings(void) {
    UnitLock::Guard guard(Lock());
    LPWSTR path = trc_GetCfgPath();
    if (!path) {
        return 0;
    }
    WCHAR text[261] = {};
    DWORD n = GetPrivateProfileStringW(kSection, kLogKey, u"0", text, 261, path);
    DWORD flags = 0;
    if (n == 0 || n > kMaxLogValue || !str_ParseNumber(text, &flags)) {
        SetFlags(0);
        ClearDdmidList();
        GlobalFree(path);
        return 0;
    }
    SetFlags(flags);
    int result = LoadDdmidList(path);
    GlobalFree(path);
    return result;
}

int trc_LoadDdmidList(void) {
    UnitLock::Guard guard(Lock());
    LPWSTR path = trc_GetCfgPath();
    if (!path) {
        ClearDdmidList();
        return 0;
    }
    int result = LoadDdmidList(path);
    GlobalFree(path);
    return result;
}

BOOL trc_IsEnabled(void) {
    EnsureSettings();
    return g_trc.onGate.load(std::memory_order_relaxed) > 0 ? TRUE : FALSE;
}

DWORD trc_GetFlags(void) {
    UnitLock::Guard guard(Lock());
    return g_trc.logFlags;
}

int trc_GetDdmidList(WORD* list, int capacity) {
    UnitLock::Guard guard(Lock());
    int n = 0;
    for (; list && n < capacity && n < g_trc.ddmidCount; ++n) {
        list[n] = g_trc.ddmidList[n];
    }
    return g_trc.ddmidCount;
}

int trc_AppendTime(LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) {
        return 0;
    }
    // Local time as "%m-%d-%Y %H:%M:%S " formats it.
    SYSTEMTIME now{};
    GetLocalTime(&now);
    WCHAR text[48] = {};
    wsprintfW(text, u"%02u-%02u-%04u %02u:%02u:%02u ", unsigned(now.wMonth), unsigned(now.wDay),
              unsigned(now.wYear), unsigned(now.wHour), unsigned(now.wMinute),
              unsigned(now.wSecond));
    return Append(buffer, capacity, text) ? 1 : 0;
}

int trc_AppendIds(LPWSTR buffer, int capacity) {
    if (!buffer || capacity <= 0) {
        return 0;
    }
    WCHAR ids[48] = {};
    wsprintfW(ids, u"P[%08x] T[%08x] ", GetCurrentProcessId(), GetCurrentThreadId());
    return Append(buffer, capacity, ids) ? 1 : 0;
}

int trc_In(LPCWSTR name) {
    if (!InOutOn()) {
        return 1;
    }
    return WritePrefixed(u"IN <<", name ? name : u"", false);
}

int trc_Out(LPCWSTR format, ...) {
    // Tested first so that a switched-off trace costs no formatting.
    if (!InOutOn()) {
        return 1;
    }
    WCHAR text[TRC_MAX_LINE * 2];
    va_list args;
    va_start(args, format);
    bool formatted = FormatLine(text, format, args);
    va_end(args);
    return formatted ? WritePrefixed(u"OUT>>", text, true) : 0;
}

int trc_Printf(LPCWSTR format, ...) {
    if (!trc_IsEnabled()) {
        return 1;
    }
    WCHAR text[TRC_MAX_LINE * 2];
    va_list args;
    va_start(args, format);
    bool formatted = FormatLine(text, format, args);
    va_end(args);
    return formatted ? trc_WriteLine(text) : 0;
}

int trc_WriteLine(LPCWSTR line) {
    if (!line || str_WLenMax(line, TRC_MAX_LINE) >= TRC_MAX_LINE) {
        return 0;
    }
    // Tracing never changes what a caller reports: opening and writing the
    // file may set the last error, which is given back as it stood.
    struct KeepLastError {
        DWORD error = GetLastError();
        ~KeepLastError() { SetLastError(error); }
    } keepLastError;
    // One line at a time: the file, its nesting and the flags belong to every
    // thread of the process.
    UnitLock::Guard guard(Lock());
    if (g_trc.logFlags & TRC_DEBUGGER) {
        WCHAR text[TRC_MAX_LINE + 3] = {};
        Append(text, TRC_MAX_LINE + 3, line);
        Append(text, TRC_MAX_LINE + 3, u"\r\n");
        OutputDebugStringW(text);
        return 1;
    }
    // At most 513 bytes of ANSI text, cut between characters, then CR LF.
    char bytes[TRC_MAX_LINE + 2] = {};
    int n = str_WideToMbCount(CP_ACP, line, bytes, TRC_MAX_LINE);
    if (n <= 0) {
        return 0;
    }
    DWORD length = static_cast<DWORD>(n - 1);
    bytes[length] = '\r';
    bytes[length + 1] = '\n';
    length += 2;

    if (!g_trc.traceFile) {
        if (!trc_OpenFile() || !g_trc.traceFile) {
            return 0;
        }
        DWORD written = 0;
        BOOL ok = WriteFile(g_trc.traceFile, bytes, length, &written, nullptr) && written == length;
        int closed = trc_CloseFile();
        return ok ? closed : 0;
    }
    DWORD written = 0;
    if (!WriteFile(g_trc.traceFile, bytes, length, &written, nullptr) || written != length) {
        return 0;
    }
    return 1;
}

int trc_OpenFile(void) {
    if (!trc_IsEnabled()) {
        return 1;
    }
    UnitLock::Guard guard(Lock());
    if (g_trc.logFlags & TRC_DEBUGGER) {
        return 1;
    }
    if (g_trc.traceFile) {
        ++g_trc.openNesting;
        return 1;
    }
    // The folders are checked (and made again) at each open, not once per
    // process: a folder removed while a long-lived process such as the
    // spooler keeps tracing comes back instead of every later line failing.
    trc_BuildPath();
    HANDLE h = g_trc.tracePath[0] ? file_OpenAppend(g_trc.tracePath) : INVALID_HANDLE_VALUE;
    // A file that cannot be opened is not tried again: the invalid handle is
    // kept and later lines fail.
    g_trc.traceFile = h;
    return h != INVALID_HANDLE_VALUE ? 1 : 0;
}

int trc_CloseFile(void) {
    UnitLock::Guard guard(Lock());
    if (!g_trc.traceFile) {
        return 1;
    }
    if (g_trc.openNesting > 0) {
        --g_trc.openNesting;
        return 1;
    }
    HANDLE h = g_trc.traceFile;
    g_trc.traceFile = nullptr;
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    return CloseHandle(h) ? 1 : 0;
}

int trc_DumpItem(WORD funcId, void* devmode, void* devData) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, devmode, devData, &type, &size, &value) != ITEM_OK) {
        return 0;
    }
    if (IsSecretItem(funcId)) {
        // A password never reaches the log: only that the item was there.
        trc_Printf(u"[0x%04x] = [****]", funcId);
        return 1;
    }
    DumpItemLine(funcId, type, size, value);
    return 1;
}

int trc_DumpDevmode(DWORD category, LPCWSTR heading, void* devmode, void* devData) {
    if ((!devmode && !devData) || !trc_IsEnabled()) {
        return 1;
    }
    // The whole dump under the section: its lines are not mixed with other
    // threads' lines.
    UnitLock::Guard guard(Lock());
    DWORD flags = g_trc.logFlags;
    bool ranges = (flags & (TRC_DUMP_PUBLIC | TRC_DUMP_PRIVATE)) != 0;
    if (!ranges && g_trc.ddmidCount == 0) {
        return 1;
    }
    if ((flags & TRC_CATEGORY_MASK) && !(category & flags)) {
        return 1;
    }
    static constexpr WCHAR kRule[] =
        u"---------------------------------------------------------------------";
    static_assert(sizeof kRule / sizeof kRule[0] == 70);

    // One open of the file for the whole dump.
    trc_OpenFile();
    if (heading) {
        trc_Printf(u"%s", heading);
    }
    trc_Printf(u"%s", kRule);
    if (flags & TRC_DUMP_PUBLIC) {
        for (WORD id = 1; id <= 25; ++id) {
            trc_DumpItem(id, devmode, devData);
        }
    }
    if (flags & TRC_DUMP_PRIVATE) {
        for (WORD id = 257; id <= 471; ++id) {
            trc_DumpItem(id, devmode, devData);
        }
    }
    for (int i = 0; i < g_trc.ddmidCount; ++i) {
        trc_DumpItem(g_trc.ddmidList[i], devmode, devData);
    }
    trc_Printf(u"%s", kRule);
    trc_CloseFile();
    return 1;
}
