// Bridges between Windows names and the host: where a Windows path lives in
// the sandbox, and UTF-8/UTF-16 conversions.
//
// Windows paths map into a sandbox root: "C:\dir\file" becomes
// <root>/c/dir/file, "\\server\share\f" becomes <root>/unc/server/share/f,
// backslashes become slashes. A path that starts with '/' is already a host
// path and is used as it is; a relative path stays relative. The root is
// $VAST_ROOT, else $XDG_DATA_HOME/vast, else $HOME/.local/share/vast.
#pragma once

#include <string>
#include <string_view>

#include "win32/base.h"

namespace vast {

VAST_API std::string SandboxRoot();
VAST_API std::string HostPath(std::u16string_view windowsPath);
VAST_API std::string HostPath(std::string_view windowsPath);

// Conversions between UTF-8 and UTF-16. Ill-formed input (overlong forms,
// encoded surrogates, stray bytes, lone surrogates) becomes U+FFFD, one for
// each bad byte or code unit.
VAST_API std::u16string Utf8ToUtf16(std::string_view s);
VAST_API std::string Utf16ToUtf8(std::u16string_view s);

// Length of a zero-terminated wide text (null counts as empty).
inline size_t WideLength(const WCHAR* s) {
    size_t n = 0;
    if (s) {
        while (s[n]) {
            ++n;
        }
    }
    return n;
}

} // namespace vast
