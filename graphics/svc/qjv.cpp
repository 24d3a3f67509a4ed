// The document monitor client.
#include "qjv.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "common/services/str.h"
#include "fax_list.h"
#include "svc_util.h"

namespace {

// Opens an optional monitor library for a print job and hands it records that describe the job.
// The registry gives the library's path, the entry points are bound by name, and the binding is
// kept in one process-wide copy with a use count, both under a lock. Registering gathers the job's
// texts and numbers first, then opens a monitor handle, obtains its ids and passes the job data in
// the newer or the older layout. A handle must be closed once, by running or ending it, since
// closing also gives back one use and one library load.
typedef HANDLE(WINAPI* PFN_INIT)(DWORD);
typedef int(WINAPI* PFN_HANDLE)(HANDLE);
typedef BOOL(WINAPI* PFN_ID)(HANDLE, char*);
typedef BOOL(WINAPI* PFN_DATA)(HANDLE, void*);

// Entry points the library must have; the optional ones may be missing.
const char* const kRequired[] = {"QjvSetGroupStyle",      "QjvCreateJobId",       "QjvSetJobId",
                                 "QjvUnInitializeTracel", "QjvInitializeTracel",  "QjvSetDestinationCount",
                                 "QjvSetPortName",        "QjvSetFriendlyName",   "QjvSetParamStyle",
                                 "QjvCreateClientId",     "QjvExecTracel",        "QjvExecTracelPreferences",
                                 "QjvSetJobDestinations", "QjvSetQjmData"};

// A null module means nothing is bound. The struct is copied by value, so a caller keeps its
// pointers when the shared one is cleared; they hold only while the module stays loaded.
struct BINDING {
    HMODULE module = nullptr;
    PFN_INIT initialize = nullptr;
    PFN_HANDLE uninitialize = nullptr;
    PFN_ID clientId = nullptr;
    PFN_ID jobId = nullptr;
    PFN_DATA setData = nullptr;
    PFN_DATA setDataEx = nullptr;
    PFN_HANDLE exec = nullptr;
};

// The bound library, shared by every monitor handle of the process.
std::mutex g_lock;
BINDING g_binding;
LONG g_uses = 0;

BINDING Current() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_binding;
}

// False for a missing, non-string or empty value, or one whose ANSI form exceeds the given bytes;
// out may have been changed even then.
bool ReadValue(HKEY key, LPCWSTR name, size_t bytes, std::u16string* out) {
    WCHAR buffer[261] = {};
    // One WCHAR is held back from the size, so the zeroed buffer ends the text even if the stored
    // value has no terminator. A value over 520 bytes makes the query fail.
    DWORD size = sizeof buffer - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    *out = buffer;
    // The paths are read into ANSI buffers of a fixed size.
    int length = str_WideToMbCount(CP_ACP, out->c_str(), nullptr, 0);
    return !out->empty() && length > 0 && static_cast<size_t>(length) <= bytes;
}


bool FileExists(const std::u16string& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The monitor is set up: its key, its program file and its library path.
bool LibraryPath(std::u16string* library) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, QJV_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    std::u16string program;
    bool ok = ReadValue(key, nullptr, 260, &program) && FileExists(program) &&
              ReadValue(key, QJV_LIBRARY_NAME, 128, library);
    RegCloseKey(key);
    if (ok && !svc_IsFullPath(*library)) {
        trc_Printf(u"qjv: the monitor library path is not a full path");
        ok = false;
    }
    return ok;
}

bool OsSupported() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExA(&v) &&
           (v.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS || v.dwPlatformId == VER_PLATFORM_WIN32_NT);
}

// Loads and binds the library; null module when a required entry is missing.
BINDING qjv_Load(const std::u16string& path) {
    BINDING b;
    HMODULE m = LoadLibraryW(path.c_str());
    if (!m) {
        return b;
    }
    // All required entries are checked before any pointer is stored, so a failed bind returns an
    // empty BINDING and leaves no load behind. QjvSetQjmDataEx is not in the list, so setDataEx
    // may be null.
    for (const char* name : kRequired) {
        if (!GetProcAddress(m, name)) {
            FreeLibrary(m);
            return b;
        }
    }
    b.module = m;
    b.initialize = reinterpret_cast<PFN_INIT>(GetProcAddress(m, "QjvInitializeTracel"));
    b.uninitialize = reinterpret_cast<PFN_HANDLE>(GetProcAddress(m, "QjvUnInitializeTracel"));
    b.clientId = reinterpret_cast<PFN_ID>(GetProcAddress(m, "QjvCreateClientId"));
    b.jobId = reinterpret_cast<PFN_ID>(GetProcAddress(m, "QjvCreateJobId"));
    b.setData = reinterpret_cast<PFN_DATA>(GetProcAddress(m, "QjvSetQjmData"));
    b.setDataEx = reinterpret_cast<PFN_DATA>(GetProcAddress(m, "QjvSetQjmDataEx"));
    b.exec = reinterpret_cast<PFN_HANDLE>(GetProcAddress(m, "QjvExecTracel"));
    return b;
}

// Takes the module from the caller's own copy, because the shared binding may just have been
// cleared. FreeLibrary then undoes that caller's one LoadLibraryW, outside the lock.
void Release(HMODULE module) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_uses > 0 && --g_uses == 0) {
            g_binding = BINDING{};
        }
    }
    if (module) {
        FreeLibrary(module);
    }
}

// Copies an ANSI text into a field; false when it does not fit (the
// terminator included).
bool Put(char* field, size_t width, const std::string& text) {
    // Equality is refused too: 64 bytes of text do not fit a field of 64. A refused text leaves
    // the field as it was.
    if (text.size() >= width) {
        return false;
    }
    std::memset(field, 0, width);
    std::memcpy(field, text.data(), text.size());
    return true;
}


std::string ResourceText(HMODULE resources, UINT id) {
    WCHAR text[128] = {};
    if (!resources || LoadStringW(resources, id, text, 128) <= 0) {
        return {};
    }
    return svc_ToAnsi(text);
}

// Cuts an ANSI text to at most n bytes without splitting a double-byte
// character.
std::string Cut(const std::string& text, size_t n) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
        // With n = 3 and two single bytes before a double-byte character, 2 + 2 > 3 stops the loop
        // and 2 bytes are kept.
        if (i + step > n) {
            break;
        }
        i += step;
    }
    return text.substr(0, i);
}

// Cuts an ANSI text after n bytes; a double-byte character whose first
// byte lies before the cut is kept whole (n + 1 bytes).
std::string CutAfter(const std::string& text, size_t n) {
    size_t i = 0;
    // The same text with n = 3 enters the loop at i = 2 and leaves it at 4, so the whole character
    // is kept.
    while (i < text.size() && i < n) {
        i += IsDBCSLeadByte(static_cast<BYTE>(text[i])) && i + 1 < text.size() ? 2 : 1;
    }
    return text.substr(0, i);
}

// A missing item reads as 0, so callers cannot tell it from a stored 0.
DWORD Number(const QJVREQUEST* r, WORD funcId) {
    DWORD v = 0;
    return item_GetNumber(funcId, r->devmode, r->devData, &v) ? v : 0;
}

std::u16string Text(const QJVREQUEST* r, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, r->devmode, r->devData, &type, &size, &value) != ITEM_OK ||
        type != ITEMTYPE_STRING || !value) {
        return {};
    }
    const auto* w = reinterpret_cast<LPCWSTR>(value);
    return std::u16string(w, static_cast<size_t>(str_WLenMax(w, static_cast<int>(size / 2))));
}

// Item 5127 comes first: for 1, 4, 5 and 6 the text item is the answer even when it is empty.
// Otherwise the caller's override is used, and the system is asked for the user name only without
// one.
std::string Owner(const QJVREQUEST* r) {
    const DWORD kind = Number(r, 5127);
    if (kind == 1 || kind == 4) {
        return svc_ToAnsi(Text(r, 5121).c_str());
    }
    if (kind == 5 || kind == 6) {
        return svc_ToAnsi(Text(r, 5150).c_str());
    }
    if (r->owner) {
        return svc_ToAnsi(r->owner);
    }
    // A job spooled by a service may still read SYSTEM for a moment: the
    // name is asked again up to three times, 1 ms apart.
    for (int ask = 0; ask <= 3; ++ask) {
        if (ask > 0) {
            Sleep(1);
        }
        WCHAR name[65] = {};
        DWORD size = 65;
        if (!GetUserNameW(name, &size)) {
            break;
        }
        if (!str_Equal(name, u"SYSTEM")) {
            return svc_ToAnsi(name);
        }
    }
    // Reached when the call fails or when four reads, the first one without a wait, still gave
    // SYSTEM.
    return "UnknownUser";
}


// The display name of an item's current option up to its first CR.
std::string OptionName(const QJVREQUEST* r, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, r->devmode, r->devData, &type, &size, &value) != ITEM_OK) {
        return {};
    }
    const DDDQVALUE q = ddd_ItemQueryValue(type, value);
    LPWSTR name = nullptr;
    std::string out;
    if (ddd_GetItemName(static_cast<DDDFILE*>(r->dddMain), static_cast<DDDFILE*>(r->dddChained), funcId, &q,
                        &name) == DDD_OK && name) {
        out = svc_ToAnsi(name);
        GlobalFree(name);
    }
    const size_t cr = out.find('\r');
    return cr == std::string::npos ? out : out.substr(0, cr);
}

// For kinds 1 and 6 the fax name and number are filled and text stays empty; the other kinds use
// text and value. delay is set for kind 5 only.
struct JOBFACTS {
    DWORD kind = 0;
    std::string text;   // non-fax
    std::string faxName;
    std::string faxNumber;
    DWORD delay = 0;
    DWORD value = 0;
};

bool FaxTexts(const QJVREQUEST* r, JOBFACTS* f) {
    BYTE entry[FAXLIST_ENTRY_SIZE];
    if (!fax_GetListEntry(r->faxList, r->destination, entry)) {
        return false;
    }
    const auto wide = [&](size_t offset, size_t width) {
        std::u16string s;
        // The entry is a plain byte array, so each character is built from its low byte and then
        // its high byte: 41 00 gives 0x0041. Reading stops at a zero character or at the field's
        // end.
        for (size_t i = 0; i + 1 < width; i += 2) {
            const WCHAR c = static_cast<WCHAR>(entry[offset + i] | entry[offset + i + 1] << 8);
            if (!c) {
                break;
            }
            s.push_back(c);
        }
        return s;
    };
    const bool several = r->destinations > 1;
    std::string name = Cut(svc_ToAnsi(wide(FAXENTRY_NAME1, FAXENTRY_NAME1_SIZE).c_str()), 31);
    if (several) {
        // Measured before the cut: CutAfter leaves at most 20 bytes, so a later test for 25 would
        // never succeed. With 5 destinations, the number formatted into resource text 7 or 8 is 4.
        const bool longName = name.size() >= 25;
        name = CutAfter(name, 19);
        char more[64] = {};
        std::snprintf(more, sizeof more, ResourceText(r->resources, longName ? 7 : 8).c_str(),
                      r->destinations - 1);
        name += more;
    }
    std::string number = svc_ToAnsi(wide(FAXENTRY_ADDRESS, FAXENTRY_ADDRESS_SIZE).c_str());
    if (entry[FAXENTRY_KIND] == 1 && entry[FAXENTRY_KIND + 1] == 0) {
        number = ResourceText(r->resources, 11) + number;
    }
    number = Cut(number, 31);
    if (several) {
        // A number of 30 bytes is cut to 25 to make room for text 9; one of 28 is kept whole and
        // gets text 10.
        if (number.size() >= 29) {
            number = Cut(number, 25) + ResourceText(r->resources, 9);
        } else {
            number += ResourceText(r->resources, 10);
        }
    }
    f->faxName = name;
    f->faxNumber = number;
    return true;
}

// Tests for a fax first, then item 336, then item 334, and the first match fixes the kind. value
// stays 0 for a fax because it is read only after that branch has returned.
bool JobFacts(const QJVREQUEST* r, JOBFACTS* f) {
    if (r->faxJob && Number(r, 381) != 1) {
        f->kind = Number(r, 1800) == 1 ? 6 : 1;
        return FaxTexts(r, f);
    }
    f->value = Number(r, 320);
    if (Number(r, 336) == 1) {
        f->kind = 8;
        f->text = svc_ToAnsi(Text(r, 338).c_str());
        return true;
    }
    switch (Number(r, 334)) {
    case 1: f->kind = 3; break;
    case 2: f->kind = 4; break;
    case 3: f->kind = 9; break;
    case 4: f->kind = 5; break;
    default: f->kind = 0; break;
    }
    if (f->kind == 9) {
        LPWSTR name = nullptr;
        std::string item;
        if (ddd_GetItemName(static_cast<DDDFILE*>(r->dddMain), static_cast<DDDFILE*>(r->dddChained), 435,
                            nullptr, &name) == DDD_OK && name) {
            item = svc_ToAnsi(name);
            GlobalFree(name);
        }
        f->text = item + ResourceText(r->resources, 12) + svc_ToAnsi(Text(r, 435).c_str());
    } else {
        f->text = OptionName(r, 266);
    }
    if (f->kind == 5) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        // The cast comes before the subtraction, so a time already past gives a negative number,
        // not a wrapped DWORD. At 23:30:00 with a target of 01:15, 4500 - 84600 = -80100, and
        // adding 86400 gives 6300 seconds. A target equal to the current second becomes a full
        // day.
        LONG seconds = static_cast<LONG>((Number(r, 451) * 60 + Number(r, 452)) * 60) -
                       (now.wHour * 3600 + now.wMinute * 60 + now.wSecond);
        if (seconds <= 0) {
            seconds += 86400;
        }
        f->delay = static_cast<DWORD>(seconds);
    }
    return true;
}

} // namespace

HANDLE InitializeTracel(DWORD flag) {
    std::u16string path;
    if (!OsSupported() || !LibraryPath(&path)) {
        return nullptr;
    }
    BINDING b = qjv_Load(path);
    if (!b.module) {
        return nullptr;
    }
    {
        // The binding is published and counted before initialize runs, so a failed start can be
        // undone by the same Release as a normal close.
        std::lock_guard<std::mutex> g(g_lock);
        g_binding = b;
        ++g_uses;
    }
    HANDLE monitor = b.initialize(flag);
    if (!monitor) {
        Release(b.module);
    }
    return monitor;
}

int qjv_Uninitialize(HANDLE monitor) {
    // Copied first, since Release may clear the shared binding. The library's own close must run
    // before Release, which can unload its code.
    const BINDING b = Current();
    const int result = b.uninitialize ? b.uninitialize(monitor) : 0;
    Release(b.module);
    return result;
}

int qjv_CheckTracel(void) {
    HANDLE monitor = InitializeTracel(0);
    if (!monitor) {
        return 0;
    }
    return qjv_Uninitialize(monitor) ? 1 : 0;
}

int qjv_RunTracel(HANDLE monitor) {
    if (!monitor) {
        return QJV_NO_HANDLE;
    }
    const BINDING b = Current();
    const bool ran = b.exec && b.exec(monitor);
    // Closed in a statement of its own, so a failed run still gives the handle back. The handle
    // must not be used afterwards, nor passed to qjv_EndTracel.
    const bool closed = qjv_Uninitialize(monitor) != 0;
    return ran && closed ? QJV_DONE : QJV_FAILED;
}

int qjv_EndTracel(HANDLE monitor) {
    if (!monitor) {
        return QJV_NO_HANDLE;
    }
    return qjv_Uninitialize(monitor) ? QJV_DONE : QJV_FAILED;
}

// The caller owns the returned handle and must run or end it. jobText is written on success only.
HANDLE qjv_RegisterJob(const QJVREQUEST* r, char jobText[QJV_JOBTEXT_SIZE]) {
    if (!r || !jobText) {
        return nullptr;
    }
    std::string printer, port;
    if (r->printerName && r->portName) {
        printer = svc_ToAnsi(r->printerName);
        port = svc_ToAnsi(r->portName);
    } else {
        // Asked only when an override is missing. The block is freed once its texts are copied,
        // and without it the missing name stays empty.
        auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(r->printer, 2));
        printer = r->printerName ? svc_ToAnsi(r->printerName) : info ? svc_ToAnsi(info->pPrinterName) : "";
        port = r->portName ? svc_ToAnsi(r->portName) : info ? svc_ToAnsi(info->pPortName) : "";
        if (info) {
            GlobalFree(info);
        }
    }
    const std::string owner = Owner(r);
    const std::string document = svc_ToAnsi(r->documentName);
    JOBFACTS f;
    if (!JobFacts(r, &f)) {
        return nullptr;
    }
    // The texts must fit the monitor's fields.
    const bool fax = f.kind == 1 || f.kind == 6;
    // These limits match the field widths in QJVDATA and QJVJOB, so the Put results below need no
    // check. No handle is open yet, so refusing here needs no cleanup.
    if (port.size() >= 260 || document.size() >= 260 || printer.size() >= 256 || owner.size() >= 64 ||
        (!fax && f.text.size() >= 80) || (fax && (f.faxName.size() >= 32 || f.faxNumber.size() >= 32))) {
        return nullptr;
    }
    HANDLE monitor = InitializeTracel(0);
    if (!monitor) {
        return nullptr;
    }
    const BINDING b = Current();
    char client[QJV_JOBTEXT_SIZE] = {}, job[QJV_JOBTEXT_SIZE] = {};
    bool ok = b.clientId && b.jobId && b.clientId(monitor, client) && b.jobId(monitor, job) &&
              strnlen(client, sizeof client) < sizeof client && strnlen(job, sizeof job) < sizeof job;
    std::string text;
    if (ok) {
        text = std::string(client) + "." + job;
        // Ids of 20 and 26 bytes give 47 with the dot and pass; one byte more is refused, although
        // the field holds 64.
        ok = text.size() < 48;
    }
    if (ok) {
        // One block: the job data and, directly after it, the job record.
        std::string block(QJV_DATA_SIZE + QJV_JOB_SIZE, '\0');
        auto* data = reinterpret_cast<QJVDATA*>(block.data());
        auto* rec = reinterpret_cast<QJVJOB*>(block.data() + QJV_DATA_SIZE);
        data->size = QJV_DATA_SIZE;
        data->jobs = 1;
        data->word3 = 3;
        data->word4 = 11;
        Put(data->port, sizeof data->port, port);
        Put(data->printer, sizeof data->printer, printer);
        Put(data->owner, sizeof data->owner, owner);
        data->jobOffset = QJV_DATA_SIZE;
        rec->size = QJV_JOB_SIZE;
        rec->kind = f.kind;
        rec->submitted = svc_UnixTime();
        Put(rec->port, sizeof rec->port, port);
        Put(rec->jobText, sizeof rec->jobText, text);
        Put(rec->document, sizeof rec->document, document);
        if (fax) {
            Put(rec->faxName, sizeof rec->faxName, f.faxName);
            Put(rec->faxNumber, sizeof rec->faxNumber, f.faxNumber);
        } else {
            rec->value = f.value;
            Put(rec->text, sizeof rec->text, f.text);
        }
        rec->delay = f.kind == 5 ? f.delay : 0;
        // The newer entry is preferred. Without it the job is repacked into the older layout,
        // which has no place for the owner, kind, value, delay or text.
        if (b.setDataEx) {
            ok = b.setDataEx(monitor, block.data()) != 0;
        } else {
            std::string old(QJV_OLD_HEAD_SIZE + QJV_OLD_JOB_SIZE, '\0');
            auto* head = reinterpret_cast<QJVOLDHEAD*>(old.data());
            auto* o = reinterpret_cast<QJVOLDJOB*>(old.data() + QJV_OLD_HEAD_SIZE);
            head->count = 1;
            head->word2 = data->word3 == 3 ? 2 : 0;
            head->word3 = data->word4;
            Put(head->port, sizeof head->port, port);
            Put(head->printer, sizeof head->printer, printer);
            head->jobsOffset = QJV_OLD_HEAD_SIZE;
            o->size = QJV_OLD_JOB_SIZE;
            o->delayed = f.kind == 6 ? 1 : 0;
            o->submitted = rec->submitted;
            std::memcpy(o->port, rec->port, sizeof o->port);
            std::memcpy(o->jobText, rec->jobText, sizeof o->jobText);
            std::memcpy(o->document, rec->document, sizeof o->document);
            std::memcpy(o->faxName, rec->faxName, sizeof o->faxName);
            std::memcpy(o->faxNumber, rec->faxNumber, sizeof o->faxNumber);
            ok = b.setData && b.setData(monitor, old.data()) != 0;
        }
    }
    if (!ok) {
        // The handle is not returned on this path, so it is closed here; otherwise its use and
        // library load would remain.
        qjv_Uninitialize(monitor);
        return nullptr;
    }
    std::memset(jobText, 0, QJV_JOBTEXT_SIZE);
    std::memcpy(jobText, text.data(), text.size());
    return monitor;
}
