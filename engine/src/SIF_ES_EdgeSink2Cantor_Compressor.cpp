// The printer sink's page-size compressor (see SIF_ES_EdgeSink2Cantor.h).
//
// A page whose code totals the limit or more is re-encoded by the OVRA2
// engine from the first stream set into the second: a trial pass picks the
// level, a second pass codes the page at it, and when that pass misses its
// target a third pass at a higher level codes the second set back into the
// first. Only complete code is ever sent: whenever a pass fails, the sink
// gets the last set that holds a whole page (the lossless first set, or the
// second pass's code), and the fault is logged. Re-encoded code that is
// still not below the limit is sent all the same, with a line naming its
// bytes and the limit. The engine counts its input in 32 bits: a page whose
// code totals more is refused (logged) before an engine is made for it.
#include <climits>
#include <cstring>

#include "SIF_ES_EdgeSink2Cantor.h"

namespace {

constexpr const char* kModule = ".\\src\\SIF_ES_EdgeSink2Cantor";
// Report lines of the compressor.
constexpr int kLineNoEngine = 730;
constexpr int kLineTooLarge = 741;
constexpr int kLineBadLevel = 771;
constexpr int kLineSecondPass = 802;
constexpr int kLineThirdPass = 838;

constexpr int32_t kWorkReserve = 65536;
constexpr int32_t kMaxStreams = 5;

using Compressor = SIF_ES_EdgeSink2Cantor_Compressor;

void Log(Compressor* c, int line) {
    ES_LogMessage(c->memory, "Fatal Error at %s, %d\n", kModule, line);
}

// --- Engine callbacks ------------------------------------------------------------------

int32_t Read(uint8_t** buffer, int32_t count, void* context) {
    auto* ctx = static_cast<SIF_CompressorStream*>(context);
    ENG_Stream* s = ctx->stream;
    if (s == nullptr || buffer == nullptr) {
        return -1;
    }
    return s->ops.Transfer(s, *buffer, count);
}

int32_t Write(const uint8_t* data, int32_t count, void* context) {
    auto* ctx = static_cast<SIF_CompressorStream*>(context);
    ENG_Stream* s = ctx->stream;
    if (s == nullptr) {
        return -1;
    }
    return s->ops.Transfer(s, const_cast<uint8_t*>(data), count);
}

// A bump allocator over the work buffer; the whole buffer goes back at once.
void* Allocate(size_t size, void* context) {
    auto* c = static_cast<Compressor*>(context);
    const uint64_t rounded = (uint64_t(size) + 7) & ~uint64_t(7);
    if (c->buffer == nullptr || rounded > uint64_t(c->workSize)) {
        return nullptr;
    }
    void* block = c->cursor;
    c->cursor += rounded;
    c->workSize -= int64_t(rounded);
    return block;
}

void Free(void*, void*) {}

// --- Stream sets ----------------------------------------------------------------------

void CloseBoth(ENG_StreamSet* a, ENG_StreamSet* b) {
    a->ops.CloseAll(a);
    b->ops.CloseAll(b);
}

// The engine's contexts follow the sets' streams.
void RefreshContexts(Compressor* c, ENG_StreamSet* source, ENG_StreamSet* destination) {
    for (int32_t i = 0; i < kMaxStreams; ++i) {
        c->sourceContexts[i].stream = source->ops.GetStream(source, i);
        c->destinationContexts[i].stream = destination->ops.GetStream(destination, i);
    }
}

// The total size of a set's streams; false for more streams than a page
// has or an unreadable size.
bool SumSizes(ENG_StreamSet* set, int64_t* total) {
    const int32_t count = set->ops.GetCount(set);
    if (count > kMaxStreams) {
        return false;
    }
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        ENG_Stream* s = set->ops.GetStream(set, i);
        const int32_t size = s != nullptr ? s->ops.Size(s) : -1;
        if (size < 0) {
            return false;
        }
        sum += size;
    }
    *total = sum;
    return true;
}

// The total size of the source's streams into c->total.
bool AddSizes(Compressor* c, ENG_StreamSet* source) {
    return SumSizes(source, &c->total);
}

// Re-encoded code goes out whatever its size; a page still not below the
// limit is named with its bytes. `written` is the writer set that holds the
// code, whose streams keep the sizes of their last pass. Answers `which`.
int SendReencoded(Compressor* c, ENG_StreamSet* written, int which) {
    int64_t bytes = 0;
    if (SumSizes(written, &bytes) && bytes >= c->limit) {
        ES_LogMessage(c->memory,
                      "OVRA2 page over the limit after re-encoding: %lld byte, limit %lld byte\n",
                      static_cast<long long>(bytes), static_cast<long long>(c->limit));
    }
    return which;
}

int32_t Compress(Compressor* c) {
    return c->functions->Compress(c->engine, Read, c->sourceTable, Write,
                                  &c->destinationTable[0][0], 0);
}

void DestroyEngine(Compressor* c) {
    if (c->engine != nullptr) {
        c->functions->Destroy(c->engine);
        c->engine = nullptr;
    }
}

// --- Slots ------------------------------------------------------------------------------

int StartPage(Compressor*) {
    return 0;
}

int SIF_ES_EdgeSink2Cantor_EndCompressor(Compressor* c) {
    if (c->buffer != nullptr) {
        SYS_OutputFree(c->memory, c->buffer);
    }
    c->buffer = nullptr;
    c->cursor = nullptr;
    c->workSize = 0;
    return 0;
}

int SIF_ES_EdgeSink2Cantor_StartCompressor(Compressor* c, int32_t width, int32_t height,
                                           int32_t bits, int32_t streamCount,
                                           const int64_t* limit) {
    // A buffer a failed page kept goes back first.
    SIF_ES_EdgeSink2Cantor_EndCompressor(c);
    c->width = width;
    c->height = height;
    c->bits = bits;
    c->streamCount = streamCount;
    c->limit = limit != nullptr ? *limit : 0;
    if (c->functions == nullptr || c->limit <= 0) {
        return 0; // nothing will be re-encoded
    }
    const int32_t need = c->functions->GetMemorySize(width, 4, 2);
    if (need <= 0) {
        return -1;
    }
    const int64_t size = int64_t(need) + kWorkReserve;
    c->buffer = static_cast<uint8_t*>(SYS_OutputAlloc(c->memory, size_t(size)));
    if (c->buffer == nullptr) {
        return -1;
    }
    c->cursor = c->buffer;
    c->workSize = size;
    return 0;
}

int Reserved(Compressor*, int32_t) {
    return 0;
}

int SIF_ES_EdgeSink2Cantor_CheckSize(Compressor* c, ENG_StreamSet* source,
                                     ENG_StreamSet* destination, int32_t) {
    c->total = 0;
    c->source = source;
    c->destination = destination;
    const int32_t count = c->writerA->ops.GetCount(c->writerA);
    if (source->ops.SetCount(source, count) != 0 || source->ops.OpenAll(source) != 0) {
        return -1;
    }
    if (destination->ops.SetCount(destination, count) != 0 ||
        destination->ops.OpenAll(destination) != 0) {
        CloseBoth(source, destination);
        return -1;
    }
    RefreshContexts(c, source, destination);
    if (!AddSizes(c, source)) {
        CloseBoth(source, destination);
        return -1;
    }
    // Only a total below the limit passes; a limit of 0 or less is none.
    if (c->limit <= 0 || c->total < c->limit) {
        CloseBoth(source, destination);
        return 0;
    }
    if (c->functions == nullptr || c->buffer == nullptr) {
        // No engine in this build: the page goes out as encoded.
        Log(c, kLineNoEngine);
        CloseBoth(source, destination);
        return 0;
    }
    if (destination->ops.SetCount(destination, count) != 0) {
        CloseBoth(source, destination);
        return -1;
    }
    if (c->total > INT32_MAX) {
        // More code than the engine can count: refused, never wrapped.
        Log(c, kLineTooLarge);
        CloseBoth(source, destination);
        return -1;
    }
    const OVRA2_EngineTable* f = c->functions;
    c->engine = f->Create(c->width, c->height, 4, int32_t(c->total), 2, Allocate, c, Free, c);
    if (c->engine == nullptr) {
        CloseBoth(source, destination);
        return -1;
    }
    f->SetDecodeLines(c->engine, c->height);
    const double ratio = double(int64_t(c->width) * c->height * 4) / double(c->limit);
    f->SetRatio(c->engine, ratio, ratio);
    f->SetProtectedWidth(c->engine, 8);

    Compress(c); // the trial: its output is discarded
    const int32_t level = f->GetLevel(c->engine);
    if (level < 0 || level > 3) {
        // No level the table holds: the lossless code goes out.
        Log(c, kLineBadLevel);
        DestroyEngine(c);
        CloseBoth(source, destination);
        return 0;
    }
    f->SetLevel(c->engine, SIF_COMPRESSOR_LEVELS[level]);
    // Rewind both sets.
    CloseBoth(source, destination);
    destination->ops.OpenAll(destination);
    source->ops.OpenAll(source);
    RefreshContexts(c, source, destination);

    const int32_t second = Compress(c);
    if (f->GetLevel(c->engine) == -1) {
        DestroyEngine(c);
        CloseBoth(source, destination);
        return -1;
    }
    if (second != OVRA2_RESULT_DONE && second != OVRA2_RESULT_OVER_TARGET) {
        // The second set holds a cut code; the first is still whole.
        Log(c, kLineSecondPass);
        DestroyEngine(c);
        CloseBoth(source, destination);
        return 0;
    }
    if (second == OVRA2_RESULT_DONE) {
        DestroyEngine(c);
        CloseBoth(source, destination);
        return SendReencoded(c, c->writerB, 1);
    }

    // Over target: a third pass from the second set back into the first.
    CloseBoth(source, destination);
    ENG_StreamSet* from = c->readerB;
    ENG_StreamSet* to = c->writerA;
    c->source = from;
    c->destination = to;
    const int32_t count2 = to->ops.GetCount(to);
    if (from->ops.SetCount(from, count2) != 0 || from->ops.OpenAll(from) != 0) {
        DestroyEngine(c);
        return -1;
    }
    if (to->ops.OpenAll(to) != 0) {
        DestroyEngine(c);
        CloseBoth(from, to);
        return SendReencoded(c, c->writerB, 1);
    }
    RefreshContexts(c, from, to);
    if (!AddSizes(c, from)) {
        DestroyEngine(c);
        CloseBoth(from, to);
        return SendReencoded(c, c->writerB, 1);
    }
    const int32_t next = f->NextPass(c->engine);
    const int32_t third = next == 0 ? Compress(c) : next;
    DestroyEngine(c);
    CloseBoth(from, to);
    if (third != OVRA2_RESULT_DONE && third != OVRA2_RESULT_OVER_TARGET) {
        // The first set now holds a cut code; the second is whole.
        Log(c, kLineThirdPass);
        return SendReencoded(c, c->writerB, 1);
    }
    return SendReencoded(c, to, 0);
}

int SIF_ES_EdgeSink2Cantor_DestroyCompressor(Compressor* c) {
    DestroyEngine(c);
    SIF_ES_EdgeSink2Cantor_EndCompressor(c);
    SYS_OutputFree(c->memory, c);
    return 0;
}

} // namespace

SIF_ES_EdgeSink2Cantor_Compressor* SIF_ES_EdgeSink2Cantor_CreateCompressor(SYS_OutputMemory* memory,
                                                                           ENG_StreamSet* writerA,
                                                                           ENG_StreamSet* readerA,
                                                                           ENG_StreamSet* writerB,
                                                                           ENG_StreamSet* readerB) {
    auto* c = ES_AllocRecord<Compressor>(memory);
    if (c == nullptr) {
        return nullptr;
    }
    c->memory = memory;
    c->writerA = writerA;
    c->readerA = readerA;
    c->writerB = writerB;
    c->readerB = readerB;
    c->functions = OVRA2_GetEngineTable();
    for (int32_t i = 0; i < kMaxStreams; ++i) {
        c->sourceContexts[i] = {nullptr, i};
        c->destinationContexts[i] = {nullptr, i};
        c->sourceTable[i] = &c->sourceContexts[i];
        for (auto& row : c->destinationTable) {
            row[i] = &c->destinationContexts[i];
        }
    }
    SIF_ES_EdgeSink2Cantor_SetCompressorSlots(c);
    return c;
}

void SIF_ES_EdgeSink2Cantor_SetCompressorSlots(SIF_ES_EdgeSink2Cantor_Compressor* c) {
    c->StartPage = StartPage;
    c->Start = SIF_ES_EdgeSink2Cantor_StartCompressor;
    c->Reserved = Reserved;
    c->CheckSize = SIF_ES_EdgeSink2Cantor_CheckSize;
    c->EndPage = SIF_ES_EdgeSink2Cantor_EndCompressor;
    c->Destroy = SIF_ES_EdgeSink2Cantor_DestroyCompressor;
}
