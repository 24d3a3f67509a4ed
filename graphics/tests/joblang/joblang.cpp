// A job-language library for the graphics library's tests: the five entry
// points the PJL header asks for its N-up, host-address, job-owner and
// host-name lines. Each call is logged as one line, "Name arg arg ...",
// with the buffer size it was announced; it answers a text of its own
// ("NUP<code>", "ADDR", "OWNER<mode>/<owner or ->/<layout>/<tray>",
// "HOST") unless a test set another answer or a failure for that entry
// point.
//
// Tests reach it through JL_Log, JL_Clear (log and answers), JL_SetAnswer
// (entry point, text or null for the own text, result) and JL_Loads, the
// number of times the library was loaded.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#define JL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string g_log;
int g_loads = 0;

struct Answer {
    bool own = true;
    std::string text;
    int result = 1;
};
std::map<std::string, Answer>& Answers() {
    static std::map<std::string, Answer> answers;
    return answers;
}

// Copies the answer for an entry point into the caller's buffer (at most
// the announced size, like the library it stands in for) and returns the
// call's result.
int Reply(const char* entry, const std::string& own, char* text, uint32_t* size) {
    const auto it = Answers().find(entry);
    const Answer a = it == Answers().end() ? Answer{} : it->second;
    const std::string& s = a.own ? own : a.text;
    const size_t n = s.size() < *size ? s.size() : *size;
    std::memcpy(text, s.data(), n);
    if (n < *size) {
        text[n] = '\0';
    }
    return a.result;
}

__attribute__((constructor)) void Loaded() {
    ++g_loads;
}

} // namespace

JL_EXPORT const char* JL_Log() {
    return g_log.c_str();
}
JL_EXPORT void JL_Clear() {
    g_log.clear();
    Answers().clear();
}
JL_EXPORT void JL_SetAnswer(const char* entry, const char* text, int result) {
    Answer a;
    a.own = text == nullptr;
    a.text = text ? text : "";
    a.result = result;
    Answers()[entry] = a;
}
JL_EXPORT int JL_Loads() {
    return g_loads;
}

JL_EXPORT int DHGetQJCLStringOfNup(uint16_t layout, char* text, uint32_t* size, uint32_t* word) {
    g_log += "Nup " + std::to_string(layout) + " size=" + std::to_string(*size) + "\n";
    *word = 0;
    return Reply("Nup", "NUP" + std::to_string(layout), text, size);
}

JL_EXPORT int DHGetQJCLStringOfHostAddress(char* text, uint32_t* size, uint32_t* word) {
    g_log += "HostAddress size=" + std::to_string(*size) + "\n";
    *word = 0;
    return Reply("HostAddress", "ADDR", text, size);
}

JL_EXPORT int DHGetQJCLStringOfJobOwnerFromInputA(uint16_t mode, const char* owner, uint16_t layout,
                                                   uint16_t tray, char* text, uint32_t* size,
                                                   uint32_t* word) {
    const std::string o = owner ? owner : "(null)";
    g_log += "OwnerFromInput " + std::to_string(mode) + " " + o + " " + std::to_string(layout) + " " +
             std::to_string(tray) + " size=" + std::to_string(*size) + "\n";
    *word = 0;
    return Reply("OwnerFromInput",
                 "OWNER" + std::to_string(mode) + "/" + o + "/" + std::to_string(layout) + "/" +
                     std::to_string(tray),
                 text, size);
}

JL_EXPORT int DHGetQJCLStringOfJobOwnerStringFromUserHostName(uint16_t mode, uint16_t layout,
                                                               uint16_t tray, char* text,
                                                               uint32_t* size, uint32_t* word) {
    g_log += "OwnerFromUser " + std::to_string(mode) + " " + std::to_string(layout) + " " +
             std::to_string(tray) + " size=" + std::to_string(*size) + "\n";
    *word = 0;
    return Reply("OwnerFromUser",
                 "OWNER" + std::to_string(mode) + "/-/" + std::to_string(layout) + "/" +
                     std::to_string(tray),
                 text, size);
}

JL_EXPORT int DHGetQJCLStringOfHostNameEx(uint32_t kind, char* text, uint32_t* size, void* reserved,
                                          uint32_t* word) {
    g_log += "HostName " + std::to_string(kind) + " size=" + std::to_string(*size) +
             (reserved ? " reserved" : "") + "\n";
    *word = 0;
    return Reply("HostName", "HOST", text, size);
}
