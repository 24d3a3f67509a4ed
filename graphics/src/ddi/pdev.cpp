// Creating, resetting and ending a PDEV and its device surface.
#include "graphics/font/fnt.h"
#include "graphics/ddi/pdev.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "common/config/trc.h"
#include "common/ddd/ddd.h"
#include "common/items/item.h"
#include "common/items/item_catalogue.h"
#include "common/printer/prn_data.h"
#include "common/services/mod.h"
#include "graphics/escape/esc.h"
#include "graphics/fax/fax.h"
#include "graphics/job/job.h"
#include "graphics/temp/tmp.h"
#include "pjl_value.h"
#include "vast/bytes.h"

namespace {

constexpr FLONG kSurfaceHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH |
                                HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS |
                                HOOK_STRETCHBLTROP;
constexpr WORD kDuplexFollows = 1350;
constexpr WORD kJobText = 329; // ANSI text copied by place at a reset
constexpr WORD kFaxItemFirst = 374;
constexpr WORD kFaxItemLast = 381;
constexpr WORD kFaxItemKept = 378;

CRITICAL_SECTION g_dataFileLock;
std::atomic<bool> g_dataFileLockReady{false};

PDEV* AsPdev(DHPDEV dhpdev) {
    return reinterpret_cast<PDEV*>(dhpdev);
}

// The incoming devmode is outside data: its two size words are read from
// the bytes they occupy before anything else, and nothing beyond the size
// they declare is read.
bool TakeDevmode(const DEVMODEW* devmode, DRVDEVMODEEX* local, BYTE (&trailer)[DEVMODE_TRAILER_SIZE]) {
    const ITEMDEF* extraDef = item_FindDef(FUNCID_DRIVER_EXTRA);
    if (!devmode || !extraDef) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
    std::memset(local, 0, sizeof *local);
    std::memcpy(local, bytes, extraDef->offset + extraDef->size);
    DWORD size = 0, extra = 0;
    if (!item_GetNumber(FUNCID_SIZE, local, nullptr, &size) ||
        !item_GetNumber(FUNCID_DRIVER_EXTRA, local, nullptr, &extra) ||
        size != DEVMODE_PUBLIC_SIZE || extra != DEVMODE_INCOMING_EXTRA) {
        return false;
    }
    std::memcpy(local, bytes, sizeof *local);
    std::memcpy(trailer, bytes + sizeof *local, DEVMODE_TRAILER_SIZE);
    return vast::load_le16(trailer) == DEVMODE_TRAILER_SIZE;
}

bool pdev_Init(PDEV* p, const DRVDEVMODEEX& local) {
    p->signature = p->signature2 = PDEV_SIGNATURE;
    p->docState = 0;
    p->devData = static_cast<DEVDATA*>(HeapAlloc(p->heap, HEAP_ZERO_MEMORY, sizeof(DEVDATA)));
    if (!p->devData || !prn_ReadDeviceData(p->printer, p->devData, p->ddd)) {
        return false;
    }
    // The extension stays zero until the interface library sends the whole
    // devmode.
    dm_Copy(&p->devmode, &local, DMKIND_DEVMODE);
    ddd_GetCapabilities(p->dddMain, p->capabilities);
    if (!pdev_ResolvePaper(p)) {
        return false;
    }
    p->copies = ddi_GetItemWord(p, FUNCID_COPIES);
    p->fontSubTable = prn_GetFontSubTable(p->printer);
    if (!p->fontSubTable) {
        return false;
    }
    const LONG resolution = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PRINT_QUALITY));
    p->logicalResolution = static_cast<DWORD>(resolution * static_cast<LONG>(pdev_GetScale(p)) / 100);
    p->faxDevice = ddd_GetDeviceClass(p->dddMain) == 2;
    p->uiFlag = 0;
    return true;
}

// Copies an item of one devmode into another through item access.
bool CopyItem(WORD funcId, DRVDEVMODEEX* to, DRVDEVMODEEX* from, void* devData) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, from, devData, &type, &size, &value) != ITEM_OK) {
        return false;
    }
    // Scalars pass the value's bytes, texts and records the address of a
    // variable holding their address: the slot serves both.
    return item_SetValue(funcId, to, devData, type, size, &value) == ITEM_OK;
}

// The ANSI job text lies at a fixed place; it is copied within its field
// and always ends there, whether or not the source holds a terminator.
void CopyJobText(DRVDEVMODEEX* to, const DRVDEVMODEEX* from) {
    const ITEMDEF* def = item_FindDef(kJobText);
    if (!def || def->size == 0) {
        return;
    }
    const auto* source = reinterpret_cast<const char*>(from) + def->offset;
    auto* target = reinterpret_cast<char*>(to) + def->offset;
    size_t n = strnlen(source, def->size - 1);
    std::memset(target, 0, def->size);
    std::memcpy(target, source, n);
}

// The new PDEV's devmode when the document has been set up: the old one,
// with the paper, orientation, form and source GDI passed for the new one
// (and its duplex when the old devmode asks for it).
bool MergeDevmode(PDEV* o, PDEV* n, DRVDEVMODEEX* merged) {
    *merged = o->devmode;
    static constexpr WORD kTaken[] = {FUNCID_ORIENTATION, FUNCID_PAPER_SIZE, FUNCID_PAPER_LENGTH,
                                      FUNCID_PAPER_WIDTH, FUNCID_FORM_NAME, FUNCID_DEFAULT_SOURCE};
    for (WORD id : kTaken) {
        if (!CopyItem(id, merged, &n->devmode, n->devData)) {
            return false;
        }
    }
    DWORD follows = 0;
    if (item_GetNumber(kDuplexFollows, &o->devmode, o->devData, &follows) && follows != 0 &&
        !CopyItem(FUNCID_DUPLEX, merged, &n->devmode, n->devData)) {
        return false;
    }
    return true;
}

// Hands the job of the old PDEV to the new one; the old keeps nothing of
// it, so disabling it leaves the job alone.
void MoveJob(PDEV* o, PDEV* n) {
    n->settings = o->settings;
    n->doc = o->doc;
    n->job = o->job;
    n->jobPrinter = o->jobPrinter;
    n->stream = o->stream;
    n->drawState = o->drawState;
    n->jobId = o->jobId;
    n->restore = o->restore;
    n->layout = o->layout;
    n->sheet = o->sheet;
    n->jobInfo = o->jobInfo;
    o->jobInfo = nullptr;
    // What the interface library stored goes with the job.
    esc_FreeData(n);
    n->escData = o->escData;
    o->escData = nullptr;
    // The document's colour context, pending images and their scratch file.
    std::swap(n->colorCtx, o->colorCtx);
    std::swap(n->colorCheck, o->colorCheck);
    std::swap(n->imageQueue, o->imageQueue);
    std::swap(n->imageFile, o->imageFile);
    std::swap(n->rotateBuffer, o->rotateBuffer);
    std::swap(n->imageSpare, o->imageSpare);
    std::swap(n->glyphCache, o->glyphCache);
    o->stream = nullptr;
    o->drawState = nullptr;
    o->job = JOBSTATE{};
    o->jobPrinter = nullptr;
}

} // namespace

void fax_KeepSettings(DRVDEVMODEEX* to, DRVDEVMODEEX* from, void* devData) {
    for (WORD id = kFaxItemFirst; id <= kFaxItemLast; ++id) {
        if (id != kFaxItemKept) {
            CopyItem(id, to, from, devData);
        }
    }
}

void ddi_InitDataFileLock(void) {
    if (!g_dataFileLockReady.exchange(true)) {
        InitializeCriticalSection(&g_dataFileLock);
    }
}

void ddi_DeleteDataFileLock(void) {
    if (g_dataFileLockReady.exchange(false)) {
        DeleteCriticalSection(&g_dataFileLock);
    }
}

BOOL ddi_IsValidPDEV(const PDEV* pdev) {
    return pdev && pdev->signature == PDEV_SIGNATURE && pdev->signature2 == PDEV_SIGNATURE;
}

PDEV* ddi_PdevOf(SURFOBJ* surface) {
    return surface ? reinterpret_cast<PDEV*>(surface->dhpdev) : nullptr;
}

DWORD ddi_GetItemValue(PDEV* p, WORD funcId) {
    DWORD value = 0;
    return item_GetNumber(funcId, &p->devmode, p->devData, &value) ? value : 0;
}

WORD ddi_GetItemWord(PDEV* p, WORD funcId) {
    return static_cast<WORD>(ddi_GetItemValue(p, funcId));
}

LPCWSTR ddi_GetItemString(PDEV* p, WORD funcId) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(funcId, &p->devmode, p->devData, &type, &size, &value) != ITEM_OK ||
        type != ITEMTYPE_STRING || !value) {
        return nullptr;
    }
    // The devmode came from outside: a text counts only when it ends inside
    // its field.
    return pjl_TextInField(reinterpret_cast<const void*>(value), size);
}

int ddi_SetItemWord(PDEV* p, WORD funcId, WORD value) {
    return item_SetValue(funcId, &p->devmode, p->devData, ITEMTYPE_INT16, 2, &value) == ITEM_OK ? 0
                                                                                                : -1;
}

DHPDEV ddi_EnablePDEV(DEVMODEW* devmode, LPWSTR /*logAddress*/, ULONG patterns,
                      HSURF* patternHandles, ULONG capsSize, ULONG* caps, ULONG devInfoSize,
                      DEVINFO* devInfo, HDEV hdev, LPWSTR /*deviceName*/, HANDLE printer) {
    if (!caps || !devInfo || !hdev || !printer || !devmode || !g_dataFileLockReady) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE heap = HeapCreate(0, PDEV_HEAP_INITIAL, 0);
    if (!heap) {
        return nullptr;
    }
    auto* p = static_cast<PDEV*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PDEV)));
    if (!p) {
        HeapDestroy(heap);
        return nullptr;
    }
    p->heap = heap;
    p->printer = printer;
    p->hdev = hdev;
    // From here on the PDEV holds a reference on the item-access library,
    // which ddi_FreePDEV gives back.
    aux_Load(mod_GetHandle());
    auto* local = static_cast<DRVDEVMODEEX*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(DRVDEVMODEEX)));
    // A refused PDEV takes its devmode copy with it.
    auto Fail = [&]() -> DHPDEV {
        if (local) {
            HeapFree(heap, 0, local);
        }
        ddi_FreePDEV(p);
        return nullptr;
    };
    BYTE trailer[DEVMODE_TRAILER_SIZE] = {};
    WORD privateSize = DEVMODE_PRIVATE_SIZE;
    if (!local || !TakeDevmode(devmode, local, trailer) ||
        item_SetValue(FUNCID_DRIVER_EXTRA, local, nullptr, ITEMTYPE_UINT16, 2, &privateSize) !=
            ITEM_OK) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return Fail();
    }
    PAGEPARAMS& pp = p->pageParams;
    const BYTE* params = trailer + DEVMODE_TRAILER_PAGEPARAM;
    pp = PAGEPARAMS{vast::load_le16(params),     vast::load_le16(params + 2),
                    vast::load_le16(params + 4), vast::load_le16(params + 6),
                    vast::load_le16(params + 8), vast::load_le16(params + 10)};
    p->trailerParams = pp;
    p->spoolerForms = vast::load_le32(trailer + DEVMODE_TRAILER_FORMS);
    p->trailerWord = vast::load_le32(trailer + DEVMODE_TRAILER_WORD);

    EnterCriticalSection(&g_dataFileLock);
    p->ddd = ddd_Open(printer);
    LeaveCriticalSection(&g_dataFileLock);
    if (!p->ddd) {
        return Fail();
    }
    p->dddMain = p->ddd->main;
    p->dddChained = p->ddd->chained;
    // Without device fonts the PDEV still prints: a failed build is traced
    // and leaves it without them.
    if (!fnt_BuildDeviceFontList(p)) {
        trc_Printf(u"DrvEnablePDEV: no device fonts");
    }

    if (!pdev_Init(p, *local) || !ddi_FillGdiInfo(p, capsSize, caps) ||
        !esc_ResetRestoreRecord(p) || !ddi_FillDevInfo(p, devInfoSize, devInfo)) {
        return Fail();
    }
    // The driver offers no patterns of its own.
    for (ULONG i = 0; patternHandles && i < patterns; ++i) {
        patternHandles[i] = nullptr;
    }
    LPWSTR base = nullptr;
    ddd_GetRegistryBase(p->dddMain, 0, &base);
    tmp_SetRegistryBase(base);
    if (base) {
        GlobalFree(base);
    }
    trc_DumpDevmode(TRC_CAT_ENABLEPDEV, u"<INPUT  DEVMODE>", local, p->devData);
    trc_DumpDevmode(TRC_CAT_ENABLEPDEV, u"<OUTPUT DEVMODE>", &p->devmode, p->devData);
    HeapFree(heap, 0, local);
    return reinterpret_cast<DHPDEV>(p);
}

void ddi_CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    PDEV* p = AsPdev(dhpdev);
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    p->hdev = hdev;
}

BOOL ddi_ResetPDEV(DHPDEV oldPdev, DHPDEV newPdev) {
    PDEV* o = AsPdev(oldPdev);
    PDEV* n = AsPdev(newPdev);
    if (!ddi_IsValidPDEV(o) || !ddi_IsValidPDEV(n)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool open = (o->docState & DOC_OPEN) != 0;
    // An aborted job, or one with a page open, cannot move; nothing changes.
    if (open && (o->job.state & (JOB_ABORTED | JOB_PAGE))) {
        return FALSE;
    }
    const bool setUp = (o->job.state & (JOB_STARTED | JOB_SETUP)) == (JOB_STARTED | JOB_SETUP);
    DRVDEVMODEEX merged;
    if (setUp && !MergeDevmode(o, n, &merged)) {
        return FALSE;
    }
    if (open) {
        n->smoothing = o->smoothing;
    }
    if (open || o->uiFlag) {
        MoveJob(o, n);
    }
    if (setUp) {
        n->devmode = merged;
        if (!n->settings.customPaper) {
            pdev_FreeGeometry(&n->device);
            n->device = o->device;
            o->device.record = nullptr;
        }
    } else {
        dm_CopyExtension(&n->devmode, &o->devmode);
        if (n->faxDevice) {
            fax_KeepSettings(&n->devmode, &o->devmode, n->devData);
        }
    }
    if (open) {
        n->docState |= DOC_CONTINUED | (o->docState & (DOC_OPEN | DOC_FIRSTPAGE));
        n->job.state |= JOB_RESET;
    }
    n->uiFlag = o->uiFlag;
    n->setupDevmode = o->setupDevmode;
    CopyJobText(&n->devmode, &o->devmode);
    trc_DumpDevmode(TRC_CAT_RESETPDEV, u"<OLD DEVMODE>", &o->devmode, o->devData);
    trc_DumpDevmode(TRC_CAT_RESETPDEV, u"<NEW DEVMODE>", &n->devmode, n->devData);
    return TRUE;
}

HSURF ddi_EnableSurface(DHPDEV dhpdev) {
    PDEV* p = AsPdev(dhpdev);
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const LONG resolution = static_cast<SHORT>(ddi_GetItemWord(p, FUNCID_PRINT_QUALITY));
    const PAPERGEOM& g = p->requested;
    SIZEL size{pdev_ToDevice(g.right - g.left, resolution),
               pdev_ToDevice(g.bottom - g.top, resolution)};
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), size, BMF_24BPP);
    if (!surface) {
        return nullptr;
    }
    if (!EngAssociateSurface(surface, p->hdev, kSurfaceHooks)) {
        EngDeleteSurface(surface);
        return nullptr;
    }
    if (p->surface) {
        EngDeleteSurface(p->surface);
    }
    p->surface = surface;
    return surface;
}

void ddi_DisableSurface(DHPDEV dhpdev) {
    PDEV* p = AsPdev(dhpdev);
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    job_Cleanup(p);
    if (p->surface) {
        EngDeleteSurface(p->surface);
        p->surface = nullptr;
    }
}

void ddi_DisablePDEV(DHPDEV dhpdev) {
    PDEV* p = AsPdev(dhpdev);
    if (!ddi_IsValidPDEV(p)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    job_Cleanup(p);
    ddi_FreePDEV(p);
}

void ddi_FreePDEV(PDEV* p) {
    if (!p) {
        return;
    }
    if (p->palette) {
        EngDeletePalette(p->palette);
    }
    if (p->fontSubTable) {
        GlobalFree(p->fontSubTable);
    }
    fnt_FreeDeviceFonts(p);
    pdev_FreeGeometry(&p->requested);
    pdev_FreeGeometry(&p->device);
    esc_FreeData(p);
    if (p->ddd) {
        ddd_Close(p->ddd);
    }
    // The PDEV's own blocks go before its heap, so that a block still in
    // the heap at its end is one something forgot.
    HANDLE heap = p->heap;
    if (p->devData) {
        HeapFree(heap, 0, p->devData);
    }
    p->signature = p->signature2 = 0;
    HeapFree(heap, 0, p);
    HeapDestroy(heap);
    aux_Release();
}
