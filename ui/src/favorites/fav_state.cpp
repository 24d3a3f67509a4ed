// The favourites' state of a sheet, and the last-used settings a document
// sheet leaves in slot 2 when it closes.
#include <cstring>
#include <vector>

#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "ui/devmode/dm_paper.h"
#include "ui/favorites/fav_store.h"
#include "vast/bytes.h"

namespace {

constexpr WORD kFuncMarginsOn = 387;
constexpr WORD kFuncMarginsPerUser = 463;

// Slot 2 is listed in the index: it holds a favourite of its own (the
// second preset of a data file with several, or the user's first favourite
// when it has one preset), which the last-used settings must not overwrite:
// choosing that favourite would give the settings last applied instead.
bool IsListedFavorite(HANDLE printer, DDDSET* set, WORD slot) {
    void* data = nullptr;
    DWORD size = 0, type = 0;
    bool listed = false;
    if (usr_ReadValue(printer, set, &data, &size, &type, FAV_SUBKEY, u"UserIndex") ==
            USR_READ_OK &&
        data) {
        const BYTE* bytes = static_cast<const BYTE*>(data);
        for (DWORD i = 0; i + 1 < size && !listed; i += 2) {
            const WORD n = vast::load_le16(bytes + i);
            if (n == 0) {
                break;
            }
            listed = n == slot;
        }
    }
    GlobalFree(data);
    return listed;
}

DWORD Number(BYTE* devmode, BYTE* devData, WORD id) {
    DWORD value = 0;
    return item_GetNumber(id, devmode, devData, &value) ? value : 0;
}

} // namespace

FAVSTATE* fav_CreateState(void) {
    auto* state = static_cast<FAVSTATE*>(GlobalAlloc(GPTR, sizeof(FAVSTATE)));
    if (!state) {
        return nullptr;
    }
    state->list = ui_ListCreate();
    if (!state->list) {
        GlobalFree(state);
        return nullptr;
    }
    return state;
}

void fav_FreeState(FAVSTATE** state) {
    if (!state || !*state) {
        return;
    }
    FAVSTATE* s = *state;
    void* data = nullptr;
    UILISTNODE* next = nullptr;
    for (BOOL more = ui_ListFirst(s->list, &data, &next); more; more = ui_ListNext(&next, &data)) {
        auto* entry = static_cast<FAVENTRY*>(data);
        if (entry) {
            GlobalFree(entry->comment);
            GlobalFree(entry);
        }
    }
    ui_ListFree(&s->list);
    GlobalFree(s->referenceDevmode);
    GlobalFree(s);
    *state = nullptr;
}

void fav_SaveLastUsed(UISTATE* ui, const BYTE* devmode, const BYTE* devData, DWORD applied) {
    if (!ui) {
        return;
    }
    HANDLE printer = ui->printer;
    DDDSET* set = ui->ddd;
    if (applied && printer && set && devmode && devData &&
        !IsListedFavorite(printer, set, FAV_SLOT_LAST_USED)) {
        // The sheet's own settings stay as they are: the slot gets a copy.
        std::vector<BYTE> dm(devmode, devmode + DRVDEVMODEEX_SIZE);
        std::vector<BYTE> dd(devData, devData + DEVDATA_SIZE);
        dm_MatchPaperToForm(printer, set, dm.data(), dd.data());
        if (fav_WriteSlot(printer, set, FAV_SLOT_LAST_USED, dm.data(), nullptr, nullptr,
                          nullptr)) {
            if (Number(dm.data(), dd.data(), kFuncMarginsOn) == 1) {
                fav_SaveMargins(printer, set, Number(dm.data(), dd.data(), kFuncMarginsPerUser),
                                FAV_SLOT_LAST_USED,
                                WORD(Number(dm.data(), dd.data(), FUNCID_ORIENTATION)));
            } else {
                fav_DeleteMarginKey(printer, set, FAV_SLOT_LAST_USED);
            }
        }
    }
    fav_FreeState(&ui->favorites);
}
