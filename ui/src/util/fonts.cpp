// The font list of the font pages: the display's TrueType families and the
// model's device fonts, and the search that maps a setting's font name to a
// family the display can show (through the device font's TrueType alias or
// the default face when needed).
#include <cstring>
#include <string>
#include <vector>

#include "common/items/item.h"
#include "ui/util/uihelp.h"

namespace {

// String resource ids that work in pairs in ui_MapFontName: a record named like string 731 gets
// the face in 733, one named like 732 gets 734, and other names get 735.
constexpr UINT kDeviceNameA = 731, kDeviceNameB = 732;
constexpr UINT kFaceA = 733, kFaceB = 734, kDefaultFace = 735;
constexpr DWORD kCharSetOffset = 25;  // of a device font's metrics
constexpr DWORD kPitchOffset = 30;
constexpr BYTE kUnknownCharSet = 200; // read as ANSI_CHARSET

// What AddFamily needs between calls, passed through the LPARAM. The tail holds the address of the
// link to fill next, at first the list's own head, so nodes are appended in enumeration order and
// an empty list needs no special case.
struct Enumeration {
    UIFONTLIST* list;
    UIFONTNODE** tail;
    bool failed;
};

// Returning 1 goes on with the enumeration, 0 ends it. Families that are not TrueType are passed
// over.
int CALLBACK AddFamily(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD type, LPARAM param) {
    auto* e = reinterpret_cast<Enumeration*>(param);
    if (!(type & TRUETYPE_FONTTYPE)) {
        return 1;
    }
    // GPTR zeroes the memory: the new node's next link is already null, and the name copied below
    // without its terminator still ends in one.
    auto* node = static_cast<UIFONTNODE*>(GlobalAlloc(GPTR, sizeof(UIFONTNODE)));
    const size_t chars = size_t(lstrlenW(logFont->lfFaceName));
    auto* name = static_cast<LPWSTR>(GlobalAlloc(GPTR, (chars + 1) * sizeof(WCHAR)));
    if (!node || !name) {
        GlobalFree(node);
        GlobalFree(name);
        // The caller does not look at the enumeration's return value, so this flag is what tells
        // it that the list is incomplete.
        e->failed = true;
        return 0;
    }
    std::memcpy(name, logFont->lfFaceName, chars * sizeof(WCHAR));
    node->name = name;
    node->logFont = *logFont;
    node->logFont.lfHeight = 0;
    *e->tail = node;
    e->tail = &node->next;
    ++e->list->count;
    return 1;
}

// With a buffer size of 0, LoadStringW stores a pointer to the resource text itself. That text
// need not end in a null, so the string is built from the returned length. A missing id gives an
// empty string.
std::u16string Load(HMODULE module, UINT id) {
    const WCHAR* text = nullptr;
    const int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    return n > 0 && text ? std::u16string(text, size_t(n)) : std::u16string();
}

// Walks the model's font records (1-based positions) until one is not found;
// false on a read error.
template <class F> bool ForEachFontRecord(DDDSET* set, F&& each) {
    // The WORD counter wraps to 0 after 65535, which ends the loop even if records keep coming.
    for (WORD n = 1; n != 0; ++n) {
        DDDREC* record = nullptr;
        const int err = ddd_GetRecordByIndex(DDD_READ_FULL, set->main, set->chained,
                                             DDDREC_TYPE_FONT, n, &record);
        if (err == DDD_ERR_NOTFOUND) {
            return true;
        }
        if (err != DDD_OK) {
            return false;
        }
        const bool more = each(record);
        // The record is released after each callback, so a callback must copy what it wants to
        // keep. Stopping early counts as success, not as a read error.
        ddd_FreeRecord(reinterpret_cast<void**>(&record), -1);
        if (!more) {
            return true;
        }
    }
    return true;
}

} // namespace

// Also takes a half-built list, as ui_EnumFonts passes on its failure paths. The caller's pointer
// becomes null, so a second call does nothing.
void ui_FreeFonts(UIFONTLIST** list) {
    if (!list || !*list) {
        return;
    }
    for (UIFONTNODE* node = (*list)->first; node;) {
        UIFONTNODE* next = node->next;
        GlobalFree(node->name);
        GlobalFree(node);
        node = next;
    }
    GlobalFree((*list)->deviceNames);
    GlobalFree(*list);
    *list = nullptr;
}

// The caller owns the result and releases it with ui_FreeFonts. A failure gives null rather than a
// partial list.
UIFONTLIST* ui_EnumFonts(DDDSET* set) {
    if (!set) {
        return nullptr;
    }
    auto* list = static_cast<UIFONTLIST*>(GlobalAlloc(GPTR, sizeof(UIFONTLIST)));
    if (!list) {
        return nullptr;
    }
    Enumeration e = {list, &list->first, false};
    HDC dc = GetDC(nullptr);
    if (!dc) {
        ui_FreeFonts(&list);
        return nullptr;
    }
    EnumFontFamiliesW(dc, nullptr, AddFamily, reinterpret_cast<LPARAM>(&e));
    ReleaseDC(nullptr, dc);
    std::vector<std::u16string> names;
    const bool read = ForEachFontRecord(set, [&](DDDREC* record) {
        LPCWSTR name = ddd_GetRecordName(record);
        std::u16string n = name ? name : u"";
        if (n.size() > UI_DEVICE_FONT_CHARS) {
            n.resize(UI_DEVICE_FONT_CHARS);
        }
        // Only neighbours are compared, after the cut: A, A, B becomes A, B, but A, B, A keeps all
        // three.
        if (names.empty() || names.back() != n) {
            names.push_back(n);
        }
        // deviceCount is a WORD, so collecting stops at 65535 names.
        return names.size() < 0xFFFF;
    });
    if (e.failed || !read) {
        ui_FreeFonts(&list);
        return nullptr;
    }
    if (!names.empty()) {
        // 33 characters a name: the last slot's name keeps a terminator.
        list->deviceNames = static_cast<WCHAR(*)[UI_DEVICE_FONT_CHARS]>(
            GlobalAlloc(GPTR, names.size() * (UI_DEVICE_FONT_CHARS + 1) * sizeof(WCHAR)));
        if (!list->deviceNames) {
            ui_FreeFonts(&list);
            return nullptr;
        }
        for (size_t i = 0; i < names.size(); ++i) {
            // Shorter names end in the zeroed memory. A name of UI_DEVICE_FONT_CHARS characters
            // fills its slot, so readers must bound the length.
            std::memcpy(list->deviceNames[i], names[i].data(), names[i].size() * sizeof(WCHAR));
        }
        list->deviceCount = WORD(names.size());
    }
    return list;
}

// Compares without regard to case. The node still belongs to the list and is valid until
// ui_FreeFonts.
const UIFONTNODE* ui_FindFontFamily(const UIFONTLIST* list, LPCWSTR name) {
    if (!list || !name || !name[0]) {
        return nullptr;
    }
    for (const UIFONTNODE* node = list->first; node; node = node->next) {
        if (lstrcmpiW(node->name, name) == 0) {
            return node;
        }
    }
    return nullptr;
}

// The buffer must hold UI_DEVICE_FONT_CHARS + 1 characters. A record's alias wins over the faces
// from the resources; FALSE with both arguments given means that the result is an empty string.
BOOL ui_MapFontName(HMODULE module, const DDDREC* record, LPWSTR out) {
    if (!record || !out) {
        return FALSE;
    }
    std::u16string face;
    LPCWSTR alias = nullptr;
    if (ddd_GetFontAlias(record, 1, &alias) == DDD_OK && alias && alias[0]) {
        face = alias;
    } else {
        LPCWSTR name = ddd_GetRecordName(record);
        const std::u16string n = name ? name : u"";
        const std::u16string a = Load(module, kDeviceNameA), b = Load(module, kDeviceNameB);
        // The empty checks keep a missing resource string from matching a record without a name.
        face = !a.empty() && n == a   ? Load(module, kFaceA)
               : !b.empty() && n == b ? Load(module, kFaceB)
                                      : Load(module, kDefaultFace);
    }
    if (face.size() > UI_DEVICE_FONT_CHARS) {
        face.resize(UI_DEVICE_FONT_CHARS);
    }
    std::memcpy(out, face.c_str(), (face.size() + 1) * sizeof(WCHAR));
    return !face.empty();
}

// Tries the setting's name as a listed family, then as a device font, then the default face.
// Character set and pitch are written only when a family is found.
const UIFONTNODE* ui_FindFont(HMODULE module, DDDSET* set, BYTE* devmode, BYTE* devData,
                              const UIFONTLIST* list, WORD funcId, DWORD* howFound,
                              BYTE* charSet, BYTE* pitchAndFamily) {
    if (howFound) {
        *howFound = UI_FONT_NOT_FOUND;
    }
    if (!set || !list) {
        return nullptr;
    }
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR slot = 0;
    if (item_GetValue(funcId, devmode, devData, &type, &size, &slot) != ITEM_OK || !slot) {
        return nullptr;
    }
    std::u16string name;
    if (type == ITEMTYPE_STRING) {
        name = reinterpret_cast<LPCWSTR>(slot);
    } else if (type == ITEMTYPE_REC92) {
        const auto* logFont = reinterpret_cast<const LOGFONTW*>(slot);
        name.assign(logFont->lfFaceName, size_t(lstrlenW(logFont->lfFaceName)));
    } else {
        return nullptr;
    }
    DWORD how = UI_FONT_LISTED;
    BYTE cs = 0, pf = 0;
    const UIFONTNODE* found = ui_FindFontFamily(list, name.c_str());
    if (found) {
        cs = found->logFont.lfCharSet;
        pf = found->logFont.lfPitchAndFamily;
    } else {
        bool matched = false;
        WCHAR alias[UI_DEVICE_FONT_CHARS + 1] = {};
        // Unlike the family search, this comparison is case-sensitive. A read error simply leaves
        // the name unmatched, which leads to the default face.
        ForEachFontRecord(set, [&](DDDREC* record) {
            LPCWSTR recordName = ddd_GetRecordName(record);
            if (!recordName || name != recordName) {
                return true;
            }
            matched = true;
            ui_MapFontName(module, record, alias);
            const BYTE* data = ddd_GetFontData(record);
            // The pitch byte lies furthest in, so this one check covers both offsets.
            if (data && ddd_GetFontDataSize(record) > kPitchOffset) {
                cs = data[kCharSetOffset] == kUnknownCharSet ? 0 : data[kCharSetOffset];
                const BYTE pitch = data[kPitchOffset];
                // The low bit set means variable pitch, and the high four bits, the family, are
                // kept: 0x31 gives 0x30 + 2 = 0x32, and 0x30 gives 0x30 + 1 = 0x31.
                pf = BYTE((pitch & 0xF0) + ((pitch & 1) ? VARIABLE_PITCH : FIXED_PITCH));
            }
            return false;
        });
        const std::u16string fallback = Load(module, kDefaultFace);
        if (matched) {
            // Here the character set and pitch stay those of the device font, even when the
            // default face stands in for its alias.
            found = ui_FindFontFamily(list, alias);
            how = UI_FONT_ALIAS;
            if (!found) {
                found = ui_FindFontFamily(list, fallback.c_str());
                how = UI_FONT_FALLBACK;
            }
        } else {
            found = ui_FindFontFamily(list, fallback.c_str());
            how = UI_FONT_DEFAULT;
            if (found) {
                // No device font matched, so the values come from the default family itself.
                cs = found->logFont.lfCharSet;
                pf = found->logFont.lfPitchAndFamily;
            }
        }
    }
    if (!found) {
        return nullptr;
    }
    if (howFound) {
        *howFound = how;
    }
    if (charSet) {
        *charSet = cs;
    }
    if (pitchAndFamily) {
        *pitchAndFamily = pf;
    }
    return found;
}
