// The printer's job-language library: the texts of the job header's owner,
// host-address, host-name and N-up lines, each a printer attribute
// "@NAME=VALUE" that the graphics library puts into its header line.
//   - job owner: "@JOAU=" and the owner given, or the logged-on user's
//     name when none is given ("UnknownUser" when it cannot be read);
//   - host name: "@HOST=" and the computer's name;
//   - N-up: "@NUPL=" and the layout code;
//   - host address: none (the printer takes the address from its
//     connection), answered as a failure so the line is left out.
// An answer longer than the caller's buffer is cut to it. A name the
// printer could not read inside its quoted attribute (with a double quote
// or a control character) is sent as "UnknownUser", as the job header does
// with a user name it cannot carry, rather than failing the job.
#include <cstdint>
#include <cstring>
#include <string>

#include "win32.h"

#define JL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A name the printer reads inside a quoted attribute: printable, without
// the quote that would end it.
bool Printable(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == '"' || c == 0x7F) {
            return false;
        }
    }
    return true;
}

int Answer(const std::string& value, char* text, uint32_t* size, uint32_t* word) {
    if (!text || !size || !*size) {
        return 0;
    }
    if (word) {
        *word = 0;
    }
    const size_t n = value.size() < *size ? value.size() : *size - 1;
    std::memcpy(text, value.data(), n);
    text[n] = '\0';
    *size = uint32_t(n);
    return 1;
}

std::string UserName() {
    char name[257] = {};
    DWORD length = sizeof name;
    if (!GetUserNameA(name, &length) || !name[0] || !Printable(name)) {
        return "UnknownUser";
    }
    return name;
}

} // namespace

JL_EXPORT int DHGetQJCLStringOfNup(uint16_t layout, char* text, uint32_t* size, uint32_t* word) {
    return Answer("@NUPL=" + std::to_string(layout), text, size, word);
}

JL_EXPORT int DHGetQJCLStringOfHostAddress(char*, uint32_t*, uint32_t*) {
    return 0;
}

JL_EXPORT int DHGetQJCLStringOfJobOwnerFromInputA(uint16_t, const char* owner, uint16_t, uint16_t,
                                                   char* text, uint32_t* size, uint32_t* word) {
    const std::string given = owner ? owner : "";
    const std::string name = given.empty() ? UserName() : Printable(given) ? given : "UnknownUser";
    return Answer("@JOAU=" + name, text, size, word);
}

JL_EXPORT int DHGetQJCLStringOfJobOwnerStringFromUserHostName(uint16_t, uint16_t, uint16_t,
                                                               char* text, uint32_t* size,
                                                               uint32_t* word) {
    return Answer("@JOAU=" + UserName(), text, size, word);
}

JL_EXPORT int DHGetQJCLStringOfHostNameEx(uint32_t, char* text, uint32_t* size, void*,
                                          uint32_t* word) {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = sizeof name;
    if (!GetComputerNameA(name, &length) || !Printable(name)) {
        return 0;
    }
    return Answer(std::string("@HOST=") + name, text, size, word);
}
