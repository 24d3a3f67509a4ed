// The MAEM tool of the image-reduction step: before an image pixel is
// written literally, the errors of its coded neighbours (left on this line,
// above, above + 1 and above + 3 on the line before, weights 4, 2, 1, 1) are
// added to it, clamped to 0..255.
#include "ES_KT40Encoder.h"
#include "ES_KT40Helpers.h"

namespace {

constexpr const char* kModule = "EdgeSink/Codec/Kite40/src/ES_KT40Encode_MAEM";
constexpr int32_t kLineType = 98;

// The members of the tool by channels and processor form.
void ES_KT40Encode_MAEM8(uint8_t* pixel, const uint8_t* error, const int32_t* offsets) {
    ES_KT40Diffuse1(pixel, error, offsets);
}
// The 16-bit lane form of the one-byte sum clamps the same exact sum.
constexpr ES_KT40MaemFn ES_KT40Encode_MAEM8Mmx = ES_KT40Encode_MAEM8;
constexpr ES_KT40MaemFn ES_KT40Encode_MAEM3 = ES_KT40Diffuse3;
constexpr ES_KT40MaemFn ES_KT40Encode_MAEM4 = ES_KT40Diffuse4;
constexpr ES_KT40MaemFn ES_KT40Encode_MAEM4Mmx = ES_KT40Diffuse4Mmx;

} // namespace

ES_KT40MaemFn ES_KT40Encode_SelectMAEM(uint32_t type, uint32_t features, SYS_OutputMemory* log) {
    const bool lanes = (features & (CPU_FEATURE_MMX | CPU_FEATURE_SSE)) != 0;
    switch (type) {
    case 0:
        return lanes ? ES_KT40Encode_MAEM8Mmx : ES_KT40Encode_MAEM8;
    case 3:
    case 5:
    case 55:
        return lanes ? ES_KT40Encode_MAEM4Mmx : ES_KT40Encode_MAEM4;
    case 4:
    case 31:
        return lanes ? ES_KT40Encode_MAEM4Mmx : ES_KT40Encode_MAEM3;
    default:
        ES_LogMessage(log, "Fatal Error at %s, %d\n", kModule, kLineType);
        return nullptr;
    }
}
