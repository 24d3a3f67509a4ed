// String tables and binary resources of modules (resources.cpp, the module
// side in loader.cpp); internal to the platform library.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "win32/base.h"

namespace vast::platform {

using StringTable = std::map<UINT, std::u16string>;

// Parses the string-table text format (see win32/loader.h); nullptr when the
// text is malformed.
std::shared_ptr<const StringTable> ParseStringTable(std::string_view text);

// Reads and parses a string file; `missing` tells an absent file from a
// malformed one (nullptr both times).
std::shared_ptr<const StringTable> LoadStringFile(const std::string& hostPath, bool& missing);

// One binary resource as read from its file (win32/resource.h); the HRSRC
// of the resource is its address.
struct ResourceRecord {
    std::vector<BYTE> bytes;
};

// The file "<module file>.<suffix>" of a loaded module (null: the program),
// read once and kept while the module is loaded. nullptr with the last
// error set: ERROR_INVALID_HANDLE for a handle that is no module,
// ERROR_RESOURCE_NAME_NOT_FOUND for a missing, empty or oversized file.
const ResourceRecord* ModuleResourceFile(HMODULE module, const std::string& suffix);
// Whether a record is one of the module's.
bool ModuleHasResource(HMODULE module, const ResourceRecord* record);

// A resource by type and name (each an integer resource or a text, as
// FindResourceExW takes them): the file of `language`, else the neutral
// one; language 0 takes the neutral file only. nullptr with the last error
// set (ERROR_RESOURCE_NAME_NOT_FOUND also for a name no file can carry).
const ResourceRecord* FindModuleResource(HMODULE module, LPCWSTR type, LPCWSTR name,
                                         LANGID language);

// Images loaded with LR_SHARED from a module's resources, by the record
// they came from and their size; they are closed when the module goes.
using SharedImageKey = std::tuple<const ResourceRecord*, int, int>;
// The module's image under `key`, or null.
HANDLE ModuleSharedImage(HMODULE module, const SharedImageKey& key);
// Keeps `image` under `key` unless the module holds one there already, and
// answers the one kept (null for a handle that is no module); the caller
// closes its own image when another is answered.
HANDLE KeepModuleSharedImage(HMODULE module, const SharedImageKey& key, HANDLE image);

} // namespace vast::platform
