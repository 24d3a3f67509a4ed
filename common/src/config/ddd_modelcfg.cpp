// Model and administrator settings read from the model configuration file.
#include "common/config/ddd_modelcfg.h"

#include <cstring>
#include <vector>

#include "common/ddd/ddd.h"
#include "common/items/item.h"
#include "common/services/mod.h"
#include "common/services/str.h"
#include "common/config/trc.h"

namespace {

// ---------------------------------------------------------------------------
// Tables

const CFGNAME kKeys[] = {
    {u"Special1", 5153},
    {u"ColorMode", 270},
    {u"JobType", 334},
    {u"duplex", 16},
    {u"banner", 332},
    {u"staple", 320},
    {u"punch", 341},
    {u"fonttype", 1335},
    {u"font_subst", 292},
    {u"AccountMode", 5163},
    {u"popup_admin", 5164},
    {u"popup_user", 5165},
    {u"Option_HiCapacityTray", 4097},
    {u"Option_SideTray", 4108},
    {u"Option_FoldedPaperTray", 4121},
    {u"Option_BookletTray", 4122},
    {u"Option_Interposer", 4110},
    {u"Punch_Hole", 4363},
    {u"Option_Duplex", 4103},
    {u"Option_OCT", 4098},
    {u"Option_HardDisk", 4099},
    {u"Option_MemorySelect", 4355},
    {u"Option_FaxKit", 4125},
    {u"Paper_Setting", 4356},
    {u"Paper_Switch_8K16K", 4358},
    {u"Option_Glossy", 4127},
    {u"Option_Exit2", 4126},
    {u"Option_PBExp", 4113},
    {u"Option_InTray", 4357},
    {u"Option_Finisher", 4359},
    {nullptr, 0},
};

// One table serves the value words of all keys, so a number gets its sense from the key it stands
// behind: "gray", "dimout" and "secure_print" are all 1. The table is passed on without a count;
// the row with the null name ends it.
const CFGWORD kWords[] = {
    {u"on", 1},
    {u"off", 0},
    {u"true", 1},
    {u"false", 0},
    {u"auto_color", 0},
    {u"gray", 1},
    {u"color", 2},
    {u"hide", 0},
    {u"dimout", 1},
    {u"show", 2},
    {u"normal_print", 0},
    {u"secure_print", 1},
    {u"sample_print", 2},
    {u"box_print", 3},
    {u"delay_print", 4},
    {u"hole2", 0},
    {u"hole3", 1},
    {u"ab13in_series", 0},
    {u"ab_series", 1},
    {u"ab8k16k_series", 2},
    {u"ab13in14in_series", 3},
    {u"inch_series", 4},
    {u"trad", 0},
    {u"simp", 1},
    {u"option0", 0},
    {u"option1", 1},
    {u"option2", 2},
    {u"option3", 3},
    {u"option4", 4},
    {u"option5", 5},
    {u"option6", 6},
    {u"option7", 7},
    {u"option8", 8},
    {u"option9", 9},
    {u"LightFinisher", 1},
    {u"FinisherA", 10},
    {u"FinisherB", 2},
    {u"FinisherC", 3},
    {u"FinisherD", 4},
    {nullptr, 0},
};

// Switches stand in the section under their bare name ("LOG=") without a ".enforced" or ".default"
// part. A null name ends the table.
const CFGNAME kSwitches[] = {
    {u"USE_SPECIAL1", CFG_SWITCH_SPECIAL1},
    {u"MONOCOLOR_PRINT", CFG_SWITCH_MONOCOLOR},
    {u"SECURE_PRINT", CFG_SWITCH_SECURE},
    {u"LOG", CFG_SWITCH_LOG},
    {nullptr, 0},
};

// One setting that a switch brings with it; a switch with several settings has several rows with
// the same switchId.
struct GroupSetting {
    DWORD switchId;
    CFGSETTING setting;
};
// The rows count while their switch has the value 1: switch 1 then sets item 270 to 1 and item
// 4129 to 0. All rows carry CFG_FLAG_ENFORCED, so cfg_MapValue accepts them in either mode. The
// values are file values and still pass through ValueMaps, so each needs a pair there.
const GroupSetting kSwitchGroups[] = {
    {0, {5153, 1, CFG_FLAG_ENFORCED | CFG_FLAG_SHOW}},
    {1, {270, 1, CFG_FLAG_ENFORCED | CFG_FLAG_DIMOUT}},
    {1, {4129, 0, CFG_FLAG_ENFORCED}},
    {2, {334, 1, CFG_FLAG_ENFORCED | CFG_FLAG_DIMOUT}},
    {2, {4099, 1, CFG_FLAG_ENFORCED}},
};

// Value maps: pairs of {file value, stored value}.
struct ValueMap {
    // All items that share the pairs below; FindMap returns the first map that lists an item.
    std::vector<WORD> funcIds;
    std::vector<std::pair<LONG, LONG>> pairs;
};
// Builds the pairs of items whose file value is stored unchanged. The list then merely tells which
// values are accepted.
std::vector<std::pair<LONG, LONG>> Same(std::initializer_list<LONG> values) {
    std::vector<std::pair<LONG, LONG>> out;
    for (LONG v : values) {
        out.emplace_back(v, v);
    }
    return out;
}
// Built on the first call and kept, so the pointers FindMap hands out stay valid. A value without
// a pair is refused, not passed through: item 16 takes 0, 1 and 2 and stores 1, 2 and 3, while 3
// is rejected. A new row in kKeys needs its id here as well, or its setting is read but never
// applied.
const std::vector<ValueMap>& ValueMaps() {
    static const std::vector<ValueMap> maps = {
        {{5153, 4129, 1335, 4097, 4108, 4121, 4122, 4110, 4103, 4099, 4125, 4098, 4127, 4126, 4113},
         Same({1, 0})},
        {{270}, Same({0, 2, 1})},
        {{334}, Same({0, 1, 2, 3, 4})},
        {{16}, {{0, 1}, {1, 2}, {2, 3}}},
        {{332}, Same({0, 1, 2})},
        {{320},
         {{0, 0},
          {1, 1},
          {2, 2},
          {3, 3},
          {4, 4},
          {5, 5},
          {6, 6},
          {7, 7},
          {8, 8},
          {9, 10},
          {10, 9},
          {11, 11}}},
        {{341}, Same({0, 1, 2, 3, 4, 5})},
        {{292}, {{0, 2}, {1, 1}, {2, 0}}},
        {{5163, 5164, 5165, 4358}, Same({0, 1})},
        {{4363}, Same({0, 1, 0, 1, 2, 3})},
        {{4356}, Same({0, 1, 2, 3, 4})},
        {{4355}, Same({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {{4357}, Same({0, 1, 2, 3, 4, 5})},
        {{4359}, Same({0, 1, 10, 2, 3, 4})},
    };
    return maps;
}

// Administrator groups.
struct DmeName {
    LPCWSTR name;
    // The number the name stands for; cfg_LoadDme puts it in, or looks for it in, the first half
    // of a pair.
    LONG value;
};
// The built-in description of one administrator group: which words its section lines may set, the
// start values, and the pairs that named lines change. cfg_LoadDme copies it into a DMEENTRY and
// never alters the table itself.
struct DmeGroup {
    LPCWSTR name;
    WORD id;
    // Which of the words "merge", "mode", "default" and "WindowsValue" are looked up for the
    // group. A word that is not allowed is ignored in the file and its slot keeps the start value
    // from init.
    bool merge, mode, def, windows;
    SHORT init[4]; // merge, default, mode, WindowsValue
    std::vector<std::pair<LONG, LONG>> values;
    std::vector<DmeName> names;
    // Pairs that take the place of values when windowsValue is 1; empty for groups without such a
    // list.
    std::vector<std::pair<LONG, LONG>> standard;
};
// The order is part of the interface: row i fills entry i of the list, cfg_DmeGetEntry takes that
// index, and cfg_DmeGetMerge relies on rows 1 to 4 (collate, resolution, bin, media) being the
// ones with a merge word. There must be at least DME_ENTRY_COUNT rows, and no pair list may be
// longer than DME_MAX_VALUES, because the copying loops do not check.
const std::vector<DmeGroup>& DmeGroups() {
    static const std::vector<DmeGroup> groups = {
        {u"fields",
         6,
         false,
         false,
         false,
         false,
         {-1, -1, -1, -1},
         {{1, 0},
          {2, 0},
          {4, 0},
          {8, 0},
          {16, 0},
          {256, 0},
          {512, 0},
          {1024, 0},
          {2048, 0},
          {4096, 0},
          {8192, 0},
          {16384, 0},
          {32768, 0},
          {65536, 0},
          {8388608, 0},
          {16777216, 0},
          {33554432, 0},
          {67108864, 0}},
         {{u"ORIENTATION", 1},
          {u"PAPERSIZE", 2},
          {u"PAPERLENGTH", 4},
          {u"PAPERWIDTH", 8},
          {u"SCALE", 16},
          {u"COPIES", 256},
          {u"DEFAULTSOURCE", 512},
          {u"PRINTQUALITY", 1024},
          {u"COLOR", 2048},
          {u"DUPLEX", 4096},
          {u"YRESOLUTION", 8192},
          {u"TTOPTION", 16384},
          {u"COLLATE", 32768},
          {u"FORMNAME", 65536},
          {u"ICMMETHOD", 8388608},
          {u"ICMINTENT", 16777216},
          {u"MEDIATYPE", 33554432},
          {u"DITHERTYPE", 67108864}},
         {}},
        {u"collate",
         18,
         true,
         false,
         true,
         false,
         {1, 0, -1, -1},
         {{0, 0}, {1, 1}},
         {{u"COLLATE_TRUE", 1}, {u"COLLATE_FALSE", 0}},
         {}},
        {u"resolution", 14, true, true, true, false, {1, 0, 0, -1}, {}, {}, {}},
        {u"bin",
         13,
         true,
         false,
         true,
         true,
         {1, 0, -1, 0},
         Same({7,   1,   3,   2,   257, 259, 4,   260, 11,  268,
               261, 262, 264, 265, 266, 267, 269, 270, 272, 271}),
         {{u"AUTO", 7},
          {u"TRAY1", 1},
          {u"TRAY2", 3},
          {u"TRAY3", 2},
          {u"TRAY4", 257},
          {u"PRINTER", 259},
          {u"MANUAL", 4},
          {u"MANUAL_CONFIRM", 260},
          {u"LARGECAPACITY", 11},
          {u"LARGECAPACITY2", 268},
          {u"TRAY3_LARGE", 261},
          {u"TRAY4_LARGE", 262},
          {u"INTERPORSER", 264},
          {u"TRAY2-1", 265},
          {u"TRAY2-2", 266},
          {u"TRAY2-3", 267},
          {u"TRAY1_LCASSETTE", 269},
          {u"TRAY2_LCASSETTE", 270},
          {u"TRAY1_LARGE", 272},
          {u"TRAY2_LARGE", 271}},
         {{7, 7},     {1, 14},    {1, 8},     {1, 9},     {3, 3},     {2, 2},     {257, 257},
          {259, 259}, {4, 4},     {4, 5},     {4, 6},     {4, 11},    {4, 10},    {260, 260},
          {11, 11},   {268, 268}, {261, 261}, {262, 262}, {264, 264}, {265, 265}, {266, 266},
          {267, 267}, {269, 269}, {270, 270}, {272, 272}, {271, 271}}},
        {u"media",
         24,
         true,
         false,
         true,
         true,
         {0, 0, -1, 0},
         Same({0, 1, 2, 3, 13, 14, 15, 16, 17}),
         {{u"PAPER_NORMAL", 0},
          {u"PAPER_THICK", 1},
          {u"PAPER_SUPERTHICK", 2},
          {u"PAPER_OHP", 3},
          {u"PAPER_DEFINE1", 13},
          {u"PAPER_DEFINE2", 14},
          {u"PAPER_DEFINE3", 15},
          {u"PAPER_DEFINE4", 16},
          {u"PAPER_DEFINE5", 17}},
         {{0, 1}, {1, 3}, {2, 2}, {3, 2}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17}}},
        {u"color", 15, false, true, false, false, {-1, -1, 0, -1}, {}, {}, {}},
    };
    return groups;
}

// ---------------------------------------------------------------------------
// Text helpers

// Characters of a text (0 for a null text).
size_t Len(LPCWSTR s) {
    return static_cast<size_t>(lstrlenW(s));
}

// "%s.%s=" of two texts into a buffer of 64 characters; false when too long.
bool MakeKey(WCHAR* out, LPCWSTR a, LPCWSTR b) {
    size_t la = Len(a);
    size_t lb = b ? Len(b) : 0;
    size_t total = la + (b ? 1 + lb : 0) + 1;
    // total counts the "=" but not the terminator, so 63 is the longest key that fits. "duplex"
    // with "enforced" gives 6 + 1 + 8 + 1 = 16 characters. A null second text leaves out the dot
    // as well.
    if (total >= 64) {
        return false;
    }
    size_t i = 0;
    std::memcpy(out, a, la * 2);
    i = la;
    if (b) {
        out[i++] = u'.';
        std::memcpy(out + i, b, lb * 2);
        i += lb;
    }
    out[i++] = u'=';
    out[i] = 0;
    return true;
}

// Lookup of a value word or a decimal number.
bool ParseValue(LPCWSTR text, LONG* value) {
    return cfg_LookupWord(value, kWords, text) == TRUE;
}

// Numbers of the administrator section: decimal or "0x" hexadecimal.
bool ParseNumber(LPCWSTR text, LONG* value) {
    DWORD v = 0;
    // The whole text must match, and on failure *value keeps what it held. The 32 bits are taken
    // over as they are, so 0xFFFFFFFF arrives as -1.
    if (!text || !str_ParseNumber(text, &v)) {
        return false;
    }
    *value = static_cast<LONG>(v);
    return true;
}

const ValueMap* FindMap(WORD funcId) {
    for (const ValueMap& m : ValueMaps()) {
        for (WORD id : m.funcIds) {
            if (id == funcId) {
                return &m;
            }
        }
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The model's section

LPWSTR cfg_GetSectionName(LPCWSTR modelName, LPCWSTR path, DWORD /*size*/) {
    // The section name is the model name with blank, "-" and "/" turned into "_": "A-1 B/2" looks
    // for "A_1_B_2". An empty model name skips the search and gets "default", as does a model
    // without a section of its own. The result is a new block that the caller frees with
    // GlobalFree; it is null when memory runs out or the search fails.
    size_t n = Len(modelName);
    LPWSTR turned = str_DuplicateN(modelName, static_cast<int>(n));
    if (!turned) {
        return nullptr;
    }
    for (size_t i = 0; i < n; ++i) {
        if (turned[i] == u' ' || turned[i] == u'-' || turned[i] == u'/') {
            turned[i] = u'_';
        }
    }
    // A list of sections that cannot be read gives no name: the "default"
    // section in its place would apply another model's settings.
    const int found = n > 0 ? cfg_FindSection(path, turned) : 0;
    if (found == 1) {
        return turned;
    }
    GlobalFree(turned);
    return found < 0 ? nullptr : str_Duplicate(u"default");
}

// The returned text belongs to the caller, who frees it with GlobalFree as cfg_ReadModelSettings
// does. Null when no section name could be settled or the section gave no text.
LPWSTR cfg_ReadModelSection(LPCWSTR path, LPCWSTR modelName) {
    LPWSTR name = cfg_GetSectionName(modelName, path, 0);
    if (!name) {
        return nullptr;
    }
    LPWSTR section = cfg_ReadSection(path, name);
    GlobalFree(name);
    return section;
}

// ---------------------------------------------------------------------------
// Model settings

LPWSTR cfg_GetModelCfgPath(DDDSET* set) {
    // Builds the path from the module directory and the header's model file name, its extension
    // replaced by "cfg". Null when the name has no dot, the directory is unknown or the path would
    // be too long; otherwise the caller frees the result.
    if (!set || !set->main) {
        return nullptr;
    }
    DDDREC_HEADER* h = nullptr;
    if (ddd_ReadHeader(set->main, &h) != DDD_OK) {
        return nullptr;
    }
    WCHAR dir[MAX_PATH] = {};
    if (!mod_GetDirectory(dir, sizeof(dir))) {
        // An empty directory stands for the failure, so that control still reaches the release of
        // the header below.
        dir[0] = 0;
    }
    LPWSTR result = nullptr;
    size_t nameLen = Len(h->modelFile);
    int dot = -1;
    // Runs to the end to find the last dot: "a.b.ddd" gives 3 and becomes "a.b.cfg".
    for (size_t i = 0; i < nameLen; ++i) {
        if (h->modelFile[i] == u'.') {
            dot = static_cast<int>(i);
        }
    }
    size_t dirLen = Len(dir);
    // The path takes dirLen + dot + 1 characters up to and including the dot, 3 for "cfg" and 1
    // for the terminator, hence the 5.
    if (dir[0] && dot >= 0 && dirLen + dot + 5 < MAX_PATH) {
        result = static_cast<LPWSTR>(GlobalAlloc(GPTR, MAX_PATH * sizeof(WCHAR)));
        if (result) {
            std::memcpy(result, dir, dirLen * 2);
            std::memcpy(result + dirLen, h->modelFile, static_cast<size_t>(dot + 1) * 2);
            // Six bytes are the three letters without a terminator; the zero-filled block supplies
            // it.
            std::memcpy(result + dirLen + dot + 1, u"cfg", 6);
        }
    }
    ddd_FreeRecord(reinterpret_cast<void**>(&h), DDDREC_TYPE_HEADER);
    return result;
}

// An empty file gives null before anything is parsed, and the trace settings are then left alone.
// Otherwise trc_LoadSettings runs even when no settings list came back.
MODELSETTINGS* cfg_LoadModelSettings(LPCWSTR modelName, LPCWSTR path) {
    if (cfg_GetFileSize(path) == 0) {
        return nullptr;
    }
    MODELSETTINGS* list = cfg_ReadModelSettings(modelName, path);
    trc_LoadSettings();
    return list;
}

// Goes through the key tables and asks the section for each name, so lines with unknown names are
// passed over. The values stay as the file gives them; cfg_MapValue translates them when they are
// used.
MODELSETTINGS* cfg_ReadModelSettings(LPCWSTR modelName, LPCWSTR path) {
    LPWSTR section = cfg_ReadModelSection(path, modelName);
    if (!section) {
        return nullptr;
    }
    std::vector<CFGSETTING> settings;
    std::vector<CFGSWITCH> switches;
    WCHAR key[64];
    WCHAR value[CFG_VALUE_CHARS];
    for (const CFGNAME* k = kKeys; k->name; ++k) {
        CFGSETTING s = {k->id, 0, 0};
        // "enforced" beats "default": the default line is not even looked up when an enforced one
        // exists. The flag records that the line is there and is set before its value is parsed.
        if (MakeKey(key, k->name, u"enforced") && cfg_FindKey(section, key, value)) {
            s.flags |= CFG_FLAG_ENFORCED;
            ParseValue(value, &s.value);
        } else if (MakeKey(key, k->name, u"default") && cfg_FindKey(section, key, value)) {
            s.flags |= CFG_FLAG_DEFAULT;
            ParseValue(value, &s.value);
        }
        // The display state is independent of the value: 0, 1 and 2 ("hide", "dimout", "show")
        // each set one flag, other numbers none.
        LONG display = 0;
        if (MakeKey(key, k->name, u"display") && cfg_FindKey(section, key, value) &&
            ParseValue(value, &display)) {
            s.flags |= display == 0   ? CFG_FLAG_HIDE
                       : display == 1 ? CFG_FLAG_DIMOUT
                       : display == 2 ? CFG_FLAG_SHOW
                                      : 0;
        }
        // A key with just a display line is kept too, with value 0. cfg_MapValue refuses it for
        // want of an enforced or default flag, so that 0 is never written to an item.
        if (s.flags) {
            settings.push_back(s);
        }
    }
    for (const CFGNAME* w = kSwitches; w->name; ++w) {
        LONG v = 0;
        if (MakeKey(key, w->name, nullptr) && cfg_FindKey(section, key, value) &&
            ParseValue(value, &v)) {
            // Kept with whatever number was parsed; the readers of the list act on the value 1
            // alone.
            switches.push_back({w->id, v});
        }
    }
    // The settings gathered so far are plain numbers, so nothing points into the section any more.
    GlobalFree(section);
    auto* list = static_cast<MODELSETTINGS*>(GlobalAlloc(GPTR, sizeof(MODELSETTINGS)));
    if (!list) {
        return nullptr;
    }
    // An empty list still asks for one element, so a null pointer below means that memory ran out
    // and a finished list has both arrays.
    list->settings = static_cast<CFGSETTING*>(
        GlobalAlloc(GPTR, sizeof(CFGSETTING) * (settings.size() ? settings.size() : 1)));
    list->switches = static_cast<CFGSWITCH*>(
        GlobalAlloc(GPTR, sizeof(CFGSWITCH) * (switches.size() ? switches.size() : 1)));
    if (!list->settings || !list->switches) {
        // Works on the half-built list because GPTR zeroed it: an array not allocated is null and
        // is skipped.
        cfg_FreeModelSettings(list);
        return nullptr;
    }
    // Kept in reverse order of reading: the last key first.
    for (size_t i = 0; i < settings.size(); ++i) {
        // Reading order is the order of kKeys, not of the lines in the file: an entry for
        // "Option_Finisher", the last row, comes first.
        list->settings[i] = settings[settings.size() - 1 - i];
    }
    for (size_t i = 0; i < switches.size(); ++i) {
        list->switches[i] = switches[switches.size() - 1 - i];
    }
    // Each table row adds at most one entry, so the counts stay far below the range of a WORD.
    list->settingCount = static_cast<WORD>(settings.size());
    list->switchCount = static_cast<WORD>(switches.size());
    return list;
}

void cfg_FreeModelSettings(MODELSETTINGS* list) {
    if (!list) {
        return;
    }
    if (list->settings) {
        GlobalFree(list->settings);
    }
    if (list->switches) {
        GlobalFree(list->switches);
    }
    GlobalFree(list);
}

// Yields the value as the file gave it, not yet mapped. Either out-pointer may be null; on FALSE,
// which includes a null list, both targets are untouched.
BOOL cfg_FindItem(WORD* flags, LONG* value, const MODELSETTINGS* list, WORD funcId) {
    for (WORD i = 0; list && i < list->settingCount; ++i) {
        if (list->settings[i].funcId == funcId) {
            if (flags) {
                *flags = list->settings[i].flags;
            }
            if (value) {
                *value = list->settings[i].value;
            }
            return TRUE;
        }
    }
    return FALSE;
}

// The same question put to the settings that switches bring with them; a switch with a value other
// than 1 is passed over. Mind the parameters: value comes before flags here and the list last,
// unlike cfg_FindItem.
BOOL cfg_FindItemInGroups(LONG* value, WORD* flags, WORD funcId, const MODELSETTINGS* list) {
    for (WORD i = 0; list && i < list->switchCount; ++i) {
        if (list->switches[i].value != 1) {
            continue;
        }
        for (const GroupSetting& g : kSwitchGroups) {
            if (g.switchId == list->switches[i].id && g.setting.funcId == funcId) {
                if (value) {
                    *value = g.setting.value;
                }
                if (flags) {
                    *flags = g.setting.flags;
                }
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL cfg_MapValue(int mode, WORD funcId, WORD flags, LONG value, LONG* mapped) {
    // Mode 0 takes default and enforced settings, any other mode just the enforced ones. The
    // display flags have no say.
    WORD need = mode == 0 ? (CFG_FLAG_DEFAULT | CFG_FLAG_ENFORCED) : CFG_FLAG_ENFORCED;
    if (!(flags & need) || !mapped) {
        return FALSE;
    }
    const ValueMap* m = FindMap(funcId);
    if (!m) {
        return FALSE;
    }
    // The first pair with the file value decides. For item 292 the value 0 gives 2; a value such
    // as 7 has no pair, so the result is FALSE and *mapped stays as it was.
    for (const auto& p : m->pairs) {
        if (p.first == value) {
            *mapped = p.second;
            return TRUE;
        }
    }
    return FALSE;
}

namespace {

// Writes a setting with the item's own type and size (not strings or blobs).
bool cfg_SetItem(WORD funcId, void* devmode, void* devData, LONG value) {
    WORD type = 0;
    DWORD size = 0;
    ULONG_PTR current = 0;
    // The item is read first for its type and size, which the write has to repeat. An item that
    // cannot be read is not written.
    if (item_GetValue(funcId, devmode, devData, &type, &size, &current) != 0) {
        return false;
    }
    // The new value is a single DWORD, so an item of more than 4 bytes would be given a size
    // larger than the data behind the pointer.
    if (type == 6 || type == 7 || type == 9 || size > 4) {
        return false;
    }
    DWORD v = static_cast<DWORD>(value);
    return item_SetValue(funcId, devmode, devData, type, size, &v) == 0;
}

} // namespace

// Writes the settings into the device mode and returns the number of successful writes, not of
// distinct items: one set by a switch and by its own key counts twice. Values without a mapping
// and items that refuse the write are skipped without stopping the rest.
int cfg_ApplySettings(const MODELSETTINGS* list, void* devmode, void* devData, int mode) {
    if (!list) {
        return 0;
    }
    int written = 0;
    LONG mapped = 0;
    for (WORD i = 0; i < list->switchCount; ++i) {
        if (list->switches[i].value != 1) {
            continue;
        }
        for (const GroupSetting& g : kSwitchGroups) {
            if (g.switchId == list->switches[i].id &&
                cfg_MapValue(mode, g.setting.funcId, g.setting.flags, g.setting.value, &mapped) &&
                cfg_SetItem(g.setting.funcId, devmode, devData, mapped)) {
                ++written;
            }
        }
    }
    // The separate settings follow the switches, so an item's own key has the last word: switch 0
    // writes 1 to item 5153, and "Special1.enforced=off" then writes 0 over it.
    for (WORD i = 0; i < list->settingCount; ++i) {
        const CFGSETTING& s = list->settings[i];
        if (cfg_MapValue(mode, s.funcId, s.flags, s.value, &mapped) &&
            cfg_SetItem(s.funcId, devmode, devData, mapped)) {
            ++written;
        }
    }
    return written;
}

int cfg_GetConfiguredValue(WORD funcId, const MODELSETTINGS* list, ULONG_PTR* value,
                           WORD itemType) {
    // Returns 1 and the mapped value, or 0 with *value untouched. The switches are asked first,
    // and the item's own key counts when no active switch covers the item. Mapping in mode 0 lets
    // defaults through as well as enforced values.
    if (!list || !value) {
        return 0;
    }
    LONG raw = 0;
    WORD flags = 0;
    if (!cfg_FindItemInGroups(&raw, &flags, funcId, list) &&
        !cfg_FindItem(&flags, &raw, list, funcId)) {
        return 0;
    }
    LONG mapped = 0;
    if (!cfg_MapValue(0, funcId, flags, raw, &mapped)) {
        return 0;
    }
    // Going through DWORD keeps a negative number from being sign-extended into a 64-bit
    // ULONG_PTR. The item type then decides the width: 16 bits for 2 and 3, 8 bits for 8, all 32
    // for 1, 4, 5 and 10.
    DWORD v = static_cast<DWORD>(mapped);
    switch (itemType) {
    case 2:
    case 3:
        *value = v & 0xFFFF;
        return 1;
    case 8:
        *value = v & 0xFF;
        return 1;
    case 1:
    case 4:
    case 5:
    case 10:
        *value = v;
        return 1;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Administrator settings

DMELIST* cfg_LoadDme(LPCWSTR path, int n) {
    // Starts from the built-in groups and lays the lines of section "DME,n" over them. Null means
    // an empty file, no memory or a failed read; a file without that section gives a list with the
    // built-in values that is not active. The caller frees the list with cfg_FreeDme.
    if (cfg_GetFileSize(path) == 0) {
        return nullptr;
    }
    auto* list = static_cast<DMELIST*>(GlobalAlloc(GPTR, sizeof(DMELIST)));
    if (!list) {
        return nullptr;
    }
    const auto& groups = DmeGroups();
    list->entryCount = DME_ENTRY_COUNT;
    for (int i = 0; i < DME_ENTRY_COUNT; ++i) {
        DMEENTRY& e = list->entries[i];
        const DmeGroup& g = groups[i];
        e.groupId = g.id;
        e.merge = g.init[0];
        e.defaultValue = g.init[1];
        e.mode = g.init[2];
        e.windowsValue = g.init[3];
        e.valueCount = static_cast<WORD>(g.values.size());
        for (size_t k = 0; k < g.values.size(); ++k) {
            // The third member tells whether the two halves differ; whoever changes a half has to
            // set it anew, as the loops below do.
            e.values[k] = {g.values[k].first, g.values[k].second,
                           static_cast<BYTE>(g.values[k].first != g.values[k].second)};
        }
    }
    WCHAR sectionName[32] = u"DME,";
    int pos = 4;
    WCHAR digits[12];
    int nd = 0;
    unsigned un = static_cast<unsigned>(n);
    // The digits come out lowest first and are copied back in reverse: 12 gives "2", "1" and then
    // "DME,12". The do loop makes 0 yield one digit. An unsigned has at most 10 digits, so both
    // buffers suffice.
    do {
        digits[nd++] = static_cast<WCHAR>(u'0' + un % 10);
        un /= 10;
    } while (un && nd < 11);
    while (nd) {
        sectionName[pos++] = digits[--nd];
    }
    sectionName[pos] = 0;
    // Settings that cannot be read give no list: an inactive one in its place
    // would drop what the administrator enforces.
    const int found = cfg_FindSection(path, sectionName);
    if (found <= 0) {
        if (found < 0) {
            GlobalFree(list);
            return nullptr;
        }
        return list;
    }
    // From here the section is known to exist, so the list counts as active even when the section
    // holds no text.
    list->active = 1;
    BOOL failed = FALSE;
    LPWSTR section = cfg_ReadSection(path, sectionName, &failed);
    if (!section) {
        if (failed) {
            GlobalFree(list);
            return nullptr;
        }
        return list;
    }
    WCHAR key[64];
    // The value of a line, cut as every value is, in a buffer of our own
    // (nothing allocated, so a lookup only finds or misses). Its position
    // in the section, 0 when none.
    WCHAR value[CFG_VALUE_CHARS];
    // Searches for the text now in key and leaves the hit in value, so MakeKey has to come first
    // and the next hit overwrites value. On a miss value still holds the older text and must not
    // be read.
    auto find = [&](int start, int last) {
        LPCWSTR text = nullptr;
        const int at = cfg_FindKeyText(start, last, section, key, &text);
        if (at) {
            str_CopyN(value, text, CFG_VALUE_CHARS);
        }
        return at;
    };
    auto lastNumber = [&](LPCWSTR group, LPCWSTR item, LONG* out) {
        // The order of the three steps matters: build the key, fetch its text, parse it. The first
        // that fails ends the chain and leaves *out alone.
        return MakeKey(key, group, item) && find(1, 1) != 0 && ParseNumber(value, out);
    };
    for (int i = 0; i < DME_ENTRY_COUNT; ++i) {
        DMEENTRY& e = list->entries[i];
        const DmeGroup& g = groups[i];
        LONG v = 0;
        // Ties each word to its permission and to the slot in the list entry, so a write through
        // slot changes the list directly.
        struct Word {
            bool allowed;
            LPCWSTR name;
            SHORT* slot;
        } words[] = {{g.merge, u"merge", &e.merge},
                     {g.mode, u"mode", &e.mode},
                     {g.def, u"default", &e.defaultValue},
                     {g.windows, u"WindowsValue", &e.windowsValue}};
        for (const Word& w : words) {
            if (!w.allowed || !MakeKey(key, g.name, w.name) || find(1, 1) == 0) {
                continue;
            }
            // The line's presence marks the entry as changed; a text that is not a number leaves
            // the slot at its start value. The slot keeps the low 16 bits of the number, so
            // 0x10001 is stored as 1.
            e.changed = 1;
            if (lastNumber(g.name, w.name, &v)) {
                *w.slot = static_cast<SHORT>(v);
            }
        }
        // Has to stand between the two loops: WindowsValue was read just above, and the named
        // lines below must change the pairs that finally apply. For bin the 20 pairs give way to
        // 26.
        if (e.windowsValue == 1 && !g.standard.empty()) {
            e.valueCount = static_cast<WORD>(g.standard.size());
            for (size_t k = 0; k < g.standard.size(); ++k) {
                e.values[k] = {g.standard[k].first, g.standard[k].second,
                               static_cast<BYTE>(g.standard[k].first != g.standard[k].second)};
            }
        }
        // These two groups are read the other way round: the name selects the pair by its first
        // half and the number becomes the second. "fields.COPIES=1" turns {256, 0} into {256, 1}.
        const bool byFirst = g.id == 6 || g.id == 18; // fields and collate
        for (const DmeName& nm : g.names) {
            if (!MakeKey(key, g.name, nm.name)) {
                continue;
            }
            if (byFirst) {
                if (lastNumber(g.name, nm.name, &v)) {
                    for (WORD k = 0; k < e.valueCount; ++k) {
                        if (e.values[k].first == nm.value) {
                            e.values[k].second = v;
                            e.values[k].differs = e.values[k].first != v;
                        }
                    }
                    e.changed = 1;
                }
                continue;
            }
            // Every line of a name maps its number to the name's value.
            for (int start = 1;;) {
                const int at = find(start, 0);
                if (at == 0) {
                    break;
                }
                LONG m = 0;
                if (ParseNumber(value, &m)) {
                    e.changed = 1;
                    bool set = false;
                    // Changes all pairs with this number, not just the first: in the standard list
                    // of media, "media.PAPER_THICK=2" turns both {2, 2} and {3, 2} into {1, 2}.
                    for (WORD k = 0; k < e.valueCount; ++k) {
                        if (e.values[k].second == m) {
                            e.values[k].first = nm.value;
                            e.values[k].differs = nm.value != m;
                            set = true;
                        }
                    }
                    // A number that no pair holds adds one: "bin.TRAY1=300" appends {1, 300}. When
                    // the list is full the line is dropped, though the entry is already marked as
                    // changed.
                    if (!set && e.valueCount < DME_MAX_VALUES) {
                        e.values[e.valueCount++] = {nm.value, m, static_cast<BYTE>(nm.value != m)};
                    }
                }
                // Moves past the hit, also after a text that was no number; otherwise the same
                // line would be found again without end.
                start = at + 1;
            }
        }
    }
    LONG mode = 0;
    // Belongs to no group and marks no entry as changed. Without the line formDbMode stays 0 from
    // the zero-filled block.
    if (lastNumber(u"formdb", u"mode", &mode)) {
        list->formDbMode = static_cast<BYTE>(mode);
    }
    GlobalFree(section);
    return list;
}

void cfg_FreeDme(DMELIST* list) {
    // The entries lie inside the one block, so a single GlobalFree releases everything, pointers
    // from cfg_DmeGetEntry included.
    if (list) {
        GlobalFree(list);
    }
}

BOOL cfg_DmeIsActive(const DMELIST* list) {
    return list ? list->active : 0;
}

const DMEENTRY* cfg_DmeGetEntry(const DMELIST* list, int index) {
    // The index counts from 0 in the order of DmeGroups: 0 is fields, 5 is color. Null for a null
    // list or an index out of range.
    return list && index >= 0 && index < DME_ENTRY_COUNT ? &list->entries[index] : nullptr;
}

int cfg_DmeGetMerge(const DMELIST* list, int entry, SHORT* merge) {
    if (!list) {
        return -1;
    }
    // Entries 1 to 4 are the groups with a merge word; fields (0) and color (5) hold a mere -1
    // there. The result is 1 on success, -1 without a list and -2 for a bad entry or out-pointer.
    if (entry < 1 || entry > 4 || !merge) {
        return -2;
    }
    *merge = list->entries[entry].merge;
    return 1;
}

BOOL cfg_FormDbEnabled(const DMELIST* list) {
    // Just the mode 1 turns it on; a null list and any other number read as off.
    return list && list->formDbMode == 1;
}
