// Captures what the band output logs ("Fatal Error at %s, %d" and its other
// reports through ES_LogMessage): the output memory's debug hook, which is
// silent in the engine, is replaced in every test executable that uses this
// capture. Messages are kept while a capture is alive.
#pragma once

#include <string>
#include <vector>

namespace enginetest {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message so far, as the hook formatted it.
    const std::vector<std::string>& Messages() const;
    // True when a message contains `text`.
    bool Contains(const std::string& text) const;
    // "Fatal Error at <module>, <line>" was logged.
    bool HasFatal(const std::string& module, int line) const;
    void Clear();
};

} // namespace enginetest
