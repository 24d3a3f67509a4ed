// String tables and binary resources of modules (resources.cpp); internal
// to the platform library.
#pragma once

#include <map>
#include <mutex>
#include <tuple>
#include <vector>
#include <memory>
#include <string>
#include <string_view>

#include "win32/base.h"

namespace vast::platform {

using StringTable = std::map<UINT, std::u16string>;

// Parses the string-table text format (see win32/loader.h); nullptr when the
// text is malformed.
std::shared_ptr<const StringTable> ParseStringTable(std::string_view text);

// Reads and parses a string file; `missing` tells an absent file from a
// malformed one (nullptr both times).
std::shared_ptr<const StringTable> LoadStringFile(const std::string& hostPath, bool& missing);

// The binary resources of one module: each read once from
// "<base>.<type>.<name>.bin" and kept, and the handles of images loaded
// from them with LR_SHARED, closed when the store goes (with its module).
struct ResourceStore {
    explicit ResourceStore(std::string moduleBase) : base(std::move(moduleBase)) {}
    ~ResourceStore();
    ResourceStore(const ResourceStore&) = delete;
    ResourceStore& operator=(const ResourceStore&) = delete;

    const std::string base; // the module's file ("<file>.strings" without ".strings")
    std::mutex lock;
    std::map<std::pair<int, int>, std::vector<BYTE>> items;
    std::map<std::tuple<int, int, int, int>, HANDLE> shared; // (type, name, cx, cy)
};

// The store of a loaded module (loader.cpp); null for a handle that is no
// module.
std::shared_ptr<ResourceStore> ModuleResourceStore(HMODULE module);

// The bytes of a module's binary resource of integer type and name, as
// stored, valid while the module is loaded; null with ERROR_INVALID_HANDLE
// for no module and ERROR_RESOURCE_NAME_NOT_FOUND for a missing or empty
// resource (or one of 2 GiB or more).
const std::vector<BYTE>* FindModuleResource(HMODULE module, int type, int name);

} // namespace vast::platform
