// The choice of the KT40 difference tool's member for a page.
#include "ES_KT40Diff.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_Diff";
// Each refusal prints its own number after the module name, so the log alone tells which check
// failed.
constexpr int32_t kLineOneByteDepth = 471;
constexpr int32_t kLineComponents = 481;
constexpr int32_t kLineOrder = 502;
constexpr int32_t kLineTaggedOrder = 542;
constexpr int32_t kLineDepth = 548;
constexpr int32_t kLineKind4Depth = 569;
constexpr int32_t kLineKind = 576;

// The members of the tool: the channels they code (from byte First) and
// where the tag difference goes.
constexpr ES_KT40DiffFn ES_KT40Encode_Diff8 = ES_KT40DiffT<0, 1, ES_KT40_TAG_NONE>;
constexpr ES_KT40DiffFn ES_KT40Encode_Diff8Tag = ES_KT40DiffT<0, 1, ES_KT40_TAG_LAST>;
constexpr ES_KT40DiffFn ES_KT40Encode_Diff8TagFirst = ES_KT40DiffT<0, 1, ES_KT40_TAG_FIRST>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffLow3 = ES_KT40DiffT<0, 3, ES_KT40_TAG_NONE>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffLow3Tag = ES_KT40DiffT<0, 3, ES_KT40_TAG_LAST>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffLow3TagFirst = ES_KT40DiffT<0, 3, ES_KT40_TAG_FIRST>;
// The High3 members start at byte 1 and code bytes 1 to 3, leaving byte 0 out of the colour
// differences.
constexpr ES_KT40DiffFn ES_KT40Encode_DiffHigh3 = ES_KT40DiffT<1, 3, ES_KT40_TAG_NONE>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffHigh3Tag = ES_KT40DiffT<1, 3, ES_KT40_TAG_LAST>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffHigh3TagFirst = ES_KT40DiffT<1, 3, ES_KT40_TAG_FIRST>;
constexpr ES_KT40DiffFn ES_KT40Encode_Diff4 = ES_KT40DiffT<0, 4, ES_KT40_TAG_NONE>;

// Zero fails this test, so callers must handle the untagged case first; 3 and negative depths fail
// too.
bool TagDepth(int32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

} // namespace

// Narrows by colour type, then tag depth, then extraPosition; a null result means refused and
// already logged. For example, colour type 2 with four bytes, depth 2, extraPosition 1 and tagFlag
// 0 gives ES_KT40Encode_DiffHigh3Tag. LiteralNumber in the run-and-match step recognises these
// members by address; one it does not list is still called, but through the pointer.
ES_KT40DiffFn ES_KT40Encode_SelectDiff(const ES_PixelFormat* format, int32_t tagDepth,
                                       int32_t tagFlag, SYS_OutputMemory* log) {
    const auto refuse = [&](int32_t line) -> ES_KT40DiffFn {
        ES_LogMessage(log, "Fatal Error at %s, %d\n", kModule, line);
        return nullptr;
    };
    const int32_t kind = format->colourType;
    const bool first = tagFlag != 0;
    if (kind == 0 || kind == 1) {
        if (tagDepth == 0) {
            return ES_KT40Encode_Diff8;
        }
        if (!TagDepth(tagDepth)) {
            return refuse(kLineOneByteDepth);
        }
        return first ? ES_KT40Encode_Diff8TagFirst : ES_KT40Encode_Diff8Tag;
    }
    if (kind == 2 || kind == 3) {
        // The three coded channels sit in a four-byte pixel, so other sizes are refused before the
        // order is read.
        if (format->bytesPerPixel != 4) {
            return refuse(kLineComponents);
        }
        const int32_t order = format->extraPosition;
        if (tagDepth == 0) {
            if (order == 2) {
                return ES_KT40Encode_DiffLow3;
            }
            if (order == 1) {
                return ES_KT40Encode_DiffHigh3;
            }
            return refuse(kLineOrder);
        }
        // Depth is tested before order, so when both are wrong the log shows the depth number.
        if (!TagDepth(tagDepth)) {
            return refuse(kLineDepth);
        }
        if (order == 2) {
            return first ? ES_KT40Encode_DiffLow3TagFirst : ES_KT40Encode_DiffLow3Tag;
        }
        if (order == 1) {
            return first ? ES_KT40Encode_DiffHigh3TagFirst : ES_KT40Encode_DiffHigh3Tag;
        }
        return refuse(kLineTaggedOrder);
    }
    if (kind == 4) {
        // Four-channel pixels have no tagged member, so even a valid depth such as 2 is refused.
        if (tagDepth != 0) {
            return refuse(kLineKind4Depth);
        }
        return ES_KT40Encode_Diff4;
    }
    return refuse(kLineKind);
}
