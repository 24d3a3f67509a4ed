// A code-stream writer set that keeps its streams in memory, with the calls
// it saw and scripted failures, for tests of the band encoders.
#pragma once

#include <cstdint>
#include <vector>

#include "ENG_Output.h"

namespace enginetest {

struct MemoryStreamSet {
    ENG_StreamSet set{}; // first: the set's operations
    std::vector<uint8_t> data[5];
    std::vector<int32_t> writes[5]; // length of each write, per stream
    int32_t opens = 0;
    int32_t closes = 0;
    bool open = false;
    // Scripted failures: a write to stream `failStream` after `failAfter`
    // good writes to it fails; OpenAll and CloseAll fail when asked.
    int32_t failStream = -1;
    int32_t failAfter = 0;
    bool failOpen = false;
    bool failClose = false;

    MemoryStreamSet();
    MemoryStreamSet(const MemoryStreamSet&) = delete;
    MemoryStreamSet& operator=(const MemoryStreamSet&) = delete;
    ENG_StreamSet* Set() { return &set; }
    // The streams in use as the back-end left them.
    std::vector<std::vector<uint8_t>> Streams() const;
};

} // namespace enginetest
