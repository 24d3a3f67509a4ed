// The difference tool of the KT40 run-and-match steps: one literal, the
// literal mode symbol and the differences of the coded channels to the left
// pixel (ascending byte order), with the tag-level difference of the two
// spans before or after them when the page has a tag plane.
#include "ES_KT40Code.h"
#include "ES_KT40Encoder.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_Diff";
constexpr int32_t kLineOneByteDepth = 471;
constexpr int32_t kLineComponents = 481;
constexpr int32_t kLineOrder = 502;
constexpr int32_t kLineTaggedOrder = 542;
constexpr int32_t kLineDepth = 548;
constexpr int32_t kLineKind4Depth = 569;
constexpr int32_t kLineKind = 576;

enum TagPlace { kNoTag, kTagFirst, kTagLast };

template <int First, int Channels, TagPlace Tag>
void Diff(ES_KT40LineCoder* coder, const ES_KT40Neighbourhood* around, int32_t,
          const uint8_t* tagToLevel, uint32_t tagMask) {
    const uint8_t* p = around->pixel;
    const uint8_t* left = around->candidates[0];
    ES_KT40Bits bits;
    bits.Add(ES_KT40ModeCodes[coder->codeRow * 7 + ES_KT40_MODE_LITERAL]);
    uint32_t tag = 0;
    if constexpr (Tag != kNoTag) {
        tag = (uint32_t(tagToLevel[around->flag & ES_FLAG_TAG_MASK]) -
               tagToLevel[around->candidateFlags[0] & ES_FLAG_TAG_MASK]) &
              tagMask & 0xFF;
    }
    if constexpr (Tag == kTagFirst) {
        bits.Add(ES_KT40DifferenceCodes[tag]);
    }
    for (int32_t c = First; c < First + Channels; ++c) {
        bits.Add(ES_KT40DifferenceCodes[(p[c] - left[c]) & 0xFF]);
    }
    if constexpr (Tag == kTagLast) {
        bits.Add(ES_KT40DifferenceCodes[tag]);
    }
    ES_KT40BitWriter<false> w(coder);
    w.Put(bits);
    w.Store();
}

// The members of the tool: the channels they code (from byte First) and
// where the tag difference goes.
constexpr ES_KT40DiffFn ES_KT40Encode_Diff8 = Diff<0, 1, kNoTag>;
constexpr ES_KT40DiffFn ES_KT40Encode_Diff8Tag = Diff<0, 1, kTagLast>;
constexpr ES_KT40DiffFn ES_KT40Encode_Diff8TagFirst = Diff<0, 1, kTagFirst>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffLow3 = Diff<0, 3, kNoTag>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffLow3Tag = Diff<0, 3, kTagLast>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffLow3TagFirst = Diff<0, 3, kTagFirst>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffHigh3 = Diff<1, 3, kNoTag>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffHigh3Tag = Diff<1, 3, kTagLast>;
constexpr ES_KT40DiffFn ES_KT40Encode_DiffHigh3TagFirst = Diff<1, 3, kTagFirst>;
constexpr ES_KT40DiffFn ES_KT40Encode_Diff4 = Diff<0, 4, kNoTag>;

bool TagDepth(int32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

} // namespace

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
        if (tagDepth != 0) {
            return refuse(kLineKind4Depth);
        }
        return ES_KT40Encode_Diff4;
    }
    return refuse(kLineKind);
}
