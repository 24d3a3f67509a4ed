// The favourites selector of the main page: the list built from the store
// (installing the data file's presets on the first start and after a
// driver upgrade), the combo box kept in step with the settings, and what
// choosing a favourite does to them.
#include <cstring>
#include <string>
#include <vector>

#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "common/services/util.h"
#include "ui/devmode/opt_list.h"
#include "ui/favorites/fav_store.h"
#include "ui/margins/margins.h"
#include "ui/sheet/dispatch.h"
#include "ui/sheet/kinds.h"
#include "ui/sheet/owner_draw.h"
#include "ui/sheet/pages.h"
#include "ui/sheet/tips.h"
#include "ui/sheet/warnings.h"
#include "ui/stamps/stamps.h"
#include "ui/util/uihelp.h"
#include "ui/util/util.h"
#include "vast/bytes.h"

namespace {

// The control ids name the combo box and the button whose refresh selects the default favourite.
// The kFunc values are ids of items in the settings, read and written through Number and SetNumber
// or, for the device name, as a string.
constexpr LONG kCombo = 1013;
constexpr LONG kDefaultsButton = 1090;
constexpr WORD kFuncDeviceName = 1;
constexpr WORD kFuncOrientation = 7;
constexpr WORD kFuncDriverVersion = 258;
constexpr WORD kFuncSelPosition = 442;
constexpr WORD kFuncMarginsPerUser = 463;
// These two value names lie under FAV_SUBKEY in the user's store. The version is kept as two
// little-endian bytes and the selected position as a single byte.
constexpr WCHAR kDriverVersion[] = u"DriverVersion";
constexpr WCHAR kSelPosition[] = u"SelPosition";
constexpr LONG kStringAdjusted = 4714;
constexpr LONG kStringModified = 4715;
constexpr LONG kStringStoreAdjusted = 4718;
constexpr LONG kStringPresetAdjusted = 4719;
constexpr LONG kStringSettingsChanged = 711;
constexpr int kDrawnBytes = 32; // the item text's room in ANSI bytes

// What the selector works on: the sheet's favourites, settings and store.
struct Scope {
    // The pointers are borrowed from the page and its context: a Scope lives on the stack of one
    // call and frees nothing.
    HWND page = nullptr;
    FAVSTATE* state = nullptr;
    UISTATE* ui = nullptr;
    DDDSET* set = nullptr;
    // This is the sheet's own settings buffer, not a copy. A write through it changes the current
    // settings at once, which is why fav_ApplySelected takes a backup before it overwrites them.
    BYTE* devmode = nullptr;
    BYTE* devData = nullptr;
};

// Every public entry point that uses a Scope calls this first and gives up when it fails, so the
// helpers can use page, state, ui, ui->printer, set and devmode unchecked. devData is not tested
// here and may be null.
bool Enter(PAGECTX* context, Scope* s) {
    s->page = pctx_GetWindow(context);
    s->state = s->page ? wnd_GetFavorites(s->page) : nullptr;
    s->ui = s->page ? wnd_GetUIState(s->page) : nullptr;
    s->set = pctx_GetDddSet(context);
    return s->state && s->ui && s->ui->printer && s->set &&
           pctx_GetSettingPair(context, &s->devmode, &s->devData) && s->devmode;
}

// An item that cannot be read gives 0, so callers cannot tell a missing item from one that holds
// 0. For the selected position that means the first entry of the list.
DWORD Number(const Scope& s, WORD id) {
    DWORD value = 0;
    return item_GetNumber(id, s.devmode, s.devData, &value) ? value : 0;
}

bool SetNumber(const Scope& s, WORD id, DWORD value) {
    return item_SetByType(s.devmode, s.devData, id, ITEMTYPE_BYTE, value) == ITEM_OK;
}

// Returns a copy of the name, empty when the item is missing, is no string or has a null pointer.
// The copy matters in fav_ApplySelected, where the name goes from one settings buffer into
// another.
std::u16string DeviceName(const BYTE* devmode) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(kFuncDeviceName, const_cast<BYTE*>(devmode), nullptr, &type, &size,
                      &value) != ITEM_OK ||
        type != ITEMTYPE_STRING || !value) {
        return {};
    }
    return reinterpret_cast<LPCWSTR>(value);
}

// The size is in bytes and includes the terminating zero: a name of 3 characters is passed as 2 *
// (3 + 1) = 8. The item takes the address of the string pointer, not the pointer itself.
bool SetDeviceName(BYTE* devmode, const std::u16string& name) {
    LPCWSTR text = name.c_str();
    return item_SetValue(kFuncDeviceName, devmode, nullptr, ITEMTYPE_STRING,
                         DWORD(2 * (name.size() + 1)), &text) == ITEM_OK;
}

// The count of options the data file lists for the presets, 0 when the item is missing. The lookup
// also hands out a record, which has to be released even though only the count is wanted.
WORD OptionCount(DDDSET* set) {
    BYTE type = 0;
    WORD count = 0;
    LPCWSTR name = nullptr;
    DDDREC* record = nullptr;
    if (!ddd_GetItemInfo(set, FAV_FUNCID_PRESETS, &type, &count, &name, &record, nullptr)) {
        return 0;
    }
    ddd_ReleaseRecord(record);
    return count;
}

// The room for slot numbers in an index array: one for each preset option plus FAV_EXTRA_CAPACITY
// more. Without a presets item only the extra room is left.
WORD Capacity(DDDSET* set) {
    return WORD(OptionCount(set) + FAV_EXTRA_CAPACITY);
}

// Empties the list from the front, so position 0 is the next entry on each turn. The list owns
// each entry and its separately allocated comment; the combo box's item data point to the same
// entries and are stale after this until fav_FillCombo runs.
void FreeEntries(UILIST* list) {
    void* data = nullptr;
    while (ui_ListGetAt(list, 0, &data)) {
        auto* entry = static_cast<FAVENTRY*>(data);
        if (entry) {
            GlobalFree(entry->comment);
            GlobalFree(entry);
        }
        ui_ListRemoveAt(list, 0);
    }
}

// Null stands for a position past the end as well as for an entry without data, so a loop can run
// until it gets null.
FAVENTRY* EntryAt(const FAVSTATE* state, DWORD position) {
    void* data = nullptr;
    return ui_ListGetAt(state->list, position, &data) ? static_cast<FAVENTRY*>(data) : nullptr;
}

// The comment of the selected favourite: the state's copy and the combo
// box's tip.
void ShowComment(const Scope& s, HWND combo, LPCWSTR comment) {
    // A null comment becomes an empty one, and a long one is cut to FAV_COMMENT_CHARS - 1
    // characters. The tip is given the state's copy, which outlives the caller's buffer.
    lstrcpynW(s.state->comment, comment ? comment : u"", FAV_COMMENT_CHARS);
    if (s.state->tooltip && combo) {
        tip_UpdateText(s.page, s.state->tooltip, reinterpret_cast<UINT_PTR>(combo),
                       TTF_IDISHWND | TTF_SUBCLASS, s.state->comment);
    }
}

// Looks the combo box up in the control set of the current page. Null when the page has no set or
// the set has no such control.
const CTRLINFO* ComboRecord(PAGECTX* context) {
    const PAGECTLS* set = page_GetControlSet(pctx_GetWindow(context), pctx_GetPageIndex(context));
    return set ? ctl_FindById(set->controls, set->count, kCombo) : nullptr;
}

// The name cut to what fits `bytes` bytes in the ANSI code page.
std::u16string CutToAnsiBytes(const std::u16string& text, int bytes) {
    // Each UTF-16 unit is converted alone to learn its width. With 32 bytes of room and 31 used, a
    // two-byte character would make 33, so the cut falls before it and no character is split
    // between its bytes.
    int used = 0;
    size_t n = 0;
    for (; n < text.size(); ++n) {
        char buffer[8];
        const int width =
            WideCharToMultiByte(CP_ACP, 0, &text[n], 1, buffer, sizeof buffer, nullptr, nullptr);
        // A unit that cannot be converted counts as one byte, so that the total still grows with
        // every unit kept.
        if (used + (width > 0 ? width : 1) > bytes) {
            break;
        }
        used += width > 0 ? width : 1;
    }
    return text.substr(0, n);
}

std::u16string LoadText(LONG id) {
    WCHAR text[256] = {};
    LoadStringW(ui_GetResourceModule(), UINT(id), text, 256);
    return text;
}

// The favourite's stored margins go where the sheet keeps margins: the
// user's own key in the shell's Printing Preferences (or when that was not
// tested), else the printer's array. FALSE when one cannot be written.
bool ApplyMargins(const Scope& s, WORD slot) {
    // A favourite without stored margins is no error: nothing is written, and the per-user setting
    // stays as the favourite brought it.
    DWORD count = 0;
    if (!fav_ReadMarginCount(s.ui->printer, s.set, slot, &count) || count == 0) {
        return true;
    }
    // Read from the settings after fav_ApplySelected has copied the favourite into them, so this
    // is the favourite's orientation and not the one used before.
    const WORD orientation = WORD(Number(s, kFuncOrientation));
    LPWSTR base = nullptr;
    HKEY key = nullptr;
    bool ok = ddd_GetRegistryBase(s.set->main, 0, &base) == DDD_OK && base &&
              fav_OpenMarginKey(s.ui->printer, s.set, slot, &key);
    const bool perUser =
        ui_DetectPreferencesHost(GetParent(s.page) ? GetParent(s.page) : s.page,
                                 s.ui->printerName, s.ui->kind) != UI_HOST_NO_MATCH;
    // The array is needed only when margins go to the printer. Both targets need the registry base
    // and the opened margin key, so either one missing ends the work with ok false.
    MARGINARRAY* array = ok && !perUser ? margin_LoadArray(s.ui->printer) : nullptr;
    ok = ok && (perUser || array);
    DWORD values = 0;
    // The loop goes by the number of values in the key and not by the stored margin count, because
    // the key also holds values that are no margins, such as "Num".
    if (ok && RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        ok = false;
    }
    for (DWORD i = 0; ok && i < values; ++i) {
        WCHAR name[257] = {};
        MARGINREC shown{};
        if (!fav_EnumMargin(key, i, name, orientation, shown.value)) {
            continue; // "Num" and anything else that is no paper's margins
        }
        // The value's name is the paper's number in decimal, so a value named "9" holds the
        // margins of paper 9.
        const WORD paper = WORD(util_WToI(name));
        ok = perUser ? margin_WriteUserValue(s.ui->printer, s.set, paper, &shown, base,
                                             orientation) == MARGIN_OK
                     : margin_SetInArray(paper, &shown, array, orientation) == MARGIN_OK;
    }
    // In the printer case the loop changed only the array in memory. It is saved once, and only if
    // every paper could be set, so a failure halfway leaves the printer's margins as they were.
    if (ok && array) {
        ok = margin_SaveArray(s.ui->printer, array) == MARGIN_OK;
    }
    // Records where the margins now live. It comes last so that the setting changes only after the
    // margins themselves have been written.
    ok = ok && SetNumber(s, kFuncMarginsPerUser, perUser ? 1 : 0);
    margin_FreeArray(array);
    if (key) {
        RegCloseKey(key);
    }
    GlobalFree(base);
    return ok;
}

// What the driver changed in the favourite's settings, and the user's
// answer: 1 go on, 0 abandon the apply.
int ConfirmAdjusted(const Scope& s, const FAVENTRY* entry, LPCWSTR name) {
    // Works on the settings as they stand after the favourite was copied in. Without a notice
    // there is nothing to ask and the apply goes on.
    HMODULE module = ui_GetResourceModule();
    const CHECKCTX check = {s.set, s.devmode, s.devData, s.ui->printer, module, s.ui};
    PENDINGWARN* warnings = nullptr;
    ui_BuildPendingWarnings(module, &check, PENDING_RULES | PENDING_PAPER_FIT,
                            kStringSettingsChanged, s.page, &warnings);
    LPCWSTR notice = ui_GetPendingWarning(warnings, 0);
    int result = 1;
    if (notice) {
        const std::u16string heading = LoadText(kStringAdjusted);
        const bool user = entry->flag != FAV_FLAG_PRESET;
        // The user's text takes all four arguments, with the name a second time at the end; the
        // preset's text takes the first three.
        const UIFMTARG args[] = {UIFMTARG(heading.c_str()), UIFMTARG(name), UIFMTARG(notice),
                                 UIFMTARG(name)};
        LPWSTR text = nullptr;
        if (!ui_LoadFormatEx(module, UINT(user ? kStringStoreAdjusted : kStringPresetAdjusted),
                             1024, &text, args, user ? 4 : 3)) {
            // If the message cannot be built the user was not asked, so the apply is abandoned
            // rather than carried on silently.
            result = 0;
        } else {
            // A user's favourite offers OK and Cancel because its slot can be rewritten with the
            // adjusted settings. A preset offers only OK, since its slot is not changed here.
            const int answer = ui_MessageBoxRes(
                s.page, UI_NO_STRING, s.ui->printerName ? s.ui->printerName : u"",
                user ? MB_OKCANCEL | MB_ICONINFORMATION : MB_OK | MB_ICONWARNING, UI_NO_STRING,
                text);
            GlobalFree(text);
            if (user && answer == IDOK) {
                // The adjusted settings become the favourite's.
                result = fav_WriteSlot(s.ui->printer, s.set, entry->slot, s.devmode, nullptr,
                                       nullptr, nullptr);
            } else if ((user && answer == IDCANCEL) || (!user && answer == IDOK)) {
                // Cancel on a user's favourite does not abandon the apply: the adjusted settings
                // stay in force, the slot keeps its old ones, and the favourite is shown as
                // modified. A confirmed preset ends the same way.
                s.state->modified = 1;
            } else {
                // Reached when the message box gave neither of the expected answers, for example
                // because it could not be shown.
                result = 0;
            }
        }
    }
    ui_FreePendingWarnings(warnings);
    return result;
}

} // namespace

// Returns the number of the preset option with exactly this name. 0 means not found, which is
// unambiguous because the search starts at option 1.
int fav_FindPresetOption(PAGECTX* context, LPCWSTR name) {
    DDDSET* set = pctx_GetDddSet(context);
    if (!set || !name) {
        return 0;
    }
    const WORD count = OptionCount(set);
    for (WORD option = 1; option < count; ++option) {
        DDDREC_ITEMX* x = nullptr;
        if (!ddd_GetOptionByIndex(set, FAV_FUNCID_PRESETS, option, &x)) {
            continue;
        }
        LPCWSTR text = nullptr;
        ddd_GetOptionFields(x, nullptr, &text, nullptr, nullptr);
        std::u16string own = text ? text : u"";
        // An option's text can carry more after a carriage return, and only the part before the
        // last one is the name: "Draft\rFor proofs" gives "Draft". Without a return, rfind gives
        // npos and substr keeps the whole text.
        own = own.substr(0, own.rfind(u'\r'));
        // Names from the store are read into buffers of FAV_NAME_CHARS, so a longer option name is
        // cut to the same length. Otherwise it could not match its own stored form.
        if (own.size() >= FAV_NAME_CHARS) {
            own.resize(FAV_NAME_CHARS - 1);
        }
        // The option can be freed here because its name has already been copied into own.
        ddd_FreeOption(x);
        if (own == name) {
            return option;
        }
    }
    return 0;
}

// Installs the presets into the store and the caller's index, then records the driver version. The
// version is written last: if the installation fails, the old one stays and fav_InitList tries
// again next time.
int fav_RefreshPresets(PAGECTX* context, WORD* index, WORD capacity) {
    Scope s;
    if (!Enter(context, &s) ||
        !fav_InstallPresets(s.ui->printer, s.set, DeviceName(s.devmode).c_str(), index,
                            capacity)) {
        return 0;
    }
    BYTE version[2];
    // The byte order is fixed, so version 0x0102 is stored as 02 01, and fav_InitList reads it
    // back with the matching load.
    vast::store_le16(version, WORD(Number(s, kFuncDriverVersion)));
    return usr_WriteValue(s.ui->printer, s.set, version, sizeof version, REG_BINARY, FAV_SUBKEY,
                          kDriverVersion)
               ? 1
               : 0;
}

// Takes out of the index the presets the data file no longer has, and moves the selected position
// along with the entries. The index is a row of slot numbers ended by 0 or by the capacity. User
// favourites stay whatever their name.
int fav_UpgradeIndex(PAGECTX* context, WORD* index, WORD capacity) {
    Scope s;
    if (!Enter(context, &s) || !index) {
        return 0;
    }
    const DWORD earlier = Number(s, kFuncSelPosition);
    DWORD position = earlier;
    bool adjusted = false, selectionDropped = false;
    std::vector<WORD> kept;
    LONG slotOnePosition = -1;
    for (WORD i = 0; i < capacity && index[i] != 0; ++i) {
        if (index[i] == 1 && slotOnePosition < 0) {
            slotOnePosition = i;
        }
        WCHAR name[FAV_NAME_CHARS] = {};
        DWORD flag = FAV_FLAG_PRESET;
        if (!fav_ReadSlot(s.ui->printer, s.set, index[i], s.devmode, s.devData, nullptr, name,
                          nullptr, &flag, capacity)) {
            continue;
        }
        if (flag != FAV_FLAG_PRESET || fav_FindPresetOption(context, name) != 0) {
            kept.push_back(index[i]);
            continue;
        }
        if (i == earlier) {
            selectionDropped = true;
            adjusted = true;
        } else if (i < earlier) {
            // Each preset dropped before the selected one moves it a place forward. With slots 1,
            // 2, 3, 4 and position 3, dropping the entry at position 1 leaves 1, 3, 4 and position
            // 2, still slot 4. The test uses the earlier position, because i counts in the old
            // index.
            --position;
            adjusted = true;
        }
    }
    // Closes the gaps and fills the rest with 0, since the first 0 ends the index for its readers.
    for (WORD i = 0; i < capacity; ++i) {
        index[i] = i < kept.size() ? kept[i] : 0;
    }
    if (adjusted) {
        if (selectionDropped) {
            position = slotOnePosition < 0 ? 0 : DWORD(slotOnePosition);
        }
        // The position goes into both the settings and the store. fav_BuildList, which runs next,
        // takes the stored value over the one in the settings, so changing only the settings would
        // be undone there.
        const BYTE stored = BYTE(position);
        if (!SetNumber(s, kFuncSelPosition, position) ||
            !usr_WriteValue(s.ui->printer, s.set, &stored, 1, REG_BINARY, FAV_SUBKEY,
                            kSelPosition)) {
            return 0;
        }
    }
    return 1;
}

// Rebuilds the list from the store in index order. A slot that cannot be read is skipped; a preset
// without an option, or a failed allocation, ends the build with 0 and leaves the entries made so
// far in the list.
int fav_BuildList(PAGECTX* context) {
    Scope s;
    if (!Enter(context, &s)) {
        return 0;
    }
    BYTE stored = 0;
    DWORD type = 0;
    if (usr_ReadValueInto(s.ui->printer, s.set, &stored, 1, &type, FAV_SUBKEY, kSelPosition) ==
        USR_READ_OK) {
        // A stored position replaces the one in the settings; if none can be read, the settings
        // keep theirs.
        SetNumber(s, kFuncSelPosition, stored);
    }
    FreeEntries(s.state->list);
    const WORD capacity = s.state->capacity ? s.state->capacity : Capacity(s.set);
    std::vector<WORD> index(capacity, 0);
    fav_ReadIndex(s.ui->printer, s.set, index.data(), capacity);
    const WORD options = OptionCount(s.set);
    for (WORD i = 0; i < capacity && index[i] != 0; ++i) {
        WCHAR name[FAV_NAME_CHARS] = {}, comment[FAV_COMMENT_CHARS] = {};
        DWORD flag = FAV_FLAG_PRESET;
        if (!fav_ReadSlot(s.ui->printer, s.set, index[i], s.devmode, s.devData, nullptr, name,
                          comment, &flag, capacity)) {
            continue;
        }
        // User favourites get the option count as their number. Presets have 1 to count - 1, so
        // with 6 options they use 1 to 5 and user favourites 6, and the two cannot collide.
        // fav_DrawComboItem derives the icon from this number.
        const int option = flag == FAV_FLAG_PRESET ? fav_FindPresetOption(context, name) : options;
        if (option == 0) {
            return 0;
        }
        auto* entry = static_cast<FAVENTRY*>(GlobalAlloc(GPTR, sizeof(FAVENTRY)));
        auto* text = static_cast<LPWSTR>(GlobalAlloc(GPTR, (lstrlenW(comment) + 1) * 2));
        if (!entry || !text) {
            GlobalFree(entry);
            GlobalFree(text);
            return 0;
        }
        lstrcpynW(entry->name, name, FAV_ENTRY_NAME_CHARS);
        lstrcpyW(text, comment);
        entry->comment = text;
        entry->flag = flag;
        entry->slot = index[i];
        entry->presetOption = WORD(option);
        // Once pushed, the entry and its comment belong to the list and FreeEntries frees them.
        // Until then they have to be freed here.
        if (!ui_ListPush(s.state->list, index[i], 0, entry)) {
            GlobalFree(text);
            GlobalFree(entry);
            return 0;
        }
    }
    return 1;
}

// Brings the store up to date before the list is built from it. A readable index is upgraded only
// when the driver is newer than the recorded version; an unreadable one counts as a first start,
// with position 0 and all presets to be installed.
int fav_InitList(PAGECTX* context) {
    Scope s;
    if (!Enter(context, &s)) {
        return 0;
    }
    s.state->modified = 0;
    s.state->capacity = Capacity(s.set);
    std::vector<WORD> index(s.state->capacity, 0);
    if (fav_ReadIndex(s.ui->printer, s.set, index.data(), s.state->capacity)) {
        BYTE bytes[2] = {};
        DWORD type = 0;
        WORD stored = 0;
        if (usr_ReadValueInto(s.ui->printer, s.set, bytes, sizeof bytes, &type, FAV_SUBKEY,
                              kDriverVersion) == USR_READ_OK) {
            stored = vast::load_le16(bytes);
        }
        // A version that cannot be read stays 0 and so counts as older than any driver version
        // above 0. Outdated presets are removed before the new ones are installed, and both steps
        // work on the same index array.
        if (stored < Number(s, kFuncDriverVersion) &&
            (!fav_UpgradeIndex(context, index.data(), s.state->capacity) ||
             !fav_RefreshPresets(context, index.data(), s.state->capacity))) {
            return 0;
        }
    } else if (!SetNumber(s, kFuncSelPosition, 0) ||
               !fav_RefreshPresets(context, index.data(), s.state->capacity)) {
        return 0;
    }
    return fav_BuildList(context);
}

// The default favourite is the one in slot 1, wherever it stands in the list. Returns 0 and
// changes nothing if no entry has that slot.
int fav_SelectDefault(PAGECTX* context, HWND combo) {
    Scope s;
    if (!Enter(context, &s)) {
        return 0;
    }
    for (DWORD i = 0; const FAVENTRY* entry = EntryAt(s.state, i); ++i) {
        if (entry->slot == 1) {
            SendMessageW(combo, CB_SETCURSEL, i, 0);
            SetNumber(s, kFuncSelPosition, i);
            s.state->modified = 0;
            ShowComment(s, combo, entry->comment);
            return 1;
        }
    }
    return 0;
}

// Refills the combo box and decides whether the selected favourite counts as modified. The cause
// is the id of the control that led to the refresh: any control other than the combo box or the
// defaults button marks it modified, and CTL_ID_NONE marks nothing.
int fav_FillCombo(PAGECTX* context, HWND combo, LONG cause, LONG result) {
    Scope s;
    if (!Enter(context, &s) || !combo) {
        return 0;
    }
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    if (cause != kCombo && cause != CTL_ID_NONE) {
        if (cause != kDefaultsButton) {
            s.state->modified = 1;
        } else if (result == 1) {
            // The combo box is still empty here, so what counts is the position this puts into the
            // settings. The selection itself is made at the end, after the items are added.
            fav_SelectDefault(context, combo);
        }
    }
    const int count = list_Count(s.state->list);
    DWORD position = Number(s, kFuncSelPosition);
    // The position can lie past the end when the list has become shorter. Should there be no slot
    // 1 either, it stays out of range, no comment is shown, and CB_SETCURSEL clears the selection.
    if (int(position) >= count) {
        fav_SelectDefault(context, combo);
        position = Number(s, kFuncSelPosition);
    }
    const FAVENTRY* selected = EntryAt(s.state, position);
    // Settings can differ from the favourite without any control having reported a change, so they
    // are compared with the stored ones. This can only set the mark; a match does not clear it.
    if (!s.state->modified && selected) {
        std::vector<BYTE> favourite(DRVDEVMODEEX_SIZE);
        if (fav_ReadSlot(s.ui->printer, s.set, selected->slot, s.devmode, s.devData,
                         favourite.data(), nullptr, nullptr, nullptr, s.state->capacity) &&
            !fav_SettingsEqual(s.set, favourite.data(), s.devmode, s.devData)) {
            s.state->modified = 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        const FAVENTRY* entry = EntryAt(s.state, DWORD(i));
        const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, LPARAM(entry->name));
        // The item data is the list's own entry, not a copy. Drawing and fav_ApplySelected read it
        // from there.
        SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(entry));
    }
    SendMessageW(combo, CB_SETCURSEL, position, 0);
    ShowComment(s, combo, selected ? selected->comment : u"");
    return 1;
}

// Copies the chosen favourite into the settings, then applies its margins and lets the user answer
// for any adjustment. Returns 1 only if all of that went through; on a refusal or failure after
// the copy, the previous settings buffer is put back.
int fav_ApplySelected(PAGECTX* context, HWND combo) {
    Scope s;
    if (!Enter(context, &s) || !combo) {
        return 0;
    }
    s.state->modified = 0;
    const LRESULT position = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const LRESULT data = position == CB_ERR ? 0 : SendMessageW(combo, CB_GETITEMDATA, position, 0);
    const auto* entry = data == CB_ERR ? nullptr : reinterpret_cast<const FAVENTRY*>(data);
    if (!entry) {
        return 0;
    }
    std::vector<BYTE> favourite(DRVDEVMODEEX_SIZE);
    WCHAR name[FAV_NAME_CHARS] = {}, comment[FAV_COMMENT_CHARS] = {};
    DWORD flag = FAV_FLAG_PRESET;
    // The stored settings may carry another device name, so the current printer's is put into them
    // before they replace the sheet's settings.
    if (!fav_ReadSlot(s.ui->printer, s.set, entry->slot, s.devmode, s.devData, favourite.data(),
                      name, comment, &flag, s.state->capacity) ||
        !SetDeviceName(favourite.data(), DeviceName(s.devmode))) {
        return 0;
    }
    // Settings as they were, should the apply be abandoned.
    const std::vector<BYTE> before(s.devmode, s.devmode + DRVDEVMODEEX_SIZE);
    // Copied before the two checks because both read the settings: ApplyMargins takes the
    // orientation from them, and ConfirmAdjusted examines and may store them.
    std::memcpy(s.devmode, favourite.data(), DRVDEVMODEEX_SIZE);
    if (!ApplyMargins(s, entry->slot) || !ConfirmAdjusted(s, entry, name)) {
        std::memcpy(s.devmode, before.data(), DRVDEVMODEEX_SIZE);
        return 0;
    }
    // Set after the copy, which replaces the whole buffer and could bring back a position saved
    // with the favourite.
    SetNumber(s, kFuncSelPosition, DWORD(position));
    stamp_CheckCurrent(context, s.page);
    ShowComment(s, combo, comment);
    return 1;
}

void fav_DrawComboItem(PAGECTX* context, const DRAWITEMSTRUCT* item) {
    Scope s;
    // An item id of -1 means there is no item to draw, and a pure change of focus needs no redraw.
    if (!item || item->itemID == UINT(-1) || !(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) ||
        !Enter(context, &s)) {
        return;
    }
    const auto* entry = reinterpret_cast<const FAVENTRY*>(item->itemData);
    const CTRLINFO* record = ComboRecord(context);
    if (!entry || !record) {
        return;
    }
    std::u16string text = entry->name;
    // Only the closed box's own field shows the modified mark; in the dropped list the names stand
    // plain. The prefix is added before the cut, so it takes its share of the 32 bytes.
    if ((item->itemState & ODS_COMBOBOXEDIT) && s.state->modified) {
        text = LoadText(kStringModified) + text;
    }
    text = CutToAnsiBytes(text, kDrawnBytes);
    const OPTLIST* icons = ctl_GetOptionList(s.page, record);
    // Options count from 1 and icons from 0: option 3 uses icon 2. With 6 options, user favourites
    // have number 6 and so icon 5, after those of the presets.
    const HICON icon = icons ? opt_GetItemIcon(icons, LONG(entry->presetOption) - 1) : nullptr;
    ctl_DrawListItem(context, record, static_cast<const LISTFMT*>(record->extra), item, TRUE,
                     nullptr, text.c_str(), reinterpret_cast<ULONG_PTR>(icon));
}

LONG fav_ComboProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                   const CTRLINFO* record, const void*) {
    Scope s;
    if (!Enter(context, &s)) {
        return 0;
    }
    HWND combo = GetDlgItem(s.page, record->id);
    FAVSTATE* state = s.state;
    switch (message) {
    case WM_INITDIALOG:
        fav_InitList(context);
        return 0;
    case WM_NOTIFY:
        if (lParam && reinterpret_cast<const NMHDR*>(lParam)->code == UINT(PSN_SETACTIVE)) {
            // The tip window is kept in the state between activations and made again if it has
            // been destroyed meanwhile. It must exist before fav_FillCombo, which sets its text.
            if (!state->tooltip || !IsWindow(state->tooltip)) {
                state->tooltip = tip_CreateWindow(s.page, TIP_MAX_WIDTH);
                tip_AddTool(s.page, state->tooltip, reinterpret_cast<UINT_PTR>(combo),
                            TTF_IDISHWND | TTF_SUBCLASS, state->comment);
            }
            state->suppress = state->cancelled = state->dropped = 0;
            fav_FillCombo(context, combo, record->id, 0);
        }
        return 0;
    case PM_REFRESH: {
        const CTRLINFO* cause = pctx_GetControl(context);
        // The control that caused the refresh decides about the modified mark. Without one
        // CTL_ID_NONE is passed, so the refresh alone marks nothing.
        fav_FillCombo(context, combo, cause ? cause->id : CTL_ID_NONE,
                      pctx_GetActionResult(context));
        return 0;
    }
    case WM_DRAWITEM:
        fav_DrawComboItem(context, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 1;
    case WM_COMMAND:
        switch (HIWORD(wParam)) {
        case CBN_DROPDOWN:
            // Opening the list starts a new round, so marks left from an earlier one are cleared.
            state->cancelled = state->suppress = 0;
            state->dropped = 1;
            break;
        case CBN_SELENDCANCEL:
            state->cancelled = 1;
            break;
        case CBN_SELENDOK:
            // A confirmed choice: what an earlier cancelled list left
            // suppressed must not swallow it.
            state->suppress = 0;
            break;
        case CBN_CLOSEUP:
            // A list closed by cancelling can still report a changed selection. Suppressing it
            // here keeps that CBN_SELCHANGE from applying a favourite the user turned down.
            if (state->dropped && state->cancelled) {
                state->suppress = 1;
            }
            state->dropped = state->cancelled = 0;
            break;
        case CBN_SELCHANGE:
            if (!state->suppress && fav_ApplySelected(context, combo)) {
                // The change is reported only after a successful apply, with the combo box as its
                // cause.
                pctx_SetChangeInfo(context, 1, nullptr, record);
            }
            // The suppression is good for one notification, so the next change of selection counts
            // again.
            state->suppress = 0;
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

// Fills in the name and comment the state offers for a new favourite before the button's usual
// handling runs. That handling follows for every message, whether or not they were filled in.
LONG fav_AddButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                       const CTRLINFO* record, const void* extra) {
    Scope s;
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && Enter(context, &s)) {
        const LRESULT position = SendDlgItemMessageW(s.page, kCombo, CB_GETCURSEL, 0, 0);
        const FAVENTRY* entry = position == CB_ERR ? nullptr : EntryAt(s.state, DWORD(position));
        // A preset's name and comment (its description) are no name or
        // comment for the user's own favourite.
        const bool own = entry && entry->flag != FAV_FLAG_PRESET;
        lstrcpynW(s.state->name, own ? entry->name : u"", FAV_NAME_CHARS);
        lstrcpynW(s.state->comment, own && entry->comment ? entry->comment : u"",
                  FAV_COMMENT_CHARS);
    }
    return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
}

// Provides a zeroed settings buffer in the state for as long as the button's handling of the click
// lasts. If it cannot be allocated, the click does nothing.
LONG fav_ManagerButtonProc(PAGECTX* context, UINT message, WPARAM wParam, LPARAM lParam,
                           const CTRLINFO* record, const void* extra) {
    Scope s;
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED || !Enter(context, &s)) {
        return ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    }
    s.state->referenceDevmode = static_cast<BYTE*>(GlobalAlloc(GPTR, DRVDEVMODEEX_SIZE));
    if (!s.state->referenceDevmode) {
        return 0;
    }
    // Modified settings match no favourite, so the manager starts at the first position instead of
    // the selected one.
    s.state->managerPosition = s.state->modified ? 0 : Number(s, kFuncSelPosition);
    const LONG result = ctl_ButtonProc(context, message, wParam, lParam, record, extra);
    GlobalFree(s.state->referenceDevmode);
    // Cleared after freeing, so that the state holds no pointer to the released buffer.
    s.state->referenceDevmode = nullptr;
    return result;
}
