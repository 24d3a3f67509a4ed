// The status-monitor program's side, for the tests, as a library that a
// tool runs in its own process (the status monitor's library keeps its
// variables per process, so the side that follows a job must live beside
// the language monitor that publishes them).
//
// It is given the command line the interface library starts the program
// with ("\"PRINTER\"", maybe followed by " -u") and does what the program
// does with it: opens the printer, reads the name of the printer's
// registration from the printer's data (the value named by string 5323 of
// the resource file in the driver's folder), opens that key's subkey named
// by string 5324 in HKEY_CURRENT_USER and, when asked to follow, opens a
// manager of the status monitor's library on the printer and follows
// "PrintingJobInfo2" until the job it saw ends (the record's job id back to 0). Every finding is one
// line on standard output, starting "smon: ".
//
//   HANDLE SmonDoubleStart(LPCWSTR parameters, BOOL follow)
//       null when it did not follow (after its lines), else the run, whose
//       manager and notification are in place when it returns
//   BOOL SmonDoubleFinish(HANDLE run)
//       waits for the job's end (60 s at most); TRUE when it was seen
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "qztlnk.h"
#include "vast/bytes.h"
#include "vast/host.h"
#include "win32.h"

namespace {

constexpr UINT kValueNameId = 5323, kSubkeyId = 5324;
// The job record of "PrintingJobInfo2": the job id and its pages so far.
constexpr DWORD kJobInfoSize = 320, kJobIdOffset = 288, kJobPagesOffset = 292;
constexpr auto kJobWait = std::chrono::seconds(60);

void Say(const std::string& line) {
    std::printf("smon: %s\n", line.c_str());
    std::fflush(stdout);
}

std::string Utf8(const std::u16string& text) {
    return vast::Utf16ToUtf8(text);
}

// The printer's name: the text in the first pair of double quotes.
std::u16string PrinterOf(LPCWSTR parameters) {
    const std::u16string p = parameters ? parameters : u"";
    const size_t open = p.find(u'"');
    const size_t close = open == std::u16string::npos ? open : p.find(u'"', open + 1);
    return close == std::u16string::npos ? std::u16string() : p.substr(open + 1, close - open - 1);
}

// A string of the resource file beside the printer's config file.
std::u16string ResourceText(HANDLE printer, UINT id) {
    DWORD needed = 0;
    GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed);
    if (needed < sizeof(DRIVER_INFO_2W) ||
        !GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
        return {};
    }
    const std::u16string config = reinterpret_cast<DRIVER_INFO_2W*>(info.data())->pConfigFile;
    const std::u16string file = config.substr(0, config.rfind(u'\\') + 1) + u"vastres.vrb";
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    WCHAR text[260] = {};
    const int n = module ? LoadStringW(module, id, text, 260) : 0;
    if (module) {
        FreeLibrary(module);
    }
    return std::u16string(text, size_t(n > 0 ? n : 0));
}

struct Run {
    std::u16string printer;
    HANDLE manager = nullptr, event = nullptr, notification = nullptr;
    std::thread follower;
    std::atomic<bool> ended{false};
};

void Follow(Run* run) {
    const auto until = std::chrono::steady_clock::now() + kJobWait;
    DWORD job = 0, pages = ~0u;
    while (std::chrono::steady_clock::now() < until) {
        WaitForSingleObject(run->event, 200);
        BYTE record[kJobInfoSize] = {};
        DWORD needed = 0;
        if (GetPrinterStatusA(run->manager, "PrintingJobInfo2", record, sizeof record, &needed) !=
                QZT_OK ||
            needed < kJobPagesOffset + 4) {
            continue;
        }
        const DWORD id = vast::load_le32(record + kJobIdOffset);
        const DWORD count = vast::load_le32(record + kJobPagesOffset);
        if (id != 0 && (id != job || count != pages)) {
            job = id;
            pages = count;
            Say("PrintingJobInfo2 job " + std::to_string(id) + ", " + std::to_string(count) +
                " pages");
        } else if (id == 0 && job != 0) {
            Say("PrintingJobInfo2 job " + std::to_string(job) + " ended");
            run->ended = true;
            return;
        }
    }
}

} // namespace

VAST_EXPORT HANDLE WINAPI SmonDoubleStart(LPCWSTR parameters, BOOL follow) {
    const std::u16string name = PrinterOf(parameters);
    Say("started with " + Utf8(parameters ? parameters : u""));
    HANDLE printer = nullptr;
    if (name.empty() || !OpenPrinterW(const_cast<LPWSTR>(name.c_str()), &printer, nullptr)) {
        Say("no printer \"" + Utf8(name) + "\"");
        return nullptr;
    }
    const std::u16string valueName = ResourceText(printer, kValueNameId);
    const std::u16string subkey = ResourceText(printer, kSubkeyId);
    WCHAR key[260] = {};
    DWORD type = 0, needed = 0;
    const bool named = !valueName.empty() &&
                       GetPrinterDataW(printer, const_cast<LPWSTR>(valueName.c_str()), &type,
                                       reinterpret_cast<BYTE*>(key), sizeof key - 2,
                                       &needed) == ERROR_SUCCESS &&
                       type == REG_SZ;
    ClosePrinter(printer);
    if (!named) {
        Say("no registration named in the printer's data");
        return nullptr;
    }
    Say("printer data " + Utf8(valueName) + " = " + Utf8(key));
    const std::u16string path = std::u16string(key) + u"\\" + subkey;
    HKEY registration = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &registration) !=
        ERROR_SUCCESS) {
        Say("no key " + Utf8(path));
        return nullptr;
    }
    DWORD counter = 0, size = sizeof counter;
    if (RegQueryValueExW(registration, u"ReferenceCounter", nullptr, &type,
                         reinterpret_cast<BYTE*>(&counter), &size) == ERROR_SUCCESS &&
        type == REG_DWORD) {
        Say("ReferenceCounter " + std::to_string(counter));
    }
    RegCloseKey(registration);
    if (!follow) {
        return nullptr;
    }
    auto* run = new Run;
    run->printer = name;
    run->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!run->event ||
        OpenManagerExW(name.c_str(), u"status monitor", 0, &run->manager) != QZT_OK ||
        SetNotificationEventA(run->manager, "PrintingJobInfo2", run->event, &run->notification) !=
            QZT_OK) {
        Say("no manager on \"" + Utf8(name) + "\"");
        if (run->manager) {
            CloseManager(run->manager);
        }
        if (run->event) {
            CloseHandle(run->event);
        }
        delete run;
        return nullptr;
    }
    Say("manager open on \"" + Utf8(name) + "\"");
    run->follower = std::thread(Follow, run);
    return reinterpret_cast<HANDLE>(run);
}

VAST_EXPORT BOOL WINAPI SmonDoubleFinish(HANDLE handle) {
    auto* run = reinterpret_cast<Run*>(handle);
    if (!run) {
        return FALSE;
    }
    run->follower.join();
    const BOOL ended = run->ended;
    KillNotificationEvent(run->manager, run->notification);
    CloseManager(run->manager);
    CloseHandle(run->event);
    delete run;
    return ended;
}
