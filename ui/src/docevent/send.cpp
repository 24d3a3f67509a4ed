// The job's settings handed to the graphics library by private escapes:
// the whole set between a settings lock and its release (after STARTDOCPOST
// and RESETDCPOST), the page record at each STARTPAGE, the shared-printer
// warning and the table of per-output job attribute texts.
//
// Every setter is sent even when an earlier one failed, so the graphics
// library holds as much of the job as it could take; the event then fails.
// The job text table's address slots go as 0: the receiver sets its own
// beside its copy (pointers do not fit them on 64 bits anyway). A text
// slot is written with at most its width less the length word, and a walk
// that claims more fails the table rather than overrun it.
#include <cstring>

#include "common/ddd/ddd_services.h"
#include "common/io/drvesc.h"
#include "common/io/prn.h"
#include "common/items/item.h"
#include "common/services/loc.h"
#include "fax_list.h"
#include "pjl_attr.h"
#include "qjv.h"
#include "send_internal.h"
#include "ui/devmode/dm_paper.h"
#include "ui/margins/margins.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

// The capability word whose bit tells that the measurement region follows
// the user's country.
constexpr WORD kCapabilityTable = 26;
constexpr DWORD kRegionSwitch = 0x400000;
constexpr WORD kUnmatchedPaper = 256;
constexpr UINT kNetworkWarningText = 3;

// One send of step `result`'s chain: a reply of 0 or less fails the event
// but the chain goes on.
void Send(HDC dc, int code, ULONG size, const void* input, int* result) {
    if (docev_Escape(dc, code, size, input, 0, nullptr) <= 0) {
        *result = -1;
    }
}

} // namespace

int docev_Escape(HDC dc, int code, ULONG inputSize, const void* input, ULONG outputSize,
                 void* output) {
    return ExtEscape(dc, code, int(inputSize), static_cast<LPCSTR>(input), int(outputSize),
                     static_cast<LPSTR>(output));
}

DWORD docev_Setting(const DRVDEVMODEEX* devmode, const DEVDATA* devData, WORD funcId) {
    DWORD value = 0;
    if (!item_GetNumber(funcId, const_cast<DRVDEVMODEEX*>(devmode), const_cast<DEVDATA*>(devData),
                        &value)) {
        return 0;
    }
    return value;
}

int docev_SendSettings(HANDLE printer, HDC dc) {
    return docev_SendSettingsFor(docev_FindContext(printer), dc);
}

int docev_SendSettingsFor(DOCEVENTCTX* c, HDC dc) {
    if (!c) {
        return -1;
    }
    if (c->uiFlag == 0) {
        return 1; // no document of ours on this DC: nothing to hand over
    }
    docev_Escape(dc, DRVESC_GETDEVMODE, 0, nullptr, dm_GetSize(DMKIND_EXTENDED), &c->devmode);
    int result = docev_BuildAttributeTableFor(c, dc);

    const WORD lock = 0;
    Send(dc, DRVESC_LOCKSETTINGS, sizeof lock, &lock, &result);
    DDDSET* set = ddd_Open(c->printer);
    if (!set) {
        result = -1;
    } else {
        const DWORD word = ddd_GetNumber(set->main, kCapabilityTable, 4, 0);
        const WORD region = WORD(loc_IsInchRegion(int(word & kRegionSwitch)));
        ddd_Close(set);
        Send(dc, DRVESC_SETREGION, sizeof region, &region, &result);
    }
    Send(dc, DRVESC_SETDOCNAME, sizeof c->documentName, c->documentName, &result);
    Send(dc, DRVESC_SETDEVMODE, sizeof c->devmode, &c->devmode, &result);
    Send(dc, DRVESC_SETDEVDATA, sizeof c->devData, &c->devData, &result);
    Send(dc, DRVESC_SETANNOTATION, sizeof c->annotation, c->annotation, &result);
    Send(dc, DRVESC_SETRESTOREINFO, sizeof c->restore, c->restore, &result);
    if (c->networkWarning) {
        Send(dc, DRVESC_SETJOBOPTION, sizeof c->networkWarning, &c->networkWarning, &result);
    }
    if (c->faxJob) {
        Send(dc, DRVESC_SETFAXLIST, c->faxList ? c->faxListSize : 0, c->faxList, &result);
    }
    if (c->jobTextTable) {
        const JOBTEXTTABLE* table = reinterpret_cast<const JOBTEXTTABLE*>(c->jobTextTable);
        Send(dc, DRVESC_SETJOBTEXTTABLE, docev_JobTextTableSize(table->width, table->count),
             c->jobTextTable, &result);
    }
    Send(dc, DRVESC_SETOLQJOBINFO, sizeof c->olqJobInfo, c->olqJobInfo, &result);
    if (c->olqSettings && c->olqEnabled) {
        Send(dc, DRVESC_SETOLQSETTINGS, c->olqSettingsSize, c->olqSettings, &result);
        if (c->olqData) {
            Send(dc, DRVESC_SETOLQDATA, c->olqDataSize, c->olqData, &result);
        }
        const DWORD state[2] = {c->olqEnabled, c->olqOutputs};
        Send(dc, DRVESC_SETOLQSTATE, sizeof state, state, &result);
        if (c->markRecords) {
            Send(dc, DRVESC_SETOLQMARKS, c->markRecordsSize, c->markRecords, &result);
        }
    }
    const WORD unlock = 1;
    Send(dc, DRVESC_LOCKSETTINGS, sizeof unlock, &unlock, &result);
    return result;
}

int docev_OnStartPage(HANDLE printer, HDC dc) {
    if (!dc) {
        return -1;
    }
    DRVDEVMODEEX devmode;
    if (docev_Escape(dc, DRVESC_GETDEVMODE, 0, nullptr, sizeof devmode, &devmode) <= 0) {
        return -1;
    }
    WORD record[5] = {kUnmatchedPaper, MARGIN_DEFAULT, MARGIN_DEFAULT, MARGIN_DEFAULT,
                      MARGIN_DEFAULT};
    WORD matched = 0;
    const DWORD paper = docev_Setting(&devmode, nullptr, 8);
    if (paper_CodeForForm(printer, paper, &matched) == 1) {
        const BOOL perUser = (docev_Setting(&devmode, nullptr, 463) & 0xFF) != 0;
        LONG m[4];
        // The store answers {left, right, top, bottom} of the paper read in
        // portrait; the graphics library reads {left, top, right, bottom}.
        if (margin_GetForPage(printer, matched, perUser, m) == 0) {
            record[0] = matched;
            record[1] = WORD(m[0]);
            record[2] = WORD(m[2]);
            record[3] = WORD(m[1]);
            record[4] = WORD(m[3]);
        }
    }
    BYTE bytes[PAGE_PARAMS_SIZE];
    for (int i = 0; i < 5; ++i) {
        vast::store_le16(bytes + 2 * i, record[i]);
    }
    return docev_Escape(dc, DRVESC_SETPAGEPARAMS, sizeof bytes, bytes, 0, nullptr) > 0 ? 1 : -1;
}

int docev_CheckNetworkWarning(HANDLE printer, HDC dc) {
    return docev_CheckNetworkWarningFor(docev_FindContext(printer), dc);
}

int docev_CheckNetworkWarningFor(DOCEVENTCTX* c, HDC dc) {
    if (!c || c->uiFlag == 0) {
        return -1;
    }
    DWORD state = 0;
    if (docev_Escape(dc, DRVESC_GETJOBSTATE, 0, nullptr, sizeof state, &state) <= 0) {
        return -1;
    }
    c->jobState = state;
    if (state == 0 || (docev_Setting(&c->devmode, &c->devData, 336) & 0xFFFF) != 1) {
        return 1;
    }
    auto* info = static_cast<PRINTER_INFO_2W*>(prn_GetPrinterInfo(c->printer, 2));
    if (!info) {
        return 1;
    }
    const DWORD shared = PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_NETWORK;
    const bool warn = (info->Attributes & shared) == shared;
    GlobalFree(info);
    if (!warn) {
        return 1;
    }
    int result = 1;
    WCHAR text[260] = {};
    LoadStringW(ui_GetResourceModule(), kNetworkWarningText, text, 260);
    // The caption is the devmode's device name (its first 32 characters).
    WCHAR caption[CCHDEVICENAME + 1] = {};
    std::memcpy(caption, c->devmode.dm.dmPublic, CCHDEVICENAME * sizeof(WCHAR));
    if (MessageBoxW(GetActiveWindow(), text, caption, MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
        result = -1;
    }
    c->networkWarning = 1;
    return result;
}

int docev_BuildAttributeTable(HANDLE printer, HDC dc) {
    return docev_BuildAttributeTableFor(docev_FindContext(printer), dc);
}

int docev_BuildAttributeTableFor(DOCEVENTCTX* c, HDC dc) {
    if (!c || docev_Setting(&c->devmode, &c->devData, 1333) == 0) {
        return 1;
    }
    DWORD fax = 0;
    if (docev_Escape(dc, DRVESC_ISFAXJOB, 0, nullptr, sizeof fax, &fax) <= 0) {
        return 1;
    }
    DDDSET* set = ddd_Open(c->printer);
    if (!set) {
        return 1;
    }
    PJLJOBATTRCTX record{};
    record.devmode = &c->devmode;
    record.devData = &c->devData;
    record.documentName = c->documentName;
    record.one = 1;
    record.printer = c->printer;

    DWORD count = 1;
    PJLFAXSELECT select{};
    void* list = nullptr;
    if (fax) {
        const DWORD each = docev_Setting(&c->devmode, &c->devData, 379) & 0xFFFF;
        const DWORD destinations = docev_Setting(&c->devmode, &c->devData, 380) & 0xFFFF;
        if (each == 0) {
            count = destinations;
            select.last = 0;
        } else {
            select.last = WORD(destinations ? destinations - 1 : 0);
        }
        select.first = 0;
        list = fax_LoadSendList(c->printer, c->faxList ? c->faxListSize : 0, c->faxList, nullptr);
        select.list = list;
        record.fax = &select;
    }

    int result = 1;
    const LONG width = pjl_GetHeaderSize(set->main, set->chained);
    // A slot smaller than its length word holds no text: no table.
    if (width >= 4) {
        const size_t textBytes = size_t(width) * count;
        auto* table =
            static_cast<BYTE*>(GlobalAlloc(GPTR, (size_t(width) + 12) * count + JOBTEXT_HEADER_SIZE));
        if (table) {
            vast::store_le32(table, count);
            vast::store_le32(table + 4, DWORD(width));
            BYTE* texts = table + JOBTEXT_HEADER_SIZE;
            BYTE* first = texts + textBytes;
            BYTE* second = first + 4 * size_t(count);
            const DWORD idCount = c->monitorIds ? vast::load_le16(c->monitorIds) : 0;
            const DWORD monitorFlag = idCount ? DWORD(qjv_CheckTracel()) : 0;
            for (DWORD i = 0; i < count; ++i) {
                if (fax && count > 1) {
                    select.first = select.last = WORD(i);
                }
                record.monitorFlag = i < idCount ? monitorFlag : 0;
                std::memset(record.monitorId, 0, sizeof record.monitorId);
                if (i < idCount) {
                    std::memcpy(record.monitorId, c->monitorIds + 2 + MONITOR_ID_SIZE * size_t(i),
                                MONITOR_ID_SIZE);
                }
                record.values[0] = record.values[1] = 0;
                BYTE* slot = texts + size_t(width) * i;
                const DWORD room = DWORD(width) - 4;
                const LONG length = pjl_BuildJobAttributes(set->main, set->chained, &record,
                                                           reinterpret_cast<LPSTR>(slot + 4), room);
                if (length < 0 || DWORD(length) > room) {
                    GlobalFree(table);
                    table = nullptr;
                    result = -1;
                    break;
                }
                vast::store_le32(slot, DWORD(length));
                vast::store_le32(first + 4 * size_t(i), record.values[0]);
                vast::store_le32(second + 4 * size_t(i), record.values[1]);
            }
            // The new table, or none after a failed text, replaces the old.
            if (c->jobTextTable) {
                GlobalFree(c->jobTextTable);
            }
            c->jobTextTable = table;
        }
    }
    if (list) {
        fax_FreeSendList(list);
    }
    ddd_Close(set);
    return result;
}
