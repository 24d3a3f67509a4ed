// A test double of the printer's interface library (its config file,
// "DOCEVTEST.DLL"): DrvDocumentEvent records each event GDI sends with what
// came with it, hands GDI a devmode of its own at CREATEDCPRE and RESETDCPRE
// and frees it when GDI gives it back, asks the graphics library an escape
// from STARTDOC through the DC, and answers -1 to the event a test names;
// DrvDocumentProperties hands the default devmode a test sets.
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "win32.h"
#include "win32/printdc.h"

namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::string& Log() {
    static std::string s;
    return s;
}
std::set<void*>& Outstanding() {
    static std::set<void*> s;
    return s;
}
std::vector<BYTE>& DefaultDevmode() {
    static std::vector<BYTE> d;
    return d;
}
int& CreateCopies() {
    static int c = 0;
    return c;
}
int& FailEvent() {
    static int e = 0;
    return e;
}

void Add(const std::string& line) {
    std::lock_guard<std::mutex> g(Lock());
    Log() += line + "\n";
}

// A copy of a devmode, allocated here, that GDI must give back.
PDEVMODEW Copy(const DEVMODEW* dm) {
    if (dm == nullptr) {
        return nullptr;
    }
    const size_t size = size_t(dm->dmSize) + dm->dmDriverExtra;
    auto* copy = static_cast<PDEVMODEW>(GlobalAlloc(GPTR, size));
    if (copy != nullptr) {
        std::memcpy(copy, dm, size);
        std::lock_guard<std::mutex> g(Lock());
        Outstanding().insert(copy);
    }
    return copy;
}

// Frees a devmode GDI gives back; "foreign" when it is none of ours.
std::string GiveBack(PVOID in) {
    auto* dm = in != nullptr ? *static_cast<PDEVMODEW*>(in) : nullptr;
    if (dm == nullptr) {
        return "none";
    }
    std::lock_guard<std::mutex> g(Lock());
    if (Outstanding().erase(dm) == 0) {
        return "foreign";
    }
    GlobalFree(dm);
    return "freed";
}

} // namespace

extern "C" {

VAST_EXPORT int WINAPI DrvDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG cbIn, PVOID in,
                                        ULONG cbOut, PVOID out) {
    std::string line = std::to_string(event) + (printer != nullptr ? "" : " noprinter") +
                       (hdc != nullptr ? " dc" : " nodc") + " in=" + std::to_string(cbIn) +
                       " out=" + std::to_string(cbOut);
    if (event == FailEvent()) {
        Add(line + " fail");
        return DOCUMENTEVENT_FAILURE;
    }
    switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: {
        const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
        line += pre->pdm != nullptr ? " devmode" : " nodevmode";
        {
            std::lock_guard<std::mutex> g(Lock());
            CreateCopies() = pre->pdm != nullptr ? pre->pdm->dmCopies : 0;
        }
        *static_cast<PDEVMODEW*>(out) = Copy(pre->pdm);
        break;
    }
    case DOCUMENTEVENT_RESETDCPRE:
        *static_cast<PDEVMODEW*>(out) = Copy(*static_cast<PDEVMODEW*>(in));
        break;
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST:
        line += " " + GiveBack(in);
        break;
    case DOCUMENTEVENT_STARTDOC: {
        const DOCINFOW* info = *static_cast<const DOCINFOW* const*>(in);
        std::u16string name = info->lpszDocName;
        line += " \"" + std::string(name.begin(), name.end()) + "\"";
        // The graphics library answers an escape through the DC.
        DWORD fax = 7;
        line += " escape=" + std::to_string(ExtEscape(hdc, 0x5009, 0, nullptr, sizeof fax,
                                                      reinterpret_cast<LPSTR>(&fax)));
        break;
    }
    case DOCUMENTEVENT_STARTDOCPOST:
        line += " job=" + std::to_string(*static_cast<const DWORD*>(in));
        break;
    case DOCUMENTEVENT_ESCAPE:
        line += " escape " + std::to_string(static_cast<const DOCEVENT_ESCAPE*>(in)->iEscape);
        break;
    default:
        break;
    }
    Add(line);
    return event == DOCUMENTEVENT_ESCAPE || event == DOCUMENTEVENT_ENDDOCPOST ? 0 : 1;
}

// The devmode the test set (DocevSetDefault) and its size, -1 without one.
VAST_EXPORT LONG WINAPI DrvDocumentProperties(HWND, HANDLE, LPWSTR, PDEVMODEW out, PDEVMODEW,
                                              DWORD mode) {
    std::lock_guard<std::mutex> g(Lock());
    const std::vector<BYTE>& d = DefaultDevmode();
    if (d.empty()) {
        return -1;
    }
    if (mode == 0) {
        return LONG(d.size());
    }
    if (!(mode & DM_OUT_BUFFER) || out == nullptr) {
        return -1;
    }
    std::memcpy(out, d.data(), d.size());
    return IDOK;
}

// What DrvDocumentProperties answers: a copy of the devmode, none for null.
VAST_EXPORT void DocevSetDefault(const BYTE* devmode, size_t size) {
    std::lock_guard<std::mutex> g(Lock());
    DefaultDevmode().assign(devmode, devmode + (devmode != nullptr ? size : 0));
}

// dmCopies of the devmode CREATEDCPRE brought (0 for none).
VAST_EXPORT int DocevCreateCopies() {
    std::lock_guard<std::mutex> g(Lock());
    return CreateCopies();
}

VAST_EXPORT const char* DocevLog() {
    std::lock_guard<std::mutex> g(Lock());
    static std::string copy;
    copy = Log();
    return copy.c_str();
}

VAST_EXPORT void DocevClear(int failEvent) {
    std::lock_guard<std::mutex> g(Lock());
    Log().clear();
    FailEvent() = failEvent;
    DefaultDevmode().clear();
}

VAST_EXPORT int DocevOutstanding() {
    std::lock_guard<std::mutex> g(Lock());
    return int(Outstanding().size());
}

} // extern "C"
