// The three Huffman back-ends of the OVRA2 line encoder (see
// ES_OVRA2EncodeHuffmanSymbolSeparation.h and
// ES_OVRA2EncodeHuffmanInterleave.h). They share one coder record and differ
// in the streams their codes go to:
//
//   layout                 symbols        difference of component j
//   5 symbol separation    stream 0       stream j + 1
//   1 pixel interleave     stream 0       stream 0, after the literal code
//   4 plane interleave     every stream   stream j
//
// Every stream is an OVRA bit coder on the OVRA2 tables whose staging buffer
// drains into the writer set under the stream's index. A write that fails is
// logged and marks the stream failed for the rest of the page: its bytes are
// dropped (the buffer starts again empty, so nothing is stored past its end)
// and Finish reports -1, so the page is never sent with a hole in its code.
#include "ES_OVRA2EncodeHuffmanInterleave.h"
#include "ES_OVRA2EncodeHuffmanSymbolSeparation.h"
#include "ES_OVRA2EncodeStrictMatch.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Report lines of these modules.
constexpr int kLineWriteFailed = 212;
constexpr int kLineOpenFailed = 318;
constexpr int kLineCloseFailed = 391;

enum Layout : int32_t { kPixel = 1, kPlane = 4, kSeparation = 5 };

const char* ModuleOf(int32_t layout) {
    switch (layout) {
    case kPixel:
        return "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanPixelInterleave";
    case kPlane:
        return "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanPlaneInterleave";
    default:
        return "EdgeSink2/Codec2/OVRA/src/ES_OVRA2EncodeHuffmanSymbolSeparation";
    }
}

int32_t BuffersOf(int32_t layout) {
    return layout == kPixel ? 1 : layout == kPlane ? 4 : ES_OVRA2_STREAMS;
}

struct Config {
    int32_t bits;
    uint32_t depth;
    int32_t extraWidth; // bits of the extra component, 0 without one
    int32_t placement;  // top byte of the depth word
    uint32_t mask;
    const ES_PixelFormat* format;
    const ES_OVRA2PredictorConfig* predictor;
};

struct Coder;

// One code stream of a back-end: an OVRA bit coder on the OVRA2 tables,
// whose staging buffer drains into the writer set.
using ES_CodeStream = ES_OVRABitCoder;

// What a stream's drain needs to reach the writer set.
struct Drain {
    Coder* coder;
    int32_t index;
};

struct Coder {
    ES_OVRA2Coder ops;
    SYS_OutputMemory* pool;
    int32_t layout;
    const char* module;
    Config configs[2];
    ENG_StreamSet* streams;
    const uint8_t* extraMap;
    int32_t flag;
    Config chosen;
    int32_t streamCount;
    int32_t symbolStreams;   // streams that carry every symbol: 1, or 4 for four planes
    int32_t componentOffset; // first coded byte of a three-component pixel
    ES_CodeStream code[ES_OVRA2_STREAMS];
    Drain drains[ES_OVRA2_STREAMS];
    // Literals whose difference codes PutSeparatedLiteral has left pending
    // in streams 1 and up (more than 7 bits there while it is not 0).
    int32_t deferred;
    // By stream 0's table state (NoteTable): the rows of kRunPieces, and
    // the literal symbol's bits and length.
    const uint32_t* runPieces;
    uint32_t literalSymbolBits;
    uint32_t literalSymbolLength;
};

Coder* Self(ES_OVRA2Coder* c) {
    return reinterpret_cast<Coder*>(c);
}

int DrainToSet(void* context, uint8_t* data, int32_t length) {
    auto* d = static_cast<Drain*>(context);
    ENG_StreamSet* set = d->coder->streams;
    if (set != nullptr && set->ops.Write(set, d->index, data, length) == 0) {
        return 0;
    }
    ES_LogMessage(d->coder->pool, "Fatal Error at %s, %d\n", d->coder->module, kLineWriteFailed);
    return -1;
}

Config MakeConfig(int32_t bits, uint32_t depth, const ES_PixelFormat* format,
                  const ES_OVRA2PredictorConfig* predictor) {
    Config c{};
    c.bits = bits;
    c.depth = depth;
    c.extraWidth = int32_t(depth & 0xFF);
    c.placement = int32_t(depth >> 24);
    c.mask = c.extraWidth >= 1 && c.extraWidth <= 8 ? 0xFFu >> (8 - c.extraWidth) : 0;
    c.format = format;
    c.predictor = predictor;
    return c;
}

// --- Operations ----------------------------------------------------------------------

// The code of a run length (1..17057), as ES_OVRABitCoder_PutRunPiece writes it.
constexpr ES_OVRACode RunLengthCode(int32_t length) {
    if (length < ES_OVRA_SHORT_RUNS) {
        return ES_OVRA_RUN_CODES.codes[length];
    }
    return {(0b111111u << 14) | uint32_t(length - ES_OVRA_SHORT_RUNS), 20};
}

// Whether a stream's staging buffer may not take one more store of eight
// bytes, so that a write must hand it over first.
inline bool NeedsRoom(const ES_CodeStream* s) {
    return s->used + 8 > s->capacity + s->slack && s->used > 0;
}

// The most bytes a stream's staging buffer may hold before a store of eight
// bytes could pass its end: Create gives every stream of these back-ends
// the same capacity and slack.
constexpr int32_t kStagingLimit = ES_OVRA2_STREAM_BYTES + ES_OVRA_STAGING_SLACK - 8;

// Stores a cursor's pending bits as ES_OVRABitCursor_Flush does, for a
// cursor with at least one pending bit: the word stored is the pending bits
// shifted left by 64 less their count, a shift the processor takes modulo 64
// as it is. (With none pending, the bytes stored all lie past the cursor,
// where the next store writes again.)
inline void StorePending(ES_OVRABitCursor* k) {
    const int32_t n = k->bits;
    const uint64_t word = k->acc << ((64 - n) & 63);
    const uint64_t bytes =
        std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
    std::memcpy(k->at, &bytes, 8);
    k->at += uint32_t(n) >> 3;
    k->bits = n & 7;
}

// Stores a stream's pending bits (at least one), its buffer handed over
// first where it is full, leaving fewer than 8 pending.
inline void StoreStream(ES_CodeStream* s) {
    if (s->used > kStagingLimit) [[unlikely]] {
        ES_OVRABitCoder_Close(s, ES_OVRABitCoder_Open(s, 0));
    }
    const int32_t used = s->used;
    uint8_t* const at = s->staging + used;
    ES_OVRABitCursor k = {s->acc, at, s->bits};
    StorePending(&k);
    s->bits = k.bits;
    s->used = used + int32_t(k.at - at);
}

// Literals PutSeparatedLiteral codes before it stores their differences:
// their codes wait in the difference streams' pending bits (at most 7 +
// 5 x 11 = 62 of them), so each of those streams stores once every five
// literals.
constexpr int32_t kDeferredLiterals = 5;

// The most pending bits stream 0 may hold between calls: the literal
// symbols PutSeparatedLiteral appends (1 or 2 bits each) wait there for the
// store of the runs that follow them, as long as they stay within this;
// the three run pieces PutRuns stores at once still fit on top.
// Between calls, stream 0 holds 8 or more pending bits only while
// `deferred` is not 0, so Settle stores them as well.
constexpr int32_t kSymbolPending = 13;

// Stores what PutSeparatedLiteral left pending, so that every stream again
// has fewer than 8 pending bits: every other writer of the difference
// streams (stream 0 among them), and the page's end, start with it.
[[gnu::noinline]] void StoreDeferred(Coder* c) {
    for (int32_t i = 0; i < c->streamCount; ++i) {
        StoreStream(&c->code[i]);
    }
    c->deferred = 0;
}

inline void Settle(Coder* c) {
    if (c->deferred != 0) [[unlikely]] {
        StoreDeferred(c);
    }
}

// A run piece into one stream with room for it: the symbol and the length
// code appended to the pending bits and stored at once (at most 13 + 5 + 20
// bits), as ES_OVRABitCoder_PutRunPiece does, the writer's fields read and
// written once each.
inline void PutRunTo(ES_CodeStream* s, int32_t index, const ES_OVRACode& run) {
    const ES_OVRACode& symbol = s->tables->symbols[s->table][index];
    ES_OVRABitCursor k = {s->acc, s->staging + s->used, s->bits};
    ES_OVRABitCursor_Append(&k, (symbol.bits << run.length) | run.bits, symbol.length + run.length);
    StorePending(&k);
    ES_OVRABitCoder_Close(s, k);
}

// A run piece into every stream that carries the symbols, each handed over
// first where it is full (four planes, or a full buffer).
[[gnu::noinline]] int PutRunAll(Coder* c, int32_t index, int32_t length) {
    const ES_OVRACode run = RunLengthCode(length);
    for (int32_t i = 0; i < c->symbolStreams; ++i) {
        ES_CodeStream* s = &c->code[i];
        ES_OVRABitCoder_Close(s, ES_OVRABitCoder_Open(s, 0));
        PutRunTo(s, index, run);
    }
    return 0;
}

// The common case, one symbol stream with room, has no call in its path.
int PutRun(ES_OVRA2Coder* self, int32_t index, int32_t length) {
    if (uint32_t(index) > 4 || uint32_t(length - 1) >= uint32_t(ES_OVRA2_MAX_RUN)) {
        return -1;
    }
    Coder* c = Self(self);
    if (c->symbolStreams != 1 || NeedsRoom(&c->code[0])) [[unlikely]] {
        return PutRunAll(c, index, length);
    }
    PutRunTo(&c->code[0], index, RunLengthCode(length));
    return 0;
}

// Run lengths below this have their symbol and length code as one entry of
// kRunPieces: every length whose code is at most 12 bits (the class from
// 98 ends at 161), so that a piece is at most 17 bits (kShortPieceBits).
constexpr int32_t kRunPieceLengths = 162;

// The symbol of a run by table state and predictor index and the code of its
// length, appended into one code: by table state, its bits and then, one
// row further, its length, so that an entry is two loads from one place
// and no unpacking. By length, then index, with room for eight indices, so
// that an entry's place is one scaled add (length x 8 + index).
constexpr int32_t kRunPieceRow = kRunPieceLengths * 8;
struct RunPieceTable {
    uint32_t pieces[2 * 2 * kRunPieceRow];
};
constexpr RunPieceTable kRunPieces = [] {
    RunPieceTable t{};
    for (int32_t table = 0; table < 2; ++table) {
        for (int32_t index = 0; index < 5; ++index) {
            const ES_OVRACode symbol = ES_OVRA2_CODE_TABLES.symbols[table][index];
            for (int32_t n = 1; n < kRunPieceLengths; ++n) {
                const ES_OVRACode run = RunLengthCode(n);
                uint32_t* const rows = t.pieces + table * 2 * kRunPieceRow;
                rows[n * 8 + index] = (symbol.bits << run.length) | run.bits;
                rows[kRunPieceRow + n * 8 + index] = symbol.length + run.length;
            }
        }
    }
    return t;
}();
static_assert(ES_OVRA_SHORT_RUNS >= kRunPieceLengths);
// Every piece is at most 25 bits, its bits within its length; the piece
// of a run of 1 is its symbol and the two bits 00, so a
// long run finds its symbol there.
static_assert([] {
    for (int32_t table = 0; table < 2; ++table) {
        const uint32_t* const rows = kRunPieces.pieces + table * 2 * kRunPieceRow;
        for (int32_t i = 0; i < kRunPieceRow; ++i) {
            if (rows[kRunPieceRow + i] > 25 || (rows[i] >> 25) != 0) {
                return false;
            }
        }
    }
    return RunLengthCode(1).bits == 0 && RunLengthCode(1).length == 2;
}());

// The most bits of a run piece from kRunPieces: three of them go on
// kSymbolPending pending bits to one store.
constexpr int32_t kShortPieceBits = [] {
    uint32_t most = 0;
    for (int32_t i = 0; i < 2 * 2 * kRunPieceRow; i += 2 * kRunPieceRow) {
        for (int32_t j = 0; j < kRunPieceRow; ++j) {
            most = kRunPieces.pieces[i + kRunPieceRow + j] > most
                       ? kRunPieces.pieces[i + kRunPieceRow + j]
                       : most;
        }
    }
    return int32_t(most);
}();
static_assert(kShortPieceBits == 17 && kSymbolPending + 3 * kShortPieceBits <= 64);
// A long run's symbol (at most 5 bits) on two short pieces and at most 7
// pending, and its length code (at most 20 bits) on at most 7 pending and
// before two short pieces, each within the 64 bits of the pending word.
static_assert(7 + 2 * kShortPieceBits + 5 <= 64 && 7 + 20 + 2 * kShortPieceBits <= 64);

// Runs one by one through PutRun: where four planes carry the symbols, for
// a batch larger than PutRuns takes, or with a refused run among them.
[[gnu::noinline]] int PutRunsOneByOne(ES_OVRA2Coder* self, const int32_t* runs, int32_t count) {
    int result = 0;
    for (int32_t i = 0; i < count; ++i) {
        result |= PutRun(self, runs[2 * i], runs[2 * i + 1]);
    }
    return result;
}

// A batch with a refused run, whose end less two runs is at `last`: one by
// one.
[[gnu::noinline]] int PutRunsRefused(Coder* c, const int32_t* runs, uintptr_t last) {
    const auto count =
        int32_t((last + 4 * sizeof(int32_t) - uintptr_t(runs)) / (2 * sizeof(int32_t)));
    return PutRunsOneByOne(&c->ops, runs, count);
}

// Runs in a row (1 to ES_OVRA2_RUN_BATCH of them) into stream 0 with room
// for them, its writer in locals, three run pieces to a store (each at most
// kShortPieceBits, on at most kSymbolPending pending). A long run stores
// between its symbol and its length code, so that at most 7 + 20 bits wait
// for the pieces after it. Each run adds at most 4 bytes (a single run 39
// bits at most). A refused run (a bad index or length) sends the batch one
// by one instead: the writer in memory is as the batch found it, and what
// the loop stored past its bytes is stored again. With kLiteralSymbol, the
// literal symbol is appended after the runs that all went in (fewer than 8
// bits pending then), as PutSeparatedLiteral appends it.
template <bool kLiteralSymbol = false>
[[gnu::always_inline]] inline int PutRunsWithRoom(Coder* c, const int32_t* runs, int32_t count) {
    ES_CodeStream* const s = &c->code[0];
    ES_OVRABitCursor k = {s->acc, s->staging + s->used, s->bits};
    const uint32_t* const pieces = c->runPieces;
    // Appends the piece of the run at `run`; false where the run is refused.
    const auto append = [&](const int32_t* run) {
        const int32_t index = run[0];
        const int32_t length = run[1];
        if (uint32_t(index) <= 4 && uint32_t(length - 1) < uint32_t(kRunPieceLengths - 1))
            [[likely]] {
            const ptrdiff_t at = ptrdiff_t(length) * 8 + index;
            ES_OVRABitCursor_Append(&k, pieces[at], pieces[kRunPieceRow + at]);
            return true;
        }
        if (uint32_t(index) > 4 || uint32_t(length - 1) >= uint32_t(ES_OVRA2_MAX_RUN)) {
            return false;
        }
        // The symbol from the piece of a run of 1, less its code 00.
        ES_OVRABitCursor_Append(&k, pieces[8 + index] >> 2, pieces[kRunPieceRow + 8 + index] - 2);
        StorePending(&k);
        const ES_OVRACode code = RunLengthCode(length);
        ES_OVRABitCursor_Append(&k, code.bits, code.length);
        return true;
    };
    // Three at a time while three are left (while `run`, which moves by
    // whole runs, lies below the end less two runs; compared as addresses,
    // since the end less two runs may lie before the batch), then the one
    // or two beyond a multiple of three. The loop keeps only that bound:
    // the end, and the count a refusal takes, are found from it again.
    const int32_t* run = runs;
    const uintptr_t last = uintptr_t(runs + 2 * count) - 4 * sizeof(int32_t);
    for (; uintptr_t(run) < last; run += 6) {
        if (!append(run) || !append(run + 2) || !append(run + 4)) [[unlikely]] {
            return PutRunsRefused(c, runs, last);
        }
        StorePending(&k);
    }
    const int32_t* const end = reinterpret_cast<const int32_t*>(last + 4 * sizeof(int32_t));
    if (run != end) {
        if (!append(run) || (run + 2 != end && !append(run + 2))) [[unlikely]] {
            return PutRunsRefused(c, runs, last);
        }
        StorePending(&k);
    }
    if constexpr (kLiteralSymbol) {
        ES_OVRABitCursor_Append(&k, c->literalSymbolBits, c->literalSymbolLength);
    }
    ES_OVRABitCoder_Close(s, k);
    return 0;
}

// PutRunsWithRoom as a call of its own, for the few-run path below.
[[gnu::noinline]] int PutRunsBatch(Coder* c, const int32_t* runs, int32_t count) {
    return PutRunsWithRoom(c, runs, count);
}

// One or two runs into stream 0 with room for them (most batches of a
// text page) whose pieces are in kRunPieces: appended as PutRunsWithRoom
// does, in a call of its own that needs no more registers than its caller
// gives it; any other batch goes to PutRunsBatch.
[[gnu::noinline]] int PutRunsFew(Coder* c, const int32_t* runs, int32_t count) {
    ES_CodeStream* const s = &c->code[0];
    const uint32_t* const pieces = c->runPieces;
    const auto shortPiece = [](const int32_t* run) {
        return uint32_t(run[0]) <= 4 && uint32_t(run[1] - 1) < uint32_t(kRunPieceLengths - 1);
    };
    if (!shortPiece(runs) || (count == 2 && !shortPiece(runs + 2))) [[unlikely]] {
        return PutRunsBatch(c, runs, count);
    }
    ES_OVRABitCursor k = {s->acc, s->staging + s->used, s->bits};
    const ptrdiff_t first = ptrdiff_t(runs[1]) * 8 + runs[0];
    ES_OVRABitCursor_Append(&k, pieces[first], pieces[kRunPieceRow + first]);
    if (count == 2) {
        const ptrdiff_t second = ptrdiff_t(runs[3]) * 8 + runs[2];
        ES_OVRABitCursor_Append(&k, pieces[second], pieces[kRunPieceRow + second]);
    }
    StorePending(&k);
    ES_OVRABitCoder_Close(s, k);
    return 0;
}

// A batch that finds stream 0 too full: the buffer handed over first.
[[gnu::noinline]] int PutRunsAfterRoom(Coder* c, const int32_t* runs, int32_t count) {
    ES_CodeStream* const s = &c->code[0];
    ES_OVRABitCoder_Close(s, ES_OVRABitCoder_Open(s, 4 * count));
    return PutRunsWithRoom(c, runs, count);
}

// Runs in a row with the writer of the one symbol stream in locals (Begin
// sets PutRunsOneByOne where four planes carry the symbols). The buffer is
// looked at once a batch, and the path of a batch that fits calls nothing.
int PutRuns(ES_OVRA2Coder* self, const int32_t* runs, int32_t count) {
    Coder* c = Self(self);
    if (uint32_t(count - 1) >= uint32_t(ES_OVRA2_RUN_BATCH)) [[unlikely]] {
        return PutRunsOneByOne(self, runs, count);
    }
    if (c->code[0].used + 4 * count > kStagingLimit) [[unlikely]] {
        return PutRunsAfterRoom(c, runs, count);
    }
    return count <= 2 ? PutRunsFew(c, runs, count) : PutRunsBatch(c, runs, count);
}

void NoteTable(Coder* c);

int SwitchTable(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    for (int32_t i = 0; i < c->symbolStreams; ++i) {
        ES_OVRABitCoder_SwitchTable(&c->code[i]);
    }
    NoteTable(c);
    return 0;
}

// The extra component: the difference of the map values of the two pixels'
// object tags, masked to the configuration's width.
inline uint32_t Extra(const Coder* c, int32_t currentFlags, int32_t leftFlags) {
    return uint32_t(c->extraMap[currentFlags & 3] - c->extraMap[leftFlags & 3]) & c->chosen.mask;
}

inline ES_OVRACode TagCode(int ExtraWidth, uint32_t e) {
    return ExtraWidth == 2 ? ES_OVRA2TagCodes2[e & 3] : ES_OVRA2TagCodes3[e & 7];
}

inline const ES_OVRACode& DifferenceCode(const uint8_t* current, const uint8_t* left, int byte) {
    return ES_OVRA2LiteralCodes.codes[uint8_t(current[byte] - left[byte])];
}

// Bytes a literal can add to one stream (at most 2 + 4 x 11 bits in pixel
// interleave), and the literals coded between two checks of the buffers, so
// that a stretch never writes past a staging buffer's slack.
constexpr int32_t kLiteralBytes = 8;
constexpr int32_t kStretchChunk = (ES_OVRA_STAGING_SLACK - 8) / kLiteralBytes;
// A cursor flushes at most 56 pending bits, and up to 7 stay pending.
constexpr int32_t kAppendBits = 56 - 7;

// Every literal of a stretch differs from the first only in its extra
// component: its left pixel has its own span flags, so the extra is 0.
using StretchFn = int (*)(ES_OVRA2Coder*, const ES_OVRA2LiteralStretch*);

// `count` copies of one code: 16 at a store for a code of 1 or 2 bits (the
// literal symbol's), else one at a time.
inline void PutRepeated(ES_OVRABitCursor* k, const ES_OVRACode& code, int32_t count) {
    const uint32_t length = code.length;
    if (length > 2) {
        for (; count > 0; --count) {
            ES_OVRABitCursor_PutCode(k, code);
        }
        return;
    }
    // The code 16 times over, in the low 16 x length bits.
    const uint32_t pattern =
        length == 1 ? (code.bits != 0 ? 0xFFFFu : 0u) : code.bits * 0x55555555u;
    for (; count > 16; count -= 16) {
        ES_OVRABitCursor_Put(k, pattern & (~0u >> (32 - 16 * length)), 16 * length);
    }
    const uint32_t bits = uint32_t(count) * length;
    ES_OVRABitCursor_Put(k, pattern & (~0u >> (32 - bits)), bits);
}

// The literal codes packed as bits << 8 | length: a shift by an entry shifts
// by its length (the count's low 6 bits), so a code costs one load.
constexpr struct PackedCodes {
    uint32_t entries[256];
} kPackedLiteralCodes = [] {
    PackedCodes t{};
    for (int v = 0; v < 256; ++v) {
        const ES_OVRACode& code = ES_OVRA2LiteralCodes.codes[v];
        t.entries[v] = code.bits << 8 | code.length;
    }
    return t;
}();

inline void AppendPacked(ES_OVRABitCursor* k, uint32_t entry) {
    k->acc = (k->acc << (entry & 63)) | (entry >> 8);
    k->bits += int32_t(entry & 0xFF);
}

// The differences of `count` literal pixels of PS bytes, component j into
// cursor j: each pixel against the one before, the first against `left`.
// One component at a time, so the loop holds a single writer in registers
// (the streams are apart, so their order does not matter); the writer
// stores once every five pixels (at most 5 x 11 bits on the pending 7).
template <int Components, int PS>
inline void PutDifferences(ES_OVRABitCursor* k, const uint8_t* cur, const uint8_t* left,
                           int32_t count) {
    constexpr int kGroup = (63 - 7) / 11;
    for (int j = 0; j < Components; ++j) {
        ES_OVRABitCursor w = k[j];
        const uint8_t* at = cur + j;
        AppendPacked(&w, kPackedLiteralCodes.entries[uint8_t(at[0] - left[j])]);
        int32_t p = 1;
        if (count <= kGroup) {
            // A short stretch (the common one on a photograph's rows) in one
            // store: 7 pending and 5 x 11 bits fit.
            for (; p < count; ++p) {
                const uint8_t* x = at + p * PS;
                AppendPacked(&w, kPackedLiteralCodes.entries[uint8_t(x[0] - x[-PS])]);
            }
            StorePending(&w);
            k[j] = w;
            continue;
        }
        for (; p + kGroup <= count; p += kGroup) {
            StorePending(&w);
            for (int g = 0; g < kGroup; ++g) {
                const uint8_t* x = at + (p + g) * PS;
                AppendPacked(&w, kPackedLiteralCodes.entries[uint8_t(x[0] - x[-PS])]);
            }
        }
        StorePending(&w);
        for (; p < count; ++p) {
            const uint8_t* x = at + p * PS;
            AppendPacked(&w, kPackedLiteralCodes.entries[uint8_t(x[0] - x[-PS])]);
        }
        StorePending(&w);
        k[j] = w;
    }
}

// The writers of every stream of a symbol-separated page held in locals:
// `budget` is what each stream may still take before the buffers are looked
// at again (a full one handed over), so a piece of code checks one number.
template <int Components> struct SeparatedCursors {
    static constexpr int32_t kRoom = ES_OVRA_STAGING_SLACK - 8;
    Coder* c;
    ES_OVRABitCursor k[Components + 1];
    int32_t budget;

    explicit SeparatedCursors(Coder* coder) : c(coder) {
        Settle(c);
        Open();
    }
    void Open() {
        for (int i = 0; i <= Components; ++i) {
            k[i] = ES_OVRABitCoder_Open(&c->code[i], kRoom);
        }
        budget = kRoom;
    }
    void Close() {
        for (int i = 0; i <= Components; ++i) {
            ES_OVRABitCoder_Close(&c->code[i], k[i]);
        }
    }
    // Room for `bytes` more in every stream.
    void Reserve(int32_t bytes) {
        if (budget < bytes) {
            Close();
            Open();
        }
        budget -= bytes;
    }
};

// Literal pixels a piece of a stretch holds: at most 2 bytes each in every
// stream, within the budget of a fresh set of cursors.
constexpr int32_t kSeparatedPiece = 1024;
static_assert(2 * kSeparatedPiece + 1 <= ES_OVRA_STAGING_SLACK - 8);

// A stretch of literals: the literal symbols in stream 0, the differences in
// streams 1 and up, in pieces. It stays a call of its own so that the
// caller's walk keeps its registers and this loop gets the writers' (copied
// in and out once a stretch).
template <int Components>
[[gnu::noinline]] void PutSeparatedStretch(SeparatedCursors<Components>* w,
                                           const ES_OVRACode& symbol, const uint8_t* cur,
                                           const uint8_t* left, int32_t count) {
    constexpr int PS = Components == 1 ? 1 : 4;
    while (count > 0) {
        const int32_t n = count < kSeparatedPiece ? count : kSeparatedPiece;
        w->Reserve(2 * n + 1);
        PutRepeated(&w->k[0], symbol, n);
        PutDifferences<Components, PS>(w->k + 1, cur, left, n);
        left = cur + (n - 1) * PS;
        cur += n * PS;
        count -= n;
    }
}

// Symbol separation without an extra component, the printer's own form:
// stream 0 takes the symbols, the literal symbols alone all alike, and
// stream j + 1 the difference of component j.
template <int Components>
int PutSeparatedLiterals(ES_OVRA2Coder* self, const ES_OVRA2LiteralStretch* s) {
    Coder* c = Self(self);
    SeparatedCursors<Components> w(c);
    const ES_OVRACode symbol =
        c->code[0].tables->symbols[c->code[0].table][ES_OVRA2_SYMBOL_LITERAL];
    PutSeparatedStretch(&w, symbol, s->current, s->left, s->count);
    w.Close();
    return 0;
}

// The literal codes as two tables side by side, its bits and its length,
// so that a code is two loads at one place and no unpacking.
constexpr struct SplitCodes {
    uint32_t bits[256];
    uint32_t lengths[256];
} kSplitLiteralCodes = [] {
    SplitCodes t{};
    for (int v = 0; v < 256; ++v) {
        t.bits[v] = ES_OVRA2LiteralCodes.codes[v].bits;
        t.lengths[v] = ES_OVRA2LiteralCodes.codes[v].length;
    }
    return t;
}();

// The literal symbol by table state, as its bits and its length (Create
// gives every stream the OVRA2 code tables).
constexpr uint32_t kLiteralSymbolBits[2] = {
    ES_OVRA2_CODE_TABLES.symbols[0][ES_OVRA2_SYMBOL_LITERAL].bits,
    ES_OVRA2_CODE_TABLES.symbols[1][ES_OVRA2_SYMBOL_LITERAL].bits};
constexpr uint32_t kLiteralSymbolLengths[2] = {
    ES_OVRA2_CODE_TABLES.symbols[0][ES_OVRA2_SYMBOL_LITERAL].length,
    ES_OVRA2_CODE_TABLES.symbols[1][ES_OVRA2_SYMBOL_LITERAL].length};

// What the coders of stream 0 take by its table state (Create gives every
// stream the OVRA2 code tables, which these hold): set by Begin and
// SwitchTable, the only writers of the table state.
void NoteTable(Coder* c) {
    const int32_t table = c->code[0].table & 1;
    c->runPieces = kRunPieces.pieces + table * 2 * kRunPieceRow;
    c->literalSymbolBits = kLiteralSymbolBits[table];
    c->literalSymbolLength = kLiteralSymbolLengths[table];
}

// The stores of PutSeparatedLiteral that a literal seldom needs, kept out
// of its path so that the path calls nothing and saves no register: stream
// 0's pending bits stored where one more literal symbol would take them
// past kSymbolPending, and every stream's stored once every
// kDeferredLiterals literals.
template <int Components>
int PutSeparatedLiteral(ES_OVRA2Coder* self, const ES_OVRA2LiteralRecord* r);

template <int Components>
[[gnu::noinline]] int PutSeparatedLiteralAfterStore(ES_OVRA2Coder* self,
                                                    const ES_OVRA2LiteralRecord* r) {
    StoreStream(&Self(self)->code[0]);
    return PutSeparatedLiteral<Components>(self, r);
}

template <int Components> [[gnu::noinline]] int StoreSeparatedLiterals(Coder* c) {
    c->deferred = 0;
#pragma GCC unroll 5
    for (int j = 0; j <= Components; ++j) {
        StoreStream(&c->code[j]);
    }
    return 0;
}

// The differences of one literal whose symbol stream 0 has taken: component
// j's code appended to the pending bits of stream j + 1; every stream
// stores once every kDeferredLiterals literals.
template <int Components>
[[gnu::always_inline]] inline int PutSeparatedDifferences(Coder* c,
                                                          const ES_OVRA2LiteralRecord* r) {
    ES_CodeStream* code = c->code;
    const uint8_t* cur = r->current;
    const uint8_t* left = r->left;
#pragma GCC unroll 4
    for (int j = 0; j < Components; ++j) {
        ES_CodeStream* s = &code[j + 1];
        const uint8_t v = uint8_t(cur[j] - left[j]);
        const uint32_t length = kSplitLiteralCodes.lengths[v];
        s->acc = (s->acc << length) | kSplitLiteralCodes.bits[v];
        s->bits += int32_t(length);
    }
    if (++c->deferred == kDeferredLiterals) [[unlikely]] {
        return StoreSeparatedLiterals<Components>(c);
    }
    return 0;
}

// One literal of a symbol-separated page without an extra component (the
// commonest literal of text and vector art, between solid spans): the
// literal symbol appended to stream 0's pending bits, which the runs that
// follow store (see kSymbolPending), and the difference of component j
// appended to the pending bits of stream j + 1; every stream stores once
// every kDeferredLiterals literals.
template <int Components>
int PutSeparatedLiteral(ES_OVRA2Coder* self, const ES_OVRA2LiteralRecord* r) {
    Coder* c = Self(self);
    ES_CodeStream* code = c->code;
    if (code[0].bits > kSymbolPending - 2) [[unlikely]] {
        return PutSeparatedLiteralAfterStore<Components>(self, r);
    }
    {
        ES_CodeStream* s = &code[0];
        const uint32_t length = c->literalSymbolLength;
        s->acc = (s->acc << length) | c->literalSymbolBits;
        s->bits += int32_t(length);
    }
    return PutSeparatedDifferences<Components>(c, r);
}

// Runs (none or more) then one literal of a symbol-separated page without
// an extra component, taken apart: PutRuns for the runs where there are
// any, then PutSeparatedLiteral.
template <int Components>
[[gnu::noinline]] int PutSeparatedRunsLiteralApart(ES_OVRA2Coder* self, const int32_t* runs,
                                                   int32_t count, const ES_OVRA2LiteralRecord* r) {
    const int result = count > 0 ? PutRuns(self, runs, count) : 0;
    return result | PutSeparatedLiteral<Components>(self, r);
}

// Runs (1 to ES_OVRA2_RUN_BATCH) into stream 0 with room for them, then
// one literal: the runs as PutRunsWithRoom codes them, the literal symbol
// appended in the same registers, then the differences; where a run is
// refused, the runs one by one and the literal as PutSeparatedLiteral
// codes it.
template <int Components>
[[gnu::noinline]] int PutSeparatedBatchLiteral(Coder* c, const int32_t* runs, int32_t count,
                                               const ES_OVRA2LiteralRecord* r) {
    if (PutRunsWithRoom<true>(c, runs, count) != 0) [[unlikely]] {
        return -1 | PutSeparatedLiteral<Components>(&c->ops, r);
    }
    return PutSeparatedDifferences<Components>(c, r);
}

// Runs then one literal in one call: no runs is the literal alone; one or
// two runs whose pieces are in kRunPieces, into stream 0 with room for
// them, stored as PutRunsFew stores them (which leaves fewer than 8 bits
// pending), the literal symbol appended in the same registers and the
// differences as PutSeparatedLiteral appends them; more runs through
// PutSeparatedBatchLiteral.
template <int Components>
int PutSeparatedRunsLiteral(ES_OVRA2Coder* self, const int32_t* runs, int32_t count,
                            const ES_OVRA2LiteralRecord* r) {
    if (count == 0) {
        return PutSeparatedLiteral<Components>(self, r);
    }
    Coder* c = Self(self);
    ES_CodeStream* const s = &c->code[0];
    if (uint32_t(count - 1) >= uint32_t(ES_OVRA2_RUN_BATCH) || s->used + 4 * count > kStagingLimit)
        [[unlikely]] {
        return PutSeparatedRunsLiteralApart<Components>(self, runs, count, r);
    }
    const uint32_t* const pieces = c->runPieces;
    const auto shortPiece = [](const int32_t* run) {
        return uint32_t(run[0]) <= 4 && uint32_t(run[1] - 1) < uint32_t(kRunPieceLengths - 1);
    };
    if (count > 2 || !shortPiece(runs) || (count == 2 && !shortPiece(runs + 2))) {
        return PutSeparatedBatchLiteral<Components>(c, runs, count, r);
    }
    ES_OVRABitCursor k = {s->acc, s->staging + s->used, s->bits};
    const ptrdiff_t first = ptrdiff_t(runs[1]) * 8 + runs[0];
    ES_OVRABitCursor_Append(&k, pieces[first], pieces[kRunPieceRow + first]);
    if (count == 2) {
        const ptrdiff_t second = ptrdiff_t(runs[3]) * 8 + runs[2];
        ES_OVRABitCursor_Append(&k, pieces[second], pieces[kRunPieceRow + second]);
    }
    StorePending(&k);
    ES_OVRABitCursor_Append(&k, c->literalSymbolBits, c->literalSymbolLength);
    ES_OVRABitCoder_Close(s, k);
    return PutSeparatedDifferences<Components>(c, r);
}

// The differences of literal pixels of a raster segment, kept back from the
// difference streams until a piece is full or the segment ends: each stream
// takes only its own component's differences, so coding them late, one
// component over the whole piece, gives the same bytes as pixel by pixel,
// while the walk holds stream 0's writer alone. A pixel's differences are
// one word, component j in byte j.
template <int Components> struct PendingDifferences {
    uint32_t words[kSeparatedPiece];
    int32_t count = 0;
};

// The byte-wise difference a - b of two four-byte pixels (no carry crosses
// a byte).
inline uint32_t ByteDifferences(uint32_t a, uint32_t b) {
    constexpr uint32_t kHigh = 0x80808080u;
    return ((a | kHigh) - (b & ~kHigh)) ^ ((a ^ ~b) & kHigh);
}

// The literal codes of two differences in a row, the first's then the
// second's, packed as in kPackedLiteralCodes (at most 22 bits), indexed by
// the second difference byte << 8 | the first.
constexpr struct PackedPairCodes {
    uint32_t entries[65536];
} kPackedPairCodes = [] {
    PackedPairCodes t{};
    for (uint32_t second = 0; second < 256; ++second) {
        const ES_OVRACode b = ES_OVRA2LiteralCodes.codes[second];
        for (uint32_t first = 0; first < 256; ++first) {
            const ES_OVRACode a = ES_OVRA2LiteralCodes.codes[first];
            t.entries[second << 8 | first] =
                ((a.bits << b.length | b.bits) << 8) | (a.length + b.length);
        }
    }
    return t;
}();

// Codes `count` differences of one or two components, each a byte plane,
// into their streams: two differences of a stream at one lookup (the pair
// of bytes as its index) and four at a store. Two writers side by side are
// apart, so each gets its own bytes while their chains of shifts overlap in
// the processor.
template <int Lanes>
inline void EmitPlanes(ES_OVRABitCursor* streams, const uint8_t* const* planes, int32_t count) {
    ES_OVRABitCursor k[Lanes];
    for (int l = 0; l < Lanes; ++l) {
        k[l] = streams[l];
    }
    const auto pair = [&](int l, int32_t p) {
        // The two bytes as one load: the first in the low byte.
        uint16_t two;
        std::memcpy(&two, planes[l] + p, 2);
        const uint32_t index = std::endian::native == std::endian::little
                                   ? two
                                   : uint32_t(two >> 8 | (two & 0xFF) << 8);
        AppendPacked(&k[l], kPackedPairCodes.entries[index]);
    };
    // Two pairs between stores with whole entries added to the count of
    // pending bits: its low byte sums their lengths (at most 7 + 44), the
    // bits above it are dropped before the store.
    const auto twoPairs = [&](int l, int32_t p) {
        uint32_t index[2];
        for (int h = 0; h < 2; ++h) {
            uint16_t two;
            std::memcpy(&two, planes[l] + p + 2 * h, 2);
            index[h] = std::endian::native == std::endian::little
                           ? two
                           : uint32_t(two >> 8 | (two & 0xFF) << 8);
        }
        const uint32_t a = kPackedPairCodes.entries[index[0]];
        const uint32_t b = kPackedPairCodes.entries[index[1]];
        uint64_t acc = k[l].acc;
        acc = (acc << (a & 63)) | (a >> 8);
        acc = (acc << (b & 63)) | (b >> 8);
        k[l].acc = acc;
        k[l].bits = int32_t((uint32_t(k[l].bits) + a + b) & 0xFF);
    };
    int32_t p = 0;
    for (; p + 4 <= count; p += 4) {
        for (int l = 0; l < Lanes; ++l) {
            twoPairs(l, p);
            StorePending(&k[l]);
        }
    }
    if (p + 2 <= count) {
        for (int l = 0; l < Lanes; ++l) {
            pair(l, p);
        }
        p += 2;
    }
    if (p < count) {
        for (int l = 0; l < Lanes; ++l) {
            AppendPacked(&k[l], kPackedLiteralCodes.entries[planes[l][p]]);
        }
    }
    for (int l = 0; l < Lanes; ++l) {
        StorePending(&k[l]);
        streams[l] = k[l];
    }
}

// Byte j of each of `count` words into plane j, for the four planes.
inline void SplitPlanes(const uint32_t* words, int32_t count, uint8_t* const* planes) {
    int32_t p = 0;
#if defined(__SSE2__)
    // Sixteen words at a time: each byte of a word masked or shifted down to
    // its own 32-bit lane, then packed (the values fit, so saturation never
    // changes them) to sixteen bytes.
    const __m128i low = _mm_set1_epi32(0xFF);
    for (; p + 16 <= count; p += 16) {
        __m128i x[4];
        for (int q = 0; q < 4; ++q) {
            x[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + p + 4 * q));
        }
        const auto plane = [&](__m128i (*lane)(__m128i, __m128i), int j) {
            __m128i y[4];
            for (int q = 0; q < 4; ++q) {
                y[q] = lane(x[q], low);
            }
            const __m128i a = _mm_packs_epi32(y[0], y[1]);
            const __m128i b = _mm_packs_epi32(y[2], y[3]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(planes[j] + p), _mm_packus_epi16(a, b));
        };
        plane([](__m128i v, __m128i m) { return _mm_and_si128(v, m); }, 0);
        plane([](__m128i v, __m128i m) { return _mm_and_si128(_mm_srli_epi32(v, 8), m); }, 1);
        plane([](__m128i v, __m128i m) { return _mm_and_si128(_mm_srli_epi32(v, 16), m); }, 2);
        plane([](__m128i v, __m128i) { return _mm_srli_epi32(v, 24); }, 3);
    }
#endif
    for (; p < count; ++p) {
        for (int j = 0; j < 4; ++j) {
            planes[j][p] = uint8_t(words[p] >> (8 * j));
        }
    }
}

// Codes the pending differences into streams 1 and up, component j from
// byte j: the components apart in planes first, then two at a time.
template <int Components>
void EmitDifferences(SeparatedCursors<Components>* w, PendingDifferences<Components>* d) {
    const int32_t count = d->count;
    if (count == 0) {
        return;
    }
    w->Reserve(2 * count + 1);
    if constexpr (Components == 1) {
        uint8_t plane[kSeparatedPiece];
        for (int32_t p = 0; p < count; ++p) {
            plane[p] = uint8_t(d->words[p]);
        }
        const uint8_t* planes[1] = {plane};
        EmitPlanes<1>(w->k + 1, planes, count);
    } else {
        static_assert(Components == 4);
        uint8_t bytes[4][kSeparatedPiece];
        uint8_t* const planes[4] = {bytes[0], bytes[1], bytes[2], bytes[3]};
        SplitPlanes(d->words, count, planes);
        const uint8_t* const low[2] = {bytes[0], bytes[1]};
        const uint8_t* const high[2] = {bytes[2], bytes[3]};
        EmitPlanes<2>(w->k + 1, low, count);
        EmitPlanes<2>(w->k + 3, high, count);
    }
    d->count = 0;
}

// A stretch of literals of a raster segment: the literal symbols into stream
// 0 now, the differences kept back (coded once a piece is full).
template <int Components>
void PutPendingStretch(SeparatedCursors<Components>* w, PendingDifferences<Components>* d,
                       const ES_OVRACode& symbol, const uint8_t* cur, const uint8_t* left,
                       int32_t count) {
    constexpr int PS = Components == 1 ? 1 : 4;
    while (count > 0) {
        if (d->count == kSeparatedPiece) {
            EmitDifferences(w, d);
        }
        const int32_t room = kSeparatedPiece - d->count;
        const int32_t n = count < room ? count : room;
        w->Reserve(int32_t((uint32_t(n) * symbol.length + 7) >> 3) + 1);
        if (n == 1) {
            ES_OVRABitCursor_PutCode(&w->k[0], symbol);
        } else {
            PutRepeated(&w->k[0], symbol, n);
        }
        uint32_t* out = d->words + d->count;
        uint32_t lv = ES_PixelValue<PS>(left);
        for (int32_t p = 0; p < n; ++p) {
            const uint32_t cv = ES_PixelValue<PS>(cur + p * PS);
            out[p] = PS == 1 ? uint8_t(cv - lv) : ByteDifferences(cv, lv);
            lv = cv;
        }
        d->count += n;
        left = cur + (n - 1) * PS;
        cur += n * PS;
        count -= n;
    }
}

// Stream 0's code of the commonest pair of events on an enlarged
// photograph, by table state and run length (below ES_OVRA2_SHORT_RUNS): a
// run of the left predictor at the front of the list, then a literal. The
// run's symbol, its length code and the literal symbol, packed as in
// kPackedLiteralCodes (at most 5 + 7 + 2 bits); length 0 holds the literal
// symbol alone, its length marked with kLoneLiteral.
// A mark in the length byte of a code, above any length: a shift by the
// entry (modulo 64) does not see it, while the count of pending bits it is
// added to counts it in its bits 6 and up.
constexpr uint32_t kLoneLiteral = 64;
constexpr struct PackedRunLiteralCodes {
    uint32_t entries[2][ES_OVRA2_SHORT_RUNS];
} kPackedRunLiteral = [] {
    PackedRunLiteralCodes t{};
    for (int table = 0; table < 2; ++table) {
        const ES_OVRACode run = ES_OVRA2_CODE_TABLES.symbols[table][0];
        const ES_OVRACode literal = ES_OVRA2_CODE_TABLES.symbols[table][ES_OVRA2_SYMBOL_LITERAL];
        t.entries[table][0] = literal.bits << 8 | kLoneLiteral | literal.length;
        for (int32_t g = 1; g < ES_OVRA2_SHORT_RUNS; ++g) {
            const ES_OVRACode length = ES_OVRA_RUN_CODES.codes[g];
            const uint32_t bits =
                ((run.bits << length.length | length.bits) << literal.length) | literal.bits;
            t.entries[table][g] = bits << 8 | (run.length + length.length + literal.length);
        }
    }
    return t;
}();
// Four of them go on 7 pending bits to one store.
static_assert([] {
    for (const auto& byTable : kPackedRunLiteral.entries) {
        for (const uint32_t e : byTable) {
            if ((e & 63) > 14 || (e & 63) == 0) {
                return false;
            }
        }
    }
    return true;
}());

// The walk of a raster segment while the left and the above predictor
// (ids 0 and 1) hold the first two places of the list, which the walk's own
// runs keep so: the model in locals (the run waiting, its index, the
// continuation, which of the two is in front, the balance's change), each
// event coded as ES_OVRA2Model_Run and ES_OVRA2Model_Literals would through
// the general walk's send, a run of index 0 shorter than
// ES_OVRA2_SHORT_RUNS and the literal after it as one code of `unit`. A
// literal's value and its left pixel's are kept, their differences taken at
// once when the walk stops. The walk stops before a run that would make
// the waiting one reach ES_OVRA2_MAX_RUN (the general walk sends its
// pieces), or after `steps` events (each adds at most 27 bits to stream 0 and
// one literal).
struct RasterWalk {
    ES_OVRABitCursor k0;
    uint32_t* words; // the next difference word
    int32_t i;       // where the general walk goes on
    int32_t pendingLength;
    int32_t pendingIndex;
    int32_t continuation;
    int32_t front;   // predictor id 0 or 1 in front of the list
    int32_t balance; // its change
};

// values[t] - lefts[t] byte by byte into out[t], t < count (a pixel of one
// byte has its value in the low byte of its word).
inline void Differences(uint32_t* out, const uint32_t* values, const uint32_t* lefts,
                        int32_t count) {
    int32_t t = 0;
#if defined(__SSE2__)
    for (; t + 4 <= count; t += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + t));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lefts + t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), _mm_sub_epi8(v, l));
    }
#endif
    for (; t < count; ++t) {
        out[t] = ByteDifferences(values[t], lefts[t]);
    }
}

// The state of TakePairSteps: the pixel as a pointer into the current
// row, the row above at a fixed distance from it, where the values and
// their lefts go (the lefts kWalkSteps after), the codes of kPackedRunLiteral
// by run length, stream 0's writer, the left value, the literals taken alone.
struct PairSteps {
    const uint8_t* px;
    const uint8_t* stop;
    uintptr_t up;
    uint32_t* vp;
    uint32_t* vEnd;
    const uint32_t* codes;
    ES_OVRABitCursor w;
    uint32_t left;
    int32_t lone;
};

constexpr int32_t kWalkSteps = 256;

// Steps of the commonest state of WalkRaster (no run waiting, the left
// predictor in front): a literal alone, or a short run of the left pixel
// and the literal after it, one code of kPackedRunLiteral each, until one
// is not such a step, px reaches stop or vp reaches vEnd. Each step adds at
// most 14 bits, so four go on 7 pending bits to one store; the writer is
// left stored. A call of its own, so its loop has every register.
template <int PS> [[gnu::noinline]] void TakePairSteps(PairSteps* f) {
    const uint8_t* px = f->px;
    const uint8_t* const stop = f->stop;
    const uintptr_t up = f->up;
    uint32_t* vp = f->vp;
    uint32_t* const vEnd = f->vEnd;
    const uint32_t* const codes = f->codes;
    uint32_t left = f->left;
    int32_t lone = 0;
    ES_OVRABitCursor w = f->w;
    const auto load = [](const uint8_t* q) { return ES_PixelValue<PS>(q); };
    const auto over = [up](const uint8_t* q) {
        return ES_PixelValue<PS>(
            reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(q) + up));
    };
    // Stores the writer's pending bits, the lone literals marked in its
    // count taken out first.
    const auto store = [&]() {
        lone += w.bits >> 6;
        w.bits &= 63;
        StorePending(&w);
    };
    const auto pair = [&]() {
        uint32_t value = load(px);
        const uint8_t* q = px;
        if (value == left) {
            const uint8_t* const reach = px + ES_OVRA2_SHORT_RUNS * PS;
            q += PS;
            while (q != reach && load(q) == left) {
                q += PS;
            }
            if (q == reach) {
                return false;
            }
            // A run above longer than this one would reach pixel q too, so
            // one look there settles both: the run above wins, or starts
            // right after this one.
            value = load(q);
        }
        if (value == over(q)) {
            return false; // the run above: a step of the general walk
        }
        // The entry of run length (q - px) / PS, found without the
        // division: the table's entries are 4 bytes.
        const ptrdiff_t offset = (q - px) * (4 / PS);
        // (A literal alone marks the count of pending bits.)
        uint32_t entry;
        std::memcpy(&entry, reinterpret_cast<const uint8_t*>(codes) + offset, 4);
        AppendPacked(&w, entry);
        vp[0] = value;
        vp[kWalkSteps] = left;
        ++vp;
        left = value;
        px = q + PS;
        return true;
    };
    while (px < stop && vp != vEnd && pair() && px < stop && vp != vEnd && pair() && px < stop &&
           vp != vEnd && pair() && px < stop && vp != vEnd && pair()) {
        store();
    }
    store();
    f->px = px;
    f->vp = vp;
    f->w = w;
    f->left = left;
    f->lone = lone;
}

// How far past its first pixel a step of the commonest state reads.
constexpr int32_t kPairReach = ES_OVRA2_SHORT_RUNS + 1;

template <int PS>
[[gnu::noinline]] void WalkRaster(RasterWalk* r, const uint8_t* cur, const uint8_t* above,
                                  int32_t n, uint32_t lv, const ES_OVRACode* symbols,
                                  const uint32_t* unit, uint32_t literalPacked) {
    const auto at = [](const uint8_t* row, int32_t x) {
        return ES_PixelValue<PS>(row + ptrdiff_t(x) * PS);
    };
    // The literals' values, then their lefts.
    uint32_t values[2 * kWalkSteps];
    uint32_t* const lefts = values + kWalkSteps;
    int32_t literals = 0;
    ES_OVRABitCursor k0 = r->k0;
    int32_t i = r->i;
    int32_t length = r->pendingLength;
    int32_t index = r->pendingIndex;
    int32_t continuation = r->continuation;
    int32_t front = r->front;
    int32_t balance = 0;
    // The waiting run's symbol and length code.
    const auto send = [&] {
        ES_OVRABitCursor_AppendCode(&k0, symbols[index]);
        if (length < ES_OVRA_SHORT_RUNS) {
            ES_OVRABitCursor_AppendCode(&k0, ES_OVRA_RUN_CODES.codes[length]);
        } else {
            ES_OVRABitCursor_Append(&k0, (0b111111u << 14) | uint32_t(length - ES_OVRA_SHORT_RUNS),
                                    20);
        }
    };
    // Two events between stores: 7 pending and 2 x 27 bits fit.
    int32_t untilFlush = 2;
    const auto stored = [&] {
        if (--untilFlush == 0) {
            StorePending(&k0);
            untilFlush = 2;
        }
    };
    // A literal pixel taken: its value and its left kept for the
    // differences, the walk one pixel on.
    const auto literal = [&](uint32_t value) {
        continuation = 0;
        values[literals] = value;
        lefts[literals] = lv;
        ++literals;
        lv = value;
        ++i;
        stored();
    };
    const int32_t limit = n - kPairReach;
    for (int32_t step = 0; step < kWalkSteps && i < n; ++step) {
        // No run waiting and the left predictor in front (the commonest
        // state on an enlarged photograph): a literal alone, or a short run
        // of the left pixel and the literal after it, is one step and one
        // code, the balance unchanged by the pair. The steps here read no
        // pixel past kPairReach from where they start, so check no bound.
        if (length == 0 && front == 0 && i < limit) {
            // TakePairSteps takes them, with room for the steps this walk
            // has left; the writer is stored first where an event since
            // the last store may have left more than 7 bits pending.
            PairSteps f{cur + ptrdiff_t(i) * PS,
                        cur + ptrdiff_t(limit) * PS,
                        reinterpret_cast<uintptr_t>(above) - reinterpret_cast<uintptr_t>(cur),
                        values + literals,
                        values + literals + (kWalkSteps - step),
                        unit,
                        k0,
                        lv,
                        0};
            if (untilFlush != 2) {
                StorePending(&f.w);
            }
            TakePairSteps<PS>(&f);
            untilFlush = 2;
            k0 = f.w;
            const int32_t taken = int32_t(f.vp - (values + literals));
            step += taken;
            literals += taken;
            balance -= f.lone;
            lv = f.left;
            i = int32_t((f.px - cur) / PS);
            if (taken != 0) {
                continuation = 0;
            }
            if (step == kWalkSteps || i >= n) {
                break;
            }
        }
        const uint32_t value = at(cur, i);
        int32_t id;
        int32_t run;
        if (value != lv) {
            if (value != at(above, i)) {
                // A literal: the waiting run goes out first.
                if (length > 0) {
                    if (index == 0 && length < ES_OVRA2_SHORT_RUNS) {
                        AppendPacked(&k0, unit[length]);
                    } else {
                        send();
                        AppendPacked(&k0, literalPacked);
                    }
                    length = 0;
                } else {
                    AppendPacked(&k0, literalPacked);
                }
                --balance;
                literal(value);
                continue;
            }
            int32_t a = 1;
            while (i + a < n && at(cur, i + a) == at(above, i + a)) {
                ++a;
            }
            id = 1;
            run = a;
        } else {
            int32_t k = i + 1;
            while (k < n && at(cur, k) == lv) {
                ++k;
            }
            int32_t g = k - i;
            int32_t a = 0;
            if (at(above, i) == lv) {
                a = 1;
                while (i + a < n && at(cur, i + a) == at(above, i + a)) {
                    ++a;
                }
            }
            id = g < a ? 1 : 0;
            run = g < a ? a : g;
        }
        // ES_OVRA2Model_Run with the list position of id.
        const int32_t p = id == front ? 0 : 1;
        if (length == 0 && p < continuation) {
            break; // no index for it: the general walk's send refuses it
        }
        if (length > 0 && p == 0) {
            if (length + run >= ES_OVRA2_MAX_RUN) {
                break;
            }
            length += run;
        } else {
            if (run >= ES_OVRA2_MAX_RUN) {
                break;
            }
            if (length > 0) {
                send();
                continuation = 1;
            }
            length = run;
            index = p - continuation;
            if (p == continuation) {
                ++balance;
            }
            front = id;
        }
        i += run;
        lv = at(cur, i - 1);
        stored();
    }
    StorePending(&k0);
    Differences(r->words, values, lefts, literals);
    r->k0 = k0;
    r->words += literals;
    r->i = i;
    r->pendingLength = length;
    r->pendingIndex = index;
    r->continuation = continuation;
    r->front = front;
    r->balance = balance;
}

// A raster segment of such a page with the model, stream 0's writer and the
// budget in locals (the byte stores of the writers would otherwise have
// them read back from memory after every code): the model's runs go
// straight into stream 0 (the symbol and the length code, at most 25 bits),
// the literal symbols too, the literals' differences as above. While the
// left and the above predictor lead the list (on a raster page, from the
// first runs of both on), WalkRaster takes the walk; runs reaching 17057
// pixels and the other list states go through the model's own operations
// here.
template <int Components>
int PutSeparatedRaster(ES_OVRA2Coder* self, const ES_OVRA2RasterSegment* segment, int32_t n,
                       ES_OVRA2Model* model) {
    constexpr int PS = Components == 1 ? 1 : 4;
    Coder* c = Self(self);
    SeparatedCursors<Components> w(c);
    PendingDifferences<Components> pending;
    const ES_OVRACode* symbols = c->code[0].tables->symbols[c->code[0].table];
    const ES_OVRACode literal = symbols[ES_OVRA2_SYMBOL_LITERAL];
    ES_OVRA2Model m = *model;
    ES_OVRABitCursor k0 = w.k[0];
    int32_t budget = w.budget;
    // Stream 0's writer and the budget go back into the cursors around what
    // works on all of them.
    const auto sync = [&](auto work) {
        w.k[0] = k0;
        w.budget = budget;
        work();
        k0 = w.k[0];
        budget = w.budget;
    };
    const auto reserve = [&](int32_t bytes) {
        if (budget < bytes) {
            sync([&] { w.Reserve(bytes); });
            return;
        }
        budget -= bytes;
    };
    const auto send = [&](int32_t index, int32_t length) {
        if (index < 0 || index > 4 || length < 1 || length > ES_OVRA2_MAX_RUN) {
            return -1;
        }
        reserve(4);
        ES_OVRABitCursor_AppendCode(&k0, symbols[index]);
        if (length < ES_OVRA_SHORT_RUNS) {
            ES_OVRABitCursor_AppendCode(&k0, ES_OVRA_RUN_CODES.codes[length]);
        } else {
            ES_OVRABitCursor_Append(&k0, (0b111111u << 14) | uint32_t(length - ES_OVRA_SHORT_RUNS),
                                    20);
        }
        StorePending(&k0);
        return 0;
    };
    const auto literals = [&](const uint8_t* cur, int32_t count, const uint8_t* left) {
        const int r = ES_OVRA2Model_Literals(&m, count, send);
        sync([&] { PutPendingStretch(&w, &pending, literal, cur, left, count); });
        return r;
    };
    const auto run = [&](int32_t id, int32_t length) {
        return ES_OVRA2Model_Run(&m, m.positions[id], length, send);
    };
    // The walk of ES_CodeRasterSegment, with a lone literal coded in place.
    const uint8_t* const cur = segment->current;
    const uint8_t* const above = segment->above;
    const auto at = [](const uint8_t* row, int32_t i) {
        return ES_PixelValue<PS>(row + ptrdiff_t(i) * PS);
    };
    const auto difference = [](uint32_t cv, uint32_t lv) {
        return PS == 1 ? uint32_t(uint8_t(cv - lv)) : ByteDifferences(cv, lv);
    };
    const uint32_t* unit = kPackedRunLiteral.entries[c->code[0].table];
    const uint32_t literalPacked = literal.bits << 8 | literal.length;
    // WalkRaster from pixel i while the left and the above predictor lead
    // the list; false when it could not take a step there.
    static_assert(kWalkSteps <= kSeparatedPiece && 4 * kWalkSteps <= ES_OVRA_STAGING_SLACK - 8);
    const auto walk = [&](int32_t& i) {
        if (pending.count > kSeparatedPiece - kWalkSteps) {
            sync([&] { EmitDifferences(&w, &pending); });
        }
        if (budget < 4 * kWalkSteps) {
            sync([&] {
                w.Reserve(4 * kWalkSteps);
                w.budget += 4 * kWalkSteps;
            });
        }
        const int32_t front = m.list[0];
        RasterWalk r{k0,
                     pending.words + pending.count,
                     i,
                     m.pendingLength,
                     m.pendingIndex,
                     m.continuation,
                     front,
                     0};
        const uint32_t lv = ES_PixelValue<PS>(i == 0 ? segment->left : cur + ptrdiff_t(i - 1) * PS);
        WalkRaster<PS>(&r, cur, above, n, lv, symbols, unit, literalPacked);
        const int32_t literals = int32_t(r.words - (pending.words + pending.count));
        budget -= int32_t(r.k0.at - k0.at) + 1;
        k0 = r.k0;
        pending.count += literals;
        m.pendingLength = r.pendingLength;
        m.pendingIndex = r.pendingIndex;
        m.continuation = r.continuation;
        m.balance += r.balance;
        if (r.front != front) {
            ES_OVRA2Model_MoveToFront(&m, 1);
        }
        const bool moved = r.i != i;
        i = r.i;
        return moved;
    };
    int result = 0;
    int32_t i = 0;
    while (i < n) {
        if (m.list[0] <= 1 && m.list[1] <= 1 && walk(i)) {
            continue;
        }
        const uint8_t* left = i == 0 ? segment->left : cur + ptrdiff_t(i - 1) * PS;
        uint32_t lv = ES_PixelValue<PS>(left);
        const uint32_t cv = at(cur, i);
        if (cv != lv && cv != at(above, i)) {
            int32_t end = i + 1;
            while (end < n && at(cur, end) != at(cur, end - 1) && at(cur, end) != at(above, end)) {
                ++end;
            }
            if (end - i > 1 || pending.count == kSeparatedPiece) {
                result |= literals(cur + ptrdiff_t(i) * PS, end - i, left);
                i = end;
                continue;
            }
            // A lone literal: what literals(cur + i, 1, left) does, without
            // its loop. The stretch ended because the next pixel starts a
            // run (of this pixel or of the one above), so the walk goes on
            // with that run, this pixel its left.
            result |= ES_OVRA2Model_Literals(&m, 1, send);
            reserve(int32_t((literal.length + 7) >> 3) + 1);
            ES_OVRABitCursor_PutCode(&k0, literal);
            pending.words[pending.count++] = difference(cv, lv);
            i = end;
            if (i == n) {
                break;
            }
            lv = cv;
        }
        int32_t id = 0;
        const int32_t length = ES_RasterSegmentRun<PS>(cur, above, i, n, lv, &id);
        result |= run(id, length);
        i += length;
    }
    sync([&] { EmitDifferences(&w, &pending); });
    w.k[0] = k0;
    w.Close();
    *model = m;
    return result;
}

// A raster segment through the model and the back-end's own operations.
template <int PS>
int PutRasterByOps(ES_OVRA2Coder* self, const ES_OVRA2RasterSegment* segment, int32_t n,
                   ES_OVRA2Model* model) {
    const auto send = [self](int32_t index, int32_t length) {
        return self->PutRun(self, index, length);
    };
    return ES_CodeRasterSegment<PS>(
        *segment, n,
        [&](int32_t id, int32_t length) {
            return ES_OVRA2Model_Run(model, model->positions[id], length, send);
        },
        [&](const uint8_t* pixels, int32_t count, const uint8_t* left, int32_t leftFlags) {
            const int r = ES_OVRA2Model_Literals(model, count, send);
            const ES_OVRA2LiteralStretch s = {pixels, left, count, segment->currentFlags,
                                              leftFlags};
            return r | self->PutLiterals(self, &s);
        });
}

// One- and four-component literals of every layout: the literal symbol in
// each symbol stream, the difference of component j in its stream, then the
// extra component's short code in each symbol stream. The streams' writers
// are held in locals over the stretch and store once for as many pixels as
// their pending bits can take; under symbol separation without an extra
// component, stream 0 holds the literal symbols alone, all alike.
template <int Layout, int Components, int ExtraWidth>
int PutLiterals(ES_OVRA2Coder* self, const ES_OVRA2LiteralStretch* s) {
    Coder* c = Self(self);
    Settle(c);
    constexpr int kPixelBytes = Components == 1 ? 1 : 4;
    constexpr int kSymbolStreams = Layout == kPlane ? Components : 1;
    constexpr int kStreams = Layout == kSeparation ? Components + 1 : kSymbolStreams;
    constexpr bool kSymbolsAlone = Layout == kSeparation && ExtraWidth == 0;
    // The most bits one pixel adds to a stream: symbol 2, difference 11, tag 4.
    constexpr int kTagBits = ExtraWidth != 0 ? 4 : 0;
    constexpr int kPixelBits = Layout == kSeparation ? 11
                               : Layout == kPlane    ? 2 + 11 + kTagBits
                                                     : 2 + 11 * Components + kTagBits;
    constexpr int kGroup = kAppendBits / kPixelBits;
    static_assert(kGroup >= 1);
    const uint8_t* cur = s->current;
    const uint8_t* left = s->left;
    uint32_t extra = ExtraWidth != 0 ? Extra(c, s->currentFlags, s->leftFlags) : 0;
    for (int32_t remaining = s->count; remaining > 0;) {
        const int32_t n = remaining < kStretchChunk ? remaining : kStretchChunk;
        ES_OVRABitCursor k[kStreams];
        ES_OVRACode symbol[kSymbolStreams];
        for (int i = 0; i < kStreams; ++i) {
            k[i] = ES_OVRABitCoder_Open(&c->code[i], n * kLiteralBytes);
        }
        for (int i = 0; i < kSymbolStreams; ++i) {
            symbol[i] = c->code[i].tables->symbols[c->code[i].table][ES_OVRA2_SYMBOL_LITERAL];
        }
        if constexpr (kSymbolsAlone) {
            PutRepeated(&k[0], symbol[0], n);
        }
        const auto append = [&]() {
            if constexpr (!kSymbolsAlone) {
                for (int i = 0; i < kSymbolStreams; ++i) {
                    ES_OVRABitCursor_AppendCode(&k[i], symbol[i]);
                }
            }
            for (int j = 0; j < Components; ++j) {
                const int stream = Layout == kSeparation ? j + 1 : Layout == kPlane ? j : 0;
                ES_OVRABitCursor_AppendCode(&k[stream], DifferenceCode(cur, left, j));
            }
            if constexpr (ExtraWidth != 0) {
                const ES_OVRACode tag = TagCode(ExtraWidth, extra);
                for (int i = 0; i < kSymbolStreams; ++i) {
                    ES_OVRABitCursor_AppendCode(&k[i], tag);
                }
                extra = 0;
            }
            left = cur;
            cur += kPixelBytes;
        };
        const auto flush = [&]() {
            for (int i = kSymbolsAlone ? 1 : 0; i < kStreams; ++i) {
                StorePending(&k[i]);
            }
        };
        int32_t p = 0;
        for (; p + kGroup <= n; p += kGroup) {
            for (int g = 0; g < kGroup; ++g) {
                append();
            }
            flush();
        }
        if (p < n) {
            for (; p < n; ++p) {
                append();
            }
            flush();
        }
        for (int i = 0; i < kStreams; ++i) {
            ES_OVRABitCoder_Close(&c->code[i], k[i]);
        }
        remaining -= n;
    }
    return 0;
}

// Three components in one stream (pixel interleave only); the extra
// component, when there is one, is a difference value before the components
// (placement flag set) or after them.
template <bool HasExtra> int PutLiterals3(ES_OVRA2Coder* self, const ES_OVRA2LiteralStretch* s) {
    Coder* c = Self(self);
    ES_CodeStream* code = &c->code[0];
    const bool first = HasExtra && c->chosen.placement != 0;
    const int32_t offset = c->componentOffset;
    const uint8_t* cur = s->current;
    const uint8_t* left = s->left;
    uint32_t extra = HasExtra ? Extra(c, s->currentFlags, s->leftFlags) : 0;
    for (int32_t remaining = s->count; remaining > 0;) {
        const int32_t n = remaining < kStretchChunk ? remaining : kStretchChunk;
        ES_OVRABitCursor k = ES_OVRABitCoder_Open(code, n * kLiteralBytes);
        const ES_OVRACode symbol = code->tables->symbols[code->table][ES_OVRA2_SYMBOL_LITERAL];
        for (int32_t p = 0; p < n; ++p) {
            ES_OVRABitCursor_PutCode(&k, symbol);
            if (first) {
                ES_OVRABitCursor_PutCode(&k, code->tables->values[extra & 0xFF]);
            }
            for (int j = 0; j < 3; ++j) {
                ES_OVRABitCursor_PutCode(&k, DifferenceCode(cur, left, offset + j));
            }
            if (HasExtra && !first) {
                ES_OVRABitCursor_PutCode(&k, code->tables->values[extra & 0xFF]);
            }
            extra = 0;
            left = cur;
            cur += 4;
        }
        ES_OVRABitCoder_Close(code, k);
        remaining -= n;
    }
    return 0;
}

// One literal is a stretch of one: both operations run the same code.
template <StretchFn Stretch> int PutLiteral(ES_OVRA2Coder* self, const ES_OVRA2LiteralRecord* r) {
    const ES_OVRA2LiteralStretch s = {r->current, r->left, 1, r->currentFlags, r->leftFlags};
    return Stretch(self, &s);
}

using RasterFn = int (*)(ES_OVRA2Coder*, const ES_OVRA2RasterSegment*, int32_t, ES_OVRA2Model*);

// The page's literal operations: both forms of one stretch coder, and the
// raster coder over pixels of PS bytes.
template <StretchFn Stretch, int PS, RasterFn Raster = PutRasterByOps<PS>>
void SetLiterals(Coder* c) {
    c->ops.PutLiteral = PutLiteral<Stretch>;
    c->ops.PutLiterals = Stretch;
    c->ops.PutRaster = Raster;
}

// The literal forms of one- or four-component pages by extra width 0, 2, 3.
template <int Layout, int Components> void SetLiteralsFor(Coder* c, int32_t width) {
    constexpr int PS = Components == 1 ? 1 : 4;
    if (Layout == kSeparation && width == 0) {
        SetLiterals<PutSeparatedLiterals<Components>, PS, PutSeparatedRaster<Components>>(c);
        c->ops.PutLiteral = PutSeparatedLiteral<Components>;
        c->ops.PutRunsLiteral = PutSeparatedRunsLiteral<Components>;
    } else if (width == 0) {
        SetLiterals<PutLiterals<Layout, Components, 0>, PS>(c);
    } else if (width == 2) {
        SetLiterals<PutLiterals<Layout, Components, 2>, PS>(c);
    } else {
        SetLiterals<PutLiterals<Layout, Components, 3>, PS>(c);
    }
}

// Before the first Begin there is no literal form.
int RefuseLiteral(ES_OVRA2Coder*, const ES_OVRA2LiteralRecord*) {
    return -1;
}
int RefuseLiterals(ES_OVRA2Coder*, const ES_OVRA2LiteralStretch*) {
    return -1;
}
int RefuseRaster(ES_OVRA2Coder*, const ES_OVRA2RasterSegment*, int32_t, ES_OVRA2Model*) {
    return -1;
}

// An extra component of width 2 or 3 with placement 0, or none.
bool ShortExtra(const Config& chosen) {
    const int32_t width = chosen.extraWidth;
    return width == 0 || (chosen.placement == 0 && (width == 2 || width == 3));
}

// Picks the page's streams and literal form for the chosen configuration;
// false when this layout cannot code it.
bool Choose(Coder* c, const Config& chosen) {
    const int32_t type = chosen.format != nullptr ? chosen.format->colourType : -1;
    const int32_t width = chosen.extraWidth;
    const bool one = type == 0 || type == 1;
    const bool three = type == 2 || type == 3 || type == 5 || type == 6;
    c->symbolStreams = 1;
    c->ops.PutRunsLiteral = nullptr; // (the separated form sets its own)
    switch (c->layout) {
    case kSeparation:
        if ((!one && type != 4) || !ShortExtra(chosen)) {
            return false;
        }
        c->streamCount = one ? 2 : 5;
        if (one) {
            SetLiteralsFor<kSeparation, 1>(c, width);
        } else {
            SetLiteralsFor<kSeparation, 4>(c, width);
        }
        return true;
    case kPixel:
        c->streamCount = 1;
        if (one) {
            if (!ShortExtra(chosen)) {
                return false;
            }
            SetLiteralsFor<kPixel, 1>(c, width);
            return true;
        }
        if (three) {
            const int32_t position = chosen.format->extraPosition;
            if (position != 1 && position != 2) {
                return false;
            }
            c->componentOffset = position == 1 ? 1 : 0;
            if (width == 0) {
                SetLiterals<PutLiterals3<false>, 4>(c);
            } else {
                SetLiterals<PutLiterals3<true>, 4>(c);
            }
            return true;
        }
        if (type == 4 && width == 0) {
            SetLiterals<PutLiterals<kPixel, 4, 0>, 4>(c);
            return true;
        }
        return false;
    case kPlane:
        if ((!one && type != 4) || !ShortExtra(chosen)) {
            return false;
        }
        // One plane codes exactly as pixel interleave does.
        c->streamCount = one ? 1 : 4;
        c->symbolStreams = c->streamCount;
        if (one) {
            SetLiteralsFor<kPixel, 1>(c, width);
        } else {
            SetLiteralsFor<kPlane, 4>(c, width);
        }
        return true;
    default:
        return false;
    }
}

int Begin(ES_OVRA2Coder* self, int32_t flag) {
    Coder* c = Self(self);
    const Config& chosen = c->configs[flag != 0 ? 0 : 1];
    // A refusal leaves the page's streams and literal form as they were.
    const Coder before = *c;
    if (!Choose(c, chosen)) {
        c->streamCount = before.streamCount;
        c->symbolStreams = before.symbolStreams;
        c->ops.PutRuns = before.ops.PutRuns;
        c->componentOffset = before.componentOffset;
        c->ops.PutLiteral = before.ops.PutLiteral;
        c->ops.PutLiterals = before.ops.PutLiterals;
        c->ops.PutRaster = before.ops.PutRaster;
        c->ops.PutRunsLiteral = before.ops.PutRunsLiteral;
        return -1;
    }
    c->flag = flag;
    c->chosen = chosen;
    c->ops.PutRuns = c->symbolStreams == 1 ? PutRuns : PutRunsOneByOne;
    for (int32_t i = 0; i < BuffersOf(c->layout); ++i) {
        ES_OVRABitCoder_Begin(&c->code[i], nullptr, 1, 0, 0);
    }
    c->deferred = 0;
    NoteTable(c);
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.SetCount(set, c->streamCount) != 0 ||
        set->ops.OpenAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineOpenFailed);
        return -1;
    }
    return 0;
}

int Finish(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    Settle(c);
    for (int32_t i = 0; i < c->symbolStreams; ++i) {
        ES_OVRABitCoder_PutSymbol(&c->code[i], ES_OVRA2_SYMBOL_ESCAPE);
        ES_OVRABitCoder_Put(&c->code[i], 0b111, 3);
    }
    bool failed = false;
    for (int32_t i = 0; i < c->streamCount; ++i) {
        ES_OVRABitCoder_Align(&c->code[i]); // a partial last byte is filled with 1 bits
        if (ES_OVRABitCoder_Finish(&c->code[i]) < 0) {
            failed = true;
        }
    }
    // The set is closed whatever happened to the writes, so no stream file
    // stays open behind a failed page.
    ENG_StreamSet* set = c->streams;
    if (set == nullptr || set->ops.CloseAll(set) != 0) {
        ES_LogMessage(c->pool, "Fatal Error at %s, %d\n", c->module, kLineCloseFailed);
        return -1;
    }
    return failed ? -1 : 0;
}

int Destroy(ES_OVRA2Coder* self) {
    Coder* c = Self(self);
    SYS_OutputMemory* pool = c->pool;
    for (ES_CodeStream& code : c->code) {
        SYS_OutputFree(pool, code.staging);
    }
    SYS_OutputFree(pool, c);
    return 0;
}

ES_OVRA2Coder* Create(int32_t layout, int32_t firstBits, uint32_t firstDepth,
                      const ES_PixelFormat* firstFormat, const ES_OVRA2PredictorConfig* firstConfig,
                      int32_t secondBits, uint32_t secondDepth, const ES_PixelFormat* secondFormat,
                      const ES_OVRA2PredictorConfig* secondConfig, ENG_StreamSet* streams,
                      const uint8_t* extraMap, SYS_OutputMemory* pool) {
    auto* c = ES_AllocRecord<Coder>(pool);
    if (c == nullptr) {
        return nullptr;
    }
    c->pool = pool;
    c->layout = layout;
    c->module = ModuleOf(layout);
    c->configs[0] = MakeConfig(firstBits, firstDepth, firstFormat, firstConfig);
    c->configs[1] = MakeConfig(secondBits, secondDepth, secondFormat, secondConfig);
    c->streams = streams;
    c->extraMap = extraMap;
    c->ops.Begin = Begin;
    c->ops.Finish = Finish;
    c->ops.SwitchTable = SwitchTable;
    c->ops.PutRun = PutRun;
    c->ops.PutRuns = PutRunsOneByOne; // until Begin picks the streams
    c->ops.PutLiteral = RefuseLiteral;
    c->ops.Destroy = Destroy;
    c->ops.PutLiterals = RefuseLiterals;
    c->ops.PutRaster = RefuseRaster;
    c->ops.PutRunsLiteral = nullptr;
    for (int32_t i = 0; i < BuffersOf(layout); ++i) {
        ES_OVRABitCoder& code = c->code[i];
        code.tables = &ES_OVRA2_CODE_TABLES;
        code.capacity = ES_OVRA2_STREAM_BYTES;
        code.slack = ES_OVRA_STAGING_SLACK;
        code.staging = static_cast<uint8_t*>(
            SYS_OutputAlloc(pool, ES_OVRA2_STREAM_BYTES + ES_OVRA_STAGING_SLACK));
        c->drains[i] = {c, i};
        code.drain = DrainToSet;
        code.drainContext = &c->drains[i];
        if (code.staging == nullptr) {
            Destroy(&c->ops);
            return nullptr;
        }
    }
    NoteTable(c);
    return &c->ops;
}

} // namespace

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanSymbolSeparation_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    return Create(kSeparation, firstBits, firstDepth, firstFormat, firstConfig, secondBits,
                  secondDepth, secondFormat, secondConfig, streams, extraMap, pool);
}

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanPixelInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    return Create(kPixel, firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, extraMap, pool);
}

ES_OVRA2Coder* ES_OVRA2EncodeHuffmanPlaneInterleave_Create(
    int32_t firstBits, uint32_t firstDepth, const ES_PixelFormat* firstFormat,
    const ES_OVRA2PredictorConfig* firstConfig, int32_t secondBits, uint32_t secondDepth,
    const ES_PixelFormat* secondFormat, const ES_OVRA2PredictorConfig* secondConfig,
    ENG_StreamSet* streams, const uint8_t* extraMap, SYS_OutputMemory* pool) {
    return Create(kPlane, firstBits, firstDepth, firstFormat, firstConfig, secondBits, secondDepth,
                  secondFormat, secondConfig, streams, extraMap, pool);
}

int32_t ES_OVRA2EncodeHuffmanSymbolSeparation_StreamCount(const ES_OVRA2Coder* coder) {
    return coder != nullptr ? reinterpret_cast<const Coder*>(coder)->streamCount : 0;
}
