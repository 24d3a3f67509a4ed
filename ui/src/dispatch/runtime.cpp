// What the controls of a page keep at run time: a runtime record per
// control record and page window (current setting index, one value entry
// per setting), an item entry per setting (its constraint state and one
// per value of its option list) and the sheet's cache of option lists with
// use counts. Values are re-read from the working devmode and device data;
// the display state of a setting is its item-attribute flags first, then
// the state its last constraint evaluation left.
//
// Every accessor answers "none" for a page without a sheet context, a
// record without a runtime record or an index outside the record's list,
// so a handler reached before set-up or after release does nothing.
#include <cstring>

#include "common/config/trc.h"
#include "common/ddd/cst.h"
#include "common/items/item.h"
#include "ui/devmode/dm_paper.h"
#include "ui/sheet/dispatch.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"

namespace {

// One cached list per setting id for the whole sheet. Each successful opt_Acquire adds a use and
// each opt_Release takes one back; the list is freed when the count reaches zero, so a pointer to
// it is good only while its caller or a runtime record holds a use.
struct OPTCACHEENTRY {
    OPTLIST* list;
    DWORD uses;
};

// The key of a page window in the runtime list.
DWORD WindowKey(HWND page) {
    // Window handles carry only 32 significant bits even on 64-bit Windows, so the cut to DWORD
    // still tells windows apart. With the control id as the first key, two pages can use the same
    // control id without sharing a runtime record.
    return DWORD(reinterpret_cast<ULONG_PTR>(page));
}

UILIST* RuntimeList(HWND page) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    return sheet && sheet->lists ? sheet->lists->runtime : nullptr;
}

UILIST* ItemList(HWND page) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    return sheet && sheet->lists ? sheet->lists->items : nullptr;
}

// Unlike the runtime and item lists, which hang off the sheet's lists, the cache is reached
// through the page table.
UILIST* OptionCache(HWND page) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    return sheet && sheet->ui && sheet->ui->pageTable ? sheet->ui->pageTable->optionCache : nullptr;
}

// A settings element packs two things: the low word is the setting id, the high word the mask of
// passes that page_EvalStates tests. Code that needs the id goes through here; 0 stands for no
// setting.
WORD SettingAt(const CTRLINFO* record, DWORD index) {
    return record && record->settings && index < record->settingCount
               ? LOWORD(record->settings[index])
               : 0;
}

// Items are keyed by setting id alone, the second key being 0, so all pages and records of the
// sheet that cover a setting share one entry and its states.
ITEMENTRY* FindItem(HWND page, WORD settingId) {
    void* data = nullptr;
    return ui_ListFind(ItemList(page), settingId, 0, &data) ? static_cast<ITEMENTRY*>(data)
                                                            : nullptr;
}

// Looks without counting a use. The returned list stays owned by the cache and goes away with its
// last opt_Release.
OPTLIST* CachedList(HWND page, WORD settingId) {
    void* data = nullptr;
    return ui_ListFind(OptionCache(page), settingId, 0, &data)
               ? static_cast<OPTCACHEENTRY*>(data)->list
               : nullptr;
}

// Also serves half-built items from CreateItem, which is why a missing values array is allowed
// for.
void FreeItem(ITEMENTRY* item) {
    if (!item) {
        return;
    }
    cst_FreeState(item->state);
    if (item->values) {
        for (DWORD i = 0; i < item->valueCount; ++i) {
            cst_FreeState(item->values[i]);
        }
        GlobalFree(item->values);
    }
    GlobalFree(item);
}

// Makes one state for the setting and one per option, so that option index i of the list and
// values[i] belong together. It is all or nothing: if a state or the array cannot be had, the
// whole item is given up and null returned, so later code can use values[i] without a null check.
ITEMENTRY* CreateItem(WORD settingId, const OPTLIST* list) {
    auto* item = static_cast<ITEMENTRY*>(GlobalAlloc(GPTR, sizeof(ITEMENTRY)));
    if (!item) {
        return nullptr;
    }
    item->id = settingId;
    item->state = cst_CreateState();
    const LONG count = opt_GetCount(list);
    if (count > 0) {
        item->values = static_cast<CSTSTATE**>(GlobalAlloc(GPTR, SIZE_T(count) * sizeof(CSTSTATE*)));
        if (item->values) {
            // Set before the states are made, so that FreeItem walks the array when the loop stops
            // halfway; the zero fill of GPTR leaves the slots not yet reached null instead of
            // stray.
            item->valueCount = DWORD(count);
            for (LONG i = 0; i < count; ++i) {
                if (!(item->values[i] = cst_CreateState())) {
                    FreeItem(item);
                    return nullptr;
                }
            }
        }
    }
    if (!item->state || (count > 0 && !item->values)) {
        FreeItem(item);
        return nullptr;
    }
    return item;
}

// Starts with no current setting and option index -1 in each entry. Type and value stay zero until
// ctl_ReloadValues fills them; only the setting id is fixed here. A record without settings gets a
// null entries pointer.
CTRLRUNTIME* CreateRuntime(const CTRLINFO* record) {
    auto* runtime = static_cast<CTRLRUNTIME*>(GlobalAlloc(GPTR, sizeof(CTRLRUNTIME)));
    if (!runtime) {
        return nullptr;
    }
    runtime->id = record->id;
    runtime->current = CTL_INDEX_NONE;
    if (record->settingCount) {
        runtime->entries =
            static_cast<RTENTRY*>(GlobalAlloc(GPTR, record->settingCount * sizeof(RTENTRY)));
        if (!runtime->entries) {
            GlobalFree(runtime);
            return nullptr;
        }
        for (DWORD i = 0; i < record->settingCount; ++i) {
            runtime->entries[i].optionIndex = -1;
            runtime->entries[i].value.id = SettingAt(record, i);
        }
    }
    return runtime;
}

// Only a record that has its runtime record holds uses: a page released
// twice (Apply, then Cancel) gives nothing back the second time.
void ReleaseRecord(HWND page, const CTRLINFO* record, DWORD acquired) {
    UILIST* runtimes = RuntimeList(page);
    void* data = nullptr;
    if (!ui_ListFind(runtimes, DWORD(record->id), WindowKey(page), &data)) {
        return;
    }
    auto* runtime = static_cast<CTRLRUNTIME*>(data);
    ui_ListRemoveKey(runtimes, DWORD(record->id), WindowKey(page));
    GlobalFree(runtime->entries);
    GlobalFree(runtime);
    for (DWORD i = 0; i < acquired && i < record->settingCount; ++i) {
        const WORD id = SettingAt(record, i);
        // A setting whose list could not be built was skipped by page_CreateRuntime and holds no
        // use, so there is nothing to give back for it.
        if (!CachedList(page, id)) {
            continue;
        }
        // The use has to go before the second CachedList test: only then does a missing list mean
        // that this was the last use.
        opt_Release(page, id);
        // The setting's entry goes with the last use of its list: another
        // record (or page) covering it still reads its states.
        ITEMENTRY* item = FindItem(page, id);
        if (item && !CachedList(page, id)) {
            ui_ListRemoveKey(ItemList(page), id, 0);
            FreeItem(item);
        }
    }
}

// The state a setting shows: attribute flags decide before the kept state.
BOOL DisplayState(HWND page, WORD settingId, WORD* state, WORD* word) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    WORD flags = 0;
    if (sheet && sheet->ui && sheet->ui->ddd &&
        item_GetAttr(settingId, sheet->ui->ddd->modelSettings, &flags)) {
        if (flags & 4) {
            *state = CTL_STATE_HIDDEN;
            return TRUE;
        }
        if (flags & 8) {
            *state = CTL_STATE_DISABLED;
            return TRUE;
        }
        if (flags & 0x10) {
            *state = CTL_STATE_NORMAL;
            return TRUE;
        }
    }
    ITEMENTRY* item = FindItem(page, settingId);
    if (!item || !item->state) {
        return FALSE;
    }
    *state = item->state->kind;
    if (word) {
        *word = item->state->paperBits;
    }
    return TRUE;
}

// Decides which settings may become a control's current one. Hidden and CTL_STATE_DISABLED
// settings may not, while CTL_STATE_DISABLED2 still counts as showable.
bool Showable(WORD state) {
    return state == CTL_STATE_NORMAL || state == CTL_STATE_READONLY ||
           state == CTL_STATE_DISABLED2;
}

// The value bytes cst_Evaluate reads for an option: the number in
// little-endian order, or for text the address of the string pointer.
struct OptionValue {
    ULONG_PTR number;
    const void* text;
    // The result points into this object, so the object must outlive the evaluation that reads it.
    // For text the evaluator gets the address of the pointer, not of the characters, hence the
    // separate text member.
    const void* Bytes(WORD type) const {
        return type == ITEMTYPE_STRING ? static_cast<const void*>(&text) : &number;
    }
};

// An entry's value field holds either a number or a string address in the same bits. Both members
// are filled from it, and Bytes picks one once the type is known.
OptionValue ValueOf(const OPTENTRY* entry) {
    return OptionValue{entry->value, reinterpret_cast<const void*>(entry->value)};
}

} // namespace

// ---- the option-list cache ----

LONG opt_Acquire(HWND page, HMODULE resources, DDDSET* set, WORD settingId, OPTLIST** list) {
    if (list) {
        *list = nullptr;
    }
    UILIST* cache = OptionCache(page);
    if (!cache || !list) {
        return -1;
    }
    void* data = nullptr;
    // A hit hands out the list as first built. Later changes to the devmode or the unit do not
    // reach it until the last use is released and the list is built anew.
    if (ui_ListFind(cache, settingId, 0, &data)) {
        auto* entry = static_cast<OPTCACHEENTRY*>(data);
        ++entry->uses;
        *list = entry->list;
        return 0;
    }
    // Built over the sheet's working settings and in its unit, so the
    // paper lists show their sizes and the stamp list the user's stamps.
    OPTCONTEXT context = {};
    if (SHEETCTX* sheet = wnd_GetSheetContext(page)) {
        BOOL inch = FALSE, oneDecimal = FALSE;
        uis_GetMeasureFlags(sheet->ui, &inch, &oneDecimal);
        context.printer = sheet->ui ? sheet->ui->printer : nullptr;
        context.devmode = sheet->working.devmode;
        context.devData = sheet->working.devData;
        // The two flags combine freely, so inches with one decimal sets both bits and neither flag
        // gives 0.
        context.unit = (inch ? PAPER_UNIT_INCH : 0) | (oneDecimal ? PAPER_UNIT_ONE_DECIMAL : 0);
    }
    WORD status = 0;
    OPTLIST* built = opt_CreateFor(set, settingId, resources, &context, &status);
    if (!built) {
        return -2;
    }
    auto* entry = static_cast<OPTCACHEENTRY*>(GlobalAlloc(GPTR, sizeof(OPTCACHEENTRY)));
    // Until the push succeeds nothing else refers to the entry or the built list, so both are
    // freed here on failure.
    if (!entry || !ui_ListPush(cache, settingId, 0, entry)) {
        GlobalFree(entry);
        opt_Free(built);
        return -1;
    }
    entry->list = built;
    entry->uses = 1;
    *list = built;
    return 0;
}

void opt_Release(HWND page, WORD settingId) {
    UILIST* cache = OptionCache(page);
    void* data = nullptr;
    if (!ui_ListFind(cache, settingId, 0, &data)) {
        return;
    }
    auto* entry = static_cast<OPTCACHEENTRY*>(data);
    // With two uses the first release leaves 1 and keeps the list; the second reaches 0, unlinks
    // the entry and frees it. The entry leaves the cache before its memory goes, so no lookup can
    // find a freed one.
    if (--entry->uses == 0) {
        ui_ListRemoveKey(cache, settingId, 0);
        opt_Free(entry->list);
        GlobalFree(entry);
    }
}

// Tears the cache down whatever the use counts say, so lists handed out earlier are invalid
// afterwards. It takes the first entry each time because removal moves the rest up.
void opt_FreeCache(UILIST** cache) {
    void* data = nullptr;
    while (cache && *cache && ui_ListGetAt(*cache, 0, &data)) {
        ui_ListRemoveAt(*cache, 0);
        auto* entry = static_cast<OPTCACHEENTRY*>(data);
        opt_Free(entry->list);
        GlobalFree(entry);
    }
    ui_ListFree(cache);
}

DWORD opt_GetUseCount(HWND page, WORD settingId) {
    void* data = nullptr;
    return ui_ListFind(OptionCache(page), settingId, 0, &data)
               ? static_cast<OPTCACHEENTRY*>(data)->uses
               : 0;
}

// Returns the index of the first option equal to value, or -1. For text, value is a string address
// and the characters are compared, case included; a null string on either side matches nothing.
// For numbers both sides are read through the same typed reader, so they are compared as that type
// and not as raw words.
LONG opt_FindValue(const OPTLIST* list, ULONG_PTR value, WORD type) {
    const LONG count = opt_GetCount(list);
    for (LONG i = 0; i < count; ++i) {
        const OPTENTRY* entry = opt_GetItem(list, i);
        if (type == ITEMTYPE_STRING) {
            const auto* a = reinterpret_cast<LPCWSTR>(entry->value);
            const auto* b = reinterpret_cast<LPCWSTR>(value);
            if (a && b && lstrcmpW(a, b) == 0) {
                return i;
            }
        } else if (item_ReadByTypeUnsigned(type, &entry->value) ==
                   item_ReadByTypeUnsigned(type, &value)) {
            return i;
        }
    }
    return -1;
}

// ---- runtime records ----

BOOL page_CreateRuntime(HWND page, const CTRLINFO* records, DWORD count) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    UILIST* runtimes = RuntimeList(page);
    UILIST* items = ItemList(page);
    if (!sheet || !sheet->ui || !runtimes || !items || !OptionCache(page)) {
        return FALSE;
    }
    for (DWORD r = 0; r < count; ++r) {
        const CTRLINFO* record = &records[r];
        void* data = nullptr;
        if (ui_ListFind(runtimes, DWORD(record->id), WindowKey(page), &data)) {
            continue; // made before, with its uses
        }
        CTRLRUNTIME* runtime = CreateRuntime(record);
        // The runtime record is listed before any list is acquired, because ReleaseRecord gives
        // uses back only for a record it finds in that list.
        if (!runtime || !ui_ListPush(runtimes, DWORD(record->id), WindowKey(page), runtime)) {
            if (runtime) {
                GlobalFree(runtime->entries);
                GlobalFree(runtime);
            }
            page_ReleaseCaches(page, records, r);
            return FALSE;
        }
        for (DWORD i = 0; i < record->settingCount; ++i) {
            const WORD id = SettingAt(record, i);
            OPTLIST* list = nullptr;
            const LONG got = opt_Acquire(page, ui_GetResourceModule(), sheet->ui->ddd, id, &list);
            // A setting without an option list is no error: it gets no item, and the evaluation
            // functions pass over it because CachedList finds nothing.
            if (got == -2) {
                continue;
            }
            bool ok = got == 0;
            if (ok && !FindItem(page, id)) {
                ITEMENTRY* item = CreateItem(id, list);
                ok = item && ui_ListPush(items, id, 0, item);
                if (!ok) {
                    FreeItem(item);
                }
            }
            // Undoes in three steps: the use of the failing setting itself, then those of the
            // settings before it in this record, then the earlier records. A failure at record 2,
            // setting 3 gives back setting 3, settings 0 to 2 of record 2, and records 0 and 1.
            if (!ok) {
                if (got == 0) {
                    opt_Release(page, id);
                }
                ReleaseRecord(page, record, i);
                page_ReleaseCaches(page, records, r);
                return FALSE;
            }
        }
    }
    return TRUE;
}

void page_ReleaseCaches(HWND page, const CTRLINFO* records, DWORD count) {
    for (DWORD r = 0; r < count; ++r) {
        ReleaseRecord(page, &records[r], records[r].settingCount);
    }
}

// Empties the runtime and item lists of all windows of the sheet. It gives back no option-list
// uses, which opt_FreeCache does not need, and leaves the two list objects themselves in place.
void page_FreeRuntimeLists(SHEETCTX* sheet) {
    if (!sheet || !sheet->lists) {
        return;
    }
    void* data = nullptr;
    while (sheet->lists->runtime && ui_ListGetAt(sheet->lists->runtime, 0, &data)) {
        auto* runtime = static_cast<CTRLRUNTIME*>(data);
        ui_ListRemoveAt(sheet->lists->runtime, 0);
        GlobalFree(runtime->entries);
        GlobalFree(runtime);
    }
    while (sheet->lists->items && ui_ListGetAt(sheet->lists->items, 0, &data)) {
        ui_ListRemoveAt(sheet->lists->items, 0);
        FreeItem(static_cast<ITEMENTRY*>(data));
    }
}

CTRLRUNTIME* ctl_GetRuntime(HWND page, const CTRLINFO* record) {
    void* data = nullptr;
    return record && ui_ListFind(RuntimeList(page), DWORD(record->id), WindowKey(page), &data)
               ? static_cast<CTRLRUNTIME*>(data)
               : nullptr;
}

// ---- current setting and value entries ----

LONG ctl_GetCurIndex(HWND page, const CTRLINFO* record) {
    if (record && record->settingCount == 1) {
        return 0;
    }
    CTRLRUNTIME* runtime = ctl_GetRuntime(page, record);
    return runtime ? runtime->current : CTL_INDEX_NONE;
}

// CTL_INDEX_NONE is accepted and clears the choice; otherwise the index must lie within the
// record, so with 3 settings 0 to 2 pass and 3 is refused. The setting's display state is not
// checked here; ctl_EvalValueStates drops a choice that cannot be shown.
BOOL ctl_SetCurIndex(HWND page, const CTRLINFO* record, LONG index) {
    CTRLRUNTIME* runtime = ctl_GetRuntime(page, record);
    if (!runtime || (index != CTL_INDEX_NONE && (index < 0 || DWORD(index) >= record->settingCount))) {
        return FALSE;
    }
    runtime->current = index;
    return TRUE;
}

WORD ctl_GetCurItemId(HWND page, const CTRLINFO* record) {
    const LONG index = ctl_GetCurIndex(page, record);
    return index < 0 ? 0 : SettingAt(record, DWORD(index));
}

// The pointer leads into the runtime record and is good until the page's records are released. A
// non-null runtime also proves record non-null, as ctl_GetRuntime checks it.
RTENTRY* ctl_GetValueEntryAt(HWND page, const CTRLINFO* record, LONG index) {
    CTRLRUNTIME* runtime = ctl_GetRuntime(page, record);
    if (!runtime || !runtime->entries || index < 0 || DWORD(index) >= record->settingCount) {
        return nullptr;
    }
    return &runtime->entries[index];
}

RTENTRY* ctl_GetCurValueEntry(HWND page, const CTRLINFO* record) {
    return ctl_GetValueEntryAt(page, record, ctl_GetCurIndex(page, record));
}

// The result is the option index found by the last ctl_EvalValueStates, not a fresh search. It is
// -1 when the value is not in the list, and for range settings, which are never searched.
LONG ctl_GetValueIndexAt(HWND page, const CTRLINFO* record, LONG index) {
    RTENTRY* entry = ctl_GetValueEntryAt(page, record, index);
    return entry ? entry->optionIndex : -1;
}

LONG ctl_GetCurValueIndex(HWND page, const CTRLINFO* record) {
    return ctl_GetValueIndexAt(page, record, ctl_GetCurIndex(page, record));
}

const VALENTRY* val_GetEntry(const RTENTRY* entry) {
    return entry ? &entry->value : nullptr;
}
WORD val_GetId(const VALENTRY* value) {
    return value ? value->id : 0;
}
WORD val_GetType(const VALENTRY* value) {
    return value ? value->type : 0;
}
ULONG_PTR val_GetValue(const VALENTRY* value) {
    return value ? value->value : 0;
}
LPCWSTR val_GetText(const VALENTRY* value) {
    return value ? value->text : nullptr;
}

// ---- option lists of records ----

OPTLIST* ctl_GetOptionListAt(HWND page, const CTRLINFO* record, LONG index) {
    if (!record || index < 0 || DWORD(index) >= record->settingCount) {
        return nullptr;
    }
    return CachedList(page, SettingAt(record, DWORD(index)));
}

OPTLIST* ctl_GetOptionList(HWND page, const CTRLINFO* record) {
    return ctl_GetOptionListAt(page, record, ctl_GetCurIndex(page, record));
}

LPCWSTR ctl_GetOptionListName(HWND page, const CTRLINFO* record) {
    return opt_GetName(ctl_GetOptionList(page, record));
}

OPTLIST* pctx_GetOptionList(const PAGECTX* context, WORD settingId) {
    return context ? CachedList(context->window, settingId) : nullptr;
}

LPCWSTR pctx_GetOptionListName(const PAGECTX* context, WORD settingId) {
    return opt_GetName(pctx_GetOptionList(context, settingId));
}

// ---- states ----

BOOL ctl_GetItemState(HWND page, WORD settingId, WORD* state, WORD* word) {
    if (!state) {
        return FALSE;
    }
    if (word) {
        *word = 0;
    }
    return DisplayState(page, settingId, state, word);
}

// Changes only the kept state. Where an attribute flag decides, ctl_GetItemState goes on reporting
// the flag's state, and the next evaluation of the setting overwrites what is set here.
BOOL ctl_SetItemState(HWND page, WORD settingId, WORD state) {
    ITEMENTRY* item = FindItem(page, settingId);
    if (!item || !item->state) {
        return FALSE;
    }
    item->state->kind = state;
    return TRUE;
}

// Option states have no attribute flags in front of them: this is the kept state as the last
// evaluation or ctl_SetValueState left it.
BOOL ctl_GetValueState(HWND page, WORD settingId, LONG option, WORD* state, WORD* word) {
    ITEMENTRY* item = FindItem(page, settingId);
    if (!state || !item || option < 0 || DWORD(option) >= item->valueCount) {
        return FALSE;
    }
    *state = item->values[option]->kind;
    if (word) {
        *word = item->values[option]->paperBits;
    }
    return TRUE;
}

BOOL ctl_SetValueState(HWND page, WORD settingId, LONG option, WORD state) {
    ITEMENTRY* item = FindItem(page, settingId);
    if (!item || option < 0 || DWORD(option) >= item->valueCount) {
        return FALSE;
    }
    item->values[option]->kind = state;
    return TRUE;
}

WORD ctl_GetState(HWND page, const CTRLINFO* record) {
    if (!record || !record->settingCount) {
        return CTL_STATE_NORMAL;
    }
    LONG index = ctl_GetCurIndex(page, record);
    WORD state = CTL_STATE_NORMAL;
    // Without a current setting the record shows as its first setting does.
    ctl_GetItemState(page, SettingAt(record, index < 0 ? 0 : DWORD(index)), &state, nullptr);
    return state;
}

// ---- values ----

BOOL pctx_GetValue(PAGECTX* context, WORD settingId, WORD* type, ULONG_PTR* value) {
    if (!context || !context->devmode || !type || !value) {
        return FALSE;
    }
    DWORD size = 0;
    return item_GetValue(settingId, context->devmode, context->devData, type, &size, value) ==
           ITEM_OK;
}

// Copies the sheet's working settings into the record's value entries. It stops at the first
// setting that cannot be read, with those before it already refreshed. Option indexes are not
// touched, so ctl_EvalValueStates has to follow before they match the new values.
BOOL ctl_ReloadValues(HWND page, const CTRLINFO* record) {
    SHEETCTX* sheet = wnd_GetSheetContext(page);
    CTRLRUNTIME* runtime = ctl_GetRuntime(page, record);
    if (!sheet || !runtime) {
        return FALSE;
    }
    for (DWORD i = 0; i < record->settingCount; ++i) {
        VALENTRY* value = &runtime->entries[i].value;
        // Pseudo settings are not looked up in the devmode; their entries keep what they held.
        if (value->id >= PSEUDO_SETTING_FIRST) {
            continue;
        }
        WORD type = 0;
        DWORD size = 0;
        ULONG_PTR number = 0;
        if (item_GetValue(value->id, sheet->working.devmode, sheet->working.devData, &type, &size,
                          &number) != ITEM_OK) {
            return FALSE;
        }
        value->type = type;
        value->value = number;
        // text and value hold the same address for a string. Clearing text for other types keeps a
        // number from being taken for a pointer.
        value->text = type == ITEMTYPE_STRING ? reinterpret_cast<LPWSTR>(number) : nullptr;
    }
    return TRUE;
}

BOOL page_ReloadValues(HWND page, const CTRLINFO* records, DWORD count) {
    for (DWORD r = 0; r < count; ++r) {
        // A record without settings is passed over, but one with settings and no runtime record
        // makes the reload fail.
        if (records[r].settingCount && !ctl_ReloadValues(page, &records[r])) {
            return FALSE;
        }
    }
    return TRUE;
}

// Settles which setting each control shows and which option its value matches. It works on the
// entries that ctl_ReloadValues filled and on the states that page_EvalStates left, so stale
// values or states give a stale choice.
BOOL ctl_EvalValueStates(HWND page, const CTRLINFO* records, DWORD count) {
    for (DWORD r = 0; r < count; ++r) {
        const CTRLINFO* record = &records[r];
        CTRLRUNTIME* runtime = ctl_GetRuntime(page, record);
        if (!runtime || !record->settingCount) {
            continue;
        }
        WORD state = 0;
        // A choice that is still showable is kept, so a control does not jump to another setting
        // on each update.
        if (runtime->current >= 0) {
            const WORD id = SettingAt(record, DWORD(runtime->current));
            if (!CachedList(page, id) || !ctl_GetItemState(page, id, &state, nullptr) ||
                !Showable(state)) {
                runtime->current = CTL_INDEX_NONE;
            }
        }
        for (DWORD i = 0; i < record->settingCount; ++i) {
            const WORD id = SettingAt(record, i);
            OPTLIST* list = CachedList(page, id);
            if (!list) {
                continue;
            }
            // The first showable setting in record order wins: with settings hidden, normal,
            // normal and no current one, index 1 is taken and index 2 no longer changes it.
            if (runtime->current == CTL_INDEX_NONE && ctl_GetItemState(page, id, &state, nullptr) &&
                Showable(state)) {
                runtime->current = LONG(i);
            }
            const WORD kind = opt_GetType(list);
            if (kind == OPTKIND_SWITCH || kind == OPTKIND_LIST) {
                const VALENTRY& value = runtime->entries[i].value;
                // Done for every switch or list setting, not just the current one, so changing the
                // current setting finds its option index ready.
                runtime->entries[i].optionIndex = opt_FindValue(list, value.value, value.type);
            }
        }
        // A single setting stays current even when it is hidden or disabled; its state then tells
        // how the control is shown.
        if (record->settingCount == 1 && runtime->current == CTL_INDEX_NONE) {
            runtime->current = 0;
        }
    }
    return TRUE;
}

namespace {

// A state whose rules could not be evaluated: a fresh, normal one in its
// place, so that one ill-made rule leaves its setting usable instead of
// failing the page; the first failure of a setting is traced.
bool KeepNormal(ITEMENTRY* item, CSTSTATE** state, const OptionValue* value) {
    CSTSTATE* fresh = cst_CreateState();
    // The new state is made before the old one is freed, so running out of memory leaves the item
    // with a valid state and page_EvalStates reports the failure.
    if (!fresh) {
        return false;
    }
    cst_FreeState(*state);
    *state = fresh;
    if (!item->evalFailed) {
        item->evalFailed = TRUE;
        if (value) {
            trc_Printf(u"rules of setting %d, value %d, cannot be evaluated; shown normal",
                       int(item->id), int(value->number));
        } else {
            trc_Printf(u"rules of setting %d cannot be evaluated; shown normal", int(item->id));
        }
    }
    return true;
}

} // namespace

// Runs the constraint rules for the settings whose pass mask shares a bit with pass: first the
// setting's own state, then the states of its options. Settings without an item or list are
// skipped; FALSE comes from a missing sheet, a list of kind 0 or a state that could not be
// replaced.
BOOL page_EvalStates(PAGECTX* context, const CTRLINFO* records, DWORD count, WORD pass) {
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    if (!sheet || !sheet->ui) {
        return FALSE;
    }
    HWND page = context->window;
    for (DWORD r = 0; r < count; ++r) {
        const CTRLINFO* record = &records[r];
        for (DWORD i = 0; i < record->settingCount; ++i) {
            if (!(HIWORD(record->settings[i]) & pass)) {
                continue;
            }
            const WORD id = SettingAt(record, i);
            ITEMENTRY* item = FindItem(page, id);
            OPTLIST* list = CachedList(page, id);
            if (!item || !list) {
                continue;
            }
            if (cst_Evaluate(0, sheet->ui->printer, sheet->ui->ddd, sheet->working.devmode,
                             sheet->working.devData, nullptr, id, 0, nullptr, item->state, nullptr,
                             1) != CST_OK &&
                !KeepNormal(item, &item->state, nullptr)) {
                return FALSE;
            }
            const WORD kind = opt_GetType(list);
            if (kind == 0) {
                return FALSE;
            }
            // The entries of a range list are its bounds and not options to pick, so they get no
            // states of their own.
            if (kind == OPTKIND_RANGE || kind == OPTKIND_RANGE6) {
                continue;
            }
            // Without options last is -1 and the loop does not run.
            LONG first = 0, last = LONG(item->valueCount) - 1;
            // A refresh evaluates just the option now selected: with option index 4, first and
            // last are both 4 and the other options keep their earlier states. A setting whose
            // value matches no option has nothing to refresh.
            if (pass == CTL_PASS_REFRESH) {
                first = last = ctl_GetValueIndexAt(page, record, LONG(i));
                if (first < 0) {
                    continue;
                }
            }
            for (LONG v = first; v <= last && DWORD(v) < item->valueCount; ++v) {
                const OptionValue value = ValueOf(opt_GetItem(list, v));
                const WORD type = WORD(list->valueType);
                if (cst_Evaluate(0, sheet->ui->printer, sheet->ui->ddd, sheet->working.devmode,
                                 sheet->working.devData, nullptr, id, type, value.Bytes(type),
                                 item->values[v], nullptr, 0) != CST_OK &&
                    !KeepNormal(item, &item->values[v], &value)) {
                    return FALSE;
                }
            }
        }
    }
    return TRUE;
}

BOOL ctl_UpdateListStates(PAGECTX* context, const CTRLINFO* record) {
    if (!context || !record) {
        return FALSE;
    }
    // One record, its current setting, every value: an activation pass
    // limited to what the list shows.
    const LONG index = ctl_GetCurIndex(context->window, record);
    if (index < 0) {
        return FALSE;
    }
    // Rebuilds the packed element with the activation bit set, so the pass test in page_EvalStates
    // lets the setting through whatever mask the record gives it.
    const DWORD setting = LOWORD(record->settings[index]) | (DWORD(CTL_PASS_ACTIVATE) << 16);
    // The copy numbers its one setting 0, while the runtime record still uses the original index.
    // That does no harm in an activation pass, which takes all options and never asks for the
    // runtime entry by index; a refresh pass would read entry 0 instead.
    CTRLINFO one = *record;
    one.settingCount = 1;
    one.settings = &setting;
    return page_EvalStates(context, &one, 1, CTL_PASS_ACTIVATE);
}

BOOL ctl_GetRange(PAGECTX* context, const CTRLINFO* record, LONG* lowest, LONG* highest) {
    if (!context || !record || !lowest || !highest) {
        return FALSE;
    }
    const WORD id = ctl_GetCurItemId(context->window, record);
    if (record->kind == 1) {
        switch (id) {
        case 306: *lowest = 7; *highest = 600; break;
        case 359: *lowest = 5; *highest = 24; break;
        case 385: *lowest = 50; *highest = 240; break;
        // Both outputs are left unwritten here although TRUE is returned, so a caller that reads
        // them must set them first.
        default: break; // other combo settings: success without a range
        }
        return TRUE;
    }
    OPTLIST* list = ctl_GetOptionList(context->window, record);
    switch (opt_GetType(list)) {
    // The range of a plain list is its option positions counted from 1: five options give 1 to 5.
    case OPTKIND_LIST:
        *lowest = 1;
        *highest = opt_GetCount(list);
        return TRUE;
    // Entry 0 holds the lower bound and entry 1 the upper one, both read in the list's own value
    // type.
    case OPTKIND_RANGE:
        if (opt_GetCount(list) < 2) {
            return FALSE;
        }
        *lowest = item_ReadByType(WORD(list->valueType), &opt_GetItem(list, 0)->value);
        *highest = item_ReadByType(WORD(list->valueType), &opt_GetItem(list, 1)->value);
        return TRUE;
    case OPTKIND_RANGE6:
        // A text's length range lists the longest length first.
        if (opt_GetCount(list) < 2) {
            return FALSE;
        }
        *lowest = item_ReadByType(ITEMTYPE_INT16, &opt_GetItem(list, 1)->value);
        *highest = item_ReadByType(ITEMTYPE_INT16, &opt_GetItem(list, 0)->value);
        return TRUE;
    default:
        return FALSE;
    }
}

// Copies the display name of the setting's present value into out. When it returns FALSE after the
// argument checks, out is an empty string.
BOOL pctx_GetItemName(PAGECTX* context, WORD settingId, LPWSTR out, DWORD room) {
    SHEETCTX* sheet = context ? wnd_GetSheetContext(context->window) : nullptr;
    if (!sheet || !sheet->ui || !out || !room) {
        return FALSE;
    }
    out[0] = 0;
    WORD type = 0;
    ULONG_PTR value = 0;
    if (!pctx_GetValue(context, settingId, &type, &value)) {
        return FALSE;
    }
    OPTLIST* list = nullptr;
    // Works for settings that no control on the page covers: the list is then built for this call
    // and freed by the release below. For a covered setting this only raises the use count for a
    // moment.
    if (opt_Acquire(context->window, ui_GetResourceModule(), sheet->ui->ddd, settingId, &list) != 0) {
        return FALSE;
    }
    const LONG index = opt_FindValue(list, value, type);
    LPCWSTR name = opt_GetItemName(list, index);
    if (name) {
        // The name belongs to the list, so it is copied before the release that may free it. At
        // most room - 1 characters fit before the terminating null: a room of 8 keeps 7.
        lstrcpynW(out, name, int(room));
    }
    opt_Release(context->window, settingId);
    // Only the pointer is tested here, not the characters, which may already be gone.
    return name != nullptr;
}
