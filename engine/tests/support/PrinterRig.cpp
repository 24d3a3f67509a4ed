// Pieces of the printer sink's tests (see PrinterRig.h).
#include "PrinterRig.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "SYS_TempFile.h"

namespace enginetest {

namespace {

// Shared by the whole process: a limit set by one test stays for the next, and the last index is
// not reset either.
int32_t gLimit = 32;
int32_t gLastIndex = -1;

// Other categories answer 0 and leave the remembered index untouched.
int32_t GetNumber(int32_t category, int32_t index) {
    if (category != 100) {
        return 0;
    }
    gLastIndex = index;
    return gLimit;
}

void* GetBuffer(int32_t, int32_t) {
    return nullptr;
}

// Relies on `ops` being the first member of RecordingOutput.
RecordingOutput* Self(ENG_OutputObject* o) {
    return reinterpret_cast<RecordingOutput*>(o);
}

} // namespace

ES_EdgeSinkSettings PrinterSinkSettings() {
    ES_EdgeSinkSettings s{};
    s.sinkType = 0x6200;
    s.encoderType = 0x2001;
    s.layout = 5;
    s.first = {8, 0, {1, 1, 0, 0}};
    s.second = {8, 0, {4, 4, 1, 3}};
    s.resourceIndex = 64;
    return s;
}

ES_PageRecord A4PageRecord() {
    ES_PageRecord r{};
    r.size = sizeof r;
    r.paperCode = 9;
    r.sizeUnit = 3;
    r.planes[0] = 8;
    return r;
}

// Pass 0 fills sets 0 and 1, pass 1 fills sets 2 and 3. Writer and reader i of a pass share one
// path, such as stream1_3 for the fourth stream of set B. The directory string must not be empty,
// as its last character is read.
bool StreamSets::Create(SYS_OutputMemory* m, const std::string& directory, int32_t count) {
    memory = m;
    std::error_code ignored;
    std::filesystem::create_directories(directory, ignored);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<ENG_Stream*> writers, readers;
        for (int32_t i = 0; i < count; ++i) {
            const std::string path = directory + (directory.back() == '/' ? "" : "/") + "stream" +
                                     std::to_string(pass) + "_" + std::to_string(i);
            ENG_Stream* w = ENG_StreamWriter_Create(m, path.c_str());
            ENG_Stream* r = ENG_StreamReader_Create(m, path.c_str());
            if (w == nullptr || r == nullptr) {
                return false;
            }
            ENG_Stream_Pair(w, r);
            writers.push_back(w);
            readers.push_back(r);
        }
        sets[2 * pass] = ENG_StreamSet_Create(m, count, writers.data(), ENG_STREAM_WRITER);
        sets[2 * pass + 1] = ENG_StreamSet_Create(m, count, readers.data(), ENG_STREAM_READER);
        if (sets[2 * pass] == nullptr || sets[2 * pass + 1] == nullptr) {
            return false;
        }
    }
    return true;
}

// Skips empty slots and clears each one it frees, so it can follow a Create that stopped early and
// can be called twice.
void StreamSets::Destroy() {
    for (ENG_StreamSet*& set : sets) {
        if (set == nullptr) {
            continue;
        }
        // A test may have lowered the count, so it is raised to the capacity before the streams
        // are fetched. They go before the set, which is needed to find them.
        set->ops.SetCount(set, set->capacity);
        for (int32_t i = 0; i < set->capacity; ++i) {
            ENG_Stream* s = set->ops.GetStream(set, i);
            s->ops.Destroy(s);
        }
        set->ops.Destroy(set);
        set = nullptr;
    }
}

std::vector<uint8_t> StreamSets::Contents(int set, int32_t index) const {
    ENG_StreamSet* s = sets[set];
    const int32_t count = s->count;
    // The count is raised for the lookup only and then put back, so a stream beyond those in use
    // can be read and the set looks unchanged to the caller. A file that cannot be opened gives an
    // empty result.
    s->count = s->capacity;
    ENG_Stream* stream = s->ops.GetStream(s, index);
    s->count = count;
    std::ifstream in(SYS_HostPath(stream->path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The set keeps the new count afterwards. An empty stream gets no write call but still counts as
// one of the streams.
void StreamSets::Fill(int set, const std::vector<std::vector<uint8_t>>& streams) {
    ENG_StreamSet* s = sets[set];
    s->ops.SetCount(s, int32_t(streams.size()));
    s->ops.OpenAll(s);
    for (size_t i = 0; i < streams.size(); ++i) {
        if (!streams[i].empty()) {
            s->ops.Write(s, int32_t(i), const_cast<uint8_t*>(streams[i].data()),
                         int32_t(streams[i].size()));
        }
    }
    s->ops.CloseAll(s);
}

RecordingOutput::RecordingOutput() {
    ops.GetWriter = [](ENG_OutputObject*) -> ENG_Writer { return nullptr; };
    ops.GetHandle = [](ENG_OutputObject*) -> HANDLE { return nullptr; };
    ops.BeginPage = [](ENG_OutputObject*) { return 0; };
    ops.OutputStreams = [](ENG_OutputObject* o, ENG_StreamSet* readers) {
        RecordingOutput* r = Self(o);
        // Tested before any reader is opened, so a scripted copy failure leaves `bytes` unchanged.
        if (r->failCopy) {
            return -1;
        }
        for (int32_t i = 0; i < readers->ops.GetCount(readers); ++i) {
            ENG_Stream* s = readers->ops.GetStream(readers, i);
            if (s == nullptr || s->ops.Open(s) != 0) {
                return -1;
            }
            uint8_t buffer[4096];
            int32_t n;
            // A positive result is the number of bytes delivered, zero ends the stream and a
            // negative one is an error. The stream is closed before the error is returned, and
            // bytes copied up to then are kept.
            while ((n = s->ops.Transfer(s, buffer, sizeof buffer)) > 0) {
                r->bytes.insert(r->bytes.end(), buffer, buffer + n);
            }
            s->ops.Close(s);
            if (n < 0) {
                return -1;
            }
        }
        return 0;
    };
    ops.Control = [](ENG_OutputObject* o, int kind, void* argument) {
        RecordingOutput* r = Self(o);
        if (kind != ENG_CONTROL_WRITE) {
            return 0;
        }
        const auto* block = static_cast<const ENG_WriteBlock*>(argument);
        const auto* p = static_cast<const uint8_t*>(block->data);
        // Refused writes are counted too, while other control kinds have returned above and are
        // not.
        ++r->writeCalls;
        // The length is tested first so that an empty block's data is not read. A byte is 0..255,
        // so the default of -1 matches no command.
        if (block->length > 0 && p[0] == r->failCommand) {
            return -1;
        }
        r->bytes.insert(r->bytes.end(), p, p + block->length);
        return 0;
    };
    ops.Count = [](ENG_OutputObject* o) {
        ++Self(o)->pagesDone;
        return 0;
    };
    ops.Destroy = [](ENG_OutputObject*) { return 0; };
}

SIF_ResourceHost LimitHost() {
    SIF_ResourceHost host{};
    host.getBuffer = GetBuffer;
    host.getNumber = GetNumber;
    return host;
}

// Takes effect at the next query, also for hosts made earlier, because GetNumber reads the shared
// value each time.
void SetPageLimit(int32_t megabytes) {
    gLimit = megabytes;
}

// Gives -1 until a category 100 query has been made.
int32_t LastLimitIndex() {
    return gLastIndex;
}

} // namespace enginetest
