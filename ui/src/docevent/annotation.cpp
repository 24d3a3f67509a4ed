// The job's own records built at STARTDOC: the annotation texts printed on
// the pages (user, host, document, date and time), the origin of the job
// for the secure-marking library, and the marking settings applied to that
// library to learn how many outputs the job makes.
//
// Only the date and time asked for are formatted; the one not asked for
// stays empty, so the graphics library, which keeps the texts that are not
// empty, never prints it. The time is formatted into a local buffer and cut
// to its 7-character field, whatever the resource string says.
#include <cstring>
#include <string>

// The secure-marking library's own job record is not the one of the
// document events; only its entry points are used here.
#include "olq.h"
#undef OLQ_JOBINFO_SIZE

#include "common/ddd/ddd_services.h"
#include "common/io/prn.h"
#include "send_internal.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kUserOnlyHost = 0x2000000;
constexpr UINT kTimeFormat = 5178;
constexpr UINT kDateFormats[3] = {5179, 5180, 5181}; // LOCALE_IDATE 0, 1, 2
constexpr int kUserChars = 64;
constexpr int kHostChars = 32;
constexpr int kDocChars = 261;
constexpr int kDateChars = 11;
constexpr int kTimeChars = 7;

WCHAR* Field(BYTE* record, size_t offset) { return reinterpret_cast<WCHAR*>(record + offset); }

// Copies at most chars - 1 characters and terminates.
void Put(BYTE* record, size_t offset, int chars, const std::u16string& text) {
    WCHAR* field = Field(record, offset);
    const size_t n = text.size() < size_t(chars - 1) ? text.size() : size_t(chars - 1);
    std::memcpy(field, text.data(), n * sizeof(WCHAR));
    field[n] = 0;
}

void Clear(BYTE* record, size_t offset, int chars) {
    std::memset(record + offset, 0, size_t(chars) * sizeof(WCHAR));
}

std::u16string UserName() {
    WCHAR name[1024] = {};
    DWORD length = 1024;
    if (!docev_GetUserName(name, &length)) {
        return {};
    }
    name[1023] = 0;
    return name;
}

// At most `bytes` bytes in the ANSI code page, never half a double-byte
// character; a text without an ANSI form is cut by characters.
std::u16string CutAnsi(const std::u16string& text, DWORD bytes) {
    BOOL cut = FALSE;
    LPWSTR shorter = ui_TruncateAnsi(text.c_str(), bytes, &cut);
    if (!shorter) {
        return text.substr(0, bytes);
    }
    std::u16string out(shorter);
    GlobalFree(shorter);
    return out;
}

int DateOrder() {
    WCHAR text[3] = {};
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IDATE, text, 3);
    if (n <= 0 || text[0] < u'0' || text[0] > u'9') {
        return 2;
    }
    int value = text[0] - u'0';
    if (text[1] >= u'0' && text[1] <= u'9') {
        value = value * 10 + (text[1] - u'0');
    }
    return value > 2 ? 2 : value;
}

} // namespace

int docev_BuildAnnotation(const DRVDEVMODEEX* devmode, LPCWSTR documentName, DDDSET* set,
                          BYTE record[ANNOTATION_INFO_SIZE]) {
    const auto asked = [&](WORD id) { return docev_Setting(devmode, nullptr, id) == 1; };
    DWORD any = 0;
    std::u16string user;
    bool haveUser = false;
    if (asked(1296)) {
        user = UserName();
        haveUser = true;
        Put(record, ANN_USER_OFFSET, kUserChars, user);
        any = 1;
    } else {
        Clear(record, ANN_USER_OFFSET, kUserChars);
    }
    if (asked(1297)) {
        if (!haveUser) {
            user = UserName();
        }
        std::u16string host = user;
        if (!ddd_HasCapability(set, kUserOnlyHost)) {
            WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
            DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
            host += u"\\";
            host += GetComputerNameW(computer, &size) ? std::u16string(computer) : u"UnkownHost";
        }
        Put(record, ANN_HOST_OFFSET, kHostChars, CutAnsi(host, kHostChars - 1));
        any = 1;
    } else {
        Clear(record, ANN_HOST_OFFSET, kHostChars);
    }
    if (asked(1298)) {
        Put(record, ANN_DOC_OFFSET, kDocChars, documentName ? documentName : u"");
        any = 1;
    } else {
        Clear(record, ANN_DOC_OFFSET, kDocChars);
    }
    if (asked(1299)) {
        any = 1;
    }
    const bool date = asked(1300);
    const bool time = asked(1301);
    Clear(record, ANN_DATE_OFFSET, kDateChars);
    Clear(record, ANN_TIME_OFFSET, kTimeChars);
    if (!date && !time) {
        vast::store_le32(record + ANN_ANY_OFFSET, any);
        return 1;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    HMODULE module = ui_GetResourceModule();
    if (date) {
        WCHAR month[8], day[8], format[12] = {};
        // The month and day go as texts: the formatter has no widths.
        wsprintfW(month, u"%02d", int(now.wMonth));
        wsprintfW(day, u"%02d", int(now.wDay));
        if (LoadStringW(module, kDateFormats[DateOrder()], format, 12) > 0) {
            ui_Format(Field(record, ANN_DATE_OFFSET), kDateChars, format, int(now.wYear),
                      static_cast<LPCWSTR>(month), static_cast<LPCWSTR>(day));
        }
    }
    if (time) {
        WCHAR format[10] = {}, text[64] = {};
        if (LoadStringW(module, kTimeFormat, format, 10) > 0) {
            _snwprintf(text, 63, format, int(now.wHour), int(now.wMinute));
            Put(record, ANN_TIME_OFFSET, kTimeChars, text);
        }
    }
    vast::store_le32(record + ANN_ANY_OFFSET, 1);
    return 1;
}

int docev_BuildJobOrigin(HANDLE printer, const DOCINFOW* info, BYTE record[OLQ_JOBINFO_SIZE]) {
    WCHAR* chars = reinterpret_cast<WCHAR*>(record);
    DWORD size = OLQJI_DOCUMENT_CHARS;
    if (!GetComputerNameW(chars + OLQJI_COMPUTER_CHARS, &size)) {
        return 0;
    }
    if (info && info->lpszDocName) {
        lstrcpynW(chars + OLQJI_DOCUMENT_CHARS, info->lpszDocName, 261);
    }
    DWORD length = 257;
    const int user = docev_GetUserName(chars + OLQJI_USER_CHARS, &length);
    auto* printerInfo = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(printer, 2));
    if (!printerInfo) {
        return 0;
    }
    const int room = OLQ_JOBINFO_SIZE / int(sizeof(WCHAR)) - OLQJI_PRINTER_CHARS;
    if (printerInfo->pPrinterName) {
        lstrcpynW(chars + OLQJI_PRINTER_CHARS, printerInfo->pPrinterName, room);
    }
    GlobalFree(printerInfo);
    return user ? 1 : 0;
}

int docev_ApplyOlqSettings(DDDFILE* dataFile, LPCWSTR printerName, LPCWSTR modelName,
                           DWORD settingsSize, const BYTE* settings, DWORD state[2]) {
    DWORD capabilities[DDD_CAP_WORDS] = {};
    if (!ddd_GetCapabilities(dataFile, capabilities)) {
        return 1;
    }
    const int enabled = olq_IsEnabledForPrinter(capabilities, modelName);
    if (enabled <= 0) {
        return 1; // no marking for this printer: the state stays cleared
    }
    OLQHANDLE* handle = nullptr;
    if (olq_CreateHandle(printerName, modelName, 0, &handle) != OLQ_OK) {
        return 0;
    }
    OLQSETTINGS block{settingsSize, const_cast<BYTE*>(settings), 0, 0};
    DWORD outputs = 0;
    int result = 0;
    if (olq_ApplySettings(handle, &block, &outputs) == OLQ_OK) {
        state[0] = DWORD(enabled);
        state[1] = outputs;
        result = 1;
    }
    olq_ReleaseHandle(handle);
    return result;
}
