// A memory writer set (see MemoryStreams.h).
#include "MemoryStreams.h"

namespace enginetest {

namespace {

// The cast works only while `set` stays the first member of MemoryStreamSet.
MemoryStreamSet* Self(ENG_StreamSet* s) {
    return reinterpret_cast<MemoryStreamSet*>(s);
}

} // namespace

MemoryStreamSet::MemoryStreamSet() {
    // Equals the length of the data and writes arrays. SetCount refuses more, which keeps the
    // indexes Write accepts inside them.
    set.capacity = 5;
    set.kind = ENG_STREAM_WRITER;
    set.ops.GetCapacity = [](ENG_StreamSet* s) { return s->capacity; };
    set.ops.SetCount = [](ENG_StreamSet* s, int32_t count) {
        if (count < 0 || count > s->capacity) {
            return -1;
        }
        s->count = count;
        return 0;
    };
    set.ops.GetCount = [](ENG_StreamSet* s) { return s->count; };
    set.ops.GetStream = [](ENG_StreamSet*, int32_t) -> ENG_Stream* { return nullptr; };
    set.ops.OpenAll = [](ENG_StreamSet* s) {
        MemoryStreamSet* m = Self(s);
        // Counted even when the open is made to fail; a failed open leaves the old data and the
        // open flag as they were.
        ++m->opens;
        if (m->failOpen) {
            return -1;
        }
        // Only the streams in use are emptied; those past the count keep what they held.
        for (int32_t i = 0; i < s->count; ++i) {
            m->data[i].clear();
            m->writes[i].clear();
        }
        m->open = true;
        return 0;
    };
    set.ops.WriteAll = [](ENG_StreamSet*, void*, int32_t) { return -1; };
    set.ops.Write = [](ENG_StreamSet* s, int32_t index, void* data, int32_t length) {
        MemoryStreamSet* m = Self(s);
        if (!m->open || index < 0 || index >= s->count) {
            return -1;
        }
        // The refused write is logged as a negative length and so counts as an entry too. With
        // failAfter 2 the third write fails, and so do later ones until OpenAll clears the log.
        if (index == m->failStream && int32_t(m->writes[index].size()) >= m->failAfter) {
            m->writes[index].push_back(-length);
            return -1;
        }
        const auto* p = static_cast<const uint8_t*>(data);
        m->data[index].insert(m->data[index].end(), p, p + length);
        m->writes[index].push_back(length);
        return 0;
    };
    set.ops.GetSizes = [](ENG_StreamSet* s, int32_t* sizes) {
        for (int32_t i = 0; i < s->count; ++i) {
            sizes[i] = int32_t(Self(s)->data[i].size());
        }
        return 0;
    };
    set.ops.CloseAll = [](ENG_StreamSet* s) {
        MemoryStreamSet* m = Self(s);
        ++m->closes;
        // The set counts as closed even when failClose makes the call report an error, so later
        // writes are refused until the next OpenAll.
        m->open = false;
        return m->failClose ? -1 : 0;
    };
    set.ops.Destroy = [](ENG_StreamSet*) { return 0; };
}

std::vector<std::vector<uint8_t>> MemoryStreamSet::Streams() const {
    std::vector<std::vector<uint8_t>> out;
    for (int32_t i = 0; i < set.count; ++i) {
        out.push_back(data[i]);
    }
    return out;
}

} // namespace enginetest
