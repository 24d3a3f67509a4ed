// Reading favourites' slots, installing the data file's presets into them,
// and the per-favourite margins in the store's order.
#include <cstring>
#include <string>
#include <vector>

#include "common/ddd/ddd_lists.h"
#include "common/items/ddd_item.h"
#include "common/items/devmode.h"
#include "common/items/item.h"
#include "common/printer/usr.h"
#include "ui/devmode/dm_convert.h"
#include "ui/favorites/fav_store.h"
#include "ui/margins/margins.h"
#include "ui/settings/xset.h"
#include "vast/bytes.h"

namespace {

constexpr int kSubkeyChars = 64;
constexpr WORD kFuncModelName = 259;
constexpr DWORD kMarginNameChars = 257;

void SlotKey(WORD slot, LPWSTR out) {
    wsprintfW(out, u"%s\\UserSel%02d", FAV_SUBKEY, int(slot));
}

void MarginKey(WORD slot, LPWSTR out) {
    wsprintfW(out, u"%s\\UserSel%02d\\PaperMargin", FAV_SUBKEY, int(slot));
}

// A stored text into a buffer of `room` characters: a longer one is cut
// and terminated. 0 when the value cannot be read.
int ReadText(HANDLE printer, DDDSET* set, LPCWSTR subkey, LPCWSTR name, LPWSTR out,
             DWORD room) {
    void* data = nullptr;
    DWORD size = 0, type = 0;
    if (usr_ReadValue(printer, set, &data, &size, &type, subkey, name) != USR_READ_OK) {
        GlobalFree(data);
        return 0;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    DWORD n = 0;
    for (; n + 1 < room && 2 * n + 1 < size; ++n) {
        const WCHAR c = WCHAR(vast::load_le16(bytes + 2 * n));
        if (c == 0) {
            break;
        }
        out[n] = c;
    }
    out[n] = 0;
    GlobalFree(data);
    return 1;
}

// The model name (setting 259) of a devmode; empty when it cannot be read.
std::u16string ModelName(const BYTE* devmode, const BYTE* devData) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR value = 0;
    if (item_GetValue(kFuncModelName, const_cast<BYTE*>(devmode), const_cast<BYTE*>(devData),
                      &type, &size, &value) != ITEM_OK ||
        type != 6 || !value) {
        return {};
    }
    return reinterpret_cast<LPCWSTR>(value);
}

// The model name of a stored devmode's version stamp; empty when it has
// none (an old layout whose stamp cannot be read counts as this model's).
std::u16string StoredModelName(const void* data, DWORD size) {
    DMINPUT input{};
    VERSIONSTAMP stamp{};
    std::u16string name;
    if (dm_TakeInput(data, &input, size) && dm_ReadInputStamp(&input, &stamp)) {
        name = stamp.modelName;
    }
    dm_FreeInput(&input);
    return name;
}

// An option's display text "Name" CR "Comment", split at its last CR; each
// part cut to its buffer.
void SplitPresetText(LPCWSTR text, LPWSTR name, LPWSTR comment) {
    const std::u16string all = text ? text : u"";
    const size_t cr = all.rfind(u'\r');
    const std::u16string first = cr == std::u16string::npos ? all : all.substr(0, cr);
    const std::u16string second = cr == std::u16string::npos ? u"" : all.substr(cr + 1);
    lstrcpynW(name, first.c_str(), FAV_NAME_CHARS);
    lstrcpynW(comment, second.c_str(), FAV_COMMENT_CHARS);
}

// Writes the entries of the preset option's settings list (type 21) into
// the devmode. FALSE on any failure.
bool ApplyPresetList(DDDSET* set, const void* value, BYTE valueType, BYTE* devmode) {
    // The list's key is the first 16-bit word of the option's value.
    if (!value || valueType == 6 || valueType == 8 || valueType == 9) {
        return false;
    }
    const WORD key = vast::load_le16(static_cast<const BYTE*>(value));
    DDDREC* list = nullptr;
    if (ddd_GetRecord(DDD_READ_FULL, set->main, set->chained, DDDREC_TYPE_SETTINGS, key,
                      &list) != DDD_OK ||
        !list) {
        return false;
    }
    WORD count = 0;
    bool ok = ddd_GetListCount(list, &count) == 0;
    for (WORD j = 1; ok && j <= count; ++j) {
        WORD id = 0, size = 0;
        BYTE type = 0;
        const void* entry = nullptr;
        ok = ddd_GetListEntry(list, j, &id, &type, &size, &entry) == 0;
        // A text is handed over as the address of its address.
        const void* source = type == 6 ? static_cast<const void*>(&entry) : entry;
        ok = ok && item_SetValue(id, devmode, nullptr, type, size, source) == ITEM_OK;
    }
    ddd_FreeRecord(reinterpret_cast<void**>(&list), -1);
    return ok;
}

BOOL DecodeMargins(const BYTE* bytes, WORD orientation, LONG margins[4]) {
    MARGINREC stored{}, shown{};
    for (int i = 0; i < 4; ++i) {
        stored.value[i] = LONG(vast::load_le32(bytes + 4 * i));
    }
    if (margin_Convert(MARGIN_TO_SHOWN, orientation, &stored, &shown) != MARGIN_OK) {
        return FALSE;
    }
    std::memcpy(margins, shown.value, sizeof shown.value);
    return TRUE;
}

} // namespace

int fav_ReadSlot(HANDLE printer, DDDSET* set, WORD slot, const BYTE* workingDevmode,
                 const BYTE* devData, BYTE* devmode, LPWSTR name, LPWSTR comment, DWORD* flag,
                 WORD capacity) {
    if (!printer || !set) {
        return 0;
    }
    WCHAR subkey[kSubkeyChars] = {};
    SlotKey(slot, subkey);
    if (devmode) {
        if (!workingDevmode) {
            return 0;
        }
        void* data = nullptr;
        DWORD size = 0, type = 0;
        const int read = usr_ReadValue(printer, set, &data, &size, &type, subkey, u"DEVMODE");
        // A value larger than the layout is no devmode of this driver: it
        // is refused rather than cut. A shorter one is an older layout.
        const bool fits = read == USR_READ_OK && data && size <= DRVDEVMODEEX_SIZE;
        // The model the favourite was stored for: the conversion replaces
        // another model's devmode by this model's defaults, so the stored
        // stamp tells it.
        const std::u16string stored = fits ? StoredModelName(data, size) : u"";
        const int converted = fits ? fav_ConvertDevmode(printer, data, size, devmode) : -1;
        if (data) {
            usr_Wipe(data, size);
        }
        GlobalFree(data);
        if (converted == -1) {
            return 0;
        }
        DWORD passwordSize = 0;
        if (BYTE* password = xset_BoxPassword(devmode + DRVDEVMODE_SIZE, &passwordSize)) {
            usr_UnsealText(printer, set, subkey, FAV_SECRET_VALUE, password, passwordSize);
        }
        const std::u16string working = ModelName(workingDevmode, devData);
        if (!stored.empty() && lstrcmpiW(stored.c_str(), working.c_str()) != 0) {
            DWORD kind = FAV_FLAG_USER;
            if (!fav_ReadFlag(printer, set, slot, &kind) || kind != FAV_FLAG_PRESET) {
                return 0;
            }
            // The presets are rebuilt for this model into the listed
            // slots: same-named presets keep theirs, and the user's own
            // favourites stay listed.
            std::vector<WORD> index(capacity ? capacity : 1, 0);
            fav_ReadIndex(printer, set, index.data(), capacity);
            if (!fav_InstallPresets(printer, set, working.c_str(), index.data(), capacity)) {
                return 0;
            }
        }
    }
    if (name && !ReadText(printer, set, subkey, u"Name", name, FAV_NAME_CHARS)) {
        return 0;
    }
    if (comment && !ReadText(printer, set, subkey, u"Comment", comment, FAV_COMMENT_CHARS)) {
        return 0;
    }
    if (flag && !fav_ReadFlag(printer, set, slot, flag)) {
        return 0;
    }
    return 1;
}

int fav_FindSlotByName(HANDLE printer, DDDSET* set, const BYTE* workingDevmode,
                       const WORD* index, WORD capacity, LPCWSTR name, DWORD flag) {
    if (!index || !name) {
        return -1;
    }
    for (WORD i = 0; i < capacity && index[i] != 0; ++i) {
        WCHAR stored[FAV_NAME_CHARS] = {};
        DWORD storedFlag = 0;
        if (fav_ReadSlot(printer, set, index[i], workingDevmode, nullptr, nullptr, stored,
                         nullptr, &storedFlag, capacity) &&
            storedFlag == flag && lstrcmpW(stored, name) == 0) {
            return index[i];
        }
    }
    return -1;
}

int fav_InstallPresets(HANDLE printer, DDDSET* set, LPCWSTR name, WORD* index, WORD capacity) {
    if (!printer || !set || !index || capacity == 0) {
        return 0;
    }
    WORD n = 0;
    while (n < capacity && index[n] != 0) {
        ++n;
    }
    std::vector<BYTE> defaults(DRVDEVMODEEX_SIZE), preset(DRVDEVMODEEX_SIZE);
    if (!ddd_FillDefaults(set, defaults.data(), nullptr, name)) {
        return 0;
    }
    BYTE valueType = 0;
    WORD options = 0;
    LPCWSTR itemName = nullptr;
    DDDREC* item = nullptr;
    if (!ddd_GetItemInfo(set, FAV_FUNCID_PRESETS, &valueType, &options, &itemName, &item,
                         nullptr)) {
        return 0;
    }
    ddd_ReleaseRecord(item);
    const DWORD presetFlag = FAV_FLAG_PRESET;
    for (WORD option = 1; option < options; ++option) {
        DDDREC_ITEMX* x = nullptr;
        if (!ddd_GetOptionByIndex(set, FAV_FUNCID_PRESETS, option, &x)) {
            return 0;
        }
        const void* value = nullptr;
        LPCWSTR text = nullptr;
        BYTE type = 0;
        ddd_GetOptionFields(x, &value, &text, &type, nullptr);
        WCHAR presetName[FAV_NAME_CHARS] = {}, comment[FAV_COMMENT_CHARS] = {};
        SplitPresetText(text, presetName, comment);
        preset = defaults;
        const bool built = ApplyPresetList(set, value, type, preset.data());
        ddd_FreeOption(x);
        if (!built) {
            return 0;
        }
        int slot = fav_FindSlotByName(printer, set, defaults.data(), index, capacity,
                                      presetName, FAV_FLAG_PRESET);
        if (slot == -1) {
            slot = fav_FindFreeSlot(index, capacity);
            if (slot == -1 || n >= capacity) {
                return 0;
            }
            index[n++] = WORD(slot);
        }
        if (!fav_WriteSlot(printer, set, WORD(slot), preset.data(), presetName, comment,
                           &presetFlag)) {
            return 0;
        }
    }
    if (n < capacity) {
        index[n] = 0;
    }
    return fav_WriteIndex(printer, set, index, capacity);
}

int fav_WriteMargin(HANDLE printer, DDDSET* set, WORD slot, WORD orientation, LPCWSTR valueName,
                    const LONG margins[4]) {
    if (!printer || !set || !valueName || !margins) {
        return 0;
    }
    MARGINREC shown{}, stored{};
    std::memcpy(shown.value, margins, sizeof shown.value);
    if (margin_Convert(MARGIN_TO_STORED, orientation, &stored, &shown) != MARGIN_OK) {
        return 0;
    }
    BYTE bytes[FAV_MARGIN_BYTES];
    for (int i = 0; i < 4; ++i) {
        vast::store_le32(bytes + 4 * i, DWORD(stored.value[i]));
    }
    WCHAR subkey[kSubkeyChars] = {};
    MarginKey(slot, subkey);
    return usr_WriteValue(printer, set, bytes, sizeof bytes, REG_BINARY, subkey, valueName) ? 1
                                                                                            : 0;
}

BOOL fav_EnumMargin(HKEY key, DWORD index, LPWSTR name, WORD orientation, LONG margins[4]) {
    if (!key || !name || !margins) {
        return FALSE;
    }
    BYTE bytes[FAV_MARGIN_BYTES + 4] = {};
    DWORD chars = kMarginNameChars, size = sizeof bytes, type = 0;
    if (RegEnumValueW(key, index, name, &chars, nullptr, &type, bytes, &size) != ERROR_SUCCESS ||
        size != FAV_MARGIN_BYTES) {
        return FALSE;
    }
    return DecodeMargins(bytes, orientation, margins);
}

BOOL fav_QueryMargin(HKEY key, LPCWSTR name, WORD orientation, LONG margins[4]) {
    if (!key || !name || !margins) {
        return FALSE;
    }
    BYTE bytes[FAV_MARGIN_BYTES + 4] = {};
    DWORD size = sizeof bytes, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, bytes, &size) != ERROR_SUCCESS ||
        size != FAV_MARGIN_BYTES) {
        return FALSE;
    }
    return DecodeMargins(bytes, orientation, margins);
}
