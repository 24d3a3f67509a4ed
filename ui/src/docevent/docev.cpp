// GDI's document events on a DC of this printer: the dispatch of
// DrvDocumentEvent, the per-DC contexts, the devmode handed to GDI for a DC
// (the job's DRVDEVMODEEX with the 24-byte tail the graphics library reads
// at DrvEnablePDEV) and the start of a document, which reads the job's
// devmode and settings back and checks what the job needs before it goes.
//
// Decisions taken here:
// - The context list's lock is made when the library loads and deleted when
//   it unloads. Making it with the first context and deleting it with the
//   last would let a thread create or delete it while another thread is
//   inside it.
// - The devmode handed to GDI is recognised by dmSize (item 4) plus
//   dmDriverExtra (item 5) and written with dmDriverExtra 5,356: the items
//   as the item table numbers them.
// - The page record's margins are read in portrait and put by side in the
//   order the graphics library reads the tail: left, right, top, bottom
//   (margin_GetForPage).
// - A fax job's send list is taken at STARTDOC from the job's settings (the
//   job settings file's fax record or the N_Dev blob), else from the
//   printer's stored "FaxSendList"; STARTDOCPOST sends it.
// - A fax job whose job header carries its destinations is checked at
//   STARTDOC: a list whose count is not the job's destination count would
//   print with no destinations at all, and a destination its header line
//   cannot carry would fail the job later without a word. Either fails the
//   document here, with a message naming the counts or the destination.
#include "ui/docevent/docev.h"

#include <cstring>

#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "common/ddd/paper.h"
#include "common/io/drvesc.h"
#include "common/io/prn.h"
#include "common/items/funcid.h"
#include "common/items/item.h"
#include "common/printer/prn_data.h"
#include "common/services/mod.h"
#include "fax_list.h"
#include "send_internal.h"
#include "ui/devmode/dm_merge.h"
#include "ui/devmode/dm_paper.h"
#include "ui/devmode/opt_list.h"
#include "ui/fax/tempfiles.h"
#include "ui/margins/margins.h"
#include "ui/settings/xset.h"
#include "ui/sheet/anno.h"
#include "ui/util/uihelp.h"
#include "vast/bytes.h"
#include "win32/loader.h"
#include "win32/memory.h"
#include "win32/registry.h"
#include "win32/sync.h"
#include "win32/system.h"

namespace {

// Settings the document events read.
constexpr WORD kPageParamsOn = 387;  // byte: put the page record into the tail
constexpr WORD kMarginsPerUser = 463; // byte: 1 the user's margins
constexpr WORD kJobType = 334;        // byte
constexpr WORD kSettingsFile = 374;   // wide text: the job settings file
constexpr WORD kSettingsPerUser = 439; // 1: the job's settings in the user's key
constexpr WORD kMarkingOn = 1339;
constexpr DWORD kUserIdOffset = 1134; // device setting 5129 in the device data, 25 characters

constexpr WORD kFaxDestinations = 380; // the job's destination count
constexpr WORD kFaxOneJob = 381;        // 1: the list goes as one job, no header lines
constexpr DWORD kCapFaxEncoded = DDD_CAP_BIT(30); // "@FAEN=" lines
constexpr DWORD kCapQuotedAttr = DDD_CAP_BIT(18); // lines inside "@PJL SET JOBATTR="

constexpr UINT kJobTextMissing = 9328;
constexpr UINT kFaxCountMismatch = 9329;
constexpr UINT kFaxBadDestination = 9330;
constexpr UINT kErrorCaption = 6;
constexpr DWORD kFaxMessageChars = 1024;

constexpr DWORD kNameChars = 260;
constexpr DWORD kUserChars = 257;
constexpr DWORD kSelfPathChars = 261;

const WCHAR kWinlogonKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const WCHAR kPipePrefix[] = u"\\\\.\\pipe\\";

// The list of contexts, the newest first, and its one lock, which lives as
// long as the library is loaded.
struct ContextList {
    CRITICAL_SECTION lock;
    DOCEVENTCTX* head = nullptr;
    ContextList() { InitializeCriticalSection(&lock); }
    ~ContextList() { DeleteCriticalSection(&lock); }
};
ContextList g_contexts;

class ListGuard {
  public:
    ListGuard() { EnterCriticalSection(&g_contexts.lock); }
    ~ListGuard() { LeaveCriticalSection(&g_contexts.lock); }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;
};

// An escape answered above 0.
bool Send(HDC dc, int escape, DWORD inSize, const void* in, DWORD outSize = 0, void* out = nullptr) {
    return docev_Escape(dc, escape, inSize, in, outSize, out) > 0;
}

// A wide text setting; null when it cannot be read.
LPCWSTR Text(const void* devmode, const void* devData, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, const_cast<void*>(devmode), const_cast<void*>(devData), &type, &size,
                      &value) != ITEM_OK ||
        type != ITEMTYPE_STRING) {
        return nullptr;
    }
    return reinterpret_cast<LPCWSTR>(value);
}

// ASCII letters compared without case over the prefix's length.
bool BeginsWithNoCase(LPCWSTR text, LPCWSTR prefix) {
    auto fold = [](WCHAR c) { return c >= u'A' && c <= u'Z' ? WCHAR(c + 32) : c; };
    for (; *prefix; ++text, ++prefix) {
        if (fold(*text) != fold(*prefix)) {
            return false;
        }
    }
    return true;
}

bool OnlySpaces(LPCWSTR text) {
    for (; *text; ++text) {
        if (*text != u' ' && *text != 0x3000) {
            return false;
        }
    }
    return true;
}

void FreeBlock(BYTE*& block) {
    if (block) {
        GlobalFree(block);
        block = nullptr;
    }
}

// The devmode a POST event gives back: the input points to its pointer.
void FreeGivenDevmode(PVOID input) {
    if (!input) {
        return;
    }
    PDEVMODEW devmode = *static_cast<PDEVMODEW*>(input);
    if (devmode) {
        GlobalFree(devmode);
    }
}

DWORD FaxListSize(const void* list) {
    return FAXLIST_HEADER_SIZE + DWORD(fax_GetListCount(list)) * FAXLIST_ENTRY_SIZE;
}

// Takes a loaded fax send list (freed here when it is not one).
void TakeFaxList(DOCEVENTCTX* context, void* list) {
    if (!list) {
        return;
    }
    const BYTE* bytes = static_cast<const BYTE*>(list);
    if (std::memcmp(bytes, u"DFAX001", 14) != 0) {
        GlobalFree(list);
        return;
    }
    FreeBlock(context->faxList);
    context->faxList = static_cast<BYTE*>(list);
    context->faxListSize = FaxListSize(list);
}

// The job's extended settings into the job devmode's extension, and the
// marking settings into the context when asked: the job settings file (a
// pipe is never opened), else the user's key or printer data, else the
// printer's default block.
void LoadJobSettings(DOCEVENTCTX* context, HANDLE printer, DDDSET* set, bool marking) {
    void* ext = context->devmode.dmExtension;
    void* fax = nullptr;
    void* settings = nullptr;
    DWORD settingsSize = 0;
    void** markingOut = marking ? &settings : nullptr;
    LPCWSTR path = Text(&context->devmode, &context->devData, kSettingsFile);
    bool loaded = false;
    if (path && *path && !BeginsWithNoCase(path, kPipePrefix)) {
        loaded = xset_Load(printer, set, path, XSET_TARGET_FILE, &fax, ext, markingOut,
                           &settingsSize) != 0;
    }
    if (!loaded) {
        const int target = docev_Setting(&context->devmode, &context->devData, kSettingsPerUser) == 1
                               ? XSET_TARGET_USER
                               : XSET_TARGET_PRINTER;
        loaded = xset_Load(printer, set, nullptr, target, &fax, ext, markingOut, &settingsSize) != 0;
    }
    if (!loaded) {
        xset_GetDefaultNDev(printer, ext);
        return;
    }
    TakeFaxList(context, fax);
    if (settings) {
        FreeBlock(context->olqSettings);
        context->olqSettings = static_cast<BYTE*>(settings);
        context->olqSettingsSize = settingsSize;
    }
}

// The secure-marking data the graphics library holds, into the context.
void ReadMarkingData(DOCEVENTCTX* context, HDC dc) {
    WORD selector = 0;
    BYTE sizeBytes[4] = {};
    if (!Send(dc, DRVESC_GETOLQDATA, sizeof selector, &selector, sizeof sizeBytes, sizeBytes)) {
        return;
    }
    const DWORD size = vast::load_le32(sizeBytes);
    if (size == 0) {
        return;
    }
    auto* data = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    if (!data) {
        return;
    }
    selector = 1;
    if (!Send(dc, DRVESC_GETOLQDATA, sizeof selector, &selector, size, data)) {
        GlobalFree(data);
        return;
    }
    FreeBlock(context->olqData);
    FreeBlock(context->olqSettings);
    context->olqData = data;
    context->olqDataSize = size;
    context->olqSettingsSize = 0;
}

// Marking settings made from the marking data when none were loaded, then
// applied: 1; 0 when the copy could not be made (the steps go on); -1 when
// the data file or the model name is missing or the library fails.
int ApplyMarking(DOCEVENTCTX* context, DDDSET* set) {
    int result = 1;
    if (!context->olqSettings && context->olqData) {
        auto* copy = static_cast<BYTE*>(GlobalAlloc(GPTR, context->olqDataSize));
        if (copy) {
            std::memcpy(copy, context->olqData, context->olqDataSize);
            context->olqSettings = copy;
            context->olqSettingsSize = context->olqDataSize;
        } else {
            result = 0;
        }
    }
    LPCWSTR model = Text(&context->devmode, &context->devData, FUNCID_MODEL_NAME);
    if (!set->main || !model) {
        return -1;
    }
    // dmDeviceName: 32 characters, not always terminated.
    WCHAR printerName[33] = {};
    std::memcpy(printerName, context->devmode.dm.dmPublic, 32 * sizeof(WCHAR));
    DWORD state[2] = {};
    if (docev_ApplyOlqSettings(set->main, printerName, model, context->olqSettingsSize,
                               context->olqSettings, state) == 0) {
        return -1;
    }
    context->olqEnabled = state[0];
    context->olqOutputs = state[1];
    return result;
}

} // namespace

// ---------------------------------------------------------------------------
// The context list

namespace {

HMODULE docev_LoadSelf() {
    const HMODULE module = mod_GetHandle();
    WCHAR path[kSelfPathChars] = {};
    if (!module || GetModuleFileNameW(module, path, kSelfPathChars) == 0) {
        return nullptr;
    }
    return LoadLibraryW(path);
}

} // namespace

DOCEVENTCTX* docev_CreateContext(HANDLE printer) {
    ListGuard guard;
    auto* context = static_cast<DOCEVENTCTX*>(GlobalAlloc(GPTR, sizeof(DOCEVENTCTX)));
    if (!context) {
        return nullptr;
    }
    context->printer = printer;
    context->next = g_contexts.head;
    g_contexts.head = context;
    docev_ResetContext(context);
    context->self = docev_LoadSelf();
    return context;
}

DOCEVENTCTX* docev_FindContext(HANDLE printer) {
    ListGuard guard;
    for (DOCEVENTCTX* c = g_contexts.head; c; c = c->next) {
        if (c->printer == printer) {
            return c;
        }
    }
    return nullptr;
}

int docev_DeleteContext(HANDLE printer) {
    DOCEVENTCTX* found = nullptr;
    {
        ListGuard guard;
        for (DOCEVENTCTX** link = &g_contexts.head; *link; link = &(*link)->next) {
            if ((*link)->printer == printer) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    if (found) {
        docev_FreeJobData(found);
        if (found->self) {
            FreeLibrary(found->self);
        }
        GlobalFree(found);
    }
    return 1;
}

void docev_ResetContext(DOCEVENTCTX* context) {
    if (!context) {
        return;
    }
    context->uiFlag = 0;
    context->faxJob = 0;
    context->jobState = 0;
    context->networkWarning = 0;
    context->documentName[0] = 0;
    context->userName[0] = 0;
    std::memset(context->annotation, 0, 4);
    context->jobTextTable = nullptr;
    context->faxListSize = 0;
    context->faxList = nullptr;
    std::memset(context->restore, 0, sizeof context->restore);
    std::memset(context->olqJobInfo, 0, sizeof context->olqJobInfo);
    context->olqEnabled = 0;
    context->olqOutputs = 0;
    context->olqSettingsSize = 0;
    context->olqSettings = nullptr;
    context->olqDataSize = 0;
    context->olqData = nullptr;
    context->markRecordsSize = 0;
    context->markRecords = nullptr;
}

void docev_FreeJobData(DOCEVENTCTX* context) {
    if (!context) {
        return;
    }
    FreeBlock(context->jobTextTable);
    FreeBlock(context->monitorIds);
    FreeBlock(context->faxList);
    FreeBlock(context->olqSettings);
    FreeBlock(context->olqData);
    FreeBlock(context->markRecords);
    context->faxListSize = 0;
    context->olqSettingsSize = 0;
    context->olqDataSize = 0;
    context->markRecordsSize = 0;
}

// ---------------------------------------------------------------------------
// The devmode GDI keeps for a DC

int docev_GetPageParams(WORD record[6], HANDLE printer, const DRVDEVMODEEX* devmode) {
    if (!record || !devmode || docev_Setting(devmode, nullptr, kPageParamsOn) == 0) {
        return 1;
    }
    const WORD paper = WORD(docev_Setting(devmode, nullptr, FUNCID_PAPER_SIZE));
    WORD matched = 0;
    if (paper_CodeForForm(printer, paper, &matched) != PRN_FORM_OK) {
        return 1;
    }
    const BOOL perUser = docev_Setting(devmode, nullptr, kMarginsPerUser) == 1;
    LONG margins[4] = {MARGIN_DEFAULT, MARGIN_DEFAULT, MARGIN_DEFAULT, MARGIN_DEFAULT};
    margin_GetForPage(printer, matched, perUser, margins);
    record[0] = paper;
    record[1] = matched;
    for (int i = 0; i < 4; ++i) {
        record[2 + i] = WORD(margins[i]);
    }
    return 1;
}

int docev_MakeGdiDevmode(HANDLE printer, const DEVMODEW* given, PDEVMODEW* output) {
    if (given) {
        // GDI keeps a devmode that already carries the tail.
        void* dm = const_cast<DEVMODEW*>(given);
        DWORD size = 0, extra = 0;
        if (item_GetNumber(FUNCID_SIZE, dm, nullptr, &size) &&
            item_GetNumber(FUNCID_DRIVER_EXTRA, dm, nullptr, &extra) &&
            size + extra == DOCEV_DEVMODE_SIZE &&
            vast::load_le16(reinterpret_cast<const BYTE*>(given) + DRVDEVMODEEX_SIZE) ==
                DOCEV_TAIL_SIZE) {
            return 1;
        }
    }
    if (!output) {
        return -1;
    }
    int result = -1;
    BYTE* devmode = nullptr;
    void* devData = GlobalAlloc(GPTR, DEVDATA_SIZE);
    DDDSET* set = devData ? ddd_Open(printer) : nullptr;
    if (set && prn_ReadDeviceData(printer, devData, set)) {
        devmode = static_cast<BYTE*>(GlobalAlloc(GPTR, DOCEV_DEVMODE_SIZE));
    }
    if (devmode && dm_BuildGdiDevmode(devmode, printer, set, devData, given) == 1) {
        auto* job = reinterpret_cast<DRVDEVMODEEX*>(devmode);
        DOCEVENT_DEVMODE_TAIL tail{};
        tail.size = DOCEV_TAIL_SIZE;
        docev_GetPageParams(tail.pageRecord, printer, job);
        tail.specialForm = DWORD(cfg_IsSpecialFormMode(set, devData));
        tail.colourAttr = item_IsAttrSet(FUNCID_COLOR_MODE, set->modelSettings) ? 1 : 0;
        std::memcpy(devmode + DRVDEVMODEEX_SIZE, &tail, sizeof tail);
        const WORD extra = DOCEV_DRIVER_EXTRA;
        if (item_SetValue(FUNCID_DRIVER_EXTRA, devmode, nullptr, ITEMTYPE_UINT16, sizeof extra,
                          &extra) == ITEM_OK) {
            *output = reinterpret_cast<PDEVMODEW>(devmode);
            devmode = nullptr;
            result = 1;
        }
    }
    if (devmode) {
        GlobalFree(devmode);
    }
    if (set) {
        ddd_Close(set);
    }
    if (devData) {
        GlobalFree(devData);
    }
    return result;
}

// ---------------------------------------------------------------------------
// The start of a document

int docev_GetUserName(LPWSTR buffer, DWORD* length) {
    if (!buffer || !length || *length == 0) {
        return 0;
    }
    const DWORD room = *length;
    int answer = 1;
    DWORD got = room;
    if (!GetUserNameW(buffer, &got) || lstrcmpW(buffer, u"SYSTEM") == 0) {
        // A service (or no user at all): the machine's default sign-in name.
        std::memset(buffer, 0, room * sizeof(WCHAR));
        HKEY key = nullptr;
        DWORD size = 0;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWinlogonKey, 0, KEY_READ, &key) != ERROR_SUCCESS ||
            RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr, nullptr, &size) !=
                ERROR_SUCCESS ||
            size > room * sizeof(WCHAR)) {
            answer = 0;
        } else if (RegQueryValueExW(key, u"DefaultUserName", nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
            RegCloseKey(key);
            buffer[0] = 0;
            return 0;
        }
        if (key) {
            RegCloseKey(key);
        }
        buffer[room - 1] = 0;
    }
    if (OnlySpaces(buffer)) {
        lstrcpynW(buffer, u"UnknownUser", int(room));
        *length = DWORD(lstrlenW(buffer));
    }
    return answer;
}

int docev_CheckJobText(HDC dc, HANDLE printer) {
    if (!dc) {
        return -1;
    }
    DOCEVENTCTX* context = docev_FindContext(printer);
    if (!context) {
        return 1;
    }
    const DWORD jobType = docev_Setting(&context->devmode, &context->devData, kJobType);
    const BYTE* userId = reinterpret_cast<const BYTE*>(&context->devData) + kUserIdOffset;
    if ((jobType == 1 || jobType == 2) && vast::load_le16(userId) == 0) {
        ui_MessageBoxRes(nullptr, kErrorCaption, nullptr, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL,
                         kJobTextMissing, nullptr);
        return -1;
    }
    return 1;
}

namespace {

// The refusal of a fax list: a system-modal box without owner, as the
// other refusals at the start of a document.
void FaxRefusal(UINT id, const UIFMTARG* args, int count) {
    LPWSTR text = nullptr;
    if (ui_LoadFormatEx(ui_GetResourceModule(), id, kFaxMessageChars, &text, args, count) &&
        text) {
        ui_MessageBoxRes(nullptr, kErrorCaption, nullptr, MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL,
                         UI_NO_STRING, text);
    }
    if (text) {
        GlobalFree(text);
    }
}

// A destination's number or address as a message shows it: one line.
std::u16string ShownAddress(const BYTE entry[FAXLIST_ENTRY_SIZE]) {
    std::u16string text;
    for (size_t i = 0; i + 1 < FAXENTRY_ADDRESS_SIZE; i += 2) {
        const WCHAR c = vast::load_le16(entry + FAXENTRY_ADDRESS + i);
        if (!c) {
            break;
        }
        text.push_back(c < 0x20 || c == 0x7F ? u' ' : c);
    }
    return text;
}

} // namespace

int docev_CheckFaxList(DOCEVENTCTX* context, DDDSET* set) {
    if (!context || !set || !context->faxJob || !context->faxList ||
        docev_Setting(&context->devmode, &context->devData, kFaxOneJob) == 1) {
        return 1;
    }
    // The count the graphics library holds the list against.
    const WORD expected = WORD(item_GetEffective(&context->devmode, &context->devData,
                                                 kFaxDestinations, ITEMTYPE_UINT16));
    const WORD count = fax_GetListCount(context->faxList);
    if (count != expected) {
        const UIFMTARG args[] = {expected, count};
        FaxRefusal(kFaxCountMismatch, args, 2);
        return -1;
    }
    // Each destination's header line as the graphics library will write it.
    FAXDIAL dial;
    fax_ReadDialSettings(&context->devmode, &context->devData, &dial);
    const int mode = ddd_HasCapability(set, kCapFaxEncoded) ? 2 : 1;
    const BOOL quoted = ddd_HasCapability(set, kCapQuotedAttr);
    for (WORD i = 0; i < count; ++i) {
        BYTE entry[FAXLIST_ENTRY_SIZE];
        char line[512];
        int length = 0;
        if (!fax_GetListEntry(context->faxList, i, entry)) {
            return -1;
        }
        if (!fax_MakeDestinationAttr(mode, entry, &dial, sizeof line, quoted, FALSE, line,
                                     &length)) {
            const std::u16string shown = ShownAddress(entry);
            const UIFMTARG args[] = {DWORD(i) + 1, reinterpret_cast<UIFMTARG>(shown.c_str())};
            FaxRefusal(kFaxBadDestination, args, 2);
            return -1;
        }
    }
    return 1;
}

namespace {

// Steps after the driver data is open; -1 at a failure that ends them.
int StartDocSteps(DOCEVENTCTX* context, HANDLE printer, HDC dc, DDDSET* set) {
    DWORD userChars = kUserChars;
    if (!prn_ReadDeviceData(printer, &context->devData, set) ||
        docev_GetUserName(context->userName, &userChars) != 1 ||
        !Send(dc, DRVESC_GETRESTOREINFO, 0, nullptr, RESTORE_INFO_SIZE, context->restore)) {
        return -1;
    }
    ReadMarkingData(context, dc);
    fax_CleanTempFiles(set, nullptr, nullptr);
    const bool marking =
        context->olqData || docev_Setting(&context->devmode, &context->devData, kMarkingOn) != 0;
    LoadJobSettings(context, printer, set, marking);
    int result = 1;
    if (marking) {
        const int applied = ApplyMarking(context, set);
        if (applied == -1) {
            return -1;
        }
        if (applied == 0) {
            result = -1;
        }
    }
    BYTE reply[4] = {};
    if (!Send(dc, DRVESC_ISFAXJOB, 0, nullptr, sizeof reply, reply)) {
        return -1;
    }
    context->faxJob = vast::load_le32(reply);
    if (context->faxJob && !context->faxList) {
        TakeFaxList(context, fax_LoadSendList(printer, 0, nullptr, nullptr));
    }
    if (result == 1 &&
        (docev_CheckJobText(dc, printer) != 1 || docev_CheckFaxList(context, set) != 1 ||
         docev_PromptAtPrintTime(&context->devmode, &context->devData, set, printer) == -1)) {
        result = -1;
    }
    // The annotation prints with the font its page's face, size, bold and
    // italic make, whatever the record stored with them holds.
    anno_ComposeFont(reinterpret_cast<BYTE*>(&context->devmode),
                     reinterpret_cast<BYTE*>(&context->devData));
    if (!Send(dc, DRVESC_SETDEVMODE, DRVDEVMODEEX_SIZE, &context->devmode)) {
        result = -1;
    }
    if (docev_BuildAnnotation(&context->devmode, context->documentName, set,
                              context->annotation) == -1) {
        result = -1;
    }
    return result;
}

} // namespace

int docev_OnStartDoc(HANDLE printer, HDC dc, PVOID input) {
    DOCEVENTCTX* context = dc ? docev_FindContext(printer) : nullptr;
    if (!context) {
        return -1;
    }
    docev_FreeJobData(context);
    docev_ResetContext(context);

    context->uiFlag = 1;
    if (!Send(dc, DRVESC_SETUIFLAG, sizeof context->uiFlag, &context->uiFlag) ||
        !Send(dc, DRVESC_GETDEVMODE, 0, nullptr, dm_GetSize(0), &context->devmode)) {
        return -1;
    }
    context->documentName[0] = 0;
    const DOCINFOW* info = input ? *static_cast<const DOCINFOW* const*>(input) : nullptr;
    if (info) {
        if (info->lpszDocName) {
            lstrcpynW(context->documentName, info->lpszDocName, int(kNameChars + 1));
        }
        if (docev_BuildJobOrigin(printer, info, context->olqJobInfo) == 0) {
            return -1;
        }
    }
    DDDSET* set = ddd_Open(printer);
    if (!set) {
        return -1;
    }
    const int result = StartDocSteps(context, printer, dc, set);
    ddd_Close(set);
    return result;
}

// ---------------------------------------------------------------------------
// The dispatch

INT docev_Dispatch(HANDLE printer, HDC dc, INT event, ULONG inputSize, PVOID input,
                   ULONG outputSize, PVOID output) {
    (void)inputSize;
    (void)outputSize;
    switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: {
        const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(input);
        const int result = docev_MakeGdiDevmode(printer, pre ? pre->pdm : nullptr,
                                                static_cast<PDEVMODEW*>(output));
        if (result == -1 || !docev_CreateContext(printer)) {
            return -1;
        }
        return result;
    }
    case DOCUMENTEVENT_CREATEDCPOST:
        FreeGivenDevmode(input);
        return 1;
    case DOCUMENTEVENT_RESETDCPRE:
        return docev_MakeGdiDevmode(printer, input ? *static_cast<PDEVMODEW*>(input) : nullptr,
                                    static_cast<PDEVMODEW*>(output));
    case DOCUMENTEVENT_RESETDCPOST:
        FreeGivenDevmode(input);
        return docev_SendSettings(printer, dc);
    case DOCUMENTEVENT_STARTDOC:
        return docev_OnStartDoc(printer, dc, input);
    case DOCUMENTEVENT_STARTPAGE:
        return docev_OnStartPage(printer, dc);
    case DOCUMENTEVENT_ENDPAGE:
        return dc ? docev_DrawOverlays(dc, 0) : -1;
    case DOCUMENTEVENT_ENDDOC:
        return dc ? docev_DrawOverlays(dc, 1) : -1;
    case DOCUMENTEVENT_DELETEDC:
        return docev_DeleteContext(printer);
    case DOCUMENTEVENT_STARTDOCPOST: {
        if (!dc) {
            return -1;
        }
        const int warning = docev_CheckNetworkWarning(printer, dc);
        if (warning != 1) {
            return warning;
        }
        docev_RunDocumentMonitor(printer);
        docev_StartJobHelper(printer, dc, input ? *static_cast<const DWORD*>(input) : 0);
        return docev_SendSettings(printer, dc);
    }
    default:
        return 0;
    }
}
