// The KT40 encoder stage (see ES_KT40Encoder.h): creation, the stage
// operations, targets, passes and the re-encoding of a page.
#include "ES_KT40Encoder.h"

#include <cmath>
#include <cstring>

#include "ES_Factory.h"
#include "ES_KT40Code.h"
#include "ES_OVRADecoder.h"
#include "SIF_Registry.h"
#include "SIF_Resource.h"
#include "vast/saturate.h"

namespace {

// Codes a page's raster into a stream as KT40 and keeps trying parameter sets and strategies until
// the result meets its byte targets. The caller starts a page, then a raster, hands over the lines
// from top to bottom and finishes the raster. Each line is coded by the step of the current
// strategy against the reference line kept from the line before. If the first pass ends over
// target, its own code is decoded again and fed line by line through the same line operation with
// the next set or strategy. The encoder record carries what the passes share: the line coder, the
// stream window, the reference line and the current set and strategy.
constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encoder";

// Lines of the module's fatal reports (part of the message).
constexpr int32_t kLineFirstStrategy = 250;
constexpr int32_t kLineParameterSets = 257;
constexpr int32_t kLineReservedBit = 264;
constexpr int32_t kLineFrontDepth = 275;
constexpr int32_t kLineBackDepth = 281;
constexpr int32_t kLineOneByteTag = 457;
constexpr int32_t kLineComponentOrder = 478;
constexpr int32_t kLineFourByteDepth = 492;
constexpr int32_t kLineKind4Tag = 498;
constexpr int32_t kLineKind = 505;
constexpr int32_t kLineSetup = 513;
constexpr int32_t kLineTargets = 521;
constexpr int32_t kLinePassStart = 526;
constexpr int32_t kLineOpenReader = 1146;
constexpr int32_t kLineDecoder = 1157;
constexpr int32_t kLineDecoderDestroy = 1172;
constexpr int32_t kLineDecoderDestroyAtEnd = 1194;
constexpr int32_t kLineReencodeStart = 1220;
constexpr int32_t kLineDecoderStartPage = 1236;
constexpr int32_t kLineDecoderStartRaster = 1242;
constexpr int32_t kLineDecoderLine = 1253;
constexpr int32_t kLineReencodeLine = 1260;
constexpr int32_t kLineDecoderFinish = 1281;
constexpr int32_t kLineDecoderEndPage = 1287;
constexpr int32_t kLineReencodeEndPage = 1295;
constexpr int32_t kLineNextTargets = 1374;

constexpr const char* kStrategyNames[ES_KT40_STRATEGY_COUNT] = {"KT40-OVRA", "KT40-ImageReduction",
                                                                "KT40-FullRaster", "KT40-Disc40"};

// Room for what may precede or follow a line's worst case: a pending run
// carried in from the line before (25 bits), a row switch (6), the waiting
// bits of a partial byte, and the end of data.
constexpr int32_t kReserveSlack = 16;

// The fifth candidate the OVRA page decoder reads: x - 8 for one-byte
// pixels, two to the right above for four-byte ones.
int32_t DecoderFifthDistance(int32_t workBytes) {
    return workBytes == 1 ? 8 : 1;
}

int32_t Components(const ES_PixelFormat& f) {
    return f.bytesPerPixel;
}

// One-byte kinds take one component, the others four.
bool ComponentsFit(const ES_PixelFormat& f) {
    if (f.colourType == 0 || f.colourType == 1) {
        return Components(f) == 1;
    }
    return Components(f) == 4;
}

// Folds colour kinds that can stand in for one another: 0 and 1 give 0, 2 and 3 give 1, the rest
// give 2. RasterFits compares these classes, so a set of kind 2 accepts a raster of kind 3 but not
// one of kind 4.
int32_t KindClass(int32_t kind) {
    return kind <= 1 ? 0 : kind <= 3 ? 1 : 2;
}

// The last strategy comes from a four-bit field and may exceed the table: a value of 9 is taken as
// 3. The stored field itself stays as it was given.
int32_t EffectiveLast(const ES_KT40Encoder* e) {
    return e->lastStrategy < ES_KT40_STRATEGY_COUNT - 1 ? e->lastStrategy
                                                        : ES_KT40_STRATEGY_COUNT - 1;
}

const char* StrategyName(int32_t s) {
    return s >= 0 && s < ES_KT40_STRATEGY_COUNT ? kStrategyNames[s] : "KT40-?";
}

void Fatal(const ES_KT40Encoder* e, int32_t line) {
    ES_KT40Encoder_Fatal(e, kModule, line);
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
// ReleasePass relies on this, since it also runs when a pass has already been given back.
void ReleaseLine(ES_KT40Encoder* e, ES_Line*& line) {
    if (line != nullptr) {
        ES_BandStore_ReleaseLine(e->store, line);
        line = nullptr;
    }
}

// --- stream window ---------------------------------------------------------

bool Reserve(ES_KT40Encoder* e, int32_t bytes) {
    // Succeeds if the stream is writing and reports at least the room asked for. The call may
    // flush and so move the cursor, which is why block and blockPos are set again from the stream
    // after it.
    ES_Stream* s = e->stream;
    return s->buffer.direction == ES_STREAM_WRITING && s->Reserve(s, bytes) >= bytes;
}

int32_t StreamOffset(const ES_KT40Encoder* e) {
    return int32_t(e->stream->buffer.cursor - e->stream->buffer.start);
}

// --- the pass ----------------------------------------------------------------

// The blank line above the page: the fill colour from the left margin to
// the right one.
void MakeBlankEdge(ES_KT40Encoder* e, ES_Line* line) {
    const uint8_t fill = uint8_t(e->coder.fillByte);
    const int32_t flag = e->fillTag & ES_FLAG_TAG_MASK;
    // Both ends of a span are inclusive. For a width of 100 the middle span is 0..99 and the right
    // margin starts at 100, so the three spans meet without gap or overlap.
    const auto span = [&](ES_Edge& s, int32_t x0, int32_t x1) {
        s.flags = flag;
        s.x0 = int16_t(x0);
        s.x1 = int16_t(x1);
        std::memset(s.paint.colour, fill, 4);
    };
    span(line->edges[-1], -ES_KT40_EDGE_LEFT, -1);
    span(line->edges[0], 0, e->width - 1);
    span(line->edges[1], e->width, e->width + ES_KT40_EDGE_RIGHT - 1);
    // Counts the middle span alone; the margin spans sit at index -1 and just past the count.
    line->edgeCount = 1;
    line->rasterMode = 0;
}

void FreeCoderBuffers(ES_KT40Encoder* e) {
    if (e->coder.lineBuffer != nullptr) {
        SYS_OutputFree(e->pool, e->coder.lineBuffer);
        e->coder.lineBuffer = nullptr;
    }
    if (e->coder.errorBuffer != nullptr) {
        SYS_OutputFree(e->pool, e->coder.errorBuffer);
        e->coder.errorBuffer = nullptr;
    }
}

// Candidates numbered in list order and the whole adaptive state cleared.
void ES_KT40Encoder_ResetCoder(ES_KT40Encoder* e) {
    ES_KT40LineCoder& c = e->coder;
    ES_KT40LineCoder_InitCandidates(&c);
    for (int32_t k = 0; k < 5; ++k) {
        // positions is the inverse of the coder's candidate list: it gives the place in the list
        // for a candidate's number. At the start both orders are the same, and RestoreCoder has to
        // rebuild it whenever it puts an older list back.
        e->positions[k] = k;
    }
    c.bitAcc = 0;
    c.bitCount = 0;
    c.lineNumber = 0;
    c.pendingRun = 0;
    c.modeIndex = 0;
    c.lastRun = 0;
    c.codeRow = 0;
}

// Readies the line coder for a pass from the values StartPass has just taken out of the parameter
// set. Pixel type, work bytes and fill byte must already stand, as the buffer size and its first
// content come from them.
int ES_KT40Encoder_InitCoder(ES_KT40Encoder* e) {
    ES_KT40LineCoder& c = e->coder;
    c.toleranceValue = e->tolerance;
    ES_KT40LineCoder_SetFifthDistance(&c, e->fifthDistance);
    FreeCoderBuffers(e);
    // Strategy 0 runs without the two work buffers and leaves both pointers null. For the others,
    // a width of 1000 with four work bytes gives (1000 + ES_KT40_SLOT_EXTRA) * 8 bytes in each
    // buffer.
    if (e->strategy != 0) {
        const size_t bytes = size_t(e->width + ES_KT40_SLOT_EXTRA) * size_t(c.workBytes) * 2;
        c.lineBuffer = static_cast<uint8_t*>(SYS_OutputAlloc(e->pool, bytes));
        c.errorBuffer = static_cast<uint8_t*>(SYS_OutputAlloc(e->pool, bytes));
        if (c.lineBuffer == nullptr || c.errorBuffer == nullptr) {
            // One of the two allocations may have succeeded, so both pointers go through the
            // release.
            FreeCoderBuffers(e);
            return -1;
        }
        std::memset(c.lineBuffer, int(c.fillByte), bytes);
        std::memset(c.errorBuffer, 0, bytes);
    }
    c.errorClean = 0;
    c.block = e->stream->buffer.start;
    c.blockPos = 0;
    ES_KT40Encoder_ResetCoder(e);
    return 0;
}

// Gives back what a pass holds: the reference line, the kept line, the
// coder's buffers and the DS40 ring.
void ES_KT40Encoder_ReleasePass(ES_KT40Encoder* e) {
    ReleaseLine(e, e->reference);
    // The kept line is dropped here without being released: PutLine settles its ownership before
    // it returns, either as the new reference or back to the store.
    e->kept = nullptr;
    if (e->ds40.ring != nullptr) {
        ES_KT40Encode_Disc40_Release(e);
    }
    FreeCoderBuffers(e);
    e->passActive = 0;
}

// Sets up a pass for the current strategy and set, after giving back whatever an earlier pass
// held. SetTargets must have filled the strategy's entry first. From the reference line on, a
// failure has to go through ReleasePass, since the pass then holds something.
int ES_KT40Encoder_StartPass(ES_KT40Encoder* e) {
    if (e->strategy < 0 || e->strategy >= ES_KT40_STRATEGY_COUNT) {
        return -1;
    }
    ES_KT40Encoder_ReleasePass(e);
    const ES_KT40ParameterSet& set = e->entry.sets[e->currentSet];
    e->tolerance = set.tolerance;
    e->fifthDistance = set.fifthDistance;
    e->stepB = set.stepB;
    e->stepC = set.stepC;
    e->blockD = set.blockD;
    // A block size below 1 in the table counts as 1, both for the Disc40 setup and in the
    // messages.
    e->blockE = set.blockE < 1 ? 1 : set.blockE;
    e->lineOver = 0;
    e->pageOver = 0;
    e->pageBytes = 0;
    e->largestLine = 0;
    e->largestLineIndex = 0;
    e->stepFailed = 0;
    if (!Reserve(e, e->outputReserve + kReserveSlack)) {
        return -1;
    }
    e->reference = ES_BandStore_GetLine(e->store);
    if (e->reference == nullptr) {
        return -1;
    }
    MakeBlankEdge(e, e->reference);
    e->maskSlot = 0x8000001Fu;
    if (ES_KT40Encoder_InitCoder(e) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        return -1;
    }
    // Follows InitCoder, which has put the pass's tolerance value in the coder.
    ES_KT40LineCoder_SetToleranceRule(&e->coder, ES_KT40ToleranceDefault, nullptr);
    if (e->strategy == 3 && ES_KT40Encode_Disc40_Setup(e, e->width, e->height, e->blockE,
                                                       e->pixelClass, e->blockD) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        return -1;
    }
    // Set last, so PutLine and FinishRaster refuse to work on a pass whose setup did not complete.
    e->passActive = 1;
    return 0;
}

// --- messages ----------------------------------------------------------------

void ReportLine(const ES_KT40Encoder* e) {
    // The achieved ratio is worked back from the target: target times ratio is about the raw size
    // of the line. With a target of 1000 bytes at ratio 4, a line of 1600 bytes shows as 1000 * 4
    // / 1600 = 2.5. A size of 0 is counted as 1 to avoid dividing by zero.
    ES_LogMessage(e->pool, "Line(%d) Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f)\n",
                  e->coder.lineNumber, StrategyName(e->strategy), e->tolerance, e->blockD,
                  e->blockE, long(e->lineBytes),
                  double(e->lineTarget) * double(e->lineRatio) /
                      double(e->lineBytes > 0 ? e->lineBytes : 1),
                  long(e->lineTarget), double(e->lineRatio));
}

double PageRatioAchieved(const ES_KT40Encoder* e, int64_t total) {
    return double(e->pageTarget) * double(e->pageRatio) / double(total > 0 ? total : 1);
}

// "Page(n) ..." with an optional "line<n>" part.
void ReportPage(const ES_KT40Encoder* e, int64_t total, bool ok, bool pass) {
    // Both message texts take the same arguments in the same order, so a change to one format
    // needs the same change in the other. A re-encode pass adds the line number the coder reached,
    // which tells where a stopped pass ended.
    char head[64];
    if (pass) {
        std::snprintf(head, sizeof(head), "Page(%d) line<%d>", e->pageNumber, e->coder.lineNumber);
    } else {
        std::snprintf(head, sizeof(head), "Page(%d)", e->pageNumber);
    }
    ES_LogMessage(e->pool,
                  ok ? "%s OK, %s(%d,%d,%d), %ld byte(%f) <= target %ld byte(%f), maxLine(%d) = "
                       "%ld byte\n"
                     : "%s Fail, %s(%d,%d,%d), %ld byte(%f) > target %ld byte(%f), maxLine(%d) = "
                       "%ld byte\n",
                  head, StrategyName(e->strategy), e->tolerance, e->blockD, e->blockE, long(total),
                  PageRatioAchieved(e, total), long(e->pageTarget), double(e->pageRatio),
                  e->largestLineIndex, long(e->largestLine));
}

// --- the page end ---------------------------------------------------------------

// The end of data (a pending run, the escape, 111, and the last byte filled
// with 1 bits) at the line coder's block position.
void ES_KT40Encoder_WriteEndCode(ES_KT40Encoder* e) {
    ES_KT40PutEndOfData(&e->coder);
}

// Writes the end of data behind the page's code; its bytes, or -1.
int32_t ES_KT40Encoder_FinishPage(ES_KT40Encoder* e, int64_t* total) {
    if (!Reserve(e, kReserveSlack)) {
        return -1;
    }
    ES_KT40LineCoder& c = e->coder;
    // The coder addresses its output as a block and a position, and the reservation may have moved
    // either. The waiting bits stay in the coder and are completed by the end code.
    c.block = e->stream->buffer.start;
    c.blockPos = StreamOffset(e);
    const int32_t start = c.blockPos;
    ES_KT40Encoder_WriteEndCode(e);
    const int32_t n = c.blockPos - start;
    // The end code's bytes enter the total but not pageBytes, which goes on counting line code
    // alone.
    e->stream->buffer.cursor += n;
    *total = e->pageBytes + n;
    return n;
}

// Page totals are 64 bits wide while the stage returns an int: 3000000000 bytes come back as
// 2147483647.
int32_t Saturated(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// One re-encode pass over the decoded first pass; the page total when the
// page fits, 0 when it does not, -1 on failure.
int32_t ES_KT40Encoder_EncodePass(ES_KT40Encoder* e, ES_Stage* decoder) {
    // SetTargets failed for this strategy. Returning 0 rather than -1 makes it look like a page
    // that did not fit, and the caller moves on to the next candidate.
    if (!e->targetsValid) {
        return 0;
    }
    if (ES_KT40Encoder_StartPass(e) != 0) {
        Fatal(e, kLineReencodeStart);
        return -1;
    }
    if (ES_SpoolStream_Restart(e->stream) == nullptr) {
        ES_KT40Encoder_ReleasePass(e);
        Fatal(e, kLineReencodeStart);
        return -1;
    }
    // The writer's window may have moved.
    e->coder.block = e->stream->buffer.start;
    if (decoder->StartPage(decoder, e->side, nullptr) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        Fatal(e, kLineDecoderStartPage);
        return -1;
    }
    if (decoder->StartRaster(decoder, e->width, e->height, &e->raster) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        ES_OVRADecoder_Abort(decoder);
        decoder->EndPage(decoder, 0);
        Fatal(e, kLineDecoderStartRaster);
        return -1;
    }
    // Once the decoder has a page and a raster open, a failure has to abort the raster and end the
    // page as well. The decoder is used again for the next pass, which begins with StartPage.
    const auto abandon = [&](int32_t line) {
        ES_KT40Encoder_ReleasePass(e);
        ES_OVRADecoder_Abort(decoder);
        decoder->EndPage(decoder, 0);
        Fatal(e, line);
        return -1;
    };
    for (int32_t y = 0; y < e->height; ++y) {
        ES_Line* line = decoder->GetLine(decoder);
        if (line == nullptr) {
            return abandon(kLineDecoderLine);
        }
        // PutLine takes over the decoded line, on failure too, so this loop has nothing to
        // release.
        if (e->ops.PutLine(&e->ops, line) < 0) {
            return abandon(kLineReencodeLine);
        }
        // A single line over its target, or a page already over, decides the pass, and coding the
        // remaining lines would not change that.
        if (e->lineOver != 0 || e->pageOver != 0) {
            break;
        }
    }
    const bool stopped = e->lineOver != 0 || e->pageOver != 0;
    // A stopped pass has not fetched the lines that remain, so the decoder is aborted instead of
    // finished.
    const int finished = stopped ? ES_OVRADecoder_Abort(decoder) : decoder->FinishRaster(decoder);
    if (finished < 0) {
        ES_KT40Encoder_ReleasePass(e);
        decoder->EndPage(decoder, 0);
        Fatal(e, kLineDecoderFinish);
        return -1;
    }
    if (decoder->EndPage(decoder, 0) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        Fatal(e, kLineDecoderEndPage);
        return -1;
    }
    ReleaseLine(e, e->reference);
    int64_t total = 0;
    // The end code is written and the stream closed for a stopped pass too. Its total then covers
    // the lines coded so far, not the whole page.
    if (ES_KT40Encoder_FinishPage(e, &total) < 0 || e->stream->Close(e->stream) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        Fatal(e, kLineReencodeEndPage);
        return -1;
    }
    int32_t result = 0;
    // PutLine reports a line over its target, so no page message is added here.
    if (e->lineOver != 0) {
        result = 0;
    } else if (total > e->pageTarget || e->pageOver != 0) {
        ReportPage(e, total, false, true);
    } else {
        ReportPage(e, total, true, true);
        // 0 means "does not fit" to the caller, so a page that fits has to return at least 1.
        result = total > 0 ? Saturated(total) : 1;
    }
    ES_KT40Encoder_ReleasePass(e);
    return result;
}

// Replaces the result only when the destruction fails. A page that met its targets is then still
// returned as a failure.
void DestroyDecoder(ES_KT40Encoder* e, ES_Stage* decoder, int32_t line, int32_t* result) {
    if (decoder->Destroy(decoder) != 0) {
        Fatal(e, line);
        *result = -1;
    }
}

int32_t CannotGuarantee(const ES_KT40Encoder* e) {
    ES_LogMessage(e->pool, "Can't guarantee this page(%d)\n", e->pageNumber);
    return -1;
}

// Works through the sets and strategies that remain after the first pass, with one decoder reading
// that pass's code again for every try. Gives the total of the first try that fits, or -1.
// FinishRaster has already moved on to the next set before calling.
int32_t ES_KT40Encoder_ReencodePage(ES_KT40Encoder* e) {
    // The page decoder reads one fifth candidate; a first pass that coded
    // another one cannot be read back.
    if (e->firstFifth != DecoderFifthDistance(e->coder.workBytes)) {
        return CannotGuarantee(e);
    }
    ES_Stream* reader = ES_SpoolStream_OpenReader(e->stream);
    if (reader == nullptr) {
        Fatal(e, kLineOpenReader);
        return -1;
    }
    // The reference is taken for the decoder before it exists, and is given back here if the
    // creation fails.
    ES_BandStore_AddRef(e->store);
    ES_Stage* decoder =
        ES_OVRADecoder_Create(e->front.value, e->front.word, &e->front.format, e->back.value,
                              e->back.word, &e->back.format, e->store, reader, nullptr, e->pool);
    if (decoder == nullptr) {
        ES_BandStore_Release(e->store);
        Fatal(e, kLineDecoder);
        return -1;
    }
    ES_OVRADecoder_SetSlots(decoder, nullptr);
    // Ends because NextParameterSet raises either the set or the strategy on each call. With the
    // last strategy 3, the loop stops when strategy reaches 4. A pass that failed and a pass that
    // did not fit are treated alike: both lead to the next try.
    while (e->strategy <= EffectiveLast(e)) {
        int32_t result = ES_KT40Encoder_EncodePass(e, decoder);
        if (result > 0) {
            DestroyDecoder(e, decoder, kLineDecoderDestroy, &result);
            return result;
        }
        ES_KT40Encoder_NextParameterSet(e);
    }
    CannotGuarantee(e);
    int32_t result = -1;
    DestroyDecoder(e, decoder, kLineDecoderDestroyAtEnd, &result);
    return -1;
}

// --- the stage operations ------------------------------------------------------

int ES_KT40Encoder_StartPage(ES_Stage* s, int32_t side, const ES_PageRecord* record) {
    // Any side other than 0 takes the front set. The set's word holds the tag depth in its low
    // byte and the tag flag in its top byte: 0x01000008 gives depth 8 and flag 1. setFormat points
    // into the encoder's own copy of the set.
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    e->side = side != 0 ? 1 : 0;
    const ES_KT40FormatterSet& set = e->side != 0 ? e->front : e->back;
    e->value = set.value;
    e->tagDepth = int32_t(set.word & 0xFF);
    e->tagFlag = int32_t(set.word >> 24);
    e->setFormat = &set.format;
    e->pageRecord = record;
    return 0;
}

int ES_KT40Encoder_EndPage(ES_Stage* s, int32_t) {
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    // Covers a page that ends without FinishRaster. Clearing the side and the set below makes
    // StartRaster refuse until the next StartPage.
    ES_KT40Encoder_ReleasePass(e);
    e->pageRecord = nullptr;
    e->setFormat = nullptr;
    e->value = 0;
    e->tagDepth = 0;
    e->tagFlag = 0;
    e->side = ES_KT40_NO_SIDE;
    return 0;
}

// Pixel type and class from the side's set and the raster's component
// order; the refusal's line and result otherwise.
bool ChoosePixelType(ES_KT40Encoder* e, uint32_t* type, int32_t* result) {
    const int32_t kind = e->setFormat->colourType;
    const int32_t order = e->raster.extraPosition;
    const int32_t depth = e->tagDepth;
    const auto refuse = [&](int32_t line, int32_t r) {
        Fatal(e, line);
        *result = r;
        return false;
    };
    if (kind == 0 || kind == 1) {
        if (depth == 8) {
            // This refusal, and the one for kind 4 with a tag, returns 1 where the others return
            // -1. StartRaster passes the value on unchanged, so its caller can tell the two apart.
            return refuse(kLineOneByteTag, 1);
        }
        *type = 0;
        e->pixelClass = ES_DS40_CLASS_ONE_BYTE;
        return true;
    }
    if (kind == 2 || kind == 3) {
        if (depth == 0) {
            if (order != 1 && order != 2) {
                return refuse(kLineComponentOrder, -1);
            }
            *type = order == 1 ? 5 : 4;
            e->pixelClass = ES_DS40_CLASS_FOUR;
            return true;
        }
        if (depth == 8) {
            // The tag byte is byte 0 of a tag-first pixel and byte 3 of the
            // other, and the pre-filter keeps that byte.
            *type = e->tagFlag != 0 ? 55 : 31;
            e->pixelClass = e->tagFlag != 0 ? ES_DS40_CLASS_TAG_FIRST : ES_DS40_CLASS_TAG_LAST;
            return true;
        }
        return refuse(kLineFourByteDepth, -1);
    }
    if (kind == 4) {
        if (depth == 8) {
            return refuse(kLineKind4Tag, 1);
        }
        *type = 3;
        e->pixelClass = ES_DS40_CLASS_FOUR;
        return true;
    }
    return refuse(kLineKind, -1);
}

// The tools every strategy that may run needs.
bool ToolsPresent(const ES_KT40Encoder* e) {
    // The first strategy runs even when the last one is set below it. With first 2 and last 1, the
    // check therefore covers strategy 2 instead of nothing.
    const int32_t last = EffectiveLast(e) > e->firstStrategy ? EffectiveLast(e) : e->firstStrategy;
    for (int32_t s = e->firstStrategy; s <= last; ++s) {
        // Matches the skip in NextParameterSet. Strategy 1 as the first strategy is not skipped
        // there, so its tools are checked whatever the tag depth.
        if (s == 1 && s != e->firstStrategy && e->tagDepth == 0) {
            continue; // skipped without a tag plane
        }
        switch (s) {
        case 0:
            if (e->strictMatch == nullptr || e->diff == nullptr) {
                return false;
            }
            break;
        case 1:
            if (e->strictMatch == nullptr || e->diff == nullptr || e->approxMatch == nullptr ||
                e->maem == nullptr) {
                return false;
            }
            break;
        default:
            if (e->lineEncoder == nullptr) {
                return false;
            }
            break;
        }
    }
    return true;
}

// Chosen once per raster for all four strategies, because a re-encode pass changes the strategy
// without coming back here. A selector may return null; ToolsPresent then decides whether a
// strategy in the range needs that tool.
void ES_KT40Encoder_SelectTools(ES_KT40Encoder* e, uint32_t type) {
    const uint32_t features = CPU_GetFeatures();
    e->steps[0] = ES_KT40Encode_OVRA_Step;
    e->steps[1] = ES_KT40Encode_ImageReduction_Step;
    e->steps[2] = ES_KT40Encode_FullRaster_Step;
    e->steps[3] = ES_KT40Encode_Disc40_Step;
    e->strictMatch = ES_KT40Encode_SelectStrictMatch(&e->raster, e->pool);
    e->diff = ES_KT40Encode_SelectDiff(&e->raster, e->tagDepth, e->tagFlag, e->pool);
    e->approxMatch = ES_KT40Encode_SelectApproxMatch(type, features);
    e->maem = ES_KT40Encode_SelectMAEM(type, features, e->pool);
    e->lineEncoder = ES_KT40Encode_SelectLineEncoder(type, features, e->pool);
}

// The side's set and the raster must describe the same pixels, with the
// component count their kind takes, on lines the band store can hold.
bool RasterFits(const ES_KT40Encoder* e, int32_t workBytes) {
    const ES_BandStore* store = e->store;
    return ComponentsFit(*e->setFormat) && ComponentsFit(e->raster) &&
           KindClass(e->raster.colourType) == KindClass(e->setFormat->colourType) &&
           e->width >= 1 && e->width <= store->width && e->height >= 0 &&
           store->alignedLeft >= ES_KT40_EDGE_LEFT && store->alignedRight >= ES_KT40_EDGE_RIGHT &&
           store->bytesPerPixel >= workBytes;
}

int ES_KT40Encoder_Setup(ES_KT40Encoder* e, uint32_t type) {
    // The order matters: SetPixelType fills in workBytes, which RasterFits then compares with the
    // store, and fillByte, from which the fill tag is made below.
    if (ES_KT40Encoder_SetPixelType(e, type) != 0 || !RasterFits(e, e->coder.workBytes)) {
        return -1;
    }
    // The mask has as many low bits set as the tag is deep: depth 8 gives 255, depth 0 gives 0.
    e->tagMask = uint8_t(e->tagDepth == 0 ? 0 : 255 >> (8 - e->tagDepth));
    e->tagToLevel = SIF_GetTagToLevelTable();
    e->fillTag = uint8_t(SIF_LevelToTag(e->coder.fillByte));
    ES_KT40Encoder_SelectTools(e, type);
    return ToolsPresent(e) ? 0 : -1;
}

int ES_KT40Encoder_StartRaster(ES_Stage* s, int32_t width, int32_t height,
                               const ES_PixelFormat* format) {
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    if (e->side == ES_KT40_NO_SIDE || e->setFormat == nullptr || format == nullptr) {
        return -1;
    }
    // Has to come before Setup, which clears the whole line coder: buffers still held from an
    // earlier pass would lose their pointers there.
    ES_KT40Encoder_ReleasePass(e);
    e->width = width;
    e->height = height;
    e->raster = *format;
    uint32_t type = 0;
    int32_t refused = 0;
    if (!ChoosePixelType(e, &type, &refused)) {
        return refused;
    }
    if (ES_KT40Encoder_Setup(e, type) != 0) {
        Fatal(e, kLineSetup);
        return -1;
    }
    // SetTargets looks up its table by this strategy, and StartPass in turn reads the set that
    // SetTargets selects, so the three steps keep this order.
    e->strategy = e->firstStrategy;
    if (ES_KT40Encoder_SetTargets(e) != 0) {
        Fatal(e, kLineTargets);
        return -1;
    }
    if (ES_KT40Encoder_StartPass(e) != 0) {
        Fatal(e, kLinePassStart);
        return -1;
    }
    // Later passes overwrite the coder's distance. ReencodePage needs the one the first pass was
    // coded with, since that is the code it reads back.
    e->firstFifth = e->coder.fifthDistance;
    return 0;
}

// Spans that tile 0..width-1, at most one per pixel.
bool LineFits(const ES_KT40Encoder* e, const ES_Line* line) {
    // For a width of 10, the spans 0..3 and 4..9 pass; 0..3 and 5..9 fail on the gap, and 0..3
    // alone fails at the end because next stops at 4.
    if (line->edgeCount < 1 || line->edgeCount > e->width) {
        return false;
    }
    int32_t next = 0;
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& span = line->edges[i];
        if (span.x0 != next || span.x1 < span.x0) {
            return false;
        }
        next = span.x1 + 1;
    }
    return next == e->width;
}

// What a line retry winds back besides the line coder.
struct LineMark {
    int32_t offset;
    int64_t pageBytes;
    int32_t largestLine;
    int32_t largestLineIndex;
};

void ES_KT40Encoder_SaveCoder(ES_KT40Encoder* e, LineMark* mark) {
    e->saved = e->coder;
    *mark = {StreamOffset(e), e->pageBytes, e->largestLine, e->largestLineIndex};
}

// Puts back the coder state that a step moves on while coding a line. Any new coder field that one
// line hands to the next has to be added here, or a retry starts from what the abandoned attempt
// left.
void RestoreCoder(ES_KT40Encoder* e, const LineMark& mark) {
    ES_KT40LineCoder& c = e->coder;
    const ES_KT40LineCoder& s = e->saved;
    c.toleranceValue = s.toleranceValue;
    c.block = s.block;
    c.blockPos = s.blockPos;
    c.bitAcc = s.bitAcc;
    c.bitCount = s.bitCount;
    std::memcpy(c.candidates, s.candidates, sizeof(c.candidates));
    std::memcpy(c.mtf, s.mtf, sizeof(c.mtf));
    std::memcpy(c.diffusion, s.diffusion, sizeof(c.diffusion));
    c.lineNumber = s.lineNumber;
    c.pendingRun = s.pendingRun;
    c.modeIndex = s.modeIndex;
    c.lastRun = s.lastRun;
    c.codeRow = s.codeRow;
    for (int32_t k = 0; k < 5; ++k) {
        // If candidate 3 stands first in the restored list, positions[3] becomes 0.
        e->positions[c.mtf[k]->number] = k;
    }
    e->stream->buffer.cursor = e->stream->buffer.start + mark.offset;
    e->pageBytes = mark.pageBytes;
    e->largestLine = mark.largestLine;
    e->largestLineIndex = mark.largestLineIndex;
}

// The coder works from a table built for its tolerance, so value and table change together.
// RestoreCoder puts back the value alone, so a retry calls this after it.
void SetCoderTolerance(ES_KT40Encoder* e, int32_t value) {
    e->coder.toleranceValue = value;
    ES_KT40LineCoder_BuildToleranceTable(&e->coder);
}

// Takes ownership of any line that is not null: it becomes the reference or goes back to the
// store. Being over a target is not a negative result; it shows in lineOver and pageOver, which
// EncodePass and FinishRaster read.
int ES_KT40Encoder_PutLine(ES_Stage* s, ES_Line* line) {
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    if (line == nullptr) {
        return -1;
    }
    if (e->passActive == 0 || !LineFits(e, line)) {
        ES_BandStore_ReleaseLine(e->store, line);
        return -1;
    }
    // The room for the line's worst case is made before its mark: a retry
    // winds the stream's cursor back to the mark, which a flush inside an
    // attempt would leave pointing past the bytes that stay in the buffer.
    // With the room there, no attempt's BeginLine flushes. (A failure here
    // fails there too.)
    Reserve(e, e->outputReserve + kReserveSlack);
    LineMark mark;
    ES_KT40Encoder_SaveCoder(e, &mark);
    bool retried = false;
    // Starts from the pass's own set. With currentSet 0 and setLimit 3, a line is tried with the
    // tolerances of sets 0, 1 and 2 before it counts as over.
    for (int32_t i = e->currentSet;;) {
        e->kept = nullptr;
        const int32_t r = e->steps[e->strategy](e, line);
        e->lineOver = r != 0 ? 1 : 0;
        // A page over its target ends the attempts at once, since another tolerance for this line
        // is not tried then.
        if (e->pageOver != 0) {
            break;
        }
        // Strategies 0 and 3 get one attempt per line, and a line over its target is just
        // reported.
        if (e->strategy == 0 || e->strategy == 3) {
            if (r != 0) {
                ReportLine(e);
            }
            break;
        }
        if (r == 0) {
            break;
        }
        // A line over its target is coded again with the tolerance of the
        // next parameter set, as long as there is one.
        if (++i < e->setLimit) {
            // A step may keep a line other than the one it was given. That one is released before
            // the retry, while the input line has to survive as the source of the next attempt.
            if (e->kept != nullptr && e->kept != line) {
                ES_BandStore_ReleaseLine(e->store, e->kept);
            }
            e->kept = nullptr;
            RestoreCoder(e, mark);
            SetCoderTolerance(e, e->entry.sets[i].tolerance);
            retried = true;
            continue;
        }
        e->lineOver = 1;
        ReportLine(e);
        break;
    }
    if (retried) {
        // The looser setting was for this line; the next one starts again with the tolerance of
        // the pass.
        SetCoderTolerance(e, e->tolerance);
    }
    if (e->kept == nullptr) {
        // The step failed before it kept a line: the reference stays.
        ES_BandStore_ReleaseLine(e->store, line);
    } else {
        // The kept line takes the place of the old reference. If it is the input line itself,
        // ownership simply passes over; otherwise the input is no longer needed and goes back.
        ReleaseLine(e, e->reference);
        if (e->kept != line) {
            ES_BandStore_ReleaseLine(e->store, line);
        }
        e->reference = e->kept;
        e->kept = nullptr;
    }
    return e->lineBytes;
}

int ES_KT40Encoder_FinishRaster(ES_Stage* s) {
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    if (e->passActive == 0) {
        return -1;
    }
    // The coder must have counted as many lines as the raster was announced with, and no step may
    // have failed. Otherwise the pass is given back without an end code.
    if (e->coder.lineNumber != e->height || e->stepFailed != 0) {
        ES_KT40Encoder_ReleasePass(e);
        return -1;
    }
    ReleaseLine(e, e->reference);
    int64_t total = 0;
    if (ES_KT40Encoder_FinishPage(e, &total) < 0 || e->stream->Close(e->stream) != 0) {
        ES_KT40Encoder_ReleasePass(e);
        return -1;
    }
    ES_KT40Encoder_ReleasePass(e);
    int32_t result;
    if (total > e->pageTarget || e->lineOver != 0) {
        ReportPage(e, total, false, false);
        // Moves on first, then looks whether the strategy is still in range. If nothing is left to
        // try, the first pass stands and its total is returned although it is over target.
        ES_KT40Encoder_NextParameterSet(e);
        result =
            e->strategy <= EffectiveLast(e) ? ES_KT40Encoder_ReencodePage(e) : Saturated(total);
    } else {
        ReportPage(e, total, true, false);
        result = Saturated(total);
    }
    // Comes after the reports and the re-encoding, whose messages use the number of the page just
    // coded.
    ++e->pageNumber;
    return result;
}

ES_Line* ES_KT40Encoder_GetLine(ES_Stage* s) {
    return ES_BandStore_GetLine(ES_KT40Encoder_From(s)->store);
}

int ES_KT40Encoder_Destroy(ES_Stage* s) {
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    // The pool pointer lives in the record being freed, so it is read beforehand. The store
    // reference released here is the one handed to Create, which takes none of its own; the stream
    // is not closed.
    SYS_OutputMemory* pool = e->pool;
    ES_KT40Encoder_ReleasePass(e);
    ES_BandStore_Release(e->store);
    SYS_OutputFree(pool, e);
    return 0;
}

// The entries are matched by position, so they must follow the member order of ES_Stage.
constexpr ES_Stage kOps = {
    ES_KT40Encoder_StartPage,    ES_KT40Encoder_EndPage, ES_KT40Encoder_StartRaster,
    ES_KT40Encoder_FinishRaster, ES_KT40Encoder_GetLine, ES_Stage_ReservedZero,
    ES_KT40Encoder_PutLine,      ES_Stage_RefusePlanes,  ES_KT40Encoder_Destroy};

} // namespace

void ES_KT40Encoder_Fatal(const ES_KT40Encoder* e, const char* module, int32_t line) {
    ES_LogMessage(e->pool, "Fatal Error at %s, %d\n", module, line);
}

ES_Stage* ES_KT40Encoder_Create(int32_t mode, int32_t frontValue, uint32_t frontWord,
                                const ES_PixelFormat* frontFormat, int32_t backValue,
                                uint32_t backWord, const ES_PixelFormat* backFormat,
                                ES_BandStore* store, ES_Stream* stream, int32_t reserved,
                                SYS_OutputMemory* pool) {
    auto* e = ES_AllocRecord<ES_KT40Encoder>(pool);
    if (e == nullptr) {
        return nullptr;
    }
    e->pool = pool;
    // The top four hex digits of the mode give first and last strategy, then first and last set:
    // 0x13050000 means strategies 1 to 3 and sets from 0 with limit 5. The mask also removes the
    // sign bits that shifting a negative mode brings in.
    const auto field = [&](int32_t shift) { return (mode >> shift) & 15; };
    int32_t first = field(28), last = field(24);
    int32_t firstSet = field(20), lastSet = field(16);
    // A 0 in a "last" field means the default, so mode 0 allows strategies 0 to 3 and a set limit
    // of 7.
    last = last == 0 ? 3 : last;
    lastSet = lastSet == 0 ? 7 : lastSet;
    // 15 in both fields selects strategy 0 alone. The same pair in the set fields gives 0 and 0,
    // which leaves one set per strategy.
    if (first == 15 && last == 15) {
        first = last = 0;
    }
    if (firstSet == 15 && lastSet == 15) {
        firstSet = lastSet = 0;
    }
    int32_t line = 0;
    if (first < 0 || first > 3) {
        line = kLineFirstStrategy;
    } else if (firstSet < 0 || firstSet > lastSet || lastSet >= ES_KT40_PARAMETER_SETS) {
        line = kLineParameterSets;
    } else if ((mode & 1) != 0) {
        line = kLineReservedBit;
    } else if (frontFormat == nullptr || ((frontWord & 0xFF) != 0 && (frontWord & 0xFF) != 8)) {
        line = kLineFrontDepth;
    } else if (backFormat == nullptr || ((backWord & 0xFF) != 0 && (backWord & 0xFF) != 8)) {
        line = kLineBackDepth;
    } else if (store == nullptr || stream == nullptr) {
        line = kLineSetup;
    }
    // A refused creation frees just the record; store and stream remain with the caller. The
    // checks above also rule out null formats before they are copied below.
    if (line != 0) {
        ES_LogMessage(pool, "Fatal Error at %s, %d\n", kModule, line);
        SYS_OutputFree(pool, e);
        return nullptr;
    }
    e->firstStrategy = first;
    e->lastStrategy = last;
    e->firstSet = firstSet;
    e->lastSet = lastSet;
    e->reservedMode = 0;
    e->stream = stream;
    e->reserved = reserved;
    e->store = store;
    e->front = {frontValue, frontWord, *frontFormat};
    e->back = {backValue, backWord, *backFormat};
    e->pageNumber = 0;
    e->horizontalResolution = -1;
    e->verticalResolution = -1;
    e->pageRecord = nullptr;
    e->side = ES_KT40_NO_SIDE;
    ES_KT40Encoder_SetSlots(&e->ops, nullptr);
    return &e->ops;
}

void ES_KT40Encoder_SetSlots(ES_Stage* s, const ES_EdgeSinkSettings* settings) {
    if (s == nullptr) {
        return;
    }
    *s = kOps;
    if (settings != nullptr) {
        ES_KT40Encoder_From(s)->host = static_cast<SIF_ResourceHost*>(settings->host);
    }
}

void ES_KT40Encoder_SetHostArgs(ES_Stage* s, int32_t horizontalResolution,
                                int32_t verticalResolution) {
    if (s == nullptr) {
        return;
    }
    ES_KT40Encoder* e = ES_KT40Encoder_From(s);
    e->horizontalResolution = horizontalResolution;
    e->verticalResolution = verticalResolution;
}

int ES_KT40Encoder_SetPixelType(ES_KT40Encoder* e, uint32_t type) {
    // Clears the buffer pointers along with everything else, so the buffers must have been freed
    // before. Width and height are taken from the encoder and must be set by then.
    std::memset(&e->coder, 0, sizeof(e->coder));
    e->coder.width = e->width;
    e->coder.height = e->height;
    e->coder.pixelType = type;
    int32_t bytes = 4, fill = 255, sign = 0;
    switch (type) {
    case 0:
        bytes = 1;
        fill = 0;
        break;
    case 3:
    case 31:
    case 55:
        break;
    case 4:
        sign = -1;
        break;
    case 5:
        sign = 1;
        break;
    default:
        return -1;
    }
    e->coder.sourceBytes = bytes;
    e->coder.workBytes = bytes;
    e->coder.fillByte = uint32_t(fill);
    e->coder.orderSign = sign;
    return 0;
}

int ES_KT40Encoder_SetTargets(ES_KT40Encoder* e) {
    // Stays 0 on each early return, and EncodePass then passes the strategy over.
    e->targetsValid = 0;
    if (e->strategy < 0 || e->strategy >= ES_KT40_STRATEGY_COUNT) {
        return -1;
    }
    const uint8_t* table = SIF_GetKT40StrategyTable(e->host, 2, e->side, e->strategy);
    if (table == nullptr) {
        return -1;
    }
    std::memcpy(&e->entry, table, sizeof(e->entry));
    const int32_t count = e->entry.setCount < 1 ? 1 : e->entry.setCount;
    // The limit is exclusive: with three sets in the table and a last set of 7, sets 0 to 2 are
    // used. With first and last set both 0 the limit is 0, and the strategy gets one pass with set
    // 0.
    e->setLimit = count < e->lastSet ? count : e->lastSet;
    e->currentSet = e->firstSet < e->setLimit ? e->firstSet : e->setLimit;
    e->lineRatio = e->entry.lineRatio;
    e->pageRatio = e->entry.pageRatio;
    // Zero, negative, infinite and NaN ratios are refused before the divisions below.
    if (!std::isfinite(e->lineRatio) || !(e->lineRatio > 0) || !std::isfinite(e->pageRatio) ||
        !(e->pageRatio > 0)) {
        return -1;
    }
    // An 8-bit tag adds a byte per pixel. For a width of 1000 with four components and a tag, a
    // raw line is 5000 bytes, and a line ratio of 5 gives a target of 1000. The products are
    // formed in 64 bits so that a large page does not overflow.
    const int64_t n = int64_t(Components(*e->setFormat)) + (e->tagDepth == 8 ? 1 : 0);
    const int64_t line = int64_t(e->width) * n;
    const int64_t page = int64_t(e->height) * line;
    e->lineTarget = vast::saturate_cast<int32_t>(double(line) / double(e->lineRatio));
    e->pageTarget = vast::saturate_cast<int32_t>(double(page) / double(e->pageRatio));
    const int64_t reserve = line * ES_GetEncoderOutputFactor(ES_ENCODER_KT40);
    // Keeps outputReserve plus the slack, the sum the callers reserve, within 32 bits.
    if (reserve > INT32_MAX - kReserveSlack) {
        return -1;
    }
    e->outputReserve = int32_t(reserve);
    e->targetsValid = 1;
    return 0;
}

// Steps to the next set, or to the first set of the next strategy once the sets run out. Without a
// tag, strategy 0 is followed by 2. Past strategy 3 no targets are loaded, and callers notice the
// end by the strategy number. They do not read the result: after a failure, targetsValid tells
// EncodePass to pass over.
int ES_KT40Encoder_NextParameterSet(ES_KT40Encoder* e) {
    if (++e->currentSet < e->setLimit) {
        return 0;
    }
    ++e->strategy;
    if (e->tagDepth == 0 && e->strategy == 1) {
        e->strategy = 2; // image reduction works on the tag plane
    }
    e->currentSet = e->firstSet;
    if (e->strategy >= 1 && e->strategy <= 3 && ES_KT40Encoder_SetTargets(e) != 0) {
        Fatal(e, kLineNextTargets);
        return -1;
    }
    return 0;
}

// Has to run before a line's code is written: the reservation may flush or move the window, so the
// coder's block and position are taken from the stream afterwards.
bool ES_KT40Encoder_BeginLine(ES_KT40Encoder* e) {
    if (!Reserve(e, e->outputReserve + kReserveSlack)) {
        return false;
    }
    e->coder.block = e->stream->buffer.start;
    e->coder.blockPos = StreamOffset(e);
    return true;
}

// start is the block position at which the line's code began. The coder's line number must already
// have moved past this line, since its index is taken as lineNumber - 1.
int32_t ES_KT40Encoder_AccountLine(ES_KT40Encoder* e, int32_t start, bool checkPage) {
    ES_KT40LineCoder& c = e->coder;
    const int32_t n = c.blockPos - start;
    e->pageBytes += n;
    e->lastLineCodeBytes = n;
    e->stream->buffer.cursor += n;
    // Bits still waiting in the coder count towards the line, rounded up: 10 bytes and 3 bits give
    // (80 + 3 + 7) / 8 = 11. pageBytes takes the 10 whole bytes, as the waiting bits go out with
    // later code.
    e->lineBytes = (8 * n + c.bitCount + 7) / 8;
    if (e->lineBytes > e->largestLine) {
        e->largestLine = e->lineBytes;
        e->largestLineIndex = c.lineNumber - 1;
    }
    if (checkPage && e->pageBytes > e->pageTarget) {
        e->pageOver = 1;
        // Returns 0 although the page is over: pageOver carries that result, and the return value
        // speaks for the line alone.
        return 0;
    }
    return e->lineBytes > e->lineTarget ? 1 : 0;
}
