// What starts beside a job at STARTDOCPOST: the document monitor's
// registration of each output (its ids then go into the job texts and the
// secure-marking records) and the job companion program. Neither stops the
// job: a monitor that fails leaves the job without ids, a companion that
// does not start is not reported.
//
// The companion's path is handed to CreateProcessW as the application name
// and stands quoted at the start of its command line: a bare path with a
// space ("C:\Program Files\...") would otherwise be split, and the system
// would try to run its first word. The printer's name is quoted the same
// way, by the rules the program's start-up code splits its command line
// with (CommandLineToArgvW): a name with spaces stays one argument, and a
// quote inside it can never end the argument and start one of its own.
#include <cstring>
#include <string>

#include "common/ddd/ddd_services.h"
#include "common/io/drvesc.h"
#include "common/io/prn.h"
#include "common/printer/prn_data.h"
#include "fax_list.h"
#include "qjv.h"
#include "send_internal.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

constexpr WORD kCompanionEntry = 23;
constexpr UINT kLocaleText = 5146;
constexpr size_t kTrayOffset = 302;
constexpr size_t kDuplexOffset = 94; // dmDuplex of the public devmode
constexpr int kPrinterNameChars = 256;

// `text` as one argument of a command line: in double quotes, a quote
// inside escaped by a backslash, the backslashes before a quote (or before
// the closing quote) doubled.
std::u16string QuoteArgument(const std::u16string& text) {
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, u'\\');
    out += u'"';
    return out;
}

void FreeMarkRecords(DOCEVENTCTX* c) {
    if (c->markRecords) {
        GlobalFree(c->markRecords);
    }
    c->markRecords = nullptr;
    c->markRecordsSize = 0;
}

} // namespace

int docev_RunDocumentMonitor(HANDLE printer) {
    return docev_RunDocumentMonitorFor(docev_FindContext(printer));
}

int docev_RunDocumentMonitorFor(DOCEVENTCTX* c) {
    if (!c) {
        return 1;
    }
    const DRVDEVMODEEX* dm = &c->devmode;
    const DEVDATA* dd = &c->devData;
    if (docev_Setting(dm, dd, 1333) == 0 || docev_Setting(dm, dd, 8201) == 0 ||
        docev_Setting(dm, dd, 1321) == 0 || qjv_CheckTracel() != 1) {
        return 1;
    }
    DDDSET* set = ddd_Open(c->printer);
    if (!set) {
        return 1;
    }
    // The outputs: a fax job registers each destination, or one output
    // standing for all of them; a marked job each marked output.
    DWORD count = 1;
    WORD each = 0;
    WORD destinations = 0;
    bool marking = false;
    if (c->faxJob) {
        each = WORD(docev_Setting(dm, dd, 379));
        destinations = WORD(docev_Setting(dm, dd, 380));
        count = each == 0 ? destinations : 1;
    } else if (docev_Setting(dm, dd, 1339) != 0 && c->olqEnabled) {
        marking = true;
        count = c->olqOutputs;
        FreeMarkRecords(c);
        c->markRecords = static_cast<BYTE*>(GlobalAlloc(GPTR, size_t(count) * MARK_RECORD_SIZE));
        if (!c->markRecords) {
            ddd_Close(set);
            return 1;
        }
        c->markRecordsSize = count * MARK_RECORD_SIZE;
    }
    // The count is a u16 in front of the ids.
    count = count > 0xFFFF ? 0xFFFF : count;
    auto* ids = static_cast<BYTE*>(GlobalAlloc(GPTR, size_t(count) * MONITOR_ID_SIZE + 2));
    if (!ids) {
        FreeMarkRecords(c);
        ddd_Close(set);
        return 1;
    }
    vast::store_le16(ids, WORD(count));

    void* list = nullptr;
    QJVREQUEST r{};
    r.resources = ui_GetResourceModule();
    r.printer = c->printer;
    r.dddMain = set->main;
    r.dddChained = set->chained;
    r.devmode = &c->devmode;
    r.devData = &c->devData;
    r.documentName = c->documentName;
    if (c->faxJob) {
        list = fax_LoadSendList(c->printer, c->faxList ? c->faxListSize : 0, c->faxList, nullptr);
        r.faxJob = list ? 1 : 0;
        r.faxList = list;
        // One registration per destination, or one whose copy number is
        // the destination count.
        r.destinations = r.faxJob ? (each == 0 ? 1 : destinations) : 0;
    }
    int result = 1;
    for (DWORD i = 0; i < count; ++i) {
        r.destination = c->faxJob && each == 0 ? WORD(i) : 0;
        char* id = reinterpret_cast<char*>(ids + 2 + size_t(i) * MONITOR_ID_SIZE);
        HANDLE session = qjv_RegisterJob(&r, id);
        if (!session || qjv_RunTracel(session) != QJV_DONE) {
            result = -1;
            break;
        }
    }
    if (result == 1 && marking) {
        for (DWORD i = 0; i < count; ++i) {
            BYTE* mark = c->markRecords + size_t(i) * MARK_RECORD_SIZE;
            vast::store_le32(mark, i + 1);
            std::memcpy(mark + 4, ids + 2 + size_t(i) * MONITOR_ID_SIZE, MONITOR_ID_SIZE);
        }
    }
    if (list) {
        fax_FreeSendList(list);
    }
    if (c->monitorIds) {
        GlobalFree(c->monitorIds);
        c->monitorIds = nullptr;
    }
    if (result == 1) {
        c->monitorIds = ids;
    } else {
        GlobalFree(ids);
        FreeMarkRecords(c);
    }
    ddd_Close(set);
    return result;
}

int docev_StartJobHelper(HANDLE printer, HDC dc, DWORD jobId) {
    return docev_StartJobHelperFor(docev_FindContext(printer), dc, jobId);
}

int docev_StartJobHelperFor(DOCEVENTCTX* c, HDC dc, DWORD jobId) {
    if (!c ||
        docev_Escape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof c->devmode, &c->devmode) <= 0) {
        return -1;
    }
    DDDSET* set = ddd_Open(c->printer);
    if (!set) {
        return -1;
    }
    if (!prn_ReadDeviceData(c->printer, &c->devData, set)) {
        ddd_Close(set);
        return -1;
    }
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(c->printer, 2));
    if (!info || !info->pPrinterName) {
        if (info) {
            GlobalFree(info);
        }
        ddd_Close(set);
        return -1;
    }
    std::u16string name(info->pPrinterName);
    GlobalFree(info);
    if (name.size() > size_t(kPrinterNameChars)) {
        name.resize(kPrinterNameChars);
    }
    name = QuoteArgument(name);
    WCHAR id[16] = {};
    ui_Format(id, 16, u"%d", jobId);
    WCHAR locale[5] = {};
    LoadStringW(ui_GetResourceModule(), kLocaleText, locale, 5);

    LPWSTR path = ddd_GetDLLNameFromFile(c->printer, set->main, kCompanionEntry);
    if (path) {
        const std::u16string quoted = std::u16string(u"\"") + path + u"\"";
        const size_t chars = quoted.size() + std::char_traits<char16_t>::length(locale) +
                             name.size() + std::char_traits<char16_t>::length(id) + 132;
        auto* line = static_cast<LPWSTR>(GlobalAlloc(GPTR, chars * sizeof(WCHAR)));
        if (line) {
            const BYTE* dm = reinterpret_cast<const BYTE*>(&c->devmode);
            const int tray = vast::load_le16(dm + kTrayOffset);
            const int duplex = SHORT(vast::load_le16(dm + kDuplexOffset));
            ui_Format(line, int(chars), JOBHELPER_CMDLINE, quoted.c_str(), id, locale, tray,
                      name.c_str(), duplex);
            STARTUPINFOW startup{};
            startup.cb = sizeof startup;
            PROCESS_INFORMATION process{};
            if (CreateProcessW(path, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process)) {
                // Not waited for: its end and result do not concern the job.
                CloseHandle(process.hProcess);
                CloseHandle(process.hThread);
            }
            GlobalFree(line);
        }
        GlobalFree(path);
    }
    ddd_Close(set);
    return 1;
}
