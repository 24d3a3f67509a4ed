// The PJL job header (UEL, job mode, code set, date, time and document
// name comments, the data file's job attributes) and the trailer (UEL, the
// job-information comment, the end-of-job line).
#include "graphics/pjl/pjl.h"

#include <cstring>
#include <string>

#include "common/config/trc.h"
#include "common/ddd/ddd_services.h"
#include "common/items/item.h"
#include "common/services/str.h"
#include "graphics/ddi/pdev.h"
#include "graphics/engine/dst.h"
#include "graphics/engine/eng.h"
#include "graphics/escape/esc.h"
#include "graphics/fax/fax.h"
#include "graphics/job/jobinfo.h"
#include "graphics/layout/book.h"
#include "graphics/replay/replay.h"
#include "graphics/stream/strm.h"
#include "vast/bytes.h"

namespace {

constexpr DWORD kCapQuoted = 0xFFFF0000u + 18;
constexpr DWORD kCapSide2 = 0xFFFF0000u + 55;
constexpr const char kUel[] = "\x1B%-12345X";

bool Cap(const PDEV* p, DWORD test) {
    return ddd_TestCapability(p->capabilities, test) != FALSE;
}

// The side-two start of the header: a manual-duplex job starts its second
// side after the sheets its stored pages take; a job whose manual duplex a
// change of paper switched off says so with 0xFFFF.
WORD Side2Start(PDEV* p) {
    p->job.countedSheets = 0;
    store_CountManualDuplexSheets(p);
    return p->job.duplexSwitchedOff ? WORD(0xFFFF) : WORD(p->job.countedSheets + 1);
}

// The booklet value of the header: the sheet sides of one booklet of all
// the document's pages; 0 (to be filled in later) before any page.
WORD BookletValue(const PDEV* p) {
    const WORD pages = p->job.pagesSent;
    if (!p->settings.bookletExtra || pages == 0) {
        return 0;
    }
    return static_cast<WORD>(book_SideCount(0, WORD(pages - 1), p->settings.bookletCover));
}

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
    void*& slot = header ? e->jobHeader : e->jobTrailer;
    CD_FREE(p->stream, slot);
    slot = blob;
    return dst_SendJobText(p->drawState, header, blob, text.length + 8);
}

// The end-of-job line, without its line end.
const char* pjl_WriteEoj(const PDEV* p) {
    return Cap(p, kCapQuoted) ? "@PJL EOJ" : "@EOJO";
}

// The trailer: the UEL, the job-information comment when the job carries
// one, the end-of-job line. -1 when the comment cannot be written.
int pjl_BuildTrailer(PDEV* p, std::string* text) {
    std::string body;
    if (p->settings.jobInformation) {
        char chunk[JINFO_CHUNK];
        DWORD more = 1;
        while (more) {
            const int n = jinfo_WriteComment(p, chunk, &more);
            if (n < 0) {
                return -1;
            }
            body.append(chunk, static_cast<size_t>(n));
        }
    }
    *text = std::string(kUel, 9) + body + pjl_WriteEoj(p) + "\n";
    return 0;
}

} // namespace

void pjl_FillJobAttrCtx(PDEV* p, WORD entry, PJLJOBATTRCTX* ctx, PJLFAXSELECT* fax) {
    *ctx = PJLJOBATTRCTX{};
    ctx->devmode = &p->devmode;
    ctx->devData = p->devData;
    static_assert(sizeof ctx->monitorId == sizeof p->fax.monitorText);
    ctx->monitorFlag = p->fax.monitorText[0] ? 1 : 0;
    std::memcpy(ctx->monitorId, p->fax.monitorText, sizeof ctx->monitorId);
    ctx->documentName = p->doc.documentName;
    ctx->one = 1;
    ctx->printer = p->printer;
    ctx->copyNumber = 1;
    if (p->fax.list) {
        // Each destination's header carries its own line; otherwise one
        // header carries the whole list.
        const WORD n = WORD(item_GetEffective(&p->devmode, p->devData, 380, ITEMTYPE_UINT16));
        *fax = p->fax.perDestination ? PJLFAXSELECT{entry, entry, p->fax.list}
                                     : PJLFAXSELECT{0, WORD(n ? n - 1 : 0), p->fax.list};
        ctx->fax = fax;
    }
    // The side-two count reads the stored pages: only a header that has
    // the line asks for it.
    if (Cap(p, kCapSide2) && ddi_GetItemValue(p, 16) != 1) {
        ctx->side2Start = Side2Start(p);
    }
    ctx->bookletValue = BookletValue(p);
}

int pjl_GetJobOwner(WCHAR owner[64]) {
    std::memset(owner, 0, 64 * sizeof(WCHAR));
    WCHAR name[64] = {};
    DWORD size = 64;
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

int job_BuildJobText(PDEV* p, BOOL header, WORD entry) {
    if (!p || !p->stream) {
        return -1;
    }
    if (header && esc_HasJobTextTable(p)) {
        // A header the interface library made: sent as received, but for
        // the side-two line of a manual-duplex job, which starts like the
        // header built here, and the booklet's side count.
        PJLTEXT t{};
        BYTE* ready = nullptr;
        const BOOL side2 = p->settings.manualDuplex || p->job.duplexSwitchedOff;
        const WORD side2Start = side2 ? Side2Start(p) : 0;
        const BOOL booklet = p->settings.bookletExtra != 0;
        int result = esc_GetReadyHeader(p, entry, side2, side2Start, booklet, BookletValue(p), &t,
                                        &ready);
        if (result == 0) {
            result = Send(p, t, TRUE) ? -1 : 0;
        }
        if (ready) {
            GlobalFree(ready);
        }
        return result;
    }
    if (header) {
        // The slot size less its length word.
        const LONG size = pjl_GetHeaderSize(p->dddMain, p->dddChained) - 4;
        if (size < 0) {
            return -1;
        }
        WCHAR owner[64];
        if (pjl_GetJobOwner(owner) != 0) {
            trc_Printf(u"job_BuildJobText: no job owner");
            return -1;
        }
        // The document monitor follows the job from its header on.
        fax_RegisterMonitor(p, entry);
        std::string buffer(static_cast<size_t>(size), '\0');
        PJLJOBATTRCTX ctx;
        PJLFAXSELECT fax;
        pjl_FillJobAttrCtx(p, entry, &ctx, &fax);
        const LONG written =
            pjl_BuildJobAttributes(p->dddMain, p->dddChained, &ctx, buffer.data(), DWORD(size));
        if (ctx.noteSent) {
            // The note goes into the first header of the job only. A text
            // is written from the address of its address.
            const char* empty = "";
            item_SetValue(329, &p->devmode, p->devData, ITEMTYPE_STRING, 1, &empty);
        }
        if (written < 0) {
            trc_Printf(u"job_BuildJobText: the header failed (%ld)", written);
            return -1;
        }
        PJLTEXT t{buffer.data(), DWORD(size), DWORD(written)};
        return Send(p, t, TRUE) ? -1 : 0;
    }
    std::string text;
    if (pjl_BuildTrailer(p, &text) != 0) {
        return -1;
    }
    PJLTEXT t{text.data(), static_cast<DWORD>(text.size()), static_cast<DWORD>(text.size())};
    return Send(p, t, FALSE) ? -1 : 0;
}

