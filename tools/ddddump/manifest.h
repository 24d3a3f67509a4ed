// The manifest of a driver data file as the C++ reader decodes it (the text
// form the generator tools/dddgen writes beside each file it makes).
#pragma once

#include <string>

#include "win32.h"

// The whole manifest; "expect open-fails" or "expect record-fails <type>
// <position>" after the first line when the file does not open or a record
// does not read. The library's module state is pointed at the file's
// directory for the call (string libraries are found there) and reset after.
std::string ddd_DumpManifest(LPCWSTR path);
