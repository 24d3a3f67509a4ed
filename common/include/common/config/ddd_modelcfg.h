// Model and administrator settings of the model configuration file (read
// with the profile-section readers of common/config/profile.h).
//
// The model configuration file is a profile (INI) file named after the
// chained data file of the driver data (extension "cfg"), in the driver's
// directory. A section per model (or "default") holds keys "<name>.default=",
// "<name>.enforced=" and "<name>.display=" for the items of a fixed key
// table, and switches that turn on built-in groups of settings. The section
// "DME,1" holds the administrator's capability settings.
#pragma once

#include "common/config/profile.h"
#include "win32.h"

struct _DDDSET;

// Setting flags.
#define CFG_FLAG_DEFAULT  0x01
#define CFG_FLAG_ENFORCED 0x02
#define CFG_FLAG_HIDE     0x04
#define CFG_FLAG_DIMOUT   0x08
#define CFG_FLAG_SHOW     0x10

// Switch ids.
#define CFG_SWITCH_SPECIAL1  0
#define CFG_SWITCH_MONOCOLOR 1
#define CFG_SWITCH_SECURE    2
#define CFG_SWITCH_LOG       999

typedef struct _CFGSETTING {
    WORD funcId;
    LONG value;
    WORD flags;
} CFGSETTING;

typedef struct _CFGSWITCH {
    DWORD id;
    LONG value;
} CFGSWITCH;

typedef struct _MODELSETTINGS {
    WORD settingCount;
    WORD switchCount;
    CFGSETTING* settings; // last key read first
    CFGSWITCH* switches;
} MODELSETTINGS;

#define DME_ENTRY_COUNT 6
#define DME_MAX_VALUES  64

typedef struct _DMEVALUE {
    LONG first;
    LONG second;
    BYTE differs;
} DMEVALUE;

typedef struct _DMEENTRY {
    WORD groupId;
    DWORD changed;
    SHORT merge;
    SHORT defaultValue;
    SHORT mode;
    SHORT windowsValue;
    WORD valueCount;
    DMEVALUE values[DME_MAX_VALUES];
} DMEENTRY;

typedef struct _DMELIST {
    DWORD active;
    BYTE formDbMode;
    WORD entryCount;
    DMEENTRY entries[DME_ENTRY_COUNT];
} DMELIST;

// ---------------------------------------------------------------------------
// The model's section

// The model name with blanks, "-" and "/" turned into "_" when a section of
// that name exists, else "default"; null when an allocation fails.
LPWSTR cfg_GetSectionName(LPCWSTR modelName, LPCWSTR path, DWORD size);
LPWSTR cfg_ReadModelSection(LPCWSTR path, LPCWSTR modelName);

// ---------------------------------------------------------------------------
// Model settings

// A new string: the driver's directory + the chained file name with the
// extension "cfg". Null when there is none (no chained file name or no ".").
LPWSTR cfg_GetModelCfgPath(struct _DDDSET* set);
MODELSETTINGS* cfg_LoadModelSettings(LPCWSTR modelName, LPCWSTR path);
MODELSETTINGS* cfg_ReadModelSettings(LPCWSTR modelName, LPCWSTR path);
void cfg_FreeModelSettings(MODELSETTINGS* list);
// A setting of a FuncID in the list; TRUE with its flags and value.
BOOL cfg_FindItem(WORD* flags, LONG* value, const MODELSETTINGS* list, WORD funcId);
// A setting of a FuncID in the groups of the switches that are on.
BOOL cfg_FindItemInGroups(LONG* value, WORD* flags, WORD funcId, const MODELSETTINGS* list);
// Mode 0: default or enforced; mode 1: enforced. The item's stored value.
BOOL cfg_MapValue(int mode, WORD funcId, WORD flags, LONG value, LONG* mapped);
// Writes every applicable setting with the item's own type and size.
int cfg_ApplySettings(const MODELSETTINGS* list, void* devmode, void* devData, int mode);
// 1 and the mapped value (stored by the item type in *value) when the file
// sets the item as default or enforced; else 0.
int cfg_GetConfiguredValue(WORD funcId, const MODELSETTINGS* list, ULONG_PTR* value, WORD itemType);

// ---------------------------------------------------------------------------
// Administrator settings

DMELIST* cfg_LoadDme(LPCWSTR path, int n);
void cfg_FreeDme(DMELIST* list);
BOOL cfg_DmeIsActive(const DMELIST* list);
const DMEENTRY* cfg_DmeGetEntry(const DMELIST* list, int index);
// 1 and the entry's merge word (entry 1-4); -1 for a null list, -2 for
// another entry.
int cfg_DmeGetMerge(const DMELIST* list, int entry, SHORT* merge);
// The interface library's name for the same: a group's mode (1-4).
inline int cfg_DmeGetMode(const DMELIST* list, int group, SHORT* mode) {
    return cfg_DmeGetMerge(list, group, mode);
}
BOOL cfg_FormDbEnabled(const DMELIST* list);
