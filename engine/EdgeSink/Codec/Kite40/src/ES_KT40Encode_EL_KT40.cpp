// The full-raster step of the KT40 encoder stage ("KT40-FullRaster"): a copy
// of the line is expanded into its pixel row, which the element line
// encoder of the pixel type codes. Also the expansion the Disc40 step shares
// and the element line encoder's selector.
#include <cstring>

#include "ES_KT40Encoder.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_EL_KT40";
constexpr int32_t kLineOneByteTag = 445;
constexpr int32_t kLineComponents = 456;
constexpr int32_t kLineKind4Tag = 537;
constexpr int32_t kLineKind = 563;
constexpr int32_t kLineLineEncoder = 719;
constexpr int32_t kLineExpansion = 761;

int32_t Refuse(const ES_KT40Encoder* e, int32_t line, int32_t result) {
    ES_KT40Encoder_Fatal(e, kModule, line);
    return result;
}

// Solid spans write their colour (`bytes` bytes from `from`) to `at` of every
// pixel; `tag` >= 0 also writes the span's tag byte at `tagAt`, raster spans
// included.
void Fill(ES_Line* line, int32_t pixelBytes, int32_t from, int32_t at, int32_t bytes,
          const ES_KT40Encoder* e, int32_t tagAt) {
    for (int32_t i = 0; i < line->edgeCount; ++i) {
        const ES_Edge& span = line->edges[i];
        const bool raster = (span.flags & ES_FLAG_RASTER) != 0;
        uint8_t* p = line->pixels + span.x0 * pixelBytes;
        const int32_t tag = tagAt >= 0 ? e->tagToLevel[span.flags & ES_FLAG_TAG_MASK] : 0;
        for (int32_t x = span.x0; x <= span.x1; ++x, p += pixelBytes) {
            if (!raster) {
                std::memcpy(p + at, span.paint.colour + from, size_t(bytes));
            }
            if (tagAt >= 0) {
                p[tagAt] = uint8_t(tag);
            }
        }
    }
}

} // namespace

int32_t ES_KT40Encode_ExpandLine(ES_KT40Encoder* e, ES_Line* line) {
    switch (e->raster.colourType) {
    case 0:
    case 1:
        if (e->tagDepth != 0) {
            return Refuse(e, kLineOneByteTag, -1);
        }
        Fill(line, 1, 0, 0, 1, e, -1);
        return 0;
    case 2:
    case 3:
        if (e->raster.bytesPerPixel != 4) {
            return Refuse(e, kLineComponents, -1);
        }
        if (e->tagDepth == 0) {
            Fill(line, 4, 0, 0, 4, e, -1);
        } else if (e->tagFlag != 0) {
            Fill(line, 4, 1, 1, 3, e, 0); // tag byte first, colour bytes 2 to 4
        } else {
            Fill(line, 4, 0, 0, 3, e, 3); // colour bytes 1 to 3, tag byte last
        }
        return 0;
    case 4:
        if (e->tagDepth != 0) {
            return Refuse(e, kLineKind4Tag, 1);
        }
        Fill(line, 4, 0, 0, 4, e, -1);
        return 0;
    default:
        return Refuse(e, kLineKind, -1);
    }
}

int32_t ES_KT40Encode_FullRaster_Step(ES_KT40Encoder* e, ES_Line* input) {
    ES_Line* copy = ES_BandStore_GetLine(e->store);
    if (copy == nullptr) {
        return -1;
    }
    ES_CopyLine(input, copy, e->coder.workBytes);
    e->kept = copy;
    if (ES_KT40Encode_ExpandLine(e, copy) != 0) {
        ES_KT40Encoder_Fatal(e, kModule, kLineExpansion);
        return -1;
    }
    if (!ES_KT40Encoder_BeginLine(e)) {
        return -1;
    }
    const int32_t start = e->coder.blockPos;
    e->lineEncoder(&e->coder, copy->pixels);
    return ES_KT40Encoder_AccountLine(e, start, true);
}

ES_KT40LineEncoder ES_KT40Encode_SelectLineEncoder(uint32_t type, uint32_t features,
                                                   SYS_OutputMemory* log) {
    const ES_KT40LineEncoder encoder = ES_KT40LineCoder_FindLineEncoder(features, type);
    if (encoder == nullptr) {
        ES_LogMessage(log, "Fatal Error at %s, %d\n", kModule, kLineLineEncoder);
    }
    return encoder;
}
