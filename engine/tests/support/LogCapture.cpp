// The capturing debug hook of the output memory (see LogCapture.h).
#include "LogCapture.h"

#include "SYS_Pool.h"

namespace enginetest {

namespace {

std::vector<std::string>* gMessages = nullptr;

} // namespace

LogCapture::LogCapture() {
    static std::vector<std::string> messages;
    messages.clear();
    gMessages = &messages;
}

LogCapture::~LogCapture() {
    gMessages = nullptr;
}

const std::vector<std::string>& LogCapture::Messages() const {
    return *gMessages;
}

bool LogCapture::Contains(const std::string& text) const {
    for (const std::string& m : *gMessages) {
        if (m.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool LogCapture::HasFatal(const std::string& module, int line) const {
    return Contains("Fatal Error at " + module + ", " + std::to_string(line) + "\n");
}

void LogCapture::Clear() {
    gMessages->clear();
}

} // namespace enginetest

// Replaces the engine's silent hook in the executables that link this file.
int SYS_OutputDebugPrint(SYS_OutputMemory*, const char* format, const char* text) {
    if (enginetest::gMessages != nullptr && format != nullptr) {
        // The hook's format has one %s, for the text.
        std::string line = format;
        const size_t at = line.find("%s");
        if (at != std::string::npos) {
            line.replace(at, 2, text != nullptr ? text : "");
        }
        enginetest::gMessages->push_back(line);
    }
    return 0;
}
