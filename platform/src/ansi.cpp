// Conversions for the *A entry points of files, events and modules: the
// process ANSI code page, as on Windows.
#include <climits>

#include "win32/text.h"

#include "internal.h"

namespace vast::platform {

std::u16string AnsiToWide(std::string_view s) {
    if (s.empty() || s.size() > INT_MAX) {
        return {};
    }
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    }
    return out;
}

std::string WideToAnsi(std::u16string_view s) {
    if (s.empty() || s.size() > INT_MAX) {
        return {};
    }
    int n = WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        WideCharToMultiByte(CP_ACP, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr,
                            nullptr);
    }
    return out;
}

} // namespace vast::platform
