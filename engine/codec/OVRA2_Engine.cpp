// The OVRA2 re-encoding engine: its coder units, operation tables, memory
// sizing, the passes with the candidate trial and the rate control.
#include "OVRA2_Engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Decodes a page segment by segment, filters it in bands of three lines and encodes it again,
// aiming at a target size. OVRA2_Compress drives RunSegment, which pulls lines from the decoder,
// gives full bands to the block filter and hands them to the encoders through a table of
// operations. While levelIndex is negative, a trial encodes the bands at several levels until
// Decide picks one; later passes encode a single candidate. A segment over target says so in the
// result, which stays until ResetPass, reached through OVRA2_NextPass, OVRA2_SetLevel or
// OVRA2_SetMaxLevel, begins another pass.
constexpr int32_t kFirstLevel = OVRA2_LevelTable[0];
constexpr int32_t kDefaultSegmentLines = 60;
constexpr double kDefaultRatio = 5.7;
constexpr double kQuantumShare = 0.05; // of the input, per decision quantum
constexpr double kTrialEnough = 0.4;   // candidate 3's code against the input consumed
constexpr double kTargetShare = 0.85;  // of the proportional target the trial aims at
constexpr int32_t kLevelCeiling = 256; // no segment at this level misses its target
constexpr int32_t kMaxWidth = 1 << 20;

// The initial pixel of the coders: the printer's background for four-byte
// pages, 0 otherwise.
uint8_t InitialFor(int32_t bitsPerPixel) {
    return bitsPerPixel == 32 ? 255 : 0;
}

// --- Encoder unit ---------------------------------------------------------------------------

int32_t ImageIn(uint8_t* data, int32_t count, void* user) {
    // `user` is the address of the unit's currentLine field, not the line itself. EncodeLine just
    // changes that field, and the coder finds the new line through a context that stays the same.
    const uint8_t* line = *static_cast<const uint8_t**>(user);
    std::memcpy(data, line, size_t(count));
    return count;
}

int32_t CodeOut(uint8_t* data, int32_t count, void* user) {
    const auto* out = static_cast<const OVRA2_OutputStream*>(user);
    return out->write(data, count, out->context);
}

// The info record receives pointers to the allocator and the error record inside the unit, so a
// unit must stay at the address where it was built. Null means that the allocation failed; errors
// of the set-up calls are left in unit->error for the caller to test.
template <class Unit>
Unit* AllocateUnit(OVRA2_AllocFn alloc, void* allocContext, OVRA2_FreeFn free, void* freeContext) {
    ovra::Allocator a;
    a.set(alloc, allocContext, free, freeContext);
    void* block = a.allocate(sizeof(Unit));
    if (block == nullptr) {
        return nullptr;
    }
    Unit* unit = new (block) Unit{};
    unit->allocator = a;
    unit->error.reset();
    unit->info.set_allocator(&unit->allocator);
    unit->info.set_error_record(&unit->error);
    return unit;
}

template <class Unit> void FreeUnit(Unit* unit) {
    // The allocator is a member of the unit being destroyed, so a copy is taken first; it must
    // outlive both the coder and the unit's own block.
    const ovra::Allocator a = unit->allocator;
    ovra::unmake(&a, unit->coder);
    unit->~Unit();
    a.release(unit);
}

// Sets parameters without making the coder, which waits for the first StartEncoder because the
// callbacks and the segment height are known only then. If a setting leaves an error in the
// record, the unit is freed and null returned.
OVRA2_EncoderUnit* CreateEncoderIn(int32_t mode, int32_t width, int32_t height, int32_t bits,
                                   int32_t fifthReferer, OVRA2_AllocFn alloc, void* allocContext,
                                   OVRA2_FreeFn free, void* freeContext) {
    auto* u = AllocateUnit<OVRA2_EncoderUnit>(alloc, allocContext, free, freeContext);
    if (u == nullptr) {
        return nullptr;
    }
    u->mode = mode;
    u->linePointer = &u->currentLine;
    u->info.set_tables(1, 1, 5);
    u->info.set_image(width, height, bits);
    u->info.set_initial(InitialFor(bits));
    // The printer settles its run state on the first item of a page, which
    // must be a literal; with the initial pixel 255 the page's leading
    // 0xFF pixel would otherwise start a run of the left neighbour.
    u->info.set_first_literal();
    // A zero fifthReferer leaves the fifth place empty. OVRA2_Create passes 1, so its encoders
    // have 131 there, as the decoder does unless its eight-bit referer applies.
    u->info.set_referers({1, 129, 128, 130, fifthReferer != 0 ? 131 : ovra::kRefererNone});
    u->info.set_differ(0);
    if (mode == 2) {
        u->info.set_multi_stream();
    }
    if (!u->error.ok()) {
        FreeUnit(u);
        return nullptr;
    }
    return u;
}

OVRA2_EncoderUnit* CreateEncoder1(int32_t width, int32_t height, int32_t bits, int32_t fifth,
                                  int32_t, int32_t, OVRA2_AllocFn alloc, void* allocContext,
                                  OVRA2_FreeFn free, void* freeContext) {
    return CreateEncoderIn(1, width, height, bits, fifth, alloc, allocContext, free, freeContext);
}

OVRA2_EncoderUnit* CreateEncoder2(int32_t width, int32_t height, int32_t bits, int32_t fifth,
                                  int32_t, int32_t, OVRA2_AllocFn alloc, void* allocContext,
                                  OVRA2_FreeFn free, void* freeContext) {
    return CreateEncoderIn(2, width, height, bits, fifth, alloc, allocContext, free, freeContext);
}

OVRA2_EncoderUnit* DestroyEncoder(OVRA2_EncoderUnit* u) {
    if (u != nullptr) {
        FreeUnit(u);
    }
    return nullptr;
}

// Fills the check slot of the operation tables; the constant 0 lets RunSegment go on.
int32_t CheckEncoder(OVRA2_EncoderUnit*) {
    return 0;
}

// Begins a segment, and can be called again on the same unit for the next one. Returns -1 when
// there is no usable coder or the error record is set.
int32_t StartEncoder(OVRA2_EncoderUnit* u, OVRA2_WriteFn write, void* const* contexts,
                     int32_t lines, int32_t) {
    void* out[ovra::kStreams];
    void* in[ovra::kStreams];
    for (int k = 0; k < ovra::kStreams; ++k) {
        const int from = u->mode == 2 ? k : 0;
        // In mode 1 all entries lead to contexts[0], so one context per candidate is read; mode 2
        // reads kStreams contexts in a row.
        u->outputs[k] = {write, contexts[from]};
        out[k] = &u->outputs[u->mode == 2 ? k : 0];
        in[k] = u->linePointer;
    }
    u->info.set_callback_lists(ImageIn, in, CodeOut, out);
    // A short segment inside the page may complete no band: 2 lines decoded with none waiting give
    // 2 - 2 % 3 = 0 lines. The height is still at least 1.
    u->info.height = std::max(lines, 1);
    if (u->coder == nullptr) {
        u->coder = ovra::make<ovra::CoreEnc>(&u->allocator, u->info);
        if (u->coder == nullptr) {
            u->error.set(ovra::error_message(46), 46);
        }
    } else {
        // A coder from an earlier segment is restarted instead of made anew. Its input context is
        // the fixed address of currentLine, so only the outputs are set again.
        u->coder->restart();
        u->coder->set_outputs(CodeOut, out);
    }
    return u->coder == nullptr || !u->coder->valid() || !u->error.ok() ? -1 : 0;
}

int32_t EncodeLine(OVRA2_EncoderUnit* u, const uint8_t* line, const uint8_t*) {
    u->currentLine = line;
    u->coder->encode_line(ovra::kMarkerNone);
    return u->error.ok() ? 0 : -2;
}

int32_t EncodeFirstLine(OVRA2_EncoderUnit* u, const uint8_t* line) {
    return EncodeLine(u, line, nullptr);
}

int32_t FinishEncoder(OVRA2_EncoderUnit* u) {
    if (u->coder == nullptr) {
        return -2;
    }
    u->coder->terminate(ovra::kMarkerEOI);
    return u->error.ok() ? 0 : -2;
}

int32_t EncoderStreamBytes1(OVRA2_EncoderUnit* u, int32_t stream) {
    // The whole code counts as stream 0 and the other streams as 0, so a loop over kStreams adds
    // up to the true size instead of counting it once per stream.
    return stream == 0 && u->coder != nullptr ? u->coder->stream_bytes(0) : 0;
}

int32_t EncoderStreamBytes2(OVRA2_EncoderUnit* u, int32_t stream) {
    return u->coder != nullptr ? u->coder->stream_bytes(stream) : 0;
}

int32_t EncoderBytes1(OVRA2_EncoderUnit* u) {
    return EncoderStreamBytes1(u, 0);
}

int32_t EncoderBytes2(OVRA2_EncoderUnit* u) {
    int32_t n = 0;
    for (int k = 0; k < ovra::kStreams; ++k) {
        n += EncoderStreamBytes2(u, k);
    }
    return n;
}

// --- Decoder unit ---------------------------------------------------------------------------

int32_t CodeIn(uint8_t* data, int32_t count, void* user) {
    // The reader gets the address of a local pointer. It has to put the bytes where that pointer
    // leads on entry, since a pointer it stores there is dropped on return.
    const auto* in = static_cast<const OVRA2_InputStream*>(user);
    uint8_t* to = data;
    return in->unit->read(&to, count, in->context);
}

int32_t ImageOut(uint8_t* data, int32_t count, void* user) {
    uint8_t* line = *static_cast<uint8_t**>(user);
    std::memcpy(line, data, size_t(count));
    return count;
}

// No page size is known yet: SetDecoderImage must run before the first StartDecoder, which copies
// the size into the info record and makes the coder.
OVRA2_DecoderUnit* CreateDecoderIn(int32_t mode, OVRA2_AllocFn alloc, void* allocContext,
                                   OVRA2_FreeFn free, void* freeContext) {
    auto* u = AllocateUnit<OVRA2_DecoderUnit>(alloc, allocContext, free, freeContext);
    if (u == nullptr) {
        return nullptr;
    }
    u->mode = mode;
    u->linePointer = &u->outputLine;
    u->segmentLines = kDefaultSegmentLines;
    u->info.set_tables(1, 1, 5);
    if (mode == 2) {
        u->info.set_multi_stream();
    }
    if (!u->error.ok()) {
        FreeUnit(u);
        return nullptr;
    }
    return u;
}

OVRA2_DecoderUnit* CreateDecoder1(int32_t, OVRA2_AllocFn alloc, void* allocContext,
                                  OVRA2_FreeFn free, void* freeContext) {
    return CreateDecoderIn(1, alloc, allocContext, free, freeContext);
}

OVRA2_DecoderUnit* CreateDecoder2(int32_t, OVRA2_AllocFn alloc, void* allocContext,
                                  OVRA2_FreeFn free, void* freeContext) {
    return CreateDecoderIn(2, alloc, allocContext, free, freeContext);
}

OVRA2_DecoderUnit* DestroyDecoder(OVRA2_DecoderUnit* u) {
    if (u != nullptr) {
        FreeUnit(u);
    }
    return nullptr;
}

int32_t CheckDecoder(OVRA2_DecoderUnit*) {
    return 0;
}

// The page size of the decoder: the next segments cover the page again.
void SetDecoderImage(OVRA2_DecoderUnit* u, int32_t width, int32_t height, int32_t bits) {
    u->width = width;
    u->height = height;
    u->bitsPerPixel = bits;
    u->linesLeft = height;
}

// Each call takes the next segment off linesLeft, even if the coder then fails, so calls must
// follow the order of the segments in the input.
int32_t StartDecoder(OVRA2_DecoderUnit* u, OVRA2_ReadFn read, void* const* contexts) {
    u->read = read;
    void* in[ovra::kStreams];
    void* out[ovra::kStreams];
    for (int k = 0; k < ovra::kStreams; ++k) {
        u->inputs[k] = {u, k, contexts[u->mode == 2 ? k : 0]};
        in[k] = &u->inputs[u->mode == 2 ? k : 0];
        out[k] = u->linePointer;
    }
    u->info.set_callback_lists(CodeIn, in, ImageOut, out);
    u->info.width = u->width;
    u->info.image_bit = u->bitsPerPixel;
    // The last segment takes what is left: a page of 150 lines with segments of 60 gives 60, 60
    // and 30. Once linesLeft is 0, further segments have 0 lines until SetDecoderImage runs again.
    if (u->linesLeft > u->segmentLines) {
        u->segment = u->segmentLines;
        u->linesLeft -= u->segmentLines;
    } else {
        u->segment = u->linesLeft;
        u->linesLeft = 0;
    }
    u->info.height = u->segment;
    u->info.set_error_kinds(1, 2);
    u->info.tag_bit = 0;
    // The initial pixel and the referers are fixed when the coder is made. A change of
    // bitsPerPixel or eightBitReferer after the first segment no longer reaches them.
    if (u->coder == nullptr) {
        u->info.set_initial(InitialFor(u->bitsPerPixel));
        const int32_t fifth = u->bitsPerPixel == 8 && u->eightBitReferer != 0 ? 8 : 131;
        u->info.set_referers({1, 129, 128, 130, fifth});
        u->info.set_differ(0);
        u->coder = ovra::make<ovra::CoreDec>(&u->allocator, u->info);
        if (u->coder == nullptr) {
            u->error.set(ovra::error_message(35), 35);
        }
    } else {
        u->coder->restart();
        u->coder->set_inputs(CodeIn, in);
    }
    return u->coder == nullptr || !u->coder->valid() || !u->error.ok() ? -1 : 0;
}

int32_t DecodeLine(OVRA2_DecoderUnit* u, uint8_t* line, const uint8_t*) {
    // ImageOut reads this field when the coder delivers the line, so it has to be set before
    // decode_line.
    u->outputLine = line;
    // An early end of the code (EOI inside the line) stays in the record.
    u->coder->decode_line();
    return u->error.ok() ? 0 : -3;
}

int32_t DecodeFirstLine(OVRA2_DecoderUnit* u, uint8_t* line) {
    return DecodeLine(u, line, nullptr);
}

int32_t FinishDecoder(OVRA2_DecoderUnit* u) {
    return u->coder->terminate() >= 0 && u->error.ok() ? 0 : -2;
}

int32_t DecoderLines(OVRA2_DecoderUnit* u) {
    return u->segment;
}

int32_t DecoderBytes(OVRA2_DecoderUnit* u) {
    return u->coder != nullptr ? u->coder->consumed_total() : 0;
}

int32_t DecoderStreamBytes1(OVRA2_DecoderUnit* u, int32_t stream) {
    return stream == 0 ? DecoderBytes(u) : 0;
}

int32_t DecoderStreamBytes2(OVRA2_DecoderUnit* u, int32_t stream) {
    return u->coder != nullptr ? u->coder->stream_bytes(stream) : 0;
}

int32_t DecoderReadAhead1(OVRA2_DecoderUnit* u, int32_t stream) {
    return stream == 0 && u->coder != nullptr ? u->coder->read_ahead_total() : 0;
}

int32_t DecoderReadAhead2(OVRA2_DecoderUnit* u, int32_t stream) {
    return u->coder != nullptr ? u->coder->stream_read_ahead(stream) : 0;
}

// The entries follow the field order of OVRA2_CoderOps, so a field added or moved there must be
// added or moved in both tables. The tables differ in the create functions and the byte and
// read-ahead counts.
constexpr OVRA2_CoderOps kOneStream = {
    CreateEncoder1,  DestroyEncoder, CheckEncoder,        StartEncoder,        EncodeLine,
    EncodeFirstLine, FinishEncoder,  EncoderStreamBytes1, EncoderBytes1,       CreateDecoder1,
    DestroyDecoder,  CheckDecoder,   StartDecoder,        DecodeLine,          DecodeFirstLine,
    FinishDecoder,   DecoderLines,   DecoderBytes,        DecoderStreamBytes1, DecoderReadAhead1,
};

constexpr OVRA2_CoderOps kFiveStreams = {
    CreateEncoder2,  DestroyEncoder, CheckEncoder,        StartEncoder,        EncodeLine,
    EncodeFirstLine, FinishEncoder,  EncoderStreamBytes2, EncoderBytes2,       CreateDecoder2,
    DestroyDecoder,  CheckDecoder,   StartDecoder,        DecodeLine,          DecodeFirstLine,
    FinishDecoder,   DecoderLines,   DecoderBytes,        DecoderStreamBytes2, DecoderReadAhead2,
};

// --- Engine helpers ---------------------------------------------------------------------------

size_t LineBlockBytes(int32_t width, int32_t bpp) {
    // Nine lines with 64 extra pixels each: a width of 1000 at 4 bytes per pixel takes 9 x 1064 x
    // 4 = 38304 bytes. OVRA2_Create lays out its line pointers by the same formula, so the two
    // must change together.
    return size_t(9) * size_t(width + 64) * size_t(bpp);
}

bool SizesValid(int32_t width, int32_t bpp, int32_t mode) {
    // The width limit also keeps the later products small: the widest line block is 9 x 1048640 x
    // 4 = 37751040 bytes, well within an int32.
    return (mode == 1 || mode == 2) && width >= 1 && width <= kMaxWidth && bpp >= 1 && bpp <= 4;
}

// Adds the bytes of the segment in progress to the sums of the finished ones. It must run before
// RunSegment adds the current segment to encoderBytes, or that segment would count twice.
int32_t CandidateSize(const OVRA2_Engine* e, int32_t i) {
    int64_t n = e->ops.EncoderBytes(e->encoders[i]);
    for (int k = 0; k < ovra::kStreams; ++k) {
        n += e->encoderBytes[i][k];
    }
    return int32_t(std::min<int64_t>(n, INT32_MAX));
}

// Starts a pass at the top of the page. levelValue must be set before the call, because the filter
// takes its level from it. The cleared line block gives the first band a zero line above, while
// consumedTotal and decoderBytes are not cleared and go on counting.
void ResetPass(OVRA2_Engine* e, int32_t predictable) {
    e->result = 0;
    std::memset(e->lineBlock, 0, LineBlockBytes(e->width, e->bytesPerPixel));
    e->linesEncoded = 0;
    e->linesRead = 0;
    std::memset(e->encoderBytes, 0, sizeof e->encoderBytes);
    OVRA2_BlockFilter_SetLevel(e->filter, e->levelValue, predictable);
    SetDecoderImage(e->decoder, e->width, e->height, 8 * e->bytesPerPixel);
}

// Encodes the band in lines 1..3 with candidate i (only the page's lines).
int32_t EncodeBand(OVRA2_Engine* e, int32_t i, bool first) {
    OVRA2_EncoderUnit* u = e->encoders[i];
    std::swap(e->lines[0], e->lines[4 + i]);
    // The last band may hold repeated lines below the page: with a height of 100, 99 lines are
    // encoded in full bands and the last band encodes min(3, 100 - 99) = 1 line.
    const int32_t count = std::min(3, e->height - e->linesEncoded);
    int32_t r = 0;
    for (int32_t l = 1; l <= count && r == 0; ++l) {
        r = first && l == 1 ? e->ops.EncodeFirstLine(u, e->lines[l])
                            : e->ops.EncodeLine(u, e->lines[l], e->lines[l - 1]);
    }
    std::memcpy(e->lines[0], e->lines[3], size_t(e->width) * size_t(e->bytesPerPixel));
    std::swap(e->lines[0], e->lines[4 + i]);
    return r == 0 ? 0 : -2;
}

// Chooses the candidate once `consumed` input bytes have gone through the
// trial.
void Decide(OVRA2_Engine* e, int32_t consumed) {
    // The target is scaled to the share of the input seen: with targetBytes 200000 and 100000 of
    // 1000000 input bytes consumed, it is 200000 x 0.85 x 0.1 = 17000. The lower bound of 1 avoids
    // a division by an input size of 0.
    const int32_t target = OVRA2_ToInt(double(e->targetBytes) * kTargetShare * double(consumed) /
                                       double(std::max(e->inputBytes, 1)));
    int32_t chosen = OVRA2_CANDIDATES - 1;
    bool below = false;
    for (int32_t i = 0; i < OVRA2_CANDIDATES; ++i) {
        e->candidateBytes[i] = CandidateSize(e, i);
    }
    // The first candidate below the target wins, even if a later one is smaller still. If none is
    // below it, the last candidate stays chosen.
    for (int32_t i = 0; i < OVRA2_CANDIDATES; ++i) {
        if (e->candidateBytes[i] < target) {
            chosen = i;
            below = true;
            break;
        }
    }
    const int32_t* g = OVRA2_LevelTable;
    if (!below) {
        e->interpolatedLevel = g[3];
    } else if (chosen == 0) {
        e->interpolatedLevel = g[0];
    } else {
        // s < target <= p, so the two sizes differ.
        const double s = e->candidateBytes[chosen];
        const double p = e->candidateBytes[chosen - 1];
        // Linear interpolation between the two levels whose sizes enclose the target. With levels
        // 8 and 16, sizes 1000 and 600 and a target of 900, the share is -100 / -400 = 0.25 and
        // the result 8 + 2 = 10. The value is for the getter; the filter works at the chosen table
        // level.
        e->interpolatedLevel =
            g[chosen - 1] + OVRA2_ToInt(double(g[chosen] - g[chosen - 1]) * (target - p) / (s - p));
    }
    e->levelIndex = chosen;
    e->levelValue = g[chosen];
    // Filter and decoder are set for the page to begin again, but the line and byte counts of the
    // trial remain until ResetPass clears them.
    OVRA2_BlockFilter_SetLevel(e->filter, e->levelValue, 1);
    SetDecoderImage(e->decoder, e->width, e->height, 8 * e->bytesPerPixel);
}

// After a trial band: whether the trial has decided. The last band of the
// page decides whatever the sizes.
bool TryDecide(OVRA2_Engine* e) {
    // consumedTotal covers finished segments only, so the bytes of the segment in progress are
    // added to it.
    const int32_t consumed = e->ops.DecoderBytes(e->decoder) + e->consumedTotal;
    const bool last = e->linesRead >= e->height;
    if (!last) {
        if (consumed <= e->decisionQuantum) {
            return false;
        }
        const double r = double(CandidateSize(e, 3)) / double(consumed);
        // While candidate 3's code is still large against the input, the trial is extended by one
        // quantum at a time. With 1000000 input bytes and a decisionLimit of 200000, the quantum
        // grows from 50000 to at most 250000, and the first band past that decides.
        if (r > kTrialEnough && e->decisionQuantum <= e->decisionLimit) {
            e->decisionQuantum += std::max(1, OVRA2_ToInt(double(e->inputBytes) * kQuantumShare));
            return false;
        }
    }
    Decide(e, consumed);
    return true;
}

int32_t Fail(OVRA2_Engine* e, int32_t code) {
    e->result = code;
    return code;
}

// The input the segment's decoder consumed joins the engine's counts.
void AddDecoderBytes(OVRA2_Engine* e) {
    for (int k = 0; k < ovra::kStreams; ++k) {
        e->decoderBytes[k] += e->ops.DecoderStreamBytes(e->decoder, k);
        // The byte counts add up over the segments, but the read-ahead describes the decoder's
        // latest position and replaces the earlier value.
        e->inputReadAhead[k] = e->ops.DecoderStreamReadAhead(e->decoder, k);
    }
    e->consumedTotal += e->ops.DecoderBytes(e->decoder);
}

// Processes one decoder segment. A positive `skip` decodes that many lines and encodes nothing;
// otherwise complete bands are filtered and encoded, and lines that do not fill a band wait in the
// line buffers for the next segment. The result is not cleared here, so an earlier failure or
// over-target report is returned again.
int32_t RunSegment(OVRA2_Engine* e, int32_t skip, OVRA2_ReadFn read, void* const* readContexts,
                   OVRA2_WriteFn write, void* const* writeContexts, int32_t reserved) {
    const OVRA2_CoderOps& ops = e->ops;
    const int32_t readAtStart = e->linesRead;
    const bool trialAtStart = e->levelIndex < 0;
    if (ops.CheckDecoder(e->decoder) != 0) {
        return Fail(e, OVRA2_RESULT_DECODE_FAILED);
    }
    for (int32_t i = 0; skip == 0 && i < OVRA2_CANDIDATES; ++i) {
        if (ops.CheckEncoder(e->encoders[i]) != 0) {
            return Fail(e, OVRA2_RESULT_ENCODE_FAILED);
        }
    }
    if (ops.StartDecoder(e->decoder, read, readContexts) != 0) {
        return Fail(e, OVRA2_RESULT_DECODE_FAILED);
    }
    int32_t n = ops.DecoderLines(e->decoder);
    const bool encoding = skip <= 0;
    if (encoding) {
        // Lines left over from the previous segment are included, and inside the page only whole
        // bands count. With segments of 50 lines on a page of 200, the first encodes 48 and keeps
        // 2; the second has 50 + 50 - 48 = 52 and encodes 51.
        int32_t lines = n + e->linesRead - e->linesEncoded;
        if (n + e->linesRead < e->height) {
            lines -= lines % 3;
        }
        for (int32_t i = 0; i < OVRA2_CANDIDATES; ++i) {
            // `writeContexts` holds kStreams entries for each candidate, one candidate after the
            // other. All candidates are started in every encoding segment, even after one is
            // chosen, so entries are needed for all of them.
            if (ops.StartEncoder(e->encoders[i], write,
                                 writeContexts + ptrdiff_t(i) * ovra::kStreams, lines,
                                 reserved) != 0) {
                return Fail(e, OVRA2_RESULT_ENCODE_FAILED);
            }
        }
    }
    bool firstLine = true;
    if (!encoding) {
        // The lines a segment over target read are decoded again without
        // being encoded; the encoders stay idle and the result stays.
        for (int32_t l = 0; l < skip; ++l) {
            std::swap(e->lines[2], e->lines[3]);
            const int32_t r = firstLine ? ops.DecodeFirstLine(e->decoder, e->lines[3])
                                        : ops.DecodeLine(e->decoder, e->lines[3], e->lines[2]);
            if (r != 0) {
                return Fail(e, OVRA2_RESULT_DECODE_FAILED);
            }
            firstLine = false;
        }
        e->skipLines = 0;
        if (ops.FinishDecoder(e->decoder) != 0) {
            return Fail(e, OVRA2_RESULT_DECODE_FAILED);
        }
        AddDecoderBytes(e);
        return e->result;
    }
    const size_t lineBytes = size_t(e->width) * size_t(e->bytesPerPixel);
    bool firstBand = true;
    bool decided = false;
    // Lines below the page must still pass through the loop to fill the last band, hence the
    // second condition, which holds when n has run out at the page end. Inside the page the loop
    // stops with n at 0.
    while (e->linesEncoded < e->height && (n > 0 || e->linesRead >= e->height)) {
        const int32_t k = e->linesRead % 3;
        if (e->linesRead < e->height) {
            const int32_t r = firstLine ? ops.DecodeFirstLine(e->decoder, e->lines[k + 1])
                                        : ops.DecodeLine(e->decoder, e->lines[k + 1], e->lines[k]);
            if (r != 0) {
                return Fail(e, OVRA2_RESULT_DECODE_FAILED);
            }
            firstLine = false;
        } else {
            std::memcpy(e->lines[k + 1], e->lines[k], lineBytes);
        }
        ++e->linesRead;
        --n;
        if (k != 2) {
            continue;
        }
        std::memcpy(e->lines[8], e->lines[3], lineBytes);
        OVRA2_BlockFilter_FilterBand(e->filter, e->lines, e->state == 2 ? 1 : 0);
        std::swap(e->lines[0], e->lines[8]);
        if (e->levelIndex < 0) {
            for (int32_t i = 0; i < OVRA2_CANDIDATES; ++i) {
                // The candidates share one filtered band, which is raised in place from level to
                // level. They must therefore be encoded in table order, each before the next raise
                // changes the pixels.
                if (i > 0) {
                    OVRA2_BlockFilter_RaiseLevel(e->filter, e->lines, OVRA2_LevelTable[i]);
                }
                if (EncodeBand(e, i, firstBand) != 0) {
                    return Fail(e, OVRA2_RESULT_ENCODE_FAILED);
                }
            }
            if (TryDecide(e)) {
                decided = true;
                break;
            }
        } else if (EncodeBand(e, e->levelIndex, firstBand) != 0) {
            return Fail(e, OVRA2_RESULT_ENCODE_FAILED);
        }
        firstBand = false;
        e->linesEncoded += 3;
    }
    // A decision leaves the loop in the middle of a segment, so the decoder has not reached the
    // end of its code and is not asked to finish.
    if (!decided && ops.FinishDecoder(e->decoder) != 0) {
        return Fail(e, OVRA2_RESULT_DECODE_FAILED);
    }
    // The trial's code is discarded and covers part of the page only: its
    // size says nothing of the target, and lines to skip would shift the
    // next pass.
    if (!trialAtStart &&
        double(CandidateSize(e, e->levelIndex)) > double(e->targetBytes) * e->ratioFactor &&
        e->levelValue < kLevelCeiling) {
        e->skipLines = std::min(e->linesRead, e->height) - readAtStart;
        e->result = OVRA2_RESULT_OVER_TARGET;
    }
    {
        // All encoders were started, so all are finished, including those that encoded nothing.
        // The byte counts are read after that, so they include what finishing adds.
        for (int32_t i = 0; i < OVRA2_CANDIDATES; ++i) {
            const int32_t finished = ops.FinishEncoder(e->encoders[i]);
            // Code without its end is no code: the chosen candidate's
            // segment fails then (the trial's output is discarded anyway).
            if (finished != 0 && !trialAtStart && i == e->levelIndex) {
                e->result = OVRA2_RESULT_ENCODE_FAILED;
            }
            for (int k = 0; k < ovra::kStreams; ++k) {
                e->encoderBytes[i][k] += ops.EncoderStreamBytes(e->encoders[i], k);
            }
        }
    }
    AddDecoderBytes(e);
    return e->result;
}

} // namespace

// --- Operations -------------------------------------------------------------------------------

int32_t OVRA2_GetMemorySize(int32_t width, int32_t bytesPerPixel, int32_t mode) {
    if (!SizesValid(width, bytesPerPixel, mode)) {
        return 0;
    }
    const bool five = mode == 2;
    const int32_t bits = 8 * bytesPerPixel;
    const int64_t enc = ovra::CoreEnc::encoder_memory(width, bits, 0, true, false, five, 4);
    const int64_t dec = ovra::CoreDec::decoder_memory(width, bits, 0, true, false, five, 4);
    const int64_t filter = OVRA2_BlockFilter_GetMemorySize(width, bytesPerPixel, 0);
    if (enc <= 0 || dec <= 0 || filter <= 0) {
        return 0;
    }
    // Mirrors what OVRA2_Create sets up: engine, line block, encoders, decoder and filter, each
    // encoder and decoder with its unit. A change to the allocations there has to be repeated
    // here. The 64-bit sum is checked before it is narrowed, and a total beyond an int32 gives 0.
    const int64_t total =
        int64_t(ovra::block_bytes(sizeof(OVRA2_Engine))) +
        int64_t(ovra::block_bytes(LineBlockBytes(width, bytesPerPixel))) +
        OVRA2_CANDIDATES * (enc + int64_t(ovra::block_bytes(sizeof(OVRA2_EncoderUnit)))) + dec +
        int64_t(ovra::block_bytes(sizeof(OVRA2_DecoderUnit))) + filter;
    return total > INT32_MAX ? 0 : int32_t(total);
}

OVRA2_Engine* OVRA2_Create(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t inputBytes,
                           int32_t mode, OVRA2_AllocFn alloc, void* allocContext, OVRA2_FreeFn free,
                           void* freeContext) {
    if (!SizesValid(width, bytesPerPixel, mode) || height < 1 || inputBytes < 0) {
        return nullptr;
    }
    ovra::Allocator a;
    a.set(alloc, allocContext, free, freeContext);
    void* block = a.allocate(sizeof(OVRA2_Engine));
    if (block == nullptr) {
        return nullptr;
    }
    auto* e = new (block) OVRA2_Engine{};
    e->width = width;
    e->height = height;
    e->bytesPerPixel = bytesPerPixel;
    e->inputBytes = inputBytes;
    // At least 1, because OVRA2_SetRatio divides by it and an input of 0 bytes is accepted.
    e->decisionQuantum = std::max(1, OVRA2_ToInt(double(inputBytes) * kQuantumShare));
    e->mode = mode;
    e->allocator = a;
    e->ops = mode == 1 ? kOneStream : kFiveStreams;
    // A negative index marks the trial, so the first calls of OVRA2_Compress try the candidates
    // unless a level is set beforehand.
    e->levelIndex = -1;
    const int32_t bits = 8 * bytesPerPixel;
    bool ok = true;
    for (int32_t i = 0; ok && i < OVRA2_CANDIDATES; ++i) {
        e->encoders[i] = e->ops.CreateEncoder(width, height, bits, 1, 0, 0, alloc, allocContext,
                                              free, freeContext);
        ok = e->encoders[i] != nullptr;
    }
    if (ok) {
        e->decoder = e->ops.CreateDecoder(0, alloc, allocContext, free, freeContext);
        ok = e->decoder != nullptr;
    }
    if (ok) {
        // `mode` is 1 or 2 here, so the flag is 1 and the rate model gets the slope 6.0. The
        // filter owns no lines, since it works on the engine's.
        e->filter =
            OVRA2_BlockFilter_Create(width, height, bytesPerPixel, kFirstLevel, 1, 0, 1,
                                     mode != 0 ? 1 : 0, 0, alloc, allocContext, free, freeContext);
        ok = e->filter != nullptr;
    }
    if (ok) {
        e->decoder->segmentLines = kDefaultSegmentLines;
        SetDecoderImage(e->decoder, width, height, bits);
        e->lineBlock = static_cast<uint8_t*>(a.allocate(LineBlockBytes(width, bytesPerPixel)));
        ok = e->lineBlock != nullptr;
    }
    if (!ok) {
        // OVRA2_Destroy passes over encoders and a decoder that were not made. It calls through
        // ops, which is why the table is set before the first unit is created.
        OVRA2_Destroy(e);
        return nullptr;
    }
    std::memset(e->lineBlock, 0, LineBlockBytes(width, bytesPerPixel));
    for (int k = 0; k < 9; ++k) {
        // The 32 bytes in front are room for at least 8 pixels of 4 bytes. Behind the line remain
        // 64 x bytesPerPixel - 32 bytes: 32 for one-byte pixels, 224 for four-byte ones.
        e->lines[k] = e->lineBlock + 32 + ptrdiff_t(k) * (width + 64) * bytesPerPixel;
    }
    OVRA2_SetRatio(e, kDefaultRatio, kDefaultRatio);
    return e;
}

OVRA2_Engine* OVRA2_CreateDefault(int32_t width, int32_t height, int32_t bytesPerPixel,
                                  int32_t inputBytes, int32_t mode) {
    return OVRA2_Create(width, height, bytesPerPixel, inputBytes, mode, nullptr, nullptr, nullptr,
                        nullptr);
}

int32_t OVRA2_Destroy(OVRA2_Engine* e) {
    if (e == nullptr) {
        return 0;
    }
    for (OVRA2_EncoderUnit*& u : e->encoders) {
        u = u != nullptr ? e->ops.DestroyEncoder(u) : nullptr;
    }
    OVRA2_BlockFilter_Destroy(e->filter);
    if (e->decoder != nullptr) {
        e->ops.DestroyDecoder(e->decoder);
    }
    // Copied because the allocator is a member of the engine, whose destructor runs before its
    // block is released.
    const ovra::Allocator a = e->allocator;
    a.release(e->lineBlock);
    e->~OVRA2_Engine();
    a.release(e);
    return 0;
}

void OVRA2_SetRatio(OVRA2_Engine* e, double first, double second) {
    // A ratio that is not a positive number gives no target: keep the last.
    if (!(first > 0.0) || !(second > 0.0) || !std::isfinite(first) || !std::isfinite(second)) {
        return;
    }
    // The larger ratio gives the trial its target, while passes are held to the second. For a page
    // of 4000000 bytes and ratios 8 and 4, targetBytes is 500000, ratioFactor is 2 and a pass may
    // reach 1000000 bytes.
    const double m = std::max(first, second);
    e->ratio = second;
    e->ratioFactor = m / second;
    e->targetBytes =
        OVRA2_ToInt(double(e->width) * double(e->height) * double(e->bytesPerPixel) / m);
    // Limits how far the trial may be extended. With 300000 allowed bytes and a quantum of 50000,
    // c is 6 - 1 = 5, capped at 4, and the limit is 200000. If c is 0 or negative, the trial is
    // not extended at all.
    const int32_t c =
        OVRA2_ToInt(double(e->targetBytes) * e->ratioFactor / double(e->decisionQuantum) - 1.0);
    e->decisionLimit =
        int32_t(std::min<int64_t>(int64_t(std::min(c, 4)) * e->decisionQuantum, INT32_MAX));
}

void OVRA2_SetDecodeLines(OVRA2_Engine* e, int32_t lines) {
    // Values below 1 are ignored. A new value applies from the next StartDecoder on and should
    // match how the input was cut into segments, because the decoder is given this height.
    if (lines >= 1) {
        e->decoder->segmentLines = lines;
    }
}

void OVRA2_SetProtectedWidth(OVRA2_Engine* e, int32_t bytes) {
    OVRA2_BlockFilter_SetProtectedWidth(e->filter, bytes);
}

int32_t OVRA2_Compress(OVRA2_Engine* e, OVRA2_ReadFn read, void* const* readContexts,
                       OVRA2_WriteFn write, void* const* writeContexts, int32_t reserved) {
    if (read == nullptr || write == nullptr || readContexts == nullptr ||
        writeContexts == nullptr) {
        return Fail(e, OVRA2_RESULT_DECODE_FAILED);
    }
    // Outside state 2 the lines encoded so far are noted before the segment runs. A repeat pass,
    // state 2, encodes from the top until its lines read meet that mark, and then goes over to
    // state 3, where skipLines counts again.
    if (e->state != 2) {
        e->markLines = e->linesEncoded;
        RunSegment(e, e->skipLines, read, readContexts, write, writeContexts, reserved);
    } else {
        RunSegment(e, 0, read, readContexts, write, writeContexts, reserved);
        if (std::min(e->linesRead, e->height) == e->markLines) {
            e->state = 3;
        }
    }
    return e->result;
}

// Returns the index of the candidate, negative during the trial; the filter level itself comes
// from OVRA2_GetLevelValue.
int32_t OVRA2_GetLevel(OVRA2_Engine* e) {
    return e->levelIndex;
}

int32_t OVRA2_SetLevel(OVRA2_Engine* e, int32_t level) {
    // Index 0 ends the trial and directs the pass to the first encoder, whatever the level. The
    // first level set on a new engine gives state 1, a later one the repeat state 2.
    e->levelIndex = 0;
    e->levelValue = level;
    e->state = e->state == 0 ? 1 : 2;
    ResetPass(e, 1);
    return e->result;
}

int32_t OVRA2_SetMaxLevel(OVRA2_Engine* e, int32_t predictable) {
    e->levelIndex = 0;
    // 255 is below kLevelCeiling, so a segment at this level can still be reported as over target.
    e->levelValue = 255;
    e->state = e->state == 0 ? 1 : 2;
    e->skipLines = 0;
    ResetPass(e, predictable != 0 ? 1 : 0);
    return e->result;
}

int32_t OVRA2_NextPass(OVRA2_Engine* e) {
    // The rate needs a chosen candidate and a band it encoded; without them
    // the engine stays as it is.
    if (e->levelIndex < 0 || e->linesEncoded <= 0) {
        return OVRA2_RESULT_GAVE_UP;
    }
    int64_t bytes = 0;
    for (int k = 0; k < ovra::kStreams; ++k) {
        bytes += e->encoderBytes[e->levelIndex][k];
    }
    // Both rates are in bits per pixel. For 450000 bytes from 300 lines of 1000 pixels, achieved
    // is 12; with 4 bytes per pixel and a ratio of 4, target is 32 / 4 = 8. The bytes must be
    // summed before ResetPass clears them.
    const double achieved = double(bytes) / double(e->linesEncoded) / double(e->width) * 8.0;
    const double target = double(e->bytesPerPixel) * 8.0 / e->ratio;
    e->levelValue = OVRA2_BlockFilter_NextLevel(e->filter, e->levelValue, achieved, target);
    // When the rate model gives up, the pass is not reset: the counts and the state stay, though
    // levelValue already holds the returned level.
    if (OVRA2_BlockFilter_GetError(e->filter) == -3) {
        e->result = OVRA2_RESULT_GAVE_UP;
        return e->result;
    }
    e->skipLines = 0;
    ResetPass(e, 1);
    e->state = 2;
    return e->result;
}

void OVRA2_KeepFirstByte(OVRA2_Engine* e) {
    OVRA2_BlockFilter_KeepFirstByte(e->filter);
}

int32_t OVRA2_GetLinesEncoded(const OVRA2_Engine* e) {
    return e->linesEncoded;
}

// Counts finished segments of the current pass; there is nothing to report while no candidate is
// chosen.
int32_t OVRA2_GetChosenStreamBytes(const OVRA2_Engine* e, int32_t stream) {
    if (e->levelIndex < 0 || stream < 0 || stream >= ovra::kStreams) {
        return 0;
    }
    return e->encoderBytes[e->levelIndex][stream];
}

int32_t OVRA2_GetInputStreamBytes(const OVRA2_Engine* e, int32_t stream) {
    return stream >= 0 && stream < ovra::kStreams ? e->decoderBytes[stream] : 0;
}

int32_t OVRA2_GetInputReadAhead(const OVRA2_Engine* e, int32_t stream) {
    return stream >= 0 && stream < ovra::kStreams ? e->inputReadAhead[stream] : 0;
}

int32_t OVRA2_GetInterpolatedLevel(const OVRA2_Engine* e) {
    return e->interpolatedLevel;
}

int32_t OVRA2_GetResult(const OVRA2_Engine* e) {
    return e->result;
}

int32_t OVRA2_GetTargetBytes(const OVRA2_Engine* e) {
    return e->targetBytes;
}

int32_t OVRA2_GetInputBytes(const OVRA2_Engine* e) {
    return e->inputBytes;
}

// These are the sizes Decide compared with its target, so they cover the trial's share of the page
// and stay the same in later passes.
int32_t OVRA2_GetCandidateBytes(const OVRA2_Engine* e, int32_t candidate) {
    return candidate >= 0 && candidate < OVRA2_CANDIDATES ? e->candidateBytes[candidate] : 0;
}

int32_t OVRA2_GetLevelValue(const OVRA2_Engine* e) {
    return e->levelValue;
}
