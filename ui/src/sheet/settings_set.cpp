// Settings sets and the sheet contexts that hold them.
//
// A copy of a set takes the whole extra blob (the marking settings): its
// size is a 32-bit count, and cutting the copy to the low 16 bits of it
// would lose the end of a blob of 64 KB or more and leave the size naming
// bytes the copy does not have. A copy into a set that has no buffers yet
// allocates them, so the applied set comes to life at the first Apply.
#include <cstring>

#include "common/items/devmode.h"
#include "ui/sheet/controls.h"
#include "ui/sheet/listedit.h"
#include "ui/sheet/sheet_ctx.h"

namespace {

// The pair of lists a context points at (control runtime records and
// per-setting entries).
struct ContextLists {
    UILIST* runtime;
    UILIST* items;
};
static_assert(sizeof(ContextLists) == sizeof(*SHEETCTX{}.lists));

} // namespace

BOOL ss_Alloc(SETTINGSET* set) {
    if (!set) {
        return FALSE;
    }
    ss_Free(set);
    set->devmode = static_cast<BYTE*>(dm_Alloc(DMKIND_EXTENDED));
    set->devData = static_cast<BYTE*>(GlobalAlloc(GPTR, DEVDATA_SIZE));
    if (!set->devmode || !set->devData) {
        ss_Free(set);
        return FALSE;
    }
    return TRUE;
}

void ss_Free(SETTINGSET* set) {
    if (!set) {
        return;
    }
    GlobalFree(set->devmode);
    GlobalFree(set->devData);
    GlobalFree(set->extra);
    set->devmode = nullptr;
    set->devData = nullptr;
    set->extra = nullptr;
    set->extraSize = 0;
}

BOOL ss_IsValid(const SETTINGSET* set) {
    return set && set->devmode && set->devData ? TRUE : FALSE;
}

BOOL ss_Copy(SETTINGSET* to, const SETTINGSET* from) {
    if (!to || !ss_IsValid(from)) {
        return FALSE;
    }
    if (to == from) {
        return TRUE;
    }
    BYTE* extra = nullptr;
    if (from->extra && from->extraSize != 0) {
        extra = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, from->extraSize));
        if (!extra) {
            return FALSE;
        }
        std::memcpy(extra, from->extra, from->extraSize);
    }
    if (!ss_IsValid(to)) {
        SETTINGSET fresh{};
        if (!ss_Alloc(&fresh)) {
            GlobalFree(extra);
            return FALSE;
        }
        ss_Free(to);
        to->devmode = fresh.devmode;
        to->devData = fresh.devData;
    }
    dm_Copy(to->devmode, from->devmode, DMKIND_EXTENDED);
    std::memcpy(to->devData, from->devData, DEVDATA_SIZE);
    GlobalFree(to->extra);
    to->extra = extra;
    to->extraSize = extra ? from->extraSize : 0;
    return TRUE;
}

SHEETCTX* sheet_CreateContext(HWND owner, UISTATE* ui, const SETTINGSET* working,
                              const SETTINGSET* applied) {
    if (!ss_IsValid(working)) {
        return nullptr;
    }
    auto* context = static_cast<SHEETCTX*>(GlobalAlloc(GPTR, sizeof(SHEETCTX)));
    if (!context) {
        return nullptr;
    }
    context->ui = ui;
    context->owner = owner;
    bool ok = ss_Copy(&context->working, working) && ss_Copy(&context->initial, working) &&
              (!ss_IsValid(applied) || ss_Copy(&context->applied, applied));
    for (UILIST*& list : context->scratch) {
        ok = ok && (list = ui_ListCreate()) != nullptr;
    }
    auto* lists = static_cast<ContextLists*>(GlobalAlloc(GPTR, sizeof(ContextLists)));
    context->lists = reinterpret_cast<decltype(context->lists)>(lists);
    ok = ok && lists && (lists->runtime = ui_ListCreate()) != nullptr &&
         (lists->items = ui_ListCreate()) != nullptr;
    if (!ok) {
        sheet_DestroyContext(&context);
        return nullptr;
    }
    return context;
}

void sheet_DestroyContext(SHEETCTX** context) {
    if (!context || !*context) {
        return;
    }
    SHEETCTX* c = *context;
    sheet_FreeSettingSets(c);
    ctl_FreeEditScratchList(c->scratch[0]);
    for (UILIST*& list : c->scratch) {
        ui_ListFree(&list);
    }
    if (c->lists) {
        page_FreeRuntimeLists(c); // the records pages left behind (modal dialogs never release theirs)
        ui_ListFree(&c->lists->runtime);
        ui_ListFree(&c->lists->items);
        GlobalFree(c->lists);
    }
    GlobalFree(c);
    *context = nullptr;
}

BOOL sheet_CommitSettings(SHEETCTX* context) {
    return context ? ss_Copy(&context->applied, &context->working) : FALSE;
}

BOOL sheet_RestoreSettings(SHEETCTX* context, BOOL useInitial) {
    if (!context) {
        return FALSE;
    }
    const SETTINGSET* from =
        !useInitial && ss_IsValid(&context->applied) ? &context->applied : &context->initial;
    return ss_Copy(&context->working, from);
}

void sheet_FreeSettingSets(SHEETCTX* context) {
    if (!context) {
        return;
    }
    ss_Free(&context->working);
    ss_Free(&context->initial);
    ss_Free(&context->applied);
}
