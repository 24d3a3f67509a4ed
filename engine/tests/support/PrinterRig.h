// Pieces the printer sink's tests share: the four code-stream sets of the
// engine context on temporary files, an output object that keeps the job
// stream it is given (with scripted failures), and a resource host whose
// page limit the test sets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ENG_Output.h"
#include "ES_Types.h"
#include "SIF_Resource.h"

namespace enginetest {

// The EdgeSink block the graphics library builds for the printer, without
// image filters: sink 0x6200, encoder 0x2001, layout 5, first format set
// (8, 0, 1, 1, 0, 0), second (8, 0, 4, 4, 1, 3), resource index 64.
ES_EdgeSinkSettings PrinterSinkSettings();
// A page record of an A4 page (paper code 9, size unit 3, plane value 8).
ES_PageRecord A4PageRecord();

// Writer set A, reader set A, writer set B, reader set B; each reader reads
// the files its writer wrote.
struct StreamSets {
    ENG_StreamSet* sets[4] = {};
    // The files go into `directory`, made when missing.
    bool Create(SYS_OutputMemory* memory, const std::string& directory, int32_t count = 5);
    void Destroy();
    ENG_StreamSet* WriterA() const { return sets[0]; }
    ENG_StreamSet* ReaderA() const { return sets[1]; }
    ENG_StreamSet* WriterB() const { return sets[2]; }
    ENG_StreamSet* ReaderB() const { return sets[3]; }
    // The bytes of stream i of a writer set's files (read back directly).
    std::vector<uint8_t> Contents(int set, int32_t index) const;
    // Writes streams into a writer set, closed again.
    void Fill(int set, const std::vector<std::vector<uint8_t>>& streams);
    SYS_OutputMemory* memory = nullptr;
};

// The output object double: every write control appends to `bytes`, the
// stream copy appends the reader set's streams in order.
struct RecordingOutput {
    ENG_OutputObject ops{}; // first: the object's operations
    std::vector<uint8_t> bytes;
    int32_t writeCalls = 0;
    int32_t pagesDone = 0;
    // A write whose first byte is this command fails (nothing is kept);
    // -1 for none.
    int32_t failCommand = -1;
    bool failCopy = false;
    RecordingOutput();
    RecordingOutput(const RecordingOutput&) = delete;
    RecordingOutput& operator=(const RecordingOutput&) = delete;
};

// A host whose RES_GetNumber answers `megabytes` for category 100 (one page
// limit for all indexes; the last index asked is kept).
SIF_ResourceHost LimitHost();
void SetPageLimit(int32_t megabytes);
int32_t LastLimitIndex();

} // namespace enginetest
