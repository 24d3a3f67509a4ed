// String tables of modules (resources.cpp); internal to the platform library.
#pragma once

#include <map>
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

} // namespace vast::platform
